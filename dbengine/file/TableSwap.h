#pragma once
// A swap of a table's files (a rebuilt table moved in, a rename, an index file rebuilt in place)
// is noted beside the table in a small record before its first file moves, and the record goes
// once the swap is done or undone. A process killed part way leaves the record behind: the next
// look at the table finishes the swap or undoes it from what is in the folder, so that the old or
// the new table is whole under its name.
//
// The moves of a swap come in two phases. Those before the commit point (the old files moved
// aside) are undone while none after it (the new files moved in) has happened; once one of those
// has, the rest of them are done. Files listed to go on success are deleted when the swap is
// finished, those listed to go on failure when it is undone. A restore copies a backup over a
// file and is always done: its record stands only while the file is being rebuilt.
//
// Files in memory die with the process: their swaps keep no record.

#include <cstdint>
#include <string>
#include <vector>

namespace dbengine {

struct TTableSwap {
    struct TMove {
        std::string From, To;
    };
    std::vector<TMove> Moves;
    size_t Commit = 0;                     // the first move of the second phase
    std::vector<std::string> GoOnSuccess;  // deleted once the swap is finished
    std::vector<std::string> GoOnFailure;  // deleted once the swap is undone
    std::vector<TMove> Restores;           // From (a backup) copied over To, then From deleted
    // Bytes written over a file's in place, each before the next: a record that stands is whole,
    // so its patches are all there and are always written (again) before anything else is done.
    struct TPatch {
        std::string File;
        int64_t Offset = 0;
        std::vector<uint8_t> Bytes;
    };
    std::vector<TPatch> Patches;
};

// The record's name for a table base name (folder and table name, with or without extension).
std::string TableSwapRecordName(const std::string& base);

// Writes the record (flushed to the disk) under `base`; raises the file layer's error on failure,
// with no record left.
void WriteTableSwap(const std::string& base, const TTableSwap& swap);
// Removes the record; false when it could not be removed (it then stays for the next look).
bool RemoveTableSwap(const std::string& base) noexcept;
// Finishes or undoes a swap a record under `base` tells of, then removes the record. Nothing
// when there is none; a record cut short by a kill is one whose swap had not begun. Raises when
// a file cannot be moved, leaving the record for another try.
void RecoverTableSwap(const std::string& base);

// Writes each patch over its file in order, flushing each file written; raises on failure.
void WriteTablePatches(const std::vector<TTableSwap::TPatch>& patches);

// A flush's note of the patches it is about to write is a record of its own beside the table (a
// swap may be under way at the same time), written, removed and recovered as the swap's is:
// RecoverTableSwap writes the patches of a note left behind before it looks at the swap.
std::string TablePatchNoteName(const std::string& base);
// toDisk: the note reaches the disk before it returns (as the table's own writes do when asked).
void WriteTablePatchNote(const std::string& base, const std::vector<TTableSwap::TPatch>& patches,
                         bool toDisk);
bool RemoveTablePatchNote(const std::string& base) noexcept;

// Moves one file: a rename, or a copy and delete when the rename fails (as between file
// systems); an existing target is replaced. Raises when both fail, with the source in place.
void MoveFileOfTable(const std::string& from, const std::string& to, bool inMemory);

}  // namespace dbengine
