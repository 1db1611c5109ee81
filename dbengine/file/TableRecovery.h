#pragma once
// Playing back a table's journal (see TableJournal.h), and the look at it that every open,
// every change of the table's files and TableExists take first.
//
// A journal is trusted only when it proves itself: every entry's checksums hold, and the files
// beside it are in a state the journal was written for (the sizes and first bytes it noted,
// before or after its own changes; every 512-byte piece of a range to be written in place holds
// the bytes it replaces, by their checksum, or its own). Then it is finished or undone, each
// step at most once more than needed: a recovery notes which way it goes before it moves or
// deletes a file, and every step looks first whether it is done already, so that a recovery
// killed at any point is finished the same way by the next one. A journal that does not prove
// itself is not applied: the engine's error names the table and the journal (8964), and no byte
// of it is written. One whose every change is already in the files, or that was cut short
// before any change began, means nothing.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/file/TableJournal.h"

namespace dbengine {

// How long a step waits for a file that another process has open for a moment.
struct TJournalWait {
    int Retries = 15;
    uint32_t WaitMs = 100;
};

enum class TJournalSettle {
    Clear,  // no journal is left (none was, or this process played it back)
    Left,   // one is left that means nothing (cut short, or applied), on files that can only be read
    Busy,   // another process holds the journal or the table: nothing was touched
};

// Before a table's files are opened, made, moved or deleted. A journal beside them that nobody
// holds is played back by this process, which holds the journal and the table alone while it
// does; one that another holds is left alone (Busy). Raises 8964 naming the table and the
// journal when it does not prove itself, 12035 naming a record left by an older build of the
// engine (which has no checksum to prove itself by: it is left as it is), and 11013 naming the journal when
// it must be applied and the files can only be read. Files in memory and temporary tables have none.
TJournalSettle SettleTableJournal(const std::string& tableBase, const TJournalWait& wait);

// Keeps a journal that fails its checks under another name beside the table, so that the table
// can be repaired as it stands: `<table>.JBK`, or the first free one of `.JB1` to `.JB9` and
// `.J10` to `.J99` when that name is taken. Returns the name; raises 11013 naming the table while
// another process holds the journal, 11013 naming the journal (the file to move away) when no
// name is free, and the file layer's error when the rename fails. Nothing is done (and "" is
// returned) when the journal is gone or proves itself after all.
std::string SetJournalAside(const std::string& tableBase, const TJournalWait& wait);

// While one lives (on this thread), a journal that fails its checks is left as it is and the
// table's files are opened as they stand (for verify, which reports it): SettleTableJournal
// returns Left for it.
class TFailedJournalLeft {
public:
    TFailedJournalLeft();
    ~TFailedJournalLeft();
    TFailedJournalLeft(const TFailedJournalLeft&) = delete;
    TFailedJournalLeft& operator=(const TFailedJournalLeft&) = delete;
};

// While one lives (on this thread), the caller holds the table's files open, as other processes
// may, together with the write ranges of the table's locks, which keep every process from reading
// or writing them: a recovery writes them through a handle that shares them rather than opening
// them alone.
// Only sections of bytes written in place (a commit's, a flush's, an emptying's) are played back
// so; one that moves, copies or deletes files is left as it is (the recovery is busy).
class TJournalFilesLocked {
public:
    TJournalFilesLocked();
    ~TJournalFilesLocked();
    TJournalFilesLocked(const TJournalFilesLocked&) = delete;
    TJournalFilesLocked& operator=(const TJournalFilesLocked&) = delete;
};

// Finishes or undoes what the journal this process holds tells of, the last section first; the
// journal is left holding nothing. False (and the journal as it was) when a file to be written
// in place is open in another process.
bool RecoverJournal(TTableJournal& journal, const TJournalWait& wait);

// Deletes an empty journal (one that an operation killed before it wrote a byte left, or one its
// writer could not delete while another process looked at it). Only while this process holds the
// table's data file open: no operation can begin then, nor write into the journal.
void DropEmptyJournal(const std::string& tableBase);

// Whether the table's data file is there, or will be once a journal left beside it has been
// played back. Changes nothing: it only looks, waiting (as `wait` says) while the journal's
// holder works on a table without its data file.
bool TableDataFilePresent(const std::string& tableBase, const TJournalWait& wait);

// Renames a file of the folder, waiting while another process has it open for a moment; raises
// the file layer's error when it cannot.
void RenameTableFile(const std::string& from, const std::string& to, const TJournalWait& wait);
// Moves one file: a rename, or a copy and delete when the rename fails (as between file
// systems); an existing target is replaced. Raises when both fail, with the source in place.
void MoveFileOfTable(const std::string& from, const std::string& to, bool inMemory);
// Deletes a file when it is there.
void DeleteTableFile(const std::string& name, const TJournalWait& wait);
// Makes `to` a copy of `from` on the disk (flushed).
void CopyTableFile(const std::string& from, const std::string& to);

// The renames of a swap whose moves the journal's last section notes, armed: `aside` (each old
// file from its name to the one it waits under) and then `in` (each new file into its name), full
// names; then the commit is noted. A power cut keeps any of the renames made since the folder
// last reached the disk, in any order. When toDisk, the folder goes there once the old files are
// aside (a new file must never take the name of an old one still there) and once the new ones
// are in (before the commit, after which the old ones may go). Raises the failing step's error;
// undoing what was done is the caller's.
void RenameSwappedFiles(TTableJournal& journal, const std::vector<std::pair<std::string, std::string>>& aside,
                        const std::vector<std::pair<std::string, std::string>>& in, bool toDisk,
                        const TJournalWait& wait);
// After a swap's commit: deletes the old files given up (full names) and, when toDisk and any
// were, puts the folder on the disk before the section that names them may go. False when a
// file could not be deleted or the folder flushed: the section is then the next recovery's.
bool DropSwappedOutFiles(TTableJournal& journal, const std::vector<std::string>& names, bool toDisk,
                         const TJournalWait& wait);

}  // namespace dbengine
