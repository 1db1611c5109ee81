/*
 * Builds the two modal questions of a cataloguing run and turns a catalog's configured name sizes
 * into usable limits. Each answer button carries its own modal result, so the value ShowModal
 * returns is the user's choice. In the bad-entry form the limits come first: SetLimits stores
 * them, SetNames compares the three names with them, and UpdateUseModifiedButton measures the
 * edited texts again after each change. SetLimits does not sort the names anew, so it belongs
 * before SetNames.
 */
#include "cataloging/run/RunDialogs.h"

#include "controls/kit/ElpsPanl.h"
#include "framework/core/SysUtils.h"
#include "framework/stdctrls/Button.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/Label.h"

namespace cataloging {

using namespace framework;

namespace {

// The form owns the button and frees it. Result also decides whether a click closes the form: any
// value but mrNone does, so Help passes mrNone and the question stays open.
TButton* NewButton(TForm* Form, const char* Name, const char* Caption, int X, int Y, int W,
                   TModalResult Result) {
    auto* b = NewComponent<TButton>(Form);
    b->SetName(Name);
    b->SetParent(Form);
    b->SetCaption(Caption);
    b->SetBounds(X, Y, W, 25);
    b->ModalResult = Result;
    return b;
}

TLabel* NewLabel(TForm* Form, const std::string& Caption, int X, int Y, int W = 560) {
    auto* l = NewComponent<TLabel>(Form);
    l->SetParent(Form);
    l->SetCaption(Caption);
    l->SetBounds(X, Y, W, 14);
    return l;
}

}  // namespace

TConfirmExpandArchiveForm::TConfirmExpandArchiveForm(TComponent* AOwner) : TForm(AOwner) {
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetCaption("Expand Archive?");
    SetClientSize(470, 112);
    NewLabel(this, "Expand This Archive?", 8, 8, 300);
    ArchiveNamePanel = NewComponent<kit::TEllipsisPanel>(this);
    ArchiveNamePanel->SetName("ArchiveNamePanel");
    ArchiveNamePanel->SetParent(this);
    ArchiveNamePanel->SetIsPath(true);
    ArchiveNamePanel->SetBounds(8, 28, 454, 24);
    YesBtn = NewButton(this, "YesBtn", "&Yes", 8, 72, 70, mrYes);
    YesBtn->SetDefault(true);
    YesToAllBtn = NewButton(this, "YesToAllBtn", "Yes To &All", 84, 72, 80, mrYesToAll);
    NoBtn = NewButton(this, "NoBtn", "&No", 170, 72, 70, mrNo);
    // Escape answers No for this archive only; ending the run takes the Stop button.
    NoBtn->Cancel = true;
    NoToAllBtn = NewButton(this, "NoToAllBtn", "N&o To All", 246, 72, 80, mrNoToAll);
    StopBtn = NewButton(this, "StopBtn", "&Stop Cataloging", 332, 72, 100, mrAbort);
    HelpBtn = NewButton(this, "HelpBtn", "&Help", 438, 72, 26, mrNone);
    HelpBtn->SetCaption("?");
    HelpBtn->OnClick = [this](TObject*) { Application->HelpContext(HelpContext); };
    SetActiveControl(YesBtn);
}

TCatalogProgressBadEntryForm::TCatalogProgressBadEntryForm(TComponent* AOwner) : TForm(AOwner) {
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetCaption("File Record Exceeds Korvane's Capacity");
    SetClientSize(600, 380);
    auto* intro =
        NewLabel(this,
                 "Korvane has encountered file information on this disk that exceeds its present "
                 "capacities in terms of the maximum length of the file name, folder name or archive "
                 "id.  Presently, these limitations are:",
                 8, 8);
    intro->SetWordWrap(true);
    intro->SetHeight(30);
    LimitsLabel = NewLabel(this, "", 24, 42);
    // FLimits already holds the largest sizes from its initialisers, so the label reads 200, 200
    // and 90 until a caller sets others.
    SetLimits(FLimits);
    NewLabel(
        this,
        "The offending directory entry is shown below - the items with edit boxes may be modified if you "
        "wish:",
        8, 62);
    // Each row lays a label and an edit box over the same place; the box starts hidden and
    // disabled until SetNames picks one of the two.
    const auto row = [this](const char* Caption, int Y, TLabel*& Value, TEdit*& Edit, TLabel*& Length) {
        NewLabel(this, Caption, 8, Y + 3, 76);
        Value = NewLabel(this, "", 88, Y + 3, 500);
        Edit = NewComponent<TEdit>(this);
        Edit->SetParent(this);
        Edit->SetBounds(88, Y, 450, 22);
        Edit->SetVisible(false);
        Edit->SetEnabled(false);
        // The handler reads all three rows and UseModBtn, which is created later, so no box may
        // get text before the constructor is through.
        Edit->OnChange = [this](TObject*) { UpdateUseModifiedButton(); };
        Length = NewLabel(this, "", 544, Y + 3, 50);
        Length->SetVisible(false);
    };
    row("FileName:", 84, FileNameLabel, EditFileName, FileNameLength);
    row("FolderName:", 110, FolderNameLabel, EditFolderName, FolderNameLength);
    row("ArchiveID:", 136, ArchiveIDLabel, EditArchiveID, ArchiveIDLength);
    EditFileName->SetName("EditFileName");
    EditFolderName->SetName("EditFolderName");
    EditArchiveID->SetName("EditArchiveID");
    NewLabel(this, "You Have Several Choices Available Here:", 8, 170);
    NewLabel(this,
             "1) Modify the items so they fit within the limitations and catalog using the modified "
             "information.  Note that",
             16, 190);
    NewLabel(
        this,
        "this will not modify anything on the source disk - only the information contained in the catalog.",
        30, 206);
    NewLabel(this, "2) Skip this item and continue on with the next.", 16, 226);
    NewLabel(this,
             "3) Skip this item and continue on with the next, automatically skipping any subsequent entries "
             "that",
             16, 246);
    NewLabel(this, "exceed the limitations", 30, 262);
    NewLabel(this, "4) Abort this operation entirely.", 16, 282);
    UseModBtn = NewButton(this, "UseModBtn", "&Catalog Using Modified Information", 8, 340, 200, mrOk);
    UseModBtn->SetEnabled(false);
    SkipBtn = NewButton(this, "SkipBtn", "&Skip This One", 214, 340, 95, mrNo);
    SkipAllBtn = NewButton(this, "SkipAllBtn", "Skip All &Bad Ones", 315, 340, 105, mrNoToAll);
    AbortBtn = NewButton(this, "AbortBtn", "&Abort", 426, 340, 80, mrAbort);
    HelpBtn = NewButton(this, "HelpBtn", "&Help", 512, 340, 80, mrNone);
    HelpBtn->OnClick = [this](TObject*) { Application->HelpContext(HelpContext); };
}

// With a limit of 200, a name of 200 characters stays in its label, while one of 203 moves to the
// edit box with "(203)" beside it. Both halves of a row are set each time, so a form used for a
// second entry keeps nothing of the first.
void TCatalogProgressBadEntryForm::SetNames(const std::string& FileName, const std::string& FolderName,
                                            const std::string& ArchiveID) {
    const auto show = [](const std::string& Text, int Limit, TLabel* Value, TEdit* Edit, TLabel* Length) {
        const bool fits = int(Text.size()) <= Limit;
        Value->SetCaption(fits ? Text : std::string());
        Value->SetVisible(fits);
        Edit->SetText(fits ? std::string() : Text);
        // The enabled state, not the visibility, marks a row whose text counts in
        // UpdateUseModifiedButton.
        Edit->SetEnabled(!fits);
        Edit->SetVisible(!fits);
        Length->SetVisible(!fits);
    };
    show(FileName, FLimits[0], FileNameLabel, EditFileName, FileNameLength);
    show(FolderName, FLimits[1], FolderNameLabel, EditFolderName, FolderNameLength);
    show(ArchiveID, FLimits[2], ArchiveIDLabel, EditArchiveID, ArchiveIDLength);
    // A text is set before its box is enabled or disabled, so an OnChange in between may have
    // judged a row by its old state; this call settles the button.
    UpdateUseModifiedButton();
}

void TCatalogProgressBadEntryForm::SetLimits(const std::array<int, 3>& Limits) {
    FLimits = Limits;
    LimitsLabel->SetCaption("FileName=" + IntToStr(FLimits[0]) +
                            " characters; FolderName=" + IntToStr(FLimits[1]) +
                            " characters; ArchiveID=" + IntToStr(FLimits[2]) + " characters");
}

// A size of 64 stays 64, while 255 for a file name and 0 both become 200. The result keeps the
// order file name, folder name, archive ID by which SetLimits and SetNames index it.
std::array<int, 3> CatalogNameLimits(int FileName, int FolderName, int ArchiveID) {
    const auto within = [](int Size, int Largest) { return Size >= 1 && Size <= Largest ? Size : Largest; };
    return {within(FileName, kFileNameLimit), within(FolderName, kFolderNameLimit),
            within(ArchiveID, kArchiveIDLimit)};
}

// Rows that fit from the start have a disabled box and do not hold the button back. Cutting a
// 203-character name to 200 turns the button on with that very change, unless another box is still
// too long.
void TCatalogProgressBadEntryForm::UpdateUseModifiedButton() {
    bool fit = true;
    const auto check = [&fit](TEdit* Edit, TLabel* Length, int Limit) {
        const int n = int(Edit->Text().size());
        Length->SetCaption("(" + IntToStr(n) + ")");
        if (Edit->Enabled() && n > Limit) fit = false;
    };
    check(EditFileName, FileNameLength, FLimits[0]);
    check(EditFolderName, FolderNameLength, FLimits[1]);
    check(EditArchiveID, ArchiveIDLength, FLimits[2]);
    UseModBtn->SetEnabled(fit);
}

}  // namespace cataloging
