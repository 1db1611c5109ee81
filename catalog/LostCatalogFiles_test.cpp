// Files of a catalog or of the program's tables that are gone (a disk error, a sync tool, a user
// tidying the folder), removed by the test from a catalog written through the program's own
// operations: the opening says which file, loses no copy kept for an undo, and opens the catalog
// again.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "catalog/RemovedEntries.h"
#include "dbsql/components/DbTable.h"
#include "dbsql/testsupport/DbTestTable.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/AgreedFiles.h"
#include "platform/Files.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/ReadOnlyFolder.h"
#include "platform/testsupport/TestDrives.h"
#include "platform/testsupport/TestMounts.h"
#include "catalog/testsupport/TwoCatalogsFixture.h"

#include <cerrno>
#include <csignal>
#include <fstream>

namespace catalog {
namespace {

using namespace framework;

struct LostCatalogFiles : testsupport::TTwoCatalogsFixture {
    LostCatalogFiles() { VolumeComments = true; }
    // "LABEL: file=comment ..." for each volume with entries, "(record: comment)" for one with a record.
    std::vector<std::string> Volumes(const std::string& Catalog) {
        std::map<std::string, std::pair<std::string, std::string>> out;
        auto sum = Table(Catalog + "_SUM");
        sum->Open();
        for (sum->First(); !sum->Eof(); sum->Next())
            out[sum->FieldByName("CatalogVolumeLabel")->AsString()].second =
                " (record: " + sum->FieldByName("Comment")->AsString() + ")";
        auto cat = Table(Catalog + "_CAT");
        cat->SetIndexName("ByVolumeLabel");
        cat->Open();
        for (cat->First(); !cat->Eof(); cat->Next())
            out[cat->FieldByName("VolumeLabel")->AsString()].first +=
                " " + cat->FieldByName("FileName")->AsString() + "=" +
                cat->FieldByName("Comment")->AsString();
        std::vector<std::string> list;
        for (const auto& [label, volume] : out) list.push_back(label + ":" + volume.first + volume.second);
        return list;
    }
    void Open(const std::string& Catalog) {
        CurrentCatalogName = Catalog;
        TCatalogStore().OpenCatalog(true);
    }
    // Removes the named files of the folder (whatever the case of their names), as something
    // outside the program does: no handle of this process keeps them.
    void Remove(const std::vector<std::string>& Names) {
        dbsql::DefaultSession().SetActive(false);
        for (const std::string& name : Names)
            for (const auto& e : std::filesystem::directory_iterator(Root.Path()))
                if (SameText(e.path().filename().string(), name)) std::filesystem::remove(e.path());
    }
    std::vector<std::string> KeptFiles() {
        std::vector<std::string> kept;
        for (const auto& e : std::filesystem::directory_iterator(Root.Path()))
            if (e.path().filename().string().starts_with("Kept"))
                kept.push_back(e.path().filename().string());
        std::sort(kept.begin(), kept.end());
        return kept;
    }
};

struct LostOperationsTable : LostCatalogFiles {};
struct LostMemoFile : LostCatalogFiles {};
struct LostConfigurations : LostCatalogFiles {};
struct DamagedAtReadOnlyOpening : LostCatalogFiles {};
struct SettlePutsAFileBack : LostCatalogFiles {};

// An operation left at a phase, as a killed process leaves it: its record outlives the object.
void LeaveCutShort(const std::string& Operation, const std::string& Catalog, const std::string& Label,
                   const std::function<void(TCatalogOperation&)>& Work) {
    TCatalogOperation operation(Operation, Catalog, Label);
    Work(operation);
}

bool HasText(const std::string& Text, const std::string& Part) {
    return Text.find(Part) != std::string::npos;
}

std::vector<std::string> NamedFiles(const char* Prefix, int Count) {
    std::vector<std::string> names;
    for (int i = 1; i <= Count; ++i) names.push_back(Prefix + std::to_string(i) + ".TXT");
    return names;
}

TEST_F(LostOperationsTable, ACataloguingCutShortKeepsItsCopyAndIsOfferedToBeUndone) {
    // BIG catalogued again and cut short in its merge: half its old entries gone, some new ones in.
    // Then the table of operations loses its data file (its index file and lock file kept), or
    // more of its files: no opening drops the copy kept for the undo before the user answered, and
    // the volume ends as it was before the run.
    const struct {
        const char* Name;
        std::vector<std::string> Gone;
        int Answer;  // to the first undo offered; declined, it is offered again at the next opening
        const char* Said;
    } cases[] = {
        {"data file gone",
         {"CatalogOperations.DAT"},
         IDYES,
         "Cannot Be Read Whole: The File D:\\CatalogOperations.DAT Is Missing.  It Is Made Anew."},
        {"data and index files gone, declined first",
         {"CatalogOperations.DAT", "CatalogOperations.IDX"},
         IDNO,
         "D:\\CatalogOperations.DAT Has Lost The Records Of Interrupted Operations."},
        {"every file gone",
         {"CatalogOperations.DAT", "CatalogOperations.IDX", "CatalogOperations.RUN"},
         IDYES,
         "D:\\CatalogOperations.DAT Has Lost The Records Of Interrupted Operations."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        AddVolume("SRC", "BIG", NamedFiles("OLD", 20));
        AddVolume("SRC", "KEEP", {"K.TXT"});
        const std::vector<std::string> before = Volumes("SRC");
        LeaveCutShort(kOpCatalog, "SRC", "BIG", [&](TCatalogOperation& op) {
            op.KeepVolume();
            op.SetPhase(kPhaseWrite);
            auto cat = Table("SRC_CAT");
            cat->Open();
            for (int i = 1; i <= 10; ++i) {
                ASSERT_TRUE(cat->Locate("FileName", Variant("OLD" + std::to_string(i) + ".TXT"), {}));
                cat->Delete();
            }
            cat->Close();
            AddVolume("SRC", "BIG", NamedFiles("NEW", 5), false);
        });
        const std::vector<std::string> halfMerged = Volumes("SRC");
        ASSERT_NE(halfMerged, before);
        const std::vector<std::string> kept = KeptFiles();
        ASSERT_FALSE(kept.empty());
        Remove(c.Gone);

        // The clean-up of left-overs takes no kept copy for one, and the volume is listed as
        // incomplete by what its copy knows.
        RemoveLeftOverWorkTables();
        EXPECT_EQ(KeptFiles(), kept);
        const std::vector<TIncompleteVolume> incomplete = IncompleteVolumes("SRC");
        ASSERT_EQ(incomplete.size(), 1u);
        EXPECT_EQ(incomplete[0].VolumeLabel, "BIG");

        Driver.Shown.clear();
        Driver.Answer(IDOK);  // what was lost
        Driver.Answer(IDOK);  // not closed properly: the tables are checked
        Driver.Answer(c.Answer);
        Open("SRC");
        EXPECT_EQ(CurrentCatalogName, "SRC");
        ASSERT_GE(Driver.Shown.size(), 3u) << testing::PrintToString(Texts());
        EXPECT_TRUE(HasText(Driver.Shown[0].Text, c.Said)) << Driver.Shown[0].Text;
        EXPECT_TRUE(HasText(Driver.Shown[0].Text, "Volume \"BIG\" Of Catalog \"SRC\""))
            << Driver.Shown[0].Text;
        EXPECT_TRUE(HasText(Driver.Shown[0].Text, "Nothing Kept Is Removed Before You Have Answered."));
        EXPECT_TRUE(HasText(Driver.Shown[1].Text, "Was Not Closed Properly.")) << Driver.Shown[1].Text;
        EXPECT_TRUE(
            HasText(Driver.Shown[2].Text, "Its Cataloging Was Interrupted. Undoing It Puts The Volume Back"))
            << Driver.Shown[2].Text;
        EXPECT_TRUE(Driver.Shown[2].Text.ends_with("Undo It Now?"));
        if (c.Answer != IDYES) {
            // Declined: the volume stays as it stands, its copy with it, and the undo is offered again.
            EXPECT_EQ(Volumes("SRC"), halfMerged);
            EXPECT_EQ(KeptFiles(), kept);
            Driver.Shown.clear();
            Driver.Answer(IDOK);
            Driver.Answer(IDYES);
            Open("SRC");
            ASSERT_EQ(Driver.Shown.size(), 2u) << testing::PrintToString(Texts());
            EXPECT_TRUE(Driver.Shown[1].Text.ends_with("Undo It Now?"));
        }
        EXPECT_EQ(Volumes("SRC"), before);
        EXPECT_TRUE(KeptFiles().empty()) << testing::PrintToString(KeptFiles());
        EXPECT_TRUE(IncompleteVolumes("SRC").empty());
        // Settled, the next opening has nothing to say, and a new operation writes its record.
        Driver.Shown.clear();
        Open("SRC");
        EXPECT_TRUE(Driver.Shown.empty()) << testing::PrintToString(Texts());
        EXPECT_EQ(ForgetEntries("SRC", "KEEP", [](dbsql::TDbTable&) { return false; }), 0);
        RemoveVolume("SRC", "BIG");
        RemoveVolume("SRC", "KEEP");
    }
}

TEST_F(LostOperationsTable, ARemovalOfMovedFilesCutShortIsFinishedFromItsKeptList) {
    // A move took M1..M3 off DISK2 and its removal of their entries was cut short after one; the
    // table of operations then lost its data file. The opening finishes the removal from the list
    // kept for it (the files are gone from the disk), as the whole run would have left the volume.
    AddVolume("SRC", "DISK2", {"M1.TXT", "M2.TXT", "M3.TXT", "X.TXT"});
    LeaveCutShort(kOpForget, "SRC", "DISK2", [&](TCatalogOperation& op) {
        op.KeepEntries(
            [](dbsql::TDbTable& Entry) { return Entry.FieldByName("FileName")->AsString()[0] == 'M'; });
        op.SetPhase(kPhaseWrite);
        auto cat = Table("SRC_CAT");
        cat->Open();
        ASSERT_TRUE(cat->Locate("FileName", Variant(std::string("M1.TXT")), {}));
        cat->Delete();
    });
    Remove({"CatalogOperations.DAT"});
    RemoveLeftOverWorkTables();
    EXPECT_FALSE(KeptFiles().empty());
    Driver.Shown.clear();
    Open("SRC");
    EXPECT_EQ(CurrentCatalogName, "SRC");
    EXPECT_EQ(Volumes("SRC"), (std::vector<std::string>{"DISK2: X.TXT=about X.TXT (record: disk DISK2)"}));
    ASSERT_GE(Driver.Shown.size(), 2u) << testing::PrintToString(Texts());
    EXPECT_TRUE(HasText(Driver.Shown[0].Text, "The File D:\\CatalogOperations.DAT Is Missing."))
        << Driver.Shown[0].Text;
    EXPECT_TRUE(HasText(Driver.Shown.back().Text, "Their Entries Are Now Removed From Volume \"DISK2\"") &&
                HasText(Driver.Shown.back().Text, "\\M2.TXT") &&
                HasText(Driver.Shown.back().Text, "\\M3.TXT"))
        << Driver.Shown.back().Text;
    EXPECT_TRUE(KeptFiles().empty()) << testing::PrintToString(KeptFiles());
}

TEST_F(LostOperationsTable, ACopyMoveOrUncataloguingCutShortIsNamedAndSettledOnTheAnswer) {
    // Operations that keep no copy of a volume (the source catalog, or the rest of the volume, is
    // what they settle with) lose their record with the table of operations: the opening names the
    // volume all the same, changes nothing before the user answered, and then leaves every volume
    // as before the run (an undo) or as the whole run leaves it (a finish).
    const std::vector<std::string> whole{"DISK1: A.TXT=about A.TXT B.TXT=about B.TXT (record: disk DISK1)"};
    const struct {
        const char* Name;
        std::function<void(LostOperationsTable&)> Interrupt;
        std::vector<std::string> Gone;
        const char* Opened;
        const char* Incomplete;  // "LABEL of CATALOG"
        const char* Question;
        bool DeclineFirst;
        std::vector<std::string> Src, Dst;  // once settled
    } cases[] = {
        {"a copy, half written in the destination: undone",
         [](LostOperationsTable& t) {
             t.AddVolume("SRC", "DISK1", {"A.TXT", "B.TXT"});
             TCatalogOperation op(kOpCopy, "DST", "DISK1", "SRC");
             op.SetPhase(kPhaseWrite);
             t.AddVolume("DST", "DISK1", {"A.TXT"}, false);
         },
         {"CatalogOperations.DAT"},
         "DST",
         "Volume \"DISK1\" Of Catalog \"DST\"",
         "Undo It Now?",
         false,
         whole,
         {}},
        {"a copy, declined first",
         [](LostOperationsTable& t) {
             t.AddVolume("SRC", "DISK1", {"A.TXT", "B.TXT"});
             TCatalogOperation op(kOpCopy, "DST", "DISK1", "SRC");
             op.SetPhase(kPhaseWrite);
             t.AddVolume("DST", "DISK1", {"A.TXT"}, false);
         },
         {"CatalogOperations.DAT", "CatalogOperations.IDX"},
         "DST",
         "Volume \"DISK1\" Of Catalog \"DST\"",
         "Undo It Now?",
         true,
         whole,
         {}},
        {"a move whose destination is whole, half removed from the source: finished",
         [](LostOperationsTable& t) {
             t.AddVolume("SRC", "DISK1", {"A.TXT", "B.TXT"});
             TCatalogOperation op(kOpMove, "DST", "DISK1", "SRC");
             op.SetPhase(kPhaseWrite);
             t.AddVolume("DST", "DISK1", {"A.TXT", "B.TXT"});
             op.SetPhase(kPhaseSource);
             auto cat = t.Table("SRC_CAT");
             cat->Open();
             ASSERT_TRUE(cat->Locate("FileName", Variant(std::string("A.TXT")), {}));
             cat->Delete();
         },
         {"CatalogOperations.DAT", "CatalogOperations.IDX", "CatalogOperations.RUN"},
         "SRC",
         "Volume \"DISK1\" Of Catalog \"SRC\"",
         "Finish It Now?",
         false,
         {},
         whole},
        {"an uncataloguing, half done: finished",
         [](LostOperationsTable& t) {
             t.AddVolume("SRC", "DISK1", {"A.TXT", "B.TXT"});
             TCatalogOperation op(kOpUncatalog, "SRC", "DISK1");
             op.SetPhase(kPhaseWrite);
             auto cat = t.Table("SRC_CAT");
             cat->Open();
             ASSERT_TRUE(cat->Locate("FileName", Variant(std::string("B.TXT")), {}));
             cat->Delete();
         },
         {"CatalogOperations.DAT"},
         "SRC",
         "Volume \"DISK1\" Of Catalog \"SRC\"",
         "Finish It Now?",
         false,
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Interrupt(*this);
        if (HasFatalFailure()) return;
        const std::vector<std::string> src = Volumes("SRC"), dst = Volumes("DST");
        const std::vector<std::string> kept = KeptFiles();
        ASSERT_FALSE(kept.empty()) << "the operation leaves what tells of it";
        Remove(c.Gone);
        RemoveLeftOverWorkTables();
        EXPECT_EQ(KeptFiles(), kept);
        const std::vector<TIncompleteVolume> incomplete = IncompleteVolumes(c.Opened);
        ASSERT_EQ(incomplete.size(), 1u);
        EXPECT_EQ(incomplete[0].VolumeLabel, "DISK1");

        Driver.Shown.clear();
        Driver.Answer(IDOK);  // what was lost
        Driver.Answer(IDOK);  // not closed properly: the tables are checked
        Driver.Answer(c.DeclineFirst ? IDNO : IDYES);
        Open(c.Opened);
        EXPECT_EQ(CurrentCatalogName, c.Opened);
        ASSERT_GE(Driver.Shown.size(), 3u) << testing::PrintToString(Texts());
        EXPECT_TRUE(HasText(Driver.Shown[0].Text, c.Incomplete)) << Driver.Shown[0].Text;
        EXPECT_TRUE(HasText(Driver.Shown[0].Text, "Nothing Kept Is Removed Before You Have Answered."));
        EXPECT_TRUE(HasText(Driver.Shown[1].Text, "Was Not Closed Properly.")) << Driver.Shown[1].Text;
        EXPECT_TRUE(Driver.Shown[2].Text.ends_with(c.Question)) << Driver.Shown[2].Text;
        if (c.DeclineFirst) {
            // Nothing changed: the volume stays as it stands and is asked about again.
            EXPECT_EQ(Volumes("SRC"), src);
            EXPECT_EQ(Volumes("DST"), dst);
            EXPECT_EQ(KeptFiles(), kept);
            Driver.Shown.clear();
            Driver.Answer(IDOK);
            Driver.Answer(IDYES);
            Open(c.Opened);
            ASSERT_EQ(Driver.Shown.size(), 2u) << testing::PrintToString(Texts());
            EXPECT_TRUE(Driver.Shown[1].Text.ends_with(c.Question));
        }
        EXPECT_EQ(Volumes("SRC"), c.Src);
        EXPECT_EQ(Volumes("DST"), c.Dst);
        EXPECT_TRUE(KeptFiles().empty()) << testing::PrintToString(KeptFiles());
        EXPECT_TRUE(IncompleteVolumes(c.Opened).empty());
        Driver.Shown.clear();
        Open(c.Opened);
        EXPECT_TRUE(Driver.Shown.empty()) << testing::PrintToString(Texts());
        RemoveVolume("SRC", "DISK1");
        RemoveVolume("DST", "DISK1");
    }
}

TEST_F(LostOperationsTable, AMovesRemovalOfItsFilesLostWithTheTableLeavesThemListedOffTheSource) {
    // A move took 30 files off DISK2 to the disk TGT; the removal of their entries from DISK2 was
    // cut short (after 10), or was whole and waited for TGT's cataloguing, which was cut short.
    // Then the table of operations lost its data file. The opening says so first, and leaves DISK2
    // as the whole move leaves it, telling where the files went.
    const std::vector<std::string> moved = NamedFiles("M", 30);
    for (const bool awaitingTarget : {false, true}) {
        SCOPED_TRACE(awaitingTarget ? "waiting for the target's cataloguing" : "cut short in the removal");
        std::vector<std::string> files = moved;
        files.push_back("X.TXT");
        AddVolume("SRC", "DISK2", files);
        {
            TRemovedEntries removal("SRC", {"DISK2"}, false, TLeftDisk{'V', "DISK2", 0xB002},
                                    TLeftDisk{'T', "TGT", 0xC003});
            for (const std::string& name : moved) ASSERT_EQ(removal.Name("\\", name), 1);
            if (awaitingTarget) {
                removal.Commit(true);
            } else {
                auto cat = Table("SRC_CAT");
                cat->Open();
                for (int i = 0; i < 10; ++i) {
                    ASSERT_TRUE(cat->Locate("FileName", Variant(moved[size_t(i)]), {}));
                    cat->Delete();
                }
            }
        }
        const std::vector<std::string> kept = KeptFiles();
        ASSERT_FALSE(kept.empty());
        Remove({"CatalogOperations.DAT"});
        RemoveLeftOverWorkTables();
        EXPECT_EQ(KeptFiles(), kept);
        Driver.Shown.clear();
        Open("SRC");
        EXPECT_EQ(CurrentCatalogName, "SRC");
        const std::vector<std::string> texts = Texts();
        ASSERT_GE(texts.size(), 2u) << testing::PrintToString(texts);
        EXPECT_TRUE(HasText(texts[0], "The File D:\\CatalogOperations.DAT Is Missing.")) << texts[0];
        EXPECT_TRUE(HasText(texts.back(), awaitingTarget ? "Was Not Finished After 30 Files Were Moved To It"
                                                         : "Their Entries Are Now Removed From Volume \"DISK2\""))
            << texts.back();
        EXPECT_TRUE(HasText(texts.back(), "The Disk Labeled \"TGT\"")) << texts.back();
        EXPECT_TRUE(HasText(texts.back(), "(And 10 More)")) << texts.back();
        EXPECT_EQ(Volumes("SRC"), (std::vector<std::string>{"DISK2: X.TXT=about X.TXT (record: disk DISK2)"}));
        EXPECT_TRUE(KeptFiles().empty()) << testing::PrintToString(KeptFiles());
        EXPECT_TRUE(InterruptedOperations("SRC").empty());
        RemoveVolume("SRC", "DISK2");
    }
}

TEST_F(LostOperationsTable, AnotherOperationOnTheVolumeFindsTheLostRecordFirst) {
    // Catalogued again before any opening looked: the run does not keep the half-merged volume as
    // the one to go back to, and the copy of the volume as it was stays for the undo offered.
    AddVolume("SRC", "BIG", NamedFiles("OLD", 4));
    const std::vector<std::string> before = Volumes("SRC");
    LeaveCutShort(kOpCatalog, "SRC", "BIG", [&](TCatalogOperation& op) {
        op.KeepVolume();
        op.SetPhase(kPhaseWrite);
        RemoveVolumeEntries("SRC", "BIG");
    });
    const std::vector<std::string> kept = KeptFiles();
    Remove({"CatalogOperations.DAT"});
    try {
        TCatalogOperation again(kOpCatalog, "SRC", "BIG");
        ADD_FAILURE() << "a cataloguing started on a volume whose undo is owed";
    } catch (const EOperationRefused& e) {
        EXPECT_TRUE(HasText(e.what(), "Select The Catalog Again")) << e.what();
    }
    EXPECT_EQ(KeptFiles(), kept);
    Driver.Shown.clear();
    Driver.Answer(IDOK);
    Driver.Answer(IDYES);
    Open("SRC");
    ASSERT_EQ(Driver.Shown.size(), 2u) << testing::PrintToString(Texts());
    EXPECT_TRUE(Driver.Shown[1].Text.ends_with("Undo It Now?"));
    EXPECT_EQ(Volumes("SRC"), before);
}

TEST_F(LostOperationsTable, ACopyARunningOperationKeepsIsNeitherTakenForLostNorDropped) {
    // The record of an operation that still runs (its lock held) is lost: its copy is its own.
    AddVolume("SRC", "DISK1", {"A.TXT"});
    TCatalogOperation running(kOpCatalog, "SRC", "DISK1");
    running.KeepVolume();
    running.SetPhase(kPhaseWrite);
    const std::vector<std::string> kept = KeptFiles();
    Remove({"CatalogOperations.DAT", "CatalogOperations.IDX"});
    RemoveLeftOverWorkTables();
    EXPECT_EQ(KeptFiles(), kept);
    EXPECT_TRUE(IncompleteVolumes("SRC").empty());
}

TEST_F(LostMemoFile, TheRepairKeepsEveryRecordAndSaysHowManyMemosWereLost) {
    const struct {
        const char* Table;
        const char* Said;
        std::vector<std::string> After;
    } cases[] = {
        {"SRC_CAT",
         "Its Memo File D:\\SRC_CAT.BLB Was Missing, And A New, Empty One Is Made.  Every Record Is Kept; 3 "
         "Memos Were Lost",
         {"DISK1: A.TXT= B.TXT= C.TXT= (record: disk DISK1)", "DISK2: D.TXT= (record: disk DISK2)"}},
        {"SRC_SUM",
         "Its Memo File D:\\SRC_SUM.BLB Was Missing, And A New, Empty One Is Made.  Every Record Is Kept; 2 "
         "Memos Were Lost",
         {"DISK1: A.TXT=about A.TXT B.TXT=about B.TXT C.TXT=about C.TXT (record: )",
          "DISK2: D.TXT= (record: )"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        AddVolume("SRC", "DISK1", {"A.TXT", "B.TXT", "C.TXT"});
        AddVolume("SRC", "DISK2", {"D.TXT"});
        {
            // An entry without a memo loses none.
            auto cat = Table("SRC_CAT");
            cat->Open();
            ASSERT_TRUE(cat->Locate("FileName", Variant(std::string("D.TXT")), {}));
            cat->Edit();
            cat->FieldByName("Comment")->Clear();
            cat->Post();
        }
        Remove({std::string(c.Table) + ".BLB"});
        Driver.Shown.clear();
        Driver.Answer(IDOK);   // a table will not open: the tables are checked
        Driver.Answer(IDYES);  // repair it
        Driver.Answer(IDOK);   // the memos lost
        Open("SRC");
        EXPECT_EQ(CurrentCatalogName, "SRC");
        ASSERT_EQ(Driver.Shown.size(), 3u) << testing::PrintToString(Texts());
        EXPECT_TRUE(HasText(Driver.Shown[0].Text, "The Table " + std::string(c.Table) +
                                                      " Could Not Be Opened: The File D:\\" + c.Table +
                                                      ".BLB Is Missing."))
            << Driver.Shown[0].Text;
        EXPECT_TRUE(HasText(Driver.Shown[1].Text, "The Table " + std::string(c.Table) + " Is Damaged."));
        EXPECT_TRUE(HasText(Driver.Shown[2].Text, c.Said)) << Driver.Shown[2].Text;
        EXPECT_EQ(Volumes("SRC"), c.After);
        // Opened again, nothing is said; a memo written now is kept.
        Driver.Shown.clear();
        Open("SRC");
        EXPECT_TRUE(Driver.Shown.empty()) << testing::PrintToString(Texts());
        AddVolume("SRC", "DISK3", {"E.TXT"});
        dbsql::DefaultSession().SetActive(false);
        EXPECT_TRUE(Table(c.Table)->VerifyTable());
        EXPECT_EQ(Volumes("SRC").back(), "DISK3: E.TXT=about E.TXT (record: disk DISK3)");
        for (const char* label : {"DISK1", "DISK2", "DISK3"}) RemoveVolume("SRC", label);
    }
}

TEST_F(LostMemoFile, FoldersInTheWayOfTheRepairsCopiesDoNotStopIt) {
    AddVolume("SRC", "DISK1", {"A.TXT"});
    Remove({"SRC_CAT.BLB"});
    for (const char* folder : {"SRC_CAT.DAT~", "SRC_CAT.IDX~", "SRC_CAT.BLB~"})
        std::filesystem::create_directory(Root.Path() + "/" + folder);
    Driver.Shown.clear();
    Driver.Answer(IDOK);
    Driver.Answer(IDYES);
    Driver.Answer(IDOK);
    Open("SRC");
    EXPECT_EQ(CurrentCatalogName, "SRC");
    ASSERT_EQ(Driver.Shown.size(), 3u) << testing::PrintToString(Texts());
    EXPECT_TRUE(HasText(Driver.Shown[2].Text, "1 Memo Was Lost")) << Driver.Shown[2].Text;
    EXPECT_EQ(Volumes("SRC"), (std::vector<std::string>{"DISK1: A.TXT= (record: disk DISK1)"}));
}

TEST_F(LostConfigurations, TheDefinitionsAreMadeAgainFromTheCatalogsTablesAndToldOnce) {
    for (const std::vector<std::string>& gone :
         {std::vector<std::string>{"CatalogConfigs.DAT"},
          std::vector<std::string>{"CatalogConfigs.DAT", "CatalogConfigs.IDX"}}) {
        SCOPED_TRACE(gone.size());
        AddVolume("SRC", "DISK1", {"A.TXT"});
        AddVolume("DST", "DISK2", {"B.TXT"});
        Remove(gone);
        Driver.Shown.clear();
        Open("SRC");
        EXPECT_EQ(CurrentCatalogName, "SRC");
        ASSERT_EQ(Driver.Shown.size(), 1u) << testing::PrintToString(Texts());
        EXPECT_EQ(Driver.Shown[0].Text,
                  "Korvane's File Of Catalog Configurations D:\\CatalogConfigs.DAT Was Missing: It Is Made "
                  "Anew.\r\n\r\nThe Definitions Of These Catalogs, Whose Tables Are In D:\\, Are Made Again "
                  "From Their Tables, With Their Options At Their Defaults:\r\n    \"DST\"\r\n    "
                  "\"SRC\"\r\n\r\nSet Their Options Again (Catalog Options) Where You Had Changed Them.");
        EXPECT_EQ(Volumes("SRC"),
                  (std::vector<std::string>{"DISK1: A.TXT=about A.TXT (record: disk DISK1)"}));
        // The name lengths are the tables' own; the options their defaults.
        auto cfg = Table("CatalogConfigs");
        cfg->Open();
        ASSERT_TRUE(cfg->FindKey({Variant(std::string("SRC"))}));
        EXPECT_EQ(cfg->FieldByName("FileNameFieldLength")->AsInteger(), 30);
        EXPECT_EQ(cfg->FieldByName("FolderNameFieldLength")->AsInteger(), 60);
        EXPECT_EQ(cfg->FieldByName("ArchiveIDFieldLength")->AsInteger(), 20);
        EXPECT_EQ(cfg->FieldByName("DoZIP")->AsString(), "True");
        EXPECT_EQ(cfg->FieldByName("KeepActivityLog")->AsString(), "False");
        ASSERT_TRUE(cfg->FindKey({Variant(std::string("DST"))}));
        cfg->Close();
        // Told once: the other catalog opens without a word, and so does this one again.
        Driver.Shown.clear();
        Open("DST");
        EXPECT_EQ(CurrentCatalogName, "DST");
        Open("SRC");
        EXPECT_TRUE(Driver.Shown.empty()) << testing::PrintToString(Texts());
        RemoveVolume("SRC", "DISK1");
        RemoveVolume("DST", "DISK2");
    }
}

TEST_F(DamagedAtReadOnlyOpening, OneBoxSaysTheTableIsDamagedAndThatItsRepairNeedsTheRightToChange) {
    AddVolume("SRC", "DISK1", {"A.TXT"});
    Remove({"SRC_CAT.BLB"});
    for (bool foldersInTheWay : {false, true}) {
        SCOPED_TRACE(foldersInTheWay);
        if (foldersInTheWay)
            for (const char* folder : {"SRC_CAT.DAT~", "SRC_CAT.IDX~", "SRC_CAT.BLB~"})
                std::filesystem::create_directory(Root.Path() + "/" + folder);
        platform::testsupport::TReadOnlyFolder readOnly(Root.Path());
        Driver.Shown.clear();
        Open("SRC");
        EXPECT_TRUE(CurrentCatalogName.empty());
        ASSERT_EQ(Driver.Shown.size(), 1u) << testing::PrintToString(Texts());
        EXPECT_EQ(
            Driver.Shown[0].Text,
            "Catalog \"SRC\" Cannot Be Opened.\r\n\r\nThe Table SRC_CAT In D:\\ Is Damaged (The File "
            "D:\\SRC_CAT.BLB Is Missing).  It Can Be Repaired Only Where Korvane May Change The Catalog: "
            "Open The Catalog Where You May Write To Its Folder, And Korvane Offers To Repair It.");
        dbsql::DefaultSession().SetActive(false);
    }
}

// A duplicate erase of V:\DOC.BIN (volume VOL1 of SRC), resting on the copy W:\DOC.BIN (volume
// VOL2), killed in a process of its own with the file under its private name; W: may be a mount of
// the copy's folder. The user then deletes the kept copy.
struct TErasedBesideAGoneCopy {
    platform::testsupport::TTempFolder Vol1, Vol2, Seen;

    void EraseKilled(SettlePutsAFileBack& Test, const std::string& Catalogs, const std::string& WFolder) {
        for (const std::string& folder : {Vol1.Path(), Vol2.Path()})
            std::ofstream(folder + "/DOC.BIN") << "the document";
        Drives = std::make_unique<platform::testsupport::TScopedDrives>(
            "D=" + Catalogs + ";V=" + Vol1.Path() + "|label=VOL1|serial=0000B001;W=" + WFolder +
            "|label=VOL2|serial=0000B002");
        Test.AddVolume("SRC", "VOL1", {"DOC.BIN"});
        Test.AddVolume("SRC", "VOL2", {"DOC.BIN"});
        {
            // VOL2 is that disk as catalogued.
            auto sum = Test.Table("SRC_SUM");
            sum->Open();
            for (const auto& [label, serial] : {std::pair{"VOL1", 0xB001}, std::pair{"VOL2", 0xB002}}) {
                ASSERT_TRUE(sum->FindKey({Variant(std::string(label))}));
                sum->Edit();
                sum->FieldByName("SerialNumber")->SetAsInteger(int32_t(serial));
                sum->FieldByName("CatalogedFrom")->SetAsString(label[3] == '1' ? "V" : "W");
                sum->Post();
            }
        }
        dbsql::DefaultSession().SetActive(false);
        platform::testsupport::TChildProcess child([&] {
            const platform::TLeftFileNotes notes(LeftFileNotesFolder());
            TRemovedEntries removal("SRC", {"VOL1"}, false, TLeftDisk{'V', "VOL1", 0xB001});
            removal.Name("\\", "DOC.BIN");
            platform::TFileIdentity agreed, copy;
            platform::GetFileIdentity("V:\\DOC.BIN", agreed);
            platform::GetFileIdentity("W:\\DOC.BIN", copy);
            platform::TKeptCopyNote kept;
            kept.Volume = kept.Label = "VOL2";
            kept.Serial = 0xB002;
            kept.Drive = 'W';
            kept.Path = "\\DOC.BIN";
            kept.Size = copy.Size;
            kept.LastWrite = copy.LastWrite;
            kept.Catalog = "SRC";
            platform::SetFileFaultHook(
                [](platform::TFileOperation Op, const std::string& Native, int64_t, uint32_t) {
                    if (Op == platform::TFileOperation::Delete && Native.find("/~KV") != std::string::npos)
                        ::raise(SIGKILL);
                    return platform::TFileFault{};
                });
            platform::DeleteFileIfSame("V:\\DOC.BIN", agreed, {}, &kept);
            return 0;
        });
        ASSERT_EQ(child.Wait(), -1);
        ASSERT_FALSE(std::filesystem::exists(Vol1.Path() + "/DOC.BIN")) << "left under a private name";
        std::filesystem::remove(Vol2.Path() + "/DOC.BIN");
    }

    std::unique_ptr<platform::testsupport::TScopedDrives> Drives;
};

TEST_F(SettlePutsAFileBack, TheEntryRemovedForItIsListedWhereTheFileIs) {
    // The opening puts the file back under its own name (the copy it rested on is gone): VOL1 still
    // lists it, and VOL2, whose copy is gone, no longer does.
    TErasedBesideAGoneCopy erase;
    erase.EraseKilled(*this, Root.Path(), erase.Vol2.Path());
    if (HasFatalFailure()) return;
    Driver.Shown.clear();
    Open("SRC");
    EXPECT_EQ(CurrentCatalogName, "SRC");
    EXPECT_TRUE(std::filesystem::exists(erase.Vol1.Path() + "/DOC.BIN"));
    const std::vector<std::string> texts = Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_TRUE(HasText(texts.back(),
                        "The Copy On \"VOL2\" (W:\\DOC.BIN) Is Missing, So The Erase Was Not Finished: It Is "
                        "Back Under Its Own Name.  The Entry Of The Missing Copy Is Removed From Volume "
                        "\"VOL2\" Of Catalog \"SRC\"."))
        << testing::PrintToString(texts);
    for (const std::string& text : texts)
        EXPECT_FALSE(HasText(text, "Their Entries Are Now Removed")) << text;
    EXPECT_EQ(Volumes("SRC"), (std::vector<std::string>{"VOL1: DOC.BIN=about DOC.BIN (record: disk VOL1)",
                                                        "VOL2: (record: disk VOL2)"}));
    EXPECT_TRUE(InterruptedOperations("SRC").empty());
    EXPECT_TRUE(KeptFiles().empty()) << testing::PrintToString(KeptFiles());
    // Nothing is left to settle or to say.
    Driver.Shown.clear();
    Open("SRC");
    EXPECT_TRUE(Driver.Shown.empty()) << testing::PrintToString(Texts());
}

TEST_F(SettlePutsAFileBack, ACopyBehindAFailingDriveIsNotTakenForGone) {
    // W: shows the copy's folder through a mount that fails to answer at the opening: the copy
    // cannot be looked at, so the file goes back, and nothing of VOL2 is removed.
    if (const std::string why = platform::testsupport::FuseMountsUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    const struct {
        const char* What;
        std::function<void(platform::testsupport::TTestMount&)> Fail;
    } cases[] = {
        {"an I/O error", [](platform::testsupport::TTestMount& m) { m.FailWith(EIO); }},
        {"a driver that died", [](platform::testsupport::TTestMount& m) { m.KillDriver(); }},
        {"no permission", [](platform::testsupport::TTestMount& m) { m.FailWith(EACCES); }},
        {"a folder that cannot be listed", [](platform::testsupport::TTestMount& m) { m.FailWith(EIO, true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TErasedBesideAGoneCopy erase;
        platform::testsupport::TTestMount mount =
            platform::testsupport::TTestMount::PassThrough(erase.Vol2.Path(), erase.Seen.Path());
        ASSERT_TRUE(mount.Mounted()) << mount.Why();
        erase.EraseKilled(*this, Root.Path(), erase.Seen.Path());
        if (HasFatalFailure()) return;
        c.Fail(mount);
        Driver.Shown.clear();
        Open("SRC");
        EXPECT_EQ(CurrentCatalogName, "SRC");
        EXPECT_TRUE(std::filesystem::exists(erase.Vol1.Path() + "/DOC.BIN"));
        const std::vector<std::string> texts = Texts();
        ASSERT_FALSE(texts.empty());
        EXPECT_TRUE(HasText(texts.back(), "The Copy On \"VOL2\" (W:\\DOC.BIN) Cannot Be Compared With This File"))
            << testing::PrintToString(texts);
        EXPECT_TRUE(HasText(texts.back(), "So The Erase Was Not Finished: It Is Back Under Its Own Name."));
        for (const std::string& text : texts) EXPECT_FALSE(HasText(text, "Entry Of The Missing Copy")) << text;
        EXPECT_EQ(Volumes("SRC"),
                  (std::vector<std::string>{"VOL1: DOC.BIN=about DOC.BIN (record: disk VOL1)",
                                            "VOL2: DOC.BIN=about DOC.BIN (record: disk VOL2)"}));
        EXPECT_TRUE(InterruptedOperations("SRC").empty());
        RemoveVolume("SRC", "VOL1");
        RemoveVolume("SRC", "VOL2");
        erase.Drives.reset();
    }
}

}  // namespace
}  // namespace catalog
