#pragma once
// Acting on the file the user agreed to: the look that tells it is still that very file, the
// guarded delete and replace that take it and no other whatever is put under its name meanwhile
// (through a private name in its folder), and the notes of those private names, with the settling of
// what a process cut short left under them. It stands on Files.h, which does not include it.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

namespace platform {

// ---- Acting on the file that was agreed to ----
// The same file, unchanged: device, file number, size and change time all as they were (a file
// saved anew under the name, or written in place, is another).
bool SameFileUnchanged(const TFileIdentity& now, const TFileIdentity& agreed);

enum class TGuardedResult {
    Done,
    Changed,  // the name no longer holds the agreed file: nothing was replaced or deleted
    Failed,   // the operation itself failed (the last error tells why); nothing was changed
};
// Deletes the file a name holds only while it is the agreed file (SameFileUnchanged), marked
// read-only or not; a link is deleted itself. The entry is first moved to a private name in its
// folder and looked at there: a file put under the name at any moment before is never deleted,
// and one found under the private name that is not the agreed file is put back under its name.
// The Delete fault is asked between the first look and the move, then StillWanted (when given):
// false leaves the file as it is (Changed), so that what the caller's delete rests on is looked at
// the last moment before the file is touched. The Rename fault is asked with each private name's
// native path before the move to it, the Delete fault with it before the file is deleted there.
// When every private name tried is taken, the delete fails with ERROR_ALREADY_EXISTS and
// PrivateNamesTaken lists them.
// StillWanted is asked once more when the file lies under its private name, before it is deleted
// there: false (or the file there changed meanwhile) puts it back under its own name (Changed).
// That last look is made where the file is no longer under its own name: a kept copy that was this
// very file seen through another mount (which may give it another device and file number) is gone
// from its name then, and a look at it by its own path says so.
// Kept (when given): the copy on another disk the delete rests on, noted with the private name so
// that a delete cut short is finished only while that copy is still whole (SettleLeftFiles).
struct TKeptCopyNote;
TGuardedResult DeleteFileIfSame(std::string_view fileName, const TFileIdentity& agreed,
                                const std::function<bool()>& stillWanted = {},
                                const TKeptCopyNote* kept = nullptr);
// The private names a guarded delete of this thread found all taken, when that was why it failed
// last (empty otherwise), in the order tried.
std::vector<std::string> PrivateNamesTaken();
// Renames a file over a name only while that name holds the agreed file, marked read-only or not:
// the two are exchanged in one step, the file taken out is looked at and, when it is not the
// agreed one, the exchange is undone, so that the new file stays under existingName. Where the
// file system cannot exchange names, the look comes just before the rename. The Rename fault is
// asked between the first look and the exchange, the Delete fault (with existingName) before the
// file taken out is deleted. A file open anywhere is not replaced.
TGuardedResult ReplaceFileIfSame(std::string_view existingName, std::string_view newName,
                                 const TFileIdentity& agreed);

// ---- The copy a delete rests on ----
// A copy of the file on another disk, kept while this one is deleted: its disk as catalogued and
// the copy as it was compared.
struct TKeptCopyNote {
    std::string Volume;     // the catalog's name of its disk, for messages
    std::string Label;      // the disk's label as catalogued
    uint32_t Serial = 0;    // its serial number as catalogued (0: none)
    char Drive = 0;         // the drive it was catalogued from (0: not known)
    std::string Path;       // on its disk from the root folder, Windows form ("\DOCS\A.TXT")
    int64_t Size = 0;       // as compared
    FILETIME LastWrite{};   // as compared
    bool SameDisk = false;  // it lies on the disk of the file deleted, in another folder
    std::string Catalog;    // the catalog whose volume lists it (empty: not noted)
};
// The drive of the drive map that shows a catalogued disk now: the disk of its serial number
// (under whatever label it carries now), one catalogued without a serial number by its label, and
// one catalogued with neither in its own drive when the disk there has neither. The catalogued
// drive is looked at first. A drive Pass answers true for is passed over (PassedOne then tells
// that one showed the disk); 0 when no other drive shows it. Failing (when given) is then told of
// a drive that fails to answer (DriveFailure), the catalogued one first: it may hold the disk.
struct TFailingDrive {
    char Drive = 0;      // 0: every drive answered
    uint32_t Error = 0;  // why it fails
};
char DriveShowingDisk(const std::string& label, uint32_t serial, char catalogued,
                      const std::function<bool(char drive)>& pass = {}, bool* passedOne = nullptr,
                      TFailingDrive* failing = nullptr);
// Why a drive of the drive map fails to answer (an I/O error, a file system driver that died, no
// permission to read its folder); 0 when it answers or shows no disk at all (its folder is not
// there): a drive that fails is never a drive whose disk is out.
uint32_t DriveFailure(char drive);
// Whether a file's name is in its folder as a listing read now shows it (a look the caches of the
// file's own name never answer for); false with the last error set when the folder cannot be
// read, Listed false when it reads and the name is not in it.
bool NameInItsFolderNow(std::string_view path, bool& listed);
// Where a file is not found: "Is Missing" when its folder can be read and the name is not in it,
// else "Cannot Be Compared With This File" with the system's reason.
std::string MissingOrUnreadable(std::string_view path, uint32_t error);
// Whether a kept copy is whole now, looked at as the erase looks at it: on the disk that shows it
// in a drive other than Passed (the drive of the file deleted, unless the copy lies on that very
// disk) and not the file LeftNative itself, with
// its size and date as compared and the bytes of the file LeftNative. A disk no drive shows is
// taken on the catalog's word, unless a drive fails to answer ("Cannot Be Compared With This
// File", the system's reason named). Why: what is wrong with it otherwise ("Is Missing"), Shown:
// the path it was looked for at. A copy is whole only where a listing of its folder read now has
// its name (no cache of the name answers for it). ListedNowhere (when given) is set only where the
// copy is known to be gone: the folder it was looked for in, on the drive that shows its disk, was
// read now and its name is not in it (never for a drive or folder that fails to answer, nor for a
// disk seen only where the file itself lies).
bool KeptCopyWhole(const TKeptCopyNote& kept, const std::string& leftNative, char passed, std::string& why,
                   std::string& shown, bool* listedNowhere = nullptr);

// ---- Files left under a private name ----
// A guarded delete moves its file to a private name before it deletes it, and a guarded replace
// exchanges the new copy (under its temporary name) with the file it replaces before it deletes
// that one: a process ended between the two leaves a whole file under a name the user never
// chose. While a notes folder is set, each private name is noted there (with the file's own name
// and the agreed file) before it is taken, and the note goes once the file under it is deleted or
// back, so that SettleLeftFiles finds what a process cut short left. A guarded operation whose
// note cannot be written fails with the note's error, touching nothing (a notes folder this process
// may not write at all keeps no notes).
// Notes are kept in the folder while one lives (scopes nest; the innermost counts).
class TLeftFileNotes {
public:
    explicit TLeftFileNotes(std::string nativeFolder);
    ~TLeftFileNotes();
    TLeftFileNotes(const TLeftFileNotes&) = delete;
    TLeftFileNotes& operator=(const TLeftFileNotes&) = delete;

private:
    std::string FOuter;
};
// A tool's new copy, made under a temporary name in a folder held open before it takes its own
// name (or is exchanged with the file it replaces): noted from before it is made until it has
// taken its place or is gone, so that a run cut short leaves no copy nobody names.
class TNewCopyNote {
public:
    TNewCopyNote(HANDLE folder, std::string_view forName);
    ~TNewCopyNote();
    TNewCopyNote(const TNewCopyNote&) = delete;
    TNewCopyNote& operator=(const TNewCopyNote&) = delete;
    // Notes the temporary name about to be made; false when a note is kept and cannot be written.
    bool Naming(std::string_view copyName);
    // Notes the copy made under it (read through its handle): once it is made, and again once it
    // is whole (its size, date and a hash of its bytes then tell it on a disk mounted anew).
    void Made(HANDLE copy);
    // The copy has taken its place, is deleted or is told of where it lies: the note goes.
    void Done();

private:
    struct TState;
    TState* FState;
};

enum class TLeftFileFate {
    Erased,     // the agreed file a delete left: the delete is finished
    PutBack,    // back under its own name
    Kept,       // stays under the private name (its own name holds another file, or it is a new copy)
    Removed,    // a tool's new copy that never took its place: the file it was for is as it was
    Postponed,  // nothing settled: no lock could be had beside the notes (Path: their folder)
};
struct TLeftFile {
    TLeftFileFate Fate = TLeftFileFate::Kept;
    bool Replaced = false;  // left by a replace (else by a delete)
    bool Agreed = false;    // it is the file the user agreed to delete or replace
    bool NewCopy = false;   // a tool's new copy, never exchanged with the file it was for
    bool NotAsNoted = false;  // the file under the private name is neither file the note names as
                              // it was noted (a disk mounted anew may number its files anew): it
                              // is left where it lies (Kept), called neither
    std::string KeptCopy;   // the copy the delete rested on, when it is no longer whole: its
                            // volume, path and what is wrong ("The Copy On ... Is Missing")
    bool KeptCopyGone = false;  // that copy is known to be gone (KeptCopyWhole's ListedNowhere)
    TKeptCopyNote Kept;         // that copy as noted, and where it was looked for (KeptShown),
    std::string KeptShown;      // when KeptCopyGone
    std::string Path;       // its own name (Windows form; native when no drive holds it)
    std::string LeftAs;     // the private name it was found under (the same form)
};
// Settles the notes of processes that no longer run, one process at a time (the notes folder
// itself locked, and the lock file beside the notes where it opens; another process settling them
// now leaves them to it; where no lock can be had, nothing is settled and Tell is given one
// Postponed entry): a file a delete left is deleted when it
// is still the agreed file and the copy the delete rested on is still whole, else put back under
// its own name where that is free; the file a replace took out is put back where its own name is
// free, else kept where it lies; a tool's new copy that never took its place is removed (kept
// when changed since). Only the file a note was made for is touched: another under its name is
// left alone and not told of. A file is the one noted by its size, last write time and a hash of
// its first and last blocks, and by its device and file number where the disk keeps those (not
// on FUSE, overlay, network or FAT file systems, which may number a file anew when mounted
// again): one that fails that look is told of as NotAsNoted and left. A note whose disk is not in
// its drive now stays for a later settling. Tell is given what was settled, in note order, with what a
// settling cut short before it was told had settled; the notes folder is given.
void SettleLeftFiles(const std::string& nativeFolder,
                     const std::function<void(const std::vector<TLeftFile>&)>& tell);
// Tests: told (in the settling process) of each left file's native path the moment before a
// settling acts on it; an empty function stops the telling.
void SetSettlingObserver(std::function<void(const std::string& leftNative)> observer);
// The same, what was settled returned (and counted as told).
std::vector<TLeftFile> SettleLeftFiles(const std::string& nativeFolder);

// The guarded delete and replace of names in a folder held open (see OpenFolderHandle).
TGuardedResult DeleteFileInIfSame(HANDLE folder, std::string_view name, const TFileIdentity& agreed);
TGuardedResult ReplaceFileInIfSame(HANDLE folder, std::string_view existingName, std::string_view newName,
                                   const TFileIdentity& agreed);

}  // namespace platform
