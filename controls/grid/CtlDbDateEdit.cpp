/*
 * Binds a date edit to a dataset field through FDataLink, whose three notices drive it: a data
 * change shows the field, an editing change switches the edit between read-only and writable, and
 * an update request stores the text. Input goes the other way: a key, paste or popup first asks
 * the link for edit state, because the base edit takes no typing outside it. Leaving the control
 * with AutoUpdate on parses the text and has the link update the record. FFocused and FAlignment
 * together decide whether the base edit or this class paints the text.
 */
#include "controls/grid/CtlDbDateEdit.h"

#include <cmath>

#include "controls/grid/CtlDbPictureField.h"
#include "framework/data/Fields.h"
#include "framework/ui/Messages.h"
#include "platform/Beep.h"

namespace grid {

using namespace framework;
using namespace entry;

TCtlCustomDbDateEdit::TCtlCustomDbDateEdit(TComponent* AOwner) : TCtlCustomDateEdit(AOwner) {
    // Calls the base's version on purpose: this class's own SetReadOnly sets the link's flag.
    // EditingChange lifts this one when the record enters edit state.
    TCtlCustomDateEdit::SetReadOnly(true);
    ControlStyle |= csReplicatable;
    FDataLink.Control = this;
    FDataLink.OnDataChange = [this](TObject*) { DataChange(); };
    FDataLink.OnEditingChange = [this](TObject*) { EditingChange(); };
    FDataLink.OnUpdateData = [this](TObject*) { UpdateData(); };
}

TCtlCustomDbDateEdit::~TCtlCustomDbDateEdit() {
    // The callbacks hold this, so they go first; detaching the source then cannot call back into a
    // control being destroyed.
    FDataLink.OnDataChange = nullptr;
    FDataLink.OnEditingChange = nullptr;
    FDataLink.OnUpdateData = nullptr;
    FDataLink.SetDataSource(nullptr);
}

void TCtlCustomDbDateEdit::SetDataField(const std::string& Value) {
    try {
        FDataLink.SetFieldName(Value);
    } catch (...) {
        // A name that fails is not left half bound: the field name is emptied before the error
        // goes on to the caller.
        FDataLink.SetFieldName("");
        throw;
    }
}

void TCtlCustomDbDateEdit::SetDataSource(TDataSource* Value) {
    // Must come before the link changes, since DataSource() reads the link and would already
    // return the new source.
    if (DataSource()) DataSource()->RemoveFreeNotification(this);
    FDataLink.SetDataSource(Value);
    if (Value) Value->FreeNotification(this);
}

void TCtlCustomDbDateEdit::Notification(TComponent* AComponent, TOperation Operation) {
    TCtlCustomDateEdit::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent != nullptr && AComponent == DataSource()) SetDataSource(nullptr);
}

// Float fields count as dates, their value being read as a date-time number. Other types are shown
// by kind and reported read-only.
bool TCtlCustomDbDateEdit::DateField() const {
    TField* f = FDataLink.Field();
    return f != nullptr &&
           (f->DataType() == ftDate || f->DataType() == ftDateTime || f->DataType() == ftFloat);
}

bool TCtlCustomDbDateEdit::ReadOnly() const {
    if (FDataLink.Field() != nullptr && !DateField()) return true;
    return FDataLink.ReadOnly();
}

bool TCtlCustomDbDateEdit::IsButtonEnabled() const {
    if (ComponentState() & csDesigning) return true;
    // With AutoEdit the button works in browse state too, because PopupOpen puts the record into
    // edit state itself.
    return FDataLink.DataSource() != nullptr && (FDataLink.Editing() || FDataLink.DataSource()->AutoEdit);
}

// ---- Link notices ---------------------------------------------------------------------------------

void TCtlCustomDbDateEdit::DataChange() {
    // Showing the same text again (the record entering edit state) keeps the user's selection.
    const std::string before = Text();
    const int selStart = SelStart(), selLength = SelLength();
    ShowField();
    if (Text() == before) {
        SetSelStart(selStart);
        SetSelLength(selLength);
    }
}

void TCtlCustomDbDateEdit::ShowField() {
    TField* f = FDataLink.Field();
    if (f == nullptr) {
        FAlignment = taLeftJustify;
        SetText((ComponentState() & csDesigning) ? Name() : std::string());
        return;
    }
    if (f->Alignment != FAlignment) {
        FAlignment = f->Alignment;
        SetText("");
    }
    switch (f->DataType()) {
        case ftDate:
        case ftDateTime:
            if (f->IsNull())
                SetText("");
            else
                SetDate(std::floor(f->AsDateTime()));
            break;
        case ftFloat:
            if (f->IsNull())
                SetText("");
            else
                SetDate(std::floor(f->AsFloat()));
            break;
        default:
            SetText(CtlDbFieldKindText(*f));
            break;
    }
    // A freshly shown value counts as untouched, so Exit does not write it back.
    SetModified(false);
}

void TCtlCustomDbDateEdit::EditingChange() {
    TCtlCustomDateEdit::SetReadOnly(!FDataLink.Editing());
    if (Button() != nullptr) Button()->SetEnabled(IsButtonEnabled());
}

// Takes the time from the old value as its fraction: 100.6 gives 0.6, and with PreserveTime a
// typed day 103 is stored as 103.6, without it as 103. A null field counts as 0 and so has no time
// to keep.
void TCtlCustomDbDateEdit::StoreDate() {
    TField* f = FDataLink.Field();
    if (f == nullptr) return;
    const bool floatField = f->DataType() == ftFloat;
    const double old = f->IsNull() ? 0 : (floatField ? f->AsFloat() : f->AsDateTime());
    const double time = old - std::floor(old);
    auto put = [f, floatField](double V) {
        if (floatField)
            f->SetAsFloat(V);
        else
            f->SetAsDateTime(V);
    };
    if (!Trim(Text()).empty()) {
        TCtlCustomDateEdit::DoExit();  // parses; a text that is no date raises here
        double date = std::floor(GetDate());
        if (PreserveTime) date += time;
        // An empty text makes the field null unless there is a time to keep; then 100.6 becomes
        // 0.6, the time without a day.
        put(date);
    } else if (!PreserveTime || f->DataType() == ftDate || time == 0) {
        f->Clear();
    } else {
        put(time);
    }
}

void TCtlCustomDbDateEdit::UpdateData() {
    TField* f = FDataLink.Field();
    if (f == nullptr) return;
    if (DateField())
        StoreDate();
    else
        f->SetAsString(Text());
}

// ---- Editing --------------------------------------------------------------------------------------

void TCtlCustomDbDateEdit::PopupOpen() {
    TCtlCustomDateEdit::PopupOpen();
    FDataLink.Edit();
}

void TCtlCustomDbDateEdit::PopupClose(TObject* Sender) {
    TCtlCustomDateEdit::PopupClose(Sender);
    // Exit does nothing while the popup is open, so if the focus has gone elsewhere the leaving is
    // made up for here.
    if (!Focused()) Perform(CM_EXIT, 0, 0);
}

void TCtlCustomDbDateEdit::Change() {
    FDataLink.Modified();
    TCtlCustomDateEdit::Change();
}

void TCtlCustomDbDateEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
    // Editing starts before the edit takes the key (it is read-only outside edit state).
    if (Key == VK_DELETE || (Key == VK_INSERT && (Shift & ssShift))) FDataLink.Edit();
    TCtlCustomDateEdit::KeyDown(Key, Shift);
}

void TCtlCustomDbDateEdit::KeyPress(char& Key) {
    // Step keys skip the field's character check, as they change the date and are not entered as
    // text.
    const bool step = AllowIncDec && (Key == '+' || Key == '-');
    TField* f = FDataLink.Field();
    const auto c = static_cast<unsigned char>(Key);
    // A float field's own character check is for number text, not for the date typed here.
    if (!step && c >= 32 && f != nullptr && f->DataType() != ftFloat && !f->IsValidChar(Key)) {
        platform::MessageBeep(0);
        Key = 0;
        return;
    }
    // Esc drops the typed text by having the link show the field again, and the base edit never
    // sees the key.
    if (Key == 27) {
        FDataLink.Reset();
        SelectAll();
        Key = 0;
        return;
    }
    // Editing starts before the key is taken: the edit is read-only outside edit state, so a
    // key that puts the record into edit state is not lost.
    if (step || Key == '\b' || Key == 22 || Key == 24 || c >= 32) FDataLink.Edit();
    TCtlCustomDateEdit::KeyPress(Key);
    // A step is stored at once, without waiting for the control to be left. The check matters
    // where the source refused edit state.
    if (step && FDataLink.Editing()) StoreDate();
}

void TCtlCustomDbDateEdit::Paint() {
    // A copy (a data grid's other rows) shows the field's display text, however it is aligned.
    const bool Copy = ControlState & csPaintCopy;
    if (!Copy && (FAlignment == taLeftJustify || Focused())) {
        TCtlCustomDateEdit::Paint();
        return;
    }
    TCanvas& c = Canvas();
    c.Font.Assign(Font());
    TRect r = ClientRect();
    if (!Ctl3D() && BorderStyle == bsSingle) {
        c.Brush.Color = clWindowFrame;
        c.FrameRect(r);
        r = Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
    }
    c.Brush.Color = Color();
    c.Brush.Style = bsSolid;
    std::string text = Copy && Field() ? Field()->DisplayText() : Text();
    if (PasswordChar()) text.assign(text.size(), PasswordChar());
    const int border = BorderStyle == bsNone ? 0 : (Ctl3D() ? 1 : 2);
    // The low word of the EM_GETMARGINS result is the left margin, so this text starts where the
    // edit's own does.
    const int left = static_cast<int>(Perform(EM_GETMARGINS, 0, 0) & 0xFFFF) + border;
    const int width = c.TextWidth(text);
    // Right alignment leaves room for the button: client width 150, text 60, left 3 and button 17
    // give x = 68.
    const int x = FAlignment == taRightJustify ? ClientWidth() - width - left - GetButtonWidth() - 2
                  : FAlignment == taCenter     ? (ClientWidth() - width) / 2
                                               : left;
    c.TextRect(r, x, border, text);
}

void TCtlCustomDbDateEdit::SetFocused(bool Value) {
    // After a failed exit FFocused is still true, so the focus coming back stops here and the
    // Reset below does not wipe the text to be corrected.
    if (FFocused == Value) return;
    FFocused = Value;
    if (FAlignment != taLeftJustify) Invalidate();
    FDataLink.Reset();
}

void TCtlCustomDbDateEdit::Exit(TMessage& Message) {
    (void)Message;
    if (PopupIsOpen()) return;
    if (AutoUpdate) {
        // Read before DoExit, which parses the text and may alter the flag.
        const bool modified = Modified();
        // An unreadable date raises here, outside the try, so nothing reaches the field and
        // SetFocused(false) is not run.
        TCtlCustomDateEdit::DoExit();
        if (modified) {
            try {
                FDataLink.Modified();
                FDataLink.UpdateRecord();
            } catch (...) {
                SelectAll();
                if (CanFocus()) SetFocus();
                throw;
            }
        }
    }
    SetFocused(false);
}

void TCtlCustomDbDateEdit::Dispatch(TMessage& Message) {
    switch (Message.Msg) {
        case CM_ENTER:
            SetFocused(true);
            TCtlCustomDateEdit::Dispatch(Message);
            return;
        case CM_EXIT:
            // Not passed on to the base's Dispatch; Exit calls the base's DoExit itself.
            Exit(Message);
            return;
        case WM_CUT:
        case WM_PASTE:
            FDataLink.Edit();
            TCtlCustomDateEdit::Dispatch(Message);
            return;
        case CM_GETDATALINK:
            // Hands out the address of a member: the link still belongs to the control and is
            // valid only as long as it lives.
            Message.Result = reinterpret_cast<LRESULT>(&FDataLink);
            return;
        default:
            TCtlCustomDateEdit::Dispatch(Message);
    }
}

}  // namespace grid
