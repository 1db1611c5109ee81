/*
 * Runs a window that holds a source and a destination catalog side by side and tags, renames,
 * deletes, copies, moves and renumbers their volumes. The panel captions hold the catalog names,
 * and the table names are built from them with _SUM, _CAT and _LOG. Tags live outside the
 * catalogs, in a work table of Tag numbers that is made anew for a source and deleted on closing.
 * Longer work uses second cursors on the same files, so the grids keep their place until they are
 * refreshed. Deleting, copying and moving a volume run under an operation record whose phase tells
 * whether an interruption is undone or finished.
 */
#include "cataloging/manager/CatalogManagerForm.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogSizeForms.h"
#include "catalog/CatalogStore.h"
#include "catalog/FormParts.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "catalog/ProgressForm.h"
#include "catalog/SelectCatalogForm.h"
#include "controls/entry/CtlState.h"
#include "controls/grid/CtlDbTable.h"
#include "controls/kit/CoolGauge.h"
#include "dbsql/components/DbQuery.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/DateTime.h"
#include "framework/core/Masks.h"
#include "framework/core/SysUtils.h"
#include "framework/data/DataSource.h"
#include "framework/data/Fields.h"
#include "framework/data/Params.h"
#include "framework/dbctrls/DBCtrls.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/Label.h"

namespace cataloging {

using namespace framework;

namespace {

constexpr uint32_t kErrorBeep = 16;
// Starts with a blank because ShowCount puts the number in front, as in "7 Disks Cataloged".
const char* const kDisksCataloged = " Disks Cataloged";
// The two paragraphs of the resize warning when copying, two sentences each.
// clang-format off
const char* const kResizeNote[] = {
    "Korvane has found that some of the catalog entries to be copied from the source catalog exceed the length settings in the destination catalog.",
    "The details are shown below.",
    "If you would like, Korvane can re-adjust your catalog settings so that they will accommodate the new information being copied from the source catalog.",
    "Indicate your choice by selecting the appropriate option below."};
// clang-format on
const char* const kRestoreBackup = "\r\n\r\nYou Should Restore A Backup Copy Of This Catalog.";

// Does not return until the box is closed, so a progress window has to be hidden first. Failures
// to load a catalog pass false for Beep.
void ErrorBox(const std::string& Message, bool Beep = true) {
    if (Beep) MessageBeep(kErrorBeep);
    MessageDlg(Message, mtError, {mbOK}, 0);
}

// Default: the button Return presses (No where Yes would remove many disks).
bool Confirmed(const std::string& Question, TMsgDlgBtn Default = mbYes) {
    // Anything but Yes counts as a refusal, closing the box included.
    return MessageDlg(Question, mtConfirmation, {mbYes, mbNo}, 0, Default) == mrYes;
}

// The hourglass for as long as it lives.
struct THourglass {
    // The cursor found on entry, not a fixed one, so nested hourglasses unwind properly and an
    // exception puts it back too.
    TCursor Saved;
    THourglass() : Saved(Screen->Cursor()) { Screen->SetCursor(crHourGlass); }
    ~THourglass() { Screen->SetCursor(Saved); }
};

// The shared progress window for as long as it lives (nothing without one).
struct TProgressShown {
    TProgressShown(const std::string& Caption, bool Cancellable) {
        if (catalog::ProgressForm) catalog::ProgressForm->ShowForm(Caption, Cancellable);
    }
    ~TProgressShown() { Hide(); }
    // May be called early, before an error box, and again by the destructor. The check of
    // ProgressShown turns the second call into nothing.
    void Hide() {
        if (catalog::ProgressForm && catalog::ProgressForm->ProgressShown) catalog::ProgressForm->HideForm();
    }
    // Static because the query's progress callback has no holder at hand. The clamp keeps the
    // gauge within 0 to 100 whatever the callers' sums come to.
    static void Show(int Percent) {
        if (catalog::ProgressForm)
            catalog::ProgressForm->ProgressBar->SetProgress(std::clamp(Percent, 0, 100));
    }
    // Pressing Cancel just sets a flag. Work stops where a loop asks for it, so each loop decides
    // at which points stopping is acceptable.
    static bool Cancelled() { return catalog::ProgressForm && catalog::ProgressForm->CancelPressed; }
};

// A modal form of the application, freed when it goes out of scope.
template <class F>
struct TOwnedForm {
    // Freed by the destructor, also when ShowModal throws. One holder stands for one form, so
    // holders are not copied.
    F* Form = TCustomForm::Create<F>(Application);
    ~TOwnedForm() { Form->Free(); }
    F* operator->() const { return Form; }
};

// Leaves the table closed. The index name is not touched, so a caller that needs a certain index
// sets it before opening.
void PointAt(dbsql::TDbTable& Table, const std::string& Folder, const std::string& Name) {
    Table.Close();
    Table.SetDatabaseName(Folder);
    Table.SetTableName(Name);
}

// The fields copied from a source entry and from a source volume record (Tag is the destination's).
const char* const kEntryFields[] = {"FileName",     "VolumeLabel",  "FolderName", "ArchiveID",    "FileSize",
                                    "DateModified", "TimeModified", "Attribute",  "CategoryCode", "Comment"};
const char* const kVolumeFields[] = {
    "CatalogVolumeLabel", "ActualVolumeLabel", "SerialNumber", "DateFirstCataloged", "DateLastCataloged",
    "DiskSize",           "DiskClusterSize",   "DiskUsed",     "DiskFree",           "FilesOnDisk",
    "FilesInArchives",    "CatalogedFrom",     "Comment"};

// Fields are paired by name, so the two tables may hold them in different orders. The destination
// has to be in append or edit state, and posting is left to the caller. A field missing from the
// name lists is not copied.
void CopyFields(const dbsql::TDbTable& From, dbsql::TDbTable& To, const char* const* Names, size_t Count) {
    for (size_t i = 0; i < Count; ++i)
        To.FieldByName(Names[i])->SetValue(From.FieldByName(Names[i])->Value());
}

// A grid column bound to a field, hidden unless it has a width.
void AddColumn(grid::TCtlDbTable& Grid, const char* Field, int Width) {
    // A width of 0 or less means hidden. Such a column still gets 60, so it has a usable width
    // should it be made visible.
    auto* column = new grid::TCtlDbTableColumn(&Grid);
    column->SetDataField(Field);
    column->SetWidth(Width > 0 ? Width : 60);
    column->SetHidden(Width <= 0);
    Grid.Columns().Append(column);
}

struct THeading {
    const char* Field;
    const char* Label;
};
// Serves twice: for the display labels of the fields and for the columns of both grids. Changing
// the order here changes the order of the columns.
constexpr THeading kHeadings[] = {{"CatalogVolumeLabel", "Catalog Volume Label"},
                                  {"ActualVolumeLabel", "Actual Volume Label"},
                                  {"SerialNumber", "Serial Number"},
                                  {"DateFirstCataloged", "First Cataloged"},
                                  {"DateLastCataloged", "Last Cataloged"},
                                  {"DiskSize", "Disk Size"},
                                  {"DiskClusterSize", "Cluster Size"},
                                  {"DiskUsed", "Space Used"},
                                  {"DiskFree", "Free Space"},
                                  {"FilesOnDisk", "FilesOnDisk"},
                                  {"FilesInArchives", "FilesInArcs"},
                                  {"CatalogedFrom", "CatalogedFrom"},
                                  {"Comment", "Comment"},
                                  {"Tag", "Tag"}};

// Gives a summary table persistent fields in the summary layout, with their headings.
void AddSummaryFields(dbsql::TDbTable& Table) {
    // The fields come from the same schema that describes the summary layout, so the two cannot
    // drift apart. It has to run before the table is opened.
    for (const catalog::TFieldSchema& f : catalog::SummaryTableSchema().Table.Fields) {
        auto field = CreateFieldOfType(f.Kind);
        field->FieldName = f.Name;
        if (f.Size > 0) field->SetSize(f.Size);
        field->Required = f.Required;
        for (const THeading& h : kHeadings)
            if (f.Name == h.Field) field->SetDisplayLabel(h.Label);
        // Groups the digits by thousands: 1457664 shows as 1,457,664, and the closing 0 makes an
        // empty disk show 0 rather than nothing.
        if (f.Name == "DiskSize" || f.Name == "DiskFree") field->DisplayFormat = "###,###,###,###,##0";
        Table.AddField(std::move(field));
    }
}

TPanel* NewCaptionPanel(TComponent& Owner, TWinControl& Parent, const char* Name, int Left, int Top,
                        int Width, const std::string& Caption) {
    TPanel* panel = catalog::NewPanel(Owner, Parent, Name, Left, Top, Width, 22, bvLowered);
    panel->SetCaption(Caption);
    return panel;
}

TBitBtn* NewButton(TCustomForm& Form, const char* Name, const char* Caption, int Left, int Top, int Width,
                   std::function<void(TObject*)> Click) {
    // The modal result is set back to none, so a click runs its handler and leaves the modal
    // window open.
    TBitBtn* button = catalog::NewDialogButton(Form, Form, Name, bkCustom, Left, Top);
    button->SetCaption(Caption);
    button->SetWidth(Width);
    button->ModalResult = mrNone;
    button->OnClick = std::move(Click);
    return button;
}

}  // namespace

// ---- Dialogs ----

TGetTagUntagSpecForm::TGetTagUntagSpecForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("GetTagUntagSpecForm");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetClientSize(330, 112);
    Prompt = catalog::NewLabel(*this, *this, "Prompt", 16, 12, 300, "");
    Spec = NewComponent<TEdit>(this);
    Spec->SetName("Spec");
    Spec->SetParent(this);
    Spec->SetBounds(16, 36, 298, 23);
    // A plain Return on the untouched dialog takes every volume, since * matches any label.
    Spec->SetText("*");
    OKBtn = catalog::NewDialogButton(*this, *this, "OKBtn", bkOK, 16, 72);
    CancelBtn = catalog::NewDialogButton(*this, *this, "CancelBtn", bkCancel, 118, 72);
    HelpBtn = catalog::NewDialogButton(*this, *this, "HelpBtn", bkHelp, 220, 72, &HelpContext);
    SetActiveControl(Spec);
}

TCMChangeVolumeForm::TCMChangeVolumeForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("CMChangeVolumeForm");
    SetCaption("Change Volume Label Of Cataloged Disk");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetClientSize(340, 120);
    catalog::NewLabel(*this, *this, "FromLabel", 16, 16, 170, "Change Volume Label From");
    catalog::NewLabel(*this, *this, "ToLabel", 16, 48, 170, "To");
    auto edit = [this](const char* Name, int Top) {
        auto* e = NewComponent<TEdit>(this);
        e->SetName(Name);
        e->SetParent(this);
        e->SetBounds(196, Top, 128, 23);
        // Eleven characters is also the length to which ChgVolumeBtnClick cuts the new label, so
        // the two limits have to change together.
        e->SetMaxLength(11);
        return e;
    };
    Oldlabel = edit("Oldlabel", 12);
    Oldlabel->SetReadOnly(true);
    NewLabel = edit("NewLabel", 44);
    // Shows while typing the upper case that ChgVolumeBtnClick applies to the label anyway.
    NewLabel->SetCharCase(ecUpperCase);
    OKBtn = catalog::NewDialogButton(*this, *this, "OKBtn", bkOK, 16, 82);
    CancelBtn = catalog::NewDialogButton(*this, *this, "CancelBtn", bkCancel, 122, 82);
    HelpBtn = catalog::NewDialogButton(*this, *this, "HelpBtn", bkHelp, 228, 82, &HelpContext);
    SetActiveControl(NewLabel);
}

// ---- The window ----

TCatalogManagerForm::TCatalogManagerForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("CatalogManagerForm");
    SetCaption("Catalog Manager");
    Position = poScreenCenter;
    SetClientSize(640, 427);
    // Equal limits fix the width, while the height can grow but not shrink. They read the window's
    // outer size, so they come after SetClientSize.
    Constraints().SetMinWidth(Width());
    Constraints().SetMaxWidth(Width());
    Constraints().SetMinHeight(Height());

    // Position and state are kept between runs.
    Store = NewComponent<entry::TCtlRegistryStore>(this);
    Store->SetName("Store");
    FormState = NewComponent<entry::TCtlFormState>(this);
    FormState->SetName("FormState");
    FormState->SetStorage(Store);
    FormState->SetSection("TCatalogManagerForm");

    auto table = [this](const char* Name) {
        auto* t = NewComponent<dbsql::TDbTable>(this);
        t->SetName(Name);
        t->SetDatabaseName(catalog::CatalogDataFolder);
        return t;
    };
    // SSummaryTable and DSummaryTable feed the two grids. The tables ending in 2 are further
    // cursors on the same kinds of files, used for searching, copying and deleting without moving
    // the highlighted rows.
    SSummaryTable = table("SSummaryTable");
    DSummaryTable = table("DSummaryTable");
    SSummaryTable2 = table("SSummaryTable2");
    SCatalogTable2 = table("SCatalogTable2");
    DSummaryTable2 = table("DSummaryTable2");
    DCatalogTable2 = table("DCatalogTable2");
    SCatalogTable = table("SCatalogTable");
    CCTable = table("CCTable");
    LogTable = table("LogTable");
    STagTable = table("STagTable");
    // Creation: the configurations live in the program folder, everything else with the catalogs.
    PointAt(*CCTable, catalog::ProgramFolder, catalog::CatalogConfigsSchema().TableName);
    Query = NewComponent<dbsql::TDbQuery>(this);
    Query->SetName("Query");
    Query->SetDatabaseName(catalog::CatalogDataFolder);
    // The callback's last argument, the flag to stop the query, is left alone: a running statement
    // is not cancelled from here.
    Query->OnQueryProgress = [this](TObject*, uint16_t PercentDone, bool&) {
        QueryQueryProgress(PercentDone);
    };

    AddSummaryFields(*SSummaryTable);
    // A calculated field, not stored in the catalog, wide enough for the two characters
    // SSummaryTableCalcFields writes. The destination has none, as tags apply to the source.
    Tagged = SSummaryTable->AddField<TStringField>("Tagged", fkCalculated, 2);
    Tagged->SetDisplayLabel("Sel");
    Tagged->Alignment = taCenter;
    SSummaryTable->OnCalcFields = [this](TDataSet*) { SSummaryTableCalcFields(); };
    AddSummaryFields(*DSummaryTable);
    SSummarySource = NewComponent<TDataSource>(this);
    SSummarySource->SetDataSet(SSummaryTable);
    DSummarySource = NewComponent<TDataSource>(this);
    DSummarySource->SetDataSet(DSummaryTable);
    SSummarySource2 = NewComponent<TDataSource>(this);
    SSummarySource2->SetDataSet(SSummaryTable2);
    // Ties the entries to the current record of SSummaryTable2 by label. A loop over
    // SCatalogTable2 therefore sees just that volume's files, and CopyVolumes and CopyOneVolume
    // depend on it: moving the summary cursor changes the set being walked.
    SCatalogTable2->SetIndexFieldNames("VolumeLabel");
    SCatalogTable2->SetMasterSource(SSummarySource2);
    SCatalogTable2->SetMasterFields("CatalogVolumeLabel");
    SCatalogTable->SetIndexName("ByVolumeLabel");

    auto side = [this](const char* Name, const char* Caption, int Left) {
        TPanel* p = catalog::NewPanel(*this, *this, Name, Left, 4, 278, 370, bvRaised);
        p->SetCaption("");
        catalog::NewLabel(*this, *p, (std::string(Name) + "Label").c_str(), 8, 6, 240, Caption);
        return p;
    };
    TPanel* left = side("SourcePanel", "Source Catalog", 2);
    TPanel* right = side("DestinationPanel", "Destination Catalog", 360);
    // The caption is the state and not just a display. SourceName reads it back, and NoneSelected
    // stands for no catalog.
    SourceCatalogPanel = NewCaptionPanel(*this, *left, "SourceCatalogPanel", 4, 26, 270, NoneSelected);
    SRecordCount = NewCaptionPanel(*this, *left, "SRecordCount", 4, 52, 270, "");
    DestinationCatalogPanel =
        NewCaptionPanel(*this, *right, "DestinationCatalogPanel", 4, 26, 270, NoneSelected);
    DRecordCount = NewCaptionPanel(*this, *right, "DRecordCount", 4, 52, 270, "");

    auto makeGrid = [this](const char* Name, TWinControl& Parent, TDataSource* Source) {
        auto* g = NewComponent<grid::TCtlDbTable>(this);
        g->SetName(Name);
        g->SetParent(&Parent);
        g->SetBounds(4, 80, 270, 250);
        // No indicator column: the visible columns fill the grid as they are.
        g->SetOptions(g->Options() & ~grid::CtlDbOption(grid::dtoShowIndicators));
        g->SetDataSource(Source);
        g->Columns().Clear();
        return g;
    };
    SGrid = makeGrid("SGrid", *left, SSummarySource);
    // The tag column has to come first, because SetLockedColumns(1) locks the leftmost one and
    // clicks there toggle the tag.
    AddColumn(*SGrid, "Tagged", 25);
    DGrid = makeGrid("DGrid", *right, DSummarySource);
    for (const THeading& h : kHeadings) {
        const std::string field = h.Field;
        // Two fields show and the others are hidden. The source's columns are narrower to make
        // room for the tag: 25 + 114 + 110 = 249, against 122 + 125 = 247 in the destination.
        AddColumn(*SGrid, h.Field, field == "CatalogVolumeLabel" ? 114 : field == "DiskSize" ? 110 : 0);
        AddColumn(*DGrid, h.Field, field == "CatalogVolumeLabel" ? 122 : field == "DiskSize" ? 125 : 0);
    }
    SGrid->SetLockedColumns(1);
    // Both grids only show: nothing typed into them reaches the tables.
    SSummarySource->AutoEdit = false;
    DSummarySource->AutoEdit = false;
    SGrid->OnLockedCellClick = [this](TObject*, int32_t RowNum, int32_t) { SGridLockedCellClick(RowNum); };
    auto navigator = [this](const char* Name, TWinControl& Parent, TDataSource* Source) {
        auto* n = NewComponent<TDBNavigator>(this);
        n->SetName(Name);
        n->SetParent(&Parent);
        n->SetBounds(4, 336, 150, 25);
        // Buttons for moving and refreshing only, so the navigator offers no way to insert, edit
        // or delete a record.
        n->SetVisibleButtons(NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbRefresh}));
        n->SetDataSource(Source);
        return n;
    };
    SNavigator = navigator("SNavigator", *left, SSummarySource);
    DNavigator = navigator("DNavigator", *right, DSummarySource);

    // The buttons stack in the order of the calls below, 44 apart: the first at 20 and the seventh
    // at 20 + 6 * 44 = 284.
    int top = 20;
    auto middle = [&](const char* Name, const char* Caption, std::function<void(TObject*)> Click) {
        TBitBtn* b = NewButton(*this, Name, Caption, 283, top, 74, std::move(Click));
        top += 44;
        return b;
    };
    ResequenceBtn = middle("ResequenceBtn", "&Resequence", [this](TObject*) { ResequenceBtnClick(); });
    ChgVolumeBtn = middle("ChgVolumeBtn", "Chg &Volume", [this](TObject*) { ChgVolumeBtnClick(); });
    DeleteBtn = middle("DeleteBtn", "&Delete", [this](TObject*) { DeleteBtnClick(); });
    LoadSourceBtn = middle("BitBtn1", "&Load Source", [this](TObject*) { BitBtn1Click(); });
    LoadDestBtn = middle("BitBtn2", "L&oad Dest.", [this](TObject*) { BitBtn2Click(); });
    // Copy and Move share one handler that tells them apart by Sender, so the sender has to be
    // passed on.
    CopyBtn = middle("CopyBtn", "Co&py", [this](TObject* Sender) { CopyBtnClick(Sender); });
    MoveBtn = middle("MoveBtn", "&Move", [this](TObject* Sender) { CopyBtnClick(Sender); });
    // These wait for a catalog. The two load buttons stay enabled, as they are the way to get one
    // when the window opens empty.
    for (TBitBtn* b : {ResequenceBtn, ChgVolumeBtn, DeleteBtn, CopyBtn, MoveBtn}) b->SetEnabled(false);

    // Five tag buttons share TagAllBtnClick, which picks the action by Sender. After them leftEdge
    // is 4 + 5 * 92 = 464, so Close stands at 468 and Help at 532.
    int leftEdge = 4;
    auto bottom = [&](const char* Name, const char* Caption) {
        TBitBtn* b = NewButton(*this, Name, Caption, leftEdge, 386, 88,
                               [this](TObject* Sender) { TagAllBtnClick(Sender); });
        leftEdge += 92;
        return b;
    };
    TagSeveralBtn = bottom("TagSeveralBtn", "Tag &Several");
    UntagSeveralBtn = bottom("UntagSeveralBtn", "&Untag Several");
    TagAllBtn = bottom("TagAllBtn", "&Tag All");
    ClearAllBtn = bottom("ClearAllBtn", "Clear &All");
    InvertTagsBtn = bottom("InvertTagsBtn", "&Invert Tags");
    CloseBtn = catalog::NewDialogButton(*this, *this, "CloseBtn", bkClose, leftEdge + 4, 386);
    CloseBtn->SetWidth(60);
    CloseBtn->Cancel = true;  // Escape closes the window
    HelpBtn = catalog::NewDialogButton(*this, *this, "HelpBtn", bkHelp, leftEdge + 68, 386, &HelpContext);
    HelpBtn->SetWidth(60);
}

TCatalogManagerForm::~TCatalogManagerForm() {
    // Removes the tag table when the window is destroyed without having been closed. After a
    // normal close the flag in FormClose makes this harmless. An exception must not leave a
    // destructor, as it would end the program.
    try {
        FormClose();
    } catch (const std::exception&) {
    }
}

// Table names are built from this text, so the caption has to stay the bare catalog name with no
// decoration.
std::string TCatalogManagerForm::SourceName() const {
    return SourceCatalogPanel->Caption();
}

std::string TCatalogManagerForm::DestinationName() const {
    return DestinationCatalogPanel->Caption();
}

void TCatalogManagerForm::DoShow() {
    TForm::DoShow();
    FormShow();
}

void TCatalogManagerForm::DoClose(TCloseAction& Action) {
    TForm::DoClose(Action);
    FormClose();
}

void TCatalogManagerForm::ShowCount(dbsql::TDbTable& Table, TPanel& Count) {
    // The table has to be open. The number is that of the moment, so it is shown again after
    // volumes are removed or added.
    Count.SetCaption(IntToStr(Table.RecordCount()) + kDisksCataloged);
}

void TCatalogManagerForm::EnableSourceButtons(bool Enabled) {
    // Copy and Move are left out because they also need a destination. LoadCatalog handles those
    // two.
    for (TBitBtn* b : {ResequenceBtn, ChgVolumeBtn, DeleteBtn}) b->SetEnabled(Enabled);
}

void TCatalogManagerForm::FormShow() {
    const std::string name = Trim(catalog::CurrentCatalogName);
    // Without a current catalog the window opens empty and works once a source is loaded.
    if (name.empty()) return;
    try {
        PointAt(*SSummaryTable, catalog::CatalogDataFolder, name + "_SUM");
        SourceCatalogPanel->SetCaption(name);
        CreateTagTable();
        SSummaryTable->Open();
        ShowCount(*SSummaryTable, *SRecordCount);
        EnableSourceButtons(true);
    } catch (const std::exception& e) {
        SRecordCount->SetCaption("");
        // The tag table is written as a catalog is loaded: why it failed (a full disk, a write the disk
        // did not do, a table another process holds) follows the message.
        ErrorBox(catalog::WithReason("Error Opening Summary File For Current Catalog", e,
                                     catalog::CatalogDataFolder),
                 false);
        SourceCatalogPanel->SetCaption(NoneSelected);
        // A window without its tag table would stand empty: it closes, the cause said.
        FormClose();
        // Ends the modal showing of the window, so the user is returned to the caller.
        SetModalResult(mrCancel);
    }
}

void TCatalogManagerForm::FormClose() {
    // Called on closing, after a failed FormShow and from the destructor. The flag is cleared
    // first, so the table is deleted at most once, even if that attempt throws.
    if (FTagTableMade) {
        FTagTableMade = false;
        STagTable->Close();
        if (STagTable->Exists()) STagTable->DeleteTable();
    }
    // Given up after the table is gone, so a clean-up by another running program does not meet the
    // table unmarked.
    FTagMark.Release();
}

// ---- Tags ----

void TCatalogManagerForm::CreateTagTable() {
    STagTable->Close();
    // One table per program, marked as this program's for as long as it lives (the clean-up of
    // left-over work tables in another program's opening leaves it alone).
    const std::string name = catalog::ProgramTableName("TaggedEntries");
    // Held before the table is created, which leaves no moment in which it exists without its
    // mark.
    FTagMark.Hold(name);
    PointAt(*STagTable, catalog::CatalogDataFolder, name);
    if (STagTable->Exists()) STagTable->DeleteTable();
    STagTable->FieldDefs.Clear();
    // One number per tagged volume. The primary index makes FindKey work on it, keeps a volume
    // from being tagged twice and gives the ascending order in which CopyVolumes collects the
    // tags.
    STagTable->FieldDefs.Add("Tag", ftInteger, 0, true);
    STagTable->IndexDefs.Clear();
    STagTable->IndexDefs.Add("", "Tag", ixPrimary | ixUnique);
    STagTable->CreateTable();
    // Set only after the table has been created, so FormClose does not try to delete one that was
    // never made.
    FTagTableMade = true;
    STagTable->Open();
}

// The presence of a record is the tag. Tagging a tagged volume and untagging an untagged one
// change nothing, while a toggle adds or deletes. The caller refreshes SSummaryTable, since the
// Sel column does not follow by itself.
void TCatalogManagerForm::ApplyTag(int32_t Tag, TTagAction Action) {
    if (!STagTable->Active()) return;
    const bool present = STagTable->FindKey({Variant(Tag)});
    if (present && Action != TTagAction::Tag) {
        STagTable->Delete();
    } else if (!present && Action != TTagAction::Untag) {
        STagTable->Append();
        STagTable->FieldByName("Tag")->SetAsInteger(Tag);
        STagTable->Post();
    }
}

void TCatalogManagerForm::TagVolume(int32_t Tag) {
    ApplyTag(Tag, TTagAction::Tag);
}

void TCatalogManagerForm::UntagVolume(int32_t Tag) {
    ApplyTag(Tag, TTagAction::Untag);
}

void TCatalogManagerForm::ToggleVolumeTag(int32_t Tag) {
    ApplyTag(Tag, TTagAction::Toggle);
}

void TCatalogManagerForm::SSummaryTableCalcFields() {
    if (!STagTable->Active()) {
        Tagged->SetAsString("??");
        return;
    }
    // Runs for each row that is calculated and moves the tag table's cursor. A loop over the tags
    // cannot count on its place once the summary rows are read again.
    const bool present = STagTable->FindKey({Variant(SSummaryTable->FieldByName("Tag")->AsInteger())});
    Tagged->SetAsString(present ? "<>" : "  ");
}

void TCatalogManagerForm::SGridLockedCellClick(int32_t RowNum) {
    if (RowNum < 0 || !SSummaryTable->Active() || SSummaryTable->IsEmpty()) return;
    // The clicked row has to become the current record first, or the tag of the previously
    // highlighted volume would be toggled. The refresh afterwards recalculates the Sel column.
    SGrid->SetActiveRow(RowNum);
    ToggleVolumeTag(SSummaryTable->FieldByName("Tag")->AsInteger());
    SSummaryTable->Refresh();
}

void TCatalogManagerForm::TagAllBtnClick(TObject* Sender) {
    if (SourceName() == NoneSelected) {
        ErrorBox("No Source Catalog Selected");
        return;
    }
    // Stays as it is for Tag All, Clear All and Invert Tags, so those go through the same loop as
    // a typed mask.
    std::string mask = "*";
    if (Sender == TagSeveralBtn || Sender == UntagSeveralBtn) {
        const bool tag = Sender == TagSeveralBtn;
        TOwnedForm<TGetTagUntagSpecForm> form;
        form->SetCaption(tag ? "Tag Summary Entries" : "Untag Summary Entries");
        form->Prompt->SetCaption(tag ? "Enter Wildcard VolumeLabel Spec To Tag"
                                     : "Enter Wildcard VolumeLabel Spec To Untag");
        if (form->ShowModal() != mrOk) return;
        mask = form->Spec->Text();
    }
    // The two Tag buttons tag, Clear All and Untag Several untag, and the remaining sender, Invert
    // Tags, toggles.
    const TTagAction action = Sender == TagAllBtn || Sender == TagSeveralBtn       ? TTagAction::Tag
                              : Sender == ClearAllBtn || Sender == UntagSeveralBtn ? TTagAction::Untag
                                                                                   : TTagAction::Toggle;
    THourglass hourglass;
    TBookmark mark = SSummaryTable->GetBookmark();
    // Keeps the grid from following the scan through the whole table. TRestore switches it on
    // again.
    SSummaryTable->DisableControls();
    // Runs on every way out, a malformed mask included. The highlighted row is found again first,
    // then the grid is released, then one refresh brings the Sel column up to date. A place that
    // can no longer be found is ignored.
    struct TRestore {
        TCatalogManagerForm& F;
        TBookmark& Mark;
        ~TRestore() {
            try {
                if (!Mark.empty()) F.SSummaryTable->GotoBookmark(Mark);
            } catch (const std::exception&) {
            }
            F.SSummaryTable->FreeBookmark(Mark);
            F.SSummaryTable->EnableControls();
            F.SSummaryTable->Refresh();
        }
    } restore{*this, mark};
    // The mask is compiled before anything changes: a malformed one changes no tag.
    const TMask compiled(mask);
    for (SSummaryTable->First(); !SSummaryTable->Eof(); SSummaryTable->Next()) {
        if (compiled.Matches(SSummaryTable->FieldByName("CatalogVolumeLabel")->AsString()))
            ApplyTag(SSummaryTable->FieldByName("Tag")->AsInteger(), action);
        // Lets the window repaint during a long scan.
        Application->ProcessMessages();
    }
}

// ---- Choosing catalogs ----

std::string TCatalogManagerForm::PickCatalog() {
    TOwnedForm<catalog::TSelectCatalogForm> picker;
    // The choice serves this window alone and must not change the program's current catalog. An
    // empty result means that the picker was cancelled.
    picker->MakeCurrent = false;
    if (picker->ShowModal() != mrOk) return {};
    return picker->PickedCatalogName();
}

void TCatalogManagerForm::BitBtn1Click() {
    LoadCatalog(true);
}

void TCatalogManagerForm::BitBtn2Click() {
    LoadCatalog(false);
}

void TCatalogManagerForm::LoadCatalog(bool Source) {
    const std::string name = PickCatalog();
    if (name.empty()) return;
    // A catalog may not stand on both sides: copying into itself would meet every label already
    // there.
    if (name == (Source ? DestinationName() : SourceName())) {
        ErrorBox(Source ? "Source Catalog Cannot Be The Same As The Destination Catalog"
                        : "Destination Catalog Cannot Be The Same As The Source Catalog");
        return;
    }
    dbsql::TDbTable& table = Source ? *SSummaryTable : *DSummaryTable;
    // The opposite side decides on Copy and Move: they need both tables open, so loading the
    // second catalog enables them.
    dbsql::TDbTable& other = Source ? *DSummaryTable : *SSummaryTable;
    TPanel& panel = Source ? *SourceCatalogPanel : *DestinationCatalogPanel;
    TPanel& count = Source ? *SRecordCount : *DRecordCount;
    try {
        PointAt(table, catalog::CatalogDataFolder, name + "_SUM");
        // Set before the table is opened and taken back in the handler if that fails, so a name
        // does not stay over a table that could not be opened.
        panel.SetCaption(name);
        if (Source) CreateTagTable();  // a new source starts without tags
        table.Open();
        ShowCount(table, count);
        if (Source) EnableSourceButtons(true);
        CopyBtn->SetEnabled(other.Active());
        MoveBtn->SetEnabled(other.Active());
    } catch (const std::exception& e) {
        if (Source) EnableSourceButtons(false);
        // A failure on either side leaves one catalog short, so copying is off whichever it was.
        // Rename, delete and resequence go off only when the source failed.
        CopyBtn->SetEnabled(false);
        MoveBtn->SetEnabled(false);
        count.SetCaption("");
        ErrorBox(catalog::WithReason("Error Opening Summary File For The Selected Catalog", e,
                                     catalog::CatalogDataFolder),
                 false);
        panel.SetCaption(NoneSelected);
    }
}

// ---- Log, query ----

void TCatalogManagerForm::WriteLogLine(const std::string& Operation) {
    // The setting is read afresh for each line, so a change takes effect at once. A source without
    // a configuration record gets no log.
    PointAt(*CCTable, catalog::ProgramFolder, catalog::CatalogConfigsSchema().TableName);
    CCTable->Open();
    const bool found = CCTable->FindKey({Variant(SourceName())});
    const bool keep = found && CCTable->FieldByName("KeepActivityLog")->AsBoolean();
    CCTable->Close();
    if (!keep) return;
    // The line goes to the source catalog's log, also for copies and moves into another catalog.
    PointAt(*LogTable, catalog::CatalogDataFolder, SourceName() + "_LOG");
    catalog::AppendActivityLog(*LogTable, Operation);
}

void TCatalogManagerForm::RunStatement(const std::string& Sql, const std::string& Label,
                                       const std::string& NewLabel) {
    // Every value goes in as a parameter; only the table name is part of the text.
    Query->Close();
    Query->SetDatabaseName(catalog::CatalogDataFolder);
    Query->SetSQL(Sql);
    Query->Params().ParamByName("Label")->SetAsString(Label);
    // A statement without a :NewLabel parameter has no place to put one, so it is bound only when
    // given. An empty new label is therefore no valid value here, and ChgVolumeBtnClick turns one
    // away beforehand.
    if (!NewLabel.empty()) Query->Params().ParamByName("NewLabel")->SetAsString(NewLabel);
    // Another process writing the catalog at the same moment is waited for (the statements are
    // made to be run again).
    catalog::RetryWhileLocked([this] { Query->ExecuteStatement(); });
    Query->Close();
}

// Mode 0 gives one statement the whole gauge. Mode 1 gives each volume its share: with 1 of 4
// volumes done and the statement at 60, it shows 25 + 15 = 40. The test for VolumesToDo avoids a
// division by zero.
void TCatalogManagerForm::QueryQueryProgress(int PercentDone) {
    if (QueryProgressMode == 0)
        TProgressShown::Show(PercentDone);
    else if (QueryProgressMode == 1 && VolumesToDo > 0)
        TProgressShown::Show(100 * VolumesDone / VolumesToDo + PercentDone / VolumesToDo);
}

// ---- Change of a volume's label ----

void TCatalogManagerForm::ChgVolumeBtnClick() {
    if (!SSummaryTable->Active() || SSummaryTable->IsEmpty()) {
        ErrorBox("No Summary Records On File");
        return;
    }
    const std::string oldLabel = SSummaryTable->FieldByName("CatalogVolumeLabel")->AsString();
    // Looking for duplicates moves the cursor, so it happens on a second table and the grid stays
    // on the volume being renamed.
    PointAt(*SSummaryTable2, catalog::CatalogDataFolder, SourceName() + "_SUM");
    SSummaryTable2->SetIndexName("");
    SSummaryTable2->Open();
    // Kept outside the loop, so a refused label appears again for correction instead of the old
    // one.
    std::string typed = oldLabel;
    std::string newLabel;
    for (;;) {
        TOwnedForm<TCMChangeVolumeForm> form;
        form->Oldlabel->SetText(oldLabel);
        form->NewLabel->SetText(typed);
        if (form->ShowModal() != mrOk) return SSummaryTable2->Close();
        typed = form->NewLabel->Text();
        // " work 7 " becomes "WORK 7". An empty or unchanged label ends the rename without a
        // message, just as Cancel does.
        newLabel = UpperCase(Trim(typed)).substr(0, 11);
        if (newLabel.empty() || newLabel == oldLabel) return SSummaryTable2->Close();
        if (!SSummaryTable2->FindKey({Variant(newLabel)})) break;
        ErrorBox("You Already Have Entries In This Catalog With This Volume Label");
    }
    // The search for the new label has moved the cursor, so the old record has to be found again
    // before it is edited.
    SSummaryTable2->FindKey({Variant(oldLabel)});
    SSummaryTable2->Edit();
    SSummaryTable2->FieldByName("CatalogVolumeLabel")->SetAsString(newLabel);
    SSummaryTable2->Post();
    SSummaryTable2->Close();
    {
        TProgressShown progress("Adjusting Volume Label Names In Catalog File", false);
        THourglass hourglass;
        QueryProgressMode = 0;
        // Entries are joined to their volume by the label alone, so they have to take the new one
        // too, or they would no longer belong to any volume.
        RunStatement(
            "Update \"" + SourceName() + "_CAT\" Set VolumeLabel=:NewLabel Where (VolumeLabel=:Label)",
            oldLabel, newLabel);
    }
    WriteLogLine("Rename Volume \"" + oldLabel + "\" To \"" + newLabel + "\"");
    SSummaryTable->Refresh();
}

// ---- Deletion ----

bool TCatalogManagerForm::RemoveVolumeWhole(const std::string& DeleteSql, const std::string& Label,
                                            dbsql::TDbTable& Summary) {
    // Summary has to stand on the record of Label. False means that the failure has already been
    // shown, so callers stop without a message of their own. A failure with no wording of its own
    // is thrown on.
    try {
        // A deletion cut short is finished when the catalog is next opened.
        catalog::TCatalogOperation operation(catalog::kOpUncatalog, SourceName(), Label);
        try {
            operation.SetPhase(catalog::kPhaseWrite);
            // Entries first and the volume's record after them: the volume stays listed until its
            // files are gone.
            RunStatement(DeleteSql, Label);
            catalog::RetryWhileLocked([&Summary] { Summary.Delete(); });
            operation.Finish();
        } catch (...) {
            // Finished now when it can be, else at the next opening.
            operation.Settle();
            // Passed to the outer handler, which puts it into words once the operation has been
            // settled.
            throw;
        }
    } catch (const std::exception& e) {
        const std::string why = catalog::OperationFailureReason(e, catalog::CatalogDataFolder);
        if (why.empty()) throw;
        if (catalog::ProgressForm && catalog::ProgressForm->ProgressShown) catalog::ProgressForm->HideForm();
        ErrorBox(why);
        return false;
    }
    return true;
}

void TCatalogManagerForm::DeleteBtnClick() {
    if (!SSummaryTable->Active() || SSummaryTable->IsEmpty()) {
        ErrorBox("No Summary Records On File");
        return;
    }
    const std::string deleteSql = "Delete From \"" + SourceName() + "_CAT\" Where (VolumeLabel=:Label)";
    // Tags win over the highlighted row: while anything is tagged, the highlighted volume is not
    // deleted on its own account.
    if (STagTable->Active() && !STagTable->IsEmpty()) {
        if (!Confirmed("Are You Sure You Want To Delete The Tagged Volume(s)?", mbNo)) return;
        PointAt(*SSummaryTable2, catalog::CatalogDataFolder, SourceName() + "_SUM");
        // Makes FindKey below take a Tag number. The default index takes a label.
        SSummaryTable2->SetIndexName("ByTag");
        SSummaryTable2->Open();
        {
            TProgressShown progress("Deleting Tagged Entries", false);
            THourglass hourglass;
            QueryProgressMode = 1;
            // Counted once at the start, because the tag table shrinks with every volume done. It
            // cannot be 0 here, as the table was just found not empty.
            VolumesToDo = STagTable->RecordCount();
            VolumesDone = 0;
            // Closes the table and returns it to its default index on every way out of the block,
            // a break or an exception included.
            struct TRestoreIndex {
                dbsql::TDbTable& T;
                ~TRestoreIndex() {
                    T.Close();
                    T.SetIndexName("");
                }
            } restoreIndex{*SSummaryTable2};
            // Each round deletes its tag, so the loop goes back to the first one until none is
            // left. A tag whose volume no longer exists is simply dropped.
            for (STagTable->First(); !STagTable->IsEmpty(); STagTable->First()) {
                if (SSummaryTable2->FindKey({Variant(STagTable->FieldByName("Tag")->AsInteger())})) {
                    const std::string label = SSummaryTable2->FieldByName("CatalogVolumeLabel")->AsString();
                    // Leaving here keeps the tag of the failed volume and of those not yet
                    // reached, so the user can start again. Should the failed volume be gone by
                    // then, its tag finds nothing and is dropped.
                    if (!RemoveVolumeWhole(deleteSql, label, *SSummaryTable2)) break;
                }
                STagTable->Delete();
                ++VolumesDone;
                TProgressShown::Show(100 * VolumesDone / VolumesToDo);
                Application->ProcessMessages();
            }
        }
        WriteLogLine("Delete Multiple Volumes");
        SSummaryTable->First();
        SSummaryTable->Refresh();
        ShowCount(*SSummaryTable, *SRecordCount);
        return;
    }
    // Read before the deletion, since the log line needs it when the record is gone.
    const std::string label = SSummaryTable->FieldByName("CatalogVolumeLabel")->AsString();
    if (!Confirmed("Are You Sure You Want To Delete The Highlighted Volume?")) return;
    {
        TProgressShown progress("Deleting Catalog Entries For Volume Label \"" + label + "\"", false);
        THourglass hourglass;
        QueryProgressMode = 0;
        // Deletes through the grid's own table, so success needs no refresh. After a failure one
        // is needed, as settling the operation may have changed the files.
        if (!RemoveVolumeWhole(deleteSql, label, *SSummaryTable)) {
            SSummaryTable->Refresh();
            ShowCount(*SSummaryTable, *SRecordCount);
            return;
        }
    }
    WriteLogLine("Deleted Volume \"" + label + "\"");
    ShowCount(*SSummaryTable, *SRecordCount);
}

// ---- Copy and move ----

void TCatalogManagerForm::CopyBtnClick(TObject* Sender) {
    if (!SSummaryTable->Active() || SSummaryTable->IsEmpty()) {
        ErrorBox("No Summary/Catalog Records On File To Copy");
        return;
    }
    try {
        CopyVolumes(Sender == MoveBtn);
    } catch (...) {
        // The work went through other cursors, and volumes may have been copied or moved before
        // the error, so both grids are read again before it goes on.
        SSummaryTable->Refresh();
        DSummaryTable->Refresh();
        throw;
    }
    // Done whatever CopyVolumes returned: a cancelled or failed run may still have completed some
    // volumes.
    for (auto [table, count] :
         {std::pair{SSummaryTable, SRecordCount}, std::pair{DSummaryTable, DRecordCount}}) {
        table->Refresh();
        ShowCount(*table, *count);
    }
}

// Works in three steps: a pass that only reads, a comparison of field sizes, and the pass that
// writes. False means cancelled, refused or failed with the user already told. Volumes completed
// before a stop in the last pass remain copied.
bool TCatalogManagerForm::CopyVolumes(bool Move) {
    const std::string source = SourceName(), destination = DestinationName();
    const bool tagged = STagTable->Active() && !STagTable->IsEmpty();
    const std::string highlighted = SSummaryTable->FieldByName("CatalogVolumeLabel")->AsString();
    // Closes the working tables on every return. The list also serves to close them between the
    // passes and before a failed operation is settled.
    struct TCloseAll {
        std::vector<dbsql::TDbTable*> Tables;
        ~TCloseAll() {
            for (auto* t : Tables) t->Close();
        }
    } closeAll{{SSummaryTable2, SCatalogTable2, DSummaryTable2, DCatalogTable2}};
    auto openWorkingTables = [&] {
        PointAt(*SSummaryTable2, catalog::CatalogDataFolder, source + "_SUM");
        // Has to agree with locate, which searches by Tag number for tagged volumes and by label
        // for the highlighted one.
        SSummaryTable2->SetIndexName(tagged ? "ByTag" : "");
        PointAt(*SCatalogTable2, catalog::CatalogDataFolder, source + "_CAT");
        PointAt(*DSummaryTable2, catalog::CatalogDataFolder, destination + "_SUM");
        DSummaryTable2->SetIndexName("");
        PointAt(*DCatalogTable2, catalog::CatalogDataFolder, destination + "_CAT");
        // A table another process holds to itself for a moment (a commit or a check of it) is
        // waited for, as its locks are.
        for (dbsql::TDbTable* t : {SSummaryTable2, SCatalogTable2, DSummaryTable2})
            catalog::RetryWhileLocked([t] { t->Open(); });
    };
    // The volumes to copy, by Tag in ascending order, or the highlighted one.
    std::vector<int32_t> tags;
    // Collected beforehand because the writing pass deletes the tags one by one.
    if (tagged)
        for (STagTable->First(); !STagTable->Eof(); STagTable->Next())
            tags.push_back(STagTable->FieldByName("Tag")->AsInteger());
    // Moves SSummaryTable2 to the volume, and through the master link SCatalogTable2 to its
    // entries. False means that the volume is no longer there, and both passes skip it.
    auto locate = [&](size_t Index) {
        return tagged ? SSummaryTable2->FindKey({Variant(tags[Index])})
                      : SSummaryTable2->FindKey({Variant(highlighted)});
    };
    const size_t count = tagged ? tags.size() : 1;

    // Verify pass: no label may exist in the destination; the longest names are measured.
    bool allowed = true;
    // These run over all chosen volumes, so one resize is enough for the whole copy.
    int longestName = 0, longestFolder = 0, longestArchive = 0;
    {
        TProgressShown progress("Verifying Copy Operation", true);
        openWorkingTables();
        for (size_t v = 0; v < count; ++v) {
            if (TProgressShown::Cancelled()) return false;
            if (!locate(v)) continue;
            if (DSummaryTable2->FindKey({SSummaryTable2->FieldByName("CatalogVolumeLabel")->Value()})) {
                allowed = false;
                ErrorBox("The Selected Volume Label Already Exists In The Destination Catalog");
                // Goes on instead of stopping, so each clashing volume is reported. Nothing is
                // copied if there was even one.
                continue;
            }
            // At least 1, because the gauge divides by it.
            const int entries = std::max(1, SCatalogTable2->RecordCount());
            int seen = 0;
            for (SCatalogTable2->First(); !SCatalogTable2->Eof(); SCatalogTable2->Next()) {
                longestName = std::max<int>(longestName,
                                            int(SCatalogTable2->FieldByName("FileName")->AsString().size()));
                longestFolder = std::max<int>(
                    longestFolder, int(SCatalogTable2->FieldByName("FolderName")->AsString().size()));
                longestArchive = std::max<int>(
                    longestArchive, int(SCatalogTable2->FieldByName("ArchiveID")->AsString().size()));
                ++seen;
                // Each volume has an equal share of the gauge. At the third of 4 volumes with 5 of
                // 10 entries read, it shows 50 + 500 / 40 = 62.
                TProgressShown::Show(int(100 * v / count + 100 * seen / (entries * int(count))));
                Application->ProcessMessages();
                // Stopping in the middle of a volume costs nothing here, as this pass writes to
                // neither catalog.
                if (TProgressShown::Cancelled()) return false;
            }
            TProgressShown::Show(int(100 * (v + 1) / count));
            Application->ProcessMessages();
        }
        // None of the working tables stays open while the resize dialog waits for an answer. The
        // writing pass opens them anew.
        for (auto* t : closeAll.Tables) t->Close();
    }
    if (!allowed) return false;

    // Size check against the destination's own field sizes.
    DCatalogTable2->Open();
    const int nameSize = DCatalogTable2->FieldByName("FileName")->Size();
    const int folderSize = DCatalogTable2->FieldByName("FolderName")->Size();
    const int archiveSize = DCatalogTable2->FieldByName("ArchiveID")->Size();
    DCatalogTable2->Close();
    // One field that is too short is enough to ask. With a name size of 40 and a longest name of
    // 52, the dialog opens even if folders and archives fit.
    if (nameSize < longestName || folderSize < longestFolder || archiveSize < longestArchive) {
        // The dialog runs with the destination as the program's current catalog. Both ways out put
        // the name back, so the user's own choice survives.
        const std::string saved = catalog::CurrentCatalogName;
        catalog::CurrentCatalogName = destination;
        TModalResult result = mrCancel;
        try {
            TOwnedForm<catalog::TResizeWarningForm> form;
            if (auto* note = dynamic_cast<TLabel*>(form->FindComponent("NoteLabel"))) {
                // The longer note gets a taller panel; everything below it moves down.
                constexpr int kMore = 48;
                for (int i = 0; i < form->ControlCount(); ++i)
                    if (TControl* c = form->Controls(i); c != form->NoteLabelPanel)
                        c->SetTop(c->Top() + kMore);
                form->NoteLabelPanel->SetHeight(form->NoteLabelPanel->Height() + kMore);
                form->SetClientHeight(form->ClientHeight() + kMore);
                note->SetWordWrap(true);
                note->SetWidth(form->NoteLabelPanel->Width() - 20);
                note->SetHeight(form->NoteLabelPanel->Height() - 12);
                note->SetCaption(std::string(kResizeNote[0]) + "  " + kResizeNote[1] + "\n\n" +
                                 kResizeNote[2] + "  " + kResizeNote[3]);
            }
            if (auto* heading = dynamic_cast<TLabel*>(form->FindComponent("ToBeCatalogedLabel")))
                heading->SetCaption("Longest Found");
            PointAt(*form->Table, catalog::CatalogDataFolder, destination + "_CAT");
            form->CatalogFileNameLengthPanel->SetCaption(IntToStr(nameSize));
            form->CatalogFolderNameLengthPanel->SetCaption(IntToStr(folderSize));
            form->CatalogArchiveIDLengthPanel->SetCaption(IntToStr(archiveSize));
            form->FoundFileNameLengthPanel->SetCaption(IntToStr(longestName));
            form->FoundFolderNameLengthPanel->SetCaption(IntToStr(longestFolder));
            form->FoundArchiveIDLengthPanel->SetCaption(IntToStr(longestArchive));
            result = form->ShowModal();
        } catch (...) {
            catalog::CurrentCatalogName = saved;
            throw;
        }
        catalog::CurrentCatalogName = saved;
        // Without the resize the copy is given up before anything has been written.
        if (result != mrOk) return false;
    }

    // Perform pass.
    TProgressShown progress("Performing Copy Operation", true);
    openWorkingTables();
    catalog::RetryWhileLocked([this] { DCatalogTable2->Open(); });
    try {
        for (size_t v = 0; v < count; ++v) {
            // Asked between volumes and not within one, so a volume that was begun is carried
            // through.
            if (TProgressShown::Cancelled()) return false;
            if (locate(v)) CopyOneVolume(Move, int(v), int(count));
            // The tag goes once its volume is done. After a cancel or a failure, the tags left
            // over are those still to do.
            if (tagged && STagTable->FindKey({Variant(tags[v])})) STagTable->Delete();
            TProgressShown::Show(int(100 * (v + 1) / count));
            Application->ProcessMessages();
        }
    } catch (const std::exception& e) {
        progress.Hide();
        std::string settled;
        // Set only while a volume is being copied. An error outside that leaves nothing half done,
        // so there is nothing to settle.
        if (Operation) {
            // A record not yet posted is dropped and the tables are closed before the operation is
            // settled. A failure in one table does not keep the others open.
            for (dbsql::TDbTable* t : closeAll.Tables) {
                try {
                    if (t->Active()) t->Cancel();
                    t->Close();
                } catch (const std::exception&) {
                }
            }
            const catalog::TOperationRecord record = Operation->Record();
            const std::string volume = "\r\n\r\nVolume \"" + record.VolumeLabel + "\"";
            // In the source phase the destination already holds the whole volume, so settling goes
            // forward and finishes the move. Before that phase, it takes the partial copy out
            // again. The record is read before Settle, and the message depends on it.
            const bool forward = record.Phase == catalog::kPhaseSource;
            if (Operation->Settle())
                settled = forward ? volume + " Was Moved Whole."
                                  : volume + " Was Left As It Was In The Source Catalog.";
            else
                settled = volume + " Is Incomplete: Korvane Offers To " + (forward ? "Finish" : "Undo") +
                          " It When The Catalog Is Next Opened.";
            Operation.reset();
        }
        ErrorBox(
            "An Error Occurred While Copying Records From The Source Catalog To The Destination Catalog." +
            (catalog::OperationFailureReason(e, catalog::CatalogDataFolder).empty()
                 ? std::string()
                 : "\r\n\r\n" + catalog::OperationFailureReason(e, catalog::CatalogDataFolder)) +
            settled);
        return false;
    }
    // Kept apart from the copying, so a log that cannot be written is not reported as a failed
    // copy. The method still returns true then.
    try {
        if (tagged)
            WriteLogLine((Move ? "Move Multiple Volumes To " : "Copy Multiple Volumes To ") + destination);
        else
            WriteLogLine((Move ? "Move Volume \"" : "Copy Volume \"") + highlighted + "\" To " + destination);
    } catch (const std::exception& e) {
        // The volumes stand whole; only the line telling of them is missing.
        progress.Hide();
        ErrorBox(catalog::FailureText(e, catalog::CatalogDataFolder) +
                 "\r\n\r\nThe Volumes Were Copied Whole, But The Activity Log Line Could Not Be Written.");
    }
    return true;
}

// SSummaryTable2 has to stand on the volume, with SCatalogTable2 following it. Errors leave as
// exceptions with Operation still set, which is how CopyVolumes knows what to settle.
bool TCatalogManagerForm::CopyOneVolume(bool Move, int Done, int Count) {
    const int entries = SCatalogTable2->RecordCount();
    // A move handles each entry twice, once to copy and once to delete. At least 1, so a volume
    // without files does not divide by zero.
    const int work = std::max(1, Move ? 2 * entries : entries);
    int worked = 0;
    auto step = [&] {
        ++worked;
        // Moving 30 entries as the second of 2 volumes gives a work of 60. Once they are copied
        // the gauge shows 3000 / 120 + 50 = 75, and deleting them brings it to 100.
        TProgressShown::Show(100 * worked / (work * Count) + 100 * Done / Count);
        Application->ProcessMessages();
    };
    const std::string label = SSummaryTable2->FieldByName("CatalogVolumeLabel")->AsString();
    const std::string destination = DestinationName();
    // Under an operation record: a copy cut short is taken out of the destination again, a move
    // cut short once the destination is whole is finished in the source (here on a failure, or
    // when the catalog is next opened).
    Operation.emplace(Move ? catalog::kOpMove : catalog::kOpCopy, destination, label, SourceName());
    // Entries of the label without a volume record (left by an older version) would meet the
    // copied entries' keys: they go first.
    catalog::RemoveVolumeEntries(destination, label);
    // Set before the first entry is written, so a record in this phase means that the destination
    // may hold part of the volume.
    Operation->SetPhase(catalog::kPhaseWrite);
    // The loop appends one entry after another and has no need to return to the row just posted.
    // It is switched back on after the loop.
    DCatalogTable2->SetRepositionOnPost(false);
    // Other processes writing either catalog at the same moment are waited for.
    for (SCatalogTable2->First(); !SCatalogTable2->Eof(); SCatalogTable2->Next()) {
        DCatalogTable2->Append();
        CopyFields(*SCatalogTable2, *DCatalogTable2, kEntryFields, std::size(kEntryFields));
        catalog::RetryWhileLocked([this] { DCatalogTable2->Post(); });
        step();
    }
    DCatalogTable2->SetRepositionOnPost(true);
    // The volume's record last: a volume listed in the destination is a whole one.
    DSummaryTable2->Append();
    CopyFields(*SSummaryTable2, *DSummaryTable2, kVolumeFields, std::size(kVolumeFields));
    catalog::RetryWhileLocked([this] { DSummaryTable2->Post(); });
    if (Move) {
        // The source goes only once the volume stands complete in the destination.
        Operation->SetPhase(catalog::kPhaseSource);
        // Each deletion takes away the current entry, so the loop returns to the first until this
        // volume has none. The master link keeps other volumes' entries out of it.
        for (SCatalogTable2->First(); !SCatalogTable2->IsEmpty(); SCatalogTable2->First()) {
            catalog::RetryWhileLocked([this] { SCatalogTable2->Delete(); });
            step();
        }
        // Has to come last: the link to the entries follows this record, and deleting it earlier
        // would lose hold of those still to be removed.
        catalog::RetryWhileLocked([this] { SSummaryTable2->Delete(); });
    }
    Operation->Finish();
    // Tells CopyVolumes that no operation is open, so an error after this point is not taken for a
    // broken copy.
    Operation.reset();
    return true;
}

// ---- Resequencing ----

void TCatalogManagerForm::RestructureTag(dbsql::TDbTable& Table, bool AutoIncrement, int32_t LastValue) {
    // The definitions are cleared and filled from the table as it stands, so apart from the type
    // of Tag the layout goes back as it was. The table is left closed.
    Table.Close();
    Table.RestructureFieldDefs.Clear();
    Table.RestructureFieldDefs.Update();
    Table.RestructureIndexDefs.Clear();
    Table.RestructureIndexDefs.Update();
    const int tag = Table.RestructureFieldDefs.IndexOf("Tag");
    if (tag >= 0) Table.RestructureFieldDefs.GetItem(tag)->DataType = AutoIncrement ? ftAutoInc : ftInteger;
    // LastValue is where the automatic numbering stands: after 42 volumes were renumbered it is
    // 42, so the next one added gets 43.
    Table.AlterTable(0, 0, Table.GetUserMajorVersion(), Table.GetUserMinorVersion(), false, "", "", 512,
                     LastValue, true);
}

// Needs an index that does not contain Tag, since changing the key being walked would move records
// under the cursor. In the order of that index, the numbers 3, 8 and 12 become 1, 2 and 3. Returns
// the highest number given, which is 0 for an empty table.
int32_t TCatalogManagerForm::Renumber(dbsql::TDbTable& Table) {
    Table.Open();
    const int total = std::max(1, Table.RecordCount());
    int32_t n = 0;
    for (Table.First(); !Table.Eof(); Table.Next()) {
        ++n;
        Table.Edit();
        Table.FieldByName("Tag")->SetAsInteger(n);
        Table.Post();
        TProgressShown::Show(100 * n / total);
        Application->ProcessMessages();
    }
    Table.Close();
    return n;
}

void TCatalogManagerForm::SourceLost() {
    // The caption has to go back as well, since SourceName would otherwise go on naming a catalog
    // whose table is closed. The destination side is left as it is.
    SourceCatalogPanel->SetCaption(NoneSelected);
    SRecordCount->SetCaption("");
    EnableSourceButtons(false);
    CopyBtn->SetEnabled(false);
    MoveBtn->SetEnabled(false);
}

// A best effort after a failed renumbering, with the first error still to be reported, so one
// raised here is swallowed. The numbering continues from the highest Tag present: with 1, 2 and 9
// left in the table, the next is 10.
void TCatalogManagerForm::PutBackAutoIncrement(dbsql::TDbTable& Table) {
    try {
        Table.Close();
        Table.SetIndexName("ByTag");
        Table.Open();
        Table.Last();
        const int32_t highest = Table.IsEmpty() ? 0 : Table.FieldByName("Tag")->AsInteger();
        Table.Close();
        RestructureTag(Table, true, highest);
    } catch (const std::exception&) {
    }
    Table.Close();
}

// An automatic number cannot be freely rewritten, so Tag becomes a plain integer, is renumbered,
// and is made automatic again from the last number. The order of the three steps is fixed. False
// means that the failure was shown.
bool TCatalogManagerForm::ResequenceTable(bool Summary) {
    struct TTexts {
        const char* Caption;
        const char* RestructureError;
        const char* RenumberError;
    };
    static constexpr TTexts kSummary{
        "Resequencing Summary Table",
        "Error Restructuring Summary Table For Resequencing - It Is Likely Damaged.",
        "Error Resequencing Summary Table - It Is Likely Damaged."};
    static constexpr TTexts kCatalog{
        "Resequencing Catalog Table",
        "Error Restructuring Catalog Table For Resequencing - It Is Likely Damaged.",
        "Error Resequencing Catalog Table - It Is Likely Damaged."};
    const TTexts& texts = Summary ? kSummary : kCatalog;
    TProgressShown progress(texts.Caption, false);
    dbsql::TDbTable& table = Summary ? *SSummaryTable2 : *SCatalogTable;
    // Both choices walk the table by label, so volumes and their entries are numbered in label
    // order and not in the order they were added.
    const std::string index = Summary ? "" : "ByVolumeLabel";
    PointAt(table, catalog::CatalogDataFolder, SourceName() + (Summary ? "_SUM" : "_CAT"));
    table.SetIndexName(index);
    // The grid's table is open on the same file, which is about to be restructured.
    // ResequenceBtnClick opens it again on success.
    if (Summary) SSummaryTable->Close();
    auto fail = [&](const std::string& Text) {
        progress.Hide();
        ErrorBox(Text + kRestoreBackup);
        // Only the summary table's failure empties the source side, because the grid's table was
        // closed for it. When the entries fail, the grid is still open on its renumbered volumes.
        if (Summary) SourceLost();
        return false;
    };
    try {
        RestructureTag(table, false, -1);
    } catch (const std::exception&) {
        return fail(texts.RestructureError);
    }
    int32_t count = 0;
    try {
        table.SetIndexName(index);
        count = Renumber(table);
    } catch (const std::exception&) {
        // Drops an edit that was begun but not posted, before the table is closed and restructured
        // again.
        table.Cancel();
        PutBackAutoIncrement(table);
        return fail(texts.RenumberError);
    }
    try {
        RestructureTag(table, true, count);
    } catch (const std::exception&) {
        return fail(texts.RestructureError);
    }
    return true;
}

void TCatalogManagerForm::ResequenceBtnClick() {
    // Volumes first, then entries. They are joined by label and not by Tag, so each table can be
    // renumbered on its own, and a failure in the second leaves the first usable.
    if (!ResequenceTable(true)) return;
    // The tags named volumes by their old numbers: they are dropped rather than moved onto others.
    CreateTagTable();
    SSummaryTable->Open();
    if (!ResequenceTable(false)) return;
    WriteLogLine("Resequence Tables");
    SSummaryTable->Refresh();
}

void ShowCatalogManagerForm() {
    // The window is freed on return, and its destructor removes the tag table if closing has not
    // done so.
    TOwnedForm<TCatalogManagerForm> form;
    form->ShowModal();
}

}  // namespace cataloging
