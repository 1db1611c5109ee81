// A tree view of a thousand nodes inside a modal window: drawn, scrolled to the end and back, also
// when the tree fills itself at its first paint (as a tree over a disk's folders does) and its
// scroll bar comes with the nodes.
#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "framework/stdctrls/TreeView.h"
#include "framework/ui/Forms.h"
#include "framework/ui/WindowsImpl.h"
#include "framework/ui/testsupport/FormDriver.h"

namespace framework {
namespace {

// Fills itself with its nodes the first time it paints, when asked to.
class TLateTree : public TTreeView {
public:
    using TTreeView::TTreeView;
    bool FillAtPaint = false;
    int Folders = 10, Files = 100;

    void Fill() {
        Items().BeginUpdate();
        for (int f = 0; f < Folders; ++f) {
            TTreeNode* folder = Items().AddChild(nullptr, "Folder " + std::to_string(f));
            for (int n = 0; n < Files; ++n) Items().AddChild(folder, "File " + std::to_string(f * Files + n));
        }
        Items().EndUpdate();
        FullExpand();
    }

protected:
    void Paint() override {
        if (FillAtPaint && Items().Count() == 0) Fill();
        TTreeView::Paint();
    }
};

// Dark pixels of the tree's picture in the rectangle, as it stands.
int DarkTreePixels(TWinControl& Control, const TRect& R) {
    WindowRecord* r = FindRecord(Control.Handle());
    if (!r) return -1;
    int dark = 0;
    for (int y = R.Top; y < R.Bottom; ++y)
        for (int x = R.Left; x < R.Right; ++x)
            if (r->Backing.valid(x, y) && qGray(r->Backing.pixel(x, y)) < 96) ++dark;
    return dark;
}

TEST(TreeViewMany, AThousandNodesAreDrawnAndScrolledInAModalWindow) {
    struct TCase {
        const char* What;
        bool FillAtPaint;
        int Folders, Files;
    };
    const TCase Cases[] = {
        {"a thousand nodes at the root", false, 1000, 0},
        {"ten folders of a hundred", false, 10, 100},
        {"filled at its first paint", true, 10, 100},
    };
    TFormDriver driver;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        TForm* form = TCustomForm::Create<TForm>(Application);
        form->SetClientSize(300, 260);
        auto* tree = NewComponent<TLateTree>(form);
        tree->SetParent(form);
        tree->SetBounds(8, 8, 284, 244);
        tree->Folders = C.Folders;
        tree->Files = C.Files;
        tree->FillAtPaint = C.FillAtPaint;
        if (!C.FillAtPaint) tree->Fill();
        const int total = C.Folders * (C.Files + 1);
        int rows = 0, topAtEnd = -1, topAtStart = -1, darkAtEnd = 0, darkAtStart = 0;
        driver.AnswerWith([&](TCustomForm&) {
            driver.RunPending();
            rows = tree->Items().Count();
            tree->SetFocus();
            const int lastRow = tree->ClientHeight() / tree->ItemHeight() - 1;
            const TRect lastLine = Rect(0, lastRow * tree->ItemHeight(), tree->ClientWidth(),
                                        (lastRow + 1) * tree->ItemHeight());
            driver.Key(VK_END);
            driver.RunPending();
            topAtEnd = tree->TopItem() ? tree->TopItem()->AbsoluteIndex() : -1;
            darkAtEnd = DarkTreePixels(*tree, lastLine);
            for (int page = 0; page < 3; ++page) driver.Key(VK_PRIOR);
            driver.Key(VK_HOME);
            driver.RunPending();
            topAtStart = tree->TopItem() ? tree->TopItem()->AbsoluteIndex() : -1;
            darkAtStart = DarkTreePixels(*tree, Rect(0, 0, tree->ClientWidth(), tree->ItemHeight()));
            form->SetModalResult(mrOk);
        });
        EXPECT_EQ(form->ShowModal(), mrOk);
        EXPECT_EQ(rows, total);
        // At the end the last node stands in the last whole row, its text drawn.
        EXPECT_EQ(topAtEnd, total - tree->ClientHeight() / tree->ItemHeight());
        EXPECT_GT(darkAtEnd, 10);
        EXPECT_EQ(topAtStart, 0);
        EXPECT_GT(darkAtStart, 10);
        EXPECT_EQ(tree->Selected(), tree->Items().GetFirstNode());
        form->Free();
        driver.RunPending();
    }
}

}  // namespace
}  // namespace framework
