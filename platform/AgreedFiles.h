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
TGuardedResult DeleteFileIfSame(std::string_view fileName, const TFileIdentity& agreed,
                                const std::function<bool()>& stillWanted = {});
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
enum class TLeftFileFate {
    Erased,   // the agreed file a delete left: the delete is finished
    PutBack,  // back under its own name
    Kept,     // stays under the private name (its own name holds another file, or it is a new copy)
};
struct TLeftFile {
    TLeftFileFate Fate = TLeftFileFate::Kept;
    bool Replaced = false;  // left by a replace (else by a delete)
    bool Agreed = false;    // it is the file the user agreed to delete or replace
    std::string Path;       // its own name (Windows form; native when no drive holds it)
    std::string LeftAs;     // the private name it was found under (the same form)
};
// Settles the notes of processes that no longer run: a file a delete left is deleted when it is the
// agreed file, else put back under its own name where that is free; the file a replace took out
// is put back where its own name is free, else kept where it lies; a new copy never exchanged is
// kept. Nothing else is deleted. What was found, in note order; the notes folder is given.
std::vector<TLeftFile> SettleLeftFiles(const std::string& nativeFolder);

// The guarded delete and replace of names in a folder held open (see OpenFolderHandle).
TGuardedResult DeleteFileInIfSame(HANDLE folder, std::string_view name, const TFileIdentity& agreed);
TGuardedResult ReplaceFileInIfSame(HANDLE folder, std::string_view existingName, std::string_view newName,
                                   const TFileIdentity& agreed);

}  // namespace platform
