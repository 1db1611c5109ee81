/*
 * Keeps the window that lists the stored file report definitions and carries out its commands on
 * the current record of its own table. New and Edit hand the work to a modal editor with a
 * separate table, so after OK the list refreshes and looks up the saved name. Activate stamps the
 * record, copies it into a new report window, asks for any criteria left open and then either
 * shows that window or releases it. A file-level pointer and a global flag, both set in the
 * constructor, keep it to one open list.
 */
#include "reports/custom/CustomFileReportForm.h"

#include <array>
#include <string>

#include "catalog/FormParts.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "controls/entry/CtlState.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/DateTime.h"
#include "framework/data/DataSource.h"
#include "framework/data/Fields.h"
#include "framework/dbctrls/DBGrids.h"
#include "framework/stdctrls/Dialogs.h"
#include "reports/custom/CustomFileReportDefs.h"
#include "reports/custom/CustomFileReportEditorForm.h"
#include "reports/custom/CustomFileReportPromptForm.h"
#include "reports/filereport/FileReportScreenForm.h"

namespace reports {

using namespace framework;

namespace {

// Set by the constructor and cleared by the destructor, not by DoClose. A list that has closed but
// is not yet destroyed is therefore still found here, while the flag is already false.
TCustomFileReportForm* gOpenFileReportList = nullptr;

// Frees a modal form also when showing it raises.
template <class T, class F>
auto WithModalForm(F&& Use) {
    auto* form = TCustomForm::Create<T>(Application);
    try {
        // The result is held until the form is freed, because Use reads its answers from the form.
        // Use must return a value even when nobody needs it, which is why the New and Edit callers
        // return true.
        auto result = Use(*form);
        form->Free();
        return result;
    } catch (...) {
        form->Free();
        throw;
    }
}

}  // namespace

TCustomFileReportForm* OpenCustomFileReportForm() {
    return gOpenFileReportList;
}

void ShowCustomFileReports() {
    // Both are tested, since the pointer alone may still refer to a list that has closed and is
    // waiting to be destroyed.
    if (catalog::CustomFileReportsOpen && gOpenFileReportList) {
        gOpenFileReportList->Show();
        return;
    }
    auto* form = TCustomForm::Create<TCustomFileReportForm>(Application);
    try {
        form->Show();
    } catch (...) {
        // The constructor has already recorded this form as the open list; its destructor undoes
        // that after a failed Show.
        form->Release();
        throw;
    }
}

TCustomFileReportForm::TCustomFileReportForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("CustomFileReportForm");
    SetCaption("Custom File Report Definitions");
    Position = poScreenCenter;
    SetBounds(Left(), Top(), 640, 320);
    // Equal minimum and maximum fix the width at 640, so only the height can be changed, down to
    // 150.
    Constraints().SetMinWidth(640);
    Constraints().SetMaxWidth(640);
    Constraints().SetMinHeight(150);

    Store = NewComponent<entry::TCtlRegistryStore>(this);
    Store->SetName("Store");
    FormState = NewComponent<entry::TCtlFormState>(this);
    FormState->SetName("FormState");
    FormState->SetStorage(Store);
    FormState->SetSection("TCustomFileReportForm");

    DefTable = NewComponent<dbsql::TDbTable>(this);
    DefTable->SetName("DefTable");
    DefSource = NewComponent<TDataSource>(this);
    DefSource->SetDataSet(DefTable);
    // Together with the read-only grid this keeps the records from being edited in place; changes
    // go through the button commands.
    DefSource->AutoEdit = false;

    ButtonPanel = catalog::NewPanel(*this, *this, "ButtonPanel", 0, 0, 640, 48, bvNone);
    ButtonPanel->SetAlign(alBottom);
    // Advances by 104 with each button, so the six stand at 8, 112, 216, 320, 424 and 528. The
    // last ends at 626, inside the 640 panel, and a seventh would not fit.
    int left = 8;
    auto button = [this, &left](const char* Name, TBitBtnKind Kind, const char* Caption) {
        TBitBtn* b = catalog::NewDialogButton(*this, *ButtonPanel, Name, Kind, left, 8,
                                              Kind == bkHelp ? &HelpContext : nullptr);
        // Without a caption the button keeps the one its kind gives it, as Close and Help do.
        if (Caption) b->SetCaption(Caption);
        b->SetWidth(98);
        left += 104;
        return b;
    };
    ActivateBtn = button("ActivateBtn", bkCustom, "&Activate Report");
    NewBtn = button("NewBtn", bkCustom, "&New Report");
    EditBtn = button("EditBtn", bkCustom, "&Edit Report");
    DeleteBtn = button("DeleteBtn", bkCustom, "&Delete Report");
    CloseBtn = button("CloseBtn", bkClose, nullptr);
    HelpBtn = button("HelpBtn", bkHelp, nullptr);
    ActivateBtn->OnClick = [this](TObject*) { ActivateBtnClick(); };
    NewBtn->OnClick = [this](TObject*) { NewBtnClick(); };
    EditBtn->OnClick = [this](TObject*) { EditBtnClick(); };
    DeleteBtn->OnClick = [this](TObject*) { DeleteBtnClick(); };
    CloseBtn->OnClick = [this](TObject*) { Close(); };
    CloseBtn->Cancel = true;  // Escape closes the window

    DBGrid = NewComponent<TDBGrid>(this);
    DBGrid->SetName("DBGrid");
    DBGrid->SetParent(this);
    DBGrid->SetAlign(alClient);
    DBGrid->SetOptions((DefaultDBGridOptions & ~dgEditing) | dgRowSelect | dgAlwaysShowSelection);
    DBGrid->SetReadOnly(true);
    DBGrid->SetDataSource(DefSource);
    for (auto [field, caption, width] : {std::tuple{"ReportName", "Report Name", 375},
                                         std::tuple{"DateDefinitionLastUpdated", "Last Updated", 75},
                                         std::tuple{"DateDefinitionCreated", "Created On", 75},
                                         std::tuple{"DateDefinitionLastUsed", "Last Used", 75}}) {
        TColumn* c = DBGrid->Columns().Add();
        c->SetFieldName(field);
        c->Title().SetCaption(caption);
        c->SetWidth(width);
        // The width doubles as the mark of a date column: a date column given another width also
        // loses its centred title.
        if (width == 75) c->Title().SetAlignment(taCenter);
    }

    // FormCreate: one list at a time.
    catalog::CustomFileReportsOpen = true;
    gOpenFileReportList = this;
}

TCustomFileReportForm::~TCustomFileReportForm() {
    // A new list may have been opened between this one's close and its destruction. The pointer
    // then belongs to the new list and must stay, as must the flag.
    if (gOpenFileReportList == this) {
        gOpenFileReportList = nullptr;
        catalog::CustomFileReportsOpen = false;
    }
}

void TCustomFileReportForm::DoShow() {
    // The table is set up only while it is closed, so showing the list again doesn't reopen it.
    if (!DefTable->Active()) {
        DefTable->SetDatabaseName(catalog::ProgramFolder);
        DefTable->SetTableName("CustomFileReportDefs");
        DefTable->Open();
    }
    TForm::DoShow();
}

void TCustomFileReportForm::DoClose(TCloseAction& Action) {
    TForm::DoClose(Action);
    DefTable->Close();
    catalog::CustomFileReportsOpen = false;
    // Set after the inherited call, so it overrides whatever action that call chose.
    Action = caFree;
}

void TCustomFileReportForm::RunEditor(TCustomFileReportEditorForm& Editor) {
    if (Editor.ShowModal() != mrOk) return;
    // Read from the editor's table, as the name may be new or changed, and before the caller frees
    // the editor. The list's table must be refreshed before the search to see the saved record. On
    // cancel the list stays where it was.
    const std::string saved = Editor.DefTable->FieldByName("ReportName")->AsString();
    DefTable->Refresh();
    DefTable->FindKey({Variant(saved)});
}

void TCustomFileReportForm::NewBtnClick() {
    WithModalForm<TCustomFileReportEditorForm>([this](TCustomFileReportEditorForm& Editor) {
        Editor.DefTable->Insert();
        Editor.ShowPage(TCustomFileReportEditorForm::NamePage, Editor.DBEdit1);
        RunEditor(Editor);
        return true;
    });
}

void TCustomFileReportForm::EditBtnClick() {
    if (DefTable->IsEmpty()) return catalog::ErrorBox(NoneSelectedText, false);
    // The editor's table has its own current record, so the definition is handed over by name.
    const std::string name = DefTable->FieldByName("ReportName")->AsString();
    WithModalForm<TCustomFileReportEditorForm>([&](TCustomFileReportEditorForm& Editor) {
        Editor.DefTable->FindKey({Variant(name)});
        Editor.ShowPage(TCustomFileReportEditorForm::DefinitionPage, Editor.DBEdit2);
        RunEditor(Editor);
        return true;
    });
}

void TCustomFileReportForm::DeleteBtnClick() {
    if (DefTable->IsEmpty()) return catalog::ErrorBox(NoneSelectedText, false);
    if (MessageDlg(ConfirmDeleteText, mtConfirmation, {mbYes, mbNo}, 0) == mrYes) DefTable->Delete();
}

bool TCustomFileReportForm::AskPromptedCriteria(TFileReportScreenForm& Report) {
    // Indexed by item number less one: a MatchCriteria06 of 1, meaning "Prompt", sets prompted[5].
    // Items that are not criteria stay false.
    std::array<bool, 12> prompted{};
    for (int item : kFileCriterionItems)
        prompted[size_t(item - 1)] =
            DefTable->FieldByName(catalog::NumberedName("MatchCriteria", item))->AsInteger() == 1;
    const std::string storedComment = DefTable->FieldByName("Comment")->AsString();
    return WithModalForm<TCustomFileReportPromptForm>([&](TCustomFileReportPromptForm& Prompt) {
        Prompt.Preset(Report, storedComment, prompted);
        // On cancel the answers are not taken over, and the false result keeps the caller from
        // building the report.
        if (Prompt.ShowModal() != mrOk) return false;
        Prompt.TakeAnswers(Report);
        return true;
    });
}

void TCustomFileReportForm::ActivateBtnClick() {
    if (DefTable->IsEmpty()) return catalog::ErrorBox(NoneSelectedText, false);
    // Posted before anything is asked or built, so the definition counts as used today even if the
    // prompt is cancelled afterwards.
    DefTable->Edit();
    DefTable->FieldByName("DateDefinitionLastUsed")->SetAsDateTime(Date());
    DefTable->Post();

    auto* report = TCustomForm::Create<TFileReportScreenForm>(Application);
    bool shown = false;
    try {
        FillFileReportFromDefinition(*DefTable, *report);
        // The order matters: without prompts the report is built at once, and after a cancelled
        // prompt CreateReport is not called at all.
        if ((!DefinitionPrompts(*DefTable) || AskPromptedCriteria(*report)) && report->CreateReport()) {
            report->Show();
            shown = true;
        }
    } catch (...) {
        report->Release();
        throw;
    }
    // Reached with shown false when the prompt was cancelled or CreateReport gave false. A report
    // that was shown is left to live on in its own window.
    if (!shown) report->Release();
}

}  // namespace reports
