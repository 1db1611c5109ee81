/*
 * Tests how a cursor checks a table definition and carries it through creation, reopening,
 * renaming, emptying and deletion. The first fixture hands out exclusive cursors that are not yet
 * open and turns a failed check into an error code. The second works with cursors that are shared
 * unless a test asks otherwise, and compares what a closed cursor reads from disk with what an
 * open one reports. Tables are made in the fixture's database folder, so many tests also look at
 * the files left there. The order of steps matters throughout: a cursor gets its name and access
 * mode before it creates or opens a table.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>

#include <tuple>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/index/DefaultTextParams.h"
#include "dbengine/testsupport/CatalogTable.h"
#include "dbengine/testsupport/Descriptors.h"
#include "dbengine/testsupport/TableFixture.h"

namespace dbengine {
namespace {

using testsupport::CodeOf;
using testsupport::Field;
using testsupport::Index;

using testsupport::CatalogEntries;

class TableDefinitionTest : public testsupport::TableFixture {
protected:
    // The cursor comes back closed. Exclusive access is set here because CreateTable refuses a
    // shared cursor with DBE_NEEDEXCLACCESS.
    std::unique_ptr<TDataCursor> Cursor(const std::string& name) {
        auto c = std::make_unique<TDataCursor>(Database);
        c->SetTableName(name);
        c->SetExclusive(true);
        return c;
    }
    // Takes the definition by value because CheckTableDefinition fills in and changes the
    // descriptors it is given. The caller's copy stays as it was and can serve for further cases.
    // A result of 0 means that the check raised no error.
    TEngineErrorCode CheckOf(TTableDefinition def, bool allowAutoPrimary = true) {
        auto c = Cursor("T");
        return CodeOf([&] { c->CheckTableDefinition(def, 0, allowAutoPrimary, false); });
    }
};

// Pairs the largest accepted value with the first refused one where a limit is a number, such as
// 1,024 and 1,025 fields, so that a limit moved by one in either direction fails here.
TEST_F(TableDefinitionTest, Limits) {
    auto fields = [](int n) {
        TTableDefinition def;
        for (int i = 1; i <= n; ++i)
            def.Fields.push_back(Field(int16_t(i), "F" + std::to_string(i), fldInteger));
        return def;
    };
    auto secondaries = [](int n) {
        TTableDefinition def;
        def.Fields = {Field(1, "A", fldInteger)};
        // The indexes share field 1 and differ in name, so nothing but their number can make the
        // check fail.
        for (int i = 1; i <= n; ++i) def.SecondaryIndexes.push_back(Index("I" + std::to_string(i), {1}));
        return def;
    };
    auto withField = [](TFieldDescriptor f) {
        TTableDefinition def;
        def.Fields = {Field(1, "A", fldInteger), f};
        return def;
    };
    auto blockSize = [](uint16_t size) {
        TTableDefinition def;
        def.Fields = {Field(1, "A", fldInteger)};
        def.BlobBlockSize = size;
        return def;
    };
    // Field 1 of withField is "A", so "a" differs from it in case alone: field names must be
    // unique without regard to case.
    TTableDefinition duplicateNames = withField(Field(2, "a", fldString, 5));
    TTableDefinition encrypted = withField(Field(2, "B", fldString, 5));
    encrypted.Encrypted = true;
    // Three spaces are not an empty string, yet they count as no password for an encrypted table.
    encrypted.Password = "   ";
    struct Case {
        const char* Name;
        TTableDefinition Def;
        TEngineErrorCode Code;
    } cases[] = {
        {"1,024 fields", fields(1024), 0},
        {"1,025 fields", fields(1025), DBE_FLDLIMIT},
        {"30 secondary indexes", secondaries(30), 0},
        {"31 secondary indexes", secondaries(31), DBE_INDEXLIMIT},
        {"string of 250", withField(Field(2, "S", fldString, 250)), 0},
        {"string of 251", withField(Field(2, "S", fldString, 251)), DBE_INVALIDFLDTYPE},
        {"Name and NAME", duplicateNames, DBE_INVALIDFIELDNAME},
        {"name starting with a digit", withField(Field(2, "1st", fldString, 5)), DBE_INVALIDFIELDNAME},
        {"field number twice", withField(Field(1, "B", fldString, 5)), DBE_INVALIDFLDTYPE},
        {"no type", withField(Field(2, "B", fldNone)), DBE_INVALIDFLDTYPE},
        {"blank password", encrypted, DBE_INVALIDPASSWORD},
        {"block size 63", blockSize(63), DBE_BLOBLIMIT},
        {"block size 64", blockSize(64), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckOf(c.Def), c.Code) << c.Name;
}

// Passes an untidy definition through the check and reads back what it was turned into, then
// breaks the completed definition in one way per case.
TEST_F(TableDefinitionTest, DescriptorsAreCompleted) {
    TTableDefinition def;
    // Padding around the name, a size on an integer and, below, decimals on an integer are put in
    // on purpose: the check must trim the first and reset the other two to 0, while the BCD field
    // keeps its 2 decimals.
    def.Fields = {Field(1, "  Count  ", fldInteger, 20), Field(2, "Price", fldBCD),
                  Field(3, "Memo", fldBlob, 0, fldstMemo), Field(4, "Id", fldInteger, 0, fldstAutoInc)};
    def.Fields[1].Decimals = 2;
    def.Fields[0].Decimals = 3;
    def.PrimaryIndex = Index("", {});
    def.SecondaryIndexes = {Index(" ByCount", {1}), Index("ByPrice", {2, 1}, true)};
    def.TextIndex = Index("", {3});
    auto c = Cursor("T");
    c->CheckTableDefinition(def, 0, true, false);
    EXPECT_EQ(def.Fields[0].Name, "Count");
    EXPECT_EQ(def.Fields[0].Size, 0);
    EXPECT_EQ(def.Fields[0].Decimals, 0);
    EXPECT_EQ(def.Fields[1].Decimals, 2);
    EXPECT_EQ(def.Fields[0].Offset, 9);
    // The auto-increment field gets a constant offset, not one counted from the fields listed
    // before it.
    EXPECT_EQ(def.Fields[3].Offset, AutoIncFieldOffset);
    // A primary index without fields is accepted because allowAutoPrimary is true. It takes no key
    // bytes and is marked unique. The first case below passes false for the same definition and
    // gets DBE_INVALIDKEY.
    EXPECT_EQ(def.PrimaryIndex.KeySize, 0) << "automatic primary index";
    EXPECT_EQ(def.PrimaryIndex.Unique, 1);
    // One flag byte and four value bytes for the integer, then four more bytes that ByPrice, made
    // with true as its last argument, does not have: 9 here, against 1 + 8 + 1 + 4 = 14 there.
    EXPECT_EQ(def.SecondaryIndexes[0].KeySize, 1 + 4 + 4);
    EXPECT_EQ(def.SecondaryIndexes[0].FieldCount, 1);
    EXPECT_EQ(def.SecondaryIndexes[1].KeySize, 1 + 8 + 1 + 4);
    EXPECT_EQ(def.TextIndex.KeySize, SysTextKeySize);

    struct Case {
        const char* Name;
        std::function<void(TTableDefinition&)> Change;
        bool AllowAutoPrimary;
        TEngineErrorCode Code;
    } cases[] = {
        {"no primary fields without automatic primary", [](TTableDefinition&) {}, false, DBE_INVALIDKEY},
        {"hole in the field list",
         [](TTableDefinition& d) {
             // A zero between two field numbers is an error; the check does not take it for the
             // end of the list and quietly drop field 2.
             d.SecondaryIndexes[0] = Index("X", {1, 0, 2});
         },
         true, DBE_INVALIDIDXDESC},
        {"unknown field", [](TTableDefinition& d) { d.SecondaryIndexes[0] = Index("X", {9}); }, true,
         DBE_INVALIDIDXDESC},
        {"memo in a key", [](TTableDefinition& d) { d.SecondaryIndexes[0] = Index("X", {3}); }, true,
         DBE_SEARCHCOLREQD},
        {"index name starting with a digit", [](TTableDefinition& d) { d.SecondaryIndexes[0].Name = "9X"; },
         true, DBE_INVALIDINDEXNAME},
        {"index name twice", [](TTableDefinition& d) { d.SecondaryIndexes[1].Name = "bycount"; }, true,
         DBE_INDEXEXISTS},
        {"number in the full-text index", [](TTableDefinition& d) { d.TextIndex = Index("", {1}); }, true,
         DBE_SEARCHCOLREQD},
    };
    for (const Case& k : cases) {
        // Each case starts from a fresh copy of the completed definition, so one change cannot
        // leak into the next. The name "bycount" then collides with the first index, which was
        // given as " ByCount".
        TTableDefinition changed = def;
        k.Change(changed);
        EXPECT_EQ(CheckOf(changed, k.AllowAutoPrimary), k.Code) << k.Name;
    }
}

TEST_F(TableDefinitionTest, CatalogEntriesTableIsCreatedAndReopened) {
    auto c = Cursor("Main_CAT");
    c->CreateTable(CatalogEntries(200, 200, 90), true, false);
    // CreateTable leaves neither the cursor nor a table open in the database, so the reader below
    // has to take everything from the files.
    EXPECT_FALSE(c->IsCursorOpen());
    EXPECT_TRUE(Database->Tables.empty());

    auto reader = std::make_unique<TDataCursor>(Database);
    reader->SetTableName("Main_CAT");
    reader->OpenCursor();
    ASSERT_TRUE(reader->IsCursorOpen());
    EXPECT_EQ(reader->GetFieldCount(), 11);
    EXPECT_TRUE(reader->HasAutoInc());
    EXPECT_TRUE(reader->HasValidity());
    EXPECT_EQ(reader->GetFieldDescs()[0].Size, 200);
    EXPECT_EQ(reader->GetUserMajorVersion(), 1);
    TIndexFile& index = *reader->GetTable()->IndexFile;
    // The count leaves out the primary index: descriptor 0 is the primary one, and 1 and 2 are the
    // two secondary ones.
    EXPECT_EQ(index.GetIndexCount(), 2);
    // Four strings with their flag bytes: 201 + 12 + 201 + 91 value bytes and four flags.
    EXPECT_EQ(index.GetIndexDesc(0).KeySize, 509);
    EXPECT_EQ(index.GetIndexDesc(0).CaseInsensitive, 1);
    EXPECT_EQ(index.GetIndexDesc(1).Name, "ByTag");
    EXPECT_EQ(index.GetIndexDesc(1).KeySize, 5 + 4);
    EXPECT_EQ(index.GetIndexDesc(2).KeySize, 509 + 4);
    // Index names are found without regard to case, and the empty name finds an index too.
    EXPECT_TRUE(reader->IndexExists("BYVOLUMELABEL"));
    EXPECT_TRUE(reader->IndexExists(""));
    EXPECT_FALSE(reader->IndexExists("ByName"));
    reader->CloseCursor(false);

    auto wide = Cursor("Wide_CAT");
    // The last string of the key grows from 91 to 105 value bytes, which takes the primary key
    // from 509 to 523 bytes. That is refused before a data file appears.
    EXPECT_EQ(CodeOf([&] { wide->CreateTable(CatalogEntries(200, 200, 104), true, false); }), DBE_INVALIDKEY);
    EXPECT_FALSE(Exists("Wide_CAT.DAT"));
}

TEST_F(TableDefinitionTest, ExistingTableIsKeptWithoutOverwrite) {
    MakeTable("T", false, 3);
    // The time of the last write is kept as well as the bytes, since a file rewritten with the
    // same content would pass a comparison of bytes alone. Nanoseconds catch a rewrite within the
    // same second.
    struct stat before {};
    ASSERT_EQ(stat((Root / "T.DAT").c_str(), &before), 0);
    std::string bytes = Bytes("T.DAT");
    auto c = Cursor("T");
    EXPECT_EQ(CodeOf([&] { c->CreateTable(Definition(false), true, false); }), DBE_TABLEEXISTS);
    struct stat after {};
    ASSERT_EQ(stat((Root / "T.DAT").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(Bytes("T.DAT"), bytes);
    // With overwrite it is made anew, empty.
    c->CreateTable(Definition(false), true, true);
    EXPECT_EQ(Open("T")->DataFile->RecordCount(), 0);
}

// Takes the two conditions one at a time: a shared cursor fails on access first, then an exclusive
// but read-only one fails with DBE_OSEACCES. Neither attempt may leave a file.
TEST_F(TableDefinitionTest, CreateNeedsAnExclusiveWritableCursor) {
    auto c = std::make_unique<TDataCursor>(Database);
    c->SetTableName("T");
    EXPECT_EQ(CodeOf([&] { c->CreateTable(Definition(false), true, false); }), DBE_NEEDEXCLACCESS);
    c->SetExclusive(true);
    c->SetReadOnly(true);
    EXPECT_EQ(CodeOf([&] { c->CreateTable(Definition(false), true, false); }), DBE_OSEACCES);
    EXPECT_FALSE(Exists("T.DAT"));
}

// A creation whose name is longer than the disk takes (126 letters of two bytes there, with
// ".DAT") raises the operating system's error of that (206) naming the table, never a file of the
// engine's own, and makes nothing.
TEST_F(TableDefinitionTest, ANameLongerThanTheDiskTakesIsTheTablesError) {
    // Each letter is one byte here and two on disk, so the file name comes to 126 * 2 + 4 = 256
    // bytes, one more than the 255 that common Linux file systems allow.
    const std::string name(126, '\xE9');
    auto c = Cursor(name);
    try {
        c->CreateTable(Definition(false), true, false);
        ADD_FAILURE() << "created";
    } catch (const EDbEngineError& e) {
        EXPECT_EQ(e.ErrorCode, DBE_OSUNKNOWN);
        EXPECT_EQ(e.ErrorTable, "D:\\" + name + ".DAT");
        // A position of 0 means that the message begins with this text; whatever follows it is
        // left open.
        EXPECT_EQ(e.Message.find("Engine Error # 11047 An unknown operating system error 206 occurred"), 0u)
            << e.Message;
    }
    // No table was made in this test, so any entry found under the root is a leftover of the
    // failed creation.
    for (const auto& e : std::filesystem::recursive_directory_iterator(Root.Path()))
        ADD_FAILURE() << e.path();
}

TEST_F(TableDefinitionTest, DeleteAndRenameThroughACursor) {
    MakeTable("T", true, 1);
    auto c = Cursor("T");
    c->RenameTable("U");
    EXPECT_FALSE(Exists("T.DAT"));
    EXPECT_TRUE(Exists("U.BLB"));
    c->SetTableName("U");
    TDataTable* open = Open("U");
    // The table is still held open by the database, so deletion is refused. It goes through once
    // that hold is released, and takes the data, index and blob files together.
    EXPECT_EQ(CodeOf([&] { c->DeleteTable(); }), DBE_OSEACCES);
    Database->ReleaseSharedTable(open, false, false, false);
    c->DeleteTable();
    EXPECT_FALSE(Exists("U.DAT"));
    EXPECT_FALSE(Exists("U.IDX"));
    EXPECT_FALSE(Exists("U.BLB"));
    EXPECT_EQ(CodeOf([&] { c->DeleteTable(); }), DBE_OSENOENT);
}

}  // namespace
}  // namespace dbengine

namespace dbengine {
namespace {

class TablePropertiesTest : public testsupport::TableFixture {};

TEST_F(TablePropertiesTest, ClosedCursorReadsTheHeader) {
    TTableDefinition def = Definition(true);
    def.UserMajorVersion = 3;
    def.UserMinorVersion = 7;
    def.BlobBlockSize = 1024;
    def.Description = "Entries";
    auto maker = std::make_unique<TDataCursor>(Database);
    maker->SetTableName("T");
    maker->SetExclusive(true);
    maker->CreateTable(def, true, false);

    auto c = std::make_unique<TDataCursor>(Database);
    c->SetTableName("T");
    // Reads the same properties through the same calls whether the cursor is closed or open, so
    // the two tuples can be compared whole. The numbered checks below follow this order, counted
    // from 0: 2 is the major version, 4 the blob block size, 5 the blob data size, 8 the
    // description.
    auto snapshot = [&] {
        return std::make_tuple(c->GetLanguageId(), c->GetSortId(), c->GetUserMajorVersion(),
                               c->GetUserMinorVersion(), c->GetBlobBlockSize(), c->GetBlobDataSize(),
                               c->GetLastRecordId(), c->IsEncrypted(), c->GetTableDescription(),
                               c->GetTablePassword());
    };
    auto closed = snapshot();
    EXPECT_EQ(std::get<2>(closed), 3);
    EXPECT_EQ(std::get<4>(closed), 1024u);
    // A block of 1,024 bytes holds 1,006 bytes of data, so 18 bytes of each block are not
    // available to it.
    EXPECT_EQ(std::get<5>(closed), 1006u);
    EXPECT_EQ(std::get<8>(closed), "Entries");
    EXPECT_EQ(std::get<9>(closed), "");
    c->OpenCursor();
    EXPECT_EQ(snapshot(), closed);
    c->CloseCursor(false);

    c->SetTableName("Missing");
    EXPECT_EQ(testsupport::CodeOf([&] { c->GetLanguageId(); }), DBE_OSENOENT);
}

TEST_F(TablePropertiesTest, ResultDescriptorsWithCalculatedFields) {
    MakeTable("R", false, 1);
    auto c = std::make_unique<TDataCursor>(Database);
    c->SetTableName("R");
    c->OpenCursor();
    uint16_t stored = c->GetRecordSize();
    std::vector<TFieldDescriptor> fields = {Field(1, "Name", fldString, 20), Field(2, "Count", fldInteger),
                                            Field(3, "Twice", fldInteger)};
    fields[0].Offset = 9;
    // Name starts at 9 and takes a flag byte and 21 value bytes, so Count starts at 9 + 22 = 31.
    fields[1].Offset = 31;
    fields[2].Calculated = 1;
    c->SetFieldDescs(fields);
    EXPECT_EQ(c->GetFieldCount(), 3);
    EXPECT_EQ(c->GetFieldDescs()[1].Offset, 31) << "offsets are kept";
    // The calculated field was given no offset. It is placed right behind the stored record and
    // lengthens the buffer by a flag byte and a four-byte integer, hence the 5 below. Buffers
    // sized before SetFieldDescs would be too short.
    EXPECT_EQ(c->GetFieldDescs()[2].Offset, stored);
    EXPECT_EQ(c->GetRecordSize(), stored + 5);
    c->SetFieldOrigins();
    EXPECT_EQ(c->GetFieldDescs()[2].OriginName, "R.Twice");
    EXPECT_EQ(c->GetFieldDescs()[2].OriginFieldNo, 3);
    fields.push_back(Field(4, "twice", fldInteger));
    EXPECT_EQ(testsupport::CodeOf([&] { c->SetFieldDescs(fields); }), DBE_INVALIDFIELDNAME);
}

TEST_F(TablePropertiesTest, EncryptedClosedTableNeedsItsPassword) {
    TTableDefinition def = Definition(false);
    def.Encrypted = true;
    def.Password = "Key1";
    def.Description = "Hidden";
    auto c = std::make_unique<TDataCursor>(Database);
    c->SetTableName("E");
    c->SetExclusive(true);
    c->CreateTable(def, true, false);
    // Having created the table gives the cursor no right to it: until the session holds the
    // password, both reading the description and deleting are refused, and the file stays.
    EXPECT_EQ(testsupport::CodeOf([&] { c->GetTableDescription(); }), DBE_NOTSUFFTABLERIGHTS);
    EXPECT_EQ(testsupport::CodeOf([&] { c->DeleteTable(); }), DBE_NOTSUFFTABLERIGHTS);
    EXPECT_TRUE(Exists("E.DAT"));
    Session->AddPassword("Key1");
    EXPECT_EQ(c->GetTableDescription(), "Hidden");
    EXPECT_EQ(c->GetTablePassword(), "Key1");
}

TEST_F(TablePropertiesTest, EmptyTableKeepsTheFullTextParameters) {
    MakeTable("T", false, 4);
    auto c = std::make_unique<TDataCursor>(Database);
    c->SetTableName("T");
    c->OpenCursor();
    EXPECT_EQ(testsupport::CodeOf([&] { c->EmptyTable(); }), DBE_NEEDEXCLACCESS);
    c->CloseCursor(false);
    c->SetExclusive(true);
    c->OpenCursor();
    std::vector<std::string> words = {"KEEP"};
    c->SetTextIndexParams(&words, DefaultSpaceChars(), DefaultIncludeChars());
    // Closing and opening again before EmptyTable makes the stop word one that was stored with the
    // table, not merely one set on this open cursor.
    c->CloseCursor(false);
    c->OpenCursor();
    c->EmptyTable();
    EXPECT_EQ(c->GetPhysicalRecordCount(), 0);
    c->CloseCursor(false);
    // With its four records gone, the data file is down to its header and two field descriptors.
    EXPECT_EQ(Bytes("T.DAT").size(), DataHeaderSize + 2 * FieldDescriptorSize);
    c->OpenCursor();
    EXPECT_EQ(c->GetStopWords().Count(), 1);
    EXPECT_EQ(c->GetStopWords().Get(0), "KEEP");
}

}  // namespace
}  // namespace dbengine
