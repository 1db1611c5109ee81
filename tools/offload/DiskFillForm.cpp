/*
 * Lists the files of a folder, lets the user tag them, and erases the tagged ones or matches them
 * against the current catalog. UpdateFileList reads the folder into List and notes when it read
 * and which folder it was; the grid draws from List on demand. The tag commands change List and
 * then call TagsChanged, which redraws the grid and the counters. Erasing depends on the notes of
 * the last reading: it holds the same folder open and checks each file against its listed state
 * before it goes.
 */
#include "tools/offload/DiskFillForm.h"

#include <algorithm>
#include <ctime>
#include <memory>

#include "catalog/CatalogOperations.h"
#include "catalog/FormParts.h"
#include "catalog/GetStringForm.h"
#include "catalog/Globals.h"
#include "catalog/ProgressForm.h"
#include "catalog/RemovedEntries.h"
#include "catalog/SelectCatalogForm.h"
#include "cataloging/archives/ArchiveReaders.h"
#include "codecs/zip/ZipReader.h"
#include "controls/entry/CtlState.h"
#include "controls/grid/CtlTable.h"
#include "controls/grid/CtlTableCells.h"
#include "controls/kit/CoolGauge.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/DateTime.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Button.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/ComCtrls.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/FileCtrl.h"
#include "framework/stdctrls/GroupBox.h"
#include "framework/stdctrls/Label.h"
#include "framework/stdctrls/Memo.h"
#include "framework/stdctrls/RadioButton.h"
#include "framework/ui/Graphics.h"
#include "platform/AgreedFiles.h"
#include "platform/Beep.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "tools/offload/DiskFillDialogs.h"
#include "tools/shared/ListParts.h"

namespace tools {

using namespace framework;

namespace {

constexpr uint32_t kErrorBeep = platform::MB_ICONHAND;
// Groups digits by thousands and still shows a digit for nothing: 1234567 gives "1,234,567" and 0
// gives "0".
constexpr const char* kCountFormat = "###,###,###,###,##0";
// In grid column order, which the cases of OnGetCellData follow too. The texts also give the least
// column widths in UpdateFileList.
constexpr const char* kHeadings[] = {"Tag",           "FileName",      "File Size",
                                     "Date Modified", "Time Modified", "Attribute"};

// The detour through double loses nothing for sizes up to 2 to the power of 53.
std::string Count(int64_t N) {
    return FormatFloat(kCountFormat, static_cast<double>(N));
}

// Letters come in the fixed order R, H, S, A whatever else is set: 0x21 gives "RA". Other bits are
// dropped, and a file with none of the four gives an empty cell.
std::string Attributes(uint32_t Attr) {
    std::string S;
    if (Attr & 1) S += 'R';
    if (Attr & 2) S += 'H';
    if (Attr & 4) S += 'S';
    if (Attr & 0x20) S += 'A';
    return S;
}

// The cast only changes the type to the signed one FileDateToDateTime takes; the packed date and
// time bits stay as they are.
TDateTime Stamp(uint32_t DosDateTime) {
    return FileDateToDateTime(static_cast<int32_t>(DosDateTime));
}

}  // namespace

// Makes the controls and wires their events, but reads no folder; that waits for DoShow.
// FormResize comes last because it places controls that must all exist by then.
TDiskFillForm::TDiskFillForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("DiskFillForm");
    SetCaption("Offload Files To Removable Disks");
    Position = poScreenCenter;
    SetClientSize(780, 470);
    Constraints().SetMinWidth(640);
    Constraints().SetMinHeight(350);

    // Top row: tagging on reading, the pattern, the active catalog.
    TopPanel = catalog::NewPanel(*this, *this, "TopPanel", 0, 0, 780, 38, bvNone);
    TopPanel->SetAlign(alTop);
    AutoTag = catalog::NewControl<TCheckBox>(*this, *TopPanel, "AutoTag", 8, 10, 104, 17);
    AutoTag->SetCaption("AutoTag Files");
    PatternLabel = catalog::NewLabel(*this, *TopPanel, "PatternLabel", 120, 11, 100, "Pattern To Match:");
    PatternEdit = catalog::NewControl<TEdit>(*this, *TopPanel, "PatternEdit", 222, 7, 110, 23);
    PatternEdit->SetCharCase(ecUpperCase);
    PatternEdit->SetText("*");
    // The text on entry is kept so that leaving the field reads the folder again only if the
    // pattern was really changed; a new reading builds the list anew.
    PatternEdit->OnEnter = [this](TObject*) { FEnteredPattern = PatternEdit->Text(); };
    PatternEdit->OnExit = [this](TObject*) {
        if (PatternEdit->Text() != FEnteredPattern) UpdateFileList();
    };
    // Pressing it takes the focus from the pattern field, which applies the pattern.
    ApplyBtn = catalog::NewControl<TButton>(*this, *TopPanel, "ApplyBtn", 338, 6, 60, 25);
    ApplyBtn->SetCaption("A&pply");
    ApplyBtn->SetDefault(true);
    ApplyBtn->OnClick = [this](TObject*) {
        // Return presses this default button without moving the focus, so the focus is moved to
        // the grid here, which fires the field's OnExit. After a mouse click the button has the
        // focus already and there is nothing left to do.
        if (PatternEdit->Focused() && FileGrid->CanFocus()) FileGrid->SetFocus();
    };
    const TActiveCatalogPanel Catalog =
        NewActiveCatalogPanel(*this, *TopPanel, 410, 2, 362, [this] { Panel6Click(); });
    Panel6 = Catalog.Panel;
    ActiveCatalogCaption = Catalog.Caption;
    ActiveCatalogName = Catalog.Name;

    // The counters.
    CounterPanel = catalog::NewPanel(*this, *this, "CounterPanel", 0, 38, 780, 40, bvNone);
    CounterPanel->SetAlign(alTop);
    NewListCounters(*this, *CounterPanel, *this);

    // The buttons.
    ButtonPanel = catalog::NewPanel(*this, *this, "ButtonPanel", 0, 400, 780, 70, bvNone);
    ButtonPanel->SetAlign(alBottom);
    // Places a button in a grid of 110 by 32 pixels: column 1, row 1 gives left 116 and top 36,
    // the same top as the Close and Help buttons.
    auto Button = [this](const char* Name, const char* Caption, int Column, int Row) {
        auto* B =
            catalog::NewControl<TButton>(*this, *ButtonPanel, Name, 6 + Column * 110, 4 + Row * 32, 104, 27);
        B->SetCaption(Caption);
        return B;
    };
    TagAllBtn = Button("TagAllBtn", "&Tag All", 0, 0);
    ClearTagsBtn = Button("ClearTagsBtn", "C&lear Tags", 1, 0);
    TagSeveralBtn = Button("TagSeveralBtn", "Tag &Several", 2, 0);
    UntagSeveralBtn = Button("UntagSeveralBtn", "&Untag Several", 3, 0);
    InvertTagsBtn = Button("InvertTagsBtn", "&Invert Tags", 4, 0);
    InvertDupBtn = Button("InvertDupBtn", "Invert &Dups", 5, 0);
    ViewCmtBtn = Button("ViewCmtBtn", "&View Comment", 6, 0);
    EraseBtn = Button("EraseBtn", "&Erase Tagged Files", 0, 1);
    CopyBtn = Button("CopyBtn", "C&opy Tagged Files", 1, 1);
    MoveBtn = Button("MoveBtn", "&Move Tagged Files", 2, 1);
    // Copying and moving share one handler; the argument is true for a move.
    CopyBtn->OnClick = [this](TObject*) { CopyBtnClick(false); };
    MoveBtn->OnClick = [this](TObject*) { CopyBtnClick(true); };
    CloseBtn = catalog::NewDialogButton(*this, *ButtonPanel, "CloseBtn", bkClose, 556, 36);
    CloseBtn->Cancel = true;  // Escape closes the window
    HelpBtn = catalog::NewDialogButton(*this, *ButtonPanel, "HelpBtn", bkHelp, 666, 36, &HelpContext);
    MessagePanel = catalog::NewPanel(*this, *this, "MessagePanel", 0, 378, 780, 22, bvNone);
    MessagePanel->SetAlign(alBottom);
    RunMessage = catalog::NewLabel(*this, *MessagePanel, "RunMessage", 6, 4, 760, "");
    RunMessage->SetAnchors(akLeft | akTop | akRight);
    TagAllBtn->OnClick = [this](TObject*) { TagAllBtnClick(); };
    ClearTagsBtn->OnClick = [this](TObject*) { ClearTagsBtnClick(); };
    InvertTagsBtn->OnClick = [this](TObject*) { InvertTagsBtnClick(); };
    TagSeveralBtn->OnClick = [this](TObject*) { TagSeveral(true); };
    UntagSeveralBtn->OnClick = [this](TObject*) { TagSeveral(false); };
    EraseBtn->OnClick = [this](TObject*) { EraseBtnClick(); };
    InvertDupBtn->OnClick = [this](TObject*) { InvertDupBtnClick(); };
    ViewCmtBtn->OnClick = [this](TObject*) { ViewCmtBtnClick(); };

    // Left: the drive and the folder.
    LeftPanel = catalog::NewPanel(*this, *this, "LeftPanel", 0, 78, 190, 322, bvNone);
    LeftPanel->SetAlign(alLeft);
    catalog::NewLabel(*this, *LeftPanel, "", 6, 4, 170, "Select Drive");
    DriveSelect = catalog::NewControl<TDriveComboBox>(*this, *LeftPanel, "DriveSelect", 6, 20, 178, 23);
    catalog::NewLabel(*this, *LeftPanel, "", 6, 48, 170, "Select Folder");
    FolderSelect = catalog::NewControl<TDirectoryListBox>(*this, *LeftPanel, "FolderSelect", 6, 64, 178, 234);
    FolderSelect->SetAnchors(akLeft | akTop | akRight | akBottom);
    // Links the two controls, so that choosing a drive moves the folder list to it, and
    // FolderSelect's OnChange then reads the files.
    DriveSelect->DirList = FolderSelect;
    TLabel* Hint = catalog::NewLabel(*this, *LeftPanel, "", 6, 302, 170, "Double Click To Select");
    Hint->SetAnchors(akLeft | akBottom);
    // DoShow sets the directory before the window counts as shown. Without this test that would
    // read the folder once here and again at the end of DoShow.
    FolderSelect->OnChange = [this](TObject*) {
        if (WindowShown) UpdateFileList();
    };
    Splitter1 = NewComponent<TSplitter>(this);
    Splitter1->SetName("Splitter1");
    Splitter1->SetParent(this);
    Splitter1->SetLeft(190);
    Splitter1->SetAlign(alLeft);
    // Dragging the splitter changes the width of the right panel but not that of the form, so the
    // form's own OnResize would not lay out the sort choices again.
    Splitter1->OnMoved = [this](TObject*) { FormResize(); };

    // Right: the folder read, the files, the sort choice.
    RightPanel = catalog::NewPanel(*this, *this, "RightPanel", 194, 78, 586, 322, bvNone);
    RightPanel->SetAlign(alClient);
    Folder = catalog::NewPanel(*this, *RightPanel, "Folder", 0, 0, 586, 22, bvLowered);
    Folder->SetAlign(alTop);
    Folder->SetAlignment(taLeftJustify);
    SortGroup = catalog::NewControl<TGroupBox>(*this, *RightPanel, "SortGroup", 0, 270, 586, 46);
    SortGroup->SetCaption("Sort File List By");
    SortGroup->SetAlign(alBottom);
    // The left edge is 0 for now; FormResize spreads the choices over the group. The widths given
    // here are part of the sums there, so change both together.
    auto Sort = [this](const char* Name, const char* Caption, int Width) {
        auto* R = catalog::NewControl<TRadioButton>(*this, *SortGroup, Name, 0, 20, Width, 17);
        R->SetCaption(Caption);
        R->OnClick = [this](TObject*) { SortNoneClick(); };
        return R;
    };
    SortNone = Sort("SortNone", "No Sort", 60);
    SortFName = Sort("SortFName", "FileName", 70);
    SortFExt = Sort("SortFExt", "File Extention", 91);
    SortFExt->Hint = "File Extension";
    SortFExt->SetShowHint(true);
    SortSize = Sort("SortSize", "File Size", 64);
    SortDate = Sort("SortDate", "Date/Time", 80);
    // FileGrid does not exist yet at this point. Should setting the choice fire OnClick,
    // SortNoneClick returns on the empty list before it touches the grid.
    SortNone->SetChecked(true);
    SortReverse = catalog::NewControl<TCheckBox>(*this, *SortGroup, "SortReverse", 0, 20, 68, 17);
    SortReverse->SetCaption("Reverse");
    SortReverse->OnClick = [this](TObject*) { SortNoneClick(); };

    FileGrid = catalog::NewControl<grid::TCtlTable>(*this, *RightPanel, "FileGrid", 0, 22, 586, 248);
    FileGrid->SetAlign(alClient);
    FileGrid->SetColCount(6);
    // The heading row and one blank row, the least the grid is given even for an empty folder.
    FileGrid->SetRowLimit(2);
    FileGrid->Rows().SetDefaultHeight(21);
    FileGrid->SetColor(clWindow);
    // Cells are not edited in place; a tag changes through a click in column 0, handled by
    // OnLockedCellClick.
    FileGrid->SetAccess(grid::otxReadOnly);
    FileGrid->SetOptions(grid::CtlTblOption(grid::otoBrowseRow) | grid::CtlTblOption(grid::otoNoRowResizing) |
                         grid::CtlTblOption(grid::otoNoSelection));
    auto* Head = NewComponent<grid::TCtlTCColHead>(this);
    Head->SetName("FileGridHead");
    Head->SetShowLetters(false);
    for (const char* S : kHeadings) Head->Headings().Add(S);
    auto* Box = NewComponent<grid::TCtlTCCheckBox>(this);
    Box->SetName("FileGridTag");
    auto* Text = NewComponent<grid::TCtlTCString>(this);
    Text->SetName("FileGridText");
    auto* Number = NewComponent<grid::TCtlTCString>(this);
    Number->SetName("FileGridNumber");
    Number->SetAdjust(grid::otaCenterRight);
    auto* Centred = NewComponent<grid::TCtlTCString>(this);
    Centred->SetName("FileGridCentred");
    Centred->SetAdjust(grid::otaCenter);
    // One cell type for each column, in the order of kHeadings: the size is right aligned and the
    // attributes are centred. Cell objects are shared between columns because they hold no file's
    // data; OnGetCellData supplies the values.
    grid::TCtlBaseTableCell* Cells[] = {Box, Text, Number, Text, Text, Centred};
    const int Widths[] = {26, 52, 50, 75, 75, 50};
    for (int C = 0; C < 6; ++C) {
        FileGrid->Columns().Items(C)->SetDefaultCell(Cells[C]);
        FileGrid->Columns().Items(C)->SetWidth(Widths[C]);
    }
    FileGrid->SetLockedRowsCell(Head);
    FileGrid->OnGetCellData = [this](TObject*, int32_t R, int32_t C, grid::TCtlCellValue& V,
                                     grid::TCtlCellDataPurpose) {
        if (R == 0) {
            V = grid::TCtlCellValue::String(kHeadings[C]);
            return;
        }
        // An empty list still has one row below the heading. Returning without a value leaves it
        // blank instead of asking List for a file it does not have.
        if (R > List.Count()) return;
        // Shown takes the row as displayed, after sorting, whereas Rec counts the files by record.
        // Row 1 is the first file since row 0 holds the headings.
        const TDiskFillFileRec& F = List.Shown(R);
        switch (C) {
            case 0:
                V = grid::TCtlCellValue::CheckState(F.Tagged ? 1 : 0);
                break;
            case 1:
                V = grid::TCtlCellValue::String(F.Name);
                break;
            case 2:
                V = grid::TCtlCellValue::String(Count(F.Size));
                break;
            case 3:
                V = grid::TCtlCellValue::String(FormatDateTime("ddddd", Stamp(F.DosDateTime)));
                break;
            case 4:
                V = grid::TCtlCellValue::String(FormatDateTime("tt", Stamp(F.DosDateTime)));
                break;
            default:
                V = grid::TCtlCellValue::String(Attributes(F.Attr));
        }
    };
    FileGrid->OnLockedCellClick = [this](TObject*, int32_t R, int32_t C) { FileGridLockedCellClick(R, C); };

    CatalogTable = NewComponent<dbsql::TDbTable>(this);
    CatalogTable->SetName("CatalogTable");
    ZipReader = NewComponent<codecs::TZipReader>(this);
    ZipReader->SetName("ZipReader");

    Store = NewComponent<entry::TCtlRegistryStore>(this);
    Store->SetName("Store");
    FormState = NewComponent<entry::TCtlFormState>(this);
    FormState->SetName("FormState");
    FormState->SetStorage(Store);
    FormState->SetSection("TDiskFillForm");
    ComponentState = NewComponent<entry::TCtlComponentState>(this);
    ComponentState->SetName("ComponentState");
    ComponentState->SetStorage(Store);
    ComponentState->SetSection("TDiskFillForm");
    // Folder.Caption is how the last folder is remembered: DoShow goes back to the path in it.
    // Reverse and the pattern are not listed, so they start afresh with each window.
    ComponentState->StoredProperties().SetText(
        "AutoTag.Checked\nFolder.Caption\nSortNone.Checked\nSortFName.Checked\nSortFExt.Checked\n"
        "SortSize.Checked\nSortDate.Checked\n");

    OnResize = [this](TObject*) { FormResize(); };
    ActiveCatalogName->SetCaption(catalog::CurrentCatalogName);
    List.FillOrderStale = true;
    FormResize();
}

TDiskFillForm::~TDiskFillForm() {
    // The moved files are gone from their folder: their entries go (cut short, the next opening
    // removes them).
    if (FMovedEntries) {
        // An exception must not leave a destructor, as that would end the program. FMovedEntries
        // is still set here only if no earlier step committed and reset it.
        try {
            FMovedEntries->Commit();
        } catch (const std::exception&) {
        }
    }
}

// Settles the folder first, then marks the window as shown and reads the files once. The base call
// comes first, before the folder's caption is used.
void TDiskFillForm::DoShow() {
    TForm::DoShow();
    try {
        // The kept folder may be gone, for example on a disk that has been taken out. The failure
        // is swallowed and the fallback below chooses a folder if none is selected.
        if (!Folder->Caption().empty()) FolderSelect->SetDirectory(Folder->Caption());
    } catch (const std::exception&) {
    }
    // No folder kept: the list opens on the root of the drive shown above it rather than staying
    // empty.
    if (FolderSelect->Directory().empty() && DriveSelect->Drive())
        FolderSelect->SetDirectory(std::string(1, DriveSelect->Drive()) + ":\\");
    WindowShown = true;
    UpdateFileList();
}

// Gives the listed folder with an ending to which a file name can be added: "C:\DATA" becomes
// "C:\DATA\", while "C:\" and "C:" stay as they are. It uses the caption, so it names the folder
// that was read and not one merely selected since.
std::string TDiskFillForm::FolderPath() const {
    std::string Path = Folder->Caption();
    if (Path.empty() || (Path.back() != ':' && Path.back() != '\\')) Path += '\\';
    return Path;
}

// Reads the selected folder anew and replaces the list, the counters and the column widths. The
// caption has to be set first because FolderPath, and with it the folder's identity, is taken from
// it.
void TDiskFillForm::UpdateFileList() {
    TToolBusyCursor Busy;
    Application->ProcessMessages();
    Folder->SetCaption(FolderSelect->Directory());
    // The limit callback may come more than once in a reading; the flag lets only the first one
    // show a message.
    bool Told = false;
    // What is listed is the folder the path reaches now, at this moment.
    timespec Now{};
    timespec_get(&Now, TIME_UTC);
    // Taken before the reading starts, so that a file saved while the folder is being read counts
    // as later than the list. EraseBtnClick hands this time to CheckListedFile.
    ListReadAt = platform::UnixTimeToFileTime(Now.tv_sec, Now.tv_nsec);
    // The identity, not the path, is what HoldListFolder compares later. If it cannot be had,
    // ListFolderKnown is false and erasing is refused.
    ListFolderKnown = platform::GetFileIdentity(FolderPath(), ListFolderId);
    List.ReadFolder(
        Folder->Caption(), PatternEdit->Text(), AutoTag->Checked(), [] { Application->ProcessMessages(); },
        [&Told] {
            if (Told) return;
            Told = true;
            catalog::ErrorBox("There Are More Than 10,000 Files In This Folder - Excess Skipped");
        });
    if (!SortNone->Checked()) SortFileList();
    ShowListCounters();
    // Each column as wide as its widest text (the heading's for the attributes) and 8 more.
    TBitmap Measure;
    Measure.SetSize(1, 1);
    TCanvas& M = Measure.Canvas();
    M.Font.Assign(FileGrid->Font());
    int Widths[6] = {0};
    for (int C = 1; C < 6; ++C) Widths[C] = M.TextWidth(kHeadings[C]);
    // Widths do not depend on the display order, so the files are taken by record number. Column 0
    // is left out and keeps the width set in the constructor.
    for (int32_t N = 1; N <= List.Count(); ++N) {
        const TDiskFillFileRec& F = List.Rec(N);
        Widths[1] = std::max(Widths[1], M.TextWidth(F.Name));
        Widths[2] = std::max(Widths[2], M.TextWidth(Count(F.Size)));
        Widths[3] = std::max(Widths[3], M.TextWidth(FormatDateTime("ddddd", Stamp(F.DosDateTime))));
        Widths[4] = std::max(Widths[4], M.TextWidth(FormatDateTime("tt", Stamp(F.DosDateTime))));
    }
    for (int C = 1; C < 6; ++C) FileGrid->Columns().Items(C)->SetWidth(Widths[C] + 8);
    // One row more than there are files, for the heading: 12 files need 13 rows. An empty list
    // gets 2, not 1.
    FileGrid->SetRowLimit(std::max<int32_t>(List.Count() + 1, 2));
    FileGrid->InvalidateTable();
    FileGrid->Invalidate();
    // A change of width lays the window out anew.
    SetWidth(Width() + 1);
    SetWidth(Width() - 1);
}

// The radio buttons exclude each other, so at most one test sets the key; with "No Sort" it stays
// dskNone. Only the display order is asked for here, and the caller has to redraw the grid.
void TDiskFillForm::SortFileList() {
    if (List.Empty()) return;
    TDiskFillSortKey Key = dskNone;
    if (SortFName->Checked()) Key = dskName;
    if (SortFExt->Checked()) Key = dskExtension;
    if (SortSize->Checked()) Key = dskSize;
    if (SortDate->Checked()) Key = dskDate;
    List.SortDisplay(Key, SortReverse->Checked());
}

// Serves all five sort choices and Reverse, despite its name. The active row goes back to the
// first file because another file may now stand in the old row.
void TDiskFillForm::SortNoneClick() {
    if (List.Empty()) return;
    TToolBusyCursor Busy;
    SortFileList();
    FileGrid->InvalidateTable();
    FileGrid->Invalidate();
    FileGrid->SetActiveRow(1);
}

void TDiskFillForm::ShowListCounters() {
    ShowListCounterValues(*this, List.FilesInList, List.BytesInList, List.TaggedFiles, List.TaggedBytes);
}

// Must follow each change of tags made through List: the grid fetches the check marks again and
// the counters show the new totals.
void TDiskFillForm::TagsChanged() {
    FileGrid->InvalidateTable();
    FileGrid->Invalidate();
    ShowListCounters();
}

void TDiskFillForm::FileGridLockedCellClick(int32_t Row, int32_t Col) {
    // Only the tag column of a row with a file counts. Clicks on the headings (row 0) and on the
    // blank row of an empty list end here.
    if (Col != 0 || Row < 1 || Row > List.Count()) return;
    FileGrid->SetActiveRow(Row);
    // The row is a place in the display order, not a record number. DisplaySlot of the record
    // numbered Row leads to the file shown there, so the tag clicked is the one changed even after
    // sorting.
    List.ToggleTag(List.Rec(Row).DisplaySlot);
    TagsChanged();
}

void TDiskFillForm::Panel6Click() {
    auto* Form = TCustomForm::Create<catalog::TSelectCatalogForm>(Application);
    Form->ShowModal();
    Form->Release();
    // The dialog works on the program-wide current catalog, so the caption is read back from there
    // whichever way the dialog was closed.
    ActiveCatalogName->SetCaption(catalog::CurrentCatalogName);
}

void TDiskFillForm::TagAllBtnClick() {
    TToolBusyCursor Busy;
    List.TagAll(true);
    TagsChanged();
}

void TDiskFillForm::ClearTagsBtnClick() {
    TToolBusyCursor Busy;
    List.TagAll(false);
    TagsChanged();
}

void TDiskFillForm::InvertTagsBtnClick() {
    TToolBusyCursor Busy;
    List.InvertTags();
    TagsChanged();
}

void TDiskFillForm::TagSeveral(bool Tag) {
    auto* Form = TCustomForm::Create<catalog::TGetStringForm>(Application);
    Form->SetCaption(Tag ? "Tag Several" : "UnTag Several");
    Form->Prompt->SetCaption(Tag ? "Tag Files Conforming To This Filespec"
                                 : "UnTag Files Conforming To This Filespec");
    std::string Mask;
    const bool Ok = Form->ShowModal() == mrOk;
    if (Ok) {
        Form->Hide();
        // The text has to be copied before Release gives the form up. Cancel leaves without
        // touching the tags.
        Mask = Trim(Form->ResultString->Text());
    }
    Form->Release();
    if (!Ok) return;
    List.TagMatching(Mask, Tag);
    TagsChanged();
}

// Opens the folder of the list and makes sure it is the very one that was read. On true
// SourceFolder stays open and the caller must close it; on false it is closed and the user has
// been told, with Tail saying what was not done.
bool TDiskFillForm::HoldListFolder(const std::string& Tail) {
    if (SourceFolder.Open(FolderPath()) && ListFolderKnown && SourceFolder.Is(ListFolderId)) return true;
    // Taken before Close, which could overwrite the last error. A folder that opens but is not the
    // one listed has no system error, so "path not found" stands for it.
    const uint32_t Error = SourceFolder.IsOpen() ? platform::ERROR_PATH_NOT_FOUND : platform::GetLastError();
    SourceFolder.Close();
    catalog::ErrorBox(FolderPath() +
                      "\r\n\r\nThe Folder Of The Listed Files Can No Longer Be Reached By Its Name (It Was "
                      "Moved, Removed Or Replaced By A Link), So " +
                      Tail + ReasonText(Error));
    return false;
}

namespace {

// Asks a question with Yes and No, No the default; true for Yes.
bool AskYesOrNo(const std::string& Text, const std::string& Caption) {
    platform::MessageBeep(platform::MB_ICONHAND);
    return Application->MessageBox(Text, Caption, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

}  // namespace

// Asks once for all tagged files, then goes through them in record order, checking each one just
// before it is erased. A file that was changed or cannot be erased leads to a question or a
// message of its own. At the end the catalog entries are committed and the folder is read again.
void TDiskFillForm::EraseBtnClick() {
    if (List.TaggedFiles == 0) {
        catalog::ErrorBox("No Files Have Been Tagged");
        return;
    }
    std::vector<std::string> Names;
    for (int32_t N = 1; N <= List.Count(); ++N)
        if (List.Rec(N).Tagged) Names.push_back(List.Rec(N).Name);
    if (MessageDlg("Are You Sure You Want To Delete The " + std::to_string(List.TaggedFiles) + " Files?\r\n" +
                       NamesForConfirmation(Names),
                   // The files go for good on Yes: a stray Return keeps them.
                   mtConfirmation, {mbYes, mbNo}, 0, mbNo) != mrYes)
        return;
    // The folder the list was read from, held while the files go: a path that reaches another
    // folder now erases nothing there.
    if (!HoldListFolder("No File Was Erased.")) return;
    bool YesToAll = false;
    int64_t ErasedFiles = 0, ErasedBytes = 0;
    // The erased files' entries leave the catalog with them, on the volumes that are the folder's disk
    // (no target disk is excepted), under a record written before the first file goes.
    const TTargetDisk RunTarget = Target;
    // Cleared only for this run and put back after the loop. The loop is left by break, not by
    // return, so that the restoring and the commit below are reached.
    Target = {};
    // Each listed name erases its own file or none (never a case twin).
    platform::TExactNames ExactNames;
    const platform::TLeftFileNotes Notes(catalog::LeftFileNotesFolder());
    const std::string Shown = SourceFolder.Path();
    for (int32_t N = 1; N <= List.Count(); ++N) {
        const TDiskFillFileRec& F = List.Rec(N);
        if (!F.Tagged) continue;
        // Only the file listed, as the user saw it; a file saved anew since is asked about.
        platform::TFileIdentity Agreed;
        // Fills Agreed with the identity of the file as it was checked. The deletion compares
        // against it, so what goes is the file the user agreed to and not one put in its place in
        // the meantime.
        const TListedFileState State =
            CheckListedFile(SourceFolder.Handle(), F.Name, F.Size, F.DosDateTime, ListReadAt, Agreed);
        // A missing file gets no deletion call that could set an error, so this value supplies the
        // reason shown in the question below.
        uint32_t Error = platform::ERROR_FILE_NOT_FOUND;
        if (State != TListedFileState::Missing) {
            if (State != TListedFileState::AsListed &&
                !AskYesOrNo(Shown + F.Name + "\r\n\r\nThis File Is Not The One The List Shows: " +
                                ListedFileChangeText(State) + " Since The List Was Read.  Erase It Anyway?",
                            "File Changed"))
                continue;
            // Named before it goes (the record written with the first); a file that stays is
            // named no more.
            if (!NameMovedSource(F.Name, true)) break;
            const platform::TGuardedResult Result =
                platform::DeleteFileInIfSame(SourceFolder.Handle(), F.Name, Agreed);
            if (Result == platform::TGuardedResult::Done) {
                ++ErasedFiles;
                // Counts the size found at the check, not F.Size, since a changed file may be
                // larger or smaller than the list shows.
                ErasedBytes += Agreed.Size;
                continue;
            }
            // The name was recorded before the attempt. It is withdrawn because the file is still
            // there and its catalog entries must stay.
            UnnameMovedSource(F.Name);
            if (Result == platform::TGuardedResult::Changed) {
                catalog::ErrorBox(
                    Shown + F.Name +
                    "\r\n\r\nThis File Was Changed After It Was Checked, So It Was Not Erased.");
                continue;
            }
            Error = platform::GetLastError();
        }
        // "Yes To All" silences only this question about failed deletions. Files changed since the
        // reading are still asked about one by one.
        if (YesToAll) continue;
        const std::string Reason = ReasonText(Error);
        platform::MessageBeep(kErrorBeep);
        const int Answer = MessageDlg("Error Deleting File " + F.Name + " Continue?" + Reason, mtConfirmation,
                                      {mbYes, mbNo, mbYesToAll}, 0);
        if (Answer == mrYesToAll)
            YesToAll = true;
        else if (Answer != mrYes)
            break;
    }
    SourceFolder.Close();
    Target = RunTarget;
    // Set only if a record was begun, so a run that erased nothing may have none. It is reset
    // after a failed commit too, which keeps the destructor from trying again.
    if (FMovedEntries) {
        try {
            FMovedEntries->Commit();
        } catch (const std::exception& E) {
            catalog::ErrorBox(catalog::FailureText(E, catalog::CatalogDataFolder) +
                              "\r\n\r\nThe Entries Of The Erased Files Are Partly Removed.  Korvane Finishes "
                              "Removing Them When The Catalog Is Next Opened.");
        }
        FMovedEntries.reset();
    }
    FNamedSources.clear();
    FMovedSource = {};
    // The files kept (a changed file the user kept, one that could not be erased) stay tagged, and
    // the window says what was done, as a run does.
    UpdateFileListKeepingTags();
    std::string Text = "Erase Finished: ";
    Text += ErasedFiles == 0 ? std::string("No File Was Erased.")
                             : CountOf(ErasedFiles, "File", "Files") + " (" +
                                   CountOf(ErasedBytes, "Byte", "Bytes") + ") Erased.";
    // Counted after the list was read again with its tags kept, so the number covers the files
    // that are still there and tagged.
    if (List.TaggedFiles > 0)
        Text += "  " + CountOf(List.TaggedFiles, "File Stays", "Files Stay") + " Tagged.";
    RunMessage->SetCaption(Text);
}

// Goes through the catalog once and has List invert the tags of the files that match an entry by
// name and, if chosen, by size and date. The catalog is opened and tested for records first, so
// the options are not asked for in vain.
void TDiskFillForm::InvertDupBtnClick() {
    if (List.Empty()) return;
    // The database and table names can be changed only while the table is closed.
    CatalogTable->Close();
    CatalogTable->SetDatabaseName(catalog::CatalogDataFolder);
    CatalogTable->SetTableName(catalog::CurrentCatalogName + "_CAT");
    try {
        CatalogTable->Open();
    } catch (const std::exception& e) {
        catalog::ErrorBox(
            catalog::WithReason("Unable To Open The Current Catalog", e, catalog::CatalogDataFolder));
        return;
    }
    // Closes the table on each way out from here on, including the early returns and an exception.
    // It is declared after Open, so it stands only for a table that did open.
    struct TClose {
        dbsql::TDbTable* T;
        ~TClose() { T->Close(); }
    } Closing{CatalogTable};
    CatalogTable->First();
    if (CatalogTable->Eof()) {
        catalog::ErrorBox("There Are No Records In The Catalog");
        return;
    }
    auto* Options = TCustomForm::Create<TDiskFillInvertDuplicateForm>(Application);
    const bool Proceed = Options->ShowModal() == mrOk;
    const bool UseSize = Options->UseSize->Checked(), UseDate = Options->UseDate->Checked(),
               CheckArcs = Options->CheckArcs->Checked();
    if (Proceed) Options->Hide();
    if (!Proceed) {
        Options->Release();
        return;
    }
    catalog::TProgressForm* Progress = catalog::ProgressForm;
    if (Progress) Progress->ShowForm("Scanning For Files In Both The List And The Current Catalog", true);
    // Done once before the scan, so that the catalog entries can be looked up by name among the
    // listed files.
    List.IndexNames();
    // At least 1, because the percentage below divides by it.
    const int64_t Total = std::max<int64_t>(CatalogTable->RecordCount(), 1);
    int64_t Done = 0;
    int Percent = -1;
    TField* Name = CatalogTable->FieldByName("FileName");
    TField* Size = CatalogTable->FieldByName("FileSize");
    TField* Date = CatalogTable->FieldByName("DateModified");
    TField* Archive = CatalogTable->FieldByName("ArchiveID");
    for (CatalogTable->First(); !CatalogTable->Eof(); CatalogTable->Next()) {
        // Cancelling ends the scan but undoes nothing: tags inverted so far stay, and TagsChanged
        // shows them.
        if (Progress && Progress->CancelPressed) break;
        // An entry with an ArchiveID lies inside an archive. Without CheckArcs only entries with a
        // blank one are compared.
        if (CheckArcs || Trim(Archive->AsString()).empty()) {
            int64_t SizeValue = 0;
            // A size text that is not a number is treated as if size had not been asked for: null
            // is passed, the same as with the option off.
            const bool HasSize = UseSize && TryStrToInt64(Trim(Size->AsString()), SizeValue);
            // The whole part of a date value is the day and the fraction is the time, so 15
            // September 2003, 10:30, or 37879.4375, becomes 37879. Files are thus compared by day,
            // not by time.
            const int32_t Day = static_cast<int32_t>(Date->AsDateTime());
            List.InvertDupTags(Name->AsString(), HasSize ? &SizeValue : nullptr, UseDate ? &Day : nullptr);
        }
        ++Done;
        const int Now = static_cast<int>(Done * 100 / Total);
        // The bar is set only when the whole percentage changes: with 250 records the first two
        // give 0 and the third gives 1. Percent starts at -1 so that 0 is shown as well.
        if (Now != Percent && Progress) Progress->ProgressBar->SetProgress(Now);
        Percent = Now;
        // Lets the press of the Cancel button arrive; the loop tests for it at its next turn.
        Application->ProcessMessages();
    }
    if (Progress) Progress->HideForm();
    Options->Release();
    TagsChanged();
}

void TDiskFillForm::ViewCmtBtnClick() {
    if (List.Empty()) {
        catalog::ErrorBox("There Are No Files In The List");
        return;
    }
    // The active row may be the heading row 0, which becomes 1. The test for an empty list above
    // is needed here too, since clamp requires an upper bound not below the lower.
    const int32_t Row = std::clamp(FileGrid->ActiveRow(), 1, List.Count());
    const std::string Name = List.Shown(Row).Name;
    const size_t Dot = Name.rfind('.');
    // Only the part after the last dot counts, in capitals: "DISK.1.zip" gives "ZIP". A name
    // without a dot gives an empty extension and is not opened.
    const std::string Ext = Dot == std::string::npos ? std::string() : UpperCase(Name.substr(Dot + 1));
    std::string Comment, Diz;
    // EXE is tried as well because a self-extracting archive is a program with the ZIP data
    // attached.
    if (Ext == "ZIP" || Ext == "EXE") {
        try {
            ZipReader->SetZipName(FolderPath() + Name);
            ZipReader->ReadZip();
            // Stored before the description is read, so a failure there still leaves the main
            // comment to show. If nothing could be read, both stay empty and the message below
            // appears.
            Comment = Trim(ZipReader->GetZipComment());
            // The description as cataloguing takes it: one member, decoded into memory, bounded.
            cataloging::ReadFileIdDizMember(*ZipReader, Diz);
        } catch (const std::exception&) {
        }
    }
    if (Trim(Comment).empty() && Trim(Diz).empty()) {
        catalog::ErrorBox("No Main Archive Or \"FILE_ID.DIZ\" Comment Found For This File");
        return;
    }
    auto* Form = TCustomForm::Create<TDiskFillShowCmtForm>(Application);
    Form->FileNamePanel->SetCaption(Name);
    Form->ArchiveComment->SetText(Comment);
    Form->DizComment->SetText(Diz);
    Form->ShowModal();
    Form->Release();
}

void TDiskFillForm::FormResize() {
    LayoutListCounters(*this, CounterPanel->Width());
    // Shares the free width out as seven equal gaps around six controls. The 438 is the sum of
    // their widths, 433, and a margin of 5; the constants below add up those widths one by one.
    // With a group 586 wide, W is 21 and the left edges are 26, 107, 198, 310, 395 and 496.
    const int W = (SortGroup->Width() - 438) / 7;
    TControl* Sorts[] = {SortNone, SortFName, SortFExt, SortSize, SortDate, SortReverse};
    const int Lefts[] = {W + 5, 2 * W + 65, 3 * W + 135, 4 * W + 226, 5 * W + 290, 6 * W + 370};
    for (int I = 0; I < 6; ++I) Sorts[I]->SetLeft(Lefts[I]);
}

}  // namespace tools
