// Keys of the cursor's current index and the table's live-record count kept in the index file.

#include <cstring>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/index/IndexFile.h"
#include "dbengine/index/IndexTree.h"

namespace dbengine {

void TDataCursor::InsertKey(const uint8_t* key, int32_t recNo) {
    InsertTreeKey(*this, key, recNo);
}

void TDataCursor::DeleteKey(const uint8_t* key) {
    if (!DeleteTreeKey(*this, key)) RaiseCursor(DBE_INDEXCORRUPT);
}

void TDataCursor::ReplaceKey(const uint8_t* oldKey, const uint8_t* newKey, int32_t recNo) {
    // A key that stays within its leaf changes in place.
    if (ReplaceTreeKeyInLeaf(*this, oldKey, newKey, recNo)) return;
    DeleteKey(oldKey);
    InsertKey(newKey, recNo);
}

bool TDataCursor::KeyLeavesCurrentLeaf(const uint8_t* oldKey, const uint8_t* newKey) const {
    if (AtBeginning || AtEnd || CurrentPage.PageNo == 0 || KeySize == 0 ||
        CurrentPage.Key.size() != KeySize || std::memcmp(CurrentPage.Key.data(), oldKey, KeySize) != 0)
        return false;
    // Only a leaf the cache holds decoded as it is now: nothing is read for the answer.
    const TPage* leaf = GetIndexFile()->CachedPage(GetCurrentIndex(), CurrentPage.PageNo);
    if (leaf == nullptr || !leaf->IsLeaf() || leaf->IsFree || leaf->IndexNo != GetCurrentIndex() ||
        !StillOnCurrentEntry(*leaf))
        return false;
    // The replace in the leaf (TPage::ReplaceLeafKey) takes a key that sorts after the entry
    // before the old one and before the entry after it, the old one not being the leaf's first.
    const int32_t pos = EntryNo, count = leaf->EntryCount;
    if (pos <= 1 || CompareKeys(newKey, leaf->EntryKey(pos - 1), KeySize) <= 0) return true;
    if (pos < count) return CompareKeys(newKey, leaf->EntryKey(pos + 1), KeySize) >= 0;
    return CompareKeys(newKey, oldKey, KeySize) > 0;
}

bool TDataCursor::KeyInIndex(const uint8_t* key) {
    return FindTreeKey(*this, key);
}

bool TDataCursor::KeyEntryExists(const uint8_t* key, int32_t recNo) {
    int32_t value = 0;
    return FindTreeKey(*this, key, &value) && value == recNo;
}

bool TDataCursor::RefusesEqualKeys() const {
    return RefusesEqualKeysIn(GetCurrentIndex());
}

bool TDataCursor::RefusesEqualKeysIn(uint8_t index) const {
    return index == SysDeletedIndex || index == SysTextIndex ||
           GetIndexFile()->IndexDescRef(index).Unique != 0;
}

bool TDataCursor::IsDuplicateKey(const uint8_t* key) {
    return RefusesEqualKeys() && KeyInIndex(key);
}

void TDataCursor::RaiseDuplicateKey() const {
    RaiseIndex(DBE_KEYVIOL, GetIndexFile()->GetIndexDesc(GetCurrentIndex()).Name);
}

int32_t TDataCursor::GetTableRecordCount() const {
    return GetIndexFile()->GetRecordCount();
}
void TDataCursor::SetTableRecordCount(int32_t count) {
    GetIndexFile()->SetRecordCount(count);
}
void TDataCursor::IncTableRecordCount(int32_t by) {
    GetIndexFile()->IncRecordCount(by);
}
void TDataCursor::DecTableRecordCount() {
    GetIndexFile()->DecRecordCount();
}

int32_t TDataCursor::BlobBlocksFor(int32_t size) {
    int64_t usable = GetBlobDataSize();
    return static_cast<int32_t>((static_cast<int64_t>(size) + usable - 1) / usable);
}

}  // namespace dbengine
