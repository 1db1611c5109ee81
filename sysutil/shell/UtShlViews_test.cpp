/*
 * Drives the shell tree, list and combo box through a real form, with temporary folders on disk
 * standing behind the drive letters D and E. Tests built on the fixture typically write files,
 * create views, set their roots, show the form and then compare node texts, row names and paths,
 * or the disk itself, with what is expected. Input reaches the views through the form driver,
 * while changes made behind their back arrive by polling a view's own notification object. The
 * views need the drive map before they resolve a path, and the list views share a static sort
 * state that the fixture resets. One test at the end uses no form and checks the drop rules
 * directly.
 */
#include "sysutil/shell/UtShlViews.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/core/Seams.h"
#include "framework/stdctrls/ComCtrls.h"
#include "framework/stdctrls/HeaderControl.h"
#include "framework/stdctrls/Menus.h"
#include "framework/ui/Forms.h"
#include "framework/ui/Graphics.h"
#include "framework/ui/Windows.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/testsupport/TestDrives.h"
#include "platform/testsupport/UserEnv.h"
#include "sysutil/ShConst.h"
#include "sysutil/shell/UtShlDD.h"
#include "sysutil/shell/UtShlDrop.h"

using namespace framework;
using namespace sysutil;
using platform::testsupport::ReadNativeFile;
using platform::testsupport::TScopedDrives;
using platform::testsupport::TTempFolder;

namespace {

// Takes a native path, such as one built with disk_ / "name", and not a drive path like
// "D:\\name". Folders count as existing too, since stat succeeds for them as well.
bool Exists(const std::string& native) {
    struct stat st {};
    return ::stat(native.c_str(), &st) == 0;
}

// Installs a sleep handler for a test and puts back the one it replaced when the scope ends, also
// when an assertion ends the test early (the handler may refer to the test's locals).
class TScopedSleepHandler {
public:
    // SetSleepHandler returns the handler it replaces, so one call both installs the new one and
    // yields the one to keep. Scopes can therefore nest, as each puts back what it found.
    explicit TScopedSleepHandler(TSleepFunc sleep) : before_(SetSleepHandler(std::move(sleep))) {}
    ~TScopedSleepHandler() { SetSleepHandler(std::move(before_)); }
    // A copy would restore the old handler a second time, at the end of its own scope, possibly
    // while the first scope still relies on the new one.
    TScopedSleepHandler(const TScopedSleepHandler&) = delete;
    TScopedSleepHandler& operator=(const TScopedSleepHandler&) = delete;

private:
    // The handler in force before this scope. The destructor moves it out, so it is good for one
    // restore.
    TSleepFunc before_;
};

// Two drives over temporary folders: D (fixed, labelled DATA) and E (removable).
class ShellViewTest : public ::testing::Test {
protected:
    // The map is one text: drives are parted by semicolons, and each drive's folder is followed by
    // its options after a bar. It is built from the paths of disk_ and usb_, which must already
    // exist at this point.
    ShellViewTest() : drives_("D=" + disk_.Path() + "|label=DATA;E=" + usb_.Path() + "|type=removable") {
        // The sort column and direction are static and shared by every list view, so a test that
        // clicks a column header would otherwise change the row order the next test sees.
        TUtCustomShellListView::SortColumn = 0;
        TUtCustomShellListView::SortAscending = true;
        // The width holds the 200 pixel tree beside the 440 pixel list. The list ends at 370,
        // which leaves room for a 24 pixel combo box placed at 375.
        Form->SetClientSize(640, 400);
        // The program's own folder is the removable drive's root, so that the map gains no drive.
        home_.Set(usb_.Path());
    }
    ~ShellViewTest() override {
        // The destructor's body runs before the members are destroyed, so the views and their
        // pending messages are finished with while the drive map and the folders still exist.
        Form->Free();
        Driver.RunPending();
        // A handler left installed would outlive the test's locals it records into.
        EXPECT_FALSE(SetSleepHandler({})) << "the test's sleep handler is still installed";
    }

    // The tree has a parent but the form is not shown yet. Tests use the gap before Show to set
    // roots, options and handlers, and the root is resolved when the window is made.
    TUtShellTreeView* NewTree() {
        auto* tree = NewComponent<TUtShellTreeView>(Form);
        tree->SetParent(Form);
        tree->SetBounds(0, 0, 200, 400);
        return tree;
    }
    TUtShellListView* NewList() {
        auto* list = NewComponent<TUtShellListView>(Form);
        list->SetParent(Form);
        list->SetBounds(200, 0, 440, 370);
        return list;
    }
    // The tree selects its start folder at its first paint, so showing the form is not enough. The
    // repaint forces that paint, and the second run handles what the paint has queued.
    void Show() {
        Form->Show();
        Driver.RunPending();
        Form->Repaint();
        Driver.RunPending();
    }
    // Hands the kernel's change notices of a view's watch to the view.
    void Pump(TUtShellNotification& n) {
        // The first poll gets a long wait because the notice may not have arrived yet; later ones
        // get a short wait to collect the rest of a burst. The loop ends at the first poll that
        // reports nothing, or after five, so a steady stream of changes cannot hold the test.
        for (int i = 0; i < 5 && n.PollChanges(i == 0 ? 1000 : 20) > 0; ++i) {
        }
        Driver.RunPending();
    }
    // Walks the direct children only, in display order. A node whose folder has not been read yet
    // gives an empty vector, just as an empty folder does.
    static std::vector<std::string> Texts(TTreeNode* parent) {
        std::vector<std::string> texts;
        for (TTreeNode* n = parent->GetFirstChild(); n; n = n->GetNextSibling()) texts.push_back(n->Text());
        return texts;
    }
    // Reads the names from the shell items behind the rows, so it shows the filter and the sort
    // order without depending on the view style or on what is painted.
    static std::vector<std::string> Rows(TUtCustomShellListView& list) {
        std::vector<std::string> rows;
        for (int i = 0; i < list.ItemCount(); ++i) rows.push_back(list.ShellItem(i)->DisplayName);
        return rows;
    }
    static int RowOf(TUtCustomShellListView& list, const std::string& name) {
        for (int i = 0; i < list.ItemCount(); ++i)
            if (list.ShellItem(i)->DisplayName == name) return i;
        // Callers pass the result straight on as a row index, so a test must use a name it knows
        // to be listed, or check for -1 first.
        return -1;
    }
    // Checks that the picture could be taken and written. Its contents are not compared with
    // anything; the file lies in the test's temporary directory for a person to look at.
    std::string Grab(TWinControl& control, const std::string& name) {
        const std::string path = ::testing::TempDir() + name;
        EXPECT_TRUE(Driver.Grab(control, path));
        return path;
    }

    TFormDriver Driver;
    // Must stay above drives_: members are initialised in the order of declaration, and the map
    // needs both paths. Destruction runs the other way, so the map goes before the folders it
    // points to.
    TTempFolder disk_, usb_;
    TScopedDrives drives_;
    platform::testsupport::TScopedHome home_;
    // A plain pointer that the fixture's destructor frees. A test that frees the form itself has
    // to put a new one here.
    TForm* Form = TCustomForm::Create<TForm>(Application);
};

// ---- Tree ----

TEST_F(ShellViewTest, TheTreeCompletesDriveTextsAndRaisesForFoldersItCannotShow) {
    // Created without a parent, so there is no window while the texts are set. A bare drive such
    // as "C:" is completed to "C:\\" and stored, though no such drive exists; the error comes once
    // the window is made.
    auto* tree = NewComponent<TUtShellTreeView>(Form);
    tree->SetRootFolder("C:");
    EXPECT_EQ(tree->RootFolder(), "C:\\");
    // Setting a root by path clears the special root, which starts as sfDesktop, so that just one
    // of the two names the root.
    EXPECT_EQ(tree->SpecialRootFolder(), sfNone);
    tree->SetStartInFolder("D:");
    EXPECT_EQ(tree->StartInFolder(), "D:\\");

    tree->SetParent(Form);
    try {
        Show();  // the window is made: "C:" is no drive here
        FAIL() << "no error";
    } catch (const EShInvalidFolder& e) {
        EXPECT_EQ(e.ErrorCode, 240);
        EXPECT_EQ(std::string(e.what()), "Invalid folder");
    }
    try {
        // A special folder that has no location is refused by the setter itself, with code 110,
        // while a path that cannot be resolved gives 240.
        tree->SetSpecialRootFolder(sfPrinters);  // no location here
        FAIL() << "no error";
    } catch (const EShShellError& e) {
        EXPECT_EQ(e.ErrorCode, 110);
        EXPECT_EQ(std::string(e.what()), "Operation not supported in this version of the shell");
    }
    // The version is lowered from its default of 5.0. The check is made for each folder: history
    // is refused under 4.0, and the personal folder is still accepted.
    tree->ShellVersion = 4.0;
    EXPECT_THROW(tree->SetSpecialStartInFolder(sfHistory), EShShellError);
    EXPECT_NO_THROW(tree->SetSpecialStartInFolder(sfPersonal));
}

TEST_F(ShellViewTest, MyComputerListsTheDrivesAndARemovableDriveIsNotReadUntilExpanded) {
    disk_.MakeFolder("A");
    auto* tree = NewTree();
    tree->SetSpecialRootFolder(sfDrives);
    // Replaces the whole default option set. The one option kept opens the root by itself, which
    // puts the drives in the tree without a call to Expand.
    tree->SetOptions(TreeOption(toExpandTopNode));
    Show();
    TTreeNode* root = tree->Items().GetFirstNode();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->Expanded());
    // The label takes the place of the general name: D has the label DATA, while E has none and
    // appears as "Local Disk", although it is marked as removable.
    EXPECT_EQ(Texts(root), (std::vector<std::string>{"DATA (D:)", "Local Disk (E:)"}));
    TTreeNode* usb = root->Item(1);
    EXPECT_TRUE(usb->HasChildren());  // a button, though the drive is empty
    EXPECT_EQ(usb->Count(), 0);
    // Expanding is what first reads the drive. Nothing is found, so the button is withdrawn and
    // the node stays closed.
    usb->Expand(false);
    EXPECT_FALSE(usb->HasChildren());
    EXPECT_FALSE(usb->Expanded());
    TTreeNode* d = root->Item(0);
    d->Expand(false);
    EXPECT_EQ(Texts(d), std::vector<std::string>{"A"});
    Grab(*Form, "shell_tree_drives.png");
}

TEST_F(ShellViewTest, TheStartFolderIsSelectedAtTheFirstPaintAndFillsTheLinkedList) {
    disk_.WriteFile("A/B/inside.txt", "x");
    disk_.MakeFolder("A/C");
    auto* tree = NewTree();
    auto* list = NewList();
    tree->SetRootFolder("D:\\");
    tree->SetStartInFolder("D:\\A\\B");
    // One call links both ways: the tree's own ListView is checked below without ever being set.
    list->SetTreeView(tree);
    std::vector<std::string> selected;
    tree->OnFolderSelected = [&](TObject*, TUtShellFolder* f) { selected.push_back(f->Path); };
    EXPECT_EQ(tree->ListView(), list);
    // The form is shown without running pending work, to catch the state between the making of the
    // windows and the first paint.
    Form->Show();
    EXPECT_FALSE(tree->Started());
    EXPECT_EQ(list->ItemCount(), 0);  // the list waits for the tree
    Driver.RunPending();
    Form->Repaint();
    EXPECT_TRUE(tree->Started());
    ASSERT_NE(tree->SelectedFolder(), nullptr);
    EXPECT_EQ(tree->SelectedFolder()->Path, "D:\\A\\B");
    EXPECT_EQ(selected, std::vector<std::string>{"D:\\A\\B"});
    EXPECT_EQ(Rows(*list), std::vector<std::string>{"inside.txt"});
    EXPECT_EQ(tree->Controller(), list->Controller());
    // Selecting another folder in the tree fills the list with it.
    TTreeNode* c = tree->Selected()->Parent()->Item(1);
    // A holds B and C in name order, so item 1 of the parent of B is C. The assertion guards that
    // assumption before the selection relies on it.
    ASSERT_EQ(c->Text(), "C");
    tree->SetSelected(c);
    EXPECT_EQ(list->CurrentFolder()->Path, "D:\\A\\C");
    EXPECT_EQ(list->ItemCount(), 0);
}

// A data object carrying the given paths as the file-drop list.
std::shared_ptr<TUtDataObject> DataFor(TUtCustomShellController& controller,
                                       const std::vector<std::string>& paths,
                                       std::vector<LPITEMIDLIST>& keep) {
    std::vector<LPCITEMIDLIST> relatives;
    // Each path adds two lists to keep: the full one and a clone of its last part, which is what
    // goes into relatives. Two paths thus give four lists. The vectors hold pointers, so growing
    // keep does not disturb those already stored.
    for (const auto& path : paths) {
        keep.push_back(controller.ParsePath(path));
        keep.push_back(ILCloneFirst(ILFindLastID(keep.back())));
        relatives.push_back(keep.back());
    }
    // keep[0] is the full list of the first path only if keep was empty on entry, and it exists
    // only if at least one path was given. The lists belong to the caller, who frees them with
    // ILFree.
    return std::make_shared<TUtDataObject>(relatives, keep[0]);
}

TEST_F(ShellViewTest, ADragHoveringACollapsedFolderExpandsItAfterTheInterval) {
    disk_.WriteFile("A/B/x.txt", "x");
    disk_.WriteFile("moved.txt", "m");
    auto* tree = NewTree();
    tree->SetRootFolder("D:\\");
    Show();
    TTreeNode* a = tree->Items().GetFirstNode()->GetFirstChild();
    ASSERT_EQ(a->Text(), "A");
    ASSERT_FALSE(a->Expanded());
    std::vector<LPITEMIDLIST> keep;
    auto data = DataFor(*tree->Controller(), {"D:\\moved.txt"}, keep);
    const TRect r = a->DisplayRect(true);
    const TPoint pt{r.Left + 3, r.Top + 3};
    uint32_t effect = platform::DROPEFFECT_COPY | platform::DROPEFFECT_MOVE;
    // The effect goes in as the set of allowed actions and comes back as the one chosen. The file
    // and the folder are both on D, so a move is chosen from copy and move.
    tree->ViewDropTarget()->DragEnter(data.get(), 0, pt, effect);
    EXPECT_EQ(effect, platform::DROPEFFECT_MOVE);
    EXPECT_EQ(tree->DropTarget(), a);
    // ExpandInterval is 2000 by default. Advancing by 1999 and then by 1 tests both sides of the
    // limit on the driver's clock, without waiting.
    Driver.Advance(1999);
    EXPECT_FALSE(a->Expanded());
    Driver.Advance(1);
    EXPECT_TRUE(a->Expanded());
    // Dropping there moves the file into the folder.
    effect = platform::DROPEFFECT_COPY | platform::DROPEFFECT_MOVE;
    // The effect was filled with both actions again just before, because DragEnter had narrowed it
    // to the move it chose.
    tree->ViewDropTarget()->Drop(data.get(), 0, pt, effect);
    EXPECT_EQ(effect, platform::DROPEFFECT_MOVE);
    EXPECT_TRUE(Exists(disk_ / "A/moved.txt"));
    EXPECT_FALSE(Exists(disk_ / "moved.txt"));
    // The highlighted node must be cleared after the drop, or the folder would go on looking like
    // a target.
    EXPECT_EQ(tree->DropTarget(), nullptr);
    for (LPITEMIDLIST l : keep) ILFree(l);
    // With no interval a hover never expands.
    tree->ExpandInterval = 0;
    TTreeNode* b = a->GetFirstChild();
    effect = platform::DROPEFFECT_COPY;
    std::vector<LPITEMIDLIST> keep2;
    auto data2 = DataFor(*tree->Controller(), {"D:\\A\\B\\x.txt"}, keep2);
    tree->ViewDropTarget()->DragEnter(data2.get(), 0,
                                      {b->DisplayRect(true).Left + 2, b->DisplayRect(true).Top + 2}, effect);
    // Well past the default interval, so a timer started in spite of the zero interval would show
    // up here.
    Driver.Advance(5000);
    EXPECT_FALSE(b->Expanded());
    tree->ViewDropTarget()->DragLeave();
    for (LPITEMIDLIST l : keep2) ILFree(l);
}

TEST_F(ShellViewTest, ADragNearAnEdgeScrollsTheTreeANodeAtATimeWithAPause) {
    // Numbers from 100 to 139 all have three digits, so name order equals the order of creation.
    // Forty nodes are meant to overfill the 400 pixel tree, since without hidden nodes there would
    // be nothing to scroll.
    for (int i = 0; i < 40; ++i) disk_.WriteFile("F" + std::to_string(100 + i) + "/x.txt", "x");
    disk_.WriteFile("moved.txt", "m");
    auto* tree = NewTree();
    tree->SetRootFolder("D:\\");
    Show();
    std::vector<uint32_t> pauses;
    // Records each pause instead of waiting, so the test can count the pauses and check their
    // length.
    TScopedSleepHandler sleeps([&](uint32_t ms) { pauses.push_back(ms); });
    std::vector<LPITEMIDLIST> keep;
    // Freed however the test ends.
    struct TFreeIds {
        std::vector<LPITEMIDLIST>& Ids;
        ~TFreeIds() {
            for (LPITEMIDLIST l : Ids) ILFree(l);
        }
    } freeIds{keep};
    // Declared after freeIds, so that when the test ends, even early, the data object is destroyed
    // before the lists it was built from are freed.
    auto data = DataFor(*tree->Controller(), {"D:\\moved.txt"}, keep);
    uint32_t effect = platform::DROPEFFECT_COPY;
    TTreeNode* first = tree->TopItem();
    ASSERT_NE(first, nullptr);
    // In the middle nothing scrolls and nothing waits.
    tree->ViewDropTarget()->DragEnter(data.get(), 0, {20, 200}, effect);
    EXPECT_EQ(tree->TopItem(), first);
    EXPECT_TRUE(pauses.empty());
    // Within 30 pixels of the bottom: a node down per step, each followed by 30 ms.
    for (const int y : {tree->ClientHeight() - 5, tree->ClientHeight() - 29}) {
        effect = platform::DROPEFFECT_COPY;
        tree->ViewDropTarget()->DragOver(0, {20, y}, effect);
    }
    // Both positions, 5 and 29 pixels above the bottom, lie inside the 30 pixel zone, so two calls
    // move the top by two nodes, with one pause each.
    EXPECT_EQ(tree->TopItem(), first->GetNextVisible()->GetNextVisible());
    EXPECT_EQ(pauses, (std::vector<uint32_t>{30, 30}));
    // Within 10 of the top: back up one.
    effect = platform::DROPEFFECT_COPY;
    tree->ViewDropTarget()->DragOver(0, {20, 4}, effect);
    EXPECT_EQ(tree->TopItem(), first->GetNextVisible());
    // Scrolling up pauses as well: the two earlier waits and this one make three.
    EXPECT_EQ(pauses.size(), 3u);
    tree->ViewDropTarget()->DragLeave();
}

TEST_F(ShellViewTest, FoldersMadeOrRemovedOnDiskComeAndGoUnderTheirLoadedParent) {
    disk_.MakeFolder("A");
    disk_.MakeFolder("Z");
    auto* tree = NewTree();
    tree->SetRootFolder("D:\\");
    Show();
    TTreeNode* root = tree->Items().GetFirstNode();
    ASSERT_TRUE(root->Expanded());
    // Made after the tree has read D, so the new folder can only get in through the change notice.
    // It has to land between A and Z, not at the end.
    disk_.MakeFolder("M");
    Pump(tree->ShellNotification());
    EXPECT_EQ(Texts(root), (std::vector<std::string>{"A", "M", "Z"}));
    // Selects the folder about to vanish, to see where the selection goes: to the next sibling Z,
    // not to nothing and not to the root.
    tree->SetSelected(root->Item(1));
    ::rmdir((disk_ / "M").c_str());
    Pump(tree->ShellNotification());
    EXPECT_EQ(Texts(root), (std::vector<std::string>{"A", "Z"}));
    ASSERT_NE(tree->Selected(), nullptr);
    EXPECT_EQ(tree->Selected()->Text(), "Z");
}

TEST_F(ShellViewTest, RenamingATreeFolderRenamesItOnDiskAndSelectsItsNewNode) {
    disk_.WriteFile("Old/Sub/f.txt", "x");
    disk_.MakeFolder("Other");
    auto* tree = NewTree();
    tree->SetRootFolder("D:\\");
    Show();
    TTreeNode* old = tree->Items().GetFirstNode()->GetFirstChild();
    ASSERT_EQ(old->Text(), "Old");
    // Opened before the rename so that the node has loaded children, the harder case for a change
    // of path.
    old->Expand(false);
    tree->SetSelected(old);
    ASSERT_TRUE(old->EditText());
    Driver.Type("New");
    Driver.Key(VK_RETURN);
    Driver.RunPending();
    EXPECT_TRUE(Exists(disk_ / "New/Sub/f.txt"));
    // The selection is read afresh and the old pointer is not used again, because the renamed
    // folder may be shown by a different node.
    ASSERT_NE(tree->Selected(), nullptr);
    EXPECT_EQ(tree->Selected()->Text(), "New");
    EXPECT_EQ(tree->SelectedFolder()->Path, "D:\\New");
    EXPECT_EQ(Texts(tree->Items().GetFirstNode()), (std::vector<std::string>{"New", "Other"}));
}

// ---- List ----

TEST_F(ShellViewTest, TheMaskFilterKeepsFoldersAndMatchingFilesInAnyCase) {
    disk_.MakeFolder("SUB");
    // The two names differ only in case and are two files on disk. Both must match "*.DTA", while
    // OLD.SUM must not.
    disk_.WriteFile("OLD.DTA", "a");
    disk_.WriteFile("old.dta", "b");
    disk_.WriteFile("OLD.SUM", "c");
    auto* list = NewList();
    list->SetFiltered(true);
    list->SetFileFilter("*.DTA");
    Show();
    // The form is already shown, so the root takes effect at once: the list fills, and a missing
    // folder raises here and not at a later Show.
    list->SetRootFolder("D:");
    EXPECT_EQ(list->RootFolder(), "D:\\");
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"SUB", "OLD.DTA", "old.dta"}));
    list->SetFiltered(false);
    EXPECT_EQ(list->ItemCount(), 4);
    // A handler filters in place of the masks.
    list->SetFiltered(true);
    // The handler accepts folders only, so the two files that the mask would let through
    // disappear. That shows the mask is not applied as well.
    list->OnFilterItem = [](TObject*, TUtShellItem* item, bool& accept) { accept = item->IsFolder; };
    list->Refill();
    EXPECT_EQ(Rows(*list), std::vector<std::string>{"SUB"});
    EXPECT_THROW(list->SetRootFolder("D:\\missing"), EShInvalidFolder);
    // After the failure the root text is empty; neither the missing path nor the earlier "D:\\"
    // remains.
    EXPECT_EQ(list->RootFolder(), "");
}

TEST_F(ShellViewTest, DetailsShowKilobytesTypesAndSortBySizeBothWays) {
    disk_.WriteFile("one.dta", "x");
    disk_.WriteFile("empty", "");
    // 1536 bytes are one and a half kilobytes, which tells rounding down from rounding up: the
    // text must be 1KB.
    disk_.WriteFile("mid.lnk", std::string(1536, 'm'));
    const std::string big = disk_ / "big.bin";
    // Sets the length to five gigabytes without writing data. 5,368,709,120 bytes divided by 1024
    // give the 5,242,880KB expected below, which also needs more than 32 bits for the size.
    ASSERT_EQ(::truncate(disk_.WriteFile("big.bin", "").c_str(), 5LL << 30), 0);
    disk_.MakeFolder("Folder");
    auto* list = NewList();
    list->SetRootFolder("D:\\");
    Show();
    list->SetViewStyle(vsReport);
    ASSERT_EQ(list->Columns().Count(), 5);
    std::vector<std::string> captions;
    for (int i = 0; i < 5; ++i)
        captions.push_back(list->Columns()[i]->Caption() + " " + std::to_string(list->Columns()[i]->Width()));
    EXPECT_EQ(captions,
              (std::vector<std::string>{"Name 175", "Size 75", "Type 125", "Modified 125", "Attributes 60"}));
    EXPECT_EQ(list->Columns()[1]->Alignment(), taRightJustify);
    auto details = [&](const std::string& name) {
        TUtShellItem* item = list->ShellItem(RowOf(*list, name));
        // Details leaves out the name, so its index is one less than the column's: Details[0] is
        // the Size column and Details[1] is Type.
        return item->Details[0] + "|" + item->Details[1];
    };
    // A single byte shows as 1KB although it is less than one, so a file with contents never looks
    // empty here. The type comes from the extension in capitals, or is plain "File" when there is
    // none.
    EXPECT_EQ(details("one.dta"), "1KB|DTA File");
    EXPECT_EQ(details("empty"), "0KB|File");
    EXPECT_EQ(details("mid.lnk"), "1KB|Shortcut");
    EXPECT_EQ(list->ShellItem(RowOf(*list, "big.bin"))->Details[0], "5,242,880KB");
    EXPECT_EQ(details("Folder"), "|File Folder");

    THeaderControl& header = list->Header();
    // Column Name is 175 wide, so x = 205 falls inside Size, which spans 175 to 250. The first
    // click sorts upwards, and a second click on the same column turns the order round.
    Driver.Click(header, 175 + 30, 5);  // "Size"
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"Folder", "empty", "one.dta", "mid.lnk", "big.bin"}));
    Driver.Click(header, 175 + 30, 5);
    // The exact reverse of the rows above: the folder is not kept on top when sizes run downwards.
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"big.bin", "mid.lnk", "one.dta", "empty", "Folder"}));
    Grab(*list, "shell_list_details.png");
    // Leaving the details puts the direction back.
    list->SetViewStyle(vsList);
    // The direction is shared by every list view, so a descending order left behind would also
    // reach lists that have no header to change it with.
    EXPECT_TRUE(TUtCustomShellListView::SortAscending);
}

TEST_F(ShellViewTest, TheViewStyleMenuSwitchesAndChecksItsItem) {
    disk_.MakeFolder("Folder");
    disk_.WriteFile("a.txt", "a");
    disk_.WriteFile("b.dta", "b");
    auto* list = NewList();
    list->SetRootFolder("D:\\");
    Show();
    TMenuItem* items = list->ViewMenu()->Items();
    ASSERT_EQ(items->Count(), 4);
    const char* captions[] = {"Lar&ge Icons", "S&mall Icons", "&List", "&Details"};
    const TViewStyle styles[] = {vsIcon, vsSmallIcon, vsList, vsReport};
    // The order jumps about so that each click after the first has to change the style. After
    // every click all four items are looked at, which catches a check mark left on the previous
    // one.
    for (int i : {3, 1, 2, 0}) {
        EXPECT_EQ(items->Items(i)->Caption, captions[i]);
        items->Items(i)->Click();
        EXPECT_EQ(list->ViewStyle(), styles[i]);
        for (int j = 0; j < 4; ++j) EXPECT_EQ(items->Items(j)->Checked, i == j) << i << " " << j;
        Driver.RunPending();
        Grab(*list, std::string("shell_list_style") + std::to_string(i) + ".png");
    }
}

TEST_F(ShellViewTest, DoubleClickBrowsesIntoAFolderAndOpensAFileWithItsProgram) {
    disk_.WriteFile("Folder/inner.txt", "i");
    disk_.WriteFile("doc.txt", "d");
    TTempFolder bin;
    const std::string out = bin / "out.txt";
    bin.WriteFile("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + out + "\"\n");
    ::chmod((bin / "xdg-open").c_str(), 0755);
    // Copied into a string because the pointer from getenv may no longer hold after setenv. An
    // unset PATH is treated as empty, since a string cannot be built from null.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.Path() + ":" + oldPath).c_str(), 1);
    auto* list = NewList();
    list->SetViewStyle(vsReport);
    list->SetRootFolder("D:\\");
    std::vector<std::string> asked;
    // Leaves the default action as it is, so the list still opens the item after asking.
    list->OnItemDblClick = [&](TObject*, TUtShellItem* item, bool&) { asked.push_back(item->DisplayName); };
    Show();
    const int doc = RowOf(*list, "doc.txt");
    TRect r = list->ItemRect(doc, true);
    Driver.DoubleClick(*list, r.Left + 4, r.Top + 3);
    // The script runs as a process of its own, so its output is awaited for up to 500 times 10 ms,
    // about five seconds, and the loop ends as soon as something has been written.
    for (int i = 0; i < 500 && ReadNativeFile(out).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The program receives the native path, not "D:\\doc.txt". The line break at the end comes
    // from the script's printf.
    EXPECT_EQ(ReadNativeFile(out), disk_ / "doc.txt\n");
    r = list->ItemRect(RowOf(*list, "Folder"), true);
    Driver.DoubleClick(*list, r.Left + 4, r.Top + 3);
    EXPECT_EQ(list->CurrentFolder()->Path, "D:\\Folder");
    EXPECT_EQ(Rows(*list), std::vector<std::string>{"inner.txt"});
    EXPECT_EQ(asked, (std::vector<std::string>{"doc.txt", "Folder"}));
    ::setenv("PATH", oldPath.c_str(), 1);
}

TEST_F(ShellViewTest, RenamingARowRenamesTheFileAndUpdatesItsPath) {
    disk_.WriteFile("before.txt", "x");
    auto* list = NewList();
    list->SetViewStyle(vsReport);
    list->SetRootFolder("D:\\");
    Show();
    list->SetFocus();
    list->SetItemIndex(0);
    // Focus and selection are set separately. The caption is edited through the focused item, so
    // the row index set before is needed too.
    list->SetItemSelected(0, true);
    ASSERT_TRUE(list->ItemFocused()->EditCaption());
    Driver.Type("after.txt");
    Driver.Key(VK_RETURN);
    EXPECT_TRUE(Exists(disk_ / "after.txt"));
    EXPECT_FALSE(Exists(disk_ / "before.txt"));
    // No change notice is pumped in between, so the item's path and name must already be right
    // once the edit is accepted.
    EXPECT_EQ(list->ShellItem(0)->Path, "D:\\after.txt");
    EXPECT_EQ(list->ShellItem(0)->DisplayName, "after.txt");
    // Without the option nothing is edited.
    list->SetOptions(0);
    EXPECT_FALSE(list->ItemFocused()->EditCaption());
}

TEST_F(ShellViewTest, ANewFileAppearsWithTheFocusedRowKeptAndHiddenFilesShowOnlyWhenAsked) {
    disk_.WriteFile("b.txt", "b");
    disk_.WriteFile("d.txt", "d");
    disk_.WriteFile(".secret", "s");
    auto* list = NewList();
    list->SetViewStyle(vsReport);
    list->SetRootFolder("D:\\");
    Show();
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"b.txt", "d.txt"}));
    // Row 1 is d.txt. When a.txt is added in front, the focus has to move to row 2 to stay on the
    // same file; keeping the number would leave it on b.txt.
    list->SetItemIndex(1);
    disk_.WriteFile("a.txt", "a");
    Pump(list->ShellNotification());
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"a.txt", "b.txt", "d.txt"}));
    EXPECT_EQ(list->ShellItem(list->ItemIndex())->DisplayName, "d.txt");

    // Adding the option refills the list at once, without a call to Refill. The hidden file is
    // then told apart by the Cut state, which an ordinary file must not have.
    list->SetOptions(list->Options() | ListOption(loShowHidden));
    const int secret = RowOf(*list, ".secret");
    ASSERT_GE(secret, 0);
    EXPECT_TRUE(list->Items()[secret]->Cut);
    EXPECT_FALSE(list->Items()[RowOf(*list, "a.txt")]->Cut);
}

// ---- Linking ----

TEST_F(ShellViewTest, TheComboBoxListsTheDrivesAndInsertsThePathOfTheFolderShown) {
    disk_.MakeFolder("A/B");
    auto* list = NewList();
    auto* combo = NewComponent<TUtCustomShellComboBox>(Form);
    combo->SetParent(Form);
    combo->SetBounds(0, 375, 300, 24);
    combo->SetListView(list);
    EXPECT_EQ(combo->Controller(), list->Controller());
    Show();
    // Each entry is written as its level and its name, so one comparison covers both the order and
    // the depth: "2 DATA (D:)" is a drive below My Computer at level 1, itself below the desktop
    // at 0.
    auto entries = [&] {
        std::vector<std::string> e;
        for (int i = 0; i < combo->Folders().Count(); ++i)
            e.push_back(std::to_string(combo->Folder(i)->Level) + " " + combo->Folder(i)->DisplayName);
        return e;
    };
    // The entries before a folder is shown. They serve to build the expected list and later to
    // check that nothing inserted is left over.
    const std::vector<std::string> base = entries();
    ASSERT_GE(base.size(), 3u);
    EXPECT_EQ(base[0].substr(0, 2), "0 ");
    const auto d = std::find(base.begin(), base.end(), "2 DATA (D:)");
    ASSERT_NE(d, base.end());
    EXPECT_EQ(*(d + 1), "2 Local Disk (E:)");
    EXPECT_EQ(*(d - 1), "1 My Computer");

    list->SetRootFolder("D:\\A\\B");
    // The path goes in directly after D and before E, one level deeper per folder: A at 3 and B at
    // 4. The rest of the list must not change.
    std::vector<std::string> expected(base.begin(), d + 1);
    expected.push_back("3 A");
    expected.push_back("4 B");
    expected.insert(expected.end(), d + 1, base.end());
    EXPECT_EQ(entries(), expected);
    EXPECT_EQ(combo->Folder(combo->ItemIndex())->Path, "D:\\A\\B");
    Grab(*Form, "shell_combo.png");
    combo->SetDroppedDown(true);
    Driver.RunPending();
    Driver.GrabScreen(Rect(0, 0, 700, 700), ::testing::TempDir() + "shell_combo_down.png");
    combo->SetDroppedDown(false);

    // Choosing the drive browses the list there; the inserted path goes again.
    const int drive = static_cast<int>(d - base.begin());
    // The index taken from base still fits, because the inserted entries come after the drive and
    // do not shift it.
    combo->SetItemIndex(drive);
    Driver.KeyTo(*combo, VK_RETURN);
    EXPECT_EQ(list->CurrentFolder()->Path, "D:\\");
    EXPECT_EQ(Rows(*list), std::vector<std::string>{"A"});
    EXPECT_EQ(entries(), base);
}

TEST_F(ShellViewTest, DrivesReportedWhileTheComboIsDownAreTakenInWhenItClosesUp) {
    auto* combo = NewComponent<TUtCustomShellComboBox>(Form);
    combo->SetParent(Form);
    combo->SetBounds(0, 375, 300, 24);
    Show();
    auto hasF = [&] {
        for (int i = 0; i < combo->Folders().Count(); ++i)
            if (combo->Folder(i)->Path == "F:\\") return true;
        return false;
    };
    combo->SetDroppedDown(true);
    TTempFolder more;
    {
        // This map replaces the fixture's one, so D and E are given again and F is the only
        // difference. The fixture's map is due back when the block ends.
        TScopedDrives added("D=" + disk_.Path() + "|label=DATA;E=" + usb_.Path() +
                            "|type=removable;F=" + more.Path());
        combo->ShellNotification().PollChanges(0);
        Driver.RunPending();
        // The notice has been handled, yet the open box must not be rebuilt under the user's hand.
        // The change is held until the box closes.
        EXPECT_FALSE(hasF());
        combo->SetDroppedDown(false);
        Driver.RunPending();
        EXPECT_TRUE(hasF());
    }
}

TEST_F(ShellViewTest, TheItemsMenuRenamesTheSelectedRow) {
    disk_.WriteFile("a.txt", "a");
    auto* list = NewList();
    list->SetViewStyle(vsReport);
    list->SetRootFolder("D:\\");
    Show();
    list->SetFocus();
    list->SetItemIndex(0);
    list->SetItemSelected(0, true);
    std::vector<std::string> offered;
    // Set before the click, because the menu opens during it. The callback notes the captions and
    // returns the item to choose, or null if there is no rename entry.
    Driver.AnswerMenu([&](TMenuItem& items) -> TMenuItem* {
        TMenuItem* rename = nullptr;
        for (int i = 0; i < items.Count(); ++i) {
            offered.push_back(items.Items(i)->Caption);
            if (items.Items(i)->Caption == "Rena&me") rename = items.Items(i);
        }
        return rename;
    });
    const TRect r = list->ItemRect(0, true);
    Driver.Click(*list, r.Left + 4, r.Top + 3, TMouseButton::mbRight);
    // Also fixes the order and the absence of further entries under the default options.
    EXPECT_EQ(offered, (std::vector<std::string>{"&Open", "Rena&me", "&Delete"}));
    EXPECT_TRUE(list->IsEditing());
}

TEST_F(ShellViewTest, TheTrashShowsItsOwnColumnsFromItsInfoRecords) {
    platform::testsupport::ScopedUserEnv env;
    // The trash lies on a drive (the namespace shows only what the drives hold).
    const std::string trash = disk_ / "data/Trash";
    // Puts the user's data folder on D, so that the trash below it has a place in the drive map.
    env.Set("XDG_DATA_HOME", disk_ / "data");
    platform::testsupport::WriteTextFile(trash + "/files/gone.txt", "g");
    platform::testsupport::WriteTextFile(
        trash + "/info/gone.txt.trashinfo",
        "[Trash Info]\nPath=/home/u/gone%20now.txt\nDeletionDate=2026-01-02T03:04:05\n");
    auto* list = NewList();
    list->SetSpecialRootFolder(sfBitBucket);
    Show();
    list->SetViewStyle(vsReport);
    std::vector<std::string> captions;
    for (int i = 0; i < list->Columns().Count(); ++i)
        captions.push_back(list->Columns()[i]->Caption() + " " + std::to_string(list->Columns()[i]->Width()));
    EXPECT_EQ(captions, (std::vector<std::string>{"Name 125", "Original Location 125", "Date Deleted 100",
                                                  "Type 125", "Size 60"}));
    ASSERT_EQ(Rows(*list), std::vector<std::string>{"gone.txt"});
    TUtShellItem* item = list->ShellItem(0);
    ASSERT_EQ(item->Details.Count(), 4);
    // The record holds the path with %20, and the column must show it decoded. The date below is
    // shown just as it stands in the record.
    EXPECT_EQ(item->Details[0], "/home/u/gone now.txt");
    EXPECT_EQ(item->Details[1], "2026-01-02T03:04:05");
    // The fourth detail is the Size column. For this one-byte file the trash shows the bare number
    // 1, where an ordinary folder would show 1KB.
    EXPECT_EQ(item->Details[3], "1");
}

TEST_F(ShellViewTest, BrowsingTheListMovesTheTreeAndTheTreeStillFillsTheListAfterwards) {
    disk_.WriteFile("A/inner.txt", "i");
    auto* tree = NewTree();
    auto* list = NewList();
    list->SetViewStyle(vsReport);
    tree->SetRootFolder("D:\\");
    tree->SetListView(list);
    int fills = 0;
    list->OnListFilled = [&](TObject*) { ++fills; };
    Show();
    EXPECT_EQ(list->CurrentFolder()->Path, "D:\\");  // no start folder: the list shows the root
    // Drops the fills made while the form was shown, so that only those caused by the double-click
    // are counted.
    fills = 0;
    const TRect r = list->ItemRect(RowOf(*list, "A"), true);
    Driver.DoubleClick(*list, r.Left + 4, r.Top + 3);
    // Browsing the list selects the folder in the tree, and a tree selection normally fills the
    // list. One fill proves that the selection does not come back as a second.
    EXPECT_EQ(fills, 1);
    EXPECT_EQ(tree->SelectedFolder()->Path, "D:\\A");
    // The link must only be held back for that one step: a selection made in the tree afterwards
    // has to fill the list again.
    tree->SetSelected(tree->Items().GetFirstNode());
    EXPECT_EQ(list->CurrentFolder()->Path, "D:\\");
    EXPECT_EQ(Rows(*list), std::vector<std::string>{"A"});
}

// ---- Drag-and-drop ----

TEST_F(ShellViewTest, TheDragLabelCountsFilesAndFoldersOnMagenta) {
    for (const char* f : {"a.txt", "b.txt"}) disk_.WriteFile(f, "x");
    for (const char* f : {"F1", "F2", "F3"}) disk_.MakeFolder(f);
    auto* list = NewList();
    list->SetViewStyle(vsReport);
    list->SetRootFolder("D:\\");
    Show();
    list->SelectAll();
    EXPECT_EQ(list->DragLabel(), "2 files, 3 folders");
    std::unique_ptr<TBitmap> image = list->DragImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Height(), 16);
    int magenta = 0;
    for (int y = 0; y < image->Height(); ++y)
        for (int x = 0; x < image->Width(); ++x) magenta += image->Canvas().Pixel(x, y) == 0xFF00FF;
    // A third is a loose bound that shows a magenta background without depending on the font used
    // for the label.
    EXPECT_GT(magenta, image->Width() * image->Height() / 3);
    // The bitmap is saved through the drive path and read back through the native one before it is
    // copied to the temporary directory for viewing.
    image->SaveToFile("D:\\drag.bmp");
    platform::testsupport::WriteTextFile(::testing::TempDir() + "shell_drag_label.bmp",
                                         ReadNativeFile(disk_ / "drag.bmp"));
    list->ClearSelection();
    list->SetItemSelected(RowOf(*list, "a.txt"), true);
    list->SetItemSelected(RowOf(*list, "F2"), true);
    EXPECT_EQ(list->DragLabel(), "1 file, 1 folder");
    list->ClearSelection();
    list->SetItemSelected(RowOf(*list, "F2"), true);
    // A kind that is not selected is left out of the label, rather than counted as zero files.
    EXPECT_EQ(list->DragLabel(), "1 folder");
    EXPECT_EQ(list->DragImage(), nullptr);
}

TEST_F(ShellViewTest, ADraggedTreeNodeTravelsUnderItsIconAndText) {
    disk_.MakeFolder("Alpha");
    disk_.MakeFolder("A much longer folder name");
    auto* tree = NewTree();
    tree->SetRootFolder("D:\\");
    Show();
    TTreeNode* root = tree->Items().GetFirstNode();
    // The space in the long name sorts before the "l" of Alpha, so the long name is item 0 and
    // Alpha is item 1.
    ASSERT_EQ(Texts(root), (std::vector<std::string>{"A much longer folder name", "Alpha"}));
    TTreeNode* alpha = root->Item(1);
    const std::unique_ptr<TBitmap> image = tree->DragImage(alpha);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(tree->Images(), nullptr);
    const int icon = tree->Images()->Width;
    EXPECT_EQ(image->Height(), std::max(tree->Images()->Height, tree->ItemHeight()));
    // Magenta around; the folder icon at the left; the text, in the tree's font colour, after it.
    int iconPixels = 0, textPixels = 0, magenta = 0;
    for (int y = 0; y < image->Height(); ++y)
        for (int x = 0; x < image->Width(); ++x) {
            const TColor p = image->Canvas().Pixel(x, y);
            magenta += p == 0xFF00FF;
            // Columns left of the icon's width count as icon and those from two pixels after it as
            // text; the gap belongs to neither. For a 16 pixel icon more than 64 of its 256 pixels
            // must be painted.
            if (x < icon) iconPixels += p != 0xFF00FF;
            if (x >= icon + 2) textPixels += static_cast<uint32_t>(p) == ColorToRGB(tree->Font().Color);
        }
    EXPECT_GT(iconPixels, icon * icon / 4);
    EXPECT_GT(textPixels, 10);
    EXPECT_GT(magenta, image->Width() * image->Height() / 3);
    EXPECT_GT(tree->DragImage(root->Item(0))->Width(), image->Width()) << "as wide as the text";
    image->SaveToFile("D:\\tree_drag.bmp");
    platform::testsupport::WriteTextFile(::testing::TempDir() + "shell_tree_drag.bmp",
                                         ReadNativeFile(disk_ / "tree_drag.bmp"));
    EXPECT_EQ(tree->DragImage(nullptr), nullptr);

    // Dragging the node hands that picture to the drag.
    const TRect r = alpha->DisplayRect(true);
    // Queued before the drag starts, since the drag takes its input from the queue. Escape ends it
    // at once without a drop, which is enough to see the picture it was given.
    Driver.DragEscape();
    Driver.DragStart(*tree, r.Left + 4, r.Top + 3);
    Driver.RunPending();
    EXPECT_EQ(Driver.LastDragImageSize.X, image->Width());
    EXPECT_EQ(Driver.LastDragImageSize.Y, image->Height());
}

TEST_F(ShellViewTest, DraggingRowsOntoAFolderMovesThemAndTheListRefusesItsOwnFolder) {
    disk_.WriteFile("a.txt", "a");
    disk_.MakeFolder("Sub");
    disk_.MakeFolder("Target");
    auto* list = NewList();
    list->SetViewStyle(vsReport);
    list->SetRootFolder("D:\\");
    Show();
    list->SetFocus();
    const int a = RowOf(*list, "a.txt");
    list->SetItemSelected(a, true);
    list->SetItemSelected(RowOf(*list, "Sub"), true);
    const TRect from = list->ItemRect(a, true);
    const TRect to = list->ItemRect(RowOf(*list, "Target"), true);
    // Over no item (the list's own folder) the drop is refused.
    Driver.DragOver(*list, 50, 300);
    // The move and the drop are prepared first and carried out by the DragStart that follows. The
    // point at (50, 300) lies below the three rows.
    Driver.DragDrop(*list, 50, 300);
    Driver.DragStart(*list, from.Left + 4, from.Top + 3);
    Driver.RunPending();
    EXPECT_TRUE(Exists(disk_ / "a.txt"));
    // Both rows are selected again, so the second drag does not depend on what the refused one
    // left selected.
    list->SetItemSelected(a, true);
    list->SetItemSelected(RowOf(*list, "Sub"), true);
    Driver.DragOver(*list, to.Left + 4, to.Top + 3);
    Driver.DragDrop(*list, to.Left + 4, to.Top + 3);
    // Taken before the drag, because afterwards the selected rows have moved away and there would
    // be nothing left to compare with.
    const std::unique_ptr<TBitmap> image = list->DragImage();
    ASSERT_NE(image, nullptr);
    Driver.DragStart(*list, from.Left + 4, from.Top + 3);
    Driver.RunPending();
    EXPECT_EQ(Driver.LastDragImageSize.X, image->Width()) << "the two rows travel under their picture";
    EXPECT_EQ(Driver.LastDragImageSize.Y, image->Height());
    EXPECT_TRUE(Exists(disk_ / "Target/a.txt"));
    EXPECT_TRUE(Exists(disk_ / "Target/Sub"));
    EXPECT_FALSE(Exists(disk_ / "a.txt"));
    // -1 stands for no row here: the highlight on Target must be gone after the drop.
    EXPECT_EQ(list->DropTarget(), -1);
}

TEST(FolderDrop, MovesOnTheSameDriveCopiesAcrossDrivesAndWithCtrl) {
    TTempFolder d, e;
    TScopedDrives drives("D=" + d.Path() + ";E=" + e.Path());
    d.WriteFile("Tree/x/y.txt", "y");
    d.WriteFile("f.txt", "f");
    d.MakeFolder("In");
    using platform::DROPEFFECT_COPY;
    using platform::DROPEFFECT_MOVE;
    using platform::DROPEFFECT_NONE;
    const uint32_t both = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    // Each case gives the dragged paths, the target folder, the keys held, the actions the source
    // allows and the one expected. Across drives a copy is preferred, but if the source allows
    // only a move, a move is what results.
    struct Case {
        std::vector<std::string> paths;
        std::string folder;
        uint32_t keys, allowed, effect;
    } cases[] = {
        {{"D:\\f.txt"}, "D:\\In", 0, both, DROPEFFECT_MOVE},
        {{"D:\\f.txt"}, "D:\\In", MK_CONTROL, both, DROPEFFECT_COPY},
        {{"D:\\f.txt"}, "E:\\", 0, both, DROPEFFECT_COPY},
        {{"D:\\f.txt"}, "E:\\", 0, DROPEFFECT_MOVE, DROPEFFECT_MOVE},
        {{"D:\\f.txt"}, "D:\\", 0, both, DROPEFFECT_NONE},        // already there
        {{"D:\\Tree"}, "D:\\Tree\\x", 0, both, DROPEFFECT_NONE},  // into itself
        {{"D:\\f.txt"}, "D:\\f.txt", 0, both, DROPEFFECT_NONE},   // not a folder
        {{"D:\\f.txt"}, "D:\\missing", 0, both, DROPEFFECT_NONE},
        {{}, "D:\\In", 0, both, DROPEFFECT_NONE},
    };
    // Asks for the effect only and touches no file, so the cases may share the same paths in any
    // order.
    for (const auto& c : cases)
        EXPECT_EQ(FolderDropEffect(c.paths, c.folder, c.keys, c.allowed), c.effect) << c.folder;

    // The last argument asks for a move; false copies. The whole tree is carried over with its
    // subfolders, and the source stays.
    EXPECT_TRUE(TransferToFolder({"D:\\Tree"}, "E:\\", false));
    EXPECT_EQ(ReadNativeFile(e / "Tree/x/y.txt"), "y");
    EXPECT_TRUE(Exists(d / "Tree/x/y.txt"));
    EXPECT_TRUE(TransferToFolder({"D:\\f.txt"}, "D:\\In", true));
    EXPECT_TRUE(Exists(d / "In/f.txt"));
    EXPECT_FALSE(Exists(d / "f.txt"));
    // A name already taken in the folder is left alone.
    d.WriteFile("f.txt", "new");
    // The refusal is reported as false, and both files keep their own contents: "new" at the
    // source and "f" in the folder.
    EXPECT_FALSE(TransferToFolder({"D:\\f.txt"}, "D:\\In", true));
    EXPECT_EQ(ReadNativeFile(d / "f.txt"), "new");
    EXPECT_EQ(ReadNativeFile(d / "In/f.txt"), "f");
}

// ---- The two windows' configurations ----

TEST_F(ShellViewTest, TheConversionAndOffloadConfigurationsWork) {
    disk_.WriteFile("Cat/OLD.DTA", "a");
    disk_.WriteFile("Cat/notes.txt", "n");
    // Conversion: drives in the tree, "*.DTA" files in large icons.
    auto* tree = NewTree();
    tree->SetSpecialRootFolder(sfDrives);
    tree->SetOptions(TreeOption(toExpandTopNode));
    tree->ExpandInterval = 2000;
    tree->SetCompressedColor(clBlue);
    tree->SetShowRoot(false);
    auto* list = NewList();
    list->SetFiltered(true);
    list->SetFileFilter("*.DTA");
    list->Optimization = otEnumerate;
    // Clears all options, including the defaults for renaming, dragging and the shell menu, so
    // this list is for choosing files only.
    list->SetOptions(0);
    list->SetViewStyle(vsIcon);
    list->SetTreeView(tree);
    Show();
    TTreeNode* d = tree->Items().GetFirstNode()->GetFirstChild();
    d->Expand(false);
    // The selection in the tree fills the list with Cat, where the mask keeps OLD.DTA and drops
    // notes.txt.
    tree->SetSelected(d->GetFirstChild());
    EXPECT_EQ(Rows(*list), std::vector<std::string>{"OLD.DTA"});
    list->SetItemIndex(0);
    list->SetItemSelected(0, true);
    ASSERT_NE(list->CurrentItem(), nullptr);
    EXPECT_EQ(list->CurrentItem()->Path, "D:\\Cat\\OLD.DTA");
    Grab(*Form, "shell_conversion.png");
    // Frees the first tree and list with their form, so the second set starts fresh. The pointer
    // is replaced at once, because the fixture's destructor frees whatever form it holds.
    Form->Free();
    Form = TCustomForm::Create<TForm>(Application);
    Form->SetClientSize(640, 400);

    // Offload: the target drive's tree and a list with every option the tool uses.
    auto* tree2 = NewTree();
    tree2->SetOptions(TreeOption(toExpandTopNode) | TreeOption(toShowHidden));
    tree2->SetRootFolder("D:\\");
    // The start folder is the root itself, so the path down to it is empty and the root node is
    // what gets selected.
    tree2->SetStartInFolder("D:\\");
    auto* list2 = NewList();
    list2->SetOptions(ListOption(loAllowRename) | ListOption(loAllowDrag) | ListOption(loAllowDrop) |
                      ListOption(loShellMenu) | ListOption(loShowHidden));
    list2->SetTreeView(tree2);
    Show();
    EXPECT_EQ(tree2->SelectedFolder()->Path, "D:\\");
    // Only the folder directly on the drive is listed; the files inside Cat do not appear.
    EXPECT_EQ(Rows(*list2), std::vector<std::string>{"Cat"});
    Grab(*Form, "shell_offload.png");
}

}  // namespace
