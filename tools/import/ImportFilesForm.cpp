/*
 * Imports file entries from a text listing as one volume of the current catalog. The profile
 * window's button checks the settings, opens the listing and asks for a volume label, and only
 * then creates the scratch table New and shows the progress window. Lines go through the parser to
 * the progress window, which posts complete entries into New and keeps the totals in Spec;
 * afterwards New is merged into the catalog and deleted. The global catalog::StopRequested ties
 * the steps together: a failed write or an abort sets it, and later steps test it.
 */
#include "tools/import/ImportFilesForm.h"

#include <algorithm>

#include "catalog/CatalogOperations.h"
#include "catalog/FormParts.h"
#include "catalog/GetStringForm.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "cataloging/specs/IncludeExclude.h"
#include "controls/entry/CtlClock.h"
#include "controls/entry/CtlMeter.h"
#include "controls/grid/CtlNotebook.h"
#include "controls/kit/CoolGauge.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/DateTime.h"
#include "framework/core/Seams.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Button.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/Label.h"
#include "framework/ui/ExtCtrls.h"
#include "platform/Files.h"

namespace tools {

using namespace framework;

namespace {

// Whether files of the table are still in the folder.
bool TableFilesLeft(const std::string& Folder, const std::string& Name) {
    // The pattern takes in each extension the table may use, so "New" matches New.* in the folder.
    // Only existence matters, so the search handle is closed at once.
    platform::WIN32_FIND_DATA data;
    const platform::HANDLE find = platform::FindFirstFile(Folder + Name + ".*", data);
    if (find == platform::INVALID_HANDLE_VALUE) return false;
    platform::FindClose(find);
    return true;
}

// Used in two ways by ImportWriteFailed: appended to the full-disk text, or as the main text to
// which the engine's reason is added.
const char* const kImportPostError =
    "Error Writing Information To Temporary Database - Your Computer's Memory or Disk May Be Full.\r\r"
    "If The \"Keep Temporary Database(s) In Memory\" Option Was Checked, Try Turning It Off.\r"
    "If It Wasn't Checked, Freeing Up Hard Disk Space May Help Alleviate The Problem.";

}  // namespace

// ---- The progress window ----

TTFImportProgressForm::TTFImportProgressForm(TComponent* AOwner) : TCatalogProgressForm(AOwner) {
    SetName("TFImportProgressForm");
    SetCaption("Import Files From A Text File");
    Spec.FromTextImport = true;
    // An asterisk stands where a disk's run has its drive letter; the volume record shows it in
    // CatalogedFrom.
    Spec.DriveLetter = '*';
    ArchiveOperationLabel->SetVisible(false);
    ArchiveNamePanel->SetVisible(false);
    MainOperationLabel->SetCaption("");
    // A listing says nothing about the disk behind it, so these four panels stay at N/A for the
    // whole run.
    for (TPanel* panel : {SerialNoPanel, DiskSizePanel, DiskFreePanel, DiskClusterSizePanel}) {
        panel->SetAlignment(taCenter);
        panel->SetCaption("N/A");
    }
}

// The folder caption is set after the shared counters, so that N/A stands whatever
// ShowScanCounters wrote there.
void TTFImportProgressForm::ShowImportCounters() {
    ShowScanCounters();
    FoldersScannedPanel->SetCaption("N/A");
}

void TTFImportProgressForm::PumpImport() {
    constexpr uint32_t kPumpMilliseconds = 20;
    const uint32_t now = GetTickCount();
    // Pumped lets the first call through whatever the tick count is. The unsigned subtraction
    // stays right when the count wraps: from 0xFFFFFFF0 to 0x00000010 gives 32, which is past the
    // 20 ms limit.
    if (Pumped && now - LastPump < kPumpMilliseconds) return;
    Pumped = true;
    LastPump = now;
    ShowImportCounters();
}

void TTFImportProgressForm::ImportWriteFailed(const std::exception& Error) {
    // With New kept in memory, a disk-full error does not get the full-disk text; it is reported
    // with its reason like other failures.
    const bool full = catalog::IsDiskFull(Error) && !Spec.KeepInMemory;
    catalog::ErrorBox(full ? catalog::DiskFullText(catalog::ProgramFolder) + "\r\n\r\n" + kImportPostError
                           : catalog::WithReason(kImportPostError, Error, catalog::ProgramFolder));
    // Ends the loop in ReadListing and makes PostImportEntry turn away the entry still pending in
    // the parser, so the same failure is not met and reported again.
    catalog::StopRequested = true;
}

// Works in a fixed order: judge the filter, fit the names, refuse duplicates, post, then count. An
// entry that the include and exclude lists reject is still counted as a file of the disk, but is
// not stored in New.
void TTFImportProgressForm::PostImportEntry(const TFileImportEntry& Entry) {
    // Judged on the names as the listing gives them, before FitNames can change them.
    const bool passes = cataloging::PassesIncludeExclude(Entry.FolderName, Entry.FileName);
    // File name, folder, archive ID: the key look-up and the arrays of lengths, widths and meters
    // below all rely on this order.
    std::array<std::string, 3> names{Entry.FileName, Entry.FolderName, Entry.ArchiveID};
    // StopRequested is read after FitNames, so a stop raised while the names are being fitted also
    // keeps the entry out.
    if (!FitNames(names) || catalog::StopRequested) return;
    dbsql::TDbTable& fresh = *NewDataTable;
    // A look-up in New may write out what New holds cached: on a full disk it fails as a post does.
    bool taken = false;
    try {
        taken = fresh.FindKey({Variant(names[0]), Variant(names[1]), Variant(names[2])});
    } catch (const std::exception& e) {
        ImportWriteFailed(e);
        return;
    }
    // Returning from here skips the counters too, so a repeated line adds nothing to the files or
    // bytes of the disk. The path gets a backslash only when the folder lacks one: "\" gives
    // "\README.TXT" and "\DOCS" gives "\DOCS\MANUAL.DOC".
    if (taken) {
        // Each line left out is named in the run's closing notice and in the activity log.
        std::string path = names[1] + (names[1].ends_with('\\') ? "" : "\\") + names[0];
        if (!names[2].empty()) path += " (" + names[2] + ")";
        Spec.LeftOutNames.push_back(std::move(path));
        // Only the first duplicate of a run opens a box; later ones are just added to
        // LeftOutNames, so a long listing does not stop at each of them.
        if (!Spec.DuplicateWarned) {
            Spec.DuplicateWarned = true;
            catalog::ErrorBox(
                std::string(DuplicateText) + "\r\n\r\nFilename = " + names[0] + "\r\nFolder = " + names[1] +
                "\r\nArchiveID = " + names[2] +
                "\r\n\r\nKorvane Will Ignore Any Duplicate Entries Such As This That It Encounters");
        }
        return;
    }
    if (passes) {
        try {
            fresh.Append();
            fresh.FieldByName("FileName")->SetAsString(names[0]);
            fresh.FieldByName("FolderName")->SetAsString(names[1]);
            fresh.FieldByName("ArchiveID")->SetAsString(names[2]);
            int64_t size = 0;
            // A size that does not convert leaves FileSize unset, while the totals further down
            // take it as 0.
            if (TryStrToInt64(Entry.SizeText, size))
                fresh.FieldByName("FileSize")->SetAsString(IntToStr(size));
            TDateTime stamp = 0;
            // An empty date leaves the field unset, but a text that does not convert is replaced
            // by today's date. The time below follows the same rule with the current time.
            if (!Entry.DateText.empty())
                fresh.FieldByName("DateModified")
                    ->SetAsDateTime(TryStrToDate(Entry.DateText, stamp) ? stamp : Date());
            if (!Entry.TimeText.empty())
                fresh.FieldByName("TimeModified")
                    ->SetAsDateTime(TryStrToTime(Entry.TimeText, stamp) ? stamp : Time());
            fresh.FieldByName("Attribute")->SetAsInteger(ImportAttributeFromLetters(Entry.AttributeText));
            fresh.FieldByName("CategoryCode")->SetAsString(Entry.CategoryCode);
            fresh.FieldByName("Comment")->SetAsString(Entry.Comment);
            // Without selective cataloguing each entry is tagged. With it, the autotag option
            // decides how the entries stand when the user is shown the selection.
            fresh.FieldByName("Tagged")->SetAsBoolean(Spec.SelectiveCataloging ? Spec.SelectiveCatAutotag
                                                                               : true);
            fresh.Post();
        } catch (const std::exception& e) {
            // Takes the table out of its half-made append. A failure of Cancel is swallowed so
            // that the user is told of the first error, the one that explains the stop.
            try {
                fresh.Cancel();
            } catch (...) {
            }
            ImportWriteFailed(e);
            return;
        }
    }
    // Converted again because the stored field is written only for entries that pass the filter,
    // while these totals need the size of the others as well.
    int64_t size = 0;
    if (!TryStrToInt64(Entry.SizeText, size)) size = 0;
    // Files inside archives are totalled apart, because UpdateCatalog takes the disk's size from
    // BytesInFilesOnDisk alone.
    if (names[2].empty()) {
        ++Spec.FilesOnDiskScanned;
        Spec.BytesInFilesOnDisk += size;
    } else {
        ++ArchiveFileCount;
        ArchiveByteCount += size;
    }
    if (passes) {
        ++Spec.ToBeCataloged;
        Spec.BytesInToBeCataloged += size;
        // These arrays run parallel to names. Lengths and pixel widths only ever grow here; when
        // the user picks entries afterwards, FinishRun has them worked out anew.
        int16_t* longest[] = {&Spec.LongestFileName, &Spec.LongestFolderName, &Spec.LongestArchiveID};
        int16_t* widest[] = {&Spec.FileNamePixels, &Spec.FolderNamePixels, &Spec.ArchiveIDPixels};
        entry::TCtlMeter* meters[] = {LongestFileNameMeter, LongestFolderNameMeter, LongestArchiveNameMeter};
        const int limits[] = {200, 200, 90};
        for (size_t i = 0; i < 3; ++i) {
            const int length = int(names[i].size());
            if (length > *longest[i]) {
                *longest[i] = int16_t(length);
                SetMeter(meters[i], length, limits[i]);
            }
            if (names[i] != Measured[i]) {
                // The width is capped at 32767, the most an int16_t holds, before it is compared
                // with the widest so far: a name 40000 pixels wide is kept as 32767.
                Measured[i] = names[i];
                *widest[i] =
                    int16_t(std::max<int>(*widest[i], std::min(TextPixels(WidthLabel, names[i]), 32767)));
            }
        }
    }
}

void TTFImportProgressForm::UpdateCatalog() {
    // A listing's disk is as large as its files outside archives, and full.
    Spec.DiskSizeBytes = Spec.BytesInFilesOnDisk;
    // Zero for what a listing cannot tell; with no free space, the used space comes out equal to
    // the size.
    Spec.DiskFreeBytes = Spec.ClusterBytes = 0;
    Spec.VolumeSerial = 0;
    UpdateSummaryTable();
    MergeIntoCatalogTable();
    if (!Spec.KeepActivityLog) return;
    // Written only after the volume record and the merge, so an exception from either leaves no
    // line in the log for a volume that was not finished.
    const std::string operation = std::string(Spec.Recataloged ? "RECATALOGED" : "CATALOGED") +
                                  ": Volume ID = \"" + Spec.CatalogLabel + "\" From Text File";
    AppendActivityLog(operation);
    LogWalkNotes();
}

// ---- The window ----

TImportFilesForm::TImportFilesForm(TComponent* AOwner)
    : TImportProfileForm(AOwner, FileImportProfilesSchema()) {
    SetName("ImportFilesForm");
    SetCaption("Text File Import");
    SetClientSize(640, 380);
    HelpContext = 28;
    BuildProfileList(*this, 8, 8, 320);
    // The page order matters: the general fields go on page 0 and the column grid on page 1.
    Notebook = catalog::NewNotebook(*this, *this, "Notebook", 216, 8, 416, 320, {"General", "Column Specs"});
    BuildGeneralFields(*Notebook->Pages(0), 12, 12);
    // Not tied to a profile: the box is read once per run, just before New is created, so changing
    // it later does not affect that run.
    KeepInMemory =
        catalog::NewControl<TCheckBox>(*this, *Notebook->Pages(0), "KeepInMemory", 12, 170, 300, 19);
    KeepInMemory->SetCaption("Keep Temporary Database(s) In Memory");
    // Each row pairs a caption with its starting and ending column fields. BitBtn3Click reads the
    // same field names through ProfileColumns, so a name changed here has to change there too.
    BuildColumnGrid(*Notebook->Pages(1), 12, 6,
                    {{"FileName", "FNStartCol", "FNEndCol"},
                     {"Folder Name", "FldStartCol", "FldEndCol"},
                     {"Archive ID", "ArcStartCol", "ArcEndCol"},
                     {"File Size", "FSizeStartCol", "FSizeEndCol"},
                     {"Date Modified", "FDateStartCol", "FDateEndCol"},
                     {"Time Modified", "FTimeStartCol", "FTimeEndCol"},
                     {"Category Code", "FCatCodeStartCol", "FCatCodeEndCol"},
                     {"Attribute", "FAttrStartCol", "FAttrEndCol"},
                     {"Comment", "CmtStartCol", "CmtEndCol"}});
    BuildButtons(*this, 120, 340, "&Import Text");
}

bool TImportFilesForm::LoadImportOptions(TTFImportProgressForm& Run) {
    dbsql::TDbTable& config = *Run.ConfigTable;
    config.SetDatabaseName(catalog::ProgramFolder);
    config.SetTableName(catalog::CatalogConfigsSchema().TableName);
    bool found = false;
    // A table that does not open and a catalog without a record end alike: found stays false and
    // the run is refused.
    try {
        config.Open();
        found = config.FindKey({Variant(catalog::CurrentCatalogName)});
    } catch (const std::exception&) {
    }
    if (!found) {
        catalog::ErrorBox(NoConfigText);
        return false;
    }
    cataloging::TCatalogRunSpec& spec = Run.Spec;
    const std::pair<const char*, bool cataloging::TCatalogRunSpec::*> options[] = {
        {"SelectiveCatAutotag", &cataloging::TCatalogRunSpec::SelectiveCatAutotag},
        {"TfiSelectiveCataloging", &cataloging::TCatalogRunSpec::SelectiveCataloging},
        {"WarnIfExists", &cataloging::TCatalogRunSpec::WarnIfExists},
        {"KeepActivityLog", &cataloging::TCatalogRunSpec::KeepActivityLog},
        {"AutoEditDiskComments", &cataloging::TCatalogRunSpec::AutoEditDiskComments},
        {"AutoEditFileComments", &cataloging::TCatalogRunSpec::AutoEditFileComments},
        {"CommentOverrideFromDisk", &cataloging::TCatalogRunSpec::CommentOverrideFromDisk}};
    // Each option has its own try, so one field that is missing or unreadable leaves that option
    // at its default and the rest are still read.
    for (const auto& [name, option] : options) {
        try {
            spec.*option = catalog::IsTrueText(config.FieldByName(name)->AsString());
        } catch (const std::exception&) {
        }
    }
    return true;
}

bool TImportFilesForm::AskVolumeLabel(TTFImportProgressForm& Run) {
    auto* prompt = TCustomForm::Create<catalog::TGetStringForm>(Application);
    prompt->Prompt->SetCaption("Enter The Volume Label Under Which To Catalog This Text");
    prompt->ResultString->SetMaxLength(11);
    prompt->ResultString->SetCharCase(ecUpperCase);
    bool accepted = false;
    try {
        // A continue in the body shows the same prompt again with its text intact; only a
        // cancelled prompt or an accepted label ends the loop.
        while (!accepted && prompt->ShowModal() == mrOk) {
            // Stored as the cataloguing run stores labels: trimmed, in capitals.
            const std::string label = UpperCase(Trim(prompt->ResultString->Text()));
            if (label.empty()) {
                catalog::ErrorBox(BlankLabelText, false);
                continue;
            }
            // A summary table that is not open or a failed look-up counts as "no such volume", so
            // the question is left out and the label is accepted.
            bool exists = false;
            try {
                exists = Run.SummaryTable->Active() && Run.SummaryTable->FindKey({Variant(label)});
            } catch (const std::exception&) {
            }
            if (Run.Spec.WarnIfExists && exists &&
                MessageDlg(
                    "A Disk With This Name (\"" + label + "\") Already Exists In The Catalog.  Continue?",
                    mtConfirmation, {mbYes, mbNo}, 0) != mrYes)
                continue;
            // A listing has no disk whose own label could differ, so both labels get the typed
            // one.
            Run.Spec.CatalogLabel = Run.Spec.ActualLabel = label;
            accepted = true;
        }
    } catch (...) {
        // The prompt is freed on this path as well; the exception goes on to BitBtn3Click, which
        // releases the progress window.
        prompt->Free();
        throw;
    }
    prompt->Free();
    return accepted;
}

void TImportFilesForm::ReadListing(TTFImportProgressForm& Run, TImportFile& File,
                                   const TFileImportColumns& Columns) {
    TFileListingParser parser(Columns);
    // Counts up from minus the number of lines to skip, and lines are fed from 0 on. With
    // SkipLines 3 the index runs -3, -2, -1 and the fourth line is the first to reach the parser.
    int64_t index = -int64_t(ProfileInt("SkipLines"));
    std::string line;
    while (!catalog::StopRequested) {
        const TImportLineReader::TResult read = File.ReadLine(line);
        if (read == TImportLineReader::lrEnd) break;
        // A read error ends the reading but not the run: the entries posted so far are still
        // merged. The pending entry is dropped because its remaining lines may be missing, and the
        // stop flag is cleared so that the later steps go ahead.
        if (read == TImportLineReader::lrError) {
            File.Close();
            catalog::ErrorBox(ReadErrorText);
            parser.Drop();
            catalog::StopRequested = false;
            break;
        }
        if (index >= 0)
            if (auto entry = parser.Feed(line)) Run.PostImportEntry(*entry);
        ++index;
        // Called for skipped lines too, so the window keeps responding while a long heading is
        // passed over.
        Run.PumpImport();
    }
    // The parser holds an entry back until a later line shows it is complete, so the last one
    // comes out only here. After a stop, PostImportEntry turns it away.
    if (auto entry = parser.Finish()) Run.PostImportEntry(*entry);
    // PumpImport may have passed over the last lines within its 20 ms, so the final figures are
    // drawn here without that limit.
    Run.ShowImportCounters();
    File.Close();
}

void TImportFilesForm::FinishRun(TTFImportProgressForm& Run) {
    cataloging::TCatalogRunSpec& spec = Run.Spec;
    if (spec.ToBeCataloged > 0 && spec.SelectiveCataloging) {
        // The user may have left entries out of the selection, so the longest names gathered while
        // reading may no longer belong to an entry being merged. This has to come before
        // CheckFieldSizes.
        Run.RedetermineLongestNames();
        if (!catalog::StopRequested) Run.ShowImportCounters();
    }
    if (!catalog::StopRequested && !Run.CheckFieldSizes()) catalog::StopRequested = true;
    if (!catalog::StopRequested) {
        // From here the update runs to its end or is put back, so the button goes dead first.
        Run.AbortBtn->SetEnabled(false);
        // Under an operation record, as a cataloguing run: the volume is whole or put back.
        Run.UpdateCatalogWhole();
        Run.MainOperationLabel->SetCaption("");
        Run.MainOperationPanel->SetAlignment(taCenter);
        if (!catalog::StopRequested) Run.MainOperationPanel->SetCaption("Catalog Update Completed");
        Run.ProgressBar->SetVisible(false);
    }
    // The figures stay on screen until the user closes the window.
    Run.AbortBtn->SetVisible(false);
    Run.CloseBtn->SetVisible(true);
    Run.CloseBtn->SetEnabled(true);
    Run.SetActiveControl(Run.CloseBtn);
    // The flag now serves a second purpose: cleared here, even after a failed update, it is set
    // again by the Close button to end the wait. Left set, the window would vanish before its
    // figures could be read.
    catalog::StopRequested = false;
    // The program's own end also breaks the wait. The flag is tested again before Sleep so that a
    // click on Close is not followed by a needless 100 ms pause.
    while (!catalog::StopRequested && !Application->Terminated()) {
        Run.ProcessMessages();
        if (!catalog::StopRequested) Sleep(100);
    }
}

void TImportFilesForm::DropNewTable(TTFImportProgressForm& Run) {
    // New is only the run's scratch table: closed, what it holds cached is dropped, not written to
    // files deleted right after (on a disk that filled up during the run that write would fail
    // again, after the full disk was named and the catalog left as it was). It goes all the same
    // (what cannot go now, the next opening removes).
    try {
        Run.NewDataTable->CloseDiscarding();
    } catch (const std::exception&) {
    }
    try {
        Run.NewDataTable->DeleteTable();
    } catch (const std::exception&) {
        // A failed delete matters only when files are really left on disk. A table held in memory
        // has none, so nothing is said for it.
        if (!Run.Spec.KeepInMemory && TableFilesLeft(catalog::ProgramFolder, "New"))
            catalog::ErrorBox(DeleteNewErrorText, false);
    }
}

void TImportFilesForm::BitBtn3Click() {
    // The flag is shared by the whole program and is still set after a run closed with its Close
    // button, so each run starts by clearing it.
    catalog::StopRequested = false;
    if (catalog::RefusedReadOnly()) return;
    auto* run = TCustomForm::Create<TTFImportProgressForm>(Application);
    Progress = run;
    // The one way out for the progress window. Progress is cleared first so that nobody reaches a
    // window on its way out, and the tables are closed before the window goes.
    const auto release = [this, run] {
        Progress = nullptr;
        run->SummaryTable->Close();
        run->ConfigTable->Close();
        run->Hide();
        run->Release();
    };
    try {
        if (!LoadImportOptions(*run)) return release();
        const std::string path = ProfileText("ImportFrom");
        if (Trim(path).empty()) {
            catalog::ErrorBox(NoFileText);
            return release();
        }
        TFileImportColumns columns;
        columns.FileName = ProfileColumns("FNStartCol", "FNEndCol");
        columns.FolderName = ProfileColumns("FldStartCol", "FldEndCol");
        columns.ArchiveID = ProfileColumns("ArcStartCol", "ArcEndCol");
        columns.FileSize = ProfileColumns("FSizeStartCol", "FSizeEndCol");
        columns.DateModified = ProfileColumns("FDateStartCol", "FDateEndCol");
        columns.TimeModified = ProfileColumns("FTimeStartCol", "FTimeEndCol");
        columns.Attribute = ProfileColumns("FAttrStartCol", "FAttrEndCol");
        columns.CategoryCode = ProfileColumns("FCatCodeStartCol", "FCatCodeEndCol");
        columns.Comment = ProfileColumns("CmtStartCol", "CmtEndCol");
        // The check returns the text to show, empty when the columns are usable.
        if (const std::string failed = FileImportColumnCheck(columns); !failed.empty()) {
            catalog::ErrorBox(failed);
            return release();
        }
        // Opened before the label is asked for, so a missing file is reported before the user
        // types anything. OpenImportFile can be replaced, which is how the tests supply their own
        // reader.
        std::unique_ptr<TImportFile> file = OpenImportFile(path);
        if (!file->Opened()) {
            catalog::ErrorBox(OpenErrorText);
            return release();
        }
        const std::string& catalogName = catalog::CurrentCatalogName;
        // For a catalog named Games the suffixes give Games_SUM, Games_CAT and Games_LOG in the
        // catalog's data folder.
        const auto point = [&](dbsql::TDbTable* Table, const char* Suffix) {
            Table->SetDatabaseName(catalog::CatalogDataFolder);
            Table->SetTableName(catalogName + Suffix);
        };
        point(run->SummaryTable, "_SUM");
        point(run->CatalogTable, "_CAT");
        point(run->LogTable, "_LOG");
        // A summary table that cannot be opened does not end the run here; AskVolumeLabel tests
        // Active before looking a label up.
        try {
            run->SummaryTable->Open();
        } catch (const std::exception&) {
        }
        if (!AskVolumeLabel(*run)) return release();
        run->Spec.KeepInMemory = KeepInMemory->Checked();
        if (!run->CreateNewDataTable()) return release();

        run->Show();
        run->VolumeIDPanel->SetCaption(run->Spec.CatalogLabel);
        run->ShowImportCounters();
        ReadListing(*run, *file, columns);
        // Each step is tried only if the one before did not stop the run. The selection is offered
        // only when something was posted, while FinishRun is reached even with no entries, so the
        // volume record is still made.
        if (!catalog::StopRequested) run->ShowWalkNotice();
        if (!catalog::StopRequested && run->Spec.ToBeCataloged > 0 && run->Spec.SelectiveCataloging)
            run->SelectEntries();
        if (!catalog::StopRequested) FinishRun(*run);

        // Reached by a stopped run as well, so an aborted import does not leave New behind.
        DropNewTable(*run);
    } catch (...) {
        release();
        throw;
    }
    release();
}

void ShowImportFilesForm() {
    catalog::ShowModalForm<TImportFilesForm>();
}

}  // namespace tools
