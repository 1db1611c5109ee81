// A catalog's record and its three tables as the catalog operations make and check them: the
// tables read back from their files, the boxes shown, the upgrade of an old summary table, the
// lengths taken from an existing file-entry table, the failure paths (injected through the
// platform's file hook) and the keys the schemas give.

#include "catalog/CatalogStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "catalog/Globals.h"
#include "dbsql/testsupport/DbTestTable.h"
#include "framework/core/Seams.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/Beep.h"
#include "platform/Files.h"
#include "platform/Process.h"

using namespace catalog;
using namespace framework;
using dbsql::testsupport::Raised;

namespace {

// Runs the making and opening of a catalog against real table files in the test's root folder,
// which the tables reach as D:\. Control passes through program-wide globals: the name in
// CurrentCatalogName picks the record and the tables' name prefix, and a failure usually shows as
// that name being cleared. Results come back by two ways: the files, read through newly made table
// components, and the recorded boxes, beeps and message-window calls. These records pile up over
// successive steps, so a test clears them before the step it wants to judge. The order is
// configuration table, then the catalog's record, then the opening, which makes or upgrades the
// summary, entry and log tables in that order.
struct CatalogStoreTest : dbsql::testsupport::SessionFixture {
    TFormDriver Driver;
    void SetUp() override {
        SessionFixture::SetUp();
        Driver.Strict = false;  // every box is answered OK and recorded
        ProgramFolder = "D:\\";
        CatalogDataFolder = "D:\\";
        CurrentCatalogName = "Games";
        LastCatalogedLabel = "";
        platform::ClearBeepHistory();
    }
    // The names live in globals that outlast the fixture object, so they are emptied here lest the
    // next test start with this one's catalog.
    void TearDown() override {
        CurrentCatalogName.clear();
        ProgramFolder.clear();
        CatalogDataFolder.clear();
        LastCatalogedLabel = "";
        SessionFixture::TearDown();
    }
    // Gives a new, closed component that only names a table; nothing is made or opened. Two
    // components for one name share no loaded definitions, so what a check reads comes from the
    // files.
    std::unique_ptr<dbsql::TDbTable> Table(const std::string& name) {
        auto t = std::make_unique<dbsql::TDbTable>();
        t->SetDatabaseName("D:\\");
        t->SetTableName(name);
        return t;
    }
    // The store does not make this table itself: without it both the making of a record and an
    // opening end in an error box.
    void MakeConfigTable() {
        auto t = Table("CatalogConfigs");
        DefineTable(*t, CatalogConfigsSchema());
        t->CreateTable();
    }
    // The catalog's record, made as a new catalog's is.
    void MakeCatalog(TNameLengths lengths = {30, 60, 20}) {
        MakeConfigTable();
        TCatalogStore store;
        store.CreateCatalogConfig(false, lengths);
        // A failed creation clears the name, so the name still standing is the sign of success.
        // ASSERT leaves only this helper; the calling test runs on after a failure here.
        ASSERT_EQ(CurrentCatalogName, "Games");
    }
    void Open(bool silent) {
        TCatalogStore store;
        // The progress window is replaced by two recorders, so a test can check that it was shown,
        // with which text, and taken away again.
        store.MessageWindow.Show = [this](const std::string& text) { Windows.push_back("show " + text); };
        store.MessageWindow.Remove = [this] { Windows.push_back("remove"); };
        store.OpenCatalog(silent);
    }
    // The texts of the boxes shown so far, each with its kind.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> out;
        for (const auto& s : Driver.Shown)
            out.push_back((s.DlgType == mtError         ? "error: "
                           : s.DlgType == mtInformation ? "info: "
                                                        : "?: ") +
                          s.Text);
        return out;
    }
    std::vector<std::string> FilesOf(const std::string& table) const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(Root.Path())) {
            std::string name = e.path().filename().string();
            // The dot keeps out tables whose names merely begin alike: "Games_SUM." matches
            // Games_SUM.DAT but would not match Games_SUM2.DAT. The order of the names is whatever
            // the directory gives, so callers rely on their number or sort them.
            if (name.starts_with(table + ".")) out.push_back(name);
        }
        return out;
    }
    // The table's files with their bytes.
    std::map<std::string, std::string> Snapshot(const std::string& table) const {
        // A map sorts by file name, so two snapshots compare equal whatever order the directory
        // was listed in.
        std::map<std::string, std::string> out;
        for (const std::string& f : FilesOf(table))
            out[f] = platform::testsupport::ReadNativeFile(Root.Path() + "/" + f);
        return out;
    }
    bool Exists(const std::string& name) { return Table(name)->Exists(); }
    std::unique_ptr<dbsql::TDbTable> Config() {
        auto t = Table("CatalogConfigs");
        t->Open();
        // The search also places the cursor: callers read, edit or delete the Games record
        // directly on the returned open table. A miss is only noted as a failure and the table is
        // returned all the same.
        EXPECT_TRUE(t->FindKey({Variant(std::string("Games"))}));
        return t;
    }
    // Calls on the message window in the order they came, gathered over successive openings until
    // a test clears them.
    std::vector<std::string> Windows;
};

// What an index should read back as. An empty Name is the primary index, Options is the sum of the
// four flags compared below, and a negative Compression means that it is not compared.
struct IndexShape {
    std::string Name, Fields;
    unsigned Options;
    int Compression;
};

// Compares a table's stored definition with its schema, field by field, then its indexes in order,
// then its version. The table is passed closed; the Update calls load the definitions.
void ExpectShape(dbsql::TDbTable& t, const TCatalogTableSchema& schema,
                 const std::vector<IndexShape>& indexes, int major, int minor) {
    SCOPED_TRACE(t.TableName());
    t.FieldDefs.Update();
    // An ASSERT, because the loop uses one position for both lists and would run past the end of
    // the schema if the table had more fields.
    ASSERT_EQ(t.FieldDefs.Count(), int(schema.Table.Fields.size()));
    for (int i = 0; i < t.FieldDefs.Count(); ++i) {
        const TFieldSchema& f = schema.Table.Fields[size_t(i)];
        EXPECT_EQ(t.FieldDefs[i]->Name, f.Name);
        EXPECT_EQ(t.FieldDefs[i]->DataType, f.Kind) << f.Name;
        // Sizes are compared for strings only; the three name lengths of a catalog end up in such
        // sizes.
        if (f.Kind == ftString) {
            EXPECT_EQ(t.FieldDefs[i]->Size, f.Size) << f.Name;
        }
        EXPECT_EQ(t.FieldDefs[i]->Required, f.Required) << f.Name;
    }
    t.RestructureIndexDefs.Clear();
    t.RestructureFieldDefs.Clear();
    t.RestructureIndexDefs.Update();
    ASSERT_EQ(t.RestructureIndexDefs.Count(), int(indexes.size()));
    for (int i = 0; i < t.RestructureIndexDefs.Count(); ++i) {
        const auto* got = t.RestructureIndexDefs.GetItem(i);
        EXPECT_EQ(got->Name, indexes[size_t(i)].Name);
        EXPECT_EQ(got->Fields, indexes[size_t(i)].Fields);
        // Only these four flags are compared; another option bit set on the index would not fail
        // the test.
        EXPECT_EQ(got->Options & (ixPrimary | ixUnique | ixDescending | ixCaseInsensitive),
                  indexes[size_t(i)].Options)
            << got->Name;
        if (indexes[size_t(i)].Compression >= 0) {
            EXPECT_EQ(got->Compression, indexes[size_t(i)].Compression) << got->Name;
        }
    }
    // The version tells an old summary table from a current one: made from the bare schema it
    // stands at 1.0, and an opening brings it to 2.0.
    EXPECT_EQ(t.GetUserMajorVersion(), major);
    EXPECT_EQ(t.GetUserMinorVersion(), minor);
}

}  // namespace

TEST_F(CatalogStoreTest, NewCatalogOpenedSilentlyGetsItsThreeTables) {
    MakeCatalog();
    Open(true);
    EXPECT_EQ(CurrentCatalogName, "Games");
    EXPECT_TRUE(Driver.Shown.empty());
    EXPECT_TRUE(platform::BeepHistory().empty());
    EXPECT_TRUE(Windows.empty());
    auto sum = Table("Games_SUM");
    // Options add up from primary 1, unique 2, descending 4 and case-insensitive 8. So 11 is a
    // unique primary key ignoring case (1+2+8), 10 is unique ignoring case (2+8), and 12 is
    // descending ignoring case (4+8).
    ExpectShape(*sum, SummaryTableSchema(),
                {{"", "CatalogVolumeLabel", 11, 3},
                 {"ByActualVolumeLabel", "ActualVolumeLabel;CatalogVolumeLabel", 10, 3},
                 {"ByFreeSpace", "DiskFree;CatalogVolumeLabel", 12, 3},
                 {"ByTag", "Tag", 0, 0}},
                2, 0);
    auto cat = Table("Games_CAT");
    // The lengths must be the ones MakeCatalog stored by default, since the opening sizes the
    // entry table from the catalog's record.
    ExpectShape(*cat, CatalogTableSchema(30, 60, 20),
                {{"", "FileName;VolumeLabel;FolderName;ArchiveID", 11, 3},
                 {"ByTag", "Tag", 0, 0},
                 {"ByVolumeLabel", "VolumeLabel;FileName;FolderName;ArchiveID", 8, 3}},
                0, 0);
    auto log = Table("Games_LOG");
    ExpectShape(
        *log, LogTableSchema(),
        // the engine's primary index is unique by nature: options 1 read back as 3
        {{"", "OpDate;OpTime;AutoInc", 3, -1}, {"ByOperation", "Operation;OpDate;OpTime;AutoInc", 0, -1}}, 1,
        0);
}

TEST_F(CatalogStoreTest, ActivityLogRecordsAreDatedNowAndHoldFiftyCharacters) {
    MakeCatalog();
    Open(true);
    const TDateTime when = EncodeDate(2024, 3, 9) + EncodeTime(14, 5, 30, 0);
    // The clock is held at one moment so that the stamps can be compared exactly. SetClock hands
    // back the previous source, which must be put back because the lambda refers to a local
    // variable of this test.
    const TClockFunc saved = SetClock([&] { return when; });
    auto log = Table("Games_LOG");
    // This text has 65 characters, so the 50 kept end within the word Drive, at "From Dr".
    const std::string longest = "CATALOGED: Volume ID = \"A VERY LONG LABEL\" From Drive D: and more";
    AppendActivityLog(*log, "MOVED: Volume ID = \"BACKUP01\"");
    AppendActivityLog(*log, longest);
    SetClock(saved);
    // AppendActivityLog takes a closed table and leaves it closed, so the test opens it itself
    // before reading.
    EXPECT_FALSE(log->Active());
    log->Open();
    std::vector<std::string> rows;
    // Both records carry the same date and time; the primary key goes on with AutoInc, which keeps
    // them in the order they were added.
    for (log->First(); !log->Eof(); log->Next())
        rows.push_back(DateToStr(log->FieldByName("OpDate")->AsDateTime()) + " " +
                       TimeToStr(log->FieldByName("OpTime")->AsDateTime()) + " " +
                       log->FieldByName("Operation")->AsString());
    const std::string stamp = DateToStr(when) + " " + TimeToStr(when) + " ";
    EXPECT_EQ(rows, (std::vector<std::string>{stamp + "MOVED: Volume ID = \"BACKUP01\"",
                                              stamp + longest.substr(0, 50)}));
}

TEST_F(CatalogStoreTest, NewRecordCarriesTheDefaultOptions) {
    MakeConfigTable();
    {
        TCatalogStore store;
        store.CreateCatalogConfig(true, {40, 50, 60});  // a conversion ignores the lengths
    }
    auto cfg = Config();
    EXPECT_EQ(cfg->FieldByName("FileNameFieldLength")->AsInteger(), 16);
    EXPECT_EQ(cfg->FieldByName("FolderNameFieldLength")->AsInteger(), 16);
    EXPECT_EQ(cfg->FieldByName("ArchiveIDFieldLength")->AsInteger(), 16);
    EXPECT_EQ(cfg->FieldByName("ExpandArchives")->AsString(), "Never");
    EXPECT_EQ(cfg->FieldByName("LastVolumeLabel")->AsString(), "");
    EXPECT_EQ(cfg->FieldByName("LastPointer")->AsInteger(), 0);
    // Walking the schema rather than a list of names means that a Boolean option added later must
    // either start as False or be named here.
    for (const TFieldSchema& f : CatalogConfigsSchema().Fields) {
        if (f.Kind != ftBoolean) continue;
        bool on = f.Name == "DoCAB" || f.Name == "DoZIP" || f.Name == "WarnIfExists";
        EXPECT_EQ(cfg->FieldByName(f.Name)->AsString(), on ? "True" : "False") << f.Name;
    }
    cfg->Close();
    // The record is stored under the current name, so a new name gives a second record beside that
    // of Games instead of a key clash.
    CurrentCatalogName = "Other";
    {
        TCatalogStore store;
        store.CreateCatalogConfig(false, {200, 150, 90});
    }
    auto other = Table("CatalogConfigs");
    other->Open();
    ASSERT_TRUE(other->FindKey({Variant(std::string("Other"))}));
    EXPECT_EQ(other->FieldByName("FileNameFieldLength")->AsInteger(), 200);
    EXPECT_EQ(other->FieldByName("FolderNameFieldLength")->AsInteger(), 150);
    EXPECT_EQ(other->FieldByName("ArchiveIDFieldLength")->AsInteger(), 90);
}

TEST_F(CatalogStoreTest, MissingTablesAreAnnouncedInOrderUnlessSilent) {
    MakeCatalog();
    Open(false);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{
                           "info: Cannot Find Summary File For Current Catalog - Creating A New One",
                           "info: Cannot Find Data File For Current Catalog - Creating A New One",
                           "info: Cannot Find Log File For Current Catalog - Creating A New One"}));
    // Notices come without a beep; the error boxes in the other tests are each preceded by one.
    EXPECT_TRUE(platform::BeepHistory().empty());
    Driver.Shown.clear();
    Open(false);  // all present now
    EXPECT_TRUE(Driver.Shown.empty());
    // One table gone: only it is made again, the others keep their records.
    auto sum = Table("Games_SUM");
    sum->Open();
    sum->Append();
    sum->FieldByName("CatalogVolumeLabel")->SetAsString("V1");
    sum->FieldByName("ActualVolumeLabel")->SetAsString("V1");
    sum->Post();
    sum->Close();
    Table("Games_LOG")->DeleteTable();
    Open(false);
    EXPECT_EQ(Boxes(), std::vector<std::string>{
                           "info: Cannot Find Log File For Current Catalog - Creating A New One"});
    // The one record is still there, so the summary table was left alone; a table made anew would
    // hold none.
    sum->Open();
    EXPECT_EQ(sum->RecordCount(), 1);
}

TEST_F(CatalogStoreTest, OldSummaryTableIsUpgradedOnceKeepingRecordsAndCounter) {
    MakeCatalog();
    {
        auto old = Table("Games_SUM");
        // The schema's table definition alone leaves the version at 1.0, which is enough for the
        // opening to treat the table as old although its fields are already the current ones.
        DefineTable(*old, SummaryTableSchema().Table);
        old->CreateTable();  // user version 1.0
        old->Open();
        for (const char* label : {"A", "B"}) {
            old->Append();
            old->FieldByName("CatalogVolumeLabel")->SetAsString(label);
            old->FieldByName("ActualVolumeLabel")->SetAsString(label);
            old->Post();
        }
        old->Close();
    }
    Open(true);
    EXPECT_EQ(CurrentCatalogName, "Games");
    // The progress window appears although the opening is silent, because silence holds back the
    // notices about missing tables and not this one.
    EXPECT_EQ(Windows, (std::vector<std::string>{"show Updating Summary File Format", "remove"}));
    auto sum = Table("Games_SUM");
    EXPECT_EQ(sum->GetUserMajorVersion(), 2);
    EXPECT_EQ(sum->GetUserMinorVersion(), 0);
    sum->Open();
    EXPECT_EQ(sum->RecordCount(), 2);
    sum->Append();
    sum->FieldByName("CatalogVolumeLabel")->SetAsString("C");
    sum->FieldByName("ActualVolumeLabel")->SetAsString("C");
    sum->Post();
    // Tag numbers the records by itself: A and B took 1 and 2, so 3 shows that the counter
    // survived the upgrade. Restarted, it would give 1.
    EXPECT_EQ(sum->FieldByName("Tag")->AsInteger(), 3);
    sum->Close();
    Windows.clear();
    // Opened without silence this time, so a second upgrade or a table still missing would show
    // itself.
    Open(false);
    EXPECT_TRUE(Windows.empty());
    EXPECT_TRUE(Driver.Shown.empty());
}

TEST_F(CatalogStoreTest, RecordTakesTheLengthsOfAnExistingEntryTable) {
    // The record starts with lengths unlike those of the table below, so the values read back
    // later can only have come from the table.
    MakeCatalog({16, 16, 16});
    auto cat = Table("Games_CAT");
    DefineTable(*cat, CatalogTableSchema(40, 120, 30).Table);
    cat->CreateTable();
    // Taken byte for byte before the opening: the record must be adapted to the table, and never
    // the table to the record.
    auto before = Snapshot("Games_CAT");
    Open(true);
    EXPECT_EQ(CurrentCatalogName, "Games");
    auto cfg = Config();
    EXPECT_EQ(cfg->FieldByName("FileNameFieldLength")->AsInteger(), 40);
    EXPECT_EQ(cfg->FieldByName("FolderNameFieldLength")->AsInteger(), 120);
    EXPECT_EQ(cfg->FieldByName("ArchiveIDFieldLength")->AsInteger(), 30);
    // Compared with == inside EXPECT_TRUE so that a failure prints the short message and not the
    // contents of the files.
    EXPECT_TRUE(Snapshot("Games_CAT") == before) << "the entry table changed";
}

TEST_F(CatalogStoreTest, LastCatalogedLabelComesTrimmedFromTheRecord) {
    MakeCatalog();
    {
        auto cfg = Config();
        cfg->Edit();
        cfg->FieldByName("LastVolumeLabel")->SetAsString("  DISK 7   ");
        cfg->Post();
    }
    // A leftover value shows that the opening replaces the label; had it left the global alone,
    // the check would find "stale".
    LastCatalogedLabel = "stale";
    Open(true);
    EXPECT_EQ(LastCatalogedLabel.Text(), "DISK 7");
}

TEST_F(CatalogStoreTest, MissingDefinitionOrConfigurationTable) {
    // No configuration table at all: the name is kept.
    Open(false);
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{"error: Unable To Open File Containing Catalog Configurations\r\n\r\n"
                                       "The Table CatalogConfigs.DAT Is Not In D:\\."});
    EXPECT_EQ(platform::BeepHistory(), std::vector<uint32_t>{16});
    EXPECT_EQ(CurrentCatalogName, "Games");
    // A table without the catalog's record, or a stored name unfit for file names: the name goes.
    MakeConfigTable();
    // Games is a valid name without a record, while the other two could not serve as part of a
    // file name. The user gets the same message for all three.
    for (const char* name : {"Games", "..", "a:b"}) {
        SCOPED_TRACE(name);
        Driver.Shown.clear();
        platform::ClearBeepHistory();
        CurrentCatalogName = name;
        Open(false);
        EXPECT_EQ(Boxes(), std::vector<std::string>{
                               "error: Cannot Find Catalog Definition - You Need To Create A New Catalog"});
        EXPECT_EQ(platform::BeepHistory(), std::vector<uint32_t>{16});
        EXPECT_EQ(CurrentCatalogName, "");
    }
    // The opening stopped before its first table, so no files were made for a catalog without a
    // definition.
    EXPECT_FALSE(Exists("Games_SUM"));
}

TEST_F(CatalogStoreTest, FailuresOfTheConfigurationRecord) {
    TCatalogStore store;
    store.CreateCatalogConfig(false);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"error: Unable To Open Catalog Configuration File\r\n\r\n"
                                                "The Table CatalogConfigs.DAT Is Not In D:\\."});
    // Here the missing table clears the name, whereas an opening in the same situation keeps it.
    EXPECT_EQ(CurrentCatalogName, "");
    // The failed creation emptied the name, and MakeCatalog stores its record under whatever name
    // is current.
    CurrentCatalogName = "Games";
    MakeCatalog();
    Driver.Shown.clear();
    platform::ClearBeepHistory();
    CurrentCatalogName = "GAMES";  // the key ignores case: a second record is refused
    store.CreateCatalogConfig(false);
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{"error: Unable To Create Configuration Record For New Catalog\r\n\r\n"
                                       "The Table CatalogConfigs In D:\\ Already Holds A Record With The "
                                       "Same Key."});
    EXPECT_EQ(platform::BeepHistory(), std::vector<uint32_t>{16});
    EXPECT_EQ(CurrentCatalogName, "");
}

// A disk that does not take what is written (a file system that loses writes) at the making of a
// catalog's record and at an opening: each box names the reason in the program's words, none shows
// the engine's error number.
TEST_F(CatalogStoreTest, FailedWritesOfTheRecordAndTheOpeningSayWhy) {
    MakeCatalog();
    {
        // A first opening makes the three tables while writes still work, so the later openings in
        // this test find them present.
        TCatalogStore store;
        store.OpenCatalog(true);
    }
    ASSERT_EQ(CurrentCatalogName, "Games");
    // Refuses writes, changes of file length and flushes with a device error, and lets other
    // operations such as reads pass; a code of 0 means no fault.
    const auto lostWrites = [](platform::TFileOperation op, const std::string&, int64_t, uint32_t) {
        const bool hit = op == platform::TFileOperation::Write ||
                         op == platform::TFileOperation::SetEndOfFile ||
                         op == platform::TFileOperation::Flush;
        return platform::TFileFault{hit ? uint32_t(platform::ERROR_IO_DEVICE) : 0u};
    };
    Driver.Shown.clear();
    {
        // The fault lasts as long as this object, so the braces limit it to the creation and the
        // checks that follow use the disk normally.
        platform::TScopedFileFault fault(lostWrites);
        CurrentCatalogName = "Other";
        TCatalogStore store;
        store.CreateCatalogConfig(false, {30, 60, 20});
    }
    ASSERT_EQ(Boxes().size(), 1u) << testing::PrintToString(Boxes());
    EXPECT_TRUE(
        Boxes()[0].starts_with("error: Unable To Create Configuration Record For New Catalog\r\n\r\n"))
        << Boxes()[0];
    EXPECT_NE(Boxes()[0].find("the device reported an input/output error"), std::string::npos) << Boxes()[0];
    EXPECT_EQ(CurrentCatalogName, "");
    // Every point of the opening at which writes start to be lost.
    int writes = 0;
    {
        // This hook refuses nothing and only counts, to learn how many writes an undisturbed
        // opening makes.
        platform::TScopedFileFault count(
            [&](platform::TFileOperation op, const std::string&, int64_t, uint32_t) {
                if (op == platform::TFileOperation::Write) ++writes;
                return platform::TFileFault{};
            });
        CurrentCatalogName = "Games";
        Open(false);
    }
    ASSERT_EQ(CurrentCatalogName, "Games");
    // Round k lets k-1 writes through. With 3 counted writes, round 2 passes the first and refuses
    // from the second on, and round 4 passes as many as were counted.
    for (int k = 1; k <= writes + 1; ++k) {
        SCOPED_TRACE(k);
        Driver.Shown.clear();
        int n = 0;
        {
            platform::TScopedFileFault fault(
                [&](platform::TFileOperation op, const std::string& path, int64_t at, uint32_t count) {
                    // The count rises for writes only, since && stops at other operations. Length
                    // changes and flushes go on to lostWrites and are refused from the start of
                    // every round.
                    if (op == platform::TFileOperation::Write && ++n < k) return platform::TFileFault{};
                    return lostWrites(op, path, at, count);
                });
            // Set again in each round, because a failed opening may have cleared it.
            CurrentCatalogName = "Games";
            Open(false);
        }
        for (const std::string& box : Boxes()) EXPECT_EQ(box.find("Engine Error"), std::string::npos) << box;
        // A round may end with the catalog open or not, but an opening that gives up must have
        // shown a box.
        if (CurrentCatalogName.empty()) {
            ASSERT_FALSE(Boxes().empty());
        }
    }
}

// Each injected failure shows its error after the beep, clears the name and stops the later steps.
TEST_F(CatalogStoreTest, InjectedFileFailuresStopTheOpening) {
    struct Case {
        const char* What;
        const char* FailOn;  // file-name part whose renames and writes fail
        bool OldSummary;
        std::string Message;
        std::vector<std::string> Made;  // tables present afterwards
    };
    // Made lists what the earlier steps finished before the failing one: with the entry table
    // refused, the summary table remains and neither the entry table nor the log exists.
    const std::vector<Case> cases = {
        {"summary", "Games_SUM", false, "Error Creating Summary File", {}},
        // The index backup is touched only by the restructure that follows CreateTable: the
        // table made is deleted again rather than left half-made.
        {"summary restructure", "Games_SUM.IBK", false, "Error Creating Summary File", {}},
        {"entries restructure", "Games_CAT.IBK", false, "Error Creating Catalog File", {"Games_SUM"}},
        {"summary upgrade", "Games_SUM", true, "Error Restructuring Summary File", {"Games_SUM"}},
        {"entries", "Games_CAT", false, "Error Creating Catalog File", {"Games_SUM"}},
        {"log", "Games_LOG", false, "Error Creating Log File", {"Games_SUM", "Games_CAT"}},
    };
    // Made once for all cases; the record of Games is created at the start of each case and
    // deleted at its end.
    MakeConfigTable();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        CurrentCatalogName = "Games";
        {
            TCatalogStore store;
            store.CreateCatalogConfig(false, {30, 60, 20});
        }
        if (c.OldSummary) {
            auto old = Table("Games_SUM");
            DefineTable(*old, SummaryTableSchema().Table);
            old->CreateTable();
            old->Open();
            old->Append();
            old->FieldByName("CatalogVolumeLabel")->SetAsString("A");
            old->FieldByName("ActualVolumeLabel")->SetAsString("A");
            old->Post();
            old->Close();
        }
        Driver.Shown.clear();
        Windows.clear();
        platform::ClearBeepHistory();
        // Taken after the old table is made and before the fault. Where the case has no old
        // summary table it is empty.
        std::map<std::string, std::string> before = Snapshot("Games_SUM");
        {
            std::string part = c.FailOn;
            platform::TScopedFileFault fault([&](platform::TFileOperation op, const std::string& path,
                                                 int64_t, uint32_t) {
                // The name is matched as a part of the path: "Games_SUM" hits each file of that
                // table, "Games_SUM.IBK" only the index backup. Opening files is refused only
                // where no old summary exists, as the upgrade must first be able to open the old
                // table to be the step that fails.
                bool hit = path.find(part) != std::string::npos &&
                           (op == platform::TFileOperation::Rename || op == platform::TFileOperation::Write ||
                            (!c.OldSummary && op == platform::TFileOperation::Open));
                return platform::TFileFault{hit ? 5u : 0u};  // access denied
            });
            // Silent, and still an error box is expected below: silence never hides a failure.
            Open(true);
        }
        // The message, then the cause in the program's words.
        const std::vector<std::string> boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u) << testing::PrintToString(boxes);
        EXPECT_TRUE(boxes[0].starts_with("error: " + c.Message + "\r\n\r\n")) << boxes[0];
        // The cause is worded in one of two ways, but either must name the folder and end with the
        // reason in plain words.
        EXPECT_TRUE(boxes[0].ends_with(" In D:\\: access was denied.") ||
                    boxes[0].ends_with(" In D:\\ Failed: access was denied."))
            << boxes[0];
        EXPECT_EQ(platform::BeepHistory(), std::vector<uint32_t>{16});
        EXPECT_EQ(CurrentCatalogName, "");
        for (const char* suffix : {"_SUM", "_CAT", "_LOG"}) {
            std::string name = std::string("Games") + suffix;
            bool made = std::find(c.Made.begin(), c.Made.end(), name) != c.Made.end();
            EXPECT_EQ(Exists(name), made) << name;
            if (!made) {
                // Asked of the folder itself, because a table can count as missing while some of
                // its files still lie there.
                EXPECT_TRUE(FilesOf(name).empty()) << name << " files left";
            }
        }
        if (c.OldSummary) {
            // The window must be taken away even when the upgrade fails, or it would stay on the
            // screen behind the error.
            EXPECT_EQ(Windows, (std::vector<std::string>{"show Updating Summary File Format", "remove"}));
            // The old table stays usable with its records.
            EXPECT_EQ(FilesOf("Games_SUM").size(), before.size());
            auto sum = Table("Games_SUM");
            sum->Open();
            EXPECT_EQ(sum->RecordCount(), 1);
        }
        // Start the next case from nothing.
        for (const char* suffix : {"_SUM", "_CAT", "_LOG"})
            if (Exists(std::string("Games") + suffix)) Table(std::string("Games") + suffix)->DeleteTable();
        // Without this the next case could not create its record, since a second one with the same
        // key is refused.
        auto cfg = Config();
        cfg->Delete();
    }
}

TEST_F(CatalogStoreTest, KeysOfTheVolumeAndEntryTables) {
    MakeCatalog();
    Open(true);
    auto sum = Table("Games_SUM");
    sum->Open();
    // Adds one volume; when the key is refused, Post raises and the new record stays pending in
    // the table.
    auto volume = [&](const char* label, const char* actual, double free) {
        sum->Append();
        sum->FieldByName("CatalogVolumeLabel")->SetAsString(label);
        sum->FieldByName("ActualVolumeLabel")->SetAsString(actual);
        sum->FieldByName("DiskFree")->SetAsFloat(free);
        sum->Post();
    };
    // The index on the actual label is unique but goes on with CatalogVolumeLabel, so SAME with
    // Disk1 and SAME with Disk2 are different keys.
    volume("Disk1", "SAME", 10);
    volume("Disk2", "SAME", 30);  // two volumes may carry one actual label
    volume("Disk3", "OTHER", 20);
    // Differs from Disk1 in case alone, which the primary key ignores, so the record must be
    // refused.
    EXPECT_NE(Raised([&] { volume("DISK1", "X", 0); }), "(nothing raised)");
    // Drops the refused record, which is still being inserted, before the table is counted and
    // moved through.
    sum->Cancel();
    EXPECT_EQ(sum->RecordCount(), 3);
    sum->SetIndexName("ByFreeSpace");
    sum->First();
    std::vector<std::string> order;
    for (; !sum->Eof(); sum->Next()) order.push_back(sum->FieldByName("CatalogVolumeLabel")->AsString());
    // The index descends by free space, so 30, 20, 10 gives Disk2, Disk3, Disk1.
    EXPECT_EQ(order, (std::vector<std::string>{"Disk2", "Disk3", "Disk1"}));

    auto cat = Table("Games_CAT");
    cat->Open();
    // File, volume and folder stay the same, so the last part of the primary key, ArchiveID, alone
    // decides whether an entry is a duplicate. This is how one file name can be held for two
    // archives in one folder.
    auto entry = [&](const char* archive) {
        cat->Append();
        cat->FieldByName("FileName")->SetAsString("README.TXT");
        cat->FieldByName("VolumeLabel")->SetAsString("Disk1");
        cat->FieldByName("FolderName")->SetAsString("\\DOCS");
        cat->FieldByName("ArchiveID")->SetAsString(archive);
        cat->Post();
    };
    entry("ONE.ZIP");
    entry("TWO.ZIP");
    EXPECT_NE(Raised([&] { entry("one.zip"); }), "(nothing raised)");
    cat->Cancel();
    EXPECT_EQ(cat->RecordCount(), 2);
}

TEST(CatalogName, NamesThatCannotMakeFileNamesAreRefused) {
    // Dots are allowed within a name and even at its start; only the names made up of one or two
    // dots are refused below.
    for (const char* good : {"Games", "My Disks", "a.b", "...x", "x-1_2"})
        EXPECT_TRUE(IsValidCatalogName(good)) << good;
    for (const char* bad :
         {"", ".", "..", "a\\b", "a/b", "c:", "a*", "a?", "a\"b", "<a", "a>", "a|b", "tab\tx"})
        EXPECT_FALSE(IsValidCatalogName(bad)) << bad;
    // The delete character lies above the printable ASCII range, so a test for codes below the
    // space, enough for the tab, would let it through.
    EXPECT_FALSE(IsValidCatalogName(std::string("a\x7F", 2)));
}
