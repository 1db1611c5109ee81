/*
 * Shows message boxes, one-line input prompts and the file, font, colour, printer and folder
 * dialogs, and turns what the user did into a modal result or changed fields. Message texts end up
 * in a TMessageForm, which lays itself out in its constructor; the caller adjusts it, runs it
 * modally and frees it. Each Execute of a common dialog first offers itself to a process-wide
 * answerer and opens a real window only when none is set. Paths and strings cross the border
 * between the program's ANSI and Windows-path forms and Qt's forms through small helpers, so both
 * directions must stay in step.
 */
#include "framework/stdctrls/Dialogs.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QPushButton>
#include <algorithm>

#include "framework/core/SysUtils.h"
#include "platform/Beep.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace framework {

namespace {
// Shared by all common dialogs of the process. While it holds a callable, the Execute methods
// below take its answer in place of a window.
TCommonDialogAnswerer gDialogAnswerer;

// Program strings are ANSI, so they go through UTF-16 to reach Qt. QString::fromStdString would
// read the same bytes as UTF-8 and garble characters above 127.
QString Q(const std::string& S) {
    return QString::fromStdU16String(AnsiToUtf16(S));
}
// The inverse of Q, for text that comes back from a Qt dialog.
std::string A(const QString& S) {
    return Utf16ToAnsi(S.toStdU16String());
}

// The message form walks this array both to count its buttons and to place them, so the order here
// is their order from left to right. A button left out of it would never appear, even when it is
// in the caller's set.
constexpr TMsgDlgBtn kButtonOrder[] = {mbYes,    mbNo,  mbOK,      mbCancel,   mbAbort, mbRetry,
                                       mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp};
}  // namespace

// An ampersand marks the accelerator letter. "N&o to All" uses the o, which leaves the n to "&No"
// when both stand in one row.
std::string MsgDlgButtonCaption(TMsgDlgBtn B) {
    switch (B) {
        case mbYes:
            return "&Yes";
        case mbNo:
            return "&No";
        case mbOK:
            return "OK";
        case mbCancel:
            return "Cancel";
        case mbAbort:
            return "&Abort";
        case mbRetry:
            return "&Retry";
        case mbIgnore:
            return "&Ignore";
        case mbAll:
            return "&All";
        case mbNoToAll:
            return "N&o to All";
        case mbYesToAll:
            return "Yes to &All";
        case mbHelp:
            return "&Help";
    }
    // The switch has no default branch, so only a value outside the enumeration gets here, and its
    // button would have no caption.
    return "";
}

TModalResult MsgDlgButtonResult(TMsgDlgBtn B) {
    switch (B) {
        case mbYes:
            return mrYes;
        case mbNo:
            return mrNo;
        case mbOK:
            return mrOk;
        case mbCancel:
            return mrCancel;
        case mbAbort:
            return mrAbort;
        case mbRetry:
            return mrRetry;
        case mbIgnore:
            return mrIgnore;
        case mbAll:
            return mrAll;
        case mbNoToAll:
            return mrNoToAll;
        case mbYesToAll:
            return mrYesToAll;
        // Help has no modal result of its own: it gets mrNone, the value the show functions also
        // start from before there is any result.
        case mbHelp:
            return mrNone;
    }
    return mrNone;
}

std::string MsgDlgTypeCaption(TMsgDlgType T) {
    switch (T) {
        case mtWarning:
            return "Warning";
        case mtError:
            return "Error";
        case mtInformation:
            return "Information";
        case mtConfirmation:
            return "Confirm";
        case mtCustom:
            break;
    }
    // Reached by mtCustom through its break. The application's title stands in for a kind, or an
    // empty caption while there is no Application object.
    return Application ? Application->Title : "";
}

// The icon is drawn with fixed coordinates for a 32 by 32 square, so the size is set here and
// Paint does not scale to another one.
TMessageIcon::TMessageIcon(TComponent* AOwner, TMsgDlgType Kind) : TGraphicControl(AOwner), FKind(Kind) {
    FWidth = 32;
    FHeight = 32;
}

void TMessageIcon::Paint() {
    TCanvas& c = Canvas();
    c.Pen.Color = clBlack;
    c.Font.Name = "Arial";
    c.Font.Style = fsBold;
    c.Font.SetSize(16);
    // Centres the mark across the 32 pixels: a text 10 wide starts at x = 11. The brush is clear
    // during the output so that the letter's background does not cover the shape beneath, and
    // solid again afterwards for later fills.
    auto mark = [&](const std::string& Text, TColor Color, int Y) {
        c.Brush.Style = bsClear;
        c.Font.Color = Color;
        c.TextOut((32 - c.TextWidth(Text)) / 2, Y, Text);
        c.Brush.Style = bsSolid;
    };
    switch (FKind) {
        case mtWarning:
            c.Brush.Color = clYellow;
            c.Polygon({Point(15, 1), Point(16, 1), Point(31, 29), Point(0, 29)});
            mark("!", clBlack, 6);
            break;
        case mtError:
            c.Brush.Color = clRed;
            c.Ellipse(1, 1, 31, 31);
            // The cross is two thick white strokes over the red disc. The width goes back to 1
            // afterwards, since the pen belongs to the canvas and not to this branch.
            c.Pen.Color = clWhite;
            c.Pen.Width = 3;
            c.MoveTo(10, 10);
            c.LineTo(22, 22);
            c.MoveTo(22, 10);
            c.LineTo(10, 22);
            c.Pen.Width = 1;
            break;
        case mtInformation:
        case mtConfirmation:
            // A balloon: a white disc with a tail at the bottom left, the mark in blue.
            c.Brush.Color = clWhite;
            // The tail comes before the disc, whose fill then covers the tail's upper edge so that
            // the two read as one outline.
            c.Polygon({Point(6, 22), Point(4, 31), Point(14, 25)});
            c.Ellipse(1, 1, 31, 27);
            mark(FKind == mtInformation ? "i" : "?", clBlue, 2);
            break;
        case mtCustom:
            break;
    }
}

// Builds the whole dialog in dependency order: the text is measured first, the client size follows
// from the text, icon and button row, and the buttons are placed last because their position needs
// both the width and the bottom of the text.
TMessageForm::TMessageForm(TComponent* AOwner, const std::string& Msg, TMsgDlgType DlgType,
                           TMsgDlgButtons Buttons)
    : TForm(AOwner), FDlgType(DlgType), FButtons(Buttons), FMessage(Msg) {
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetCaption(MsgDlgTypeCaption(DlgType));
    constexpr int kMargin = 8, kButtonW = 75, kButtonH = 25, kGap = 6, kIcon = 40;
    // Without an icon the text starts at 8; with one it starts at 48, past the 40 pixels kept for
    // the icon and its gap.
    int left = DlgType == mtCustom ? kMargin : kMargin + kIcon;
    FLabel = NewComponent<TLabel>(this);
    FLabel->SetName("Message");
    FLabel->SetParent(this);
    // An ampersand in a message is plain text and must show as such, not underline the letter
    // after it.
    FLabel->SetShowAccelChar(false);
    FLabel->SetAutoSize(false);
    FLabel->SetWordWrap(false);
    FLabel->SetCaption(Msg);
    // The form is still being built, when a label does not size itself yet: the label takes the
    // size of its text here, measured with its own font. Long lines wrap at 400 pixels.
    auto widest = [this] {
        // Takes the widest of the label's current lines, so the same function serves before and
        // after wrapping.
        int w = 0;
        for (const std::string& line : FLabel->WrappedLines())
            w = std::max(w, FLabel->Canvas().TextWidth(line));
        return w;
    };
    int labelWidth = widest();
    if (labelWidth > 400) {
        // The width has to be set before wrapping is turned on, since it is what the lines break
        // at. Measuring again then shrinks the label to its longest wrapped line, which may be
        // well under 400.
        FLabel->SetWidth(400);
        FLabel->SetWordWrap(true);
        labelWidth = widest();
    }
    const int lineCount = static_cast<int>(FLabel->WrappedLines().size());
    FLabel->SetBounds(left, kMargin + 4, labelWidth, lineCount * FLabel->Canvas().TextHeight("Wg"));
    // A custom dialog gets no icon component at all, which matches the smaller left margin chosen
    // above.
    if (DlgType != mtCustom) {
        FIcon = NewComponent<TMessageIcon>(this, DlgType);
        FIcon->SetName("Image");
        FIcon->SetParent(this);
        FIcon->SetBounds(kMargin, kMargin, 32, 32);
    }

    // The default button is OK, else Yes, else Retry; the cancel button is Cancel, else No, else
    // OK. With OK alone both roles fall on the same button. If none of the candidates is in the
    // set, no button matches in the loop below and the role stays empty.
    TMsgDlgBtn def = Buttons.Contains(mbOK) ? mbOK : Buttons.Contains(mbYes) ? mbYes : mbRetry;
    TMsgDlgBtn cancel = Buttons.Contains(mbCancel) ? mbCancel : Buttons.Contains(mbNo) ? mbNo : mbOK;
    int count = 0;
    for (TMsgDlgBtn b : kButtonOrder)
        if (Buttons.Contains(b)) ++count;
    // Three buttons take 3 * 75 + 2 * 6 = 237 pixels. The max keeps an empty set from counting a
    // negative gap.
    int rowWidth = count * kButtonW + std::max(0, count - 1) * kGap;
    // The button row must clear both the text and the icon, whose lower edge is at 40. A single
    // short line ends above that, so there the icon decides.
    int textBottom = std::max(FLabel->Top() + FLabel->Height(), DlgType == mtCustom ? 0 : kMargin + 32);
    // The wider of text and button row wins. With an icon, a text of 100 pixels needs 48 + 100 + 8
    // = 156, but three buttons need 237 + 16 = 253, so the form is 253 wide and the row starts at
    // x = 8.
    int width = std::max(left + FLabel->Width() + kMargin, rowWidth + 2 * kMargin);
    SetClientSize(width, textBottom + 16 + kButtonH + kMargin);
    int x = (width - rowWidth) / 2;
    for (TMsgDlgBtn b : kButtonOrder) {
        if (!Buttons.Contains(b)) continue;
        TButton* button = NewComponent<TButton>(this);
        button->SetParent(this);
        button->SetCaption(MsgDlgButtonCaption(b));
        button->ModalResult = MsgDlgButtonResult(b);
        button->SetBounds(x, textBottom + 16, kButtonW, kButtonH);
        if (b == def) button->SetDefault(true);
        if (b == cancel) button->Cancel = true;
        // The default button also gets the focus when the form opens; SetDefaultButton keeps the
        // two together in the same way.
        if (b == def) SetActiveControl(button);
        // Remembers which component stands for which button, so that Button can find it after
        // construction.
        FButtonList.emplace_back(b, button);
        x += kButtonW + kGap;
    }
}

// Gives nullptr for a button the form was not built with, so callers must check unless they know
// the set.
TButton* TMessageForm::Button(TMsgDlgBtn B) const {
    for (const auto& [b, button] : FButtonList)
        if (b == B) return button;
    return nullptr;
}

void TMessageForm::SetDefaultButton(TMsgDlgBtn B) {
    TButton* chosen = Button(B);
    // A default that is not among the buttons is ignored, and the choice made in the constructor
    // stands.
    if (!chosen) return;
    // Visits all the buttons, so the one that was the default before loses the mark in the same
    // pass.
    for (const auto& [b, button] : FButtonList) button->SetDefault(button == chosen);
    SetActiveControl(chosen);
}

// The form is returned unshown so that callers can still change its caption, place or default
// button. Application is its owner, yet the callers here free it themselves once it has closed;
// otherwise each message would leave a form behind.
TMessageForm* CreateMessageDialog(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) {
    return TCustomForm::Create<TMessageForm>(Application, Msg, DlgType, Buttons);
}

namespace {
// Takes over the form: it is freed whether ShowModal returns or throws, and the caller must not
// touch it afterwards. The result is copied out before the form goes.
TModalResult ShowMessageDialog(TMessageForm* form) {
    TModalResult r = mrNone;
    try {
        r = form->ShowModal();
    } catch (...) {
        form->Free();
        throw;
    }
    form->Free();
    return r;
}
}  // namespace

TModalResult MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx,
                        TMsgDlgBtn DefaultButton) {
    (void)HelpCtx;
    TMessageForm* form = CreateMessageDialog(Msg, DlgType, Buttons);
    form->SetDefaultButton(DefaultButton);
    return ShowMessageDialog(form);
}

TModalResult MessageDlgPos(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx,
                           int X, int Y) {
    TMessageForm* form = CreateMessageDialog(Msg, DlgType, Buttons);
    (void)HelpCtx;
    if (X >= 0) form->SetLeft(X);
    if (Y >= 0) form->SetTop(Y);
    // One given coordinate is enough to give up centring, which would otherwise override it. A
    // negative X or Y means that side was not asked for, so -1, -1 leaves the dialog centred.
    if (X >= 0 || Y >= 0) form->Position = poDesigned;
    return ShowMessageDialog(form);
}

TModalResult MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx) {
    return MessageDlgPos(Msg, DlgType, Buttons, HelpCtx, -1, -1);
}

void ShowMessage(const std::string& Msg) {
    MessageDlg(Msg, mtCustom, {mbOK}, 0);
}

// Only packs its arguments into a request. ShowMessageBox does the rest, the same entry the open
// dialog uses for its questions.
int MessageBox(const std::string& Text, const std::string& Caption, uint32_t Flags) {
    TMessageBoxRequest r;
    r.Text = Text;
    r.Caption = Caption;
    r.Flags = Flags;
    return ShowMessageBox(r);
}

// Translates the flags of a Windows message box into a TMessageForm and its modal result back into
// a button ID. The icon sits in bits 4 to 7 and the button set in the low four bits, hence the two
// masks.
int ShowMessageBoxForm(const TMessageBoxRequest& Request) {
    TMsgDlgType kind = mtCustom;
    switch (Request.Flags & 0xF0) {
        case MB_ICONSTOP:
            kind = mtError;
            break;
        case MB_ICONQUESTION:
            kind = mtConfirmation;
            break;
        case MB_ICONWARNING:
            kind = mtWarning;
            break;
        case MB_ICONINFORMATION:
            kind = mtInformation;
            break;
        default:
            break;
    }
    // The buttons in the order the box shows them.
    std::vector<TMsgDlgBtn> order;
    switch (Request.Flags & 0x0F) {
        case MB_OKCANCEL:
            order = {mbOK, mbCancel};
            break;
        case MB_ABORTRETRYIGNORE:
            order = {mbAbort, mbRetry, mbIgnore};
            break;
        case MB_YESNOCANCEL:
            order = {mbYes, mbNo, mbCancel};
            break;
        case MB_YESNO:
            order = {mbYes, mbNo};
            break;
        case MB_RETRYCANCEL:
            order = {mbRetry, mbCancel};
            break;
        default:
            // MB_OK and any button code not listed above give a single OK button, so order is
            // never empty and indexing it below is valid.
            order = {mbOK};
            break;
    }
    uint32_t bits = 0;
    // The set is built from the enumeration values as bit positions, from the same list that is
    // used to look the buttons up later. That is why form->Button(b) cannot be null in the loop
    // below.
    for (TMsgDlgBtn b : order) bits |= 1u << b;
    const TMsgDlgButtons buttons = TMsgDlgButtons::FromBits(bits);
    TMessageForm* form = CreateMessageDialog(Request.Text, kind, buttons);
    TModalResult result = mrNone;
    try {
        form->SetCaption(Request.Caption.empty() ? Application->Title : Request.Caption);
        // The first button is the default, or the second with MB_DEFBUTTON2.
        const TMsgDlgBtn def = order[(Request.Flags & MB_DEFBUTTON2) && order.size() > 1 ? 1 : 0];
        // Replaces the default chosen by the form's constructor, which follows its own preference
        // and knows nothing of the flags.
        for (TMsgDlgBtn b : order) form->Button(b)->SetDefault(b == def);
        form->SetActiveControl(form->Button(def));
        result = form->ShowModal();
    } catch (...) {
        form->Free();
        throw;
    }
    form->Free();
    // The modal results of the dialog's buttons are the IDs of the box's buttons.
    for (TMsgDlgBtn b : order)
        if (MsgDlgButtonResult(b) == result) return static_cast<int>(result);
    // A result that belongs to none of the box's buttons, such as one from closing the form
    // another way, is reported as IDCANCEL.
    return IDCANCEL;
}

namespace {
// The comma expression exists for its side effect: initialising this constant registers
// ShowMessageBoxForm as the presenter for message box requests. The value itself is not read here.
const bool gMessageBoxFormInstalled = (SetMessageBoxPresenter(ShowMessageBoxForm), true);
}

bool MessageBeep(uint32_t Type) {
    return platform::MessageBeep(Type);
}

namespace {
// A prompt over a single edit field with OK and Cancel. The edit is public so that InputQuery can
// read the text before it frees the form.
class TInputQueryForm : public TForm {
public:
    TInputQueryForm(TComponent* AOwner, const std::string& ACaption, const std::string& APrompt,
                    const std::string& Value)
        : TForm(AOwner) {
        SetBorderStyle(bsDialog);
        Position = poScreenCenter;
        SetCaption(ACaption);
        SetClientSize(260, 100);
        Prompt = NewComponent<TLabel>(this);
        Prompt->SetParent(this);
        Prompt->SetBounds(8, 8, 240, 13);
        Prompt->SetCaption(APrompt);
        Edit = NewComponent<TEdit>(this);
        Edit->SetName("Edit");
        Edit->SetParent(this);
        Edit->SetBounds(8, 26, 244, 21);
        Edit->SetText(Value);
        Edit->SetMaxLength(255);
        // Ties the prompt to the edit, so an accelerator in the caller's prompt text leads to the
        // field.
        Prompt->SetFocusControl(Edit);
        auto* ok = NewComponent<TButton>(this);
        ok->SetParent(this);
        ok->SetCaption("OK");
        ok->ModalResult = mrOk;
        ok->SetDefault(true);
        ok->SetBounds(96, 64, 75, 25);
        auto* cancel = NewComponent<TButton>(this);
        cancel->SetParent(this);
        cancel->SetCaption("Cancel");
        cancel->ModalResult = mrCancel;
        cancel->Cancel = true;
        cancel->SetBounds(177, 64, 75, 25);
        SetActiveControl(Edit);
    }
    TLabel* Prompt;
    TEdit* Edit;
};
}  // namespace

// Value is both the initial text and the result. It is written only after OK, so a cancelled
// dialog or an exception leaves the caller's string as it was.
bool InputQuery(const std::string& ACaption, const std::string& APrompt, std::string& Value) {
    auto* form = TCustomForm::Create<TInputQueryForm>(Application, ACaption, APrompt, Value);
    bool ok = false;
    try {
        ok = form->ShowModal() == mrOk;
        if (ok) Value = form->Edit->Text();
    } catch (...) {
        form->Free();
        throw;
    }
    form->Free();
    return ok;
}

std::string InputBox(const std::string& ACaption, const std::string& APrompt, const std::string& ADefault) {
    std::string v = ADefault;
    // The return value can be ignored: after a cancel v still holds the default, which is what the
    // caller then gets.
    InputQuery(ACaption, APrompt, v);
    return v;
}

// ---------------------------------------------------------------------------------------------
// Common dialogs

void SetCommonDialogAnswerer(TCommonDialogAnswerer Answerer) {
    // Replaces the previous answerer for every dialog; passing an empty one brings the real
    // windows back.
    gDialogAnswerer = std::move(Answerer);
}
bool HasCommonDialogAnswerer() {
    return static_cast<bool>(gDialogAnswerer);
}

TCommonDialog::TCommonDialog(TComponent* AOwner) : TComponent(AOwner) {}

// Answered tells "nobody was asked" apart from "asked and refused", which both return false.
// Callers must look at it before they trust the result. OnShow and OnClose are raised around the
// answer, so handlers run although no window opens.
bool TCommonDialog::AskAnswerer(bool& Answered) {
    Answered = static_cast<bool>(gDialogAnswerer);
    if (!Answered) return false;
    if (OnShow) OnShow(this);
    bool r = gDialogAnswerer(*this);
    if (OnClose) OnClose(this);
    return r;
}

namespace {
// Both an empty path and one that cannot be resolved give an empty string, which the callers treat
// as having no starting folder.
std::string NativeOf(const std::string& WindowsPath) {
    if (WindowsPath.empty()) return "";
    platform::TNativePath p;
    if (platform::ResolveWindowsPath(WindowsPath, p)) return p.Native;
    return "";
}

// "Text files (*.txt)|*.txt|All files|*.*" in the form the platform's dialog takes.
QStringList QtFilters(const std::string& Filter) {
    QStringList r;
    std::vector<std::string> parts;
    size_t start = 0;
    // Splits at every bar and keeps empty parts. An empty filter yields one empty part, which
    // forms no pair, so the result is an empty list.
    while (start <= Filter.size()) {
        size_t bar = Filter.find('|', start);
        parts.push_back(Filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    // Goes by pairs of description and masks; a last part without a partner is dropped.
    // "Sources|*.c;*.h" becomes "Sources (*.c *.h)", because Qt separates masks with spaces.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string masks = parts[i + 1];
        std::replace(masks.begin(), masks.end(), ';', ' ');
        r << Q(parts[i] + " (" + masks + ")");
    }
    return r;
}
}  // namespace

TOpenDialog::TOpenDialog(TComponent* AOwner)
    : TCommonDialog(AOwner), FFiles(std::make_unique<TStringList>()) {}
TOpenDialog::~TOpenDialog() = default;

// The last step before a choice counts, for answered and real dialogs alike. It completes the name
// and may ask about overwriting; false means the choice is not taken.
bool TOpenDialog::Accept() {
    if (FileName.empty()) return false;
    // A name without an extension takes the default one.
    size_t slash = FileName.find_last_of("\\/:");
    // The search for a dot starts after the last separator, so one in a folder name does not
    // count. For "C:\my.dir\report" it starts at index 10, finds none, and the default extension
    // is added.
    size_t dot = FileName.find('.', slash == std::string::npos ? 0 : slash + 1);
    if (!DefaultExt.empty() && dot == std::string::npos) FileName += "." + DefaultExt;
    // An answerer may set just FileName. The list then gets that name, so that it is not empty
    // after a success.
    if (FFiles->Count() == 0) FFiles->Add(FileName);
    if (IsSave() && (Options & ofOverwritePrompt) &&
        platform::GetFileAttributes(FileName) != platform::INVALID_FILE_ATTRIBUTES) {
        TMessageBoxRequest q;
        q.Caption = DisplayTitle();
        q.Text = FileName + " already exists.\nDo you want to replace it?";
        q.Flags = MB_YESNO | MB_ICONWARNING;
        if (ShowMessageBox(q) != IDYES) return false;
    }
    return true;
}

bool TOpenDialog::Execute() {
    FFiles->Clear();
    bool answered;
    bool ok = AskAnswerer(answered);
    // A choice the system cannot reach is said, and the dialog comes back for another.
    for (bool again = !answered; again;) {
        again = false;
        // Qt widgets cannot be created before a QApplication exists, so this has to come ahead of
        // the dialog.
        EnsureGuiApplication();
        QFileDialog d(nullptr, Q(DisplayTitle()));
        d.setAcceptMode(IsSave() ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        d.setFileMode(IsSave()                         ? QFileDialog::AnyFile
                      : (Options & ofAllowMultiSelect) ? QFileDialog::ExistingFiles
                                                       : QFileDialog::ExistingFile);
        // Qt's own overwrite question is switched off because Accept asks it, and only when
        // ofOverwritePrompt is set. Otherwise the user could be asked twice.
        d.setOption(QFileDialog::DontConfirmOverwrite, true);
        QStringList filters = QtFilters(Filter);
        if (!filters.isEmpty()) {
            d.setNameFilters(filters);
            // FilterIndex counts from 1 while the list counts from 0. An index out of range
            // selects nothing and leaves Qt's own choice.
            if (FilterIndex >= 1 && FilterIndex <= filters.size())
                d.selectNameFilter(filters[FilterIndex - 1]);
        }
        std::string dir = NativeOf(InitialDir);
        if (!dir.empty()) d.setDirectory(QString::fromStdString(dir));
        if (!FileName.empty()) {
            // Only the bare name is preselected; the folder comes from InitialDir.
            size_t slash = FileName.find_last_of("\\/:");
            d.selectFile(Q(slash == std::string::npos ? FileName : FileName.substr(slash + 1)));
        }
        if (OnShow) OnShow(this);
        ok = d.exec() == QDialog::Accepted;
        if (OnClose) OnClose(this);
        if (ok) {
            // indexOf gives -1 for a filter not in the list, which becomes 0 and is raised to 1,
            // so FilterIndex never falls below the first filter.
            FilterIndex = std::max(1, static_cast<int>(filters.indexOf(d.selectedNameFilter())) + 1);
            std::string outside;
            for (const QString& f : d.selectedFiles()) {
                const std::string native = f.toStdString();
                const std::string windows = platform::NativeToWindowsPath(native);
                if (windows.empty()) {
                    // Only the first unreachable file is kept for the message, but a single one is
                    // enough to reject the whole selection below.
                    if (outside.empty()) outside = platform::NativeNameToAnsi(native);
                    continue;
                }
                FFiles->Add(windows);
            }
            if (!outside.empty()) {
                // The system reaches files through its drives only: say so rather than drop the choice.
                FFiles->Clear();
                TMessageBoxRequest q;
                q.Caption = DisplayTitle();
                q.Text = outside + "\nlies on no drive of the drive map; choose a file on one of its drives.";
                q.Flags = MB_OK | MB_ICONSTOP;
                ShowMessageBox(q);
                again = true;
                continue;
            }
            if (FFiles->Count() > 0) FileName = FFiles->Get(0);
            // A file not to be replaced after all: the dialog again, for another name.
            if (!Accept()) {
                again = true;
                continue;
            }
        }
        if (ok) return true;
    }
    // Reached with an answerer's result or after a cancel. A cancel has ok false and skips Accept.
    // A refused answer simply fails, as there is no window to bring back.
    return ok && Accept();
}

TFontDialog::TFontDialog(TComponent* AOwner) : TCommonDialog(AOwner) {}

bool TFontDialog::Execute() {
    bool answered;
    bool ok = AskAnswerer(answered);
    if (answered) return ok;
    EnsureGuiApplication();
    // The current font is copied into a QFont as the starting point, and the chosen one is copied
    // back field by field. Cancelling returns before the first of those writes, so FFont stays as
    // it was.
    QFont f(Q(FFont.Name), FFont.Size());
    f.setBold(FFont.Style & fsBold);
    f.setItalic(FFont.Style & fsItalic);
    f.setUnderline(FFont.Style & fsUnderline);
    f.setStrikeOut(FFont.Style & fsStrikeOut);
    QFont chosen = QFontDialog::getFont(&ok, f, nullptr, Q(DisplayTitle()));
    if (!ok) return false;
    FFont.Name = A(chosen.family());
    FFont.SetSize(chosen.pointSize());
    FFont.Style = static_cast<TFontStyles>((chosen.bold() ? fsBold : 0) | (chosen.italic() ? fsItalic : 0) |
                                           (chosen.underline() ? fsUnderline : 0) |
                                           (chosen.strikeOut() ? fsStrikeOut : 0));
    return true;
}

TColorDialog::TColorDialog(TComponent* AOwner)
    : TCommonDialog(AOwner), FCustomColors(std::make_unique<TStringList>()) {}
TColorDialog::~TColorDialog() = default;

bool TColorDialog::Execute() {
    bool answered;
    bool ok = AskAnswerer(answered);
    if (answered) return ok;
    EnsureGuiApplication();
    // Custom colours "ColorA".."ColorP" = hex RRGGBB, to and from the platform dialog's slots.
    for (int i = 0; i < 16 && i < QColorDialog::customCount(); ++i) {
        std::string v = FCustomColors->Values(std::string("Color") + static_cast<char>('A' + i));
        if (v.empty() || v == "FFFFFFFF") continue;
        // The text has red first: "FF8000" gives red 255, green 128 and blue 0. This is the
        // reverse of TColor, which keeps red in the lowest byte.
        uint32_t rgb = static_cast<uint32_t>(std::stoul(v, nullptr, 16));
        QColorDialog::setCustomColor(i, QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    }
    uint32_t c = ColorToRGB(Color);
    // The toolkit's own dialog, whose parts the options can reach. It always opens in its full form
    // (cdFullOpen) and picks any solid colour (cdSolidColor, cdAnyColor).
    QColorDialog dialog(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    dialog.setWindowTitle(Q(DisplayTitle()));
    dialog.setOption(QColorDialog::DontUseNativeDialog, true);
    // cdFullOpen wins when both options are set.
    if ((Options & cdPreventFullOpen) && !(Options & cdFullOpen)) {
        // No colours of the user's own making: the picker, the colour's figures and the buttons
        // that add a colour to the custom ones or take one from the screen are left out.
        for (QWidget* w : dialog.findChildren<QWidget*>()) {
            const QString name = QString::fromLatin1(w->metaObject()->className());
            const bool button = qobject_cast<QPushButton*>(w) && !w->parent()->inherits("QDialogButtonBox");
            if (name.endsWith("QColorPicker") || name.endsWith("QColorLuminancePicker") ||
                name.endsWith("QColorShower") || button)
                w->hide();
        }
    }
    if (Options & cdShowHelp) {
        if (auto* box = dialog.findChild<QDialogButtonBox*>()) {
            const int context = HelpContext;
            QObject::connect(box->addButton(QDialogButtonBox::Help), &QPushButton::clicked, [context] {
                if (Application) Application->HelpContext(context);
            });
        }
    }
    if (dialog.exec() != QDialog::Accepted) return false;
    const QColor chosen = dialog.selectedColor();
    if (!chosen.isValid()) return false;
    // Puts red back into the lowest byte: red 255, green 128, blue 0 gives 0x0080FF.
    Color = static_cast<TColor>(chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16));
    // Custom colours are written back only after an accepted dialog. Each takes six hex digits,
    // which fit the eight-byte buffer with their terminator.
    for (int i = 0; i < 16 && i < QColorDialog::customCount(); ++i) {
        QColor q = QColorDialog::customColor(i);
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X%02X%02X", q.red(), q.green(), q.blue());
        FCustomColors->SetValue(std::string("Color") + static_cast<char>('A' + i), hex);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Printer dialogs

TPrinterSetupForm::TPrinterSetupForm(TComponent* AOwner, TPrinterDialogBase& Dialog) : TForm(AOwner) {
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetCaption(Dialog.DisplayTitle());
    SetClientSize(320, 186);
    auto label = [&](const std::string& Caption, int Top, TWinControl* Focus) {
        auto* l = NewComponent<TLabel>(this);
        l->SetParent(this);
        l->SetCaption(Caption);
        l->SetBounds(8, Top, 80, 13);
        // Lets the label's accelerator move the focus to the list beside it.
        l->SetFocusControl(Focus);
    };
    PrinterList = NewComponent<TComboBox>(this);
    label("&Printer:", 12, PrinterList);
    PrinterList->SetName("PrinterList");
    PrinterList->SetParent(this);
    PrinterList->SetStyle(csDropDownList);
    PrinterList->SetBounds(88, 8, 224, 21);
    for (const std::string& name : Dialog.Printers) PrinterList->Items().Add(name);
    PrinterList->SetItemIndex(Dialog.PrinterIndex);

    auto* group = NewComponent<TGroupBox>(this);
    group->SetParent(this);
    group->SetCaption("Orientation");
    group->SetBounds(8, 40, 304, 64);
    Portrait = NewComponent<TRadioButton>(this);
    Portrait->SetName("Portrait");
    Portrait->SetParent(group);
    Portrait->SetCaption("P&ortrait");
    Portrait->SetBounds(12, 18, 120, 17);
    Landscape = NewComponent<TRadioButton>(this);
    Landscape->SetName("Landscape");
    Landscape->SetParent(group);
    Landscape->SetCaption("&Landscape");
    Landscape->SetBounds(12, 40, 120, 17);
    (Dialog.Orientation == poPortrait ? Portrait : Landscape)->SetChecked(true);

    PaperList = NewComponent<TComboBox>(this);
    label("Pape&r:", 120, PaperList);
    PaperList->SetName("PaperList");
    PaperList->SetParent(this);
    PaperList->SetStyle(csDropDownList);
    PaperList->SetBounds(88, 116, 224, 21);
    // The list position doubles as the paper's enumeration value, here and in Store, so the
    // entries must stay in the order of TPrinterPaper, without gaps.
    for (TPrinterPaper p : {ppLetter, ppLegal, ppA4}) PaperList->Items().Add(PaperName(p));
    PaperList->SetItemIndex(Dialog.Paper);

    auto* ok = NewComponent<TButton>(this);
    ok->SetName("OkBtn");
    ok->SetParent(this);
    ok->SetCaption("OK");
    ok->ModalResult = mrOk;
    ok->SetDefault(true);
    ok->SetBounds(156, 152, 75, 25);
    auto* cancel = NewComponent<TButton>(this);
    cancel->SetName("CancelBtn");
    cancel->SetParent(this);
    cancel->SetCaption("Cancel");
    cancel->ModalResult = mrCancel;
    cancel->Cancel = true;
    cancel->SetBounds(237, 152, 75, 25);
    SetActiveControl(PrinterList);
}

void TPrinterSetupForm::Store(TPrinterDialogBase& Dialog) const {
    // With nothing selected the index is -1; the dialog then keeps the value it came with. The
    // paper list is treated the same way.
    if (PrinterList->ItemIndex() >= 0) Dialog.PrinterIndex = PrinterList->ItemIndex();
    Dialog.Orientation = Landscape->Checked() ? poLandscape : poPortrait;
    if (PaperList->ItemIndex() >= 0) Dialog.Paper = static_cast<TPrinterPaper>(PaperList->ItemIndex());
}

// Works on a copy: the printer's settings are read into the dialog's fields, an answerer or the
// form edits those, and they go back to the printer only after OK and Accept. A cancel therefore
// leaves the printer untouched.
bool TPrinterDialogBase::Execute() {
    TPrinter& printer = Printer();
    Printers.clear();
    for (int i = 0; i < printer.Printers().Count(); ++i) Printers.push_back(printer.Printers().Get(i));
    PrinterIndex = printer.PrinterIndex();
    Orientation = printer.Orientation();
    Paper = printer.Paper();
    bool answered;
    bool ok = AskAnswerer(answered);
    if (!answered) {
        auto* form = TCustomForm::Create<TPrinterSetupForm>(Application, *this);
        try {
            if (OnShow) OnShow(this);
            ok = form->ShowModal() == mrOk;
            // Must happen before the form is freed, since Store reads its controls.
            if (ok) form->Store(*this);
            if (OnClose) OnClose(this);
        } catch (...) {
            form->Free();
            throw;
        }
        form->Free();
    }
    if (!ok || !Accept()) return false;
    // The printer index first: an index outside the list raises before anything has changed.
    printer.SetPrinterIndex(PrinterIndex);
    printer.SetOrientation(Orientation);
    printer.SetPaper(Paper);
    return true;
}

bool TPrintDialog::Accept() {
    // The limits matter only for a page range. With MinPage 1 and MaxPage 10, a request for pages
    // 0 to 50 becomes 1 to 10; a MaxPage of 0 sets no upper limit.
    if (PrintRange == prPageNums) {
        FromPage = std::max(FromPage, MinPage);
        if (MaxPage > 0) ToPage = std::min(ToPage, MaxPage);
    }
    return true;
}

bool TSelectDirectoryDialog::Execute() {
    bool answered;
    bool ok = AskAnswerer(answered);
    // An answerer that agrees but names no folder counts as a cancel.
    if (answered) return ok && !Directory.empty();
    EnsureGuiApplication();
    // The dialog opens in the current Directory, or in Root when there is none.
    std::string start = NativeOf(Directory.empty() ? Root : Directory);
    QString chosen = QFileDialog::getExistingDirectory(nullptr, Q(Caption), QString::fromStdString(start));
    if (chosen.isEmpty()) return false;
    Directory = platform::NativeToWindowsPath(chosen.toStdString());
    return true;
}

// Directory gives the starting folder and receives the chosen one; it is left alone when the
// dialog is cancelled.
bool SelectDirectory(const std::string& Caption, const std::string& Root, std::string& Directory) {
    TSelectDirectoryDialog d(nullptr);
    d.Caption = Caption;
    d.Root = Root;
    d.Directory = Directory;
    if (!d.Execute()) return false;
    Directory = d.Directory;
    return true;
}

}  // namespace framework
