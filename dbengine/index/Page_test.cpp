#include "dbengine/index/Page.h"

#include "dbengine/testsupport/EngineRun.h"
#include "dbengine/util/RecordsBitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "dbengine/index/IndexCursor.h"
#include "dbengine/index/IndexFile.h"
#include "dbengine/index/IndexKeys.h"
#include "dbengine/index/PageMemory.h"
#include "dbengine/index/testsupport/IndexTestSupport.h"
#include "dbengine/util/LargePageMemory.h"
#include "platform/Memory.h"

namespace dbengine {
namespace {

using testsupport::CodeOf;
using testsupport::TFakeIndexTable;
using testsupport::TreeDelete;
using testsupport::TreeInsert;
using testsupport::TTestCursor;

// The compressed leaves' kinds: each compression, for a unique index and for one with equal keys.
struct TLeafKind {
    const char* what;
    uint8_t compression;
    bool unique;
};
constexpr TLeafKind kCompressedLeafKinds[] = {
    {"dupbyte unique", icDupByte, true},     {"dupbyte", icDupByte, false}, {"trailbyte unique", icTrailByte, true},
    {"trailbyte", icTrailByte, false},       {"full unique", icFull, true}, {"full", icFull, false}};

// Makes index 0 of the file one of the given key size and settings over field 1.
void DescribeIndex(TIndexFile& file, uint16_t keySize, bool unique, uint8_t compression) {
    TIndexDescriptor& d = file.Header.Descriptors[0];
    d = TIndexDescriptor{};
    d.KeySize = keySize;
    d.Unique = unique;
    d.Compression = compression;
    d.FieldCount = 1;
    d.FieldNumbers[0] = 1;
}

class BTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeEngine();
        file = std::make_unique<TIndexFile>(&table);
        file->FileName = "TREE.IDX";
        file->InMemory = true;
        file->CreateIndexFile();
        cursor = std::make_unique<TTestCursor>(file.get());
    }
    void TearDown() override {
        cursor.reset();
        file.reset();
        FinalizeEngine();
    }
    // Index 0 with the given key size and settings; keys compare as bytes (language 0).
    void UseIndex(uint16_t keySize, bool unique, uint8_t compression = 0) {
        DescribeIndex(*file, keySize, unique, compression);
        cursor->SetCurrentIndex(0);
    }
    std::vector<uint8_t> IntKey(int32_t v) {
        std::vector<uint8_t> key(file->GetIndexDesc(0).KeySize, 0);
        key[0] = 1;
        EncodeKeyInteger(v, key.data() + 1);
        return key;
    }
    TPage* Fetch(int32_t n) { return file->FetchPage(0, n); }
    // A leaf holding the keys in order, with record numbers from 100 on, between pages prev and
    // next.
    std::unique_ptr<TPage> Leaf(uint16_t keySize, bool unique, uint8_t compression,
                                const std::vector<std::vector<uint8_t>>& keys, int32_t prev = 7,
                                int32_t next = 9) {
        auto page = std::make_unique<TPage>(file.get());
        page->SetIndexSettings(0, keySize, false, unique, false, compression);
        page->PageType = ptLeaf;
        page->PrevPage = prev;
        page->NextPage = next;
        for (size_t i = 0; i < keys.size(); ++i)
            page->SetValue(page->InsertEntry(static_cast<int>(i), keys[i].data()),
                           static_cast<int32_t>(100 + i));
        page->ComputeCompression();
        return page;
    }
    // The bytes the page writes.
    static std::vector<uint8_t> Stored(TPage& page) {
        std::vector<uint8_t> bytes(IndexPageSize);
        page.SaveToBuffer(bytes.data());
        return bytes;
    }

    TFakeIndexTable table;
    std::unique_ptr<TIndexFile> file;
    std::unique_ptr<TTestCursor> cursor;
};

TEST_F(BTreeTest, Capacities) {
    TPage page(file.get());
    page.SetIndexSettings(0, 5, false, true, false, 0);
    page.PageType = ptLeaf;
    EXPECT_EQ(page.Capacity(), 453);
    page.PageType = ptInner;
    EXPECT_EQ(page.Capacity(), 314);
    page.SetIndexSettings(SysTextIndex, 68, false, false, false, 3);
    EXPECT_EQ(page.Capacity(), 56);  // "Sys Text" inner pages carry no counts
    page.SetIndexSettings(1, 68, false, false, true, 0);
    EXPECT_EQ(page.Capacity(), 56);
    page.PageType = ptLeaf;
    page.SetIndexSettings(1, 68, false, false, false, 3);
    EXPECT_EQ(page.Capacity(), 0);  // compressed leaves are bounded by bytes
}

// An integer primary index: 453 keys fill a leaf. The keys 10, 20, ... 4540 go in, in the
// given order of their numbers 1 to 454 (key = number x 10, record number = number); the 454th
// splits the root leaf and makes an inner root over the two leaves.
TEST_F(BTreeTest, RootLeafSplitsIntoTwoLeavesUnderANewRoot) {
    auto numbers = [](int from, int to) {
        std::vector<int> v;
        for (int i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1) v.push_back(i);
        return v;
    };
    auto concat = [](std::vector<std::vector<int>> parts) {
        std::vector<int> v;
        for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
        return v;
    };
    std::vector<int> spread;  // 211 is prime to 454: every number once, never two ascending at the end
    for (int i = 0; i < 454; ++i) spread.push_back(i * 211 % 454 + 1);
    struct TCase {
        const char* Name;
        std::vector<int> Order;
        int LeftCount;
    };
    const TCase cases[] = {
        // Keys that do not ascend: the leaf splits in halves, 227 + 227.
        {"spread", spread, 227},
        {"descending", numbers(454, 1), 227},
        {"the last key first", concat({{454}, numbers(1, 453)}), 227},
        {"ascending, the 454th before the last", concat({numbers(1, 452), {454, 453}}), 227},
        // Past the end, but the insert before it was not: halves too.
        {"past the end after a key before the end", concat({numbers(1, 451), {453, 452, 454}}), 227},
        // Ascending: the 454th key is added past the end after a key added there too, and splits
        // off alone, leaving the first leaf full.
        {"ascending", numbers(1, 454), 453},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        UseIndex(5, true);
        ASSERT_EQ(c.Order.size(), 454u);
        for (size_t i = 0; i + 1 < c.Order.size(); ++i)
            TreeInsert(*cursor, IntKey(c.Order[i] * 10).data(), c.Order[i]);
        TPage* root = Fetch(file->GetRootPage(0));
        EXPECT_EQ(root->PageType, ptLeafRoot);
        EXPECT_EQ(root->EntryCount, 453);
        file->ReleasePage(root);

        TreeInsert(*cursor, IntKey(c.Order.back() * 10).data(), c.Order.back());
        const int rightCount = 454 - c.LeftCount;
        root = Fetch(file->GetRootPage(0));
        ASSERT_EQ(root->PageType, ptInnerRoot);
        ASSERT_EQ(root->EntryCount, 2);
        EXPECT_EQ(root->GetSubtreeCount(1), c.LeftCount);
        EXPECT_EQ(root->GetSubtreeCount(2), rightCount);
        EXPECT_EQ(root->TotalCount(), 454);
        EXPECT_EQ(root->CountBefore(2), c.LeftCount);
        TPage* left = Fetch(root->GetValue(1));
        TPage* right = Fetch(root->GetValue(2));
        EXPECT_EQ(left->PageType, ptLeaf);
        EXPECT_EQ(right->PageType, ptLeaf);
        EXPECT_EQ(left->EntryCount, c.LeftCount);
        EXPECT_EQ(right->EntryCount, rightCount);
        EXPECT_EQ(left->PrevPage, 0);
        EXPECT_EQ(left->NextPage, right->PageNo);
        EXPECT_EQ(right->PrevPage, left->PageNo);
        EXPECT_EQ(right->NextPage, 0);
        EXPECT_EQ(std::memcmp(root->EntryKey(1), left->EntryKey(1), 5), 0);
        EXPECT_EQ(std::memcmp(root->EntryKey(2), right->EntryKey(1), 5), 0);
        // Every key once, in order, with its record number.
        int number = 0;
        for (TPage* leaf : {left, right}) {
            for (int i = 1; i <= leaf->EntryCount; ++i) {
                ++number;
                EXPECT_EQ(std::memcmp(leaf->EntryKey(i), IntKey(number * 10).data(), 5), 0) << number;
                EXPECT_EQ(leaf->GetValue(i), number);
            }
        }
        EXPECT_EQ(number, 454);
        file->ReleasePage(left);
        file->ReleasePage(right);
        file->ReleasePage(root);
        TearDown();
    }
}

// The entry counts of the leaves, left to right.
std::vector<int> LeafCounts(TIndexFile& file) {
    std::vector<int> counts;
    int32_t pageNo = file.GetRootPage(0);
    for (;;) {
        TPage* page = file.FetchPage(0, pageNo);
        const bool leaf = page->IsLeaf();
        const int32_t next = leaf ? page->NextPage : page->GetValue(1);
        if (leaf) counts.push_back(page->EntryCount);
        file.ReleasePage(page);
        if (leaf && next == 0) return counts;
        pageNo = next;
    }
}

// Keys added one after another past the end of the last leaf split off alone, leaving the leaf
// before them full; anywhere else a full leaf splits in halves. 453 keys fill a leaf.
TEST_F(BTreeTest, KeysAddedPastTheEndFillEveryLeafButTheLast) {
    struct TCase {
        const char* Name;
        int Count;
        int (*Key)(int i, int count);
        std::vector<int> Leaves;
    };
    const TCase cases[] = {
        {"ascending", 1000, [](int i, int) { return i; }, {453, 453, 94}},
        // New last keys, each followed by one just before it: a key that only lands at the end
        // among others splits the leaf in halves.
        {"pairs swapped", 1000, [](int i, int) { return i ^ 1; }, {227, 227, 227, 319}},
        // Keys added before the start: each first leaf splits in halves.
        {"descending", 1000, [](int i, int count) { return count - i; }, {319, 227, 227, 227}},
        // Ascending, then keys between the first ones: the first leaf splits in halves.
        {"ascending, then inside the first leaf",
         1000,
         [](int i, int) { return i < 906 ? 2 * i + 2 : 2 * (i - 906) + 3; },
         {320, 227, 453}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        UseIndex(5, false);
        for (int i = 0; i < c.Count; ++i) TreeInsert(*cursor, IntKey(c.Key(i, c.Count)).data(), i + 1);
        EXPECT_EQ(LeafCounts(*file), c.Leaves);
        TearDown();
    }
}

// Keys that go past every key of the index, inserted through TTreeAppend (which holds the way
// down to the last leaf from key to key), leave the very pages that InsertTreeKey one key at a
// time leaves: the same entries, counts, links and splits. A key that goes elsewhere (inside the
// tree) or an index that is not empty at the start take the ordinary way in between.
TEST_F(BTreeTest, AppendingPastTheEndLeavesThePagesOfSingleInserts) {
    // Keys of 100 bytes: some 39 to a leaf, so that 3000 keys make three levels.
    constexpr uint16_t KeyBytes = 100;
    struct TCase {
        const char* Name;
        uint8_t Compression;
        std::vector<int> Before;    // key numbers inserted one by one first
        std::vector<int> Appended;  // then these, in order, through one TTreeAppend
    };
    // Even key numbers from 2 * first on: an odd one lands between two of them.
    auto evens = [](int first, int count) {
        std::vector<int> v(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) v[static_cast<size_t>(i)] = 2 * (first + i);
        return v;
    };
    std::vector<int> withInside = evens(1, 1500);
    withInside.push_back(1401);
    for (int n : evens(1501, 1500)) withInside.push_back(n);
    const TCase cases[] = {
        {"an empty index", 0, {}, evens(1, 3000)},
        {"an empty index, compressed leaves", icFull, {}, evens(1, 3000)},
        {"after keys inserted one by one", 0, evens(1, 1000), evens(1001, 2000)},
        {"a key inside the tree on the way", 0, {}, withInside},
        {"a key inside the tree on the way, compressed leaves", icFull, {}, withInside},
    };
    auto key = [](int n) {
        std::vector<uint8_t> k(KeyBytes, 0);
        k[0] = 1;
        EncodeKeyInteger(n, k.data() + 1);
        std::memset(k.data() + 5, 'K', 40);
        return k;
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        UseIndex(KeyBytes, false, c.Compression);
        TIndexFile single(&table);
        single.FileName = "SINGLE.IDX";
        single.InMemory = true;
        single.CreateIndexFile();
        DescribeIndex(single, KeyBytes, false, c.Compression);
        TTestCursor singleCursor(&single);
        singleCursor.SetCurrentIndex(0);
        int32_t record = 0;
        for (int n : c.Before) {
            ++record;
            TreeInsert(singleCursor, key(n).data(), record);
            TreeInsert(*cursor, key(n).data(), record);
        }
        {
            TTreeAppend append(*cursor);
            for (int n : c.Appended) {
                ++record;
                TreeInsert(singleCursor, key(n).data(), record);
                append.Insert(key(n).data(), record);
            }
        }
        ASSERT_EQ(file->GetRootPage(0), single.GetRootPage(0));
        ASSERT_EQ(file->GetNextPageNo(0), single.GetNextPageNo(0));
        int levels = 0;
        for (int32_t n = file->GetRootPage(0); n != 0;) {
            TPage* page = Fetch(n);
            n = page->IsInner() ? page->GetValue(1) : 0;
            file->ReleasePage(page);
            ++levels;
        }
        EXPECT_EQ(levels, 3);
        for (int32_t n = 1; n < file->GetNextPageNo(0); ++n) {
            TPage* mine = Fetch(n);
            TPage* theirs = single.FetchPage(0, n);
            EXPECT_EQ(Stored(*mine), Stored(*theirs)) << "page " << n;
            file->ReleasePage(mine);
            single.ReleasePage(theirs);
        }
        single.DropPages(false);
        single.CloseFile();
        EngineFileList()->DeleteFile("SINGLE.IDX", true);
        TearDown();
    }
}

// Keys of several runs ascending side by side, each in its own part of the key range (a first
// field that recurs batch after batch, each batch's key going after that field's keys from the
// batches before): compressed leaves a run splits keep the entries before its new key and fill
// up behind it, while keys that do not ascend still split them in halves. Whatever the order,
// every key is there once, in order.
TEST_F(BTreeTest, CompressedLeavesFillBehindRunsAscendingSideBySide) {
    constexpr int Runs = 24, Batches = 120;
    constexpr uint16_t KeyBytes = 120;
    // Run r's key of batch b: the run, the batch, then a filler of the run's letter (about 70
    // stored bytes an entry, some 55 to a leaf).
    auto key = [](int run, int batch) {
        std::vector<uint8_t> k(KeyBytes, 0);
        k[0] = 1;
        k[1] = static_cast<uint8_t>(run);
        k[2] = static_cast<uint8_t>(batch >> 8);
        k[3] = static_cast<uint8_t>(batch);
        std::memset(k.data() + 4, 'A' + run, 60);
        return k;
    };
    struct TCase {
        const char* Name;
        bool Ascending;    // batch after batch, or from the last batch back
        bool RefuseEqual;  // the insert of a unique table, which takes compact leaves as stored
        bool SmallCache;   // an exclusive table whose leaves leave the cache compact
        double LeastFill;  // of the stored bytes of every leaf but each run's last
        double MostFill;
    };
    const TCase cases[] = {
        {"ascending side by side", true, false, false, 0.8, 1.0},
        {"ascending side by side, equal keys refused", true, true, false, 0.8, 1.0},
        {"ascending side by side, through a small cache", true, true, true, 0.8, 1.0},
        {"descending side by side", false, false, false, 0.0, 0.75},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        UseIndex(KeyBytes, true, icFull);
        table.Exclusive = c.SmallCache;
        GetEngineSession()->DataBufferSize = c.SmallCache ? 16384 : 8192 * 512;
        file->TrimCache();
        int32_t record = 0;
        for (int b = 0; b < Batches; ++b)
            for (int r = 0; r < Runs; ++r) {
                const std::vector<uint8_t> k = key(r, c.Ascending ? b : Batches - 1 - b);
                if (c.RefuseEqual)
                    ASSERT_TRUE(InsertNewTreeKey(*cursor, k.data(), ++record));
                else
                    TreeInsert(*cursor, k.data(), ++record);
            }
        // The leaves left to right: every key once, in order, and how full they are.
        int32_t pageNo = file->GetRootPage(0);
        for (;;) {
            TPage* page = Fetch(pageNo);
            const bool leaf = page->IsLeaf();
            pageNo = leaf ? pageNo : page->GetValue(1);
            file->ReleasePage(page);
            if (leaf) break;
        }
        int run = 0, batch = 0, leaves = 0, runEnds = 0;
        int64_t usedBytes = 0;
        while (pageNo != 0) {
            TPage* page = Fetch(pageNo);
            ++leaves;
            bool endsRun = false;
            for (int i = 1; i <= page->EntryCount; ++i) {
                ASSERT_EQ(std::memcmp(page->EntryKey(i), key(run, batch).data(), KeyBytes), 0)
                    << "run " << run << " batch " << batch;
                if (++batch == Batches) {
                    batch = 0;
                    ++run;
                    endsRun = true;
                }
            }
            // A leaf holding a run's last key is where that run stopped filling.
            if (endsRun)
                ++runEnds;
            else
                usedBytes += page->UsedBytes;
            pageNo = page->NextPage;
            file->ReleasePage(page);
        }
        EXPECT_EQ(run, Runs);
        ASSERT_GT(leaves, runEnds);
        const double fill = static_cast<double>(usedBytes) / ((leaves - runEnds) * double(PageDataSize));
        EXPECT_GE(fill, c.LeastFill);
        EXPECT_LE(fill, c.MostFill);
        TearDown();
    }
}

// Two leaves of 227 under a root (the key that splits the leaf comes first, not last, so that
// the leaf splits in halves); the left leaf loses keys.
class MergeTest : public BTreeTest {
protected:
    void SetUp() override {
        BTreeTest::SetUp();
        UseIndex(5, true);
        for (int i = 2; i <= 454; ++i) TreeInsert(*cursor, IntKey(i * 10).data(), i);
        TreeInsert(*cursor, IntKey(10).data(), 1);
    }
};

TEST_F(MergeTest, BelowHalfWithASmallNeighbourMergesAndTheRootCollapses) {
    ASSERT_TRUE(TreeDelete(*cursor, IntKey(10).data()));  // 226: still half full
    TPage* root = Fetch(file->GetRootPage(0));
    EXPECT_EQ(root->PageType, ptInnerRoot);
    EXPECT_EQ(std::memcmp(root->EntryKey(1), IntKey(20).data(), 5), 0);  // first key follows
    file->ReleasePage(root);
    int32_t oldRoot = file->GetRootPage(0);

    ASSERT_TRUE(TreeDelete(*cursor, IntKey(20).data()));  // 225 + 227 = 452 < 453: merge
    root = Fetch(file->GetRootPage(0));
    EXPECT_NE(root->PageNo, oldRoot);
    EXPECT_EQ(root->PageType, ptLeafRoot);
    EXPECT_EQ(root->EntryCount, 452);
    EXPECT_EQ(root->PrevPage, 0);
    EXPECT_EQ(root->NextPage, 0);
    file->ReleasePage(root);
    // The emptied leaf and the old root went onto the free chain.
    EXPECT_NE(file->GetFreePage(0), 0);
}

TEST_F(MergeTest, BelowHalfWithAFullerNeighbourBorrows) {
    TreeInsert(*cursor, IntKey(4545).data(), 455);  // right leaf: 228
    TreeDelete(*cursor, IntKey(10).data());
    TreeDelete(*cursor, IntKey(20).data());  // 225 + 228 = 453: not below capacity
    TPage* root = Fetch(file->GetRootPage(0));
    ASSERT_EQ(root->PageType, ptInnerRoot);
    EXPECT_EQ(root->GetSubtreeCount(1), 226);
    EXPECT_EQ(root->GetSubtreeCount(2), 227);
    TPage* right = Fetch(root->GetValue(2));
    EXPECT_EQ(std::memcmp(root->EntryKey(2), right->EntryKey(1), 5), 0);
    EXPECT_EQ(std::memcmp(right->EntryKey(1), IntKey(2290).data(), 5), 0);  // 2280 moved left
    file->ReleasePage(right);
    file->ReleasePage(root);
}

TEST_F(BTreeTest, DeletingTheLastKeyEmptiesTheIndex) {
    UseIndex(5, true);
    TreeInsert(*cursor, IntKey(1).data(), 1);
    EXPECT_NE(file->GetRootPage(0), 0);
    EXPECT_FALSE(TreeDelete(*cursor, IntKey(2).data()));
    EXPECT_TRUE(TreeDelete(*cursor, IntKey(1).data()));
    EXPECT_EQ(file->GetRootPage(0), 0);
    EXPECT_EQ(file->GetFreePage(0), 1);
    TPage* root = nullptr;
    bool changed = true;
    EXPECT_FALSE(file->GetRootPage(*cursor, root, changed));
    EXPECT_FALSE(changed);
}

// A leaf of keys 10, 20, 30, 40, 50 with record numbers 7, 8, 9, 3, 2.
class LeafSearchTest : public BTreeTest {
protected:
    void SetUp() override {
        BTreeTest::SetUp();
        UseIndex(5, true);
        leaf = std::make_unique<TPage>(file.get());
        leaf->SetIndexSettings(0, 5, false, true, false, 0);
        leaf->PageType = ptLeaf;
        const int32_t records[] = {7, 8, 9, 3, 2};
        for (int i = 0; i < 5; ++i)
            leaf->SetValue(leaf->InsertEntry(i, IntKey((i + 1) * 10).data()), records[i]);
    }
    std::unique_ptr<TPage> leaf;
};

TEST_F(LeafSearchTest, FindPositions) {
    struct Case {
        int32_t key;
        int insertPos, exactPos;
        bool exact;
        int nearestBefore, nearestAfter, firstGE, lastLE;
    } cases[] = {
        {5, 0, 1, false, 1, 1, 1, 1}, {10, 1, 1, true, 1, 1, 1, 1},  {25, 2, 2, false, 2, 3, 3, 2},
        {50, 5, 5, true, 5, 5, 5, 5}, {60, 5, 5, false, 5, 5, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::vector<uint8_t> key = IntKey(c.key);
        EXPECT_EQ(leaf->FindInsertPos(*cursor, key.data()), c.insertPos);
        int pos = 0;
        EXPECT_EQ(leaf->FindExact(*cursor, key.data(), pos), c.exact);
        EXPECT_EQ(pos, c.exactPos);
        int32_t count = 100;
        leaf->FindNearest(*cursor, key.data(), false, pos, count);
        EXPECT_EQ(pos, c.nearestBefore);
        EXPECT_EQ(count, 100 + pos - 1);
        count = 0;
        leaf->FindNearest(*cursor, key.data(), true, pos, count);
        EXPECT_EQ(pos, c.nearestAfter);
        count = 0;
        EXPECT_EQ(leaf->FindFirstGE(*cursor, key.data(), count), c.firstGE);
        EXPECT_EQ(count, c.firstGE - 1);
        count = 0;
        EXPECT_EQ(leaf->FindLastLE(*cursor, key.data(), count), c.lastLE);
    }
    int32_t count = 0;
    EXPECT_EQ(leaf->LastPos(count), 5);
    EXPECT_EQ(count, 4);
    // The entry a delete removes: the equal key's, else where the key would be.
    EXPECT_EQ(leaf->FindDeletePos(*cursor, IntKey(30).data()), 3);
    EXPECT_EQ(leaf->FindDeletePos(*cursor, IntKey(35).data()), 3);
    EXPECT_EQ(leaf->FindDeletePos(*cursor, IntKey(99).data()), 5);
}

// A search past the last entry makes the next one look at that entry first: keys in order are
// found with one comparison, and any other key (equal to the last, before it, before the first)
// where a search from nothing finds it.
TEST_F(LeafSearchTest, SearchesAfterOnePastTheEndFindWhatAFreshSearchFinds) {
    const struct {
        int32_t key;
        int pos;
        bool equal;
    } cases[] = {{60, 5, false}, {70, 5, false}, {50, 5, true}, {60, 5, false},
                 {45, 4, false}, {60, 5, false}, {5, 0, false}, {60, 5, false},
                 {10, 1, true},  {60, 5, false}, {30, 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        bool equal = !c.equal;
        EXPECT_EQ(leaf->FindInsertPos(*cursor, IntKey(c.key).data(), equal), c.pos);
        EXPECT_EQ(equal, c.equal);
    }
    // Entries added at the end after such a search are found in turn.
    bool equal = false;
    EXPECT_EQ(leaf->FindInsertPos(*cursor, IntKey(60).data(), equal), 5);
    leaf->SetValue(leaf->InsertEntry(5, IntKey(60).data()), 11);
    EXPECT_EQ(leaf->FindInsertPos(*cursor, IntKey(60).data(), equal), 6);
    EXPECT_TRUE(equal);
    EXPECT_EQ(leaf->FindInsertPos(*cursor, IntKey(55).data(), equal), 5);
    EXPECT_FALSE(equal);
}

TEST_F(LeafSearchTest, SettingTheEntryCountKeepsOrDropsEntries) {
    leaf->Dirty = false;
    leaf->SetEntryCount(3);
    EXPECT_EQ(leaf->EntryCount, 3);
    EXPECT_TRUE(leaf->Dirty);
    EXPECT_EQ(leaf->GetValue(3), 9);
    leaf->SetEntryCount(4);  // a new entry comes zeroed
    EXPECT_EQ(leaf->GetValue(4), 0);
    EXPECT_EQ(std::vector<uint8_t>(leaf->EntryKey(4), leaf->EntryKey(4) + 5), std::vector<uint8_t>(5, 0));
    leaf->SetEntryCount(0);
    EXPECT_EQ(leaf->TotalCount(), 0);
    EXPECT_EQ(CodeOf([&] { leaf->GetValue(1); }), 0);  // an empty page answers 0
}

TEST_F(LeafSearchTest, ScansRunsAndBitmaps) {
    int pos = 0;
    int32_t count = 0;
    EXPECT_TRUE(leaf->ScanForKey(*cursor, IntKey(30).data(), IntKey(50).data(), false, pos, count));
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(count, 2);
    count = 0;
    EXPECT_FALSE(leaf->ScanForKey(*cursor, IntKey(35).data(), IntKey(50).data(), true, pos, count));
    EXPECT_EQ(pos, 4);  // exact on a leaf: no step back
    count = 0;
    EXPECT_FALSE(leaf->ScanForKey(*cursor, IntKey(35).data(), IntKey(50).data(), false, pos, count));
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(count, 2);

    // Record numbers 7, 8, 9 run upward; 3, 2 downward.
    EXPECT_EQ(leaf->CountConsecutive(10, true, 1), 3);
    EXPECT_EQ(leaf->CountConsecutive(2, true, 1), 2);
    EXPECT_EQ(leaf->CountConsecutive(10, false, 3), 3);
    EXPECT_EQ(leaf->CountConsecutive(10, true, 4), 1);
    EXPECT_EQ(leaf->CountConsecutive(10, true, 5), 1);

    TRecordsBitmap bitmap;
    bitmap.SetSize(10);
    bitmap.SetBit(3);
    pos = 1;
    count = 0;
    EXPECT_TRUE(leaf->SkipUnmarkedForward(bitmap, pos, count));
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(count, 3);
    pos = 5;
    EXPECT_TRUE(leaf->SkipUnmarkedBackward(bitmap, pos, count));
    EXPECT_EQ(pos, 4);
    pos = 1;
    EXPECT_FALSE(leaf->SkipUnmarkedForwardTo(*cursor, bitmap, IntKey(30).data(), pos, count));
    EXPECT_EQ(pos, 4);
    pos = 3;
    EXPECT_FALSE(leaf->SkipUnmarkedBackward(bitmap, pos, count));
    // Backwards down to a limit key: record 3 (key 40) is found from 50; from 30 the walk stops at
    // the limit 20 before reaching a marked entry.
    pos = 5;
    count = 10;
    EXPECT_TRUE(leaf->SkipUnmarkedBackwardTo(*cursor, bitmap, IntKey(20).data(), pos, count));
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(count, 9);
    pos = 3;
    count = 10;
    EXPECT_FALSE(leaf->SkipUnmarkedBackwardTo(*cursor, bitmap, IntKey(20).data(), pos, count));
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(count, 8);

    TRecordsBitmap marked;
    marked.SetSize(10);
    EXPECT_FALSE(leaf->MarkRangeInBitmap(*cursor, IntKey(35).data(), marked, 2));
    EXPECT_EQ(marked.Count(), 2u);
    EXPECT_TRUE(marked.Test(8) && marked.Test(9));
    EXPECT_TRUE(leaf->MarkRangeInBitmap(*cursor, IntKey(99).data(), marked, 4));
    EXPECT_EQ(marked.Count(), 4u);
}

TEST_F(BTreeTest, SplitOfTightlyCompressedLeavesNeedsNoFixedWorkArea) {
    // Keys that differ only in their record ID compress to 7 bytes: a leaf then holds far more
    // entries than three pages' worth of expanded entries would suggest.
    UseIndex(68, false, 3);
    GetEngineSession()->DataBufferSize = 8192 * 64;
    file->TrimCache();
    std::vector<uint8_t> key(68, 0);
    key[0] = 1;
    std::memcpy(key.data() + 3, "SAME", 4);
    for (int id = 1; id <= 1500; ++id) {
        EncodeKeyInteger(id, key.data() + 64);
        TreeInsert(*cursor, key.data(), id);
    }
    TPage* root = Fetch(file->GetRootPage(0));
    ASSERT_EQ(root->PageType, ptInnerRoot);
    TPage* first = Fetch(root->GetValue(1));
    EXPECT_GT(first->EntryCount * (68 + 10), 12249);
    EXPECT_LE(first->UsedBytes, 4083);
    EXPECT_EQ(root->TotalCount(), 1500);
    file->ReleasePage(first);
    file->ReleasePage(root);
}

// The page cache counts the memory a page object holds: after splits and merges each leaf
// holds less than twice the whole steps its entries need.
TEST_F(BTreeTest, LeavesHoldMemoryInProportionToTheirEntries) {
    UseIndex(68, false, 0);
    GetEngineSession()->DataBufferSize = 8192 * 64;
    file->TrimCache();
    std::mt19937 random(7);
    std::vector<int> order(3000);
    for (int i = 0; i < 3000; ++i) order[i] = i + 1;
    std::shuffle(order.begin(), order.end(), random);
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        int32_t pageNo = file->GetRootPage(0);
        for (TPage* p = Fetch(pageNo);; p = Fetch(pageNo)) {
            bool leaf = p->IsLeaf();
            pageNo = leaf ? p->NextPage : p->GetValue(1);
            if (leaf) {
                size_t steps = (static_cast<size_t>(p->EntryCount) * p->SlotSize() + 4095) / 4096 * 4096;
                EXPECT_LT(p->MemoryBytes() - sizeof(TPage), std::max<size_t>(2 * steps, 4097)) << p->PageNo;
            }
            file->ReleasePage(p);
            if (pageNo == 0) break;
        }
    };
    for (int v : order) TreeInsert(*cursor, IntKey(v).data(), v);
    check("after the inserts");
    for (int v : order)
        if (v % 8 != 0) TreeDelete(*cursor, IntKey(v).data());
    check("after the deletes");
}

// ---- Leaf compression ----

struct TCompressionCase {
    const char* what;
    uint8_t compression;
    bool unique;
    uint16_t keySize;
    std::vector<std::vector<uint8_t>> keys;
    std::vector<uint8_t> stored;  // the packed entries, record numbers 1, 2, ...
};

void PrintTo(const TCompressionCase& c, std::ostream* os) {
    *os << c.what;
}

class CompressionTest : public BTreeTest, public ::testing::WithParamInterface<TCompressionCase> {};

TEST_P(CompressionTest, PackedBytesAndRoundTrip) {
    const TCompressionCase& c = GetParam();
    UseIndex(c.keySize, c.unique, c.compression);
    TPage page(file.get());
    page.SetIndexSettings(0, c.keySize, false, c.unique, false, c.compression);
    page.PageType = ptLeaf;
    for (size_t i = 0; i < c.keys.size(); ++i) {
        int pos = page.InsertEntry(static_cast<int>(i), c.keys[i].data());
        page.SetValue(pos, static_cast<int32_t>(i + 1));
    }
    page.ComputeCompression();
    EXPECT_EQ(page.UsedBytes, c.stored.size());
    uint8_t buffer[4096];
    page.SaveToBuffer(buffer);
    EXPECT_EQ(std::vector<uint8_t>(buffer + 13, buffer + 13 + c.stored.size()), c.stored);
    EXPECT_EQ(buffer[13 + c.stored.size()], 0);

    TPage back(file.get());
    back.SetIndexSettings(0, c.keySize, false, c.unique, false, c.compression);
    back.LoadFromBuffer(buffer, false);
    ASSERT_EQ(back.EntryCount, c.keys.size());
    for (size_t i = 0; i < c.keys.size(); ++i) {
        EXPECT_EQ(std::vector<uint8_t>(back.EntryKey(static_cast<int>(i + 1)),
                                       back.EntryKey(static_cast<int>(i + 1)) + c.keySize),
                  c.keys[i]);
        EXPECT_EQ(back.GetValue(static_cast<int>(i + 1)), static_cast<int32_t>(i + 1));
    }
    EXPECT_EQ(back.UsedBytes, page.UsedBytes);
}

std::vector<uint8_t> Bytes(std::initializer_list<int> b) {
    return std::vector<uint8_t>(b.begin(), b.end());
}

INSTANTIATE_TEST_SUITE_P(
    Leaves, CompressionTest,
    ::testing::Values(TCompressionCase{"dupbyte",
                                       1,
                                       true,
                                       4,
                                       {Bytes({'A', 'B', 'C', 'D'}), Bytes({'A', 'B', 'C', 'E'})},
                                       Bytes({0, 'A', 'B', 'C', 'D', 1, 0, 0, 0, 3, 'E', 2, 0, 0, 0})},
                      TCompressionCase{"trailbyte unique",
                                       2,
                                       true,
                                       8,
                                       {Bytes({'A', 'B', 0, 0, 0, 0, 0, 0})},
                                       Bytes({6, 'A', 'B', 1, 0, 0, 0})},
                      // Non-unique: the zeros counted end before the 4-byte record-ID suffix.
                      TCompressionCase{"trailbyte non-unique",
                                       2,
                                       false,
                                       9,
                                       {Bytes({1, 0x80, 0, 0, 0, 0x80, 0, 0, 5})},
                                       Bytes({3, 1, 0x80, 0x80, 0, 0, 5, 1, 0, 0, 0})},
                      TCompressionCase{"full non-unique",
                                       3,
                                       false,
                                       12,
                                       {Bytes({1, 'C', 'A', 'T', 0, 0, 0, 0, 0x80, 0, 0, 1}),
                                        Bytes({1, 'C', 'A', 'T', 0, 0, 0, 0, 0x80, 0, 0, 9}),
                                        Bytes({1, 'C', 'O', 0, 0, 0, 0, 0, 0x80, 0, 0, 2})},
                                       Bytes({0,  4, 1,   'C',  'A', 'T', 0x80, 0, 0, 1, 1, 0, 0, 0,  // first
                                              11, 0, 9,   2,    0,   0,   0,  // K - P < 5
                                              2,  5, 'O', 0x80, 0,   0,   2,    3, 0, 0, 0})},
                      TCompressionCase{
                          "full unique",
                          3,
                          true,
                          6,
                          {Bytes({1, 'A', 'B', 0, 0, 0}), Bytes({1, 'A', 'B', 'C', 0, 0})},
                          Bytes({0, 3, 1, 'A', 'B', 1, 0, 0, 0, 3, 2, 'C', 2, 0, 0, 0})}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (ch == ' ' || ch == '-') ch = '_';
        return name;
    });

// A leaf written with shorter shared prefixes or fewer dropped zeros than it could have (which
// another writer may do) reads the same keys, and takes the largest counts once read: the bytes
// written back and the used bytes are those of the page as this engine packs it.
TEST_F(BTreeTest, LeavesStoredWithShorterCountsTakeTheLargestOnceRead) {
    struct Case {
        const char* what;
        uint8_t compression;
        bool unique;
        uint16_t keySize;
        uint16_t count;
        std::vector<uint8_t> stored;  // entries as another writer stored them
        std::vector<uint8_t> packed;  // as this engine packs the same keys
    } cases[] = {
        {"dupbyte: a prefix of 1 where 3 are shared", 1, true, 4, 2,
         Bytes({0, 'A', 'B', 'C', 'D', 1, 0, 0, 0, 1, 'B', 'C', 'E', 2, 0, 0, 0}),
         Bytes({0, 'A', 'B', 'C', 'D', 1, 0, 0, 0, 3, 'E', 2, 0, 0, 0})},
        {"trailbyte: 2 zeros dropped of 6", 2, true, 8, 1, Bytes({2, 'A', 'B', 0, 0, 0, 0, 1, 0, 0, 0}),
         Bytes({6, 'A', 'B', 1, 0, 0, 0})},
        {"full unique: shorter prefix and fewer zeros", 3, true, 6, 2,
         Bytes({0, 1, 1, 'A', 'B', 0, 0, 1, 0, 0, 0, 1, 2, 'A', 'B', 'C', 2, 0, 0, 0}),
         Bytes({0, 3, 1, 'A', 'B', 1, 0, 0, 0, 3, 2, 'C', 2, 0, 0, 0})},
        {"full non-unique: nothing dropped, then a prefix that leaves a suffix", 3, false, 12, 3,
         Bytes({0, 0, 1,   'C',  'A', 'T', 0,    0, 0, 0, 0x80, 0, 0, 1, 1, 0, 0, 0,  // first
                4, 0, 0,   0,    0,   0,   0x80, 0, 0, 9, 2,    0, 0, 0,              // 11 shared
                2, 5, 'O', 0x80, 0,   0,   2,    3, 0, 0, 0}),
         Bytes({0,  4, 1,   'C',  'A', 'T', 0x80, 0, 0, 1, 1, 0, 0, 0,  //
                11, 0, 9,   2,    0,   0,   0,                          //
                2,  5, 'O', 0x80, 0,   0,   2,    3, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseIndex(c.keySize, c.unique, c.compression);
        uint8_t raw[4096] = {};
        raw[0] = ptLeaf;
        PutLE16(raw + 1, c.count);
        PutLE16(raw + 11, static_cast<uint16_t>(c.stored.size()));
        std::memcpy(raw + 13, c.stored.data(), c.stored.size());
        TPage read(file.get());
        read.SetIndexSettings(0, c.keySize, false, c.unique, false, c.compression);
        read.LoadFromBuffer(raw, false);
        EXPECT_EQ(read.UsedBytes, c.packed.size());
        uint8_t written[4096];
        read.SaveToBuffer(written);
        EXPECT_EQ(std::vector<uint8_t>(written + 13, written + 13 + c.packed.size()), c.packed);
        EXPECT_EQ(written[13 + c.packed.size()], 0);
        // Both forms hold the same keys.
        TPage packed(file.get());
        packed.SetIndexSettings(0, c.keySize, false, c.unique, false, c.compression);
        packed.LoadFromBuffer(written, false);
        ASSERT_EQ(packed.EntryCount, c.count);
        for (int i = 1; i <= c.count; ++i)
            EXPECT_EQ(std::memcmp(read.EntryKey(i), packed.EntryKey(i), c.keySize), 0) << i;
    }
}

// An insert into a compact compressed leaf (its stored image, as an insert's fetch keeps it)
// writes exactly the bytes the decoded page's insert and packing write, refuses an equal key, and
// leaves the page as it was when the insert needs the decoded page: a new first entry, a page
// that would overflow, an image packed with other counts than this engine's.
TEST_F(BTreeTest, InsertsIntoCompactLeavesWriteWhatTheDecodedPageWrites) {
    using TResult = TPage::TCompactInsert;
    constexpr uint16_t K = 12;
    // Text padded with zeros; a non-unique key ends in its record ID.
    auto keyOf = [](const std::string& text, bool unique, int id = 0) {
        std::vector<uint8_t> key(K, 0);
        std::memcpy(key.data(), text.data(), std::min<size_t>(text.size(), unique ? K : K - 4));
        if (!unique) PutLE32(key.data() + K - 4, static_cast<uint32_t>(0x80000000u + id));
        return key;
    };
    struct TInsert {
        std::string text;
        TResult expected;
        int pos;  // of the new entry
    };
    const std::vector<std::string> held = {"CAT", "CATS", "CATSKILL", "DOG", "DOGMA"};
    const std::vector<TInsert> inserts = {
        {"CATA", TResult::Inserted, 2},       // between two entries sharing a prefix
        {"CATSKILLS", TResult::Inserted, 4},  // shares all of its predecessor
        {"CATT", TResult::Inserted, 4},       // between CATSKILL and DOG, sharing with the first
        {"DOGMATIC", TResult::Inserted, 6},   // a new last entry
        {"DA", TResult::Inserted, 4},         // the successor comes to share a prefix
        {"CATS", TResult::Equal, 0},          // an equal key (unique indexes)
        {"ANT", TResult::Decode, 0},          // a new first entry changes the parent's key
    };
    auto makePage = [&](const TLeafKind& kind, const std::vector<std::vector<uint8_t>>& keys) {
        return Leaf(K, kind.unique, kind.compression, keys);
    };
    for (const TLeafKind& kind : kCompressedLeafKinds) {
        UseIndex(K, kind.unique, kind.compression);
        std::vector<std::vector<uint8_t>> keys;
        for (size_t i = 0; i < held.size(); ++i)
            keys.push_back(keyOf(held[i], kind.unique, static_cast<int>(i)));
        const std::vector<uint8_t> image = Stored(*makePage(kind, keys));
        for (const TInsert& insert : inserts) {
            SCOPED_TRACE(::testing::Message() << kind.what << ", inserting " << insert.text);
            // A non-unique index never sees equal keys: the record IDs differ.
            const TResult expected =
                !kind.unique && insert.expected == TResult::Equal ? TResult::Inserted : insert.expected;
            const std::vector<uint8_t> key = keyOf(insert.text, kind.unique, 50);
            TPage compact(file.get());
            compact.SetIndexSettings(0, K, false, kind.unique, false, kind.compression);
            ASSERT_TRUE(compact.LoadCompact(image.data()));
            ASSERT_TRUE(compact.IsCompact());
            int pos = -1;
            ASSERT_EQ(compact.InsertCompact(*cursor, key.data(), 77, pos), expected);
            if (expected != TResult::Inserted) {
                EXPECT_FALSE(compact.Dirty);
                EXPECT_EQ(Stored(compact), image) << "left as it was";
                continue;
            }
            // The decoded page's insert, as the tree does it.
            std::unique_ptr<TPage> decoded = makePage(kind, keys);
            const int at = decoded->FindInsertPos(*cursor, key.data());
            decoded->SetValue(decoded->InsertEntry(at, key.data()), 77);
            decoded->ComputeCompression();
            EXPECT_EQ(pos, at + 1);
            if (insert.expected == TResult::Inserted) {
                EXPECT_EQ(pos, insert.pos);
            }
            EXPECT_TRUE(compact.Dirty);
            EXPECT_EQ(compact.EntryCount, decoded->EntryCount);
            EXPECT_EQ(compact.UsedBytes, decoded->UsedBytes);
            EXPECT_EQ(Stored(compact), Stored(*decoded));
            // Decoded again, it holds every entry.
            compact.Expand();
            ASSERT_EQ(compact.EntryCount, decoded->EntryCount);
            for (int i = 1; i <= decoded->EntryCount; ++i) {
                EXPECT_EQ(std::memcmp(compact.EntryKey(i), decoded->EntryKey(i), K), 0) << i;
                EXPECT_EQ(compact.GetValue(i), decoded->GetValue(i)) << i;
            }
        }
    }

    // A leaf one entry short of full, and one stored with a shorter shared prefix than it could
    // have: both go to the decoded page.
    UseIndex(K, true, icFull);
    const TLeafKind full = kCompressedLeafKinds[4];
    std::vector<std::vector<uint8_t>> many;
    for (int i = 0; many.empty() || makePage(full, many)->UsedBytes + 18u <= PageDataSize; ++i) {
        std::string text = "K" + std::to_string(100000 + i * 7) + "ABCDEFGHIJ";
        many.push_back(keyOf(text.substr(0, K), true));
    }
    const std::vector<uint8_t> fullImage = Stored(*makePage(full, many));
    std::vector<uint8_t> late = keyOf("Z" + std::string(K - 1, 'Z'), true);
    TPage nearlyFull(file.get());
    nearlyFull.SetIndexSettings(0, K, false, true, false, icFull);
    ASSERT_TRUE(nearlyFull.LoadCompact(fullImage.data()));
    int pos = -1;
    EXPECT_EQ(nearlyFull.InsertCompact(*cursor, late.data(), 1, pos), TResult::Decode);
    EXPECT_EQ(Stored(nearlyFull), fullImage);

    uint8_t raw[4096] = {};
    raw[0] = ptLeaf;
    const std::vector<uint8_t> entries = Bytes({0, 9, 'C', 'A', 'T', 1, 0, 0, 0,    // CAT
                                                1, 8, 'A', 'T', 'S', 2, 0, 0, 0});  // a prefix of 1 of 3
    PutLE16(raw + 1, 2);
    PutLE16(raw + 11, static_cast<uint16_t>(entries.size()));
    std::memcpy(raw + 13, entries.data(), entries.size());
    TPage foreign(file.get());
    foreign.SetIndexSettings(0, K, false, true, false, icFull);
    ASSERT_TRUE(foreign.LoadCompact(raw));
    const std::vector<uint8_t> dog = keyOf("DOG", true);
    EXPECT_EQ(foreign.InsertCompact(*cursor, dog.data(), 3, pos), TResult::Decode);
    EXPECT_FALSE(foreign.Dirty);

    // Only compressed leaves are kept compact.
    TPage inner(file.get());
    inner.SetIndexSettings(0, K, false, true, false, icFull);
    raw[0] = ptInner;
    EXPECT_FALSE(inner.LoadCompact(raw));
    EXPECT_FALSE(inner.IsCompact());
}

// A compact leaf packed here takes new links to its neighbours as it is, and writes them; one
// kept as it was read (its bytes past the entries unknown) does not, until an insert has packed it.
TEST_F(BTreeTest, CompactLeavesPackedHereTakeNewLinks) {
    constexpr uint16_t K = 12;
    UseIndex(K, true, icFull);
    std::vector<std::vector<uint8_t>> keys;
    for (int i = 0; i < 20; ++i) {
        const std::string text = "KEY" + std::to_string(1000 + 3 * i);
        keys.emplace_back(K, 0);
        std::memcpy(keys.back().data(), text.data(), text.size());
    }
    auto makePage = [&](int32_t prev, int32_t next) { return Leaf(K, true, icFull, keys, prev, next); };

    std::unique_ptr<TPage> page = makePage(7, 9);
    ASSERT_TRUE(page->Compact());
    EXPECT_TRUE(page->TakesLinksCompact());
    page->Dirty = false;
    page->SetPrevPage(21);
    page->SetNextPage(0);
    EXPECT_TRUE(page->IsCompact());
    EXPECT_TRUE(page->Dirty);
    EXPECT_EQ(Stored(*page), Stored(*makePage(21, 0)));
    page->Expand();
    EXPECT_EQ(page->PrevPage, 21);
    EXPECT_EQ(page->NextPage, 0);
    EXPECT_EQ(page->EntryCount, 20);

    // Read with something past its entries: kept as read, the image takes no links in place.
    std::vector<uint8_t> image = Stored(*makePage(7, 9));
    image[IndexPageSize - 1] = 0x5A;
    TPage read(file.get());
    read.SetIndexSettings(0, K, false, true, false, icFull);
    ASSERT_TRUE(read.LoadCompact(image.data()));
    EXPECT_FALSE(read.TakesLinksCompact());
    std::vector<uint8_t> key(K, 0);
    std::memcpy(key.data(), "KEY1001", 7);
    int pos = 0;
    ASSERT_EQ(read.InsertCompact(*cursor, key.data(), 5, pos), TPage::TCompactInsert::Inserted);
    EXPECT_TRUE(read.TakesLinksCompact());
    read.SetPrevPage(3);
    const std::vector<uint8_t> bytes = Stored(read);
    EXPECT_EQ(GetLE32(bytes.data() + PhPrevPage), 3u);
    EXPECT_EQ(GetLE32(bytes.data() + PhNextPage), 9u);
    EXPECT_EQ(bytes[IndexPageSize - 1], 0) << "past the entries as a decoded page writes it";
}

// A compact compressed leaf, kept whole as read or packed without its zeros, is searched and has
// a key replaced in place as the decoded page is: the same entry found, the same replaces refused
// (the first entry, a key that leaves its place, an equal key), the bytes of the decoded page's
// replace written, and nothing changed where the replace needs the decoded page.
TEST_F(BTreeTest, CompactLeavesFindAndReplaceAsTheDecodedPage) {
    using TFind = TPage::TCompactFind;
    using TReplace = TPage::TCompactReplace;
    constexpr uint16_t K = 12;
    auto keyOf = [](const std::string& text, bool unique, int id) {
        std::vector<uint8_t> key(K, 0);
        std::memcpy(key.data(), text.data(), std::min<size_t>(text.size(), unique ? K : K - 4));
        if (!unique) PutLE32(key.data() + K - 4, static_cast<uint32_t>(0x80000000u + id));
        return key;
    };
    const std::vector<std::string> held = {"CAT", "CATS", "CATSKILL", "DOG", "DOGMA"};
    struct TChange {
        std::string from, to;  // from a held key (or not) to a new one
    } changes[] = {
        {"CATS", "CATR"},         // before the old key, after the entry before
        {"CATS", "CATSA"},        // after the old key, before the next entry
        {"CATSKILL", "CATT"},     // the successor comes to share less
        {"CATSKILL", "CATSKIL"},  // a prefix of the old key
        {"DOG", "DA"},            // the successor's shared prefix shrinks to none
        {"DOGMA", "DOGA"},        // the last entry, to before itself
        {"DOGMA", "DOGMAS"},      // the last entry, to after itself: refused
        {"CAT", "CAR"},           // the first entry: refused
        {"CATS", "CATSKILL"},     // an equal key of the leaf
        {"CATS", "DOGS"},         // past the next entry
        {"ANT", "ANTS"},          // no such key
        {"CATSK", "CATSKI"},      // no such key, between two
    };
    for (const TLeafKind& kind : kCompressedLeafKinds) {
        UseIndex(K, kind.unique, kind.compression);
        std::vector<std::vector<uint8_t>> keys;
        for (size_t i = 0; i < held.size(); ++i)
            keys.push_back(keyOf(held[i], kind.unique, static_cast<int>(i)));
        auto makePage = [&] { return Leaf(K, kind.unique, kind.compression, keys); };
        const std::vector<uint8_t> image = Stored(*makePage());
        for (bool whole : {true, false}) {
            auto compactPage = [&] {
                auto page = std::make_unique<TPage>(file.get());
                page->SetIndexSettings(0, K, false, kind.unique, false, kind.compression);
                EXPECT_TRUE(page->LoadCompact(image.data(), whole));
                return page;
            };
            for (const TChange& change : changes) {
                SCOPED_TRACE(::testing::Message() << kind.what << (whole ? ", whole" : ", packed") << ": "
                                                  << change.from << " to " << change.to);
                const auto at = std::find(held.begin(), held.end(), change.from);
                const int id = at != held.end() ? static_cast<int>(at - held.begin()) : 40;
                const std::vector<uint8_t> from = keyOf(change.from, kind.unique, id);
                const std::vector<uint8_t> to = keyOf(change.to, kind.unique, id);
                // The decoded page's search and replace, as the tree does them.
                std::unique_ptr<TPage> decoded = makePage();
                int decodedPos = 0;
                const bool exists = decoded->FindExact(*cursor, from.data(), decodedPos);
                const bool replaced = exists && decoded->ReplaceLeafKey(*cursor, decodedPos, to.data(), 77);

                std::unique_ptr<TPage> compact = compactPage();
                int pos = -1;
                int32_t value = -1;
                ASSERT_EQ(compact->FindCompact(*cursor, from.data(), pos, value),
                          exists ? TFind::Found : TFind::Absent);
                if (exists) {
                    EXPECT_EQ(pos, decodedPos);
                    EXPECT_EQ(value, 100 + id);
                }
                const TReplace expected = !exists    ? TReplace::Absent
                                          : replaced ? TReplace::Replaced
                                                     : TReplace::Refused;
                ASSERT_EQ(compact->ReplaceCompact(*cursor, from.data(), to.data(), 77, pos), expected);
                if (!replaced) {
                    EXPECT_FALSE(compact->Dirty);
                    EXPECT_EQ(Stored(*compact), image) << "left as it was";
                    continue;
                }
                EXPECT_EQ(pos, decodedPos);
                EXPECT_TRUE(compact->Dirty);
                EXPECT_TRUE(compact->IsCompact());
                EXPECT_EQ(compact->UsedBytes, decoded->UsedBytes);
                EXPECT_EQ(Stored(*compact), Stored(*decoded));
                // The new key is found where it went, with its value, and the old one is gone.
                EXPECT_EQ(compact->FindCompact(*cursor, to.data(), pos, value), TFind::Found);
                EXPECT_EQ(pos, decodedPos);
                EXPECT_EQ(value, 77);
                EXPECT_EQ(compact->FindCompact(*cursor, from.data(), pos, value), TFind::Absent);
                if (whole) {
                    // Packed when held back: the same bytes in less memory.
                    const uint32_t memory = compact->MemoryBytes();
                    ASSERT_TRUE(compact->Compact());
                    EXPECT_LT(compact->MemoryBytes(), memory);
                    EXPECT_EQ(Stored(*compact), Stored(*decoded));
                }
            }
        }
    }

    // A replace that would overfill the leaf, and a page whose entries run past its bytes, go to
    // the decoded page with nothing changed.
    constexpr uint16_t Wide = 40;
    UseIndex(Wide, true, icFull);
    auto numbered = [](int i, const std::string& tail) {
        std::vector<uint8_t> key(Wide, 0);
        const std::string text = "A" + std::to_string(1000000 + i).substr(1) + tail;
        std::memcpy(key.data(), text.data(), std::min<size_t>(text.size(), Wide));
        return key;
    };
    std::vector<std::vector<uint8_t>> many;
    while (many.size() < 3 || Leaf(Wide, true, icFull, many)->UsedBytes + 12u <= PageDataSize)
        many.push_back(numbered(static_cast<int>(many.size()), ""));
    const std::vector<uint8_t> fullImage = Stored(*Leaf(Wide, true, icFull, many));
    // The middle key taken to one of the same start padded out: it stays in its place, and takes
    // some thirty bytes more.
    const int middle = static_cast<int>(many.size() / 2);
    const std::vector<uint8_t> longer = numbered(middle, std::string(Wide, 'Z'));
    std::unique_ptr<TPage> full = Leaf(Wide, true, icFull, many);
    int decodedPos = 0;
    ASSERT_TRUE(full->FindExact(*cursor, many[static_cast<size_t>(middle)].data(), decodedPos));
    EXPECT_FALSE(full->ReplaceLeafKey(*cursor, decodedPos, longer.data(), 1)) << "over full";
    for (bool whole : {true, false}) {
        TPage nearlyFull(file.get());
        nearlyFull.SetIndexSettings(0, Wide, false, true, false, icFull);
        ASSERT_TRUE(nearlyFull.LoadCompact(fullImage.data(), whole));
        int pos = -1;
        EXPECT_EQ(nearlyFull.ReplaceCompact(*cursor, many[static_cast<size_t>(middle)].data(), longer.data(),
                                            1, pos),
                  TReplace::Decode);
        EXPECT_FALSE(nearlyFull.Dirty);
        EXPECT_EQ(Stored(nearlyFull), fullImage);
    }

    // More entries than the page's bytes hold: searched for any key, they run past the page.
    UseIndex(K, true, icFull);
    uint8_t raw[IndexPageSize] = {};
    raw[0] = ptLeaf;
    PutLE16(raw + 1, 600);
    PutLE16(raw + 11, 4000);
    const std::vector<uint8_t> low(K, 0), high = keyOf("ZZ", true, 0);
    for (bool whole : {true, false}) {
        TPage damaged(file.get());
        damaged.SetIndexSettings(0, K, false, true, false, icFull);
        ASSERT_TRUE(damaged.LoadCompact(raw, whole));
        int pos = -1;
        int32_t value = -1;
        EXPECT_EQ(damaged.FindCompact(*cursor, low.data(), pos, value), TFind::Decode);
        EXPECT_EQ(damaged.FindCompact(*cursor, high.data(), pos, value), TFind::Decode);
        EXPECT_EQ(damaged.ReplaceCompact(*cursor, high.data(), high.data(), 1, pos), TReplace::Decode);
        EXPECT_FALSE(damaged.Dirty);
        EXPECT_EQ(CodeOf([&] { damaged.Expand(); }), DBE_INDEXCORRUPT);
    }
}

// Among many keys sharing prefixes of every length with their neighbours, a compact leaf finds
// and replaces each key as the decoded page does: the keys around the replaced one are rebuilt
// from entries further back, and keys absent between two entries are told absent.
TEST_F(BTreeTest, CompactReplaceAmongSharedPrefixesAsTheDecodedPage) {
    using TReplace = TPage::TCompactReplace;
    constexpr uint16_t K = 12;
    auto keyOf = [](const std::string& text, bool unique, int id) {
        std::vector<uint8_t> key(K, 0);
        std::memcpy(key.data(), text.data(), std::min<size_t>(text.size(), unique ? K : K - 4));
        if (!unique) PutLE32(key.data() + K - 4, static_cast<uint32_t>(0x80000000u + id));
        return key;
    };
    // Every word of one to five letters A and B, in order: "A", "AA", "AAA", ..., "BBBBB".
    std::vector<std::string> words;
    for (int length = 1; length <= 5; ++length)
        for (int bits = 0; bits < (1 << length); ++bits) {
            std::string word;
            for (int i = length - 1; i >= 0; --i) word += (bits >> i) & 1 ? 'B' : 'A';
            words.push_back(word);
        }
    std::sort(words.begin(), words.end());
    // Each word taken to one just before or after it, or looked up with a letter in between.
    const std::vector<std::function<std::string(const std::string&)>> changes = {
        [](const std::string& w) { return w + "A"; },
        [](const std::string& w) { return w.substr(0, w.size() - 1) + "AB"; },
        [](const std::string& w) { return w.substr(0, w.size() - 1) + std::string(1, w.back() - 1) + "Z"; },
        [](const std::string& w) { return w.substr(0, w.size() - 1); },
    };
    for (const TLeafKind& kind : kCompressedLeafKinds) {
        UseIndex(K, kind.unique, kind.compression);
        std::vector<std::vector<uint8_t>> keys;
        for (size_t i = 0; i < words.size(); ++i)
            keys.push_back(keyOf(words[i], kind.unique, static_cast<int>(i)));
        const std::vector<uint8_t> image = Stored(*Leaf(K, kind.unique, kind.compression, keys));
        // The words in a scattered order (62 of them, 37 prime to it): no replace finds the keys
        // of the one before at hand.
        for (size_t step = 0; step < words.size(); ++step) {
            const size_t at = step * 37 % words.size();
            for (size_t c = 0; c <= changes.size(); ++c) {
                // The last case looks for a key not held: the word with a C after it.
                const bool held = c < changes.size();
                const std::string from = held ? words[at] : words[at] + "C";
                const std::string to = held ? changes[c](words[at]) : words[at];
                SCOPED_TRACE(::testing::Message() << kind.what << ": " << from << " to " << to);
                const std::vector<uint8_t> fromKey = keyOf(from, kind.unique, static_cast<int>(at));
                const std::vector<uint8_t> toKey = keyOf(to, kind.unique, static_cast<int>(at));
                std::unique_ptr<TPage> decoded = Leaf(K, kind.unique, kind.compression, keys);
                int decodedPos = 0;
                const bool exists = decoded->FindExact(*cursor, fromKey.data(), decodedPos);
                const bool replaced =
                    exists && decoded->ReplaceLeafKey(*cursor, decodedPos, toKey.data(), 77);
                for (bool whole : {true, false}) {
                    TPage compact(file.get());
                    compact.SetIndexSettings(0, K, false, kind.unique, false, kind.compression);
                    ASSERT_TRUE(compact.LoadCompact(image.data(), whole));
                    int pos = -1;
                    const TReplace expected = !exists    ? TReplace::Absent
                                              : replaced ? TReplace::Replaced
                                                         : TReplace::Refused;
                    ASSERT_EQ(compact.ReplaceCompact(*cursor, fromKey.data(), toKey.data(), 77, pos),
                              expected);
                    if (replaced) {
                        EXPECT_EQ(pos, decodedPos);
                        EXPECT_EQ(Stored(compact), Stored(*decoded));
                    } else {
                        EXPECT_EQ(Stored(compact), image) << "left as it was";
                    }
                }
            }
        }
    }
}

// Two in-memory files of one fully compressed unique index of key size k, made alike: the first
// ("compact", of a table held alone when firstExclusive) runs through a small cache, the other
// keeps its pages decoded; their bytes are compared afterwards.
struct TIndexSides {
    struct TSide {
        TFakeIndexTable table;
        std::unique_ptr<TIndexFile> file;
        std::unique_ptr<TTestCursor> cursor;
    } sides[2];

    TIndexSides(uint16_t k, bool encrypted, bool firstExclusive) {
        for (int n = 0; n < 2; ++n) {
            TSide& side = sides[n];
            side.table.Encrypted = encrypted;
            side.table.Exclusive = n == 0 && firstExclusive;
            side.file = std::make_unique<TIndexFile>(&side.table);
            side.file->FileName = n == 0 ? "COMPACT.IDX" : "DECODED.IDX";
            side.file->InMemory = true;
            side.file->CreateIndexFile();
            DescribeIndex(*side.file, k, true, icFull);
            side.cursor = std::make_unique<TTestCursor>(side.file.get());
            side.cursor->SetCurrentIndex(0);
        }
    }
    TSide& operator[](int n) { return sides[n]; }

    // The compact side's pages now cached in their stored form.
    int CompactPages() {
        int count = 0;
        for (int32_t n = 1; n <= sides[0].file->GetPageCount(); ++n)
            if (sides[0].file->IsCached(0, n) && sides[0].file->CachedPage(0, n) == nullptr) ++count;
        return count;
    }

    // Both written out: the same pages, byte for byte.
    void ExpectSameFiles() {
        ASSERT_EQ(sides[0].file->GetPageCount(), sides[1].file->GetPageCount());
        for (TSide& side : sides) side.file->FlushPages(false);
        for (int32_t n = 1; n <= sides[0].file->GetPageCount(); ++n) {
            std::array<uint8_t, IndexPageSize> a{}, b{};
            sides[0].file->ReadAt(static_cast<int64_t>(n) * IndexPageSize, a.data(), IndexPageSize);
            sides[1].file->ReadAt(static_cast<int64_t>(n) * IndexPageSize, b.data(), IndexPageSize);
            EXPECT_TRUE(a == b) << "page " << n;
        }
    }
};

// A unique index filled through the small cache of an exclusive table, whose leaves are inserted
// into compact (held back, or read from the file and kept in their stored form), ends up with the
// file bytes of the same inserts into decoded pages, plain or scrambled, refusals included.
TEST_F(BTreeTest, CompactLeafInsertsWriteTheFileOfDecodedInserts) {
    constexpr uint16_t K = 40;
    std::mt19937 random(4242);
    std::vector<std::vector<uint8_t>> keys;
    for (int i = 0; i < 6000; ++i) {
        // Names of varying length over a few shared starts: long prefixes and long zero runs.
        std::vector<uint8_t> key(K, 0);
        std::string name = std::string("DIR") + static_cast<char>('A' + random() % 4) + "\\F" +
                           std::to_string(random() % 100000) + std::string(random() % 12, 'x');
        std::memcpy(key.data(), name.data(), std::min<size_t>(name.size(), K));
        keys.push_back(key);
    }
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "scrambled" : "plain");
        TIndexSides sides(K, encrypted, true);
        int compactSeen = 0;
        for (size_t i = 0; i < keys.size(); ++i) {
            // The compact side runs with a cache of a few pages; the other keeps every page.
            GetEngineSession()->DataBufferSize = 16384;
            const bool first =
                InsertNewTreeKey(*sides[0].cursor, keys[i].data(), static_cast<int32_t>(i + 1));
            if (i % 25 == 0) compactSeen += sides.CompactPages();
            if (i % 1500 == 1499) {
                // Written and dropped: the next inserts read their leaves from the file.
                sides[0].file->FlushPages(false);
                sides[0].file->DropPages(false);
            }
            GetEngineSession()->DataBufferSize = 8192 * 1024;
            const bool second =
                InsertNewTreeKey(*sides[1].cursor, keys[i].data(), static_cast<int32_t>(i + 1));
            ASSERT_EQ(first, second) << i;
        }
        EXPECT_GT(compactSeen, 0) << "leaves were kept compact";
        EXPECT_GT(sides[0].file->GetPageCount(), 30) << "a tree of several levels";
        sides.ExpectSameFiles();
        GetEngineSession()->DataBufferSize = 16384;
    }
}

// Keys of a compressed unique index changed one by one, each checked for an equal key first as an
// edit does, through a small cache whose leaves are read again from the file (kept whole as
// stored, and searched and changed so), end up with the file bytes of the same changes made on
// decoded pages, plain or scrambled: the same keys found, the same replaces done in place.
TEST_F(BTreeTest, CompactLeafReplacesWriteTheFileOfDecodedReplaces) {
    constexpr uint16_t K = 40;
    std::mt19937 random(777);
    std::vector<std::vector<uint8_t>> keys;
    while (keys.size() < 3000) {
        std::vector<uint8_t> key(K, 0);
        // Few numbers with tails of x's: many keys are others' prefixes.
        std::string name = std::string("VOL") + static_cast<char>('A' + random() % 4) + "\\F" +
                           std::to_string(random() % 2000) + std::string(random() % 12, 'x');
        std::memcpy(key.data(), name.data(), std::min<size_t>(name.size(), K));
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "scrambled" : "plain");
        TIndexSides sides(K, encrypted, false);
        GetEngineSession()->DataBufferSize = 8192 * 1024;
        for (size_t i = 0; i < keys.size(); ++i)
            for (int k = 0; k < 2; ++k)
                InsertNewTreeKey(*sides[k].cursor, keys[i].data(), static_cast<int32_t>(i + 1));
        sides[0].file->FlushPages(false);
        sides[0].file->DropPages(false);
        std::vector<std::vector<uint8_t>> now = keys;
        int inPlace = 0, moved = 0, refused = 0, compactSeen = 0;
        for (int step = 0; step < 1500; ++step) {
            const size_t j = random() % now.size();
            std::vector<uint8_t> next = now[j];
            const size_t length = std::find(next.begin(), next.end(), 0) - next.begin();
            const int how = static_cast<int>(random() % 3);
            if (how < 2 && length < K)
                next[length] = how == 0 ? 'x' : static_cast<uint8_t>('A' + random() % 26);  // one more
            else
                next[4 + random() % (length - 4)] = static_cast<uint8_t>('0' + random() % 43);
            const auto value = static_cast<int32_t>(j + 1);
            bool results[2][2] = {};
            for (int k = 0; k < 2; ++k) {
                // The compact side runs with a cache of a few pages; the other keeps every page.
                GetEngineSession()->DataBufferSize = k == 0 ? 16384 : 8192 * 1024;
                TIndexCursor& c = *sides[k].cursor;
                results[k][0] = FindTreeKey(c, next.data());
                if (results[k][0]) continue;
                results[k][1] = ReplaceTreeKeyInLeaf(c, now[j].data(), next.data(), value);
                if (results[k][1]) continue;
                ASSERT_TRUE(DeleteTreeKey(c, now[j].data())) << step;
                InsertTreeKey(c, next.data(), value);
            }
            ASSERT_EQ(results[0][0], results[1][0]) << step;
            ASSERT_EQ(results[0][1], results[1][1]) << step;
            if (results[0][0]) {
                ++refused;
                continue;
            }
            ++(results[0][1] ? inPlace : moved);
            now[j] = next;
            compactSeen += sides.CompactPages();
            if (step % 300 == 299) {
                // Written and dropped: the next changes read their leaves from the file.
                sides[0].file->FlushPages(false);
                sides[0].file->DropPages(false);
            }
        }
        EXPECT_GT(inPlace, 500) << "keys changed within their leaves";
        EXPECT_GT(moved, 0) << "keys that left their leaves";
        EXPECT_GT(compactSeen, 0) << "leaves were kept compact";
        GetEngineSession()->DataBufferSize = 16384;
        int32_t value = 0;
        for (size_t j = 0; j < now.size(); ++j) {
            ASSERT_TRUE(FindTreeKey(*sides[0].cursor, now[j].data(), &value)) << j;
            EXPECT_EQ(value, static_cast<int32_t>(j + 1));
        }
        (void)refused;
        sides.ExpectSameFiles();
    }
}

TEST_F(BTreeTest, DamagedPagesRaise8965) {
    UseIndex(5, true, 1);
    TPage page(file.get());
    page.SetIndexSettings(0, 5, false, true, false, 1);
    page.PageType = ptLeaf;
    page.UsedBytes = 4084;
    page.EntryCount = 0;
    uint8_t buffer[4096] = {};
    page.InsertEntry(0, IntKey(1).data());
    page.UsedBytes = 4084;
    EXPECT_EQ(CodeOf([&] { page.SaveToBuffer(buffer); }), DBE_INDEXCORRUPT);

    struct Case {
        const char* what;
        uint8_t compression;
        std::function<void(uint8_t*)> damage;
    } cases[] = {
        {"unknown page type", 0, [](uint8_t* b) { b[0] = 9; }},
        {"more entries than fit", 0, [](uint8_t* b) { PutLE16(b + 1, 454); }},
        {"compressed entries past the page", 1, [](uint8_t* b) { PutLE16(b + 1, 816); }},
        {"prefix longer than the key", 1,
         [](uint8_t* b) {
             PutLE16(b + 1, 2);
             b[13 + 10] = 6;
         }},
        {"too many dropped zeros", 2,
         [](uint8_t* b) {
             PutLE16(b + 1, 1);
             b[13] = 7;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t raw[4096] = {};
        raw[0] = ptLeaf;
        c.damage(raw);
        TPage p(file.get());
        p.SetIndexSettings(0, 5, false, true, false, c.compression);
        EXPECT_EQ(CodeOf([&] { p.LoadFromBuffer(raw, false); }), DBE_INDEXCORRUPT);
    }
    TPage empty(file.get());
    empty.SetIndexSettings(0, 5, false, true, false, 0);
    EXPECT_EQ(CodeOf([&] { empty.FindInsertPos(*cursor, IntKey(1).data()); }), DBE_INDEXCORRUPT);
}

TEST_F(BTreeTest, CompressedLeavesSplitByBytesAndLeaveOnlyWhenEmpty) {
    UseIndex(68, false, 3);
    // Words of varying length under one field number: prefixes and zeros compress unevenly.
    auto word = [&](int i) {
        std::vector<uint8_t> key(68, 0);
        key[0] = 1;
        key[2] = 3;
        std::string w = "W" + std::to_string(i * 7919 % 100000) + std::string(i % 40, 'X');
        std::memcpy(key.data() + 3, w.data(), w.size());
        EncodeKeyInteger(i, key.data() + 64);
        return key;
    };
    GetEngineSession()->DataBufferSize = 8192 * 256;
    file->TrimCache();
    for (int i = 1; i <= 1500; ++i) TreeInsert(*cursor, word(i).data(), i);
    TPage* root = Fetch(file->GetRootPage(0));
    ASSERT_EQ(root->PageType, ptInnerRoot);
    EXPECT_EQ(root->TotalCount(), 1500);
    int32_t leafNo = root->GetValue(1);
    file->ReleasePage(root);
    TPage* leaf = Fetch(leafNo);
    EXPECT_LE(leaf->UsedBytes, 4083);
    std::vector<std::vector<uint8_t>> keys;
    for (int i = 1; i <= leaf->EntryCount; ++i) keys.emplace_back(leaf->EntryKey(i), leaf->EntryKey(i) + 68);
    int32_t next = leaf->NextPage;
    file->ReleasePage(leaf);
    // A compressed leaf keeps its last entry as long as it has one; then it leaves the level.
    for (size_t i = 0; i + 1 < keys.size(); ++i) ASSERT_TRUE(TreeDelete(*cursor, keys[i].data()));
    leaf = Fetch(leafNo);
    EXPECT_EQ(leaf->EntryCount, 1);
    file->ReleasePage(leaf);
    ASSERT_TRUE(TreeDelete(*cursor, keys.back().data()));
    TPage* after = Fetch(next);
    EXPECT_EQ(after->PrevPage, 0);
    file->ReleasePage(after);
    EXPECT_EQ(file->GetFreePage(0), leafNo);
}

// ---- Property test: random inserts and deletes against an ordered multiset ----

class BTreeProperty : public BTreeTest {
protected:
    using TItem = std::pair<uint32_t, int32_t>;  // value, record ID
    // Large keys keep pages small (20 entries), so a few hundred keys make a three-level tree.
    static constexpr uint16_t K = 200;

    std::vector<uint8_t> KeyOf(const TItem& item) {
        std::vector<uint8_t> key(K, 0);
        key[0] = 1;
        key[1] = static_cast<uint8_t>(item.first >> 8);
        key[2] = static_cast<uint8_t>(item.first);
        // A filler that depends on the value: compressed leaves then share long prefixes only
        // between equal values and still fill up.
        std::memset(key.data() + 3, 'A' + item.first % 26, item.first % 150);
        EncodeKeyInteger(item.second, key.data() + K - 4);
        return key;
    }
    TItem ItemOf(const uint8_t* key) {
        uint32_t v = (key[1] << 8) | key[2];
        uint8_t id[4];
        std::memcpy(id, key + K - 4, 4);
        auto raw = static_cast<uint32_t>(id[0] << 24 | id[1] << 16 | id[2] << 8 | id[3]);
        return {v, static_cast<int32_t>(raw ^ 0x80000000u)};
    }

    struct TSubtree {
        int32_t count = 0;
        std::array<uint8_t, K> firstKey{};
    };

    TSubtree Check(int32_t pageNo, size_t depth) {
        TPage* page = Fetch(pageNo);
        EXPECT_EQ(page->PinCount, 1) << "page " << pageNo << " left pinned";
        if (levels.size() <= depth) levels.resize(depth + 1);
        levels[depth].push_back({pageNo, page->PrevPage, page->NextPage});
        TSubtree result;
        bool root = depth == 0;
        // Keys added past the end leave the last leaf short.
        if (!root && !page->IsCompressedLeaf() && !(page->IsLeaf() && page->NextPage == 0)) {
            EXPECT_GE(page->EntryCount, page->Capacity() / 2);
        }
        EXPECT_GE(page->EntryCount, root && page->IsInner() ? 2 : 1);
        if (page->IsLeaf()) {
            EXPECT_EQ(page->PageType, root ? ptLeafRoot : ptLeaf);
            if (leafDepth < 0) leafDepth = static_cast<int>(depth);
            EXPECT_EQ(leafDepth, static_cast<int>(depth));
            // Plain comparisons per entry: this runs for every entry after every step.
            for (int i = 1; i <= page->EntryCount; ++i) {
                TItem item = ItemOf(page->EntryKey(i));
                if (page->GetValue(i) != item.second) ADD_FAILURE() << "record number of entry " << i;
                leafItems.push_back(item);
            }
            result.count = page->EntryCount;
            if (page->IsCompressedLeaf()) {
                // Inserts and deletes update compression around the changed entry only; it must
                // come out as a recomputation of the whole leaf does.
                TPage whole;
                whole.Assign(*page);
                whole.ComputeCompression();
                EXPECT_EQ(whole.UsedBytes, page->UsedBytes) << "used bytes of page " << pageNo;
                std::array<uint8_t, PageDataSize> kept{}, recomputed{};
                page->PackEntries(kept.data());
                whole.PackEntries(recomputed.data());
                if (kept != recomputed) ADD_FAILURE() << "packed entries of page " << pageNo;
            }
        } else {
            EXPECT_EQ(page->PageType, root ? ptInnerRoot : ptInner);
            for (int i = 1; i <= page->EntryCount; ++i) {
                TSubtree child = Check(page->GetValue(i), depth + 1);
                if (page->GetSubtreeCount(i) != child.count)
                    ADD_FAILURE() << "subtree count of page " << pageNo << " entry " << i;
                if (std::memcmp(page->EntryKey(i), child.firstKey.data(), K) != 0)
                    ADD_FAILURE() << "key of page " << pageNo << " entry " << i
                                  << " is not its child's first";
                result.count += child.count;
            }
        }
        if (page->EntryCount > 0) std::memcpy(result.firstKey.data(), page->EntryKey(1), K);
        file->ReleasePage(page);
        return result;
    }

    void CheckInvariants(const std::vector<TItem>& expected, std::mt19937& random, int step) {
        SCOPED_TRACE(::testing::Message() << "step " << step);
        levels.clear();
        leafItems.clear();
        leafDepth = -1;
        int32_t root = file->GetRootPage(0);
        int32_t treePages = 0;
        if (root == 0) {
            EXPECT_TRUE(expected.empty());
        } else {
            Check(root, 0);
            for (const auto& level : levels) {
                treePages += static_cast<int32_t>(level.size());
                for (size_t i = 0; i < level.size(); ++i) {
                    EXPECT_EQ(level[i].Prev, i == 0 ? 0 : level[i - 1].PageNo);
                    EXPECT_EQ(level[i].Next, i + 1 == level.size() ? 0 : level[i + 1].PageNo);
                }
            }
        }
        ASSERT_TRUE(std::equal(leafItems.begin(), leafItems.end(), expected.begin(), expected.end()))
            << "leaf order differs from the multiset";
        // No page is lost: every page is in the tree or on the free chain.
        int32_t freePages = 0;
        for (int32_t p = file->GetFreePage(0); p != 0 && freePages <= file->GetPageCount(); ++freePages) {
            TPage* page = Fetch(p);
            p = page->NextPage;
            file->ReleasePage(page);
        }
        EXPECT_EQ(treePages + freePages, file->GetPageCount());
        // Ranks from the subtree counts: descend to the first key not below a probe.
        for (int probe = 0; probe < 2 && root != 0; ++probe) {
            TItem wanted{random() % ValueRange, static_cast<int32_t>(random() % (NextId + 1))};
            std::vector<uint8_t> key = KeyOf(wanted);
            int32_t count = 0;
            int32_t pageNo = root;
            int32_t rank = 0;
            for (;;) {
                TPage* page = Fetch(pageNo);
                int pos = page->FindFirstGE(*cursor, key.data(), count);
                if (page->IsLeaf()) {
                    rank = count + (cursor->CompareKeys(page->EntryKey(pos), key.data(), K) < 0 ? 1 : 0);
                    file->ReleasePage(page);
                    break;
                }
                pageNo = page->GetValue(pos);
                file->ReleasePage(page);
            }
            EXPECT_EQ(rank, std::lower_bound(expected.begin(), expected.end(), wanted) - expected.begin());
        }
    }

    // With smallCache, an exclusive table's cache of two pages: changed pages leave it for the
    // held-back store and come back from there at every step.
    // With ascending, new values grow with the record IDs: nearly every insert adds the key past
    // the end of the last leaf.
    void Run(int steps, uint8_t compression, bool unique = false, bool smallCache = false,
             bool ascending = false) {
        UseIndex(K, unique, compression);
        table.Exclusive = smallCache;
        GetEngineSession()->DataBufferSize = smallCache ? 16384 : 8192 * 512;  // 512: every page stays cached
        file->TrimCache();
        size_t mostHeldBack = 0;
        std::mt19937 random(20240611u + compression);
        std::vector<TItem> expected;  // the ordered multiset, kept sorted
        for (int step = 0; step < steps; ++step) {
            // Waves: grow for a while, then shrink (to empty, now and then).
            bool growing = (step / 1000) % 2 == 0;
            bool insert = expected.empty() || random() % 100 < (growing ? 70u : 20u);
            if (insert && unique) {
                // The insert of a unique index finds an equal key on its way down: refused, the
                // tree (counts too) stays as it was.
                if (!expected.empty() && random() % 5 == 0) {
                    const TItem& held = expected[random() % expected.size()];
                    EXPECT_FALSE(InsertNewTreeKey(*cursor, KeyOf(held).data(), held.second))
                        << "step " << step;
                }
                TItem item{random() % ValueRange, ++NextId};
                const bool present = FindTreeKey(*cursor, KeyOf(item).data());
                EXPECT_EQ(InsertNewTreeKey(*cursor, KeyOf(item).data(), item.second), !present)
                    << "step " << step;
                if (!present) expected.insert(std::upper_bound(expected.begin(), expected.end(), item), item);
            } else if (insert) {
                const uint32_t value =
                    ascending ? std::min<uint32_t>(ValueRange - 1, static_cast<uint32_t>(NextId) / 8)
                              : static_cast<uint32_t>(random() % ValueRange);
                TItem item{value, ++NextId};
                TreeInsert(*cursor, KeyOf(item).data(), item.second);
                expected.insert(std::upper_bound(expected.begin(), expected.end(), item), item);
            } else if (random() % 10 == 0) {
                TItem missing{random() % ValueRange, NextId + 1};
                EXPECT_FALSE(TreeDelete(*cursor, KeyOf(missing).data()));
            } else {
                auto it = expected.begin() + static_cast<std::ptrdiff_t>(random() % expected.size());
                ASSERT_TRUE(TreeDelete(*cursor, KeyOf(*it).data())) << "step " << step;
                expected.erase(it);
            }
            CheckInvariants(expected, random, step);
            if (HasFatalFailure() || HasFailure()) return;
            mostHeldBack = std::max(mostHeldBack, file->HeldBackPageCount());
            deepest = std::max(deepest, levels.size());
            if (expected.empty() && step > 0) ++emptied;
        }
        // The walk must have seen deep trees and an index emptied and grown again.
        EXPECT_GE(deepest, compression == icNone ? 3u : 2u);
        EXPECT_GT(emptied, 0);
        if (smallCache) {
            EXPECT_GT(mostHeldBack, 10u);
            // The flush writes every held-back page; the tree read back from the file is the same.
            file->FlushPages(false);
            EXPECT_EQ(file->HeldBackPageCount(), 0u);
            EXPECT_EQ(file->HeldBackBytes(), 0);
            file->DropPages(false);
            CheckInvariants(expected, random, steps);
        }
    }
    size_t deepest = 0;
    int emptied = 0;

    static constexpr uint32_t ValueRange = 300;
    int32_t NextId = 0;
    struct TLink {
        int32_t PageNo, Prev, Next;
    };
    std::vector<std::vector<TLink>> levels;  // pages of each level, left to right
    std::vector<TItem> leafItems;
    int leafDepth = -1;
};

TEST_F(BTreeProperty, RandomInsertsAndDeletesKeepTheTreeExact) {
    Run(20000, icNone);
}

TEST_F(BTreeProperty, RandomInsertsAndDeletesWithCompressedLeaves) {
    Run(4000, icFull);
}

TEST_F(BTreeProperty, RandomInsertsAndDeletesWithPrefixOnlyLeaves) {
    Run(2000, icDupByte);
}

TEST_F(BTreeProperty, RandomInsertsAndDeletesWithTrailingZerosOnlyLeaves) {
    Run(2000, icTrailByte);
}

TEST_F(BTreeProperty, RandomInsertsAndDeletesWithCompressedUniqueLeaves) {
    Run(2000, icFull, true);
}

TEST_F(BTreeProperty, RandomInsertsAndDeletesThroughTheSmallCacheOfAnExclusiveTable) {
    Run(3000, icFull, true, true);
}

TEST_F(BTreeProperty, AscendingInsertsAndRandomDeletesKeepTheTreeExact) {
    Run(6000, icNone, false, false, true);
}

TEST_F(BTreeProperty, AscendingInsertsAndRandomDeletesWithCompressedLeaves) {
    Run(3000, icFull, false, false, true);
}

// ---- Page memory ----

constexpr size_t PageMemoryStepBytes = TPageBlock::PageBlockStep;

// Every block keeps what was written into it whatever else is made and given back around it:
// no two blocks overlap, in one run or across runs, split from a larger block or not.
TEST(PageMemoryTest, BlocksOfMixedSizesNeverOverlap) {
    const TBlockPoolState before = BlockPoolState(TBlockPool::IndexPages);
    std::mt19937 random(7);
    std::vector<TPageBlock> blocks;
    std::vector<uint8_t> marks;
    auto check = [&]() {
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (!blocks[i]) continue;
            const uint8_t* b = blocks[i].get();
            ASSERT_TRUE(std::all_of(b, b + blocks[i].size(), [&](uint8_t v) { return v == marks[i]; })) << i;
        }
    };
    // Sizes as pages take them (whole steps, odd sizes too, one past the pooled limit), made and
    // given back in a scattered order over three rounds, so that later blocks reuse and split
    // the earlier ones.
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 600; ++k) {
            size_t bytes = (random() % 12 == 0)
                               ? TPageBlock::MaxPooledBytes + PageMemoryStepBytes
                               : (1 + random() % (TPageBlock::MaxPooledBytes / PageMemoryStepBytes)) *
                                     PageMemoryStepBytes;
            if (random() % 5 == 0) bytes -= random() % PageMemoryStepBytes;
            blocks.emplace_back(bytes);
            marks.push_back(static_cast<uint8_t>(blocks.size() * 31 + round));
            ASSERT_EQ(blocks.back().size(), bytes);
            std::memset(blocks.back().get(), marks.back(), bytes);
        }
        check();
        for (size_t i = 0; i < blocks.size(); ++i)
            if (random() % 2 == 0) blocks[i].reset();
        check();
    }
    blocks.clear();
    const TBlockPoolState after = BlockPoolState(TBlockPool::IndexPages);
    EXPECT_EQ(after.InUseBytes, before.InUseBytes) << "every block given back";
    if (before.InUseBytes == 0) {
        EXPECT_LE(after.RunBytes, size_t(2) << 20) << "the runs went back but one";
    }
}

// A steady turnover of pages takes no new memory: a block given back serves the next one of its
// size, and a larger free block is split for smaller ones rather than a new run being made.
TEST(PageMemoryTest, GivenBackBlocksServeTheNextPages) {
    std::vector<TPageBlock> keep;  // holds the runs in place between the rounds
    keep.emplace_back(PageMemoryStepBytes);
    std::vector<TPageBlock> blocks;
    for (int k = 0; k < 200; ++k) blocks.emplace_back(4 * PageMemoryStepBytes);
    const size_t runs = BlockPoolState(TBlockPool::IndexPages).RunBytes;
    for (int round = 0; round < 20; ++round) {
        for (size_t i = round % 2; i < blocks.size(); i += 2) blocks[i].reset();
        for (size_t i = round % 2; i < blocks.size(); i += 2) blocks[i] = TPageBlock(4 * PageMemoryStepBytes);
    }
    EXPECT_EQ(BlockPoolState(TBlockPool::IndexPages).RunBytes, runs);
    // The same memory, given back, takes four times as many one-step blocks (compact images).
    blocks.clear();
    for (int k = 0; k < 800; ++k) blocks.emplace_back(PageMemoryStepBytes);
    EXPECT_EQ(BlockPoolState(TBlockPool::IndexPages).RunBytes, runs);
    const TBlockPoolState state = BlockPoolState(TBlockPool::IndexPages);
    EXPECT_GE(state.InUseBytes, 801 * PageMemoryStepBytes);
}

// Page entry arrays live in these blocks: copying, growing and shrinking one keeps its bytes.
TEST(PageMemoryTest, EntryBytesKeepTheirContentAcrossReallocation) {
    TPageEntryBytes a;
    a.Resize(3 * PageMemoryStepBytes, 3 * PageMemoryStepBytes);
    for (size_t i = 0; i < a.size(); ++i) a.data()[i] = static_cast<uint8_t>(i * 7);
    TPageEntryBytes b(a);
    a.Reallocate(40 * PageMemoryStepBytes);  // past the pooled limit
    a.Reallocate(3 * PageMemoryStepBytes);
    ASSERT_EQ(b.size(), a.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size()), 0);
    for (size_t i = 0; i < b.size(); ++i) ASSERT_EQ(b.data()[i], static_cast<uint8_t>(i * 7)) << i;
    b.swap(a);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size()), 0);
}

// Both pools hand out blocks that never overlap, whatever the sizes, and take back what they gave.
TEST(PageMemoryTest, EveryPoolKeepsItsBlocksApart) {
    for (TBlockPool pool : {TBlockPool::IndexPages, TBlockPool::SmallBlocks}) {
        const size_t step = BlockPoolStep(pool), largest = BlockPoolLargest(pool);
        const size_t inUse = BlockPoolState(pool).InUseBytes;
        std::mt19937 random(11);
        struct TTaken {
            uint8_t* Block;
            size_t Bytes;
            uint8_t Mark;
        };
        std::vector<TTaken> taken;
        for (int k = 0; k < 3000; ++k) {
            if (!taken.empty() && random() % 3 == 0) {
                size_t at = random() % taken.size();
                const TTaken t = taken[at];
                ASSERT_TRUE(std::all_of(t.Block, t.Block + t.Bytes, [&](uint8_t v) { return v == t.Mark; }));
                GiveBlock(pool, t.Block, t.Bytes);
                taken.erase(taken.begin() + static_cast<std::ptrdiff_t>(at));
                continue;
            }
            size_t bytes = 1 + random() % (largest + 2 * step);
            taken.push_back({TakeBlock(pool, bytes), bytes, static_cast<uint8_t>(k)});
            std::memset(taken.back().Block, taken.back().Mark, bytes);
        }
        for (const TTaken& t : taken) {
            ASSERT_TRUE(std::all_of(t.Block, t.Block + t.Bytes, [&](uint8_t v) { return v == t.Mark; }));
            GiveBlock(pool, t.Block, t.Bytes);
        }
        EXPECT_EQ(BlockPoolState(pool).InUseBytes, inUse);
    }
}

// Runs the pool gives back to the system may be mapped again by anyone: writing to fresh pages
// made after the pool let its runs go is no misuse of freed memory.
TEST(PageMemoryTest, RunsGivenBackLeaveNoFreedMarksBehind) {
    const TBlockPool pool = TBlockPool::IndexPages;
    if (BlockPoolState(pool).InUseBytes != 0) GTEST_SKIP() << "blocks of other tests are held";
    const size_t largest = BlockPoolLargest(pool);
    std::vector<uint8_t*> taken;
    for (size_t k = 0; k < 4 * (size_t(2) << 20) / largest; ++k) taken.push_back(TakeBlock(pool, largest));
    ASSERT_GE(BlockPoolState(pool).RunBytes, size_t(3) * (size_t(2) << 20));
    for (uint8_t* block : taken) GiveBlock(pool, block, largest);
    ASSERT_LE(BlockPoolState(pool).RunBytes, size_t(2) << 20);
    std::vector<void*> fresh;
    for (int k = 0; k < 4; ++k) {
        fresh.push_back(platform::AllocateZeroedPages(size_t(2) << 20));
        ASSERT_NE(fresh.back(), nullptr);
        std::memset(fresh.back(), 0x5A, size_t(2) << 20);
    }
    for (void* block : fresh) platform::FreeZeroedPages(block, size_t(2) << 20);
}

}  // namespace
}  // namespace dbengine
