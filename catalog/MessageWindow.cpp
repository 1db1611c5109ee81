/*
 * Builds one borderless window with two layouts: a short message drawn as the panel's caption, or
 * a wrapped label above a stop button. Both show methods share MsgShown, so switching layouts
 * reuses the visible window, and each pumps messages before returning. remove_msg hides it and
 * restores the message layout.
 */
#include "catalog/MessageWindow.h"

#include <algorithm>
#include <string>
#include <vector>

#include "catalog/FormParts.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/Label.h"

namespace catalog {

using namespace framework;

TMsg* Msg = nullptr;

namespace {
constexpr int kWaitTextTop = 14;
}

TMsg::TMsg(TComponent* AOwner) : TForm(AOwner) {
    SetName("Msg");
    SetCaption("Message");
    SetBorderStyle(bsNone);
    SetBorderIcons(0);
    Position = poScreenCenter;
    SetClientSize(506, 67);
    MsgText = NewPanel(*this, *this, "MsgText", 0, 0, 506, 67, bvRaised);
    MsgText->SetAlign(alClient);
    MsgText->SetBevelWidth(4);
    WaitText = NewLabel(*this, *MsgText, "WaitText", 16, kWaitTextTop, 474, "");
    WaitText->SetWordWrap(true);
    WaitText->SetAlignment(taCenter);
    WaitText->SetVisible(false);
    StopWaitingBtn = NewDialogButton(*this, *MsgText, "StopWaitingBtn", bkCancel, 203, 76);
    StopWaitingBtn->SetCaption("&Stop Waiting");
    // With no modal result, a click only sets the flag; the window stays up until remove_msg.
    StopWaitingBtn->ModalResult = mrNone;
    StopWaitingBtn->OnClick = [this](TObject*) { WaitStopped = true; };
    StopWaitingBtn->SetVisible(false);
}

void TMsg::show_msg(const std::string& Text) {
    // Undoes the layout a preceding show_waiting may have left.
    WaitText->SetVisible(false);
    StopWaitingBtn->SetVisible(false);
    SetClientSize(506, 67);
    MsgText->SetCaption(Text);
    if (!MsgShown) Show();
    Application->ProcessMessages();
    MsgShown = true;
}

void TMsg::remove_msg() {
    Hide();
    MsgShown = false;
    WaitText->SetVisible(false);
    StopWaitingBtn->SetVisible(false);
    SetClientSize(506, 67);
}

void TMsg::show_waiting(const std::string& Text) {
    // Calling this again during a wait discards a stop the caller has not yet read.
    WaitStopped = false;
    // The panel would otherwise draw its caption behind the label.
    MsgText->SetCaption("");
    WaitText->SetCaption(Text);
    // The label takes as many lines as the text wraps to in its width, the button goes below them
    // and the window grows to hold both: no line is cut.
    const std::vector<std::string> lines = WaitText->WrappedLines();
    const int lineHeight = WaitText->Canvas().TextHeight("Wg");
    WaitText->SetBounds(WaitText->Left(), kWaitTextTop, WaitText->Width(),
                        std::max<int>(1, int(lines.size())) * lineHeight);
    WaitText->SetVisible(true);
    // Three 16-pixel lines make the label 48 high, putting the button at 14 + 48 + 12 = 74.
    const int buttonTop = kWaitTextTop + WaitText->Height() + 12;
    StopWaitingBtn->SetTop(buttonTop);
    SetClientSize(506, std::max(120, buttonTop + StopWaitingBtn->Height() + 12));
    StopWaitingBtn->SetVisible(true);
    if (!MsgShown) Show();
    MsgShown = true;
    // Comes after Show, as a hidden window cannot take focus.
    if (StopWaitingBtn->CanFocus()) StopWaitingBtn->SetFocus();
    Application->ProcessMessages();
}

}  // namespace catalog
