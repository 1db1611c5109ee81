/*
 * Builds the controls the report windows have in common and holds the small rules that run them.
 * The New... functions create each control with Owner as its owner and Parent as its place, and
 * hand back plain pointers that the caller does not delete. A window builds its totals row and
 * comment panel once, then calls ShowReportPanels when its options change and CentreReportPanels
 * when its width does. Text measuring serves both the widening of totals boxes and callers with
 * many texts. File opening runs from a click through TReportFileOpener to the spawn component,
 * whose handlers report failures.
 */
#include "reports/output/ReportWindowParts.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "catalog/FormParts.h"
#include "framework/core/SysUtils.h"
#include "framework/data/DataSource.h"
#include "framework/data/Fields.h"
#include "framework/dbctrls/DBCtrls.h"
#include "framework/dbctrls/DBGrids.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/Label.h"
#include "platform/Process.h"
#include "sysutil/UtSpawn.h"

namespace reports {

using namespace framework;

namespace {

// Changes name, size and style and leaves the font's other attributes as they were, so callers
// pass a copy of the control's own font and then set it back.
void SetFirstReportFont(TFont& Font) {
    Font.Name = "Arial";
    Font.SetSize(8);
    Font.Style = 0;
}

}  // namespace

// Bounds holds edges, not sizes: {599, 0, 600, 106} gives a panel 1 wide and 106 high.
TPanel* NewReportPanel(TComponent& Owner, TWinControl& Parent, const std::string& Name, TRect Bounds,
                       TAlign Align) {
    auto* panel = NewComponent<TPanel>(&Owner);
    if (!Name.empty()) panel->SetName(Name);
    panel->SetParent(&Parent);
    panel->SetBevelOuter(bvNone);
    panel->SetCaption("");
    panel->SetBounds(Bounds.Left, Bounds.Top, Bounds.Right - Bounds.Left, Bounds.Bottom - Bounds.Top);
    panel->SetAlign(Align);
    return panel;
}

TLabel* NewReportLabel(TComponent& Owner, TWinControl& Parent, const std::string& Name, TRect Bounds,
                       const std::string& Caption, TAlignment Alignment, bool Bold) {
    auto* l = NewComponent<TLabel>(&Owner);
    if (!Name.empty()) l->SetName(Name);
    l->SetParent(&Parent);
    // Automatic sizing goes off before the caption is set; otherwise the label would shrink to its
    // text and centring or right alignment within Bounds would have no room to show.
    l->SetAutoSize(false);
    l->SetAlignment(Alignment);
    l->SetBounds(Bounds.Left, Bounds.Top, Bounds.Right - Bounds.Left, Bounds.Bottom - Bounds.Top);
    if (Bold) {
        // The style is replaced, not added to, so a bold label carries no other style from its
        // parent's font.
        TFont bold = l->Font();
        bold.Style = fsBold;
        l->SetFont(bold);
    }
    l->SetCaption(Caption);
    return l;
}

TCheckBox* NewReportCheckBox(TComponent& Owner, TWinControl& Parent, const char* Name, const char* Caption,
                             int Top, bool Checked) {
    auto* box = NewComponent<TCheckBox>(&Owner);
    box->SetName(Name);
    box->SetParent(&Parent);
    box->SetBounds(6, Top, 118, 16);
    box->SetCaption(Caption);
    box->SetChecked(Checked);
    return box;
}

TDBGrid* NewReportGrid(TComponent& Owner, TWinControl& Parent, const char* Name, TDataSource* Source) {
    auto* grid = NewComponent<TDBGrid>(&Owner);
    grid->SetName(Name);
    grid->SetParent(&Parent);
    grid->SetAlign(alClient);
    grid->SetOptions(dgTitles | dgColumnResize | dgColLines | dgRowLines | dgRowSelect |
                     dgAlwaysShowSelection);
    grid->SetReadOnly(true);
    // The grid stops following its parent's font, so that the font set below stays when the
    // parent's changes.
    grid->SetParentFont(false);
    TFont f = grid->Font();
    SetFirstReportFont(f);
    grid->SetFont(f);
    grid->SetTitleFont(f);
    grid->SetDataSource(Source);
    return grid;
}

TDBMemo* NewReportMemo(TComponent& Owner, TWinControl& Parent, const char* Name, TDataSource* Source) {
    auto* memo = NewComponent<TDBMemo>(&Owner);
    memo->SetName(Name);
    memo->SetParent(&Parent);
    memo->SetAlign(alClient);
    memo->ScrollBars = ssVertical;
    memo->SetReadOnly(true);
    memo->SetParentFont(false);
    TFont f = memo->Font();
    SetFirstReportFont(f);
    memo->SetFont(f);
    memo->SetDataSource(Source);
    // The field is fixed, so the dataset behind Source needs a field of this name.
    memo->SetDataField("Comment");
    return memo;
}

// Lays the row out from left to right, with x as the running edge. Three totals 97 wide give lines
// at 1, 100, 199 and 298 and boxes at 3, 102 and 201; x ends at 300 and Width is 299, which is
// three boxes and four lines of 2. ValueNames needs at least as many entries as Headings, while
// WidestValues may be shorter.
TReportTotalsRow NewReportTotalsRow(TComponent& Owner, TWinControl& Parent,
                                    std::span<const char* const> Headings,
                                    std::span<const char* const> ValueNames, int GroupWidth,
                                    std::span<const char* const> WidestValues) {
    TReportTotalsRow row;
    row.Panel = NewReportPanel(Owner, Parent, "TotalPanel", {0, 0, 600, 36}, alBottom);
    row.PadLeft = NewReportPanel(Owner, *row.Panel, "TotalPadLeft1Panel", {0, 0, 1, 36}, alLeft);
    // Starts past the padding panel, which is 1 wide. Each control is created at x, to the right
    // of those before it, so the left-aligned controls keep this order.
    int x = 1;
    auto line = [&](const std::string& Name) {
        auto* b = NewComponent<TBevel>(&Owner);
        b->SetName(Name);
        b->SetParent(row.Panel);
        b->SetShape(bsLeftLine);
        b->SetBounds(x, 0, 2, 36);
        b->SetAlign(alLeft);
        x += 2;
        return b;
    };
    row.FirstLine = line("Bevel0");
    const size_t count = Headings.size();
    for (size_t i = 0; i < count; ++i) {
        TPanel* group = NewReportPanel(Owner, *row.Panel, "TotalGroup" + std::to_string(i + 1),
                                       {x, 0, x + GroupWidth, 36}, alLeft);
        TLabel* heading =
            NewReportLabel(Owner, *group, "", {0, 2, GroupWidth, 17}, Headings[i], taCenter, false);
        TLabel* value =
            NewReportLabel(Owner, *group, ValueNames[i], {0, 18, GroupWidth, 33}, "0", taCenter, true);
        if (i < WidestValues.size() && *WidestValues[i]) {
            // A margin of 3 at each side keeps the figure off the lines between the boxes.
            const int needed = ReportTextWidth(value->Font(), WidestValues[i]) + 6;
            // Boxes are widened and never narrowed: with 97 given, a value of 100 pixels needs 106
            // and widens the box, one of 90 needs 96 and does not. Both labels must follow, since
            // they centre their text in their own width.
            if (needed > GroupWidth) {
                group->SetWidth(needed);
                heading->SetWidth(needed);
                value->SetWidth(needed);
            }
        }
        // Reads the panel's width rather than GroupWidth, because the box may just have been
        // widened.
        x += group->Width();
        row.Headings.push_back(heading);
        row.Values.push_back(value);
        if (i + 1 < count) line("Bevel" + std::to_string(i + 1));
    }
    // The end line has the same name whatever the count. Inner lines run from Bevel1 to one less
    // than the count, so names stay distinct for up to six totals.
    row.LastLine = line("Bevel6");
    // Takes off the starting 1 of the padding, which CentreReportPanels sizes separately.
    row.Width = x - 1;
    return row;
}

TReportCommentPanel NewReportCommentPanel(TComponent& Owner, TWinControl& Parent, const char* Name,
                                          int Height) {
    TReportCommentPanel c;
    c.Panel = NewReportPanel(Owner, Parent, Name, {0, 0, 600, Height}, alBottom);
    // Stays hidden until ShowReportPanels expands the comment.
    c.Panel->SetVisible(false);
    c.PadLeft = NewReportPanel(Owner, *c.Panel, std::string(Name) + "PadLeft", {0, 0, 1, Height}, alLeft);
    c.Totals = NewReportPanel(Owner, *c.Panel, "TCTotPanel", {1, 0, 263, Height}, alLeft);
    c.PadRight =
        NewReportPanel(Owner, *c.Panel, std::string(Name) + "PadRight", {599, 0, 600, Height}, alRight);
    return c;
}

void AddStackedTotals(TComponent& Owner, TWinControl& Panel, int Top, int HeadingWidth, int ValueLeft,
                      int ValueWidth, std::span<const char* const> Headings,
                      std::span<const char* const> ValueNames, std::span<TLabel*> HeadingsOut,
                      std::span<TLabel*> ValuesOut) {
    // Rows are 15 high with a gap of 2: from Top 10 the third runs from 44 to 59. Both output
    // spans are written by index, so they need room for every heading.
    for (size_t i = 0; i < Headings.size(); ++i) {
        const int y = Top + 17 * int(i);
        HeadingsOut[i] = NewReportLabel(Owner, Panel, "", {4, y, 4 + HeadingWidth, y + 15}, Headings[i],
                                        taLeftJustify, false);
        ValuesOut[i] =
            NewReportLabel(Owner, Panel, ValueNames[i], {ValueLeft, y, ValueLeft + ValueWidth, y + 15}, "0",
                           taRightJustify, true);
    }
}

// Hides one panel before showing the other, so the two are not shown together along the bottom.
// When collapsing, ExpandedTotals keep their own setting, which the next expansion sets again.
void ShowReportPanels(bool Expand, bool Totals, TControl& TotalsRow, TControl& CommentPanel,
                      std::span<TControl* const> ExpandedTotals) {
    if (Expand) {
        TotalsRow.SetVisible(false);
        CommentPanel.SetVisible(true);
        for (TControl* c : ExpandedTotals) c->SetVisible(Totals);
    } else {
        CommentPanel.SetVisible(false);
        TotalsRow.SetVisible(Totals);
    }
}

void CentreReportPanels(int Width, std::span<TPanel* const> CommentPads, const TReportTotalsRow& Row) {
    // At 900 wide the comment's pads get (900 - 597) / 3 = 101 each. The lower limit of 0 covers
    // windows narrower than the contents.
    const int padComment = std::max((Width - 597) / 3, 0);
    // A row narrower than 596 counts as 596: at 900 the pad is (900 - 2 - 596) / 2 = 151, and for
    // a row of 700 it is 99.
    const int padTotals = std::max((Width - 2 - std::max(Row.Width, 596)) / 2, 0);
    for (TPanel* pad : CommentPads) pad->SetWidth(padComment);
    Row.PadLeft->SetWidth(padTotals);
    const bool lines = Row.PadLeft->Width() > 2;
    Row.FirstLine->SetVisible(lines);
    Row.LastLine->SetVisible(lines);
}

// Chosen is left untouched when the dialog is cancelled. Current is copied into the dialog first,
// so both may be the same font.
bool AskReportFont(const TFont& Current, TFont& Chosen) {
    auto dialog = std::make_unique<TFontDialog>(nullptr);
    dialog->Font().Assign(Current);
    if (!dialog->Execute()) return false;
    Chosen.Assign(dialog->Font());
    return true;
}

int ReportTextWidth(const TFont& Font, const std::string& Text) {
    // The bitmap only supplies a canvas to measure on; nothing is drawn, so one pixel is enough.
    TBitmap measure;
    measure.SetSize(1, 1);
    measure.Canvas().Font.Assign(Font);
    return measure.Canvas().TextWidth(Text);
}

// Defined here because the unique_ptr members need the full types to delete them, and the header
// only declares TBitmap forward.
TReportTextWidths::TReportTextWidths() = default;
TReportTextWidths::~TReportTextWidths() = default;

int TReportTextWidths::Width(const TFont& Font, const std::string& Text) {
    // Compares by value against a private copy, so a caller that alters its own font object in
    // place is noticed too. The known widths belong to the old font and go with it.
    if (!FCanvas || !(*FFont == Font)) {
        FCanvas = std::make_unique<TBitmap>();
        FCanvas->SetSize(1, 1);
        FCanvas->Canvas().Font.Assign(Font);
        FFont = std::make_unique<TFont>();
        FFont->Assign(Font);
        FKnown.clear();
    }
    if (const auto known = FKnown.find(Text); known != FKnown.end()) return known->second;
    const int width = FCanvas->Canvas().TextWidth(Text);
    // Bounded: a report of many distinct texts measures again rather than grow without end.
    if (FKnown.size() >= 65536) FKnown.clear();
    FKnown.emplace(Text, width);
    return width;
}

// Reads the text first because a double is exact only up to 2^53: 9007199254740993 would come back
// as 9007199254740992. Text that is no whole number falls back to the float, cut toward zero.
int64_t ReportFieldInt64(TField& Field) {
    if (Field.IsNull()) return 0;
    try {
        return StrToInt64(Trim(Field.AsString()));
    } catch (const std::exception&) {
        return static_cast<int64_t>(Field.AsFloat());
    }
}

sysutil::TUtSpawnApplication* NewReportSpawn(TComponent& Owner) {
    auto* spawn = NewComponent<sysutil::TUtSpawnApplication>(&Owner);
    spawn->SetName("Spawn");
    spawn->SetNotifyWhenDone(false);
    spawn->SetSpawnCommand(sysutil::scOpen);
    // The handler lives in the component it points to, and reads the file name when the error
    // occurs, so one component serves many files.
    spawn->OnSpawnError = [spawn](TObject*, uint16_t Error) {
        catalog::ErrorBox("An Error Occurred While Attempting To Open The Selected File: " +
                          sysutil::SpawnErrorReason(Error, spawn->FileName()));
    };
    spawn->OnTimeOut = [](TObject*) {
        catalog::ErrorBox("An Timeout Error Occurred While Attempting To Open The Selected File");
    };
    return spawn;
}

void OpenReportFile(sysutil::TUtSpawnApplication& Spawn, const std::string& Path) {
    Spawn.SetFileName(Path);
    const platform::HPROCESS started = Spawn.Execute();
    // Closing the handle gives up this program's hold on the process; the opened program runs on.
    if (started) platform::CloseProcessHandle(started);
}

// Grid, Rows and Spawn are kept as references and must outlive this object.
TReportFileOpener::TReportFileOpener(TDBGrid& Grid, TDataSet& Rows, sysutil::TUtSpawnApplication& Spawn,
                                     std::function<std::string()> Locate)
    : FGrid(Grid), FRows(Rows), FSpawn(Spawn), FLocate(std::move(Locate)) {}

void TReportFileOpener::OpenCurrent() {
    if (FRows.Active() && !FRows.IsEmpty()) Open();
}

// Does not check that Rows has a record, as OpenCurrent does. The archive test comes before
// FLocate, so the user is not asked for a disk whose file would be refused anyway.
void TReportFileOpener::Open() {
    if (!Trim(FRows.FieldByName("ArchiveID")->AsString()).empty()) {
        catalog::ErrorBox(
            "Korvane Does Not Presently Have The Ability To Open A File Inside Of An Archive File");
        return;
    }
    const std::string path = FLocate();
    if (!path.empty()) OpenReportFile(FSpawn, path);
}

// The double-click handler gets no position, so the last one is kept here for it.
void TReportFileOpener::GridMouseMove(int X, int Y) {
    FMouseX = X;
    FMouseY = Y;
}

void TReportFileOpener::GridDblClick() {
    if (FGrid.MouseCoord(FMouseX, FMouseY).Y < 1) return;  // the title row, or no cell
    OpenCurrent();
}

}  // namespace reports
