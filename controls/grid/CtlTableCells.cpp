/*
 * Draws and edits text, column headings, glyphs and check boxes in the grid. Painting fills the
 * background, then draws text through CtlDrawCellText or copies one picture out of a glyph strip.
 * StartEditing creates an editor window owned by the grid that holds the working value;
 * SaveEditedData writes it to the owner's record if the kind fits, and StopEditing saves on
 * request and then frees the window. The editors let the cell filter key presses and post those
 * the grid claims back to it. Glyph strips live in one reference-counted manager, so several cells
 * can share a bitmap, and the check box is a glyph cell with two or three active states.
 */
#include "controls/grid/CtlTableCells.h"

#include <algorithm>
#include <cassert>
#include <mutex>

#include "framework/core/SysUtils.h"
#include "framework/graphics/Gdi.h"
#include "framework/ui/Resources.h"

namespace grid {

using namespace framework;

namespace {
// Frees an open editor window; the pointer is cleared first so that the removal notice finds none.
template <class TEditor>
void FreeEditor(TEditor*& Editor) {
    // The parameter refers to the cell's own field, so a second call, or one with no editor open,
    // does nothing.
    if (!Editor) return;
    TEditor* Doomed = Editor;
    Editor = nullptr;
    Doomed->Free();
}

// A placement that is neither left nor right, otaDefault included, is treated as centred
// horizontally; the vertical pair below works the same way.
bool IsLeft(TCtlTblAdjust A) {
    return A == otaTopLeft || A == otaCenterLeft || A == otaBottomLeft;
}
bool IsRight(TCtlTblAdjust A) {
    return A == otaTopRight || A == otaCenterRight || A == otaBottomRight;
}
bool IsTop(TCtlTblAdjust A) {
    return A == otaTopLeft || A == otaTopCenter || A == otaTopRight;
}
bool IsBottom(TCtlTblAdjust A) {
    return A == otaBottomLeft || A == otaBottomCenter || A == otaBottomRight;
}
constexpr int MaxShortString = 255;
}  // namespace

uint32_t CtlCellTextFormat(TCtlTblAdjust Adjust, bool WordWrap, bool TooWide) {
    auto Horizontal = [](TCtlTblAdjust A) -> uint32_t {
        return IsLeft(A) ? DT_LEFT : IsRight(A) ? DT_RIGHT : DT_CENTER;
    };
    // Wrapped text gets no vertical flag, because DrawText honours DT_VCENTER and DT_BOTTOM only
    // together with DT_SINGLELINE. DT_NOPREFIX makes an ampersand show as itself.
    if (WordWrap) return DT_WORDBREAK | DT_NOPREFIX | Horizontal(Adjust);
    uint32_t Flags = DT_SINGLELINE | DT_NOPREFIX;
    // Text wider than the cell is set to the left whatever the placement, so that its beginning
    // stays visible. A fitting text with otaCenterRight gets DT_RIGHT and DT_VCENTER.
    Flags |= TooWide ? DT_LEFT : Horizontal(Adjust);
    // Top placement needs no flag, since DT_TOP is 0.
    if (IsBottom(Adjust))
        Flags |= DT_BOTTOM;
    else if (!IsTop(Adjust))
        Flags |= DT_VCENTER;
    return Flags;
}

std::string CtlColumnLetters(int32_t N) {
    std::string Letters;
    // These letters have no zero digit, so N is lowered by one before each division. For 28: N
    // becomes 27, 27 % 26 = 1 gives B, 27 / 26 = 1; then N becomes 0 and gives A, so the result is
    // AB. 26 gives Z, and zero or less gives an empty string.
    while (N > 0) {
        --N;
        Letters.insert(Letters.begin(), static_cast<char>('A' + N % 26));
        N /= 26;
    }
    return Letters;
}

// ---- Text cells ----

void TCtlTCBaseString::SetUseASCIIZStrings(bool Value) {
    if (Value == FUseASCIIZStrings) return;
    FUseASCIIZStrings = Value;
    NotifyChanged();
}

void TCtlTCBaseString::SetUseWordWrap(bool Value) {
    if (Value == FUseWordWrap) return;
    FUseWordWrap = Value;
    NotifyChanged();
}

void CtlDrawCellText(TCanvas& Canvas, const TRect& CellRect, const std::string& Text,
                     const TCtlCellAttributes& CellAttr, bool WordWrap, int Margin) {
    // The font must be in the canvas before TextWidth measures with it below.
    if (CellAttr.Font) Canvas.Font.Assign(*CellAttr.Font);
    Canvas.Font.Color = CellAttr.FontColor;
    // Half the margin goes on each side: a margin of 4 insets the text by 2 pixels, and a cell 100
    // wide leaves 96 for it.
    const int Half = Margin / 2;
    TRect R = Rect(CellRect.Left + Half, CellRect.Top + Half, CellRect.Right - Half, CellRect.Bottom - Half);
    const bool TooWide = !WordWrap && Canvas.TextWidth(Text) > R.Width();
    const uint32_t Flags = CtlCellTextFormat(CellAttr.Adjust, WordWrap, TooWide);
    auto Draw = [&](int Dx, int Dy, TColor Color) {
        TRect At = Rect(R.Left + Dx, R.Top + Dy, R.Right + Dx, R.Bottom + Dy);
        Canvas.Font.Color = Color;
        DrawText(Canvas.Handle(), Text, At, Flags);
    };
    // With a clear brush the text draws no background, so the second pass does not wipe out the
    // highlight under it.
    Canvas.Brush.Style = bsClear;
    // The highlight copy goes first, shifted one pixel up and left for raised text or down and
    // right for lowered text, and the normal text then covers most of it.
    if (CellAttr.TextStyle == tsRaised) Draw(-1, -1, CellAttr.FontHiColor);
    if (CellAttr.TextStyle == tsLowered) Draw(1, 1, CellAttr.FontHiColor);
    Draw(0, 0, CellAttr.FontColor);
    // Leaves the canvas with a solid brush for whatever is painted next.
    Canvas.Brush.Style = bsSolid;
}

void TCtlTCBaseString::DrawCellText(TCanvas& Canvas, const TRect& CellRect, const std::string& Text,
                                    const TCtlCellAttributes& CellAttr) {
    CtlDrawCellText(Canvas, CellRect, Text, CellAttr, FUseWordWrap, Margin());
}

void TCtlTCBaseString::Paint(TCanvas& TableCanvas, const TRect& CellRect, int32_t RowNum, int32_t ColNum,
                             const TCtlCellAttributes& CellAttr, const TCtlCellValue* Data) {
    // The background is filled before any test, so an invisible cell or one without text is still
    // cleared.
    TCtlBaseTableCell::Paint(TableCanvas, CellRect, RowNum, ColNum, CellAttr, Data);
    if (CellAttr.Access == otxInvisible) return;
    std::string Text;
    // With no record at all the designer shows row and column, such as 2:3. A record of another
    // kind leaves just the background.
    if (Data && Data->Kind == TCtlCellValue::cvString)
        Text = Data->Text.substr(0, MaxShortString);
    else if (!Data && Designing())
        Text = std::to_string(RowNum) + ":" + std::to_string(ColNum);
    else
        return;
    if (!Text.empty()) DrawCellText(TableCanvas, CellRect, Text, CellAttr);
}

bool TCtlTCCustomString::SaveText(const std::string& Text, TCtlCellValue* Data) const {
    if (!Data) return false;
    // An empty record (cvNone) is accepted and becomes a string record. Any other kind stops a
    // debug build and is refused in a release build, with Data untouched.
    if (Data->Kind != TCtlCellValue::cvString && Data->Kind != TCtlCellValue::cvNone) {
        assert(!"string cell given a value of another kind");
        return false;
    }
    // The smallest limit wins: a maximum length of 40 and a capacity of 20 keep 20 characters. A
    // value of 0 in either sets no limit of its own, and 255 always holds.
    size_t Limit = MaxShortString;
    if (FMaxLength > 0) Limit = std::min<size_t>(Limit, FMaxLength);
    if (Data->Capacity > 0) Limit = std::min<size_t>(Limit, static_cast<size_t>(Data->Capacity));
    Data->Kind = TCtlCellValue::cvString;
    Data->Text = Text.substr(0, Limit);
    return true;
}

// ---- The edit-box cell's editor ----

TCtlTCStringEdit::TCtlTCStringEdit(TComponent* AOwner, TCtlTCCustomString* Cell)
    : TEdit(AOwner), FCell(Cell) {}

void TCtlTCStringEdit::WndProc(TMessage& M) {
    switch (M.Msg) {
        case WM_CHAR: {
            const auto Char = M.WParamLo();
            // Tab, Enter and Escape are kept from the edit control, as they act as key presses and
            // not as text.
            if (Char != '\t' && Char != '\r' && Char != 27) TEdit::WndProc(M);
            // The length is read after the edit control has taken the character. Advancing is a
            // posted right-arrow key, so the grid makes the move.
            if (FCell->ShouldAutoAdvance(Text().size())) FCell->ForwardKey(VK_RIGHT, 0);
            return;
        }
        case WM_GETDLGCODE:
            // The base class sets M.Result, so the grid's flags are added afterwards. They keep
            // the dialog from using up Tab or Enter before the editor sees them.
            TEdit::WndProc(M);
            if (FCell->TableTabToArrow()) M.Result |= DLGC_WANTTAB;
            if (FCell->TableEnterToArrow()) M.Result |= DLGC_WANTALLKEYS;
            return;
        case CM_WANTSPECIALKEY: {
            // A dialog key the grid requires (Escape closes the editor) is not the form's; an editor
            // that is always open has nothing to close, and leaves Escape to the form.
            TMessage Down{WM_KEYDOWN, M.WParam, M.LParam, 0};
            // The message is recast as a key press because the filter reads keys in that form; M
            // itself is changed only by the result.
            TWMKey Key{Down};
            M.Result = FCell->FilterTableKey(Key) == okcRequired && !FCell->TableAlwaysEditing() ? 1 : 0;
            return;
        }
        case WM_KEYDOWN: {
            TWMKey Key{M};
            const uint16_t Code = Key.CharCode();
            bool Forward = false;
            // A required key goes to the grid, an unclaimed one stays here, and a wanted one goes
            // only if the editor has no use for it at the present caret position.
            auto Claim = FCell->FilterTableKey(Key);
            switch (Claim) {
                case okcRequired:
                    Forward = true;
                    break;
                case okcWanted: {
                    const int Len = static_cast<int>(Text().size());
                    // A single-line editor has no use for the vertical keys. Left leaves only from
                    // position 0 with nothing selected. Right leaves if the selection ends at the
                    // end of the text and is either empty or the whole text: in abc, a caret at 3
                    // or all three characters selected leaves, while a selection of just bc stays,
                    // so that the key can first collapse it.
                    if (Code == VK_PRIOR || Code == VK_NEXT || Code == VK_UP || Code == VK_DOWN)
                        Forward = true;
                    else if (Code == VK_LEFT)
                        Forward = FCell->AutoAdvanceLeftRight() && SelLength() == 0 && SelStart() == 0;
                    else if (Code == VK_RIGHT)
                        Forward = FCell->AutoAdvanceLeftRight() && SelStart() + SelLength() == Len &&
                                  (SelLength() == 0 || SelStart() == 0);
                    break;
                }
                case okcNone:
                    break;
            }
            // A key goes to the grid or to the edit control, not to both, so it has one effect.
            if (Forward)
                FCell->ForwardKey(Code, M.LParam);
            else
                TEdit::WndProc(M);
            return;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // The edit control completes its own focus work before the grid is told.
            TEdit::WndProc(M);
            FCell->ReportEditorFocus(M);
            return;
        default:
            TEdit::WndProc(M);
    }
}

TCtlTCCustomString::~TCtlTCCustomString() {
    // The grid owns the editor, so it would outlive the cell and keep a pointer to it if it were
    // not freed here.
    FreeEditor(FEditor);
}

TCtlTCStringEdit* TCtlTCCustomString::CreateEditor() {
    return NewComponent<TCtlTCStringEdit>(Table(), this);
}

void TCtlTCCustomString::StartEditing(int32_t, int32_t, const TRect& CellRect,
                                      const TCtlCellAttributes& CellAttr, TCtlTblEditorStyle CellStyle,
                                      const TCtlCellValue* Data) {
    if (!Table()) return;
    // A cell has at most one editor. Starting again discards the open one together with any text
    // not yet saved.
    FreeEditor(FEditor);
    FEditor = CreateEditor();
    FEditor->SetText(Data && Data->Kind == TCtlCellValue::cvString ? Data->Text : std::string());
    // Cleared after the text is loaded, so that EditorModified reports only later changes.
    FEditor->SetModified(false);
    FEditor->SetColor(CellAttr.Color);
    if (CellAttr.Font) FEditor->Font().Assign(*CellAttr.Font);
    // Set after Assign so that the resolved colour replaces the one that came with the font.
    FEditor->Font().Color = CellAttr.FontColor;
    FEditor->SetMaxLength(FMaxLength);
    FEditor->BorderStyle = CellStyle == tesBorder ? bsSingle : bsNone;
    FEditor->SetCtl3D(CellStyle == tes3D);
    // Attached after SetText, so loading the first value does not raise the cell's OnChange.
    FEditor->OnChange = OnChange;
    PlaceEditor(*FEditor, CellRect);
}

bool TCtlTCCustomString::SaveEditedData(TCtlCellValue* Data) {
    return FEditor && SaveText(FEditor->Text(), Data);
}

void TCtlTCCustomString::StopEditing(bool SaveValue, TCtlCellValue* Data) {
    // The value has to be read before the editor is freed. The result is not used: the editor
    // closes even if the record refuses the value.
    if (SaveValue && Data) SaveEditedData(Data);
    FreeEditor(FEditor);
}

void TCtlTCCustomString::Notification(TComponent* AComponent, TOperation Operation) {
    TCtlTCBaseString::Notification(AComponent, Operation);
    // The grid may free the editor first, for instance when it is destroyed itself; clearing the
    // field keeps the methods below from using a dead window.
    if (Operation == opRemove && AComponent == FEditor) FEditor = nullptr;
}

TWinControl* TCtlTCCustomString::EditControl() const {
    return FEditor;
}
HWND TCtlTCCustomString::EditHandle() const {
    // The answer is 0 both without an editor and while the editor's window does not exist yet.
    return FEditor && FEditor->HandleAllocated() ? FEditor->Handle() : 0;
}
void TCtlTCCustomString::EditHide() {
    if (FEditor) FEditor->Hide();
}
void TCtlTCCustomString::EditMove(const TRect& CellRect) {
    if (!FEditor) return;
    FEditor->SetBounds(CellRect.Left, CellRect.Top, CellRect.Width(), CellRect.Height());
    // Moving also shows the editor again, which undoes an earlier EditHide.
    FEditor->Show();
    FEditor->Repaint();
}
bool TCtlTCCustomString::EditorModified() const {
    // Without an open editor the answer is no, while the base class says yes.
    return FEditor && FEditor->Modified();
}

// ---- Column heading ----

TCtlTCColHead::TCtlTCColHead(TComponent* AOwner) : TCtlTCBaseString(AOwner) {
    SetAccess(otxReadOnly);
    SetUseASCIIZStrings(false);
}

void TCtlTCColHead::SetHeadings(TStrings* Value) {
    FHeadings.Assign(Value);
    NotifyChanged();
}

void TCtlTCColHead::SetShowActiveCol(bool Value) {
    FShowActiveCol = Value;
    NotifyChanged();
}

void TCtlTCColHead::SetShowLetters(bool Value) {
    FShowLetters = Value;
    NotifyChanged();
}

void TCtlTCColHead::ColumnsChanged(int32_t ColNum1, int32_t ColNum2, TCtlTblActions Action) {
    // Keeps the heading list in step with the columns. The list may be shorter than the grid, so
    // an index past its end is not an error.
    const int32_t Count = FHeadings.Count();
    switch (Action) {
        case taInsert:
            // Inserting at 1 into A, B, C gives A, an empty heading, B, C. At the very end an
            // empty heading is added; further out nothing changes.
            if (ColNum1 >= 0 && ColNum1 < Count)
                FHeadings.Insert(ColNum1, "");
            else if (ColNum1 == Count)
                FHeadings.Add("");
            break;
        case taDelete:
            if (ColNum1 >= 0 && ColNum1 < Count) FHeadings.Delete(ColNum1);
            break;
        case taExchange: {
            // An empty list has nothing to swap and stays empty. Otherwise it is padded up to the
            // higher index first: with two headings, exchanging 0 and 4 makes the list five long.
            if (Count == 0) break;
            const int32_t High = std::max(ColNum1, ColNum2);
            while (FHeadings.Count() <= High) FHeadings.Add("");
            if (ColNum1 >= 0 && ColNum2 >= 0) FHeadings.Exchange(ColNum1, ColNum2);
            break;
        }
        default:
            break;
    }
}

std::string TCtlTCColHead::HeadingText(int32_t ColNum, const TCtlCellValue* Data) {
    // Letters win over the data, and the data over the list. Lettering starts after the locked
    // columns: with one locked, column 1 gives 1 - 1 + 1 = 1, which is A, and column 0 gives 0 and
    // no text.
    if (FShowLetters) return CtlColumnLetters(ColNum - TableLockedCols() + 1);
    if (Data && Data->Kind == TCtlCellValue::cvString) return Data->Text.substr(0, MaxShortString);
    if (ColNum >= 0 && ColNum < FHeadings.Count()) return FHeadings.Strings(ColNum);
    return {};
}

void TCtlTCColHead::Paint(TCanvas& TableCanvas, const TRect& CellRect, int32_t RowNum, int32_t ColNum,
                          const TCtlCellAttributes& CellAttr, const TCtlCellValue* Data) {
    // Works on a copy, in which a colour or font set on the heading itself overrides what was
    // resolved for the cell.
    TCtlCellAttributes Attr = CellAttr;
    if (!TableColor()) Attr.Color = Color();
    if (!TableFont()) {
        Attr.Font = &Font();
        Attr.FontColor = Font().Color;
    }
    // Without a grid window the query would answer 0 and mark column 0 as active; -1 matches no
    // column.
    const int32_t Active = Table() && Table()->HandleAllocated() ? TableActiveCol() : -1;
    if (FShowActiveCol && ColNum == Active) {
        // Names the base class directly to fill the background without drawing the heading, as the
        // marker takes the place of the text.
        TCtlBaseTableCell::Paint(TableCanvas, CellRect, RowNum, ColNum, Attr, Data);
        const int W = CellRect.Width(), H = CellRect.Height();
        // The marker measures a third of the shorter side. In a centred cell of 60 by 24, S is 8,
        // X is 26 and Y is 8, so the triangle has its top corners at 26 and 34 and its tip at 30,
        // 16.
        const int S = std::min(W, H) / 3;
        const int X = IsLeft(Attr.Adjust) ? Margin() : IsRight(Attr.Adjust) ? W - Margin() - S : (W - S) / 2;
        const int Y = IsTop(Attr.Adjust) ? Margin() : IsBottom(Attr.Adjust) ? H - Margin() - S : (H - S) / 2;
        const int L = CellRect.Left + X, T = CellRect.Top + Y;
        TableCanvas.Brush.Color = Attr.FontColor;
        TableCanvas.Pen.Color = Attr.FontColor;
        TableCanvas.Polygon({{L, T}, {L + S, T}, {L + S / 2, T + S}});
        return;
    }
    // Passing a record even for an empty heading keeps the text painter from showing its designer
    // text.
    const TCtlCellValue Text = TCtlCellValue::String(HeadingText(ColNum, Data));
    TCtlTCBaseString::Paint(TableCanvas, CellRect, RowNum, ColNum, Attr, &Text);
}

// ---- Glyph resources ----

namespace {
constexpr const char* CheckGlyphsResource = "CTLTCCHECKGLYPHS";
constexpr int CheckGlyph = 14;
}  // namespace

void CtlRegisterCheckGlyphs() {
    static std::once_flag Once;
    // May be called repeatedly and from several threads; the resource is registered once.
    std::call_once(Once, [] {
        RegisterBitmapResource(CheckGlyphsResource, [](TBitmap& B) {
            B.SetPixelFormat(pf4bit);
            // Three squares of 14 pixels side by side: unchecked, checked, grayed. Recount finds
            // the number from the size, 42 / 14 = 3.
            B.SetSize(3 * CheckGlyph, CheckGlyph);
            TCanvas& C = B.Canvas();
            C.Brush.Color = clWhite;
            C.FillRect(Rect(0, 0, 3 * CheckGlyph, CheckGlyph));
            for (int G = 0; G < 3; ++G) {
                const int X = G * CheckGlyph;
                C.Brush.Color = G == 2 ? clSilver : clWhite;
                // The box leaves a one-pixel white edge. The glyph cell takes its transparent
                // colour from the bottom-left pixel, which lies in that edge.
                C.FillRect(Rect(X + 1, 1, X + 13, 13));
                C.Brush.Color = clBlack;
                C.FrameRect(Rect(X + 1, 1, X + 13, 13));
                if (G == 0) continue;
                C.Pen.Color = G == 2 ? clGray : clBlack;
                for (int D = 0; D < 2; ++D) {  // a two-pixel tick
                    C.MoveTo(X + 4, 6 + D);
                    C.LineTo(X + 6, 8 + D);
                    C.LineTo(X + 11, 3 + D);
                }
            }
        });
    });
}

TGlyphResourceManager& TGlyphResourceManager::Instance() {
    static TGlyphResourceManager Manager;
    return Manager;
}

TGlyphResourceManager::TGlyphResourceManager() {
    // The resource must be registered before it can be loaded below.
    CtlRegisterCheckGlyphs();
    auto Node = std::make_unique<TNode>();
    Node->Bitmap = std::make_unique<TBitmap>();
    LoadBitmapResource(*Node->Bitmap, CheckGlyphsResource);
    Node->Users = 1;  // held by the manager
    FDefault = Node.get();
    FNodes.push_back(std::move(Node));
}

TGlyphResourceManager::TNode* TGlyphResourceManager::DefaultNode() {
    // The caller gets a count of its own and must give it back through Release. The manager's own
    // count keeps the default strip alive when all others are returned.
    ++FDefault->Users;
    return FDefault;
}

TGlyphResourceManager::TNode* TGlyphResourceManager::AddBitmap(const TBitmap& Bitmap) {
    auto Node = std::make_unique<TNode>();
    Node->Bitmap = std::make_unique<TBitmap>();
    // The bitmap is copied, so the caller keeps its own. The count of 1 set next belongs to the
    // caller.
    Node->Bitmap->Assign(Bitmap);
    Node->Users = 1;
    FNodes.insert(FNodes.begin(), std::move(Node));
    return FNodes.front().get();
}

bool TGlyphResourceManager::Contains(const TNode* Node) const {
    // Compares addresses without reading through Node, so a null pointer simply gives false.
    return std::any_of(FNodes.begin(), FNodes.end(), [Node](const auto& N) { return N.get() == Node; });
}

void TGlyphResourceManager::Release(TNode* Node) {
    if (!Contains(Node)) return;
    // The last user takes the node and its bitmap along, so Node must not be used after this call.
    if (--Node->Users <= 0) std::erase_if(FNodes, [Node](const auto& N) { return N.get() == Node; });
}

TGlyphResourceManager::TNode* TGlyphResourceManager::Share(TNode* Node, TNode* Old) {
    // Node and Old must differ: if Old were the same node with a single user, it would be gone
    // before the test below and the default would come back. The node returned is already counted
    // for the caller.
    Release(Old);
    if (!Contains(Node)) return DefaultNode();
    ++Node->Users;
    return Node;
}

TCtlCellGlyphs::TCtlCellGlyphs() : FNode(TGlyphResourceManager::Instance().DefaultNode()) {
    Recount();
}

TCtlCellGlyphs::~TCtlCellGlyphs() {
    TGlyphResourceManager::Instance().Release(FNode);
}

void TCtlCellGlyphs::Recount() {
    // Both counts start at 1 and change only if the width is a whole multiple of the height: 42 by
    // 14 gives 3, 40 by 14 stays at 1. An active count set earlier is lost here.
    FGlyphCount = FActiveGlyphCount = 1;
    const TBitmap* B = FNode->Bitmap.get();
    if (B->Height() >= 1 && B->Width() % B->Height() == 0 && B->Width() > 0)
        FGlyphCount = FActiveGlyphCount = B->Width() / B->Height();
}

void TCtlCellGlyphs::Assign(TPersistent* Source) {
    auto& Manager = TGlyphResourceManager::Instance();
    if (!Source) {
        // No source means back to the default strip; if that is already in use, no counts are
        // touched.
        if (!IsDefault()) FNode = Manager.Share(nullptr, FNode);
    } else if (auto* Other = dynamic_cast<TCtlCellGlyphs*>(Source)) {
        // The two objects then share one node instead of copying the bitmap. The glyph counts are
        // worked out again from the bitmap, not taken from the source.
        if (Other->FNode != FNode) FNode = Manager.Share(Other->FNode, FNode);
    } else {
        TPersistent::Assign(Source);
        return;
    }
    Recount();
    Changed();
}

void TCtlCellGlyphs::SetBitMap(const TBitmap* Value) {
    auto& Manager = TGlyphResourceManager::Instance();
    TGlyphResourceManager::TNode* Old = FNode;
    // The new node is made before the old one is released, since Value may be the very bitmap the
    // old node holds.
    FNode = Value ? Manager.AddBitmap(*Value) : Manager.DefaultNode();
    Manager.Release(Old);
    Recount();
    Changed();
}

bool TCtlCellGlyphs::IsDefault() const {
    return FNode == TGlyphResourceManager::Instance().PeekDefault();
}

void TCtlCellGlyphs::SetIsDefault(bool Value) {
    if (Value) {
        Assign(nullptr);
    } else {
        // Puts a copy of the current strip in a node of its own: the picture stays the same, but
        // IsDefault turns false.
        TBitmap Copy;
        Copy.Assign(*FNode->Bitmap);
        SetBitMap(&Copy);
    }
}

void TCtlCellGlyphs::SetGlyphCount(int Value) {
    if (Value == FGlyphCount) return;
    // Overrides the count derived from the size and makes all glyphs active. A strip of 40 by 10
    // counts 4; setting 2 makes each glyph 20 wide in Paint.
    FGlyphCount = FActiveGlyphCount = Value;
    Changed();
}

void TCtlCellGlyphs::SetActiveGlyphCount(int Value) {
    // A value outside 1 to the glyph count is ignored, not clamped.
    if (Value == FActiveGlyphCount || Value <= 0 || Value > FGlyphCount) return;
    FActiveGlyphCount = Value;
    Changed();
}

int32_t CtlNextGlyph(int32_t Index, int Active) {
    // With three active glyphs the steps run 0, 1, 2, 0; the function below runs the other way,
    // from 0 to 2. With none active both give 0.
    return Index + 1 >= Active ? 0 : Index + 1;
}
int32_t CtlPreviousGlyph(int32_t Index, int Active) {
    return Index <= 0 ? std::max(Active - 1, 0) : Index - 1;
}

// ---- Glyph and check-box cells ----

TCtlTCCustomGlyph::TCtlTCCustomGlyph(TComponent* AOwner) : TCtlBaseTableCell(AOwner) {
    SetAcceptActivationClick(true);
    FGlyphs.OnChange = [this](TObject*) { GlyphsChanged(); };
}

void TCtlTCCustomGlyph::SetCellGlyphs(TCtlCellGlyphs* Value) {
    // A refused strip leaves the present one in place without any notice.
    if (AcceptGlyphs(Value)) FGlyphs.Assign(Value);
}

bool TCtlTCCustomGlyph::AcceptGlyphs(TCtlCellGlyphs*) {
    return true;
}

int32_t TCtlTCCustomGlyph::GlyphIndex(int32_t RowNum, const TCtlCellValue* Data) {
    const int Active = FGlyphs.ActiveGlyphCount();
    // -1 stands for nothing to draw, as with a record of another kind. An index past the end is
    // lowered to the last active glyph: 5 with two active becomes 1.
    int32_t Index = -1;
    if (Data && Data->Kind == TCtlCellValue::cvGlyph)
        Index = Data->Index;
    else if (!Data && Designing() && Active > 0)
        Index = RowNum % Active;
    if (Index >= Active) Index = Active - 1;
    return Index;
}

bool TCtlTCCustomGlyph::SaveIndex(int32_t Index, TCtlCellValue* Data) {
    if (!Data) return false;
    // An empty record is turned into a glyph record; another kind is refused and left as it was.
    if (Data->Kind != TCtlCellValue::cvGlyph && Data->Kind != TCtlCellValue::cvNone) {
        assert(!"glyph cell given a value of another kind");
        return false;
    }
    *Data = TCtlCellValue::Glyph(Index);
    return true;
}

void TCtlTCCustomGlyph::Paint(TCanvas& TableCanvas, const TRect& CellRect, int32_t RowNum, int32_t ColNum,
                              const TCtlCellAttributes& CellAttr, const TCtlCellValue* Data) {
    TCtlBaseTableCell::Paint(TableCanvas, CellRect, RowNum, ColNum, CellAttr, Data);
    int32_t Index = GlyphIndex(RowNum, Data);
    TBitmap* Bitmap = FGlyphs.BitMap();
    if (Index < 0 || CellAttr.Access == otxInvisible || !Bitmap || Bitmap->Empty()) return;
    int GlyphW = Bitmap->Width();
    const int Count = FGlyphs.GlyphCount();
    // A strip 42 wide with three glyphs gives 14 each. An index past the count falls back to the
    // first glyph.
    if (Count > 1) {
        GlyphW = Bitmap->Width() / Count;
        if (Index >= Count) Index = 0;
    } else {
        Index = 0;
    }
    const int GlyphH = Bitmap->Height();
    // The margin keeps a glyph placed against an edge away from it; a centred glyph is cut only by
    // the cell itself (a 14-pixel box in a 20-pixel cell keeps its bottom edge).
    const TCtlTblAdjust A = CellAttr.Adjust;
    const bool Centred = !IsLeft(A) && !IsRight(A), Middle = !IsTop(A) && !IsBottom(A);
    // With a margin of 4, a 14-pixel glyph placed at the top of a 20-pixel cell is cut to 20 - 8 =
    // 12. The source starts at the glyph's top left, so its right and bottom edges are lost.
    const int W = std::min(GlyphW, CellRect.Width() - (Centred ? 0 : 2 * Margin()));
    const int H = std::min(GlyphH, CellRect.Height() - (Middle ? 0 : 2 * Margin()));
    if (W <= 0 || H <= 0) return;
    const TRect Source = Bounds(GlyphW * Index, 0, W, H);
    // Read at the full glyph height, not the cut height H, so a clipped glyph keeps the same
    // transparent colour. BrushCopy replaces that colour with the brush, which is why the brush
    // gets the cell's colour.
    const TColor Transparent = Bitmap->Canvas().Pixel(Source.Left, GlyphH - 1);
    const int X = IsLeft(A)    ? CellRect.Left + Margin()
                  : IsRight(A) ? CellRect.Right - Margin() - W
                               : CellRect.Left + (CellRect.Width() - W) / 2;
    const int Y = IsTop(A)      ? CellRect.Top + Margin()
                  : IsBottom(A) ? CellRect.Bottom - Margin() - H
                                : CellRect.Top + (CellRect.Height() - H) / 2;
    TableCanvas.Brush.Color = CellAttr.Color;
    TableCanvas.BrushCopy(Bounds(X, Y, W, H), Bitmap, Source, Transparent);
}

// ---- Glyph editing ----

TCtlTCGlyphEdit::TCtlTCGlyphEdit(TComponent* AOwner, TCtlTCCustomGlyph* Cell)
    : TCustomControl(AOwner), FCell(Cell) {
    ControlStyle &= ~csDoubleClicks;
    FAttr.Font = &FFont;
}

void TCtlTCGlyphEdit::SetIndex(int32_t Value) {
    const int Active = FCell->CellGlyphs().ActiveGlyphCount();
    // With two active glyphs the range is 0 to 1; with none it shrinks to 0 alone.
    Value = std::clamp(Value, 0, std::max(Active - 1, 0));
    if (Value == FIndex) return;
    FIndex = Value;
    // StartEditing sets the index before the editor is placed, when there may be no window to
    // repaint.
    if (HandleAllocated()) Repaint();
}

void TCtlTCGlyphEdit::Paint() {
    const TCtlCellValue Value = TCtlCellValue::Glyph(FIndex);
    // Drawing through the cell's own PaintCell makes the editor look like the cell, owner drawing
    // included.
    FCell->PaintCell(Canvas(), ClientRect(), FRowNum, FColNum, FAttr, &Value);
}

void TCtlTCGlyphEdit::WndProc(TMessage& M) {
    const int Active = FCell->CellGlyphs().ActiveGlyphCount();
    switch (M.Msg) {
        case WM_GETDLGCODE:
            // The arrow keys are asked for so that they arrive as key presses and can be passed on
            // to the grid.
            M.Result = DLGC_WANTARROWS;
            if (FCell->TableTabToArrow()) M.Result |= DLGC_WANTTAB;
            if (FCell->TableEnterToArrow()) M.Result |= DLGC_WANTALLKEYS;
            return;
        case WM_KEYDOWN: {
            TWMKey Key{M};
            const uint16_t Code = Key.CharCode();
            const TCtlTblKeyClaim Claim = FCell->FilterTableKey(Key);
            // Space steps the glyph, so it is kept here when the grid merely wants it and given up
            // only when the grid requires it.
            if (Claim == okcRequired || (Claim == okcWanted && Code != VK_SPACE)) {
                FCell->ForwardKey(Code, M.LParam);
                return;
            }
            TCustomControl::WndProc(M);
            // The step follows the base class's handling, and Code was read before it, so it goes
            // by the key as first received.
            if (Code == VK_SPACE) SetIndex(CtlNextGlyph(FIndex, Active));
            if (Code == VK_BACK) SetIndex(CtlPreviousGlyph(FIndex, Active));
            return;
        }
        case WM_LBUTTONDOWN:
            // Steps before the base class handles the click, so its mouse events find the new
            // glyph in place.
            SetIndex(CtlNextGlyph(FIndex, Active));
            TCustomControl::WndProc(M);
            return;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            TCustomControl::WndProc(M);
            FCell->ReportEditorFocus(M);
            return;
        default:
            TCustomControl::WndProc(M);
    }
}

TCtlTCCustomGlyph::~TCtlTCCustomGlyph() {
    // As with the text cell, the grid owns the editor, which points back to this cell and must not
    // outlive it.
    FreeEditor(FEditor);
}

TCtlTCGlyphEdit* TCtlTCCustomGlyph::CreateEditor() {
    return NewComponent<TCtlTCGlyphEdit>(Table(), this);
}

void TCtlTCCustomGlyph::StartEditing(int32_t RowNum, int32_t ColNum, const TRect& CellRect,
                                     const TCtlCellAttributes& CellAttr, TCtlTblEditorStyle CellStyle,
                                     const TCtlCellValue* Data) {
    if (!Table()) return;
    FreeEditor(FEditor);
    FEditor = CreateEditor();
    const int32_t Start = GlyphIndex(RowNum, Data);
    // Without data editing starts at glyph 0, not at the designer's row pattern. A record of
    // another kind yields -1, which also becomes 0.
    FEditor->SetIndex(Data ? std::max(Start, 0) : 0);
    FEditor->FRowNum = RowNum;
    FEditor->FColNum = ColNum;
    FEditor->FAttr = CellAttr;
    if (CellAttr.Font) FEditor->FFont.Assign(*CellAttr.Font);
    // The copied attributes still point to the caller's font, which may not last as long as the
    // editor. The editor repaints later, so it uses its own copy.
    FEditor->FAttr.Font = &FEditor->FFont;
    FEditor->SetColor(CellAttr.Color);
    FEditor->SetCtl3D(CellStyle == tes3D);
    PlaceEditor(*FEditor, CellRect);
    FEditor->Show();
}

bool TCtlTCCustomGlyph::SaveEditedData(TCtlCellValue* Data) {
    return FEditor && SaveIndex(FEditor->Index(), Data);
}

void TCtlTCCustomGlyph::StopEditing(bool SaveValue, TCtlCellValue* Data) {
    // The index must be taken from the editor before it is freed; a refused value does not keep it
    // open.
    if (SaveValue && Data) SaveEditedData(Data);
    FreeEditor(FEditor);
}

TWinControl* TCtlTCCustomGlyph::EditControl() const {
    return FEditor;
}
HWND TCtlTCCustomGlyph::EditHandle() const {
    return FEditor && FEditor->HandleAllocated() ? FEditor->Handle() : 0;
}
void TCtlTCCustomGlyph::EditHide() {
    if (FEditor) FEditor->Hide();
}
void TCtlTCCustomGlyph::EditMove(const TRect& CellRect) {
    if (!FEditor) return;
    FEditor->SetBounds(CellRect.Left, CellRect.Top, CellRect.Width(), CellRect.Height());
    FEditor->Show();
    FEditor->Repaint();
}

void TCtlTCCustomGlyph::Notification(TComponent* AComponent, TOperation Operation) {
    TCtlBaseTableCell::Notification(AComponent, Operation);
    // Forgets an editor that the grid has freed on its own.
    if (Operation == opRemove && AComponent == FEditor) FEditor = nullptr;
}

TCtlTCCustomCheckBox::TCtlTCCustomCheckBox(TComponent* AOwner) : TCtlTCCustomGlyph(AOwner) {
    // A three-picture strip starts with its first two glyphs active, so clicking goes 0, 1, 0 and
    // does not reach the grayed one.
    if (FGlyphs.ActiveGlyphCount() == 3) FGlyphs.SetActiveGlyphCount(2);
}

void TCtlTCCustomCheckBox::SetAllowGrayed(bool Value) {
    if (Value == FAllowGrayed) return;
    FAllowGrayed = Value;
    // Only the number of steps changes; the strip keeps its pictures, so the grayed one can be
    // switched back on.
    FGlyphs.SetActiveGlyphCount(Value ? 3 : 2);
}

void TCtlTCCustomCheckBox::GlyphsChanged() {
    FGlyphs.OnChange = nullptr;  // the count below must not come back here
    // A new strip has all its glyphs active after Recount, so the limit is applied again.
    FGlyphs.SetActiveGlyphCount(FAllowGrayed ? 3 : 2);
    FGlyphs.OnChange = [this](TObject*) { GlyphsChanged(); };
    NotifyChanged();
}

bool TCtlTCCustomCheckBox::AcceptGlyphs(TCtlCellGlyphs* Value) {
    // Null is refused as well, so it does not lead back to the default strip.
    return Value && Value->GlyphCount() == 3;
}

int32_t TCtlTCCustomCheckBox::GlyphIndex(int32_t RowNum, const TCtlCellValue* Data) {
    if (Data && Data->Kind == TCtlCellValue::cvCheck) {
        // The check state serves as the glyph index and gets the same limit: state 2 with two
        // active glyphs becomes 1, so a grayed value shows as checked.
        TCtlCellValue AsGlyph = TCtlCellValue::Glyph(Data->Check);
        return TCtlTCCustomGlyph::GlyphIndex(RowNum, &AsGlyph);
    }
    // A record of another kind is passed on as no data, which draws no glyph outside the designer.
    return TCtlTCCustomGlyph::GlyphIndex(RowNum,
                                         Data && Data->Kind == TCtlCellValue::cvGlyph ? Data : nullptr);
}

bool TCtlTCCustomCheckBox::SaveIndex(int32_t Index, TCtlCellValue* Data) {
    if (!Data) return false;
    // A glyph record can be painted by this cell but is not accepted for saving; the value goes
    // back as a check state from 0 to 2.
    if (Data->Kind != TCtlCellValue::cvCheck && Data->Kind != TCtlCellValue::cvNone) {
        assert(!"check-box cell given a value of another kind");
        return false;
    }
    *Data = TCtlCellValue::CheckState(static_cast<uint8_t>(std::clamp(Index, 0, 2)));
    return true;
}

}  // namespace grid
