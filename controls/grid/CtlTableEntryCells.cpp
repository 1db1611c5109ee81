/*
 * Edits and paints grid cells by way of two entry fields that the cell owns. Messages for the
 * editor pass through HandleMessage first, which diverts the grid's keys and focus changes to the
 * cell and leaves the rest to the field. StartEditing loads a value into the editor and shows it,
 * CanStopEditing checks or undoes the input, and StopEditing saves and hides. Painting loads the
 * value into the other field and hands its text to the string cell. Either field pointer may
 * become nil during the cell's life, so users of them test first.
 */
#include "controls/grid/CtlTableEntryCells.h"

#include <cassert>

#include "controls/entry/CtlMessages.h"

namespace grid {

using namespace framework;

namespace {
// Upper limit on the text taken from the painting field, applied before blanks are trimmed.
constexpr int MaxShortString = 255;
constexpr const char* DefaultPictureMask = "XXXXXXXXXXXXXXX";

// The cast matters where char is signed: a byte such as 0xE9 would otherwise be -23 and count as a
// control character, and accented letters at the ends of a text would be trimmed away.
bool IsBlankOrControl(char C) {
    return static_cast<unsigned char>(C) <= 32;
}
}  // namespace

// ---- Editors ----

bool TCtlEntryCellEditor::HandleMessage(entry::TCtlBaseEntryField& Field, TMessage& M,
                                        const std::function<void(TMessage&)>& Inherited) {
    // A result of false lets WndProc run the field's own handling afterwards. Cases that need that
    // handling first call Inherited themselves and return true, so that it runs only once.
    switch (M.Msg) {
        case WM_CHAR:
            return M.WParamLo() == VK_TAB;  // dropped
        case WM_GETDLGCODE:
            // The field's own answer has to be in M.Result before the flags are added to it. They
            // keep dialog navigation from taking Tab, or all keys, before the editor sees them.
            Inherited(M);
            if (FCell->TableTabToArrow()) M.Result |= DLGC_WANTTAB;
            if (FCell->TableEnterToArrow()) M.Result |= DLGC_WANTALLKEYS;
            return true;
        case CM_WANTSPECIALKEY: {
            // A dialog key the grid requires (Escape closes the editor) is not the form's; an editor
            // that is always open has nothing to close, and leaves Escape to the form.
            TMessage Down{WM_KEYDOWN, M.WParam, M.LParam, 0};
            // The key is put to the filter as a key-down message, so that this answer agrees with
            // what the WM_KEYDOWN case will do with the same key.
            TWMKey Key{Down};
            M.Result = FCell->FilterTableKey(Key) == okcRequired && !FCell->TableAlwaysEditing() ? 1 : 0;
            return true;
        }
        case WM_KEYDOWN: {
            TWMKey Key{M};
            const uint16_t Code = Key.CharCode();
            switch (FCell->FilterTableKey(Key)) {
                case okcWanted:
                    // Of the keys the grid would merely like to have, only those that move up or
                    // down are passed on, and only when the input is valid. The others, and these
                    // with invalid input, stay with the field.
                    if ((Code == VK_PRIOR || Code == VK_NEXT || Code == VK_UP || Code == VK_DOWN) &&
                        Field.IsValid()) {
                        FCell->ForwardKey(Code, M.LParam);
                        return true;
                    }
                    return false;
                case okcRequired:
                    // Escape puts the old value back before the grid hears of the key, so the grid
                    // finds an undone editor. Required keys are forwarded without asking whether
                    // the input is valid.
                    if (Code == VK_ESCAPE) Field.Restore();
                    FCell->ForwardKey(Code, M.LParam);
                    return true;
                default:
                    return false;
            }
        }
        case WM_SETFOCUS:
            Inherited(M);
            FCell->PostToTable(TM_EDITORFOCUSED, M.WParam, 0);
            return true;
        case WM_KILLFOCUS:
            // The field finishes losing the focus before LastError is read, so the grid is told
            // the error state as it stands afterwards.
            Inherited(M);
            FCell->PostToTable(TM_EDITORUNFOCUSED, M.WParam, Field.LastError());
            return true;
        default:
            return false;
    }
}

// The editors call this when the caret leaves either end of the field. No key message lies behind
// such a move, hence the 0 for its LParam.
void TCtlEntryCellEditor::PostArrow(uint16_t Key) const {
    FCell->ForwardKey(Key, 0);
}

// The lambda names the base class explicitly; a plain virtual call to WndProc would come straight
// back here and never end.
void TCtlTCNumericFieldEdit::WndProc(TMessage& M) {
    if (!HandleMessage(*this, M, [this](TMessage& X) { entry::TCtlNumericField::WndProc(X); }))
        entry::TCtlNumericField::WndProc(M);
}

void TCtlTCPictureFieldEdit::WndProc(TMessage& M) {
    if (!HandleMessage(*this, M, [this](TMessage& X) { entry::TCtlPictureField::WndProc(X); }))
        entry::TCtlPictureField::WndProc(M);
}

// ---- The common cell ----

TCtlTCBaseEntryField::TCtlTCBaseEntryField(TComponent* AOwner) : TCtlTCBaseString(AOwner) {}

TCtlTCBaseEntryField::~TCtlTCBaseEntryField() {
    // The owned fields go with the cell; forget them first so that their removal finds nothing.
    FEdit = nullptr;
    FPaint = nullptr;
}

// Both fields come from the same CreateEditor, so they are of one kind and format alike. The call
// has to come from the constructors of the derived classes, because CreateEditor is still pure
// virtual while this base is being constructed.
void TCtlTCBaseEntryField::CreateFields() {
    FEdit = CreateEditor(this);
    FEdit->SetVisible(false);
    FPaint = CreateEditor(this);
    FPaint->SetVisible(false);
}

void TCtlTCBaseEntryField::Notification(TComponent* AComponent, TOperation Operation) {
    TCtlTCBaseString::Notification(AComponent, Operation);
    if (Operation != opRemove) return;
    // A field can be freed before the cell. Clearing its pointer here is what makes the nil tests
    // in the other methods work.
    if (AComponent == FEdit) FEdit = nullptr;
    if (AComponent == FPaint) FPaint = nullptr;
}

entry::TCtlEntryFieldOptions TCtlTCBaseEntryField::Options() const {
    return FEdit ? FEdit->Options() : 0;
}
void TCtlTCBaseEntryField::SetOptions(entry::TCtlEntryFieldOptions Value) {
    // SetBoth returns at once without an editor, so the painting field is not changed on its own
    // even if it still exists.
    SetBoth<entry::TCtlBaseEntryField>([&](auto& F) { F.SetOptions(Value); });
}
char TCtlTCBaseEntryField::PadChar() const {
    return FEdit ? FEdit->PadChar() : ' ';
}
void TCtlTCBaseEntryField::SetPadChar(char Value) {
    SetBoth<entry::TCtlBaseEntryField>([&](auto& F) { F.SetPadChar(Value); });
}
int32_t TCtlTCBaseEntryField::TextMargin() const {
    return FEdit ? FEdit->TextMargin() : 0;
}
void TCtlTCBaseEntryField::SetTextMargin(int32_t Value) {
    // Only the editor takes the margin. The painting field just supplies text, which the string
    // cell then draws.
    if (FEdit) FEdit->SetTextMargin(Value);
}
std::string TCtlTCBaseEntryField::RangeHi() const {
    return FEdit ? FEdit->GetRangeHi() : std::string();
}
std::string TCtlTCBaseEntryField::RangeLo() const {
    return FEdit ? FEdit->GetRangeLo() : std::string();
}
void TCtlTCBaseEntryField::SetRangeHi(const std::string& Value) {
    if (FEdit) FEdit->SetRangeHi(Value);
}
void TCtlTCBaseEntryField::SetRangeLo(const std::string& Value) {
    if (FEdit) FEdit->SetRangeLo(Value);
}
entry::TCtlCaret* TCtlTCBaseEntryField::CaretIns() const {
    return FEdit ? FEdit->CaretIns() : nullptr;
}
// The result points into the editor and is valid only as long as the editor lives; it is nil
// without one.
entry::TCtlEfColors* TCtlTCBaseEntryField::EFColors() const {
    return FEdit ? &FEdit->EFColors() : nullptr;
}
uint16_t TCtlTCBaseEntryField::DataSize() const {
    return FEdit ? FEdit->GetDataSize() : 0;
}

void TCtlTCBaseEntryField::DefineProperties(TFiler* Filer) {
    TCtlTCBaseString::DefineProperties(Filer);
    // The range limits stream as the editor's own binary properties.
    if (FEdit) FEdit->DefineProperties(Filer);
}

void TCtlTCBaseEntryField::AttachToTable(entry::TCtlBaseEntryField& Field) {
    // A grid always resolves a controller (its own or the default one).
    assert(Table() && Table()->Controller());
    // Called before each edit, and before formatting when there is a table, so the fields follow
    // the cell if it moves to another grid.
    Field.SetController(Table()->Controller());
    Field.SetParent(Table());
}

void TCtlTCBaseEntryField::StartEditing(int32_t, int32_t, const TRect& CellRect,
                                        const TCtlCellAttributes& CellAttr, TCtlTblEditorStyle CellStyle,
                                        const TCtlCellValue* Data) {
    if (!FEdit || !Table()) return;
    // Starts from zero bytes in the editor's own type and size. The given value replaces them only
    // if its kind, type and length all match: a 10-byte value offered to a 4-byte field is ignored
    // and four zero bytes are loaded, so bytes are never read as the wrong type.
    entry::TCtlEntryValue Value;
    Value.DataType = FEdit->DataType();
    Value.Bytes.assign(FEdit->GetDataSize(), 0);
    if (Data && Data->Kind == TCtlCellValue::cvEntry && Data->Entry.DataType == Value.DataType &&
        Data->Entry.Bytes.size() == Value.Bytes.size())
        Value = Data->Entry;
    // The colour has to follow Assign, which would otherwise overwrite it with the colour of the
    // copied font.
    if (CellAttr.Font) FEdit->Font().Assign(*CellAttr.Font);
    FEdit->Font().Color = CellAttr.FontColor;
    FEdit->SetColor(CellAttr.Color);
    FEdit->SetBorderStyle(CellStyle == tesBorder ? bsSingle : bsNone);
    FEdit->SetCtl3D(CellStyle == tes3D);
    AttachToTable(*FEdit);
    PlaceEditor(*FEdit, CellRect);
    FEdit->SetValue(Value);
    // Shown only after it has its parent, place and value, so that what it held for an earlier
    // cell does not appear here.
    FEdit->SetVisible(true);
    // The handlers are copied at each start. One assigned to the cell during an edit takes effect
    // at the next StartEditing.
    FEdit->OnChange = OnChange;
    FEdit->OnError = OnError;
    FEdit->OnUserCommand = OnUserCommand;
    FEdit->OnUserValidation = OnUserValidation;
    FEditing = true;
}

bool TCtlTCBaseEntryField::SaveEditedData(TCtlCellValue* Data) {
    if (!FEdit || !Data) return false;
    // An empty value is accepted as a target and becomes an entry value; any other kind is left
    // untouched. The assert stops debug builds, while builds without asserts just get false.
    if (Data->Kind != TCtlCellValue::cvEntry && Data->Kind != TCtlCellValue::cvNone) {
        assert(!"entry-field cell given a value of another kind");
        return false;
    }
    entry::TCtlEntryValue Value;
    Value.DataType = FEdit->DataType();
    // The buffer has to have the field's data size before GetValue fills it.
    Value.Bytes.assign(FEdit->GetDataSize(), 0);
    FEdit->GetValue(Value);
    Data->Kind = TCtlCellValue::cvEntry;
    Data->Entry = std::move(Value);
    return true;
}

void TCtlTCBaseEntryField::StopEditing(bool SaveValue, TCtlCellValue* Data) {
    // The value is taken while the editor is still in use, then the editor is hidden. Nothing is
    // validated here; that belongs to CanStopEditing.
    if (SaveValue && Data) SaveEditedData(Data);
    FEditing = false;
    EditHide();
}

bool TCtlTCBaseEntryField::CanStopEditing(bool SaveValue) {
    if (!FEdit) return true;
    // When saving, an error still pending at the controller refuses before the field is even
    // asked. When discarding, the old value is put back and the answer is always yes.
    if (SaveValue) {
        if (Table() && Table()->Controller() && Table()->Controller()->ErrorPending) return false;
        return FEdit->IsValid();
    }
    FEdit->Restore();
    return true;
}

TWinControl* TCtlTCBaseEntryField::EditControl() const {
    return FEdit;
}
HWND TCtlTCBaseEntryField::EditHandle() const {
    return FEdit && FEdit->HandleAllocated() ? FEdit->Handle() : 0;
}
void TCtlTCBaseEntryField::EditHide() {
    if (FEdit) FEdit->SetVisible(false);
}
void TCtlTCBaseEntryField::EditMove(const TRect& CellRect) {
    if (!FEdit) return;
    FEdit->SetBounds(CellRect.Left, CellRect.Top, CellRect.Width(), CellRect.Height());
    // Moving also shows the editor, so this undoes an EditHide. Update then repaints at once
    // instead of waiting for the next paint message.
    FEdit->SetVisible(true);
    FEdit->Invalidate();
    FEdit->Update();
}
bool TCtlTCBaseEntryField::EditorModified() const {
    return FEdit && FEdit->GetModified();
}

std::string TCtlTCBaseEntryField::DisplayTextOf(const TCtlCellValue& Data) {
    // FPaint must exist here; Paint checks that before calling. Whatever the field held from the
    // last painted cell is replaced below.
    if (Table()) AttachToTable(*FPaint);
    entry::TCtlEntryValue Value;
    Value.DataType = FPaint->DataType();
    Value.Bytes.assign(FPaint->GetDataSize(), 0);
    if (Data.Kind == TCtlCellValue::cvEntry && Data.Entry.DataType == Value.DataType &&
        Data.Entry.Bytes.size() == Value.Bytes.size())
        Value = Data.Entry;
    FPaint->SetValue(Value);
    std::string Text = FPaint->GetDisplayText().substr(0, MaxShortString);
    // Narrows the text from both ends: "  12.50 " gives First 2 and Last 7, hence "12.50". If all
    // of it is blank, First meets Last and the result is empty.
    size_t First = 0, Last = Text.size();
    while (First < Last && IsBlankOrControl(Text[First])) ++First;
    while (Last > First && IsBlankOrControl(Text[Last - 1])) --Last;
    return Text.substr(First, Last - First);
}

void TCtlTCBaseEntryField::Paint(TCanvas& TableCanvas, const TRect& CellRect, int32_t RowNum, int32_t ColNum,
                                 const TCtlCellAttributes& CellAttr, const TCtlCellValue* Data) {
    if (!Data || !FPaint) {
        TCtlTCBaseString::Paint(TableCanvas, CellRect, RowNum, ColNum, CellAttr, nullptr);
        return;
    }
    std::string Text;
    // A value that does not fit the mask is painted as asterisks, since an exception leaving here
    // would break off the painting of the grid. Other exceptions are passed on.
    try {
        Text = DisplayTextOf(*Data);
    } catch (const entry::EInvalidDateForMask&) {
        Text = CtlUnshowableValue;
    } catch (const entry::EInvalidPictureMask&) {
        Text = CtlUnshowableValue;
    }
    const TCtlCellValue Shown = TCtlCellValue::String(Text);
    TCtlTCBaseString::Paint(TableCanvas, CellRect, RowNum, ColNum, CellAttr, &Shown);
}

// ---- Numeric cell ----

TCtlTCCustomNumericField::TCtlTCCustomNumericField(TComponent* AOwner) : TCtlTCBaseEntryField(AOwner) {
    CreateFields();
}

// AOwner decides the field's lifetime, while the second argument is the cell that its keys and
// focus changes go to. CreateFields passes the same cell for both.
entry::TCtlBaseEntryField* TCtlTCCustomNumericField::CreateEditor(TComponent* AOwner) {
    return NewComponent<TCtlTCNumericFieldEdit>(AOwner, this);
}

entry::TNumericDataType TCtlTCCustomNumericField::DataType() const {
    // The cast holds because CreateEditor of this class makes only numeric fields; an override has
    // to keep to that.
    return FEdit ? static_cast<entry::TCtlNumericField*>(FEdit)->NumericDataType() : entry::nftLongInt;
}
void TCtlTCCustomNumericField::SetDataType(entry::TNumericDataType Value) {
    SetBoth<entry::TCtlNumericField>([&](auto& F) { F.SetDataType(Value); });
    NotifyChanged();
}
std::string TCtlTCCustomNumericField::PictureMask() const {
    return FEdit ? FEdit->PictureMask() : std::string();
}
void TCtlTCCustomNumericField::SetPictureMask(const std::string& Value) {
    SetBoth<entry::TCtlNumericField>([&](auto& F) { F.SetPictureMask(Value); });
    NotifyChanged();
}

// ---- Picture cell ----

TCtlTCCustomPictureField::TCtlTCCustomPictureField(TComponent* AOwner) : TCtlTCBaseEntryField(AOwner) {
    CreateFields();
    // Has to follow CreateFields: without an editor the setter does nothing and the option would
    // be lost.
    SetOptions(entry::efoCaretToEnd);
}

entry::TCtlBaseEntryField* TCtlTCCustomPictureField::CreateEditor(TComponent* AOwner) {
    return NewComponent<TCtlTCPictureFieldEdit>(AOwner, this);
}

entry::TPictureDataType TCtlTCCustomPictureField::DataType() const {
    return FEdit ? static_cast<entry::TCtlPictureField*>(FEdit)->PictureDataType() : entry::pftString;
}
void TCtlTCCustomPictureField::SetDataType(entry::TPictureDataType Value) {
    SetBoth<entry::TCtlPictureField>([&](auto& F) { F.SetDataType(Value); });
    NotifyChanged();
}
std::string TCtlTCCustomPictureField::PictureMask() const {
    return FEdit ? FEdit->PictureMask() : std::string(DefaultPictureMask);
}
void TCtlTCCustomPictureField::SetPictureMask(const std::string& Value) {
    SetBoth<entry::TCtlPictureField>([&](auto& F) {
        F.SetPictureMask(Value);
        // Only a field that already has a window needs it made anew for the mask.
        if (F.HandleAllocated()) F.RecreateWnd();
    });
    NotifyChanged();
}
entry::TCtlCaret* TCtlTCCustomPictureField::CaretOvr() const {
    return FEdit ? FEdit->CaretOvr() : nullptr;
}
TColor TCtlTCCustomPictureField::ControlCharColor() const {
    return FEdit ? FEdit->ControlCharColor : clRed;
}
void TCtlTCCustomPictureField::SetControlCharColor(TColor Value) {
    // Set on the editor alone, because the painted text gets its colours from the cell's
    // attributes.
    if (FEdit) FEdit->ControlCharColor = Value;
}
uint8_t TCtlTCCustomPictureField::DecimalPlaces() const {
    return FEdit ? FEdit->DecimalPlaces() : 0;
}
void TCtlTCCustomPictureField::SetDecimalPlaces(uint8_t Value) {
    SetBoth<entry::TCtlPictureField>([&](auto& F) { F.SetDecimalPlaces(Value); });
}
int32_t TCtlTCCustomPictureField::Epoch() const {
    return FEdit ? FEdit->Epoch() : 0;
}
void TCtlTCCustomPictureField::SetEpoch(int32_t Value) {
    SetBoth<entry::TCtlPictureField>([&](auto& F) { F.SetEpoch(Value); });
}
uint16_t TCtlTCCustomPictureField::MaxLength() const {
    return FEdit ? FEdit->MaxLength() : 0;
}
void TCtlTCCustomPictureField::SetMaxLength(uint16_t Value) {
    SetBoth<entry::TCtlPictureField>([&](auto& F) { F.SetMaxLength(Value); });
    NotifyChanged();
}
char TCtlTCCustomPictureField::PasswordChar() const {
    return FEdit ? FEdit->PasswordChar() : '*';
}
void TCtlTCCustomPictureField::SetPasswordChar(char Value) {
    // The painting field needs it too, or a cell would be masked differently when painted than
    // while it is edited.
    SetBoth<entry::TCtlPictureField>([&](auto& F) { F.SetPasswordChar(Value); });
}

}  // namespace grid
