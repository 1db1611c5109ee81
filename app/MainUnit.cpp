/*
 * Builds the program's main window and carries it through start-up. The constructor creates the
 * controls and the components that store settings; FormShow then settles the data folder, the
 * program tables and the current catalog, and fills the status panels from the result. The
 * captions of DDirname, DDirReal and ActiveCatalogName double as stored settings, which FormShow
 * copies into the globals CatalogDataFolder and CurrentCatalogName for the later steps. One
 * DataTable serves both the program tables and the catalog counts, so it is closed before it is
 * pointed at another table.
 */
#include "app/MainUnit.h"

#include "app/ProgramIdentity.h"
#include "app/StartupCatalogs.h"
#include "catalog/CatalogFolderForm.h"
#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/MessageWindow.h"
#include "catalog/ProgramTables.h"
#include "controls/entry/CtlState.h"
#include "controls/kit/KitTipDlg.h"
#include "controls/kit/StyledGrad.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Seams.h"
#include "framework/core/SysUtils.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/FileCtrl.h"
#include "framework/stdctrls/Label.h"
#include "framework/stdctrls/Menus.h"
#include "platform/FolderPlace.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"
#include "reports/output/ReportOutputForms.h"

namespace app {

using namespace framework;
using namespace catalog;

TMainForm* MainForm = nullptr;

namespace {
constexpr int kMinWidth = 590;
constexpr int kMinHeight = 375;
constexpr int kMinHeightWithoutPanels = 110;

// The properties the component state keeps between runs.
constexpr const char* kStoredProperties =
    "DDirname.Caption\n"
    "DDirReal.Caption\n"
    "ActiveCatalogName.Caption\n"
    "MainOptPanel.Visible\n"
    "SubOptPanel.Color\n"
    "SubOptPanel.Visible\n"
    "MainOptGradient.FromColor\n"
    "MainOptGradient.ToColor\n"
    "MainOptGradient.Direction\n"
    "SubOptGradient.FromColor\n"
    "SubOptGradient.ToColor\n"
    "SubOptGradient.Direction\n"
    "ACGradient.FromColor\n"
    "ACGradient.ToColor\n"
    "ACGradient.Direction\n"
    "DCGradient.FromColor\n"
    "DCGradient.ToColor\n"
    "DCGradient.Direction\n"
    "FCGradient.FromColor\n"
    "FCGradient.ToColor\n"
    "FCGradient.Direction\n"
    "ACHeader.Font\n"
    "ActiveCatalogName.Font\n"
    "DCHeader.Font\n"
    "DisksInCatalog.Font\n"
    "FCHeader.Font\n"
    "FilesInCatalog.Font\n"
    "Tips.ShowAtStart\n";

// Callers turn ParentFont off first, so that the control keeps this font instead of following its
// parent's.
void SetLook(TFont& Font, const char* Name, int Size, TFontStyles Style, TColor Color) {
    Font.Name = Name;
    Font.SetSize(Size);
    Font.Style = Style;
    Font.Color = Color;
}

// A caption panel at the top of an option panel.
TPanel* NewHeaderPanel(TComponent& Owner, TWinControl& Parent, const char* Name, const char* Caption) {
    auto* p = NewComponent<TPanel>(&Owner);
    p->SetName(Name);
    p->SetParent(&Parent);
    p->SetAlign(alTop);
    p->SetHeight(29);
    p->SetCaption(Caption);
    p->SetParentFont(false);
    SetLook(p->Font(), "Arial", 10, fsBold | fsItalic, clMaroon);
    return p;
}

kit::TStyledGradient* NewGradient(TComponent& Owner, TWinControl& Parent, const char* Name, TColor Color) {
    auto* g = NewComponent<kit::TStyledGradient>(&Owner);
    g->SetName(Name);
    g->SetParent(&Parent);
    g->SetAlign(alClient);
    g->SetColorBands(256);
    // Both ends start in the same colour, so the area looks flat until other colours are set, for
    // example from the stored properties.
    g->SetFromColor(Color);
    g->SetToColor(Color);
    return g;
}

// The record count of a table of the current catalog as Format shows it; "Error" when the table
// cannot be opened or counted (the table is left closed either way).
std::string CountText(dbsql::TDbTable& Table, const std::string& Suffix, std::string (*Format)(int)) {
    try {
        // The table is shared and may still be open on something else; its database and table
        // names are set while it is closed.
        Table.Close();
        Table.SetDatabaseName(CatalogDataFolder);
        // A catalog is a set of tables with a common name: for "Music", the suffix "_SUM" gives
        // the table "Music_SUM".
        Table.SetTableName(CurrentCatalogName + Suffix);
        Table.Open();
        const int count = Table.RecordCount();
        Table.Close();
        return Format(count);
    } catch (const std::exception&) {
        // Closing can fail as well after a failed open. That second failure is dropped so the
        // caller still gets its text, which lets SetStatPanels go on to the next count.
        try {
            Table.Close();
        } catch (const std::exception&) {
        }
        return "Error";
    }
}
}  // namespace

std::string FormatDiskCount(int Count) {
    // The closing 0 of the pattern makes an empty catalog show "0" rather than nothing; 12345
    // shows as "12,345" where the comma is the separator.
    return FormatFloat("#,###,##0", Count);
}

std::string FormatFileCount(int Count) {
    return FormatFloat("#,###,###,##0", Count);
}

std::string MainWindowCaption() {
    return "Korvane " + EditionText() + " Version " + VersionNumberText() + "  (Created " + BuildDateText +
           ")";
}

// Creation order matters here: panels with the same alignment stack in the order they are made,
// and the six option buttons must exist before MainOptPanelResize runs, as it touches all of them.
TMainForm::TMainForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("MainForm");
    SetCaption("Korvane");
    Position = poDefaultPosOnly;
    SetBounds(Left(), Top(), 590, 375);
    Constraints().SetMinWidth(kMinWidth);
    Constraints().SetMinHeight(kMinHeight);
    SetParentFont(false);
    SetLook(Font(), "Arial", 10, 0, clWindowText);

    Store = NewComponent<entry::TCtlRegistryStore>(this);
    Store->SetName("Store");

    DataTable = NewComponent<dbsql::TDbTable>(this);
    DataTable->SetName("DataTable");

    BuildMainMenu();
    MakeTips();
    SetMenu(MainMenu1);

    // Bottom panels first: the first one aligned to the bottom lies lowest.
    CopyrightPanel = NewComponent<TPanel>(this);
    CopyrightPanel->SetName("CopyrightPanel");
    CopyrightPanel->SetParent(this);
    CopyrightPanel->SetAlign(alBottom);
    CopyrightPanel->SetHeight(22);
    CopyrightPanel->SetParentFont(false);
    SetLook(CopyrightPanel->Font(), "Arial", 8, fsItalic, clMaroon);
    CopyrightPanel->SetCaption("");
    DDirname = NewComponent<TLabel>(this);
    DDirname->SetName("DDirname");
    DDirname->SetParent(CopyrightPanel);
    DDirname->SetCaption("");
    DDirname->SetVisible(false);
    DDirReal = NewComponent<TLabel>(this);
    DDirReal->SetName("DDirReal");
    DDirReal->SetParent(CopyrightPanel);
    DDirReal->SetCaption("");
    DDirReal->SetVisible(false);

    StatPanel = NewComponent<TPanel>(this);
    StatPanel->SetName("StatPanel");
    StatPanel->SetParent(this);
    StatPanel->SetAlign(alBottom);
    StatPanel->SetHeight(43);
    StatPanel->SetBevelOuter(bvNone);
    StatPanel->SetCaption("");
    // Right-aligned panels: the first one lies rightmost.
    FCPanel = NewStatusPanel("FCPanel", 170, alRight, FCGradient);
    FCHeader = NewStatusLabel(*FCPanel, "FCHeader", true, "Files Cataloged");
    FilesInCatalog = NewStatusLabel(*FCPanel, "FilesInCatalog", false, "");
    DCPanel = NewStatusPanel("DCPanel", 139, alRight, DCGradient);
    DCHeader = NewStatusLabel(*DCPanel, "DCHeader", true, "Disks Cataloged");
    DisksInCatalog = NewStatusLabel(*DCPanel, "DisksInCatalog", false, "");
    ACPanel = NewStatusPanel("ACPanel", 0, alClient, ACGradient);
    ACHeader = NewStatusLabel(*ACPanel, "ACHeader", true, "Active Catalog");
    ActiveCatalogName = NewStatusLabel(*ACPanel, "ActiveCatalogName", false, "");

    MainOptPanel = NewComponent<TPanel>(this);
    MainOptPanel->SetName("MainOptPanel");
    MainOptPanel->SetParent(this);
    MainOptPanel->SetAlign(alLeft);
    MainOptPanel->SetWidth(112);
    MainOptPanel->SetColor(clTeal);
    MainOptPanel->SetBevelOuter(bvLowered);
    MainOptPanel->SetBevelWidth(2);
    MainOptPanel->SetCaption("");
    MainOptHeaderPanel = NewHeaderPanel(*this, *MainOptPanel, "MainOptHeaderPanel", "Main Options");
    MainOptGradient = NewGradient(*this, *MainOptPanel, "MainOptGradient", clTeal);
    CatalogingBtn = NewOptionButton("CatalogingBtn", "Cataloging");
    ReportsBtn = NewOptionButton("ReportsBtn", "Reports");
    ToolsBtn = NewOptionButton("ToolsBtn", "Tools");
    SettingsBtn = NewOptionButton("SettingsBtn", "Settings");
    HelpBtn = NewOptionButton("HelpBtn", "Help");
    CloseBtn = NewOptionButton("CloseBtn", "Exit Program");
    CatalogingBtn->OnClick = [this](TObject* Sender) { CatalogingBtnClick(Sender); };
    ReportsBtn->OnClick = [this](TObject* Sender) { ReportsBtnClick(Sender); };
    ToolsBtn->OnClick = [this](TObject* Sender) { ToolsBtnClick(Sender); };
    SettingsBtn->OnClick = [this](TObject* Sender) { SettingsBtnClick(Sender); };
    HelpBtn->OnClick = [this](TObject* Sender) { HelpBtnClick(Sender); };
    CloseBtn->OnClick = [this](TObject* Sender) { CloseBtnClick(Sender); };
    MainOptPanel->OnResize = [this](TObject* Sender) { MainOptPanelResize(Sender); };
    // Places the buttons once by hand, because the panel got its size before the handler was
    // attached.
    MainOptPanelResize(this);

    SubOptPanel = NewComponent<TPanel>(this);
    SubOptPanel->SetName("SubOptPanel");
    SubOptPanel->SetParent(this);
    // Takes whatever the left panel and the two bottom rows leave over.
    SubOptPanel->SetAlign(alClient);
    SubOptPanel->SetColor(clNavy);
    SubOptPanel->SetCaption("");
    SubOptHeaderPanel = NewHeaderPanel(*this, *SubOptPanel, "SubOptHeaderPanel", "Sub-Options");
    SubOptGradient = NewGradient(*this, *SubOptPanel, "SubOptGradient", clNavy);

    FormState = NewComponent<entry::TCtlFormState>(this);
    FormState->SetName("FormState");
    FormState->SetStorage(Store);
    FormState->SetSection("TMainForm");
    ComponentState = NewComponent<entry::TCtlComponentState>(this);
    ComponentState->SetName("ComponentState");
    ComponentState->SetStorage(Store);
    ComponentState->SetSection("TMainForm");
    // Each line is a component name and a property, so the names must match those given with
    // SetName above. Renaming a control without changing the list loses its stored value.
    ComponentState->StoredProperties().SetText(kStoredProperties);
    ChoiceState = NewComponent<entry::TCtlComponentState>(this);
    ChoiceState->SetName("ChoiceState");
    ChoiceState->SetStorage(Store);
    ChoiceState->SetSection("TMainForm");
    // A subset of the ComponentState list in the same section, so SetStatPanels can write the
    // folder and catalog at once without also saving colours and fonts.
    ChoiceState->StoredProperties().SetText(
        "DDirname.Caption\nDDirReal.Caption\nActiveCatalogName.Caption\n");

    // What FormShow raises ends it there and goes to the application's handler; the window opens.
    OnShow = [this](TObject* Sender) {
        try {
            FormShow(Sender);
        } catch (...) {
            Application->HandleException(this);
        }
    };
}

TMainForm::~TMainForm() {
    // The panels are resized while the base classes take the window apart.
    MainOptPanel->OnResize = nullptr;
    // Takes the sub-option frame away while the panels and buttons it works with still exist.
    ActivateFrame(0);
    // Clears the global only if it refers to this window, so destroying another instance leaves it
    // alone.
    if (MainForm == this) MainForm = nullptr;
}

TSpeedButton* TMainForm::NewOptionButton(const char* Name, const char* Caption) {
    auto* b = NewComponent<TSpeedButton>(this);
    b->SetName(Name);
    b->SetParent(MainOptPanel);
    b->SetCaption(Caption);
    // Buttons sharing a group index release one another, so at most one is down; AllowAllUp also
    // lets a click on the pressed button release it, leaving none down.
    b->SetGroupIndex(1);
    b->SetAllowAllUp(true);
    // Left and width are final: 6 + 100 + 6 fills the 112-pixel panel. Top and height are
    // provisional, since MainOptPanelResize sets them for each button.
    b->SetBounds(6, 37, 100, 48);
    b->SetParentFont(false);
    SetLook(b->Font(), "Arial", 10, fsBold, clWindowText);
    return b;
}

TPanel* TMainForm::NewStatusPanel(const char* Name, int Width, TAlign Align,
                                  kit::TStyledGradient*& Gradient) {
    auto* p = NewComponent<TPanel>(this);
    p->SetName(Name);
    p->SetParent(StatPanel);
    p->SetAlign(Align);
    // A width of 0 means the panel is sized by its alignment, as ACPanel is: it fills what the two
    // right-aligned panels leave.
    if (Width > 0) p->SetWidth(Width);
    p->SetBevelOuter(bvLowered);
    p->SetCaption("");
    // The first two letters carry over, so "FCPanel" gets "FCGradient". The stored property list
    // refers to the gradients by these names, so a new panel needs a two-letter prefix too.
    std::string gradient = std::string(Name).substr(0, 2) + "Gradient";
    Gradient = NewGradient(*this, *p, gradient.c_str(), clBtnFace);
    // Undoes the client alignment NewGradient has set, which would otherwise override the explicit
    // bounds below.
    Gradient->SetAlign(alNone);
    // Inside the lowered bevel, so the frame stays visible.
    Gradient->SetBounds(1, 1, (Width > 0 ? Width : 200) - 2, 41);
    // Anchoring all four sides keeps the one-pixel margin when the panel is resized. FCPanel, 170
    // wide, starts with a gradient 168 wide and 41 high inside the 43-pixel row.
    Gradient->SetAnchors(akLeft | akTop | akRight | akBottom);
    return p;
}

TLabel* TMainForm::NewStatusLabel(TPanel& Panel, const char* Name, bool Header, const char* Caption) {
    auto* l = NewComponent<TLabel>(this);
    l->SetName(Name);
    l->SetParent(&Panel);
    l->SetAutoSize(false);
    l->SetAlignment(taCenter);
    // Lets the gradient behind the label show through.
    l->SetTransparent(true);
    l->SetParentFont(false);
    if (Header)
        SetLook(l->Font(), "Arial", 10, fsItalic, clBlue);
    else
        SetLook(l->Font(), "Arial", 12, fsBold, clWindowText);
    // Two pixels stay free on each side, so a panel 170 wide gets labels of 166. The header takes
    // rows 2 to 18 and the value starts at 20, so they do not overlap.
    const int width = Panel.Width() - 4;
    l->SetBounds(2, Header ? 2 : 20, width, Header ? 17 : 20);
    l->SetAnchors(akLeft | akTop | akRight);
    l->SetCaption(Caption);
    return l;
}

void TMainForm::MainOptPanelResize(TObject*) {
    if (!MainOptPanel->Visible()) return;
    // The 60 is the 37 above the first button, five gaps of 4 and 3 below the last. A panel 300
    // high gives buttons of 40 with tops at 37, 81, 125, 169, 213 and 257, ending at 297. The
    // division rounds down, so up to 5 more pixels may stay free at the bottom.
    const int height = (MainOptPanel->Height() - 60) / 6;
    int top = 37;
    for (TSpeedButton* b : {CatalogingBtn, ReportsBtn, ToolsBtn, SettingsBtn, HelpBtn, CloseBtn}) {
        b->SetBounds(b->Left(), top, b->Width(), height);
        top += height + 4;
    }
}

// Expects the stored properties to be back in the controls by now: the folder, the catalog name
// and the panel's visibility are all read from them.
void TMainForm::FormShow(TObject*) {
    Randomize();
    OpenReportCount = 0;
    CustomSummaryReportsOpen = false;
    CustomFileReportsOpen = false;
    CurrentFrame = 0;

    SetCaption(MainWindowCaption());
    About1->Caption = "About Korvane " + EditionText();
    CopyrightPanel->SetCaption(CopyrightLine);
    // The constructor assumed visible panels; this corrects the limit once the stored visibility
    // is known.
    Constraints().SetMinHeight(MainOptPanel->Visible() ? kMinHeight : kMinHeightWithoutPanels);

    // Cuts the file name off but keeps the separator, so "C:\Apps\Korvane.exe" becomes "C:\Apps\"
    // and file names can be appended directly.
    std::string folder = platform::GetModuleFileName();
    while (!folder.empty() && folder.back() != ':' && folder.back() != '\\') folder.pop_back();
    ProgramFolder = folder;
    Application->HelpFile = ProgramFolder + "Korvane.HLP";

    // Needs ProgramFolder, its fallback, and may change DDirname, so it stands between setting the
    // one and reading the other.
    CheckDataFolder();
    CatalogDataFolder = DDirname->Caption();
    RememberDataFolder();
    CurrentCatalogName = ActiveCatalogName->Caption();

    CheckProgramTables();
    // After the folder dialog has run, the remembered catalog name may belong to a different
    // folder, so the choice is offered again before anything is opened.
    if (FDataFolderChosen) OfferCatalogsInChosenFolder();

    // A wait for another process at the opening is shown in the shared message window, where the
    // user may end it.
    TCatalogStore store;
    store.OpenCatalog(false);

    // Must follow the opening, because it shows CurrentCatalogName and CatalogReadOnly as they
    // stand and counts the records of that catalog.
    SetStatPanels();
    reports::PrintedFooterText = "Korvane " + EditionText() + " Version " + VersionNumberText();
    Tips->SetCaptionTitle("Korvane " + EditionText() + " Tips & Tricks");
}

// Handles three cases: no folder remembered, a folder with a matching native record, and a drive
// path alone. The first goes straight to the folder dialog; the others reach it only when the
// folder cannot be used.
void TMainForm::CheckDataFolder() {
    const std::string folder = DDirname->Caption();
    if (Trim(folder).empty()) {
        // The dialog starts from this folder, and it stays the data folder if the user cancels.
        DDirname->SetCaption(ProgramFolder);
        RunFolderDialog();
        return;
    }
    // The folder itself was remembered with the drive path: find it through whatever drive holds it
    // in this run's drive map, which may differ from the last run's.
    const std::string native = RememberedNativeFolder(DDirReal->Caption(), folder);
    if (!native.empty()) {
        const platform::TFolderPlace place = platform::LocateNativeFolder(native);
        if (place.Error == platform::ERROR_SUCCESS) {
            // Keeps the trailing backslash as the user's path had it: "D:\Cat\" now found on E:
            // becomes "E:\Cat\", while "D:\Cat" becomes "E:\Cat". Reading back() is fine because a
            // blank folder has already returned.
            DDirname->SetCaption(folder.back() == '\\' ? platform::IncludeTrailingBackslash(place.Windows)
                                                       : place.Windows);
            return;
        }
        // Named as the user knows it: by the drive path while the drives still name it so, else
        // by the folder itself.
        const std::string now = platform::NativeToWindowsPath(native);
        // Both sides get a trailing backslash before comparing, so "D:\Cat" and "D:\Cat\" count as
        // the same path.
        const bool samePath = !now.empty() && platform::IncludeTrailingBackslash(now) ==
                                                  platform::IncludeTrailingBackslash(folder);
        ReportUnusableDataFolder(samePath ? folder : platform::NativeNameToAnsi(native), place.Error);
        return;
    }
    // Without a native record the drive path is all there is to check, so a missing folder is the
    // one reason reported.
    if (!DirectoryExists(folder)) ReportUnusableDataFolder(folder, platform::ERROR_PATH_NOT_FOUND);
}

void TMainForm::ReportUnusableDataFolder(const std::string& Shown, uint32_t Error) {
    // Finishes the sentence that starts with the folder's name in the message below, so each text
    // has to read on from there.
    std::string why;
    switch (Error) {
        case platform::ERROR_PATH_NOT_FOUND:
        case platform::ERROR_FILE_NOT_FOUND:
            why = "Does Not Exist.";
            break;
        case platform::ERROR_DIRECTORY:
            why = "Is Not A Folder.";
            break;
        case platform::ERROR_INVALID_DRIVE:
            why = "Lies On No Drive Of The Drive Map In Use.";
            break;
        default:
            why = "Cannot Be Opened (" + platform::SystemErrorText(Error) + ").";
            break;
    }
    MessageBeep(MB_ICONHAND);
    MessageDlg("The Folder Currently Set For The Location Of Your Catalog Data\r\n\r\n(" + Shown +
                   ")\r\n\r\n" + why +
                   "  You Will Need To Select Another Location After You Close This Dialog Box.",
               mtError, {mbOK}, 0);
    // Replaces the unusable folder before the dialog opens, so cancelling leaves the program
    // folder and not the one just refused.
    DDirname->SetCaption(ProgramFolder);
    RunFolderDialog();
}

namespace {
// The native folder is kept in the settings as plain text: bytes outside printable ASCII, and "%",
// as "%" and two hexadecimal digits.
std::string EncodeNativeFolder(const std::string& Native) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : Native) {
        // Made unsigned first: with a signed char, bytes from 0x80 up would be negative and index
        // outside kHex.
        const auto c = static_cast<unsigned char>(ch);
        // Spaces are encoded as well, and "%" must be, or decoding would take it for the start of
        // a code: "/My Disks 5%" becomes "/My%20Disks%205%25".
        if (c <= 0x20 || c >= 0x7F || c == '%') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// Returns -1 for anything that is no hexadecimal digit. Lower case is accepted too, although
// EncodeNativeFolder writes upper case.
int HexDigitValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
}

// Empty when the text is no encoded absolute folder.
std::string DecodeNativeFolder(const std::string& Text) {
    std::string out;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] != '%') {
            out += Text[i];
            continue;
        }
        // Both digits must be present: in "/a%20" the "%" is at 2 and 4 < 5 passes, while "/a%2"
        // is refused as a whole rather than decoded in part.
        if (i + 2 >= Text.size()) return {};
        const int hi = HexDigitValue(Text[i + 1]);
        const int lo = HexDigitValue(Text[i + 2]);
        if (hi < 0 || lo < 0) return {};
        out += static_cast<char>(hi * 16 + lo);
        // Moves to the second digit; the loop's own step then goes past it.
        i += 2;
    }
    // A zero byte can come out of "%00" and would end the path early wherever it is used as a C
    // string.
    if (out.empty() || out.front() != '/' || out.find('\0') != std::string::npos) return {};
    return out;
}
}  // namespace

std::string TMainForm::RememberedNativeFolder(const std::string& Record, const std::string& Folder) {
    // The record is the drive path it was taken with, "|" (which no drive path holds) and the
    // native folder; a drive path set without it (by an older version) has no native folder.
    const std::size_t bar = Record.find('|');
    // The part before the bar must equal Folder exactly, including case and trailing backslash.
    // With "D:\Cat|/mnt/Cat", the folder "D:\Cat" yields "/mnt/Cat", but "D:\New" yields nothing,
    // so an outdated record cannot redirect a newly set path.
    if (bar == std::string::npos || Record.compare(0, bar, Folder) != 0) return {};
    // The first bar separates the two parts, so a further bar inside the native folder stays part
    // of it.
    return DecodeNativeFolder(Record.substr(bar + 1));
}

void TMainForm::RememberDataFolder() {
    // Works from CatalogDataFolder, which FormShow has just copied from DDirname, so the record's
    // prefix matches the stored drive path in the next run. If there is no native folder the
    // record is emptied, and that run checks the drive path alone.
    const std::string native = platform::NativeFolderOf(CatalogDataFolder);
    DDirReal->SetCaption(native.empty() ? std::string()
                                        : CatalogDataFolder + "|" + EncodeNativeFolder(native));
}

void TMainForm::RunFolderDialog() {
    // Set before the dialog opens, so it also holds when the user cancels.
    FDataFolderChosen = true;
    auto* dialog = TCustomForm::Create<TCatalogFolderForm>(Application);
    try {
        dialog->DList->SetDirectory(DDirname->Caption());
        // Any other answer leaves DDirname as the caller prepared it.
        if (dialog->ShowModal() == mrOk) DDirname->SetCaption(dialog->DList->Directory());
    } catch (...) {
        // The dialog is released on this path as well before the exception goes on to the caller.
        dialog->Free();
        throw;
    }
    dialog->Free();
}

void TMainForm::CheckProgramTables() {
    for (const TTableSchema* schema : ProgramTableSchemas()) {
        DataTable->Close();
        DataTable->SetDatabaseName(ProgramFolder);
        DataTable->SetTableName(schema->TableName);
        const bool existed = DataTable->Exists();
        if (existed) {
            // Read as the table is opened for use; no version changes anything.
            if (DataTable->GetUserMajorVersion() == 1) (void)DataTable->GetUserMinorVersion();
        } else {
            DefineTable(*DataTable, *schema);
            DataTable->CreateTable();
        }
        // Compares addresses, not names, so the list must hold the very object
        // KorvaneOptionsSchema returns. Only this table is opened here; the others are just
        // checked or created.
        if (schema == &KorvaneOptionsSchema()) {
            DataTable->Open();
            // An existing table is read from its first record; one just created is empty and needs
            // a record inserted before LoadOptions can read it.
            if (existed) {
                DataTable->First();
            } else {
                InsertNewOptionsRecord(*DataTable);
            }
            LoadOptions(*DataTable);
            DataTable->Close();
        }
    }
}

void TMainForm::SetStatPanels() {
    // Comes before the save below, because ChoiceState stores the label's caption and not the
    // global.
    ActiveCatalogName->SetCaption(CurrentCatalogName);
    // The choices reach the settings at once, not only at Exit.
    const std::string chosen = DDirname->Caption() + "\n" + DDirReal->Caption() + "\n" + CurrentCatalogName;
    // FSavedChoices starts empty while this text has at least its two line breaks, so the first
    // call saves; later calls write only after a change.
    if (chosen != FSavedChoices) {
        try {
            ChoiceState->SaveState();
            // Reached only when the save succeeded, so a failed one is tried again at the next
            // refresh.
            FSavedChoices = chosen;
        } catch (const std::exception&) {
            // Settings that cannot be written now are written at Exit, as always.
        }
    }
    // A catalog opened read-only says so where the user sees it, as long as it stays open.
    ACHeader->SetCaption(CatalogReadOnly && !CurrentCatalogName.empty() ? "Active Catalog (Read-Only)"
                                                                        : "Active Catalog");
    // With no catalog there are no tables to count, so the panels are blank instead of showing
    // "Error".
    if (CurrentCatalogName.empty()) {
        DisksInCatalog->SetCaption("");
        FilesInCatalog->SetCaption("");
        return;
    }
    // The two counts are taken separately, so one can show "Error" while the other is right.
    DisksInCatalog->SetCaption(CountText(*DataTable, "_SUM", FormatDiskCount));
    FilesInCatalog->SetCaption(CountText(*DataTable, "_CAT", FormatFileCount));
}

void TMainForm::ExitProgram1Click(TObject*) {
    // The question appears only while reports are open; any answer but Yes keeps the program
    // running.
    if (OpenReportCount != 0 &&
        MessageDlg("You Have Reports Open - Are You Sure You Want To Close This Program?", mtConfirmation,
                   {mbYes, mbNo}, 0) != mrYes)
        return;
    Application->Terminate();
}

void TMainForm::CloseBtnClick(TObject* Sender) {
    ExitProgram1Click(Sender);
}

}  // namespace app
