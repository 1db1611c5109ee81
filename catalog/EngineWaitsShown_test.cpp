// The waits of one Korvane for another process are never silent: an opening behind a Korvane
// stopped inside a single edit or inside a re-catalogue, a change of an entry behind a Korvane
// stopped in the middle of a read, and an opening behind another program's lock each show the
// waiting box within moments, with its cause; Stop Waiting ends the wait at once and the program
// says what it could not do, as it does for a wait that ran out.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/MessageWindow.h"
#include "catalog/testsupport/CatalogTestFixture.h"
#include "dbengine/file/LockWaits.h"
#include "dbsql/components/DbQuery.h"
#include "dbsql/components/DbSession.h"
#include "framework/core/Seams.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Label.h"
#include "platform/Files.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/OtherProgramLock.h"

using namespace catalog;
using namespace framework;

namespace {

constexpr int kWaitsShownEntries = 40;

bool EndsWithNoCase(const std::string& Text, const std::string& End) {
    if (Text.size() < End.size()) return false;
    for (size_t i = 0; i < End.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(Text[Text.size() - End.size() + i])) !=
            std::toupper(static_cast<unsigned char>(End[i])))
            return false;
    return true;
}

// Whether the process is stopped (its state in /proc is T).
bool ProcessStopped(pid_t Pid) {
    std::ifstream stat("/proc/" + std::to_string(Pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

// Another Korvane in a process of its own, on catalog Games. It stops itself (SIGSTOP) in the
// middle of its work, after telling its process number through a pipe (the start barrier):
//   Edit        - a single edit of Games_CAT (an entry added), its journal written, nothing of it
//                 written in place yet;
//   Recatalogue - a re-catalogue of volume DISK1 under its operation: an entry of the volume being
//                 removed, its journal written;
//   Read        - a read of Games_CAT by a statement (a report's query), in the middle of the table.
// Let go on (SIGCONT), it finishes its work and says whether it ended as it should.
class TStoppedKorvane {
public:
    enum TWork { Edit, Recatalogue, Read };

    explicit TStoppedKorvane(TWork Work) {
        if (pipe(FFromChild) != 0) return;
        FChild = std::make_unique<platform::testsupport::TChildProcess>([this, Work] {
            close(FFromChild[0]);
            return Run(Work);
        });
        close(FFromChild[1]);
        pid_t pid = 0;
        ssize_t got;
        do got = read(FFromChild[0], &pid, sizeof pid);
        while (got < 0 && errno == EINTR);
        if (got != sizeof pid) return;
        FPid = pid;
        // The barrier: it told its number just before it stopped; it is met once it has.
        for (int i = 0; i < 20000 && !ProcessStopped(FPid); ++i) ::usleep(1000);
        FStopped = ProcessStopped(FPid);
    }
    ~TStoppedKorvane() {
        if (FPid > 0) kill(FPid, SIGCONT);
        close(FFromChild[0]);
    }
    // Whether it met the barrier: stopped in the middle of its work.
    bool Stopped() const { return FStopped; }
    // Lets it go on, and waits for it: 0 when it ended as it should.
    int GoOnAndWait() {
        kill(FPid, SIGCONT);
        const int result = FChild->Wait();
        FPid = -1;
        return result;
    }

private:
    int FFromChild[2] = {-1, -1};
    std::unique_ptr<platform::testsupport::TChildProcess> FChild;
    pid_t FPid = -1;
    bool FStopped = false;

    // Stops at the first operation the test names on a file of Games_CAT (its journal written
    // before, where Journaled).
    void StopAt(platform::TFileOperation Stop, bool Journaled) {
        auto journalWritten = std::make_shared<bool>(false);
        auto stopped = std::make_shared<bool>(false);
        auto readLocked = std::make_shared<bool>(false);
        platform::SetFileFaultHook([this, Stop, Journaled, journalWritten, readLocked, stopped](
                                       platform::TFileOperation Op, const std::string& Path, int64_t, uint32_t) {
            if (*stopped) return platform::TFileFault{};
            if (Op == platform::TFileOperation::Write && EndsWithNoCase(Path, "Games_CAT.JNL")) *journalWritten = true;
            // A read is stopped once the statement holds its read locks, the last on the BLOB file.
            if (Op == platform::TFileOperation::Lock && EndsWithNoCase(Path, "Games_CAT.BLB")) *readLocked = true;
            if (Op == Stop && (!Journaled || *journalWritten) &&
                (Stop != platform::TFileOperation::Read || *readLocked) &&
                (EndsWithNoCase(Path, "Games_CAT.DAT") || EndsWithNoCase(Path, "Games_CAT.IDX"))) {
                *stopped = true;
                const pid_t self = getpid();
                if (write(FFromChild[1], &self, sizeof self) != sizeof self) _exit(3);
                raise(SIGSTOP);
            }
            return platform::TFileFault{};
        });
    }

    int Run(TWork Work) {
        CurrentCatalogName = "Games";
        TCatalogStore().OpenCatalog(true);
        if (CurrentCatalogName != "Games") return 1;
        dbsql::TDbTable cat;
        cat.SetDatabaseName(CatalogDataFolder);
        cat.SetTableName("Games_CAT");
        switch (Work) {
            case Edit: {
                cat.Open();
                StopAt(platform::TFileOperation::Write, true);
                cat.Append();
                cat.FieldByName("FileName")->SetAsString("ADDED");
                cat.FieldByName("VolumeLabel")->SetAsString("DISK1");
                cat.Post();
                platform::SetFileFaultHook({});
                cat.Close();
                return 0;
            }
            case Recatalogue: {
                TCatalogOperation operation(kOpCatalog, "Games", "DISK1");
                operation.SetPhase(kPhaseWrite);
                StopAt(platform::TFileOperation::Write, true);
                RemoveVolumeEntries("Games", "DISK1");
                platform::SetFileFaultHook({});
                cat.Open();
                for (int i = 0; i < kWaitsShownEntries; ++i) {
                    cat.Append();
                    cat.FieldByName("FileName")->SetAsString("NEW" + std::to_string(i));
                    cat.FieldByName("VolumeLabel")->SetAsString("DISK1");
                    cat.Post();
                }
                cat.Close();
                operation.Finish();
                return 0;
            }
            case Read: {
                dbsql::TDbQuery query;
                query.SetDatabaseName(CatalogDataFolder);
                query.SQL().Add("SELECT FileName, COUNT(*) FROM Games_CAT GROUP BY FileName");
                StopAt(platform::TFileOperation::Read, false);
                query.Open();
                platform::SetFileFaultHook({});
                int rows = 0;
                for (query.First(); !query.Eof(); query.Next()) ++rows;
                query.Close();
                return rows == kWaitsShownEntries ? 0 : 4;
            }
        }
        return 2;
    }
};

// What a wait showed, as the test saw it between the engine's tries (each a sleep).
struct TWaitSeen {
    std::string Text;   // the box's text
    double AfterS = -1; // seconds from the start of the step to the box
};

struct EngineWaitsShownTest : catalog::testsupport::TCatalogFixture {
    void SetUp() override {
        TCatalogFixture::SetUp();
        ShowWritesWaitingForReaders();
        ShowEngineWaits();
        CurrentCatalogName = "Games";
        TCatalogStore store;
        store.CreateCatalogConfig(false, {30, 60, 20});
        store.OpenCatalog(true);
        ASSERT_EQ(CurrentCatalogName, "Games");
        auto sum = Table("Games_SUM");
        sum->Open();
        sum->Append();
        sum->FieldByName("CatalogVolumeLabel")->SetAsString("DISK1");
        sum->FieldByName("ActualVolumeLabel")->SetAsString("DISK1");
        sum->Post();
        sum->Close();
        auto cat = Table("Games_CAT");
        cat->Open();
        for (int i = 0; i < kWaitsShownEntries; ++i) {
            cat->Append();
            cat->FieldByName("FileName")->SetAsString("FILE" + std::to_string(i));
            cat->FieldByName("VolumeLabel")->SetAsString("DISK1");
            cat->Post();
        }
        cat->Close();
        CurrentCatalogName.clear();
        CurrentCatalogHold().Release();
        dbsql::DefaultSession().SetActive(false);
    }
    void TearDown() override {
        dbengine::SetLockWaitHook({});
        dbengine::SetReadersWaitHook({});
        TCatalogFixture::TearDown();
    }

    // Runs Step; the first time the waiting box is seen, its text and time are kept and Stop
    // Waiting is clicked. The engine's sleeps run as they would (the clock is the real one).
    TWaitSeen StopTheWait(const std::function<void()>& Step) {
        TWaitSeen seen;
        const auto began = std::chrono::steady_clock::now();
        // The program's clock is the real one here (the form driver's stands still).
        const TTickCountFunc previousTicks = SetTickCountSource([] {
            return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
        });
        const TSleepFunc previous = SetSleepHandler([&](uint32_t Ms) {
            ::usleep(Ms * 1000);
            if (seen.AfterS >= 0 || !Msg->Visible() || !Msg->StopWaitingBtn->Visible()) return;
            seen.AfterS = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            seen.Text = Msg->WaitText->Caption();
            Driver.Click(*Msg->StopWaitingBtn);
        });
        Step();
        SetSleepHandler(previous);
        SetTickCountSource(previousTicks);
        return seen;
    }
};

// The bound is the requirement: the box shows about two seconds into a wait, and within three.
constexpr double kBoxWithinS = 3.0;

// An opening of the catalog behind a Korvane stopped inside its change of Games_CAT (a single edit,
// or a re-catalogue's removal of an entry): the box names the table and the cause within three
// seconds; Stop Waiting ends the wait and the opening says why the catalog could not be opened as
// it is. Let go on, the other Korvane ends its change whole.
TEST_F(EngineWaitsShownTest, AnOpeningBehindAStoppedChangeShowsTheBoxAndStopsOnItsButton) {
    for (const TStoppedKorvane::TWork work : {TStoppedKorvane::Edit, TStoppedKorvane::Recatalogue}) {
        SCOPED_TRACE(work == TStoppedKorvane::Edit ? "a single edit" : "a re-catalogue");
        TStoppedKorvane other(work);
        ASSERT_TRUE(other.Stopped());
        Driver.Shown.clear();
        const TWaitSeen seen = StopTheWait([] {
            CurrentCatalogName = "Games";
            TCatalogStore().OpenCatalog(true);
        });
        ASSERT_GE(seen.AfterS, 0) << "no box; shown: " << ::testing::PrintToString(Texts());
        EXPECT_LT(seen.AfterS, kBoxWithinS);
        EXPECT_NE(seen.Text.find("Games_CAT"), std::string::npos) << seen.Text;
        EXPECT_NE(seen.Text.find("Stop Waiting"), std::string::npos) << seen.Text;
        EXPECT_FALSE(Msg->Visible());
        const std::string said = ::testing::PrintToString(Texts());
        EXPECT_FALSE(Texts().empty()) << "the opening says what it could not do";
        ASSERT_EQ(Texts().size(), 1u) << said;
        EXPECT_NE(Texts()[0].find("Catalog \"Games\" Cannot Be Opened."), std::string::npos) << said;
        EXPECT_NE(Texts()[0].find("Games_CAT"), std::string::npos) << said;
        EXPECT_TRUE(CurrentCatalogName.empty()) << "not opened";
        CurrentCatalogName.clear();
        CurrentCatalogHold().Release();
        dbsql::DefaultSession().SetActive(false);
        EXPECT_EQ(other.GoOnAndWait(), 0) << "the other Korvane ends its change whole";
    }
}

// An entry's comment changed while another Korvane is stopped in the middle of a read of the
// catalog (a report's query): the box shows within three seconds; Stop Waiting ends the wait, the
// change is not made (the entry stays in edit, its comment on disk as it was) and the failure
// names the cause. The reader, let go on, reads the whole table.
TEST_F(EngineWaitsShownTest, AChangeBehindAStoppedReadShowsTheBoxAndStopsOnItsButton) {
    // (Opened after the fork: a child sharing the test's open files would share their locks.)
    TStoppedKorvane reader(TStoppedKorvane::Read);
    ASSERT_TRUE(reader.Stopped());
    auto cat = Table("Games_CAT");
    cat->Open();
    cat->First();
    Driver.Shown.clear();
    std::string failure = "(none)";
    const TWaitSeen seen = StopTheWait([&] {
        try {
            cat->Edit();
            cat->FieldByName("Comment")->SetAsString("A comment");
            cat->Post();
        } catch (const std::exception& e) {
            failure = FailureText(e, CatalogDataFolder);
        }
    });
    ASSERT_GE(seen.AfterS, 0) << "no box; failure: " << failure;
    EXPECT_LT(seen.AfterS, kBoxWithinS);
    EXPECT_NE(seen.Text.find("Games_CAT"), std::string::npos) << seen.Text;
    EXPECT_NE(seen.Text.find("Stop Waiting"), std::string::npos) << seen.Text;
    EXPECT_FALSE(Msg->Visible());
    EXPECT_NE(failure.find("Games_CAT"), std::string::npos) << failure;
    EXPECT_EQ(cat->State(), dsEdit) << "the change is not made: the entry stays in edit";
    cat->Cancel();
    cat->Close();
    EXPECT_EQ(reader.GoOnAndWait(), 0) << "the reader reads the whole table";
    cat->Open();
    for (cat->First(); !cat->Eof(); cat->Next()) EXPECT_EQ(cat->FieldByName("Comment")->AsString(), "");
    cat->Close();
}

// The same wait, asked about by the program's clock: "Wait Longer?" comes every 30 seconds of
// it while the box stands; Yes waits on, No gives up, and the opening says why it could not open
// the catalog. (The clock and the sleeps are the test's: no 30 seconds pass.)
TEST_F(EngineWaitsShownTest, WaitLongerIsAskedEveryThirtySecondsOfTheClock) {
    TStoppedKorvane other(TStoppedKorvane::Edit);
    ASSERT_TRUE(other.Stopped());
    uint32_t ticks = 0;
    // When the box first came on the screen, and when each question was asked (seen at the sleep
    // after it: the wait's tries run on between the question and the next look).
    uint32_t shownAt = 0;
    std::string box;
    std::vector<uint32_t> askedAt;
    const TTickCountFunc previousTicks = SetTickCountSource([&] { return ticks; });
    const TSleepFunc previousSleep = SetSleepHandler([&](uint32_t Ms) {
        if (box.empty() && Msg->Visible()) {
            shownAt = ticks;
            box = Msg->WaitText->Caption();
        }
        if (askedAt.size() < Driver.Shown.size()) askedAt.push_back(ticks);
        ticks += Ms;
    });
    Driver.Shown.clear();
    Driver.Answer(IDYES);
    Driver.Answer(IDNO);
    CurrentCatalogName = "Games";
    TCatalogStore().OpenCatalog(true);
    SetSleepHandler(previousSleep);
    SetTickCountSource(previousTicks);
    const std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 3u) << ::testing::PrintToString(texts);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NE(texts[i].find("Games_CAT"), std::string::npos) << texts[i];
        EXPECT_NE(texts[i].find("Wait Longer?"), std::string::npos) << texts[i];
    }
    EXPECT_NE(texts[2].find("Catalog \"Games\" Cannot Be Opened."), std::string::npos) << texts[2];
    ASSERT_GE(askedAt.size(), 1u);
    EXPECT_GE(shownAt, 1500u) << "the box comes about two seconds into the wait, not at once";
    EXPECT_GE(askedAt[0] - shownAt, 30000u) << "asked once the box stood 30 seconds";
    EXPECT_GE(ticks - askedAt[0], 30000u) << "and again 30 seconds after the answer";
    EXPECT_NE(box.find("Games_CAT"), std::string::npos) << box;
    EXPECT_NE(box.find("Stop Waiting"), std::string::npos) << box;
    EXPECT_FALSE(Msg->Visible());
    CurrentCatalogName.clear();
    CurrentCatalogHold().Release();
    dbsql::DefaultSession().SetActive(false);
    EXPECT_EQ(other.GoOnAndWait(), 0) << "the other Korvane ends its change whole";
}

// Another program (a backup, say) holds a table's file locked when the catalog is opened, as at
// the program's start: the box names the table within three seconds instead of a silent wait, and
// Stop Waiting gives the refusal that names the program's process.
TEST_F(EngineWaitsShownTest, AnotherProgramsLockAtTheOpeningShowsTheBoxAndStopsOnItsButton) {
    const struct {
        const char* File;
        const char* Table;
        const char* Refusal;
    } cases[] = {
        {"Games_CAT.IDX", "Games_CAT", "Catalog \"Games\" Cannot Be Opened."},
        {"CatalogConfigs.DAT", "CatalogConfigs", "Unable To Open File Containing Catalog Configurations"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        platform::testsupport::TOtherProgramLock program(Root.Path() + "/" + c.File);
        ASSERT_TRUE(program.Holding());
        Driver.Shown.clear();
        const TWaitSeen seen = StopTheWait([] {
            CurrentCatalogName = "Games";
            TCatalogStore().OpenCatalog(true);
        });
        const std::string said = ::testing::PrintToString(Texts());
        ASSERT_GE(seen.AfterS, 0) << "no box; shown: " << said;
        EXPECT_LT(seen.AfterS, kBoxWithinS);
        EXPECT_NE(seen.Text.find(c.Table), std::string::npos) << seen.Text;
        EXPECT_NE(seen.Text.find("Another Program"), std::string::npos) << seen.Text;
        EXPECT_FALSE(Msg->Visible());
        ASSERT_EQ(Texts().size(), 1u) << said;
        EXPECT_NE(Texts()[0].find(c.Refusal), std::string::npos) << said;
        EXPECT_NE(Texts()[0].find("Process " + std::to_string(program.Process())), std::string::npos) << said;
        CurrentCatalogName.clear();
        CurrentCatalogHold().Release();
        dbsql::DefaultSession().SetActive(false);
    }
}

}  // namespace
