/*
 * Drives a real form through the window layer and the control layer above it, then checks what
 * comes out: messages, pixels, positions, handles and system values. Input enters through the
 * driver, through KeyInput or through window calls; the control under test logs the messages it
 * gets, and a test filters that log by message number. Posted messages and invalidations wait in
 * the layer until RunPending, whereas sent messages and Update take effect at once. The usual
 * order is therefore to pump and clear the log, act, pump again where the action only queued
 * something, and then compare.
 */
#include "framework/ui/Windows.h"

#include <gtest/gtest.h>

#include <Qt>

#include "framework/ui/Clipbrd.h"
#include "framework/ui/ExtCtrls.h"
#include "framework/ui/Forms.h"
#include "framework/ui/WindowsImpl.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "framework/ui/testsupport/TestControls.h"

namespace framework {
namespace {

// A form with one logging control that has the focus.
class WindowsTest : public ::testing::Test {
protected:
    // The box is parented before the form is shown, and the first test relies on it having the
    // focus afterwards. The pump works off the messages and paints caused by showing, so that they
    // do not mix with those a test provokes.
    void SetUp() override {
        Form = TCustomForm::Create<TForm>(Application);
        Form->SetClientSize(300, 200);
        Box = NewComponent<TLogControl>(Form);
        Box->SetParent(Form);
        Box->SetBounds(10, 10, 120, 80);
        Form->Show();
        Driver.RunPending();
    }
    // Pumps once more after the form is freed, so that messages still queued for its windows are
    // worked off here and do not reach the next test.
    void TearDown() override {
        if (Form) Form->Free();
        Driver.RunPending();
    }
    // As a member it is built before SetUp runs and destroyed after TearDown, so the form's whole
    // life lies within the driver's.
    TFormDriver Driver;
    TForm* Form = nullptr;
    TLogControl* Box = nullptr;
};

TEST_F(WindowsTest, TypedCharacterGivesKeyDownThenCharWithTheCodePageByte) {
    ASSERT_EQ(GetFocus(), Box->Handle());
    Box->Log.clear();
    // One byte of the code page goes in, and the WM_CHAR must carry the same byte, 0xE9, not a
    // UTF-8 pair or a second message.
    Driver.Type("\xE9");  // e acute, as typed on a keyboard that has it
    auto keys = Box->Only({WM_KEYDOWN, WM_CHAR, WM_KEYUP});
    // ASSERT ends the test here when the count is wrong, because the lines below index the list.
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].Msg, WM_KEYDOWN);
    EXPECT_EQ(keys[1].Msg, WM_CHAR);
    EXPECT_EQ(keys[1].WParam, 0xE9u);
    EXPECT_EQ(keys[2].Msg, WM_KEYUP);
    // The cast to 32 bits leaves just bits 30 and 31 after the shift; both set is binary 11, which
    // is 3.
    EXPECT_EQ(static_cast<uint32_t>(keys[2].LParam) >> 30, 3u);  // previous state down, transition up
}

TEST_F(WindowsTest, KeyDataAndShiftStateAsOfTheMessage) {
    struct Case {
        std::string Text;
        int Vk;
        uint8_t Char;
        bool Shift;
    };
    for (const Case& c :
         {Case{"a", 'A', 'a', false}, Case{"A", 'A', 'A', true}, Case{"7", '7', '7', false}}) {
        Box->Log.clear();
        Driver.Type(c.Text);
        auto keys = Box->Only({WM_KEYDOWN, WM_CHAR});
        // Two messages are expected for "A" as well: Type sends the box no key-down for Shift
        // itself, so Shift can be seen only in ShiftDown.
        ASSERT_EQ(keys.size(), 2u) << c.Text;
        EXPECT_EQ(keys[0].WParam, static_cast<WPARAM>(c.Vk));
        uint32_t data = static_cast<uint32_t>(keys[0].LParam);
        EXPECT_EQ(data & 0xFFFF, 1u);        // repeat count
        EXPECT_NE((data >> 16) & 0xFF, 0u);  // scan code
        // Bits 29, 30 and 31 are tested together: the shifted value is 0 only when all three are
        // clear.
        EXPECT_EQ(data >> 29, 0u);           // no Alt, first press, going down
        EXPECT_EQ(keys[1].WParam, c.Char);
        EXPECT_EQ(keys[0].ShiftDown, c.Shift) << c.Text;
        EXPECT_EQ(keys[1].ShiftDown, c.Shift) << c.Text;  // still as of the key, when WM_CHAR is handled
    }
    // The sign bit of the result means down, so a value of 0 or more says that Shift is up again
    // after the typed capital.
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
}

TEST_F(WindowsTest, QueuedCharacterSeesTheKeyStateOfItsKeyNotTheLaterOne) {
    HWND h = Box->Handle();
    Box->Log.clear();
    // Shift+A pressed, then Shift let go before the character is taken from the queue.
    KeyInput(h, true, 'A', 0x1E, false, false, 1, u"A");
    // KeyInput is called directly here, not through the driver, so that both keys are in before
    // the queue is pumped. The modifier mask is 1 for the first call, with Shift held, and 0 for
    // this one.
    KeyInput(h, false, VK_SHIFT, 0x2A, false, false, 0, u"");
    // Read before the pump on purpose: the asynchronous state follows the device at once, while
    // the character still to be handled must keep the older state.
    EXPECT_GE(GetAsyncKeyState(VK_SHIFT), 0);
    Driver.RunPending();
    auto m = Box->Only({WM_KEYDOWN, WM_KEYUP, WM_CHAR});
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].Msg, WM_KEYDOWN);
    EXPECT_TRUE(m[0].ShiftDown);
    EXPECT_EQ(m[1].Msg, WM_KEYUP);
    EXPECT_FALSE(m[1].ShiftDown);
    EXPECT_EQ(m[2].Msg, WM_CHAR);
    EXPECT_EQ(m[2].WParam, static_cast<WPARAM>('A'));
    // The character arrives after Shift's key-up and still reports Shift down, so the key state
    // has to travel with the message. Reading the current state when the message is handled would
    // give false here.
    EXPECT_TRUE(m[2].ShiftDown);
}

TEST_F(WindowsTest, ScrollWindowWithoutRectangleMovesTheChildWindows) {
    Form->ScrollBy(5, -4);
    // The box starts at (10, 10) and is 120 by 80. Moved by (5, -4) it starts at (15, 6) and ends
    // at 15 + 120 = 135 and 6 + 80 = 86, its size unchanged.
    EXPECT_EQ(Box->BoundsRect(), Rect(15, 6, 135, 86));
}

TEST_F(WindowsTest, ControlKeysAltKeysAndExtendedKeys) {
    Box->Log.clear();
    Driver.Key('C', ssCtrl);
    Driver.Key('X', ssAlt);
    Driver.Key(VK_LEFT);
    auto m = Box->Only({WM_KEYDOWN, WM_CHAR, WM_SYSKEYDOWN, WM_SYSCHAR});
    // Ctrl+C and Alt+X give a key and a character message each, the Alt pair in the WM_SYS forms;
    // the arrow key gives a key-down alone, which makes five.
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[0].Msg, WM_KEYDOWN);
    EXPECT_EQ(m[1].Msg, WM_CHAR);
    EXPECT_EQ(m[1].WParam, 3u);  // Ctrl+C is the control character 3
    EXPECT_EQ(m[2].Msg, WM_SYSKEYDOWN);
    EXPECT_EQ(m[2].WParam, static_cast<WPARAM>('X'));
    EXPECT_EQ(m[3].Msg, WM_SYSCHAR);
    EXPECT_EQ(m[4].Msg, WM_KEYDOWN);
    EXPECT_EQ(m[4].WParam, static_cast<WPARAM>(VK_LEFT));
    EXPECT_TRUE(static_cast<uint32_t>(m[4].LParam) & (1u << 24));  // an extended key
}

// Keys as the X server delivers them: only printable text and the control characters the keyboard
// driver translates become character messages.
TEST_F(WindowsTest, ServerKeyTextsBecomeTheCharactersOfTheKeyboardDriver) {
    struct Case {
        const char* Name;
        int QtKey;
        uint32_t Mods;
        std::u16string Text;
        int Vk;     // the key-down's virtual key
        int Chars;  // -1: no character message
    };
    const uint32_t kp = Qt::KeypadModifier, sh = Qt::ShiftModifier, ct = Qt::ControlModifier,
                   altGr = Qt::GroupSwitchModifier;
    for (const Case& c : {
             // Some rows pair a text with a key that must not yield it: 0x7F on Delete, 2 on B
             // without Ctrl, 0x1B on a bracket key. Others show the same kind of text passing on
             // its proper key, as 1 does on Ctrl+A. The last column is a code page byte, so the
             // euro sign U+20AC is expected as 0x80.
             Case{"Delete", Qt::Key_Delete, 0, u"\x7f", VK_DELETE, -1},
             Case{"keypad Delete", Qt::Key_Delete, kp, u"", VK_DELETE, -1},
             Case{"Ctrl+Backspace", Qt::Key_Backspace, ct, u"\b", VK_BACK, 8},
             Case{"Backspace", Qt::Key_Backspace, 0, u"\b", VK_BACK, 8},
             Case{"Enter", Qt::Key_Return, 0, u"\r", VK_RETURN, 13},
             Case{"keypad Enter", Qt::Key_Enter, kp, u"\r", VK_RETURN, 13},
             Case{"Escape", Qt::Key_Escape, 0, u"\x1b", VK_ESCAPE, 27},
             Case{"Tab", Qt::Key_Tab, 0, u"\t", VK_TAB, 9},
             Case{"Ctrl+A", Qt::Key_A, ct, u"\x01", 'A', 1},
             Case{"keypad 1", Qt::Key_1, kp, u"1", VK_NUMPAD0 + 1, '1'},
             Case{"keypad point", Qt::Key_Period, kp, u".", VK_DECIMAL, '.'},
             Case{"keypad plus", Qt::Key_Plus, kp, u"+", VK_ADD, '+'},
             Case{"keypad End", Qt::Key_End, kp, u"", VK_END, -1},
             Case{"a control character on a letter key without Ctrl", Qt::Key_B, 0, u"\x02", 'B', -1},
             Case{"Escape's character on another key", Qt::Key_BracketLeft, ct, u"\x1b", VK_OEM_4, -1},
             Case{"brace", Qt::Key_BraceLeft, sh, u"{", VK_OEM_4, '{'},
             Case{"bar", Qt::Key_Bar, sh, u"|", VK_OEM_5, '|'},
             Case{"tilde", Qt::Key_AsciiTilde, sh, u"~", VK_OEM_3, '~'},
             Case{"AltGr euro sign", 0x20AC /* the euro sign's key */, altGr, u"\u20ac", 0xDF, 0x80},
             Case{"AltGr mu", Qt::Key_mu, altGr, u"\u00b5", 0xDF, 0xB5},
             Case{"AltGr at sign on Q", Qt::Key_Q, altGr, u"@", 'Q', '@'},
         }) {
        Box->DlgCode = DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_WANTCHARS;  // Tab and Enter reach the box
        Box->Log.clear();
        Driver.ServerKey(c.QtKey, c.Mods, c.Text);
        // The WM_SYS messages are in the filter so that the counts below also prove that AltGr
        // texts do not arrive as Alt keys.
        auto m = Box->Only({WM_KEYDOWN, WM_CHAR, WM_SYSKEYDOWN, WM_SYSCHAR});
        ASSERT_FALSE(m.empty()) << c.Name;
        EXPECT_EQ(m[0].Msg, static_cast<UINT>(WM_KEYDOWN)) << c.Name;
        EXPECT_EQ(m[0].WParam, static_cast<WPARAM>(c.Vk)) << c.Name;
        if (c.Chars < 0) {
            EXPECT_EQ(m.size(), 1u) << c.Name;
        } else {
            ASSERT_EQ(m.size(), 2u) << c.Name;
            EXPECT_EQ(m[1].Msg, static_cast<UINT>(WM_CHAR)) << c.Name;
            EXPECT_EQ(m[1].WParam, static_cast<WPARAM>(c.Chars)) << c.Name;
        }
    }
}

// The driver's keys carry the texts the X server gives them: Delete types nothing, Backspace its
// character, a number-pad digit its digit.
TEST_F(WindowsTest, DriverKeysCarryTheServersTexts) {
    struct Case {
        int Vk;
        TShiftState Shift;
        int Char;  // -1: none
    };
    // Shift changes neither result: Delete still types nothing and Tab still gives 9. Ctrl+V gives
    // 22, V being the 22nd letter.
    for (const Case& c : {Case{VK_DELETE, 0, -1}, Case{VK_DELETE, ssShift, -1}, Case{VK_BACK, 0, 8},
                          Case{VK_NUMPAD0 + 7, 0, '7'}, Case{VK_DECIMAL, 0, '.'}, Case{VK_RETURN, 0, 13},
                          Case{VK_TAB, ssShift, 9}, Case{'V', ssCtrl, 22}}) {
        Box->DlgCode = DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_WANTCHARS;
        Box->Log.clear();
        Driver.Key(c.Vk, c.Shift);
        auto m = Box->Only({WM_KEYDOWN, WM_CHAR});
        ASSERT_FALSE(m.empty()) << c.Vk;
        EXPECT_EQ(m[0].WParam, static_cast<WPARAM>(c.Vk));
        ASSERT_EQ(m.size(), c.Char < 0 ? 1u : 2u) << c.Vk;
        if (c.Char >= 0) {
            EXPECT_EQ(m[1].WParam, static_cast<WPARAM>(c.Char)) << c.Vk;
        }
    }
}

TEST_F(WindowsTest, CharIsQueuedBeforeMessagesPostedWhileHandlingTheKey) {
    std::vector<UINT> order;
    // The handler posts its own message before the character is handled, yet the character must
    // come out first. A character simply appended to the queue after the handler had run would
    // land behind WM_USER + 1.
    Box->OnKeyDown = [&](TObject*, uint16_t&, TShiftState) {
        PostMessage(Box->Handle(), WM_USER + 1, 0, 0);
        order.push_back(WM_KEYDOWN);
    };
    Box->OnKeyPress = [&](TObject*, char&) { order.push_back(WM_CHAR); };
    auto old = Box->WindowProc;
    // Wraps the control's procedure to note the posted message and hands every message on, so that
    // the key events still fire.
    Box->WindowProc = [&](TMessage& m) {
        if (m.Msg == WM_USER + 1) order.push_back(m.Msg);
        old(m);
    };
    Driver.Type("q");
    EXPECT_EQ(order, (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_USER + 1}));
    // The wrapper refers to locals of this test, so it must be gone before they are; TearDown
    // still destroys the box, which sends it messages.
    Box->WindowProc = old;
}

TEST_F(WindowsTest, KeyHandlerCanSwallowTheKey) {
    Box->OnKeyPress = [](TObject*, char& Key) {
        if (Key == 'x') Key = 0;
    };
    int presses = 0;
    Form->KeyPreview = true;
    Form->OnKeyDown = [&](TObject*, uint16_t& Key, TShiftState) {
        ++presses;
        if (Key == VK_F2) Key = 0;  // the form takes F2 before its control
    };
    Box->Log.clear();
    Driver.Key(VK_F2);
    Driver.Type("x");
    // With KeyPreview on, the form's OnKeyDown runs for both keys, F2 and x. Zeroing Key affects
    // the events that follow, not the delivery of WM_KEYDOWN counted below.
    EXPECT_EQ(presses, 2);
    int boxKeyDowns = 0;
    for (auto& m : Box->Log)
        if (m.Msg == WM_KEYDOWN) ++boxKeyDowns;
    EXPECT_EQ(boxKeyDowns, 2);  // the message arrives; the event does the filtering
}

TEST_F(WindowsTest, TwoInvalidationsPaintOnceWithTheirUnion) {
    Driver.RunPending();
    Box->PaintCount = 0;
    Box->Log.clear();
    TRect a = Rect(0, 0, 10, 10), b = Rect(50, 40, 60, 50);
    InvalidateRect(Box->Handle(), &a, false);
    InvalidateRect(Box->Handle(), &b, true);
    TRect pending;
    ASSERT_TRUE(GetUpdateRect(Box->Handle(), &pending, false));
    // The answer is the bounding rectangle of both areas, including the space between them that
    // nobody invalidated.
    EXPECT_EQ(pending, Rect(0, 0, 60, 50));
    EXPECT_EQ(Box->PaintCount, 0);  // nothing before the pump
    Driver.RunPending();
    EXPECT_EQ(Box->PaintCount, 1);
    auto paints = Box->Only({WM_PAINT, WM_ERASEBKGND});
    ASSERT_EQ(paints.size(), 2u);
    EXPECT_EQ(paints[0].Msg, WM_PAINT);
    // The erase message comes second because it is sent while WM_PAINT is being handled.
    EXPECT_EQ(paints[1].Msg, WM_ERASEBKGND);  // erasing was asked by one of them
    EXPECT_FALSE(GetUpdateRect(Box->Handle(), nullptr, false));
}

TEST_F(WindowsTest, ValidateRemovesTheAreaFromThePendingRepaint) {
    Driver.RunPending();
    struct Case {
        TRect Invalid;
        TRect Valid;
        int Paints;
        TRect Left;
    };
    // Each case starts with nothing pending, as the pump at the end of the loop leaves it. The
    // valid area covers all of the invalid one, then its upper half, which leaves rows 25 to 50,
    // and then misses it, which leaves everything.
    for (const Case& c : {Case{Rect(0, 0, 50, 50), Rect(0, 0, 50, 50), 0, TRect{}},
                          Case{Rect(0, 0, 50, 50), Rect(0, 0, 50, 25), 1, Rect(0, 25, 50, 50)},
                          Case{Rect(0, 0, 50, 50), Rect(100, 0, 110, 10), 1, Rect(0, 0, 50, 50)}}) {
        Box->PaintCount = 0;
        InvalidateRect(Box->Handle(), &c.Invalid, false);
        ValidateRect(Box->Handle(), &c.Valid);
        TRect left;
        // The return value is not checked, because in the first case nothing is pending and the
        // empty rectangle is the expected answer.
        GetUpdateRect(Box->Handle(), &left, false);
        EXPECT_EQ(left, c.Left);
        Driver.RunPending();
        EXPECT_EQ(Box->PaintCount, c.Paints);
    }
}

TEST_F(WindowsTest, UpdateWindowPaintsAtOnceAndRedrawOffIgnoresInvalidation) {
    Driver.RunPending();
    Box->PaintCount = 0;
    Box->Invalidate();
    Box->Update();
    EXPECT_EQ(Box->PaintCount, 1);

    // An invalidation made while redraw is off is lost, not postponed: the count stays at 1 until
    // a new Invalidate, made after redraw is back on, brings it to 2.
    SendMessage(Box->Handle(), WM_SETREDRAW, 0, 0);
    Box->Invalidate();
    Driver.RunPending();
    EXPECT_EQ(Box->PaintCount, 1);
    SendMessage(Box->Handle(), WM_SETREDRAW, 1, 0);
    Driver.RunPending();
    EXPECT_EQ(Box->PaintCount, 1);  // turning redraw on repaints nothing by itself
    Box->Invalidate();
    Driver.RunPending();
    EXPECT_EQ(Box->PaintCount, 2);
}

TEST_F(WindowsTest, ScrollWindowMovesPixelsAndInvalidatesTheUncoveredStripInsideTheClip) {
    // White makes the blue row stand out, and the pump leaves no area pending, so the update
    // rectangle read later is what the scroll uncovered.
    Box->PaintColor = clWhite;
    Driver.RunPending();
    HWND h = Box->Handle();
    // Paint a blue row at y 30 straight into the window.
    HDC dc = GetDC(h);
    TCanvas c;
    c.SetHandle(dc);
    c.Brush.Color = clBlue;
    c.FillRect(Rect(0, 30, 120, 31));
    // The canvas gives up the device context before it is released, so that it does not keep a
    // handle that is no longer valid.
    c.SetHandle(0);
    ReleaseDC(h, dc);
    // Scroll the band 20..80 up by 10, clipped to that band.
    TRect band = Rect(0, 20, 120, 80);
    Box->PaintCount = 0;
    // Rows 20 to 80 move to 10 to 70, and the clip keeps 20 to 70 of them. Rows 70 to 80 have no
    // new pixels and become the update area. The blue row goes from 30 to 20, the first row inside
    // the clip.
    ScrollWindow(h, 0, -10, &band, &band);
    TRect pending;
    ASSERT_TRUE(GetUpdateRect(h, &pending, false));
    EXPECT_EQ(pending, Rect(0, 70, 120, 80));
    ValidateRect(h, nullptr);                           // keep the moved pixels for the check
    EXPECT_EQ(Driver.PixelAt(*Box, 5, 20), 0xFF0000u);  // the blue row moved from 30 to 20
    EXPECT_NE(Driver.PixelAt(*Box, 5, 30), 0xFF0000u);
}

TEST_F(WindowsTest, PostedMessagesArriveFirstInFirstOutAndDieWithTheirWindow) {
    std::vector<WPARAM> got;
    HWND w = AllocateHWnd([&](TMessage& m) {
        if (m.Msg == WM_USER) got.push_back(m.WParam);
        m.Result = 7;
    });
    // Five posts with rising numbers, so that a changed order would show in the list as well as a
    // lost message.
    for (WPARAM i = 1; i <= 5; ++i) ASSERT_TRUE(PostMessage(w, WM_USER, i, 0));
    EXPECT_TRUE(got.empty());  // posting never delivers at once
    Driver.RunPending();
    EXPECT_EQ(got, (std::vector<WPARAM>{1, 2, 3, 4, 5}));
    // The procedure sets Result to 7 for whatever it gets, and SendMessage returns that without a
    // pump.
    EXPECT_EQ(SendMessage(w, WM_USER + 9, 0, 0), 7);

    // A control destroyed with a message waiting: the message is dropped.
    auto* doomed = NewComponent<TLogControl>(Form);
    doomed->SetParent(Form);
    HWND dh = doomed->Handle();
    ASSERT_TRUE(PostMessage(dh, WM_USER, 1, 0));
    // Posted after the message to the doomed control, this one proves that dropping a message does
    // not hold up those behind it.
    ASSERT_TRUE(PostMessage(w, WM_USER, 6, 0));
    doomed->Free();
    Driver.RunPending();
    EXPECT_EQ(got.back(), 6u);
    EXPECT_FALSE(IsWindow(dh));
    EXPECT_EQ(SendMessage(dh, WM_USER, 0, 0), 0);
    EXPECT_FALSE(PostMessage(dh, WM_USER, 0, 0));
    // The hidden window belongs to no control, so freeing the form would not remove it, and its
    // procedure refers to a local of this test.
    DeallocateHWnd(w);
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(WindowsTest, WindowProcedureCanBeSubclassedAndRestored) {
    HWND h = Box->Handle();
    std::vector<UINT> seen;
    // Called for its return value, the procedure installed so far, which the replacement below
    // captures by value and passes messages on to.
    TWndMethod old = SetWindowProc(h, nullptr);
    SetWindowProc(h, [&, old](TMessage& m) {
        seen.push_back(m.Msg);
        if (m.Msg == WM_USER + 5) {
            m.Result = 42;
            return;
        }
        m.Result = CallWindowProc(old, h, m.Msg, m.WParam, m.LParam);
    });
    EXPECT_EQ(SendMessage(h, WM_USER + 5, 0, 0), 42);
    EXPECT_EQ(SendMessage(h, WM_GETDLGCODE, 0, 0), Box->DlgCode);  // passed on to the control
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 5, WM_GETDLGCODE}));
    SetWindowProc(h, old);
    // With the old procedure back, nothing answers WM_USER + 5 and the result is 0 instead of 42.
    EXPECT_EQ(SendMessage(h, WM_USER + 5, 0, 0), 0);
}

TEST_F(WindowsTest, WindowlessControlGetsMouseEnterLeaveAndCaptureKeepsTheMouse) {
    auto* g = NewComponent<TTestGraphic>(Form);
    g->SetParent(Form);
    g->SetBounds(150, 20, 40, 20);
    Driver.RunPending();
    EXPECT_GE(g->PaintCount, 1);  // painted by its parent

    g->SetCursor(crHandPoint);
    // Starts on a bare part of the form, so that the next move is a real entry into the control.
    Driver.MouseMove(*Form, 5, 150);
    Driver.MouseMove(*g, 5, 5);
    // The form is asked because a windowless control has no widget of its own to carry a cursor.
    EXPECT_EQ(Driver.CursorShown(*Form), crHandPoint);  // the pointer over it shows its cursor
    Driver.MouseMove(*g, 6, 6);
    Driver.MouseMove(*Form, 250, 150);
    EXPECT_EQ(Driver.CursorShown(*Form), crDefault);
    auto el = g->Only({CM_MOUSEENTER, CM_MOUSELEAVE});
    ASSERT_EQ(el.size(), 2u);
    EXPECT_EQ(el[0].Msg, CM_MOUSEENTER);
    EXPECT_EQ(el[1].Msg, CM_MOUSELEAVE);
    EXPECT_EQ(g->Only({WM_MOUSEMOVE}).size(), 2u);

    // Button down on it takes the capture: moves outside still come to it, in its coordinates.
    g->Log.clear();
    Driver.MouseDown(*g, 5, 5);
    EXPECT_EQ(GetCaptureControl(), g);
    Driver.MouseMove(*Form, 10, 150);
    Driver.MouseMove(*Box, 3, 3);  // another window altogether
    Driver.MouseUp(*Form, 10, 150);
    EXPECT_EQ(GetCaptureControl(), nullptr);
    auto moves = g->Only({WM_MOUSEMOVE, WM_LBUTTONUP});
    ASSERT_EQ(moves.size(), 3u);
    // The form's point (10, 150), less the control's origin (150, 20), gives (-140, 130). The
    // box's point (3, 3) is (13, 13) on the form, hence x = -137 below. The coordinates must be
    // read as signed values.
    EXPECT_EQ(GetXLParam(moves[0].LParam), 10 - 150);
    EXPECT_EQ(GetYLParam(moves[0].LParam), 150 - 20);
    EXPECT_EQ(GetXLParam(moves[1].LParam), 10 + 3 - 150);
    EXPECT_EQ(moves[1].WParam & MK_LBUTTON, MK_LBUTTON);
    EXPECT_EQ(moves[2].Msg, WM_LBUTTONUP);
    int clicks = 0;
    g->OnClick = [&](TObject*) { ++clicks; };
    Driver.Click(*g);
    EXPECT_EQ(clicks, 1);  // released inside: a click; the release outside above was none
}

TEST_F(WindowsTest, TimerOfOneHundredMillisecondsFiresTenTimesInOneSecond) {
    auto* t = NewComponent<TTimer>(Form);
    int fired = 0;
    t->SetInterval(100);
    t->SetOnTimer([&](TObject*) { ++fired; });
    // The clock goes on in steps of 10 ms, fine enough for each of the ten 100 ms ticks to be
    // handled separately.
    Driver.Advance(1000, 10);
    EXPECT_EQ(fired, 10);
    t->SetEnabled(false);
    Driver.Advance(500, 10);
    EXPECT_EQ(fired, 10);

    // Ticks missed while the program was busy come as one, as WM_TIMER does.
    t->SetEnabled(true);
    // One jump of a whole second: ten intervals pass, but only one tick is delivered, taking the
    // count from 10 to 11.
    Driver.Advance(1000);
    EXPECT_EQ(fired, 11);
}

TEST_F(WindowsTest, WindowTimersAndKillTimer) {
    HWND h = Box->Handle();
    SetTimer(h, 7, 55);
    // Ticks fall due at 55, 110, 165 and 220 ms, so the fourth comes just at the end. The 200 ms
    // after KillTimer must add none.
    Driver.Advance(220, 5);
    KillTimer(h, 7);
    Driver.Advance(200, 5);
    auto ticks = Box->Only({WM_TIMER});
    ASSERT_EQ(ticks.size(), 4u);
    EXPECT_EQ(ticks[0].WParam, 7u);
    int calls = 0;
    // With no window and id 0 the layer picks the id, and that returned id is what KillTimer
    // needs. The callback refers to a local, so the timer must not outlive the test.
    uintptr_t id = SetTimer(0, 0, 50, [&](HWND, UINT Msg, uintptr_t, uint32_t) { calls += Msg == WM_TIMER; });
    Driver.Advance(100, 10);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(KillTimer(0, id));
}

TEST_F(WindowsTest, CaretShowAndHideAreCounted) {
    HWND h = Box->Handle();
    // The blink time is not tied to the form and would last into later tests, so it is saved here
    // and put back at the end.
    uint32_t blink = GetCaretBlinkTime();
    ASSERT_TRUE(CreateCaret(h, 0, 2, 16));
    EXPECT_FALSE(GetCaretState().Visible);  // a new caret is hidden
    ShowCaret(h);
    EXPECT_TRUE(GetCaretState().Visible);
    // Two hides need two shows: after the first ShowCaret one hide is still open and the caret
    // stays hidden; the second makes it visible.
    HideCaret(h);
    HideCaret(h);
    ShowCaret(h);
    EXPECT_FALSE(GetCaretState().Visible);
    ShowCaret(h);
    EXPECT_TRUE(GetCaretState().Visible);
    SetCaretPos(30, 4);
    // The position (30, 4) plus the caret's size of 2 by 16 gives the far corner (32, 20).
    EXPECT_EQ(GetCaretState().Bounds, Rect(30, 4, 32, 20));
    SetCaretBlinkTime(300);
    EXPECT_EQ(GetCaretBlinkTime(), 300u);
    // One caret per application: creating another replaces it.
    ASSERT_TRUE(CreateCaret(Form->Handle(), GrayCaret, 8, 8));
    EXPECT_EQ(GetCaretState().Owner, Form->Handle());
    EXPECT_TRUE(GetCaretState().Gray);
    DestroyCaret();
    EXPECT_EQ(GetCaretState().Owner, 0u);
    SetCaretBlinkTime(blink);
}

TEST_F(WindowsTest, ScrollBarsKeepTheirRangeAndSendScrollCodes) {
    HWND h = Box->Handle();
    TRect before;
    GetClientRect(h, &before);
    TScrollInfo si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = 99;
    si.nPage = 10;
    si.nPos = 95;
    // The position asked for, 95, is cut to nMax - nPage + 1 = 99 - 10 + 1 = 90, and the call
    // returns the position really set.
    EXPECT_EQ(SetScrollInfo(h, SB_VERT, si, true), 90);  // the last whole page starts at 90
    TRect after;
    GetClientRect(h, &after);
    // Setting the range made the bar appear, and its width comes off the client area, not off the
    // control's bounds.
    EXPECT_EQ(after.Width(), before.Width() - GetSystemMetrics(SM_CXVSCROLL));
    auto sizes = Box->Only({WM_SIZE});
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(LoWord(static_cast<uintptr_t>(sizes.back().LParam)),
              after.Width());  // told of the smaller client
    EXPECT_TRUE(GetWindowLong(h, GWL_STYLE) & WS_VSCROLL);

    Box->Log.clear();
    Driver.ScrollBar(*Box, SB_VERT, SB_LINEDOWN);
    Driver.ScrollBar(*Box, SB_VERT, SB_PAGEUP);
    auto m = Box->Only({WM_VSCROLL});
    // Each action on the bar sends its own code and then SB_ENDSCROLL, so two actions make four
    // messages.
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(LoWord(m[0].WParam), SB_LINEDOWN);
    EXPECT_EQ(LoWord(m[1].WParam), SB_ENDSCROLL);
    EXPECT_EQ(LoWord(m[2].WParam), SB_PAGEUP);
    EXPECT_EQ(GetScrollPos(h, SB_VERT), 90);  // the bar moves only when the window says so
    SetScrollPos(h, SB_VERT, 3, true);
    TScrollInfo back;
    back.fMask = SIF_ALL;
    GetScrollInfo(h, SB_VERT, back);
    EXPECT_EQ(back.nPos, 3);
    EXPECT_EQ(back.nMax, 99);
    EXPECT_EQ(back.nPage, 10u);
}

TEST_F(WindowsTest, HandleIsCreatedWhenNeededAndRecreatedOnDemand) {
    // Created without an owner, so the test has to free it itself at the end.
    auto* c = NewComponent<TLogControl>(nullptr);
    EXPECT_FALSE(c->HandleAllocated());
    c->SetParent(Form);  // the parent has a window: the child gets one
    EXPECT_TRUE(c->HandleAllocated());
    HWND first = c->Handle();
    EXPECT_EQ(FindControl(first), c);
    c->SetFocus();
    c->RecreateWnd();
    EXPECT_NE(c->Handle(), first);
    // The old handle is dead after the recreation, so a handle kept across RecreateWnd must be
    // fetched again.
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(FindControl(c->Handle()), c);
    EXPECT_EQ(GetFocus(), c->Handle());  // the focus follows the new window
    c->Free();
}

TEST_F(WindowsTest, NotificationsForPropertyChanges) {
    Box->Log.clear();
    Box->SetEnabled(false);
    Box->SetVisible(false);
    // The box is already disabled and hidden at this point; the change notifications must come all
    // the same.
    Box->SetColor(clRed);
    Box->SetText("x");
    TFont f;
    f.SetSize(12);
    Box->SetFont(f);
    std::vector<UINT> got;
    for (auto& m : Box->Log) got.push_back(m.Msg);
    // Looks for presence only, not order or number, since the same calls may put other messages
    // into the log.
    for (UINT msg : {CM_ENABLEDCHANGED, CM_VISIBLECHANGED, CM_COLORCHANGED, CM_TEXTCHANGED, CM_FONTCHANGED})
        EXPECT_NE(std::find(got.begin(), got.end(), msg), got.end()) << std::hex << msg;
    EXPECT_FALSE(IsWindowEnabled(Box->Handle()));
    EXPECT_FALSE(IsWindowVisible(Box->Handle()));
    // A child with ParentFont follows the form's font.
    auto* child = NewComponent<TLogControl>(Form);
    child->SetParent(Form);
    TFont big;
    big.SetSize(14);
    Form->SetFont(big);
    EXPECT_EQ(child->Font().Size(), 14);
    EXPECT_NE(Box->Font().Size(), 14);  // its font was set: ParentFont went off
    auto* late = NewComponent<TLogControl>(Form);
    late->SetParent(Form);  // placed on a form whose font is already set
    EXPECT_EQ(late->Font().Size(), 14);
    EXPECT_TRUE(late->ParentFont());
}

TEST_F(WindowsTest, AlignAndAnchorsFollowTheParentSize) {
    auto* top = NewComponent<TLogControl>(Form);
    top->SetParent(Form);
    top->SetHeight(30);
    top->SetAlign(alTop);
    auto* client = NewComponent<TLogControl>(Form);
    client->SetParent(Form);
    client->SetAlign(alClient);
    Box->SetAnchors(akRight | akBottom);
    // The top control keeps its height of 30 and takes the full width; the client control gets the
    // rest. The box has no alignment, so it takes no space from them.
    EXPECT_EQ(top->BoundsRect(), Rect(0, 0, 300, 30));
    EXPECT_EQ(client->BoundsRect(), Rect(0, 30, 300, 200));
    Form->SetClientSize(400, 250);
    EXPECT_EQ(top->BoundsRect(), Rect(0, 0, 400, 30));
    EXPECT_EQ(client->BoundsRect(), Rect(0, 30, 400, 250));
    // The form grew by 100 and 50. Anchored right and bottom only, the box keeps its size and its
    // distance to those edges, so it moves from (10, 10) to (110, 60).
    EXPECT_EQ(Box->BoundsRect(), Rect(110, 60, 230, 140));
}

TEST_F(WindowsTest, SystemMetricsColoursAndCursor) {
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 16);
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 19);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), Screen->Width());
    // Colours hold blue in the high byte and red in the low one: 0xC8D0D4 is red D4, green D0,
    // blue C8, and pure red is 0x0000FF.
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), 0xC8D0D4u);
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), 0xFFFFFFu);
    EXPECT_EQ(ColorToRGB(clBtnFace), 0xC8D0D4u);
    EXPECT_EQ(ColorToRGB(clRed), 0x0000FFu);
    Screen->SetCursor(crHourGlass);
    EXPECT_EQ(Screen->Cursor(), crHourGlass);
    // The screen object is shared beyond this test, so the cursor is set back to the default.
    Screen->SetCursor(crDefault);
    EXPECT_EQ(Screen->Cursor(), crDefault);
}

TEST_F(WindowsTest, ClipboardTextRoundTripsInTheCodePage) {
    // The bytes above 0x7F show whether the conversion uses the code page in both directions. The
    // space after each escape also ends it; without one, the 5 would be read as a further hex
    // digit.
    Clipboard()->SetAsText("Caf\xE9 \x80 5");
    EXPECT_TRUE(Clipboard()->HasFormat(CF_TEXT));
    EXPECT_EQ(Clipboard()->AsText(), "Caf\xE9 \x80 5");
    EXPECT_EQ(Utf16ToAnsi(u"\u4E2D"), "?");  // what the code page cannot hold
}

TEST_F(WindowsTest, FormGrabShowsItsControls) {
    Form->SetColor(clBtnFace);
    Box->PaintColor = clYellow;
    Box->SetText("Korvane");
    auto* g = NewComponent<TTestGraphic>(Form);
    g->SetParent(Form);
    g->SetBounds(150, 20, 40, 20);
    std::string path = std::string(KORVANE_BUILD_DIR) + "/form-grab.png";
    // Writes the picture into the build directory and must succeed before the pixels are checked.
    ASSERT_TRUE(Driver.Grab(*Form, path));
    EXPECT_EQ(Driver.PixelAt(*Box, 60, 60), 0x00FFFFu);     // the control's own paint
    // The point (160, 30) lies inside the graphic control's area, 150 to 190 by 20 to 40, whereas
    // (250, 150) below lies outside both controls.
    EXPECT_EQ(Driver.PixelAt(*Form, 160, 30), 0x0000FFu);   // the windowless control, on the form
    EXPECT_EQ(Driver.PixelAt(*Form, 250, 150), 0xC8D0D4u);  // the form's background
}

}  // namespace
}  // namespace framework
