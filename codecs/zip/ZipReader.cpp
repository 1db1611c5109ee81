#include "codecs/zip/ZipReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "codecs/archive/ArcUtils.h"
#include "codecs/deflate/Checksum.h"
#include "codecs/zip/ZipDecoders.h"
#include "framework/core/SysUtils.h"
#include "framework/core/UiHooks.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/LittleEndian.h"
#include "platform/Paths.h"
#include "platform/Volume.h"

namespace codecs {

namespace {

uint32_t gCentralSignature = kCentralSignature;
uint32_t gLocalSignature = kLocalSignature;
uint32_t gEndSignature = kEndSignature;

TZipMessageBox& MessageBoxHook() {
    static TZipMessageBox box;
    return box;
}

using platform::GetUInt16;
using platform::GetUInt32;

// Reads exactly `count` bytes or reports how many came.
int32_t ReadFully(framework::TStream* s, void* buffer, int32_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count) {
        int32_t n = s->Read(p + done, count - done);
        if (n <= 0) break;
        done += n;
    }
    return done;
}

// Reads the Length bytes at At of the stream into Out, only when they lie wholly inside it: a
// length the file cannot hold is never allocated. False when they do not, or could not be read.
bool ReadInsideFile(framework::TStream* s, int64_t At, uint32_t Length, std::string& Out) {
    Out.clear();
    const int64_t size = s->Size();
    if (At < 0 || At > size || int64_t(Length) > size - At) return false;
    Out.assign(Length, '\0');
    if (s->Seek(At, framework::soFromBeginning) != At) return false;
    return ReadFully(s, Out.data(), int32_t(Length)) == int32_t(Length);
}

bool DosToDateTime(uint32_t value, framework::TDateTime& result) {
    uint16_t date = static_cast<uint16_t>(value >> 16), time = static_cast<uint16_t>(value);
    framework::TDateTime d, t;
    if (!framework::TryEncodeDate(1980 + (date >> 9), (date >> 5) & 15, date & 31, d)) return false;
    if (!framework::TryEncodeTime(time >> 11, (time >> 5) & 63, (time & 31) * 2, 0, t)) return false;
    result = d + t;
    return true;
}

// Extra fields that carry a header's text in UTF-8: the Unicode path (0x7075) and the Unicode
// comment (0x6375). Each holds a version (1), the CRC-32 of the text as the header stores it and
// the UTF-8 text.
constexpr uint16_t kUnicodePathField = 0x7075;
constexpr uint16_t kUnicodeCommentField = 0x6375;

// Whether a conversion to Windows-1252 put "?" for characters the code page cannot hold.
bool GainedQuestionMarks(std::string_view from, std::string_view to) {
    return std::count(to.begin(), to.end(), '?') > std::count(from.begin(), from.end(), '?');
}

// The Windows-1252 form of the UTF-8 text an extra field of the kind Id gives for the header's own
// text Stored, and whether characters were lost on the way; nothing when there is no such field,
// it is of another version, or it was written for other text than the header holds now (a tool
// changed the text and left the field).
std::optional<std::pair<std::string, bool>> UnicodeExtraText(const std::string& Extra, uint16_t Id,
                                                             const std::string& Stored) {
    const auto* p = reinterpret_cast<const uint8_t*>(Extra.data());
    for (size_t pos = 0; pos + 4 <= Extra.size();) {
        const uint16_t id = GetUInt16(p + pos), length = GetUInt16(p + pos + 2);
        if (pos + 4 + length > Extra.size()) break;
        if (id == Id && length >= 5 && p[pos + 4] == 1) {
            const uint32_t crc = ~UpdateCRC32(0xFFFFFFFF, Stored.data(), Stored.size());
            if (GetUInt32(p + pos + 5) != crc) return std::nullopt;
            const std::string utf8 = Extra.substr(pos + 9, length - 5);
            std::string text = platform::Utf8ToAnsi(ComposedUtf8(utf8));
            const bool lost = GainedQuestionMarks(utf8, text);
            return std::make_pair(std::move(text), lost);
        }
        pos += 4 + size_t(length);
    }
    return std::nullopt;
}

}  // namespace

std::string DecodeArchiveText(std::string_view Bytes) {
    if (!platform::IsUtf8Text(Bytes)) return std::string(Bytes);
    if (Bytes.starts_with("\xEF\xBB\xBF")) Bytes.remove_prefix(3);
    return platform::Utf8ToAnsi(Bytes);
}

void SetZipSignatures(uint32_t central, uint32_t local, uint32_t end) {
    if (central) gCentralSignature = central;
    if (local) gLocalSignature = local;
    if (end) gEndSignature = end;
}

void SetZipMessageBox(TZipMessageBox box) {
    MessageBoxHook() = std::move(box);
}

namespace {
TZipFileDialog& FileDialogHook() {
    static TZipFileDialog dialog;
    return dialog;
}
}  // namespace

void SetZipFileDialog(TZipFileDialog dialog) {
    FileDialogHook() = std::move(dialog);
}

bool AskZipFileDialog(const std::string& title, const std::string& filter, const std::string& initialFolder,
                      std::string& chosen) {
    return FileDialogHook() && FileDialogHook()(title, filter, initialFolder, chosen);
}

int ZipMessageBox(const std::string& text, const std::string& caption, int buttons) {
    if (MessageBoxHook()) return MessageBoxHook()(text, caption, buttons);
    return framework::AskMessageBox(text, caption, static_cast<uint32_t>(buttons));
}

void PumpZipMessages() {
    framework::PumpMessages();
}

namespace {
// Shows the hourglass while the directory is read and gives the old cursor back on every path.
struct HourGlass {
    static constexpr int16_t kHourGlass = -11;  // the screen's hour-glass cursor
    int16_t Saved = framework::SetScreenCursor(kHourGlass);
    ~HourGlass() { framework::SetScreenCursor(Saved); }
};
}  // namespace

uint32_t NormalizeDosDateTime(uint32_t value) {
    uint32_t time = value & 0xFFFF, date = value >> 16;
    uint32_t hour = time >> 11, minute = (time >> 5) & 63, seconds = (time & 31) * 2;
    uint32_t year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
    bool changed = false;
    auto clampHigh = [&](uint32_t& v, uint32_t high) {
        if (v > high) {
            v = high;
            changed = true;
        }
    };
    clampHigh(hour, 23);
    clampHigh(minute, 59);
    clampHigh(seconds, 59);
    // Every year the 7-bit field holds (1980 to 2107) is a date: the year is left as stored.
    clampHigh(month, 12);
    if (month < 1) {
        month = 1;
        changed = true;
    }
    if (day < 1) {
        day = 1;
        changed = true;
    }
    if (!changed) return value;
    uint32_t newTime = hour << 11 | minute << 5 | seconds / 2;
    uint32_t newDate = (year - 1980) << 9 | month << 5 | day;
    return newDate << 16 | newTime;
}

// ---- entries ------------------------------------------------------------------------------------

void TZipHeaderInfo::Clear() {
    VersionMadeBy = 20;
    VersionNeeded = 20;
    Flags = 0;
    CompressionMethod = 8;
    DateTime = 0;
    CRC32 = 0xFFFFFFFF;
    CompressedSize = UncompressedSize = 0;
    NameLength = 0;
    CentralExtraLength = LocalExtraLength = CommentLength = 0;
    DiskNumberStart = 0;
    InternalAttributes = 1;
    ExternalAttributes = 0x20;
    LocalHeaderOffset = CentralHeaderOffset = 0;
    FFilename.clear();
    FDirectory.clear();
    StoredName.clear();
    FileComment.reset();
    Selected = Spare1 = Spare2 = false;
    Damaged = false;
    NameConverted = false;
    CommentRefused = false;
}

void TZipHeaderInfo::Assign(framework::TPersistent* Source) {
    auto* s = dynamic_cast<TZipHeaderInfo*>(Source);
    if (!s) {
        framework::TPersistent::Assign(Source);
        return;
    }
    VersionMadeBy = s->VersionMadeBy;
    VersionNeeded = s->VersionNeeded;
    Flags = s->Flags;
    CompressionMethod = s->CompressionMethod;
    DateTime = s->DateTime;
    CRC32 = s->CRC32;
    CompressedSize = s->CompressedSize;
    UncompressedSize = s->UncompressedSize;
    NameLength = s->NameLength;
    CentralExtraLength = s->CentralExtraLength;
    LocalExtraLength = s->LocalExtraLength;
    CommentLength = s->CommentLength;
    DiskNumberStart = s->DiskNumberStart;
    InternalAttributes = s->InternalAttributes;
    ExternalAttributes = s->ExternalAttributes;
    LocalHeaderOffset = s->LocalHeaderOffset;
    CentralHeaderOffset = s->CentralHeaderOffset;
    FFilename = s->FFilename;
    FDirectory = s->FDirectory;
    StoredName = s->StoredName;
    FileComment.reset();
    if (s->CommentLength != 0 && s->FileComment) FileComment = s->FileComment;
    Selected = s->Selected;
    Spare1 = s->Spare1;
    Spare2 = s->Spare2;
    OEMConvert = s->OEMConvert;
    Damaged = s->Damaged;
    NameConverted = s->NameConverted;
    CommentRefused = s->CommentRefused;
}

void TZipHeaderInfo::SetFilename(const std::string& value) {
    FFilename = value;
    NameLength = static_cast<int16_t>(FDirectory.size() + FFilename.size());
}

void TZipHeaderInfo::SetDirectory(const std::string& value) {
    FDirectory = value;
    if (!FDirectory.empty() && FDirectory.back() != '\\') FDirectory += '\\';
    NameLength = static_cast<int16_t>(FDirectory.size() + FFilename.size());
}

void TZipHeaderInfo::SetStoredName(const std::string& name) {
    size_t p = name.find_last_of('\\');
    if (p == std::string::npos) {
        FDirectory.clear();
        SetFilename(name);
    } else {
        FFilename = name.substr(p + 1);
        SetDirectory(name.substr(0, p + 1));
    }
}

void TEndCentral::Clear() {
    Signature = gEndSignature;
    ThisDisk = CentralDisk = EntriesOnDisk = TotalEntries = 0;
    CentralSize = CentralOffset = 0;
    CommentLength = 0;
    ZipComment.reset();
    CommentOffset = 0;
    Modified = false;
    CommentRefused = false;
}

// ---- orders -------------------------------------------------------------------------------------

int TSortedZip::Compare(const void* itemKey, const void* key) const {
    const auto* a = static_cast<const TZipHeaderInfo*>(itemKey);
    const auto* b = static_cast<const TZipHeaderInfo*>(key);
    // A result of -1 on equal keys keeps earlier entries before later ones; 0 lets the later entry
    // go before its equals.
    switch (SortMode) {
        case ByName:
            return framework::CompareText(a->Directory() + a->Filename(), b->Directory() + b->Filename());
        case ByFileName:
            return framework::CompareText(a->Filename(), b->Filename());
        case ByDirectoryName:
            return framework::CompareText(a->Directory(), b->Directory());
        case ByDate: {
            framework::TDateTime da = 0, db = 0;
            if (!DosToDateTime(a->DateTime, da)) da = 0;
            if (!DosToDateTime(b->DateTime, db)) db = 0;
            return da > db ? -1 : da < db ? 1 : -1;
        }
        case ByCompressedSize:
            return a->CompressedSize > b->CompressedSize   ? -1
                   : a->CompressedSize < b->CompressedSize ? 1
                                                           : -1;
        case ByUnCompressedSize:
            return a->UncompressedSize > b->UncompressedSize   ? -1
                   : a->UncompressedSize < b->UncompressedSize ? 1
                                                               : -1;
        case ByRate: {
            auto rate = [](const TZipHeaderInfo* e) -> int64_t {
                if (e->UncompressedSize <= 0) return 0;
                double r = std::nearbyint(double(e->CompressedSize) * 100.0 / e->UncompressedSize);
                return std::min<int64_t>(100, static_cast<int64_t>(r));
            };
            int64_t ra = rate(a), rb = rate(b);
            return ra > rb ? -1 : ra < rb ? 1 : 0;
        }
        case ByNone:
        default:
            if (a->DiskNumberStart != b->DiskNumberStart)
                return a->DiskNumberStart < b->DiskNumberStart ? -1 : 1;
            return a->LocalHeaderOffset < b->LocalHeaderOffset   ? -1
                   : a->LocalHeaderOffset > b->LocalHeaderOffset ? 1
                                                                 : 0;
    }
}

// ---- component ----------------------------------------------------------------------------------

TZipReader::TZipReader(framework::TComponent* AOwner) : framework::TComponent(AOwner) {
    FFilesList = std::make_unique<framework::TStringList>();
    FWorkEntry = std::make_unique<TZipHeaderInfo>();
    FEndCentral = std::make_unique<TEndCentral>();
    OnGetNextDisk = [this](framework::TObject* sender, int32_t disk, std::string& name) {
        DefaultGetNextDisk(sender, disk, name);
    };
}

TZipReader::~TZipReader() {
    ClearZip();
}

void TZipReader::Assign(framework::TPersistent* Source) {
    auto* s = dynamic_cast<TZipReader*>(Source);
    if (!s) {
        framework::TComponent::Assign(Source);
        return;
    }
    FZipName = s->FZipName;
    FDestDir = s->FDestDir;
    FRootDir = s->FRootDir;
    SortMode = s->SortMode;
    RecreateDirs = s->RecreateDirs;
    OverwriteMode = s->OverwriteMode;
    SetFilesList(s->FFilesList.get());
    DoAll = s->DoAll;
    IncompleteZipMode = s->IncompleteZipMode;
    KeepZipOpen = s->KeepZipOpen;
    DoProcessMessages = s->DoProcessMessages;
    RetainAttributes = s->RetainAttributes;
    ReplaceReadOnly = s->ReplaceReadOnly;
    OnStartUnZipInfo = s->OnStartUnZipInfo;
    OnFilePercentDone = s->OnFilePercentDone;
    OnTotalPercentDone = s->OnTotalPercentDone;
    OnStartUnZip = s->OnStartUnZip;
    OnEndUnZip = s->OnEndUnZip;
    OnPromptForOverwrite = s->OnPromptForOverwrite;
    OnSkippingFile = s->OnSkippingFile;
    OnBadPassword = s->OnBadPassword;
    OnBadCRC = s->OnBadCRC;
    OnUnZipComplete = s->OnUnZipComplete;
    OnInCompleteZip = s->OnInCompleteZip;
    OnGetNextDisk = s->OnGetNextDisk;
}

void TZipReader::Loaded() {
    framework::TComponent::Loaded();
    FThisVersion = 223;
    FWorkEntry->OEMConvert = OEMConvert;
}

void TZipReader::SetZipName(const std::string& Value) {
    if (ComponentState() & framework::csDesigning) {
        FZipName = Value;
        return;
    }
    if (framework::CompareText(Value, FZipName) == 0 && !FZipName.empty()) return;
    std::string name = Value;
    if (!name.empty() && name.back() == '?') {
        size_t slash = name.find_last_of("\\:");
        std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
        if (folder.empty() || !DirExists(folder)) folder = "C:\\";
        if (!AskZipFileDialog(
                "Open a Zip File",
                "Zip Files (*.ZIP)|*.zip|SFX Files (*.EXE)|*.exe|Jar Files (*.JAR)|*.jar|All Files (*.*)|*.*",
                folder, name))
            throw EUserCanceled("User canceled setting zip file name.");
    }
    FZipName = name;
    FreeLists();
    FReadDateTime = 0;
    FEndCentral->Clear();
    CloseArchive();
    FScanMode = false;
}

void TZipReader::SetDestDir(const std::string& Value) {
    std::string folder = Value;
    if (Value == "?") {
        folder = DirExists(FDestDir + "\\") ? FDestDir : CurrentDir();
        if (!AskZipFileDialog("", "", folder, folder))
            throw EUserCanceled("User canceled Set Desination Directory");
    }
    FDestDir = folder;
    while (FDestDir.size() > 1 && FDestDir.back() == '\\') FDestDir.pop_back();
}

void TZipReader::SetRootDir(const std::string& Value) {
    FRootDir = Value;
    if (!FRootDir.empty() && FRootDir.back() != '\\') FRootDir += '\\';
}

void TZipReader::SetFilesList(framework::TStrings* Value) {
    FFilesList->Clear();
    if (Value)
        for (int i = 0; i < Value->Count(); ++i) FFilesList->Add((*Value)[i]);
}

void TZipReader::CloseArchive() {
    FArchive.reset();
    FDirectoryFile.reset();
}

void TZipReader::FreeLists() {
    FSeparateView.reset();
    FView = nullptr;
    FDirectory.reset();
}

void TZipReader::ClearZip() {
    CloseArchive();
    FreeLists();
    FEndCentral->Clear();
    FScanMode = false;
    FReadDateTime = 0;
    FMultiMode = 0;
    FZipName.clear();
}

int TZipReader::Count() const {
    return FView ? FView->Count() : 0;
}

TZipHeaderInfo* TZipReader::ViewEntry(int Index) const {
    if (!FView || Index < 0 || Index >= FView->Count())
        throw framework::EListError(framework::Format("Index %d is out of range", {Index}));
    return FView->Entry(Index);
}

const TZipHeaderInfo& TZipReader::Entry(int Index) const {
    return *ViewEntry(Index);
}

std::string TZipReader::GetFilename(int Index) const {
    return ViewEntry(Index)->Filename();
}

std::string TZipReader::GetFullName(int Index) const {
    const TZipHeaderInfo* e = ViewEntry(Index);
    return e->Directory() + e->Filename();
}

std::string TZipReader::GetStoredName(int Index) const {
    return ViewEntry(Index)->StoredName;
}

framework::TDateTime TZipReader::GetDateTime(int Index) const {
    framework::TDateTime result;
    if (!DosToDateTime(ViewEntry(Index)->DateTime, result)) result = framework::Now();
    return result;
}

int64_t TZipReader::GetUnCompressedSize(int Index) const {
    return ViewEntry(Index)->UncompressedSize;
}

int32_t TZipReader::GetExternalFileAttributes(int Index) const {
    return ViewEntry(Index)->ExternalAttributes;
}

void TZipReader::SortEntries(TZipSortMode Mode) {
    SortMode = Mode;
    RebuildView();
}

void TZipReader::RebuildView() {
    FSeparateView.reset();
    FView = FDirectory.get();
    if (!FDirectory || SortMode == ByNone) return;
    FSeparateView = std::make_unique<TSortedZip>(SortMode);
    FSeparateView->Duplicates = dupAccept;
    FSeparateView->OwnsObjects = false;
    for (int i = 0; i < FDirectory->Count(); ++i) FSeparateView->Add(FDirectory->Entry(i));
    FView = FSeparateView.get();
}

uint64_t TZipReader::ArchiveDateTime() const {
    if (!FArchive) return 0;
    platform::FILETIME written{};
    platform::GetFileTime(static_cast<platform::HANDLE>(FArchive->Handle()), nullptr, nullptr, &written);
    return platform::FileTimeToUInt64(written);
}

// ---- reading ------------------------------------------------------------------------------------

void TZipReader::ReadZip() {
    for (;;) {
        HourGlass cursor;
        try {
            OpenZipFile();
        } catch (const EIncompleteZip&) {
            CloseArchive();
            if (OnInCompleteZip) continue;
            return;
        } catch (...) {
            ClearZip();
            throw;
        }
        CloseZipFile();
        return;
    }
}

void TZipReader::OpenZipFile() {
    if (!FArchive)
        FArchive = std::make_unique<TLFNFileStream>(FZipName, kFileBufferSize, FlushFilesOnClose,
                                                    framework::fmOpenRead | framework::fmShareDenyWrite);
    if (FDirectory && ArchiveDateTime() == FReadDateTime) return;
    ReadCentralDirectory();
}

void TZipReader::CloseZipFile() {
    if (!KeepZipOpen) CloseArchive();
}

bool TZipReader::ReadEndCentral(framework::TStream* stream) {
    int64_t size = stream->Size();
    if (size == 0) {
        FEndCentral->Clear();
        return true;
    }
    if (size < kEndRecordSize) return false;
    int32_t length = static_cast<int32_t>(std::min<int64_t>(65557, size));
    std::vector<uint8_t> tail(static_cast<size_t>(length));
    stream->Seek(size - length, framework::soFromBeginning);
    if (ReadFully(stream, tail.data(), length) < length) return false;
    const uint8_t first = static_cast<uint8_t>(gEndSignature);
    // The record nearest the end wins, but one whose comment length fits the bytes that follow it
    // is preferred, so that a signature inside an archive comment cannot pass for the record.
    int32_t chosen = -1;
    for (int32_t i = length - kEndRecordSize; i >= 0; --i) {
        if (tail[size_t(i)] != first || GetUInt32(&tail[size_t(i)]) != gEndSignature) continue;
        if (chosen < 0) chosen = i;
        if (i + kEndRecordSize + GetUInt16(&tail[size_t(i) + 20]) == length) {
            chosen = i;
            break;
        }
    }
    if (chosen < 0) return false;
    const uint8_t* p = &tail[size_t(chosen)];
    FEndCentral->Clear();
    FEndCentral->ThisDisk = GetUInt16(p + 4);
    FEndCentral->CentralDisk = GetUInt16(p + 6);
    FEndCentral->EntriesOnDisk = GetUInt16(p + 8);
    FEndCentral->TotalEntries = GetUInt16(p + 10);
    FEndCentral->CentralSize = GetUInt32(p + 12);
    FEndCentral->CentralOffset = GetUInt32(p + 16);
    FEndCentral->CommentLength = GetUInt16(p + 20);
    FEndCentral->CommentOffset = static_cast<uint64_t>(size - length + chosen + kEndRecordSize);
    return true;
}

bool TZipReader::EndRecordUsable() const {
    const TEndCentral& e = *FEndCentral;
    return !(e.ThisDisk > 999 || e.CentralDisk > 999 || e.ThisDisk < e.CentralDisk);
}

// An end record with saturated fields defers to the Zip64 end record that its locator names. Its
// figures replace the saturated ones when they fit this reader: entry counts of 32 bits and disk
// numbers of 16. An archive that needs more is refused with an error that names what is not
// supported, rather than read as empty. Sizes and offsets are taken in full.
const char* TZipReader::ReadZip64End() {
    TEndCentral& e = *FEndCentral;
    if (e.TotalEntries != 0xFFFF && e.CentralOffset != 0xFFFFFFFF && e.CentralSize != 0xFFFFFFFF &&
        e.ThisDisk != 0xFFFF && e.CentralDisk != 0xFFFF)
        return nullptr;
    int64_t locator = int64_t(e.CommentOffset) - kEndRecordSize - 20;
    if (locator < 0) return nullptr;
    framework::TStream* s = Archive();
    uint8_t loc[20];
    s->Seek(locator, framework::soFromBeginning);
    if (ReadFully(s, loc, 20) != 20 || GetUInt32(loc) != kZip64LocatorSignature) return nullptr;
    auto u64 = [](const uint8_t* p) { return uint64_t(GetUInt32(p)) | uint64_t(GetUInt32(p + 4)) << 32; };
    uint8_t rec[56];
    const uint64_t at = u64(loc + 8);
    if (at >= uint64_t(locator)) return "Not a valid zip file!";
    s->Seek(static_cast<int64_t>(at), framework::soFromBeginning);
    if (ReadFully(s, rec, 56) != 56 || GetUInt32(rec) != 0x06064B50) return "Not a valid zip file!";
    const uint32_t thisDisk = GetUInt32(rec + 16), centralDisk = GetUInt32(rec + 20);
    const uint64_t onDisk = u64(rec + 24), total = u64(rec + 32), size = u64(rec + 40),
                   offset = u64(rec + 48);
    if (total > 0xFFFFFFFF || onDisk > 0xFFFFFFFF)
        return "Zip64 archives of more than 4294967295 entries are not supported";
    if (thisDisk > 0xFFFF || centralDisk > 0xFFFF)
        return "Zip64 archives of more than 65535 disks are not supported";
    if (size > uint64_t(INT64_MAX) || offset > uint64_t(INT64_MAX)) return "Not a valid zip file!";
    FDirectoryEnd = at;
    e.ThisDisk = static_cast<uint16_t>(thisDisk);
    e.CentralDisk = static_cast<uint16_t>(centralDisk);
    e.TotalEntries = static_cast<uint32_t>(total);
    e.EntriesOnDisk = static_cast<uint32_t>(onDisk);
    e.CentralSize = size;
    e.CentralOffset = offset;
    return nullptr;
}

// Sizes and offsets that a header saturates come from its Zip64 extra field, which holds only the
// saturated ones, in the order uncompressed size, compressed size, local header offset.
bool TZipReader::TakeZip64Extra(TZipHeaderInfo& entry, const std::string& extra, bool wantUnpacked,
                                bool wantPacked, bool wantOffset) {
    if (!wantUnpacked && !wantPacked && !wantOffset) return true;
    const auto* p = reinterpret_cast<const uint8_t*>(extra.data());
    size_t pos = 0;
    while (pos + 4 <= extra.size()) {
        const uint16_t id = GetUInt16(p + pos), length = GetUInt16(p + pos + 2);
        if (pos + 4 + length > extra.size()) break;
        if (id == 1) {
            size_t q = pos + 4, end = q + length;
            auto next = [&](uint64_t& v) {
                if (q + 8 > end) return false;
                v = uint64_t(GetUInt32(p + q)) | uint64_t(GetUInt32(p + q + 4)) << 32;
                q += 8;
                return true;
            };
            uint64_t unpacked = 0, packed = 0, offset = 0;
            // No file holds more than a signed 64-bit size: a larger figure is damage.
            auto take = [&](bool wanted, uint64_t& v) {
                return !wanted || (next(v) && v <= uint64_t(INT64_MAX));
            };
            if (!take(wantUnpacked, unpacked) || !take(wantPacked, packed) || !take(wantOffset, offset))
                return false;
            if (wantUnpacked) entry.UncompressedSize = static_cast<int64_t>(unpacked);
            if (wantPacked) entry.CompressedSize = static_cast<int64_t>(packed);
            if (wantOffset) entry.LocalHeaderOffset = offset;
            return true;
        }
        pos += 4 + size_t(length);
    }
    return true;
}

std::string TZipReader::ReadHeaderName(TZipHeaderInfo& entry, int length, bool convertOem, bool utf8,
                                       bool sniffUtf8) {
    std::string stored(size_t(length), '\0');
    if (ReadFully(Archive(), stored.data(), length) < length) throw EFatalUnzipError("short name");
    std::string name = stored;
    // A name in well-formed UTF-8 beyond ASCII is UTF-8 with or without the flag, unless it was
    // made on DOS: the zip tools of Linux systems store their names so and set nothing, while a
    // DOS name is in the OEM code page whatever its bytes look like.
    if (utf8 || (sniffUtf8 && platform::IsUtf8Text(name)))
        name = platform::Utf8ToAnsi(ComposedUtf8(name));
    else if (convertOem)
        name = platform::OemToAnsi(name);
    SetHeaderName(entry, name, GainedQuestionMarks(stored, name));
    return stored;
}

void TZipReader::SetHeaderName(TZipHeaderInfo& entry, std::string name, bool converted) {
    entry.NameConverted = converted;
    entry.StoredName = name;
    SlashesToBackslashes(name);
    entry.SetStoredName(name);
}

std::string TZipReader::ReadUnicodeName(TZipHeaderInfo& entry, const std::string& stored,
                                        uint16_t extraLength) {
    if (extraLength == 0) return {};
    framework::TStream* s = Archive();
    const int64_t afterName = s->Position();
    std::string extra(extraLength, '\0');
    extra.resize(size_t(ReadFully(s, extra.data(), extraLength)));
    s->Seek(afterName, framework::soFromBeginning);
    if (const auto name = UnicodeExtraText(extra, kUnicodePathField, stored))
        SetHeaderName(entry, name->first, name->second);
    return extra;
}

bool TZipReader::ReadCentralHeader(TZipHeaderInfo& entry, bool withNextDisk) {
    framework::TStream* s = Archive();
    int64_t start = s->Position();
    uint8_t h[kCentralHeaderSize];
    int32_t got = ReadFully(s, h, kCentralHeaderSize);
    if ((got == 0 || (got < kCentralHeaderSize && got >= 4 && GetUInt32(h) == gCentralSignature)) &&
        withNextDisk) {
        // The header continues on the next disk.
        AskForDisk(FCurrentDisk + 2);
        got += ReadFully(Archive(), h + got, kCentralHeaderSize - got);
        s = Archive();
        start = 0;
    }
    if (got < kCentralHeaderSize || GetUInt32(h) != gCentralSignature) {
        s->Seek(start, framework::soFromBeginning);
        return false;
    }
    const uint16_t flags = GetUInt16(h + 8);
    std::string storedName;
    try {
        storedName = ReadHeaderName(entry, GetUInt16(h + 28), h[5] == 0 && entry.OEMConvert,
                                    (flags & 0x800) != 0, h[5] != 0);
    } catch (const EFatalUnzipError&) {
        s->Seek(start, framework::soFromBeginning);
        return false;
    }
    if (FDirectoryFileMode) {
        std::memcpy(FLastFixed, h, kCentralHeaderSize);
        FLastName = storedName;
    }
    entry.VersionMadeBy = static_cast<int16_t>(GetUInt16(h + 4));
    entry.VersionNeeded = static_cast<int16_t>(GetUInt16(h + 6));
    entry.Flags = static_cast<int16_t>(flags);
    entry.CompressionMethod = GetUInt16(h + 10);
    entry.DateTime = NormalizeDosDateTime(GetUInt32(h + 12));
    entry.CRC32 = GetUInt32(h + 16);
    entry.CompressedSize = GetUInt32(h + 20);
    entry.UncompressedSize = GetUInt32(h + 24);
    entry.NameLength = static_cast<int16_t>(GetUInt16(h + 28));
    entry.CentralExtraLength = GetUInt16(h + 30);
    entry.CommentLength = GetUInt16(h + 32);
    entry.DiskNumberStart = GetUInt16(h + 34);
    entry.InternalAttributes = static_cast<int16_t>(GetUInt16(h + 36));
    entry.ExternalAttributes = static_cast<int32_t>(GetUInt32(h + 38));
    entry.LocalHeaderOffset = GetUInt32(h + 42);
    entry.CentralHeaderOffset = static_cast<uint64_t>(start);
    if (entry.CentralExtraLength) {
        std::string extra(entry.CentralExtraLength, '\0');
        const int64_t afterName = s->Position();
        extra.resize(size_t(ReadFully(s, extra.data(), entry.CentralExtraLength)));
        s->Seek(afterName, framework::soFromBeginning);
        if (!TakeZip64Extra(entry, extra, entry.UncompressedSize == 0xFFFFFFFF,
                            entry.CompressedSize == 0xFFFFFFFF, entry.LocalHeaderOffset == 0xFFFFFFFF)) {
            // A directory file with a damaged Zip64 field is refused, not the archive.
            if (FDirectoryFileMode) {
                s->Seek(start, framework::soFromBeginning);
                return false;
            }
            ClearZip();
            throw EBadZipFile("Not a valid zip file!");
        }
        if (const auto name = UnicodeExtraText(extra, kUnicodePathField, storedName))
            SetHeaderName(entry, name->first, name->second);
    }
    return true;
}

bool TZipReader::ReadLocalHeader(TZipHeaderInfo& entry) {
    framework::TStream* s = Archive();
    int64_t start = s->Position();
    uint8_t h[kLocalHeaderSize];
    if (ReadFully(s, h, kLocalHeaderSize) < kLocalHeaderSize || GetUInt32(h) != gLocalSignature) {
        s->Seek(start, framework::soFromBeginning);
        return false;
    }
    const uint16_t flags = GetUInt16(h + 6);
    std::string extra;
    try {
        const std::string stored =
            ReadHeaderName(entry, GetUInt16(h + 26), entry.OEMConvert, (flags & 0x800) != 0, true);
        extra = ReadUnicodeName(entry, stored, GetUInt16(h + 28));
    } catch (const EFatalUnzipError&) {
        s->Seek(start, framework::soFromBeginning);
        return false;
    }
    entry.VersionNeeded = static_cast<int16_t>(GetUInt16(h + 4));
    entry.Flags = static_cast<int16_t>(flags);
    entry.CompressionMethod = GetUInt16(h + 8);
    entry.DateTime = NormalizeDosDateTime(GetUInt32(h + 10));
    entry.CRC32 = GetUInt32(h + 14);
    entry.CompressedSize = GetUInt32(h + 18);
    entry.UncompressedSize = GetUInt32(h + 22);
    entry.NameLength = static_cast<int16_t>(GetUInt16(h + 26));
    entry.LocalExtraLength = GetUInt16(h + 28);
    entry.VersionMadeBy = 0;
    entry.CommentLength = 0;
    entry.DiskNumberStart = 0;
    entry.InternalAttributes = 0;
    entry.ExternalAttributes = 0;
    entry.CentralHeaderOffset = 0;
    entry.LocalHeaderOffset = static_cast<uint64_t>(start);
    // A local header that saturates either size carries both in its Zip64 field; a damaged field
    // leaves the saturated figures.
    if (entry.UncompressedSize == 0xFFFFFFFF || entry.CompressedSize == 0xFFFFFFFF) {
        TZipHeaderInfo sized;
        sized.UncompressedSize = sized.CompressedSize = 0xFFFFFFFF;
        if (TakeZip64Extra(sized, extra, true, true, false)) {
            entry.UncompressedSize = sized.UncompressedSize;
            entry.CompressedSize = sized.CompressedSize;
        }
    }
    return true;
}

// Looks behind the data start for the data descriptor of a streamed entry: its signature followed
// by a CRC and sizes (32-bit, or 64-bit as Zip64 writes them) whose compressed size is the distance
// from the data start. The descriptor the local header's own compressed size points at is tried
// first. On success the entry takes the CRC and sizes and `next` is the position behind the
// descriptor.
bool TZipReader::RecoverFromDataDescriptor(TZipHeaderInfo& entry, int64_t dataAt, int64_t& next) {
    framework::TStream* s = Archive();
    auto u64 = [](const uint8_t* p) { return uint64_t(GetUInt32(p)) | uint64_t(GetUInt32(p + 4)) << 32; };
    // Whether a descriptor at `at` (its bytes in `d`, `length` of them) belongs to the data.
    auto take = [&](const uint8_t* d, int64_t length, int64_t at) {
        if (length < 16 || GetUInt32(d) != kDataDescriptorSignature) return false;
        const uint64_t distance = uint64_t(at - dataAt);
        if (GetUInt32(d + 8) == distance) {
            entry.CRC32 = GetUInt32(d + 4);
            entry.CompressedSize = GetUInt32(d + 8);
            entry.UncompressedSize = GetUInt32(d + 12);
            next = at + 16;
            return true;
        }
        if (length >= 24 && u64(d + 8) == distance && u64(d + 16) <= uint64_t(INT64_MAX)) {
            entry.CRC32 = GetUInt32(d + 4);
            entry.CompressedSize = static_cast<int64_t>(u64(d + 8));
            entry.UncompressedSize = static_cast<int64_t>(u64(d + 16));
            next = at + 24;
            return true;
        }
        return false;
    };
    const int64_t size = s->Size();
    uint8_t d[24];
    if (entry.CompressedSize != 0) {
        const int64_t at = dataAt + entry.CompressedSize;
        if (at + 16 <= size && s->Seek(at, framework::soFromBeginning) == at) {
            const int32_t got = ReadFully(s, d, 24);
            if (take(d, got, at)) return true;
        }
    }
    // Read in pieces that overlap by a descriptor's length less one, so that none is missed.
    constexpr int32_t kPiece = 65536, kOverlap = 23;
    std::vector<uint8_t> buffer(kPiece);
    for (int64_t start = dataAt; start + 16 <= size; start += kPiece - kOverlap) {
        s->Seek(start, framework::soFromBeginning);
        const int32_t got = ReadFully(s, buffer.data(), kPiece);
        for (int32_t i = 0; i + 16 <= got; ++i) {
            if (buffer[size_t(i)] != 'P' || GetUInt32(&buffer[size_t(i)]) != kDataDescriptorSignature)
                continue;
            if (take(&buffer[size_t(i)], got - i, start + i)) return true;
            // A Zip64 descriptor cut by the end of the piece is looked at again in the next one.
        }
        if (got < kPiece) break;
    }
    return false;
}

int64_t TZipReader::FindLocalSignature(TS_BufferStream* s, int64_t From) {
    // The file is read once, in blocks, each searched for the signature's first byte; a block
    // keeps the last bytes of the one before it that could begin a header (a candidate needs the
    // signature and the two bytes of its version behind it).
    constexpr size_t kCandidate = 6;
    std::vector<uint8_t> buffer(kLocalScanBlock + kCandidate - 1);
    const uint8_t* p = buffer.data();
    const uint8_t first = static_cast<uint8_t>(gLocalSignature);
    if (s->Seek(From, framework::soFromBeginning) != From) return -1;
    int64_t at = From;  // where buffer[0] lies in the file
    size_t held = 0, next = 0;
    for (;;) {
        std::memmove(buffer.data(), p + next, held - next);
        at += static_cast<int64_t>(next);
        held -= next;
        next = 0;
        const auto wanted = static_cast<int32_t>(buffer.size() - held);
        const int32_t got = s->ReadDirect(buffer.data() + held, wanted);
        held += static_cast<size_t>(std::max(got, 0));
        while (next + kCandidate <= held) {
            const void* hit = std::memchr(p + next, first, held - kCandidate + 1 - next);
            if (hit == nullptr) {
                next = held - kCandidate + 1;
                break;
            }
            const auto i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - p);
            if (GetUInt32(p + i) != gLocalSignature) {
                next = i + 1;
                continue;
            }
            // The host system of the version needed: one beyond those known is no real header,
            // and the search goes on behind its version.
            if (p[i + 5] < 10) return at + static_cast<int64_t>(i);
            next = i + kCandidate;
        }
        if (got < wanted) return -1;
        if (DoProcessMessages) PumpZipMessages();
    }
}

bool TZipReader::ScanLocalHeaders() {
    if (FScanMode) return false;
    FScanMode = true;
    FreeLists();
    // A damaged directory file: the local headers are looked for in the archive itself, never in
    // the copy (which may be as long as anything).
    LeaveDirectoryFile();
    framework::TStream* s = Archive();
    std::string upperName = framework::UpperCase(FZipName);
    bool exe = upperName.size() >= 4 && upperName.compare(upperName.size() - 4, 4, ".EXE") == 0;
    const int64_t first = FindLocalSignature(FArchive.get(), exe ? 14000 : 0);
    if (first < 0) return false;
    s->Seek(first, framework::soFromBeginning);
    FDirectory = std::make_unique<TSortedZip>(ByNone);
    FDirectory->Duplicates = dupError;
    FView = FDirectory.get();
    for (;;) {
        auto entry = std::make_unique<TZipHeaderInfo>();
        entry->OEMConvert = OEMConvert;
        if (!ReadLocalHeader(*entry)) break;
        const int64_t dataAt = s->Position() + entry->LocalExtraLength;
        int64_t next = dataAt + entry->CompressedSize;
        // An entry written as a stream has its CRC and sizes only in the data descriptor behind
        // its data. Without one, where its data ends is unknown: it lists as damaged and the scan
        // ends with it.
        if (entry->HasDataDescriptor() && !RecoverFromDataDescriptor(*entry, dataAt, next))
            entry->Damaged = true;
        try {
            FDirectory->Add(entry.get());
        } catch (const framework::EListError&) {
            break;
        }
        const bool damaged = entry.release()->Damaged;
        if (damaged) break;
        s->Seek(next, framework::soFromBeginning);
    }
    FEndCentral->ThisDisk = 0;
    FEndCentral->CentralOffset = static_cast<uint64_t>(s->Position());
    FEndCentral->TotalEntries = static_cast<uint32_t>(FDirectory->Count());
    FCurrentDisk = 0;
    return true;
}

namespace {

// The ".zfc" copy of an archive's directory beside it: the archive's name with its extension made
// ".zfc" (or ".ZFC", as a DOS program writes it), in that very spelling. Files that are no ZIP
// archives are read for their directory over and over (every program probed for a self-extractor),
// and a search of the folder for another spelling of a name it lacks reads the whole folder: a
// folder of many files would be read once for each of them. Empty when there is none.
std::string CompanionDirectoryFile(const std::string& ZipName) {
    const size_t dot = ZipName.find_last_of(".\\:");
    const std::string stem =
        dot != std::string::npos && ZipName[dot] == '.' ? ZipName.substr(0, dot) : ZipName;
    for (const char* extension : {".zfc", ".ZFC"})
        if (platform::FileExistsExactly(stem + extension)) return stem + extension;
    return {};
}

}  // namespace

bool TZipReader::DirectoryFileBorneOut() {
    TS_BufferStream* zip = FDirectoryFile.get();
    std::vector<const TCopyRecord*> order;
    order.reserve(FCopyRecords.size());
    for (const TCopyRecord& r : FCopyRecords) order.push_back(&r);
    std::stable_sort(order.begin(), order.end(), [](const TCopyRecord* a, const TCopyRecord* b) {
        return a->Entry->LocalHeaderOffset < b->Entry->LocalHeaderOffset;
    });
    // A window over the archive that only moves forward: each local header is read from it, the
    // window refilled (on from where it ends, or from further on) when a header lies past it.
    constexpr size_t kWindow = size_t(1) << 20;
    std::vector<uint8_t> window;
    int64_t windowAt = 0;
    bool positioned = false;
    auto bytesAt = [&](int64_t at, size_t count) -> const uint8_t* {
        const int64_t windowEnd = windowAt + static_cast<int64_t>(window.size());
        if (at >= windowAt && at + static_cast<int64_t>(count) <= windowEnd)
            return window.data() + (at - windowAt);
        size_t kept = 0;
        if (positioned && at >= windowAt && at <= windowEnd) {
            // The bytes from `at` on that the window holds are kept; the stream stands at its end.
            kept = static_cast<size_t>(windowEnd - at);
            std::memmove(window.data(), window.data() + (at - windowAt), kept);
        } else if (zip->Seek(at, framework::soFromBeginning) != at) {
            return nullptr;
        }
        positioned = true;
        windowAt = at;
        window.resize(std::max(kWindow, count));
        const int32_t wanted = static_cast<int32_t>(window.size() - kept);
        int32_t got = 0;
        while (got < wanted) {
            const int32_t n = zip->ReadDirect(window.data() + kept + got, wanted - got);
            if (n <= 0) break;
            got += n;
        }
        window.resize(kept + static_cast<size_t>(got));
        return count <= window.size() ? window.data() : nullptr;
    };
    int64_t dataEnd = 0;
    for (const TCopyRecord* r : order) {
        const uint8_t* c = r->Fixed;
        if (r->Entry->LocalHeaderOffset > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / 2))
            return false;
        const auto at = static_cast<int64_t>(r->Entry->LocalHeaderOffset);
        const uint8_t* l = bytesAt(at, kLocalHeaderSize);
        if (l == nullptr || GetUInt32(l) != gLocalSignature || GetUInt16(l + 26) != r->Name.size() ||
            GetUInt16(l + 8) != GetUInt16(c + 10))
            return false;
        const uint16_t flags = GetUInt16(l + 6), extra = GetUInt16(l + 28);
        const uint32_t dateTime = GetUInt32(l + 10);
        // The CRC and sizes, where the local header holds them: a member written as a stream leaves
        // them to the descriptor behind its data, and a saturated size to a Zip64 field.
        if ((flags & 8) == 0) {
            auto same = [](uint32_t a, uint32_t b) { return a == b || a == 0xFFFFFFFF || b == 0xFFFFFFFF; };
            if (GetUInt32(l + 14) != GetUInt32(c + 16) || !same(GetUInt32(l + 18), GetUInt32(c + 20)) ||
                !same(GetUInt32(l + 22), GetUInt32(c + 24)))
                return false;
        }
        // The date and time, which every local header holds (a writer that leaves them out writes
        // zero there).
        if (dateTime != 0 && dateTime != GetUInt32(c + 12)) return false;
        const uint8_t* name = bytesAt(at + kLocalHeaderSize, r->Name.size());
        if (name == nullptr || std::memcmp(name, r->Name.data(), r->Name.size()) != 0) return false;
        int64_t end = at + kLocalHeaderSize + static_cast<int64_t>(r->Name.size()) + extra;
        if (r->Entry->CompressedSize > 0 &&
            r->Entry->CompressedSize < std::numeric_limits<int64_t>::max() / 2)
            end += r->Entry->CompressedSize;
        dataEnd = std::max(dataEnd, end);
    }
    // A member behind the last one the copy names was added after the copy was made.
    return FindLocalSignature(zip, dataEnd) < 0;
}

void TZipReader::LeaveDirectoryFile() {
    if (!FDirectoryFileMode) return;
    std::swap(FArchive, FDirectoryFile);
    FDirectoryFile.reset();
    FDirectoryFileMode = false;
    FDirectoryFileRefused = true;
    FCopyRecords.clear();
    // Nothing of the copy is the archive's: not its figures, nor its comment (whose offset is the
    // copy's, not the archive's).
    FEndCentral->Clear();
    FDirectoryEnd.reset();
}

void TZipReader::SearchWithoutDirectoryFile() {
    FreeLists();
    FCopyRecords.clear();
    FEndCentral->Clear();
    if (ScanLocalHeaders()) return;
    FScanMode = false;
    ReadWithoutDirectory();
}

void TZipReader::ReadWithoutDirectory() {
    if (OnInCompleteZip) OnInCompleteZip(this, IncompleteZipMode);
    if (IncompleteZipMode == izAssumeNotAZip) throw ENotAZipFile("Not a valid zip file!");
    if (IncompleteZipMode == izAssumeMulti) throw EIncompleteZip("Incomplete Zip File");
    if (!ScanLocalHeaders()) {
        ClearZip();
        throw EBadZipFile("Not a valid zip file!");
    }
}

void TZipReader::ReadCentralDirectory() {
    FReadDateTime = ArchiveDateTime();
    if (FDirectory) FreeLists();
    // A search of an earlier read is over: this read may search again.
    FScanMode = false;
    FDirectoryFileMode = false;
    FDirectoryFileRefused = false;
    FCopyRecords.clear();
    FDirectoryEnd.reset();
    bool found = ReadEndCentral(Archive());
    if (found) {
        if (const char* refused = ReadZip64End()) {
            ClearZip();
            throw EBadZipFile(refused);
        }
    }
    found = found && EndRecordUsable();
    if (!found) {
        // A ".zfc" copy of the directory stands in for a missing end record. It is read as an
        // archive's own directory is, its Zip64 end record too, from its start in one pass, and
        // taken once the archive bears out all it says (DirectoryFileBorneOut). A copy of no
        // records names no member the archive could bear out.
        if (const std::string zfc = CompanionDirectoryFile(FZipName); !zfc.empty()) {
            FDirectoryFile =
                std::make_unique<TLFNFileStream>(zfc, kDirectoryFileBufferSize, false, framework::fmOpenRead);
            std::swap(FArchive, FDirectoryFile);
            FDirectoryFileMode = true;
            if (ReadEndCentral(Archive()) && ReadZip64End() == nullptr && FEndCentral->TotalEntries != 0)
                found = true;
            else
                LeaveDirectoryFile();
        }
    }
    struct RestoreArchive {
        TZipReader& R;
        ~RestoreArchive() {
            if (R.FDirectoryFileMode) {
                std::swap(R.FArchive, R.FDirectoryFile);
                R.FDirectoryFile.reset();
                R.FDirectoryFileMode = false;
            }
        }
    } restore{*this};

    FOffsetShift = 0;
    if (found && !FDirectoryFileMode && FEndCentral->ThisDisk == 0 &&
        FEndCentral->CommentOffset >= kEndRecordSize) {
        // The directory ends where the Zip64 end record begins, else at the end record.
        const int64_t end =
            FDirectoryEnd ? int64_t(*FDirectoryEnd) : int64_t(FEndCentral->CommentOffset) - kEndRecordSize;
        const int64_t actual = end - int64_t(FEndCentral->CentralSize);
        uint8_t sig[4];
        if (actual > int64_t(FEndCentral->CentralOffset) &&
            Archive()->Seek(actual, framework::soFromBeginning) == actual &&
            ReadFully(Archive(), sig, 4) == 4 && GetUInt32(sig) == gCentralSignature)
            FOffsetShift = static_cast<uint64_t>(actual - int64_t(FEndCentral->CentralOffset));
    }
    if (found) {
        FCurrentDisk = FDirectoryFileMode ? 0 : FEndCentral->ThisDisk;
        if (FEndCentral->ThisDisk == 0) {
            FMultiMode = 0;
        } else {
            std::string head = framework::UpperCase(FZipName.substr(0, 3));
            if (head.size() < 2 || head[1] != ':')
                FMultiMode = 2;
            else
                FMultiMode = platform::GetDriveType(head) == platform::DRIVE_REMOVABLE ? 1 : 2;
        }
        if (FEndCentral->TotalEntries != 0) {
            if (!FDirectoryFileMode && FMultiMode != 0 && FEndCentral->CentralDisk != FCurrentDisk)
                AskForDisk(FEndCentral->CentralDisk + 1);
            Archive()->Seek(FDirectoryFileMode ? 0 : FEndCentral->CentralOffset, framework::soFromBeginning);
        }
    } else if (FDirectoryFileRefused) {
        SearchWithoutDirectoryFile();
    } else {
        ReadWithoutDirectory();
    }
    if (!FDirectory) {
        FDirectory = std::make_unique<TSortedZip>(ByNone);
        FDirectory->Duplicates = dupError;
        FView = FDirectory.get();
    }
    uint16_t lastExtra = 0;
    TZipHeaderInfo* lastEntry = nullptr;
    for (uint32_t i = 0;;) {
        if (i == FEndCentral->TotalEntries) {
            // Every record of a directory file read: the archive is read for what they say, and
            // the copy refused unless all of it holds.
            if (!FDirectoryFileMode || DirectoryFileBorneOut()) break;
            LeaveDirectoryFile();
            SearchWithoutDirectoryFile();
            i = 0;
            lastEntry = nullptr;
            lastExtra = 0;
            continue;
        }
        auto entry = std::make_unique<TZipHeaderInfo>();
        entry->OEMConvert = OEMConvert;
        const bool nextDisk = !FScanMode && FMultiMode != 0;
        bool read = ReadCentralHeader(*entry, nextDisk);
        if (!read && lastEntry && lastExtra != 0) {
            // An extra field the file does not really hold: step back over it and try again.
            lastEntry->CentralExtraLength = 0;
            Archive()->Seek(-int64_t(lastExtra), framework::soFromCurrent);
            lastExtra = 0;
            read = ReadCentralHeader(*entry, nextDisk);
        }
        if (FDirectoryFileMode && !read) {
            // A record that cannot be read: the copy is damaged, or not one.
            LeaveDirectoryFile();
            SearchWithoutDirectoryFile();
            i = 0;
            lastEntry = nullptr;
            lastExtra = 0;
            continue;
        }
        if (!read) {
            if (FScanMode) break;
            if (FMultiMode != 0 || !ScanLocalHeaders()) {
                ClearZip();
                throw EBadZipFile("Not a valid zip file!");
            }
            i = 0;
            lastEntry = nullptr;
            lastExtra = 0;
            continue;
        }
        const int64_t skip = int64_t(entry->CentralExtraLength) + entry->CommentLength;
        const uint16_t extra = entry->CentralExtraLength;
        TZipHeaderInfo* kept = nullptr;
        if (!FScanMode) {
            try {
                FDirectory->Add(entry.get());
                kept = entry.release();
                if (FDirectoryFileMode) {
                    FCopyRecords.push_back({kept, {}, FLastName});
                    std::memcpy(FCopyRecords.back().Fixed, FLastFixed, kCentralHeaderSize);
                }
            } catch (const framework::EListError&) {
                if (!FScanMode && FMultiMode == 0 && ScanLocalHeaders()) {
                    i = 0;
                    lastEntry = nullptr;
                    lastExtra = 0;
                    continue;
                }
                entry.reset();
                ClearZip();
                throw EBadZipFile("Not a valid zip file!");
            }
        } else {
            int index;
            bool paired = FDirectory->Find(entry.get(), index);
            if (!paired && FOffsetShift != 0) {
                // The local offsets of a self-extractor's central headers count from the start of
                // its ZIP data: moved by the same distance as the directory, they find their entry
                // (and give it its attributes and comment).
                entry->LocalHeaderOffset += FOffsetShift;
                paired = FDirectory->Find(entry.get(), index);
            }
            if (paired) {
                TZipHeaderInfo* partner = FDirectory->Entry(index);
                const uint64_t offset = partner->LocalHeaderOffset;
                partner->Assign(entry.get());
                partner->LocalHeaderOffset = offset;
                kept = partner;
            }
        }
        // On a multi-disk archive the comment is read while its disk is present; from a directory
        // file, while that file is open: the comments are the directory's, read from no other file.
        if ((FEndCentral->ThisDisk != 0 || FDirectoryFileMode) && kept && kept->CommentLength) {
            const int64_t here = Archive()->Position();
            std::string extra, comment;
            if (ReadInsideFile(Archive(), here, kept->CentralExtraLength, extra) &&
                ReadInsideFile(Archive(), here + kept->CentralExtraLength, kept->CommentLength, comment)) {
                kept->FileComment = EntryComment(*kept, extra, comment);
            } else {
                kept->CommentRefused = true;
                kept->FileComment = std::string();
            }
            Archive()->Seek(here, framework::soFromBeginning);
        }
        Archive()->Seek(skip, framework::soFromCurrent);
        lastEntry = kept;
        lastExtra = FScanMode ? 0 : extra;
        ++i;
    }
    if ((FEndCentral->ThisDisk != 0 || FDirectoryFileMode) && FEndCentral->CommentLength != 0) {
        if (!FDirectoryFileMode && FCurrentDisk != FEndCentral->ThisDisk)
            AskForDisk(FEndCentral->ThisDisk + 1);
        std::string comment;
        if (ReadInsideFile(Archive(), int64_t(FEndCentral->CommentOffset), FEndCentral->CommentLength,
                           comment)) {
            FEndCentral->ZipComment = ArchiveComment(comment);
        } else {
            FEndCentral->CommentRefused = true;
            FEndCentral->ZipComment = std::string();
        }
    }
    FCurrentDisk = FDirectoryFileMode ? 0 : FEndCentral->ThisDisk;
    RebuildView();
}

// ---- comments -----------------------------------------------------------------------------------

std::string TZipReader::EntryComment(const TZipHeaderInfo& Entry, const std::string& Extra,
                                     const std::string& Stored) {
    if (const auto text = UnicodeExtraText(Extra, kUnicodeCommentField, Stored)) return text->first;
    // Flagged as UTF-8, or UTF-8 by its bytes from a system other than DOS (as names are); else the
    // bytes as stored, all of them: a zero byte does not end the comment.
    const bool dos = (uint16_t(Entry.VersionMadeBy) >> 8) == 0;
    if (Entry.Flags & 0x800)
        return platform::IsUtf8Text(Stored) ? DecodeArchiveText(Stored) : platform::Utf8ToAnsi(Stored);
    return dos ? Stored : DecodeArchiveText(Stored);
}

std::string TZipReader::ArchiveComment(const std::string& Stored) const {
    // The end record says nothing of its maker: the entries do. An archive with an entry made on
    // DOS keeps its comment's bytes.
    if (FDirectory)
        for (int i = 0; i < FDirectory->Count(); ++i)
            if ((uint16_t(FDirectory->Entry(i)->VersionMadeBy) >> 8) == 0) return Stored;
    return DecodeArchiveText(Stored);
}

std::string TZipReader::GetFileComment(int Index) {
    TZipHeaderInfo* e = ViewEntry(Index);
    if (e->CommentLength == 0 || e->CommentRefused) return {};
    if (e->FileComment) return *e->FileComment;
    OpenZipFile();
    // Opening may have read a changed archive again: the entry is taken from the current view.
    if (Index >= Count()) {
        CloseZipFile();
        return {};
    }
    e = ViewEntry(Index);
    if (e->CommentLength == 0 || e->FileComment) {
        CloseZipFile();
        return e->FileComment.value_or(std::string());
    }
    framework::TStream* s = Archive();
    const int64_t saved = s->Position();
    std::string comment;
    try {
        s->Seek(e->CentralHeaderOffset, framework::soFromBeginning);
        uint8_t h[kCentralHeaderSize];
        if (ReadFully(s, h, kCentralHeaderSize) == kCentralHeaderSize) {
            const int64_t extraAt = int64_t(e->CentralHeaderOffset) + kCentralHeaderSize + GetUInt16(h + 28);
            std::string extra;
            if (ReadInsideFile(s, extraAt, GetUInt16(h + 30), extra) &&
                ReadInsideFile(s, extraAt + GetUInt16(h + 30), GetUInt16(h + 32), comment)) {
                comment = EntryComment(*e, extra, comment);
            } else {
                comment.clear();
                e->CommentRefused = true;
            }
            e->FileComment = comment;
        }
    } catch (...) {
        s->Seek(saved, framework::soFromBeginning);
        CloseZipFile();
        throw;
    }
    s->Seek(saved, framework::soFromBeginning);
    CloseZipFile();
    return comment;
}

std::string TZipReader::GetZipComment() {
    if (FEndCentral->CommentLength == 0 || FEndCentral->CommentRefused) return {};
    if (FEndCentral->ZipComment) return *FEndCentral->ZipComment;
    OpenZipFile();
    if (FEndCentral->CommentLength == 0 || FEndCentral->ZipComment) {
        CloseZipFile();
        return FEndCentral->ZipComment.value_or(std::string());
    }
    framework::TStream* s = Archive();
    const int64_t saved = s->Position();
    std::string comment;
    try {
        if (ReadInsideFile(s, int64_t(FEndCentral->CommentOffset), FEndCentral->CommentLength, comment)) {
            comment = ArchiveComment(comment);
        } else {
            comment.clear();
            FEndCentral->CommentRefused = true;
        }
        FEndCentral->ZipComment = comment;
    } catch (...) {
        s->Seek(saved, framework::soFromBeginning);
        CloseZipFile();
        throw;
    }
    s->Seek(saved, framework::soFromBeginning);
    CloseZipFile();
    return comment;
}

// ---- disks --------------------------------------------------------------------------------------

void TZipReader::AskForDisk(int32_t N) {
    CloseArchive();
    std::string name = FZipName;
    // A handler that keeps naming a missing part gets a bounded number of tries.
    for (int tries = 0;; ++tries) {
        if (OnGetNextDisk) OnGetNextDisk(this, N, name);
        bool labelOk = true;
        if (FCheckDiskLabels && !name.empty() && FMultiMode == 1) {
            std::string label = VolumeLabelOf(FZipName.substr(0, 3));
            labelOk = RightStr(label, 3) == framework::Format("%3.3d", {N});
        }
        if (!FCheckDiskLabels || name.empty() || labelOk) {
            if (name.empty()) throw EUserCanceled("User canceled loading new disk.");
            if (FileExistsCheck(name)) break;
        }
        if (tries >= 16) throw EUserCanceled("User canceled loading new disk.");
    }
    FArchive = std::make_unique<TLFNFileStream>(name, kFileBufferSize, false, framework::fmOpenRead);
    FCurrentDisk = N - 1;
    FReadDateTime = ArchiveDateTime();
    FZipName = name;
}

void TZipReader::DefaultGetNextDisk(framework::TObject*, int32_t NextDisk, std::string& FName) {
    if (FMultiMode != 1) {
        size_t dot = FName.find_last_of(".\\:");
        std::string base = dot != std::string::npos && FName[dot] == '.' ? FName.substr(0, dot) : FName;
        FName = base + "." + framework::Format("%3.3d", {NextDisk});
        return;
    }
    std::string text = "Please insert disk " + std::to_string(NextDisk) + " of the multi-disk set.";
    if (ZipMessageBox(text, "", 1) != 1) FName.clear();
}

}  // namespace codecs
