/*
 * Runs help requests from the call to the launched browser, with shell scripts as browsers that
 * append their arguments to a file, so that the page opened can be compared with the page asked
 * for. The fixture maps drive C to a folder in a private home and gathers the reports in a global
 * vector, because the reporter is a plain function pointer and carries no state. A separate test
 * at the end covers the record and the sound hook of MessageBeep.
 */
#include "platform/Help.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>

#include "platform/Beep.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Shell.h"
#include "platform/testsupport/UserEnv.h"

using namespace platform;
using platform::testsupport::ScopedUserEnv;
using platform::testsupport::WriteTextFile;

namespace {

std::vector<std::string> gReports;
void Collect(const std::string& text) {
    gReports.push_back(text);
}

// A help file named C:\KORVANE.HLP over a private home, a browser stand-in on PATH that records
// the page it was given, and the desktop's association of HTML pages with it.
class HelpTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = env_.Root();
        WriteTextFile(root_ + "/share/mime/globs2", "50:text/html:*.html\n");
        WriteTextFile(
            root_ + "/share/applications/browser.desktop",
            "[Desktop Entry]\nType=Application\nName=Browser\nExec=browser %u\nMimeType=text/html;\n");
        WriteTextFile(root_ + "/bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$FAKE_OUT\"\n", true);
        // PATH is this one folder, so that no browser of the machine is found through it. The
        // scripts still run, as they name /bin/sh in full and use only the shell's printf.
        env_.Set("PATH", root_ + "/bin");
        env_.Set("BROWSER", std::nullopt);
        env_.Set("FAKE_OUT", root_ + "/opened.txt");
        env_.Set("KORVANE_DRIVES", "C=" + root_ + "/c");
        std::filesystem::create_directories(root_ + "/c");
        // The map is read again once KORVANE_DRIVES is set. TearDown repeats this after unsetting
        // it, or the next test would find drive C in this home.
        ReloadDriveMap();
        gReports.clear();
        SetHelpReporter(Collect);
    }
    void TearDown() override {
        SetHelpReporter(nullptr);
        ::unsetenv("KORVANE_DRIVES");
        ReloadDriveMap();
    }
    void InstallPages() {
        // Only topics 32 and 6 get a page, which leaves context 999 to show the fall back to the
        // contents.
        for (const char* page : {"contents", "keywords", "howto", "topic-32", "topic-6"})
            WriteTextFile(root_ + "/c/KORVANEHelp/" + page + ".html", "<html></html>");
    }
    // Empty as well when no script has written the file, which the tests use to show that nothing
    // was opened.
    std::string Opened() { return testsupport::ReadTextFile(root_ + "/opened.txt"); }

    ScopedUserEnv env_;
    std::string root_;
};

TEST_F(HelpTest, AMissingHelpFileIsReportedPlainly) {
    EXPECT_FALSE(WinHelp("C:\\KORVANE.HLP", HELP_FINDER));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0], "No help file is installed (C:\\KORVANEHelp\\contents.html was not found).");
    EXPECT_EQ(LastHelpReport(), gReports[0]);

    EXPECT_FALSE(WinHelp("C:\\KORVANE.HLP", HELP_PARTIALKEY, 0, ""));
    THelpRequest r = LastHelpRequest();
    EXPECT_EQ(r.HelpFile, "C:\\KORVANE.HLP");
    EXPECT_EQ(r.Command, HELP_PARTIALKEY);
    EXPECT_EQ(r.Key, "");
    EXPECT_EQ(gReports.back(), "No help file is installed (C:\\KORVANEHelp\\keywords.html was not found).");

    EXPECT_FALSE(WinHelp("", HELP_CONTENTS));
    EXPECT_EQ(gReports.back(), "No help file is installed.");
    EXPECT_EQ(Opened(), "") << "no browser was started";

    // The count is compared before and after, since the three failures above have already left
    // reports.
    size_t reports = gReports.size();
    EXPECT_TRUE(WinHelp("C:\\KORVANE.HLP", HELP_QUIT));
    EXPECT_EQ(gReports.size(), reports) << "quitting reports nothing";
}

TEST_F(HelpTest, TheBrowserShowsThePageOfTheRequest) {
    InstallPages();
    struct Case {
        uint32_t command, context;
        const char* page;  // nullptr: nothing is opened
    } cases[] = {
        {HELP_CONTEXT, 32, "topic-32.html"},
        {HELP_CONTEXTPOPUP, 6, "topic-6.html"},
        {HELP_CONTEXT, 999, "contents.html"},  // a context without a page of its own
        {HELP_FINDER, 0, "contents.html"},
        {HELP_CONTENTS, 0, "contents.html"},
        {HELP_PARTIALKEY, 0, "keywords.html"},
        {HELP_KEY, 0, "keywords.html"},
        {HELP_HELPONHELP, 0, "howto.html"},
        {HELP_SETCONTENTS, 18, nullptr},
        {HELP_QUIT, 0, nullptr},
    };
    // The scripts append, so the file is removed before each round; otherwise a round would also
    // see the pages of the rounds before it.
    for (const Case& c : cases) {
        ::unlink((root_ + "/opened.txt").c_str());
        EXPECT_TRUE(WinHelp("C:\\KORVANE.HLP", c.command, c.context, "")) << c.command << "/" << c.context;
        EXPECT_EQ(Opened(), c.page ? root_ + "/c/KORVANEHelp/" + c.page + "\n" : std::string())
            << c.command << "/" << c.context;
        EXPECT_EQ(HelpPageFor("C:\\KORVANE.HLP", c.command, c.context),
                  c.page ? std::string("C:\\KORVANEHelp\\") + c.page : std::string());
    }
    EXPECT_TRUE(gReports.empty());
}

TEST_F(HelpTest, TheUsersBrowserComesFirst) {
    InstallPages();
    // Each script writes its own prefix, "mine" or "system", which tells which one was started.
    // The fixture's xdg-open writes none and would fail both cases.
    WriteTextFile(root_ + "/bin/mybrowser", "#!/bin/sh\nprintf 'mine %s\\n' \"$@\" >> \"$FAKE_OUT\"\n", true);
    WriteTextFile(root_ + "/bin/x-www-browser", "#!/bin/sh\nprintf 'system %s\\n' \"$@\" >> \"$FAKE_OUT\"\n",
                  true);
    // The first case names a missing program before the real one, so the search must go on along
    // the list. The second unsets the variable and expects x-www-browser ahead of xdg-open.
    struct Case {
        const char* browser;  // $BROWSER, nullptr: unset
        std::string opened;
    } cases[] = {
        {"nothere:mybrowser", "mine " + root_ + "/c/KORVANEHelp/topic-32.html\n"},
        {nullptr, "system " + root_ + "/c/KORVANEHelp/topic-32.html\n"},
    };
    for (const Case& c : cases) {
        env_.Set("BROWSER", c.browser ? std::optional<std::string>(c.browser) : std::nullopt);
        ::unlink((root_ + "/opened.txt").c_str());
        EXPECT_TRUE(WinHelp("C:\\KORVANE.HLP", HELP_CONTEXT, 32));
        EXPECT_EQ(Opened(), c.opened);
    }
    EXPECT_TRUE(gReports.empty());
}

TEST_F(HelpTest, APageNothingCanShowIsReported) {
    InstallPages();
    struct Case {
        const char* opener;  // nullptr: none on PATH
        bool desktopKnowsWebPages;
    } cases[] = {{nullptr, true}, {"#!/bin/sh\nexit 3\n", true}, {"#!/bin/sh\nexit 0\n", false}};
    // Three ways to fail: no opener at all, an opener that exits with 3, and an opener that would
    // succeed while the desktop has no program for HTML pages. The rounds run in this order
    // because the last one overwrites the desktop entry.
    for (const Case& c : cases) {
        ::unlink((root_ + "/bin/xdg-open").c_str());
        if (c.opener) WriteTextFile(root_ + "/bin/xdg-open", c.opener, true);
        // A desktop that knows a program for plain text only: no browser for the pages.
        if (!c.desktopKnowsWebPages)
            WriteTextFile(root_ + "/share/applications/browser.desktop",
                          "[Desktop Entry]\nType=Application\nExec=editor %f\nMimeType=text/plain;\n");
        gReports.clear();
        EXPECT_FALSE(WinHelp("C:\\KORVANE.HLP", HELP_CONTEXT, 32));
        EXPECT_EQ(GetLastError(), ERROR_NO_ASSOCIATION);
        ASSERT_EQ(gReports.size(), 1u);
        EXPECT_EQ(
            gReports[0],
            "The help page C:\\KORVANEHelp\\topic-32.html cannot be shown: no web browser is installed to "
            "show it.");
        EXPECT_EQ(LastHelpRequest().Context, 32u);
    }
}

void RecordSound(uint32_t type);
std::vector<uint32_t> gSounds;
void RecordSound(uint32_t type) {
    gSounds.push_back(type);
}

TEST(MessageBeep, EveryBeepIsRecordedAndSounded) {
    ClearBeepHistory();
    SetBeepSound(RecordSound);
    gSounds.clear();
    EXPECT_TRUE(MessageBeep(MB_ICONHAND));
    EXPECT_TRUE(MessageBeep(MB_ICONEXCLAMATION));
    EXPECT_TRUE(MessageBeep(MB_OK));
    // The record keeps the values in the order of the calls, and the hook must have received the
    // same three.
    EXPECT_EQ(BeepHistory(), (std::vector<uint32_t>{16, 48, 0}));
    EXPECT_EQ(gSounds, BeepHistory());
    SetBeepSound(nullptr);
    // With the three beeps above this makes 1008 calls, of which 1000 stay in the record.
    for (int i = 0; i < 1005; ++i) MessageBeep(MB_ICONQUESTION);
    EXPECT_EQ(BeepHistory().size(), 1000u) << "the record is bounded";
    ClearBeepHistory();
    EXPECT_TRUE(BeepHistory().empty());
}

}  // namespace
