// The shared message, progress and prompt windows and the catalog folder dialog, shown headless
// and driven by keys and clicks.

#include <gtest/gtest.h>

#include "catalog/CatalogFolderForm.h"
#include "catalog/GetStringForm.h"
#include "catalog/MessageWindow.h"
#include "catalog/ProgressForm.h"
#include "controls/kit/CoolGauge.h"
#include "framework/core/Seams.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/FileCtrl.h"
#include "framework/stdctrls/Label.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/testsupport/TestDrives.h"

using namespace catalog;
using namespace framework;

namespace {

// Gives each test its own form beside a headless driver. The driver is declared first, so it
// exists before the form is created, and the destructor body frees the form while the driver is
// still alive. Swapping the two members would break the first half of that order.
template <class T>
struct FormFixture : ::testing::Test {
    TFormDriver Driver;
    T* Form = TCustomForm::Create<T>(Application);
    ~FormFixture() override { Form->Free(); }
    // Saves a picture of the form in the build folder, so "MsgWindow" becomes MsgWindow.png there.
    // A picture that cannot be taken fails the test but lets it run on.
    void Grab(const std::string& Name) {
        EXPECT_TRUE(Driver.Grab(*Form, std::string(KORVANE_BUILD_DIR) + "/" + Name + ".png"));
    }
};

using MsgTest = FormFixture<catalog::TMsg>;
using ProgressTest = FormFixture<TProgressForm>;

TEST_F(MsgTest, ShowsAndChangesTheTextWithoutHidingAndHides) {
    EXPECT_EQ(Form->Caption(), "Message");
    EXPECT_EQ(Form->BorderStyle(), bsNone);
    EXPECT_EQ(Form->BorderIcons(), 0);
    EXPECT_EQ(Form->Position, poScreenCenter);
    EXPECT_EQ(Form->ClientWidth(), 506);
    EXPECT_EQ(Form->ClientHeight(), 67);
    EXPECT_EQ(Form->MsgText->BevelWidth(), 4);
    EXPECT_FALSE(Form->MsgShown);
    EXPECT_FALSE(Form->Visible());

    // The count must still be 0 after the second show_msg. A text change made by hiding the window
    // and showing it again would leave it visible at the end, and only this counter would tell.
    int hidden = 0;
    Form->OnHide = [&](TObject*) { ++hidden; };
    Form->show_msg("Updating Summary File Format");
    EXPECT_TRUE(Form->MsgShown);
    EXPECT_TRUE(Form->Visible());
    EXPECT_EQ(Form->MsgText->Caption(), "Updating Summary File Format");
    Grab("MsgWindow");
    Form->show_msg("Second step");
    EXPECT_EQ(Form->MsgText->Caption(), "Second step");
    EXPECT_TRUE(Form->Visible());
    EXPECT_EQ(hidden, 0);

    Form->remove_msg();
    EXPECT_FALSE(Form->MsgShown);
    EXPECT_FALSE(Form->Visible());
    EXPECT_EQ(hidden, 1);
}

// A wait's text is shown whole, however many lines it wraps to: the label holds them all, the
// Stop Waiting button lies below it and the window holds both.
TEST_F(MsgTest, AWaitShowsEveryLineOfItsTextAboveItsButton) {
    // The note starts with two line breaks, which leave an empty line above it, so the texts that
    // carry it test forced breaks as well as wrapping.
    const std::string stop =
        "\r\n\r\n(Stop Waiting: The Catalog Is Opened Read-Only Until It Is Selected Again.)";
    const std::string texts[] = {
        "Waiting...",
        "Another Korvane Has Catalog \"Main\" Open: Its Tables Are Checked Once It Closes The Catalog.  "
        "Waiting For It...",
        "Another Korvane Has Catalog \"Main\" Open: Its Tables Are Checked Once It Closes The Catalog.  "
        "Waiting For It..." +
            stop,
        "Another Korvane Is Settling An Interrupted Operation On Catalog \"A Long Catalog Name\".  Waiting "
        "For "
        "It To Finish..." +
            stop};
    // The same form shows the texts one after another, from a single short line to a wrapped text
    // with the note, so the layout has to follow each new text.
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        Form->show_waiting(text);
        const TLabel& label = *Form->WaitText;
        // The least height is worked out from the label's own wrapping and font, not from fixed
        // pixels. Five wrapped lines of 13 pixels, for example, would need a label at least 65
        // high. "Wg" has both a tall letter and one that reaches below the line.
        const size_t lines = Form->WaitText->WrappedLines().size();
        const int lineHeight = Form->WaitText->Canvas().TextHeight("Wg");
        EXPECT_GE(label.Height(), int(lines) * lineHeight);
        EXPECT_GE(Form->StopWaitingBtn->Top(), label.Top() + label.Height());
        EXPECT_LE(Form->StopWaitingBtn->Top() + Form->StopWaitingBtn->Height(), Form->ClientHeight());
        EXPECT_TRUE(Form->StopWaitingBtn->Visible());
        // Both texts with the note write to the same picture name, so the longer catalog name is
        // the one that stays.
        if (text.ends_with(stop)) Grab("WaitWindow");
        Form->remove_msg();
        // Taking the wait away must bring back the designed height, otherwise the next plain
        // message would appear in a window sized for the wait.
        EXPECT_EQ(Form->ClientHeight(), 67);
    }
}

TEST(GaugeColorPairsTest, HoldTheFourteenPairsOfPureColours) {
    const auto rgb = [](TColor c) { return ColorToRGB(c); };
    EXPECT_EQ(rgb(GaugeColorPairs[0].first), 0x0000FFu);   // red (0x00BBGGRR)
    EXPECT_EQ(rgb(GaugeColorPairs[0].second), 0x00FFFFu);  // yellow
    EXPECT_EQ(GaugeColorPairs[4], std::make_pair(clLime, clAqua));
    EXPECT_EQ(GaugeColorPairs[9], std::make_pair(clBlue, clAqua));
    EXPECT_EQ(GaugeColorPairs[13], std::make_pair(clAqua, clWhite));
    // Compares each pair with the ones after it, which makes 91 comparisons for 14 pairs. The
    // order inside a pair counts, so the same two colours reversed would pass as a different pair.
    for (size_t i = 0; i < GaugeColorPairs.size(); ++i)
        for (size_t j = i + 1; j < GaugeColorPairs.size(); ++j)
            EXPECT_NE(GaugeColorPairs[i], GaugeColorPairs[j]);
}

TEST_F(ProgressTest, DesignOfTheWindow) {
    EXPECT_EQ(Form->BorderStyle(), bsDialog);
    EXPECT_EQ(Form->BorderIcons(), 0);
    EXPECT_EQ(Form->Position, poScreenCenter);
    EXPECT_EQ(Form->ClientWidth(), 492);
    EXPECT_EQ(Form->ClientHeight(), 118);
    EXPECT_EQ(Form->ProgressBar->Text(), "%d%%");
    EXPECT_EQ(Form->ProgressBar->BackColor(), clBtnFace);
    EXPECT_EQ(Form->ProgressBar->BorderStyle(), bsNone);
    EXPECT_EQ(Form->CancelBtn->Caption(), "Cancel");
    // The rectangle holds left, top, right and bottom, so the button is 127 wide and 37 high. It
    // ends at 109, inside the client height of 118.
    EXPECT_EQ(Form->CancelBtn->BoundsRect(), (TRect{186, 72, 186 + 127, 72 + 37}));
    EXPECT_FALSE(Form->ProgressShown);
    EXPECT_FALSE(Form->CancelPressed);
}

// Replays the window's random choice. The test draws a pair out of 14 and then an order out of 2,
// and ShowForm must reach the same colours from the same seed. The number, order and ranges of the
// draws are therefore fixed: an added draw before them, or the two exchanged, would make this test
// fail.
TEST_F(ProgressTest, ColoursFollowTheTwoDraws) {
    bool sawSwapped = false, sawStraight = false;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        RandSeed = seed;
        const auto& pair = GaugeColorPairs[static_cast<size_t>(Random(14))];
        const bool swapped = Random(2) == 1;
        (swapped ? sawSwapped : sawStraight) = true;
        // The seed is set again because the two draws above moved the generator on. Without this,
        // ShowForm would continue with the third number of the sequence.
        RandSeed = seed;
        Form->ShowForm("Copying", true);
        EXPECT_EQ(Form->ProgressBar->ForeColor1(), swapped ? pair.second : pair.first) << seed;
        EXPECT_EQ(Form->ProgressBar->ForeColor2(), swapped ? pair.first : pair.second) << seed;
        // The window must be hidden before the next seed, because ShowForm on a window already
        // shown keeps the old colours.
        Form->HideForm();
    }
    // Guards the loop itself: if the 40 seeds gave only one order, the other branch of the
    // expectations would never have been tested.
    EXPECT_TRUE(sawSwapped && sawStraight);
}

TEST_F(ProgressTest, CancellableAndPlainDisplays) {
    // Puts leftover values into the gauge, so that the later checks for a maximum of 100 and a
    // progress of 0 prove that ShowForm resets both.
    Form->ProgressBar->SetProgress(60);
    Form->ProgressBar->SetMaxValue(250);
    Form->ShowForm("Copying", true);
    EXPECT_TRUE(Form->ProgressShown);
    EXPECT_TRUE(Form->Visible());
    EXPECT_EQ(Form->Caption(), "Copying");
    EXPECT_EQ(Form->Height(), 145);
    EXPECT_TRUE(Form->CancelBtn->Visible());
    EXPECT_TRUE(Form->CancelBtn->Enabled());
    EXPECT_EQ(Form->ProgressBar->MaxValue(), 100);
    EXPECT_EQ(Form->ProgressBar->Progress(), 0);
    Form->ProgressBar->SetProgress(45);
    Grab("ProgressCancellable");
    Form->HideForm();
    EXPECT_FALSE(Form->Visible());

    // The same form now goes from the cancellable to the plain display, so the button must be both
    // hidden and disabled again, and the window becomes 60 pixels lower, from 145 to 85.
    Form->ShowForm("Sorting", false);
    EXPECT_EQ(Form->Caption(), "Sorting");
    EXPECT_EQ(Form->Height(), 85);
    EXPECT_FALSE(Form->CancelBtn->Visible());
    EXPECT_FALSE(Form->CancelBtn->Enabled());
    Grab("ProgressPlain");
}

// While the window is shown, a further ShowForm is ignored, so an inner step cannot replace the
// caption, colours, progress or button of the outer operation. CancelPressed outlives HideForm,
// which lets a caller read it after the window has gone. The next ShowForm on a hidden window
// clears it.
TEST_F(ProgressTest, SecondShowFormChangesNothingAndCancelSurvivesHide) {
    RandSeed = 7;
    Form->ShowForm("Copying", true);
    Form->ProgressBar->SetProgress(30);
    Driver.Click(*Form->CancelBtn);
    EXPECT_TRUE(Form->CancelPressed);
    EXPECT_TRUE(Form->Visible());  // the caller decides when to stop
    const TColor c1 = Form->ProgressBar->ForeColor1(), c2 = Form->ProgressBar->ForeColor2();
    // With 14 pairs in 2 orders, a single redraw could give the old colours by chance. Twenty
    // seeds make it very unlikely that such a redraw goes unnoticed.
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        RandSeed = seed;
        Form->ShowForm("Other", false);
        EXPECT_EQ(Form->Caption(), "Copying");
        EXPECT_EQ(Form->ProgressBar->ForeColor1(), c1);
        EXPECT_EQ(Form->ProgressBar->ForeColor2(), c2);
        EXPECT_EQ(Form->ProgressBar->Progress(), 30);
        EXPECT_TRUE(Form->CancelBtn->Visible());
        EXPECT_EQ(Form->Height(), 145);
        EXPECT_TRUE(Form->CancelPressed);
    }
    Form->HideForm();
    EXPECT_FALSE(Form->ProgressShown);
    EXPECT_TRUE(Form->CancelPressed);
    // The handler is attached only after the real hide, so it counts nothing but the extra
    // HideForm, which must not raise OnHide again.
    int hidden = 0;
    Form->OnHide = [&](TObject*) { ++hidden; };
    Form->HideForm();  // on a hidden window
    EXPECT_EQ(hidden, 0);
    EXPECT_FALSE(Form->Visible());
    EXPECT_TRUE(Form->CancelPressed);
    Form->ShowForm("Again", true);
    EXPECT_FALSE(Form->CancelPressed);
}

// Escape stands for the Cancel button, so it must do nothing where the display has none. On a
// cancellable display it only sets the flag, and the window stays until the caller hides it.
TEST_F(ProgressTest, EscapeCancelsOnlyACancellableDisplay) {
    Form->ShowForm("Sorting", false);
    Driver.KeyTo(*Form, VK_ESCAPE);
    EXPECT_FALSE(Form->CancelPressed);
    Form->HideForm();
    Form->ShowForm("Copying", true);
    Driver.KeyTo(*Form, VK_ESCAPE);
    EXPECT_TRUE(Form->CancelPressed);
    EXPECT_TRUE(Form->Visible());
}

TEST(GetStringFormTest, TypedTextComesBackInUpperCaseOnOk) {
    TFormDriver driver;
    // Collects the help contexts asked for. One click on Help must leave exactly one entry, the
    // form's own context 71.
    std::vector<int> helped;
    Application->HelpFile = "C:\\KORVANE\\Korvane.HLP";
    Application->SetHelpHandler([&](const std::string&, uint32_t, uintptr_t Data) {
        helped.push_back(static_cast<int>(Data));
        return true;
    });
    auto* form = TCustomForm::Create<TGetStringForm>(Application);
    EXPECT_EQ(form->Caption(), "Information Needed");
    EXPECT_EQ(form->BorderStyle(), bsDialog);
    EXPECT_EQ(form->ClientWidth(), 343);
    EXPECT_EQ(form->ClientHeight(), 148);
    EXPECT_EQ(form->HelpContext, 71);
    EXPECT_EQ(form->ActiveControl(), form->ResultString);
    EXPECT_EQ(form->Prompt->Width(), 331);
    EXPECT_EQ(form->ResultString->Width(), 319);
    EXPECT_EQ(form->PromptPanel->Height(), 97);
    form->Prompt->SetCaption("Enter the volume label");
    form->ResultString->SetCharCase(ecUpperCase);
    form->ResultString->SetText("*");
    // The answer is registered before ShowModal, since that call does not return until the dialog
    // closes. The steps inside run while the dialog is open, and the click on OK at the end is
    // what closes it.
    driver.AnswerWith([&](TCustomForm&) {
        EXPECT_TRUE(form->ResultString->Focused());
        driver.Click(*form->HelpBtn);
        EXPECT_TRUE(form->ResultString->Focused() || form->HelpBtn->Focused());
        // The click on Help may have left the focus on either control, so it is put back before
        // typing. End then moves the caret behind the "*" and drops a selection, so that "abc" is
        // added to the text instead of replacing it.
        form->ResultString->SetFocus();
        driver.Key(VK_END);
        driver.Type("abc");
        EXPECT_TRUE(driver.Grab(*form, std::string(KORVANE_BUILD_DIR) + "/GetString.png"));
        driver.Click(*form->OKBtn);
    });
    EXPECT_EQ(form->ShowModal(), mrOk);
    // The star was there before and the letters were typed in lower case, so "*ABC" shows both
    // that the first text was kept and that the edit changed the case.
    EXPECT_EQ(form->ResultString->Text(), "*ABC");
    EXPECT_EQ(helped, std::vector<int>{71});
    // Application outlives this test, while the handler refers to the local list. It has to be
    // removed before that list goes out of scope.
    Application->SetHelpHandler(nullptr);
    Application->HelpFile.clear();

    // Shows the same form a second time, so the mrOk of the first run must not linger as the
    // result.
    driver.AnswerWith([&](TCustomForm&) { driver.Click(*form->CancelBtn); });
    EXPECT_EQ(form->ShowModal(), mrCancel);
    form->Free();
}

// Maps a temporary folder as drive D: with three known folders, so the results do not depend on
// the machine's own disks. Drives is declared after D and is therefore destroyed first, while the
// folder behind the mapping still exists. It is held by pointer because it is made in the
// constructor body, once the folders are there.
struct CatalogFolderTest : ::testing::Test {
    platform::testsupport::TTempFolder D;
    std::unique_ptr<platform::testsupport::TScopedDrives> Drives;
    TFormDriver Driver;
    CatalogFolderTest() {
        D.MakeFolder("KORVANE");
        D.MakeFolder("DATA");
        D.MakeFolder("PICS");
        Drives = std::make_unique<platform::testsupport::TScopedDrives>("D=" + D.Path() + "|label=WORK");
    }
    // Finds the row whose text is exactly Name. A missing name is recorded as a failure, and row 0
    // is returned only so that the caller can carry on.
    int ItemOf(TDirectoryListBox& List, const std::string& Name) {
        for (int i = 0; i < List.Items().Count(); ++i)
            if (List.Items()[i] == Name) return i;
        ADD_FAILURE() << Name;
        return 0;
    }
    // Shows the dialog from D:\KORVANE; Act picks in it; the folder it returns (empty: none).
    std::string Pick(const std::function<void(TCatalogFolderForm&)>& Act) {
        auto* form = TCustomForm::Create<TCatalogFolderForm>(Application);
        form->DList->SetDirectory("D:\\KORVANE");
        Driver.AnswerWith([&](TCustomForm&) { Act(*form); });
        std::string result;
        // The folder is read before Free destroys the list, and only after mrOk, so a cancelled
        // dialog gives an empty text.
        if (form->ShowModal() == mrOk) result = form->DList->Directory();
        form->Free();
        return result;
    }
    // Clicks just inside the row, 5 pixels from the left and 2 below its top. The row is looked up
    // on each call, because opening a folder can change what the list holds.
    void Go(TCatalogFolderForm& F, const std::string& Name, bool Double) {
        const TRect r = F.DList->ItemRect(ItemOf(*F.DList, Name));
        if (Double)
            Driver.DoubleClick(*F.DList, 5, r.Top + 2);
        else
            Driver.Click(*F.DList, 5, r.Top + 2);
    }
};

TEST_F(CatalogFolderTest, DesignOfTheDialog) {
    auto* form = TCustomForm::Create<TCatalogFolderForm>(Application);
    EXPECT_EQ(form->Caption(), "Select Folder For Korvane Data");
    EXPECT_EQ(form->HelpContext, 6);
    EXPECT_EQ(form->ApplyBtn->Caption(), "&Apply");
    EXPECT_EQ(form->ApplyBtn->ModalResult, mrOk);
    EXPECT_EQ(form->CancelBtn->Caption(), "Cancel");
    EXPECT_EQ(form->HelpBtn->Caption(), "&Help");
    // Searching backwards from position 0 can match only at the very start, so this checks how the
    // note begins and leaves the rest of its wording open.
    EXPECT_EQ(form->NoteLabel->Caption().rfind("Note that you must double click on the desired \n", 0), 0u);
    EXPECT_EQ(form->DriveComboBox1->DirList, form->DList);
    form->DList->SetDirectory("D:\\KORVANE");
    form->Show();
    EXPECT_TRUE(Driver.Grab(*form, std::string(KORVANE_BUILD_DIR) + "/CatalogFolder.png"));
    form->Free();
}

TEST_F(CatalogFolderTest, OnlyAnOpenedFolderIsChosen) {
    // A single click only highlights: Apply returns the folder open before.
    EXPECT_EQ(Pick([&](TCatalogFolderForm& f) {
                  Go(f, "D:\\", true);
                  Go(f, "DATA", false);
                  Driver.Click(*f.ApplyBtn);
              }),
              "D:\\");
    EXPECT_EQ(Pick([&](TCatalogFolderForm& f) {
                  Go(f, "D:\\", true);
                  Go(f, "DATA", true);
                  Driver.Click(*f.ApplyBtn);
              }),
              "D:\\DATA");
    // PICS was really opened here, so the empty result comes from Cancel alone.
    EXPECT_EQ(Pick([&](TCatalogFolderForm& f) {
                  Go(f, "D:\\", true);
                  Go(f, "PICS", true);
                  Driver.Click(*f.CancelBtn);
              }),
              "");
}

}  // namespace

#include <unistd.h>

#include "catalog/FormParts.h"
#include "controls/entry/CtlState.h"
#include "dbengine/util/EngineError.h"
#include "framework/stdctrls/CheckBox.h"
#include "platform/Registry.h"

namespace {

// A window that keeps one choice in the user's settings, as the program's windows do.
class TKeepingForm : public TForm {
public:
    explicit TKeepingForm(TComponent* AOwner) : TForm(AOwner) {
        auto* store = NewComponent<entry::TCtlRegistryStore>(this);
        store->SetName("Store");
        ExpandComment = NewComponent<TCheckBox>(this);
        ExpandComment->SetName("ExpandComment");
        ExpandComment->SetParent(this);
        auto* state = NewComponent<entry::TCtlComponentState>(this);
        state->SetStorage(store);
        // The entry names a component and one of its properties, so it has to match the name given
        // to the check box above.
        state->StoredProperties().SetText("ExpandComment.Checked\n");
    }
    TCheckBox* ExpandComment;
};

// The settings file is written to "<file>.<pid>.tmp" and renamed: without it the write fails.
void LoseTheSettingsWrite() {
    ::unlink((platform::RegistryFileName(platform::HKEY_CURRENT_USER) + "." + std::to_string(::getpid()) + ".tmp")
                 .c_str());
}

TEST(ProgramExceptionTest, SettingsThatCannotBeWrittenAreSaidInTheProgramsWordsAndOthersAsTheyAre) {
    // A window closes while its settings cannot be written: the box says so in the program's words,
    // never the library's "Failed to set data for ..."; any other failure keeps its own text.
    TFormDriver driver;
    driver.Strict = false;
    InstallExceptionHandler();
    auto* form = TCustomForm::Create<TKeepingForm>(Application);
    // Flips the box so that the window closes with a value other than the one it came up with.
    form->ExpandComment->SetChecked(!form->ExpandComment->Checked());
    // The hook is in place only while the form is freed, so the failure hits the settings written
    // as the window goes and no later write.
    platform::SetRegistryWriteHook(&LoseTheSettingsWrite);
    form->Free();
    platform::SetRegistryWriteHook(nullptr);
    std::vector<std::string> shown;
    for (const auto& s : driver.Shown) shown.push_back(s.Text);
    // Without this stop, the loop below would pass without checking anything if no box had been
    // shown.
    ASSERT_FALSE(shown.empty());
    for (const std::string& text : shown) {
        EXPECT_EQ(text, SettingsUnsavedText());
        EXPECT_EQ(text.find("Failed to set data"), std::string::npos);
    }
    EXPECT_NE(SettingsUnsavedText().find(platform::RegistryFileName(platform::HKEY_CURRENT_USER)), std::string::npos);
    driver.Shown.clear();
    try {
        // The error is really thrown and caught, so that HandleException runs while an exception
        // is being handled. It is passed only a null sender and has to find the error itself.
        throw EConvertError("'x' is not a valid integer value");
    } catch (...) {
        Application->HandleException(nullptr);
    }
    ASSERT_EQ(driver.Shown.size(), 1u);
    // The thrown text has no full stop. The box adds one and leaves the words as they are.
    EXPECT_EQ(driver.Shown[0].Text, "'x' is not a valid integer value.");
    // Application is shared with the other tests, so the handler is taken off again.
    Application->OnException = nullptr;
}

// A failure of the engine that reaches the application is said in the program's words: the table,
// its folder and what went wrong, without the engine's number.
TEST(ProgramExceptionTest, AnEngineFailureNoWindowCaughtIsSaidInTheProgramsWords) {
    TFormDriver driver;
    driver.Strict = false;
    InstallExceptionHandler();
    // The first two texts are given in full. The third ends after the colon, since the detail that
    // follows is left open, which is why the check below compares only the start.
    const struct {
        dbengine::TEngineErrorCode Code;
        const char* Said;
    } cases[] = {
        {dbengine::DBE_KEYVIOL, "The Table SRC_CAT.DAT In D:\\ Already Holds A Record With The Same Key."},
        {dbengine::DBE_OSENOENT, "The Table SRC_CAT.DAT Is Not In D:\\."},
        {dbengine::DBE_INDEXCORRUPT, "The Table SRC_CAT.DAT In D:\\ Could Not Be Used: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Said);
        // Empties the list for each case, so that the count of one box below belongs to this case
        // alone.
        driver.Shown.clear();
        try {
            dbengine::RaiseEngineError(c.Code, {}, {}, "D:\\", "D:\\SRC_CAT.DAT");
        } catch (...) {
            Application->HandleException(nullptr);
        }
        ASSERT_EQ(driver.Shown.size(), 1u);
        EXPECT_TRUE(driver.Shown[0].Text.starts_with(c.Said)) << driver.Shown[0].Text;
        EXPECT_EQ(driver.Shown[0].Text.find("Engine Error"), std::string::npos) << driver.Shown[0].Text;
    }
    Application->OnException = nullptr;
}

// A window closed while its settings cannot be written says so once, not again as it goes.
TEST(ProgramExceptionTest, SettingsThatCannotBeWrittenAreSaidOnceForAWindow) {
    TFormDriver driver;
    driver.Strict = false;
    InstallExceptionHandler();
    auto* form = TCustomForm::Create<TKeepingForm>(Application);
    form->Show();
    driver.RunPending();
    form->ExpandComment->SetChecked(!form->ExpandComment->Checked());
    // The hook stays in place over both Close and Free, so each has the chance to fail at writing.
    // The failure reported at Close must not be reported a second time when the form is destroyed.
    platform::SetRegistryWriteHook(&LoseTheSettingsWrite);
    form->Close();
    driver.RunPending();
    form->Free();
    platform::SetRegistryWriteHook(nullptr);
    ASSERT_EQ(driver.Shown.size(), 1u);
    EXPECT_EQ(driver.Shown[0].Text, SettingsUnsavedText());
    Application->OnException = nullptr;
}

}  // namespace
