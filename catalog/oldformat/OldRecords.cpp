/*
 * Turns the raw bytes of fixed-size records into plain structs and fetches those records from
 * disk. The parsers pick fields at fixed offsets, mostly through OldText and OldInt32, and leave a
 * packed date as a number, which DecodeOldDate and DecodeOldTime each split on their own.
 * TOldRecordFile supplies the bytes: Open sets the record size that Count and Read work with, so
 * Read fails until Open has succeeded. OldComment joins both halves, following record numbers
 * through such a file and parsing each link.
 */
#include "catalog/oldformat/OldRecords.h"

#include <algorithm>

#include "framework/core/Stream.h"
#include "framework/core/SysUtils.h"

namespace catalog::oldformat {

using namespace framework;

std::string OldText(std::span<const uint8_t> Record, size_t Offset, size_t Capacity) {
    if (Offset >= Record.size()) return {};
    // The third bound is what remains after the length byte, so a text near the end of a short
    // record is cut instead of read past it.
    const size_t length = std::min<size_t>({Record[Offset], Capacity, Record.size() - Offset - 1});
    return std::string(reinterpret_cast<const char*>(Record.data()) + Offset + 1, length);
}

int32_t OldInt32(std::span<const uint8_t> Record, size_t Offset) {
    if (Offset + 4 > Record.size()) return 0;
    // Each byte is widened to unsigned first, because shifting a promoted int by 24 could reach
    // its sign bit.
    return int32_t(uint32_t(Record[Offset]) | uint32_t(Record[Offset + 1]) << 8 |
                   uint32_t(Record[Offset + 2]) << 16 | uint32_t(Record[Offset + 3]) << 24);
}

namespace {

// The value counted from its base year (which is returned), made positive.
int64_t Unpacked(int32_t Packed, int& BaseYear) {
    BaseYear = Packed >= 0 ? 1980 : 2022;
    // Widened before negating, since the lowest int32_t has no positive counterpart in 32 bits.
    return Packed >= 0 ? int64_t(Packed) : -int64_t(Packed);
}

// The archive extensions of the kind bytes 244 to 255.
constexpr const char* kArchiveExtensions[] = {".RAR", ".SQZ", ".HYP", ".ARJ", ".DWC", ".ZOO",
                                              ".LZS", ".LZH", ".ZIP", ".PAK", ".ARC", ".LBR"};

}  // namespace

bool DecodeOldDate(int32_t Packed, TDateTime& Date) {
    int base = 0;
    const int64_t v = Unpacked(Packed, base);
    // Drops the seconds. For 961137230, q is 9611: 9611 / 500 = 19 gives 1999, and the rest, 111,
    // gives month 3 (111 / 32) and day 15 (111 % 32).
    const int64_t q = v / 100000;
    const int64_t r = q % 500;
    return TryEncodeDate(int(base + q / 500), int(r / 32), int(r % 32), Date);
}

bool DecodeOldTime(int32_t Packed, TDateTime& Time) {
    int base = 0;
    // Keeps only the seconds: 961137230 leaves 37230, which is 10:20:30. The remainder can reach
    // 99999, or hour 27, so the result of TryEncodeTime matters.
    const int64_t s = Unpacked(Packed, base) % 100000;
    return TryEncodeTime(int(s / 3600), int(s % 3600 / 60), int(s % 60), 0, Time);
}

TOldDataRecord ParseDataRecord(std::span<const uint8_t, kDataRecordSize> Record) {
    TOldDataRecord r;
    std::string name = OldText(Record, 0, 12);
    const size_t dot = name.find('.');
    // Closes the gap before the first dot: in "README  .TXT" the dot is at 8 and start falls back
    // to 6, so two blanks go and "README.TXT" remains. A name without a dot is only trimmed.
    if (dot != std::string::npos) {
        size_t start = dot;
        while (start > 0 && name[start - 1] == ' ') --start;
        name.erase(start, dot - start);
    }
    r.FileName = Trim(name);
    r.FolderName = Trim(OldText(Record, 13, 18));
    r.VolumeLabel = Trim(OldText(Record, 32, 11));
    const std::string archive = OldText(Record, 44, 8);
    r.FileSize = OldInt32(Record, 53);
    r.Packed = OldInt32(Record, 57);
    const uint8_t kind = Record[61];
    r.Category = Record[62];
    r.FirstCommentLine = Trim(OldText(Record, 63, 43));
    r.NextComment = OldInt32(Record, 107);
    // The kind byte has two uses: below 64 it is the attribute value itself, from 64 up it yields
    // attribute 0 and may select an archive extension below.
    r.Attribute = kind < 64 ? kind : 0;
    if (archive != "........") {
        r.ArchiveID = Trim(archive);
        // A byte ends at 255, so the index stays within the twelve extensions; 252 gives index 8,
        // ".ZIP". Kinds 144 to 243 give ".EXE", and lower ones leave the archive name bare.
        if (kind >= 244)
            r.ArchiveID += kArchiveExtensions[kind - 244];
        else if (kind >= 144)
            r.ArchiveID += ".EXE";
    }
    return r;
}

TOldSummaryRecord ParseSummaryRecord(std::span<const uint8_t, kSummaryRecordSize> Record) {
    TOldSummaryRecord r;
    r.VolumeLabel = Trim(OldText(Record, 0, 11));
    r.Packed = OldInt32(Record, 12);
    r.DiskSize = OldInt32(Record, 16);
    r.DiskUsed = OldInt32(Record, 20);
    r.FilesOnDisk = uint16_t(Record[24] | Record[25] << 8);
    r.DiskFree = OldInt32(Record, 26);
    // Drive numbers count from 0: 0 becomes "A", 3 becomes "D".
    r.CatalogedFrom = std::string(1, char('A' + Record[30]));
    r.Comment = OldText(Record, 31, 40);
    return r;
}

bool ParseConfigRecord(std::span<const uint8_t, kConfigRecordSize> Record, TOldConfig& Config) {
    // Checked before Config is touched, so a refused record leaves the caller's options as they
    // were.
    if (OldText(Record, 281, 4) != "WQZT") return false;
    static constexpr const char* kExpansion[] = {"Never", "Always", "On Demand"};
    Config.ExpandArchives = Record[1] < 3 ? kExpansion[Record[1]] : "";
    static constexpr std::pair<size_t, const char*> kFlags[] = {{2, "GetMainComment"},
                                                                {3, "CopyMainComment"},
                                                                {5, "UseDiz"},
                                                                {6, "DizOverride"},
                                                                {7, "CommentOverrideFromDisk"},
                                                                {8, "AutoEditDiskComments"},
                                                                {9, "AutoEditFileComments"},
                                                                {10, "SelectiveCataloging"},
                                                                {13, "Aliases"},
                                                                {14, "SuggestVol"},
                                                                {15, "WarnIfExists"},
                                                                {26, "DoSfxArchives"},
                                                                {27, "TfiSelectiveCataloging"},
                                                                {35, "KeepActivityLog"},
                                                                {36, "SelectiveCatAutotag"},
                                                                {51, "HandleArjMultiDisks"}};
    Config.Flags.clear();
    // Any nonzero byte counts as yes. The names are string literals, so the stored pointers stay
    // valid.
    for (const auto& [offset, field] : kFlags) Config.Flags.emplace_back(field, Record[offset] != 0);
    return true;
}

TOldCommentRecord ParseCommentRecord(std::span<const uint8_t, kCommentRecordSize> Record) {
    return {Trim(OldText(Record, 0, 43)), OldInt32(Record, 44)};
}

std::array<std::string, 256> ParseCategoryRecord(std::span<const uint8_t, kCategoryRecordSize> Record) {
    std::array<std::string, 256> codes;
    // Entries are 17 bytes long and start with category 1, so category 3 is read at byte 34; a
    // byte of 65 becomes "65". Element 0 stays empty.
    for (size_t n = 1; n <= 255; ++n) codes[n] = std::to_string(Record[(n - 1) * 17]);
    return codes;
}

// Defined here because the header only forward-declares TStream, and destroying the unique_ptr
// needs the complete type.
TOldRecordFile::TOldRecordFile() = default;
TOldRecordFile::~TOldRecordFile() = default;

bool TOldRecordFile::Open(const std::string& Path, size_t RecordSize) {
    Close();
    try {
        FStream = std::make_unique<TFileStream>(Path, fmOpenRead | fmShareDenyNone);
        FSize = FStream->Size();
    } catch (const std::exception&) {
        // Size may throw after the stream was made, so the stream is dropped here too and IsOpen
        // stays false.
        Close();
        return false;
    }
    FRecordSize = RecordSize;
    return true;
}

void TOldRecordFile::Close() {
    FStream.reset();
    FSize = 0;
    FRecordSize = 0;
}

bool TOldRecordFile::Read(int64_t N, std::vector<uint8_t>& Buffer) {
    // Count rounds down, so a partial record at the end of the file is refused here.
    if (!FStream || N < 0 || N >= Count()) return false;
    Buffer.assign(FRecordSize, 0);
    try {
        FStream->SetPosition(N * int64_t(FRecordSize));
        // A short read counts as failure, though Buffer has by then been overwritten.
        return FStream->Read(Buffer.data(), int32_t(FRecordSize)) == int32_t(FRecordSize);
    } catch (const std::exception&) {
        return false;
    }
}

std::string OldComment(const std::string& FirstLine, int32_t Next, TOldRecordFile* Comments,
                       std::vector<bool>* Used) {
    std::string comment = FirstLine;
    if (Comments == nullptr) return comment;
    std::vector<uint8_t> record;
    // The step limit ends a looping chain even without Used. Record 0 can't be a continuation, as
    // 0 means the end.
    for (int64_t steps = 0; Next > 0 && steps < Comments->Count(); ++steps) {
        if (Used != nullptr) {
            if (size_t(Next) >= Used->size() || (*Used)[size_t(Next)]) break;
            (*Used)[size_t(Next)] = true;
        }
        if (!Comments->Read(Next, record)) break;
        // The fixed-size span needs exactly kCommentRecordSize bytes, so Comments must have been
        // opened with that record size.
        const TOldCommentRecord line =
            ParseCommentRecord(std::span<const uint8_t, kCommentRecordSize>(record));
        comment += "\r\n" + line.Line;
        Next = line.Next;
    }
    return comment;
}

}  // namespace catalog::oldformat
