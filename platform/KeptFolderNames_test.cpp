// A folder's kept names answer look-ups as a listing would, whatever other processes do to the
// folder meanwhile: each answer of this process (which keeps the folder's names) is compared with
// that of a fresh child, which lists the folder anew.

#include "platform/KeptFolderNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/TestDrives.h"

namespace platform {
namespace {

using testsupport::TTempFolder;

// What a search and a name's look-up say, as one text.
std::string KeptAnswers() {
    std::string out;
    for (const char* mask :
         {"*.*", "*.DAT", "T.DAT", "t.dat", "NEW.DAT", "U.DAT", "b.DAT", "SUB.DAT", "\xff.dat"}) {
        out += std::string("[") + mask + "]";
        WIN32_FIND_DATA data;
        const HANDLE find = FindFirstFile(std::string("D:\\") + mask, data);
        if (find == INVALID_HANDLE_VALUE) {
            out += "none " + std::to_string(GetLastError());
        } else {
            do out += data.cNativeName + "(" + std::to_string(data.dwFileAttributes) + ") ";
            while (FindNextFile(find, data));
            FindClose(find);
        }
        std::string native;
        out += ResolveExistingPath(std::string("D:\\") + mask, native) ? " -> " + native : " -> absent";
        out += "\n";
    }
    return out;
}

// The answers of a child that starts with nothing kept (its first search lists the folder).
std::string FreshAnswers(const TTempFolder& scratch) {
    const std::string file = scratch / "answers";
    const int result = testsupport::RunInChildProcess([&] {
        const std::string answers = KeptAnswers();
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const bool ok =
            fd >= 0 && ::write(fd, answers.data(), answers.size()) == static_cast<ssize_t>(answers.size());
        if (fd >= 0) ::close(fd);
        return ok ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    return testsupport::ReadNativeFile(file);
}

// Changes the folder in another process, by plain system calls.
void ChangeElsewhere(const std::function<bool()>& change) {
    EXPECT_EQ(testsupport::RunInChildProcess([&] { return change() ? 0 : 1; }), 0);
}

bool MakeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    return fd >= 0 && ::close(fd) == 0;
}

// A folder D: holding KEEP.DAT whose names this process keeps from the first look-up on.
class KeptFolderNamesTest : public ::testing::Test {
protected:
    // Whether the folder is kept (its first answers agree with a fresh child's); Listings is
    // the count of listings then.
    bool StartKeeping() {
        root.WriteFile("KEEP.DAT", "k");
        const unsigned long before = KeptFolderListings();
        EXPECT_EQ(KeptAnswers(), FreshAnswers(scratch));
        Listings = KeptFolderListings();
        return Listings != before;
    }

    TTempFolder root, scratch;
    testsupport::TScopedDrives drives{"D=" + root.Path()};
    const std::string d = root.Path() + "/";
    unsigned long Listings = 0;
};

constexpr const char* kNotKept = "the test folder's file system is not one whose names are kept";

TEST_F(KeptFolderNamesTest, AnswersAsAListingWhateverAnotherProcessDoesToTheFolder) {
    root.WriteFile("t.dat", "t");
    if (!StartKeeping()) GTEST_SKIP() << kNotKept;
    const unsigned long listings = Listings;
    const struct {
        const char* what;
        std::function<bool()> change;
    } steps[] = {
        {"a file made", [&] { return MakeFile(d + "New.dat"); }},
        {"renamed in case only", [&] { return ::rename((d + "t.dat").c_str(), (d + "T.DAT").c_str()) == 0; }},
        {"renamed", [&] { return ::rename((d + "T.DAT").c_str(), (d + "U.DAT").c_str()) == 0; }},
        {"two names alike but for case", [&] { return MakeFile(d + "b.dat") && MakeFile(d + "B.DAT"); }},
        {"the smaller of them deleted", [&] { return ::unlink((d + "B.DAT").c_str()) == 0; }},
        {"a folder and a file alike",
         [&] { return ::mkdir((d + "SUB.DAT").c_str(), 0755) == 0 && MakeFile(d + "sub.dat"); }},
        {"a name that is no UTF-8", [&] { return MakeFile(d + "\xff.dat") && MakeFile(d + "\xfe\x80.DAT"); }},
        {"moved out and in",
         [&] {
             return ::rename((d + "U.DAT").c_str(), (scratch / "U.DAT").c_str()) == 0 &&
                    ::rename((scratch / "U.DAT").c_str(), (d + "u.Dat").c_str()) == 0;
         }},
        {"deleted",
         [&] { return ::unlink((d + "New.dat").c_str()) == 0 && ::unlink((d + "u.Dat").c_str()) == 0; }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ChangeElsewhere(step.change);
        EXPECT_EQ(KeptAnswers(), FreshAnswers(scratch));
    }
    // Every answer above came from the names kept since the first listing.
    EXPECT_EQ(KeptFolderListings(), listings);
}

// The names a table's open looks for beside it, told absent at once only while no entry of the
// folder bears one of them in any case, whatever another process does meanwhile; where nothing
// can be told so, nothing is said.
TEST_F(KeptFolderNamesTest, NamesAreKnownAbsentOnlyWhileNoEntryBearsThem) {
    const std::vector<std::string> names{"D:\\T.JNL", "D:\\T.SWP", "D:\\T.SWP~", "D:\\T.WRT"};
    // A folder whose names are not kept yet tells nothing.
    EXPECT_FALSE(FilesKnownAbsent(names));
    if (!StartKeeping()) GTEST_SKIP() << kNotKept;
    // What a listing of the folder says, case-blind.
    const auto listed = [&] {
        DIR* dir = ::opendir(root.Path().c_str());
        bool found = false;
        while (dirent* entry = dir != nullptr ? ::readdir(dir) : nullptr)
            for (const std::string& name : names)
                if (AnsiUpperString(entry->d_name) == AnsiUpperString(name.substr(3))) found = true;
        if (dir != nullptr) ::closedir(dir);
        return found;
    };
    const struct {
        const char* what;
        std::function<bool()> change;
    } steps[] = {
        {"nothing", [] { return true; }},
        {"one made in another case", [&] { return MakeFile(d + "t.swp~"); }},
        {"deleted", [&] { return ::unlink((d + "t.swp~").c_str()) == 0; }},
        {"a folder of the name", [&] { return ::mkdir((d + "T.Wrt").c_str(), 0755) == 0; }},
        {"the folder gone", [&] { return ::rmdir((d + "T.Wrt").c_str()) == 0; }},
        {"moved in",
         [&] {
             return MakeFile(scratch / "j") && ::rename((scratch / "j").c_str(), (d + "T.JNL").c_str()) == 0;
         }},
        {"moved out", [&] { return ::rename((d + "T.JNL").c_str(), (scratch / "j").c_str()) == 0; }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ChangeElsewhere(step.change);
        EXPECT_EQ(FilesKnownAbsent(names), !listed());
    }
    EXPECT_TRUE(FilesKnownAbsent({}));
    // Names of two folders, a mask, a search the disk refuses: nothing is told.
    ASSERT_EQ(::mkdir((d + "SUB").c_str(), 0755), 0);
    EXPECT_FALSE(FilesKnownAbsent({"D:\\T.JNL", "D:\\SUB\\T.JNL"}));
    EXPECT_FALSE(FilesKnownAbsent({"D:\\T.*"}));
    TScopedFileFault refused([](TFileOperation op, const std::string&, int64_t, uint32_t) {
        return op == TFileOperation::Search ? TFileFault{ERROR_ACCESS_DENIED, 0} : TFileFault{};
    });
    EXPECT_FALSE(FilesKnownAbsent(names));
}

TEST_F(KeptFolderNamesTest, ChangesTooManyToBeReportedAreSeenByListingAgain) {
    if (!StartKeeping()) GTEST_SKIP() << kNotKept;
    const unsigned long listings = Listings;
    // More reports than the kernel queues (16,384 by default): they are lost, and the folder with them.
    ChangeElsewhere([&] {
        for (int i = 0; i < 17000; ++i)
            if (!MakeFile(d + "F" + std::to_string(i))) return false;
        return MakeFile(d + "NEW.DAT") && ::rename((d + "KEEP.DAT").c_str(), (d + "T.DAT").c_str()) == 0;
    });
    EXPECT_EQ(KeptAnswers(), FreshAnswers(scratch));
    EXPECT_NE(KeptAnswers().find("-> " + d + "NEW.DAT\n"), std::string::npos);
    // The lost reports dropped the names: the folder was listed again.
    EXPECT_GT(KeptFolderListings(), listings);
}

TEST_F(KeptFolderNamesTest, AForkedChildNeitherTakesTheParentsReportsNorTrustsItsNames) {
    StartKeeping();
    const std::string kept = KeptAnswers();
    // The parent's names go stale before the fork: the child must not answer from them.
    ASSERT_TRUE(MakeFile(d + "T.DAT"));
    const int child = testsupport::RunInChildProcess([&] {
        // Made and looked up by the child: the report reaches the parent all the same.
        if (!MakeFile(d + "NEW.DAT")) return 1;
        std::string native;
        if (!ResolveExistingPath("D:\\t.dat", native) || native != d + "T.DAT") return 2;
        return ResolveExistingPath("D:\\new.dat", native) && native == d + "NEW.DAT" ? 0 : 3;
    });
    EXPECT_EQ(child, 0);
    std::string native;
    EXPECT_TRUE(ResolveExistingPath("D:\\new.dat", native));
    EXPECT_EQ(native, d + "NEW.DAT");
    EXPECT_EQ(KeptAnswers(), FreshAnswers(scratch));
    EXPECT_NE(kept, KeptAnswers());
}

TEST(KeptFolderNames, MoreFoldersThanAreKeptStillAnswerRightly) {
    TTempFolder scratch;
    std::vector<std::unique_ptr<TTempFolder>> folders;
    for (int i = 0; i < 12; ++i) {
        folders.push_back(std::make_unique<TTempFolder>());
        folders.back()->WriteFile("a.dat", "a");
    }
    std::vector<std::string> names(folders.size(), "a.dat");
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < folders.size(); ++i) {
            const std::string path = folders[i]->Path();
            testsupport::TScopedDrives drives("D=" + path);
            std::string native;
            ASSERT_TRUE(ResolveExistingPath("D:\\A.DAT", native));
            EXPECT_EQ(native, path + "/" + names[i]);
            names[i] = names[i] == "a.dat" ? "A.dat" : "a.dat";
            ChangeElsewhere([&] { return ::rename(native.c_str(), (path + "/" + names[i]).c_str()) == 0; });
            ASSERT_TRUE(ResolveExistingPath("D:\\a.DAT", native));
            EXPECT_EQ(native, path + "/" + names[i]);
            if (round == 1) {
                EXPECT_EQ(KeptAnswers(), FreshAnswers(scratch));
            }
        }
}

}  // namespace
}  // namespace platform
