// The virtual grid: the maps of the rows and columns on screen, hidden rows and columns, the hit
// test, scrolling and the scroll bars of large grids, option rules, painting from the invalid-cell
// set, the colours of active, locked and plain cells, grid lines, the active cell and the file list
// of the offload window.
#include "controls/grid/CtlTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "controls/entry/CtlCommands.h"
#include "controls/grid/CtlTableEntryCells.h"
#include "framework/graphics/Gdi.h"
#include "framework/ui/Forms.h"
#include "framework/ui/testsupport/FormDriver.h"

namespace grid {
namespace {

using namespace framework;

// The tests build a form with a grid on it, feed it input through Driver and then look at the
// grid's state, its events or its pixels. Driver is declared before Form, so it is constructed
// first and still exists when TearDown frees the form and runs the messages left over. Work that
// is posted instead of done at once shows only after RunPending, which is why that call stands
// between many inputs and their checks.
class TableTest : public ::testing::Test {
protected:
    TFormDriver Driver;
    TForm* Form = TCustomForm::Create<TForm>(Application);
    TCtlTable* Grid = nullptr;
    // The key is row and column, the value how often that cell's data was asked for painting.
    // Requests for other purposes are not counted, so opening an editor does not disturb the
    // numbers.
    std::map<std::pair<int32_t, int32_t>, int> Painted;  // cell data asked for painting

    void TearDown() override {
        Form->Free();
        Driver.RunPending();
    }
    // A grid without border or scroll bars; every column 100 wide, rows of 20.
    TCtlTable* MakeGrid(int W, int H, int Cols, int Rows, bool Cells = false) {
        // The column count comes before the widths because the loop reaches each column by its
        // index. The data handler is in place before the form is shown, so the first paint already
        // gets its texts. The queue is run before returning, so a test starts with the grid laid
        // out at the size it asked for.
        Form->SetBounds(0, 0, 700, 500);
        Grid = NewComponent<TCtlTable>(Form);
        Grid->SetBorderStyle(bsNone);
        Grid->SetScrollBars(ssNone);
        Grid->SetColCount(Cols);
        Grid->SetRowLimit(Rows);
        Grid->Rows().SetDefaultHeight(20);
        for (int C = 0; C < Cols; ++C) Grid->Columns().Items(C)->SetWidth(100);
        // Without Cells no column has a cell component, and the plain cells then show only the
        // grid's colour and lines. With it, one string cell serves all the columns: the component
        // holds how a cell is drawn and edited, while the text comes from the data handler.
        if (Cells) {
            auto* Text = NewComponent<TCtlTCString>(Form);
            for (int C = 0; C < Cols; ++C) Grid->Columns().Items(C)->SetDefaultCell(Text);
        }
        Grid->OnGetCellData = [this](TObject*, int32_t R, int32_t C, TCtlCellValue& V,
                                     TCtlCellDataPurpose P) {
            if (P == cdpForPaint) ++Painted[{R, C}];
            V = TCtlCellValue::String(std::to_string(R) + ":" + std::to_string(C));
        };
        Grid->SetBounds(0, 0, W, H);
        Grid->SetParent(Form);
        Form->Show();
        Driver.RunPending();
        return Grid;
    }
    // Takes grid coordinates. Some tests call it without using the colour, to have outstanding
    // painting done before they look at Painted or at an event log.
    uint32_t Pixel(int X, int Y) { return Driver.PixelAt(*Grid, X, Y); }
    // Presses the button at the first point, moves through the others and lets go at the last.
    void Drag(std::initializer_list<TPoint> Path) {
        // The path needs at least one point, since both ends are read without a check. The last
        // point gets a move of its own before the release, so the grid has already followed the
        // mouse there. With a single point this is a plain press and release.
        const TPoint From = *Path.begin(), To = *(Path.end() - 1);
        Driver.MouseMove(*Grid, From.X, From.Y);
        Driver.MouseDown(*Grid, From.X, From.Y);
        for (auto P = Path.begin() + 1; P != Path.end(); ++P) Driver.MouseMove(*Grid, P->X, P->Y);
        Driver.MouseUp(*Grid, To.X, To.Y);
        Driver.RunPending();
    }
};

// ---- Layout ----

TEST_F(TableTest, ColumnMapHiddenColumnsAndTheLastStart) {
    MakeGrid(350, 200, 6, 10);
    // A column is in the map as soon as its left edge is on screen: with 350 pixels the one
    // starting at 300 is in, the one that would start at 400 is not. Extent is the right end of
    // the last mapped column and can therefore exceed the grid's width.
    EXPECT_EQ(Grid->ColumnMap().Numbers, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(Grid->ColumnMap().Offsets, (std::vector<int32_t>{0, 100, 200, 300}));
    EXPECT_EQ(Grid->ColumnMap().Extent, 400);  // column 3 only partly shown
    // From 4 on, 4 and 5 fit beside the locked column; from 3 they do not.
    EXPECT_EQ(Grid->MaxLeftCol(), 4);
    // Column 5 as first would leave unused room on the right, so the request is cut to MaxLeftCol.
    // With 100 pixels locked, 250 remain: columns 4 and 5 take 200 of them, columns 3 to 5 would
    // need 300.
    Grid->SetLeftCol(5);
    EXPECT_EQ(Grid->LeftCol(), 4);

    Grid->Columns().Items(2)->SetHidden(true);
    // Column 2 is hidden here. Direction 0 looks to the right first, so 2 gives 3; -1 gives the
    // neighbour on the left, 1 the one on the right. The locked column 0 and the out-of-range 9
    // both give the first scrollable column, 1. Column 5 is visible and answers itself, though the
    // direction is 1.
    struct Case {
        int32_t Col;
        int Direction;
        int32_t Answer;
    } Cases[] = {{2, 0, 3}, {2, -1, 1}, {2, 1, 3}, {0, 0, 1}, {9, 0, 1}, {5, 1, 5}};
    for (const Case& C : Cases)
        EXPECT_EQ(Grid->AdjustCol(C.Col, C.Direction), C.Answer) << C.Col << "," << C.Direction;
    // Leaves column 2 as the only visible one beside the locked column, and shows it again in the
    // same pass. Asked for 3 with direction 0, the search finds nothing to the right and has to
    // turn back to 2.
    for (int C = 1; C < 6; ++C) Grid->Columns().Items(C)->SetHidden(C != 2);
    EXPECT_EQ(Grid->AdjustCol(3, 0), 2);
    Grid->Columns().Items(2)->SetHidden(true);
    EXPECT_EQ(Grid->AdjustCol(3, 0), 3);  // nothing visible: the column itself
}

TEST_F(TableTest, HitTestRegionsAndTheTopRowLimit) {
    MakeGrid(350, 150, 3, 4);  // rows 0..3 end at y 80; columns at x 300
    // Code 0 is a scrollable cell, 1 a locked one, 2 a place inside the grid but beside the cells,
    // 3 a place outside the grid. Row and column are answered separately: -1 means past the last
    // one, -2 before the first. So x 320 lies beyond the columns but within the width of 350 and
    // gives code 2 with column -1, while x 400 gives the same column with code 3.
    struct Case {
        int X, Y;
        uint8_t Code;
        int32_t Row, Col;
    } Cases[] = {
        {150, 30, 0, 1, 1},  {50, 30, 1, 1, 0},  {150, 10, 1, 0, 1},  {150, 100, 2, -1, 1},
        {320, 30, 2, 1, -1}, {-5, 30, 3, 1, -2}, {150, -3, 3, -2, 1}, {400, 30, 3, 1, -1},
    };
    for (const Case& C : Cases) {
        // Both start at 9, which no case expects, so an answer the hit test failed to write would
        // be noticed.
        int32_t R = 9, Col = 9;
        EXPECT_EQ(Grid->HitTest(C.X, C.Y, R, Col), C.Code) << C.X << "," << C.Y;
        EXPECT_EQ(R, C.Row) << C.X << "," << C.Y;
        EXPECT_EQ(Col, C.Col) << C.X << "," << C.Y;
    }
    Grid->SetRowLimit(50);
    // Row 49 is the last row and cannot stand at the top while more rows fit below it. The request
    // is cut to 44, from where rows 44 to 49 fill the room.
    Grid->SetTopRow(49);
    EXPECT_EQ(Grid->TopRow(), Grid->MaxTopRow());
    EXPECT_EQ(Grid->MaxTopRow(), 50 - 6);  // the locked row and six rows of 20 fill 140 of 150
}

TEST_F(TableTest, LargeGridsScaleTheScrollBarAndItsEndShowsTheLastRows) {
    MakeGrid(350, 200, 3, 10);
    Grid->SetScrollBars(ssVertical);
    Grid->SetRowLimit(100000);
    Driver.RunPending();
    TScrollInfo Info;
    Info.fMask = SIF_ALL;
    // The range is read back from the scroll bar itself, so the test sees what the control was
    // really given and not only what the grid computed.
    GetScrollInfo(Grid->Handle(), SB_VERT, Info);
    const int Min = Info.nMin, Max = Info.nMax;
    const int32_t Top = Grid->MaxTopRow();
    EXPECT_EQ(Min, 1);
    // The bar counts in steps of several rows. The locked row and nine others fill the 200 pixels,
    // so the last top row is 99991; 99991 / 1024 + 1 makes steps of 98 rows, and 99991 / 98 gives
    // 1020 as the end of the bar.
    EXPECT_EQ(Max, Top / (Top / 1024 + 1));
    // The thumb position travels in the upper 16 bits of the parameter, too few for a row number
    // near 100000, hence the scaling. Multiplying back is not enough at the end: 1020 * 98 is
    // 99960, 31 rows short of the last top row. The end position must therefore be taken as
    // MaxTopRow itself, or the last rows could not be reached with the thumb.
    Grid->Perform(WM_VSCROLL, MakeWParam(SB_THUMBPOSITION, Max), 0);
    Driver.RunPending();
    EXPECT_EQ(Grid->TopRow(), Top);
    EXPECT_EQ(Grid->RowMap().Last(), 99999);
}

TEST_F(TableTest, OptionsAreMadeConsistent) {
    MakeGrid(300, 100, 3, 5);
    // Some options bring others with them and some push others out. Browsing rows and permanent
    // editing both add the ban on selection and on row resizing, permanent editing the one on
    // column resizing too. Row selection wins over row moves, and the ban on selection wins over
    // row selection.
    struct Case {
        TCtlTblOptionSet Given, Stored;
    } Cases[] = {
        {CtlTblOption(otoBrowseRow) | CtlTblOption(otoMouseDragSelect),
         CtlTblOption(otoBrowseRow) | CtlTblOption(otoNoRowResizing) | CtlTblOption(otoNoSelection)},
        {CtlTblOption(otoRowSelection) | CtlTblOption(otoAllowRowMoves), CtlTblOption(otoRowSelection)},
        {CtlTblOption(otoAlwaysEditing) | CtlTblOption(otoColSelection),
         CtlTblOption(otoAlwaysEditing) | CtlTblOption(otoNoRowResizing) | CtlTblOption(otoNoColResizing) |
             CtlTblOption(otoNoSelection)},
        {CtlTblOption(otoNoSelection) | CtlTblOption(otoRowSelection), CtlTblOption(otoNoSelection)},
    };
    // Each call replaces the whole set, so nothing carries over from the case before. The
    // comparison is for equality: an option too many fails as well as one missing.
    for (const Case& C : Cases) {
        Grid->SetOptions(C.Given);
        EXPECT_EQ(Grid->Options(), C.Stored);
    }
}

// ---- Painting ----

TEST_F(TableTest, OnlyTheRowComingIntoViewIsPaintedWhenScrolling) {
    MakeGrid(350, 120, 3, 50, true);  // the locked row and five rows fill the height exactly
    Grid->SetActiveCell(1, 1);
    Driver.RunPending();
    Pixel(1, 1);  // everything painted once
    Painted.clear();
    // An off-screen cell must not enter the set of invalid cells: it has no place to be painted,
    // and it gets its data anyway when it scrolls into view.
    Grid->InvalidateCell(40, 1);  // off screen
    EXPECT_EQ(Grid->InvalidCells().Count(), 0);
    // Scrolls down by one row. The picture of rows 2 to 5 is moved up and kept, so only row 6 at
    // the bottom still needs painting.
    Grid->ScrollTable(false, 1);
    Driver.RunPending();
    Pixel(1, 1);
    EXPECT_EQ(Grid->TopRow(), 2);
    const int32_t NewRow = Grid->RowMap().Last();
    EXPECT_EQ(NewRow, 6);
    // The new row is expected once in each column on screen, the locked one included. Comparing
    // whole maps also catches a cell painted twice, a repainted heading or an old row painted
    // again.
    std::map<std::pair<int32_t, int32_t>, int> Expected;
    for (int32_t C : Grid->ColumnMap().Numbers) Expected[{NewRow, C}] = 1;
    EXPECT_EQ(Painted, Expected);
}

TEST_F(TableTest, ColoursOfBrowsedLockedAndPlainCellsAndTheirLines) {
    // No cells at first: only columns 2 and 3 get a string cell below. Column 1 stays without a
    // component, which lets the test tell the grid's own background from that drawn by a cell.
    MakeGrid(450, 150, 4, 6, false);
    auto* Text = NewComponent<TCtlTCString>(Form);
    Grid->Columns().Items(2)->SetDefaultCell(Text);
    Grid->Columns().Items(3)->SetDefaultCell(Text);
    Grid->SetOptions(CtlTblOption(otoBrowseRow));
    // Nobody gives the grid the focus in this test, so the active row has to appear in the
    // unfocused colours. The row is browsed as a whole, so columns without the active cell, and
    // without any component, take that colour too.
    Grid->SetActiveCell(2, 2);
    Driver.RunPending();
    const TCtlTableColors& Colors = Grid->Colors();
    // Right of the short texts.
    auto Inside = [&](int32_t R, int32_t C) {
        const TRect Cell = Grid->CellRect(R, C);
        return Pixel(Cell.Right - 10, Cell.Top + 3);
    };
    // Unfocused: the whole active row, the active cell too; two string cells, one not active.
    ASSERT_NE(Colors.Color(TCtlTableColors::ActiveUnfocused), Grid->Color());
    EXPECT_EQ(Inside(2, 3), ColorToRGB(Colors.Color(TCtlTableColors::ActiveUnfocused)));
    EXPECT_EQ(Inside(2, 2), ColorToRGB(Colors.Color(TCtlTableColors::ActiveUnfocused)));
    EXPECT_EQ(Inside(2, 1), ColorToRGB(Colors.Color(TCtlTableColors::ActiveUnfocused)));
    EXPECT_EQ(Inside(3, 3), ColorToRGB(Grid->Color()));
    EXPECT_EQ(Inside(3, 0), ColorToRGB(Colors.Color(TCtlTableColors::Locked)));
    EXPECT_EQ(Inside(0, 1), ColorToRGB(Colors.Color(TCtlTableColors::Locked)));
    EXPECT_EQ(Inside(4, 1), ColorToRGB(Grid->Color()));  // no component: the grid's colour
    // A new pen set: dotted normal lines in the button shadow colour on the right and bottom edges,
    // the grid's colour between the dots.
    const TRect Plain = Grid->CellRect(4, 1);
    const TCtlGridPen& Normal = Grid->GridPenSet().NormalGrid();
    ASSERT_EQ(Normal.NormalColor(), clBtnShadow);
    std::string Bottom, Right;
    // Turns a pixel into a letter: a star for the pen's colour, a dot for the grid's, a question
    // mark for anything else. A failing check can then print the line as a readable pattern.
    auto Dot = [&](int X, int Y) {
        const uint32_t P = Pixel(X, Y);
        return P == ColorToRGB(clBtnShadow) ? '*' : P == ColorToRGB(Grid->Color()) ? '.' : '?';
    };
    // Ten pixels are read from the last pixel row and the last pixel column of the cell, where its
    // lines are drawn, starting some way in from the corners.
    for (int X = Plain.Left + 10; X < Plain.Left + 20; ++X) Bottom += Dot(X, Plain.Bottom - 1);
    for (int Y = Plain.Top + 4; Y < Plain.Top + 14; ++Y) Right += Dot(Plain.Right - 1, Y);
    // Dots of three pixels three apart.
    auto Dotted = [](const std::string& S) {
        if (S.find('?') != std::string::npos) return false;
        // The pattern repeats after six pixels and changes after three, as in "***...***.". Where
        // it starts is left open, so "*...***..." passes too, but a solid line or single dots
        // fail. Written as I + 6 < size, the bound cannot wrap below zero.
        for (size_t I = 0; I + 6 < S.size(); ++I)
            if (S[I] != S[I + 6] || S[I] == S[I + 3]) return false;
        return true;
    };
    EXPECT_TRUE(Dotted(Bottom)) << Bottom;
    EXPECT_TRUE(Dotted(Right)) << Right;
    // Vertical lines only.
    Grid->GridPenSet().NormalGrid().SetStyle(psSolid);
    // The style was made solid first so that one pixel is enough to prove a line is there; in a
    // dotted line it could fall into a gap. With vertical lines only, the right edge keeps the
    // pen's colour and the bottom edge shows the grid's.
    Grid->GridPenSet().NormalGrid().SetEffect(geVertical);
    Driver.RunPending();
    const TRect Cell = Grid->CellRect(4, 1);
    EXPECT_EQ(Pixel(Cell.Right - 1, Cell.Top + 5), ColorToRGB(Normal.NormalColor()));
    EXPECT_EQ(Pixel(Cell.Left + 30, Cell.Bottom - 1), ColorToRGB(Grid->Color()));
}

// ---- Active cell ----

TEST_F(TableTest, TheActiveCellStaysOnVisibleScrollableCells) {
    MakeGrid(350, 300, 3, 10);
    std::vector<std::string> Log;
    Grid->OnActiveCellChanged = [&](TObject*, int32_t R, int32_t C) {
        Log.push_back("changed " + std::to_string(R) + "," + std::to_string(C));
    };
    // The moving event gets the target by reference and could change it. This handler only records
    // it together with the command that caused the move, so the log shows both events in their
    // order.
    Grid->OnActiveCellMoving = [&](TObject*, uint16_t Cmd, int32_t& R, int32_t&) {
        Log.push_back("moving " + std::to_string(Cmd) + " to " + std::to_string(R));
    };
    Grid->SetActiveRow(0);
    EXPECT_EQ(Grid->ActiveRow(), 1);
    // A row beyond the limit is not cut to the last row, 9: the active row ends on 1, just as for
    // the locked row 0 above.
    Grid->SetActiveRow(50);
    EXPECT_EQ(Grid->ActiveRow(), 1);
    // Row 3 is hidden with its height kept, so the arrow keys have to step over it in both
    // directions, from 2 to 4 and back.
    Grid->Rows().SetRow(3, 20, true);
    Grid->SetActiveRow(2);
    Grid->SetFocus();
    Driver.RunPending();
    Log.clear();
    Driver.Key(VK_DOWN);
    EXPECT_EQ(Grid->ActiveRow(), 4);
    Driver.Key(VK_UP);
    EXPECT_EQ(Grid->ActiveRow(), 2);
    Grid->SetActiveRow(9);
    Log.clear();
    // On the last row the key still raises the moving event, with the row the grid is on as the
    // target. No change follows, so the changed event must stay out of the log.
    Driver.Key(VK_DOWN);
    EXPECT_EQ(Grid->ActiveRow(), 9);
    EXPECT_EQ(Log, (std::vector<std::string>{"moving " + std::to_string(entry::ccDown) + " to 9"}));
}

TEST_F(TableTest, ShiftExtendsTheSelectionTabMovesAndAHandlerCanKeepTheRow) {
    MakeGrid(400, 300, 5, 10, true);
    Grid->SetActiveCell(2, 2);
    Grid->SetFocus();
    Driver.RunPending();
    // The first Shift+Down fixes the anchor at (2, 2), the next ones only move the far end. The
    // loop below looks at one more row and column on each side, so a selection that grew too wide
    // or too long is found as well.
    for (int I = 0; I < 3; ++I) Driver.Key(VK_DOWN, ssShift);
    EXPECT_EQ(Grid->ActiveRow(), 5);
    for (int32_t R = 1; R <= 6; ++R)
        for (int32_t C = 1; C <= 3; ++C)
            EXPECT_EQ(Grid->IsCellSelected(R, C), C == 2 && R >= 2 && R <= 5) << R << "," << C;
    const TRect Selected = Grid->CellRect(3, 2);
    Driver.RunPending();
    // The cell looked at is selected but not active, the active one being row 5. An active cell
    // has colours of its own and would prove nothing about the selection's.
    EXPECT_EQ(Pixel(Selected.Left + 3, Selected.Top + 3),
              ColorToRGB(Grid->Colors().Color(TCtlTableColors::Selected)));
    Driver.Key(VK_DOWN);
    EXPECT_FALSE(Grid->HasSelection());

    Grid->SetOptions(CtlTblOption(otoTabToArrow));
    Driver.Key(VK_TAB, ssShift);
    EXPECT_EQ(Grid->ActiveCol(), 1);
    Driver.Key(VK_TAB);
    EXPECT_EQ(Grid->ActiveCol(), 2);
    // The Tab option turns Tab into a step to the right and Shift+Tab into one to the left. With
    // Ctrl held the key is not taken as a step and the column stays.
    Driver.Key(VK_TAB, ssCtrl);
    EXPECT_EQ(Grid->ActiveCol(), 2);

    // A handler that keeps the row and picks a column: only the column moves, whatever the key.
    Grid->OnActiveCellMoving = [this](TObject*, uint16_t, int32_t& R, int32_t& C) {
        R = Grid->ActiveRow();
        C = 3;
    };
    const int32_t Row = Grid->ActiveRow();
    int Col = 1;
    for (int Key : {VK_DOWN, VK_NEXT, VK_HOME, VK_UP}) {
        Grid->SetActiveCol(Col);  // through the handler too: column 3
        EXPECT_EQ(Grid->ActiveCol(), 3);
        // The handler has to be off for a moment: it would turn the move to column 1 into one to
        // column 3, and the key press would then start where it is expected to end. From column 1
        // the key's effect can be seen.
        Grid->OnActiveCellMoving = nullptr;
        Grid->SetActiveCol(1);
        Grid->OnActiveCellMoving = [this](TObject*, uint16_t, int32_t& R, int32_t& C) {
            R = Grid->ActiveRow();
            C = 3;
        };
        Driver.Key(Key);
        EXPECT_EQ(Grid->ActiveRow(), Row) << Key;
        EXPECT_EQ(Grid->ActiveCol(), 3) << Key;
    }
}

TEST_F(TableTest, CtrlEndOnTheLastRowKeepsTheSelectionAndDraggingBelowScrolls) {
    MakeGrid(400, 120, 4, 30, true);  // the locked row and five rows fill the height exactly
    Grid->SetActiveCell(27, 2);
    Grid->SetFocus();
    Driver.RunPending();
    // Rows 27 to 29 become selected with the anchor on 27; 29 is the last row. Ctrl+End then has
    // nowhere to go, and that must not count as a plain move, which would drop the selection.
    Driver.Key(VK_DOWN, ssShift);
    Driver.Key(VK_DOWN, ssShift);
    EXPECT_EQ(Grid->ActiveRow(), 29);
    EXPECT_TRUE(Grid->IsCellSelected(27, 2));
    Driver.Key(VK_END, ssCtrl);
    EXPECT_TRUE(Grid->IsCellSelected(27, 2));  // the anchor and the selection stay
    EXPECT_TRUE(Grid->IsCellSelected(29, 2));

    // Dragging onto the partly shown bottom row: each move scrolls one row on.
    Grid->SetBounds(0, 0, 400, 130);
    Grid->SetOptions(CtlTblOption(otoMouseDragSelect));
    Grid->SetTopRow(1);
    Grid->SetActiveCell(2, 1);
    Driver.RunPending();
    ASSERT_EQ(Grid->TopRow(), 1);
    ASSERT_EQ(Grid->RowMap().Last(), 6);  // row 6 partly shown
    const TRect Start = Grid->CellRect(2, 2);
    Driver.MouseDown(*Grid, Start.Left + 5, Start.Top + 5);
    std::vector<int32_t> Tops;
    // The mouse stays at the same place, but the grid moves under it. Row 6 becomes active and is
    // scrolled fully into view, which puts row 7 at y 125, then row 8. The top row goes 2, 3, 4
    // and the selection grows down to row 8; row 9 is visible in part but was never reached.
    for (int I = 0; I < 3; ++I) {
        Driver.MouseMove(*Grid, Start.Left + 5, 125);
        Tops.push_back(Grid->TopRow());
    }
    Driver.MouseUp(*Grid, Start.Left + 5, 125);
    Driver.RunPending();
    EXPECT_EQ(Tops, (std::vector<int32_t>{2, 3, 4}));
    EXPECT_EQ(Grid->ActiveRow(), 8);
    for (int32_t R = 2; R <= 8; ++R) EXPECT_TRUE(Grid->IsCellSelected(R, 2)) << R;
    EXPECT_FALSE(Grid->IsCellSelected(9, 2));
    EXPECT_FALSE(Grid->IsCellSelected(5, 1));
}

// A cell whose editor never agrees to close.
class TStubbornCell : public TCtlTCString {
public:
    using TCtlTCString::TCtlTCString;
    bool CanStopEditing(bool) override { return false; }
};

TEST_F(TableTest, EditorsOpenByKeysAndClicksAndCloseByF2AndEscape) {
    MakeGrid(400, 300, 4, 10, true);
    std::vector<std::string> Saved;
    // The value goes both ways through this event. For saving it arrives filled with the editor's
    // text; for the other purposes the handler has to fill it.
    Grid->OnGetCellData = [&](TObject*, int32_t R, int32_t C, TCtlCellValue& V, TCtlCellDataPurpose P) {
        if (P == cdpForSave)
            Saved.push_back(V.Text);
        else
            V = TCtlCellValue::String("r" + std::to_string(R) + "c" + std::to_string(C));
    };
    // The first click into the unfocused grid only moves.
    const TRect Cell = Grid->CellRect(3, 2);
    Driver.Click(*Grid, Cell.Left + 10, Cell.Top + 5);
    Driver.RunPending();
    EXPECT_EQ(Grid->ActiveRow(), 3);
    EXPECT_FALSE(Grid->InEditingState());
    // A second click on the active cell opens the editor.
    Driver.Click(*Grid, Cell.Left + 10, Cell.Top + 5);
    Driver.RunPending();
    ASSERT_TRUE(Grid->InEditingState());
    auto* Edit = static_cast<TEdit*>(Grid->EditingCell()->EditControl());
    EXPECT_EQ(Edit->Text(), "r3c2");
    // A paint of the active cell alone under the editor paints nothing.
    Pixel(1, 1);
    Painted.clear();
    framework::InvalidateRect(Grid->Handle(), &Cell, false);
    Pixel(1, 1);
    EXPECT_TRUE(Painted.empty());
    Edit->SetText("new");
    Driver.Key(VK_F2);
    Driver.RunPending();
    EXPECT_FALSE(Grid->InEditingState());
    EXPECT_EQ(Saved, (std::vector<std::string>{"new"}));

    // A letter opens the editor and arrives in it.
    Driver.Type("q");
    Driver.RunPending();
    ASSERT_TRUE(Grid->InEditingState());
    Edit = static_cast<TEdit*>(Grid->EditingCell()->EditControl());
    // Only the letter's arrival is checked, not the rest of the text, so the test does not depend
    // on what the editor does with the old value.
    EXPECT_NE(Edit->Text().find('q'), std::string::npos);
    Driver.Key(VK_ESCAPE);
    Driver.RunPending();
    EXPECT_FALSE(Grid->InEditingState());
    EXPECT_EQ(Saved.size(), 1u);  // nothing saved

    // Keys typed faster than the program reads them follow the letter that opened the editor.
    Driver.TypeAhead("quid");
    ASSERT_TRUE(Grid->InEditingState());
    Edit = static_cast<TEdit*>(Grid->EditingCell()->EditControl());
    EXPECT_NE(Edit->Text().find("quid"), std::string::npos) << "[" << Edit->Text() << "]";
    Driver.Key(VK_ESCAPE);
    Driver.RunPending();
    EXPECT_FALSE(Grid->InEditingState());

    // With otoAlwaysEditing, F2 keeps the editor.
    Grid->SetOptions(CtlTblOption(otoAlwaysEditing));
    Driver.Key(VK_F2);
    Driver.RunPending();
    ASSERT_TRUE(Grid->InEditingState());
    Driver.Key(VK_F2);
    Driver.RunPending();
    EXPECT_TRUE(Grid->InEditingState());
    // Takes the rule away again, as Escape could otherwise not be expected to close the editor.
    Grid->SetOptions(0);
    Driver.Key(VK_ESCAPE);
    Driver.RunPending();
    EXPECT_FALSE(Grid->InEditingState());

    // A double click on a heading opens nothing.
    const TRect Heading = Grid->CellRect(0, 2);
    Driver.DoubleClick(*Grid, Heading.Left + 5, Heading.Top + 5);
    Driver.RunPending();
    EXPECT_FALSE(Grid->InEditingState());

    // An editor that refuses to close keeps Escape; the key-down event fires once.
    auto* Stubborn = NewComponent<TStubbornCell>(Form);
    Grid->Columns().Items(1)->SetDefaultCell(Stubborn);
    Grid->SetActiveCell(3, 1);
    int KeyDowns = 0;
    // Only Escape is counted, so the F2 that opens the editor does not matter. The key passes
    // through the refusing editor and the grid, and the owner must hear of it once, not once from
    // each.
    Grid->OnKeyDown = [&](TObject*, uint16_t& Key, TShiftState) { KeyDowns += Key == VK_ESCAPE; };
    Driver.Key(VK_F2);
    Driver.RunPending();
    ASSERT_TRUE(Grid->InEditingState());
    Driver.Key(VK_ESCAPE);
    Driver.RunPending();
    EXPECT_TRUE(Grid->InEditingState());
    EXPECT_EQ(KeyDowns, 1);
    Grid->OnKeyDown = nullptr;
}

TEST_F(TableTest, OnlyAPlainClickOnTheActiveCellOpensItsEditor) {
    MakeGrid(400, 300, 4, 10, true);
    // The focus comes first because a click into an unfocused grid only moves. Otherwise the
    // clicks with Shift or Ctrl would leave the editor closed for that reason and prove nothing.
    Grid->SetFocus();
    Driver.RunPending();
    Grid->SetActiveCell(3, 2);
    const TRect Cell = Grid->CellRect(3, 2);
    const auto ClickActive = [&](TShiftState Shift) {
        Driver.Click(*Grid, Cell.Left + 10, Cell.Top + 5, TMouseButton::mbLeft, Shift);
        Driver.RunPending();
    };
    // Shift extends the selection and Ctrl adds to it: neither starts editing, with or without a
    // drag selection.
    for (const TCtlTblOptionSet Options : {TCtlTblOptionSet(0), CtlTblOption(otoMouseDragSelect)}) {
        Grid->SetOptions(Options);
        for (const TShiftState Shift :
             {TShiftState(ssShift), TShiftState(ssCtrl), TShiftState(ssShift | ssCtrl)}) {
            ClickActive(Shift);
            EXPECT_FALSE(Grid->InEditingState()) << "shift " << int(Shift) << ", options " << Options;
            EXPECT_EQ(Grid->ActiveRow(), 3);
            EXPECT_EQ(Grid->ActiveCol(), 2);
        }
    }
    // Drag selection is still on from the last round of the loop, so this also shows that a plain
    // click opens the editor while dragging is possible.
    ClickActive(0);
    EXPECT_TRUE(Grid->InEditingState());
    Driver.Key(VK_ESCAPE);
    Driver.RunPending();
    ASSERT_FALSE(Grid->InEditingState());
    // Without selection the keys held do not matter.
    Grid->SetOptions(CtlTblOption(otoNoSelection));
    ClickActive(ssCtrl);
    EXPECT_TRUE(Grid->InEditingState());
}

// A cell whose editor closes only when allowed.
class TRefusingCell : public TCtlTCString {
public:
    using TCtlTCString::TCtlTCString;
    // Starts by refusing; the test clears it later to let the same editor go. One such cell serves
    // all five columns.
    bool Refuse = true;
    bool CanStopEditing(bool) override { return !Refuse; }
};

TEST_F(TableTest, AHeadingClickWaitsForTheEditorToClose) {
    MakeGrid(600, 300, 5, 8);
    // Both kinds of heading selection are on, so a click that got through would really select
    // something. Without them the checks for an empty selection would hold in any case.
    Grid->SetOptions(CtlTblOption(otoRowSelection) | CtlTblOption(otoColSelection));
    auto* Cell = NewComponent<TRefusingCell>(Form);
    for (int C = 0; C < 5; ++C) Grid->Columns().Items(C)->SetDefaultCell(Cell);
    std::vector<std::string> Clicks;
    Grid->OnLockedCellClick = [&](TObject*, int32_t R, int32_t C) {
        Clicks.push_back(std::to_string(R) + "," + std::to_string(C));
    };
    Grid->SetFocus();
    Driver.RunPending();
    Grid->SetActiveCell(2, 1);
    ASSERT_TRUE(Grid->OpenEditor());
    Driver.RunPending();
    // The editor refuses to close: the heading's click is ignored, nothing is selected or
    // reported, and the editor stays open on the same cell.
    const TRect Heading = Grid->CellRect(0, 3), RowHeading = Grid->CellRect(5, 0);
    // One column heading and one row heading, as each could select and report by its own way. The
    // grid has to try to close the editor before it does either.
    Driver.Click(*Grid, Heading.Left + 10, Heading.Top + 5);
    Driver.Click(*Grid, RowHeading.Left + 10, RowHeading.Top + 5);
    Driver.RunPending();
    EXPECT_TRUE(Grid->InEditingState());
    EXPECT_TRUE(Clicks.empty());
    EXPECT_FALSE(Grid->IsCellSelected(1, 3));
    EXPECT_FALSE(Grid->IsCellSelected(5, 2));
    EXPECT_EQ(Grid->ActiveRow(), 2);
    EXPECT_EQ(Grid->ActiveCol(), 1);
    // Once it agrees, the click selects the column and is reported.
    Cell->Refuse = false;
    Driver.Click(*Grid, Heading.Left + 10, Heading.Top + 5);
    Driver.RunPending();
    EXPECT_FALSE(Grid->InEditingState());
    EXPECT_EQ(Clicks, std::vector<std::string>{"0,3"});
    EXPECT_TRUE(Grid->IsCellSelected(1, 3));
}

TEST_F(TableTest, HeadingsSelectTheirRowOrColumnAndTheCornerSelectsAll) {
    MakeGrid(600, 300, 5, 8);
    Grid->SetOptions(CtlTblOption(otoRowSelection) | CtlTblOption(otoColSelection));
    std::vector<std::string> Clicks;
    Grid->OnLockedCellClick = [&](TObject*, int32_t R, int32_t C) {
        Clicks.push_back(std::to_string(R) + "," + std::to_string(C));
    };
    Grid->SetFocus();
    Driver.RunPending();
    // Clicks in the middle of the cell, away from the boundaries, where a press on a heading would
    // start resizing.
    const auto ClickCell = [&](int32_t R, int32_t C) {
        const TRect Cell = Grid->CellRect(R, C);
        Driver.Click(*Grid, (Cell.Left + Cell.Right) / 2, (Cell.Top + Cell.Bottom) / 2);
        Driver.RunPending();
    };
    // Gives one digit for each cell in the order listed, 1 for selected. "1100" for row 3 thus
    // means both cells of that row are in and the cells above and below are not.
    const auto Selected = [&](std::initializer_list<std::pair<int32_t, int32_t>> Cells) {
        std::string Out;
        for (auto [R, C] : Cells) Out += Grid->IsCellSelected(R, C) ? '1' : '0';
        return Out;
    };
    ClickCell(3, 0);  // the heading of row 3
    EXPECT_EQ(Selected({{3, 1}, {3, 4}, {2, 1}, {4, 4}}), "1100");
    ClickCell(0, 2);  // the heading of column 2
    EXPECT_EQ(Selected({{1, 2}, {7, 2}, {1, 3}}), "110");
    ClickCell(0, 0);  // the corner
    EXPECT_EQ(Selected({{1, 1}, {7, 4}, {5, 3}}), "111");
    EXPECT_EQ(Clicks, (std::vector<std::string>{"3,0", "0,2", "0,0"}))
        << "the headings' clicks are reported too";

    // Row selection alone: a column heading selects nothing, the corner nothing.
    Grid->SetOptions(CtlTblOption(otoRowSelection));
    // The corner click has selected everything, and that selection has to go first, or the three
    // cells below could still be selected from it. The corner needs both row and column selection
    // to take all cells, so with one of them it does nothing.
    ClickCell(1, 1);  // an ordinary click starts a new selection
    ClickCell(0, 3);
    ClickCell(0, 0);
    EXPECT_EQ(Selected({{1, 3}, {5, 3}, {5, 1}}), "000");
    // Without selection the headings only report.
    Grid->SetOptions(CtlTblOption(otoNoSelection));
    ClickCell(4, 0);
    EXPECT_EQ(Selected({{4, 1}}), "0");
    EXPECT_EQ(Clicks.back(), "4,0");
}

TEST_F(TableTest, AClickBesideTheCellsClosesTheEditorAndTakesTheNearestCell) {
    // Three columns of 100 and five rows of 20 leave room to the right and below.
    MakeGrid(600, 300, 3, 5, true);
    std::vector<std::string> Saved;
    Grid->OnGetCellData = [&](TObject*, int32_t R, int32_t C, TCtlCellValue& V, TCtlCellDataPurpose P) {
        if (P == cdpForSave)
            Saved.push_back(V.Text);
        else
            V = TCtlCellValue::String("r" + std::to_string(R) + "c" + std::to_string(C));
    };
    Grid->SetFocus();
    Driver.RunPending();
    Grid->SetActiveCell(2, 1);
    ASSERT_TRUE(Grid->OpenEditor());
    Driver.RunPending();
    auto* Edit = static_cast<TEdit*>(Grid->EditingCell()->EditControl());
    Edit->SetText("typed");
    const TRect Row2 = Grid->CellRect(2, 1);
    // The cells end at x 300 and y 100. The row is taken from the mouse, and since no column lies
    // at x 500 the last one is used. The editor is closed first and its text saved, as with a
    // click on another cell.
    Driver.Click(*Grid, 500, Row2.Top + 5);  // right of row 2
    Driver.RunPending();
    EXPECT_FALSE(Grid->InEditingState());
    EXPECT_EQ(Saved, (std::vector<std::string>{"typed"}));
    EXPECT_EQ(Grid->ActiveRow(), 2);
    EXPECT_EQ(Grid->ActiveCol(), 2) << "the last column";
    const TRect Col1 = Grid->CellRect(1, 1);
    Driver.Click(*Grid, Col1.Left + 10, 250);  // below column 1
    Driver.RunPending();
    EXPECT_EQ(Grid->ActiveRow(), 4) << "the last row";
    EXPECT_EQ(Grid->ActiveCol(), 1);
}

TEST_F(TableTest, TheFocusGoesToAnOpenEditorAndShiftTabFromItLeavesTheGrid) {
    auto* Before = NewComponent<TEdit>(Form);
    Before->SetBounds(0, 420, 100, 21);
    Before->SetParent(Form);
    MakeGrid(400, 300, 4, 10, true);
    // Puts the edit before the grid in the tab order, so that Shift+Tab out of the grid arrives
    // there.
    Before->SetTabOrder(0);
    Grid->SetFocus();
    Driver.RunPending();
    ASSERT_TRUE(Grid->OpenEditor());
    Driver.RunPending();
    TWinControl* Editor = Grid->EditingCell()->EditControl();
    // Takes the focus out of the grid while its editor stays open, so the next call gives it to
    // the grid from outside.
    Before->SetFocus();
    Driver.RunPending();
    Grid->SetFocus();  // a click on the grid's border, say
    Driver.RunPending();
    EXPECT_TRUE(Editor->Focused()) << "the editor takes the focus the grid was given";
    Driver.Key(VK_TAB, ssShift);
    Driver.RunPending();
    EXPECT_TRUE(Before->Focused()) << "Shift+Tab in the editor leaves the grid";
    EXPECT_TRUE(Grid->InEditingState());

    // Cancel mode ends a drag selection.
    Grid->CloseEditor(true);
    Grid->SetOptions(CtlTblOption(otoMouseDragSelect));
    Grid->SetFocus();
    Driver.RunPending();
    const TRect A = Grid->CellRect(2, 1), B = Grid->CellRect(4, 2);
    Driver.MouseDown(*Grid, A.Left + 5, A.Top + 5);
    // Cancel mode arrives between the press and the moves. The moves after it still report the
    // left button as held, so it is the grid's own memory of the drag that must have ended, not
    // the button.
    Grid->Perform(WM_CANCELMODE, 0, 0);
    Driver.MouseMove(*Grid, B.Left + 5, B.Top + 5, ssLeft);
    Driver.MouseUp(*Grid, B.Left + 5, B.Top + 5);
    Driver.RunPending();
    EXPECT_EQ(Grid->ActiveRow(), 2) << "the moves after cancel mode select nothing";
    EXPECT_FALSE(Grid->IsCellSelected(4, 2));
}

// The cell editors edit with the keys a user expects, with the texts the X server gives them
// (Delete as "\x7f"), and keep no 0x7F.
TEST_F(TableTest, CellEditorsTakeDeleteBackspaceHomeEndAndShiftArrows) {
    MakeGrid(400, 300, 2, 10, true);
    auto* Picture = NewComponent<TCtlTCPictureField>(Form);
    Picture->SetPictureMask(std::string(10, 'X'));
    Grid->Columns().Items(1)->SetDefaultCell(Picture);
    std::string Value, Saved;
    // The picture column's values are short strings: a length byte, then the characters.
    Grid->OnGetCellData = [&](TObject*, int32_t, int32_t C, TCtlCellValue& V, TCtlCellDataPurpose P) {
        if (P == cdpForSave) {
            Saved =
                V.Kind == TCtlCellValue::cvString
                    ? V.Text
                    : std::string(V.Entry.Bytes.begin() + 1, V.Entry.Bytes.begin() + 1 + V.Entry.Bytes[0]);
        } else if (C == 1) {
            entry::TCtlEntryValue E;
            E.DataType = entry::dtString;
            // The buffer has the full size of the field and is zeroed first, so nothing undefined
            // follows the text. "*ABC" puts 4 into the first byte and the characters into the next
            // four.
            E.Bytes.assign(static_cast<size_t>(Picture->DataSize()), 0);
            E.Bytes[0] = static_cast<uint8_t>(Value.size());
            std::copy(Value.begin(), Value.end(), E.Bytes.begin() + 1);
            V = TCtlCellValue::EntryValue(E);
        } else {
            V = TCtlCellValue::String(Value);
        }
    };
    struct Key {
        int Vk;
        TShiftState Shift = 0;
    };
    struct Case {
        const char* Name;
        std::vector<Key> Keys;
        const char* Result;
    };
    // All cases start from "*ABC" with the caret at the end. Two Lefts put it before B, so Delete
    // leaves "*AC". Shift+Left twice selects "BC", and Delete leaves "*A". In the last case Home
    // and Delete remove the star, End and Backspace the C, which leaves "AB".
    const Case Cases[] = {
        {"Delete after two Lefts", {{VK_LEFT}, {VK_LEFT}, {VK_DELETE}}, "*AC"},
        {"Backspace", {{VK_BACK}}, "*AB"},
        {"Home then Delete", {{VK_HOME}, {VK_DELETE}}, "ABC"},
        {"Shift+Left twice then Delete", {{VK_LEFT, ssShift}, {VK_LEFT, ssShift}, {VK_DELETE}}, "*A"},
        {"Shift+Home then Backspace", {{VK_HOME, ssShift}, {VK_BACK}}, ""},
        {"Home, Delete, End, Backspace", {{VK_HOME}, {VK_DELETE}, {VK_END}, {VK_BACK}}, "AB"},
    };
    for (int32_t Col : {0, 1})
        for (const Case& C : Cases) {
            Value = "*ABC";
            // The question mark is no case's result, so a case in which nothing gets saved fails
            // and does not pass with the text of the one before.
            Saved = "?";
            Grid->SetActiveCell(2, Col);
            Grid->SetFocus();
            Driver.Key(VK_F2);
            ASSERT_TRUE(Grid->InEditingState()) << C.Name;
            // Sets the caret at the end and drops any selection the editor opened with, which the
            // expected results count on.
            Driver.Key(VK_END);
            for (const Key& K : C.Keys) Driver.Key(K.Vk, K.Shift);
            ASSERT_TRUE(Grid->InEditingState()) << Col << ": " << C.Name;
            Driver.Key(VK_F2);
            // Trailing blanks are cut before comparing, as a field of fixed length may be padded.
            // If there is nothing but blanks, the search returns npos, npos + 1 wraps to 0, and
            // the result is the empty text the Shift+Home case expects.
            EXPECT_EQ(Saved.substr(0, Saved.find_last_not_of(' ') + 1), C.Result) << Col << ": " << C.Name;
            EXPECT_EQ(Saved.find('\x7f'), std::string::npos) << Col << ": " << C.Name;
        }
}

TEST_F(TableTest, AClickOnTheActiveCheckBoxReachesItsEditorAndToggles) {
    MakeGrid(400, 300, 4, 10, true);
    auto* Box = NewComponent<TCtlTCCheckBox>(Form);
    Grid->Columns().Items(1)->SetDefaultCell(Box);
    std::vector<int> Saved;
    // The other columns keep the value they were given. Reading column 1 always answers unchecked,
    // so a saved 1 can only come from the click.
    Grid->OnGetCellData = [&](TObject*, int32_t, int32_t C, TCtlCellValue& V, TCtlCellDataPurpose P) {
        if (C != 1) return;
        if (P == cdpForSave)
            Saved.push_back(V.Check);
        else
            V = TCtlCellValue::CheckState(0);
    };
    Grid->SetActiveCell(2, 1);
    Grid->SetFocus();
    Driver.RunPending();
    const TRect Cell = Grid->CellRect(2, 1);
    // One click has two things to do here: open the editor and then act on the box inside it. If
    // it only opened the editor, F2 would save 0.
    Driver.Click(*Grid, Cell.Left + 10, Cell.Top + 8);
    Driver.RunPending();
    ASSERT_TRUE(Grid->InEditingState());
    Driver.Key(VK_F2);
    Driver.RunPending();
    EXPECT_EQ(Saved, (std::vector<int>{1}));  // the click toggled the box
}

TEST_F(TableTest, ColumnsAreResizedToSixPixelsAtLeastAndMovedByTheirHeadings) {
    MakeGrid(700, 300, 6, 10, true);
    Grid->SetFocus();
    Driver.RunPending();
    // The boundary right of column 2 (x 300).
    Driver.MouseMove(*Grid, 300, 10);
    EXPECT_EQ(Driver.CursorShown(*Grid), crHSplit);
    // Column 2 starts at x 200, so 202 would make it 2 wide. Such a position is passed over, not
    // raised to 6, and as it was the only one the width stays 100.
    Drag({Point(300, 10), Point(202, 10)});
    EXPECT_EQ(Grid->Columns().Items(2)->Width(), 100);  // the line never came closer than 6
    // At 206 the line is accepted with a width of 6; 203 is passed over and the last accepted
    // place counts.
    Drag({Point(300, 10), Point(206, 10), Point(203, 10)});
    EXPECT_EQ(Grid->Columns().Items(2)->Width(), 6);
    Grid->Columns().Items(2)->SetWidth(100);
    Grid->SetOptions(CtlTblOption(otoNoColResizing) | CtlTblOption(otoAllowColMoves));
    Driver.MouseMove(*Grid, 300, 10);
    EXPECT_NE(Driver.CursorShown(*Grid), crHSplit);

    // Column 2 dragged onto column 5: three exchanges, and the active column follows.
    std::vector<std::string> Changes;
    Grid->OnColumnsChanged = [&](TObject*, int32_t C1, int32_t C2, TCtlTblActions A) {
        if (A == taExchange) Changes.push_back(std::to_string(C1) + "-" + std::to_string(C2));
    };
    Grid->SetActiveCol(2);
    Driver.RunPending();
    // Starts on column 2's heading and goes over column 3 to column 5, without a stop on 4. The
    // move is still made of exchanges between neighbours, so the owner can follow it in its own
    // data one pair at a time.
    Drag({Point(250, 10), Point(350, 10), Point(550, 10)});
    EXPECT_EQ(Changes, (std::vector<std::string>{"2-3", "3-4", "4-5"}));
    EXPECT_EQ(Grid->ActiveCol(), 5);
}

TEST_F(TableTest, RowsAreResizedToSixPixelsAtLeastAndMovedByTheirHeadings) {
    MakeGrid(500, 300, 4, 10, true);
    Grid->SetFocus();
    Driver.RunPending();
    std::vector<std::string> Resized, Changes;
    Grid->OnResizeRow = [&](TObject*, int32_t R, int32_t H) {
        Resized.push_back(std::to_string(R) + ":" + std::to_string(H));
    };
    Grid->OnRowsChanged = [&](TObject*, int32_t R1, int32_t R2, TCtlTblActions A) {
        if (A == taExchange) Changes.push_back(std::to_string(R1) + "-" + std::to_string(R2));
    };
    // The boundary below row 2 (y 60) in the row headings; the line stops 6 below the row's top.
    Driver.MouseMove(*Grid, 50, 60);
    EXPECT_EQ(Driver.CursorShown(*Grid), crVSplit);
    // Row 2 begins at y 40. At 46 the line leaves it 6 high, at 41 only 1, so the second place is
    // passed over. The owner hears of the final height once.
    Drag({Point(50, 60), Point(50, 46), Point(50, 41)});
    EXPECT_EQ(Grid->Rows().Height(2), 6);
    EXPECT_EQ(Resized, (std::vector<std::string>{"2:6"}));
    // The rows below move up with the new height: 20 for the heading, 20 for row 1 and 6 for row 2
    // put row 3 at 46.
    EXPECT_EQ(Grid->RowMap().Offsets[3], 46);
    Grid->Rows().SetHeight(2, 20);
    Grid->SetOptions(CtlTblOption(otoNoRowResizing));
    Driver.MouseMove(*Grid, 50, 60);
    EXPECT_NE(Driver.CursorShown(*Grid), crVSplit);

    // Row 1 (30 high) dragged onto row 4: three exchanges; the height and the active row go along.
    Grid->SetOptions(CtlTblOption(otoAllowRowMoves));
    Grid->Rows().SetHeight(1, 30);
    Grid->SetActiveRow(1);
    Driver.RunPending();
    Changes.clear();
    Driver.MouseMove(*Grid, 50, 35);
    EXPECT_EQ(Driver.CursorShown(*Grid), crCtlRowMove);
    // With row 1 at 30, row 1 covers y 20 to 50, row 3 y 70 to 90 and row 4 y 90 to 110. The drag
    // therefore touches row 3 and ends on row 4, and row 2 is exchanged on the way.
    Drag({Point(50, 35), Point(50, 75), Point(50, 105)});
    EXPECT_EQ(Changes, (std::vector<std::string>{"1-2", "2-3", "3-4"}));
    EXPECT_EQ(Grid->ActiveRow(), 4);
    EXPECT_EQ(Grid->Rows().Height(4), 30);
    EXPECT_EQ(Grid->Rows().Height(1), 20);
}

TEST_F(TableTest, TheDragImageFollowsTheMouseAndLeavesTheGridAsItWas) {
    MakeGrid(500, 300, 4, 10, true);
    auto* Head = NewComponent<TCtlTCColHead>(Form);
    Grid->SetLockedRowsCell(Head);
    Grid->SetOptions(CtlTblOption(otoAllowColMoves));
    Grid->SetFocus();
    Driver.RunPending();
    const TRect Heading = Grid->CellRect(0, 2);
    // The heading's dark pixels (its letter), relative to the heading.
    std::vector<TPoint> Dark;
    // Two pixels along each edge are left out, so the grid lines are not taken for parts of the
    // letter. Offsets from the heading's corner are kept, so the same letter can be looked for
    // wherever the image is carried.
    for (int Y = Heading.Top + 2; Y < Heading.Bottom - 2; ++Y)
        for (int X = Heading.Left + 2; X < Heading.Right - 2; ++X)
            if (Pixel(X, Y) == 0) Dark.push_back(Point(X - Heading.Left, Y - Heading.Top));
    ASSERT_FALSE(Dark.empty());
    // Samples every third pixel across the part of the grid the image passes over. Two such lists
    // are compared later to see that it left no trace.
    auto Strip = [&] {
        std::vector<uint32_t> P;
        for (int Y = 0; Y < 120; ++Y)
            for (int X = 150; X < 360; X += 3) P.push_back(Pixel(X, Y));
        return P;
    };
    const std::vector<uint32_t> Before = Strip();
    Driver.MouseMove(*Grid, 250, 10);
    Driver.MouseDown(*Grid, 250, 10);
    // 60 down and 10 right: the heading's letter shows there, and the grid around it through its
    // transparent face.
    Driver.MouseMove(*Grid, 260, 70);
    for (const TPoint& P : Dark) EXPECT_EQ(Pixel(Heading.Left + 10 + P.X, Heading.Top + 60 + P.Y), 0u);
    const TRect Under = Grid->CellRect(3, 2);
    // Row 3 lies under the image here and row 5 does not. Equal colours at the same x show that
    // the image's face lets the grid through.
    EXPECT_EQ(Pixel(Heading.Left + 12, Under.Top + 1),
              Pixel(Heading.Left + 12, Grid->CellRect(5, 2).Top + 1));
    // A repaint underneath keeps it on top; a further move takes it along.
    Grid->InvalidateTable();
    Grid->Invalidate();
    Driver.RunPending();
    for (const TPoint& P : Dark) EXPECT_EQ(Pixel(Heading.Left + 10 + P.X, Heading.Top + 60 + P.Y), 0u);
    Driver.MouseMove(*Grid, 262, 80);
    for (const TPoint& P : Dark) EXPECT_EQ(Pixel(Heading.Left + 12 + P.X, Heading.Top + 70 + P.Y), 0u);
    // The release is still above column 2, so no column changes place and the grid must look
    // exactly as before the press.
    Driver.MouseUp(*Grid, 262, 80);
    Driver.RunPending();
    EXPECT_EQ(Strip(), Before);

    // With row 0 hidden the picture is the dragged column's first heading cell on screen.
    Grid->SetLockedRows(2);
    Grid->Rows().SetRow(0, 20, true);
    Driver.RunPending();
    const TRect Second = Grid->CellRect(1, 2);
    // The hidden row takes no room, so row 1's heading starts at the top. The press at y 10 below
    // relies on that.
    ASSERT_EQ(Second.Top, 0);
    std::vector<TPoint> Shown;
    for (int Y = Second.Top + 2; Y < Second.Bottom - 2; ++Y)
        for (int X = Second.Left + 2; X < Second.Right - 2; ++X)
            if (Pixel(X, Y) == 0) Shown.push_back(Point(X - Second.Left, Y - Second.Top));
    ASSERT_FALSE(Shown.empty());
    Driver.MouseMove(*Grid, 250, 10);
    Driver.MouseDown(*Grid, 250, 10);
    Driver.MouseMove(*Grid, 260, 90);
    for (const TPoint& P : Shown) EXPECT_EQ(Pixel(Second.Left + 10 + P.X, Second.Top + 80 + P.Y), 0u);
    Driver.MouseUp(*Grid, 260, 90);
}

TEST_F(TableTest, EventsOfEditingEnteringLeavingClipboardAndUserCommands) {
    MakeGrid(500, 300, 4, 10, true);
    std::vector<std::string> Log;
    auto Note = [&](const std::string& What, int32_t N) { Log.push_back(What + std::to_string(N)); };
    Grid->OnEnteringRow = [&](TObject*, int32_t R) { Note("er", R); };
    Grid->OnEnteringColumn = [&](TObject*, int32_t C) { Note("ec", C); };
    Grid->OnLeavingRow = [&](TObject*, int32_t R) { Note("lr", R); };
    Grid->OnLeavingColumn = [&](TObject*, int32_t C) { Note("lc", C); };
    Grid->OnClipboardCopy = [&](TObject*) { Note("copy", 0); };
    Grid->OnClipboardCut = [&](TObject*) { Note("cut", 0); };
    Grid->OnClipboardPaste = [&](TObject*) { Note("paste", 0); };
    Grid->OnUserCommand = [&](TObject*, uint16_t Cmd) { Note("user", Cmd); };
    auto* Keys = NewComponent<entry::TCtlController>(Form);
    // Binds F5 to command 300 in the controller's table. The grid has no use for that number
    // itself and passes it on as a user command.
    Keys->EntryCommands().AddCommand("Grid", {VK_F5, 0, 0, 0, 300});
    Grid->SetController(Keys);
    Grid->SetFocus();
    Driver.RunPending();

    struct Step {
        int Key;
        TShiftState Shift;
        std::vector<std::string> Events;
    } Steps[] = {
        {VK_DOWN, 0, {"lr1", "er2"}},  // each row and column reported once per entry
        {VK_RIGHT, 0, {"lc1", "ec2"}}, {VK_LEFT, 0, {"lc2", "ec1"}}, {'C', ssCtrl, {"copy0"}},
        {'X', ssCtrl, {"cut0"}},       {'V', ssCtrl, {"paste0"}},    {VK_F5, 0, {"user300"}},
    };
    // The log is cleared before each key and compared as a whole. Leaving has to come before
    // entering, and a move along a row must say nothing about rows. Down, Right and Left end on
    // (2, 1), the cell the editing part below counts on.
    for (const Step& S : Steps) {
        Log.clear();
        Driver.Key(S.Key, S.Shift);
        Driver.RunPending();
        EXPECT_EQ(Log, S.Events) << S.Key;
    }
    EXPECT_EQ(Grid->ActiveRow(), 2);
    EXPECT_EQ(Grid->ActiveCol(), 1);

    // Editing: the editor's place can be changed; an owner refusing the end keeps the editor open.
    bool Allow = false;
    int Done = 0;
    // The editor's rectangle comes by reference before it is placed, so the owner can leave room
    // beside it, 30 pixels here.
    Grid->OnSizeCellEditor = [&](TObject*, int32_t, int32_t, TRect& R, TCtlTblEditorStyle&) {
        R.Right -= 30;
    };
    // Allow is read at each attempt. The first F2 is turned down, so the editor stays and the done
    // event must not come; the second is let through and brings it once for cell (2, 1).
    Grid->OnEndEdit = [&](TObject*, TCtlBaseTableCell*, int32_t, int32_t, bool& AllowIt) { AllowIt = Allow; };
    Grid->OnDoneEdit = [&](TObject*, int32_t R, int32_t C) { Done += R == 2 && C == 1; };
    Driver.Key(VK_F2);
    Driver.RunPending();
    ASSERT_TRUE(Grid->InEditingState());
    TRect Active;
    Grid->GetActiveCellRect(Active);
    EXPECT_EQ(Grid->EditingCell()->EditControl()->Width(), Active.Width() - 30);
    Driver.Key(VK_F2);
    Driver.RunPending();
    EXPECT_TRUE(Grid->InEditingState());
    EXPECT_EQ(Done, 0);
    Allow = true;
    Driver.Key(VK_F2);
    Driver.RunPending();
    EXPECT_FALSE(Grid->InEditingState());
    EXPECT_EQ(Done, 1);

    // Reported while cells are painted instead: a repaint of row 5 enters it and its columns.
    Grid->SetOldRowColBehavior(true);
    Log.clear();
    Driver.Key(VK_DOWN);
    Driver.RunPending();
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "er3"), 1);
    EXPECT_EQ(Log.front(), "lr2");
    Log.clear();
    // A strip over the full width of row 5, while row 3 is active. Nothing moves, so the events
    // logged come from painting: the row is reported once, then its cells from the right to the
    // left.
    const TRect Row5 = Rect(0, Grid->CellRect(5, 0).Top, 400, Grid->CellRect(5, 0).Bottom);
    framework::InvalidateRect(Grid->Handle(), &Row5, false);
    Driver.RunPending();
    Pixel(1, 1);
    EXPECT_EQ(Log, (std::vector<std::string>{"er5", "ec3", "ec2", "ec1", "ec0"}));
}

TEST_F(TableTest, TheOffloadFileListPaintsScrollsAndReportsHeadingClicks) {
    // This grid is set up by hand and not by MakeGrid, as it keeps its border and scroll bars and
    // fills the form.
    Form->SetBounds(0, 0, 420, 300);
    Grid = NewComponent<TCtlTable>(Form);
    Grid->SetColCount(6);
    Grid->SetRowLimit(10000);
    Grid->SetColor(clWhite);
    Grid->SetAccess(otxReadOnly);
    const int Widths[] = {26, 52, 50, 75, 75, 50};
    auto* Head = NewComponent<TCtlTCColHead>(Form);
    Head->SetShowLetters(false);
    for (const char* S : {"Tag", "FileName", "File Size", "Date Modified", "Time Modified", "Attribute"})
        Head->Headings().Add(S);
    auto* Text = NewComponent<TCtlTCString>(Form);
    auto* Box = NewComponent<TCtlTCCheckBox>(Form);
    for (int C = 0; C < 6; ++C) {
        Grid->Columns().Items(C)->SetWidth(Widths[C]);
        // The cast gives both branches of the conditional one type; pointers to two different cell
        // classes have none in common by themselves.
        Grid->Columns().Items(C)->SetDefaultCell(C == 0 ? static_cast<TCtlBaseTableCell*>(Box) : Text);
    }
    Grid->SetLockedRowsCell(Head);
    Grid->SetOptions(CtlTblOption(otoBrowseRow) | CtlTblOption(otoNoRowResizing) |
                     CtlTblOption(otoNoSelection));
    // Row 0 is left alone because the heading cell brings its own texts. Each fourth row is
    // ticked. The purpose is not looked at, as the grid is read-only and has nothing to save.
    Grid->OnGetCellData = [](TObject*, int32_t R, int32_t C, TCtlCellValue& V, TCtlCellDataPurpose) {
        if (R == 0) return;
        if (C == 0)
            V = TCtlCellValue::CheckState(R % 4 == 0 ? 1 : 0);
        else
            V = TCtlCellValue::String(C == 1 ? "FILE" + std::to_string(R) + ".TXT" : std::to_string(R * C));
    };
    std::vector<std::string> Clicks;
    Grid->OnLockedCellClick = [&](TObject*, int32_t R, int32_t C) {
        Clicks.push_back(std::to_string(R) + "," + std::to_string(C));
    };
    Grid->SetAlign(alClient);
    Grid->SetParent(Form);
    Form->Show();
    Driver.RunPending();
    Grid->SetFocus();
    // Page Down alone could leave room for doubt about the top row; together with one more Down
    // the list must have left its first row. The headings stay in place, which the click further
    // down needs.
    Driver.Key(VK_NEXT);
    Driver.Key(VK_DOWN);
    Driver.RunPending();
    EXPECT_GT(Grid->TopRow(), 1);
    // A picture is written only when the variable names a directory. It is for looking at and no
    // check depends on it.
    if (const char* Dir = std::getenv("KORVANE_GRABS"))
        Driver.Grab(*Form, std::string(Dir) + "/table-offload.png");
    const TRect Name = Grid->CellRect(0, 1);
    Driver.Click(*Grid, (Name.Left + Name.Right) / 2, (Name.Top + Name.Bottom) / 2);
    Driver.RunPending();
    EXPECT_EQ(Clicks, (std::vector<std::string>{"0,1"}));
    // The active row is shown in the active colours, focused.
    const TRect Active = Grid->CellRect(Grid->ActiveRow(), 2);
    EXPECT_EQ(Pixel(Active.Left + 2, Active.Top + 2),
              ColorToRGB(Grid->Colors().Color(TCtlTableColors::ActiveFocused)));
}

}  // namespace
}  // namespace grid
