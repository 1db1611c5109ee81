/*
 * Implements two volume pickers that read the volume labels from the current catalog's _SUM table.
 * The first turns a typed mask or ticked labels into patterns, and then either opens the comment
 * editor on them or removes the matching volumes from the catalog. Its DoShow must run before
 * that, because it points the tables at the catalog and reads whether an activity log is kept.
 * Removal works volume by volume, each under an operation record, so that an interrupted one can
 * be completed later. The second picker shows the labels in a grid and leaves the chosen volume as
 * its table's current record.
 */
#include "cataloging/editors/SelectVolumeForms.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/FormParts.h"
#include "catalog/GetStringForm.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "catalog/ProgressForm.h"
#include "catalog/TextHelpers.h"
#include "cataloging/editors/EditFileCommentForm.h"
#include "cataloging/editors/EditorParts.h"
#include "controls/entry/CtlState.h"
#include "controls/grid/CtlDbTable.h"
#include "controls/grid/CtlListBox.h"
#include "controls/grid/CtlNotebook.h"
#include "controls/kit/CoolGauge.h"
#include "dbsql/components/DbQuery.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/DateTime.h"
#include "framework/core/Masks.h"
#include "framework/core/SysUtils.h"
#include "framework/data/DataSource.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/Label.h"

namespace cataloging {

using namespace framework;

namespace {

// The owner frees the table. Database and table name stay unset here, since they depend on the
// catalog that is current when the form is used.
dbsql::TDbTable* NewVolumeFormTable(TComponent& Owner, const char* Name) {
    auto* t = NewComponent<dbsql::TDbTable>(&Owner);
    t->SetName(Name);
    return t;
}

// An empty list of masks matches nothing, so proceeding with no label ticked removes no volume.
bool AnyMaskMatches(const std::vector<TMask>& Masks, const std::string& Text) {
    return std::any_of(Masks.begin(), Masks.end(), [&](const TMask& m) { return m.Matches(Text); });
}

}  // namespace

// ---- TSelectVolumeIDForm ----

TSelectVolumeIDForm::TSelectVolumeIDForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("SelectVolumeIDForm");
    SetCaption("Select Volume(s) To UnCatalog");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetClientSize(420, 330);

    SummaryTable = NewVolumeFormTable(*this, "SummaryTable");
    LogTable = NewVolumeFormTable(*this, "LogTable");
    ConfigTable = NewVolumeFormTable(*this, "ConfigTable");
    CatalogQuery = NewComponent<dbsql::TDbQuery>(this);
    CatalogQuery->SetName("CatalogQuery");
    // With 4 volumes to remove, 1 done and the statement at 50 percent, the gauge shows 25 + 12.5,
    // cut to 37. The check for zero keeps a statement that runs before the volumes are counted
    // from dividing by zero.
    CatalogQuery->OnQueryProgress = [this](TObject*, uint16_t PercentDone, bool&) {
        // The statement's share of the gauge is one volume's worth.
        if (FToRemove > 0)
            ShowGauge(
                static_cast<int>(std::trunc(FRemoved * 100.0 / FToRemove + PercentDone * 1.0 / FToRemove)));
    };

    Notebook = catalog::NewNotebook(*this, *this, "Notebook", 4, 4, 412, 274,
                                    {"By Volume ID Specification", "Multi-Volume Selection"});
    // The list is read when its page is first opened, so a user who only types a mask does not
    // wait for it. DoShow resets the flag, because the next showing may be for another catalog.
    Notebook->OnPageChanged = [this](TObject*, int Index) {
        if (Index == 1 && !FListLoaded) LoadList();
    };
    grid::TCtlTabPage* first = Notebook->Pages(0);
    catalog::NewLabel(*this, *first, "VSpecLabel", 20, 40, 360,
                      "Enter Volume Label Specification (Wildcards Permitted)");
    VSpec = catalog::NewControl<TEdit>(*this, *first, "VSpec", 20, 70, 140, 23);
    VSpec->SetCharCase(ecUpperCase);
    VSpec->SetMaxLength(11);
    VSpec->SetText("");

    grid::TCtlTabPage* second = Notebook->Pages(1);
    CheckList = catalog::NewControl<grid::TCtlCheckList>(*this, *second, "CheckList", 8, 8, 250, 220);
    // These buttons act on the list and must leave the dialog open, hence mrNone.
    auto button = [&](const char* Name, const char* Caption, int Top, std::function<void()> Click) {
        TBitBtn* b = catalog::NewDialogButton(*this, *second, Name, bkCustom, 270, Top);
        b->SetCaption(Caption);
        b->SetWidth(126);
        b->ModalResult = mrNone;
        b->OnClick = [Click = std::move(Click)](TObject*) { Click(); };
        return b;
    };
    TagAllBtn = button("TagAllBtn", "&Tag All", 8, [this] { TagAllClick(); });
    ClearTagsBtn = button("ClearTagsBtn", "&Clear Tags", 48, [this] { ClearTagsClick(); });
    TagSeveralBtn = button("TagSeveralBtn", "Tag &Several", 88, [this] { TagSeveralClick(); });
    UntagSeveralBtn = button("UntagSeveralBtn", "&Untag Several", 128, [this] { UntagSeveralClick(); });
    InvertTagsBtn = button("InvertTagsBtn", "&Invert Tags", 168, [this] { InvertTagsClick(); });

    ProceedBtn = catalog::NewDialogButton(*this, *this, "ProceedBtn", bkOK, 40, 290);
    ProceedBtn->SetCaption("&Proceed");
    // The button does not close the dialog by itself: ProceedClick sets the result once it has
    // read the patterns.
    ProceedBtn->ModalResult = mrNone;
    ProceedBtn->OnClick = [this](TObject*) { ProceedClick(); };
    CancelBtn = catalog::NewDialogButton(*this, *this, "CancelBtn", bkCancel, 160, 290);
    HelpBtn = catalog::NewDialogButton(*this, *this, "HelpBtn", bkHelp, 280, 290, &HelpContext);
    SetActiveControl(VSpec);
}

// Prepares the form for the catalog that is current now. The log is kept only if the catalog's
// configuration record says so: a missing record, any other value or a failure to read the table
// all mean no log, and the dialog opens regardless.
void TSelectVolumeIDForm::DoShow() {
    FKeepLog = false;
    try {
        ConfigTable->Close();
        ConfigTable->SetDatabaseName(catalog::ProgramFolder);
        ConfigTable->SetTableName(catalog::CatalogConfigsSchema().TableName);
        ConfigTable->Open();
        if (ConfigTable->FindKey({Variant(catalog::CurrentCatalogName)}))
            FKeepLog = UpperCase(ConfigTable->FieldByName("KeepActivityLog")->AsString()) == "TRUE";
        ConfigTable->Close();
    } catch (const std::exception&) {
        ConfigTable->Close();
        FKeepLog = false;
    }
    // The tables are closed before they are pointed at another catalog. They stay closed here and
    // are opened when the list or the removal needs them.
    SummaryTable->Close();
    SummaryTable->SetDatabaseName(catalog::CatalogDataFolder);
    SummaryTable->SetTableName(catalog::CurrentCatalogName + "_SUM");
    CatalogQuery->SetDatabaseName(catalog::CatalogDataFolder);
    LogTable->Close();
    LogTable->SetDatabaseName(catalog::CatalogDataFolder);
    LogTable->SetTableName(catalog::CurrentCatalogName + "_LOG");
    FListLoaded = false;
    if (ForCommentEditor) SetCaption("Select Volume(s) For File Comment Editor");
    TForm::DoShow();
    // The box lies on the first page and cannot take the focus while the other page is in front.
    if (VSpec->CanFocus()) VSpec->SetFocus();
}

void TSelectVolumeIDForm::LoadList() {
    TEditorHourglass busy;
    CheckList->Items().Clear();
    // The list must offer all volumes, so no filter may narrow it.
    SummaryTable->SetFilteredValue(false);
    SummaryTable->Open();
    try {
        for (SummaryTable->First(); !SummaryTable->Eof(); SummaryTable->Next()) {
            CheckList->Items().Add(SummaryTable->FieldByName("CatalogVolumeLabel")->AsString());
            Application->ProcessMessages();
        }
    } catch (...) {
        // The loaded flag is still false at this point, so opening the page again makes another
        // attempt.
        SummaryTable->Close();
        throw;
    }
    SummaryTable->Close();
    FListLoaded = true;
    if (CheckList->Items().Count() > 0) CheckList->SetItemIndex(0);
}

void TSelectVolumeIDForm::TagAllClick() {
    for (int i = 0; i < CheckList->Items().Count(); ++i) CheckList->SetItemState(i, cbChecked);
}

void TSelectVolumeIDForm::ClearTagsClick() {
    for (int i = 0; i < CheckList->Items().Count(); ++i) CheckList->SetItemState(i, cbUnchecked);
}

void TSelectVolumeIDForm::InvertTagsClick() {
    for (int i = 0; i < CheckList->Items().Count(); ++i)
        CheckList->SetItemState(i, CheckList->GetItemState(i) == cbChecked ? cbUnchecked : cbChecked);
}

// The mask is built before the loop, so a malformed one raises its error with no tick changed.
// Labels that do not match keep their state, which lets several specifications add up: tagging A*
// and then B* leaves both groups ticked.
void TSelectVolumeIDForm::SetTicks(const std::string& Spec, bool Tick) {
    const TMask mask(Spec);
    for (int i = 0; i < CheckList->Items().Count(); ++i)
        if (mask.Matches(CheckList->Items()[i])) CheckList->SetItemState(i, Tick ? cbChecked : cbUnchecked);
}

void TSelectVolumeIDForm::TagSeveralClick() {
    std::string spec;
    // When the user cancels the question, the ticks stay as they are.
    if (catalog::AskForString("Tag Several", "Enter VolumeSpec To Tag", spec)) SetTicks(spec, true);
}

void TSelectVolumeIDForm::UntagSeveralClick() {
    std::string spec;
    if (catalog::AskForString("UnTag Several", "Enter VolumeSpec To UnTag", spec)) SetTicks(spec, false);
}

// The page in front decides. The first page always gives exactly one pattern, with a blank box
// meaning "*", which is also written into the box for the user to see. The second gives one
// pattern per ticked label and may give none.
std::vector<std::string> TSelectVolumeIDForm::ChosenPatterns() {
    std::vector<std::string> patterns;
    if (Notebook->PageIndex() == 0) {
        if (Trim(VSpec->Text()).empty()) VSpec->SetText("*");
        patterns.push_back(VSpec->Text());
        return patterns;
    }
    // A ticked label stands for that volume alone, whatever characters it holds.
    for (int i = 0; i < CheckList->Items().Count(); ++i)
        if (CheckList->GetItemState(i) == cbChecked) patterns.push_back(LiteralMask(CheckList->Items()[i]));
    return patterns;
}

void TSelectVolumeIDForm::ProceedClick() {
    const std::vector<std::string> patterns = ChosenPatterns();
    // The result is set before the work starts, so the dialog ends with mrOk on every path below,
    // also when the user answers No.
    SetModalResult(mrOk);
    if (ForCommentEditor) {
        OpenCommentEditor(patterns);
        return;
    }
    // Every disk goes on this answer: a stray Return keeps them.
    if (Notebook->PageIndex() == 0 && patterns.front() == "*" &&
        MessageDlg(UnCatalogAllText, mtConfirmation, {mbYes, mbNo}, 0, mbNo) != mrYes)
        return;
    UnCatalog(patterns);
}

// Does nothing when there is no progress window, and keeps the value within the gauge's 0 to 100.
void TSelectVolumeIDForm::ShowGauge(int Percent) {
    if (catalog::ProgressForm) catalog::ProgressForm->ProgressBar->SetProgress(std::clamp(Percent, 0, 100));
}

// Removes each volume in a fixed order: its entries, then the line in the log, then its summary
// record. The summary record goes last because the loop finds its next volume there. A failure
// stops the run; volumes finished before it stay removed, and the one in hand is settled or left
// for the next opening of the catalog.
void TSelectVolumeIDForm::UnCatalog(const std::vector<std::string>& Patterns) {
    if (catalog::RefusedReadOnly()) return;
    // A malformed label pattern is refused before anything is removed.
    std::vector<TMask> masks;
    for (const std::string& p : Patterns) masks.emplace_back(p);
    TEditorProgress progress("UnCataloging Selected Disk(s)", false);
    FRemoved = 0;
    FToRemove = 0;
    // The filter refers to the local masks, so it must be taken off the table before this method
    // returns. closeAll does that on both the normal and the failing path.
    SummaryTable->SetOnFilterRecordValue([&masks](TDataSet* Set, bool& Accept) {
        Accept = AnyMaskMatches(masks, Set->FieldByName("CatalogVolumeLabel")->AsString());
    });
    SummaryTable->SetFilteredValue(true);
    // Closing writes what the tables hold cached: a failure there is raised after both are closed.
    auto closeAll = [this] {
        // Both tables are closed and the filter is taken off even if the first close fails. Only
        // the first failure is kept and raised at the end.
        std::exception_ptr failed;
        for (dbsql::TDbTable* table : {LogTable, SummaryTable}) {
            try {
                table->Close();
            } catch (...) {
                if (!failed) failed = std::current_exception();
            }
        }
        SummaryTable->SetFilteredValue(false);
        SummaryTable->SetOnFilterRecordValue({});
        if (failed) std::rethrow_exception(failed);
    };
    const std::string catalogName = catalog::CurrentCatalogName;
    // Each volume goes under an operation record: one interrupted here is removed whole when
    // the catalog is next opened.
    std::optional<catalog::TCatalogOperation> operation;
    bool logged = false;  // the log holds the line of the volume being removed
    try {
        // Other processes writing the catalog at the same moment are waited for throughout.
        catalog::RetryWhileLocked([this] { SummaryTable->Open(); });
        // Walks the filtered table to count the matching volumes. If there are none, the count
        // stays 0 and the loop below, which divides by it, is never entered.
        for (SummaryTable->First(); !SummaryTable->Eof(); SummaryTable->Next()) ++FToRemove;
        if (FKeepLog) catalog::RetryWhileLocked([this] { LogTable->Open(); });
        // The catalog name becomes part of the statement and has to be quoted, while the label is
        // passed as a parameter, so quotes or wildcards in it are taken literally.
        const std::string statement =
            "Delete From \"" + catalog::QuoteForSql(catalogName) + "_CAT\" Where VolumeLabel = :Label";
        // Goes back to First instead of on to Next: the volume just handled has been deleted, so
        // the next match is again the first one. The loop ends when the filter finds nothing more,
        // and so depends on the Delete below.
        for (SummaryTable->First(); !SummaryTable->Eof(); SummaryTable->First()) {
            const std::string label = SummaryTable->FieldByName("CatalogVolumeLabel")->AsString();
            operation.emplace(catalog::kOpUncatalog, catalogName, label);
            logged = false;
            operation->SetPhase(catalog::kPhaseWrite);
            CatalogQuery->Close();
            CatalogQuery->SetSQL(statement);
            CatalogQuery->Params().ParamByName("Label")->SetAsString(label);
            catalog::RetryWhileLocked([this] { CatalogQuery->ExecuteStatement(); });
            if (FKeepLog) {
                LogTable->Append();
                LogTable->FieldByName("OpDate")->SetAsDateTime(Date());
                LogTable->FieldByName("OpTime")->SetAsDateTime(Time());
                // The text before the label takes 26 characters and the closing quote one more, so
                // a label of up to 23 characters fits whole into the 50; a longer one is cut.
                LogTable->FieldByName("Operation")
                    ->SetAsString(("UNCATALOGED: Volume ID = \"" + label + "\"").substr(0, 50));
                catalog::RetryWhileLocked([this] { LogTable->Post(); });
                logged = true;
            }
            catalog::RetryWhileLocked([this] { SummaryTable->Delete(); });
            operation->Finish();
            // An empty operation tells the handler below that no volume was in hand when the
            // failure came.
            operation.reset();
            ++FRemoved;
            // After 1 of 3 volumes the gauge shows 33, the same value the statement's own progress
            // reaches at 100 percent, so it does not jump back between volumes.
            ShowGauge(static_cast<int>(std::trunc(FRemoved * 100.0 / FToRemove)));
            Application->ProcessMessages();
        }
        // Entries left without a volume record (an operation of an older version cut short)
        // whose label the patterns name go too.
        for (const std::string& label : catalog::OrphanVolumeLabels(catalogName)) {
            // The same masks decide here, so leftovers of volumes the user did not choose stay.
            // These removals write no log line and do not move the gauge, which counts summary
            // records only.
            if (!AnyMaskMatches(masks, label)) continue;
            operation.emplace(catalog::kOpUncatalog, catalogName, label);
            operation->SetPhase(catalog::kPhaseWrite);
            catalog::RemoveVolumeEntries(catalogName, label);
            operation->Finish();
            operation.reset();
        }
    } catch (const std::exception& e) {
        try {
            closeAll();
        } catch (const std::exception&) {
            // The failure being reported is the first one.
        }
        CatalogQuery->Close();
        // With no volume in hand there is nothing to settle. Otherwise Settle tells whether the
        // volume is gone after all, and this picks the message below.
        const bool settled = !operation || operation->Settle();
        // A failure outside any volume that has no known reason is passed on to the caller. All
        // others are reported here.
        if (!operation && catalog::OperationFailureReason(e, catalog::CatalogDataFolder).empty()) throw;
        const std::string volume = operation ? "Volume \"" + operation->Record().VolumeLabel + "\"" : "";
        // A volume removed whole after all keeps its line in the activity log.
        if (operation && settled && FKeepLog && !logged) {
            // A failure to write the log line is dropped, so that the user is told about the
            // failure that stopped the run.
            try {
                catalog::AppendActivityLog(
                    *LogTable, "UNCATALOGED: Volume ID = \"" + operation->Record().VolumeLabel + "\"");
            } catch (const std::exception&) {
            }
        }
        catalog::ErrorBox(catalog::FailureText(e, catalog::CatalogDataFolder) +
                          (volume.empty() ? std::string()
                           : settled      ? "\r\n\r\n" + volume + " Was Removed Whole."
                                          : "\r\n\r\n" + volume +
                                           " Is Incomplete: Korvane Offers To Finish Removing It When The "
                                           "Catalog Is Next Opened."));
        return;
    }
    // All volumes are gone by now, so a failing close is reported separately and does not suggest
    // that a removal was cut short.
    try {
        closeAll();
    } catch (const std::exception& e) {
        catalog::ErrorBox(
            catalog::FailureText(e, catalog::CatalogDataFolder) +
            "\r\n\r\nThe Volumes Were Removed Whole, But The Activity Log Could Not Be Written.");
    }
}

// The patterns are handed on unchanged as masks: a typed one keeps its wildcards, and a ticked
// label has already been made literal by ChosenPatterns.
void TSelectVolumeIDForm::OpenCommentEditor(const std::vector<std::string>& Patterns) {
    TCommentEditorSpec spec;
    spec.FilterMode = cefVolumeLabel;
    spec.Criteria = Patterns;
    ShowFileCommentEditor(spec);
}

// ---- TSelectOneVolumeForm ----

TSelectOneVolumeForm::TSelectOneVolumeForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("SelectOneVolumeForm");
    SetCaption("Volumes Cataloged");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetClientSize(300, 330);
    FormState = NewRegistryFormState(*this, "TSelectOneVolumeForm", Store);
    // The dialog has a fixed size, so only its position is kept between uses.
    FormState->Options = entry::fsPosition;

    SummaryTable = NewVolumeFormTable(*this, "SummaryTable");
    // The catalog is fixed when the form is created. After a change of the current catalog a new
    // form is needed.
    SummaryTable->SetDatabaseName(catalog::CatalogDataFolder);
    SummaryTable->SetTableName(catalog::CurrentCatalogName + "_SUM");
    SummarySource = NewComponent<TDataSource>(this);
    SummarySource->SetDataSet(SummaryTable);
    // Keeps typing in the grid from starting an edit of a summary record: this window only
    // selects.
    SummarySource->AutoEdit = false;

    Grid = catalog::NewControl<grid::TCtlDbTable>(*this, *this, "Grid", 8, 8, 196, 314);
    Grid->SetOptions(Grid->Options() & ~grid::CtlDbOption(grid::dtoShowIndicators));
    Grid->SetDataSource(SummarySource);
    // Leaves the label as the only column, in place of whatever columns the grid has set up for
    // the table's fields.
    Grid->Columns().Clear();
    auto* column = new grid::TCtlDbTableColumn(Grid);
    column->SetDataField("CatalogVolumeLabel");
    column->SetWidth(154);
    Grid->Columns().Append(column);
    Grid->OnDblClick = [this](TObject*) { SelectClick(); };

    SelectBtn = catalog::NewDialogButton(*this, *this, "SelectBtn", bkOK, 212, 8);
    SelectBtn->SetCaption("&Select");
    // A click must not close the dialog by itself, because SelectClick first checks that there is
    // a volume to select.
    SelectBtn->ModalResult = mrNone;
    SelectBtn->OnClick = [this](TObject*) { SelectClick(); };
    CancelBtn = catalog::NewDialogButton(*this, *this, "CancelBtn", bkCancel, 212, 48);
    HelpBtn = catalog::NewDialogButton(*this, *this, "HelpBtn", bkHelp, 212, 88, &HelpContext);
    for (TBitBtn* b : {SelectBtn, CancelBtn, HelpBtn}) b->SetWidth(80);

    // Opened while the form is being built, so a catalog whose summary table cannot be opened
    // raises its error before the dialog is shown.
    SummaryTable->Open();
    SetActiveControl(Grid);
}

// In a catalog without volumes neither the button nor a double click closes the dialog, so mrOk
// means that the table stands on a real volume record.
void TSelectOneVolumeForm::SelectClick() {
    if (SummaryTable->Active() && !SummaryTable->IsEmpty()) SetModalResult(mrOk);
}

}  // namespace cataloging
