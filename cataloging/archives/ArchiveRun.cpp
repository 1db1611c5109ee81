/*
 * Turns what archive directory readers find into counted and catalogued entries of a run. A reader
 * cleans up a raw name and converts its date stamp, then passes the entry to ArchiveMemberStep,
 * which updates the run's counters before it decides whether to add anything. The run also owns
 * the ZIP and cabinet components, which are built on first request and then reused.
 */
#include "cataloging/archives/ArchiveRun.h"

#include <algorithm>

#include "codecs/archive/ArcBrowser.h"
#include "codecs/zip/ZipReader.h"
#include "platform/Files.h"

namespace cataloging {

using namespace framework;

// Defined here, where both component types are complete, as the unique_ptr members need.
TArchiveRun::TArchiveRun() = default;

TArchiveRun::~TArchiveRun() {
    // Tests the pointer itself, since CabBrowser() would create a browser just to close it.
    if (FCabBrowser) FCabBrowser->CloseArchive();
}

codecs::TZipReader& TArchiveRun::ZipReader() {
    if (!FZipReader) FZipReader = std::make_unique<codecs::TZipReader>(nullptr);
    return *FZipReader;
}

codecs::TArcCabBrowser& TArchiveRun::CabBrowser() {
    if (!FCabBrowser) FCabBrowser = std::make_unique<codecs::TArcCabBrowser>(nullptr);
    return *FCabBrowser;
}

bool ReplaceControlChars(std::string& Text) {
    bool replaced = false;
    // The unsigned cast keeps bytes above 127 from comparing as negative where char is signed.
    for (char& c : Text)
        if (static_cast<unsigned char>(c) < 32 || c == 127) {
            c = '?';
            replaced = true;
        }
    return replaced;
}

bool CatalogMemberName(std::string& Name) {
    if (Name.find_first_not_of(". ") == std::string::npos) {
        Name.assign(std::max<size_t>(Name.size(), 1), '?');
        return true;
    }
    return ReplaceControlChars(Name);
}

bool ArchiveMemberStep(TArchiveRun& Run, const TArchiveArgs& Args, TArchiveEntry Entry,
                       const TCompleteEntry& Complete) {
    // Counted before any test, so members out of scope, filtered out or refused by Complete still
    // count.
    ++Run.ArchiveFileCount;
    AddToByteCount(Run.ArchiveByteCount, Entry.FileSize);
    // Only ever sets the flag, so a mark the reader made earlier survives; the filter below sees
    // the converted name.
    if (CatalogMemberName(Entry.FileName)) Entry.NameConverted = true;
    if (!Args.InScope || !Run.PassesIncludeExclude(Args.FolderName, Entry.FileName)) return true;
    if (Complete && !Complete(Entry)) return false;
    Entry.FolderName = Args.FolderName;
    Entry.ArchiveID = Args.ArchiveName;
    Run.AddNewDataEntry(Entry);
    return true;
}

void ReportArchiveFailure(TArchiveRun& Run, const TArchiveArgs& Args) {
    if (Run.ExpandMode == kExpandOnDemand)
        Run.ShowArchiveError("Error Processing Archive " + Args.ArchiveName);
}

TDateTime DosDateToDateTime(uint16_t Word) {
    // 33 is month 1, day 1 of year 0; smaller words have a zero month or day. For example, 0x1D41
    // gives 14, 10 and 1: 1 October 1994.
    if (Word <= 33) return EncodeDate(1980, 1, 1);
    return EncodeDate(1980 + (Word >> 9), (Word >> 5) & 15, Word & 31);
}

TDateTime DosTimeToDateTime(uint16_t Word) {
    return EncodeTime(Word >> 11, (Word >> 5) & 63, 2 * (Word & 31), 0);
}

void UnixToLocalDateTime(uint32_t Stamp, TDateTime& Date, TDateTime& Time) {
    platform::FILETIME local;
    platform::FileTimeToLocalFileTime(platform::UnixTimeToFileTime(Stamp), local);
    // 100-nanosecond units since 1601 to days since 30 December 1899.
    constexpr int64_t unitsPerSecond = 10000000, days1601To1899 = 109205;
    const int64_t seconds = static_cast<int64_t>(platform::FileTimeToUInt64(local) / unitsPerSecond);
    // Stamp 0 with no zone offset is day 134774 since 1601, giving 25569, which is 1 January 1970.
    Date = static_cast<double>(seconds / 86400 - days1601To1899);
    const int64_t inDay = seconds % 86400;
    Time = EncodeTime(static_cast<int>(inDay / 3600), static_cast<int>(inDay / 60 % 60),
                      static_cast<int>(inDay % 60), 0);
}

std::string UpperMemberName(std::string_view Name) {
    std::string out(Name);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string NormalizeMemberName(std::string_view Field) {
    if (Field.empty()) return ".";
    // Searching from 1 keeps a leading NUL, which CatalogMemberName later turns into "?".
    size_t end = Field.find('\0', 1);
    if (end == std::string_view::npos) end = Field.size();
    std::string name = UpperMemberName(Field.substr(0, end));
    if (name.find('.') == std::string::npos) name += '.';
    return name;
}

std::string TakeFolderPart(std::string& Name) {
    std::string folder;
    for (;;) {
        // A "\" anywhere wins over an earlier "/": "a/b\c" loses "a/b\" in one step and leaves
        // "c".
        size_t at = Name.find('\\');
        if (at == std::string::npos) at = Name.find('/');
        if (at == std::string::npos) return folder;
        folder += Name.substr(0, at + 1);
        Name.erase(0, at + 1);
    }
}

std::string CutAtControlChar(std::string_view Text) {
    size_t i = 0;
    while (i < Text.size() && static_cast<unsigned char>(Text[i]) >= 32 && Text[i] != 127) ++i;
    return std::string(Text.substr(0, i));
}

}  // namespace cataloging
