// The folder searches made ahead of a walk: whichever way a search is taken (made by the thread,
// being made, not begun, never named), the walk gets what searching the folder itself gives, for
// failing searches too; the thread stops at its limit of ready entries and goes on as the walk
// takes them; a lister dropped with searches still named ends.

#include "cataloging/run/FolderLister.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/Process.h"
#include "platform/testsupport/TestDrives.h"

namespace cataloging {
namespace {

using platform::testsupport::TScopedDrives;
using platform::testsupport::TTempFolder;

// What a listing says, entry by entry: name, attributes, size, time stamp as searched and as
// converted to a local date and time.
std::vector<std::string> Described(const TFolderListing& Listing) {
    std::vector<std::string> out;
    out.push_back(Listing.Found ? "found" : "error " + std::to_string(Listing.Error));
    EXPECT_EQ(Listing.Stamps.size(), Listing.Entries.size());
    for (size_t i = 0; i < Listing.Entries.size(); ++i) {
        const platform::WIN32_FIND_DATA& e = Listing.Entries[i];
        out.push_back(e.cFileName + "|" + std::to_string(e.dwFileAttributes) + "|" +
                      std::to_string(e.nFileSizeLow) + "|" + std::to_string(e.ftLastWriteTime.dwLowDateTime) +
                      "|" + (i < Listing.Stamps.size() ? std::to_string(Listing.Stamps[i]) : "?"));
    }
    return out;
}

// Polls Made() until it reaches Count (the thread runs at its own pace); false after ten seconds.
bool WaitForMade(const TFolderLister& Lister, size_t Count) {
    for (int i = 0; i < 10000 && Lister.Made() < Count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Lister.Made() >= Count;
}

// The lister's steps as its hook tells them: the searches made each time the thread stopped to
// wait at its limit, and how often the walk woke it.
class TStepWatch {
public:
    explicit TStepWatch(TFolderLister& Lister) : FLister(Lister) {
        Lister.SetStepHook([this](TFolderLister::TStep Step, size_t Made) {
            {
                std::lock_guard lock(FMutex);
                if (Step == TFolderLister::TStep::ThreadWaits)
                    FStops.push_back(Made);
                else
                    ++FWakes;
            }
            FStepped.notify_all();
        });
    }
    ~TStepWatch() { FLister.SetStepHook({}); }
    TStepWatch(const TStepWatch&) = delete;
    TStepWatch& operator=(const TStepWatch&) = delete;

    // The searches made at the first stop of the thread with more than Made of them; 0 when the
    // thread has not stopped so within ten seconds.
    size_t FirstStopPast(size_t Made) {
        auto first = [&] {
            for (size_t made : FStops)
                if (made > Made) return made;
            return size_t{0};
        };
        std::unique_lock lock(FMutex);
        FStepped.wait_for(lock, std::chrono::seconds(10), [&] { return first() != 0; });
        return first();
    }
    int Wakes() {
        std::lock_guard lock(FMutex);
        return FWakes;
    }

private:
    TFolderLister& FLister;
    std::mutex FMutex;
    std::condition_variable FStepped;
    std::vector<size_t> FStops;
    int FWakes = 0;
};

class FolderListerTest : public ::testing::Test {
protected:
    TTempFolder Disk;
    std::unique_ptr<TScopedDrives> Drives;

    void SetUp() override {
        // Folders F00..F19 with two files each of their own sizes, one with a subfolder.
        for (int i = 0; i < 20; ++i) {
            const std::string folder = "F" + std::string(i < 10 ? "0" : "") + std::to_string(i);
            Disk.WriteFile(folder + "/A.TXT", std::string(size_t(i), 'a'));
            Disk.WriteFile(folder + "/b.txt", std::string(size_t(i + 1), 'b'));
        }
        Disk.MakeFolder("F03/SUB");
        Drives = std::make_unique<TScopedDrives>("D=" + Disk.Path());
    }

    static std::string Pattern(int I) {
        return "D:\\F" + std::string(I < 10 ? "0" : "") + std::to_string(I) + "\\*.*";
    }
};

TEST_F(FolderListerTest, EveryWayOfTakingASearchGivesTheFoldersOwnSearch) {
    struct Case {
        const char* Name;
        bool Named;          // named ahead before it is taken
        bool WaitUntilMade;  // the thread has made it when it is taken
    };
    const Case cases[] = {
        {"made by the thread", true, true},
        {"named and taken at once", true, false},
        {"never named", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TFolderLister lister;
        std::vector<std::string> patterns;
        for (int i = 0; i < 20; ++i) patterns.push_back(Pattern(i));
        if (c.Named) lister.Ahead(patterns);
        if (c.WaitUntilMade) {
            ASSERT_TRUE(WaitForMade(lister, patterns.size()));
        }
        for (const std::string& pattern : patterns)
            EXPECT_EQ(Described(lister.Take(pattern)), Described(ListFolder(pattern))) << pattern;
        // Taken a second time, a search is made again by the walk.
        EXPECT_EQ(Described(lister.Take(patterns[3])), Described(ListFolder(patterns[3])));
    }
}

TEST_F(FolderListerTest, FailingSearchesGiveTheirErrorsAsTheWalkWouldMeetThem) {
    platform::TScopedFileFault denied(
        [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
            return op == platform::TFileOperation::Search && path == Disk / "F05"
                       ? platform::TFileFault{platform::ERROR_ACCESS_DENIED}
                       : platform::TFileFault{};
        });
    const struct {
        std::string Pattern;
        uint32_t Error;
    } cases[] = {
        {Pattern(5), platform::ERROR_ACCESS_DENIED},
        {"D:\\NOPE\\*.*", ListFolder("D:\\NOPE\\*.*").Error},
        {"D:\\F03\\SUB\\*.*", ListFolder("D:\\F03\\SUB\\*.*").Error},  // empty: its dots only
    };
    TFolderLister lister;
    std::vector<std::string> patterns;
    for (const auto& c : cases) patterns.push_back(c.Pattern);
    lister.Ahead(patterns);
    ASSERT_TRUE(WaitForMade(lister, patterns.size()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Pattern);
        const TFolderListing listing = lister.Take(c.Pattern);
        EXPECT_FALSE(listing.Found && c.Error != 0);
        EXPECT_EQ(listing.Error, c.Error);
        EXPECT_EQ(Described(listing), Described(ListFolder(c.Pattern)));
    }
    EXPECT_NE(cases[1].Error, 0u);
}

TEST_F(FolderListerTest, TheThreadWaitsAtItsLimitOfReadyEntriesAndGoesOnAsTheyAreTaken) {
    // Each folder's search holds four entries (".", "..", two files): a limit of five lets the
    // thread hold two searches ready, never a third.
    TFolderLister lister(5);
    TStepWatch steps(lister);
    std::vector<std::string> patterns;
    for (int i = 0; i < 20; ++i)
        if (i != 3) patterns.push_back(Pattern(i));
    lister.Ahead(patterns);
    // The thread stops to wait with two searches made, and stays there until one is taken.
    ASSERT_EQ(steps.FirstStopPast(0), 2u) << "the thread did not stop at its limit";
    EXPECT_EQ(lister.Made(), 2u);
    for (const std::string& pattern : patterns)
        EXPECT_EQ(Described(lister.Take(pattern)), Described(ListFolder(pattern))) << pattern;
    EXPECT_GE(lister.Made(), 2u);
}

TEST_F(FolderListerTest, TheThreadAtItsLimitGoesOnOnlyOnceHalfItsReadyEntriesAreTaken) {
    // Four entries a search: a limit of nine is reached with three searches ready (twelve). One
    // taken leaves eight, more than half the limit: the thread still waits. Another leaves four.
    TFolderLister lister(9);
    TStepWatch steps(lister);
    auto firstStopPast = [&](size_t Made) { return steps.FirstStopPast(Made); };
    auto wakesSoFar = [&] { return steps.Wakes(); };
    std::vector<std::string> patterns;
    for (int i = 0; i < 20; ++i)
        if (i != 3) patterns.push_back(Pattern(i));
    lister.Ahead(patterns);
    ASSERT_EQ(firstStopPast(0), 3u) << "the thread did not stop at its limit";
    const int woken = wakesSoFar();
    EXPECT_EQ(Described(lister.Take(patterns[0])), Described(ListFolder(patterns[0])));
    EXPECT_EQ(wakesSoFar(), woken) << "the thread was woken with eight entries ready";
    EXPECT_EQ(lister.Made(), 3u);
    EXPECT_EQ(Described(lister.Take(patterns[1])), Described(ListFolder(patterns[1])));
    EXPECT_EQ(wakesSoFar(), woken + 1) << "the thread was not woken with four entries ready";
    // The thread goes on, and stops again at the limit: two searches more, twelve entries ready.
    EXPECT_EQ(firstStopPast(3), 5u);
    EXPECT_EQ(lister.Made(), 5u);
    for (size_t i = 2; i < patterns.size(); ++i)
        EXPECT_EQ(Described(lister.Take(patterns[i])), Described(ListFolder(patterns[i]))) << patterns[i];
}

TEST_F(FolderListerTest, FoldersNamedLaterAreSearchedFirst) {
    // The walk names a folder's subfolders when it enters the folder: they come before the
    // folder's later siblings, named before. A file added to a folder after its search was made
    // is not in the search taken; one added before is.
    TFolderLister lister(1);  // one search ready at a time: the thread goes on as each is taken
    TStepWatch steps(lister);
    lister.Ahead({Pattern(1), Pattern(2)});
    ASSERT_TRUE(WaitForMade(lister, 1));
    lister.Ahead({"D:\\F03\\SUB\\*.*", Pattern(4)});
    EXPECT_TRUE(lister.Take(Pattern(1)).Found);
    ASSERT_TRUE(WaitForMade(lister, 2));  // SUB's
    EXPECT_TRUE(lister.Take("D:\\F03\\SUB\\*.*").Found);
    // F04's, not F02's: the thread stops to wait with the third search made.
    ASSERT_EQ(steps.FirstStopPast(2), 3u) << "the thread did not stop at its limit";
    EXPECT_EQ(lister.Made(), 3u);
    const TFolderListing before = ListFolder(Pattern(4));
    Disk.WriteFile("F02/NEW.TXT", "n");
    Disk.WriteFile("F04/NEW.TXT", "n");
    EXPECT_EQ(Described(lister.Take(Pattern(4))), Described(before));
    const TFolderListing f02 = lister.Take(Pattern(2));
    EXPECT_EQ(Described(f02), Described(ListFolder(Pattern(2))));
    EXPECT_EQ(f02.Entries.size(), 5u) << "F02's search is made when the walk takes it";
}

TEST_F(FolderListerTest, AListerDroppedWithSearchesStillNamedEnds) {
    TFolderLister lister(1);
    std::vector<std::string> patterns;
    for (int i = 0; i < 20; ++i) patterns.push_back(Pattern(i));
    lister.Ahead(patterns);
    ASSERT_TRUE(WaitForMade(lister, 1));
}

}  // namespace
}  // namespace cataloging
