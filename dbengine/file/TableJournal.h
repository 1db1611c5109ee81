#pragma once
// A table's journal: the one record, beside the table's files, of a change to them that a kill
// must not cut in half. A flush of a table held alone notes the bytes it is about to write over
// the files in place; a restructure, a rename, an emptying, a repair and an index rebuild note
// the files they move, copy back, cut or delete. The journal is written, and reaches the disk,
// before the first file changes, and it goes once the change is whole.
//
// The lock. The journal file is open, by its writer alone, from before the journal is written
// until it is removed: no other handle, of this process or another, can open it meanwhile. That
// open is the lock; it goes with the writer (a kill closes its handles) and it stays put while
// the table's own files are moved. A journal is to be played back ("hot") only when it exists
// and can be opened alone: its writer is gone. Only the process that holds it plays it back.
//
// The file. An eight-byte signature and a salt, then entries. Every entry carries its type, its
// place in the sequence, its length and two checksums, one over those (with the salt) and one
// over its bytes (with the salt and its place): a flipped byte anywhere shows, and no entry of
// another journal (a file of the same name written before) can be taken for one of this one.
// A file that ends inside an entry was cut short while that entry was being written: the entries
// before it hold, the cut one does not (its writer waits for each write before acting on it).
// A journal written from the file's start over a spent one (a process's single edits that follow
// each other, see TTableJournal::SpendSection) says so in its signature's last byte: the spent
// one's bytes may lie past its end, and they fail this one's checksums (another salt), so the
// first entry whose checksums fail ends it as the file's end would. In a journal written into an
// empty file such an entry is damage.
//
// Sections. The journal of an operation is a section: a header entry (the kind of operation),
// the states of the files it found, what it will do, and marks of how far it has come. A
// section may follow another in one file (a flush made while a restructure holds its section
// open); each goes when its operation is done, the last first.
//
// Names. Every file is named relative to the table's own folder: a plain name for a file beside
// the table, "..\" steps and folder names for a work file elsewhere on the same drive. Never a
// drive letter, so that a journal is still understood when the drive map has changed.

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/os/OSLayer.h"

namespace dbengine {

// What a section is the journal of.
enum TJournalKind : uint16_t {
    jkFlush = 1,         // bytes written over the table's files in place, and their new sizes
    jkSwap = 2,          // a restructure's new files moved in, the old ones moved aside
    jkRename = 3,        // the table's files moved to another name
    jkEmpty = 4,         // the files cut to their emptied headers
    jkRepair = 5,        // a repair in place, with copies of the files to put back
    jkIndexRebuild = 6,  // indexes rebuilt in place, with a copy of the index file to put back
    jkCreate = 7,        // a new table's files made under names of their own, then moved in
    jkDelete = 8,        // the table's files deleted, its data file first
};

// How far the operation has come, appended as it goes.
enum TJournalMark : uint8_t {
    jmArmed = 1,      // the section is whole: files may change from here on
    jmCommitted = 2,  // the moves are made: a recovery finishes the section rather than undoes it
    jmDone = 3,       // the operation went through: only the files it leaves behind are to go
    jmUndoing = 4,    // a recovery has begun to undo the moves
    jmFinishing = 5,  // a recovery has begun to finish the moves
    jmRestored = 6,   // a recovery has copied the saved files back
};

// One file as the operation found it. Stamp: its first four bytes (every header of the table's
// files starts with the change count its writes raise). Sum: a checksum of its first 4 KiB.
struct TJournalFileState {
    std::string Name;
    bool Present = false;
    int64_t Size = 0;
    uint32_t Stamp = 0;
    uint32_t Sum = 0;
};

// Bytes written over a file in place. The patch proves itself against the bytes it replaces:
// NotedSize is the file's length when it was noted, and BeforeSums holds a checksum of each piece
// of the range below that length as the file held it then (see JournalPieces). A piece at or past
// NotedSize held nothing of the file's and has no checksum.
struct TJournalPatch {
    std::string File;
    int64_t Offset = 0;
    std::vector<uint8_t> Bytes;
    int64_t NotedSize = 0;
    std::vector<uint32_t> BeforeSums;
};

// The pieces a patch is checked by: the range cut at every multiple of JournalPieceBytes of the
// file (a write cut by a power loss may land any of them and not the others), each piece further
// cut at `notedSize`. JournalPieceCount: the pieces below `notedSize`, which carry a checksum.
constexpr int64_t JournalPieceBytes = 512;
size_t JournalPieceCount(int64_t offset, size_t count, int64_t notedSize);
// The checksums of the pieces below `notedSize` of the range at `offset` whose stored bytes (as
// far as they lie below `notedSize`) are `before`.
std::vector<uint32_t> JournalPieceSums(int64_t offset, const uint8_t* before, size_t count,
                                       int64_t notedSize);
// The bytes a patch's entry takes in the journal.
size_t JournalPatchBytes(const std::string& file, int64_t offset, size_t count, int64_t notedSize);
// The checksum of one piece's bytes.
uint32_t JournalPieceSum(const uint8_t* bytes, size_t count);

struct TJournalSize {
    std::string File;
    int64_t Size = 0;
};

// Bytes a commit appended past a file's noted length before its journal was written: the range
// and a checksum of its bytes (JournalAppendSum), not the bytes themselves. They prove that the
// range holds what the commit wrote there; a range the file no longer reaches to was cut back.
struct TJournalAppend {
    std::string File;
    int64_t Offset = 0;
    int64_t Length = 0;
    uint32_t Sum = 0;
};
// The checksum of appended bytes, continued from `sum` (0 starts one): a range's bytes taken
// in parts, in order, give the checksum of the whole.
uint32_t JournalAppendSum(uint32_t sum, const uint8_t* bytes, size_t count);

// A file moved by a rename. The moves after the commit point make the new state (the new files
// moved in, a renamed table's data file), those before it clear the way. Until the commit the
// moves are undone, the last first; from it on they are finished. The commit is a mark, or, in a
// section with a single move after the point, that move itself.
struct TJournalMove {
    std::string From, To;
    bool AfterCommit = false;
};

// A saved copy (From) written back over a file (To), then deleted.
struct TJournalRestore {
    std::string From, To;
};

struct TJournalSection {
    uint16_t Kind = 0;
    // Where the section begins in the file (0 for the first: the file goes with it) and its
    // first entry's place in the sequence.
    size_t Start = 0;
    uint16_t StartSequence = 0;
    std::vector<TJournalFileState> Files;
    std::vector<TJournalPatch> Patches;
    std::vector<TJournalSize> Sizes;
    std::vector<TJournalAppend> Appends;
    std::vector<TJournalMove> Moves;
    std::vector<TJournalRestore> Restores;
    std::vector<std::string> DropOnFailure;  // deleted when the operation is undone
    std::vector<std::string> DropOnSuccess;  // deleted when it went through
    std::vector<uint8_t> Marks;
    bool Has(TJournalMark mark) const;
    const TJournalFileState* StateOf(const std::string& name) const;
};

enum class TJournalState {
    Empty,    // no byte, or not even the signature and salt whole
    Partial,  // cut short inside an entry: the entries before it hold
    Whole,    // ends with an entry
    Damaged,  // a checksum, a sequence number or an entry's layout is wrong
};

struct TJournalImage {
    TJournalState State = TJournalState::Empty;
    std::vector<TJournalSection> Sections;
    size_t ValidLength = 0;  // the bytes up to the end of the last whole entry
    uint32_t Salt = 0;
    uint16_t NextSequence = 0;
    std::string Problem;  // what is wrong with a damaged journal
};

// Reads a journal's bytes. Never raises, and allocates no more than the bytes given.
TJournalImage DecodeJournal(const uint8_t* bytes, size_t size);

constexpr size_t JournalPrefixSize = 12;
// An entry's bytes at most (the whole journal is read into memory before it is decoded).
constexpr uint32_t MaxJournalEntryBytes = 1u << 30;

// The bytes of entries, to be appended to a journal of that salt from that place in the
// sequence on.
class TJournalEncoder {
public:
    TJournalEncoder(uint32_t salt, uint16_t sequence);
    // The signature and salt; `overSpent`: the journal is written over a spent one that the file
    // still holds (see TTableJournal::SpendSection).
    void Prefix(bool overSpent = false);
    void Header(uint16_t kind);
    void State(const TJournalFileState& state);
    // `beforeSums`: JournalPieceSums of the bytes the range held in a file of `notedSize` bytes.
    void Patch(const std::string& file, int64_t offset, const uint8_t* bytes, size_t count, int64_t notedSize,
               const std::vector<uint32_t>& beforeSums);
    // The same entry, the checksums worked out in place from `before`: the bytes the range held
    // (as far as it lay below `notedSize`).
    void PatchOver(const std::string& file, int64_t offset, const uint8_t* bytes, size_t count,
                   int64_t notedSize, const uint8_t* before);
    void Size(const std::string& file, int64_t size);
    void Appended(const std::string& file, int64_t offset, int64_t length, uint32_t sum);
    void Move(const std::string& from, const std::string& to, bool afterCommit);
    void Restore(const std::string& from, const std::string& to);
    void DropOnFailure(const std::string& name);
    void DropOnSuccess(const std::string& name);
    void Mark(TJournalMark mark);
    // Room for `more` bytes of entries past those encoded (see JournalPatchBytes), and some to
    // spare: a buffer used again for a slightly larger section need not grow.
    void Reserve(size_t more);

    std::vector<uint8_t> Bytes;
    uint16_t NextSequence() const { return Sequence; }

private:
    void Entry(uint8_t type, const std::vector<uint8_t>& payload);
    // An entry's header, its length and checksum left open; EndEntry closes it over the payload
    // appended since.
    size_t BeginEntry(uint8_t type);
    void EndEntry(size_t start);
    // A patch entry made whole at once: its fields are in place, `pieces` checksums and `count`
    // bytes are to follow at the pointer returned, and EndPatch(start) closes it over them.
    uint8_t* BeginPatch(size_t& start, const std::string& file, int64_t offset, size_t count,
                        int64_t notedSize, size_t pieces);
    void EndPatch(size_t start);
    uint32_t Salt;
    // The checksum of the salt alone, which every entry's checksums continue (JournalChecksum).
    uint32_t SaltSum;
    uint16_t Sequence;
};

// ---- Names ----

// The journal file of a table: its folder and name (with or without ".DAT") + ".JNL".
std::string TableJournalName(const std::string& tableBase);
// The table base without a trailing ".DAT".
std::string TableStem(const std::string& tableBase);
// The bytes a name of the system's code page takes on the disk: each letter as the platform
// writes it there (a letter above ASCII becomes two or three bytes). A name takes at most
// MaxDiskNameBytes.
size_t DiskNameBytes(const std::string& name);
constexpr size_t MaxDiskNameBytes = 255;
// A work file of the engine beside one of a table's files (or its base name): `name` + `suffix`,
// with the last component shortened, when the bytes it takes on the disk (each letter as the
// platform writes it there) would pass the 255 a name may have, to its first whole letters, "~"
// and a checksum of the whole component (letter case aside) before its extension and the
// suffix. The same name gives the same work name every time. Journals note the name as made.
std::string WorkFileName(const std::string& name, const std::string& suffix);
// The folder part of a Windows-form name, with its trailing backslash ("" for a bare name).
std::string FolderOf(const std::string& name);
// `name` relative to `folder` (both Windows form, the folder with its trailing backslash), or
// "" when it cannot be (another drive, another server).
std::string RelativeName(const std::string& folder, const std::string& name);
// Whether a name is one a journal may hold: relative, no drive, no empty step.
bool IsJournalName(const std::string& name);

// ---- The journal file and its lock ----

class TTableJournal {
public:
    // tableBase: the table's folder and name, with or without ".DAT".
    explicit TTableJournal(const std::string& tableBase);
    // Lets the lock go: the journal is deleted when it holds no section, else left as it stands.
    ~TTableJournal();
    TTableJournal(const TTableJournal&) = delete;
    TTableJournal& operator=(const TTableJournal&) = delete;

    enum class TTake { Taken, Busy, Missing };
    // Opens the journal file alone (made when `create` and missing); Busy while another handle
    // has it open; Missing when it is not there (and not made). Writable unless the file or its
    // medium can only be read.
    TTake TryTake(bool create);
    // TryTake, waiting `retries` times `waitMs` while busy; raises 11013 naming the table then,
    // and 11010 naming it when the journal is missing (not made: its folder is not there).
    void Take(bool create, int retries, uint32_t waitMs);
    bool Held() const { return Handle != OSInvalidHandle && !Aside; }
    // Between the writes of one process that follow each other (its single edits of a shared
    // table), the journal, empty, is set aside rather than let go: its handle stays open without
    // the lock, so that any process may take it meanwhile, and the file stays under its name.
    // The next TryTake takes the lock on that handle again, without a look at the name. False
    // (nothing changed) unless the journal is held, writable and empty.
    bool SetAside() noexcept;
    // Taken up again by the next write of the same process without having been let go or set
    // aside since the last write, which found it under its name: held all along, it can lose the
    // name no more than between two writes of one operation, and the next first write need not look.
    void HeldOn() noexcept { NameSeen = NameHeld; }
    // The bytes the file holds now, by its handle (another process may have written it while it
    // was set aside); -1 when there is no handle or the look fails.
    int64_t StoredSize() const;
    bool Writable() const { return CanWrite; }
    const std::string& FileName() const { return Name; }
    const std::string& Folder() const { return TableFolder; }
    const std::string& Stem() const { return TableStemName; }
    // The table's data file, folder and all, as its errors name the table.
    std::string TableName() const;
    // The name of one of the table's files relative to its folder ("T.DAT"; a work name kept
    // within the disk's name limit, see WorkFileName), and a relative name made full again.
    std::string Own(const char* extension) const;
    std::string Full(const std::string& relative) const;

    // The journal as the file holds it.
    TJournalImage Read();
    // Whether the file holds no section.
    bool Clear() const { return End == 0; }

    // A new section: its entries are buffered until Write.
    void BeginSection(uint16_t kind);
    TJournalEncoder& Add() { return Pending; }
    // Appends the buffered entries, flushed to the disk when toDisk (and the folder too when the
    // write made the file). Raises the file's error;
    // the entries are then dropped (the file may end in a cut one, which means nothing).
    void Write(bool toDisk);
    // A buffer for the entries of the next section, whose memory the caller kept from an earlier
    // journal (TakeBuffer: the largest one written since, emptied), so that a large section does
    // not take fresh memory each time.
    void LendBuffer(std::vector<uint8_t> buffer);
    std::vector<uint8_t> TakeBuffer();
    // Appends one mark at once.
    void Mark(TJournalMark mark, bool toDisk = true);
    // Takes the last section out of the file (cut back to where it began).
    void EndSection();
    // EndSection for a section given up after a failure, which must not raise in its place: a
    // cut that fails as well (a full disk) leaves the section in the file. Never armed, it means
    // nothing to the next take or playback. False when it is left.
    bool DropSection() noexcept;
    // EndSection for the one section of a journal held between single edits that follow each
    // other: the file is not cut but left to the next journal, which is written over it from its
    // start. Spent, the section stays whole in the file until then; played back after a kill it
    // finds every byte in place and changes nothing. It goes (cut) before anyone else can find
    // it: when the journal is set aside or let go. Any other section is ended as EndSection does.
    void SpendSection();
    // Cuts a spent journal away (nothing when there is none); left whole when the cut fails.
    void CutSpent() noexcept;
    size_t SectionCount() const { return Sections.size(); }
    // Adopts what the file holds (a journal to finish or undo): marks are appended after its
    // last whole entry (to its last section), and EndSection cuts its sections away, the last
    // first.
    void Adopt(const TJournalImage& image);
    // Cuts the file to nothing and forgets every section.
    void Truncate();
    // Lets the lock go, deleting the file when it holds no section (unless KeepWhenEmpty).
    void Release() noexcept;
    void KeepWhenEmpty() { DeleteWhenEmpty = false; }

private:
    void CutTo(int64_t length);
    // The handle just taken: the file's end found (`size`, when just looked at), no section of
    // this take yet.
    TTake Taken(int64_t size = -1);
    std::string Name;
    // A write failed part way: bytes past End are to be cut before the next one.
    bool TailDirty = false;
    // The journal's folder entry was flushed since the file was opened.
    bool NameOnDisk = false;
    // A write of this take reached the disk; the file was cut, or written without reaching the
    // disk, since its bytes last did.
    bool WroteToDisk = false;
    bool NotOnDisk = false;
    bool DeleteWhenEmpty = true;
    // The handle is open without the lock (SetAside).
    bool Aside = false;
    // The name was found to reach the handle's file since it was opened: a file open here cannot
    // be replaced under its name, only deleted, which its handle tells.
    bool NameHeld = false;
    // The name was found to reach the file once this take held it.
    bool NameSeen = false;
    std::string TableFolder;
    std::string TableStemName;
    TOSHandle Handle = OSInvalidHandle;
    bool CanWrite = false;
    int64_t End = 0;
    // The bytes of a spent journal (SpendSection) that the file holds past End: written over by
    // the next journal, cut before the file is set aside or let go.
    int64_t Spent = 0;
    uint32_t Salt = 0;
    uint16_t Sequence = 0;
    struct TSectionStart {
        int64_t Offset;
        uint16_t Sequence;
    };
    std::vector<TSectionStart> Sections;
    TJournalEncoder Pending{0, 0};
    std::vector<uint8_t> Spare;
};

// The state of a file as a journal notes it, read from its start; a missing file is noted so.
// With `length` (at most the file's): the state of the file's first `length` bytes, as it stood
// before bytes were appended past them.
TJournalFileState ReadFileState(const std::string& fullName, const std::string& relativeName,
                                int64_t length = -1);
class TFileHandler;
// The same of a file this process has open, read past whatever the handler keeps of its own.
// `size`: the file's size, when the caller has just taken it (-1: it is taken here).
TJournalFileState ReadFileState(TFileHandler& file, const std::string& relativeName, int64_t length = -1,
                                int64_t size = -1);
// The state's Stamp and Sum of a file's first bytes.
void StampFileState(TJournalFileState& state, const uint8_t* start, size_t count);
constexpr uint32_t JournalStateSumBytes = 4096;

}  // namespace dbengine
