#pragma once
// The two dialogs that ask how a report is written: to a text file (file name, pagination and the
// comment's width) and to the printer (printer, orientation, comment lines, preview). Each is made
// for one use by its caller, shown modally, read back and released; both keep their choices in
// the registry between uses.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "framework/ui/Forms.h"

namespace framework {
class TBitBtn;
class TCheckBox;
class TDataSet;
class TEdit;
class TGroupBox;
class TLabel;
class TPanel;
class TRadioButton;
class TSaveDialog;
}  // namespace framework
namespace entry {
class TCtlAttachedButton;
class TCtlComponentState;
class TCtlController;
class TCtlPictureField;
class TCtlRegistryStore;
}  // namespace entry
namespace grid {
class TCtlPrinterComboBox;
}

namespace reports {

// The text at the foot of printed pages: the program's name and version. The program sets it when
// it starts; until then PrintedFooter() gives the application's title.
extern std::string PrintedFooterText;
std::string PrintedFooter();

class TGetSummaryToDiskFileNameForm : public framework::TForm {
public:
    explicit TGetSummaryToDiskFileNameForm(framework::TComponent* AOwner);
    int HelpContext = 72;

    framework::TPanel* Panel1;
    framework::TLabel* Label1;
    framework::TEdit* FileName;
    entry::TCtlAttachedButton* CtlAttachedButton1;
    framework::TLabel* Label2;
    entry::TCtlPictureField* Pagination;
    framework::TLabel* Label3;
    framework::TRadioButton* SingleLine;
    framework::TRadioButton* MultiLine;
    entry::TCtlPictureField* TruncChars;
    entry::TCtlPictureField* WrapChars;
    framework::TCheckBox* StartEachDiskOnNewPage;
    framework::TBitBtn* OkBtn;
    framework::TBitBtn* CancelBtn;
    framework::TBitBtn* HelpBtn;
    framework::TSaveDialog* SaveDialog1;
    // The remembered numbers, stored through the component state.
    framework::TLabel* SavePaginationRecordsLabel;
    framework::TLabel* SaveTruncCharsLabel;
    framework::TLabel* SaveWrapCharsLabel;
    framework::TLabel* SavePaginationLinesLabel;
    entry::TCtlController* Controller;
    entry::TCtlRegistryStore* Store;
    entry::TCtlComponentState* ComponentState;

    void FormShow();
    void FormCloseQuery(bool& CanClose);
    void OkBtnClick();
    void CtlAttachedButton1Click();
    // The comment width the caller reads: WrapChars in multi-line mode, TruncChars otherwise.
    int CommentWidth();
};

// What the user chose in the to-disk dialog.
struct TReportToDiskChoice {
    std::string FileName;
    int Pagination = 0;
    bool MultiLine = false;
    bool NewPagePerDisk = false;
    // The comment width for the chosen mode (the dialog's CommentWidth).
    int CommentWidth = 0;
};
// Shows the to-disk dialog, first handed to Prepare; the choice, or nothing when it was cancelled.
std::optional<TReportToDiskChoice> AskReportToDiskFile(
    const std::function<void(TGetSummaryToDiskFileNameForm&)>& Prepare);
// Prepares the dialog for a report of one list: no page per disk, the dialog shortened to match,
// and Caption and FileName when given.
void PrepareOneListToDisk(TGetSummaryToDiskFileNameForm& Dialog, const char* Caption = nullptr,
                          const char* FileName = nullptr);

class TGetPrintedReportSpecForm : public framework::TForm {
public:
    explicit TGetPrintedReportSpecForm(framework::TComponent* AOwner);
    int HelpContext = 70;

    framework::TPanel* Panel1;
    framework::TLabel* PrinterLabel;
    grid::TCtlPrinterComboBox* CtlPrinterComboBox1;
    framework::TGroupBox* OrientationGroup;
    framework::TRadioButton* Portrait;
    framework::TRadioButton* Landscape;
    framework::TGroupBox* CommentGroup;
    framework::TRadioButton* SingleLine;
    framework::TRadioButton* MultiLine;
    framework::TCheckBox* PreviewOnScreenFirst;
    framework::TCheckBox* StartEachDiskOnNewPage;
    framework::TBitBtn* OkBtn;
    framework::TBitBtn* CancelBtn;
    framework::TBitBtn* HelpBtn;
    entry::TCtlRegistryStore* Store;
    entry::TCtlComponentState* ComponentState;

    // Shortens the panel and the dialog by 30 pixels, which hides the bottom check box.
    void HideStartEachDisk();
};

// Writes one line of a report's text file (the line end is added, the Windows-1252 text is written
// as UTF-8); false when the write failed.
using TReportLineWriter = std::function<bool(const std::string& Line)>;

// The text file a report is sent to. Create makes it (an existing file is replaced); Writer writes
// its lines; Finish puts the lines on the disk and closes it. A file that is not finished is
// discarded, closed and deleted, at the latest when this goes, so that a failed output leaves no
// partial file behind. A failed creation or finish shows its error box.
class TReportTextFile {
public:
    explicit TReportTextFile(std::string FileName) : FFileName(std::move(FileName)) {}
    TReportTextFile(const TReportTextFile&) = delete;
    TReportTextFile& operator=(const TReportTextFile&) = delete;
    ~TReportTextFile() { Discard(); }
    // False, after "Error Opening Specified File For Output", when the file cannot be made.
    bool Create();
    TReportLineWriter Writer();
    // Shows "Error Closing Specified File After Output Completed" when the lines may not have
    // reached the disk.
    void Finish();
    void Discard();
    // After a line the writer could not write: the file goes, and "Error Writing To Output File"
    // names it and the system's reason for that write.
    void FailWrite();

private:
    std::string FFileName;
    int32_t FFile = -1;
    // The system's reason for the last write that failed (kept before anything else can change it).
    uint32_t FWriteError = 0;
};

void SendReportToDisk(framework::TComponent* Owner, framework::TDataSet& Rows, const std::string& FileName,
                      const std::function<void(const TReportLineWriter&)>& Start,
                      const std::function<bool()>& AddRow, const std::function<bool()>& AddTotals);

}  // namespace reports
