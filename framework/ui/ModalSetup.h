#pragma once
// Keeping the windows below a modal window from taking input while it is being set up.

#include <vector>

#include "framework/ui/Messages.h"

namespace framework {

class TCustomForm;

// While it lives, the forms now shown take no input: a window is being set up to open modally, and
// set-up work that processes messages (measuring with a progress window) must not let the user start
// another command meanwhile. ShowModal disables the forms left enabled; the ones disabled here are
// enabled again, with the focus they had, when it goes.
class TModalSetup {
public:
    // Only: the one form to disable (a window whose command is running); every shown form without.
    explicit TModalSetup(TCustomForm* Only = nullptr);
    ~TModalSetup();
    TModalSetup(const TModalSetup&) = delete;
    TModalSetup& operator=(const TModalSetup&) = delete;

private:
    std::vector<HWND> FDisabled;
    HWND FFocus = 0;
    HWND FActive = 0;
};

}  // namespace framework
