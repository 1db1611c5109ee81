#include "dbengine/file/FileHandler.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>

#include "dbengine/file/TableJournal.h"
#include "dbengine/os/OSLayer.h"
#include "dbengine/util/Coding.h"
#include "dbengine/util/EngineError.h"
#include "platform/Process.h"

namespace dbengine {

namespace {

TFileList& List() {
    TFileList* list = EngineFileList();
    if (list == nullptr) RaiseEngineError(DBE_NOTINITIALIZED, {}, {}, {}, {});
    return *list;
}

}  // namespace

TFileHandler::~TFileHandler() {
    if (IsOpen) {
        try {
            CloseFile();
        } catch (...) {
            // Closing never raises today; a destructor must not either way.
        }
    }
}

void TFileHandler::Raise(int32_t code) {
    RaiseTableError(static_cast<TEngineErrorCode>(code), FileName);
}

void TFileHandler::OpenFile() {
    if (IsOpen) return;
    ForgetKnown();
    TFileList& list = List();
    bool readOnly = false, byAttribute = false;
    TAbstractFile* file = nullptr;
    int32_t result = list.OpenFile(FileName, InMemory, Exclusive, Temporary, readOnly, byAttribute, file);
    // A file that is not there is said so, whatever error its open met: looked for only then.
    // The open's system error stays the last one for whoever asks what refused it.
    if (result < 0) {
        const uint32_t error = platform::GetLastError();
        const bool there = list.FileExists(FileName, InMemory);
        platform::SetLastError(error);
        Raise(there ? -result : DBE_OSENOENT);
    }
    File = file;
    HandleNo = result;
    ReadOnly = readOnly;
    ReadOnlyByAttribute = byAttribute;
    IsOpen = true;
}

void TFileHandler::CloseFile() {
    Staging = false;
    Staged.clear();
    Owed.clear();
    ImageValid = false;
    ForgetKnown();
    JournalOn = PutBackOwed = false;
    ForgetKept();
    if (HandleNo > 0 && File != nullptr) {
        List().CloseFile(File, InMemory, HandleNo);
        File = nullptr;
        HandleNo = 0;
    }
    IsOpen = false;
}

void TFileHandler::CreateFile() {
    ImageValid = false;
    ForgetKnown();
    TAbstractFile* file = nullptr;
    int32_t result = List().CreateFile(FileName, InMemory, Temporary, &file);
    if (result < 0) Raise(-result);
    File = file;
    HandleNo = result;
    ReadOnly = false;
    ReadOnlyByAttribute = false;
    IsOpen = true;
}

void TFileHandler::DeleteFile() {
    int32_t result = List().DeleteFile(FileName, InMemory);
    if (result < 0) Raise(-result);
}

void TFileHandler::RenameFile(const std::string& newName) {
    ForgetKnown();
    int32_t result = List().RenameFile(FileName, InMemory, newName);
    if (result < 0) Raise(-result);
    FileName = newName;
}

void TFileHandler::CopyToFile(const std::string& destName, bool compress, uint16_t progressStep,
                              const TCopyProgressCallback& callback, void* callbackData) {
    if (!IsOpen || File == nullptr) return;
    int32_t result =
        List().CopyTo(File, HandleNo, progressStep, callback, callbackData, compress, destName, InMemory);
    if (result < 0) Raise(-result);
}

void TFileHandler::CopyFromFile(const std::string& sourceName, bool compress, uint16_t progressStep,
                                const TCopyProgressCallback& callback, void* callbackData) {
    ImageValid = false;
    ForgetKnown();
    if (!IsOpen || File == nullptr) return;
    int32_t result =
        List().CopyFrom(File, HandleNo, progressStep, callback, callbackData, compress, sourceName, InMemory);
    if (result < 0) Raise(-result);
}

uint32_t TFileHandler::ReadBuffer(void* buffer, uint32_t count, bool allowShort) {
    if (File == nullptr) Raise(DBE_READERR);
    int32_t got = File->Read(HandleNo, buffer, count);
    if (got < 0 || (static_cast<uint32_t>(got) != count && !allowShort)) Raise(DBE_READERR);
    return static_cast<uint32_t>(got);
}

void TFileHandler::WriteBuffer(const void* buffer, uint32_t count) {
    if (File == nullptr) Raise(DBE_WRITEERR);
    UnstageWrites();
    WriteOwedWrites();
    ImageValid = false;
    // Where the write lands is not known here: nothing known is kept.
    if (count != 0) ForgetKnown();
    WriteHere(buffer, count);
}

void TFileHandler::WriteHere(const void* buffer, uint32_t count) {
    if (count == 0) return;
    if (File->Write(HandleNo, buffer, count) != static_cast<int32_t>(count)) Raise(DBE_WRITEERR);
}

void TFileHandler::TruncateFile() {
    UnstageWrites();
    WriteOwedWrites();
    if (JournalOn) StartJournalLength();
    ImageValid = false;
    ForgetKnown();
    if (File == nullptr || File->Write(HandleNo, nullptr, 0) != 0) Raise(DBE_WRITEERR);
}

void TFileHandler::FlushFile() {
    if (File == nullptr) return;
    if (!File->Flush()) Raise(DBE_WRITEERR);
}

bool TFileHandler::LockFileRange(bool lock, int64_t offset, int64_t length) {
    if (File == nullptr) return false;
    if (!lock) return File->UnlockRange(offset, length);
    if (File->LockRange(offset, length)) return true;
    // A lock another holder has is waited for by the caller; one the file system cannot give at
    // all never comes, and is said at once.
    if (!InMemory && OSLockCannotWork(LastOSErrorCode())) Raise(DBE_OSUNKNOWN);
    return false;
}

bool TFileHandler::UnlockFileRanges(const std::vector<std::pair<int64_t, int64_t>>& ranges) {
    if (File == nullptr) return false;
    return File->UnlockRanges(ranges);
}

namespace {

std::atomic<uint64_t> LockByteState{0};

void SeedLockBytes() noexcept {
    const auto ticks = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    LockByteState.store(ticks ^ (static_cast<uint64_t>(getpid()) << 40) ^ reinterpret_cast<uintptr_t>(&ticks),
                        std::memory_order_relaxed);
}

}  // namespace

uint32_t TFileHandler::DrawLockByte(uint32_t range) noexcept {
    static const bool seeded = [] {
        SeedLockBytes();
        // A child starts from the parent's state otherwise, and draws the bytes it draws.
        pthread_atfork(nullptr, nullptr, &SeedLockBytes);
        return true;
    }();
    (void)seeded;
    // splitmix64: one atomic step per draw, so that threads draw apart as well.
    constexpr uint64_t step = 0x9E3779B97F4A7C15ull;
    uint64_t z = LockByteState.fetch_add(step, std::memory_order_relaxed) + step;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<uint32_t>(((z >> 32) * range) >> 32);
}

int64_t TFileHandler::MarkWanted() noexcept {
    if (File == nullptr) return 0;
    const int64_t mark = WantedLockBase + DrawLockByte(static_cast<uint32_t>(WantedLockSlots));
    try {
        return File->LockRange(mark, 1) ? mark : 0;
    } catch (...) {
        return 0;
    }
}

void TFileHandler::UnmarkWanted(int64_t& mark) noexcept {
    if (mark == 0) return;
    try {
        if (File != nullptr) File->UnlockRange(mark, 1);
    } catch (...) {
        // Released with the handle at the latest.
    }
    mark = 0;
}

bool TFileHandler::WantedElsewhere() noexcept {
    try {
        return File != nullptr && File->RangeLockedElsewhere(WantedLockBase, WantedLockSlots);
    } catch (...) {
        return false;
    }
}

int64_t TFileHandler::SeekFile(int origin, int64_t offset) {
    if (File == nullptr) return 0;
    return File->Seek(HandleNo, origin, offset);
}

int64_t TFileHandler::GetFileSize() {
    if (File == nullptr) return 0;
    TFileLockScope scope(*this);
    int64_t position = SeekFile(1, 0);
    int64_t size = SeekFile(2, 0);
    SeekFile(0, position);
    return size < 0 ? 0 : size;
}

int64_t TFileHandler::StoredFileSize() {
    if (ImageTrusted && !InMemory && KnownLength > 0 && Owed.empty() && !StageAppends) return KnownLength;
    return GetFileSize();
}

bool TFileHandler::FileExists() {
    return List().FileExists(FileName, InMemory);
}

void TFileHandler::EnterFileLock() {
    if (File != nullptr) File->Lock.Enter();
}

void TFileHandler::LeaveFileLock() {
    if (File != nullptr) File->Lock.Leave();
}

uint32_t TFileHandler::ReadAt(int64_t offset, void* buffer, uint32_t count, bool allowShort) {
    if (File == nullptr) Raise(DBE_READERR);
    TFileLockScope scope(*this);
    if (TakeKnown(offset, buffer, count)) return count;
    const uint32_t got = ReadHere(offset, buffer, count, allowShort);
    if (got == count) {
        if (ImageTrusted)
            NoteKnown(offset, buffer, count);
        else if (Settled)
            NoteSettledRead(offset, buffer, count);
    }
    return got;
}

const uint8_t* TFileHandler::ReadTakingBuffer(int64_t offset, std::vector<uint8_t>& buffer, uint32_t count,
                                              bool allowShort, uint32_t& got) {
    if (File == nullptr) Raise(DBE_READERR);
    TFileLockScope scope(*this);
    if (const uint8_t* known = KnownAt(offset, count)) {
        got = count;
        return known;
    }
    buffer.resize(count);
    got = ReadHere(offset, buffer.data(), count, allowShort);
    if (got != count) return buffer.data();
    if (!ImageTrusted) {
        if (Settled) NoteSettledRead(offset, buffer.data(), count);
        return buffer.data();
    }
    // A range noted without trimming the others keeps the buffer's bytes, and the buffer gets
    // those of a range given up before. Without one spare, the buffer would come back empty
    // and be filled with zeros at the next read: the bytes are copied instead.
    const bool kept =
        !InMemory && count <= MaxKnownRange && KnownTotal + count <= KnownLimit && !SpareKnown.empty();
    if (!kept) {
        NoteKnown(offset, buffer.data(), count);
        return buffer.data();
    }
    NoteKnown(offset, buffer.data(), count, &buffer);
    auto at = Known.find(offset);
    if (at == Known.end() || at->second.Bytes.size() != count) Raise(DBE_READERR);
    return at->second.Bytes.data();
}

uint32_t TFileHandler::ReadHere(int64_t offset, void* buffer, uint32_t count, bool allowShort) {
    uint32_t got = 0;
    if (count == 0) {
        if (SeekFile(0, offset) != offset) Raise(DBE_READERR);
    } else {
        const int32_t read = File->ReadAt(HandleNo, offset, buffer, count);
        if (read < 0) Raise(DBE_READERR);
        got = static_cast<uint32_t>(read);
        if (!Owed.empty() || !Staged.empty()) {
            // Kept writes past the end of the file read as if written.
            if (got < count) {
                int64_t keptEnd = 0;
                for (const auto* list : {&Owed, &Staged})
                    for (const TStagedWrite& w : *list)
                        keptEnd = std::max(keptEnd, w.Offset + static_cast<int64_t>(w.Bytes.size()));
                if (keptEnd > offset + got) {
                    const auto upTo = static_cast<uint32_t>(std::min<int64_t>(keptEnd - offset, count));
                    std::memset(static_cast<uint8_t*>(buffer) + got, 0, upTo - got);
                    got = upTo;
                }
            }
            OverlayKeptWrites(offset, static_cast<uint8_t*>(buffer), got);
        }
        if (got != count && !allowShort) Raise(DBE_READERR);
    }
    // Before the journal's first write the file holds what it held at the start.
    if (JournalOn && !Wrote && got <= MaxKeptRead)
        KeepKnownBytes(offset, static_cast<const uint8_t*>(buffer), got);
    return got;
}

void TFileHandler::ReadStoredAt(int64_t offset, void* buffer, uint32_t count) {
    if (File == nullptr) Raise(DBE_READERR);
    TFileLockScope scope(*this);
    if (count > 0 && File->ReadAt(HandleNo, offset, buffer, count) != static_cast<int32_t>(count))
        Raise(DBE_READERR);
}

bool TFileHandler::PeekStored(int64_t offset, void* buffer, uint32_t count) {
    if (File == nullptr || !IsOpen || InMemory) return false;
    return File->PeekStart(offset, buffer, count);
}

bool TFileHandler::PeekStoredCounterIs(int64_t offset, int32_t value) {
    uint8_t bytes[4];
    return PeekStored(offset, bytes, sizeof bytes) && GetInt32(bytes) == value;
}

void TFileHandler::BeginStagedWrites(bool appendsToo, bool noteAppends) {
    // Staging still (a flush failed before it could note what it kept): those stay kept, and
    // appends not noted so far wait for the journal as well.
    if (Staging) {
        StageAppends = appendsToo || (noteAppends && !NoteAppends);
        return;
    }
    ForgetStagedBase();
    if (File == nullptr || JournalOn) {
        StageAppends = appendsToo;
        WriteOwedWrites();
        return;
    }
    // Nothing is kept yet: the length the handler knows (when it may) is the file's own.
    StageAppends = false;
    StageEnd = StoredFileSize();
    StageAppends = appendsToo;
    Staging = true;
    StagedFileEnd = StageEnd;
    if (noteAppends && !appendsToo) {
        // Owed writes go first, with the journal: the appends wait for it too.
        if (Owed.empty()) {
            NoteAppends = true;
            AppendBase = StageEnd;
        } else {
            StageAppends = true;
        }
    }
    StagedImages.clear();
    StagedCover.Clear();
    // Owed writes are kept again, first.
    Staged.swap(Owed);
    for (const TStagedWrite& w : Staged) {
        StageEnd = std::max(StageEnd, w.Offset + static_cast<int64_t>(w.Bytes.size()));
        StagedCover.Add(w.Offset, w.Offset + static_cast<int64_t>(w.Bytes.size()));
    }
}

std::vector<TFileHandler::TStagedWrite> TFileHandler::TakeStagedWrites(std::vector<TStagedWrite>* images) {
    std::vector<TStagedWrite> writes;
    writes.swap(Staged);
    Staging = false;
    if (images != nullptr) images->swap(StagedImages);
    StagedImages.clear();
    StagedCover.Clear();
    return writes;
}

void TFileHandler::WriteStagedWrites(std::vector<TStagedWrite> writes) {
    for (TStagedWrite& w : writes) Owed.push_back(std::move(w));
    WriteOwedWrites();
}

void TFileHandler::KeepStagedWrites(std::vector<TStagedWrite> writes) {
    if (!Staging) {
        Staging = true;
        StageEnd = GetFileSize();
        StagedFileEnd = StageEnd;
    }
    for (const TStagedWrite& w : writes) {
        StageEnd = std::max(StageEnd, w.Offset + static_cast<int64_t>(w.Bytes.size()));
        StagedCover.Add(w.Offset, w.Offset + static_cast<int64_t>(w.Bytes.size()));
    }
    writes.insert(writes.end(), std::make_move_iterator(Staged.begin()),
                  std::make_move_iterator(Staged.end()));
    Staged = std::move(writes);
}

void TFileHandler::KeepOwedWrites(std::vector<TStagedWrite> writes) {
    for (TStagedWrite& w : writes) Owed.push_back(std::move(w));
}

void TFileHandler::WriteOwedWrites() {
    if (Owed.empty()) return;
    if (File == nullptr) Raise(DBE_WRITEERR);
    TFileLockScope scope(*this);
    size_t done = 0;
    try {
        for (; done < Owed.size(); ++done) {
            const TStagedWrite& w = Owed[done];
            const auto count = static_cast<uint32_t>(w.Bytes.size());
            if (File->WriteAt(HandleNo, w.Offset, w.Bytes.data(), count) != static_cast<int32_t>(count))
                Raise(DBE_WRITEERR);
        }
    } catch (...) {
        Owed.erase(Owed.begin(), Owed.begin() + static_cast<std::ptrdiff_t>(done));
        throw;
    }
    Owed.clear();
}

void TFileHandler::NoteAppended(int64_t offset, const void* buffer, uint32_t count) {
    const int64_t end = offset + static_cast<int64_t>(count);
    // Appends follow one another; one that goes over bytes appended before makes their checksums
    // stale.
    if (AppendedCover.Overlaps(offset, end)) AppendsExact = false;
    AppendedCover.Add(offset, end);
    const auto* b = static_cast<const uint8_t*>(buffer);
    if (!Appended.empty() && Appended.back().Offset + Appended.back().Length == offset) {
        Appended.back().Length += count;
        Appended.back().Sum = JournalAppendSum(Appended.back().Sum, b, count);
        return;
    }
    Appended.push_back({offset, static_cast<int64_t>(count), JournalAppendSum(0, b, count)});
}

void TFileHandler::ForgetStagedBase() noexcept {
    NoteAppends = false;
    AppendBase = -1;
    Appended.clear();
    AppendedCover.Clear();
    AppendsExact = true;
    AppendsBegun = false;
}

bool TFileHandler::TakeAppendedRanges(std::vector<TAppendedRange>& out) {
    out.swap(Appended);
    Appended.clear();
    AppendedCover.Clear();
    const bool exact = AppendsExact;
    AppendsExact = true;
    return exact;
}

bool TFileHandler::CutStagedAppends() noexcept {
    const int64_t base = AppendBase;
    ForgetStagedBase();
    if (base < 0 || File == nullptr) return true;
    try {
        TFileLockScope scope(*this);
        ImageValid = false;
        ForgetKnown();
        if (GetFileSize() <= base) return true;
        return SeekFile(0, base) == base && File->Write(HandleNo, nullptr, 0) == 0;
    } catch (...) {
        return false;
    }
}

void TFileHandler::KeepFailedAppend(int64_t offset, const void* buffer, uint32_t count) noexcept {
    // What the write landed past the file's length is cut away again. Should that fail too, the
    // journaled step that writes the kept write writes over what it left.
    if (offset + static_cast<int64_t>(count) > StagedFileEnd && SeekFile(0, StagedFileEnd) == StagedFileEnd)
        File->Write(HandleNo, nullptr, 0);
    try {
        const auto* b = static_cast<const uint8_t*>(buffer);
        Staged.push_back({offset, std::vector<uint8_t>(b, b + count)});
    } catch (...) {
        // Not kept: the write's own failure stands for it.
        return;
    }
    StageEnd = std::max(StageEnd, offset + static_cast<int64_t>(count));
    // The rest of the flush's appends wait for its journal as well.
    StageAppends = true;
}

void TFileHandler::DropStagedWrites() {
    TakeStagedWrites();
    ImageValid = false;
    ForgetKnown();
}

void TFileHandler::EndStagingForWrites(int64_t storedLength) {
    TakeStagedWrites();
    ImageValid = false;
    ForgetSettledReads();
    // The length followed the kept appends: the journal takes the file's own, the one given or
    // else the one it finds. (A length of 0, which a failed look gives as well, is not taken.)
    KnownLength = ImageTrusted && !InMemory && storedLength > 0 ? storedLength : -1;
}

void TFileHandler::UnstageWrites() {
    if (!Staging) return;
    WriteStagedWrites(TakeStagedWrites());
}

void TFileHandler::OverlayKeptWrites(int64_t offset, uint8_t* buffer, uint32_t count) const {
    const int64_t end = offset + count;
    for (const auto* list : {&Owed, &Staged})
        for (const TStagedWrite& w : *list) {
            const int64_t from = std::max(offset, w.Offset);
            const int64_t to = std::min(end, w.Offset + static_cast<int64_t>(w.Bytes.size()));
            if (from < to)
                std::memcpy(buffer + (from - offset), w.Bytes.data() + (from - w.Offset),
                            static_cast<size_t>(to - from));
        }
}

void TFileHandler::WriteAt(int64_t offset, const void* buffer, uint32_t count) {
    if (File == nullptr) Raise(DBE_WRITEERR);
    TFileLockScope scope(*this);
    WriteOwedWrites();
    // Noting appends, a write that reaches past the length at the start is kept up to it and
    // appended from it: every byte past it is an append, every kept write lies before it.
    if (Staging && NoteAppends && !StageAppends && offset < AppendBase &&
        offset + static_cast<int64_t>(count) > AppendBase) {
        const auto below = static_cast<uint32_t>(AppendBase - offset);
        WriteAt(offset, buffer, below);
        WriteAt(AppendBase, static_cast<const uint8_t*>(buffer) + below, count - below);
        return;
    }
    const bool staged = Staging && count > 0 && (StageAppends || offset < StageEnd);
    if (!staged && count > 0 && Staging && NoteAppends && !AppendsBegun) {
        if (BeforeFirstAppend) BeforeFirstAppend();
        AppendsBegun = true;
    }
    bool followChanged = false;
    bool heldFollows = false;
    if (staged) {
        const auto* b = static_cast<const uint8_t*>(buffer);
        // The bytes it replaces, while the image, the known ranges or the file's own copies still
        // hold them as stored: no kept or owed write has been over them (all of those follow such
        // writes too).
        const int64_t end = offset + static_cast<int64_t>(count);
        const uint8_t* stored = nullptr;
        if (ImageTrusted && !InMemory && Owed.empty() && !StagedCover.Overlaps(offset, end)) {
            if (ImageValid && offset >= ImageOffset &&
                end <= ImageOffset + static_cast<int64_t>(Image.size())) {
                stored = Image.data() + (offset - ImageOffset);
            } else if ((stored = KnownAt(offset, count)) != nullptr) {
                // One known range holds them: compared where they lie.
                followChanged = true;
            } else {
                if (StageStored.size() < count) StageStored.resize(count);
                if (CopyKnownRanges(offset, count, StageStored.data())) {
                    stored = StageStored.data();
                    // They hold the bytes the write leaves as they are: only its changed parts
                    // are followed.
                    followChanged = true;
                } else if (CopyHeldBytes(offset, count, StageStored.data())) {
                    stored = StageStored.data();
                    // The file's own copies hold every byte of the range and follow the write
                    // themselves: known ranges that overlap it take its changed parts, and no
                    // second copy of the rest is made.
                    followChanged = true;
                    heldFollows = true;
                }
            }
        }
        if (stored != nullptr) {
            // Only the parts that change the file are kept, each with the bytes it replaces: what
            // is left out holds the bytes it would write, for reads and for the journal alike.
            ChangedSpans(b, stored, count, KeptWriteGap, StageSpans);
            for (const auto& [from, to] : StageSpans) {
                const int64_t at = offset + static_cast<int64_t>(from);
                StagedImages.push_back({at, std::vector<uint8_t>(stored + from, stored + to)});
                Staged.push_back({at, std::vector<uint8_t>(b + from, b + to)});
                StagedCover.Add(at, offset + static_cast<int64_t>(to));
            }
        } else {
            StagedCover.Add(offset, end);
            Staged.push_back({offset, std::vector<uint8_t>(b, b + count)});
        }
        StageEnd = std::max(StageEnd, end);
    }
    if (JournalOn) {
        StartJournalLength();
        Wrote = true;
        KeepBeforeWrite(offset, count);
    }
    ForgetSettledReads(offset, std::max<uint32_t>(count, 1));
    const bool imageRange = ImageValid && offset == ImageOffset && count == Image.size();
    if (ImageValid && offset < ImageOffset + static_cast<int64_t>(Image.size()) &&
        ImageOffset < offset + static_cast<int64_t>(count))
        ImageValid = false;
    // A write beside the image (a record, a page) leaves it as it is.
    const bool imageKept = ImageValid;
    try {
        if (staged) {
        } else if (count == 0) {
            if (SeekFile(0, offset) != offset) Raise(DBE_WRITEERR);
        } else if (File->WriteAt(HandleNo, offset, buffer, count) != static_cast<int32_t>(count)) {
            if (Staging) KeepFailedAppend(offset, buffer, count);
            Raise(DBE_WRITEERR);
        } else if (Staging) {
            StagedFileEnd = std::max(StagedFileEnd, offset + static_cast<int64_t>(count));
            if (NoteAppends) NoteAppended(offset, buffer, count);
        }
    } catch (...) {
        // What a failed write left in the range is not known.
        ImageValid = false;
        ForgetKnownIn(offset, count);
        KnownLength = -1;
        throw;
    }
    if (imageRange) {
        std::memcpy(Image.data(), buffer, count);
        ImageValid = true;
        // The image holds the range's bytes: a known range of it would only be a second copy.
        ForgetKnownIn(offset, count);
        if (KnownLength >= 0) KnownLength = std::max(KnownLength, offset + static_cast<int64_t>(count));
        return;
    }
    ImageValid = imageKept;
    if (!followChanged) {
        FollowWrite(offset, buffer, count);
        return;
    }
    for (const auto& [from, to] : StageSpans)
        FollowWrite(offset + static_cast<int64_t>(from), static_cast<const uint8_t*>(buffer) + from,
                    static_cast<uint32_t>(to - from), !heldFollows);
}

void TFileHandler::WriteFollowedAt(int64_t offset, const void* buffer, uint32_t count) {
    if (File == nullptr) Raise(DBE_WRITEERR);
    TFileLockScope scope(*this);
    if (Staging || ImageValid || !Owed.empty() || PendingKnown > 0 || count == 0) {
        WriteAt(offset, buffer, count);
        return;
    }
    if (JournalOn) {
        StartJournalLength();
        Wrote = true;
        KeepBeforeWrite(offset, count);
    }
    ForgetSettledReads(offset, count);
    // The journal may have taken known ranges over as the write's image: those get its bytes.
    const bool handedOver = PendingKnown > 0;
    const int64_t inside = ImageTrusted && !InMemory ? KnownLength : -1;
    const int32_t wrote = offset + static_cast<int64_t>(count) <= inside
                              ? File->WriteInPlaceAt(HandleNo, offset, buffer, count, inside)
                              : File->WriteAt(HandleNo, offset, buffer, count);
    if (wrote != static_cast<int32_t>(count)) {
        // What a failed write left in the range is not known.
        ForgetKnownIn(offset, count);
        KnownLength = -1;
        Raise(DBE_WRITEERR);
    }
    if (handedOver) {
        FollowWrite(offset, buffer, count);
        return;
    }
    if (KnownLength >= 0) KnownLength = std::max(KnownLength, offset + static_cast<int64_t>(count));
}

void ChangedSpans(const uint8_t* now, const uint8_t* stored, size_t count, size_t gap,
                  std::vector<std::pair<size_t, size_t>>& spans) {
    spans.clear();
    // The units compared: eight-byte words from the start, then the bytes past the last whole one.
    const size_t words = count - count % 8;
    auto wordDiffers = [&](size_t at) {
        uint64_t x, y;
        std::memcpy(&x, now + at, 8);
        std::memcpy(&y, stored + at, 8);
        return x != y;
    };
    // Long runs of equal bytes are passed over a block at a time.
    constexpr size_t Block = 256;
    auto blockDiffers = [&](size_t at) { return std::memcmp(now + at, stored + at, Block) != 0; };
    auto unitEnd = [&](size_t at) { return at < words ? at + 8 : at + 1; };
    // The first unit at or past the unit at `at` that differs; `count` when none does. Changed
    // units often follow each other: the next one is looked at alone before whole blocks are.
    auto nextDiffering = [&](size_t at) {
        if (at + 8 <= words && wordDiffers(at)) return at;
        while (at + Block <= words && !blockDiffers(at)) at += Block;
        for (; at + 8 <= words; at += 8)
            if (wordDiffers(at)) return at;
        for (; at < count; ++at)
            if (now[at] != stored[at]) return at;
        return count;
    };
    // The last unit that differs, looked for back from the end down to the unit at `from`, which
    // does.
    auto lastDiffering = [&](size_t from) {
        for (size_t at = count; at > words;)
            if (--at >= from && now[at] != stored[at]) return at;
        size_t end = words;
        while (end >= from + Block && !blockDiffers(end - Block)) end -= Block;
        for (; end > from; end -= 8)
            if (wordDiffers(end - 8)) return end - 8;
        return from;
    };
    const size_t first = nextDiffering(0);
    if (first == count) return;
    const size_t last = lastDiffering(first);
    // No run of equal units between the first and the last changed one reaches `gap`: one part.
    if (last <= unitEnd(first) || last - unitEnd(first) < gap) {
        spans.emplace_back(first, unitEnd(last));
        return;
    }
    for (size_t at = first; at < count;) {
        const size_t begin = at;
        size_t end = unitEnd(at);
        for (;;) {
            // Changed words side by side are passed over in one go.
            while (end + 8 <= words && wordDiffers(end)) end += 8;
            at = nextDiffering(end);
            if (at >= count || at - end >= gap) break;
            end = unitEnd(at);
        }
        spans.emplace_back(begin, end);
    }
}

void JoinChangedSpans(const std::pair<size_t, size_t>* spans, size_t count, size_t gap,
                      std::vector<std::pair<size_t, size_t>>& out) {
    out.clear();
    for (size_t k = 0; k < count; ++k) {
        if (!out.empty() && spans[k].first - out.back().second < gap)
            out.back().second = spans[k].second;
        else
            out.push_back(spans[k]);
    }
}

void TFileHandler::NoteStoredBytes(int64_t offset, const void* bytes, uint32_t count) {
    // Read again with other bytes than this handler last knew: another writer changed the file,
    // and the known ranges may be stale.
    const bool same = ImageValid && offset == ImageOffset && count == Image.size() &&
                      std::memcmp(Image.data(), bytes, count) == 0;
    if (!same) ForgetKnown();
    const auto* b = static_cast<const uint8_t*>(bytes);
    Image.assign(b, b + count);
    ImageOffset = offset;
    ImageValid = true;
}

void TFileHandler::ForgetStoredBytes() {
    ImageValid = false;
    ForgetKnown();
}

// ---- Known ranges ----

const uint8_t* TFileHandler::KnownAt(int64_t offset, uint32_t count) {
    if (!(ImageTrusted || Settled) || count == 0) return nullptr;
    const int64_t end = offset + static_cast<int64_t>(count);
    if (ImageValid && offset >= ImageOffset && end <= ImageOffset + static_cast<int64_t>(Image.size()))
        return Image.data() + (offset - ImageOffset);
    auto at = Known.upper_bound(offset);
    if (at == Known.begin()) return nullptr;
    --at;
    TKnownRange& range = at->second;
    if (range.Pending || end > at->first + static_cast<int64_t>(range.Bytes.size())) return nullptr;
    range.Used = ++KnownClock;
    return range.Bytes.data() + (offset - at->first);
}

bool TFileHandler::CopyKnownBytes(int64_t offset, uint32_t count, uint8_t* out) {
    if (!ImageTrusted || InMemory || count == 0) return false;
    return CopyKnownRanges(offset, count, out) || CopyHeldBytes(offset, count, out);
}

bool TFileHandler::CopyKnownRanges(int64_t offset, uint32_t count, uint8_t* out) {
    const int64_t end = offset + static_cast<int64_t>(count);
    int64_t at = offset;
    auto range = Known.upper_bound(offset);
    if (range == Known.begin()) return false;
    --range;
    // Known ranges are disjoint and ordered: each must begin where the last one ended.
    for (; at < end; ++range) {
        if (range == Known.end() || range->first > at || range->second.Pending) return false;
        const int64_t rangeEnd = range->first + static_cast<int64_t>(range->second.Bytes.size());
        if (rangeEnd <= at) return false;
        const int64_t to = std::min(end, rangeEnd);
        std::memcpy(out + (at - offset), range->second.Bytes.data() + (at - range->first),
                    static_cast<size_t>(to - at));
        range->second.Used = ++KnownClock;
        at = to;
    }
    return true;
}

bool TFileHandler::KeepKnownSpan(int64_t offset, uint32_t length) {
    const size_t at = KeptStore.size();
    KeptStore.resize(at + length);
    if (!CopyKnownBytes(offset, length, KeptStore.data() + at)) {
        KeptStore.resize(at);
        return false;
    }
    ListKept(offset, at, length);
    return true;
}

bool TFileHandler::TakeKnown(int64_t offset, void* out, uint32_t count) {
    const uint8_t* known = KnownAt(offset, count);
    if (known == nullptr) return false;
    std::memcpy(out, known, count);
    return true;
}

void TFileHandler::NoteKnown(int64_t offset, const void* bytes, uint32_t count, std::vector<uint8_t>* take) {
    if (!ImageTrusted || InMemory || count == 0 || count > MaxKnownRange) return;
    auto at = Known.find(offset);
    if (at != Known.end() && at->second.Bytes.size() == count) {
        if (take != nullptr)
            at->second.Bytes.swap(*take);
        else
            std::memcpy(at->second.Bytes.data(), bytes, count);
        at->second.Used = ++KnownClock;
        SetPending(at->second, false);
        return;
    }
    ForgetKnownIn(offset, count);
    const auto* b = static_cast<const uint8_t*>(bytes);
    TKnownMap::node_type node;
    if (!SpareKnown.empty()) {
        node = std::move(SpareKnown.back());
        SpareKnown.pop_back();
        SpareKnownBytes -= node.mapped().Bytes.capacity();
        node.key() = offset;
    } else {
        KnownMaker.try_emplace(offset);
        node = KnownMaker.extract(KnownMaker.begin());
    }
    TKnownRange& range = node.mapped();
    if (take != nullptr) {
        range.Bytes.swap(*take);
    } else {
        if (range.Bytes.capacity() < count && !SpareBuffers.empty()) range.Bytes = SpareBuffer();
        range.Bytes.assign(b, b + count);
    }
    range.Used = ++KnownClock;
    Known.insert(std::move(node));
    KnownTotal += count;
    if (KnownTotal > KnownLimit) TrimKnown();
}

TFileHandler::TKnownMap::iterator TFileHandler::DropKnown(TKnownMap::iterator at) {
    KnownTotal -= at->second.Bytes.size();
    SetPending(at->second, false);
    auto next = std::next(at);
    TKnownMap::node_type node = Known.extract(at);
    // Ranges of a page or so are kept for the next ones, without allocating.
    // A trim gives up a quarter of the ranges at once: while they and the ranges left stay
    // within the limit, all of them are kept, and the ranges read next take them.
    const size_t bytes = node.mapped().Bytes.capacity();
    if (bytes <= MaxSpareKnownBytes &&
        (SpareKnown.size() < MaxSpareKnown || SpareKnownBytes + bytes + KnownTotal <= KnownLimit)) {
        SpareKnownBytes += bytes;
        SpareKnown.push_back(std::move(node));
    }
    return next;
}

void TFileHandler::FollowWrite(int64_t offset, const void* bytes, uint32_t count, bool noteNew) {
    if (count == 0) return;
    const int64_t end = offset + static_cast<int64_t>(count);
    if (KnownLength >= 0) KnownLength = std::max(KnownLength, end);
    const auto* b = static_cast<const uint8_t*>(bytes);
    // A write of several whole units (pages written in one go) is followed unit by unit, so that
    // the known ranges stay the units that are read and written one at a time.
    if (KnownUnit > 0 && count > KnownUnit && count % KnownUnit == 0 && offset % KnownUnit == 0) {
        for (uint32_t at = 0; at < count; at += KnownUnit)
            FollowWrite(offset + at, b + at, KnownUnit, noteNew);
        return;
    }
    // Known ranges are disjoint: when those the write overlaps cover all of it, they hold its
    // bytes now and nothing is noted anew.
    int64_t covered = 0;
    auto at = Known.upper_bound(offset);
    if (at != Known.begin()) --at;
    while (at != Known.end() && at->first < end) {
        const int64_t rangeEnd = at->first + static_cast<int64_t>(at->second.Bytes.size());
        if (rangeEnd <= offset) {
            ++at;
            continue;
        }
        // A range handed to the journal gets its bytes from a write of all of it; any other
        // write leaves it partly unknown.
        if (at->second.Pending && (at->first < offset || rangeEnd > end)) {
            at = DropKnown(at);
            continue;
        }
        const int64_t from = std::max(offset, at->first);
        const int64_t to = std::min(end, rangeEnd);
        std::memcpy(at->second.Bytes.data() + (from - at->first), b + (from - offset),
                    static_cast<size_t>(to - from));
        at->second.Used = ++KnownClock;
        SetPending(at->second, false);
        covered += to - from;
        ++at;
    }
    if (covered < static_cast<int64_t>(count) && noteNew) NoteKnown(offset, bytes, count);
}

void TFileHandler::ForgetKnownIn(int64_t offset, uint32_t count) {
    const int64_t end = offset + static_cast<int64_t>(count);
    auto at = Known.upper_bound(offset);
    if (at != Known.begin()) {
        auto before = std::prev(at);
        if (before->first + static_cast<int64_t>(before->second.Bytes.size()) > offset) at = before;
    }
    while (at != Known.end() && at->first < end) at = DropKnown(at);
}

void TFileHandler::TrustStoredBytes(bool trusted) {
    ImageTrusted = trusted;
    if (!trusted && Kept.empty() && KeptStore.capacity() > 4 * MaxKeptRead) {
        std::vector<uint8_t>().swap(KeptStore);
        std::vector<TKeptBytes>().swap(Kept);
    }
    if (!trusted || SettledHeld == 0) return;
    // Oldest first, so that a range read twice keeps its newest bytes.
    for (size_t k = 0; k < MaxSettledReads; ++k) {
        TSettledRead& read = SettledReads[(SettledNext + k) % MaxSettledReads];
        if (read.Bytes.empty()) continue;
        const auto count = static_cast<uint32_t>(read.Bytes.size());
        NoteKnown(read.Offset, read.Bytes.data(), count, &read.Bytes);
        read.Bytes.clear();
    }
    SettledHeld = 0;
}

void TFileHandler::NoteSettledRead(int64_t offset, const void* bytes, uint32_t count) {
    if (InMemory || count == 0 || count > MaxSettledRead) return;
    TSettledRead& read = SettledReads[SettledNext];
    SettledNext = (SettledNext + 1) % MaxSettledReads;
    if (read.Bytes.empty()) ++SettledHeld;
    const auto* b = static_cast<const uint8_t*>(bytes);
    read.Offset = offset;
    read.Bytes.assign(b, b + count);
}

void TFileHandler::ForgetSettledReads(int64_t offset, uint32_t count) {
    if (SettledHeld == 0) return;
    const int64_t end = offset + static_cast<int64_t>(count);
    for (TSettledRead& read : SettledReads) {
        if (read.Bytes.empty()) continue;
        if (count != 0 &&
            (read.Offset >= end || read.Offset + static_cast<int64_t>(read.Bytes.size()) <= offset))
            continue;
        read.Bytes.clear();
        --SettledHeld;
    }
}

void TFileHandler::ForgetKnown() {
    ForgetSettledReads();
    Known.clear();
    PendingKnown = 0;
    KnownTotal = 0;
    KnownLength = -1;
}

void TFileHandler::TrimKnown() {
    // Down to three quarters, least recently used first: one pass now and then rather than one
    // per range.
    std::vector<std::pair<uint64_t, int64_t>> byUse;
    byUse.reserve(Known.size());
    for (const auto& [offset, range] : Known) byUse.emplace_back(range.Used, offset);
    std::sort(byUse.begin(), byUse.end());
    for (const auto& [used, offset] : byUse) {
        if (KnownTotal <= KnownLimit / 4 * 3) break;
        DropKnown(Known.find(offset));
    }
}

// ---- Write journal ----

void TFileHandler::BeginWriteJournal() {
    PutBackOwed = false;
    ForgetKept();
    JournalOn = Wrote = false;
    JournalLength = -1;
    if (File == nullptr || !IsOpen) return;
    // The image, like every range known while trusted, is kept at the first write of it.
    JournalOn = true;
}

void TFileHandler::EndWriteJournal() {
    JournalOn = false;
    // A put-back still owed keeps its images until it is done.
    if (!PutBackOwed) ForgetKept();
}

void TFileHandler::StartJournalLength() {
    if (JournalLength >= 0) return;
    if (ImageTrusted && KnownLength >= 0) {
        JournalLength = KnownLength;
        return;
    }
    // Without the length a put-back could not tell what to cut off: nothing is changed then.
    TFileLockScope scope(*this);
    int64_t position = SeekFile(1, 0);
    int64_t size = SeekFile(2, 0);
    if (position < 0 || size < 0 || SeekFile(0, position) != position) Raise(DBE_WRITEERR);
    JournalLength = size;
    if (ImageTrusted && !InMemory) KnownLength = size;
}

bool TFileHandler::KeptAlready(int64_t offset, uint32_t length) const {
    return KeptCover.Covers(offset, offset + static_cast<int64_t>(length));
}

bool TFileHandler::TRangeCover::Covers(int64_t begin, int64_t end) const {
    if (InTree) {
        auto at = Tree.upper_bound(begin);
        return at != Tree.begin() && end <= std::prev(at)->second;
    }
    auto at = std::upper_bound(Flat.begin(), Flat.end(), begin,
                               [](int64_t value, const auto& range) { return value < range.first; });
    return at != Flat.begin() && end <= std::prev(at)->second;
}

bool TFileHandler::TRangeCover::Overlaps(int64_t begin, int64_t end) const {
    // The last range starting before `end` reaches past `begin`, or none does.
    if (InTree) {
        auto at = Tree.lower_bound(end);
        return at != Tree.begin() && std::prev(at)->second > begin;
    }
    auto at = std::lower_bound(Flat.begin(), Flat.end(), end,
                               [](const auto& range, int64_t value) { return range.first < value; });
    return at != Flat.begin() && std::prev(at)->second > begin;
}

void TFileHandler::TRangeCover::Add(int64_t begin, int64_t end) {
    if (InTree) {
        auto at = Tree.upper_bound(begin);
        if (at != Tree.begin() && std::prev(at)->second >= begin) --at;
        while (at != Tree.end() && at->first <= end) {
            begin = std::min(begin, at->first);
            end = std::max(end, at->second);
            at = Tree.erase(at);
        }
        Tree.emplace(begin, end);
        return;
    }
    auto at = std::upper_bound(Flat.begin(), Flat.end(), begin,
                               [](int64_t value, const auto& range) { return value < range.first; });
    if (at != Flat.begin() && std::prev(at)->second >= begin) --at;
    auto last = at;
    for (; last != Flat.end() && last->first <= end; ++last) {
        begin = std::min(begin, last->first);
        end = std::max(end, last->second);
    }
    if (at == last) {
        Flat.insert(at, {begin, end});
    } else {
        *at = {begin, end};
        Flat.erase(std::next(at), last);
    }
    if (Flat.size() <= MaxFlat) return;
    Tree.insert(Flat.begin(), Flat.end());
    Flat.clear();
    InTree = true;
}

void TFileHandler::TRangeCover::Clear() {
    Flat.clear();
    Tree.clear();
    InTree = false;
}

void TFileHandler::AddKept(int64_t offset, const uint8_t* bytes, uint32_t count) {
    const size_t at = KeptStore.size();
    KeptStore.insert(KeptStore.end(), bytes, bytes + count);
    ListKept(offset, at, count);
}

void TFileHandler::ListKept(int64_t offset, size_t storedAt, uint32_t count, int32_t buffer) {
    Kept.push_back({offset, storedAt, count, buffer});
    KeptCover.Add(offset, offset + static_cast<int64_t>(count));
}

void TFileHandler::ForgetKept() {
    Kept.clear();
    KeptCover.Clear();
    // Ranges handed over for writes that did not come are not known.
    for (auto at = Known.begin(); PendingKnown > 0 && at != Known.end();)
        at = at->second.Pending ? DropKnown(at) : std::next(at);
    for (std::vector<uint8_t>& buffer : KeptBuffers)
        if (SpareBuffers.size() < MaxSpareBuffers && buffer.capacity() <= MaxSpareKnownBytes)
            SpareBuffers.push_back(std::move(buffer));
    KeptBuffers.clear();
    // The store stays for the next edit unless a large commit grew it; while trusted (the
    // interval commits of one transaction follow each other) up to MaxTrustedKeptStore stays, so
    // that each commit does not take fresh memory for its images again.
    if (KeptStore.capacity() > (ImageTrusted ? MaxTrustedKeptStore : 4 * MaxKeptRead)) {
        std::vector<uint8_t>().swap(KeptStore);
        std::vector<TKeptBytes>().swap(Kept);
    } else {
        KeptStore.clear();
    }
}

void TFileHandler::KeepKnownBytes(int64_t offset, const uint8_t* bytes, uint32_t count) {
    if (count == 0 || KeptAlready(offset, count)) return;
    AddKept(offset, bytes, count);
}

void TFileHandler::KeepBeforeWrites(std::vector<std::pair<int64_t, uint32_t>>& ranges) {
    if (!JournalOn || File == nullptr || ranges.empty()) return;
    TFileLockScope scope(*this);
    StartJournalLength();
    // The store takes the images of all the ranges at most: grown once rather than step by step,
    // which would copy what it holds again at each step (a commit of a thousand pages copied
    // megabytes several times over, into memory touched for the first time at each step).
    size_t most = 0;
    for (const auto& range : ranges) most += range.second;
    KeptStore.reserve(KeptStore.size() + most);
    // Ranges kept already, past the start's length or known in memory need no read.
    size_t left = 0;
    for (const auto& [offset, count] : ranges) {
        if (offset >= JournalLength || count == 0) continue;
        uint32_t length = static_cast<uint32_t>(std::min<int64_t>(count, JournalLength - offset));
        if (KeptAlready(offset, length) || HandOverKnown(offset, length, false)) continue;
        if (const uint8_t* known = KnownAt(offset, length)) {
            AddKept(offset, known, length);
            continue;
        }
        if (KeepKnownSpan(offset, length)) continue;
        ranges[left++] = {offset, length};
    }
    ranges.resize(left);
    std::sort(ranges.begin(), ranges.end());
    std::vector<uint8_t>& joined = JoinedRead;
    size_t first = 0;
    while (first < ranges.size()) {
        // One read from the first range to the last one that lies close enough behind it.
        int64_t begin = ranges[first].first;
        int64_t end = begin + ranges[first].second;
        size_t last = first + 1;
        while (last < ranges.size() && ranges[last].first - end <= MaxJoinedGap &&
               ranges[last].first + ranges[last].second - begin <= MaxKeptRead) {
            end = std::max<int64_t>(end, ranges[last].first + ranges[last].second);
            ++last;
        }
        end = std::min(end, JournalLength);
        if (begin < end) {
            const auto want = static_cast<uint32_t>(end - begin);
            if (joined.size() < want) joined.resize(want);
            if (File->ReadAt(HandleNo, begin, joined.data(), want) == static_cast<int32_t>(want)) {
                for (size_t k = first; k < last; ++k) {
                    int64_t offset = ranges[k].first;
                    int64_t stop = std::min<int64_t>(offset + ranges[k].second, end);
                    if (offset < stop)
                        KeepKnownBytes(offset, joined.data() + (offset - begin),
                                       static_cast<uint32_t>(stop - offset));
                }
            }
        }
        first = last;
    }
}

void TFileHandler::KeepStoredImage(int64_t offset, std::vector<uint8_t>&& bytes) {
    if (!JournalOn || Wrote || File == nullptr || bytes.empty()) return;
    TFileLockScope scope(*this);
    StartJournalLength();
    if (offset >= JournalLength) return;
    const auto length =
        static_cast<uint32_t>(std::min<int64_t>(static_cast<int64_t>(bytes.size()), JournalLength - offset));
    if (KeptAlready(offset, length)) return;
    // Taken over as it is, without a copy.
    bytes.resize(length);
    KeptBuffers.push_back(std::move(bytes));
    ListKept(offset, 0, length, static_cast<int32_t>(KeptBuffers.size() - 1));
}

void TFileHandler::KeepBeforeWrite(int64_t offset, uint32_t count) {
    // Bytes past the length at the start are cut off again. Every byte keeps its first image:
    // a range within one kept already is not kept again, and the oldest image is put back last.
    if (count == 0 || offset >= JournalLength) return;
    uint32_t length = static_cast<uint32_t>(std::min<int64_t>(count, JournalLength - offset));
    if (KeptAlready(offset, length) || HandOverKnown(offset, length, true)) return;
    if (const uint8_t* known = KnownAt(offset, length)) {
        AddKept(offset, known, length);
        return;
    }
    if (KeepKnownSpan(offset, length)) return;
    const size_t at = KeptStore.size();
    KeptStore.resize(at + length);
    // A range that cannot be read first is not written either: the write fails with nothing
    // changed.
    if (File->ReadAt(HandleNo, offset, KeptStore.data() + at, length) != static_cast<int32_t>(length)) {
        KeptStore.resize(at);
        Raise(DBE_WRITEERR);
    }
    ListKept(offset, at, length);
}

std::vector<uint8_t> TFileHandler::SpareBuffer() {
    if (SpareBuffers.empty()) return {};
    std::vector<uint8_t> buffer = std::move(SpareBuffers.back());
    SpareBuffers.pop_back();
    return buffer;
}

bool TFileHandler::HandOverKnown(int64_t offset, uint32_t length, bool atWrite) {
    if (!ImageTrusted || length == 0) return false;
    if (atWrite && ImageValid && offset == ImageOffset && length == Image.size()) {
        // The write that follows at once gives the image its bytes or, failing, drops it: what it
        // holds until then is never read.
        HandOver(offset, Image);
        return true;
    }
    // Known ranges end to end over exactly the range, none of them handed over already.
    const int64_t end = offset + static_cast<int64_t>(length);
    const auto first = Known.find(offset);
    int64_t next = offset;
    for (auto at = first; at != Known.end() && at->first == next && next < end && !at->second.Pending; ++at)
        next += static_cast<int64_t>(at->second.Bytes.size());
    if (first == Known.end() || next != end) return false;
    for (auto at = first; at != Known.end() && at->first < end; ++at) {
        HandOver(at->first, at->second.Bytes);
        at->second.Used = ++KnownClock;
        SetPending(at->second, true);
    }
    return true;
}

void TFileHandler::HandOver(int64_t offset, std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> held = SpareBuffer();
    held.resize(bytes.size());
    held.swap(bytes);
    const auto length = static_cast<uint32_t>(held.size());
    KeptBuffers.push_back(std::move(held));
    ListKept(offset, 0, length, static_cast<int32_t>(KeptBuffers.size() - 1));
}

bool TFileHandler::TakeBackWrites() noexcept {
    if (!JournalOn && !PutBackOwed) return true;
    JournalOn = false;
    bool ok = true;
    for (auto it = Kept.rbegin(); it != Kept.rend(); ++it) {
        try {
            WriteAt(it->Offset, KeptBytes(*it), it->Length);
        } catch (...) {
            ok = false;
        }
    }
    try {
        TFileLockScope scope(*this);
        if (JournalLength >= 0 && GetFileSize() > JournalLength) {
            if (SeekFile(0, JournalLength) != JournalLength) Raise(DBE_WRITEERR);
            TruncateFile();
        }
    } catch (...) {
        ok = false;
    }
    // The images stay for another try: writing them again, newest first, gives the same bytes.
    PutBackOwed = !ok;
    if (PutBackOwed) return false;
    ForgetKept();
    Kept.shrink_to_fit();
    KeptStore.shrink_to_fit();
    return ok;
}

}  // namespace dbengine
