/*
 * Builds the two criteria dialogs of the file comment editor and opens the editor itself. Each
 * dialog lets the user choose a value and a way to match it, then hands the choice over in the
 * terms TCommentFilter expects: a TCommentCompare code with a size, or a whole TCommentEditorSpec
 * holding upper-case text. The size dialog turns into a date dialog through UseDate, which has to
 * run before the user sees it. ShowFileCommentEditor takes a filled spec, opens the tables,
 * measures the columns and runs the editor until it is closed.
 */
#include <exception>

#include "catalog/FormParts.h"
#include "cataloging/editors/EditFileCommentForm.h"
#include "cataloging/editors/EditorParts.h"
#include "controls/entry/CtlController.h"
#include "controls/entry/CtlDateEdit.h"
#include "controls/entry/CtlNumericField.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/GroupBox.h"
#include "framework/stdctrls/Label.h"
#include "framework/stdctrls/Memo.h"
#include "framework/stdctrls/RadioButton.h"
#include "framework/ui/ModalSetup.h"

namespace cataloging {

using namespace framework;

namespace {

// Form owns the button while Parent holds it, so Left and Top count from Parent's corner, which is
// the group box in one dialog and the form itself in the other.
TRadioButton* NewCriteriaRadio(TForm& Form, TWinControl& Parent, const char* Name, const char* Caption,
                               int Left, int Top, int Width) {
    auto* r = NewComponent<TRadioButton>(&Form);
    r->SetName(Name);
    r->SetParent(&Parent);
    r->SetBounds(Left, Top, Width, 19);
    r->SetCaption(Caption);
    return r;
}

}  // namespace

// ---- Size and date criteria ----

TGetFileSizeDateForm::TGetFileSizeDateForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("GetFileSizeDateForm");
    SetCaption("File Size Criteria For File Comment Editor");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetClientSize(360, 280);
    Prompt = catalog::NewLabel(*this, *this, "Prompt", 12, 12, 200, "Enter File Size Here");
    Controller = NewComponent<entry::TCtlController>(this);
    SizeField = NewComponent<entry::TCtlNumericField>(this);
    SizeField->SetName("SizeField");
    SizeField->SetParent(this);
    // Both entry fields take the same rectangle; DateField starts hidden and UseDate swaps the
    // two, so one layout serves both criteria.
    SizeField->SetBounds(12, 32, 140, 23);
    DateField = NewComponent<entry::TCtlDateEdit>(this);
    DateField->SetName("DateField");
    DateField->SetParent(this);
    DateField->SetBounds(12, 32, 140, 23);
    DateField->SetVisible(false);
    CompareGroup = NewComponent<TGroupBox>(this);
    CompareGroup->SetName("CompareGroup");
    CompareGroup->SetParent(this);
    CompareGroup->SetBounds(12, 64, 336, 166);
    CompareGroup->SetCaption("Include File In List If File Size");
    int top = 20;
    auto radio = [&](const char* Name, const char* Caption) {
        TRadioButton* r = NewCriteriaRadio(*this, *CompareGroup, Name, Caption, 10, top, 310);
        // Each call moves the next button 23 down. Six buttons starting at 20 put the last one at
        // 135, and with a height of 19 it ends at 154, inside the group's 166. A seventh would
        // need a taller group.
        top += 23;
        return r;
    };
    EqualsBtn = radio("EqualsBtn", "Equals The Above");
    NotEqualBtn = radio("NotEqualBtn", "Does Not Equal The Above");
    GreaterBtn = radio("GreaterBtn", "Is Greater Than The Above");
    GreaterEqualBtn = radio("GreaterEqualBtn", "Is Greater Than Or Equal To The Above");
    LessBtn = radio("LessBtn", "Is Less Than The Above");
    LessEqualBtn = radio("LessEqualBtn", "Is Less Than Or Equal To The Above");
    GreaterEqualBtn->SetChecked(true);
    OKBtn = catalog::NewDialogButton(*this, *this, "OKBtn", bkOK, 12, 240);
    CancelBtn = catalog::NewDialogButton(*this, *this, "CancelBtn", bkCancel, 130, 240);
    HelpBtn = catalog::NewDialogButton(*this, *this, "HelpBtn", bkHelp, 248, 240, &HelpContext);
}

// One-way switch from size to date: nothing here turns the form back, so a caller that needs a
// size takes a new form. The date starts as today, and CompareOp reads the same six buttons for
// both kinds.
void TGetFileSizeDateForm::UseDate() {
    Prompt->SetCaption("Enter File Date Here");
    CompareGroup->SetCaption("Include File In List If File Date");
    SizeField->SetVisible(false);
    DateField->SetVisible(true);
    DateField->SetDate(Date());
}

uint8_t TGetFileSizeDateForm::CompareOp() const {
    if (GreaterEqualBtn->Checked()) return ccGreaterEqual;
    if (GreaterBtn->Checked()) return ccGreater;
    if (LessEqualBtn->Checked()) return ccLessEqual;
    if (LessBtn->Checked()) return ccLess;
    if (NotEqualBtn->Checked()) return ccNotEqual;
    // Equals has no test of its own. It is the answer when none of the other five is checked,
    // which matches CompareBy, where ccEqual is the default branch.
    return ccEqual;
}

int64_t TGetFileSizeDateForm::SizeValue() const {
    return SizeField->GetAsInteger();
}

// ---- Comment criteria ----

TGetCommentForm::TGetCommentForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("GetCommentForm");
    SetCaption("Comment Specification For File Comment Editor");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetClientSize(420, 300);
    catalog::NewLabel(*this, *this, "CaseNote", 12, 8, 396,
                      "Note That Upper/Lower Case Does Not Matter Here");
    CommentText = NewComponent<TMemo>(this);
    CommentText->SetName("CommentText");
    CommentText->SetParent(this);
    CommentText->SetBounds(12, 30, 396, 110);
    AnywhereBtn = NewCriteriaRadio(*this, *this, "AnywhereBtn", "Find The Above Text Anywhere In The Comment",
                                   12, 150, 396);
    AllKeywordsBtn = NewCriteriaRadio(*this, *this, "AllKeywordsBtn",
                                      "Perform Keyword Search (Must Match All Keywords)", 12, 174, 396);
    SomeKeywordsBtn =
        NewCriteriaRadio(*this, *this, "SomeKeywordsBtn", "Perform Keyword Search ", 12, 198, 170);
    catalog::NewLabel(*this, *this, "AtLeastLabel", 184, 200, 130, "(Must Match At Least");
    WordCount = NewComponent<TEdit>(this);
    WordCount->SetName("WordCount");
    WordCount->SetParent(this);
    WordCount->SetBounds(316, 196, 36, 23);
    WordCount->SetMaxLength(3);
    // WordsLabel has to exist before OnChange is attached, because the handler writes its caption.
    // The two labels and the edit box between them read as one phrase: "(Must Match At Least 1
    // Word)".
    WordsLabel = catalog::NewLabel(*this, *this, "WordsLabel", 356, 200, 50, "Word)");
    WordCount->OnChange = [this](TObject*) { WordCountChange(); };
    WordCount->SetText("1");
    AnywhereBtn->SetChecked(true);
    OKBtn = catalog::NewDialogButton(*this, *this, "OKBtn", bkOK, 12, 256);
    CancelBtn = catalog::NewDialogButton(*this, *this, "CancelBtn", bkCancel, 150, 256);
    HelpBtn = catalog::NewDialogButton(*this, *this, "HelpBtn", bkHelp, 288, 256, &HelpContext);
    SetActiveControl(CommentText);
}

void TGetCommentForm::WordCountChange() {
    // Text that is not a number counts as 0 here and so gives the plural, whereas FillSpec reads
    // the same text as 1.
    WordsLabel->SetCaption(StrToIntDef(Trim(WordCount->Text()), 0) == 1 ? "Word)" : "Words)");
}

std::string TGetCommentForm::JoinedText() const {
    std::string joined;
    for (int i = 0; i < CommentText->Lines().Count(); ++i) {
        const std::string line = UpperCase(Trim(CommentText->Lines()[i]));
        // Blank lines are skipped so that they add no extra blank. The lines "Summer", "" and "
        // trip " give "SUMMER TRIP", the same form PrepareCommentText gives a comment whose line
        // break is a carriage return and line feed.
        if (line.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += line;
    }
    return joined;
}

// Returns false, after telling the user, when the memo holds nothing but blanks; Spec is then
// untouched. Otherwise the text becomes the single criteria line, already in upper case as the
// filter's case-sensitive search needs.
bool TGetCommentForm::FillSpec(TCommentEditorSpec& Spec) const {
    const std::string text = JoinedText();
    if (text.empty()) {
        MessageDlg("No Comment Text Was Specified", mtError, {mbOK}, 0);
        return false;
    }
    Spec.Criteria = {text};
    if (AnywhereBtn->Checked()) {
        // CompareOp and KeywordCount keep their former values here, since the plain text search
        // does not read them.
        Spec.FilterMode = cefCommentText;
        return true;
    }
    Spec.FilterMode = cefKeywords;
    // In the keyword view CompareOp is not a TCommentCompare: 0 asks for every keyword, 1 for at
    // least KeywordCount of them.
    Spec.CompareOp = AllKeywordsBtn->Checked() ? 0 : 1;
    Spec.KeywordCount = StrToIntDef(Trim(WordCount->Text()), 1);
    return true;
}

// ---- Showing the editor ----

void ShowFileCommentEditor(const TCommentEditorSpec& Spec, bool RunGoesOn) {
    // Measuring the columns processes messages: the windows below take no input from here on.
    TModalSetup setup;
    auto* form = TCustomForm::Create<TEditFileCommentForm>(Application);
    try {
        // The spec goes in before the tables are opened and the columns measured, so that both
        // steps work with the caller's view.
        form->Spec() = Spec;
        form->OpenTables();
        form->CalculateColumnWidths();
    } catch (const std::exception&) {
        // A failed set-up ends here with a message and is not passed on, so a caller in the middle
        // of a longer run can go on; RunGoesOn only adds the word that says so.
        catalog::ErrorBox(std::string("An Error Occurred While Trying To Set Up To Edit The File Comments") +
                          (RunGoesOn ? " - Continuing" : ""));
        form->Free();
        return;
    }
    try {
        form->ShowModal();
    } catch (...) {
        // Unlike a set-up error, one raised while the editor is showing goes on to the caller,
        // after the form has been freed.
        form->Free();
        throw;
    }
    form->Free();
}

}  // namespace cataloging
