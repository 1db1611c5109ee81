/*
 * Ties a cell component to one grid and supplies what its cell kinds share: a look that follows
 * the grid until it is set, attribute resolution, painting and the placing of editor windows.
 * SetTable stores the grid, and the count of users decides when the cell registers with it and
 * when it lets go. Colour and font are copies of the grid's, kept pending until the grid's window
 * exists and can answer a query. For drawing, ResolveAttributes layers the cell's settings, the
 * grid's changes and the defaults; PaintCell offers the result to the owner-draw event before
 * Paint. Keys and focus changes of an editor go back to the grid as posted messages.
 */
#include "controls/grid/CtlTableCell.h"

#include "framework/ui/Windows.h"

namespace grid {

using namespace framework;

TCtlBaseTableCell::TCtlBaseTableCell(TComponent* AOwner) : TCtlTableCellAncestor(AOwner) {
    // A change made directly through Font() ends up here and detaches the cell from the grid's
    // font. FCopyingFont marks the cell's own writes, which must not count as such a change.
    FFont.OnChange = [this] {
        if (FCopyingFont) return;
        FTableFont = false;
        NotifyChanged();
    };
}

TCtlBaseTableCell::~TCtlBaseTableCell() {
    // The handler captures this, so it is removed before the members are destroyed.
    FFont.OnChange = nullptr;
    if (FTable) FTable->UnregisterCell(this);
}

void TCtlBaseTableCell::SetTable(TCtlTableAncestor* Value) {
    if (Value == FTable) return;
    if (FTable) {
        // The pointer is converted to the ancestor type before it becomes an integer, since the
        // receiver can only cast it back to the exact type that was sent.
        if (FTable->HandleAllocated())
            FTable->Perform(TM_REMOVECELL, 0,
                            reinterpret_cast<LPARAM>(static_cast<TCtlTableCellAncestor*>(this)));
        FTable->RemoveFreeNotification(this);
    }
    FTable = Value;
    if (FTable) FTable->FreeNotification(this);
    // The notice and the user count belonged to the old grid. With the count at 0, the next
    // AddUser registers the cell with the new one.
    SetChangeNotice(nullptr);
    FUsers = 0;
    TableChanged();
}

void TCtlBaseTableCell::AddUser() {
    // Registration happens only on the step from 0 to 1, so a cell used in three places is
    // registered once and counts 3.
    if (FUsers == 0 && FTable) FTable->RegisterCell(this);
    ++FUsers;
}

void TCtlBaseTableCell::ReleaseUser() {
    // A surplus release is ignored, which keeps the count from going below 0.
    if (FUsers <= 0) return;
    if (--FUsers == 0 && FTable) {
        FTable->UnregisterCell(this);
        FTable->RemoveFreeNotification(this);
        FTable = nullptr;
        SetChangeNotice(nullptr);
    }
}

void TCtlBaseTableCell::Notification(TComponent* AComponent, TOperation Operation) {
    TCtlTableCellAncestor::Notification(AComponent, Operation);
    // The grid is being destroyed, so the pointer is dropped without sending it anything.
    if (Operation == opRemove && AComponent == FTable) {
        FTable = nullptr;
        SetChangeNotice(nullptr);
    }
}

intptr_t TCtlBaseTableCell::QueryTable(uint32_t Msg) const {
    // Without a window the answer is 0, which callers read as column 0, no locked columns or an
    // option that is off.
    if (!FTable || !FTable->HandleAllocated()) return 0;
    return static_cast<intptr_t>(FTable->Perform(Msg, 0, 0));
}

int32_t TCtlBaseTableCell::TableActiveCol() const {
    return static_cast<int32_t>(QueryTable(TM_QUERYACTIVECOL));
}
int32_t TCtlBaseTableCell::TableLockedCols() const {
    return static_cast<int32_t>(QueryTable(TM_QUERYLOCKEDCOLS));
}
bool TCtlBaseTableCell::TableTabToArrow() const {
    return QueryTable(TM_QUERYOPTIONS) & CtlTblOption(otoTabToArrow);
}
bool TCtlBaseTableCell::TableEnterToArrow() const {
    return QueryTable(TM_QUERYOPTIONS) & CtlTblOption(otoEnterToArrow);
}
bool TCtlBaseTableCell::TableAlwaysEditing() const {
    return QueryTable(TM_QUERYOPTIONS) & CtlTblOption(otoAlwaysEditing);
}

void TCtlBaseTableCell::FetchColor() {
    // Leaving early keeps FColorPending set, so a later Color() asks again once the window exists.
    if (!FTable || !FTable->HandleAllocated()) return;
    FColor = static_cast<TColor>(FTable->Perform(TM_QUERYCOLOR, 0, 0));
    FColorPending = false;
}

void TCtlBaseTableCell::FetchFont() {
    if (!FTable || !FTable->HandleAllocated()) return;
    // The grid answers with a pointer to its own font, which is copied. A null answer leaves FFont
    // as it was but still ends the pending state.
    if (auto* Grid = reinterpret_cast<TFont*>(FTable->Perform(TM_QUERYFONT, 0, 0))) {
        FCopyingFont = true;
        FFont.Assign(*Grid);
        FCopyingFont = false;
    }
    FFontPending = false;
}

TColor TCtlBaseTableCell::Color() {
    if (FTableColor && FColorPending) FetchColor();
    return FColor;
}

void TCtlBaseTableCell::SetColor(TColor Value) {
    FColor = Value;
    FTableColor = false;
    NotifyChanged();
}

TFont& TCtlBaseTableCell::Font() {
    if (FTableFont && FFontPending) FetchFont();
    return FFont;
}

void TCtlBaseTableCell::SetFont(const TFont& Value) {
    // Assign fires OnChange; the guard holds that back so that one notice goes out, after
    // FTableFont is already false.
    FCopyingFont = true;
    FFont.Assign(Value);
    FCopyingFont = false;
    FTableFont = false;
    NotifyChanged();
}

void TCtlBaseTableCell::SetTableColor(bool Value) {
    if (Value == FTableColor) return;
    FTableColor = Value;
    // Switching off keeps the last fetched colour as the cell's own; switching on fetches at once,
    // or later if there is no window.
    if (Value) {
        FColorPending = true;
        FetchColor();
    }
    NotifyChanged();
}

void TCtlBaseTableCell::SetTableFont(bool Value) {
    if (Value == FTableFont) return;
    FTableFont = Value;
    if (Value) {
        FFontPending = true;
        FetchFont();
    }
    NotifyChanged();
}

void TCtlBaseTableCell::SetMargin(int Value) {
    if (Value < 0 || Value == FMargin) return;
    FMargin = Value;
    NotifyChanged();
}

void TCtlBaseTableCell::SetAccess(TCtlTblAccess Value) {
    if (Value == FAccess) return;
    FAccess = Value;
    NotifyChanged();
}

void TCtlBaseTableCell::SetAdjust(TCtlTblAdjust Value) {
    if (Value == FAdjust) return;
    FAdjust = Value;
    NotifyChanged();
}

void TCtlBaseTableCell::SetTextHiColor(TColor Value) {
    if (Value == FTextHiColor) return;
    FTextHiColor = Value;
    NotifyChanged();
}

void TCtlBaseTableCell::SetTextStyle(TCtlTextStyle Value) {
    if (Value == FTextStyle) return;
    FTextStyle = Value;
    NotifyChanged();
}

void TCtlBaseTableCell::TableChanged() {
    if (!FTable) return;
    // Only the parts that still follow the grid are fetched again; a colour or font set on the
    // cell itself stays.
    if (FTableFont) {
        FFontPending = true;
        FetchFont();
    }
    if (FTableColor) {
        FColorPending = true;
        FetchColor();
    }
}

void TCtlBaseTableCell::ChangeScale(int M, int D) {
    // A font copied from the grid is not scaled here. A font of the cell's own is: size 8 with M
    // 120 and D 96 becomes 10.
    if (M == D || FTableFont) return;
    FCopyingFont = true;
    FFont.SetSize(MulDiv(FFont.Size(), M, D));
    FCopyingFont = false;
}

void TCtlBaseTableCell::ResolveAttributes(int32_t RowNum, int32_t ColNum, TCtlCellAttributes& CellAttr) {
    CellAttr.Access = FAccess;
    CellAttr.Adjust = FAdjust;
    CellAttr.Color = Color();
    if (CellAttr.Font) CellAttr.Font->Assign(Font());
    CellAttr.FontColor = Font().Color;
    CellAttr.FontHiColor = FTextHiColor;
    CellAttr.TextStyle = FTextStyle;
    // The grid comes after the cell's settings so that it can override them, and before the
    // defaults below, which replace only what both left open.
    if (FTable) FTable->ResolveCellAttributes(RowNum, ColNum, CellAttr);
    if (CellAttr.Access == otxDefault) CellAttr.Access = otxNormal;
    if (CellAttr.Adjust == otaDefault) CellAttr.Adjust = otaCenterLeft;
    if (CellAttr.Color == CtlNoCellColor) CellAttr.Color = clBtnFace;
}

bool TCtlBaseTableCell::DoOwnerDraw(TCanvas& TableCanvas, const TRect& CellRect, int32_t RowNum,
                                    int32_t ColNum, const TCtlCellAttributes& CellAttr,
                                    const TCtlCellValue* Data) {
    bool DoneIt = false;
    if (OnOwnerDraw) OnOwnerDraw(this, TableCanvas, CellRect, RowNum, ColNum, CellAttr, Data, DoneIt);
    return DoneIt;
}

void TCtlBaseTableCell::PaintCell(TCanvas& TableCanvas, const TRect& CellRect, int32_t RowNum, int32_t ColNum,
                                  const TCtlCellAttributes& CellAttr, const TCtlCellValue* Data) {
    // A handler that draws the cell must set DoneIt, otherwise Paint fills the rectangle over its
    // work.
    if (!DoOwnerDraw(TableCanvas, CellRect, RowNum, ColNum, CellAttr, Data))
        Paint(TableCanvas, CellRect, RowNum, ColNum, CellAttr, Data);
}

void TCtlBaseTableCell::Paint(TCanvas& TableCanvas, const TRect& CellRect, int32_t, int32_t,
                              const TCtlCellAttributes& CellAttr, const TCtlCellValue*) {
    TableCanvas.Brush.Color = CellAttr.Color;
    TableCanvas.Brush.Style = bsSolid;
    TableCanvas.FillRect(CellRect);
}

void TCtlBaseTableCell::CopyEventsTo(TWinControl& Editor) const {
    // The handlers are copied when the editor is placed, so one assigned to the cell afterwards
    // does not reach an editor already open.
    Editor.OnClick = OnClick;
    Editor.OnDblClick = OnDblClick;
    Editor.OnEnter = OnEnter;
    Editor.OnExit = OnExit;
    Editor.OnKeyDown = OnKeyDown;
    Editor.OnKeyUp = OnKeyUp;
    Editor.OnKeyPress = OnKeyPress;
    Editor.OnMouseDown = OnMouseDown;
    Editor.OnMouseUp = OnMouseUp;
    Editor.OnMouseMove = OnMouseMove;
}

void TCtlBaseTableCell::PlaceEditor(TWinControl& Editor, const TRect& CellRect) {
    Editor.FreeNotification(this);
    Editor.SetBounds(CellRect.Left, CellRect.Top, CellRect.Width(), CellRect.Height());
    Editor.Hint = FHint;
    Editor.SetShowHint(FShowHint);
    Editor.SetTabStop(false);
    CopyEventsTo(Editor);
    // The parent is set last, when bounds, hint and events are already in place.
    Editor.SetParent(FTable);
}

void TCtlBaseTableCell::ReportEditorFocus(const TMessage& M) const {
    // WParam is passed on unchanged; in both focus messages it names the other window taking part
    // in the change.
    PostToTable(M.Msg == WM_SETFOCUS ? TM_EDITORFOCUSED : TM_EDITORUNFOCUSED, M.WParam, 0);
}

void TCtlBaseTableCell::PostToTable(uint32_t Msg, uintptr_t WParam, intptr_t LParam) const {
    // Posting instead of sending lets the editor's current message handler finish before the grid
    // reacts.
    if (FTable && FTable->HandleAllocated()) PostMessage(FTable->Handle(), Msg, WParam, LParam);
}

void TCtlBaseTableCell::ForwardKey(uint16_t CharCode, intptr_t KeyData) const {
    PostToTable(WM_KEYDOWN, CharCode, KeyData);
}

TCtlTblKeyClaim TCtlBaseTableCell::FilterTableKey(TWMKey& Msg) {
    // Without a grid nobody claims the key, and it stays with the editor.
    return FTable ? FTable->FilterKey(Msg) : okcNone;
}

}  // namespace grid
