/*
 * Paints a combo box with its own border that hands the focus to another control after a choice,
 * and builds a colour picker on it. The picker keeps no table of values: an item's text is the
 * colour, as a name, a "$" number or a name=value line, and SelectedColor parses the current text
 * back. BuildItems refills the list after a change of options, mode or custom colours and puts the
 * selection back through SetSelectedColor. Throughout, -1 stands for no colour. Display style and
 * font decide the item height, so a change of either runs SizeForStyle.
 */
#include "controls/kit/KitColorCombo.h"

#include <algorithm>

#include "framework/core/SysUtils.h"
#include "framework/ui/Forms.h"
#include "framework/ui/Windows.h"

namespace kit {

using namespace framework;

// ---- TKitCustomComboBox -------------------------------------------------------------------------

TKitCustomComboBox::TKitCustomComboBox(TComponent* AOwner) : TCustomComboBox(AOwner) {
    ControlStyle |= csReplicatable;
}

void TKitCustomComboBox::SetFlat(bool Value) {
    if (Value == FFlat) return;
    FFlat = Value;
    Invalidate();
}

void TKitCustomComboBox::SetDropDownWidth(int Value) {
    FDropDownWidth = Value;
    // CB_SETDROPPEDWIDTH needs a window; without one only the value is kept, and Loaded calls this
    // setter again.
    if (HandleAllocated()) Perform(CB_SETDROPPEDWIDTH, static_cast<WPARAM>(Value), 0);
}

void TKitCustomComboBox::SetFocusControl(TWinControl* Value) {
    // The control is not owned here. The free notification lets Notification clear the pointer
    // when that control is destroyed, so the old one is unregistered before a new one, or null,
    // takes its place.
    if (FFocusControl) FFocusControl->RemoveFreeNotification(this);
    FFocusControl = Value;
    if (FFocusControl) FFocusControl->FreeNotification(this);
}

void TKitCustomComboBox::Loaded() {
    TCustomComboBox::Loaded();
    SetDropDownWidth(FDropDownWidth);
}

void TKitCustomComboBox::Notification(TComponent* AComponent, TOperation Operation) {
    TCustomComboBox::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FFocusControl) FFocusControl = nullptr;
}

void TKitCustomComboBox::DoSelect() {
    if (OnSelect) OnSelect(this);
}

void TKitCustomComboBox::MoveFocus() {
    if (FFocusControl && FFocusControl->CanFocus()) FFocusControl->SetFocus();
}

void TKitCustomComboBox::KeyDown(uint16_t& Key, TShiftState Shift) {
    // Marks a selection made by stepping through the list with these keys, so CBN_SELCHANGE does
    // not move the focus at every step. The flag stays until MouseDown clears it; Return moves the
    // focus explicitly.
    if (Key == VK_PRIOR || Key == VK_NEXT || Key == VK_UP || Key == VK_DOWN || Key == VK_LEFT ||
        Key == VK_RIGHT)
        FKeySelect = true;
    if (Key == VK_RETURN && FFocusControl) MoveFocus();
    TCustomComboBox::KeyDown(Key, Shift);
}

void TKitCustomComboBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    FKeySelect = false;
    TCustomComboBox::MouseDown(Button, Shift, X, Y);
}

int TKitCustomComboBox::MeasureItem(int) {
    return ItemHeight();
}

void TKitCustomComboBox::Paint() {
    TCustomComboBox::Paint();
    // The border over the edges of the control.
    TCanvas& c = Canvas();
    TRect r = ClientRect();
    c.Brush.Style = bsSolid;
    // An idle flat box has its edge covered by plain frames 0, 1 and 2 pixels in from the border.
    // Pointer, focus, design mode or FFlat switched off give the sunken edge instead.
    const bool idle = FFlat && !(ComponentState() & csDesigning) && !FHot && !Focused();
    if (idle) {
        c.Brush.Color = clBtnFace;
        c.FrameRect(r);
        c.FrameRect(TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1});
        c.Brush.Color = clWindow;
        c.FrameRect(TRect{r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2});
    } else {
        c.Brush.Color = clWindowFrame;
        c.FrameRect(TRect{r.Left + 1, r.Top + 1, r.Right, r.Bottom});
        c.Brush.Color = clBtnFace;
        c.FrameRect(TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1});
        DrawEdge(c.Handle(), r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    }
}

void TKitCustomComboBox::Dispatch(TMessage& Message) {
    switch (Message.Msg) {
        case CN_MEASUREITEM: {
            auto* mi = reinterpret_cast<TMeasureItemStruct*>(Message.LParam);
            mi->itemHeight = static_cast<UINT>(MeasureItem(static_cast<int>(mi->itemID)));
            Message.Result = 1;
            return;
        }
        case CN_COMMAND:
            TCustomComboBox::Dispatch(Message);
            if (Message.WParamHi() == CBN_SELCHANGE) {
                DoSelect();
                // A choice made in the dropped-down list moves the focus once the list has closed.
                if (!FKeySelect && FFocusControl) {
                    // If the list has already closed by now, no CBN_CLOSEUP is left to wait for,
                    // so the focus moves at once.
                    if (DroppedDown())
                        FFocusPending = true;
                    else
                        MoveFocus();
                }
            }
            if (Message.WParamHi() == CBN_CLOSEUP && FFocusPending) {
                FFocusPending = false;
                MoveFocus();
            }
            return;
        case CM_MOUSEENTER:
        case CM_MOUSELEAVE:
            FHot = Message.Msg == CM_MOUSEENTER;
            if (FFlat) Invalidate();
            break;
        case CM_ENTER:
        case CM_EXIT:
            if (FFlat) Invalidate();
            break;
        case WM_THEMECHANGED:
            if (HandleAllocated()) RecreateWnd();
            break;
        default:
            break;
    }
    TCustomComboBox::Dispatch(Message);
}

// ---- TKitCustomColorComboBox --------------------------------------------------------------------

const std::vector<std::string>& KitColorNames() {
    // Built on the first call and kept, so the reference stays valid. The order of GetColorValues
    // matters: BuildItems takes the first KitDefaultColorCount names as the default colours and
    // the rest as system colours.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        GetColorValues([&](const std::string& Name) { list.push_back(Name); });
        return list;
    }();
    return names;
}

namespace {

// A colour from its name or number ("$" for hexadecimal); -1 when the text is neither.
TColor ColorOf(const std::string& Text) {
    if (Text.empty()) return -1;
    try {
        return StringToColor(Text);
    } catch (const EConvertError&) {
        return -1;
    }
}

// The value of a custom-mode line: what follows the first "=", or the whole line.
std::string LineValue(const std::string& Line) {
    size_t eq = Line.find('=');
    return eq == std::string::npos ? Line : Line.substr(eq + 1);
}

bool IsDecimal(const std::string& Text) {
    int32_t v;
    // TryStrToInt also reads "$" hexadecimal, so that prefix is ruled out: "255" passes, "$FF" and
    // an empty text do not.
    return !Text.empty() && TryStrToInt(Text, v) && Text[0] != '$';
}

}  // namespace

TKitCustomColorComboBox::TKitCustomColorComboBox(TComponent* AOwner)
    : TKitCustomComboBox(AOwner), FCustomColors(std::make_unique<TStringList>()) {
    FCustomColors->OnChange = [this](TObject*) {
        if (FCustomMode) BuildItems();
    };
    SetStyle(csOwnerDrawVariable);
    SizeForStyle();
    BuildItems();
}

TKitCustomColorComboBox::~TKitCustomColorComboBox() {
    FCustomColors->OnChange = nullptr;
}

void TKitCustomColorComboBox::SetOptions(TKitColorCBOptions Value) {
    if (Value == FOptions) return;
    FOptions = Value;
    BuildItems();
}

void TKitCustomColorComboBox::SetCustomMode(bool Value) {
    if (Value == FCustomMode) return;
    FCustomMode = Value;
    BuildItems();
}

void TKitCustomColorComboBox::SetCustomColors(const TStrings& Value) {
    auto saved = FCustomColors->OnChange;
    // Detached so that the list is refilled once at the end instead of at each change. Outside
    // custom mode only the names ColorA to ColorP are looked up, so lines with other names are
    // dropped.
    FCustomColors->OnChange = nullptr;
    if (FCustomMode) {
        FCustomColors->Assign(const_cast<TStrings*>(&Value));
    } else {
        FCustomColors->Clear();
        for (char letter = 'A'; letter <= 'P'; ++letter) {
            std::string name = std::string("Color") + letter;
            if (Value.IndexOfName(name) < 0) continue;
            std::string v = Value.Values(name).substr(0, 6);
            if (IsDecimal(v)) FCustomColors->Add(name + "=" + v);
        }
    }
    FCustomColors->OnChange = saved;
    BuildItems();
}

void TKitCustomColorComboBox::Loaded() {
    TKitCustomComboBox::Loaded();
    BuildItems();
}

void TKitCustomColorComboBox::BuildItems() {
    // Read before Clear, which takes away the text that SelectedColor parses. The restore at the
    // end goes through SetSelectedColor, so refilling the list can raise Change too.
    TColor selected = ItemIndex() >= 0 ? SelectedColor() : -1;
    Items().Clear();
    if (FCustomMode) {
        Items().AddStrings(FCustomColors.get());
    } else {
        const auto& names = KitColorNames();
        for (size_t i = 0; i < names.size(); ++i) {
            bool defaults = i < KitDefaultColorCount;
            if ((defaults && (FOptions & ColorCBOption(coDefaultColors))) ||
                (!defaults && (FOptions & ColorCBOption(coSystemColors))))
                Items().Add(names[i]);
        }
        if ((FOptions & ColorCBOption(coCustomColors)) && FCustomColors->Count() > 0) {
            for (char letter = 'A'; letter <= 'P'; ++letter) {
                std::string v = FCustomColors->Values(std::string("Color") + letter);
                if (v.empty() || v == "FFFFFFFF") continue;
                // Shorter values are padded to eight digits: "FF00" becomes "$0000FF00". The test
                // on the size keeps the unsigned subtraction from wrapping for longer text.
                Items().Add("$" + std::string(v.size() < 8 ? 8 - v.size() : 0, '0') + v);
            }
        }
    }
    if (selected != -1) SetSelectedColor(selected);
}

TColor TKitCustomColorComboBox::SelectedColor() const {
    std::string text = const_cast<TKitCustomColorComboBox*>(this)->Text();
    if (text.empty()) return -1;
    if (FCustomMode) text = LineValue(text);
    return ColorOf(text);
}

void TKitCustomColorComboBox::SetSelectedColor(TColor Value) {
    if (FCustomMode) {
        if (Value == SelectedColor()) return;
        // Matching goes by value, not by text, and the first line with the colour wins. Without a
        // match the selection stays as it is.
        for (int i = 0; i < Items().Count(); ++i)
            if (ColorOf(LineValue(Items().Strings(i))) == Value) {
                SetItemIndex(i);
                break;
            }
    } else {
        std::string name = ColorToString(Value);
        if (name != Text()) {
            int index = Items().IndexOf(name);
            // A colour missing from the list is added only with coAllowAnyColor; otherwise index
            // stays -1, which clears the selection.
            if (index < 0 && (FOptions & ColorCBOption(coAllowAnyColor)) && Value != clNone)
                index = Items().Add(name);
            SetItemIndex(index);
        }
    }
    // Reached even when the text already matched, so outside custom mode every call raises Change.
    Change();
}

int TKitCustomColorComboBox::MeasureItem(int) {
    return FDisplayStyle == csColor ? 15 : FontLineHeight(Font()) + 2;
}

void TKitCustomColorComboBox::SizeForStyle() {
    // These heights must agree with MeasureItem: 15 for plain swatches, otherwise the line height
    // plus 2. A line of 13 pixels gives items of 15 and a control of 15 + 11 = 26.
    if (FDisplayStyle == csColor) {
        SetItemHeight(15);
        SetHeight(25);
    } else {
        int h = FontLineHeight(Font()) + 2;
        SetItemHeight(h);
        SetHeight(h + 11);
    }
}

void TKitCustomColorComboBox::SetDisplayStyle(TKitColorCBStyle Value) {
    if (Value == FDisplayStyle) return;
    // Taken before the window is recreated, which makes an owner-drawn list of variable height ask
    // for its item heights again; the colour is then selected anew.
    TColor selected = Text().empty() ? -1 : SelectedColor();
    FDisplayStyle = Value;
    SizeForStyle();
    if (HandleAllocated()) RecreateWnd();
    if (selected != -1) SetSelectedColor(selected);
}

void TKitCustomColorComboBox::Dispatch(TMessage& Message) {
    if (Message.Msg == CM_FONTCHANGED) {
        TKitCustomComboBox::Dispatch(Message);
        TColor selected = Text().empty() ? -1 : SelectedColor();
        SizeForStyle();
        if (selected != -1) SetSelectedColor(selected);
        return;
    }
    TKitCustomComboBox::Dispatch(Message);
}

void TKitCustomColorComboBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (Button == TMouseButton::mbRight && !FCustomMode && !(ComponentState() & csDesigning) &&
        (FOptions & ColorCBOption(coAllowDialog))) {
        ShowColorDialog();
        return;
    }
    TKitCustomComboBox::MouseDown(Button, Shift, X, Y);
}

void TKitCustomColorComboBox::ShowColorDialog() {
    TComponentPtr<TColorDialog> dialog(NewComponent<TColorDialog>(nullptr));
    dialog->CustomColors().Assign(FCustomColors.get());
    TColor selected = SelectedColor();
    if (selected != -1) dialog->Color = selected;
    dialog->Options = DlgOptions;
    dialog->HelpContext = DlgHelpContext;
    if (OnBeforeDialogShow) OnBeforeDialogShow(this, *dialog);
    bool ok = dialog->Execute();
    // Runs after a cancelled dialog too, and before any result is taken over.
    if (OnAfterDialogShow) OnAfterDialogShow(this, *dialog);
    if (!ok) return;
    FCustomColors->Assign(&dialog->CustomColors());
    SetSelectedColor(dialog->Color);
}

void TKitCustomColorComboBox::DrawItem(int Index, const TRect& Rect, TOwnerDrawState State) {
    if (Index == -1) return;
    TCanvas& c = Canvas();
    c.Brush.Style = bsSolid;
    if (State & odSelected) {
        c.Brush.Color = clHighlight;
        c.Font.Color = clHighlightText;
    } else {
        c.Brush.Color = Color();
        c.Font.Color = (State & odDisabled) ? clInactiveCaption : Font().Color;
    }
    c.FillRect(Rect);
    if (State & odFocused) c.DrawFocusRect(Rect);

    std::string line = Index < Items().Count() ? Items().Strings(Index) : "";
    TColor colour = clBlack;
    std::string text;
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
        TColor read = ColorOf(line);
        colour = read == -1 ? clBlack : read;
        // The two-letter prefix is left out: "clRed" shows as "Red", while "$0000FF00" stays
        // whole.
        text = !line.empty() && line[0] == 'c' ? line.substr(2) : line;
    } else {
        text = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        TColor read = -1;
        // Lines containing "cl" may hold a colour name, so ColorOf reads them; the others must
        // hold a number, and what cannot be read is drawn black.
        if (line.find("cl") != std::string::npos) {
            read = ColorOf(value);
        } else {
            int32_t v;
            if (TryStrToInt(value, v)) read = v;
        }
        colour = read == -1 ? clBlack : read;
    }
    // clNone leaves just the background and the focus rectangle, with neither swatch nor text.
    if (colour == clNone) return;

    switch (FDisplayStyle) {
        case csColor:
            c.Brush.Color = colour;
            c.FillRect(TRect{Rect.Left + 3, Rect.Top + 3, Rect.Right - 3, Rect.Bottom - 3});
            break;
        case csText:
            c.Brush.Style = bsClear;
            c.TextOut(Rect.Left + 2, Rect.Top + 2, text);
            break;
        case csColorText:
        case csColor3DText: {
            // With ItemHeight 15 and Rect.Left 0 the swatch runs from 4 to 23 and the text starts
            // at 29.
            TRect swatch{Rect.Left + 4, Rect.Top + 2, Rect.Left + ItemHeight() + 8, Rect.Bottom - 2};
            TBrush keep;
            keep.Assign(c.Brush);
            c.Brush.Color = colour;
            if (FDisplayStyle == csColorText) {
                c.Pen.Style = psSolid;
                c.Pen.Color = clBlack;
                c.Rectangle(swatch);
            } else {
                c.FillRect(swatch);
                TRect border = swatch;
                DrawBorderStyle(c, border, lsSingleRaised, 0);
            }
            c.Brush.Assign(keep);
            c.Brush.Style = bsClear;
            c.TextOut(swatch.Right + 6, Rect.Top + 2, text);
            break;
        }
    }
}

}  // namespace kit
