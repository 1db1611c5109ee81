// Delete, Backspace, Home, End and Shift+arrows in every kind of entry field, with the key texts the
// X server sends (Delete as "\x7f"): the keys edit, and no 0x7F character reaches a field.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controls/entry/CtlController.h"
#include "controls/entry/CtlDateEdit.h"
#include "controls/entry/CtlNumericField.h"
#include "controls/entry/CtlPictureField.h"
#include "framework/core/SysUtils.h"
#include "framework/ui/Forms.h"
#include "framework/ui/Windows.h"
#include "framework/ui/testsupport/FormDriver.h"

namespace entry {
namespace {

using namespace framework;

// One key press of a case: a virtual key with its shift state, sent through Driver.Key unless
// KeypadDelete is set.
struct TFieldKey {
    int Vk;
    TShiftState Shift = 0;
    bool KeypadDelete = false;  // keypad Delete with Num Lock off: no text at all
};

// A row of the table: Keys are pressed in order, and Result is the whole text the field must then
// hold. Name only labels a failure.
struct TFieldKeysCase {
    const char* Name;
    std::vector<TFieldKey> Keys;
    const char* Result;
};

// From "*ABC" with the caret at its end.
const std::vector<TFieldKeysCase>& FieldKeysCases() {
    // Built once and returned by reference. In the first row the caret goes from 4 to 2, between A
    // and B, so Delete takes the B and leaves "*AC". In the fifth, Shift+Right twice selects "*A",
    // and Delete leaves "BC".
    static const std::vector<TFieldKeysCase> cases = {
        {"Delete after two Lefts", {{VK_LEFT}, {VK_LEFT}, {VK_DELETE}}, "*AC"},
        {"Backspace", {{VK_BACK}}, "*AB"},
        {"Home then Delete", {{VK_HOME}, {VK_DELETE}}, "ABC"},
        {"keypad Delete", {{VK_HOME}, {0, 0, true}}, "ABC"},
        {"Shift+Right twice then Delete",
         {{VK_HOME}, {VK_RIGHT, ssShift}, {VK_RIGHT, ssShift}, {VK_DELETE}},
         "BC"},
        {"Shift+Left then Backspace", {{VK_END}, {VK_LEFT, ssShift}, {VK_BACK}}, "*AB"},
        {"Shift+End from Home then Delete", {{VK_HOME}, {VK_END, ssShift}, {VK_DELETE}}, ""},
        // (A digit: the date edit takes letters only where they begin a word of a date.)
        {"Home, Right, typing", {{VK_HOME}, {VK_RIGHT}, {'5'}}, "*5ABC"},
    };
    return cases;
}

// Gives each test a new form with a controller. The tests add their own fields, with Form as the
// owner, and show the form once the fields are in place.
class EditingKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        Form = TCustomForm::Create<TForm>(Application);
        Form->SetClientSize(320, 200);
        Controller = new TCtlController(Form);
    }
    void TearDown() override {
        // Shift is let go first, in case a shifted key of the test left it down.
        Driver.KeyUp(VK_SHIFT);
        Form->Free();
        Driver.RunPending();
    }
    void Press(const std::vector<TFieldKey>& Keys) {
        for (const TFieldKey& k : Keys) {
            // A keypad entry doesn't use Vk or Shift, which is why the tables give 0 for both. It
            // is sent with an empty text, so the field has to act on the key code alone.
            if (k.KeypadDelete)
                Driver.ServerKey(0x01000007 /* Qt::Key_Delete */, 0x20000000 /* Qt::KeypadModifier */, u"");
            else
                Driver.Key(k.Vk, k.Shift);
        }
    }
    TFormDriver Driver;
    TForm* Form = nullptr;
    TCtlController* Controller = nullptr;
};

TEST_F(EditingKeysTest, PictureFieldAndDateEditTakeTheEditingKeys) {
    auto* picture = new TCtlPictureField(Form);
    picture->SetParent(Form);
    picture->SetBounds(10, 10, 200, 25);
    picture->SetDataType(pftString);
    picture->SetPictureMask(std::string(10, 'X'));
    auto* date = new TCtlDateEdit(Form);
    date->SetParent(Form);
    date->SetBounds(10, 50, 200, 25);
    Form->Show();
    Driver.RunPending();
    // Both fields run through the same table, so they have to agree on the result of every row.
    for (const TFieldKeysCase& c : FieldKeysCases()) {
        picture->SetAsString("*ABC");
        picture->SetFocus();
        Driver.RunPending();
        // Home and End after the focus change put the caret at the end, where the table's rows
        // start.
        Driver.Key(VK_HOME);
        Driver.Key(VK_END);
        Press(c.Keys);
        EXPECT_EQ(picture->GetAsString(), c.Result) << "picture field: " << c.Name;
        EXPECT_EQ(picture->GetEditText().find('\x7f'), std::string::npos) << c.Name;

        date->SetText("*ABC");
        date->SetFocus();
        Driver.RunPending();
        Driver.Key(VK_END);
        Press(c.Keys);
        EXPECT_EQ(date->Text(), c.Result) << "date edit: " << c.Name;
        // What a row leaves, such as "*AC", is no date, so the text is emptied before the focus
        // moves on.
        date->SetText("");
        picture->SetFocus();  // leaving the date edit with an empty text
        Driver.RunPending();
    }
}

TEST_F(EditingKeysTest, NumericFieldTakesBackspaceDeleteAndSelections) {
    auto* f = new TCtlNumericField(Form);
    f->SetParent(Form);
    f->SetBounds(10, 10, 200, 25);
    f->SetDataType(nftLongInt);
    f->SetPictureMask("iiiii");
    auto* other = new TCtlNumericField(Form);
    other->SetParent(Form);
    other->SetBounds(10, 50, 200, 25);
    Form->Show();
    f->SetFocus();
    Driver.RunPending();
    struct Case {
        const char* Name;
        std::vector<TFieldKey> Keys;
        const char* Shown;
    };
    // Each row starts from 1234. Backspace and Delete both take the last digit, the 4; with all
    // digits selected, either Delete key leaves "0"; a typed 5 joins on the right and gives 12345,
    // as many digits as the mask has letters.
    for (const Case& c : {Case{"Backspace", {{VK_BACK}}, "123"},
                          Case{"Delete", {{VK_DELETE}}, "123"},  // as Backspace: digits end at the right
                          Case{"Shift+Home then Delete", {{VK_HOME, ssShift}, {VK_DELETE}}, "0"},
                          Case{"keypad Delete after Shift+Home", {{VK_HOME, ssShift}, {0, 0, true}}, "0"},
                          Case{"keypad digits", {{VK_NUMPAD0 + 5}}, "12345"}}) {
        // The focus leaves f before the new value is set, so each row enters the field afresh
        // instead of going on with the last row's editing.
        other->SetFocus();
        Driver.RunPending();
        f->SetAsInteger(1234);
        f->SetFocus();
        Driver.RunPending();
        Driver.Key(VK_END);
        Press(c.Keys);
        EXPECT_EQ(f->GetDisplayText(), c.Shown) << c.Name;
    }
}

// Ctrl+A selects the whole text in every kind of entry field, so that what is typed next takes
// its place, wherever the caret stood; no control character is typed.
TEST_F(EditingKeysTest, CtrlASelectsTheWholeTextOfEveryField) {
    auto* picture = new TCtlPictureField(Form);
    picture->SetParent(Form);
    picture->SetBounds(10, 10, 200, 25);
    picture->SetDataType(pftString);
    picture->SetPictureMask(std::string(10, 'X'));
    auto* number = new TCtlNumericField(Form);
    number->SetParent(Form);
    number->SetBounds(10, 40, 200, 25);
    number->SetDataType(nftLongInt);
    number->SetPictureMask("iii");
    auto* date = new TCtlDateEdit(Form);
    date->SetParent(Form);
    date->SetBounds(10, 70, 200, 25);
    Form->Show();
    Driver.RunPending();
    // Fill and Shown hide the different setters and getters of the fields, so that one loop serves
    // all three. Their lambdas capture the local pointers by reference and must not outlive this
    // test body.
    struct Case {
        const char* Name;
        TWinControl* Field;
        std::function<void()> Fill;
        const char* Typed;
        std::function<std::string()> Shown;
        const char* Expected;
    } cases[] = {
        {"picture field", picture, [&] { picture->SetAsString(".TXT"); }, "*.DOC",
         [&] { return Trim(picture->GetAsString()); }, "*.DOC"},
        {"numeric field", number, [&] { number->SetAsInteger(16); }, "80",
         [&] { return std::to_string(number->GetAsInteger()); }, "80"},
        {"date edit", date, [&] { date->SetText("1/2/2003"); }, "3/4/2005", [&] { return date->Text(); },
         "3/4/2005"},
    };
    // Runs from both ends of the text: if Ctrl+A selected only the part on one side of the caret,
    // some of the old text would stay beside the typed one.
    for (const Case& c : cases)
        for (const int caret : {VK_HOME, VK_END}) {
            SCOPED_TRACE(std::string(c.Name) + (caret == VK_HOME ? ", caret at the start" : ", at the end"));
            c.Fill();
            c.Field->SetFocus();
            Driver.RunPending();
            Driver.Key(caret);
            Driver.Key('A', ssCtrl);
            Driver.Type(c.Typed);
            Driver.RunPending();
            // Read while the field still has the focus; the next statement moves it away, so that
            // the following round enters the field again.
            EXPECT_EQ(c.Shown(), c.Expected);
            (c.Field == picture ? static_cast<TWinControl*>(number) : picture)->SetFocus();
            Driver.RunPending();
        }
}

}  // namespace
}  // namespace entry
