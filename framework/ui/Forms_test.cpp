/*
 * Drives real forms with simulated keys and clicks and checks focus, modal results, closing,
 * activation, placement and error handling. Most tests build copies of one small dialog. For a
 * modal form the script is handed to the driver before ShowModal, because ShowModal does not
 * return until the form closes and the script has to run inside its loop. What happened is then
 * read from the edits' message logs, the driver's Shown list and vectors filled by event handlers.
 * Application and Screen are shared by the tests, so handlers and cursors set on them are put
 * back.
 */
#include "framework/ui/Forms.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/core/UiHooks.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "framework/ui/testsupport/TestControls.h"

namespace framework {
namespace {

// Two edits, OK (default) and Cancel (cancel) buttons, as dialogs of the program are laid out.
class TDialogForm : public TForm {
public:
    // The controls are created in the order Edit1, Edit2, OK, Cancel, and the tab order the tests
    // expect is the same. Each control gets the form both as owner, which frees it, and as parent,
    // on which it is shown.
    explicit TDialogForm(TComponent* AOwner) : TForm(AOwner) {
        SetCaption("Dialog");
        SetBorderStyle(bsDialog);
        SetClientSize(260, 110);
        Edit1 = NewComponent<TTestEdit>(this);
        Edit1->SetParent(this);
        Edit1->SetBounds(10, 10, 150, 22);
        Edit2 = NewComponent<TTestEdit>(this);
        Edit2->SetParent(this);
        Edit2->SetBounds(10, 40, 150, 22);
        OKBtn = NewComponent<TTestButton>(this);
        OKBtn->SetParent(this);
        OKBtn->SetCaption("OK");
        OKBtn->SetBounds(175, 10, 75, 25);
        // Default makes Enter press this button from another control; ModalResult is what a click
        // then gives the modal form, which closes it.
        OKBtn->Default = true;
        OKBtn->ModalResult = mrOk;
        CancelBtn = NewComponent<TTestButton>(this);
        CancelBtn->SetParent(this);
        CancelBtn->SetCaption("&Cancel");
        CancelBtn->SetBounds(175, 42, 75, 25);
        CancelBtn->Cancel = true;
        CancelBtn->ModalResult = mrCancel;
    }
    // Counts the calls, so that a test can tell that finishing the construction twice loads the
    // form once.
    void Loaded() override {
        TForm::Loaded();
        ++LoadedCount;
        Events.push_back("Loaded");
    }
    // The controls belong to the form, so these pointers are valid only as long as it is.
    TTestEdit* Edit1;
    TTestEdit* Edit2;
    TTestButton* OKBtn;
    TTestButton* CancelBtn;
    int LoadedCount = 0;
    std::vector<std::string> Events;
};

class FormsTest : public ::testing::Test {
protected:
    TFormDriver Driver;
    // Create has already run Loaded and OnCreate when this returns. A test that needs a handler in
    // place for OnCreate has to build the form with NewComponent and call AfterConstruction
    // itself.
    TDialogForm* NewDialog() {
        auto* f = TCustomForm::Create<TDialogForm>(Application);
        forms.push_back(f);
        return f;
    }
    void TearDown() override {
        // Frees what is still listed, so a test that has freed a listed form must clear the list
        // first or the form would be freed twice.
        for (auto* f : forms) f->Free();
        Driver.RunPending();
    }
    std::vector<TCustomForm*> forms;
};

TEST_F(FormsTest, TabMovesFocusInTabOrderAndFocusMessagesCarryTheOtherHandle) {
    TDialogForm* f = NewDialog();
    std::vector<TWinControl*> order;
    // The script is only stored here; it runs once ShowModal below has shown the form.
    Driver.AnswerWith([&](TCustomForm& form) {
        Driver.Type("Disk 1");
        EXPECT_TRUE(Driver.Grab(static_cast<TWinControl&>(form),
                                std::string(KORVANE_BUILD_DIR) + "/dialog-grab.png"));
        order.push_back(FindControl(GetFocus()));
        // Showing the form focuses Edit1. Four Tabs then go to Edit2, OK, Cancel and round to
        // Edit1, and Shift+Tab wraps back to Cancel, which gives six entries.
        for (int i = 0; i < 4; ++i) {
            Driver.Key(VK_TAB);
            order.push_back(FindControl(GetFocus()));
        }
        Driver.Key(VK_TAB, ssShift);
        order.push_back(FindControl(GetFocus()));
        Driver.Key(VK_ESCAPE);
    });
    EXPECT_EQ(f->ShowModal(), mrCancel);
    std::vector<TWinControl*> expected{f->Edit1, f->Edit2, f->OKBtn, f->CancelBtn, f->Edit1, f->CancelBtn};
    EXPECT_EQ(order, expected);

    // Edit1 gets the focus again when Tab wraps round, so its log may hold more than two of these
    // messages; only the first two are looked at.
    auto e1 = f->Edit1->Only({WM_SETFOCUS, WM_KILLFOCUS});
    ASSERT_GE(e1.size(), 2u);
    EXPECT_EQ(e1[0].Msg, WM_SETFOCUS);
    EXPECT_EQ(e1[1].Msg, WM_KILLFOCUS);
    EXPECT_EQ(e1[1].WParam, f->Edit2->Handle());  // the window gaining the focus
    auto e2 = f->Edit2->Only({WM_SETFOCUS, WM_KILLFOCUS});
    ASSERT_GE(e2.size(), 2u);
    EXPECT_EQ(e2[0].Msg, WM_SETFOCUS);
    EXPECT_EQ(e2[0].WParam, f->Edit1->Handle());  // the window losing it
    // The second entry is Edit2 losing the focus, so its WParam names the next control in tab
    // order.
    EXPECT_EQ(e2[1].WParam, f->OKBtn->Handle());
}

TEST_F(FormsTest, EnterPressesTheDefaultButtonAndEscapeTheCancelButton) {
    struct Case {
        int Key;
        TModalResult Expected;
        int OkClicks, CancelClicks;
    };
    for (Case c : {Case{VK_RETURN, mrOk, 1, 0}, Case{VK_ESCAPE, mrCancel, 0, 1}}) {
        // Each key gets a new dialog, so the click counts start from zero and show that the other
        // button was not pressed.
        TDialogForm* f = NewDialog();
        Driver.AnswerWith([&](TCustomForm&) {
            Driver.Type("ab");
            Driver.Key(c.Key);
        });
        EXPECT_EQ(f->ShowModal(), c.Expected);
        EXPECT_EQ(f->Edit1->Text(), "ab");  // typed characters went to the focused edit
        EXPECT_EQ(f->OKBtn->Clicks, c.OkClicks);
        EXPECT_EQ(f->CancelBtn->Clicks, c.CancelClicks);
        EXPECT_FALSE(f->Visible());
        // The dialog key was taken by the form: the edit saw neither its key-down nor a character.
        for (const auto& m : f->Edit1->Only({WM_KEYDOWN, WM_CHAR}))
            EXPECT_NE(m.WParam, static_cast<WPARAM>(c.Key));
    }
    // The driver's list runs on across both passes: entry 0 is the dialog ended by Enter, entry 1
    // the one ended by Escape.
    ASSERT_EQ(Driver.Shown.size(), 2u);
    EXPECT_EQ(Driver.Shown[0].Kind, "form");
    EXPECT_EQ(Driver.Shown[0].ClassName, "TDialogForm");
    EXPECT_EQ(Driver.Shown[0].Answer, mrOk);
    EXPECT_EQ(Driver.Shown[1].Answer, mrCancel);
}

TEST_F(FormsTest, ControlThatWantsAllKeysKeepsEnterAndAcceleratorsNeedAltInsideEdits) {
    TDialogForm* f = NewDialog();
    // Without DLGC_WANTALLKEYS Enter would press the default OK button and close the form before
    // the rest of the script had run.
    f->Edit1->DlgCode = DLGC_WANTALLKEYS | DLGC_WANTCHARS;
    Driver.AnswerWith(
        [&](TCustomForm&) {
            Driver.Key(VK_RETURN);  // the edit keeps it
            Driver.Type("c");       // a character for the edit, not the "&Cancel" accelerator
            // Checked while the form is still open: neither Enter nor the plain character has
            // pressed a button.
            EXPECT_EQ(f->ModalResult(), mrNone);
            Driver.Key('C', ssAlt);  // Alt+C is the accelerator
        },
        mrNone);
    EXPECT_EQ(f->ShowModal(), mrCancel);
    EXPECT_EQ(f->Edit1->Text(), "c");
    EXPECT_EQ(f->CancelBtn->Clicks, 1);
    auto keys = f->Edit1->Only({WM_KEYDOWN});
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys[0].WParam, static_cast<WPARAM>(VK_RETURN));
    auto sys = f->Edit1->Only({WM_SYSKEYDOWN, WM_SYSCHAR});
    ASSERT_EQ(sys.size(), 1u);  // the accelerator ate the WM_SYSCHAR
    EXPECT_EQ(sys[0].Msg, WM_SYSKEYDOWN);
    EXPECT_EQ(sys[0].WParam, static_cast<WPARAM>('C'));
    EXPECT_TRUE(static_cast<uint32_t>(sys[0].LParam) & (1u << 29));  // context code: Alt held
}

TEST_F(FormsTest, ShowModalReturnsTheModalResultOfTheButtonPressed) {
    for (TModalResult r :
         {mrOk, mrCancel, mrAbort, mrRetry, mrIgnore, mrYes, mrNo, mrAll, mrNoToAll, mrYesToAll}) {
        TDialogForm* f = NewDialog();
        // Replaces the mrOk set by the constructor. mrNone is not among the values tried, because
        // it means that there is no result yet and would leave the form open.
        f->OKBtn->ModalResult = r;
        Driver.AnswerWith([&](TCustomForm&) { Driver.Click(*f->OKBtn); });
        EXPECT_EQ(f->ShowModal(), r);
    }
    // Pins two of the numbers, so that renumbering the constants is noticed even though the loop
    // above would still pass.
    EXPECT_EQ(mrYes, 6);
    EXPECT_EQ(mrYesToAll, 10);
}

TEST_F(FormsTest, CloseQueryCanRefuseAndCloseGivesCancel) {
    TDialogForm* f = NewDialog();
    int queries = 0;
    std::vector<TCloseAction> actions;
    // The first call compares 1 > 1 and refuses; the second compares 2 > 1 and allows the close.
    f->OnCloseQuery = [&](TObject*, bool& CanClose) { CanClose = ++queries > 1; };  // refuses once
    f->OnClose = [&](TObject*, TCloseAction& Action) { actions.push_back(Action); };
    // Close asks for mrCancel; the refusal keeps the form open, so the answer's fallback closes it.
    Driver.AnswerWith([&](TCustomForm& form) { form.Close(); }, mrAbort);
    EXPECT_EQ(f->ShowModal(), mrAbort);
    // One query comes from Close and one from the fallback mrAbort, so a result set from outside
    // has to pass OnCloseQuery as well.
    EXPECT_EQ(queries, 2);
    // OnClose does not run for the refused attempt, hence a single entry. caHide is the action a
    // form proposes when nothing changes it.
    EXPECT_EQ(actions, std::vector<TCloseAction>{caHide});

    // With no OnCloseQuery to refuse, the same Close call ends the loop with mrCancel.
    TDialogForm* g = NewDialog();
    Driver.AnswerWith([&](TCustomForm& form) { form.Close(); });
    EXPECT_EQ(g->ShowModal(), mrCancel);
}

TEST_F(FormsTest, LifecycleEventsRunInOrderAndLoadedOnce) {
    std::vector<std::string> events;
    // NewComponent stops short of AfterConstruction, which leaves the form loading and gives the
    // test time to attach OnCreate before it fires.
    auto* f = NewComponent<TDialogForm>(Application);
    forms.push_back(f);
    EXPECT_TRUE(f->ComponentState() & csLoading);
    EXPECT_TRUE(f->Edit1->ComponentState() & csLoading);  // components set up in code are loading too
    f->OnCreate = [&](TObject*) { events.push_back("Create"); };
    f->OnShow = [&](TObject*) { events.push_back("Show"); };
    f->OnActivate = [&](TObject*) { events.push_back("Activate"); };
    f->OnHide = [&](TObject*) { events.push_back("Hide"); };
    f->OnClose = [&](TObject*, TCloseAction&) { events.push_back("Close"); };
    f->OnDestroy = [&](TObject* s) {
        // Freed through Free/Release: the form is still whole here.
        events.push_back("Destroy " + static_cast<TDialogForm*>(s)->Edit1->ClassName());
    };
    // The second call must do nothing: LoadedCount stays 1 and "Create" is recorded once.
    f->AfterConstruction();
    f->AfterConstruction();
    EXPECT_EQ(f->LoadedCount, 1);
    EXPECT_FALSE(f->Edit1->ComponentState() & csLoading);
    f->Show();
    Driver.RunPending();
    EXPECT_EQ(Screen->ActiveForm(), f);
    EXPECT_EQ(FindControl(GetFocus()), f->Edit1);  // the first control in tab order
    // Close only hides the form, so it can still be released. Release leaves the freeing to a
    // queued message, which RunPending delivers.
    f->Close();
    f->Release();
    Driver.RunPending();  // CM_RELEASE frees it
    // The form is gone by now, and TearDown would free it again if it stayed listed.
    forms.clear();
    EXPECT_EQ(events,
              (std::vector<std::string>{"Create", "Show", "Activate", "Close", "Hide", "Destroy TTestEdit"}));
    // Only the pointer value is compared; f must not be dereferenced any more.
    for (int i = 0; i < Screen->FormCount(); ++i) EXPECT_NE(Screen->Forms(i), f);
}

TEST_F(FormsTest, ModalFormDisablesTheOtherFormsUntilItCloses) {
    TDialogForm* owner = NewDialog();
    owner->Show();
    TDialogForm* modal = NewDialog();
    // Starts as true, so that the check below fails if the script never runs.
    bool ownerEnabledDuring = true;
    Driver.AnswerWith([&](TCustomForm&) {
        ownerEnabledDuring = IsWindowEnabled(owner->Handle());
        Driver.Key(VK_RETURN);
    });
    EXPECT_EQ(modal->ShowModal(), mrOk);
    EXPECT_FALSE(ownerEnabledDuring);
    EXPECT_TRUE(IsWindowEnabled(owner->Handle()));
    // The owner was shown with Show and is still visible; ShowModal accepts only a form that is
    // not shown yet.
    EXPECT_THROW(owner->ShowModal(), EInvalidOperation);  // already visible
}

TEST_F(FormsTest, BringToFrontActivatesAShownFormAndItsFocusedControl) {
    TDialogForm* back = NewDialog();
    TDialogForm* front = NewDialog();
    std::vector<std::string> events;
    for (TDialogForm* f : {back, front}) {
        // Copied into the handlers, because they run long after this loop variable has gone.
        const std::string name = f == back ? "back" : "front";
        f->OnActivate = [&events, name](TObject*) { events.push_back(name + " activated"); };
        f->OnDeactivate = [&events, name](TObject*) { events.push_back(name + " deactivated"); };
    }
    back->Show();
    // Edit2 is not the first control in tab order, so finding the focus there later shows that the
    // form remembered it and did not just pick its first control.
    back->Edit2->SetFocus();
    front->Show();
    Driver.RunPending();
    ASSERT_EQ(Screen->ActiveForm(), front);
    // Drops the activations caused by showing the two forms; only the change made by BringToFront
    // is to be compared.
    events.clear();

    back->BringToFront();
    Driver.RunPending();
    EXPECT_EQ(events, (std::vector<std::string>{"front deactivated", "back activated"}));
    EXPECT_EQ(GetActiveWindow(), back->Handle());
    EXPECT_EQ(Screen->ActiveForm(), back);
    EXPECT_TRUE(back->Active());
    EXPECT_FALSE(front->Active());
    EXPECT_EQ(FindControl(GetFocus()), back->Edit2) << "the control that had the focus gets it back";

    // Already in front: nothing happens again. Show on a shown form brings it to the front.
    events.clear();
    back->BringToFront();
    EXPECT_TRUE(events.empty());
    // No messages are run before the checks that follow, so the activation has to change within
    // the call itself.
    front->Show();
    EXPECT_EQ(Screen->ActiveForm(), front);
    EXPECT_EQ(events, (std::vector<std::string>{"back deactivated", "front activated"}));
}

TEST_F(FormsTest, BringToFrontLeavesHiddenFormsAndFormsBehindAModalOneAlone) {
    TDialogForm* hidden = NewDialog();
    TDialogForm* owner = NewDialog();
    hidden->Show();
    hidden->Hide();
    owner->Show();
    Driver.RunPending();
    ASSERT_EQ(Screen->ActiveForm(), owner);
    hidden->BringToFront();
    EXPECT_EQ(Screen->ActiveForm(), owner);
    EXPECT_FALSE(hidden->Visible());

    TDialogForm* modal = NewDialog();
    TCustomForm* activeDuring = nullptr;
    Driver.AnswerWith([&](TCustomForm&) {
        // The modal form has disabled the owner, so the call must not take the activation away
        // from it. The active form is noted here, inside the loop, because it changes again when
        // the modal form closes.
        owner->BringToFront();
        activeDuring = Screen->ActiveForm();
        Driver.Key(VK_ESCAPE);
    });
    EXPECT_EQ(modal->ShowModal(), mrCancel);
    EXPECT_EQ(activeDuring, modal);
}

// The active form going away in each way a form goes: the form active before it that is still shown
// and enabled becomes active once the leaving one is deactivated, and its control gets the focus
// back; forms hidden or disabled since are passed over.
TEST_F(FormsTest, WhenTheActiveFormGoesTheOneActiveBeforeItTakesOver) {
    // One way of leaving: its name for the failure trace, and the action applied to the active
    // form.
    struct TLeaving {
        const char* Way;
        std::function<void(TDialogForm&)> Leave;
    };
    const TLeaving ways[] = {
        {"hidden", [](TDialogForm& F) { F.Hide(); }},
        {"closed", [](TDialogForm& F) { F.Close(); }},
        {"closed and freed",
         [](TDialogForm& F) {
             // The default action would only hide the form; caFree makes Close free it too.
             F.OnClose = [](TObject*, TCloseAction& Action) { Action = caFree; };
             F.Close();
         }},
    };
    for (const TLeaving& way : ways) {
        SCOPED_TRACE(way.Way);
        std::vector<std::string> events;
        // Logs a form's activation changes under a name and hands the form back, so that it can
        // wrap the creation. Name is copied, as the handlers outlive the call.
        auto follow = [&events](TDialogForm* F, const std::string& Name) {
            F->OnActivate = [&events, Name](TObject*) { events.push_back(Name + " activated"); };
            F->OnDeactivate = [&events, Name](TObject*) { events.push_back(Name + " deactivated"); };
            return F;
        };
        TDialogForm* main = follow(NewDialog(), "main");
        TDialogForm* blocked = follow(NewDialog(), "blocked");
        TDialogForm* gone = follow(NewDialog(), "gone");
        // Not made with NewDialog, which would list it: in the last case this form frees itself,
        // and TearDown must not free it again.
        auto* top = follow(TCustomForm::Create<TDialogForm>(Application), "top");
        main->Show();
        // main is active first, then blocked, gone and top. Going back from top, gone is passed
        // over as hidden and blocked as disabled, which leaves main with the focus on its Edit2.
        main->Edit2->SetFocus();
        blocked->Show();
        blocked->SetEnabled(false);
        gone->Show();
        gone->Hide();
        top->Show();
        Driver.RunPending();
        ASSERT_EQ(Screen->ActiveForm(), top);
        events.clear();

        way.Leave(*top);
        Driver.RunPending();
        EXPECT_EQ(events, (std::vector<std::string>{"top deactivated", "main activated"}));
        EXPECT_EQ(GetActiveWindow(), main->Handle());
        EXPECT_EQ(Screen->ActiveForm(), main);
        EXPECT_TRUE(main->Active());
        EXPECT_EQ(FindControl(GetFocus()), main->Edit2);
        // After caFree the form no longer exists; in the other two cases it is merely hidden and
        // still has to be freed.
        if (std::string(way.Way) != "closed and freed") top->Free();
        for (TCustomForm* f : {static_cast<TCustomForm*>(main), static_cast<TCustomForm*>(blocked),
                               static_cast<TCustomForm*>(gone)})
            f->Free();
        // The forms are freed within the pass because their handlers refer to events, which ends
        // with it. Clearing the list keeps TearDown from freeing them again.
        forms.clear();
        Driver.RunPending();
    }
}

// A hidden form is not left as the active window (no form is active when no other is shown), and
// showing it again activates it again.
TEST_F(FormsTest, AHiddenFormIsNotLeftActiveAndShowingItAgainActivatesIt) {
    TDialogForm* f = NewDialog();
    int activations = 0;
    f->OnActivate = [&activations](TObject*) { ++activations; };
    f->Show();
    f->Hide();
    Driver.RunPending();
    EXPECT_NE(GetActiveWindow(), f->Handle());
    // Either no window is active or the active one is visible; which of the two depends on whether
    // other forms are shown.
    EXPECT_TRUE(GetActiveWindow() == 0 || IsWindowVisible(GetActiveWindow()));
    EXPECT_NE(Screen->ActiveForm(), f);
    EXPECT_FALSE(f->Active());
    f->Show();
    Driver.RunPending();
    // One activation for each Show; a form still taken for active after Hide would give only one.
    EXPECT_EQ(activations, 2);
    EXPECT_EQ(Screen->ActiveForm(), f);
    EXPECT_TRUE(f->Active());
}

// A modal form is deactivated once as it closes, then its owner is activated again, also when the
// focus was nowhere when the modal form was shown.
TEST_F(FormsTest, AModalFormHandsTheActivationBackToItsOwnerOnce) {
    for (const bool focusNowhere : {false, true}) {
        SCOPED_TRACE(focusNowhere ? "no focus before" : "focus before");
        TDialogForm* owner = NewDialog();
        TDialogForm* modal = NewDialog();
        std::vector<std::string> events;
        for (TDialogForm* f : {owner, modal}) {
            const std::string name = f == owner ? "owner" : "modal";
            f->OnActivate = [&events, name](TObject*) { events.push_back(name + " activated"); };
            f->OnDeactivate = [&events, name](TObject*) { events.push_back(name + " deactivated"); };
        }
        owner->Show();
        Driver.RunPending();
        // Takes the focus away from every window while the owner stays shown, so the way back to
        // it cannot rest on a remembered focus window.
        if (focusNowhere) SetFocus(0);
        events.clear();
        Driver.AnswerWith([&](TCustomForm&) { Driver.Key(VK_ESCAPE); });
        EXPECT_EQ(modal->ShowModal(), mrCancel);
        Driver.RunPending();
        // The whole list is compared, so a second deactivation of the modal form, or one that came
        // after the owner's activation, would fail.
        EXPECT_EQ(events, (std::vector<std::string>{"owner deactivated", "modal activated",
                                                    "modal deactivated", "owner activated"}));
        EXPECT_EQ(Screen->ActiveForm(), owner);
        // Asks only that the focus is somewhere on the owner, since in the second pass no control
        // of it had the focus before.
        EXPECT_TRUE(owner->ContainsControl(FindControl(GetFocus()))) << "the owner has the focus";
        owner->Free();
        modal->Free();
        forms.clear();
        Driver.RunPending();
    }
}

TEST_F(FormsTest, PositionClientSizeAndConstraints) {
    TDialogForm* f = NewDialog();
    // Set before Show, as the form is centred when it is shown.
    f->Position = poScreenCenter;
    f->Show();
    Driver.RunPending();
    EXPECT_EQ(f->ClientWidth(), 260);
    EXPECT_EQ(f->ClientHeight(), 110);
    // A dialog frame: 3 pixels on every side and a 19-pixel caption.
    EXPECT_EQ(f->Width(), 266);
    EXPECT_EQ(f->Height(), 135);
    EXPECT_EQ(f->Left(), (Screen->Width() - 266) / 2);
    EXPECT_EQ(f->Top(), (Screen->Height() - 135) / 2);
    // A minimum above the present width takes effect at once: 266 grows to 300. The later request
    // for 100 is raised to 300 too.
    f->Constraints().SetMinWidth(300);
    EXPECT_EQ(f->Width(), 300);
    f->SetWidth(100);
    EXPECT_EQ(f->Width(), 300);
}

TEST_F(FormsTest, UnhandledExceptionsBecomeAnErrorBoxExceptAbort) {
    // The error box takes its caption from the application's title.
    Application->Title = "Korvane";
    TDialogForm* f = NewDialog();
    // With mrNone a click runs OnClick without closing the form, so the script can go on to the
    // second button.
    f->OKBtn->ModalResult = mrNone;
    f->OKBtn->OnClick = [](TObject*) { throw EConvertError("'x' is not a valid integer value"); };
    f->CancelBtn->ModalResult = mrNone;
    f->CancelBtn->OnClick = [](TObject*) { Abort(); };
    // Answers are taken in the order things are shown: the form, then its error box.
    Driver.AnswerWith(
        [&](TCustomForm&) {
            Driver.Click(*f->OKBtn);
            Driver.Click(*f->CancelBtn);
        },
        mrIgnore);
    // Queued second, so it goes to the error box, which opens while the form's script is still
    // running.
    Driver.Answer(IDOK);
    EXPECT_EQ(f->ShowModal(), mrIgnore);
    // The form and one box: the EAbort raised by the second button shows nothing.
    ASSERT_EQ(Driver.Shown.size(), 2u);
    EXPECT_EQ(Driver.Shown[1].Kind, "message");
    // The box ends the message with a full stop that the exception's own text does not have.
    EXPECT_EQ(Driver.Shown[1].Text, "'x' is not a valid integer value.");
    EXPECT_EQ(Driver.Shown[1].Caption, "Korvane");
    EXPECT_EQ(Driver.Shown[1].Flags, MB_OK | MB_ICONSTOP);
    EXPECT_EQ(Driver.PendingAnswers(), 0u);
}

TEST_F(FormsTest, OnExceptionReplacesTheErrorBox) {
    std::string seen;
    Application->OnException = [&](TObject*, const std::exception& e) { seen = e.what(); };
    try {
        // HandleException works on the exception being handled, so it has to be called from within
        // a catch block.
        throw Exception("Disk full");
    } catch (...) {
        Application->HandleException(nullptr);
    }
    // The handler refers to the local seen and must not stay on the shared application object.
    Application->OnException = nullptr;
    EXPECT_EQ(seen, "Disk full");
    EXPECT_TRUE(Driver.Shown.empty());
}

TEST_F(FormsTest, CreateFormMakesTheFirstFormTheMainForm) {
    // A separate application object with its own main form and terminated flag. It owns the two
    // forms, so they are not listed for TearDown.
    TApplication app(nullptr);
    TDialogForm* first = nullptr;
    TDialogForm* second = nullptr;
    app.CreateForm(first);
    app.CreateForm(second);
    EXPECT_EQ(app.MainForm(), first);
    EXPECT_EQ(first->Owner(), &app);
    EXPECT_EQ(first->LoadedCount, 1);
    (void)second;

    // Run shows the main form and delivers messages until Terminate.
    int idles = 0;
    std::vector<UINT> posted;
    HWND w = AllocateHWnd([&](TMessage& m) { posted.push_back(m.Msg); });
    // Posted before Run starts, so that only Run's own loop can deliver it.
    PostMessage(w, WM_USER, 0, 0);
    // Idle comes once nothing is pending. Terminating here lets WM_USER arrive first and ends the
    // loop after a single idle call.
    app.OnIdle = [&](TObject*) {
        ++idles;
        app.Terminate();
    };
    app.Run();
    EXPECT_TRUE(app.Terminated());
    EXPECT_EQ(idles, 1);
    EXPECT_EQ(posted, std::vector<UINT>{WM_USER});
    EXPECT_TRUE(first->Visible());
    // CreateForm does not show a form; Run shows the main form only.
    EXPECT_FALSE(second->Visible());
    EXPECT_FALSE(Application->Terminated());  // the quit request went to the loop that ran
    DeallocateHWnd(w);
}

// The libraries below the user interface (archive readers) reach it through the core's hooks.
TEST_F(FormsTest, TheCoreHooksReachTheMessageBoxesAndTheScreenCursor) {
    // The answer has to be queued before the box is asked for, since AskMessageBox returns only
    // with a button.
    Driver.Answer(IDNO);
    EXPECT_EQ(AskMessageBox("Overwrite?", "Zip", MB_YESNO), IDNO);
    ASSERT_EQ(Driver.Shown.size(), 1u);
    EXPECT_EQ(Driver.Shown[0].Kind, "message");
    EXPECT_EQ(Driver.Shown[0].Text, "Overwrite?");
    EXPECT_EQ(Driver.Shown[0].Caption, "Zip");
    EXPECT_EQ(Driver.Shown[0].Flags, static_cast<uint32_t>(MB_YESNO));

    TCursor before = Screen->Cursor();
    // SetScreenCursor returns the cursor it replaces, which is how a caller can put the old one
    // back, as done two lines on.
    EXPECT_EQ(SetScreenCursor(crHourGlass), before);
    EXPECT_EQ(Screen->Cursor(), crHourGlass);
    EXPECT_EQ(SetScreenCursor(before), crHourGlass);
    EXPECT_EQ(Screen->Cursor(), before);
    PumpMessages();  // the application's pump; nothing waits
}

}  // namespace
}  // namespace framework
