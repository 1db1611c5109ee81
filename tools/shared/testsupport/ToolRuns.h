#pragma once
// Test help for the tools' runs killed in a process of their own: the program tables and a
// catalogued disk to start from, the child started again from this test program and the count of
// operations it reports, the hook that kills it at the operation asked for, and the program's
// opening of the catalog with every question answered Yes; a run on a catalog disk that fails.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalog/CatalogStore.h"
#include "catalog/FormParts.h"
#include "catalog/Globals.h"
#include "catalog/MessageWindow.h"
#include "catalog/ProgramTables.h"
#include "catalog/ProgressForm.h"
#include "cataloging/run/CatalogProgressForm.h"
#include "dbsql/components/DbSession.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Seams.h"
#include "framework/ui/Messages.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/SweepPoints.h"
#include "platform/testsupport/TestDrives.h"
#include "platform/testsupport/UserEnv.h"

namespace tools::testsupport {

// The program's own tables, CatalogConfigs and Categories, made empty in Folder ("P:\").
inline void CreateProgramTables(const std::string& Folder) {
    for (const catalog::TTableSchema* Schema :
         {&catalog::CatalogConfigsSchema(), &catalog::CategoriesSchema()}) {
        dbsql::TDbTable T(nullptr);
        T.SetDatabaseName(Folder);
        T.SetTableName(Schema->TableName);
        catalog::DefineTable(T, *Schema);
        T.CreateTable();
    }
}

// Catalogues StartFolder ("D:\", "S:\FILES\") of drive Drive into the current catalog, folders
// below included, without the pause after; false when the run did not end well.
inline bool CatalogueFolder(char Drive, const std::string& StartFolder) {
    cataloging::TCatalogRunRequest Request;
    Request.Fields.DriveLetter = Drive;
    Request.Fields.StartFolder = StartFolder;
    Request.Fields.Recurse = true;
    Request.PauseAfter = false;
    return cataloging::RunCatalogDisk(Request);
}

// Runs Open (the program's opening of a catalog) with every question answered Yes; the texts
// shown, one a line.
inline std::string ShownAnsweringYes(const std::function<void()>& Open) {
    framework::TFormDriver Answers;
    Answers.Strict = false;
    for (int I = 0; I < 20; ++I) Answers.Answer(framework::IDYES);
    Open();
    std::string Told;
    for (const auto& S : Answers.Shown) Told += S.Text + "\n";
    return Told;
}

// The program's next opening of the current catalog (the session's tables closed first), every
// question answered Yes; the texts shown.
inline std::string ReopenAnsweringYes() {
    return ShownAnsweringYes([] {
        dbsql::DefaultSession().SetActive(false);
        catalog::TCatalogStore().OpenCatalog(true);
    });
}

// A run that changes the catalog (Act, made as the user makes it), on a catalog disk that fails every
// write, or every read, of the files Hit picks (native paths) with an input/output error from the
// K-th on, for four values of K spread over what one whole run makes (KORVANE_IO_ERROR_POINTS sets
// another number, 0 every one); Prepare sets up each run afresh. A failure that escapes Act is said as the
// program's handler says it. Whatever is shown must be in the program's words: no engine message
// with its number, no complaint of a table the failure closed, no abort in place of the failure.
// The catalog is then opened again with every question answered Yes, and Check looks at what is
// left, given all that was shown (one text a line).
inline void FailCatalogDiskAtPoints(framework::TFormDriver& Driver, bool Reads,
                                    const std::function<bool(const std::string&)>& Hit,
                                    const std::function<void()>& Prepare, const std::function<void()>& Act,
                                    const std::function<void(const std::string&)>& Check) {
    catalog::InstallExceptionHandler();
    struct TRestore {
        ~TRestore() { framework::Application->OnException = nullptr; }
    } Restore;
    const platform::TFileOperation Failing =
        Reads ? platform::TFileOperation::Read : platform::TFileOperation::Write;
    const auto ActAsTheProgram = [&] {
        try {
            Act();
        } catch (const std::exception& E) {
            catalog::ShowProgramException(nullptr, E);
        }
    };
    Prepare();
    int Count = 0;
    {
        platform::TScopedFileFault Counting(
            [&](platform::TFileOperation Op, const std::string& Native, int64_t, uint32_t) {
                if (Op == Failing && Hit(Native)) ++Count;
                return platform::TFileFault{};
            });
        ActAsTheProgram();
    }
    ASSERT_GT(Count, 3);
    for (const int K : platform::testsupport::SweepPoints("KORVANE_IO_ERROR_POINTS", 4, Count)) {
        SCOPED_TRACE(std::string(Reads ? "reads" : "writes") + " failing from " + std::to_string(K) + " of " +
                     std::to_string(Count));
        Prepare();
        Driver.Shown.clear();
        {
            int N = 0;
            platform::TScopedFileFault Fault(
                [&](platform::TFileOperation Op, const std::string& Native, int64_t, uint32_t) {
                    return Op == Failing && Hit(Native) && ++N >= K
                               ? platform::TFileFault{platform::ERROR_IO_DEVICE, 0}
                               : platform::TFileFault{};
                });
            ActAsTheProgram();
        }
        std::string Said;
        for (const auto& S : Driver.Shown) Said += S.Text + "\n";
        for (const char* Never : {"Engine Error", "Cannot perform this operation", "Operation aborted"})
            EXPECT_EQ(Said.find(Never), std::string::npos) << Said;
        ReopenAnsweringYes();
        Check(Said);
    }
}

// A child as RunCountingChild runs it, started and left running beside the test (several at once,
// each on drives of its own); CountedBy tells its count once it has ended.
inline std::unique_ptr<platform::testsupport::TChildProcess> StartCountingChild(
    const char* Test, const platform::testsupport::TTempFolder& Results,
    const std::vector<std::pair<std::string, std::string>>& Environment) {
    std::filesystem::remove(Results / "count");
    return std::make_unique<platform::testsupport::TChildProcess>([&] {
        for (const auto& [Name, Value] : Environment) setenv(Name.c_str(), Value.c_str(), 1);
        return platform::testsupport::ExecTestChild(Test);
    });
}

// Waits for a child StartCountingChild started: its count when it ended well, -1 when it was killed
// (or failed).
inline int CountedBy(platform::testsupport::TChildProcess& Child,
                     const platform::testsupport::TTempFolder& Results) {
    if (Child.Wait() != 0) return -1;
    int Count = -1;
    std::ifstream(Results / "count") >> Count;
    return Count;
}

// The child entry Test (KORVANE_TEST_CHILD, see TestChild.h) run in a process of its own, this test
// program started again with Environment set; the child writes the count of its operations to
// Results/count. That count when the child ended well, -1 when it was killed (or failed).
inline int RunCountingChild(const char* Test, const platform::testsupport::TTempFolder& Results,
                            const std::vector<std::pair<std::string, std::string>>& Environment) {
    const auto Child = StartCountingChild(Test, Results, Environment);
    return CountedBy(*Child, Results);
}

// In the child: counts each file operation Counts accepts on a path inside one of Folders into
// Operations, and kills the process (SIGKILL) at the KillAt-th (0: never).
inline void KillAtCountedOperation(
    const std::vector<std::string>& Folders, int KillAt, int& Operations,
    const std::function<bool(platform::TFileOperation Op, const std::string& Path, int64_t Position)>&
        Counts) {
    platform::SetFileFaultHook([Folders, KillAt, &Operations, Counts](platform::TFileOperation Op,
                                                                      const std::string& Path,
                                                                      int64_t Position, uint32_t) {
        if (!Counts(Op, Path, Position)) return platform::TFileFault{};
        for (const std::string& Folder : Folders)
            if (Path.starts_with(Folder + "/") && ++Operations == KillAt) ::raise(SIGKILL);
        return platform::TFileFault{};
    });
}

inline void KillAtCountedOperation(const std::vector<std::string>& Folders, int KillAt, int& Operations,
                                   const std::function<bool(platform::TFileOperation)>& Counts) {
    KillAtCountedOperation(
        Folders, KillAt, Operations,
        [Counts](platform::TFileOperation Op, const std::string&, int64_t) { return Counts(Op); });
}

// In the child, its run ended: the hook taken away, Operations written to Results/count, and the
// process ended at once.
[[noreturn]] inline void EndCountingChild(const std::string& Results, int Operations) {
    platform::SetFileFaultHook({});
    std::ofstream(Results + "/count") << Operations;
    std::_Exit(0);
}

// A fixture for the runs killed in a child: the drives of Map, the program's and the catalog's
// folder on one of them, the shared message and progress windows, sleeps that return at once and
// boxes nobody answers given their default; all put back after the test.
class TKilledRunFixture : public ::testing::Test {
protected:
    platform::testsupport::ScopedUserEnv Env;
    framework::TFormDriver Driver;
    std::unique_ptr<platform::testsupport::TScopedDrives> Drives;
    catalog::TMsg* Msg = nullptr;
    catalog::TProgressForm* Progress = nullptr;
    std::string Map;

    // Called from the test's SetUp: DriveMap in force, ProgramFolder ("P:\\") the program's and
    // the catalog's folder.
    void StartRun(const std::string& DriveMap, const std::string& ProgramFolder) {
        Driver.Strict = false;
        framework::SetSleepHandler([](uint32_t) {});
        Map = DriveMap;
        Drives = std::make_unique<platform::testsupport::TScopedDrives>(Map);
        catalog::ProgramFolder = ProgramFolder;
        catalog::CatalogDataFolder = ProgramFolder;
        Msg = framework::TCustomForm::Create<catalog::TMsg>(framework::Application);
        Progress = framework::TCustomForm::Create<catalog::TProgressForm>(framework::Application);
        catalog::Msg = Msg;
        catalog::ProgressForm = Progress;
    }
    void TearDown() override {
        catalog::Msg = nullptr;
        catalog::ProgressForm = nullptr;
        Msg->Free();
        Progress->Free();
        dbsql::DefaultSession().SetActive(false);
        catalog::CurrentCatalogName.clear();
        catalog::ProgramFolder.clear();
        catalog::CatalogDataFolder.clear();
        Drives.reset();
        framework::SetSleepHandler({});
    }
};

}  // namespace tools::testsupport
