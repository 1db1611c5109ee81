/*
 * Checks the verification of an index file's header, which either just reports damage or also
 * repairs it. The fixture builds a sound header over a fake table, each damage case spoils one
 * part of it, and the same VerifyHeader call then runs in both modes while the cursor's log
 * callback collects the lines it reports. Verification must leave the encoded header unchanged;
 * repair must change it as the case expects and mark it modified. A second test takes sound
 * headers, one on disk and one with an internal primary index, and expects no line from either.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/file/FileList.h"
#include "dbengine/index/IndexFile.h"
#include "dbengine/index/testsupport/IndexTestSupport.h"
#include "dbengine/session/DataSession.h"
#include "platform/testsupport/TestDrives.h"

namespace dbengine {
namespace {

using platform::testsupport::ReadNativeFile;
using platform::testsupport::TScopedDrives;
using platform::testsupport::TTempFolder;
using testsupport::CodeOf;
using testsupport::TFakeIndexTable;
using Lines = std::vector<std::string>;

// Fills the field numbers from slot 0 without a gap and counts them as it goes. The key size is
// taken as given, not worked out from the fields, so a caller must pass the size that verification
// will compute or a sound index gets reported.
TIndexDescriptor Index(const std::string& name, std::initializer_list<uint16_t> fields, uint16_t keySize) {
    TIndexDescriptor d;
    d.Name = name;
    d.KeySize = keySize;
    int i = 0;
    for (uint16_t f : fields) d.FieldNumbers[i++] = f;
    d.FieldCount = static_cast<uint8_t>(i);
    return d;
}

// The header as its encoded bytes, so that one comparison covers all that the encoding holds
// instead of a check for each member.
std::vector<uint8_t> Image(const TIndexHeader& h) {
    std::vector<uint8_t> bytes(IndexHeaderSize);
    EncodeIndexHeader(h, bytes.data());
    return bytes;
}

// Holds one index file at a time over a table of five fields; the field numbers in the descriptors
// refer to the order in which SetUp adds them.
class IndexFileVerifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeEngine();
        GetEngineSession()->PrivateDir = "D:\\";
        table.AddField("Name", fldString, 21);           // 1
        table.AddField("Count", fldInteger, 4);          // 2
        table.AddField("Notes", fldBlob, 8, fldstMemo);  // 3
        table.AddField("Photo", fldBlob, 8, 23);         // 4 binary BLOB
        table.AddField("Long", fldString, 251);          // 5
        // Collects the lines in the order they are reported, and the tests compare that order too.
        cursor.SetLogCallback([this](TDataCursor&, const std::string& text) { log.push_back(text); });
    }
    void TearDown() override {
        // The file object goes before the engine it was created under is shut down.
        file.reset();
        FinalizeEngine();
    }

    // A unique primary index on Count (key 4 + 1), ByName on Name (21 + 1, + 4 for the record
    // number of a non-unique key) and ByCount on Count and Name; three pages, ByName's root on 2.
    TIndexFile& Create(const std::string& name = "ORDERS.IDX", bool inMemory = true) {
        file = std::make_unique<TIndexFile>(&table);
        file->FileName = name;
        file->InMemory = inMemory;
        file->CreateIndexFile();
        // Count takes 4 bytes plus 1 in a key, and a unique index adds no record number, hence 5.
        // ByCount below comes to 5 for Count, 22 for Name and 4 for the record number, 31 in all.
        file->SetPrimaryIndexDesc(Index("", {2}, 5));
        file->AddIndexDesc(Index("ByName", {1}, 26));
        file->AddIndexDesc(Index("ByCount", {2, 1}, 31));
        // Pages 0 to 2 exist, so root page 2 is the highest valid one and 3 is the first past the
        // end, the value the root page case uses.
        file->Header.NextPageNo = 3;
        file->Header.Descriptors[1].RootPage = 2;
        // The full-text index covers the memo field alone. Its descriptor is filled in directly,
        // apart from the indexes added above.
        file->Header.Descriptors[SysTextIndex].FieldNumbers[0] = 3;
        file->Header.Descriptors[SysTextIndex].FieldCount = 1;
        return *file;
    }
    // Clears the log first, so the lines returned are those of this one run, and hands back the
    // verdict of VerifyHeader through result.
    Lines Verify(TIndexFile& f, bool verifyOnly, bool& result) {
        log.clear();
        result = f.VerifyHeader(cursor, verifyOnly);
        return log;
    }

    // Declared before the drives, whose initializer already needs the folder's path.
    TTempFolder root;
    TScopedDrives drives{"D=" + root.Path()};
    TFakeIndexTable table;
    std::unique_ptr<TIndexFile> file;
    TDataCursor cursor{nullptr};
    Lines log;
};

// The lines expected of a repair whose report differs from verification by the suffix alone.
Lines Suffixed(Lines lines) {
    for (auto& l : lines) l += ", error fixed";
    return lines;
}

TEST_F(IndexFileVerifyTest, EachRuleReportsInBothModesAndRepairFixesTheHeader) {
    const std::string removedField = ", error fixed and field removed from index";
    // Replaces the whole field list but leaves FieldCount as it was. That is why cases that lose a
    // field also expect a line about the count, unless they set the count themselves or the old
    // one still fits.
    auto fields = [](TIndexFile& f, int i, std::initializer_list<uint16_t> list) {
        f.Header.Descriptors[i].FieldNumbers.fill(0);
        int j = 0;
        for (uint16_t n : list) f.Header.Descriptors[i].FieldNumbers[j++] = n;
    };
    struct Case {
        const char* What;
        std::function<void(TIndexFile&)> Damage;
        // Expected of the verify-only run. An empty list also means that both runs must return
        // true.
        Lines Verify;
        Lines Repair;  // empty: the verify lines with ", error fixed"
        // False for the page pointer cases: the root page check shows that repair keeps the bad
        // value, so the header is not expected to pass afterwards.
        bool RepairedOpens;
        std::function<void(TIndexFile&)> Check;  // after repair
    };
    const Case cases[] = {
        {"name starting with a digit",
         [](TIndexFile& f) { f.Header.Descriptors[1].Name = "2ndIndex"; },
         {"Invalid index name for index 2ndIndex"},
         {},
         true,
         [](TIndexFile& f) { EXPECT_EQ(f.Header.Descriptors[1].Name, "_2ndIndex"); }},
        {"blank name",
         [](TIndexFile& f) { f.Header.Descriptors[1].Name = "  "; },
         {"Invalid index name for index   "},
         {},
         true,
         [](TIndexFile& f) { EXPECT_EQ(f.Header.Descriptors[1].Name, "_  "); }},
        // Both become "_": the second of the pair gets a number.
        {"two blank names",
         [](TIndexFile& f) {
             f.Header.Descriptors[1].Name = "  ";
             f.Header.Descriptors[2].Name = "";
         },
         {"Invalid index name for index   ", "Invalid index name for index "},
         {},
         true,
         [](TIndexFile& f) {
             // The blanks stay behind the added "_", while the empty name becomes a bare "_". The
             // two count as the same name, so the second also gets "_2" and ends as "__2".
             EXPECT_EQ(f.Header.Descriptors[1].Name, "_  ");
             EXPECT_EQ(f.Header.Descriptors[2].Name, "__2");
         }},
        {"name starting with a lower-case y with diaeresis",
         [](TIndexFile& f) { f.Header.Descriptors[1].Name = "\xFFndex"; },
         {},
         {},
         true,
         nullptr},
        {"names differing in case",
         [](TIndexFile& f) { f.Header.Descriptors[2].Name = "byname"; },
         {"Duplicate index name for index ByName", "Duplicate index name for index byname"},
         {"Duplicate index name for index ByName, error fixed"},
         true,
         [](TIndexFile& f) {
             // Verification reports both names of the pair, repair just the first: once ByName has
             // become "_ByName", "byname" no longer has a double.
             EXPECT_EQ(f.Header.Descriptors[1].Name, "_ByName");
             EXPECT_EQ(f.Header.Descriptors[2].Name, "byname");
         }},
        {"gap in the field list",
         [&](TIndexFile& f) {
             // Dropping the 0 leaves Count and Name, whose key is still 5 + 22 + 4 = 31 bytes, so
             // no line about the key size is expected. The count of 3 no longer fits the two
             // fields left.
             fields(f, 2, {2, 0, 1}), f.Header.Descriptors[2].FieldCount = 3;
         },
         {"Invalid field number 0 in index ByCount", "Invalid key field count of 3 for index ByCount"},
         {"Invalid field number 0 in index ByCount" + removedField,
          "Invalid key field count of 3 for index ByCount, error fixed"},
         true,
         [](TIndexFile& f) {
             EXPECT_EQ(f.Header.Descriptors[2].FieldNumbers[1], 1);
             EXPECT_EQ(f.Header.Descriptors[2].FieldCount, 2);
         }},
        {"field not in the table",
         [&](TIndexFile& f) {
             // The table ends at field 5, so 9 is dropped and Name moves up to slot 0. The key
             // shrinks to 22 + 4 = 26 against the stored 31, and one field is left against a count
             // of 2.
             fields(f, 2, {9, 1});
         },
         {"Invalid field number 9 in index ByCount", "Invalid key size of 31 for index ByCount",
          "Invalid key field count of 2 for index ByCount"},
         {"Invalid field number 9 in index ByCount" + removedField,
          "Invalid key size of 31 for index ByCount, error fixed",
          "Invalid key field count of 2 for index ByCount, error fixed"},
         true,
         [](TIndexFile& f) {
             EXPECT_EQ(f.Header.Descriptors[2].FieldNumbers[0], 1);
             EXPECT_EQ(f.Header.Descriptors[2].KeySize, 26);
         }},
        {"BLOB field in a key",
         [&](TIndexFile& f) {
             // Without the BLOB only Count remains: 5 bytes and 4 for the record number make 9.
             fields(f, 2, {2, 4});
         },
         {"Invalid field number 4 in index ByCount", "Invalid key size of 31 for index ByCount",
          "Invalid key field count of 2 for index ByCount"},
         {"Invalid field number 4 in index ByCount" + removedField,
          "Invalid key size of 31 for index ByCount, error fixed",
          "Invalid key field count of 2 for index ByCount, error fixed"},
         true,
         [](TIndexFile& f) { EXPECT_EQ(f.Header.Descriptors[2].KeySize, 9); }},
        {"only field gone",
         [&](TIndexFile& f) { fields(f, 1, {9}); },
         {"Invalid field number 9 in index ByName", "Invalid key size of 0 for index ByName",
          "Invalid key field count of 1 for index ByName"},
         {"Invalid field number 9 in index ByName" + removedField,
          "Invalid key size of 0 for index ByName, error fixed and index removed",
          "Invalid key field count of 1 for index ByName, error fixed"},
         true,
         [](TIndexFile& f) {
             // With no field left the computed key size is 0, and the line names that instead of
             // the stored 26. The index is removed and ByCount moves down from slot 2 to 1. The
             // count covers neither the primary index nor the system ones.
             EXPECT_EQ(f.GetIndexCount(), 1);
             EXPECT_EQ(f.Header.Descriptors[1].Name, "ByCount");
         }},
        {"key part above 522",
         [&](TIndexFile& f) {
             // Three times 251 + 1 bytes make 756, over the limit of 522, and the line names this
             // computed size, not the stored 31. Such an index cannot be mended by correcting its
             // size, so it is removed. The repeated field draws no line of its own, but three
             // fields against a count of 2 do.
             fields(f, 2, {5, 5, 5});
         },
         {"Invalid key size of 756 for index ByCount", "Invalid key field count of 2 for index ByCount"},
         {"Invalid key size of 756 for index ByCount, error fixed and index removed",
          "Invalid key field count of 2 for index ByCount, error fixed"},
         true,
         [](TIndexFile& f) { EXPECT_EQ(f.GetIndexCount(), 1); }},
        // Pages cannot be packed in an unknown kind: left as it was, the rebuild of a repair fails.
        {"compression past the last kind",
         [](TIndexFile& f) { f.Header.Descriptors[1].Compression = 85; },
         {"Invalid compression of 85 for index ByName"},
         {},
         true,
         [](TIndexFile& f) { EXPECT_EQ(f.Header.Descriptors[1].Compression, icNone); }},
        {"temporary flag in the file",
         [](TIndexFile& f) { f.Header.Descriptors[2].Temporary = 1; },
         {"Invalid temporary index flag for index ByCount"},
         {},
         true,
         [](TIndexFile& f) { EXPECT_EQ(f.Header.Descriptors[2].Temporary, 0); }},
        {"17 fields counted",
         [](TIndexFile& f) { f.Header.Descriptors[1].FieldCount = 17; },
         {"Invalid key field count of 17 for index ByName"},
         {},
         true,
         [](TIndexFile& f) { EXPECT_EQ(f.Header.Descriptors[1].FieldCount, 1); }},
        {"wrong key size",
         [](TIndexFile& f) { f.Header.Descriptors[1].KeySize = 30; },
         {"Invalid key size of 30 for index ByName"},
         {},
         true,
         [](TIndexFile& f) { EXPECT_EQ(f.Header.Descriptors[1].KeySize, 26); }},
        {"internal flag on a primary index with fields",
         [](TIndexFile& f) { f.Header.InternalPrimaryIndex = 1; },
         {"Invalid internal primary index flag in header"},
         {},
         true,
         [](TIndexFile& f) { EXPECT_FALSE(f.GetInternalPrimaryIndex()); }},
        {"primary index without fields",
         [&](TIndexFile& f) { fields(f, 0, {}), f.Header.Descriptors[0].FieldCount = 0; },
         {"Invalid internal primary index flag in header"},
         {},
         true,
         [](TIndexFile& f) {
             // Repair turns the flag on and also sets the key size from 5 to 0, though the flag is
             // the one thing reported.
             EXPECT_TRUE(f.GetInternalPrimaryIndex());
             EXPECT_EQ(f.Header.Descriptors[0].KeySize, 0);
         }},
        {"root page past the last page",
         [](TIndexFile& f) { f.Header.Descriptors[1].RootPage = 3; },
         {"Invalid root page pointer for index ByName"},
         {},
         false,
         [](TIndexFile& f) { EXPECT_EQ(f.Header.Descriptors[1].RootPage, 3); }},
        {"negative free page",
         [](TIndexFile& f) { f.Header.Descriptors[0].FreePage = -1; },
         {"Invalid free page pointer for index "},
         {},
         false,
         nullptr},
        {"full-text data root past the end",
         [](TIndexFile& f) { f.Header.Descriptors[32].DataRootPage = 9; },
         {"Invalid data root page pointer for index Sys Text"},
         {},
         false,
         nullptr},
        {"full-text index on an integer",
         [&](TIndexFile& f) {
             // The integer field is dropped and the memo stays. FieldCount was left at 1, which is
             // right again after the removal, so no line about the count follows.
             fields(f, 32, {3, 2});
         },
         {"Invalid field number 2 in index Sys Text"},
         {"Invalid field number 2 in index Sys Text" + removedField},
         true,
         [](TIndexFile& f) { EXPECT_EQ(f.Header.Descriptors[32].FieldNumbers[1], 0); }},
        {"full-text field count",
         [](TIndexFile& f) { f.Header.Descriptors[32].FieldCount = 2; },
         {"Invalid key field count of 2 for index Sys Text"},
         {},
         true,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TIndexFile& f = Create();
        c.Damage(f);
        // Cleared after building and damaging the header, so that the 1 expected below can come
        // from the repair alone.
        f.Header.HeaderModified = 0;
        const std::vector<uint8_t> before = Image(f.Header);
        bool result = true;
        EXPECT_EQ(Verify(f, true, result), c.Verify);
        EXPECT_EQ(result, c.Verify.empty());
        EXPECT_EQ(Image(f.Header), before) << "verification changed the header";

        // Runs on the same damaged header, which the verify-only run has to have left as it was.
        EXPECT_EQ(Verify(f, false, result), c.Repair.empty() ? Suffixed(c.Verify) : c.Repair);
        // The result tells whether damage was found, not whether any is left: a repair that fixes
        // everything still returns false.
        EXPECT_EQ(result, c.Verify.empty());
        // Holds for the case without any damage too: a repair run marks the header modified even
        // when it reports nothing.
        EXPECT_EQ(f.Header.HeaderModified, 1);
        // Removing an index shifts the ones behind it, but the system descriptors must stay in
        // their slots.
        EXPECT_EQ(f.Header.Descriptors[SysDeletedIndex].Name, "Sys Deleted");
        if (c.Check) c.Check(f);
        if (c.RepairedOpens) {
            EXPECT_EQ(CodeOf([&] { f.CheckHeader(); }), 0);
            // One repair has to be enough: a second look finds nothing that an earlier fix brought
            // about.
            EXPECT_EQ(Verify(f, true, result), Lines{});
            EXPECT_TRUE(result);
        }
        // The next case creates a file of the same name, so the object is released first and then
        // the name is deleted from the engine's file list.
        file.reset();
        EngineFileList()->DeleteFile("ORDERS.IDX", true);
    }
}

// Covers the opposite of the damage cases: verification must not report or alter what is in order,
// in a header read back from disk or in one with an internal primary index.
TEST_F(IndexFileVerifyTest, ASoundFileOnDiskGivesNoLineAndStaysByteIdentical) {
    {
        TIndexFile& f = Create("D:\\ORDERS.IDX", false);
        f.WriteHeader(false);
        f.CloseFile();
    }
    const std::string bytes = ReadNativeFile(root / "ORDERS.IDX");
    // A new object, so the header being verified is the one read from the file and not the one
    // left in memory by Create.
    file = std::make_unique<TIndexFile>(&table);
    file->FileName = "D:\\ORDERS.IDX";
    file->OpenFile();
    // Starts as false, so the true expected below must have been set by the call.
    bool result = false;
    EXPECT_EQ(Verify(*file, true, result), Lines{});
    EXPECT_TRUE(result);
    // Writes the header back after verification, so any change made to it in memory would show up
    // in the byte comparison below.
    file->WriteHeader(false);
    file->CloseFile();
    EXPECT_TRUE(ReadNativeFile(root / "ORDERS.IDX") == bytes);

    // A record-order table: the internal primary index is sound too.
    file = std::make_unique<TIndexFile>(&table);
    file->FileName = "REC.IDX";
    file->InMemory = true;
    file->CreateIndexFile();
    // An empty descriptor has no fields, which is what makes the primary index internal; its flag
    // is then right and must not be reported.
    file->SetPrimaryIndexDesc(TIndexDescriptor{});
    file->AddIndexDesc(Index("ByName", {1}, 26));
    EXPECT_EQ(Verify(*file, true, result), Lines{});
    EXPECT_TRUE(result);
    // Repair mode on a sound header: no lines, a true result, and the internal flag still set
    // afterwards.
    EXPECT_EQ(Verify(*file, false, result), Lines{});
    EXPECT_TRUE(result);
    EXPECT_TRUE(file->GetInternalPrimaryIndex());
    EXPECT_EQ(CodeOf([&] { file->CheckHeader(); }), 0);
}

}  // namespace
}  // namespace dbengine
