#include "catalog/CatalogStore.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "catalog/CatalogHolds.h"
#include "catalog/CatalogOperations.h"
#include "catalog/Globals.h"
#include "catalog/MessageWindow.h"
#include "dbengine/file/LockWaits.h"
#include "dbengine/util/EngineError.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Dialogs.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace catalog {

using namespace framework;

namespace {

constexpr uint32_t kErrorBeep = 16;
constexpr uint8_t kNoCompression = 0;
constexpr uint8_t kFullCompression = 3;
constexpr TIndexOptions kPrimaryNoCase = ixPrimary | ixUnique | ixCaseInsensitive;  // 11

TCatalogTableSchema MakeSummary() {
    return {{"_SUM",
             {{"CatalogVolumeLabel", ftString, 11, true},
              {"ActualVolumeLabel", ftString, 11, true},
              {"SerialNumber", ftInteger},
              {"DateFirstCataloged", ftDate},
              {"DateLastCataloged", ftDate},
              {"DiskSize", ftBCD},
              {"DiskClusterSize", ftBCD},
              {"DiskUsed", ftBCD},
              {"DiskFree", ftBCD},
              {"FilesOnDisk", ftInteger},
              {"FilesInArchives", ftInteger},
              {"CatalogedFrom", ftString, 1},
              {"Comment", ftMemo},
              {"Tag", ftAutoInc}},
             {{"", "CatalogVolumeLabel", kPrimaryNoCase},
              {"ByActualVolumeLabel", "ActualVolumeLabel;CatalogVolumeLabel", ixUnique | ixCaseInsensitive},
              {"ByFreeSpace", "DiskFree;CatalogVolumeLabel", ixDescending | ixCaseInsensitive},
              {"ByTag", "Tag", 0}}},
            {kFullCompression, kFullCompression, kFullCompression, kNoCompression},
            2,
            0};
}

TCatalogTableSchema MakeLog() {
    return {
        {"_LOG",
         {{"OpDate", ftDate, 0, true},
          {"OpTime", ftTime, 0, true},
          {"AutoInc", ftAutoInc, 0, true},
          {"Operation", ftString, 50}},
         {{"", "OpDate;OpTime;AutoInc", ixPrimary}, {"ByOperation", "Operation;OpDate;OpTime;AutoInc", 0}}},
        {},
        0,
        0};
}

// A table that could not be made or changed says why: a full disk, a folder that may only be read,
// or any other cause the program can say in its words.
std::string WithCause(const std::string& Message, const std::exception& Error) {
    if (CatalogReadOnly) return Message + "\r\n\r\n" + ReadOnlyText();
    return WithReason(Message, Error, CatalogDataFolder);
}

// The record of a catalog with the default options and the name lengths given.
void InsertCatalogConfig(dbsql::TDbTable& Cfg, const std::string& Name, const TNameLengths& Lengths) {
    Cfg.Insert();
    auto set = [&Cfg](const char* Field, const std::string& Text) {
        Cfg.FieldByName(Field)->SetAsString(Text);
    };
    Cfg.FieldByName("CatalogName")->SetAsString(Name);
    Cfg.FieldByName("FileNameFieldLength")->SetAsInteger(Lengths.FileName);
    Cfg.FieldByName("FolderNameFieldLength")->SetAsInteger(Lengths.FolderName);
    Cfg.FieldByName("ArchiveIDFieldLength")->SetAsInteger(Lengths.ArchiveID);
    set("ExpandArchives", "Never");
    // Every yes/no option starts "False" but these three.
    for (const TFieldSchema& f : CatalogConfigsSchema().Fields)
        if (f.Kind == ftBoolean)
            set(f.Name.c_str(),
                BooleanText(f.Name == "DoCAB" || f.Name == "DoZIP" || f.Name == "WarnIfExists"));
    set("LastVolumeLabel", "");
    Cfg.FieldByName("LastPointer")->SetAsInteger(0);
    Cfg.Post();
}

bool ConfigFileThere(const std::string& Name) {
    return platform::GetFileAttributes(Name) != platform::INVALID_FILE_ATTRIBUTES;
}

// The table of catalog configurations whose data file is gone cannot be read: when something tells
// that it was lost (a file of it left, or the tables of the catalog being opened there), what is left
// of it goes and it is made anew, empty. True when it was made; false leaves a table that was never
// made to be said missing.
bool RemakeLostConfigurations() {
    const std::string name = CatalogConfigsSchema().TableName;
    if (ConfigFileThere(ProgramFolder + name + ".DAT")) return false;
    platform::WIN32_FIND_DATA data;
    std::vector<std::string> left;
    const platform::HANDLE find = platform::FindFirstFile(ProgramFolder + name + ".*", data);
    if (find != platform::INVALID_HANDLE_VALUE) {
        do
            if ((data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0)
                left.push_back(data.cFileName);
        while (platform::FindNextFile(find, data));
        platform::FindClose(find);
    }
    if (left.empty() && !(IsValidCatalogName(CurrentCatalogName) &&
                          ConfigFileThere(CatalogDataFolder + CurrentCatalogName + "_CAT.DAT") &&
                          ConfigFileThere(CatalogDataFolder + CurrentCatalogName + "_SUM.DAT")))
        return false;
    for (const std::string& file : left)
        if (!platform::DeleteFile(ProgramFolder + file))
            throw EDatabaseError("Cannot delete " + ProgramFolder + file + ": " +
                                 platform::SystemErrorText(platform::GetLastError()));
    dbsql::TDbTable cfg;
    cfg.SetDatabaseName(ProgramFolder);
    cfg.SetTableName(name);
    DefineTable(cfg, CatalogConfigsSchema());
    cfg.CreateTable();
    return true;
}

// Whether the table of catalog configurations holds no record at all.
bool HoldsNoDefinition() {
    dbsql::TDbTable cfg;
    cfg.SetDatabaseName(ProgramFolder);
    cfg.SetTableName(CatalogConfigsSchema().TableName);
    cfg.Open();
    cfg.First();
    const bool none = cfg.Eof();
    cfg.Close();
    return none;
}

// The catalogs whose catalog and summary tables lie in the catalogs' folder, by name.
std::vector<std::string> CatalogsWithTables() {
    std::vector<std::string> names;
    platform::WIN32_FIND_DATA data;
    const platform::HANDLE find = platform::FindFirstFile(CatalogDataFolder + "*_CAT.DAT", data);
    if (find == platform::INVALID_HANDLE_VALUE) return names;
    do {
        const std::string file = data.cFileName;
        if ((data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0 || file.size() <= 8) continue;
        const std::string catalogName = file.substr(0, file.size() - 8);
        if (IsValidCatalogName(catalogName) && ConfigFileThere(CatalogDataFolder + catalogName + "_SUM.DAT"))
            names.push_back(catalogName);
    } while (platform::FindNextFile(find, data));
    platform::FindClose(find);
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
    return names;
}

// The name lengths a catalog's own entries table has (the defaults where it cannot be read).
TNameLengths LengthsOfTable(const std::string& CatalogName) {
    TNameLengths lengths;
    try {
        dbsql::TDbTable cat;
        cat.SetDatabaseName(CatalogDataFolder);
        cat.SetTableName(CatalogName + "_CAT");
        cat.FieldDefs.Update();
        lengths.FileName = cat.FieldDefs[0]->Size;
        lengths.FolderName = cat.FieldDefs[2]->Size;
        lengths.ArchiveID = cat.FieldDefs[3]->Size;
    } catch (const std::exception&) {
        return TNameLengths{};
    }
    return lengths;
}

void InformationBox(const std::string& Message) {
    MessageDlg(Message, mtInformation, {mbOK}, 0);
}

// Removes the message window when the restructure it announces ends, however it ends.
class TShownMessage {
public:
    TShownMessage(const TMessageWindowHook& Hook, const std::string& Text) : FHook(Hook) {
        if (FHook.Show) FHook.Show(Text);
    }
    ~TShownMessage() {
        if (FHook.Remove) FHook.Remove();
    }
    TShownMessage(const TShownMessage&) = delete;
    TShownMessage& operator=(const TShownMessage&) = delete;

private:
    const TMessageWindowHook& FHook;
};

}  // namespace

const TCatalogTableSchema& SummaryTableSchema() {
    static const TCatalogTableSchema schema = MakeSummary();
    return schema;
}

TCatalogTableSchema CatalogTableSchema(int FileNameLength, int FolderNameLength, int ArchiveIDLength) {
    return {{"_CAT",
             {{"FileName", ftString, FileNameLength, true},
              {"VolumeLabel", ftString, 11},
              {"FolderName", ftString, FolderNameLength},
              {"ArchiveID", ftString, ArchiveIDLength},
              {"FileSize", ftBCD},
              {"DateModified", ftDate},
              {"TimeModified", ftTime},
              {"Attribute", ftInteger},
              {"CategoryCode", ftString, 6},
              {"Comment", ftMemo},
              {"Tag", ftAutoInc}},
             {{"", "FileName;VolumeLabel;FolderName;ArchiveID", kPrimaryNoCase},
              {"ByTag", "Tag", 0},
              {"ByVolumeLabel", "VolumeLabel;FileName;FolderName;ArchiveID", ixCaseInsensitive}}},
            {kFullCompression, kNoCompression, kFullCompression},
            0,
            0};
}

const TCatalogTableSchema& LogTableSchema() {
    static const TCatalogTableSchema schema = MakeLog();
    return schema;
}

void AppendActivityLog(dbsql::TDbTable& LogTable, const std::string& Operation) {
    // Another process writing the log at the same moment is waited for: every operation keeps its
    // line.
    RetryWhileLocked([&] {
        try {
            LogTable.Open();
            LogTable.Append();
            LogTable.FieldByName("OpDate")->SetAsDateTime(Date());
            LogTable.FieldByName("OpTime")->SetAsDateTime(Time());
            LogTable.FieldByName("Operation")->SetAsString(Operation.substr(0, 50));
            LogTable.Post();
            LogTable.Close();
        } catch (...) {
            try {
                if (LogTable.Active()) LogTable.Cancel();
                LogTable.Close();
            } catch (const std::exception&) {
            }
            throw;
        }
    });
}

const char* const InvalidCatalogNameText =
    "Catalog Names Cannot Contain Any Of These Characters:  \\ / : * ? \" < > |";

bool IsValidCatalogName(std::string_view Name) {
    if (Name.empty() || Name == "." || Name == "..") return false;
    for (char c : Name) {
        if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
        if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) return false;
    }
    return true;
}

TCatalogStore::TCatalogStore() = default;

TCatalogStore::~TCatalogStore() {
    DataTable.Close();
    CfgTable.Close();
}

void TCatalogStore::Fail(const std::string& Message) {
    MessageBeep(kErrorBeep);
    MessageDlg(Message, mtError, {mbOK}, 0);
    CurrentCatalogName.clear();
    CurrentCatalogHold().Release();
}

namespace {

// A missing table of the current catalog is made anew only where no other process holds the
// catalog: there the table may be missing only for a moment (another Korvane deleting or renaming
// the catalog), and one made now would take the place of the catalog's own. True (after an error
// box, the catalog no longer current) when another process holds it.
bool HeldElsewhereWhileMissing(const char* Table) {
    if (!CatalogHeldElsewhere(CurrentCatalogName)) return false;
    MessageBeep(kErrorBeep);
    MessageDlg(std::string("Cannot Find ") + Table + " For Catalog \"" + CurrentCatalogName +
                   "\", And Another Korvane Has The Catalog Open: No New One Is Made While It Does.",
               mtError, {mbOK}, 0);
    CurrentCatalogName.clear();
    CurrentCatalogHold().Release();
    return true;
}

}  // namespace

namespace {

// What was interrupted, without the sentence on what undoing or finishing it does: this process
// settles nothing, so it offers neither.
std::string InterruptedWithoutRemedy(const TOperationRecord& Record) {
    std::string text = InterruptedOperationText(Record);
    for (const char* remedy : {" Undoing It ", " Finishing It "}) {
        const std::size_t at = text.find(remedy);
        if (at != std::string::npos) text.resize(at);
    }
    return text;
}

// Says why a catalog opens read-only and which of its volumes are incomplete: also those another
// process is settling right now.
void TellReadOnlyOpening(TOpeningSettlement::TClaim Claim, const std::vector<TOperationRecord>& Records,
                         const std::vector<TOperationRecord>& Settling) {
    std::string volumes;
    for (const TOperationRecord& r : Records)
        if (r.Operation != kOpConvert && (Claim == TOpeningSettlement::Busy || IsIncomplete(r)))
            volumes += "\r\n\r\n" + InterruptedWithoutRemedy(r);
    std::string settling;
    for (const TOperationRecord& r : Settling) settling += "\r\n\r\n" + BeingSettledText(r);
    if (Claim == TOpeningSettlement::Busy) {
        MessageDlg(
            "Another Korvane Is Settling An Interrupted Operation On Catalog \"" + CurrentCatalogName +
                "\" Right Now.  The Catalog Is Opened Read-Only Until It Is Selected Again, And What It "
                "Shows May Still Change." +
                volumes,
            mtWarning, {mbOK}, 0);
        return;
    }
    if (volumes.empty() && settling.empty()) return;
    MessageDlg("Catalog \"" + CurrentCatalogName + "\" Was Not Closed Properly" +
                   (volumes.empty() ? std::string(".") : ", And Korvane Cannot Settle It Now.") + volumes +
                   settling + "\r\n\r\n" + ReadOnlyText() +
                   (volumes.empty() ? ""
                                    : "  These Volumes Stay Incomplete Until Korvane Opens The Catalog Where "
                                      "It May Write To The Folder."),
               mtWarning, {mbOK}, 0);
}

}  // namespace

void TCatalogStore::OpenCatalog(bool Silent) {
    CatalogReadOnly = false;
    if (CurrentCatalogName.empty()) return;
    // The opening is one step: once the user stops waiting for another process, no later wait of
    // it begins again (each says, as the first, why the catalog could not be opened).
    const dbengine::TShownLockWait step(CurrentCatalogName, dbengine::TLockWaitCause::Lock);
    CfgTable.Close();
    RepairProgramTableIfDamaged(CatalogConfigsSchema(), true);
    CfgTable.SetDatabaseName(ProgramFolder);
    CfgTable.SetTableName(CatalogConfigsSchema().TableName);
    bool configsMade = false;
    try {
        // Opened first: the engine puts back a table whose files a cut-short restructure left
        // moved aside (its journal says how), and waits for one another process is restructuring.
        // Only a table that is not there after that is taken for lost.
        try {
            CfgTable.Open();
        } catch (const dbengine::EDbEngineError& e) {
            if (e.ErrorCode != dbengine::DBE_OSENOENT || !RemakeLostConfigurations()) throw;
            configsMade = true;
            CfgTable.Open();
        }
    } catch (const std::exception& e) {
        MessageBeep(kErrorBeep);
        // A folder whose file system cannot lock files is said as such (nothing opens there).
        MessageDlg(IsLockUnsupported(e) ? FailureText(e, ProgramFolder)
                                        : "Unable To Open File Containing Catalog Configurations\r\n\r\n" +
                                              ReasonText(e, ProgramFolder),
                   mtError, {mbOK}, 0);
        return;
    }
    // A name that cannot make file names has no usable definition, whatever the table holds.
    bool found = false;
    if (IsValidCatalogName(CurrentCatalogName)) {
        CfgTable.SetKey();
        CfgTable.FieldByName("CatalogName")->SetAsString(CurrentCatalogName);
        found = CfgTable.GotoKey();
    }
    // Definitions lost with the table (its data file gone, or made anew empty) are made again for
    // every catalog whose tables are there, from those tables, and the user is told once.
    if (!found && IsValidCatalogName(CurrentCatalogName) && HoldsNoDefinition() &&
        ConfigFileThere(CatalogDataFolder + CurrentCatalogName + "_CAT.DAT") &&
        ConfigFileThere(CatalogDataFolder + CurrentCatalogName + "_SUM.DAT")) {
        std::string names;
        try {
            for (const std::string& name : CatalogsWithTables()) {
                CfgTable.SetKey();
                CfgTable.FieldByName("CatalogName")->SetAsString(name);
                if (CfgTable.GotoKey()) continue;
                InsertCatalogConfig(CfgTable, name, LengthsOfTable(name));
                names += "\r\n    \"" + name + "\"";
            }
        } catch (const std::exception& e) {
            const std::string reason = ReasonText(e, ProgramFolder);
            try {
                if (CfgTable.State() != dsBrowse) CfgTable.Cancel();
                CfgTable.Close();
            } catch (const std::exception&) {
            }
            Fail("Unable To Create Configuration Record For New Catalog\r\n\r\n" + reason);
            return;
        }
        MessageDlg("Korvane's File Of Catalog Configurations " + ProgramFolder +
                       CatalogConfigsSchema().TableName + ".DAT " +
                       (configsMade ? "Was Missing: It Is Made Anew." : "Held No Catalog Definitions.") +
                       "\r\n\r\nThe Definitions Of These Catalogs, Whose Tables Are In " + CatalogDataFolder +
                       ", Are Made Again From Their Tables, With Their Options At Their Defaults:" + names +
                       "\r\n\r\nSet Their Options Again (Catalog Options) Where You Had Changed Them.",
                   mtWarning, {mbOK}, 0);
        CfgTable.SetKey();
        CfgTable.FieldByName("CatalogName")->SetAsString(CurrentCatalogName);
        found = CfgTable.GotoKey();
    }
    if (!found) {
        Fail("Cannot Find Catalog Definition - You Need To Create A New Catalog");
        CfgTable.Close();
        return;
    }
    LastCatalogedLabel = Trim(CfgTable.FieldByName("LastVolumeLabel")->AsString());
    // Marked before its tables are looked at: a deletion in another process meanwhile is refused,
    // and a missing table is made anew only where no other process holds the catalog.
    CurrentCatalogHold().Hold(CurrentCatalogName);
    try {
        // The operations interrupted on the catalog are claimed for this process (or waited for while
        // another settles them); then they are told, and the tables of every catalog they touched
        // checked and repaired, before anything reads them; they are settled on tables in shape. A
        // process that may not write the folder, or that chose not to wait, opens the catalog
        // read-only and changes nothing.
        TOpeningSettlement settlement(CurrentCatalogName);
        // The wait for another process is shown in the shared message window where no other is set.
        settlement.ShowWaiting = MessageWindow.Show;
        settlement.RemoveWaiting = MessageWindow.Remove;
        settlement.WaitingStopped = MessageWindow.Stopped;
        if (!settlement.ShowWaiting && Msg != nullptr) {
            // The wait can be ended by its button or Escape: the catalog then opens read-only.
            settlement.ShowWaiting = [](const std::string& Text) { Msg->show_waiting(Text); };
            settlement.RemoveWaiting = [] { Msg->remove_msg(); };
            settlement.WaitingStopped = [] { return Msg->WaitStopped; };
        }
        const TOpeningSettlement::TClaim claim = settlement.Claim();
        if (claim == TOpeningSettlement::ReadOnly) {
            // A damaged table is said once, as damaged, and the catalog is not opened: no box says
            // first that it may be browsed.
            if (const std::string damaged = DamagedTableText(CurrentCatalogName); !damaged.empty()) {
                CfgTable.Close();
                Fail("Catalog \"" + CurrentCatalogName + "\" Cannot Be Opened.\r\n\r\n" + damaged);
                CatalogReadOnly = false;
                return;
            }
        }
        if (claim != TOpeningSettlement::Claimed) {
            CatalogReadOnly = true;
            UseWritableWorkFolder();
            TellReadOnlyOpening(claim, settlement.Records, settlement.Settling);
        } else {
            if (!CheckCatalogTables(settlement)) {
                CurrentCatalogName.clear();
            } else if (!settlement.TablesHeldElsewhere.empty()) {
                // Another program has the tables open: nothing is repaired or settled now, the records
                // stay for an opening that can have them, and this one reads the catalog as it is.
                settlement.ReleaseAll();
                CatalogReadOnly = true;
                UseWritableWorkFolder();
                MessageDlg(TablesHeldElsewhereText(CurrentCatalogName, settlement.TablesHeldElsewhere,
                                                   settlement.Records),
                           mtWarning, {mbOK}, 0);
            }
            // Nothing to settle: another process opening the catalog need not wait for this one.
            if (settlement.Records.empty()) settlement.ReleaseAll();
        }
        if (!CurrentCatalogName.empty()) OpenSummaryTable(Silent);
        if (!CurrentCatalogName.empty()) OpenCatalogTable(Silent);
        if (!CurrentCatalogName.empty()) OpenLogTable(Silent);
        if (!CurrentCatalogName.empty() && claim == TOpeningSettlement::Claimed && !CatalogReadOnly &&
            !SettleInterruptedOperations(settlement))
            CurrentCatalogName.clear();
    } catch (const EOperationRefused& e) {
        // Refused in the program's own words (a folder that cannot lock files, a name in the way):
        // the catalog is not opened.
        CfgTable.Close();
        Fail(e.what());
        CatalogReadOnly = false;
        return;
    } catch (const std::exception& e) {
        // Anything else the engine met on the way (a table another program holds, a write the disk
        // lost) is said in the program's words, and the catalog is not opened.
        const std::string reason =
            CatalogReadOnly ? ReadOnlyOpeningReason(e, CatalogDataFolder) : ReasonText(e, CatalogDataFolder);
        try {
            CfgTable.Close();
        } catch (const std::exception&) {
        }
        Fail("Catalog \"" + CurrentCatalogName + "\" Cannot Be Opened.\r\n\r\n" + reason);
        CatalogReadOnly = false;
        return;
    }
    if (CurrentCatalogName.empty()) {
        CatalogReadOnly = false;
        CurrentCatalogHold().Release();
    }
    CfgTable.Close();
}

void TCatalogStore::CreateCatalogConfig(bool ForConversion, TNameLengths Lengths) {
    if (ForConversion) Lengths = TNameLengths{};
    CfgTable.Close();
    CfgTable.SetDatabaseName(ProgramFolder);
    CfgTable.SetTableName(CatalogConfigsSchema().TableName);
    try {
        CfgTable.Open();
    } catch (const std::exception& e) {
        Fail("Unable To Open Catalog Configuration File\r\n\r\n" + ReasonText(e, ProgramFolder));
        return;
    }
    try {
        InsertCatalogConfig(CfgTable, CurrentCatalogName, Lengths);
    } catch (const std::exception& e) {
        // Undoing the insert or closing may fail the same way (the disk that lost the write): the
        // first reason is the one said.
        const std::string reason = ReasonText(e, ProgramFolder);
        try {
            CfgTable.Cancel();
            CfgTable.Close();
        } catch (const std::exception&) {
        }
        Fail("Unable To Create Configuration Record For New Catalog\r\n\r\n" + reason);
        return;
    }
    CfgTable.Close();
}

bool TCatalogStore::PointDataTableAt(const std::string& Suffix) {
    DataTable.Close();
    DataTable.SetDatabaseName(CatalogDataFolder);
    DataTable.SetTableName(CurrentCatalogName + Suffix);
    return DataTable.Exists();
}

void TCatalogStore::AlterDataTable(const TCatalogTableSchema* Indexes, uint16_t Major, uint16_t Minor) {
    // Clearing first makes Update read this table, not what the lists held for another one.
    DataTable.RestructureFieldDefs.Clear();
    DataTable.RestructureFieldDefs.Update();
    DataTable.RestructureIndexDefs.Clear();
    DataTable.RestructureIndexDefs.Update();
    if (Indexes != nullptr) {
        DataTable.RestructureIndexDefs.Clear();
        const std::vector<TIndexSchema>& list = Indexes->Table.Indexes;
        for (size_t i = 0; i < list.size(); ++i)
            DataTable.RestructureIndexDefs.Add(list[i].Name, list[i].Fields, list[i].Options,
                                               Indexes->Compression[i]);
    }
    DataTable.AlterTable(0, 0, Major, Minor, false, "", "", 512, -1, true);
}

void TCatalogStore::CreateDataTable(const TCatalogTableSchema& Schema) {
    try {
        DefineTable(DataTable, Schema.Table);
        DataTable.CreateTable();
        if (Schema.Restructured()) AlterDataTable(&Schema, Schema.UserMajorVersion, Schema.UserMinorVersion);
    } catch (...) {
        // A half-made table would pass for an existing one at the next opening: it goes again
        // (it holds no records yet).
        try {
            DataTable.Close();
            DataTable.DeleteTable();
        } catch (const std::exception&) {
        }
        throw;
    }
}

void TCatalogStore::OpenSummaryTable(bool Silent) {
    const TCatalogTableSchema& schema = SummaryTableSchema();
    if (PointDataTableAt(schema.Table.TableName)) {
        // A catalog open read-only is read as it is.
        if (CatalogReadOnly || (DataTable.GetUserMajorVersion() == schema.UserMajorVersion &&
                                DataTable.GetUserMinorVersion() == schema.UserMinorVersion))
            return;
        try {
            TShownMessage shown(MessageWindow, "Updating Summary File Format");
            AlterDataTable(nullptr, schema.UserMajorVersion, schema.UserMinorVersion);
        } catch (const std::exception& e) {
            Fail(WithCause("Error Restructuring Summary File", e));
        }
        return;
    }
    if (HeldElsewhereWhileMissing("Summary File")) return;
    if (!Silent) InformationBox("Cannot Find Summary File For Current Catalog - Creating A New One");
    try {
        CreateDataTable(schema);
    } catch (const std::exception& e) {
        Fail(WithCause("Error Creating Summary File", e));
    }
}

void TCatalogStore::OpenCatalogTable(bool Silent) {
    static const std::vector<std::pair<const char*, int>> lengthFields = {
        {"FileNameFieldLength", 0}, {"FolderNameFieldLength", 2}, {"ArchiveIDFieldLength", 3}};
    if (PointDataTableAt(CatalogTableSchema(16, 16, 16).Table.TableName)) {
        // The table's own sizes are the authority; the record follows them.
        DataTable.FieldDefs.Update();
        bool same = true;
        for (const auto& [name, fieldNo] : lengthFields)
            same = same && CfgTable.FieldByName(name)->AsInteger() == DataTable.FieldDefs[fieldNo]->Size;
        if (same || CatalogReadOnly) return;
        CfgTable.Edit();
        for (const auto& [name, fieldNo] : lengthFields)
            CfgTable.FieldByName(name)->SetAsInteger(DataTable.FieldDefs[fieldNo]->Size);
        CfgTable.Post();
        return;
    }
    if (HeldElsewhereWhileMissing("Data File")) return;
    if (!Silent) InformationBox("Cannot Find Data File For Current Catalog - Creating A New One");
    try {
        CreateDataTable(CatalogTableSchema(CfgTable.FieldByName("FileNameFieldLength")->AsInteger(),
                                           CfgTable.FieldByName("FolderNameFieldLength")->AsInteger(),
                                           CfgTable.FieldByName("ArchiveIDFieldLength")->AsInteger()));
    } catch (const std::exception& e) {
        Fail(WithCause("Error Creating Catalog File", e));
    }
}

void TCatalogStore::OpenLogTable(bool Silent) {
    if (PointDataTableAt(LogTableSchema().Table.TableName)) return;
    if (HeldElsewhereWhileMissing("Log File")) return;
    if (!Silent) InformationBox("Cannot Find Log File For Current Catalog - Creating A New One");
    try {
        CreateDataTable(LogTableSchema());
    } catch (const std::exception& e) {
        Fail(WithCause("Error Creating Log File", e));
    }
}

std::string EntryAttributeLetters(int32_t Attribute) {
    std::string s;
    if (Attribute & 1) s += 'R';
    if (Attribute & 2) s += 'H';
    if (Attribute & 4) s += 'S';
    if (Attribute & 0x20) s += 'A';
    return s;
}

std::string CommentFirstLine(const std::string& Comment) {
    std::string s = Comment.substr(0, Comment.find('\n'));
    return s.substr(0, s.find('\r'));
}

}  // namespace catalog
