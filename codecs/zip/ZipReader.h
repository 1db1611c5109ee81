#pragma once
// TZipReader: reads the directory of a ZIP archive (also damaged, truncated, self-extracting and
// multi-disk ones), answers questions about its entries and extracts them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/deflate/Crypt.h"
#include "codecs/zip/ZipContainers.h"
#include "framework/core/Component.h"
#include "framework/core/DateTime.h"
#include "framework/core/Strings.h"

namespace codecs {

KORVANE_DECLARE_EXCEPTION(EBadZipFile, Exception);     // "Not a valid zip file!"
KORVANE_DECLARE_EXCEPTION(ENotAZipFile, Exception);    // "Not a valid zip file!"
KORVANE_DECLARE_EXCEPTION(EIncompleteZip, Exception);  // "Incomplete Zip File"
KORVANE_DECLARE_EXCEPTION(EUserCanceled, Exception);

enum TZipSortMode {
    ByName,
    ByFileName,
    ByDirectoryName,
    ByDate,
    ByCompressedSize,
    ByUnCompressedSize,
    ByRate,
    ByNone
};
enum TIncompleteZipMode { izAssumeMulti, izAssumeBad, izAssumeNotAZip };
enum TUZOverwriteMode { Prompt, Always, Never, ifNewer, ifOlder };
enum TSkipReason { srBadPassword, srNoOverwrite, srFileOpenError, srCreateError };

// Signatures of the three ZIP records.
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint32_t kDataDescriptorSignature = 0x08074B50;
constexpr int kLocalHeaderSize = 30;
constexpr int kCentralHeaderSize = 46;
constexpr int kEndRecordSize = 22;

// Replaces the standard signatures by every value that is not 0.
void SetZipSignatures(uint32_t central, uint32_t local, uint32_t end);

// One entry of the directory.
class TZipHeaderInfo : public framework::TPersistent {
public:
    TZipHeaderInfo() { Clear(); }
    void Clear();
    void Assign(framework::TPersistent* Source) override;

    bool IsEncrypted() const { return (Flags & 1) != 0; }
    bool HasDataDescriptor() const { return (Flags & 8) != 0; }
    bool HasComment() const { return CommentLength != 0; }
    // A symbolic link: its data is the link's target, not a file's contents. Told by the file type
    // of the Unix mode that archivers keep in the high word of the external attributes.
    bool IsSymbolicLink() const {
        return ((static_cast<uint32_t>(ExternalAttributes) >> 16) & 0xF000) == 0xA000;
    }
    const std::string& Filename() const { return FFilename; }
    // The name as the archive stores it (after the code page conversion), its "/" kept.
    std::string StoredName;
    const std::string& Directory() const { return FDirectory; }
    void SetFilename(const std::string& value);
    void SetDirectory(const std::string& value);
    // Splits a stored name (its "/" already turned into "\") at its last "\". A ":" is part of
    // the name: stored names carry no drive, and systems other than DOS allow it in file names.
    void SetStoredName(const std::string& name);

    int16_t VersionMadeBy;
    int16_t VersionNeeded;
    int16_t Flags;
    uint16_t CompressionMethod;
    uint32_t DateTime;
    uint32_t CRC32;
    // Sizes and offsets are unsigned in the archive and reach 64 bits through the Zip64 fields.
    int64_t CompressedSize;
    int64_t UncompressedSize;
    int16_t NameLength;
    uint16_t CentralExtraLength;
    uint16_t LocalExtraLength;
    uint16_t CommentLength;
    uint16_t DiskNumberStart;
    int16_t InternalAttributes;
    int32_t ExternalAttributes;
    uint64_t LocalHeaderOffset;
    uint64_t CentralHeaderOffset;
    std::optional<std::string> FileComment;
    bool Selected;
    bool Spare1, Spare2;
    bool OEMConvert = true;
    // Found by the local-header scan without a size or CRC (written as a stream, its data
    // descriptor not found): it lists, but cannot be extracted.
    bool Damaged = false;
    // The name held characters that Windows-1252 cannot hold: they came in as "?".
    bool NameConverted = false;
    // The comment its header declares reaches past the end of the file that holds the directory:
    // it is not taken (the comment reads as empty).
    bool CommentRefused = false;

private:
    std::string FFilename;
    std::string FDirectory;
};

// The end-of-central-directory record as read.
class TEndCentral : public framework::TPersistent {
public:
    TEndCentral() { Clear(); }
    void Clear();

    uint32_t Signature;
    uint16_t ThisDisk;
    uint16_t CentralDisk;
    // 32-bit: a Zip64 end record may count more entries than the 16-bit fields hold.
    uint32_t EntriesOnDisk;
    uint32_t TotalEntries;
    uint64_t CentralSize;
    uint64_t CentralOffset;
    uint16_t CommentLength;
    std::optional<std::string> ZipComment;
    uint64_t CommentOffset;
    bool Modified;
    // The archive comment reaches past the end of the file that holds the end record: it is not
    // taken (the comment reads as empty).
    bool CommentRefused;
};

class TSortedZip : public TSortedObjectList {
public:
    explicit TSortedZip(TZipSortMode mode) : SortMode(mode) {}
    int Compare(const void* itemKey, const void* key) const override;
    TZipHeaderInfo* Entry(int index) const { return static_cast<TZipHeaderInfo*>(Get(index)); }
    TZipSortMode SortMode;
};

// Text an archive stores (a comment, a description member's contents) in the system's code page:
// well-formed UTF-8 beyond ASCII is taken as UTF-8 (a byte-order mark at its start dropped) and
// converted; any other bytes are taken as they are, as Windows-1252.
std::string DecodeArchiveText(std::string_view Bytes);

// Validates a DOS date (high word) and time (low word), clamping fields out of range; a value
// with nothing to clamp is returned bit for bit.
uint32_t NormalizeDosDateTime(uint32_t value);
// Whether a FilesList pattern matches a name (both compared in lower case).
bool IsMatch(const std::string& pattern, const std::string& name);

// Answers a message box: MB_OK (0), MB_OKCANCEL (1) or MB_YESNO (4); returns IDOK (1),
// IDCANCEL (2), IDYES (6) or IDNO (7). Without an installed hook the class library's message box
// shows it (through the user-interface hooks of the framework core).
using TZipMessageBox = std::function<int(const std::string& text, const std::string& caption, int buttons)>;
void SetZipMessageBox(TZipMessageBox box);
// Asks for a file (title, filter, initial folder) or a folder (title empty, filter empty, initial
// folder); returns false when cancelled. Without an installed dialog every request is cancelled.
using TZipFileDialog = std::function<bool(const std::string& title, const std::string& filter,
                                          const std::string& initialFolder, std::string& chosen)>;
void SetZipFileDialog(TZipFileDialog dialog);
int ZipMessageBox(const std::string& text, const std::string& caption, int buttons);
// Lets the program's windows handle what is pending (during long reads and extractions).
void PumpZipMessages();

class TZipReader : public framework::TComponent {
public:
    using TIncompleteZip =
        std::function<void(framework::TObject* Sender, TIncompleteZipMode& IncompleteMode)>;
    using TGetNextDisk =
        std::function<void(framework::TObject* Sender, int32_t NextDisk, std::string& FName)>;
    using TStartUnzipInfo =
        std::function<void(framework::TObject* Sender, int32_t NumFiles, int64_t TotalBytes, bool& StopNow)>;
    using TStartUnZipEvent =
        std::function<void(framework::TObject* Sender, int32_t FileIndex, std::string& FName, bool& Skip)>;
    using TEndUnZipEvent =
        std::function<void(framework::TObject* Sender, int32_t FileIndex, const std::string& FName)>;
    using TPercentDone = std::function<void(framework::TObject* Sender, int32_t Percent)>;
    using TPromptForOverwrite = std::function<void(framework::TObject* Sender, bool& OverWriteIt,
                                                   int32_t FileIndex, std::string& FName)>;
    using TSkippingFile = std::function<void(framework::TObject* Sender, TSkipReason Reason,
                                             const std::string& FName, int32_t FileIndex, bool& Retry)>;
    using TBadPassword =
        std::function<void(framework::TObject* Sender, int32_t FileIndex, std::string& NewPassword)>;
    using TBadCRC = std::function<void(framework::TObject* Sender, int32_t CalcCRC, int32_t StoredCRC,
                                       int32_t FileIndex)>;
    using TUnZipComplete = std::function<void(framework::TObject* Sender, int32_t FileCount)>;
    using TDecryptEvent = std::function<void(framework::TObject* Sender, uint8_t* Buffer, int32_t Length,
                                             const std::string& Password)>;

    explicit TZipReader(framework::TComponent* AOwner);
    ~TZipReader() override;

    void Assign(framework::TPersistent* Source) override;
    void Loaded() override;

    // Published settings.
    int32_t ThisVersion() const { return FThisVersion; }
    void SetThisVersion(int32_t) { FThisVersion = 223; }
    const std::string& ZipName() const { return FZipName; }
    virtual void SetZipName(const std::string& Value);
    const std::string& DestDir() const { return FDestDir; }
    void SetDestDir(const std::string& Value);
    const std::string& RootDir() const { return FRootDir; }
    void SetRootDir(const std::string& Value);
    framework::TStringList* FilesList() const { return FFilesList.get(); }
    void SetFilesList(framework::TStrings* Value);
    TZipSortMode SortMode = ByNone;
    bool RecreateDirs = false;
    TUZOverwriteMode OverwriteMode = Prompt;
    bool DoAll = false;
    TIncompleteZipMode IncompleteZipMode = izAssumeMulti;
    bool KeepZipOpen = false;
    bool DoProcessMessages = true;
    bool RetainAttributes = true;
    bool ReplaceReadOnly = false;
    bool FlushFilesOnClose = false;
    bool OEMConvert = true;
    std::string Password;

    TStartUnzipInfo OnStartUnZipInfo;
    TPercentDone OnFilePercentDone;
    TPercentDone OnTotalPercentDone;
    TStartUnZipEvent OnStartUnZip;
    TEndUnZipEvent OnEndUnZip;
    TPromptForOverwrite OnPromptForOverwrite;
    TSkippingFile OnSkippingFile;
    TBadPassword OnBadPassword;
    TBadCRC OnBadCRC;
    TUnZipComplete OnUnZipComplete;
    TDecryptEvent OnDecrypt;
    TIncompleteZip OnInCompleteZip;
    TGetNextDisk OnGetNextDisk;

    void ReadZip();
    int Count() const;
    std::string GetFilename(int Index) const;
    std::string GetFullName(int Index) const;
    // The entry's name as stored: folders and name with the archive's own separators.
    std::string GetStoredName(int Index) const;
    framework::TDateTime GetDateTime(int Index) const;
    int64_t GetUnCompressedSize(int Index) const;
    int32_t GetExternalFileAttributes(int Index) const;
    std::string GetFileComment(int Index);
    std::string GetZipComment();
    // The entry behind an index of the current view (for callers that need more fields).
    const TZipHeaderInfo& Entry(int Index) const;
    const TEndCentral& EndCentral() const { return *FEndCentral; }
    void ClearZip();
    void SortEntries(TZipSortMode Mode);
    int32_t GetMultiMode() const { return FMultiMode; }
    void SetMultiMode(int32_t Value) { FMultiMode = Value; }
    bool GetCheckDiskLabels() const { return FCheckDiskLabels; }
    void SetCheckDiskLabels(bool Value) { FCheckDiskLabels = Value; }
    void DefaultGetNextDisk(framework::TObject* Sender, int32_t NextDisk, std::string& FName);

    // Extracts the entries FilesList names (or all with DoAll) into DestDir; returns how many.
    int32_t UnZip();
    // Decodes the entry at Index of the current view into Dest, nothing to disk: true when its CRC
    // holds over what it was decoded to (less than it declares, too, as an extraction takes it).
    // An entry that declares more than Limit bytes is refused
    // before any is read, and no more than the size it declares is ever written to Dest. A folder
    // entry, a damaged one, one of a method without a decoder, one whose password is not known,
    // one without its local header and one whose data runs past the end of the archive are
    // refused too (false). The archive's other errors (data ending early inside what it declares)
    // are raised.
    bool ExtractToStream(int Index, framework::TStream* Dest, int64_t Limit);

    void OpenZipFile();
    void CloseZipFile();

    // The archive has no end record of its own and its ".zfc" directory file was refused (no end
    // record, a Zip64 end record that cannot be, a record the archive does not bear out, a date a
    // local header gives otherwise, or a local header past the last member the copy names): the
    // entries are those the search for local headers found, and the archive is damaged.
    bool DirectoryFileRefused() const { return FDirectoryFileRefused; }

private:
    friend class TZipExtraction;

    TZipHeaderInfo* ViewEntry(int Index) const;
    uint64_t ArchiveDateTime() const;
    bool ReadEndCentral(framework::TStream* stream);
    bool EndRecordUsable() const;
    // Takes the Zip64 end record that saturated end record fields defer to; the text of the error
    // when the archive cannot be read so (nothing is changed then), else null.
    const char* ReadZip64End();
    void ReadCentralDirectory();
    bool ScanLocalHeaders();
    // Where the first local header signature at or after From lies, -1 when none does.
    int64_t FindLocalSignature(TS_BufferStream* s, int64_t From);
    // Whether the archive bears out every record read from the directory file: a local header
    // where each says, under the same name and method, with the same CRC and sizes where the
    // local header holds them and the same date and time; and no local header behind the data of
    // the last member the copy names. The archive is read once, in the order of the offsets.
    // Else the copy is another archive's or another version's.
    bool DirectoryFileBorneOut();
    // Gives up the directory file, with everything its end record gave, as refused.
    void LeaveDirectoryFile();
    // After the directory file was refused: the archive is searched for its local headers (or,
    // holding none, read as IncompleteZipMode says).
    void SearchWithoutDirectoryFile();
    // Reads an archive whose directory cannot be had, as IncompleteZipMode says.
    void ReadWithoutDirectory();
    bool RecoverFromDataDescriptor(TZipHeaderInfo& entry, int64_t dataAt, int64_t& next);
    bool ReadCentralHeader(TZipHeaderInfo& entry, bool withNextDisk);
    bool ReadLocalHeader(TZipHeaderInfo& entry);
    // Reads a header's name and gives its bytes as stored.
    // A name in well-formed UTF-8 is read as such when sniffUtf8 is set.
    std::string ReadHeaderName(TZipHeaderInfo& entry, int length, bool convertOem, bool utf8, bool sniffUtf8);
    void SetHeaderName(TZipHeaderInfo& entry, std::string name, bool converted);
    // The name of a Unicode path field among the extraLength bytes after the name, when it holds one
    // for the stored name; the stream stays where it was.
    // Gives the extra field's bytes.
    std::string ReadUnicodeName(TZipHeaderInfo& entry, const std::string& stored, uint16_t extraLength);
    // An entry's comment: that of its Unicode comment field, else the stored one.
    static std::string EntryComment(const TZipHeaderInfo& Entry, const std::string& Extra,
                                    const std::string& Stored);
    // The archive comment as read from its stored bytes.
    std::string ArchiveComment(const std::string& Stored) const;
    // Takes the wanted figures from a Zip64 extra field; false when the field is too short for
    // them or holds one no file can have.
    static bool TakeZip64Extra(TZipHeaderInfo& entry, const std::string& extra, bool wantUnpacked,
                               bool wantPacked, bool wantOffset);
    void AskForDisk(int32_t N);
    void CloseArchive();
    void FreeLists();
    void RebuildView();
    framework::TStream* Archive() const { return FArchive.get(); }

    int32_t FThisVersion = 223;
    std::string FZipName;
    std::string FDestDir;
    std::string FRootDir;
    std::unique_ptr<framework::TStringList> FFilesList;
    std::unique_ptr<TSortedZip> FDirectory;
    std::unique_ptr<TSortedZip> FSeparateView;
    TSortedZip* FView = nullptr;
    std::unique_ptr<TEndCentral> FEndCentral;
    std::unique_ptr<TLFNFileStream> FArchive;
    std::unique_ptr<TLFNFileStream> FDirectoryFile;  // the ".zfc" copy of the directory, while read
    uint64_t FReadDateTime = 0;
    std::unique_ptr<TZipHeaderInfo> FWorkEntry;
    int32_t FCurrentDisk = 0;
    int32_t FMultiMode = 0;
    bool FCheckDiskLabels = true;
    bool FScanMode = false;
    bool FDirectoryFileMode = false;
    bool FDirectoryFileRefused = false;
    // The records read from the directory file, as it stores them, for the check against the
    // archive: the entry, the fixed part of its record and its name's bytes.
    struct TCopyRecord {
        TZipHeaderInfo* Entry;
        uint8_t Fixed[kCentralHeaderSize];
        std::string Name;
    };
    std::vector<TCopyRecord> FCopyRecords;
    // The last central header read, as stored.
    uint8_t FLastFixed[kCentralHeaderSize] = {};
    std::string FLastName;
    // How far the central directory lies behind where the end record places it (a self-extractor
    // whose offsets count from the start of its ZIP data, not of the file); 0 when it does not.
    uint64_t FOffsetShift = 0;
    // Where the Zip64 end record lies, when the end record deferred to one.
    std::optional<uint64_t> FDirectoryEnd;
    static constexpr int32_t kFileBufferSize = 8192;
    static constexpr int32_t kDirectoryFileBufferSize = 1 << 16;

public:
    // The search for local headers in a damaged archive reads it in blocks of this size.
    static constexpr size_t kLocalScanBlock = size_t(1) << 20;
};

}  // namespace codecs
