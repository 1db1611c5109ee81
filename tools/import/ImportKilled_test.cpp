// An import killed (SIGKILL) at each phase of its operation record and at changes it makes to the
// program folder (writes, cut ends, deletes and renames, counted in the child: points spread over
// all of them), a volume new to the catalog and one imported before: the next opening of the
// catalog (every offer accepted) leaves the volume as it was or as the whole import leaves it, and
// the import run again leaves it whole. Every kill must land within the run.
//
// KORVANE_IMPORT_KILL_POINTS sets the number of changes killed at (4 by default); a number as
// large as the count of changes kills at every one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "catalog/CatalogOperations.h"
#include "catalog/GetStringForm.h"
#include "framework/stdctrls/Edit.h"
#include "platform/Files.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/TestChild.h"
#include "platform/testsupport/UserEnv.h"
#include "tools/import/ImportFilesForm.h"
#include "tools/import/testsupport/ImportFixture.h"

namespace tools::importkilltest {

using namespace framework;
using importtest::V;
using platform::testsupport::TTempFolder;

// Runs the import of the window's current profile under Label, the dialogs answered.
void RunImport(TFormDriver& Driver, const std::string& Label) {
    auto* window = TCustomForm::Create<TImportFilesForm>(Application);
    window->Show();
    Driver.RunPending();
    SetSleepHandler([window](uint32_t) {
        if (window->Progress) window->Progress->CloseBtn->Click();
    });
    Driver.AnswerWith([Label](TCustomForm& F) {
        auto& prompt = dynamic_cast<catalog::TGetStringForm&>(F);
        prompt.ResultString->SetText(Label);
        prompt.SetModalResult(mrOk);
    });
    window->BitBtn3Click();
    Driver.RunPending();
    window->Free();
    SetSleepHandler([](uint32_t) {});
}

// The import in a process of its own: this test program started again, running only this entry.
KORVANE_TEST_CHILD(ImportKilledChild) {
    const char* program = std::getenv("KORVANE_IMPORT_CHILD_PROGRAM");
    ASSERT_NE(program, nullptr) << "started without its program folder";
    const std::string results = std::getenv("KORVANE_IMPORT_CHILD_RESULTS");
    const int killAt = std::atoi(std::getenv("KORVANE_IMPORT_CHILD_KILL_AT_PHASE"));
    const int killAtChange = std::atoi(std::getenv("KORVANE_IMPORT_CHILD_KILL_AT_CHANGE"));
    TFormDriver driver;
    driver.Strict = false;
    platform::testsupport::ScopedUserEnv userEnv(results);  // the parent removes it
    platform::testsupport::TScopedDrives drives(std::string("P=") + program);
    SetClock([] { return EncodeDate(2003, 9, 15) + EncodeTime(10, 30, 0, 0); });
    catalog::ProgramFolder = "P:\\";
    catalog::CatalogDataFolder = "P:\\";
    catalog::CurrentCatalogName = "Games";
    int phase = 0;
    catalog::OperationPhaseHook = [&phase, killAt](const std::string&, const std::string&) {
        if (++phase == killAt) raise(SIGKILL);
    };
    // Counts the changes to the program folder (reported at the end) and kills the process at one.
    int changes = 0;
    std::optional<platform::TScopedFileFault> faults;
    faults.emplace([&](platform::TFileOperation Operation, const std::string& Path, int64_t, uint32_t) {
        using enum platform::TFileOperation;
        const bool change =
            Operation == Write || Operation == SetEndOfFile || Operation == Delete || Operation == Rename;
        if (change && Path.starts_with(std::string(program) + "/") && ++changes == killAtChange)
            raise(SIGKILL);
        return platform::TFileFault{};
    });
    RunImport(driver, "VOL");
    faults.reset();
    std::ofstream out(results + "/report");
    for (const auto& shown : driver.Shown) out << shown.Text << "\n";
    out << "phases: " << phase << "\n";
    out << "changes: " << changes << "\n";
    out.close();
    std::_Exit(0);
}

class ImportKilledTest : public importtest::ImportTest {
protected:
    TTempFolder Template, Results;

    void SetUp() override {
        ImportTest::SetUp();
        MakeCatalog();
    }
    void TearDown() override {
        catalog::OperationPhaseHook = {};
        ImportTest::TearDown();
    }
    void CloseEngine() {
        Driver.RunPending();
        dbsql::DefaultSession().SetActive(false);
    }
    // The volume: its record's counts, and its entries with their comments.
    static V Volume() {
        V out;
        for (const std::string& r :
             Rows("Games_SUM", {"CatalogVolumeLabel", "FilesOnDisk", "FilesInArchives"}))
            if (r.starts_with("VOL|")) out.push_back("record " + r);
        for (const std::string& r : Rows("Games_CAT", {"VolumeLabel", "FolderName", "FileName", "Comment"}))
            if (r.starts_with("VOL|")) out.push_back(r);
        return Sorted(out);
    }
    void RestoreTemplate() {
        CloseEngine();
        std::filesystem::remove(Results / "report");
        for (const auto& entry : std::filesystem::directory_iterator(Program.Path()))
            std::filesystem::remove_all(entry.path());
        std::filesystem::copy(Template.Path(), Program.Path(), std::filesystem::copy_options::recursive);
    }
    // The import in a child, killed at the phase or at the change to the program folder (0: never);
    // -1 when it was killed.
    int RunChild(int KillAtPhase, int KillAtChange = 0) {
        platform::testsupport::TChildProcess child([=, this] {
            setenv("KORVANE_IMPORT_CHILD_PROGRAM", Program.Path().c_str(), 1);
            setenv("KORVANE_IMPORT_CHILD_RESULTS", Results.Path().c_str(), 1);
            setenv("KORVANE_IMPORT_CHILD_KILL_AT_PHASE", std::to_string(KillAtPhase).c_str(), 1);
            setenv("KORVANE_IMPORT_CHILD_KILL_AT_CHANGE", std::to_string(KillAtChange).c_str(), 1);
            return platform::testsupport::ExecTestChild("ImportKilledChild", true);
        });
        return child.Wait();
    }
    // A figure the last child that ran to its end reported ("phases", "changes"); -1 when none.
    int Reported(const std::string& Name) {
        std::stringstream report;
        report << std::ifstream(Results / "report").rdbuf();
        const std::string text = report.str();
        const size_t at = text.rfind(Name + ": ");
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + Name.size() + 2);
    }

    // The catalog opened as at the next start, every offer accepted.
    void Reopen() {
        CloseEngine();
        TFormDriver answers;
        answers.Strict = false;
        for (int i = 0; i < 20; ++i) answers.Answer(IDYES);
        catalog::CurrentCatalogName = "Games";
        catalog::TCatalogStore().OpenCatalog(true);
        EXPECT_EQ(catalog::CurrentCatalogName, "Games");
    }

    void KillEverywhere(bool Again) {
        const auto listing = [](int Count, const std::string& Comment) {
            std::string text;
            for (int i = 0; i < Count; ++i) {
                std::string name = "FILE" + std::to_string(i) + ".TXT";
                text += name + std::string(20 - name.size(), ' ') + Comment + std::to_string(i % 3) + "\r\n";
            }
            return text;
        };
        WriteListing("first.txt", listing(300, "first "));
        WriteListing("again.txt", listing(200, "again "));
        {
            auto* window = TCustomForm::Create<TImportFilesForm>(Application);
            window->Show();
            Driver.RunPending();
            SetProfileOf(*window, {{"ImportFrom", "P:\\first.txt"}},
                         {{"FNStartCol", 1}, {"FNEndCol", 20}, {"CmtStartCol", 21}, {"CmtEndCol", 40}});
            window->Free();
        }
        if (Again) RunImport(Driver, "VOL");
        {
            // The listing the killed runs import.
            dbsql::TDbTable profiles(nullptr);
            profiles.SetDatabaseName("P:\\");
            profiles.SetTableName("FIProfiles");
            profiles.Open();
            profiles.First();
            profiles.Edit();
            profiles.FieldByName("ImportFrom")->SetAsString("P:\\again.txt");
            profiles.Post();
        }
        const V before = Volume();
        CloseEngine();
        std::filesystem::copy(
            Program.Path(), Template.Path(),
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        // The whole import in a child: what it leaves, its phases and its changes.
        ASSERT_EQ(RunChild(0), 0);
        const int phases = Reported("phases"), changes = Reported("changes");
        const V after = Volume();
        ASSERT_NE(before, after);
        ASSERT_EQ(phases, 3);  // start, write, done
        ASSERT_GT(changes, 1);
        // Kills at the phases, then at changes spread over all of them: the middle of each of
        // `points` equal stretches. A kill is raised before the counted change is made, so a kill
        // between two changes leaves the files as a kill at the second one does.
        const char* pointsText = std::getenv("KORVANE_IMPORT_KILL_POINTS");
        const int points = std::max(1, pointsText != nullptr ? std::atoi(pointsText) : 4);
        std::set<int> atChanges;
        for (int i = 0; i < points; ++i)
            atChanges.insert(1 + int(int64_t(changes) * (2 * i + 1) / (2 * points)));
        std::vector<std::pair<int, int>> kills;  // phase, change
        for (int phase = 1; phase <= phases; ++phase) kills.push_back({phase, 0});
        for (const int change : atChanges) kills.push_back({0, change});
        for (const auto& [phase, change] : kills) {
            const std::string where = std::string(Again ? "imported again" : "a new volume") +
                                      (phase > 0 ? ", killed at phase " + std::to_string(phase)
                                                 : ", killed at change " + std::to_string(change) + " of " +
                                                       std::to_string(changes));
            SCOPED_TRACE(where);
            RestoreTemplate();
            EXPECT_EQ(RunChild(phase, change), -1) << "the kill landed: the child had not finished";
            try {
                Reopen();
                const V now = Volume();
                EXPECT_TRUE(now == before || now == after) << testing::PrintToString(now);
                EXPECT_TRUE(catalog::InterruptedOperations("Games").empty());
                for (const auto& e : std::filesystem::directory_iterator(Program.Path())) {
                    const std::string name = UpperCase(e.path().filename().string());
                    EXPECT_FALSE(name.starts_with("KEPT") || name.starts_with("NEW."))
                        << name << " is left over";
                }
                if (now != after) {
                    CloseEngine();
                    EXPECT_EQ(RunChild(0), 0);
                    EXPECT_EQ(Volume(), after) << "the import run again";
                }
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
    }
};

struct KilledImportOfANewVolume : ImportKilledTest {};
struct KilledImportAgain : ImportKilledTest {};

TEST_F(KilledImportOfANewVolume, TheVolumeIsWholeOrAbsent) {
    KillEverywhere(false);
}

TEST_F(KilledImportAgain, TheVolumeIsWholeOrAsBefore) {
    KillEverywhere(true);
}

}  // namespace tools::importkilltest
