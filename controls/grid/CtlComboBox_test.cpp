// The combo box base: the most-recently-used area, the keys and the delayed search, the hot-track
// look, the borders and the attached label.
#include "controls/grid/CtlComboBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/entry/CtlBase.h"
#include "framework/graphics/Gdi.h"
#include "framework/stdctrls/Edit.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/Beep.h"

namespace grid {
namespace {

using namespace framework;

// Each test gets a shown form holding one combo box with seven unsorted items. Three of them begin
// with "ab" or "Ab" in some form or share a first letter, so the order of matches can be seen.
class CtlComboTest : public ::testing::Test {
protected:
    TFormDriver Driver;
    TForm* Form = TCustomForm::Create<TForm>(Application);
    TCtlBaseComboBox* Combo = nullptr;
    int Changes = 0;
    int SelectionChanges = 0;
    void SetUp() override {
        Form->SetBounds(40, 40, 300, 260);
        Combo = NewComponent<TCtlBaseComboBox>(Form);
        Combo->SetName("Combo");
        Combo->SetBounds(10, 10, 160, 21);
        Combo->SetParent(Form);
        Combo->OnChange = [this](TObject*) { ++Changes; };
        Combo->OnSelectionChange = [this](TObject*) { ++SelectionChanges; };
        for (const char* s : {"Apple", "Banana", "Cherry", "Date", "Elder", "abacus", "Abbey"})
            Combo->Items().Add(s);
        Form->Show();
        Driver.RunPending();
        // Beeps are recorded globally, so the history is emptied before each test looks at it.
        platform::ClearBeepHistory();
    }
    void TearDown() override {
        // The form goes first, because the combo box destructor may still remove a trigger from
        // the default controller's timer pool.
        Form->Free();
        Driver.RunPending();
        entry::CtlFreeDefaultController();
    }
    std::vector<std::string> ItemTexts() {
        std::vector<std::string> r;
        for (int i = 0; i < Combo->Items().Count(); ++i) r.push_back(Combo->Items()[i]);
        return r;
    }
    std::vector<std::string> MRU() {
        std::vector<std::string> r;
        for (int i = 0; i < Combo->MRUList().Count(); ++i) r.push_back(Combo->MRUList().Items(i).Text);
        return r;
    }
    // The user drops the list down, highlights the item and closes the list on it.
    void Choose(int Index) {
        // Closing the list sends the close-up notification, and that is what records the choice.
        // Setting the index alone would not.
        Combo->Perform(CB_SHOWDROPDOWN, 1, 0);
        Combo->SetItemIndex(Index);
        Combo->Perform(CB_SHOWDROPDOWN, 0, 0);
    }
    // Chooses the item of that text in the full list (after the MRU area).
    void Choose(const std::string& Text) {
        // Skipping the copies matters because a recent text occurs twice, and the first hit would
        // be the copy.
        const int n = Combo->MRUList().Count();
        for (int i = n; i < Combo->Items().Count(); ++i)
            if (Combo->Items()[i] == Text) return Choose(i);
        FAIL() << Text;
    }
    int ItemHeightOf(int Index) {
        return static_cast<int>(Combo->Perform(CB_GETITEMHEIGHT, static_cast<WPARAM>(Index), 0));
    }
    uint32_t Px(int X, int Y) { return Driver.PixelAt(*Combo, X, Y); }
};

TEST_F(CtlComboTest, ChoicesFillTheMostRecentlyUsedArea) {
    for (const char* s : {"Apple", "Banana", "Cherry", "Date"}) Choose(s);
    // The limit is 3, so the fourth choice pushes out "Apple", the oldest. Three copies and seven
    // items make the ten texts below.
    EXPECT_EQ(MRU(), (std::vector<std::string>{"Date", "Cherry", "Banana"}));
    EXPECT_EQ(ItemTexts(), (std::vector<std::string>{"Date", "Cherry", "Banana", "Apple", "Banana", "Cherry",
                                                     "Date", "Elder", "abacus", "Abbey"}));
    const int h = Combo->ItemHeight();
    EXPECT_EQ(ItemHeightOf(1), h);
    EXPECT_EQ(ItemHeightOf(2), h + 3) << "room for the separator under the last entry";
    EXPECT_EQ(ItemHeightOf(3), h);
    // "Date" has index 3 among the original items, and the three copies move it to 6.
    EXPECT_EQ(Combo->ItemIndex(), 6) << "the chosen item in the full list";
    EXPECT_EQ(Combo->Text(), "Date");
    EXPECT_EQ(SelectionChanges, 4);

    // An entry already there, in another case, moves to the front without growing the area.
    Combo->SetItemIndex(5);
    // Index 5 is "Cherry" in the full list, three copies plus its own index 2. The changed case
    // shows that the entry is matched without regard to case and takes the new spelling.
    Combo->Items().Put(5, "cherry");
    Choose(5);
    EXPECT_EQ(MRU(), (std::vector<std::string>{"cherry", "Date", "Banana"}));
    // The entry count did not grow, so no further copy was inserted and the total stays at ten.
    EXPECT_EQ(Combo->Items().Count(), 10);
    EXPECT_EQ(ItemHeightOf(2), h + 3);

    // Escape selects item 0, the most recent entry, and says so.
    Changes = 0;
    Driver.KeyTo(*Combo, VK_ESCAPE);
    EXPECT_EQ(Combo->ItemIndex(), 0);
    EXPECT_EQ(Combo->Text(), "cherry");
    EXPECT_EQ(Changes, 1);

    // No MRU area at run time: the copies go and no entry is kept.
    Combo->SetMRUListCount(0);
    EXPECT_EQ(MRU().size(), 0u);
    EXPECT_EQ(Combo->Items().Count(), 7);
    EXPECT_EQ(Combo->Items()[0], "Apple");
    // With a limit of 0 the entry is added and cut off at once, so no copy appears.
    Choose("Banana");
    EXPECT_EQ(MRU().size(), 0u);
    EXPECT_EQ(Combo->Items().Count(), 7);
}

TEST_F(CtlComboTest, TypedTextIsCompletedAfterThePause) {
    // Puts a copy of "Abbey" at index 0. It matches "ab" as well, so a search that started at the
    // top would stop there instead of at "abacus".
    Choose("Abbey");
    Combo->SetText("");
    Combo->SetFocus();
    Driver.Type("ab");
    EXPECT_GE(Combo->SearchTrigger(), 0);
    // The default pause is 500 ms: 400 is too early, and the 200 added below pass it.
    Driver.Advance(400, 50);
    EXPECT_EQ(Combo->Text(), "ab") << "not before the pause";
    Driver.Advance(200, 50);
    EXPECT_EQ(Combo->Text(), "abacus") << "the first match after the MRU area";
    EXPECT_EQ(Combo->SelStart(), 2);
    // "abacus" has six letters and the caret stood at 2, which leaves four selected.
    EXPECT_EQ(Combo->SelLength(), 4) << "the completed part is selected";
    EXPECT_EQ(Combo->SearchTrigger(), -1);

    // After Backspace nothing is completed.
    Combo->SetText("");
    Driver.Type("abb");
    // The search scheduled by the last letter is still pending here. It fires during the wait and
    // gives up because Backspace was the last key.
    Driver.Key(VK_BACK);
    Driver.Advance(1000, 50);
    EXPECT_EQ(Combo->Text(), "ab");
}

TEST_F(CtlComboTest, ReturnCompletesOrBeeps) {
    // Turns off the timed search, so any completion below comes from Return alone.
    Combo->AutoSearch = false;
    Combo->SetFocus();
    Driver.Type("ch");
    EXPECT_EQ(Combo->SearchTrigger(), -1) << "AutoSearch off schedules nothing";
    Driver.Key(VK_RETURN);
    EXPECT_EQ(Combo->Text(), "Cherry");
    // Return selects the whole text, unlike the timed search, which selects just the added part.
    EXPECT_EQ(Combo->SelLength(), 6);
    EXPECT_TRUE(platform::BeepHistory().empty());

    Combo->SetText("");
    Driver.Type("zz");
    Driver.Key(VK_RETURN);
    EXPECT_EQ(Combo->Text(), "zz");
    // One beep of type 0 is expected for the one failed search.
    EXPECT_EQ(platform::BeepHistory(), (std::vector<uint32_t>{0}));
}

// The edit part takes Delete (the X server's "\x7f"), Backspace, Home, End and Shift+arrows; Delete
// types nothing and starts no search.
TEST_F(CtlComboTest, TheEditPartTakesTheEditingKeys) {
    struct Key {
        int Vk;
        TShiftState Shift = 0;
    };
    struct Case {
        const char* Name;
        std::vector<Key> Keys;
        const char* Result;
    };
    const Case Cases[] = {
        {"Delete after two Lefts", {{VK_LEFT}, {VK_LEFT}, {VK_DELETE}}, "*AC"},
        {"Backspace", {{VK_BACK}}, "*AB"},
        {"Home then Delete", {{VK_HOME}, {VK_DELETE}}, "ABC"},
        {"Shift+Right twice then Delete",
         {{VK_HOME}, {VK_RIGHT, ssShift}, {VK_RIGHT, ssShift}, {VK_DELETE}},
         "BC"},
        {"Shift+End from Home then Backspace", {{VK_HOME}, {VK_END, ssShift}, {VK_BACK}}, ""},
    };
    Combo->SetFocus();
    for (const Case& C : Cases) {
        // No item begins with an asterisk, so a completion cannot disguise the result of the
        // editing keys.
        Combo->SetText("*ABC");
        Combo->SelectAll();
        // End drops the selection and puts the caret behind the last letter, the starting point
        // for every case.
        Driver.Key(VK_END);
        for (const Key& K : C.Keys) Driver.Key(K.Vk, K.Shift);
        // Waits well past the 500 ms pause, so a search started by one of these keys would have
        // run before the check.
        Driver.Advance(1000, 50);
        EXPECT_EQ(Combo->Text(), C.Result) << C.Name;
    }
}

TEST_F(CtlComboTest, SettingsAndTheirRules) {
    EXPECT_EQ(Combo->KeyDelay(), 500);
    // A negative delay leaves the old value in place, while 0 below is accepted.
    Combo->SetKeyDelay(-5);
    EXPECT_EQ(Combo->KeyDelay(), 500);
    Combo->SetKeyDelay(0);
    EXPECT_EQ(Combo->KeyDelay(), 0);
    EXPECT_EQ(Combo->About(), "v4.06");
    EXPECT_EQ(Combo->MRUListCount(), 3);
    EXPECT_EQ(Combo->Color(), clWindow);

    EXPECT_FALSE(Combo->HotTrack());
    // One enabled side turns hot tracking on and both Ctl3D and the frame off.
    Combo->Borders().LeftBorder().SetEnabled(true);
    EXPECT_TRUE(Combo->HotTrack());
    EXPECT_FALSE(Combo->Ctl3D());
    EXPECT_FALSE(Combo->HotTrackBorder());
    // Disabling the only enabled side reverses hot tracking and Ctl3D.
    Combo->Borders().LeftBorder().SetEnabled(false);
    EXPECT_FALSE(Combo->HotTrack());
    EXPECT_TRUE(Combo->Ctl3D());
    Combo->Borders().TopBorder().SetEnabled(true);
    // Goes the other way round: asking for the frame switches the enabled side off, and the frame
    // flag has to survive the change notice this causes.
    Combo->SetHotTrackBorder(true);
    EXPECT_FALSE(Combo->Borders().TopBorder().Enabled());
    EXPECT_TRUE(Combo->HotTrackBorder());

    int enters = 0, exits = 0, wheels = 0;
    Combo->AfterEnter = [&enters](TObject*) { ++enters; };
    Combo->AfterExit = [&exits](TObject*) { ++exits; };
    Combo->OnMouseWheel = [&wheels](TObject*, TShiftState, uint16_t, uint16_t, uint16_t) { ++wheels; };
    auto* other = NewComponent<TEdit>(Form);
    other->SetParent(Form);
    other->SetFocus();
    Driver.RunPending();
    // Showing the form and moving the focus may already have raised these events, so counting
    // starts afresh.
    enters = exits = 0;
    Combo->SetFocus();
    EXPECT_EQ(enters, 0) << "posted, not yet delivered";
    Driver.RunPending();
    EXPECT_GE(enters, 1);
    EXPECT_EQ(exits, 0);
    Driver.Wheel(*Combo, -120);
    EXPECT_EQ(wheels, 1);
    other->SetFocus();
    Driver.RunPending();
    EXPECT_GE(exits, 1);

    // The label is still invisible here, so asking for it has to raise the exception.
    try {
        Combo->AttachedLabel();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Label not attached");
    }
    Combo->LabelInfo().SetVisible(true);
    ASSERT_NE(Combo->AttachedLabel(), nullptr);
    EXPECT_EQ(Combo->AttachedLabel()->Name(), "ComboLabel1");
}

TEST_F(CtlComboTest, HotTrackLook) {
    Combo->SetHotTrack(true);
    Combo->HotTrackColors().Shadow = clRed;
    Combo->HotTrackColors().Highlight = clLime;
    auto* other = NewComponent<TEdit>(Form);
    other->SetParent(Form);
    other->SetBounds(10, 100, 100, 21);
    // Focus alone is enough for the hot look, so it is moved away to see the idle one.
    other->SetFocus();
    ASSERT_FALSE(Combo->HasFocus());
    // The 15 matches the button width used by the painting code, and the points below are derived
    // from it.
    const int w = Combo->ClientWidth(), h = Combo->ClientHeight(), x0 = w - 15;
    const uint32_t window = ColorToRGB(clWindow);
    // Idle: flat, the frame in the control's colour, the arrow in black.
    EXPECT_EQ(Px(1, 5), window);
    EXPECT_EQ(Px(w - 2, 5), window);
    EXPECT_EQ(Px(x0 + 3, h / 2 - 1), 0u);
    Driver.Grab(*Form, ::testing::TempDir() + "combo_idle.png");

    Combo->Perform(CM_MOUSEENTER, 0, 0);
    EXPECT_TRUE(Combo->MouseOver());
    // The frame draws its shadow colour at the left and top and its highlight colour at the right
    // and bottom. Red and lime make the two easy to tell apart.
    EXPECT_EQ(Px(1, 5), ColorToRGB(clRed));
    EXPECT_EQ(Px(w - 2, 5), ColorToRGB(clLime));
    EXPECT_EQ(Px(x0 + 3, h / 2 - 1), 0u) << "the arrow";
    // This point lies right of the arrow, which spans x0 + 3 to x0 + 7, and clear of the button's
    // edges.
    EXPECT_EQ(Px(x0 + 9, h - 6), ColorToRGB(clBtnFace)) << "the button face";
    EXPECT_EQ(Px(x0, 5), window) << "the button is not pressed";
    Driver.Grab(*Form, ::testing::TempDir() + "combo_hot.png");

    Combo->Perform(CB_SHOWDROPDOWN, 1, 0);
    // While the list is down the left edge takes the shadow colour. The arrow point checked next
    // has moved by one pixel each way.
    EXPECT_EQ(Px(x0, 5), ColorToRGB(clBtnShadow)) << "pressed";
    EXPECT_EQ(Px(x0 + 4, h / 2), 0u);
    Combo->Perform(CB_SHOWDROPDOWN, 0, 0);
    Combo->Perform(CM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(Px(1, 5), window);
}

TEST_F(CtlComboTest, ListItemsShowTheMRUAreaAndTheSelection) {
    Combo->MRUListColor = clYellow;
    Choose("Banana");
    Choose("Apple");
    // Two copies come first, so index 4 is the third of the original items.
    Combo->SetItemIndex(4);  // "Cherry" in the full list
    Combo->Perform(CB_SHOWDROPDOWN, 1, 0);
    Driver.RunPending();
    TWinControl* list = Combo->ListWindow();
    ASSERT_NE(list, nullptr);
    const int ih = Combo->ItemHeight();
    Driver.GrabScreen(TRect{40, 40, 300, 300}, ::testing::TempDir() + "combo_list.png");
    EXPECT_EQ(Driver.PixelAt(*list, 120, 1 + ih / 2), ColorToRGB(clYellow)) << "first MRU entry";
    // The list has a border of 1, then one item of height ih and one of ih + 3. With ih at 15 the
    // last row is 33.
    const int separator = 1 + 2 * ih + 3 - 1;  // the last row of the last MRU entry
    EXPECT_EQ(Driver.PixelAt(*list, 120, separator), ColorToRGB(clGrayText));
    // Three rows up is just above the separator's frame, so the recent entries' colour shows there
    // again.
    EXPECT_EQ(Driver.PixelAt(*list, 120, separator - 3), ColorToRGB(clYellow));
    EXPECT_EQ(Driver.PixelAt(*list, 120, 1 + 2 * ih + 3 + ih / 2), ColorToRGB(clWindow)) << "\"Apple\"";
    // Past both copies and two more items, half an item height further down. The column lies to
    // the right of the short text.
    EXPECT_EQ(Driver.PixelAt(*list, 150, 1 + 2 * ih + 3 + 2 * ih + ih / 2), ColorToRGB(clHighlight))
        << "the selected \"Cherry\"";
    Combo->Perform(CB_SHOWDROPDOWN, 0, 0);
}

TEST(CtlMRUList, AddMovesAndCuts) {
    TCtlMRUList list;
    // The default limit is 3, so adding "d" drops "a" and leaves d, c, b.
    for (const char* s : {"a", "b", "c", "d"}) list.Add(s, 0);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Items(0).Text, "d");
    EXPECT_EQ(list.Items(2).Text, "b");
    // Matches "b" without regard to case, so that entry is replaced and moved to the front, and
    // the count stays at 3.
    list.Add("B", 7);
    EXPECT_EQ(list.Items(0).Text, "B");
    EXPECT_EQ(list.Items(0).Data, 7u);
    EXPECT_EQ(list.Count(), 3);
    list.SetMaxItems(1);
    EXPECT_EQ(list.Count(), 1);
    // A negative limit is treated as 0 and empties the list.
    list.SetMaxItems(-1);
    EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace grid
