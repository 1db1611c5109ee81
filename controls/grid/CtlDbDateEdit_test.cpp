// The data-aware date edit over an in-memory dataset: read-only outside edit state, storing,
// clearing and stepping dates (with and without the time kept), fields of other types, the popup,
// Esc, rejected characters and errors when the edit is left.
#include "controls/grid/CtlDbDateEdit.h"

#include <gtest/gtest.h>

#include <cmath>

#include "controls/entry/CtlController.h"
#include "framework/core/Seams.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Button.h"
#include "framework/stdctrls/Edit.h"
#include "framework/testsupport/MemDataSet.h"
#include "framework/ui/Forms.h"
#include "framework/ui/Messages.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/Beep.h"

namespace grid {
namespace {

using namespace framework;
using testsupport::TMemDataSet;

const TDateTime Jan2 = EncodeDate(2003, 1, 2);
// 14:30 as a fraction of a day, about 0.604.
const double HalfPast2 = 14.5 / 24;

// Two records behind one form: the first has a value in each field, the second has null in Stamp
// and Ratio. Edit is bound to Stamp, and Other is a plain button that takes the focus when an edit
// has to be left.
class DbDateEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed clock, noon on 6 March 2026, keeps the tests independent of the day they run.
        SetClock([] { return EncodeDate(2026, 3, 6) + 0.5; });
        Data.FieldDefs.Add("Stamp", ftDateTime);
        Data.FieldDefs.Add("Day", ftDate);
        Data.FieldDefs.Add("Ratio", ftFloat);
        Data.FieldDefs.Add("Name", ftString, 10);
        Data.Open();
        // Stamp and Ratio carry a time part, Day does not, so a lost or kept time shows up in the
        // stored number.
        Data.AppendRecord({Variant(Jan2 + HalfPast2), Variant(Jan2), Variant(Jan2 + 0.25), Variant("disks")});
        Data.AppendRecord({Variant(), Variant(EncodeDate(2026, 3, 6)), Variant(), Variant("tapes")});
        Data.First();
        Source.SetDataSet(&Data);
        Form = TCustomForm::Create<TForm>(Application);
        Form->SetBounds(60, 60, 360, 260);
        new entry::TCtlController(Form);
        Edit = Make("Stamp", 10);
        Other = NewComponent<TButton>(Form);
        Other->SetParent(Form);
        Other->SetBounds(10, 200, 75, 25);
        Form->Show();
        Driver.RunPending();
        platform::ClearBeepHistory();
    }
    void TearDown() override {
        // The form goes while Data and Source, members of the fixture, still exist; the edits on
        // it are linked to both.
        Form->Free();
        Driver.RunPending();
        SetClock(nullptr);
    }
    TCtlDbDateEdit* Make(const std::string& Field, int Top) {
        auto* e = NewComponent<TCtlDbDateEdit>(Form);
        e->SetParent(Form);
        e->SetBounds(10, Top, 150, 24);
        e->SetDataSource(&Source);
        e->SetDataField(Field);
        return e;
    }
    void Enter(TWinControl* C) {
        C->SetFocus();
        Driver.RunPending();
    }
    // Moving the focus to the button sends the edit through its exit path, where AutoUpdate stores
    // the text.
    void Leave() {
        Other->SetFocus();
        Driver.RunPending();
    }
    // Replaces the whole text with real keys, so edit state is entered as it is for a user: Delete
    // goes through KeyDown, characters through KeyPress.
    void Retype(TCtlDbDateEdit* E, const std::string& Text) {
        Enter(E);
        E->SelectAll();
        if (Text.empty())
            Driver.Key(VK_DELETE);
        else
            Driver.Type(Text);
    }
    TField* F(const char* Name) { return Data.FieldByName(Name); }

    TFormDriver Driver;
    TMemDataSet Data;
    TDataSource Source;
    TForm* Form = nullptr;
    TCtlDbDateEdit* Edit = nullptr;
    TButton* Other = nullptr;
};

TEST_F(DbDateEditTest, ReadOnlyUntilTheDatasetIsEdited) {
    // With AutoEdit on the button would be enabled in browse state as well, and the change made by
    // Data.Edit() would not show.
    Source.AutoEdit = false;
    TCtlDbDateEdit* day = Make("Day", 40);
    Driver.RunPending();
    EXPECT_DOUBLE_EQ(day->GetDate(), Jan2);
    // The qualified call asks the edit itself; the derived ReadOnly answers for the link and field
    // and would not follow the edit state.
    EXPECT_TRUE(day->TCtlCustomDateEdit::ReadOnly());
    EXPECT_FALSE(day->Button()->Enabled());
    Data.Edit();
    EXPECT_FALSE(day->TCtlCustomDateEdit::ReadOnly());
    EXPECT_TRUE(day->Button()->Enabled());
    Data.Cancel();
    EXPECT_FALSE(day->Button()->Enabled());
    EXPECT_EQ(reinterpret_cast<TFieldDataLink*>(Edit->Perform(CM_GETDATALINK, 0, 0)), &Edit->DataLink());
}

TEST_F(DbDateEditTest, ARightAlignedFieldShowsItsDateAtTheRightWhileUnfocused) {
    // Where the text's ink starts and ends across the edit's middle line.
    const auto Ink = [&](TCtlDbDateEdit* E) {
        Driver.RunPending();
        int first = -1, last = -1;
        const int y = E->ClientHeight() / 2;
        // Skips the first column and stops short of the button, so a frame or the button's face is
        // not taken for ink.
        for (int x = 1; x < E->ClientWidth() - E->GetButtonWidth() - 1; ++x)
            if (Driver.PixelAt(*E, x, y) != ColorToRGB(E->Color())) {
                if (first < 0) first = x;
                last = x;
            }
        return std::pair{first, last};
    };
    for (TAlignment alignment : {taRightJustify, taCenter}) {
        // Set before the edit is made, so its first showing of the field already picks the
        // alignment up.
        F("Day")->Alignment = alignment;
        TCtlDbDateEdit* day = Make("Day", 40);
        Driver.RunPending();
        const auto [from, to] = Ink(day);
        ASSERT_GE(from, 0);
        const int free = day->ClientWidth() - day->GetButtonWidth();
        if (alignment == taRightJustify)
            EXPECT_GT(from, free / 2) << "pushed against the button";
        else
            EXPECT_NEAR((from + to) / 2, day->ClientWidth() / 2, 4) << "centred";
        EXPECT_LT(to, free);
        Enter(day);
        // While focused the base edit paints, and it starts at the left whatever the field's
        // alignment.
        EXPECT_LT(Ink(day).first, 6) << "typed from the left while focused";
        Leave();
        day->Free();
    }
}

TEST_F(DbDateEditTest, APaintedCopyShowsTheFieldsDisplayText) {
    // Where the text's ink starts and ends across the edit's middle line (-1: no ink).
    const auto Ink = [&](bool Copy) {
        if (Copy)
            Edit->ControlState |= csPaintCopy;
        else
            Edit->ControlState &= ~csPaintCopy;
        Edit->Invalidate();
        Driver.RunPending();
        int first = -1, last = -1;
        const int y = Edit->ClientHeight() / 2;
        for (int x = 1; x < Edit->ClientWidth() - Edit->GetButtonWidth() - 1; ++x)
            if (Driver.PixelAt(*Edit, x, y) != ColorToRGB(Edit->Color())) {
                if (first < 0) first = x;
                last = x;
            }
        return std::pair{first, last};
    };
    // The edit shows the date alone; the copy the field's date and time, from the same place.
    ASSERT_NE(F("Stamp")->DisplayText(), Edit->Text());
    const auto Own = Ink(false), Copy = Ink(true);
    ASSERT_GE(Own.first, 0);
    EXPECT_NEAR(Copy.first, Own.first, 3);
    EXPECT_GT(Copy.second, Own.second + 10) << "the time follows the date";
    // A date typed over an empty field is not in the copy until it is stored.
    Data.Next();
    // The second record's Stamp is null, so the typed date exists only in the edit's text and the
    // copy, drawn from the field, stays blank.
    Retype(Edit, "1/5/2003");
    EXPECT_GE(Ink(false).first, 0);
    EXPECT_EQ(Ink(true).first, -1);
    Edit->ControlState &= ~csPaintCopy;
}

TEST_F(DbDateEditTest, ClearingAndLeavingStoresNull) {
    TCtlDbDateEdit* day = Make("Day", 40);
    Driver.RunPending();
    Retype(day, "");
    // Delete alone starts editing; the field itself becomes null only on leaving.
    EXPECT_EQ(Data.State(), dsEdit);
    Leave();
    EXPECT_TRUE(F("Day")->IsNull());
    EXPECT_EQ(Data.State(), dsEdit) << "written into the record, not posted";
}

TEST_F(DbDateEditTest, PreserveTimeKeepsTheTimeOfDay) {
    Edit->PreserveTime = true;
    Retype(Edit, "1/5/2003");
    Leave();
    // The tolerance is in days: 1e-9 is less than a tenth of a millisecond, enough for rounding
    // when date and time are added.
    EXPECT_NEAR(F("Stamp")->AsDateTime(), EncodeDate(2003, 1, 5) + HalfPast2, 1e-9);

    Retype(Edit, "");
    Leave();
    EXPECT_NEAR(F("Stamp")->AsDateTime(), HalfPast2, 1e-9) << "cleared: only the time is left";

    // Cancel brings back 2 January, 14:30, so the step below starts from the stored value and not
    // from the cleared one.
    Data.Cancel();
    Enter(Edit);
    Driver.Type("+");
    // No Leave() before this check: a step writes the field straight away.
    EXPECT_NEAR(F("Stamp")->AsDateTime(), EncodeDate(2003, 1, 3) + HalfPast2, 1e-9);

    // Without PreserveTime the date replaces the whole value.
    Data.Cancel();
    Edit->PreserveTime = false;
    Retype(Edit, "1/5/2003");
    Leave();
    EXPECT_DOUBLE_EQ(F("Stamp")->AsDateTime(), EncodeDate(2003, 1, 5));
}

TEST_F(DbDateEditTest, PlusStepsTheFieldsDateAndModifiesTheRecord) {
    TCtlDbDateEdit* day = Make("Day", 40);
    Driver.RunPending();
    Enter(day);
    // Taking the focus must not start editing; only the first key does.
    ASSERT_EQ(Data.State(), dsBrowse);
    Driver.Type("+");
    EXPECT_EQ(Data.State(), dsEdit);
    EXPECT_TRUE(Data.Modified());
    EXPECT_DOUBLE_EQ(F("Day")->AsDateTime(), EncodeDate(2003, 1, 3));
    // Two steps back from 3 January, the first of them already in edit state.
    Driver.Type("--");
    EXPECT_DOUBLE_EQ(F("Day")->AsDateTime(), EncodeDate(2003, 1, 1));
}

TEST_F(DbDateEditTest, FieldsOfOtherTypes) {
    TCtlDbDateEdit* name = Make("Name", 40);
    TCtlDbDateEdit* ratio = Make("Ratio", 70);
    Driver.RunPending();
    // The kind text is the class name TStringField without its T and Field.
    EXPECT_EQ(name->Text(), "(String)");
    EXPECT_TRUE(name->ReadOnly());
    EXPECT_FALSE(ratio->ReadOnly());
    // The stored value is 2 January plus a quarter of a day; the edit shows the whole day only.
    EXPECT_DOUBLE_EQ(ratio->GetDate(), Jan2) << "a float field holds a date-time number";
    Retype(ratio, "2/14/2004");
    Leave();
    // PreserveTime is off, so the quarter day is gone after the new date is stored.
    EXPECT_DOUBLE_EQ(F("Ratio")->AsFloat(), EncodeDate(2004, 2, 14));
}

TEST_F(DbDateEditTest, APickedDateIsStoredWhenAnotherControlIsClicked) {
    Enter(Edit);
    Edit->PopupOpen();
    Driver.RunPending();
    ASSERT_TRUE(Edit->PopupIsOpen());
    // Opening the popup is enough for edit state, before any day is picked.
    EXPECT_EQ(Data.State(), dsEdit);
    // Right moves the calendar from 2 to 3 January and Return picks that day.
    Driver.KeyTo(Edit->Calendar(), VK_RIGHT);
    Driver.KeyTo(Edit->Calendar(), VK_RETURN);
    Driver.RunPending();
    EXPECT_FALSE(Edit->PopupIsOpen());
    auto* note = NewComponent<TEdit>(Form);
    note->SetParent(Form);
    note->SetBounds(100, 200, 100, 24);
    Driver.Click(*note);
    Driver.RunPending();
    ASSERT_TRUE(note->Focused());
    // The click moves the focus, and leaving stores the picked day; the old 14:30 is dropped.
    EXPECT_DOUBLE_EQ(F("Stamp")->AsDateTime(), EncodeDate(2003, 1, 3));
}

TEST_F(DbDateEditTest, EscapeBringsBackTheStoredDateAndBadCharactersBeep) {
    // A field that takes only digits and separators.
    F("Stamp")->ValidChars.reset();
    for (const char* p = "0123456789/"; *p; ++p) F("Stamp")->ValidChars.set(static_cast<unsigned char>(*p));
    Enter(Edit);
    Edit->SelectAll();
    Driver.Type("1/9/20");
    Driver.Type("Q");
    // One beep for the Q alone: the digits and slashes pass, and the refused key never reaches the
    // text.
    EXPECT_EQ(platform::BeepHistory().size(), 1u);
    EXPECT_EQ(Edit->Text().find('Q'), std::string::npos);
    Driver.Key(VK_ESCAPE);
    EXPECT_EQ(Edit->Text(), Edit->DateToText(Jan2));
    EXPECT_EQ(Edit->SelLength(), static_cast<int>(Edit->Text().size()));
    Leave();
    // Esc left the edit unmodified, so leaving writes nothing and even the time of day survives
    // without PreserveTime.
    EXPECT_NEAR(F("Stamp")->AsDateTime(), Jan2 + HalfPast2, 1e-9);
}

TEST_F(DbDateEditTest, ErrorsWhenLeavingBringTheFocusBackWithTheTextSelected) {
    // The answer is given beforehand, for the message box that leaving the edit will bring up.
    Driver.Answer(IDOK);
    // (Letters that may begin a word of a date: others are refused as they are typed.)
    Retype(Edit, "1/2/TO");
    Leave();
    ASSERT_EQ(Driver.Shown.size(), 1u);
    EXPECT_EQ(Driver.Shown[0].Text, "Invalid year \"TO\"");
    EXPECT_TRUE(Edit->Focused());
    EXPECT_EQ(Edit->SelLength(), static_cast<int>(Edit->Text().size()));
    // Parsing fails before anything is put into the field.
    EXPECT_NEAR(F("Stamp")->AsDateTime(), Jan2 + HalfPast2, 1e-9);

    // The dataset refusing the value.
    F("Stamp")->OnValidate = [](TField*) { DatabaseError("Key violation"); };
    Driver.Answer(IDOK);
    Edit->SelectAll();
    Driver.Type("1/7/2003");
    Leave();
    ASSERT_EQ(Driver.Shown.size(), 2u);
    EXPECT_EQ(Driver.Shown[1].Text, "Key violation.");
    EXPECT_TRUE(Edit->Focused());
    EXPECT_EQ(Edit->SelLength(), static_cast<int>(Edit->Text().size()));
    F("Stamp")->OnValidate = nullptr;
}

}  // namespace
}  // namespace grid
