// The main window's commands: the menus, the frame switch, the precondition checks every command
// starts with, and the commands whose windows this program part owns.

#include <string_view>

#include "app/AboutForm.h"
#include "app/AppearanceOptionsUnit.h"
#include "app/FrameCatalogingUnit.h"
#include "app/FrameHelpUnit.h"
#include "app/FrameReportsUnit.h"
#include "app/FrameSettingsUnit.h"
#include "app/FrameToolsUnit.h"
#include "app/MainUnit.h"
#include "app/ProgramIdentity.h"
#include "app/RepairUnit.h"
#include "app/StartupCatalogs.h"
#include "catalog/CatalogFolderForm.h"
#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/FormParts.h"
#include "catalog/Globals.h"
#include "catalog/SelectCatalogForm.h"
#include "catalog/ToolsSettingsForm.h"
#include "catalog/oldformat/ConvertForm.h"
#include "cataloging/dialogs/CatalogDiskSpecForm.h"
#include "cataloging/editors/ActivityLogForms.h"
#include "cataloging/editors/SelectVolumeForms.h"
#include "cataloging/manager/CatalogManagerForm.h"
#include "cataloging/specs/IncludeExcludeForm.h"
#include "cataloging/volume/VolumeForms.h"
#include "controls/kit/StyledGrad.h"
#include "framework/core/SysUtils.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/FileCtrl.h"
#include "framework/stdctrls/Label.h"
#include "framework/stdctrls/Menus.h"
#include "framework/ui/ModalSetup.h"
#include "platform/Help.h"
#include "reports/directory/ShowDirectoryForm.h"
#include "sysutil/shell/UtAbout.h"
#include "tools/cleanup/DupCleanForm.h"
#include "tools/compare/CompareCatalogsForm.h"
#include "tools/erase/EraseEntriesForm.h"
#include "tools/import/ImportCommentForm.h"
#include "tools/import/ImportFilesForm.h"
#include "tools/offload/DiskFillForm.h"

namespace app {

using namespace framework;
using namespace catalog;

// One line of the menus: a top-level menu (Level 0), an item (1) or an item of a submenu (2); a
// caption "-" is a separator. A command's main option is 0 for none (its frame stays), 1
// Cataloging .. 5 Help; it may need a catalog and may refuse while report windows are open.
struct TCommandDef {
    // Depth is also an index: BuildMainMenu adds an item to parents[Level - 1], so a row must come
    // after the row of the menu or submenu it belongs to. The array there has two slots, which
    // limits Level to 0, 1 and 2.
    int Level;
    // Becomes the component name of the menu item, and RunCommand and ChangesCatalog find the
    // command by it. A null pointer marks a separator, which gets a numbered name instead.
    const char* Item;
    const char* Caption;
    int Option = 0;
    bool NeedsCatalog = false;
    bool RefusesWithReports = false;
    // A virtual key pressed without Shift, Ctrl or Alt; 0 gives the item no shortcut.
    uint16_t Key = 0;
    // A null Action is allowed: Execute still runs the frame switch and the checks and then stops.
    void (TMainForm::*Action)(TObject*) = nullptr;
};

namespace {
// Short names that keep the Option column of the table narrow. The values must agree with the
// cases of OptionButton and ActivateFrame and with the order of kFrameHeaders, since the same
// number selects the button, the frame and its header.
constexpr int C = 1, R = 2, T = 3, S = 4, H = 5;

// Commands without an action here open windows that are not part of the program yet (the custom
// reports); they run their frame switch and checks only.
const TCommandDef kCommands[] = {
    {0, "Cataloging1", "&Cataloging"},
    {1, "CatalogDisks1", "&Catalog / Re-Catalog Disk(s)", C, true, true, VK_F2,
     &TMainForm::CatalogDisks1Click},
    {1, "UnCatalogDisks1", "&UnCatalog Disk(s)", C, true, true, VK_F3, &TMainForm::UnCatalogDisks1Click},
    {1, "TextFileImport1", "&Text File Import", C, true, true, 0, &TMainForm::TextFileImport1Click},
    {1, nullptr, "-"},
    {1, "AddChangeFileComments1", "&Add/Change File Comments"},
    {2, "AByFileSpec1", "&A. By FileSpec", C, true, true, 0, &TMainForm::AByFileSpec1Click},
    {2, "BByVolumeID1", "&B. By Volume ID", C, true, true, 0, &TMainForm::BByVolumeID1Click},
    {2, "CByFolderName1", "&C. By FolderName", C, true, true, 0, &TMainForm::CByFolderName1Click},
    {2, "DByArchiveID1", "&D. By Archive ID", C, true, true, 0, &TMainForm::DByArchiveID1Click},
    {2, "EByFileSize1", "&E. By File Size", C, true, true, 0, &TMainForm::EByFileSize1Click},
    {2, "FByFileDate1", "&F. By File Date", C, true, true, 0, &TMainForm::FByFileDate1Click},
    {2, "GByCategory1", "&G. By Category", C, true, true, 0, &TMainForm::GByCategory1Click},
    {2, "HByEmptyCategory1", "&H. By Empty Category", C, true, true, 0, &TMainForm::HByEmptyCategory1Click},
    {2, "IByFileComment1", " &I. By File Comment", C, true, true, 0, &TMainForm::IByFileComment1Click},
    {2, "JByEmptyFileComment1", "&J. By Empty File Comment", C, true, true, 0,
     &TMainForm::JByEmptyFileComment1Click},
    {1, "ModifyDiskComments1", "&Modify Disk Comments", C, true, true, 0,
     &TMainForm::ModifyDiskComments1Click},
    {1, "ImportFileComments1", "&Import File Comments", C, true, true, 0,
     &TMainForm::ImportFileComments1Click},
    {1, nullptr, "-"},
    {1, "LabelADisk1", "&Label A Disk", C, false, true, 0, &TMainForm::LabelADisk1Click},
    {1, "DirectoryOfADisk1", "&Directory Of A Disk", C, false, true, 0, &TMainForm::DirectoryOfADisk1Click},
    {1, "FileCategories1", "&File Category Maintenance", C, false, true, 0, &TMainForm::FileCategories1Click},
    {1, nullptr, "-"},
    {1, "ViewPurgeCatalogActivityLog1", "&View/Purge Catalog Activity Log", C, true, true, 0,
     &TMainForm::ViewPurgeCatalogActivityLog1Click},
    {1, "KillSpecificFileEntriesInThisCatalog1", "&Erase Specific File Entries In This Catalog", C, true,
     true, 0, &TMainForm::KillSpecificFileEntriesInThisCatalog1Click},
    {1, nullptr, "-"},
    {1, "ExitProgram1", "&Exit Program", 0, false, false, 0, &TMainForm::ExitProgram1Click},

    {0, "Reports1", "&Reports"},
    {1, "ADiskSummaryAllDisksSortedByVolumeID1", "&A. Disk Summary - All Disks Sorted By Volume ID", R, true,
     false, VK_F4, &TMainForm::ADiskSummaryAllDisksSortedByVolumeID1Click},
    {1, "BDiskSummaryAllDisksSortedByHighestFreeSpace1", "&B. Disk Summary - All Disks Sorted By Free Space",
     R, true, false, 0, &TMainForm::BDiskSummaryAllDisksSortedByHighestFreeSpace1Click},
    {1, nullptr, "-"},
    {1, "CCustomSummaryReports1", "&C. Custom Summary Reports", R, true, false, VK_F5,
     &TMainForm::CCustomSummaryReports1Click},
    {1, nullptr, "-"},
    {1, "DFilesForWildcardFilespec1", "&D. Files For Wildcard Filespec", R, true, false, VK_F6,
     &TMainForm::DFilesForWildcardFilespec1Click},
    {1, "EFilesForWildcardVolumeLabel1", "&E. Files For Wildcard Volume Label", R, true, false, 0,
     &TMainForm::EFilesForWildcardVolumeLabel1Click},
    {1, "FFilesForWildcardFolderName1", "&F. Files For Wildcard Folder Name", R, true, false, 0,
     &TMainForm::FFilesForWildcardFolderName1Click},
    {1, "GFilesForWildcardArchiveID1", "&G. Files For Wildcard Archive ID", R, true, false, 0,
     &TMainForm::GFilesForWildcardArchiveID1Click},
    {1, "HFilesForACategory1", "&H. Files By Category", R, true, false, 0,
     &TMainForm::HFilesForACategory1Click},
    {1, "IFilesByComment1", "&I. Files By Comment Text / Keywords", R, true, false, 0,
     &TMainForm::IFilesByComment1Click},
    {1, "JFilesByFilenameCommentText1", "&J. Files By Filename / Comment Text", R, true, false, 0,
     &TMainForm::JFilesByFilenameCommentText1Click},
    {1, "KDuplicateFilesInCatalog1", "&K. Duplicate Files In Catalog", R, true, false, 0,
     &TMainForm::KDuplicateFilesInCatalog1Click},
    {1, "LUniqueFilesInCatalog1", "&L. Unique Files In Catalog", R, true, false, 0,
     &TMainForm::LUniqueFilesInCatalog1Click},
    {1, "MVolumeSummaryFileContents1", "&M. Volume Summary/File Contents", R, true, false, 0,
     &TMainForm::MVolumeSummaryFileContents1Click},
    {1, "NSortedListingsOfAllFiles1", "&N. Sorted Listings Of All Files"},
    {2, "ASortByFileName1", "&A. Sort By FileName", R, true, false, 0, &TMainForm::ASortByFileName1Click},
    {2, "BSortByFileExtension1", "&B. Sort By File Extension", R, true, false, 0,
     &TMainForm::BSortByFileExtension1Click},
    {2, "CSortByVolumeLabel1", "&C. Sort By Volume Label", R, true, false, 0,
     &TMainForm::CSortByVolumeLabel1Click},
    {2, "DSortByFolderName1", "&D. Sort By Folder Name", R, true, false, 0,
     &TMainForm::DSortByFolderName1Click},
    {2, "ESortByArchiveID1", "&E. Sort By Archive ID", R, true, false, 0, &TMainForm::ESortByArchiveID1Click},
    {2, "FSortByFileSize1", "&F. Sort By File Size", R, true, false, 0, &TMainForm::FSortByFileSize1Click},
    {2, "GSortByFileDateTime1", "&G. Sort By File Date/Time", R, true, false, 0,
     &TMainForm::GSortByFileDateTime1Click},
    {2, "HSortByCategoryCode1", "&H. Sort By Category Code", R, true, false, 0,
     &TMainForm::HSortByCategoryCode1Click},
    {1, nullptr, "-"},
    {1, "OCustomFileReports1", "&O. Custom File Reports", R, true, false, VK_F7,
     &TMainForm::OCustomFileReports1Click},

    {0, "Tools1", "&Tools"},
    {1, "ManageCatalogs1", "&Manage Catalogs", T, false, true, VK_F8, &TMainForm::ManageCatalogs1Click},
    {1, "CompareCatalogs1", "&Compare Catalogs ", T, true, true, 0, &TMainForm::CompareCatalogs1Click},
    {1, nullptr, "-"},
    {1, "OffloadFilesToOfflineMedia1", "&Offload Files To Removable Disks", T, true, true, VK_F9,
     &TMainForm::OffloadFilesToOfflineMedia1Click},
    {1, "DuplicateRedundantFileCleanup1", "&Duplicate/Redundant File Cleanup", T, true, true, VK_F10,
     &TMainForm::DuplicateRedundantFileCleanup1Click},
    {1, "GeneralFileCleanup1", "&General File Cleanup", T, true, true, 0,
     &TMainForm::GeneralFileCleanup1Click},
    {1, "RetrieveCatalogedFiles1", "&Retrieve Cataloged Files", T, true, true, VK_F11,
     &TMainForm::RetrieveCatalogedFiles1Click},

    {0, "Settings1", "&Settings"},
    {1, "SelectCreateCatalog1", "&Select/Create/Configure Catalog", S, false, true, VK_F12,
     &TMainForm::SelectCreateCatalog1Click},
    {1, "FolderForCatalogs1", "&Folder For Catalogs", S, false, true, 0, &TMainForm::FolderForCatalogs1Click},
    {1, nullptr, "-"},
    {1, "MainWindowAppearanceOptions1", "&Main Window Appearance Options", S, false, true, 0,
     &TMainForm::MainWindowAppearanceOptions1Click},
    {1, "IncludeExcludeSpecs1", "&Include/Exclude Specs", S, false, true, 0,
     &TMainForm::IncludeExcludeSpecs1Click},
    {1, "ToolsSettings1", "&Offload && Cleanup Tools Settings", S, false, true, 0,
     &TMainForm::ToolsSettings1Click},

    {0, "Convert1", "C&onvert"},
    {1, "ConvertOldCatalogs1", "&Convert Korvane For DOS/Win16 Catalogs", 0, false, true, 0,
     &TMainForm::ConvertOldCatalogs1Click},

    {0, "Diagnose1", "&Diagnose"},
    {1, "DiagnoseRepairTables1", "&Diagnose/Repair Korvane's Tables", 0, false, true, 0,
     &TMainForm::DiagnoseRepairTables1Click},

    {0, "Help1", "&Help"},
    {1, "Contents1", "&Contents", H, false, false, 0, &TMainForm::Contents1Click},
    {1, "Index1", "&Index", H, false, false, 0, &TMainForm::Index1Click},
    {1, "HowToUseHelp1", "&How To Use Help", H, false, false, 0, &TMainForm::HowToUseHelp1Click},
    {1, nullptr, "-"},
    {1, "TipsTricks1", "&Tips && Tricks", 0, false, false, 0, &TMainForm::TipsTricks1Click},
    {1, nullptr, "-"},
    {1, "AboutWindows1", "&About Windows", 0, false, false, 0, &TMainForm::AboutWindows1Click},
    {1, "About1", "&About", H, false, false, 0, &TMainForm::About1Click},
};

// Creates a form of class T owned by the application, lets Setup prepare it, shows it modally and
// frees it, also when showing it raises.
template <class T, class TSetup>
void ShowModalPrepared(TSetup&& Setup) {
    // Although the application owns the form, it is freed here at once, so closed windows do not
    // pile up until the program ends.
    auto* form = TCustomForm::Create<T>(Application);
    try {
        // Setup runs before ShowModal, so fields and callbacks it fills in are in place when the
        // window opens. It stands inside the try, so the form is also freed when Setup itself
        // throws.
        Setup(*form);
        form->ShowModal();
    } catch (...) {
        form->Free();
        throw;
    }
    form->Free();
}

// Indexed by the main option, 0 to 5; entry 0 is the header while no frame is shown.
const char* const kFrameHeaders[] = {"Sub-Options",       "Cataloging Sub-Options", "Report Sub-Options",
                                     "Tools Sub-Options", "Settings Sub-Options",   "Help Sub-Options"};
}  // namespace

// Builds the menus in one pass over kCommands. parents[0] holds the latest top-level menu and
// parents[1] the latest item below it. For example, AddChangeFileComments1 (Level 1) is added to
// Cataloging1 through parents[0] and then stored in parents[1], so AByFileSpec1 (Level 2) lands in
// its submenu.
void TMainForm::BuildMainMenu() {
    MainMenu1 = NewComponent<TMainMenu>(this);
    MainMenu1->SetName("MainMenu1");
    TMenuItem* parents[2] = {nullptr, nullptr};
    // Counts through all the menus and does not restart with each one, which keeps the component
    // names distinct: the four separators of the Cataloging menu become N1 to N4, and the first
    // one of the Reports menu N5.
    int separators = 0;
    for (const TCommandDef& c : kCommands) {
        auto* item = NewComponent<TMenuItem>(this);
        item->SetName(c.Item ? c.Item : "N" + std::to_string(++separators));
        item->Caption = c.Caption;
        if (c.Key) item->ShortCut = ShortCut(c.Key, 0);
        if (c.Level == 0)
            MainMenu1->Items()->Add(item);
        else
            parents[c.Level - 1]->Add(item);
        // Level 2 items are not remembered, as nothing can hang below them and parents has no
        // third slot.
        if (c.Level < 2) parents[c.Level] = item;
        // Capturing the row by reference is sound because kCommands has static storage and
        // outlives the menu items. Separators and top-level menus get no handler. The headings of
        // the two submenus do get one, but with Option 0, no checks and no Action it ends without
        // effect.
        if (c.Item && c.Level > 0) item->OnClick = [this, &c](TObject* Sender) { Execute(c, Sender); };
    }
    // These lookups go by component name and the casts are unchecked, so they must follow the
    // loop, and the table must keep rows with exactly these names.
    ExitProgram1 = static_cast<TMenuItem*>(FindComponent("ExitProgram1"));
    About1 = static_cast<TMenuItem*>(FindComponent("About1"));
    UtShellAbout1 = NewComponent<sysutil::TUtShellAbout>(this);
    UtShellAbout1->SetName("UtShellAbout1");
}

// Lets code other than the menu start a command by its name. It calls the item's own OnClick, so
// the command passes through Execute with the same frame switch and checks as a menu choice. An
// unknown name, a component that is not a menu item and an item without a handler, such as a
// top-level menu, are ignored.
void TMainForm::RunCommand(const std::string& ItemName, TObject* Sender) {
    auto* item = dynamic_cast<TMenuItem*>(FindComponent(ItemName));
    if (item && item->OnClick) item->OnClick(Sender);
}

namespace {
// The commands that change the current catalog or write its folder: refused while it is open
// read-only. A retrieve reads the catalog and writes only its destination.
bool ChangesCatalog(const TCommandDef& Command) {
    // These strings must match the Item column of kCommands exactly. If a command were renamed
    // there and not here, it would no longer be refused on a read-only catalog. ManageCatalogs1
    // and ConvertOldCatalogs1 are listed although they can start with no catalog selected.
    static const char* const kChanging[] = {"CatalogDisks1",
                                            "UnCatalogDisks1",
                                            "TextFileImport1",
                                            "AByFileSpec1",
                                            "BByVolumeID1",
                                            "CByFolderName1",
                                            "DByArchiveID1",
                                            "EByFileSize1",
                                            "FByFileDate1",
                                            "GByCategory1",
                                            "HByEmptyCategory1",
                                            "IByFileComment1",
                                            "JByEmptyFileComment1",
                                            "ModifyDiskComments1",
                                            "ImportFileComments1",
                                            "KillSpecificFileEntriesInThisCatalog1",
                                            "ManageCatalogs1",
                                            "CompareCatalogs1",
                                            "OffloadFilesToOfflineMedia1",
                                            "DuplicateRedundantFileCleanup1",
                                            "GeneralFileCleanup1",
                                            "ConvertOldCatalogs1"};
    // Separator rows have no name, and building a string_view from a null pointer is undefined
    // behaviour, so they are answered before the loop.
    if (Command.Item == nullptr) return false;
    // The comparison through string_view looks at the characters; comparing the two pointers would
    // depend on where the literals are stored.
    for (const char* item : kChanging)
        if (std::string_view(item) == Command.Item) return true;
    return false;
}
}  // namespace

// Returns true when the command may run. The frame switch comes first and stays even when a check
// then refuses. The first failing check ends the method, so the user gets one message at most from
// here: UnCatalogDisks1 with no catalog and a report open switches to the Cataloging frame and
// shows the catalog message, and the reports message does not appear.
bool TMainForm::Prologue(const TCommandDef& Command) {
    // The switch goes through the button, not straight to ActivateFrame, so that the pressed
    // button and the visible frame agree. Option 0 leaves whatever frame is shown.
    if (Command.Option != 0 && CurrentFrame != Command.Option) SimulateBtnClick(Command.Option);
    // A name made of blanks counts as no catalog.
    if (Command.NeedsCatalog && Trim(CurrentCatalogName).empty()) {
        ShowCatalogNotSelected();
        return false;
    }
    // The order of the operands matters: RefusedReadOnly is asked only about commands that change
    // the catalog, so the others run on a read-only one without being stopped here.
    if (ChangesCatalog(Command) && RefusedReadOnly()) return false;
    if (Command.RefusesWithReports && OpenReportCount != 0) {
        MessageBeep(MB_ICONHAND);
        MessageDlg("Please Close All Open Reports First", mtError, {mbOK}, 0);
        return false;
    }
    return true;
}

void TMainForm::Execute(const TCommandDef& Command, TObject* Sender) {
    // A command's window may do work that processes messages before it opens: the main window takes
    // no other command until the command is done.
    TModalSetup setup(this);
    // Prologue stands on the left of the && so that its frame switch and refusals also happen for
    // a command that has no Action. The setup object above was made before this call and therefore
    // covers the message boxes of the checks as well as the command, and it is undone on return or
    // when an exception passes through.
    if (Prologue(Command) && Command.Action) (this->*Command.Action)(Sender);
}

// Shows the message and nothing more; refusing the command is left to Prologue, which returns
// false right after the call.
void TMainForm::ShowCatalogNotSelected() {
    MessageBeep(MB_ICONHAND);
    MessageDlg(
        "A Catalog Must Be Selected Before This Operation Can Take Place.\r\n\r\nYou May Select A Catalog By "
        "Using The \"Select/Create/Configure Catalog\"\r\nFeature Found In The \"Settings\" Menu.",
        mtInformation, {mbOK}, 0);
}

// Maps a main option to its button. Option 0 and numbers outside 1 to 5 give null, which
// SimulateBtnClick takes as nothing to press.
TSpeedButton* TMainForm::OptionButton(int Option) const {
    switch (Option) {
        case 1:
            return CatalogingBtn;
        case 2:
            return ReportsBtn;
        case 3:
            return ToolsBtn;
        case 4:
            return SettingsBtn;
        case 5:
            return HelpBtn;
        default:
            return nullptr;
    }
}

// Replaces the visible frame by that of the given option, or removes it for option 0. Asking for
// the frame already shown changes nothing, so its object and state are kept. Numbers outside 0 to
// 5 are turned away first, which also keeps the index into kFrameHeaders in range.
void TMainForm::ActivateFrame(int Option) {
    if (Option == CurrentFrame || Option < 0 || Option > 5) return;
    // The old frame goes before the new one is made. Clearing the pointer matters for option 0,
    // which creates nothing, and also if creating the next frame throws: Frame would otherwise
    // point to a freed object.
    if (Frame) {
        Frame->Free();
        Frame = nullptr;
    }
    SubOptHeaderPanel->SetCaption(kFrameHeaders[Option]);
    switch (Option) {
        case 1:
            // Each frame is owned by the application but gets this window as its argument and the
            // sub-option panel as its parent below. Its lifetime is handled by this method, which
            // frees it at the next switch.
            Frame = NewComponent<TFrameCataloging>(Application, *this);
            break;
        case 2:
            Frame = NewComponent<TFrameReports>(Application, *this);
            break;
        case 3:
            Frame = NewComponent<TFrameTools>(Application, *this);
            break;
        case 4:
            Frame = NewComponent<TFrameSettings>(Application, *this);
            break;
        case 5: {
            // A pointer of the exact type is needed to reach AboutBtn, which the general type of
            // Frame does not offer here.
            auto* help = NewComponent<TFrameHelp>(Application, *this);
            help->AboutBtn->SetCaption("About Korvane " + EditionText());
            Frame = help;
            break;
        }
        default:
            break;
    }
    if (Frame) {
        // The gradient is copied each time a frame is made, so a new frame takes the colours and
        // direction the sub-option area has at that moment.
        Frame->Gradient->SetFromColor(SubOptGradient->FromColor());
        Frame->Gradient->SetToColor(SubOptGradient->ToColor());
        Frame->Gradient->SetDirection(SubOptGradient->Direction());
        Frame->SetParent(SubOptPanel);
        // The layout is done by an explicit call once the parent is set and before the frame is
        // made visible, so the buttons already have their places when it appears.
        Frame->FrameResize(Frame);
        Frame->SetVisible(true);
    }
    // Set last: until the new frame is complete, CurrentFrame still holds the previous option. The
    // narrowing cast loses nothing, as Option is 0 to 5 here.
    CurrentFrame = static_cast<int16_t>(Option);
}

// Brings up a frame as a press of its button would, but never raises a button: one that is already
// down is left alone. This differs from a real click, which on a pressed button removes the frame.
void TMainForm::SimulateBtnClick(int Option) {
    TSpeedButton* button = OptionButton(Option);
    if (!button || button->Down()) return;
    button->SetDown(true);
    ActivateFrame(Option);
}

// By the time this runs the button has its new state. A click that pressed it asks for frame 1; a
// click that raised it asks for option 0, which removes the frame. The other four handlers work
// the same way with their own numbers.
void TMainForm::CatalogingBtnClick(TObject*) {
    ActivateFrame(CatalogingBtn->Down() ? 1 : 0);
}

void TMainForm::ReportsBtnClick(TObject*) {
    ActivateFrame(ReportsBtn->Down() ? 2 : 0);
}

void TMainForm::ToolsBtnClick(TObject*) {
    ActivateFrame(ToolsBtn->Down() ? 3 : 0);
}

void TMainForm::SettingsBtnClick(TObject*) {
    ActivateFrame(SettingsBtn->Down() ? 4 : 0);
}

void TMainForm::HelpBtnClick(TObject*) {
    ActivateFrame(HelpBtn->Down() ? 5 : 0);
}

// Does not use ShowModalPrepared because the modal result and the chosen directory have to be read
// before the dialog is freed.
void TMainForm::FolderForCatalogs1Click(TObject*) {
    auto* dialog = TCustomForm::Create<TCatalogFolderForm>(Application);
    try {
        // With no folder set, the caption itself is changed to the program folder before the
        // dialog opens. That change stays when the dialog is cancelled.
        if (Trim(DDirname->Caption()).empty()) DDirname->SetCaption(ProgramFolder);
        try {
            // A stored folder may no longer exist. The inner catch keeps such a failure from
            // closing the dialog, in which the user can then choose another folder.
            dialog->DList->SetDirectory(DDirname->Caption());
        } catch (const std::exception&) {
            // The list starts where it can.
        }
        // Any result but OK leaves before CatalogDataFolder is assigned, so the current catalog
        // and the panels stay as they were.
        if (dialog->ShowModal() != mrOk) {
            dialog->Free();
            return;
        }
        // Read now, since the list is destroyed with the dialog.
        DDirname->SetCaption(dialog->DList->Directory());
    } catch (...) {
        dialog->Free();
        throw;
    }
    dialog->Free();
    // The global must be set before the calls that follow: none of them is given a folder, nor is
    // the store below.
    CatalogDataFolder = DDirname->Caption();
    RememberDataFolder();
    // As at start-up: the current catalog opens in the new folder when its tables are there, else
    // the catalogs found there are offered.
    OfferCatalogsInChosenFolder(true);
    // The store comes after the offer because the user may just have picked a different catalog,
    // and the panels are refreshed last so that they show the result.
    catalog::TCatalogStore store;
    store.OpenCatalog(false);
    SetStatPanels();
}

void TMainForm::SelectCreateCatalog1Click(TObject*) {
    catalog::ShowSelectCatalogForm();
    // Copied whatever way the window was closed, because the current catalog may have changed, or
    // may be gone, even when the window ends with Cancel.
    ActiveCatalogName->SetCaption(catalog::CurrentCatalogName);
    SetStatPanels();
}

void TMainForm::ConvertOldCatalogs1Click(TObject*) {
    catalog::oldformat::ShowConvertForm();
    SetStatPanels();
}

void TMainForm::CatalogDisks1Click(TObject*) {
    // The form gets a callback so that it can refresh the panels of the main window while it is
    // still open. Capturing this is sound, as the form is freed before the method returns. The
    // call after it covers the state at closing.
    ShowModalPrepared<cataloging::TCatalogDiskSpecForm>([this](cataloging::TCatalogDiskSpecForm& Form) {
        Form.RefreshStatPanels = [this] { SetStatPanels(); };
    });
    SetStatPanels();
}

void TMainForm::UnCatalogDisks1Click(TObject*) {
    // The flag has to be set between creating and showing the form, which is what
    // ShowModalPrepared offers.
    ShowModalPrepared<cataloging::TSelectVolumeIDForm>(
        [](cataloging::TSelectVolumeIDForm& Form) { Form.ForCommentEditor = false; });
    SetStatPanels();
}

// An import adds volumes, so the counts are refreshed too.
void TMainForm::TextFileImport1Click(TObject*) {
    tools::ShowImportFilesForm();
    SetStatPanels();
}

void TMainForm::ImportFileComments1Click(TObject*) {
    tools::ShowImportFileCommentForm();
}

void TMainForm::DirectoryOfADisk1Click(TObject*) {
    reports::ShowDirectoryOfADisk();
}

void TMainForm::ViewPurgeCatalogActivityLog1Click(TObject*) {
    catalog::ShowModalForm<cataloging::TViewCatalogActivityLogForm>();
}

void TMainForm::KillSpecificFileEntriesInThisCatalog1Click(TObject*) {
    catalog::ShowModalForm<tools::TEraseSpecificFileEntriesForm>();
    SetStatPanels();
}

void TMainForm::LabelADisk1Click(TObject*) {
    ShowModalPrepared<cataloging::TDiskLabelForm>(
        [](cataloging::TDiskLabelForm& Form) { Form.FromCataloguing = false; });
}

void TMainForm::ManageCatalogs1Click(TObject*) {
    cataloging::ShowCatalogManagerForm();
    SetStatPanels();
}

void TMainForm::CompareCatalogs1Click(TObject*) {
    catalog::ShowModalForm<tools::TCompareCatalogsForm>();
}

void TMainForm::OffloadFilesToOfflineMedia1Click(TObject*) {
    catalog::ShowModalForm<tools::TDiskFillForm>();
    ActiveCatalogName->SetCaption(catalog::CurrentCatalogName);
    SetStatPanels();
}

// One window serves three commands, told apart by Mode: 0 for duplicates, 1 for general cleanup
// and 2 for retrieving. The name and the panels are refreshed in all three modes.
void TMainForm::RunCleanupWindow(int Mode) {
    tools::ShowDupCleanForm(Mode);
    ActiveCatalogName->SetCaption(catalog::CurrentCatalogName);
    SetStatPanels();
}

void TMainForm::DuplicateRedundantFileCleanup1Click(TObject*) {
    RunCleanupWindow(0);
}

void TMainForm::GeneralFileCleanup1Click(TObject*) {
    RunCleanupWindow(1);
}

void TMainForm::RetrieveCatalogedFiles1Click(TObject*) {
    RunCleanupWindow(2);
}

void TMainForm::IncludeExcludeSpecs1Click(TObject*) {
    catalog::ShowModalForm<cataloging::TIncludeExcludeForm>();
}

void TMainForm::MainWindowAppearanceOptions1Click(TObject*) {
    ShowAppearanceOptions(*this);
}

void TMainForm::ToolsSettings1Click(TObject*) {
    catalog::ShowToolsSettingsForm();
}

void TMainForm::DiagnoseRepairTables1Click(TObject*) {
    ShowRepairForm();
}

void TMainForm::Contents1Click(TObject*) {
    Application->HelpCommand(platform::HELP_FINDER, 0);
}

void TMainForm::Index1Click(TObject*) {
    // Static, because only its address is passed on, as an integer: the characters stay readable
    // after this method has returned.
    static const char kNoKey[] = "";
    Application->HelpCommand(platform::HELP_PARTIALKEY, reinterpret_cast<uintptr_t>(kNoKey));
}

void TMainForm::HowToUseHelp1Click(TObject*) {
    Application->HelpCommand(platform::HELP_HELPONHELP, 0);
}

void TMainForm::AboutWindows1Click(TObject*) {
    // The component is made at the end of BuildMainMenu, which must therefore have run before this
    // command.
    UtShellAbout1->Execute();
}

void TMainForm::About1Click(TObject*) {
    catalog::ShowModalForm<TAboutForm>();
}

}  // namespace app
