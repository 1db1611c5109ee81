// The volume summary's To Disk button: the text-file dialog, then every volume of the catalog with
// its entries, and the totals, written as a fixed-width text file.

#include <algorithm>
#include <optional>

#include "catalog/FormParts.h"
#include "catalog/ProgressForm.h"
#include "controls/entry/CtlPictureField.h"
#include "controls/kit/CoolGauge.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/Label.h"
#include "framework/stdctrls/Menus.h"
#include "framework/stdctrls/RadioButton.h"
#include "platform/ProgramFolder.h"
#include "reports/output/ReportOutputForms.h"
#include "reports/volsummary/VolSummaryScreenForm.h"
#include "reports/volsummary/VolSummaryText.h"

namespace reports {

using namespace framework;

namespace {

// A volume's texts as the text file writes them: the sizes without their grid's thousands width,
// the slack with its percent sign, the counts in their own pictures.
TVolTextDisk VolTextDisk(TDataSet& V) {
    // Starts from the texts used for measuring the grid and replaces those this output formats
    // differently; columns 0 to 5 stay as they are. The whole comment travels separately, for the
    // builder to wrap in multi-line mode.
    TVolTextDisk disk{TVolSummaryFileContentsScreenForm::VolumeTexts(V),
                      V.FieldByName("Comment")->AsString()};
    auto number = [&V](const char* Field, const char* Format) {
        return FormatFloat(Format, V.FieldByName(Field)->AsFloat());
    };
    disk.Texts[6] = number("DiskSize", "###,###,###,###,##0");
    disk.Texts[7] = number("DiskClusterSize", "###,###,###,##0");
    disk.Texts[8] = number("DiskUsed", "###,###,###,###,##0");
    disk.Texts[9] = number("DiskFree", "###,###,###,###,##0");
    disk.Texts[10] = number("SlackSpace", "##0.00%");
    disk.Texts[11] = number("FilesOnDisk", "###,###,##0");
    disk.Texts[12] = number("FilesInArchives", "###,###,##0");
    disk.Texts[kVolComment] = V.FieldByName("CommentStr")->AsString();
    return disk;
}

TVolTextEntry VolTextEntry(TDataSet& E) {
    TVolTextEntry entry{TVolSummaryFileContentsScreenForm::EntryTexts(E),
                        E.FieldByName("Comment")->AsString()};
    // Replaces the measured text of the attribute column with the letters the report shows.
    entry.Texts[7] = E.FieldByName("AttributeStr")->AsString();
    entry.Texts[kEntryComment] = E.FieldByName("CommentStr")->AsString();
    return entry;
}

}  // namespace

// Asks for the file and its options, creates the file, then walks volumes and entries through the
// builder. Leaving the dialog without a choice ends it before anything is opened.
void TVolSummaryFileContentsScreenForm::ToDiskBtnClick() {
    const auto choice = AskReportToDiskFile([](TGetSummaryToDiskFileNameForm& Dialog) {
        Dialog.SetCaption("Volume Summary / File Contents Report To Disk");
        Dialog.FileName->SetText(platform::UserFolderPath("C:\\My Documents\\KorvaneVSFCReport.txt"));
        Dialog.Label3->SetCaption("Lines (Set To Zero To Disable Pagination)");
    });
    if (!choice) return;
    const std::string& fileName = choice->FileName;
    TVolTextLayout layout;
    layout.Pagination = choice->Pagination;
    layout.NewPagePerDisk = choice->NewPagePerDisk;
    layout.MultiLine = choice->MultiLine;
    // The comment columns are limited for this output only; the measured widths stay.
    layout.DiskWidths = SummaryCharWidth;
    layout.FileWidths = FileCharWidth;
    // The smaller width wins: with a limit of 60, a measured 40 stays 40 and a measured 200
    // becomes 60.
    layout.DiskWidths[kVolComment] = std::min(layout.DiskWidths[kVolComment], choice->CommentWidth);
    layout.FileWidths[kEntryComment] = std::min(layout.FileWidths[kEntryComment], choice->CommentWidth);
    for (int i = 0; i < kVolColumns; ++i) layout.DiskShown[size_t(i)] = SummaryItems[size_t(i)]->Checked;
    for (int i = 0; i < kEntryColumns; ++i) layout.FileShown[size_t(i)] = FileItems[size_t(i)]->Checked;

    TReportTextFile file(fileName);
    // Checked before the progress window and the tables are touched, so nothing needs undoing on
    // this return.
    if (!file.Create()) return;
    TVolTextBuilder builder(layout, file.Writer());
    auto* progress = TCustomForm::Create<catalog::TProgressForm>(this);
    progress->ShowForm("Sending Report To Disk", true);
    // Shared by the normal and the exception path, and run once on either. It frees the progress
    // window, so CancelPressed has to be read before it.
    auto finish = [&] {
        FileTable3->Close();
        SummaryTable2->Close();
        FileTable2->Close();
        progress->HideForm();
        progress->Free();
    };
    bool written = true;
    try {
        SummaryTable2->Open();
        FileTable2->Open();
        // The count scales the progress gauge over the whole run, not per volume; FileTable2 is
        // needed for nothing else here.
        const int entries = FileTable2->RecordCount();
        FileTable2->Close();
        FileTable3->Open();
        int done = 0;
        // FileTable3 is walked from its first entry again for each volume. A failed write ends
        // both loops through their conditions.
        for (SummaryTable2->First(); written && !SummaryTable2->Eof(); SummaryTable2->Next()) {
            if (progress->CancelPressed) break;
            written = builder.AddDisk(VolTextDisk(*SummaryTable2));
            for (FileTable3->First(); written && !FileTable3->Eof(); FileTable3->Next()) {
                // Leaves just the inner loop; the check at the top of the outer loop then ends the
                // walk at the next volume.
                if (progress->CancelPressed) break;
                written = builder.AddEntry(VolTextEntry(*FileTable3));
                ++done;
                // Dividing as double keeps the fraction: 50 of 200 entries give 25, where integer
                // division would give 0. The test for 0 guards the division.
                progress->ProgressBar->SetProgress(entries > 0 ? int(double(done) / entries * 100) : 100);
                // Handles pending window messages, without which a click on Cancel could not take
                // effect during the loop.
                Application->ProcessMessages();
            }
            // Repeated here so that volumes without entries also let messages through.
            Application->ProcessMessages();
        }
        // A cancelled run keeps what it wrote and says nothing.
        if (written && !progress->CancelPressed && ShowTotals1->Checked)
            written = builder.AddTotals({DiskCount, FileTotal, SlackTotal, SizeTotal, UsedTotal, FreeTotal});
    } catch (...) {
        // Cleans up and discards the file before the exception goes on to the caller.
        finish();
        file.Discard();
        throw;
    }
    finish();
    if (!written) {
        // A failed write leaves no partial file.
        file.FailWrite();
        return;
    }
    // Reached by complete and by cancelled runs, since cancelling leaves written true.
    file.Finish();
}

}  // namespace reports
