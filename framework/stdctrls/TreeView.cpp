/*
 * Implements a tree control that lays out, paints and scrolls its own rows. Nodes form a tree of
 * unique_ptr children under a hidden root, while the control keeps a cached flat list of the rows
 * now open, which painting, hit testing, keys and scrolling index by row number. Inserting,
 * deleting, sorting or expanding ends in ShapeChanged, which drops that cache, clamps the top row
 * and refreshes the scroll bar. Selection and expansion pass through SetSelected and DoExpand,
 * which ask a veto event first and report afterwards. Deletion calls NodeDeleting while the node
 * is still linked into the tree.
 */
#include "framework/stdctrls/TreeView.h"

#include <algorithm>

#include "framework/core/SysUtils.h"
#include "framework/stdctrls/ComCtrls.h"
#include "framework/stdctrls/ScrollCode.h"
#include "framework/ui/Hints.h"

namespace framework {

namespace {
// The noreturn mark lets TTreeNodes::Item end on this call without a return statement.
[[noreturn]] void TreeIndexError(int Index) {
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

// Dotted lines as the platform's tree draws them: every other pixel.
void DottedHLine(TCanvas& C, int X1, int X2, int Y, TColor Color) {
    // Starts on a pixel where x + Y is even: for X1 = 3, Y = 4 the sum 7 is odd, so dots fall at
    // 4, 6, 8. DottedVLine follows the same rule, so separate segments share one checkerboard.
    for (int x = X1 + ((X1 + Y) & 1); x < X2; x += 2) C.SetPixel(x, Y, Color);
}
void DottedVLine(TCanvas& C, int X, int Y1, int Y2, TColor Color) {
    // The parity depends on the absolute position, not on the segment's start, so pieces drawn row
    // by row join without a doubled or missing dot, even if the row height is odd.
    for (int y = Y1 + ((X + Y1) & 1); y < Y2; y += 2) C.SetPixel(X, y, Color);
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// TTreeNode

TTreeNode::TTreeNode(TTreeNodes* AOwner, TTreeNode* AParent) : FOwner(AOwner), FParent(AParent) {}
TTreeNode::~TTreeNode() = default;

TCustomTreeView* TTreeNode::TreeView() const {
    return FOwner->Owner();
}

void TTreeNode::SetText(const std::string& Value) {
    FText = Value;
    TreeView()->Invalidate();
}

void TTreeNode::SetImageIndex(int Value) {
    FImageIndex = Value;
    TreeView()->Invalidate();
}

void TTreeNode::SetSelectedIndex(int Value) {
    FSelectedIndex = Value;
    TreeView()->Invalidate();
}

void TTreeNode::SetHasChildren(bool Value) {
    FHasChildren = Value;
    // With neither children nor the flag announcing them there is nothing to keep open, so the
    // node falls back to closed.
    if (!Value && FChildren.empty()) FExpanded = false;
    TreeView()->ShapeChanged();
}

void TTreeNode::SetExpanded(bool Value) {
    if (Value)
        Expand(false);
    else
        Collapse(false);
}

// The recursion runs even when DoExpand refuses or the node was open already, so a veto on one
// node doesn't stop its descendants. The loop goes by index and reads the size again each time,
// since OnExpanding handlers run inside it and may add children.
void TTreeNode::Expand(bool Recurse) {
    TreeView()->DoExpand(this, true);
    if (Recurse)
        for (size_t i = 0; i < FChildren.size(); ++i) FChildren[i]->Expand(true);
}

// Works from the bottom up: deeper nodes close before this one. A selection far down is therefore
// handed up level by level, each step asking OnChanging, until it reaches this node or a handler
// refuses.
void TTreeNode::Collapse(bool Recurse) {
    if (Recurse)
        for (auto& c : FChildren) c->Collapse(true);
    TreeView()->DoExpand(this, false);
}

bool TTreeNode::Selected() const {
    return TreeView()->Selected() == this;
}

// Passing false clears the selection only if this node holds it; on another node it has no effect.
void TTreeNode::SetSelected(bool Value) {
    if (Value)
        TreeView()->SetSelected(this);
    else if (Selected())
        TreeView()->SetSelected(nullptr);
}

void TTreeNode::SetDropTarget(bool Value) {
    if (Value)
        TreeView()->SetDropTarget(this);
    else if (FDropTarget)
        TreeView()->SetDropTarget(nullptr);
}

TTreeNode* TTreeNode::Item(int Index) const {
    if (Index < 0 || Index >= Count()) TreeIndexError(Index);
    return FChildren[static_cast<size_t>(Index)].get();
}

// Searches the parent's list, so the cost grows with the number of siblings, and the sibling
// getters pay it too. The hidden root has no parent and gives -1.
int TTreeNode::Index() const {
    if (!FParent) return -1;
    const auto& s = FParent->FChildren;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i].get() == this) return static_cast<int>(i);
    return -1;
}

int TTreeNode::Level() const {
    int level = -1;  // the hidden root's children are level 0
    for (const TTreeNode* p = FParent; p; p = p->FParent) ++level;
    return level;
}

TTreeNode* TTreeNode::GetNextSibling() const {
    if (!FParent) return nullptr;
    int i = Index() + 1;
    return i < FParent->Count() ? FParent->Item(i) : nullptr;
}

TTreeNode* TTreeNode::GetPrevSibling() const {
    if (!FParent) return nullptr;
    int i = Index() - 1;
    return i >= 0 ? FParent->Item(i) : nullptr;
}

// Steps through the tree depth first, whether branches are open or not: first child, else the next
// sibling of the node or of its nearest ancestor that has one. With A holding B and C, followed by
// D, the order is A, B, C, D; from C the loop climbs to A and finds D. It stops at the hidden
// root.
TTreeNode* TTreeNode::GetNext() const {
    if (!FChildren.empty()) return FChildren.front().get();
    for (const TTreeNode* n = this; n && n->FParent; n = n->FParent)
        if (TTreeNode* s = n->GetNextSibling()) return s;
    return nullptr;
}

// The reverse of GetNext: the deepest last descendant of the previous sibling, else the parent. In
// the example above, D leads to A and then down to C. The hidden root is never returned.
TTreeNode* TTreeNode::GetPrev() const {
    TTreeNode* s = GetPrevSibling();
    if (!s) return FParent && FParent->FParent ? FParent : nullptr;
    while (!s->FChildren.empty()) s = s->FChildren.back().get();
    return s;
}

// Moves by rows, so closed branches are skipped. A node that is itself inside a closed branch has
// no row and gets null.
TTreeNode* TTreeNode::GetNextVisible() const {
    const auto& rows = TreeView()->Rows();
    int r = TreeView()->RowOf(this);
    return r >= 0 && r + 1 < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(r + 1)] : nullptr;
}

TTreeNode* TTreeNode::GetPrevVisible() const {
    const auto& rows = TreeView()->Rows();
    int r = TreeView()->RowOf(this);
    return r > 0 ? rows[static_cast<size_t>(r - 1)] : nullptr;
}

// Looks only at whether the ancestors are open; a node scrolled out of the window still counts as
// visible.
bool TTreeNode::IsVisible() const {
    for (const TTreeNode* p = FParent; p && p->FParent; p = p->FParent)
        if (!p->FExpanded) return false;
    return FParent != nullptr;
}

// Position in GetNext order, counting nodes in closed branches as well, so it differs from the row
// number once something is collapsed.
int TTreeNode::AbsoluteIndex() const {
    int i = 0;
    for (const TTreeNode* n = FOwner->GetFirstNode(); n; n = n->GetNext(), ++i)
        if (n == this) return i;
    return -1;
}

// Matches an ancestor at any depth, not just the direct parent. A node is not its own ancestor.
bool TTreeNode::HasAsParent(const TTreeNode* Value) const {
    for (const TTreeNode* p = FParent; p; p = p->FParent)
        if (p == Value) return true;
    return false;
}

void TTreeNode::Delete() {
    FOwner->Delete(this);
}

// Each child goes through the owner's Delete, so the events and pointer cleanup run for it. Taking
// the last one first means no siblings have to shift.
void TTreeNode::DeleteChildren() {
    TCustomTreeView* tv = TreeView();
    while (!FChildren.empty()) FOwner->Delete(FChildren.back().get());
    FExpanded = FExpanded && FHasChildren;
    tv->ShapeChanged();
}

void TTreeNode::MakeVisible() {
    TCustomTreeView* tv = TreeView();
    // OnExpanding can refuse to open an ancestor. The node then still has no row, and the method
    // leaves without scrolling.
    for (TTreeNode* p = FParent; p && p->FParent; p = p->FParent)
        if (!p->FExpanded) p->Expand(false);
    int r = tv->RowOf(this);
    if (r < 0) return;
    // Scrolls by the least amount: a row above becomes the top row, a row below becomes the last
    // whole one. With top row 0 and 5 rows showing, row 7 scrolls to 3, so rows 3 to 7 are seen.
    if (r < tv->FTopRow)
        tv->ScrollTo(r);
    else if (r >= tv->FTopRow + tv->VisibleRowCount())
        tv->ScrollTo(r - tv->VisibleRowCount() + 1);
}

// Gives an empty rectangle for a node in a closed branch. A node that is merely scrolled away gets
// its true position, which may have a negative top or lie below the client area.
TRect TTreeNode::DisplayRect(bool TextOnly) const {
    TCustomTreeView* tv = TreeView();
    int r = tv->RowOf(this);
    if (r < 0) return TRect{};
    if (TextOnly) return tv->TextRectOf(this, r);
    int h = tv->ItemHeight();
    int y = (r - tv->FTopRow) * h;
    return Rect(0, y, tv->ClientWidth(), y + h);
}

bool TTreeNode::EditText() {
    TCustomTreeView* tv = TreeView();
    if (tv->ReadOnly || !tv->CanEdit(this)) return false;
    // Must come before DisplayRect, because opening ancestors or scrolling moves the row the
    // editor is placed on.
    MakeVisible();
    TRect r = DisplayRect(true);
    // Leaves room for typing, then cuts at the window's edge but keeps at least 20 pixels. For
    // text from 40 to 70, the right side grows to max(94, 60 + 40) = 100; in a client area 90 wide
    // it ends at 90.
    r.Right = std::max(r.Right + 24, r.Left + 60);
    r.Right = std::min(r.Right, std::max(r.Left + 20, tv->ClientWidth()));
    // FinishEdit learns from FEditing which node receives the text, so it is set before the editor
    // starts. The editor itself is created on first use and then reused for later edits.
    tv->FEditing = this;
    if (!tv->FEditor) tv->FEditor = NewComponent<TLabelEdit>(tv);
    tv->FEditor->Font().Assign(tv->Font());
    tv->FEditor->Start(tv, r, FText, [tv](bool Cancel) { tv->FinishEdit(Cancel); });
    return true;
}

void TTreeNode::EndEdit(bool Cancel) {
    TCustomTreeView* tv = TreeView();
    if (tv->FEditing == this && tv->FEditor) tv->FEditor->Finish(Cancel);
}

// A null comparison makes SortChildren fall back to comparing the texts, with OnCompare having the
// last word.
bool TTreeNode::AlphaSort(bool Recurse) {
    TCustomTreeView* tv = TreeView();
    tv->SortChildren(this, nullptr, Recurse);
    return true;
}

bool TTreeNode::CustomSort(const std::function<int(TTreeNode*, TTreeNode*)>& Compare, bool Recurse) {
    TreeView()->SortChildren(this, Compare, Recurse);
    return true;
}

// ---------------------------------------------------------------------------------------------
// TTreeNodes

TTreeNodes::TTreeNodes(TCustomTreeView* AOwner)
    : FOwner(AOwner), FRoot(std::make_unique<TTreeNode>(this, nullptr)) {
    // The root is the only node without a parent, and tests for a null FParent throughout the code
    // rely on that to recognise it. It has no row; its children are the level 0 nodes.
    FRoot->FExpanded = true;
}
TTreeNodes::~TTreeNodes() = default;

// Walks the whole tree on each call, so keep the result rather than calling it as a loop
// condition.
int TTreeNodes::Count() const {
    int n = 0;
    for (const TTreeNode* p = GetFirstNode(); p; p = p->GetNext()) ++n;
    return n;
}

// Counts from the first node each time, which makes a loop over Item(i) quadratic; stepping with
// GetNext is linear. An index outside the tree throws EListError.
TTreeNode* TTreeNodes::Item(int Index) const {
    int i = 0;
    for (TTreeNode* p = GetFirstNode(); p; p = p->GetNext(), ++i)
        if (i == Index) return p;
    TreeIndexError(Index);
}

TTreeNode* TTreeNodes::GetFirstNode() const {
    return FRoot->GetFirstChild();
}

// The other adding methods end here. A null parent means the top level, and the index is clamped:
// 9 among 3 children becomes 3, which appends. The parent owns the node, so the returned pointer
// lasts only until the node is deleted.
TTreeNode* TTreeNodes::InsertAt(TTreeNode* Parent, int Index, const std::string& S, void* Ptr) {
    if (!Parent) Parent = FRoot.get();
    auto node = std::make_unique<TTreeNode>(this, Parent);
    node->FText = S;
    node->Data = Ptr;
    TTreeNode* result = node.get();
    Index = std::clamp(Index, 0, Parent->Count());
    Parent->FChildren.insert(Parent->FChildren.begin() + Index, std::move(node));
    FOwner->ShapeChanged();
    return result;
}

TTreeNode* TTreeNodes::Add(TTreeNode* Sibling, const std::string& S) {
    return AddObject(Sibling, S, nullptr);
}

// Sibling only selects the level: the new node goes to the end of that list, not next to Sibling.
// Insert is the method that places a node directly before it.
TTreeNode* TTreeNodes::AddObject(TTreeNode* Sibling, const std::string& S, void* Ptr) {
    TTreeNode* parent = Sibling ? Sibling->FParent : nullptr;
    return InsertAt(parent, parent ? parent->Count() : FRoot->Count(), S, Ptr);
}

TTreeNode* TTreeNodes::AddFirst(TTreeNode* Sibling, const std::string& S) {
    return InsertAt(Sibling ? Sibling->FParent : nullptr, 0, S, nullptr);
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* Parent, const std::string& S) {
    return AddChildObject(Parent, S, nullptr);
}

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* Parent, const std::string& S, void* Ptr) {
    return InsertAt(Parent, Parent ? Parent->Count() : FRoot->Count(), S, Ptr);
}

TTreeNode* TTreeNodes::AddChildFirst(TTreeNode* Parent, const std::string& S) {
    return InsertAt(Parent, 0, S, nullptr);
}

TTreeNode* TTreeNodes::Insert(TTreeNode* Sibling, const std::string& S) {
    if (!Sibling) return Add(nullptr, S);
    return InsertAt(Sibling->FParent, Sibling->Index(), S, nullptr);
}

void TTreeNodes::Delete(TTreeNode* Node) {
    if (!Node || !Node->FParent) return;
    // Runs first because it still needs the node's parent and siblings. The index is looked up
    // afterwards, so changes that handlers made among the siblings are taken into account.
    FOwner->NodeDeleting(Node);
    TTreeNode* parent = Node->FParent;
    int i = Node->Index();
    // Holds the node and its subtree until the method returns, by which time ShapeChanged has
    // dropped the row cache that pointed at them.
    std::unique_ptr<TTreeNode> gone = std::move(parent->FChildren[static_cast<size_t>(i)]);
    parent->FChildren.erase(parent->FChildren.begin() + i);
    // A parent that lost its last child closes, unless its flag still promises children. The
    // hidden root is exempt.
    if (parent->FChildren.empty() && !parent->FHasChildren && parent->FParent) parent->FExpanded = false;
    FOwner->ShapeChanged();
}

// FClearing silences OnDeletion, OnChanging and OnChange for the whole run, unlike deleting the
// nodes one by one. The selection ends up null without a report.
void TTreeNodes::Clear() {
    FOwner->FClearing = true;
    while (FRoot->Count() > 0) Delete(FRoot->GetLastChild());
    FOwner->FClearing = false;
    FOwner->FTopRow = 0;
    FOwner->ShapeChanged();
}

// Calls nest. Inside the block ShapeChanged only marks the rows as stale, so adding many nodes
// costs no scroll bar update or repaint for each.
void TTreeNodes::BeginUpdate() {
    ++FUpdateCount;
}

void TTreeNodes::EndUpdate() {
    // Only the outermost call refreshes: after two BeginUpdate calls the first EndUpdate leaves 1
    // and does nothing more. A surplus call is ignored, so the count can't go negative.
    if (FUpdateCount > 0 && --FUpdateCount == 0) FOwner->ShapeChanged();
}

// ---------------------------------------------------------------------------------------------
// TCustomTreeView

TCustomTreeView::TCustomTreeView(TComponent* AOwner)
    : TCustomControl(AOwner), FNodes(std::make_unique<TTreeNodes>(this)) {
    FWidth = 121;
    FHeight = 97;
    FTabStop = true;
    FColor = clWindow;
    // MouseDown depends on seeing ssDouble, with which it opens or closes a node.
    ControlStyle |= csDoubleClicks;
}

TCustomTreeView::~TCustomTreeView() {
    FClearing = true;
    // An edit still open ends here, while the nodes exist: the editor goes only after them.
    FEditing = nullptr;
    // FEditing is null by now, so FinishEdit returns at once: no text is stored and OnEdited isn't
    // raised.
    if (FEditor) FEditor->Finish(true);
    OnDeletion = nullptr;
    OnChange = nullptr;
    OnChanging = nullptr;
}

// The window's scroll bars are set once it exists.
void TCustomTreeView::CreateWnd() {
    TCustomControl::CreateWnd();
    ShapeChanged();
}

void TCustomTreeView::CreateParams(TCreateParams& P) {
    TCustomControl::CreateParams(P);
    if (BorderStyle == bsSingle) P.ExStyle |= WS_EX_CLIENTEDGE;
}

// Other owners may free these components first. Dropping the pointers here keeps later painting
// and measuring from touching them.
void TCustomTreeView::Notification(TComponent* AComponent, TOperation Operation) {
    TCustomControl::Notification(AComponent, Operation);
    if (Operation != opRemove) return;
    if (AComponent == FImages) FImages = nullptr;
    if (AComponent == FStateImages) FStateImages = nullptr;
    if (AComponent == FEditor) FEditor = nullptr;
}

void TCustomTreeView::SetImages(TImageList* Value) {
    SetImageListField(*this, FImages, Value);
    // The image height goes into ItemHeight, so the number of rows that fit can change. State
    // images only shift the contents sideways, which is why SetStateImages just repaints.
    ShapeChanged();
}

void TCustomTreeView::SetStateImages(TImageList* Value) {
    SetImageListField(*this, FStateImages, Value);
    Invalidate();
}

void TCustomTreeView::SetShowRoot(bool Value) {
    FShowRoot = Value;
    Invalidate();
}
void TCustomTreeView::SetShowLines(bool Value) {
    FShowLines = Value;
    Invalidate();
}
void TCustomTreeView::SetShowButtons(bool Value) {
    FShowButtons = Value;
    Invalidate();
}
void TCustomTreeView::SetIndent(int Value) {
    // At the minimum of 8, DrawNode's 9-pixel button box runs from x - 9 up to x, so it still ends
    // where the node's own images or text begin.
    FIndent = std::max(Value, 8);
    Invalidate();
}

int TCustomTreeView::ItemHeight() const {
    // A negative font height is the character height on Windows: -13 gives 18, while -8 gives 13
    // and is raised to 16. A taller image list raises the row further.
    int h = std::max(16, -FFont.Height() + 5);
    if (FImages) h = std::max(h, FImages->Height);
    return h;
}

// Rebuilds the list only when it is stale, in depth-first order and entering open nodes only. The
// entries are raw pointers, so code that changes the tree or a node's open state must call
// ShapeChanged. The reference refers to the cache itself, whose contents change at the next
// rebuild.
const std::vector<TTreeNode*>& TCustomTreeView::Rows() const {
    if (!FRowsValid) {
        FRows.clear();
        std::function<void(TTreeNode*)> walk = [&](TTreeNode* n) {
            for (auto& c : n->FChildren) {
                FRows.push_back(c.get());
                if (c->FExpanded) walk(c.get());
            }
        };
        walk(FNodes->Root());
        FRowsValid = true;
    }
    return FRows;
}

// A linear search; -1 means the node is null or lies inside a closed branch, and callers must test
// for it.
int TCustomTreeView::RowOf(const TTreeNode* Node) const {
    const auto& rows = Rows();
    auto it = std::find(rows.begin(), rows.end(), Node);
    return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

// Counts whole rows only: 90 pixels at 16 each give 5, though Paint also draws the sixth in part.
// The minimum of 1 keeps paging and scrolling moving in a very low window.
int TCustomTreeView::VisibleRowCount() const {
    return std::max(1, ClientHeight() / ItemHeight());
}

void TCustomTreeView::ShapeChanged() {
    // Done even during BeginUpdate, so Rows stays correct for code that reads it inside the block;
    // only scrolling and painting wait.
    FRowsValid = false;
    if (FNodes && FNodes->FUpdateCount > 0) return;
    int rows = static_cast<int>(Rows().size());
    // Pulls the view back when rows disappear. With 10 rows of which 4 fit, the top row can be at
    // most 6; if all fit, it is 0.
    FTopRow = std::clamp(FTopRow, 0, std::max(0, rows - VisibleRowCount()));
    UpdateScrollBar();
    Invalidate();
}

void TCustomTreeView::UpdateScrollBar() {
    if (!HandleAllocated()) return;
    int rows = static_cast<int>(Rows().size());
    int page = VisibleRowCount();
    bool want = rows > page;
    bool shown = (GetWindowLong(Handle(), GWL_STYLE) & WS_VSCROLL) != 0;
    if (want != shown) ShowScrollBar(Handle(), SB_VERT, want);  // may resize: Resize comes back here
    if (!want) return;
    TScrollInfo si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    // Windows lets the thumb reach nMax - nPage + 1. For 20 rows and a page of 6 that is 19 - 6 +
    // 1 = 14, the same limit that ScrollTo applies.
    si.nMax = rows - 1;
    si.nPage = static_cast<uint32_t>(VisibleRowCount());
    si.nPos = FTopRow;
    SetScrollInfo(Handle(), SB_VERT, si, true);
}

void TCustomTreeView::ScrollTo(int TopRow) {
    int rows = static_cast<int>(Rows().size());
    TopRow = std::clamp(TopRow, 0, std::max(0, rows - VisibleRowCount()));
    if (TopRow == FTopRow) return;
    FTopRow = TopRow;
    // The editor would stay at the old spot while the rows move, so an open edit is accepted here,
    // not cancelled. The early return above leaves it open when the position doesn't change.
    if (FEditor) FEditor->Finish(false);
    UpdateScrollBar();
    Invalidate();
}

void TCustomTreeView::Resize() {
    TCustomControl::Resize();
    ShapeChanged();
}

TTreeNode* TCustomTreeView::TopItem() const {
    const auto& rows = Rows();
    return FTopRow < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(FTopRow)] : nullptr;
}

void TCustomTreeView::SetTopItem(TTreeNode* Value) {
    if (!Value) return;
    // Opens the ancestors first, since a node without a row can't be scrolled to. Near the end
    // ScrollTo clamps, so the node may land below the top: row 8 of 10 with 4 showing gives top
    // row 6.
    Value->MakeVisible();
    int r = RowOf(Value);
    if (r >= 0) ScrollTo(r);
}

// Left edge of the node's contents; lines and button sit in the indent before it. At level 1 with
// an indent of 19 it is 2 * 19 + 2 = 40, or 21 without the root column.
int TCustomTreeView::LevelX(const TTreeNode* Node) const {
    return (Node->Level() + (FShowRoot ? 1 : 0)) * FIndent + 2;
}

// Must add up widths the same way as DrawNode, or clicks and the editor miss the painted text. The
// 4 extra pixels leave 2 on each side. The font is assigned before measuring, because painting may
// have left another one on the canvas.
TRect TCustomTreeView::TextRectOf(const TTreeNode* Node, int Row) {
    int h = ItemHeight();
    int x = LevelX(Node);
    if (FStateImages) x += FStateImages->Width;
    if (FImages) x += FImages->Width + 2;
    Canvas().Font.Assign(FFont);
    int y = (Row - FTopRow) * h;
    return Rect(x, y, x + Canvas().TextWidth(Node->FText) + 4, y + h);
}

TTreeNode* TCustomTreeView::GetNodeAt(int X, int Y) const {
    THitTests ht = GetHitTestInfoAt(X, Y);
    // These flags are set only for a point inside the client area and on an existing row, so the
    // index used below is valid.
    if (!(ht & (htOnItem | htOnButton | htOnIndent | htOnRight))) return nullptr;
    int r = FTopRow + Y / ItemHeight();
    (void)X;
    return Rows()[static_cast<size_t>(r)];
}

THitTests TCustomTreeView::GetHitTestInfoAt(int X, int Y) const {
    THitTests result = 0;
    // Outside the client area the directions combine, so a point past the upper left corner yields
    // both htAbove and htToLeft.
    if (Y < 0) result |= htAbove;
    if (Y >= ClientHeight()) result |= htBelow;
    if (X < 0) result |= htToLeft;
    if (X >= ClientWidth()) result |= htToRight;
    if (result) return result;
    int r = FTopRow + Y / ItemHeight();
    const auto& rows = Rows();
    if (r >= static_cast<int>(rows.size())) return htNowhere;
    TTreeNode* n = rows[static_cast<size_t>(r)];
    auto* self = const_cast<TCustomTreeView*>(this);
    TRect text = self->TextRectOf(n, r);
    int x = LevelX(n);
    int imageLeft = x + (FStateImages ? FStateImages->Width : 0);
    if (X >= text.Left && X < text.Right) return htOnItem | htOnLabel;
    if (FImages && X >= imageLeft && X < text.Left) return htOnItem | htOnIcon;
    if (X >= text.Right) return htOnRight;
    // The same condition DrawNode uses to paint the button, so a button that isn't drawn can't be
    // hit. The zone is one full indent wide and as high as the row, larger than the box itself.
    bool button = FShowButtons && n->HasChildren() && (FShowRoot || n->Level() > 0);
    if (button && X >= x - FIndent && X < x) return htOnButton;
    return htOnIndent;
}

TTreeNode* TCustomTreeView::DropTarget() const {
    return FDropTarget;
}

void TCustomTreeView::SetDropTarget(TTreeNode* Value) {
    // The mark is kept both here and on the node, so the old node must lose it before the new one
    // gets it.
    if (FDropTarget) FDropTarget->FDropTarget = false;
    FDropTarget = Value;
    if (Value) Value->FDropTarget = true;
    Invalidate();
}

bool TCustomTreeView::IsEditing() const {
    return FEditing != nullptr;
}

void TCustomTreeView::FullExpand() {
    for (TTreeNode* n = FNodes->GetFirstNode(); n; n = n->GetNextSibling()) n->Expand(true);
}

void TCustomTreeView::FullCollapse() {
    for (TTreeNode* n = FNodes->GetFirstNode(); n; n = n->GetNextSibling()) n->Collapse(true);
}

bool TCustomTreeView::AlphaSort(bool Recurse) {
    SortChildren(FNodes->Root(), nullptr, Recurse);
    return true;
}

bool TCustomTreeView::CustomSort(const std::function<int(TTreeNode*, TTreeNode*)>& Compare, bool Recurse) {
    SortChildren(FNodes->Root(), Compare, Recurse);
    return true;
}

void TCustomTreeView::SortChildren(TTreeNode* Parent,
                                   const std::function<int(TTreeNode*, TTreeNode*)>& Compare, bool Recurse) {
    auto cmp = [&](TTreeNode* a, TTreeNode* b) {
        // An explicit Compare replaces the text order entirely. Otherwise OnCompare receives the
        // result of the text comparison and can override it.
        if (Compare) return Compare(a, b);
        int result = AnsiCompareText(a->FText, b->FText);
        if (OnCompare) OnCompare(this, a, b, 0, result);
        return result;
    };
    // Equal nodes keep their order. Only the owning pointers move, not the nodes, so pointers held
    // elsewhere stay valid. The comparison must be consistent, as std::stable_sort has undefined
    // behaviour without a strict weak order.
    std::stable_sort(Parent->FChildren.begin(), Parent->FChildren.end(),
                     [&](const auto& a, const auto& b) { return cmp(a.get(), b.get()) < 0; });
    if (Recurse)
        for (auto& c : Parent->FChildren) SortChildren(c.get(), Compare, true);
    ShapeChanged();
}

// ---- The steps behind the events ----

bool TCustomTreeView::CanChange(TTreeNode* Node) {
    // Without a handler the answer is yes; the other Can methods follow the same pattern.
    bool allow = true;
    if (OnChanging) OnChanging(this, Node, allow);
    return allow;
}

void TCustomTreeView::Change(TTreeNode* Node) {
    if (OnChange) OnChange(this, Node);
}

bool TCustomTreeView::CanExpand(TTreeNode* Node) {
    bool allow = true;
    if (OnExpanding) OnExpanding(this, Node, allow);
    return allow;
}

void TCustomTreeView::Expand(TTreeNode* Node) {
    if (OnExpanded) OnExpanded(this, Node);
}

bool TCustomTreeView::CanCollapse(TTreeNode* Node) {
    bool allow = true;
    if (OnCollapsing) OnCollapsing(this, Node, allow);
    return allow;
}

void TCustomTreeView::Collapse(TTreeNode* Node) {
    if (OnCollapsed) OnCollapsed(this, Node);
}

bool TCustomTreeView::CanEdit(TTreeNode* Node) {
    bool allow = true;
    if (OnEditing) OnEditing(this, Node, allow);
    return allow;
}

void TCustomTreeView::Edit(TTreeNode* Node, std::string& S) {
    if (OnEdited) OnEdited(this, Node, S);
}

void TCustomTreeView::Delete(TTreeNode* Node) {
    if (OnDeletion) OnDeletion(this, Node);
}

void TCustomTreeView::GetImageIndex(TTreeNode* Node) {
    if (OnGetImageIndex) OnGetImageIndex(this, Node);
}

void TCustomTreeView::GetSelectedIndex(TTreeNode* Node) {
    if (OnGetSelectedIndex) OnGetSelectedIndex(this, Node);
}

void TCustomTreeView::StartItemDrag(TTreeNode* Node) {
    if (OnStartItemDrag) OnStartItemDrag(this, Node);
}

bool TCustomTreeView::CustomDrawItem(TTreeNode* Node, TCustomDrawState State) {
    bool defaultDraw = true;
    if (OnCustomDrawItem) OnCustomDrawItem(this, Node, State, defaultDraw);
    return defaultDraw;
}

void TCustomTreeView::InfoTip(TTreeNode* Node, std::string& Tip) {
    if (OnInfoTip) OnInfoTip(this, Node, Tip);
}

// ---- Selection, expansion, deletion, editing ----

void TCustomTreeView::SetSelected(TTreeNode* Value) {
    if (Value == FSelected) return;
    // A null value, meaning no selection, is put to OnChanging as well. A refusal leaves
    // everything as it was, so callers compare FSelected afterwards instead of assuming success.
    if (!FClearing && !CanChange(Value)) return;
    FSelected = Value;
    if (Value) Value->MakeVisible();
    Invalidate();
    // Comes last, so that the handler finds the selection stored and the node scrolled into view.
    if (!FClearing) Change(Value);
}

bool TCustomTreeView::DoExpand(TTreeNode* Node, bool Value) {
    // Rejects the hidden root and requests that change nothing, so no event is raised for them.
    if (!Node || !Node->FParent || Node->FExpanded == Value) return false;
    if (Value) {
        if (!Node->HasChildren()) return false;
        if (!CanExpand(Node)) return false;
        // The handler may have loaded the children, or found there are none.
        if (Node->FChildren.empty()) {
            // The handler may have cleared the promise of children, in which case the button has
            // to vanish.
            Invalidate();
            return false;
        }
        Node->FExpanded = true;
        // Rows are refreshed before OnExpanded is raised, so its handler already sees the new
        // layout.
        ShapeChanged();
        Expand(Node);
    } else {
        if (!CanCollapse(Node)) return false;
        Node->FExpanded = false;
        // A selection hidden by the collapse moves up to the collapsed node.
        bool moveSelection = FSelected && FSelected->HasAsParent(Node);
        // A node about to lose its row can't keep an editor open over it, so the edit is
        // cancelled.
        if (FEditing && FEditing->HasAsParent(Node) && FEditor) FEditor->Finish(true);
        ShapeChanged();
        // Waits until the rows are rebuilt, because SetSelected scrolls by row number. OnChanging
        // may refuse, and the selection then stays inside the closed branch.
        if (moveSelection) SetSelected(Node);
        Collapse(Node);
    }
    return true;
}

void TCustomTreeView::NodeDeleting(TTreeNode* Node) {
    // Children go first, so OnDeletion reports descendants before their parent while the whole
    // subtree still exists.
    for (auto& c : Node->FChildren) NodeDeleting(c.get());
    if (FEditing == Node) {
        // Cleared before Finish, so that FinishEdit finds no node and writes nothing to one that
        // is going away.
        FEditing = nullptr;
        if (FEditor) FEditor->Finish(true);
    }
    if (FHot == Node) FHot = nullptr;
    if (FDragNode == Node) FDragNode = nullptr;
    if (FTipNode == Node) FTipNode = nullptr;
    if (FDropTarget == Node) FDropTarget = nullptr;
    if (!FClearing) Delete(Node);
    if (FSelected == Node) {
        // The platform's tree moves the selection to a neighbour, else to the parent.
        TTreeNode* next = Node->GetNextSibling();
        if (!next) next = Node->GetPrevSibling();
        if (!next && Node->FParent && Node->FParent->FParent) next = Node->FParent;
        FSelected = nullptr;
        if (!FClearing) {
            FSelected = next;
            Change(next);
        }
    }
}

void TCustomTreeView::FinishEdit(bool Cancel) {
    // Taking the node out first makes a second call return at once, for instance when an OnEdited
    // handler scrolls and ScrollTo finishes the editor again.
    TTreeNode* node = std::exchange(FEditing, nullptr);
    if (!node) return;
    if (!Cancel) {
        std::string s = FEditor->Text();
        // The handler gets the text by reference and may alter it before it is stored.
        Edit(node, s);
        node->SetText(s);
    }
    Invalidate();
}

// ---- Painting ----

void TCustomTreeView::DrawNode(TTreeNode* Node, const TRect& R) {
    TCanvas& c = Canvas();
    int x = LevelX(Node);
    int midY = R.Top + R.Height() / 2;
    TColor lineColor = clGray;
    bool rootLevel = Node->Level() == 0;
    bool drawLevel = FShowRoot || !rootLevel;
    if (FShowLines) {
        // Vertical lines of the ancestors that have siblings below.
        for (TTreeNode* p = Node->FParent; p && p->FParent; p = p->FParent)
            if ((FShowRoot || p->Level() > 0) && p->GetNextSibling())
                DottedVLine(c, LevelX(p) - FIndent / 2 - 1, R.Top, R.Bottom, lineColor);
        if (drawLevel) {
            int cx = x - FIndent / 2 - 1;
            // Only the very first top-level node has nothing above it, so its line starts at the
            // middle. Others start at the row's top to join the line coming from above, and a last
            // sibling ends at the middle.
            bool first = !Node->GetPrevSibling() && rootLevel;
            DottedVLine(c, cx, first ? midY : R.Top, Node->GetNextSibling() ? R.Bottom : midY + 1, lineColor);
            DottedHLine(c, cx, x - 1, midY, lineColor);
        }
    }
    if (FShowButtons && drawLevel && Node->HasChildren()) {
        int cx = x - FIndent / 2 - 1;
        // The box covers cx - 4 to cx + 4, 9 pixels centred on the line. LineTo leaves out its end
        // point, so the dash is 5 pixels long, from cx - 2 to cx + 2. The upright stroke below
        // turns it into a plus for a closed node.
        TRect box = Rect(cx - 4, midY - 4, cx + 5, midY + 5);
        c.Brush.Color = clWindow;
        c.FillRect(box);
        c.Brush.Color = clGray;
        c.FrameRect(box);
        c.Pen.Color = clBlack;
        c.MoveTo(cx - 2, midY);
        c.LineTo(cx + 3, midY);
        if (!Node->FExpanded) {
            c.MoveTo(cx, midY - 2);
            c.LineTo(cx, midY + 3);
        }
    }
    if (FStateImages) x += FStateImages->Width;
    bool selected = Node == FSelected;
    if (FImages) {
        // Asked at each paint, before the indices are read, so handlers can choose the image at
        // the last moment. A negative selected index falls back to the normal image: -1 with image
        // 3 draws 3.
        GetImageIndex(Node);
        if (selected) GetSelectedIndex(Node);
        int index = selected && Node->FSelectedIndex >= 0 ? Node->FSelectedIndex : Node->FImageIndex;
        FImages->Draw(c, x, R.Top + (R.Height() - FImages->Height) / 2, index, !Node->Cut);
        if (Node->OverlayIndex >= 0)
            FImages->Draw(c, x, R.Top + (R.Height() - FImages->Height) / 2, Node->OverlayIndex);
    }
    // The editor covers the text of this node, so only its lines, button and images are drawn.
    if (Node == FEditing) return;
    if (FImages) x += FImages->Width + 2;
    c.Font.Assign(FFont);
    TRect text = Rect(x, R.Top, x + c.TextWidth(Node->FText) + 4, R.Bottom);
    bool focused = Focused();
    bool hot = HotTrack && Node == FHot;
    c.Font.Assign(FFont);
    // A drop target takes the highlight away from the selection while a drag is shown. Without
    // focus the selection turns to the button colour, or isn't marked at all when HideSelection is
    // set.
    if (Node->FDropTarget || (selected && (focused || !HideSelection) && !FDropTarget)) {
        c.Brush.Color = (focused || Node->FDropTarget) ? clHighlight : clBtnFace;
        c.Font.Color = (focused || Node->FDropTarget) ? clHighlightText : clWindowText;
        c.FillRect(text);
    } else {
        c.Brush.Color = FColor;
        if (hot) {
            c.Font.Color = clBlue;
            c.Font.Style = c.Font.Style | fsUnderline;
        }
    }
    TCustomDrawState state =
        (selected ? cdsSelected : 0) | (selected && focused ? cdsFocused : 0) | (hot ? cdsHot : 0);
    if (CustomDrawItem(Node, state)) {
        // A clear brush keeps the text output from painting over the background or a handler's own
        // drawing; it is made solid again for the fills that follow.
        c.Brush.Style = bsClear;
        c.TextOut(text.Left + 2, text.Top + (text.Height() - c.TextHeight("Wg")) / 2, Node->FText);
    }
    c.Brush.Style = bsSolid;
    if (selected && focused) c.DrawFocusRect(text);
}

void TCustomTreeView::Paint() {
    TCanvas& c = Canvas();
    TRect client = ClientRect();
    c.Brush.Color = FColor;
    c.FillRect(client);
    const auto& rows = Rows();
    int h = ItemHeight();
    // Starts at the top row and stops below the client area, so the cost depends on the window's
    // height rather than the tree's size. A partly visible last row is still drawn.
    for (int r = FTopRow, y = 0; r < static_cast<int>(rows.size()) && y < client.Bottom; ++r, y += h) {
        // DrawNode leaves its own colours and font style on the canvas, so each row starts from
        // the defaults again.
        c.Brush.Color = FColor;
        c.Font.Assign(FFont);
        DrawNode(rows[static_cast<size_t>(r)], Rect(0, y, client.Right, y + h));
    }
}

// ---- Keys and mouse ----

void TCustomTreeView::KeyDown(uint16_t& Key, TShiftState Shift) {
    TCustomControl::KeyDown(Key, Shift);
    // The inherited handling may have consumed the key by setting it to 0.
    if (Key == 0) return;
    const auto& rows = Rows();
    if (rows.empty()) return;
    TTreeNode* sel = FSelected;
    int r = sel ? RowOf(sel) : -1;
    int last = static_cast<int>(rows.size()) - 1;
    // Clamping lets callers pass rows beyond either end: Up on row 0 stays at 0. Without a
    // selection r is -1, so Down lands on row 0.
    auto go = [&](int row) { SetSelected(rows[static_cast<size_t>(std::clamp(row, 0, last))]); };
    // A page step keeps one row in common with the previous view: with 6 rows showing it moves by
    // 5.
    int page = std::max(1, VisibleRowCount() - 1);
    switch (Key) {
        case VK_UP:
            go(r < 0 ? 0 : r - 1);
            break;
        case VK_DOWN:
            go(r + 1);
            break;
        case VK_HOME:
            go(0);
            break;
        case VK_END:
            go(last);
            break;
        case VK_PRIOR:
            go(r - page);
            break;
        case VK_NEXT:
            go(r + page);
            break;
        case VK_RIGHT:
            // Opens a closed node; on an open one moves to its first child.
            if (!sel)
                go(0);
            else if (!sel->FExpanded && sel->HasChildren())
                sel->Expand(false);
            else if (sel->FExpanded && sel->GetFirstChild())
                SetSelected(sel->GetFirstChild());
            break;
        case VK_LEFT:
            // Closes an open node; on a closed one (or a leaf) moves to its parent.
            if (!sel)
                go(0);
            else if (sel->FExpanded)
                sel->Collapse(false);
            else if (sel->FParent && sel->FParent->FParent)
                SetSelected(sel->FParent);
            break;
        case VK_ADD:
            if (sel) sel->Expand(false);
            break;
        case VK_SUBTRACT:
            if (sel) sel->Collapse(false);
            break;
        case VK_MULTIPLY:
            if (sel) sel->Expand(true);
            break;
        case VK_F2:
            if (sel) sel->EditText();
            break;
        default:
            return;
    }
    // Reached only by the keys handled above; the default case returns earlier and leaves the key
    // for others.
    Key = 0;
}

void TCustomTreeView::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (CanFocus() && !Focused()) SetFocus();
    THitTests ht = GetHitTestInfoAt(X, Y);
    TTreeNode* n = GetNodeAt(X, Y);
    if (Button == TMouseButton::mbLeft && n) {
        // A click on the button only opens or closes the node and leaves the selection where it
        // is, unless a collapse hides it.
        if (ht & htOnButton) {
            n->SetExpanded(!n->FExpanded);
        } else if (Shift & ssDouble) {
            if (ht & htOnItem) n->SetExpanded(!n->FExpanded);
        } else if (ht & (htOnItem | htOnIndent | htOnRight)) {
            TTreeNode* before = FSelected;
            SetSelected(n);
            // SetSelected may have been refused. The press only prepares a drag here; MouseMove
            // starts it once the pointer has moved far enough.
            if (FSelected == n && (ht & htOnItem)) {
                FDragNode = n;
                FDragOrigin = Point(X, Y);
            }
            if (FSelected == n && AutoExpand && before != n) {
                // The node left behind closes, unless it is an ancestor of the new one, since
                // closing that would hide the node just clicked.
                if (before && !n->HasAsParent(before)) before->Collapse(false);
                n->Expand(false);
            }
        }
    } else if (Button == TMouseButton::mbRight && n && RightClickSelect) {
        SetSelected(n);
    }
    TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomTreeView::MouseMove(TShiftState Shift, int X, int Y) {
    if (FDragNode && (Shift & ssLeft)) {
        if (std::abs(X - FDragOrigin.X) > GetSystemMetrics(SM_CXDRAG) ||
            std::abs(Y - FDragOrigin.Y) > GetSystemMetrics(SM_CYDRAG)) {
            // Emptied before the event is raised, so one press starts at most one drag.
            TTreeNode* n = std::exchange(FDragNode, nullptr);
            if (!DisableDragDrop) StartItemDrag(n);
        }
    } else {
        // The left button is no longer down, so a release that never reached MouseUp can't leave a
        // drag pending.
        FDragNode = nullptr;
    }
    if (OnInfoTip) {
        // Another node under the pointer: its own hint shows after the pause.
        TTreeNode* tip = (GetHitTestInfoAt(X, Y) & htOnItem) ? GetNodeAt(X, Y) : nullptr;
        if (tip != FTipNode && FTipNode && Application) Application->CancelHint();
        FTipNode = tip;
    }
    if (HotTrack) {
        TTreeNode* hot = (GetHitTestInfoAt(X, Y) & htOnItem) ? GetNodeAt(X, Y) : nullptr;
        // Repaints only when the pointer reaches another node, not on each movement.
        if (hot != FHot) {
            FHot = hot;
            Invalidate();
        }
    }
    TCustomControl::MouseMove(Shift, X, Y);
}

void TCustomTreeView::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    FDragNode = nullptr;
    TCustomControl::MouseUp(Button, Shift, X, Y);
}

bool TCustomTreeView::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
    if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
    // One wheel notch is 120 units: 120 scrolls up 3 rows and -240 scrolls down 6. Integer
    // division drops anything smaller, so 60 doesn't move the view.
    ScrollTo(FTopRow - 3 * (WheelDelta / 120));
    return true;
}

void TCustomTreeView::Dispatch(TMessage& M) {
    switch (M.Msg) {
        case WM_VSCROLL:
            // An arrow moves one row and a page one row less than fit, as with the keys. An empty
            // result leaves the position alone.
            if (auto to = ScrollCodePosition(M, FTopRow, 1, std::max(1, VisibleRowCount() - 1)))
                ScrollTo(*to);
            return;
        case WM_GETDLGCODE:
            // Inside a dialog the arrow keys would otherwise move the focus to another control
            // instead of reaching KeyDown.
            M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
            return;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // The colour of the selection depends on focus. The message still goes on to the
            // inherited handling.
            Invalidate();
            break;
        case CM_HINTSHOW:
            if (OnInfoTip) {
                auto* info = reinterpret_cast<THintInfo*>(M.LParam);
                TPoint p = info->CursorPos;
                if (TTreeNode* n = (GetHitTestInfoAt(p.X, p.Y) & htOnItem) ? GetNodeAt(p.X, p.Y) : nullptr) {
                    InfoTip(n, info->HintStr);
                    // Remembered so that MouseMove can cancel the hint once the pointer moves off
                    // this node.
                    FTipNode = n;
                }
            }
            break;
        case CM_MOUSELEAVE:
            FTipNode = nullptr;
            if (FHot) {
                FHot = nullptr;
                Invalidate();
            }
            break;
        default:
            break;
    }
    TCustomControl::Dispatch(M);
}

}  // namespace framework
