#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/testsupport/TableFixture.h"

namespace dbengine {
namespace {

// A record whose key changes: in place when the new key stays between its neighbours on the
// leaf, by a delete and an insert otherwise (another leaf, a leaf's first or last entry, a
// compressed leaf the new key would fill past its end). Whichever way, the index walks in
// order, its counts position every record, and verify finds nothing to repair.
class KeyReplaceTest : public testsupport::TableFixture {
protected:
    void Make(const std::string& table, uint8_t compression) {
        Table = table;
        TTableDefinition def = Definition(false);
        def.PrimaryIndex.Compression = compression;
        CreateTableFrom(table, def);
        C = std::make_unique<TDataCursor>(Database);
        C->SetTableName(table);
        C->OpenCursor();
        Buffer.assign(C->GetRecordSize(), 0);
    }
    void Put(const std::string& name, int32_t count) {
        uint8_t v[32] = {};
        std::memcpy(v, name.data(), name.size());
        C->PutField(1, Buffer.data(), v, false, false);
        PutInt32(v, count);
        C->PutField(2, Buffer.data(), v, false, false);
    }
    void Insert(const std::string& name, int32_t count) {
        C->ClearRecordBuffer(Buffer.data());
        Put(name, count);
        C->InsertRecord(Buffer.data(), false);
        Names[name] = count;
    }
    // Renames the record of that name, when there is one.
    void Rename(const std::string& from, const std::string& to) {
        if (Names.count(from) == 0) return;
        std::vector<uint8_t> key(C->GetRecordSize(), 0);
        uint8_t v[32] = {};
        std::memcpy(v, from.data(), from.size());
        C->PutField(1, key.data(), v, false, false);
        ASSERT_TRUE(C->FindKey(false, key.data(), 1, false, 0, Buffer.data())) << from;
        const int32_t count = Names[from];
        Put(to, count);
        C->ModifyRecord(Buffer.data(), true, false);
        Names.erase(from);
        Names[to] = count;
    }
    // The walk in index order gives the names and counts expected, each at its position.
    void ExpectWhole() {
        std::vector<std::pair<std::string, int32_t>> walked;
        C->SetToBegin();
        while (C->GetNextRecord(Buffer.data()) == 0) {
            uint8_t v[32] = {};
            bool blank = false;
            C->GetField(1, Buffer.data(), v, blank);
            std::string name(reinterpret_cast<char*>(v));
            C->GetField(2, Buffer.data(), v, blank);
            walked.emplace_back(name, GetInt32(v));
            EXPECT_EQ(C->GetSeqNo(), static_cast<int32_t>(walked.size())) << name;
        }
        const std::vector<std::pair<std::string, int32_t>> expected(Names.begin(), Names.end());
        EXPECT_EQ(walked, expected);
        C.reset();
        TDataCursor v(Database);
        v.SetTableName(Table);
        v.SetExclusive(true);
        EXPECT_TRUE(v.VerifyRepairTable(true, false, false, false, false));
    }

    std::string Table;
    std::unique_ptr<TDataCursor> C;
    std::vector<uint8_t> Buffer;
    std::map<std::string, int32_t> Names;  // the names sort as the index does (no case mixed)
};

TEST_F(KeyReplaceTest, KeysChangedInPlaceOrMovedKeepTheIndexWhole) {
    for (uint8_t compression : {uint8_t{icNone}, uint8_t{icFull}}) {
        SCOPED_TRACE(static_cast<int>(compression));
        Names.clear();
        Make("K" + std::to_string(compression), compression);
        auto name = [](int i) {
            char text[16];
            std::snprintf(text, sizeof text, "n%05d", i * 10);
            return std::string(text);
        };
        constexpr int Count = 1500;
        for (int i = 1; i <= Count; ++i) Insert(name(i), i);
        std::mt19937 random(17u + compression);
        // Between the neighbours (in place, unless at a leaf's end), past a neighbour, to the
        // front and to the back of the index.
        for (int i = 1; i <= Count; i += 7) Rename(name(i), name(i) + "a");
        for (int i = 3; i <= Count; i += 11) Rename(name(i), name(i + 1) + "b");
        for (int i = 5; i <= Count; i += 97) Rename(name(i), "a" + std::to_string(i));
        for (int i = 6; i <= Count; i += 89) Rename(name(i), "z" + std::to_string(i));
        // Names that grow in place, one after the other, until a compressed leaf would
        // overflow: the rest of them go by a delete and an insert, and the leaves split.
        for (int i = 200; i <= 600; ++i) {
            std::string longer = name(i) + "-";
            while (longer.size() < 19) longer += static_cast<char>('a' + random() % 26);
            Rename(name(i), longer);
        }
        ExpectWhole();
    }
}

}  // namespace
}  // namespace dbengine
