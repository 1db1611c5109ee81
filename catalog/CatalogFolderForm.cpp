/*
 * Builds a modal-style dialog for picking a folder: a drive box linked to a directory list, a
 * note, and Apply, Cancel and Help buttons. The constructor makes and links the controls; the
 * drive box is matched to the list only when the form is shown.
 */
#include "catalog/CatalogFolderForm.h"

#include "catalog/FormParts.h"
#include "framework/stdctrls/FileCtrl.h"
#include "framework/stdctrls/Label.h"

namespace catalog {

using namespace framework;

TCatalogFolderForm::TCatalogFolderForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("CatalogFolderForm");
    SetCaption("Select Folder For Korvane Data");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    // The full-width controls start at 12 and are 306 wide, leaving equal margins: 12 + 306 + 12 =
    // 330.
    SetClientSize(330, 330);
    DriveComboBox1 = NewComponent<TDriveComboBox>(this);
    DriveComboBox1->SetName("DriveComboBox1");
    DriveComboBox1->SetParent(this);
    DriveComboBox1->SetBounds(12, 12, 306, 21);
    DList = NewComponent<TDirectoryListBox>(this);
    DList->SetName("DList");
    DList->SetParent(this);
    DList->SetBounds(12, 42, 306, 180);
    // The link has to wait until here, as the list is created after the drive box.
    DriveComboBox1->DirList = DList;
    NoteLabel = NewComponent<TLabel>(this);
    NoteLabel->SetName("NoteLabel");
    NoteLabel->SetParent(this);
    NoteLabel->SetAutoSize(false);
    NoteLabel->SetAlignment(taCenter);
    NoteLabel->SetBounds(12, 232, 306, 48);
    NoteLabel->SetCaption(
        "Note that you must double click on the desired \n"
        "folder, so that it is open, before you\n"
        "click Apply.");
    ApplyBtn = NewDialogButton(*this, *this, "ApplyBtn", bkOK, 12, 288);
    ApplyBtn->SetCaption("&Apply");
    CancelBtn = NewDialogButton(*this, *this, "CancelBtn", bkCancel, 120, 288);
    HelpBtn = NewDialogButton(*this, *this, "HelpBtn", bkHelp, 229, 288, &HelpContext);
    SetActiveControl(DList);
    // The drive box shows the drive of the folder the caller starts the list from.
    OnShow = [this](TObject*) {
        // A zero drive means the list has none to show, so the box keeps its own selection.
        if (DList->Drive()) DriveComboBox1->SetDrive(DList->Drive());
    };
}

}  // namespace catalog
