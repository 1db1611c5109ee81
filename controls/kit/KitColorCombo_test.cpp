// The colour combo box: its items by options, selecting by colour, custom colours and custom mode,
// the item drawing, sizes by display style, the colour dialog and where the focus goes after a choice.
#include "controls/kit/KitColorCombo.h"

#include <gtest/gtest.h>

#include "framework/stdctrls/Edit.h"
#include "framework/ui/Forms.h"
#include "framework/ui/testsupport/FormDriver.h"

namespace kit {
namespace {

using namespace framework;

// A fresh form with one colour combo box on it for each test, shown before the test body starts.
// Driver is declared before Form, so it is constructed first and outlives it.
class KitColorComboTest : public ::testing::Test {
protected:
    TFormDriver Driver;
    TForm* Form = TCustomForm::Create<TForm>(Application);
    TKitColorComboBox* Combo = nullptr;
    void SetUp() override {
        Form->SetBounds(40, 40, 300, 300);
        Combo = NewComponent<TKitColorComboBox>(Form);
        Combo->SetParent(Form);
        Combo->SetBounds(10, 20, 160, Combo->Height());
        // Neither coCustomColors nor coAllowDialog is set here, so a test that needs one of them
        // sets it itself.
        Combo->SetOptions(ColorCBOption(coDefaultColors) | ColorCBOption(coSystemColors) |
                          ColorCBOption(coAllowAnyColor));
        Form->Show();
        Driver.RunPending();
    }
    void TearDown() override {
        Form->Free();
        Driver.RunPending();
    }
    // X and Y count from the combo box's own corner. The result is unsigned, which is why the
    // tests cast colour constants before comparing.
    uint32_t At(int X, int Y) { return Driver.PixelAt(*Combo, X, Y); }
};

TEST_F(KitColorComboTest, ProgramOptionsListFiftyOneNames) {
    EXPECT_EQ(Combo->Items().Count(), 51);
    EXPECT_EQ(Combo->Items().IndexOf("clNone"), -1);
    EXPECT_EQ(Combo->Items().Strings(0), "clBlack");
    // 16 default colours plus 35 system colours make 51 names, so 50 is the last index.
    EXPECT_EQ(Combo->Items().Strings(50), "clWindowText");
    Combo->SetOptions(ColorCBOption(coDefaultColors));
    EXPECT_EQ(Combo->Items().Count(), 16);
}

TEST_F(KitColorComboTest, SelectingByColour) {
    int changes = 0;
    Combo->OnChange = [&](TObject*) { ++changes; };
    Combo->SetSelectedColor(clRed);
    EXPECT_EQ(Combo->Text(), "clRed");
    EXPECT_EQ(Combo->ItemIndex(), Combo->Items().IndexOf("clRed"));
    EXPECT_EQ(Combo->SelectedColor(), clRed);
    EXPECT_EQ(changes, 1);
    // The selection only marks the control for painting; the pending messages have to run before a
    // pixel shows the new swatch.
    Driver.RunPending();
    const int mid = Combo->ClientHeight() / 2;
    EXPECT_EQ(At(8, mid), static_cast<uint32_t>(clRed));  // inside the swatch

    // With coAllowAnyColor a colour outside the list is appended as "$" and eight hex digits, then
    // selected.
    Combo->SetSelectedColor(0x123456);
    EXPECT_EQ(Combo->Items().Strings(Combo->Items().Count() - 1), "$00123456");
    EXPECT_EQ(Combo->Text(), "$00123456");
    EXPECT_EQ(Combo->SelectedColor(), 0x123456);

    // Without coAllowAnyColor the same kind of colour adds no item and leaves nothing selected, so
    // SelectedColor gives -1.
    Combo->SetOptions(ColorCBOption(coDefaultColors));
    Combo->SetSelectedColor(0x654321);
    EXPECT_EQ(Combo->ItemIndex(), -1);
    EXPECT_EQ(Combo->SelectedColor(), -1);

    Combo->SetText("Redd");
    EXPECT_EQ(Combo->SelectedColor(), -1);
}

TEST_F(KitColorComboTest, CustomModeAndCustomColours) {
    TStringList lines;
    // In custom mode a line is a label and a colour, the colour being a decimal number or a colour
    // name. 255 is 0x0000FF, the value of clRed, which the pixel check below relies on.
    lines.Add("My colour=255");
    lines.Add("Sky=clSkyBlue");
    Combo->SetCustomMode(true);
    Combo->SetCustomColors(lines);
    ASSERT_EQ(Combo->Items().Count(), 2);
    Combo->SetSelectedColor(255);
    EXPECT_EQ(Combo->ItemIndex(), 0);
    EXPECT_EQ(Combo->SelectedColor(), 255);
    Combo->SetSelectedColor(clSkyBlue);
    EXPECT_EQ(Combo->ItemIndex(), 1);
    Combo->SetSelectedColor(255);
    Driver.RunPending();
    EXPECT_EQ(At(8, Combo->ClientHeight() / 2), static_cast<uint32_t>(clRed));

    Combo->SetCustomMode(false);
    // Outside custom mode the values are hex digits: "123456789" is cut to "123456", "12" becomes
    // $00000012, and the FFFFFF line is dropped, which leaves two items.
    TStringList custom;
    custom.Add("ColorA=123456789");
    custom.Add("ColorB=FFFFFF");
    custom.Add("ColorC=12");
    Combo->SetCustomColors(custom);
    EXPECT_EQ(Combo->CustomColors().Values("ColorA"), "123456");
    EXPECT_EQ(Combo->CustomColors().IndexOfName("ColorB"), -1);
    Combo->SetOptions(ColorCBOption(coCustomColors));
    EXPECT_EQ(Combo->Items().Count(), 2);
    EXPECT_EQ(Combo->Items().Strings(0), "$00123456");
    EXPECT_EQ(Combo->Items().Strings(1), "$00000012");
}

TEST_F(KitColorComboTest, SizesByDisplayStyle) {
    Combo->SetSelectedColor(clBlue);
    Combo->SetDisplayStyle(TKitCustomColorComboBox::csColor);
    EXPECT_EQ(Combo->Height(), 25);
    EXPECT_EQ(Combo->ItemHeight(), 15);
    EXPECT_EQ(Combo->SelectedColor(), clBlue);  // kept through the change
    // With text the item height follows the font: a line height of 13 would give items of 15 and a
    // control of 26.
    Combo->SetDisplayStyle(TKitCustomColorComboBox::csText);
    EXPECT_EQ(Combo->ItemHeight(), FontLineHeight(Combo->Font()) + 2);
    EXPECT_EQ(Combo->Height(), Combo->ItemHeight() + 11);
}

TEST_F(KitColorComboTest, RightClickOpensTheColourDialog) {
    Combo->SetOptions(Combo->Options() | ColorCBOption(coAllowDialog));
    int before = 0, after = 0;
    Combo->OnBeforeDialogShow = [&](TObject*, TColorDialog&) { ++before; };
    Combo->OnAfterDialogShow = [&](TObject*, TColorDialog&) { ++after; };
    Combo->DlgOptions = cdFullOpen | cdSolidColor;
    Combo->DlgHelpContext = 42;
    TColorDialogOptions options = 0;
    int help = 0;
    // The answer is registered before the click because the dialog opens while the click is being
    // handled. The cast is unchecked and relies on the combo box opening a TColorDialog.
    Driver.AnswerDialog([&](TCommonDialog& d) {
        auto& colours = static_cast<TColorDialog&>(d);
        options = colours.Options;
        help = colours.HelpContext;
        colours.Color = clLime;
        return true;
    });
    Driver.Click(*Combo, 20, 5, TMouseButton::mbRight);
    EXPECT_EQ(options, cdFullOpen | cdSolidColor) << "the combo box's dialog options reach the dialog";
    EXPECT_EQ(help, 42);
    EXPECT_EQ(Combo->SelectedColor(), clLime);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_FALSE(Combo->DroppedDown());
}

TEST_F(KitColorComboTest, FocusMovesOnAfterAMouseChoiceOnly) {
    auto* edit = NewComponent<TEdit>(Form);
    edit->SetParent(Form);
    edit->SetBounds(10, 100, 100, 21);
    Combo->SetFocusControl(edit);
    int selects = 0;
    Combo->OnSelect = [&](TObject*) { ++selects; };
    Combo->SetFocus();
    Driver.KeyTo(*Combo, VK_DOWN);
    EXPECT_EQ(selects, 1);
    EXPECT_TRUE(Combo->Focused());  // an arrow key keeps the focus

    Driver.Click(*Combo);
    ASSERT_TRUE(Combo->DroppedDown());
    TRect r = Combo->DropDownItemRect(3);
    TRect top = Combo->DropDownItemRect(Combo->ListTopIndex());
    // The item rectangles are compared with that of the first visible item, so scrolling cancels
    // out. With unscrolled items 16 high, item 3 is clicked at 1 + 48 + 8 = 57, its middle.
    Driver.Click(*Combo->ListWindow(), 20, 1 + r.Top - top.Top + r.Height() / 2);
    EXPECT_EQ(Combo->ItemIndex(), 3);
    EXPECT_EQ(selects, 2);
    EXPECT_TRUE(edit->Focused());

    edit->Free();  // the reference goes with the control
    EXPECT_EQ(Combo->FocusControl(), nullptr);
}

TEST_F(KitColorComboTest, FlatBorderWhenIdle) {
    auto* edit = NewComponent<TEdit>(Form);
    edit->SetParent(Form);
    edit->SetBounds(10, 100, 100, 21);
    Combo->SetFlat(true);
    edit->SetFocus();
    Driver.RunPending();
    ASSERT_FALSE(Combo->Focused());
    // The flat border is two pixels wide in the button face colour, so the window colour begins at
    // x = 2.
    EXPECT_EQ(At(0, 10), ColorToRGB(clBtnFace));
    EXPECT_EQ(At(1, 10), ColorToRGB(clBtnFace));
    EXPECT_EQ(At(2, 10), ColorToRGB(clWindow));
    Combo->SetFocus();  // focused: the sunken look
    Driver.RunPending();
    EXPECT_EQ(At(0, 10), ColorToRGB(clBtnShadow));
}

}  // namespace
}  // namespace kit
