/*
 * Builds a two-page window that verifies tables and repairs the damaged ones, writing what happens
 * into a log on the page. Showing the form fills both lists from the files in the two folders; a
 * click on either action button then goes through DiagnoseBtnClick to CheckTable, which runs the
 * engine on the selected table. While the engine works, its events come back through the handlers
 * to Progress and AddLine, which share FLastStep to decide whether a report replaces the last log
 * line or gets a new one.
 */
#include "app/RepairUnit.h"

#include <algorithm>
#include <string_view>

#include "catalog/CatalogOperations.h"
#include "catalog/FormParts.h"
#include "catalog/Globals.h"
#include "controls/entry/CtlState.h"
#include "controls/grid/CtlNotebook.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/ComCtrls.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/ListBox.h"
#include "framework/stdctrls/Memo.h"
#include "framework/ui/Graphics.h"
#include "platform/Files.h"

namespace app {

using namespace framework;

namespace {

// Taken off the form's full height, not its client height, so the strip must hold the window's own
// frame as well as the 8 pixel gap and the 33 pixel buttons.
constexpr int kButtonsHeight = 78;

// FileName has to be in upper case, because ProgramTableLabel compares it exactly with an
// upper-cased name.
struct TTableLabel {
    const char* FileName;
    const char* Label;
};
constexpr TTableLabel kLabels[] = {
    {"CATALOGCONFIGS.DAT", "Catalog Config Data"},
    {"KORVANEOPTIONS.DAT", "Korvane Options"},
    {"CATEGORIES.DAT", "File Categories"},
    {"CIPROFILES.DAT", "Comment Import Profiles"},
    {"FIPROFILES.DAT", "File Import Profiles"},
    {"CUSTOMFILEREPORTDEFS.DAT", "Custom File Reports"},
    {"CUSTOMSUMMARYREPORTDEFS.DAT", "Custom Summary Reports"},
    {"CATALOGOPERATIONS.DAT", "Catalog Operations"},
    {"NEW.DAT", "Cataloging Work Table"},
};

// An empty folder stays empty: adding a backslash would turn the mask into one for the root of the
// drive.
std::string WithBackslash(const std::string& Folder) {
    if (Folder.empty() || Folder.back() == '\\') return Folder;
    return Folder + "\\";
}

// The names of the files (not folders) that match Mask, as the file system spells them.
std::vector<std::string> FilesMatching(const std::string& Mask) {
    std::vector<std::string> names;
    platform::WIN32_FIND_DATA data;
    platform::HANDLE search = platform::FindFirstFile(Mask, data);
    // A folder with no match and a search that fails both give an empty list, without an error.
    if (search == platform::INVALID_HANDLE_VALUE) return names;
    // FindFirstFile has already filled in the first match, so the test for the next one comes at
    // the end of the loop.
    do {
        if (!(data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
    } while (platform::FindNextFile(search, data));
    platform::FindClose(search);
    return names;
}

// The file name of a list item "Label (File.DAT)": between the first "(" and the ")" that ends it.
std::string FileNameOfItem(const std::string& Item) {
    // "Korvane Options (KorvaneOptions.DAT)" gives "KorvaneOptions.DAT". The search takes the
    // first "(", so no label in kLabels may contain one. An item without "(" comes back unchanged.
    const size_t open = Item.find('(');
    if (open == std::string::npos) return Item;
    std::string name = Item.substr(open + 1);
    if (!name.empty() && name.back() == ')') name.pop_back();
    return name;
}

// The form owns the header, so Name must differ between the headers of the two pages; BuildPage
// adds the page number for that.
TPanel* NewHeader(TComponent& Owner, TWinControl& Parent, const std::string& Name, const char* Caption) {
    auto* header = NewComponent<TPanel>(&Owner);
    header->SetName(Name);
    header->SetParent(&Parent);
    header->SetAlign(alTop);
    header->SetHeight(22);
    header->SetCaption(Caption);
    return header;
}

}  // namespace

// The whole file name must match a table entry. For kept copies "KEPT" and "V.DAT" already make 9
// characters, so a size above 9 asks for at least one character between them: "Kept1234_1V.DAT"
// passes, "KeptV.DAT" does not.
std::string ProgramTableLabel(const std::string& FileName) {
    const std::string upper = UpperCase(FileName);
    for (const TTableLabel& l : kLabels)
        if (upper == l.FileName) return l.Label;
    // The copy of a volume an operation keeps until it ends ("Kept<operation>V" and "...E").
    if (upper.starts_with("KEPT") && (upper.ends_with("V.DAT") || upper.ends_with("E.DAT")) &&
        upper.size() > 9)
        return "Kept Copy Of A Volume";
    return "Unknown Table";
}

// The order matters: the panel exists before the notebook that takes its size from it, the pages
// before the table events that write to their logs, and all four buttons before FormResize places
// them.
TRepairForm::TRepairForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("RepairForm");
    SetCaption("Diagnose/Repair Korvane's Tables");
    Position = poScreenCenter;
    SetBounds(Left(), Top(), 680, 420);
    Constraints().SetMinWidth(400);
    Constraints().SetMinHeight(200);

    // Made first because FormState and ComponentState are both given it as their storage further
    // down.
    Store = NewComponent<entry::TCtlRegistryStore>(this);
    Store->SetName("Store");
    MainTable = NewComponent<dbsql::TDbTable>(this);
    MainTable->SetName("MainTable");
    CatTable = NewComponent<dbsql::TDbTable>(this);
    CatTable->SetName("CatTable");

    Panel1 = NewComponent<TPanel>(this);
    Panel1->SetName("Panel1");
    Panel1->SetParent(this);
    Panel1->SetAlign(alTop);
    Panel1->SetBevelOuter(bvNone);
    Panel1->SetCaption("");
    Panel1->SetHeight(Height() - kButtonsHeight);
    Notebook = catalog::NewNotebook(*this, *Panel1, "Notebook", 0, 0, Panel1->Width(), Panel1->Height(),
                                    {"Korvane's Main Tables", "Catalogs"});
    Notebook->SetAlign(alClient);
    BuildPage(0, "Panel4", Panel4, MainTables, MainResults);
    BuildPage(1, "Panel8", Panel8, CatalogTables, CatalogResults);

    DiagnoseBtn = catalog::NewDialogButton(*this, *this, "DiagnoseBtn", bkCustom, 0, 0);
    DiagnoseBtn->SetCaption("&Diagnose");
    RepairBtn = catalog::NewDialogButton(*this, *this, "RepairBtn", bkCustom, 0, 0);
    RepairBtn->SetCaption("&Repair");
    // Both buttons run the same handler, which tells them apart by Sender.
    for (TBitBtn* b : {DiagnoseBtn, RepairBtn})
        b->OnClick = [this](TObject* Sender) { DiagnoseBtnClick(Sender); };
    CloseBtn = catalog::NewDialogButton(*this, *this, "CloseBtn", bkClose, 0, 0);
    CloseBtn->Cancel = true;  // Escape closes the window
    HelpBtn = catalog::NewDialogButton(*this, *this, "HelpBtn", bkHelp, 0, 0, &HelpContext);

    MainTable->OnVerifyProgress = [this](TObject* S, const std::string& Step, int P) {
        MainTableVerifyProgress(S, Step, P);
    };
    MainTable->OnRepairProgress = [this](TObject* S, const std::string& Step, int P) {
        MainTableRepairProgress(S, Step, P);
    };
    CatTable->OnVerifyProgress = [this](TObject* S, const std::string& Step, int P) {
        CatTableVerifyProgress(S, Step, P);
    };
    CatTable->OnRepairProgress = [this](TObject* S, const std::string& Step, int P) {
        CatTableRepairProgress(S, Step, P);
    };
    MainTable->OnVerifyLog = [this](TObject* S, const std::string& Line) { MainTableVerifyLog(S, Line); };
    MainTable->OnRepairLog = [this](TObject* S, const std::string& Line) { MainTableRepairLog(S, Line); };
    CatTable->OnVerifyLog = [this](TObject* S, const std::string& Line) { CatTableVerifyLog(S, Line); };
    CatTable->OnRepairLog = [this](TObject* S, const std::string& Line) { CatTableRepairLog(S, Line); };

    FormState = NewComponent<entry::TCtlFormState>(this);
    FormState->SetName("FormState");
    FormState->SetStorage(Store);
    FormState->SetSection("TRepairForm");
    ComponentState = NewComponent<entry::TCtlComponentState>(this);
    ComponentState->SetName("ComponentState");
    ComponentState->SetStorage(Store);
    ComponentState->SetSection("TRepairForm");
    // One property path per line. The paths use the component names given in BuildPage, so
    // renaming a list panel there loses its stored width.
    ComponentState->StoredProperties().SetText("Panel4.Width\nPanel8.Width\n");

    OnShow = [this](TObject* Sender) { FormShow(Sender); };
    OnResize = [this](TObject* Sender) { FormResize(Sender); };
    // The buttons were made at 0, 0; this call gives them their places before the first resize
    // event.
    FormResize(this);
}

namespace {
// The width the table lists are made with, before the user sizes them.
constexpr int kTableListWidth = 300;
}  // namespace

// Builds one page and hands the created controls back through the three reference parameters, so
// the constructor fills its fields for either page with the same code. The form owns everything
// made here.
void TRepairForm::BuildPage(int Page, const char* ListPanel, TPanel*& List, TListBox*& Box, TMemo*& Log) {
    TWinControl& page = *Notebook->Pages(Page);
    const std::string n = std::to_string(Page);
    List = catalog::NewPanel(*this, page, ListPanel, 0, 0, kTableListWidth, 100, bvNone);
    List->SetAlign(alLeft);
    NewHeader(*this, *List, "ListHeader" + n, "Table List");
    Box = NewComponent<TListBox>(this);
    Box->SetName(Page == 0 ? "MainTables" : "CatalogTables");
    Box->SetParent(List);
    Box->SetAlign(alClient);
    // Sorting means an item's index says nothing about the order in which files were found, so the
    // handlers work from the item's text.
    Box->SetSorted(true);
    // The user sizes the list panel by dragging its right edge.
    auto* splitter = NewComponent<TSplitter>(this);
    splitter->SetName("Splitter" + n);
    splitter->SetParent(&page);
    // Controls aligned left are docked in the order of their left edges, so starting at the list's
    // width puts the splitter on the list's right side.
    splitter->SetBounds(List->Width(), 0, 3, 100);
    splitter->SetAlign(alLeft);
    auto* logPanel = catalog::NewPanel(*this, page, ("LogPanel" + n).c_str(), 0, 0, 100, 100, bvNone);
    // Takes what the list and the splitter leave free, so the log grows when the list is made
    // narrower.
    logPanel->SetAlign(alClient);
    NewHeader(*this, *logPanel, "LogHeader" + n, "Activity Log");
    Log = NewComponent<TMemo>(this);
    Log->SetName(Page == 0 ? "MainResults" : "CatalogResults");
    Log->SetParent(logPanel);
    Log->SetAlign(alClient);
    Log->ScrollBars = ssVertical;
    Log->Lines().Clear();
}

void TRepairForm::FormResize(TObject*) {
    Panel1->SetHeight(Height() - kButtonsHeight);
    const int top = Panel1->Height() + 8;
    // Four buttons of 89 and three gaps of 8 make a row of 380 pixels. With a client width of 680
    // it starts at 150, and each button follows 97 pixels (89 + 8) after the one before.
    int left = (ClientWidth() - 4 * 89 - 3 * 8) / 2;
    for (TBitBtn* b : {DiagnoseBtn, RepairBtn, CloseBtn, HelpBtn}) {
        b->SetBounds(left, top, 89, 33);
        left += 97;
    }
}

void TRepairForm::FormShow(TObject*) {
    Screen->SetCursor(crHourGlass);
    // Lets the window paint before the folder searches begin.
    Application->ProcessMessages();
    for (const std::string& name : FilesMatching(WithBackslash(catalog::ProgramFolder) + "*.DAT"))
        MainTables->Items().Add(ProgramTableLabel(name) + " (" + name + ")");
    // An empty list keeps no selection, and DiagnoseBtnClick then refuses to run.
    if (MainTables->Items().Count() > 0) MainTables->SetItemIndex(0);
    // A catalog is known by its "_SUM" table alone. The 8 characters of "_SUM.DAT" are cut off, so
    // "Games_SUM.DAT" is listed as "Games".
    for (const std::string& name : FilesMatching(WithBackslash(catalog::CatalogDataFolder) + "*_SUM.DAT"))
        CatalogTables->Items().Add(name.substr(0, name.size() - 8));
    if (CatalogTables->Items().Count() > 0) CatalogTables->SetItemIndex(0);
    // Comes after the lists are filled, since the width is measured from their items.
    FitTableList(*Panel4, *MainTables);
    FitTableList(*Panel8, *CatalogTables);
    Screen->SetCursor(crDefault);
}

void TRepairForm::FitTableList(TPanel& List, TListBox& Box) {
    // At the width it is made with, the list panel widens (never past half the window) until its
    // longest name shows whole; a width the user chose stays. What does not fit scrolls sideways.
    TBitmap measure;
    // The bitmap is never shown; it only lends a canvas on which text can be measured in the
    // list's font.
    measure.SetSize(1, 1);
    measure.Canvas().Font.Assign(Box.Font());
    int widest = 0;
    for (int i = 0; i < Box.Items().Count(); ++i)
        widest = std::max(widest, measure.Canvas().TextWidth(Box.Items().Strings(i)));
    if (widest == 0) return;
    // The text, a small margin, room for a vertical scroll bar, and what the panel loses to the
    // list box's frame. If this comes to 350 with a client width of 680, the panel gets 340, the
    // half that caps it.
    const int needed = widest + 8 + GetSystemMetrics(SM_CXVSCROLL) + (List.Width() - Box.ClientWidth());
    // A width equal to kTableListWidth is taken as untouched, so a user who drags the panel to
    // exactly 300 will see it widened again.
    if (needed > List.Width() && List.Width() == kTableListWidth)
        List.SetWidth(std::min(needed, ClientWidth() / 2));
    // Set even when the panel was not widened, so a list the user made narrow can still scroll to
    // the end of its longest name.
    Box.Perform(LB_SETHORIZONTALEXTENT, static_cast<uintptr_t>(widest + 6), 0);
}

void TRepairForm::DiagnoseBtnClick(TObject* Sender) {
    const bool repair = Sender == RepairBtn;
    // Page 1 holds the catalogs; this one flag picks the list, the table component and the log
    // together.
    const bool catalogs = Notebook->PageIndex() == 1;
    TListBox& list = catalogs ? *CatalogTables : *MainTables;
    if (list.ItemIndex() < 0) {
        MessageBeep(MB_ICONHAND);
        MessageDlg("No Table Selected", mtError, {mbOK}, 0);
        return;
    }
    FLastStep.reset();
    Screen->SetCursor(crHourGlass);
    try {
        const std::string item = list.Items().Strings(list.ItemIndex());
        if (catalogs) {
            // The component may still be open on an earlier table, so it is closed before its
            // names change.
            CatTable->Close();
            CatTable->SetDatabaseName(catalog::CatalogDataFolder);
            CatalogResults->Lines().Clear();
            for (const char* suffix : {"_SUM", "_CAT", "_LOG"}) {
                CatTable->SetTableName(item + suffix);
                // A missing table is passed over before anything is logged, so a catalog without
                // its "_LOG" shows no trace of it.
                if (!CatTable->Exists()) continue;
                CheckTable(*CatTable, *CatalogResults, item + suffix, repair);
                AddLine(*CatalogResults, "");
            }
            // Sound tables may still hold a volume an interrupted operation left incomplete.
            std::vector<catalog::TIncompleteVolume> incomplete;
            // If the lookup fails the list stays empty, and the table results already logged stand
            // as they are.
            try {
                incomplete = catalog::IncompleteVolumes(item);
            } catch (const std::exception&) {
            }
            for (const catalog::TIncompleteVolume& v : incomplete) {
                AddLine(*CatalogResults, "Volume \"" + v.VolumeLabel + "\" Is Incomplete.");
                AddLine(*CatalogResults, v.Text);
                AddLine(*CatalogResults, "");
            }
        } else {
            const std::string file = FileNameOfItem(item);
            MainTable->Close();
            MainTable->SetDatabaseName(catalog::ProgramFolder);
            MainTable->SetTableName(file);
            MainResults->Lines().Clear();
            CheckTable(*MainTable, *MainResults, file, repair);
        }
    } catch (...) {
        // The cursor is put back before the error goes on to the caller; otherwise the hourglass
        // would stay after the error message.
        Screen->SetCursor(crDefault);
        throw;
    }
    Screen->SetCursor(crDefault);
}

// Even for a repair the table is verified first, and a sound one is left alone. The closing line
// reports what RepairTable returned; the table is not verified a second time. An engine error
// passes through to DiagnoseBtnClick, leaving the "Verifying" line without a verdict.
void TRepairForm::CheckTable(dbsql::TDbTable& Table, TMemo& Log, const std::string& Name, bool Repair) {
    AddLine(Log, "Verifying " + Name);
    // Shows the line just added before the engine starts its work.
    Application->ProcessMessages();
    const bool sound = Table.VerifyTable();
    AddLine(Log, sound ? "Table Is Okay." : "Table Is Damaged.");
    if (sound || !Repair) return;
    AddLine(Log, "Repairing " + Name);
    Application->ProcessMessages();
    const bool repaired = Table.RepairTable(true);
    AddLine(Log, repaired ? "Table Repair Successful." : "Table Repair Failed!");
}

void TRepairForm::AddLine(TMemo& Log, const std::string& Line) {
    Log.Lines().Add(Line);
    // The last line is no step's line now: a step reported next gets a line of its own.
    FLastStep.reset();
}

// Reports of "Checking records" at 0, 50 and 100 leave the single line "Checking records 100%".
// Another step, or a line from AddLine in between, makes the next report start a new line. Only
// the latest step is remembered, so a step that returns later does not go back to its old line.
void TRepairForm::Progress(TMemo& Log, const std::string& Step, int PercentDone) {
    const std::string line = Step + " " + std::to_string(PercentDone) + "%";
    TStrings& lines = Log.Lines();
    // The count covers a log that was cleared after the step was remembered, where there is no
    // last line to replace.
    if (FLastStep && *FLastStep == Step && lines.Count() > 0)
        lines.Put(lines.Count() - 1, line);
    else
        lines.Add(line);
    FLastStep = Step;
    // The engine holds the thread while it works, so the new percentage would not be painted
    // without this.
    Application->ProcessMessages();
}

// Verify and repair report through separate events but share one log per table component:
// MainTable writes to MainResults, CatTable to CatalogResults.
void TRepairForm::MainTableVerifyProgress(TObject*, const std::string& Step, int PercentDone) {
    Progress(*MainResults, Step, PercentDone);
}

void TRepairForm::MainTableRepairProgress(TObject*, const std::string& Step, int PercentDone) {
    Progress(*MainResults, Step, PercentDone);
}

void TRepairForm::CatTableVerifyProgress(TObject*, const std::string& Step, int PercentDone) {
    Progress(*CatalogResults, Step, PercentDone);
}

void TRepairForm::CatTableRepairProgress(TObject*, const std::string& Step, int PercentDone) {
    Progress(*CatalogResults, Step, PercentDone);
}

// Goes through AddLine, not straight to the memo, so the next progress report cannot overwrite the
// engine's log line.
void TRepairForm::MainTableVerifyLog(TObject*, const std::string& LogMessage) {
    AddLine(*MainResults, LogMessage);
    Application->ProcessMessages();
}

void TRepairForm::MainTableRepairLog(TObject*, const std::string& LogMessage) {
    AddLine(*MainResults, LogMessage);
    Application->ProcessMessages();
}

void TRepairForm::CatTableVerifyLog(TObject*, const std::string& LogMessage) {
    AddLine(*CatalogResults, LogMessage);
    Application->ProcessMessages();
}

void TRepairForm::CatTableRepairLog(TObject*, const std::string& LogMessage) {
    AddLine(*CatalogResults, LogMessage);
    Application->ProcessMessages();
}

void ShowRepairForm() {
    catalog::ShowModalForm<TRepairForm>();
}

}  // namespace app
