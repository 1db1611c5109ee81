#pragma once
// The cursor's walk over the leaves of its current index, shared by navigation and the filters'
// key ranges.

#include <cstdint>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/index/IndexFile.h"
#include "dbengine/index/Page.h"

namespace dbengine {

// A leaf of the current index held in the page cache (pinned) while a walk reads it. A walk
// holds one leaf at a time and lets it go before it fetches another page: a fetch may find the
// table changed and drop every cached page.
class TDataCursor::TLeafWalk {
public:
    explicit TLeafWalk(TDataCursor& cursor) : C(cursor) {}
    ~TLeafWalk() { Release(); }
    TLeafWalk(const TLeafWalk&) = delete;
    TLeafWalk& operator=(const TLeafWalk&) = delete;

    void Take(TPage* page) {
        Release();
        Page = page;
    }
    void Release() {
        if (Page != nullptr) C.GetIndexFile()->ReleasePage(Page);
        Page = nullptr;
    }
    const uint8_t* Key() const { return Page->EntryKey(Entry); }
    int32_t Value() const { return Page->GetValue(Entry); }

    TPage* Page = nullptr;
    int32_t Entry = 0;  // 1-based on Page
    int32_t Seq = 0;    // over the whole index

private:
    TDataCursor& C;
};

}  // namespace dbengine
