/*
 * Finds a catalogued file on disk, asking for another drive until the file is there or the user
 * gives up. LocateCatalogedFile holds the loop: it builds a path, tests it, and on a miss shows a
 * new TFileNotFoundForm, whose drive box and modal result decide the next pass. Folder and file
 * name stay the same throughout; only the drive changes. An empty result means the file was not
 * located, through Cancel or through a name that cannot be resolved.
 */
#include "cataloging/dialogs/FileNotFoundForm.h"

#include <cctype>

#include "catalog/FormParts.h"
#include "framework/stdctrls/FileCtrl.h"
#include "framework/stdctrls/Label.h"
#include "platform/Beep.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace cataloging {

using namespace framework;

namespace {

// A label of one line; Bold for the names of the buttons in the instructions.
TLabel* Line(TForm& Form, const char* Name, int Left, int Top, int Width, const std::string& Caption,
             bool Bold = false) {
    TLabel* label = catalog::NewLabel(Form, Form, Name, Left, Top, Width, Caption);
    if (Bold) {
        // Changes a copy of the font and hands it back through SetFont, so the other labels keep
        // their normal style.
        TFont bold = label->Font();
        bold.Style = fsBold;
        label->SetFont(bold);
    }
    return label;
}

}  // namespace

TFileNotFoundForm::TFileNotFoundForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("FileNotFoundForm");
    SetCaption("File Not Found");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetClientSize(560, 268);

    Line(*this, "LocateLabel", 12, 10, 536, "Korvane Was Unable To Locate The File:");
    FName = catalog::NewPanel(*this, *this, "FName", 12, 28, 536, 22, bvLowered);
    FName->SetAlignment(taLeftJustify);
    Line(*this, "OnDriveLabel", 12, 63, 56, "On Drive");
    DriveSelect = NewComponent<TDriveComboBox>(this);
    DriveSelect->SetName("DriveSelect");
    DriveSelect->SetParent(this);
    DriveSelect->SetBounds(72, 59, 200, 21);
    Line(
        *this, "DriveNoteLabel", 12, 86, 536,
        "(The Drive Above Is Originally Set To The Drive From Which The File Was Originally Cataloged, If It "
        "Exists)");
    Line(*this, "VolumeLabelLabel", 12, 115, 240, "Originally Cataloged Under The Volume Label");
    VLabel = catalog::NewPanel(*this, *this, "VLabel", 256, 111, 120, 22, bvLowered);
    VLabel->SetAlignment(taLeftJustify);

    // Each sentence starts its own line; a bold button name follows its text at that text's width.
    Line(*this, "RetryLabel1", 12, 148, 536,
         "If You Wish To Try Again, Set The Drive Above To The Appropriate Drive (If Necessary),");
    // Measures the text with the label's own canvas, so the bold word follows directly whatever
    // the font: a text 300 pixels wide puts it at 12 + 300 = 312.
    const auto followedByBold = [this](const char* Name, const char* BoldName, int Top,
                                       const std::string& Text, const std::string& Bold) {
        TLabel* text = Line(*this, Name, 12, Top, 480, Text);
        Line(*this, BoldName, 12 + text->Canvas().TextWidth(Text), Top, 60, Bold, true);
    };
    followedByBold("RetryLabel2", "RetryLabel3", 164,
                   "Make Sure The Disk Containing The File Is Inserted And Click ", "Retry");
    followedByBold("CancelLabel1", "CancelLabel2", 186, "Or To Abort The File Open Operation, Click ",
                   "Cancel");

    RetryBtn = catalog::NewDialogButton(*this, *this, "RetryBtn", bkRetry, 138, 222);
    RetryBtn->SetDefault(true);
    CancelBtn = catalog::NewDialogButton(*this, *this, "CancelBtn", bkCancel, 235, 222);
    HelpBtn = catalog::NewDialogButton(*this, *this, "HelpBtn", bkHelp, 332, 222, &HelpContext);
    SetActiveControl(RetryBtn);
}

char TFileNotFoundForm::SelectedDrive() const {
    return char(std::toupper(uint8_t(DriveSelect->Drive())));
}

namespace {

// A folder with the same name does not count as the file.
bool FileThere(const std::string& Path) {
    const uint32_t attributes = platform::GetFileAttributes(Path);
    return attributes != platform::INVALID_FILE_ATTRIBUTES &&
           !(attributes & platform::FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// True only when the path fails to resolve and the error is an invalid name; other failures give
// false. The && makes sure the error code is read right after the failed call, before another call
// can change it.
bool NameWasConverted(const std::string& Path) {
    platform::TNativePath resolved;
    return !platform::ResolveWindowsPath(Path, resolved) &&
           platform::GetLastError() == platform::ERROR_INVALID_NAME;
}

std::string LocateCatalogedFile(char Drive, const std::string& FolderName, const std::string& FileName,
                                const std::string& VolumeLabel) {
    // Puts exactly one backslash before the file name: "\DOCS" and "A.TXT" give "\DOCS\A.TXT", and
    // both an empty folder and "\" give "\A.TXT".
    const std::string inFolder =
        (FolderName.empty() || FolderName.back() != '\\' ? FolderName + "\\" : FolderName) + FileName;
    Drive = char(std::toupper(uint8_t(Drive)));
    for (;;) {
        const std::string path = std::string(1, Drive) + ":" + inFolder;
        if (FileThere(path)) return path;
        // Tested before the dialog, since the fault lies in the name and the user is told so
        // instead of being asked for a drive.
        if (NameWasConverted(path)) {
            catalog::ErrorBox(path + "\r\n\r\n" + kConvertedNameText);
            return {};
        }
        auto* dialog = TCustomForm::Create<TFileNotFoundForm>(Application);
        TModalResult result = mrCancel;
        try {
            dialog->DriveSelect->SetDrive(Drive);
            // Drops the letter and colon, as the drive has its own box: "D:\DOCS\A.TXT" shows as
            // "\DOCS\A.TXT".
            dialog->FName->SetCaption(path.substr(2));
            dialog->VLabel->SetCaption(VolumeLabel);
            platform::MessageBeep(platform::MB_OK);
            result = dialog->ShowModal();
            // Must be read before the form is freed. It becomes the drive for the next pass, and a
            // new dialog will start on it.
            Drive = dialog->SelectedDrive();
        } catch (...) {
            dialog->Free();
            throw;
        }
        dialog->Free();
        // Anything but Retry ends the search, including closing the window.
        if (result != mrRetry) return {};
    }
}

}  // namespace cataloging
