/*
 * Shows the shell's folders in a tree, a list and a combo box that can be linked and then follow
 * one another. A folder chosen in the tree goes through Change and ShowInList to the list, which
 * fills itself and passes the folder on to the combo box; a choice in the list or combo box goes
 * through BrowseFolder, which fills the list and then moves the tree's selection. FFromList and
 * FChoosing stop these rounds from running in circles. Linked views share a controller, deleted by
 * the view that made it, and bring themselves up to date when their watch reports a change.
 */
#include "sysutil/shell/UtShlViews.h"

#include <QByteArray>
#include <QMimeDatabase>

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "framework/core/DateTime.h"
#include "framework/core/Seams.h"
#include "framework/core/SysUtils.h"
#include "framework/stdctrls/ComCtrls.h"
#include "framework/stdctrls/Menus.h"
#include "framework/ui/Forms.h"
#include "framework/ui/Graphics.h"
#include "framework/ui/Windows.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "platform/ShellNamespace.h"
#include "platform/Volume.h"
#include "sysutil/ShBase.h"
#include "sysutil/ShConst.h"
#include "sysutil/ShRegEx.h"
#include "sysutil/shell/UtShlDD.h"
#include "sysutil/shell/UtShlDrop.h"

using namespace framework;

namespace sysutil {

namespace {

// A view takes the controller of the first linked view that has one, else makes one of its own.
void ShareController(TUtCustomShellController*& Mine, bool& Owns,
                     std::initializer_list<TUtCustomShellController*> Linked) {
    // Null stands for a view that is not linked or has no controller yet, and is passed over. Owns
    // stays false for a borrowed controller, so the destructor of the borrowing view leaves it
    // alone.
    for (TUtCustomShellController* c : Linked)
        if (c) {
            Mine = c;
            return;
        }
    Mine = new TUtCustomShellController(nullptr);
    Owns = true;
}

// Posted to the tree after a rename: the renamed node's branch is reloaded once the edit is over.
constexpr UINT kReloadMessage = WM_APP + 55;

constexpr uint32_t kItemEffects =
    platform::DROPEFFECT_COPY | platform::DROPEFFECT_MOVE | platform::DROPEFFECT_LINK;

// A bare "D:" becomes "D:\", the root of the drive; other values pass unchanged.
std::string DriveText(const std::string& Value) {
    return Value.size() == 2 && Value[1] == ':' ? Value + "\\" : Value;
}

// An hourglass over every window while it lives.
class THourGlass {
public:
    // The cursor found here is put back by the destructor, so hourglasses may be nested, and an
    // exception in between still restores it. Screen may be null, and then nothing happens.
    THourGlass() : FOld(Screen ? Screen->Cursor() : crDefault) {
        if (Screen) Screen->SetCursor(crHourGlass);
    }
    ~THourGlass() {
        if (Screen) Screen->SetCursor(FOld);
    }
    THourGlass(const THourGlass&) = delete;
    THourGlass& operator=(const THourGlass&) = delete;

private:
    TCursor FOld;
};

bool OnRemovableDrive(const TUtShellItem& Item) {
    // Paths without a drive letter are not asked about. For "E:\photos" the type of "E:\" is
    // looked up.
    if (Item.Path.size() < 2 || Item.Path[1] != ':') return false;
    const uint32_t type = platform::GetDriveType(Item.Path.substr(0, 2) + "\\");
    return type == platform::DRIVE_REMOVABLE || type == platform::DRIVE_CDROM;
}

bool IsDriveRoot(const TUtShellItem& Item) {
    return Item.Path.size() == 3 && Item.Path[1] == ':' && Item.Path[2] == '\\';
}

std::string ExtensionOf(const std::string& Path) {
    const size_t slash = Path.rfind('\\');
    const size_t dot = Path.rfind('.');
    // A dot before the last backslash belongs to a folder: "D:\a.b\c" has no extension, while
    // "D:\a.tar.gz" has ".gz". The dot is part of the result.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return Path.substr(dot);
}

std::string NamePart(const std::string& Path) {
    const size_t slash = Path.rfind('\\');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

std::string GroupDigits64(int64_t value) {
    std::string digits = std::to_string(value), out;
    int n = 0;
    // The digits are walked from the right, and a comma goes in ahead of the fourth, the seventh
    // and so on: 1234567 becomes 1,234,567.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (n > 0 && n % 3 == 0) out.insert(out.begin(), ',');
        out.insert(out.begin(), *it);
        ++n;
    }
    return out;
}

// The relative list of a new name inside the folder of an item (renaming through the file
// system): moves the item and returns the new absolute list, nil when the rename failed.
LPITEMIDLIST RenameItem(TUtShellItem& Item, const std::string& NewName) {
    // Refused before the disk is touched: items outside the file system, empty names, names over
    // 260 characters and names with characters that Windows reserves.
    if (!Item.IsFileSystem || NewName.empty() || NewName.size() > 260 ||
        NewName.find_first_of("\\/:*?\"<>|") != std::string::npos)
        return nullptr;
    const size_t slash = Item.Path.rfind('\\');
    if (slash == std::string::npos) return nullptr;
    const std::string target = Item.Path.substr(0, slash + 1) + NewName;
    if (!platform::MoveFile(Item.Path, target)) return nullptr;
    // The caller owns the returned list: the tree sends it on in its reload message and frees it
    // there, the list view hands it to the renamed item.
    return Item.Controller()->ParsePath(target);
}

}  // namespace

// ---- The views' drop target: hands the drag to the folder under the pointer ----

class TUtViewDropTarget : public IDropTarget {
public:
    // One of the two is null: the target serves either a tree or a list, and FolderAt takes the
    // list when there is no tree.
    TUtViewDropTarget(TUtCustomShellTreeView* Tree, TUtCustomShellListView* List)
        : FTree(Tree), FList(List) {}

    platform::HRESULT DragEnter(platform::IDataObject* Data, uint32_t KeyState, TPoint Pt,
                                uint32_t& Effect) override {
        // The data object is kept because the pointer may reach its first folder long after the
        // drag came in, and the folder's own target needs it to read the paths.
        FData = Data;
        FPath.clear();
        FInner.reset();
        return Retarget(KeyState, Pt, Effect);
    }
    platform::HRESULT DragOver(uint32_t KeyState, TPoint Pt, uint32_t& Effect) override {
        return Retarget(KeyState, Pt, Effect);
    }
    platform::HRESULT DragLeave() override {
        if (FInner) FInner->DragLeave();
        Reset();
        return platform::S_OK;
    }
    platform::HRESULT Drop(platform::IDataObject* Data, uint32_t KeyState, TPoint Pt,
                           uint32_t& Effect) override {
        FData = Data;
        // The folder is looked up before Reset removes the highlight. The drop then goes to a new
        // target, which reads the paths from Data itself and so needs no DragEnter first.
        const std::string path = FolderAt(Pt);
        Reset();
        if (path.empty()) {
            Effect = platform::DROPEFFECT_NONE;
            return platform::S_OK;
        }
        TUtFolderDropTarget target(path);
        return target.Drop(Data, KeyState, Pt, Effect);
    }

private:
    platform::HRESULT Retarget(uint32_t KeyState, TPoint Pt, uint32_t& Effect) {
        const std::string path = FolderAt(Pt);
        // Moving from one folder to another is a leave for the old target and an enter for the new
        // one; within one folder it is a plain DragOver. Over no folder FInner stays empty, so the
        // next call comes through here again and a folder is entered as soon as the pointer
        // reaches it.
        if (path != FPath || !FInner) {
            if (FInner) FInner->DragLeave();
            FInner.reset();
            FPath = path;
            if (path.empty()) {
                Effect = platform::DROPEFFECT_NONE;
                return platform::S_OK;
            }
            FInner = std::make_unique<TUtFolderDropTarget>(path);
            return FInner->DragEnter(FData, KeyState, Pt, Effect);
        }
        return FInner->DragOver(KeyState, Pt, Effect);
    }

    void Reset() {
        FInner.reset();
        FPath.clear();
        // A null hover node also stops the tree's timer, so no branch opens after the drag has
        // gone.
        if (FTree) {
            FTree->SetDropTarget(nullptr);
            FTree->DragHover(nullptr);
        }
        if (FList) FList->SetDropTarget(-1);
    }

    // The folder that takes the drop at a point (highlighting it); empty when none does.
    std::string FolderAt(TPoint Pt) {
        if (FTree) {
            // Near the top or bottom edge the tree scrolls a node, then pauses, so that holding
            // the pointer there scrolls at a pace the eye can follow.
            TTreeNode* top = FTree->TopItem();
            TTreeNode* next = nullptr;
            // The zones are 10 pixels at the top and 30 at the bottom: with a client height of 270
            // the lower one takes Y from 241 on.
            if (Pt.Y < 10 && top)
                next = top->GetPrevVisible();
            else if (Pt.Y > FTree->ClientHeight() - 30 && top)
                next = top->GetNextVisible();
            if (next) {
                FTree->SetTopItem(next);
                framework::Sleep(30);
            }
            // Looked up after the scrolling, as another node may now lie under the pointer.
            // Setting the hover node starts the wait after which a closed branch opens.
            TTreeNode* node = FTree->GetNodeAt(Pt.X, Pt.Y);
            FTree->SetDropTarget(node);
            FTree->DragHover(node);
            TUtShellFolder* folder = FTree->FolderOf(node);
            return folder && folder->IsFolder ? folder->Path : std::string();
        }
        const int index = FList->IndexAt(Pt.X, Pt.Y);
        FList->SetDropTarget(index);
        if (index < 0) {
            // Over no item the list's own folder takes the drop, but not the list's own items.
            if (FList->FDragging || !FList->CurrentFolder()) return std::string();
            return FList->CurrentFolder()->IsFolder ? FList->CurrentFolder()->Path : std::string();
        }
        TUtShellItem* item = FList->ShellItem(index);
        return item && item->IsFolder ? item->Path : std::string();
    }

    TUtCustomShellTreeView* FTree;
    TUtCustomShellListView* FList;
    platform::IDataObject* FData = nullptr;
    std::string FPath;
    std::unique_ptr<TUtFolderDropTarget> FInner;
};

// ======================================================================================
// Tree
// ======================================================================================

TUtCustomShellTreeView::TUtCustomShellTreeView(TComponent* AOwner) : TCustomTreeView(AOwner) {
    SetBounds(0, 0, 180, 270);
    RightClickSelect = true;
    FNotification = std::make_unique<TUtShellNotification>(nullptr);
    FNotification->SetWatchSubFolders(true);
    FNotification->QueueLimit = 5;
    FNotification->OnShellChangeNotify = [this](TObject*, TUtShellItem* a, TUtShellItem* b,
                                                TUtNotifyEventsSet e) { Notified(a, b, e); };
    FDropTarget = std::make_shared<TUtViewDropTarget>(this, nullptr);
}

// The watch goes first so that it reports nothing to a half-destroyed tree, then the list's link
// back, then the nodes, whose Data are indexes into FFolders, then the folders, and last the
// controller the folders were made with.
TUtCustomShellTreeView::~TUtCustomShellTreeView() {
    if (HandleAllocated()) KillTimer(Handle(), kExpandTimer);
    FNotification.reset();
    if (FListView && FListView->FTreeView == this) FListView->FTreeView = nullptr;
    FCurrent = nullptr;
    FHoverNode = nullptr;
    Items().Clear();
    FFolders.Clear();
    if (FOwnsController) delete FController;
}

bool TUtCustomShellTreeView::Loading() const {
    return (ComponentState() & csLoading) != 0;
}

TUtCustomShellController* TUtCustomShellTreeView::Controller() {
    TakeController();
    return FController;
}

void TUtCustomShellTreeView::TakeController() {
    if (FController) return;
    ShareController(FController, FOwnsController, {FListView ? FListView->FController : nullptr});
    if (!Images()) SetImages(FController->SmallImages());
}

const std::shared_ptr<IDropTarget>& TUtCustomShellTreeView::ViewDropTarget() const {
    return FDropTarget;
}

void TUtCustomShellTreeView::CreateWnd() {
    TCustomTreeView::CreateWnd();
    TakeController();
    if (FOptions & TreeOption(toAllowDrop)) RegisterDragDrop(Handle(), FDropTarget);
    DisableDragDrop = !(FOptions & TreeOption(toAllowDrag));
    // While the form is loading, the root may not be set yet, so Loaded does the filling. The
    // controller has to be in place before, since FillTree returns without one.
    if (!Loading()) FillTree();
}

void TUtCustomShellTreeView::Loaded() {
    TCustomTreeView::Loaded();
    if (HandleAllocated()) FillTree();
}

void TUtCustomShellTreeView::SetCompressedColor(TColor Value) {
    FCompressedColor = Value;
    if (FOptions & TreeOption(toColorCompressed)) Invalidate();
}

void TUtCustomShellTreeView::SetFiltered(bool Value) {
    FFiltered = Value;
    if (Loading() || !HandleAllocated()) return;
    FillTree();
    if (Items().GetFirstNode()) SetSelected(Items().GetFirstNode());
}

void TUtCustomShellTreeView::SetListView(TUtCustomShellListView* Value) {
    if (Value == FListView) return;
    if (FListView) FListView->FTreeView = nullptr;
    // FListView is set before SetTreeView is called, because that calls back here; the test at the
    // top then ends the round. FreeNotification makes the list report its destruction, on which
    // Notification drops the pointer.
    FListView = Value;
    if (!Value) return;
    Value->FreeNotification(this);
    if (Value->FTreeView != this) Value->SetTreeView(this);
}

void TUtCustomShellTreeView::SetOptions(TUtTreeOptions Value) {
    // Bits that differ between the old and the new options: the costly steps below run for their
    // own bits alone, so setting the same options again reloads nothing.
    const TUtTreeOptions changed = Value ^ FOptions;
    FOptions = Value;
    if ((changed & TreeOption(toAllowDrop)) && HandleAllocated() && !(ComponentState() & csDesigning)) {
        if (Value & TreeOption(toAllowDrop))
            RegisterDragDrop(Handle(), FDropTarget);
        else
            RevokeDragDrop(Handle());
    }
    DisableDragDrop = !(Value & TreeOption(toAllowDrag));
    if (changed & TreeOption(toColorCompressed)) Invalidate();
    if ((changed & (TreeOption(toShowHidden) | TreeOption(toShowFiles))) && HandleAllocated() && !Loading())
        FillTree();
}

void TUtCustomShellTreeView::SetRootFolder(const std::string& Value) {
    FRootFolder = DriveText(Value);
    if (FRootFolder.empty()) {
        FCurrent = nullptr;
        Items().Clear();
        FFolders.Clear();
        return;
    }
    // While loading, the value is just stored. Later a path replaces a special root, which
    // FillTree would otherwise prefer.
    if (Loading()) return;
    FSpecialRootFolder = sfNone;
    if (!FStartInFolder.empty() || FSpecialStartInFolder != sfNone) FStarted = false;
    if (HandleAllocated()) FillTree();
}

void TUtCustomShellTreeView::SetSpecialRootFolder(TUtSpecialRootFolder Value) {
    CheckShellVersionFor(Value, ShellVersion);
    if (Value == FSpecialRootFolder) return;
    FSpecialRootFolder = Value;
    if (Value == sfNone || Loading()) return;
    // The two kinds of root exclude each other; the path is dropped so that it cannot come back
    // when the special root is later set to none.
    FRootFolder.clear();
    if (!FStartInFolder.empty() || FSpecialStartInFolder != sfNone) FStarted = false;
    if (HandleAllocated()) FillTree();
}

void TUtCustomShellTreeView::SetStartInFolder(const std::string& Value) {
    FStartInFolder = DriveText(Value);
    if (FStartInFolder.empty()) {
        FCurrent = nullptr;
        Items().Clear();
        FFolders.Clear();
        return;
    }
    // Outside loading the path replaces the special start folder; if both were stored, StartIDList
    // takes the path. A tree already on show is not moved: the value is read at the next fill or
    // first paint.
    if (!Loading()) FSpecialStartInFolder = sfNone;
}

void TUtCustomShellTreeView::SetSpecialStartInFolder(TUtSpecialRootFolder Value) {
    CheckShellVersionFor(Value, ShellVersion);
    FSpecialStartInFolder = Value;
    if (Value != sfNone) FStartInFolder.clear();
}

TUtShellFolder* TUtCustomShellTreeView::FolderOf(const TTreeNode* Node) const {
    if (!Node) return nullptr;
    // Data holds an index into FFolders, not a pointer; the root's is 0 and looks like null, so
    // Data itself must not be tested. Folders of deleted nodes stay in FFolders until the tree is
    // emptied, because taking one out would shift the indexes of the nodes behind it.
    return FFolders.Items(static_cast<int>(reinterpret_cast<intptr_t>(Node->Data)));
}

// Looks through the nodes that exist, in a straight walk over the tree. A folder whose parent was
// not expanded yet has no node and gives null, like an unknown one, so callers that need it must
// load its branch first.
TTreeNode* TUtCustomShellTreeView::NodeOfIDList(LPCITEMIDLIST List) const {
    if (!List) return nullptr;
    for (TTreeNode* node = const_cast<TUtCustomShellTreeView*>(this)->Items().GetFirstNode(); node;
         node = node->GetNext()) {
        TUtShellFolder* folder = FolderOf(node);
        if (folder && ILIsEqual(folder->AbsoluteIDList(), List)) return node;
    }
    return nullptr;
}

TTreeNode* TUtCustomShellTreeView::AddFolderNode(TTreeNode* Parent, TUtShellFolder* Folder) {
    const int index = FFolders.Add(Folder);
    void* data = reinterpret_cast<void*>(static_cast<intptr_t>(index));
    TTreeNode* node = Parent ? Items().AddChildObject(Parent, Folder->DisplayName, data)
                             : Items().AddObject(nullptr, Folder->DisplayName, data);
    node->SetImageIndex(Folder->ImageIndex());
    node->SetSelectedIndex(Folder->SelectedIndex());
    node->OverlayIndex = FController->OverlayImage(Folder->OverlayIndex());
    node->Cut = Folder->IsHidden();
    // A removable drive gets a button without being read: reading it could wait for its media.
    if (IsDriveRoot(*Folder) && OnRemovableDrive(*Folder))
        node->SetHasChildren(true);
    else
        // The desktop and My Computer always hold something.
        node->SetHasChildren(Folder->IsDesktop || platform::ILCount(Folder->AbsoluteIDList()) <= 1 ||
                             Folder->HasSubFolder() || (FOptions & TreeOption(toShowFiles)));
    return node;
}

void TUtCustomShellTreeView::SortChildren(TTreeNode* Node) {
    // The topmost node is noted and put back so that sorting does not move the view. The false
    // below keeps the sort to the direct children.
    TTreeNode* top = TopItem();
    Items().BeginUpdate();
    Node->CustomSort(
        [this](TTreeNode* a, TTreeNode* b) {
            TUtShellFolder* fa = FolderOf(a);
            TUtShellFolder* fb = FolderOf(b);
            if (!fa || !fb) return 0;
            return CompareIDs(fa->AbsoluteIDList(), fb->AbsoluteIDList());
        },
        false);
    Items().EndUpdate();
    if (top) SetTopItem(top);
}

void TUtCustomShellTreeView::LoadChildren(TTreeNode* Node) {
    TUtShellFolder* folder = FolderOf(Node);
    // Children are read once: a node that has some is left alone, so a reload must delete them
    // first.
    if (!folder || Node->Count() > 0) return;
    THourGlass wait;
    uint32_t extra = 0;
    if (FOptions & TreeOption(toShowFiles)) extra |= platform::SHCONTF_NONFOLDERS;
    if (FOptions & TreeOption(toShowHidden)) extra |= platform::SHCONTF_INCLUDEHIDDEN;
    Items().BeginUpdate();
    // The callback answers true for an item it has taken over and false for one that was filtered
    // out. The cast relies on emTree enumeration making TUtShellFolder objects.
    FController->Enumerate(folder->AbsoluteIDList(), emTree, extra, [&](TUtShellItem* item) {
        bool accept = true;
        DoFilterItem(item, accept);
        if (!accept) return false;
        AddFolderNode(Node, static_cast<TUtShellFolder*>(item));
        return true;
    });
    Items().EndUpdate();
    // A folder that proves empty, or whose items were all filtered out, loses its button.
    if (Node->Count() == 0)
        Node->SetHasChildren(false);
    else
        SortChildren(Node);
}

LPITEMIDLIST TUtCustomShellTreeView::StartIDList() const {
    // The caller frees the result. Null means that no start folder is set, while a path that
    // cannot be resolved throws; FillTree lets that out and ApplyStartFolder catches it.
    if (!FStartInFolder.empty()) {
        LPITEMIDLIST list = FController->ParsePath(FStartInFolder);
        if (!list) throw EShInvalidFolder(240);
        return list;
    }
    if (FSpecialStartInFolder != sfNone) return SpecialFolderLocation(FSpecialStartInFolder);
    return nullptr;
}

void TUtCustomShellTreeView::FillTree() {
    FCurrent = nullptr;
    FHoverNode = nullptr;
    Items().Clear();
    FFolders.Clear();
    // Set before the early returns: a tree without a root has no start folder to select, and a
    // linked list, which does not fill while the tree has not started, must not wait for it.
    FStarted = true;
    if (!FController || !HandleAllocated()) return;
    if (FSpecialRootFolder == sfNone && FRootFolder.empty()) return;
    LPITEMIDLIST root = nullptr;
    if (FSpecialRootFolder == sfNone) {
        root = FController->ParsePath(FRootFolder);
        if (!root) throw EShInvalidFolder(240);
    } else {
        root = SpecialFolderLocation(FSpecialRootFolder);
    }
    auto* folder = new TUtShellFolder(root, FController);
    ILFree(root);
    TTreeNode* node = AddFolderNode(nullptr, folder);
    LoadChildren(node);
    if (FOptions & TreeOption(toExpandTopNode)) node->Expand(false);
    // The branches down to the start folder are opened now; it is selected at the first paint.
    LPITEMIDLIST start = StartIDList();
    if (start) {
        std::vector<LPITEMIDLIST> levels;
        LPITEMIDLIST walk = ILClone(start);
        // An empty list is 2 bytes, just its end mark, so the walk stops at the desktop. A list of
        // 13 bytes for D:\d gives levels of 13, 10 and 6 bytes, deepest first.
        while (ILGetSize(walk) > 2) {
            levels.push_back(ILClone(walk));
            ILRemoveLastID(walk);
        }
        ILFree(walk);
        // Opened from the top down, because a level's node does not exist until its parent has
        // loaded its children. Levels above the root have no node and are passed over.
        for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
            if (TTreeNode* level = NodeOfIDList(*it)) level->Expand(false);
            ILFree(*it);
        }
        ILFree(start);
    }
    // The selection (with the list it fills) is settled at the first paint.
    FStarted = false;
    Invalidate();
    // The watch covers the root's whole branch.
    FNotification->SetActive(false);
    FNotification->SetWatchIDList(ILClone(folder->AbsoluteIDList()));
    FNotification->SetActive(!(ComponentState() & csDesigning));
}

void TUtCustomShellTreeView::ApplyStartFolder() {
    // Set first, because Change does nothing more than the base class until the tree has started.
    FStarted = true;
    if (ComponentState() & csDesigning) return;
    LPITEMIDLIST start = nullptr;
    try {
        start = StartIDList();
    } catch (...) {
        // A start folder that cannot be found is no error during painting; the first node is
        // selected instead.
        start = nullptr;
    }
    TTreeNode* node = start ? NodeOfIDList(start) : nullptr;
    ILFree(start);
    if (!node && (!FStartInFolder.empty() || FSpecialStartInFolder != sfNone)) node = Items().GetFirstNode();
    if (node) {
        // Selecting the node that is selected already would not report a change, so Change is
        // called directly to fill the list.
        if (Selected() == node)
            Change(node);
        else
            SetSelected(node);
        node->MakeVisible();
    } else if (FListView && FListView->ItemCount() == 0 && Items().GetFirstNode()) {
        // No start folder: an empty list shows the root, though nothing gets selected.
        FListView->FillList(FolderOf(Items().GetFirstNode()));
    }
}

void TUtCustomShellTreeView::Paint() {
    // Left to the first paint, so that links and properties set after the fill still count.
    if (!FStarted && !(ComponentState() & csDesigning)) ApplyStartFolder();
    TCustomTreeView::Paint();
}

TTreeNode* TUtCustomShellTreeView::ExpandToIDList(LPCITEMIDLIST List) {
    std::vector<LPITEMIDLIST> levels;
    LPITEMIDLIST walk = ILClone(List);
    while (ILGetSize(walk) > 2) {
        levels.push_back(ILClone(walk));
        ILRemoveLastID(walk);
    }
    ILFree(walk);
    TTreeNode* found = nullptr;
    bool missing = false;
    Items().BeginUpdate();
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        TTreeNode* node = NodeOfIDList(*it);
        // Levels above the tree's root have no node.
        if (!node && found) missing = true;
        if (node) {
            found = node;
            // The target itself stays closed; just its parents have to be open.
            if (std::next(it) != levels.rend()) node->Expand(false);
        }
        ILFree(*it);
        if (missing) {
            // The current list is freed just above; leaving early must also free the ones not
            // reached.
            for (auto rest = std::next(it); rest != levels.rend(); ++rest) ILFree(*rest);
            break;
        }
    }
    Items().EndUpdate();
    if (missing || !found || !ILIsEqual(FolderOf(found)->AbsoluteIDList(), List)) throw EShInvalidFolder(240);
    return found;
}

bool TUtCustomShellTreeView::SelectFolder(LPCITEMIDLIST List, bool Exact) {
    TTreeNode* node = NodeOfIDList(List);
    // Exact limits the search to nodes already loaded. Otherwise branches are opened on the way,
    // and a folder outside the tree gives false here, not an exception.
    if (!node && !Exact) {
        try {
            node = ExpandToIDList(List);
        } catch (const EShInvalidFolder&) {
            node = nullptr;
        }
    }
    if (!node) return false;
    SetSelected(node);
    node->MakeVisible();
    return true;
}

bool TUtCustomShellTreeView::CanExpand(TTreeNode* Node) {
    if (!TCustomTreeView::CanExpand(Node)) return false;
    // Children are read at the first expansion. If none turn up, LoadChildren takes the button
    // away and the expansion is refused.
    if (Node->Count() == 0) LoadChildren(Node);
    return Node->Count() > 0;
}

void TUtCustomShellTreeView::Change(TTreeNode* Node) {
    TCustomTreeView::Change(Node);
    // Selections between the fill and the first paint are not passed on; ApplyStartFolder settles
    // what the list shows.
    if (!FStarted) return;
    FCurrent = FolderOf(Node);
    if (!FCurrent) return;
    if (!Loading() && !(ComponentState() & csDesigning) && OnFolderSelected) OnFolderSelected(this, FCurrent);
    // The list sets this flag when the selection follows it: the event above still fires, but the
    // list is not filled a second time. The flag is used up by one change.
    if (std::exchange(FFromList, false)) return;
    ShowInList();
}

void TUtCustomShellTreeView::ShowInList() {
    if (FListView && FCurrent && (FCurrent->IsShellFolder() || FCurrent->IsDesktop))
        FListView->ShowFolder(FCurrent);
}

bool TUtCustomShellTreeView::CanEdit(TTreeNode* Node) {
    TUtShellFolder* folder = FolderOf(Node);
    if (!folder || !folder->CanRename() || !(FOptions & TreeOption(toAllowRename))) return false;
    return TCustomTreeView::CanEdit(Node);
}

void TUtCustomShellTreeView::Edit(TTreeNode* Node, std::string& S) {
    TCustomTreeView::Edit(Node, S);
    TUtShellFolder* folder = FolderOf(Node);
    if (!folder || S == folder->DisplayName) return;
    LPITEMIDLIST renamed = nullptr;
    {
        THourGlass wait;
        renamed = RenameItem(*folder, S);
    }
    if (!renamed) {
        S = folder->DisplayName;
        return;
    }
    // The parent's branch is read again once the editor has let go of the node.
    auto* pending = new std::pair<LPITEMIDLIST, LPITEMIDLIST>(
        ILClone(FolderOf(Node->Parent()) ? FolderOf(Node->Parent())->AbsoluteIDList() : nullptr), renamed);
    // The handler in Dispatch takes over the pair with both lists and frees them.
    PostMessage(Handle(), kReloadMessage, reinterpret_cast<WPARAM>(pending), 0);
}

void TUtCustomShellTreeView::StartItemDrag(TTreeNode* Node) {
    TCustomTreeView::StartItemDrag(Node);
    TUtShellFolder* folder = FolderOf(Node);
    if (!folder || !(FOptions & TreeOption(toAllowDrag)) || !folder->IsFileSystem) return;
    auto data = std::make_shared<TUtDataObject>(std::vector<LPCITEMIDLIST>{folder->RelativeIDList()},
                                                folder->AbsoluteIDList());
    // The node travels under its own picture, held where the pointer took it.
    const std::unique_ptr<TBitmap> image = DragImage(Node);
    TPoint hot{0, 0};
    if (image) {
        TPoint pointer{0, 0};
        GetCursorPos(&pointer);
        pointer = ScreenToClient(pointer);
        const TRect text = Node->DisplayRect(true);
        const int left = text.Left - (Images() ? Images()->Width + 2 : 0);
        // Where the pointer lies within the picture. With 16-pixel icons and text starting at X =
        // 40 the picture starts at 22, so a pointer at 30 gives 8; the clamp covers a pointer that
        // has already left the row.
        hot = TPoint{std::clamp(pointer.X - left, 0, image->Width() - 1),
                     std::clamp(pointer.Y - text.Top, 0, image->Height() - 1)};
    }
    uint32_t effect = 0;
    DoDragDrop(data, std::make_shared<TUtDropSource>(), kItemEffects, &effect, image.get(), hot);
}

std::unique_ptr<TBitmap> TUtCustomShellTreeView::DragImage(TTreeNode* Node) {
    if (Node == nullptr) return nullptr;
    GetImageIndex(Node);
    TImageList* images = Images();
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    TCanvas& c = bitmap->Canvas();
    c.Font.Assign(Font());
    const std::string& text = Node->Text();
    // As a row of the tree: the icon, two pixels, then the text with two pixels on either side.
    const int iconWidth = images ? images->Width + 2 : 0;
    const int height = std::max(images ? images->Height : 0, ItemHeight());
    bitmap->SetSize(iconWidth + c.TextWidth(text) + 4, height);
    c.Brush.Style = bsSolid;
    c.Brush.Color = clFuchsia;
    c.FillRect(Rect(0, 0, bitmap->Width(), height));
    if (images) images->Draw(c, 0, (height - images->Height) / 2, Node->ImageIndex());
    c.Brush.Style = bsClear;
    c.TextOut(iconWidth + 2, (height - c.TextHeight(text)) / 2, text);
    return bitmap;
}

bool TUtCustomShellTreeView::CustomDrawItem(TTreeNode* Node, TCustomDrawState State) {
    if ((FOptions & TreeOption(toColorCompressed)) && Node != DropTarget() && !(State & cdsSelected) &&
        !(ComponentState() & csDesigning)) {
        TUtShellFolder* folder = FolderOf(Node);
        if (folder && folder->IsCompressed() && !OnRemovableDrive(*folder))
            Canvas().Font.Color = FCompressedColor;
    }
    return TCustomTreeView::CustomDrawItem(Node, State);
}

void TUtCustomShellTreeView::Delete(TTreeNode* Node) {
    // The expand timer uses the hover node later, so the pointer must not outlive its node.
    if (Node == FHoverNode) FHoverNode = nullptr;
    TCustomTreeView::Delete(Node);
}

void TUtCustomShellTreeView::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TCustomTreeView::MouseDown(Button, Shift, X, Y);
    // With hot tracking a single click on the label opens a branch, unless AutoExpand is on.
    if (Button == TMouseButton::mbLeft && HotTrack && !AutoExpand) {
        TTreeNode* node = GetNodeAt(X, Y);
        if (node && !node->Expanded() && (GetHitTestInfoAt(X, Y) & htOnLabel)) node->Expand(false);
    }
}

void TUtCustomShellTreeView::Notification(TComponent* AComponent, TOperation Operation) {
    TCustomTreeView::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FListView) FListView = nullptr;
}

void TUtCustomShellTreeView::DoFilterItem(TUtShellItem* Item, bool& Accept) {
    if (FFiltered && OnFilterItem) OnFilterItem(this, Item, Accept);
}

void TUtCustomShellTreeView::DoShellChangeNotify(TUtShellItem* OldItem, TUtShellItem* NewItem,
                                                 TUtNotifyEventsSet Events) {
    if (OnShellChangeNotify) OnShellChangeNotify(this, OldItem, NewItem, Events);
}

void TUtCustomShellTreeView::DragHover(TTreeNode* Node) {
    // The pointer moving within one node must not restart the timer, or the branch would not open
    // until the pointer stood still. A new node, or null, ends the old wait.
    if (Node == FHoverNode) return;
    FHoverNode = Node;
    if (!HandleAllocated()) return;
    KillTimer(Handle(), kExpandTimer);
    if (Node && !Node->Expanded() && Node->HasChildren() && ExpandInterval > 0)
        SetTimer(Handle(), kExpandTimer, static_cast<uint32_t>(ExpandInterval));
}

void TUtCustomShellTreeView::Notified(TUtShellItem* OldItem, TUtShellItem* NewItem,
                                      TUtNotifyEventsSet Events) {
    // The program's handler is called before the tree changes, so it still finds the old nodes.
    DoShellChangeNotify(OldItem, NewItem, Events);
    const bool files = (FOptions & TreeOption(toShowFiles)) != 0;
    auto has = [Events](TUtNotifyEvents e) { return (Events & NotifySet(e)) != 0; };
    TUtShellItem* item = OldItem ? OldItem : NewItem;
    if (!item || !item->AbsoluteIDList()) return;
    if (has(neFolderCreate) || has(neDriveAdd) || has(neShellDriveAdd) || (files && has(neFileCreate))) {
        LPITEMIDLIST parentList = ParentIDList(item->AbsoluteIDList());
        TTreeNode* parent = NodeOfIDList(parentList);
        ILFree(parentList);
        // Only a parent whose children are loaded takes the new folder.
        if (!parent || (parent->HasChildren() && parent->Count() == 0 && !parent->Expanded())) {
            // The children were not read yet: the button is enough, and the new folder turns up
            // when the branch is opened.
            if (parent && parent->Count() == 0) parent->SetHasChildren(true);
            return;
        }
        // The folder may be there already, for instance when its parent was loaded after it was
        // created but before the event arrived.
        if (NodeOfIDList(item->AbsoluteIDList())) return;
        auto* folder = new TUtShellFolder(item->AbsoluteIDList(), FController);
        TTreeNode* node = AddFolderNode(parent, folder);
        if (has(neDriveAdd)) node->SetHasChildren(true);
        SortChildren(parent);
    } else if (has(neFolderDelete) || has(neDriveRemove) || (files && has(neFileDelete))) {
        TTreeNode* node = NodeOfIDList(item->AbsoluteIDList());
        if (!node) return;
        // The selection moves off the branch before it is deleted: to the next sibling, else the
        // previous one, else the parent. The linked list follows to that folder.
        if (node == Selected() || (Selected() && Selected()->HasAsParent(node))) {
            TTreeNode* next = node->GetNextSibling()   ? node->GetNextSibling()
                              : node->GetPrevSibling() ? node->GetPrevSibling()
                                                       : node->Parent();
            SetSelected(next);
        }
        if (FHoverNode == node) FHoverNode = nullptr;
        node->Delete();
    } else if (has(neFolderRename) || (files && has(neFileRename))) {
        if (!OldItem || !NewItem) return;
        LPITEMIDLIST newParent = ParentIDList(NewItem->AbsoluteIDList());
        const bool toDesktop = ILGetSize(newParent) == 2;
        ILFree(newParent);
        TTreeNode* node = NodeOfIDList(OldItem->AbsoluteIDList());
        if (toDesktop) {
            if (node) node->Delete();
            return;
        }
        // Entries are matched by path, without regard to case, and FFolders can hold several for
        // one path, as deleted nodes leave theirs behind.
        const std::string oldPath = AnsiUpperCase(OldItem->Path);
        for (int i = 0; i < FFolders.Count(); ++i) {
            TUtShellFolder* folder = FFolders.Items(i);
            if (AnsiUpperCase(folder->Path) != oldPath) continue;
            auto fresh = std::make_unique<TUtShellFolder>(NewItem->AbsoluteIDList(), FController);
            folder->Assign(*fresh);
        }
        if (node) {
            node->SetText(FolderOf(node)->DisplayName);
            // The nodes below still carry the old path, so they are deleted and read again when
            // the branch is opened.
            node->DeleteChildren();
            node->SetHasChildren(FolderOf(node)->HasSubFolder());
            if (node->Parent()) SortChildren(node->Parent());
        }
    } else if (has(neNetShare) || has(neNetUnShare)) {
        if (TTreeNode* node = NodeOfIDList(item->AbsoluteIDList())) {
            auto fresh = std::make_unique<TUtShellFolder>(item->AbsoluteIDList(), FController);
            node->OverlayIndex = FController->OverlayImage(fresh->OverlayIndex());
            Invalidate();
        }
    } else if (has(neMediaInsert) || has(neMediaRemove)) {
        if (TTreeNode* node = NodeOfIDList(item->AbsoluteIDList())) {
            auto fresh = std::make_unique<TUtShellFolder>(item->AbsoluteIDList(), FController);
            node->SetImageIndex(fresh->ImageIndex());
            node->SetText(fresh->DisplayName);
            FolderOf(node)->Assign(*fresh);
            // After the media has gone the old contents no longer apply. The button stays, so
            // opening the drive later reads it again.
            if (has(neMediaRemove)) {
                node->Collapse(true);
                node->DeleteChildren();
            }
            node->SetHasChildren(true);
        }
    }
}

void TUtCustomShellTreeView::Dispatch(TMessage& Message) {
    switch (Message.Msg) {
        case WM_TIMER:
            if (Message.WParam == kExpandTimer) {
                // The timer repeats until it is stopped, and one hover is to open one branch.
                KillTimer(Handle(), kExpandTimer);
                if (FHoverNode && !FHoverNode->Expanded()) FHoverNode->Expand(false);
                return;
            }
            break;
        case WM_CONTEXTMENU:
            // The menu is for the selected node; the constructor turns RightClickSelect on, so a
            // right click selects first.
            if ((FOptions & TreeOption(toShellMenu)) && Selected() && FolderOf(Selected())) {
                TUtShellFolder* folder = FolderOf(Selected());
                int x = GetXLParam(Message.LParam), y = GetYLParam(Message.LParam);
                const int chosen = FController->ShowContextMenu(
                    this, folder->ParentFolder(), x, y, {folder->RelativeIDList()},
                    TUtCustomShellController::ContextMenuFlags((FOptions & TreeOption(toAllowRename)) != 0,
                                                               (FOptions & TreeOption(toExtendedMenu)) != 0));
                if (chosen == TUtCustomShellController::cmdRename) Selected()->EditText();
                Message.Result = 1;
                return;
            }
            break;
        case kReloadMessage: {
            // The pair belongs to this handler now and is freed at the end even when the parent's
            // node has gone.
            auto* pending = reinterpret_cast<std::pair<LPITEMIDLIST, LPITEMIDLIST>*>(Message.WParam);
            TTreeNode* parent = pending->first ? NodeOfIDList(pending->first) : nullptr;
            if (parent) {
                // The expanded branches below are opened again after the reload.
                std::vector<LPITEMIDLIST> expanded;
                for (TTreeNode* n = parent->GetFirstChild(); n; n = n->GetNext()) {
                    // GetNext walks the whole tree in display order; the first node outside the
                    // parent's branch ends the search.
                    if (!n->HasAsParent(parent)) break;
                    if (n->Expanded()) expanded.push_back(ILClone(FolderOf(n)->AbsoluteIDList()));
                }
                Items().BeginUpdate();
                // Moved to the parent first, because the selected node is about to be deleted.
                if (Selected() && Selected()->HasAsParent(parent)) SetSelected(parent);
                FHoverNode = nullptr;
                parent->DeleteChildren();
                LoadChildren(parent);
                parent->Expand(false);
                // The lists were collected from the top down, so a branch is opened before those
                // inside it are looked for; until then these have no nodes to find.
                for (LPITEMIDLIST list : expanded) {
                    if (TTreeNode* n = NodeOfIDList(list)) n->Expand(false);
                    ILFree(list);
                }
                Items().EndUpdate();
                if (TTreeNode* node = NodeOfIDList(pending->second)) SetSelected(node);
            }
            ILFree(pending->first);
            ILFree(pending->second);
            delete pending;
            return;
        }
        default:
            break;
    }
    TCustomTreeView::Dispatch(Message);
}

// ======================================================================================
// List
// ======================================================================================

int TUtCustomShellListView::SortColumn = 0;
// Both sort settings are static, so all lists share them. The items are stored in ascending order;
// this flag just turns the order in which ShellItem reads them.
bool TUtCustomShellListView::SortAscending = true;

TUtCustomShellListView::TUtCustomShellListView(TComponent* AOwner) : TCustomListView(AOwner) {
    SetBounds(0, 0, 270, 180);
    SetMultiSelect(true);
    // Rows are not stored in the control: it knows their number and asks OwnerDataFetch for the
    // ones it needs.
    SetOwnerData(true);
    // Caption n has index n - 230, so FCaptions[5] is message 235 and FCaptions[9] is message 239.
    for (int code = 230; code <= 239; ++code) FCaptions.push_back(ShMessageText(code));
    FNotification = std::make_unique<TUtShellNotification>(nullptr);
    FNotification->QueueLimit = 5;
    FNotification->OnShellChangeNotify = [this](TObject*, TUtShellItem* a, TUtShellItem* b,
                                                TUtNotifyEventsSet e) { Notified(a, b, e); };
    FDropTarget = std::make_shared<TUtViewDropTarget>(nullptr, this);
    if (!(ComponentState() & csDesigning)) {
        BuildFileTypes();
        MakeViewMenu();
    }
}

TUtCustomShellListView::~TUtCustomShellListView() {
    // The watch goes first, so no report comes in during the rest. FSelected, FFilteredItems and
    // FItems each own their objects; they go before the controller, with which those were made.
    FNotification.reset();
    if (FTreeView && FTreeView->FListView == this) FTreeView->FListView = nullptr;
    if (FComboBox && FComboBox->FListView == this) FComboBox->FListView = nullptr;
    FCurrentItem = nullptr;
    FSelected.Clear();
    FFilteredItems.Clear();
    FItems.Clear();
    FFolder.reset();
    if (FOwnsController) delete FController;
}

bool TUtCustomShellListView::Loading() const {
    return (ComponentState() & csLoading) != 0;
}

TUtCustomShellController* TUtCustomShellListView::Controller() {
    TakeController();
    return FController;
}

void TUtCustomShellListView::TakeController() {
    if (FController) return;
    ShareController(
        FController, FOwnsController,
        {FTreeView ? FTreeView->FController : nullptr, FComboBox ? FComboBox->FController : nullptr});
    if (!SmallImages()) SetSmallImages(FController->SmallImages());
    if (!LargeImages()) SetLargeImages(FController->LargeImages());
}

const std::shared_ptr<IDropTarget>& TUtCustomShellListView::ViewDropTarget() const {
    return FDropTarget;
}

void TUtCustomShellListView::BuildFileTypes() {
    // The shared MIME database's comment of each type under each of its extensions, read once for
    // every list.
    static const std::vector<std::pair<std::string, std::string>> types = [] {
        std::vector<std::pair<std::string, std::string>> FFileTypes;
        const QMimeDatabase db;
        for (const QMimeType& type : db.allMimeTypes()) {
            const std::string comment = type.comment().toStdString();
            if (comment.empty()) continue;
            for (const QString& suffix : type.suffixes()) {
                const std::string ext = AnsiUpperCase("." + suffix.toStdString());
                // Suffixes with a second dot are left out: ExtensionOf gives ".gz" for "a.tar.gz",
                // so ".TAR.GZ" could not be looked up.
                if (ext.find('.', 1) != std::string::npos) continue;
                FFileTypes.emplace_back(ext, comment);
            }
        }
        // The stable sort keeps types of one extension in the database's order, and unique then
        // keeps the first of them. FileTypeOf relies on the sorted order for its binary search.
        std::stable_sort(FFileTypes.begin(), FFileTypes.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        FFileTypes.erase(std::unique(FFileTypes.begin(), FFileTypes.end(),
                                     [](const auto& a, const auto& b) { return a.first == b.first; }),
                         FFileTypes.end());
        return FFileTypes;
    }();
    FFileTypes = types;
}

std::string TUtCustomShellListView::FileTypeOf(const std::string& Extension) const {
    if (Extension.empty() || Extension == ".") return FCaptions[9];
    const std::string key = AnsiUpperCase(Extension);
    const auto it = std::lower_bound(FFileTypes.begin(), FFileTypes.end(), key,
                                     [](const auto& entry, const std::string& k) { return entry.first < k; });
    if (it != FFileTypes.end() && it->first == key) return it->second;
    // An unknown extension is named after itself: ".xyz" gives "XYZ" and the general caption.
    return key.substr(1) + " " + FCaptions[9];
}

void TUtCustomShellListView::MakeViewMenu() {
    FViewMenu = NewComponent<TPopupMenu>(this);
    // The order must be that of TViewStyle's values, since SetViewStyle checks the entry whose
    // position equals the style.
    const std::pair<const char*, TViewStyle> styles[] = {
        {"Lar&ge Icons", vsIcon}, {"S&mall Icons", vsSmallIcon}, {"&List", vsList}, {"&Details", vsReport}};
    for (const auto& [caption, style] : styles) {
        TViewStyle s = style;
        TMenuItem* item = NewItem(FViewMenu, caption, 0, [this, s](TObject* Sender) {
            SetViewStyle(s);
            static_cast<TMenuItem*>(Sender)->SetChecked(true);
        });
        item->RadioItem = true;
        item->GroupIndex = 1;
        if (s == ViewStyle()) item->Checked = true;
        FViewMenu->Items()->Add(item);
    }
    SetPopupMenu(FViewMenu);
}

void TUtCustomShellListView::CreateWnd() {
    TCustomListView::CreateWnd();
    TakeController();
    if (FOptions & ListOption(loAllowDrop)) RegisterDragDrop(Handle(), FDropTarget);
    DisableDragDrop = !(FOptions & ListOption(loAllowDrag));
}

void TUtCustomShellListView::Loaded() {
    TCustomListView::Loaded();
    TakeController();
    // Roots set while loading are resolved now. A list without one waits for its tree or combo
    // box.
    if (!FRootFolder.empty() || FSpecialRootFolder != sfNone) FillList(nullptr);
}

void TUtCustomShellListView::SetComboBox(TUtCustomShellComboBox* Value) {
    if (Value == FComboBox) return;
    if (FComboBox) FComboBox->FListView = nullptr;
    // Set before the combo box is told, because its SetListView calls back here and must find the
    // link in place.
    FComboBox = Value;
    if (!Value) return;
    Value->FreeNotification(this);
    if (Value->FListView != this) Value->SetListView(this);
}

void TUtCustomShellListView::SetTreeView(TUtCustomShellTreeView* Value) {
    if (Value == FTreeView) return;
    if (FTreeView) FTreeView->FListView = nullptr;
    FTreeView = Value;
    if (!Value) return;
    Value->FreeNotification(this);
    if (Value->FController && FController != Value->FController) {
        // The tree's controller replaces the list's own. Items made with the old one are dropped
        // before it is deleted, and the row count goes to 0 so that no row is asked for in
        // between.
        if (FOwnsController) {
            FItems.Clear();
            FFilteredItems.Clear();
            FSelected.Clear();
            FFolder.reset();
            FCurrentItem = nullptr;
            Items().SetCount(0);
            delete FController;
        }
        FOwnsController = false;
        FController = Value->FController;
    }
    if (Value->FListView != this) Value->SetListView(this);
    // With a tree linked, its selection decides what is shown, so the list's own root is dropped.
    FRootFolder.clear();
    FSpecialRootFolder = sfNone;
    if (Loading()) return;
    TTreeNode* node = Value->Selected() ? Value->Selected() : Value->Items().GetFirstNode();
    // A tree that has not started yet fills the list itself at its first paint.
    if (node && Value->Started()) FillList(Value->FolderOf(node));
}

void TUtCustomShellListView::SetCompressedColor(TColor Value) {
    FCompressedColor = Value;
    if (FOptions & ListOption(loColorCompressed)) Invalidate();
}

void TUtCustomShellListView::SetOptions(TUtListOptions Value) {
    const TUtListOptions changed = Value ^ FOptions;
    FOptions = Value;
    if ((changed & ListOption(loAllowDrop)) && HandleAllocated() && !(ComponentState() & csDesigning)) {
        if (Value & ListOption(loAllowDrop))
            RegisterDragDrop(Handle(), FDropTarget);
        else
            RevokeDragDrop(Handle());
    }
    DisableDragDrop = !(Value & ListOption(loAllowDrag));
    if (changed & ListOption(loColorCompressed)) Invalidate();
    // Hidden items are left out while enumerating, so showing them takes a new read.
    if ((changed & ListOption(loShowHidden)) && FFolder && !Loading()) Refill();
}

void TUtCustomShellListView::SetRootFolder(const std::string& Value) {
    FRootFolder = DriveText(Value);
    if (FRootFolder.empty()) {
        FillList(nullptr);
        return;
    }
    if (Loading()) return;
    FSpecialRootFolder = sfNone;
    FillList(nullptr);
    SyncTree();
}

void TUtCustomShellListView::SetSpecialRootFolder(TUtSpecialRootFolder Value) {
    CheckShellVersionFor(Value, ShellVersion);
    if (Value == FSpecialRootFolder) return;
    FSpecialRootFolder = Value;
    if (Value == sfNone || Loading()) {
        FillList(nullptr);
        return;
    }
    FRootFolder.clear();
    FillList(nullptr);
    SyncTree();
}

void TUtCustomShellListView::SetFileFilter(const std::string& Value) {
    if (Value == FFileFilter) return;
    FFileFilter = Value;
    FFilteredItems.Clear();
    if (FFileFilter.empty() || !FFiltered || !FFolder) {
        Items().SetCount(InUse().Count());
        Invalidate();
        return;
    }
    // With a handler the items are chosen while they are read, so the folder is read again; masks
    // work on the items in FItems without going to the disk.
    if (OnFilterItem)
        Refill();
    else {
        ApplyMasks();
        Items().SetCount(InUse().Count());
        Invalidate();
    }
}

void TUtCustomShellListView::SetFiltered(bool Value) {
    FFiltered = Value;
    if ((ComponentState() & csDesigning) || !FFolder) return;
    if (OnFilterItem) {
        Refill();
        return;
    }
    FFilteredItems.Clear();
    if (!FFileFilter.empty() && FFiltered) ApplyMasks();
    Items().SetCount(InUse().Count());
    Invalidate();
}

TUtShellItemList& TUtCustomShellListView::InUse() const {
    // The masks count when filtering is on and no OnFilterItem is set; then the rows come from the
    // filtered copies. The same conditions stand before each call of ApplyMasks, and the two must
    // agree, or the list would show an empty or outdated copy.
    return !FFileFilter.empty() && FFiltered && !OnFilterItem ? FFilteredItems : FItems;
}

int TUtCustomShellListView::ItemCount() const {
    return InUse().Count();
}

TUtShellItem* TUtCustomShellListView::ShellItem(int Row) const {
    const int n = InUse().Count();
    if (Row < 0 || Row >= n) return nullptr;
    // Descending order is made here and not by sorting: of 5 items, row 0 is then item 4. Rows
    // outside the list give null, which covers an ItemIndex of -1.
    return InUse().Items(SortAscending ? Row : n - 1 - Row);
}

void TUtCustomShellListView::ShowFolder(TUtShellItem* Item) {
    // This is the tree's way in, so the tree is not told; BrowseFolder is for choices made in the
    // list or combo box, and tells it.
    if (FComboBox && Item) FComboBox->ShowFolder(Item->AbsoluteIDList());
    FillList(Item);
}

void TUtCustomShellListView::BrowseFolder(TUtShellItem* Folder) {
    FillList(Folder);
    SyncTree();
}

void TUtCustomShellListView::SyncTree() {
    if (!FTreeView || !FFolder) return;
    // The tree's selection follows without filling the list again.
    FTreeView->FFromList = true;
    FTreeView->SelectFolder(FFolder->AbsoluteIDList(), false);
    // Change uses the flag up, but it is not reached when the folder is selected already or not
    // found, so the flag is cleared here as well.
    FTreeView->FFromList = false;
}

void TUtCustomShellListView::Refill() {
    if (!FFolder) return;
    FRefilling = true;
    // FillList gets a copy, so its argument does not hang on FFolder. FRefilling tells it to keep
    // the FFolder object, so a pointer from CurrentFolder still holds after a refresh.
    auto folder = std::make_unique<TUtShellFolder>(FController);
    folder->Assign(*FFolder);
    try {
        FillList(folder.get());
    } catch (...) {
        FRefilling = false;
        throw;
    }
    FRefilling = false;
}

void TUtCustomShellListView::FillList(TUtShellItem* Item) {
    // At its first paint the tree selects its start folder and fills the list, so a fill before
    // that is left out.
    if (FTreeView && !FTreeView->Started()) return;
    TakeController();
    // Pointers and row counts go before the items they refer to. Item must not be one of FItems,
    // since those are destroyed here and Item is read afterwards; DblClick passes a copy for that
    // reason.
    FSelected.Clear();
    FColumnsBuilt = FDetailsBuilt = false;
    FCurrentItem = nullptr;
    Items().SetCount(0);
    FFilteredItems.Clear();
    FItems.Clear();
    LPITEMIDLIST list = nullptr;
    if (Item) {
        list = ILClone(Item->AbsoluteIDList());
    } else if (!FRootFolder.empty()) {
        list = FController->ParsePath(FRootFolder);
        if (!list) {
            // The root that failed is forgotten, so the next fill does not throw for it again.
            FRootFolder.clear();
            throw EShInvalidFolder(240);
        }
    } else if (FSpecialRootFolder != sfNone) {
        list = SpecialFolderLocation(FSpecialRootFolder);
    } else {
        Invalidate();
        return;
    }
    {
        THourGlass wait;
        const uint32_t extra = (FOptions & ListOption(loShowHidden)) ? platform::SHCONTF_INCLUDEHIDDEN : 0;
        FController->Enumerate(list, emList, extra, [&](TUtShellItem* item) {
            bool accept = true;
            DoFilterItem(item, accept);
            if (!accept) return false;
            // Read up front with otEnumerate; otherwise the reading is left to later use.
            if (Optimization == otEnumerate) item->ReadItemInfo();
            FItems.Add(item);
            return true;
        });
    }
    if (!FRefilling || !FFolder) {
        FFolder = std::make_unique<TUtShellFolder>(list, FController);
    }
    if (ViewStyle() == vsReport) BuildColumns();
    // Sorted before the masks are applied, because the filtered copies take over the order of
    // FItems.
    SortItems();
    if (!FFileFilter.empty() && FFiltered && !OnFilterItem) ApplyMasks();
    // The control learns the number of rows once the lists are final, since it may then ask for
    // rows at once.
    Items().SetCount(InUse().Count());
    if (InUse().Count() > 0) MakeVisible(0);
    Invalidate();
    DoListFilled();
    if (!(ComponentState() & csDesigning)) {
        FNotification->SetActive(false);
        FNotification->SetWatchIDList(ILClone(list));
        FNotification->QueueLimit = 5;
        FNotification->SetActive(true);
    }
    if (FComboBox) FComboBox->ShowFolder(list);
    ILFree(list);
}

void TUtCustomShellListView::ApplyMasks() {
    FFilteredItems.Clear();
    TUtRegEx regex;
    regex.IgnoreCase = true;
    regex.SetMatchMasks(FFileFilter);
    for (int i = 0; i < FItems.Count(); ++i) {
        TUtShellItem* item = FItems.Items(i);
        // Folders and other items that are not files pass, so the user can still browse on. Files
        // are matched by name, without their folder.
        bool keep = !item->IsFile;
        if (!keep) {
            TUtMatchPosition position;
            keep = regex.CheckString(NamePart(item->Path), position);
        }
        if (!keep) continue;
        // Both lists own their items, so the filtered one gets a copy; a shared pointer would be
        // deleted twice.
        auto* copy = new TUtShellItem(FController);
        copy->Assign(*item);
        FFilteredItems.Add(copy);
    }
}

bool TUtCustomShellListView::IsBitBucket() const {
    if (!FFolder) return false;
    // Compared by list, since the folder may have been reached by browsing and not through
    // FSpecialRootFolder.
    LPITEMIDLIST bin = platform::SHGetSpecialFolderLocation(SpecialFolderCSIDL(sfBitBucket));
    const bool same = bin && ILIsEqual(bin, FFolder->AbsoluteIDList());
    ILFree(bin);
    return same;
}

bool TUtCustomShellListView::UsesStandardColumns() const {
    return FFolder && (FFolder->IsFileSystem || FFolder->IsDesktop) && !IsBitBucket();
}

void TUtCustomShellListView::BuildColumns() {
    // The columns must keep the order in which AddItemDetails adds its texts: the first column is
    // the name, and Details[i] goes into column i + 1.
    Columns().Clear();
    auto add = [this](int caption, int width, TAlignment align = taLeftJustify) {
        TListColumn* column = Columns().Add();
        column->SetCaption(FCaptions[static_cast<size_t>(caption - 230)]);
        column->SetWidth(width);
        column->SetAlignment(align);
    };
    if (IsBitBucket()) {
        add(230, 125);
        add(237, 125);
        add(238, 100);
        add(232, 125);
        add(231, 60);
    } else if (UsesStandardColumns()) {
        add(230, 175);
        add(231, 75, taRightJustify);
        add(232, 125);
        add(233, 125);
        add(234, 60);
    } else {
        add(230, 175);
    }
    FColumnsBuilt = true;
}

void TUtCustomShellListView::AddItemDetails(TUtShellItem* Item) {
    Item->Details.Clear();
    if (IsBitBucket()) {
        // The trash keeps each item's origin and deletion time in an info record beside it.
        std::string origin, deleted;
        const std::string native = platform::SHNativePathOf(Item->AbsoluteIDList());
        const size_t slash = native.rfind('/');
        if (slash != std::string::npos) {
            // For ".../files/a.txt" the record is ".../info/a.txt.trashinfo". Without a record
            // both texts stay empty but are still added, so the later columns keep their places.
            const std::string base = native.substr(0, slash);
            const size_t files = base.rfind('/');
            if (files != std::string::npos) {
                const std::string info =
                    base.substr(0, files) + "/info/" + native.substr(slash + 1) + ".trashinfo";
                FILE* f = fopen(info.c_str(), "r");
                if (f) {
                    char line[4096];
                    while (fgets(line, sizeof line, f)) {
                        std::string s(line);
                        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
                        if (s.rfind("Path=", 0) == 0) {
                            // A percent-encoded native path, shown in its drive's form where a drive holds
                            // it.
                            origin = QByteArray::fromPercentEncoding(QByteArray::fromStdString(s.substr(5)))
                                         .toStdString();
                            const std::string windows = platform::NativeToWindowsPath(origin);
                            if (!windows.empty()) origin = windows;
                        }
                        if (s.rfind("DeletionDate=", 0) == 0) deleted = s.substr(13);
                    }
                    fclose(f);
                }
            }
        }
        Item->Details.Add(origin);
        Item->Details.Add(deleted);
        Item->Details.Add(Item->IsFolder ? FCaptions[5] : FileTypeOf(ExtensionOf(Item->Path)));
        Item->Details.Add(Item->IsFolder ? std::string() : GroupDigits64(Item->Size()));
        return;
    }
    if (!UsesStandardColumns()) return;
    if (Item->IsFolder) {
        Item->Details.Add(std::string());
        Item->Details.Add(FCaptions[5]);
    } else if (!Item->IsFileSystem) {
        Item->Details.Add(std::string());
        Item->Details.Add(FCaptions[6]);
    } else {
        const int64_t size = Item->Size();
        // Whole kilobytes, rounded down, but a file with something in it shows at least 1: 0 gives
        // 0, 500 gives 1, 2047 gives 1 and 2048 gives 2.
        const int64_t kb = size > 0 && size < 1024 ? 1 : size / 1024;
        Item->Details.Add(GroupDigits64(kb) + "KB");
        std::string type = Item->TypeName;
        const std::string ext = ExtensionOf(Item->Path);
        if (type.empty()) type = AnsiUpperCase(ext) == ".LNK" ? "Shortcut" : FileTypeOf(ext);
        Item->Details.Add(type);
    }
    // DateTimeToStr takes its time format from this global, so the short one is put in for the
    // call and the old one restored.
    const std::string oldLong = LongTimeFormat;
    LongTimeFormat = ShortTimeFormat;
    Item->Details.Add(Item->IsFileSystem ? DateTimeToStr(Item->Modified()) : std::string());
    LongTimeFormat = oldLong;
    Item->Details.Add(Item->IsFileSystem ? Item->AttributeText() : std::string());
}

void TUtCustomShellListView::SortItems() {
    TUtShellItemList& list = FItems;
    if (list.Count() <= 1) return;
    std::vector<TUtShellItem*> items;
    for (int i = 0; i < list.Count(); ++i) items.push_back(list.Items(i));
    // Without the standard columns the list falls back to column 0, since SortColumn is shared and
    // may have been set in a list with other columns.
    const int column = UsesStandardColumns() ? SortColumn : 0;
    const bool byExt = (FOptions & ListOption(loSortTypeByExt)) != 0;
    auto folderFirst = [](TUtShellItem* a, TUtShellItem* b) -> int {
        if (a->IsFolder != b->IsFolder) return a->IsFolder ? -1 : 1;
        return 0;
    };
    // The type and attribute columns are compared by their texts in Details, so missing ones are
    // filled in first. Size and date are read from the items.
    if (column >= 2 && !FDetailsBuilt)
        for (TUtShellItem* item : items)
            if (item->Details.Count() == 0) AddItemDetails(item);
    auto compare = [&](TUtShellItem* a, TUtShellItem* b) -> int {
        // CompareIDs settles this column alone, folders included; the other columns put folders
        // first.
        if (column == 0) return CompareIDs(a->AbsoluteIDList(), b->AbsoluteIDList());
        if (int f = folderFirst(a, b)) return f;
        switch (column) {
            case 1: {
                // Folders count as -1, so two of them tie and go by path.
                const int64_t sa = a->IsFolder ? -1 : a->Size(), sb = b->IsFolder ? -1 : b->Size();
                if (sa != sb) return sa < sb ? -1 : 1;
                return CompareText(a->Path, b->Path);
            }
            case 2:
                if (a->IsFolder) return CompareText(a->DisplayName, b->DisplayName);
                if (byExt) return AnsiCompareStr(ExtensionOf(a->Path), ExtensionOf(b->Path));
                return AnsiCompareText(a->Details.Count() > 1 ? a->Details[1] : "",
                                       b->Details.Count() > 1 ? b->Details[1] : "");
            case 3: {
                const TDateTime ma = a->Modified(), mb = b->Modified();
                // Newest first is what counts as ascending here.
                if (ma != mb) return ma > mb ? -1 : 1;
                return 0;
            }
            default: {
                // Column 4 reads Details[3], as the name in column 0 is not among the details.
                const int i = column - 1;
                return CompareText(a->Details.Count() > i ? a->Details[i] : "",
                                   b->Details.Count() > i ? b->Details[i] : "");
            }
        }
    };
    // Equal items keep the order they had, for instance that of the column clicked before.
    std::stable_sort(items.begin(), items.end(),
                     [&](TUtShellItem* a, TUtShellItem* b) { return compare(a, b) < 0; });
    // The list owns its items: they are handed back in the new order.
    std::vector<TUtShellItem*> order = items;
    // Release lets go of the items without deleting them; Clear would destroy the ones about to be
    // added again.
    FItems.Release();
    for (TUtShellItem* item : order) FItems.Add(item);
}

bool TUtCustomShellListView::OwnerDataFetch(TListItem* Item) {
    TUtShellItem* item = ShellItem(Item->Index());
    if (!item) return false;
    if (Optimization == otEnumerate) item->ImageIndex();
    Item->Caption = item->DisplayName;
    Item->Data = item;
    if (ViewStyle() == vsReport) {
        if (!FColumnsBuilt) BuildColumns();
        // Details are made when a row is first fetched and stay with the item.
        if (item->Details.Count() == 0) AddItemDetails(item);
        for (int i = 0; i < item->Details.Count(); ++i) Item->SubItems.Add(item->Details[i]);
    }
    Item->ImageIndex = item->ImageIndex();
    Item->OverlayIndex = FController->OverlayImage(item->OverlayIndex());
    Item->Cut = item->IsHidden();
    // Called last, so that the base class gets the finished row.
    TCustomListView::OwnerDataFetch(Item);
    return true;
}

int TUtCustomShellListView::OwnerDataFind(TItemFind Find, const std::string& FindString, void* FindData,
                                          int StartIndex, bool Wrap) {
    if (OnDataFind) return TCustomListView::OwnerDataFind(Find, FindString, FindData, StartIndex, Wrap);
    const int n = ItemCount();
    for (int pass = 0; pass < (Wrap ? 2 : 1); ++pass) {
        // The first pass runs from StartIndex to the end, the second from the top up to
        // StartIndex: with 5 rows and a start of 3 these are 3, 4, then 0, 1, 2.
        const int from = pass == 0 ? std::max(StartIndex, 0) : 0;
        const int to = pass == 0 ? n : std::min(StartIndex, n);
        for (int i = from; i < to; ++i) {
            TUtShellItem* item = ShellItem(i);
            switch (Find) {
                case ifData:
                    if (item == FindData) return i;
                    break;
                case ifPartialString:
                    if (AnsiCompareText(item->DisplayName.substr(0, FindString.size()), FindString) == 0)
                        return i;
                    break;
                case ifExactString:
                    if (AnsiCompareText(item->DisplayName, FindString) == 0) return i;
                    break;
                default:
                    break;
            }
        }
    }
    return -1;
}

void TUtCustomShellListView::SetViewStyle(TViewStyle Value) {
    const TViewStyle old = ViewStyle();
    // Other views have no header to turn the order back with, so they start ascending.
    if (old == vsReport && Value != vsReport) SortAscending = true;
    TCustomListView::SetViewStyle(Value);
    if (FViewMenu)
        for (int i = 0; i < FViewMenu->Items()->Count(); ++i)
            FViewMenu->Items()->Items(i)->Checked = i == static_cast<int>(Value);
    if (Value == vsReport && old != vsReport && FFolder) {
        BuildColumns();
        for (int i = 0; i < FItems.Count(); ++i) AddItemDetails(FItems.Items(i));
        // Tells SortItems that no details are missing; FillList takes it back.
        FDetailsBuilt = true;
        SortColumn = 0;
        SortItems();
        // The filtered copies were made in the old order and without these details, so they are
        // made again.
        if (!FFileFilter.empty() && FFiltered && !OnFilterItem) ApplyMasks();
        Invalidate();
    }
}

void TUtCustomShellListView::ColClick(TListColumn* Column) {
    TCustomListView::ColClick(Column);
    const int index = Column->Index();
    // The selection is kept by item across the new order.
    std::vector<std::string> selected;
    for (int i = 0; i < ItemCount(); ++i)
        if (IsSelected(i)) selected.push_back(ShellItem(i)->Path);
    // The same column again turns the order by the flag alone, as ShellItem then reads the rows
    // the other way round. Another column needs a sort, and new filtered copies in its order.
    if (index == SortColumn) {
        SortAscending = !SortAscending;
    } else {
        SortColumn = index;
        SortAscending = true;
        SortItems();
        if (!FFileFilter.empty() && FFiltered && !OnFilterItem) ApplyMasks();
    }
    ClearSelection();
    for (int i = 0; i < ItemCount(); ++i)
        if (std::find(selected.begin(), selected.end(), ShellItem(i)->Path) != selected.end())
            SetItemSelected(i, true);
    Invalidate();
}

void TUtCustomShellListView::RefreshSelection() {
    FSelected.Clear();
    for (int i = 0; i < ItemCount(); ++i) {
        if (!IsSelected(i)) continue;
        auto* copy = new TUtShellItem(FController);
        copy->Assign(*ShellItem(i));
        FSelected.Add(copy);
    }
}

void TUtCustomShellListView::DoSelectItem(TListItem* Item, bool Selected) {
    TCustomListView::DoSelectItem(Item, Selected);
    // The current item and FSelected are brought up to date before the handler runs, so it can
    // read both.
    if (Item) FCurrentItem = ShellItem(Item->Index());
    RefreshSelection();
    if (Selected) DoItemSelected(ShellItem(ItemIndex()));
}

void TUtCustomShellListView::DblClick() {
    TCustomListView::DblClick();
    TUtShellItem* item = ShellItem(ItemIndex());
    if (!item || ItemIndex() < 0 || !IsSelected(ItemIndex())) return;
    bool defaultAction = true;
    // The handler can do the opening itself and clear the flag.
    DoItemDblClick(item, defaultAction);
    if (!defaultAction) return;
    const bool folder = item->IsShellFolder();
    if (OpenDialogMode && folder) {
        // Filling the list destroys item, so the folder goes in as a copy.
        auto copy = std::make_unique<TUtShellFolder>(FController);
        copy->Assign(*item);
        BrowseFolder(copy.get());
    } else if (item->IsFile) {
        platform::ShellExecute("Open", item->Path, "", "", SW_SHOWNORMAL);
    } else if (!folder || (FOptions & ListOption(loOpenFoldersInNewWindow))) {
        item->Open();
    } else {
        auto copy = std::make_unique<TUtShellFolder>(FController);
        copy->Assign(*item);
        BrowseFolder(copy.get());
    }
}

bool TUtCustomShellListView::CanEdit(TListItem* Item) {
    TUtShellItem* item = ShellItem(Item->Index());
    if (!item || !item->CanRename() || !(FOptions & ListOption(loAllowRename))) return false;
    return TCustomListView::CanEdit(Item);
}

void TUtCustomShellListView::Edit(TListItem* Item, std::string& S) {
    TCustomListView::Edit(Item, S);
    TUtShellItem* item = ShellItem(Item->Index());
    if (!item || S == item->DisplayName) return;
    LPITEMIDLIST renamed = nullptr;
    {
        THourGlass wait;
        renamed = RenameItem(*item, S);
    }
    if (!renamed) {
        S = item->DisplayName;
        return;
    }
    // The item gets both lists anew: the whole one, and its last ID as the relative one. That is
    // cloned, since ILFindLastID points into renamed.
    item->SetIDLists(renamed, ILCloneFirst(ILFindLastID(renamed)));
    item->Path = platform::SHGetDisplayNameOf(renamed, platform::SHGDN_FORPARSING);
    item->DisplayName = S;
    Item->Caption = S;
    // FSelected still has the old path, by which Notified would look for the row after a refresh.
    RefreshSelection();
}

std::string TUtCustomShellListView::DragLabel() const {
    int files = 0, folders = 0, count = 0;
    for (int i = 0; i < const_cast<TUtCustomShellListView*>(this)->ItemCount(); ++i) {
        if (!IsSelected(i)) continue;
        TUtShellItem* item = ShellItem(i);
        ++count;
        if (item->IsFolder)
            ++folders;
        else if (item->IsFile)
            ++files;
    }
    std::string text;
    // For instance "2 files, 1 folder"; a part with no items is left out. Three items that are
    // neither give "3 objects".
    if (files > 0) text = std::to_string(files) + (files == 1 ? " file" : " files");
    if (folders > 0) {
        if (files > 0) text += ", ";
        text += std::to_string(folders) + (folders == 1 ? " folder" : " folders");
    }
    if (files == 0 && folders == 0) text = std::to_string(count) + " objects";
    return text;
}

std::unique_ptr<TBitmap> TUtCustomShellListView::DragImage() const {
    // A single item gets no picture; StartItemDrag then passes null and a hot spot of 0, 0.
    if (SelCount() < 2) return nullptr;
    const bool small = ViewStyle() == vsReport || ViewStyle() == vsList;
    TImageList* images = small ? FController->SmallImages() : FController->LargeImages();
    const std::string text = DragLabel();
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    TCanvas& c = bitmap->Canvas();
    c.Font.Assign(const_cast<TUtCustomShellListView*>(this)->Font());
    const int height = images->Height;
    // Icon, 4 pixels, text, 4 pixels: a 16-pixel icon and 50 pixels of text make 74.
    bitmap->SetSize(images->Width + 4 + c.TextWidth(text) + 4, height);
    c.Brush.Color = clFuchsia;
    c.FillRect(Rect(0, 0, bitmap->Width(), height));
    images->Draw(c, 0, 0, FController->MultipleItemsImage());
    c.Brush.Style = bsClear;
    c.TextOut(images->Width + 4, (height - c.TextHeight(text)) / 2, text);
    return bitmap;
}

void TUtCustomShellListView::StartItemDrag(TListItem* Item) {
    TCustomListView::StartItemDrag(Item);
    if (!(FOptions & ListOption(loAllowDrag)) || !FFolder) return;
    std::vector<LPCITEMIDLIST> lists;
    TUtShellItem* first = nullptr;
    for (int i = 0; i < ItemCount(); ++i) {
        if (!IsSelected(i)) continue;
        TUtShellItem* item = ShellItem(i);
        if (!first) first = item;
        lists.push_back(item->RelativeIDList());
    }
    if (!first) return;
    // Another selected item would do as well: the data object takes just the parent from it, and
    // the items lie in one folder.
    auto data = std::make_shared<TUtDataObject>(lists, first->AbsoluteIDList());
    // Several items travel under one picture: the multiple-items icon and what they are.
    const std::unique_ptr<TBitmap> image = DragImage();
    uint32_t effect = 0;
    // While set, FolderAt refuses the list's own background, so items are not dropped where they
    // already are. It must be cleared on an exception too, or later drops from elsewhere would be
    // refused.
    FDragging = true;
    try {
        DoDragDrop(data, std::make_shared<TUtDropSource>(), kItemEffects, &effect, image.get(),
                   TPoint{image ? image->Width() / 2 : 0, image ? image->Height() / 2 : 0});
    } catch (...) {
        FDragging = false;
        throw;
    }
    FDragging = false;
}

bool TUtCustomShellListView::CustomDrawItem(TListItem* Item, TCustomDrawState State) {
    if ((FOptions & ListOption(loColorCompressed)) && !(State & cdsSelected) &&
        Item->Index() != DropTarget() && !(ComponentState() & csDesigning)) {
        TUtShellItem* item = ShellItem(Item->Index());
        if (item && item->IsCompressed() && !OnRemovableDrive(*item)) Canvas().Font.Color = FCompressedColor;
    }
    return TCustomListView::CustomDrawItem(Item, State);
}

void TUtCustomShellListView::Notification(TComponent* AComponent, TOperation Operation) {
    TCustomListView::Notification(AComponent, Operation);
    if (Operation != opRemove) return;
    if (AComponent == FTreeView) FTreeView = nullptr;
    if (AComponent == FComboBox) FComboBox = nullptr;
}

void TUtCustomShellListView::DoFilterItem(TUtShellItem* Item, bool& Accept) {
    if (FFiltered && OnFilterItem) OnFilterItem(this, Item, Accept);
}
void TUtCustomShellListView::DoItemDblClick(TUtShellItem* Item, bool& DefaultAction) {
    if (OnItemDblClick) OnItemDblClick(this, Item, DefaultAction);
}
void TUtCustomShellListView::DoItemSelected(TUtShellItem* Item) {
    if (OnItemSelected) OnItemSelected(this, Item);
}
void TUtCustomShellListView::DoListFilled() {
    if (OnListFilled) OnListFilled(this);
}
void TUtCustomShellListView::DoShellChangeNotify(TUtShellItem* OldItem, TUtShellItem* NewItem,
                                                 TUtNotifyEventsSet Events) {
    if (OnShellChangeNotify) OnShellChangeNotify(this, OldItem, NewItem, Events);
}

void TUtCustomShellListView::Notified(TUtShellItem* OldItem, TUtShellItem* NewItem,
                                      TUtNotifyEventsSet Events) {
    // A refill would take the row away from under the open editor.
    if (IsEditing()) return;
    // When attributes alone have changed, the items are refreshed in place and the folder is not
    // read again; Assign keeps the object, so pointers to it still hold.
    if (Events == NotifySet(neAttributesChange) && ViewStyle() == vsReport) {
        TUtShellItem* changed = OldItem ? OldItem : NewItem;
        for (int i = 0; changed && i < FItems.Count(); ++i)
            if (changed->AbsoluteIDList() &&
                ILIsEqual(FItems.Items(i)->AbsoluteIDList(), changed->AbsoluteIDList())) {
                auto fresh = std::make_unique<TUtShellItem>(changed->AbsoluteIDList(), FController);
                FItems.Items(i)->Assign(*fresh);
                AddItemDetails(FItems.Items(i));
            }
        Invalidate();
    } else {
        // The focused row is kept by its caption (else its index), the selection by path.
        const int focusedIndex = ItemIndex();
        std::string focusedCaption;
        if (TUtShellItem* focused = ShellItem(focusedIndex)) focusedCaption = focused->DisplayName;
        std::vector<std::string> selected;
        // Paths are noted before Refill, which empties FSelected and destroys the items.
        for (int i = 0; i < FSelected.Count(); ++i) selected.push_back(FSelected.Items(i)->Path);
        Refill();
        int row = -1;
        for (int i = 0; i < ItemCount() && !focusedCaption.empty(); ++i)
            if (ShellItem(i)->DisplayName == focusedCaption) row = i;
        // If the focused item has gone, the focus stays at its place: index 4 in a list now of 4
        // rows becomes 3. An empty list gives -1 and no focus.
        if (row < 0 && focusedIndex >= 0) row = std::min(focusedIndex, ItemCount() - 1);
        for (int i = 0; i < ItemCount(); ++i)
            if (std::find(selected.begin(), selected.end(), ShellItem(i)->Path) != selected.end())
                SetItemSelected(i, true);
        if (row >= 0) SetItemIndex(row);
        RefreshSelection();
    }
    // Unlike in the tree, the handler runs after the refresh and finds the new items.
    DoShellChangeNotify(OldItem, NewItem, Events);
}

void TUtCustomShellListView::Dispatch(TMessage& Message) {
    if (Message.Msg == WM_CONTEXTMENU && (FOptions & ListOption(loShellMenu)) && SelCount() > 0 && FFolder) {
        std::vector<LPCITEMIDLIST> lists;
        TUtShellItem* first = nullptr;
        for (int i = 0; i < ItemCount(); ++i)
            if (IsSelected(i)) {
                if (!first) first = ShellItem(i);
                lists.push_back(ShellItem(i)->RelativeIDList());
            }
        const int chosen = FController->ShowContextMenu(
            this, first->ParentFolder(), GetXLParam(Message.LParam), GetYLParam(Message.LParam), lists,
            TUtCustomShellController::ContextMenuFlags((FOptions & ListOption(loAllowRename)) != 0,
                                                       (FOptions & ListOption(loExtendedMenu)) != 0));
        if (chosen == TUtCustomShellController::cmdRename && ItemFocused()) ItemFocused()->EditCaption();
        Message.Result = 1;
        return;
    }
    TCustomListView::Dispatch(Message);
}

// ======================================================================================
// Combo box
// ======================================================================================

TUtCustomShellComboBox::TUtCustomShellComboBox(TComponent* AOwner) : TCustomComboBox(AOwner) {
    SetStyle(csOwnerDrawFixed);
    FNotification = std::make_unique<TUtShellNotification>(nullptr);
    FNotification->SetNotifyEvents(NotifySet(neDriveAdd) | NotifySet(neDriveRemove) |
                                   NotifySet(neShellDriveAdd));
    FNotification->SetWatchSubFolders(false);
    FNotification->OnShellChangeNotify = [this](TObject*, TUtShellItem*, TUtShellItem*, TUtNotifyEventsSet) {
        Notified();
    };
}

TUtCustomShellComboBox::~TUtCustomShellComboBox() {
    FNotification.reset();
    if (FListView && FListView->FComboBox == this) FListView->FComboBox = nullptr;
    FChosen = nullptr;
    FFolders.Clear();
    if (FOwnsController) delete FController;
}

TUtCustomShellController* TUtCustomShellComboBox::Controller() {
    TakeController();
    return FController;
}

void TUtCustomShellComboBox::TakeController() {
    if (FController) return;
    ShareController(FController, FOwnsController, {FListView ? FListView->FController : nullptr});
}

void TUtCustomShellComboBox::SetListView(TUtCustomShellListView* Value) {
    if (Value == FListView) return;
    if (FListView) FListView->FComboBox = nullptr;
    FListView = Value;
    if (!Value) return;
    Value->FreeNotification(this);
    if (Value->FController && FController != Value->FController) {
        if (FOwnsController) {
            // The folders were made with the old controller, so they go before it does, and
            // FillCombo reads new ones if the box has its window.
            FChosen = nullptr;
            Clear();
            FFolders.Clear();
            delete FController;
        }
        FOwnsController = false;
        FController = Value->FController;
        if (HandleAllocated()) FillCombo();
    }
    if (Value->FComboBox != this) Value->SetComboBox(this);
    if (Value->CurrentFolder()) ShowFolder(Value->CurrentFolder()->AbsoluteIDList());
}

void TUtCustomShellComboBox::CreateWnd() {
    TCustomComboBox::CreateWnd();
    TakeController();
    const int icon = FController->SmallImages()->Height;
    Canvas().Font.Assign(Font());
    SetItemHeight(std::max(icon, Canvas().TextHeight("Aj")));
    FillCombo();
    if (!(ComponentState() & csDesigning)) {
        FNotification->SetWatchIDList(nullptr);
        FNotification->SetActive(true);
    }
}

void TUtCustomShellComboBox::FillCombo() {
    TakeController();
    // FChosen points into FFolders, which is emptied next; the copy lets ShowFolder find the
    // folder again or insert it.
    LPITEMIDLIST keep = FChosen ? ILClone(FChosen->AbsoluteIDList()) : nullptr;
    FChosen = nullptr;
    Clear();
    FFolders.Clear();
    LPITEMIDLIST desktop = platform::SHGetSpecialFolderLocation(platform::CSIDL_DESKTOP);
    auto* top = new TUtShellFolder(desktop, FController);
    ILFree(desktop);
    top->Level = 0;
    top->ReadItemInfo();
    FFolders.Add(top);
    // The cast relies on emCombo enumeration making folders. Those taken here belong to this
    // method until FFolders.Add gets them.
    auto addChildren = [this](LPCITEMIDLIST parent, int level, std::vector<TUtShellFolder*>& out) {
        FController->Enumerate(parent, emCombo, 0, [&](TUtShellItem* item) {
            auto* folder = static_cast<TUtShellFolder*>(item);
            folder->Level = level;
            out.push_back(folder);
            return true;
        });
        std::stable_sort(out.begin(), out.end(), [](TUtShellFolder* a, TUtShellFolder* b) {
            return CompareIDs(a->AbsoluteIDList(), b->AbsoluteIDList()) < 0;
        });
    };
    std::vector<TUtShellFolder*> level1;
    addChildren(top->AbsoluteIDList(), 1, level1);
    LPITEMIDLIST computer = platform::SHComputerIDList();
    for (TUtShellFolder* folder : level1) {
        FFolders.Add(folder);
        // The drives go directly below My Computer, one level deeper: desktop 0, My Computer 1,
        // drives 2.
        if (ILIsEqual(folder->AbsoluteIDList(), computer)) {
            std::vector<TUtShellFolder*> drives;
            addChildren(computer, 2, drives);
            for (TUtShellFolder* drive : drives) FFolders.Add(drive);
        }
    }
    ILFree(computer);
    // Row i of the box must stay folder i of FFolders, as DrawItem and Choose go from the row to
    // the folder.
    for (int i = 0; i < FFolders.Count(); ++i) Items().Add(FFolders.Items(i)->DisplayName);
    if (keep) {
        ShowFolder(keep);
        ILFree(keep);
    }
}

void TUtCustomShellComboBox::RemoveInserted() {
    // From the back, so that a removal does not shift the rows still to be looked at.
    for (int i = FFolders.Count() - 1; i >= 0; --i) {
        if (!FFolders.Items(i)->InsertedAncestor) continue;
        if (FChosen == FFolders.Items(i)) FChosen = nullptr;
        Items().Delete(i);
        // The list owns its folders: rebuild it without this one.
        std::vector<TUtShellFolder*> rest;
        for (int j = 0; j < FFolders.Count(); ++j)
            if (j != i) rest.push_back(FFolders.Items(j));
        // Deleted while its index still holds; Release then drops the pointers and the others go
        // back in.
        delete FFolders.Items(i);
        FFolders.Release();
        for (TUtShellFolder* f : rest) FFolders.Add(f);
    }
}

void TUtCustomShellComboBox::ShowFolder(LPCITEMIDLIST List) {
    if (!List) return;
    TakeController();
    if (FFolders.Count() == 0) return;
    // The branch inserted last time goes first, so at most one is on show.
    RemoveInserted();
    for (int i = 0; i < FFolders.Count(); ++i)
        if (ILIsEqual(FFolders.Items(i)->AbsoluteIDList(), List)) {
            FChosen = FFolders.Items(i);
            SetItemIndex(i);
            return;
        }
    // The path from the nearest listed ancestor down to the folder goes in below that ancestor.
    std::vector<LPITEMIDLIST> path;
    LPITEMIDLIST walk = ILClone(List);
    int anchor = -1;
    // Climbs until a listed folder is met, collecting the levels passed. For D:\d\e with drive D:
    // listed at level 2, path holds e and then d; they are inserted in reverse, d at level 3 and e
    // at level 4.
    while (anchor < 0 && ILGetSize(walk) > 2) {
        path.push_back(ILClone(walk));
        ILRemoveLastID(walk);
        for (int i = 0; i < FFolders.Count(); ++i)
            if (ILIsEqual(FFolders.Items(i)->AbsoluteIDList(), walk)) anchor = i;
    }
    ILFree(walk);
    if (anchor < 0) anchor = 0;
    std::vector<TUtShellFolder*> all;
    for (int i = 0; i < FFolders.Count(); ++i) all.push_back(FFolders.Items(i));
    int level = all[static_cast<size_t>(anchor)]->Level;
    int at = anchor + 1;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        auto* folder = new TUtShellFolder(*it, FController);
        folder->ReadItemInfo();
        folder->Level = ++level;
        folder->InsertedAncestor = true;
        all.insert(all.begin() + at, folder);
        Items().Insert(at, folder->DisplayName);
        ++at;
        ILFree(*it);
    }
    FFolders.Release();
    for (TUtShellFolder* f : all) FFolders.Add(f);
    // The index is one past the last folder inserted, which is the one asked for.
    FChosen = FFolders.Items(at - 1);
    SetItemIndex(at - 1);
}

void TUtCustomShellComboBox::Choose() {
    TUtShellFolder* folder = FFolders.Items(ItemIndex());
    // Filling the list comes back to this box, and handlers may change it; the flag keeps a choice
    // from starting inside another one.
    if (!folder || FChoosing) return;
    FChoosing = true;
    if (OnBeforeChoose) OnBeforeChoose(this, folder);
    FChosen = folder;
    if (FListView) {
        // A copy, because BrowseFolder leads back to ShowFolder, whose RemoveInserted may delete
        // this very folder.
        auto copy = std::make_unique<TUtShellFolder>(FController);
        copy->Assign(*folder);
        try {
            FListView->BrowseFolder(copy.get());
        } catch (...) {
            FChoosing = false;
            throw;
        }
    }
    // FChosen and not folder: ShowFolder may have deleted that one and set FChosen to its
    // successor.
    if (OnAfterChoose) OnAfterChoose(this, FChosen);
    FChoosing = false;
}

void TUtCustomShellComboBox::Notified() {
    // Drives reported while the list is down are taken in when it closes.
    if (DroppedDown()) {
        FRefillPending = true;
        return;
    }
    FillCombo();
    Invalidate();
}

void TUtCustomShellComboBox::Rebuild() {
    FRefillPending = false;
    FillCombo();
    Invalidate();
}

void TUtCustomShellComboBox::DrawItem(int Index, const TRect& R, TOwnerDrawState State) {
    if (OnDrawItem) {
        TCustomComboBox::DrawItem(Index, R, State);
        return;
    }
    TCanvas& c = Canvas();
    const bool selected = (State & odSelected) != 0;
    c.Brush.Color = Color();
    c.FillRect(R);
    TUtShellFolder* folder = FFolders.Items(Index);
    if (!folder) return;
    // The closed field shows no indent; in the list a drive at level 2 starts at 5 + 24 = 29.
    const int indent = (State & odComboBoxEdit) ? 0 : 5 + 12 * folder->Level;
    TImageList* images = FController->SmallImages();
    const int y = R.Top + (R.Height() - images->Height) / 2;
    images->Draw(c, R.Left + indent, y, folder->ImageIndex());
    if (folder->IsShared()) images->Draw(c, R.Left + indent, y, FController->OverlayImage(0));
    const int x = R.Left + indent + images->Width + 3;
    const std::string& text = folder->DisplayName;
    // The highlight covers the text with 2 pixels on either side, not the icon or the rest of the
    // row.
    TRect label = Rect(x, R.Top, x + c.TextWidth(text) + 4, R.Bottom);
    if (selected) {
        c.Brush.Color = clHighlight;
        c.Font.Color = clHighlightText;
        c.FillRect(label);
    } else {
        c.Font.Color = Font().Color;
    }
    c.Brush.Style = bsClear;
    c.TextOut(x + 2, R.Top + (R.Height() - c.TextHeight(text)) / 2, text);
    c.Brush.Style = bsSolid;
    if (State & odFocused) c.DrawFocusRect(label);
}

void TUtCustomShellComboBox::Notification(TComponent* AComponent, TOperation Operation) {
    TCustomComboBox::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FListView) FListView = nullptr;
}

void TUtCustomShellComboBox::Dispatch(TMessage& Message) {
    if (Message.Msg == CN_COMMAND) {
        const UINT code = Message.WParamHi();
        TCustomComboBox::Dispatch(Message);
        // With the list closed, a changed selection is taken at once. With it down, moving through
        // the rows loads no folders; that waits for the close.
        if (code == CBN_SELCHANGE && !DroppedDown()) Choose();
        if (code == CBN_CLOSEUP) {
            // Closing on the folder already shown loads nothing.
            if (FFolders.Items(ItemIndex()) != FChosen) Choose();
            // Done after Choose, as a rebuild replaces the folders and restores the choice from
            // FChosen.
            if (FRefillPending) Rebuild();
        }
        return;
    }
    if (Message.Msg == WM_KEYDOWN && Message.WParam == VK_RETURN && !DroppedDown()) {
        // Return chooses the shown folder again even if it has not changed, which reloads the
        // linked list.
        Choose();
        return;
    }
    TCustomComboBox::Dispatch(Message);
}

}  // namespace sysutil
