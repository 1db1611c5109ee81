/*
 * Turns the files of an old catalog into the tables of a new one. ConvertOldCatalog checks the
 * files, asks for a name, has ImportOldCatalog build everything under a temporary name and then
 * renames the tables. The importers write to whichever catalog CurrentCatalogName names, so that
 * global has to be set before they run and is put back on failure. A TCatalogOperation records the
 * phase reached, which decides whether a broken-off conversion is undone or completed.
 */
#include "catalog/oldformat/ConvertOldCatalog.h"

#include <cmath>
#include <exception>
#include <memory>
#include <optional>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/FormParts.h"
#include "catalog/GetStringForm.h"
#include "catalog/Globals.h"
#include "catalog/MessageWindow.h"
#include "catalog/ProgramTables.h"
#include "catalog/ProgressForm.h"
#include "catalog/oldformat/OldRecords.h"
#include "controls/kit/CoolGauge.h"
#include "dbengine/util/EngineError.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/Label.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "sysutil/UtStrS.h"

namespace catalog::oldformat {

using namespace framework;

namespace {

constexpr uint32_t kErrorBeep = 16;

// A folder with the wanted name counts as missing, just like a path that has no attributes at all.
bool FileThere(const std::string& Path) {
    const uint32_t attributes = platform::GetFileAttributes(Path);
    return attributes != platform::INVALID_FILE_ATTRIBUTES &&
           !(attributes & platform::FILE_ATTRIBUTE_DIRECTORY);
}

// What sets one kind of old file apart, with a message for each way the check can fail. Marker is
// the byte that every checked record must begin with.
struct TFileCheck {
    size_t RecordSize;
    uint8_t Marker;
    const char* OpenError;
    const char* VersionError;
    const char* ReadError;
};

// Answers null for a file that passes, otherwise one of the texts in Check, which the caller does
// not own.
const char* OldFileError(const std::string& Path, const TFileCheck& Check) {
    TOldRecordFile file;
    if (!file.Open(Path, Check.RecordSize)) return Check.OpenError;
    if (!file.WholeRecords()) return Check.VersionError;
    std::vector<uint8_t> record;
    // Two records are enough to tell the kind of file without reading all of it. A file with one
    // record has just that one tested, and with no records the loop does not run.
    for (int64_t n = 0; n < std::min<int64_t>(2, file.Count()); ++n) {
        if (!file.Read(n, record)) return Check.ReadError;
        if (record[0] != Check.Marker) return Check.VersionError;
    }
    return nullptr;
}

// Turns a message into a yes or no: null gives true without a box, and a text is shown and gives
// false.
bool ShownError(const char* Error) {
    if (Error) ErrorBox(Error);
    return Error == nullptr;
}

const TFileCheck kDataCheck{kDataRecordSize, kDataMarker, "Error Opening Data File",
                            "The Catalog Data File Appears To Be The Incorrect Version",
                            "Error Reading Catalog Data File"};
const TFileCheck kSummaryCheck{kSummaryRecordSize, kSummaryMarker, "Error Opening Summary File",
                               "The Summary File Appears To Be The Incorrect Version",
                               "Error Reading Summary File"};

// The shared progress window for one file's records (no Cancel button).
class TImportProgress {
public:
    // ProgressForm can be null; the import then runs without a window.
    TImportProgress(const std::string& Caption, int64_t Total) : FTotal(Total) {
        if (ProgressForm) ProgressForm->ShowForm(Caption, false);
    }
    // Hides the window on every way out of ImportRecords, including an exception that ends the
    // conversion.
    ~TImportProgress() {
        if (ProgressForm) ProgressForm->HideForm();
    }
    TImportProgress(const TImportProgress&) = delete;
    TImportProgress& operator=(const TImportProgress&) = delete;
    void Done(int64_t Count) {
        // A total of 0 would mean dividing by zero, so the gauge is then left alone. Otherwise it
        // shows a rounded percentage: 50 of 200 records give 25.
        if (ProgressForm && FTotal > 0)
            ProgressForm->ProgressBar->SetProgress(int(std::lround(double(Count) / double(FTotal) * 100)));
        // The import runs on the thread that draws the windows, so messages are handled after each
        // record to let the progress window repaint.
        Application->ProcessMessages();
    }

private:
    int64_t FTotal;
};

// Called once for each file, after its import has ended, with the total of its skipped records.
void WarnSkipped(int Count, const char* What, const std::string& Explanation) {
    MessageBeep(kErrorBeep);
    MessageDlg("Korvane Was Unable To Import " + std::to_string(Count) + " " + What +
                   " Records Due To Conversion Errors or Database Errors.\r\n\r\n" + Explanation,
               mtWarning, {mbOK}, 0);
}

// A record's own failure (its key taken already, a value the table refuses, a value that does not
// convert) is counted and passed over. Any other failure (a full disk, a write or read the disk did
// not do, a table another process holds) is no fault of the record: it ends the conversion, which
// is undone and says why, rather than count every record after it as skipped.
bool RecordsOwnFailure(const std::exception& Error) {
    const auto* engine = dynamic_cast<const dbengine::EDbEngineError*>(&Error);
    // The cast gives null for an exception that did not come from the engine, such as a failed
    // conversion of a value.
    if (engine == nullptr) return true;
    switch (engine->ErrorCode) {
        case dbengine::DBE_KEYVIOL:
        case dbengine::DBE_MINVALERR:
        case dbengine::DBE_MAXVALERR:
        case dbengine::DBE_REQDERR:
            return true;
        // An engine error code that is not listed above ends the conversion, so a code that
        // concerns one record alone has to be added to the list.
        default:
            return false;
    }
}

// Appends a record to the catalog table with the suffix for every record of the old file: Fill
// fills the table's new record from the old record's bytes and answers false for a record that
// cannot be converted. A record that cannot be converted or posted is cancelled and counted; the
// count is returned. The progress window shows Caption meanwhile.
template <class TFill>
int ImportRecords(const std::string& Path, size_t RecordSize, const std::string& Caption, const char* Suffix,
                  TFill Fill) {
    TOldRecordFile file;
    if (!file.Open(Path, RecordSize)) return 0;
    TImportProgress progress(Caption, file.Count());
    dbsql::TDbTable table;
    try {
        table.SetDatabaseName(CatalogDataFolder);
        // The suffix picks the table, "_SUM" or "_CAT". While ConvertOldCatalog runs,
        // CurrentCatalogName is the temporary name, so no finished catalog is written to.
        table.SetTableName(CurrentCatalogName + Suffix);
        table.Open();
    } catch (const std::exception&) {
        return 0;
    }
    int skipped = 0;
    std::vector<uint8_t> record;
    for (int64_t n = 0; n < file.Count(); ++n) {
        bool posted = false;
        // A record that cannot be read was never appended, so it is counted as skipped without a
        // Cancel.
        if (file.Read(n, record)) {
            try {
                table.Append();
                posted = Fill(table, std::span<const uint8_t>(record));
                if (posted) table.Post();
            } catch (const std::exception& e) {
                if (!RecordsOwnFailure(e)) {
                    // Drops the half-filled record before the exception goes on to
                    // ConvertOldCatalog, which undoes the whole conversion.
                    table.Cancel();
                    throw;
                }
                // When Post is what throws, posted is already true; clearing it makes the record
                // be cancelled and counted below.
                posted = false;
            }
            if (!posted) table.Cancel();
        }
        if (!posted) ++skipped;
        // Skipped records count as done too, so the gauge still reaches 100 at the end of the
        // file.
        progress.Done(n + 1);
    }
    // Closing writes what is cached: a full disk shows here too.
    table.Close();
    return skipped;
}

// Carries the settings of the old configuration file over to the new catalog's record. All of it
// is optional: a file that is absent, of the wrong size or not accepted leaves the record as it
// was created, and a database error ends the step without a message.
void ImportConfig(const TOldCatalogFiles& Files) {
    TOldRecordFile file;
    std::vector<uint8_t> record;
    TOldConfig config;
    // The order matters: the fixed-size span may only be made over a record that has been read in
    // full, and the chain stops at the first test that fails.
    if (!file.Open(Files.Config, kConfigRecordSize) || !file.WholeRecords() || !file.Read(0, record) ||
        !ParseConfigRecord(std::span<const uint8_t, kConfigRecordSize>(record), config))
        return;
    dbsql::TDbTable table;
    try {
        table.SetDatabaseName(ProgramFolder);
        table.SetTableName(CatalogConfigsSchema().TableName);
        table.Open();
        table.SetKey();
        table.FieldByName("CatalogName")->SetAsString(CurrentCatalogName);
        // The record was made by CreateCatalogConfig under this same name; without it there is
        // nothing to edit.
        if (!table.GotoKey()) return;
        table.Edit();
        // An empty text keeps the value the new record already has.
        if (!config.ExpandArchives.empty())
            table.FieldByName("ExpandArchives")->SetAsString(config.ExpandArchives);
        for (const auto& [field, value] : config.Flags)
            table.FieldByName(field)->SetAsString(BooleanText(value));
        table.Post();
    } catch (const std::exception&) {
        // The failure may have come from Open itself, and then there is no edit to cancel.
        if (table.Active()) table.Cancel();
    }
}

void ImportSummary(const TOldCatalogFiles& Files) {
    const int skipped =
        ImportRecords(Files.Summary, kSummaryRecordSize, "Importing Summary Records", "_SUM",
                      [](dbsql::TDbTable& Table, std::span<const uint8_t> Bytes) {
                          // The parser takes a span of fixed size. ImportRecords reads with the
                          // same record size, so the bytes are there.
                          const TOldSummaryRecord r = ParseSummaryRecord(Bytes.first<kSummaryRecordSize>());
                          TDateTime date = 0;
                          // A date that does not decode rejects the whole record, which
                          // ImportRecords then cancels and counts.
                          if (!DecodeOldDate(r.Packed, date)) return false;
                          // The old record has one label and one date, so each of them fills two
                          // fields of the new one.
                          Table.FieldByName("CatalogVolumeLabel")->SetAsString(r.VolumeLabel);
                          Table.FieldByName("ActualVolumeLabel")->SetAsString(r.VolumeLabel);
                          // The serial number, the cluster size and the count of files in archives
                          // are not taken from the old record; they get the same fixed values for
                          // every disk.
                          Table.FieldByName("SerialNumber")->SetAsInteger(0);
                          Table.FieldByName("DateFirstCataloged")->SetAsDateTime(date);
                          Table.FieldByName("DateLastCataloged")->SetAsDateTime(date);
                          Table.FieldByName("DiskSize")->SetAsString(std::to_string(r.DiskSize));
                          Table.FieldByName("DiskClusterSize")->SetAsString("1024");
                          Table.FieldByName("DiskUsed")->SetAsString(std::to_string(r.DiskUsed));
                          Table.FieldByName("DiskFree")->SetAsString(std::to_string(r.DiskFree));
                          Table.FieldByName("FilesOnDisk")->SetAsInteger(r.FilesOnDisk);
                          Table.FieldByName("FilesInArchives")->SetAsInteger(0);
                          Table.FieldByName("CatalogedFrom")->SetAsString(r.CatalogedFrom);
                          Table.FieldByName("Comment")->SetAsString(r.Comment);
                          return true;
                      });
    if (skipped > 0)
        WarnSkipped(
            skipped, "Summary",
            "Database Errors Are Generally Caused By Duplicate Records Where The Volume Labels Are The Same "
            "For "
            "Two Or More Records.  This Usually Indicates A Problem In The Old Summary File, As There Should "
            "Never Be Two Records With The Same Volume Label.  This Is Generally A Minor Problem, As Korvane "
            "Will Have Successfully Imported The First Occurrance Of The Record Anyway.");
}

void ImportEntries(const TOldCatalogFiles& Files) {
    TOldRecordFile comments;
    // A comment file that does not open or ends in a partial record is not used. The entries are
    // imported all the same, and OldComment gets null for both the file and the list of used
    // records.
    const bool haveComments = comments.Open(Files.Comments, kCommentRecordSize) && comments.WholeRecords();
    // Each continuation serves one entry at most: chains that loop or lead into another entry's
    // end there, so the work and the comments written stay in proportion to the files.
    std::vector<bool> usedComments(haveComments ? size_t(comments.Count()) : 0);
    // Holds 256 names, so a Category used as an index has to lie within 0 to 255.
    std::array<std::string, 256> categories;
    bool haveCategories = false;
    {
        // The category file is needed only until its one record is parsed, so it is closed again
        // before the entries are read.
        TOldRecordFile file;
        std::vector<uint8_t> record;
        if (file.Open(Files.Categories, kCategoryRecordSize) && file.Read(0, record)) {
            categories = ParseCategoryRecord(std::span<const uint8_t, kCategoryRecordSize>(record));
            haveCategories = true;
        }
    }
    const int skipped =
        ImportRecords(Files.Data, kDataRecordSize, "Importing Catalog Records", "_CAT",
                      [&](dbsql::TDbTable& Table, std::span<const uint8_t> Bytes) {
                          const TOldDataRecord r = ParseDataRecord(Bytes.first<kDataRecordSize>());
                          TDateTime date = 0, time = 0;
                          // Date and time come from the same packed value, and both have to
                          // decode; if either fails, the entry is skipped.
                          if (!DecodeOldDate(r.Packed, date) || !DecodeOldTime(r.Packed, time)) return false;
                          Table.FieldByName("FileName")->SetAsString(r.FileName);
                          Table.FieldByName("VolumeLabel")->SetAsString(r.VolumeLabel);
                          Table.FieldByName("FolderName")->SetAsString(r.FolderName);
                          Table.FieldByName("ArchiveID")->SetAsString(r.ArchiveID);
                          Table.FieldByName("FileSize")->SetAsString(std::to_string(r.FileSize));
                          Table.FieldByName("DateModified")->SetAsDateTime(date);
                          Table.FieldByName("TimeModified")->SetAsDateTime(time);
                          Table.FieldByName("Attribute")->SetAsInteger(r.Attribute);
                          // Category 0 and a missing category file both leave CategoryCode unset.
                          if (haveCategories && r.Category != 0)
                              Table.FieldByName("CategoryCode")->SetAsString(categories[r.Category]);
                          Table.FieldByName("Comment")->SetAsString(OldComment(
                              r.FirstCommentLine, r.NextComment, haveComments ? &comments : nullptr,
                              haveComments ? &usedComments : nullptr));
                          return true;
                      });
    if (skipped > 0)
        WarnSkipped(
            skipped, "Catalog",
            "Database Errors Are Generally Caused By Duplicate Records Where The File Name, Volume Label, "
            "Folder Name and Archive Name Are The Same For Two Or More Records.  This Should Never Occur On "
            "A "
            "Real Disk, Unless The Disk Or An Archive Has Problems.  This Is Generally A Minor Problem, As "
            "Korvane Will Have Successfully Imported The First Occurrance Of The Record Anyway.");
}

// Asks for the new catalog's name until one can be taken; empty when the user cancels.
std::string AskCatalogName(const std::string& Proposed) {
    const std::unique_ptr<TGetStringForm, void (*)(TGetStringForm*)> owned(
        TCustomForm::Create<TGetStringForm>(Application), [](TGetStringForm* Form) { Form->Free(); });
    TGetStringForm* prompt = owned.get();
    prompt->Prompt->SetCaption("Enter A Name For This Catalog (20 Characters Max)");
    prompt->ResultString->SetMaxLength(20);
    prompt->ResultString->SetText(Proposed);
    std::string name;
    // Leaving by break keeps the accepted name. Every rejection leaves name empty before asking
    // again, so cancelling after a refused name returns an empty text and not the refused one.
    while (prompt->ShowModal() == mrOk) {
        name = Trim(prompt->ResultString->Text());
        // A name of blanks alone is asked for again without a message.
        if (name.empty()) continue;
        if (!IsValidCatalogName(name)) {
            ErrorBox(InvalidCatalogNameText);
            name.clear();
            continue;
        }
        bool exists = false;
        try {
            dbsql::TDbTable table;
            table.SetDatabaseName(ProgramFolder);
            table.SetTableName(CatalogConfigsSchema().TableName);
            table.Open();
            // Looking the name up by the table's key makes the test agree with the table on which
            // names are equal.
            table.SetKey();
            table.FieldByName("CatalogName")->SetAsString(name);
            exists = table.GotoKey();
        } catch (const std::exception&) {
        }
        if (!exists) break;
        ErrorBox("A Catalog With This Name Already Exists - Please Try A New Name");
        name.clear();
    }
    return name;
}

}  // namespace

TOldCatalogFiles TOldCatalogFiles::For(const std::string& DataPath) {
    TOldCatalogFiles files;
    files.Data = DataPath;
    // A path shorter than three characters gives an empty stem instead of a length below zero.
    const std::string stem = DataPath.substr(0, DataPath.size() >= 3 ? DataPath.size() - 3 : 0);
    files.Summary = stem + "SUM";
    files.Config = stem + "CFG";
    files.Comments = stem + "CMT";
    std::string folder = sysutil::FolderPart(DataPath);
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    files.Categories = folder + "KORVANE.CAT";
    return files;
}

// The silent form of the check, for callers that want the text; CheckOldDataFile shows the same
// text in a box.
const char* OldDataFileError(const std::string& Path) {
    return OldFileError(Path, kDataCheck);
}

const char* OldSummaryFileError(const std::string& Path) {
    return OldFileError(Path, kSummaryCheck);
}

bool CheckOldDataFile(const std::string& Path) {
    return ShownError(OldDataFileError(Path));
}

bool CheckOldSummaryFile(const std::string& Path) {
    return ShownError(OldSummaryFileError(Path));
}

// Goes through the whole data file once before the import, because the width of the folder column
// has to be known when the tables are created. Gives 0 when the file does not open, and stops at
// the first record that cannot be read with the longest name found so far.
int LongestOldFolderName(const std::string& Path) {
    TOldRecordFile file;
    if (!file.Open(Path, kDataRecordSize)) return 0;
    size_t longest = 0;
    std::vector<uint8_t> record;
    for (int64_t n = 0; n < file.Count() && file.Read(n, record); ++n)
        longest = std::max(longest, Trim(OldText(record, 13, 18)).size());
    return int(longest);
}

// Fills the catalog that CurrentCatalogName names, which the caller sets beforehand. False means
// that the catalog could not be created or opened; skipped records are reported to the user and
// still give true.
bool ImportOldCatalog(TCatalogStore& Store, const TOldCatalogFiles& Files) {
    // Folder names of up to 18 characters are kept whole.
    const int folderLength = std::max(16, LongestOldFolderName(Files.Data));
    Store.CreateCatalogConfig(false, {16, folderLength, 16});
    // A failure of either Store call shows as an emptied CurrentCatalogName, so it is tested after
    // each of them, before anything is imported.
    if (CurrentCatalogName.empty()) return false;
    Store.OpenCatalog(true);
    if (CurrentCatalogName.empty()) return false;
    // The three steps need the catalog's record and its open tables, so they come after both Store
    // calls.
    ImportConfig(Files);
    ImportSummary(Files);
    ImportEntries(Files);
    return true;
}

// Up to the accepted name, each way out leaves nothing of this conversion to undo. After that the
// work is recorded in an operation, which is settled on success, on refusal and on failure.
void ConvertOldCatalog(const std::string& DataPath) {
    if (sysutil::FileExtPart(DataPath) != "DTA") {
        ErrorBox("Please Select A \"DTA\" File");
        return;
    }
    const TOldCatalogFiles files = TOldCatalogFiles::For(DataPath);
    if (!FileThere(files.Data)) {
        ErrorBox("The Catalog Data File (.DTA) Is Missing");
        return;
    }
    if (!FileThere(files.Summary)) {
        ErrorBox("The Catalog Summary File (.SUM) Is Missing");
        return;
    }
    // The second check runs only if the first passes, so the user gets one message at a time.
    if (!CheckOldDataFile(files.Data) || !CheckOldSummaryFile(files.Summary)) return;
    // Conversions broken off earlier are settled before the name is asked for, so a catalog that
    // this completes is already found when the name is looked up.
    try {
        SettleInterruptedConversions();
    } catch (const std::exception&) {
        // Left for the next opening of a catalog, which says what stands in the way.
    }
    std::string proposed = sysutil::FileNamePart(DataPath);
    // The extension was tested above, so the name ends in the four characters ".DTA" and the
    // length cannot go below zero: MUSIC.DTA proposes MUSIC.
    proposed = proposed.substr(0, proposed.size() - 4);
    const std::string name = AskCatalogName(proposed);
    if (name.empty()) return;
    // Kept because the import switches CurrentCatalogName to the temporary name; both failure
    // paths put this one back.
    const std::string current = CurrentCatalogName;
    // The catalog is built under a temporary name and takes its own only when it is whole: a
    // conversion cut short (or failing) leaves no catalog of that name, and the current catalog
    // stays current.
    const std::string temporary = "~CONVERT" + IntToStr(int64_t(platform::GetCurrentProcessId()));
    // Optional, so that the handler can tell whether the operation was recorded at all. If emplace
    // itself throws, there is nothing to settle.
    std::optional<TCatalogOperation> operation;
    try {
        operation.emplace(kOpConvert, temporary, "", name);
        // Process numbers come round again, so tables left under the same temporary name are
        // removed before new ones are made.
        DropCatalogTables(temporary);
        // From here until the rename phase, a failure means that the conversion is undone.
        operation->SetPhase(kPhaseWrite);
        CurrentCatalogName = temporary;
        bool converted = false;
        {
            // The store lives in this block only, so it is gone before the tables it opened are
            // renamed or dropped.
            TCatalogStore store;
            converted = ImportOldCatalog(store, files);
        }
        if (!converted) {
            CurrentCatalogName = current;
            // Settling in the write phase undoes what was built, so a refused conversion leaves no
            // temporary catalog.
            operation->Settle();
            return;
        }
        // Tables of the name that no catalog record owns cannot be reached: the new ones replace them.
        DropCatalogTables(name);
        // The turning point. The phase is recorded before the first rename, so a break between the
        // renames is carried forward to a complete catalog and not undone with some tables already
        // under the new name.
        operation->SetPhase(kPhaseRename);
        for (const char* suffix : {"_SUM", "_CAT", "_LOG"}) {
            dbsql::TDbTable table;
            table.SetDatabaseName(CatalogDataFolder);
            table.SetTableName(temporary + suffix);
            // A table that does not exist is passed over and does not stop the other renames.
            if (table.Exists()) table.RenameTable(name + suffix);
        }
        // Settling a renamed conversion gives the catalog record its name and clears the record.
        SettleOperation(operation->Record());
        operation->Settle();
        // The new catalog becomes the current one only now, when its tables and its record both
        // have the final name.
        CurrentCatalogName = name;
        LastCatalogedLabel = "";
    } catch (const std::exception& e) {
        CurrentCatalogName = current;
        // Read before Settle is called, since settling can change the record, and the message
        // depends on how far the conversion had come.
        const bool renaming = operation && operation->Record().Phase == kPhaseRename;
        // Without an operation nothing was begun, which counts as settled.
        const bool settled = !operation || operation->Settle();
        std::string outcome;
        // There are four outcomes: in the rename phase the catalog is completed, before it the
        // conversion is undone, and either happens now or, when settling failed, at the next
        // opening of a catalog.
        if (renaming)
            outcome = settled ? "The Catalog \"" + name + "\" Was Completed."
                              : "The Catalog \"" + name + "\" Is Completed When A Catalog Is Next Opened.";
        else
            outcome = settled
                          ? "The Conversion Was Undone: No Catalog Named \"" + name + "\" Was Made."
                          : "The Conversion Is Incomplete: Korvane Undoes It When A Catalog Is Next Opened.";
        ErrorBox(FailureText(e, CatalogDataFolder) + "\r\n\r\n" + outcome);
    }
}

}  // namespace catalog::oldformat
