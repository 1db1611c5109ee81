#include "tools/offload/DiskFillTransfer.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "catalog/FormParts.h"
#include "catalog/Globals.h"
#include "cataloging/dialogs/FileNotFoundForm.h"
#include "framework/core/Exception.h"
#include "framework/core/Masks.h"
#include "framework/core/SysUtils.h"
#include "framework/data/DataSet.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Dialogs.h"
#include "platform/AgreedFiles.h"
#include "platform/Beep.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Volume.h"
#include "tools/offload/DiskFillList.h"

namespace tools {

namespace {

constexpr size_t kFilledLabelLength = 32;

// A folder held open for one copy, when the caller holds none for its run.
struct TOwnedFolder {
    platform::HANDLE Handle = platform::INVALID_HANDLE_VALUE;
    ~TOwnedFolder() {
        if (Handle != platform::INVALID_HANDLE_VALUE) platform::CloseHandle(Handle);
    }
};

// Closes the two files of a copy, deleting the partial copy when asked.
struct TCopyHandles {
    platform::HANDLE Source = platform::INVALID_HANDLE_VALUE;
    platform::HANDLE Target = platform::INVALID_HANDLE_VALUE;
    platform::HANDLE Folder = platform::INVALID_HANDLE_VALUE;
    std::string TargetName;  // the copy's temporary name in Folder
    void Close(bool DeleteTarget) {
        if (Source != platform::INVALID_HANDLE_VALUE) platform::CloseHandle(Source);
        if (Target != platform::INVALID_HANDLE_VALUE) platform::CloseHandle(Target);
        Source = Target = platform::INVALID_HANDLE_VALUE;
        if (DeleteTarget && !TargetName.empty()) {
            platform::SetFileAttributesIn(Folder, TargetName, 0);
            platform::DeleteFileIn(Folder, TargetName);
            TargetName.clear();
        }
    }
    ~TCopyHandles() { Close(false); }
};

// The folder part of a Windows-form path, with its backslash.
std::string FolderOf(const std::string& Path) {
    const size_t Slash = Path.rfind('\\');
    return Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
}

std::string NameOf(const std::string& Path) {
    const size_t Slash = Path.rfind('\\');
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// Creates the file a copy is written to in the target's folder, under the first free temporary name
// (each noted before it is tried, and the copy once made).
// NoteFailed tells a failure of the note from one of the target's folder.
platform::HANDLE CreateCopyFile(platform::HANDLE Folder, std::string& Name, platform::TNewCopyNote& Note,
                                bool& NoteFailed) {
    NoteFailed = false;
    for (int N = 1; N <= 999; ++N) {
        char Buffer[16];
        std::snprintf(Buffer, sizeof Buffer, "~KV%05d.TMP", N);
        Name = Buffer;
        if (!Note.Naming(Name)) {
            NoteFailed = true;
            return platform::INVALID_HANDLE_VALUE;
        }
        const platform::HANDLE H =
            platform::CreateFileIn(Folder, Name, platform::GENERIC_WRITE, 0, platform::CREATE_NEW, 0);
        if (H != platform::INVALID_HANDLE_VALUE) {
            Note.Made(H);
            return H;
        }
        const uint32_t Error = platform::GetLastError();
        if (Error != platform::ERROR_FILE_EXISTS && Error != platform::ERROR_ALREADY_EXISTS) return H;
    }
    platform::SetLastError(platform::ERROR_FILE_EXISTS);
    return platform::INVALID_HANDLE_VALUE;
}

// The last error, or Otherwise when the failing call set none.
uint32_t LastErrorOr(uint32_t Otherwise) {
    const uint32_t Error = platform::GetLastError();
    return Error != 0 ? Error : Otherwise;
}

bool NoRoom(uint32_t Error) {
    return Error == 0 || Error == platform::ERROR_DISK_FULL;
}

}  // namespace

bool SameFileOnDisk(const std::string& A, const std::string& B) {
    std::string NativeA, NativeB;
    if (!platform::ResolveExistingPath(A, NativeA) || !platform::ResolveExistingPath(B, NativeB))
        return false;
    std::error_code Error;
    const bool Same = std::filesystem::equivalent(NativeA, NativeB, Error);
    return !Error && Same;
}

TFileCopyResult CopyFileInBlocks(const std::string& Source, const std::string& Target,
                                 const TFileCopyHooks& Hooks, platform::TFileIdentity* Copied) {
    TFileCopyJob Job;
    Job.Hooks = Hooks;
    Job.Copied = Copied;
    return CopyFileInBlocks(Source, Target, Job);
}

TFileCopyResult CopyFileInBlocks(const std::string& Source, const std::string& Target, TFileCopyJob& Job) {
    Job.Error = 0;
    Job.KeptAs.clear();
    auto Fail = [&Job](TFileCopyResult Result, uint32_t Error) {
        Job.Error = Error;
        return Result;
    };
    const bool SourceInFolder = Job.SourceFolder != platform::INVALID_HANDLE_VALUE;
    uint32_t Attr = SourceInFolder ? platform::GetFileAttributesIn(Job.SourceFolder, NameOf(Source))
                                   : platform::GetFileAttributes(Source);
    if (Attr == platform::INVALID_FILE_ATTRIBUTES)
        return Fail(cataloging::NameWasConverted(Source) ? TFileCopyResult::SourceNameConverted
                                                         : TFileCopyResult::SourceMissing,
                    LastErrorOr(platform::ERROR_FILE_NOT_FOUND));
    // Everything of the target is done inside its folder as it was opened, whatever its path
    // reaches meanwhile: the run's folder, else one opened for this copy.
    TOwnedFolder Owned;
    platform::HANDLE Folder = Job.TargetFolder;
    if (Folder == platform::INVALID_HANDLE_VALUE) {
        Owned.Handle = platform::OpenFolderHandle(FolderOf(Target));
        if (Owned.Handle == platform::INVALID_HANDLE_VALUE)
            return Fail(TFileCopyResult::TargetCreateFailed, LastErrorOr(platform::ERROR_PATH_NOT_FOUND));
        Folder = Owned.Handle;
    }
    const std::string Name = NameOf(Target);
    // The target name holds what the caller expects: nothing, or the file it may replace.
    platform::TFileIdentity There;
    const bool Held = platform::GetFileIdentityIn(Folder, Name, There);
    platform::TFileIdentity SourceId;
    const bool SourceSeen = SourceInFolder
                                ? platform::GetFileIdentityIn(Job.SourceFolder, NameOf(Source), SourceId)
                                : platform::GetFileIdentity(Source, SourceId);
    if (Held && SourceSeen && SourceId.SameFile(There)) return TFileCopyResult::SameFile;
    if (Held) {
        if (!Job.Replacing) return Fail(TFileCopyResult::TargetNameTaken, platform::ERROR_ALREADY_EXISTS);
        // Saved anew, written or replaced since the user agreed to replace it: it stays as it is,
        // and nothing is copied (KeptAs stays empty).
        if (!platform::SameFileUnchanged(There, *Job.Replacing)) return TFileCopyResult::TargetChanged;
    } else if (!platform::CaseTwinIn(Folder, Name).empty()) {
        return Fail(TFileCopyResult::TargetNameTaken, platform::ERROR_ALREADY_EXISTS);
    }
    const bool Replace = Job.Replacing && Held;

    TCopyHandles Files;
    Files.Folder = Folder;
    constexpr uint32_t Share = platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE;
    Files.Source =
        SourceInFolder
            ? platform::CreateFileIn(Job.SourceFolder, NameOf(Source), platform::GENERIC_READ, Share,
                                     platform::OPEN_EXISTING, 0)
            : platform::CreateFile(Source, platform::GENERIC_READ, Share, platform::OPEN_EXISTING, 0);
    if (Files.Source == platform::INVALID_HANDLE_VALUE)
        return Fail(TFileCopyResult::SourceOpenFailed, LastErrorOr(platform::ERROR_ACCESS_DENIED));
    platform::TFileIdentity Opened;
    if (!platform::GetFileIdentity(Files.Source, Opened))
        return Fail(TFileCopyResult::SourceOpenFailed, LastErrorOr(platform::ERROR_ACCESS_DENIED));
    int64_t Size = 0;
    if (!platform::GetFileSizeEx(Files.Source, Size)) Size = 0;
    std::string CopyName;
    // The new copy is noted until this run has put it in place, deleted it or told where it lies.
    platform::TNewCopyNote CopyNote(Folder, Name);
    bool NoteFailed = false;
    Files.Target = CreateCopyFile(Folder, CopyName, CopyNote, NoteFailed);
    if (Files.Target == platform::INVALID_HANDLE_VALUE) {
        const uint32_t Error = LastErrorOr(platform::ERROR_ACCESS_DENIED);
        Files.Close(false);
        return Fail(NoteFailed ? TFileCopyResult::NoteFailed : TFileCopyResult::TargetCreateFailed, Error);
    }
    Files.TargetName = CopyName;
    // The target's folder may be the source's own seen through another mount (a FUSE
    // pass-through, an overlay), whose file numbers tell nothing: the copy just made then shows in
    // the source's folder under its name, and the file is its own target.
    if (Held) {
        const std::string Seen =
            SourceInFolder ? platform::PathInFolder(Job.SourceFolder, CopyName) : FolderOf(Source) + CopyName;
        bool Listed = false;
        platform::TFileIdentity Made, There;
        if (!Seen.empty() && platform::NameInItsFolderNow(Seen, Listed) && Listed &&
            platform::GetFileIdentity(Files.Target, Made) && platform::GetFileIdentity(Seen, There) &&
            There.Size == Made.Size && Made.Size == 0) {
            Files.Close(true);
            return TFileCopyResult::SameFile;
        }
    }

    std::vector<char> Block(FileCopyBlockSize);
    int64_t CopiedBytes = 0;
    uint32_t Read = 0;
    do {
        if (Job.Hooks.Cancelled && Job.Hooks.Cancelled()) {
            Files.Close(true);
            return TFileCopyResult::Cancelled;
        }
        if (!platform::ReadFile(Files.Source, Block.data(), FileCopyBlockSize, &Read)) {
            const uint32_t Error = LastErrorOr(platform::ERROR_IO_DEVICE);
            Files.Close(true);
            return Fail(TFileCopyResult::ReadFailed, Error);
        }
        uint32_t Written = 0;
        if (Read > 0 &&
            (!platform::WriteFile(Files.Target, Block.data(), Read, &Written) || Written != Read)) {
            // A short write without an error is a full disk.
            const uint32_t Error =
                CopyWriteError(LastErrorOr(platform::ERROR_DISK_FULL), platform::FolderPathOfHandle(Folder),
                               CopiedBytes + Read, Read);
            Files.Close(true);
            return Fail(TFileCopyResult::WriteFailed, Error);
        }
        CopiedBytes += Read;
        if (Size > 0 && Job.Hooks.Progress) Job.Hooks.Progress(static_cast<int>(CopiedBytes * 100 / Size));
    } while (Read == FileCopyBlockSize);

    platform::FILETIME Creation{}, Access{}, Write{};
    if (platform::GetFileTime(Files.Source, &Creation, &Access, &Write))
        platform::SetFileTime(Files.Target, nullptr, nullptr, &Write);
    // The copy is on its disk before its name may reach it: a disk pulled or the power cut after
    // the rename leaves the whole file.
    if (!platform::FlushFileBuffers(Files.Target)) {
        const uint32_t Error = LastErrorOr(platform::ERROR_IO_DEVICE);
        Files.Close(true);
        return Fail(TFileCopyResult::WriteFailed, Error);
    }
    // Noted whole: its size, date and bytes tell it where its disk numbers its files anew when
    // mounted again.
    CopyNote.Made(Files.Target);
    const platform::HANDLE TargetHandle = Files.Target;
    Files.Target = platform::INVALID_HANDLE_VALUE;
    if (!platform::CloseHandle(TargetHandle)) {
        const uint32_t Error = LastErrorOr(platform::ERROR_IO_DEVICE);
        Files.Close(true);
        return Fail(TFileCopyResult::WriteFailed, Error);
    }
    platform::SetFileAttributesIn(Folder, CopyName, Attr & ~platform::FILE_ATTRIBUTE_DIRECTORY);

    if (Replace) {
        // Only the file the user agreed to replace, still under the name as it was then (marked
        // read-only or not); a file saved there since stays, and the new copy with it.
        switch (platform::ReplaceFileInIfSame(Folder, CopyName, Name, *Job.Replacing)) {
            case platform::TGuardedResult::Done:
                break;
            case platform::TGuardedResult::Changed:
                Files.TargetName.clear();
                Files.Close(false);
                Job.KeptAs = platform::PathInFolder(Folder, CopyName);
                return TFileCopyResult::TargetChanged;
            case platform::TGuardedResult::Failed: {
                const uint32_t Error = LastErrorOr(platform::ERROR_ACCESS_DENIED);
                Files.Close(true);
                return Fail(TFileCopyResult::ReplaceFailed, Error);
            }
        }
    } else if (!platform::MoveFileIn(Folder, CopyName, Name)) {
        const uint32_t Error = LastErrorOr(platform::ERROR_ACCESS_DENIED);
        Files.Close(true);
        return Fail(Error == platform::ERROR_ALREADY_EXISTS || Error == platform::ERROR_FILE_EXISTS
                        ? TFileCopyResult::TargetNameTaken
                        : TFileCopyResult::TargetCreateFailed,
                    Error);
    }
    Files.TargetName.clear();
    Files.Close(false);
    // Its name too, before the source's name may go. A new copy whose name cannot be made lasting
    // does not count and goes; a replacing one stays, since the file it replaced is gone.
    if (!platform::FlushFolder(Folder)) {
        const uint32_t Error = LastErrorOr(platform::ERROR_IO_DEVICE);
        if (!Replace) {
            platform::SetFileAttributesIn(Folder, Name, 0);
            platform::DeleteFileIn(Folder, Name);
        }
        return Fail(TFileCopyResult::WriteFailed, Error);
    }
    platform::GetFileIdentityIn(Folder, Name, Job.Written);
    if (Job.Copied) {
        *Job.Copied = Opened;
        Job.Copied->Size = CopiedBytes;
    }
    return TFileCopyResult::Copied;
}

bool DeleteUserFile(const std::string& Path) {
    const uint32_t Attr = platform::GetFileAttributes(Path);
    if (Attr != platform::INVALID_FILE_ATTRIBUTES) platform::SetFileAttributes(Path, 0);
    if (platform::DeleteFile(Path)) return true;
    const uint32_t Error = platform::GetLastError();
    if (Attr != platform::INVALID_FILE_ATTRIBUTES) platform::SetFileAttributes(Path, Attr);
    platform::SetLastError(Error);
    return false;
}

namespace {

TSourceDeleteResult SourceDeleteResult(platform::TGuardedResult Result) {
    switch (Result) {
        case platform::TGuardedResult::Done:
            return TSourceDeleteResult::Deleted;
        case platform::TGuardedResult::Changed:
            return TSourceDeleteResult::Changed;
        case platform::TGuardedResult::Failed:
            break;
    }
    const uint32_t Error = platform::GetLastError();
    if (Error == platform::ERROR_FILE_NOT_FOUND || Error == platform::ERROR_PATH_NOT_FOUND)
        return TSourceDeleteResult::Changed;
    platform::SetLastError(Error);
    return TSourceDeleteResult::Failed;
}

}  // namespace

TSourceDeleteResult DeleteCopiedSource(const std::string& Source, const platform::TFileIdentity& Copied) {
    return SourceDeleteResult(platform::DeleteFileIfSame(Source, Copied));
}

TSourceDeleteResult DeleteCopiedSource(platform::HANDLE Folder, const std::string& Name,
                                       const platform::TFileIdentity& Copied) {
    return SourceDeleteResult(platform::DeleteFileInIfSame(Folder, Name, Copied));
}

std::string TargetChangedText(const std::string& Target, const std::string& KeptAs) {
    return Target + "\r\n\r\n" + FileCopyErrorText(TFileCopyResult::TargetChanged) +
           (KeptAs.empty() ? std::string(".") : ".  The New Copy Was Kept As " + KeptAs + ".");
}

std::string SourceChangedText(const std::string& Name) {
    return Name +
           "\r\n\r\nThe Source File Changed While It Was Being Copied, So It Was Not Erased.  The "
           "Copy On The Target Disk Holds The Version That Was Read.";
}

std::string FileCopyErrorText(TFileCopyResult Result) {
    switch (Result) {
        case TFileCopyResult::SameFile:
            return "The Source And Destination Are The Same File";
        case TFileCopyResult::SourceMissing:
            return "Cannot Find The Source File";
        case TFileCopyResult::SourceNameConverted:
            return cataloging::kConvertedNameText;
        case TFileCopyResult::SourceOpenFailed:
            return "Error Opening Source File For Input";
        case TFileCopyResult::TargetCreateFailed:
            return "Error Opening Destination File For Output.\r\n\r\nThe Target Disk's Root Directory May "
                   "Be Full";
        case TFileCopyResult::ReadFailed:
            return "Error Reading Source File";
        case TFileCopyResult::WriteFailed:
            return "Error Writing To Destination File";
        case TFileCopyResult::TargetNameTaken:
            return "Error Opening Destination File For Output";
        case TFileCopyResult::ReplaceFailed:
            return "Unable To Replace The Existing File With The New Copy";
        case TFileCopyResult::TargetChanged:
            return "This File Was Changed After You Agreed To Replace It, So It Was Not Replaced";
        case TFileCopyResult::NoteFailed:
            return "Korvane Could Not Note The New Copy In Its Program Folder (" + catalog::ProgramFolder +
                   "), So The File Was Not Copied.  The Target Disk Is As It Was";
        case TFileCopyResult::Copied:
        case TFileCopyResult::Cancelled:
            break;
    }
    return {};
}

uint32_t CopyWriteError(uint32_t Error, const std::string& Folder, int64_t End, uint32_t Count) {
    if ((Error != platform::ERROR_ACCESS_DENIED && Error != platform::ERROR_DISK_FULL) || Folder.size() < 3)
        return Error;
    std::string FileSystem;
    if (End > int64_t{0xFFFFFFFF} &&
        platform::GetVolumeInformation(Folder.substr(0, 3), nullptr, nullptr, nullptr, nullptr,
                                       &FileSystem) &&
        FileSystem.rfind("FAT", 0) == 0)
        return platform::ERROR_FILE_TOO_LARGE;
    uint64_t Free = 0;
    if (Error == platform::ERROR_ACCESS_DENIED &&
        platform::GetDiskFreeSpaceEx(Folder, &Free, nullptr, nullptr) && Free < Count)
        return platform::ERROR_DISK_FULL;
    return Error;
}

std::string ReasonText(uint32_t Error) {
    return Error == 0 ? std::string() : "\r\n\r\n(" + platform::SystemErrorText(Error) + ")";
}

std::string FileCopyFailureText(TFileCopyResult Result, const std::string& Source, const std::string& Target,
                                uint32_t Error, bool RootTarget, bool Replacing) {
    if (Result == TFileCopyResult::Copied || Result == TFileCopyResult::Cancelled) return {};
    const bool OfSource =
        Result == TFileCopyResult::SourceMissing || Result == TFileCopyResult::SourceNameConverted ||
        Result == TFileCopyResult::SourceOpenFailed || Result == TFileCopyResult::ReadFailed;
    std::string Words = FileCopyErrorText(Result);
    // A folder that refused the new file for any reason but room is not said to be full.
    if (Result == TFileCopyResult::TargetCreateFailed && !(RootTarget && NoRoom(Error)))
        Words = "Error Opening Destination File For Output";
    std::string Text = (OfSource ? Source : Target) + "\r\n\r\n" + Words;
    if (Result != TFileCopyResult::SourceNameConverted && Result != TFileCopyResult::SameFile)
        Text += ReasonText(Error);
    if (Replacing && !OfSource && Result != TFileCopyResult::SameFile)
        Text += "\r\n\r\nThe Existing File Was Left As It Was.";
    return Text;
}

// ---- Folders held for a run and files as listed ------------------------------------------------------

bool THeldFolder::Open(const std::string& Path) {
    Close();
    FHandle = platform::OpenFolderHandle(Path);
    return IsOpen();
}

void THeldFolder::Close() {
    if (IsOpen()) platform::CloseHandle(FHandle);
    FHandle = platform::INVALID_HANDLE_VALUE;
}

bool THeldFolder::Is(const platform::TFileIdentity& Folder) const {
    platform::TFileIdentity Now;
    return IsOpen() && platform::GetFolderIdentity(FHandle, Now) && Now.SameFile(Folder);
}

TListedFileState CheckListedFile(platform::HANDLE Folder, const std::string& Name, int64_t ListedSize,
                                 uint32_t ListedDosDateTime, const platform::FILETIME& ListRead,
                                 platform::TFileIdentity& Now) {
    if (!platform::GetFileIdentityIn(Folder, Name, Now)) return TListedFileState::Missing;
    if (Now.Size != ListedSize) return TListedFileState::SizeChanged;
    platform::FILETIME Local{};
    uint16_t Date = 0, Time = 0;
    if (platform::FileTimeToLocalFileTime(Now.LastWrite, Local) &&
        platform::FileTimeToDosDateTime(Local, Date, Time) &&
        ((static_cast<uint32_t>(Date) << 16) | Time) != ListedDosDateTime)
        return TListedFileState::DateChanged;
    if (platform::FileTimeToUInt64(Now.Change) > platform::FileTimeToUInt64(ListRead))
        return TListedFileState::ChangedSince;
    return TListedFileState::AsListed;
}

std::string ListedFileChangeText(TListedFileState State) {
    switch (State) {
        case TListedFileState::SizeChanged:
            return "Its Size Has Changed";
        case TListedFileState::DateChanged:
            return "Its Date Or Time Has Changed";
        case TListedFileState::ChangedSince:
            return "It Was Changed (Its Size And Date Are As Listed)";
        default:
            return {};
    }
}

std::string NamesForConfirmation(const std::vector<std::string>& Names) {
    constexpr size_t Shown = 5;
    std::string Text;
    for (size_t I = 0; I < Names.size() && I < Shown; ++I) Text += "\r\n" + Names[I];
    if (Names.size() > Shown) Text += "\r\nAnd " + std::to_string(Names.size() - Shown) + " More";
    return Text;
}

// ---- Where a copy may go ----------------------------------------------------------------------------

void TWrittenFiles::Add(const platform::TFileIdentity& File) {
    Files.emplace(File.Device, File.Inode);
}

bool TWrittenFiles::Holds(const platform::TFileIdentity& File) const {
    return Files.count({File.Device, File.Inode}) != 0;
}

TCopyTargetCheck CheckCopyTarget(const std::string& Source, platform::HANDLE Folder, const std::string& Name,
                                 const TWrittenFiles& Written) {
    TCopyTargetCheck Check;
    if (platform::GetFileIdentityIn(Folder, Name, Check.Existing)) {
        platform::TFileIdentity SourceId;
        if (platform::GetFileIdentity(Source, SourceId) && SourceId.SameFile(Check.Existing))
            Check.State = TCopyTarget::SameFile;
        else
            Check.State = Written.Holds(Check.Existing) ? TCopyTarget::WrittenThisRun : TCopyTarget::Exists;
        return Check;
    }
    Check.Twin = platform::CaseTwinIn(Folder, Name);
    if (!Check.Twin.empty()) Check.State = TCopyTarget::CaseTwin;
    return Check;
}

TCopyTargetCheck CheckCopyTarget(const std::string& Source, const std::string& Target,
                                 const TWrittenFiles& Written) {
    TCopyTargetCheck Check;
    if (platform::GetFileIdentity(Target, Check.Existing)) {
        if (SameFileOnDisk(Source, Target))
            Check.State = TCopyTarget::SameFile;
        else
            Check.State = Written.Holds(Check.Existing) ? TCopyTarget::WrittenThisRun : TCopyTarget::Exists;
        return Check;
    }
    Check.Twin = platform::CaseTwinOf(Target);
    if (!Check.Twin.empty()) Check.State = TCopyTarget::CaseTwin;
    return Check;
}

std::string CopyTargetText(const TCopyTargetCheck& Check, const std::string& Shown) {
    switch (Check.State) {
        case TCopyTarget::SameFile:
            return Shown + "\r\n\r\n" + FileCopyErrorText(TFileCopyResult::SameFile);
        case TCopyTarget::WrittenThisRun:
            return Shown +
                   "\r\n\r\nThis File Was Copied There Earlier In This Operation (From Another File Of The "
                   "Same Name), So It Is Not Overwritten.";
        case TCopyTarget::CaseTwin:
            return Shown + "\r\n\r\nThe Target Disk Already Holds \"" + Check.Twin +
                   "\", Whose Name Differs Only In Letter Case.  That Disk Cannot Tell The Two Names Apart, "
                   "So This File Was Not Copied And \"" +
                   Check.Twin + "\" Was Left As It Was.";
        default:
            return {};
    }
}

bool CopyTargetAccepted(const TCopyTargetCheck& Check, const std::string& Name, const std::string& TargetPath,
                        bool& NoToAll, bool& YesToAll, const platform::TFileIdentity*& Replacing) {
    Replacing = nullptr;
    switch (Check.State) {
        case TCopyTarget::SameFile:
            // Overwriting the source with itself would delete the only copy.
            catalog::ErrorBox(CopyTargetText(Check, Name));
            return false;
        case TCopyTarget::WrittenThisRun:
        case TCopyTarget::CaseTwin:
            catalog::ErrorBox(CopyTargetText(Check, TargetPath));
            return false;
        case TCopyTarget::Exists:
            if (NoToAll) return false;
            if (!YesToAll) {
                platform::MessageBeep(platform::MB_ICONHAND);
                const int Answer = framework::MessageDlg(
                    Name +
                        "\r\n\r\nThis File Already Exists In The Target Folder.  "
                        "Overwrite (Even If Marked As \"Read Only\")?",
                    framework::mtConfirmation,
                    {framework::mbYes, framework::mbNo, framework::mbNoToAll, framework::mbYesToAll}, 0,
                    // The file there goes for good on Yes: a stray Return keeps it.
                    framework::mbNo);
                if (Answer == framework::mrNoToAll) NoToAll = true;
                if (Answer == framework::mrYesToAll) YesToAll = true;
                if (Answer != framework::mrYes && Answer != framework::mrYesToAll) return false;
            }
            // The new copy takes the old one's place only once it is whole on the disk.
            Replacing = &Check.Existing;
            return true;
        case TCopyTarget::Free:
            break;
    }
    return true;
}

// ---- The target disk ------------------------------------------------------------------------------

bool TargetRootEmpty(char Drive) {
    platform::WIN32_FIND_DATA Data;
    const platform::HANDLE Find = platform::FindFirstFile(std::string(1, Drive) + ":\\*.*", Data);
    if (Find == platform::INVALID_HANDLE_VALUE) return true;
    bool Empty = true;
    do {
        if (Data.cFileName == "." || Data.cFileName == ".." ||
            (Data.dwFileAttributes & platform::FILE_ATTRIBUTE_VOLUME))
            continue;
        Empty = false;
        break;
    } while (platform::FindNextFile(Find, Data));
    platform::FindClose(Find);
    return Empty;
}

namespace {

bool IsOneOf(const platform::TFileIdentity& File, const std::vector<platform::TFileIdentity>& Wanted) {
    for (const platform::TFileIdentity& W : Wanted)
        if (W.SameFile(File)) return true;
    return false;
}

}  // namespace

std::string TreeEntryOf(const std::string& Folder, const std::vector<platform::TFileIdentity>& Wanted) {
    const std::string Base = Folder.empty() || Folder.back() != '\\' ? Folder + "\\" : Folder;
    platform::TFileIdentity Self;
    if (platform::GetFileIdentity(Base, Self) && IsOneOf(Self, Wanted)) return Base;
    std::vector<std::pair<std::string, bool>> Entries;  // name, is a folder
    platform::WIN32_FIND_DATA Data;
    const platform::HANDLE Find = platform::FindFirstFile(Base + "*.*", Data);
    if (Find != platform::INVALID_HANDLE_VALUE) {
        do {
            if (Data.cFileName == "." || Data.cFileName == "..") continue;
            Entries.emplace_back(Data.cFileName,
                                 (Data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0);
        } while (platform::FindNextFile(Find, Data));
        platform::FindClose(Find);
    }
    for (const auto& [Name, IsFolder] : Entries) {
        if (IsFolder) {
            const std::string Found = TreeEntryOf(Base + Name, Wanted);
            if (!Found.empty()) return Found;
            continue;
        }
        platform::TFileIdentity File;
        if (platform::GetFileIdentity(Base + Name, File) && IsOneOf(File, Wanted)) return Base + Name;
    }
    return {};
}

std::string TargetHoldsSourceText(const std::string& Found, bool IsFolder) {
    return Found +
           (IsFolder ? "\r\n\r\nThis Folder Of The Target Disk Holds The Files Being Offloaded"
                     : "\r\n\r\nThis File Of The Target Disk Is One Of The Files Being Offloaded") +
           ", So Nothing Was Erased.  Choose Another Target Disk, Or Leave Its Files As They Are.";
}

bool EraseTargetTree(const std::string& Folder, bool Remove) {
    // Names as the folders list them, and no folder reached through a link: a folder of the tree
    // replaced by a link while the erase runs leads nowhere off the disk.
    platform::TExactNames ExactNames;
    const std::string Base = Folder.empty() || Folder.back() != '\\' ? Folder + "\\" : Folder;
    bool Ok = true;
    std::vector<std::pair<std::string, bool>> Entries;  // name, is a folder
    platform::WIN32_FIND_DATA Data;
    const platform::HANDLE Find = platform::FindFirstFile(Base + "*.*", Data);
    if (Find != platform::INVALID_HANDLE_VALUE) {
        do {
            if (Data.cFileName == "." || Data.cFileName == ".." ||
                (Data.dwFileAttributes & platform::FILE_ATTRIBUTE_VOLUME))
                continue;
            Entries.emplace_back(Data.cFileName,
                                 (Data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0);
        } while (platform::FindNextFile(Find, Data));
        platform::FindClose(Find);
    }
    for (const auto& [Name, IsFolder] : Entries) {
        if (IsFolder) {
            Ok = EraseTargetTree(Base + Name, true) && Ok;
            continue;
        }
        platform::SetFileAttributes(Base + Name, 0);
        if (!platform::DeleteFile(Base + Name)) Ok = false;
    }
    if (Remove && !platform::RemoveDirectory(Folder)) Ok = false;
    return Ok;
}

void CountTargetTree(const std::string& Folder, int64_t& Files, int64_t& Folders) {
    // The same walk as the erase: names as the folders list them, no folder entered through a link.
    platform::TExactNames ExactNames;
    const std::string Base = Folder.empty() || Folder.back() != '\\' ? Folder + "\\" : Folder;
    std::vector<std::string> Subfolders;
    platform::WIN32_FIND_DATA Data;
    const platform::HANDLE Find = platform::FindFirstFile(Base + "*.*", Data);
    if (Find == platform::INVALID_HANDLE_VALUE) return;
    do {
        if (Data.cFileName == "." || Data.cFileName == ".." ||
            (Data.dwFileAttributes & platform::FILE_ATTRIBUTE_VOLUME))
            continue;
        if (Data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) {
            ++Folders;
            Subfolders.push_back(Data.cFileName);
        } else {
            ++Files;
        }
    } while (platform::FindNextFile(Find, Data));
    platform::FindClose(Find);
    for (const std::string& Name : Subfolders) CountTargetTree(Base + Name, Files, Folders);
}

// ---- Squelching -----------------------------------------------------------------------------------

void TDiskFillSquelch::Clear() {
    RetrySquelchList.clear();
    Filled.fill({});
    FilledCount = 0;
    LastFilled = 0;
}

bool TDiskFillSquelch::AddRetryLabel(const std::string& Label) {
    if (RetrySquelchList.size() >= MaxRetryLabels) return false;
    RetrySquelchList.push_back(Label.substr(0, kFilledLabelLength));
    return true;
}

bool TDiskFillSquelch::IsDiskSquelched(const std::string& Label, const std::string& CatalogedFrom,
                                       const catalog::TSquelchSettings& Settings,
                                       bool IgnoreSquelched) const {
    for (const std::string& Squelched : RetrySquelchList)
        if (Squelched == Label) return true;
    if (IgnoreSquelched) return false;
    for (const auto& Spec : Settings.VolumeSpecs) {
        const std::string Pattern = framework::Trim(Spec.Text());
        if (Pattern.empty()) continue;
        try {
            if (framework::TMask(Pattern).Matches(Label)) return true;
        } catch (const framework::Exception&) {
            // A malformed pattern squelches nothing.
        }
    }
    if (!framework::Trim(CatalogedFrom).empty()) {
        const char First = CatalogedFrom[0];
        if (First == '*') return true;
        if (First >= 'A' && First <= 'Z' && Settings.DriveFlags[static_cast<size_t>(First - 'A')])
            return true;
    }
    return false;
}

const TFilledDiskRec* TDiskFillSquelch::FindFilled(const std::string& Label) const {
    for (int32_t I = 0; I < FilledCount; ++I)
        if (Filled[static_cast<size_t>(I)].VolumeLabel == Label) return &Filled[static_cast<size_t>(I)];
    return nullptr;
}

int64_t TDiskFillSquelch::RecommendedFree(const std::string& Label, const std::string& CatalogedFrom,
                                          const std::string& FreeText,
                                          const catalog::TSquelchSettings& Settings, bool IgnoreSquelched,
                                          const TDiskFillList& List) const {
    if (IsDiskSquelched(Label, CatalogedFrom, Settings, IgnoreSquelched)) return -1;
    int64_t Free = 0;
    if (!framework::TryStrToInt64(FreeText, Free)) return -1;
    if (const TFilledDiskRec* Rec = FindFilled(Label)) Free = Rec->FreeBytes;
    if (Free <= 0) return -1;
    for (int32_t N = 1; N <= List.Count(); ++N) {
        const TDiskFillFileRec& R = List.Rec(N);
        if (R.Tagged && R.Size <= Free) return Free;
    }
    return -1;
}

void TDiskFillSquelch::RememberDiskFree(const std::string& Label, int64_t FreeBytes) {
    for (int32_t I = 0; I < FilledCount; ++I) {
        if (Filled[static_cast<size_t>(I)].VolumeLabel == Label) {
            Filled[static_cast<size_t>(I)].FreeBytes = FreeBytes;
            return;
        }
    }
    if (FilledCount < MaxFilledDisks) ++FilledCount;
    LastFilled = LastFilled >= MaxFilledDisks ? 1 : LastFilled + 1;
    Filled[static_cast<size_t>(LastFilled - 1)] = {Label.substr(0, kFilledLabelLength), FreeBytes};
}

TDiskRecommendation FindRecommendedDisk(framework::TDataSet& Summary, const TDiskFillSquelch& Squelch,
                                        const catalog::TSquelchSettings& Settings, bool IgnoreSquelched,
                                        const TDiskFillList& List, const std::function<void()>& Step) {
    TDiskRecommendation Result;
    framework::TField* Label = Summary.FieldByName("CatalogVolumeLabel");
    framework::TField* From = Summary.FieldByName("CatalogedFrom");
    framework::TField* Free = Summary.FieldByName("DiskFree");
    framework::TField* Serial = Summary.FindField("SerialNumber");
    // The index runs from the most free space down, so the first acceptable disk is the roomiest.
    for (Summary.First(); !Summary.Eof(); Summary.Next()) {
        if (Step) Step();
        const std::string L = Label->AsString();
        const std::string F = From->AsString();
        const int64_t Bytes =
            Squelch.RecommendedFree(L, F, Free->AsString(), Settings, IgnoreSquelched, List);
        if (Bytes == -1) continue;
        Result.Found = true;
        Result.VolumeLabel = L;
        Result.Drive = F.empty() ? '\0' : F[0];
        Result.FreeBytes = Bytes;
        Result.Serial = Serial ? static_cast<uint32_t>(Serial->AsInteger()) : 0;
        break;
    }
    return Result;
}

}  // namespace tools
