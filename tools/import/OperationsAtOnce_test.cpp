// Four processes change one catalog at the same moment: one catalogues a new volume, one uncatalogues
// a volume, one moves a volume to another catalog, one imports a listing as a volume. Lock conflicts
// between them are waited for: none ends in a raw engine error, every volume ends whole where its
// operation puts it, no operation record is left, and the activity log holds every operation's line.
// The moments each operation began and ended, as its own process took them, show that the four ran
// at one time.
//
// KORVANE_AT_ONCE_ROUNDS sets the number of rounds (2 by default).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/GetStringForm.h"
#include "catalog/SelectCatalogForm.h"
#include "cataloging/editors/SelectVolumeForms.h"
#include "cataloging/manager/CatalogManagerForm.h"
#include "cataloging/run/CatalogProgressForm.h"
#include "cataloging/testsupport/OperationsAtOnce.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Edit.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/TestChild.h"
#include "platform/testsupport/UserEnv.h"
#include "tools/import/ImportFilesForm.h"
#include "tools/import/testsupport/ImportFixture.h"

namespace tools::atoncetest {

using namespace framework;
using importtest::V;
using platform::testsupport::TScopedDrives;
using platform::testsupport::TTempFolder;

// The fixture builds two catalogs, closes the database session and copies the program folder to
// Template; each round copies it back, so that rounds start alike. The test then starts one child
// process per value here, passing the operation's number, the results folder and the drive map in
// environment variables, and the child turns the number back into a TAtOnce for RunAtOnce. When
// the children have exited, the parent reads their reports and opens the tables again to count
// entries, search the log and verify. The values run from 1 without gaps because the report loop
// counts from 1 to 4.
enum class TAtOnce { Catalog = 1, Uncatalog, Move, Import };
// Every volume here has this many files, so a count shows a volume that is not whole: 249 means a
// lost entry, 500 a volume entered twice.
constexpr int kVolumeFiles = 250;

// The operation as the user starts it, the dialogs answered.
void RunAtOnce(TFormDriver& Driver, TAtOnce Op) {
    // All four operations start from Games; Move picks its target, Other, in the dialog.
    catalog::CurrentCatalogName = "Games";
    catalog::StopRequested = false;
    switch (Op) {
        case TAtOnce::Catalog: {
            // The request holds no label: D: is the drive map's NewDisk, whose label NEWVOL is the
            // one the test looks for afterwards.
            cataloging::TCatalogRunRequest request;
            request.Fields.DriveLetter = 'D';
            request.Fields.StartFolder = "D:\\";
            request.Fields.Recurse = true;
            request.Fields.KeepInMemory = true;
            request.PauseAfter = false;
            cataloging::RunCatalogDisk(request);
            break;
        }
        case TAtOnce::Uncatalog: {
            auto* f = TCustomForm::Create<cataloging::TSelectVolumeIDForm>(Application);
            f->Show();
            Driver.RunPending();
            // This has to be the label of a volume SetUp catalogued.
            f->VSpec->SetText("UNCAT");
            f->ProceedClick();
            f->Free();
            break;
        }
        case TAtOnce::Move: {
            auto* f = TCustomForm::Create<cataloging::TCatalogManagerForm>(Application);
            f->Show();
            Driver.RunPending();
            // The answer is set before the click below, which brings up the dialog. The cast is to
            // a reference, so a different form throws std::bad_cast instead of being answered by
            // mistake.
            Driver.AnswerWith([](TCustomForm& Form) {
                auto& picker = dynamic_cast<catalog::TSelectCatalogForm&>(Form);
                if (picker.CfgTable2->FindKey({Variant(std::string("Other"))})) picker.SelectBtnClick();
            });
            f->BitBtn2Click();
            // The order of the tests matters: Locate runs on an open table, and the copy starts
            // with MOVED as the current row. If one of them fails nothing is moved, and the test
            // finds MOVED still counted in Games. The button handed over as sender is MoveBtn, as
            // the volume has to leave Games.
            if (f->SSummaryTable->Active() && f->DSummaryTable->Active() &&
                f->SSummaryTable->Locate("CatalogVolumeLabel", Variant(std::string("MOVED")), {}))
                f->CopyBtnClick(f->MoveBtn);
            f->Free();
            break;
        }
        case TAtOnce::Import: {
            auto* window = TCustomForm::Create<TImportFilesForm>(Application);
            window->Show();
            Driver.RunPending();
            window->KeepInMemory->SetChecked(true);
            // The run's closing wait ends at once; every other wait (a lock another process holds) is
            // a real one.
            SetSleepHandler([window](uint32_t Ms) {
                // Progress is tested first because the handler can be called while the window has
                // no progress form.
                if (window->Progress && window->Progress->CloseBtn->Visible())
                    window->Progress->CloseBtn->Click();
                // This runs after the click as well, so the closing wait still takes one interval
                // of Ms.
                std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
            });
            Driver.AnswerWith([](TCustomForm& F) {
                auto& prompt = dynamic_cast<catalog::TGetStringForm&>(F);
                prompt.ResultString->SetText("IMPORTED");
                prompt.SetModalResult(mrOk);
            });
            window->BitBtn3Click();
            Driver.RunPending();
            window->Free();
            // The handler captured the window's pointer and must not outlive the window: the
            // RunPending at the end could otherwise call it on a freed form.
            SetSleepHandler({});
            break;
        }
    }
    Driver.RunPending();
}

// One operation in a process of its own (see OperationsAtOnce.h), so that the four run together.
KORVANE_TEST_CHILD(OperationsAtOnceChild) {
    // Without this check a child started by hand would pass a null pointer to atoi.
    const char* op = std::getenv("KORVANE_AT_ONCE_OPERATION");
    ASSERT_NE(op, nullptr) << "started without its operation";
    cataloging::runtest::RunOperationAtOnce(
        std::getenv("KORVANE_AT_ONCE_RESULTS"), std::getenv("KORVANE_AT_ONCE_DRIVES"), op,
        [op](TFormDriver& Driver) { RunAtOnce(Driver, TAtOnce(std::atoi(op))); });
}

class OperationsAtOnceTest : public importtest::ImportTest {
protected:
    platform::testsupport::ScopedUserEnv UserEnv;
    // NewDisk is the folder behind D: in the children, so it has to last until they have exited.
    TTempFolder Template, Results, NewDisk;
    std::string DriveSpec;

    // Each name is padded to 20 characters so that its comment starts in column 21, where the
    // import profile expects it: IMP7.TXT has 8 characters and gets 12 blanks before "note 7". A
    // prefix must keep names within 20 characters, since the subtraction is unsigned and would
    // wrap to a huge count.
    static std::string Listing(const std::string& Prefix) {
        std::string text;
        for (int i = 0; i < kVolumeFiles; ++i) {
            const std::string name = Prefix + std::to_string(i) + ".TXT";
            text += name + std::string(20 - name.size(), ' ') + "note " + std::to_string(i) + "\r\n";
        }
        return text;
    }
    void CatalogueVolume(const std::string& Label) {
        TTempFolder disk;
        for (int i = 0; i < kVolumeFiles; ++i)
            disk.WriteFile("F" + std::to_string(i % 5) + "/" + Label + std::to_string(i) + ".DAT", "x");
        // Assigning the new map directly would construct it first and destroy the old one second,
        // and the old one's destructor would then undo the new map.
        Drives.reset();  // a map replaced puts back the one before it
        Drives =
            std::make_unique<TScopedDrives>("D=" + disk.Path() + "|label=" + Label +
                                            "|serial=12345678|size=1457664|cluster=512;P=" + Program.Path());
        cataloging::TCatalogRunRequest request;
        request.Fields.DriveLetter = 'D';
        request.Fields.StartFolder = "D:\\";
        request.Fields.Recurse = true;
        request.PauseAfter = false;
        ASSERT_TRUE(cataloging::RunCatalogDisk(request)) << Label;
    }

    void SetUp() override {
        ImportTest::SetUp();
        MakeCatalog();
        // One volume to remove, one to move, and STAYS, which no operation touches and which must
        // come through with its count unchanged.
        CatalogueVolume("UNCAT");
        CatalogueVolume("MOVED");
        CatalogueVolume("STAYS");
        catalog::CurrentCatalogName = "Other";
        {
            // The store is closed at the end of this block, before the current catalog goes back
            // to Games.
            catalog::TCatalogStore store;
            store.CreateCatalogConfig(false, {30, 60, 20});
            store.OpenCatalog(true);
        }
        catalog::CurrentCatalogName = "Games";
        // The import's profile: the listing, its name and comment columns.
        WriteListing("listing.txt", Listing("IMP"));
        {
            // RunAtOnce sets no profile of its own, so the import depends on the one stored here.
            auto* window = TCustomForm::Create<TImportFilesForm>(Application);
            window->Show();
            Driver.RunPending();
            SetProfileOf(*window, {{"ImportFrom", "P:\\listing.txt"}},
                         {{"FNStartCol", 1}, {"FNEndCol", 20}, {"CmtStartCol", 21}, {"CmtEndCol", 40}});
            window->Free();
        }
        // The files are spread over seven folders: with 250 files, N0 to N4 get 36 each and N5 and
        // N6 get 35.
        for (int i = 0; i < kVolumeFiles; ++i)
            NewDisk.WriteFile("N" + std::to_string(i % 7) + "/NEW" + std::to_string(i) + ".DAT", "n");
        DriveSpec = "D=" + NewDisk.Path() +
                    "|label=NEWVOL|serial=0BADF00D|size=1457664|cluster=512;P=" + Program.Path();
        Driver.RunPending();
        // The session is closed before the copy so that Template gets the files of closed tables.
        dbsql::DefaultSession().SetActive(false);
        std::filesystem::copy(
            Program.Path(), Template.Path(),
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    }

    void RestoreTemplate() {
        Driver.RunPending();
        dbsql::DefaultSession().SetActive(false);
        // Results are emptied too, or the last round's files could be taken for this round's.
        for (const auto& entry : std::filesystem::directory_iterator(Results.Path()))
            std::filesystem::remove_all(entry.path());
        // The folder's contents go, not the folder, since P: is mapped to its path. Copying over
        // them instead would leave behind files that the last round added.
        for (const auto& entry : std::filesystem::directory_iterator(Program.Path()))
            std::filesystem::remove_all(entry.path());
        std::filesystem::copy(Template.Path(), Program.Path(), std::filesystem::copy_options::recursive);
    }
    // The number of entries of each volume of a catalog.
    static std::map<std::string, int> Volumes(const std::string& Catalog) {
        std::map<std::string, int> volumes;
        // Adding 0 creates the key, so a volume with a record but no entries shows as 0 instead of
        // going unseen.
        for (const std::string& label : Rows(Catalog + "_SUM", {"CatalogVolumeLabel"})) volumes[label] += 0;
        for (const std::string& label : Rows(Catalog + "_CAT", {"VolumeLabel"})) ++volumes[label];
        return volumes;
    }
};

TEST_F(OperationsAtOnceTest, NoneEndsInARawEngineErrorAndTheLogKeepsEveryLine) {
    const char* roundsText = std::getenv("KORVANE_AT_ONCE_ROUNDS");
    // Text that is not a number, 0 and negative values all give 2 rounds, as atoi returns 0 for
    // "abc".
    const int rounds = roundsText != nullptr && std::atoi(roundsText) > 0 ? std::atoi(roundsText) : 2;
    for (int round = 1; round <= rounds; ++round) {
        const std::string where = "round " + std::to_string(round);
        RestoreTemplate();
        std::vector<std::unique_ptr<platform::testsupport::TChildProcess>> children;
        // The lambda takes op by value, as the loop variable changes with each child.
        for (const TAtOnce op : {TAtOnce::Catalog, TAtOnce::Uncatalog, TAtOnce::Move, TAtOnce::Import})
            children.push_back(std::make_unique<platform::testsupport::TChildProcess>([this, op] {
                setenv("KORVANE_AT_ONCE_OPERATION", std::to_string(int(op)).c_str(), 1);
                setenv("KORVANE_AT_ONCE_RESULTS", Results.Path().c_str(), 1);
                setenv("KORVANE_AT_ONCE_DRIVES", DriveSpec.c_str(), 1);
                return platform::testsupport::ExecTestChild("OperationsAtOnceChild", true);
            }));
        // They begin together once every child is ready (or has had two minutes to get there).
        EXPECT_TRUE(cataloging::runtest::LetOperationsGoTogether(Results.Path(), 4)) << where;
        // Waiting comes after the start signal: the children hold back for it, so waiting first
        // would block both sides.
        for (auto& child : children) EXPECT_EQ(child->Wait(), 0) << where;
        // The four operations ran at one time: each began before any other ended, so that there is
        // a moment at which all four were under way.
        std::string intervals;
        // The call fills intervals before the message is put together, so a failure shows the
        // times.
        EXPECT_TRUE(cataloging::runtest::OperationsOverlapped(Results.Path(), 4, intervals))
            << where << ": the operations did not overlap;" << intervals;
        std::string reports;
        for (int op = 1; op <= 4; ++op) {
            const std::string text = cataloging::runtest::OperationReport(Results.Path(), op);
            reports += "operation " + std::to_string(op) + ":\n" + text;
            // The plain "Error" also matches "Engine Error"; the longer texts make the failure
            // message more exact. The search is case-sensitive.
            for (const char* never : {"Engine Error", "lock failure", "is already locked",
                                      "in use by another", "escaped:", "Error", "Incomplete"})
                EXPECT_EQ(text.find(never), std::string::npos)
                    << where << ", operation " << op << ": " << never << "\n"
                    << text;
        }
        Driver.RunPending();
        // Closing the session makes the reads below open the tables afresh, as the children left
        // them.
        dbsql::DefaultSession().SetActive(false);
        const std::map<std::string, int> games = Volumes("Games"), other = Volumes("Other");
        // The whole map is compared, so this also requires that UNCAT and MOVED are gone from
        // Games, records included.
        EXPECT_EQ(games, (std::map<std::string, int>{
                             {"IMPORTED", kVolumeFiles}, {"NEWVOL", kVolumeFiles}, {"STAYS", kVolumeFiles}}))
            << where << "\n"
            << reports;
        EXPECT_EQ(other, (std::map<std::string, int>{{"MOVED", kVolumeFiles}})) << where << "\n" << reports;
        // Lines are looked for anywhere in the log, as the four operations may finish in any
        // order.
        const V log = Rows("Games_LOG", {"Operation"});
        for (const char* line :
             {"CATALOGED: Volume ID = \"NEWVOL\" From Drive D:", "UNCATALOGED: Volume ID = \"UNCAT\"",
              "Move Volume \"MOVED\" To Other", "CATALOGED: Volume ID = \"IMPORTED\" From Text File"})
            EXPECT_NE(std::find(log.begin(), log.end(), std::string(line)), log.end())
                << where << ": " << line << "\n"
                << testing::PrintToString(log);
        EXPECT_TRUE(catalog::StaleOperations().empty()) << where;
        // Right counts do not prove a table sound, so each one is verified as well.
        for (const char* table : {"Games_SUM", "Games_CAT", "Games_LOG", "Other_SUM", "Other_CAT"}) {
            dbsql::TDbTable t(nullptr);
            t.SetDatabaseName("P:\\");
            t.SetTableName(table);
            EXPECT_TRUE(t.VerifyTable()) << where << ": " << table;
        }
    }
}

}  // namespace tools::atoncetest
