/*
 * Runs TDataCursor against real tables through its whole life: opening, closing, creating,
 * sharing, asking for passwords, reporting progress and outliving the engine. A test typically
 * makes a table with the fixture, takes a closed cursor from a helper, sets its options and only
 * then opens it. Errors are compared through CodeOf, which gives the engine's error code, or 0
 * when the call raised nothing. The shared state to watch is the database's table list and each
 * table's OpenCount, which show whether an open, a failed open or a close left the books balanced.
 */
#include "dbengine/cursor/DataCursor.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "dbengine/testsupport/TableFixture.h"

namespace dbengine {
namespace {

using testsupport::CodeOf;

class DataCursorTest : public testsupport::TableFixture {
protected:
    // Returns the cursor closed, because most options are refused once it is open. No table of
    // that name has to exist yet, so a test may also create one through the cursor.
    std::unique_ptr<TDataCursor> Cursor(const std::string& name) {
        auto c = std::make_unique<TDataCursor>(Database);
        c->SetTableName(name);
        return c;
    }
    // The ASSERT macros return from this helper only, so a failure here is recorded but the
    // calling test goes on.
    void MakeEncrypted(const std::string& name, const std::string& password) {
        TTableDefinition def = Definition(true);
        def.Encrypted = true;
        def.Password = password;
        def.Description = "Secret things";
        ASSERT_EQ(Database->CreateSharedTable(name, false, false, def), 0);
        // The creation leaves the table in use in the database's list. Giving it back lets the
        // caller start from an empty list and makes the next cursor go through a full open,
        // password check included.
        ASSERT_EQ(Database->ReleaseSharedTable(Database->FindTable(name, false), false, false, false), 0);
    }
};

TEST_F(DataCursorTest, OpeningAnOpenCursorOrClosingAClosedOneDoesNothing) {
    MakeTable("T", false, 2);
    auto c = Cursor("T");
    c->CloseCursor(false);
    EXPECT_FALSE(c->IsCursorOpen());
    c->OpenCursor();
    ASSERT_TRUE(c->IsCursorOpen());
    c->OpenCursor();
    ASSERT_NE(c->GetTable(), nullptr);
    // The second open must not count as another use: with a count of 2, the single close below
    // would not empty the database's table list.
    EXPECT_EQ(c->GetTable()->OpenCount, 1);
    EXPECT_EQ(c->GetFieldCount(), 2);
    EXPECT_EQ(c->GetFieldDescs()[1].Name, "Count");
    EXPECT_EQ(c->GetFieldDescs()[1].OriginName, "T.Count");
    EXPECT_EQ(c->GetFieldDescs()[1].DatabaseName, "D:\\");
    EXPECT_EQ(c->GetPhysicalRecordCount(), 2);
    EXPECT_FALSE(c->HasTableChanged());
    EXPECT_NE(c->GetRecordObject(), nullptr);
    c->CloseCursor(false);
    EXPECT_FALSE(c->IsCursorOpen());
    EXPECT_EQ(c->GetTable(), nullptr);
    EXPECT_EQ(c->GetFieldCount(), 0);
    EXPECT_TRUE(Database->Tables.empty());
    c->CloseCursor(false);
    EXPECT_FALSE(c->IsCursorOpen());
}

// A temporary table on the disk whose cursor stays open from its creation: the cursor is open on
// it as after an open (rows written and read back), and every file of the table, the BLOB file
// too, goes with the cursor.
TEST_F(DataCursorTest, ATemporaryTableLeftOpenByItsCreationGoesWithItsCursor) {
    for (const bool memo : {false, true}) {
        SCOPED_TRACE(memo ? "with a memo" : "without");
        auto c = Cursor("TMP");
        c->SetExclusive(true);
        c->SetTemporary(true);
        // With this option CreateTable itself leaves the cursor open, so the rows below are
        // written with no OpenCursor call in between.
        c->SetStaysOpenAfterCreation(true);
        c->CreateTable(Definition(memo), false, false);
        ASSERT_TRUE(c->IsCursorOpen());
        EXPECT_EQ(c->GetTable()->OpenCount, 1);
        EXPECT_TRUE(Exists("TMP.DAT"));
        EXPECT_TRUE(Exists("TMP.IDX"));
        EXPECT_EQ(Exists("TMP.BLB"), memo);
        std::vector<uint8_t> b(c->GetRecordSize());
        for (int i = 1; i <= 3; ++i) {
            // One buffer serves the three records, so it is cleared before each to carry nothing
            // over from the last.
            c->ClearRecordBuffer(b.data());
            // The bytes not listed are zero, so the text ends after two characters: "n1", "n2" and
            // "n3".
            uint8_t name[21] = {'n', static_cast<uint8_t>('0' + i)};
            uint8_t count[4];
            PutInt32(count, i * 10);
            c->PutField(1, b.data(), name, false, false);
            c->PutField(2, b.data(), count, false, false);
            c->InsertRecord(b.data(), false);
        }
        int32_t sum = 0;
        c->SetToBegin();
        while (c->GetNextRecord(b.data()) == 0) sum += IntegerOf(*c, 2, b.data());
        // The counts are 10, 20 and 30, so a record lost or read twice would change the sum.
        EXPECT_EQ(sum, 60);
        // The files must be gone after the close itself, while the cursor object still exists.
        c->CloseCursor(false);
        EXPECT_FALSE(Exists("TMP.DAT"));
        EXPECT_FALSE(Exists("TMP.IDX"));
        EXPECT_FALSE(Exists("TMP.BLB"));
        EXPECT_TRUE(Database->Tables.empty());
    }
}

// Finalising the engine closes every cursor of its sessions; a cursor used afterwards raises
// 10758 instead of reaching into freed tables, and can still be destroyed.
TEST_F(DataCursorTest, ACursorUsedAfterTheEngineWasFinalisedRaises10758) {
    MakeTable("T", true, 3);
    auto open = Cursor("T");
    open->OpenCursor();
    // The size is taken while the cursor is open, since the buffer is needed after the table is
    // gone.
    std::vector<uint8_t> b(open->GetRecordSize());
    auto exclusive = Cursor("T");
    // This cursor and the one before it are made while the engine is alive but not opened, so that
    // their first use comes after the finalisation.
    auto closed = Cursor("T");
    FinalizeEngine();
    EXPECT_FALSE(open->IsCursorOpen());
    EXPECT_EQ(open->GetTable(), nullptr);
    struct TCase {
        const char* Name;
        std::function<void()> Call;
    };
    // Each call is wrapped rather than made here, so that CodeOf can catch its error. The lambdas
    // hold references, so the cursors and the buffer must outlive the loop.
    const TCase cases[] = {
        {"next", [&] { open->GetNextRecord(b.data()); }},
        {"prior", [&] { open->GetPriorRecord(b.data()); }},
        {"current", [&] { open->GetCurrentRecord(b.data(), false); }},
        {"begin", [&] { open->SetToBegin(); }},
        {"record number", [&] { open->SetToRecNo(1); }},
        {"insert", [&] { open->InsertRecord(b.data(), false); }},
        {"modify", [&] { open->ModifyRecord(b.data(), true, false); }},
        {"delete", [&] { open->DeleteRecord(b.data(), false); }},
        {"refresh", [&] { open->Refresh(); }},
        {"open", [&] { closed->OpenCursor(); }},
        {"verify",
         [&] {
             exclusive->SetExclusive(true);
             exclusive->VerifyRepairTable(true, false, false, false, false);
         }},
    };
    for (const TCase& k : cases) EXPECT_EQ(CodeOf(k.Call), DBE_NOTINITIALIZED) << k.Name;
    // Destroying the cursors is part of the test: their destructors run with the tables already
    // freed.
    open.reset();
    closed.reset();
    exclusive.reset();
}

TEST_F(DataCursorTest, OptionsAreSetWhileClosed) {
    MakeTable("T", false);
    auto c = Cursor("T");
    c->OpenCursor();
    struct Case {
        const char* Name;
        std::function<void(TDataCursor&)> Set;
    } cases[] = {
        {"table name", [](TDataCursor& x) { x.SetTableName("U"); }},
        {"exclusive", [](TDataCursor& x) { x.SetExclusive(true); }},
        {"share exclusive", [](TDataCursor& x) { x.SetShareExclusive(true); }},
        {"read-only", [](TDataCursor& x) { x.SetReadOnly(true); }},
        {"in memory", [](TDataCursor& x) { x.SetInMemory(true); }},
        {"query source", [](TDataCursor& x) { x.SetQuerySource(true); }},
        {"temporary", [](TDataCursor& x) { x.SetTemporary(true); }},
    };
    // Every setter in the list runs against the same open cursor, and each must be refused.
    for (const Case& k : cases) EXPECT_EQ(CodeOf([&] { k.Set(*c); }), DBE_TABLEOPEN) << k.Name;
    // A refused setter must also leave the old value: the name would otherwise be "U" and one of
    // the flags below true.
    EXPECT_EQ(c->GetTableName(), "T");
    EXPECT_FALSE(c->GetExclusive() || c->GetShareExclusive() || c->GetReadOnly() || c->GetInMemory() ||
                 c->GetQuerySource() || c->GetTemporary());
    // The two exempt ones.
    EXPECT_EQ(CodeOf([&] { c->SetQueryResult(true); }), 0);
    EXPECT_TRUE(c->GetQueryResult());
    c->SetQueryResult(false);
    // This setter raises nothing when it cannot apply; the flag just stays false, here and again
    // after the close.
    c->SetSuppressAutoInc(true);
    EXPECT_FALSE(c->GetSuppressAutoInc()) << "no auto-increment field";
    c->CloseCursor(false);
    c->SetSuppressAutoInc(true);
    EXPECT_FALSE(c->GetSuppressAutoInc()) << "closed";

    struct Name {
        const char* Given;
        // The folder and a .DAT extension in either case are dropped, while the name keeps its own
        // case. Another extension stays part of the name, as in "Files.TXT".
        const char* Stored;
    } names[] = {{"D:\\Data\\Files.DAT", "Files"}, {"files.dat", "files"}, {"Files.TXT", "Files.TXT"}};
    for (const Name& n : names) {
        c->SetTableName(n.Given);
        EXPECT_EQ(c->GetTableName(), n.Stored) << n.Given;
    }
}

TEST_F(DataCursorTest, EncryptedTableNeedsItsPassword) {
    MakeEncrypted("E", "Open Sesame");
    auto c = Cursor("E");
    EXPECT_EQ(CodeOf([&] { c->OpenCursor(); }), DBE_NOTSUFFTABLERIGHTS);
    EXPECT_FALSE(c->IsCursorOpen());
    EXPECT_TRUE(Database->Tables.empty()) << "the shared table was given back";

    int asked = 0;
    // The callback returns only whether to try again; the password itself reaches the open through
    // the session, so it has to be added there first.
    c->SetPasswordCallback([&](TDataCursor&) {
        ++asked;
        Session->AddPassword("Open Sesame");
        return true;
    });
    c->OpenCursor();
    EXPECT_TRUE(c->IsCursorOpen());
    // One question was enough: the open succeeded with the password added by the first call.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(c->IsEncrypted());
    EXPECT_EQ(c->GetTablePassword(), "Open Sesame");
    EXPECT_EQ(c->GetTableDescription(), "Secret things");

    // A second cursor fails the same way once the session forgets the password; the first one
    // keeps the table, whose use count is back where it was.
    Session->RemovePassword("Open Sesame");
    auto second = Cursor("E");
    // Answering false gives up, and the open fails with the same code as when nobody is asked.
    second->SetPasswordCallback([](TDataCursor&) { return false; });
    EXPECT_EQ(CodeOf([&] { second->OpenCursor(); }), DBE_NOTSUFFTABLERIGHTS);
    EXPECT_FALSE(second->IsCursorOpen());
    EXPECT_EQ(c->GetTable()->OpenCount, 1);
    EXPECT_EQ(c->GetTable()->UserCursorCount, 1);
    // Closing clears the callbacks: the next open asks nobody.
    c->CloseCursor(false);
    EXPECT_FALSE(c->AskPassword());
    // The password was removed from the session above, so without a callback this open cannot
    // succeed.
    EXPECT_EQ(CodeOf([&] { c->OpenCursor(); }), DBE_NOTSUFFTABLERIGHTS);
    EXPECT_EQ(asked, 1);
}

TEST_F(DataCursorTest, ExclusiveCursorAndItsClone) {
    MakeTable("T", false, 1);
    auto owner = Cursor("T");
    owner->SetExclusive(true);
    owner->OpenCursor();
    auto clone = Cursor("T");
    clone->SetExclusive(true);
    // This flag is what lets a second exclusive cursor in; the cursors in the loop below lack it
    // and are refused.
    clone->SetShareExclusive(true);
    clone->OpenCursor();
    EXPECT_TRUE(owner->IsCursorOpen());
    EXPECT_TRUE(clone->IsCursorOpen());
    EXPECT_EQ(owner->GetTable(), clone->GetTable());
    EXPECT_EQ(owner->GetTable()->OpenCount, 2);

    // Both kinds of open are tried, since an exclusive owner shuts out ordinary shared cursors as
    // well as exclusive ones.
    for (bool exclusive : {true, false}) {
        auto other = Cursor("T");
        other->SetExclusive(exclusive);
        EXPECT_EQ(CodeOf([&] { other->OpenCursor(); }), DBE_OSEACCES);
        EXPECT_FALSE(other->IsCursorOpen());
    }
    // The two refused opens left no use behind.
    EXPECT_EQ(owner->GetTable()->OpenCount, 2);
    // A clone made by the cursor itself shares the table the same way.
    std::unique_ptr<TDataCursor> made = owner->CloneCursor();
    EXPECT_TRUE(made->IsCursorOpen());
    EXPECT_TRUE(made->GetShareExclusive());
    EXPECT_EQ(made->GetTable(), owner->GetTable());
    EXPECT_EQ(made->GetFieldDescs().size(), owner->GetFieldDescs().size());
    // The cloned cursor was a third use, and destroying it without an explicit close gives that
    // use back.
    made.reset();
    EXPECT_EQ(owner->GetTable()->OpenCount, 2);
    // The clone keeps its change detection; the owner sees no other writer.
    EXPECT_FALSE(owner->HasTableChanged());
    // Both cursors share this data file, so one mark is enough to show that they answer
    // differently.
    owner->GetTable()->DataFile->MarkChanged();
    EXPECT_FALSE(owner->HasTableChanged());
    EXPECT_TRUE(clone->HasTableChanged());
    // Saving the counters makes the present state the new point of comparison, so the same change
    // is not reported twice.
    clone->SaveChangeCounters();
    EXPECT_FALSE(clone->HasTableChanged());
}

TEST_F(DataCursorTest, MaintenanceCallbacksLastUntilClose) {
    MakeTable("T", false);
    auto c = Cursor("T");
    // The callbacks write to one list, so the comparison below checks their order as well as their
    // texts.
    std::vector<std::string> heard;
    c->SetSteppedProgressCallback(
        [&](TDataCursor&, const std::string& m, int p) { heard.push_back(m + " " + std::to_string(p)); });
    c->SetLogCallback([&](TDataCursor&, const std::string& m) { heard.push_back(m); });
    c->SetRestructureProgressCallback([&](TDataCursor&, int p) { heard.push_back(std::to_string(p)); });
    // The last two parameters are references: what the callback sets in them comes back to the
    // caller of DoDataLost.
    c->SetDataLostCallback([&](TDataCursor&, int cause, const std::string& context, bool& go, bool& stop) {
        heard.push_back(context + std::to_string(cause));
        go = true;
        stop = true;
    });
    c->OpenCursor();
    bool go = false, stop = false;
    c->DoVerifyProgress("Checking", 40);
    c->DoVerifyLog("Record 3, error fixed");
    c->DoIndexProgress(10);  // nobody listens
    c->DoRestructureProgress(100);
    c->DoDataLost(2, "Name", go, stop);
    // Five calls give four entries, because the index progress of 10 has no listener. "Name2" is
    // the context "Name" followed by the cause 2.
    EXPECT_EQ(heard, (std::vector<std::string>{"Checking 40", "Record 3, error fixed", "100", "Name2"}));
    EXPECT_TRUE(go && stop);
    c->CloseCursor(false);
    c->OpenCursor();
    c->DoVerifyLog("unheard");
    // The earlier call left both flags true, so they are reset to show that DoDataLost without a
    // listener does not set them.
    go = stop = false;
    c->DoDataLost(1, "x", go, stop);
    EXPECT_EQ(heard.size(), 4u);
    EXPECT_FALSE(go || stop);
}

TEST_F(DataCursorTest, MissingTableAndChecks) {
    auto c = Cursor("Nothing");
    EXPECT_EQ(CodeOf([&] { c->OpenCursor(); }), DBE_OSENOENT);
    EXPECT_FALSE(c->IsCursorOpen());
    // The cursor never asked for exclusive use, so this check raises even though no table is open.
    EXPECT_EQ(CodeOf([&] { c->CheckExclusive(); }), DBE_NEEDEXCLACCESS);
    EXPECT_EQ(CodeOf([&] { c->CheckWritable(); }), 0);
    // Allowed because the failed open left the cursor closed. The writable check then follows this
    // option alone, with no table behind it.
    c->SetReadOnly(true);
    EXPECT_EQ(CodeOf([&] { c->CheckWritable(); }), DBE_OSEACCES);
    EXPECT_EQ(CodeOf([&] { c->CheckClosed(); }), 0);
}

}  // namespace
}  // namespace dbengine
