// Records of operations on volumes: an operation that did not reach its end (its record left,
// its process gone) is told when its catalog is next opened, the catalog's tables are checked,
// and the volume is put back or finished as the user chooses.

#include "catalog/CatalogOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <tuple>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/MessageWindow.h"
#include "dbengine/file/LockWaits.h"
#include "dbengine/index/IndexFile.h"
#include "dbengine/util/EngineError.h"
#include "dbsql/testsupport/DbTestTable.h"
#include "framework/core/DateTime.h"
#include "framework/core/Seams.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/ui/Messages.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/OtherProgramLock.h"
#include "platform/testsupport/ReadOnlyFolder.h"
#include "platform/testsupport/SweepPoints.h"
#include "platform/testsupport/TestDrives.h"
#include "catalog/testsupport/TwoCatalogsFixture.h"

namespace catalog {
namespace {

using namespace framework;

struct CatalogOperationsTest : testsupport::TTwoCatalogsFixture {
    // Both keep an activity log: a settled operation owes its line.
    CatalogOperationsTest() { KeepActivityLogs = true; }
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
    // The Operation texts of the catalog's activity log, in their order.
    std::vector<std::string> LogLines(const std::string& Catalog) {
        auto log = Table(Catalog + "_LOG");
        log->Open();
        std::vector<std::string> lines;
        for (log->First(); !log->Eof(); log->Next())
            lines.push_back(log->FieldByName("Operation")->AsString());
        log->Close();
        return lines;
    }
    // Overwrites the start of a catalog table's data file, so that the table no longer opens.
    void DamageHeader(const std::string& Table) {
        std::fstream file(Root.Path() + "/" + Table + ".DAT",
                          std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(file.is_open());
        file.seekp(0);
        file.write("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);
    }
};

// Suites of their own, so that they run beside each other.
struct SettlingCutShort : CatalogOperationsTest {};
struct ChosenEntriesRemoval : CatalogOperationsTest {};
struct ChosenEntriesKilled : CatalogOperationsTest {};
struct ReadOnlyProgramFolder : CatalogOperationsTest {};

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
            // Declined, the opening says what that means.
            ASSERT_EQ(Driver.Shown.size(), c.Answer == IDYES ? 2u : 3u) << testing::PrintToString(Texts());
            EXPECT_NE(Driver.Shown[0].Text.find("Was Not Closed Properly."), std::string::npos);
            // A move's tables are checked in both catalogs.
            EXPECT_NE(
                Driver.Shown[0].Text.find(std::string(c.Name).starts_with("a move")
                                              ? "Its Tables And Those Of Catalog \"DST\" Are Checked Now"
                                              : "Its Tables Are Checked Now (Diagnose/Repair)."),
                std::string::npos)
                << Driver.Shown[0].Text;
            EXPECT_TRUE(Driver.Shown[1].Text.ends_with(c.Question)) << Driver.Shown[1].Text;
            EXPECT_NE(Driver.Shown[1].Text.find("Is Incomplete"), std::string::npos);
            if (c.Answer != IDYES) {
                EXPECT_NE(
                    Driver.Shown[2].Text.find("Stays Incomplete: Its Summary Shows The Interrupted Run's "
                                              "Figures"),
                    std::string::npos)
                    << Driver.Shown[2].Text;
                EXPECT_NE(Driver.Shown[2].Text.find("Korvane Asks Again When The Catalog Is Next Opened."),
                          std::string::npos);
                ASSERT_EQ(IncompleteVolumes(c.Opened).size(), 1u);
                EXPECT_EQ(IncompleteVolumes(c.Opened)[0].VolumeLabel, "DISK1");
            }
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
    ASSERT_NO_FATAL_FAILURE(DamageHeader("SRC_CAT"));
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

// A program table whose index file is gone (which held its indexes) is found damaged and repaired
// when a catalog is opened, its indexes made again: the catalog opens with nothing said, its record
// is found by its key, and an operation writes and clears its record by its key.
TEST_F(CatalogOperationsTest, AProgramTableWhoseIndexFileIsGoneIsRepairedWhenACatalogOpens) {
    for (const char* name : {"CatalogConfigs", "CatalogOperations"}) {
        SCOPED_TRACE(name);
        const auto operate = [] {
            TCatalogOperation operation(kOpUncatalog, "SRC", "DISK1");
            operation.Finish();
        };
        operate();  // the operations table is there after it
        dbsql::DefaultSession().SetActive(false);
        ASSERT_TRUE(std::filesystem::remove(Root.Path() + "/" + name + ".IDX"));
        EXPECT_FALSE(Table(name)->VerifyTable()) << "verify found no damage";
        Driver.Shown.clear();
        Open("SRC");
        EXPECT_EQ(CurrentCatalogName, "SRC");
        EXPECT_TRUE(Driver.Shown.empty()) << testing::PrintToString(Texts());
        EXPECT_TRUE(std::filesystem::exists(Root.Path() + "/" + std::string(name) + ".IDX"));
        auto table = Table(name);
        EXPECT_TRUE(table->VerifyTable());
        table->IndexDefs.Update();
        ASSERT_EQ(table->IndexDefs.Count(), 1);
        EXPECT_NE(table->IndexDefs[0]->Options & ixPrimary, 0u);
        table->Open();
        if (std::string(name) == "CatalogConfigs") {
            for (const char* catalog : {"SRC", "DST"})
                EXPECT_TRUE(table->FindKey({Variant(std::string(catalog))}));
        }
        table->Close();
        operate();
        EXPECT_TRUE(StaleOperations().empty());
        if (HasFailure()) return;
    }
}

// A repair at the opening that fails says why, in the program's words: the disk is full, the
// folder may not be written, the disk does not take what is written; never the engine's number.
// A record of an operation that cannot be written for want of room names the disk that is full:
// the program folder's where it lies apart from the catalog, the catalog's where they share one.
TEST_F(CatalogOperationsTest, AFullDiskIsNamedWhereItIs) {
    platform::testsupport::TTempFolder program;
    platform::testsupport::TScopedDrives drives("D=" + Root.Path() + ";Q=" + program.Path());
    const auto fullUnder = [](const std::string& native) {
        return [native](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
            platform::TFileFault fault;
            if (op == platform::TFileOperation::Write && path.rfind(native, 0) == 0) {
                fault.Error = platform::ERROR_DISK_FULL;
                fault.Limit = 0;
            }
            return fault;
        };
    };
    struct Case {
        const char* What;
        std::string Program;
        std::string FullNative;
        std::string Said;
    } cases[] = {
        {"program folder apart", "Q:\\", program.Path(),
         "The Disk Holding Korvane's Program Folder Is Full (Q:\\)."},
        {"one folder", "D:\\", Root.Path(), "The Disk Holding The Catalog Is Full (D:\\)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ProgramFolder = c.Program;
        dbsql::DefaultSession().SetActive(false);
        platform::TScopedFileFault fault(fullUnder(c.FullNative));
        try {
            TCatalogOperation operation(kOpUncatalog, "SRC", "DISK1");
            ADD_FAILURE() << "the operation started";
        } catch (const std::exception& e) {
            EXPECT_EQ(FailureText(e, CatalogDataFolder), c.Said) << e.what();
            EXPECT_EQ(FailureReason(e, CatalogDataFolder), c.Said);
        }
    }
    ProgramFolder = "D:\\";
}

TEST_F(CatalogOperationsTest, ARepairThatFailsAtTheOpeningNamesItsCause) {
    struct TCase {
        const char* Name;
        uint32_t Error;
        const char* Reason;
    };
    for (const TCase& c :
         {TCase{"a full disk", platform::ERROR_DISK_FULL, "The Disk Holding The Catalog Is Full (D:\\)"},
          TCase{"access denied", platform::ERROR_ACCESS_DENIED, "access was denied"},
          TCase{"writes lost", platform::ERROR_IO_DEVICE, "the device reported an input/output error"}}) {
        SCOPED_TRACE(c.Name);
        AddVolume("SRC", "DISK1", {"A.TXT"});
        dbsql::DefaultSession().SetActive(false);
        ASSERT_NO_FATAL_FAILURE(DamageHeader("SRC_CAT"));
        std::vector<std::string> texts;
        {
            // The disk fails every write of the catalog's tables once the repair starts.
            platform::TScopedFileFault failing([&](platform::TFileOperation op, const std::string& path,
                                                   int64_t, uint32_t) {
                const bool repairing = !Driver.Shown.empty() &&
                                       Driver.Shown.back().Text.find("Repair It Now") != std::string::npos;
                if (repairing &&
                    (op == platform::TFileOperation::Write || op == platform::TFileOperation::SetEndOfFile) &&
                    path.starts_with(Root.Path() + "/SRC_CAT"))
                    return platform::TFileFault{c.Error, 0};
                return platform::TFileFault{};
            });
            Driver.Shown.clear();
            Driver.Answer(IDOK);
            Driver.Answer(IDYES);
            Driver.Answer(IDOK);
            Open("SRC");
            texts = Texts();
        }
        EXPECT_EQ(CurrentCatalogName, "");
        ASSERT_EQ(texts.size(), 3u) << testing::PrintToString(texts);
        EXPECT_TRUE(texts[2].starts_with("Table Repair Failed! Catalog \"SRC\" Is Not Opened.\r\n\r\n"))
            << texts[2];
        EXPECT_NE(texts[2].find(c.Reason), std::string::npos) << texts[2];
        for (const std::string& t : texts) EXPECT_EQ(t.find("Engine Error"), std::string::npos) << t;
        // The repair is done once the disk works again.
        Driver.Shown.clear();
        Driver.Answer(IDOK);
        Driver.Answer(IDYES);
        Open("SRC");
        EXPECT_EQ(CurrentCatalogName, "SRC") << testing::PrintToString(Texts());
        RemoveVolume("SRC", "DISK1");
    }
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

// Opens the catalog with a driver of its own that accepts the check of its tables and declines
// the undo (as a user who goes on from the volume as it stands).
void OpenDecliningTheUndo(const std::string& Catalog) {
    TFormDriver answers;
    answers.Strict = false;
    answers.Answer(IDOK);
    answers.Answer(IDNO);
    CurrentCatalogName = Catalog;
    TCatalogStore().OpenCatalog(true);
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

// The wait for another process settling the catalog is shown with a Stop Waiting button; Escape
// (or the button) ends it at once and the catalog opens read-only, without a further question.
TEST_F(CatalogOperationsTest, TheWaitForAnotherSettlingEndsAtOnceOnEscapeOrItsButton) {
    AddVolume("SRC", "DISK1", {"A.TXT"});
    Leave(kOpCatalog, "SRC", "DISK1", "", [](TCatalogOperation& op) {
        op.KeepVolume();
        op.SetPhase(kPhaseWrite);
    });
    auto* window = TCustomForm::Create<TMsg>(Application);
    Msg = window;
    for (const bool byButton : {false, true}) {
        SCOPED_TRACE(byButton ? "the button" : "Escape");
        // Another opening holds the operation while it settles.
        TOpeningSettlement other("SRC");
        ASSERT_EQ(other.Claim(), TOpeningSettlement::Claimed);
        int sleeps = 0;
        std::string shown;
        const TSleepFunc previous = SetSleepHandler([&](uint32_t) {
            if (++sleeps != 3) return;
            shown = window->WaitText->Caption();
            EXPECT_TRUE(window->StopWaitingBtn->Visible());
            if (byButton)
                Driver.Click(*window->StopWaitingBtn);
            else
                Driver.Key(VK_ESCAPE);
        });
        Driver.Shown.clear();
        Open("SRC");
        SetSleepHandler(previous);
        EXPECT_EQ(sleeps, 3) << "no more waiting once stopped";
        EXPECT_NE(shown.find("Waiting For It To Finish"), std::string::npos) << shown;
        EXPECT_NE(shown.find("Stop Waiting"), std::string::npos) << shown;
        EXPECT_FALSE(window->Visible());
        EXPECT_EQ(CurrentCatalogName, "SRC");
        EXPECT_TRUE(CatalogReadOnly);
        ASSERT_EQ(Driver.Shown.size(), 1u) << "only the read-only box, no \"Wait Longer?\"";
        EXPECT_NE(Texts()[0].find("Right Now.  The Catalog Is Opened Read-Only"), std::string::npos)
            << Texts()[0];
        for (const char* remedy : {"Undoing It", "Finishing It"})
            EXPECT_EQ(Texts()[0].find(remedy), std::string::npos) << Texts()[0];
    }
    Msg = nullptr;
    window->Free();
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

// Every value of each entry of a volume (but its tag), one line an entry, in the volume's order.
std::vector<std::string> EntryValues(CatalogOperationsTest& t, const std::string& Label) {
    auto cat = t.Table("SRC_CAT");
    cat->SetIndexName("ByVolumeLabel");
    cat->Open();
    cat->SetRange({Variant(Label)}, {Variant(Label)});
    std::vector<std::string> lines;
    for (cat->First(); !cat->Eof(); cat->Next()) {
        std::string line;
        for (int i = 0; i < cat->FieldCount(); ++i) {
            const TField* field = cat->Fields[i];
            if (field->FieldName == "Tag") continue;
            line += field->FieldName + (field->IsNull() ? "=null " : "=" + field->AsString() + " ");
        }
        lines.push_back(line);
    }
    return lines;
}

TEST_F(CatalogOperationsTest, AVolumePutBackHoldsEachEntryWithEveryValueItHad) {
    // Entries with and without comments, names as long as the catalog's fields take, values and
    // blanks, and more entries than one write of the kept copy holds: the copy kept before the
    // run is what an undo puts back.
    AddVolume("SRC", "OTHER", {"O.TXT"});
    {
        auto cat = Table("SRC_CAT");
        cat->Open();
        const auto add = [&](const std::string& Name, const std::string& Folder, const std::string& Archive,
                             bool Values, const std::string& Comment) {
            cat->Append();
            cat->FieldByName("FileName")->SetAsString(Name);
            cat->FieldByName("VolumeLabel")->SetAsString("DISK1");
            cat->FieldByName("FolderName")->SetAsString(Folder);
            if (!Archive.empty()) cat->FieldByName("ArchiveID")->SetAsString(Archive);
            if (Values) {
                cat->FieldByName("FileSize")->SetAsString("123456789012");
                cat->FieldByName("DateModified")->SetAsDateTime(EncodeDate(2019, 7, 31));
                cat->FieldByName("TimeModified")->SetAsDateTime(EncodeTime(23, 59, 58, 0));
                cat->FieldByName("Attribute")->SetAsInteger(-2147483647);
                cat->FieldByName("CategoryCode")->SetAsString("DOCS");
            }
            if (!Comment.empty()) cat->FieldByName("Comment")->SetAsString(Comment);
            cat->Post();
        };
        add(std::string(30, 'N'), "\\" + std::string(59, 'F'), std::string(20, 'A'), true, "");
        add("BLANKS.TXT", "\\", "", false, "");
        add("COMMENTED.TXT", "\\SUB", "", true, "a comment\r\nof two lines");
        for (int i = 0; i < 600; ++i)
            add("F" + std::to_string(i) + ".DAT", "\\MANY\\" + std::to_string(i % 7), i % 3 ? "" : "ARC.ZIP",
                i % 2 == 0, i % 200 == 199 ? "note " + std::to_string(i) : "");
    }
    const std::vector<std::string> before = EntryValues(*this, "DISK1");
    ASSERT_EQ(before.size(), 603u);
    Leave(kOpCatalog, "SRC", "DISK1", "", [&](TCatalogOperation& op) {
        op.KeepVolume();
        op.SetPhase(kPhaseWrite);
        RemoveVolumeEntries("SRC", "DISK1");
        AddVolume("SRC", "DISK1", {"C.TXT"}, false);
    });
    SettleOperation(InterruptedOperations("SRC").at(0));
    EXPECT_EQ(EntryValues(*this, "DISK1"), before);
    EXPECT_EQ(EntryValues(*this, "OTHER").size(), 1u);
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
        // Not before the catalog's tables were checked: an operation cannot check them itself.
        try {
            TCatalogOperation unchecked(kOpCatalog, "SRC", "DISK1");
            ADD_FAILURE() << "an interrupted operation was settled on unchecked tables";
        } catch (const std::exception& e) {
            EXPECT_NE(
                std::string(e.what()).find("Select The Catalog Again (Settings) So That Korvane Checks Its "
                                           "Tables"),
                std::string::npos)
                << e.what();
        }
        OpenDecliningTheUndo("SRC");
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

namespace catalog {
namespace {

// A change to the catalogs' folder: what a kill or a full disk cuts short.
bool FolderChange(platform::TFileOperation Op) {
    return Op == platform::TFileOperation::Write || Op == platform::TFileOperation::SetEndOfFile ||
           Op == platform::TFileOperation::Delete || Op == platform::TFileOperation::Rename;
}

// Opens the catalog as the next start would, every question answered Yes (every box OK), with a
// driver of its own; the texts shown.
std::vector<std::string> OpenAnsweringYes(const std::string& Catalog) {
    TFormDriver answers;
    answers.Strict = false;
    for (int i = 0; i < 20; ++i) answers.Answer(IDYES);
    CurrentCatalogName = Catalog;
    TCatalogStore().OpenCatalog(true);
    std::vector<std::string> texts;
    for (const auto& s : answers.Shown) texts.push_back(s.Text);
    return texts;
}

// The texts shown, one after the other.
std::string Joined(const std::vector<std::string>& Texts) {
    std::string all;
    for (const std::string& t : Texts) all += t + "\n";
    return all;
}

TEST_F(CatalogOperationsTest, AnOwedLogLineIsWrittenOnlyWhereTheCatalogKeepsAnActivityLog) {
    // Each kind of owed line, with the log's catalog keeping an activity log and not (the other
    // catalog of a move the other way round): the line is there, or nothing is, and the volume
    // is settled all the same.
    const struct {
        const char* Name;
        std::function<void(CatalogOperationsTest&)> Interrupt;
        const char* Opened;  // the catalog opened to settle it (none: settled by SettleOperation)
        const char* LogTo;   // the catalog whose log the line goes to
        const char* Line;
    } cases[] = {
        {"cataloguing again, undone", [](CatalogOperationsTest& t) { LeaveHalfMergedVolume(t); }, "SRC",
         "SRC", "UNDONE: Volume ID = \"DISK1\" (Interrupted)"},
        {"uncataloguing, finished",
         [](CatalogOperationsTest& t) {
             t.AddVolume("SRC", "GONE", {"G1.TXT"});
             Leave(kOpUncatalog, "SRC", "GONE", "", [&](TCatalogOperation& op) { op.SetPhase(kPhaseWrite); });
         },
         "SRC", "SRC", "FINISHED: Volume ID = \"GONE\" (Interrupted)"},
        {"a move finished in the source",
         [](CatalogOperationsTest& t) {
             t.AddVolume("SRC", "DISK1", {"B.TXT"});
             Leave(kOpMove, "DST", "DISK1", "SRC", [&](TCatalogOperation& op) {
                 op.SetPhase(kPhaseWrite);
                 t.AddVolume("DST", "DISK1", {"B.TXT"});
                 op.SetPhase(kPhaseSource);
             });
         },
         "SRC", "SRC", "FINISHED: Volume ID = \"DISK1\" (Interrupted)"},
        {"a line still owed by a settling cut short",
         [](CatalogOperationsTest&) {
             Leave(kOpCatalog, "SRC", "DISK3", "", [](TCatalogOperation& op) { op.SetPhase("UNDONE"); });
         },
         nullptr, "SRC", "UNDONE: Volume ID = \"DISK3\" (Interrupted)"},
    };
    for (const auto& c : cases)
        for (const bool keep : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (keep ? ", KeepActivityLog on" : ", KeepActivityLog off"));
            const std::string other = std::string(c.LogTo) == "SRC" ? "DST" : "SRC";
            SetKeepActivityLog(c.LogTo, keep);
            SetKeepActivityLog(other, !keep);
            const std::vector<std::string> before = LogLines(c.LogTo), otherBefore = LogLines(other);
            c.Interrupt(*this);
            if (c.Opened != nullptr) {
                OpenAnsweringYes(c.Opened);
            } else {
                ASSERT_EQ(InterruptedOperations("SRC").size(), 1u);
                SettleOperation(InterruptedOperations("SRC").at(0));
            }
            EXPECT_TRUE(InterruptedOperations("SRC").empty());
            EXPECT_TRUE(InterruptedOperations("DST").empty());
            std::vector<std::string> expected = before;
            if (keep) expected.push_back(c.Line);
            EXPECT_EQ(LogLines(c.LogTo), expected);
            EXPECT_EQ(LogLines(other), otherBefore);
            for (const char* catalog : {"SRC", "DST"})
                for (const std::string& v : Volumes(catalog)) RemoveVolume(catalog, v.substr(0, v.find(':')));
        }
    SetKeepActivityLog("SRC", true);
    SetKeepActivityLog("DST", true);
}

std::vector<std::string> KeptFiles(const std::string& Folder) {
    std::vector<std::string> kept;
    for (const auto& e : std::filesystem::directory_iterator(Folder))
        if (e.path().filename().string().starts_with("Kept")) kept.push_back(e.path().filename());
    return kept;
}

TEST_F(SettlingCutShort, ASetAsideCutShortAtAnyStepEndsTheSameAtTheNextOpening) {
    // A later cataloguing of DISK1 sets the interrupted one aside (the user said No); every change it
    // makes until its own record stands fails from the k-th on, as a kill there leaves the files.
    // The next opening either offers the undo again (the copy is whole) or says the volume can no
    // longer be undone; never that the kept copy is missing, and nothing is left over.
    const std::vector<std::string> original{"DISK1: A.TXT=about A.TXT B.TXT=about B.TXT (record)"};
    const std::vector<std::string> halfDone{"DISK1: C.TXT=about C.TXT (record)"};
    const auto inRoot = [this](const std::string& Path) { return Path.starts_with(Root.Path() + "/"); };
    int changes = 0;
    {
        LeaveHalfMergedVolume(*this);
        OpenDecliningTheUndo("SRC");
        Driver.Answer(IDNO);
        platform::TScopedFileFault count(
            [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                if (FolderChange(op) && inRoot(path)) ++changes;
                return platform::TFileFault{};
            });
        TCatalogOperation later(kOpCatalog, "SRC", "DISK1");
    }
    ASSERT_GE(changes, 3) << "the record set aside, the copy dropped, the later record written";
    // The later operation never finished: the set-aside record says the volume is incomplete.
    const std::string told = Joined(OpenAnsweringYes("SRC"));
    EXPECT_EQ(Volumes("SRC"), halfDone);
    EXPECT_NE(told.find("It Can No Longer Be Undone"), std::string::npos) << told;
    EXPECT_TRUE(InterruptedOperations("SRC").empty());
    RemoveVolume("SRC", "DISK1");
    for (int k = 1; k <= changes; ++k) {
        SCOPED_TRACE(k);
        LeaveHalfMergedVolume(*this);
        OpenDecliningTheUndo("SRC");
        // Written out before the cut: only the set aside meets it.
        dbsql::DefaultSession().SetActive(false);
        int n = 0;
        try {
            TFormDriver no;
            no.Strict = false;
            no.Answer(IDNO);
            platform::TScopedFileFault cut(
                [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                    if (FolderChange(op) && inRoot(path) && ++n >= k)
                        return platform::TFileFault{platform::ERROR_ACCESS_DENIED, 0};
                    return platform::TFileFault{};
                });
            TCatalogOperation later(kOpCatalog, "SRC", "DISK1");
        } catch (const std::exception&) {
        }
        const std::string shown = Joined(OpenAnsweringYes("SRC"));
        EXPECT_EQ(CurrentCatalogName, "SRC") << shown;
        EXPECT_EQ(shown.find("Is Missing"), std::string::npos) << shown;
        const std::vector<std::string> now = Volumes("SRC");
        if (now == halfDone)
            EXPECT_NE(shown.find("It Can No Longer Be Undone"), std::string::npos) << shown;
        else
            EXPECT_EQ(now, original) << shown;
        for (const TOperationRecord& r : InterruptedOperations("SRC"))
            ADD_FAILURE() << "left: " << r.Operation << " " << r.Phase << " " << r.VolumeLabel << "\n"
                          << shown;
        EXPECT_TRUE(KeptFiles(Root.Path()).empty()) << testing::PrintToString(KeptFiles(Root.Path()));
        // A second opening says nothing.
        EXPECT_TRUE(OpenAnsweringYes("SRC").empty());
        RemoveVolume("SRC", "DISK1");
    }
}

TEST_F(SettlingCutShort, AFullDiskAtAnyWriteOfASettlingLeavesTheCatalogUnopened) {
    // The settling at an opening meets a full disk at its k-th write (and every one after): the
    // catalog is not opened as if whole, the full disk is named, and with room back the next opening
    // settles it. An undo of a cataloguing, a move's undo in its destination done from the source's
    // opening, and the finish of an uncataloguing.
    const struct {
        const char* Name;
        std::function<void(CatalogOperationsTest&)> Leave;
        const char* Opened;                 // the catalog opened
        const char* Incomplete;             // the volume's catalog, as the message names it
        std::vector<std::string> Src, Dst;  // both catalogs once settled
    } cases[] = {
        {"a cataloguing, undone",
         LeaveHalfMergedVolume,
         "SRC",
         "SRC",
         {"DISK1: A.TXT=about A.TXT B.TXT=about B.TXT (record)"},
         {}},
        {"a move, undone in its destination from the source's opening",
         [](CatalogOperationsTest& t) {
             t.AddVolume("SRC", "DISK1", {"A.TXT", "B.TXT", "C.TXT"});
             t.AddVolume("DST", "STAY", {"S.TXT"});
             Leave(kOpMove, "DST", "DISK1", "SRC", [&](TCatalogOperation& op) {
                 op.SetPhase(kPhaseWrite);
                 t.AddVolume("DST", "DISK1", {"A.TXT", "B.TXT"}, false);
             });
         },
         "SRC",
         "DST",
         {"DISK1: A.TXT=about A.TXT B.TXT=about B.TXT C.TXT=about C.TXT (record)"},
         {"STAY: S.TXT=about S.TXT (record)"}},
        {"an uncataloguing, finished",
         [](CatalogOperationsTest& t) {
             t.AddVolume("SRC", "DISK1", {"A.TXT", "B.TXT", "C.TXT"});
             Leave(kOpUncatalog, "SRC", "DISK1", "", [&](TCatalogOperation& op) {
                 op.SetPhase(kPhaseWrite);
                 auto cat = t.Table("SRC_CAT");
                 cat->Open();
                 ASSERT_TRUE(cat->Locate("FileName", Variant(std::string("A.TXT")), {}));
                 cat->Delete();
             });
         },
         "SRC",
         "SRC",
         {},
         {}},
    };
    const auto write = [this](platform::TFileOperation op, const std::string& path) {
        return (op == platform::TFileOperation::Write || op == platform::TFileOperation::SetEndOfFile) &&
               path.starts_with(Root.Path() + "/");
    };
    const auto clear = [this] {
        for (const char* catalog : {"SRC", "DST"})
            for (const std::string& volume : Volumes(catalog))
                RemoveVolume(catalog, volume.substr(0, volume.find(':')));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        int writes = 0;
        {
            c.Leave(*this);
            dbsql::DefaultSession().SetActive(false);
            platform::TScopedFileFault count(
                [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                    if (write(op, path)) ++writes;
                    return platform::TFileFault{};
                });
            OpenAnsweringYes(c.Opened);
        }
        ASSERT_EQ(Volumes("SRC"), c.Src);
        ASSERT_EQ(Volumes("DST"), c.Dst);
        clear();
        ASSERT_GE(writes, 2);
        // Seven writes spread over all of them; every one with KORVANE_SETTLE_FULL_POINTS=0.
        const std::set<int> points =
            platform::testsupport::SweepPoints("KORVANE_SETTLE_FULL_POINTS", 7, writes);
        int unopened = 0;
        for (const int k : points) {
            SCOPED_TRACE(k);
            c.Leave(*this);
            dbsql::DefaultSession().SetActive(false);
            std::string shown;
            {
                int n = 0;
                platform::TScopedFileFault full(
                    [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                        if (write(op, path) && ++n >= k)
                            return platform::TFileFault{platform::ERROR_DISK_FULL, 0};
                        return platform::TFileFault{};
                    });
                shown = Joined(OpenAnsweringYes(c.Opened));
            }
            if (CurrentCatalogName.empty()) {
                ++unopened;
                EXPECT_NE(shown.find("The Disk Holding The Catalog Is Full (D:\\)"), std::string::npos)
                    << shown;
                EXPECT_NE(
                    shown.find("Of Catalog \"" + std::string(c.Incomplete) +
                               "\" Is Still Incomplete, So Catalog \"" + c.Opened + "\" Is Not Opened."),
                    std::string::npos)
                    << shown;
            } else {
                // Opened: only once the volume was whole again (the full disk met the activity log).
                EXPECT_EQ(Volumes("SRC"), c.Src) << shown;
                EXPECT_EQ(Volumes("DST"), c.Dst) << shown;
            }
            // Room again: the next opening ends the settling.
            const std::string again = Joined(OpenAnsweringYes(c.Opened));
            EXPECT_EQ(CurrentCatalogName, c.Opened) << again;
            EXPECT_EQ(Volumes("SRC"), c.Src) << again;
            EXPECT_EQ(Volumes("DST"), c.Dst) << again;
            EXPECT_TRUE(InterruptedOperations("SRC").empty());
            EXPECT_TRUE(InterruptedOperations("DST").empty());
            EXPECT_TRUE(KeptFiles(Root.Path()).empty());
            for (const char* table : {"SRC_SUM", "SRC_CAT", "DST_SUM", "DST_CAT"})
                EXPECT_TRUE(Table(table)->VerifyTable()) << table;
            clear();
        }
        EXPECT_GT(unopened, 0) << "some full disk met the settling itself";
    }
}

TEST_F(SettlingCutShort, AMoveSettledFromItsSourceChecksAndRepairsTheDestinationFirst) {
    // A move into DST cut short while it wrote DST, DST's index as it was before the move (the kill
    // left it behind its data): opening SRC first checks DST's tables too; declined, nothing is
    // settled on the damaged table and SRC is not opened; accepted, DST_CAT is repaired and only then
    // the incomplete volume taken out of DST, leaving no stray entry.
    AddVolume("SRC", "DISK1", {"A.TXT", "B.TXT", "C.TXT"});
    AddVolume("DST", "STAY", {"S.TXT"});
    dbsql::DefaultSession().SetActive(false);
    const std::string index = Root.Path() + "/DST_CAT.IDX";
    std::filesystem::copy_file(index, index + ".before", std::filesystem::copy_options::overwrite_existing);
    Leave(kOpMove, "DST", "DISK1", "SRC", [&](TCatalogOperation& op) {
        op.SetPhase(kPhaseWrite);
        AddVolume("DST", "DISK1", {"A.TXT", "B.TXT"}, false);
    });
    dbsql::DefaultSession().SetActive(false);
    std::filesystem::copy_file(index + ".before", index, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(index + ".before");
    ASSERT_FALSE(Table("DST_CAT")->VerifyTable()) << "the index is behind its data";
    const auto checked = [](const std::vector<std::string>& Texts) {
        ASSERT_GE(Texts.size(), 2u) << testing::PrintToString(Texts);
        // The catalog that holds the incomplete volume is the one not closed properly.
        EXPECT_TRUE(Texts[0].starts_with("Catalog \"DST\" Was Not Closed Properly.\r\n\r\n")) << Texts[0];
        EXPECT_NE(Texts[0].find("Its Tables And Those Of Catalog \"DST\" Are Checked Now"), std::string::npos)
            << Texts[0];
        EXPECT_EQ(Texts[1], "The Table DST_CAT Is Damaged.\r\n\r\nRepair It Now (Diagnose/Repair)?");
    };
    {
        // The repair declined.
        Driver.Shown.clear();
        Driver.Answer(IDOK);
        Driver.Answer(IDNO);
        Open("SRC");
        const std::vector<std::string> texts = Texts();
        checked(texts);
        EXPECT_EQ(CurrentCatalogName, "");
        ASSERT_EQ(texts.size(), 3u) << Joined(texts);
        EXPECT_NE(texts[2].find("Is Not Opened Until The Tables Of Catalog \"DST\" Are Repaired"),
                  std::string::npos)
            << texts[2];
        EXPECT_EQ(InterruptedOperations("SRC").size(), 1u);
        EXPECT_FALSE(Table("DST_CAT")->VerifyTable());
        // Nor does another operation on the volume settle it on the damaged table.
        try {
            TCatalogOperation again(kOpCopy, "DST", "DISK1", "SRC");
            ADD_FAILURE() << "an operation settled the move on a damaged table";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("So That Korvane Checks Its Tables"), std::string::npos)
                << e.what();
        }
    }
    const std::vector<std::string> texts = OpenAnsweringYes("SRC");
    checked(texts);
    EXPECT_EQ(CurrentCatalogName, "SRC") << Joined(texts);
    EXPECT_TRUE(Table("DST_CAT")->VerifyTable());
    EXPECT_TRUE(Table("DST_SUM")->VerifyTable());
    EXPECT_EQ(Volumes("DST"), (std::vector<std::string>{"STAY: S.TXT=about S.TXT (record)"}));
    EXPECT_TRUE(OrphanVolumeLabels("DST").empty());
    EXPECT_EQ(
        Volumes("SRC"),
        (std::vector<std::string>{"DISK1: A.TXT=about A.TXT B.TXT=about B.TXT C.TXT=about C.TXT (record)"}));
    EXPECT_TRUE(InterruptedOperations("SRC").empty());
    EXPECT_TRUE(InterruptedOperations("DST").empty());
    // The destination's own opening has nothing left to say.
    EXPECT_TRUE(OpenAnsweringYes("DST").empty());
}

TEST_F(ChosenEntriesRemoval, RemovingChosenEntriesIsFinishedFromItsListWhenCutShort) {
    // The entries of files moved off a disk go under an operation record that keeps the list of
    // them: cut short at any change, the next opening checks the tables and finishes the removal
    // from the list, whatever was removed already; the other entries stay.
    AddVolume("SRC", "DISK1", {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"});
    AddVolume("SRC", "OTHER", {"A.TXT"});
    const auto chosen = [](dbsql::TDbTable& Entry) {
        const std::string name = Entry.FieldByName("FileName")->AsString();
        return name == "A.TXT" || name == "C.TXT" || name == "E.TXT";
    };
    const std::vector<std::string> after{"DISK1: B.TXT=about B.TXT D.TXT=about D.TXT (record)",
                                         "OTHER: A.TXT=about A.TXT (record)"};
    const std::vector<std::string> before = Volumes("SRC");
    const auto inRoot = [this](const std::string& Path) { return Path.starts_with(Root.Path() + "/"); };
    int changes = 0;
    {
        platform::TScopedFileFault count(
            [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                if (FolderChange(op) && inRoot(path)) ++changes;
                return platform::TFileFault{};
            });
        EXPECT_EQ(ForgetEntries("SRC", "DISK1", chosen), 3);
    }
    EXPECT_EQ(Volumes("SRC"), after);
    RemoveVolume("SRC", "DISK1");
    RemoveVolume("SRC", "OTHER");
    ASSERT_GE(changes, 3);
    // Ten changes spread over all of them; every one with KORVANE_FORGET_CUT_POINTS=0.
    const std::set<int> cuts = platform::testsupport::SweepPoints("KORVANE_FORGET_CUT_POINTS", 10, changes);
    for (const int k : cuts) {
        SCOPED_TRACE(k);
        AddVolume("SRC", "DISK1", {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"});
        AddVolume("SRC", "OTHER", {"A.TXT"});
        dbsql::DefaultSession().SetActive(false);
        {
            // Failing from the k-th change on, as a kill there: the operation cannot even settle.
            int n = 0;
            platform::TScopedFileFault cut(
                [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                    if (FolderChange(op) && inRoot(path) && ++n >= k)
                        return platform::TFileFault{platform::ERROR_ACCESS_DENIED, 0};
                    return platform::TFileFault{};
                });
            try {
                ForgetEntries("SRC", "DISK1", chosen);
            } catch (const std::exception&) {
            }
        }
        const std::vector<std::string> texts = OpenAnsweringYes("SRC");
        EXPECT_EQ(CurrentCatalogName, "SRC");
        const std::vector<std::string> now = Volumes("SRC");
        EXPECT_TRUE(now == after || now == before) << testing::PrintToString(now);
        if (!texts.empty()) {
            EXPECT_NE(texts[0].find("Its Tables Are Checked Now"), std::string::npos) << texts[0];
            EXPECT_EQ(now, after);
        }
        EXPECT_TRUE(InterruptedOperations("SRC").empty());
        EXPECT_TRUE(KeptFiles(Root.Path()).empty());
        EXPECT_TRUE(Table("SRC_CAT")->VerifyTable());
        RemoveVolume("SRC", "DISK1");
        RemoveVolume("SRC", "OTHER");
    }
}

TEST_F(ChosenEntriesRemoval, TheSourceDiskIsFoundByLabelAndSerialTogether) {
    AddVolume("SRC", "DISK1", {"A.TXT"});
    AddVolume("SRC", "DISK1B", {"A.TXT"});
    AddVolume("SRC", "OTHER", {"A.TXT"});
    auto sum = Table("SRC_SUM");
    sum->Open();
    for (const auto& [volume, actual, serial] : std::vector<std::tuple<std::string, std::string, int32_t>>{
             {"DISK1", "BACKUP", 0x1234}, {"DISK1B", "backup", 0x1234}, {"OTHER", "BACKUP", 0x9999}}) {
        ASSERT_TRUE(sum->FindKey({Variant(volume)}));
        sum->Edit();
        sum->FieldByName("ActualVolumeLabel")->SetAsString(actual);
        sum->FieldByName("SerialNumber")->SetAsInteger(serial);
        sum->Post();
    }
    sum->Close();
    const struct {
        const char* Label;
        uint32_t Serial;
        std::vector<std::string> Volumes;
    } cases[] = {
        {"BACKUP", 0x1234, {"DISK1", "DISK1B"}},  // one disk catalogued twice: both
        {"Backup ", 0x9999, {"OTHER"}},
        {"RELABELLED", 0x1234, {}},  // the same disk under a new label is not taken for it
        {"BACKUP", 0x5555, {}},      // another disk of the same label neither
        {"BACKUP", 0, {}},           // a disk that gives no serial number matches nothing
    };
    for (const auto& c : cases) EXPECT_EQ(VolumesOfDisk("SRC", c.Label, c.Serial), c.Volumes) << c.Label;
}

}  // namespace
}  // namespace catalog

namespace catalog {
namespace {

// Every file of the folder with its bytes, to show that nothing changed.
std::map<std::string, std::string> FolderBytes(const std::string& Folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(Folder)) {
        if (e.is_directory()) {
            files[e.path().filename().string() + "/"] = "folder";
            continue;
        }
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().filename()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

TEST_F(ReadOnlyProgramFolder, AProcessThatCannotWriteTheFolderReadsTheRecordsAndChangesNothing) {
    // Another process catalogues DISK1 again and holds in its merge. This one may not write the
    // folder (a read-only mount, another user): it never takes the running operation for an
    // interrupted one, opens the catalog read-only, and changes no file; once the other process is
    // gone, it tells that the volume is incomplete and still changes nothing.
    AddVolume("SRC", "DISK1", {"A.TXT", "B.TXT"});
    platform::testsupport::TTempFolder results;
    dbsql::DefaultSession().SetActive(false);
    platform::testsupport::TChildProcess child([&] {
        try {
            TCatalogOperation running(kOpCatalog, "SRC", "DISK1");
            running.KeepVolume();
            running.SetPhase(kPhaseWrite);
            RemoveVolumeEntries("SRC", "DISK1");
            AddVolume("SRC", "DISK1", {"C.TXT"}, false);
            dbsql::DefaultSession().SetActive(false);
            std::ofstream(results.Path() + "/ready") << "ready\n";
            for (;;) ::pause();
        } catch (...) {
            std::ofstream(results.Path() + "/failed") << "failed\n";
        }
        return 1;
    });
    for (int i = 0; i < 2000 && !std::filesystem::exists(results.Path() + "/ready") &&
                    !std::filesystem::exists(results.Path() + "/failed");
         ++i)
        ::usleep(5000);
    ASSERT_TRUE(std::filesystem::exists(results.Path() + "/ready"));
    const std::map<std::string, std::string> before = FolderBytes(Root.Path());
    {
        platform::testsupport::TReadOnlyFolder readOnly(Root.Path());
        EXPECT_FALSE(CanChangeCatalog("SRC"));
        EXPECT_TRUE(InterruptedOperations("SRC").empty()) << "the other's operation is a running one";
        Driver.Shown.clear();
        Open("SRC");
        EXPECT_EQ(CurrentCatalogName, "SRC");
        EXPECT_TRUE(CatalogReadOnly);
        EXPECT_TRUE(Driver.Shown.empty()) << Joined(Texts());
        EXPECT_EQ(Volumes("SRC"), (std::vector<std::string>{"DISK1: C.TXT=about C.TXT (record)"}));
        // An operation here is refused in the program's own words.
        try {
            TCatalogOperation refused(kOpUncatalog, "SRC", "DISK2");
            ADD_FAILURE() << "an operation started in a read-only folder";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), ReadOnlyText());
        }
        dbsql::DefaultSession().SetActive(false);
        EXPECT_EQ(FolderBytes(Root.Path()), before) << "nothing is written";

        child.Kill();
        EXPECT_EQ(child.Wait(), -1);
        ASSERT_EQ(InterruptedOperations("SRC").size(), 1u) << "its lock went with its process";
        Driver.Shown.clear();
        Open("SRC");
        EXPECT_EQ(CurrentCatalogName, "SRC");
        EXPECT_TRUE(CatalogReadOnly);
        ASSERT_EQ(Driver.Shown.size(), 1u) << Joined(Texts());
        EXPECT_NE(Texts()[0].find("Was Not Closed Properly, And Korvane Cannot Settle It Now."),
                  std::string::npos)
            << Texts()[0];
        EXPECT_NE(Texts()[0].find("Volume \"DISK1\" Of Catalog \"SRC\" Is Incomplete"), std::string::npos);
        EXPECT_NE(Texts()[0].find("The Catalog Is Open Read-Only"), std::string::npos);
        // Nothing can be undone or finished from here: the box promises neither.
        for (const char* remedy : {"Undoing It", "Finishing It"})
            EXPECT_EQ(Texts()[0].find(remedy), std::string::npos) << Texts()[0];
        dbsql::DefaultSession().SetActive(false);
        EXPECT_EQ(FolderBytes(Root.Path()), before) << "nothing is written";
    }
    // Where it may write, the undo is offered and done.
    Driver.Shown.clear();
    Driver.Answer(IDOK);
    Driver.Answer(IDYES);
    Open("SRC");
    EXPECT_FALSE(CatalogReadOnly);
    EXPECT_EQ(Volumes("SRC"),
              (std::vector<std::string>{"DISK1: A.TXT=about A.TXT B.TXT=about B.TXT (record)"}));
}

}  // namespace
}  // namespace catalog

namespace catalog {
namespace {

TEST_F(ChosenEntriesKilled, RemovingChosenEntriesKilledAtAnyFileOperationIsFinishedAtTheNextOpening) {
    // The removal in a process of its own, killed (SIGKILL) at file operations spread over all it
    // makes on the catalogs' folder (every one with KORVANE_FORGET_KILL_POINTS=0): the next opening
    // finishes it, the tables are sound, and the other entries stay.
    const auto chosen = [](dbsql::TDbTable& Entry) {
        const std::string name = Entry.FieldByName("FileName")->AsString();
        return name.size() > 1 && (name[1] - '0') % 2 == 0;
    };
    std::vector<std::string> files;
    for (int i = 0; i < 40; ++i)
        files.push_back("F" + std::to_string(i % 10) + "_" + std::to_string(i) + ".TXT");
    const auto make = [&] {
        AddVolume("SRC", "DISK1", files);
        AddVolume("SRC", "OTHER", {"F0_0.TXT"});
    };
    make();
    const std::vector<std::string> before = Volumes("SRC");
    const auto inRoot = [this](const std::string& Path) { return Path.starts_with(Root.Path() + "/"); };
    // Counted from the state each child starts in: nothing open.
    dbsql::DefaultSession().SetActive(false);
    int operations = 0;
    {
        platform::TScopedFileFault count(
            [&](platform::TFileOperation, const std::string& path, int64_t, uint32_t) {
                if (inRoot(path)) ++operations;
                return platform::TFileFault{};
            });
        EXPECT_EQ(ForgetEntries("SRC", "DISK1", chosen), 20);
    }
    const std::vector<std::string> after = Volumes("SRC");
    ASSERT_NE(after, before);
    RemoveVolume("SRC", "DISK1");
    RemoveVolume("SRC", "OTHER");
    // As a child counts them (a process of its own opens and closes its files by itself).
    make();
    dbsql::DefaultSession().SetActive(false);
    {
        platform::testsupport::TTempFolder counted;
        platform::testsupport::TChildProcess child([&] {
            int n = 0;
            platform::SetFileFaultHook(
                [&](platform::TFileOperation, const std::string& path, int64_t, uint32_t) {
                    if (inRoot(path)) ++n;
                    return platform::TFileFault{};
                });
            ForgetEntries("SRC", "DISK1", chosen);
            platform::SetFileFaultHook({});
            std::ofstream(counted.Path() + "/count") << n;
            return 0;
        });
        ASSERT_EQ(child.Wait(), 0);
        std::ifstream(counted.Path() + "/count") >> operations;
    }
    ASSERT_EQ(Volumes("SRC"), after);
    RemoveVolume("SRC", "DISK1");
    RemoveVolume("SRC", "OTHER");
    const std::set<int> at = platform::testsupport::SweepPoints("KORVANE_FORGET_KILL_POINTS", 12, operations);
    // The tables' layout after the rounds before (space of deleted records reused) can spare a read
    // or two, so a run may end a little short of the count: a point past its own end is no point of
    // that run, and every other kill must land.
    size_t landed = 0;
    for (const int k : at) {
        SCOPED_TRACE("killed at file operation " + std::to_string(k) + " of " + std::to_string(operations));
        make();
        dbsql::DefaultSession().SetActive(false);
        {
            platform::testsupport::TTempFolder counted;
            platform::testsupport::TChildProcess child([&] {
                int n = 0;
                platform::SetFileFaultHook(
                    [&](platform::TFileOperation, const std::string& path, int64_t, uint32_t) {
                        if (inRoot(path) && ++n == k) ::raise(SIGKILL);
                        return platform::TFileFault{};
                    });
                ForgetEntries("SRC", "DISK1", chosen);
                platform::SetFileFaultHook({});
                std::ofstream(counted.Path() + "/count") << n;
                return 0;
            });
            if (child.Wait() == -1) {
                ++landed;
            } else {
                int ran = 0;
                std::ifstream(counted.Path() + "/count") >> ran;
                EXPECT_GT(k, ran) << "the kill landed within the removal";
            }
        }
        const std::string shown = Joined(OpenAnsweringYes("SRC"));
        EXPECT_EQ(CurrentCatalogName, "SRC") << shown;
        const std::vector<std::string> now = Volumes("SRC");
        EXPECT_TRUE(now == before || now == after) << testing::PrintToString(now);
        EXPECT_TRUE(InterruptedOperations("SRC").empty());
        EXPECT_TRUE(KeptFiles(Root.Path()).empty());
        for (const char* table : {"SRC_SUM", "SRC_CAT"}) EXPECT_TRUE(Table(table)->VerifyTable()) << table;
        RemoveVolume("SRC", "DISK1");
        RemoveVolume("SRC", "OTHER");
    }
    EXPECT_GE(landed + 1, at.size()) << "kills that landed within the removal";
}

}  // namespace
}  // namespace catalog

namespace catalog {
namespace {

TEST_F(CatalogOperationsTest, WhatIsLeftOfARunsTableNewGoesUnlessARunHoldsIt) {
    // An opening removes the files of a table New that no run holds open: also what a removal cut
    // short leaves (its index without its data).
    const auto write = [this](const std::string& Name) {
        std::ofstream(Root.Path() + "/" + Name, std::ios::binary) << std::string(4096, 'x');
    };
    const auto present = [this](const std::string& Name) {
        return std::filesystem::exists(Root.Path() + "/" + Name);
    };
    write("New.IDX");
    Open("SRC");
    EXPECT_FALSE(present("New.IDX"));
    // Held open by a run (of another process as far as the files can tell): it stays.
    write("New.DAT");
    write("New.IDX");
    const platform::HANDLE run =
        platform::CreateFile("D:\\New.DAT", platform::GENERIC_READ | platform::GENERIC_WRITE,
                             platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE, platform::OPEN_EXISTING,
                             platform::FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(run, platform::INVALID_HANDLE_VALUE);
    Open("SRC");
    EXPECT_TRUE(present("New.DAT"));
    EXPECT_TRUE(present("New.IDX"));
    platform::CloseHandle(run);
    Open("SRC");
    EXPECT_FALSE(present("New.DAT"));
    EXPECT_FALSE(present("New.IDX"));
    EXPECT_EQ(CurrentCatalogName, "SRC");
}

}  // namespace
}  // namespace catalog

namespace catalog {
namespace {

// Suites of their own, so that they run beside the others.
struct LeftOverNewKilled : CatalogOperationsTest {};
struct FirstRecordKilled : CatalogOperationsTest {};

// The files of the folder whose names start with Prefix (case aside), sorted.
std::vector<std::string> FilesNamed(const std::string& Folder, const std::string& Prefix) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(Folder)) {
        const std::string name = e.path().filename();
        if (UpperCase(name).starts_with(UpperCase(Prefix))) found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool IsFileOf(const std::string& Path, const std::string& Prefix) {
    const std::string name = Path.substr(Path.rfind('/') + 1);
    return UpperCase(name).starts_with(UpperCase(Prefix));
}

// The operations (of 1..Operations) to kill at: the first Dense each, then Spread more over the rest;
// every one when the environment variable Env is 0.
std::set<int> KillPoints(int Operations, int Dense, int Spread, const char* Env) {
    const char* text = std::getenv(Env);
    std::set<int> at;
    for (int k = 1; k <= Operations; ++k)
        if ((text != nullptr && std::atoi(text) == 0) || k <= Dense) at.insert(k);
    for (int i = 0; i < Spread && Operations > Dense; ++i)
        at.insert(Dense + 1 + (Operations - Dense - 1) * i / std::max(1, Spread - 1));
    return at;
}

// Runs Body in a process of its own that counts the file operations Counted picks and is killed
// (SIGKILL) at the k-th of them; k = 0 runs it whole. The number counted when it ran whole, or -1
// when it was killed.
int RunCountedChild(const std::function<bool(const std::string& Path)>& Counted,
                    const std::function<void()>& Body, int KillAt) {
    platform::testsupport::TTempFolder counted;
    int operations = -1;
    {
        platform::testsupport::TChildProcess child([&] {
            int n = 0;
            platform::SetFileFaultHook(
                [&](platform::TFileOperation, const std::string& path, int64_t, uint32_t) {
                    if (Counted(path) && ++n == KillAt) ::raise(SIGKILL);
                    return platform::TFileFault{};
                });
            Body();
            platform::SetFileFaultHook({});
            std::ofstream(counted.Path() + "/count") << n;
            return 0;
        });
        if (child.Wait() != 0) return -1;
    }
    std::ifstream(counted.Path() + "/count") >> operations;
    return operations;
}

TEST_F(LeftOverNewKilled, ADropOfALeftOverTableNewKilledAtAnyFileOperationIsEndedByTheNextOpening) {
    // A table New left by a run that ended (data, index and BLOB files) is dropped by an opening; that
    // opening killed at each file operation on New's files leaves some of them, and the next opening
    // removes whatever is left: no file of New stays for good, and the catalog opens.
    const auto makeNew = [this] {
        auto t = Table("New");
        DefineTable(*t, {"New",
                         {{"FileName", ftString, 12, true}, {"Comment", ftMemo}},
                         {{"", "FileName", ixPrimary | ixUnique}}});
        t->CreateTable();
        t->Open();
        for (int i = 0; i < 30; ++i) {
            t->Append();
            t->FieldByName("FileName")->SetAsString("F" + std::to_string(i) + ".TXT");
            t->FieldByName("Comment")->SetAsString(std::string(300, char('a' + i % 26)));
            t->Post();
        }
        t->Close();
        dbsql::DefaultSession().SetActive(false);
    };
    const auto ofNew = [](const std::string& Path) { return IsFileOf(Path, "New."); };
    const auto open = [] {
        TFormDriver answers;
        answers.Strict = false;
        CurrentCatalogName = "SRC";
        TCatalogStore().OpenCatalog(true);
    };
    makeNew();
    ASSERT_EQ(FilesNamed(Root.Path(), "New."), (std::vector<std::string>{"New.BLB", "New.DAT", "New.IDX"}));
    const int operations = RunCountedChild(ofNew, open, 0);
    ASSERT_TRUE(FilesNamed(Root.Path(), "New.").empty());
    ASSERT_GE(operations, 3) << "each of its files deleted";
    int leftSome = 0;
    // Every one with KORVANE_NEW_DROP_KILL_POINTS=0.
    for (const int k : KillPoints(operations, 12, 6, "KORVANE_NEW_DROP_KILL_POINTS")) {
        SCOPED_TRACE("killed at operation " + std::to_string(k) + " of " + std::to_string(operations) +
                     " on New's files");
        makeNew();
        ASSERT_EQ(RunCountedChild(ofNew, open, k), -1) << "the kill landed within the opening";
        if (!FilesNamed(Root.Path(), "New.").empty()) ++leftSome;
        const std::string shown = Joined(OpenAnsweringYes("SRC"));
        EXPECT_EQ(CurrentCatalogName, "SRC") << shown;
        EXPECT_TRUE(shown.empty()) << shown;
        EXPECT_EQ(FilesNamed(Root.Path(), "New."), std::vector<std::string>{});
        dbsql::DefaultSession().SetActive(false);
    }
    EXPECT_GT(leftSome, 0) << "some kill fell within the drop";
}

TEST_F(FirstRecordKilled, TheOperationsTableKilledWhileItIsFirstMadeDoesNotStopLaterOperations) {
    // No operation has run in the folder yet: the first one makes the table of the records. Killed at
    // each file operation on that table's files (until its record is written and cleared), the next
    // opening opens the catalog without an engine's error, and the next operation writes its record
    // and ends.
    AddVolume("SRC", "DISK1", {"A.TXT"});
    const auto dropRecords = [this] {
        dbsql::DefaultSession().SetActive(false);
        for (const std::string& name : FilesNamed(Root.Path(), "CatalogOperations."))
            std::filesystem::remove(Root.Path() + "/" + name);
    };
    const auto ofRecords = [](const std::string& Path) {
        return IsFileOf(Path, "CatalogOperations.") && !UpperCase(Path).ends_with(".RUN");
    };
    const auto first = [] {
        TCatalogOperation operation(kOpUncatalog, "SRC", "DISK1");
        operation.Finish();
    };
    dropRecords();
    const int operations = RunCountedChild(ofRecords, first, 0);
    ASSERT_GE(operations, 3) << "the table made, the record written and cleared";
    ASSERT_TRUE(StaleOperations().empty());
    // Each of the making's operations, a few of the record's; every one with
    // KORVANE_FIRST_RECORD_KILL_POINTS=0.
    for (const int k : KillPoints(operations, 16, 6, "KORVANE_FIRST_RECORD_KILL_POINTS")) {
        const std::string where = "killed at operation " + std::to_string(k) + " of " +
                                  std::to_string(operations) + " on the table";
        SCOPED_TRACE(where);
        dropRecords();
        ASSERT_EQ(RunCountedChild(ofRecords, first, k), -1) << "the kill landed within the operation";
        std::string shown;
        try {
            shown = Joined(OpenAnsweringYes("SRC"));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the opening failed: " << e.what();
        }
        EXPECT_EQ(CurrentCatalogName, "SRC") << shown;
        EXPECT_EQ(shown.find("Engine Error"), std::string::npos) << shown;
        try {
            first();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the next operation failed: " << e.what();
        }
        try {
            EXPECT_TRUE(StaleOperations().empty());
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the records cannot be read: " << e.what();
        }
        EXPECT_EQ(Volumes("SRC"), (std::vector<std::string>{"DISK1: A.TXT=about A.TXT (record)"}));
    }
}

TEST_F(FirstRecordKilled, ATableBeingMadeByAnotherHandleIsWaitedForAndKept) {
    // Another process holds the marker of the records' table: the records the table holds are read
    // all the same (a marker proves only its own making), and an operation starting meanwhile waits
    // until the marker is let go, then uses that table instead of taking it for one left by a making
    // cut short (the record in it shows that it was not made again).
    dbsql::DefaultSession().SetActive(false);
    for (const std::string& name : FilesNamed(Root.Path(), "CatalogOperations."))
        std::filesystem::remove(Root.Path() + "/" + name);
    Leave(kOpUncatalog, "SRC", "KEPT", "", [](TCatalogOperation&) {});
    dbsql::DefaultSession().SetActive(false);
    const platform::HANDLE maker =
        platform::CreateFile("D:\\CatalogOperations.MAK", platform::GENERIC_READ | platform::GENERIC_WRITE, 0,
                             platform::CREATE_NEW, platform::FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(maker, platform::INVALID_HANDLE_VALUE);
    {
        const std::vector<TOperationRecord> read = StaleOperations();
        ASSERT_EQ(read.size(), 1u) << "records are read whatever lies beside them";
        EXPECT_EQ(read[0].VolumeLabel, "KEPT");
    }
    // The other process finishes its making only from within the operation's own pauses: the
    // operation can go on past the marker only by waiting for it.
    int pausesWhileMade = 0;
    bool finishedInAPause = false;
    const auto finishMaking = [&] {
        uint32_t written = 0;
        platform::WriteFile(maker, "1", 1, &written);
        platform::CloseHandle(maker);
        platform::DeleteFile("D:\\CatalogOperations.MAK");
    };
    const TSleepFunc before = SetSleepHandler([&](uint32_t) {
        if (finishedInAPause || !std::filesystem::exists(Root.Path() + "/CatalogOperations.MAK")) return;
        if (++pausesWhileMade == 3) {
            finishMaking();
            finishedInAPause = true;
        }
    });
    try {
        TCatalogOperation waiting(kOpUncatalog, "SRC", "DISK1");
        waiting.Finish();
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    SetSleepHandler(before);
    if (!finishedInAPause) finishMaking();
    EXPECT_TRUE(finishedInAPause) << "the operation went on without waiting for the making ("
                                  << pausesWhileMade << " pauses while it was made)";
    EXPECT_EQ(pausesWhileMade, 3);
    EXPECT_FALSE(std::filesystem::exists(Root.Path() + "/CatalogOperations.MAK"));
    const std::vector<TOperationRecord> left = StaleOperations();
    ASSERT_EQ(left.size(), 1u) << "the table was made again";
    EXPECT_EQ(left[0].VolumeLabel, "KEPT");
}

}  // namespace
}  // namespace catalog

namespace catalog {
namespace {

// Suites of their own, so that they run beside the others.
struct StrayMarker : CatalogOperationsTest {};
struct SettledLogLine : CatalogOperationsTest {};

// Leaves DISK1 half merged as a process killed in its merge leaves it: the record, the kept copy.
void LeaveHalfMergedInAChild(CatalogOperationsTest& t) {
    t.AddVolume("SRC", "DISK1", {"A.TXT", "B.TXT"});
    dbsql::DefaultSession().SetActive(false);
    platform::testsupport::TChildProcess child([&] {
        TCatalogOperation operation(kOpCatalog, "SRC", "DISK1");
        operation.KeepVolume();
        operation.SetPhase(kPhaseWrite);
        RemoveVolumeEntries("SRC", "DISK1");
        t.AddVolume("SRC", "DISK1", {"C.TXT"}, false);
        dbsql::DefaultSession().SetActive(false);
        ::raise(SIGKILL);
        return 0;
    });
    ASSERT_EQ(child.Wait(), -1);
}

const std::vector<std::string> kWholeDisk1{"DISK1: A.TXT=about A.TXT B.TXT=about B.TXT (record)"};
const std::vector<std::string> kHalfDisk1{"DISK1: C.TXT=about C.TXT (record)"};

// What may lie under the marker's name: an empty file (a making cut short long ago, a copied
// folder), a folder, a file this user may not open.
struct TStrayKind {
    const char* Kind;
    bool Folder;
    bool Unreadable;
};
const TStrayKind kStrayKinds[] = {{"an empty file", false, false},
                                  {"a folder", true, false},
                                  {"a file that cannot be opened", false, true}};

// Makes the stray marker; while the returned seam lives, an unreadable one refuses every opening.
std::unique_ptr<platform::TScopedFileFault> MakeStrayMarker(const std::string& Folder,
                                                            const TStrayKind& Kind) {
    const std::string path = Folder + "/CatalogOperations.MAK";
    if (Kind.Folder)
        std::filesystem::create_directory(path);
    else
        std::ofstream(path, std::ios::binary).flush();
    if (!Kind.Unreadable) return nullptr;
    return std::make_unique<platform::TScopedFileFault>(
        [path](platform::TFileOperation op, const std::string& native, int64_t, uint32_t) {
            if (op == platform::TFileOperation::Open && native == path)
                return platform::TFileFault{platform::ERROR_ACCESS_DENIED, 0};
            return platform::TFileFault{};
        });
}

TEST_F(StrayMarker, RecordsBesideAStrayMarkerAreReadToldKeptAndSettled) {
    // The records' table holds an interrupted cataloguing; beside it lies something named like the
    // marker of the table's making. The record is read all the same: the volume is incomplete (also
    // to a process that may not write the folder), the opening offers the undo, the kept copy stays
    // while the record does, other operations run and leave the record, and the undo puts the
    // volume back whole.
    for (const TStrayKind& kind : kStrayKinds) {
        SCOPED_TRACE(kind.Kind);
        LeaveHalfMergedInAChild(*this);
        const std::vector<std::string> kept = KeptFiles(Root.Path());
        ASSERT_FALSE(kept.empty());
        {
            const auto fault = MakeStrayMarker(Root.Path(), kind);
            ASSERT_EQ(InterruptedOperations("SRC").size(), 1u);
            ASSERT_EQ(IncompleteVolumes("SRC").size(), 1u);
            if (!kind.Unreadable) {
                // (The read-only folder is a seam of its own: not beside the unreadable file's.)
                platform::testsupport::TReadOnlyFolder readOnly(Root.Path());
                EXPECT_EQ(IncompleteVolumes("SRC").size(), 1u) << "read-only, the volume is still incomplete";
            }
            Driver.Shown.clear();
            Driver.Answer(IDOK);
            Driver.Answer(IDNO);
            Open("SRC");
            EXPECT_EQ(CurrentCatalogName, "SRC");
            EXPECT_NE(Joined(Texts()).find("Undo It Now?"), std::string::npos) << Joined(Texts());
            EXPECT_EQ(KeptFiles(Root.Path()), kept) << "the kept copy stays while its record does";
            try {
                TCatalogOperation other(kOpUncatalog, "SRC", "DISK2");
                other.Finish();
            } catch (const std::exception& e) {
                ADD_FAILURE() << "another operation failed: " << e.what();
            }
            ASSERT_EQ(InterruptedOperations("SRC").size(), 1u) << "the records' table was not made again";
            EXPECT_EQ(Volumes("SRC"), kHalfDisk1);
            Driver.Shown.clear();
            Driver.Answer(IDOK);
            Driver.Answer(IDYES);
            Open("SRC");
            EXPECT_EQ(Volumes("SRC"), kWholeDisk1);
            EXPECT_TRUE(InterruptedOperations("SRC").empty());
            EXPECT_TRUE(KeptFiles(Root.Path()).empty());
        }
        // An empty file nobody held went with the first write of a record; the others stay.
        EXPECT_EQ(std::filesystem::exists(Root.Path() + "/CatalogOperations.MAK"),
                  kind.Folder || kind.Unreadable);
        std::filesystem::remove(Root.Path() + "/CatalogOperations.MAK");
        RemoveVolume("SRC", "DISK1");
    }
}

TEST_F(StrayMarker, ANameInTheWayOfTheTablesMakingIsSaidWithWhatToDo) {
    // No records' table yet: a folder or a file this user may not open under the marker's name
    // stops an operation before it changes anything, with the name and what to do; an empty file is
    // what a making cut short leaves, and the table is made.
    for (const TStrayKind& kind : kStrayKinds) {
        SCOPED_TRACE(kind.Kind);
        dbsql::DefaultSession().SetActive(false);
        for (const std::string& name : FilesNamed(Root.Path(), "CatalogOperations."))
            std::filesystem::remove_all(Root.Path() + "/" + name);
        AddVolume("SRC", "DISK1", {"A.TXT"});
        {
            const auto fault = MakeStrayMarker(Root.Path(), kind);
            try {
                TCatalogOperation operation(kOpUncatalog, "SRC", "DISK1");
                RemoveVolume("SRC", "DISK1");
                operation.Finish();
                EXPECT_FALSE(kind.Folder || kind.Unreadable) << "the operation ran";
            } catch (const std::exception& e) {
                EXPECT_TRUE(kind.Folder || kind.Unreadable) << e.what();
                EXPECT_EQ(
                    std::string(e.what()),
                    std::string(kind.Folder ? "The Folder " : "The File ") +
                        "D:\\CatalogOperations.MAK Is In The Way (access was denied): Korvane Makes A File "
                        "Of That Name While It Makes Its Table Of Operations CatalogOperations.  Remove Or "
                        "Rename It, Then Try Again.");
                EXPECT_NE(dynamic_cast<const EOperationRefused*>(&e), nullptr);
                EXPECT_EQ(FailureReason(e, CatalogDataFolder), e.what()) << "said in the program's words";
            }
        }
        EXPECT_EQ(Volumes("SRC").empty(), !(kind.Folder || kind.Unreadable));
        std::filesystem::remove_all(Root.Path() + "/CatalogOperations.MAK");
        RemoveVolume("SRC", "DISK1");
    }
}

// The lines of the catalog's activity log that say the interrupted DISK1 was undone.
int UndoneLines(CatalogOperationsTest& t) {
    auto log = t.Table("SRC_LOG");
    log->Open();
    int lines = 0;
    for (log->First(); !log->Eof(); log->Next())
        if (log->FieldByName("Operation")->AsString() == "UNDONE: Volume ID = \"DISK1\" (Interrupted)")
            ++lines;
    log->Close();
    return lines;
}

TEST_F(SettledLogLine, AnUndoKilledAtAnyFileOperationAfterTheYesLogsItsLineOnce) {
    // The opening that undoes the interrupted cataloguing runs in a process of its own, killed at a
    // file operation on the folder after the user's Yes (every one with
    // KORVANE_SETTLED_LOG_KILL_POINTS=0). The next opening ends what is left: the volume whole, and
    // the activity log says "UNDONE" exactly once.
    const auto inRoot = [this](const std::string& Path) { return Path.starts_with(Root.Path() + "/"); };
    // Counted from the Yes on.
    const auto undo = [&](int KillAt, int& Counted) {
        bool counting = false;
        int n = 0;
        OperationPhaseHook = [&](const std::string&, const std::string& Phase) {
            if (Phase == "SETTLE") counting = true;
        };
        platform::SetFileFaultHook([&](platform::TFileOperation, const std::string& path, int64_t, uint32_t) {
            if (counting && inRoot(path) && ++n == KillAt) ::raise(SIGKILL);
            return platform::TFileFault{};
        });
        OpenAnsweringYes("SRC");
        platform::SetFileFaultHook({});
        OperationPhaseHook = nullptr;
        Counted = n;
    };
    const auto runChild = [&](int KillAt) {
        platform::testsupport::TTempFolder counted;
        {
            platform::testsupport::TChildProcess child([&] {
                int n = 0;
                undo(KillAt, n);
                std::ofstream(counted.Path() + "/count") << n;
                return 0;
            });
            if (child.Wait() != 0) return -1;
        }
        int operations = -1;
        std::ifstream(counted.Path() + "/count") >> operations;
        return operations;
    };
    // The folder as the killed merge leaves it, made once and put back before each run.
    LeaveHalfMergedInAChild(*this);
    dbsql::DefaultSession().SetActive(false);
    platform::testsupport::TTempFolder halfMerged;
    platform::testsupport::CopyFolderContents(Root.Path(), halfMerged.Path());
    const auto putBack = [&] {
        dbsql::DefaultSession().SetActive(false);
        for (const auto& entry : std::filesystem::directory_iterator(Root.Path()))
            std::filesystem::remove_all(entry.path());
        platform::testsupport::CopyFolderContents(halfMerged.Path(), Root.Path());
    };
    const int operations = runChild(0);
    ASSERT_GE(operations, 10);
    ASSERT_EQ(Volumes("SRC"), kWholeDisk1);
    ASSERT_EQ(UndoneLines(*this), 1);
    int killed = 0;
    // The last ones each (the volume whole: the record, the log line, the kept copy, the record's
    // end), a few spread over the undo before them; every one with KORVANE_SETTLED_LOG_KILL_POINTS=0.
    std::set<int> at;
    const char* every = std::getenv("KORVANE_SETTLED_LOG_KILL_POINTS");
    constexpr int kLast = 32, kSpread = 10;
    for (int k = 1; k <= operations; ++k)
        if ((every != nullptr && std::atoi(every) == 0) || k > operations - kLast) at.insert(k);
    for (int i = 0; i < kSpread && operations > kLast; ++i)
        at.insert(1 + (operations - kLast - 1) * i / (kSpread - 1));
    for (const int k : at) {
        SCOPED_TRACE("killed at file operation " + std::to_string(k) + " of " + std::to_string(operations) +
                     " after the Yes");
        putBack();
        if (runChild(k) == -1) ++killed;
        const std::string shown = Joined(OpenAnsweringYes("SRC"));
        EXPECT_EQ(CurrentCatalogName, "SRC") << shown;
        EXPECT_EQ(Volumes("SRC"), kWholeDisk1) << shown;
        EXPECT_TRUE(InterruptedOperations("SRC").empty());
        EXPECT_TRUE(KeptFiles(Root.Path()).empty());
        EXPECT_EQ(UndoneLines(*this), 1) << shown;
    }
    EXPECT_GT(killed, 0);
}

}  // namespace
}  // namespace catalog

namespace catalog {
namespace {

struct CatalogOpenElsewhere : CatalogOperationsTest {};

// Another Korvane that has catalog SRC open (a user browsing it: its tables open) until the test
// tells it to close the catalog; writable, or through a folder it may not write. Told of an
// interrupted operation at its opening, its user leaves it as it stands.
class TBrowsingKorvane {
public:
    TBrowsingKorvane(const std::string& Folder, bool ReadOnly)
        : FChild([this, Folder, ReadOnly] {
              // The folder as a user who may not write it sees it (this process only: the files stay as
              // they are for the test's).
              if (ReadOnly)
                  platform::SetFileFaultHook([Folder](platform::TFileOperation Op, const std::string& Path,
                                                      int64_t At, uint32_t Count) {
                      return platform::testsupport::TReadOnlyFolder::Refused(Folder, Op, Path, At, Count)
                                 ? platform::TFileFault{platform::ERROR_ACCESS_DENIED, 0}
                                 : platform::TFileFault{};
                  });
              // Told of the interrupted operation, its user leaves it as it is (writable: No to the undo).
              TFormDriver answers;
              answers.Strict = false;
              answers.Answer(IDOK);
              if (!ReadOnly) {
                  answers.Answer(IDNO);
                  answers.Answer(IDOK);
              }
              CurrentCatalogName = "SRC";
              TCatalogStore().OpenCatalog(true);
              if (CurrentCatalogName != "SRC" || CatalogReadOnly != ReadOnly) return 1;
              std::vector<std::unique_ptr<dbsql::TDbTable>> open;
              for (const char* name : {"SRC_SUM", "SRC_CAT", "SRC_LOG"}) {
                  open.push_back(std::make_unique<dbsql::TDbTable>());
                  open.back()->SetDatabaseName("D:\\");
                  open.back()->SetTableName(name);
                  open.back()->Open();
              }
              std::ofstream(FSignals.Path() + "/open") << "open\n";
              while (!std::filesystem::exists(FSignals.Path() + "/close")) ::usleep(2000);
              open.clear();
              dbsql::DefaultSession().SetActive(false);
              return 0;
          }) {
        for (int i = 0; i < 2000 && !std::filesystem::exists(FSignals.Path() + "/open"); ++i) ::usleep(5000);
    }
    bool HasItOpen() const { return std::filesystem::exists(FSignals.Path() + "/open"); }
    // The user closes the catalog there.
    void Close() { std::ofstream(FSignals.Path() + "/close") << "close\n"; }
    int Wait() { return FChild.Wait(); }

private:
    platform::testsupport::TTempFolder FSignals;
    platform::testsupport::TChildProcess FChild;
};

TEST_F(CatalogOpenElsewhere,
       AnInterruptedOperationWaitsForTablesAnotherKorvaneHasOpenAndIsNeverTakenForDamage) {
    // Another Korvane has the catalog open while this one opens it over an interrupted cataloguing:
    // the check of the tables cannot have them, which is no damage. The opening waits, saying why;
    // once the other closes the catalog the tables are checked and the undo offered. A user who stops
    // waiting has the catalog read-only, told why; the record stays and nothing is changed.
    struct TCase {
        const char* Name;
        bool HolderReadOnly;
        bool StopWaiting;
    };
    for (const TCase& c : {TCase{"writable, closed meanwhile", false, false},
                           TCase{"read-only, closed meanwhile", true, false},
                           TCase{"writable, the user stops waiting", false, true},
                           TCase{"read-only, the user stops waiting", true, true}}) {
        SCOPED_TRACE(c.Name);
        LeaveHalfMergedInAChild(*this);
        dbsql::DefaultSession().SetActive(false);
        TBrowsingKorvane other(Root.Path(), c.HolderReadOnly);
        ASSERT_TRUE(other.HasItOpen());
        ASSERT_EQ(InterruptedOperations("SRC").size(), 1u);
        std::vector<std::string> waiting;
        // The wait passes quickly: its steps are sleeps, which move the clock it counts by.
        uint32_t now = 0;
        const TTickCountFunc ticks = framework::SetTickCountSource([&] { return now; });
        framework::SetSleepHandler([&](uint32_t Ms) {
            now += Ms;
            ::usleep(500);
        });
        {
            TCatalogStore store;
            store.MessageWindow.Show = [&](const std::string& Text) {
                waiting.push_back(Text);
                if (!c.StopWaiting) other.Close();
            };
            store.MessageWindow.Remove = [] {};
            Driver.Shown.clear();
            Driver.Answer(IDOK);
            Driver.Answer(c.StopWaiting ? IDNO : IDYES);
            if (c.StopWaiting) Driver.Answer(IDOK);
            CurrentCatalogName = "SRC";
            store.OpenCatalog(true);
        }
        framework::SetSleepHandler({});
        framework::SetTickCountSource(ticks);
        const std::string shown = Joined(Texts());
        EXPECT_EQ(Driver.PendingAnswers(), 0u) << shown;
        EXPECT_EQ(shown.find("Damaged"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Repair Failed"), std::string::npos) << shown;
        ASSERT_EQ(waiting.size(), 1u) << shown;
        EXPECT_EQ(
            waiting[0],
            "Another Korvane Has Catalog \"SRC\" Open: Its Tables Are Checked Once It Closes The Catalog.  "
            "Waiting For It...");
        EXPECT_EQ(CurrentCatalogName, "SRC") << shown;
        if (c.StopWaiting) {
            EXPECT_TRUE(CatalogReadOnly);
            EXPECT_NE(shown.find("Wait Longer?"), std::string::npos) << shown;
            EXPECT_NE(shown.find(
                          "Another Korvane Has Catalog \"SRC\" Open Right Now: Its Tables Cannot Be Checked"),
                      std::string::npos)
                << shown;
            EXPECT_NE(shown.find("Volume \"DISK1\" Of Catalog \"SRC\" Is Incomplete"), std::string::npos)
                << shown;
            EXPECT_EQ(shown.find("Undo It Now?"), std::string::npos) << shown;
            EXPECT_EQ(Volumes("SRC"), kHalfDisk1);
            EXPECT_EQ(InterruptedOperations("SRC").size(), 1u) << "the record stays";
            EXPECT_FALSE(KeptFiles(Root.Path()).empty());
            other.Close();
            EXPECT_EQ(other.Wait(), 0);
            // Once the other has closed it, the next opening checks and settles.
            const std::string next = Joined(OpenAnsweringYes("SRC"));
            EXPECT_NE(next.find("Undo It Now?"), std::string::npos) << next;
        } else {
            EXPECT_EQ(other.Wait(), 0);
            EXPECT_FALSE(CatalogReadOnly);
            EXPECT_NE(shown.find("Undo It Now?"), std::string::npos) << shown;
        }
        EXPECT_EQ(Volumes("SRC"), kWholeDisk1);
        EXPECT_TRUE(InterruptedOperations("SRC").empty());
        EXPECT_EQ(UndoneLines(*this), 1);
        Table("SRC_LOG")->EmptyTable();
        RemoveVolume("SRC", "DISK1");
    }
}

TEST_F(CatalogOpenElsewhere, WaitLongerIsAskedThirtySecondsIntoTheWaitHoweverLongEachTryTakes) {
    // On a loaded machine each try at the tables another Korvane holds is slow (here every file
    // operation of this process takes a tenth of a second of the clock): the question still comes
    // 30 seconds into the wait by the clock, not after a count of tries.
    LeaveHalfMergedInAChild(*this);
    dbsql::DefaultSession().SetActive(false);
    TBrowsingKorvane other(Root.Path(), false);
    ASSERT_TRUE(other.HasItOpen());
    uint32_t now = 0;
    const TTickCountFunc ticks = framework::SetTickCountSource([&] { return now; });
    const TSleepFunc sleeps = framework::SetSleepHandler([&](uint32_t Ms) { now += Ms; });
    uint32_t shownAt = 0, removedAt = 0, lastTry = 0, longestTry = 0;
    int tries = 0;
    {
        platform::TScopedFileFault slow([&](platform::TFileOperation, const std::string&, int64_t, uint32_t) {
            now += 100;
            return platform::TFileFault{};
        });
        TCatalogStore store;
        store.MessageWindow.Show = [&](const std::string&) {
            if (shownAt == 0) shownAt = lastTry = now;
        };
        store.MessageWindow.Remove = [&] {
            if (removedAt == 0) removedAt = now;
        };
        // Each step of the wait ends in the window's message loop.
        store.MessageWindow.Stopped = [&] {
            ++tries;
            longestTry = std::max(longestTry, now - lastTry);
            lastTry = now;
            return false;
        };
        Driver.Shown.clear();
        Driver.Answer(IDOK);  // the interrupted operation told
        Driver.Answer(IDNO);  // not waiting longer
        Driver.Answer(IDOK);  // opened read-only, told why
        CurrentCatalogName = "SRC";
        store.OpenCatalog(true);
    }
    framework::SetSleepHandler(sleeps);
    framework::SetTickCountSource(ticks);
    other.Close();
    EXPECT_EQ(other.Wait(), 0);
    const std::string shown = Joined(Texts());
    EXPECT_NE(shown.find("Wait Longer?"), std::string::npos) << shown;
    EXPECT_TRUE(CatalogReadOnly);
    ASSERT_GT(shownAt, 0u);
    ASSERT_GT(removedAt, shownAt);
    EXPECT_GT(tries, 1);
    EXPECT_GT(longestTry, 1000u) << "each try is slow";
    EXPECT_GE(removedAt - shownAt, 30000u) << tries << " tries";
    EXPECT_LE(removedAt - shownAt, 30000u + longestTry) << tries << " tries";
}

}  // namespace
}  // namespace catalog

namespace catalog {
namespace {

struct ReadOnlyDuringSettling : CatalogOperationsTest {};

// The folder as a user who may not write it sees it, in this process only (the files themselves
// stay writable for other processes).
class TUnwritableHere {
public:
    explicit TUnwritableHere(const std::string& Folder)
        : FFault([Folder](platform::TFileOperation Op, const std::string& Path, int64_t At, uint32_t Count) {
              return platform::testsupport::TReadOnlyFolder::Refused(Folder, Op, Path, At, Count)
                         ? platform::TFileFault{platform::ERROR_ACCESS_DENIED, 0}
                         : platform::TFileFault{};
          }) {}

private:
    platform::TScopedFileFault FFault;
};

TEST_F(ReadOnlyDuringSettling, AVolumeAnotherKorvaneSettlesIsToldAndMarkedIncompleteUntilItsRecordIsGone) {
    // Another Korvane opens the catalog over an interrupted cataloguing, its user says Yes, and it
    // holds there before it changes anything. This one may not write the folder: its opening is told
    // that the volume is being settled by the other and may still change, and the volume is marked
    // incomplete; once the other is done, the volume is whole and no longer marked.
    LeaveHalfMergedInAChild(*this);
    dbsql::DefaultSession().SetActive(false);
    platform::testsupport::TTempFolder signals;
    platform::testsupport::TChildProcess settler([&] {
        OperationPhaseHook = [&](const std::string&, const std::string& Phase) {
            if (Phase != "SETTLE") return;
            std::ofstream(signals.Path() + "/settling") << "settling\n";
            while (!std::filesystem::exists(signals.Path() + "/go")) ::usleep(2000);
        };
        OpenAnsweringYes("SRC");
        return CurrentCatalogName == "SRC" && !CatalogReadOnly ? 0 : 1;
    });
    for (int i = 0; i < 2000 && !std::filesystem::exists(signals.Path() + "/settling"); ++i) ::usleep(5000);
    ASSERT_TRUE(std::filesystem::exists(signals.Path() + "/settling"));
    {
        TUnwritableHere unwritable(Root.Path());
        EXPECT_TRUE(InterruptedOperations("SRC").empty()) << "the other holds the record";
        Driver.Shown.clear();
        Open("SRC");
        EXPECT_EQ(CurrentCatalogName, "SRC");
        EXPECT_TRUE(CatalogReadOnly);
        ASSERT_EQ(Driver.Shown.size(), 1u) << Joined(Texts());
        EXPECT_NE(Texts()[0].find(
                      "Volume \"DISK1\" Of Catalog \"SRC\" Is Incomplete: Its Interrupted Cataloging Is "
                      "Being Settled By Another Korvane; What It Shows May Still Change."),
                  std::string::npos)
            << Texts()[0];
        EXPECT_NE(Texts()[0].find("The Catalog Is Open Read-Only"), std::string::npos) << Texts()[0];
        const std::vector<TIncompleteVolume> incomplete = IncompleteVolumes("SRC");
        ASSERT_EQ(incomplete.size(), 1u);
        EXPECT_EQ(incomplete[0].VolumeLabel, "DISK1");
        EXPECT_EQ(incomplete[0].CatalogName, "SRC");
        dbsql::DefaultSession().SetActive(false);
    }
    std::ofstream(signals.Path() + "/go") << "go\n";
    EXPECT_EQ(settler.Wait(), 0);
    {
        TUnwritableHere unwritable(Root.Path());
        EXPECT_TRUE(IncompleteVolumes("SRC").empty());
        Driver.Shown.clear();
        Open("SRC");
        EXPECT_TRUE(CatalogReadOnly);
        EXPECT_TRUE(Driver.Shown.empty()) << Joined(Texts());
        EXPECT_EQ(Volumes("SRC"), kWholeDisk1);
    }
}

}  // namespace
}  // namespace catalog

namespace catalog {
namespace {

struct LocksCannotWork : CatalogOperationsTest {};

TEST_F(LocksCannotWork, AFolderWhoseFileSystemCannotLockIsSaidAtOnceNamingTheFolder) {
    // The file system refuses byte-range locks itself (ENOLCK through the fault seam): on every file,
    // or only on the file of the operations' locks. The opening, an operation and a table's write
    // each stop at the first refusal and say that the folder cannot lock files, naming it; none
    // takes the refusal for another program's lock and waits.
    AddVolume("SRC", "DISK1", {"A.TXT"});
    const uint32_t noLocks = platform::ErrorFromErrno(ENOLCK);
    const std::string said = LockUnsupportedText("D:\\");
    EXPECT_NE(said.find("The File System Of The Folder D:\\ Cannot Lock Files."), std::string::npos) << said;
    struct TCase {
        const char* Name;
        bool OnlyTheRunningFile;
    };
    for (const TCase& c : {TCase{"every file", false}, TCase{"the operations' lock file", true}}) {
        SCOPED_TRACE(c.Name);
        int attempts = 0;
        const auto refuse = [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
            if (op != platform::TFileOperation::Lock ||
                (c.OnlyTheRunningFile && !path.ends_with("/CatalogOperations.RUN")))
                return platform::TFileFault{};
            ++attempts;
            return platform::TFileFault{noLocks, 0};
        };
        dbsql::DefaultSession().SetActive(false);
        {
            platform::TScopedFileFault fault(refuse);
            Driver.Shown.clear();
            Open("SRC");
        }
        // (Where the configurations cannot be read, the name stays selected, as for any failure there.)
        if (c.OnlyTheRunningFile) {
            EXPECT_TRUE(CurrentCatalogName.empty());
        }
        ASSERT_EQ(Driver.Shown.size(), 1u) << Joined(Texts());
        EXPECT_EQ(Texts()[0], said);
        EXPECT_GE(attempts, 1);
        EXPECT_LE(attempts, 2) << "the refusal was tried again";

        attempts = 0;
        dbsql::DefaultSession().SetActive(false);
        {
            platform::TScopedFileFault fault(refuse);
            try {
                TCatalogOperation operation(kOpUncatalog, "SRC", "DISK1");
                ADD_FAILURE() << "the operation started";
            } catch (const std::exception& e) {
                EXPECT_EQ(FailureText(e, CatalogDataFolder), said);
                EXPECT_EQ(FailureReason(e, CatalogDataFolder), said);
            }
        }
        EXPECT_GE(attempts, 1);
        EXPECT_LE(attempts, 2) << "the refusal was tried again";
        EXPECT_TRUE(StaleOperations().empty());
    }
    // A table written where nothing can be locked.
    int attempts = 0;
    dbsql::DefaultSession().SetActive(false);
    {
        platform::TScopedFileFault fault(
            [&](platform::TFileOperation op, const std::string&, int64_t, uint32_t) {
                if (op != platform::TFileOperation::Lock) return platform::TFileFault{};
                ++attempts;
                return platform::TFileFault{noLocks, 0};
            });
        try {
            auto log = Table("SRC_LOG");
            AppendActivityLog(*log, "CATALOGED: Volume ID = \"DISK2\"");
            ADD_FAILURE() << "written without locks";
        } catch (const std::exception& e) {
            EXPECT_EQ(FailureText(e, "E:\\"), said) << e.what();
        }
    }
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(Volumes("SRC"), (std::vector<std::string>{"DISK1: A.TXT=about A.TXT (record)"}));
}

}  // namespace
}  // namespace catalog

namespace catalog {
namespace {

// A program changing SRC_CAT is killed while its journal holds the change (before its first write
// in place). A process that may only read the folder cannot put it right: it says so in the
// program's words, without blaming another program, and reads nothing of the catalog; the next
// opening that may write plays the change back.
TEST_F(ReadOnlyProgramFolder, AWritersChangeCutShortIsToldAndNothingTornIsRead) {
    AddVolume("SRC", "DISK1", {"A.TXT"});
    platform::testsupport::TTempFolder results;
    dbsql::DefaultSession().SetActive(false);
    platform::testsupport::TChildProcess writer([&] {
        bool journaled = false;
        platform::SetFileFaultHook(
            [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                if (op == platform::TFileOperation::Write && path.ends_with("/SRC_CAT.JNL")) journaled = true;
                if (op == platform::TFileOperation::Write && journaled && path.ends_with("/SRC_CAT.DAT")) {
                    std::ofstream(results.Path() + "/ready") << "ready\n";
                    for (;;) ::pause();
                }
                return platform::TFileFault{};
            });
        auto cat = Table("SRC_CAT");
        cat->Open();
        cat->First();
        cat->Edit();
        cat->FieldByName("Comment")->SetAsString("changed");
        cat->Post();
        return 1;
    });
    for (int i = 0; i < 4000 && !std::filesystem::exists(results.Path() + "/ready"); ++i) ::usleep(5000);
    ASSERT_TRUE(std::filesystem::exists(results.Path() + "/ready"));
    writer.Kill();
    EXPECT_EQ(writer.Wait(), -1);
    const std::map<std::string, std::string> before = FolderBytes(Root.Path());
    {
        platform::testsupport::TReadOnlyFolder readOnly(Root.Path());
        Driver.Shown.clear();
        Open("SRC");
        EXPECT_TRUE(CurrentCatalogName.empty()) << "the catalog is not opened";
        ASSERT_EQ(Driver.Shown.size(), 1u) << Joined(Texts());
        EXPECT_EQ(
            Texts()[0],
            "Catalog \"SRC\" Cannot Be Opened.\r\n\r\nThe Table SRC_CAT.DAT In D:\\ Holds A Change That Was "
            "Cut Short When The Program Making It Stopped.  Korvane May Not Change The Catalog, So Nothing "
            "Of "
            "It Is Read Until The Change Is Put Right: That Happens The Next Time Korvane Opens The Catalog "
            "With The Right To Change It.");
        EXPECT_EQ(Texts()[0].find("Another Program"), std::string::npos);
        dbsql::DefaultSession().SetActive(false);
        EXPECT_EQ(FolderBytes(Root.Path()), before) << "nothing is written";
    }
    // The same opening by another user, who may read the folder but not write it: the test (run
    // as root) takes that user's identity for it.
    if (geteuid() == 0) {
        const std::string expected =
            "Catalog \"SRC\" Cannot Be Opened.\r\n\r\nThe Table SRC_CAT.DAT In D:\\ Holds "
            "A Change That Was Cut Short When The Program Making It Stopped.";
        ASSERT_EQ(chmod(Root.Path().c_str(), 0755), 0);
        Driver.Shown.clear();
        ASSERT_EQ(setegid(65534), 0);
        ASSERT_EQ(seteuid(65534), 0);
        try {
            Open("SRC");
        } catch (...) {
            EXPECT_EQ(seteuid(0), 0);
            EXPECT_EQ(setegid(0), 0);
            throw;
        }
        ASSERT_EQ(seteuid(0), 0);
        ASSERT_EQ(setegid(0), 0);
        EXPECT_TRUE(CurrentCatalogName.empty()) << "the catalog is not opened";
        ASSERT_EQ(Driver.Shown.size(), 1u) << Joined(Texts());
        EXPECT_TRUE(Texts()[0].starts_with(expected)) << Texts()[0];
        EXPECT_EQ(Texts()[0].find("Another Program"), std::string::npos) << Texts()[0];
        dbsql::DefaultSession().SetActive(false);
        EXPECT_EQ(FolderBytes(Root.Path()), before) << "nothing is written";
    }
    Driver.Shown.clear();
    Open("SRC");
    EXPECT_EQ(CurrentCatalogName, "SRC");
    EXPECT_FALSE(CatalogReadOnly);
    EXPECT_TRUE(Driver.Shown.empty()) << Joined(Texts());
    EXPECT_EQ(Volumes("SRC"), (std::vector<std::string>{"DISK1: A.TXT=changed (record)"}));
}

// A lock kept past the engine's wait is blamed on another Korvane only where the holder is one:
// a process of another program (here one of the test, holding a process lock as a backup program
// would) is named as that, with the file it holds; and a wait given up for a cause says the cause.
TEST_F(CatalogOperationsTest, ALockKeptByAnotherProgramIsToldAsThatProgramsAndCausesAreNamed) {
    const auto failure = [](dbengine::TEngineErrorCode code) -> std::string {
        try {
            dbengine::RaiseEngineError(code, {}, {}, "D:\\", "SRC_CAT");
        } catch (const std::exception& e) {
            return FailureText(e, "D:\\");
        }
        return {};
    };
    EXPECT_EQ(
        failure(dbengine::DBE_LOCKTIMEOUT),
        "The Table SRC_CAT Stayed Locked By Another Korvane That Is Changing The Catalog Right Now.  Try "
        "Again Once It Has Finished.");
    EXPECT_NE(failure(dbengine::DBE_TABLEBEINGREAD).find("Another Korvane Is Reading The Table SRC_CAT"),
              std::string::npos);
    EXPECT_NE(failure(dbengine::DBE_LOCKRING)
                  .find("Is Held By Another Korvane's Change, Which Waits For A Table "
                        "This Change Holds"),
              std::string::npos);
    dbsql::DefaultSession().SetActive(false);
    platform::testsupport::TOtherProgramLock program(Root.Path() + "/SRC_CAT.IDX");
    ASSERT_TRUE(program.Holding());
    for (dbengine::TEngineErrorCode code : {dbengine::DBE_LOCKTIMEOUT, dbengine::DBE_TABLEBEINGREAD}) {
        const std::string said = failure(code);
        EXPECT_EQ(
            said,
            "Another Program (Process " + std::to_string(program.Process()) +
                ") Holds The File D:\\SRC_CAT.IDX Locked, So Korvane Could Not Use The Table SRC_CAT.  Try "
                "Again Once That Program Has Let Go Of It (A Backup Or Copying Program May Hold It While It "
                "Reads It).");
    }
}

// Another Korvane reads SRC_CAT (a statement's read lock on one of the table's read slots) while
// this one adds an entry: the wait is shown with its cause and its Stop Waiting button, "Wait
// Longer?" comes every 30 seconds, and where the user stops waiting the change is not made and the
// failure names the cause.
TEST_F(CatalogOperationsTest, AChangeBehindAnotherKorvanesReadSaysWhyWhileItWaitsAndWhenItStops) {
    AddVolume("SRC", "DISK1", {"A.TXT"});
    dbsql::DefaultSession().SetActive(false);
    platform::testsupport::TTempFolder flags;
    platform::testsupport::TChildProcess reader([&] {
        const platform::HANDLE h = platform::CreateFile(
            "D:\\SRC_CAT.IDX", platform::GENERIC_READ | platform::GENERIC_WRITE,
            platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE, platform::OPEN_EXISTING, 0);
        if (h == platform::INVALID_HANDLE_VALUE ||
            !platform::LockFile(h, dbengine::TIndexFile::ReadLockBase - 7, 1))
            return 1;
        std::ofstream(flags.Path() + "/reading") << "reading\n";
        for (;;) ::pause();
    });
    for (int i = 0; i < 4000 && !std::filesystem::exists(flags.Path() + "/reading"); ++i) ::usleep(5000);
    ASSERT_TRUE(std::filesystem::exists(flags.Path() + "/reading"));
    auto* window = TCustomForm::Create<TMsg>(Application);
    Msg = window;
    ShowWritesWaitingForReaders();
    uint32_t ticks = 0;
    std::vector<std::string> waits;
    const TTickCountFunc oldTicks = SetTickCountSource([&] { return ticks; });
    const TSleepFunc oldSleep = SetSleepHandler([&](uint32_t ms) {
        ticks += ms;
        if (window->Visible() && (waits.empty() || waits.back() != window->WaitText->Caption()))
            waits.push_back(window->WaitText->Caption());
    });
    Driver.Shown.clear();
    Driver.Answer(IDYES);
    Driver.Answer(IDNO);
    std::string failure = "(none)";
    try {
        AddVolume("SRC", "DISK2", {"B.TXT"}, false);
    } catch (const std::exception& e) {
        failure = FailureText(e, "D:\\");
    }
    const bool shownAfter = window->Visible();
    SetSleepHandler(oldSleep);
    SetTickCountSource(oldTicks);
    dbengine::SetReadersWaitHook({});
    Msg = nullptr;
    window->Free();
    reader.Kill();

    EXPECT_EQ(failure,
              "Another Korvane Is Reading The Table SRC_CAT (A Report Or A Search), So It Could Not Be "
              "Changed.  Try "
              "Again Once It Has Finished.");
    ASSERT_EQ(Driver.Shown.size(), 2u) << Joined(Texts());
    for (const std::string& text : Texts())
        EXPECT_EQ(
            text,
            "Another Korvane Is Still Reading The Table SRC_CAT.\r\n\r\nWait Longer?\r\n\r\n(No: The Change "
            "Is Not Made.)");
    EXPECT_EQ(waits, (std::vector<std::string>{
                         "Another Korvane Is Reading The Table SRC_CAT (A Report Or A Search), So "
                         "The Change Waits For It To Finish...\r\n\r\n(Stop Waiting: The Change "
                         "Is Not Made.)"}));
    EXPECT_GE(ticks, 60000u) << "asked every 30 seconds";
    EXPECT_FALSE(shownAfter);
    dbsql::DefaultSession().SetActive(false);
    EXPECT_EQ(Volumes("SRC"), (std::vector<std::string>{"DISK1: A.TXT=about A.TXT (record)"}));
}

// A damaged table opened where the folder may only be read: the opening says the table is damaged
// and that its repair needs the right to change the catalog; it reads nothing of it and changes
// nothing. Folders under the names of the table's work copies change none of that, and where the
// folder may be written they never make it taken for a read-only one.
TEST_F(ReadOnlyProgramFolder, ADamagedTableIsToldAsDamagedWithItsRepairWaitingForWriteAccess) {
    AddVolume("SRC", "DISK1", {"A.TXT"});
    dbsql::DefaultSession().SetActive(false);
    DamageHeader("SRC_CAT");
    for (const bool foldersInTheWay : {false, true}) {
        SCOPED_TRACE(foldersInTheWay ? "folders named as the table's work copies" : "no such folders");
        if (foldersInTheWay)
            for (const char* name : {"SRC_CAT.DAT~", "SRC_CAT.IDX~", "SRC_CAT.BLB~"})
                std::filesystem::create_directory(Root / name);
        const std::map<std::string, std::string> before = FolderBytes(Root.Path());
        platform::testsupport::TReadOnlyFolder readOnly(Root.Path());
        Driver.Shown.clear();
        Open("SRC");
        EXPECT_TRUE(CurrentCatalogName.empty());
        ASSERT_EQ(Driver.Shown.size(), 1u) << Joined(Texts());
        EXPECT_NE(Texts()[0].find("Is Damaged"), std::string::npos) << Texts()[0];
        EXPECT_NE(Texts()[0].find("Repaired Only Where Korvane May Change The Catalog"), std::string::npos)
            << Texts()[0];
        dbsql::DefaultSession().SetActive(false);
        EXPECT_EQ(FolderBytes(Root.Path()), before) << "nothing is written";
    }
    // The folder may be written: the folders are no files of the table, and the repair is offered.
    Driver.Shown.clear();
    Driver.Answer(IDNO);
    Open("SRC");
    EXPECT_TRUE(CurrentCatalogName.empty());
    const std::string shown = Joined(Texts());
    EXPECT_EQ(shown.find("Repaired Only Where"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Read-Only"), std::string::npos) << shown;
    EXPECT_NE(shown.find("SRC_CAT"), std::string::npos) << shown;
    ASSERT_FALSE(Driver.Shown.empty());
    EXPECT_EQ(Driver.Shown[0].Answer, IDNO) << "the repair is offered first: " << shown;
}

// A program that is not Korvane (a backup program) holds SRC_CAT's data file locked while this
// Korvane opens the catalog over an interrupted cataloguing: the wait names that program and the
// file, not another Korvane; once it lets go, the tables are checked and the undo offered.
TEST_F(CatalogOpenElsewhere, TablesLockedByAnotherProgramAreWaitedForNamingThatProgram) {
    LeaveHalfMergedInAChild(*this);
    dbsql::DefaultSession().SetActive(false);
    ASSERT_EQ(InterruptedOperations("SRC").size(), 1u);
    // Its lock covers the bytes where Korvane's handles mark their access and sharing, so that no
    // handle may have the file alone (a lock of the whole file does too, and makes every open wait a
    // moment first, which only costs the test time).
    auto program = std::make_unique<platform::testsupport::TOtherProgramLock>(
        Root.Path() + "/SRC_CAT.DAT", int64_t(platform::kShareAreaStart), 5);
    ASSERT_TRUE(program->Holding());
    const std::string pid = std::to_string(program->Process());
    std::vector<std::string> waiting;
    uint32_t now = 0;
    const TTickCountFunc ticks = framework::SetTickCountSource([&] { return now; });
    framework::SetSleepHandler([&](uint32_t Ms) { now += Ms; });
    {
        TCatalogStore store;
        store.MessageWindow.Show = [&](const std::string& Text) {
            waiting.push_back(Text);
            program.reset();  // it lets go
        };
        store.MessageWindow.Remove = [] {};
        Driver.Shown.clear();
        Driver.Answer(IDOK);
        Driver.Answer(IDYES);
        CurrentCatalogName = "SRC";
        store.OpenCatalog(true);
    }
    framework::SetSleepHandler({});
    framework::SetTickCountSource(ticks);
    const std::string shown = Joined(Texts());
    ASSERT_EQ(waiting.size(), 1u) << shown;
    EXPECT_EQ(waiting[0],
              "Another Program (Process " + pid +
                  ") Holds The File D:\\SRC_CAT.DAT Locked: The Tables Of Catalog \"SRC\" Are Checked Once "
                  "It Lets Go Of It.  Waiting For It...");
    EXPECT_EQ(shown.find("Another Korvane"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Undo It Now?"), std::string::npos) << shown;
    EXPECT_EQ(Volumes("SRC"), kWholeDisk1);
    EXPECT_TRUE(InterruptedOperations("SRC").empty());
}

}  // namespace
}  // namespace catalog
