#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "dbengine/blob/BlobBuffer.h"
#include "dbengine/cursor/DataCursor.h"
#include "dbengine/data/DataFile.h"
#include "dbengine/data/Record.h"
#include "dbengine/index/IndexFile.h"
#include "dbengine/maint/Restructure.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/testsupport/Descriptors.h"
#include "dbengine/testsupport/TableFixture.h"
#include "dbengine/testsupport/WordKeys.h"
#include "dbengine/util/Coding.h"
#include "platform/CodePage.h"
#include "platform/Files.h"

namespace dbengine {
namespace {

using testsupport::CodeOf;
using testsupport::Field;
using testsupport::Index;
namespace fs = std::filesystem;

struct TRow {
    std::string Name;
    std::string City;  // empty: NULL
    int32_t Count;
    std::string Notes;  // empty: NULL
    int32_t Id = 0;
};

struct TLoss {
    int Cause;
    std::string Context;
    bool operator==(const TLoss&) const = default;
};

// Name (string 20), City (string 30), Count (integer), Notes (memo); primary index on Name,
// "ByCity" (not unique). Temporary tables go to D:\TMP\.
class RestructureTest : public testsupport::TableFixture {
protected:
    void SetUp() override {
        TableFixture::SetUp();
        fs::create_directory(fs::path(Root.Path()) / "TMP");
        Session->SetPrivateDir("D:\\TMP");
    }
    void TearDown() override {
        C.reset();
        TableFixture::TearDown();
    }

    static TTableDefinition Definition() {
        TTableDefinition def;
        def.Description = "people";
        def.Fields = {Field(1, "Name", fldString, 20), Field(2, "City", fldString, 30),
                      Field(3, "Count", fldInteger), Field(4, "Notes", fldBlob, 0, fldstMemo)};
        def.PrimaryIndex = Index("", {1}, true);
        def.SecondaryIndexes = {Index("ByCity", {2}, false)};
        return def;
    }

    void Create(const std::vector<TRow>& rows) {
        TDataCursor creator(Database);
        creator.SetTableName(Tn);
        creator.SetExclusive(true);
        creator.SetInMemory(InMemory);
        creator.CreateTable(Definition(), false, false);
        Open();
        for (const TRow& r : rows) Insert(r);
        Close();
    }
    void Open() {
        C = std::make_unique<TDataCursor>(Database);
        C->SetTableName(Tn);
        C->SetExclusive(true);
        C->SetInMemory(InMemory);
        C->OpenCursor();
    }
    void Close() { C.reset(); }

    void Insert(const TRow& row) {
        std::vector<uint8_t> b(C->GetRecordSize(), 0);
        C->InitRecord(b.data());
        uint8_t v[64] = {};
        std::memcpy(v, row.Name.data(), row.Name.size());
        C->PutField(1, b.data(), v, false, false);
        if (!row.City.empty()) {
            std::memset(v, 0, sizeof v);
            std::memcpy(v, row.City.data(), row.City.size());
            C->PutField(2, b.data(), v, false, false);
        }
        PutInt32(v, row.Count);
        C->PutField(3, b.data(), v, false, false);
        if (!row.Notes.empty()) {
            TBlobBuffer blob(nullptr, C->GetTable()->BlobFile.get());
            blob.Stamp = C->GetTable()->DataFile->NextBlobStamp();
            blob.SetSize(static_cast<int32_t>(row.Notes.size()));
            std::memcpy(blob.GetData(), row.Notes.data(), row.Notes.size());
            blob.Save();
            TFieldDescriptor d;
            C->GetFieldDesc(4, d);
            b[d.Offset] = 1;
            PutInt32(b.data() + d.Offset + 1, blob.FirstBlock);
            PutInt32(b.data() + d.Offset + 5, blob.Stamp);
        }
        C->InsertRecord(b.data(), false);
    }

    // Every live record in primary order, read by field name.
    std::vector<TRow> Rows() {
        Open();
        std::vector<TRow> rows;
        std::vector<uint8_t> b(C->GetRecordSize());
        C->SetToBegin();
        while (C->GetNextRecord(b.data()) == 0) {
            TRow r;
            r.Name = Text(b, "Name");
            r.City = Text(b, "City");
            TFieldDescriptor d;
            if (Desc("Count", d)) {
                uint8_t v[16] = {};
                bool blank = false;
                C->GetFieldValue(d, b.data(), v, blank);
                r.Count = d.FieldType == fldFloat ? static_cast<int32_t>(GetDouble(v)) : GetInt32(v);
            }
            if (Desc("Notes", d) && d.FieldType == fldBlob && b[d.Offset] != 0) {
                TBlobBuffer blob(nullptr, C->GetTable()->BlobFile.get());
                blob.FirstBlock = GetInt32(b.data() + d.Offset + 1);
                blob.Stamp = GetInt32(b.data() + d.Offset + 5);
                blob.Load();
                r.Notes.assign(reinterpret_cast<const char*>(blob.GetData()), static_cast<size_t>(blob.Size));
            }
            r.Id = GetInt32(b.data() + 5);
            rows.push_back(r);
        }
        Close();
        return rows;
    }
    bool Desc(const std::string& name, TFieldDescriptor& d) { return C->GetTableFieldDescByName(name, d); }
    std::string Text(const std::vector<uint8_t>& b, const std::string& name) {
        TFieldDescriptor d;
        if (!Desc(name, d)) return {};
        uint8_t v[64] = {};
        bool blank = false;
        C->GetFieldValue(d, b.data(), v, blank);
        return blank ? std::string() : std::string(reinterpret_cast<char*>(v));
    }

    // Restructures T to def; losses are recorded and answered with `answer`.
    void Restructure(const TTableDefinition& def, bool suppressBackup = false, bool answer = true,
                     bool stopAsking = false) {
        auto c = std::make_unique<TDataCursor>(Database);
        c->SetTableName(Tn);
        c->SetExclusive(true);
        c->SetInMemory(InMemory);
        c->SetDataLostCallback(
            [&](TDataCursor&, int cause, const std::string& context, bool& go, bool& stop) {
                Losses.push_back({cause, context});
                go = answer;
                stop = stopAsking;
            });
        c->SetRestructureProgressCallback([&](TDataCursor&, int percent) { Progress.push_back(percent); });
        c->RestructureTable(def, false, -1, suppressBackup, false, false);
        EXPECT_FALSE(c->IsCursorOpen());
    }

    std::map<std::string, std::string> Snapshot() {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(Root.Path()))
            if (e.is_regular_file())
                files[fs::relative(e.path(), Root.Path()).string()] =
                    Bytes(fs::relative(e.path(), Root.Path()).string());
        return files;
    }
    std::vector<std::string> FileNames() {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(Root.Path()))
            if (e.is_regular_file()) names.push_back(fs::relative(e.path(), Root.Path()).string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The record area of the data file: everything after the header and descriptors.
    std::string RecordBytes() {
        std::string dat = Bytes("T.DAT");
        size_t start = 127 + 4 * 768;
        return dat.substr(std::min(start, dat.size()));
    }

    std::vector<TRow> Sample() {
        return {{"alice", "Paris", 10, "first note"},
                {"bob", "Oslo", 20, ""},
                {"carol", "", 30, std::string(1500, 'c')},
                {"dave", "Paris", 40, "dd"}};
    }

    // The table's name, and one of its files' names as the disk has it.
    std::string OnDisk(const std::string& extension) const { return platform::AnsiToUtf8(Tn) + extension; }

    std::string Tn = "T";
    bool InMemory = false;
    std::unique_ptr<TDataCursor> C;
    std::vector<TLoss> Losses;
    std::vector<int> Progress;
};

bool SameRows(const std::vector<TRow>& a, const std::vector<TRow>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].Name != b[i].Name || a[i].City != b[i].City || a[i].Count != b[i].Count ||
            a[i].Notes != b[i].Notes || a[i].Id != b[i].Id)
            return false;
    return true;
}

// The full-text words of tables whose memos are written through the cursor's BLOB access, as
// an application writes them: each word key is compared with those of a table filled fresh.
class RestructureWordsTest : public RestructureTest {
protected:
    // Creates the named table and inserts the rows by field name; a field the definition lacks
    // is left out.
    void CreateFilled(const std::string& name, const TTableDefinition& def, const std::vector<TRow>& rows) {
        CreateTableFrom(name, def);
        TDataCursor c(Database);
        c.SetTableName(name);
        c.SetExclusive(true);
        c.OpenCursor();
        for (const TRow& row : rows) {
            std::vector<uint8_t> b(c.GetRecordSize(), 0);
            c.InitRecord(b.data());
            TFieldDescriptor d;
            auto put = [&](const char* field, const std::string& text) {
                if (text.empty() || !c.GetTableFieldDescByName(field, d)) return;
                uint8_t v[64] = {};
                std::memcpy(v, text.data(), text.size());
                c.PutFieldValue(d, b.data(), v, false, false);
            };
            put("Name", row.Name);
            put("City", row.City);
            if (c.GetTableFieldDescByName("Count", d)) {
                uint8_t v[8] = {};
                PutInt32(v, row.Count);
                c.PutFieldValue(d, b.data(), v, false, false);
            }
            if (!row.Notes.empty() && c.GetTableFieldDescByName("Notes", d)) {
                int32_t size = 0;
                ASSERT_EQ(c.OpenBlob(d.Position, b.data(), BlobOpenWrite, false, true, size), 0);
                ASSERT_EQ(
                    c.PutBlob(d.Position, b.data(), 0, reinterpret_cast<const uint8_t*>(row.Notes.data()),
                              static_cast<int32_t>(row.Notes.size()), false),
                    0);
            }
            c.InsertRecord(b.data(), false);
        }
    }

    // Every key of the table's full-text index as "field:WORD#id@recno", in index order.
    std::vector<std::string> WordKeys(const std::string& name) {
        return testsupport::ReadWordKeys(Database, name, true);
    }

    static TTableDefinition WithText(TTableDefinition def, std::vector<uint16_t> fields) {
        for (size_t k = 0; k < fields.size(); ++k) def.TextIndex.FieldNumbers[k] = fields[k];
        return def;
    }
    static bool Has(const std::vector<std::string>& keys, const std::string& key) {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    }
};

TEST_F(RestructureWordsTest, RebuildingTheFullTextIndexInPlaceAddsTheWordsOfStringsAndMemos) {
    CreateFilled("T", WithText(Definition(), {2}), Sample());
    ASSERT_TRUE(Has(WordKeys("T"), "2:PARIS#1@1"));
    ASSERT_FALSE(Has(WordKeys("T"), "4:FIRST#1@1"));
    std::string records = RecordBytes();

    // Notes joins the index: words of the stored memos come in, read from their chains.
    TTableDefinition def = WithText(Definition(), {2, 4});
    Restructure(def, true);
    EXPECT_TRUE(RecordBytes() == records) << "rebuilt in place";
    CreateFilled("F", def, Sample());
    std::vector<std::string> keys = WordKeys("T");
    EXPECT_EQ(keys, WordKeys("F"));
    EXPECT_TRUE(Has(keys, "4:FIRST#1@1"));
    EXPECT_TRUE(Has(keys, "4:" + std::string(60, 'C') + "#3@3")) << "a memo of three blocks";

    // New stop words alone rebuild the index too.
    def.StopWords = std::vector<std::string>{"note", "paris"};
    Restructure(def, true);
    CreateFilled("G", def, Sample());
    keys = WordKeys("T");
    EXPECT_EQ(keys, WordKeys("G"));
    EXPECT_FALSE(Has(keys, "4:NOTE#1@1"));
    EXPECT_FALSE(Has(keys, "2:PARIS#1@1"));

    // City leaves the index: its words go, the memo's stay.
    def = WithText(Definition(), {4});
    def.StopWords = std::vector<std::string>{"note", "paris"};
    Restructure(def, true);
    CreateFilled("H", def, Sample());
    EXPECT_EQ(WordKeys("T"), WordKeys("H"));
    EXPECT_TRUE(Losses.empty());
}

TEST_F(RestructureWordsTest, ACopyThatDropsAFieldKeepsMemosAndTheirWords) {
    CreateFilled("T", WithText(Definition(), {2, 4}), Sample());
    std::vector<TRow> before = Rows();
    // City (number 2) goes; Count and Notes keep their numbers and move up one position.
    TTableDefinition def;
    def.Fields = {Field(1, "Name", fldString, 20), Field(3, "Count", fldInteger),
                  Field(4, "Notes", fldBlob, 0, fldstMemo)};
    def.PrimaryIndex = Index("", {1}, true);
    def.TextIndex.FieldNumbers[0] = 4;
    Restructure(def, true);
    EXPECT_EQ(Losses.size(), before.size());
    for (const TLoss& loss : Losses) EXPECT_EQ(loss, (TLoss{dlFieldDropped, "City"}));
    for (TRow& row : before) row.City.clear();
    EXPECT_TRUE(SameRows(Rows(), before)) << "memos and record IDs survive";

    // The same table as it would be made fresh: fields numbered by position.
    TTableDefinition fresh;
    fresh.Fields = {Field(1, "Name", fldString, 20), Field(2, "Count", fldInteger),
                    Field(3, "Notes", fldBlob, 0, fldstMemo)};
    fresh.PrimaryIndex = Index("", {1}, true);
    fresh.TextIndex.FieldNumbers[0] = 3;
    CreateFilled("F", fresh, Sample());
    std::vector<std::string> keys = WordKeys("T");
    EXPECT_EQ(keys, WordKeys("F"));
    EXPECT_TRUE(Has(keys, "3:FIRST#1@1"));
    EXPECT_EQ(Bytes("T.BLB").size(), Bytes("F.BLB").size()) << "one chain for each memo, no more";
}

TEST_F(RestructureWordsTest, ARecordTheCopyRefusesLeavesNeitherChainNorWordsBehind) {
    std::vector<TRow> rows = Sample();
    rows[3].Count = rows[1].Count;  // dave repeats bob's count, with a memo of his own
    CreateFilled("T", WithText(Definition(), {4}), rows);
    TTableDefinition def = WithText(Definition(), {4});
    def.Fields[2].FieldType = fldFloat;
    def.SecondaryIndexes.push_back(Index("ByCount", {3}, true));
    Restructure(def, true);
    EXPECT_EQ(Losses, (std::vector<TLoss>{{dlKeyViolation, "ByCount"}}));
    rows.pop_back();
    CreateFilled("F", def, rows);
    EXPECT_EQ(WordKeys("T"), WordKeys("F"));
    EXPECT_EQ(Bytes("T.BLB").size(), Bytes("F.BLB").size()) << "the refused memo's chain was given back";
}

// The closed table's files move to their backup names, replacing an older backup.
TEST_F(RestructureTest, BackingUpTheFilesRenamesThemReplacingAnOldBackup) {
    Create({{"Ann", "Rome", 1, "note"}});
    const std::string dat = Bytes("T.DAT"), idx = Bytes("T.IDX"), blb = Bytes("T.BLB");
    std::ofstream(fs::path(Root.Path()) / "T.DBK") << "old backup";
    TDataCursor c(Database);
    c.SetTableName("T");
    c.SetExclusive(true);
    c.BackupTableFiles();
    EXPECT_FALSE(Exists("T.DAT"));
    EXPECT_FALSE(Exists("T.IDX"));
    EXPECT_FALSE(Exists("T.BLB"));
    EXPECT_EQ(Bytes("T.DBK"), dat);
    EXPECT_EQ(Bytes("T.IBK"), idx);
    EXPECT_EQ(Bytes("T.BBK"), blb);
}

TEST_F(RestructureTest, NamesAndDescriptionsRewriteOnlyTheDescriptors) {
    Create(Sample());
    std::string records = RecordBytes(), idx = Bytes("T.IDX"), blb = Bytes("T.BLB");
    std::vector<TRow> before = Rows();
    TTableDefinition def = Definition();
    def.Fields[1].Name = "Town";
    def.Fields[2].Description = "how many";
    def.Description = "other people";
    Restructure(def);
    EXPECT_TRUE(Losses.empty());
    EXPECT_TRUE(RecordBytes() == records) << "no record is rewritten";
    EXPECT_TRUE(Bytes("T.BLB") == blb);
    EXPECT_FALSE(Exists("T.DBK"));
    EXPECT_FALSE(Exists("T.IBK"));
    EXPECT_FALSE(Exists("T.BBK"));
    Open();
    TFieldDescriptor d;
    EXPECT_TRUE(C->GetTableFieldDescByName("Town", d));
    C->GetTableFieldDesc(3, d);
    EXPECT_EQ(d.Description, "how many");
    EXPECT_EQ(C->GetTableDescription(), "other people");
    Close();
    Open();
    std::vector<uint8_t> b(C->GetRecordSize());
    C->SetToBegin();
    for (const TRow& row : before) {
        ASSERT_EQ(C->GetNextRecord(b.data()), 0);
        EXPECT_EQ(Text(b, "Town"), row.City);
    }
}

TEST_F(RestructureTest, AddingASecondaryIndexBuildsOnlyThatIndex) {
    Create(Sample());
    std::string records = RecordBytes();
    Open();
    int32_t cityRoot = C->GetIndexDesc(1).RootPage;
    Close();
    TTableDefinition def = Definition();
    def.SecondaryIndexes.push_back(Index("ByCount", {3}, true));
    Restructure(def);
    EXPECT_TRUE(RecordBytes() == records) << "no record is rewritten";
    EXPECT_TRUE(Exists("T.IBK")) << "the index file's copy is kept";
    EXPECT_FALSE(Exists("T.DBK"));
    EXPECT_EQ(Progress.back(), 100);
    Open();
    EXPECT_EQ(C->GetSecondaryIndexCount(), 2);
    EXPECT_EQ(C->GetIndexDesc(1).RootPage, cityRoot) << "ByCity is not rebuilt";
    C->SetIndexName("ByCount");
    std::vector<uint8_t> b(C->GetRecordSize());
    C->SetToEnd();
    ASSERT_EQ(C->GetPriorRecord(b.data()), 0);
    EXPECT_EQ(Text(b, "Name"), "dave");
    Close();

    // Dropping the last secondary index builds nothing.
    Progress.clear();
    Restructure(Definition(), true);
    EXPECT_FALSE(Exists("T.IBK")) << "suppressed: the copy goes";
    Open();
    EXPECT_EQ(C->GetSecondaryIndexCount(), 1);
    Close();
    EXPECT_EQ(Rows().size(), 4u);
}

TEST_F(RestructureTest, ChangingASizeOrTypeCopiesEveryRecord) {
    for (bool suppress : {false, true}) {
        SCOPED_TRACE(suppress);
        Create(Sample());
        std::vector<TRow> before = Rows();
        TTableDefinition def = Definition();
        def.Fields[1].Size = 40;
        def.Fields[2].FieldType = fldFloat;
        Restructure(def, suppress);
        EXPECT_TRUE(Losses.empty());
        EXPECT_TRUE(SameRows(Rows(), before)) << "values, memos and record IDs survive";
        for (const char* backup : {"T.DBK", "T.IBK", "T.BBK"}) EXPECT_EQ(Exists(backup), !suppress) << backup;
        EXPECT_EQ(Progress.back(), 100);
        Open();
        TFieldDescriptor d;
        C->GetTableFieldDesc(2, d);
        EXPECT_EQ(d.Size, 40);
        EXPECT_EQ(C->GetLastRecordId(), 4);
        Insert({"erin", "Bonn", 50, ""});
        Close();
        EXPECT_EQ(Rows().back().Id, 5) << "numbering goes on";
        std::vector<std::string> left = FileNames();
        for (const std::string& n : left)
            EXPECT_FALSE(n.starts_with("TMP/")) << n << " left in the work folder";
        Database->DeleteTableFiles("T", false);
        for (const char* backup : {"T.DBK", "T.IBK", "T.BBK"}) fs::remove(fs::path(Root.Path()) / backup);
        Progress.clear();
    }
}

TEST_F(RestructureTest, LostRecordsAreReportedWithTheirCause) {
    // A dropped field: asked for every record until the caller stops the questions.
    Create(Sample());
    TTableDefinition def = Definition();
    def.Fields.erase(def.Fields.begin() + 2);
    Restructure(def);
    EXPECT_EQ(Losses, (std::vector<TLoss>(4, {3, "Count"})));
    EXPECT_EQ(Rows().size(), 4u);
    Losses.clear();
    Database->DeleteTableFiles("T", false);

    Create(Sample());
    Restructure(def, true, true, true);
    EXPECT_EQ(Losses, (std::vector<TLoss>{{3, "Count"}}));
    Losses.clear();
    Database->DeleteTableFiles("T", false);

    // A required field that holds NULL: the record is not copied.
    Create(Sample());
    def = Definition();
    def.Fields[1].Required = 1;
    Restructure(def);
    EXPECT_EQ(Losses, (std::vector<TLoss>{{2, "City"}}));
    std::vector<TRow> rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].Name, "dave");
    Losses.clear();
    Database->DeleteTableFiles("T", false);

    // A memo that becomes a string cannot be converted: asked for each memo held.
    Create(Sample());
    def = Definition();
    def.Fields[3] = Field(4, "Notes", fldString, 10);
    Restructure(def);
    EXPECT_EQ(Losses, (std::vector<TLoss>(3, {4, "Notes"})));
    rows = Rows();
    ASSERT_EQ(rows.size(), 4u) << "the records stay, without the value";
    for (const TRow& r : rows) EXPECT_EQ(r.Notes, "");
    Losses.clear();
    Database->DeleteTableFiles("T", false);

    // A new unique index over repeated values, with a copy and in place.
    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy);
        Create(Sample());
        def = Definition();
        if (copy) def.Fields[1].Size = 35;
        def.SecondaryIndexes.push_back(Index("OneCity", {2}, true));
        Restructure(def, true);
        EXPECT_EQ(Losses, (std::vector<TLoss>{{1, "OneCity"}}));
        rows = Rows();
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[2].Name, "carol") << "the later duplicate (dave) goes";
        Losses.clear();
        Database->DeleteTableFiles("T", false);
    }
}

TEST_F(RestructureTest, AbandoningLeavesTheSourceAsItWas) {
    TTableDefinition copying = Definition();
    copying.Fields[1].Size = 35;
    copying.SecondaryIndexes.push_back(Index("OneCity", {2}, true));
    TTableDefinition inPlace = Definition();
    inPlace.SecondaryIndexes.push_back(Index("OneCity", {2}, true));
    TTableDefinition dropping = Definition();
    dropping.Fields.pop_back();
    for (const TTableDefinition* def : {&copying, &inPlace, &dropping}) {
        Create(Sample());
        auto before = Snapshot();
        Restructure(*def, false, false);
        EXPECT_EQ(Losses.size(), 1u);
        EXPECT_TRUE(Snapshot() == before) << "a file changed or was left behind";
        EXPECT_EQ(Rows().size(), 4u);
        Losses.clear();
        Database->DeleteTableFiles("T", false);
    }
}

TEST_F(RestructureTest, AFailureAtAnyStepLeavesTheSourceIntact) {
    using Op = platform::TFileOperation;
    struct TFault {
        Op Operation;
        std::string PathPart;  // in the native path of the operation
        const char* OnlyWhileMissing = nullptr;
        const char* OnlyWhilePresent = nullptr;
    };
    struct TCase {
        const char* What;
        std::vector<TFault> Faults;
        bool Suppress;
        bool IndexOnly;
    } cases[] = {
        {"writing the new table", {{Op::Write, "/TMP/"}}, false, false},
        // A refused rename is followed by a copy: both fail.
        {"moving the data file aside", {{Op::Rename, "/T.DAT"}, {Op::Write, "/T.DBK"}}, false, false},
        {"moving the BLOB file aside", {{Op::Rename, "/T.BLB"}, {Op::Open, "/T.BLB", "T.DAT"}}, true, false},
        // The new files come beside the table first (a copy when the rename fails), then in.
        {"bringing the new files beside the table",
         {{Op::Rename, "/TMP/"}, {Op::Write, "/T.IDX~"}},
         false,
         false},
        {"moving the new files in", {{Op::Rename, "/T.IDX~"}}, false, false},
        {"copying the index file", {{Op::Write, "/T.IBK"}}, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        Create(Sample());
        auto before = Snapshot();
        std::vector<TRow> rows = Rows();
        TTableDefinition def = Definition();
        if (c.IndexOnly)
            def.SecondaryIndexes.push_back(Index("ByCount", {3}, false));
        else
            def.Fields[1].Size = 35;
        bool raised = false;
        {
            platform::TScopedFileFault fault([&](Op op, const std::string& path, int64_t, uint32_t) {
                for (const TFault& f : c.Faults) {
                    if (op != f.Operation || path.find(f.PathPart) == std::string::npos) continue;
                    if (f.OnlyWhileMissing != nullptr && Exists(f.OnlyWhileMissing)) continue;
                    if (f.OnlyWhilePresent != nullptr && !Exists(f.OnlyWhilePresent)) continue;
                    return platform::TFileFault{5};  // access denied
                }
                return platform::TFileFault{};
            });
            try {
                Restructure(def, c.Suppress);
            } catch (const EDbEngineError&) {
                raised = true;
            }
        }
        EXPECT_TRUE(raised);
        auto after = Snapshot();
        for (const auto& [name, bytes] : before) {
            if (name.starts_with("T.")) {
                EXPECT_TRUE(after[name] == bytes) << name << " changed";
            }
        }
        for (const auto& [name, bytes] : after)
            EXPECT_TRUE(before.count(name) == 1) << name << " left behind";
        EXPECT_TRUE(SameRows(Rows(), rows));
        Database->DeleteTableFiles("T", false);
    }
}

TEST_F(RestructureTest, NewFilesAreCopiedWhenTheyCannotBeRenamed) {
    Create(Sample());
    std::vector<TRow> rows = Rows();
    TTableDefinition def = Definition();
    def.Fields[1].Size = 35;
    int refused = 0;
    {
        platform::TScopedFileFault fault(
            [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                bool hit = op == platform::TFileOperation::Rename && path.find("/TMP/") != std::string::npos;
                if (hit) ++refused;
                return platform::TFileFault{hit ? 17u : 0u};  // not the same device
            });
        Restructure(def);
    }
    EXPECT_EQ(refused, 3);
    EXPECT_TRUE(SameRows(Rows(), rows));
    for (const std::string& n : FileNames()) EXPECT_FALSE(n.starts_with("TMP/")) << n;
}

TEST_F(RestructureTest, AnInMemoryTableIsRebuiltInMemory) {
    Database = Session->OpenDataDirectory("Memory", "", false);
    InMemory = true;
    Create(Sample());
    std::vector<TRow> rows = Rows();
    auto files = FileNames();
    TTableDefinition def = Definition();
    def.Fields[1].Size = 35;
    def.SecondaryIndexes.push_back(Index("ByCount", {3}, true));
    Restructure(def);
    EXPECT_TRUE(Losses.empty());
    EXPECT_TRUE(SameRows(Rows(), rows));
    EXPECT_EQ(FileNames(), files) << "nothing reaches the disk";
    Open();
    EXPECT_EQ(C->GetSecondaryIndexCount(), 2);
    TFieldDescriptor d;
    C->GetTableFieldDesc(2, d);
    EXPECT_EQ(d.Size, 35);
    Close();
    EXPECT_FALSE(Database->TableExists("T.DBK", true));
}

TEST_F(RestructureTest, EncryptingNeedsThePasswordOnlyAfterwards) {
    Create(Sample());
    std::vector<TRow> rows = Rows();
    TTableDefinition def = Definition();
    def.Encrypted = true;
    def.Password = "secret";
    Restructure(def, true);
    EXPECT_FALSE(Session->HasPassword("secret")) << "the password was the restructure's only";
    EXPECT_EQ(CodeOf([&] { Open(); }), DBE_NOTSUFFTABLERIGHTS);
    Session->AddPassword("secret");
    EXPECT_TRUE(SameRows(Rows(), rows));
    EXPECT_EQ(Bytes("T.DAT").find("alice"), std::string::npos) << "records are scrambled";
}

TEST_F(RestructureTest, PreconditionsAndDefinitionErrorsChangeNothing) {
    Create(Sample());
    auto before = Snapshot();
    auto c = std::make_unique<TDataCursor>(Database);
    c->SetTableName("T");
    EXPECT_EQ(CodeOf([&] { c->RestructureTable(Definition(), false, -1, false, false, false); }),
              DBE_NEEDEXCLACCESS);
    c->SetExclusive(true);
    TTableDefinition bad = Definition();
    bad.Fields[1].Name = "Name";
    EXPECT_EQ(CodeOf([&] { c->RestructureTable(bad, false, -1, false, false, false); }),
              DBE_INVALIDFIELDNAME);
    c->OpenCursor();
    EXPECT_EQ(CodeOf([&] { c->RestructureTable(Definition(), false, -1, false, false, false); }),
              DBE_TABLEOPEN);
    c.reset();
    EXPECT_TRUE(Snapshot() == before);
}

TEST_F(RestructureTest, LastRecordIdIsKeptOrReplaced) {
    Create(Sample());
    TTableDefinition def = Definition();
    def.Fields[1].Size = 35;
    auto c = std::make_unique<TDataCursor>(Database);
    c->SetTableName("T");
    c->SetExclusive(true);
    c->RestructureTable(def, false, 100, true, false, false);
    Open();
    EXPECT_EQ(C->GetLastRecordId(), 100);
    Close();
    def.Description = "x";
    c->RestructureTable(def, false, -1, true, false, false);
    Open();
    EXPECT_EQ(C->GetLastRecordId(), 100);
}

}  // namespace
}  // namespace dbengine

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "framework/core/Seams.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbengine {
namespace {

// A process is killed just before the n-th change it makes to a file of the table's folder (a
// write, a rename, a delete, a cut; the new table built in the temporary folder is no part of
// the table until it moves in), for every n until the operation goes through: a restructure that copies every
// record (keeping a backup or not) and a rename. The next look at the table finds it whole under
// its name, the old one or the new one, with every record and every index, and verify finds it
// clean; no spare file of the swap is left in the folder.
class KilledSwapTest : public RestructureTest {
protected:
    // No operation here needs more changes than this; a loop that reaches it has gone wrong.
    static constexpr int MaxChanges = 400;

    static bool Changes(platform::TFileOperation op) {
        using Op = platform::TFileOperation;
        return op == Op::Write || op == Op::Rename || op == Op::Delete || op == Op::SetEndOfFile;
    }

    // The changes to kill before, from a run of `operate` here: every rename, delete and cut, and
    // every write of the table's journal, with the writes on either side of them, and every eighth
    // other write (between two of those, a kill finds what it finds at the nearest one). The
    // last one is past the end: the operation goes through.
    std::vector<int> KillPoints(const std::function<void()>& operate) {
        std::vector<bool> plain;
        {
            platform::TScopedFileFault trace(
                [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                    if (Counts(op, path))
                        plain.push_back(op == platform::TFileOperation::Write &&
                                        path.find(".JNL") == std::string::npos);
                    return platform::TFileFault{};
                });
            operate();
        }
        std::vector<int> points;
        for (size_t i = 0; i < plain.size(); ++i)
            if (!plain[i] || (i > 0 && !plain[i - 1]) || (i + 1 < plain.size() && !plain[i + 1]) ||
                i % 8 == 0)
                points.push_back(static_cast<int>(i) + 1);
        points.push_back(static_cast<int>(plain.size()) + 1);
        return points;
    }

    static bool Counts(platform::TFileOperation op, const std::string& path) {
        return Changes(op) &&
               (op == platform::TFileOperation::Rename || path.find("/TMP/") == std::string::npos);
    }

    // Runs `operate` in a child killed before its n-th file change; true when it was killed.
    bool KilledAt(int n, const std::function<void()>& operate) {
        const int status = platform::testsupport::RunInChildProcess([&] {
            int changes = 0;
            platform::SetFileFaultHook(
                [&changes, n](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                    if (Counts(op, path) && ++changes == n) kill(getpid(), SIGKILL);
                    return platform::TFileFault{};
                });
            try {
                operate();
            } catch (...) {
                return 1;
            }
            return 0;
        });
        EXPECT_TRUE(status == -1 || status == 0) << "the operation failed: " << status;
        return status == -1;
    }

    // The rows of the table of that name by primary key, and its walk in ByCity order.
    std::vector<TRow> RowsOf(const std::string& name, int32_t& byCity) {
        auto c = std::make_unique<TDataCursor>(Database);
        c->SetTableName(name);
        c->SetExclusive(true);
        c->OpenCursor();
        std::vector<uint8_t> b(c->GetRecordSize());
        c->SetIndexName("ByCity");
        c->SetToBegin();
        byCity = 0;
        while (c->GetNextRecord(b.data()) == 0) ++byCity;
        c.reset();
        if (name == Tn) return Rows();
        return {};
    }

    bool VerifiesClean(const std::string& name) {
        TDataCursor c(Database);
        c.SetTableName(name);
        c.SetExclusive(true);
        return c.VerifyRepairTable(true, false, false, true, false);
    }

    void Clear() {
        for (const std::string& n : FileNames()) fs::remove(fs::path(Root.Path()) / n);
    }
    // The folder as `files` has it (a snapshot).
    void Put(const std::map<std::string, std::string>& files) {
        Clear();
        for (const auto& [name, bytes] : files) {
            std::ofstream out(fs::path(Root.Path()) / name, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    }

    // For a kill that left a journal beside T: the open that plays it back is killed before each
    // of its changes in turn, and `check` then looks at the table (its own open finishing what
    // the killed one began). Unless KORVANE_ENGINE_SOAK is set, such a kill is followed so when
    // the files it left are named otherwise than those of the last one followed (a move or a
    // deletion of the operation came between: each step of a swap is reached), and every fourth
    // other one (`sample` counts them). The number of recoveries killed.
    int KillRecoveries(const std::map<std::string, std::string>& left, int& sample,
                       const std::function<void()>& check) {
        auto journal = left.find(OnDisk(".JNL"));
        if (journal == left.end() || journal->second.empty()) return 0;
        std::string names;
        for (const auto& [name, bytes] : left) names += name + (bytes.empty() ? "(empty)|" : "|");
        const bool newStep = names != LastFollowedNames;
        if (std::getenv("KORVANE_ENGINE_SOAK") == nullptr && !newStep && sample++ % 4 != 0) return 0;
        LastFollowedNames = names;
        int killed = 0;
        for (int m = 1; m <= MaxChanges; ++m) {
            SCOPED_TRACE("its recovery killed before change " + std::to_string(m));
            Put(left);
            const bool k = KilledAt(m, [&] {
                TDataCursor c(Database);
                c.SetTableName(Tn);
                try {
                    c.OpenCursor();
                } catch (const EDbEngineError& e) {
                    // A renamed table is gone from its old name once the journal is played back.
                    if (e.ErrorCode != DBE_OSENOENT) throw;
                }
            });
            check();
            if (HasFailure() || !k) break;
            ++killed;
        }
        return killed;
    }

    std::string LastFollowedNames;

    // T opens with the rows and every index, verifies clean, and only its own files are left
    // (no backup unless one may stay; the temporary folder empty unless allowed).
    void CheckAfter(const std::vector<TRow>& rows, bool noBackup, bool noTemporary) {
        int32_t byCity = 0;
        std::vector<TRow> got;
        try {
            got = RowsOf(Tn, byCity);
        } catch (const EDbEngineError& e) {
            ADD_FAILURE() << "the table does not open: " << e.what();
        }
        EXPECT_TRUE(SameRows(got, rows));
        EXPECT_EQ(byCity, 4);
        EXPECT_TRUE(VerifiesClean(Tn));
        for (const std::string& name : FileNames()) {
            if (name.starts_with("TMP/")) {
                EXPECT_FALSE(noTemporary) << name << " left behind";
                continue;
            }
            EXPECT_TRUE(name.starts_with(OnDisk(".")) && !name.ends_with(".JNL")) << name << " left behind";
            if (noBackup) {
                EXPECT_FALSE(name.ends_with("BK")) << name << " left behind";
            }
        }
    }
};

// The restructures of the swap tests: one that copies every record into a new table, one that
// rebuilds an index in place; each with a backup kept and without.
struct TSwapCase {
    const char* What;
    bool IndexOnly;
    bool SuppressBackup;
};
const TSwapCase SwapCases[] = {{"copy, with backup", false, false},
                               {"copy, without backup", false, true},
                               {"index rebuild, with backup", true, false},
                               {"index rebuild, without backup", true, true}};

TTableDefinition SwapDefinition(TTableDefinition def, bool indexOnly) {
    if (indexOnly)
        def.SecondaryIndexes.push_back(Index("ByCount", {3}, false));
    else
        def.Fields[1].Size = 35;
    return def;
}

// Kills before every sampled change of each restructure of `cases`, and kills of the
// recoveries that follow them.
class KilledRestructureTest : public KilledSwapTest {
protected:
    void KillEverywhere(std::initializer_list<TSwapCase> cases) {
        for (const TSwapCase& one : cases) {
            SCOPED_TRACE(one.What);
            Clear();
            Create(Sample());
            const std::vector<TRow> rows = Rows();
            const auto start = Snapshot();
            const TTableDefinition def = SwapDefinition(Definition(), one.IndexOnly);
            const std::vector<int> points = KillPoints([&] { Restructure(def, one.SuppressBackup); });
            int followed = 0, recoveries = 0;
            for (int n : points) {
                SCOPED_TRACE("killed before change " + std::to_string(n));
                Put(start);
                const bool killed = KilledAt(n, [&] { Restructure(def, one.SuppressBackup); });
                EXPECT_EQ(killed, n != points.back());
                recoveries +=
                    KillRecoveries(Snapshot(), followed, [&] { CheckAfter(rows, one.SuppressBackup, true); });
                // The new table's files in the temporary folder go too, wherever the kill came.
                CheckAfter(rows, one.SuppressBackup, true);
                if (AlterAgain) {
                    // Whatever the kill left, the next restructure runs and leaves a whole table.
                    TTableDefinition again = Definition();
                    again.Fields[1].Size = 36;
                    EXPECT_EQ(CodeOf([&] { Restructure(again, true); }), 0);
                    CheckAfter(rows, one.SuppressBackup, true);
                }
                if (HasFailure()) return;
            }
            EXPECT_GT(recoveries, 0);
            RecordProperty(std::string("kills, ") + one.What, static_cast<int>(points.size()) - 1);
            RecordProperty(std::string("recoveries killed, ") + one.What, recoveries);
        }
    }

    bool AlterAgain = false;
};

// In suites of their own, so that each stays short.
class KilledRestructureWithoutBackupTest : public KilledRestructureTest {};

// A table whose name takes 250 bytes on the disk (125 letters of two bytes each there, one here):
// the work names beside it are made from the bytes the disk takes, and a kill anywhere leaves the
// old or the new table, which the next restructure changes again.
class KilledLongNameRestructureTest : public KilledRestructureTest {
protected:
    void SetUp() override {
        KilledRestructureTest::SetUp();
        Tn = std::string(125, '\xE9');
        AlterAgain = true;
    }
};

TEST_F(KilledRestructureTest, ARestructureKilledAnywhereLeavesTheOldOrTheNewTable) {
    KillEverywhere({SwapCases[0], SwapCases[2], SwapCases[3]});
}

TEST_F(KilledRestructureWithoutBackupTest, ARestructureKilledAnywhereLeavesTheOldOrTheNewTable) {
    KillEverywhere({SwapCases[1]});
}

TEST_F(KilledLongNameRestructureTest, ARestructureKilledAnywhereLeavesTheOldOrTheNewTable) {
    KillEverywhere({SwapCases[0], SwapCases[1], SwapCases[2]});
}

// The disk is full from the k-th write of the restructure on: it raises and leaves the table as
// it was, with no file of its own left, or goes through.
TEST_F(KilledSwapTest, ARestructureOnAFullDiskLeavesTheTableAsItWas) {
    for (const TSwapCase& one : SwapCases) {
        SCOPED_TRACE(one.What);
        Clear();
        Create(Sample());
        const std::vector<TRow> rows = Rows();
        const auto before = Snapshot();
        int k = 1;
        for (; k <= MaxChanges; ++k) {
            SCOPED_TRACE("the disk is full from write " + std::to_string(k));
            Put(before);
            const TTableDefinition def = SwapDefinition(Definition(), one.IndexOnly);
            bool failed = false;
            {
                platform::TScopedFileFault fault(testsupport::DiskFullFromWrite(k));
                try {
                    Restructure(def, one.SuppressBackup);
                } catch (const EDbEngineError&) {
                    failed = true;
                }
            }
            // A restructure that fails once the new table is in place (its last close) keeps the
            // backup asked for.
            CheckAfter(rows, one.SuppressBackup, true);
            if (failed) {
                for (const auto& [name, bytes] : Snapshot())
                    if (name.starts_with("T.") && !name.ends_with("BK")) {
                        EXPECT_TRUE(before.count(name) == 1) << name << " left behind";
                    }
            }
            if (HasFailure() || !failed) break;
        }
        EXPECT_LT(k, MaxChanges);
        if (HasFailure()) return;
    }
}

// A restructure without backup killed just before it lets go of its journal, whose work is all
// done by then (the new table in place, the old files gone): the table opens at once, alone or
// shared, with every row, and verifies clean. Each change to the journal after the last one to
// another file is a point to die before; the tables with memos and without (the old BLOB file and
// the new one then alike).
TEST_F(KilledSwapTest, ARestructureKilledAsItEndsItsSpentJournalOpensAtOnce) {
    using Op = platform::TFileOperation;
    for (const TSwapCase& one : {SwapCases[1], SwapCases[3]})
        for (const bool memos : {true, false}) {
            SCOPED_TRACE(std::string(one.What) + (memos ? ", with memos" : ", no memo"));
            Clear();
            std::vector<TRow> sample = Sample();
            if (!memos)
                for (TRow& r : sample) r.Notes.clear();
            Create(sample);
            const std::vector<TRow> rows = Rows();
            const auto start = Snapshot();
            const TTableDefinition def = SwapDefinition(Definition(), one.IndexOnly);
            std::vector<std::string> changed;
            {
                platform::TScopedFileFault trace([&](Op op, const std::string& path, int64_t, uint32_t) {
                    if (Counts(op, path)) changed.push_back(path);
                    return platform::TFileFault{};
                });
                Restructure(def, one.SuppressBackup);
            }
            std::vector<int> points;
            for (size_t i = changed.size(); i-- > 0 && changed[i].ends_with(".JNL");)
                points.push_back(static_cast<int>(i) + 1);
            ASSERT_FALSE(points.empty());
            for (int n : points) {
                SCOPED_TRACE("killed before change " + std::to_string(n) + " of " +
                             std::to_string(changed.size()));
                Put(start);
                EXPECT_TRUE(KilledAt(n, [&] { Restructure(def, one.SuppressBackup); }));
                for (const bool exclusive : {false, true}) {
                    TDataCursor c(Database);
                    c.SetTableName(Tn);
                    c.SetExclusive(exclusive);
                    EXPECT_EQ(CodeOf([&] { c.OpenCursor(); }), 0) << (exclusive ? "alone" : "shared");
                }
                CheckAfter(rows, true, true);
                if (HasFailure()) return;
            }
        }
}

TEST_F(KilledSwapTest, ARenameKilledAnywhereLeavesTheTableUnderOneName) {
    int followed = 0, recoveries = 0;
    for (bool withMemo : {true, false}) {
        SCOPED_TRACE(withMemo ? "with a BLOB file" : "without");
        int n = 1;
        for (; n <= MaxChanges; ++n) {
            SCOPED_TRACE("killed before change " + std::to_string(n));
            Clear();
            std::vector<TRow> sample = Sample();
            if (!withMemo) {
                TTableDefinition def = Definition();
                def.Fields.pop_back();
                TDataCursor creator(Database);
                creator.SetTableName("T");
                creator.SetExclusive(true);
                creator.CreateTable(def, false, false);
                creator.CloseCursor(false);
                Open();
                for (TRow& r : sample) {
                    r.Notes.clear();
                    Insert(r);
                }
                Close();
            } else {
                Create(sample);
            }
            const std::vector<TRow> rows = Rows();
            const bool killed =
                KilledAt(n, [&] { ASSERT_EQ(Database->RenameTableFiles("T", "U", false, false), 0); });
            recoveries += KillRecoveries(Snapshot(), followed, [&] {
                const bool there = Database->TableExists("T", false);
                EXPECT_NE(there, Database->TableExists("U", false))
                    << "the table is under both names or under none";
                EXPECT_TRUE(VerifiesClean(there ? "T" : "U"));
            });
            const bool old = Database->TableExists("T", false);
            const bool renamed = Database->TableExists("U", false);
            EXPECT_NE(old, renamed) << "the table is under both names or under none";
            const std::string name = old ? "T" : "U";
            int32_t byCity = 0;
            try {
                RowsOf(name, byCity);
                EXPECT_EQ(byCity, 4);
            } catch (const EDbEngineError& e) {
                ADD_FAILURE() << "the table does not open: " << e.what();
            }
            EXPECT_TRUE(VerifiesClean(name));
            // A kill after the last move leaves the journal, all of whose moves are made, under
            // the old name: the next look at that name (which finds no table there) removes it.
            if (!old) {
                TDataCursor gone(Database);
                gone.SetTableName("T");
                EXPECT_EQ(testsupport::CodeOf([&] { gone.OpenCursor(); }), DBE_OSENOENT);
            }
            for (const std::string& file : FileNames())
                EXPECT_TRUE(file.starts_with(name + ".") && !file.ends_with(".JNL"))
                    << file << " left behind";
            if (HasFailure() || !killed) break;
        }
        EXPECT_LT(n, MaxChanges);
        if (HasFailure()) return;
    }
    EXPECT_GT(recoveries, 0);
}

// A journal left by a kill names the table's files relative to its folder: opened through
// another drive letter (the drive map changed since), the table is played back as it would have
// been through the old one. A restructure killed half way through its moves, a rename killed
// after its first move, a flush killed once its journal was whole.
TEST_F(KilledSwapTest, AJournalLeftIsPlayedBackUnderAnotherDriveLetter) {
    using Op = platform::TFileOperation;
    struct TCase {
        const char* What;
        std::function<void()> Operate;
        // The operation's change to die before.
        std::function<bool(Op, const std::string&)> Dies;
        size_t Adds;  // records the table has once the journal is played back
    };
    int renames = 0;
    bool noted = false;
    auto secondRename = [&](Op op, const std::string& path) {
        return op == Op::Rename && path.find("/TMP/") == std::string::npos && ++renames == 2;
    };
    const TTableDefinition wider = SwapDefinition(Definition(), false);
    const TCase cases[] = {
        {"a restructure", [&] { Restructure(wider, false); }, secondRename, 0},
        {"a rename", [&] { Database->RenameTableFiles("T", "U", false, false); }, secondRename, 0},
        {"a flush",
         [&] {
             Open();
             Insert({"erin", "Rome", 50, std::string(900, 'e')});
             C->FlushBuffers(true, false, false, false, false);
         },
         [&](Op op, const std::string& path) {
             if (op != Op::Write) return false;
             if (path.ends_with(".JNL")) noted = true;
             return noted && !path.ends_with(".JNL");
         },
         1},
    };
    for (const TCase& one : cases) {
        SCOPED_TRACE(one.What);
        Clear();
        Create(Sample());
        const size_t rows = Rows().size();
        renames = 0;
        noted = false;
        const int status = platform::testsupport::RunInChildProcess([&] {
            platform::SetFileFaultHook([&](Op op, const std::string& path, int64_t, uint32_t) {
                if (one.Dies(op, path)) kill(getpid(), SIGKILL);
                return platform::TFileFault{};
            });
            one.Operate();
            return 0;
        });
        ASSERT_EQ(status, -1) << "not killed";
        ASSERT_TRUE(Exists("T.JNL"));
        {
            platform::testsupport::TScopedDrives moved("E=" + Root.Path());
            TDataDirectory* e = Session->OpenDataDirectory("E:\\", "E:\\", false);
            ASSERT_NE(e, nullptr);
            EXPECT_TRUE(e->TableExists("T", false));
            TDataCursor c(e);
            c.SetTableName("T");
            c.SetExclusive(true);
            ASSERT_EQ(CodeOf([&] { c.OpenCursor(); }), 0);
            std::vector<uint8_t> b(c.GetRecordSize());
            size_t walked = 0;
            c.SetIndexName("ByCity");
            c.SetToBegin();
            while (c.GetNextRecord(b.data()) == 0) ++walked;
            // A restructure and a rename are undone; the flush's new record is there, its journal
            // whole.
            EXPECT_EQ(walked, rows + one.Adds);
            c.CloseCursor(false);
            EXPECT_TRUE(c.VerifyRepairTable(true, false, false, true, false));
            Session->CloseDataDirectory(e, false);
        }
        for (const std::string& name : FileNames())
            EXPECT_TRUE(name.starts_with("TMP/") ||
                        (name.starts_with("T.") && !name.ends_with(".JNL") && !name.ends_with("~")))
                << name << " left behind";
        if (HasFailure()) return;
    }
}

// A forced repair (every index rebuilt) of a sound table killed at any change, or failing on a
// full disk from any write on, leaves the table as it was or as repaired: every record and index
// there, verify clean, no copy of its own left.
class KilledRepairTest : public KilledSwapTest {
protected:
    void Repair() {
        TDataCursor c(Database);
        c.SetTableName("T");
        c.SetExclusive(true);
        c.VerifyRepairTable(false, false, false, true, true);
    }
};

TEST_F(KilledRepairTest, AForcedRepairKilledAnywhereLeavesTheTableWhole) {
    Create(Sample());
    const std::vector<TRow> rows = Rows();
    const auto start = Snapshot();
    const std::vector<int> points = KillPoints([&] { Repair(); });
    int followed = 0, recoveries = 0;
    for (int n : points) {
        SCOPED_TRACE("killed before change " + std::to_string(n));
        Put(start);
        const bool killed = KilledAt(n, [&] { Repair(); });
        EXPECT_EQ(killed, n != points.back());
        recoveries += KillRecoveries(Snapshot(), followed, [&] { CheckAfter(rows, true, true); });
        CheckAfter(rows, true, true);
        if (HasFailure()) return;
    }
    EXPECT_GT(recoveries, 0);
}

TEST_F(KilledRepairTest, AForcedRepairOnAFullDiskLeavesTheTableAsItWas) {
    Create(Sample());
    const std::vector<TRow> rows = Rows();
    const auto before = Snapshot();
    int k = 1;
    for (; k <= MaxChanges; ++k) {
        SCOPED_TRACE("the disk is full from write " + std::to_string(k));
        Put(before);
        bool failed = false;
        {
            platform::TScopedFileFault fault(testsupport::DiskFullFromWrite(k));
            try {
                Repair();
            } catch (const EDbEngineError&) {
                failed = true;
            }
        }
        CheckAfter(rows, true, true);
        for (const std::string& name : FileNames())
            EXPECT_FALSE(name.ends_with("~")) << name << " left behind";
        if (HasFailure() || !failed) break;
    }
    EXPECT_LT(k, MaxChanges);
}

// Emptying the table: the open cursor empties it and closes. A kill at any change leaves it
// whole with every record or empty, and a full disk from any write on leaves it as it was or
// empties it, never a table that needs repair, and no file of the emptying is left.
class KilledEmptyTest : public KilledSwapTest {
protected:
    void Empty() {
        Open();
        C->EmptyTable();
        Close();
    }

    // T opens and verifies clean, its rows and its ByCity walk all there or all gone; only its
    // own files are left. Then it takes a record again.
    void CheckWholeOrEmpty(const std::vector<TRow>& rows, bool& emptied) {
        int32_t byCity = -1;
        std::vector<TRow> got;
        try {
            got = RowsOf("T", byCity);
        } catch (const EDbEngineError& e) {
            ADD_FAILURE() << "the table does not open: " << e.what();
        }
        emptied = got.empty();
        EXPECT_TRUE(emptied ? byCity == 0 : SameRows(got, rows) && byCity == 4)
            << got.size() << " rows, " << byCity << " in ByCity order";
        EXPECT_TRUE(VerifiesClean("T"));
        for (const std::string& name : FileNames()) {
            if (name.starts_with("TMP/")) continue;
            EXPECT_TRUE(name.starts_with("T.") && !name.ends_with(".JNL") && !name.ends_with("~"))
                << name << " left behind";
        }
        if (emptied) {
            Open();
            Insert(rows.front());
            Close();
            EXPECT_EQ(Rows().size(), 1u);
        }
    }
};

TEST_F(KilledEmptyTest, EmptyingKilledAnywhereLeavesTheWholeTableOrAnEmptyOne) {
    Create(Sample());
    const std::vector<TRow> rows = Rows();
    const auto start = Snapshot();
    const std::vector<int> points = KillPoints([&] { Empty(); });
    bool saw[2] = {false, false};
    int followed = 0, recoveries = 0;
    for (int n : points) {
        SCOPED_TRACE("killed before change " + std::to_string(n));
        Put(start);
        const bool killed = KilledAt(n, [&] { Empty(); });
        EXPECT_EQ(killed, n != points.back());
        bool emptied = false;
        const auto left = Snapshot();
        recoveries += KillRecoveries(left, followed, [&] {
            bool recovered = false;
            CheckWholeOrEmpty(rows, recovered);
        });
        Put(left);
        CheckWholeOrEmpty(rows, emptied);
        saw[emptied] = true;
        if (HasFailure()) return;
    }
    EXPECT_TRUE(saw[0] && saw[1]);
    EXPECT_GT(recoveries, 0);
}

TEST_F(KilledEmptyTest, EmptyingOnAFullDiskLeavesTheTableAsItWasOrEmpty) {
    Create(Sample());
    const std::vector<TRow> rows = Rows();
    const auto before = Snapshot();
    int k = 1;
    bool sawKept = false;
    for (; k <= MaxChanges; ++k) {
        SCOPED_TRACE("the disk is full from write " + std::to_string(k));
        Put(before);
        bool failed = false;
        {
            platform::TScopedFileFault fault(testsupport::DiskFullFromWrite(k));
            try {
                Open();
                C->EmptyTable();
            } catch (const EDbEngineError&) {
                failed = true;
            }
            try {
                Close();
            } catch (const EDbEngineError&) {
                failed = true;
            }
        }
        C.reset();
        bool emptied = false;
        CheckWholeOrEmpty(rows, emptied);
        if (failed && !emptied) sawKept = true;
        EXPECT_TRUE(failed || emptied);
        if (HasFailure() || !failed) break;
    }
    EXPECT_LT(k, MaxChanges);
    EXPECT_TRUE(sawKept);
}

// The operations of the power-cut tests: a creation that replaces the table, and restructures.
struct TPowerCutCase {
    const char* What;
    bool Restructure;  // else a creation replacing the table
    bool SuppressBackup;
};
const TPowerCutCase PowerCutCases[] = {{"a replacing creation", false, false},
                                       {"a restructure, with backup", true, false},
                                       {"a restructure, without backup", true, true}};

// Creating a table (with a BLOB field, a primary and a secondary index), killed before each of
// its changes: there is no table under the name, and it can be created again, or the table is
// whole and empty. Either way no file of the creation is left once the table is next opened or
// created, and a kill at every change landed until the creation went through.
class KilledCreateTest : public KilledSwapTest {
protected:
    void CreateT(bool overwrite = false) {
        TDataCursor c(Database);
        c.SetTableName("T");
        c.SetExclusive(true);
        c.CreateTable(Definition(), false, overwrite);
        c.CloseCursor(false);
    }

    // The City field's size in T as it stands.
    uint16_t CitySize() {
        Open();
        TFieldDescriptor d;
        C->GetTableFieldDescByName("City", d);
        Close();
        return d.ValueSize;
    }

    // T as `one` starts from, the operation run over every power cut, and each state checked.
    void PowerCutIn(const TPowerCutCase& one) {
        SCOPED_TRACE(one.What);
        Clear();
        if (one.Restructure) {
            Create(Sample());
        } else {
            CreateT();
            Open();
            Insert({"ann", "Oslo", 1, std::string(700, 'a')});
            Close();
        }
        const std::vector<TRow> rows = Rows();
        const uint16_t oldCity = CitySize();
        const TTableDefinition altered = SwapDefinition(Definition(), false);
        PowerCutEverywhere(
            [&] {
                if (one.Restructure)
                    Restructure(altered, one.SuppressBackup);
                else
                    CreateT(true);
            },
            [&](bool& old) {
                int32_t byCity = -1;
                try {
                    const std::vector<TRow> got = RowsOf("T", byCity);
                    if (one.Restructure) {
                        EXPECT_TRUE(SameRows(got, rows));
                        old = CitySize() == oldCity;
                    } else {
                        EXPECT_LE(got.size(), 1u);
                        old = got.size() == 1;
                    }
                    EXPECT_EQ(static_cast<size_t>(byCity), got.size());
                } catch (const EDbEngineError& e) {
                    ADD_FAILURE() << "the table does not open: " << e.what();
                }
                EXPECT_TRUE(VerifiesClean("T"));
                std::vector<std::string> files = {"T.BLB", "T.DAT", "T.IDX"};
                if (one.Restructure && !one.SuppressBackup && !old)
                    files = {"T.BBK", "T.BLB", "T.DAT", "T.DBK", "T.IBK", "T.IDX"};
                std::vector<std::string> left = FileNames();
                std::erase_if(left, [](const std::string& name) { return name.starts_with("TMP/"); });
                EXPECT_EQ(left, files);
            });
    }

    // Runs `operate` on the folder as it stands, under the setting that forces writes to the
    // disk, tracing its file operations; then builds every state a power cut can leave at each
    // of them and has `check` look at each (it says whether it found the old table); both the
    // old and the new table must be met.
    void PowerCutEverywhere(const std::function<void()>& operate,
                            const std::function<void(bool& old)>& check) {
        const std::map<std::string, std::string> start = Snapshot();
        Session->ForceBufferFlush = true;

        // 'W' write, 'T' cut (Position: the new length), 'F' a file flushed, 'S' a folder flushed
        // (File: the folder), 'X' deleted, 'R' renamed to To, 'O' made (or emptied) by an open.
        struct TOperation {
            char Kind;
            std::string File, To;
            int64_t Position = 0;
            uint32_t Count = 0;
        };
        std::vector<TOperation> trace;
        std::vector<std::map<std::string, std::string>> before;  // the folder before each, and at the end
        {
            const std::string root = Root.Path();
            platform::TScopedFileFault hook([&](platform::TFileOperation op, const std::string& native,
                                                int64_t position, uint32_t count) {
                using Op = platform::TFileOperation;
                TOperation o{0, {}, {}, position, count};
                const std::string relative =
                    native.starts_with(root + "/") ? native.substr(root.size() + 1) : std::string();
                if (op == Op::Flush && (native == root || fs::is_directory(native))) {
                    if (native == root || !relative.empty()) o.Kind = 'S', o.File = relative;
                } else if (!relative.empty()) {
                    o.File = relative;
                    o.Kind = op == Op::Write          ? 'W'
                             : op == Op::SetEndOfFile ? 'T'
                             : op == Op::Flush        ? 'F'
                             : op == Op::Delete       ? 'X'
                             : op == Op::Rename       ? 'R'
                             : op == Op::Open && position != static_cast<int64_t>(platform::OPEN_EXISTING)
                                 ? 'O'
                                 : 0;
                }
                if (o.Kind != 0) {
                    before.push_back(Snapshot());
                    trace.push_back(o);
                }
                return platform::TFileFault{};
            });
            operate();
        }
        before.push_back(Snapshot());
        Session->ForceBufferFlush = false;
        // A rename's target: the name that holds the moved bytes afterwards and did not before.
        for (size_t k = 0; k < trace.size(); ++k) {
            if (trace[k].Kind != 'R') continue;
            const std::string& moved = before[k].at(trace[k].File);
            for (const auto& [name, bytes] : before[k + 1])
                if (name != trace[k].File && bytes == moved &&
                    (!before[k].count(name) || before[k].at(name) != moved))
                    trace[k].To = name;
            ASSERT_FALSE(trace[k].To.empty()) << "rename of " << trace[k].File;
        }

        // Files by number (the same file under every name it takes), the names and what each file
        // holds, as the operation went.
        std::vector<int> fileOf(trace.size(), -1);
        std::map<std::string, int> live;
        int files = 0;
        for (const auto& [name, bytes] : start) live[name] = files++;
        const std::map<std::string, int> startNames = live;
        for (size_t k = 0; k < trace.size(); ++k) {
            TOperation& o = trace[k];
            if (o.Kind == 'S') continue;
            if (o.Kind == 'O' && !live.count(o.File)) {
                live[o.File] = files++;
            } else if (o.Kind == 'O') {
                if (o.Position == static_cast<int64_t>(platform::OPEN_ALWAYS))
                    o.Kind = 0;
                else
                    o.Kind = 'T', o.Position = 0;
            }
            if (o.Kind == 0) continue;
            ASSERT_TRUE(live.count(o.File)) << o.Kind << " " << o.File;
            fileOf[k] = live[o.File];
            if (o.Kind == 'X') live.erase(o.File);
            if (o.Kind == 'R') {
                live[o.To] = live[o.File];
                live.erase(o.File);
            }
        }
        auto isName = [](char kind) { return kind == 'O' || kind == 'X' || kind == 'R'; };
        auto isData = [](char kind) { return kind == 'W' || kind == 'T'; };
        // The folder whose flush puts a change of names on the disk.
        auto folderOf = [](const TOperation& o) {
            const std::string& name = o.Kind == 'R' ? o.To : o.File;
            const size_t slash = name.rfind('/');
            return slash == std::string::npos ? std::string() : name.substr(0, slash);
        };

        std::set<std::string> tried;
        int states = 0, old = 0, fresh = 0;
        for (size_t at = 0; at <= trace.size(); ++at) {
            SCOPED_TRACE("power cut before operation " + std::to_string(at) + " of " +
                         std::to_string(trace.size()));
            // Since each folder's last flush, and since each file's last flush.
            std::map<std::string, size_t> namesFrom;
            std::map<int, size_t> dataFrom;
            for (size_t k = 0; k < at; ++k) {
                if (trace[k].Kind == 'S') namesFrom[trace[k].File] = k + 1;
                if (trace[k].Kind == 'F') dataFrom[fileOf[k]] = k + 1;
            }
            auto flushed = [&](size_t k) {
                if (isName(trace[k].Kind)) {
                    auto it = namesFrom.find(folderOf(trace[k]));
                    return it != namesFrom.end() && k < it->second;
                }
                auto it = dataFrom.find(fileOf[k]);
                return it != dataFrom.end() && k < it->second;
            };
            std::vector<size_t> pending;
            for (size_t k = 0; k < at; ++k)
                if ((isName(trace[k].Kind) || isData(trace[k].Kind)) && !flushed(k)) pending.push_back(k);
            ASSERT_LE(pending.size(), 16u) << "operations not flushed";
            for (uint32_t pick = 0; pick < (1u << pending.size()); ++pick) {
                std::set<size_t> kept;
                for (size_t i = 0; i < pending.size(); ++i)
                    if ((pick >> i) & 1) kept.insert(pending[i]);
                std::map<std::string, int> names = startNames;
                std::map<int, std::string> bytes;
                for (const auto& [name, file] : startNames) bytes[file] = start.at(name);
                for (size_t k = 0; k < at; ++k) {
                    const TOperation& o = trace[k];
                    if (fileOf[k] < 0) continue;
                    if (!flushed(k) && !kept.count(k)) continue;
                    std::string& b = bytes[fileOf[k]];
                    if (o.Kind == 'O') {
                        names[o.File] = fileOf[k];
                    } else if (o.Kind == 'X') {
                        if (names.count(o.File) && names[o.File] == fileOf[k]) names.erase(o.File);
                    } else if (o.Kind == 'R') {
                        for (auto it = names.begin(); it != names.end(); ++it)
                            if (it->second == fileOf[k]) {
                                names.erase(it);
                                break;
                            }
                        names[o.To] = fileOf[k];
                    } else if (o.Kind == 'W') {
                        const std::string written =
                            before[k + 1].at(o.File).substr(static_cast<size_t>(o.Position), o.Count);
                        if (b.size() < o.Position + written.size())
                            b.resize(o.Position + written.size(), '\0');
                        b.replace(static_cast<size_t>(o.Position), written.size(), written);
                    } else if (o.Kind == 'T') {
                        b.resize(static_cast<size_t>(o.Position), '\0');
                    }
                }
                std::map<std::string, std::string> folder;
                std::string key;
                for (const auto& [name, file] : names) {
                    folder[name] = bytes[file];
                    key += name + '\0' + std::to_string(bytes[file].size()) + '\0' + bytes[file] + '\0';
                }
                if (!tried.insert(key).second) continue;
                ++states;
                Put(folder);
                SCOPED_TRACE("left: " + [&] {
                    std::string list;
                    for (const auto& [name, b] : folder)
                        list += name + " (" + std::to_string(b.size()) + ") ";
                    return list;
                }());
                bool wasOld = false;
                check(wasOld);
                ++(wasOld ? old : fresh);
                if (HasFailure()) return;
            }
        }
        EXPECT_GT(old, 0);
        EXPECT_GT(fresh, 0);
        RecordProperty("states", states);
    }
};

// A file under a name a creation makes its files under (T.DAT.NEW, T.IDX.NEW, T.BLB.NEW) that no
// journal names is the user's own: the creation refuses with the engine's error naming it, and
// leaves it, and the table it would have replaced, as they were.
TEST_F(KilledCreateTest, AUsersNewFileBesideACreationIsLeftAsItWas) {
    for (const char* extension : {".DAT.NEW", ".IDX.NEW", ".BLB.NEW"})
        for (const bool replacing : {false, true}) {
            SCOPED_TRACE(std::string(extension) + (replacing ? ", replacing a table" : ""));
            Clear();
            if (replacing) {
                CreateT();
                Open();
                Insert({"ann", "Oslo", 1, std::string(700, 'a')});
                Close();
            }
            const std::string name = std::string("T") + extension;
            std::ofstream(fs::path(Root.Path()) / name, std::ios::binary) << "the user's own";
            const auto before = Snapshot();
            try {
                CreateT(true);
                ADD_FAILURE() << "created";
            } catch (const EDbEngineError& e) {
                EXPECT_EQ(e.ErrorCode, DBE_TABLEEXISTS);
                EXPECT_EQ(e.ErrorTable, "D:\\" + name);
            }
            EXPECT_TRUE(Snapshot() == before) << "a file changed";
            if (replacing) {
                EXPECT_EQ(Rows().size(), 1u);
                Close();
            }
            if (HasFailure()) return;
        }
}

// A creation that replaces a table meets a full disk at each of its writes in turn (the first
// failing write lands half of its bytes): when it raises, the old table is there, whole, with its
// rows; when it goes through, the new one is, empty. No file of the creation is left either way.
TEST_F(KilledCreateTest, AReplacingCreationOnAFullDiskKeepsTheOldTableUntilTheNewOneIsWhole) {
    bool finished = false;
    for (int k = 1; k <= 200 && !finished; ++k) {
        SCOPED_TRACE("the disk full from write " + std::to_string(k));
        Clear();
        CreateT();
        Open();
        Insert({"ann", "Oslo", 1, std::string(700, 'a')});
        Close();
        int writes = 0;
        bool full = false;
        bool failed = false;
        {
            platform::TScopedFileFault fault(
                [&](platform::TFileOperation op, const std::string&, int64_t, uint32_t count) {
                    platform::TFileFault f;
                    if (op != platform::TFileOperation::Write || ++writes < k) return f;
                    f.Error = platform::ERROR_DISK_FULL;
                    f.Limit = full ? 0 : count / 2;
                    full = true;
                    return f;
                });
            failed = CodeOf([&] { CreateT(true); }) != 0;
        }
        EXPECT_EQ(failed, full);
        finished = !failed;
        try {
            EXPECT_EQ(Rows().size(), failed ? 1u : 0u) << (failed ? "the old table is gone" : "");
            Close();
        } catch (const EDbEngineError& e) {
            ADD_FAILURE() << "the table does not open: " << e.what();
        }
        EXPECT_TRUE(VerifiesClean("T"));
        EXPECT_EQ(FileNames(), (std::vector<std::string>{"T.BLB", "T.DAT", "T.IDX"}));
        if (HasFailure()) return;
    }
    EXPECT_TRUE(finished);
}

// A creation that replaces a table, killed before each of its changes in turn, and the
// recoveries of what each kill left killed in turn too: the old table stays, whole with its row,
// until the new one is whole in its place; either opens, verifies clean and leaves no file of the
// creation behind.
TEST_F(KilledCreateTest, AReplacingCreationKilledAnywhereKeepsTheOldTableUntilTheNewOneIsWhole) {
    auto start = [&] {
        Clear();
        CreateT();
        Open();
        Insert({"ann", "Oslo", 1, std::string(700, 'a')});
        Close();
    };
    auto check = [&](bool& old) {
        ASSERT_TRUE(Database->TableExists("T", false)) << "no table under the name";
        int32_t byCity = -1;
        try {
            const size_t rows = RowsOf("T", byCity).size();
            old = rows == 1;
            EXPECT_EQ(static_cast<size_t>(byCity), rows);
            EXPECT_LE(rows, 1u);
        } catch (const EDbEngineError& e) {
            ADD_FAILURE() << "the table does not open: " << e.what();
        }
        EXPECT_TRUE(VerifiesClean("T"));
        EXPECT_EQ(FileNames(), (std::vector<std::string>{"T.BLB", "T.DAT", "T.IDX"}));
    };
    int n = 1, followed = 0, recoveries = 0;
    bool saw[2] = {false, false};
    for (; n <= MaxChanges; ++n) {
        SCOPED_TRACE("killed before change " + std::to_string(n));
        start();
        const bool killed = KilledAt(n, [&] { CreateT(true); });
        recoveries += KillRecoveries(Snapshot(), followed, [&] {
            bool old = false;
            check(old);
        });
        bool old = false;
        check(old);
        saw[old] = true;
        if (HasFailure() || !killed) break;
    }
    EXPECT_LT(n, MaxChanges);
    EXPECT_TRUE(saw[0] && saw[1]);
    EXPECT_GT(recoveries, 0);
    RecordProperty("kills", n - 1);
}

// A creation that replaces a table, and a restructure of one (four rows, memos among them) with a
// backup kept and without, under the setting that forces writes to the disk, with their file
// operations in the table's folder and the work folder traced. A power cut keeps of each file
// what its last flush put on the disk, and of a folder's names (made, renamed, deleted; a rename
// counts in the folder it renames into) what that folder's last flush put there; of what came
// since, any part, in the order it was made. Every state such a cut can leave at every point of
// the operation is built, and in each the table opens at once as the old one or the new one, with
// its rows, verifies clean, and no file of the operation is left beside it but a backup asked
// for (a work file deleted from the work folder, never flushed, may come back there).
TEST_F(KilledCreateTest, APowerCutAnywhereInAReplacingCreationKeepsTheOldTableOrTheNew) {
    PowerCutIn(PowerCutCases[0]);
}

// A rename of a table (a BLOB file and two indexes), cut by a power failure anywhere, as above:
// the table is whole under one of its names, with its rows, and verifies clean; a look at the old
// name finds nothing there, and no file of the table is left under the other name.
TEST_F(KilledCreateTest, APowerCutAnywhereInARenameLeavesTheTableWholeUnderOneName) {
    Clear();
    CreateT();
    Open();
    Insert({"ann", "Oslo", 1, std::string(700, 'a')});
    Close();
    const std::vector<TRow> rows = Rows();
    PowerCutEverywhere(
        [&] { ASSERT_EQ(Database->RenameTableFiles("T", "U", false, false), 0); },
        [&](bool& old) {
            old = Database->TableExists("T", false);
            EXPECT_NE(old, Database->TableExists("U", false))
                << "the table is under both names or under none";
            const std::string name = old ? "T" : "U";
            int32_t byCity = -1;
            Tn = name;  // the name the fixture reads rows under
            try {
                EXPECT_TRUE(SameRows(RowsOf(name, byCity), rows));
                EXPECT_EQ(byCity, 1);
            } catch (const EDbEngineError& e) {
                ADD_FAILURE() << "the table does not open: " << e.what();
            }
            Tn = "T";
            EXPECT_TRUE(VerifiesClean(name));
            if (!old) {
                TDataCursor gone(Database);
                gone.SetTableName("T");
                EXPECT_EQ(testsupport::CodeOf([&] { gone.OpenCursor(); }), DBE_OSENOENT);
            }
            std::vector<std::string> left = FileNames();
            std::erase_if(left, [](const std::string& file) { return file.starts_with("TMP/"); });
            EXPECT_EQ(left, (std::vector<std::string>{name + ".BLB", name + ".DAT", name + ".IDX"}));
        });
}

// In suites of their own, so that each stays short.
class PowerCutRestructureTest : public KilledCreateTest {};
class PowerCutRestructureWithoutBackupTest : public KilledCreateTest {};

TEST_F(PowerCutRestructureTest, APowerCutAnywhereInARestructureKeepsTheOldTableOrTheNew) {
    PowerCutIn(PowerCutCases[1]);
}

TEST_F(PowerCutRestructureWithoutBackupTest, APowerCutAnywhereInARestructureKeepsTheOldTableOrTheNew) {
    PowerCutIn(PowerCutCases[2]);
}

TEST_F(KilledCreateTest, ACreationKilledAnywhereLeavesNoTableOrAWholeOne) {
    int n = 1, absent = 0, whole = 0;
    for (; n <= MaxChanges; ++n) {
        SCOPED_TRACE("killed before change " + std::to_string(n));
        Clear();
        const bool killed = KilledAt(n, [&] { CreateT(); });
        if (!Database->TableExists("T", false)) {
            ++absent;
            EXPECT_EQ(CodeOf([&] { CreateT(); }), 0) << "the table cannot be created again";
        } else {
            ++whole;
        }
        int32_t byCity = -1;
        try {
            RowsOf("T", byCity);
            Open();
            Insert({"ann", "Oslo", 1, std::string(700, 'a')});
            Close();
            EXPECT_EQ(Rows().size(), 1u);
        } catch (const EDbEngineError& e) {
            ADD_FAILURE() << "the table does not open: " << e.what();
        }
        EXPECT_EQ(byCity, 0);
        EXPECT_TRUE(VerifiesClean("T"));
        EXPECT_EQ(FileNames(), (std::vector<std::string>{"T.BLB", "T.DAT", "T.IDX"}));
        if (HasFailure() || !killed) break;
    }
    EXPECT_LT(n, MaxChanges);
    EXPECT_GT(absent, 0);
    EXPECT_GT(whole, 1);
    RecordProperty("kills", n - 1);
}

// A deletion killed before each of its file changes in turn leaves the table whole (with its row
// and its indexes, verify clean, and a deletion then takes it) or gone whole: the next deletion
// says there is no table and leaves no file of it behind, or the next creation makes a whole one
// (no index or BLOB file of the old table under it).
TEST_F(KilledCreateTest, ADeletionKilledAnywhereLeavesTheTableWholeOrGoneWhole) {
    auto drop = [&] {
        TDataCursor c(Database);
        c.SetTableName("T");
        c.DeleteTable();
    };
    int n = 1, whole = 0, gone = 0;
    for (; n <= MaxChanges; ++n) {
        SCOPED_TRACE("killed before change " + std::to_string(n));
        Clear();
        CreateT();
        Open();
        Insert({"ann", "Oslo", 1, std::string(700, 'a')});
        Close();
        const bool killed = KilledAt(n, drop);
        if (Database->TableExists("T", false)) {
            ++whole;
            int32_t byCity = -1;
            try {
                EXPECT_EQ(RowsOf("T", byCity).size(), 1u);
            } catch (const EDbEngineError& e) {
                ADD_FAILURE() << "the table does not open: " << e.what();
            }
            EXPECT_EQ(byCity, 1);
            EXPECT_TRUE(VerifiesClean("T"));
            EXPECT_EQ(CodeOf(drop), 0);
            EXPECT_TRUE(FileNames().empty());
        } else if (++gone % 2 == 1) {
            EXPECT_EQ(CodeOf(drop), DBE_OSENOENT);
            EXPECT_TRUE(FileNames().empty()) << FileNames().front();
        } else {
            EXPECT_EQ(CodeOf([&] { CreateT(); }), 0) << "the table cannot be created again";
            EXPECT_EQ(Rows().size(), 0u);
            Close();
            EXPECT_TRUE(VerifiesClean("T"));
            EXPECT_EQ(FileNames(), (std::vector<std::string>{"T.BLB", "T.DAT", "T.IDX"}));
        }
        if (HasFailure() || !killed) break;
    }
    EXPECT_LT(n, MaxChanges);
    EXPECT_GT(gone, 2);
    RecordProperty("kills", n - 1);
}

// Deleting a table is how room is made on a full disk: a journal that cannot be written there does
// not keep the table from going, and no data, index or BLOB file of it stays.
TEST_F(KilledCreateTest, ADeletionOnAFullDiskStillDeletesTheTable) {
    Clear();
    CreateT();
    Open();
    Insert({"ann", "Oslo", 1, std::string(700, 'a')});
    Close();
    int writes = 0;
    int code = -1;
    {
        platform::TScopedFileFault fault(
            [&](platform::TFileOperation op, const std::string&, int64_t, uint32_t) {
                platform::TFileFault f;
                if (op != platform::TFileOperation::Write) return f;
                ++writes;
                f.Error = platform::ERROR_DISK_FULL;
                return f;
            });
        code = CodeOf([&] {
            TDataCursor c(Database);
            c.SetTableName("T");
            c.DeleteTable();
        });
    }
    EXPECT_GT(writes, 0) << "the deletion wrote nothing that the full disk could refuse";
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(Database->TableExists("T", false));
    for (const std::string& name : FileNames())
        EXPECT_TRUE(name.ends_with(".JNL")) << name << " is left over";
    EXPECT_EQ(CodeOf([&] { CreateT(); }), 0) << "the table cannot be created again";
    EXPECT_EQ(Rows().size(), 0u);
    Close();
    EXPECT_TRUE(VerifiesClean("T"));
}

// Two processes on one table: one restructures it (with a backup and without), renames it away
// and back, empties and fills it again, and flushes changes to it held alone, round after round;
// the other asks whether it exists, opens it (shared or alone: refused or not) and walks it, again
// and again. The second never changes a file of the folder, each of its opens finds a whole table
// or is refused, and the table is whole at the end.
class TwoProcessTableTest : public KilledSwapTest {
protected:
    static void RealSleeps(TDataSession* session) {
        framework::SetSleepHandler([](uint32_t ms) { usleep(ms * 1000); });
        session->SetLockWaitTime(2);
        session->SetLockRetryCount(200);
    }

    // Runs `step` until it goes through, while the other process holds the table for a moment.
    static bool Retried(const std::function<void()>& step) {
        for (int attempt = 0; attempt < 2000; ++attempt) {
            try {
                step();
                return true;
            } catch (const EDbEngineError& e) {
                if (e.ErrorCode != DBE_OSEACCES) {
                    std::fprintf(stderr, "worker: %s\n", e.what());
                    return false;
                }
            }
            usleep(1000);
        }
        std::fprintf(stderr, "worker: refused every time\n");
        return false;
    }
};

TEST_F(TwoProcessTableTest, OneChangesTheTablesFilesTheOtherOnlyLooksAndTheTableStaysWhole) {
    Create(Sample());
    const std::vector<TRow> rows = Rows();
    int stop[2], report[2];
    ASSERT_EQ(pipe(stop), 0);
    ASSERT_EQ(pipe(report), 0);
    const int rounds = std::getenv("KORVANE_ENGINE_SOAK") != nullptr ? 40 : 6;
    platform::testsupport::TChildProcess looker([&] {
        close(stop[1]);
        close(report[0]);
        RealSleeps(Session);
        // Any change but the deletion of a journal (which an open makes only of one it can take
        // and finds empty: no operation's) counts.
        int changes = 0;
        platform::SetFileFaultHook(
            [&changes](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                using Op = platform::TFileOperation;
                if (op == Op::Write || op == Op::Rename || op == Op::SetEndOfFile ||
                    (op == Op::Delete && !path.ends_with(".JNL"))) {
                    ++changes;
                    std::fprintf(stderr, "looker changed %d %s\n", static_cast<int>(op), path.c_str());
                }
                return platform::TFileFault{};
            });
        fcntl(stop[0], F_SETFL, O_NONBLOCK);
        int opened = 0, refused = 0, bad = 0;
        char c = 0;
        for (int i = 0; read(stop[0], &c, 1) != 1; ++i) {
            Database->TableExists("T", false);
            Database->TableExists("U", false);
            TDataCursor cursor(Database);
            cursor.SetTableName("T");
            cursor.SetExclusive(i % 5 == 4);
            try {
                cursor.OpenCursor();
                std::vector<uint8_t> b(cursor.GetRecordSize());
                int walked = 0;
                cursor.SetToBegin();
                while (cursor.GetNextRecord(b.data()) == 0) ++walked;
                cursor.SetIndexName("ByCity");
                cursor.SetToBegin();
                int byCity = 0;
                while (cursor.GetNextRecord(b.data()) == 0) ++byCity;
                // Whole: four records (none between an emptying and its filling), as many in
                // either order.
                if (walked != byCity || (walked != 4 && walked != 0)) {
                    std::fprintf(stderr, "looker: %d records, %d by city\n", walked, byCity);
                    ++bad;
                }
                cursor.CloseCursor(false);
                ++opened;
            } catch (const EDbEngineError& e) {
                if (e.ErrorCode != DBE_OSEACCES && e.ErrorCode != DBE_OSENOENT) {
                    std::fprintf(stderr, "looker: %s\n", e.what());
                    ++bad;
                }
                ++refused;
            }
        }
        platform::SetFileFaultHook({});
        const int counts[4] = {opened, refused, bad, changes};
        return write(report[1], counts, sizeof counts) == sizeof counts ? 0 : 9;
    });
    close(stop[0]);
    close(report[1]);
    ASSERT_TRUE(looker.Started());
    const int worked = platform::testsupport::RunInChildProcess([&] {
        RealSleeps(Session);
        const TTableDefinition defs[2] = {SwapDefinition(Definition(), false), Definition()};
        for (int round = 0; round < rounds; ++round) {
            const bool ok = Retried([&] { Restructure(defs[round % 2], round % 4 < 2); }) &&
                            Retried([&] { Database->RenameTableFiles("T", "U", false, false); }) &&
                            Retried([&] { Database->RenameTableFiles("U", "T", false, false); }) &&
                            Retried([&] {
                                Open();
                                C->EmptyTable();
                                for (const TRow& r : Sample()) Insert(r);
                                Close();
                            }) &&
                            Retried([&] {
                                Open();
                                std::vector<uint8_t> b(C->GetRecordSize());
                                C->SetToBegin();
                                if (C->GetNextRecord(b.data()) != 0) throw std::runtime_error("no record");
                                C->FlushBuffers(true, false, false, false, false);
                                Close();
                            });
            C.reset();
            if (!ok) return 1;
        }
        return 0;
    });
    EXPECT_EQ(worked, 0);
    ASSERT_EQ(write(stop[1], "s", 1), 1);
    int counts[4] = {};
    ASSERT_EQ(read(report[0], counts, sizeof counts), static_cast<ssize_t>(sizeof counts));
    EXPECT_EQ(looker.Wait(), 0);
    close(stop[1]);
    close(report[0]);
    EXPECT_GT(counts[0], 0) << "the looker never opened the table";
    EXPECT_GT(counts[1], 0) << "the looker was never refused";
    EXPECT_EQ(counts[2], 0) << "the looker saw a table that was not whole";
    EXPECT_EQ(counts[3], 0) << "the looker changed a file";
    RecordProperty("opened", counts[0]);
    RecordProperty("refused", counts[1]);
    CheckAfter(rows, false, true);
}

}  // namespace
}  // namespace dbengine
