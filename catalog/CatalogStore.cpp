#include "catalog/CatalogStore.h"

#include <exception>
#include <utility>

#include "catalog/CatalogHolds.h"
#include "catalog/CatalogOperations.h"
#include "catalog/Globals.h"
#include "catalog/MessageWindow.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Dialogs.h"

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
    CfgTable.Close();
    RepairProgramTableIfDamaged(CatalogConfigsSchema(), true);
    CfgTable.SetDatabaseName(ProgramFolder);
    CfgTable.SetTableName(CatalogConfigsSchema().TableName);
    try {
        CfgTable.Open();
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
        CfgTable.Insert();
        auto set = [this](const char* Name, const std::string& Text) {
            CfgTable.FieldByName(Name)->SetAsString(Text);
        };
        CfgTable.FieldByName("CatalogName")->SetAsString(CurrentCatalogName);
        CfgTable.FieldByName("FileNameFieldLength")->SetAsInteger(Lengths.FileName);
        CfgTable.FieldByName("FolderNameFieldLength")->SetAsInteger(Lengths.FolderName);
        CfgTable.FieldByName("ArchiveIDFieldLength")->SetAsInteger(Lengths.ArchiveID);
        set("ExpandArchives", "Never");
        // Every yes/no option starts "False" but these three.
        for (const TFieldSchema& f : CatalogConfigsSchema().Fields)
            if (f.Kind == ftBoolean)
                set(f.Name.c_str(),
                    BooleanText(f.Name == "DoCAB" || f.Name == "DoZIP" || f.Name == "WarnIfExists"));
        set("LastVolumeLabel", "");
        CfgTable.FieldByName("LastPointer")->SetAsInteger(0);
        CfgTable.Post();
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
