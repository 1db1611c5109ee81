/*
 * Builds the criteria dialog in code, turns its control values into a run request for
 * RunCatalogDisk, and opens the current catalog's configuration record in the options form.
 * Showing the form puts back the remembered drive and sets the start folder to that drive's root;
 * a drive change resets the folder in the same way, and the folder button can then narrow it. The
 * component state keeps the listed properties by component name, so the hidden LastDriveLabel
 * carries the drive between sessions: FormCloseQuery fills it and FormShow reads it.
 */
#include "cataloging/dialogs/CatalogDiskSpecForm.h"

#include <cctype>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogOptionsForm.h"
#include "catalog/FormParts.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "cataloging/dialogs/SelectDirectoryForm.h"
#include "cataloging/run/CatalogProgressForm.h"
#include "controls/entry/CtlState.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/FileCtrl.h"
#include "framework/stdctrls/GroupBox.h"
#include "framework/stdctrls/Label.h"
#include "framework/stdctrls/RadioButton.h"

namespace cataloging {

using namespace framework;

namespace {

// The settings kept between sessions.
constexpr const char* kStoredProperties =
    "LastDriveLabel.Caption\n"
    "IgnoreRecycle.Checked\n"
    "KeepInMemory.Checked\n"
    "Recurse.Checked\n"
    "StatsFiles.Checked\n"
    "StatsOnly.Checked\n";

// Serves check boxes and radio buttons alike, since both have the setters used here. Form owns the
// new control while Parent is the control it sits in; the two differ for the radio buttons inside
// CatalogGroup. Name has to match the entry in kStoredProperties for a setting to be kept.
template <class T>
T* NewCheck(TForm& Form, TWinControl& Parent, const char* Name, int Left, int Top, int Width,
            const char* Caption, bool Checked) {
    auto* box = NewComponent<T>(&Form);
    box->SetName(Name);
    box->SetParent(&Parent);
    box->SetBounds(Left, Top, Width, 17);
    box->SetCaption(Caption);
    box->SetChecked(Checked);
    return box;
}

}  // namespace

TCatalogDiskSpecForm::TCatalogDiskSpecForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("CatalogDiskSpecForm");
    SetCaption("Catalog Disk- Criteria");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetClientSize(452, 252);

    catalog::NewLabel(*this, *this, "DriveLabel", 12, 10, 200, "Catalog From Drive:");
    DriveComboBox = NewComponent<TDriveComboBox>(this);
    DriveComboBox->SetName("DriveComboBox");
    DriveComboBox->SetParent(this);
    DriveComboBox->SetBounds(12, 27, 200, 21);
    DriveComboBox->OnChange = [this](TObject*) { DriveComboBoxChange(); };

    catalog::NewLabel(*this, *this, "StartDirLabel", 12, 58, 300, "Start Cataloging From This Folder");
    StartDir = NewComponent<TEdit>(this);
    StartDir->SetName("StartDir");
    StartDir->SetParent(this);
    StartDir->SetBounds(12, 75, 398, 21);
    StartDir->SetReadOnly(true);
    StartDir->SetColor(clBtnFace);
    StartDir->SetTabStop(false);
    SpeedButton1 = NewComponent<TSpeedButton>(this);
    SpeedButton1->SetName("SpeedButton1");
    SpeedButton1->SetParent(this);
    SpeedButton1->SetBounds(416, 74, 24, 23);
    SpeedButton1->SetCaption("...");
    SpeedButton1->Hint = "Select Directory From List";
    SpeedButton1->SetShowHint(true);
    SpeedButton1->OnClick = [this](TObject*) { SpeedButton1Click(); };

    Recurse = NewCheck<TCheckBox>(*this, *this, "Recurse", 12, 106, 420,
                                  "Catalog All Sub-Folders Within This Folder", true);
    CatalogGroup = NewComponent<TGroupBox>(this);
    CatalogGroup->SetName("CatalogGroup");
    CatalogGroup->SetParent(this);
    CatalogGroup->SetCaption("Catalog");
    CatalogGroup->SetBounds(12, 132, 168, 64);
    // Both radio buttons have CatalogGroup as parent, which makes them exclude each other:
    // checking StatsOnly clears StatsFiles. The doubled ampersand in the caption shows as a single
    // one.
    StatsFiles =
        NewCheck<TRadioButton>(*this, *CatalogGroup, "StatsFiles", 10, 18, 150, "Disk Stats && Files", true);
    StatsOnly =
        NewCheck<TRadioButton>(*this, *CatalogGroup, "StatsOnly", 10, 40, 150, "Disk Stats Only", false);
    IgnoreRecycle = NewCheck<TCheckBox>(*this, *this, "IgnoreRecycle", 196, 146, 250,
                                        "Skip Files In The Windows Recycle Bin", true);
    KeepInMemory = NewCheck<TCheckBox>(*this, *this, "KeepInMemory", 196, 172, 250,
                                       "Keep Temporary Database(s) In Memory", false);
    // Stays empty until a close has stored a letter, and FormShow takes an empty caption to mean
    // that no drive is remembered.
    LastDriveLabel = catalog::NewLabel(*this, *this, "LastDriveLabel", 420, 10, 20, "");
    LastDriveLabel->SetVisible(false);

    BitBtn1 = catalog::NewDialogButton(*this, *this, "BitBtn1", bkCustom, 12, 210);
    BitBtn1->SetCaption("Catalog &Now");
    BitBtn1->SetWidth(104);
    BitBtn1->SetDefault(true);
    BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };
    OptionsBtn = catalog::NewDialogButton(*this, *this, "OptionsBtn", bkCustom, 122, 210);
    OptionsBtn->SetCaption("&Catalog &Options");
    OptionsBtn->SetWidth(120);
    OptionsBtn->Hint = "Set Cataloging And Reporting Options For The Highlighted Catalog";
    OptionsBtn->SetShowHint(true);
    OptionsBtn->OnClick = [this](TObject*) { OptionsBtnClick(); };
    BitBtn2 = catalog::NewDialogButton(*this, *this, "BitBtn2", bkClose, 254, 210);
    BitBtn2->Cancel = true;  // Escape closes the window
    BitBtn3 = catalog::NewDialogButton(*this, *this, "BitBtn3", bkHelp, 351, 210, &HelpContext);

    OnShow = [this](TObject*) { FormShow(); };
    // Before the state hooks it: the drive is noted, then the settings are saved.
    OnCloseQuery = [this](TObject*, bool& CanClose) { FormCloseQuery(CanClose); };
    Store = NewComponent<entry::TCtlRegistryStore>(this);
    Store->SetName("Store");
    ComponentState = NewComponent<entry::TCtlComponentState>(this);
    ComponentState->SetName("ComponentState");
    ComponentState->SetStorage(Store);
    ComponentState->SetSection("TCatalogDiskSpecForm");
    ComponentState->StoredProperties().SetText(kStoredProperties);
    SetActiveControl(BitBtn1);
}

// The cast to uint8_t keeps the argument within the range std::toupper accepts, as a negative char
// would be undefined behaviour. A drive of 'd' comes back as 'D'.
char TCatalogDiskSpecForm::DriveLetter() const {
    return char(std::toupper(uint8_t(DriveComboBox->Drive())));
}

void TCatalogDiskSpecForm::FormShow() {
    // A remembered drive the drive map no longer holds leaves the box where it is.
    const std::string last = Trim(LastDriveLabel->Caption());
    if (!last.empty()) DriveComboBox->SetDrive(last[0]);
    // Built from the box and not from the remembered letter, so the folder matches what is really
    // selected: with "E" remembered but no such drive in the box, a box standing on D gives "D:\".
    // It also covers the case where no drive was remembered and SetDrive was not called.
    StartDir->SetText(std::string(1, DriveLetter()) + ":\\");
}

// Replaces the whole path, because a folder picked on the previous drive says nothing about the
// new one: "D:\DOCS" becomes "E:\".
void TCatalogDiskSpecForm::DriveComboBoxChange() {
    StartDir->SetText(std::string(1, DriveLetter()) + ":\\");
}

void TCatalogDiskSpecForm::SpeedButton1Click() {
    // The picker gets a copy, so the edit box keeps its old folder when ChooseStartFolder returns
    // false, as it does after Cancel.
    std::string folder = StartDir->Text();
    if (ChooseStartFolder(DriveLetter(), folder)) StartDir->SetText(folder);
}

// Puts the options form's own table on the current catalog's record, in edit mode, before the form
// is shown. The dialog is freed by hand, so each way out (failure to open, no record, an exception
// while modal, normal end) has to close the table and free the form itself.
void TCatalogDiskSpecForm::OptionsBtnClick() {
    auto* dialog = TCustomForm::Create<catalog::TCatalogOptionsForm>(Application);
    dbsql::TDbTable& table = *dialog->Table;
    bool found = false;
    try {
        table.SetDatabaseName(catalog::ProgramFolder);
        table.SetTableName(catalog::CatalogConfigsSchema().TableName);
        table.Open();
        // SetKey makes the next field assignment a search value instead of a change to a record;
        // GotoKey then looks for that exact key and returns false if there is none.
        table.SetKey();
        table.FieldByName("CatalogName")->SetAsString(catalog::CurrentCatalogName);
        found = table.GotoKey();
        if (found) table.Edit();
    } catch (const std::exception& e) {
        // The form is released before the message box opens; the text needs only the exception,
        // which lives until the handler ends.
        table.Close();
        dialog->Free();
        catalog::ErrorBox(catalog::WithReason("Error Retrieving Configuration Data For This Catalog", e,
                                              catalog::ProgramFolder));
        return;
    }
    if (!found) {
        table.Close();
        dialog->Free();
        catalog::ErrorBox("Cannot Find Configuration Data For This Catalog");
        return;
    }
    // The form edits the open table directly, so an edit begun above must be settled before Close.
    // An mrOk result leaves that to the form; with any other result the edit is cancelled, unless
    // the table is already back in dsBrowse and has nothing pending.
    try {
        dialog->CatalogPanel->SetCaption("Current Catalog = \"" + Trim(catalog::CurrentCatalogName) + "\"");
        // Anything but Save Options leaves the record as it was.
        if (dialog->ShowModal() != mrOk && table.State() != dsBrowse) table.Cancel();
    } catch (...) {
        table.Close();
        dialog->Free();
        throw;
    }
    table.Close();
    dialog->Free();
}

// Copies the criteria into a request of its own, starts the run with this dialog as the second
// argument, and refreshes the status panels afterwards.
void TCatalogDiskSpecForm::BitBtn1Click() {
    TCatalogRunRequest request;
    request.Fields.DriveLetter = DriveLetter();
    request.Fields.StartFolder = StartDir->Text();
    request.Fields.Recurse = Recurse->Checked();
    request.Fields.IgnoreRecycleBin = IgnoreRecycle->Checked();
    request.Fields.KeepInMemory = KeepInMemory->Checked();
    request.Fields.StatsOnly = StatsOnly->Checked();
    request.Caption = "Cataloging Disk In Drive " + std::string(1, DriveLetter());
    // Keeps the run window open after a successful run until its Close button is clicked; a run
    // that stops early does not wait.
    request.PauseAfter = true;
    // The refresh is repeated in the handler so that it also happens when the run throws; the
    // exception then goes on to the caller. RefreshStatPanels is tested first because calling an
    // empty std::function would itself throw.
    try {
        RunCatalogDisk(request, this);
    } catch (...) {
        if (RefreshStatPanels) RefreshStatPanels();
        throw;
    }
    if (RefreshStatPanels) RefreshStatPanels();
}

// Stores the letter as a one-character caption, which FormShow reads back through last[0]. The
// close is never refused here.
void TCatalogDiskSpecForm::FormCloseQuery(bool& CanClose) {
    LastDriveLabel->SetCaption(std::string(1, DriveLetter()));
    CanClose = true;
}

}  // namespace cataloging
