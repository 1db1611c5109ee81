// The primary index of a scratch table built once after its inserts (DeferPrimaryKeys): the keys
// wait aside, sorted at the end and put into the empty index from its first key to its last,
// each past every key before it, so that the way down to the last leaf serves them all.

#include <memory>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/index/IndexFile.h"
#include "dbengine/index/IndexTree.h"

namespace dbengine {

bool TDataCursor::DeferPrimaryKeys(size_t maxBytes) {
    if (DeferredKeys != nullptr) return true;
    if (!IsOpen || IsRemote() || Table == nullptr || !Table->Scratch || !Exclusive || ReadOnly ||
        Table->ReadOnly || Table->InTransaction || Table->OpenCount != 1 || !ChecksDuplicates() ||
        Navigator != &LocalNavigation || !Table->HasUserPrimaryIndex() || GetSecondaryIndexCount() != 0 ||
        GetKeyLanguageId() != 0)
        return false;
    TIndexFile& file = *GetIndexFile();
    const TIndexDescriptor& d = file.Header.Descriptors[PrimaryIndex];
    if (d.Unique == 0 || d.Descending != 0 || d.FieldCount == 0 || d.KeySize == 0 ||
        file.GetRootPage(PrimaryIndex) != 0 || file.GetIndexFields(SysTextIndex)[0] != 0)
        return false;
    // The key's parts: each field's flag byte and value, as BuildKey lays them out.
    std::vector<uint16_t> parts;
    size_t used = 0;
    for (int i = 0; i < std::min<int>(d.FieldCount, MaxIndexFields); ++i) {
        const TFieldDescriptor* field = Table->FindField(d.FieldNumbers[i]);
        if (field == nullptr) return false;
        parts.push_back(static_cast<uint16_t>(KeyPartSize(*field) + 1u));
        used += parts.back();
    }
    if (used > d.KeySize) return false;
    if (used < d.KeySize) parts.push_back(static_cast<uint16_t>(d.KeySize - used));
    DeferredKeys = std::make_unique<TKeyBatch>(std::move(parts));
    DeferredMaxBytes = maxBytes;
    Navigator = &BuildingNavigation;
    return true;
}

bool TDataCursor::InsertDefersKey(bool reposition) const {
    // (A record that keeps its own ID is checked against the record-status index, whose repeat
    // names the primary index when that holds the key too: it is looked for there.)
    return DeferredKeys != nullptr && !reposition && !RangeActive && !BitmapNavigation && Filters.empty() &&
           !SuppressAutoInc && Table != nullptr && !Table->InTransaction && Table->OpenCount == 1 &&
           DeferredKeys->Bytes() <= DeferredMaxBytes;
}

void TDataCursor::BuildDeferredKeys() {
    if (DeferredKeys == nullptr) return;
    // The deferral ends first: the steps below read the index the ordinary way.
    std::unique_ptr<TKeyBatch> keys = std::move(DeferredKeys);
    Navigator = &LocalNavigation;
    const uint8_t savedIndex = GetCurrentIndex();
    try {
        SelectIndex(PrimaryIndex);
        keys->Sort();
        std::vector<uint8_t> key(keys->KeySize(), 0);
        {
            TTreeAppend tree(*this);
            for (size_t i = 0; i < keys->Count(); ++i) {
                const int32_t value = keys->KeyAt(i, key.data());
                tree.Insert(key.data(), value);
            }
        }
        SelectIndex(savedIndex);
        FlushBuffers(false, false, false, true, false);
    } catch (...) {
        // The index goes back to empty and the keys wait aside again, for another build. (Should
        // its pages not come free either, the keys are lost with the deferral: the table, a
        // scratch one, is left to its deletion.)
        try {
            FreeIndexOf(PrimaryIndex);
            DeferredKeys = std::move(keys);
            Navigator = &BuildingNavigation;
        } catch (...) {
        }
        try {
            SelectIndex(savedIndex);
        } catch (...) {
        }
        throw;
    }
}

}  // namespace dbengine
