// The directory window's To Disk button: the text-file dialog, then the listing in New's order and
// the window's columns as a fixed-width text file.

#include <algorithm>
#include <functional>
#include <optional>

#include "catalog/ProgressForm.h"
#include "controls/entry/CtlPictureField.h"
#include "controls/kit/CoolGauge.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/Label.h"
#include "framework/stdctrls/Menus.h"
#include "framework/stdctrls/RadioButton.h"
#include "reports/directory/ShowDirectoryForm.h"
#include "reports/output/ReportOutputForms.h"

namespace reports {

using namespace framework;

// Nothing is touched until the dialog returns a choice. The window's settings are then copied into
// a layout, and SendReportToDisk gets callbacks for the start, an entry and the totals.
void TShowDirectoryForm::ToDiskBtnClick() {
    const auto choice = AskReportToDiskFile([](TGetSummaryToDiskFileNameForm& Dialog) {
        PrepareOneListToDisk(Dialog, "Directory Of A Disk Report To Disk File",
                             "C:\\My Documents\\KorvaneDiskDirReport.txt");
    });
    if (!choice) return;
    const std::string& fileName = choice->FileName;
    TDirectoryTextLayout layout;
    layout.EntriesPerPage = choice->Pagination;
    layout.MultiLine = choice->MultiLine;
    // With a measured comment width of 40 and a chosen 9 the column prints 9 wide. A negative
    // choice counts as 0, and one above the measurement leaves the measurement in force.
    layout.Widths = ColumnChars;
    // The comment column is narrowed for this output only; ColumnChars stays as measured.
    layout.Widths[kDirectoryCommentColumn] =
        uint16_t(std::min<int>(layout.Widths[kDirectoryCommentColumn], std::max(0, choice->CommentWidth)));
    layout.Caption = Caption();
    layout.Volume = VolumeTexts();
    for (std::string* s : {&layout.Volume.DiskSize, &layout.Volume.SpaceUsed, &layout.Volume.FreeSpace,
                           &layout.Volume.FilesOnDisk, &layout.Volume.FilesInArcs})
        *s = Trim(*s);
    for (int i = 0; i < kDirectoryColumns; ++i) layout.Shown[size_t(i)] = ColumnItems[size_t(i)]->Checked;

    // The builder needs the line writer, which is handed over in the start callback, so it stays
    // empty until then. The entry and totals callbacks dereference it and must run later.
    std::optional<TDirectoryTextBuilder> builder;
    SendReportToDisk(
        this, *ReportTable, fileName, [&](const TReportLineWriter& Write) { builder.emplace(layout, Write); },
        [&] {
            // The full Comment goes beside the row texts, whose own comment column holds just the
            // first line.
            return builder->AddEntry(
                {RowTexts(*ReportTable), ReportTable->FieldByName("Comment")->AsString()});
        },
        ShowTotals->Checked() ? std::function<bool()>([&] {
            // The figures are the formatted captions of the totals row, so the file repeats what
            // the window shows.
            std::array<std::string, 4> totals;
            for (size_t i = 0; i < 4; ++i) totals[i] = Trim(Totals1[i]->Caption());
            return builder->AddTotals(totals);
        })
                              : nullptr);
}

}  // namespace reports
