/*
 * Runs a grid control: it lays out and paints cells, scrolls, moves the active cell, keeps a
 * selection, hosts an in-place editor and lets the mouse resize or move rows and columns. FRowMap
 * and FColMap hold what is on screen; painting, hit tests and scrolling read them, so they must be
 * rebuilt when sizes, locks or the scroll position change. Changes run between BeginUpdate and
 * EndUpdate, which collect cells in FInvalid and request their repaint at the end. WndProc feeds
 * in keys and mouse messages, and steps that must wait, such as opening the editor, are posted as
 * TM_ messages.
 */
#include "controls/grid/CtlTable.h"

#include <algorithm>
#include <mutex>

#include "controls/entry/CtlCommands.h"
#include "controls/entry/CtlMessages.h"
#include "controls/grid/CtlDbTable.h"
#include "controls/grid/CtlTablePaint.h"
#include "framework/graphics/Gdi.h"
#include "framework/ui/Forms.h"

namespace grid {

using namespace framework;

namespace {
// Below this limit a vertical scroll position is the row number itself; from it on
// RefreshVertScroll and VScroll scale positions.
constexpr int32_t LargeRowCount = 16384;
// Number of the message whose text FilterKey and TranslateKey hand to TranslateUsing to look a key
// up.
constexpr uint32_t SCtlGridCommands = 30266;
// Called from each grid's constructor, but call_once lets only the first grid register the cursor
// that MouseMoved shows over movable rows.
void RegisterRowMoveCursor() {
    static std::once_flag Once;
    std::call_once(Once, [] { CtlRegisterMoveCursor("CTLROWMOVECURSOR", crCtlRowMove, true); });
}
}  // namespace

// ---- Drag image ----

TCtlDragShow::TCtlDragShow(HWND Wnd, int X, int Y, const TRect& Area, TColor Transparent)
    : FWnd(Wnd),
      FPlace(Area),
      FWidth(Area.Width()),
      FHeight(Area.Height()),
      FOffsetX(X - Area.Left),
      FOffsetY(Y - Area.Top) {
    // The area must be on the window at this point, since the picture is copied from there. X and
    // Y only give the grip offset that Move keeps: a pointer at (110, 8) over an area starting at
    // (100, 0) gives 10 and 8.
    const HDC Dc = GetDC(FWnd);
    // The picture as it is now, and its mask: white where the picture has the transparent colour.
    const HDC PictureDc = CreateCompatibleDC(Dc);
    const HBITMAP Picture = CreateCompatibleBitmap(Dc, FWidth, FHeight);
    const HGDIOBJ OldPicture = SelectObject(PictureDc, Picture);
    BitBlt(PictureDc, 0, 0, FWidth, FHeight, Dc, Area.Left, Area.Top, SRCCOPY);
    FMaskDc = CreateCompatibleDC(Dc);
    FMask = CreateBitmap(FWidth, FHeight, 1, 1, nullptr);
    SelectObject(FMaskDc, FMask);
    // Copying colour to monochrome sets a bit to 1 where the pixel has the source's background
    // colour and to 0 elsewhere, so this colour decides what is see-through.
    SetBkColor(PictureDc, ColorToRGB(Transparent));
    BitBlt(FMaskDc, 0, 0, FWidth, FHeight, PictureDc, 0, 0, SRCCOPY);
    // The image: the picture where the mask is black, black where it is white.
    FImageDc = CreateCompatibleDC(Dc);
    FImage = CreateCompatibleBitmap(Dc, FWidth, FHeight);
    SelectObject(FImageDc, FImage);
    // Copying monochrome to colour paints 0 bits in the text colour and 1 bits in the background
    // colour; black and white keep the mask exact for the combination that follows.
    SetTextColor(FImageDc, clBlack);
    SetBkColor(FImageDc, clWhite);
    BitBlt(FImageDc, 0, 0, FWidth, FHeight, FMaskDc, 0, 0, SRCCOPY);
    // SRCERASE combines the inverted destination with the source by AND. A see-through pixel is
    // white here, inverts to black and stays black; a picture pixel is black, inverts to white and
    // takes the picture's colour.
    BitBlt(FImageDc, 0, 0, FWidth, FHeight, PictureDc, 0, 0, SRCERASE);
    // The bitmap is taken out of its context first, because GDI does not delete a bitmap that is
    // still selected.
    SelectObject(PictureDc, OldPicture);
    DeleteObject(Picture);
    DeleteDC(PictureDc);
    // Holds the window's pixels under the image: Show fills it, Hide puts them back.
    FSaveDc = CreateCompatibleDC(Dc);
    FSave = CreateCompatibleBitmap(Dc, FWidth, FHeight);
    SelectObject(FSaveDc, FSave);
    ReleaseDC(FWnd, Dc);
    Show();
}

// Restores the window while the save bitmap still exists, then deletes the contexts before the
// bitmaps selected into them.
TCtlDragShow::~TCtlDragShow() {
    Hide();
    for (HDC Dc : {FImageDc, FMaskDc, FSaveDc}) DeleteDC(Dc);
    for (HBITMAP B : {FImage, FMask, FSave}) DeleteObject(B);
}

// The mask clears the image's place, the image is laid into the hole.
void TCtlDragShow::DrawImage(HDC Dc, int X, int Y) {
    // These colours steer how the monochrome mask is expanded: 0 bits become black and clear the
    // pixel under SRCAND, 1 bits become white and leave it. The image is black at the 1 bits, so
    // SRCINVERT changes nothing there. The context gets its former colours back at the end.
    const TColor Text = SetTextColor(Dc, clBlack), Back = SetBkColor(Dc, clWhite);
    BitBlt(Dc, X, Y, FWidth, FHeight, FMaskDc, 0, 0, SRCAND);
    BitBlt(Dc, X, Y, FWidth, FHeight, FImageDc, 0, 0, SRCINVERT);
    SetTextColor(Dc, Text);
    SetBkColor(Dc, Back);
}

// Saves what lies under the image before drawing it. The FShown test keeps a second call from
// saving the image itself as background, which Hide would then put back.
void TCtlDragShow::Show() {
    if (FShown) return;
    const HDC Dc = GetDC(FWnd);
    BitBlt(FSaveDc, 0, 0, FWidth, FHeight, Dc, FPlace.Left, FPlace.Top, SRCCOPY);
    DrawImage(Dc, FPlace.Left, FPlace.Top);
    ReleaseDC(FWnd, Dc);
    FShown = true;
}

// Puts the saved pixels back at FPlace. They fit only if nothing was drawn there since Show, which
// is why Paint and DrawMoveMarker hide the image around their own drawing.
void TCtlDragShow::Hide() {
    if (!FShown) return;
    const HDC Dc = GetDC(FWnd);
    BitBlt(Dc, FPlace.Left, FPlace.Top, FWidth, FHeight, FSaveDc, 0, 0, SRCCOPY);
    ReleaseDC(FWnd, Dc);
    FShown = false;
}

// Carries the image along with the pointer by the offsets from the constructor. While the image is
// hidden only FPlace changes, and the next Show draws there.
void TCtlDragShow::Move(int X, int Y) {
    const TRect New = Rect(X - FOffsetX, Y - FOffsetY, X - FOffsetX + FWidth, Y - FOffsetY + FHeight);
    if (New.Left == FPlace.Left && New.Top == FPlace.Top) return;
    const TRect Old = FPlace;
    FPlace = New;
    if (!FShown) return;
    const HDC Dc = GetDC(FWnd);
    if (CtlRectsMeet(Old, New)) {
        // Both places composed off the window in one step, so that the image does not flicker.
        const TRect U = Rect(std::min(Old.Left, New.Left), std::min(Old.Top, New.Top),
                             std::max(Old.Right, New.Right), std::max(Old.Bottom, New.Bottom));
        const HDC WorkDc = CreateCompatibleDC(Dc);
        const HBITMAP Work = CreateCompatibleBitmap(Dc, U.Width(), U.Height());
        const HGDIOBJ OldWork = SelectObject(WorkDc, Work);
        BitBlt(WorkDc, 0, 0, U.Width(), U.Height(), Dc, U.Left, U.Top, SRCCOPY);
        // The order matters: the old background goes back first, the new background is saved from
        // that repaired picture, and only then is the image drawn. Saving earlier would store
        // parts of the old image. For a move right from x 100 to 110 the old place lies at 0 in
        // the work bitmap and the new one at 10.
        BitBlt(WorkDc, Old.Left - U.Left, Old.Top - U.Top, FWidth, FHeight, FSaveDc, 0, 0, SRCCOPY);
        BitBlt(FSaveDc, 0, 0, FWidth, FHeight, WorkDc, New.Left - U.Left, New.Top - U.Top, SRCCOPY);
        DrawImage(WorkDc, New.Left - U.Left, New.Top - U.Top);
        BitBlt(Dc, U.Left, U.Top, U.Width(), U.Height(), WorkDc, 0, 0, SRCCOPY);
        SelectObject(WorkDc, OldWork);
        DeleteObject(Work);
        DeleteDC(WorkDc);
    } else {
        // Places that do not meet need no work bitmap, but the order of restoring, saving and
        // drawing is the same.
        BitBlt(Dc, Old.Left, Old.Top, FWidth, FHeight, FSaveDc, 0, 0, SRCCOPY);
        BitBlt(FSaveDc, 0, 0, FWidth, FHeight, Dc, New.Left, New.Top, SRCCOPY);
        DrawImage(Dc, New.Left, New.Top);
    }
    ReleaseDC(FWnd, Dc);
}

// Binary search for the place of a row or column number among those on screen, -1 when it is not
// there. It relies on Numbers being ascending, which BuildColMap and BuildRowMap ensure by adding
// the locked ones first. With {0, 5, 6}, number 5 gives 1 and number 3 gives -1.
int32_t TCtlTableMap::IndexOf(int32_t Number) const {
    auto It = std::lower_bound(Numbers.begin(), Numbers.end(), Number);
    return It != Numbers.end() && *It == Number ? static_cast<int32_t>(It - Numbers.begin()) : -1;
}

// ---- Construction ----

TCtlCustomTable::TCtlCustomTable(TComponent* AOwner) : TCtlTableAncestor(AOwner) {
    // The owned objects report back through these notices: a pen or colour change repaints the
    // whole grid, while column and row changes go to ColumnsChanged and RowsChanged for a new
    // layout.
    FPens = std::make_unique<TCtlGridPenSet>();
    FPens->SetChangeNotice([this](TObject*) { CellChanged(nullptr); });
    FColors = std::make_unique<TCtlTableColors>();
    FColors->OnChange = [this](TObject*) { CellChanged(nullptr); };
    FColumns = std::make_unique<TCtlTableColumns>(this, 10);
    FColumns->SetChangeNotice(
        [this](TObject*, int32_t C1, int32_t C2, TCtlTblActions A) { ColumnsChanged(C1, C2, A); });
    FRows = std::make_unique<TCtlTableRows>();
    FRows->OnChange = [this](TObject*, int32_t R1, int32_t R2, TCtlTblActions A) { RowsChanged(R1, R2, A); };
    CtlRegisterDbTableResources();
    RegisterRowMoveCursor();
    SetBounds(Left(), Top(), 300, 100);
    SetParentColor(false);
    SetColor(clBtnFace);
    SetTabStop(true);
    // csCaptureMouse lets a drag go on outside the window, where HitTest answers with -1 and -2;
    // csDoubleClicks is needed for the double click that opens the editor.
    ControlStyle |= csCaptureMouse | csOpaque | csDoubleClicks;
}

// FDestroying goes up first, so that Quiet() silences events and change notices while the parts
// are taken down. The cell pointer is cleared before ReleaseUser, so code reached from there no
// longer finds the cell, and the columns go while the rest of the grid still exists.
TCtlCustomTable::~TCtlCustomTable() {
    FDestroying = true;
    if (auto* Cell = FLockedRowsCell) {
        FLockedRowsCell = nullptr;
        Cell->ReleaseUser();
    }
    FColumns.reset();
}

// True while the grid is loaded or destroyed. Event methods that test it then fire nothing, and
// notices from columns, rows, pens and colours are ignored.
bool TCtlCustomTable::Quiet() const {
    return FDestroying || (ComponentState() & csLoading);
}

// Zero without a window, so BuildColMap then gives an empty map and no cell counts as on screen.
int32_t TCtlCustomTable::ClientW() const {
    return HandleAllocated() ? ClientWidth() : 0;
}
int32_t TCtlCustomTable::ClientH() const {
    return HandleAllocated() ? ClientHeight() : 0;
}

// ---- Maps ----

bool TCtlCustomTable::IsColHidden(int32_t C) const {
    // A column that Items does not find counts as hidden, which lets BuildColMap use Items(C)
    // after this test without checking for null.
    TCtlTableColumn* Col = FColumns->Items(C);
    return !Col || Col->Hidden();
}

// Rows outside the limit count as hidden, so FRows->Hidden is asked about valid numbers only.
bool TCtlCustomTable::IsRowHidden(int32_t R) const {
    return R < 0 || R >= FRows->Limit() || FRows->Hidden(R);
}

// Lays the visible columns side by side from x 0, locked ones first, then those from Start on,
// until the client width is used up. The last one may be cut off, and Extent then exceeds the
// width; a smaller Extent means unused space at the right. Width 100, one locked column of 30, the
// others 40, Start 3: columns 0, 3 and 4 lie at 0, 30 and 70, and Extent is 110.
TCtlTableMap TCtlCustomTable::BuildColMap(int32_t Start) const {
    TCtlTableMap M;
    int32_t X = 0;
    const int32_t W = ClientW();
    for (int32_t C = 0; C < FLockedCols && C < ColCount() && X < W; ++C) {
        if (IsColHidden(C)) continue;
        M.Numbers.push_back(C);
        M.Offsets.push_back(X);
        X += FColumns->Items(C)->Width();
    }
    // Start may lie among the locked columns; taking the larger number keeps a locked column from
    // appearing twice, which would also break the ascending order.
    for (int32_t C = std::max(Start, FLockedCols); C < ColCount() && X < W; ++C) {
        if (IsColHidden(C)) continue;
        M.Numbers.push_back(C);
        M.Offsets.push_back(X);
        X += FColumns->Items(C)->Width();
    }
    M.Extent = X;
    return M;
}

// The same layout downwards. The walk ends at the client's bottom edge, so its cost depends on the
// rows on screen and the hidden ones passed, not on the number of rows in the grid.
TCtlTableMap TCtlCustomTable::BuildRowMap(int32_t Start) const {
    TCtlTableMap M;
    int32_t Y = 0;
    const int32_t H = ClientH();
    auto Add = [&](int32_t R) {
        if (IsRowHidden(R)) return;
        M.Numbers.push_back(R);
        M.Offsets.push_back(Y);
        Y += FRows->Height(R);
    };
    for (int32_t R = 0; R < FLockedRows && R < RowLimit() && Y < H; ++R) Add(R);
    for (int32_t R = std::max(Start, FLockedRows); R < RowLimit() && Y < H; ++R) Add(R);
    M.Extent = Y;
    return M;
}

// Finds a visible scrollable column near C. Direction 0 keeps a visible C and otherwise looks
// right, then left; 1 and -1 give the next visible one on that side, or C when there is none, so
// callers see an end by an unchanged result. A C outside the scrollable range is first replaced by
// FLockedCols. With one locked column, five in all and column 2 hidden, (2, 0) and (1, 1) give 3,
// and (3, -1) and (9, 0) give 1.
int32_t TCtlCustomTable::AdjustCol(int32_t C, int Direction) const {
    if (C < FLockedCols || C >= ColCount()) C = FLockedCols;
    if (Direction == 0 && !IsColHidden(C)) return C;
    if (Direction >= 0) {
        for (int32_t I = C + 1; I < ColCount(); ++I)
            if (!IsColHidden(I)) return I;
        // A step forward must not turn back, so only Direction 0 goes on to the search on the
        // left.
        if (Direction > 0) return C;
    }
    for (int32_t I = C - 1; I >= FLockedCols; --I)
        if (!IsColHidden(I)) return I;
    return C;
}

// Follows the rules of AdjustCol for rows. With Direction 0 the result is a hidden row only when
// no scrollable row is visible at all.
int32_t TCtlCustomTable::AdjustRow(int32_t R, int Direction) const {
    if (R < FLockedRows || R >= RowLimit()) R = FLockedRows;
    if (Direction == 0 && !IsRowHidden(R)) return R;
    if (Direction >= 0) {
        for (int32_t I = R + 1; I < RowLimit(); ++I)
            if (!IsRowHidden(I)) return I;
        if (Direction > 0) return R;
    }
    for (int32_t I = R - 1; I >= FLockedRows; --I)
        if (!IsRowHidden(I)) return I;
    return R;
}

// Finds the largest useful FLeftCol by going back from the last column while everything up to the
// end still fits. Width 100 and five columns of 40: column 4 needs 40, column 3 needs 80, column 2
// would need 120, so the limit is 3. A last column wider than the window is the limit itself.
// FLeftCol is lowered to the limit, so the column map is to be built after this call.
void TCtlCustomTable::ComputeMaxLeftCol() {
    if (FLockedCols >= ColCount()) return;
    int32_t A = AdjustCol(ColCount() - 1, 0);
    if (BuildColMap(A).Extent <= ClientW()) {
        for (;;) {
            const int32_t B = AdjustCol(A, -1);
            if (B == A || BuildColMap(B).Extent > ClientW()) break;
            A = B;
        }
    }
    FMaxLeftCol = A;
    if (FLeftCol > FMaxLeftCol) FLeftCol = FMaxLeftCol;
}

// Like ComputeMaxLeftCol, but rows ending exactly at the bottom edge do not count as fitting.
// Height 100 and ten rows of 20: from row 6 they need 80, from row 5 they would need 100, so
// FMaxTopRow is 6 and the end of the grid leaves 20 pixels free.
void TCtlCustomTable::ComputeMaxTopRow() {
    if (FLockedRows >= RowLimit()) return;
    int32_t A = AdjustRow(RowLimit() - 1, 0);
    // The last row fits only when the rows end above the client's bottom edge.
    if (BuildRowMap(A).Extent < ClientH()) {
        for (;;) {
            const int32_t B = AdjustRow(A, -1);
            if (B == A || BuildRowMap(B).Extent >= ClientH()) break;
            A = B;
        }
    }
    FMaxTopRow = A;
    if (FTopRow > FMaxTopRow) FTopRow = FMaxTopRow;
}

// ---- Scroll bars ----

void TCtlCustomTable::RefreshHorzScroll() {
    if (!HandleAllocated() || !FHasHorz) return;
    // Inside an update bracket the bar is only marked; EndUpdate refreshes it once, however many
    // changes asked for it.
    if (FUpdateCount > 0) {
        FScrollPending = true;
        return;
    }
    ComputeMaxLeftCol();
    // Positions count visible columns, not column numbers, and HScroll turns them back by stepping
    // over the same columns. One locked column, column 2 hidden and FLeftCol 3 give position 1.
    int32_t N = 0, Pos = 0;
    for (int32_t C = FLockedCols; C <= FMaxLeftCol && C < ColCount(); ++C) N += !IsColHidden(C);
    for (int32_t C = FLockedCols; C < FLeftCol; ++C) Pos += !IsColHidden(C);
    SetScrollRange(Handle(), SB_HORZ, 0, std::max(0, N - 1), false);
    SetScrollPos(Handle(), SB_HORZ, Pos, true);
}

void TCtlCustomTable::RefreshVertScroll() {
    if (!HandleAllocated() || !FHasVert) return;
    if (FUpdateCount > 0) {
        FScrollPending = true;
        return;
    }
    // Comes first because it may lower FTopRow, from which the position is taken.
    ComputeMaxTopRow();
    int32_t Max, Pos;
    if (FMaxTopRow < LargeRowCount) {
        bool Some = false;
        // If no row between the locked ones and FMaxTopRow is visible, the range starts and ends
        // at FLockedRows, which leaves nothing to scroll.
        for (int32_t R = FLockedRows; R < FMaxTopRow && !Some; ++R) Some = !IsRowHidden(R);
        Max = Some ? FMaxTopRow : FLockedRows;
        Pos = FTopRow;
    } else {
        // Large grids scale the bar down so its range stays small.
        const int32_t D1 = FMaxTopRow == LargeRowCount ? FMaxTopRow / 64 + 1 : FMaxTopRow / 1024 + 1;
        const int32_t D2 = std::max(1, FMaxTopRow == LargeRowCount ? RowLimit() / 64 : RowLimit() / 1024);
        // With FMaxTopRow 99,990, D1 is 97 + 1 = 98, so the range ends at 1020.
        Max = FMaxTopRow / D1;
        Pos = FTopRow / D2;
    }
    SetScrollRange(Handle(), SB_VERT, FLockedRows, Max, false);
    SetScrollPos(Handle(), SB_VERT, Pos, true);
}

// ---- Update bracket and invalidation ----

void TCtlCustomTable::BeginUpdate() {
    // Only the outermost call does the work, inner ones just count. The active cell, or the active
    // row in browse mode, is recorded here in its old place and by EndUpdate in its new one, so
    // both are repainted after a move.
    if (FUpdateCount++ != 0 || !HandleAllocated()) return;
    if (HasOption(otoBrowseRow)) InvalidateRow(FActiveRow);
    if (FEditingCell && !FEditorHidden) {
        // The editor goes out of sight while the grid changes; the end of the update puts it back.
        TWinControl* E = FEditingCell->EditControl();
        // Asked before the editor is hidden, because the answer may differ afterwards.
        const bool HadFocus = E && E->Focused();
        FEditingCell->EditHide();
        // Set before SetFocus: with the flag down, WM_SETFOCUS would hand the focus straight back
        // to the editor that has just been hidden.
        FEditorHidden = true;
        if (HadFocus) SetFocus();
    } else if (!HasOption(otoBrowseRow)) {
        InvalidateCell(FActiveRow, FActiveCol);
    }
}

void TCtlCustomTable::EndUpdate() {
    // The outermost end settles what was put off: first the scroll bars, then the repaint of the
    // recorded cells, at last the editor, which goes to where the active cell now lies. A surplus
    // call does no lasting harm, since the count is set back to zero.
    if (--FUpdateCount > 0) return;
    FUpdateCount = 0;
    // The count is zero by now, so both calls do their work instead of marking it again.
    if (FScrollPending) {
        FScrollPending = false;
        RefreshHorzScroll();
        RefreshVertScroll();
    }
    if (HasOption(otoBrowseRow))
        InvalidateRow(FActiveRow);
    else if (!FEditingCell)
        InvalidateCell(FActiveRow, FActiveCol);
    if (HandleAllocated()) FlushInvalidCells();
    // FEditorHidden marks an editor put away by BeginUpdate or just started by OpenEditor; one
    // that is already in place is left alone.
    if (FEditingCell && FEditorHidden) PlaceEditor();
}

// Brings the hidden editor over the active cell. If that cell is not in the maps, FEditorHidden
// stays set and the next outermost EndUpdate tries again. OnSizeCellEditor is asked each time, so
// a handler's changes to the rectangle survive scrolling.
void TCtlCustomTable::PlaceEditor() {
    TRect R;
    if (!GetActiveCellRect(R)) return;  // off screen: the editor stays hidden
    TCtlTblEditorStyle Style = tesNormal;
    DoSizeCellEditor(FActiveRow, FActiveCol, R, Style);
    FEditingCell->EditMove(R);
    // Lowered before the focus moves: the grid's WM_KILLFOCUS then sees an editor in place and
    // leaves FFocused set, so the grid goes on painting as focused.
    FEditorHidden = false;
    if (Focused())
        if (TWinControl* E = FEditingCell->EditControl(); E && E->CanFocus()) E->SetFocus();
}

// The recorded cells go to the window as repaint requests; Paint draws what they cover.
void TCtlCustomTable::FlushInvalidCells() {
    // Cells are recorded by number and become rectangles only here, through the maps of this
    // moment, so a scroll in between does not misplace them. A number no longer on screen gives an
    // empty rectangle and is dropped.
    for (int I = 0; I < FInvalid.Count(); ++I) {
        const TCtlCellAddress A = FInvalid.Items(I);
        const TRect R = CellRect(A.RowNum, A.ColNum);
        if (R.Width() > 0) framework::InvalidateRect(Handle(), &R, false);
    }
    // The right strip takes the full height, the lower one only the width of the columns, so they
    // do not overlap. A client of 300 by 100 with columns up to 250 and rows up to 60 gives (250,
    // 0, 300, 100) and (0, 60, 250, 100). An Extent beyond the client makes a negative size and no
    // request.
    if (FInvalid.UnusedArea()) {
        const TRect Right = Rect(FColMap.Extent, 0, ClientW(), ClientH());
        const TRect Below = Rect(0, FRowMap.Extent, FColMap.Extent, ClientH());
        if (Right.Width() > 0) framework::InvalidateRect(Handle(), &Right, false);
        if (Below.Height() > 0 && Below.Width() > 0) framework::InvalidateRect(Handle(), &Below, false);
    }
    FInvalid.Clear();
}

// Only records the cell; the outermost EndUpdate passes it to the window, so calls belong inside a
// bracket. Cells off screen are ignored.
void TCtlCustomTable::InvalidateCell(int32_t R, int32_t C) {
    if (FRowMap.IndexOf(R) >= 0 && FColMap.IndexOf(C) >= 0) FInvalid.AddCell(R, C);
}

// Walks the column map, so locked cells of the row are recorded too, and cells off screen are not.
void TCtlCustomTable::InvalidateRow(int32_t R) {
    if (FRowMap.IndexOf(R) < 0) return;
    for (int32_t C : FColMap.Numbers) FInvalid.AddCell(R, C);
}

void TCtlCustomTable::InvalidateColumn(int32_t C) {
    if (FColMap.IndexOf(C) < 0) return;
    for (int32_t R : FRowMap.Numbers) FInvalid.AddCell(R, C);
}

// Includes the unused area, because a change of sizes or counts can move its edges.
void TCtlCustomTable::InvalidateTable() {
    for (int32_t R : FRowMap.Numbers)
        for (int32_t C : FColMap.Numbers) FInvalid.AddCell(R, C);
    FInvalid.SetUnusedArea();
}

// Which cell changed does not matter: a cell can serve a whole column or all locked rows, so
// everything on screen is repainted. Pens and colours come here with null.
void TCtlCustomTable::CellChanged(TCtlTableCellAncestor*) {
    if (Quiet() || !HandleAllocated()) return;
    BeginUpdate();
    InvalidateTable();
    EndUpdate();
}

// ---- Geometry ----

TRect TCtlCustomTable::CellRect(int32_t R, int32_t C) const {
    // An empty rectangle stands for a cell that is hidden or scrolled away, and callers test its
    // width. A cell cut off by the window's edge keeps its full size.
    const int32_t I = FRowMap.IndexOf(R), J = FColMap.IndexOf(C);
    if (I < 0 || J < 0) return Rect(0, 0, 0, 0);
    return Rect(FColMap.Offsets[size_t(J)], FRowMap.Offsets[size_t(I)], FColMap.End(J), FRowMap.End(I));
}

TRect TCtlCustomTable::Narrowed(const TRect& R, TGridEffect Effect) const {
    return CtlInsideLines(R, Effect);
}

// Gives the room for an editor: the active cell without its grid lines, measured by the normal
// grid pen. Out is left untouched when the cell is not on screen.
bool TCtlCustomTable::GetActiveCellRect(TRect& Out) const {
    const TRect R = CellRect(FActiveRow, FActiveCol);
    if (R.Width() <= 0) return false;
    Out = Narrowed(R, FPens->NormalGrid().Effect());
    return true;
}

// Classifies a point: 0 a normal cell, 1 a locked one, 2 inside the client but past the last row
// or column, 3 outside the client. A row or column not met is -1, or -2 above or left of the
// window, while the other may still be valid. With rows ending at 60 in a client 100 high, y 80
// gives code 2 and row -1, y -3 gives code 3 and row -2.
uint8_t TCtlCustomTable::HitTest(int X, int Y, int32_t& RowNum, int32_t& ColNum) const {
    RowNum = -1;
    ColNum = -1;
    uint8_t Code = (X < 0 || Y < 0 || X >= ClientW() || Y >= ClientH()) ? 3 : 0;
    // Takes the last entry that starts at or before V. The bound of client size and Extent keeps a
    // point beyond the cells from being counted to the last entry.
    auto Find = [](const TCtlTableMap& M, int V, int Limit) {
        int32_t N = -1;
        if (V >= 0 && V < std::min(Limit, M.Extent))
            for (int32_t I = 0; I < M.Count() && M.Offsets[size_t(I)] <= V; ++I) N = M.Numbers[size_t(I)];
        return N;
    };
    RowNum = Find(FRowMap, Y, ClientH());
    ColNum = Find(FColMap, X, ClientW());
    if (Code == 0) {
        if (RowNum == -1 || ColNum == -1)
            Code = 2;
        else if (RowNum < FLockedRows || ColNum < FLockedCols)
            Code = 1;
    }
    if (Code >= 2) {
        if (RowNum == -1 && Y < 0) RowNum = -2;
        if (ColNum == -1 && X < 0) ColNum = -2;
    }
    return Code;
}

// ---- Scrolling ----

void TCtlCustomTable::SetTopLeftCell(int32_t R, int32_t C) {
    // The limits come first, then the step off locked and hidden items; after that the changing
    // event gets both numbers by reference and can replace them. A request for row 50 with
    // FMaxTopRow 6 becomes 6.
    C = std::min(C, FMaxLeftCol);
    R = std::min(R, FMaxTopRow);
    R = AdjustRow(R, 0);
    C = AdjustCol(C, 0);
    DoTopLeftCellChanging(R, C);
    // Without a window there is no layout to scroll; the values are kept and CreateWnd builds the
    // maps from them.
    if (!HandleAllocated()) {
        FTopRow = R;
        FLeftCol = C;
        return;
    }
    if (R == FTopRow && C == FLeftCol) return;
    BeginUpdate();
    if (R != FTopRow) ScrollRowsTo(R);
    if (C != FLeftCol) ScrollColsTo(C);
    EndUpdate();
    // Comes after the bracket, so the bars follow at once; inside an outer bracket this only marks
    // them for its end.
    RefreshVertScroll();
    RefreshHorzScroll();
    DoTopLeftCellChanged(R, C);
}

// Scrolls by moving the pixels of the rows that stay and recording only those that come into view.
// It expects an open bracket, which has hidden the editor, and an R that differs from FTopRow.
void TCtlCustomTable::ScrollRowsTo(int32_t R) {
    const int32_t Index = FRowMap.IndexOf(R);
    const int32_t OldTop = FTopRow;
    auto InvalidateScrollable = [&] {
        for (int32_t Row : FRowMap.Numbers)
            if (Row >= FLockedRows)
                for (int32_t C : FColMap.Numbers) FInvalid.AddCell(Row, C);
        FInvalid.SetUnusedArea();
    };
    if (R > OldTop) {
        // Pixels can be moved only if they are on the window, so R must be there as a whole;
        // otherwise all scrollable rows are painted anew.
        if (Index < 0 || FRowMap.End(Index) > ClientH()) {
            FTopRow = R;
            FRowMap = BuildRowMap(FTopRow);
            // Called after the map is rebuilt, because it records the rows found in FRowMap at
            // that moment.
            InvalidateScrollable();
            return;
        }
        // The rows that stay move up; only those coming into view are painted.
        const int32_t T0 = FRowMap.Offsets[size_t(FRowMap.IndexOf(OldTop))],
                      T1 = FRowMap.Offsets[size_t(Index)];
        // The first row to paint: the last one when it was cut off, else the one after it.
        int32_t First = FRowMap.Last();
        // Rows of 20, height 100, from top 0 to 2: T0 is 0, T1 is 40, the picture moves up by 40,
        // and First is 5, so rows 5 and 6 are painted. With a height of 90 row 4 was cut off,
        // First stays 4 and that row is painted again.
        if (FRowMap.Extent <= ClientH()) First = AdjustRow(First, 1);
        const TRect Band = Rect(0, T0, ClientW(), ClientH());
        framework::ScrollWindow(Handle(), 0, -(T1 - T0), &Band, &Band);
        FTopRow = R;
        FRowMap = BuildRowMap(FTopRow);
        for (int32_t Row : FRowMap.Numbers)
            if (Row >= First)
                for (int32_t C : FColMap.Numbers) FInvalid.AddCell(Row, C);
        // The strip that came into view right of the columns was uncovered by the move; below the
        // rows there may now be unused space.
        const TRect Below = Rect(0, FRowMap.Extent, FColMap.Extent, ClientH());
        if (Below.Height() > 0 && Below.Width() > 0) framework::InvalidateRect(Handle(), &Below, false);
        return;
    }
    // Scrolling back: the old top row is looked up in the old map and in the new one, and the
    // difference is how far the picture moves. From top 5 to 3 with rows of 20 that is 40 pixels
    // down, and rows 3 and 4 are painted. If the old top row is no longer on screen, no pixels can
    // be kept.
    const int32_t OldIndex = FRowMap.IndexOf(OldTop);
    const int32_t T0 = OldIndex >= 0 ? FRowMap.Offsets[size_t(OldIndex)] : 0;
    FTopRow = R;
    FRowMap = BuildRowMap(FTopRow);
    const int32_t NewIndex = FRowMap.IndexOf(OldTop);
    if (NewIndex < 0) {
        InvalidateScrollable();
        return;
    }
    const int32_t T1 = FRowMap.Offsets[size_t(NewIndex)];
    const TRect Band = Rect(0, T0, ClientW(), ClientH());
    framework::ScrollWindow(Handle(), 0, T1 - T0, &Band, &Band);
    for (int32_t Row : FRowMap.Numbers)
        if (Row >= R && Row < OldTop)
            for (int32_t C : FColMap.Numbers) FInvalid.AddCell(Row, C);
}

void TCtlCustomTable::ScrollColsTo(int32_t C) {
    // Columns move as a whole: the scrollable part is painted anew.
    FLeftCol = C;
    FColMap = BuildColMap(FLeftCol);
    InvalidateTable();
}

// Scrolls no further than needed to show R whole. A row missing from the map becomes the top row;
// one cut off at the bottom comes up by dropping rows from the top until it fits. Height 100, rows
// of 20, 30, 30 and 40: row 3 ends at 120, without row 0 at 100, so row 1 becomes the top row.
void TCtlCustomTable::MakeRowVisible(int32_t R) {
    const int32_t I = FRowMap.IndexOf(R);
    if (I >= 0 && FRowMap.End(I) <= ClientH()) return;
    if (I < 0) {
        SetTopLeftCell(R, FLeftCol);
        return;
    }
    int32_t Bottom = FRowMap.End(I);
    int32_t K = FRowMap.IndexOf(FTopRow);
    // K stops at I, so a row taller than the window becomes the top row and is not scrolled past.
    while (K >= 0 && K < I && Bottom > ClientH()) {
        Bottom -= FRowMap.End(K) - FRowMap.Offsets[size_t(K)];
        ++K;
    }
    if (K >= 0) SetTopLeftCell(FRowMap.Numbers[size_t(K)], FLeftCol);
}

// Does the same sideways, dropping scrollable columns from the left and keeping the top row.
void TCtlCustomTable::MakeColumnVisible(int32_t C) {
    const int32_t I = FColMap.IndexOf(C);
    if (I >= 0 && FColMap.End(I) <= ClientW()) return;
    if (I < 0) {
        SetTopLeftCell(FTopRow, C);
        return;
    }
    int32_t Right = FColMap.End(I);
    int32_t K = FColMap.IndexOf(FLeftCol);
    while (K >= 0 && K < I && Right > ClientW()) {
        Right -= FColMap.End(K) - FColMap.Offsets[size_t(K)];
        ++K;
    }
    if (K >= 0) SetTopLeftCell(FTopRow, FColMap.Numbers[size_t(K)]);
}

// Action 0 goes back by one, 1 on by one, 2 back by a page, 3 on by a page; other values do
// nothing. Hidden items are stepped over, and at an end the target equals the current position,
// which SetTopLeftCell ignores.
void TCtlCustomTable::ScrollTable(bool Horizontal, int Action) {
    auto Adjust = [&](int32_t V, int D) { return Horizontal ? AdjustCol(V, D) : AdjustRow(V, D); };
    const int32_t Current = Horizontal ? FLeftCol : FTopRow;
    const TCtlTableMap& Map = Horizontal ? FColMap : FRowMap;
    int32_t Target = Current;
    switch (Action) {
        case 0:
            Target = Adjust(Current, -1);
            break;
        case 1:
            Target = Adjust(Current, 1);
            break;
        case 3:
            // The last item on screen, which may be cut off, becomes the first of the next page,
            // so none is skipped. If it is already the first because no more fit, a single step
            // keeps the page command moving.
            Target = Map.Last();
            if (Target == Current) Target = Adjust(Current, 1);
            break;
        case 2: {
            int32_t P = Adjust(Current, -1);
            if (P == Current) return;
            const int32_t Limit = Horizontal ? ClientW() : ClientH();
            // Goes back until a page from P is full and ends no later than the old first item,
            // which thus becomes the last on the new page. Rows of 20, height 100, from row 10: a
            // page from 7 would end at row 11, one from 6 ends at row 10, so 6 is taken. Near the
            // start the walk ends at the first visible item.
            for (;;) {
                const TCtlTableMap Trial = Horizontal ? BuildColMap(P) : BuildRowMap(P);
                if (Trial.Extent >= Limit && Trial.Last() <= Current) break;
                const int32_t Q = Adjust(P, -1);
                if (Q == P) break;
                P = Q;
            }
            Target = P;
            break;
        }
        default:
            return;
    }
    if (Horizontal)
        SetTopLeftCell(FTopRow, Target);
    else
        SetTopLeftCell(Target, FLeftCol);
}

// ---- Properties ----

void TCtlCustomTable::SetRowLimit(int32_t N) {
    // At least one row must remain below the locked ones, so smaller limits are ignored.
    if (N == RowLimit() || N <= FLockedRows) return;
    BeginUpdate();
    FRows->SetLimit(N);
    FSelection.SetRowCount(N);
    // Positions past the new end go to the last row: shrinking from 10 rows to 4 with row 7 active
    // makes row 3 active. The assignment is direct, so the moving and changed events do not fire
    // for it.
    if (FActiveRow >= N) FActiveRow = N - 1;
    if (FTopRow >= N) FTopRow = N - 1;
    FRowMap = BuildRowMap(FTopRow);
    ComputeMaxTopRow();
    InvalidateTable();
    RefreshVertScroll();
    EndUpdate();
}

// At least one scrollable column has to remain, as with rows. Columns and selection get the new
// count before the active and left columns are cut back to it.
void TCtlCustomTable::SetColCount(int32_t N) {
    if (N == ColCount() || N <= FLockedCols) return;
    BeginUpdate();
    FColumns->SetCount(N);
    FSelection.SetColCount(N);
    if (FActiveCol >= N) FActiveCol = N - 1;
    if (FLeftCol >= N) FLeftCol = N - 1;
    RefreshHorzScroll();
    EndUpdate();
}

void TCtlCustomTable::SetLockedCols(int32_t N) {
    // Without a window the number is stored as given; CreateWnd later moves the left and active
    // columns out of the locked ones.
    if (!HandleAllocated()) {
        FLockedCols = N;
        return;
    }
    if (N == FLockedCols || N < 0 || N >= ColCount()) return;
    BeginUpdate();
    FLockedCols = N;
    if (FLeftCol < N) SetTopLeftCell(FTopRow, N);
    // An active column that is now locked gives way to the left column, without move events.
    if (FActiveCol < N) FActiveCol = FLeftCol;
    FColMap = BuildColMap(FLeftCol);
    InvalidateTable();
    EndUpdate();
    RefreshHorzScroll();
}

void TCtlCustomTable::SetLockedRows(int32_t N) {
    if (!HandleAllocated()) {
        FLockedRows = N;
        return;
    }
    if (N == FLockedRows || N < 0) return;
    BeginUpdate();
    FLockedRows = N;
    if (FTopRow < N) SetTopLeftCell(N, FLeftCol);
    // The old row number is enough: MoveTo lifts a locked row to the first visible scrollable one,
    // so with 3 locked rows active row 1 becomes row 3. Unlike in SetLockedCols, the move events
    // fire.
    if (FActiveRow < N) SetActiveCell(FActiveRow, FActiveCol);
    FRowMap = BuildRowMap(FTopRow);
    InvalidateTable();
    EndUpdate();
    RefreshVertScroll();
}

void TCtlCustomTable::SetAccess(TCtlTblAccess Value) {
    // The grid is the last place a default is looked up: ResolveCellAttributes replaces otxDefault
    // by FAccess, so FAccess has to hold a definite value.
    if (Value == otxDefault) Value = otxNormal;
    if (Value == FAccess) return;
    BeginUpdate();
    // Compares the old value with the new one and so comes before the assignment. The repaint
    // itself waits for EndUpdate and sees the new value.
    if (Value == otxInvisible || FAccess == otxInvisible) InvalidateTable();
    FAccess = Value;
    EndUpdate();
}

void TCtlCustomTable::SetAdjust(TCtlTblAdjust Value) {
    // Cells with otaDefault take FAdjust, so it must be definite as well.
    if (Value == otaDefault) Value = otaCenterLeft;
    if (Value == FAdjust) return;
    BeginUpdate();
    InvalidateTable();
    FAdjust = Value;
    EndUpdate();
}

void TCtlCustomTable::SetBorderStyle(TBorderStyle Value) {
    if (Value == FBorderStyle) return;
    FBorderStyle = Value;
    // CreateParams turns the border into window styles, so an existing window has to be made
    // again.
    if (HandleAllocated()) RecreateWnd();
}

void TCtlCustomTable::SetScrollBars(TScrollStyle Value) {
    if (Value == FScrollBars) return;
    FScrollBars = Value;
    // The bars are window styles too, and CreateWnd then sets FHasHorz and FHasVert, which the
    // refresh methods test.
    if (HandleAllocated()) RecreateWnd();
}

void TCtlCustomTable::SetColorUnused(TColor Value) {
    if (Value == FColorUnused) return;
    BeginUpdate();
    FColorUnused = Value;
    // The colour appears only outside the cells, so marking the unused area is enough.
    FInvalid.SetUnusedArea();
    EndUpdate();
}

void TCtlCustomTable::SetLockedRowsCell(TCtlBaseTableCell* Cell) {
    if (Cell == FLockedRowsCell) return;
    if (Cell && Cell->Users() > 0 && Cell->Table() != this) return;  // a cell serves one grid
    if (auto* Old = FLockedRowsCell) {
        // Cleared before ReleaseUser, so whatever that call sets off no longer finds the old cell
        // here.
        FLockedRowsCell = nullptr;
        Old->ReleaseUser();
    }
    FLockedRowsCell = Cell;
    if (Cell) {
        // A cell that has users already belongs to this grid, as tested above, so only a free one
        // is attached. FreeNotification lets Notification drop the pointer if the cell is
        // destroyed first.
        if (Cell->Users() == 0) Cell->SetTable(this);
        Cell->AddUser();
        Cell->FreeNotification(this);
    }
    CellChanged(Cell);
}

void TCtlCustomTable::SetOptions(TCtlTblOptionSet Value) {
    auto Has = [&](TCtlTblOption O) { return (Value & CtlTblOption(O)) != 0; };
    auto Add = [&](TCtlTblOption O) { Value |= CtlTblOption(O); };
    auto Drop = [&](TCtlTblOption O) { Value &= static_cast<TCtlTblOptionSet>(~CtlTblOption(O)); };
    auto DropSelecting = [&] {
        Drop(otoMouseDragSelect);
        Drop(otoRowSelection);
        Drop(otoColSelection);
    };
    // Options that exclude each other are settled before they are stored. otoAlwaysEditing with
    // otoRowSelection ends as always editing without resizing and without selection. The tests for
    // moves come last, so a selection option dropped here no longer costs the grid its row or
    // column moves.
    if (Has(otoBrowseRow)) {
        Add(otoNoRowResizing);
        Add(otoNoSelection);
        DropSelecting();
    }
    if (Has(otoAlwaysEditing)) {
        Add(otoNoRowResizing);
        Add(otoNoColResizing);
        Add(otoNoSelection);
        DropSelecting();
    } else if (Has(otoNoSelection)) {
        DropSelecting();
    }
    if (Has(otoRowSelection)) Drop(otoAllowRowMoves);
    if (Has(otoColSelection)) Drop(otoAllowColMoves);
    BeginUpdate();
    FOptions = Value;
    InvalidateTable();
    EndUpdate();
}

// ---- Changes of the owned objects ----

void TCtlCustomTable::ColumnsChanged(int32_t C1, int32_t C2, TCtlTblActions Action) {
    // The event gets a second column only for an exchange and -1 otherwise; other actions just
    // lead to a new layout.
    if (Quiet() || !HandleAllocated()) return;
    BeginUpdate();
    if (Action == taSingle || Action == taInsert || Action == taDelete || Action == taExchange)
        DoColumnsChanged(C1, Action == taExchange ? C2 : -1, Action);
    FColMap = BuildColMap(FLeftCol);
    InvalidateTable();
    // After a removal the active column may lie past the end; it goes to the last one, but not
    // into the locked columns.
    if (FActiveCol >= ColCount()) FActiveCol = std::max(FLockedCols, ColCount() - 1);
    RefreshHorzScroll();
    EndUpdate();
}

void TCtlCustomTable::RowsChanged(int32_t R1, int32_t R2, TCtlTblActions Action) {
    // The event fires before the map is rebuilt, so a handler still finds the old layout on
    // screen.
    if (Quiet() || !HandleAllocated()) return;
    BeginUpdate();
    if (Action == taSingle || Action == taInsert || Action == taDelete || Action == taExchange)
        DoRowsChanged(R1, Action == taExchange ? R2 : -1, Action);
    FRowMap = BuildRowMap(FTopRow);
    InvalidateTable();
    RefreshVertScroll();
    EndUpdate();
}

void TCtlCustomTable::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    // The base class can call this before FColumns exists, and a mere move of the window changes
    // no layout; both go straight to the base.
    if (!HandleAllocated() || (AWidth == Width() && AHeight == Height()) || !FColumns) {
        TCtlTableAncestor::SetBounds(ALeft, ATop, AWidth, AHeight);
        return;
    }
    BeginUpdate();
    TCtlTableAncestor::SetBounds(ALeft, ATop, AWidth, AHeight);
    // The limits come before the maps, because a larger window lowers them and the top row and
    // left column with them. Ten rows of 20 in a client growing from 100 to 160 take FMaxTopRow
    // from 6 to 3, and a top row of 6 becomes 3 too.
    ComputeMaxTopRow();
    ComputeMaxLeftCol();
    FColMap = BuildColMap(FLeftCol);
    FRowMap = BuildRowMap(FTopRow);
    RefreshVertScroll();
    RefreshHorzScroll();
    InvalidateTable();
    EndUpdate();
}

// ---- Active cell ----

void TCtlCustomTable::SetActiveCell(int32_t R, int32_t C) {
    // The moving event may change the target, and an open editor that refuses to close turns it
    // back into the present cell. MoveTo asks nobody, so callers of MoveTo must have done this
    // step themselves.
    DoActiveCellMoving(0, R, C);
    MoveTo(R, C);
}

void TCtlCustomTable::MoveTo(int32_t R, int32_t C) {
    // The selection follows even if the active cell stays the same, so this stands before the
    // early return. With FExtend the block grows from FAnchor to the new cell; otherwise the old
    // selection goes and the new cell becomes the anchor.
    if (FExtend && !HasOption(otoNoSelection))
        ExtendSelection(R, C, false);
    else
        SetSelectionAnchor(R, C, false);
    R = AdjustRow(R, 0);
    C = AdjustCol(C, 0);
    if (R == FActiveRow && C == FActiveCol) return;
    // With no window or no cells on screen there is nothing to scroll or repaint, and the leaving,
    // entering and changed events stay silent.
    if (!HandleAllocated() || FRowMap.Count() == 0 || FColMap.Count() == 0) {
        FActiveRow = R;
        FActiveCol = C;
        return;
    }
    BeginUpdate();
    const bool RowChanges = R != FActiveRow, ColChanges = C != FActiveCol;
    if (RowChanges) {
        // The locked cells of the old and the new row are recorded too, so a heading drawn
        // differently for the active row stays current.
        for (int32_t Col = 0; Col < FLockedCols; ++Col) {
            InvalidateCell(FActiveRow, Col);
            InvalidateCell(R, Col);
        }
        if (HasOption(otoBrowseRow)) InvalidateRow(FActiveRow);
        // The events come in the order leaving row, leaving column, entering row, entering column.
        // Those for a row fire while FActiveRow still holds the old row, those for a column while
        // FActiveCol holds the old column. With FOldRowColBehavior the entering events are left to
        // PaintPrim.
        DoLeavingRow(FActiveRow);
    }
    if (ColChanges) DoLeavingColumn(FActiveCol);
    InvalidateCell(FActiveRow, FActiveCol);
    if (RowChanges && !FOldRowColBehavior) DoEnteringRow(R);
    FActiveRow = R;
    if (ColChanges && !FOldRowColBehavior) DoEnteringColumn(C);
    FActiveCol = C;
    MakeRowVisible(R);
    MakeColumnVisible(C);
    // Posted, not called, so the editor opens after this move and the brackets around it have
    // ended.
    if (HasOption(otoAlwaysEditing) && !(ComponentState() & csDesigning))
        PostMessage(Handle(), TM_STARTEDIT, 0, 0);
    else
        InvalidateCell(R, C);
    EndUpdate();
    RefreshHorzScroll();
    RefreshVertScroll();
    DoActiveCellChanged(R, C);
}

void TCtlCustomTable::MoveActiveCell(uint16_t Command) {
    using namespace entry;
    if (HasOption(otoNoSelection)) FExtend = false;
    int32_t R = FActiveRow, C = FActiveCol;
    // The entry at the active row's (column's) index in a map after a page move.
    auto SameIndex = [](const TCtlTableMap& Map, int32_t Index, int32_t Fallback) {
        if (Index < 0) return Fallback;
        return Map.Numbers[size_t(std::min(Index, Map.Count() - 1))];
    };
    bool Paged = false;
    BeginUpdate();
    switch (Command) {
        case ccUp:
            R = AdjustRow(FActiveRow, -1);
            break;
        case ccDown:
            R = AdjustRow(FActiveRow, 1);
            // At the exact bottom edge the grid first scrolls by one row.
            if (R > FActiveRow && FRowMap.Extent == ClientH() && FActiveRow == FRowMap.Last()) {
                const int32_t Next = AdjustRow(FTopRow, 1);
                // Without this step the next row would be missing from the map, and MakeRowVisible
                // would make it the top row, a jump of almost a page. Rows of 20, height 100, top
                // 0, row 4 active: the top goes to 1 and row 5 comes into view at the bottom.
                if (Next < R) SetTopLeftCell(Next, FLeftCol);
            }
            break;
        case ccLeft:
            C = AdjustCol(FActiveCol, -1);
            break;
        case ccRight:
            C = AdjustCol(FActiveCol, 1);
            if (C > FActiveCol && FColMap.Extent == ClientW() && FActiveCol == FColMap.Last()) {
                const int32_t Next = AdjustCol(FLeftCol, 1);
                // At the exact right edge the columns scroll by one for the same reason.
                if (Next < C) SetTopLeftCell(FTopRow, Next);
            }
            break;
        case ccHome:
            C = AdjustCol(FLockedCols, 0);
            break;
        case ccEnd:
            C = AdjustCol(ColCount() - 1, 0);
            break;
        case ccFirstPage:
            R = AdjustRow(FLockedRows, 0);
            break;
        case ccLastPage:
            R = AdjustRow(RowLimit() - 1, 0);
            break;
        case ccTopLeftCell:
            R = AdjustRow(FLockedRows, 0);
            C = AdjustCol(FLockedCols, 0);
            break;
        case ccBotRightCell:
            R = AdjustRow(RowLimit() - 1, 0);
            C = AdjustCol(ColCount() - 1, 0);
            break;
        case ccTopOfPage:
            R = FTopRow;
            break;
        case ccBotOfPage: {
            const int32_t Last = FRowMap.Count() - 1;
            if (Last < 0) break;
            R = FRowMap.Numbers[size_t(Last)];
            // A row cut off at the bottom gives way to the one before it, unless it is the only
            // one; if that leaves a locked row, the top row is taken.
            if (FRowMap.Extent > ClientH() && Last > 0) R = FRowMap.Numbers[size_t(Last - 1)];
            if (R < FLockedRows) R = FTopRow;
            break;
        }
        case ccNextPage:
        case ccPrevPage:
        case ccPageRight:
        case ccPageLeft: {
            const bool Rows = Command == ccNextPage || Command == ccPrevPage;
            const bool Forward = Command == ccNextPage || Command == ccPageRight;
            // Map refers to the member itself: Index is read before ScrollTable and the entry at
            // the same place afterwards, from the new layout. With top 0, five rows on screen and
            // row 2 active, a page down makes row 4 the top row and row 6 active.
            const TCtlTableMap& Map = Rows ? FRowMap : FColMap;
            const int32_t Active = Rows ? FActiveRow : FActiveCol;
            const int32_t Start = Rows ? FTopRow : FLeftCol;
            const int32_t Index = Map.IndexOf(Active);
            // A page back from the very first item has nowhere to go; R and C stay as they are.
            if (!Forward && Active == Start && (Rows ? AdjustRow(Start, -1) : AdjustCol(Start, -1)) == Start)
                break;
            ScrollTable(!Rows, Forward ? 3 : 2);
            const int32_t NewStart = Rows ? FTopRow : FLeftCol;
            // A page back that could not scroll goes to the first item instead of keeping its
            // place on the page.
            const int32_t Target =
                (!Forward && NewStart == Start) ? NewStart : SameIndex(Map, Index, NewStart);
            (Rows ? R : C) = Target;
            Paged = true;
            break;
        }
        default:
            // Commands that are not moves end here, and the bracket opened above still has to be
            // closed.
            EndUpdate();
            return;
    }
    (void)Paged;
    R = AdjustRow(R, 0);
    C = AdjustCol(C, 0);
    // The event and an open editor can change or refuse the target. MoveTo runs only for a real
    // change, so a key pressed at the edge of the grid leaves the selection as it is.
    DoActiveCellMoving(Command, R, C);
    if (R != FActiveRow || C != FActiveCol) MoveTo(R, C);
    EndUpdate();
}

// ---- Selection ----

bool TCtlCustomTable::IsCellSelected(int32_t R, int32_t C) const {
    return FSelection.HasSelection() && FSelection.IsSelected(R, C);
}

void TCtlCustomTable::SetSelectionAnchor(int32_t R, int32_t C, bool Keep) {
    BeginUpdate();
    if (!Keep && FSelection.HasSelection()) {
        FSelection.Clear();
        InvalidateTable();
    }
    // The upper bound is raised to the lower one where needed, because std::clamp requires that
    // order. A request in the locked rows or past the end lands on the nearest scrollable cell.
    FAnchor = {std::clamp(R, FLockedRows, std::max(FLockedRows, RowLimit() - 1)),
               std::clamp(C, FLockedCols, std::max(FLockedCols, ColCount() - 1))};
    FSelection.SetAnchor(FAnchor.RowNum, FAnchor.ColNum, Keep);
    EndUpdate();
}

// Selects the block from FAnchor, which stays put, to the given cell. Without Keep the earlier
// block is dropped first, so the block can shrink: anchor row 2, extended to row 5 and then to row
// 3, leaves rows 2 to 3. In browse mode it reaches to the last column.
void TCtlCustomTable::ExtendSelection(int32_t R, int32_t C, bool Keep) {
    BeginUpdate();
    if (!Keep) FSelection.Clear();
    FSelection.SetAnchor(FAnchor.RowNum, FAnchor.ColNum, true);
    FSelection.ExtendTo(AdjustRow(R, 0), HasOption(otoBrowseRow) ? ColCount() - 1 : AdjustCol(C, 0), true);
    InvalidateTable();
    EndUpdate();
}

// Sorts a key by the grid's claim on it: okcRequired for the edit command and Escape, with which
// KeyDownMessage closes an open editor, okcWanted for the basic moves, okcNone for the rest. The
// lookup gets a copy, so the message itself stays as it came.
TCtlTblKeyClaim TCtlCustomTable::FilterKey(TWMKey& Msg) {
    entry::TCtlController* Ctl = Controller() ? Controller() : entry::CtlGetDefaultController();
    TMessage Copy = Msg.M;
    const uint16_t Cmd = Ctl->EntryCommands().TranslateUsing({entry::CtlGetMessage(SCtlGridCommands)}, Copy);
    switch (Cmd) {
        case entry::ccUp:
        case entry::ccDown:
        case entry::ccLeft:
        case entry::ccRight:
        case entry::ccNextPage:
        case entry::ccPrevPage:
            return okcWanted;
        case entry::ccTableEdit:
            return okcRequired;
        default:
            return Msg.CharCode() == VK_ESCAPE ? okcRequired : okcNone;
    }
}

// ---- Attributes and painting ----

TCtlBaseTableCell* TCtlCustomTable::GetCellComponent(int32_t R, int32_t C) const {
    // The cell for locked rows goes before the column's own, also where locked rows and columns
    // cross. PaintCell and OpenEditor allow for a null result.
    if (R < FLockedRows && FLockedRowsCell) return FLockedRowsCell;
    return FColumns->DefaultCell(C);
}

void TCtlCustomTable::ResolveCellAttributes(int32_t R, int32_t C, TCtlCellAttributes& A) {
    // Defaults are settled first, because the choice of the editing colours tests A.Access.
    if (A.Access == otxDefault) A.Access = FAccess;
    if (A.Adjust == otaDefault) A.Adjust = FAdjust;
    const bool Locked = R < FLockedRows || C < FLockedCols;
    auto Pair = [&](TCtlTableColors::TRole Back, TCtlTableColors::TRole Text) {
        A.Color = FColors->Color(Back);
        A.FontColor = FColors->Color(Text);
    };
    // The first match decides the colours: active cell, active row in browse mode, selected cell,
    // locked cell. A cell both active and selected looks active, and a normal one keeps the
    // colours it came with.
    if (R == FActiveRow && C == FActiveCol) {
        if (!FFocused)
            Pair(TCtlTableColors::ActiveUnfocused, TCtlTableColors::ActiveUnfocusedText);
        else if (FEditingCell || (HasOption(otoAlwaysEditing) && A.Access == otxNormal))
            Pair(TCtlTableColors::Editing, TCtlTableColors::EditingText);
        else
            Pair(TCtlTableColors::ActiveFocused, TCtlTableColors::ActiveFocusedText);
    } else if (R == FActiveRow && HasOption(otoBrowseRow)) {
        if (FFocused)
            Pair(TCtlTableColors::ActiveFocused, TCtlTableColors::ActiveFocusedText);
        else
            Pair(TCtlTableColors::ActiveUnfocused, TCtlTableColors::ActiveUnfocusedText);
    } else if (IsCellSelected(R, C)) {
        Pair(TCtlTableColors::Selected, TCtlTableColors::SelectedText);
    } else if (Locked) {
        Pair(TCtlTableColors::Locked, TCtlTableColors::LockedText);
    }
    // Comes last, so a handler can override what was chosen above.
    DoGetCellAttributes(R, C, A);
}

void TCtlCustomTable::DrawGridLines(TCtlGridPen& Pen, const TRect& R) {
    CtlDrawGridLines(Canvas(), Pen, R, Color());
}

// Draws the content inside the grid lines and then the lines over the full rectangle. A cell
// component paints itself with the data from OnGetCellData; without one the area is only filled
// with the resolved colour.
void TCtlCustomTable::PaintCell(int32_t R, int32_t C, const TRect& Rect) {
    TCtlGridPen& Pen = (R < FLockedRows || C < FLockedCols) ? FPens->LockedGrid() : FPens->NormalGrid();
    const TRect Content = Narrowed(Rect, Pen.Effect());
    TCanvas& Cv = Canvas();
    // Assigned anew for each cell, because Attr.Font points to this shared font and the cell
    // painted before may have changed it.
    FScratchFont.Assign(Font());
    TCtlCellAttributes Attr;
    Attr.Font = &FScratchFont;
    // Behind an open editor only the background is painted, and no data is asked for.
    const bool UnderEditor = FEditingCell && R == FActiveRow && C == FActiveCol;
    if (TCtlBaseTableCell* Cell = UnderEditor ? nullptr : GetCellComponent(R, C)) {
        TCtlCellValue Data;
        DoGetCellData(R, C, Data, cdpForPaint);
        Cell->ResolveAttributes(R, C, Attr);
        // A value of kind cvNone is passed as null, so the cell can tell missing data from a
        // value.
        Cell->PaintCell(Cv, Content, R, C, Attr, Data.Kind == TCtlCellValue::cvNone ? nullptr : &Data);
    } else {
        Attr.Color = Color();
        Attr.FontColor = Font().Color;
        ResolveCellAttributes(R, C, Attr);
        Cv.Brush.Color = Attr.Color;
        Cv.FillRect(Content);
    }
    DrawGridLines(Pen, Rect);
}

// Runs after the cells, since the frame lies on top of them. While a cell is edited, its control
// is repainted instead.
void TCtlCustomTable::DrawFocusFrame() {
    TRect Cell = CellRect(FActiveRow, FActiveCol);
    if (Cell.Width() <= 0) return;
    if (FEditingCell) {
        if (TWinControl* E = FEditingCell->EditControl()) E->Invalidate();
        return;
    }
    CtlDrawActiveFrame(
        Canvas(), FFocused ? FPens->CellWhenFocused() : FPens->CellWhenUnfocused(),
        FPens->NormalGrid().Effect(), Cell,
        FColors->Color(FFocused ? TCtlTableColors::ActiveFocused : TCtlTableColors::ActiveUnfocused));
}

void TCtlCustomTable::Paint() {
    // The drag image is not part of the grid's own picture: it goes while the grid paints.
    const bool ImageShown = FDragShow && FDragShow->Shown();
    if (ImageShown) FDragShow->Hide();
    PaintPrim();
    if (ImageShown) FDragShow->Show();
}

void TCtlCustomTable::PaintPrim() {
    TRect Clip;
    GetClipBox(Canvas().Handle(), &Clip);
    // The active cell alone under a shown editor: the editor covers it.
    TRect Active;
    if (FEditingCell && !FEditorHidden && GetActiveCellRect(Active) && Clip.Left >= Active.Left &&
        Clip.Top >= Active.Top && Clip.Right <= Active.Right && Clip.Bottom <= Active.Bottom)
        return;
    for (int32_t I = 0; I < FRowMap.Count(); ++I) {
        bool RowEntered = false;
        for (int32_t J = FColMap.Count() - 1; J >= 0; --J) {
            const TRect R =
                Rect(FColMap.Offsets[size_t(J)], FRowMap.Offsets[size_t(I)], FColMap.End(J), FRowMap.End(I));
            if (!CtlRectsMeet(R, Clip)) continue;
            // In this mode the entering events come from painting and not from MoveTo: the row
            // before its first painted cell, the column before each cell. DoEnteringRow and
            // DoEnteringColumn drop repeats of the same number.
            if (FOldRowColBehavior) {
                if (!RowEntered) DoEnteringRow(FRowMap.Numbers[size_t(I)]);
                RowEntered = true;
                DoEnteringColumn(FColMap.Numbers[size_t(J)]);
            }
            PaintCell(FRowMap.Numbers[size_t(I)], FColMap.Numbers[size_t(J)], R);
        }
    }
    const TRect Right = Rect(FColMap.Extent, 0, ClientW(), ClientH());
    const TRect Below = Rect(0, FRowMap.Extent, FColMap.Extent, ClientH());
    if ((Right.Width() > 0 && CtlRectsMeet(Right, Clip)) ||
        (Below.Height() > 0 && Below.Width() > 0 && CtlRectsMeet(Below, Clip)))
        DoPaintUnusedArea();
    DrawFocusFrame();
}

// ---- Events ----

void TCtlCustomTable::DoActiveCellChanged(int32_t R, int32_t C) {
    if (!Quiet() && OnActiveCellChanged) OnActiveCellChanged(this, R, C);
}
// Callers must go on with R and C as they come back. The event may change them first; if they then
// still name another cell, an open editor is closed with saving, and its refusal sets them back to
// the active cell, which cancels the move.
void TCtlCustomTable::DoActiveCellMoving(uint16_t Command, int32_t& R, int32_t& C) {
    if (!Quiet() && OnActiveCellMoving) OnActiveCellMoving(this, Command, R, C);
    if (FEditingCell && (R != FActiveRow || C != FActiveCol) && !CloseEditor(true)) {
        R = FActiveRow;
        C = FActiveCol;
    }
}
void TCtlCustomTable::DoBeginEdit(int32_t R, int32_t C, bool& AllowIt) {
    if (!Quiet() && OnBeginEdit) OnBeginEdit(this, R, C, AllowIt);
}
void TCtlCustomTable::DoClipboardCopy() {
    if (!Quiet() && OnClipboardCopy) OnClipboardCopy(this);
}
void TCtlCustomTable::DoClipboardCut() {
    if (!Quiet() && OnClipboardCut) OnClipboardCut(this);
}
void TCtlCustomTable::DoClipboardPaste() {
    if (!Quiet() && OnClipboardPaste) OnClipboardPaste(this);
}
// Heading cells hear of the change before the event fires, so a handler finds them informed
// already.
void TCtlCustomTable::DoColumnsChanged(int32_t C1, int32_t C2, TCtlTblActions Action) {
    if (Quiet()) return;
    for (TCtlTableCellAncestor* Cell : Cells())
        if (auto* Head = dynamic_cast<TCtlTCColHead*>(Cell)) Head->ColumnsChanged(C1, C2, Action);
    if (OnColumnsChanged) OnColumnsChanged(this, C1, C2, Action);
}
void TCtlCustomTable::DoDoneEdit(int32_t R, int32_t C) {
    if (!Quiet() && OnDoneEdit) OnDoneEdit(this, R, C);
}
void TCtlCustomTable::DoEndEdit(TCtlBaseTableCell* Cell, int32_t R, int32_t C, bool& AllowIt) {
    if (!Quiet() && OnEndEdit) OnEndEdit(this, Cell, R, C, AllowIt);
}
// Each row and column is reported once when it is entered, not again until another one was.
void TCtlCustomTable::DoEnteringColumn(int32_t C) {
    if (Quiet() || C == FEnteredCol) return;
    // Stored before the event fires, so a repaint started by the handler does not report the same
    // column again.
    FEnteredCol = C;
    if (OnEnteringColumn) OnEnteringColumn(this, C);
}
void TCtlCustomTable::DoEnteringRow(int32_t R) {
    if (Quiet() || R == FEnteredRow) return;
    FEnteredRow = R;
    if (OnEnteringRow) OnEnteringRow(this, R);
}
// Starts from an empty value, so Kind stays cvNone when no handler answers. Because of this reset
// CloseEditor calls OnGetCellData directly when it hands over a value to save.
void TCtlCustomTable::DoGetCellData(int32_t R, int32_t C, TCtlCellValue& Data, TCtlCellDataPurpose Purpose) {
    Data = TCtlCellValue();
    if (!Quiet() && OnGetCellData && HandleAllocated()) OnGetCellData(this, R, C, Data, Purpose);
}
void TCtlCustomTable::DoLeavingColumn(int32_t C) {
    if (!Quiet() && OnLeavingColumn) OnLeavingColumn(this, C);
}
void TCtlCustomTable::DoLeavingRow(int32_t R) {
    if (!Quiet() && OnLeavingRow) OnLeavingRow(this, R);
}
void TCtlCustomTable::DoRowsChanged(int32_t R1, int32_t R2, TCtlTblActions Action) {
    if (!Quiet() && OnRowsChanged) OnRowsChanged(this, R1, R2, Action);
}
void TCtlCustomTable::DoSizeCellEditor(int32_t R, int32_t C, TRect& Rect, TCtlTblEditorStyle& Style) {
    if (OnSizeCellEditor) OnSizeCellEditor(this, R, C, Rect, Style);
}
void TCtlCustomTable::DoUserCommand(uint16_t Command) {
    if (!Quiet() && OnUserCommand) OnUserCommand(this, Command);
}
void TCtlCustomTable::DoGetCellAttributes(int32_t R, int32_t C, TCtlCellAttributes& Attr) {
    if (!Quiet() && OnGetCellAttributes) OnGetCellAttributes(this, R, C, Attr);
}
void TCtlCustomTable::DoLockedCellClick(int32_t R, int32_t C) {
    if (!Quiet() && OnLockedCellClick) OnLockedCellClick(this, R, C);
}
void TCtlCustomTable::DoTopLeftCellChanged(int32_t R, int32_t C) {
    if (!Quiet() && OnTopLeftCellChanged) OnTopLeftCellChanged(this, R, C);
}
void TCtlCustomTable::DoTopLeftCellChanging(int32_t& R, int32_t& C) {
    if (!Quiet() && OnTopLeftCellChanging) OnTopLeftCellChanging(this, R, C);
}
void TCtlCustomTable::DoPaintUnusedArea() {
    if (Quiet()) return;
    // A handler takes over the whole unused area, and the standard fill is then left out.
    if (OnPaintUnusedArea) {
        OnPaintUnusedArea(this);
        return;
    }
    TCanvas& Cv = Canvas();
    Cv.Brush.Color = FColorUnused;
    const TRect Right = Rect(FColMap.Extent, 0, ClientW(), ClientH());
    const TRect Below = Rect(0, FRowMap.Extent, FColMap.Extent, ClientH());
    if (Right.Width() > 0) Cv.FillRect(Right);
    if (Below.Height() > 0 && Below.Width() > 0) Cv.FillRect(Below);
}

// ---- Window ----

void TCtlCustomTable::CreateParams(TCreateParams& Params) {
    TCtlTableAncestor::CreateParams(Params);
    if (FScrollBars == ssHorizontal || FScrollBars == ssBoth) Params.Style |= WS_HSCROLL;
    if (FScrollBars == ssVertical || FScrollBars == ssBoth) Params.Style |= WS_VSCROLL;
    if (FBorderStyle == bsSingle) {
        if (Ctl3D())
            Params.ExStyle |= WS_EX_CLIENTEDGE;
        else
            Params.Style |= WS_BORDER;
    }
}

// Brings a state that was set without a window into line with it, also after RecreateWnd. The
// limits are computed first, then the positions leave locked and hidden items, then the maps are
// built from them. The two events at the end report the starting position.
void TCtlCustomTable::CreateWnd() {
    TCtlTableAncestor::CreateWnd();
    // Posted, so the references are resolved only after the creation of the window has finished.
    PostMessage(Handle(), TM_RESOLVEREFS, 0, 0);
    // The refresh methods put their work off while the count is above zero, so it has to be zero
    // before they are called here.
    FUpdateCount = 0;
    FHasHorz = FScrollBars == ssHorizontal || FScrollBars == ssBoth;
    FHasVert = FScrollBars == ssVertical || FScrollBars == ssBoth;
    ComputeMaxLeftCol();
    ComputeMaxTopRow();
    FLeftCol = AdjustCol(FLeftCol, 0);
    FTopRow = AdjustRow(FTopRow, 0);
    FActiveCol = AdjustCol(FActiveCol, 0);
    FActiveRow = AdjustRow(FActiveRow, 0);
    FColMap = BuildColMap(FLeftCol);
    FRowMap = BuildRowMap(FTopRow);
    RefreshHorzScroll();
    RefreshVertScroll();
    DoTopLeftCellChanged(FTopRow, FLeftCol);
    DoActiveCellChanged(FActiveRow, FActiveCol);
}

// Row and column settings are streamed as two extra properties, whose contents the row and column
// objects read and write themselves.
void TCtlCustomTable::DefineProperties(TFiler* Filer) {
    TCtlTableAncestor::DefineProperties(Filer);
    Filer->DefineProperty(
        "RowData", [this](TReader* R) { FRows->ReadData(R); }, [this](TWriter* W) { FRows->WriteData(W); },
        true);
    Filer->DefineProperty(
        "ColData", [this](TReader* R) { FColumns->ReadData(R); },
        [this](TWriter* W) { FColumns->WriteData(W); }, true);
}

void TCtlCustomTable::Notification(TComponent* AComponent, TOperation Operation) {
    TCtlTableAncestor::Notification(AComponent, Operation);
    // Components can also be removed while the grid is being taken down, when FColumns may be
    // gone.
    if (Operation != opRemove || FDestroying || !FColumns) return;
    if (auto* Cell = dynamic_cast<TCtlBaseTableCell*>(AComponent)) {
        BeginUpdate();
        if (Cell == FLockedRowsCell) {
            // The pointer is only dropped; ReleaseUser is not called on a cell that is leaving.
            FLockedRowsCell = nullptr;
            CellChanged(nullptr);
        }
        FColumns->CellRemoved(Cell);
        EndUpdate();
    }
}

// The wheel moves the active cell and not just the view: by one row, or with Ctrl by a page. The
// result is true even at the end of the grid, so the message counts as handled.
bool TCtlCustomTable::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
    TCtlTableAncestor::DoMouseWheel(Shift, WheelDelta, MousePos);
    if (Shift & ssCtrl)
        MoveActiveCell(WheelDelta <= 0 ? entry::ccNextPage : entry::ccPrevPage);
    else
        MoveActiveCell(WheelDelta < 0 ? entry::ccDown : entry::ccUp);
    return true;
}

// Dragging the thumb scrolls at once only with otoThumbTrack; otherwise those messages go to the
// base class and the grid moves when SB_THUMBPOSITION arrives.
void TCtlCustomTable::HScroll(TMessage& M) {
    const int Code = M.WParamLo();
    if (Code == SB_ENDSCROLL || (Code == SB_THUMBTRACK && !HasOption(otoThumbTrack))) {
        TCtlTableAncestor::WndProc(M);
        return;
    }
    if (Code <= SB_PAGERIGHT) {
        ScrollTable(true, Code == SB_LINELEFT ? 0 : Code == SB_LINERIGHT ? 1 : Code == SB_PAGELEFT ? 2 : 3);
    } else if (Code == SB_THUMBPOSITION || Code == SB_THUMBTRACK) {
        int32_t C = AdjustCol(FLockedCols, 0);
        // The position counts visible columns, as in RefreshHorzScroll: with one locked column and
        // column 2 hidden, position 1 leads from column 1 to column 3. AdjustCol stays on the last
        // visible column, so a large position does not run past the end.
        for (int I = 0; I < static_cast<int16_t>(M.WParamHi()); ++I) C = AdjustCol(C, 1);
        SetLeftCol(C);
    }
    M.Result = 0;
}

void TCtlCustomTable::VScroll(TMessage& M) {
    const int Code = M.WParamLo();
    // A scroll message that arrives while another is being handled is ignored. The guard object
    // lowers the flag on each way out below.
    if (FInVScroll) return;
    if (Code == SB_ENDSCROLL || (Code == SB_THUMBTRACK && !HasOption(otoThumbTrack))) {
        TCtlTableAncestor::WndProc(M);
        return;
    }
    FInVScroll = true;
    struct Done {
        bool& Flag;
        ~Done() { Flag = false; }
    } Guard{FInVScroll};
    if (Code <= SB_PAGEDOWN) {
        ScrollTable(false, Code == SB_LINEUP ? 0 : Code == SB_LINEDOWN ? 1 : Code == SB_PAGEUP ? 2 : 3);
    } else if (Code == SB_THUMBPOSITION || Code == SB_THUMBTRACK) {
        TScrollInfo Info;
        Info.fMask = SIF_ALL;
        GetScrollInfo(Handle(), SB_VERT, Info);
        // nTrackPos holds the full position, while the message itself carries only 16 bits of it.
        const int32_t P = Code == SB_THUMBTRACK ? Info.nTrackPos : static_cast<int16_t>(M.WParamHi());
        if (P == FTopRow) return;
        if (RowLimit() < LargeRowCount) {
            SetTopRow(P);
        } else if (P == FLockedRows) {
            SetTopRow(FLockedRows);
        } else {
            // Scales the position back up: 100,000 rows give D3 = 97 + 1 = 98, so position 500
            // asks for row 49,000. Position 1020 = 100,000 / 98 would give 99,960 and asks for the
            // last row instead.
            const int32_t D3 = RowLimit() == LargeRowCount ? RowLimit() / 64 + 1 : RowLimit() / 1024 + 1;
            SetTopRow(P == RowLimit() / D3 ? RowLimit() - 1 : D3 * P);
        }
    }
    M.Result = 0;
}

// ---- Editing ----

bool TCtlCustomTable::OpenEditor() {
    // An editor that is already open counts as success. Otherwise OnBeginEdit may refuse, and a
    // cell whose resolved access is not otxNormal stays closed. The work runs in a bracket whose
    // end places the editor and, if the grid has the focus, passes it on.
    if (FEditingCell) return true;
    bool AllowIt = true;
    DoBeginEdit(FActiveRow, FActiveCol, AllowIt);
    if (!AllowIt) return false;
    BeginUpdate();
    // The cell has to be in the maps, or GetActiveCellRect finds no place for the editor.
    MakeRowVisible(FActiveRow);
    MakeColumnVisible(FActiveCol);
    TCtlBaseTableCell* Cell = GetCellComponent(FActiveRow, FActiveCol);
    TRect R;
    if (Cell && GetActiveCellRect(R)) {
        FScratchFont.Assign(Font());
        TCtlCellAttributes Attr;
        Attr.Font = &FScratchFont;
        Cell->ResolveAttributes(FActiveRow, FActiveCol, Attr);
        if (Attr.Access == otxNormal) {
            TCtlTblEditorStyle Style = tesNormal;
            DoSizeCellEditor(FActiveRow, FActiveCol, R, Style);
            DoEnteringColumn(FActiveCol);
            DoEnteringRow(FActiveRow);
            TCtlCellValue Data;
            DoGetCellData(FActiveRow, FActiveCol, Data, cdpForEdit);
            // Set after ResolveAttributes, so the editing colours win over those a handler chose
            // for painting the cell.
            Attr.Color = FColors->Color(TCtlTableColors::Editing);
            Attr.FontColor = FColors->Color(TCtlTableColors::EditingText);
            // Both are set before StartEditing, so messages arriving during it find the grid
            // editing, with the editor not yet in place. The raised flag also makes EndUpdate call
            // PlaceEditor.
            FEditingCell = Cell;
            FEditorHidden = true;
            Cell->StartEditing(FActiveRow, FActiveCol, R, Attr, Style,
                               Data.Kind == TCtlCellValue::cvNone ? nullptr : &Data);
            // No window means that the cell started no editor; the state goes back, so EndUpdate
            // has nothing to place and the result is false.
            if (!Cell->EditHandle()) {
                FEditingCell = nullptr;
                FEditorHidden = false;
            }
        }
    }
    EndUpdate();
    return FEditingCell != nullptr;
}

// Returns false when the editor has to stay open, because it cannot stop or OnEndEdit refuses, and
// callers then give up their move or click. With nothing open it returns true at once. Both
// questions are asked even when SaveValue is false.
bool TCtlCustomTable::CloseEditor(bool SaveValue) {
    if (!FEditingCell) return true;
    TCtlBaseTableCell* Cell = FEditingCell;
    if (!Cell->CanStopEditing(SaveValue)) return false;
    bool AllowIt = true;
    DoEndEdit(Cell, FActiveRow, FActiveCol, AllowIt);
    if (!AllowIt) return false;
    TWinControl* E = Cell->EditControl();
    // Read before BeginUpdate, which hides the editor and can take the focus away from it.
    const bool FocusInside = Focused() || (E && E->Focused());
    BeginUpdate();
    DoEnteringColumn(FActiveCol);
    DoEnteringRow(FActiveRow);
    TCtlCellValue Data;
    InvalidateCell(FActiveRow, FActiveCol);
    // Cleared before StopEditing, so whatever that call sets off, and the repaint afterwards,
    // treats the cell as an ordinary one.
    FEditingCell = nullptr;
    FEditorHidden = false;
    Cell->StopEditing(SaveValue, &Data);
    // The owner takes the edited value: for saving, the event receives it filled in.
    if (SaveValue && Data.Kind != TCtlCellValue::cvNone && OnGetCellData && !Quiet())
        OnGetCellData(this, FActiveRow, FActiveCol, Data, cdpForSave);
    DoDoneEdit(FActiveRow, FActiveCol);
    EndUpdate();
    // The grid takes the focus only if it was in the grid or its editor; someone who has gone on
    // to another control is not pulled back.
    if (FocusInside && HandleAllocated() && CanFocus()) SetFocus();
    return true;
}

// ---- Keys ----

uint16_t TCtlCustomTable::TranslateKey(TMessage& M) {
    // The default controller serves when the grid has none of its own. The lookup gets a copy, so
    // KeyDownMessage still has the message as it came.
    entry::TCtlController* Ctl = Controller() ? Controller() : entry::CtlGetDefaultController();
    TMessage Copy = M;
    return Ctl->EntryCommands().TranslateUsing({entry::CtlGetMessage(SCtlGridCommands)}, Copy);
}

// Runs after the base class has handled the key. The edit command or Escape closes an open editor
// and ends there. Otherwise a typed key asks for the editor, and the command then goes on as a
// clipboard action, a user command or a move.
void TCtlCustomTable::KeyDownMessage(TMessage& M) {
    using namespace entry;
    const uint16_t Key = M.WParamLo();
    const TShiftState Shift = KeyDataToShiftState(static_cast<uint32_t>(M.LParam));
    uint16_t Cmd = ccNone;
    // Both options go before the command table: Tab means right, Shift+Tab left and Enter right,
    // while other combinations of these keys give no command.
    if (Key == VK_TAB && HasOption(otoTabToArrow))
        Cmd = Shift == 0 ? ccRight : Shift == ssShift ? ccLeft : ccNone;
    else if (Key == VK_RETURN && HasOption(otoEnterToArrow))
        Cmd = Shift == 0 ? ccRight : ccNone;
    else
        Cmd = TranslateKey(M);
    if (FEditingCell && !HasOption(otoAlwaysEditing) && (Cmd == ccTableEdit || Key == VK_ESCAPE)) {
        // A refusing editor keeps the key; the key-down event has already been fired once.
        CloseEditor(Key != VK_ESCAPE);
        return;
    }
    if (!FEditingCell) {
        const bool Typing = Key == VK_SPACE || (Key >= 48 && Key <= 111) || Key > 185;
        // A key typed while the editor is being opened for an earlier one: its characters are
        // held with the earlier one's and follow them into the editor.
        if (FHoldChars && Typing) return;
        if (Cmd == ccTableEdit) {
            PostMessage(Handle(), TM_STARTEDIT, 0, 0);
        } else if (Cmd >= 76 && Cmd <= 255 && Typing) {
            // Posted in this order, so the editor is open when the key arrives. The key's own
            // WM_CHAR reaches the grid in between, and FHoldChars makes WndProc keep it until
            // TM_FORWARDKEY passes both on.
            PostMessage(Handle(), TM_STARTEDIT, 0, 0);
            FHoldChars = true;
            PostMessage(Handle(), TM_FORWARDKEY, Key, M.LParam);
        }
    }
    FExtend = false;
    static const std::pair<uint16_t, uint16_t> Extends[] = {
        {ccExtendDown, ccDown},        {ccExtendEnd, ccEnd},        {ccExtendHome, ccHome},
        {ccExtendLeft, ccLeft},        {ccExtendPgDn, ccNextPage},  {ccExtendPgUp, ccPrevPage},
        {ccExtendRight, ccRight},      {ccExtendUp, ccUp},          {ccExtBotOfPage, ccBotOfPage},
        {ccExtFirstPage, ccFirstPage}, {ccExtLastPage, ccLastPage}, {ccExtTopOfPage, ccTopOfPage}};
    for (auto [Extend, Plain] : Extends)
        if (Cmd == Extend) {
            // An extending command becomes its plain move with FExtend raised, which makes MoveTo
            // grow the selection: ccExtendDown runs as ccDown. Without selection it is simply a
            // move.
            FExtend = !HasOption(otoNoSelection);
            Cmd = Plain;
        }
    if (Cmd == ccCopy)
        DoClipboardCopy();
    else if (Cmd == ccCut)
        DoClipboardCut();
    else if (Cmd == ccPaste)
        DoClipboardPaste();
    else if (Cmd >= 256)
        DoUserCommand(Cmd);
    else
        MoveActiveCell(Cmd);
    // Lowered again, so a later move from elsewhere does not extend the selection.
    FExtend = false;
}

// ---- Mouse ----

int32_t TCtlCustomTable::LockedColsEdge() const {
    // Stays -1 without locked columns, so a test for a point left of the edge fails everywhere in
    // the window. Locked columns of 30 and 40 give 70.
    int32_t Edge = -1;
    for (int32_t I = 0; I < FColMap.Count() && FColMap.Numbers[size_t(I)] < FLockedCols; ++I)
        Edge = FColMap.End(I);
    return Edge;
}

int32_t TCtlCustomTable::LockedRowsEdge() const {
    int32_t Edge = -1;
    for (int32_t I = 0; I < FRowMap.Count() && FRowMap.Numbers[size_t(I)] < FLockedRows; ++I)
        Edge = FRowMap.End(I);
    return Edge;
}

// Finds the row or column whose far edge lies within 2 pixels of the point: an edge at 100 is met
// from 98 to 102. Only headings count. Left of the locked columns' edge it looks for rows,
// otherwise for columns, so the corner belongs to the rows. The result is a number, not a map
// index, and -1 means no edge.
int32_t TCtlCustomTable::BoundaryAt(int X, int Y, bool& Rows) const {
    const int32_t LE = LockedColsEdge(), TE = LockedRowsEdge();
    Rows = X < LE;
    if (X >= LE && Y >= TE) return -1;
    const TCtlTableMap& Map = Rows ? FRowMap : FColMap;
    const int V = Rows ? Y : X;
    for (int32_t I = 0; I < Map.Count(); ++I)
        if (std::abs(Map.End(I) - V) <= 2) return Map.Numbers[size_t(I)];
    return -1;
}

// Finds the row or column whose heading lies under the point. The corner belongs to neither, and
// locked items are never returned. Rows is written only on success, so after -1 it keeps its
// earlier value.
int32_t TCtlCustomTable::MoveAreaAt(int X, int Y, bool& Rows) const {
    const int32_t LE = LockedColsEdge(), TE = LockedRowsEdge();
    int32_t R, C;
    HitTest(X, Y, R, C);
    if (X >= LE && Y < TE && X < FColMap.Extent && C >= FLockedCols) {
        Rows = false;
        return C;
    }
    if (X < LE && Y >= TE && Y < FRowMap.Extent && R >= FLockedRows) {
        Rows = true;
        return R;
    }
    return -1;
}

// Client position where the item being resized begins; its new size is measured from here. An item
// that is not on screen gives 0.
int32_t TCtlCustomTable::SizingStart() const {
    const TCtlTableMap& Map = FMouseOnRows ? FRowMap : FColMap;
    const int32_t I = Map.IndexOf(FSizingItem);
    return I < 0 ? 0 : Map.Offsets[size_t(I)];
}

// Drawn in XOR mode, so a second call at the same FSizingPos takes the line away. FSizingPos must
// therefore change only between erasing and drawing.
void TCtlCustomTable::DrawSizingLine() {
    if (FMouseOnRows)
        CtlDrawXorRowLine(Canvas(), FSizingPos, ClientW(), psDot, 1, clBlack);
    else
        CtlDrawXorColumnLine(Canvas(), FSizingPos, ClientH(), psDot, 1, clBlack);
}

// An XOR line as well: a second call removes it, provided FMoveFrom, FMoveTo and the map are
// unchanged. Both fields are map indexes, not row or column numbers.
void TCtlCustomTable::DrawMoveMarker() {
    const TCtlTableMap& Map = FMouseOnRows ? FRowMap : FColMap;
    if (FMoveTo < 0 || FMoveTo >= Map.Count()) return;
    // The line has to go onto the grid's own pixels; drawn over the image it would vanish when the
    // image restores its background.
    const bool ImageShown = FDragShow && FDragShow->Shown();
    if (ImageShown) FDragShow->Hide();
    // Shows where the item will land: behind the target when it is dragged forward, before it
    // otherwise. With columns at 0, 50 and 100, each 50 wide, dragging the first onto the last
    // draws at 150, and dragging the last onto the first draws at 0.
    const int At = FMoveFrom < FMoveTo ? Map.End(FMoveTo) : Map.Offsets[size_t(FMoveTo)];
    if (FMouseOnRows)
        CtlDrawXorRowLine(Canvas(), At, ClientW(), psSolid, 3, clWhite);
    else
        CtlDrawXorColumnLine(Canvas(), At, ClientH(), psSolid, 3, clWhite);
    if (ImageShown) FDragShow->Show();
}

// The heading of the dragged row or column: for a column the cell of the first row on screen (row 0
// unless it is hidden), for a row that of the first column.
void TCtlCustomTable::StartDragImage(int X, int Y, int32_t Item) {
    const TCtlTableMap& Along = FMouseOnRows ? FRowMap : FColMap;
    const TCtlTableMap& Across = FMouseOnRows ? FColMap : FRowMap;
    const int32_t I = Along.IndexOf(Item);
    if (I < 0 || Across.Count() == 0) return;
    const int32_t Start = Along.Offsets[size_t(I)];
    // Cut at the client's edge, because the picture is copied from the window and has nothing
    // beyond it.
    const int32_t End = std::min(Along.End(I), FMouseOnRows ? ClientH() : ClientW());
    const int32_t From = Across.Offsets[0], To = Across.End(0);
    const TRect Area = FMouseOnRows ? Rect(From, Start, To, End) : Rect(Start, From, End, To);
    if (Area.Width() <= 0 || Area.Height() <= 0) return;
    FDragShow = std::make_unique<TCtlDragShow>(Handle(), X, Y, Area, clBtnFace);
}

// Acts on the state MouseMoved has prepared: near an edge a resize starts, over a heading a move.
// Otherwise HitTest decides between a cell, a heading and the empty area.
void TCtlCustomTable::LeftButtonDown(TMessage& M) {
    const int X = GetXLParam(M.LParam), Y = GetYLParam(M.LParam);
    const TShiftState Shift = KeysToShiftState(static_cast<uint16_t>(M.WParam));
    // Taken before SetFocus: a click that first brings the focus to the grid does not open the
    // editor too.
    const bool Focusing = !Focused();
    if (Focusing && CanFocus()) SetFocus();
    if (FMouse == msReadyToResize) {
        FMouse = msResizing;
        const int V = FMouseOnRows ? Y : X;
        // The item keeps at least 6 pixels; a position closer to its start leaves the line where
        // it was.
        if (V >= SizingStart() + 6) FSizingPos = V;
        DrawSizingLine();
        return;
    }
    if (FMouse == msReadyToMove) {
        bool Rows = false;
        // Asked again for the actual point, because the ready state comes from an earlier mouse
        // move.
        const int32_t Item = MoveAreaAt(X, Y, Rows);
        if (Item < 0 || Rows != FMouseOnRows) {
            FMouse = msIdle;
            return;
        }
        FMouse = msMoving;
        // The picture is taken before the marker is drawn, so the marker does not become part of
        // it.
        StartDragImage(X, Y, Item);
        // The target starts at the source, which FinishMove takes as no move at all.
        FMoveFrom = FMoveTo = (Rows ? FRowMap : FColMap).IndexOf(Item);
        DrawMoveMarker();
        return;
    }
    if (!Focused()) return;
    int32_t R, C;
    const uint8_t Code = HitTest(X, Y, R, C);
    if (Code == 0) {
        if (FEditingCell)
            if (TWinControl* E = FEditingCell->EditControl(); E && E->CanFocus()) E->SetFocus();
        BeginUpdate();
        DoActiveCellMoving(250, R, C);
        // A plain click on the active cell edits it; with selection, Shift and Ctrl extend or add
        // to the selection instead.
        const bool Plain = HasOption(otoNoSelection) || !(Shift & (ssShift | ssCtrl));
        // Editing needs a cell that was active already and a grid that had the focus: the first
        // click activates a cell, a later one opens it.
        const bool StartsEditing = !HasOption(otoAlwaysEditing) && R == FActiveRow && C == FActiveCol &&
                                   !Focusing && !FEditingCell && Plain;
        if (StartsEditing) {
            PostMessage(Handle(), TM_STARTEDIT, 0, 0);
            // Stands behind TM_STARTEDIT in the queue, so the editor exists when the click is
            // passed on to it.
            PostMessage(Handle(), TM_FORWARDCLICK, M.WParam, M.LParam);
        }
        if (!(Shift & ssShift) || HasOption(otoNoSelection)) {
            SetSelectionAnchor(R, C, (Shift & ssCtrl) && !HasOption(otoNoSelection));
        } else {
            ExtendSelection(R, C, Shift & ssCtrl);
        }
        const bool Extend = FExtend;
        FExtend = false;
        MoveTo(R, C);
        FExtend = Extend;
        EndUpdate();
        if (HasOption(otoMouseDragSelect) && !HasOption(otoNoSelection) && !StartsEditing)
            FMouse = msDragSelecting;
    } else if (Code == 1) {
        // Without selection a heading click changes nothing in the grid; it is only reported, and
        // not while a cell is edited.
        if (HasOption(otoNoSelection)) {
            if (!FEditingCell) DoLockedCellClick(R, C);
            return;
        }
        // The editor has to close before the selection changes; if it refuses, the click is
        // dropped.
        if (!CloseEditor(true)) return;
        // Headings select their row or column, the corner every cell, as the options allow.
        BeginUpdate();
        const bool Rows = HasOption(otoRowSelection), Cols = HasOption(otoColSelection);
        if (Rows && R >= FLockedRows) SelectRow(R);
        if (Cols && C >= FLockedCols) SelectColumn(C);
        if (Rows && Cols && R < FLockedRows && C < FLockedCols) SelectAllCells();
        EndUpdate();
        if (!FEditingCell) DoLockedCellClick(R, C);
    } else if (Code == 2 && !HasOption(otoNoSelection)) {
        // Beyond the last row or column: the nearest cell of the last one becomes active.
        if (!CloseEditor(true)) return;
        if (R == -1) R = AdjustRow(RowLimit() - 1, 0);
        if (C == -1) C = AdjustCol(ColCount() - 1, 0);
        // A point beside a locked row or below a locked column names no normal cell, and the
        // active cell needs no move.
        if (R < FLockedRows || C < FLockedCols || (R == FActiveRow && C == FActiveCol)) return;
        DoActiveCellMoving(0, R, C);
        SetSelectionAnchor(R, C, false);
        MoveTo(R, C);
    }
}

// Takes the scrollable cells from the first to the last column and leaves the locked ones out.
// InvalidateRow only records, so the repaint comes with the end of the caller's bracket.
void TCtlCustomTable::SelectRow(int32_t R) {
    FSelection.SelectRange(R, FLockedCols, R, ColCount() - 1);
    InvalidateRow(R);
}

void TCtlCustomTable::SelectColumn(int32_t C) {
    FSelection.SelectRange(FLockedRows, C, RowLimit() - 1, C);
    InvalidateColumn(C);
}

void TCtlCustomTable::SelectAllCells() {
    FSelection.SelectAll();
    InvalidateTable();
}

// During a resize, a selection or a drag each move carries it on. Otherwise the point decides the
// ready state and cursor, and LeftButtonDown relies on that state.
void TCtlCustomTable::MouseMoved(TMessage& M) {
    const int X = GetXLParam(M.LParam), Y = GetYLParam(M.LParam);
    switch (FMouse) {
        case msResizing: {
            // Erases the line at its old position before FSizingPos changes.
            DrawSizingLine();
            const int V = FMouseOnRows ? Y : X;
            if (V >= SizingStart() + 6) FSizingPos = V;
            DrawSizingLine();
            return;
        }
        case msDragSelecting: {
            int32_t R, C;
            HitTest(X, Y, R, C);
            // Beyond an edge the selection goes one row or column further on each move.
            if (R >= 0 && R < FLockedRows) R = AdjustRow(FActiveRow, -1);
            if (C >= 0 && C < FLockedCols) C = AdjustCol(FActiveCol, -1);
            if (R == -2) R = AdjustRow(FActiveRow, -1);
            // Below the rows the target is the one after the last on screen, but not past the end:
            // with row 9 last and 20 rows it is row 10, which MoveTo then scrolls into view. Above
            // the window or over locked rows it is the row before the active one.
            if (R == -1) R = std::min(RowLimit() - 1, FRowMap.Last() + 1);
            if (C == -2) C = AdjustCol(FActiveCol, -1);
            if (C == -1) C = std::min(ColCount() - 1, FColMap.Last() + 1);
            DoActiveCellMoving(250, R, C);
            // Movement within the active cell changes nothing, so the selection is not built again
            // for it.
            if (AdjustRow(R, 0) == FActiveRow && AdjustCol(C, 0) == FActiveCol) return;
            const TShiftState Shift = KeysToShiftState(static_cast<uint16_t>(M.WParam));
            BeginUpdate();
            ExtendSelection(R, C, Shift & ssCtrl);
            // With the flag up MoveTo extends from FAnchor; without it MoveTo would clear the
            // block and set a new anchor at each cell.
            FExtend = true;
            MoveTo(R, C);
            FExtend = false;
            EndUpdate();
            return;
        }
        case msMoving: {
            if (FDragShow) FDragShow->Move(X, Y);
            int32_t R, C;
            HitTest(X, Y, R, C);
            const int32_t Index = FMouseOnRows ? FRowMap.IndexOf(R) : FColMap.IndexOf(C);
            // Over locked items, outside the cells or still on the same target the marker stays
            // where it is.
            if ((FMouseOnRows ? R < FLockedRows : C < FLockedCols) || Index < 0 || Index == FMoveTo) return;
            DrawMoveMarker();
            FMoveTo = Index;
            DrawMoveMarker();
            return;
        }
        default:
            break;
    }
    // Ready states and the pointer shown over the headings.
    const bool Designing = ComponentState() & csDesigning;
    // While a cell is edited, or at run time without the focus, headings offer neither resizing
    // nor moving, and state and cursor stay unchanged.
    if (FEditingCell || (!Focused() && !Designing)) return;
    bool Rows = false;
    const int32_t Boundary = BoundaryAt(X, Y, Rows);
    const bool MayResize = Designing || !HasOption(Rows ? otoNoRowResizing : otoNoColResizing);
    int32_t Moved = -1;
    // Resizing goes before moving: a heading is tested for a drag only where no edge is near or
    // the edge may not be moved.
    if ((Boundary < 0 || !MayResize) &&
        (HasOption(otoAllowColMoves) || HasOption(otoAllowRowMoves) || Designing)) {
        Moved = MoveAreaAt(X, Y, Rows);
        if (!Designing && !HasOption(Rows ? otoAllowRowMoves : otoAllowColMoves)) Moved = -1;
    }
    if (Boundary >= 0 && MayResize) {
        FMouse = msReadyToResize;
        FMouseOnRows = Rows;
        FSizingItem = Boundary;
        FSizingPos = Rows ? Y : X;
        SetCursor(Rows ? crVSplit : crHSplit);
    } else if (Moved >= 0) {
        FMouse = msReadyToMove;
        FMouseOnRows = Rows;
        SetCursor(Rows ? crCtlRowMove : crCtlColumnMove);
    } else {
        FMouse = msIdle;
        SetCursor(crDefault);
    }
}

// The image goes first: its destructor restores the pixels under it, so FinishMove can erase the
// XOR marker on the grid's own picture.
void TCtlCustomTable::LeftButtonUp(TMessage&) {
    FDragShow.reset();
    if (FMouse == msDragSelecting) {
        FMouse = msIdle;
    } else if (FMouse == msResizing) {
        FinishResize();
    } else if (FMouse == msMoving) {
        FinishMove();
    }
}

void TCtlCustomTable::FinishResize() {
    // Removes the line, which needs FSizingPos as it was when the line was last drawn.
    DrawSizingLine();
    FMouse = msIdle;
    BeginUpdate();
    // Read from the map before the new size can change the layout.
    const int32_t Start = SizingStart();
    // With a start of 100, a line at 180 gives size 80; a line at 103 counts as 106 and gives the
    // smallest size, 6.
    const int32_t Size = std::max(FSizingPos, Start + 6) - Start;
    if (FMouseOnRows) {
        FRows->SetHeight(FSizingItem, Size);
        if (OnResizeRow) OnResizeRow(this, FSizingItem, Size);
    } else {
        FColumns->Items(FSizingItem)->SetWidth(Size);
        if (OnResizeColumn) OnResizeColumn(this, FSizingItem, Size);
    }
    InvalidateTable();
    EndUpdate();
}

// The dragged row or column travels to its new place by exchanges of neighbours, and the active
// row or column goes with the rows or columns it sat on.
void TCtlCustomTable::FinishMove() {
    // Erases the marker while the map and both indexes are still those it was drawn with.
    DrawMoveMarker();
    FMouse = msIdle;
    if (FMoveFrom == FMoveTo) return;
    const TCtlTableMap& Map = FMouseOnRows ? FRowMap : FColMap;
    // The indexes become numbers before the exchanges, because a change notice can rebuild the map
    // in between.
    const int32_t A = Map.Numbers[size_t(FMoveFrom)], B = Map.Numbers[size_t(FMoveTo)];
    auto Exchange = [&](int32_t I) {
        if (FMouseOnRows)
            FRows->Exchange(I, I + 1);
        else
            FColumns->Exchange(I, I + 1);
    };
    BeginUpdate();
    // Moving 5 to 2 exchanges 4 with 5, 3 with 4 and 2 with 3. Moving 2 to 5 exchanges 2 with 3, 3
    // with 4 and 4 with 5, so the item ends at 5 and those passed keep their order.
    if (B < A)
        for (int32_t I = A - 1; I >= B; --I) Exchange(I);
    else
        for (int32_t I = A; I < B; ++I) Exchange(I);
    int32_t& Active = FMouseOnRows ? FActiveRow : FActiveCol;
    auto Adjust = [&](int32_t V, int D) { return FMouseOnRows ? AdjustRow(V, D) : AdjustCol(V, D); };
    // Moving 2 to 5 turns an active 2 into 5 and an active 4 into 3; moving 5 to 2 turns an active
    // 3 into 4. An active item outside that range stays. The assignment is direct and fires no
    // move events.
    if (Active == A)
        Active = B;
    else if (A < B && A < Active && Active <= B)
        Active = Adjust(Active, -1);
    else if (B < A && B <= Active && Active < A)
        Active = Adjust(Active, 1);
    InvalidateTable();
    EndUpdate();
}

// Mouse and key messages go through the base class before the grid acts on them. The TM_ messages
// are the grid's own delayed steps and questions about its state, answered in M.Result.
void TCtlCustomTable::WndProc(TMessage& M) {
    switch (M.Msg) {
        case WM_ERASEBKGND:
            // Reports the background as done: painting covers the cells and the unused area, and
            // erasing first would only flicker.
            M.Result = 1;
            return;
        case WM_GETDLGCODE:
            M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
            // Without otoTabToArrow the grid does not ask for Tab, so the key goes on to the next
            // control.
            if (HasOption(otoTabToArrow)) M.Result |= DLGC_WANTTAB;
            return;
        case WM_HSCROLL:
            if (!Focused() && CanFocus()) SetFocus();
            HScroll(M);
            return;
        case WM_VSCROLL:
            if (!Focused() && CanFocus()) SetFocus();
            VScroll(M);
            return;
        case WM_KEYDOWN:
            TCtlTableAncestor::WndProc(M);
            // A key set to 0 while the base class handled it is used up, and the grid does nothing
            // more with it.
            if (M.WParamLo() != 0) KeyDownMessage(M);
            return;
        case WM_CHAR:
            // These characters belong to the key waiting in TM_FORWARDKEY and are kept in the
            // order of their arrival.
            if (FHoldChars) {
                FHeldChars.push_back(M);
                return;
            }
            // A character of a key typed while the editor opened, queued for the grid before the
            // editor took the focus: it goes where the earlier ones went.
            if (FEditingCell && !FEditorHidden && FEditingCell->EditHandle() && M.WParam >= 0x20) {
                SendMessage(FEditingCell->EditHandle(), M.Msg, M.WParam, M.LParam);
                return;
            }
            TCtlTableAncestor::WndProc(M);
            return;
        case WM_LBUTTONDOWN:
            TCtlTableAncestor::WndProc(M);
            LeftButtonDown(M);
            return;
        case WM_LBUTTONDBLCLK: {
            TCtlTableAncestor::WndProc(M);
            int32_t R, C;
            // The first click of the pair has come as an ordinary click, so the double click only
            // asks for the editor. Headings, empty space and design time are left out.
            if (!(ComponentState() & csDesigning) &&
                HitTest(GetXLParam(M.LParam), GetYLParam(M.LParam), R, C) == 0) {
                PostMessage(Handle(), TM_STARTEDIT, 0, 0);
                PostMessage(Handle(), TM_FORWARDCLICK, M.WParam, M.LParam);
            }
            return;
        }
        case WM_MOUSEMOVE:
            TCtlTableAncestor::WndProc(M);
            MouseMoved(M);
            return;
        case WM_LBUTTONUP:
            TCtlTableAncestor::WndProc(M);
            LeftButtonUp(M);
            return;
        case TM_STARTEDIT:
            if (!OpenEditor()) {
                // MoveTo does not record the new cell when it posts this message, so a cell whose
                // editor does not open is recorded here.
                BeginUpdate();
                InvalidateCell(FActiveRow, FActiveCol);
                EndUpdate();
            }
            M.Result = 1;
            return;
        case TM_FORWARDCLICK:
            // The click reaches the editor at the same place on the screen, in its own coordinates.
            if (FEditingCell && FEditingCell->EditHandle() && FEditingCell->AcceptActivationClick()) {
                TWinControl* E = FEditingCell->EditControl();
                E->SetFocus();
                PostMessage(E->Handle(), WM_LBUTTONDOWN, M.WParam,
                            MakeLParam(GetXLParam(M.LParam) - E->Left(), GetYLParam(M.LParam) - E->Top()));
            }
            M.Result = 1;
            return;
        case TM_FORWARDKEY:
            // The key reaches the editor, followed by the characters it made, which came to the grid
            // while the editor opened. They are handled at once: keys typed after them may already
            // wait for the editor, and must come after them.
            if (FEditingCell && FEditingCell->EditHandle()) {
                const HWND E = FEditingCell->EditHandle();
                ForwardKeyToEditor(E, M, FHeldChars, FHoldChars);
            }
            // Cleared even if no editor has opened, so old characters do not reach a later one and
            // WM_CHAR takes its usual way again.
            FHeldChars.clear();
            FHoldChars = false;
            M.Result = 1;
            return;
        case WM_SETFOCUS:
            if (FEditingCell && !FEditorHidden && FEditingCell->EditHandle()) {
                // The grid passes the focus on: back into its editor, or, when it came from the
                // editor (Shift+Tab there), to the control before the grid.
                TCtlTableAncestor::WndProc(M);
                const HWND Editor = FEditingCell->EditHandle();
                const framework::TControl* EditorControl = FEditingCell->EditControl();
                bool FromEditor = static_cast<HWND>(M.WParam) == Editor;
                for (const framework::TControl* C = framework::FindControl(static_cast<HWND>(M.WParam));
                     C && !FromEditor; C = C->Parent())
                    FromEditor = C == EditorControl;
                if (!FromEditor)
                    framework::SetFocus(Editor);
                else if (framework::TCustomForm* Form = framework::GetParentForm(this))
                    Form->Perform(WM_NEXTDLGCTL, 1, 0);
                return;
            }
            [[fallthrough]];
        case WM_KILLFOCUS:
            TCtlTableAncestor::WndProc(M);
            if (M.Msg == WM_KILLFOCUS && FEditingCell && !FEditorHidden) return;  // the editor has it
            // The bracket does most of the repainting: without an open editor both of its ends
            // record the active cell or row, and with FFocused changed in between they are painted
            // in the new focus colours.
            BeginUpdate();
            FFocused = M.Msg == WM_SETFOCUS;
            if (HasOption(otoBrowseRow)) InvalidateRow(FActiveRow);
            EndUpdate();
            return;
        case WM_CANCELMODE:
            // Another window takes the mouse: no extended selection, no drag selection.
            FExtend = false;
            if (FMouse == msDragSelecting) FMouse = msIdle;
            TCtlTableAncestor::WndProc(M);
            return;
        case TM_QUERYOPTIONS:
            M.Result = FOptions;
            return;
        case TM_QUERYCOLOR:
            M.Result = static_cast<LRESULT>(Color());
            return;
        case TM_QUERYFONT:
            M.Result = reinterpret_cast<LRESULT>(&Font());
            // The address of the grid's own font, which remains the grid's property; it is valid
            // only as long as the grid.
            return;
        case TM_QUERYLOCKEDCOLS:
            M.Result = FLockedCols;
            return;
        case TM_QUERYLOCKEDROWS:
            M.Result = FLockedRows;
            return;
        case TM_QUERYACTIVECOL:
            M.Result = FActiveCol;
            return;
        case TM_QUERYACTIVEROW:
            M.Result = FActiveRow;
            return;
        case TM_REMOVECELL:
            // Handled like the removal of the component, so the grid lets go of the cell even if
            // that lives on.
            Notification(reinterpret_cast<TComponent*>(M.LParam), opRemove);
            M.Result = 0;
            return;
        case TM_RESOLVEREFS:
            // Follows each CreateWnd. Names are resolved to cells first, since only then are the
            // cells in use known; these are registered only if the list is still empty.
            BeginUpdate();
            ResolveCellReferences();
            FColumns->ResolvePendingNames();
            if (Cells().empty()) {
                if (FLockedRowsCell) RegisterCell(FLockedRowsCell);
                for (int32_t C = 0; C < ColCount(); ++C)
                    if (auto* Cell = FColumns->DefaultCell(C)) RegisterCell(Cell);
            }
            InvalidateTable();
            EndUpdate();
            return;
        case CM_COLORCHANGED:
        case CM_FONTCHANGED:
            // The base class deals with the change first, so cells told afterwards find the new
            // font or colour.
            TCtlTableAncestor::WndProc(M);
            BeginUpdate();
            NotifyCellsTableChanged();
            InvalidateTable();
            EndUpdate();
            return;
        default:
            TCtlTableAncestor::WndProc(M);
    }
}

}  // namespace grid
