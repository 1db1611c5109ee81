// A catalog in a folder this process may not write (a read-only mount, another user's folder): it
// opens read-only; browsing, searching and reports work with their temporary tables elsewhere; a
// command that would change it says so in the program's words; no file of the folder changes. The
// incomplete volumes an interrupted operation left are marked in the disk summary.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "cataloging/editors/SelectVolumeForms.h"
#include "cataloging/run/CatalogProgressForm.h"
#include "dbsql/components/DbQuery.h"
#include "dbsql/components/DbSession.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Edit.h"
#include "platform/testsupport/ReadOnlyFolder.h"
#include "reports/filereport/FileReportScreenForm.h"
#include "reports/summary/SummaryReportScreenForm.h"
#include "reports/testsupport/VolSummaryFixture.h"
#include "reports/volsummary/VolSummaryScreenForm.h"

namespace reports {
namespace {

using namespace framework;

// The tests make a catalog with real cataloguing runs, change its circumstances, then open it
// again through the store and check what the user would see. The first holds the folder read-only
// and takes one catalog through browsing, reports and refused commands; the second leaves an
// operation unfinished before opening. Both name the catalog in the global CurrentCatalogName
// before opening it, and read the program's messages from Driver.Shown, whose counts and indexes
// depend on when it was last cleared.
class ReadOnlyCatalogTest : public testsupport::VolSummaryTest {
protected:
    // Maps each file name directly in the folder to its bytes, without descending further.
    // Comparing two such maps catches a file added, removed or altered; binary mode keeps the
    // bytes exact.
    static std::map<std::string, std::string> FolderBytes(const std::string& Folder) {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(Folder)) {
            std::ifstream in(e.path(), std::ios::binary);
            files[e.path().filename()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    }
    // Joins the messages shown so far, one to a line, so that a failed check prints what the
    // program said.
    std::string ShownTexts() const {
        std::string all;
        for (const auto& s : Driver.Shown) all += s.Text + "\n";
        return all;
    }
};

TEST_F(ReadOnlyCatalogTest, AReadOnlyFolderIsBrowsedSearchedAndReportedButNeverChanged) {
    MakeVolSummaryCatalog();
    Driver.RunPending();
    // The session is made inactive before this snapshot and again before the last one, so both
    // read the folder in the same state.
    dbsql::DefaultSession().SetActive(false);
    const auto before = FolderBytes(Root.Path());
    {
        // Lives to the end of the block, so everything down to the final comparison of the folder
        // runs under it.
        platform::testsupport::TReadOnlyFolder readOnly(Root.Path());
        // From here to the check after the unique files report, no message may appear.
        Driver.Shown.clear();
        catalog::CurrentCatalogName = "CAT1";
        catalog::TCatalogStore().OpenCatalog(false);
        EXPECT_EQ(catalog::CurrentCatalogName, "CAT1");
        EXPECT_TRUE(catalog::CatalogReadOnly);
        EXPECT_TRUE(Driver.Shown.empty()) << ShownTexts();

        // Browsing: the volumes and the entries of the highlighted one.
        TVolSummaryFileContentsScreenForm* browse = Window();
        GoToVolume(*browse, "BACKUP01");
        std::vector<std::string> entries;
        for (browse->FileTable->First(); !browse->FileTable->Eof(); browse->FileTable->Next())
            entries.push_back(browse->FileTable->FieldByName("FileName")->AsString());
        EXPECT_EQ(entries, (std::vector<std::string>{"A.DAT", "README.TXT"}));
        browse->Close();
        Driver.RunPending();

        // A disk summary.
        TSummaryReportScreenForm* summary = NewReport(DiskSummaryByVolumeSpec());
        ASSERT_TRUE(summary->CreateReport()) << ShownTexts();
        // EMPTYVOL has a row although its only entry was deleted; it adds no name to the file
        // reports below.
        EXPECT_EQ(Rows(*summary), (std::vector<std::string>{"BACKUP01", "EMPTYVOL", "LETTERS"}));
        CloseReport(summary);

        // A search: a file report sorted by name.
        auto* report = TCustomForm::Create<TFileReportScreenForm>(Application);
        report->ReportTitle = "Sort By FileName";
        // Item i takes position i + 1, so the columns keep their natural order: item 0 gets 1,
        // item 1 gets 2.
        for (int i = 0; i < kColumnItems; ++i) report->ColumnPos[size_t(i)] = uint8_t(i + 1);
        report->SortSpec[0] = {1, 1};
        ASSERT_TRUE(report->CreateReport()) << ShownTexts();
        std::vector<std::string> names;
        for (report->Query->First(); !report->Query->Eof(); report->Query->Next())
            names.push_back(report->Query->FieldByName("FileName")->AsString());
        EXPECT_EQ(names, (std::vector<std::string>{"A.DAT", "README.TXT", "X.TXT", "Y.TXT"}));
        report->Close();
        Driver.RunPending();
        // The unique files (a report whose catalog query is sorted).
        auto* unique = TCustomForm::Create<TFileReportScreenForm>(Application);
        unique->ReportTitle = "Unique Files";
        for (int i = 0; i < kColumnItems; ++i) unique->ColumnPos[size_t(i)] = uint8_t(i + 1);
        unique->CatalogName = "CAT1";
        unique->OnlyUnique = true;
        // Items count from 1 but the array from 0, so items 1, 2 and 3 fill keys 0, 1 and 2.
        for (int item = 1; item <= 3; ++item) unique->SortSpec[size_t(item - 1)] = {uint8_t(item), 1};
        ASSERT_TRUE(unique->CreateReport()) << ShownTexts();
        names.clear();
        for (unique->Query->First(); !unique->Query->Eof(); unique->Query->Next())
            names.push_back(unique->Query->FieldByName("FileName")->AsString());
        // The four names are all different, so the list equals that of the full report.
        EXPECT_EQ(names, (std::vector<std::string>{"A.DAT", "README.TXT", "X.TXT", "Y.TXT"}));
        unique->Close();
        Driver.RunPending();
        EXPECT_TRUE(Driver.Shown.empty()) << ShownTexts();

        // Cataloguing and uncataloguing say that the folder is read-only, in the program's words.
        cataloging::TCatalogRunRequest request;
        request.Fields.DriveLetter = 'D';
        request.Fields.StartFolder = "D:\\";
        request.PauseAfter = false;
        EXPECT_FALSE(cataloging::RunCatalogDisk(request));
        // Stops the test unless there is exactly one message, because the next lines index it.
        ASSERT_EQ(Driver.Shown.size(), 1u) << ShownTexts();
        EXPECT_EQ(Driver.Shown[0].Text, catalog::ReadOnlyText());
        // The comparison above would follow any rewording of ReadOnlyText; this one pins the
        // phrase itself.
        EXPECT_NE(Driver.Shown[0].Text.find("The Catalog Is Open Read-Only"), std::string::npos);
        // Without this the refusal of the run would be counted with that of the uncataloguing.
        Driver.Shown.clear();
        auto* uncatalog = TCustomForm::Create<cataloging::TSelectVolumeIDForm>(Application);
        uncatalog->Show();
        Driver.RunPending();
        uncatalog->VSpec->SetText("LETTERS");
        uncatalog->ProceedClick();
        uncatalog->Free();
        ASSERT_EQ(Driver.Shown.size(), 1u) << ShownTexts();
        EXPECT_EQ(Driver.Shown[0].Text, catalog::ReadOnlyText());

        Driver.RunPending();
        dbsql::DefaultSession().SetActive(false);
        EXPECT_EQ(FolderBytes(Root.Path()), before) << "no file of the read-only folder changes";
    }
    // The flag is global and would otherwise carry over into later tests of the same process.
    catalog::CatalogReadOnly = false;
}

TEST_F(ReadOnlyCatalogTest, AVolumeLeftIncompleteIsMarkedInTheDiskSummary) {
    // The user declined to undo an interrupted cataloguing of LETTERS: the disk summary marks it.
    MakeVolSummaryCatalog();
    {
        // The operation reaches the write phase and goes out of scope with no finishing call,
        // standing for an interruption; the records of LETTERS are already complete in the tables.
        catalog::TCatalogOperation cut(catalog::kOpCatalog, "CAT1", "LETTERS");
        cut.KeepVolume();
        cut.SetPhase(catalog::kPhaseWrite);
    }
    // The answers are queued first because the questions come up inside OpenCatalog: OK goes to
    // the first, No to the second.
    Driver.Answer(IDOK);
    Driver.Answer(IDNO);
    catalog::CurrentCatalogName = "CAT1";
    catalog::TCatalogStore().OpenCatalog(true);
    ASSERT_EQ(catalog::CurrentCatalogName, "CAT1");
    // Guards the index below: the notice is the third message, after the two that were answered.
    ASSERT_GE(Driver.Shown.size(), 3u);
    EXPECT_NE(Driver.Shown[2].Text.find("Volume \"LETTERS\" Of Catalog \"CAT1\" Stays Incomplete"),
              std::string::npos)
        << Driver.Shown[2].Text;
    TSummaryReportScreenForm* summary = Built(DiskSummaryByVolumeSpec());
    std::vector<std::string> shown;
    // Reads DisplayText, where Rows reads AsString, because the mark is looked for in the text as
    // displayed.
    for (summary->Query->First(); !summary->Query->Eof(); summary->Query->Next())
        shown.push_back(summary->Query->FieldByName("CatalogVolumeLabel")->DisplayText());
    EXPECT_EQ(shown, (std::vector<std::string>{"BACKUP01", "EMPTYVOL", "LETTERS (Incomplete)"}));
    CloseReport(summary);
}

}  // namespace
}  // namespace reports
