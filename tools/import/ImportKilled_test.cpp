// An import killed (SIGKILL) at each phase of its operation record and at random moments, a volume
// new to the catalog and one imported before: the next opening of the catalog (every offer
// accepted) leaves the volume as it was or as the whole import leaves it, and the import run again
// leaves it whole.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "catalog/CatalogOperations.h"
#include "catalog/GetStringForm.h"
#include "framework/stdctrls/Edit.h"
#include "platform/testsupport/ChildProcess.h"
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

// The import in a process of its own: this test program started again, running only this test.
TEST(ImportKilledChild, Run) {
    const char* program = std::getenv("KORVANE_IMPORT_CHILD_PROGRAM");
    if (program == nullptr) GTEST_SKIP() << "the child process of the tests of killed imports";
    const std::string results = std::getenv("KORVANE_IMPORT_CHILD_RESULTS");
    const int killAt = std::atoi(std::getenv("KORVANE_IMPORT_CHILD_KILL_AT_PHASE"));
    TFormDriver driver;
    driver.Strict = false;
    platform::testsupport::ScopedUserEnv userEnv;
    platform::testsupport::TScopedDrives drives(std::string("P=") + program);
    SetClock([] { return EncodeDate(2003, 9, 15) + EncodeTime(10, 30, 0, 0); });
    catalog::ProgramFolder = "P:\\";
    catalog::CatalogDataFolder = "P:\\";
    catalog::CurrentCatalogName = "Games";
    int phase = 0;
    if (killAt > 0)
        catalog::OperationPhaseHook = [&phase, killAt](const std::string&, const std::string&) {
            if (++phase == killAt) raise(SIGKILL);
        };
    std::ofstream(results + "/started") << "started\n";
    RunImport(driver, "VOL");
    std::ofstream out(results + "/report");
    for (const auto& shown : driver.Shown) out << shown.Text << "\n";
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
        for (const char* name : {"started", "report"}) std::filesystem::remove(Results / name);
        for (const auto& entry : std::filesystem::directory_iterator(Program.Path()))
            std::filesystem::remove_all(entry.path());
        std::filesystem::copy(Template.Path(), Program.Path(), std::filesystem::copy_options::recursive);
    }
    // The import in a child, killed at the phase (0: never) or after Delay seconds (when set).
    int RunChild(int KillAtPhase, double Delay = -1) {
        platform::testsupport::TChildProcess child([=, this] {
            setenv("KORVANE_IMPORT_CHILD_PROGRAM", Program.Path().c_str(), 1);
            setenv("KORVANE_IMPORT_CHILD_RESULTS", Results.Path().c_str(), 1);
            setenv("KORVANE_IMPORT_CHILD_KILL_AT_PHASE", std::to_string(KillAtPhase).c_str(), 1);
            const int devNull = open("/dev/null", O_WRONLY);
            dup2(devNull, 1);
            char self[4096] = {};
            if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 126;
            char filter[] = "--gtest_filter=ImportKilledChild.Run";
            char* argv[] = {self, filter, nullptr};
            execv(self, argv);
            return 127;
        });
        if (Delay >= 0) {
            for (int i = 0; i < 12000 && !std::filesystem::exists(Results / "started"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::duration<double>(Delay));
            child.Kill();
        }
        return child.Wait();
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
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(RunChild(0), 0);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const V after = Volume();
        ASSERT_NE(before, after);
        std::mt19937 random(20261213u + Again);
        constexpr int kPhases = 3;  // start, write, done
        for (int kill = 1; kill <= kPhases + 2; ++kill) {
            const bool atPhase = kill <= kPhases;
            const double delay = std::uniform_real_distribution<double>(0.0, 1.2 * seconds)(random);
            const std::string where = std::string(Again ? "imported again" : "a new volume") +
                                      (atPhase ? ", killed at phase " + std::to_string(kill)
                                               : ", killed at " + std::to_string(delay) + " s");
            SCOPED_TRACE(where);
            RestoreTemplate();
            const int result = RunChild(atPhase ? kill : 0, atPhase ? -1 : delay);
            if (atPhase) {
                EXPECT_EQ(result, -1) << "the child reached the phase";
            }
            Reopen();
            const V now = Volume();
            EXPECT_TRUE(now == before || now == after) << testing::PrintToString(now);
            EXPECT_TRUE(catalog::InterruptedOperations("Games").empty());
            for (const auto& e : std::filesystem::directory_iterator(Program.Path())) {
                const std::string name = UpperCase(e.path().filename().string());
                EXPECT_FALSE(name.starts_with("KEPT") || name.starts_with("NEW.")) << name << " is left over";
            }
            if (now != after) {
                CloseEngine();
                EXPECT_EQ(RunChild(0), 0);
                EXPECT_EQ(Volume(), after) << "the import run again";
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
