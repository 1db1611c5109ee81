// Whole cataloguing runs into a real catalog over the fixture disk: the volume record, the entries
// merged into the catalog table, the last label and the activity log; re-cataloguing (added,
// updated, removed, what the catalog keeps), a second volume left alone, "Stats Only", the naming
// of a volume (label dialog, alias, already catalogued), the field-size check and a post failure
// in the middle of the merge.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogSizeForms.h"
#include "cataloging/testsupport/RunFixture.h"
#include "cataloging/volume/VolumeForms.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/FileCtrl.h"
#include "framework/stdctrls/Label.h"
#include "platform/Files.h"
#include "platform/testsupport/UserEnv.h"

namespace cataloging {
namespace {

using namespace framework;
using namespace runtest;

// A real run, with a look at New just before the catalog is updated.
class TUpdatingRun : public TCatalogProgressForm {
public:
    using TCatalogProgressForm::TCatalogProgressForm;
    std::function<void(TCatalogProgressForm&)> BeforeUpdate;
    void UpdateCatalog() override {
        if (BeforeUpdate) BeforeUpdate(*this);
        TCatalogProgressForm::UpdateCatalog();
    }
};

class CatalogUpdateTest : public CatalogRunTest {
protected:
    TClockFunc SavedClock;
    std::string Figures = "|size=1457664|cluster=512|free=1200128";

    void SetUp() override {
        CatalogRunTest::SetUp();
        SavedClock = SetClock([] { return EncodeDate(2003, 9, 15) + EncodeTime(10, 30, 0, 0); });
        MapDrives("label=BACKUP01");
    }
    void TearDown() override {
        SetClock(SavedClock);
        CatalogRunTest::TearDown();
    }
    // D: is the fixture disk with the given label attributes and the disk figures; E: a second disk.
    TTempFolder Second;
    void MapDrives(const std::string& LabelAttributes) {
        Drives.reset();
        Drives = std::make_unique<TScopedDrives>("D=" + Disk.Path() + "|" + LabelAttributes +
                                                 "|serial=1A2B3C4D" + Figures + ";E=" + Second.Path() +
                                                 "|label=OTHER|serial=0000BEEF;P=" + Program.Path());
    }
    void MakeCatalog() {
        MakeCatalogRecord();
        catalog::TCatalogStore().OpenCatalog(true);
        SetOption("KeepActivityLog", "True");
        SetOption("WarnIfExists", "False");
    }
    // The same five files on both disks, and the catalog with an entry of the second volume
    // already (one that is gone from its disk).
    void MakeTwoDisksAndAnEntryOfTheSecond() {
        for (const char* name : {"a.txt", "B.DOC", "Sub/c.txt", "Sub/Deep/d.bin", "e"}) {
            Disk.WriteFile(name, name);
            Second.WriteFile(name, name);
        }
        MakeCatalog();
        dbsql::TDbTable cat(nullptr);
        cat.SetDatabaseName("P:\\");
        cat.SetTableName("Games_CAT");
        cat.Open();
        cat.Append();
        cat.FieldByName("VolumeLabel")->SetAsString("OTHER");
        cat.FieldByName("FolderName")->SetAsString("\\Gone");
        cat.FieldByName("FileName")->SetAsString("old.txt");
        cat.Post();
    }
    void SetOption(const std::string& Name, const std::string& Value) { SetCatalogOption(Name, Value); }
    std::string Option(const std::string& Name) {
        dbsql::TDbTable t(nullptr);
        t.SetDatabaseName("P:\\");
        t.SetTableName("CatalogConfigs");
        t.Open();
        EXPECT_TRUE(t.FindKey({Variant(std::string("Games"))}));
        return t.FieldByName(Name)->AsString();
    }
    // The rows of a table of drive P: in its primary order, the fields joined by "|".
    static V Rows(const std::string& Table, const std::vector<std::string>& Fields) {
        dbsql::TDbTable t(nullptr);
        t.SetDatabaseName("P:\\");
        t.SetTableName(Table);
        t.Open();
        V out;
        for (t.First(); !t.Eof(); t.Next()) {
            std::string row;
            for (const std::string& f : Fields)
                row += (row.empty() ? "" : "|") + t.FieldByName(f)->AsString();
            out.push_back(row);
        }
        return out;
    }
    static V Entries(const std::string& Volume) {
        V out;
        for (const std::string& r :
             Rows("Games_CAT", {"VolumeLabel", "FolderName", "FileName", "CategoryCode", "Comment"}))
            if (r.starts_with(Volume + "|")) out.push_back(r.substr(Volume.size() + 1));
        return Sorted(out);
    }
    static V Sorted(V Values) {
        std::sort(Values.begin(), Values.end());
        return Values;
    }
    // Runs CatalogDisk over a drive in a fresh window; the window's counters stay readable in Last.
    struct TLast {
        int64_t Added = -1, Updated = -1, Removed = -1;
        std::map<std::string, std::string> Panels;
    } Last;
    bool Run(char Drive = 'D', std::function<void(TUpdatingRun&)> Prepare = {}) {
        auto* f = TCustomForm::Create<TUpdatingRun>(Application);
        f->SetCaption(std::string("Cataloging Disk In Drive ") + Drive);
        f->Show();
        f->Spec.DriveLetter = Drive;
        f->Spec.StartFolder = std::string(1, Drive) + ":\\";
        f->Spec.Recurse = true;
        f->Spec.IgnoreRecycleBin = true;
        if (Prepare) Prepare(*f);
        catalog::StopRequested = false;
        bool result = false;
        try {
            result = f->CatalogDisk();
        } catch (...) {
            Last = {f->Added, f->Updated, f->Removed, {}};
            f->Free();
            throw;
        }
        Last = {f->Added, f->Updated, f->Removed, {}};
        for (TPanel* p : {f->VolumeIDPanel, f->SerialNoPanel, f->DiskSizePanel, f->DiskFreePanel,
                          f->DiskClusterSizePanel, f->AddedPanel, f->UpdatedPanel, f->RemovedPanel})
            Last.Panels[p->Name()] = p->Caption();
        f->Free();
        Driver.RunPending();
        return result;
    }
    static const V SumFields;
};

const V CatalogUpdateTest::SumFields = {"CatalogVolumeLabel", "ActualVolumeLabel", "SerialNumber",
                                        "DateFirstCataloged", "DateLastCataloged", "DiskSize",
                                        "DiskClusterSize",    "DiskUsed",          "DiskFree",
                                        "FilesOnDisk",        "FilesInArchives",   "CatalogedFrom"};

std::string Sql(TDateTime D) {
    return FormatDateTime("yyyy-mm-dd", D);
}

// ---- A first run and a second one ----

TEST_F(CatalogUpdateTest, SerialNumbersWithTheTopBitSetAreCataloguedAndReadBack) {
    MakeFixtureDisk();
    MakeCatalog();
    Drives.reset();
    Drives = std::make_unique<TScopedDrives>("D=" + Disk.Path() + "|label=BACKUP01|serial=C0FFEE01" +
                                             Figures + ";P=" + Program.Path());
    ASSERT_TRUE(Run());
    dbsql::TDbTable sum(nullptr);
    sum.SetDatabaseName("P:\\");
    sum.SetTableName("Games_SUM");
    sum.Open();
    ASSERT_EQ(sum.RecordCount(), 1);
    EXPECT_EQ(static_cast<uint32_t>(sum.FieldByName("SerialNumber")->AsInteger()), 0xC0FFEE01u);
}

TEST_F(CatalogUpdateTest, AFirstRunWritesTheVolumeItsEntriesTheLastLabelAndTheLog) {
    MakeFixtureDisk();
    MakeCatalog();
    ASSERT_TRUE(Run());
    dbsql::TDbTable sum(nullptr);
    sum.SetDatabaseName("P:\\");
    sum.SetTableName("Games_SUM");
    sum.Open();
    ASSERT_EQ(sum.RecordCount(), 1);
    const struct {
        const char* Field;
        std::string Value;
    } expected[] = {{"CatalogVolumeLabel", "BACKUP01"},
                    {"ActualVolumeLabel", "BACKUP01"},
                    {"SerialNumber", "439041101"},
                    {"DiskSize", "1457664"},
                    {"DiskClusterSize", "512"},
                    {"DiskUsed", "5000001019"},
                    {"DiskFree", "1200128"},
                    {"FilesOnDisk", "6"},
                    {"FilesInArchives", "0"},
                    {"CatalogedFrom", "D"}};
    for (const auto& e : expected) EXPECT_EQ(sum.FieldByName(e.Field)->AsString(), e.Value) << e.Field;
    EXPECT_EQ(Sql(sum.FieldByName("DateFirstCataloged")->AsDateTime()), "2003-09-15");
    EXPECT_EQ(Sql(sum.FieldByName("DateLastCataloged")->AsDateTime()), "2003-09-15");

    const V entries = Rows("Games_CAT", {"VolumeLabel", "CategoryCode", "Tag"});
    ASSERT_EQ(entries.size(), 6u);
    V tags;
    for (const std::string& r : entries) {
        EXPECT_TRUE(r.starts_with("BACKUP01||")) << r;
        tags.push_back(r.substr(r.rfind('|') + 1));
    }
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags, (V{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(Entries("BACKUP01"),
              Sorted({"\\DOCS\\OLD|NOTES.TXT||", "\\DOCS|MANUAL.DOC||", "\\DOCSOLD|X.TXT||", "\\|BIG.ISO||",
                      "\\|MAKEFILE||", "\\|README.TXT||"}));
    EXPECT_EQ(Option("LastVolumeLabel"), "BACKUP01");
    EXPECT_EQ(catalog::LastCatalogedLabel.Text(), "BACKUP01");
    EXPECT_EQ(Rows("Games_LOG", {"Operation"}), V{"CATALOGED: Volume ID = \"BACKUP01\" From Drive D:"});
    EXPECT_EQ(Last.Added, 6);
    EXPECT_EQ(Last.Panels["VolumeIDPanel"], " BACKUP01");
    EXPECT_EQ(Last.Panels["SerialNoPanel"], " 1A2B-3C4D");
    EXPECT_EQ(Last.Panels["DiskSizePanel"], "1,457,664 ");
    EXPECT_EQ(Last.Panels["DiskFreePanel"], "1,200,128 ");
    EXPECT_EQ(Last.Panels["DiskClusterSizePanel"], "512 ");
    EXPECT_EQ(Last.Panels["AddedPanel"], "6");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(CatalogUpdateTest, ADirectoryOnlyScanShowsFiguresItCannotReadAsUndetermined) {
    Drives.reset();
    Drives = std::make_unique<TScopedDrives>("D=" + Disk.Path() + "/missing;P=" + Program.Path());
    TRecordingRun& f = NewForm();
    f.Spec.KeepInMemory = true;
    f.Spec.DriveLetter = 'D';
    f.Spec.StartFolder = "D:\\";
    f.Spec.ScanOnly = true;
    EXPECT_TRUE(f.ReadVolumeInfo());
    EXPECT_TRUE(Messages().empty()) << "no dialog in a listing";
    EXPECT_EQ(f.Spec.CatalogLabel, "");
    EXPECT_EQ(f.VolumeIDPanel->Caption(), " ");
    EXPECT_EQ(f.SerialNoPanel->Caption(), " 0000-0000");
    EXPECT_EQ(f.DiskSizePanel->Caption(), "Undetermined ");
    EXPECT_EQ(f.DiskFreePanel->Caption(), "Undetermined ");
    EXPECT_EQ(f.DiskClusterSizePanel->Caption(), "Undetermined ");
}

TEST_F(CatalogUpdateTest, ReCataloguingAddsUpdatesRemovesAndKeepsWhatTheCatalogAlone) {
    MakeFixtureDisk();
    // The same files on a second disk, catalogued first.
    for (const char* name :
         {"README.TXT", "MAKEFILE", "DOCS/MANUAL.DOC", "DOCS/OLD/NOTES.TXT", "DOCSOLD/X.TXT"})
        Second.WriteFile(name, "same");
    MakeCatalog();
    ASSERT_TRUE(Run('E'));
    ASSERT_TRUE(Run('D'));
    const V other = Rows("Games_CAT", {"VolumeLabel", "FolderName", "FileName", "FileSize", "Tag"});
    int32_t readmeTag = 0;
    {
        dbsql::TDbTable cat(nullptr);
        cat.SetDatabaseName("P:\\");
        cat.SetTableName("Games_CAT");
        cat.Open();
        ASSERT_TRUE(cat.FindKey({Variant(std::string("README.TXT")), Variant(std::string("BACKUP01")),
                                 Variant(std::string("\\")), Variant(std::string())}));
        cat.Edit();
        cat.FieldByName("CategoryCode")->SetAsString("DOC");
        cat.FieldByName("Comment")->SetAsString("kept");
        cat.Post();
        readmeTag = cat.FieldByName("Tag")->AsInteger();
    }
    std::filesystem::remove(Disk / "MAKEFILE");
    Disk.WriteFile("NEW.TXT", "new");
    std::filesystem::rename(Disk / "README.TXT", Disk / "readme.txt");
    SetStamp(Disk / "readme.txt", 2025, 1, 2, 3, 4, 5);

    // Comments from the disk: a blank one never replaces the catalog's; a non-blank one only with
    // CommentOverrideFromDisk. Every round runs over the same disk; the merge writes its steps in
    // batches of the given size (1: each on its own), the first round's additions and removals
    // falling on either side of a batch's end.
    const struct {
        std::string DiskComment, Override, Kept;
        int Batch;
    } rounds[] = {
        {"", "False", "kept", 2},
        {"from disk", "False", "kept", 1000},
        {"", "True", "kept", 1},
        {"from disk", "True", "from disk", 3},
    };
    for (size_t i = 0; i < std::size(rounds); ++i) {
        const auto& round = rounds[i];
        SCOPED_TRACE(round.DiskComment + " " + round.Override);
        SetOption("CommentOverrideFromDisk", round.Override);
        ASSERT_TRUE(Run('D', [&](TUpdatingRun& f) {
            f.MergeBatch = round.Batch;
            f.BeforeUpdate = [&](TCatalogProgressForm& r) {
                dbsql::TDbTable& fresh = *r.NewDataTable;
                for (fresh.First(); !fresh.Eof(); fresh.Next())
                    if (fresh.FieldByName("FileName")->AsString() == "readme.txt") {
                        fresh.Edit();
                        fresh.FieldByName("Comment")->SetAsString(round.DiskComment);
                        fresh.Post();
                    }
            };
        }));
        if (i == 0) {
            EXPECT_EQ(Last.Added, 1);
            EXPECT_EQ(Last.Updated, 5);
            EXPECT_EQ(Last.Removed, 1);
            EXPECT_EQ(Last.Panels["UpdatedPanel"], "5");
        } else {
            EXPECT_EQ(Last.Added, 0);
            EXPECT_EQ(Last.Updated, 6) << "an unchanged entry counts as updated";
            EXPECT_EQ(Last.Removed, 0);
        }
        EXPECT_EQ(Entries("BACKUP01"),
                  Sorted({"\\DOCS\\OLD|NOTES.TXT||", "\\DOCS|MANUAL.DOC||", "\\DOCSOLD|X.TXT||",
                          "\\|BIG.ISO||", "\\|NEW.TXT||", "\\|readme.txt|DOC|" + round.Kept}));
    }
    // The entry took the disk's spelling and figures; it is the same entry (its tag, category and
    // comment stay).
    dbsql::TDbTable cat(nullptr);
    cat.SetDatabaseName("P:\\");
    cat.SetTableName("Games_CAT");
    cat.Open();
    ASSERT_TRUE(cat.FindKey({Variant(std::string("readme.txt")), Variant(std::string("BACKUP01")),
                             Variant(std::string("\\")), Variant(std::string())}));
    EXPECT_EQ(cat.FieldByName("FileName")->AsString(), "readme.txt");
    EXPECT_EQ(cat.FieldByName("Tag")->AsInteger(), readmeTag);
    EXPECT_EQ(cat.FieldByName("DateModified")->AsDateTime(), EncodeDate(2025, 1, 2));
    // The other volume's entries are exactly as they were.
    V otherNow;
    for (const std::string& r :
         Rows("Games_CAT", {"VolumeLabel", "FolderName", "FileName", "FileSize", "Tag"}))
        if (r.starts_with("OTHER|")) otherNow.push_back(r);
    V otherBefore;
    for (const std::string& r : other)
        if (r.starts_with("OTHER|")) otherBefore.push_back(r);
    EXPECT_EQ(otherNow.size(), 5u);
    EXPECT_EQ(otherNow, otherBefore);
    const V log = Rows("Games_LOG", {"Operation"});
    EXPECT_EQ(log.back(), "RECATALOGED: Volume ID = \"BACKUP01\" From Drive D:");
    EXPECT_EQ(Rows("Games_SUM", {"CatalogVolumeLabel", "FilesOnDisk"}), (V{"BACKUP01|6", "OTHER|5"}));
}

// A disk catalogued again writes only the entries that change: each round changes the disk (or the
// comment the walk found for README.TXT), and the merge posts that many entries, counts every
// matched entry as updated and leaves each entry with the figures New holds and the comment the
// comment rules give, as a write of every entry would.
TEST_F(CatalogUpdateTest, CataloguingAgainWritesOnlyTheEntriesThatChange) {
    MakeFixtureDisk();
    MakeCatalog();
    ASSERT_TRUE(Run());
    const std::string readme = Disk / "README.TXT";
    const struct {
        const char* What;
        std::function<void()> Change;
        std::string DiskComment, Override;
        int Posts;
        std::string Comment;  // README.TXT's in the catalog afterwards
    } rounds[] = {
        {"nothing", [] {}, "", "False", 0, ""},
        {"a size", [&] { Disk.WriteFile("DOCS/MANUAL.DOC", "shorter now"); }, "", "False", 1, ""},
        {"a date", [&] { SetStamp(readme, 2025, 6, 7, 8, 9, 10); }, "", "False", 1, ""},
        {"an attribute", [&] { ASSERT_EQ(chmod(readme.c_str(), 0644), 0); }, "", "False", 1, ""},
        {"two sizes",
         [&] {
             Disk.WriteFile("DOCS/MANUAL.DOC", "longer than before");
             Disk.WriteFile("DOCSOLD/X.TXT", "xx");
         },
         "", "False", 2, ""},
        {"a comment where the catalog has none", [] {}, "from disk", "False", 1, "from disk"},
        {"the same comment again", [] {}, "from disk", "True", 0, "from disk"},
        {"another comment, not taken", [] {}, "again from disk", "False", 0, "from disk"},
        {"another comment, taken", [] {}, "again from disk", "True", 1, "again from disk"},
        {"a blank comment", [] {}, "", "True", 0, "again from disk"},
    };
    const V figures = {"FolderName", "FileName", "FileSize", "DateModified", "TimeModified", "Attribute"};
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.What);
        round.Change();
        SetOption("CommentOverrideFromDisk", round.Override);
        int posts = 0;
        V fromDisk;
        ASSERT_TRUE(Run('D', [&](TUpdatingRun& f) {
            f.CatalogTable->BeforePost = [&posts](TDataSet*) { ++posts; };
            f.BeforeUpdate = [&](TCatalogProgressForm& r) {
                dbsql::TDbTable& fresh = *r.NewDataTable;
                for (fresh.First(); !fresh.Eof(); fresh.Next()) {
                    std::string row;
                    for (const std::string& name : figures)
                        row += (row.empty() ? "" : "|") + fresh.FieldByName(name)->AsString();
                    fromDisk.push_back(row);
                    if (fresh.FieldByName("FileName")->AsString() == "README.TXT") {
                        fresh.Edit();
                        fresh.FieldByName("Comment")->SetAsString(round.DiskComment);
                        fresh.Post();
                    }
                }
            };
        }));
        EXPECT_EQ(posts, round.Posts);
        EXPECT_EQ(Last.Added, 0);
        EXPECT_EQ(Last.Updated, 6);
        EXPECT_EQ(Last.Removed, 0);
        EXPECT_EQ(Sorted(Rows("Games_CAT", figures)), Sorted(fromDisk));
        EXPECT_EQ(Entries("BACKUP01"),
                  Sorted({"\\DOCS\\OLD|NOTES.TXT||", "\\DOCS|MANUAL.DOC||", "\\DOCSOLD|X.TXT||",
                          "\\|BIG.ISO||", "\\|MAKEFILE||", "\\|README.TXT||" + round.Comment}));
    }
}

TEST_F(CatalogUpdateTest, AnElevenCharacterLabelCutsTheLogTextAndStatsOnlyEmptiesTheVolume) {
    MakeFixtureDisk();
    MapDrives("label=ABCDEFGHIJK");
    MakeCatalog();
    ASSERT_TRUE(Run());
    ASSERT_TRUE(Run());
    const V log = Rows("Games_LOG", {"Operation"});
    ASSERT_EQ(log.size(), 2u);
    // Cut to the field's 50 characters, which end in a blank; a string field keeps no trailing blank.
    EXPECT_EQ(log[1], "RECATALOGED: Volume ID = \"ABCDEFGHIJK\" From Drive");
    EXPECT_EQ(Entries("ABCDEFGHIJK").size(), 6u);

    // Stats only: fresh figures, no entries.
    SetClock([] { return EncodeDate(2003, 10, 1); });
    std::filesystem::remove(Disk / "MAKEFILE");
    ASSERT_TRUE(Run('D', [](TUpdatingRun& f) { f.Spec.StatsOnly = true; }));
    EXPECT_EQ(Last.Removed, 6);
    EXPECT_TRUE(Entries("ABCDEFGHIJK").empty());
    EXPECT_EQ(
        Rows("Games_SUM", {"CatalogVolumeLabel", "FilesOnDisk", "DateFirstCataloged", "DateLastCataloged"}),
        V{"ABCDEFGHIJK|5|" + DateToStr(EncodeDate(2003, 9, 15)) + "|" + DateToStr(EncodeDate(2003, 10, 1))});
}

TEST_F(CatalogUpdateTest, EntriesTheWalkCouldNotSeeAreKeptAndAccentedNamesMatchTheirEntries) {
    MakeFixtureDisk();
    // Names whose capitals lie outside a to z: é/É, ÿ/Ÿ, š/Š; the disk holds them in small letters.
    for (const char* name : {"caf\xC3\xA9.txt",
                             "\xC3\xBF"
                             "es.txt",
                             "\xC5\xA1ip.txt", "zeta.txt"})
        Disk.WriteFile(name, "accented");
    MakeCatalog();
    ASSERT_TRUE(Run());
    ASSERT_EQ(Last.Added, 10);
    {
        // Every entry gets a category, which only a matched entry keeps.
        dbsql::TDbTable cat(nullptr);
        cat.SetDatabaseName("P:\\");
        cat.SetTableName("Games_CAT");
        cat.Open();
        for (cat.First(); !cat.Eof(); cat.Next()) {
            cat.Edit();
            cat.FieldByName("CategoryCode")->SetAsString("KEEP");
            cat.Post();
        }
    }
    // The same names spelt in capitals on the disk now.
    const std::pair<const char*, const char*> renames[] = {{"caf\xC3\xA9.txt", "CAF\xC3\x89.TXT"},
                                                           {"\xC3\xBF"
                                                            "es.txt",
                                                            "\xC5\xB8"
                                                            "ES.TXT"},
                                                           {"\xC5\xA1ip.txt", "\xC5\xA0IP.TXT"}};
    for (const auto& [from, to] : renames) std::filesystem::rename(Disk / from, Disk / to);
    // \DOCS cannot be read this time: its two entries are neither updated nor removed.
    platform::TScopedFileFault denied(
        [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
            if (op == platform::TFileOperation::Search && path == Disk / "DOCS")
                return platform::TFileFault{platform::ERROR_ACCESS_DENIED};
            return platform::TFileFault{};
        });
    ASSERT_TRUE(Run());
    EXPECT_EQ(Messages().size(), 1u) << "the unreadable folder's warning";
    EXPECT_EQ(Last.Added, 0);
    EXPECT_EQ(Last.Removed, 0);
    EXPECT_EQ(Last.Updated, 8);
    EXPECT_EQ(Entries("BACKUP01").size(), 10u);
    for (const std::string& r : Entries("BACKUP01")) EXPECT_NE(r.find("|KEEP|"), std::string::npos) << r;
    // The activity log names the folder as the notice did.
    V unreadable;
    for (const std::string& r : Rows("Games_LOG", {"Operation"}))
        if (r.starts_with("UNREADABLE: ")) unreadable.push_back(r);
    EXPECT_EQ(unreadable, V{"UNREADABLE: \\DOCS"});
}

// Folders under names a catalog cannot hold as they are (Cyrillic and Japanese letters here) are
// read like any other: a re-catalogue replaces their stale entries, and the activity log keeps the
// number of converted names and each entry left out for a name another took.
TEST_F(CatalogUpdateTest, FoldersUnderConvertedNamesAreReCataloguedAndTheLogSaysWhatWasConverted) {
    Disk.WriteFile("\xD0\x94\xD0\xBE\xD0\xBA/a.txt", "a");
    Disk.WriteFile("\xD0\x94\xD0\xBE\xD0\xBA/b.txt", "b");
    Disk.WriteFile("\xE6\x97\xA5\xE6\x9C\xAC/c.txt", "c");
    Disk.WriteFile("README.txt", "upper");
    Disk.WriteFile("Readme.TXT", "mixed");
    MakeCatalog();
    const auto entries = [] {
        V out;
        for (const std::string& r : Entries("BACKUP01"))
            out.push_back(r.substr(0, r.find('|', r.find('|') + 1)));
        return out;
    };
    ASSERT_TRUE(Run());
    EXPECT_EQ(entries(), (V{"\\???|a.txt", "\\???|b.txt", "\\??|c.txt", "\\|README.txt"}));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_TRUE(Messages()[0].starts_with("Korvane Converted 2 Name(s)")) << Messages()[0];
    EXPECT_EQ(Messages()[0].find("Could Not Read"), std::string::npos) << Messages()[0];

    std::filesystem::remove(Disk / "\xD0\x94\xD0\xBE\xD0\xBA/b.txt");
    Disk.WriteFile("\xD0\x94\xD0\xBE\xD0\xBA/d.txt", "d");
    ASSERT_TRUE(Run());
    EXPECT_EQ(entries(), (V{"\\???|a.txt", "\\???|d.txt", "\\??|c.txt", "\\|README.txt"}));
    EXPECT_EQ(Last.Added, 1);
    EXPECT_EQ(Last.Removed, 1);

    V operations;
    for (const std::string& r : Rows("Games_LOG", {"Operation"}))
        if (!r.starts_with("CATALOGED") && !r.starts_with("RECATALOGED")) operations.push_back(r);
    EXPECT_EQ(operations, (V{"NAMES CONVERTED: 2 (Not Openable By Name)", "LEFT OUT: D:\\Readme.TXT",
                             "NAMES CONVERTED: 2 (Not Openable By Name)", "LEFT OUT: D:\\Readme.TXT"}));
}

// A volume new to the catalog takes New's entries in New's key order whether New is kept on disk
// (read in one pass of its file and put in that order) or in memory (read through its index): the
// same names on two disks reach the catalog in the same order with the same values. The names
// differ from their order as bytes (case, é/Ÿ/Š, a character below blank, a shorter name before a
// longer one, the same first eight characters) and in the order the walk meets them; untagged
// entries stay out.
TEST_F(CatalogUpdateTest, ANewVolumesEntriesComeInKeyOrderFromNewOnDiskAsInMemory) {
    const std::pair<const char*, const char*> files[] = {
        {"b.txt", "1"},
        {"A.TXT", "22"},
        {"a1.txt", "333"},
        {"caf\xC3\xA9.txt", "4444"},
        {"CAFE.TXT", "55555"},
        {"\xC5\xB8"
         "es.txt",
         "6"},
        {"zeta.txt", "77"},
        {"\xC5\xA1ip.txt", "888"},
        {"\x01"
         "low.txt",
         "9999"},
        {"longname_B.txt", "1"},
        {"longname_a.txt", "12"},
        {"longname.txt", "123"},
        {"Sub/b.txt", "1234"},
        {"Sub/A.TXT", "12345"},
        {"sub2/a.txt", "1"},
        {"Sub/\xC3\xA9t\xC3\xA9/x.txt", "12"},
    };
    for (const auto& [name, content] : files) {
        Disk.WriteFile(name, content);
        Second.WriteFile(name, content);
    }
    MakeCatalog();
    // Two entries are left untagged (as the selective window leaves them): neither run adds them.
    const auto untagTwo = [](TCatalogProgressForm& f) {
        dbsql::TDbTable& fresh = *f.NewDataTable;
        for (fresh.First(); !fresh.Eof(); fresh.Next()) {
            const std::string name = fresh.FieldByName("FileName")->AsString();
            if (name != "zeta.txt" && name != "A.TXT") continue;
            fresh.Edit();
            fresh.FieldByName("Tagged")->SetAsBoolean(false);
            fresh.Post();
        }
    };
    ASSERT_TRUE(Run('D', [&](TUpdatingRun& f) {
        f.Spec.KeepInMemory = false;
        f.BeforeUpdate = untagTwo;
    }));
    ASSERT_TRUE(Run('E', [&](TUpdatingRun& f) {
        f.Spec.KeepInMemory = true;
        f.BeforeUpdate = untagTwo;
    }));
    // Each volume's entries in the order they were added (their Tags count up).
    const auto added = [&](const std::string& Volume) {
        std::vector<std::pair<int, std::string>> rows;
        for (const std::string& r :
             Rows("Games_CAT", {"VolumeLabel", "Tag", "FolderName", "FileName", "FileSize", "DateModified",
                                "TimeModified", "Attribute", "Comment"})) {
            if (!r.starts_with(Volume + "|")) continue;
            const std::string rest = r.substr(Volume.size() + 1);
            rows.emplace_back(std::stoi(rest.substr(0, rest.find('|'))), rest.substr(rest.find('|') + 1));
        }
        std::sort(rows.begin(), rows.end());
        V out;
        for (const auto& row : rows) out.push_back(row.second);
        return out;
    };
    const V onDisk = added("BACKUP01"), inMemory = added("OTHER");
    ASSERT_EQ(onDisk.size(), std::size(files) - 3) << "\\A.TXT, \\Sub\\A.TXT and \\zeta.txt untagged";
    EXPECT_EQ(onDisk, inMemory);
    EXPECT_TRUE(onDisk.front().starts_with("\\|\x01low.txt|4|")) << onDisk.front();
}

// New on disk is the run's scratch table: once the walk has filled it, nothing writes it again:
// not the catalog's update (whose batch transactions cover the program's folder, here the
// catalog's), nor its drop. Only its deletion's journal is written, and nothing of New is left.
TEST_F(CatalogUpdateTest, NewOnDiskIsNotWrittenAgainOnceTheWalkIsOver) {
    for (int i = 0; i < 300; ++i) Disk.WriteFile("f" + std::to_string(i) + ".txt", "x");
    MakeCatalog();
    ASSERT_EQ(catalog::ProgramFolder, catalog::CatalogDataFolder);
    std::mutex m;
    bool watching = false;
    V written;
    platform::TScopedFileFault hook(
        [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
            const std::string name = UpperCase(path.substr(path.find_last_of('/') + 1));
            std::lock_guard<std::mutex> lock(m);
            if (watching && name.starts_with("NEW.") && name != "NEW.JNL" &&
                (op == platform::TFileOperation::Write || op == platform::TFileOperation::Flush ||
                 op == platform::TFileOperation::SetEndOfFile))
                written.push_back(name);
            return platform::TFileFault{};
        });
    ASSERT_TRUE(Run('D', [&](TUpdatingRun& f) {
        f.Spec.KeepInMemory = false;
        f.BeforeUpdate = [&](TCatalogProgressForm&) {
            std::lock_guard<std::mutex> lock(m);
            watching = true;
        };
    }));
    EXPECT_TRUE(watching);
    EXPECT_EQ(written, V{});
    EXPECT_EQ(Rows("Games_CAT", {"FileName"}).size(), 300u);
    platform::WIN32_FIND_DATA data;
    const platform::HANDLE left = platform::FindFirstFile(catalog::ProgramFolder + "New.*", data);
    EXPECT_EQ(left, platform::INVALID_HANDLE_VALUE) << data.cFileName;
    if (left != platform::INVALID_HANDLE_VALUE) platform::FindClose(left);
}

// An entry of New is tagged when its Tagged field reads "TRUE" in any case, by the field's own
// texts for its two values: for a volume new to the catalog (its entries gathered in one pass) and
// for one with entries (read one by one). zeta.txt is left untagged in each run.
TEST_F(CatalogUpdateTest, AnEntryIsTaggedWhenItsTaggedFieldReadsTrue) {
    for (const char* name : {"a.txt", "b.txt", "zeta.txt"}) {
        Disk.WriteFile(name, "x");
        Second.WriteFile(name, "x");
    }
    MakeCatalog();
    struct Step {
        char Drive;
        const char* DisplayValues;  // true text ";" false text
        V Kept;                     // the volume's entries after the run
    };
    const Step steps[] = {
        {'D', "True;False", {"a.txt", "b.txt"}},  // new to the catalog
        {'D', "no;tRUE", {"zeta.txt"}},           // the volume has entries from here on
        {'D', "TRUE", {"a.txt", "b.txt"}},        // no false text: an empty one
        {'D', "Yes;No", {}},
        {'E', "no;tRUE", {"zeta.txt"}},  // new to the catalog
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(1, step.Drive) + " " + step.DisplayValues);
        ASSERT_TRUE(Run(step.Drive, [&](TUpdatingRun& f) {
            f.BeforeUpdate = [&](TCatalogProgressForm& r) {
                dbsql::TDbTable& fresh = *r.NewDataTable;
                for (fresh.First(); !fresh.Eof(); fresh.Next())
                    if (fresh.FieldByName("FileName")->AsString() == "zeta.txt") {
                        fresh.Edit();
                        fresh.FieldByName("Tagged")->SetAsBoolean(false);
                        fresh.Post();
                    }
                static_cast<TBooleanField*>(fresh.FieldByName("Tagged"))
                    ->SetDisplayValues(step.DisplayValues);
            };
        }));
        const std::string volume = step.Drive == 'D' ? "BACKUP01" : "OTHER";
        V kept;
        for (const std::string& r : Rows("Games_CAT", {"VolumeLabel", "FileName"}))
            if (r.starts_with(volume + "|")) kept.push_back(r.substr(volume.size() + 1));
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, step.Kept);
    }
}

// A volume new to the catalog takes New's entries gathered in one pass; a volume with entries
// takes them one by one beside the catalog's. Both give an added entry the same values: blank
// (null) numbers, dates and times stay blank, comments come along, category codes stay empty.
TEST_F(CatalogUpdateTest, ANewVolumesEntriesTakeTheValuesAVolumeWithEntriesTakes) {
    MakeTwoDisksAndAnEntryOfTheSecond();
    // A comment, and blank values where New has none.
    const auto asListed = [](TCatalogProgressForm& f) {
        dbsql::TDbTable& fresh = *f.NewDataTable;
        for (fresh.First(); !fresh.Eof(); fresh.Next()) {
            const std::string name = fresh.FieldByName("FileName")->AsString();
            fresh.Edit();
            if (name == "B.DOC") fresh.FieldByName("Comment")->SetAsString("a comment\r\nof two lines");
            if (name == "d.bin")
                for (const char* field : {"FileSize", "DateModified", "TimeModified", "Attribute"})
                    fresh.FieldByName(field)->Clear();
            fresh.Post();
        }
    };
    ASSERT_TRUE(Run('D', [&](TUpdatingRun& f) { f.BeforeUpdate = asListed; }));
    ASSERT_TRUE(Run('E', [&](TUpdatingRun& f) { f.BeforeUpdate = asListed; }));
    EXPECT_EQ(Last.Added, 5);
    EXPECT_EQ(Last.Removed, 1);
    const auto added = [&](const std::string& Volume) {
        V rows;
        for (const std::string& r :
             Rows("Games_CAT", {"VolumeLabel", "FolderName", "FileName", "FileSize", "DateModified",
                                "TimeModified", "Attribute", "CategoryCode", "Comment"}))
            if (r.starts_with(Volume + "|")) rows.push_back(r.substr(Volume.size() + 1));
        return rows;
    };
    const V gathered = added("BACKUP01");
    ASSERT_EQ(gathered.size(), 5u);
    EXPECT_EQ(gathered, added("OTHER"));
    // What New held, gathered or not: the blank values of d.bin, the comment of B.DOC.
    const auto row = [&](const std::string& Start) {
        const auto at = std::find_if(gathered.begin(), gathered.end(),
                                     [&](const std::string& R) { return R.starts_with(Start); });
        return at == gathered.end() ? std::string() : *at;
    };
    EXPECT_EQ(row("\\Sub\\Deep|d.bin|"), "\\Sub\\Deep|d.bin||||||");
    EXPECT_TRUE(row("\\|B.DOC|").ends_with("||a comment\r\nof two lines")) << row("\\|B.DOC|");
}

// Without a comment among them, the entries of a volume new to the catalog go into its records as
// New stores them; they take the values a volume with entries takes one by one: blank numbers,
// dates and times stay blank, a name's trailing blanks go, a blank archive stays blank, a name
// longer than the catalog's field is cut to it (and loses the blanks the cut leaves at its end).
TEST_F(CatalogUpdateTest, EntriesMovedAsRecordsTakeTheValuesAVolumeWithEntriesTakes) {
    MakeTwoDisksAndAnEntryOfTheSecond();
    const auto asListed = [](TCatalogProgressForm& f) {
        dbsql::TDbTable& fresh = *f.NewDataTable;
        for (fresh.First(); !fresh.Eof(); fresh.Next()) {
            const std::string name = fresh.FieldByName("FileName")->AsString();
            fresh.Edit();
            if (name == "d.bin")
                for (const char* field : {"FileSize", "DateModified", "TimeModified", "Attribute"})
                    fresh.FieldByName(field)->Clear();
            if (name == "e") fresh.FieldByName("ArchiveID")->SetAsString("   ");
            if (name == "B.DOC") fresh.FieldByName("FileName")->SetAsString("B.DOC  ");
            // The catalog's names hold 30, 60 and 20 characters.
            if (name == "c.txt")
                fresh.FieldByName("FileName")->SetAsString("c.txt" + std::string(25, ' ') + "cut");
            if (name == "a.txt") fresh.FieldByName("ArchiveID")->SetAsString("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
            fresh.Post();
        }
    };
    ASSERT_TRUE(Run('D', [&](TUpdatingRun& f) { f.BeforeUpdate = asListed; }));
    ASSERT_TRUE(Run('E', [&](TUpdatingRun& f) { f.BeforeUpdate = asListed; }));
    EXPECT_EQ(Last.Added, 5);
    const auto added = [&](const std::string& Volume) {
        V rows;
        for (const std::string& r :
             Rows("Games_CAT", {"VolumeLabel", "FolderName", "FileName", "ArchiveID", "FileSize",
                                "DateModified", "TimeModified", "Attribute", "CategoryCode", "Comment"}))
            if (r.starts_with(Volume + "|")) rows.push_back(r.substr(Volume.size() + 1));
        return rows;
    };
    const V moved = added("BACKUP01");
    ASSERT_EQ(moved.size(), 5u);
    EXPECT_EQ(moved, added("OTHER"));
    const auto row = [&](const std::string& Start) {
        const auto at = std::find_if(moved.begin(), moved.end(),
                                     [&](const std::string& R) { return R.starts_with(Start); });
        return at == moved.end() ? std::string() : *at;
    };
    EXPECT_EQ(row("\\Sub\\Deep|d.bin|"), "\\Sub\\Deep|d.bin|||||||");
    EXPECT_TRUE(row("\\|B.DOC|").starts_with("\\|B.DOC||5|")) << row("\\|B.DOC|");
    EXPECT_TRUE(row("\\|e|").starts_with("\\|e||1|")) << row("\\|e|");
    EXPECT_TRUE(row("\\|a.txt|").starts_with("\\|a.txt|ABCDEFGHIJKLMNOPQRST|5|")) << row("\\|a.txt|");
    EXPECT_TRUE(row("\\Sub|c.txt|").starts_with("\\Sub|c.txt||9|")) << row("\\Sub|c.txt|");
}

TEST_F(CatalogUpdateTest, TheCommentEditorsOpenOnlyWhenTheRunAndTheCatalogAskForThem) {
    MakeFixtureDisk();
    MakeCatalog();
    // The program's own editors come back when the test ends, however it ends.
    struct TRestoreEditors {
        TRunCommentEditors Saved = RunCommentEditors;
        ~TRestoreEditors() { RunCommentEditors = Saved; }
    };
    std::optional<TRestoreEditors> restore(std::in_place);
    std::vector<std::string> opened;
    bool failSetUp = false;
    // The editors open once the volume is whole: no operation record is left that an interruption
    // while the user types would undo.
    const auto recordLeft = [] {
        dbsql::TDbTable records(nullptr);
        records.SetDatabaseName("P:\\");
        records.SetTableName("CatalogOperations");
        if (!records.Exists()) return std::string();
        records.Open();
        return records.IsEmpty() ? std::string() : std::string(" (an operation record is open)");
    };
    RunCommentEditors.EditDiskComment = [&](const std::string& Volume) {
        if (failSetUp) throw EDatabaseError("no table");
        opened.push_back("disk " + Volume + recordLeft());
    };
    RunCommentEditors.EditFileComments = [&](const TCatalogRunSpec& Spec) {
        opened.push_back("files " + Spec.CatalogLabel + recordLeft());
    };
    const struct {
        const char* Disk;
        const char* Files;
        bool Cleanup, StatsOnly, Fail;
        V Opened;
        V Shown;
    } cases[] = {
        {"False", "False", false, false, false, {}, {}},
        {"True", "True", false, false, false, {"disk BACKUP01", "files BACKUP01"}, {}},
        {"True", "True", true, false, false, {}, {}},   // the cleanup tool's runs
        {"False", "True", false, true, false, {}, {}},  // nothing to be catalogued
        {"True",
         "False",
         false,
         false,
         true,
         {},
         {"An Error Occurred While Trying To Set Up To Edit The Disk Comment - Continuing"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Disk) + c.Files + (c.Cleanup ? " cleanup" : "") +
                     (c.StatsOnly ? " stats" : ""));
        SetOption("AutoEditDiskComments", c.Disk);
        SetOption("AutoEditFileComments", c.Files);
        failSetUp = c.Fail;
        opened.clear();
        Driver.Shown.clear();
        EXPECT_TRUE(Run('D', [&](TUpdatingRun& f) {
            f.Spec.FromCleanupTool = c.Cleanup;
            f.Spec.StatsOnly = c.StatsOnly;
        }));
        EXPECT_EQ(opened, c.Opened);
        EXPECT_EQ(Messages(), c.Shown);
    }
    restore.reset();
    EXPECT_TRUE(RunCommentEditors.EditDiskComment && RunCommentEditors.EditFileComments);
}

TEST_F(CatalogUpdateTest, TheLongestNamesAreThoseOfTheTaggedEntries) {
    TRecordingRun& f = WalkForm();
    f.AddNewDataEntry("SHORT.TXT", "\\A", "", 1, 0, 0, 0, "");
    f.AddNewDataEntry(std::string(120, 'L') + ".TXT", "\\" + std::string(150, 'F'), std::string(45, 'Z'), 1,
                      0, 0, 0, "");
    f.AddNewDataEntry("MEDIUM-NAME.TXT", "\\FOLDER", "ARC.ZIP", 1, 0, 0, 0, "");
    ASSERT_EQ(f.Spec.LongestFileName, 124);
    dbsql::TDbTable& fresh = *f.NewDataTable;
    for (fresh.First(); !fresh.Eof(); fresh.Next())
        if (fresh.FieldByName("FileName")->AsString().starts_with("L")) {
            fresh.Edit();
            fresh.FieldByName("Tagged")->SetAsBoolean(false);
            fresh.Post();
        }
    f.RedetermineLongestNames();
    EXPECT_EQ(f.Spec.LongestFileName, 15);
    EXPECT_EQ(f.Spec.LongestFolderName, 7);
    EXPECT_EQ(f.Spec.LongestArchiveID, 7);
    EXPECT_EQ(f.LongestFileNameMeter->Percent(), 15 * 100 / 200);
    EXPECT_FALSE(catalog::StopRequested);
    EXPECT_TRUE(f.Enabled());
}

// ---- Naming the volume ----

TEST_F(CatalogUpdateTest, ADiskWithoutALabelOpensTheLabelDialogAndItsAnswersDecide) {
    MakeFixtureDisk();
    MapDrives("label=");
    MakeCatalog();
    // Cancel ends the run before anything is written.
    std::string aliasButton;
    Driver.AnswerWith([&](TCustomForm& form) {
        auto& label = dynamic_cast<TDiskLabelForm&>(form);
        EXPECT_TRUE(label.FromCataloguing);
        EXPECT_FALSE(label.DriveComboBox->Enabled());
        EXPECT_EQ(label.DriveComboBox->Drive(), 'D');
        EXPECT_TRUE(label.CatalogUnderAliasBtn->Visible());
        EXPECT_EQ(label.VolumeLabelPanel->Caption(), " <No Label>");
        // A blank label is refused during a run; the dialog stays.
        Driver.Click(*label.WriteBtn);
        EXPECT_FALSE(form.ModalResult() != mrNone);
        form.SetModalResult(mrCancel);
    });
    EXPECT_FALSE(Run());
    EXPECT_EQ(Messages(), V{"Volume Label Cannot Be Blank"});
    EXPECT_TRUE(Rows("Games_SUM", {"CatalogVolumeLabel"}).empty());
    EXPECT_FALSE(NewExists(false));

    // "Catalog Under Alias": the alias dialog with an empty line; a blank alias is refused, a name
    // typed in lower case is stored in upper case.
    Driver.Shown.clear();
    Driver.AnswerWith(
        [&](TCustomForm& form) { Driver.Click(*dynamic_cast<TDiskLabelForm&>(form).CatalogUnderAliasBtn); });
    Driver.AnswerWith([&](TCustomForm& form) {
        auto& alias = dynamic_cast<TDiskAliasForm&>(form);
        EXPECT_EQ(alias.Caption(), "Volume Label \"Alias\" For Cataloging");
        EXPECT_EQ(alias.VlabelLine->Caption(), "Disk In Drive D: Has No Volume Label");
        EXPECT_EQ(alias.AliasLine->Text(), "");
        Driver.Click(*alias.OKBtn);
        EXPECT_EQ(form.ModalResult(), mrNone);
        alias.AliasLine->SetFocus();
        Driver.Type("o'neil 1");  // the merge takes the label as a key value, quote and all
        Driver.Click(*alias.OKBtn);
    });
    ASSERT_TRUE(Run());
    EXPECT_EQ(Messages(), V{"The Alias Name Cannot Be Blank"});
    EXPECT_EQ(Rows("Games_SUM", {"CatalogVolumeLabel", "ActualVolumeLabel"}), V{"O'NEIL 1|<None>"});
    EXPECT_EQ(Entries("O'NEIL 1").size(), 6u);
    EXPECT_EQ(catalog::LastCatalogedLabel.Text(), "O'NEIL 1");
    // Catalogued again under the same alias: matched entry by entry, none removed.
    Driver.AnswerWith(
        [&](TCustomForm& form) { Driver.Click(*dynamic_cast<TDiskLabelForm&>(form).CatalogUnderAliasBtn); });
    Driver.AnswerWith([&](TCustomForm& form) {
        dynamic_cast<TDiskAliasForm&>(form).AliasLine->SetText("O'NEIL 1");
        Driver.Click(*dynamic_cast<TDiskAliasForm&>(form).OKBtn);
    });
    ASSERT_TRUE(Run());
    EXPECT_EQ(Last.Updated, 6);
    EXPECT_EQ(Last.Removed, 0);
}

TEST_F(CatalogUpdateTest, ALabelThatCannotBeReadOffersTheAlias) {
    MakeFixtureDisk();
    MakeCatalog();
    Drives.reset();
    Drives = std::make_unique<TScopedDrives>("D=" + Disk.Path() + "/gone;P=" + Program.Path());
    const std::string question =
        "An Error Was Encountered While Determining The Disk Volume ID: the folder " + Disk.Path() +
        "/gone of drive D: does not exist (no disk is in the drive)\r\n\r\nWould You Like To Continue By "
        "Using Korvane's \"Alias\" Feature To Assign A Volume Label?";
    Driver.Answer(mrNo);
    EXPECT_FALSE(Run());
    EXPECT_EQ(Messages(), V{question});
    EXPECT_EQ(platform::BeepHistory().size(), 1u);
    // Yes: the alias dialog, then the figures that cannot be read end the run.
    Driver.Shown.clear();
    Driver.Answer(mrYes);
    Driver.AnswerWith([&](TCustomForm& form) {
        auto& alias = dynamic_cast<TDiskAliasForm&>(form);
        alias.AliasLine->SetText("X");
        Driver.Click(*alias.OKBtn);
    });
    EXPECT_FALSE(Run());
    EXPECT_EQ(Messages(), (V{question, "Error Determining Disk Size"}));
    EXPECT_TRUE(Rows("Games_SUM", {"CatalogVolumeLabel"}).empty());
}

TEST_F(CatalogUpdateTest, AVolumeAlreadyInTheCatalogAsksWhatToDo) {
    MakeFixtureDisk();
    MakeCatalog();
    SetOption("WarnIfExists", "True");
    ASSERT_TRUE(Run());
    const std::string text = "A Disk With This Name (\"BACKUP01\") Already Exists In The Catalog.";
    // Stop.
    Driver.AnswerWith([&](TCustomForm& form) {
        auto& asked = dynamic_cast<TDiskAlreadyCatalogedForm&>(form);
        EXPECT_EQ(asked.Caption(), "What Should I Do?");
        EXPECT_EQ(asked.MessageLine->Caption(), text);
        Driver.Click(*asked.StopBtn);
    });
    EXPECT_FALSE(Run());
    EXPECT_EQ(Rows("Games_LOG", {"Operation"}).size(), 1u);
    // Replace: the volume is catalogued again.
    Driver.AnswerWith(
        [&](TCustomForm& form) { Driver.Click(*dynamic_cast<TDiskAlreadyCatalogedForm&>(form).ReplaceBtn); });
    ASSERT_TRUE(Run());
    EXPECT_EQ(Rows("Games_LOG", {"Operation"}).back(), "RECATALOGED: Volume ID = \"BACKUP01\" From Drive D:");
    // Another name: the alias dialog even with Aliases off, preset with the label; a name that is
    // also taken asks again.
    Driver.AnswerWith(
        [&](TCustomForm& form) { Driver.Click(*dynamic_cast<TDiskAlreadyCatalogedForm&>(form).AliasBtn); });
    Driver.AnswerWith([&](TCustomForm& form) {
        auto& alias = dynamic_cast<TDiskAliasForm&>(form);
        EXPECT_EQ(alias.VlabelLine->Caption(), "Disk In Drive D: Is \"BACKUP01\"");
        EXPECT_EQ(alias.AliasLine->Text(), "BACKUP01");
        Driver.Click(*alias.OKBtn);
    });
    Driver.AnswerWith(
        [&](TCustomForm& form) { Driver.Click(*dynamic_cast<TDiskAlreadyCatalogedForm&>(form).AliasBtn); });
    Driver.AnswerWith([&](TCustomForm& form) {
        auto& alias = dynamic_cast<TDiskAliasForm&>(form);
        alias.AliasLine->SetText("BACKUP01B");
        Driver.Click(*alias.OKBtn);
    });
    ASSERT_TRUE(Run());
    EXPECT_EQ(Rows("Games_SUM", {"CatalogVolumeLabel", "ActualVolumeLabel"}),
              (V{"BACKUP01|BACKUP01", "BACKUP01B|BACKUP01"}));
    // The cleanup tool's runs never see the question.
    ASSERT_TRUE(Run('D', [](TUpdatingRun& f) { f.Spec.FromCleanupTool = true; }));
    EXPECT_EQ(Driver.PendingAnswers(), 0u);
}

// ---- Field sizes ----

TEST_F(CatalogUpdateTest, NamesLongerThanTheCatalogsSizesAskToAdjustThem) {
    Disk.WriteFile("ABCDEFGHIJKLMNOP.TXT", "long name");  // 20 characters
    MakeCatalogRecord();
    SetOption("FileNameFieldLength", "12");
    catalog::TCatalogStore().OpenCatalog(true);
    std::map<std::string, std::string> before;
    const auto snapshot = [&] {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(Program.Path()))
            if (e.path().filename().string().starts_with("Games") ||
                e.path().filename().string().starts_with("CatalogConfigs"))
                files[e.path().filename()] = platform::testsupport::ReadNativeFile(e.path());
        return files;
    };
    before = snapshot();
    Driver.AnswerWith([&](TCustomForm& form) {
        auto& resize = dynamic_cast<catalog::TResizeWarningForm&>(form);
        EXPECT_EQ(resize.Caption(), "Catalog Item Size Re-Adjustment(s) Required");
        EXPECT_EQ(resize.CatalogFileNameLengthPanel->Caption(), "12");
        EXPECT_EQ(resize.FoundFileNameLengthPanel->Caption(), "20");
        form.SetModalResult(mrCancel);
    });
    EXPECT_FALSE(Run());
    EXPECT_EQ(snapshot(), before) << "Cancel leaves every catalog file as it was";

    Driver.AnswerWith(
        [&](TCustomForm& form) { Driver.Click(*dynamic_cast<catalog::TResizeWarningForm&>(form).BitBtn1); });
    ASSERT_TRUE(Run());
    EXPECT_EQ(Option("FileNameFieldLength"), "20");
    EXPECT_EQ(Entries("BACKUP01"), V{"\\|ABCDEFGHIJKLMNOP.TXT||"});
}

// ---- Two runs at once ----

// A run that finds New held by another run says so and changes nothing.
TEST_F(CatalogUpdateTest, ASecondRunSaysAnotherRunIsUsingTheTemporaryTable) {
    MakeFixtureDisk();
    MakeCatalog();
    dbsql::TDbTable other(nullptr);  // the other run's New, open on disk
    other.SetDatabaseName("P:\\");
    other.SetTableName("New");
    catalog::DefineTable(other, {"New", {{"FileName", ftString, 20, true}}, {}});
    other.CreateTable();
    other.Open();
    EXPECT_FALSE(Run());
    EXPECT_EQ(Messages(),
              V{"Error Creating Temporary File For Cataloging Purposes: Another Cataloging Run Is "
                "Using The Temporary Table \"New\".  Please Wait Until It Has Ended."});
    EXPECT_TRUE(Rows("Games_SUM", {"CatalogVolumeLabel"}).empty());
    other.Close();
    other.DeleteTable();
    Driver.Shown.clear();
    EXPECT_TRUE(Run());
}

// The catalog's record changed by another run while this one walked: the last label goes into
// the record read again, and the log line is written.
TEST_F(CatalogUpdateTest, ACatalogRecordChangedMeanwhileIsReadAgainAndTheLogLineKept) {
    MakeFixtureDisk();
    MakeCatalog();
    EXPECT_TRUE(Run('D', [this](TUpdatingRun& f) {
        f.BeforeUpdate = [this](TCatalogProgressForm&) {
            SetOption("LastVolumeLabel", "OTHERRUN");
            SetOption("DizOverride", "True");
        };
    }));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Option("LastVolumeLabel"), "BACKUP01");
    EXPECT_EQ(Option("DizOverride"), "True") << "the other run's change stays";
    EXPECT_EQ(Rows("Games_LOG", {"Operation"}), V{"CATALOGED: Volume ID = \"BACKUP01\" From Drive D:"});
}

// ---- A failed post in the merge ----

// The volume is put back as it was before the run (a new one: not there at all; one catalogued
// again: its former record and entries), the run says so and ends false; a rerun is whole.
TEST_F(CatalogUpdateTest, APostFailureInTheMergePutsTheVolumeBackAndSaysSo) {
    MakeFixtureDisk();
    MakeCatalog();
    const auto failThirdPost = [](int& posts) {
        return [&posts](TUpdatingRun& f) {
            // The third entry the merge posts is refused by the engine.
            f.CatalogTable->BeforePost = [&posts](TDataSet* d) {
                if (++posts == 3) d->FieldByName("FileName")->Clear();
            };
        };
    };
    int posts = 0;
    EXPECT_FALSE(Run('D', failThirdPost(posts)));
    ASSERT_EQ(Messages().size(), 1u);
    // The refusal that ended the merge is named, not the abort its handler answered it with.
    EXPECT_EQ(Messages()[0].find("Operation aborted"), std::string::npos) << Messages()[0];
    EXPECT_TRUE(Messages()[0].starts_with(
        "An Error Occurred While Updating The Catalog: CatalogTable: Field 'FileName' must have a value"))
        << Messages()[0];
    EXPECT_TRUE(Messages()[0].ends_with("Volume \"BACKUP01\" Was Put Back As It Was Before This Run."));
    EXPECT_TRUE(Rows("Games_SUM", {"CatalogVolumeLabel"}).empty()) << "a new volume is not there";
    EXPECT_TRUE(Entries("BACKUP01").empty());
    EXPECT_TRUE(Rows("Games_LOG", {"Operation"}).empty());
    EXPECT_EQ(Option("LastVolumeLabel"), "");
    EXPECT_FALSE(NewExists(false));
    EXPECT_TRUE(catalog::InterruptedOperations("Games").empty());

    ASSERT_TRUE(Run());
    const V whole = Entries("BACKUP01");
    const V figures = Rows("Games_CAT", {"FileName", "FileSize", "DateModified"});
    const V volume = Rows("Games_SUM", {"CatalogVolumeLabel", "FilesOnDisk", "DateFirstCataloged"});
    EXPECT_EQ(whole.size(), 6u);
    // Catalogued again onto a changed disk, failing: everything as after the first run. In key
    // order the merge adds ADDED.TXT (the first post), keeps BIG.ISO as it is, removes MAKEFILE,
    // takes MANUAL.DOC's new size (the second post) and fails at README.TXT's new date.
    Disk.WriteFile("ADDED.TXT", "added");
    std::filesystem::remove(Disk / "MAKEFILE");
    Disk.WriteFile("DOCS/MANUAL.DOC", "shorter now");
    SetStamp(Disk / "README.TXT", 2025, 6, 7, 8, 9, 10);
    posts = 0;
    Driver.Shown.clear();
    EXPECT_FALSE(Run('D', failThirdPost(posts)));
    EXPECT_EQ(posts, 3);
    EXPECT_EQ(Entries("BACKUP01"), whole);
    EXPECT_EQ(Rows("Games_CAT", {"FileName", "FileSize", "DateModified"}), figures);
    EXPECT_EQ(Rows("Games_SUM", {"CatalogVolumeLabel", "FilesOnDisk", "DateFirstCataloged"}), volume);
}

TEST_F(CatalogUpdateTest, AWriteOrReadFailingAmongANewVolumesEntriesPutsTheVolumeBackAndSaysWhy) {
    // Unbatched, each entry of a new volume is written as it goes in: a write or a read of the
    // catalog's entries that fails once (the first, or one after some entries went in) fails the insert
    // as it fails a post, and the volume goes with the entries written before it. The box names
    // the failure, not the abort the catalog table's post errors are answered with.
    MakeFixtureDisk();
    MakeCatalog();
    struct TCase {
        platform::TFileOperation Operation;
        uint32_t Error;
        const char* Told;
    };
    const TCase cases[] = {
        {platform::TFileOperation::Write, platform::ERROR_ACCESS_DENIED, "access was denied"},
        {platform::TFileOperation::Read, platform::ERROR_IO_DEVICE, "input/output error"},
    };
    for (const TCase& c : cases) {
        for (const int failing : {1, 8, 16}) {
            SCOPED_TRACE(std::string(c.Told) + " at " + std::to_string(failing));
            Driver.Shown.clear();
            bool armed = false;
            int counted = 0;
            platform::TScopedFileFault fault(
                [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                    if (armed && op == c.Operation && path.find("Games_CAT.") != std::string::npos &&
                        ++counted == failing)
                        return platform::TFileFault{c.Error, 0};
                    return platform::TFileFault{};
                });
            EXPECT_FALSE(Run('D', [&](TUpdatingRun& f) {
                f.MergeBatch = 1;
                f.BeforeUpdate = [&](TCatalogProgressForm&) { armed = true; };
            }));
            armed = false;
            EXPECT_GE(counted, failing);
            ASSERT_EQ(Messages().size(), 1u);
            const std::string said = Messages()[0];
            EXPECT_TRUE(said.starts_with("An Error Occurred While Updating The Catalog: ")) << said;
            EXPECT_NE(said.find(c.Told), std::string::npos) << said;
            EXPECT_EQ(said.find("Operation aborted"), std::string::npos) << said;
            EXPECT_TRUE(said.ends_with("Volume \"BACKUP01\" Was Put Back As It Was Before This Run."))
                << said;
            EXPECT_TRUE(Rows("Games_SUM", {"CatalogVolumeLabel"}).empty());
            EXPECT_TRUE(Entries("BACKUP01").empty());
            EXPECT_TRUE(catalog::InterruptedOperations("Games").empty());
        }
    }
    ASSERT_TRUE(Run());
    EXPECT_EQ(Entries("BACKUP01").size(), 6u);
}

// ---- Archives during a run ----

TEST_F(CatalogUpdateTest, AFileIdDizWithoutADecoderIsLoggedAndTheRunGoesOnWithoutABox) {
    // Made by zip itself: a FILE_ID.DIZ compressed with bzip2, beside one the reader decodes.
    TTempFolder source;
    std::string text;
    for (int i = 1; i <= 200; ++i) text += "line " + std::to_string(i) + "\r\n";
    source.WriteFile("FILE_ID.DIZ", text);
    source.WriteFile("DOCS/A.TXT", "a\n");
    ASSERT_EQ(platform::testsupport::RunShell("cd '" + source.Path() + "' && zip -q -r -Z bzip2 '" +
                                              Disk.Path() + "/BZ.ZIP' FILE_ID.DIZ DOCS && zip -q -r '" +
                                              Disk.Path() + "/OK.ZIP' FILE_ID.DIZ DOCS"),
              0);
    // C: is the root, as by default: the run takes files out of archives into a folder in /tmp.
    Drives.reset();
    Drives = std::make_unique<TScopedDrives>("C=/;D=" + Disk.Path() + "|label=BACKUP01|serial=1A2B3C4D" +
                                             Figures + ";P=" + Program.Path());
    MakeCatalog();
    SetOption("ExpandArchives", "Always");
    SetOption("DoZIP", "True");
    SetOption("UseDiz", "True");
    bool seen = false;
    ASSERT_TRUE(Run('D', [&](TUpdatingRun& f) {
        f.BeforeUpdate = [&](TCatalogProgressForm& r) {
            seen = true;
            // The folder entries DOCS/ count as folders: the drive's root and two in archives.
            EXPECT_EQ(r.FoldersScannedPanel->Caption(), "3 ");
            EXPECT_EQ(r.ArchiveFileCount, 4);
        };
    }));
    EXPECT_TRUE(seen);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Rows("Games_LOG", {"Operation"}),
              (V{"FILE_ID.DIZ NOT READ: BZ.ZIP", "CATALOGED: Volume ID = \"BACKUP01\" From Drive D:"}));
    // The readable description is taken; the other archive is catalogued without one.
    std::map<std::string, std::string> comments;
    for (const std::string& r : Entries("BACKUP01"))
        if (r.starts_with("\\|")) comments[r.substr(2, r.find('|', 2) - 2)] = r.substr(r.rfind("||") + 2);
    EXPECT_TRUE(comments["OK.ZIP"].starts_with("line 1\r\nline 2\r\n")) << comments["OK.ZIP"];
    EXPECT_EQ(comments["BZ.ZIP"], "");
}

// Under the fixture's drive map, which holds no "/": members named beyond what a catalog holds are
// counted and named as the walk names a disk's, a clash of two of them names the one left out, an
// archive that cannot be opened is named as an unreadable folder is, and the FILE_ID.DIZ is still
// taken out (into the program's own work folder).
TEST_F(CatalogUpdateTest, ArchiveMembersConvertedOrLeftOutAndUnreadableArchivesAreNamed) {
    TTempFolder source;
    source.WriteFile("\xCE\xB1\xCE\xB2\xCE\xB3.txt", "a");  // Greek: "???.txt"
    source.WriteFile("\xCE\xB4\xCE\xB5\xCE\xB6.txt", "b");  // Greek again: "???.txt" too
    source.WriteFile("\xE6\x97\xA5\xE6\x9C\xAC.txt", "c");  // CJK: "??.txt"
    source.WriteFile("caf\xC3\xA9.txt", "d");               // Windows-1252 holds it
    source.WriteFile("FILE_ID.DIZ", "The description\r\n");
    ASSERT_EQ(platform::testsupport::RunShell(
                  "cd '" + source.Path() + "' && LC_ALL=C.UTF-8 zip -q '" + Disk.Path() +
                  "/NAMES.ZIP' FILE_ID.DIZ *.txt && cp '" + Disk.Path() + "/NAMES.ZIP' '" + Disk.Path() +
                  "/LOCKED.ZIP' && gcab -c '" + Disk.Path() + "/GREEK.CAB' \xCE\xB1*"),
              0);
    // The user may not read LOCKED.ZIP: for real when the tests run as an ordinary user; as root,
    // who reads every file, through the file seam.
    const std::string locked = Disk / "LOCKED.ZIP";
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    platform::TScopedFileFault denied(
        [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
            if (op == platform::TFileOperation::Open && path == locked && ::geteuid() == 0)
                return platform::TFileFault{platform::ERROR_ACCESS_DENIED};
            return platform::TFileFault{};
        });
    MakeCatalog();
    SetOption("ExpandArchives", "Always");
    SetOption("DoZIP", "True");
    SetOption("DoCAB", "True");
    SetOption("UseDiz", "True");
    ASSERT_TRUE(Run());
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0],
              "Korvane Could Not Read 1 Archive(s) On This Disk:\r\nD:\\LOCKED.ZIP\r\n\r\n"
              "Their Members Are Not In The Catalog.\r\n\r\n"
              "Korvane Converted 4 Name(s) On This Disk That A Catalog Cannot Hold As They Are:\r\n"
              "D:\\???.txt (In GREEK.CAB)\r\nD:\\???.txt (In NAMES.ZIP)\r\nD:\\???.txt (In "
              "NAMES.ZIP)\r\nD:\\??.txt (In NAMES.ZIP)\r\n\r\n"
              "Entries Under A Converted Name Cannot Be Opened, Retrieved Or Offloaded By Name.\r\n\r\n"
              "Korvane Left Out 1 Entry(s) Whose Name Another Entry In The Same Folder Already Has:\r\n"
              "D:\\???.txt (In NAMES.ZIP)");
    EXPECT_EQ(
        Rows("Games_LOG", {"Operation"}),
        (V{"CATALOGED: Volume ID = \"BACKUP01\" From Drive D:", "NAMES CONVERTED: 4 (Not Openable By Name)",
           "LEFT OUT: D:\\???.txt (In NAMES.ZIP)", "ARCHIVE NOT READ: D:\\LOCKED.ZIP"}));
    EXPECT_EQ(Sorted(Rows("Games_CAT", {"ArchiveID", "FileName", "Comment"})),
              // An entry outside archives: its empty archive field, then its name and comment.
              Sorted(V{"GREEK.CAB|", "GREEK.CAB|???.txt|", "LOCKED.ZIP|", "NAMES.ZIP|The description",
                       "NAMES.ZIP|???.txt|", "NAMES.ZIP|??.txt|", "NAMES.ZIP|FILE_ID.DIZ|",
                       "NAMES.ZIP|caf\xE9.txt|"}));
}

}  // namespace
}  // namespace cataloging
