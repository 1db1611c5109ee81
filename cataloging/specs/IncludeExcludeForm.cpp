/*
 * Builds a window of two 20-row lists and moves their texts between three places: the form's own
 * strings, the program's lists in catalog, and the options record on disk. Refill copies the
 * program's lists into the strings; Publish copies the strings back, trimmed, and runs whenever a
 * list asks for a row, so edits spread without a save. SaveSpecs publishes and then writes the
 * record, while RestoreSpecs reads the record and then refills. DoClose publishes a last time
 * unless RestoreSpecs has run.
 */
#include "cataloging/specs/IncludeExcludeForm.h"

#include <memory>

#include "catalog/CatalogOperations.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "controls/entry/CtlArrayEditor.h"
#include "controls/entry/CtlController.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/stdctrls/Button.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Label.h"

namespace cataloging {

using namespace framework;

namespace {

// Has to equal the length of catalog::IncludeSpecs and ExcludeSpecs, of FInclude and FExclude, and
// the count of numbered spec fields in the options record, since the loops below run to it.
constexpr int kRows = 20;
constexpr int kSpecLength = 250;

TButton* NewButton(TForm* Form, const char* Name, const char* Caption, int X, int Y) {
    auto* b = NewComponent<TButton>(Form);
    b->SetName(Name);
    b->SetParent(Form);
    b->SetCaption(Caption);
    b->SetBounds(X, Y, 75, 25);
    return b;
}

// The options record of the program folder, open on its first record.
std::unique_ptr<dbsql::TDbTable> OpenOptions() {
    // Throws when the table cannot be opened, so callers run it inside their try; the unique_ptr
    // also discards the table when a later step throws.
    auto table = std::make_unique<dbsql::TDbTable>(nullptr);
    table->SetDatabaseName(catalog::ProgramFolder);
    table->SetTableName(catalog::KorvaneOptionsSchema().TableName);
    table->Open();
    table->First();
    return table;
}

}  // namespace

TIncludeExcludeForm::TIncludeExcludeForm(TComponent* AOwner) : TForm(AOwner) {
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetCaption("File Include/Exclude Specs");
    SetClientSize(536, 420);
    FController = NewComponent<entry::TCtlController>(this);
    const auto list = [this](const char* Name, const char* Caption, int X, std::array<std::string, 20>& Texts,
                             TLabel*& Label) {
        Label = NewComponent<TLabel>(this);
        Label->SetParent(this);
        Label->SetCaption(Caption);
        Label->SetBounds(X, 8, 250, 16);
        auto* editor = NewComponent<entry::TCtlPictureArrayEditor>(this);
        editor->SetName(Name);
        editor->SetPictureMask(std::string(kSpecLength, 'X'));
        editor->SetMaxLength(kSpecLength);
        // Texts is a member array of the form, so the captured reference stays valid while the
        // form lives. Publish runs first and carries over what has been edited up to now; an Index
        // outside 0 to 19 leaves Item as it came.
        editor->OnGetItem = [this, &Texts](TObject*, int Index, entry::TCtlArrayItem& Item) {
            Publish();
            if (Index >= 0 && Index < kRows)
                Item = entry::TCtlArrayItem::Text(Texts[size_t(Index)], kSpecLength);
        };
        editor->SetParent(this);
        editor->SetBounds(X, 28, 250, kRows * editor->RowHeight() + 4);
        editor->SetNumItems(kRows);
        return editor;
    };
    IncludeEditor = list("IncludeEditor", "File Include Specs", 8, FInclude, IncludeLabel);
    ExcludeEditor = list("ExcludeEditor", "File Exclude Specs", 278, FExclude, ExcludeLabel);
    // With a row height of 17, the lists end at 28 + 344 = 372, the buttons start at 28 + 340 + 16
    // = 384, and the window becomes 384 + 37 = 421 high, which leaves 12 below the buttons.
    const int y = 28 + kRows * IncludeEditor->RowHeight() + 16;
    SaveButton = NewButton(this, "SaveButton", "&Save", 150, y);
    SaveButton->SetDefault(true);
    SaveButton->ModalResult = mrOk;
    SaveButton->OnClick = [this](TObject*) { SaveSpecs(); };
    CancelButton = NewButton(this, "CancelButton", "Cancel", 231, y);
    CancelButton->Cancel = true;
    CancelButton->ModalResult = mrCancel;
    CancelButton->OnClick = [this](TObject*) { RestoreSpecs(); };
    HelpButton = NewButton(this, "HelpButton", "&Help", 312, y);
    HelpButton->OnClick = [this](TObject*) { Application->HelpContext(HelpContext); };
    SetClientSize(536, y + 37);
    // Must come before a list first asks for a row: Publish would otherwise copy the still empty
    // strings over the program's lists.
    Refill();
    SetActiveControl(IncludeEditor);
}

TIncludeExcludeForm::~TIncludeExcludeForm() = default;

void TIncludeExcludeForm::Refill() {
    for (int i = 0; i < kRows; ++i) {
        FInclude[size_t(i)] = catalog::IncludeSpecs[size_t(i)].Text();
        FExclude[size_t(i)] = catalog::ExcludeSpecs[size_t(i)].Text();
    }
    IncludeEditor->Invalidate();
    ExcludeEditor->Invalidate();
}

void TIncludeExcludeForm::Publish() {
    for (int i = 0; i < kRows; ++i) {
        catalog::IncludeSpecs[size_t(i)] = Trim(FInclude[size_t(i)]);
        catalog::ExcludeSpecs[size_t(i)] = Trim(FExclude[size_t(i)]);
    }
}

void TIncludeExcludeForm::DoClose(TCloseAction& Action) {
    // The row being edited is stored, and every edit is in effect, unless Cancel read the stored
    // specs back (closing with the close box keeps the edits in memory, unstored).
    IncludeEditor->StoreItem();
    ExcludeEditor->StoreItem();
    if (!FRestored) Publish();
    TForm::DoClose(Action);
}

void TIncludeExcludeForm::SaveSpecs() {
    IncludeEditor->StoreItem();
    ExcludeEditor->StoreItem();
    Publish();
    try {
        auto table = OpenOptions();
        table->Edit();
        // Fields count from 1 and slots from 0: n = 3 pairs IncludeSpec03 with slot 2.
        for (int n = 1; n <= kRows; ++n) {
            table->FieldByName(catalog::NumberedName("IncludeSpec", n))
                ->SetAsString(catalog::IncludeSpecs[size_t(n - 1)].Text());
            table->FieldByName(catalog::NumberedName("ExcludeSpec", n))
                ->SetAsString(catalog::ExcludeSpecs[size_t(n - 1)].Text());
        }
        table->Post();
        table->Close();
    } catch (const std::exception& e) {
        MessageDlg(catalog::WithReason("Error Saving Include/Exclude Specs", e, catalog::ProgramFolder),
                   mtError, {mbOK}, 0);
    }
}

void TIncludeExcludeForm::RestoreSpecs() {
    // Set before the read, so DoClose skips its own Publish even when the read fails.
    FRestored = true;
    try {
        auto table = OpenOptions();
        for (int n = 1; n <= kRows; ++n) {
            catalog::IncludeSpecs[size_t(n - 1)] =
                Trim(table->FieldByName(catalog::NumberedName("IncludeSpec", n))->AsString());
            catalog::ExcludeSpecs[size_t(n - 1)] =
                Trim(table->FieldByName(catalog::NumberedName("ExcludeSpec", n))->AsString());
        }
        table->Close();
    } catch (const std::exception& e) {
        MessageDlg(
            catalog::WithReason("Error Restoring Original Include/Exclude Specs", e, catalog::ProgramFolder),
            mtError, {mbOK}, 0);
    }
    // Runs after a failure too; if OpenOptions threw, the loop above never started and the strings
    // are reloaded from the lists as they stand.
    Refill();
}

void ShowIncludeExcludeForm() {
    auto* form = TCustomForm::Create<TIncludeExcludeForm>(Application);
    form->ShowModal();
    form->Release();
}

}  // namespace cataloging
