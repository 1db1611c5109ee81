#include "app/ProgramEntry.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "app/MainUnit.h"
#include "app/SplashScreenForm.h"
#include "catalog/CatalogOperations.h"
#include "catalog/FormParts.h"
#include "catalog/Globals.h"
#include "catalog/MessageWindow.h"
#include "catalog/ProgressForm.h"
#include "controls/entry/CtlState.h"
#include "controls/kit/KitTipDlg.h"
#include "framework/core/Seams.h"
#include "framework/core/SysUtils.h"
#include "framework/core/Thread.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/ui/ExtCtrls.h"
#include "platform/Help.h"
#include "platform/Instance.h"
#include "platform/Shell.h"
#include "sysutil/UtSpawn.h"

namespace app {

using namespace framework;

namespace {
volatile std::sig_atomic_t gCloseRequested = 0;

void RequestClose(int) {
    gCloseRequested = 1;
}

// The handlers of the three end-of-session signals while the entry runs; the previous ones come
// back afterwards.
class TSessionEndSignals {
public:
    TSessionEndSignals() {
        gCloseRequested = 0;
        struct sigaction action {};
        action.sa_handler = RequestClose;
        sigemptyset(&action.sa_mask);
        sigset_t signals;
        sigemptyset(&signals);
        for (size_t i = 0; i < std::size(kSignals); ++i) {
            sigaction(kSignals[i], &action, &FPrevious[i]);
            sigaddset(&signals, kSignals[i]);
        }
        // One sent while the program was starting (blocked by whoever started it) is taken now.
        sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    }
    ~TSessionEndSignals() {
        for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &FPrevious[i], nullptr);
    }
    TSessionEndSignals(const TSessionEndSignals&) = delete;
    TSessionEndSignals& operator=(const TSessionEndSignals&) = delete;

private:
    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
    struct sigaction FPrevious[std::size(kSignals)]{};
};

// The place of this run's main window among the runs of the program on the screen: the first
// free of a few numbered locks, held for as long as the run lasts. A window opened while others
// run moves down and right by one step for each place before its own, as new windows cascade, so
// that it never hides the window of the run before it.
class TWindowPlace {
public:
    TWindowPlace() {
        bool anyLock = false;
        for (int n = 0; n < kPlaces; ++n) {
            auto lock = std::make_unique<platform::TNamedMutex>("KORVANE-WINDOW-" + std::to_string(n));
            if (!lock->Valid()) continue;
            anyLock = true;
            if (!lock->AlreadyExists()) {
                FLock = std::move(lock);
                FNumber = n;
                return;
            }
        }
        // Where no lock can be had at all (a program folder this run may not write), nothing tells
        // of other runs: the window goes where the user left it.
        FNumber = anyLock ? kPlaces : 0;
    }
    // Moves the main window by its place, staying on the screen. The place is this run's only: while
    // the window stays where it was put, it is saved at the place it was given (by the user, in an
    // earlier run), so that runs beside others never move it for the runs after them.
    void Apply(TMainForm& Form) const {
        if (FNumber == 0) return;
        const TPoint given{Form.Left(), Form.Top()};
        ApplyOffset(Form);
        const TPoint put{Form.Left(), Form.Top()};
        if (given.X == put.X && given.Y == put.Y) return;
        entry::TCtlFormState& state = *Form.FormState;
        state.OnSaveState = [&state, given, put](TObject*) {
            entry::TCtlAbstractStore* store = state.Storage();
            if (!store) return;
            store->OpenStore();
            const std::string section = state.Section();
            int left = 0, top = 0, right = 0, bottom = 0;
            const std::string saved = store->ReadString(section, "NormalPos", "");
            if (std::sscanf(saved.c_str(), "%d,%d,%d,%d", &left, &top, &right, &bottom) == 4 &&
                left == put.X && top == put.Y)
                store->WriteString(section, "NormalPos",
                                   Format("%d,%d,%d,%d", {given.X, given.Y, given.X + right - left,
                                                          given.Y + bottom - top}));
            store->CloseStore();
        };
    }

private:
    void ApplyOffset(TCustomForm& Form) const {
        const int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
        int left = Form.Left() + FNumber * step, top = Form.Top() + FNumber * step;
        if (left + Form.Width() > Screen->Width()) left = std::max(0, Screen->Width() - Form.Width());
        if (top + Form.Height() > Screen->Height()) top = std::max(0, Screen->Height() - Form.Height());
        if (left == Form.Left() && top == Form.Top()) {
            // No room to the bottom right: the step goes up and left instead.
            left = std::max(0, Form.Left() - FNumber * step);
            top = std::max(0, Form.Top() - FNumber * step);
        }
        Form.SetBounds(left, top, Form.Width(), Form.Height());
    }

    static constexpr int kPlaces = 8;
    std::unique_ptr<platform::TNamedMutex> FLock;
    int FNumber = 0;
};

// Frees a shared window and clears its global reference.
template <class T>
void FreeShared(T*& Form) {
    if (Form) Form->Free();
    Form = nullptr;
}
}  // namespace

void ProgramEntry(const std::function<void()>& Running) {
    TSessionEndSignals signals;
    catalog::LastCatalogedLabel = "";
    Application->Initialize();
    Application->ResetTerminated();
    Application->Title = "Korvane";
    // Failures the program can say in its own words (settings it could not save) are said so.
    catalog::InstallExceptionHandler();
    // Help requests go to the platform's help viewer; key words come as the address of their text.
    Application->SetHelpHandler([](const std::string& File, uint32_t Command, uintptr_t Data) {
        const bool keyed = Command == platform::HELP_KEY || Command == platform::HELP_PARTIALKEY ||
                           Command == platform::HELP_COMMAND;
        const char* key = keyed && Data ? reinterpret_cast<const char*>(Data) : "";
        return platform::WinHelp(File, Command, keyed ? 0 : static_cast<uint32_t>(Data), key);
    });
    // What the help viewer cannot show is said in the program's own message box.
    platform::SetHelpReporter([](const std::string& Text) { MessageDlg(Text, mtInformation, {mbOK}, 0); });
    // A file or help page whose opener gave up after the launch had returned: said as the launch's
    // own failure would have been, on the user-interface thread.
    platform::SetLateOpenFailureHandler([](const std::string& File, bool WebPage) {
        TThread::Synchronize(nullptr, [File, WebPage] {
            if (WebPage)
                MessageDlg(
                    "The help page " + File + " cannot be shown: no web browser is installed to show it.",
                    mtInformation, {mbOK}, 0);
            else
                catalog::ErrorBox("An Error Occurred While Attempting To Open The Selected File: " +
                                  sysutil::SpawnErrorReason(platform::ERROR_NO_ASSOCIATION, File));
        });
    });

    // A close request is taken once the message loop runs; a modal window open before (the folder
    // dialog of a first run) is cancelled first, so that the start-up can reach the loop.
    bool started = false;
    std::unique_ptr<TTimer, void (*)(TTimer*)> closeWatch(NewComponent<TTimer>(nullptr),
                                                          [](TTimer* Timer) { Timer->Free(); });
    closeWatch->SetInterval(100);
    closeWatch->SetOnTimer([&](TObject*) {
        if (!gCloseRequested) return;
        for (int i = 0; i < Screen->FormCount(); ++i)
            if (Screen->Forms(i)->Modal()) Screen->Forms(i)->SetModalResult(mrCancel);
    });

    auto* splash = TCustomForm::Create<TSplashScreenForm>(Application);
    splash->Show();
    Screen->SetCursor(crHourGlass);
    Application->ProcessMessages();
    // The pauses below hold the message loop: what is to be seen meanwhile goes on the screen now.
    PresentWindowNow(splash->Handle(), 2000);

    // The shared message window comes before the main form, whose making opens the tables: a wait
    // for another program or another Korvane meanwhile shows its box over the splash screen.
    catalog::Msg = TCustomForm::Create<catalog::TMsg>(Application);
    catalog::ShowWritesWaitingForReaders();
    catalog::ShowEngineWaits();
    Application->CreateForm(MainForm);
    const TWindowPlace place;
    place.Apply(*MainForm);
    Application->CreateForm(catalog::ProgressForm);
    Sleep(1000);

    MainForm->Show();
    MainForm->SetEnabled(false);
    Application->ProcessMessages();
    PresentWindowNow(MainForm->Handle(), 2000);
    PresentWindowNow(splash->Handle(), 0);
    Sleep(1000);
    MainForm->SetEnabled(true);

    splash->Free();
    Screen->SetCursor(crDefault);
    if (MainForm->Tips->ShowAtStart) MainForm->Tips->Execute();

    auto previousIdle = Application->OnIdle;
    Application->OnIdle = [&](TObject*) {
        if (!started) {
            started = true;
            if (Running) Running();
        }
        if (gCloseRequested && MainForm) {
            gCloseRequested = 0;
            MainForm->Close();
        }
    };
    try {
        Application->Run();
    } catch (...) {
        Application->OnIdle = previousIdle;
        throw;
    }
    Application->OnIdle = previousIdle;
    closeWatch.reset();

    FreeShared(MainForm);
    FreeShared(catalog::ProgressForm);
    FreeShared(catalog::Msg);
    Application->SetHelpHandler(nullptr);
    platform::SetHelpReporter(nullptr);
    platform::SetLateOpenFailureHandler(nullptr);
    Application->ResetTerminated();
}

}  // namespace app
