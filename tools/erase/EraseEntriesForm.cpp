/*
 * Lets the user tag entries of the current catalog's file table and delete the tagged ones. Tags
 * live apart from the entries, as keys in PointerTable, and the calculated Tagged field looks them
 * up whenever a row is computed, so a tag change shows after CatalogTable is refreshed. DoShow
 * opens the tables, builds the fields and counts; the tag commands then change PointerTable and
 * the two tagged counters together. A changed pattern drops the tags and recounts. Erasing walks
 * PointerTable, deletes the matching entries and starts again with no tags; DoClose removes the
 * pointer table.
 */
#include "tools/erase/EraseEntriesForm.h"

#include <algorithm>
#include <cmath>

#include "catalog/CatalogStore.h"
#include "catalog/FormParts.h"
#include "catalog/GetStringForm.h"
#include "catalog/Globals.h"
#include "cataloging/editors/EditorParts.h"
#include "controls/entry/CtlState.h"
#include "controls/grid/CtlDbTable.h"
#include "controls/grid/CtlTableBase.h"
#include "controls/grid/CtlTableCells.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/data/DataSource.h"
#include "framework/data/FieldDefs.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/Label.h"

namespace tools {

using namespace framework;
using cataloging::TEditorHourglass;
using cataloging::TEditorProgress;

namespace {

// The closing 0 leaves a digit to show when a counter is zero; 1234567 reads 1,234,567.
const char* const kEraseCountFormat = "#,###,###,##0";
const char* const kEraseBytesFormat = "###,###,###,###,##0";

// The columns read from the table itself. AttributeStr, CommentStr, CategoryStr and Tagged are
// missing here because DoShow adds them as calculated or lookup fields, which draw on Attribute,
// Comment, CategoryCode and Tag.
const char* const kEraseStoredFields[] = {"FileName",     "VolumeLabel",  "FolderName",   "ArchiveID",
                                          "FileSize",     "DateModified", "TimeModified", "Attribute",
                                          "CategoryCode", "Comment",      "Tag"};

// The grid's columns: field, heading, starting width of a measured column (0: not measured), how
// the cell sits, hidden.
struct TEraseColumn {
    const char* Field;
    const char* Heading;
    int StartWidth;
    grid::TCtlTblAdjust Adjust;
    bool Hidden;
};
// Positions matter: index 0 is the check box column, index 5 is the size that EraseColumnText
// formats, and 1 to 11 are measured. The hidden columns, 12 to 14, must stay behind the measured
// ones.
constexpr TEraseColumn kEraseColumns[] = {{"Tagged", "Tagged", 46, grid::otaCenter, false},
                                          {"FileName", "FileName", 44, grid::otaDefault, false},
                                          {"VolumeLabel", "Volume Label", 64, grid::otaDefault, false},
                                          {"FolderName", "Folder Name", 60, grid::otaDefault, false},
                                          {"ArchiveID", "Archive ID", 48, grid::otaDefault, false},
                                          {"FileSize", "File Size", 40, grid::otaCenterRight, false},
                                          {"DateModified", "Date Modified", 65, grid::otaCenter, false},
                                          {"TimeModified", "Time Modified", 66, grid::otaCenter, false},
                                          {"AttributeStr", "Attribute", 38, grid::otaCenter, false},
                                          {"CategoryCode", "Category Code", 68, grid::otaDefault, false},
                                          {"CategoryStr", "Category", 42, grid::otaDefault, false},
                                          {"CommentStr", "Comment", 44, grid::otaDefault, false},
                                          {"Comment", "RawComment", 0, grid::otaDefault, true},
                                          {"Attribute", "Attribute", 0, grid::otaDefault, true},
                                          {"Tag", "Tag", 0, grid::otaDefault, true}};
constexpr int kMeasuredColumns = 11;  // columns 1 to 11

// The text a measured column shows for the current entry.
std::string EraseColumnText(TDataSet& Entries, int Column) {
    // The size is measured with its thousands separators, 1,234,567 rather than 1234567, so that
    // the column has room for them.
    if (Column == 5)
        return FormatFloat(kEraseBytesFormat, double(TEraseSpecificFileEntriesForm::EntrySize(Entries)));
    return Entries.FieldByName(kEraseColumns[Column].Field)->AsString();
}

}  // namespace

// Builds the controls and wires the events, but opens no table; DoShow does that. The catalog's
// table name is put together here, so the form stays with the catalog that was current when it was
// created.
TEraseSpecificFileEntriesForm::TEraseSpecificFileEntriesForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("EraseSpecificFileEntriesForm");
    SetCaption("Erase Specific File Entries In This Catalog");
    Position = poScreenCenter;
    SetClientSize(780, 460);
    Constraints().SetMinWidth(640);
    Constraints().SetMinHeight(260);
    FormState = cataloging::NewRegistryFormState(*this, "TEraseSpecificFileEntriesForm", Store);

    auto table = [this](const char* Name) {
        auto* t = NewComponent<dbsql::TDbTable>(this);
        t->SetName(Name);
        return t;
    };
    // The form owns the tables, as it does the other components made here, and frees them with
    // itself.
    CatalogTable = table("CatalogTable");
    CategoryTable = table("CategoryTable");
    PointerTable = table("PointerTable");
    // Creation: the folders and names of the three tables.
    CatalogTable->SetDatabaseName(catalog::CatalogDataFolder);
    CatalogTable->SetTableName(catalog::CurrentCatalogName + "_CAT");
    CategoryTable->SetDatabaseName(catalog::ProgramFolder);
    CategoryTable->SetTableName("Categories");
    PointerTable->SetDatabaseName(catalog::ProgramFolder);
    PointerTable->SetTableName("ErasePointers");
    CatalogSource = NewComponent<TDataSource>(this);
    CatalogSource->SetDataSet(CatalogTable);
    CatalogSource->AutoEdit = false;
    // The filter asks Listed about each record, but just while filtering is switched on; DoShow
    // and EraseTaggedClick switch it off for part of their work.
    CatalogTable->SetOnFilterRecordValue([this](TDataSet* Set, bool& Accept) { Accept = Listed(*Set); });
    // Runs for each row the table computes. The Tagged lookup moves PointerTable's cursor, so
    // FLookupTagged turns it off while EraseTaggedClick is walking that table.
    CatalogTable->OnCalcFields = [this](TDataSet*) {
        CatalogTable->FieldByName("Tagged")->SetAsBoolean(
            FLookupTagged && IsTagged(CatalogTable->FieldByName("Tag")->AsInteger()));
        CatalogTable->FieldByName("AttributeStr")
            ->SetAsString(
                catalog::EntryAttributeLetters(CatalogTable->FieldByName("Attribute")->AsInteger()));
        // The cut at 80 matches the size DoShow gives the CommentStr field.
        CatalogTable->FieldByName("CommentStr")
            ->SetAsString(
                catalog::CommentFirstLine(CatalogTable->FieldByName("Comment")->AsString()).substr(0, 80));
    };

    // The top row: the catalog and the four counters.
    catalog::NewLabel(*this, *this, "ActiveCatalogLabel", 4, 4, 90, "Active Catalog");
    ActiveCatalog = catalog::NewPanel(*this, *this, "ActiveCatalog", 4, 22, 150, 23, bvLowered);
    ActiveCatalog->SetCaption(catalog::CurrentCatalogName);
    // Makes a heading and, below it, the value label that ShowEraseCounters fills. With automatic
    // sizing off the value keeps its width of 140, which right alignment needs to line up the
    // digits.
    auto counter = [this](const char* Name, const char* Caption, int Left) {
        catalog::NewLabel(*this, *this, (std::string(Name) + "Caption").c_str(), Left, 4, 140, Caption);
        TLabel* value = catalog::NewLabel(*this, *this, Name, Left, 26, 140, "0");
        value->SetAutoSize(false);
        value->SetAlignment(taRightJustify);
        return value;
    };
    FilesInListLabel = counter("FilesInListLabel", "Files In List", 170);
    BytesInListLabel = counter("BytesInListLabel", "Bytes In List", 320);
    TaggedFilesLabel = counter("TaggedFilesLabel", "Tagged Files", 470);
    BytesInTaggedLabel = counter("BytesInTaggedLabel", "Bytes In Tagged Files", 620);

    Table = catalog::NewControl<grid::TCtlDbTable>(*this, *this, "Table", 4, 52, 772, 300);
    Table->SetOptions((Table->Options() & ~grid::CtlDbOption(grid::dtoShowIndicators)) |
                      grid::CtlDbOption(grid::dtoHighlightActiveRow));
    Table->SetRowHeight(21);
    Table->SetHeaderHeight(21);
    Table->SetAccess(grid::otxReadOnly);
    // Columns are appended in the order of kEraseColumns, so a column's index in the grid equals
    // its index in the array. CountListed relies on this when it sets the widths.
    Table->Columns().Clear();
    auto* box = NewComponent<grid::TCtlTCCheckBox>(this);
    box->SetName("TaggedCell");
    box->SetAccess(grid::otxReadOnly);
    box->SetAdjust(grid::otaCenter);
    for (const TEraseColumn& c : kEraseColumns) {
        auto* column = new grid::TCtlDbTableColumn(Table);
        column->SetDataField(c.Field);
        // 40 is a placeholder for the hidden columns, whose StartWidth is 0. CountListed replaces
        // the width of the measured ones.
        column->SetWidth(c.StartWidth > 0 ? c.StartWidth : 40);
        column->SetHidden(c.Hidden);
        Table->Columns().Append(column);
        // A column needs its own cell just to change the alignment. Tagged is left out because it
        // gets the check box cell after the loop.
        if (c.Adjust != grid::otaDefault && std::string(c.Field) != "Tagged") {
            auto* cell = NewComponent<grid::TCtlTCString>(this);
            cell->SetName(std::string(c.Field) + "Cell");
            cell->SetAccess(grid::otxReadOnly);
            cell->SetAdjust(c.Adjust);
            column->SetDefaultCell(cell);
        }
    }
    Table->Column(0)->SetDefaultCell(box);
    Table->SetDataSource(CatalogSource);
    // Locking the first column makes a click on a check box arrive as a locked cell click, the
    // event that toggles the tag. The box itself is read-only and never changes a value.
    Table->SetLockedColumns(1);
    Table->OnLockedCellClick = [this](TObject*, int32_t Row, int32_t) { TaggedCellClick(Row); };
    // Never shown: CountListed hands it to EditorTextWidth for measuring the column texts.
    FMeasure = catalog::NewLabel(*this, *this, "MeasureLabel", 0, 0, 10, "");
    FMeasure->SetVisible(false);

    catalog::NewLabel(*this, *this, "PatternLabel", 4, 362, 110, "Pattern To Match");
    Pattern = catalog::NewControl<TEdit>(*this, *this, "Pattern", 4, 380, 150, 23);
    Pattern->SetCharCase(ecUpperCase);
    Pattern->SetText("*");
    Pattern->OnEnter = [this](TObject*) { PatternEnter(); };
    Pattern->OnExit = [this](TObject*) { PatternExit(); };
    auto button = [this](const char* Name, const char* Caption, int Left, int Top,
                         std::function<void()> Click) {
        return cataloging::NewEditorButton(*this, Name, Caption, Left, Top, 100, std::move(Click));
    };
    // Apply only takes the focus: leaving the pattern field applies it.
    ApplyBtn = button("ApplyBtn", "A&pply", 158, 379, [this] {
        if (ApplyBtn->CanFocus()) ApplyBtn->SetFocus();
    });
    // As the default button it also answers Return in the pattern field, so Return applies the
    // pattern by the same route, through PatternExit.
    ApplyBtn->SetDefault(true);
    TagAllBtn = button("TagAllBtn", "&Tag All", 270, 364, [this] { TagAllClick(); });
    ClearTagsBtn = button("ClearTagsBtn", "&Clear Tags", 374, 364, [this] { ClearTagsClick(); });
    TagSeveralBtn = button("TagSeveralBtn", "Tag &Several", 478, 364, [this] { TagSeveralClick(); });
    UntagSeveralBtn = button("UntagSeveralBtn", "&Untag Several", 582, 364, [this] { UntagSeveralClick(); });
    InvertTagsBtn = button("InvertTagsBtn", "&Invert Tags", 270, 400, [this] { InvertTagsClick(); });
    EraseBtn = button("EraseBtn", "&Erase Tagged", 374, 400, [this] { EraseTaggedClick(); });
    CloseBtn = catalog::NewDialogButton(*this, *this, "CloseBtn", bkClose, 478, 400);
    CloseBtn->Cancel = true;  // Escape closes the window
    HelpBtn = catalog::NewDialogButton(*this, *this, "HelpBtn", bkHelp, 582, 400, &HelpContext);
    for (TBitBtn* b : {CloseBtn, HelpBtn}) b->SetWidth(100);
    // The list takes what the window grows by; the controls below it stay at the bottom.
    Table->SetAnchors(akLeft | akTop | akRight | akBottom);
    // The grid ends at 52 + 300 = 352 and the next control starts at 362, so a Top above 355 picks
    // out the controls under the grid. This has to run after the last control is created, or that
    // control would not follow the bottom edge.
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* c = dynamic_cast<TControl*>(Components(i)); c && c->Parent() == this && c->Top() > 355)
            c->SetAnchors(akLeft | akBottom);
}

int64_t TEraseSpecificFileEntriesForm::EntrySize(TDataSet& Entries) {
    const std::string text = Trim(Entries.FieldByName("FileSize")->AsString());
    // A blank size, or one such as "12KB", adds 0 when tagged and takes 0 away when untagged, so
    // the byte totals stay in step.
    if (text.empty()) return 0;
    return StrToInt64Def(text, 0);
}

// Has a side effect: on success PointerTable stands on the record found, which UntagEntry then
// deletes. A closed pointer table simply means that nothing is tagged.
bool TEraseSpecificFileEntriesForm::IsTagged(int32_t Tag) {
    return PointerTable->Active() && PointerTable->FindKey({Variant(Tag)});
}

bool TEraseSpecificFileEntriesForm::Listed(TDataSet& Entries) {
    // A malformed pattern lists nothing until the pattern changes.
    return FMask && FMask->Matches(Entries.FieldByName("FileName")->AsString());
}

// Replaces the pointer table with an empty, open one, which forgets the tags. The counters are not
// touched here, so a caller must also zero TaggedFiles and BytesInTagged. A table left over from
// an earlier session is dropped the same way.
void TEraseSpecificFileEntriesForm::CreateErasePointers() {
    PointerTable->Close();
    if (PointerTable->Exists()) PointerTable->DeleteTable();
    PointerTable->FieldDefs.Clear();
    PointerTable->FieldDefs.Add("Tag", ftInteger, 0, true);
    PointerTable->IndexDefs.Clear();
    // The unique key on Tag allows one record per tagged entry and is what IsTagged searches with
    // FindKey.
    PointerTable->IndexDefs.Add("", "Tag", ixPrimary | ixUnique);
    PointerTable->CreateTable();
    PointerTable->Open();
}

// TaggedOnly spares the two list labels when a tag changed but the list did not.
void TEraseSpecificFileEntriesForm::ShowEraseCounters(bool TaggedOnly) {
    TaggedFilesLabel->SetCaption(FormatFloat(kEraseCountFormat, double(TaggedFiles)));
    BytesInTaggedLabel->SetCaption(FormatFloat(kEraseBytesFormat, double(BytesInTagged)));
    if (TaggedOnly) return;
    FilesInListLabel->SetCaption(FormatFloat(kEraseCountFormat, double(FilesInList)));
    BytesInListLabel->SetCaption(FormatFloat(kEraseBytesFormat, double(BytesInList)));
}

// Works on the entry CatalogTable stands on. An entry already tagged is left alone, which keeps
// the key unique and the totals right: tagging a 500-byte file twice still gives 1 file and 500
// bytes. The counters move after Post, so a failed insert is not counted.
void TEraseSpecificFileEntriesForm::TagEntry() {
    const int32_t tag = CatalogTable->FieldByName("Tag")->AsInteger();
    if (IsTagged(tag)) return;
    PointerTable->Append();
    PointerTable->FieldByName("Tag")->SetAsInteger(tag);
    PointerTable->Post();
    ++TaggedFiles;
    BytesInTagged += EntrySize(*CatalogTable);
    ShowEraseCounters(true);
}

// The IsTagged call also positions PointerTable for the Delete at the end. Nothing in between may
// move that cursor, or another entry would lose its tag.
void TEraseSpecificFileEntriesForm::UntagEntry() {
    if (!IsTagged(CatalogTable->FieldByName("Tag")->AsInteger())) return;
    --TaggedFiles;
    BytesInTagged -= EntrySize(*CatalogTable);
    ShowEraseCounters(true);
    PointerTable->Delete();
}

void TEraseSpecificFileEntriesForm::ToggleEntryTag() {
    if (IsTagged(CatalogTable->FieldByName("Tag")->AsInteger()))
        UntagEntry();
    else
        TagEntry();
}

// Walks the records the table currently lets through, so the filter decides what is counted. The
// caller sets the filter and the tagged counters beforehand, because the last step shows all four
// counters.
bool TEraseSpecificFileEntriesForm::CountListed(const std::string& Caption, bool Cancellable,
                                                bool MeasureColumns) {
    bool whole = true;
    int widths[kMeasuredColumns];
    // The starting widths act as minimums. The + 1 skips the Tagged column, so widths[0] belongs
    // to FileName.
    for (int i = 0; i < kMeasuredColumns; ++i) widths[i] = kEraseColumns[i + 1].StartWidth;
    FilesInList = BytesInList = 0;
    {
        // Lives in this inner block so that the progress window, if there is one, is gone before
        // the columns and labels are updated.
        std::optional<TEditorProgress> progress;
        if (!Caption.empty()) progress.emplace(Caption, Cancellable);
        // Keeps the divisor of the percentage at 1 or more. Entry 250 of 1000 gives 250 * 100 /
        // 1000 = 25.
        const int total = std::max(1, CatalogTable->RecordCount());
        // Keeps the grid from following the cursor through the whole table. Both the normal and
        // the failing path must call EnableControls, or the grid would stay frozen.
        CatalogTable->DisableControls();
        try {
            for (CatalogTable->First(); !CatalogTable->Eof(); CatalogTable->Next()) {
                // Stopping early keeps the totals and widths gathered so far; the false result
                // tells the caller that they are partial.
                if (Cancellable && TEditorProgress::Cancelled()) {
                    whole = false;
                    break;
                }
                if (MeasureColumns)
                    for (int i = 0; i < kMeasuredColumns; ++i)
                        widths[i] = std::max(
                            widths[i], cataloging::EditorTextWidth(*FMeasure, *Table,
                                                                   EraseColumnText(*CatalogTable, i + 1)));
                ++FilesInList;
                BytesInList += EntrySize(*CatalogTable);
                TEditorProgress::Show(static_cast<int>(FilesInList * 100 / total));
            }
            CatalogTable->First();
        } catch (...) {
            CatalogTable->EnableControls();
            throw;
        }
        CatalogTable->EnableControls();
    }
    // Adds 8 as a margin: a longest file name measuring 120 gives a width of 128, and with no
    // entries FileName gets 44 + 8 = 52.
    if (MeasureColumns)
        for (int i = 0; i < kMeasuredColumns; ++i) Table->Column(i + 1)->SetWidth(widths[i] + 8);
    ShowEraseCounters(false);
    return whole;
}

// The order counts: the pointer and category tables are opened before the catalog, because its
// Tagged and CategoryStr fields read from them as soon as rows are computed.
void TEraseSpecificFileEntriesForm::DoShow() {
    CreateErasePointers();
    CategoryTable->Open();
    CatalogTable->Close();
    // The fields are built on the first showing and kept after that; adding them again would
    // duplicate their names. The table is closed first because fields are added to a closed table.
    if (CatalogTable->Fields.Count() == 0) {
        CatalogTable->FieldDefs.Update();
        cataloging::AddCatalogEntryFields(*CatalogTable, kEraseStoredFields, nullptr);
        CatalogTable->AddField<TBooleanField>("Tagged", fkCalculated);
        CatalogTable->AddField<TStringField>("AttributeStr", fkCalculated, 4);
        CatalogTable->AddField<TStringField>("CommentStr", fkCalculated, 80);
        // Finds the record in Categories whose Code equals the entry's CategoryCode and shows its
        // Description.
        auto* category = CatalogTable->AddField<TStringField>("CategoryStr", fkLookup, 30);
        category->SetLookupDataSet(CategoryTable);
        category->KeyFields = "CategoryCode";
        category->LookupKeyFields = "Code";
        category->LookupResultField = "Description";
        for (const TEraseColumn& c : kEraseColumns)
            CatalogTable->FieldByName(c.Field)->SetDisplayLabel(c.Heading);
        CatalogTable->FieldByName("FileSize")->DisplayFormat = "###,###,###,###,###";
    }
    // Filtering is off while the table opens, since Listed turns down every entry as long as FMask
    // is empty.
    CatalogTable->SetFilteredValue(false);
    CatalogTable->Open();
    // Matches the pointer table, which was just recreated empty.
    TaggedFiles = BytesInTagged = 0;
    FEnteredPattern = Pattern->Text();
    // A blank pattern stands for "*", as it does in PatternExit.
    FMask.emplace(Trim(Pattern->Text()).empty() ? std::string("*") : Pattern->Text());
    const int entries = CatalogTable->RecordCount();
    const bool counted = CountListed("Calculating Column Sizes For Display And Getting Totals", true, true);
    CatalogTable->SetFilteredValue(true);
    // The list below shows every entry, but the totals (and the columns' widths) stopped where the
    // user cancelled: said, rather than left to pass for the whole.
    if (!counted)
        catalog::ErrorBox("Loading Was Cancelled, So The Totals Of The List Are Not Complete: They Count " +
                              FormatFloat(kEraseCountFormat, double(FilesInList)) + " Of The " +
                              FormatFloat(kEraseCountFormat, double(entries)) +
                              " Entries.\r\n\r\nApply A Pattern To Count Them All.",
                          false);
    TForm::DoShow();
}

// The catalog closes before the two tables its fields read from, and the pointer table must be
// closed before it can be deleted. Tags therefore do not outlast the window.
void TEraseSpecificFileEntriesForm::DoClose(TCloseAction& Action) {
    TForm::DoClose(Action);
    CatalogTable->Close();
    CategoryTable->Close();
    PointerTable->Close();
    if (PointerTable->Exists()) PointerTable->DeleteTable();
}

void TEraseSpecificFileEntriesForm::PatternEnter() {
    FEnteredPattern = Pattern->Text();
}

// Leaving the field with a different text, say "*.TXT" after "*", discards the tags, filters the
// list anew and recounts it. Leaving it unchanged keeps the tags.
void TEraseSpecificFileEntriesForm::PatternExit() {
    if (Pattern->Text() == FEnteredPattern) return;
    CreateErasePointers();
    TaggedFiles = BytesInTagged = 0;
    // Comes after the comparison, so clearing a "*" counts as a change and loses the tags even
    // though the field ends up as "*" again.
    if (Trim(Pattern->Text()).empty()) Pattern->SetText("*");
    FEnteredPattern = Pattern->Text();
    FMask.reset();
    // Holds the error until the list and totals have been brought up to date, so the message
    // appears over an empty list with zero counts instead of the previous pattern's entries.
    std::optional<EMaskException> bad;
    try {
        FMask.emplace(Pattern->Text());
    } catch (const EMaskException& e) {
        bad = e;
    }
    // Runs the filter again with the new mask and recomputes Tagged against the emptied pointer
    // table.
    CatalogTable->Refresh();
    CountListed("Recalculating Totals", false, false);
    if (bad) Application->ShowException(*bad);
}

// Applies one operation to the entries the filter lets through. A file specification narrows the
// list further: with the pattern "*.TXT", tagging "A*" reaches A1.TXT but not A1.DOC. Since a
// changed pattern drops the tags, Clear Tags leaves none behind on entries outside the list.
void TEraseSpecificFileEntriesForm::RunTagOperation(const std::string& FileSpec, TEraseTagMode Mode) {
    // In the order of TEraseTagMode, which starts at 1, hence Mode - 1 below: etmInvertTags is 5
    // and takes the caption at index 4. A new mode needs its caption in the matching place.
    static const char* const captions[] = {
        "Tagging All Files", "UnTagging All Files", "Tagging Files Matching The Specified Filespec",
        "UnTagging Files Matching The Specified Filespec", "Inverting All Tags"};
    std::optional<TMask> spec;
    // Built before anything else is changed, so a malformed specification throws while the tags,
    // cursor and controls are still as they were. The other modes leave it empty and must not read
    // it.
    if (Mode == etmTagMatching || Mode == etmUntagMatching) spec.emplace(FileSpec);
    TEditorProgress progress(captions[Mode - 1], false);
    TBookmark here = CatalogTable->GetBookmark();
    CatalogTable->DisableControls();
    // Shared by the normal and the failing path. A failed return to the bookmark is swallowed so
    // that the bookmark is still freed and the controls are enabled again.
    auto restore = [&] {
        try {
            CatalogTable->GotoBookmark(here);
        } catch (const std::exception&) {
        }
        CatalogTable->FreeBookmark(here);
        CatalogTable->EnableControls();
    };
    try {
        TEditorHourglass busy;
        const int total = std::max(1, CatalogTable->RecordCount());
        int done = 0;
        // Tagging writes to PointerTable and not to the catalog, so the rows being walked neither
        // move nor drop out of the filter.
        for (CatalogTable->First(); !CatalogTable->Eof(); CatalogTable->Next()) {
            switch (Mode) {
                case etmTagAll:
                    TagEntry();
                    break;
                case etmClearTags:
                    UntagEntry();
                    break;
                case etmTagMatching:
                    if (spec->Matches(CatalogTable->FieldByName("FileName")->AsString())) TagEntry();
                    break;
                case etmUntagMatching:
                    if (spec->Matches(CatalogTable->FieldByName("FileName")->AsString())) UntagEntry();
                    break;
                case etmInvertTags:
                    ToggleEntryTag();
                    break;
            }
            TEditorProgress::Show(static_cast<int>(++done * 100 / total));
        }
    } catch (...) {
        // Tags already changed when the error came are kept; the refresh lets the check boxes show
        // them.
        restore();
        CatalogTable->Refresh();
        throw;
    }
    restore();
    // Tagged is a calculated field, so the check boxes change once the rows are computed again.
    CatalogTable->Refresh();
}

void TEraseSpecificFileEntriesForm::TagAllClick() {
    RunTagOperation("", etmTagAll);
}

void TEraseSpecificFileEntriesForm::ClearTagsClick() {
    RunTagOperation("", etmClearTags);
}

void TEraseSpecificFileEntriesForm::InvertTagsClick() {
    RunTagOperation("", etmInvertTags);
}

void TEraseSpecificFileEntriesForm::TagSeveralClick() {
    std::string spec;
    if (catalog::AskForString("Tag Several", "Tag Files Conforming To This Filespec", spec))
        RunTagOperation(spec, etmTagMatching);
}

void TEraseSpecificFileEntriesForm::UntagSeveralClick() {
    std::string spec;
    if (catalog::AskForString("UnTag Several", "UnTag Files Conforming To This Filespec", spec))
        RunTagOperation(spec, etmUntagMatching);
}

void TEraseSpecificFileEntriesForm::TaggedCellClick(int32_t Row) {
    if (Row < 0 || !CatalogTable->Active() || CatalogTable->IsEmpty()) return;
    // Making the clicked row active moves CatalogTable to its entry, the one ToggleEntryTag works
    // on. Without this the previously active entry would be toggled.
    Table->SetActiveRow(Row);
    ToggleEntryTag();
    CatalogTable->Refresh();
}

// Deletes the catalog entries whose Tag is in PointerTable, after a confirmation in which No is
// the default button.
void TEraseSpecificFileEntriesForm::EraseTaggedClick() {
    if (!PointerTable->Active() || PointerTable->IsEmpty()) {
        catalog::ErrorBox("No Files Tagged");
        return;
    }
    // Only a new cataloguing brings the entries back: a stray Return keeps them.
    if (MessageDlg(EraseQuestion, mtConfirmation, {mbYes, mbNo}, 0, mbNo) != mrYes) return;
    {
        TEditorProgress progress("Erasing Tagged Files From The Catalog", false);
        TEditorHourglass busy;
        // The loop below walks PointerTable while the catalog moves and deletes. A Tagged lookup
        // at that point would move the cursor of the walk and make it skip or repeat tags.
        FLookupTagged = false;
        CatalogTable->DisableControls();
        // Used after success and failure alike. The controls come last, so the grid returns to a
        // table that has its order, filter and Tagged lookup back.
        auto back = [this] {
            CatalogTable->SetIndexName("");
            CatalogTable->SetFilteredValue(true);
            CatalogTable->First();
            FLookupTagged = true;
            CatalogTable->EnableControls();
        };
        try {
            // With the filter off, finding an entry depends on its tag alone. FindKey searches the
            // active index, so the catalog table must have ByTag, keyed on Tag.
            CatalogTable->SetFilteredValue(false);
            CatalogTable->SetIndexName("ByTag");
            const int total = std::max(1, PointerTable->RecordCount());
            int done = 0;
            for (PointerTable->First(); !PointerTable->Eof(); PointerTable->Next()) {
                // An entry that no longer exists is skipped.
                if (CatalogTable->FindKey({Variant(PointerTable->FieldByName("Tag")->AsInteger())}))
                    CatalogTable->Delete();
                TEditorProgress::Show(static_cast<int>(++done * 100 / total));
            }
            // Reached just when the whole walk succeeded. After an error the tags remain, and a
            // second attempt skips the entries already gone and deletes the rest.
            CreateErasePointers();
        } catch (...) {
            back();
            throw;
        }
        back();
    }
    CatalogTable->Refresh();
    // Zeroed before the count, which ends by showing all four counters. With the filter on again,
    // 10 listed entries of which 3 were erased become 7 listed and 0 tagged. The empty caption
    // means no progress window, and the count cannot be cancelled, so its result is not needed.
    TaggedFiles = BytesInTagged = 0;
    CountListed("", false, false);
}

}  // namespace tools
