// The output dialogs' labels against the fonts they are drawn in: every line a label shows fits its
// width, and its lines fit its height, so that no caption is cut at an edge.

#include <gtest/gtest.h>

#include <string>

#include "framework/stdctrls/Label.h"
#include "framework/ui/Forms.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "reports/output/ReportOutputForms.h"

using namespace framework;
using namespace reports;

namespace {

// The labels of Form whose text runs past their bounds, with what is cut.
std::vector<std::string> CutLabels(TCustomForm& Form) {
    std::vector<std::string> cut;
    for (int i = 0; i < Form.ComponentCount(); ++i) {
        auto* label = dynamic_cast<TLabel*>(Form.Components(i));
        if (!label || !label->Visible() || label->AutoSize() || label->Caption().empty()) continue;
        const auto lines = label->WrappedLines();
        const int lineHeight = label->Canvas().TextHeight("Wg");
        for (const std::string& line : lines)
            if (label->Canvas().TextWidth(line) > label->Width())
                cut.push_back(label->Name() + ": \"" + line + "\" wider than " +
                              std::to_string(label->Width()));
        if (int(lines.size()) * lineHeight > label->Height())
            cut.push_back(label->Name() + ": " + std::to_string(lines.size()) + " lines in " +
                          std::to_string(label->Height()) + " pixels");
    }
    return cut;
}

TEST(OutputFormLabelsTest, NoLabelOfTheToDiskAndPrintDialogsIsCut) {
    TFormDriver driver;
    // The summary To Disk dialog paginates by records, the volume summary's by lines.
    for (const char* caption : {"", "Lines (Set To Zero To Disable Pagination)"}) {
        SCOPED_TRACE(caption);
        auto* toDisk = TCustomForm::Create<TGetSummaryToDiskFileNameForm>(Application);
        if (*caption) toDisk->Label3->SetCaption(caption);
        toDisk->Show();
        driver.RunPending();
        EXPECT_EQ(CutLabels(*toDisk), std::vector<std::string>{});
        toDisk->Free();
    }
    auto* print = TCustomForm::Create<TGetPrintedReportSpecForm>(Application);
    print->Show();
    driver.RunPending();
    EXPECT_EQ(CutLabels(*print), std::vector<std::string>{});
    print->Free();
}

}  // namespace
