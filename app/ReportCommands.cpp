// The main window's report commands (the fixed file reports, duplicate and unique files and the
// sorted listings), the comment editor commands of the Cataloging menu, and the tips dialog.

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "app/MainUnit.h"
#include "catalog/CatalogOperations.h"
#include "catalog/FormParts.h"
#include "catalog/GetStringForm.h"
#include "catalog/Globals.h"
#include "cataloging/editors/CategoryForm.h"
#include "cataloging/editors/CommentFilter.h"
#include "cataloging/editors/EditDiskCommentForm.h"
#include "cataloging/editors/EditFileCommentForm.h"
#include "cataloging/editors/SelectVolumeForms.h"
#include "controls/entry/CtlDateEdit.h"
#include "controls/kit/KitTipDlg.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/Label.h"
#include "framework/stdctrls/StdCtrls.h"
#include "reports/custom/CustomFileReportForm.h"
#include "reports/custom/CustomSummaryReportForm.h"
#include "reports/filereport/DupUniqueFinder.h"
#include "reports/filereport/FileReportScreenForm.h"
#include "reports/summary/SummaryReportScreenForm.h"
#include "reports/volsummary/VolSummaryScreenForm.h"

namespace app {

using namespace framework;
using reports::TFileReportScreenForm;

namespace {

// The report items by number.
enum : int {
    // Items are numbered from 1, while the form's Op, SortSpec and ColumnPos arrays are indexed
    // from 0, so each access below subtracts 1: riCategoryCode is 9 and lives in slot 8. Inserting
    // an item in the middle would shift the later numbers and with them the slots.
    riFileName = 1,
    riVolumeLabel,
    riFolderName,
    riArchiveID,
    riFileSize,
    riDateModified,
    riTimeModified,
    riAttribute,
    riCategoryCode,
    riCategory,
    riComment,
    riFileExt
};

// Item is one of the ri numbers and must be at least 1, because 0 would wrap to a huge index. The
// other slots keep their operators, so calling this for two items sets two criteria.
void SetOp(TFileReportScreenForm& Form, int Item, uint8_t Op) {
    Form.Op[size_t(Item - 1)] = Op;
}

// Sort keys, all ascending, in the order given.
void SortBy(TFileReportScreenForm& Form, std::initializer_list<int> Items) {
    // The whole array is cleared first, since StandardLayout has already put its four keys there
    // and a leftover key would share a priority with a new one.
    Form.SortSpec = {};
    uint8_t priority = 0;
    // The increment comes before the store, so the first key gets priority 1 and 0 remains the
    // mark of an item that is not sorted on. {riFileExt, riFileName} gives slot 11 priority 1 and
    // slot 0 priority 2; the second member, 1, is the ascending direction.
    for (int item : Items) Form.SortSpec[size_t(item - 1)] = {++priority, 1};
}

// Columns 1 to 8 for items 1 to 8, the category description in 9 and the comment in 10; sorted by
// name, volume, folder and archive.
void StandardLayout(TFileReportScreenForm& Form) {
    // After this reset the category code and the file extension are never given a position, so
    // slots 8 and 11 stay at 0 in the standard layout.
    Form.ColumnPos = {};
    // The loop leans on the enum running without gaps from riFileName to riAttribute, so that the
    // item number doubles as the column number.
    for (int item = riFileName; item <= riAttribute; ++item) Form.ColumnPos[size_t(item - 1)] = uint8_t(item);
    Form.ColumnPos[riCategory - 1] = 9;
    Form.ColumnPos[riComment - 1] = 10;
    SortBy(Form, {riFileName, riVolumeLabel, riFolderName, riArchiveID});
}

// Creates the file report window, lets Fill set what to report (false: the command ends without a
// report), builds the report and shows the window modeless, or releases it when nothing was built.
void RunFileReport(const std::function<bool(TFileReportScreenForm&)>& Fill) {
    // The window has to outlive this function when the report succeeds, so it is not held by a
    // scoped owner; the paths that do not show it must release it themselves.
    auto* form = TCustomForm::Create<TFileReportScreenForm>(Application);
    bool shown = false;
    try {
        // The defaults go in before Fill runs, which lets a command replace just what differs:
        // SortedListing changes the sort keys, and the category code listing the columns too.
        StandardLayout(*form);
        // The order matters: CreateReport works from what Fill has set, and it is skipped
        // altogether when Fill returns false, as after a cancelled dialog.
        if (Fill(*form) && form->CreateReport()) {
            form->Show();
            shown = true;
        }
    } catch (...) {
        // An exception from Fill, from the build or from showing the window gets here. The window
        // is given up first and the exception then goes on to the caller unchanged.
        form->Release();
        throw;
    }
    // Covers both quiet endings, a Fill that declined and a CreateReport that returned false. Once
    // shown is true the window is left alone and lives on after the command.
    if (!shown) form->Release();
}

// The one-line prompt of the commands: upper case, starting with Initial; no value when cancelled.
std::optional<std::string> AskText(const char* PromptText, const std::string& Initial) {
    // Runs the prompt modally and hands back its text by value, so callers hold nothing that
    // belongs to the form, which is freed on the normal path and on the exception path alike.
    auto* form = TCustomForm::Create<catalog::TGetStringForm>(Application);
    std::optional<std::string> answer;
    try {
        form->Prompt->SetCaption(PromptText);
        form->ResultString->SetCharCase(ecUpperCase);
        form->ResultString->SetText(Initial);
        // OK with an empty field yields an empty string, not a missing value. Callers depend on
        // the difference: the volume label command takes a blank answer as a request for the list,
        // but a missing one as the end.
        if (form->ShowModal() == mrOk) answer = form->ResultString->Text();
    } catch (...) {
        form->Free();
        throw;
    }
    form->Free();
    return answer;
}

// A report of the entries whose item matches the typed mask.
void WildcardReport(const char* PromptText, const char* TitleStart, int Item,
                    std::string TFileReportScreenForm::*Spec) {
    // The lambda may capture the parameters by reference because RunFileReport calls it before
    // returning and does not keep it.
    RunFileReport([&](TFileReportScreenForm& Form) {
        const auto text = AskText(PromptText, "*");
        if (!text) return false;
        Form.ReportTitle = std::string(TitleStart) + "\"" + *text + "\"";
        // Spec is a pointer to member that picks which criterion string of the form receives the
        // mask. It has to belong to the same item as Item, or the operator and its text would
        // apply to different fields.
        Form.*Spec = *text;
        SetOp(Form, Item, reports::rcMatches);
        return true;
    });
}

// The duplicate or unique report after its options dialog.
void DupUniqueReport(bool Duplicates) {
    // The options dialog runs inside Fill, so the report window already exists, still unshown,
    // while the user chooses.
    RunFileReport([&](TFileReportScreenForm& Form) {
        auto* dialog = TCustomForm::Create<reports::TGetDupUniqueFileReportSpecsForm>(Application);
        bool ok = false;
        try {
            dialog->SetCaption(Duplicates ? "Duplicate File Report Specifications"
                                          : "Unique File Report Specifications");
            ok = dialog->ShowModal() == mrOk;
            // Both options are read before the dialog is freed, even after Cancel. That does no
            // harm, since returning false below makes RunFileReport release the form they were
            // copied into.
            Form.UseFileSize = dialog->UseFileSize->Checked();
            Form.UseVersions = dialog->UseVersions->Checked();
        } catch (...) {
            dialog->Free();
            throw;
        }
        dialog->Free();
        if (!ok) return false;
        Form.ReportTitle = Duplicates ? "Duplicate Files" : "Unique Files";
        (Duplicates ? Form.OnlyDuplicate : Form.OnlyUnique) = true;
        return true;
    });
}

// A listing of every entry, sorted by the keys given.
void SortedListing(const char* Title, std::initializer_list<int> SortItems) {
    RunFileReport([&](TFileReportScreenForm& Form) {
        Form.ReportTitle = Title;
        // The star mask on the file name is the only criterion, so no file is left out by its name
        // and the listings differ just in title and keys.
        Form.FileNameSpec = "*";
        SetOp(Form, riFileName, reports::rcMatches);
        // Replaces the keys that StandardLayout set earlier in RunFileReport; the columns stay
        // standard.
        SortBy(Form, SortItems);
        return true;
    });
}

// The comment dialog's lines, each trimmed and upper-cased, the non-empty ones joined with blanks.
std::string CommentWords(const cataloging::TGetCommentForm& Dialog) {
    return Dialog.JoinedText();
}

// Neighbouring literals without a comma between them are joined into one tip, and the comma ends
// the tip. Dropping a comma would silently merge two tips, and a line break inside a tip needs its
// blank kept within the quotes.
const char* const kTips[] = {
    "What a run reads can be narrowed: the Include/Exclude Specs of the Settings menu leave out the folders "
    "and files you never want in a catalog, such as temporary files.",
    "To catalog one folder of a disk rather than all of it, choose the folder in the Catalog Disk "
    "criteria before you start the run.",
    "A disk whose label says little can be given an alias: the catalog then shows the alias as its "
    "volume ID, while the disk keeps its own label.",
    "The report windows remember their font. Press Font in any report to choose a smaller or larger "
    "one; the columns follow.",
    "When a disk has been relabelled since it was catalogued, relabel it in the Catalog Manager so the "
    "catalog and the disk agree again.",
    "A summary report lists disks, one line each, with their sizes and free space; a file report lists "
    "the files themselves. Start with a summary to find the disk, then a file report to find the file.",
    "Tape backups can be catalogued too: save the backup program's listing as a text file and bring it "
    "in with Text File Import.",
    "You can keep several catalogs, for example one for work disks and one for home. Select/Create/"
    "Configure Catalog switches between them.",
    "A file found in a report can be opened from the report itself: press Open, and insert the disk "
    "when you are asked for it.",
    "The Catalog Manager copies and moves disks between catalogs, so one large catalog can be split in "
    "two and two can be merged into one.",
    "Most windows have a Help button, and F1 shows help for the window you are in.",
    "The Contents and Index of the Help menu lead to every subject of the help file, including the "
    "reports and the tools.",
};

// The volume list of the current catalog; the chosen volume's label, or empty when cancelled.
std::string ChooseOneVolume() {
    // The label is read from the record on which the form's table stands when the dialog closes,
    // so it must be fetched before the form is freed.
    auto* form = TCustomForm::Create<cataloging::TSelectOneVolumeForm>(Application);
    std::string label;
    try {
        if (form->ShowModal() == mrOk)
            label = form->SummaryTable->FieldByName("CatalogVolumeLabel")->AsString();
    } catch (...) {
        form->Free();
        throw;
    }
    form->Free();
    return label;
}

}  // namespace

// ---- Disk summaries ----

void TMainForm::ADiskSummaryAllDisksSortedByVolumeID1Click(TObject*) {
    reports::RunSummaryReport(reports::DiskSummaryByVolumeSpec());
}

void TMainForm::BDiskSummaryAllDisksSortedByHighestFreeSpace1Click(TObject*) {
    reports::RunSummaryReport(reports::DiskSummaryByFreeSpaceSpec());
}

void TMainForm::CCustomSummaryReports1Click(TObject*) {
    reports::ShowCustomSummaryReports();
}

void TMainForm::MVolumeSummaryFileContents1Click(TObject*) {
    reports::ShowVolSummaryFileContents();
}

// ---- File reports ----

void TMainForm::DFilesForWildcardFilespec1Click(TObject*) {
    WildcardReport("Enter FileSpec To Match", "Files Matching Wildcard FileName ", riFileName,
                   &TFileReportScreenForm::FileNameSpec);
}

void TMainForm::EFilesForWildcardVolumeLabel1Click(TObject*) {
    // This command does not go through WildcardReport because a blank answer has a second step,
    // the volume list, before the criterion is known.
    RunFileReport([](TFileReportScreenForm& Form) {
        const auto text = AskText("Enter Wildcard Volume Label To Match (Leave Blank For List)", "*");
        if (!text) return false;
        std::string label = *text;
        // Trim serves only the test for blankness; a typed label is used as entered. Two blanks
        // therefore open the list, while V* passes straight through.
        if (Trim(label).empty()) label = ChooseOneVolume();
        // An empty label at this point means that the list was cancelled or gave no label, and the
        // command ends without a report.
        if (label.empty()) return false;
        Form.ReportTitle = "Files With Volume Label \"" + label + "\"";
        Form.VolumeLabelSpec = label;
        SetOp(Form, riVolumeLabel, reports::rcMatches);
        return true;
    });
}

void TMainForm::FFilesForWildcardFolderName1Click(TObject*) {
    WildcardReport("Enter Wildcard Folder Name To Match", "Files With Folder Name ", riFolderName,
                   &TFileReportScreenForm::FolderNameSpec);
}

void TMainForm::GFilesForWildcardArchiveID1Click(TObject*) {
    WildcardReport("Enter Wildcard Archive ID To Match", "Files With Archive ID ", riArchiveID,
                   &TFileReportScreenForm::ArchiveIDSpec);
}

void TMainForm::HFilesForACategory1Click(TObject*) {
    // The dialog supplies both the code, which becomes the criterion, and the description, which
    // appears in the title only.
    RunFileReport([](TFileReportScreenForm& Form) {
        auto* dialog = TCustomForm::Create<cataloging::TGetCategoryForm>(Application);
        std::string code, description;
        bool ok = false;
        try {
            ok = dialog->ShowModal() == mrOk;
            // The texts are copied out before the dialog is freed; they are also read after
            // Cancel, in which case they are dropped at the check of ok.
            code = dialog->Code->Text();
            description = dialog->Description->Text();
        } catch (...) {
            dialog->Free();
            throw;
        }
        dialog->Free();
        if (!ok) return false;
        Form.ReportTitle = "Files For Category \"" + code + "\" (" + description + ")";
        // The criterion is cut to at most six characters, while the title keeps the full text.
        // Shorter codes pass unchanged, and an empty one stays empty, because substr from position
        // 0 is valid on an empty string.
        Form.CategoryCodeValue = code.substr(0, 6);
        SetOp(Form, riCategoryCode, reports::rcMatches);
        return true;
    });
}

void TMainForm::IFilesByComment1Click(TObject*) {
    RunFileReport([](TFileReportScreenForm& Form) {
        auto* dialog = TCustomForm::Create<cataloging::TGetCommentForm>(Application);
        bool ok = false;
        std::string words;
        // The fallback when there are words and neither of the other two choices is checked, so
        // the all-keywords button itself need not be asked.
        uint8_t op = reports::rcAllKeywords;
        int32_t required = 0;
        try {
            // The comment editor command uses the same dialog class, so the caption and help topic
            // are set here for its use as a report criterion.
            dialog->SetCaption("Comment Specification For Report");
            dialog->HelpContext = 49;
            ok = dialog->ShowModal() == mrOk;
            words = CommentWords(*dialog);
            // Emptiness is tested before the buttons, so a dialog with nothing but blank lines
            // asks for blank comments whichever choice is checked.
            if (words.empty())
                op = reports::rcBlankComment;
            else if (dialog->SomeKeywordsBtn->Checked())
                op = reports::rcSomeKeywords;
            else if (dialog->AnywhereBtn->Checked())
                op = reports::rcMatches;
            // Text that is not a number gives 0 rather than an exception. The count is read for
            // all the choices, although only the some-keywords title mentions it.
            required = StrToIntDef(Trim(dialog->WordCount->Text()), 0);
        } catch (...) {
            dialog->Free();
            throw;
        }
        dialog->Free();
        if (!ok) return false;
        const std::string quoted = "\"" + words + "\"";
        // The title follows the operator and not the buttons, so the two cannot disagree. The
        // default branch is the all-keywords case that op started with.
        switch (op) {
            case reports::rcBlankComment:
                Form.ReportTitle = "Files With Blank Comments";
                break;
            case reports::rcSomeKeywords:
                Form.ReportTitle = "Files With " + std::to_string(required) + "Keywords " + quoted;
                break;
            case reports::rcMatches:
                Form.ReportTitle = "Files With Comments Containing " + quoted;
                break;
            default:
                Form.ReportTitle = "Files With All Keywords " + quoted;
                break;
        }
        Form.CommentText = words;
        SetOp(Form, riComment, op);
        Form.MatchesRequired = required;
        return true;
    });
}

void TMainForm::JFilesByFilenameCommentText1Click(TObject*) {
    RunFileReport([](TFileReportScreenForm& Form) {
        // The prompt starts out empty instead of with a star, unlike the mask prompts.
        const auto text = AskText("Enter Text To Find In The FileName or Comment", "");
        if (!text) return false;
        Form.ReportTitle = "Files With \"" + *text + "\" In The FileName/Comment";
        Form.FileNameSpec = *text;
        // The operator is stored on the file name item and the text in the file name criterion,
        // yet rcNameOrComment extends the search to the comment; the comment item's own operator
        // stays unset.
        SetOp(Form, riFileName, reports::rcNameOrComment);
        return true;
    });
}

void TMainForm::KDuplicateFilesInCatalog1Click(TObject*) {
    DupUniqueReport(true);
}

void TMainForm::LUniqueFilesInCatalog1Click(TObject*) {
    DupUniqueReport(false);
}

void TMainForm::OCustomFileReports1Click(TObject*) {
    reports::ShowCustomFileReports();
}

// ---- Sorted listings ----

void TMainForm::ASortByFileName1Click(TObject*) {
    // These are the keys that StandardLayout sets anyway. The other listings move one item to the
    // front and keep the remaining keys as tie-breakers in the same order.
    SortedListing("All Files Sorted By FileName", {riFileName, riVolumeLabel, riFolderName, riArchiveID});
}
void TMainForm::BSortByFileExtension1Click(TObject*) {
    // The extension can be a sort key without being a column: the standard layout gives item 12 no
    // position.
    SortedListing("All Files Sorted By File Extension",
                  {riFileExt, riFileName, riVolumeLabel, riFolderName, riArchiveID});
}
void TMainForm::CSortByVolumeLabel1Click(TObject*) {
    SortedListing("All Files Sorted By Volume Label", {riVolumeLabel, riFileName, riFolderName, riArchiveID});
}
void TMainForm::DSortByFolderName1Click(TObject*) {
    SortedListing("All Files Sorted By Folder Name", {riFolderName, riFileName, riVolumeLabel, riArchiveID});
}
void TMainForm::ESortByArchiveID1Click(TObject*) {
    SortedListing("All Files Sorted By Archive ID", {riArchiveID, riFileName, riVolumeLabel, riFolderName});
}
void TMainForm::FSortByFileSize1Click(TObject*) {
    SortedListing("All Files Sorted By File Size",
                  {riFileSize, riFileName, riVolumeLabel, riFolderName, riArchiveID});
}
void TMainForm::GSortByFileDateTime1Click(TObject*) {
    SortedListing("All Files Sorted By Date/Time Modified",
                  {riDateModified, riFileName, riVolumeLabel, riFolderName, riArchiveID});
}
void TMainForm::HSortByCategoryCode1Click(TObject*) {
    // Written out in place of a SortedListing call because this listing changes the columns as
    // well as the keys.
    RunFileReport([](TFileReportScreenForm& Form) {
        Form.ReportTitle = "All Files Sorted Category Code";
        Form.FileNameSpec = "*";
        SetOp(Form, riFileName, reports::rcMatches);
        SortBy(Form, {riCategoryCode, riFileName, riVolumeLabel, riFolderName, riArchiveID});
        // Cleared so that no standard position survives. The loop then numbers items 1 to 11
        // straight through, which puts the category code in column 9 and moves the category from 9
        // to 10 and the comment from 10 to 11.
        Form.ColumnPos = {};
        for (int item = riFileName; item <= riComment; ++item)
            Form.ColumnPos[size_t(item - 1)] = uint8_t(item);
        return true;
    });
}

// ---- File comment editor commands ----

void TMainForm::EditFileComments(uint8_t FilterMode, uint8_t CompareOp, const std::string& Criteria,
                                 TDateTime DateValue, bool UseDate, int64_t SizeValue, int32_t KeywordCount) {
    // Gathers the loose arguments of the comment editor commands into one spec. Arguments that a
    // filter mode does not need are passed as 0 or an empty string by the callers.
    cataloging::TCommentEditorSpec spec;
    spec.FilterMode = FilterMode;
    spec.SizeValue = SizeValue;
    // Without UseDate the spec keeps its own initial date, so a caller's placeholder 0 is not
    // mistaken for a chosen date.
    if (UseDate) spec.DateValue = DateValue;
    spec.CompareOp = CompareOp;
    spec.KeywordCount = KeywordCount;
    // The list gets exactly one element even when the criterion is empty: an empty string gives a
    // list holding one empty string, not an empty list.
    spec.Criteria = {Criteria};
    cataloging::ShowFileCommentEditor(spec);
}

namespace {

// A free function rather than a member, so it is handed the main window to reach EditFileComments.
// A cancelled prompt opens no editor.
void PromptedEditor(TMainForm& Main, const char* PromptText, uint8_t Mode) {
    const auto text = AskText(PromptText, "*");
    if (text) Main.EditFileComments(Mode, 0, *text, 0, false, 0, 0);
}

// The size or date dialog; no value when cancelled.
std::optional<cataloging::TCommentEditorSpec> AskSizeOrDate(bool Date) {
    auto* dialog = TCustomForm::Create<cataloging::TGetFileSizeDateForm>(Application);
    std::optional<cataloging::TCommentEditorSpec> answer;
    try {
        // Has to come before ShowModal, as it turns the dialog from its size form into its date
        // form for the user to fill in.
        if (Date) dialog->UseDate();
        if (dialog->ShowModal() == mrOk) {
            // Only the comparison and one of the two values are filled in. The filter mode is left
            // for the caller, which passes these fields on one by one.
            cataloging::TCommentEditorSpec spec;
            spec.CompareOp = dialog->CompareOp();
            if (Date)
                spec.DateValue = dialog->DateField->GetDate();
            else
                spec.SizeValue = dialog->SizeValue();
            answer = spec;
        }
    } catch (...) {
        dialog->Free();
        throw;
    }
    dialog->Free();
    return answer;
}

}  // namespace

void TMainForm::AByFileSpec1Click(TObject*) {
    PromptedEditor(*this, "Enter FileSpec For File Comment Editor", cataloging::cefFileName);
}

void TMainForm::BByVolumeID1Click(TObject*) {
    auto* form = TCustomForm::Create<cataloging::TSelectVolumeIDForm>(Application);
    try {
        // Set before the dialog is shown so that it knows its purpose. This handler neither looks
        // at the modal result nor calls EditFileComments itself.
        form->ForCommentEditor = true;
        form->ShowModal();
    } catch (...) {
        form->Free();
        throw;
    }
    form->Free();
}

void TMainForm::CByFolderName1Click(TObject*) {
    PromptedEditor(*this, "Enter FolderSpec For File Comment Editor", cataloging::cefFolderName);
}

void TMainForm::DByArchiveID1Click(TObject*) {
    PromptedEditor(*this, "Enter ArchiveSpec For File Comment Editor", cataloging::cefArchiveID);
}

void TMainForm::EByFileSize1Click(TObject*) {
    if (const auto spec = AskSizeOrDate(false))
        EditFileComments(cataloging::cefFileSize, spec->CompareOp, "", 0, false, spec->SizeValue, 0);
}

void TMainForm::FByFileDate1Click(TObject*) {
    // The true argument is what makes EditFileComments take over the date; the size is passed as
    // 0.
    if (const auto spec = AskSizeOrDate(true))
        EditFileComments(cataloging::cefFileDate, spec->CompareOp, "", spec->DateValue, true, 0, 0);
}

void TMainForm::GByCategory1Click(TObject*) {
    auto* form = TCustomForm::Create<cataloging::TCategoryForm>(Application);
    // Optional, so that a chosen category whose code is empty still opens the editor, while Cancel
    // leaves no value and does not.
    std::optional<std::string> code;
    try {
        form->SetCaption("File Category Criteria For File Comment Editor");
        if (form->ShowModal() == mrOk) code = form->CategoryTable->FieldByName("Code")->AsString();
    } catch (...) {
        form->Free();
        throw;
    }
    form->Free();
    if (code) EditFileComments(cataloging::cefCategory, 0, *code, 0, false, 0, 0);
}

void TMainForm::HByEmptyCategory1Click(TObject*) {
    // Uses the same filter mode as a chosen category, with an empty code as the criterion.
    EditFileComments(cataloging::cefCategory, 0, "", 0, false, 0, 0);
}

void TMainForm::IByFileComment1Click(TObject*) {
    auto* dialog = TCustomForm::Create<cataloging::TGetCommentForm>(Application);
    std::optional<cataloging::TCommentEditorSpec> spec;
    try {
        if (dialog->ShowModal() == mrOk) {
            cataloging::TCommentEditorSpec s;
            // OK alone is not enough: when FillSpec returns false, as it does for a dialog without
            // text, spec stays empty and no editor is opened.
            if (dialog->FillSpec(s)) spec = s;
        }
    } catch (...) {
        dialog->Free();
        throw;
    }
    dialog->Free();
    if (spec)
        EditFileComments(spec->FilterMode, spec->CompareOp, spec->Criteria.front(), 0, false, 0,
                         spec->KeywordCount);
}

void TMainForm::JByEmptyFileComment1Click(TObject*) {
    // Blank comments have a filter mode of their own, unlike empty categories, which go by an
    // empty criterion.
    EditFileComments(cataloging::cefEmptyComment, 0, "", 0, false, 0, 0);
}

void TMainForm::ModifyDiskComments1Click(TObject*) {
    auto* form = TCustomForm::Create<cataloging::TEditDiskCommentForm>(Application);
    try {
        // Opening the table has a try block of its own, so that a failure here is explained in a
        // message box, whereas an exception during the dialog is passed on to the caller.
        form->OpenSummary("");
    } catch (const std::exception& e) {
        // The form is freed before the message is shown. The exception object does not belong to
        // the form, so its reason can still be read for the text.
        form->Free();
        catalog::ErrorBox(catalog::WithReason(
            "An Error Occurred While Trying To Set Up To Initialize The Disk Comment Editor", e,
            catalog::CatalogDataFolder));
        // Without this return the code would go on to show a form that has already been freed.
        return;
    }
    try {
        form->ShowModal();
    } catch (...) {
        form->Free();
        throw;
    }
    form->Free();
}

void TMainForm::FileCategories1Click(TObject*) {
    auto* form = TCustomForm::Create<cataloging::TCategoryForm>(Application);
    try {
        // The same form picks a category for the comment editor; this call, made before it is
        // shown, switches it to editing. The modal result is of no interest here.
        form->UseAsEditor();
        form->ShowModal();
    } catch (...) {
        form->Free();
        throw;
    }
    form->Free();
}

// ---- Tips ----

void TMainForm::MakeTips() {
    // Has to run before the tips command is used, because TipsTricks1Click calls through Tips
    // without testing it.
    Tips = NewComponent<kit::TKitTipDlg>(this);
    Tips->SetName("Tips");
    Tips->CaptionHeader = "Did You Know?";
    Tips->RelatePos = kit::brMainForm;
    Tips->ShowAtStart = true;
    // The tips are added in the order of the table, so a new entry in kTips needs no change here.
    for (const char* tip : kTips) Tips->Tips().Add(tip);
}

void TMainForm::TipsTricks1Click(TObject*) {
    Tips->Execute();
}

}  // namespace app
