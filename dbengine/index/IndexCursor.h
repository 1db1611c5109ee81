#pragma once
// What the index file and its B-tree pages need of a cursor: the current index, the table's
// language, the path of the last descent (level 1 is the root; each level holds a page number
// and an entry number), key comparison in the current index's order, and the check for changes
// by other processes made before a page is read from disk.

#include <array>
#include <cstddef>
#include <cstdint>

#include "dbengine/index/IndexFormat.h"

namespace dbengine {

class TIndexFile;

class TIndexCursor {
public:
    explicit TIndexCursor(TIndexFile* file) : IndexFile(file) {}
    virtual ~TIndexCursor() = default;

    static constexpr int MaxTreeLevels = 64;

    void SetPathPage(int32_t page) { PathPage[Level] = page; }
    int32_t GetPathPos() const { return PathPos[Level]; }
    void SetPathPos(int32_t pos) { PathPos[Level] = pos; }
    // The parent of the current level: its page number, 0 at the root.
    int32_t GetParentPage() const { return Level > 1 ? PathPage[Level - 1] : 0; }
    void ClearPath();
    // One level down; deeper than 64 levels raises 8965.
    void PushLevel();
    void PopLevel() {
        if (Level > 1) --Level;
    }

    // Restores the cursor's level on every path.
    class TLevelScope {
    public:
        explicit TLevelScope(TIndexCursor& cursor) : Cursor(cursor), Saved(cursor.Level) {}
        ~TLevelScope() { Cursor.Level = Saved; }
        TLevelScope(const TLevelScope&) = delete;
        TLevelScope& operator=(const TLevelScope&) = delete;

    private:
        TIndexCursor& Cursor;
        uint8_t Saved;
    };

    // -1, 0, 1: key1 before, equal to or after key2 in the current index's order over `length`
    // bytes (a shorter length compares a key prefix).
    int CompareKeys(const uint8_t* key1, const uint8_t* key2, size_t length) const;
    // True when CompareKeys over `length` bytes is the order of the bytes taken as unsigned
    // (reversed when descending is set): no language and no text of the word index in it.
    bool KeysOrderAsBytes(size_t length, bool& descending) const;

    // True when another process changed the table; asked before a page is read from disk.
    virtual bool TableChangedByOthers() { return false; }

    // What the layers above read and set. Setting the index number only points the page and tree
    // code at another index: whatever a cursor keeps about its index is its own to load.
    TIndexFile* GetIndexFile() const { return IndexFile; }
    void SetIndexFile(TIndexFile* file) { IndexFile = file; }
    uint8_t GetCurrentIndex() const { return CurrentIndex; }
    void SetCurrentIndex(uint8_t index) { CurrentIndex = index; }
    // The table's language and sort order, which text keys compare in.
    uint16_t GetKeyLanguageId() const { return LanguageId; }
    uint16_t GetKeySortId() const { return SortId; }
    void SetKeyLanguage(uint16_t languageId, uint16_t sortId) {
        LanguageId = languageId;
        SortId = sortId;
    }

private:
    // The index file, its pages and the tree routines work on the descent path directly.
    friend class TIndexFile;
    friend class TPage;
    friend void InsertTreeKey(TIndexCursor& cursor, const uint8_t* key, int32_t value);
    friend class TTreeAppend;
    friend bool InsertNewTreeKey(TIndexCursor& cursor, const uint8_t* key, int32_t value);
    friend bool DeleteTreeKey(TIndexCursor& cursor, const uint8_t* key);
    friend bool ReplaceTreeKeyInLeaf(TIndexCursor& cursor, const uint8_t* oldKey, const uint8_t* newKey,
                                     int32_t value);
    friend bool FindTreeKey(TIndexCursor& cursor, const uint8_t* key, int32_t* value);

    TIndexFile* IndexFile;
    uint8_t CurrentIndex = 0;
    uint16_t LanguageId = 0;
    uint16_t SortId = 0;
    uint8_t Level = 1;
    std::array<int32_t, MaxTreeLevels + 1> PathPage{};
    std::array<int32_t, MaxTreeLevels + 1> PathPos{};
};

}  // namespace dbengine
