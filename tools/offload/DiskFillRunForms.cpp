/*
 * Four dialogs take the user through filling a target disk with tagged files: choosing the drive,
 * accepting a recommended disk, watching the copy, and dealing with a target that already holds
 * files. The prompt works on its owner's TDiskFillForm: it reads that form's file list and squelch
 * list to look for a disk, and reports an accepted recommendation through RecommendedDiskChosen.
 * The recommendation dialog closes with mrOk only after comparing the inserted disk with the
 * cataloged one, and the prompt then closes with mrOk too. The copy window displays progress and
 * records a cancel request, but does no copying. The not-empty window needs ShowDrive called and
 * Sources filled before its erase button is used, because both decide what may be erased.
 */
#include "tools/offload/DiskFillRunForms.h"
#include <cctype>
#include <cstdio>
#include <memory>

#include "catalog/CatalogOperations.h"
#include "catalog/FormParts.h"
#include "catalog/Globals.h"
#include "catalog/MessageWindow.h"
#include "catalog/ProgressForm.h"
#include "catalog/ToolsSettingsForm.h"
#include "controls/entry/CtlState.h"
#include "controls/kit/CoolGauge.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Seams.h"
#include "framework/core/SysUtils.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/ComCtrls.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/FileCtrl.h"
#include "framework/stdctrls/Label.h"
#include "framework/ui/Graphics.h"
#include "platform/Beep.h"
#include "platform/Volume.h"
#include "sysutil/shell/UtShlViews.h"
#include "tools/offload/DiskFillForm.h"
#include "tools/offload/DiskFillTransfer.h"

namespace tools {

using namespace framework;

namespace {

// The form is both owner and parent, so the box is placed directly on it and released with it. No
// click handler is attached here, so setting the initial check state runs none of the form's code.
TCheckBox* RunFormsCheck(TForm* Form, const char* Name, const char* Caption, int Left, int Top,
                         bool Checked) {
    auto* C = catalog::NewControl<TCheckBox>(*Form, *Form, Name, Left, Top, 380, 17);
    C->SetCaption(Caption);
    C->SetChecked(Checked);
    return C;
}

}  // namespace

// ---- The prompt -----------------------------------------------------------------------------------

TDiskFillPromptForm::TDiskFillPromptForm(TComponent* AOwner, TDiskFillForm& Offload)
    : TForm(AOwner), FOffload(Offload) {
    SetName("DiskFillPromptForm");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetCaption("Insert Disk In Target Drive");
    SetClientSize(470, 430);
    Note = catalog::NewLabel(
        *this, *this, "Note", 12, 10, 446,
        "Note:  When selecting a target drive to accept files, we do not recommend selecting a hard drive.  "
        "When Korvane copies or moves files to the destination, it copies them to the root directory of that "
        "disk.  See The Online Help For An Explanation Of Why The Root Directory Is Used.\r\n\r\nIf Korvane "
        "finds "
        "existing files and folders on the target drive, it will give you an option to erase those files and "
        "folders in order to make room for new files.  \r\n\r\nIf you tell it to do so, and the target drive "
        "was a "
        "hard disk with many files that you intend to keep, the results would obviously be disasterous.");
    Note->Font().Style = fsBold;
    Note->SetWordWrap(true);
    // Auto-sizing is off so that the wrapped text keeps a fixed block: it starts at 10 and is 172
    // high, ending at 182, just above the drive row at 186. Longer text needs a larger height and
    // every control below moved down.
    Note->SetAutoSize(false);
    Note->SetHeight(172);
    TargetLabel = catalog::NewLabel(*this, *this, "TargetLabel", 12, 190, 80, "Target Drive");
    TargetDrive = catalog::NewControl<TDriveComboBox>(*this, *this, "TargetDrive", 100, 186, 200, 23);
    SaveDrive = catalog::NewLabel(*this, *this, "SaveDrive", 320, 190, 20, "");
    // This hidden label is storage, not display. Its caption carries the last chosen drive letter,
    // because the stored property list below can save a caption by name.
    SaveDrive->SetVisible(false);
    CatalogAfter = RunFormsCheck(this, "CatalogAfter", "Catalog Target Disk After Copying or Moving Files",
                                 12, 222, true);
    DFCatalogSubFolders =
        RunFormsCheck(this, "DFCatalogSubFolders", "Catalog Sub-Folders On Disk", 32, 244, true);
    DFIgnoreRecycleBin =
        RunFormsCheck(this, "DFIgnoreRecycleBin", "Skip Files In The Windows Recycle Bin", 32, 266, true);
    DFTempDBInMem =
        RunFormsCheck(this, "DFTempDBInMem", "Keep Temporary Databases In Memory", 32, 288, false);
    DFPause = RunFormsCheck(this, "DFPause", "Pause After Re-Cataloging", 32, 310, false);
    IgnoreSquelched =
        RunFormsCheck(this, "IgnoreSquelched", "Ignore Squelched Disk Specifications", 12, 338, false);
    // Attached after the four dependent boxes exist, since the handler dereferences all of them.
    CatalogAfter->OnClick = [this](TObject*) { CatalogAfterClick(); };
    SpeedButton1 = catalog::NewControl<TSpeedButton>(*this, *this, "SpeedButton1", 400, 334, 25, 25);
    catalog::DrawSquelchGlyph(SpeedButton1->Glyph());
    SpeedButton1->Hint = "Manage Squelched Disk Specifications";
    SpeedButton1->SetShowHint(true);
    SpeedButton1->OnClick = [this](TObject*) { SpeedButton1Click(); };
    ProceedBtn = catalog::NewDialogButton(*this, *this, "ProceedBtn", bkOK, 12, 380);
    ProceedBtn->SetCaption("&Proceed");
    CancelBtn = catalog::NewDialogButton(*this, *this, "CancelBtn", bkCancel, 100, 380);
    HelpBtn = catalog::NewDialogButton(*this, *this, "HelpBtn", bkHelp, 188, 380, &HelpContext);
    BitBtn4 = catalog::NewControl<TBitBtn>(*this, *this, "BitBtn4", 276, 380, 182, 25);
    BitBtn4->SetCaption("&Recommend Cataloged Disks");
    BitBtn4->OnClick = [this](TObject*) { BitBtn4Click(); };
    SetActiveControl(ProceedBtn);
    Store = NewComponent<entry::TCtlRegistryStore>(this);
    Store->SetName("Store");
    ComponentState = NewComponent<entry::TCtlComponentState>(this);
    ComponentState->SetName("ComponentState");
    ComponentState->SetStorage(Store);
    ComponentState->SetSection("TDiskFillPromptForm");
    // One component.property pair per line; each name must match the name given to the control
    // above, so renaming a control means changing this list too. IgnoreSquelched is left out, so a
    // new prompt starts with it unchecked.
    ComponentState->StoredProperties().SetText(
        "CatalogAfter.Checked\nSaveDrive.Caption\nDFCatalogSubFolders.Checked\nDFIgnoreRecycleBin.Checked\n"
        "DFTempDBInMem.Checked\nDFPause.Checked\n");
}

// Clears the recommendation flag first, so that an acceptance from an earlier showing does not
// count for this one. The drive letter is then taken from the hidden label, where a caption of "E"
// selects drive E and a blank one leaves the combo box as it is. The click handler is called
// directly to bring the dependent boxes in line with the current state of CatalogAfter.
void TDiskFillPromptForm::DoShow() {
    FOffload.RecommendedDiskChosen = false;
    const std::string Saved = Trim(SaveDrive->Caption());
    if (!Saved.empty()) TargetDrive->SetDrive(Saved[0]);
    CatalogAfterClick();
    TForm::DoShow();
}

// Copies the chosen letter into the hidden label as the window is about to close. The modal result
// is not looked at, so a cancelled prompt remembers its drive as well. With no drive selected,
// Drive() is zero and the earlier letter stays.
bool TDiskFillPromptForm::CloseQuery() {
    if (TargetDrive->Drive()) SaveDrive->SetCaption(std::string(1, TargetDrive->Drive()));
    return TForm::CloseQuery();
}

// Changes only whether the four boxes can be used, not whether they are checked, so their settings
// return unchanged when cataloging is switched on again.
void TDiskFillPromptForm::CatalogAfterClick() {
    const bool On = CatalogAfter->Checked();
    for (TCheckBox* C : {DFCatalogSubFolders, DFIgnoreRecycleBin, DFTempDBInMem, DFPause}) C->SetEnabled(On);
}

void TDiskFillPromptForm::SpeedButton1Click() {
    catalog::ShowToolsSettingsForm();
}

// Each pass of the loop searches the catalog once and offers one disk. Accepting it closes the
// prompt, squelching it starts another search, and any other answer returns to the prompt. The
// search is repeated from the start because a squelched label changes what may be offered.
void TDiskFillPromptForm::BitBtn4Click() {
    for (;;) {
        TDiskRecommendation Found;
        {
            const TCursor Saved = Screen->Cursor();
            Screen->SetCursor(crHourGlass);
            // Handles pending paint messages before the search starts, so the window is redrawn
            // first. The callback given to the search does the same while it runs.
            Application->ProcessMessages();
            try {
                auto Summary = std::make_unique<dbsql::TDbTable>();
                Summary->SetDatabaseName(catalog::CatalogDataFolder);
                // The summary table is named after the current catalog: a catalog called "Home" is
                // read from "Home_SUM".
                Summary->SetTableName(catalog::CurrentCatalogName + "_SUM");
                Summary->SetIndexName("ByFreeSpace");
                Summary->Open();
                // Two squelch lists go in: the offload form's own, which the retry button adds to,
                // and the global one. The state of IgnoreSquelched is read afresh on each pass.
                Found = FindRecommendedDisk(*Summary, FOffload.Squelch, catalog::OffloadSquelch,
                                            IgnoreSquelched->Checked(), FOffload.List,
                                            [] { Application->ProcessMessages(); });
                Summary->Close();
            } catch (const std::exception& e) {
                // The cursor must be restored before the error box opens, or the user would answer
                // it under an hourglass. Resetting Found below drops anything partly filled in
                // before the exception.
                Screen->SetCursor(Saved);
                catalog::ErrorBox(catalog::WithReason(
                    "An Error Was Encountered While Looking For A Disk For Recommendation", e,
                    catalog::CatalogDataFolder));
                Found = {};
            }
            Screen->SetCursor(Saved);
        }
        if (!Found.Found) {
            catalog::ErrorBox(
                "Unable To Find A Disk That Will Accommodate Any Of The Remaining Files To Be Copied/Moved");
            return;
        }
        // Every round gets a new form, so no label, serial number or drive choice carries over
        // from a rejected disk.
        std::unique_ptr<TDiskFillRecommendForm> Offer(new TDiskFillRecommendForm(Application));
        Offer->VolumeLabel->SetCaption(Found.VolumeLabel);
        // Groups the digits in threes and shows at least one: 1457664 free bytes read "( 1,457,664
        // Bytes Free )", and zero reads "( 0 Bytes Free )".
        Offer->FreeSpace->SetCaption(
            "( " + FormatFloat("###,###,###,###,##0", static_cast<double>(Found.FreeBytes)) +
            " Bytes Free )");
        // The cataloged drive is preselected only if it is a letter from A to Z; otherwise the
        // combo box keeps its own selection.
        if (Found.Drive >= 'A' && Found.Drive <= 'Z') Offer->TargetDrive->SetDrive(Found.Drive);
        Offer->ExpectedSerial = Found.Serial;
        const TModalResult Result = Offer->ShowModal();
        // The accepted drive is copied into the prompt's own combo box, so whoever reads the
        // prompt afterwards finds it in the same place as a drive picked by hand. Setting mrOk
        // then ends the prompt without a further click on Proceed.
        if (Result == mrOk) {
            TargetDrive->SetDrive(Offer->TargetDrive->Drive());
            FOffload.RecommendedDiskChosen = true;
            SetModalResult(mrOk);
            return;
        }
        // Another round starts only if the label was really added to the squelch list. Without
        // that condition, an unchanged list could bring up the same disk again and again.
        if (Result != mrRetry || !FOffload.Squelch.AddRetryLabel(Found.VolumeLabel)) return;
    }
}

// ---- The recommendation ---------------------------------------------------------------------------

TDiskFillRecommendForm::TDiskFillRecommendForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("DiskFillRecommendForm");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetCaption("Disk Recommendation");
    SetClientSize(460, 290);
    catalog::NewLabel(*this, *this, "", 12, 10, 436,
                      "A Disk In Your Catalog That Was Cataloged Under The Volume Label");
    // This caption is also the value BitBtn1Click compares with the inserted disk's label, so it
    // must hold the bare label with no quotes or other decoration.
    VolumeLabel = catalog::NewLabel(*this, *this, "VolumeLabel", 12, 30, 436, "");
    VolumeLabel->Font().Style = fsBold;
    VolumeLabel->Font().Color = clMaroon;
    FreeSpace = catalog::NewLabel(*this, *this, "FreeSpace", 12, 50, 436, "");
    catalog::NewLabel(*this, *this, "", 12, 70, 436,
                      "Has Sufficient Free Space To Hold One Or More Of The Remaining Tagged Files.");
    catalog::NewLabel(*this, *this, "", 12, 104, 250, "To Immediately Fill This Disk, Insert It Into");
    TargetDrive = catalog::NewControl<TDriveComboBox>(*this, *this, "TargetDrive", 12, 124, 160, 23);
    catalog::NewLabel(*this, *this, "", 180, 128, 40, "Drive");
    catalog::NewLabel(*this, *this, "", 224, 128, 30, "And");
    ProceedBtn = catalog::NewControl<TBitBtn>(*this, *this, "BitBtn1", 260, 122, 180, 25);
    ProceedBtn->SetCaption("&Proceed With This Disk");
    ProceedBtn->SetDefault(true);
    // The button is given no modal result of its own. The handler decides whether the window
    // closes, so a wrong or unreadable disk leaves it open for another try.
    ProceedBtn->OnClick = [this](TObject*) { BitBtn1Click(); };
    catalog::NewLabel(*this, *this, "", 12, 160, 30, "Or");
    catalog::NewLabel(*this, *this, "", 12, 184, 320, "To Close This Dialog Box With No Action Taken, Click");
    CloseBtn = catalog::NewDialogButton(*this, *this, "CloseBtn", bkClose, 360, 178);
    CloseBtn->Cancel = true;  // Escape closes the window
    catalog::NewLabel(*this, *this, "", 12, 214, 30, "Or");
    catalog::NewLabel(*this, *this, "", 12, 240, 340,
                      "To Squelch This Disk And Recommend Another (If Possible), Click");
    RetryBtn = catalog::NewControl<TBitBtn>(*this, *this, "RetryBtn", 360, 234, 90, 25);
    // The doubled ampersand displays as a single one; a lone ampersand would mark an accelerator
    // key.
    RetryBtn->SetCaption("Squelch && Retry");
    // mrRetry is the value the loop in the prompt's BitBtn4Click tests for before it squelches
    // this label.
    RetryBtn->ModalResult = mrRetry;
}

// Checks the inserted disk in two stages. An unreadable volume or a different label is refused
// outright, while a differing serial number is only questioned, and the user may go on. Each
// refusal returns without a modal result, so another disk can be inserted and tried.
void TDiskFillRecommendForm::BitBtn1Click() {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    const char Letter = static_cast<char>(std::toupper(static_cast<unsigned char>(TargetDrive->Drive())));
    std::string Label;
    // The volume query takes a root path with its trailing backslash, such as "E:\". Null is
    // passed for the details not wanted here.
    if (!platform::GetVolumeInformation(std::string(1, Letter) + ":\\", &Label, nullptr, nullptr, nullptr,
                                        nullptr)) {
        catalog::ErrorBox(
            "An Error Was Encountered While Trying To Verify The Volume Label Of The Disk In The Target "
            "Drive");
        return;
    }
    // Cuts the label at its first null character, since any that follow would make the comparison
    // fail against an equal caption. If there is none, find returns npos and the whole string is
    // kept.
    Label = Label.substr(0, Label.find('\0'));
    if (Label != VolumeLabel->Caption()) {
        catalog::ErrorBox("The Volume Label On This Disk (" + Label +
                          ") Is Not The Same As That Recommended");
        return;
    }
    // Another disk may carry the same label: the serial number tells them apart.
    uint32_t Serial = 0;
    // An expected serial of zero means there is nothing to compare, and the check is skipped.
    // Otherwise the serial is read separately, and a failed read counts as a mismatch, so the user
    // is asked rather than the disk being accepted unverified.
    if (ExpectedSerial != 0 && (!platform::GetVolumeInformation(std::string(1, Letter) + ":\\", nullptr,
                                                                &Serial, nullptr, nullptr, nullptr) ||
                                Serial != ExpectedSerial)) {
        auto Hex = [](uint32_t N) {
            char Text[16];
            // Prints the high and low 16 bits as two groups of four hex digits: 0x1A2B3C4D becomes
            // "1A2B-3C4D" and 0x0000000F becomes "0000-000F". That is nine characters and a
            // terminator, well within the buffer.
            std::snprintf(Text, sizeof Text, "%04X-%04X", N >> 16, N & 0xFFFF);
            return std::string(Text);
        };
        platform::MessageBeep(platform::MB_ICONHAND);
        // The second button, No, is the default, so pressing Enter by reflex does not accept a
        // doubtful disk. Any answer but Yes keeps the window open.
        if (Application->MessageBox(
                "The Disk In Drive " + std::string(1, Letter) + ": Carries The Label " + Label +
                    ", But Its Serial Number (" + (Serial ? Hex(Serial) : std::string("None Could Be Read")) +
                    ") Is Not That Of The Disk Cataloged Under " + Label + " (" + Hex(ExpectedSerial) +
                    ").  It May Be Another Disk With The Same Label, Whose Files Could Be "
                    "Overwritten.\r\n\r\n"
                    "Use This Disk Anyway?",
                "Serial Number Differs", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
            return;
    }
    SetModalResult(mrOk);
}

// ---- The copy window ------------------------------------------------------------------------------

TDiskFillCopyForm::TDiskFillCopyForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("DiskFillCopyForm");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetCaption("Copy Files");
    SetClientSize(440, 300);
    int Top = 10;
    // Adds one heading and value pair and moves Top down by 20, so the order of the calls below is
    // the order on screen. Eight rows take Top from 10 to 170, and the remaining controls are
    // placed relative to that. The cancel button then ends at 271 of the 300 available: one more
    // row still fits, two do not.
    auto Row = [&](const char* Heading, const char* Name) {
        catalog::NewLabel(*this, *this, "", 12, Top, 110, Heading);
        TLabel* L = catalog::NewLabel(*this, *this, Name, 130, Top, 300, "");
        Top += 20;
        return L;
    };
    TargetDrive = Row("Target Drive:", "TargetDrive");
    VolumeLabel = Row("Volume Label:", "VolumeLabel");
    SerialNumber = Row("Serial Number:", "SerialNumber");
    Capacity = Row("Capacity:", "Capacity");
    FreeSpace = Row("Free Space:", "FreeSpace");
    ClusterSize = Row("Cluster Size:", "ClusterSize");
    TaggedFiles = Row("Tagged Files:", "TaggedFiles");
    TaggedBytes = Row("Bytes:", "TaggedBytes");
    FileOperation = catalog::NewLabel(*this, *this, "FileOperation", 12, Top + 4, 416, "");
    FileOperation->Font().SetSize(10);
    FileSize = catalog::NewLabel(*this, *this, "FileSize", 12, Top + 24, 416, "");
    StatusPanel = catalog::NewPanel(*this, *this, "StatusPanel", 12, Top + 44, 416, 24, bvNone);
    // Hiding the panel hides the gauge inside it too, so showing progress means making the panel
    // visible, not the gauge.
    StatusPanel->SetVisible(false);
    StatusProgressBar =
        catalog::NewControl<kit::TCoolGauge>(*this, *StatusPanel, "StatusProgressBar", 0, 0, 416, 24);
    CancelBtn = catalog::NewControl<TBitBtn>(*this, *this, "CancelBtn", 110, Top + 76, 220, 25);
    CancelBtn->SetCaption("&Cancel Copy Operation For This Disk");
    CancelBtn->OnClick = [this](TObject*) { CancelBtnClick(); };
}

// Prepares the window for each showing, so the same form can serve one disk after another. Besides
// choosing gauge colours, it clears the cancel request and enables the button that an earlier
// cancel disabled; otherwise the next copy would begin already cancelled.
void TDiskFillCopyForm::DoShow() {
    // The index runs from 0 to 13, so the table must hold at least 14 pairs. The pair is copied,
    // so the swap below does not alter the table.
    auto [Fore, Back] = catalog::GaugeColorPairs[static_cast<size_t>(Random(14))];
    if (Random(2) == 1) std::swap(Fore, Back);
    StatusProgressBar->SetForeColor1(Fore);
    StatusProgressBar->SetBackColor(Back);
    // Progress is on a scale of 0 to 100, so callers must convert bytes or file counts to a
    // percentage.
    StatusProgressBar->SetMaxValue(100);
    StatusProgressBar->SetProgress(0);
    CancelRequested = false;
    CancelBtn->SetEnabled(true);
    TForm::DoShow();
}

// Only records the request: the window stays open, and nothing stops until the copying code looks
// at CancelRequested. Messages must be processed during the copy for this click to arrive at all.
// Disabling the button shows that the request was taken.
void TDiskFillCopyForm::CancelBtnClick() {
    CancelBtn->SetEnabled(false);
    CancelRequested = true;
}

// ---- A target that is not empty -------------------------------------------------------------------

TDiskFillNotEmptyForm::TDiskFillNotEmptyForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("DiskFillNotEmptyForm");
    Position = poScreenCenter;
    SetCaption("Existing Files And Folders Detected On The Target Disk");
    SetClientSize(640, 400);
    Constraints().SetMinWidth(600);
    Constraints().SetMinHeight(250);
    Explanation = catalog::NewLabel(
        *this, *this, "Explanation", 8, 6, 624,
        "Korvane Has Detected That There Are Existing Files And Folders On The Target Disk (The Contents Are "
        "Shown Below).  You Can Manipulate These Files (i.e. Erase, Rename, Move, Open, etc.) Just As You "
        "Would "
        "In Windows Explorer By Right Clicking On Them.\r\n\r\nPlease Select An Option At The Bottom Of This "
        "Dialog Box To Tell Korvane How To Proceed.");
    Explanation->SetWordWrap(true);
    Explanation->SetAlign(alTop);
    // As high as its lines at the window's width, so that the tree and list below never cover one.
    Explanation->SetAutoSize(true);
    ButtonPanel = catalog::NewPanel(*this, *this, "ButtonPanel", 0, 360, 640, 40, bvNone);
    // The explanation and this panel take the full width at top and bottom. The folder panel and
    // splitter then take the left side, and the file list fills whatever remains, so the sizes
    // given to the aligned controls are only starting values.
    ButtonPanel->SetAlign(alBottom);
    EraseBtn = catalog::NewControl<TBitBtn>(*this, *ButtonPanel, "BitBtn1", 8, 8, 170, 25);
    EraseBtn->SetCaption("&Erase Disk And Continue");
    EraseBtn->OnClick = [this](TObject*) { BitBtn1Click(); };
    LeaveBtn = catalog::NewDialogButton(*this, *ButtonPanel, "LeaveBtn", bkOK, 184, 8);
    LeaveBtn->SetCaption("&Leave Files Alone And Continue");
    LeaveBtn->SetWidth(200);
    ReturnBtn = catalog::NewDialogButton(*this, *ButtonPanel, "ReturnBtn", bkCancel, 390, 8);
    ReturnBtn->SetCaption("&Return To Disk Prompt");
    ReturnBtn->SetWidth(160);
    HelpBtn = catalog::NewDialogButton(*this, *ButtonPanel, "HelpBtn", bkHelp, 556, 8, &HelpContext);
    // Return goes on without touching the disk's files: only the erase button itself, and its
    // question, erase them.
    EraseBtn->SetDefault(false);
    LeaveBtn->SetDefault(true);
    SetActiveControl(LeaveBtn);
    FolderPanel = catalog::NewPanel(*this, *this, "FolderPanel", 0, 80, 200, 280, bvNone);
    FolderPanel->SetAlign(alLeft);
    FolderList =
        catalog::NewControl<sysutil::TUtShellTreeView>(*this, *FolderPanel, "FolderList", 0, 0, 200, 280);
    FolderList->SetAlign(alClient);
    FolderList->SetOptions(sysutil::TreeOption(sysutil::toShowHidden) |
                           sysutil::TreeOption(sysutil::toShellMenu));
    // Aligned left like the folder panel and placed at its right edge, so that dragging it changes
    // that panel's width, which is among the stored properties below.
    Splitter1 = catalog::NewControl<TSplitter>(*this, *this, "Splitter1", 200, 80, 4, 280);
    Splitter1->SetAlign(alLeft);
    FileList = catalog::NewControl<sysutil::TUtShellListView>(*this, *this, "FileList", 204, 80, 436, 280);
    FileList->SetAlign(alClient);
    FileList->SetOptions(
        sysutil::ListOption(sysutil::loAllowRename) | sysutil::ListOption(sysutil::loAllowDrag) |
        sysutil::ListOption(sysutil::loAllowDrop) | sysutil::ListOption(sysutil::loShellMenu) |
        sysutil::ListOption(sysutil::loShowHidden));
    FileList->SetMultiSelect(true);
    // Ties the two views together, so the list follows the folder selected in the tree. ShowDrive
    // therefore has to set only the tree.
    FolderList->SetListView(FileList);
    Store = NewComponent<entry::TCtlRegistryStore>(this);
    Store->SetName("Store");
    FormState = NewComponent<entry::TCtlFormState>(this);
    FormState->SetName("FormState");
    FormState->SetStorage(Store);
    FormState->SetSection("TDiskFillNotEmptyForm");
    ComponentState = NewComponent<entry::TCtlComponentState>(this);
    ComponentState->SetName("ComponentState");
    ComponentState->SetStorage(Store);
    ComponentState->SetSection("TDiskFillNotEmptyForm");
    ComponentState->StoredProperties().SetText("FolderPanel.Width\nFileList.ViewStyle\n");
    // A new width can move the line breaks in the explanation, so its height is fitted again on
    // each resize.
    OnResize = [this](TObject*) { Explanation->SetAutoSize(true); };
}

// Must be called before the window is used, since it records the drive that the erase button acts
// on as well as pointing the tree at its root. For 'E' the root is "E:\". It is called again after
// an incomplete erase to reload what is left.
void TDiskFillNotEmptyForm::ShowDrive(char Letter) {
    Drive = Letter;
    const std::string Root = std::string(1, Letter) + ":\\";
    FolderList->SetRootFolder(Root);
    FolderList->SetStartInFolder(Root);
}

// Erases the disk only after two hurdles: no source file may lie on it, and the user must confirm.
// The window closes with mrOk only if the erase reports success and a fresh look finds the root
// empty. Every other path returns with the window still open.
void TDiskFillNotEmptyForm::BitBtn1Click() {
    // Erasing the disk must not take the files that are to go onto it.
    if (const std::string Found = TreeEntryOf(std::string(1, Drive) + ":\\", Sources); !Found.empty()) {
        // Found is not empty here, so back() is valid. A trailing backslash marks the entry as a
        // folder, which selects the wording of the message.
        catalog::ErrorBox(TargetHoldsSourceText(Found, Found.back() == '\\'));
        return;
    }
    const std::string Letter = std::string(1, Drive) + ":";
    int64_t Files = 0, Folders = 0;
    // Counts first, so that the question can state how much would be lost. The letter is kept as
    // "E:" for the texts, and the backslash is added only where a root path is needed.
    CountTargetTree(Letter + "\\", Files, Folders);
    platform::MessageBeep(platform::MB_ICONHAND);
    // No is the default, and any answer but Yes leaves the disk as it was.
    if (MessageDlg("Erase Drive " + Letter + "?\r\n\r\nEvery File And Folder On The Disk In Drive " + Letter +
                       " (" + CountOf(Files, "File", "Files") + " And " +
                       CountOf(Folders, "Folder", "Folders") +
                       ") Is Erased For Good: Nothing Brings Them Back.",
                   mtConfirmation, {mbYes, mbNo}, 0, mbNo) != mrYes)
        return;
    const TCursor Saved = Screen->Cursor();
    // The message window may not exist, so both the call that shows the text and the one that
    // removes it test the pointer.
    if (catalog::Msg) catalog::Msg->show_msg("Erasing Visible Files And Subdirectories From Target Disk");
    Screen->SetCursor(crHourGlass);
    bool Erased = EraseTargetTree(std::string(1, Drive) + ":\\", false);
    // What goes on is decided by the disk as it is now, read again: a file the erase did not take
    // (or one written meanwhile) keeps the window open, shown in the list again.
    if (!TargetRootEmpty(Drive)) Erased = false;
    if (catalog::Msg) catalog::Msg->remove_msg();
    Screen->SetCursor(Saved);
    if (!Erased) {
        // Reloads both views before the message appears, so that the list it refers to shows what
        // is really left on the disk.
        ShowDrive(Drive);
        catalog::ErrorBox(
            "Error(s) Were Encountered Erasing Target Drive.\r\n\r\nIt May Still Be Okay To Continue - Check "
            "The File "
            "List To Be Sure.");
        return;
    }
    SetModalResult(mrOk);
}

}  // namespace tools
