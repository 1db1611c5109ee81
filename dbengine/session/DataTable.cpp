#include "dbengine/session/DataTable.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>

#include "dbengine/file/FileList.h"
#include "dbengine/file/LockWaits.h"
#include "dbengine/os/OSLayer.h"
#include "dbengine/session/DataDirectory.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/util/EngineUtils.h"
#include "dbengine/util/FirstFailure.h"
#include "dbengine/util/Invariant.h"
#include "framework/core/Seams.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace dbengine {

namespace {

// Lock bitmaps start with room for this many records.
constexpr uint32_t InitialBitmapSize = 8192;

bool EndsWithDat(const std::string& name) {
    return name.size() >= 4 && SameNameText(name.substr(name.size() - 4), ".DAT");
}

// The name with a trailing ".DAT" replaced by the extension, or the extension appended.
std::string WithExtension(const std::string& name, const char* extension) {
    return (EndsWithDat(name) ? name.substr(0, name.size() - 4) : name) + extension;
}

using TStagedWrites = std::vector<TFileHandler::TStagedWrite>;

// The kept writes of one file as disjoint ranges in the order of their offsets (ranges that
// overlap joined), each byte holding what the last write of it held.
TStagedWrites JoinStagedWrites(TStagedWrites writes) {
    // Mostly kept in the order of the files already, and apart.
    bool apart = true;
    for (size_t i = 1; i < writes.size() && apart; ++i)
        apart = writes[i].Offset >= writes[i - 1].Offset + static_cast<int64_t>(writes[i - 1].Bytes.size());
    if (apart) return writes;
    std::vector<size_t> order(writes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return writes[a].Offset < writes[b].Offset; });
    TStagedWrites joined;
    std::vector<int64_t> ends;
    for (size_t i : order) {
        const TFileHandler::TStagedWrite& w = writes[i];
        const int64_t end = w.Offset + static_cast<int64_t>(w.Bytes.size());
        if (!joined.empty() && w.Offset < ends.back()) {
            ends.back() = std::max(ends.back(), end);
        } else {
            joined.push_back({w.Offset, {}});
            ends.push_back(end);
        }
    }
    if (joined.size() == writes.size()) {
        // Disjoint already: only their order changes.
        TStagedWrites sorted;
        sorted.reserve(writes.size());
        for (size_t i : order) sorted.push_back(std::move(writes[i]));
        return sorted;
    }
    for (size_t k = 0; k < joined.size(); ++k)
        joined[k].Bytes.resize(static_cast<size_t>(ends[k] - joined[k].Offset));
    for (const TFileHandler::TStagedWrite& w : writes) {
        auto at = std::upper_bound(
            joined.begin(), joined.end(), w.Offset,
            [](int64_t offset, const TFileHandler::TStagedWrite& j) { return offset < j.Offset; });
        --at;
        std::copy(w.Bytes.begin(), w.Bytes.end(), at->Bytes.begin() + (w.Offset - at->Offset));
    }
    return joined;
}

// Sets `out` to the bytes of the range from `images` (disjoint, sorted by offset) when they hold
// every one of them; false (and `out` empty) otherwise.
bool CopyFromImages(const TStagedWrites& images, int64_t offset, size_t count, std::vector<uint8_t>& out) {
    out.clear();
    const int64_t end = offset + static_cast<int64_t>(count);
    auto at =
        std::upper_bound(images.begin(), images.end(), offset,
                         [](int64_t value, const TFileHandler::TStagedWrite& i) { return value < i.Offset; });
    if (at == images.begin()) return count == 0;
    --at;
    out.reserve(count);
    for (int64_t from = offset; from < end; ++at) {
        const int64_t imageEnd = at == images.end() || at->Offset > from
                                     ? from
                                     : at->Offset + static_cast<int64_t>(at->Bytes.size());
        if (imageEnd <= from) {
            out.clear();
            return false;
        }
        const int64_t to = std::min(end, imageEnd);
        const uint8_t* bytes = at->Bytes.data() + (from - at->Offset);
        out.insert(out.end(), bytes, bytes + (to - from));
        from = to;
    }
    return true;
}

// Appends to `spans` the parts of a write that change the file (see ChangedSpans): what lies past
// the stored bytes (the first image.size() bytes) is new all of it. `scratch` is ChangedSpans'
// output, kept by the caller from one write to the next.
void AppendChangedSpans(const std::vector<uint8_t>& now, const std::vector<uint8_t>& image, size_t gap,
                        std::vector<std::pair<size_t, size_t>>& scratch,
                        std::vector<std::pair<size_t, size_t>>& spans) {
    const size_t stored = std::min(image.size(), now.size());
    ChangedSpans(now.data(), image.data(), stored, gap, scratch);
    if (stored < now.size()) {
        if (!scratch.empty() && stored - scratch.back().second < gap)
            scratch.back().second = now.size();
        else
            scratch.emplace_back(stored, now.size());
    }
    spans.insert(spans.end(), scratch.begin(), scratch.end());
}

// Notes the ranges a commit appended past the file's length before it (TFileHandler::
// StagedBaseLength) by their offsets, lengths and checksums. Unless `exact` (a later write went
// over bytes appended before it), the checksums are taken from the file (of `size` bytes), over
// all of it past that length: nothing written there waits for the journal.
void NoteJournalAppends(TJournalEncoder& add, const std::string& own, TFileHandler& file,
                        const std::vector<TFileHandler::TAppendedRange>& appended, bool exact, int64_t size) {
    if (exact) {
        for (const TFileHandler::TAppendedRange& a : appended) add.Appended(own, a.Offset, a.Length, a.Sum);
        return;
    }
    const int64_t base = file.StagedBaseLength();
    if (size <= base) return;
    constexpr int64_t Chunk = 1 << 20;
    std::vector<uint8_t> buffer;
    uint32_t sum = 0;
    for (int64_t at = base; at < size;) {
        const int64_t count = std::min(Chunk, size - at);
        buffer.resize(static_cast<size_t>(count));
        file.ReadStoredAt(at, buffer.data(), static_cast<uint32_t>(count));
        sum = JournalAppendSum(sum, buffer.data(), buffer.size());
        at += count;
    }
    add.Appended(own, base, size - base, sum);
}

// Notes disjoint writes of a file in the journal, each with the checksums of the bytes it
// replaces. Those bytes come from `known` (the stored bytes the file knew as the writes were
// kept, see TFileHandler::TakeStagedWrites) where it holds all of a write's, else from the file:
// ranges a small gap apart are read in one go, what lies past the file's end is not. With
// `before`, the stored bytes of each write are kept there, one entry per write, and only what
// changes the file is noted and left to write: the writes are cut to the parts whose bytes
// differ from those (a page whose bytes are the same goes). `size`: the file's size (-1: taken
// here).
void NoteJournalPatches(TJournalEncoder& add, const std::string& own, TFileHandler& file,
                        TStagedWrites& writes, TStagedWrites known = {}, TStagedWrites* before = nullptr,
                        int64_t fileSize = -1) {
    constexpr int64_t JoinedReadGap = 4096;
    constexpr int64_t MaxJoinedRead = 1 << 20;
    // Equal bytes between changed ones that are noted or written with them rather than cut
    // out: a patch of its own takes about this much in the journal, a write its system call.
    constexpr size_t NotedGap = 64;
    constexpr size_t WrittenGap = TFileHandler::KeptWriteGap;
    const int64_t size = fileSize >= 0 ? fileSize : file.GetFileSize();
    // Kept in the order written: mostly the files' order already, the header's coming last.
    auto byOffset = [](const TFileHandler::TStagedWrite& a, const TFileHandler::TStagedWrite& b) {
        return a.Offset < b.Offset;
    };
    const auto unsorted = std::is_sorted_until(known.begin(), known.end(), byOffset);
    std::sort(unsorted, known.end(), byOffset);
    std::inplace_merge(known.begin(), unsorted, known.end(), byOffset);
    // The stored part of each write's range.
    auto storedOf = [&](const TFileHandler::TStagedWrite& w) {
        return static_cast<size_t>(
            std::max<int64_t>(0, std::min(w.Offset + static_cast<int64_t>(w.Bytes.size()), size) - w.Offset));
    };
    TStagedWrites images(writes.size());
    std::vector<size_t> unknown;
    for (size_t i = 0; i < writes.size(); ++i) {
        images[i].Offset = writes[i].Offset;
        const size_t stored = storedOf(writes[i]);
        // An image of exactly the write's range (a page) is taken as it is.
        auto same = std::lower_bound(
            known.begin(), known.end(), writes[i].Offset,
            [](const TFileHandler::TStagedWrite& k, int64_t value) { return k.Offset < value; });
        if (same != known.end() && same->Offset == writes[i].Offset && same->Bytes.size() == stored) {
            images[i].Bytes = std::move(same->Bytes);
        } else if (!CopyFromImages(known, writes[i].Offset, stored, images[i].Bytes)) {
            unknown.push_back(i);
            continue;
        }
#if ENGINE_INVARIANTS_ON
        std::vector<uint8_t> onDisk(images[i].Bytes.size());
        if (!onDisk.empty())
            file.ReadStoredAt(writes[i].Offset, onDisk.data(), static_cast<uint32_t>(onDisk.size()));
        ENGINE_INVARIANT(onDisk == images[i].Bytes, "a kept write's known image is the file's bytes");
#endif
    }
    std::vector<uint8_t> buffer;
    for (size_t k = 0; k < unknown.size();) {
        const int64_t from = writes[unknown[k]].Offset;
        int64_t to = from + static_cast<int64_t>(writes[unknown[k]].Bytes.size());
        size_t last = k + 1;
        while (last < unknown.size()) {
            const TFileHandler::TStagedWrite& w = writes[unknown[last]];
            if (w.Offset - to > JoinedReadGap ||
                w.Offset + static_cast<int64_t>(w.Bytes.size()) - from > MaxJoinedRead)
                break;
            to = std::max(to, w.Offset + static_cast<int64_t>(w.Bytes.size()));
            ++last;
        }
        const int64_t stored = std::max<int64_t>(0, std::min(to, size) - from);
        if (buffer.size() < static_cast<size_t>(stored)) buffer.resize(static_cast<size_t>(stored));
        if (stored > 0) file.ReadStoredAt(from, buffer.data(), static_cast<uint32_t>(stored));
        for (; k < last; ++k) {
            TFileHandler::TStagedWrite& image = images[unknown[k]];
            const uint8_t* at = buffer.data() + (image.Offset - from);
            image.Bytes.assign(at, at + storedOf(writes[unknown[k]]));
        }
    }
    if (before == nullptr) {
        size_t most = 0;
        for (const TFileHandler::TStagedWrite& w : writes)
            most += JournalPatchBytes(own, w.Offset, w.Bytes.size(), size);
        add.Reserve(most);
        for (size_t i = 0; i < writes.size(); ++i) {
            const TFileHandler::TStagedWrite& w = writes[i];
            add.PatchOver(own, w.Offset, w.Bytes.data(), w.Bytes.size(), size, images[i].Bytes.data());
        }
        return;
    }
    // The noted parts of write i are spans[first[i]] up to spans[first[i + 1]], all in one
    // array: a commit notes a part or two in each of hundreds of pages.
    std::vector<std::pair<size_t, size_t>> spans, scratch;
    std::vector<size_t> first(writes.size() + 1);
    spans.reserve(writes.size() + 8);
    size_t most = 0;
    for (size_t i = 0; i < writes.size(); ++i) {
        first[i] = spans.size();
        AppendChangedSpans(writes[i].Bytes, images[i].Bytes, NotedGap, scratch, spans);
        for (size_t k = first[i]; k < spans.size(); ++k)
            most += JournalPatchBytes(own, writes[i].Offset + static_cast<int64_t>(spans[k].first),
                                      spans[k].second - spans[k].first, size);
    }
    first[writes.size()] = spans.size();
    add.Reserve(most);
    for (size_t i = 0; i < writes.size(); ++i) {
        const TFileHandler::TStagedWrite& w = writes[i];
        const std::vector<uint8_t>& image = images[i].Bytes;
        for (size_t k = first[i]; k < first[i + 1]; ++k) {
            const auto [begin, end] = spans[k];
            add.PatchOver(own, w.Offset + static_cast<int64_t>(begin), w.Bytes.data() + begin, end - begin,
                          size, image.data() + std::min(begin, image.size()));
        }
    }
    // Every byte the file is to change lies in a noted part; what else is written holds the
    // bytes it replaces. The writes change only once nothing can fail any more: kept again after
    // a failure, they are whole.
    TStagedWrites changed;
    changed.reserve(writes.size());
    std::vector<std::pair<size_t, size_t>> whole;  // (in changed, in writes)
    for (size_t i = 0; i < writes.size(); ++i) {
        const TFileHandler::TStagedWrite& w = writes[i];
        JoinChangedSpans(spans.data() + first[i], first[i + 1] - first[i], WrittenGap, scratch);
        if (scratch.size() == 1 && scratch[0].first == 0 && scratch[0].second == w.Bytes.size()) {
            whole.emplace_back(changed.size(), i);
            changed.push_back({w.Offset, {}});
            continue;
        }
        for (const auto& [begin, end] : scratch)
            changed.push_back({w.Offset + static_cast<int64_t>(begin),
                               std::vector<uint8_t>(w.Bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                                                    w.Bytes.begin() + static_cast<std::ptrdiff_t>(end))});
    }
    for (const auto& [at, from] : whole) changed[at].Bytes = std::move(writes[from].Bytes);
    writes = std::move(changed);
    *before = std::move(images);
}

}  // namespace

TDataTable::TDataTable(TDataDirectory* directory, TDataSession* session)
    : Directory(directory),
      Session(session != nullptr || directory == nullptr ? session : directory->Session),
      DataFile(std::make_unique<TDataFile>(this)),
      IndexFile(std::make_unique<TIndexFile>(this)),
      BlobFile(std::make_unique<TBlobFile>(this)) {
    LockedRecords.SetSize(InitialBitmapSize);
    EditLocks.SetSize(InitialBitmapSize);
    DeferredUnlocks.SetSize(InitialBitmapSize);
    DataFile->BeforeFirstAppend = [this] { NoteAppendIntent(); };
    IndexFile->BeforeFirstAppend = [this] { NoteAppendIntent(); };
}

TDataTable::~TDataTable() {
    CloseForGood();
    LetKeptLocksGo();
    std::lock_guard<std::mutex> lock(lockkeeper::Mutex());
    lockkeeper::Unwatch(this);
}

void TDataTable::CloseForGood() noexcept {
    try {
        Rollback();
    } catch (...) {
        // Nothing may be raised here; the files are closed below all the same.
    }
    InTransaction = false;
    if (IsOpen) {
        OpenCount = 1;
        try {
            CloseTable(true);
        } catch (...) {
        }
    }
}

std::string TDataTable::GetDatabaseName() const {
    return Directory != nullptr ? Directory->GetDatabaseName() : "";
}

std::string TDataTable::GetDatabaseName() {
    return static_cast<const TDataTable*>(this)->GetDatabaseName();
}

bool TDataTable::ForceBufferFlush() const {
    return !Scratch && Session != nullptr && Session->ForceBufferFlush;
}

void TDataTable::RecordsSorted(int32_t recordCount) {
    if (IndexFile) IndexFile->SetRecordCount(recordCount);
}

const TEngineSettings* TDataTable::GetSettings() {
    return Session;
}

TCacheBudget TDataTable::CacheBudget() {
    if (Session == nullptr) return {};
    const TEngineSettings& settings = *Session;
    const int64_t blobNeed =
        settings.BlobBufferSize > TEngineSettings::CacheShareFloor ? BlobCacheNeed() : -1;
    const TBudgetInputs now{settings.DataBufferSize, settings.IndexBufferSize, settings.BlobBufferSize,
                            blobNeed};
    if (!(now == BudgetFrom)) {
        BudgetFrom = now;
        Budget = settings.CacheBudget(TCacheBudget{-1, -1, blobNeed});
    }
    return Budget;
}

int64_t TDataTable::BlobCacheNeed() const {
    if (!DataFile || !DataFile->IsOpen) return -1;
    if (!HasBlobFields()) return 0;
    if (!BlobFile) return -1;
    const int64_t bytes = BlobFile->CacheBytesForAllBlocks();
    if (bytes < 0) return -1;
    const int64_t need = static_cast<int64_t>(
        std::bit_ceil(static_cast<uint64_t>(std::max(bytes, TEngineSettings::CacheShareFloor))));
    // The cache never holds more than MaxBlobBufferBlocks blocks, however large its share.
    const int64_t blocks = BlobFile->BlockCount();
    const int64_t maxBlocks = Session != nullptr ? std::max<int32_t>(Session->MaxBlobBufferBlocks, 0) : -1;
    if (blocks <= 0 || maxBlocks < 0 || blocks <= maxBlocks) return need;
    return std::min(need, std::max(TEngineSettings::CacheShareFloor, bytes / blocks * maxBlocks));
}

bool TDataTable::HasUserPrimaryIndex() const {
    return !IndexFile->GetInternalPrimaryIndex();
}

bool TDataTable::HasBlobFields() const {
    return DataFile->BlobFieldCount() > 0;
}

void TDataTable::SetTableName(const std::string& name) {
    if (name != TableName) TableName = name;
}

void TDataTable::RaiseTable(TEngineErrorCode code) const {
    RaiseEngineError(code, {}, {}, GetDatabaseName(), TableName);
}

const TFieldDescriptor* TDataTable::FindField(uint16_t fieldNo) {
    for (const TFieldDescriptor& d : DataFile->Descriptors)
        if (d.FieldNo == fieldNo) return &d;
    return nullptr;
}

// ---- Files ----

void TDataTable::BuildFileNames() {
    std::string folder = Directory != nullptr ? Directory->Directory : std::string();
    std::string base = folder + TableName;
    TFileHandler* files[] = {DataFile.get(), IndexFile.get(), BlobFile.get()};
    const char* extensions[] = {".DAT", ".IDX", ".BLB"};
    for (int i = 0; i < 3; ++i) {
        files[i]->FileName = WithExtension(base, extensions[i]);
        files[i]->Exclusive = Exclusive;
        files[i]->InMemory = InMemory;
        files[i]->Temporary = Temporary;
    }
}

bool TDataTable::OpenFiles(bool watchJournal, bool makeMissingIndex) {
    JournalSeenMissing = false;
    try {
        DataFile->OpenFile();
        // Held open, the data file keeps every operation on the table's files from beginning (each
        // takes the table alone before it writes its journal); one that began since the journal
        // was looked at has written it by now, and the other files are not touched.
        if (watchJournal) {
            const std::string journal = TableJournalName(FileBase());
            TFileList* list = EngineFileList();
            const int64_t journalSize =
                list != nullptr && list->FilesKnownAbsent({journal}) ? -1 : OSFileSize(journal);
            if (journalSize > 0) {
                CloseFiles();
                return false;
            }
            JournalSeenMissing = journalSize < 0;
        }
        try {
            IndexFile->OpenFile();
        } catch (const EDbEngineError& e) {
            if (e.ErrorCode != DBE_OSENOENT || !makeMissingIndex) throw;
            IndexRecreated = true;
            IndexFile->CreateIndexFile();
            IndexFile->WriteHeader(true);
            IndexFile->CloseFile();
            IndexFile->OpenFile();
        }
        if (HasBlobFields()) {
            BlobFile->BlockSize = static_cast<uint16_t>(DataFile->BlobBlockSize());
            BlobFile->Encrypted = DataFile->Encrypted();
            BlobFile->OpenFile();
        }
        // The data cache was sized before the BLOB file was open; what the BLOB cache leaves
        // unused is known now.
        DataFile->TrimCache();
    } catch (...) {
        CloseFiles();
        throw;
    }
    bool blob = BlobFile->IsOpen;
    ReadOnly = DataFile->ReadOnly || IndexFile->ReadOnly || (blob && BlobFile->ReadOnly);
    ReadOnlyByAttribute = DataFile->ReadOnlyByAttribute || IndexFile->ReadOnlyByAttribute ||
                          (blob && BlobFile->ReadOnlyByAttribute);
    if (ReadOnlyByAttribute) ReadOnly = true;
    AccessIndexSlot = AccessBlobSlot = ReadIndexSlot = ReadBlobSlot = 0;
    return true;
}

void TDataTable::CloseFiles() {
    TFirstFailure steps;
    steps.Run([this] { IndexFile->CloseFile(); });
    steps.Run([this] { BlobFile->CloseFile(); });
    steps.Run([this] { DataFile->CloseFile(); });
    IndexRecreated = false;
    FilesWritten = false;
    steps.RaiseIfAny();
}

void TDataTable::OpenTable() {
    IncOpenCount();
    if (IsOpen) return;
    IndexRecreated = false;
    IsOpen = true;
    OpenGeneration = lockkeeper::Generation();
    try {
        OpenStorage();
    } catch (...) {
        // The files are closed already; only the count and the flag are taken back.
        DecOpenCount();
        IsOpen = false;
        throw;
    }
}

void TDataTable::CloseTable(bool discard) {
    if (!IsOpen) return;
    DecOpenCount();
    if (InTransaction || OpenCount > 0) return;
    try {
        Rollback();
    } catch (...) {
    }
    TFirstFailure steps;
    steps.Run([this] { ReleaseAllRecordsLock(); });
    steps.Run([this] { ReleaseRecordLocks(false); });
    EditLocks.ClearAll();
    steps.Run([&] { CloseStorage(discard); });
    IsOpen = false;
    steps.RaiseIfAny();
}

void TDataTable::OpenStorage() {
    BuildFileNames();
    if (!Journaled()) {
        OpenFiles(false);
        return;
    }
    const TJournalWait wait = JournalWait();
    // The wait for another process's journal is shown as one, however many tries it takes, and
    // counts from the first (a try may itself take a while).
    TShownLockWait shown(DataFile->FileName, TLockWaitCause::Journal);
    int askedAt = -1;
    bool triesOut = false;
    for (int attempt = 0;; ++attempt) {
        const auto outOfTries = [&] {
            if (askedAt != attempt) {
                askedAt = attempt;
                triesOut = !shown.GoesOn(attempt < wait.Retries);
            }
            return triesOut;
        };
        const TJournalSettle settled = SettleTableJournal(FileBase(), wait);
        if (settled != TJournalSettle::Busy) {
            // A journal left that means nothing (on a medium that can only be read) stays.
            bool opened = false;
            try {
                opened = OpenFiles(settled == TJournalSettle::Clear);
            } catch (const EDbEngineError& e) {
                // No table, no operation on it: an empty journal left under its name goes.
                if (e.ErrorCode == DBE_OSENOENT && settled == TJournalSettle::Clear &&
                    !DataFile->FileExists())
                    DropEmptyJournal(FileBase());
                // Another process took the journal and the files since the look (to play the
                // journal back): the open waits for it.
                if (e.ErrorCode != DBE_OSEACCES || !JournalInUse() || outOfTries()) throw;
            }
            if (opened) {
                // No journal beside the open data file: there is no empty one to delete either.
                if (settled == TJournalSettle::Clear && !ReadOnly && !JournalSeenMissing)
                    DropEmptyJournal(FileBase());
                return;
            }
        } else if (JournalInUse()) {
            // Held by a commit under way, or left by a writer that died while other processes have
            // the table open (none can play it back alone): opened as they have it, the journal is
            // settled under the files' write ranges, which waits for a commit under way.
            if (OpenPastLeftJournal()) return;
        } else {
            // Another process holds the journal, empty. As without it, a table that process holds
            // alone (between its flushes) refuses the open at once. A journal that holds
            // something is being played back, or its operation is under way: the files are held
            // alone only until it is done, and the open waits for it without touching them (a
            // look at them would stand in the way of the recovery's writes).
            // A process that shares the table keeps the journal between its edits (see KeepsLocks):
            // the wait is shown to it through the data file, held open over the pause.
            try {
                DataFile->OpenFile();
            } catch (const EDbEngineError& e) {
                DataFile->CloseFile();
                if (e.ErrorCode != DBE_OSENOENT && (e.ErrorCode != DBE_OSEACCES || !JournalInUse())) throw;
            }
        }
        if (outOfTries()) {
            DataFile->CloseFile();
            // Refused because another process held the table (its journal, or its files alone)
            // through every try, not because this one may not use it: said as a sharing conflict,
            // which callers wait out as they do a lock, whatever the last look left as the error.
            platform::SetLastError(platform::ERROR_SHARING_VIOLATION);
            RaiseTable(DBE_OSEACCES);
        }
        {
            TWantedMark wanted(*DataFile);
            if (DataFile->IsOpen) wanted.Waiting();
            framework::Sleep(wait.WaitMs);
        }
        DataFile->CloseFile();
    }
}

bool TDataTable::OpenPastLeftJournal() {
    // A table held alone waits for the files to be free; one whose files only read has nobody
    // writing them.
    if (Exclusive) return false;
    try {
        // An index missing beside the data file is one the journal's operation is moving (a
        // rename of the table's files, a restructure's swap): never made anew here.
        if (!OpenFiles(false, false)) return false;
    } catch (const EDbEngineError& e) {
        // Held alone (the journal is being played back, or its operation is under way), or moved
        // away by it.
        if (e.ErrorCode == DBE_OSEACCES || e.ErrorCode == DBE_OSENOENT) return false;
        throw;
    }
    try {
        if (!ReadOnly && !TakesNoLocks()) SettleLeftJournal();
    } catch (...) {
        CloseFiles();
        throw;
    }
    if (!ReadOnly && !TakesNoLocks() && !LeftJournalThere()) return true;
    CloseFiles();
    return false;
}

bool TDataTable::JournalInUse() const {
    // Gone since it was found held: its holder has just played it back (a holder of the table
    // alone keeps it, empty between its flushes).
    return OSFileSize(TableJournalName(FileBase())) != 0;
}

TJournalWait TDataTable::JournalWait() const {
    return Session != nullptr ? Session->JournalWait() : TJournalWait{};
}

std::shared_ptr<TTableJournal> TDataTable::TakeJournal() {
    if (!Journal && WriteFilesLocked && HeldJournal) {
        // Held since this table's last edit, empty, under the locks kept since.
        Journal = std::move(HeldJournal);
        Journal->HeldOn();
        JournalFileLeft = false;
        return Journal;
    }
    if (!Journal) {
        LetKeptLocksGo();
        std::shared_ptr<TTableJournal> journal =
            AsideJournal ? std::move(AsideJournal) : std::make_shared<TTableJournal>(FileBase());
        AsideJournal.reset();
        const TJournalWait wait = JournalWait();
        journal->Take(true, wait.Retries, wait.WaitMs);
        // The open played back whatever was left; sections begun and never armed since (by a
        // process killed before it could change a file) mean nothing. An armed one is another
        // operation's, never written over.
        if (!journal->Clear()) {
            const TJournalImage image = journal->Read();
            if (image.State == TJournalState::Damaged) RaiseTable(DBE_OSEACCES);
            for (const TJournalSection& section : image.Sections)
                if (section.Has(jmArmed)) RaiseTable(DBE_OSEACCES);
            journal->Truncate();
        }
        Journal = std::move(journal);
        // Let go empty, this one deletes the file as it goes (unless kept again).
        JournalFileLeft = false;
    }
    return Journal;
}

void TDataTable::DropLeftJournalFile() noexcept {
    // Closed, not deleted: the file goes below, as one left by a journal let go.
    AsideJournal.reset();
    if (!JournalFileLeft) return;
    JournalFileLeft = false;
    try {
        DropEmptyJournal(FileBase());
    } catch (...) {
        // Left empty, it means nothing; the next open of the table deletes it.
    }
}

void TDataTable::CloseStorage(bool discard) {
    // A creation whose files never moved in: they go, and the table it would have replaced stays.
    if (PendingCreation) {
        PendingCreation = false;
        try {
            EndAccess();
            UnlockForRead();
            UnlockForWrite();
        } catch (...) {
        }
        AccessIndexSlot = AccessBlobSlot = ReadIndexSlot = ReadBlobSlot = 0;
        DropCreatedFiles();
        FlushSectionLeft = FlushCompletesSection = JournalOwed = false;
        return;
    }
    // An exclusive table holds no file lock of a record, so its buffers may go after the record
    // locks; whatever happens to them, the table locks go and the files close.
    TFirstFailure steps;
    // An owed put-back is tried once more; failing still, the files are left for repair.
    steps.Run([this] { FinishPutBack(); });
    if (PutBackPending) {
        PutBackPending = WriteUnlockDeferred = false;
        if (TransactionUnlockDeferred) {
            TransactionUnlockDeferred = false;
            steps.Run([this] { UnlockForTransaction(); });
        }
    }
    if (Exclusive && !ReadOnly && !JournalOwed) {
        if (discard && (Temporary || Scratch))
            steps.Run([this] { DiscardBuffers(true, false); });
        else
            steps.Run([this] { FlushBuffers(true); });
    }
    steps.Run([this] { EndAccess(); });
    steps.Run([this] { UnlockForRead(); });
    steps.Run([this] { UnlockForWrite(); });
    LetKeptLocksGo();
    IndexFile->UnmarkWanted(OnceWanted);
    AccessIndexSlot = AccessBlobSlot = ReadIndexSlot = ReadBlobSlot = 0;
    DropLeftJournalFile();
    steps.Run([this] { CloseFiles(); });
    // The journal goes with the files, unless an operation on them still holds it; a section
    // left in it (a flush that could not write all it noted) is for the next open to play back.
    Journal.reset();
    // Kept for the next commit or single edit, none of which comes before the next open.
    std::vector<uint8_t>().swap(JournalBuffer);
    FlushSectionLeft = FlushCompletesSection = JournalOwed = false;
    steps.RaiseIfAny();
}

namespace {
// Appended to the names of a new table's files while they are made, and to those of the files
// of a table it replaces while they make way for them.
constexpr const char* NewTableFileSuffix = ".NEW";
constexpr const char* ReplacedTableFileSuffix = ".OLD";
}  // namespace

void TDataTable::CreateTable(const TTableDefinition& definition, bool inPlace, bool movesInLater) {
    CreateInPlace = inPlace;
    MovesInLater = movesInLater;
    PendingCreation = false;
    IncOpenCount();
    IsOpen = true;
    OpenGeneration = lockkeeper::Generation();
    try {
        CreateStorage(definition);
    } catch (...) {
        DecOpenCount();
        IsOpen = false;
        throw;
    }
}

void TDataTable::CreateStorage(const TTableDefinition& definition) {
    bool madeData = false, madeIndex = false, madeBlob = false;
    // A journal left by the files this table replaces is played back first; one that cannot be
    // trusted goes, as they do.
    if (Journaled()) {
        try {
            if (SettleTableJournal(FileBase(), JournalWait()) == TJournalSettle::Busy)
                RaiseTable(DBE_OSEACCES);
        } catch (const EDbEngineError& e) {
            if (e.ErrorCode != DBE_JOURNALCORRUPT && e.ErrorCode != DBE_OLDVERSION) throw;
            DiscardJournal();
        }
    }
    // A table on the disk is made whole under names of its own beside it and moved in, its data
    // file last, under a journal section that names them: a kill leaves no table or a whole one,
    // and the next process to take the table's journal deletes what a killed creation left.
    BuildFileNames();
    TFileHandler* files[] = {DataFile.get(), IndexFile.get(), BlobFile.get()};
    std::string finalNames[3];
    std::shared_ptr<TTableJournal> journal;
    if (Journaled() && !CreateInPlace) {
        // What a killed creation left was named by its journal and went as it was played back:
        // a file under one of these names now is the user's, and stays as it is.
        for (TFileHandler* file : files)
            for (const char* suffix : {NewTableFileSuffix, ReplacedTableFileSuffix}) {
                const std::string name = WorkFileName(file->FileName, suffix);
                if (EngineFileList()->FileExists(name, false)) RaiseTableError(DBE_TABLEEXISTS, name);
            }
        journal = TakeJournal();
        journal->BeginSection(jkCreate);
        for (int i = 0; i < 3; ++i) {
            finalNames[i] = files[i]->FileName;
            files[i]->FileName = WorkFileName(files[i]->FileName, NewTableFileSuffix);
            journal->Add().DropOnFailure(RelativeName(journal->Folder(), files[i]->FileName));
        }
        try {
            journal->Write(ForceBufferFlush());
        } catch (...) {
            BuildFileNames();
            journal->DropSection();
            Journal.reset();
            throw;
        }
    }
    try {
        DataFile->CreateDataFile(definition.LanguageId, definition.SortId, definition.UserMajorVersion,
                                 definition.UserMinorVersion, definition.Encrypted, definition.Password,
                                 definition.Description, definition.BlobBlockSize, definition.Fields);
        madeData = DataFile->IsOpen;
        IndexFile->CreateIndexFile();
        madeIndex = true;
        IndexFile->SetPrimaryIndexDesc(definition.PrimaryIndex);
        for (const TIndexDescriptor& d : definition.SecondaryIndexes) IndexFile->AddIndexDesc(d);
        TIndexDescriptor text = definition.TextIndex;
        if (text.Name.empty()) {
            text.Name = SysTextName;
            text.KeySize = SysTextKeySize;
            text.Compression = icFull;
        }
        IndexFile->ReplaceIndexDesc(SysTextIndex, text);
        if (HasBlobFields()) {
            BlobFile->BlockSize = static_cast<uint16_t>(DataFile->BlobBlockSize());
            BlobFile->Encrypted = DataFile->Encrypted();
            BlobFile->CreateFile();
            madeBlob = true;
        }
        DataFile->WriteHeader(true);
        DataFile->WriteDescriptors();
        IndexFile->WriteHeader(true);
        if (madeBlob) BlobFile->WriteHeader(true);
        if (journal && MovesInLater) {
            // The creator writes into them first; FinishCreation moves them in.
            PendingCreation = true;
            PendingBlob = madeBlob;
            for (int i = 0; i < 3; ++i) PendingNames[i] = finalNames[i];
            return;
        }
        if (journal) {
            MoveInCreatedFiles(finalNames, madeBlob);
            madeData = madeIndex = madeBlob = false;
        }
        if (Temporary) {
            // Temporary files go with their last handle: the creating handles stay.
            ReadOnly = ReadOnlyByAttribute = false;
        } else {
            // Made and held alone: an empty journal left under the name goes.
            if (Journaled()) DropEmptyJournal(FileBase());
            // A new file is held by its creator alone: reopened, it takes the table's sharing.
            CloseFiles();
            OpenFiles(false);
        }
    } catch (...) {
        try {
            CloseFiles();
        } catch (...) {
        }
        // A failed create leaves no file of its own behind.
        if (madeBlob && BlobFile->FileExists()) EngineFileList()->DeleteFile(BlobFile->FileName, InMemory);
        if (madeIndex && IndexFile->FileExists()) EngineFileList()->DeleteFile(IndexFile->FileName, InMemory);
        if (madeData && DataFile->FileExists()) EngineFileList()->DeleteFile(DataFile->FileName, InMemory);
        if (journal) {
            // What could not be deleted (and any file already moved in) is the next recovery's.
            try {
                const TJournalWait wait = JournalWait();
                for (TFileHandler* file : files)
                    if (file->FileName.ends_with(NewTableFileSuffix)) DeleteTableFile(file->FileName, wait);
                journal->EndSection();
            } catch (...) {
            }
            BuildFileNames();
            Journal.reset();
        }
        throw;
    }
}

void TDataTable::MoveInCreatedFiles(const std::string (&finalNames)[3], bool blob) {
    TFileHandler* files[] = {DataFile.get(), IndexFile.get(), BlobFile.get()};
    // Whole on the disk before any of them takes its name.
    if (ForceBufferFlush())
        for (TFileHandler* file : files)
            if (file->IsOpen) file->FlushFile();
    CloseFiles();
    const TJournalWait wait = JournalWait();
    if (!Journal) {
        for (int i : {0, 1, 2}) DeleteTableFile(finalNames[i], wait);
        for (int i : {1, 2, 0}) {
            if (i == 2 && !blob) continue;
            RenameTableFile(files[i]->FileName, finalNames[i], wait);
            files[i]->FileName = finalNames[i];
        }
        BuildFileNames();
        return;
    }
    // The files they replace (a BLOB file also when the new table has none: an old table's, or
    // left by one) move aside, the data file first, and the new ones in, the data file last; the
    // moves are noted with the files they move before the first of them, and the commit once they
    // are made. A kill before it leaves the old table (the moves undone), after it the new one;
    // only then do the old files go.
    TTableJournal& journal = *Journal;
    std::string own[3], made[3], aside[3];
    std::vector<int> old, incoming;
    for (int i : {0, 1, 2}) {
        own[i] = RelativeName(journal.Folder(), finalNames[i]);
        made[i] = RelativeName(journal.Folder(), files[i]->FileName);
        aside[i] = RelativeName(journal.Folder(), WorkFileName(finalNames[i], ReplacedTableFileSuffix));
        if (EngineFileList()->FileExists(finalNames[i], false)) old.push_back(i);
    }
    for (int i : {1, 2, 0})
        if (i != 2 || blob) incoming.push_back(i);
    {
        TJournalEncoder& add = journal.Add();
        for (int i : old) add.State(ReadFileState(finalNames[i], own[i]));
        for (int i : incoming) add.State(ReadFileState(files[i]->FileName, made[i]));
        for (int i : old) add.Move(own[i], aside[i], false);
        for (int i : incoming) add.Move(made[i], own[i], true);
        for (int i : old) add.DropOnSuccess(aside[i]);
        add.Mark(jmArmed);
        journal.Write(ForceBufferFlush());
    }
    const bool toDisk = ForceBufferFlush();
    try {
        std::vector<std::pair<std::string, std::string>> outs, ins;
        for (int i : old) outs.emplace_back(finalNames[i], journal.Full(aside[i]));
        for (int i : incoming) ins.emplace_back(files[i]->FileName, finalNames[i]);
        RenameSwappedFiles(journal, outs, ins, toDisk, wait);
    } catch (...) {
        // Undone as a recovery would undo it (the new files go with it); should that fail too,
        // the section is left for the next process to take the journal.
        try {
            RecoverJournal(journal, wait);
        } catch (...) {
            journal.Release();
        }
        throw;
    }
    for (int i : incoming) files[i]->FileName = finalNames[i];
    BuildFileNames();
    // An old file that cannot be deleted now is the next recovery's: the section stays for it.
    std::vector<std::string> dropped;
    for (int i : old) dropped.push_back(journal.Full(aside[i]));
    if (DropSwappedOutFiles(journal, dropped, toDisk, wait))
        journal.EndSection();
    else
        journal.Release();
}

void TDataTable::DropCreatedFiles() noexcept {
    try {
        CloseFiles();
    } catch (...) {
    }
    if (!Journal) return;
    // What could not be deleted (and any file already moved in) is the next recovery's.
    try {
        const TJournalWait wait = JournalWait();
        TFileHandler* files[] = {DataFile.get(), IndexFile.get(), BlobFile.get()};
        for (TFileHandler* file : files)
            if (file->FileName.ends_with(NewTableFileSuffix)) DeleteTableFile(file->FileName, wait);
        Journal->EndSection();
    } catch (...) {
    }
    try {
        BuildFileNames();
    } catch (...) {
    }
    Journal.reset();
}

void TDataTable::FinishCreation() {
    if (!PendingCreation) return;
    try {
        // Not staged (see StagesFlushes): the files made aside are nobody's table yet.
        FlushBuffers(true);
        MoveInCreatedFiles(PendingNames, PendingBlob);
        PendingCreation = false;
        DropEmptyJournal(FileBase());
        CloseFiles();
        OpenFiles(false);
    } catch (...) {
        if (PendingCreation) {
            PendingCreation = false;
            DropCreatedFiles();
        }
        throw;
    }
}

void TDataTable::DeleteTable() {
    LetKeptLocksGo();
    // Its journal is looked for by its name: a handle set aside would keep the file there.
    AsideJournal.reset();
    BuildFileNames();
    // No data file, no table: what a deletion or creation killed on the way left of one (its
    // index or BLOB file) goes all the same, and the table's absence is reported.
    const bool present = DataFile->FileExists();
    TFileHandler* files[] = {DataFile.get(), IndexFile.get(), BlobFile.get()};
    std::shared_ptr<TTableJournal> journal;
    if (Journaled()) {
        // A journal left beside the files is played back first. One that cannot be trusted goes
        // with the table (its files go anyway).
        TJournalSettle settled = TJournalSettle::Clear;
        bool untrusted = false;
        try {
            settled = SettleTableJournal(FileBase(), JournalWait());
        } catch (const EDbEngineError& e) {
            if (e.ErrorCode != DBE_JOURNALCORRUPT && e.ErrorCode != DBE_OLDVERSION) throw;
            untrusted = true;
        }
        if (settled == TJournalSettle::Busy) RaiseTable(DBE_OSEACCES);
        if (untrusted) DiscardJournal();
        // The files go under a journal section that names them, written before the first of them
        // goes: a kill on the way leaves the rest to the next process to take the journal (the
        // next deletion or creation of the table, or an open of it), which deletes them.
        std::string relative[3];
        bool noted = present;
        for (int i = 0; i < 3 && noted; ++i) {
            relative[i] = RelativeName(FolderOf(FileBase()), files[i]->FileName);
            noted = !relative[i].empty();
        }
        if (noted) {
            journal = TakeJournal();
            journal->BeginSection(jkDelete);
            for (const std::string& name : relative) journal->Add().DropOnFailure(name);
            try {
                journal->Write(ForceBufferFlush());
            } catch (const EDbEngineError&) {
                // A journal that cannot be written (a full disk, above all) must not keep a table
                // from being deleted: deleting is how room is made. Without it the data file still
                // goes first, so a kill leaves no table under the name, only companions that the
                // next deletion or creation of the name removes.
                journal->DropSection();
                Journal.reset();
                journal.reset();
            } catch (...) {
                journal->DropSection();
                Journal.reset();
                throw;
            }
        }
    }
    if (!present) {
        for (TFileHandler* file : {files[1], files[2]})
            if (file->FileExists()) file->DeleteFile();
        if (Journaled()) DropEmptyJournal(FileBase());
        DataFile->DeleteFile();
        return;
    }
    // The data file first: from then on there is no table under the name. Should it stay, the
    // table is as it was; should another file stay, the section is left for the next process.
    try {
        DataFile->DeleteFile();
    } catch (...) {
        if (journal) journal->DropSection();
        Journal.reset();
        throw;
    }
    try {
        IndexFile->DeleteFile();
        if (BlobFile->FileExists()) BlobFile->DeleteFile();
    } catch (...) {
        Journal.reset();
        throw;
    }
    // With the table gone, its journal goes: an empty one has no operation left to begin.
    if (journal) journal->EndSection();
    Journal.reset();
    journal.reset();
    if (Journaled()) DropEmptyJournal(FileBase());
}

void TDataTable::DiscardJournal() {
    LetKeptLocksGo();
    // Its journal is looked for by its name: a handle set aside would keep the file there.
    AsideJournal.reset();
    const TJournalWait wait = JournalWait();
    TTableJournal journal(FileBase());
    const TTableJournal::TTake taken = journal.TryTake(false);
    if (taken == TTableJournal::TTake::Busy) RaiseTable(DBE_OSEACCES);
    if (taken == TTableJournal::TTake::Taken && journal.Writable()) journal.Truncate();
    journal.Release();
    for (const char* extension : {".SWP", ".SWP~", ".WRT"})
        DeleteTableFile(TableStem(FileBase()) + extension, wait);
}

void TDataTable::RenameTable(const std::string& newName, bool asBackup) {
    LetKeptLocksGo();
    // Its journal is looked for by its name: a handle set aside would keep the file there.
    AsideJournal.reset();
    BuildFileNames();
    std::string folder = Directory != nullptr ? Directory->Directory : std::string();
    bool asGiven = newName.empty() || newName.find_first_of(":\\") != std::string::npos || InMemory;
    std::string target = asGiven ? newName : folder + newName;
    TFileHandler* files[] = {DataFile.get(), IndexFile.get(), BlobFile.get()};
    const char* backupExtensions[] = {".DBK", ".IBK", ".BBK"};
    const char* tableExtensions[] = {".DAT", ".IDX", ".BLB"};
    std::string names[3];
    for (int i = 0; i < 3; ++i)
        names[i] = WithExtension(target, asBackup ? backupExtensions[i] : tableExtensions[i]);
    const TJournalWait wait = JournalWait();
    // The table's journal names the files relative to its folder: a target on another drive has
    // no such name, and is renamed without one.
    std::string relative[3];
    bool noted = Journaled();
    if (noted) {
        if (SettleTableJournal(FileBase(), wait) == TJournalSettle::Busy) RaiseTable(DBE_OSEACCES);
        for (int i = 0; i < 3; ++i) {
            relative[i] = RelativeName(FolderOf(FileBase()), names[i]);
            if (relative[i].empty()) noted = false;
        }
    }
    TFileList* list = EngineFileList();
    if (asBackup && list != nullptr)
        for (const std::string& name : names)
            if (list->FileExists(name, InMemory)) {
                int32_t result = list->DeleteFile(name, InMemory);
                if (result < 0) RaiseTableError(static_cast<TEngineErrorCode>(-result), name);
            }
    // The data file, which makes the table, moves last: until it has moved the table is whole
    // under its old name, and after that under the new one.
    const int order[] = {1, 2, 0};
    std::vector<int> present;
    for (int i : order)
        if (files[i]->FileExists()) present.push_back(i);
    if (!noted) {
        std::string oldNames[3];
        std::vector<int> renamed;
        try {
            for (int i : present) {
                oldNames[i] = files[i]->FileName;
                files[i]->RenameFile(names[i]);
                renamed.push_back(i);
            }
        } catch (...) {
            // The set is renamed whole or not at all: the files renamed already get their names
            // back.
            for (auto it = renamed.rbegin(); it != renamed.rend(); ++it) {
                try {
                    files[*it]->RenameFile(oldNames[*it]);
                } catch (...) {
                }
            }
            throw;
        }
        return;
    }
    // The table alone, from before its journal is written until its files have moved: nobody
    // has them open, and an open that comes meanwhile finds the journal held and waits.
    TTableJournal journal(FileBase());
    {
        TFileHandler hold;
        hold.FileName = DataFile->FileName;
        hold.Exclusive = true;
        const bool holding = DataFile->FileExists();
        if (holding) hold.OpenFile();
        try {
            journal.Take(true, wait.Retries, wait.WaitMs);
            // Another process's journal since the look: its operation goes first.
            if (!journal.Clear()) RaiseTable(DBE_OSEACCES);
            journal.BeginSection(jkRename);
            TJournalEncoder& add = journal.Add();
            for (int i : present) {
                const std::string own = journal.Own(tableExtensions[i]);
                add.State(i == 0 && holding ? ReadFileState(hold, own)
                                            : ReadFileState(files[i]->FileName, own));
                add.Move(own, relative[i], i == 0);
            }
            add.Mark(jmArmed);
            journal.Write(true);
        } catch (...) {
            hold.CloseFile();
            throw;
        }
        hold.CloseFile();
    }
    // The data file's move, one rename, is the commit: before it the moves are undone, after it
    // finished. A power cut keeps any of the renames made since the folders last reached the
    // disk: the other files' moves get there before the data file's (else the table could come
    // back under its new name without them, its journal never written), and the data file's
    // before the journal goes: the folders of a file moved and of the journal (the table's own),
    // each flushed once.
    auto foldersOnDisk = [&](const std::string& moved) {
        return OSFlushFileName(moved) &&
               (FolderOf(moved) == FolderOf(journal.FileName()) || OSFlushFileName(journal.FileName()));
    };
    try {
        std::string moved;
        for (int i : present) {
            if (i == 0 && !moved.empty() && !foldersOnDisk(moved)) RaiseTableError(DBE_WRITEERR, moved);
            RenameTableFile(files[i]->FileName, names[i], wait);
            moved = names[i];
        }
    } catch (...) {
        // Undone (or, once the data file has moved, finished) as the journal says; should that
        // fail too, the journal is left for the next look at the table.
        try {
            RecoverJournal(journal, wait);
        } catch (...) {
        }
        throw;
    }
    for (int i : present) files[i]->FileName = names[i];
    // Done; a section whose moves may not be on the disk yet stays for the next recovery.
    if (present.empty() || foldersOnDisk(names[present.back()]))
        journal.EndSection();
    else
        journal.Release();
}

void TDataTable::EmptyTable() {
    if (!Journaled() || !DataFile->IsOpen) {
        if (DataFile->IsOpen) DataFile->EmptyFile();
        if (IndexFile->IsOpen) IndexFile->EmptyIndexFile();
        if (BlobOpen()) BlobFile->EmptyFile();
        DiscardBuffers(true, false);
        return;
    }
    // What was accepted reaches the disk first, so that a failure up to the journal leaves the
    // table as it was. Then the emptied headers and the files' new ends are noted, and written:
    // a kill leaves the old table or, from the journal, the empty one.
    FlushBuffers(false, false, false, false, true);
    TFileHandler* files[] = {DataFile.get(), IndexFile->IsOpen ? IndexFile.get() : nullptr,
                             BlobOpen() ? BlobFile.get() : nullptr};
    const char* extensions[] = {".DAT", ".IDX", ".BLB"};
    std::vector<uint8_t> images[3];
    images[0] = DataFile->EmptiedImage();
    if (files[1] != nullptr) images[1] = IndexFile->EmptiedImage();
    if (files[2] != nullptr) images[2] = BlobFile->EmptiedImage();
    std::shared_ptr<TTableJournal> journal = TakeJournal();
    journal->BeginSection(jkEmpty);
    try {
        TJournalEncoder& add = journal->Add();
        for (int i = 0; i < 3; ++i)
            if (files[i] != nullptr) add.State(ReadFileState(*files[i], journal->Own(extensions[i])));
        for (int i = 0; i < 3; ++i) {
            if (files[i] == nullptr) continue;
            const std::string own = journal->Own(extensions[i]);
            TStagedWrites whole = {{0, images[i]}};
            NoteJournalPatches(add, own, *files[i], whole);
            add.Size(own, static_cast<int64_t>(images[i].size()));
        }
        add.Mark(jmArmed);
        journal->Write(true);
    } catch (...) {
        journal->DropSection();
        throw;
    }
    try {
        for (int i = 0; i < 3; ++i) {
            if (files[i] == nullptr) continue;
            files[i]->WriteAt(0, images[i].data(), static_cast<uint32_t>(images[i].size()));
            {
                TFileLockScope scope(*files[i]);
                const auto end = static_cast<int64_t>(images[i].size());
                if (files[i]->SeekFile(0, end) != end) RaiseTable(DBE_WRITEERR);
                files[i]->TruncateFile();
            }
            files[i]->FlushFile();
        }
    } catch (...) {
        // The journal empties the files at the next open; until the table closes nothing more
        // is written to them.
        JournalOwed = true;
        try {
            DiscardBuffers(true, false);
        } catch (...) {
        }
        throw;
    }
    // The emptied headers, as the files now hold them.
    DiscardBuffers(true, true);
    journal->EndSection();
}

void TDataTable::BackupIndexFile() {
    FlushBuffers();
    std::string folder = Directory != nullptr ? Directory->Directory : std::string();
    IndexFile->CopyToFile(WithExtension(folder + TableName, ".IBK"), false, 0, {}, nullptr);
}

void TDataTable::RestoreIndexFile(bool keepCurrent, bool deleteBackup) {
    std::string folder = Directory != nullptr ? Directory->Directory : std::string();
    std::string backup = WithExtension(folder + TableName, ".IBK");
    if (!keepCurrent) IndexFile->CopyFromFile(backup, false, 0, {}, nullptr);
    TFileList* list = EngineFileList();
    if (deleteBackup && list != nullptr && list->FileExists(backup, InMemory)) {
        int32_t result = list->DeleteFile(backup, InMemory);
        if (result < 0) RaiseTableError(static_cast<TEngineErrorCode>(-result), backup);
    }
}

bool TDataTable::ReloadIfChanged() {
    bool changed = false;
    if (IndexFile->IsOpen && IndexFile->ReloadHeaderIfChanged()) {
        // Another process's change drops the pages: none may be in use by an operation here.
        ENGINE_INVARIANT(!IndexFile->HasPinnedPages(), "no index page is in use when another's change drops them");
        IndexFile->DropPages(false);
        DataFile->ReadHeader();
        DataFile->DropCachedRecords();
        changed = true;
    } else if (DataFile->IsOpen && DataFile->ReloadHeaderIfChanged()) {
        DataFile->DropCachedRecords();
        changed = true;
    }
    if (BlobOpen() && BlobFile->ReloadHeaderIfChanged()) {
        BlobFile->DropAllBlocks();
        return true;
    }
    return changed;
}

bool TDataTable::HoldsUnwrittenChanges() const {
    return DataFile->Header.HeaderModified != 0 || IndexFile->Header.HeaderModified != 0 ||
           (BlobOpen() && BlobFile->HeaderModified()) || DataFile->OwesWrites() || IndexFile->OwesWrites();
}

bool TDataTable::ChangedOnDisk() {
    if (!IsOpen || InMemory || TakesNoLocks() || !DataFile->IsOpen) return false;
    if (AccessLocked || ReadLocked || WriteLocked || TransactionLocked) return false;
    // Kept locks keep every other writer out as well.
    if (KeepsLocks()) return false;
    return DataFile->StoredChangeCount() != DataFile->Header.ChangeCount;
}

void TDataTable::FlushBuffers(bool trim, bool forceDataHeader, bool forceIndexHeader, bool forceBlobHeader,
                              bool forceOSFlush) {
    if (ReadOnly) return;
    // Files half way through a change their journal finishes at the next open take no write.
    if (JournalOwed) RaiseTable(DBE_WRITEERR);
    FinishPutBack();
    if (InTransaction) {
        MarkFilesChanged(forceDataHeader, forceIndexHeader, forceBlobHeader);
        return;
    }
    if (JournalsEdits()) {
        FlushEditThroughJournal(trim, forceDataHeader, forceIndexHeader, forceBlobHeader, forceOSFlush);
        return;
    }
    bool toDisk = forceOSFlush || ForceBufferFlush();
    // A write killed part way leaves every record whole: new BLOB blocks reach the file before
    // the records that point at them, records before their index keys, and chains given up by
    // the records are freed (their blocks rewritten) only once no written record holds them.
    // A table held alone keeps back whatever goes over the files in place and writes it in one
    // step at the end, the freed chains included.
    auto writeBlobs = [&](bool forceHeader) {
        if (!BlobOpen()) return;
        bool wrote = BlobFile->WriteDirtyBlocks();
        wrote = BlobFile->WriteHeader(forceHeader) || wrote;
        if (wrote && toDisk) BlobFile->FlushFile();
    };
    const bool staged = StagesFlushes();
    if (staged) {
        // What an earlier flush noted and could not write goes first.
        if (FlushSectionLeft) {
            TFirstFailure steps;
            for (TFileHandler* file :
                 {static_cast<TFileHandler*>(DataFile.get()), static_cast<TFileHandler*>(IndexFile.get()),
                  static_cast<TFileHandler*>(BlobFile.get())})
                if (file->IsOpen && file->OwesWrites()) {
                    steps.Run([&] { file->WriteOwedWrites(); });
                    if (toDisk) steps.Run([&] { file->FlushFile(); });
                }
            steps.RaiseIfAny();
            if (Journal) Journal->EndSection();
            FlushSectionLeft = false;
        }
        // A shared table's commit writes its appends at once too, under its write lock (no other
        // process reads past the headers' counts meanwhile), each range noted with the checksum of
        // its bytes for the journal, which holds those rather than the bytes. One that fails
        // before its journal is whole cuts the files back to their lengths before it. A single
        // edit's few appends wait instead, and go into the journal, whole, with the rest: one
        // write of it, and no byte of the edit reaches a file before it.
        DataFile->BeginStagedWrites(EditStaged, CommitStaged);
        IndexFile->BeginStagedWrites(EditStaged, CommitStaged);
        // Blocks appended for new values wait too: written before the journal, a kill would
        // leave them past the header's block count.
        if (BlobOpen()) BlobFile->BeginStagedWrites(true);
    } else {
        DataFile->WriteOwedWrites();
        IndexFile->WriteOwedWrites();
    }
    // Kept writes stay kept when the flush fails: they read as written and go with the next one.
    writeBlobs(forceBlobHeader);
    bool dataHeaderWritten = false;
    if (DataFile->IsOpen) {
        const uint32_t headerWrites = DataFile->HeaderWrites();
        bool wrote = DataFile->WriteModifiedRecords();
        // Records written over slots taken off the free chain may have had the header written
        // whole before them (see WriteChainHeader), its change count raised. Kept back, that
        // write reaches the file with the records, in one step: a forced write of it again would
        // only write it twice (and have the journal read its stored bytes, the first write having
        // taken the image). What changed since is written all the same.
        const bool headerWrittenAlready = staged && DataFile->HeaderWrites() != headerWrites;
        dataHeaderWritten =
            DataFile->WriteHeader(forceDataHeader && !headerWrittenAlready) || headerWrittenAlready;
        wrote = dataHeaderWritten || wrote;
        wrote = DataFile->WriteDescriptors() || wrote;
        if (wrote && toDisk) DataFile->FlushFile();
        if (trim) DataFile->TrimCache();
    }
    if (IndexFile->IsOpen) {
        bool wrote = IndexFile->FlushPages(false);
        wrote = IndexFile->WriteHeader(forceIndexHeader) || wrote;
        if (wrote && toDisk) IndexFile->FlushFile();
        if (trim) IndexFile->TrimCache();
    }
    if (staged) {
        // The records are written in the same step as the chains they gave up are freed.
        if (FreeReleasedChains()) writeBlobs(false);
        // Every flush that writes over the files raises the data file's change count: a journal
        // is tied to the files' state by it.
        const bool inPlace = DataFile->HasStagedWrites() || IndexFile->HasStagedWrites() ||
                             (BlobOpen() && BlobFile->HasStagedWrites());
        if (inPlace && !dataHeaderWritten && DataFile->IsOpen) DataFile->WriteHeader(true);
        WriteStagedChanges(toDisk);
    } else if (FreeReleasedChains()) {
        writeBlobs(false);
    }
    if (BlobOpen() && trim) BlobFile->TrimCache();
}

std::string TDataTable::FileBase() const {
    return (Directory != nullptr ? Directory->Directory : std::string()) + TableName;
}

bool TDataTable::StagesFlushes() const {
    return (Exclusive || CommitStaged) && Journaled() && !Scratch && !PendingCreation && DataFile->IsOpen &&
           IndexFile->IsOpen && !DataFile->Journaling() && !IndexFile->Journaling();
}

void TDataTable::WriteStagedChanges(bool toDisk) {
    TFileHandler* files[] = {DataFile.get(), IndexFile.get(), BlobOpen() ? BlobFile.get() : nullptr};
    const char* extensions[] = {".DAT", ".IDX", ".BLB"};
    std::vector<TFileHandler::TStagedWrite> writes[3], known[3];
    // The files' stored lengths, as the staging kept them: every write made at once is made,
    // and what is kept waits for the notes below.
    int64_t stored[3] = {-1, -1, -1};
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        if (files[i] == nullptr) continue;
        stored[i] = files[i]->StagedStoredLength();
        writes[i] = JoinStagedWrites(files[i]->TakeStagedWrites(&known[i]));
        any = any || !writes[i].empty();
    }
    auto keep = [&] {
        for (int i = 0; i < 3; ++i)
            if (files[i] != nullptr) files[i]->KeepStagedWrites(std::move(writes[i]));
    };
    // The appends of a commit, made at once: noted by their ranges and checksums.
    std::vector<TFileHandler::TAppendedRange> appended[3];
    bool appendsExact[3] = {true, true, true};
    for (int i = 0; i < 3; ++i)
        if (files[i] != nullptr) appendsExact[i] = files[i]->TakeAppendedRanges(appended[i]);
    const bool completes = FlushCompletesSection;
    if (!any && !completes) {
        // Appends that nothing in place counts (none are made without a header that does).
        EndAppendIntent();
        return;
    }
    std::shared_ptr<TTableJournal> journal;
    bool ownSection = false;
    // A commit's own section: the bytes its notes were read from are the write journal's images.
    std::vector<TFileHandler::TStagedWrite> before[3];
    int64_t sizes[3] = {-1, -1, -1};
    bool commits = false;
    try {
        journal = TakeJournal();
        // A commit that appended has its section begun, the data and index files noted.
        const bool begun = AppendIntent;
        ownSection = begun || !(completes && journal->SectionCount() > 0);
        commits = CommitStaged && ownSection;
        if (commits) journal->LendBuffer(std::move(JournalBuffer));
        if (ownSection && !begun) journal->BeginSection(jkFlush);
        TJournalEncoder& add = journal->Add();
        // The files' sizes, taken once.
        for (int i = 0; i < 3; ++i)
            if (files[i] != nullptr && (!writes[i].empty() || files[i]->StagedBaseLength() >= 0))
                sizes[i] = stored[i] >= 0 ? stored[i] : files[i]->StoredFileSize();
        // The states of the files first: a journal cut anywhere after them still tells whether
        // its writes had begun. A file with appends is noted as it was before them.
        for (int i = 0; i < 3; ++i)
            if (sizes[i] >= 0 && !(begun && files[i]->StagedBaseLength() >= 0))
                add.State(ReadFileState(*files[i], journal->Own(extensions[i]), files[i]->StagedBaseLength(),
                                        sizes[i]));
        for (int i = 0; i < 3; ++i)
            if (files[i] != nullptr && files[i]->StagedBaseLength() >= 0)
                NoteJournalAppends(add, journal->Own(extensions[i]), *files[i], appended[i], appendsExact[i],
                                   sizes[i]);
        for (int i = 0; i < 3; ++i)
            if (files[i] != nullptr && !writes[i].empty())
                NoteJournalPatches(add, journal->Own(extensions[i]), *files[i], writes[i],
                                   std::move(known[i]), commits ? &before[i] : nullptr, sizes[i]);
        if (!ownSection) add.Mark(jmDone);
        add.Mark(jmArmed);
        journal->Write(toDisk);
        if (commits) {
            JournalBuffer = journal->TakeBuffer();
            if (JournalBuffer.capacity() > MaxKeptJournalBuffer) std::vector<uint8_t>().swap(JournalBuffer);
        }
    } catch (...) {
        // Not a byte of them is written without the note: they stay kept, for the next flush. A
        // section cut short means nothing. (One begun before appends goes once they are cut.)
        if (journal && ownSection && !AppendIntent) journal->DropSection();
        keep();
        throw;
    }
    FlushCompletesSection = false;
    if (commits) {
        // A file the commit does not write keeps the length its staging knew.
        int64_t lengths[3];
        for (int i = 0; i < 3; ++i) lengths[i] = sizes[i] >= 0 ? sizes[i] : stored[i];
        WriteCommitChanges(*journal, files, writes, before, lengths, toDisk);
        return;
    }
    FlushSectionLeft = ownSection;
    {
        TFirstFailure steps;
        for (int i = 0; i < 3; ++i) {
            if (files[i] == nullptr || writes[i].empty()) continue;
            steps.Run([&] { files[i]->WriteStagedWrites(std::move(writes[i])); });
            if (toDisk) steps.Run([&] { files[i]->FlushFile(); });
        }
        // Writes that failed are owed, and the section stays for the next flush (or, should the
        // process die, the next open) to write them.
        steps.RaiseIfAny();
    }
    if (!ownSection) return;
    try {
        journal->EndSection();
        FlushSectionLeft = false;
    } catch (const EDbEngineError&) {
        // Written all the same: the next flush takes the section out before anything else.
    }
}

void TDataTable::WriteCommitChanges(TTableJournal& journal, TFileHandler* const (&files)[3],
                                    std::vector<TFileHandler::TStagedWrite> (&writes)[3],
                                    std::vector<TFileHandler::TStagedWrite> (&before)[3],
                                    const int64_t (&sizes)[3], bool toDisk) {
    // Under the write journal of the files, as an edit of a shared table writes: a commit that
    // fails part way is taken back, byte for byte, and its section goes. A put-back that cannot
    // be made now is owed (the table stays locked, and the section held, until it is); should
    // the process die meanwhile, the section finishes the commit at the next open.
    for (int i = 0; i < 3; ++i)
        if (files[i] != nullptr) {
            // What the handler knows of the file followed the kept writes: it is the file's bytes
            // once they are written, and stays for the next commit. The bytes they replace are
            // the images noted below, every written range within one of them. Its length is the
            // one the notes were made with.
            files[i]->EndStagingForWrites(sizes[i]);
            files[i]->BeginWriteJournal();
        }
    try {
        for (int i = 0; i < 3; ++i)
            if (files[i] != nullptr)
                for (TFileHandler::TStagedWrite& image : before[i])
                    files[i]->KeepStoredImage(image.Offset, std::move(image.Bytes));
        for (int i = 0; i < 3; ++i) {
            if (files[i] == nullptr) continue;
            for (const TFileHandler::TStagedWrite& w : writes[i])
                files[i]->WriteFollowedAt(w.Offset, w.Bytes.data(), static_cast<uint32_t>(w.Bytes.size()));
            if (toDisk && !writes[i].empty()) files[i]->FlushFile();
        }
    } catch (...) {
        // Kept writes not written leave known bytes that the file does not hold.
        for (TFileHandler* file : files)
            if (file != nullptr) file->DropStagedWrites();
        PutBackJournaledWrites();
        if (!PutBackPending && !journal.DropSection()) JournalOwed = true;
        throw;
    }
    EndWriteJournal();
    try {
        // Left in the file for the next commit to write over, when the journal is kept for it.
        journal.SpendSection();
    } catch (const EDbEngineError&) {
        // Written all the same, and reported: the section stays held (played back it writes the
        // same bytes), and the next commit takes it out first.
        FlushSectionLeft = true;
        throw;
    }
}

void TDataTable::ReleaseChain(int32_t firstBlock, int32_t stamp, int32_t recordNo) {
    if (firstBlock > 0) ReleasedChains.push_back({firstBlock, stamp, recordNo});
}

bool TDataTable::FreeReleasedChains() {
    if (ReleasedChains.empty() || InTransaction) return false;
    std::vector<TReleasedChain> chains;
    chains.swap(ReleasedChains);
    if (!BlobOpen()) return false;
    for (TReleasedChain& c : chains) {
        try {
            BlobFile->FreeBlob(nullptr, c.FirstBlock, c.Stamp, c.RecordNo, true);
        } catch (const EDbEngineError&) {
            // A chain that cannot be walked stays unused: nothing of a record is lost by that.
        }
    }
    return true;
}

void TDataTable::MarkFilesChanged(bool data, bool index, bool blob) {
    if (data && DataFile->IsOpen) DataFile->MarkChanged();
    if (index && IndexFile->IsOpen) IndexFile->MarkHeaderChanged();
    if (blob && BlobOpen()) BlobFile->TouchHeader();
}

void TDataTable::DiscardBuffers(bool trim, bool rereadHeaders) {
    if (DataFile->IsOpen) {
        DataFile->DropCachedRecords();
        if (trim) DataFile->TrimCache();
        if (rereadHeaders) DataFile->ReadHeader();
    }
    if (IndexFile->IsOpen) {
        IndexFile->DropPages(false);
        if (trim) IndexFile->TrimCache();
        if (rereadHeaders) IndexFile->ReadHeader();
    }
    if (BlobOpen()) {
        BlobFile->DropAllBlocks();
        if (trim) BlobFile->TrimCache();
        if (rereadHeaders) BlobFile->ReadHeader();
    }
}

void TDataTable::BeginWriteJournal() {
    if (DataFile->IsOpen) DataFile->BeginWriteJournal();
    if (IndexFile->IsOpen) IndexFile->BeginWriteJournal();
    if (BlobOpen()) BlobFile->BeginWriteJournal();
}

void TDataTable::EndWriteJournal() {
    DataFile->EndWriteJournal();
    IndexFile->EndWriteJournal();
    if (BlobFile != nullptr) BlobFile->EndWriteJournal();
}

bool TDataTable::PutBackJournaledWrites() noexcept {
    // Nothing written: the caches hold the whole state and are written back as before.
    if (!DataFile->JournalWrote() && !IndexFile->JournalWrote() &&
        (BlobFile == nullptr || !BlobFile->JournalWrote())) {
        EndWriteJournal();
        return false;
    }
    bool ok = true;
    // Newest writes last in the flush order first: index, data, then the BLOB file.
    ok = IndexFile->TakeBackWrites() && ok;
    ok = DataFile->TakeBackWrites() && ok;
    if (BlobFile != nullptr) ok = BlobFile->TakeBackWrites() && ok;
    if (!ok) {
        PutBackPending = true;
        return false;
    }
    // Every byte written in place is back: a commit's appends go too.
    CutCommitAppends();
    try {
        DiscardBuffers(false, true);
    } catch (...) {
        return false;
    }
    return true;
}

void TDataTable::CutCommitAppends() noexcept {
    // A cut that fails leaves bytes past the headers' counts, which nothing reads and the next
    // appends write over.
    for (TFileHandler* file :
         {static_cast<TFileHandler*>(DataFile.get()), static_cast<TFileHandler*>(IndexFile.get())})
        (void)file->CutStagedAppends();
}

void TDataTable::ForgetCommitAppends() noexcept {
    DataFile->ForgetStagedBase();
    IndexFile->ForgetStagedBase();
}

void TDataTable::NoteAppendIntent() {
    if (AppendIntent || !CommitStaged) return;
    std::shared_ptr<TTableJournal> journal = TakeJournal();
    // A section held already (none is, for a commit) keeps the appends out of the journal until
    // the flush's own notes.
    if (journal->SectionCount() > 0) return;
    journal->BeginSection(jkFlush);
    TJournalEncoder& add = journal->Add();
    TFileHandler* files[] = {DataFile.get(), IndexFile.get()};
    const char* extensions[] = {".DAT", ".IDX"};
    try {
        // Before the first append the files are as long as when their staging began.
        for (int i = 0; i < 2; ++i)
            if (files[i]->StagedBaseLength() >= 0)
                add.State(ReadFileState(*files[i], journal->Own(extensions[i]), files[i]->StagedBaseLength(),
                                        files[i]->StagedBaseLength()));
        // Only a kill is to be met here: a power cut that takes the journal takes the appends'
        // place past the headers' counts with it, which nothing reads.
        journal->Write(false);
    } catch (...) {
        // Cut short, the section means nothing.
        journal->DropSection();
        throw;
    }
    AppendIntent = true;
}

void TDataTable::EndAppendIntent() noexcept {
    if (!AppendIntent) return;
    AppendIntent = false;
    // Left, the section cuts back what is past the lengths it notes at the next open.
    if (Journal) Journal->DropSection();
}

void TDataTable::FinishPutBack() {
    if (!PutBackPending) return;
    bool ok = IndexFile->TakeBackWrites();
    ok = DataFile->TakeBackWrites() && ok;
    if (BlobFile != nullptr) ok = BlobFile->TakeBackWrites() && ok;
    if (!ok) RaiseTable(DBE_WRITEERR);
    CutCommitAppends();
    PutBackPending = false;
    // A shared table's commit taken back: its section goes with the journal it held.
    if (!Exclusive && Journal) {
        if (Journal->DropSection())
            Journal.reset();
        else
            JournalOwed = true;
    }
    // The records are as before the undone writes: the chains those gave up are theirs again.
    ReleasedChains.clear();
    TFirstFailure steps;
    steps.Run([this] { DiscardBuffers(false, true); });
    if (WriteUnlockDeferred) {
        WriteUnlockDeferred = false;
        steps.Run([this] { UnlockForWrite(); });
    }
    if (TransactionUnlockDeferred) {
        TransactionUnlockDeferred = false;
        steps.Run([this] { UnlockForTransaction(); });
    }
    steps.RaiseIfAny();
}

void TDataTable::FlushOSBuffers() {
    if (ReadOnly || ForceBufferFlush()) return;
    if (DataFile->IsOpen) DataFile->FlushFile();
    if (IndexFile->IsOpen) IndexFile->FlushFile();
    if (BlobOpen()) BlobFile->FlushFile();
}

void TDataTable::CheckHeaders() {
    DataFile->CheckHeader();
    if (!IndexRecreated) IndexFile->CheckHeader();
    if (HasBlobFields()) BlobFile->CheckHeader();
}

void TDataTable::CheckVersions() {
    DataFile->CheckVersion();
    if (!IndexRecreated) IndexFile->CheckVersion();
    if (HasBlobFields()) BlobFile->CheckVersion();
}

// ---- Locks ----

void TDataTable::SizeBitmaps(int32_t atLeast) {
    int64_t wanted = std::max<int64_t>(int64_t(DataFile->RecordCount()) + 1, atLeast);
    auto size = static_cast<uint32_t>(std::max<int64_t>(wanted, 1));
    for (TRecordsBitmap* b : {&LockedRecords, &EditLocks, &DeferredUnlocks})
        if (b->Size < size) b->SetSize(size);
}

void TDataTable::ReleaseAllRecordsLock() {
    if (!AllRecordsLocked) return;
    AllRecordsLocked = false;
    if (!TakesNoLocks() && !UnlockAllRecordsInFile()) RaiseTable(DBE_UNLOCKFAILED);
}

bool TDataTable::UnlockAllRecordsInFile() {
    return DataFile->UnlockAllRecords();
}

bool TDataTable::LockRecord(int32_t recordNo) {
    if (AllRecordsLocked || TakesNoLocks()) return false;
    if (recordNo <= 0) RaiseTable(DBE_RECLOCKFAILED);
    SizeBitmaps(recordNo);
    if (TransactionLocked && LockedRecords.Test(recordNo)) return false;
    bool changed = WaitForRecordLock(recordNo);
    // The record count may have grown while the lock was awaited.
    SizeBitmaps(recordNo);
    LockedRecords.SetBit(recordNo);
    DeferredUnlocks.ClearBit(recordNo);
    return changed;
}

bool TDataTable::LockInsertedRecord(int32_t recordNo) {
    const bool appended = recordNo > 0 && recordNo == DataFile->Header.NextRecordNo;
    if (!(appended && (WriteLocked || TransactionLocked))) LockRecord(recordNo);
    return LockedRecords.Test(recordNo);
}

bool TDataTable::WaitForRecordLock(int32_t recordNo) {
    bool strict = Session != nullptr && Session->StrictChangeDetection;
    uint8_t retries = Session != nullptr ? Session->LockRetryCount : 15;
    uint16_t wait = Session != nullptr ? Session->LockWaitTime : 100;
    bool changed = strict ? false : BeginAccess();
    std::optional<TShownLockWait> shown;
    for (int attempts = 0;;) {
        if (DataFile->LockRecord(recordNo)) return changed;
        EndAccess();
        if (!shown) shown.emplace(DataFile->FileName, TLockWaitCause::Record);
        if (!shown->GoesOn(++attempts <= retries)) RaiseTable(DBE_RECLOCKFAILED);
        framework::Sleep(wait);
        changed = BeginAccess() || changed;
    }
}

void TDataTable::UnlockRecord(int32_t recordNo) {
    if (DeferredAllUnlock) {
        DeferredAllUnlock = false;
        ReleaseAllRecordsLock();
        return;
    }
    if (AllRecordsLocked || TakesNoLocks()) return;
    if (recordNo > 0) SizeBitmaps(recordNo);
    if (recordNo > 0 && TransactionLocked) {
        DeferredUnlocks.SetBit(recordNo);
        DeferredLow = DeferredLow == 0 ? recordNo : std::min(DeferredLow, recordNo);
        DeferredHigh = std::max(DeferredHigh, recordNo);
        return;
    }
    if (recordNo > 0 && LockedRecords.Test(recordNo) && UnlockRecordInFile(recordNo)) {
        LockedRecords.ClearBit(recordNo);
        DeferredUnlocks.ClearBit(recordNo);
        return;
    }
    RaiseTable(DBE_UNLOCKFAILED);
}

bool TDataTable::UnlockRecordInFile(int32_t recordNo) {
    return DataFile->UnlockRecord(recordNo);
}

bool TDataTable::UnlockRecordsInFile(const std::vector<int32_t>& recordNos) {
    return DataFile->UnlockRecords(recordNos);
}

void TDataTable::ReleaseRecordLocks(bool deferredOnly) {
    // Deferred unlocks lie between the lowest and the highest record deferred: the words of a
    // large table's bitmaps outside them are not looked at.
    if (deferredOnly && DeferredLow == 0) return;
    const uint32_t firstWord = deferredOnly ? static_cast<uint32_t>(DeferredLow - 1) / 32 : 0;
    const uint32_t lastWord = deferredOnly ? static_cast<uint32_t>(DeferredHigh - 1) / 32 : UINT32_MAX;
    auto heldIn = [&](uint32_t w) {
        uint32_t held = LockedRecords.Words()[w];
        if (deferredOnly) held &= w < DeferredUnlocks.WordCount ? DeferredUnlocks.Words()[w] : 0u;
        return held;
    };
    // Where each record's unlock would reach the file (see UnlockRecord), the locks go together.
    if (!DeferredAllUnlock && !AllRecordsLocked && !TakesNoLocks() && !TransactionLocked) {
        std::vector<int32_t> records;
        for (uint32_t w = firstWord; w < LockedRecords.WordCount && w <= lastWord; ++w)
            for (uint32_t held = heldIn(w); held != 0; held &= held - 1)
                records.push_back(
                    static_cast<int32_t>(w * 32 + static_cast<uint32_t>(std::countr_zero(held)) + 1));
        if (records.empty()) {
            if (deferredOnly) DeferredLow = DeferredHigh = 0;
            return;
        }
        if (UnlockRecordsInFile(records)) {
            for (int32_t r : records) {
                LockedRecords.ClearBit(r);
                DeferredUnlocks.ClearBit(r);
            }
            if (deferredOnly) DeferredLow = DeferredHigh = 0;
            return;
        }
        // One by one, so that each failure is raised as before.
    }
    TFirstFailure steps;
    // A word of the bitmaps at a time: a large table holds few locks, and the bits past the size
    // are clear. Each word is read afresh, as an unlock may grow the bitmaps.
    for (uint32_t w = firstWord; w < LockedRecords.WordCount && w <= lastWord; ++w) {
        for (uint32_t held = heldIn(w); held != 0; held &= held - 1) {
            const auto r = static_cast<int32_t>(w * 32 + static_cast<uint32_t>(std::countr_zero(held)) + 1);
            steps.Run([&] { UnlockRecord(r); });
        }
    }
    steps.RaiseIfAny();
    // Deferred unlocks made meanwhile (the table locked for its transaction) stay in the range.
    if (deferredOnly && !TransactionLocked) DeferredLow = DeferredHigh = 0;
}

bool TDataTable::TakeSharedSlots(uint16_t& indexSlot, uint16_t& blobSlot, bool once) {
    indexSlot = blobSlot = 0;
    if (KeptRangesCoverRead()) {
        // The wait shown by an earlier try is over too: left, it would say to others that this
        // process waits, and a process keeping its locks would let them go for nobody.
        IndexFile->UnmarkWanted(OnceWanted);
        return true;
    }
    uint16_t slot = 0;
    uint64_t began = LockWaitClockMs();
    if (!IndexFile->LockForRead(slot, once ? 1 : TIndexFile::LockAttempts)) {
        if (once) return MarkWantedOnce();
        RaiseRangeLockFailure(*IndexFile, true, began);
    }
    indexSlot = slot;
    if (BlobOpen()) {
        uint16_t blob = 0;
        began = LockWaitClockMs();
        if (!BlobFile->LockShared(blob, once ? 0 : BlobLockRetries)) {
            IndexFile->UnlockForRead(indexSlot);
            indexSlot = 0;
            if (once) return MarkWantedOnce();
            RaiseRangeLockFailure(*BlobFile, true, began);
        }
        blobSlot = blob;
    }
    IndexFile->UnmarkWanted(OnceWanted);
    return true;
}

bool TDataTable::MarkWantedOnce() noexcept {
    // A caller that tries once tries again a moment later (after giving up the other tables it
    // holds): its wait is shown meanwhile, so that a process keeping its locks between edits lets
    // them go (see KeepsLocks). Taken back at the next slots taken, or at the close.
    if (OnceWanted == 0) OnceWanted = IndexFile->MarkWanted();
    return false;
}

void TDataTable::TakeOneSharedSlot(bool blobFile, uint16_t& indexSlot, uint16_t& blobSlot) {
    indexSlot = blobSlot = 0;
    if (KeptRangesCoverRead()) return;
    uint16_t slot = 0;
    const uint64_t began = LockWaitClockMs();
    if (!(blobFile ? BlobFile->LockShared(slot) : IndexFile->LockForRead(slot)))
        RaiseRangeLockFailure(blobFile ? static_cast<TFileHandler&>(*BlobFile) : *IndexFile, true, began);
    (blobFile ? blobSlot : indexSlot) = slot;
}

void TDataTable::ReleaseSharedSlots(uint16_t& indexSlot, uint16_t& blobSlot) {
    bool ok = true;
    if (blobSlot != 0) ok = BlobFile->UnlockShared(blobSlot) && ok;
    if (indexSlot != 0) ok = IndexFile->UnlockForRead(indexSlot) && ok;
    indexSlot = blobSlot = 0;
    if (!ok) RaiseTable(DBE_UNLOCKFAILED);
}

// The short-term lock of one operation is one shared slot: a writer holds the index file's write
// range and the BLOB file's exclusive range all the while it writes, so either slot keeps every
// writer out, whichever file the operation then reads. (The table's read lock takes both.)
bool TDataTable::BeginAccess() {
    return BeginAccessWithSlot(false);
}

bool TDataTable::BeginBlobAccess() {
    return BeginAccessWithSlot(BlobOpen());
}

bool TDataTable::BeginAccessWithSlot(bool blobSlot) {
    FinishPutBack();
    if (ReadLocked || AllRecordsLocked || TransactionLocked || WriteLocked || AccessLocked || TakesNoLocks())
        return false;
    {
        // Kept ranges keep every writer out: the read is theirs, and nothing changed since they
        // were taken (no slot may be taken inside them: the range would become shared there).
        std::lock_guard<std::mutex> lock(lockkeeper::Mutex());
        if (KeptRanges) {
            AccessCovered = true;
            AccessLocked = true;
            SettleFiles(true);
            return false;
        }
    }
    TakeOneSharedSlot(blobSlot, AccessIndexSlot, AccessBlobSlot);
    AccessLocked = true;
    bool changed = ReloadIfChanged();
    if (changed && LeftJournalThere()) {
        // Changed by a writer that did not finish: the slot goes while the journal is played.
        AccessLocked = false;
        ReleaseSharedSlots(AccessIndexSlot, AccessBlobSlot);
        SettleLeftJournal();
        TakeOneSharedSlot(blobSlot, AccessIndexSlot, AccessBlobSlot);
        AccessLocked = true;
        ReloadIfChanged();
    }
    SettleFiles(true);
    return changed;
}

void TDataTable::EndAccess() {
    if (!AccessLocked) return;
    AccessLocked = false;
    SettleFiles(false);
    {
        std::lock_guard<std::mutex> lock(lockkeeper::Mutex());
        if (AccessCovered) {
            AccessCovered = false;
            KeptAt = lockkeeper::TClock::now();
            // Ranges that stayed only for the read (the rest let go meanwhile) go now.
            if (KeptRanges && !KeptHeader) ReleaseKeptLocked();
            return;
        }
    }
    ReleaseSharedSlots(AccessIndexSlot, AccessBlobSlot);
}

bool TDataTable::LockForRead() {
    bool changed = false;
    TakeReadLock(false, changed);
    return changed;
}

bool TDataTable::TryLockForRead(bool& changed) {
    return TakeReadLock(true, changed);
}

bool TDataTable::TakeReadLock(bool once, bool& changed) {
    changed = false;
    FinishPutBack();
    if (ReadLocked || AllRecordsLocked || TransactionLocked || WriteLocked || AccessLocked || TakesNoLocks())
        return true;
    // A statement's read lock may last: what is kept goes, so that other readers are not held.
    LetKeptLocksGo();
    if (!TakeSharedSlots(ReadIndexSlot, ReadBlobSlot, once)) return false;
    ReadLocked = true;
    try {
        changed = ReloadIfChanged();
        if (changed && LeftJournalThere()) {
            // Changed by a writer that did not finish: the slots go while the journal is played.
            ReadLocked = false;
            ReleaseSharedSlots(ReadIndexSlot, ReadBlobSlot);
            SettleLeftJournal();
            if (!TakeSharedSlots(ReadIndexSlot, ReadBlobSlot, once)) return false;
            ReadLocked = true;
            ReloadIfChanged();
        }
    } catch (...) {
        // A lock that fails leaves none behind.
        try {
            UnlockForRead();
        } catch (...) {
            // The reload's error is the one reported.
        }
        throw;
    }
    SettleFiles(true);
    return true;
}

void TDataTable::UnlockForRead() {
    if (!ReadLocked) return;
    ReadLocked = false;
    SettleFiles(false);
    ReleaseSharedSlots(ReadIndexSlot, ReadBlobSlot);
}

bool TDataTable::LockForWrite() {
    FinishPutBack();
    if (WriteLocked || TakesNoLocks()) return false;
    // Within a transaction an edit writes nothing to the files (its commit does, under the commit
    // lock), and the transaction's header byte already keeps other writers out: the files'
    // write ranges are left alone until the commit.
    if (TransactionLocked) {
        WriteLocked = true;
        return false;
    }
    // Kept since this table's last edit: nobody else wrote, nor left a journal, meanwhile.
    {
        std::lock_guard<std::mutex> lock(lockkeeper::Mutex());
        if (KeptHeader && KeptRanges) {
            // Left watched (it is likely to keep them again at the end of the edit).
            KeptHeader = KeptRanges = false;
            KeptInEdit = true;
            DataFile->NoteHeader(true);
            WriteLocked = WriteFilesLocked = true;
            TrustHeaderImages(true);
            if (IndexFile->IsOpen) IndexFile->CheckCacheIsStored();
            return false;
        }
    }
    GiveWayToWaiters();
    LockFilesForWrite();
    WriteLocked = WriteFilesLocked = true;
    bool changed = ReloadIfChanged();
    // Whatever the counts say: a writer killed after its journal and before its first write in
    // place left files that read whole, and a journal that must go before anything else is written.
    if (LeftJournalThere()) {
        try {
            changed = SettleLeftJournalHolding(false) || changed;
        } catch (...) {
            WriteLocked = WriteFilesLocked = false;
            try {
                UnlockFilesForWrite();
            } catch (...) {
            }
            throw;
        }
    }
    // The headers were just read under the write lock: until it goes, the files change only
    // through this table, and a write journal may take its headers' images from memory.
    TrustHeaderImages(true);
    if (IndexFile->IsOpen) IndexFile->CheckCacheIsStored();
    return changed;
}

void TDataTable::LockFilesForWrite() {
    bool header = false;
    if (!TransactionLocked) {
        if (!TakeKept(true) && !DataFile->LockHeader()) RaiseHeaderLockFailure();
        header = true;
    }
    // Ranges kept for a read under way are taken over (taken again they would be refused).
    if (TakeKept(false)) return;
    // A step that fails part way gives back what it took, or other writers would wait forever.
    // With the header byte held no other writer has the ranges for long: what they wait for are
    // the read locks of other processes' statements.
    uint64_t began = LockWaitClockMs();
    if (!IndexFile->LockForWrite(true)) {
        if (header) DataFile->UnlockHeader();
        RaiseRangeLockFailure(*IndexFile, false, began);
    }
    began = LockWaitClockMs();
    if (BlobOpen() && !BlobFile->LockExclusive()) {
        IndexFile->UnlockForWrite();
        if (header) DataFile->UnlockHeader();
        RaiseRangeLockFailure(*BlobFile, false, began);
    }
}

bool TDataTable::LeftJournalThere() const {
    if (!Journaled() || Journal || HeldJournal || ReadOnly || TakesNoLocks() || !IsOpen || !DataFile->IsOpen)
        return false;
    // Found by the handle set aside, which keeps the file under its name.
    if (AsideJournal) {
        const int64_t size = AsideJournal->StoredSize();
        if (size >= 0) return size > 0;
    }
    return OSFileSize(TableJournalName(FileBase())) > 0;
}

TDataTable::TLeftJournal TDataTable::PlayBackLeftJournal() {
    // Played back through a handle of its own, which deletes the file when done.
    AsideJournal.reset();
    TTableJournal journal(FileBase());
    switch (journal.TryTake(false)) {
        case TTableJournal::TTake::Missing:
            return TLeftJournal::None;
        case TTableJournal::TTake::Busy:
            return TLeftJournal::Busy;
        case TTableJournal::TTake::Taken:
            break;
    }
    if (journal.Clear()) {
        journal.KeepWhenEmpty();
        return TLeftJournal::None;
    }
    {
        const TJournalFilesLocked locked;
        if (!RecoverJournal(journal, JournalWait())) return TLeftJournal::Busy;
    }
    journal.Release();
    // Written through other handles: nothing this process kept of the files holds.
    DataFile->ForgetStoredBytes();
    IndexFile->ForgetStoredBytes();
    BlobFile->ForgetStoredBytes();
    DiscardBuffers(false, true);
    return TLeftJournal::PlayedBack;
}

bool TDataTable::SettleLeftJournalHolding(bool rangesOnly) {
    const TJournalWait wait = JournalWait();
    std::optional<TShownLockWait> shown;
    for (int attempt = 0;; ++attempt) {
        if (!LeftJournalThere()) return false;
        const TLeftJournal left = PlayBackLeftJournal();
        if (left != TLeftJournal::Busy) return left == TLeftJournal::PlayedBack;
        // Its holder may be waiting for these very ranges to play it back.
        if (!shown) shown.emplace(DataFile->FileName, TLockWaitCause::Journal);
        if (!shown->GoesOn(attempt < wait.Retries)) return false;
        if (rangesOnly) {
            UnlockWriteRanges();
            framework::Sleep(wait.WaitMs);
            LockWriteRanges();
        } else {
            UnlockFilesForWrite();
            framework::Sleep(wait.WaitMs);
            LockFilesForWrite();
        }
    }
}

bool TDataTable::SettleLeftJournal() {
    LetKeptLocksGo();
    // The ranges alone keep every reader and writer out of the files; the header byte, which a
    // transaction holds throughout, is not waited for.
    LockWriteRanges();
    bool played = false;
    try {
        played = SettleLeftJournalHolding(true);
    } catch (...) {
        try {
            UnlockWriteRanges();
        } catch (...) {
        }
        throw;
    }
    UnlockWriteRanges();
    return played;
}

void TDataTable::LockWriteRanges() {
    if (KeptRangesCoverRead()) return;
    uint64_t began = LockWaitClockMs();
    if (!IndexFile->LockForWrite()) RaiseRangeLockFailure(*IndexFile, false, began);
    began = LockWaitClockMs();
    if (BlobOpen() && !BlobFile->LockExclusive()) {
        IndexFile->UnlockForWrite();
        RaiseRangeLockFailure(*BlobFile, false, began);
    }
}

void TDataTable::UnlockWriteRanges() {
    if (KeptRangesCoverRead()) return;
    bool ok = true;
    if (BlobOpen()) ok = BlobFile->UnlockExclusive() && ok;
    ok = IndexFile->UnlockForWrite() && ok;
    if (!ok) RaiseTable(DBE_LOCKTIMEOUT);
}

void TDataTable::TrustHeaderImages(bool trusted) {
    DataFile->TrustStoredBytes(trusted);
    IndexFile->TrustStoredBytes(trusted);
    if (BlobFile != nullptr) BlobFile->TrustStoredBytes(trusted);
}

void TDataTable::SettleFiles(bool settled) {
    DataFile->SettleStoredBytes(settled);
    IndexFile->SettleStoredBytes(settled);
    if (BlobFile != nullptr) BlobFile->SettleStoredBytes(settled);
}

void TDataTable::UnlockForWrite() {
    if (!WriteLocked) return;
    if (PutBackPending) {
        WriteUnlockDeferred = true;
        return;
    }
    WriteLocked = false;
    // A transaction keeps other writers out until its end.
    if (!TransactionLocked || Exclusive) TrustHeaderImages(false);
    if (!WriteFilesLocked) return;
    WriteFilesLocked = false;
    if (KeepFilesLocks()) return;
    SetHeldJournalAside();
    UnlockFilesForWrite();
}

void TDataTable::UnlockFilesForWrite() {
    bool ok = true;
    if (BlobOpen()) ok = BlobFile->UnlockExclusive() && ok;
    ok = IndexFile->UnlockForWrite() && ok;
    if (!TransactionLocked) ok = DataFile->UnlockHeader() && ok;
    if (!ok) RaiseTable(DBE_LOCKTIMEOUT);
}

// ---- Locks kept between single edits ----

bool TDataTable::MayKeepLocks() const {
    return lockkeeper::Enabled() && OpenGeneration == lockkeeper::Generation() && IsOpen && !Exclusive &&
           !ReadOnly && !TakesNoLocks() && Journaled() && !Scratch && !InTransaction && !TransactionLocked &&
           !PutBackPending && !JournalOwed && !FlushSectionLeft && !PendingCreation && !CommitStaged &&
           DataFile->IsOpen && IndexFile->IsOpen;
}

bool TDataTable::KeepsLocks() const {
    std::lock_guard<std::mutex> lock(lockkeeper::Mutex());
    return KeptHeader || KeptRanges;
}

bool TDataTable::KeptRangesCoverRead() {
    std::lock_guard<std::mutex> lock(lockkeeper::Mutex());
    return RangesCoverAccess();
}

bool TDataTable::OthersWait() noexcept {
    return DataFile->WantedElsewhere() || IndexFile->WantedElsewhere() ||
           (BlobOpen() && BlobFile->WantedElsewhere());
}

void TDataTable::GiveWayToWaiters() {
    if (TakesNoLocks() || !DataFile->IsOpen || lockkeeper::TClock::now() >= NoKeepUntil) return;
    // Found waiting lately: their tries come every few ms, and find the locks free meanwhile.
    for (int pause = 0; pause < 10 && OthersWait(); ++pause) framework::Sleep(1);
}

bool TDataTable::KeepFilesLocks() {
    if (TakesNoLocks() || !DataFile->IsOpen || !IndexFile->IsOpen) return false;
    const lockkeeper::TClock::time_point now = lockkeeper::TClock::now();
    bool keep = MayKeepLocks() && now >= NoKeepUntil;
    if (keep && now >= NextWantedLook) {
        NextWantedLook = now + lockkeeper::WantedLookEvery;
        if (OthersWait()) {
            NoKeepUntil = now + lockkeeper::NoKeepAfterWanted;
            keep = false;
        }
    }
    std::lock_guard<std::mutex> lock(lockkeeper::Mutex());
    KeptInEdit = false;
    // Ranges that cover a read under way stay until it ends, whatever else goes.
    if (!keep && !AccessCovered) {
        lockkeeper::Unwatch(this);
        return false;
    }
    KeptRanges = true;
    if (!TransactionLocked) {
        KeptHeader = true;
        DataFile->NoteHeader(false);
    }
    if (keep) {
        KeptAt = now;
        lockkeeper::Watch(this);
        // Without the keeper thread nothing would let them go.
        if (lockkeeper::Running()) return true;
    }
    ReleaseKeptLocked();
    return true;
}

bool TDataTable::TakeKept(bool header) {
    std::lock_guard<std::mutex> lock(lockkeeper::Mutex());
    bool& kept = header ? KeptHeader : KeptRanges;
    if (!kept) return false;
    kept = false;
    if (header) DataFile->NoteHeader(true);
    if (!KeptHeader && !KeptRanges) lockkeeper::Unwatch(this);
    return true;
}

void TDataTable::SetHeldJournalAside() noexcept {
    if (!HeldJournal) return;
    if (HeldJournal.use_count() == 1 && HeldJournal->SetAside()) AsideJournal = std::move(HeldJournal);
    HeldJournal.reset();
}

void TDataTable::ReleaseKeptLocked() noexcept {
    // The journal first: a writer that gets the locks next takes it.
    SetHeldJournalAside();
    try {
        if (KeptRanges && !AccessCovered) {
            KeptRanges = false;
            if (BlobOpen()) BlobFile->UnlockExclusive();
            IndexFile->UnlockForWrite();
        }
        if (KeptHeader) {
            KeptHeader = false;
            DataFile->UnlockKeptHeader();
        }
    } catch (...) {
        // An unlock does not raise; the handle's close lets go in any case.
    }
    if (!KeptHeader && !KeptRanges && !KeptInEdit) lockkeeper::Unwatch(this);
}

void TDataTable::LetKeptLocksGo() noexcept {
    std::lock_guard<std::mutex> lock(lockkeeper::Mutex());
    if (KeptHeader || KeptRanges || (HeldJournal && !WriteFilesLocked)) ReleaseKeptLocked();
}

void TDataTable::LetKeptLocksGoIfIdle(lockkeeper::TClock::time_point now,
                                      lockkeeper::TClock::time_point& wake) noexcept {
    if (!KeptHeader && !KeptRanges) {
        // Taken over by an edit under way, which keeps them again at its end, or lets them go.
        if (!KeptInEdit) lockkeeper::Unwatch(this);
        return;
    }
    if (AccessCovered) return;
    lockkeeper::TClock::time_point due = KeptAt + lockkeeper::IdleRelease();
    if (now >= due) {
        // A test that sweeps the edits' file operations may ask that the locks (and the spent
        // journal's cut) go only when another process waits for them, never at moments of the
        // clock's choosing (lockkeeper::SetReleaseOnlyForWaiters).
        if (!lockkeeper::ReleaseOnlyForWaiters() || OthersWait()) {
            ReleaseKeptLocked();
            return;
        }
        due = now + lockkeeper::IdleRelease();
    }
    if (due < wake) wake = due;
}

void TDataTable::LetKeptLocksGoBeforeFork() noexcept {
    if (!AccessCovered) ReleaseKeptLocked();
}

void TDataTable::LockForTransaction() {
    if (TransactionLocked || ReadOnlyByAttribute) return;
    LetKeptLocksGo();
    // An exclusive table has no other process to keep out and none whose writes to read.
    if (!Exclusive && !LockDataHeader()) RaiseHeaderLockFailure();
    SavedAllRecordsLocked = AllRecordsLocked;
    TransactionLocked = true;
    if (Exclusive) return;
    try {
        // The header byte keeps writers out, but not a process playing back the journal of one
        // that was killed (it holds the write ranges only): headers read meanwhile would hold
        // part of its writes, and the transaction would trust them. They are read under a shared
        // slot, which waits for such a play-back; a journal left part way is settled before the
        // transaction reads, and the headers read again.
        for (int pass = 0; pass < 2; ++pass) {
            uint16_t indexSlot = 0, blobSlot = 0;
            TakeOneSharedSlot(false, indexSlot, blobSlot);
            bool left = false;
            try {
                ReloadIfChanged();
                left = LeftJournalThere();
            } catch (...) {
                try {
                    ReleaseSharedSlots(indexSlot, blobSlot);
                } catch (...) {
                }
                throw;
            }
            ReleaseSharedSlots(indexSlot, blobSlot);
            if (!left || pass == 1) break;
            SettleLeftJournal();
        }
    } catch (...) {
        TransactionLocked = false;
        UnlockDataHeader();
        throw;
    }
    // Read under the header byte, which no other writer gets until the transaction ends.
    TrustHeaderImages(true);
    if (IndexFile->IsOpen) IndexFile->CheckCacheIsStored();
}

bool TDataTable::LockDataHeader() {
    return DataFile->LockHeader();
}

bool TDataTable::UnlockDataHeader() {
    return DataFile->UnlockHeader();
}

void TDataTable::UnlockForTransaction() {
    if (!TransactionLocked) return;
    if (PutBackPending) {
        TransactionUnlockDeferred = true;
        return;
    }
    bool ok = true;
    if (!Exclusive) ok = UnlockDataHeader();
    TransactionLocked = false;
    if (!WriteFilesLocked) TrustHeaderImages(false);
    if (!Exclusive) {
        if (AllRecordsLocked && !SavedAllRecordsLocked)
            ReleaseAllRecordsLock();
        else
            ReleaseRecordLocks(true);
    }
    if (!ok) RaiseTable(DBE_LOCKTIMEOUT);
}

// ---- Transactions ----

void TDataTable::StartTransaction() {
    if (ReadOnly || InTransaction || Scratch) return;
    FinishPutBack();
    SaveBeforeTransaction();
    InTransaction = true;
    TransactionLocked = false;
    LockForTransaction();
}

void TDataTable::SaveBeforeTransaction() {
    if (Exclusive) FlushBuffers();
    if (IndexFile->IsOpen) IndexFile->FlushPages(true);
}

void TDataTable::CommitLock() {
    if (!ReadOnly && InTransaction) TakeCommitLock();
}

void TDataTable::TakeCommitLock() {
    LockForWrite();
    // The commit writes: it takes the files' write ranges that the transaction's edits left alone.
    if (!WriteLocked || WriteFilesLocked || TakesNoLocks()) return;
    LockFilesForWrite();
    WriteFilesLocked = true;
}

void TDataTable::ReleaseCommitLock() {
    UnlockForWrite();
}

void TDataTable::CommitWrite(bool trim, bool flushToDisk) {
    if (ReadOnly || !InTransaction) return;
    InTransaction = false;
    // The transaction's changes reach a shared table's files in one go, under the write journal
    // of a single edit: a commit that fails part way puts the files back as they were before it
    // and the caches are read again from them, so the transaction is as if rolled back.
    if (!Exclusive) {
        bool done = false;
        try {
            done = CommitThroughJournal(trim, flushToDisk);
        } catch (...) {
            InTransaction = true;
            throw;
        }
        if (done) {
            InTransaction = true;
            return;
        }
    }
    const bool journaled = !Exclusive;
    if (journaled) BeginWriteJournal();
    try {
        FlushBuffers(trim, false, false, false, flushToDisk);
        if (IndexFile->IsOpen) IndexFile->FlushPages(true);
    } catch (...) {
        if (journaled) {
            const bool wrote = DataFile->JournalWrote() || IndexFile->JournalWrote() ||
                               (BlobFile != nullptr && BlobFile->JournalWrote());
            if (!PutBackJournaledWrites()) {
                EndWriteJournal();
                // Nothing reached the files: the transaction's changes leave the caches, as
                // at a rollback. (A put-back still owed drops them when it is done.)
                if (!wrote) {
                    try {
                        DiscardBuffers(false, true);
                    } catch (...) {
                        // The caches stay as they are; the commit's own error is the one reported.
                    }
                }
            }
            // The records are as before the transaction: the chains it gave up are theirs.
            ReleasedChains.clear();
        }
        InTransaction = true;
        throw;
    }
    if (journaled) EndWriteJournal();
    InTransaction = true;
}

bool TDataTable::CommitThroughJournal(bool trim, bool flushToDisk) {
    if (JournalOwed) RaiseTable(DBE_WRITEERR);
    CommitStaged = true;
    if (!StagesFlushes()) {
        CommitStaged = false;
        return false;
    }
    // Every write over the files' bytes is kept back and noted in the table's journal before the
    // first of them is made (what is appended lies past the lengths the journal notes): a kill
    // at any moment leaves the commit undone or, played back at the next open, whole. The
    // journal is held for the commit only; the write lock keeps every other writer out meanwhile.
    try {
        FlushBuffers(trim, false, false, false, flushToDisk);
        if (IndexFile->IsOpen) IndexFile->FlushPages(true);
    } catch (...) {
        AbandonStagedFlush();
        throw;
    }
    EndStagedFlush(!trim);
    return true;
}

void TDataTable::AbandonStagedFlush() noexcept {
    CommitStaged = false;
    // Unless the journal is to finish it at the next open (it is then held, and nothing more
    // is written until the table closes), the files are as before the flush: the kept writes
    // go, the caches are read again from the files, and its changes are as if rolled back.
    if (!JournalOwed && !FlushSectionLeft && !PutBackPending) {
        TFileHandler* files[] = {DataFile.get(), IndexFile.get(), BlobFile.get()};
        for (TFileHandler* file : files)
            if (file != nullptr && file->IsOpen) file->DropStagedWrites();
        // The appends go before the section that notes the lengths they are cut back to.
        CutCommitAppends();
        EndAppendIntent();
        Journal.reset();
    } else if (!PutBackPending) {
        ForgetCommitAppends();
    }
    AppendIntent = false;
    ReleasedChains.clear();
    // A put-back still owed drops the caches when it is done.
    if (!PutBackPending) {
        try {
            DiscardBuffers(false, !JournalOwed);
        } catch (...) {
            // The caches stay as they are; the flush's own error is the one reported.
        }
    }
}

void TDataTable::EndStagedFlush(bool keepFile) noexcept {
    CommitStaged = false;
    ForgetCommitAppends();
    AppendIntent = false;
    // A section whose end could not be written stays held, for the next flush to take out. A
    // journal let go empty between writes that follow each other (an interval commit's, or a
    // single edit's) leaves its file for the next of them.
    if (!FlushSectionLeft && Journal) {
        if (keepFile && Journal->Clear() && Journal->Writable()) {
            Journal->KeepWhenEmpty();
            JournalFileLeft = true;
            // Shared with no operation: kept held with the write lock's locks when they are kept
            // (see KeepsLocks), else kept open, set aside, for the next write.
            if (Journal.use_count() == 1 && WriteFilesLocked && MayKeepLocks())
                HeldJournal = std::move(Journal);
            else if (Journal.use_count() == 1 && Journal->SetAside())
                AsideJournal = std::move(Journal);
        }
        Journal.reset();
    }
}

bool TDataTable::JournalsEdits() const {
    return !Exclusive && !InTransaction && !CommitStaged && !ReadOnly && WriteFilesLocked && Journaled() &&
           !Scratch && !PendingCreation && DataFile->IsOpen && IndexFile->IsOpen && !DataFile->Journaling() &&
           !IndexFile->Journaling();
}

void TDataTable::FlushEditThroughJournal(bool trim, bool forceDataHeader, bool forceIndexHeader,
                                         bool forceBlobHeader, bool forceOSFlush) {
    // Written as a commit writes: its appends at once, every byte over the files in place noted
    // in the table's journal first. A kill anywhere leaves the edit undone or, played back at the
    // next open, whole: no index page that points past the file, and no chain the record gave up
    // freed while the record still holds it.
    EditFlushDropped = false;
    CommitStaged = EditStaged = true;
    try {
        FlushBuffers(trim, forceDataHeader, forceIndexHeader, forceBlobHeader, forceOSFlush);
    } catch (...) {
        EditStaged = false;
        AbandonStagedFlush();
        EditFlushDropped = !PutBackPending;
        throw;
    }
    EditStaged = false;
    EndStagedFlush(true);
}

bool TDataTable::TakeEditFlushDropped() noexcept {
    if (!EditFlushDropped) return false;
    EditFlushDropped = false;
    // What the edit took back of the headers in memory is read again: the files tell.
    if (!PutBackPending && !JournalOwed) {
        try {
            DiscardBuffers(false, true);
        } catch (...) {
        }
    }
    return true;
}

void TDataTable::CommitEnd(bool endTransaction) {
    if (ReadOnly || !InTransaction) return;
    TFirstFailure steps;
    if (endTransaction) {
        std::vector<uint8_t>().swap(JournalBuffer);
        DropLeftJournalFile();
        steps.Run([this] { ReleaseCommitLock(); });
        steps.Run([this] { UnlockForTransaction(); });
        InTransaction = false;
        steps.RaiseIfAny();
        return;
    }
    // An interval commit: the deferred unlocks happen now, the transaction and its header
    // byte go on.
    bool transactionLocked = TransactionLocked;
    InTransaction = false;
    TransactionLocked = false;
    steps.Run([this] {
        if (AllRecordsLocked && !SavedAllRecordsLocked)
            ReleaseAllRecordsLock();
        else
            ReleaseRecordLocks(true);
    });
    InTransaction = true;
    TransactionLocked = transactionLocked;
    steps.Run([this] { ReleaseCommitLock(); });
    steps.RaiseIfAny();
}

void TDataTable::Rollback() {
    // A failed commit whose put-back is owed ended the transaction: it is rolled back once the
    // files are put back, and reported failed until then.
    FinishPutBack();
    if (ReadOnly || !InTransaction) return;
    InTransaction = false;
    std::vector<uint8_t>().swap(JournalBuffer);
    DropLeftJournalFile();
    // The records of the transaction never reached the files: the chains they gave up stay theirs.
    ReleasedChains.clear();
    TFirstFailure steps;
    steps.Run([this] { DropTransactionChanges(); });
    steps.Run([this] { UnlockForTransaction(); });
    steps.RaiseIfAny();
}

void TDataTable::DropTransactionChanges() {
    TFirstFailure steps;
    steps.Run([this] { DiscardBuffers(true, true); });
    steps.Run([this] {
        if (IndexFile->IsOpen) IndexFile->DropPages(true);
    });
    // A rollback after a failed commit may still hold the write lock.
    steps.Run([this] { ReleaseCommitLock(); });
    steps.RaiseIfAny();
}

}  // namespace dbengine
