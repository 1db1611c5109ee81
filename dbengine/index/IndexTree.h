#pragma once
// The cursor's side of a B-tree insert and delete in its current index: descend from the root
// recording the path, adjust the subtree counts of the inner entries on the way, then let the
// leaf insert or delete (the pages split and merge upward along the recorded path).

#include <array>
#include <cstdint>

#include "dbengine/index/IndexCursor.h"

namespace dbengine {

class TPage;

// Inserts key with value (a record number) at its place; an empty index gets a root leaf.
// Deeper than 64 levels raises 8965.
void InsertTreeKey(TIndexCursor& cursor, const uint8_t* key, int32_t value);
// Inserts keys that each go past every key of the index (the status keys of records appended at
// the table's end, in order) exactly as InsertTreeKey inserts them one by one, but holds the
// pages of the way down to the last leaf from one key to the next: while a key goes at the end of
// that leaf by the same way down, nothing is fetched again. A key that goes elsewhere, or one
// after a split, takes InsertTreeKey's way. The pages are let go at the end of the object's life
// (before anything flushes the index).
class TTreeAppend {
public:
    explicit TTreeAppend(TIndexCursor& cursor) : Cursor(cursor) {}
    ~TTreeAppend();
    TTreeAppend(const TTreeAppend&) = delete;
    TTreeAppend& operator=(const TTreeAppend&) = delete;
    void Insert(const uint8_t* key, int32_t value);
    // Inserts as many of count keys (key k at keys + k * stride, its value firstValue + k) as
    // go at the end of the held leaf without a split, each as Insert would: the number inserted,
    // 0 when the first key takes Insert's way (nothing held, a key that does not go past the
    // leaf's last one, a leaf with compression or full). With `ascending` the caller vouches that
    // each key goes past the one before it, and only the first is compared.
    int InsertRun(const uint8_t* keys, size_t stride, int32_t firstValue, int count, bool ascending = false);

private:
    // Whether the held way still leads from the root to the last leaf, the key going past its
    // last key.
    bool HeldWayTakes(const uint8_t* key) const;
    // Counts `added` entries more at the end of every held inner page and leaves the cursor's
    // path as InsertTreeKey leaves it, down to the held leaf (its position: the leaf's count).
    void CountOnHeldWay(int32_t added);
    bool InsertAtEnd(const uint8_t* key, int32_t value);
    void Hold();
    void Release() noexcept;

    TIndexCursor& Cursor;
    std::array<TPage*, TIndexCursor::MaxTreeLevels> Held{};
    int Levels = 0;  // pages held, the root first and the leaf last
};

// As InsertTreeKey, for an index that refuses equal keys: one way down finds the place and
// whether an equal key is there already; false, with nothing changed, when it is.
bool InsertNewTreeKey(TIndexCursor& cursor, const uint8_t* key, int32_t value);
// Deletes an equal key; false, with nothing changed, when the index has none.
bool DeleteTreeKey(TIndexCursor& cursor, const uint8_t* key);
// Gives the entry of an equal key to oldKey the key newKey and the value, in place, when newKey
// sorts between the neighbours of that entry in its leaf (not as the leaf's first) and the leaf
// still fits: no count and no other page changes, and the cursor's path ends at the entry. False,
// with nothing changed, otherwise (a delete and an insert do it then).
bool ReplaceTreeKeyInLeaf(TIndexCursor& cursor, const uint8_t* oldKey, const uint8_t* newKey, int32_t value);
// Whether an equal key exists; value receives its entry's value.
bool FindTreeKey(TIndexCursor& cursor, const uint8_t* key, int32_t* value = nullptr);

}  // namespace dbengine
