/*
 * Tests launching files, programs and addresses, finding file types, the system description, the
 * trash and the user's folders. The launch tests run in a private desktop whose PATH holds only
 * small shell scripts; these write their arguments to a file, and the tests compare that file with
 * what should have been passed on. Named pipes hold a script at a known point where timing
 * matters. The later tests each build their own environment and need no opener.
 */
#include "platform/Shell.h"

#include <gtest/gtest.h>
#include <chrono>
#include <mutex>
#include <thread>

#include <filesystem>

#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/XdgDirs.h"
#include "platform/testsupport/TestDrives.h"
#include "platform/testsupport/UserEnv.h"

using namespace platform;
using platform::testsupport::ReadTextFile;
using platform::testsupport::ScopedUserEnv;
using platform::testsupport::WriteTextFile;

namespace {

// A private desktop: a MIME database with a few patterns, a viewer for plain text, a drive D:
// and a folder of fake programs that write their arguments to a file.
class ShellTest : public ::testing::Test {
protected:
    // The drive map is reloaded last, after the disk folder has been filled and the variable that
    // describes the drives is set.
    void SetUp() override {
        root_ = env_.Root();
        WriteTextFile(root_ + "/share/mime/globs2",
                      "# weight:type:glob\n"
                      "50:text/plain:*.txt\n"
                      "50:text/x-csrc:*.c\n"
                      "50:text/x-c++src:*.C:cs\n"
                      "50:application/x-korvane-test:*.kvt\n");
        // Makes C source a kind of plain text, so the viewer, which declares text/plain only, also
        // serves it.
        WriteTextFile(root_ + "/share/mime/subclasses", "text/x-csrc text/plain\n");
        WriteTextFile(
            root_ + "/share/applications/viewer.desktop",
            "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %f\nMimeType=text/plain;\n");
        // The only entry for this type is marked hidden, so a launch must find no program although
        // an entry names the type.
        WriteTextFile(root_ + "/share/applications/gone.desktop",
                      "[Desktop Entry]\nHidden=true\nMimeType=application/x-korvane-test;\n");
        WriteTextFile(root_ + "/disk/docs/a.txt", "hello\n");
        // The length is given because the data begins with a zero byte, at which a plain C string
        // would end.
        WriteTextFile(root_ + "/disk/docs/data.qzx", std::string("\x00\x01\x02binary", 9));
        WriteTextFile(root_ + "/disk/docs/x.kvt", "kvt");
        WriteTextFile(root_ + "/disk/docs/readme.txt", "executable bit, but a document\n", true);
        WriteTextFile(root_ + "/disk/docs/code.c", "int main;\n");
        // Writes each argument followed by a bar and then the working folder, so one comparison
        // shows how the parameters were split and where the program ran.
        WriteTextFile(root_ + "/disk/docs/run.sh",
                      "#!/bin/sh\nprintf '%s|' \"$@\" > \"$FAKE_OUT\"\npwd >> \"$FAKE_OUT\"\n", true);
        // Writes one argument per line, so an argument that was split at a space would show as two
        // lines.
        const std::string recorder = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$FAKE_OUT\"\n";
        WriteTextFile(root_ + "/bin/xdg-open", recorder, true);
        env_.Set("PATH", root_ + "/bin");  // only the fakes: the scripts need nothing else
        env_.Set("FAKE_OUT", root_ + "/out.txt");
        env_.Set("KORVANE_DRIVES", "D=" + root_ + "/disk");
        ReloadDriveMap();
    }
    void TearDown() override {
        ::unsetenv("KORVANE_DRIVES");
        // The map must be read again once the variable is gone, or later tests would still see
        // this test's drive.
        ReloadDriveMap();
    }

    // Launches and waits for the started program; returns what it recorded.
    std::string LaunchAndWait(SHELLEXECUTEINFO info) {
        // The structure is passed by value, so the mask and handle set here do not reach the
        // caller, who can use the same one for several launches.
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
        if (!ShellExecuteEx(&info)) return "error " + std::to_string(GetLastError());
        EXPECT_NE(info.hProcess, 0u);
        // The output file is complete only after the program has ended, so the wait must come
        // before the read at the end.
        EXPECT_EQ(WaitForProcess(info.hProcess, INFINITE), WAIT_OBJECT_0);
        // Starts at a value other than the expected 0, so a call that leaves it unset cannot pass.
        uint32_t code = 99;
        EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
        EXPECT_EQ(code, 0u);
        EXPECT_TRUE(CloseProcessHandle(info.hProcess));
        return ReadTextFile(root_ + "/out.txt");
    }

    ScopedUserEnv env_;
    std::string root_;
};

TEST_F(ShellTest, OpenerReceivesTheNativePathOfAWindowsPath) {
    SHELLEXECUTEINFO info;
    info.lpVerb = "open";
    // The path is given in upper case and the opener must receive the name as it is on disk.
    info.lpFile = "D:\\DOCS\\A.TXT";
    EXPECT_EQ(LaunchAndWait(info), root_ + "/disk/docs/a.txt\n");
    info.lpVerb.clear();  // no verb means "open"
    info.lpFile = "D:\\Docs";
    EXPECT_EQ(LaunchAndWait(info), root_ + "/disk/docs\n") << "a folder opens too";
    info.lpFile = "D:\\DOCS\\CODE.C";
    EXPECT_EQ(LaunchAndWait(info), root_ + "/disk/docs/code.c\n") << "through its parent type";
    info.lpFile = "D:\\DOCS\\README.TXT";
    EXPECT_EQ(LaunchAndWait(info), root_ + "/disk/docs/readme.txt\n") << "a document with the execute bit";
}

TEST_F(ShellTest, FailuresCarryTheSystemCodes) {
    struct Case {
        const char* verb;
        const char* file;
        uint32_t error;
    } cases[] = {
        {"open", "D:\\DOCS\\MISSING.TXT", ERROR_FILE_NOT_FOUND},
        {"open", "D:\\NOFOLDER\\A.TXT", ERROR_PATH_NOT_FOUND},
        {"open", "", ERROR_FILE_NOT_FOUND},
        {"open", "D:\\DOCS\\DATA.QZX", ERROR_NO_ASSOCIATION},  // binary, no program for it
        {"open", "D:\\DOCS\\X.KVT", ERROR_NO_ASSOCIATION},     // its only program is hidden
        {"print", "D:\\DOCS\\A.TXT", ERROR_NO_ASSOCIATION},    // no printing program
        {"edit", "D:\\DOCS\\A.TXT", ERROR_NO_ASSOCIATION},
    };
    for (auto& c : cases) {
        SHELLEXECUTEINFO info;
        info.fMask = SEE_MASK_NOCLOSEPROCESS;
        info.lpVerb = c.verb;
        info.lpFile = c.file;
        // Clears the code left by the case before, which could otherwise satisfy the check below.
        SetLastError(0);
        EXPECT_FALSE(ShellExecuteEx(&info)) << c.verb << " " << c.file;
        EXPECT_EQ(GetLastError(), c.error) << c.verb << " " << c.file;
        EXPECT_EQ(info.hProcess, 0u);
    }
    // ShellExecute reports through its return value: 32 or less is an error code and anything
    // above is success. A missing file gives 2.
    EXPECT_EQ(ShellExecute("open", "D:\\DOCS\\DATA.QZX", "", "", SW_SHOWNORMAL), SE_ERR_NOASSOC);
    EXPECT_EQ(ShellExecute("open", "D:\\DOCS\\MISSING.TXT", "", "", SW_SHOWNORMAL), 2);
    EXPECT_GT(ShellExecute("open", "D:\\DOCS\\A.TXT", "", "", SW_SHOWNORMAL), 32);

    // This folder is never created, so no opener can be found. The verb is left empty, which means
    // "open".
    env_.Set("PATH", root_ + "/nobin");
    SHELLEXECUTEINFO info;
    info.lpFile = "D:\\DOCS\\A.TXT";
    EXPECT_FALSE(ShellExecuteEx(&info));
    EXPECT_EQ(GetLastError(), ERROR_NO_ASSOCIATION) << "no opener at all";
}

TEST_F(ShellTest, AnOpenerThatGivesUpFailsTheLaunch) {
    // The desktop's opener ends at once with its error when it finds no program for the file (or
    // cannot start it); one that started the program ends well or keeps running beside it.
    struct Case {
        const char* opener;
        bool started;
    } cases[] = {
        {"#!/bin/sh\nexit 3\n", false},            // no program for the type
        {"#!/bin/sh\nexit 4\n", false},            // the program could not be started
        {"#!/bin/sh\nexit 0\n", true},             // handed to a program that runs on its own
        {"#!/bin/sh\nexec /bin/sleep 3\n", true},  // the program runs in the opener's place
    };
    // The sleeping opener names /bin/sleep in full because PATH holds only the fake programs. It
    // is still running when the launch must report success.
    for (const Case& c : cases) {
        WriteTextFile(root_ + "/bin/xdg-open", c.opener, true);
        // A file and a web address must both report an opener that fails at once.
        for (const char* file : {"D:\\DOCS\\A.TXT", "http://example.com/"}) {
            SHELLEXECUTEINFO info;
            info.fMask = SEE_MASK_NOCLOSEPROCESS;
            info.lpFile = file;
            SetLastError(0);
            EXPECT_EQ(ShellExecuteEx(&info), c.started) << c.opener << file;
            if (c.started) {
                EXPECT_NE(info.hProcess, 0u);
                // Closed without waiting for the end, so the test does not sit out the three
                // seconds of the sleeping opener.
                CloseProcessHandle(info.hProcess);
            } else {
                EXPECT_EQ(GetLastError(), ERROR_NO_ASSOCIATION) << c.opener << file;
                EXPECT_EQ(info.hProcess, 0u);
            }
        }
    }
}

// The handler runs on another thread than the test, so the record is read and written under this
// lock.
std::mutex gLateMutex;
std::vector<std::string> gLate;
// Notes the name and the kind in one string, so a single comparison checks both arguments.
void RecordLate(const std::string& file, bool webPage) {
    std::lock_guard lock(gLateMutex);
    gLate.push_back(file + (webPage ? " page" : " file"));
}

TEST_F(ShellTest, AnOpenerThatGivesUpLaterIsToldToTheHandler) {
    // Searching longer than the launch waits, then giving up (or ending well).
    gLate.clear();
    SetLateOpenFailureHandler(RecordLate);
    const std::string fifo = root_ + "/gate";
    // The opener blocks when it opens the pipe for reading. It therefore cannot end before the
    // test writes an exit code, however fast the machine is.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    WriteTextFile(root_ + "/bin/xdg-open", "#!/bin/sh\nread code < \"" + fifo + "\"\nexit $code\n", true);
    // The failing opener goes first and the one that ends well second; only the first may reach
    // the handler.
    for (const char* code : {"4", "0"}) {
        SHELLEXECUTEINFO info;
        info.fMask = SEE_MASK_NOCLOSEPROCESS;
        info.lpFile = "D:\\DOCS\\A.TXT";
        ASSERT_TRUE(ShellExecuteEx(&info)) << "still searching: started as far as anyone can tell";
        // Lets the waiting script go on; the line it reads becomes its exit code.
        WriteTextFile(fifo, std::string(code) + "\n");
        EXPECT_EQ(WaitForProcess(info.hProcess, INFINITE), WAIT_OBJECT_0);
        CloseProcessHandle(info.hProcess);
    }
    // The handler runs on the watcher's thread, right after the process ended.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard lock(gLateMutex);
            if (!gLate.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Polling stopped at the first record. This pause gives a wrong second call, for the opener
    // that ended with 0, time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The handler is taken out before the result is read, so it does not stay set for the tests
    // that follow.
    SetLateOpenFailureHandler(nullptr);
    std::lock_guard lock(gLateMutex);
    EXPECT_EQ(gLate, std::vector<std::string>{"D:\\DOCS\\A.TXT file"}) << "only the opener that failed";
}

TEST_F(ShellTest, AddressesGoToTheOpenerUnchanged) {
    SHELLEXECUTEINFO info;
    for (const char* url : {"http://www.example.com/a b?x=1", "https://example.com/",
                            "mailto:someone@example.com", "ftp://host/file"}) {
        info.lpFile = url;
        // The first address contains a space. One line of output shows that it arrived as a single
        // argument and was neither split nor escaped.
        EXPECT_EQ(LaunchAndWait(info), std::string(url) + "\n");
    }
    // The byte E9 is é in Windows-1252 and becomes the two bytes C3 A9 in UTF-8.
    info.lpFile = "http://example.com/\xE9t\xE9";  // Windows-1252 text reaches the opener as UTF-8
    EXPECT_EQ(LaunchAndWait(info), "http://example.com/\xC3\xA9t\xC3\xA9\n");

    // A drive letter is no scheme; other verbs have no program for an address.
    EXPECT_EQ(ShellExecute("open", "D:\\DOCS\\MISSING.TXT", "", "", SW_SHOWNORMAL), 2);
    EXPECT_EQ(ShellExecute("print", "http://example.com/", "", "", SW_SHOWNORMAL), SE_ERR_NOASSOC);
    env_.Set("PATH", root_ + "/nobin");
    EXPECT_EQ(ShellExecute("open", "http://example.com/", "", "", SW_SHOWNORMAL), SE_ERR_NOASSOC);
}

TEST_F(ShellTest, PrintVerbUsesThePrintingProgram) {
    // Only this test provides lp, which is why the same verb finds no program in the failure test.
    WriteTextFile(root_ + "/bin/lp", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$FAKE_OUT\"\n", true);
    SHELLEXECUTEINFO info;
    info.lpVerb = "Print";
    info.lpFile = "D:\\DOCS\\A.TXT";
    // The "--" ends the options, so a path that begins with a dash would not be read as one. The
    // verb is given as "Print" to show that its case does not matter.
    EXPECT_EQ(LaunchAndWait(info), "--\n" + root_ + "/disk/docs/a.txt\n");
}

TEST_F(ShellTest, ProgramStartsItselfWithParametersAndFolder) {
    SHELLEXECUTEINFO info;
    info.lpFile = "D:\\DOCS\\RUN.SH";
    // The quotes hold two words together and are removed: three arguments arrive, not four.
    info.lpParameters = "one \"two words\" three";
    // The Windows folder must be turned into a native one, which the script's pwd then reports.
    info.lpDirectory = "D:\\";
    EXPECT_EQ(LaunchAndWait(info), "one|two words|three|" + root_ + "/disk\n");
}

TEST_F(ShellTest, LaunchDoesNotWaitForTheProgram) {
    // The opener blocks until the test releases it; the launch has returned long before.
    std::string fifo = root_ + "/gate";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The script stays blocked until the test writes to the pipe. Its exit code of 7 cannot be
    // mistaken for success or for a variable left at 0.
    WriteTextFile(root_ + "/bin/xdg-open", "#!/bin/sh\nread line < \"" + fifo + "\"\nexit 7\n", true);
    SHELLEXECUTEINFO info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = "D:\\DOCS\\A.TXT";
    ASSERT_TRUE(ShellExecuteEx(&info));
    uint32_t code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // A timeout of 0 only asks for the state and returns at once.
    EXPECT_EQ(WaitForProcess(info.hProcess, 0), WAIT_TIMEOUT);
    WriteTextFile(fifo, "go\n");
    EXPECT_EQ(WaitForProcess(info.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(CloseProcessHandle(info.hProcess));
    // Once closed, the handle must be refused by both calls, although the process did exist.
    EXPECT_EQ(WaitForProcess(info.hProcess, 0), WAIT_FAILED);
    EXPECT_FALSE(CloseProcessHandle(info.hProcess));
}

TEST_F(ShellTest, FileTypesFromPatternsAndContents) {
    struct Case {
        const char* file;
        const char* type;
    } cases[] = {
        {"docs/a.txt", "text/plain"},   {"docs/A.TXT", "text/plain"},  // patterns ignore case unless marked
        {"docs/code.c", "text/x-csrc"}, {"docs/data.qzx", "application/octet-stream"},
        {"docs", "inode/directory"},
    };
    // The native file system tells this name from a.txt, so both files exist side by side and must
    // get the same type.
    WriteTextFile(root_ + "/disk/docs/A.TXT", "upper\n");
    for (auto& c : cases) EXPECT_EQ(FileMimeType(root_ + "/disk/" + c.file), c.type) << c.file;
    WriteTextFile(root_ + "/disk/docs/notes", "plain words\n");
    EXPECT_EQ(FileMimeType(root_ + "/disk/docs/notes"), "text/plain") << "no pattern, text contents";
    // The pattern *.C is marked case-sensitive with "cs". It must win here over *.c, which ignores
    // case and also fits the name.
    WriteTextFile(root_ + "/disk/docs/big.C", "x");
    EXPECT_EQ(FileMimeType(root_ + "/disk/docs/big.C"), "text/x-c++src");

    EXPECT_TRUE(HasAssociatedProgram("text/plain"));
    EXPECT_TRUE(HasAssociatedProgram("text/x-csrc"));
    EXPECT_TRUE(HasAssociatedProgram("text/html")) << "every text type is plain text too";
    EXPECT_FALSE(HasAssociatedProgram("application/octet-stream"));
    // The test creates no reader.desktop. Being named as the default for the type is enough to
    // count as a program.
    WriteTextFile(root_ + "/config/mimeapps.list",
                  "[Default Applications]\napplication/pdf=reader.desktop;\n");
    EXPECT_TRUE(HasAssociatedProgram("application/pdf"));
    // The cache is a third source beside the desktop entries and the defaults list. It names
    // image/png only, so image/gif must stay without a program.
    WriteTextFile(root_ + "/share/applications/mimeinfo.cache", "[MIME Cache]\nimage/png=pics.desktop;\n");
    EXPECT_TRUE(HasAssociatedProgram("image/png"));
    EXPECT_FALSE(HasAssociatedProgram("image/gif"));
}

}  // namespace

TEST(SystemAboutLines, NameOfTheSystemKernelAndComputer) {
    ScopedUserEnv env;
    const std::string file = env.Root() + "/os-release";
    // The name holds escaped quotes inside a quoted value; the outer ones must go and the inner
    // ones stay.
    WriteTextFile(file, "NAME=Test\nPRETTY_NAME=\"Test Linux 12 \\\"Beta\\\"\"\nID=test\n");
    auto lines = SystemAboutLines(file);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Test Linux 12 \"Beta\"");
    EXPECT_EQ(lines.back(), GetComputerName());
    WriteTextFile(file, "NAME=Test\n");
    auto without = SystemAboutLines(file);
    // Without PRETTY_NAME the first line is dropped, not left empty, so the list is shorter by
    // exactly one.
    EXPECT_EQ(without.size(), lines.size() - 1) << "a name the system does not give is left out";
    EXPECT_FALSE(SystemAboutLines().empty());
}

namespace {

TEST(Trash, ItemsMoveToTheTrashWithTheirRecord) {
    platform::testsupport::ScopedUserEnv env;
    platform::testsupport::TTempFolder disk;
    // Declared after the folder it maps, so the drive is taken away before the folder is deleted.
    platform::testsupport::TScopedDrives drives("D=" + disk.Path());
    disk.WriteFile("a b.txt", "one");
    // Has the same file name as the first item, so the two collide in the flat files folder of the
    // trash.
    disk.WriteFile("sub/a b.txt", "two");
    disk.WriteFile("dir/inner.txt", "three");
    const std::string trash = platform::XdgDataHome() + "/Trash";

    ASSERT_TRUE(platform::MoveToTrash("D:\\a b.txt"));
    ASSERT_TRUE(platform::MoveToTrash("D:\\SUB\\A B.TXT"));
    ASSERT_TRUE(platform::MoveToTrash("D:\\dir"));
    EXPECT_EQ(platform::testsupport::ReadNativeFile(trash + "/files/a b.txt"), "one");
    // The second item of the same name gets " 2" appended, and its record below must carry the
    // same changed name.
    EXPECT_EQ(platform::testsupport::ReadNativeFile(trash + "/files/a b.txt 2"), "two");
    EXPECT_EQ(platform::testsupport::ReadNativeFile(trash + "/files/dir/inner.txt"), "three");
    EXPECT_FALSE(std::filesystem::exists(disk / "a b.txt"));
    const std::string info = platform::testsupport::ReadNativeFile(trash + "/info/a b.txt 2.trashinfo");
    // Searching backwards from position 0 is a test for the start of the text. The path is the
    // native one as spelled on disk, with the space written as %20.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + disk.Path() + "/sub/a%20b.txt\nDeletionDate=", 0), 0u)
        << info;
    // The date changes with each run, so only its length is checked, against a sample in the
    // expected form.
    EXPECT_EQ(info.size(), std::string("[Trash Info]\nPath=" + disk.Path() + "/sub/a%20b.txt\n").size() +
                               std::string("DeletionDate=2026-12-11T01:02:03\n").size());

    platform::SetLastError(0);
    EXPECT_FALSE(platform::MoveToTrash("D:\\missing.txt"));
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_FILE_NOT_FOUND);
    // A failed move must not leave a record behind for an item that is not in the trash.
    EXPECT_FALSE(std::filesystem::exists(trash + "/info/missing.txt.trashinfo"));
}

TEST(UserDirs, FoldersComeFromTheUserDirsFile) {
    platform::testsupport::ScopedUserEnv env;
    const std::string home = platform::UserHomeFolder();
    // No settings file exists yet, so the second argument, taken below the home folder, is the
    // answer.
    EXPECT_EQ(platform::UserDirFolder("DOCUMENTS", "Documents"), home + "/Documents");
    std::filesystem::create_directories(platform::XdgConfigHome());
    platform::testsupport::WriteTextFile(platform::XdgConfigHome() + "/user-dirs.dirs",
                                         "# written by a test\n"
                                         "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
                                         "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n"
                                         "XDG_TEMPLATES_DIR=\"relative\"\n"
                                         "XDG_MUSIC_DIR=\"$HOME/My \\\"Music\\\"\"\n");
    // Each call covers one rule: $HOME is replaced, a trailing slash is dropped, a relative path
    // is ignored in favour of the default name, and escaped quotes become plain ones.
    EXPECT_EQ(platform::UserDirFolder("DESKTOP", "Desktop"), home + "/Bureau");
    EXPECT_EQ(platform::UserDirFolder("DOCUMENTS", "Documents"), "/srv/docs");
    EXPECT_EQ(platform::UserDirFolder("TEMPLATES", "Templates"), home + "/Templates");
    EXPECT_EQ(platform::UserDirFolder("MUSIC", "Music"), home + "/My \"Music\"");
}

}  // namespace
