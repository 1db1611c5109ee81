#pragma once
// The pieces of the offload tool's copy or move run that need no window: the file copy routine
// (shared with the other tools that copy files), the squelch rules and the memo of filled disks,
// and the choice of a catalogued disk to recommend.

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/Files.h"

namespace catalog {
struct TSquelchSettings;
}
namespace framework {
class TDataSet;
}

namespace tools {

class TDiskFillList;

// ---- Copying one file -----------------------------------------------------------------------------

enum class TFileCopyResult {
    Copied,
    SameFile,  // source and target are one file: nothing is touched
    SourceMissing,
    SourceNameConverted,  // the entry's name was converted when its disk was catalogued
    SourceOpenFailed,
    TargetCreateFailed,
    ReadFailed,
    WriteFailed,
    Cancelled,
    // The target name is taken by a file the copy was not asked to replace (also one the target's
    // disk holds under another spelling of the name, or one changed since the user was asked).
    TargetNameTaken,
    ReplaceFailed,  // the file to replace could not be replaced; it is as it was
    // The file to replace changed after the user agreed (saved anew, written, removed): it is left
    // as it is, and the new copy is kept under its temporary name (TFileCopyJob::KeptAs), or not
    // made at all (KeptAs empty) where the change was seen before the copy began.
    TargetChanged,
    // The note of the new copy could not be written in the program folder: no copy is made, the
    // target is untouched, and it is the program folder's disk that is named.
    NoteFailed,
};

struct TFileCopyHooks {
    // Asked before each block; true stops the copy and deletes the partial target.
    std::function<bool()> Cancelled;
    // The truncated percentage copied, after each block (only for a non-empty source).
    std::function<void(int Percent)> Progress;
};

// Size of the blocks the copy reads and writes.
constexpr uint32_t FileCopyBlockSize = 65536;

// What one copy is asked and what it tells.
struct TFileCopyJob {
    TFileCopyHooks Hooks;
    // The file the target name held when the user agreed to replace it: only that file, still
    // under the name, is replaced. Null: the target name must be free.
    const platform::TFileIdentity* Replacing = nullptr;
    // Out: the file that was read, as it was when opened, with the number of bytes copied as its
    // size (what DeleteCopiedSource checks before a move deletes the source).
    platform::TFileIdentity* Copied = nullptr;
    // Out: the file now under the target name, once copied.
    platform::TFileIdentity Written;
    // Out: the system's error of a failure (0 when none is known).
    uint32_t Error = 0;
    // The target's folder, opened when the run began (platform::OpenFolderHandle): the copy is
    // made, renamed and looked at inside it, whatever its path reaches meanwhile. Without one the
    // copy opens the target's folder for itself.
    platform::HANDLE TargetFolder = platform::INVALID_HANDLE_VALUE;
    // The source's folder held open for the run, likewise: Source is then read from it by its name.
    platform::HANDLE SourceFolder = platform::INVALID_HANDLE_VALUE;
    // Out (TargetChanged): where the new copy was kept.
    std::string KeptAs;
};

// True when two paths name one file (the same file on the same device, whatever the spelling).
bool SameFileOnDisk(const std::string& A, const std::string& B);

// Copies Source to Target in blocks of FileCopyBlockSize bytes. The copy is written beside the
// target under a temporary name ("~KV" and five digits, ".TMP"), given the source's date, time and
// attributes, flushed to its disk, and then renamed to the target name: over the file
// Job.Replacing names in one step while the name still holds it unchanged, else only to a free
// name. Until that rename the target name
// holds what it held; a failed, cancelled or killed copy never leaves a partial file under it (a
// kill may leave the temporary file). Once the rename is done its folder entry is flushed too
// before the copy counts as copied. A target that is the source itself is never opened.
TFileCopyResult CopyFileInBlocks(const std::string& Source, const std::string& Target, TFileCopyJob& Job);
// The same without replacing anything.
TFileCopyResult CopyFileInBlocks(const std::string& Source, const std::string& Target,
                                 const TFileCopyHooks& Hooks = {}, platform::TFileIdentity* Copied = nullptr);

// Deletes a file, clearing its read-only attribute first; when the delete fails the attributes it
// had are put back. A link is deleted itself; the file it points to is not touched.
bool DeleteUserFile(const std::string& Path);

enum class TSourceDeleteResult {
    Deleted,
    Changed,  // the name now reaches another file, or the file changed since it was copied: kept
    Failed,   // the delete itself failed (the error box is the caller's)
};
// Deletes the source of a move only when its name still reaches the very file that was copied,
// unchanged: the same device and file number, size and last write time.
TSourceDeleteResult DeleteCopiedSource(const std::string& Source, const platform::TFileIdentity& Copied);
// The same for a name in a folder held open for the run: the file is deleted in that very folder,
// and only while it is the file copied, also when it is replaced inside the delete itself.
TSourceDeleteResult DeleteCopiedSource(platform::HANDLE Folder, const std::string& Name,
                                       const platform::TFileIdentity& Copied);

// The message for a file that was not replaced because it changed after the user agreed, naming
// it and where the new copy was kept (when one was: KeptAs empty says nothing of a copy).
std::string TargetChangedText(const std::string& Target, const std::string& KeptAs);

// The message for a moved file whose source was kept because it changed during the copy.
std::string SourceChangedText(const std::string& Name);

// The words for a failed copy (empty for Copied and Cancelled), without the file's name.
std::string FileCopyErrorText(TFileCopyResult Result);

// The message for a failed copy: the file concerned (Source for what went wrong reading it, else
// Target), the words for the failure and, in parentheses, the reason the system gave. RootTarget
// adds that the target disk's root folder may be full where a file could not be made there for
// want of room; Replacing tells that the existing file of the target name was left as it was.
std::string FileCopyFailureText(TFileCopyResult Result, const std::string& Source, const std::string& Target,
                                uint32_t Error, bool RootTarget, bool Replacing);

// The true reason for a failed write of Count bytes ending at End to a copy in Folder (a
// Windows-form path): some file-system drivers (FUSE drivers of FAT disks among them) answer
// "access denied" for a write the disk had no room for, or for one past the 4 GiB a FAT file can
// hold. The disk is full when its free space is less than Count; a file of a FAT disk is too large
// past 4 GiB. Any other error stays as it is.
uint32_t CopyWriteError(uint32_t Error, const std::string& Folder, int64_t End, uint32_t Count);

// The reason the system gave for an error, in the form the messages end with: "\r\n\r\n(...)";
// empty for no error.
std::string ReasonText(uint32_t Error);

// ---- Folders held for a run and files as listed -----------------------------------------------------

// A folder opened once when a run starts (platform::OpenFolderHandle) and closed with its holder.
class THeldFolder {
public:
    THeldFolder() = default;
    ~THeldFolder() { Close(); }
    THeldFolder(const THeldFolder&) = delete;
    THeldFolder& operator=(const THeldFolder&) = delete;
    // False (the last error set) when the path reaches no folder.
    bool Open(const std::string& Path);
    void Close();
    bool IsOpen() const { return FHandle != platform::INVALID_HANDLE_VALUE; }
    platform::HANDLE Handle() const { return FHandle; }
    // Where it really lies, final backslash included (see platform::FolderPathOfHandle).
    std::string Path() const { return platform::FolderPathOfHandle(FHandle); }
    // Whether it is the folder of an identity taken earlier (the same device and file number).
    bool Is(const platform::TFileIdentity& Folder) const;

private:
    platform::HANDLE FHandle = platform::INVALID_HANDLE_VALUE;
};

enum class TListedFileState { AsListed, Missing, SizeChanged, DateChanged, ChangedSince };
// What a listed file of an open folder is now, against the size and the packed local date and
// time it was listed with and the moment its list was read: a file of another size or date, or one
// whose change time lies after that moment (written since, its size kept and its date put back),
// is not the file listed. Now receives the file as it is.
TListedFileState CheckListedFile(platform::HANDLE Folder, const std::string& Name, int64_t ListedSize,
                                 uint32_t ListedDosDateTime, const platform::FILETIME& ListRead,
                                 platform::TFileIdentity& Now);
// The words for a state other than AsListed and Missing, in the form "Its Size Has Changed".
std::string ListedFileChangeText(TListedFileState State);
// The names a confirmation shows: the first few, one a line, and how many more there are.
std::string NamesForConfirmation(const std::vector<std::string>& Names);

// ---- Where a copy may go ---------------------------------------------------------------------------

// The files one operation of a tool has written, so that it never overwrites one of them.
class TWrittenFiles {
public:
    void Clear() { Files.clear(); }
    void Add(const platform::TFileIdentity& File);
    bool Holds(const platform::TFileIdentity& File) const;

private:
    std::set<std::pair<uint64_t, uint64_t>> Files;
};

enum class TCopyTarget {
    Free,            // no file holds the name
    Exists,          // a file holds it: ask before replacing it
    SameFile,        // the target is the source itself
    WrittenThisRun,  // the file there was copied by this operation: never replaced
    CaseTwin,        // the disk holds the name under another spelling and cannot tell them apart
};
struct TCopyTargetCheck {
    TCopyTarget State = TCopyTarget::Free;
    platform::TFileIdentity Existing;  // the file that holds the name (Exists, WrittenThisRun)
    std::string Twin;                  // the other spelling (CaseTwin)
};
// What the target name of a copy holds, for the name exactly as given.
TCopyTargetCheck CheckCopyTarget(const std::string& Source, const std::string& Target,
                                 const TWrittenFiles& Written);
// The same for a name in the target's folder held open for the run.
TCopyTargetCheck CheckCopyTarget(const std::string& Source, platform::HANDLE Folder, const std::string& Name,
                                 const TWrittenFiles& Written);
// The message for a target that is not copied to (SameFile, WrittenThisRun, CaseTwin); Shown is
// how the file is named in it.
std::string CopyTargetText(const TCopyTargetCheck& Check, const std::string& Shown);
// Whether a copy goes to its target. A target that is never copied to is said in an error box
// (the source itself under Name, any other by TargetPath) and refused; a file already there is
// replaced only after Yes (or an earlier Yes To All, and never after No To All), and Replacing
// then names it. Closing the question keeps the file.
bool CopyTargetAccepted(const TCopyTargetCheck& Check, const std::string& Name, const std::string& TargetPath,
                        bool& NoToAll, bool& YesToAll, const platform::TFileIdentity*& Replacing);

// ---- The target disk ------------------------------------------------------------------------------

// True when a drive's root holds nothing but (perhaps) the volume label.
bool TargetRootEmpty(char Drive);

// The first entry of a folder's tree (the folder itself included) that is one of the given files
// or folders, by device and file number, as a Windows-form path; empty when there is none. Folders
// reached through links are not entered.
std::string TreeEntryOf(const std::string& Folder, const std::vector<platform::TFileIdentity>& Wanted);
// The message for a target disk whose erase was refused because its tree holds Found, one of the
// files being offloaded or their folder.
std::string TargetHoldsSourceText(const std::string& Found, bool IsFolder);

// Deletes everything below a folder (read-only and hidden entries too; volume-label entries are
// left), then the folder itself when Remove is set. False when anything could not be deleted.
bool EraseTargetTree(const std::string& Folder, bool Remove);
// Counts what EraseTargetTree would delete below a folder: its files and its folders.
void CountTargetTree(const std::string& Folder, int64_t& Files, int64_t& Folders);

// ---- Squelching and the memo of filled disks ------------------------------------------------------

struct TFilledDiskRec {
    std::string VolumeLabel;  // at most 32 characters
    int64_t FreeBytes = 0;
};

class TDiskFillSquelch {
public:
    static constexpr size_t MaxRetryLabels = 5000;
    static constexpr int32_t MaxFilledDisks = 1000;

    // Labels squelched with "Squelch && Retry" (each cut to 32 characters).
    std::vector<std::string> RetrySquelchList;
    // Ring of filled disks: FilledCount used entries, LastFilled the position (1..1000) written last.
    std::array<TFilledDiskRec, MaxFilledDisks> Filled{};
    int32_t FilledCount = 0;
    int32_t LastFilled = 0;

    void Clear();
    // False when the list is full (nothing added).
    bool AddRetryLabel(const std::string& Label);

    // Squelched by the retry list, or (unless IgnoreSquelched) by a label pattern of Settings, a
    // disk made by text import ("*") or a flagged drive letter.
    bool IsDiskSquelched(const std::string& Label, const std::string& CatalogedFrom,
                         const catalog::TSquelchSettings& Settings, bool IgnoreSquelched) const;
    // The free bytes of a disk that can take one of the tagged files, else -1.
    int64_t RecommendedFree(const std::string& Label, const std::string& CatalogedFrom,
                            const std::string& FreeText, const catalog::TSquelchSettings& Settings,
                            bool IgnoreSquelched, const TDiskFillList& List) const;
    // Records the free space of a disk just filled (replacing its earlier entry).
    void RememberDiskFree(const std::string& Label, int64_t FreeBytes);
    // The entry of a label, or null.
    const TFilledDiskRec* FindFilled(const std::string& Label) const;
};

struct TDiskRecommendation {
    bool Found = false;
    std::string VolumeLabel;
    char Drive = 0;  // first character of the disk's "catalogued from" text (0 when none)
    int64_t FreeBytes = 0;
    uint32_t Serial = 0;  // the serial number catalogued for the disk (0 when none)
};

// Walks the volume table (open, index "ByFreeSpace": most free space first) and returns the first
// disk that RecommendedFree accepts. Step runs at each record.
TDiskRecommendation FindRecommendedDisk(framework::TDataSet& Summary, const TDiskFillSquelch& Squelch,
                                        const catalog::TSquelchSettings& Settings, bool IgnoreSquelched,
                                        const TDiskFillList& List, const std::function<void()>& Step = {});

}  // namespace tools
