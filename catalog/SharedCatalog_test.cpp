// Several Korvanes on one catalog, each a process of its own: a catalog another one has open (idle,
// or writing a volume) is neither deleted nor renamed, and none of its tables is made anew under
// it; a work table whose owner runs is never taken for a left-over; a deletion cut short is
// finished or undone by the next clean-up.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "catalog/CatalogHolds.h"
#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/SelectCatalogForm.h"
#include "catalog/testsupport/CatalogTestFixture.h"
#include "dbsql/components/DbSession.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "platform/testsupport/ChildProcess.h"

using namespace catalog;
using namespace framework;

namespace {

constexpr int kOtherEntries = 200;

// Another Korvane in a process of its own. It opens catalog Games (Work: idle, or cataloguing
// volume NEWDISK: the volume's record and half its entries written under its operation), says so
// through a pipe (the start barrier), and goes on only when the test says Go: the cataloguing then
// writes the rest, ends its operation and says whether the volume is whole.
class TOtherKorvane {
public:
    enum TWork { Idle, Cataloguing };

    explicit TOtherKorvane(TWork Work) {
        if (pipe(FToChild) != 0 || pipe(FFromChild) != 0) return;
        FChild = std::make_unique<platform::testsupport::TChildProcess>([this, Work] {
            close(FToChild[1]);
            close(FFromChild[0]);
            const int result = Run(Work);
            return result;
        });
        close(FToChild[0]);
        close(FFromChild[1]);
        char byte = 0;
        ssize_t got;
        do got = read(FFromChild[0], &byte, 1);
        while (got < 0 && errno == EINTR);
        FReady = got == 1 && byte == '1';
    }
    ~TOtherKorvane() {
        close(FToChild[1]);
        close(FFromChild[0]);
    }
    // Whether it met the barrier: the catalog open (and its volume half written).
    bool Ready() const { return FReady; }
    // Lets it go on, and waits for it: 0 when it ended as it should (its volume whole).
    int GoAndWait() {
        const char go = 'g';
        if (write(FToChild[1], &go, 1) != 1) return -1;
        return FChild->Wait();
    }

private:
    int FToChild[2] = {-1, -1}, FFromChild[2] = {-1, -1};
    std::unique_ptr<platform::testsupport::TChildProcess> FChild;
    bool FReady = false;

    void Tell(char Byte) {
        if (write(FFromChild[1], &Byte, 1) != 1) _exit(3);
    }
    void AwaitGo() {
        char byte = 0;
        ssize_t got;
        do got = read(FToChild[0], &byte, 1);
        while (got < 0 && errno == EINTR);
    }
    int Run(TWork Work) {
        CurrentCatalogName = "Games";
        TCatalogStore().OpenCatalog(true);
        if (CurrentCatalogName != "Games") {
            Tell('0');
            return 1;
        }
        if (Work == Idle) {
            Tell('1');
            AwaitGo();
            return 0;
        }
        TCatalogOperation operation(kOpCatalog, "Games", "NEWDISK");
        operation.SetPhase(kPhaseWrite);
        dbsql::TDbTable sum, cat;
        for (auto [table, name] : {std::pair{&sum, "Games_SUM"}, std::pair{&cat, "Games_CAT"}}) {
            table->SetDatabaseName(CatalogDataFolder);
            table->SetTableName(name);
            table->Open();
        }
        sum.Append();
        sum.FieldByName("CatalogVolumeLabel")->SetAsString("NEWDISK");
        sum.FieldByName("ActualVolumeLabel")->SetAsString("NEWDISK");
        sum.Post();
        const auto write = [&](int From, int To) {
            for (int i = From; i < To; ++i) {
                cat.Append();
                cat.FieldByName("FileName")->SetAsString("FILE" + std::to_string(i));
                cat.FieldByName("VolumeLabel")->SetAsString("NEWDISK");
                cat.Post();
            }
        };
        write(0, kOtherEntries / 2);
        Tell('1');
        AwaitGo();
        write(kOtherEntries / 2, kOtherEntries);
        operation.Finish();
        int whole = 0;
        for (cat.First(); !cat.Eof(); cat.Next())
            whole += cat.FieldByName("VolumeLabel")->AsString() == "NEWDISK";
        return whole == kOtherEntries ? 0 : 4;
    }
};

struct SharedCatalogTest : catalog::testsupport::TCatalogFixture {
    TSelectCatalogForm* Form = nullptr;

    void TearDown() override {
        if (Form) Form->Free();
        TCatalogFixture::TearDown();
    }
    void MakeCatalog(const std::string& Name) {
        CurrentCatalogName = Name;
        TCatalogStore store;
        store.CreateCatalogConfig(false, {30, 60, 20});
        store.OpenCatalog(true);
        ASSERT_EQ(CurrentCatalogName, Name);
        CurrentCatalogName.clear();
        CurrentCatalogHold().Release();
    }
    // The files of the folder whose names begin so.
    std::set<std::string> Files(const std::string& Prefix = "") const {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(Root.Path())) {
            const std::string name = e.path().filename().string();
            if (name.starts_with(Prefix)) out.insert(name);
        }
        return out;
    }
    std::vector<std::string> ConfigNames() {
        auto t = Table("CatalogConfigs");
        t->Open();
        std::vector<std::string> out;
        for (t->First(); !t->Eof(); t->Next()) out.push_back(t->FieldByName("CatalogName")->AsString());
        return out;
    }
    void Open() {
        Form = TCustomForm::Create<TSelectCatalogForm>(Application);
        Form->MakeCurrent = true;
        Form->Show();
        Driver.RunPending();
    }
    void Click(TControl& c) {
        Driver.Click(c);
        Driver.RunPending();
    }
    void Delete() {
        Driver.Answer(mrYes);
        Click(*Form->DeleteBtn);
    }
    void Rename(const std::string& NewName) {
        Driver.AnswerWith([NewName, this](TCustomForm& r) {
            auto& rename = dynamic_cast<TRenameCatalogForm&>(r);
            rename.NewCatalogName->SetText(NewName);
            Driver.Click(*rename.OKBtn);
        });
        Click(*Form->RenameBtn);
    }
};

const std::string kSharedDeleteQuestion =
    "Warning:  This Operation Cannot Be Undone.\rAre You Sure You Want To Delete The Catalog Named "
    "\"Games\"?";

// A Delete or Rename of a catalog another Korvane has open, idle or cataloguing a volume into it,
// is refused with the cause, every file of the catalog and its record still there; the other's
// cataloguing then ends whole, and once it has closed the catalog the command is done.
TEST_F(SharedCatalogTest, DeleteAndRenameAreRefusedWhileAnotherKorvaneHasTheCatalogOpen) {
    MakeCatalog("Games");
    struct TCase {
        const char* Name;
        TOtherKorvane::TWork Work;
        bool Deleting;
    };
    for (const TCase& c : {TCase{"delete, the other idle", TOtherKorvane::Idle, true},
                           TCase{"delete, the other cataloguing", TOtherKorvane::Cataloguing, true},
                           TCase{"rename, the other idle", TOtherKorvane::Idle, false},
                           TCase{"rename, the other cataloguing", TOtherKorvane::Cataloguing, false}}) {
        SCOPED_TRACE(c.Name);
        dbsql::DefaultSession().SetActive(false);
        TOtherKorvane other(c.Work);
        ASSERT_TRUE(other.Ready()) << "the other Korvane met the barrier with the catalog open";
        const std::set<std::string> before = Files("Games");
        ASSERT_GE(before.size(), 6u) << "three tables";
        Open();
        Driver.Shown.clear();
        if (c.Deleting)
            Delete();
        else
            Rename("Other");
        const std::vector<std::string> expected =
            c.Deleting ? std::vector<std::string>{kSharedDeleteQuestion, CatalogOpenElsewhereText("Games")}
                       : std::vector<std::string>{CatalogOpenElsewhereText("Games")};
        EXPECT_EQ(Texts(), expected);
        EXPECT_EQ(Files("Games"), before) << "nothing of the catalog was touched";
        EXPECT_TRUE(Files("Other").empty());
        EXPECT_TRUE(Files("Deleting").empty());
        EXPECT_EQ(ConfigNames(), std::vector<std::string>{"Games"});
        Form->Free();
        Form = nullptr;
        dbsql::DefaultSession().SetActive(false);
        EXPECT_EQ(other.GoAndWait(), 0) << "the other's cataloguing ended whole";
        if (c.Work == TOtherKorvane::Cataloguing) {
            auto cat = Table("Games_CAT");
            cat->Open();
            EXPECT_EQ(cat->RecordCount(), kOtherEntries);
            cat->Close();
            EXPECT_TRUE(InterruptedOperations("Games").empty());
            for (const char* name : {"Games_CAT", "Games_SUM"}) {
                auto t = Table(name);
                t->SetExclusive(true);
                t->Open();
                t->EmptyTable();
                t->Close();
            }
        }
    }
    // With nobody else on it, both are done.
    const size_t files = Files("Games").size();
    Open();
    Driver.Shown.clear();
    Rename("Other");
    EXPECT_EQ(Texts(), std::vector<std::string>{});
    EXPECT_EQ(Files("Other").size(), files);
    Form->Free();
    Form = nullptr;
    Open();
    Driver.Shown.clear();
    Driver.Answer(mrYes);
    Click(*Form->DeleteBtn);
    EXPECT_TRUE(Files("Other").empty());
    EXPECT_TRUE(Files("Deleting").empty());
    EXPECT_EQ(ConfigNames(), std::vector<std::string>{});
}

// A table that another process has open although it holds no mark (a program that opens the files
// alone) keeps the whole catalog: the tables moved aside before it come back.
TEST_F(SharedCatalogTest, ADeleteThatMeetsATableOpenElsewhereLeavesTheCatalogWhole) {
    MakeCatalog("Games");
    const std::set<std::string> before = Files("Games");
    dbsql::DefaultSession().SetActive(false);
    platform::testsupport::THoldingChild holder([] {
        auto log = std::make_unique<dbsql::TDbTable>();
        log->SetDatabaseName("D:\\");
        log->SetTableName("Games_LOG");
        log->Open();
        log.release();  // held until the child ends
        return true;
    });
    ASSERT_TRUE(holder.Holding());
    Open();
    Driver.Shown.clear();
    Delete();
    EXPECT_EQ(Texts(), (std::vector<std::string>{kSharedDeleteQuestion, CatalogOpenElsewhereText("Games")}));
    EXPECT_EQ(Files("Games"), before);
    EXPECT_TRUE(Files("Deleting").empty());
    EXPECT_EQ(ConfigNames(), std::vector<std::string>{"Games"});
}

// A missing table of a catalog another Korvane holds is not made anew (it may be gone only for the
// moment, another Korvane deleting the catalog); with nobody else on it, it is.
TEST_F(SharedCatalogTest, AMissingTableIsMadeAnewOnlyWhenNoOtherKorvaneHoldsTheCatalog) {
    MakeCatalog("Games");
    Table("Games_LOG")->DeleteTable();
    {
        dbsql::DefaultSession().SetActive(false);
        platform::testsupport::THoldingChild holder([] {
            new TCatalogHold("Games");  // held until the child ends
            return true;
        });
        ASSERT_TRUE(holder.Holding());
        Driver.Shown.clear();
        CurrentCatalogName = "Games";
        TCatalogStore().OpenCatalog(false);
        EXPECT_EQ(Texts(),
                  std::vector<std::string>{
                      "Cannot Find Log File For Catalog \"Games\", And Another Korvane Has The Catalog "
                      "Open: No New One Is Made While It Does."});
        EXPECT_EQ(CurrentCatalogName, "");
        EXPECT_TRUE(Files("Games_LOG").empty());
    }
    Driver.Shown.clear();
    CurrentCatalogName = "Games";
    TCatalogStore().OpenCatalog(false);
    EXPECT_EQ(Texts(),
              std::vector<std::string>{"Cannot Find Log File For Current Catalog - Creating A New One"});
    EXPECT_EQ(CurrentCatalogName, "Games");
    EXPECT_FALSE(Files("Games_LOG").empty());
}

// The clean-up of left-over work tables leaves every table whose owner runs, whether or not the
// owner has its files open: a report's result table, the catalog manager's tags, the cleanup
// window's list. Once the owner has ended they go.
TEST_F(SharedCatalogTest, WorkTablesOfAProgramThatRunsAreNeverTakenForLeftOvers) {
    const std::vector<std::string> names = {"Results_42_1", "TaggedEntries_77", "Temp001_77"};
    const auto make = [&](const std::string& Name) {
        auto t = Table(Name);
        t->FieldDefs.Add("Tag", ftInteger, 0, true);
        t->CreateTable();
    };
    dbsql::DefaultSession().SetActive(false);
    {
        platform::testsupport::THoldingChild owner([&] {
            for (const std::string& name : names) {
                new TWorkTableMark(name);  // held until the child ends
                make(name);
            }
            dbsql::DefaultSession().SetActive(false);  // every file closed
            return true;
        });
        ASSERT_TRUE(owner.Holding());
        for (const std::string& name : names) ASSERT_TRUE(WorkTableOwned(name)) << name;
        RemoveLeftOverWorkTables();
        for (const std::string& name : names) EXPECT_FALSE(Files(name + ".").empty()) << name;
    }
    for (const std::string& name : names) EXPECT_FALSE(WorkTableOwned(name)) << name;
    RemoveLeftOverWorkTables();
    for (const std::string& name : names) EXPECT_TRUE(Files(name + ".").empty()) << name;
    // This process's own marks keep its tables too.
    TWorkTableMark own("Results_7_2");
    make("Results_7_2");
    RemoveLeftOverWorkTables();
    EXPECT_FALSE(Files("Results_7_2.").empty());
}

// A deletion cut short after its tables moved aside: while its process runs they stay; once it has
// ended they go back while the catalog's record is there, and go for good once it is not.
TEST_F(SharedCatalogTest, ADeletionCutShortIsUndoneOrFinishedByTheCleanUp) {
    MakeCatalog("Games");
    MakeCatalog("Music");
    const std::set<std::string> games = Files("Games"), music = Files("Music");
    const auto moveAside = [&](const std::string& Name, std::vector<const char*> Suffixes) {
        for (const char* suffix : Suffixes) {
            auto t = Table(Name + suffix);
            t->RenameTable(DeletedCatalogTable(Name) + suffix);
        }
    };
    dbsql::DefaultSession().SetActive(false);
    {
        platform::testsupport::THoldingChild deleting([&] {
            new TWorkTableMark(DeletedCatalogTable("Games"));
            return true;
        });
        ASSERT_TRUE(deleting.Holding());
        moveAside("Games", {"_SUM", "_CAT"});
        RemoveLeftOverWorkTables();
        EXPECT_EQ(Files("Deleting~Games").size(), 6u) << "its deletion still runs";
    }
    RemoveLeftOverWorkTables();
    EXPECT_EQ(Files("Games"), games) << "the record is there: the tables came back";
    EXPECT_TRUE(Files("Deleting").empty());
    // The record gone (the deletion took it before it was cut short): the tables go.
    moveAside("Music", {"_SUM", "_CAT", "_LOG"});
    auto configs = Table("CatalogConfigs");
    configs->Open();
    ASSERT_TRUE(configs->FindKey({Variant("Music")}));
    configs->Delete();
    configs->Close();
    RemoveLeftOverWorkTables();
    EXPECT_TRUE(Files("Deleting").empty());
    EXPECT_TRUE(Files("Music").empty());
    EXPECT_EQ(Files("Games"), games);
    (void)music;
}

}  // namespace
