#pragma once
// The engine-side view of one table file (data, index or BLOB file): its name and open options,
// a handle number on the shared file object, and every failure turned into an engine error
// whose table item is the file name.
//
// Positioned transfers follow one rule: enter the file's lock, seek, transfer, leave the lock
// (also on failure), because a physical file has one position for the whole process. ReadAt
// and WriteAt do exactly that.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/file/FileList.h"
#include "framework/core/Object.h"

namespace dbengine {

class TFileHandler : public framework::TObject {
public:
    TFileHandler() = default;
    ~TFileHandler() override;
    TFileHandler(const TFileHandler&) = delete;
    TFileHandler& operator=(const TFileHandler&) = delete;

    virtual void OpenFile();
    virtual void CloseFile();
    // A new, empty file held exclusively by this handler.
    virtual void CreateFile();
    virtual void DeleteFile();
    virtual void RenameFile(const std::string& newName);
    virtual void CopyToFile(const std::string& destName, bool compress, uint16_t progressStep,
                            const TCopyProgressCallback& callback, void* callbackData);
    virtual void CopyFromFile(const std::string& sourceName, bool compress, uint16_t progressStep,
                              const TCopyProgressCallback& callback, void* callbackData);
    // Reads at the current position; fewer bytes than asked raise 9217 unless allowShort.
    virtual uint32_t ReadBuffer(void* buffer, uint32_t count, bool allowShort = false);
    // Writes at the current position; a short or failed write raises 9218. A count of 0 writes
    // nothing: setting the end of the file is TruncateFile's alone.
    virtual void WriteBuffer(const void* buffer, uint32_t count);
    // Sets the end of the file at the current position; a failure raises 9218.
    virtual void TruncateFile();
    virtual void FlushFile();
    // Lock (true) or unlock (false) a byte range; false when no file is held or (locking) another
    // holder has a byte of it. Raises only when the file system cannot lock the file at all (the
    // engine's OS error with the system's code), which no wait would change.
    bool LockFileRange(bool lock, int64_t offset, int64_t length);
    // Unlocks several ranges (offset, length) at once; false when no file is held or one of them
    // was not locked. Never raises.
    bool UnlockFileRanges(const std::vector<std::pair<int64_t, int64_t>>& ranges);
    // One of `range` lock bytes (0 .. range - 1) for a wait mark or a shared slot: drawn from the
    // engine's own generator, which every process seeds for itself (a forked child too), so that
    // processes draw apart, whatever seed the program gives its own random numbers.
    static uint32_t DrawLockByte(uint32_t range) noexcept;
    // A wait shown to the holder. A process that keeps a table's locks between its edits (see
    // TDataTable) lets them go at once when another handle waits for one: each waiter of a lock
    // of the file holds a byte of the file's wanted range while it waits (one byte drawn at
    // random, so that waiters seldom meet), and the holder looks at the range now and then. The
    // range lies above every other lock of the table's files. MarkWanted: one try at a byte, its
    // offset or 0 when none was taken (another waiter holds the byte drawn: the range shows a
    // wait anyway). Neither raises.
    static constexpr int64_t WantedLockBase = 0x200000000LL;
    static constexpr int64_t WantedLockSlots = 256;
    int64_t MarkWanted() noexcept;
    void UnmarkWanted(int64_t& mark) noexcept;
    // Whether another handle holds a byte of the wanted range.
    bool WantedElsewhere() noexcept;
    // The new position; 0 when no file is held, -1 when the seek failed.
    int64_t SeekFile(int origin, int64_t offset);
    int64_t GetFileSize();
    // GetFileSize without a look at the file while the handler knows the stored length exactly:
    // trusted (see NoteStoredBytes), no write owed, none kept past the file's end.
    int64_t StoredFileSize();
    bool FileExists();
    void EnterFileLock();
    void LeaveFileLock();

    // The whole calling rule in one call; a failed seek raises 9217 or 9218 like the transfer.
    uint32_t ReadAt(int64_t offset, void* buffer, uint32_t count, bool allowShort = false);
    // ReadAt for a caller that keeps a buffer of its own for its reads: returns where the bytes
    // read stand (got of them), valid until the handler's next read, write or change of its known
    // ranges. A range the handler keeps known takes the buffer's bytes instead of a copy of them
    // and leaves the buffer another's storage, so the caller reads them only through the pointer.
    const uint8_t* ReadTakingBuffer(int64_t offset, std::vector<uint8_t>& buffer, uint32_t count,
                                    bool allowShort, uint32_t& got);
    // The bytes the file itself holds, past whatever the handler keeps of its own (staged and owed
    // writes, known ranges); a short read raises 9217.
    void ReadStoredAt(int64_t offset, void* buffer, uint32_t count);
    // Virtual, like the other writes, so that a file keeping bytes of its own follows every one.
    virtual void WriteAt(int64_t offset, const void* buffer, uint32_t count);
    // WriteAt of a kept write taken with EndStagingForWrites: the known ranges (and the file's own
    // copies) followed it when it was kept, so they are not made to follow it again. Anything the
    // staging may not have left so (an image, owed writes, ranges handed to the journal) takes
    // the way of WriteAt.
    // A write inside the length the handler knows the file at (trusted, see EndStagingForWrites)
    // goes through a view of the file where one can be had.
    virtual void WriteFollowedAt(int64_t offset, const void* buffer, uint32_t count);
    // The stored bytes of a range of the file's start (its header), as any process last wrote
    // them, taken without a system call; false where the file offers no such look (an in-memory
    // file, one not open, a range past the start): the caller then reads.
    bool PeekStored(int64_t offset, void* buffer, uint32_t count);
    // Whether such a look shows the little-endian 32-bit `value` at `offset` (false also when
    // there is no look to take).
    bool PeekStoredCounterIs(int64_t offset, int32_t value);

    // From BeginWriteJournal on, every WriteAt first keeps the bytes it is about to replace (as
    // far as they lie within the file's length at the start), so that TakeBackWrites can put the
    // file back as it was, byte for byte. EndWriteJournal forgets them. The file's length is taken
    // at the first change, and bytes the journal already knows are not read again: the image of a
    // range noted with NoteStoredBytes while it is trusted, and what ReadAt returned before the
    // journal's first write.
    void BeginWriteJournal();
    void EndWriteJournal();
    bool Journaling() const { return JournalOn; }
    // Keeps, for a journal, the bytes of ranges about to be written (offset, length), reading
    // neighbours a small gap apart in one go; what cannot be read here is read at the write.
    void KeepBeforeWrites(std::vector<std::pair<int64_t, uint32_t>>& ranges);
    // Before the journal's first write: keeps `bytes` as the image of the range at `offset` (as far
    // as it lies within the file's length), for a caller that read them from the file with every
    // other writer kept out since; a write of the range then reads nothing.
    void KeepStoredImage(int64_t offset, std::vector<uint8_t>&& bytes);
    // Whether a write was tried since the journal began.
    bool JournalWrote() const { return JournalOn && Wrote; }
    // Writes the kept bytes back, newest first, cuts the file to its length at the start and ends
    // the journal. False when a step failed (the file may then differ from before): the kept
    // bytes are then owed, EndWriteJournal keeps them, and the next TakeBackWrites tries again.
    virtual bool TakeBackWrites() noexcept;
    bool OwesPutBack() const { return PutBackOwed; }

    // From BeginStagedWrites on, a WriteAt over the file's bytes as they stood then (or over a
    // write kept so) is kept rather than written, in order, while writes past them go to the file
    // at once; the handler's known bytes and its reads follow both alike. TakeStagedWrites ends it
    // and hands the kept writes over, to be written in one step that a kill cannot cut short.
    // BeginStagedWrites while staging goes on with what is kept. A write at the current position
    // or a truncation writes the kept ones first, in place. With appendsToo, writes past the end
    // are kept as well (and read back from what is kept), so that not even a block appended
    // reaches the file before the step that writes the rest. A write past them that fails (a full
    // disk) raises, and is taken back: the file is cut to the length it had before, and the write
    // is kept, with every later one, for the journaled step; a kill or a close in between leaves
    // the file as whole as before the write.
    struct TStagedWrite {
        int64_t Offset;
        std::vector<uint8_t> Bytes;
    };
    //
    // With noteAppends (a commit whose journal notes its appends rather than their bytes), the
    // writes made at once past the file's length at the start are noted as ranges, each with the
    // checksum of its bytes, and the length at the start is kept until the next staging begins:
    // a commit that fails before its journal cuts the file back to it. (While owed writes wait,
    // or a staging left by a failed flush goes on, the appends are kept as with appendsToo.)
    void BeginStagedWrites(bool appendsToo = false, bool noteAppends = false);
    struct TAppendedRange {
        int64_t Offset;
        int64_t Length;
        uint32_t Sum;  // JournalAppendSum of its bytes
    };
    // The length at the start of the staging that noted appends; -1 when none did.
    int64_t StagedBaseLength() const { return AppendBase; }
    // The file's stored length while staging (what is kept not counted); -1 when not staging.
    int64_t StagedStoredLength() const { return Staging ? StagedFileEnd : -1; }
    // The ranges appended since, in the order written, joined where one follows another; false
    // when a later write went over an earlier one's bytes (their checksums are then to be taken
    // from the file).
    bool TakeAppendedRanges(std::vector<TAppendedRange>& out);
    // Cuts the file back to StagedBaseLength (nothing when it is no longer) and forgets it; false
    // when the cut fails. What the handler knows of the bytes past it goes.
    bool CutStagedAppends() noexcept;
    // Forgets the length and the ranges: the appends stay (the commit went through, or its
    // journal is to settle them).
    void ForgetStagedBase() noexcept;
    // Called before the first write made at once past that length while noting appends (the
    // commit's journal notes the files' lengths first, so that a kill among the appends leaves
    // what cuts them back); a raise fails the write, which then changes nothing.
    std::function<void()> BeforeFirstAppend;
    // With `images`: also the stored bytes of the ranges the kept writes replace, where the
    // handler knew them exactly as it kept each one (trusted, the first kept write over those
    // bytes, nothing owed): disjoint, in the order kept. A range missing there is to be read.
    std::vector<TStagedWrite> TakeStagedWrites(std::vector<TStagedWrite>* images = nullptr);
    // A kept write over bytes the handler knows exactly is cut to the parts that change them,
    // each kept with the stored bytes it replaces; parts fewer than this many equal bytes apart
    // are kept as one (a write of its own costs a system call), and a write of the stored bytes
    // keeps nothing.
    static constexpr size_t KeptWriteGap = 4096;
    // Writes them in place, in order. Those a failure leaves unwritten are owed: reads still see
    // them, and every later write (and BeginStagedWrites) writes them first, raising while it
    // cannot.
    void WriteStagedWrites(std::vector<TStagedWrite> writes);
    void WriteOwedWrites();
    // Makes them owed without trying to write them.
    void KeepOwedWrites(std::vector<TStagedWrite> writes);
    bool OwesWrites() const { return !Owed.empty(); }
    // Staging begun again with the writes taken (none of them reached the file), ahead of any
    // kept since.
    void KeepStagedWrites(std::vector<TStagedWrite> writes);
    bool IsStaging() const { return Staging; }
    // Drops the kept writes unwritten, and with them all the handler knows of the file's bytes
    // (it followed them): the next reads go to the file.
    void DropStagedWrites();
    // Ends the staging with the kept writes taken and about to be written in full (a commit that
    // has noted the image of every range it writes): the known ranges, which followed them, stay,
    // as they are the file's bytes once the writes land. The caller drops them (DropStagedWrites)
    // should any write not land. `storedLength`: the file's length, when the caller took it after
    // the last write made at once (the write journal's length then needs no look at the file).
    void EndStagingForWrites(int64_t storedLength = -1);
    bool HasStagedWrites() const { return !Staged.empty(); }

    // The bytes just read from (or written to) one range of the file, typically its header. The
    // image follows this handler's writes to exactly that range and is dropped by any other
    // change of it. Only the owner knows whether another process may have changed the file since:
    // it trusts the image while it holds the file's write lock (TrustStoredBytes) and withdraws
    // the trust when it lets the lock go.
    //
    // While trusted, the handler also keeps the bytes of the ranges it last read or wrote (up to
    // MaxKnownBytes, least recently used first out) and the file's length: a read of such a range
    // and the journal's image of one are then taken from memory. They follow every write of this
    // handler, trusted or not, and outlive the trust: another writer changes the file only with
    // its header, so a header noted again with other bytes than the image (the owner reads it
    // after finding the file changed) forgets them, and so does every change this handler cannot
    // follow (a truncation, a copy, a write at the current position).
    void NoteStoredBytes(int64_t offset, const void* bytes, uint32_t count);
    // Forgets the image and the known ranges: the file was changed through another handle.
    void ForgetStoredBytes();
    // Trusting begins by taking in, as known ranges, the reads kept while settled (below).
    void TrustStoredBytes(bool trusted);
    // Copies the stored bytes of the range into `out` when, while trusted, known ranges hold
    // every byte of it (one range or several end to end) or the file's own copies of its stored
    // bytes do (CopyHeldBytes); false otherwise. A writer fills the gap between two changed
    // pieces with them and writes both in one go: the gap's bytes are written back as they are.
    // The journal takes its images from them too.
    bool CopyKnownBytes(int64_t offset, uint32_t count, uint8_t* out);
    // The stored bytes of the range from copies a file keeps of them itself and keeps exact
    // (a data file's read units, which follow its writes and go with any change it cannot
    // follow), copied into `out`; false unless they hold every byte. Asked only while trusted.
    virtual bool CopyHeldBytes(int64_t offset, uint32_t count, uint8_t* out) {
        (void)offset;
        (void)count;
        (void)out;
        return false;
    }
    // A shared lock that keeps every writer out, taken after the header was found unchanged,
    // settles the file: its known ranges are its stored bytes then, and reads take them from
    // memory. The last MaxSettledReads reads of at most MaxSettledRead bytes (an index page, a
    // record) are kept aside as well, and become known ranges when the trust begins: an edit that
    // follows a search (a lookup, then a delete) finds the bytes the search read for its journal
    // without reading them again, valid as long as the header is found unchanged in between.
    // Larger reads (a walk's read units, a scan) are not kept: the copy would cost more than it
    // saves.
    void SettleStoredBytes(bool settled) { Settled = settled; }
    static constexpr uint32_t MaxSettledRead = 4096;
    static constexpr size_t MaxSettledReads = 8;
    // The memory the known ranges hold, and how many there are (for tests).
    size_t KnownBytes() const { return KnownTotal; }
    size_t KnownRangeCount() const { return Known.size(); }
    static constexpr size_t MaxKnownBytes = 256 * 1024;
    // The unit of the file's reads and writes (an index file's page), 0 when there is none: a
    // write of several units is known as that many ranges, whose images the journal then takes
    // over whole when one of them is written again alone.
    uint32_t KnownUnit = 0;
    // The most memory the known ranges hold (MaxKnownBytes unless the file says otherwise).
    size_t KnownLimit = MaxKnownBytes;

    bool InMemory = false;
    TAbstractFile* File = nullptr;  // not owned
    std::string FileName;
    int32_t HandleNo = 0;
    bool Exclusive = false;
    bool ReadOnly = false;
    bool ReadOnlyByAttribute = false;
    bool IsOpen = false;
    bool Temporary = false;

private:
    [[noreturn]] void Raise(int32_t code);
    // The read of ReadAt past the known ranges, into buffer: the file's bytes with the kept
    // writes laid over them, the journal's image kept; the count read.
    uint32_t ReadHere(int64_t offset, void* buffer, uint32_t count, bool allowShort);
    // The write of WriteBuffer, for WriteAt, which follows it in the known ranges itself.
    void WriteHere(const void* buffer, uint32_t count);
    void KeepBeforeWrite(int64_t offset, uint32_t count);
    // Keeps the journal's image of a range that known ranges hold end to end; false (nothing
    // kept) when they do not.
    bool KeepKnownSpan(int64_t offset, uint32_t length);
    // Hands the bytes of a range the handler knows exactly (known ranges end to end over all of
    // it, or the trusted image when the write follows at once) to the journal instead of copying
    // them; the ranges take the bytes of the write about to replace them, and until then count as
    // unknown. False when the range is not known so.
    bool HandOverKnown(int64_t offset, uint32_t length, bool atWrite);
    // Moves `bytes` into the journal as the image of the range at `offset`, leaving a buffer of
    // the same size (contents unset) in their place.
    void HandOver(int64_t offset, std::vector<uint8_t>& bytes);
    // A byte buffer for a known range or the image, reused from the journal's last edit when one
    // is spare.
    std::vector<uint8_t> SpareBuffer();
    std::vector<uint8_t> JoinedRead;  // scratch of KeepBeforeWrites: grows, never zero-filled again
    void KeepKnownBytes(int64_t offset, const uint8_t* bytes, uint32_t count);
    // Whether every byte of the range has its image kept already (by one range or several).
    bool KeptAlready(int64_t offset, uint32_t length) const;
    void AddKept(int64_t offset, const uint8_t* bytes, uint32_t count);
    // Lists bytes already placed in KeptStore at `at` (or in KeptBuffers[buffer]).
    void ListKept(int64_t offset, size_t at, uint32_t count, int32_t buffer = -1);
    void ForgetKept();
    // Takes the file's length for the journal before its first change.
    void StartJournalLength();

    // ---- Known ranges ----
    // Copies the stored bytes of the range into `out` when a trusted image or known range holds
    // all of it.
    bool TakeKnown(int64_t offset, void* out, uint32_t count);
    // The stored bytes of the range where a trusted image or known range holds all of it (valid
    // until the next change of the known ranges); null otherwise.
    const uint8_t* KnownAt(int64_t offset, uint32_t count);
    // Keeps the bytes as the range's stored ones (while trusted; a range too large is not kept).
    // With `take` (holding the bytes), its buffer becomes the range's, and `take` gets one that
    // was spare.
    void NoteKnown(int64_t offset, const void* bytes, uint32_t count, std::vector<uint8_t>* take = nullptr);
    // Keeps a read made while settled, not trusted, in place of the oldest such read.
    void NoteSettledRead(int64_t offset, const void* bytes, uint32_t count);
    // Forgets the settled reads that overlap the range (all of them with count 0).
    void ForgetSettledReads(int64_t offset = 0, uint32_t count = 0);
    // Follows a write of this handler: known ranges it overlaps take its bytes. With noteNew
    // false, bytes no known range covers are not kept as a range of their own (the file's own
    // copies hold them).
    void FollowWrite(int64_t offset, const void* bytes, uint32_t count, bool noteNew = true);
    // Forgets the known ranges that overlap the range (a write whose outcome is unknown).
    void ForgetKnownIn(int64_t offset, uint32_t count);
    void ForgetKnown();
    void TrimKnown();

    struct TKeptBytes {
        int64_t Offset;
        size_t At;  // in KeptStore, or 0 in its own buffer
        uint32_t Length;
        int32_t Buffer;  // in KeptBuffers, -1 when in KeptStore
    };
    const uint8_t* KeptBytes(const TKeptBytes& kept) const {
        return kept.Buffer < 0 ? KeptStore.data() + kept.At
                               : KeptBuffers[static_cast<size_t>(kept.Buffer)].data();
    }
    bool Staging = false;
    int64_t StageEnd = 0;       // writes starting before it are kept
    bool StageAppends = false;  // and every other write as well
    bool NoteAppends = false;
    int64_t AppendBase = -1;
    std::vector<TAppendedRange> Appended;
    bool AppendsExact = true;
    bool AppendsBegun = false;
    void NoteAppended(int64_t offset, const void* buffer, uint32_t count);
    std::vector<TStagedWrite> Staged;
    std::vector<TStagedWrite> Owed;
    // The file's stored length while staging: at the start, then past each write made at once.
    int64_t StagedFileEnd = 0;
    // A write made at once while staging that failed: the file cut back to StagedFileEnd and the
    // write kept (the write raises all the same).
    void KeepFailedAppend(int64_t offset, const void* buffer, uint32_t count) noexcept;
    // Ends the staging, writing what was kept.
    void UnstageWrites();
    // Lays the kept and owed writes over what a read of the file returned.
    void OverlayKeptWrites(int64_t offset, uint8_t* buffer, uint32_t count) const;
    bool JournalOn = false;
    bool Wrote = false;
    bool PutBackOwed = false;
    int64_t JournalLength = -1;    // -1 until the first change
    std::vector<TKeptBytes> Kept;  // in the order kept
    std::vector<uint8_t> KeptStore;
    // Buffers of known ranges and images handed over whole (see HandOverKnown), and those of an
    // ended journal kept for the next known ranges (at most MaxSpareBuffers, none larger than
    // MaxSpareKnownBytes).
    std::vector<std::vector<uint8_t>> KeptBuffers;
    std::vector<std::vector<uint8_t>> SpareBuffers;
    static constexpr size_t MaxSpareBuffers = 16;
    // Disjoint byte ranges [begin, end), joined where they overlap or touch: a sorted array while
    // there are few (one edit's, or the pages of an interval commit: a node allocated per range
    // costs more than moving a few kilobytes), a tree beyond, so that adding and looking up stay
    // logarithmic however many ranges a large commit keeps and in whatever order.
    class TRangeCover {
    public:
        bool Covers(int64_t begin, int64_t end) const;
        bool Overlaps(int64_t begin, int64_t end) const;
        void Add(int64_t begin, int64_t end);
        void Clear();

    private:
        std::vector<std::pair<int64_t, int64_t>> Flat;
        std::map<int64_t, int64_t> Tree;
        bool InTree = false;
        static constexpr size_t MaxFlat = 512;
    };
    // The bytes Kept covers.
    TRangeCover KeptCover;
    // The bytes the noted appends cover.
    TRangeCover AppendedCover;
    // The stored bytes the kept writes replace, where known (see TakeStagedWrites), and the
    // bytes kept writes (or owed ones) cover since staging began.
    std::vector<TStagedWrite> StagedImages;
    TRangeCover StagedCover;
    // Scratch of a kept write: the stored bytes it replaces and the parts that change them.
    std::vector<uint8_t> StageStored;
    std::vector<std::pair<size_t, size_t>> StageSpans;
    // Copies the range's bytes from known ranges end to end over it (nothing else); false when
    // they do not hold all of it.
    bool CopyKnownRanges(int64_t offset, uint32_t count, uint8_t* out);
    // Reads larger than this are not kept for the journal (it reads what it needs at the write).
    static constexpr uint32_t MaxKeptRead = 64 * 1024;
    // The journal's store kept from one commit to the next while trusted.
    static constexpr size_t MaxTrustedKeptStore = 4 * 1024 * 1024;
    // Ranges at most this far apart are read together by KeepBeforeWrites.
    static constexpr int64_t MaxJoinedGap = 16 * 1024;

    int64_t ImageOffset = 0;
    std::vector<uint8_t> Image;
    bool ImageValid = false;
    bool ImageTrusted = false;
    bool Settled = false;
    struct TSettledRead {
        int64_t Offset = 0;
        std::vector<uint8_t> Bytes;  // empty: no read kept here
    };
    std::array<TSettledRead, MaxSettledReads> SettledReads;
    size_t SettledNext = 0;  // the slot of the next read: the oldest
    size_t SettledHeld = 0;  // slots holding a read

    struct TKnownRange {
        std::vector<uint8_t> Bytes;
        uint64_t Used = 0;  // KnownClock at the last use
        // Handed over to the journal: Bytes are set by the coming write of the whole range, and
        // the range is not used before. Dropped by a write of part of it and when the journal
        // ends.
        bool Pending = false;
    };
    void SetPending(TKnownRange& range, bool pending) {
        if (range.Pending == pending) return;
        range.Pending = pending;
        if (pending)
            ++PendingKnown;
        else
            --PendingKnown;
    }
    size_t PendingKnown = 0;
    using TKnownMap = std::map<int64_t, TKnownRange>;
    TKnownMap Known;  // disjoint, by offset
    // Nodes of ranges given up, kept for the next ranges (none larger than MaxSpareKnownBytes;
    // MaxSpareKnown of them, or more while they and the known ranges stay within KnownLimit),
    // and the map that makes a node when none is left.
    std::vector<TKnownMap::node_type> SpareKnown;
    size_t SpareKnownBytes = 0;  // their buffers' capacity
    TKnownMap KnownMaker;
    static constexpr size_t MaxSpareKnown = 16;
    static constexpr size_t MaxSpareKnownBytes = 8192;
    // Takes the range out of Known (keeping its node as a spare) and returns the one after it.
    TKnownMap::iterator DropKnown(TKnownMap::iterator at);
    size_t KnownTotal = 0;
    uint64_t KnownClock = 0;
    int64_t KnownLength = -1;  // the file's length, -1 when not known
    // Reads and writes larger than this are not kept as known ranges.
    static constexpr uint32_t MaxKnownRange = 64 * 1024;
};

// The parts of `count` bytes at `now` that differ from `stored` (as many bytes): [begin, end)
// within them, cut at multiples of eight bytes (the last few bytes one at a time), parts fewer
// than `gap` equal bytes apart joined (`gap` more than eight). `spans` is emptied first.
void ChangedSpans(const uint8_t* now, const uint8_t* stored, size_t count, size_t gap,
                  std::vector<std::pair<size_t, size_t>>& spans);

// The parts `count` changed parts (in order and apart, as ChangedSpans gives them) make when
// those fewer than `gap` bytes apart are joined; `out` is emptied first. With the parts
// ChangedSpans gives for a smaller gap, they are the ones it gives for this one.
void JoinChangedSpans(const std::pair<size_t, size_t>* spans, size_t count, size_t gap,
                      std::vector<std::pair<size_t, size_t>>& out);

// Holds a file object's lock for its lifetime, leaving it on every path.
class TFileLockScope {
public:
    explicit TFileLockScope(TFileHandler& handler) : Handler(handler) { Handler.EnterFileLock(); }
    ~TFileLockScope() { Handler.LeaveFileLock(); }
    TFileLockScope(const TFileLockScope&) = delete;
    TFileLockScope& operator=(const TFileLockScope&) = delete;

private:
    TFileHandler& Handler;
};

// The wanted mark of one wait for a lock of `file`: taken after the first failed try (Waiting),
// given back when the wait ends.
class TWantedMark {
public:
    explicit TWantedMark(TFileHandler& file) : File(file) {}
    ~TWantedMark() { File.UnmarkWanted(Mark); }
    TWantedMark(const TWantedMark&) = delete;
    TWantedMark& operator=(const TWantedMark&) = delete;
    void Waiting() noexcept {
        if (Mark == 0) Mark = File.MarkWanted();
    }

private:
    TFileHandler& File;
    int64_t Mark = 0;
};

}  // namespace dbengine
