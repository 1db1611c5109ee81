// A disk catalogued again after a file on it changed only the letter case of its name (as a copy
// onto a FAT disk may): the catalog takes the disk's spelling, keeps what the user gave the entry,
// and Retrieve then reaches the file by the name the catalog holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/MessageWindow.h"
#include "catalog/ProgressForm.h"
#include "cataloging/run/CatalogProgressForm.h"
#include "controls/grid/CtlDbTable.h"
#include "dbsql/components/DbSession.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Seams.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/Edit.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/testsupport/TestDrives.h"
#include "platform/testsupport/UserEnv.h"
#include "tools/cleanup/DupCleanForm.h"
#include "tools/shared/testsupport/FuseFatDisk.h"
#include "tools/shared/testsupport/ToolRuns.h"

namespace tools {
namespace {

using namespace framework;
using platform::testsupport::TScopedDrives;
using platform::testsupport::TTempFolder;

// Each test starts from a blank state: SetUp creates the forms that cataloging reports through and
// publishes them in the catalog's globals. MapAndCreate must run before Catalogue, Annotate or
// Entries, since these need the drives it maps and the "Cases" tables it creates under P:.
class CaseChangeTest : public ::testing::Test {
protected:
    platform::testsupport::ScopedUserEnv Env;
    TFormDriver Driver;
    TTempFolder Program, Out;
    std::unique_ptr<TScopedDrives> Drives;
    catalog::TMsg* Msg = nullptr;
    catalog::TProgressForm* Progress = nullptr;
    TDupCleanForm* Form = nullptr;

    void SetUp() override {
        SetSleepHandler([](uint32_t) {});
        Driver.Strict = false;
        catalog::StopRequested = false;
        Msg = TCustomForm::Create<catalog::TMsg>(Application);
        Progress = TCustomForm::Create<catalog::TProgressForm>(Application);
        catalog::Msg = Msg;
        catalog::ProgressForm = Progress;
    }
    void TearDown() override {
        // Form is still set here only when an assertion ended the test before its own Free.
        if (Form) Form->Free();
        Form = nullptr;
        // The globals are cleared before the forms are freed, so nothing can reach a freed form
        // through them.
        catalog::Msg = nullptr;
        catalog::ProgressForm = nullptr;
        Msg->Free();
        Progress->Free();
        Driver.RunPending();
        dbsql::DefaultSession().SetActive(false);
        SetSleepHandler({});
        catalog::ProgramFolder.clear();
        catalog::CatalogDataFolder.clear();
        catalog::CurrentCatalogName.clear();
        // The mapping goes last, after the session has closed its tables on P:.
        Drives.reset();
    }
    // P: the program's folder with a new catalog, E: the disk (a folder or a mounted image), F: out.
    void MapAndCreate(const std::string& DiskEntry) {
        // Runs once per case, so the former mapping and the open session are dropped before the
        // program folder is wiped and built anew.
        Drives.reset();
        dbsql::DefaultSession().SetActive(false);
        Drives =
            std::make_unique<TScopedDrives>("P=" + Program.Path() + ";E=" + DiskEntry + ";F=" + Out.Path());
        std::filesystem::remove_all(Program.Path());
        std::filesystem::create_directories(Program.Path());
        catalog::ProgramFolder = "P:\\";
        catalog::CatalogDataFolder = "P:\\";
        testsupport::CreateProgramTables("P:\\");
        catalog::CurrentCatalogName = "Cases";
        catalog::TCatalogStore().CreateCatalogConfig(false, {40, 60, 30});
        catalog::TCatalogStore().OpenCatalog(true);
        ASSERT_EQ(catalog::CurrentCatalogName, "Cases");
        SetOption("WarnIfExists", "False");
    }
    // Edits the catalog's own row in CatalogConfigs, found by the key "Cases", so the
    // configuration must have been created first.
    void SetOption(const std::string& Name, const std::string& Value) {
        dbsql::TDbTable T(nullptr);
        T.SetDatabaseName("P:\\");
        T.SetTableName("CatalogConfigs");
        T.Open();
        ASSERT_TRUE(T.FindKey({Variant(std::string("Cases"))}));
        T.Edit();
        T.FieldByName(Name)->SetAsString(Value);
        T.Post();
    }
    // Scans the whole of E: from its root. The list of shown forms is emptied first, so that a
    // failure quotes only what this run displayed.
    void Catalogue() {
        cataloging::TCatalogRunRequest Request;
        Request.Fields.DriveLetter = 'E';
        Request.Fields.StartFolder = "E:\\";
        Request.Fields.Recurse = true;
        Request.PauseAfter = false;
        Driver.Shown.clear();
        const bool Done = cataloging::RunCatalogDisk(Request);
        std::string Said;
        for (const auto& S : Driver.Shown) Said += S.Caption + ": " + S.Text + "\n";
        ASSERT_TRUE(Done) << Said;
    }
    // "Folder|Name|Comment|Category" of each entry of the disk.
    std::vector<std::string> Entries() {
        dbsql::TDbTable T(nullptr);
        T.SetDatabaseName("P:\\");
        T.SetTableName("Cases_CAT");
        T.Open();
        std::vector<std::string> Out;
        for (T.First(); !T.Eof(); T.Next())
            Out.push_back(T.FieldByName("FolderName")->AsString() + "|" +
                          T.FieldByName("FileName")->AsString() + "|" + T.FieldByName("Comment")->AsString() +
                          "|" + T.FieldByName("CategoryCode")->AsString());
        // Sorting makes the result independent of the table's order. The comparison is by bytes,
        // so "\DOCS|" comes before "\|", because D is lower than the bar.
        std::sort(Out.begin(), Out.end());
        return Out;
    }
    // Stands in for the user's edit of an entry. The name must match in exact case, only the first
    // such row is changed, and the failure is reached only when no row matched.
    void Annotate(const std::string& Name, const std::string& Comment, const std::string& Category) {
        dbsql::TDbTable T(nullptr);
        T.SetDatabaseName("P:\\");
        T.SetTableName("Cases_CAT");
        T.Open();
        for (T.First(); !T.Eof(); T.Next())
            if (T.FieldByName("FileName")->AsString() == Name) {
                T.Edit();
                T.FieldByName("Comment")->SetAsString(Comment);
                T.FieldByName("CategoryCode")->SetAsString(Category);
                T.Post();
                return;
            }
        ADD_FAILURE() << Name;
    }
    // Keeps just the message boxes among the shown forms, so an empty result means that no message
    // appeared.
    std::vector<std::string> Messages() const {
        std::vector<std::string> Out;
        for (const auto& S : Driver.Shown)
            if (S.Kind == "message") Out.push_back(S.Text);
        return Out;
    }
};

TEST_F(CaseChangeTest, ACatalogueAgainTakesTheDisksSpellingAndRetrieveFindsTheFile) {
    struct TCase {
        const char* What;
        bool Fat;
    };
    for (const TCase C : {TCase{"a folder marked case-blind", false}, TCase{"a FAT image", true}}) {
        SCOPED_TRACE(C.What);
        // Declared before Fat, so the image is released before the folder that holds it is
        // removed.
        TTempFolder Work;
        std::unique_ptr<testsupport::TFuseFatDisk> Fat;
        std::string Disk = Work.Path() + "/disk", Entry;
        if (C.Fat) {
            Fat = std::make_unique<testsupport::TFuseFatDisk>(Work.Path(), 8, "CASES", "0000CA5E");
            if (!Fat->Mounted()) {
                std::cout << "no FUSE FAT driver here: the image is left out\n";
                // Without the driver only the image case is skipped; the folder case has already
                // run.
                continue;
            }
            Disk = Fat->Mount();
            Entry = Disk + "|image=" + Fat->Image() + "|type=removable";
        } else {
            std::filesystem::create_directories(Disk);
            // The plain folder is given the same label and serial that the image was created with,
            // so both cases present the same disk.
            Entry = Disk + "|label=CASES|serial=0000CA5E|fs=FAT|type=removable|case=blind";
        }
        std::filesystem::create_directories(Disk + "/docs");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the disk is scanned.
        std::ofstream(Disk + "/a.txt") << "the file";
        std::ofstream(Disk + "/docs/note.txt") << "the note";
        std::ofstream(Disk + "/same.txt") << "same";
        MapAndCreate(Entry);
        Catalogue();
        // Done between the two runs: finding these values later under A.TXT shows that the old
        // entry was carried over and not replaced by a fresh one.
        Annotate("a.txt", "Kept Comment", "TEXT");
        // The disk now spells the file and the folder in capitals (written anew under that name).
        std::filesystem::remove(Disk + "/a.txt");
        // The old file is removed first because on a case-blind disk opening A.TXT would just
        // reopen a.txt and leave its spelling as it was. The content stays the same, so only the
        // name differs.
        std::ofstream(Disk + "/A.TXT") << "the file";
        std::filesystem::remove_all(Disk + "/docs");
        std::filesystem::create_directories(Disk + "/DOCS");
        std::ofstream(Disk + "/DOCS/note.txt") << "the note";
        Catalogue();
        // Listed in the sorted order of Entries. The whole list is compared, so a leftover a.txt
        // or \docs entry would fail the test as well. The image's label goes in at index 2, since
        // CASES sorts between A.TXT and same.txt.
        std::vector<std::string> Expected{"\\DOCS|note.txt||", "\\|A.TXT|Kept Comment|TEXT", "\\|same.txt||"};
        // The FAT driver shows the image's label as a file of the root.
        if (C.Fat) Expected.insert(Expected.begin() + 2, "\\|CASES||");
        EXPECT_EQ(Entries(), Expected);

        // Retrieve reaches the file by the catalog's name.
        Form = TCustomForm::Create<TDupCleanForm>(Application);
        // Mode and pattern are set before Show, and the pending work is run before the result
        // table is read.
        Form->Mode = 2;
        Form->PatternEdit->SetText("*");
        Form->Show();
        Driver.RunPending();
        dbsql::TDbTable& R = *Form->ResultTable;
        // At counts the records passed, so Row ends as the zero-based position of A.TXT, or stays
        // -1 if it was not found.
        int Row = -1, At = 0;
        for (R.First(); !R.Eof(); R.Next(), ++At)
            if (R.FieldByName("FileName")->AsString() == "A.TXT") Row = At;
        ASSERT_GE(Row, 0);
        // Back to the first record, so that the grid starts at the top and the position counted
        // above matches its rows.
        R.First();
        Driver.RunPending();
        const TRect Cell = Form->Grid->CellRect(Row, 0);
        Driver.Click(*Form->Grid, (Cell.Left + Cell.Right) / 2, (Cell.Top + Cell.Bottom) / 2);
        Driver.Click(*Form->RetrieveBtn);
        Form->RetrieveDestination->SetText("F:\\");
        // Emptied just before the start, so the check for messages covers the retrieval alone.
        Driver.Shown.clear();
        Driver.Click(*Form->StartRetrieveBtn);
        EXPECT_EQ(Messages(), std::vector<std::string>{});
        EXPECT_EQ(platform::testsupport::ReadNativeFile(Out / "A.TXT"), "the file");
        Form->Free();
        Form = nullptr;
        // Both cases share the output folder, so a copy left by the first would let the second
        // pass without retrieving anything.
        std::filesystem::remove(Out / "A.TXT");
    }
}

}  // namespace
}  // namespace tools
