// Adding, changing and removing records through a cursor: checks, locks, keys of every index and
// of the record-status index, the record slot and the live-record count.
//
// Every check that can refuse the edit runs before anything is written. A failure after the
// first key was written gives back what was written (keys, record slot, data header), so the
// files end as they were.

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include "dbengine/cursor/CursorBlob.h"
#include "dbengine/cursor/DataCursor.h"
#include "dbengine/cursor/RemoteCursor.h"
#include "dbengine/data/DataFile.h"
#include "dbengine/data/Record.h"
#include "dbengine/index/IndexFile.h"
#include "dbengine/index/IndexKeys.h"
#include "dbengine/index/IndexTree.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/util/Coding.h"
#include "dbengine/util/FirstFailure.h"

namespace dbengine {

namespace {

constexpr uint8_t StatusLive = 0;
constexpr uint8_t StatusDeleted = 1;

// The record-status key of a record with the given status and the record ID of idRecord, into key
// (SysDeletedKeySize bytes).
void StatusKey(uint8_t status, const uint8_t* idRecord, uint8_t* key) {
    uint8_t record[RecordHeaderSize] = {};
    record[0] = status;
    BuildRecordIdKey(record, key, idRecord);
}

std::vector<uint8_t> StatusKey(uint8_t status, const uint8_t* idRecord) {
    std::vector<uint8_t> key(SysDeletedKeySize + 8, 0);
    StatusKey(status, idRecord, key.data());
    return key;
}

// Buffers larger than this are not kept for the next edit.
constexpr size_t KeptEditBufferBytes = 64u << 10;

enum class TKeySource { Same, Differs, Unknown };

// Whether two forms of a record hold the same bytes for everything an index's key is built from
// (see BuildKey): each key field's blank mark and value, and the record ID when the key ends in it
// (an index that allows equal keys) or an autoincrement field of the key reads it. Their keys are
// then the same, and neither need be built. Unknown: the index or one of its fields is missing.
TKeySource SameKeySource(TIndexFile& file, uint8_t index, const uint8_t* a, const uint8_t* b) {
    if (index >= IndexDescriptorCount) return TKeySource::Unknown;
    const TIndexDescriptor& d = file.Header.Descriptors[index];
    bool recordId = d.Unique == 0;
    bool same = true;
    const int count = std::min<int>(d.FieldCount, MaxIndexFields);
    for (int i = 0; i < count; ++i) {
        const TFieldDescriptor* field = file.Owner->FindField(d.FieldNumbers[i]);
        if (field == nullptr) return TKeySource::Unknown;
        if (field->FieldType == fldInteger && field->SubType == fldstAutoInc) {
            recordId = true;
            continue;
        }
        if (same && std::memcmp(a + field->Offset, b + field->Offset, 1u + field->ValueSize) != 0)
            same = false;
    }
    if (same && recordId) same = std::memcmp(a + RecordIdOffset, b + RecordIdOffset, 4) == 0;
    return same ? TKeySource::Same : TKeySource::Differs;
}

// Puts the bytes a record slot held before a failed edit back into the cached slot and marks it
// for writing: the edit's flush may have written, or may still write, the changed slot.
void RestoreSlot(TDataCursor& cursor, TDataFile& data, int32_t recNo, const std::vector<uint8_t>& before) {
    if (recNo <= 0 || before.empty()) return;
    TRecord* rec = nullptr;
    if (!data.GetRecord(&cursor, recNo, 1, false, false, rec) || rec == nullptr) return;
    std::memcpy(rec->Data(), before.data(), std::min<size_t>(before.size(), data.RecordSize()));
    rec->Modified = true;
    data.ReleaseRecord(rec);
}

// The write journal of one edit of a shared table: the edit is written at once, so a failure
// can put the table's files back as they were before it. An exclusive table or a transaction
// writes later, from memory, and keeps none; nor does an edit that the table writes through its
// own journal (which takes back what its flush wrote, and drops the caches, itself).
class TEditJournal {
public:
    explicit TEditJournal(TDataTable& table) : Table(table) {}
    ~TEditJournal() {
        if (Active) Table.EndWriteJournal();
    }
    TEditJournal(const TEditJournal&) = delete;
    TEditJournal& operator=(const TEditJournal&) = delete;

    void Begin(bool exclusive) {
        if (exclusive || Table.ReadOnly || Table.InTransaction || Table.JournalsEdits()) return;
        Table.BeginWriteJournal();
        Active = true;
    }
    // True when the files and the caches are as they were before the edit.
    bool PutBack() noexcept {
        if (!Active) return false;
        Active = false;
        return Table.PutBackJournaledWrites();
    }

private:
    TDataTable& Table;
    bool Active = false;
};

}  // namespace

// Undoes key changes in reverse; keeps going past a failing step, the first error is not hidden
// by a later one (the caller re-raises the original). The log holds the cursor's edit buffers
// while it lives.
class TDataCursor::TKeyLog {
public:
    explicit TKeyLog(TDataCursor& c) : C(c), B(c.TakeEditBuffers()) {}
    ~TKeyLog() { C.GiveBackEditBuffers(std::move(B)); }
    TKeyLog(const TKeyLog&) = delete;
    TKeyLog& operator=(const TKeyLog&) = delete;

    // The edit's buffers, for the caller's own use besides the log.
    TEditBuffers& Buffers() { return *B; }

    void Inserted(const std::vector<uint8_t>& key, int32_t recNo) {
        Note(nullptr, 0, key.data(), key.size(), recNo);
    }
    void Expect(size_t changes) { B->Changes.reserve(changes); }
    void Deleted(const std::vector<uint8_t>& key, int32_t recNo) {
        Note(key.data(), key.size(), nullptr, 0, recNo);
    }
    void Replaced(const std::vector<uint8_t>& oldKey, const std::vector<uint8_t>& newKey, int32_t recNo) {
        Note(oldKey.data(), oldKey.size(), newKey.data(), newKey.size(), recNo);
    }
    void Replaced(const uint8_t* oldKey, const uint8_t* newKey, size_t size, int32_t recNo) {
        Note(oldKey, size, newKey, size, recNo);
    }
    // Word keys written in the text index go into the log like any other key.
    TWordKeyNote WordKeys() {
        return [this](bool inserted, const uint8_t* key, int32_t recNo) {
            if (inserted)
                Note(nullptr, 0, key, SysTextKeySize, recNo);
            else
                Note(key, SysTextKeySize, nullptr, 0, recNo);
        };
    }
    void Undo() noexcept {
        std::vector<TEditBuffers::TKeyChange>& changes = B->Changes;
        for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
            try {
                const uint8_t* oldKey = B->LogBytes.data() + it->OldAt;
                const uint8_t* newKey = B->LogBytes.data() + it->NewAt;
                C.SelectIndex(it->Index);
                if (it->OldSize == 0)
                    C.DeleteKey(newKey);
                else if (it->NewSize == 0)
                    C.InsertKey(oldKey, it->RecNo);
                else
                    C.ReplaceKey(newKey, oldKey, it->RecNo);
            } catch (...) {
                // Best effort: the remaining changes are still undone.
            }
        }
        changes.clear();
        B->LogBytes.clear();
    }

private:
    // Keeps a copy of each key given (size 0: none); a key is read whole by the tree, so each
    // is kept with its full size.
    void Note(const uint8_t* oldKey, size_t oldSize, const uint8_t* newKey, size_t newSize, int32_t recNo) {
        std::vector<uint8_t>& bytes = B->LogBytes;
        const auto oldAt = static_cast<uint32_t>(bytes.size());
        bytes.insert(bytes.end(), oldKey, oldKey + oldSize);
        const auto newAt = static_cast<uint32_t>(bytes.size());
        bytes.insert(bytes.end(), newKey, newKey + newSize);
        B->Changes.push_back({C.GetCurrentIndex(), recNo, oldAt, static_cast<uint32_t>(oldSize), newAt,
                              static_cast<uint32_t>(newSize)});
    }

    TDataCursor& C;
    std::unique_ptr<TEditBuffers> B;
};

std::unique_ptr<TDataCursor::TEditBuffers> TDataCursor::TakeEditBuffers() {
    std::unique_ptr<TEditBuffers> buffers = std::move(SpareEditBuffers);
    if (buffers == nullptr) buffers = std::make_unique<TEditBuffers>();
    buffers->Changes.clear();
    buffers->LogBytes.clear();
    return buffers;
}

void TDataCursor::GiveBackEditBuffers(std::unique_ptr<TEditBuffers> buffers) noexcept {
    if (SpareEditBuffers != nullptr || buffers == nullptr) return;
    // What one large edit grew is not held for the rest of the cursor's life.
    for (std::vector<uint8_t>* v : {&buffers->LogBytes, &buffers->Keys, &buffers->Seen, &buffers->Before})
        if (v->capacity() > KeptEditBufferBytes) std::vector<uint8_t>().swap(*v);
    if (buffers->Changes.capacity() * sizeof(TEditBuffers::TKeyChange) > KeptEditBufferBytes)
        std::vector<TEditBuffers::TKeyChange>().swap(buffers->Changes);
    SpareEditBuffers = std::move(buffers);
}

size_t TDataCursor::EditIndexesInto(std::array<uint8_t, IndexDescriptorCount>& list) const {
    const uint8_t secondary = GetSecondaryIndexCount();
    size_t n = 0;
    if (Table->HasUserPrimaryIndex()) list[n++] = 0;
    for (uint8_t i = 1; i <= secondary && n < list.size(); ++i) list[n++] = i;
    return n;
}

std::vector<uint8_t> TDataCursor::EditIndexes() const {
    std::array<uint8_t, IndexDescriptorCount> list;
    const size_t n = EditIndexesInto(list);
    return std::vector<uint8_t>(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n));
}

std::vector<uint8_t> TDataCursor::RecordKey(const uint8_t* record, const uint8_t* idRecord) {
    std::vector<uint8_t> key(static_cast<size_t>(KeySize) + 16, 0);
    dbengine::BuildKey(*GetIndexFile(), GetCurrentIndex(), GetKeyLanguageId(), GetKeySortId(), record,
                       key.data(), idRecord);
    key.resize(KeySize);
    return key;
}

bool TDataCursor::ChecksDuplicates() const {
    return !(IsQueryResult && !IsQuerySource);
}

void TDataCursor::InsertRecord(uint8_t* buffer, bool reposition) {
    CheckWritable();
    CheckRecordValidity(buffer);
    if (DeferredKeys != nullptr && !InsertDefersKey(reposition)) BuildDeferredKeys();
    return Editor->InsertRecord(buffer, reposition);
}

void TDataCursor::LocalInsertRecord(uint8_t* buffer, bool reposition) {
    TDataFile& data = *Table->DataFile;
    bool tookWrite = !Table->WriteLocked;
    // Taken first: it may re-read the headers that the undo below restores.
    LockTableForWrite();
    TEditJournal journal(*Table);
    ViewCurrentAtEdit = ViewMatchesTable();
    uint8_t savedIndex = GetCurrentIndex();
    TDataHeader savedHeader = data.Header;
    int32_t savedIndexCount = GetTableRecordCount();
    int32_t recNo = 0;
    bool lockedRecord = false;
    TKeyLog log(*this);
    TRecord* slot = nullptr;
    std::vector<uint8_t> slotBefore;
    bool appended = false;
    bool blobChanged = false;
    bool flushing = false;
    std::optional<TBlobRecordWrite> blobs;
    // The primary key kept aside (DeferPrimaryKeys) rather than put into the index.
    bool keptAside = false;
    try {
        journal.Begin(Exclusive);
        recNo = data.NextFreeRecord();
        lockedRecord = Table->LockInsertedRecord(recNo);
        if (!SuppressAutoInc) {
            int32_t id = data.LastRecordId() == 2147483647 ? 1 : data.LastRecordId() + 1;
            PutInt32(buffer + RecordIdOffset, id);
        }
        std::vector<uint8_t> liveKey = StatusKey(StatusLive, buffer);

        const std::vector<uint8_t> indexes = EditIndexes();
        // Each index's key of the record, built once: by the duplicate check or by the insert.
        std::vector<std::vector<uint8_t>> keys(indexes.size());
        log.Expect(indexes.size() + 1);
        // When the first index refuses equal keys, its insert looks for one on the way down: it
        // goes in first, after every other check, so a refused edit has changed nothing.
        bool firstChecksOnInsert = false;
        if (ChecksDuplicates()) {
            firstChecksOnInsert = !indexes.empty() && RefusesEqualKeysIn(indexes[0]);
            // A record refused by several indexes names the first of them in order, as when each
            // was checked in turn before the inserts.
            auto raiseDuplicate = [&](uint8_t found) {
                if (firstChecksOnInsert) {
                    SelectIndex(indexes[0]);
                    if (IsDuplicateKey(RecordKey(buffer, buffer).data())) RaiseDuplicateKey();
                }
                SelectIndex(found);
                RaiseDuplicateKey();
            };
            for (size_t k = firstChecksOnInsert ? 1 : 0; k < indexes.size(); ++k) {
                // An index that takes equal keys has nothing to check.
                if (!RefusesEqualKeysIn(indexes[k])) continue;
                SelectIndex(indexes[k]);
                keys[k] = RecordKey(buffer, buffer);
                if (KeyInIndex(keys[k].data())) raiseDuplicate(indexes[k]);
            }
            if (SuppressAutoInc) {
                SelectIndex(SysDeletedIndex);
                if (KeyInIndex(liveKey.data())) raiseDuplicate(SysDeletedIndex);
            }
        }
        for (size_t k = 0; k < indexes.size(); ++k) {
            SelectIndex(indexes[k]);
            if (keys[k].empty()) keys[k] = RecordKey(buffer, buffer);
            const std::vector<uint8_t>& key = keys[k];
            if (indexes[k] == PrimaryIndex && DeferredKeys != nullptr) {
                // The keys kept aside are those of the index: an equal one there is a repeat.
                if (!DeferredKeys->Add(key.data(), recNo)) RaiseDuplicateKey();
                keptAside = true;
                continue;
            }
            if (k == 0 && firstChecksOnInsert) {
                if (!InsertNewTreeKey(*this, key.data(), recNo)) RaiseDuplicateKey();
            } else {
                InsertKey(key.data(), recNo);
            }
            log.Inserted(std::move(keys[k]), recNo);
        }

        SelectIndex(SysDeletedIndex);
        appended = recNo == data.Header.NextRecordNo;
        if (appended) {
            if (!data.GetRecord(this, recNo, 1, false, false, slot) || slot == nullptr)
                RaiseCursor(DBE_KEYORRECDELETED);
            slotBefore.assign(slot->Data(), slot->Data() + data.RecordSize());
            InsertKey(liveKey.data(), recNo);
            log.Inserted(std::move(liveKey), recNo);
        } else {
            slot = data.GetFreeRecord(this);
            slotBefore.assign(slot->Data(), slot->Data() + data.RecordSize());
            std::vector<uint8_t> oldKey = StatusKey(StatusDeleted, slot->Data());
            ReplaceKey(oldKey.data(), liveKey.data(), recNo);
            log.Replaced(oldKey, liveKey, recNo);
        }
        // The record's words, while its changed memos are still open with their new text (a
        // table without a text index has none to add).
        if (GetIndexFile()->GetIndexFields(SysTextIndex)[0] != 0) {
            std::vector<uint8_t> placed(buffer, buffer + RecordSize);
            PutInt32(placed.data() + 1, recNo);
            AddRecordWords(placed.data(), log.WordKeys());
        }
        // The ID went into the buffer above; the header's counter follows it.
        int32_t id = GetInt32(buffer + RecordIdOffset);
        slot->Init(false);
        if (SuppressAutoInc)
            data.SetLastRecordId(std::max(data.LastRecordId(), id));
        else
            data.SetLastRecordId(id);
        blobs.emplace(*this, buffer);
        blobChanged = blobs->Store(0);
        slot->CopyFields(buffer);
        slot->SetRecordId(id);
        slot->Modified = true;
        IncTableRecordCount();
        CurrentRecord->Assign(*slot);
        CurrentRecord->SetBufferSize(RecordSize);
        if (appended) PhysRecNo = recNo;
        data.ReleaseRecord(slot);
        slot = nullptr;
        flushing = true;
        FlushBuffers(false, false, true, true, blobChanged);
        blobs->Finish();
    } catch (...) {
        if (blobs) blobs->TakeBack();
        if (keptAside) DeferredKeys->RemoveLast();
        // A flush that failed through the table's journal left the files and the caches as
        // before the edit (the appended slot cut back with the rest): nothing is to undo.
        if (flushing && Table->TakeEditFlushDropped()) {
            FinishEdit(savedIndex, reposition, false, recNo, lockedRecord, tookWrite, true);
            throw;
        }
        log.Undo();
        if (slot != nullptr) {
            std::memcpy(slot->Data(), slotBefore.data(), slotBefore.size());
            slot->Modified = false;
            data.ReleaseRecord(slot);
        } else if (!appended) {
            // A reused slot goes back to being the free one at the head of the chain.
            try {
                RestoreSlot(*this, data, recNo, slotBefore);
            } catch (...) {
            }
        }
        data.Header = savedHeader;
        SetTableRecordCount(savedIndexCount);
        if (appended) {
            // The appended slot lies past the restored end of the file: the cache forgets it,
            // and the file is cut back to that end (the flush may have written the slot, and a
            // file longer than its header says is a damaged one). The records cached before it
            // stay, written or not: what an exclusive table accepted is written by a later flush.
            data.ForgetRecordsFrom(data.Header.NextRecordNo);
            try {
                int64_t end = data.RecordOffset(data.Header.NextRecordNo);
                TFileLockScope scope(data);
                if (data.GetFileSize() > end && data.SeekFile(0, end) == end) data.TruncateFile();
            } catch (...) {
            }
        }
        if (!journal.PutBack()) WriteBackUndoneEdit(flushing, blobChanged);
        FinishEdit(savedIndex, reposition, false, recNo, lockedRecord, tookWrite, true);
        throw;
    }
    FinishEdit(savedIndex, reposition, false, recNo, lockedRecord, tookWrite, false);
}

void TDataCursor::AppendRecords(size_t count, const std::function<uint8_t*(size_t)>& row, bool givesIds) {
    CheckWritable();
    size_t done = 0;
    if (count > 0 && AppendsAtEnd()) done = AppendAtEnd(0, count, row, givesIds);
    for (; done < count; ++done) InsertRecord(row(done), false);
}

bool TDataCursor::AppendsAtEnd() const {
    // Nobody else reads the files before the close, so the records need not pass through the
    // cache and the edit journal; the record-status index is the only one to keep.
    if (IsRemote() || Table == nullptr || !Exclusive || Table->ReadOnly || Table->InTransaction ||
        SuppressAutoInc)
        return false;
    const TDataFile& data = *Table->DataFile;
    // BLOB fields are taken as they stand (none or a stored chain) while no value is open.
    if (data.RecordSize() < RecordHeaderSize || !OpenBlobs.empty() || !EditIndexes().empty() ||
        GetIndexFile()->GetIndexFields(SysTextIndex)[0] != 0)
        return false;
    // A reused slot (or a cached record past the end, left by a failed edit) goes the long way.
    return data.NextFreeRecord() == data.Header.NextRecordNo &&
           !data.CachesRecordsFrom(data.Header.NextRecordNo);
}

size_t TDataCursor::AppendAtEnd(size_t from, size_t count, const std::function<uint8_t*(size_t)>& row,
                                bool givesIds) {
    TDataFile& data = *Table->DataFile;
    const size_t stored = data.RecordSize();
    // Pieces of up to 64 KB: few system calls, and a small buffer.
    const size_t perPiece = std::max<size_t>(1, (64u << 10) / stored);
    const bool tookWrite = !Table->WriteLocked;
    LockTableForWrite();
    ViewCurrentAtEdit = false;
    const uint8_t savedIndex = GetCurrentIndex();
    std::vector<uint8_t> bytes(std::min(perPiece, count - from) * stored), last(stored);
    std::vector<int32_t> ids;
    // The status keys of a piece, side by side (StatusKey writes SysDeletedKeySize bytes).
    constexpr size_t KeyStride = SysDeletedKeySize;
    std::vector<uint8_t> keyRun;
    // A BLOB field holding a handle refers to an open value, and none is open.
    std::vector<uint16_t> blobOffsets;
    for (const TFieldDescriptor& d : GetFieldDescs())
        if (d.FieldType == fldBlob) blobOffsets.push_back(d.Offset);
    int32_t lastRecNo = 0;
    size_t done = from;
    std::exception_ptr failure;
    try {
        SelectIndex(SysDeletedIndex);
        while (done < count && failure == nullptr) {
            // The piece: the records up to the first that the checks refuse, numbered and given
            // their IDs as single inserts would give them.
            const int32_t first = data.Header.NextRecordNo;
            int32_t id = data.LastRecordId();
            // The IDs go past the last one unless they wrap to 1 on the way, and so do the keys.
            bool ascending = true;
            ids.clear();
            size_t end = done;
            for (; end < count && end - done < perPiece; ++end) {
                uint8_t* buffer = row(end);
                try {
                    CheckRecordValidity(buffer);
                    for (uint16_t offset : blobOffsets)
                        if (GetInt32(buffer + offset + 1) < 0) CheckError(DBE_INVALIDBLOBHANDLE, {});
                } catch (...) {
                    failure = std::current_exception();
                    break;
                }
                if (id == 2147483647) ascending = false;
                id = id == 2147483647 ? 1 : id + 1;
                ids.push_back(id);
                uint8_t* out = bytes.data() + (end - done) * stored;
                std::memcpy(out, buffer, stored);
                out[0] = StatusLive;
                PutInt32(out + 1, first + static_cast<int32_t>(end - done));
                PutInt32(out + RecordIdOffset, id);
                data.ScrambleRecord(out, stored);
            }
            if (end == done) break;
            // Short of the piece only when the table is full: the next piece raises that.
            const int32_t written = data.WriteRecordsAtEnd(bytes.data(), static_cast<int32_t>(end - done));
            // Each record is the table's once its status key is in. The keys ascend past every
            // key of the index: the way down to the last leaf is held through the piece, and the
            // keys that fit on that leaf go in together.
            {
                keyRun.resize(static_cast<size_t>(written) * KeyStride);
                for (int32_t k = 0; k < written; ++k) {
                    std::array<uint8_t, RecordHeaderSize> head{};
                    PutInt32(head.data() + RecordIdOffset, ids[static_cast<size_t>(k)]);
                    StatusKey(StatusLive, head.data(), keyRun.data() + static_cast<size_t>(k) * KeyStride);
                }
                TTreeAppend keys(*this);
                for (int32_t k = 0; k < written;) {
                    const uint8_t* key = keyRun.data() + static_cast<size_t>(k) * KeyStride;
                    int32_t in = keys.InsertRun(key, KeyStride, first + k, written - k, ascending);
                    if (in == 0) {
                        keys.Insert(key, first + k);
                        in = 1;
                    }
                    // The caller's buffers get the records' IDs as single inserts give them.
                    if (givesIds)
                        for (int32_t j = 0; j < in; ++j)
                            PutInt32(row(done + static_cast<size_t>(j)) + RecordIdOffset,
                                     ids[static_cast<size_t>(k + j)]);
                    data.CountAppended(ids[static_cast<size_t>(k + in - 1)], in);
                    IncTableRecordCount(in);
                    k += in;
                    lastRecNo = first + k - 1;
                    done += static_cast<size_t>(in);
                    std::memcpy(last.data(), bytes.data() + static_cast<size_t>(k - 1) * stored, stored);
                }
            }
            FlushBuffers(false, false, true, true, false);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure != nullptr) data.CutBackToEnd();
    if (lastRecNo != 0) {
        // The last record stays current, as after its own insert.
        data.UnscrambleRecord(last.data(), stored);
        CurrentRecord->SetBufferSize(RecordSize);
        std::memcpy(CurrentRecord->Data(), last.data(), std::min<size_t>(RecordSize, stored));
        CurrentRecord->RecordNo = lastRecNo;
        CurrentRecord->Modified = true;
        PhysRecNo = lastRecNo;
    }
    if (failure == nullptr) {
        FinishEdit(savedIndex, false, false, lastRecNo, false, tookWrite, false);
        return done;
    }
    try {
        FinishEdit(savedIndex, false, false, lastRecNo, false, tookWrite, lastRecNo == 0);
    } catch (...) {
        // The append's own failure is the one to raise.
    }
    std::rethrow_exception(failure);
}

void TDataCursor::WriteBackUndoneEdit(bool flushStarted, bool blobChanged) noexcept {
    // An exclusive cursor writes at the forced flush or the close; a transaction at its end.
    if (Exclusive || Table == nullptr || Table->ReadOnly || Table->InTransaction) return;
    try {
        // Headers forced once the edit's own flush had begun: it may have written some of them.
        // The data header the undo restored carries the counter from before the edit, which a
        // header written by that flush may hold already: the rewrite goes past it.
        if (flushStarted) {
            TDataFile& data = *Table->DataFile;
            int32_t stored = data.StoredChangeCount();
            if (stored != data.Header.ChangeCount) data.Header.ChangeCount = stored;
        }
        FlushBuffers(false, false, flushStarted, flushStarted, flushStarted && blobChanged);
    } catch (...) {
        // The files stay behind the memory, which holds the only whole state; the next write
        // tries again. The edit's own error is the one reported.
    }
}

void TDataCursor::FinishEdit(uint8_t savedIndex, bool reposition, bool deleted, int32_t recNo,
                             bool unlockRecord, bool unlockTable, bool failing) {
    // Each step runs even when an earlier one fails; the first failure goes on afterwards,
    // unless the edit is already failing (its own error is the one the caller sees).
    TFirstFailure steps;
    steps.Run([&] { SelectIndex(savedIndex); });
    // The range positions and bitmaps follow every edit that went through, repositioned or not,
    // so that the record count is right at once. A failed edit changed nothing to follow.
    bool incremental = !failing && ViewCurrentAtEdit;
    ViewCurrentAtEdit = false;
    if (!failing || reposition)
        steps.Run([&] {
            if (failing)
                RefreshRange();
            else if (deleted)
                RefreshAfterDelete(recNo, incremental);
            else
                RefreshAfterInsert(recNo, CurrentRecord->Data(), incremental);
        });
    if (reposition)
        steps.Run([&] {
            // In index order the record is gone from the index: standing in the crack after it
            // makes the seek land on the record that followed, or at the end.
            if (deleted && !BitmapNavigation && PhysRecNo != 0) AtEnd = true;
            Resync();
        });
    if (unlockRecord) steps.Run([&] { UnlockRecord(recNo, true); });
    if (unlockTable) steps.Run([&] { Table->UnlockForWrite(); });
    // The short-term lock that a record lock took goes with the edit.
    if (ReadBracketDepth == 0) steps.Run([&] { ReleaseReadLock(); });
    if (!failing) steps.RaiseIfAny();
}

void TDataCursor::ModifyRecord(uint8_t* buffer, bool unlock, bool reposition) {
    CheckWritable();
    CheckRecordValidity(buffer);
    BuildDeferredKeys();
    return Editor->ModifyRecord(buffer, unlock, reposition);
}

void TDataCursor::LocalModifyRecord(uint8_t* buffer, bool unlock, bool reposition) {
    if (PhysRecNo == 0 || (AtBeginning && AtEnd)) RaiseCursor(DBE_NOCURRREC);
    TDataFile& data = *Table->DataFile;
    bool optimistic = Table->Session != nullptr && Table->Session->LockProtocol == lpOptimistic;
    TKeyLog log(*this);
    TEditBuffers& buffers = log.Buffers();
    // The record as shown, which an optimistic cursor sharing the table compares with the file's.
    std::vector<uint8_t>& seen = buffers.Seen;
    if (optimistic && !Exclusive) seen.assign(CurrentRecord->Data(), CurrentRecord->Data() + RecordSize);
    bool tookWrite = !Table->WriteLocked;
    uint8_t savedIndex = GetCurrentIndex();
    int32_t recNo = PhysRecNo;
    bool lockedHere = false;
    TRecord* rec = nullptr;
    std::vector<uint8_t>& recBefore = buffers.Before;
    recBefore.clear();
    // The only part of the data header the undo below puts back.
    int32_t savedLastRecordId = data.Header.LastRecordId;
    bool keyChanged = false;
    bool blobChanged = false;
    bool flushing = false;
    std::optional<TBlobRecordWrite> blobs;
    TEditJournal journal(*Table);
    try {
        LockTableForWrite();
        journal.Begin(Exclusive);
        ViewCurrentAtEdit = ViewMatchesTable();
        savedLastRecordId = data.Header.LastRecordId;
        // Going back to the record after another process's change may find it gone.
        bool gone = PhysRecNo != recNo || AtBeginning || AtEnd;
        if (optimistic && !Exclusive) {
            LoadCurrentRecord(1);
            if (RecordChangedMark || gone ||
                std::memcmp(seen.data(), CurrentRecord->Data(), RecordSize) != 0) {
                RecordChangedMark = true;
                RaiseCursor(DBE_KEYORRECDELETED);
            }
            LockRecord(recNo);
            lockedHere = LockedRecNo == recNo;
        } else {
            if (gone) RaiseCursor(DBE_KEYORRECDELETED);
            // Another cursor of this process is editing the record.
            if (Table->EditLocks.Test(recNo) && LockedRecNo != recNo) RaiseCursor(DBE_RECLOCKFAILED);
        }
        const uint8_t* current = CurrentRecord->Data();
        if (SuppressAutoInc)
            data.SetLastRecordId(std::max(data.LastRecordId(), GetInt32(buffer + RecordIdOffset)));
        else
            std::memcpy(buffer + RecordIdOffset, current + RecordIdOffset, 4);

        // The record-status keys change only with the record ID, which only a cursor that sets
        // IDs itself can change.
        std::array<uint8_t, SysDeletedKeySize + 8> oldStatus{}, newStatus{};
        if (SuppressAutoInc) {
            StatusKey(StatusLive, current, oldStatus.data());
            StatusKey(StatusLive, buffer, newStatus.data());
        }
        // Each index's keys of the record as it is and as it will be, built once for the check
        // and the change, in the edit buffers (both keys of index k in slot k); changed marks an
        // index whose keys differ.
        std::array<uint8_t, IndexDescriptorCount> indexes;
        const size_t indexCount = EditIndexesInto(indexes);
        std::array<uint16_t, IndexDescriptorCount> keySize{};
        size_t slot = 0;
        for (size_t k = 0; k < indexCount; ++k) {
            keySize[k] = GetIndexFile()->IndexDescRef(indexes[k]).KeySize;
            slot = std::max<size_t>(slot, keySize[k]);
        }
        buffers.Keys.resize(indexCount * 2 * slot);
        auto oldKeyOf = [&](size_t k) { return buffers.Keys.data() + k * 2 * slot; };
        auto newKeyOf = [&](size_t k) { return buffers.Keys.data() + k * 2 * slot + slot; };
        std::array<uint8_t, IndexDescriptorCount> changed{};
        TKeyPairBuilder keyPairs(*GetIndexFile(), GetKeyLanguageId(), GetKeySortId(), current, buffer);
        for (size_t k = 0; k < indexCount; ++k) {
            const TKeySource source = SameKeySource(*GetIndexFile(), indexes[k], current, buffer);
            if (source == TKeySource::Same) continue;
            // A damaged descriptor is refused as the index's selection refuses it.
            if (source == TKeySource::Unknown) SelectIndex(indexes[k]);
            changed[k] = keyPairs.Build(indexes[k], oldKeyOf(k), newKeyOf(k)) ? 1 : 0;
        }
        // A key of an index that refuses equal keys which takes the old key's place in its leaf
        // (see ReplaceTreeKeyInLeaf) sorts strictly between two neighbouring keys of the index:
        // no other key equals it, and it is changed there at once, without a descent of its own
        // for the check. Every other new key of such an index is looked up before any key is
        // deleted and inserted; one found raises, and the log undoes the keys changed so far.
        std::array<uint8_t, IndexDescriptorCount> changedInLeaf{};
        if (ChecksDuplicates()) {
            for (size_t k = 0; k < indexCount; ++k) {
                if (changed[k] == 0 || !RefusesEqualKeysIn(indexes[k])) continue;
                const uint8_t* oldKey = oldKeyOf(k);
                const uint8_t* newKey = newKeyOf(k);
                SelectIndex(indexes[k]);
                // The index the cursor stands in may show the key leaving its leaf.
                const bool leaves = indexes[k] == savedIndex && KeyLeavesCurrentLeaf(oldKey, newKey);
                if (!leaves && ReplaceTreeKeyInLeaf(*this, oldKey, newKey, recNo)) {
                    log.Replaced(oldKey, newKey, keySize[k], recNo);
                    keyChanged = true;
                    changedInLeaf[k] = 1;
                    continue;
                }
                if (KeyInIndex(newKey)) RaiseDuplicateKey();
            }
            if (SuppressAutoInc && oldStatus != newStatus) {
                SelectIndex(SysDeletedIndex);
                if (KeyInIndex(newStatus.data())) RaiseDuplicateKey();
            }
        }
        for (size_t k = 0; k < indexCount; ++k) {
            if (changedInLeaf[k] != 0 || changed[k] == 0) continue;
            const uint8_t* oldKey = oldKeyOf(k);
            const uint8_t* newKey = newKeyOf(k);
            SelectIndex(indexes[k]);
            if (indexes[k] == savedIndex && KeyLeavesCurrentLeaf(oldKey, newKey)) {
                DeleteKey(oldKey);
                InsertKey(newKey, recNo);
            } else {
                ReplaceKey(oldKey, newKey, recNo);
            }
            log.Replaced(oldKey, newKey, keySize[k], recNo);
            keyChanged = true;
        }
        if (SuppressAutoInc && oldStatus != newStatus) {
            SelectIndex(SysDeletedIndex);
            ReplaceKey(oldStatus.data(), newStatus.data(), recNo);
            log.Replaced(oldStatus.data(), newStatus.data(), oldStatus.size(), recNo);
            keyChanged = true;
        }
        if (UpdateRecordWords(buffer, current, log.WordKeys())) keyChanged = true;
        if (!data.GetRecord(this, recNo, 1, false, false, rec) || rec == nullptr)
            RaiseCursor(DBE_KEYORRECDELETED);
        recBefore.assign(rec->Data(), rec->Data() + data.RecordSize());
        blobs.emplace(*this, buffer);
        blobChanged = blobs->Store(recNo);
        rec->CopyFields(buffer);
        rec->SetRecordId(GetInt32(buffer + RecordIdOffset));
        rec->Modified = true;
        CurrentRecord->Assign(*rec);
        CurrentRecord->SetBufferSize(RecordSize);
        data.ReleaseRecord(rec);
        rec = nullptr;
        flushing = true;
        FlushBuffers(false, false, true, keyChanged, blobChanged);
        blobs->Finish();
        if (unlock && !optimistic && LockedRecNo == recNo) UnlockRecord(recNo, false);
    } catch (...) {
        if (blobs) blobs->TakeBack();
        if (flushing && Table->TakeEditFlushDropped()) {
            FinishEdit(savedIndex, reposition, false, recNo, optimistic && lockedHere, tookWrite, true);
            throw;
        }
        log.Undo();
        if (rec != nullptr) {
            std::memcpy(rec->Data(), recBefore.data(), recBefore.size());
            data.ReleaseRecord(rec);
        } else {
            try {
                RestoreSlot(*this, data, recNo, recBefore);
            } catch (...) {
            }
        }
        data.Header.LastRecordId = savedLastRecordId;
        if (!journal.PutBack()) WriteBackUndoneEdit(flushing, blobChanged);
        FinishEdit(savedIndex, reposition, false, recNo, optimistic && lockedHere, tookWrite, true);
        throw;
    }
    FinishEdit(savedIndex, reposition, false, recNo, optimistic && lockedHere, tookWrite, false);
}

void TDataCursor::DeleteRecord(const uint8_t* buffer, bool reposition) {
    CheckWritable();
    BuildDeferredKeys();
    return Editor->DeleteRecord(buffer, reposition);
}

void TDataCursor::LocalDeleteRecord(const uint8_t* buffer, bool reposition) {
    if (PhysRecNo == 0 || (AtBeginning && AtEnd)) RaiseCursor(DBE_NOCURRREC);
    TDataFile& data = *Table->DataFile;
    bool tookWrite = !Table->WriteLocked;
    uint8_t savedIndex = GetCurrentIndex();
    int32_t recNo = PhysRecNo;
    bool lockedHere = false;
    TKeyLog log(*this);
    TDataHeader savedHeader = data.Header;
    int32_t savedIndexCount = 0;
    std::vector<uint8_t> slotBefore;
    bool flushing = false;
    std::optional<TBlobRecordWrite> blobs;
    TEditJournal journal(*Table);
    try {
        LockTableForWrite();
        journal.Begin(Exclusive);
        ViewCurrentAtEdit = ViewMatchesTable();
        savedHeader = data.Header;
        savedIndexCount = GetTableRecordCount();
        if (PhysRecNo != recNo || AtBeginning || AtEnd) RaiseCursor(DBE_KEYORRECDELETED);
        if (Table->EditLocks.Test(recNo)) {
            // Only the cursor that edits the record may delete it; the delete ends that edit.
            if (LockedRecNo != recNo) RaiseCursor(DBE_RECLOCKFAILED);
            lockedHere = true;
            // The record was being edited here: its open values die with it, unsaved.
            if (Table->HasBlobFields()) FreeAllBlobs(true, false);
        } else {
            if (!Exclusive) {
                LoadCurrentRecord(1);
                if (std::memcmp(buffer + RecordHeaderSize, CurrentRecord->Data() + RecordHeaderSize,
                                RecordSize - RecordHeaderSize) != 0)
                    RaiseCursor(DBE_KEYORRECDELETED);
            }
            LockRecord(recNo);
            lockedHere = LockedRecNo == recNo;
        }
        {
            TRecord* rec = nullptr;
            if (data.GetRecord(this, recNo, 1, false, false, rec) && rec != nullptr) {
                slotBefore.assign(rec->Data(), rec->Data() + data.RecordSize());
                data.ReleaseRecord(rec);
            }
        }
        RemoveRecord(CurrentRecord->Data(), recNo, NaturalOrderIndex, false, log, blobs);
        flushing = true;
        FlushBuffers(false, false, true, true, Table->HasBlobFields());
        blobs->Finish();
    } catch (...) {
        if (blobs) blobs->TakeBack();
        if (flushing && Table->TakeEditFlushDropped()) {
            FinishEdit(savedIndex, reposition, true, recNo, lockedHere, tookWrite, true);
            throw;
        }
        log.Undo();
        data.Header = savedHeader;
        if (savedIndexCount != 0) SetTableRecordCount(savedIndexCount);
        // The freed slot becomes the live record again.
        try {
            RestoreSlot(*this, data, recNo, slotBefore);
        } catch (...) {
        }
        if (!journal.PutBack()) WriteBackUndoneEdit(flushing, Table->HasBlobFields());
        FinishEdit(savedIndex, reposition, true, recNo, lockedHere, tookWrite, true);
        throw;
    }
    FinishEdit(savedIndex, reposition, true, recNo, lockedHere, tookWrite, false);
}

void TDataCursor::RemoveRecord(const uint8_t* record, int32_t recNo, uint8_t keepIndex, bool tolerant,
                               TKeyLog& log, std::optional<TBlobRecordWrite>& blobs) {
    TDataFile& data = *Table->DataFile;
    // 1. The record's key in every index that holds records.
    for (uint8_t i : EditIndexes()) {
        if (i == keepIndex) continue;
        SelectIndex(i);
        std::vector<uint8_t> key = RecordKey(record, record);
        if (tolerant) {
            // An index being rebuilt may not hold the record yet, and a unique index may hold
            // an equal key of another record: only this record's own entry goes.
            if (!KeyEntryExists(key.data(), recNo)) continue;
        }
        DeleteKey(key.data());
        log.Deleted(key, recNo);
    }
    // 2. The record-status key moves to the deleted group.
    SelectIndex(SysDeletedIndex);
    std::vector<uint8_t> liveKey = StatusKey(StatusLive, record);
    std::vector<uint8_t> deadKey = StatusKey(StatusDeleted, record);
    if (tolerant && !KeyEntryExists(liveKey.data(), recNo)) {
        if (!KeyEntryExists(deadKey.data(), recNo)) {
            InsertKey(deadKey.data(), recNo);
            log.Inserted(deadKey, recNo);
        }
    } else {
        ReplaceKey(liveKey.data(), deadKey.data(), recNo);
        log.Replaced(liveKey, deadKey, recNo);
    }
    DecTableRecordCount();
    // 3. Every BLOB of the record is emptied, which frees its chain when stored (the caller
    // finishes or takes back the BLOB changes with the rest of its work). Its words leave the
    // text index in between, while the emptied memos still hold their old text.
    blobs.emplace(*this, record, TBlobRecordWrite::OnCopy);
    blobs->EmptyAll();
    RemoveRecordWords(record, log.WordKeys(), tolerant);
    blobs->Store(recNo);
    // 4. The slot becomes the head of the free chain, keeping no reference to a chain.
    TRecord* rec = nullptr;
    if (!data.GetRecord(this, recNo, 1, false, false, rec) || rec == nullptr)
        RaiseCursor(DBE_KEYORRECDELETED);
    std::vector<uint8_t> before(rec->Data(), rec->Data() + data.RecordSize());
    try {
        blobs->CopyFieldsTo(rec->Data());
        data.FreeRecord(rec);
        rec->Modified = true;
    } catch (...) {
        std::memcpy(rec->Data(), before.data(), before.size());
        data.ReleaseRecord(rec);
        throw;
    }
    data.ReleaseRecord(rec);
}

void TDataCursor::DropRecordEverywhere(const uint8_t* record, int32_t recNo, uint8_t keepIndex) {
    BuildDeferredKeys();
    uint8_t savedIndex = GetCurrentIndex();
    int32_t savedCount = GetTableRecordCount();
    TKeyLog log(*this);
    std::optional<TBlobRecordWrite> blobs;
    try {
        RemoveRecord(record, recNo, keepIndex, true, log, blobs);
        blobs->Finish();
        // Maintenance work (restructure, repair) writes the table as a whole afterwards: the
        // record's chains are free at once.
        Table->FreeReleasedChains();
    } catch (...) {
        if (blobs) blobs->TakeBack();
        log.Undo();
        SetTableRecordCount(savedCount);
        try {
            SelectIndex(savedIndex);
        } catch (...) {
        }
        throw;
    }
    SelectIndex(savedIndex);
}

void TDataCursor::CancelRecord() {
    return Editor->CancelRecord();
}

void TDataCursor::LocalCancelRecord() {
    RecordChangedMark = false;
    // Only the edit lock this cursor holds: another cursor's lock on the record is not ours.
    if (LockedRecNo != 0) UnlockRecord(LockedRecNo, false);
}

TEngineErrorCode TDataCursor::CloneCurrentRecord(uint8_t* buffer) {
    return Editor->CloneCurrentRecord(buffer);
}

TEngineErrorCode TDataCursor::LocalCloneCurrentRecord(uint8_t* buffer) {
    TReadBracket bracket(*this);
    if (AtBeginning && AtEnd) return DBE_NOCURRREC;
    LoadCurrentRecord(1);
    ClearRecordBuffer(buffer);
    std::vector<uint8_t> value(256, 0);
    for (uint16_t p = 1; p <= FieldCount; ++p) {
        TFieldDescriptor d;
        GetFieldDescAt(p, d);
        uint16_t f = FieldAddress(p, d);
        if (value.size() < d.ValueSize + 8u) value.resize(d.ValueSize + 8u);
        bool blank = false;
        GetField(f, CurrentRecord->Data(), value.data(), blank);
        if (blank) continue;
        // A BLOB gets a value of its own: sharing the source's chain would let either record's
        // next write change the other's value.
        if (d.FieldType == fldBlob)
            CloneBlob(f, CurrentRecord->Data(), buffer);
        else
            PutField(f, buffer, value.data(), true, false);
    }
    if (SuppressAutoInc) std::memcpy(buffer + RecordIdOffset, CurrentRecord->Data() + RecordIdOffset, 4);
    return 0;
}

bool TDataCursor::ViewMatchesTable() const {
    return Table != nullptr && DataChangeCount == Table->DataChangeCount() &&
           IndexChangeCount == Table->IndexChangeCount() && BlobChangeCount == Table->BlobChangeCount();
}

void TDataCursor::RefreshAfterInsert(int32_t recNo, const uint8_t* record, bool incremental) {
    ComputeRangeBounds();
    if (!BitmapNavigation) return;
    if (!incremental || recNo <= 0 || VisibleBitmap->Size == 0) {
        // The bitmaps may miss other changes too (or were never built): rebuilt whole.
        RebuildBitmaps();
        return;
    }
    // Only the one record is tested against the range and the active filters, as filters see
    // it: with its calculated fields.
    std::vector<uint8_t> buffer(record, record + RecordSize);
    if (HasCalculatedFields) ComputeCalculatedFields(buffer.data());
    BitmapsRecordInserted(recNo, buffer.data());
    bool visible = LiveBitmap->Test(recNo) && (RangeBitmap->Size == 0 || RangeBitmap->Test(recNo));
    for (auto& f : Filters)
        if (visible && f->Active) visible = f->Bitmap->Test(recNo);
    if (visible)
        VisibleBitmap->SetBit(recNo);
    else
        VisibleBitmap->ClearBit(recNo);
    VisibleSeqNo = 0;
}

void TDataCursor::RefreshAfterDelete(int32_t recNo, bool incremental) {
    ComputeRangeBounds();
    if (!BitmapNavigation) return;
    if (!incremental || recNo <= 0 || VisibleBitmap->Size == 0) {
        RebuildBitmaps();
        return;
    }
    BitmapsRecordDeleted(recNo);
    VisibleSeqNo = 0;
}

}  // namespace dbengine
