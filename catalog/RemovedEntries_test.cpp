// The entries of files erased or moved off a disk leave the catalog under a record of their own: the
// volumes that are the disk, the entries each file names, and a removal cut short ended by the next
// opening, which tells the user which volume lost which entries.
#include "catalog/RemovedEntries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "dbsql/components/DbSession.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Seams.h"
#include "framework/data/Fields.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/testsupport/TestDrives.h"

namespace catalog {
namespace {

using namespace framework;
using platform::testsupport::TScopedDrives;
using platform::testsupport::TTempFolder;

// Each test starts with two temporary folders shown as drives D: and S: and with the catalog GAMES
// made and open. A process that ends early is played by letting a TRemovedEntries go out of scope
// without Commit, making the session inactive and opening the catalog again.
struct RemovedEntriesTest : ::testing::Test {
    TFormDriver Driver;
    // Program stands behind D:, which is both program folder and catalog folder; Disk stands
    // behind S:, the disk that files leave.
    TTempFolder Program, Disk;
    std::unique_ptr<TScopedDrives> Drives;

    void SetUp() override {
        // A wait that goes through this handler returns at once, so a test does not slow down on
        // it; TearDown puts an empty handler back.
        SetSleepHandler([](uint32_t) {});
        Driver.Strict = false;
        // S: gets the label SOURCE and the serial number 0000ABCD, the same pair the tests pass on
        // as "SOURCE" and 0xABCD. If the two differed, S: would no longer be the disk a removal
        // describes.
        Drives = std::make_unique<TScopedDrives>("D=" + Program.Path() + ";S=" + Disk.Path() +
                                                 "|label=SOURCE|serial=0000ABCD");
        // These globals outlive a test, which is why TearDown clears them: the next test must not
        // start on folders that are gone.
        ProgramFolder = "D:\\";
        CatalogDataFolder = "D:\\";
        // The configuration table is made by hand and comes first, because the record of GAMES
        // goes into it afterwards; SetKeepActivityLog later looks that record up.
        dbsql::TDbTable configs;
        configs.SetDatabaseName("D:\\");
        configs.SetTableName("CatalogConfigs");
        DefineTable(configs, CatalogConfigsSchema());
        configs.CreateTable();
        // The two store calls below are given no catalog name: they work on the one set here.
        CurrentCatalogName = "GAMES";
        TCatalogStore store;
        // The lengths are those of file name, folder name and archive ID, in that order, so the
        // names used in the tests must fit into 30, 60 and 20 characters.
        store.CreateCatalogConfig(false, {30, 60, 20});
        store.OpenCatalog(true);
    }
    void TearDown() override {
        // The session is made inactive while D: still exists. Drives goes only after that, so no
        // table is left open on a drive that has been taken away.
        dbsql::DefaultSession().SetActive(false);
        CurrentCatalogName.clear();
        ProgramFolder.clear();
        CatalogDataFolder.clear();
        Drives.reset();
        SetSleepHandler({});
    }
    // The table comes back closed, and the caller opens it. It closes with the pointer's scope, so
    // a helper leaves nothing open for the next step.
    std::unique_ptr<dbsql::TDbTable> Of(const std::string& Name) {
        auto t = std::make_unique<dbsql::TDbTable>();
        t->SetDatabaseName("D:\\");
        t->SetTableName(Name);
        return t;
    }
    // Volume is the name the catalog lists the disk under and Actual the label on the disk itself.
    // The two are free to differ, and the source volume test relies on that.
    void AddDisk(const std::string& Volume, const std::string& Actual, uint32_t Serial) {
        auto sum = Of("GAMES_SUM");
        sum->Open();
        sum->Append();
        sum->FieldByName("CatalogVolumeLabel")->SetAsString(Volume);
        sum->FieldByName("ActualVolumeLabel")->SetAsString(Actual);
        // The field takes a signed number, so a serial number from 0x80000000 up is stored as a
        // negative one; 0xABCD stays 43981.
        sum->FieldByName("SerialNumber")->SetAsInteger(static_cast<int32_t>(Serial));
        sum->Post();
    }
    // Entries "FOLDER|NAME" or "FOLDER|NAME|ARCHIVE" (a member of the archive ARCHIVE in FOLDER).
    void AddEntries(const std::string& Volume, const std::vector<std::string>& Entries) {
        auto cat = Of("GAMES_CAT");
        cat->Open();
        for (const std::string& e : Entries) {
            // For "\DATA|M.TXT|PACK.ZIP" bar is 5 and second is 11, so the name has 11 - 5 - 1 = 5
            // characters: "M.TXT".
            const size_t bar = e.find('|'), second = e.find('|', bar + 1);
            cat->Append();
            cat->FieldByName("VolumeLabel")->SetAsString(Volume);
            cat->FieldByName("FolderName")->SetAsString(e.substr(0, bar));
            // Without a second bar, second is npos and the length comes out huge; substr then
            // stops at the end of the string, which gives the whole rest as the name.
            cat->FieldByName("FileName")->SetAsString(e.substr(bar + 1, second - bar - 1));
            // A plain file leaves ArchiveID unset, and EntriesOf reads that back as an empty text
            // and adds no third part.
            if (second != std::string::npos) cat->FieldByName("ArchiveID")->SetAsString(e.substr(second + 1));
            cat->Post();
        }
    }
    // Gives the entries back in the notation AddEntries takes, so that a test can compare the two
    // directly. Being a set, it ignores the order of the records and shows two equal ones as one.
    std::set<std::string> EntriesOf(const std::string& Volume) {
        auto cat = Of("GAMES_CAT");
        cat->Open();
        std::set<std::string> out;
        for (cat->First(); !cat->Eof(); cat->Next()) {
            if (cat->FieldByName("VolumeLabel")->AsString() != Volume) continue;
            const std::string archive = cat->FieldByName("ArchiveID")->AsString();
            out.insert(cat->FieldByName("FolderName")->AsString() + "|" +
                       cat->FieldByName("FileName")->AsString() + (archive.empty() ? "" : "|" + archive));
        }
        return out;
    }
};

// The serial number decides and the label only narrows the choice: SRC1 and SRC2 share a serial
// number, while OTHER shares nothing but the label with SRC1.
TEST_F(RemovedEntriesTest, TheSourceVolumesAreTheDisksBySerialNumberAndNeverTheTargets) {
    AddDisk("SRC1", "SOURCE", 0xABCD);
    AddDisk("SRC2", "OLDNAME", 0xABCD);
    AddDisk("OTHER", "SOURCE", 0x1111);
    AddDisk("TGT1", "TARGET", 0x0011);
    // With "source" and 0xABCD both SRC1 and SRC2 fit by number, but only SRC1 also fits by label,
    // letter case aside, so it is the sole answer. With "RENAMED" no label fits, and both are
    // returned.
    const struct {
        const char* Why;
        const char* Label;
        uint32_t Serial;
        std::vector<std::string> Volumes;
    } cases[] = {
        {"label and serial number agree", "source", 0xABCD, {"SRC1"}},
        {"relabelled since: every volume of its serial number", "RENAMED", 0xABCD, {"SRC1", "SRC2"}},
        {"another disk of the same label", "SOURCE", 0x2222, {}},
        {"a disk without a serial number", "SOURCE", 0, {}},
        {"the target disk itself", "TARGET", 0x0011, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        // The last two arguments are the target disk, the same for each case. That is why the last
        // case, which asks for this very disk as the source, must get nothing although TGT1 is in
        // the summary.
        EXPECT_EQ(SourceVolumesOfDisk("GAMES", c.Label, c.Serial, "TARGET", 0x0011), c.Volumes);
    }
}

// Naming a file takes its own entry and, for an archive, the entries of its members as well. The
// disk's rule for letter case applies to folder and file name alike.
TEST_F(RemovedEntriesTest, AFileNamesItsOwnEntriesByTheDisksRuleForLetterCase) {
    // The entries are chosen to be mistaken for one another: A.BIN in two folders, two folders
    // that differ only in letter case, and an archive next to a member of it.
    const std::set<std::string> all{"\\DATA|A.BIN", "\\DATA|M.TXT|PACK.ZIP", "\\DATA|PACK.ZIP",
                                    "\\Data|C.BIN", "\\|A.BIN"};
    const struct {
        const char* Why;
        bool CaseSensitive;
        const char* Folder;
        const char* Name;
        std::set<std::string> Left;
    } cases[] = {
        {"a file of that spelling",
         true,
         "\\DATA",
         "A.BIN",
         {"\\DATA|M.TXT|PACK.ZIP", "\\DATA|PACK.ZIP", "\\Data|C.BIN", "\\|A.BIN"}},
        {"an archive and its members",
         true,
         "\\DATA",
         "PACK.ZIP",
         {"\\DATA|A.BIN", "\\Data|C.BIN", "\\|A.BIN"}},
        {"another spelling on a disk that tells cases apart", true, "\\Data", "A.BIN", all},
        {"another spelling on a disk that does not",
         false,
         "\\Data",
         "a.bin",
         {"\\DATA|M.TXT|PACK.ZIP", "\\DATA|PACK.ZIP", "\\Data|C.BIN", "\\|A.BIN"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        // Starts each case from the same five entries, whatever the case before it removed. In the
        // first round there is no SRC1 yet.
        RemoveVolume("GAMES", "SRC1");
        AddDisk("SRC1", "SOURCE", 0xABCD);
        AddEntries("SRC1", {all.begin(), all.end()});
        TRemovedEntries removal("GAMES", {"SRC1"}, c.CaseSensitive);
        // In the last case "\Data" and "a.bin" must reach "\DATA|A.BIN", while "\Data|C.BIN"
        // stays, as its file name is another one.
        removal.Name(c.Folder, c.Name);
        // Commit ends the removal in full: the entries are out of the catalog, and no interrupted
        // operation stays behind for the next opening.
        removal.Commit();
        EXPECT_EQ(EntriesOf("SRC1"), c.Left);
        EXPECT_TRUE(InterruptedOperations("GAMES").empty());
    }
}

// The opening trusts the disk and not the list alone: a named entry leaves the catalog only when
// its file is really gone from S:. So A.BIN and B.BIN go, and C.BIN stays.
TEST_F(RemovedEntriesTest, ARemovalCutShortEndsAtTheOpeningAndSaysWhichEntriesLeftWhichVolume) {
    // Three files named: A.BIN and B.BIN left the disk, C.BIN did not after all (the process ended
    // between the naming and the deletion). Nobody commits: the records outlive their process.
    AddDisk("SRC1", "SOURCE", 0xABCD);
    AddEntries("SRC1", {"\\DATA|A.BIN", "\\DATA|B.BIN", "\\DATA|C.BIN", "\\DATA|D.BIN"});
    Disk.WriteFile("DATA/C.BIN", "still here");
    Disk.WriteFile("DATA/D.BIN", "never named");
    {
        // The fourth argument describes the disk the files leave by drive letter, label and serial
        // number, and it agrees with what SetUp gave S:.
        TRemovedEntries removal("GAMES", {"SRC1"}, true, {'S', "SOURCE", 0xABCD});
        for (const char* name : {"A.BIN", "B.BIN", "C.BIN"}) removal.Name("\\DATA", name);
        // A name that was taken back and then given again counts as named, so B.BIN must be among
        // the entries removed.
        removal.Unname("\\DATA", "B.BIN");
        removal.Name("\\DATA", "B.BIN");
    }
    // One record stands for the whole removal, however many files it named.
    ASSERT_EQ(InterruptedOperations("GAMES").size(), 1u);
    // With the session inactive the opening below starts from what is on the disk, as a new
    // process would. Shown is emptied so that only the messages of that opening are looked at.
    dbsql::DefaultSession().SetActive(false);
    Driver.Shown.clear();
    TCatalogStore().OpenCatalog(true);
    EXPECT_EQ(CurrentCatalogName, "GAMES");
    EXPECT_EQ(EntriesOf("SRC1"), (std::set<std::string>{"\\DATA|C.BIN", "\\DATA|D.BIN"}));
    EXPECT_TRUE(InterruptedOperations("GAMES").empty());
    std::vector<std::string> told;
    for (const auto& s : Driver.Shown)
        if (s.Text.find("Their Entries Are Now Removed") != std::string::npos) told.push_back(s.Text);
    // Comparing the whole list also checks that the message comes exactly once and that it says
    // nothing of C.BIN.
    EXPECT_EQ(told,
              (std::vector<std::string>{
                  "Files Were Moved Or Erased Off The Disk Cataloged Under \"SRC1\" By An Operation That "
                  "Was Interrupted.  Their Entries Are Now Removed From Volume \"SRC1\" Of Catalog "
                  "\"GAMES\":\r\n\r\n\\DATA\\A.BIN\r\n\\DATA\\B.BIN"}));
}

// The same removal finished at an opening on a full disk: nothing is removed, and nothing says so.
TEST_F(RemovedEntriesTest, AFinishThatFailsSaysNothingWasRemoved) {
    AddDisk("SRC1", "SOURCE", 0xABCD);
    AddEntries("SRC1", {"\\DATA|A.BIN", "\\DATA|D.BIN"});
    {
        TRemovedEntries removal("GAMES", {"SRC1"}, true, {'S', "SOURCE", 0xABCD});
        removal.Name("\\DATA", "A.BIN");
    }
    ASSERT_EQ(InterruptedOperations("GAMES").size(), 1u);
    dbsql::DefaultSession().SetActive(false);
    Driver.Shown.clear();
    {
        platform::TScopedFileFault full(
            [](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                // Only writes to the tables of GAMES fail. The host path uses forward slashes, so
                // "/GAMES_" fits GAMES_CAT but not CatalogConfigs.
                const bool catalogWrite =
                    op == platform::TFileOperation::Write && path.find("/GAMES_") != std::string::npos;
                // An error code of 0 lets the file operation go ahead as usual.
                return platform::TFileFault{catalogWrite ? platform::ERROR_DISK_FULL : 0u};
            });
        TCatalogStore().OpenCatalog(true);
    }
    // An opening that fails leaves no catalog current, unlike one that finishes the removal and
    // keeps GAMES.
    EXPECT_TRUE(CurrentCatalogName.empty());
    std::vector<std::string> texts;
    for (const auto& shown : Driver.Shown) texts.push_back(shown.Text);
    ASSERT_FALSE(texts.empty());
    for (const std::string& text : texts)
        EXPECT_EQ(text.find("Their Entries Are Now Removed"), std::string::npos) << text;
    EXPECT_NE(texts.back().find("No Entry Was Removed From Volume \"SRC1\" Of Catalog \"GAMES\"."),
              std::string::npos)
        << texts.back();
    EXPECT_NE(texts.back().find("Is Still Incomplete"), std::string::npos) << texts.back();
    // The fault has ended with its scope. Making the session inactive once more means the entries
    // are read from the files and not through tables left from the failed opening.
    dbsql::DefaultSession().SetActive(false);
    EXPECT_EQ(EntriesOf("SRC1"), (std::set<std::string>{"\\DATA|A.BIN", "\\DATA|D.BIN"}));
    // The record has to outlive the failure, as it is all a later opening has to finish the
    // removal from.
    EXPECT_EQ(InterruptedOperations("GAMES").size(), 1u) << "finished at the next opening";
}

// The activity log's lines, in order (none without a log).
std::vector<std::string> LogLines() {
    dbsql::TDbTable log;
    log.SetDatabaseName("D:\\");
    log.SetTableName("GAMES_LOG");
    std::vector<std::string> out;
    if (!log.Exists()) return out;
    log.Open();
    for (log.First(); !log.Eof(); log.Next()) out.push_back(log.FieldByName("Operation")->AsString());
    return out;
}

void SetKeepActivityLog(bool On) {
    dbsql::TDbTable cfg;
    cfg.SetDatabaseName("D:\\");
    cfg.SetTableName("CatalogConfigs");
    cfg.Open();
    // ASSERT_TRUE returns from this function only, not from the test that called it; without the
    // record, nothing is edited.
    ASSERT_TRUE(cfg.FindKey({Variant(std::string("GAMES"))}));
    cfg.Edit();
    cfg.FieldByName("KeepActivityLog")->SetAsString(On ? "True" : "False");
    cfg.Post();
}

// Both settings of the log are tried, as a line written regardless of the setting would show up
// only with the log off, and one that obeys it only with the log on.
TEST_F(RemovedEntriesTest, ARemovalFinishedAtTheOpeningWritesNoLogLineWhateverTheLogSetting) {
    for (const bool Keep : {true, false}) {
        SCOPED_TRACE(Keep ? "KeepActivityLog on" : "KeepActivityLog off");
        SetKeepActivityLog(Keep);
        // The second round uses a volume of its own, so its entries are not mixed with those of
        // the first, although both volumes carry the same serial number.
        AddDisk(Keep ? "SRC1" : "SRC2", "SOURCE", 0xABCD);
        const std::string Volume = Keep ? "SRC1" : "SRC2";
        AddEntries(Volume, {"\\DATA|A.BIN"});
        {
            TRemovedEntries removal("GAMES", {Volume}, true, {'S', "SOURCE", 0xABCD});
            removal.Name("\\DATA", "A.BIN");
        }
        // Taken after the removal was cut short and before the opening, so a difference at the end
        // can only come from the opening.
        const std::vector<std::string> before = LogLines();
        dbsql::DefaultSession().SetActive(false);
        Driver.Shown.clear();
        TCatalogStore().OpenCatalog(true);
        EXPECT_EQ(CurrentCatalogName, "GAMES");
        EXPECT_EQ(EntriesOf(Volume), std::set<std::string>{});
        EXPECT_TRUE(InterruptedOperations("GAMES").empty());
        EXPECT_EQ(LogLines(), before);
    }
}

TEST_F(RemovedEntriesTest, ARemovalCutShortBeforeItNamedAnEntryGoesWithoutAWord) {
    AddDisk("SRC1", "SOURCE", 0xABCD);
    AddEntries("SRC1", {"\\DATA|A.BIN"});
    {
        // The record is written and the list made as the first file is named, and the process ends
        // before any entry is in it.
        TRemovedEntries removal("GAMES", {"SRC1"}, true, {'S', "SOURCE", 0xABCD});
        // Name returns how many entries it found for the file, here none.
        EXPECT_EQ(removal.Name("\\DATA", "NOT-CATALOGUED.BIN"), 0);
    }
    ASSERT_EQ(InterruptedOperations("GAMES").size(), 1u);
    // The record of the operation exists, yet no volume counts as incomplete, since no entry was
    // listed.
    EXPECT_TRUE(IncompleteVolumes("GAMES").empty()) << "nothing of the volume changed";
    const std::vector<std::string> before = LogLines();
    dbsql::DefaultSession().SetActive(false);
    Driver.Shown.clear();
    TCatalogStore().OpenCatalog(true);
    EXPECT_EQ(CurrentCatalogName, "GAMES");
    // The text after the check is evaluated only when the check fails, that is when Shown holds
    // something, so front() is never called on an empty list.
    EXPECT_TRUE(Driver.Shown.empty()) << Driver.Shown.front().Text;
    EXPECT_TRUE(InterruptedOperations("GAMES").empty());
    EXPECT_EQ(EntriesOf("SRC1"), std::set<std::string>{"\\DATA|A.BIN"});
    EXPECT_EQ(LogLines(), before);
}

// The fifth argument of TRemovedEntries is the disk the files went to. An empty one means an
// erase, and the message then ends with the list of files.
TEST_F(RemovedEntriesTest, AMoveCutShortNamesTheDiskItsFilesWentToAndSaysToCatalogueIt) {
    AddDisk("SRC1", "SOURCE", 0xABCD);
    AddEntries("SRC1", {"\\DATA|B.BIN"});
    const struct {
        const char* What;
        TLeftDisk Target;
        std::string Told;  // what the message adds
    } Cases[] = {
        {"a move to a labelled disk",
         {'T', "TARGET1", 0x11},
         "\r\n\r\nThey Were Moved To The Disk Labeled \"TARGET1\" Through Drive T:.  The Catalog Lists Them "
         "Nowhere Now: Catalog That Disk To List Them There."},
        {"a move to a disk without a label",
         {'U', "", 0x12},
         "\r\n\r\nThey Were Moved To The Disk Without A Label Through Drive U:.  The Catalog Lists Them "
         "Nowhere Now: Catalog That Disk To List Them There."},
        {"an erase", {}, ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        // Each opening removes A.BIN, so it is added afresh for each case, while B.BIN is never
        // named and must last through all of them.
        AddEntries("SRC1", {"\\DATA|A.BIN"});
        {
            TRemovedEntries removal("GAMES", {"SRC1"}, true, {'S', "SOURCE", 0xABCD}, C.Target);
            // No file was written to S: in this test, so the opening finds A.BIN gone from the
            // disk.
            removal.Name("\\DATA", "A.BIN");
        }
        dbsql::DefaultSession().SetActive(false);
        Driver.Shown.clear();
        TCatalogStore().OpenCatalog(true);
        std::vector<std::string> told;
        for (const auto& s : Driver.Shown)
            if (s.Text.find("Their Entries Are Now Removed") != std::string::npos) told.push_back(s.Text);
        EXPECT_EQ(told,
                  (std::vector<std::string>{
                      "Files Were Moved Or Erased Off The Disk Cataloged Under \"SRC1\" By An Operation "
                      "That Was Interrupted.  Their Entries Are Now Removed From Volume \"SRC1\" Of "
                      "Catalog \"GAMES\":\r\n\r\n\\DATA\\A.BIN" +
                      C.Told}));
        EXPECT_EQ(EntriesOf("SRC1"), std::set<std::string>{"\\DATA|B.BIN"});
    }
}

// What the opening says of a move cut short names its files in the order of their names, whatever
// order the move took them in.
TEST_F(RemovedEntriesTest, AMoveCutShortListsItsFilesByName) {
    // The lower case f033 is the telling one: sorted by character codes it would come after F100,
    // but it is expected between F032 and F034, so the order ignores letter case.
    const std::vector<std::string> Taken{"F034", "f033", "F032", "F026", "F100"};
    {
        // The block closes both tables before the removal starts.
        dbsql::TDbTable sum;
        sum.SetDatabaseName("D:\\");
        sum.SetTableName("GAMES_SUM");
        sum.Open();
        sum.Append();
        sum.FieldByName("CatalogVolumeLabel")->SetAsString("SRC1");
        sum.FieldByName("ActualVolumeLabel")->SetAsString("SOURCE");
        sum.FieldByName("SerialNumber")->SetAsInteger(0xABCD);
        sum.Post();
        dbsql::TDbTable cat;
        cat.SetDatabaseName("D:\\");
        cat.SetTableName("GAMES_CAT");
        cat.Open();
        for (const std::string& Name : Taken) {
            cat.Append();
            cat.FieldByName("VolumeLabel")->SetAsString("SRC1");
            cat.FieldByName("FolderName")->SetAsString("\\DATA");
            cat.FieldByName("FileName")->SetAsString(Name);
            cat.Post();
        }
    }
    {
        TRemovedEntries removal("GAMES", {"SRC1"}, true, {'S', "SOURCE", 0xABCD}, {'T', "TARGET1", 0x11});
        for (const std::string& Name : Taken) removal.Name("\\DATA", Name);
    }
    dbsql::DefaultSession().SetActive(false);
    Driver.Shown.clear();
    TCatalogStore().OpenCatalog(true);
    std::string Told;
    for (const auto& S : Driver.Shown)
        if (S.Text.find("Their Entries Are Now Removed") != std::string::npos) Told = S.Text;
    // The colon in front shows that F026 opens the list, and the line break after F100 is there
    // because the sentence on the target disk follows.
    EXPECT_NE(
        Told.find(
            ":\r\n\r\n\\DATA\\F026\r\n\\DATA\\F032\r\n\\DATA\\f033\r\n\\DATA\\F034\r\n\\DATA\\F100\r\n"),
        std::string::npos)
        << Told;
}

}  // namespace
}  // namespace catalog
