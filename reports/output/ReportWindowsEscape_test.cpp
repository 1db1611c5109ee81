// Escape closes each report window as its Close button does, from whichever of its controls has
// the focus: the file, summary and volume reports with their full-record views, the directory of a
// disk with its listing shown, and the lists of custom reports.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/ProgramTables.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/Edit.h"
#include "framework/ui/Controls.h"
#include "framework/ui/Windows.h"
#include "framework/stdctrls/FileCtrl.h"
#include "platform/testsupport/TestDrives.h"
#include "reports/custom/CustomFileReportForm.h"
#include "reports/custom/CustomSummaryReportForm.h"
#include "reports/directory/ShowDirectoryForm.h"
#include "reports/filereport/FileReportScreenForm.h"
#include "reports/summary/SummaryReportScreenForm.h"
#include "reports/testsupport/VolSummaryFixture.h"
#include "reports/volsummary/VolSummaryScreenForm.h"

namespace reports {
namespace {

using namespace framework;

// Adds to the volume summary's fixture what the other report windows need, with one function to
// open each kind of window. Msg, Progress and Behind stay open throughout; whatever else is on the
// screen counts as a window under test.
class ReportWindowEscapeTest : public testsupport::VolSummaryTest {
protected:
    void SetUp() override {
        VolSummaryTest::SetUp();
        // The lists of custom reports read these tables, so they are created before any window
        // opens.
        for (const auto& [name, schema] : {std::pair{"CustomFileReportDefs", catalog::CustomFileReportDefsSchema()},
                                           std::pair{"CustomSummaryReportDefs",
                                                     catalog::CustomSummaryReportDefsSchema()}}) {
            auto defs = Table(name);
            catalog::DefineTable(*defs, schema);
            defs->CreateTable();
        }
        // The flag is global, so it is cleared here and again in TearDown to keep one test from
        // affecting the next.
        catalog::CustomSummaryReportsOpen = false;
        MakeVolSummaryCatalog();
        Behind = TCustomForm::Create<TForm>(Application);
        Behind->Show();
        Driver.RunPending();
    }
    // The windows go first, while the drives and tables they may use still exist; the drive
    // mapping goes before the base fixture, whose folder it names.
    void TearDown() override {
        FreeEveryWindow();
        Behind->Free();
        Driver.RunPending();
        catalog::CustomSummaryReportsOpen = false;
        DirectoryDrive.reset();
        VolSummaryTest::TearDown();
    }
    // Every window but the fixture's own (message, progress, and a plain one behind the others).
    void FreeEveryWindow() {
        Driver.RunPending();
        // Searches afresh after each Free, since freeing one window can take others with it and
        // shifts the screen's list.
        for (TCustomForm* f = OtherWindow(); f != nullptr; f = OtherWindow()) {
            // The directory's close handler is run by hand because Free is called without asking.
            // Its answer is ignored.
            if (auto* dir = dynamic_cast<TShowDirectoryForm*>(f); dir && dir->OnCloseQuery) {
                bool can = true;
                dir->OnCloseQuery(dir, can);
            }
            f->Free();
            Driver.RunPending();
        }
    }
    TCustomForm* OtherWindow() {
        for (int i = 0; i < Screen->FormCount(); ++i)
            if (TCustomForm* f = Screen->Forms(i); f != Msg && f != Progress && f != Behind) return f;
        return nullptr;
    }
    // Window is looked up by address and read only once found in the screen's list, so a window
    // already freed gives false.
    static bool IsOpen(TCustomForm* Window) {
        for (int i = 0; i < Screen->FormCount(); ++i)
            if (Screen->Forms(i) == Window) return Window->Visible();
        return false;
    }
    // The names of the controls of Window that can take the focus (the panels that hold them
    // aside).
    static std::vector<std::string> FocusableControls(TCustomForm& Window) {
        std::vector<std::string> names;
        for (int i = 0; i < Window.ComponentCount(); ++i)
            if (auto* c = dynamic_cast<TWinControl*>(Window.Components(i));
                c && c->CanFocus() && !dynamic_cast<TCustomPanel*>(c))
                names.push_back(c->Name());
        return names;
    }
    // Gives Control the focus, its window first made the active one.
    void Focus(TWinControl& Control) {
        // Stops as soon as the control has the focus. A second try is allowed because the first
        // may do no more than activate the window.
        for (int tries = 0; tries < 2 && FindControl(GetFocus()) != &Control; ++tries) {
            Control.SetFocus();
            Driver.RunPending();
        }
        // A fatal assertion ends this function only; the test goes on with the failure recorded.
        ASSERT_EQ(FindControl(GetFocus()), &Control) << "the control does not take the focus";
    }

    TFileReportScreenForm* FileReport() {
        auto* f = TCustomForm::Create<TFileReportScreenForm>(Application);
        f->ReportTitle = "All Files";
        // Gives every column a place of its own, from 1 up in item order.
        for (int i = 0; i < kColumnItems; ++i) f->ColumnPos[size_t(i)] = uint8_t(i + 1);
        f->SortSpec[0] = {1, 1};
        // EXPECT rather than ASSERT, since a function that returns a value cannot use the fatal
        // form.
        EXPECT_TRUE(f->CreateReport());
        f->Show();
        Driver.RunPending();
        return f;
    }
    TSummaryReportScreenForm* SummaryReport() {
        auto* f = TCustomForm::Create<TSummaryReportScreenForm>(Application);
        f->Spec = DiskSummaryByVolumeSpec();
        EXPECT_TRUE(f->CreateReport());
        f->Show();
        Driver.RunPending();
        return f;
    }
    // The directory of drive X: (a folder of two files) read and listed.
    TShowDirectoryForm* Directory() {
        // The drives are set up on the first call and kept until TearDown, so later calls in a
        // test list the same two files.
        if (!DirectoryDrive) {
            DirectoryDisk.WriteFile("A.TXT", "a");
            DirectoryDisk.WriteFile("SUB/B.TXT", "bb");
            DirectoryDrive = std::make_unique<platform::testsupport::TScopedDrives>(
                "D=" + Root.Path() + ";X=" + DirectoryDisk.Path() +
                "|label=BACKUP01|serial=1A2B3C4D|fs=FAT|type=removable|size=8000000|cluster=512|free=2500000");
        }
        auto* d = TCustomForm::Create<TShowDirectoryForm>(Application);
        d->Show();
        Driver.RunPending();
        // The drive and the starting folder must be in place before the click that reads them.
        d->DriveComboBox->SetDrive('X');
        d->StartDir->SetText("X:\\");
        d->BitBtn1Click();
        Driver.RunPending();
        EXPECT_TRUE(d->ResultPanel->Visible()) << "the listing is shown";
        return d;
    }
    TCustomForm* CustomSummaryList() {
        ShowCustomSummaryReports();
        Driver.RunPending();
        // The opening call hands back no window here, so the list is found by its type. Null means
        // that it did not open, which the test asserts against.
        for (int i = 0; i < Screen->FormCount(); ++i)
            if (auto* list = dynamic_cast<TCustomSummaryReportForm*>(Screen->Forms(i))) return list;
        return nullptr;
    }

    TForm* Behind = nullptr;
    platform::testsupport::TTempFolder DirectoryDisk;
    std::unique_ptr<platform::testsupport::TScopedDrives> DirectoryDrive;
};

TEST_F(ReportWindowEscapeTest, EscapeClosesEachReportWindowFromEachOfItsControls) {
    // Each entry opens its window when called, so just one entry's windows are up at a time.
    const struct {
        const char* Window;
        std::function<TCustomForm*()> Open;
    } windows[] = {
        {"file report", [this] { return FileReport(); }},
        {"file report's full record",
         [this]() -> TCustomForm* {
             // The report stays open behind its full record; FreeEveryWindow removes both at the
             // end of the turn.
             TFileReportScreenForm* f = FileReport();
             f->ViewBtnClick();
             Driver.RunPending();
             return f->ViewForm;
         }},
        {"disk summary", [this] { return SummaryReport(); }},
        {"disk summary's full record",
         [this]() -> TCustomForm* {
             TSummaryReportScreenForm* f = SummaryReport();
             f->ViewBtnClick();
             Driver.RunPending();
             return f->ViewForm;
         }},
        {"volume summary and file contents", [this] { return Window(); }},
        {"directory of a disk, listed", [this] { return Directory(); }},
        {"custom file reports",
         [this]() -> TCustomForm* {
             ShowCustomFileReports();
             Driver.RunPending();
             return OpenCustomFileReportForm();
         }},
        {"custom summary reports", [this] { return CustomSummaryList(); }},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.Window);
        TCustomForm* window = w.Open();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(IsOpen(window));
        // Escape from each control asks the window to close; it is held open (its close query
        // says no) so that the next control can be tried.
        const auto query = window->OnCloseQuery;
        int asked = 0;
        // The handler refers to asked, a local of this turn, so the window's own handler has to be
        // put back before the turn ends.
        window->OnCloseQuery = [&asked](TObject*, bool& CanClose) {
            ++asked;
            CanClose = false;
        };
        const std::vector<std::string> controls = FocusableControls(*window);
        // Guards against an empty list, with which the loop below would pass without trying
        // anything.
        EXPECT_GE(controls.size(), 3u);
        for (const std::string& name : controls) {
            SCOPED_TRACE(name);
            auto* control = dynamic_cast<TWinControl*>(window->FindComponent(name));
            ASSERT_NE(control, nullptr);
            Focus(*control);
            // Counted after the focus has moved, so that only a close query caused by the key is
            // credited to it.
            const int before = asked;
            Driver.Key(VK_ESCAPE);
            Driver.RunPending();
            EXPECT_GT(asked, before) << "Escape did not close the window";
            // Fatal, because the next control would be looked up in a window that is gone.
            ASSERT_TRUE(IsOpen(window));
        }
        // Let through, Escape closes it (the key is let go over the window behind).
        window->OnCloseQuery = query;
        Focus(*dynamic_cast<TWinControl*>(window->FindComponent(controls.front())));
        // Press and release are sent apart because the window closes on the press, and that is
        // checked before the release.
        Driver.KeyDown(VK_ESCAPE);
        EXPECT_FALSE(IsOpen(window)) << "still open after Escape";
        // With the window gone nothing may hold the focus, and the release needs a control to go
        // to.
        if (FindControl(GetFocus()) == nullptr) Behind->SetFocus();
        Driver.KeyUp(VK_ESCAPE);
        // Clears what the turn left open, such as the report behind a closed full record, before
        // the next window opens.
        FreeEveryWindow();
    }
}

}  // namespace
}  // namespace reports
