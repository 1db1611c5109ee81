/*
 * Edits a number that grows from the right: the caret stays behind the last edit position and
 * typed characters are appended. While editing, FBuf holds the unsigned characters with '.' as the
 * decimal point, and FNeg holds the sign. RebuildText lays both into FEditText through the picture
 * mask, and LoadBuffer goes the other way, so code that changes FEditText directly must call
 * LoadBuffer afterwards. FD, FI and FP limit what fits and have to be computed again after a mask
 * change.
 */
#include "controls/entry/CtlNumericField.h"

#include <algorithm>

#include "controls/entry/CtlMessages.h"
#include "controls/entry/CtlStrings.h"
#include "controls/entry/IntlSup.h"
#include "framework/ui/Windows.h"

namespace entry {

using namespace framework;

namespace {

// Caps both the characters kept in FBuf and the computed FD.
constexpr size_t MaxBuffer = 255;

// Adds the ordinal to dtLongInt, so TNumericDataType and the data type codes must keep the same
// order.
uint8_t CodeOf(TNumericDataType T) {
    return static_cast<uint8_t>(static_cast<int>(dtLongInt) + static_cast<int>(T));
}

// The nftLongInt mask must stay equal to the one set in the constructor, which pairs it with a
// maximum length of 11.
const char* DefaultMask(TNumericDataType T) {
    switch (T) {
        case nftLongInt:
            return "iiiiiiiiiii";
        case nftWord:
            return "99999";
        case nftInteger:
            return "iiiiii";
        case nftByte:
            return "999";
        case nftShortInt:
            return "iiii";
        case nftComp:
            return "iiiiiiiiii";
        default:
            return "##########";
    }
}

}  // namespace

TCtlCustomNumericField::TCtlCustomNumericField(TComponent* AOwner) : TCtlPictureBase(AOwner) {
    SetDataTypeAndKind(dtLongInt, fkNumeric);
    // The qualified call bypasses this class's own SetPictureMask with its checks and window
    // recreation. ComputeLayout comes last because it measures the finished mask.
    TCtlBaseEntryField::SetPictureMask("iiiiiiiiiii");
    StoreMaxLength(11);
    SetDefaultRange();
    InitPictureFlags();
    ComputeLayout();
}

// ---- Properties ----

void TCtlCustomNumericField::SetDataType(TNumericDataType Value) {
    // Thrown before anything is changed, so a refused type leaves the field as it was.
    if (Value > nftComp) throw ECtlException(CtlGetMessage(SCtlParameterInvalid));
    if (Value == FNumericType) return;
    FNumericType = Value;
    // CreateWnd passes this flag to ValueToCarry; clearing it makes the recreation below count as
    // a first one, since the old value belonged to another type.
    FCreatedOnce = false;
    WhileAssigning([&] {
        SetDataTypeAndKind(CodeOf(Value), fkNumeric);
        SetDefaultRange();
        StoreDecimalPlaces(0);
        TCtlBaseEntryField::SetPictureMask(DefaultMask(Value));
        // Reads the length of the engine mask, so it has to follow the SetPictureMask call.
        StoreMaxLength(static_cast<uint16_t>(EngineMask().size()));
        FEditText.clear();
        InitPictureFlags();
        ComputeLayout();
    });
    if (HandleAllocated()) RecreateWnd();
}

void TCtlCustomNumericField::SetPictureMask(const std::string& Mask) {
    if (Mask.empty() || Mask == PictureMask()) return;
    // At design time a real type refuses a mask that mixes a point with '9' or 'i': "999.99"
    // throws, while "###.##" passes.
    if (Designing() && DataType() >= dtReal && DataType() <= dtSingle &&
        Mask.find('.') != std::string::npos && Mask.find_first_of("9i") != std::string::npos)
        throw EInvalidPictureMask(Mask);
    AssignPicture(Mask);
    ComputeLayout();
    if (HandleAllocated()) RecreateWnd();
}

void TCtlCustomNumericField::Assign(TPersistent* Source) {
    auto* s = dynamic_cast<TCtlCustomNumericField*>(Source);
    if (!s) {
        TCtlPictureBase::Assign(Source);
        return;
    }
    // The type goes first because changing it resets the mask and range to their defaults, which
    // would wipe out what the later steps copy.
    SetDataType(s->FNumericType);
    AssignLook(*s);
    SetOptions(s->Options());
    SetPadChar(s->PadChar());
    SetPictureMask(s->PictureMask());
    AssignRangeAndDisplay(*s);
}

// FD counts all positions including the decimal point, FP the decimals and FI the integer
// positions. With FD = 7 and FP = 2, FI is 7 - 2 - 1 = 4.
void TCtlCustomNumericField::ComputeLayout() {
    int digits = 0, decimals = 0;
    GetNumberLayout(digits, decimals);
    FD = std::min<int>(digits, MaxBuffer);
    FP = decimals;
    FI = FP > 0 ? FD - FP - 1 : FD;
}

// ---- Window and focus ----

void TCtlCustomNumericField::CreateWnd() {
    // Taken before the buffer and the window state are reset, and put back after SetInitialValue,
    // which would otherwise replace it.
    std::optional<TCtlEntryValue> saved = ValueToCarry(FCreatedOnce);
    StoreMaxLength(static_cast<uint16_t>(EngineMask().size()));
    FAnchor = 0;
    FBuf.clear();
    FNeg = false;
    TCtlPictureBase::CreateWnd();
    InitPictureFlags();
    ComputeLayout();
    // Equal bounds count as no range having been set.
    if (FRangeLo == FRangeHi) SetDefaultRange();
    SetInitialValue();
    if (saved) TransferData(*saved, 2);
    FCreatedOnce = true;
}

void TCtlCustomNumericField::Dispatch(TMessage& Message) {
    switch (Message.Msg) {
        case WM_SETFOCUS:
            TCtlPictureBase::Dispatch(Message);
            // The base class handles the message first and settles FHasFocus; the buffer is then
            // loaded from the text as it stands after that.
            if (FHasFocus) {
                LoadBuffer();
                ResetCaretPosition();
                PositionCaret(false);
            }
            return;
        case WM_KILLFOCUS: {
            // For WM_KILLFOCUS, WParam is the window that receives the focus. When that is in the
            // same form the buffer is dropped, and the next WM_SETFOCUS loads it again from
            // FEditText.
            const bool leftForm = !InSameForm(static_cast<HWND>(Message.WParam));
            TCtlPictureBase::Dispatch(Message);
            if (!leftForm) {
                FBuf.clear();
                FNeg = false;
            }
            return;
        }
        default:
            TCtlPictureBase::Dispatch(Message);
    }
}

// Start and end share one caret position, because editing happens at the right edge; this one also
// scrolls back to the first column.
void TCtlCustomNumericField::MoveCaretToStart() {
    FCaretPos = LastEditPosition() + 1;
    FFirstCol = 0;
}

void TCtlCustomNumericField::MoveCaretToEnd() {
    FCaretPos = LastEditPosition() + 1;
}

// Deliberately empty: the caret position follows from the mask and cannot be chosen.
void TCtlCustomNumericField::SetCaretPosition(int) {}

bool TCtlCustomNumericField::PrepareEditBuffer() {
    FPrepared = FPic.IsRadixMask();
    return false;
}

// ---- Buffer ----

void TCtlCustomNumericField::LoadBuffer() {
    std::string s = StripPicture(FEditText);
    CtlTrimSpaces(s);
    FNeg = !s.empty() && s[0] == '-';
    if (FNeg) s.erase(0, 1);
    if (s == "0") s.clear();
    if (s.size() > MaxBuffer) s.resize(MaxBuffer);
    FBuf = s;
}

void TCtlCustomNumericField::ClearAll() {
    FBuf.clear();
    FNeg = false;
    FSelStart = FSelEnd = 0;
}

// Returns whether the character was accepted, which does not imply that FBuf grew. FEditText is
// left untouched, so the caller has to run RebuildText.
bool TCtlCustomNumericField::AddChar(char Ch) {
    if (Ch == ' ') return false;
    const bool maskPoint = FPic.PointPos() >= 0;
    const auto dot = FBuf.find('.');
    const bool hasPoint = dot != std::string::npos;
    const int len = static_cast<int>(FBuf.size());
    if (Ch == '.' && (!maskPoint || hasPoint)) return false;
    // Minus works as a toggle. Setting it needs a free integer position: with FI = 4, "123" takes
    // the sign and "1234" refuses it.
    if (Ch == '-') {
        if (FNeg) {
            FNeg = false;
            return true;
        }
        const int intChars = hasPoint ? static_cast<int>(dot) : len;
        if (intChars < FI && len < FD) {
            FNeg = true;
            return true;
        }
        return false;
    }
    const int sign = FNeg ? 1 : 0;
    if (sign + len < FD) {
        // An empty buffer already shows as 0, so a leading zero is accepted without being stored.
        if (Ch == '0' && FBuf.empty()) return true;
        // Once the integer positions are full, a mask with a point takes nothing but the point:
        // with FI = 4, "1234" refuses a fifth digit. The sign uses up one position.
        if (maskPoint && Ch != '.' && !hasPoint && sign + len >= FI) return false;
        // More decimals than the mask shows would be cut when the value is laid back in.
        if (hasPoint && len - static_cast<int>(dot) - 1 >= FP) return false;
        FBuf += Ch;
        return true;
    }
    // In a field with one position a new digit replaces the old one instead of being refused.
    if (FD == 1 && Ch != '.') {
        FBuf.assign(1, Ch);
        return true;
    }
    return false;
}

// Supplies the zero that FBuf leaves out: an empty buffer becomes "0" and ".5" becomes "0.5"
// before the sign and mask are applied.
void TCtlCustomNumericField::RebuildText() {
    std::string s = FBuf;
    if (s.empty()) s = "0";
    if (s[0] == '.') s.insert(0, 1, '0');
    if (FNeg) s.insert(0, 1, '-');
    std::string t = MergeWithPicture(s);
    if (FPic.PointPos() >= 0) {
        const auto dot = FBuf.find('.');
        const int typed = dot == std::string::npos ? -1 : static_cast<int>(FBuf.size() - dot - 1);
        // Counts the decimals not typed yet, plus the point if that is missing too. With FP = 2,
        // "12" lacks 3 characters and "12.5" lacks 1.
        const int missing = typed < 0 ? FP + 1 : FP - typed;
        const int last = LastEditPosition();
        const int first = FPic.FirstEditPosition();
        if (missing > 0 && last - missing + 1 >= 0 && last < static_cast<int>(t.size())) {
            // Cuts the untyped tail and pads the same number of spaces on the left, so the length
            // stays and the digits end at the caret. With 3 missing, "  12.00" becomes "     12".
            t.erase(static_cast<size_t>(last - missing + 1), static_cast<size_t>(missing));
            t.insert(static_cast<size_t>(std::min<int>(first, static_cast<int>(t.size()))),
                     static_cast<size_t>(missing), ' ');
        }
    }
    FEditText = t;
}

// ---- Commands ----

void TCtlCustomNumericField::EditCommand(TMessage& Msg, uint16_t Command) {
    FAcceptChar = false;
    const TCtlIntlSup& intl = CtlIntlSup();
    const TCtlBaseEFOptions ctl = GetController()->EntryOptions;
    const std::string before = FEditText;
    const int len = static_cast<int>(FEditText.size());
    const int last = LastEditPosition();
    bool changed = false;
    bool keepSelection = false;
    const auto arrowsStep = [&] { return (Options() & efoArrowIncDec) && !GetReadOnly(); };
    // Turns the locale's decimal character into the '.' that FBuf uses. Where that character is a
    // comma, a typed '.' is refused. The check uses the mask character at the last position, since
    // input enters there.
    const auto toChar = [&](char& C) {
        if (C == intl.DecimalChar)
            C = '.';
        else if (C == '.')
            return false;
        return IsPictureCharValid(MaskCharAt(last), C, true, '\xff');
    };
    switch (Command) {
        case ccNoCommand:
            FAcceptChar = FTypedChar = true;
            keepSelection = true;
            break;
        case ccChar: {
            char c = static_cast<char>(Msg.WParam);
            // Typing over a full selection replaces it. The change is recorded here, so the
            // cleared text is shown even if the new character is refused.
            if (static_cast<unsigned char>(c) >= 32 && AllSelected()) {
                ClearAll();
                changed = true;
            }
            const int sign = FNeg ? 1 : 0;
            // Equality is let through so that a full field still reaches AddChar, where minus can
            // remove the sign and a one-position field can replace its digit.
            if (sign + static_cast<int>(FBuf.size()) <= FD) {
                if (toChar(c) && AddChar(c)) {
                    changed = true;
                    if (c != '-' && (FNeg ? 1 : 0) + static_cast<int>(FBuf.size()) == FD &&
                        (ctl & efoAutoAdvanceChar))
                        MoveToNextField();
                } else {
                    Beep();
                }
            } else if (ctl & efoAutoAdvanceChar) {
                MoveToNextField();
            } else {
                Beep();
            }
            break;
        }
        // With the caret fixed at the end, both keys remove the last character. From "-5" the
        // first press removes the 5 and the second the sign; "0." goes straight to empty.
        case ccBack:
        case ccDel:
            if (AllSelected()) {
                ClearAll();
            } else if (!FBuf.empty()) {
                FBuf.pop_back();
                if (FBuf == "0") FBuf.clear();
            } else {
                FNeg = false;
            }
            changed = true;
            break;
        case ccCut:
        case ccDelWord:
            if (AllSelected()) {
                ClearAll();
                changed = true;
            }
            keepSelection = Command == ccCut;
            break;
        case ccDelLine:
            ClearAll();
            changed = true;
            break;
        case ccCopy:
            keepSelection = true;
            break;
        case ccPaste:
            if (!Designing() && Msg.LParam) {
                if (AllSelected()) ClearAll();
                const std::string text = reinterpret_cast<const char*>(Msg.LParam);
                const bool parens =
                    EngineMask() != PictureMask() && PictureMask().find('p') != std::string::npos;
                for (size_t i = 0; i < text.size(); ++i) {
                    char c = text[i];
                    // With a 'p' in the mask, an opening parenthesis that has a closing one after
                    // it is read as minus, so "(12)" is pasted as -12.
                    if (c == '(' && parens && text.find(')', i + 1) != std::string::npos) c = '-';
                    // A second minus would switch the sign off again in AddChar.
                    if (c == '-' && FNeg) continue;
                    if ((FNeg ? 1 : 0) + static_cast<int>(FBuf.size()) > FD) break;
                    if (toChar(c)) AddChar(c);
                }
                changed = true;
            }
            keepSelection = true;
            break;
        case ccLeft:
        case ccWordLeft:
            if (ctl & efoAutoAdvanceLeftRight) MoveToPreviousField();
            break;
        case ccRight:
        case ccWordRight:
            if (ctl & efoAutoAdvanceLeftRight) MoveToNextField();
            break;
        // Moving between fields by up and down wins over stepping the value, and stepping wins
        // over the left and right option; ccDown uses the same order.
        case ccUp:
            if (ctl & efoAutoAdvanceUpDown)
                MoveToPreviousField();
            else if (arrowsStep())
                IncrementValue(true, 1);
            else if (ctl & efoAutoAdvanceLeftRight)
                MoveToPreviousField();
            break;
        case ccDown:
            if (ctl & efoAutoAdvanceUpDown)
                MoveToNextField();
            else if (arrowsStep())
                DecrementValue(true, 1);
            else if (ctl & efoAutoAdvanceLeftRight)
                MoveToNextField();
            break;
        case ccInc:
            IncrementValue(true, 1);
            break;
        case ccDec:
            DecrementValue(true, 1);
            break;
        case ccIns:
            SetInsertMode(!InsertMode());
            break;
        case ccRestore:
            DoRestore();
            // DoRestore works on FEditText, so the buffer is read back from it. Since changed
            // stays false, the text is not rebuilt, and the comparison with before triggers the
            // redraw.
            LoadBuffer();
            keepSelection = true;
            break;
        case ccExtendHome:
        case ccExtendEnd:
        case ccExtendLeft:
        case ccExtendRight:
        case ccExtWordLeft:
        case ccExtWordRight:
        case ccDblClk:
            // Partial selections are not offered: the extending commands and a double click select
            // the whole text.
            FSelStart = 0;
            FSelEnd = len;
            keepSelection = true;
            break;
        case ccMouse:
            FSelStart = FSelEnd = 0;
            keepSelection = true;
            break;
        case ccHome:
        case ccEnd:
        case ccCtrlChar:
        case ccSequenceBroken:
        case ccPartialSequence:
            break;
        default:
            if (Command < ccUserFirst) FAcceptChar = true;
            keepSelection = true;
    }
    FTypedChar = Command == ccNoCommand;
    // The text is rebuilt and the modified flags are set before DoOnChange, so a handler sees the
    // new state.
    if (changed) RebuildText();
    if (!keepSelection) FSelStart = FSelEnd = 0;
    FCaretPos = last + 1;
    PositionCaret(false);
    if (changed) {
        FModified = FEditedSinceSet = true;
        DoOnChange();
    }
    if (changed || FEditText != before || !keepSelection) Invalidate();
}

// ---- Value ----

uint16_t TCtlCustomNumericField::TransferData(TCtlEntryValue& Data, int Direction) {
    TransferNumber(Data, Direction);
    return GetDataSize();
}

uint16_t TCtlCustomNumericField::CheckValue() {
    uint16_t code = CheckNumber();
    DoOnUserValidation(code);
    return code;
}

void TCtlCustomNumericField::IncreaseValue(bool Wrap, double Delta) {
    if (!FHasFocus) return;
    if (StepNumber(Wrap, Delta)) {
        // StepNumber changes the value behind the buffer's back; without reloading, the next key
        // would edit the old digits.
        LoadBuffer();
        FModified = FEditedSinceSet = true;
        DoOnChange();
        Invalidate();
    }
    PositionCaret(false);
}

// Moves the minus of the base text to where the mask wants it. With 'p' at index 4, "-123" becomes
// "(123)"; with 'g' there, it becomes "123-". An uninitialized field without focus keeps the base
// text.
std::string TCtlCustomNumericField::GetDisplayString() {
    std::string s = TCtlPictureBase::GetDisplayString();
    if (Uninitialized() && !FHasFocus) return s;
    const std::string& mask = PictureMask();
    const auto p = mask.find('p');
    const auto g = mask.find('g');
    const auto minus = s.find('-');
    const bool negative = minus != std::string::npos;
    if (p != std::string::npos) {
        if (negative) s[minus] = '(';
        s.insert(std::min(p, s.size()), 1, negative ? ')' : ' ');
    } else if (g != std::string::npos) {
        if (negative) {
            const auto first = static_cast<size_t>(FPic.FirstEditPosition());
            if (minus == first) {
                s[minus] = ' ';
            } else {
                // The minus stands between padding and digits here. Removing it and adding a space
                // at the front keeps the digits in their columns, so the index g still fits.
                s.erase(minus, 1);
                s.insert(std::min(first, s.size()), 1, ' ');
            }
        }
        s.insert(std::min(g, s.size()), 1, negative ? '-' : ' ');
    }
    CtlTrimSpaces(s);
    return s;
}

}  // namespace entry
