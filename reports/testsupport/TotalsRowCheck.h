// The totals row of a report window against the font its figures are drawn in.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/Label.h"

namespace reports::testsupport {

// Each value label of Totals set to its figure; returns what shows cut: a figure wider than its
// label, or a label's box running past the row's panel.
inline std::vector<std::string> CutTotals(
    framework::TPanel& Row, const std::vector<std::pair<framework::TLabel*, const char*>>& Totals) {
    std::vector<std::string> cut;
    for (const auto& [label, text] : Totals) {
        label->SetCaption(text);
        const framework::TControl* box = label->Parent();
        if (label->Canvas().TextWidth(text) > label->Width())
            cut.push_back(std::string(text) + " wider than " + std::to_string(label->Width()));
        if (box->Left() < 0 || box->Left() + box->Width() > Row.ClientWidth())
            cut.push_back(std::string(text) + " in a box at " + std::to_string(box->Left()) + " to " +
                          std::to_string(box->Left() + box->Width()) + " of " +
                          std::to_string(Row.ClientWidth()));
    }
    return cut;
}

}  // namespace reports::testsupport
