/*
 * Drives message dialogs, message boxes, input prompts and the common dialogs through a scripted
 * user, then checks what they returned and showed. Tests queue an answer on the driver before the
 * call, because a modal call returns only once its dialog has closed. An answer is either a plain
 * result or a callback that works on the live form or dialog object. The driver notes what
 * appeared in Shown, whose last entry is the latest. Application, Printer(), the box presenter and
 * the dialog answerer are shared by the whole program, so one step can see what an earlier one
 * left there.
 */
#include "framework/stdctrls/Dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QTimer>

#include "framework/ui/testsupport/FormDriver.h"
#include "platform/Beep.h"
#include "platform/testsupport/TestDrives.h"

namespace framework {
namespace {

class DialogsTest : public ::testing::Test {
protected:
    // Googletest builds a new fixture for each test, so queued answers and the Shown list start
    // afresh with this member.
    TFormDriver Driver;
};

TEST_F(DialogsTest, MessageDlgReturnsTheQueuedAnswerAndRecordsWhatItShowed) {
    Driver.Answer(mrNo);
    EXPECT_EQ(MessageDlg("Delete the catalog?", mtConfirmation, {mbYes, mbNo}, 0), mrNo);
    ASSERT_EQ(Driver.Shown.size(), 1u);
    const auto& s = Driver.Shown[0];
    EXPECT_EQ(s.Kind, "message");
    EXPECT_EQ(s.Caption, "Confirm");
    EXPECT_EQ(s.Text, "Delete the catalog?");
    EXPECT_EQ(s.DlgType, mtConfirmation);
    // The record keeps the set as raw bits, one per enum value: mbYes is 0 and mbNo is 1, so this
    // set is 1 | 2 = 3. FromBits turns the number back into a set for the comparison.
    EXPECT_EQ(TMsgDlgButtons::FromBits(s.Buttons), (TMsgDlgButtons{mbYes, mbNo}));
    EXPECT_EQ(s.Answer, mrNo);

    struct TCase {
        TMsgDlgType Type;
        const char* Caption;
    };
    for (const TCase& c : std::vector<TCase>{{mtWarning, "Warning"},
                                             {mtError, "Error"},
                                             {mtInformation, "Information"},
                                             {mtConfirmation, "Confirm"}}) {
        // One queued answer serves one dialog, so each round queues its own.
        Driver.Answer(mrOk);
        MessageDlg("x", c.Type, {mbOK}, 0);
        EXPECT_EQ(Driver.Shown.back().Caption, c.Caption);
    }
    Application->Title = "Korvane";
    Driver.Answer(mrOk);
    // ShowMessage takes no dialog type. It is expected to use mtCustom, the kind left out of the
    // table above, with the application's title as caption.
    ShowMessage("Done.");
    EXPECT_EQ(Driver.Shown.back().Caption, "Korvane");
    EXPECT_EQ(Driver.Shown.back().DlgType, mtCustom);
}

TEST_F(DialogsTest, EscapeAndEnterOnMessageDialogsPressTheButtonsTheSetHas) {
    struct TCase {
        const char* Name;
        TMsgDlgButtons Buttons;
        int Key;
        TModalResult Expected;  // mrAbort: the dialog stayed open (closed by the fallback)
    };
    // The sets hold rival buttons on purpose, to pin the order of preference. Yes/no/cancel has
    // both No and Cancel, and Escape must choose Cancel; abort/retry/ignore has neither OK nor
    // Yes, so Enter falls through to Retry.
    for (const TCase& c : std::vector<TCase>{
             {"escape on yes/no gives no", {mbYes, mbNo}, VK_ESCAPE, mrNo},
             {"escape on yes/no/cancel gives cancel", mbYesNoCancel, VK_ESCAPE, mrCancel},
             {"escape on ok gives ok", {mbOK}, VK_ESCAPE, mrOk},
             {"escape without cancel, no or ok does nothing", {mbYes, mbYesToAll}, VK_ESCAPE, mrAbort},
             {"enter on yes/no gives yes", {mbYes, mbNo}, VK_RETURN, mrYes},
             {"enter on ok/cancel gives ok", mbOKCancel, VK_RETURN, mrOk},
             {"enter on abort/retry/ignore gives retry", mbAbortRetryIgnore, VK_RETURN, mrRetry},
         }) {
        SCOPED_TRACE(c.Name);
        // The callback presses the key while the dialog is up; mrAbort is the result used if the
        // form is still open afterwards. No row expects mrAbort from a button, so a key that did
        // nothing can't pass for a press, even in the set that has an Abort button.
        Driver.AnswerWith([&](TCustomForm&) { Driver.Key(c.Key); }, mrAbort);
        EXPECT_EQ(MessageDlg("Question", mtConfirmation, c.Buttons, 0), c.Expected);
    }
    // An accelerator presses its button.
    Driver.AnswerWith([&](TCustomForm&) { Driver.Key('N', ssAlt); });
    // The set also has Yes and Cancel, so mrNo can only come from Alt+N reaching the No button,
    // not from the Enter or Escape rules.
    EXPECT_EQ(MessageDlg("Question", mtConfirmation, mbYesNoCancel, 0), mrNo);
}

TEST_F(DialogsTest, AMessageBoxSizesToItsWholeText) {
    struct TCase {
        const char* Text;
        TMsgDlgType Type;
        size_t Lines;
    };
    const std::string longText =
        "An Error Occurred While Trying To Set Up To Edit The Disk Comment - Continuing, and the rest of "
        "this text runs on well past the width at which a box wraps its lines";
    // Lines is the exact number of lines expected. 0 marks the text that must wrap, where the
    // count depends on the font, so only "more than one" is checked.
    for (const TCase& c :
         std::vector<TCase>{{"Error Opening Summary File For The Selected Catalog", mtError, 1},
                            {"Done.", mtCustom, 1},
                            {"First line\nSecond, longer line of the box", mtWarning, 2},
                            {longText.c_str(), mtConfirmation, 0}}) {
        SCOPED_TRACE(c.Text);
        TMessageForm* f = CreateMessageDialog(c.Text, c.Type, {mbOK, mbCancel});
        // Show is not modal, so no answer is queued and the test keeps control while it measures
        // the form. Pending events are run first, so that sizes are read after the layout has
        // settled.
        f->Show();
        Driver.RunPending();
        TLabel& label = *f->MessageLabel();
        const std::vector<std::string> lines = label.WrappedLines();
        if (c.Lines > 0)
            EXPECT_EQ(lines.size(), c.Lines);
        else
            EXPECT_GT(lines.size(), 1u);
        std::string shown;
        for (const std::string& line : lines) {
            EXPECT_LE(label.Canvas().TextWidth(line), label.Width()) << line;
            // Lines are joined again with one space, the character lost at each wrap. That gives
            // back the source text only when it has no line break of its own, hence the check
            // below for the wrapped case alone.
            shown += (shown.empty() ? "" : " ") + line;
        }
        if (c.Lines == 0) {
            EXPECT_EQ(shown, c.Text);  // wrapping loses no word
        }
        // "Wg" has both a tall letter and one that hangs below the baseline, so its height stands
        // for a full line. With two lines the label must be at least twice that high.
        EXPECT_GE(label.Height(), static_cast<int>(lines.size()) * label.Canvas().TextHeight("Wg"));
        EXPECT_LE(label.Left() + label.Width(), f->ClientWidth());
        for (TMsgDlgBtn b : {mbOK, mbCancel}) {
            const TButton* button = f->Button(b);
            // Top grows downwards: the button must start at or below the label's bottom edge and
            // end within the client area, so a long text pushes the buttons down and the form
            // grows with them.
            EXPECT_GE(button->Top(), label.Top() + label.Height());
            EXPECT_LE(button->Top() + button->Height(), f->ClientHeight());
        }
        // The form was created without an owner being passed and never ran modally, so the test
        // releases it itself.
        f->Free();
    }
}

TEST_F(DialogsTest, MessageBoxInputQueryAndBeep) {
    Driver.Answer(IDYES);
    EXPECT_EQ(MessageBox("Replace?", "Copy", MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_EQ(Driver.Shown.back().Kind, "message");
    EXPECT_EQ(Driver.Shown.back().Flags, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(Driver.Shown.back().Caption, "Copy");

    // This string is both the text first offered and the place for the result. OK turns "Disk"
    // into "Disk 7"; Escape in the second prompt must leave it at "Disk 7" although "lost" was
    // typed.
    std::string value = "Disk";
    Driver.AnswerWith([&](TCustomForm&) {
        Driver.Key(VK_END);  // the text comes selected; End keeps it
        Driver.Type(" 7");
        Driver.Key(VK_RETURN);
    });
    EXPECT_TRUE(InputQuery("Rename", "New name:", value));
    EXPECT_EQ(value, "Disk 7");
    Driver.AnswerWith([&](TCustomForm&) {
        Driver.Type("lost");
        Driver.Key(VK_ESCAPE);
    });
    EXPECT_FALSE(InputQuery("Rename", "New name:", value));
    EXPECT_EQ(value, "Disk 7");
    Driver.AnswerWith([&](TCustomForm&) {
        Driver.Type("Tape");  // typing replaces the selected text
        Driver.Key(VK_RETURN);
    });
    // InputBox hands its result back as the return value and takes the default by const reference,
    // so value itself is not changed here.
    EXPECT_EQ(InputBox("Rename", "New name:", value), "Tape");

    // The history is shared by the program, so it is emptied first; the comparison below demands
    // exactly one entry.
    platform::ClearBeepHistory();
    MessageBeep(MB_ICONHAND);
    EXPECT_EQ(platform::BeepHistory(), std::vector<uint32_t>{MB_ICONHAND});
}

TEST_F(DialogsTest, EveryMessageBoxIsShownAsTheProgramsOwnMessageDialog) {
    // The box installed for the whole program is the message dialog: take it out (the driver
    // answers boxes before any presenter) and show requests through it.
    const TMessageBoxPresenter installed = SetMessageBoxPresenter(nullptr);
    ASSERT_TRUE(installed) << "no box of the program's own is installed";
    struct Case {
        uint32_t Flags;
        const char* Caption;
        int Answer;
        TMsgDlgType Kind;
        TMsgDlgButtons Buttons;
        TMsgDlgBtn Default;
        const char* Shown;  // the caption seen
    };
    // Each row maps flags to kind, buttons and default. Without an icon flag the kind is mtCustom,
    // and an empty caption gives the application's title. The default is the first button unless
    // MB_DEFBUTTON2 is set, so abort/retry/ignore starts on Abort here, whereas MessageDlg gives
    // Enter to Retry for the same set.
    const Case cases[] = {
        {MB_OK | MB_ICONSTOP, "", IDOK, mtError, {mbOK}, mbOK, "Korvane Test"},
        {MB_YESNO | MB_ICONQUESTION, "Copy", IDNO, mtConfirmation, {mbYes, mbNo}, mbYes, "Copy"},
        {MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON2, "Erase", IDCANCEL, mtWarning, mbYesNoCancel, mbNo,
         "Erase"},
        {MB_OKCANCEL | MB_ICONINFORMATION, "Info", IDOK, mtInformation, mbOKCancel, mbOK, "Info"},
        {MB_RETRYCANCEL, "Disk", IDRETRY, mtCustom, {mbRetry, mbCancel}, mbRetry, "Disk"},
        {MB_ABORTRETRYIGNORE | MB_ICONSTOP, "Read", IDIGNORE, mtError, mbAbortRetryIgnore, mbAbort, "Read"},
    };
    const std::string title = Application->Title;
    Application->Title = "Korvane Test";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Shown);
        TMessageBoxRequest r;
        r.Text = "Month is required.";
        r.Caption = c.Caption;
        r.Flags = c.Flags;
        std::string defaultButton;
        Driver.AnswerWith([&](TCustomForm& Form) {
            auto* m = dynamic_cast<TMessageForm*>(&Form);
            ASSERT_NE(m, nullptr);
            // Button gives null for a button outside the set, hence the test before Default(). The
            // caption is copied to a local here, while the form is on show, and compared after the
            // call.
            for (TMsgDlgBtn b : {mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore})
                if (m->Button(b) && m->Button(b)->Default()) defaultButton = m->Button(b)->Caption();
            Form.SetModalResult(c.Answer);
        });
        // Calls the presenter taken out above directly, so the request reaches the program's own
        // box instead of being answered beforehand by the driver.
        EXPECT_EQ(installed(r), c.Answer);
        ASSERT_FALSE(Driver.Shown.empty());
        const auto& s = Driver.Shown.back();
        EXPECT_EQ(s.Kind, "message");
        EXPECT_EQ(s.ClassName, "TMessageForm");
        EXPECT_EQ(s.Caption, c.Shown);
        EXPECT_EQ(s.Text, "Month is required.");
        EXPECT_EQ(s.DlgType, int(c.Kind));
        EXPECT_EQ(s.Buttons, c.Buttons.Bits());
        EXPECT_EQ(defaultButton, MsgDlgButtonCaption(c.Default));
    }
    // Closed with a result none of its buttons gives: Cancel.
    TMessageBoxRequest r;
    r.Text = "x";
    r.Flags = MB_YESNO;
    Driver.AnswerWith([](TCustomForm& Form) { Form.SetModalResult(mrAll); });
    // IDCANCEL comes back even though this box has only Yes and No, so callers must expect it from
    // boxes without a Cancel button.
    EXPECT_EQ(installed(r), IDCANCEL);
    Application->Title = title;
    // The presenter serves the whole program, so it is put back for whatever shows a box later.
    SetMessageBoxPresenter(installed);
}

TEST_F(DialogsTest, SaveDialogAddsTheDefaultExtensionAndAsksBeforeReplacing) {
    platform::testsupport::TTempFolder dir;
    // Maps drive D: to the temporary folder, so "D:\report.txt" in the dialog and "report.txt"
    // written through dir are the same file.
    platform::testsupport::TScopedDrives drives("D=" + dir.Path());
    TSaveDialog save(nullptr);
    save.Title = "Export catalog";
    save.DefaultExt = "txt";
    save.Filter = "Text files (*.txt)|*.txt|All files|*.*";
    save.Options |= ofOverwritePrompt;
    std::string folder = "D:";
    Driver.AnswerDialog([&](TCommonDialog& d) {
        auto& s = dynamic_cast<TSaveDialog&>(d);
        s.FileName = folder + "\\report";
        // FilterIndex counts from 1, so 2 is "All files". The name still gets ".txt", which shows
        // that the extension comes from DefaultExt and not from the chosen filter.
        s.FilterIndex = 2;
        return true;
    });
    ASSERT_TRUE(save.Execute());
    EXPECT_EQ(save.FileName, folder + "\\report.txt");
    EXPECT_EQ(save.FilterIndex, 2);
    EXPECT_EQ(Driver.Shown.back().Kind, "dialog");
    EXPECT_EQ(Driver.Shown.back().ClassName, "TSaveDialog");
    EXPECT_EQ(Driver.Shown.back().Caption, "Export catalog");

    // The file exists now: the user is asked, and No cancels the dialog.
    dir.WriteFile("report.txt", "x");
    Driver.AnswerDialog([&](TCommonDialog& d) {
        dynamic_cast<TSaveDialog&>(d).FileName = folder + "\\report.txt";
        return true;
    });
    // Two answers are needed: the dialog's callback accepts the name, then this one replies to the
    // overwrite question. The question is the later of the two in Shown and carries the save
    // dialog's title.
    Driver.Answer(IDNO);
    EXPECT_FALSE(save.Execute());
    EXPECT_EQ(Driver.Shown.back().Text, folder + "\\report.txt already exists.\nDo you want to replace it?");
    EXPECT_EQ(Driver.Shown.back().Caption, "Export catalog");

    Driver.AnswerDialog([](TCommonDialog&) { return false; });
    EXPECT_FALSE(save.Execute());
}

TEST_F(DialogsTest, FontColorPrintAndFolderDialogsAreAnswerable) {
    TFontDialog font(nullptr);
    Driver.AnswerDialog([](TCommonDialog& d) {
        auto& f = dynamic_cast<TFontDialog&>(d).Font();
        f.Name = "Arial";
        f.Style = fsBold;
        return true;
    });
    EXPECT_TRUE(font.Execute());
    EXPECT_EQ(font.Font().Name, "Arial");

    TColorDialog color(nullptr);
    color.CustomColors().Add("ColorA=FF0000");
    Driver.AnswerDialog([](TCommonDialog& d) {
        auto& c = dynamic_cast<TColorDialog&>(d);
        EXPECT_EQ(c.CustomColors().Values("ColorA"), "FF0000");
        c.Color = clTeal;
        return true;
    });
    EXPECT_TRUE(color.Execute());
    EXPECT_EQ(color.Color, clTeal);

    TPrintDialog print(nullptr);
    print.MinPage = 1;
    print.MaxPage = 10;
    Driver.AnswerDialog([](TCommonDialog& d) {
        auto& p = dynamic_cast<TPrintDialog&>(d);
        p.PrintRange = prPageNums;
        p.FromPage = 0;
        p.ToPage = 40;
        return true;
    });
    // The page range is held within MinPage and MaxPage on acceptance: FromPage 0 rises to 1 and
    // ToPage 40 drops to 10.
    EXPECT_TRUE(print.Execute());
    EXPECT_EQ(print.FromPage, 1);
    EXPECT_EQ(print.ToPage, 10);

    TPrinterSetupDialog setup(nullptr);
    Driver.AnswerDialog([](TCommonDialog&) { return false; });
    EXPECT_FALSE(setup.Execute());

    std::string dir = "C:\\";
    Driver.AnswerDialog([](TCommonDialog& d) {
        dynamic_cast<TSelectDirectoryDialog&>(d).Directory = "D:\\DOCS";
        return true;
    });
    EXPECT_TRUE(SelectDirectory("Choose a folder", "", dir));
    EXPECT_EQ(dir, "D:\\DOCS");
    EXPECT_EQ(Driver.Shown.back().Caption, "Choose a folder");
}

TEST_F(DialogsTest, TheColourDialogsOptionsShapeTheToolkitsDialog) {
    SetCommonDialogAnswerer({});  // the toolkit's own dialog, answered below as it shows
    struct TSeen {
        bool Picker = false, Help = false;
    };
    // Runs the dialog with the options; when it shows, notes its parts, picks teal and closes it.
    const auto Run = [](TColorDialogOptions Options, bool Accept, TSeen& Seen) {
        TColorDialog color(nullptr);
        color.Options = Options;
        color.Color = clRed;
        // Execute blocks in its own event loop, so the zero timer is set beforehand and fires
        // inside that loop. The captures by reference hold because Execute does not return until
        // the dialog has closed.
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<QColorDialog*>(w);
                if (!d || !d->isVisible()) continue;
                for (QWidget* c : d->findChildren<QWidget*>())
                    if (QString::fromLatin1(c->metaObject()->className()).endsWith("QColorPicker"))
                        Seen.Picker = c->isVisibleTo(d);
                if (auto* box = d->findChild<QDialogButtonBox*>())
                    Seen.Help = box->button(QDialogButtonBox::Help) != nullptr;
                // Teal is set before either ending, so the cancelled run proves that a picked
                // colour is dropped and red stays.
                d->setCurrentColor(QColor(0, 128, 128));
                Accept ? d->accept() : d->reject();
            }
        });
        const bool ok = color.Execute();
        return std::pair{ok, color.Color};
    };
    // The fourth row sets both open flags: cdFullOpen wins and the picker stays.
    const struct {
        TColorDialogOptions Options;
        bool Picker, Help;
    } cases[] = {
        {0, true, false},
        {cdFullOpen | cdSolidColor | cdAnyColor, true, false},
        {cdPreventFullOpen, false, false},
        {cdPreventFullOpen | cdFullOpen, true, false},
        {cdShowHelp, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Options);
        TSeen seen;
        EXPECT_EQ(Run(c.Options, true, seen), std::pair(true, clTeal));
        EXPECT_EQ(seen.Picker, c.Picker);
        EXPECT_EQ(seen.Help, c.Help);
    }
    TSeen seen;
    EXPECT_EQ(Run(0, false, seen), std::pair(false, clRed)) << "cancelled: the colour stays";
}

TEST_F(DialogsTest, PrinterDialogsShowThePrintersAndSetThePrinterOnOk) {
    // Replaces the system's printers with two fixed queues and keeps the former source for the
    // end. Refresh makes the printer read the new list, and index -1 selects the default, which
    // the dialog then reports as index 0.
    TPrinterQueuesFunc saved = SetPrinterQueueSource([](std::string& Default) {
        Default = "Office Laser";
        return std::vector<std::string>{"Office Laser", "\\\\SERVER\\Colour"};
    });
    TPrinter& printer = Printer();
    printer.Refresh();
    printer.SetPrinterIndex(-1);
    printer.SetOrientation(poPortrait);
    printer.SetPaper(ppLetter);

    TPrinterSetupDialog setup(nullptr);
    Driver.AnswerDialog([](TCommonDialog& d) {
        auto& s = dynamic_cast<TPrinterSetupDialog&>(d);
        // "PDF File" is not among the queues supplied above; it follows them in the list, so the
        // valid indexes are 0 to 2.
        EXPECT_EQ(s.Printers, (std::vector<std::string>{"Office Laser", "\\\\SERVER\\Colour", "PDF File"}));
        EXPECT_EQ(s.PrinterIndex, 0);
        EXPECT_EQ(s.Orientation, poPortrait);
        EXPECT_EQ(s.Paper, ppLetter);
        s.PrinterIndex = 1;
        s.Orientation = poLandscape;
        s.Paper = ppLegal;
        return false;
    });
    EXPECT_FALSE(setup.Execute());
    EXPECT_EQ(printer.PrinterIndex(), 0) << "Cancel changes nothing";
    EXPECT_EQ(printer.Orientation(), poPortrait);
    EXPECT_EQ(printer.Paper(), ppLetter);
    EXPECT_EQ(Driver.Shown.back().Caption, "Print Setup");

    Driver.AnswerDialog([](TCommonDialog& d) {
        auto& s = dynamic_cast<TPrinterSetupDialog&>(d);
        s.PrinterIndex = 1;
        s.Orientation = poLandscape;
        return true;
    });
    EXPECT_TRUE(setup.Execute());
    EXPECT_EQ(printer.PrinterName(), "\\\\SERVER\\Colour");
    EXPECT_EQ(printer.Orientation(), poLandscape);
    // The paper was not touched by this callback and is still Letter, so this is the width of a
    // Letter page turned to landscape.
    EXPECT_EQ(printer.PageWidth(), 1056);

    // An index outside the list is refused and changes nothing.
    Driver.AnswerDialog([](TCommonDialog& d) {
        auto& s = dynamic_cast<TPrinterSetupDialog&>(d);
        s.PrinterIndex = 5;
        s.Orientation = poPortrait;
        return true;
    });
    // Index 5 is past the last one, 2. Orientation was changed in the same callback, and its
    // staying landscape shows that nothing is applied before the index is found good.
    EXPECT_THROW(setup.Execute(), EPrinter);
    EXPECT_EQ(printer.PrinterIndex(), 1);
    EXPECT_EQ(printer.Orientation(), poLandscape);

    TPrintDialog print(nullptr);
    Driver.AnswerDialog([](TCommonDialog& d) {
        auto& p = dynamic_cast<TPrintDialog&>(d);
        EXPECT_EQ(p.PrinterIndex, 1);
        EXPECT_EQ(p.Orientation, poLandscape);
        p.PrinterIndex = 2;
        p.Paper = ppA4;
        return true;
    });
    EXPECT_TRUE(print.Execute());
    EXPECT_EQ(printer.PrinterName(), "PDF File");
    EXPECT_EQ(printer.Paper(), ppA4);

    // Without an answerer the dialog shows a form of its own, driven here as a user would.
    SetCommonDialogAnswerer({});
    Driver.AnswerWith([&](TCustomForm& f) {
        auto& form = dynamic_cast<TPrinterSetupForm&>(f);
        EXPECT_EQ(form.Caption(), "Print Setup");
        EXPECT_EQ(form.PrinterList->Items().Count(), 3);
        // The form opens on what the print dialog set on the shared printer: index 2, A4, and
        // landscape from the setup before it.
        EXPECT_EQ(form.PrinterList->ItemIndex(), 2);
        EXPECT_TRUE(form.Landscape->Checked());
        EXPECT_EQ(form.PaperList->Text(), "A4");
        // Home moves a list to its first entry, giving index 0 and Letter, and Enter then presses
        // OK.
        Driver.KeyTo(*form.PrinterList, VK_HOME);
        Driver.Click(*form.Portrait);
        Driver.KeyTo(*form.PaperList, VK_HOME);
        Driver.Key(VK_RETURN);
    });
    EXPECT_TRUE(setup.Execute());
    EXPECT_EQ(printer.PrinterIndex(), 0);
    EXPECT_EQ(printer.Orientation(), poPortrait);
    EXPECT_EQ(printer.Paper(), ppLetter);
    Driver.AnswerWith([&](TCustomForm& f) {
        auto& form = dynamic_cast<TPrinterSetupForm&>(f);
        Driver.Click(*form.Landscape);
        Driver.Key(VK_ESCAPE);
    });
    EXPECT_FALSE(setup.Execute());
    EXPECT_EQ(printer.Orientation(), poPortrait);

    SetPrinterQueueSource(saved);
    // The order matters: the list must be read again from the restored source before -1 selects
    // the default from it.
    printer.Refresh();
    printer.SetPrinterIndex(-1);
}

}  // namespace
}  // namespace framework
