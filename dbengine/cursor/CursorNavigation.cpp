// The cursor's current index, key search, key range, position and movement.
//
// Index order: the position is the current leaf's page number, the entry number on it (1-based),
// the sequence number of that entry over the whole index (1-based) and a copy of its key. Natural order: the
// physical record number and the count of visible records up to it, walking VisibleBitmap.

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/cursor/LeafWalk.h"
#include "dbengine/cursor/RemoteCursor.h"
#include "dbengine/data/DataFile.h"
#include "dbengine/data/Record.h"
#include "dbengine/expr/ExpToken.h"
#include "dbengine/index/IndexKeys.h"
#include "dbengine/session/DataDirectory.h"
#include "dbengine/session/DataTable.h"
#include "dbengine/util/Coding.h"
#include "dbengine/util/EngineUtils.h"
#include "dbengine/util/Invariant.h"
#include "framework/core/SysUtils.h"

namespace dbengine {

namespace {

// A page read that reports another process's change is tried again this many times before the
// cursor gives up; the page cache has re-synchronised by then.
constexpr int PageRetries = 8;

}  // namespace

// ---- Pages and descents ----

TPage* TDataCursor::FetchIndexPage(int32_t pageNo) {
    TPage* page = nullptr;
    for (int attempt = 0; attempt < PageRetries; ++attempt) {
        ++PageFetches;
        if (GetIndexFile()->GetPage(*this, pageNo, false, page)) return page;
        // The pages and positions the caller holds belong to the table as it was: its work
        // starts over from the cursor's record.
        if (RestartDepth > 0) throw TChangedUnderneath{};
    }
    GetIndexFile()->RaiseError(DBE_INDEXCORRUPT);
}

void TDataCursor::Restartable(const std::function<void()>& body) {
    if (RestartDepth > 0) return body();
    for (int attempt = 1;; ++attempt) {
        RestartDepth = 1;
        try {
            body();
            RestartDepth = 0;
            return;
        } catch (const TChangedUnderneath&) {
            RestartDepth = 0;
            if (attempt >= PageRetries) GetIndexFile()->RaiseError(DBE_INDEXCORRUPT);
        } catch (...) {
            RestartDepth = 0;
            throw;
        }
    }
}

void TDataCursor::PlaceOn(const TLeafWalk& walk) {
    CurrentPage.Set(walk.Page->PageNo, walk.Page->EntryCount, walk.Value(), walk.Key(), KeySize);
    EntryNo = walk.Entry;
    SeqNo = walk.Seq;
    PhysRecNo = CurrentPage.Value;
    VisibleSeqNo = 0;
    BeforeCurrent = false;
}

void TDataCursor::NoteSeqCounted() {
    SeqCounted = true;
    SeqDataChanges = Table->DataChangeCount();
    SeqIndexChanges = Table->IndexChangeCount();
}

bool TDataCursor::SeqStillCounted() const {
    return SeqCounted && SeqDataChanges == Table->DataChangeCount() && SeqIndexChanges == Table->IndexChangeCount();
}

bool TDataCursor::DescendFirstGE(const uint8_t* key, TLeafWalk& walk) {
    return DescendToKey(key, true, walk);
}

bool TDataCursor::DescendLastLE(const uint8_t* key, TLeafWalk& walk) {
    return DescendToKey(key, false, walk);
}

// The first entry not below key (forward) or the last entry not above it (backward), with its
// sequence number; false when there is none.
bool TDataCursor::DescendToKey(const uint8_t* key, bool forward, TLeafWalk& walk) {
    walk.Release();
    int32_t pageNo = GetIndexFile()->GetRootPage(GetCurrentIndex());
    if (pageNo == 0) return false;
    int32_t count = 0;
    // Inner pages without subtree counts: the entries before the leaf are counted along the chain.
    bool uncounted = false;
    for (int depth = 0; depth <= MaxTreeLevels; ++depth) {
        TPage* p = FetchIndexPage(pageNo);
        if (p->EntryCount == 0) {
            GetIndexFile()->ReleasePage(p);
            return false;
        }
        if (p->IsInner() && !p->HasCounts()) uncounted = true;
        if (p->IsLeaf() && uncounted) {
            // No other page is read while a leaf is held: it is read again after the count.
            const int32_t previous = p->PrevPage;
            GetIndexFile()->ReleasePage(p);
            count = EntriesOfLeavesFrom(previous);
            p = FetchIndexPage(pageNo);
            if (p->EntryCount == 0 || !p->IsLeaf()) {
                GetIndexFile()->ReleasePage(p);
                GetIndexFile()->RaiseError(DBE_INDEXCORRUPT);
            }
        }
        int pos = forward ? p->FindFirstGE(*this, key, count) : p->FindLastLE(*this, key, count);
        if (p->IsInner()) {
            pageNo = p->GetValue(pos);
            GetIndexFile()->ReleasePage(p);
            continue;
        }
        walk.Take(p);
        walk.Entry = pos;
        walk.Seq = count + 1;
        int order = CompareKeys(walk.Key(), key, KeySize);
        if (forward ? order >= 0 : order <= 0) return true;
        // Every key of this leaf lies on the wrong side: the answer is the neighbouring leaf's
        // nearest entry.
        walk.Seq += forward ? 1 : -1;
        return StepEntry(walk, forward);
    }
    GetIndexFile()->RaiseError(DBE_INDEXCORRUPT);
}

bool TDataCursor::DescendToSeq(int32_t seq, TLeafWalk& walk) {
    walk.Release();
    int32_t pageNo = GetIndexFile()->GetRootPage(GetCurrentIndex());
    if (pageNo == 0 || seq < 1) return false;
    int32_t before = 0;  // entries left of the page being searched
    for (int depth = 0; depth <= MaxTreeLevels; ++depth) {
        TPage* p = FetchIndexPage(pageNo);
        if (p->EntryCount == 0) {
            GetIndexFile()->ReleasePage(p);
            return false;
        }
        if (p->IsLeaf()) {
            int32_t pos = seq - before;
            walk.Entry = pos;
            walk.Seq = seq;
            if (pos < 1 || pos > p->EntryCount) {
                GetIndexFile()->ReleasePage(p);
                return false;
            }
            walk.Take(p);
            return true;
        }
        if (!p->HasCounts()) {
            GetIndexFile()->ReleasePage(p);
            return SeqAlongLeaves(seq, walk);
        }
        // The subtree counts of the inner entries tell which child holds the wanted entry.
        int pos = 1;
        while (pos < p->EntryCount && before + p->GetSubtreeCount(pos) < seq) {
            before += p->GetSubtreeCount(pos);
            ++pos;
        }
        pageNo = p->GetValue(pos);
        GetIndexFile()->ReleasePage(p);
    }
    GetIndexFile()->RaiseError(DBE_INDEXCORRUPT);
}

// The first leaf's entries are number 1 on; the walk starts at the end nearer to seq, the last
// entry being the index's record count.
bool TDataCursor::SeqAlongLeaves(int32_t seq, TLeafWalk& walk) {
    const int32_t total = GetIndexFile()->GetRecordCount();
    const bool fromEnd = seq > total / 2 && seq <= total;
    int32_t pageNo = GetIndexFile()->GetRootPage(GetCurrentIndex());
    TPage* p = nullptr;
    for (int depth = 0;; ++depth) {
        if (depth > MaxTreeLevels) GetIndexFile()->RaiseError(DBE_INDEXCORRUPT);
        p = FetchIndexPage(pageNo);
        if (p->EntryCount == 0) {
            GetIndexFile()->ReleasePage(p);
            return false;
        }
        if (p->IsLeaf()) break;
        pageNo = p->GetValue(fromEnd ? p->EntryCount : 1);
        GetIndexFile()->ReleasePage(p);
    }
    // Entries to pass from the walk's end before the wanted one.
    int32_t passed = fromEnd ? total - seq : seq - 1;
    int64_t crossings = 0;
    while (passed >= p->EntryCount) {
        passed -= p->EntryCount;
        const int32_t next = fromEnd ? p->PrevPage : p->NextPage;
        GetIndexFile()->ReleasePage(p);
        if (next == 0) return false;
        if (++crossings > GetIndexFile()->GetPageCount()) GetIndexFile()->RaiseError(DBE_INDEXCORRUPT);
        p = FetchIndexPage(next);
        if (p->EntryCount == 0 || !p->IsLeaf()) {
            GetIndexFile()->ReleasePage(p);
            GetIndexFile()->RaiseError(DBE_INDEXCORRUPT);
        }
    }
    walk.Take(p);
    walk.Entry = fromEnd ? p->EntryCount - passed : passed + 1;
    walk.Seq = seq;
    return true;
}

// The entries of the leaf pageNo and of every leaf before it.
int32_t TDataCursor::EntriesOfLeavesFrom(int32_t pageNo) {
    int64_t entries = 0;
    int64_t crossings = 0;
    while (pageNo != 0) {
        if (++crossings > GetIndexFile()->GetPageCount()) GetIndexFile()->RaiseError(DBE_INDEXCORRUPT);
        TPage* p = FetchIndexPage(pageNo);
        const bool leaf = p->IsLeaf() && p->EntryCount != 0;
        entries += p->EntryCount;
        pageNo = p->PrevPage;
        GetIndexFile()->ReleasePage(p);
        if (!leaf) GetIndexFile()->RaiseError(DBE_INDEXCORRUPT);
    }
    return static_cast<int32_t>(std::min<int64_t>(entries, INT32_MAX));
}

// On failure the walk stays where it was.
bool TDataCursor::StepEntry(TLeafWalk& walk, bool forward) {
    if (forward && walk.Entry < walk.Page->EntryCount) {
        ++walk.Entry;
        return true;
    }
    if (!forward && walk.Entry > 1) {
        --walk.Entry;
        return true;
    }
    int32_t next = forward ? walk.Page->NextPage : walk.Page->PrevPage;
    // A leaf chain never leads back to the same page; an empty neighbour is a damaged chain.
    if (next == 0) return false;
    if (next == walk.Page->PageNo) GetIndexFile()->RaiseError(DBE_INDEXCORRUPT);
    walk.Release();
    TPage* p = FetchIndexPage(next);
    if (p->EntryCount == 0 || !p->IsLeaf()) {
        GetIndexFile()->ReleasePage(p);
        GetIndexFile()->RaiseError(DBE_INDEXCORRUPT);
    }
    walk.Take(p);
    walk.Entry = forward ? 1 : p->EntryCount;
    return true;
}

bool TDataCursor::DescendToSeq(int32_t seq, TPage& leaf, int32_t& entry) {
    TLeafWalk walk(*this);
    if (!DescendToSeq(seq, walk)) {
        entry = walk.Entry;
        return false;
    }
    leaf.Assign(*walk.Page);
    entry = walk.Entry;
    return true;
}

bool TDataCursor::StepEntry(TPage& leaf, int32_t& entry, bool forward) {
    if (forward ? entry < leaf.EntryCount : entry > 1) {
        entry += forward ? 1 : -1;
        return true;
    }
    int32_t next = forward ? leaf.NextPage : leaf.PrevPage;
    if (next == 0) return false;
    if (next == leaf.PageNo) GetIndexFile()->RaiseError(DBE_INDEXCORRUPT);
    TLeafWalk walk(*this);
    walk.Take(FetchIndexPage(next));
    if (walk.Page->EntryCount == 0 || !walk.Page->IsLeaf()) GetIndexFile()->RaiseError(DBE_INDEXCORRUPT);
    leaf.Assign(*walk.Page);
    entry = forward ? 1 : leaf.EntryCount;
    return true;
}

// ---- Index state ----

uint8_t TDataCursor::GetSecondaryIndexCount() const {
    return GetIndexFile() != nullptr ? GetIndexFile()->GetIndexCount() : 0;
}

TIndexDescriptor TDataCursor::GetIndexDesc(uint8_t indexNo) const {
    if (indexNo == NaturalOrderIndex || GetIndexFile() == nullptr) return {};
    return GetIndexFile()->GetIndexDesc(indexNo);
}

std::array<uint16_t, MaxIndexFields> TDataCursor::GetIndexFieldNumbers(uint8_t indexNo) const {
    return GetIndexDesc(indexNo).FieldNumbers;
}

bool TDataCursor::HasInternalPrimaryIndex() const {
    return GetIndexFile() != nullptr && GetIndexFile()->GetInternalPrimaryIndex();
}

bool TDataCursor::IsNaturalOrder() const {
    return GetCurrentIndex() == NaturalOrderIndex ||
           (GetCurrentIndex() == PrimaryIndex && HasInternalPrimaryIndex());
}

void TDataCursor::LoadIndexState() {
    // An edit selects every index in turn, several times: the field descriptors loaded for an
    // index before are taken back, and compared with the table's only when some data file's
    // descriptors have changed since they were last found equal.
    static const TIndexDescriptor noIndex{};
    const uint8_t index = GetCurrentIndex();
    const TIndexDescriptor& d = index == NaturalOrderIndex || GetIndexFile() == nullptr
                                    ? noIndex
                                    : GetIndexFile()->IndexDescRef(index);
    if (LoadedIndexState != index) {
        auto parked = [this](int i) {
            for (TParkedIndexState& s : ParkedIndexStates)
                if (s.Index == i) return &s;
            return static_cast<TParkedIndexState*>(nullptr);
        };
        if (LoadedIndexState >= 0 && !IndexFieldDescs.empty()) {
            TParkedIndexState* into = parked(LoadedIndexState);
            if (into == nullptr)
                into = &ParkedIndexStates.emplace_back(TParkedIndexState{LoadedIndexState, {}, nullptr, 0});
            std::swap(into->Fields, IndexFieldDescs);
            into->FieldsOf = IndexFieldsOf;
            into->FieldsAt = IndexFieldsAt;
        }
        IndexFieldDescs.clear();
        IndexFieldsOf = nullptr;
        IndexFieldsAt = 0;
        if (TParkedIndexState* from = parked(index)) {
            std::swap(from->Fields, IndexFieldDescs);
            IndexFieldsOf = from->FieldsOf;
            IndexFieldsAt = from->FieldsAt;
        }
        LoadedIndexState = index;
    }
    if (CurrentIndexName != d.Name) CurrentIndexName = d.Name;
    KeySize = d.KeySize;
    IndexFieldCount = std::min<uint8_t>(d.FieldCount, MaxIndexFields);
    IndexDescending = d.Descending != 0;
    IndexCaseInsensitive = d.CaseInsensitive != 0;
    IndexUnique = d.Unique != 0;
    IndexFieldDescending = d.FieldDescending;
    if (IndexFieldDescs.size() > IndexFieldCount) IndexFieldDescs.resize(IndexFieldCount);
    const void* fieldsOf = Table != nullptr ? Table->DataFile.get() : nullptr;
    const uint64_t changes = TDataFile::DescriptorChanges();
    // A loaded descriptor found equal to the table's, of the same data file, with no change of
    // any descriptor since, is equal still: the table's field of that number is the same one.
    const bool unchanged = fieldsOf != nullptr && IndexFieldsOf == fieldsOf && IndexFieldsAt == changes;
    IndexFieldsAt = 0;
    for (int i = 0; i < IndexFieldCount; ++i) {
        const auto at = static_cast<size_t>(i);
        // A kept descriptor whose number is still the index's: a look at the number is enough.
        if (unchanged && at < IndexFieldDescs.size() && IndexFieldDescs[at].FieldNo == d.FieldNumbers[i]) {
#if ENGINE_INVARIANTS_ON
            const TFieldDescriptor* f = Table->FindField(d.FieldNumbers[i]);
            ENGINE_INVARIANT(f != nullptr && *f == IndexFieldDescs[at],
                             "a descriptor kept without a noted change equals the table's");
#endif
            continue;
        }
        const TFieldDescriptor* f = Table->FindField(d.FieldNumbers[i]);
        if (f == nullptr) {
            IndexFieldDescs.clear();
            GetIndexFile()->RaiseError(DBE_INDEXCORRUPT);
        }
        if (at == IndexFieldDescs.size()) {
            IndexFieldDescs.push_back(*f);
            continue;
        }
        TFieldDescriptor& loaded = IndexFieldDescs[at];
        if (!(loaded == *f)) loaded = *f;
    }
    IndexFieldsOf = fieldsOf;
    IndexFieldsAt = changes;
}

void TDataCursor::SelectIndex(uint8_t indexNo) {
    SetCurrentIndex(indexNo);
    LoadIndexState();
    BitmapNavigation = IsNaturalOrder() || HasActiveFilter();
}

void TDataCursor::ReloadIndexState() {
    if (IsOpen) LoadIndexState();
}

void TDataCursor::ResetIndexState() {
    IndexFieldDescs.clear();
    CurrentIndexName.clear();
    ParkedIndexStates.clear();
    LoadedIndexState = -1;
    IndexFieldsOf = nullptr;
    IndexFieldsAt = 0;
    KeySize = 0;
    IndexFieldCount = 0;
    RangeActive = false;
    RangeStartKey.clear();
    RangeEndKey.clear();
    RangeStart = RangeEnd = 0;
    CurrentPage.Reset();
    EntryNo = SeqNo = PhysRecNo = 0;
    AtBeginning = AtEnd = false;
    BitmapNavigation = false;
}

void TDataCursor::ClearIndexes() {
    if (Table == nullptr) return;
    // Cached pages would otherwise be written back over the emptied file.
    Table->IndexFile->DropPages(false);
    Table->IndexFile->DropPages(true);
    Table->IndexFile->EmptyIndexFile();
    Table->SetFilesWritten();
    ComputeRangeBounds();
    if (BitmapNavigation) RebuildBitmaps();
    SetNoCurrent();
}

void TDataCursor::SetIndexName(const std::string& name) {
    return Navigator->SetIndexName(name);
}

void TDataCursor::LocalSetIndexName(const std::string& name) {
    if (framework::AnsiSameText(name, CurrentIndexName) && GetCurrentIndex() != NaturalOrderIndex) return;
    TReadBracket bracket(*this);
    uint8_t count = GetSecondaryIndexCount();
    for (int i = 0; i <= count; ++i) {
        if (framework::AnsiSameText(name, GetIndexFile()->GetIndexDesc(static_cast<uint8_t>(i)).Name)) {
            ClearRange();
            SelectIndex(static_cast<uint8_t>(i));
            Restartable([this] {
                RefreshRange();
                Resync();
            });
            return;
        }
    }
    RaiseIndex(DBE_INVALIDINDEXNAME, name);
}

void TDataCursor::SetIndexNumber(uint8_t indexNo) {
    if (indexNo == GetCurrentIndex()) return;
    if (indexNo != NaturalOrderIndex) BuildDeferredKeys();
    if (indexNo != NaturalOrderIndex && indexNo > GetSecondaryIndexCount())
        RaiseIndex(DBE_INVALIDINDEXNAME, std::to_string(indexNo));
    TReadBracket bracket(*this);
    ClearRange();
    SelectIndex(indexNo);
    Restartable([this] {
        RefreshRange();
        Resync();
    });
}

// ---- Keys ----

void TDataCursor::BuildKey(const uint8_t* record, uint8_t* key) {
    dbengine::BuildKey(*GetIndexFile(), GetCurrentIndex(), GetKeyLanguageId(), GetKeySortId(), record, key,
                       record);
}

int TDataCursor::PrefixLength(int fieldCount, int partialLength) const {
    int length = 0;
    for (int i = 0; i < fieldCount && i < static_cast<int>(IndexFieldDescs.size()); ++i)
        length += KeyPartSize(IndexFieldDescs[static_cast<size_t>(i)]) + 1;
    if (partialLength != 0) length += partialLength + 1;
    return std::min<int>(length, KeySize);
}

namespace {

void FillKey(uint8_t* key, int length, bool high, const TDataCursor& c) {
    uint8_t plain = high ? 255 : 0;
    uint8_t text = high ? c.GetCharOrder()[255] : c.GetCharOrder()[0];
    int keySize = c.GetKeySize();
    if (c.GetCurrentIndex() == SysTextIndex) {
        // Flag byte and word characters from L + 2 (never before byte 3) up to byte 63; the
        // record ID always gets plain bytes.
        for (int i = std::max(length + 2, 3); i < 64 && i < keySize; ++i) key[i] = text;
        for (int i = 64; i < 68 && i < keySize; ++i) key[i] = plain;
        return;
    }
    if (c.GetCurrentIndex() == SysDeletedIndex || c.GetKeyLanguageId() == 0) {
        for (int i = length; i < keySize; ++i) key[i] = plain;
        return;
    }
    int at = 0;
    for (const TFieldDescriptor& f : c.GetIndexFieldDescs()) {
        int end = at + KeyPartSize(f) + 1;
        if (end > length) {
            uint8_t fill = f.FieldType == fldString ? text : plain;
            for (int i = std::max(at, length); i < end && i < keySize; ++i) key[i] = fill;
        }
        at = end;
    }
    for (int i = std::max(at, length); i < keySize; ++i) key[i] = plain;
}

}  // namespace

void TDataCursor::FillKeyLow(uint8_t* key, int length) {
    FillKey(key, length, false, *this);
}

void TDataCursor::FillKeyHigh(uint8_t* key, int length) {
    FillKey(key, length, true, *this);
}

// ---- Key search ----

bool TDataCursor::SeekKey(const uint8_t* key, bool nearest, bool keepCrack, bool visibleOnly) {
    bool wasBeginning = AtBeginning;
    bool wasEnd = AtEnd;
    StepDirection = 0;
    WalkStreak = 0;
    if (GetRecordCount() == 0) {
        SetNoCurrent();
        return false;
    }
    bool found = false;
    if (RangeActive && CompareKeys(key, RangeStartKey.data(), KeySize) < 0) {
        if (!nearest) return false;
        SeekFirst();
        found = !AtEnd && CompareKeys(CurrentPage.Key.data(), key, KeySize) == 0;
    } else if (RangeActive && CompareKeys(key, RangeEndKey.data(), KeySize) > 0) {
        if (!nearest) return false;
        SeekLast();
        if (!(AtBeginning && AtEnd)) AtEnd = true;
    } else {
        TLeafWalk leaf(*this);
        bool counted = false;
        bool exists = SeekOnCurrentLeaf(key, leaf, counted);
        if (!exists) counted = exists = DescendFirstGE(key, leaf);
        found = exists && CompareKeys(leaf.Key(), key, KeySize) == 0;
        const bool hidden = visibleOnly && exists && BitmapNavigation && !VisibleBitmap->Test(leaf.Value());
        if (hidden) found = false;
        bool inRange = exists && (!RangeActive || CompareKeys(leaf.Key(), RangeEndKey.data(), KeySize) <= 0);
        if (found || (nearest && inRange)) {
            PlaceOn(leaf);
            // A place found on the leaf without its count keeps its number to be counted again
            // when asked (GetRecNo), as after an edit that left the cursor where it was.
            if (counted)
                NoteSeqCounted();
            else
                SeqCounted = false;
            AtBeginning = AtEnd = false;
            if (hidden) SettleOnVisible();
        } else if (!nearest) {
            return false;
        } else {
            // Nothing at or after the key: the last record, standing after it.
            leaf.Release();
            SeekLast();
            if (!(AtBeginning && AtEnd)) AtEnd = true;
        }
    }
    if (keepCrack) RestoreKeepCrack(wasBeginning, wasEnd);
    return found;
}

void TDataCursor::RestoreKeepCrack(bool wasBeginning, bool wasEnd) {
    if (AtBeginning && AtEnd) return;
    if (wasBeginning && !wasEnd) {
        MoveBy(-1);
        if (!AtBeginning) MoveBy(1);
    } else if (wasEnd && !wasBeginning) {
        MoveBy(1);
        if (!AtEnd) MoveBy(-1);
    } else {
        AtBeginning = AtEnd = false;
    }
}

bool TDataCursor::FindKey(bool keyGiven, const uint8_t* key, int fieldCount, bool nearest, int partialLength,
                          uint8_t* outRecord) {
    if (key == nullptr || IsNaturalOrder()) return false;
    return Navigator->FindKey(keyGiven, key, fieldCount, nearest, partialLength, outRecord);
}

bool TDataCursor::LocalFindKey(bool keyGiven, const uint8_t* key, int fieldCount, bool nearest,
                               int partialLength, uint8_t* outRecord) {
    TReadBracket bracket(*this);
    std::vector<uint8_t> search(MaxKeyFieldPart, 0);
    if (keyGiven)
        std::memcpy(search.data(), key, KeySize);
    else
        BuildKey(key, search.data());
    bool prefix = (fieldCount > 0 && fieldCount < IndexFieldCount) || !IndexUnique ||
                  (fieldCount == 0 && partialLength != 0);
    bool found = false;
    if (prefix) {
        if (!IndexUnique && fieldCount == 0 && partialLength == 0) fieldCount = IndexFieldCount;
        int length = PrefixLength(fieldCount, partialLength);
        if (IndexDescending)
            FillKeyHigh(search.data(), length);
        else
            FillKeyLow(search.data(), length);
        Restartable([&] {
            SeekKey(search.data(), true, false, true);
            found = GetRecordCount() != 0 && !(AtBeginning && AtEnd) &&
                    CompareKeys(CurrentPage.Key.data(), search.data(), static_cast<size_t>(length)) == 0;
            if (AtEnd) found = false;
            if (AtEnd && !AtBeginning) SeekLast();
        });
    } else {
        Restartable([&] {
            found = SeekKey(search.data(), nearest, false, true);
            if (AtEnd && !AtBeginning) SeekLast();
        });
    }
    const int32_t dataChanges = Table->DataChangeCount(), indexChanges = Table->IndexChangeCount();
    LoadCurrentRecord(1);
    // A change of another process found while the record was read moved the cursor off what the
    // search found (the record may be gone): the search runs again on the table as it is now,
    // which the shared lock taken for the read keeps until the operation ends.
    if (Table->DataChangeCount() != dataChanges || Table->IndexChangeCount() != indexChanges)
        return LocalFindKey(keyGiven, key, fieldCount, nearest, partialLength, outRecord);
    if (outRecord != nullptr) std::memcpy(outRecord, CurrentRecord->Data(), RecordSize);
    return found;
}

bool TDataCursor::NextKeyMayMatch(int fieldCount) {
    if (IsRemote() || BitmapNavigation || RangeActive || BeforeCurrent || IsNaturalOrder() || fieldCount < 1)
        return true;
    TReadBracket bracket(*this);
    if (AtBeginning || AtEnd || !PlacePageInFile() || KeySize == 0 || CurrentPage.Key.size() != KeySize ||
        BeforeCurrent)
        return true;
    TLeafWalk leaf(*this);
    leaf.Take(FetchIndexPage(CurrentPage.PageNo));
    const TPage& page = *leaf.Page;
    if (!StillOnCurrentEntry(page)) return true;
    if (EntryNo >= page.EntryCount) return page.NextPage != 0;
    const int length = PrefixLength(fieldCount, 0);
    return CompareKeys(page.EntryKey(EntryNo + 1), CurrentPage.Key.data(), static_cast<size_t>(length)) == 0;
}

// ---- Ranges ----

void TDataCursor::SetRangeStartKey(const uint8_t* key) {
    if (IsNaturalOrder()) return;
    RangeStartKey.assign(MaxKeyFieldPart, 0);
    std::memcpy(RangeStartKey.data(), key, KeySize);
}

void TDataCursor::SetRangeEndKey(const uint8_t* key) {
    if (IsNaturalOrder()) return;
    RangeEndKey.assign(MaxKeyFieldPart, 0);
    std::memcpy(RangeEndKey.data(), key, KeySize);
}

void TDataCursor::ClearRange() {
    RangeStartKey.assign(MaxKeyFieldPart, 0);
    RangeEndKey.assign(MaxKeyFieldPart, 255);
    RangeActive = false;
    RangeStart = 1;
    RangeEnd = Table != nullptr ? Table->IndexFile->GetRecordCount() : 0;
}

void TDataCursor::CompleteKey(uint8_t* key, int fieldCount, bool high) {
    if ((fieldCount > 0 && fieldCount < IndexFieldCount) || !IndexUnique) {
        if (fieldCount == 0) fieldCount = IndexFieldCount;
        int length = PrefixLength(fieldCount, 0);
        if (high != IndexDescending)
            FillKeyHigh(key, length);
        else
            FillKeyLow(key, length);
    }
}

void TDataCursor::SetRange(bool keysGiven, const uint8_t* startKey, int startFieldCount,
                           const uint8_t* endKey, int endFieldCount) {
    if (IsNaturalOrder()) return;
    return Navigator->SetRange(keysGiven, startKey, startFieldCount, endKey, endFieldCount);
}

void TDataCursor::LocalSetRange(bool keysGiven, const uint8_t* startKey, int startFieldCount,
                                const uint8_t* endKey, int endFieldCount) {
    TReadBracket bracket(*this);
    std::vector<uint8_t> key(MaxKeyFieldPart, 0);
    // A missing end is open: the lowest (start) or highest (end) key of the index order.
    auto boundKey = [&](const uint8_t* given, int fieldCount, bool end) {
        std::fill(key.begin(), key.end(), 0);
        if (given == nullptr) {
            if (IndexDescending != end)
                FillKeyHigh(key.data(), 0);
            else
                FillKeyLow(key.data(), 0);
            return;
        }
        if (keysGiven)
            std::memcpy(key.data(), given, KeySize);
        else
            BuildKey(given, key.data());
        CompleteKey(key.data(), fieldCount, end);
    };
    boundKey(startKey, startFieldCount, false);
    SetRangeStartKey(key.data());
    boundKey(endKey, endFieldCount, true);
    SetRangeEndKey(key.data());
    RangeActive = true;
    Restartable([this] {
        RefreshRange();
        Resync();
    });
}

void TDataCursor::ResetRange() {
    return Navigator->ResetRange();
}

void TDataCursor::LocalResetRange() {
    TReadBracket bracket(*this);
    ClearRange();
    Restartable([this] {
        RefreshRange();
        Resync();
    });
}

void TDataCursor::ComputeRangeBounds() {
    if (ComputingRange) return;
    ComputingRange = true;
    try {
        RangeStart = 1;
        RangeEnd = Table->IndexFile->GetRecordCount();
        if (!IsNaturalOrder() && RangeActive) {
            TLeafWalk leaf(*this);
            int32_t first = 0;
            bool empty = CompareKeys(RangeStartKey.data(), RangeEndKey.data(), KeySize) > 0 ||
                         !DescendFirstGE(RangeStartKey.data(), leaf);
            if (!empty) {
                first = leaf.Seq;
                empty = !DescendLastLE(RangeEndKey.data(), leaf) || first > leaf.Seq;
            }
            if (empty) {
                RangeStart = RangeEnd = 0;
            } else {
                RangeStart = first;
                RangeEnd = leaf.Seq;
            }
        }
    } catch (...) {
        ComputingRange = false;
        throw;
    }
    ComputingRange = false;
}

void TDataCursor::RefreshRange() {
    ComputeRangeBounds();
    if (BitmapNavigation) RebuildBitmaps();
}

void TDataCursor::BuildLiveBitmap() {
    int32_t physical = Table->DataFile->RecordCount();
    LiveBitmap->SetSize(static_cast<uint32_t>(physical));
    LiveBitmap->SetAll();
    if (Table->IndexFile->GetRecordCount() == physical) return;
    // Deleted records have status 1 in the keys of the internal record index.
    LiveBitmap->ClearAll();
    uint8_t saved = GetCurrentIndex();
    uint16_t savedKeySize = KeySize;
    SetCurrentIndex(SysDeletedIndex);
    KeySize = SysDeletedKeySize;
    try {
        uint8_t low[SysDeletedKeySize] = {1, 0, 0, 0, 0};
        TLeafWalk leaf(*this);
        bool more = DescendFirstGE(low, leaf);
        // A damaged leaf chain may loop: no walk crosses more leaves than the file has pages.
        int64_t crossings = 0;
        while (more && leaf.Key()[0] == 1) {
            LiveBitmap->SetBit(leaf.Value());
            int32_t page = leaf.Page->PageNo;
            more = StepEntry(leaf, true);
            if (leaf.Page->PageNo != page && ++crossings > GetIndexFile()->GetPageCount())
                GetIndexFile()->RaiseError(DBE_INDEXCORRUPT);
        }
    } catch (...) {
        SetCurrentIndex(saved);
        KeySize = savedKeySize;
        throw;
    }
    SetCurrentIndex(saved);
    KeySize = savedKeySize;
    LiveBitmap->Invert();
}

// ---- Position ----

void TDataCursor::SetNoCurrent() {
    BeforeCurrent = false;
    SeqNo = 0;
    VisibleSeqNo = 0;
    AtBeginning = AtEnd = true;
    CurrentPage.Reset();
    EntryNo = 0;
    PhysRecNo = 0;
    StepDirection = 0;
    WalkStreak = 0;
    SeqCounted = false;
}

void TDataCursor::SeekFirst() {
    BeforeCurrent = false;
    // The start of a walk: its first step forward already counts.
    StepDirection = 1;
    WalkStreak = 0;
    if (WalksBitmap()) {
        int32_t r = 0, seq = 0;
        if (VisibleBitmap->Count() == 0 || !VisibleBitmap->StepForward(r, 1, seq)) {
            SetNoCurrent();
            return;
        }
        PhysRecNo = r;
        SeqNo = seq;
        AtBeginning = AtEnd = false;
        return;
    }
    if (BitmapNavigation && SparseOrderUsable() && SparseSeekEnd(true)) return;
    TLeafWalk leaf(*this);
    bool ok;
    if (BitmapNavigation && WalkBoundsKnown()) {
        ok = DescendFirstGE(WalkBoundKey(true).data(), leaf) && SkipOutsideBounds(leaf, true);
        if (ok && OutsideRange(leaf.Key(), true)) ok = false;
    } else {
        ok = RangeActive ? DescendFirstGE(RangeStartKey.data(), leaf) : DescendToSeq(1, leaf);
        if (ok && RangeActive && CompareKeys(leaf.Key(), RangeEndKey.data(), KeySize) > 0) ok = false;
    }
    if (!ok || (BitmapNavigation && !SkipHidden(leaf, true))) {
        leaf.Release();
        SetNoCurrent();
        return;
    }
    PlaceOn(leaf);
    NoteSeqCounted();
    if (BitmapNavigation) VisibleSeqNo = 1;
    AtBeginning = AtEnd = false;
}

void TDataCursor::SeekLast() {
    BeforeCurrent = false;
    StepDirection = -1;
    WalkStreak = 0;
    if (WalksBitmap()) {
        int32_t physical = Table->DataFile->RecordCount();
        // Counted from the visible records, so that a sequence number never exceeds the count.
        int32_t r = physical + 1;
        int32_t seq = static_cast<int32_t>(VisibleBitmap->Count()) + 1;
        if (VisibleBitmap->Count() == 0 || !VisibleBitmap->StepBack(r, 1, seq)) {
            SetNoCurrent();
            return;
        }
        PhysRecNo = r;
        SeqNo = seq;
        AtBeginning = AtEnd = false;
        return;
    }
    if (BitmapNavigation && SparseOrderUsable() && SparseSeekEnd(false)) return;
    TLeafWalk leaf(*this);
    bool ok;
    if (BitmapNavigation && WalkBoundsKnown())
        ok = DescendLastLE(WalkBoundKey(false).data(), leaf) && SkipOutsideBounds(leaf, false) &&
             !OutsideRange(leaf.Key(), false);
    else if (RangeActive)
        ok = DescendLastLE(RangeEndKey.data(), leaf) &&
             CompareKeys(leaf.Key(), RangeStartKey.data(), KeySize) >= 0;
    else
        ok = DescendToSeq(Table->IndexFile->GetRecordCount(), leaf);
    if (!ok || (BitmapNavigation && !SkipHidden(leaf, false))) {
        leaf.Release();
        SetNoCurrent();
        return;
    }
    PlaceOn(leaf);
    NoteSeqCounted();
    if (BitmapNavigation) VisibleSeqNo = static_cast<int32_t>(VisibleBitmap->Count());
    AtBeginning = AtEnd = false;
}

void TDataCursor::MoveBy(int32_t count) {
    NoteStep(count);
    if (count == 0 || (AtBeginning && AtEnd)) return;
    BeforeCurrent = false;
    bool forward = count > 0;
    int32_t steps = forward ? count : -count;
    if (WalksBitmap()) {
        int32_t r = PhysRecNo, seq = SeqNo;
        bool ok =
            forward ? VisibleBitmap->StepForward(r, steps, seq) : VisibleBitmap->StepBack(r, steps, seq);
        PhysRecNo = r;
        SeqNo = seq;
        if (!ok) {
            AtEnd = forward;
            AtBeginning = !forward;
        }
        return;
    }
    MoveAlongIndex(count);
}

void TDataCursor::MoveAlongIndex(int32_t count) {
    const bool forward = count > 0;
    int32_t steps = forward ? count : -count;
    if (BitmapNavigation && SparseOrderUsable() && SparseMoveBy(count)) return;
    const bool limited = RangeActive || (BitmapNavigation && WalkBoundsKnown());
    int32_t knownVisible = VisibleSeqNo;
    const int32_t wanted = steps;
    // The current leaf is read again by its number: another cursor may have changed it. The walk
    // reads the cached leaves in place and copies only the entry it ends on. A place without a
    // leaf finds its key again.
    TLeafWalk leaf(*this);
    if (PlacePageInFile()) leaf.Take(FetchIndexPage(CurrentPage.PageNo));
    const bool leafUsable = leaf.Page != nullptr && leaf.Page->IsLeaf() && leaf.Page->EntryCount != 0;
    const bool hasKey = CurrentPage.Key.size() == KeySize && KeySize != 0;
    if (!leafUsable && !hasKey) {
        leaf.Release();
        SetNoCurrent();
        return;
    }
    leaf.Entry = leafUsable ? std::clamp<int32_t>(EntryNo, 1, leaf.Page->EntryCount) : 0;
    leaf.Seq = SeqNo;
    bool ranOut = false;
    int64_t crossings = 0;
    // Under a filter only visible entries count as steps, and the walk ends on the last one;
    // `last` keeps that entry once the walk has left its leaf.
    TLeafPlace last;
    bool lastOnLeaf = true;
    int32_t lastEntry = leaf.Entry, lastSeq = leaf.Seq;
    // The walk already stands on the entry of its first step, not yet looked at.
    bool onNextEntry = false;
    // The sequence numbers were counted again by a descent to the cursor's key.
    bool recounted = false;
    if (!leafUsable || !StillOnCurrentEntry(*leaf.Page)) {
        // The cursor's entry moved or went away since the cursor was placed (an edit of this
        // cursor that kept no new position, such as a delete): its key is found again. When
        // the record is gone, the entry that follows it in the move's direction is the first
        // step, so that a walk that deletes each record it reaches passes over none.
        knownVisible = 0;
        if (!DescendToKey(CurrentPage.Key.data(), forward, leaf)) {
            AtBeginning = !forward;
            AtEnd = forward;
            return;
        }
        recounted = true;
        if (CompareKeys(leaf.Key(), CurrentPage.Key.data(), KeySize) != 0) {
            onNextEntry = true;
            lastOnLeaf = false;
            last = CurrentPage;
            lastEntry = EntryNo;
            lastSeq = SeqNo;
        } else {
            lastEntry = leaf.Entry;
            lastSeq = leaf.Seq;
        }
    }
    while (steps > 0) {
        if (onNextEntry) {
            onNextEntry = false;
            if (limited && OutsideRange(leaf.Key(), forward)) {
                ranOut = true;
                break;
            }
        } else if (forward ? leaf.Entry < leaf.Page->EntryCount : leaf.Entry > 1) {
            int32_t e = leaf.Entry + (forward ? 1 : -1);
            if (limited && OutsideRange(leaf.Page->EntryKey(e), forward)) {
                ranOut = true;
                break;
            }
            leaf.Entry = e;
            leaf.Seq += forward ? 1 : -1;
        } else {
            int32_t nextNo = forward ? leaf.Page->NextPage : leaf.Page->PrevPage;
            if (nextNo == 0) {
                ranOut = true;
                break;
            }
            // A leaf chain never leads back to the same page; an empty neighbour is a damaged chain.
            if (nextNo == leaf.Page->PageNo) GetIndexFile()->RaiseError(DBE_INDEXCORRUPT);
            if (lastOnLeaf) {
                last.Set(leaf.Page->PageNo, leaf.Page->EntryCount, leaf.Page->GetValue(lastEntry),
                         leaf.Page->EntryKey(lastEntry), KeySize);
                lastOnLeaf = false;
            }
            leaf.Release();
            leaf.Take(FetchIndexPage(nextNo));
            if (leaf.Page->EntryCount == 0 || !leaf.Page->IsLeaf())
                GetIndexFile()->RaiseError(DBE_INDEXCORRUPT);
            // A damaged leaf chain may loop: no walk crosses more leaves than the file has pages.
            if (++crossings > GetIndexFile()->GetPageCount()) GetIndexFile()->RaiseError(DBE_INDEXCORRUPT);
            leaf.Entry = forward ? 1 : leaf.Page->EntryCount;
            if (limited && OutsideRange(leaf.Key(), forward)) {
                ranOut = true;
                break;
            }
            leaf.Seq += forward ? 1 : -1;
        }
        if (BitmapNavigation && !VisibleBitmap->Test(leaf.Value())) continue;
        lastOnLeaf = true;
        lastEntry = leaf.Entry;
        lastSeq = leaf.Seq;
        --steps;
    }
    if (lastOnLeaf) {
        leaf.Entry = lastEntry;
        leaf.Seq = lastSeq;
        PlaceOn(leaf);
    } else {
        leaf.Release();
        CurrentPage = std::move(last);
        EntryNo = lastEntry;
        SeqNo = lastSeq;
        PhysRecNo = CurrentPage.Value;
        VisibleSeqNo = 0;
        BeforeCurrent = false;
    }
    if (recounted) NoteSeqCounted();
    if (BitmapNavigation) {
        // Each step counted passed one visible record.
        int32_t moved = wanted - steps;
        if (knownVisible != 0) VisibleSeqNo = knownVisible + (forward ? moved : -moved);
    }
    AtBeginning = !forward && ranOut;
    AtEnd = forward && ranOut;
}

bool TDataCursor::PlacePageInFile() const {
    return CurrentPage.PageNo > 0 && CurrentPage.PageNo < GetIndexFile()->GetNextPageNo(GetCurrentIndex());
}

bool TDataCursor::StillOnCurrentEntry(const TPage& leaf) const {
    // A place without a key (none was taken yet) is taken as it stands.
    if (CurrentPage.Key.size() != KeySize || KeySize == 0) return true;
    return leaf.IsLeaf() && leaf.PageNo == CurrentPage.PageNo && EntryNo >= 1 && EntryNo <= leaf.EntryCount &&
           leaf.GetValue(EntryNo) == CurrentPage.Value &&
           std::memcmp(leaf.EntryKey(EntryNo), CurrentPage.Key.data(), KeySize) == 0;
}

bool TDataCursor::StayOnCurrentKey(const uint8_t* key) {
    if (AtBeginning || AtEnd || !PlacePageInFile() || KeySize == 0 || CurrentPage.Key.size() != KeySize ||
        EntryNo < 2 || std::memcmp(CurrentPage.Key.data(), key, KeySize) != 0 || !SeqStillCounted() ||
        GetRecordCount() == 0)
        return false;
    if (RangeActive && (CompareKeys(key, RangeStartKey.data(), KeySize) < 0 ||
                        CompareKeys(key, RangeEndKey.data(), KeySize) > 0))
        return false;
    TLeafWalk leaf(*this);
    leaf.Take(FetchIndexPage(CurrentPage.PageNo));
    // A search finds the first entry not below the key: the entry before it must lie below.
    if (!StillOnCurrentEntry(*leaf.Page) || CompareKeys(leaf.Page->EntryKey(EntryNo - 1), key, KeySize) >= 0)
        return false;
    StepDirection = 0;
    WalkStreak = 0;
    leaf.Entry = EntryNo;
    leaf.Seq = SeqNo;
    PlaceOn(leaf);
    return true;
}

bool TDataCursor::SeekOnCurrentLeaf(const uint8_t* key, TLeafWalk& walk, bool& counted) {
    walk.Release();
    counted = false;
    if (AtBeginning || AtEnd || !PlacePageInFile() || KeySize == 0 || CurrentPage.Key.size() != KeySize)
        return false;
    const bool placeCounted = EntryNo >= 1 && SeqNo >= 1 && SeqStillCounted();
    // A counted place says on its own whether key lies past it; otherwise the leaf's first key
    // must, below.
    if (placeCounted && CompareKeys(CurrentPage.Key.data(), key, KeySize) >= 0) return false;
    walk.Take(FetchIndexPage(CurrentPage.PageNo));
    TPage& leaf = *walk.Page;
    const int32_t count = leaf.EntryCount;
    if (leaf.IndexNo != GetCurrentIndex() || !leaf.IsLeaf() || leaf.IsFree || count < 2 ||
        CompareKeys(leaf.EntryKey(count), key, KeySize) < 0) {
        walk.Release();
        return false;
    }
    int32_t before = 0;
    if (placeCounted && StillOnCurrentEntry(leaf)) {
        // Every entry up to the cursor's lies below key and the leaf's last does not: the first
        // entry not below key is on this leaf, after the cursor's, and its place is counted from
        // the cursor's.
        const int pos = leaf.FindFirstGE(*this, key, before);
        if (pos <= EntryNo || pos > count) {
            walk.Release();
            return false;
        }
        walk.Entry = pos;
        walk.Seq = SeqNo + (pos - EntryNo);
        counted = true;
        return true;
    }
    // The entries before the cursor's changed since it was placed (its own edits, or another
    // cursor's or process's, which the fetch above took in): the leaf, a live one of this index
    // as it is now, still holds the first entry not below key when its first key does not lie
    // past key (no two entries of an index have equal keys) and its last does not lie below it.
    // Where that entry stands in the whole index is not known here.
    if (BitmapNavigation || CompareKeys(leaf.EntryKey(1), key, KeySize) > 0) {
        walk.Release();
        return false;
    }
    const int pos = leaf.FindFirstGE(*this, key, before);
    if (pos < 1 || pos > count) {
        walk.Release();
        return false;
    }
    walk.Entry = pos;
    walk.Seq = std::max<int32_t>(SeqNo, 1);
    return true;
}

bool TDataCursor::OutsideRange(const uint8_t* key, bool forward) const {
    if (RangeActive && (forward ? CompareKeys(key, RangeEndKey.data(), KeySize) > 0
                                : CompareKeys(key, RangeStartKey.data(), KeySize) < 0))
        return true;
    return WalkBoundsCurrent() && OutsideWalkBounds(key, forward);
}

bool TDataCursor::WalkBoundsCurrent() const {
    const TWalkBounds& b = WalkBounds;
    return b.Known && BitmapNavigation && b.Bitmap == VisibleBitmap.get() &&
           b.BitmapChanges == VisibleBitmap->Changes && b.Index == GetCurrentIndex() && b.KeySize == KeySize;
}

bool TDataCursor::WalkBoundsKnown() {
    TWalkBounds& b = WalkBounds;
    if (b.Bitmap == VisibleBitmap.get() && b.BitmapChanges == VisibleBitmap->Changes &&
        b.Index == GetCurrentIndex() && b.KeySize == KeySize)
        return WalkBoundsCurrent();
    b.Bitmap = VisibleBitmap.get();
    b.BitmapChanges = VisibleBitmap->Changes;
    b.Index = GetCurrentIndex();
    b.KeySize = KeySize;
    b.Known = false;
    if (!BitmapNavigation || IsNaturalOrder() || WalksBitmap() || KeySize == 0) return false;
    for (const auto& f : Filters) {
        if (!f->Active || f->IsCallback || f->Expression == nullptr) continue;
        if (ConditionBounds(f->Expression, b.Range)) {
            b.Known = true;
            break;
        }
    }
    return WalkBoundsCurrent();
}

bool TDataCursor::ConditionBounds(const TExpToken* node, TKeyRange& range) {
    if (node == nullptr) return false;
    if (node->Kind == tkBinary && node->Code == ecAnd)
        return ConditionBounds(node->Left, range) || ConditionBounds(node->Right, range);
    TConditionRanges ranges;
    try {
        if (!BuildConditionRanges(node, ranges)) return false;
    } catch (const EDbEngineError&) {
        // A constant the index cannot hold: the walk goes without bounds, and the filter's own
        // test reports what it must.
        return false;
    }
    if (ranges.Invert || ranges.Parts.size() != 1 || ranges.Parts[0].Invert || ranges.Parts[0].Ranges.size() != 1)
        return false;
    const TKeyRange& r = ranges.Parts[0].Ranges[0];
    if (r.Start.Key.size() < static_cast<size_t>(r.Start.Length) ||
        r.End.Key.size() < static_cast<size_t>(r.End.Length) || r.Start.Length > KeySize || r.End.Length > KeySize)
        return false;
    range = r;
    return true;
}

bool TDataCursor::OutsideWalkBounds(const uint8_t* key, bool forward) const {
    const TKeyBound& bound = forward ? WalkBounds.Range.End : WalkBounds.Range.Start;
    if (bound.Length == 0) return false;
    int c = CompareKeys(key, bound.Key.data(), static_cast<size_t>(bound.Length));
    if (forward) return bound.Strict ? c >= 0 : c > 0;
    return bound.Strict ? c <= 0 : c < 0;
}

std::vector<uint8_t> TDataCursor::WalkBoundKey(bool first) const {
    const TKeyBound& bound = first ? WalkBounds.Range.Start : WalkBounds.Range.End;
    // The lowest and highest bytes in the index's order.
    const uint8_t low = IndexDescending ? 0xFF : 0x00, high = IndexDescending ? 0x00 : 0xFF;
    // Before every key the bound takes in (first) or after every one (last); a strict bound
    // fills the other way, and the walk steps over a key that equals the fill.
    const bool fillHigh = first == bound.Strict;
    std::vector<uint8_t> key(KeySize, fillHigh ? high : low);
    std::memcpy(key.data(), bound.Key.data(), static_cast<size_t>(bound.Length));
    if (RangeActive) {
        const std::vector<uint8_t>& range = first ? RangeStartKey : RangeEndKey;
        int c = CompareKeys(range.data(), key.data(), KeySize);
        if (first ? c > 0 : c < 0) std::memcpy(key.data(), range.data(), KeySize);
    }
    return key;
}

bool TDataCursor::SkipOutsideBounds(TLeafWalk& walk, bool forward) {
    // The fill of a strict bound may equal a key the bound leaves out: a step or two at most.
    int64_t crossings = 0;
    while (OutsideWalkBounds(walk.Key(), !forward)) {
        int32_t page = walk.Page->PageNo;
        if (!StepEntry(walk, forward)) return false;
        if (walk.Page->PageNo != page && ++crossings > GetIndexFile()->GetPageCount())
            GetIndexFile()->RaiseError(DBE_INDEXCORRUPT);
        walk.Seq += forward ? 1 : -1;
    }
    return true;
}

bool TDataCursor::SkipHidden(TLeafWalk& walk, bool forward) {
    int64_t crossings = 0;
    const bool limited = WalkLimited();
    if (WalkBoundsCurrent() && OutsideWalkBounds(walk.Key(), !forward)) {
        // Every entry up to the walk bounds is hidden: one descent passes them.
        if (!(forward ? DescendFirstGE(WalkBoundKey(true).data(), walk)
                      : DescendLastLE(WalkBoundKey(false).data(), walk)) ||
            !SkipOutsideBounds(walk, forward) || OutsideRange(walk.Key(), forward))
            return false;
    }
    while (!VisibleBitmap->Test(walk.Value())) {
        int32_t page = walk.Page->PageNo;
        if (!StepEntry(walk, forward)) return false;
        if (walk.Page->PageNo != page && ++crossings > GetIndexFile()->GetPageCount())
            GetIndexFile()->RaiseError(DBE_INDEXCORRUPT);
        walk.Seq += forward ? 1 : -1;
        if (limited && OutsideRange(walk.Key(), forward)) return false;
    }
    return true;
}

void TDataCursor::SettleOnVisible() {
    if (!BitmapNavigation || IsNaturalOrder() || (AtBeginning && AtEnd) || CurrentPage.PageNo == 0 ||
        EntryNo < 1 || EntryNo > CurrentPage.EntryCount || VisibleBitmap->Test(PhysRecNo))
        return;
    // Worked out for the filters now active, so that the steps below stop at the walk's bounds
    // and a place outside them descends to the nearest bound.
    WalkBoundsKnown();
    const int32_t pageNo = CurrentPage.PageNo, entry = EntryNo, seq = SeqNo;
    {
        // The nearest visible record is often on the same leaf, after the cursor's entry.
        TLeafWalk leaf(*this);
        leaf.Take(FetchIndexPage(pageNo));
        if (leaf.Page->IsLeaf() && entry <= leaf.Page->EntryCount) {
            const bool limited = WalkLimited();
            for (int32_t e = entry + 1; e <= leaf.Page->EntryCount; ++e) {
                if (limited && OutsideRange(leaf.Page->EntryKey(e), true)) break;
                if (!VisibleBitmap->Test(leaf.Page->GetValue(e))) continue;
                leaf.Entry = e;
                leaf.Seq = seq + (e - entry);
                PlaceOn(leaf);
                return;
            }
        }
    }
    // A sparse visible set: its list gives the nearest visible record, where a step through the
    // index would pass every hidden entry between.
    if (SettleOnListed()) return;
    for (bool forward : {true, false}) {
        TLeafWalk leaf(*this);
        leaf.Take(FetchIndexPage(pageNo));
        if (!leaf.Page->IsLeaf() || entry > leaf.Page->EntryCount) break;
        leaf.Entry = entry;
        leaf.Seq = seq;
        if (SkipHidden(leaf, forward)) {
            PlaceOn(leaf);
            return;
        }
    }
    SetNoCurrent();
}

bool TDataCursor::SettleOnListed() {
    if (CurrentPage.Key.size() != KeySize || KeySize == 0 || !SparseOrderUsable()) return false;
    size_t low = 0, high = 0;
    SparseBounds(low, high);
    // The first listed key not below the cursor's, or else the last one below it.
    const size_t at = std::clamp(SparsePositionOfCurrent(true), low, high);
    if (at == high && at == low) {
        SetNoCurrent();
        return true;
    }
    const size_t pick = at < high ? at : at - 1;
    if (!VisibleBitmap->Test(SparseOrder.Values[pick])) {
        SparseOrder.Usable = false;
        return false;
    }
    PlaceOnListed(pick);
    return true;
}

namespace {

// A filter that shows at most one index entry in this many is walked through its records' keys.
constexpr int64_t SparseWalkRatio = 64;

}  // namespace

bool TDataCursor::SparseOrderCurrent() const {
    const TSparseOrder& o = SparseOrder;
    return o.Bitmap == VisibleBitmap.get() && o.BitmapChanges == VisibleBitmap->Changes &&
           o.Index == GetCurrentIndex() && o.KeySize == KeySize && o.DataChanges == Table->DataChangeCount() &&
           o.IndexChanges == Table->IndexChangeCount();
}

bool TDataCursor::SparseOrderUsable() {
    TSparseOrder& o = SparseOrder;
    if (SparseOrderCurrent()) return o.Usable;
    o.Bitmap = VisibleBitmap.get();
    o.BitmapChanges = VisibleBitmap->Changes;
    o.Index = GetCurrentIndex();
    o.KeySize = KeySize;
    o.DataChanges = Table->DataChangeCount();
    o.IndexChanges = Table->IndexChangeCount();
    o.Usable = false;
    o.Keys.Reset(KeySize);
    o.Values.clear();
    o.Placed = SIZE_MAX;
    if (GetCurrentIndex() > MaxSecondaryIndexes || KeySize == 0 ||
        GetIndexFile()->GetIndexDesc(GetCurrentIndex()).NoCounts != 0)
        return false;
    int64_t visible = VisibleBitmap->Count();
    if (visible * SparseWalkRatio > GetIndexFile()->GetRecordCount()) return false;
    // The packed list is addressed by 32-bit offsets: a list that might not fit them (each key
    // packed at its worst, blocks at worst half used) is walked over the index instead.
    if (visible * 2 * static_cast<int64_t>(TPackedKeys::WorstPacked(KeySize)) > int64_t{UINT32_MAX})
        return false;
    try {
        if (ListVisibleByIndex(visible, o.Keys, o.Values)) {
            o.Usable = true;
            return true;
        }
    } catch (...) {
        o.Bitmap = nullptr;
        throw;
    }
    o.Keys.Reset(KeySize);
    o.Values.clear();
    // Every byte is written before it is read: no zero fill of what may be a large block.
    const auto keys = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(visible) * KeySize);
    std::vector<int32_t> values(static_cast<size_t>(visible));
    TDataFile& file = *Table->DataFile;
    int32_t r = 0, n = 0, seq = 0;
    while (n < visible && VisibleBitmap->StepForward(r, 1, seq)) {
        TRecord* record = nullptr;
        ++OrderRecordReads;
        if (!file.GetRecord(this, r, 1, false, true, record)) {
            // The table changed while its records were read: the position starts over, and the
            // list is worked out again from what the table holds now.
            o.Bitmap = nullptr;
            if (RestartDepth > 0) throw TChangedUnderneath{};
            return false;
        }
        try {
            BuildKey(record->Data(), keys.get() + static_cast<size_t>(n) * KeySize);
        } catch (...) {
            file.ReleaseRecord(record);
            o.Bitmap = nullptr;
            throw;
        }
        file.ReleaseRecord(record);
        values[static_cast<size_t>(n)] = r;
        ++n;
    }
    std::vector<int32_t> order(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    auto keyAt = [&](int32_t i) { return keys.get() + static_cast<size_t>(i) * KeySize; };
    std::sort(order.begin(), order.end(),
              [&](int32_t a, int32_t b) { return CompareKeys(keyAt(a), keyAt(b), KeySize) < 0; });
    o.Keys.Reserve(static_cast<size_t>(n));
    o.Values.reserve(static_cast<size_t>(n));
    for (int32_t i : order) {
        o.Keys.Append(keyAt(i));
        o.Values.push_back(values[static_cast<size_t>(i)]);
    }
    o.Usable = true;
    return true;
}

size_t TDataCursor::SparsePositionOf(const uint8_t* key, bool orEqual) const {
    const TSparseOrder& o = SparseOrder;
    size_t low = 0, high = o.Count();
    while (low < high) {
        size_t mid = (low + high) / 2;
        int order = CompareKeys(o.Key(mid), key, KeySize);
        if (order < 0 || (order == 0 && !orEqual))
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

size_t TDataCursor::SparsePositionOfCurrent(bool orEqual) const {
    const TSparseOrder& o = SparseOrder;
    const size_t i = o.Placed;
    const uint8_t* here = CurrentPage.Key.data();
    if (i < o.Count() && o.Values[i] == CurrentPage.Value && CurrentPage.Key.size() == KeySize &&
        std::memcmp(o.Key(i), here, KeySize) == 0) {
        // The entry beside it decides whether an equal key lies on that side.
        if (orEqual ? i == 0 || CompareKeys(o.Key(i - 1), here, KeySize) < 0
                    : i + 1 == o.Count() || CompareKeys(o.Key(i + 1), here, KeySize) > 0)
            return orEqual ? i : i + 1;
    }
    return SparsePositionOf(here, orEqual);
}

void TDataCursor::SparseBounds(size_t& low, size_t& high) const {
    low = RangeActive ? SparsePositionOf(RangeStartKey.data(), true) : 0;
    high = RangeActive ? SparsePositionOf(RangeEndKey.data(), false) : SparseOrder.Count();
    if (high < low) high = low;
}

void TDataCursor::PlaceOnListed(size_t i) {
    TSparseOrder& o = SparseOrder;
    o.Placed = i;
    CurrentPage.Set(0, 0, o.Values[i], o.Key(i), KeySize);
    EntryNo = 0;
    SeqNo = NoSeqNo;
    PhysRecNo = CurrentPage.Value;
    VisibleSeqNo = 0;
    BeforeCurrent = false;
}

bool TDataCursor::SparseSeekEnd(bool first) {
    size_t low = 0, high = 0;
    SparseBounds(low, high);
    if (low == high) {
        SetNoCurrent();
        return true;
    }
    const size_t at = first ? low : high - 1;
    if (!VisibleBitmap->Test(SparseOrder.Values[at])) {
        SparseOrder.Usable = false;
        return false;
    }
    PlaceOnListed(at);
    VisibleSeqNo = first ? 1 : static_cast<int32_t>(high - low);
    AtBeginning = AtEnd = false;
    return true;
}

bool TDataCursor::SparseMoveBy(int32_t count) {
    if (!StandsOnEntry()) return false;
    size_t low = 0, high = 0;
    SparseBounds(low, high);
    const auto lo = static_cast<int64_t>(low), hi = static_cast<int64_t>(high);
    bool forward = count > 0;
    int64_t steps = forward ? count : -static_cast<int64_t>(count);
    // The nearest listed key past the current one, and how far the move can go from it.
    int64_t first = forward ? std::max<int64_t>(lo, static_cast<int64_t>(SparsePositionOfCurrent(false)))
                            : std::min<int64_t>(hi, static_cast<int64_t>(SparsePositionOfCurrent(true))) - 1;
    int64_t room = forward ? hi - first : first - lo + 1;
    int64_t moved = std::clamp<int64_t>(room, 0, steps);
    bool ranOut = moved < steps;
    const int32_t knownVisible = VisibleSeqNo;
    if (moved > 0) {
        const auto at = static_cast<size_t>(forward ? first + moved - 1 : first - moved + 1);
        if (!VisibleBitmap->Test(SparseOrder.Values[at])) {
            // The list no longer matches the visible set: it is not used again until it is
            // worked out anew.
            SparseOrder.Usable = false;
            return false;
        }
        PlaceOnListed(at);
        if (knownVisible != 0) VisibleSeqNo = knownVisible + static_cast<int32_t>(forward ? moved : -moved);
    }
    AtBeginning = !forward && ranOut;
    AtEnd = forward && ranOut;
    return true;
}

void TDataCursor::SeekRecNo(int32_t recNo) {
    BeforeCurrent = false;
    StepDirection = 0;
    WalkStreak = 0;
    if (WalksBitmap()) {
        int32_t r = 0, seq = 0;
        AtBeginning = AtEnd = false;
        if (VisibleBitmap->Count() == 0) {
            SetNoCurrent();
            return;
        }
        if (recNo < 1) {
            SeekFirst();
            AtBeginning = true;
            return;
        }
        if (!VisibleBitmap->StepForward(r, recNo, seq)) AtEnd = true;
        PhysRecNo = r;
        SeqNo = seq;
        return;
    }
    int32_t count = GetRecordCount();
    if (count == 0) {
        SetNoCurrent();
        return;
    }
    if (recNo < 1) {
        SeekFirst();
        MoveBy(-1);
        return;
    }
    if (BitmapNavigation) {
        // Under a filter the visible entries are counted from the first.
        SeekFirst();
        if (!(AtBeginning && AtEnd)) MoveBy(recNo - 1);
        return;
    }
    if (recNo > count) {
        SeekLast();
        MoveBy(1);
        return;
    }
    TLeafWalk leaf(*this);
    if (!DescendToSeq(RangeStart + recNo - 1, leaf)) GetIndexFile()->RaiseError(DBE_INDEXCORRUPT);
    PlaceOn(leaf);
    NoteSeqCounted();
    AtBeginning = AtEnd = false;
}

void TDataCursor::SeekPhysicalRecNo(int32_t recNo) {
    if (!IsNaturalOrder() || recNo == 0) return;
    BeforeCurrent = false;
    AtBeginning = AtEnd = false;
    int32_t physical = Table->DataFile->RecordCount();
    recNo = std::clamp<int32_t>(recNo, 1, std::max(physical, 1));
    int32_t r = recNo - 1, seq = 0;
    if (!VisibleBitmap->StepForward(r, 1, seq)) {
        r = recNo + 1;
        if (!VisibleBitmap->StepBack(r, 1, seq)) {
            SetNoCurrent();
            return;
        }
    }
    PhysRecNo = r;
    SeqNo = static_cast<int32_t>(VisibleBitmap->CountBefore(r)) + 1;
}

void TDataCursor::Resync() {
    if (WalksBitmap()) {
        if (PhysRecNo == 0) {
            SeekFirst();
            if (!(AtBeginning && AtEnd)) AtBeginning = true;
        } else {
            bool b = AtBeginning, e = AtEnd;
            SeekPhysicalRecNo(PhysRecNo);
            if (!(AtBeginning && AtEnd) && b != e) {
                AtBeginning = b;
                AtEnd = e;
            }
        }
    } else if (PhysRecNo == 0) {
        SetToBegin();
    } else {
        std::vector<uint8_t> key(MaxKeyFieldPart, 0);
        BuildKey(CurrentRecord->Data(), key.data());
        SeekKey(key.data(), true, true);
        SettleOnVisible();
    }
    LoadCurrentRecord(1);
}

// Reads ahead only the records the cursor visits next with consecutive physical numbers: a random
// lookup then reads one record, a walk in physical order reads a whole group.
void TDataCursor::LoadCurrentRecord(int direction) {
    if (!(AtBeginning && AtEnd) && PhysRecNo != 0) {
        // A table in memory held alone: nobody else changes it, and its records need no cache.
        const bool copied = SkipsLocks() && Table->DataFile->InMemory &&
                            Table->DataFile->CopyRecordUncached(*this, PhysRecNo, direction, *CurrentRecord);
        if (!copied) {
            TRecord* record = nullptr;
            bool ok = Table->DataFile->GetRecord(this, PhysRecNo, direction, true, true, record);
            // A change found while the record was read put the cursor back on its record, or where
            // it went away: with no record left in the table, the cursor has none to load.
            if (!ok && ((AtBeginning && AtEnd) || PhysRecNo == 0)) return LoadCurrentRecord(direction);
            if (!ok) ok = Table->DataFile->GetRecord(this, PhysRecNo, direction, true, true, record);
            if (!ok) GetIndexFile()->RaiseError(DBE_INDEXCORRUPT);
            CurrentRecord->Assign(*record);
            Table->DataFile->ReleaseRecord(record);
        }
        CurrentRecord->SetBufferSize(RecordSize);
    } else {
        // The record size may have grown by calculated fields since the buffer was sized.
        CurrentRecord->SetBufferSize(RecordSize);
        std::fill(CurrentRecord->Data(), CurrentRecord->Data() + RecordSize, uint8_t{0});
    }
    if (HasCalculatedFields) ComputeCalculatedFields(CurrentRecord->Data());
}

int32_t TDataCursor::CountConsecutiveRecords(int32_t r, int direction, int32_t max) {
    bool forward = direction != 2;
    if (max < 1) return 0;
    if (!WalksBitmap()) {
        size_t low = 0, high = 0;
        if (ListedAfterCurrent(r, forward, low, high)) {
            // Along the sparse filter's list: positions low..high - 1, in the move's order.
            int32_t n = 1;
            for (size_t k = 0; n < max && k < high - low; ++k, ++n) {
                const int32_t listed = SparseOrder.Values[forward ? low + k : high - 1 - k];
                if (listed != (forward ? r + n : r - n)) break;
            }
            return n;
        }
        if (CurrentPage.PageNo == 0 || EntryNo < 1 || EntryNo > CurrentPage.EntryCount ||
            CurrentPage.Value != r)
            return 1;
        // Read ahead only along the leaf as the cache holds it, without reading a page for it.
        const TPage* leaf = GetIndexFile()->CachedPage(GetCurrentIndex(), CurrentPage.PageNo);
        if (leaf == nullptr || !leaf->IsLeaf() || EntryNo > leaf->EntryCount || leaf->GetValue(EntryNo) != r)
            return 1;
        return leaf->CountConsecutive(max, forward, EntryNo);
    }
    int32_t n = 1;
    while (n < max && VisibleBitmap->Test(forward ? r + n : r - n)) ++n;
    return n;
}

void TDataCursor::ListUpcomingRecords(int32_t r, int direction, int32_t max, std::vector<int32_t>& out) {
    out.clear();
    // Reading ahead saves taking the shared lock again: a table without locks gains nothing, and
    // an edit under the write lock reads only what it needs.
    if (Table == nullptr || SkipsLocks() || Table->WriteLocked) return;
    max = std::min(max, WalkStreak);
    if (max < 1 || PhysRecNo != r) return;
    const bool forward = direction != 2;
    if (forward != (StepDirection > 0)) return;
    if (WalksBitmap()) {
        int32_t n = r, seq = 0;
        while (static_cast<int32_t>(out.size()) < max &&
               (forward ? VisibleBitmap->StepForward(n, 1, seq) : VisibleBitmap->StepBack(n, 1, seq)))
            out.push_back(n);
        return;
    }
    size_t low = 0, high = 0;
    if (ListedAfterCurrent(r, forward, low, high)) {
        // The next entries of the sparse filter's list.
        for (size_t k = 0; k < high - low && static_cast<int32_t>(out.size()) < max; ++k)
            out.push_back(SparseOrder.Values[forward ? low + k : high - 1 - k]);
        return;
    }
    // The entries after the current one on its leaf as the cache holds it, without reading a page.
    if (CurrentPage.PageNo == 0 || EntryNo < 1 || CurrentPage.Value != r) return;
    const TPage* leaf = GetIndexFile()->CachedPage(GetCurrentIndex(), CurrentPage.PageNo);
    if (leaf == nullptr || !leaf->IsLeaf() || EntryNo > leaf->EntryCount || leaf->GetValue(EntryNo) != r)
        return;
    const bool limited = WalkLimited();
    for (int32_t e = EntryNo + (forward ? 1 : -1);
         e >= 1 && e <= leaf->EntryCount && static_cast<int32_t>(out.size()) < max; e += forward ? 1 : -1) {
        if (limited && OutsideRange(leaf->EntryKey(e), forward)) break;
        int32_t value = leaf->GetValue(e);
        if (BitmapNavigation && !VisibleBitmap->Test(value)) continue;
        out.push_back(value);
    }
}

bool TDataCursor::ListedAfterCurrent(int32_t r, bool forward, size_t& low, size_t& high) const {
    if (!BitmapNavigation || CurrentPage.PageNo != 0 || SeqNo != NoSeqNo || CurrentPage.Value != r ||
        !SparseOrder.Usable || !SparseOrderCurrent())
        return false;
    SparseBounds(low, high);
    const size_t at = SparsePositionOfCurrent(!forward);
    if (forward)
        low = std::max(low, at);
    else
        high = std::min(high, at);
    return low < high;
}

void TDataCursor::NoteStep(int32_t count) {
    // Doubling up to the most a miss reads ahead.
    constexpr int32_t LongestStreak = 1 << 10;
    const int8_t direction = count == 1 ? 1 : count == -1 ? -1 : 0;
    WalkStreak =
        direction != 0 && direction == StepDirection ? std::min(WalkStreak * 2 + 1, LongestStreak) : 0;
    StepDirection = direction;
}

// ---- Moving and fetching ----

void TDataCursor::SetToBegin() {
    return Navigator->SetToBegin();
}

void TDataCursor::LocalSetToBegin() {
    TReadBracket bracket(*this);
    Restartable([this] {
        SeekFirst();
        if (AtBeginning && AtEnd) return;
        if (WalksBitmap())
            AtBeginning = true;
        else
            MoveBy(-1);
    });
}

void TDataCursor::SetToEnd() {
    return Navigator->SetToEnd();
}

void TDataCursor::LocalSetToEnd() {
    TReadBracket bracket(*this);
    Restartable([this] {
        SeekLast();
        if (AtBeginning && AtEnd) return;
        if (WalksBitmap())
            AtEnd = true;
        else
            MoveBy(1);
    });
}

bool TDataCursor::SetToRecNo(int32_t recNo) {
    return Navigator->SetToRecNo(recNo);
}

bool TDataCursor::LocalSetToRecNo(int32_t recNo) {
    TReadBracket bracket(*this);
    Restartable([this, recNo] { SeekRecNo(recNo); });
    LoadCurrentRecord(1);
    return GetRecNo() == recNo && !AtBeginning && !AtEnd;
}

TEngineErrorCode TDataCursor::GetCurrentRecord(uint8_t* buffer, bool lock) {
    return Navigator->GetCurrentRecord(buffer, lock);
}

TEngineErrorCode TDataCursor::LocalGetCurrentRecord(uint8_t* buffer, bool lock) {
    TReadBracket bracket(*this);
    TEngineErrorCode code = 0;
    if (AtBeginning && AtEnd)
        code = DBE_NOCURRREC;
    else if (AtBeginning)
        code = DBE_BOF;
    else if (AtEnd)
        code = DBE_EOF;
    if (code != 0) {
        if (buffer != nullptr) std::memset(buffer, 0, RecordSize);
        return code;
    }
    LoadCurrentRecord(1);
    if (AtEnd) {
        // The record went away while it was read and none follows it: the cursor stands after
        // the last record, as when the change is found before the read.
        if (buffer != nullptr) std::memset(buffer, 0, RecordSize);
        return AtBeginning ? DBE_NOCURRREC : DBE_EOF;
    }
    // The caller now stands on the record it was given.
    BeforeCurrent = false;
    if (lock) LockForEdit(buffer);
    if (buffer != nullptr) std::memcpy(buffer, CurrentRecord->Data(), RecordSize);
    return 0;
}

TEngineErrorCode TDataCursor::GetNextRecord(uint8_t* buffer) {
    return Navigator->GetNextRecord(buffer);
}

TEngineErrorCode TDataCursor::LocalGetNextRecord(uint8_t* buffer) {
    auto step = [this] {
        if (BeforeCurrent)
            // The record after the crack is the next one: it is not passed over.
            BeforeCurrent = false;
        else if (AtBeginning)
            SeekFirst();
        else
            MoveBy(1);
    };
    if (StepsAlone()) {
        CheckDatabase();
        step();
        return TakeNextRecord(buffer);
    }
    TReadBracket bracket(*this);
    Restartable(step);
    return TakeNextRecord(buffer);
}

TEngineErrorCode TDataCursor::TakeNextRecord(uint8_t* buffer) {
    if (AtEnd) {
        if (buffer != nullptr) std::memset(buffer, 0, RecordSize);
        return DBE_EOF;
    }
    LoadCurrentRecord(1);
    // A change found while the record was read put the cursor back on it, or in the crack
    // before the record that replaced it, which is the one given out; or, when no record
    // follows the one that went away, after the last record: the walk ends there.
    if (AtEnd) {
        if (buffer != nullptr) std::memset(buffer, 0, RecordSize);
        return DBE_EOF;
    }
    BeforeCurrent = false;
    if (buffer != nullptr) std::memcpy(buffer, CurrentRecord->Data(), RecordSize);
    return 0;
}

TEngineErrorCode TDataCursor::GetPriorRecord(uint8_t* buffer) {
    return Navigator->GetPriorRecord(buffer);
}

TEngineErrorCode TDataCursor::LocalGetPriorRecord(uint8_t* buffer) {
    TReadBracket bracket(*this);
    Restartable([this] {
        if (AtEnd)
            SeekLast();
        else
            MoveBy(-1);
    });
    if (AtBeginning) {
        if (buffer != nullptr) std::memset(buffer, 0, RecordSize);
        return DBE_BOF;
    }
    LoadCurrentRecord(2);
    if (AtBeginning && AtEnd) {
        // Every record went away while the record was read.
        if (buffer != nullptr) std::memset(buffer, 0, RecordSize);
        return DBE_BOF;
    }
    // The record went away while it was read and none follows it: the cursor stands on the
    // last record, which is the prior one.
    AtEnd = false;
    if (BeforeCurrent) {
        // The record given out went away while it was read: the one before the crack is the
        // prior one.
        Restartable([this] { MoveBy(-1); });
        if (AtBeginning) {
            if (buffer != nullptr) std::memset(buffer, 0, RecordSize);
            return DBE_BOF;
        }
        LoadCurrentRecord(2);
        BeforeCurrent = false;
    }
    if (buffer != nullptr) std::memcpy(buffer, CurrentRecord->Data(), RecordSize);
    return 0;
}

TEngineErrorCode TDataCursor::ReadRecordBlock(int32_t& count, uint8_t* buffers) {
    return Navigator->ReadRecordBlock(count, buffers);
}

TEngineErrorCode TDataCursor::LocalReadRecordBlock(int32_t& count, uint8_t* buffers) {
    for (int32_t i = 0; i < count; ++i) {
        TEngineErrorCode code = GetNextRecord(buffers + static_cast<size_t>(i) * RecordSize);
        if (code != 0) {
            count = i;
            return code;
        }
    }
    return 0;
}

int32_t TDataCursor::GetRecNo() const {
    return Navigator->GetRecNo();
}

int32_t TDataCursor::LocalGetRecNo() const {
    if (WalksBitmap()) return SeqNo;
    if (SeqNo == 0) return 0;
    if (BitmapNavigation) {
        // Under a filter the number counts the visible records only, as GetRecordCount does.
        if (VisibleSeqNo == 0) VisibleSeqNo = const_cast<TDataCursor*>(this)->CountVisibleUpToCurrent();
        return VisibleSeqNo;
    }
    // An edit of this cursor that left it where it was (an insert before its record, say)
    // shifted the entries after the edit's key.
    if (!SeqStillCounted()) const_cast<TDataCursor*>(this)->RecountSeqNo();
    return SeqNo - RangeStart + 1;
}

void TDataCursor::RecountSeqNo() {
    if (AtBeginning || AtEnd || CurrentPage.PageNo == 0 || KeySize == 0 || CurrentPage.Key.size() != KeySize)
        return;
    TReadBracket bracket(*this);
    // Going back to the record after a change counts the number anew.
    if (SeqStillCounted() || AtBeginning || AtEnd || CurrentPage.PageNo == 0) return;
    Restartable([this] {
        TLeafWalk leaf(*this);
        // A record that went away keeps the number it had.
        if (!DescendFirstGE(CurrentPage.Key.data(), leaf) ||
            std::memcmp(leaf.Key(), CurrentPage.Key.data(), KeySize) != 0)
            return;
        const bool before = BeforeCurrent;
        const int32_t visible = VisibleSeqNo;
        PlaceOn(leaf);
        BeforeCurrent = before;
        VisibleSeqNo = visible;
        NoteSeqCounted();
    });
}

int32_t TDataCursor::CountVisibleUpToCurrent() {
    if (!StandsOnEntry()) return 0;
    // A list worked out already answers; none is worked out here, which would read records.
    if (SparseOrder.Usable && SparseOrderCurrent()) {
        size_t low = 0, high = 0;
        SparseBounds(low, high);
        const size_t upTo = std::min(high, SparsePositionOfCurrent(false));
        return upTo > low ? static_cast<int32_t>(upTo - low) : 0;
    }
    const std::vector<uint8_t> current = CurrentPage.Key;
    TLeafWalk leaf(*this);
    // Entries before the walk's start are hidden: the count starts there.
    bool more = BitmapNavigation && WalkBoundsKnown() ? DescendFirstGE(WalkBoundKey(true).data(), leaf)
                : RangeActive                         ? DescendFirstGE(RangeStartKey.data(), leaf)
                                                      : DescendToSeq(1, leaf);
    int32_t visible = 0;
    int64_t crossings = 0;
    while (more) {
        int order = CompareKeys(leaf.Key(), current.data(), KeySize);
        if (order > 0) break;
        if (VisibleBitmap->Test(leaf.Value())) ++visible;
        if (order == 0) break;
        int32_t page = leaf.Page->PageNo;
        more = StepEntry(leaf, true);
        if (leaf.Page->PageNo != page && ++crossings > GetIndexFile()->GetPageCount())
            GetIndexFile()->RaiseError(DBE_INDEXCORRUPT);
    }
    return visible;
}

int32_t TDataCursor::GetPhysicalRecNo() const {
    if (GetRecordCount() == 0) return 0;
    return Navigator->GetPhysicalRecNo();
}

int32_t TDataCursor::LocalGetPhysicalRecNo() const {
    if (BitmapNavigation) return PhysRecNo;
    if (!StandsOnEntry()) return 0;
    return CurrentPage.Value;
}

int32_t TDataCursor::GetRecordCount() const {
    if (Table == nullptr) return 0;
    return Navigator->GetRecordCount();
}

int32_t TDataCursor::LocalGetRecordCount() const {
    if (BitmapNavigation) return static_cast<int32_t>(VisibleBitmap->Count());
    if (RangeStart == 0 || RangeEnd == 0) return 0;
    return RangeEnd - RangeStart + 1;
}

uint16_t TDataCursor::GetBookmarkSize() const {
    return IsNaturalOrder() ? 4 : KeySize;
}

void TDataCursor::GetBookmark(uint8_t* buffer) const {
    if (IsNaturalOrder()) {
        PutInt32(buffer, PhysRecNo);
        return;
    }
    Navigator->GetBookmark(buffer);
}

void TDataCursor::LocalGetBookmark(uint8_t* buffer) const {
    if (!StandsOnEntry() || CurrentPage.Key.size() != KeySize)
        std::memset(buffer, 0, KeySize);
    else
        std::memcpy(buffer, CurrentPage.Key.data(), KeySize);
}

std::vector<uint8_t> TDataCursor::GetBookmark() const {
    std::vector<uint8_t> b(GetBookmarkSize());
    if (!b.empty()) GetBookmark(b.data());
    return b;
}

bool TDataCursor::SetToBookmark(const uint8_t* bookmark, bool keepCrack, bool noBracket) {
    return Navigator->SetToBookmark(bookmark, keepCrack, noBracket);
}

bool TDataCursor::LocalSetToBookmark(const uint8_t* bookmark, bool keepCrack, bool noBracket) {
    std::optional<TReadBracket> bracket;
    if (!noBracket) bracket.emplace(*this);
    // Two captures at most: the body fits in the function object without a heap block.
    const std::pair<const uint8_t*, bool> seek{bookmark, keepCrack};
    Restartable([this, &seek] {
        if (IsNaturalOrder())
            SeekPhysicalRecNo(GetInt32(seek.first));
        else if (!StayOnCurrentKey(seek.first))
            SeekKey(seek.first, true, seek.second);
    });
    LoadCurrentRecord(1);
    if (keepCrack) return true;
    if (AtBeginning && AtEnd) return false;
    if (IsNaturalOrder()) return PhysRecNo == GetInt32(bookmark);
    // The key the cursor stands on, as GetBookmark gives it, is compared where it is held.
    if (!StandsOnEntry() || CurrentPage.Key.size() != KeySize) {
        const std::vector<uint8_t> zeros(KeySize, 0);
        return CompareKeys(zeros.data(), bookmark, KeySize) == 0;
    }
    return CompareKeys(CurrentPage.Key.data(), bookmark, KeySize) == 0;
}

int TDataCursor::CompareBookmarks(const uint8_t* b1, const uint8_t* b2) const {
    if (IsNaturalOrder()) {
        int32_t a = GetInt32(b1), b = GetInt32(b2);
        return a < b ? -1 : a > b ? 1 : 0;
    }
    return CompareKeys(b1, b2, KeySize);
}

TEngineErrorCode TDataCursor::SetToCursor(TDataCursor& other) {
    return Navigator->SetToCursor(other);
}

TEngineErrorCode TDataCursor::LocalSetToCursor(TDataCursor& other) {
    TReadBracket bracket(*this);
    TEngineErrorCode code = 0;
    if (other.AtBeginning && other.AtEnd) {
        SetNoCurrent();
        code = DBE_RECNOTFOUND;
    } else if (IsNaturalOrder()) {
        int32_t wanted = other.GetPhysicalRecNo();
        SeekPhysicalRecNo(wanted);
        if (PhysRecNo != wanted || (AtBeginning && AtEnd)) code = DBE_RECNOTFOUND;
    } else {
        std::vector<uint8_t> key(MaxKeyFieldPart, 0);
        BuildKey(other.CurrentRecord->Data(), key.data());
        if (!SeekKey(key.data(), false, false)) code = DBE_RECNOTFOUND;
    }
    if (code == 0 && !(other.AtBeginning && other.AtEnd)) {
        // The other cursor may stand before its first or after its last record.
        AtBeginning = other.AtBeginning;
        AtEnd = other.AtEnd;
    }
    LoadCurrentRecord(1);
    return code;
}

// ---- Refreshing ----

bool TDataCursor::ResyncIfChanged() {
    return Sharing->ResyncIfChanged();
}

bool TDataCursor::LocalResyncIfChanged() {
    if (!IsOpen || !HasTableChanged()) return false;
    SaveChangeCounters();
    ReturnToRecord();
    return true;
}

void TDataCursor::Refresh() {
    CheckDatabase();
    return Navigator->Refresh();
}

void TDataCursor::LocalRefresh() {
    if (!IsOpen) return;
    // Always under the short-term lock, strict change detection or not.
    TReadBracket bracket(*this);
    if (LockAndResync()) return;
    Restartable([this] { ReturnToRecord(); });
}

void TDataCursor::ReturnToRecord() {
    if (AtBeginning && AtEnd) {
        // No record to return to: the table may have records now.
        RefreshRange();
        SeekFirst();
        if (!(AtBeginning && AtEnd)) AtBeginning = true;
        LoadCurrentRecord(1);
        return;
    }
    if (AtBeginning || AtEnd) {
        // Before the first or after the last record the cursor stays there, whatever records
        // came or went at that end.
        bool end = AtEnd;
        RefreshRange();
        if (end) {
            SeekLast();
            if (!(AtBeginning && AtEnd)) AtEnd = true;
        } else {
            SeekFirst();
            if (!(AtBeginning && AtEnd)) AtBeginning = true;
        }
        LoadCurrentRecord(1);
        return;
    }
    bool wasBefore = BeforeCurrent;
    std::vector<uint8_t> bookmark = GetBookmark();
    RefreshRange();
    SetToBookmark(bookmark.data(), true, true);
    if ((AtBeginning && AtEnd) || AtEnd) return;
    // The record is gone when the cursor now stands elsewhere: on the record that followed it
    // (the crack before it is where the cursor stands), or on the last one before it.
    std::vector<uint8_t> now = GetBookmark();
    int order = CompareBookmarks(now.data(), bookmark.data());
    if (order > 0 || (order == 0 && wasBefore))
        BeforeCurrent = true;
    else if (order < 0)
        AtEnd = true;
}

}  // namespace dbengine
