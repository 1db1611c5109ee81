// The cataloguing run over a fixture disk: a temporary folder mapped as drive D: (with a label and
// serial), the program folder and the catalogs on drive P:. The walk's figures and the entries it
// writes to New (read back in the catalog-update step, just before New is dropped), the scope of a
// start folder, the recycle folder, folders that cannot be read, the entry addition's duplicate
// and over-long handling, the archive questions, the refusals and the counters on screen.

#include <array>
#include <cctype>
#include <map>
#include <mutex>

#include "cataloging/testsupport/RunFixture.h"
#include "controls/entry/CtlClock.h"
#include "dbengine/cursor/TableCursor.h"

namespace cataloging {
namespace {

using namespace framework;
using namespace runtest;

// ---- The walk ----

TEST_F(CatalogRunTest, TheWalkCountsTheWholeDiskAndWritesOnlyTheStartFoldersScope) {
    MakeFixtureDisk();
    MakeCatalogRecord();
    struct Case {
        std::string StartFolder;
        bool Recurse, IgnoreRecycleBin;
        int64_t Folders, Files, Bytes;
        V Written;
    };
    const V allButJunk{"\\DOCS\\OLD|NOTES.TXT", "\\DOCS|MANUAL.DOC", "\\DOCSOLD|X.TXT", "\\|BIG.ISO",
                       "\\|MAKEFILE",           "\\|README.TXT"};
    V all = allButJunk;
    all.push_back("\\RECYCLED|JUNK.BAK");
    std::sort(all.begin(), all.end());
    const Case cases[] = {
        {"D:\\", true, true, 4, 6, 5000001019, allButJunk},
        {"D:\\", true, false, 5, 7, 5000001026, all},
        {"D:\\DOCS\\", false, true, 4, 6, 5000001019, {"\\DOCS|MANUAL.DOC"}},
        {"D:\\DOCS\\", true, true, 4, 6, 5000001019, {"\\DOCS\\OLD|NOTES.TXT", "\\DOCS|MANUAL.DOC"}},
        // Without its final backslash and in another spelling: the same folder.
        {"d:\\docs", true, true, 4, 6, 5000001019, {"\\DOCS\\OLD|NOTES.TXT", "\\DOCS|MANUAL.DOC"}},
        {"D:\\DOCS\\OLD\\", false, true, 4, 6, 5000001019, {"\\DOCS\\OLD|NOTES.TXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.StartFolder + (c.Recurse ? " recurse" : "") + (c.IgnoreRecycleBin ? " ignore" : ""));
        TRecordingRun& f = RunForm(c.StartFolder, c.Recurse, c.IgnoreRecycleBin);
        catalog::StopRequested = false;
        EXPECT_TRUE(f.CatalogDisk());
        EXPECT_TRUE(f.Updated);
        EXPECT_EQ(f.Spec.FoldersScanned, c.Folders);
        EXPECT_EQ(f.Spec.FilesOnDiskScanned, c.Files);
        EXPECT_EQ(f.Spec.BytesInFilesOnDisk, c.Bytes);
        V expected = c.Written;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(f.Rows), expected);
        EXPECT_EQ(f.Spec.ToBeCataloged, int64_t(c.Written.size()));
        EXPECT_FALSE(NewExists(false)) << "New is dropped at the end of the run";
        EXPECT_TRUE(Messages().empty());
        Form->Free();
        Form = nullptr;
    }
}

TEST_F(CatalogRunTest, TheEntriesWrittenCarryTheFilesFiguresAndTheCountersShowThem) {
    MakeFixtureDisk();
    MakeCatalogRecord();
    TRecordingRun& f = RunForm("D:\\", true, true);
    ASSERT_TRUE(f.CatalogDisk());
    std::map<std::string, TRow> byName;
    for (const TRow& r : f.Rows) byName[r.FileName] = r;
    const TRow& readme = byName["README.TXT"];
    EXPECT_EQ(readme.FolderName, "\\");
    EXPECT_EQ(readme.ArchiveID, "");
    EXPECT_EQ(readme.FileSize, "10");
    EXPECT_EQ(readme.Attribute & 1, 1) << "read-only";
    EXPECT_EQ(readme.Date, EncodeDate(2024, 3, 5));
    EXPECT_NEAR(readme.Time, EncodeTime(10, 20, 30, 0), 1e-9);
    EXPECT_TRUE(readme.Tagged);
    EXPECT_EQ(byName["MAKEFILE"].Attribute & 1, 0);
    EXPECT_EQ(byName["BIG.ISO"].FileSize, "5000000000");
    EXPECT_EQ(byName["NOTES.TXT"].FolderName, "\\DOCS\\OLD");
    EXPECT_EQ(f.Spec.BytesInToBeCataloged, 5000001019);
    EXPECT_EQ(f.Spec.LongestFileName, 10);
    EXPECT_EQ(f.Spec.LongestFolderName, 9);
    EXPECT_GT(f.Spec.FileNamePixels, 30);

    EXPECT_EQ(f.BytesInFilesOnDiskPanel->Caption(), "5,000,001,019 ");
    EXPECT_EQ(f.FoldersScannedPanel->Caption(), "4 ");
    EXPECT_EQ(f.FilesOnDiskScannedPanel->Caption(), "6 ");
    EXPECT_EQ(f.LongestFileNamePanel->Caption(), "10 ");
    EXPECT_EQ(f.MainOperationPanel->Caption(), "Catalog Update Completed");
    EXPECT_EQ(f.MainOperationLabel->Caption(), "");
    EXPECT_FALSE(f.ArchiveNamePanel->Visible());
}

TEST_F(CatalogRunTest, SpecsDecideWhatIsWrittenAndANoFilesRunAsksFirst) {
    MakeFixtureDisk();
    MakeCatalogRecord();
    catalog::IncludeSpecs[0] = "*.TXT";
    catalog::ExcludeSpecs[0] = "\\DOCS\\*";
    {
        TRecordingRun& f = RunForm("D:\\", true, true);
        ASSERT_TRUE(f.CatalogDisk());
        EXPECT_EQ(Names(f.Rows), (V{"\\DOCSOLD|X.TXT", "\\|README.TXT"}));
        EXPECT_EQ(f.Spec.FilesOnDiskScanned, 6);
        Form->Free();
        Form = nullptr;
    }
    catalog::IncludeSpecs[0] = "*.NONE";
    for (const int answer : {mrNo, mrYes}) {
        SCOPED_TRACE(answer);
        Driver.Shown.clear();
        TRecordingRun& f = NewForm();
        f.Spec.DriveLetter = 'D';
        f.Spec.StartFolder = "D:\\";
        f.Spec.Recurse = true;
        catalog::StopRequested = false;
        Driver.Answer(answer);
        EXPECT_EQ(f.CatalogDisk(), answer == mrYes);
        EXPECT_EQ(Messages(),
                  (V{"There Were No Files Passing Your Include/Exclude Specs Found On This Disk - "
                     "Catalog It As Having No Files Anyway?"}));
        EXPECT_EQ(f.Updated, answer == mrYes);
        EXPECT_FALSE(NewExists(false));
        Form->Free();
        Form = nullptr;
    }
}

TEST_F(CatalogRunTest, AFolderThatCannotBeReadIsCountedAndNamedButTheWalkGoesOn) {
    MakeFixtureDisk();
    MakeCatalogRecord();
    platform::TScopedFileFault denied(
        [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
            if (op == platform::TFileOperation::Search && path == Disk / "DOCS")
                return platform::TFileFault{platform::ERROR_ACCESS_DENIED};
            return platform::TFileFault{};
        });
    TRecordingRun& f = RunForm("D:\\", true, true);
    EXPECT_TRUE(f.CatalogDisk());
    EXPECT_EQ(Names(f.Rows), (V{"\\DOCSOLD|X.TXT", "\\|BIG.ISO", "\\|MAKEFILE", "\\|README.TXT"}));
    EXPECT_EQ(f.Spec.FoldersScanned, 3);  // \DOCS counted, \DOCS\OLD never seen
    EXPECT_EQ(f.Spec.UnreadableFolderCount, 1);
    EXPECT_EQ(Messages(), (V{"Korvane Could Not Read 1 Folder(s) On This Disk:\r\nD:\\DOCS\\\r\n\r\n"
                             "Their Entries Already In The Catalog Are Kept As They Were."}));
    ASSERT_EQ(Driver.Shown.size(), 1u);
    EXPECT_EQ(Driver.Shown[0].DlgType, mtWarning);
    EXPECT_TRUE(platform::BeepHistory().empty()) << "the warning comes without a beep";
}

TEST_F(CatalogRunTest, EachFolderIsSearchedOnceAndALeftOutRecycleFolderNever) {
    // The folders' searches are made ahead of the walk: still one for each folder below the root
    // that the walk enters (the root is searched for other things too), none for the recycle
    // folder it leaves out.
    MakeFixtureDisk();
    MakeCatalogRecord();
    for (const bool ignoreRecycleBin : {true, false}) {
        SCOPED_TRACE(ignoreRecycleBin ? "recycle folder left out" : "recycle folder walked");
        std::mutex mutex;
        std::map<std::string, int> searched;
        platform::TScopedFileFault counting(
            [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                if (op == platform::TFileOperation::Search) {
                    std::lock_guard lock(mutex);
                    ++searched[path.substr(Disk.Path().size())];
                }
                return platform::TFileFault{};
            });
        TRecordingRun& f = RunForm("D:\\", true, ignoreRecycleBin);
        catalog::StopRequested = false;
        ASSERT_TRUE(f.CatalogDisk());
        std::map<std::string, int> expected{{"/DOCS", 1}, {"/DOCS/OLD", 1}, {"/DOCSOLD", 1}};
        if (!ignoreRecycleBin) expected["/RECYCLED"] = 1;
        std::lock_guard lock(mutex);
        searched.erase("");
        EXPECT_EQ(searched, expected);
        EXPECT_EQ(f.Spec.FoldersScanned, ignoreRecycleBin ? 4 : 5);
        Form->Free();
        Form = nullptr;
    }
}

TEST_F(CatalogRunTest, OnlyTenUnreadableFoldersAreListed) {
    for (int i = 0; i < 12; ++i) Disk.MakeFolder("F" + std::to_string(100 + i));
    platform::TScopedFileFault denied(
        [](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
            return op == platform::TFileOperation::Search && path.find("/F1") != std::string::npos
                       ? platform::TFileFault{platform::ERROR_ACCESS_DENIED}
                       : platform::TFileFault{};
        });
    TRecordingRun& f = WalkForm();
    f.ScanFolder("D:\\", "*.*");
    EXPECT_EQ(f.Spec.UnreadableFolderCount, 12);
    f.ShowWalkNotice();
    const std::string text = Messages().at(0);
    EXPECT_TRUE(text.starts_with("Korvane Could Not Read 12 Folder(s) On This Disk:\r\nD:\\F100\\\r\n"))
        << text;
    EXPECT_NE(text.find("D:\\F109\\\r\n\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("F110"), std::string::npos) << text;
}

TEST_F(CatalogRunTest, DeeplyNestedFoldersAreWalked) {
    // The walk recurses once per level, and the innermost folders lie below a native path longer
    // than the native calls take (2,000 levels of "a/" are 4,000 bytes plus the disk's folder).
    constexpr int kLevels = 2000;
    const int disk = ::open(Disk.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(disk, 0);
    int folder = disk;
    for (int i = 0; i < kLevels; ++i) {
        ASSERT_EQ(::mkdirat(folder, "a", 0755), 0) << i;
        const int inner = ::openat(folder, "a", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(inner, 0) << i;
        if (folder != disk) ::close(folder);
        folder = inner;
    }
    ASSERT_EQ(::mkdirat(folder, "LAST", 0755), 0);
    if (folder != disk) ::close(folder);
    ::close(disk);
    TRecordingRun& f = WalkForm();
    f.ScanFolder("D:\\", "*.*");
    EXPECT_FALSE(catalog::StopRequested);
    EXPECT_EQ(f.Spec.FoldersScanned, int64_t(kLevels + 2));
    EXPECT_EQ(f.Spec.UnreadableFolderCount, 0);
}

// A Linux disk's names: characters a Windows name cannot hold, control codes, letters outside
// Windows-1252, bytes that are not UTF-8, a backslash inside a name, names alike but for case and
// names that convert alike. Every folder is read, every file has an entry or is named in the notice
// that closes the walk, and what is read of a file (an archive here) is read under its own name.
TEST_F(CatalogRunTest, EveryNameOfALinuxDiskIsWalkedAndEachFileCataloguedOrNamed) {
    const std::string lzh =
        platform::testsupport::ReadNativeFile(std::string(KORVANE_TESTDATA_DIR) + "/L1.LZH");
    ASSERT_FALSE(lzh.empty());
    struct TFile {
        std::string Native;  // path on the disk
        std::string Entry;   // the entry expected ("Folder|Name"), empty when left out
        bool Converted;      // the name (or its folder's) is converted
    };
    const TFile files[] = {
        {"plain.txt", "\\|plain.txt", false},
        {"caf\xC3\xA9.txt", "\\|caf\xE9.txt", false},
        {"x\"*:?<>|.txt", "\\|x\"*:?<>|.txt", true},
        {"ctl\x01.txt", "\\|ctl\x01.txt", true},
        {"line\nbreak.txt", "\\|line\nbreak.txt", true},
        {"\xD0\x9F\xD1\x80\xD0\xB8.txt", "\\|???.txt", true},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", "", true},  // on the key of the one above
        {"bad\xFE\xFF.txt", "\\|bad??.txt", true},
        {"bad\xFF\xFE.txt", "", true},  // converts as the one before it
        {"back\\slash.txt", "\\|back?slash.txt", true},
        {"README.txt", "\\|README.txt", false},
        {"Readme.TXT", "", false},  // alike but for case
        {"\xD0\x94\xD0\xBE\xD0\xBA/in.txt", "\\???|in.txt", true},
        {"\xE6\x97\xA5\xE6\x9C\xAC/in.txt", "\\??|in.txt", true},
        {"\xE6\x97\xA5\xE6\x9C\xAC/\xD0\x90.lzh", "\\??|?.lzh", true},
        {"w\"*:?<>|/in.txt", "\\w\"*:?<>||in.txt", true},
        {"tab\tname/in.txt", "\\tab\tname|in.txt", true},
        {"new\nline/in.txt", "\\new\nline|in.txt", true},
        {"odd\xFF/in.txt", "\\odd?|in.txt", true},
        {"a\\b/in.txt", "\\a?b|in.txt", true},
        {"a/b/real.txt", "\\a\\b|real.txt", false},
        {"MUSIC/one.dat", "\\MUSIC|one.dat", false},
        {"Music/two.dat", "", false},  // in a folder alike but for case: counted only
    };
    for (const TFile& file : files) Disk.WriteFile(file.Native, file.Native.ends_with(".lzh") ? lzh : "data");
    TRecordingRun& f = WalkForm();
    f.Spec.DoLZH = true;
    f.ExpandMode = f.Spec.ConfiguredExpandMode = "Always";
    f.ScanFolder("D:\\", "*.*");
    EXPECT_FALSE(catalog::StopRequested);
    EXPECT_EQ(f.Spec.UnreadableFolderCount, 0) << "every folder was read";
    EXPECT_EQ(f.Spec.FilesOnDiskScanned, int64_t(std::size(files)));
    EXPECT_EQ(f.Spec.FoldersScanned, 1 + 11);

    V expected;
    for (const TFile& file : files)
        if (!file.Entry.empty()) expected.push_back(file.Entry);
    std::sort(expected.begin(), expected.end());
    V written;
    int64_t members = 0;
    for (const TRow& r : ReadRows(*f.NewDataTable)) {
        if (r.ArchiveID.empty())
            written.push_back(r.FolderName + "|" + r.FileName);
        else if (r.ArchiveID == "?.lzh" && r.FolderName == "\\??")
            ++members;
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, expected);
    EXPECT_GT(members, 0) << "the archive under a converted name is read";
    EXPECT_EQ(members, f.ArchiveFileCount);

    // Names converted: the files and folders of the table that are, less those left out.
    EXPECT_EQ(f.Spec.ConvertedNameCount, 8 + 7 + 1);  // files at the root, folders, the archive
    EXPECT_EQ(f.Spec.LeftOutNames, (V{"D:\\???.txt", "D:\\bad??.txt", "D:\\Music\\", "D:\\Readme.TXT"}));
    f.ShowWalkNotice();
    ASSERT_EQ(Messages().size(), 1u);
    const std::string notice = Messages()[0];
    EXPECT_TRUE(
        notice.starts_with("Korvane Converted 16 Name(s) On This Disk That A Catalog Cannot Hold As "
                           "They Are:\r\n"))
        << notice;
    EXPECT_NE(notice.find("\r\n... And 6 More\r\n\r\nEntries Under A Converted Name Cannot Be Opened, "
                          "Retrieved Or Offloaded By Name.\r\n\r\nKorvane Left Out 4 Entry(s) Whose Name "
                          "Another Entry In The Same Folder Already Has:\r\nD:\\???.txt\r\nD:\\bad??.txt\r\n"
                          "D:\\Music\\\r\nD:\\Readme.TXT"),
              std::string::npos)
        << notice;
    EXPECT_EQ(notice.find("Could Not Read"), std::string::npos);
    EXPECT_NE(notice.find("\r\nD:\\ctl?.txt\r\n"), std::string::npos) << "a control code shows as \"?\"";
}

// The members of an attacker's ZIP archive are held as a disk's names are: each is written under a
// name the catalog can hold, every name converted for that is counted and named in the notice that
// closes the walk, and one that falls on the key of another is named as left out.
TEST_F(CatalogRunTest, EveryMemberOfAnAttackersZipIsCataloguedOrNamed) {
    const cataloging::testsupport::TBytes zip = cataloging::testsupport::ZipArchive(
        {{"evil\x01\x1b[2J.txt", "e"}, {"..", "dots"}, {"", "nameless"}, {".", "dot"}, {"ok.txt", "ok"}});
    Disk.WriteFile("EVIL.ZIP", std::string(zip.begin(), zip.end()));
    TRecordingRun& f = WalkForm();
    f.Spec.DoZIP = true;
    f.ExpandMode = f.Spec.ConfiguredExpandMode = "Always";
    f.ScanFolder("D:\\", "*.*");
    EXPECT_FALSE(catalog::StopRequested);
    V members;
    for (const TRow& r : ReadRows(*f.NewDataTable))
        if (r.ArchiveID == "EVIL.ZIP") members.push_back(r.FileName);
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, (V{"?", "??", "evil??[2J.txt", "ok.txt"}));
    EXPECT_EQ(f.ArchiveFileCount, 5);
    EXPECT_EQ(f.Spec.ConvertedNameCount, 4);
    EXPECT_EQ(f.Spec.LeftOutNames, (V{"D:\\? (In EVIL.ZIP)"}));
    f.ShowWalkNotice();
    ASSERT_EQ(Messages().size(), 1u);
    const std::string notice = Messages()[0];
    for (const char* named : {"\r\nD:\\evil??[2J.txt (In EVIL.ZIP)\r\n", "\r\nD:\\?? (In EVIL.ZIP)\r\n",
                              "Korvane Converted 4 Name(s)", "Korvane Left Out 1 Entry(s)"})
        EXPECT_NE(notice.find(named), std::string::npos) << named << "\n" << notice;
}

// A name the disk holds as SOH, hexadecimal digits, SOH is stored so that it can never read as the
// escape for another name (here "A", beside it).
TEST_F(CatalogRunTest, ANameShapedLikeAnEscapeIsStoredAsAConvertedName) {
    Disk.WriteFile(
        "\x01"
        "41\x01",
        "escape-shaped");
    Disk.WriteFile("A", "plain");
    Disk.WriteFile(
        "\x01"
        "4\x01.txt",
        "a control code, no escape");
    TRecordingRun& f = WalkForm();
    f.ScanFolder("D:\\", "*.*");
    V written;
    for (const TRow& r : ReadRows(*f.NewDataTable)) written.push_back(r.FolderName + "|" + r.FileName);
    std::sort(written.begin(), written.end());
    const V expected = {
        "\\|\x01"
        "4\x01.txt",
        "\\|?41?", "\\|A"};
    EXPECT_EQ(written, expected);
    EXPECT_EQ(f.Spec.ConvertedNameCount, 2);
}

// ---- Entry addition ----

// Every entry refused for a key another took is named when the walk closes, none interrupts it.
TEST_F(CatalogRunTest, ADuplicateIsNotWrittenAndEachIsNamedInTheClosingNotice) {
    TRecordingRun& f = WalkForm();
    const TDateTime day = EncodeDate(2020, 1, 2);
    f.AddNewDataEntry("README.TXT", "\\", "", 10, day, day, 1, "");
    f.AddNewDataEntry("readme.txt", "\\", "", 11, day, day, 1, "");
    f.AddNewDataEntry("Readme.Txt", "\\", "", 12, day, day, 1, "");
    f.AddNewDataEntry("README.TXT", "\\DOCS", "", 13, day, day, 1, "");      // another folder
    f.AddNewDataEntry("README.TXT", "\\", "PACK.ZIP", 14, day, day, 1, "");  // inside an archive
    f.AddNewDataEntry("readme.txt", "\\DOCS", "", 15, day, day, 1, "");
    f.AddNewDataEntry("Readme.txt", "\\", "PACK.ZIP", 16, day, day, 1, "");
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(platform::BeepHistory().empty());
    f.ShowWalkNotice();
    EXPECT_EQ(Messages(),
              (V{"Korvane Left Out 4 Entry(s) Whose Name Another Entry In The Same Folder Already Has:"
                 "\r\nD:\\readme.txt\r\nD:\\Readme.Txt\r\nD:\\DOCS\\readme.txt"
                 "\r\nD:\\Readme.txt (In PACK.ZIP)"}));
    EXPECT_EQ(f.Spec.ToBeCataloged, 3);
    EXPECT_EQ(f.Spec.BytesInToBeCataloged, 37);
    EXPECT_EQ(ReadRows(*f.NewDataTable).size(), 3u);
}

// A size is kept while its ten-thousandths fit in 64 bits; a larger one (an archive's header may
// claim anything) leaves the entry's size blank and the entry is written all the same.
TEST_F(CatalogRunTest, FileSizesAreKeptWhileTheFieldHoldsThemAndLargerOnesLeftBlank) {
    TRecordingRun& f = WalkForm();
    const struct {
        const char* Name;
        int64_t Size;
        bool Kept;
    } cases[] = {{"ZERO", 0, true},
                 {"SMALL", 12345, true},
                 {"LARGEST", 922'337'203'685'477, true},
                 {"PASTIT", 922'337'203'685'478, false},
                 {"SIXTEEN", 1'000'000'000'000'000, false},
                 {"HUGE", INT64_MAX, false}};
    for (const auto& k : cases) f.AddNewDataEntry(k.Name, "\\", "", k.Size, 0, 0, 0, "");
    dbsql::TDbTable& fresh = *f.NewDataTable;
    EXPECT_EQ(fresh.RecordCount(), int(std::size(cases)));
    // The bytes to be catalogued stop at the largest count instead of overflowing.
    EXPECT_EQ(f.Spec.BytesInToBeCataloged, INT64_MAX);
    for (const auto& k : cases) {
        ASSERT_TRUE(fresh.Locate("FileName", Variant(std::string(k.Name)), {})) << k.Name;
        TField* size = fresh.FieldByName("FileSize");
        EXPECT_EQ(!size->IsNull(), k.Kept) << k.Name;
        if (k.Kept) {
            EXPECT_EQ(size->AsString(), std::to_string(k.Size)) << k.Name;
        }
    }
}

// An entry without a comment goes into New as a record made by the run itself: New holds the
// very bytes the fields' setters and the table's post write (which any hook on New's posts
// brings back), for names up to their limits, sizes and stamps in and out of what the fields
// take, any attribute and either tag, duplicates refused alike.
TEST_F(CatalogRunTest, EntriesWrittenAsRecordsHoldWhatTheFieldsWouldWrite) {
    const std::string longest = std::string(199, 'N') + "Z";
    const struct {
        std::string Name, Folder, Archive;
        int64_t Size;
        TDateTime Date, Time;
        int32_t Attribute;
    } entries[] = {
        {"A.TXT", "\\", "", 1, EncodeDate(2020, 1, 2), EncodeTime(13, 14, 16, 0), 0x20},
        {longest, "\\" + std::string(199, 'F'), std::string(90, 'R'), 922'337'203'685'477, 0, 0, -1},
        {"\xC4\xD6.TXT", "\\\xE9T\xE9", "", 0, EncodeDate(1980, 1, 1), 0.75, 7},
        {"PAST.BIN", "\\", "", 922'337'203'685'478, EncodeDate(2107, 12, 31), 0.5, 1},
        {"DAY0.TXT", "\\", "", 5, -700000, -0.25, 2},
        {"FAR.TXT", "\\", "", 6, 2e6, 2e6 + 0.125, 3},
        {"a.txt", "\\", "", 7, 0, 0, 0},  // falls on A.TXT's key
        {"B.TXT", "\\", "P.ZIP", 8, 1, 1, 4},
    };
    // New's records as its cursor reads them, in their order.
    const auto records = [](dbsql::TDbTable& New) {
        dbengine::TTableCursor& cursor = *New.Cursor();
        std::vector<std::vector<uint8_t>> out;
        std::vector<uint8_t> record(cursor.GetRecordSize());
        cursor.SetToBegin();
        while (cursor.GetNextRecord(record.data()) == 0) out.push_back(record);
        return out;
    };
    for (const bool selective : {false, true}) {
        SCOPED_TRACE(selective ? "selective" : "tagged");
        std::vector<std::vector<uint8_t>> written[2];
        std::vector<std::string> leftOut[2];
        for (const bool throughFields : {false, true}) {
            TRecordingRun& f = WalkForm();
            f.Spec.SelectiveCataloging = selective;
            if (throughFields) f.NewDataTable->AfterPost = [](TDataSet*) {};
            for (const auto& e : entries)
                f.AddNewDataEntry(e.Name, e.Folder, e.Archive, e.Size, e.Date, e.Time, e.Attribute, "");
            written[throughFields] = records(*f.NewDataTable);
            leftOut[throughFields] = f.Spec.LeftOutNames;
            EXPECT_EQ(ReadRows(*f.NewDataTable).size(), std::size(entries) - 1);
            Form->Free();
            Form = nullptr;
        }
        ASSERT_EQ(written[0].size(), std::size(entries) - 1);
        for (size_t i = 0; i < written[0].size(); ++i)
            EXPECT_EQ(written[0][i], written[1][i]) << "record " << i;
        EXPECT_EQ(leftOut[0], (std::vector<std::string>{"D:\\a.txt"}));
        EXPECT_EQ(leftOut[0], leftOut[1]);
    }
}

// New on the disk that fills while the walk writes its entries (as the records cached so far
// go out): the run stops with the full disk's message, and New keeps what was counted as
// written, whether the entries went in as records or through the fields.
TEST_F(CatalogRunTest, AFullDiskUnderNewStopsTheWalkWithTheFullDisksMessage) {
    for (const bool throughFields : {false, true}) {
        SCOPED_TRACE(throughFields ? "through the fields" : "as records");
        TRecordingRun& f = NewForm();
        f.Spec.DriveLetter = 'D';
        f.Spec.StartFolder = "D:\\";
        f.Spec.FoldersScanned = 1;
        ASSERT_TRUE(f.CreateNewDataTable());
        if (throughFields) f.NewDataTable->AfterPost = [](TDataSet*) {};
        int added = 0;
        {
            platform::TScopedFileFault full(
                [](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                    if (op == platform::TFileOperation::Write &&
                        UpperCase(path).find("NEW.DAT") != std::string::npos)
                        return platform::TFileFault{platform::ERROR_DISK_FULL, 0};
                    return platform::TFileFault{};
                });
            while (!catalog::StopRequested && added < 100000) {
                ++added;
                f.AddNewDataEntry("F" + std::to_string(added) + ".TXT", "\\", "", added, 0, 0, 0, "");
            }
        }
        ASSERT_TRUE(catalog::StopRequested) << added << " entries went in";
        EXPECT_EQ(Messages(),
                  (V{"The Disk Holding The Catalog Is Full (P:\\).\r\n\r\n"
                     "Error Writing Information To Temporary Database - Your Computer's Memory or "
                     "Disk May Be Full.\r\rIf The \"Keep Temporary Database(s) In Memory\" Option "
                     "Was Checked, Try Turning It Off.\rIf It Wasn't Checked, Freeing Up Hard Disk "
                     "Space May Help Alleviate The Problem."}));
        EXPECT_EQ(f.Spec.ToBeCataloged, added - 1);
        EXPECT_EQ(f.NewDataTable->RecordCount(), added - 1);
        f.DropNewDataTable();
        Form->Free();
        Form = nullptr;
        Driver.Shown.clear();
        catalog::StopRequested = false;
    }
}

TEST_F(CatalogRunTest, AnOverLongFolderShortenedOnceIsShortenedAgainWithoutAsking) {
    TRecordingRun& f = WalkForm();
    const std::string longFolder = "\\" + std::string(229, 'F');
    const std::string otherLong = "\\" + std::string(229, 'G');
    const std::string longArchive = std::string(116, 'A') + ".ZIP";
    Driver.AnswerWith([](TCustomForm& Dialog) {
        auto& d = dynamic_cast<TCatalogProgressBadEntryForm&>(Dialog);
        EXPECT_EQ(d.Caption(), "File Record Exceeds Korvane's Capacity");
        EXPECT_TRUE(d.FileNameLabel->Visible());
        EXPECT_FALSE(d.EditFileName->Visible());
        EXPECT_TRUE(d.EditFolderName->Visible());
        EXPECT_EQ(d.FolderNameLength->Caption(), "(230)");
        EXPECT_FALSE(d.UseModBtn->Enabled());
        d.EditFolderName->SetText("\\SHORT");
        EXPECT_EQ(d.FolderNameLength->Caption(), "(6)");
        EXPECT_TRUE(d.UseModBtn->Enabled());
        d.UseModBtn->Click();
    });
    f.AddNewDataEntry("A.TXT", longFolder, "", 1, 0, 0, 0, "");
    f.AddNewDataEntry("B.TXT", longFolder, "", 1, 0, 0, 0, "");
    EXPECT_EQ(Driver.Shown.size(), 1u);
    // Only the entry just before counts: after one whose names fit, the folder asks again
    // (skipped here).
    f.AddNewDataEntry("D.TXT", "\\FITS", "", 1, 0, 0, 0, "");
    Driver.Answer(mrNo);
    f.AddNewDataEntry("E.TXT", longFolder, "", 1, 0, 0, 0, "");
    EXPECT_EQ(Driver.Shown.size(), 2u);
    Driver.Answer(mrNo);  // another over-long folder asks again: skipped
    f.AddNewDataEntry("C.TXT", otherLong, "", 1, 0, 0, 0, "");
    EXPECT_EQ(Driver.Shown.size(), 3u);
    // An archive name shortened once serves its other members.
    Driver.AnswerWith([](TCustomForm& Dialog) {
        auto& d = dynamic_cast<TCatalogProgressBadEntryForm&>(Dialog);
        EXPECT_TRUE(d.EditArchiveID->Visible());
        EXPECT_FALSE(d.EditFolderName->Visible());
        d.EditArchiveID->SetText("LONG.ZIP");
        d.UseModBtn->Click();
    });
    f.AddNewDataEntry("M1", "\\", longArchive, 1, 0, 0, 0, "");
    f.AddNewDataEntry("M2", "\\", longArchive, 1, 0, 0, 0, "");
    EXPECT_EQ(Driver.Shown.size(), 4u);
    V written;
    for (const TRow& r : ReadRows(*f.NewDataTable))
        written.push_back(r.FolderName + "|" + r.ArchiveID + "|" + r.FileName);
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written,
              (V{"\\FITS||D.TXT", "\\SHORT||A.TXT", "\\SHORT||B.TXT", "\\|LONG.ZIP|M1", "\\|LONG.ZIP|M2"}));
}

// A catalog made with its own name sizes (80, 200 and 16 characters): the over-long dialog states
// those numbers and asks the edited names to fit them, and the meters are scaled to them.
TEST_F(CatalogRunTest, TheOverLongDialogAndTheMetersGiveTheCatalogsOwnSizes) {
    MakeCatalogRecord({80, 200, 16});
    Disk.WriteFile(std::string(40, 'S') + ".TXT", "fits");
    Disk.WriteFile(std::string(206, 'L') + ".TXT", "too long for any catalog");
    std::string Stated;
    std::vector<bool> Usable;
    Driver.AnswerWith([&](TCustomForm& Dialog) {
        auto& d = dynamic_cast<TCatalogProgressBadEntryForm&>(Dialog);
        Stated = d.LimitsLabel->Caption();
        if (const char* Dir = std::getenv("KORVANE_GRABS"))
            Driver.Grab(d, std::string(Dir) + "/over-long.png");
        EXPECT_EQ(d.FileNameLength->Caption(), "(210)");
        for (const size_t Length : {81, 80}) {
            d.EditFileName->SetText(std::string(Length - 4, 'M') + ".TXT");
            Usable.push_back(d.UseModBtn->Enabled());
        }
        d.UseModBtn->Click();
    });
    TRecordingRun& f = RunForm("D:\\", true, true);
    catalog::StopRequested = false;
    ASSERT_TRUE(f.CatalogDisk());
    EXPECT_EQ(Stated, "FileName=80 characters; FolderName=200 characters; ArchiveID=16 characters");
    EXPECT_EQ(Usable, (std::vector<bool>{false, true}));
    EXPECT_EQ(Names(f.Rows),
              (V{"\\|" + std::string(76, 'M') + ".TXT", "\\|" + std::string(40, 'S') + ".TXT"}));
    EXPECT_EQ(f.LongestFileNameMeter->Percent(), 100);  // 80 of 80
    EXPECT_EQ(f.LongestFolderNameMeter->Percent(), 0);  // "\\": 1 of 200
    EXPECT_TRUE(Messages().empty());

    // The sizes as the dialog takes them: the catalog's own, within the largest a catalog holds.
    const struct {
        int FileName, FolderName, ArchiveID;
        std::array<int, 3> Limits;
    } Cases[] = {{80, 200, 16, {80, 200, 16}}, {250, 300, 95, {200, 200, 90}}, {0, -5, 16, {200, 200, 16}}};
    for (const auto& C : Cases)
        EXPECT_EQ(CatalogNameLimits(C.FileName, C.FolderName, C.ArchiveID), C.Limits) << C.FileName;
}

TEST_F(CatalogRunTest, TheAnswersOfTheOverLongDialog) {
    TRecordingRun& f = WalkForm();
    const std::string longName = std::string(201, 'N');
    Driver.Answer(mrNoToAll);  // Skip All Bad Ones
    f.AddNewDataEntry(longName, "\\", "", 1, 0, 0, 0, "");
    f.AddNewDataEntry(longName + "2", "\\", "", 1, 0, 0, 0, "");
    f.AddNewDataEntry("FITS.TXT", "\\", "", 1, 0, 0, 0, "");
    EXPECT_EQ(Driver.Shown.size(), 1u) << "later over-long entries are dropped silently";
    EXPECT_EQ(f.Spec.ToBeCataloged, 1);
    EXPECT_FALSE(catalog::StopRequested);

    f.Spec.SkipAllBad = false;
    Driver.Answer(mrAbort);
    f.AddNewDataEntry(longName, "\\", "", 1, 0, 0, 0, "");
    EXPECT_TRUE(catalog::StopRequested);
    EXPECT_EQ(f.Spec.ToBeCataloged, 1);
}

// On a small screen the over-long dialog opened by a run is centred like the run's other boxes (the
// expand question, a message box) and lies wholly on the screen, its title bar below the top edge.
TEST_F(CatalogRunTest, TheOverLongDialogIsCentredLikeTheOtherBoxes) {
    TMonitorInfo small;
    small.rcMonitor = small.rcWork = Rect(0, 0, 640, 480);
    SetMonitors({small});
    struct TRestore {
        ~TRestore() { SetMonitors({}); }
    } restore;
    TRecordingRun& f = WalkForm();
    std::vector<TRect> places;
    const auto place = [&] {
        Driver.AnswerWith([&](TCustomForm& Dialog) {
            places.push_back(Dialog.BoundsRect());
            Dialog.SetModalResult(mrNo);
        });
    };
    place();
    f.AddNewDataEntry(std::string(200, 'N'), "\\" + std::string(229, 'F'), "", 1, 0, 0, 0, "");
    place();
    auto* expand = TCustomForm::Create<TConfirmExpandArchiveForm>(Application);
    expand->ShowModal();
    expand->Release();
    place();
    MessageDlg("Error Determining Disk Size", mtError, {mbOK}, 0);
    ASSERT_EQ(places.size(), 3u);
    for (const TRect& r : places) {
        EXPECT_GT(r.Top, 0);
        EXPECT_LE(r.Bottom, 480);
        EXPECT_GE(r.Left, 0);
        EXPECT_LE(r.Right, 640);
        EXPECT_NEAR(r.Left + r.Right, 640, 1);
        EXPECT_NEAR(r.Top + r.Bottom, 480, 1);
    }
}

// New's unique case-insensitive index over names up to their limits, through many page splits: the
// entries come back in the index's order, a repeat in other capitals is refused, and the engine's
// check finds New sound, again after a later insert and delete.
TEST_F(CatalogRunTest, NewKeepsLongNamesInKeyOrderThroughManySplitsAndChecksSound) {
    using TNames = std::array<std::string, 3>;
    const auto upper = [](std::string Text) {
        for (char& c : Text) c = char(std::toupper(static_cast<unsigned char>(c)));
        return Text;
    };
    const auto joined = [](const TNames& N) { return N[0] + "|" + N[1] + "|" + N[2]; };
    for (const bool inMemory : {true, false}) {
        SCOPED_TRACE(inMemory ? "New in memory" : "New on disk");
        TRecordingRun& f = NewForm();
        f.Spec.KeepInMemory = inMemory;
        f.Spec.DriveLetter = 'D';
        ASSERT_TRUE(f.CreateNewDataTable());
        // Names of many lengths up to the limits with long common leading runs, added out of order.
        std::vector<TNames> added;
        for (int i = 0; i < 1500; ++i) {
            const int k = i * 7919 % 1500;
            TNames n{std::string(size_t(k % 190), char('a' + k % 3)) + "f" + std::to_string(k),
                     "\\" + std::string(size_t(k * 13 % 195), 'D') + std::to_string(k % 17),
                     k % 5 == 0 ? std::string(85, 'z') + std::to_string(k % 4) : std::string()};
            f.AddNewDataEntry(n[0], n[1], n[2], k, 0, 0, 0, "");
            added.push_back(n);
        }
        f.AddNewDataEntry(upper(added[10][0]), added[10][1], upper(added[10][2]), 1, 0, 0, 0, "");
        EXPECT_TRUE(Messages().empty());
        EXPECT_EQ(f.Spec.LeftOutNames.size(), 1u);
        EXPECT_EQ(f.Spec.ToBeCataloged, 1500);

        const auto folded = [&](const TNames& N) { return TNames{upper(N[0]), upper(N[1]), upper(N[2])}; };
        std::vector<TNames> expected = added;
        std::sort(expected.begin(), expected.end(),
                  [&](const TNames& A, const TNames& B) { return folded(A) < folded(B); });
        const auto readBack = [&] {
            std::vector<std::string> out;
            for (const TRow& r : ReadRows(*f.NewDataTable))
                out.push_back(joined({r.FileName, r.FolderName, r.ArchiveID}));
            return out;
        };
        std::vector<std::string> want;
        for (const TNames& n : expected) want.push_back(joined(n));
        EXPECT_EQ(readBack(), want);

        f.NewDataTable->Close();
        EXPECT_TRUE(f.NewDataTable->VerifyTable());
        f.NewDataTable->Open();
        // One more entry in the middle of the order, and the first one gone.
        const TNames extra{std::string(100, 'b') + "f", "\\MIDDLE", ""};
        f.AddNewDataEntry(extra[0], extra[1], extra[2], 1, 0, 0, 0, "");
        f.NewDataTable->First();
        f.NewDataTable->Delete();
        expected.erase(expected.begin());
        expected.insert(
            std::upper_bound(expected.begin(), expected.end(), extra,
                             [&](const TNames& A, const TNames& B) { return folded(A) < folded(B); }),
            extra);
        want.clear();
        for (const TNames& n : expected) want.push_back(joined(n));
        EXPECT_EQ(readBack(), want);
        f.NewDataTable->Close();
        EXPECT_TRUE(f.NewDataTable->VerifyTable());
        f.DropNewDataTable();
        EXPECT_FALSE(NewExists(inMemory));
        Driver.Shown.clear();
        Form->Free();
        Form = nullptr;
    }
}

TEST_F(CatalogRunTest, NegativeSizesAndStatsOnlyRunsMoveNothing) {
    TRecordingRun& f = WalkForm();
    f.AddNewDataEntry("A.TXT", "\\", "", -1, 0, 0, 0, "");
    f.Spec.StatsOnly = true;
    f.AddNewDataEntry("B.TXT", "\\", "", 5, 0, 0, 0, "");
    EXPECT_EQ(f.Spec.ToBeCataloged, 0);
    EXPECT_EQ(f.Spec.BytesInToBeCataloged, 0);
    EXPECT_EQ(f.Spec.LongestFileName, 0);
    EXPECT_TRUE(ReadRows(*f.NewDataTable).empty());
}

// An entry keeps its comment; one without a comment reads as blank in every form the merge, the
// comment copy and the selective window take it in. The table's fields are looked up once for the
// run and again after New was reopened.
TEST_F(CatalogRunTest, EntriesKeepTheirCommentAndAnEntryWithoutOneReadsBlank) {
    TRecordingRun& f = WalkForm();
    f.AddNewDataEntry("A.TXT", "\\", "", 1, 0, 0, 0, "");
    f.AddNewDataEntry("B.TXT", "\\", "", 2, 0, 0, 0, "About B");
    f.ShareNewDataTable();  // New closed and opened again
    f.AddNewDataEntry("C.TXT", "\\", "", 3, 0, 0, 0, "");
    f.AddNewDataEntry("D.TXT", "\\", "", 4, 0, 0, 0, "About D");
    dbsql::TDbTable& fresh = *f.NewDataTable;
    std::map<std::string, std::pair<bool, std::string>> comments;
    for (fresh.First(); !fresh.Eof(); fresh.Next()) {
        TField* comment = fresh.FieldByName("Comment");
        EXPECT_EQ(comment->IsNull(), comment->AsVariant().IsNull());
        comments[fresh.FieldByName("FileName")->AsString()] = {comment->IsNull(), comment->AsString()};
    }
    using C = std::pair<bool, std::string>;
    EXPECT_EQ(comments, (std::map<std::string, C>{
                            {"A.TXT", C{true, ""}},
                            {"B.TXT", C{false, "About B"}},
                            {"C.TXT", C{true, ""}},
                            {"D.TXT", C{false, "About D"}},
                        }));
}

TEST_F(CatalogRunTest, SelectiveCatalogingDecidesTheTag) {
    struct Case {
        bool Selective, Autotag, Tagged;
    };
    for (const Case c : {Case{false, false, true}, Case{true, false, false}, Case{true, true, true}}) {
        TRecordingRun& f = WalkForm();
        f.Spec.SelectiveCataloging = c.Selective;
        f.Spec.SelectiveCatAutotag = c.Autotag;
        f.AddNewDataEntry("A.TXT", "\\", "", 1, 0, 0, 0, "");
        EXPECT_EQ(ReadRows(*f.NewDataTable).at(0).Tagged, c.Tagged);
        Form->Free();
        Form = nullptr;
    }
}

TEST_F(CatalogRunTest, AFailedPostStopsTheRunWithTheMemoryOrDiskMessage) {
    TRecordingRun& f = WalkForm();
    f.NewDataTable->BeforePost = [](TDataSet*) { throw EDatabaseError("Disk full"); };
    f.AddNewDataEntry("A.TXT", "\\", "", 1, 0, 0, 0, "");
    EXPECT_TRUE(catalog::StopRequested);
    EXPECT_EQ(
        Messages(),
        (V{"Error Writing Information To Temporary Database - Your Computer's Memory or Disk May Be Full.\r\r"
           "If The \"Keep Temporary Database(s) In Memory\" Option Was Checked, Try Turning It Off.\rIf It "
           "Wasn't Checked, Freeing Up Hard Disk Space May Help Alleviate The Problem."}));
    EXPECT_EQ(f.Spec.ToBeCataloged, 0);
}

TEST_F(CatalogRunTest, TheTemporaryTableThatCannotBeMadeEndsADirectoryScan) {
    TRecordingRun& f = NewForm();
    catalog::ProgramFolder = "P:\\MISSING\\";
    f.Spec.DriveLetter = 'D';
    f.Spec.StartFolder = "D:\\";
    EXPECT_FALSE(f.ScanDiskOnly());
    EXPECT_EQ(Messages(),
              V{"Error Creating Temporary File For Cataloging Purposes\r\n\r\nThe Table New.DAT Is Not "
                "In P:\\MISSING\\."});
}

TEST_F(CatalogRunTest, ATemporaryTableThatTheFullDiskStopsNamesTheFullDisk) {
    TRecordingRun& f = NewForm();
    f.Spec.DriveLetter = 'D';
    f.Spec.StartFolder = "D:\\";
    platform::TScopedFileFault full([](platform::TFileOperation op, const std::string&, int64_t, uint32_t) {
        if (op == platform::TFileOperation::Write || op == platform::TFileOperation::SetEndOfFile)
            return platform::TFileFault{platform::ERROR_DISK_FULL, 0};
        return platform::TFileFault{};
    });
    EXPECT_FALSE(f.ScanDiskOnly());
    EXPECT_EQ(Messages(),
              V{"Error Creating Temporary File For Cataloging Purposes\r\n\r\nThe Disk Holding The "
                "Catalog Is Full (P:\\)."});
}

TEST_F(CatalogRunTest, ADirectoryOnlyScanKeepsNewAndItsListingFigures) {
    MakeFixtureDisk();
    catalog::IncludeSpecs[0] = "*.NONE";  // not applied to a directory listing
    TRecordingRun& f = NewForm();
    f.Spec.KeepInMemory = true;
    f.Spec.DriveLetter = 'D';
    f.Spec.StartFolder = "D:\\DOCS";
    f.Spec.Recurse = true;
    f.Spec.ColumnChars[6] = 4;  // the caller's starting widths stay
    ASSERT_TRUE(f.ScanDiskOnly());
    EXPECT_TRUE(f.Spec.ScanOnly);
    EXPECT_EQ(Names(ReadRows(*f.NewDataTable)), (V{"\\DOCS\\OLD|NOTES.TXT", "\\DOCS|MANUAL.DOC"}));
    EXPECT_EQ(f.Spec.ListingCounters, (std::array<int64_t, 4>{2, 1005, 0, 0}));
    f.AddNewDataEntry("M", "\\", "   ", 7, 0, 0, 33, "line one\r\nline two");  // blank archive: on disk
    f.AddNewDataEntry("M", "\\", "PACK.ZIP", 9, 0, 0, 0, "");
    EXPECT_EQ(f.Spec.ListingCounters, (std::array<int64_t, 4>{3, 1012, 1, 9}));
    EXPECT_EQ(f.Spec.ColumnChars[0], 10);  // MANUAL.DOC
    EXPECT_EQ(f.Spec.ColumnChars[3], 5);   // "1,000"
    EXPECT_EQ(f.Spec.ColumnChars[6], 4);   // "RA" is narrower than the start
    EXPECT_EQ(f.Spec.ColumnChars[7], 8);   // "line one"
    EXPECT_TRUE(NewExists(true));
    f.DropNewDataTable();
    EXPECT_FALSE(NewExists(true));
}

// ---- Archives ----

TEST_F(CatalogRunTest, ClassifyByExtension) {
    struct Case {
        std::string Name;
        bool AllOn, MultiDisk, Arj;
        int Code;
    };
    const Case cases[] = {
        {"PACK.ZIP", true, false, false, 12},     {"PACK.zip", false, false, false, 0},
        {"OLD.ARC", true, false, false, 1},       {"GAME.PAK", true, false, false, 9},
        {"BACKUP.A01", false, true, true, 2},     {"BACKUP.A01", false, true, false, 0},
        {"BACKUP.A01", false, false, true, 0},    {"BACKUP.AB1", false, true, true, 0},
        {"PHOTO.JPEG", false, false, false, 19},  {"photo.jpg", false, false, false, 18},
        {"SONG.MP3", false, false, false, 20},    {"README", true, false, false, 0},
        {"DIR.ZIP\\FILE", true, false, false, 0}, {"A.B.ZOO", true, false, false, 13},
        {"PACK.ZIPX", true, false, false, 0},     {"PACK.ZI", true, false, false, 0},
        {"IMAGE.JPE", false, false, false, 0},    {"song.Mp3", false, false, false, 20},
    };
    for (const Case& c : cases) {
        TCatalogRunSpec spec;
        spec.DoARC = spec.DoCAB = spec.DoDWC = spec.DoHYP = spec.DoLBR = spec.DoLZH = spec.DoLZS =
            spec.DoPAK = spec.DoRAR = spec.DoSQZ = spec.DoZIP = spec.DoZOO = c.AllOn;
        spec.DoARJ = c.AllOn || c.Arj;
        spec.HandleArjMultiDisks = c.MultiDisk;
        EXPECT_EQ(ClassifyByExtension(spec, c.Name), c.Code) << c.Name;
    }
}

TEST_F(CatalogRunTest, TheAnswersOfExpandArchive) {
    struct Case {
        TModalResult Answer;
        bool Result;
        std::string Mode;
        bool Stop;
    };
    const Case cases[] = {
        {mrYes, true, "On Demand", false}, {mrYesToAll, true, "Always", false},
        {mrNo, false, "On Demand", false}, {mrNoToAll, false, "Never", false},
        {mrAbort, false, "Never", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Answer);
        TRecordingRun& f = NewForm();
        f.ExpandMode = "On Demand";
        catalog::StopRequested = false;
        Driver.Shown.clear();
        Driver.Answer(c.Answer);
        EXPECT_EQ(f.ShouldExpandArchive(true, "D:\\GAMES\\", "DOOM.ZIP"), c.Result);
        ASSERT_EQ(Driver.Shown.size(), 1u);
        EXPECT_EQ(Driver.Shown[0].Caption, "Expand Archive?");
        EXPECT_EQ(f.ExpandMode, c.Mode);
        EXPECT_EQ(catalog::StopRequested, c.Stop);
        // Outside the scope nothing is asked.
        f.ExpandMode = "On Demand";
        EXPECT_FALSE(f.ShouldExpandArchive(false, "D:\\GAMES\\", "DOOM.ZIP"));
        EXPECT_EQ(Driver.Shown.size(), 1u);
        Form->Free();
        Form = nullptr;
    }
    TRecordingRun& f = NewForm();
    f.Spec.ConfiguredExpandMode = "Always";
    f.ExpandMode = "Never";
    EXPECT_TRUE(f.ShouldExpandArchive(false, "D:\\", "OUT.ZIP")) << "read, its members only counted";
}

TEST_F(CatalogRunTest, ArchivesAreListedIntoNewAndYesToAllAsksOnlyOnce) {
    for (const char* name : {"A.LZH", "B.LZH", "C.LZH"}) {
        const std::string bytes =
            platform::testsupport::ReadNativeFile(std::string(KORVANE_TESTDATA_DIR) + "/L1.LZH");
        ASSERT_FALSE(bytes.empty());
        Disk.WriteFile(std::string("ARC/") + name, bytes);
    }
    Disk.WriteFile("OUT/D.LZH",
                   platform::testsupport::ReadNativeFile(std::string(KORVANE_TESTDATA_DIR) + "/L1.LZH"));
    TRecordingRun& f = WalkForm();
    f.Spec.StartFolder = "D:\\ARC\\";
    f.Spec.DoLZH = true;
    f.ExpandMode = f.Spec.ConfiguredExpandMode = "On Demand";
    Driver.Answer(mrYesToAll);
    f.ScanFolder("D:\\", "*.*");
    EXPECT_EQ(Driver.Shown.size(), 1u);
    ASSERT_GT(f.ArchiveFileCount, 0);
    const int64_t perArchive = f.ArchiveFileCount / 3;
    EXPECT_EQ(f.ArchiveFileCount, 3 * perArchive) << "the archive outside the scope is not read";
    const auto rows = ReadRows(*f.NewDataTable);
    EXPECT_EQ(int64_t(rows.size()), 3 + 3 * perArchive);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const TRow& r) { return r.ArchiveID == "B.LZH"; }),
              perArchive);
    EXPECT_EQ(f.FilesInArcsScannedPanel->Caption(), std::to_string(3 * perArchive) + " ");
}

TEST_F(CatalogRunTest, AnArchivesMainCommentReachesItsMembersEvenWhenTheArchiveIsExcluded) {
    using testsupport::TMember;
    const auto arj = testsupport::ArjArchive("archive comment",
                                             {TMember{"A.TXT", 5, 1}, TMember{"B.TXT", 6, 1, 0, "own"}});
    Disk.WriteFile("PACK.ARJ", std::string(arj.begin(), arj.end()));
    // A member of another archive in the same folder keeps its empty comment.
    Disk.WriteFile("OTHER.ARJ", [] {
        const auto bytes = testsupport::ArjArchive("", {TMember{"C.TXT", 1, 1}});
        return std::string(bytes.begin(), bytes.end());
    }());
    catalog::ExcludeSpecs[0] = "*.ARJ";
    TRecordingRun& f = WalkForm();
    f.Spec.DoARJ = true;
    f.Spec.CopyMainComment = true;
    f.ExpandMode = f.Spec.ConfiguredExpandMode = "Always";
    f.ScanFolder("D:\\", "*.*");
    std::map<std::string, std::string> comments;
    for (const TRow& r : ReadRows(*f.NewDataTable)) comments[r.ArchiveID + "|" + r.FileName] = r.Comment;
    EXPECT_EQ(comments, (std::map<std::string, std::string>{{"PACK.ARJ|A.TXT", "archive comment"},
                                                            {"PACK.ARJ|B.TXT", "own"},
                                                            {"OTHER.ARJ|C.TXT", ""}}));
    EXPECT_EQ(f.ArchiveFileCount, 3);
}

TEST_F(CatalogRunTest, TheEntryPointRunsTheWholeSequenceForItsCaller) {
    MakeFixtureDisk();
    MakeCatalogRecord();
    catalog::TCatalogStore().OpenCatalog(true);  // the catalog's three tables
    auto* caller = TCustomForm::Create<TForm>(Application);
    caller->Show();
    bool disabledDuringRun = false;
    TCatalogRunRequest request;
    request.Fields.DriveLetter = 'd';
    request.Fields.StartFolder = "D:\\DOCS";
    request.Fields.Recurse = true;
    request.PauseAfter = false;
    catalog::StopRequested = true;  // left over from an earlier run
    // The run's window is found among the application's forms while it runs.
    const auto previous = SetTickCountSource([&] {
        disabledDuringRun = disabledDuringRun || !caller->Enabled();
        return Driver.Now();
    });
    EXPECT_TRUE(RunCatalogDisk(request, caller));
    SetTickCountSource(previous);
    EXPECT_TRUE(disabledDuringRun);
    EXPECT_TRUE(caller->Enabled());
    EXPECT_FALSE(NewExists(false));
    EXPECT_EQ(catalog::LastCatalogedLabel.Text(), "BACKUP01") << "the volume went into the catalog";
    caller->Free();
}

// ---- Refusals and stopping ----

TEST_F(CatalogRunTest, CatalogDiskRefusesWithoutACatalogOrItsRecord) {
    {
        catalog::CurrentCatalogName = "  ";
        TRecordingRun& f = NewForm();
        f.Spec.DriveLetter = 'D';
        EXPECT_FALSE(f.CatalogDisk());
        EXPECT_EQ(Messages(), V{"Please Select A Catalog First"});
        EXPECT_EQ(f.FoldersScannedPanel->Caption(), "") << "no figure changes";
        Form->Free();
        Form = nullptr;
    }
    catalog::CurrentCatalogName = "Games";
    MakeCatalogRecord();
    catalog::TCatalogStore store;
    store.OpenCatalog(true);  // the catalog's three tables
    catalog::CurrentCatalogName = "Other";
    std::map<std::string, std::string> before;
    for (const auto& e : std::filesystem::directory_iterator(Program.Path()))
        before[e.path().filename()] = platform::testsupport::ReadNativeFile(e.path());
    Driver.Shown.clear();
    platform::ClearBeepHistory();
    TRecordingRun& f = NewForm();
    f.Spec.DriveLetter = 'D';
    EXPECT_FALSE(f.CatalogDisk());
    EXPECT_EQ(Messages(), V{"Cannot Find A Configuration Record For This Catalog On File"});
    EXPECT_EQ(platform::BeepHistory(), (std::vector<uint32_t>{platform::MB_ICONHAND}));
    std::map<std::string, std::string> after;
    for (const auto& e : std::filesystem::directory_iterator(Program.Path()))
        after[e.path().filename()] = platform::testsupport::ReadNativeFile(e.path());
    EXPECT_EQ(after, before);
}

TEST_F(CatalogRunTest, AbortDuringTheWalkDropsNewAndGivesFalse) {
    for (int i = 0; i < 30; ++i) Disk.WriteFile("F" + std::to_string(i) + "/A.TXT", "a");
    MakeCatalogRecord();
    TRecordingRun& f = NewForm();
    f.Spec.DriveLetter = 'D';
    f.Spec.StartFolder = "D:\\";
    f.Spec.Recurse = true;
    // Time passes while the run handles its messages; at the first tick of the window's timer the
    // user presses Abort.
    int walked = 0;
    f.OnPump = [&] {
        Driver.Advance(100);
        if (f.Spec.TimerTick && walked == 0) {
            walked = int(f.Spec.FoldersScanned);
            Driver.Click(*f.AbortBtn);
        }
    };
    const bool result = f.CatalogDisk();
    EXPECT_FALSE(result);
    EXPECT_TRUE(catalog::StopRequested);
    EXPECT_GT(walked, 1);
    EXPECT_LT(f.Spec.FoldersScanned, 31) << "the walk stopped";
    EXPECT_FALSE(f.Updated);
    EXPECT_FALSE(NewExists(false));
    EXPECT_TRUE(Messages().empty());
}

// Messages go through by time, not once or more per folder; the counters shown at the end are the
// walk's last ones.
TEST_F(CatalogRunTest, AWalkOfManyFoldersLetsMessagesThroughByTimeAndShowsItsLastCounters) {
    for (int i = 0; i < 40; ++i) Disk.WriteFile("F" + std::to_string(i) + "/A.TXT", "ab");
    MakeCatalogRecord();
    TRecordingRun& f = NewForm();
    f.Spec.DriveLetter = 'D';
    f.Spec.StartFolder = "D:\\";
    f.Spec.Recurse = true;
    int pumps = 0;
    f.OnPump = [&] { ++pumps; };  // the clock stands still
    ASSERT_TRUE(f.CatalogDisk());
    EXPECT_LT(pumps, 10);
    EXPECT_EQ(f.Rows.size(), 40u);
    EXPECT_EQ(f.FoldersScannedPanel->Caption(), "41 ");
    EXPECT_EQ(f.FilesOnDiskScannedPanel->Caption(), "40 ");
    EXPECT_EQ(f.BytesInFilesOnDiskPanel->Caption(), "80 ");
    EXPECT_EQ(f.ToBeCatalogedScannedPanel->Caption(), "40 ");
}

// ---- The window ----

TEST_F(CatalogRunTest, CountersRefreshOncePerTickNotPerEntry) {
    TRecordingRun& f = WalkForm();
    f.ShowScanCounters();
    for (int i = 0; i < 3; ++i) f.AddNewDataEntry("F" + std::to_string(i), "\\", "", 100, 0, 0, 0, "");
    EXPECT_EQ(f.ToBeCatalogedScannedPanel->Caption(), "0 ");
    Driver.Advance(1000);
    EXPECT_TRUE(f.Spec.TimerTick);
    f.AddNewDataEntry("F3", "\\", "", 100, 0, 0, 0, "");
    EXPECT_EQ(f.ToBeCatalogedScannedPanel->Caption(), "4 ");
    EXPECT_EQ(f.BytesInToBeCatalogedPanel->Caption(), "400 ");
    EXPECT_FALSE(f.Spec.TimerTick);
    f.AddNewDataEntry("F4", "\\", "", 100, 0, 0, 0, "");
    EXPECT_EQ(f.ToBeCatalogedScannedPanel->Caption(), "4 ");
}

TEST_F(CatalogRunTest, TheWindowIsDrawn) {
    MakeFixtureDisk();
    TRecordingRun& f = WalkForm();
    f.ScanFolder("D:\\", "*.*");
    f.AddNewDataEntry(std::string(120, 'L') + ".TXT", "\\" + std::string(60, 'D'), std::string(45, 'Z'), 1, 0,
                      0, 0, "");
    f.ShowScanCounters();
    f.MainOperationPanel->SetCaption(" D:\\DOCS\\OLD\\");
    f.ArchiveNamePanel->SetCaption(" PACK.ZIP");
    Driver.RunPending();
    EXPECT_EQ(f.ClientWidth(), 614);
    EXPECT_EQ(f.ClientHeight(), 413);
    EXPECT_EQ(f.LongestFileNameMeter->Percent(), 62);  // 124 of 200
    EXPECT_EQ(f.LongestArchiveNameMeter->Percent(), 50);
    // The elapsed time reads on its black face: its brightest lit pixels stand well clear of it.
    {
        const TRect clock = f.Clock->ClientRect();
        auto luminance = [](uint32_t c) {
            return (299 * int(c & 0xFF) + 587 * int((c >> 8) & 0xFF) + 114 * int((c >> 16) & 0xFF)) / 1000;
        };
        int darkest = 255, brightest = 0;
        for (int y = clock.Top + 2; y < clock.Bottom - 2; ++y)
            for (int x = clock.Left + 2; x < clock.Right - 2; ++x) {
                const int l = luminance(Driver.PixelAt(*f.Clock, x, y));
                darkest = std::min(darkest, l);
                brightest = std::max(brightest, l);
            }
        EXPECT_GE(brightest - darkest, 128) << "the digits hardly show on the face";
    }
    const char* png = std::getenv("KORVANE_GRAB");
    EXPECT_TRUE(Driver.Grab(f, png ? png : (Disk / "run.png")));
}

}  // namespace
}  // namespace cataloging
