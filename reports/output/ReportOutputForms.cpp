/*
 * Asks how a report is to be written and sends the rows of a dataset to a text file. The to-disk
 * dialog checks its entries in OkBtnClick, and AskReportToDiskFile copies them into a plain choice
 * before the dialog is freed. SendReportToDisk then creates the file, hands a line writer to the
 * report's own callbacks, walks the rows under a progress window and finishes or discards the
 * file. The printed-report dialog only collects settings for its caller. In both dialogs a
 * component state keeps the listed properties in a registry store, each under its own section.
 */
#include "reports/output/ReportOutputForms.h"

#include "catalog/FormParts.h"
#include "catalog/ProgressForm.h"
#include "controls/entry/CtlAttachedButton.h"
#include "controls/entry/CtlController.h"
#include "controls/entry/CtlMessages.h"
#include "controls/entry/CtlPictureField.h"
#include "controls/entry/CtlSpinner.h"
#include "controls/entry/CtlState.h"
#include "controls/grid/CtlFileCombos.h"
#include "controls/kit/CoolGauge.h"
#include "framework/core/SysUtils.h"
#include "framework/data/DataSet.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/GroupBox.h"
#include "framework/stdctrls/Label.h"
#include "framework/stdctrls/RadioButton.h"
#include "platform/Beep.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"
#include "platform/SimpleFiles.h"

namespace reports {

std::string PrintedFooterText;

std::string PrintedFooter() {
    return PrintedFooterText.empty() ? framework::Application->Title : PrintedFooterText;
}

using namespace framework;
using catalog::NewDialogButton;
using catalog::NewLabel;
using catalog::NewPanel;

namespace {

constexpr uint32_t kOutputErrorBeep = 16;
constexpr uint32_t kOutputQuestionBeep = 32;
// The entry fields' own text for a value outside the field's range.
constexpr uint32_t kOutputRangeMessage = 30179;
constexpr const char* kSingleLineCaption = "Show Only The First Line Of The Disk Comment";
constexpr const char* kMultiLineCaption = "Show The Full Disk Comment (MultiLine)";
constexpr const char* kStartEachDiskCaption = "Start Each Disk Listing On A New Page";

// Each entry uses the name that the constructor gives with SetName, so the two must change
// together. The three numbers are kept as captions of hidden labels, which FormShow and
// FormCloseQuery copy to and from the entry fields. The file name is not listed, so each new
// dialog starts from the default path.
constexpr const char* kToDiskStoredProperties =
    "SavePaginationRecordsLabel.Caption\n"
    "SingleLine.Checked\n"
    "MultiLine.Checked\n"
    "SaveTruncCharsLabel.Caption\n"
    "SaveWrapCharsLabel.Caption\n"
    "StartEachDiskOnNewPage.Checked\n";

// The chosen printer is not in this list; only the radio buttons and the preview and new-page
// boxes are.
constexpr const char* kPrintedStoredProperties =
    "MultiLine.Checked\n"
    "SingleLine.Checked\n"
    "StartEachDiskOnNewPage.Checked\n"
    "Landscape.Checked\n"
    "Portrait.Checked\n"
    "PreviewOnScreenFirst.Checked\n";

// Owner is the component that owns the new control, while Parent is the one it is placed on, so
// Left and Top count from Parent. An empty Caption skips SetCaption, as for the file name edit,
// but T must still have that method because the call is compiled for each type.
template <class T>
T* OutputControl(TComponent& Owner, TWinControl& Parent, const char* Name, int Left, int Top, int Width,
                 int Height, const std::string& Caption = {}) {
    auto* c = NewComponent<T>(&Owner);
    c->SetName(Name);
    c->SetParent(&Parent);
    c->SetBounds(Left, Top, Width, Height);
    if (!Caption.empty()) c->SetCaption(Caption);
    return c;
}

// A whole-number field with its spinner at the right.
entry::TCtlPictureField* OutputNumberField(TComponent& Owner, TWinControl& Parent, const char* Name, int Left,
                                           int Top, const char* Mask, int Low, int High) {
    // The field starts at Low, which FormShow later replaces with the remembered number. The
    // spinner gets the field's name plus "Spinner", so Name must leave that second name free on
    // the same owner.
    auto* field = NewComponent<entry::TCtlPictureField>(&Owner);
    field->SetName(Name);
    field->SetParent(&Parent);
    field->SetBounds(Left, Top, 49, 23);
    field->SetDataType(entry::pftInteger);
    field->SetPictureMask(Mask);
    field->SetRangeLo(std::to_string(Low));
    field->SetRangeHi(std::to_string(High));
    field->SetAsInteger(Low);
    auto* spinner = NewComponent<entry::TCtlSpinner>(&Owner);
    spinner->SetName(std::string(Name) + "Spinner");
    spinner->SetParent(&Parent);
    // The spinner touches the field's right edge: for TruncChars at 176 it runs from 225 to 241,
    // just short of the label at 246.
    spinner->SetBounds(Left + 49, Top, 16, 23);
    spinner->Delta = 1;
    spinner->WrapMode = false;
    spinner->SetFocusedControl(field);
    return field;
}

// The stored caption as a number; Fallback when it is not one.
int32_t StoredNumber(const TLabel& Label, int32_t Fallback) {
    return StrToIntDef(Label.Caption(), Fallback);
}

}  // namespace

// ---- TGetSummaryToDiskFileNameForm

TGetSummaryToDiskFileNameForm::TGetSummaryToDiskFileNameForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("GetSummaryToDiskFileNameForm");
    SetCaption("Summary Report To Disk");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetBounds(Left(), Top(), 470, 323);
    Controller = NewComponent<entry::TCtlController>(this);
    Store = NewComponent<entry::TCtlRegistryStore>(this);
    Store->SetName("Store");

    Panel1 = NewPanel(*this, *this, "Panel1", 8, 8, 446, 247, bvLowered);
    Label1 = NewLabel(*this, *Panel1, "Label1", 12, 10, 200, "Save This Report To");
    FileName = OutputControl<TEdit>(*this, *Panel1, "FileName", 12, 28, 396, 23);
    FileName->SetText(platform::UserFolderPath("C:\\My Documents\\KorvaneSummary.txt"));
    CtlAttachedButton1 = NewComponent<entry::TCtlAttachedButton>(this);
    CtlAttachedButton1->SetName("CtlAttachedButton1");
    CtlAttachedButton1->SetParent(Panel1);
    CtlAttachedButton1->SetBounds(410, 28, 23, 23);
    CtlAttachedButton1->SetCaption("...");
    CtlAttachedButton1->Hint = "Use Navigator To Select Filename";
    CtlAttachedButton1->SetShowHint(true);
    CtlAttachedButton1->SetAttachedControl(FileName);
    CtlAttachedButton1->OnClick = [this](TObject*) { CtlAttachedButton1Click(); };

    Label2 = NewLabel(*this, *Panel1, "Label2", 12, 66, 170, "\"Paginate\" This Report Every ");
    Pagination = OutputNumberField(*this, *Panel1, "Pagination", 184, 62, "iiii", 0, 9999);
    Label3 = NewLabel(*this, *Panel1, "Label3", 254, 66, 186, "Records (Set To Zero To Disable Pagination)");
    // Wider than its place beside the field: it wraps onto a second line above the choices below.
    Label3->SetWordWrap(true);
    // Two lines fit: the label runs from 66 to 98 and the first choice starts at 100.
    Label3->SetHeight(32);
    SingleLine =
        OutputControl<TRadioButton>(*this, *Panel1, "SingleLine", 12, 100, 420, 20, kSingleLineCaption);
    SingleLine->SetChecked(true);
    NewLabel(*this, *Panel1, "TruncLabel1", 32, 126, 140, "Truncate First Line At");
    TruncChars = OutputNumberField(*this, *Panel1, "TruncChars", 176, 122, "iii", 7, 255);
    NewLabel(*this, *Panel1, "TruncLabel2", 246, 126, 80, "Characters");
    MultiLine = OutputControl<TRadioButton>(*this, *Panel1, "MultiLine", 12, 156, 420, 20, kMultiLineCaption);
    NewLabel(*this, *Panel1, "WrapLabel1", 32, 182, 140, "Wrap Long Lines At");
    WrapChars = OutputNumberField(*this, *Panel1, "WrapChars", 176, 178, "iii", 7, 200);
    NewLabel(*this, *Panel1, "WrapLabel2", 246, 182, 80, "Characters");
    StartEachDiskOnNewPage = OutputControl<TCheckBox>(*this, *Panel1, "StartEachDiskOnNewPage", 12, 216, 420,
                                                      20, kStartEachDiskCaption);

    // These captions are the values for a first use, when nothing has been stored yet: no
    // pagination and a width of 40 in either mode.
    SavePaginationRecordsLabel = NewLabel(*this, *Panel1, "SavePaginationRecordsLabel", 0, 0, 30, "0");
    SaveTruncCharsLabel = NewLabel(*this, *Panel1, "SaveTruncCharsLabel", 0, 0, 30, "40");
    SaveWrapCharsLabel = NewLabel(*this, *Panel1, "SaveWrapCharsLabel", 0, 0, 30, "40");
    SavePaginationLinesLabel = NewLabel(*this, *Panel1, "SavePaginationLinesLabel", 0, 0, 30, "0");
    for (TLabel* hidden :
         {SavePaginationRecordsLabel, SaveTruncCharsLabel, SaveWrapCharsLabel, SavePaginationLinesLabel})
        hidden->SetVisible(false);

    OkBtn = NewDialogButton(*this, *this, "OkBtn", bkOK, 120, 263);
    OkBtn->ModalResult = mrNone;  // OkBtnClick decides
    OkBtn->OnClick = [this](TObject*) { OkBtnClick(); };
    CancelBtn = NewDialogButton(*this, *this, "CancelBtn", bkCancel, 200, 263);
    HelpBtn = NewDialogButton(*this, *this, "HelpBtn", bkHelp, 280, 263, &HelpContext);

    SaveDialog1 = NewComponent<TSaveDialog>(this);
    SaveDialog1->SetName("SaveDialog1");
    SaveDialog1->Title = "Save Summary Report In";
    SaveDialog1->DefaultExt = "txt";
    SaveDialog1->FileName = "KorvaneSummary";
    SaveDialog1->Filter = "Text Files|*.txt|All Files|*.*";

    ComponentState = NewComponent<entry::TCtlComponentState>(this);
    ComponentState->SetName("ComponentState");
    ComponentState->SetStorage(Store);
    ComponentState->SetSection("TGetSummaryToDiskFileNameForm");
    ComponentState->StoredProperties().SetText(kToDiskStoredProperties);

    OnShow = [this](TObject*) { FormShow(); };
    OnCloseQuery = [this](TObject*, bool& CanClose) { FormCloseQuery(CanClose); };
}

// Lays out the dialog from its present height and fills the number fields from the hidden labels.
// Because this happens on showing, a number that Prepare puts straight into one of these fields is
// overwritten; it has to go into the matching label's caption instead.
void TGetSummaryToDiskFileNameForm::FormShow() {
    // Keep the buttons at the bottom of a dialog whose caller changed its height.
    for (TBitBtn* button : {OkBtn, CancelBtn, HelpBtn}) button->SetTop(Height() - 68);
    // At the full height of 323 the panel is 247 high and the buttons stand at 255; at the
    // shortened 293 they become 217 and 225. The panel starts at 8, so its lower edge just meets
    // the buttons.
    Panel1->SetHeight(Height() - 76);
    Pagination->SetAsInteger(StoredNumber(*SavePaginationRecordsLabel, 0));
    TruncChars->SetAsInteger(StoredNumber(*SaveTruncCharsLabel, 40));
    WrapChars->SetAsInteger(StoredNumber(*SaveWrapCharsLabel, 40));
}

// Copies the numbers back to the labels, the form in which they are remembered. The modal result
// is not looked at, so this is the same for OK and Cancel, and closing is not refused here.
void TGetSummaryToDiskFileNameForm::FormCloseQuery(bool& CanClose) {
    SavePaginationRecordsLabel->SetCaption(std::to_string(Pagination->GetAsInteger()));
    SaveTruncCharsLabel->SetCaption(std::to_string(TruncChars->GetAsInteger()));
    SaveWrapCharsLabel->SetCaption(std::to_string(WrapChars->GetAsInteger()));
    CanClose = true;
}

// Checks the name, then the width, then an existing file, and sets mrOk only when all three pass.
// Each early return leaves the modal result alone, so the dialog stays open for a correction.
void TGetSummaryToDiskFileNameForm::OkBtnClick() {
    const std::string name = FileName->Text();
    // Trim serves only this test; the name is used further on as it was typed.
    if (Trim(name).empty()) {
        platform::MessageBeep(kOutputErrorBeep);
        MessageDlg("Filename Cannot Be Blank", mtError, {mbOK}, 0);
        return;
    }
    // The comment width in use must lie in its field's range (a typed value is only checked when
    // the field is left, and OK may be pressed without leaving it).
    entry::TCtlPictureField* width = MultiLine->Checked() ? WrapChars : TruncChars;
    // Nonzero means that the field refuses its contents, such as 300 in TruncChars, whose range is
    // 7 to 255. The width of the other mode is not checked, so a bad number there does not hold up
    // OK.
    if (width->ValidateContents(false) != 0) {
        platform::MessageBeep(kOutputErrorBeep);
        MessageDlg(entry::CtlGetMessage(kOutputRangeMessage), mtError, {mbOK}, 0);
        if (width->CanFocus()) width->SetFocus();
        return;
    }
    if (platform::GetFileAttributes(name) != platform::INVALID_FILE_ATTRIBUTES) {
        platform::MessageBeep(kOutputQuestionBeep);
        // Anything but Yes, including closing the question, goes back to the dialog. Yes changes
        // nothing on disk yet; the old file is replaced only when TReportTextFile::Create runs.
        if (MessageDlg("This File Already Exists - Overwrite It?", mtConfirmation, {mbYes, mbNo}, 0) != mrYes)
            return;
    }
    SetModalResult(mrOk);
}

void TGetSummaryToDiskFileNameForm::CtlAttachedButton1Click() {
    // Cancelling the file dialog keeps the name already entered.
    if (SaveDialog1->Execute()) FileName->SetText(SaveDialog1->FileName);
}

int TGetSummaryToDiskFileNameForm::CommentWidth() {
    // This must pick the same field as OkBtnClick does, or the caller would get a width that was
    // never checked.
    return MultiLine->Checked() ? WrapChars->GetAsInteger() : TruncChars->GetAsInteger();
}

std::optional<TReportToDiskChoice> AskReportToDiskFile(
    const std::function<void(TGetSummaryToDiskFileNameForm&)>& Prepare) {
    // The dialog is released by hand on both ways out, normal and by exception.
    auto* dialog = TCustomForm::Create<TGetSummaryToDiskFileNameForm>(Application);
    std::optional<TReportToDiskChoice> choice;
    try {
        // Prepare may be empty, and it runs before the dialog is shown, so a height it sets is
        // taken up by FormShow.
        if (Prepare) Prepare(*dialog);
        // The values are copied out here because the controls go with the dialog. Any result other
        // than mrOk leaves choice empty.
        if (dialog->ShowModal() == mrOk)
            choice = TReportToDiskChoice{dialog->FileName->Text(), dialog->Pagination->GetAsInteger(),
                                         dialog->MultiLine->Checked(),
                                         dialog->StartEachDiskOnNewPage->Checked(), dialog->CommentWidth()};
    } catch (...) {
        dialog->Free();
        throw;
    }
    dialog->Free();
    return choice;
}

void PrepareOneListToDisk(TGetSummaryToDiskFileNameForm& Dialog, const char* Caption, const char* FileName) {
    if (Caption) Dialog.SetCaption(Caption);
    Dialog.StartEachDiskOnNewPage->SetVisible(false);
    // This is 30 less than the constructor's 323. FormShow then makes the panel 217 high, which
    // ends it where the hidden check box began, at 216.
    Dialog.SetHeight(293);
    if (FileName) Dialog.FileName->SetText(platform::UserFolderPath(FileName));
}

// ---- TGetPrintedReportSpecForm

TGetPrintedReportSpecForm::TGetPrintedReportSpecForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("GetPrintedReportSpecForm");
    SetCaption("Printed Report Specifications");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetBounds(Left(), Top(), 420, 356);
    Store = NewComponent<entry::TCtlRegistryStore>(this);
    Store->SetName("Store");

    Panel1 = NewPanel(*this, *this, "Panel1", 8, 8, 396, 272, bvLowered);
    PrinterLabel = NewLabel(*this, *Panel1, "PrinterLabel", 12, 10, 300, "Printer To Use For This Report");
    CtlPrinterComboBox1 =
        OutputControl<grid::TCtlPrinterComboBox>(*this, *Panel1, "CtlPrinterComboBox1", 12, 28, 370, 24);
    CtlPrinterComboBox1->Fill();
    OrientationGroup = OutputControl<TGroupBox>(*this, *Panel1, "OrientationGroup", 12, 62, 370, 48,
                                                "Paper Orientation Orientation");
    Portrait = OutputControl<TRadioButton>(*this, *OrientationGroup, "Portrait", 12, 20, 150, 20, "Portrait");
    Landscape =
        OutputControl<TRadioButton>(*this, *OrientationGroup, "Landscape", 190, 20, 150, 20, "Landscape");
    Portrait->SetChecked(true);
    // A group box of its own keeps this pair of radio buttons apart from the orientation pair,
    // since radio buttons exclude one another within one parent.
    CommentGroup = OutputControl<TGroupBox>(*this, *Panel1, "CommentGroup", 12, 118, 370, 72);
    SingleLine =
        OutputControl<TRadioButton>(*this, *CommentGroup, "SingleLine", 12, 16, 350, 20, kSingleLineCaption);
    MultiLine =
        OutputControl<TRadioButton>(*this, *CommentGroup, "MultiLine", 12, 42, 350, 20, kMultiLineCaption);
    SingleLine->SetChecked(true);
    PreviewOnScreenFirst = OutputControl<TCheckBox>(*this, *Panel1, "PreviewOnScreenFirst", 12, 204, 370, 20,
                                                    "Preview The Report On Screen First");
    StartEachDiskOnNewPage = OutputControl<TCheckBox>(*this, *Panel1, "StartEachDiskOnNewPage", 12, 246, 370,
                                                      20, kStartEachDiskCaption);

    // There is no typed entry to check here, so OK keeps its usual modal result, unlike in the
    // to-disk dialog.
    OkBtn = NewDialogButton(*this, *this, "OkBtn", bkOK, 90, 290);
    CancelBtn = NewDialogButton(*this, *this, "CancelBtn", bkCancel, 170, 290);
    HelpBtn = NewDialogButton(*this, *this, "HelpBtn", bkHelp, 250, 290, &HelpContext);

    ComponentState = NewComponent<entry::TCtlComponentState>(this);
    ComponentState->SetName("ComponentState");
    ComponentState->SetStorage(Store);
    // Names such as MultiLine.Checked occur in both dialogs; the separate section keeps their
    // settings apart.
    ComponentState->SetSection("Printed Report");
    ComponentState->StoredProperties().SetText(kPrintedStoredProperties);
}

// The panel shrinks from 272 to 242, so the check box at 246 falls outside it, while the preview
// box, ending at 224, stays in view. The buttons move from 290 to 260 with the lower edge. Each
// call takes off another 30, so call it once per dialog.
void TGetPrintedReportSpecForm::HideStartEachDisk() {
    Panel1->SetHeight(Panel1->Height() - 30);
    SetHeight(Height() - 30);
    for (TBitBtn* button : {OkBtn, CancelBtn, HelpBtn}) button->SetTop(button->Top() - 30);
}

bool TReportTextFile::Create() {
    // A second Create on the same object first closes and deletes the file still open from the
    // earlier one.
    Discard();
    FFile = platform::_lcreat(FFileName, 0);
    if (FFile != platform::HFILE_ERROR) return true;
    // The error code is read at once, because later system calls may replace it before the message
    // is built.
    const uint32_t error = platform::GetLastError();
    catalog::ErrorBox("Error Opening Specified File For Output: " + FFileName + " (" +
                      platform::SystemErrorText(error) + ")");
    return false;
}

TReportLineWriter TReportTextFile::Writer() {
    // The writer holds this object and the handle as it is now. Ask for it after a successful
    // Create, and do not call it once the file is finished or discarded or this object is gone.
    return [this, file = FFile](const std::string& Line) {
        // The report's text is Windows-1252, as the catalog holds it; the file is UTF-8.
        const std::string bytes = platform::AnsiToUtf8(Line) + "\r\n";
        // A short count is a failure too, since part of the line would be missing.
        if (platform::_lwrite(file, bytes.data(), uint32_t(bytes.size())) == bytes.size()) return true;
        FWriteError = platform::GetLastError();
        return false;
    };
}

void TReportTextFile::Finish() {
    if (FFile == platform::HFILE_ERROR) return;
    // FFile is cleared first, so that the destructor's Discard finds nothing to close or delete
    // and the finished file stays.
    const platform::HFILE file = std::exchange(FFile, platform::HFILE_ERROR);
    const bool flushed = platform::FlushFileBuffers(static_cast<platform::HANDLE>(file));
    // Kept before _lclose, which may set an error code of its own. The file is closed even when
    // the flush failed.
    const uint32_t flushError = flushed ? 0 : platform::GetLastError();
    const bool closed = platform::_lclose(file) != platform::HFILE_ERROR;
    if (!closed || !flushed)
        catalog::ErrorBox("Error Closing Specified File After Output Completed: " + FFileName + " (" +
                          platform::SystemErrorText(flushed ? platform::GetLastError() : flushError) + ")");
}

void TReportTextFile::FailWrite() {
    // Closing and deleting can change the system's last error, so the message below uses the code
    // that the writer saved.
    Discard();
    catalog::ErrorBox("Error Writing To Output File: " + FFileName + " (" +
                      platform::SystemErrorText(FWriteError) + ")");
}

void TReportTextFile::Discard() {
    if (FFile == platform::HFILE_ERROR) return;
    // The handle is closed before the delete, as Windows normally refuses to delete a file that is
    // open. Clearing FFile in the same step makes a repeated Discard do nothing.
    platform::_lclose(std::exchange(FFile, platform::HFILE_ERROR));
    platform::DeleteFile(FFileName);
}

// Start gets the writer once, before the first row. AddRow and AddTotals take no arguments, so
// they must write through what Start kept, and they return false when a line could not be written.
void SendReportToDisk(TComponent* Owner, TDataSet& Rows, const std::string& FileName,
                      const std::function<void(const TReportLineWriter&)>& Start,
                      const std::function<bool()>& AddRow, const std::function<bool()>& AddTotals) {
    TReportTextFile file(FileName);
    if (!file.Create()) return;
    // The writer is a temporary, so Start has to keep a copy and not a reference. If Start throws,
    // the destructor of file discards the file.
    Start(file.Writer());

    const TBookmark mark = Rows.GetBookmark();
    // Bound controls would otherwise follow the loop through every row.
    Rows.DisableControls();
    auto* progress = TCustomForm::Create<catalog::TProgressForm>(Owner);
    progress->ShowForm("Sending Report To Disk", true);
    bool cleaned = false;
    auto cleanUp = [&]() {
        // The cancel branch calls this inside the try block, so an exception out of it would lead
        // to a second call from the handler. The flag is set before any work, so the progress form
        // is not freed twice.
        if (cleaned) return;
        cleaned = true;
        progress->HideForm();
        progress->Free();
        // The caller's row is restored while the controls are still disabled, so they do not show
        // the last row in between.
        Rows.GotoBookmark(mark);
        Rows.EnableControls();
    };
    bool written = true;
    try {
        const int count = Rows.RecordCount();
        int done = 0;
        for (Rows.First(); !Rows.Eof(); Rows.Next()) {
            if (progress->CancelPressed) {
                // A cancelled output leaves no file.
                file.Discard();
                cleanUp();
                return;
            }
            if (!AddRow()) {
                written = false;
                break;
            }
            ++done;
            // The percentage is cut, not rounded: row 2 of 3 gives 66. A count of zero or less
            // gives 100 and avoids the division.
            progress->ProgressBar->SetProgress(count > 0 ? int(double(done) / count * 100) : 100);
            // Lets the progress window redraw and take a click on Cancel, which the next pass
            // tests.
            Application->ProcessMessages();
        }
        // AddTotals may be empty. With no rows the loop is skipped and the totals are still
        // written.
        if (written && AddTotals) written = AddTotals();
    } catch (...) {
        file.Discard();
        cleanUp();
        throw;
    }
    // The progress window goes and the dataset is put back before FailWrite or Finish can show an
    // error box.
    cleanUp();
    if (!written) {
        file.FailWrite();
        return;
    }
    file.Finish();
}

}  // namespace reports
