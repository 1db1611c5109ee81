#pragma once
// A database folder on drive D: for shared-table tests, with a small table definition (a string
// key, an integer and, when asked, a memo), record helpers and file snapshots.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/session/DataDirectory.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/session/DataTable.h"
#include "dbengine/session/Engine.h"
#include "dbengine/testsupport/ErrorCode.h"
#include "dbengine/util/Coding.h"
#include "dbengine/util/EngineError.h"
#include "framework/core/Seams.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/testsupport/TestDrives.h"

namespace dbengine::testsupport {

class TableFixture : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeEngine();
        Session = GetEngineSession();
        Database = Session->OpenDataDirectory("D:\\", "D:\\", false);
        // No real waiting: lock retries sleep through this seam.
        framework::SetSleepHandler([this](uint32_t ms) { Sleeps.push_back(ms); });
    }
    void TearDown() override {
        framework::SetSleepHandler({});
        FinalizeEngine();
    }

    // Name (string 20, field 1), Count (integer, field 2) and, with a memo, Notes (field 3);
    // primary index on Name.
    static TTableDefinition Definition(bool withMemo) {
        TTableDefinition def;
        def.Fields.resize(withMemo ? 3 : 2);
        def.Fields[0].FieldNo = 1;
        def.Fields[0].Name = "Name";
        def.Fields[0].FieldType = fldString;
        def.Fields[0].Size = 20;
        def.Fields[1].FieldNo = 2;
        def.Fields[1].Name = "Count";
        def.Fields[1].FieldType = fldInteger;
        if (withMemo) {
            def.Fields[2].FieldNo = 3;
            def.Fields[2].Name = "Notes";
            def.Fields[2].FieldType = fldBlob;
            def.Fields[2].SubType = fldstMemo;
        }
        for (auto& f : def.Fields) ComputeValueSize(f);
        AssignFieldOffsets(def.Fields);
        def.PrimaryIndex.FieldCount = 1;
        def.PrimaryIndex.FieldNumbers[0] = 1;
        def.PrimaryIndex.KeySize = KeyPartSize(def.Fields[0]) + 1;
        def.PrimaryIndex.Unique = 1;
        return def;
    }

    // Creates the table through the registry and releases it again, leaving `records` records
    // whose Count is ten times the record number.
    void MakeTable(const std::string& name, bool withMemo, int records = 0) {
        ASSERT_EQ(Database->CreateSharedTable(name, false, false, Definition(withMemo)), 0);
        TDataTable* t = Database->FindTable(name, false);
        ASSERT_NE(t, nullptr);
        for (int i = 1; i <= records; ++i) SetCount(*t, i, i * 10);
        t->FlushBuffers();
        ASSERT_EQ(Database->ReleaseSharedTable(t, false, false, false), 0);
    }

    // Creates the named table from `def` through a cursor of its own, which is gone again on return.
    void CreateTableFrom(const std::string& name, const TTableDefinition& def) {
        TDataCursor creator(Database);
        creator.SetTableName(name);
        creator.SetExclusive(true);
        creator.CreateTable(def, false, false);
    }

    TDataTable* Open(const std::string& name, bool exclusive = false, bool shareExclusive = false) {
        TDataTable* t = nullptr;
        int32_t result =
            Database->OpenSharedTable(name, t, exclusive, shareExclusive, false, false, false, false);
        EXPECT_EQ(result, 0);
        return t;
    }

    static int32_t CountOffset(TDataTable& t) { return t.DataFile->GetFieldDescriptor(2).Offset; }

    // Writes Count of record r in the cache (appending when r is the next record).
    static void SetCount(TDataTable& t, int32_t r, int32_t value) {
        TRecord* rec = nullptr;
        ASSERT_TRUE(t.DataFile->GetRecord(nullptr, r, 1, false, false, rec));
        if (rec->RecordId() == 0) rec->Init(true);
        int32_t at = CountOffset(t);
        rec->Data()[at] = 1;
        PutInt32(rec->Data() + at + 1, value);
        rec->Modified = true;
        t.DataFile->ReleaseRecord(rec);
    }

    static int32_t GetCount(TDataTable& t, int32_t r) {
        TRecord* rec = nullptr;
        EXPECT_TRUE(t.DataFile->GetRecord(nullptr, r, 1, false, false, rec));
        int32_t value = GetInt32(rec->Data() + CountOffset(t) + 1);
        t.DataFile->ReleaseRecord(rec);
        return value;
    }

    // Visits every live record of the named table in primary-index order, read through an ordinary
    // open (which runs every header check); the table's record count as the cursor keeps it.
    int32_t ForEachRecord(const std::string& table,
                          const std::function<void(TDataCursor&, uint8_t*)>& visit) {
        TDataCursor c(Database);
        c.SetTableName(table);
        c.OpenCursor();
        std::vector<uint8_t> b(c.GetRecordSize());
        c.SetToBegin();
        while (c.GetNextRecord(b.data()) == 0) visit(c, b.data());
        return c.GetTableRecordCount();
    }
    // A short text field of a record ("" when NULL).
    static std::string TextOf(TDataCursor& c, uint16_t field, const uint8_t* record) {
        uint8_t v[32] = {};
        bool blank = false;
        c.GetField(field, record, v, blank);
        return std::string(reinterpret_cast<const char*>(v),
                           strnlen(reinterpret_cast<const char*>(v), sizeof v));
    }
    static int32_t IntegerOf(TDataCursor& c, uint16_t field, const uint8_t* record) {
        uint8_t v[8] = {};
        bool blank = false;
        c.GetField(field, record, v, blank);
        return GetInt32(v);
    }
    // A memo field of a record ("" when it cannot be opened).
    static std::string ReadMemo(TDataCursor& c, uint16_t field, uint8_t* record) {
        std::string memo;
        int32_t size = 0;
        if (c.OpenBlob(field, record, BlobOpenRead, false, true, size) == 0) {
            memo.resize(static_cast<size_t>(size));
            int32_t got = 0;
            c.GetBlob(field, record, 0, reinterpret_cast<uint8_t*>(memo.data()), size, got, false);
            c.FreeBlob(field, record, false);
        }
        return memo;
    }

    // What verify (or, unless verifyOnly, repair) logs of the named table opened exclusively,
    // without its start and end lines; "(not sound)" when it finds fault without a line.
    std::vector<std::string> VerifyLog(const std::string& table, bool verifyOnly) {
        std::vector<std::string> log;
        TDataCursor c(Database);
        c.SetTableName(table);
        c.SetExclusive(true);
        c.SetLogCallback([&](TDataCursor&, const std::string& text) {
            if (text.rfind("Verification of table", 0) != 0) log.push_back(text);
        });
        if (!c.VerifyRepairTable(verifyOnly, false, false, true, false) && log.empty())
            log.push_back("(not sound)");
        return log;
    }

    std::string Bytes(const std::string& fileName) const {
        std::ifstream in(Root / fileName, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool Exists(const std::string& fileName) const { return std::ifstream(Root / fileName).good(); }

    platform::testsupport::TTempFolder Root;
    platform::testsupport::TScopedDrives Drives{"D=" + Root.Path()};
    TDataSession* Session = nullptr;
    TDataDirectory* Database = nullptr;
    std::vector<uint32_t> Sleeps;
};

// A disk that fills at the k-th write from now: that write lands half its bytes, each later one none.
inline platform::TFileFaultHook DiskFullFromWrite(int k) {
    return [k, writes = 0](platform::TFileOperation op, const std::string&, int64_t, uint32_t count) mutable {
        platform::TFileFault f;
        if (op != platform::TFileOperation::Write || ++writes < k) return f;
        f.Error = platform::ERROR_DISK_FULL;
        f.Limit = writes == k ? count / 2 : 0;
        return f;
    };
}

}  // namespace dbengine::testsupport
