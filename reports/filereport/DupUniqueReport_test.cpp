// The duplicate and unique file reports over catalogs made by cataloguing runs, and the dialog of
// their options.

#include "reports/filereport/DupUniqueFinder.h"
#include "reports/filereport/FileReportScreenForm.h"
#include "reports/testsupport/CatalogRunHelper.h"
#include "reports/testsupport/FileReportFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "catalog/Globals.h"
#include "catalog/ProgressForm.h"
#include "controls/entry/CtlState.h"
#include "controls/kit/CoolGauge.h"
#include "dbsql/components/DbQuery.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/CheckBox.h"

namespace reports {
namespace {

using namespace framework;
using testsupport::TVolumeFile;

using TRows = std::vector<std::string>;

// MakeRunCatalog fills a catalog through real cataloguing runs, and Report turns a finished report
// into lines of text, so most tests compare plain lists.
class DupUniqueReportTest : public testsupport::FileReportTest {
protected:
    // A catalog made by one run per volume.
    void MakeRunCatalog(const std::string& Name,
                        const std::vector<std::pair<std::string, std::vector<TVolumeFile>>>& Volumes) {
        testsupport::CreateRunCatalog(Name);
        // The serial is raised before each run, so every volume gets its own, starting with
        // 0x1001.
        uint32_t serial = 0x1000;
        for (const auto& [label, files] : Volumes)
            testsupport::CatalogVolumeByRun("D=" + Root.Path(), label, files, ++serial);
    }
    // "name|volume|folder" of every listed entry, in name, volume, folder order.
    TRows Report(const std::string& Catalog, bool Unique, bool Versions = false, bool Sizes = false) {
        // Each call uses a new form, so the choice of finder and the sort keys of one report do
        // not carry over to the next.
        TFileReportScreenForm* f = NewReport();
        f->CatalogName = Catalog;
        (Unique ? f->OnlyUnique : f->OnlyDuplicate) = true;
        f->UseVersions = Versions;
        f->UseFileSize = Sizes;
        // Items 1 to 3 get the priorities 1 to 3, all ascending: SortSpec[0] is {1, 1},
        // SortSpec[1] is {2, 1} and SortSpec[2] is {3, 1}.
        for (int item = 1; item <= 3; ++item) f->SortSpec[size_t(item - 1)] = {uint8_t(item), 1};
        // This is EXPECT because the fatal ASSERT forms cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(f->CreateReport());
        TRows rows;
        for (f->Query->First(); !f->Query->Eof(); f->Query->Next())
            rows.push_back(f->Query->FieldByName("FileName")->AsString() + "|" +
                           f->Query->FieldByName("VolumeLabel")->AsString() + "|" +
                           f->Query->FieldByName("FolderName")->AsString());
        CloseReport(f);
        return rows;
    }
};

TEST(DupUniqueKeyTest, VersionsStripTrailingVersionCharactersFromTheBaseName) {
    struct TCase {
        const char* Name;
        bool Unique;
        const char* Key;
    };
    // Stripping stops at the first character outside the set. For duplicates V1_2 loses "2", "_"
    // and "1" and leaves V; for uniques it stops at "_" and leaves V1_. The extension is never
    // stripped, so DATA.001 and DATA.002 keep different keys, and 1234 keeps its first digit.
    const TCase cases[] = {
        {"REPORT12", false, "REPORT"},
        {"REPORT-3", false, "REPORT"},
        {"REPORT-3", true, "REPORT-"},
        {"REPORT12", true, "REPORT"},
        {"REPORT1.TXT", false, "REPORTTXT"},
        {"REPORT2.TXT", true, "REPORTTXT"},
        {"DATA.001", false, "DATA001"},
        {"DATA.002", false, "DATA002"},
        {"1234", false, "1"},
        {"1234", true, "1"},
        {"V1_2.ZIP", false, "VZIP"},
        {"V1_2.ZIP", true, "V1_ZIP"},
        {"C:\\OLD\\A1.B", false, "AB"},
        {"", false, ""},
    };
    for (const TCase& c : cases) EXPECT_EQ(DupUniqueKey(c.Name, true, c.Unique), c.Key) << c.Name;
    // Without versions the name comes back untouched, digits included.
    EXPECT_EQ(DupUniqueKey("REPORT12", false, false), "REPORT12");
}

TEST(DupUniqueKeyTest, TheCatalogQueryIsOrderedCaseSensitivelyByNameAndSize) {
    // A quote inside the catalog name is doubled within the quoted table name, so MY"CAT stays one
    // identifier.
    EXPECT_EQ(
        DupUniqueSql("MY\"CAT", false),
        (TRows{"Select * From \"MY\"\"CAT_CAT\"", "Order By FileName, VolumeLabel, FolderName, ArchiveID"}));
    EXPECT_EQ(DupUniqueSql("CAT1", true), (TRows{"Select * From \"CAT1_CAT\"",
                                                 "Order By FileName, FileSize, FolderName, ArchiveID, Tag"}));
}

TEST_F(DupUniqueReportTest, RunsOfEqualNamesAreDuplicatesAndTheRestUnique) {
    // The text after each path is the file's content, and its length is the size the catalog
    // records: two SAME.DAT have 2 bytes and the third has 3. Files without a folder are listed
    // under "\".
    MakeRunCatalog("RUNCAT", {{"VOL1",
                               {{"README.TXT", "1"},
                                {"A/SAME.DAT", "22"},
                                {"B/SAME.DAT", "22"},
                                {"C/SAME.DAT", "333"},
                                {"ONLY.ONE", "x"}}},
                              {"VOL2", {{"readme.txt", "1"}}},
                              {"VOL3", {{"README.TXT", "1"}}}});
    // The three SAME.DAT entries and the two README.TXT on VOL1 and VOL3, not readme.txt on VOL2
    // that sorts between them without regard to case.
    EXPECT_EQ(Report("RUNCAT", false), (TRows{"README.TXT|VOL1|\\", "README.TXT|VOL3|\\", "SAME.DAT|VOL1|\\A",
                                              "SAME.DAT|VOL1|\\B", "SAME.DAT|VOL1|\\C"}));
    // The two reports split the catalog between them: 5 duplicates and 2 uniques make up the 7
    // entries. With sizes the split is 4 and 3, as the 3-byte SAME.DAT changes sides.
    EXPECT_EQ(Report("RUNCAT", true), (TRows{"ONLY.ONE|VOL1|\\", "readme.txt|VOL2|\\"}));
    // With sizes the SAME.DAT of another size is no duplicate.
    EXPECT_EQ(Report("RUNCAT", false, false, true),
              (TRows{"README.TXT|VOL1|\\", "README.TXT|VOL3|\\", "SAME.DAT|VOL1|\\A", "SAME.DAT|VOL1|\\B"}));
    EXPECT_EQ(Report("RUNCAT", true, false, true),
              (TRows{"ONLY.ONE|VOL1|\\", "readme.txt|VOL2|\\", "SAME.DAT|VOL1|\\C"}));
}

TEST_F(DupUniqueReportTest, VersionsMakeNeighboursWithDifferentNumbersDuplicates) {
    MakeRunCatalog(
        "VERS",
        {{"VOL1",
          {{"1234", "a"}, {"DATA.001", "a"}, {"DATA.002", "a"}, {"REPORT-3", "a"}, {"REPORT12", "a"}}}});
    // The keys in name order are 1, DATA001, DATA002, REPORT and REPORT, so only the last two
    // neighbours match. REPORT-3 comes before REPORT12 because "-" sorts before "1".
    EXPECT_EQ(Report("VERS", false, true), (TRows{"REPORT-3|VOL1|\\", "REPORT12|VOL1|\\"}));
    // The unique finder keeps the "-": REPORT- and REPORT differ, so every entry is unique.
    EXPECT_EQ(Report("VERS", true, true), (TRows{"1234|VOL1|\\", "DATA.001|VOL1|\\", "DATA.002|VOL1|\\",
                                                 "REPORT-3|VOL1|\\", "REPORT12|VOL1|\\"}));
    // With versions off the stored names are compared, and no two of them are the same.
    EXPECT_EQ(Report("VERS", false, false), TRows{});
}

// A lone entry has no neighbour to be compared with and must still come out as unique. Report also
// expects CreateReport to succeed, so a report without rows counts as built, not as failed.
TEST_F(DupUniqueReportTest, OneEntryIsUniqueAndAnEmptyCatalogGivesTwoEmptyReports) {
    MakeRunCatalog("ONE", {{"VOL1", {{"LONE.TXT", "abc"}}}});
    EXPECT_EQ(Report("ONE", false), TRows{});
    EXPECT_EQ(Report("ONE", true), TRows{"LONE.TXT|VOL1|\\"});
    testsupport::CreateRunCatalog("EMPTY");
    EXPECT_EQ(Report("EMPTY", false), TRows{});
    EXPECT_EQ(Report("EMPTY", true), TRows{});
}

TEST_F(DupUniqueReportTest, TotalsCountTheListedEntriesOnly) {
    MakeRunCatalog("TOT", {{"VOL1", {{"A/X.BIN", "12345"}, {"B/X.BIN", "123"}, {"Y.BIN", "1"}}}});
    TFileReportScreenForm* f = NewReport();
    f->CatalogName = "TOT";
    f->OnlyDuplicate = true;
    ASSERT_TRUE(f->CreateReport());
    // The two X.BIN files give 5 + 3 = 8 bytes. Counting Y.BIN as well would give 3 files and 9
    // bytes.
    EXPECT_EQ(f->FilesOnDiskTotal, 2);
    EXPECT_EQ(f->BytesOnDiskTotal, 8);
    EXPECT_EQ(f->FilesInArchivesTotal, 0);
    EXPECT_FALSE(f->AnyInArchives);
    CloseReport(f);
}

// Several hundred entries over three volumes and an archive, with names that differ in case only:
// each report lists every entry whose name, as stored, another entry shares (or no other shares),
// whatever volume, folder or archive holds it.
TEST_F(DupUniqueReportTest, ManyEntriesAcrossVolumesArchivesAndCaseSplitIntoTheTwoReports) {
    // Every entry is recorded here as it is added to a volume or to the table, so the expected
    // lists are worked out without the finder.
    std::vector<std::array<std::string, 4>> entries;  // name, volume, folder, archive
    std::vector<std::pair<std::string, std::vector<TVolumeFile>>> volumes{
        {"VOL1", {}}, {"VOL2", {}}, {"VOL3", {}}};
    auto add = [&](size_t Volume, const std::string& Folder, const std::string& Name) {
        volumes[Volume].second.push_back({Folder + "/" + Name, "x"});
        entries.push_back({Name, volumes[Volume].first, "\\" + Folder, ""});
    };
    // VOL1 holds N0.DAT to N159.DAT, each once, so any duplicate among them comes from another
    // volume or from the archive.
    for (int i = 0; i < 160; ++i) add(0, i < 80 ? "A" : "B", "N" + std::to_string(i) + ".DAT");
    // Odd numbers the same name on another volume, even ones in lower case.
    for (int i = 100; i < 220; ++i)
        add(1, "C", (i % 2 ? "N" : "n") + std::to_string(i) + (i % 2 ? ".DAT" : ".dat"));
    // Multiples of 7 from 0 to 203: those up to 154 meet the same name on VOL1, while N168.DAT,
    // for one, meets only n168.dat on VOL2 and stays unique.
    for (int i = 0; i < 30; ++i) add(2, "D", "N" + std::to_string(i * 7) + ".DAT");
    MakeRunCatalog("MANY", volumes);
    {
        // The archived entries are appended straight to the catalog table, after the rows the runs
        // wrote.
        auto cat = Table("MANY_CAT");
        cat->Open();
        for (int i = 150; i < 190; ++i) {
            // Numbers divisible by 3 get a Z name that nothing else uses, such as Z150.DAT. The
            // others can meet a file on disk: N182.DAT is then on VOL3 in \D twice, once as a file
            // and once inside PACK.ZIP.
            const std::string name = (i % 3 ? "N" : "Z") + std::to_string(i) + ".DAT";
            cat->Append();
            cat->FieldByName("FileName")->SetAsString(name);
            cat->FieldByName("VolumeLabel")->SetAsString("VOL3");
            cat->FieldByName("FolderName")->SetAsString("\\D");
            cat->FieldByName("ArchiveID")->SetAsString("PACK.ZIP");
            cat->FieldByName("FileSize")->SetAsString("1");
            cat->Post();
            entries.push_back({name, "VOL3", "\\D", "PACK.ZIP"});
        }
        cat->Close();
    }
    // The map compares names with case, so N100.DAT and n100.dat are counted apart, as the finder
    // must treat them.
    std::map<std::string, int> names;
    for (const auto& e : entries) ++names[e[0]];
    TRows duplicates, uniques;
    for (const auto& e : entries)
        (names[e[0]] > 1 ? duplicates : uniques).push_back(e[0] + "|" + e[1] + "|" + e[2]);
    // Both lists must be large, or the comparisons below would prove little.
    ASSERT_GT(duplicates.size(), 100u);
    ASSERT_GT(uniques.size(), 100u);
    for (const bool unique : {false, true}) {
        SCOPED_TRACE(unique ? "unique" : "duplicate");
        TRows listed = Report("MANY", unique);
        // Listed in the report's order: name, volume, folder, without regard to case.
        EXPECT_TRUE(std::is_sorted(
            listed.begin(), listed.end(),
            [](const std::string& a, const std::string& b) { return UpperCase(a) < UpperCase(b); }));
        // The order is checked first because sorting destroys it. Both lists are then sorted the
        // same way, since rows that differ only in case have no fixed order in the check above.
        // Repeated lines stay, so a row listed too often or too seldom is still noticed.
        std::sort(listed.begin(), listed.end());
        TRows expected = unique ? uniques : duplicates;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected);
    }
}

// Rows alike in the report's sort keys keep the order the finder met them in (the catalog query's
// case-sensitive name order), however the catalog's records lie: here the catalog holds each set
// of such rows in the other order (by tag and in its file).
TEST_F(DupUniqueReportTest, RowsAlikeInTheSortKeysKeepTheFindersOrder) {
    // All entries share one date and time, so they differ only in name, volume, folder, archive
    // and size.
    const TDateTime day = testsupport::Day(2020, 1, 1), time = testsupport::At(1, 0, 0);
    auto entry = [&](const char* Name, const char* Volume, const char* Folder, const char* Archive,
                     int64_t Size) {
        return testsupport::TEntry{Name, Volume, Folder, Archive, Size, day, time, 0, "", ""};
    };
    // The finder's query meets these rows as A.TXT, X.DAT, Y.DAT, Y.DAT in PACK.ZIP, b.txt and
    // x.dat, capitals before small letters and an empty archive before a named one. The unique
    // finder therefore meets A.TXT, X.DAT, b.txt, x.dat.
    MakeCatalog("TIES", {entry("x.dat", "VOL1", "\\D", "PACK.ZIP", 5), entry("X.DAT", "VOL1", "\\D", "", 5),
                         entry("Y.DAT", "VOL1", "\\D", "PACK.ZIP", 3), entry("Y.DAT", "VOL1", "\\D", "", 4),
                         entry("b.txt", "VOL1", "\\D", "", 5), entry("A.TXT", "VOL2", "\\E", "", 1)});
    struct TCase {
        const char* Sort;
        std::vector<int> Items;  // by priority; none: the query's own order
        bool Unique;
        TRows Expected;  // "name|volume|archive"
    };
    // By name, X.DAT and x.dat tie when case is ignored, and X.DAT stays first as the finder met
    // it first. By size, A.TXT leads with 1 byte, and the three rows of 5 bytes follow in the
    // finder's order.
    const TCase cases[] = {
        {"name, volume, folder",
         {1, 2, 3},
         true,
         {"A.TXT|VOL2|", "b.txt|VOL1|", "X.DAT|VOL1|", "x.dat|VOL1|PACK.ZIP"}},
        {"size", {5}, true, {"A.TXT|VOL2|", "X.DAT|VOL1|", "b.txt|VOL1|", "x.dat|VOL1|PACK.ZIP"}},
        {"none", {}, true, {"A.TXT|VOL2|", "X.DAT|VOL1|", "b.txt|VOL1|", "x.dat|VOL1|PACK.ZIP"}},
        {"name, volume, folder", {1, 2, 3}, false, {"Y.DAT|VOL1|", "Y.DAT|VOL1|PACK.ZIP"}},
        {"none", {}, false, {"Y.DAT|VOL1|", "Y.DAT|VOL1|PACK.ZIP"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Unique ? "unique" : "duplicate") + " sorted by " + c.Sort);
        TFileReportScreenForm* f = NewReport();
        f->CatalogName = "TIES";
        (c.Unique ? f->OnlyUnique : f->OnlyDuplicate) = true;
        // The place in Items gives the priority and the item gives the column: {5} sets
        // SortSpec[4] to {1, 1}. An empty list leaves SortSpec as the new form has it.
        for (size_t p = 0; p < c.Items.size(); ++p) f->SortSpec[size_t(c.Items[p] - 1)] = {uint8_t(p + 1), 1};
        // The option is remembered from the case before.
        f->ShowArchived->SetChecked(true);
        ASSERT_TRUE(f->CreateReport());
        TRows rows;
        for (f->Query->First(); !f->Query->Eof(); f->Query->Next())
            rows.push_back(f->Query->FieldByName("FileName")->AsString() + "|" +
                           f->Query->FieldByName("VolumeLabel")->AsString() + "|" +
                           f->Query->FieldByName("ArchiveID")->AsString());
        EXPECT_EQ(rows, c.Expected);
        // Shown again with archived entries left out, the rest keep their order.
        f->ShowArchived->SetChecked(false);
        // The same open report is read again, without another CreateReport, so this covers the
        // listing after the option changes.
        TRows shown;
        for (f->Query->First(); !f->Query->Eof(); f->Query->Next())
            shown.push_back(f->Query->FieldByName("FileName")->AsString() + "|" +
                            f->Query->FieldByName("VolumeLabel")->AsString() + "|" +
                            f->Query->FieldByName("ArchiveID")->AsString());
        // A line ending in "|" has no archive: "X.DAT|VOL1|" is kept and "x.dat|VOL1|PACK.ZIP" is
        // left out. The order of the kept lines is that of the full listing.
        TRows expected;
        for (const std::string& r : c.Expected)
            if (r.back() == '|') expected.push_back(r);
        EXPECT_EQ(shown, expected);
        CloseReport(f);
    }
}

TEST_F(DupUniqueReportTest, CancelInTheFinderDropsTheResultTable) {
    MakeRunCatalog("CANC", {{"VOL1", {{"A/X.BIN", "1"}, {"B/X.BIN", "1"}, {"C/X.BIN", "1"}}}});
    TFileReportScreenForm* f = NewReport();
    f->CatalogName = "CANC";
    f->OnlyDuplicate = true;
    int seen = 0;
    // Query2 is the finder's query, and its AfterScroll runs as the finder moves through the
    // records. Cancel is pressed on the second of these calls, when the walk has begun but three
    // entries are not yet done; the equality test makes it a single press.
    f->Query2->AfterScroll = [&seen](TDataSet*) {
        if (++seen == 2)
            for (int i = 0; i < Screen->FormCount(); ++i)
                if (auto* p = dynamic_cast<catalog::TProgressForm*>(Screen->Forms(i))) p->CancelBtnClick();
    };
    EXPECT_FALSE(f->CreateReport());
    // The form is still alive after the cancel, so its ResultTableName can be used to look for the
    // table.
    EXPECT_FALSE(TableExists(f->ResultTableName));
    EXPECT_EQ(catalog::OpenReportCount, 0);
}

// The finders' ordered query moves the finder's gauge while it runs, and Cancel pressed then ends
// the report without one.
TEST_F(DupUniqueReportTest, TheFindersQueryShowsItsProgressAndAnswersCancel) {
    MakeRunCatalog("PROG", {{"VOL1", {{"A/X.BIN", "1"}, {"B/X.BIN", "1"}, {"C/Y.BIN", "1"}}}});
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "run through");
        TFileReportScreenForm* f = NewReport();
        f->CatalogName = "PROG";
        f->OnlyUnique = true;
        // An empty handler could not be wrapped below, as calling it would throw.
        ASSERT_TRUE(f->Query2->OnQueryProgress) << "the query reports its progress";
        std::vector<int> gauge;
        // The form's handler is copied before it is replaced, since the wrapper passes each call
        // on to it to move the gauge and answer Cancel.
        const auto progress = f->Query2->OnQueryProgress;
        f->Query2->OnQueryProgress = [&](TObject* S, uint16_t P, bool& Abort) {
            // Only a visible progress window counts; one that exists but is hidden is passed over.
            catalog::TProgressForm* shown = nullptr;
            for (int i = 0; i < Screen->FormCount(); ++i)
                if (auto* p = dynamic_cast<catalog::TProgressForm*>(Screen->Forms(i)); p && p->Visible())
                    shown = p;
            // A failed ASSERT here leaves only this handler, not the whole test.
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->Caption(), "Finding Files That Match The Selected Criteria");
            // Cancel comes before the form's handler so that the same call can act on it. The
            // gauge is read after the handler, which gives the position this call has set.
            if (cancel) shown->CancelBtnClick();
            progress(S, P, Abort);
            gauge.push_back(shown->ProgressBar->Progress());
        };
        const bool built = f->CreateReport();
        // At least one reading shows that the query did call the handler; without it the checks
        // inside the handler might never have run.
        EXPECT_FALSE(gauge.empty());
        if (cancel) {
            EXPECT_FALSE(built);
            EXPECT_FALSE(TableExists(f->ResultTableName));
            EXPECT_EQ(catalog::OpenReportCount, 0);
        } else {
            EXPECT_TRUE(built);
            EXPECT_EQ(gauge.back(), 100);
            CloseReport(f);
        }
    }
}

// Three dialogs are made one after the other, and each must start with the options the one before
// had when it closed.
TEST_F(DupUniqueReportTest, VersionsClearAndDisableTheSizeOptionAndBothAreRemembered) {
    auto* d = TCustomForm::Create<TGetDupUniqueFileReportSpecsForm>(Application);
    EXPECT_EQ(d->Caption(), "Duplicate File Report Specifications");
    EXPECT_EQ(d->UseVersions->Caption(), "Use \"Versions\" Feature");
    EXPECT_EQ(d->UseFileSize->Caption(), "Use FileSize As An Additional Criteria");
    d->UseFileSize->SetChecked(true);
    d->UseVersions->SetChecked(true);
    EXPECT_FALSE(d->UseFileSize->Checked());
    EXPECT_FALSE(d->UseFileSize->Enabled());
    d->UseVersions->SetChecked(false);
    EXPECT_TRUE(d->UseFileSize->Enabled());
    // The tick cleared by the versions option does not return by itself, so it is set again to
    // have a state worth remembering.
    d->UseFileSize->SetChecked(true);
    d->Close();
    d->Free();
    Driver.RunPending();
    d = TCustomForm::Create<TGetDupUniqueFileReportSpecsForm>(Application);
    // The remembered options are checked before Show, so they must be in place once the form is
    // created.
    EXPECT_TRUE(d->UseFileSize->Checked());
    EXPECT_FALSE(d->UseVersions->Checked());
    d->UseVersions->SetChecked(true);
    d->Close();
    d->Free();
    Driver.RunPending();
    // A remembered versions option disables the size option when the dialog shows.
    d = TCustomForm::Create<TGetDupUniqueFileReportSpecsForm>(Application);
    EXPECT_TRUE(d->UseVersions->Checked());
    // Versions is already on, so this makes both options checked at once. No click on versions
    // follows to settle it, so the check in FormShow has to clear and disable the size option.
    d->UseFileSize->SetChecked(true);
    d->Show();
    EXPECT_FALSE(d->UseFileSize->Checked());
    EXPECT_FALSE(d->UseFileSize->Enabled());
    d->Free();
    Driver.RunPending();
}

}  // namespace
}  // namespace reports
