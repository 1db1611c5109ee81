#include "dbengine/index/IndexTree.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "dbengine/index/IndexFile.h"
#include "dbengine/index/Page.h"
#include "dbengine/util/EngineError.h"

namespace dbengine {

namespace {

// The pages and entries of a way down the tree, held without allocating: a tree never has more
// than MaxTreeLevels levels.
class TTreePath {
public:
    bool empty() const { return Count == 0; }
    size_t size() const { return Count; }
    std::pair<int32_t, int>& operator[](size_t level) { return Levels[level]; }
    std::pair<int32_t, int>& back() { return Levels[Count - 1]; }
    void emplace_back(int32_t pageNo, int pos) { Levels[Count++] = {pageNo, pos}; }

private:
    std::array<std::pair<int32_t, int>, TIndexCursor::MaxTreeLevels> Levels{};
    size_t Count = 0;
};

// The pages of a way down the tree with the entry taken on each, held (pinned) until it goes.
struct THeldPath {
    TIndexFile& File;
    std::array<std::pair<TPage*, int>, TIndexCursor::MaxTreeLevels> Levels{};
    size_t Count = 0;
    ~THeldPath() {
        for (size_t level = 0; level < Count; ++level) File.ReleasePage(Levels[level].first);
    }
};

// Page and entry chosen at each inner page on the way down to the leaf where an equal key would
// be, and that leaf's page number (its entry left 0), with the leaf held in `leaf` (none for an
// empty index) for the caller to release. A path longer than the deepest tree allowed (a looping
// tree) is corrupt. With compactLeaves, a compressed leaf comes as it is stored (cached compact,
// or read from the file) and stays so; otherwise every page is decoded.
TTreePath DescendToLeaf(TIndexCursor& c, const uint8_t* key, bool compactLeaves, TPage*& leaf) {
    TIndexFile& f = *c.GetIndexFile();
    leaf = nullptr;
    TTreePath path;
    int32_t pageNo = f.GetRootPage(c.GetCurrentIndex());
    while (pageNo != 0) {
        if (path.size() >= static_cast<size_t>(TIndexCursor::MaxTreeLevels))
            RaiseEngineError(DBE_INDEXCORRUPT, {}, {}, f.GetDatabaseName(), f.GetTableName());
        TPage* p = compactLeaves ? f.FetchPageForLookup(c.GetCurrentIndex(), pageNo)
                                 : f.FetchPage(c.GetCurrentIndex(), pageNo);
        if (p->IsLeaf()) {
            path.emplace_back(pageNo, 0);
            leaf = p;
            break;
        }
        int pos = 0;
        p->FindExact(c, key, pos);
        const int32_t next = p->GetValue(pos);
        f.ReleasePage(p);
        path.emplace_back(pageNo, pos);
        pageNo = next;
    }
    return path;
}

// As DescendToLeaf, with the entry of an equal key on the leaf; empty when there is none. With
// leafValue, a compressed leaf is searched as it is stored and stays so, and the entry's value
// goes there.
TTreePath FindPath(TIndexCursor& c, const uint8_t* key, int32_t* leafValue = nullptr) {
    TIndexFile& f = *c.GetIndexFile();
    TPage* leaf = nullptr;
    TTreePath path = DescendToLeaf(c, key, leafValue != nullptr, leaf);
    if (leaf == nullptr) return {};
    int pos = 0;
    bool found = false;
    try {
        bool searched = false;
        if (leaf->IsCompact()) {
            int32_t value = 0;
            const TPage::TCompactFind result = leaf->FindCompact(c, key, pos, value);
            searched = result != TPage::TCompactFind::Decode;
            found = result == TPage::TCompactFind::Found;
            if (found) *leafValue = value;
            if (!searched) f.ExpandPage(leaf);
        }
        if (!searched) {
            found = leaf->FindExact(c, key, pos);
            if (found && leafValue != nullptr) *leafValue = leaf->GetValue(pos);
        }
    } catch (...) {
        f.ReleasePage(leaf);
        throw;
    }
    f.ReleasePage(leaf);
    if (!found) return {};
    path.back().second = pos;
    return path;
}

}  // namespace

void InsertTreeKey(TIndexCursor& c, const uint8_t* key, int32_t value) {
    TIndexFile& f = *c.IndexFile;
    uint8_t index = c.CurrentIndex;
    c.ClearPath();
    int32_t pageNo = f.GetRootPage(index);
    if (pageNo == 0) {
        TPage* root = f.AllocatePage(c);
        root->SetPageType(ptLeafRoot);
        f.SetRootPage(index, root->PageNo);
        c.SetPathPage(root->PageNo);
        c.SetPathPos(0);
        root->InsertKey(c, key, 1, value);
        f.ReleasePage(root);
        return;
    }
    for (;;) {
        TPage* p = f.FetchPage(index, pageNo);
        c.SetPathPage(pageNo);
        int pos = p->FindInsertPos(c, key);
        if (p->IsLeaf()) {
            c.SetPathPos(pos);
            p->InsertKey(c, key, 1, value);
            f.ReleasePage(p);
            return;
        }
        int child = pos < 1 ? 1 : pos;
        c.SetPathPos(child);
        p->SetSubtreeCount(child, static_cast<int32_t>(static_cast<uint32_t>(p->GetSubtreeCount(child)) + 1));
        pageNo = p->GetValue(child);
        f.ReleasePage(p);
        c.PushLevel();
    }
}

TTreeAppend::~TTreeAppend() {
    if (Levels == 0) return;
    // The leaf grew while held: fetched once more, the cache counts its memory as it is now.
    TIndexFile& f = *Cursor.IndexFile;
    TPage* leaf = Held[static_cast<size_t>(Levels) - 1];
    const int32_t leafNo = leaf->PageNo;
    const uint8_t index = leaf->IndexNo;
    Release();
    try {
        f.ReleasePage(f.FetchPage(index, leafNo));
    } catch (...) {
        // Only the count of the cache's memory waits for the leaf's next fetch.
    }
}

void TTreeAppend::Release() noexcept {
    TIndexFile& f = *Cursor.IndexFile;
    for (int level = 0; level < Levels; ++level) f.ReleasePage(Held[static_cast<size_t>(level)]);
    Levels = 0;
}

void TTreeAppend::Hold() {
    // The way down the last insert took, as its path tells.
    TIndexFile& f = *Cursor.IndexFile;
    const uint8_t index = Cursor.CurrentIndex;
    for (int level = 1; level <= Cursor.Level; ++level) {
        Held[static_cast<size_t>(Levels)] = f.FetchPage(index, Cursor.PathPage[static_cast<size_t>(level)]);
        ++Levels;
    }
}

void TTreeAppend::Insert(const uint8_t* key, int32_t value) {
    if (Levels > 0 && InsertAtEnd(key, value)) return;
    Release();
    InsertTreeKey(Cursor, key, value);
    // The key is in: a page that cannot be held now only sends the next key the ordinary way.
    try {
        Hold();
    } catch (...) {
        Release();
    }
}

bool TTreeAppend::HeldWayTakes(const uint8_t* key) const {
    TIndexCursor& c = Cursor;
    TIndexFile& f = *c.IndexFile;
    const TPage* leaf = Held[static_cast<size_t>(Levels) - 1];
    // The held way must still lead from the root to the last leaf (a split leaves it), and the
    // key must go past that leaf's last key.
    if (Held[0]->PageNo != f.GetRootPage(c.CurrentIndex) || !leaf->IsLeaf() || leaf->NextPage != 0 ||
        leaf->EntryCount == 0 || c.CompareKeys(leaf->EntryKey(leaf->EntryCount), key, leaf->KeySize) >= 0)
        return false;
    // Every inner page on the way goes down by its last entry: the key, past every key below
    // them, is placed there by InsertTreeKey's search too.
    for (int level = 0; level + 1 < Levels; ++level) {
        const TPage* p = Held[static_cast<size_t>(level)];
        if (!p->IsInner() || p->EntryCount == 0 ||
            p->GetValue(p->EntryCount) != Held[static_cast<size_t>(level) + 1]->PageNo)
            return false;
    }
    return true;
}

int TTreeAppend::InsertRun(const uint8_t* keys, size_t stride, int32_t firstValue, int count, bool ascending) {
    if (Levels == 0 || count <= 0 || !HeldWayTakes(keys)) return 0;
    TIndexCursor& c = Cursor;
    TPage* leaf = Held[static_cast<size_t>(Levels) - 1];
    if (leaf->IsCompressedLeaf() || leaf->IsCompact() || leaf->KeySize > stride) return 0;
    // The keys that fit, each past the one before it (the first is past the leaf's last).
    int n = std::min(count, leaf->Capacity() - leaf->EntryCount);
    for (int k = 1; k < n && !ascending; ++k)
        if (c.CompareKeys(keys + static_cast<size_t>(k - 1) * stride, keys + static_cast<size_t>(k) * stride,
                          leaf->KeySize) >= 0) {
            n = k;
            break;
        }
    if (n <= 0) return 0;
    leaf->AppendLeafEntries(keys, stride, firstValue, n);
    // The path as InsertTreeKey leaves it after the last of them.
    CountOnHeldWay(n);
    return n;
}

void TTreeAppend::CountOnHeldWay(int32_t added) {
    TIndexCursor& c = Cursor;
    // The levels below the leaf's are clear already, as the way down that Hold took left them.
    c.Level = 1;
    for (int level = 0; level + 1 < Levels; ++level) {
        TPage* p = Held[static_cast<size_t>(level)];
        const int pos = p->EntryCount;
        c.SetPathPage(p->PageNo);
        c.SetPathPos(pos);
        p->SetSubtreeCount(pos, static_cast<int32_t>(static_cast<uint32_t>(p->GetSubtreeCount(pos)) +
                                                     static_cast<uint32_t>(added)));
        c.PushLevel();
    }
    const TPage* leaf = Held[static_cast<size_t>(Levels) - 1];
    c.SetPathPage(leaf->PageNo);
    c.SetPathPos(leaf->EntryCount);
}

bool TTreeAppend::InsertAtEnd(const uint8_t* key, int32_t value) {
    TPage* leaf = Held[static_cast<size_t>(Levels) - 1];
    if (!HeldWayTakes(key)) return false;
    // The path as InsertTreeKey leaves it, the leaf at the new key's place.
    CountOnHeldWay(1);
    leaf->InsertKey(Cursor, key, 1, value);
    return true;
}

bool InsertNewTreeKey(TIndexCursor& c, const uint8_t* key, int32_t value) {
    TIndexFile& f = *c.IndexFile;
    uint8_t index = c.CurrentIndex;
    int32_t pageNo = f.GetRootPage(index);
    if (pageNo == 0) {
        InsertTreeKey(c, key, value);
        return true;
    }
    // The pages of the way down stay held: the counts are raised only once the leaf shows no
    // equal key, without fetching the pages again.
    THeldPath held{f};
    // The leaf took the entry in its stored form: the path above it is counted as for any other.
    bool insertedCompact = false;
    for (;;) {
        if (held.Count >= held.Levels.size())
            RaiseEngineError(DBE_INDEXCORRUPT, {}, {}, f.GetDatabaseName(), f.GetTableName());
        TPage* p = f.FetchPageForInsert(index, pageNo);
        held.Levels[held.Count++] = {p, 0};
        if (p->IsCompact()) {
            // A compressed leaf as stored: the new entry goes in without decoding it, unless
            // the insert needs the decoded page.
            int at = 0;
            const TPage::TCompactInsert done = p->InsertCompact(c, key, value, at);
            if (done == TPage::TCompactInsert::Equal) return false;
            if (done == TPage::TCompactInsert::Inserted) {
                f.RecountPage(p);
                held.Levels[held.Count - 1].second = at;
                insertedCompact = true;
                break;
            }
            f.ExpandPage(p);
        }
        bool equal = false;
        int pos = p->FindInsertPos(c, key, equal);
        if (p->IsLeaf()) {
            if (equal) return false;
            held.Levels[held.Count - 1].second = pos;
            break;
        }
        int child = std::max(1, pos);
        held.Levels[held.Count - 1].second = child;
        pageNo = p->GetValue(child);
    }
    c.ClearPath();
    for (size_t level = 0; level < held.Count; ++level) {
        auto [p, pos] = held.Levels[level];
        if (level > 0) c.PushLevel();
        c.SetPathPage(p->PageNo);
        c.SetPathPos(pos);
        if (level + 1 < held.Count)
            p->SetSubtreeCount(pos, static_cast<int32_t>(static_cast<uint32_t>(p->GetSubtreeCount(pos)) + 1));
        else if (!insertedCompact)
            p->InsertKey(c, key, 1, value);
    }
    return true;
}

bool DeleteTreeKey(TIndexCursor& c, const uint8_t* key) {
    TIndexFile& f = *c.IndexFile;
    uint8_t index = c.CurrentIndex;
    // Found first without changing anything, so that a missing key leaves the counts alone; the
    // pages of the way down stay held for the change, without fetching them again.
    THeldPath held{f};
    int32_t pageNo = f.GetRootPage(index);
    for (;;) {
        if (pageNo == 0) return false;
        if (held.Count >= held.Levels.size())
            RaiseEngineError(DBE_INDEXCORRUPT, {}, {}, f.GetDatabaseName(), f.GetTableName());
        TPage* p = f.FetchPage(index, pageNo);
        held.Levels[held.Count++] = {p, 0};
        int pos = 0;
        const bool found = p->FindExact(c, key, pos);
        held.Levels[held.Count - 1].second = pos;
        if (p->IsLeaf()) {
            if (!found) return false;
            break;
        }
        pageNo = p->GetValue(pos);
    }
    c.ClearPath();
    for (size_t level = 0; level < held.Count; ++level) {
        auto [p, pos] = held.Levels[level];
        if (level > 0) c.PushLevel();
        c.SetPathPage(p->PageNo);
        c.SetPathPos(pos);
        if (level + 1 < held.Count)
            p->SetSubtreeCount(pos, static_cast<int32_t>(static_cast<uint32_t>(p->GetSubtreeCount(pos)) - 1));
        else
            p->DeleteKey(c);
    }
    return true;
}

bool ReplaceTreeKeyInLeaf(TIndexCursor& c, const uint8_t* oldKey, const uint8_t* newKey, int32_t value) {
    TIndexFile& f = *c.IndexFile;
    // A compressed leaf as stored finds the old key and takes the new one without being decoded,
    // unless the replace needs the decoded page.
    TPage* leaf = nullptr;
    TTreePath path = DescendToLeaf(c, oldKey, true, leaf);
    if (leaf == nullptr) return false;
    int pos = 0;
    bool replaced = false;
    try {
        bool done = false;
        if (leaf->IsCompact()) {
            const TPage::TCompactReplace result = leaf->ReplaceCompact(c, oldKey, newKey, value, pos);
            done = result != TPage::TCompactReplace::Decode;
            replaced = result == TPage::TCompactReplace::Replaced;
            if (replaced) f.RecountPage(leaf);
            if (!done) f.ExpandPage(leaf);
        }
        if (!done && leaf->FindExact(c, oldKey, pos)) replaced = leaf->ReplaceLeafKey(c, pos, newKey, value);
    } catch (...) {
        f.ReleasePage(leaf);
        throw;
    }
    f.ReleasePage(leaf);
    if (!replaced) return false;
    path.back().second = pos;
    c.ClearPath();
    for (size_t level = 0; level < path.size(); ++level) {
        if (level > 0) c.PushLevel();
        c.SetPathPage(path[level].first);
        c.SetPathPos(path[level].second);
    }
    return true;
}

bool FindTreeKey(TIndexCursor& c, const uint8_t* key, int32_t* value) {
    int32_t found = 0;
    if (FindPath(c, key, &found).empty()) return false;
    if (value != nullptr) *value = found;
    return true;
}

}  // namespace dbengine
