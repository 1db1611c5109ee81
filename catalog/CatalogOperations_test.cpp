// Records of operations on volumes: an operation that did not reach its end (its record left,
// its process gone) is told when its catalog is next opened, the catalog's tables are checked,
// and the volume is put back or finished as the user chooses.

#include "catalog/CatalogOperations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

#include <unistd.h>

#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "dbsql/testsupport/DbTestTable.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/ui/Messages.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace catalog {
namespace {

using namespace framework;

struct CatalogOperationsTest : dbsql::testsupport::SessionFixture {
    TFormDriver Driver;
    void SetUp() override {
        SessionFixture::SetUp();
        Driver.Strict = false;
        ProgramFolder = "D:\\";
        CatalogDataFolder = "D:\\";
        auto t = Table("CatalogConfigs");
        DefineTable(*t, CatalogConfigsSchema());
        t->CreateTable();
        for (const char* name : {"SRC", "DST"}) {
            CurrentCatalogName = name;
            TCatalogStore store;
            store.CreateCatalogConfig(false, {30, 60, 20});
            store.OpenCatalog(true);
        }
        CurrentCatalogName = "SRC";
    }
    void TearDown() override {
        CurrentCatalogName.clear();
        ProgramFolder.clear();
        CatalogDataFolder.clear();
        SessionFixture::TearDown();
    }
    std::unique_ptr<dbsql::TDbTable> Table(const std::string& name) {
        auto t = std::make_unique<dbsql::TDbTable>();
        t->SetDatabaseName("D:\\");
        t->SetTableName(name);
        return t;
    }
    // A volume with a record (unless Record is false) and the named entries.
    void AddVolume(const std::string& Catalog, const std::string& Label,
                   const std::vector<std::string>& Files, bool Record = true) {
        auto cat = Table(Catalog + "_CAT");
        cat->Open();
        for (const std::string& f : Files) {
            cat->Append();
            cat->FieldByName("FileName")->SetAsString(f);
            cat->FieldByName("VolumeLabel")->SetAsString(Label);
            cat->FieldByName("FolderName")->SetAsString("\\");
            cat->FieldByName("Comment")->SetAsString("about " + f);
            cat->Post();
        }
        if (!Record) return;
        auto sum = Table(Catalog + "_SUM");
        sum->Open();
        sum->Append();
        sum->FieldByName("CatalogVolumeLabel")->SetAsString(Label);
        sum->FieldByName("ActualVolumeLabel")->SetAsString(Label);
        sum->FieldByName("FilesOnDisk")->SetAsInteger(int32_t(Files.size()));
        sum->Post();
    }
    // "LABEL: file file ..." for each volume with entries, "LABEL (record)" marks one with a record.
    std::vector<std::string> Volumes(const std::string& Catalog) {
        std::map<std::string, std::pair<std::string, bool>> out;
        auto sum = Table(Catalog + "_SUM");
        sum->Open();
        for (sum->First(); !sum->Eof(); sum->Next())
            out[sum->FieldByName("CatalogVolumeLabel")->AsString()].second = true;
        auto cat = Table(Catalog + "_CAT");
        cat->SetIndexName("ByVolumeLabel");
        cat->Open();
        for (cat->First(); !cat->Eof(); cat->Next())
            out[cat->FieldByName("VolumeLabel")->AsString()].first +=
                " " + cat->FieldByName("FileName")->AsString() + "=" +
                cat->FieldByName("Comment")->AsString();
        std::vector<std::string> list;
        for (const auto& [label, volume] : out)
            list.push_back(label + ":" + volume.first + (volume.second ? " (record)" : ""));
        return list;
    }
    void Open(const std::string& Catalog) {
        CurrentCatalogName = Catalog;
        TCatalogStore().OpenCatalog(true);
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& s : Driver.Shown) out.push_back(s.Text);
        return out;
    }
};

// An operation left at a phase, as a killed process leaves it: its record outlives the object.
void Leave(const std::string& Operation, const std::string& Catalog, const std::string& Label,
           const std::string& Other, const std::function<void(TCatalogOperation&)>& Work) {
    TCatalogOperation operation(Operation, Catalog, Label, Other);
    Work(operation);
}

TEST_F(CatalogOperationsTest, AnInterruptedOperationIsToldAndSettledAsTheUserChooses) {
    AddVolume("SRC", "KEEP", {"K.TXT"});
    AddVolume("DST", "STAY", {"S.TXT"});
    const struct {
        const char* Name;
        std::function<void(CatalogOperationsTest&)> Interrupt;
        const char* Opened;  // the catalog opened afterwards
        int Answer;
        std::vector<std::string> Src, Dst;
        const char* Question;  // the end of the question asked (none: nothing asked)
    } cases[] = {
        {"cataloguing again, undone",
         [](CatalogOperationsTest& t) {
             t.AddVolume("SRC", "DISK1", {"A.TXT", "B.TXT"});
             Leave(kOpCatalog, "SRC", "DISK1", "", [&](TCatalogOperation& op) {
                 op.KeepVolume();
                 op.SetPhase(kPhaseWrite);
                 RemoveVolumeEntries("SRC", "DISK1");
                 t.AddVolume("SRC", "DISK1", {"C.TXT"}, false);
             });
         },
         "SRC",
         IDYES,
         {"DISK1: A.TXT=about A.TXT B.TXT=about B.TXT (record)", "KEEP: K.TXT=about K.TXT (record)"},
         {"STAY: S.TXT=about S.TXT (record)"},
         "Undo It Now?"},
        {"cataloguing again, left for later",
         [](CatalogOperationsTest& t) {
             t.AddVolume("SRC", "DISK1", {"A.TXT"});
             Leave(kOpCatalog, "SRC", "DISK1", "", [&](TCatalogOperation& op) {
                 op.KeepVolume();
                 op.SetPhase(kPhaseWrite);
                 t.AddVolume("SRC", "DISK1", {"NEW.TXT"}, false);
             });
         },
         "SRC",
         IDNO,
         {"DISK1: A.TXT=about A.TXT NEW.TXT=about NEW.TXT (record)", "KEEP: K.TXT=about K.TXT (record)"},
         {"STAY: S.TXT=about S.TXT (record)"},
         "Undo It Now?"},
        {"a new volume, undone: gone with its record",
         [](CatalogOperationsTest& t) {
             Leave(kOpCatalog, "SRC", "NEW1", "", [&](TCatalogOperation& op) {
                 op.KeepVolume();
                 op.SetPhase(kPhaseWrite);
                 t.AddVolume("SRC", "NEW1", {"N.TXT"});
             });
         },
         "SRC",
         IDYES,
         {"KEEP: K.TXT=about K.TXT (record)"},
         {"STAY: S.TXT=about S.TXT (record)"},
         "Undo It Now?"},
        {"uncataloguing, finished",
         [](CatalogOperationsTest& t) {
             t.AddVolume("SRC", "GONE", {"G1.TXT", "G2.TXT"});
             Leave(kOpUncatalog, "SRC", "GONE", "", [&](TCatalogOperation& op) {
                 op.SetPhase(kPhaseWrite);
                 auto cat = t.Table("SRC_CAT");
                 cat->Open();
                 ASSERT_TRUE(cat->Locate("FileName", Variant(std::string("G1.TXT")), {}));
                 cat->Delete();
             });
         },
         "SRC",
         IDYES,
         {"KEEP: K.TXT=about K.TXT (record)"},
         {"STAY: S.TXT=about S.TXT (record)"},
         "Finish It Now?"},
        {"a copy, undone in the destination",
         [](CatalogOperationsTest& t) {
             t.AddVolume("SRC", "DISK1", {"A.TXT", "B.TXT"});
             Leave(kOpCopy, "DST", "DISK1", "SRC", [&](TCatalogOperation& op) {
                 op.SetPhase(kPhaseWrite);
                 t.AddVolume("DST", "DISK1", {"A.TXT"}, false);
             });
         },
         "DST",
         IDYES,
         {"DISK1: A.TXT=about A.TXT B.TXT=about B.TXT (record)", "KEEP: K.TXT=about K.TXT (record)"},
         {"STAY: S.TXT=about S.TXT (record)"},
         "Undo It Now?"},
        {"a move whose destination is whole, finished in the source (opened there)",
         [](CatalogOperationsTest& t) {
             t.AddVolume("SRC", "DISK1", {"B.TXT"});
             Leave(kOpMove, "DST", "DISK1", "SRC", [&](TCatalogOperation& op) {
                 op.SetPhase(kPhaseWrite);
                 t.AddVolume("DST", "DISK1", {"A.TXT", "B.TXT"});
                 op.SetPhase(kPhaseSource);
             });
         },
         "SRC",
         IDYES,
         {"KEEP: K.TXT=about K.TXT (record)"},
         {"DISK1: A.TXT=about A.TXT B.TXT=about B.TXT (record)", "STAY: S.TXT=about S.TXT (record)"},
         "Finish It Now?"},
        {"an operation cut short before it changed anything: settled without a question",
         [](CatalogOperationsTest&) { Leave(kOpCopy, "DST", "DISK9", "SRC", [](TCatalogOperation&) {}); },
         "DST",
         IDNO,
         {"KEEP: K.TXT=about K.TXT (record)"},
         {"STAY: S.TXT=about S.TXT (record)"},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Interrupt(*this);
        ASSERT_EQ(InterruptedOperations(c.Opened).size(), 1u);
        Driver.Shown.clear();
        if (c.Question) {
            Driver.Answer(IDOK);  // the catalog was not closed properly: its tables are checked
            Driver.Answer(c.Answer);
        }
        Open(c.Opened);
        EXPECT_EQ(CurrentCatalogName, c.Opened);
        EXPECT_EQ(Volumes("SRC"), c.Src);
        EXPECT_EQ(Volumes("DST"), c.Dst);
        if (c.Question) {
            ASSERT_EQ(Driver.Shown.size(), 2u) << testing::PrintToString(Texts());
            EXPECT_NE(Driver.Shown[0].Text.find("Was Not Closed Properly."), std::string::npos);
            EXPECT_NE(Driver.Shown[0].Text.find("Its Tables Are Checked Now (Diagnose/Repair)."),
                      std::string::npos);
            EXPECT_TRUE(Driver.Shown[1].Text.ends_with(c.Question)) << Driver.Shown[1].Text;
            EXPECT_NE(Driver.Shown[1].Text.find("Is Incomplete"), std::string::npos);
        } else {
            EXPECT_TRUE(Driver.Shown.empty()) << testing::PrintToString(Texts());
        }
        // Left for later, the operation is asked about again; settled, it is gone.
        EXPECT_EQ(InterruptedOperations(c.Opened).size(), c.Answer == IDYES || !c.Question ? 0u : 1u);
        for (const TOperationRecord& r : InterruptedOperations(c.Opened)) SettleOperation(r);
        for (const char* catalog : {"SRC", "DST"})
            for (const std::string& v : Volumes(catalog))
                if (!v.starts_with("KEEP") && !v.starts_with("STAY"))
                    RemoveVolume(catalog, v.substr(0, v.find(':')));
    }
    for (const auto& e : std::filesystem::directory_iterator(Root.Path()))
        EXPECT_FALSE(e.path().filename().string().starts_with("Kept")) << "kept volumes are dropped";
}

// A table that will not open is reported with the reason and offered for repair; declined, the
// catalog is not opened.
TEST_F(CatalogOperationsTest, ATableThatWillNotOpenIsOfferedForRepairBeforeTheCatalogOpens) {
    AddVolume("SRC", "DISK1", {"A.TXT"});
    dbsql::DefaultSession().SetActive(false);
    {
        std::fstream file(Root.Path() + "/SRC_CAT.DAT", std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(file.is_open());
        file.seekp(0);
        file.write("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);
    }
    Driver.Answer(IDOK);
    Driver.Answer(IDNO);
    Open("SRC");
    EXPECT_EQ(CurrentCatalogName, "");
    const std::vector<std::string> texts = Texts();
    ASSERT_GE(texts.size(), 3u) << testing::PrintToString(texts);
    EXPECT_NE(texts[0].find("The Table SRC_CAT Could Not Be Opened: "), std::string::npos) << texts[0];
    EXPECT_EQ(texts[1], "The Table SRC_CAT Is Damaged.\r\n\r\nRepair It Now (Diagnose/Repair)?");
    EXPECT_NE(texts[2].find("Is Not Opened Until Its Tables Are Repaired"), std::string::npos);
}

// Cataloguing DISK1 again cut short in its merge: the volume was A.TXT and B.TXT, the merge had
// replaced them by C.TXT when it stopped.
void LeaveHalfMergedVolume(CatalogOperationsTest& t) {
    t.AddVolume("SRC", "DISK1", {"A.TXT", "B.TXT"});
    Leave(kOpCatalog, "SRC", "DISK1", "", [&](TCatalogOperation& op) {
        op.KeepVolume();
        op.SetPhase(kPhaseWrite);
        RemoveVolumeEntries("SRC", "DISK1");
        t.AddVolume("SRC", "DISK1", {"C.TXT"}, false);
    });
}

void SetRecordedProcess(CatalogOperationsTest& t, uint32_t ProcessId) {
    auto ops = t.Table("CatalogOperations");
    ops->Open();
    for (ops->First(); !ops->Eof(); ops->Next()) {
        ops->Edit();
        ops->FieldByName("ProcessId")->SetAsInteger(int32_t(ProcessId));
        ops->Post();
    }
}

TEST_F(CatalogOperationsTest, ARecordIsRunningOnlyWhileItsOwnProcessHoldsIt) {
    // A record whose number is now that of a live process (the first process, the test's parent,
    // this one) is still an interrupted one: only the lock its writer held counts.
    for (const uint32_t pid : {1u, uint32_t(getppid()), uint32_t(getpid())}) {
        SCOPED_TRACE(pid);
        LeaveHalfMergedVolume(*this);
        SetRecordedProcess(*this, pid);
        ASSERT_EQ(InterruptedOperations("SRC").size(), 1u);
        Driver.Answer(IDOK);
        Driver.Answer(IDYES);
        Open("SRC");
        EXPECT_EQ(Volumes("SRC"),
                  (std::vector<std::string>{"DISK1: A.TXT=about A.TXT B.TXT=about B.TXT (record)"}));
        EXPECT_TRUE(InterruptedOperations("SRC").empty());
        // The activity log says what the opening did.
        auto log = Table("SRC_LOG");
        log->Open();
        log->Last();
        EXPECT_EQ(log->FieldByName("Operation")->AsString(), "UNDONE: Volume ID = \"DISK1\" (Interrupted)");
        log->Close();
        RemoveVolume("SRC", "DISK1");
    }
    // A running operation is not taken for an interrupted one, and its volume is refused to a
    // second operation with a message that says why, without a change to the catalog.
    AddVolume("SRC", "DISK1", {"A.TXT"});
    {
        TCatalogOperation running(kOpCatalog, "SRC", "disk1 ");
        running.KeepVolume();
        running.SetPhase(kPhaseWrite);
        EXPECT_TRUE(InterruptedOperations("SRC").empty());
        for (const auto& [operation, catalog, other] :
             std::vector<std::tuple<const char*, const char*, const char*>>{{kOpCatalog, "SRC", ""},
                                                                            {kOpUncatalog, "src", ""},
                                                                            {kOpCopy, "DST", "SRC"},
                                                                            {kOpMove, "DST", "SRC"}}) {
            SCOPED_TRACE(operation);
            try {
                TCatalogOperation second(operation, catalog, "DISK1", other);
                ADD_FAILURE() << "a second operation on the volume started";
            } catch (const std::exception& e) {
                EXPECT_NE(std::string(e.what()).find("Is Being Catalogued Or Changed By Another Korvane"),
                          std::string::npos)
                    << e.what();
            }
        }
        // Another volume is free.
        TCatalogOperation other(kOpCatalog, "SRC", "DISK2");
        other.Finish();
        running.Finish();
    }
    EXPECT_EQ(Volumes("SRC"), (std::vector<std::string>{"DISK1: A.TXT=about A.TXT (record)"}));
    EXPECT_TRUE(InterruptedOperations("SRC").empty());
    TCatalogOperation again(kOpUncatalog, "SRC", "DISK1");
    again.Finish();
}

TEST_F(CatalogOperationsTest, AnUndoCutShortWhileDroppingTheKeptCopyKeepsTheVolume) {
    // The volume is put back, then the kept copy's files fail to go at the k-th deletion (as a kill
    // there leaves them): settling the record again must leave the volume whole, never undo again
    // from a copy half gone. (Kills at every change are shown by the cataloguing run's tests.)
    const auto keptFile = [](platform::TFileOperation op, const std::string& path) {
        return op == platform::TFileOperation::Delete && path.find("/Kept") != std::string::npos;
    };
    int deletions = 0;
    {
        LeaveHalfMergedVolume(*this);
        platform::TScopedFileFault count(
            [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                if (keptFile(op, path)) ++deletions;
                return platform::TFileFault{};
            });
        SettleOperation(InterruptedOperations("SRC").at(0));
    }
    ASSERT_GE(deletions, 2);
    const std::vector<std::string> whole{"DISK1: A.TXT=about A.TXT B.TXT=about B.TXT (record)"};
    EXPECT_EQ(Volumes("SRC"), whole);
    RemoveVolume("SRC", "DISK1");
    for (int k = 1; k <= deletions; ++k) {
        SCOPED_TRACE(k);
        LeaveHalfMergedVolume(*this);
        int n = 0;
        {
            platform::TScopedFileFault fail(
                [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                    if (keptFile(op, path) && ++n >= k)
                        return platform::TFileFault{platform::ERROR_ACCESS_DENIED, 0};
                    return platform::TFileFault{};
                });
            EXPECT_ANY_THROW(SettleOperation(InterruptedOperations("SRC").at(0)));
        }
        EXPECT_EQ(Volumes("SRC"), whole);
        ASSERT_EQ(InterruptedOperations("SRC").size(), 1u);
        SettleOperation(InterruptedOperations("SRC").at(0));
        EXPECT_EQ(Volumes("SRC"), whole);
        EXPECT_TRUE(InterruptedOperations("SRC").empty());
        for (const auto& e : std::filesystem::directory_iterator(Root.Path()))
            EXPECT_FALSE(e.path().filename().string().starts_with("Kept")) << e.path();
        RemoveVolume("SRC", "DISK1");
    }
    // An undo whose kept copy is gone altogether leaves the volume as it stands and says why.
    LeaveHalfMergedVolume(*this);
    for (const auto& e : std::filesystem::directory_iterator(Root.Path()))
        if (e.path().filename().string().starts_with("Kept")) std::filesystem::remove(e.path());
    try {
        SettleOperation(InterruptedOperations("SRC").at(0));
        ADD_FAILURE() << "settled without the kept copy";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Is Missing: The Volume Is Left As It Stands."),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(Volumes("SRC"), (std::vector<std::string>{"DISK1: C.TXT=about C.TXT (record)"}));
}

TEST_F(CatalogOperationsTest, ANewOperationOnTheVolumeSettlesOrSetsAsideTheOldRecord) {
    // Declined at the opening, the undo is asked again when the volume is catalogued once more:
    // No sets it aside (the volume is taken as it stands, the later run is never undone by it),
    // Yes puts the volume back first.
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        LeaveHalfMergedVolume(*this);
        Driver.Shown.clear();
        Driver.Answer(answer);
        {
            TCatalogOperation later(kOpCatalog, "SRC", "DISK1");
            later.KeepVolume();
            later.SetPhase(kPhaseWrite);
            later.Finish();
        }
        ASSERT_EQ(Driver.Shown.size(), 1u);
        EXPECT_NE(Driver.Shown[0].Text.find("Undo It Now?"), std::string::npos);
        EXPECT_TRUE(InterruptedOperations("SRC").empty());
        EXPECT_EQ(Volumes("SRC"),
                  answer == IDNO
                      ? std::vector<std::string>{"DISK1: C.TXT=about C.TXT (record)"}
                      : std::vector<std::string>{"DISK1: A.TXT=about A.TXT B.TXT=about B.TXT (record)"});
        for (const auto& e : std::filesystem::directory_iterator(Root.Path()))
            EXPECT_FALSE(e.path().filename().string().starts_with("Kept")) << e.path();
        RemoveVolume("SRC", "DISK1");
    }
}

TEST_F(CatalogOperationsTest, OrphanLabelsAreThoseWithoutAVolumeRecord) {
    AddVolume("SRC", "A1", {"X.TXT", "Y.TXT"});
    AddVolume("SRC", "B2", {"X.TXT", "Z.TXT"}, false);
    AddVolume("SRC", "C3", {"X.TXT"});
    AddVolume("SRC", "D4", {"W.TXT"}, false);
    EXPECT_EQ(OrphanVolumeLabels("SRC"), (std::vector<std::string>{"B2", "D4"}));
}

}  // namespace
}  // namespace catalog
