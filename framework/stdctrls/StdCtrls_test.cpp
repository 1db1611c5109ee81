/*
 * Drives the standard controls through simulated keys, clicks and window messages, and checks the
 * text, state, focus, size and painted pixels that result. The fixture builds forms, keeps them in
 * a list and frees them when a test ends. Two form classes supply ready layouts, a small dialog
 * and a set of labels, while the other tests put controls on a plain form. Modal dialogs are
 * answered by a callback registered before ShowModal, since that call does not return until the
 * dialog closes. Several tests run a table of cases, and SCOPED_TRACE or a streamed message names
 * the one that failed.
 */
#include "framework/stdctrls/StdCtrls.h"

#include <gtest/gtest.h>

#include <cstring>

#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/ui/Clipbrd.h"
#include "framework/ui/testsupport/FormDriver.h"

namespace framework {
namespace {

// A find dialog as the program's windows build them: a labelled edit, two check boxes, a combo
// box, OK (default) and Cancel (cancel).
class TFindForm : public TForm {
public:
    // The order of creation matters: the modal test expects Tab to visit the edit, both check
    // boxes, the combo box, OK and Cancel in just this order. A control inserted in between
    // changes that sequence.
    explicit TFindForm(TComponent* AOwner) : TForm(AOwner) {
        SetCaption("Find");
        SetBorderStyle(bsDialog);
        SetClientSize(300, 150);
        // Generic over the control type, so each call hands back the concrete pointer and the
        // type-specific setters can be used on it straight away.
        auto make = [this](auto* c, int x, int y, int w, int h) {
            c->SetParent(this);
            c->SetBounds(x, y, w, h);
            return c;
        };
        NameLabel = make(NewComponent<TLabel>(this), 8, 12, 60, 13);
        NameLabel->SetCaption("&Name:");
        NameEdit = make(NewComponent<TEdit>(this), 70, 8, 130, 21);
        NameLabel->SetFocusControl(NameEdit);
        CaseBox = make(NewComponent<TCheckBox>(this), 70, 36, 130, 17);
        CaseBox->SetCaption("&Match case");
        WholeBox = make(NewComponent<TCheckBox>(this), 70, 56, 130, 17);
        WholeBox->SetCaption("&Whole words");
        WhereCombo = make(NewComponent<TComboBox>(this), 70, 78, 130, 21);
        WhereCombo->SetStyle(csDropDownList);
        for (const char* s : {"Names", "Descriptions", "Both"}) WhereCombo->Items().Add(s);
        // Starting at index 0 gives the modal test a known base: one Down must lead to index 1,
        // "Descriptions".
        WhereCombo->SetItemIndex(0);
        OKBtn = make(NewComponent<TButton>(this), 215, 8, 75, 25);
        OKBtn->SetCaption("OK");
        OKBtn->SetDefault(true);
        OKBtn->ModalResult = mrOk;
        CancelBtn = make(NewComponent<TButton>(this), 215, 40, 75, 25);
        CancelBtn->SetCaption("Cancel");
        CancelBtn->Cancel = true;
        CancelBtn->ModalResult = mrCancel;
        // Typing goes to the edit as soon as the dialog opens; the modal test types without
        // focusing anything first.
        SetActiveControl(NameEdit);
    }
    TLabel* NameLabel;
    TEdit* NameEdit;
    TCheckBox* CaseBox;
    TCheckBox* WholeBox;
    TComboBox* WhereCombo;
    TButton* OKBtn;
    TButton* CancelBtn;
};

class StdCtrlsTest : public ::testing::Test {
protected:
    TFormDriver Driver;
    // The form is recorded for TearDown, which frees it, so a test must not free it too. Without a
    // template argument the result is a plain TForm.
    template <class T = TForm>
    T* NewForm() {
        T* f = TCustomForm::Create<T>(Application);
        forms.push_back(f);
        return f;
    }
    // Forms outlive the test body, so results can still be read after ShowModal returns. Pending
    // work runs last, once the forms are gone and while Driver still exists.
    void TearDown() override {
        for (auto* f : forms) f->Free();
        Driver.RunPending();
    }
    std::vector<TCustomForm*> forms;
};

// The callback does all its typing while ShowModal is running; the state it leaves is compared
// afterwards, on the closed but still existing form.
TEST_F(StdCtrlsTest, ModalDialogTypedTextTabOrderAcceleratorsAndEnter) {
    TFindForm* f = NewForm<TFindForm>();
    std::vector<TWinControl*> order;
    Driver.AnswerWith([&](TCustomForm&) {
        Driver.Type("Disk 1");
        order.push_back(FindControl(GetFocus()));
        // The focus before the first Tab plus five Tabs gives six entries, one for each focusable
        // control; the label is not among them.
        for (int i = 0; i < 5; ++i) {
            Driver.Key(VK_TAB);
            order.push_back(FindControl(GetFocus()));
        }
        // Alt+M toggles "Match case"; in the list-only combo Down moves the selection.
        Driver.Key('M', ssAlt);
        Driver.KeyTo(*f->WhereCombo, VK_DOWN);
        // Alt+N (the label's accelerator) returns to the edit; Enter presses OK from there.
        Driver.Key('N', ssAlt);
        EXPECT_EQ(FindControl(GetFocus()), f->NameEdit);
        Driver.Key(VK_RETURN);
    });
    EXPECT_EQ(f->ShowModal(), mrOk);
    EXPECT_EQ(f->NameEdit->Text(), "Disk 1");
    EXPECT_TRUE(f->NameEdit->Modified());
    std::vector<TWinControl*> expected{f->NameEdit,   f->CaseBox, f->WholeBox,
                                       f->WhereCombo, f->OKBtn,   f->CancelBtn};
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(f->CaseBox->Checked());
    EXPECT_FALSE(f->WholeBox->Checked());
    EXPECT_EQ(f->WhereCombo->ItemIndex(), 1);
    EXPECT_EQ(f->WhereCombo->Text(), "Descriptions");
}

// No button of the form carries mrAbort, so getting it back means that the key closed nothing and
// the fallback answer given to the driver ended the dialog.
TEST_F(StdCtrlsTest, EscapeCancelsAndAFocusedButtonTakesEnter) {
    struct TCase {
        const char* Name;
        // Gets the form as an argument because the table is built before any form exists.
        std::function<void(TFindForm&)> Act;
        TModalResult Expected;
    };
    std::vector<TCase> cases = {
        {"escape from the edit", [&](TFindForm&) { Driver.Key(VK_ESCAPE); }, mrCancel},
        {"enter on the focused cancel button",
         [&](TFindForm& f) {
             f.CancelBtn->SetFocus();
             Driver.Key(VK_RETURN);
         },
         mrCancel},
        {"space on the focused OK button",
         [&](TFindForm& f) {
             f.OKBtn->SetFocus();
             Driver.Key(VK_SPACE);
         },
         mrOk},
        {"a hidden cancel button ignores escape",
         [&](TFindForm& f) {
             f.CancelBtn->Hide();
             Driver.Key(VK_ESCAPE);
         },
         mrAbort},
        {"a disabled cancel button ignores escape",
         [&](TFindForm& f) {
             f.CancelBtn->SetEnabled(false);
             Driver.Key(VK_ESCAPE);
         },
         mrAbort},
        {"a disabled default button ignores enter",
         [&](TFindForm& f) {
             f.OKBtn->SetEnabled(false);
             Driver.Key(VK_RETURN);
         },
         mrAbort},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case needs a fresh form, since some of them hide or disable a button.
        TFindForm* f = NewForm<TFindForm>();
        // The callback refers to c and f by reference, which holds because ShowModal runs it
        // within the same pass of the loop.
        Driver.AnswerWith([&](TCustomForm&) { c.Act(*f); }, mrAbort);
        EXPECT_EQ(f->ShowModal(), c.Expected);
    }
}

TEST_F(StdCtrlsTest, AClickFocusesAFocusableButtonButNeverASpeedButton) {
    struct TCase {
        const char* Name;
        std::function<TControl*(TFindForm&)> Make;
        bool TakesFocus;
    };
    // Puts the control below everything else on the dialog: the combo box ends at 78 + 21 = 99,
    // and this one spans 110 to 135 of the 150 client height. An overlap could send the click to
    // another control.
    auto place = [](TFindForm& f, auto* c) {
        c->SetParent(&f);
        c->SetBounds(8, 110, 75, 25);
        return c;
    };
    const std::vector<TCase> cases = {
        {"push button", [&](TFindForm& f) { return place(f, NewComponent<TButton>(&f)); }, true},
        {"bitmap button", [&](TFindForm& f) { return place(f, NewComponent<TBitBtn>(&f)); }, true},
        {"check box", [&](TFindForm& f) { return place(f, NewComponent<TCheckBox>(&f)); }, true},
        {"radio button", [&](TFindForm& f) { return place(f, NewComponent<TRadioButton>(&f)); }, true},
        {"disabled button",
         [&](TFindForm& f) {
             auto* b = place(f, NewComponent<TButton>(&f));
             b->SetEnabled(false);
             return b;
         },
         false},
        {"speed button", [&](TFindForm& f) { return place(f, NewComponent<TSpeedButton>(&f)); }, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFindForm* f = NewForm<TFindForm>();
        // Held as a TControl, the base that all the kinds in the table share; focus is asked for
        // further down through a cast to TWinControl.
        TControl* button = c.Make(*f);
        int clicks = 0;
        button->OnClick = [&](TObject*) { ++clicks; };
        f->Show();
        // The focus starts on a known control, so the test can tell a button that took it from one
        // that left it alone.
        f->NameEdit->SetFocus();
        Driver.Click(*button);
        EXPECT_EQ(clicks, button->Enabled() ? 1 : 0);
        // A null result means a control that is no TWinControl, which counts as not focused.
        auto* win = dynamic_cast<TWinControl*>(button);
        EXPECT_EQ(win != nullptr && win->Focused(), c.TakesFocus);
        EXPECT_EQ(f->NameEdit->Focused(), !c.TakesFocus);
    }
    // The clicked button holds the focus, so Enter presses it again rather than the default OK.
    TFindForm* f = NewForm<TFindForm>();
    TButton* apply = place(*f, NewComponent<TButton>(f));
    int applied = 0;
    apply->OnClick = [&](TObject*) { ++applied; };
    f->Show();
    Driver.Click(*apply);
    Driver.Key(VK_RETURN);
    // One press from the click and one from Enter. The modal result stays mrNone, whereas the
    // default OK button would have set mrOk.
    EXPECT_EQ(applied, 2);
    EXPECT_EQ(f->ModalResult(), mrNone);
}

// The stages build on each other: each starts from the text, selection and settings that the one
// before left in the same edit, so moving a stage changes what the later ones see.
TEST_F(StdCtrlsTest, EditLimitsCaseReadOnlySelectionAndUndo) {
    TForm* f = NewForm();
    auto* e = NewComponent<TEdit>(f);
    e->SetParent(f);
    int changes = 0;
    e->OnChange = [&](TObject*) { ++changes; };
    f->Show();
    e->SetFocus();

    e->SetMaxLength(5);
    e->SetCharCase(ecUpperCase);
    Driver.Type("abcdefg");
    EXPECT_EQ(e->Text(), "ABCDE");  // typing stops at MaxLength
    // Seven letters are typed but only five accepted; the two refused ones must not fire OnChange.
    EXPECT_EQ(changes, 5);
    EXPECT_TRUE(e->Modified());

    Driver.Key(VK_HOME);
    Driver.Key(VK_RIGHT, ssShift);
    Driver.Key(VK_RIGHT, ssShift);
    EXPECT_EQ(e->SelText(), "AB");
    uint32_t a = 0, b = 0;
    // The message writes the bounds of the selection through the two pointers. The end is
    // exclusive, so "AB" reads as 0 and 2.
    e->Perform(EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 2u);
    // The typed letter replaces the selected "AB" and is upper-cased on the way in. One undo then
    // brings both letters back.
    Driver.Type("z");
    EXPECT_EQ(e->Text(), "ZCDE");
    EXPECT_EQ(e->Perform(EM_CANUNDO, 0, 0), 1);
    e->Perform(EM_UNDO, 0, 0);
    EXPECT_EQ(e->Text(), "ABCDE");

    // Setting the text from the program keeps its length, clears Modified, applies the case.
    e->SetText("lower text");
    // Ten characters stay although MaxLength is still 5: the limit holds for typing, not for
    // SetText.
    EXPECT_EQ(e->Text(), "LOWER TEXT");
    EXPECT_FALSE(e->Modified());
    EXPECT_EQ(e->Perform(EM_GETMODIFY, 0, 0), 0);

    e->SetReadOnly(true);
    // With the caret at the end, both the typed letter and Backspace would alter the text if the
    // edit were not read-only.
    Driver.Key(VK_END);
    Driver.Type("x");
    Driver.Key(VK_BACK);
    EXPECT_EQ(e->Text(), "LOWER TEXT");

    e->SetReadOnly(false);
    e->SetMaxLength(0);
    e->SetPasswordChar('*');
    e->SelectAll();
    e->CopyToClipboard();  // a password is never copied
    // A known text goes in first, so that the next copy, made with everything selected, would
    // visibly overwrite it if the password were copied.
    Clipboard()->SetAsText("keep");
    e->CopyToClipboard();
    EXPECT_EQ(Clipboard()->AsText(), "keep");
    // From 0 to -1 selects the whole text, so the replacement leaves nothing of the old one. It
    // comes out as "NEW" because the upper-case setting still applies.
    e->Perform(EM_SETSEL, 0, -1);
    e->Perform(EM_REPLACESEL, 1, reinterpret_cast<LPARAM>("new"));
    EXPECT_EQ(e->Text(), "NEW");
}

// One key of an editing case: a virtual key through the driver (with the X server's text), or a
// key as the server sends it without a virtual-key equivalent (keypad Delete with Num Lock off).
struct TEditKey {
    int Vk;
    TShiftState Shift = 0;
    // When set, Vk and Shift are not looked at, which is why the table writes {0, 0, true}.
    bool KeypadDelete = false;
};

struct TEditingCase {
    const char* Name;
    std::vector<TEditKey> Keys;
    // The whole text expected after the last key, not just the part that changed.
    const char* Result;
};

// Keys every edit box must take as a user expects, starting from "*ABC" with the caret at the end.
std::vector<TEditingCase> EditingCases() {
    // In the first case the caret goes from 4 to 2, between A and B, and Delete takes the B:
    // "*AC". In the case with two Shift+Rights the selection is "*A", so "BC" remains. Delete at
    // the end and Backspace at the start have nothing to remove and must leave the text alone.
    return {
        {"Delete after two Lefts", {{VK_LEFT}, {VK_LEFT}, {VK_DELETE}}, "*AC"},
        {"Backspace", {{VK_BACK}}, "*AB"},
        {"Home then Delete", {{VK_HOME}, {VK_DELETE}}, "ABC"},
        {"keypad Delete", {{VK_HOME}, {0, 0, true}}, "ABC"},
        {"Shift+Right twice then Delete",
         {{VK_HOME}, {VK_RIGHT, ssShift}, {VK_RIGHT, ssShift}, {VK_DELETE}},
         "BC"},
        {"Shift+Left then Backspace", {{VK_END}, {VK_LEFT, ssShift}, {VK_BACK}}, "*AB"},
        {"Shift+End from Home then Delete", {{VK_HOME}, {VK_END, ssShift}, {VK_DELETE}}, ""},
        {"Delete at the end", {{VK_END}, {VK_DELETE}}, "*ABC"},
        {"Backspace at the start", {{VK_HOME}, {VK_BACK}}, "*ABC"},
        {"Ctrl+A then Delete", {{'A', ssCtrl}, {VK_DELETE}}, ""},
    };
}

void PressEditingKeys(TFormDriver& Driver, const std::vector<TEditKey>& Keys) {
    for (const TEditKey& k : Keys) {
        if (k.KeypadDelete)
            Driver.ServerKey(0x01000007 /* Qt::Key_Delete */, 0x20000000 /* Qt::KeypadModifier */, u"");
        else
            Driver.Key(k.Vk, k.Shift);
    }
}

// Runs every editing case on all three kinds of box, so a case added to the table is checked on
// each of them.
TEST_F(StdCtrlsTest, EditBoxesTakeDeleteBackspaceHomeEndAndShiftArrows) {
    TForm* f = NewForm();
    auto* edit = NewComponent<TEdit>(f);
    auto* combo = NewComponent<TComboBox>(f);
    auto* memo = NewComponent<TMemo>(f);
    int top = 0;
    // The list type is spelled out because the three pointers have different types and a bare
    // braced list could not deduce a common one.
    for (TWinControl* c : std::initializer_list<TWinControl*>{edit, combo, memo}) {
        c->SetParent(f);
        // Tops come out at 30, 60 and 90, and with a height of 24 the boxes do not overlap.
        c->SetBounds(4, top += 30, 150, 24);
    }
    f->Show();
    struct Box {
        // The base class common to edit, combo box and memo, through which one loop can set,
        // select and read the text of each.
        TCustomEdit* Control;
        const char* Name;
    };
    for (Box b : {Box{edit, "edit"}, Box{combo, "combo box"}, Box{memo, "memo"}}) {
        for (const TEditingCase& c : EditingCases()) {
            b.Control->SetText("*ABC");
            b.Control->SetFocus();
            Driver.RunPending();
            // Whatever the previous case left, End after a full selection drops the selection and
            // sets the caret behind the C, where the table assumes it.
            b.Control->SelectAll();
            Driver.Key(VK_END);
            PressEditingKeys(Driver, c.Keys);
            EXPECT_EQ(b.Control->Text(), c.Result) << b.Name << ": " << c.Name;
            // 0x7F is the ASCII DEL character. The Delete key must act as a command and not leave
            // that character in the text.
            EXPECT_EQ(b.Control->Text().find('\x7f'), std::string::npos) << b.Name << ": " << c.Name;
        }
    }
}

TEST_F(StdCtrlsTest, MemoLinesAndLineMessages) {
    TForm* f = NewForm();
    auto* m = NewComponent<TMemo>(f);
    m->SetParent(f);
    f->Show();
    m->SetFocus();
    Driver.Type("one");
    Driver.Key(VK_RETURN);  // a memo takes Enter as a line break, not as the form's default
    Driver.Type("two");
    EXPECT_EQ(m->Text(), "one\r\ntwo");
    EXPECT_EQ(m->Lines().Count(), 2);
    EXPECT_EQ(m->Lines()[1], "two");
    EXPECT_EQ(m->Perform(EM_GETLINECOUNT, 0, 0), 2);
    EXPECT_EQ(m->Perform(EM_LINEINDEX, 1, 0), 5);
    EXPECT_EQ(m->Perform(EM_LINEFROMCHAR, 6, 0), 1);
    EXPECT_EQ(m->Perform(EM_LINELENGTH, 5, 0), 3);
    char buf[16] = {};
    uint16_t size = sizeof buf;
    // EM_GETLINE reads the capacity of the buffer from its first 16-bit word, so that must be
    // stored before the call. The text then overwrites it, and the return value gives its length,
    // as no terminator is promised.
    std::memcpy(buf, &size, 2);
    EXPECT_EQ(m->Perform(EM_GETLINE, 0, reinterpret_cast<LPARAM>(buf)), 3);
    EXPECT_EQ(std::string(buf, 3), "one");
    // The caret stands after "two" in column 3; Up takes it to column 3 of the first line, which
    // is the end of "one".
    Driver.Key(VK_UP);
    Driver.Type("!");
    EXPECT_EQ(m->Lines()[0], "one!");

    m->Lines().Add("three");
    // "two" had no break after it, so Add supplies one before the new line as well as the one that
    // ends it.
    EXPECT_EQ(m->Text(), "one!\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(m->Lines().Count(), 3);  // the empty line after the last break does not count
    m->Lines().Delete(0);
    EXPECT_EQ(m->Lines()[0], "two");
    m->Lines().Clear();
    EXPECT_EQ(m->Lines().Count(), 0);
    EXPECT_EQ(m->Text(), "");
}

TEST_F(StdCtrlsTest, CheckBoxRadioButtonsAndLabelAccelerator) {
    TForm* f = NewForm();
    auto* cb = NewComponent<TCheckBox>(f);
    cb->SetParent(f);
    cb->SetBounds(8, 8, 100, 17);
    int clicks = 0;
    cb->OnClick = [&](TObject*) { ++clicks; };
    cb->SetChecked(true);  // a change from the program fires OnClick, too
    EXPECT_EQ(clicks, 1);
    // Setting the state it already has is no change and fires nothing.
    cb->SetChecked(true);
    EXPECT_EQ(clicks, 1);
    // With the third state allowed, user input cycles from checked to unchecked to grayed and back
    // to checked. Those three steps and the one change from the program make the four clicks
    // expected below.
    cb->AllowGrayed = true;
    f->Show();
    Driver.Click(*cb);
    EXPECT_EQ(cb->State(), cbUnchecked);
    Driver.Click(*cb);
    EXPECT_EQ(cb->State(), cbGrayed);
    Driver.KeyTo(*cb, VK_SPACE);
    EXPECT_EQ(cb->State(), cbChecked);
    EXPECT_EQ(cb->Perform(BM_GETCHECK, 0, 0), 1);
    EXPECT_EQ(clicks, 4);

    auto* panel = NewComponent<TPanel>(f);
    panel->SetParent(f);
    panel->SetBounds(8, 40, 200, 80);
    std::vector<TRadioButton*> rb;
    for (int i = 0; i < 3; ++i) {
        rb.push_back(NewComponent<TRadioButton>(f));
        // The form owns the buttons but the panel is their common parent; checking one of them
        // clears the one checked before.
        rb[static_cast<size_t>(i)]->SetParent(panel);
        rb[static_cast<size_t>(i)]->SetBounds(4, 4 + 20 * i, 100, 17);
        // Captions become "&A", "&B" and "&C", so Alt+B further down addresses the second button,
        // which must be both checked and focused.
        rb[static_cast<size_t>(i)]->SetCaption(std::string("&") + static_cast<char>('A' + i));
    }
    rb[0]->SetChecked(true);
    Driver.Click(*rb[2]);
    EXPECT_FALSE(rb[0]->Checked());
    EXPECT_TRUE(rb[2]->Checked());
    Driver.Key('B', ssAlt);
    EXPECT_TRUE(rb[1]->Checked());
    EXPECT_FALSE(rb[2]->Checked());
    EXPECT_EQ(FindControl(GetFocus()), rb[1]);
}

TEST_F(StdCtrlsTest, LabelAutoSizeAndWordWrap) {
    TForm* f = NewForm();
    auto* l = NewComponent<TLabel>(f);
    l->SetParent(f);
    l->SetCaption("&Short");
    int oneLine = l->Height();
    EXPECT_EQ(l->Width(), l->Canvas().TextWidth("Short"));  // "&" is not drawn
    // AutoSize is off while the width is set, so that the label does not fit itself to "Short"
    // again. Switched back on after word wrap, it keeps the 60 and adjusts only the height.
    l->SetAutoSize(false);
    l->SetWidth(60);
    l->SetWordWrap(true);
    l->SetAutoSize(true);
    l->SetCaption("a few words that will not fit on one line");
    EXPECT_EQ(l->Width(), 60);
    EXPECT_GT(l->Height(), 2 * oneLine);
    for (const std::string& line : l->WrappedLines()) EXPECT_LE(l->Canvas().TextWidth(line), 60) << line;
}

// Labels of a form built in code: the caption, bounds, alignment and font are set in the order the
// form's code happens to use, all before the form is shown.
class TLabelledForm : public TForm {
public:
    explicit TLabelledForm(TComponent* AOwner) : TForm(AOwner) {
        SetClientSize(300, 200);
        auto make = [this] {
            auto* l = NewComponent<TLabel>(this);
            l->SetParent(this);
            return l;
        };
        BoundsFirst = make();
        BoundsFirst->SetBounds(8, 12, 120, 13);
        BoundsFirst->SetCaption("&Volume label:");
        CaptionFirst = make();
        CaptionFirst->SetCaption("Serial number:");
        CaptionFirst->SetBounds(8, 40, 150, 10);
        RightAligned = make();
        RightAligned->SetBounds(100, 70, 150, 13);
        // Comes before the caption, so the label has to hold its right edge, 100 + 150 = 250, when
        // the text sizes it.
        RightAligned->SetAlignment(taRightJustify);
        RightAligned->SetCaption("Free:");
        BigFont = make();
        BigFont->SetBounds(8, 100, 40, 13);
        BigFont->SetCaption("Totals");
        // The font changes after the caption is in place, so the label has to measure itself
        // again.
        BigFont->Font().SetSize(14);
        Fixed = make();
        Fixed->SetAutoSize(false);
        Fixed->SetBounds(8, 140, 120, 13);
        Fixed->SetCaption("Kept at its size");
    }
    TLabel* BoundsFirst;
    TLabel* CaptionFirst;
    TLabel* RightAligned;
    TLabel* BigFont;
    TLabel* Fixed;
};

TEST_F(StdCtrlsTest, LabelsOfAFormBeingBuiltTakeTheSizeOfTheirText) {
    auto* f = NewForm<TLabelledForm>();
    // Measures on the label's own canvas, so a label with a larger font is compared with its own
    // text size. The height comes from a fixed sample and not from the caption's letters.
    auto textSize = [](TLabel* l, const std::string& text) {
        return TSize{l->Canvas().TextWidth(text), l->Canvas().TextHeight("Wg")};
    };
    struct TCase {
        TLabel* Label;
        std::string Text;  // as drawn
        TRect Designed;    // what it would keep without sizing itself
        TPoint Anchor;     // the corner it keeps: top left, or top right when right-justified
        // If false, the bounds must equal Designed exactly; otherwise the size is checked against
        // Text and the position against Anchor.
        bool Sized;
    };
    auto check = [&](bool built) {
        SCOPED_TRACE(built ? "shown" : "before the form is shown");
        std::vector<TCase> cases{{f->BoundsFirst, "Volume label:", Bounds(8, 12, 120, 13), {8, 12}, true},
                                 {f->RightAligned, "Free:", Bounds(100, 70, 150, 13), {250, 70}, true},
                                 {f->BigFont, "Totals", Bounds(8, 100, 40, 13), {8, 100}, true},
                                 {f->Fixed, "", Bounds(8, 140, 120, 13), {8, 140}, false}};
        // A size set after the caption stands until the form has been built.
        if (built)
            cases.push_back({f->CaptionFirst, "Serial number:", Bounds(8, 40, 150, 10), {8, 40}, true});
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Label->Caption());
            if (!c.Sized) {
                EXPECT_EQ(c.Label->BoundsRect(), c.Designed);
                continue;
            }
            const TSize size = textSize(c.Label, c.Text);
            EXPECT_EQ(c.Label->Width(), size.cx);
            EXPECT_EQ(c.Label->Height(), size.cy);
            const bool right = c.Label->Alignment() == taRightJustify;
            EXPECT_EQ(right ? c.Label->Left() + c.Label->Width() : c.Label->Left(), c.Anchor.X);
            EXPECT_EQ(c.Label->Top(), c.Anchor.Y);
        }
    };
    // The same expectations hold before and after showing, apart from CaptionFirst, which joins
    // only in the second run.
    check(false);
    EXPECT_GT(f->BigFont->Height(), f->BoundsFirst->Height());
    f->Show();
    Driver.RunPending();
    check(true);
}

TEST_F(StdCtrlsTest, ALabelThatShrinksLeavesNothingAtItsOldPlace) {
    // An opaque control paints only its own bounds; what it painted where it no longer stands
    // must give way to the parent's background.
    TForm* f = NewForm();
    f->Show();
    auto* l = NewComponent<TLabel>(f);
    l->SetParent(f);
    l->SetLeft(10);
    l->SetTop(10);
    l->SetColor(clRed);
    l->SetCaption("Updating Summary File");
    Driver.RunPending();
    const int oldRight = l->Left() + l->Width();
    // The probe lies two pixels inside the old right edge and one below the top. It must be red
    // now, or finding the background there later would prove nothing.
    ASSERT_EQ(Driver.PixelAt(*f, oldRight - 2, 11), static_cast<uint32_t>(clRed));
    l->SetCaption("Up");
    Driver.RunPending();
    // Makes sure the shorter caption really moved the right edge past the probe, so that the pixel
    // now belongs to the form.
    ASSERT_LT(l->Left() + l->Width(), oldRight - 2);
    // clBtnFace names a system colour and has to be resolved to its RGB value before it can be
    // compared with a pixel; clRed already is one.
    EXPECT_EQ(Driver.PixelAt(*f, oldRight - 2, 11), ColorToRGB(clBtnFace));
    EXPECT_EQ(Driver.PixelAt(*f, l->Left() + 1, 11), static_cast<uint32_t>(clRed));
}

TEST_F(StdCtrlsTest, SpeedButtonGroupsAndBitBtnKinds) {
    TForm* f = NewForm();
    f->Show();
    std::vector<TSpeedButton*> b;
    for (int i = 0; i < 3; ++i) {
        b.push_back(NewComponent<TSpeedButton>(f));
        b.back()->SetParent(f);
        b.back()->SetBounds(4 + 25 * i, 4, 23, 22);
        // A shared non-zero group index makes the three buttons exclude each other, so pressing
        // one releases the other.
        b.back()->SetGroupIndex(1);
    }
    Driver.Click(*b[0]);
    EXPECT_TRUE(b[0]->Down());
    Driver.Click(*b[1]);
    EXPECT_FALSE(b[0]->Down());
    EXPECT_TRUE(b[1]->Down());
    Driver.Click(*b[1]);  // without AllowAllUp the down button stays down
    EXPECT_TRUE(b[1]->Down());
    // Set on the first button but tried on the second: the setting applies to the whole group.
    b[0]->SetAllowAllUp(true);
    Driver.Click(*b[1]);
    EXPECT_FALSE(b[1]->Down());

    auto* ok = NewComponent<TBitBtn>(f);
    // The kind alone fills in caption, modal result and the default or cancel role; the button
    // needs no parent for that.
    ok->SetKind(bkOK);
    EXPECT_EQ(ok->Caption(), "OK");
    EXPECT_EQ(ok->ModalResult, mrOk);
    EXPECT_TRUE(ok->Default());
    auto* no = NewComponent<TBitBtn>(f);
    no->SetKind(bkNo);
    EXPECT_EQ(no->ModalResult, mrNo);
    EXPECT_TRUE(no->Cancel);
}

TEST_F(StdCtrlsTest, BitBtnGlyphShowsTheImageForItsStateWithTransparentCorners) {
    TForm* f = NewForm();
    auto* b = NewComponent<TBitBtn>(f);
    b->SetParent(f);
    b->SetBounds(10, 10, 40, 30);
    // Two 16x16 images: red for up, blue for disabled, each on a fuchsia (transparent) frame.
    TBitmap& g = b->Glyph();
    g.SetPixelFormat(pf24bit);
    g.SetSize(32, 16);
    g.Canvas().Brush.Color = clFuchsia;
    g.Canvas().FillRect(Rect(0, 0, 32, 16));
    g.Canvas().Brush.Color = clRed;
    // The blue square below sits at the same place in the second image: 16 + 4 = 20 to 16 + 12 =
    // 28.
    g.Canvas().FillRect(Rect(4, 4, 12, 12));
    g.Canvas().Brush.Color = clBlue;
    g.Canvas().FillRect(Rect(20, 4, 28, 12));
    // Splits the 32-pixel-wide bitmap into two images of 16, the first for the normal state and
    // the second for the disabled one.
    b->NumGlyphs = 2;
    f->Show();
    // No caption: the glyph is centred, its top-left at (12, 7) inside the 40x30 button.
    EXPECT_EQ(Driver.PixelAt(*b, 20, 15), static_cast<uint32_t>(clRed));
    // This is pixel (1, 1) of the glyph, on the fuchsia frame, so the button face shows through.
    // The probe at (20, 15) is pixel (8, 8), inside the coloured square of whichever image is
    // drawn.
    EXPECT_EQ(Driver.PixelAt(*b, 13, 8), ColorToRGB(clBtnFace));  // transparent corner
    b->SetEnabled(false);
    EXPECT_EQ(Driver.PixelAt(*b, 20, 15), static_cast<uint32_t>(clBlue));
}

}  // namespace
}  // namespace framework
