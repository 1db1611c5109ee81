#pragma once
// Test help for the questions whose default is No (before a tool deletes or overwrites what cannot
// be brought back): the ways a user answers such a box, and what the box made of its buttons.

#include <functional>
#include <vector>

#include "framework/stdctrls/Button.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/ui/Messages.h"
#include "framework/ui/testsupport/FormDriver.h"

namespace tools::testsupport {

// A way to answer a Yes/No box; Yes when it is Yes itself.
struct TNoByDefaultAnswer {
    const char* What;
    std::function<void(framework::TFormDriver&, framework::TMessageForm&)> Answer;
    bool Yes;
};

// Return and Escape (which must keep what the question is about), and a click on Yes.
inline const std::vector<TNoByDefaultAnswer>& NoByDefaultAnswers() {
    using framework::TFormDriver;
    using framework::TMessageForm;
    static const std::vector<TNoByDefaultAnswer> Answers{
        {"Return", [](TFormDriver& D, TMessageForm&) { D.Key(framework::VK_RETURN); }, false},
        {"Escape", [](TFormDriver& D, TMessageForm&) { D.Key(framework::VK_ESCAPE); }, false},
        {"a click on Yes", [](TFormDriver& D, TMessageForm& M) { D.Click(*M.Button(framework::mbYes)); },
         true},
    };
    return Answers;
}

// What the box showed as it came up.
struct TBoxDefaults {
    bool NoDefault = false, NoFocused = false, YesDefault = true;
};

// The next box answered as Answer says, its buttons recorded in Seen first.
inline void AnswerRecordingDefaults(framework::TFormDriver& Driver, const TNoByDefaultAnswer& Answer,
                                    TBoxDefaults& Seen) {
    Driver.AnswerWith([&Driver, &Answer, &Seen](framework::TCustomForm& B) {
        auto& Box = dynamic_cast<framework::TMessageForm&>(B);
        Seen.NoDefault = Box.Button(framework::mbNo)->Default();
        Seen.NoFocused = Box.Button(framework::mbNo)->Focused();
        Seen.YesDefault = Box.Button(framework::mbYes)->Default();
        Answer.Answer(Driver, Box);
    });
}

}  // namespace tools::testsupport
