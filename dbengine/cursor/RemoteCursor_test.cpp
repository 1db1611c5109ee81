/*
 * Runs the same table work through a local cursor and through a cursor on a remote session, then
 * compares the two logs line by line. The fixture starts a test server on the local Database,
 * connects and logs in one client, and hands the tests RemoteDb. Both sides work on the same
 * stored tables, so the local and remote runs of a scenario use different table names. The
 * scenario helpers turn answers into text lines, so one vector comparison covers a whole run.
 * Other tests look at the traffic: Server->Scripted() keeps the requests received and lets a test
 * replace the answer to one request code.
 */
#include "dbengine/cursor/RemoteCursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/blob/BlobBuffer.h"
#include "dbengine/cursor/DataCursor.h"
#include "dbengine/expr/ExpToken.h"
#include "dbengine/expr/ExpTreeStream.h"
#include "dbengine/remote/RemoteClient.h"
#include "dbengine/session/DataDirectory.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/testsupport/ErrorCode.h"
#include "dbengine/testsupport/RemoteEngineServer.h"
#include "dbengine/testsupport/TableFixture.h"
#include "dbengine/util/Coding.h"

namespace dbengine {
namespace {

using testing::ByteParam;
using testing::Int32Param;
using testing::TRemoteEngineServer;
using testing::TServerReply;
using testing::TServerRequest;
using testing::WordParam;
using testsupport::CodeOf;
using Params = std::vector<std::string>;

// One test row in plain C++ types. Name is the key of the unique primary index, so two rows with
// the same Name cannot both be inserted.
struct TRow {
    std::string Name;
    std::string City;
    int32_t Amount;
};

// Eleven rows, stored out of key order so that a walk has to show sorting by the index. Amount is
// ten times the row's place in Name order (Alpha 10, Bravo 20, up to Kilo 110), so both indexes
// give the same sequence. Five rows are in Oslo, three in Rome and three in Lima. Several tests
// rely on these counts and neighbours; check them before changing a row.
const std::vector<TRow> Rows = {
    {"Delta", "Oslo", 40}, {"Alpha", "Rome", 10},   {"Kilo", "Oslo", 110},   {"Echo", "Lima", 50},
    {"Bravo", "Oslo", 20}, {"Juliet", "Rome", 100}, {"Golf", "Lima", 70},    {"Charlie", "Rome", 30},
    {"India", "Oslo", 90}, {"Hotel", "Lima", 80},   {"Foxtrot", "Oslo", 60},
};

// Builds a whole message as it travels: total length, code, body length, then the body, where each
// parameter is preceded by its own length. The total includes the header. One parameter "abcd"
// gives a body of 4 + 4 = 8 bytes and, with the 10 header bytes (4 + 2 + 4), a total of 18.
std::string Wire(uint16_t code, const Params& params) {
    std::string body;
    for (const std::string& p : params) body += Int32Param(static_cast<int32_t>(p.size())) + p;
    return Int32Param(static_cast<int32_t>(RemoteHeaderSize + body.size())) + WordParam(code) +
           Int32Param(static_cast<int32_t>(body.size())) + body;
}

// Copies by range and not as a C string, so zero bytes inside keys and records are kept and take
// part in comparisons.
std::string AsString(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A local database on D: served by a test server that runs the requests on local cursors, and a
// remote session logged in to it with one database "DB".
class RemoteCursorTest : public testsupport::TableFixture {
protected:
    // The order matters: the server must exist before its port can be read, and the client must be
    // connected and logged in before the directory is opened. The virtual ServerVersion() and
    // LANMode() reach a derived fixture's overrides here, because SetUp runs after construction;
    // called from a constructor they would not.
    void SetUp() override {
        TableFixture::SetUp();
        Server = std::make_unique<TRemoteEngineServer>(Database, ServerVersion());
        ClientSession = std::make_unique<TDataSession>(false);
        // Chosen before Connect(), so the whole conversation uses one transport. With false, the
        // requests arrive at the server marked as compressed, which the old-server test checks.
        ClientSession->SetLANMode(LANMode());
        Client = &InstallRemoteClient(*ClientSession);
        Client->RemotePort = Server->Port();
        Client->RemoteUser = "user";
        Client->RemotePassword = "secret";
        Client->RemoteTimeout = 5;  // a test that goes wrong fails instead of hanging
        Client->Connect();
        Client->Login();
        RemoteDb = ClientSession->OpenDataDirectory("DB", {}, false);
    }
    // Undoes SetUp in reverse: the remote session ends while its server is still there to answer,
    // and the server goes before the base fixture takes down the Database it was built on.
    void TearDown() override {
        ClientSession.reset();
        Server.reset();
        TableFixture::TearDown();
    }
    // The version the test server reports. At 31100 BLOB values travel with the open reply and the
    // record edit; below it each BLOB operation is its own request. A derived fixture overrides
    // this to get the older exchange.
    virtual int64_t ServerVersion() const { return 31100; }
    virtual bool LANMode() const { return true; }

    // Fills just the four members the tests need and leaves the rest of the descriptor at its
    // defaults. Strings pass their length as size; the integer and BLOB fields here pass 0.
    static TFieldDescriptor Field(int16_t no, const std::string& name, uint8_t type, uint8_t size) {
        TFieldDescriptor d;
        d.FieldNo = no;
        d.Name = name;
        d.FieldType = type;
        d.Size = size;
        return d;
    }

    // Name (string 20, primary index), City (string 20), Amount (integer, index "ByAmount").
    static TTableDefinition Definition() {
        TTableDefinition def;
        def.Fields = {Field(1, "Name", fldString, 20), Field(2, "City", fldString, 20),
                      Field(3, "Amount", fldInteger, 0)};
        // Index descriptors name their fields by FieldNo, which starts at 1, so 1 is Name and the
        // 3 below is Amount. Unique on the primary index is what makes the second insert of a row
        // fail in the server error test.
        def.PrimaryIndex.FieldNumbers[0] = 1;
        def.PrimaryIndex.Unique = 1;
        TIndexDescriptor byAmount;
        byAmount.Name = "ByAmount";
        byAmount.FieldNumbers[0] = 3;
        def.SecondaryIndexes = {byAmount};
        return def;
    }

    // The cursor used for creating is local to this function and CreateTable leaves it closed, so
    // the exclusive use asked for here does not stand in the way of the Open() that usually
    // follows.
    static void Create(TDataDirectory* db, const std::string& name) {
        TDataCursor creator(db);
        creator.SetTableName(name);
        creator.SetExclusive(true);
        creator.CreateTable(Definition(), false, false);
    }

    // The caller owns the cursor, which keeps using db and so must go before it. A table that does
    // not exist makes OpenCursor() throw, and the unique_ptr then frees the cursor.
    static std::unique_ptr<TDataCursor> Open(TDataDirectory* db, const std::string& name) {
        auto c = std::make_unique<TDataCursor>(db);
        c->SetTableName(name);
        c->OpenCursor();
        return c;
    }

    // Builds a full record buffer from a row, to insert it or to serve as a search key. As a key
    // only the fields of the chosen index count: a search for Golf by Name ignores the City and
    // Amount given. Name and City must fit 31 characters, since each is copied with its terminator
    // into 32 bytes.
    static std::vector<uint8_t> Record(TDataCursor& c, const TRow& row) {
        std::vector<uint8_t> b(c.GetRecordSize(), 0);
        c.InitRecord(b.data());
        uint8_t value[32] = {};
        std::memcpy(value, row.Name.c_str(), row.Name.size() + 1);
        c.PutField(1, b.data(), value, false, false);
        // Cleared between the two strings; otherwise the end of a longer Name would still lie
        // behind the terminator of a shorter City when the field is stored.
        std::memset(value, 0, sizeof value);
        std::memcpy(value, row.City.c_str(), row.City.size() + 1);
        c.PutField(2, b.data(), value, false, false);
        PutInt32(value, row.Amount);
        c.PutField(3, b.data(), value, false, false);
        return b;
    }

    // Turns a record into text such as "Delta/Oslo/40", so that a failed comparison is readable.
    // The zeroed buffers keep the strings terminated. The blank flag is not reported, so a log
    // line does not tell a blank field from one holding zero bytes.
    static std::string Describe(TDataCursor& c, const uint8_t* record) {
        uint8_t name[32] = {}, city[32] = {}, amount[4] = {};
        bool blank = false;
        c.GetField(1, record, name, blank);
        c.GetField(2, record, city, blank);
        c.GetField(3, record, amount, blank);
        return std::string(reinterpret_cast<char*>(name)) + "/" + reinterpret_cast<char*>(city) + "/" +
               std::to_string(GetInt32(amount));
    }

    // Every record from the beginning forwards, then from the end backwards.
    static std::vector<std::string> Walk(TDataCursor& c) {
        // SetToBegin() stands before the first record, so the first GetNextRecord() returns that
        // record, and a nonzero code ends the loop; the end works the same way backwards. For n
        // visible records this gives 2n + 1 lines: n forwards with record numbers, one count, n
        // backwards. The full table of 11 gives 23. The walk leaves the cursor past the beginning,
        // so callers must position it again.
        std::vector<std::string> out;
        std::vector<uint8_t> b(c.GetRecordSize());
        c.SetToBegin();
        while (c.GetNextRecord(b.data()) == 0)
            out.push_back(Describe(c, b.data()) + " #" + std::to_string(c.GetRecNo()));
        out.push_back("count " + std::to_string(c.GetRecordCount()));
        c.SetToEnd();
        while (c.GetPriorRecord(b.data()) == 0) out.push_back(Describe(c, b.data()));
        return out;
    }

    // Creates, fills, searches, ranges, filters, edits and reads back one table; every answer
    // in order.
    static std::vector<std::string> Scenario(TDataDirectory* db, const std::string& name,
                                             bool filter = true) {
        // Runs the same calls for either directory and records what comes back without judging it;
        // the caller compares two logs. Steps build on each other, since index, range and position
        // carry over, so moving one changes the lines after it.
        std::vector<std::string> log;
        Create(db, name);
        auto c = Open(db, name);
        for (const TRow& row : Rows) {
            std::vector<uint8_t> b = Record(*c, row);
            c->InsertRecord(b.data(), true);
        }
        for (auto& line : Walk(*c)) log.push_back(line);

        std::vector<uint8_t> out(c->GetRecordSize());
        // The first argument of FindKey is false because a record is passed and the key is built
        // from it; true would mean a finished key.
        std::vector<uint8_t> key = Record(*c, {"Golf", "", 0});
        // One call per statement: the order of the answers is the order of the calls.
        bool found = c->FindKey(false, key.data(), 1, false, 0, out.data());
        log.push_back("find Golf " + std::to_string(found) + " " + Describe(*c, out.data()) + " #" +
                      std::to_string(c->GetRecNo()));
        // "Gx" is not in the table and sorts between Golf and Hotel. With the nearest flag set,
        // both the returned flag and the record the cursor stops on are logged, so local and
        // remote must agree on which neighbour counts as nearest.
        key = Record(*c, {"Gx", "", 0});
        found = c->FindKey(false, key.data(), 1, true, 0, out.data());
        log.push_back("nearest Gx " + std::to_string(found) + " " + Describe(*c, out.data()) + " #" +
                      std::to_string(c->GetRecNo()));
        std::vector<uint8_t> current(c->GetRecordSize());
        // Reads again without moving, which shows that the search really left the cursor on the
        // record it returned and did not just copy that record out.
        TEngineErrorCode code = c->GetCurrentRecord(current.data(), false);
        log.push_back("current " + std::to_string(code) + " " + Describe(*c, current.data()));

        // From here the walk order and the bounds go by Amount, so the two bound records need only
        // that field filled.
        c->SetIndexName("ByAmount");
        std::vector<uint8_t> low = Record(*c, {"", "", 30}), high = Record(*c, {"", "", 80});
        // The bounds run from 30 to 80, the amounts of Charlie and Hotel, with one key field
        // compared on each side. Both bounds lie exactly on existing rows, so a difference in how
        // the ends are treated would change the log.
        c->SetRange(false, low.data(), 1, high.data(), 1);
        for (auto& line : Walk(*c)) log.push_back("range " + line);
        // Asked while the range is still set, so the log shows which record number 3 means inside
        // a range. The record is read back below, because the returned flag alone would not show
        // where the cursor went.
        bool onThree = c->SetToRecNo(3);
        log.push_back("recno 3 " + std::to_string(onThree));
        c->GetCurrentRecord(current.data(), false);
        log.push_back("at 3 " + Describe(*c, current.data()));
        // Taken off before the filter is tried; otherwise the filter walk would see only rows that
        // also lie in the range.
        c->ResetRange();

        // A caller that passes false must do so for both runs, or the logs differ in length.
        if (filter) {
            TFilter* oslo =
                c->AddFilter(nullptr, "City = 'Oslo'", nullptr, false, {}, false, false, false, false, false);
            // Adding and activating are separate steps. After the walk the filter is switched off
            // and then dropped, and the pointer must not be used after that, since the cursor
            // keeps the list of filters.
            c->ActivateFilter(oslo);
            for (auto& line : Walk(*c)) log.push_back("oslo " + line);
            c->DeactivateFilter(oslo);
            c->DropFilter(oslo);
        }

        c->SetIndexName("");
        key = Record(*c, {"Echo", "", 0});
        c->FindKey(false, key.data(), 1, false, 0, nullptr);
        // An edit starts from the record as it was read, so the current record is fetched before
        // it is changed. Echo goes from Lima/50 to Quito/55 while its Name, the primary key, stays
        // the same.
        c->GetCurrentRecord(current.data(), false);
        std::vector<uint8_t> changed = Record(*c, {"Echo", "Quito", 55});
        c->ModifyRecord(changed.data(), false, true);
        key = Record(*c, {"Alpha", "", 0});
        c->FindKey(false, key.data(), 1, false, 0, nullptr);
        c->GetCurrentRecord(current.data(), false);
        // Hands over the copy just read. With Alpha gone ten records remain, which is the count
        // the caller later checks on the server's own table.
        c->DeleteRecord(current.data(), true);
        for (auto& line : Walk(*c)) log.push_back("edited " + line);
        return log;
    }

    // Name (string 20, primary index) and Notes (memo): written, changed and read back.
    static std::vector<std::string> MemoScenario(TDataDirectory* db, const std::string& name) {
        // Writes three memos, replaces one and logs, for each record, its size, its first
        // characters and what a read across the end returns. The last line is the number of BLOBs
        // still open.
        TTableDefinition def;
        def.Fields = {Field(1, "Name", fldString, 20), Field(2, "Notes", fldBlob, 0)};
        def.Fields[1].SubType = fldstMemo;
        def.PrimaryIndex.FieldNumbers[0] = 1;
        def.PrimaryIndex.Unique = 1;
        {
            // The block ends the creating cursor, with its exclusive use, before the table is
            // opened below.
            TDataCursor creator(db);
            creator.SetTableName(name);
            creator.SetExclusive(true);
            creator.CreateTable(def, false, false);
        }
        auto c = Open(db, name);
        std::vector<std::string> log;
        // Opens the memo for writing, empties it and puts the new text. Truncating first matters
        // when the new text is shorter: "short" over 514 bytes would otherwise keep the old tail.
        // The calls work on the record buffer passed in, so that same buffer must then go to
        // InsertRecord or ModifyRecord. CheckError turns a returned code into an exception.
        auto write = [&](uint8_t* record, const std::string& text) {
            int32_t size = 0;
            c->CheckError(c->OpenBlob(2, record, BlobOpenWrite, false, true, size), {});
            c->CheckError(c->TruncateBlob(2, record, 0, false), {});
            c->CheckError(c->PutBlob(2, record, 0, reinterpret_cast<const uint8_t*>(text.data()),
                                     static_cast<int32_t>(text.size()), false),
                          {});
        };
        for (std::string n : {"Bravo", "Alpha", "Charlie"}) {
            std::vector<uint8_t> b(c->GetRecordSize(), 0);
            c->InitRecord(b.data());
            // The zeroed buffer supplies the terminator, as only the characters of the name are
            // copied.
            uint8_t value[32] = {};
            std::memcpy(value, n.c_str(), n.size());
            c->PutField(1, b.data(), value, false, false);
            // The dots give each memo a size of its own length: Bravo and Alpha have 9 + 5 + 500 =
            // 514 bytes, Charlie has 9 + 7 + 700 = 716.
            write(b.data(), "notes of " + n + std::string(n.size() * 100, '.'));
            c->InsertRecord(b.data(), true);
        }
        // Alpha's notes replaced by shorter ones.
        std::vector<uint8_t> b(c->GetRecordSize());
        // The primary index sorts by Name, so the first record is Alpha although Bravo was
        // inserted first.
        c->SetToBegin();
        c->CheckError(c->GetNextRecord(b.data()), {});
        write(b.data(), "short");
        c->ModifyRecord(b.data(), false, true);
        c->SetToBegin();
        while (c->GetNextRecord(b.data()) == 0) {
            int32_t size = 0;
            c->CheckError(c->OpenBlob(2, b.data(), BlobOpenRead, false, false, size), {});
            int32_t sized = 0;
            c->CheckError(c->GetBlobSize(2, b.data(), sized, false), {});
            // The buffer gets exactly the reported size, so a wrong size would show up in the text
            // or in the byte count.
            std::string text(static_cast<size_t>(sized), '\0');
            int32_t read = 0;
            c->CheckError(
                c->GetBlob(2, b.data(), 0, reinterpret_cast<uint8_t*>(text.data()), sized, read, false), {});
            // Past the end: what there is, and the end-of-value code.
            uint8_t tail[8];
            // Starts two bytes before the end and asks for eight, so two are there to read. This
            // needs a memo of at least two bytes; the shortest here, "short", has five. Both the
            // code and the count in read go into the log.
            TEngineErrorCode past = c->GetBlob(2, b.data(), sized - 2, tail, 8, read, false);
            // Each BLOB opened in the loop is freed in the same pass, so the count logged at the
            // end shows whether anything stayed open.
            c->CheckError(c->FreeBlob(2, b.data(), false), {});
            uint8_t key[32] = {};
            bool blank = false;
            c->GetField(1, b.data(), key, blank);
            // Twelve characters are enough to tell the texts apart: Bravo gives "notes of Bra".
            // For "short" substr returns the five there are.
            log.push_back(std::string(reinterpret_cast<char*>(key)) + " " + std::to_string(sized) + " " +
                          text.substr(0, 12) + " " + std::to_string(past) + "/" + std::to_string(read));
        }
        log.push_back("open " + std::to_string(c->GetOpenBlobs().size()));
        return log;
    }

    // Adds an index on City and removes the one on Amount, walking the table by the new one.
    static std::vector<std::string> IndexScenario(TDataDirectory* db, const std::string& name) {
        Create(db, name);
        // Opened here and not with Open(), because this cursor asks for exclusive use before it
        // changes the table's indexes.
        auto c = std::make_unique<TDataCursor>(db);
        c->SetTableName(name);
        c->SetExclusive(true);
        c->OpenCursor();
        // The temporary record lives until the end of the full statement, so the pointer stays
        // valid during the insert.
        for (const TRow& row : Rows) c->InsertRecord(Record(*c, row).data(), true);
        TIndexDescriptor byCity;
        byCity.Name = "ByCity";
        // City alone repeats, with five rows in Oslo, so Name follows as second field and gives
        // every row a definite place. The order starts Lima/Echo, Lima/Golf, Lima/Hotel, then
        // Oslo/Bravo.
        byCity.FieldNumbers[0] = 2;
        byCity.FieldNumbers[1] = 1;
        c->AddIndex(byCity, false);
        std::vector<std::string> log;
        c->SetIndexName("ByCity");
        for (auto& line : Walk(*c)) log.push_back("city " + line);
        // Removes an index while another one is current. The number of indexes and the current
        // index are logged right after, since removing one may change what the cursor stands on.
        c->DeleteIndex("ByAmount", true);
        log.push_back("indexes " + std::to_string(c->GetSecondaryIndexCount()) + " current " +
                      std::to_string(c->GetCurrentIndex()));
        // The index is chosen again by name, so the second walk does not depend on what the
        // deletion did to the current one.
        c->SetIndexName("ByCity");
        for (auto& line : Walk(*c)) log.push_back("after " + line);
        // CodeOf returns the error code as a value, so a failing call becomes one more line to
        // compare. Together the scenario gives 23 + 1 + 23 + 1 = 48 lines.
        log.push_back("missing " + std::to_string(CodeOf([&] { c->SetIndexName("ByAmount"); })));
        return log;
    }

    // Declared before ClientSession: members are destroyed in reverse order, so the session would
    // go first even without the resets in TearDown.
    std::unique_ptr<TRemoteEngineServer> Server;
    std::unique_ptr<TDataSession> ClientSession;
    // Client and RemoteDb are plain pointers obtained through ClientSession and not owned here;
    // neither may be used once TearDown has reset the session.
    TRemoteClient* Client = nullptr;
    TDataDirectory* RemoteDb = nullptr;
};

// The central comparison. Record numbers and counts are part of the log, so each run needs a fresh
// table of its own. The lower-case name further down shows that looking up a table does not depend
// on case.
TEST_F(RemoteCursorTest, TableThroughServerAnswersAsLocalTable) {
    std::vector<std::string> local = Scenario(Database, "LocalT");
    std::vector<std::string> remote = Scenario(RemoteDb, "RemoteT");
    // Two empty logs would also be equal, so the length is checked first; the opening walk alone
    // already gives 23 lines.
    ASSERT_GT(local.size(), Rows.size() * 2);
    EXPECT_EQ(remote, local);
    // The server's own table holds what the remote cursor wrote.
    auto check = Open(Database, "RemoteT");
    EXPECT_EQ(check->GetRecordCount(), static_cast<int32_t>(Rows.size()) - 1);
    // Whether a table exists is the server's answer, not a look at local files.
    EXPECT_TRUE(RemoteDb->TableExists("remotet", false));
    EXPECT_FALSE(RemoteDb->TableExists("Nowhere", false));
    try {
        Create(RemoteDb, "RemoteT");
        ADD_FAILURE() << "an existing table was created again";
    } catch (const EDbEngineError& e) {
        EXPECT_EQ(e.ErrorCode, DBE_TABLEEXISTS);
    }
}

TEST_F(RemoteCursorTest, MemosThroughServerAnswerAsLocalMemos) {
    std::vector<std::string> local = MemoScenario(Database, "LocalM");
    std::vector<std::string> remote = MemoScenario(RemoteDb, "RemoteM");
    // One line each for Alpha, Bravo and Charlie, and one for the BLOBs left open.
    ASSERT_EQ(local.size(), 4u);
    EXPECT_EQ(remote, local);
    // From 31100 on reading, writing and sizing stay on the client.
    EXPECT_TRUE(Server->Scripted().RequestsOf(REQUEST_PUTBLOB).empty());
    EXPECT_TRUE(Server->Scripted().RequestsOf(REQUEST_GETBLOB).empty());
}

TEST_F(RemoteCursorTest, IndexesAddedAndDeletedThroughServerAnswerAsLocalOnes) {
    std::vector<std::string> local = IndexScenario(Database, "LocalI");
    std::vector<std::string> remote = IndexScenario(RemoteDb, "RemoteI");
    // More than 44 lines means that both walks by City returned their rows; 48 are expected.
    ASSERT_GT(local.size(), Rows.size() * 4);
    EXPECT_EQ(remote, local);
}

TEST_F(RemoteCursorTest, VerifyRunsOnTheServer) {
    Create(RemoteDb, "T");
    {
        // This cursor must be gone before the verification below asks for the table exclusively.
        auto c = Open(RemoteDb, "T");
        for (const TRow& row : Rows) c->InsertRecord(Record(*c, row).data(), true);
    }
    TDataCursor v(RemoteDb);
    v.SetTableName("T");
    v.SetExclusive(true);
    EXPECT_TRUE(v.VerifyRepairTable(true, false, false, false, false));
    // Verifying works on a closed cursor and leaves it closed, as the table is opened on the
    // server's side.
    EXPECT_FALSE(v.IsCursorOpen());
    auto sent = Server->Scripted().RequestsOf(REQUEST_REPAIRTABLE);
    ASSERT_EQ(sent.size(), 1u);
    // Handle, table name, one byte and then the five flags of the call: eight in all.
    EXPECT_EQ(sent[0].Params.size(), 8u);
}

TEST_F(RemoteCursorTest, OpenReceivesHeadersDescriptorsAndIndex) {
    Create(RemoteDb, "T");
    auto c = Open(RemoteDb, "T");
    EXPECT_EQ(c->GetFieldCount(), 3);
    TFieldDescriptor d;
    c->GetFieldDesc(3, d);
    EXPECT_EQ(d.Name, "Amount");
    EXPECT_EQ(c->GetSecondaryIndexCount(), 1);
    EXPECT_EQ(c->GetIndexDesc(1).Name, "ByAmount");
    EXPECT_TRUE(c->IsAtBeginning());
    // The same table seen without the server. Record and key sizes must agree, because remote
    // records and keys travel as raw images in these layouts. A server version of 0 marks a cursor
    // that has no server.
    auto local = Open(Database, "T");
    EXPECT_EQ(c->GetServerVersion(), 31100.0);
    EXPECT_EQ(local->GetServerVersion(), 0.0);
    EXPECT_EQ(c->GetRecordSize(), local->GetRecordSize());
    EXPECT_EQ(c->GetKeySize(), local->GetKeySize());
}

TEST_F(RemoteCursorTest, BlocksOfRecordsServeLaterFetchesWithoutRequests) {
    Create(RemoteDb, "T");
    auto c = Open(RemoteDb, "T");
    for (const TRow& row : Rows) c->InsertRecord(Record(*c, row).data(), true);
    // Set after the inserts and before the walk: from now on one fetch request brings up to four
    // records, which the client then hands out one at a time.
    c->Remote().RemoteReadSize = 4;
    std::vector<uint8_t> b(c->GetRecordSize());
    c->SetToBegin();
    // Earlier fetches are in the server's list too, so only the difference is checked. The blocks
    // hold 4, 4 and 3 records, and the third also reports the end.
    size_t before = Server->Scripted().RequestsOf(REQUEST_GETNEXTRECORD).size();
    std::vector<std::string> names;
    while (c->GetNextRecord(b.data()) == 0) names.push_back(Describe(*c, b.data()));
    EXPECT_EQ(names.size(), Rows.size());
    // 11 records and the end: three blocks of four.
    EXPECT_EQ(Server->Scripted().RequestsOf(REQUEST_GETNEXTRECORD).size() - before, 3u);
    // Another request in between: the next fetch asks again, from where the client stands.
    c->SetToBegin();
    ASSERT_EQ(c->GetNextRecord(b.data()), 0);
    ASSERT_EQ(c->GetNextRecord(b.data()), 0);
    EXPECT_EQ(Describe(*c, b.data()), "Bravo/Oslo/20");
    // At this point the client stands on Bravo while the block already reached Delta. Refresh
    // makes the rest of the block unusable. The next fetch must continue after Bravo with Charlie;
    // continuing from the end of the block would give Echo and skip two rows.
    c->Refresh();
    ASSERT_EQ(c->GetNextRecord(b.data()), 0);
    EXPECT_EQ(Describe(*c, b.data()), "Charlie/Rome/30");
    // A request that neither moves the cursor nor fetches leaves the block to serve on.
    size_t asked = Server->Scripted().RequestsOf(REQUEST_GETNEXTRECORD).size();
    c->Remote().FlushBuffers(false, false, false, false, false);
    ASSERT_EQ(c->GetNextRecord(b.data()), 0);
    EXPECT_EQ(Describe(*c, b.data()), "Delta/Oslo/40");
    EXPECT_EQ(Server->Scripted().RequestsOf(REQUEST_GETNEXTRECORD).size(), asked);
}

// Requests that neither move the cursor nor fetch leave the last request as it was, so that a
// block of records keeps serving; any other request ends it.
TEST_F(RemoteCursorTest, OnlyRequestsThatMayMoveTheCursorReplaceTheLastRequest) {
    Create(RemoteDb, "T");
    auto c = Open(RemoteDb, "T");
    TRemoteCursor& r = c->Remote();
    c->SetToBegin();
    // A null buffer is accepted: the cursor moves, but no record is copied out. This makes the
    // fetch the last request, the state the first loop must preserve.
    c->GetNextRecord(nullptr);
    ASSERT_EQ(r.GetLastRequestCode(), REQUEST_GETNEXTRECORD);
    // Scripts an empty good reply before sending, so the code can be tried without the server
    // carrying it out or the parameters being right.
    auto send = [&](uint16_t code) {
        Server->Scripted().On(code, [](const TServerRequest&) { return TServerReply::Ok({}); });
        r.BeginRequest(code);
        r.SendAndReceive();
    };
    // This loop must come before the next one, which replaces the last request and would break the
    // comparison with the fetch.
    for (uint16_t code : {17, 31, 32, 38, 39, 41, 42, 43, 44, 45, 61, 64, 68, 69, 70, 75, 83, 84, 85, 120}) {
        send(code);
        EXPECT_EQ(r.GetLastRequestCode(), REQUEST_GETNEXTRECORD) << code;
    }
    // Each of these becomes the last request itself, so a block fetched earlier no longer serves
    // after it.
    for (uint16_t code : {40, 46, 60, 71, 86, 123}) {
        send(code);
        EXPECT_EQ(r.GetLastRequestCode(), code);
    }
}

TEST_F(RemoteCursorTest, AFetchCutOffOnceIsSentAgainAfterAReconnect) {
    Create(RemoteDb, "T");
    auto c = Open(RemoteDb, "T");
    for (const TRow& row : Rows) c->InsertRecord(Record(*c, row).data(), true);
    c->SetToBegin();
    // Armed after the inserts and the positioning, and limited to the fetch code, so the one
    // dropped connection hits the fetch below.
    Server->Scripted().Configure([](auto& s) {
        s.Drops = 1;
        s.DropCode = REQUEST_GETNEXTRECORD;
    });
    std::vector<uint8_t> b(c->GetRecordSize());
    ASSERT_EQ(c->GetNextRecord(b.data()), 0);
    EXPECT_EQ(Describe(*c, b.data()), "Alpha/Rome/10");
    // The first connection and the one made after the drop. Together with a single reconnect
    // request this shows that the client retried just once.
    EXPECT_EQ(Server->Scripted().ConnectionsAccepted(), 2);
    EXPECT_EQ(Server->Scripted().RequestsOf(REQUEST_RECONNECT).size(), 1u);
    // The next row is Bravo, so the repeated fetch neither skipped a record nor returned one
    // twice.
    ASSERT_EQ(c->GetNextRecord(b.data()), 0);
    EXPECT_EQ(Describe(*c, b.data()), "Bravo/Oslo/20");
}

TEST_F(RemoteCursorTest, CloneStandsOnTheSameRecord) {
    Create(RemoteDb, "T");
    auto c = Open(RemoteDb, "T");
    for (const TRow& row : Rows) c->InsertRecord(Record(*c, row).data(), true);
    std::vector<uint8_t> key = Record(*c, {"India", "", 0});
    ASSERT_TRUE(c->FindKey(false, key.data(), 1, false, 0, nullptr));
    // The clone takes over the position on India but then moves on its own: it goes on to Juliet
    // while the source, read again below, still stands on India.
    auto clone = c->CloneCursor();
    std::vector<uint8_t> b(clone->GetRecordSize());
    ASSERT_EQ(clone->GetCurrentRecord(b.data(), false), 0);
    EXPECT_EQ(Describe(*clone, b.data()), "India/Oslo/90");
    ASSERT_EQ(clone->GetNextRecord(b.data()), 0);
    EXPECT_EQ(Describe(*clone, b.data()), "Juliet/Rome/100");
    // The source did not move.
    ASSERT_EQ(c->GetCurrentRecord(b.data(), false), 0);
    EXPECT_EQ(Describe(*c, b.data()), "India/Oslo/90");
    // Brings the clone back from Juliet to the source's record; 0 means success, and the equal
    // record numbers confirm the place.
    EXPECT_EQ(clone->SetToCursor(*c), 0);
    EXPECT_EQ(clone->GetRecNo(), c->GetRecNo());
}

TEST_F(RemoteCursorTest, ServerErrorsAreRaisedWithTheServerName) {
    TDataCursor c(RemoteDb);
    c.SetTableName("Missing");
    try {
        c.OpenCursor();
        FAIL() << "no error";
    } catch (const EDbEngineError& e) {
        EXPECT_EQ(e.ErrorCode, 11010);
        EXPECT_EQ(e.ErrorServer, "127.0.0.1");
        // Looks for the name inside ErrorTable, so the test does not depend on what else that text
        // contains.
        EXPECT_NE(e.ErrorTable.find("Missing"), std::string::npos);
    }
    EXPECT_FALSE(c.IsCursorOpen());
    // A duplicate key on the server.
    Create(RemoteDb, "T");
    auto t = Open(RemoteDb, "T");
    // The first insert succeeds; the second sends the same Name again and breaks the unique
    // primary index. The server's code must reach the caller through the remote cursor unchanged.
    t->InsertRecord(Record(*t, Rows[0]).data(), true);
    try {
        t->InsertRecord(Record(*t, Rows[0]).data(), true);
        FAIL() << "no error";
    } catch (const EDbEngineError& e) {
        EXPECT_EQ(e.ErrorCode, 9729);
        EXPECT_EQ(e.ErrorServer, "127.0.0.1");
    }
}

// Replies that announce more than they hold, or more than the room they go to, raise 15002 and
// leave nothing half-read.
TEST_F(RemoteCursorTest, MalformedRepliesRaise15002) {
    Create(RemoteDb, "T");
    auto c = Open(RemoteDb, "T");
    c->InsertRecord(Record(*c, Rows[0]).data(), true);
    std::vector<uint8_t> b(c->GetRecordSize() + 64);
    std::string position = Int32Param(1) + Int32Param(1) + Int32Param(1);
    // The middle part of a position reply. With three numbers before it and the key and two flags
    // after it, a well-formed position has 3 + 5 + 1 + 2 = 11 parameters.
    Params counts = {Int32Param(1), Int32Param(1), std::string(8, '\0'), Int32Param(1), Int32Param(1)};
    // Builds a position in which only the key varies, so a case can spoil one parameter and keep
    // the others in order.
    auto positionParams = [&](const std::string& key) {
        Params p = {Int32Param(1), Int32Param(1), Int32Param(1)};
        p.insert(p.end(), counts.begin(), counts.end());
        p.push_back(key);
        p.push_back(ByteParam(0));
        p.push_back(ByteParam(0));
        return p;
    };
    // A bad reply and the call that provokes it. Reply is a function, so it is built when the
    // server answers, from the sizes the cursor has then.
    struct TCase {
        const char* What;
        uint16_t Code;
        std::function<TServerReply()> Reply;
        std::function<void()> Call;
    };
    std::vector<TCase> cases = {
        {"record longer than the record size", REQUEST_GETCURRECORD,
         [&] {
             // A good code and a good position come first, so that only the last parameter is
             // wrong: the record is one byte longer than the record size.
             Params p = {WordParam(0)};
             Params pos = positionParams(std::string(c->GetKeySize(), 'k'));
             p.insert(p.end(), pos.begin(), pos.end());
             p.push_back(std::string(c->GetRecordSize() + 1u, 'r'));
             return TServerReply::Ok(p);
         },
         [&] { c->GetCurrentRecord(b.data(), false); }},
        {"bookmark longer than any key", REQUEST_SETTOBEGIN,
         [&] { return TServerReply::Ok(positionParams(std::string(MaxKeyFieldPart + 5, 'k'))); },
         [&] { c->SetToBegin(); }},
        {"position cut short", REQUEST_SETTOEND,
         [&] {
             // Two parameters where a position needs eleven.
             return TServerReply::Ok({Int32Param(1), Int32Param(1)});
         },
         [&] { c->SetToEnd(); }},
        {"number of the wrong width", REQUEST_SETTORECNO,
         [&] {
             Params p = positionParams(std::string(c->GetKeySize(), 'k'));
             // The first number has two bytes where four are expected; the other ten parameters
             // are as they should be.
             p[0] = WordParam(1);
             return TServerReply::Ok(p);
         },
         [&] { c->SetToRecNo(1); }},
        {"parameter longer than the rest of the reply", REQUEST_REFRESH,
         [&] {
             // Header: total 18, code 0, body 8; the one parameter announces 100 bytes.
             std::string raw = Int32Param(18) + WordParam(0) + Int32Param(8) + Int32Param(100) + "abcd";
             // Raw replaces the whole message, because a reply built from parameters would carry
             // matching lengths. The header is consistent here; only the inner length of 100
             // exceeds the four bytes that follow it.
             TServerReply r;
             r.Raw = std::vector<uint8_t>(raw.begin(), raw.end());
             return r;
         },
         [&] { c->Refresh(); }},
        {"more records than asked", REQUEST_READRECORDBLOCK,
         [&] {
             // Announces five records although the call below asks for one and passes count as 1.
             return TServerReply::Ok({WordParam(0), Int32Param(5)});
         },
         [&] {
             int32_t count = 1;
             c->ReadRecordBlock(count, b.data());
         }},
        {"stop-word count below zero", REQUEST_TEXTINDEXPARAMS,
         [&] {
             return TServerReply::Ok({Int32Param(-1), "", ""});
         },
         [&] { c->LoadTextIndexParams(); }},
        {"header image of the wrong size", REQUEST_GETDATAHEADER,
         [&] { return TServerReply::Ok({std::string(DataHeaderSize - 1, 'h')}); },
         [&] {
             // A second cursor that was not opened, because here the header is read by itself. The
             // scripted image is one byte short.
             TDataCursor closed(RemoteDb);
             closed.SetTableName("T");
             closed.ReadTableHeader();
         }},
    };
    // The cases share one cursor and one connection, so bytes left unread by one bad reply would
    // disturb the next case. Each scripted answer replaces the server's own for that code.
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.What);
        Server->Scripted().On(k.Code, [&](const TServerRequest&) { return k.Reply(); });
        EXPECT_EQ(CodeOf(k.Call), DBE_UNCOMPRESS);
    }
}

// A filter the server refuses is not kept by the cursor: nothing filters, and the next filter
// is the only one.
TEST_F(RemoteCursorTest, AFilterTheServerRefusesIsNotKept) {
    Create(RemoteDb, "T");
    auto c = Open(RemoteDb, "T");
    for (const TRow& row : Rows) c->InsertRecord(Record(*c, row).data(), true);
    // The refusal comes from the scripted server; the expression is the same one that Scenario
    // uses successfully.
    Server->Scripted().On(REQUEST_ADDEXPRFILTER,
                          [](const TServerRequest&) { return TServerReply::Error(DBE_INVALIDFILTER); });
    EXPECT_EQ(CodeOf([&] {
                  c->AddFilter(nullptr, "City = 'Oslo'", nullptr, false, {}, false, false, false, false,
                               false);
              }),
              DBE_INVALIDFILTER);
    EXPECT_TRUE(c->GetFilters().empty());
    EXPECT_FALSE(c->HasActiveFilter());
    // All eleven rows still count, not the five in Oslo.
    EXPECT_EQ(c->GetRecordCount(), static_cast<int32_t>(Rows.size()));
}

// Each request as it travels: code and parameters in order, byte for byte.
TEST_F(RemoteCursorTest, RequestsCarryTheirParametersInOrder) {
    Create(RemoteDb, "T");
    auto c = Open(RemoteDb, "T");
    for (const TRow& row : Rows) c->InsertRecord(Record(*c, row).data(), true);
    TRemoteCursor& r = c->Remote();
    // The number under which the server knows this cursor. It opens the parameters of each request
    // checked here.
    std::string handle = Int32Param(static_cast<int32_t>(r.ServerHandle));
    std::vector<uint8_t> record = Record(*c, {"Golf", "Lima", 70});
    // The record as it stands when the request is made (a fetch fills it).
    std::string rec;
    // The key of the Golf record, built by the cursor itself, so the expected bytes follow the
    // layout of the current index.
    std::string key(c->GetKeySize(), '\0');
    c->BuildKey(record.data(), reinterpret_cast<uint8_t*>(key.data()));
    // The head as it stands before each call: the cursor is put on "Golf" first.
    auto head = [&] {
        return Params{handle, AsString(r.PositionKey), ByteParam(c->IsAtBeginning()),
                      ByteParam(c->IsAtEnd())};
    };
    // Takes the head by value and appends the parameters that belong to one request.
    auto with = [](Params p, const Params& more) {
        p.insert(p.end(), more.begin(), more.end());
        return p;
    };
    // Encoded once and used both in the call and in the expected parameters. The case therefore
    // checks that the descriptor is sent whole and in its place, not how the encoding works.
    TIndexDescriptor index;
    index.Name = "ByCity";
    index.FieldNumbers[0] = 2;
    index.FieldCount = 1;
    index.KeySize = 26;
    uint8_t indexBytes[IndexDescriptorSize];
    EncodeIndexDescriptor(index, indexBytes);
    // Its values differ from one another, such as versions 2 and 5, so two parameters sent in the
    // wrong order would not match.
    TTableDefinition small;
    small.UserMajorVersion = 2;
    small.UserMinorVersion = 5;
    small.Password = "pw";
    small.Description = "about";
    small.BlobBlockSize = 1024;
    small.Fields = {Field(1, "Only", fldInteger, 0)};
    // An edited value of three bytes under server handle 9, prepared for the append case. That
    // case moves it into the cursor and so can run only once.
    auto blob = std::make_unique<TBlobBuffer>(nullptr, nullptr);
    blob->ServerHandle = 9;
    blob->SetSize(3);
    std::memcpy(blob->GetData(), "xyz", 3);
    // Expected is evaluated before Call, and both work on the shared record, rec and cursor.
    struct TCase {
        uint16_t Code;
        std::function<Params()> Expected;
        std::function<void()> Call;
    };
    std::vector<TCase> cases = {
        {REQUEST_SETTOBEGIN, [&] { return Params{handle}; }, [&] { c->SetToBegin(); }},
        {REQUEST_SETTORECNO,
         [&] {
             return Params{handle, Int32Param(4)};
         },
         [&] { c->SetToRecNo(4); }},
        {REQUEST_FIND,
         [&] {
             return with(head(), {key, Int32Param(1), ByteParam(1), ByteParam(2), ByteParam(1)});
         },
         [&] {
             std::vector<uint8_t> out(c->GetRecordSize());
             c->FindKey(false, record.data(), 1, true, 2, out.data());
         }},
        {REQUEST_GETCURRECORD,
         [&] {
             return with(head(), {rec, ByteParam(1)});
         },
         [&] { c->GetCurrentRecord(record.data(), true); }},
        {REQUEST_GETNEXTRECORD, [&] { return with(head(), {Int32Param(1)}); },
         [&] { c->GetNextRecord(nullptr); }},
        {REQUEST_SETRANGE,
         [&] {
             // An absent upper bound travels as a parameter of length zero with 0 key fields; it
             // is not left out, so the parameter count stays the same.
             return with(head(), {key, Int32Param(1), std::string(), Int32Param(0)});
         },
         [&] { c->SetRange(true, reinterpret_cast<const uint8_t*>(key.data()), 1, nullptr, 0); }},
        {REQUEST_RESETRANGE, [&] { return head(); }, [&] { c->ResetRange(); }},
        {REQUEST_SETTOBOOKMARK,
         [&] {
             return Params{handle, key, ByteParam(1), ByteParam(0)};
         },
         [&] { c->SetToBookmark(reinterpret_cast<const uint8_t*>(key.data()), true, false); }},
        {REQUEST_MODIFYRECORD,
         [&] {
             // The last number counts the changed BLOB values that follow; none are open here, so
             // it is 0.
             return with(head(), {rec, ByteParam(0), ByteParam(1), Int32Param(0)});
         },
         [&] { c->ModifyRecord(record.data(), false, true); }},
        {REQUEST_READRECORDBLOCK, [&] { return with(head(), {Int32Param(2)}); },
         [&] {
             // Count goes in as the number of records wanted, and the buffer must have room for
             // that many.
             std::vector<uint8_t> two(2u * c->GetRecordSize());
             int32_t count = 2;
             c->ReadRecordBlock(count, two.data());
         }},
        {REQUEST_FLUSHBUFFERS,
         [&] { return Params{handle, ByteParam(1), ByteParam(0), ByteParam(1), ByteParam(0), ByteParam(1)}; },
         [&] { r.FlushBuffers(true, false, true, false, true); }},
        {REQUEST_WRITEUNLOCKRECORD, [&] { return with(head(), {Int32Param(7)}); },
         [&] { r.UnlockRecord(7); }},
        {REQUEST_CANCELRECORD, [&] { return Params{handle}; }, [&] { c->CancelRecord(); }},
        {REQUEST_ADDSECONDARYINDEX,
         [&] {
             return with(head(), {std::string(reinterpret_cast<char*>(indexBytes), IndexDescriptorSize),
                                  ByteParam(1)});
         },
         [&] { r.AddIndex(index, true); }},
        {REQUEST_DELETEINDEX,
         [&] {
             return with(head(), {"ByCity", ByteParam(0)});
         },
         [&] { r.DeleteIndex("ByCity", false); }},
        {REQUEST_GETBLOB,
         [&] { return Params{handle, WordParam(2), rec, Int32Param(5), Int32Param(10), ByteParam(1)}; },
         [&] {
             // Field 2 is a string in this table, not a BLOB. That does not matter here, since the
             // test looks at the bytes sent and not at the outcome.
             char dest[10];
             int32_t read = 0;
             r.RequestGetBlob(2, record.data(), 5, 10, dest, read, true);
         }},
        {REQUEST_PUTBLOB,
         [&] { return Params{handle, WordParam(2), rec, Int32Param(0), Int32Param(3), "abc", ByteParam(0)}; },
         [&] { r.RequestPutBlob(2, record.data(), 0, 3, "abc", false); }},
        {REQUEST_OPENBLOB,
         [&] { return Params{handle, WordParam(2), rec, ByteParam(2), ByteParam(0), ByteParam(1)}; },
         [&] { r.RequestOpenBlob(2, record.data(), 2, false, true, nullptr); }},
        {REQUEST_FREEALLBLOBS,
         [&] {
             return Params{handle, ByteParam(1)};
         },
         [&] { r.RequestFreeAllBlobs(true); }},
        {REQUEST_APPENDRECORD,
         [&] {
             // From 31100 on the record's modified BLOBs follow: their count, then each saved value.
             return with(head(), {rec, ByteParam(1), Int32Param(1), Int32Param(9), Int32Param(3), "xyz"});
         },
         [&] {
             // The value joins the cursor's open BLOBs and travels with the insert: count 1,
             // handle 9, size 3, "xyz". It is dropped afterwards so that it does not turn up in
             // later cases.
             c->AddOpenBlob(std::move(blob));
             c->InsertRecord(Record(*c, {"Zulu", "Lima", 1}).data(), true);
             c->DropOpenBlobsIf([](const TBlobBuffer&) { return true; });
         }},
        {REQUEST_TEXTINDEXPARAMS, [&] { return Params{handle}; }, [&] { r.LoadTextIndexParams(); }},
        {REQUEST_TRUNCATEBLOB,
         [&] {
             return Params{handle, WordParam(3), rec, Int32Param(12), ByteParam(1)};
         },
         [&] { r.RequestTruncateBlob(3, record.data(), 12, true); }},
        {REQUEST_GETBLOBSIZE,
         [&] {
             return Params{handle, WordParam(3), rec, ByteParam(0)};
         },
         [&] {
             int32_t size = 0;
             r.RequestGetBlobSize(3, record.data(), size, false);
         }},
        {REQUEST_RENAMETABLE,
         [&] {
             return Params{handle, "T", ByteParam(0), "Renamed"};
         },
         [&] { r.RenameTable("Renamed"); }},
        {REQUEST_REPAIRTABLE,
         [&] {
             return Params{handle,       "T",          ByteParam(0), ByteParam(1),
                           ByteParam(0), ByteParam(0), ByteParam(1), ByteParam(1)};
         },
         [&] { r.VerifyRepairTable(true, false, false, true, true); }},
        {REQUEST_RESTRUCTURETABLE,
         [&] {
             // The field count of 1 is followed by the field, and the index count of 0 by the
             // primary descriptor, which is sent without being counted. The -1 after the full-text
             // descriptor stands where a word count would be, as small sets no stop words.
             auto field = small.Fields[0].Encode();
             uint8_t primary[IndexDescriptorSize], text[IndexDescriptorSize];
             EncodeIndexDescriptor(small.PrimaryIndex, primary);
             EncodeIndexDescriptor(small.TextIndex, text);
             return Params{handle,
                           "T",
                           ByteParam(0),
                           WordParam(0),
                           WordParam(0),
                           WordParam(2),
                           WordParam(5),
                           ByteParam(0),
                           "pw",
                           "about",
                           WordParam(1024),
                           WordParam(1),
                           std::string(field.begin(), field.end()),
                           ByteParam(0),
                           std::string(reinterpret_cast<char*>(primary), IndexDescriptorSize),
                           std::string(reinterpret_cast<char*>(text), IndexDescriptorSize),
                           Int32Param(-1),
                           "",
                           "",
                           ByteParam(1),
                           Int32Param(-1),
                           ByteParam(1),
                           ByteParam(0),
                           ByteParam(1)};
         },
         [&] {
             c->SetDataLostCallback([](TDataCursor&, int, const std::string&, bool&, bool&) {});
             r.RestructureTable(small, true, -1, true);
         }},
        {REQUEST_SUPPRESSAUTOINC,
         [&] {
             return Params{handle, ByteParam(1)};
         },
         [&] { r.SetSuppressAutoInc(true); }},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(GetRemoteRequestName(k.Code));
        // Puts the cursor on Golf again, because the case before may have moved it.
        ASSERT_TRUE(c->FindKey(false, record.data(), 1, false, 0, nullptr));
        // Taken afresh each time, since a fetching case writes into record.
        rec = AsString(record);
        // Evaluated before the call, while the position is still the one the request will carry.
        Params expected = k.Expected();
        // Index 4 is the first parameter after the four of the head. This case inserts Zulu, not
        // the shared Golf record.
        if (k.Code == REQUEST_APPENDRECORD) expected[4] = AsString(Record(*c, {"Zulu", "Lima", 1}));
        size_t before = Server->Scripted().Requests().size();
        try {
            k.Call();
        } catch (const EDbEngineError&) {
            // The stand-in server does not carry out every request; only what was sent counts.
        }
        auto sent = Server->Scripted().RequestsOf(k.Code);
        ASSERT_FALSE(sent.empty());
        ASSERT_GT(Server->Scripted().Requests().size(), before);
        // Takes the latest request of this code, because earlier steps, such as the search at the
        // top of the loop, may have sent the same one. Comparing the whole message covers lengths
        // and code as well as parameters.
        EXPECT_EQ(AsString(sent.back().Wire), Wire(k.Code, expected));
    }
}

TEST_F(RemoteCursorTest, CreateTableSendsDefinitionAndTextParameters) {
    TDataCursor c(RemoteDb);
    c.SetTableName("T");
    c.SetExclusive(true);
    TTableDefinition def = Definition();
    def.StopWords = std::vector<std::string>{"and", "or"};
    // SpaceChars is a bit set with one bit per character. The space is 32, so this sets bit 32 & 7
    // = 0 in byte 32 >> 3 = 4.
    def.SpaceChars[' ' >> 3] = static_cast<uint8_t>(1u << (' ' & 7));
    def.SpaceChars[0] = 1;  // character 0 cannot travel
    c.CreateTable(def, false, false);
    auto sent = Server->Scripted().RequestsOf(REQUEST_CREATETABLE);
    ASSERT_EQ(sent.size(), 1u);
    const Params& p = sent[0].Params;
    // handle, name, in memory, temporary, language, sort, major, minor, encrypted, password,
    // description, block size, field count, 3 fields, index count, 2 indexes, text index, word
    // count, 2 words, space, include, auto primary, overwrite.
    ASSERT_EQ(p.size(), 27u);
    EXPECT_EQ(p[1], "T");
    EXPECT_EQ(p[12], WordParam(3));
    EXPECT_EQ(p[13].size(), FieldDescriptorSize);
    EXPECT_EQ(TFieldDescriptor::Decode(reinterpret_cast<const uint8_t*>(p[15].data())).Name, "Amount");
    // The count covers secondary indexes only. Two descriptors follow it: the primary at 17,
    // uncounted, and ByAmount at 18.
    EXPECT_EQ(p[16], ByteParam(1));
    EXPECT_EQ(DecodeIndexDescriptor(reinterpret_cast<const uint8_t*>(p[18].data())).Name, "ByAmount");
    EXPECT_EQ(p[20], Int32Param(2));
    EXPECT_EQ(p[21], "and");
    // The bit set arrives as the characters themselves: the space is there, and character 0, set
    // above, is missing.
    EXPECT_EQ(p[23], " ");
    EXPECT_EQ(p[24], "");
    EXPECT_EQ(p[25], ByteParam(0));
    EXPECT_FALSE(c.IsCursorOpen());
    // The server made the table with those parameters.
    auto local = Open(Database, "T");
    EXPECT_EQ(local->GetStopWords().Count(), 2);
}

// Callbacks the server asks for while it works: each runs on the client, which answers where
// the kind asks for an answer and then reads the real reply.
TEST_F(RemoteCursorTest, ServerCallbacksRunOnTheClient) {
    Create(RemoteDb, "T");
    auto c = Open(RemoteDb, "T");
    std::vector<std::string> seen;
    // Both callbacks write into seen, so the final comparison checks their order as well as their
    // arguments.
    c->SetLogCallback([&](TDataCursor&, const std::string& m) { seen.push_back("log " + m); });
    c->SetDataLostCallback([&](TDataCursor&, int cause, const std::string& context, bool& go, bool& stop) {
        seen.push_back("lost " + std::to_string(cause) + " " + context);
        // Both flags are turned round from what the server sent (1 and 0), so the answer 0 and 1
        // can only have come from this callback.
        go = false;
        stop = true;
    });
    std::string log = Wire(RemoteCallbackReply, {ByteParam(3), "checking"});
    std::string lost =
        Wire(RemoteCallbackReply, {ByteParam(8), Int32Param(2), "field", ByteParam(1), ByteParam(0)});
    Server->Scripted().On(REQUEST_FLUSHOSBUFFERS, [&](const TServerRequest&) {
        // Both questions at once: the log needs no answer, the data-lost question does.
        TServerReply r;
        // Two complete messages in one piece. The client has to split them by their lengths and go
        // on reading after the first, as the log message gets no answer that would prompt the
        // second.
        std::string raw = log + lost;
        r.Raw = std::vector<uint8_t>(raw.begin(), raw.end());
        return r;
    });
    // The answer to the data-lost question brings one more: the callback filter's, on a record.
    std::string record(c->GetRecordSize(), 'r');
    std::string filterAsks = Wire(RemoteCallbackReply, {ByteParam(1), record, Int32Param(7)});
    int answered = 0;
    // The first answer, to the data-lost question, is met with the filter question. The second
    // gets an empty good reply, which ends the flush request.
    Server->Scripted().On(REQUEST_CALLBACKRESPONSE, [&](const TServerRequest&) {
        if (++answered > 1) return TServerReply::Ok({});
        TServerReply r;
        r.Raw = std::vector<uint8_t>(filterAsks.begin(), filterAsks.end());
        return r;
    });
    Server->Scripted().On(REQUEST_ADDCALLBACKFILTER,
                          [](const TServerRequest&) { return TServerReply::Ok({Int32Param(5)}); });
    // Must be added before the flush, so that the client has a function to call when the filter
    // question arrives. It reports the record number and the first byte of the record it was
    // given.
    c->AddFilter(
        nullptr, {}, nullptr, false,
        [&](void*, TDataCursor&, const uint8_t* buffer, int32_t recNo) {
            seen.push_back("filter " + std::to_string(recNo) + " " +
                           std::string(1, static_cast<char>(buffer[0])));
            return true;
        },
        false, false, false, false, false);
    c->Remote().FlushOSBuffers();
    EXPECT_EQ(seen, (std::vector<std::string>{"log checking", "lost 2 field", "filter 7 r"}));
    auto answers = Server->Scripted().RequestsOf(REQUEST_CALLBACKRESPONSE);
    // Three questions but two answers: both flags for the data-lost question, then a single 1 for
    // the filter's true.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].Params, (Params{ByteParam(0), ByteParam(1)}));
    EXPECT_EQ(answers[1].Params, (Params{ByteParam(1)}));
}

TEST_F(RemoteCursorTest, RecordLocksTakenThroughTheServerAreNotedInTheTable) {
    Create(RemoteDb, "T");
    auto c = Open(RemoteDb, "T");
    for (const TRow& row : Rows) c->InsertRecord(Record(*c, row).data(), true);
    std::vector<uint8_t> b = Record(*c, {"Golf", "", 0});
    ASSERT_TRUE(c->FindKey(false, b.data(), 1, false, 0, nullptr));
    // Locks are noted by physical record number, so this value is the one to look up in
    // LockedRecords.
    int32_t recNo = c->GetPhysicalRecNo();
    ASSERT_GT(recNo, 0);
    // An edit starts from the record as read: the server compares the copy the lock carries.
    ASSERT_EQ(c->GetCurrentRecord(b.data(), false), 0);
    // The same read with true takes the lock. The buffer must hold the record from the read before
    // it, which is why each locking step in this test comes as a pair.
    ASSERT_EQ(c->GetCurrentRecord(b.data(), true), 0);
    EXPECT_TRUE(c->GetTable()->LockedRecords.Test(recNo));
    EXPECT_EQ(c->GetLockedRecNo(), recNo);
    std::vector<uint8_t> changed = Record(*c, {"Golf", "Lima", 71});
    // The edit also ends the lock: the note is gone right after it, with no separate unlock call.
    c->ModifyRecord(changed.data(), true, true);
    EXPECT_FALSE(c->GetTable()->LockedRecords.Test(recNo));
    // Locked again, then given up by cancelling the edit.
    ASSERT_EQ(c->GetCurrentRecord(b.data(), false), 0);
    ASSERT_EQ(c->GetCurrentRecord(b.data(), true), 0);
    c->CancelRecord();
    EXPECT_FALSE(c->GetTable()->LockedRecords.Test(recNo));
    EXPECT_EQ(c->GetLockedRecNo(), 0);
    // Unlocking through the cursor asks the server, then forgets the note.
    ASSERT_EQ(c->GetCurrentRecord(b.data(), false), 0);
    ASSERT_EQ(c->GetCurrentRecord(b.data(), true), 0);
    // Counted here because earlier steps may have sent such requests; from now on exactly one more
    // is expected.
    size_t unlocks = Server->Scripted().RequestsOf(REQUEST_WRITEUNLOCKRECORD).size();
    // Called with 0 in place of a record number, while the cursor holds its lock on Golf; that
    // lock is the one released.
    c->UnlockRecord(0, false);
    EXPECT_EQ(Server->Scripted().RequestsOf(REQUEST_WRITEUNLOCKRECORD).size(), unlocks + 1);
    EXPECT_FALSE(c->GetTable()->LockedRecords.Test(recNo));
    // An edit left open ends with the cursor, without a request after the close.
    ASSERT_EQ(c->GetCurrentRecord(b.data(), false), 0);
    ASSERT_EQ(c->GetCurrentRecord(b.data(), true), 0);
    // Closes with a lock still held. The number of unlock requests stays where it was, so giving
    // up the lock is left to the close.
    c->CloseCursor(false);
    EXPECT_EQ(Server->Scripted().RequestsOf(REQUEST_WRITEUNLOCKRECORD).size(), unlocks + 1);
}

// A result cursor of a remote statement, as the SQL layer reads it from a statement's reply.
TEST_F(RemoteCursorTest, CursorAndFieldDescriptorRepliesFillTheCursor) {
    TDataCursor c(RemoteDb);
    TRemoteCursor& r = c.Remote();
    TFieldDescriptor plain;
    plain.FieldNo = 1;
    plain.Name = "Total";
    plain.FieldType = fldInteger;
    // Works out the size that belongs to the field type; it is done before the copy below, so both
    // descriptors carry it.
    ComputeValueSize(plain);
    TFieldDescriptor calculated = plain;
    calculated.FieldNo = 2;
    calculated.Name = "Twice";
    calculated.Calculated = 1;
    // The token tree has to be freed by hand. Its written form is all the reply needs, so it is
    // released as soon as the bytes exist.
    TExpToken* tree = NewExpToken();
    tree->Kind = 1;
    tree->Text = "Total";
    std::vector<uint8_t> treeBytes;
    WriteExpTree(tree, treeBytes, TExpTreeLayout::Arguments);
    FreeExpTree(tree);
    auto bytesOf = [](const TFieldDescriptor& d) {
        auto b = d.Encode();
        return std::string(b.begin(), b.end());
    };
    // Makes a decoded reply without a server, by framing the parameters as a message with code 0
    // and passing it through the normal decoding.
    auto replyOf = [](const Params& params) {
        std::string wire = Wire(0, params);
        auto reply = std::make_unique<TRemoteReply>();
        reply->SetMessage(reinterpret_cast<const uint8_t*>(wire.data()), static_cast<uint32_t>(wire.size()));
        reply->DecodeReply(static_cast<uint32_t>(wire.size()), false);
        return reply;
    };
    auto cursorReply = replyOf(
        {Int32Param(77), "Result_1", ByteParam(1), ByteParam(0), ByteParam(1), ByteParam(1), ByteParam(0)});
    r.ReadCursorReply(*cursorReply);
    EXPECT_EQ(r.ServerHandle, 77u);
    EXPECT_EQ(c.GetTableName(), "Result_1");
    EXPECT_TRUE(c.GetExclusive());
    EXPECT_TRUE(c.GetTemporary());
    EXPECT_TRUE(c.GetQueryResult());
    EXPECT_FALSE(c.GetQuerySource());

    // The count of two, the descriptors, and one expression tree. Only the calculated field brings
    // a tree; the plain one has none.
    auto descs = replyOf({WordParam(2), bytesOf(plain), bytesOf(calculated), AsString(treeBytes)});
    r.ReadFieldDescsReply(*descs);
    ASSERT_EQ(c.GetFieldCount(), 2);
    EXPECT_EQ(c.GetFieldDescs()[1].Name, "Twice");
    ASSERT_NE(c.GetFieldDescs()[1].Expression, nullptr);
    EXPECT_EQ(c.GetFieldDescs()[1].Expression->Text, "Total");
    EXPECT_TRUE(c.HasCalculated());

    // A damaged tree or a descriptor of the wrong size: 15002, nothing installed.
    auto badTree = replyOf({WordParam(1), bytesOf(calculated), "xx"});
    EXPECT_EQ(CodeOf([&] { r.ReadFieldDescsReply(*badTree); }), DBE_UNCOMPRESS);
    // Dropping the first byte leaves the descriptor one byte short.
    auto shortDesc = replyOf({WordParam(1), bytesOf(plain).substr(1)});
    EXPECT_EQ(CodeOf([&] { r.ReadFieldDescsReply(*shortDesc); }), DBE_UNCOMPRESS);
    // Both bad replies announce a single field, so a count still at 2 shows that neither replaced
    // the fields installed before.
    EXPECT_EQ(c.GetFieldCount(), 2);
}

// From 31100 on the value of an opened BLOB arrives with the open reply, and a record edit
// carries the values changed: size and bytes, or size alone for one emptied.
TEST_F(RemoteCursorTest, BlobValuesTravelWithTheirSize) {
    Create(RemoteDb, "T");
    auto c = Open(RemoteDb, "T");
    TRemoteCursor& r = c->Remote();
    std::vector<uint8_t> record(c->GetRecordSize(), 0);
    std::string sentRecord(c->GetRecordSize(), 'R');
    // The answer runs later, when the request arrives, so the lambda copies its strings; the
    // arguments passed here are often temporaries that are gone by then.
    auto openReply = [&](const std::string& size, const std::string& bytes) {
        Server->Scripted().On(REQUEST_OPENBLOB, [=](const TServerRequest&) {
            return TServerReply::Ok({WordParam(0), sentRecord, size, bytes});
        });
    };
    TBlobBuffer blob(nullptr, nullptr);
    openReply(Int32Param(3), "abc");
    ASSERT_EQ(r.RequestOpenBlob(2, record.data(), 2, false, true, &blob), 0);
    // The record in the reply replaces the caller's buffer, which began as zeros.
    EXPECT_EQ(AsString(record), sentRecord);
    ASSERT_EQ(blob.Size, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(blob.GetData()), 3), "abc");
    // A value that has just arrived is not an edit, so it must not be sent back with the next
    // record.
    EXPECT_FALSE(blob.Modified);
    // A size the bytes do not match, or one larger than the whole reply: 15002, nothing grown.
    for (const std::string& size : {Int32Param(5), Int32Param(0x7FFFFFFF), Int32Param(-1)}) {
        TBlobBuffer other(nullptr, nullptr);
        openReply(size, "abc");
        EXPECT_EQ(CodeOf([&] { r.RequestOpenBlob(2, record.data(), 2, false, true, &other); }),
                  DBE_UNCOMPRESS);
        // Five is the largest size that can be left over from the first of the three replies; the
        // huge size and the negative one must not have been applied.
        EXPECT_LE(other.Size, 5);
    }
    // A value emptied travels as its handle and size 0.
    auto kept = std::make_unique<TBlobBuffer>(nullptr, nullptr);
    kept->ServerHandle = 3;
    // Setting a size marks the value as changed, which is why this one travels with the record.
    kept->SetSize(2);
    std::memcpy(kept->GetData(), "ab", 2);
    auto emptied = std::make_unique<TBlobBuffer>(nullptr, nullptr);
    emptied->ServerHandle = 4;
    emptied->SetSize(2);
    // Changed and then emptied: it must still be sent, or the server would keep the old value.
    emptied->SetSize(0);
    auto untouched = std::make_unique<TBlobBuffer>(nullptr, nullptr);
    untouched->ServerHandle = 5;
    // No size was set, so this value is unchanged and is not sent. Being bound to the record, it
    // is removed once the record has been inserted, leaving two of three.
    untouched->RecordBound = true;
    c->AddOpenBlob(std::move(kept));
    c->AddOpenBlob(std::move(emptied));
    c->AddOpenBlob(std::move(untouched));
    // The handles are made up: the server only answers with a position.
    Server->Scripted().On(REQUEST_APPENDRECORD, [&](const TServerRequest&) {
        // A full position of eleven parameters, in the order the client expects after an insert.
        return TServerReply::Ok({Int32Param(1), Int32Param(1), Int32Param(1), Int32Param(1), Int32Param(1),
                                 std::string(8, '\0'), Int32Param(1), Int32Param(1),
                                 std::string(c->GetKeySize(), '\0'), ByteParam(0), ByteParam(0)});
    });
    c->InsertRecord(Record(*c, Rows[0]).data(), true);
    // Saved with the record: no longer changed; the value bound to the record is gone with it.
    ASSERT_EQ(c->GetOpenBlobs().size(), 2u);
    EXPECT_FALSE(c->GetOpenBlobs()[0]->Modified);
    // Takes out the made-up handles before the cursor goes.
    c->DropOpenBlobsIf([](const TBlobBuffer&) { return true; });
    auto sent = Server->Scripted().RequestsOf(REQUEST_APPENDRECORD);
    ASSERT_EQ(sent.size(), 1u);
    const Params& p = sent[0].Params;
    // Six parameters for the insert itself, then six for the values: count 2, handle 3 with size 2
    // and "ab", handle 4 with size 0 and no bytes after it.
    ASSERT_EQ(p.size(), 12u);
    EXPECT_EQ(Params(p.begin() + 6, p.end()),
              (Params{Int32Param(2), Int32Param(3), Int32Param(2), "ab", Int32Param(4), Int32Param(0)}));
}

// A server of the oldest version over the compressed transport.
class OldServerRemoteCursorTest : public RemoteCursorTest {
protected:
    // Below 31100, so the client has to use the older form of the requests.
    int64_t ServerVersion() const override { return 30300; }
    bool LANMode() const override { return false; }
};

// The test server reads filter trees in the argument layout only: no filter here.
TEST_F(OldServerRemoteCursorTest, TableThroughServerAnswersAsLocalTable) {
    std::vector<std::string> local = Scenario(Database, "LocalT", false);
    std::vector<std::string> remote = Scenario(RemoteDb, "RemoteT", false);
    EXPECT_EQ(remote, local);
    auto requests = Server->Scripted().RequestsOf(REQUEST_APPENDRECORD);
    ASSERT_FALSE(requests.empty());
    EXPECT_TRUE(requests[0].Compressed);
    // No BLOB count after the record for a server before 31100.
    EXPECT_EQ(requests[0].Params.size(), 6u);
}

// Before 31100 every BLOB operation is a request of its own, the server holding the value.
TEST_F(OldServerRemoteCursorTest, MemosThroughServerAnswerAsLocalMemos) {
    std::vector<std::string> local = MemoScenario(Database, "LocalM");
    std::vector<std::string> remote = MemoScenario(RemoteDb, "RemoteM");
    EXPECT_EQ(remote, local);
    EXPECT_FALSE(Server->Scripted().RequestsOf(REQUEST_PUTBLOB).empty());
    EXPECT_FALSE(Server->Scripted().RequestsOf(REQUEST_GETBLOB).empty());
}

TEST_F(OldServerRemoteCursorTest, RequestsAnOldServerDoesNotKnowAreNotSent) {
    Create(RemoteDb, "T");
    auto c = Open(RemoteDb, "T");
    // The next two calls must return without an error and without sending anything, so the number
    // of requests stays the same.
    size_t before = Server->Scripted().Requests().size();
    c->CancelRecord();
    c->LoadTextIndexParams();
    EXPECT_EQ(Server->Scripted().Requests().size(), before);
    // The table definition goes without the full-text descriptor and parameters.
    auto create = Server->Scripted().RequestsOf(REQUEST_CREATETABLE);
    ASSERT_EQ(create.size(), 1u);
    // The same definition has 25 parameters for a newer server, given no stop words. Without the
    // full-text descriptor, word count, space characters and include characters, 21 are left.
    EXPECT_EQ(create[0].Params.size(), 21u);
    // A callback filter without the estimate flag.
    Server->Scripted().On(REQUEST_ADDCALLBACKFILTER,
                          [](const TServerRequest&) { return TServerReply::Ok({Int32Param(5)}); });
    TFilter* f = c->AddFilter(
        nullptr, {}, nullptr, false, [](void*, TDataCursor&, const uint8_t*, int32_t) { return true; }, true,
        true, false, false, false);
    // The handle comes from the scripted reply.
    EXPECT_EQ(f->ServerHandle, 5u);
    auto add = Server->Scripted().RequestsOf(REQUEST_ADDCALLBACKFILTER);
    ASSERT_EQ(add.size(), 1u);
    EXPECT_EQ(add[0].Params, (Params{Int32Param(static_cast<int32_t>(c->Remote().ServerHandle)), ByteParam(1),
                                     ByteParam(0)}));
}

}  // namespace
}  // namespace dbengine
