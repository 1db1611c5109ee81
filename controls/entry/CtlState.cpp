/*
 * Restores a form's window placement and a list of component properties when the form is created,
 * and writes them back as text when it closes or is destroyed. A state takes over three form
 * events in Loaded; the handlers reach its RestoreState and SaveState through Restore and Save.
 * Both bracket their store access with a counted open, so several states can share one store.
 * Property values pass through a filer that builds their names, and saving and restoring must
 * build them alike. An active state does not save until a restore has gone through.
 */
#include "controls/entry/CtlState.h"

#include <map>

#include "controls/entry/CtlMessages.h"
#include "framework/core/SysUtils.h"
#include "framework/ui/Messages.h"
#include "framework/ui/Windows.h"
#include "platform/ProgramFolder.h"
#include "platform/Registry.h"

namespace entry {

using namespace framework;

namespace {

constexpr uint32_t SCtlOnlyOnForms = 30337;
// How deep object-valued properties are followed (a font's properties are one level down).
constexpr int kMaxObjectDepth = 8;
// A window larger than this in either direction is taken for a damaged value.
constexpr int kMaxWindowExtent = 32767;

// Closes the store however the work ends.
struct TStoreUse {
    explicit TStoreUse(TCtlAbstractStore* S) : Store(S) { Store->OpenStore(); }
    ~TStoreUse() { Store->CloseStore(); }
    // A copy would close the store a second time for a single open, so copying is ruled out.
    TStoreUse(const TStoreUse&) = delete;
    TStoreUse& operator=(const TStoreUse&) = delete;
    TCtlAbstractStore* Store;
};

bool IsDesigning(const TComponent* C) {
    return (C->ComponentState() & csDesigning) != 0;
}

// The program file's name without folder and extension ("Korvane").
std::string ProgramBaseName() {
    std::string file = platform::GetModuleFileName();
    if (file.empty()) file = platform::kProgramFileName;
    // The folder goes first, so that a dot in a folder name is not taken for the extension. The
    // colon covers a path such as "C:Demo.exe", which has a drive but no slash.
    size_t slash = file.find_last_of("\\/:");
    if (slash != std::string::npos) file.erase(0, slash + 1);
    size_t dot = file.rfind('.');
    // Only the last extension is cut: "Demo.v2.exe" gives "Demo.v2". A name that begins with its
    // only dot stays whole, since cutting it would leave nothing.
    if (dot != std::string::npos && dot > 0) file.erase(dot);
    return file;
}

// The words of a text separated by blanks and commas.
std::vector<std::string> Words(const std::string& Text) {
    std::vector<std::string> words;
    std::string word;
    // Runs of separators yield no empty words: "10, 20,,30" gives "10", "20", "30". A value left
    // out therefore moves the later ones forward by one place.
    for (char c : Text) {
        if (c == ' ' || c == ',') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// Word Index (from 1) as an integer, else Default.
int32_t WordInt(const std::vector<std::string>& W, size_t Index, int32_t Default) {
    int32_t v;
    // Index is unsigned, so 0 has to be ruled out before 1 is subtracted. A missing word and a
    // word that is no integer both end at Default.
    if (Index < 1 || Index > W.size() || !TryStrToInt(W[Index - 1], v)) return Default;
    return v;
}

// A line "Component.Path": both parts trimmed and not empty.
bool SplitLine(const std::string& Line, std::string& Component, std::string& Path) {
    // The first dot divides the line, so the path may hold dots of its own: "Label1.Font.Size"
    // gives "Label1" and "Font.Size".
    size_t dot = Line.find('.');
    if (dot == std::string::npos) return false;
    Component = Trim(Line.substr(0, dot));
    Path = Trim(Line.substr(dot + 1));
    return !Component.empty() && !Path.empty();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Stores

TCtlAbstractStore::TCtlAbstractStore(TComponent* AOwner) : TCtlComponent(AOwner) {}

void TCtlAbstractStore::EraseSection(const std::string&) {}

void TCtlAbstractStore::OpenStore() {
    if (FOpenCount++ == 0) Open();
}

void TCtlAbstractStore::CloseStore() {
    // A close without an open is ignored. If the count fell to -1, the next OpenStore would find
    // it unequal to 0 and leave the store closed.
    if (FOpenCount <= 0) return;
    if (--FOpenCount == 0) Close();
}

int32_t TCtlAbstractStore::ReadInteger(const std::string& Section, const std::string& Name, int32_t Default) {
    int32_t v;
    // Default travels as text, so a missing value comes back as Default by the same path as a
    // stored one. Only text that does not convert reaches the last line.
    if (TryStrToInt(ReadString(Section, Name, IntToStr(Default)), v)) return v;
    return Default;
}

void TCtlAbstractStore::WriteInteger(const std::string& Section, const std::string& Name, int32_t Value) {
    WriteString(Section, Name, IntToStr(Value));
}

TCtlRegistryStore::TCtlRegistryStore(TComponent* AOwner) : TCtlAbstractStore(AOwner) {}

// Defined here because the header only declares TRegIniFile, and the unique_ptr needs the full
// type to delete it.
TCtlRegistryStore::~TCtlRegistryStore() = default;

std::string TCtlRegistryStore::KeyName() const {
    // The name is worked out at each call and not stored, so "C:\Apps\Demo.exe" gives
    // "Software\Demo" while FKeyName stays empty.
    if (FKeyName.empty() && !IsDesigning(this)) return "Software\\" + ProgramBaseName();
    return FKeyName;
}

// "\Software\Demo\" is kept as "Software\Demo"; backslashes inside the text stay. Text that is
// empty or holds nothing but backslashes clears the name, which brings KeyName back to its
// default.
void TCtlRegistryStore::SetKeyName(const std::string& Value) {
    size_t a = Value.find_first_not_of('\\');
    if (a == std::string::npos) {
        FKeyName.clear();
        return;
    }
    size_t b = Value.find_last_not_of('\\');
    FKeyName = Value.substr(a, b - a + 1);
}

// Key and root are taken at this moment. A change to either while the store is open has no effect
// until it is closed and opened again.
void TCtlRegistryStore::Open() {
    platform::HKEY root =
        RegistryRoot == rrLocalMachine ? platform::HKEY_LOCAL_MACHINE : platform::HKEY_CURRENT_USER;
    FRegIni = std::make_unique<platform::TRegIniFile>(KeyName(), root);
}

void TCtlRegistryStore::Close() {
    FRegIni.reset();
}

std::string TCtlRegistryStore::ReadString(const std::string& Section, const std::string& Name,
                                          const std::string& Default) {
    // Outside Open and Close there is no key object: reads give Default, and writes and erasures
    // do nothing.
    if (!FRegIni) return Default;
    return FRegIni->ReadString(Section, Name, Default);
}

void TCtlRegistryStore::WriteString(const std::string& Section, const std::string& Name,
                                    const std::string& Value) {
    if (!FRegIni) return;
    // A refused write becomes an exception. SaveProperty does not catch it, so the first failure
    // ends the whole save; the open count is still taken back on the way out, and Guarded reports
    // the error when a form event started the save.
    if (!FRegIni->WriteString(Section, Name, Value))
        throw ECtlStoreWriteError("Failed to set data for '" + Name + "'", Name);
}

void TCtlRegistryStore::EraseSection(const std::string& Section) {
    if (FRegIni) FRegIni->EraseSection(Section);
}

// ---------------------------------------------------------------------------------------------
// Filer and property list

TCtlDataFiler::TCtlDataFiler(TCtlAbstractStore* Store, const std::string& Section, const std::string& Prefix)
    : FStore(Store), FSection(Section), FPrefix(Prefix) {}

// The new filer shares store and section, but Prefix replaces the present one instead of being
// added to it. Callers going one level down must pass the full name so far.
std::unique_ptr<TCtlDataFiler> TCtlDataFiler::NewFiler(const std::string& Prefix) const {
    return std::make_unique<TCtlDataFiler>(FStore, FSection, Prefix);
}

void TCtlDataFiler::EraseSection(const std::string& Section) {
    if (FStore) FStore->EraseSection(Section);
}

std::string TCtlDataFiler::ReadString(const std::string& Section, const std::string& Name,
                                      const std::string& Default) {
    return FStore ? FStore->ReadString(Section, Name, Default) : std::string();
}

void TCtlDataFiler::WriteString(const std::string& Section, const std::string& Name,
                                const std::string& Value) {
    if (FStore) FStore->WriteString(Section, Name, Value);
}

TCtlPropertyList::TCtlPropertyList(TObject* Instance, const std::string& Prefix)
    : FItems(GetPropertyList(Instance, Prefix)) {}

// The result points into this list and is valid only as long as the list lives.
const TPropertyRef* TCtlPropertyList::Find(const std::string& Name) const {
    for (const TPropertyRef& r : FItems)
        if (CompareText(r.Path, Name) == 0) return &r;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// TCtlAbstractState

TCtlAbstractState::TCtlAbstractState(TComponent* AOwner) : TCtlComponent(AOwner) {
    // A null owner fails both casts and is refused as well.
    if (!dynamic_cast<TCustomForm*>(AOwner) && !dynamic_cast<TCustomFrame*>(AOwner))
        throw ECtlException(CtlGetMessage(SCtlOnlyOnForms));
}

TCtlAbstractState::~TCtlAbstractState() {
    // A form that is going away keeps what it has; a state freed alone gives the handlers back.
    if (FHookedForm && !(FHookedForm->ComponentState() & csDestroying)) {
        // The hooked handlers capture this object, so they must not stay on a form that lives on
        // after it.
        FHookedForm->OnCreate = std::move(FSaveFormCreate);
        FHookedForm->OnCloseQuery = std::move(FSaveFormCloseQuery);
        FHookedForm->OnDestroy = std::move(FSaveFormDestroy);
    }
}

TComponent* TCtlAbstractState::WorkForm() const {
    TComponent* owner = Owner();
    if (dynamic_cast<TCustomFrame*>(owner)) return owner->Owner();
    return owner;
}

std::string TCtlAbstractState::Section() const {
    // States on one form share the section named after its class unless a text is set. Their value
    // names have to differ there; the component state's begin with a component name and a dot.
    if (!FSection.empty()) return FSection;
    TComponent* form = WorkForm();
    return form ? form->ClassName() : std::string();
}

// The free notification is what brings the removal of the store to Notification; without it
// FStorage would be left pointing at a freed object. The old store is signed off before the new
// one is signed on.
void TCtlAbstractState::SetStorage(TCtlAbstractStore* Value) {
    if (FStorage == Value) return;
    if (FStorage) FStorage->RemoveFreeNotification(this);
    FStorage = Value;
    if (FStorage) FStorage->FreeNotification(this);
}

// When the store goes away, the state also turns inactive, so the form events still run the former
// handlers but no longer restore or save. Setting a new store later does not turn it active again.
void TCtlAbstractState::Notification(TComponent* AComponent, TOperation Operation) {
    TCtlComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FStorage) {
        FStorage = nullptr;
        FActive = false;
    }
}

void TCtlAbstractState::Loaded() {
    // Read before the inherited call, which may clear the loading flag. A state created in code
    // and not loaded from a form does not hook the events by this route.
    const bool wasLoading = (ComponentState() & csLoading) != 0;
    TCtlComponent::Loaded();
    if (wasLoading && !IsDesigning(this)) HookFormEvents();
}

// Former handlers are kept and called from the new ones, so several states on one form build a
// chain. With states A and B hooked in that order, creation runs the form's own handler, then A,
// then B; destruction runs B, then A, then the form's own handler.
void TCtlAbstractState::HookFormEvents() {
    auto* form = dynamic_cast<TCustomForm*>(WorkForm());
    // Hooking twice would store this state's own handlers as the former ones, and each would then
    // call itself without end.
    if (!form || FHookedForm) return;
    FHookedForm = form;
    FSaveFormCreate = form->OnCreate;
    FSaveFormCloseQuery = form->OnCloseQuery;
    FSaveFormDestroy = form->OnDestroy;
    form->OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
    form->OnCloseQuery = [this](TObject* Sender, bool& CanClose) { FormCloseQuery(Sender, CanClose); };
    form->OnDestroy = [this](TObject* Sender) { FormDestroy(Sender); };
}

// A failed restore must not keep the form from opening, nor a failed save keep it from closing.
// The handler is called inside the catch block, while the exception is still the current one.
template <class F>
void TCtlAbstractState::Guarded(F Work) {
    try {
        Work();
    } catch (...) {
        Application->HandleException(this);
    }
}

// The form's own handler runs first, so restored values win over the ones it sets.
void TCtlAbstractState::FormCreate(TObject* Sender) {
    if (FSaveFormCreate) FSaveFormCreate(Sender);
    if (FActive) Guarded([this] { Restore(); });
}

// The former handler may refuse the close, and then nothing is saved. FSaved is not looked at, so
// if the form stays open after all, the next close query saves the newer state.
void TCtlAbstractState::FormCloseQuery(TObject* Sender, bool& CanClose) {
    if (FSaveFormCloseQuery) FSaveFormCloseQuery(Sender, CanClose);
    if (CanClose && FActive) Guarded([this] { Save(); });
}

// Covers a form destroyed without a close query that saved. Saving comes before the form's own
// handler, which may free things whose values are to be kept.
void TCtlAbstractState::FormDestroy(TObject* Sender) {
    if (FActive && !FSaved) {
        FSavingOnDestroy = true;
        Guarded([this] { Save(); });
        // Guarded catches what Save raises, so this line is reached after a failed save too.
        FSavingOnDestroy = false;
    }
    if (FSaveFormDestroy) FSaveFormDestroy(Sender);
}

// FRestored is set only when RestoreState returns. If it raises, an active state does not save
// later, and the stored values are not overwritten with ones that were not restored. Clearing
// FSaved lets the coming destruction save again.
void TCtlAbstractState::Restore() {
    FSaved = false;
    RestoreState();
    FRestored = true;
    DoOnRestoreState();
}

void TCtlAbstractState::Save() {
    if (!FRestored && FActive) return;
    // Saved once for this closing, also when the writing failed: a form that could not save its
    // state at its close does not try (and say so) again as it goes.
    FSaved = true;
    SaveState();
    DoOnSaveState();
}

// Reached only when SaveState did not raise. The states here have ended their use of the store by
// then, so a handler that needs it must open it itself.
void TCtlAbstractState::DoOnSaveState() {
    if (OnSaveState) OnSaveState(this);
}

void TCtlAbstractState::DoOnRestoreState() {
    if (OnRestoreState) OnRestoreState(this);
}

// ---------------------------------------------------------------------------------------------
// TCtlFormState

namespace {

// The form's placement; a form without a window yet reports the bounds and state it keeps.
TWindowPlacement FormPlacement(TCustomForm* Form) {
    TWindowPlacement p;
    // The system's answer is preferred because its normal rectangle is the unmaximized one even
    // while the window is maximized or minimized.
    if (Form->HandleAllocated() && GetWindowPlacement(Form->Handle(), &p)) return p;
    p.rcNormalPosition = Form->NormalBounds();
    p.ptMaxPosition = Form->MaxPosition();
    p.showCmd = Form->WindowState() == wsMinimized   ? SW_SHOWMINIMIZED
                : Form->WindowState() == wsMaximized ? SW_SHOWMAXIMIZED
                                                     : SW_SHOWNORMAL;
    return p;
}

// The focus may go to a control whose every parent up to the form is visible and enabled (the
// form itself need not be shown yet).
bool MayTakeFocus(TWinControl* Control, TComponent* Form) {
    // The walk starts with the control itself and stops before the form, so a control on a hidden
    // page or disabled panel is refused while a form not yet shown does not matter.
    for (TControl* c = Control; c && c != Form; c = c->Parent())
        if (!c->Visible() || !c->Enabled()) return false;
    return true;
}

}  // namespace

TCtlFormState::TCtlFormState(TComponent* AOwner) : TCtlAbstractState(AOwner) {}

void TCtlFormState::RestoreState() {
    if (!Storage()) return;
    TStoreUse use(Storage());
    if (auto* form = dynamic_cast<TCustomForm*>(WorkForm())) {
        // Colour and default monitor are handled inside RestorePlacement, so their options take
        // effect only together with one of these two.
        if (Options & (fsState | fsPosition)) {
            // Coordinates saved at another screen scaling would not fit: with 96 stored and a form
            // at 120, the placement is skipped. A missing value defaults to the form's own figure
            // and passes.
            if (Storage()->ReadInteger(Section(), "PixelsPerInch", form->PixelsPerInch) ==
                form->PixelsPerInch)
                RestorePlacement(form);
        }
    }
    RestoreActiveControl(WorkForm());
    if (auto* form = dynamic_cast<TCustomForm*>(WorkForm())) FixMaximizedPosition(form);
}

void TCtlFormState::RestorePlacement(TCustomForm* Form) {
    const std::string section = Section();
    TCtlAbstractStore* store = Storage();
    TWindowPlacement p = FormPlacement(Form);
    // SetWindowPlacement also applies the show command. Hiding keeps the window from appearing
    // here; the show state is set further down.
    p.showCmd = SW_HIDE;
    if (Options & fsPosition) {
        p.flags = static_cast<uint32_t>(store->ReadInteger(section, "Flags", static_cast<int32_t>(p.flags)));
        const std::string normal = store->ReadString(section, "NormalPos", "");
        // Nothing has been saved yet, as on a first run, so the form keeps its designed placement
        // and the later steps are left out too.
        if (normal.empty()) return;
        // With another setting the form could compute its own place when shown, such as the screen
        // centre, and override the restored one.
        if (dynamic_cast<TForm*>(Form)) Form->Position = poDesigned;
        const std::vector<std::string> w = Words(normal);
        // Only the first two words, left and top, are used here, and the size stays as designed. A
        // word that does not convert leaves its coordinate alone.
        if (Options & fsNoSize) {
            Form->SetTop(WordInt(w, 2, Form->Top()));
            Form->SetLeft(WordInt(w, 1, Form->Left()));
        } else {
            TRect r;
            r.Left = WordInt(w, 1, Form->Left());
            r.Top = WordInt(w, 2, Form->Top());
            r.Right = WordInt(w, 3, Form->Left() + Form->Width());
            r.Bottom = WordInt(w, 4, Form->Top() + Form->Height());
            // A border the user cannot drag means the size belongs to the design. Stored
            // "10,20,410,320" on a form 300 wide and 200 high becomes 10,20,310,220.
            if (Form->BorderStyle() != bsSizeable && Form->BorderStyle() != bsSizeToolWin) {
                r.Right = r.Left + Form->Width();
                r.Bottom = r.Top + Form->Height();
            }
            // Differences taken in 64 bits: the words may lie anywhere in the 32-bit range.
            const int64_t width = int64_t{r.Right} - r.Left, height = int64_t{r.Bottom} - r.Top;
            // A stored "500,20,100,320" gives a width of -400 and is dropped, while the show state
            // below is still applied. A width of 0 is refused, a height of 0 is accepted.
            if (width > 0 && width <= kMaxWindowExtent && height >= 0 && height <= kMaxWindowExtent) {
                p.rcNormalPosition = r;
                SetWindowPlacement(Form->Handle(), &p);
            }
        }
    }
    if (Options & fsState) {
        // The default matches neither test below, so a missing show command leads to a normal
        // window.
        const int32_t show = store->ReadInteger(section, "ShowCmd", SW_HIDE);
        if (show == SW_SHOWMINIMIZED || show == SW_MINIMIZE) {
            if (Application && Form == Application->MainForm()) {
                // The main form is minimized through the application window. The message is
                // posted, not sent, so it is handled only when the message loop gets to it.
                PostMessage(Application->Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
                return;
            }
            Form->SetWindowState(wsMinimized);
        } else if (show == SW_SHOWMAXIMIZED) {
            Form->SetWindowState(wsMaximized);
        } else {
            Form->SetWindowState(wsNormal);
        }
    }
    if (Options & fsDefaultMonitor) {
        int32_t v;
        const std::string text = store->ReadString(section, "DefaultMonitor", "");
        // The range is checked before the cast, so a damaged number does not become an enum value
        // that does not exist.
        if (TryStrToInt(text, v) && v >= dmDesktop && v <= dmActiveForm)
            Form->DefaultMonitor = static_cast<TDefaultMonitor>(v);
    }
    if (Options & fsColor) Form->SetColor(store->ReadInteger(section, "Color", Form->Color()));
    Form->Update();
}

void TCtlFormState::RestoreActiveControl(TComponent* Form) {
    auto* form = dynamic_cast<TCustomForm*>(Form);
    if (!(Options & fsActiveControl) || !form) return;
    const std::string name = Storage()->ReadString(Section(), "ActiveControl", "");
    // The name is looked up among the form's own components, and one that is not a windowed
    // control is passed over, since it cannot take the focus.
    auto* control = dynamic_cast<TWinControl*>(form->FindComponent(name));
    if (control && MayTakeFocus(control, form)) form->SetActiveControl(control);
}

// Moves the top left corner of the maximized window outwards by the thickness of its border, so
// that the border falls outside the screen: a frame 4 wide and 4 high gives the position -4,-4. A
// form without a window is left alone, and asking for the handle here would create one.
void TCtlFormState::FixMaximizedPosition(TCustomForm* Form) {
    if (!Form->HandleAllocated() || (Form->ComponentState() & csLoading)) return;
    int x = 0, y = 0;
    switch (Form->BorderStyle()) {
        case bsNone:
            break;
        case bsSingle:
        case bsToolWindow:
            x = GetSystemMetrics(SM_CXBORDER);
            y = GetSystemMetrics(SM_CYBORDER);
            break;
        case bsSizeable:
        case bsSizeToolWin:
            x = GetSystemMetrics(SM_CXFRAME);
            y = GetSystemMetrics(SM_CYFRAME);
            break;
        case bsDialog:
            x = GetSystemMetrics(SM_CXDLGFRAME);
            y = GetSystemMetrics(SM_CYDLGFRAME);
            break;
    }
    TWindowPlacement p = FormPlacement(Form);
    p.ptMaxPosition = TPoint{-x, -y};
    // The placement carries a real show command this time, so applying it to a hidden form could
    // make it appear.
    if (Form->Visible()) SetWindowPlacement(Form->Handle(), &p);
}

void TCtlFormState::SaveState() {
    if (!Storage()) return;
    auto* form = dynamic_cast<TCustomForm*>(WorkForm());
    if (!form) return;
    // Opened only after the checks above, so a state without a store or form does not touch it.
    TStoreUse use(Storage());
    TCtlAbstractStore* store = Storage();
    const std::string section = Section();
    TWindowPlacement p = FormPlacement(form);
    // The flag tells the system to honour the stored position of the minimized child window.
    if (form->FormStyle() == fsMDIChild && form->WindowState() == wsMinimized) p.flags |= WPF_SETMINPOSITION;
    // Minimizing the program may show only in the application object and not in the main form's
    // own placement, so the show command is corrected here.
    if (Application && form == Application->MainForm() && Application->Minimized())
        p.showCmd = SW_SHOWMINIMIZED;
    const TRect& r = p.rcNormalPosition;
    store->WriteInteger(section, "Flags", static_cast<int32_t>(p.flags));
    store->WriteInteger(section, "ShowCmd", static_cast<int32_t>(p.showCmd));
    // The order left, top, right, bottom is the one RestorePlacement relies on when it takes words
    // 1 to 4.
    store->WriteString(section, "NormalPos", Format("%d,%d,%d,%d", {r.Left, r.Top, r.Right, r.Bottom}));
    store->WriteInteger(section, "PixelsPerInch", form->PixelsPerInch);
    if (Options & fsDefaultMonitor) store->WriteInteger(section, "DefaultMonitor", form->DefaultMonitor);
    store->WriteInteger(section, "Color", form->Color());
    if ((Options & fsActiveControl) && form->ActiveControl())
        store->WriteString(section, "ActiveControl", form->ActiveControl()->Name());
}

// ---------------------------------------------------------------------------------------------
// TCtlComponentState

TCtlComponentState::TCtlComponentState(TComponent* AOwner)
    : TCtlAbstractState(AOwner), FStoredProperties(std::make_unique<TStringList>()) {}

// The components may outlive this state and must not notify it once it is freed.
TCtlComponentState::~TCtlComponentState() {
    for (int i = 0; i < FStoredProperties->Count(); ++i)
        if (auto* c = dynamic_cast<TComponent*>(FStoredProperties->Objects(i)))
            c->RemoveFreeNotification(this);
}

void TCtlComponentState::SetStoredProperties(TStrings* Value) {
    FStoredProperties->Assign(Value);
    for (int i = 0; i < FStoredProperties->Count(); ++i)
        if (auto* c = dynamic_cast<TComponent*>(FStoredProperties->Objects(i))) c->FreeNotification(this);
    // While the form is still loading, the named components may not exist yet, and resolving now
    // would drop their lines. Loaded does it later.
    if (!(ComponentState() & csLoading)) ResolveLines();
}

void TCtlComponentState::Loaded() {
    TCtlAbstractState::Loaded();
    ResolveLines();
}

void TCtlComponentState::ResolveLines() {
    TComponent* owner = Owner();
    // Runs backwards so that deleting a line does not shift those still to be visited. Lines that
    // already carry a component are left as they are.
    for (int i = FStoredProperties->Count() - 1; i >= 0; --i) {
        if (FStoredProperties->Objects(i)) continue;
        std::string name, path;
        TComponent* c = nullptr;
        // The search is made in the direct owner. For a state on a frame that is the frame itself,
        // not the form that WorkForm gives.
        if (SplitLine(FStoredProperties->Get(i), name, path) && owner) c = owner->FindComponent(name);
        if (!c) {
            FStoredProperties->Delete(i);
            continue;
        }
        FStoredProperties->PutObject(i, c);
        c->FreeNotification(this);
    }
}

void TCtlComponentState::RefreshLines() {
    // Lines added at run time find their components here.
    ResolveLines();
    for (int i = FStoredProperties->Count() - 1; i >= 0; --i) {
        std::string name, path;
        auto* c = dynamic_cast<TComponent*>(FStoredProperties->Objects(i));
        // The attached component decides, not the written name: if Edit1 was renamed to Edit2,
        // "Edit1.Text" becomes "Edit2.Text", and values are read and written under the new name.
        if (c && SplitLine(FStoredProperties->Get(i), name, path))
            FStoredProperties->Put(i, c->Name() + "." + path);
        else
            FStoredProperties->Delete(i);
    }
}

void TCtlComponentState::Notification(TComponent* AComponent, TOperation Operation) {
    TCtlAbstractState::Notification(AComponent, Operation);
    if (Operation != opRemove || !FStoredProperties) return;
    // Several lines may belong to one component, so the loop goes on after the first match. A line
    // left behind would carry a pointer to a freed object.
    for (int i = FStoredProperties->Count() - 1; i >= 0; --i)
        if (FStoredProperties->Objects(i) == AComponent) FStoredProperties->Delete(i);
}

void TCtlComponentState::ForEachStoredProperty(
    TCtlDataFiler& Filer, const std::function<void(TCtlDataFiler&, const TPropertyRef&)>& Work) {
    // Must come first: afterwards each line carries a component and splits properly, which the
    // casts and the lookup below take for granted.
    RefreshLines();
    // One property list per component, however many of its properties are kept.
    std::map<TComponent*, TCtlPropertyList> lists;
    for (int i = 0; i < FStoredProperties->Count(); ++i) {
        auto* c = static_cast<TComponent*>(FStoredProperties->Objects(i));
        if (!lists.count(c)) lists.emplace(c, TCtlPropertyList(c));
    }
    for (int i = 0; i < FStoredProperties->Count(); ++i) {
        auto* c = static_cast<TComponent*>(FStoredProperties->Objects(i));
        std::string name, path;
        SplitLine(FStoredProperties->Get(i), name, path);
        const TPropertyRef* ref = lists.at(c).Find(path);
        // A path that names no property of the component is skipped, but its line stays in the
        // list.
        if (!ref) continue;
        // The prefix makes names unique within the section: "Edit1." and "Text" give "Edit1.Text".
        std::unique_ptr<TCtlDataFiler> own = Filer.NewFiler(c->Name() + ".");
        Work(*own, *ref);
    }
}

void TCtlComponentState::RestoreState() {
    if (!Storage()) return;
    TCtlDataFiler filer(Storage(), Section());
    TStoreUse use(Storage());
    try {
        ForEachStoredProperty(
            filer, [this](TCtlDataFiler& Own, const TPropertyRef& Ref) { RestoreProperty(Own, Ref, 0); });
    } catch (...) {
        // A damaged value costs only what it names; the window opens with the rest.
    }
}

void TCtlComponentState::RestoreProperty(TCtlDataFiler& Filer, const TPropertyRef& Ref, int Depth) {
    try {
        const TPropInfo& prop = *Ref.Prop;
        const std::string valueName = Filer.GetValueName(Ref.Path);
        if (prop.Kind == tkClass) {
            if (prop.GetObject) RestoreObject(Filer, prop.GetObject(Ref.Instance), valueName, Depth);
            return;
        }
        // The present text serves as the default of the read, so a missing value and an unchanged
        // one look the same and the setter is not called.
        const std::string current = GetPropText(Ref.Instance, prop);
        if (prop.Kind == tkVariant && current.empty()) return;
        const std::string stored = Filer.ReadString(Filer.Section(), valueName, current);
        // A missing value leaves the property as it stands.
        if (stored == current) return;
        const std::string text = Trim(stored);
        if (prop.Kind == tkInteger) {
            int64_t v = 0;
            int32_t v32;
            // Text that is no 32-bit integer leaves v at 0, and 0 is then set.
            if (TryStrToInt(text, v32)) v = v32;
            prop.SetOrd(Ref.Instance, v);
            return;
        }
        SetPropText(Ref.Instance, prop, text);
    } catch (...) {
        // One bad value skips only its own property.
    }
}

void TCtlComponentState::RestoreObject(TCtlDataFiler& Filer, TObject* Object, const std::string& ValueName,
                                       int Depth) {
    // A property that refers to a component is a link and not a part of this object, so it is not
    // followed. The depth limit also ends chains of objects that lead back to themselves; the
    // first object is met at depth 0, the last one followed at depth 7.
    if (!Object || dynamic_cast<TComponent*>(Object) || Depth >= kMaxObjectDepth) return;
    if (auto* lines = dynamic_cast<TStrings*>(Object)) {
        // String lists get a section of their own: "Memo1.Lines" in section "TMainForm" is read
        // from "TMainForm.Memo1.Lines", with "Count" and then "Item0", "Item1" and so on.
        const std::string section = Filer.Section() + "." + ValueName;
        int32_t count;
        if (TryStrToInt(Trim(Filer.ReadString(section, "Count", "0")), count) && count > 0 &&
            count <= CtlMaxStoredLines) {
            // The lines are gathered aside and assigned in one go, so an error while reading
            // leaves the present list untouched. A count outside the range does the same.
            TStringList read;
            for (int32_t i = 0; i < count; ++i) read.Add(Filer.ReadString(section, "Item" + IntToStr(i), ""));
            lines->Assign(&read);
        }
    }
    // The full value name becomes the prefix, with no dot added: "Label1.Font" and "Size" give
    // "Label1.FontSize". SaveObject must build the names in the same way.
    std::unique_ptr<TCtlDataFiler> sub = Filer.NewFiler(ValueName);
    TCtlPropertyList list(Object);
    for (int i = 0; i < list.Count(); ++i) RestoreProperty(*sub, list.Items(i), Depth + 1);
}

// Errors are not swallowed here as they are in RestoreState, so a failed write reaches the caller
// of Save.
void TCtlComponentState::SaveState() {
    if (!Storage()) return;
    TCtlDataFiler filer(Storage(), Section());
    TStoreUse use(Storage());
    ForEachStoredProperty(filer,
                          [this](TCtlDataFiler& Own, const TPropertyRef& Ref) { SaveProperty(Own, Ref, 0); });
}

void TCtlComponentState::SaveProperty(TCtlDataFiler& Filer, const TPropertyRef& Ref, int Depth) {
    const TPropInfo& prop = *Ref.Prop;
    const std::string valueName = Filer.GetValueName(Ref.Path);
    if (prop.Kind == tkClass) {
        if (prop.GetObject) SaveObject(Filer, prop.GetObject(Ref.Instance), valueName, Depth);
        return;
    }
    // Blanks at both ends are not kept. For kinds other than the text ones, an empty result is not
    // written, and an earlier stored value stays.
    const std::string text = Trim(GetPropText(Ref.Instance, prop));
    // Strings are written also when empty: an empty value is not a missing one.
    if (!text.empty() || prop.Kind == tkString || prop.Kind == tkLString || prop.Kind == tkWChar)
        Filer.WriteString(Filer.Section(), valueName, text);
}

void TCtlComponentState::SaveObject(TCtlDataFiler& Filer, TObject* Object, const std::string& ValueName,
                                    int Depth) {
    if (!Object || dynamic_cast<TComponent*>(Object) || Depth >= kMaxObjectDepth) return;
    if (auto* lines = dynamic_cast<TStrings*>(Object)) {
        const std::string section = Filer.Section() + "." + ValueName;
        // Old items go first: when a list shrinks from 5 lines to 2, "Item2" to "Item4" would
        // otherwise remain. An empty list writes nothing after this.
        Filer.EraseSection(section);
        if (lines->Count() > 0) {
            Filer.WriteString(section, "Count", IntToStr(lines->Count()));
            for (int i = 0; i < lines->Count(); ++i)
                Filer.WriteString(section, "Item" + IntToStr(i), lines->Get(i));
        }
    }
    // A string list is also an object with properties, so these are saved as well, in the filer's
    // own section and one level deeper.
    std::unique_ptr<TCtlDataFiler> sub = Filer.NewFiler(ValueName);
    TCtlPropertyList list(Object);
    for (int i = 0; i < list.Count(); ++i) SaveProperty(*sub, list.Items(i), Depth + 1);
}

}  // namespace entry
