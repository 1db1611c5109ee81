/*
 * Drives a date edit on a form under a clock fixed to one day, checking how typed text becomes a
 * date, how errors are reported and how focus and keystrokes are handled. Many checks go through a
 * fixture helper that sets a text, reads the date back and turns the result or the raised error
 * into a string for comparison. The edit keeps its date and text between calls, so several
 * expectations depend on what the step before left behind.
 */
#include "controls/entry/CtlDateEdit.h"

#include <gtest/gtest.h>

#include "controls/entry/CtlController.h"
#include "controls/entry/CtlDates.h"
#include "controls/entry/CtlMessages.h"
#include "framework/core/Seams.h"
#include "framework/stdctrls/Button.h"
#include "framework/ui/Forms.h"
#include "framework/ui/Windows.h"
#include "framework/ui/testsupport/FormDriver.h"

namespace entry {
namespace {

using namespace framework;

// Today is Friday 6 March 2026.
const TDateTime Today = EncodeDate(2026, 3, 6);

// SetDates counts how often OnSetDate has fired, so a test compares it with a value saved
// beforehand instead of expecting an absolute number.
class DateEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Noon keeps the date at 6 March for code that also reads the time. The clock is set
        // before the controls exist because a controller's initial epoch comes from the current
        // date.
        SetClock([] { return Today + 0.5; });
        Form = TCustomForm::Create<TForm>(Application);
        Form->SetClientSize(320, 240);
        Controller = new TCtlController(Form);
        Edit = new TCtlDateEdit(Form);
        Edit->SetParent(Form);
        Edit->SetBounds(10, 10, 120, 24);
        Edit->OnSetDate = [this](TObject*) { ++SetDates; };
        Other = new TButton(Form);
        Other->SetParent(Form);
        Other->SetBounds(10, 200, 75, 25);
        Form->Show();
        Driver.RunPending();
    }
    void TearDown() override {
        // The form goes first and the clock last, so anything still pending sees the fixed day.
        if (Form) Form->Free();
        Driver.RunPending();
        SetClock(nullptr);
    }
    // The date read from Text, or the error it raises.
    std::string Parse(const std::string& Text) {
        // GetDate commits the text, so a successful call also changes the edit's date and shown
        // text. An exception other than ECtlException escapes and fails the test.
        Edit->SetText(Text);
        try {
            const TDateTime d = Edit->GetDate();
            if (d == 0) return "none";
            uint16_t y = 0, m = 0, day = 0;
            DecodeDate(d, y, m, day);
            return std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(day);
        } catch (const ECtlException& e) {
            return e.what();
        }
    }

    TFormDriver Driver;
    TForm* Form = nullptr;
    TCtlController* Controller = nullptr;
    TCtlDateEdit* Edit = nullptr;
    TButton* Other = nullptr;
    int SetDates = 0;
};

// The mask order is month, day, year, so 13/45/2026 is refused for its month although the day is
// wrong too. A missing year comes from the clock. Relative words count from Friday 6 March: "next
// fri" skips today and gives the 13th, "final tue" the month's last Tuesday, the 31st.
TEST_F(DateEditTest, TypedDatesInMonthDayYearOrder) {
    struct Case {
        const char* Text;
        const char* Date;
    } cases[] = {
        {"1/2/2026", "2026-1-2"},
        {"1/2/26", "2026-1-2"},
        {"dec 25", "2026-12-25"},
        {"13/1/2026", "Invalid month \"13\""},
        {"13/45/2026", "Invalid month \"13\""},
        {"", "none"},
        {"/", "2026-3-6"},
        {"today", "2026-3-6"},
        {"TODAY", "2026-3-6"},
        {"yesterday", "2026-3-5"},
        {"tomorrow", "2026-3-7"},
        {"next fri", "2026-3-13"},
        {"next", "2026-3-13"},
        {"last mon", "2026-3-2"},
        {"first mon", "2026-3-2"},
        {"final tue", "2026-3-31"},
        {"eom", "2026-3-31"},
        {"bom", "2026-3-1"},
        {"1/ 32/2026", "Invalid day \"32\""},
        {"1/2/20x6", "Invalid year \"20X6\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(Parse(c.Text), c.Date);
    }
    // Relies on the last table row being a refused one. The edit keeps the small x although the
    // message quotes it in capitals.
    EXPECT_EQ(Edit->Text(), "1/2/20x6") << "the refused text stays";
    Parse("1/2/2026");
    EXPECT_EQ(Edit->Text(), " 1/ 2/2026") << "shown in the locale's short-date mask";
}

TEST_F(DateEditTest, TwoDigitYearsFollowTheEpoch) {
    Edit->SetEpoch(1900);
    EXPECT_EQ(Parse("1/2/26"), "1926-1-2");
    Edit->SetEpoch(1950);
    EXPECT_EQ(Parse("1/2/49"), "2049-1-2");
    EXPECT_EQ(Parse("1/2/50"), "1950-1-2");
    Edit->SetEpoch(1500);
    EXPECT_EQ(Edit->Epoch(), 1950) << "out of range: ignored";
    // Zero gives up the edit's own epoch; otherwise 1950 would still apply and 26 would read as
    // 2026.
    Edit->SetEpoch(0);
    Controller->SetEpoch(1900);
    EXPECT_EQ(Parse("1/2/26"), "1926-1-2") << "the controller's epoch";
}

// Parts the text leaves out are filled from today: a lone 5 is the month, the mask's first field,
// and gives 6 May 2026. A name that is no month remains an error.
TEST_F(DateEditTest, NothingRequiredTakesTodaysParts) {
    Edit->RequiredFields = 0;
    EXPECT_EQ(Parse(""), "2026-3-6");
    EXPECT_EQ(Parse("xyzzy 5 2026"), "Invalid month name \"XYZ\"");
    EXPECT_EQ(Parse("5"), "2026-5-6");
}

TEST_F(DateEditTest, ImpossibleDatesAreRefusedAndChangeNothing) {
    // With the day first, 31/2/2026 has a day and a month that are each possible but together form
    // no date, so the error quotes the whole text and not one field.
    Edit->OnGetDateMask = [](TObject*, std::string& Mask) { Mask = "dd/mm/yyyy"; };
    EXPECT_EQ(Parse("3/2/2026"), "2026-2-3");
    const int before = SetDates;
    EXPECT_EQ(Parse("31/2/2026"), "Value is not a valid date \"31/2/2026\"");
    EXPECT_EQ(SetDates, before) << "OnSetDate does not fire";
    Edit->SetText("03/02/2026");
    EXPECT_EQ(Parse("31/02/1599"), "Value is not a valid date \"31/02/1599\"");
    EXPECT_EQ(Parse("03/02/2026"), "2026-2-3");
}

// An edit without a date steps from today, so the first plus shows 7 March. The later steps cross
// a leap day and a year end.
TEST_F(DateEditTest, PlusAndMinusStepByADay) {
    Edit->SetFocus();
    Driver.RunPending();
    Driver.Type("+");
    EXPECT_EQ(Edit->Text(), " 3/ 7/2026");
    Edit->SetDate(EncodeDate(2024, 3, 1));
    Driver.Type("-");
    EXPECT_EQ(Edit->GetDate(), EncodeDate(2024, 2, 29));
    Edit->SetDate(EncodeDate(2025, 12, 31));
    Driver.Type("+");
    EXPECT_EQ(Edit->GetDate(), EncodeDate(2026, 1, 1));
    Edit->AllowIncDec = false;
    Edit->SetText("");
    Driver.Type("+");
    EXPECT_EQ(Edit->Text(), "+");
}

// Text the edit cannot read is refused once when the user leaves: one message, the edit shows its
// date again and keeps the focus, and the next attempt to leave succeeds. A button that cancels or
// closes the window is reached at once; characters no date holds are refused as they are typed.
TEST_F(DateEditTest, TextItCannotReadIsRefusedOnceAndTheUserCanAlwaysLeave) {
    auto* cancel = new TButton(Form);
    cancel->SetParent(Form);
    cancel->SetBounds(100, 200, 75, 25);
    cancel->Cancel = true;
    Driver.Strict = false;  // the messages are looked at below
    struct Case {
        const char* Typed;
        const char* Message;  // "" when the text is taken
        const char* Shown;    // the edit's text afterwards
    } cases[] = {
        {"Documents", "Invalid month name \"DOC\"", "12/25/2026"},
        {"31/31/2026", "Invalid month \"31\"", "12/25/2026"},
        {"2/30/2026", "Value is not a valid date \"2/30/2026\"", "12/25/2026"},
        {"jan 5 26", "", " 1/ 5/2026"},
    };
    for (const Case& c : cases) {
        // Gives each case the same date to fall back on, which must reappear after a refusal.
        Edit->SetDate(EncodeDate(2026, 12, 25));
        Edit->SetFocus();
        Driver.RunPending();
        Edit->SelectAll();
        Driver.Type(c.Typed);
        // Cleared just before the click, so that only messages caused by leaving are counted.
        Driver.Shown.clear();
        Driver.Click(*Other);
        Driver.RunPending();
        if (*c.Message) {
            ASSERT_EQ(Driver.Shown.size(), 1u) << c.Typed;
            EXPECT_EQ(Driver.Shown[0].Text.find(c.Message), 0u) << Driver.Shown[0].Text;
            EXPECT_TRUE(Edit->Focused()) << c.Typed;
            // Leaving again: no second message.
            Driver.Click(*Other);
            Driver.RunPending();
            EXPECT_EQ(Driver.Shown.size(), 1u) << c.Typed;
        } else {
            EXPECT_TRUE(Driver.Shown.empty()) << c.Typed;
        }
        // Both paths end here: an accepted text lets the focus go on the first click, a refused
        // one on the second.
        EXPECT_TRUE(Other->Focused()) << c.Typed;
        EXPECT_EQ(Edit->Text(), c.Shown) << c.Typed;
    }
    // A cancelling button takes the focus without a word; the unreadable text gives way.
    Edit->SetFocus();
    Driver.RunPending();
    Edit->SelectAll();
    Driver.Type("Documents");
    Driver.Shown.clear();
    Driver.Click(*cancel);
    Driver.RunPending();
    EXPECT_TRUE(Driver.Shown.empty());
    EXPECT_TRUE(cancel->Focused());
    // The last table row left 5 January 2026 in the edit, and that date replaces the unreadable
    // text.
    EXPECT_EQ(Edit->Text(), " 1/ 5/2026");
    // Characters no date holds are refused at the keystroke.
    Edit->SetFocus();
    Driver.RunPending();
    Edit->SetText("");
    Driver.Type("1*?/5_/\"26");
    EXPECT_EQ(Edit->Text(), "1/5/26");
    // Letters are typed as they come, also those that begin no word a date is read from; the text
    // is judged when it is read.
    const struct {
        const char* Typed;
        const char* Read;  // the date read from the typed text, or the error it raises
    } letters[] = {
        {"kxq 5/6/26", "Invalid month name \"KXQ\""},
        {"Documents", "Invalid month name \"DOC\""},
        {"Yesterdax", "Invalid month name \"YES\""},
        {"dec 25 2026", "2026-12-25"},
        {"next fri", "2026-3-13"},
    };
    // Typing must leave the text as entered, capitals included. "Yesterdax" shows that a near miss
    // of a relative word is read as a month name.
    for (const auto& l : letters) {
        Edit->SetText("");
        Driver.Type(l.Typed);
        EXPECT_EQ(Edit->Text(), l.Typed);
        try {
            const TDateTime d = Edit->GetDate();
            uint16_t y = 0, m = 0, day = 0;
            DecodeDate(d, y, m, day);
            EXPECT_EQ(std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(day), l.Read)
                << l.Typed;
        } catch (const ECtlException& e) {
            EXPECT_EQ(std::string(e.what()), l.Read) << l.Typed;
        }
    }
    Edit->SetText("");
}

// The mask works both ways: it formats the date that SetDate shows and sets the field order for
// the next parse. A zero date shows as empty text.
TEST_F(DateEditTest, SetDateShowsTheTextAndFiresOnSetDate) {
    const int before = SetDates;
    Edit->SetDate(EncodeDate(2026, 12, 25));
    EXPECT_EQ(Edit->Text(), "12/25/2026");
    EXPECT_TRUE(Edit->Modified());
    EXPECT_EQ(SetDates, before + 1);
    Edit->SetDate(0);
    EXPECT_EQ(Edit->Text(), "");
    Edit->OnGetDateMask = [](TObject*, std::string& Mask) { Mask = "yyyy-mm-dd"; };
    Edit->SetDate(EncodeDate(2026, 12, 25));
    EXPECT_EQ(Edit->Text(), "2026-12-25");
    EXPECT_EQ(Parse("2026-1-2"), "2026-1-2") << "year, month, day from the mask's order";
}

}  // namespace
}  // namespace entry
