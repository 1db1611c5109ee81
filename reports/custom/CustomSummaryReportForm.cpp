/*
 * Lists the stored summary report definitions in a grid, lets the user add, edit and delete them,
 * and runs the selected one. To run a report, the table's current record is turned into a
 * TSummaryReportSpec, the prompt dialog fills in the criteria stored as "Prompt", and the spec
 * goes to RunSummaryReport. The answers change only that spec, so the definition asks again next
 * time. A global flag tells whether the window is open; the table is opened when the window is
 * shown and closed when it closes.
 */
#include "reports/custom/CustomSummaryReportForm.h"

#include <algorithm>

#include "catalog/FormParts.h"
#include "catalog/Globals.h"
#include "controls/entry/CtlState.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/DateTime.h"
#include "framework/core/SysUtils.h"
#include "framework/data/DataSource.h"
#include "framework/data/Fields.h"
#include "framework/dbctrls/DBGrids.h"
#include "framework/stdctrls/Dialogs.h"

namespace reports {

using namespace framework;

namespace {

// The stored criterion fields by item; items 2, 3 and 10 carry no criterion.
constexpr std::array<bool, kSummaryItems> kCustomSummaryHasCriterion = {
    true, false, false, true, true, true, true, true, true, false, true, true, true, true};

std::string CustomSummaryField(const char* Prefix, int Item) {
    return catalog::NumberedName(Prefix, Item);
}

// A size stored as a whole number: its text read as a signed 64-bit integer (0 when it holds
// none).
int64_t CustomSummaryWholeNumber(TField& Field) {
    if (Field.IsNull()) return 0;
    std::string text = Trim(Field.AsString());
    // The text may have a decimal part after a point or a comma. "1048576.00" is cut to "1048576";
    // with the point left in, the conversion would fail and return 0.
    if (const size_t point = text.find_first_of(".,"); point != std::string::npos) text.resize(point);
    return StrToInt64Def(text, 0);
}

// A null date becomes the zero date, so the spec gets a defined value.
TDateTime CustomSummaryDate(TField& Field) {
    return Field.IsNull() ? TDateTime(0) : Field.AsDateTime();
}

// The operator a stored criterion code stands for; "Ignore" and "Prompt" leave none.
uint8_t CustomSummaryOperator(int Item, int Code) {
    // Codes 2 to 7 are the real operators; whatever lies outside them gives 0, which means no
    // test.
    if (Code < 2 || Code > 7) return 0;
    // For the comment, codes 2 and 3 become 1 and 2, while 4 to 7 become 10 to 13. The other items
    // just subtract 1, so code 5 becomes 4. ApplyTo in the prompt dialog has to produce the same
    // numbers.
    if (Item == 14) return uint8_t(Code <= 3 ? Code - 1 : Code + 6);
    return uint8_t(Code - 1);
}

}  // namespace

// Keeps the first line only, in capitals: "Disk one", a line break and "old" give "DISK ONE".
// Cutting at the carriage return as well handles both kinds of line ending, and text without a
// break is kept whole.
std::string CustomSummaryCommentPhrase(const std::string& Comment) {
    std::string line = Comment.substr(0, Comment.find('\n'));
    line = line.substr(0, line.find('\r'));
    return UpperCase(line);
}

// Reads the current record, so Def must be open and positioned on the definition wanted. It does
// not move or change the data set.
TSummaryReportSpec CustomSummarySpec(TDataSet& Def) {
    TSummaryReportSpec spec;
    const auto field = [&Def](const std::string& Name) -> TField& { return *Def.FieldByName(Name); };
    spec.ReportTitle = field("ReportName").AsString();
    spec.VolumeLabelSpec = field("CatalogedVolumeLabel").AsString().substr(0, 11);
    spec.DateFirstValue = CustomSummaryDate(field("DateFirstCataloged"));
    spec.DateLastValue = CustomSummaryDate(field("DateLastCataloged"));
    spec.DiskSizeValue = CustomSummaryWholeNumber(field("DiskSize"));
    spec.ClusterSizeValue = CustomSummaryWholeNumber(field("DiskClusterSize"));
    spec.DiskUsedValue = CustomSummaryWholeNumber(field("DiskUsed"));
    spec.DiskFreeValue = CustomSummaryWholeNumber(field("DiskFree"));
    spec.FilesOnDiskValue = field("FilesOnDisk").AsInteger();
    spec.FilesInArchivesValue = field("FilesInArchives").AsInteger();
    // Keeps just the drive letter, so "C:" becomes "C" and a blank becomes an empty string, the
    // form that Preset and ApplyTo also use.
    spec.CatalogedFromValue = Trim(field("CatalogedFrom").AsString().substr(0, 1));
    spec.CommentText = CustomSummaryCommentPhrase(field("Comment").AsString());
    spec.MatchesRequired = field("MatchesRequired").AsInteger();
    for (int item = 1; item <= kSummaryItems; ++item) {
        const size_t i = size_t(item - 1);
        // Items without a criterion keep the spec's initial operator and their criterion field is
        // not looked up, whereas the column and sort settings are read for all items.
        if (kCustomSummaryHasCriterion[i])
            spec.Op[i] =
                CustomSummaryOperator(item, field(CustomSummaryField("MatchCriteria", item)).AsInteger());
        spec.ColumnPos[i] = uint8_t(field(CustomSummaryField("ColumnCriteria", item)).AsInteger());
        spec.SortSpec[i] = {uint8_t(field(CustomSummaryField("SortColumnSpec", item)).AsInteger()),
                            uint8_t(field(CustomSummaryField("SortCriteriaSpec", item)).AsInteger())};
    }
    return spec;
}

std::array<bool, kSummaryItems> CustomSummaryPrompted(TDataSet& Def) {
    std::array<bool, kSummaryItems> prompted{};
    // The criterion test comes first, so the field lookup is skipped for items that have none. The
    // result is indexed by item - 1, as Preset expects.
    for (int item = 1; item <= kSummaryItems; ++item)
        prompted[size_t(item - 1)] =
            kCustomSummaryHasCriterion[size_t(item - 1)] &&
            Def.FieldByName(CustomSummaryField("MatchCriteria", item))->AsInteger() ==
                kCustomSummaryPromptCode;
    return prompted;
}

// Brings an open list window to the front, restoring it if minimized, and otherwise creates one.
// If the flag is set but no such form is found, the code falls through and creates a new window.
void ShowCustomSummaryReports() {
    if (catalog::CustomSummaryReportsOpen) {
        for (int i = 0; i < Screen->FormCount(); ++i)
            if (auto* list = dynamic_cast<TCustomSummaryReportForm*>(Screen->Forms(i))) {
                if (list->WindowState() == wsMinimized) list->SetWindowState(wsNormal);
                list->Show();
                return;
            }
    }
    TCustomForm::Create<TCustomSummaryReportForm>(Application)->Show();
}

// ---- The list of definitions ----

TCustomSummaryReportForm::TCustomSummaryReportForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("CustomSummaryReportForm");
    SetCaption("Custom Summary Report Definitions");
    Position = poScreenCenter;
    SetClientSize(640, 320);
    // Equal minimum and maximum widths fix the width, leaving only the height to be changed. The
    // client size must be set before this, because Width() is read here.
    Constraints().SetMinWidth(Width());
    Constraints().SetMaxWidth(Width());
    Constraints().SetMinHeight(150);
    Store = NewComponent<entry::TCtlRegistryStore>(this);
    Store->SetName("Store");
    FormState = NewComponent<entry::TCtlFormState>(this);
    FormState->SetName("FormState");
    FormState->SetStorage(Store);
    FormState->SetSection("TCustomSummaryReportForm");

    DefTable = NewComponent<dbsql::TDbTable>(this);
    DefTable->SetName("DefTable");
    DefTable->SetTableName("CustomSummaryReportDefs");
    DefSource = NewComponent<TDataSource>(this);
    DefSource->SetName("DefSource");
    DefSource->SetDataSet(DefTable);

    auto* buttons = catalog::NewPanel(*this, *this, "ButtonPanel", 0, 270, 640, 50, bvNone);
    buttons->SetAlign(alBottom);
    DBGrid = catalog::NewControl<TDBGrid>(*this, *this, "DBGrid", 0, 0, 640, 270);
    DBGrid->SetAlign(alClient);
    DBGrid->SetDataSource(DefSource);
    DBGrid->SetReadOnly(true);
    DBGrid->SetOptions((DefaultDBGridOptions | dgRowSelect) & ~dgEditing);
    const struct {
        const char* Field;
        const char* Title;
        int Width;
    } columns[] = {{"ReportName", "Report Name", 375},
                   {"DateDefinitionLastUpdated", "Last Updated", 75},
                   {"DateDefinitionCreated", "Created On", 75},
                   {"DateDefinitionLastUsed", "Last Used", 75}};
    for (const auto& c : columns) {
        TColumn* column = DBGrid->Columns().Add();
        column->SetFieldName(c.Field);
        column->Title().SetCaption(c.Title);
        column->SetWidth(c.Width);
        // The width of 75 is what marks the date columns for centring, so a changed width also
        // changes the alignment.
        if (c.Width == 75) column->Title().SetAlignment(taCenter);
    }

    const auto button = [&](const char* Name, const char* Caption, int Left,
                            void (TCustomSummaryReportForm::*Click)()) {
        auto* b = catalog::NewControl<TBitBtn>(*this, *buttons, Name, Left, 9, 100, 33);
        b->SetCaption(Caption);
        // Click is captured by value because the handler runs long after this helper has returned.
        b->OnClick = [this, Click](TObject*) { (this->*Click)(); };
        return b;
    };
    ActivateBtn = button("ActivateBtn", "&Activate Report", 8, &TCustomSummaryReportForm::ActivateBtnClick);
    NewBtn = button("NewBtn", "&New Report", 112, &TCustomSummaryReportForm::NewBtnClick);
    EditBtn = button("EditBtn", "&Edit Report", 216, &TCustomSummaryReportForm::EditBtnClick);
    DeleteBtn = button("DeleteBtn", "&Delete Report", 320, &TCustomSummaryReportForm::DeleteBtnClick);
    CloseBtn = catalog::NewDialogButton(*this, *buttons, "CloseBtn", bkClose, 446, 9);
    CloseBtn->Cancel = true;  // Escape closes the window
    HelpBtn = catalog::NewDialogButton(*this, *buttons, "HelpBtn", bkHelp, 540, 9, &HelpContext);
    catalog::CustomSummaryReportsOpen = true;
}

TCustomSummaryReportForm::~TCustomSummaryReportForm() {
    catalog::CustomSummaryReportsOpen = false;
}

void TCustomSummaryReportForm::DoShow() {
    // Showing a window that is already open leaves the table as it is, with its current record.
    if (!DefTable->Active()) {
        DefTable->SetDatabaseName(catalog::ProgramFolder);
        DefTable->Open();
    }
    TForm::DoShow();
}

void TCustomSummaryReportForm::DoClose(TCloseAction& Action) {
    TForm::DoClose(Action);
    DefTable->Close();
    // Cleared here as well as in the destructor, so that a window on its way out is not picked up
    // again by ShowCustomSummaryReports.
    catalog::CustomSummaryReportsOpen = false;
    Action = caFree;
}

// Besides answering, this shows the message itself, so callers simply return when it is true. A
// table that is not open counts as empty.
bool TCustomSummaryReportForm::ListEmpty() {
    if (DefTable->Active() && !DefTable->IsEmpty()) return false;
    catalog::ErrorBox(NoneSelectedText, false);
    return true;
}

// The editor works through its own table, so this list must refresh to see what was saved. The
// editor is freed on each way out: when StartEdit refuses, after the dialog, and on an exception.
void TCustomSummaryReportForm::RunEditor(bool New) {
    auto* editor = TCustomForm::Create<TCustomSummaryReportEditorForm>(Application);
    try {
        if (New)
            editor->StartNew();
        else if (!editor->StartEdit(DefTable->FieldByName("ReportName")->AsString())) {
            editor->Free();
            return;
        }
        if (editor->ShowModal() == mrOk) {
            // The name is taken before the editor is freed, and from its table because the user
            // may have changed it. The refresh comes before the search so that a new record can be
            // found.
            const std::string saved = editor->DefTable->FieldByName("ReportName")->AsString();
            DefTable->Refresh();
            DefTable->FindKey({Variant(saved)});
        }
    } catch (...) {
        editor->Free();
        throw;
    }
    editor->Free();
}

void TCustomSummaryReportForm::NewBtnClick() {
    RunEditor(true);
}

void TCustomSummaryReportForm::EditBtnClick() {
    if (!ListEmpty()) RunEditor(false);
}

void TCustomSummaryReportForm::DeleteBtnClick() {
    if (ListEmpty()) return;
    if (MessageDlg(ConfirmDeleteText, mtConfirmation, {mbYes, mbNo}, 0) == mrYes) DefTable->Delete();
}

void TCustomSummaryReportForm::ActivateBtnClick() {
    if (ListEmpty()) return;
    // The date is posted before any question is asked, so it changes even if the user then cancels
    // the prompt.
    DefTable->Edit();
    DefTable->FieldByName("DateDefinitionLastUsed")->SetAsDateTime(Date());
    DefTable->Post();
    TSummaryReportSpec spec = CustomSummarySpec(*DefTable);
    const std::array<bool, kSummaryItems> prompted = CustomSummaryPrompted(*DefTable);
    // Without a prompted item the dialog is skipped and the stored criteria are used as they
    // stand.
    if (std::find(prompted.begin(), prompted.end(), true) != prompted.end()) {
        auto* prompt = TCustomForm::Create<TCustomSummaryReportPromptForm>(Application);
        bool confirmed = false;
        try {
            prompt->Preset(spec, prompted, DefTable->FieldByName("Comment")->AsString());
            confirmed = prompt->ShowModal() == mrOk;
            // The answers are read from the dialog's controls, so this must happen before the
            // dialog is freed.
            if (confirmed) prompt->ApplyTo(spec);
        } catch (...) {
            prompt->Free();
            throw;
        }
        prompt->Free();
        if (!confirmed) return;
    }
    RunSummaryReport(spec);
}

}  // namespace reports
