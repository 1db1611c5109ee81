// Settling interrupted operations: a record undone or finished (with the activity log's line it
// owes), the files runs cut short left under private names, and the opening of a catalog, which
// claims the operations interrupted on it, checks the tables they touched and offers to settle them.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "catalog/CatalogHolds.h"
#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/MessageWindow.h"
#include "catalog/OperationsInternal.h"
#include "catalog/ProgramTables.h"
#include "catalog/ProgressForm.h"
#include "catalog/RemovedEntries.h"
#include "controls/kit/CoolGauge.h"
#include "dbengine/file/LockWaits.h"
#include "dbengine/index/IndexFile.h"
#include "dbengine/maint/VerifyRepair.h"
#include "dbengine/util/EngineError.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Seams.h"
#include "framework/core/SysUtils.h"
#include "framework/core/Thread.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/ui/Forms.h"
#include "platform/AgreedFiles.h"
#include "platform/Beep.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace catalog {

using namespace framework;

// ---- Settling ----

// Records whose catalogs' tables an opening of this process has checked since they were cut short:
// an operation may settle them (or set them aside) without opening the catalog again.
std::set<std::string>& CheckedHere() {
    static std::set<std::string> checked;
    return checked;
}

// The progress of a settling at an opening, which may put back a volume of many entries: the
// shared progress window moves between two percentages while it runs.
bool SettleProgressShown = false;

void ShowSettleProgress(int64_t Done, int64_t Total, int From, int To) {
    if (!SettleProgressShown || ProgressForm == nullptr || Total <= 0 || Done % 256 != 0) return;
    ProgressForm->ProgressBar->SetProgress(From + int(int64_t(To - From) * std::min(Done, Total) / Total));
    Application->ProcessMessages();
}

namespace {

// A settling at an opening tells the phase hook once it holds a record.
constexpr const char* kSettleHookPhase = "SETTLE";

// Renames the files of table From in the folder to the same names with To in its place (those
// of a renaming interrupted halfway included).
void RenameTableFiles(const std::string& Folder, const std::string& From, const std::string& To) {
    for (const std::string& name : TableFiles(Folder, From)) {
        const std::string moved = To + name.substr(From.size());
        platform::DeleteFile(Folder + moved);
        if (!platform::MoveFile(Folder + name, Folder + moved))
            throw EDatabaseError("Cannot rename " + Folder + name);
    }
}

void RemoveCatalogRecord(const std::string& Name) {
    dbsql::TDbTable cfg;
    PointAt(cfg, ProgramFolder, CatalogConfigsSchema().TableName);
    cfg.Open();
    if (cfg.FindKey({Variant(Name)})) cfg.Delete();
    cfg.Close();
}

void RenameCatalogRecord(const std::string& From, const std::string& To) {
    dbsql::TDbTable cfg;
    PointAt(cfg, ProgramFolder, CatalogConfigsSchema().TableName);
    cfg.Open();
    if (cfg.FindKey({Variant(From)})) {
        cfg.Edit();
        cfg.FieldByName("CatalogName")->SetAsString(To);
        cfg.Post();
    }
    cfg.Close();
}

// A removal cut short before it named its first entry: nothing of the volume changed, and the
// record means nothing (it goes as one of the start phase does, without a word or a log line).
bool RemovalNamesNothing(const TOperationRecord& Record) {
    if (Record.Operation != kOpForget || Record.Phase != kPhaseWrite) return false;
    try {
        return KeptEntryPaths(Record.Id).empty();
    } catch (const std::exception&) {
        return false;  // a list that cannot be read is settled as any other
    }
}

// What a record that can no longer be settled means, for the user.
std::string NoLongerSettleableText(const TOperationRecord& r, const std::string& Why) {
    return Why + "\r\n\r\nVolume " + Quoted(r.VolumeLabel) + " Of Catalog " + Quoted(IncompleteCatalog(r)) +
           " May Be Incomplete, And Its Interrupted " + OperationNoun(r) +
           " Can No Longer Be Undone Or Finished.  Catalog That Disk Again To Make The Volume Whole.";
}

// The engine refused a table because another handle has it to itself (its journal taken while it
// writes, a verify), not because the user may not use it.
bool IsHeldAlone(const std::exception& Error) {
    const auto* engine = dynamic_cast<const dbengine::EDbEngineError*>(&Error);
    return engine != nullptr && engine->ErrorCode == dbengine::DBE_OSEACCES &&
           uint32_t(engine->OSErrorCode) != platform::ERROR_ACCESS_DENIED &&
           uint32_t(engine->OSErrorCode) != platform::ERROR_WRITE_PROTECT;
}

// A failure ReasonText says in words of its own, beyond naming the table and what the engine said.
bool HasOwnWords(const std::exception& Error, const std::string& Folder) {
    const auto* engine = dynamic_cast<const dbengine::EDbEngineError*>(&Error);
    return engine == nullptr || !FailureReason(Error, Folder).empty() ||
           engine->ErrorCode == dbengine::DBE_OSEACCES || engine->ErrorCode == dbengine::DBE_WRITEERR ||
           engine->ErrorCode == dbengine::DBE_READERR;
}

// How long a wait for another process runs before the user is asked whether to wait longer, by the
// clock: a try may itself take long (a whole table checked) on a loaded machine.
constexpr uint32_t kWaitLongerMs = 30000;
// How long a wait of the engine for another process runs unseen before its box shows.
constexpr uint32_t kShowWaitAfterMs = 2000;

// Time since the last start, by the project's tick count (a test's fake clock moves it).
class TWaitTimer {
public:
    TWaitTimer() : FStart(framework::GetTickCount()) {}
    void Restart() { FStart = framework::GetTickCount(); }
    bool Due() const { return framework::GetTickCount() - FStart >= kWaitLongerMs; }

private:
    uint32_t FStart;
};

// A settling at an opening says what it did in the activity log of the catalog that holds the
// volume. Once the volume is whole the record says so with the line still owed (phase UNDONE or
// FINISHED, and in place of a process number the number of the log's last line of the same words
// then); the line is written unless the log holds one past that number, and only then the record
// goes. Cut short anywhere, whoever ends the record writes the line if it is still owed: it is
// written once.
constexpr const char* kPhaseUndone = "UNDONE";
constexpr const char* kPhaseFinished = "FINISHED";

bool LineOwed(const TOperationRecord& r) {
    return r.Phase == kPhaseUndone || r.Phase == kPhaseFinished;
}

std::string SettledLine(const TOperationRecord& r, bool Forward) {
    return std::string(Forward ? "FINISHED" : "UNDONE") + ": Volume ID = " + Quoted(r.VolumeLabel) +
           " (Interrupted)";
}

// The catalog whose log an owed line goes to: the one that held the incomplete volume.
std::string OwedLogCatalog(const TOperationRecord& r) {
    return r.Phase == kPhaseFinished && r.Operation == kOpMove ? r.OtherCatalog : r.CatalogName;
}

// The highest number among the log's lines of these words (0 when none, or no log).
int32_t LastLineNumber(const std::string& Catalog, const std::string& Line) {
    int32_t last = 0;
    RetryWhileLocked([&] {
        last = 0;
        dbsql::TDbTable log;
        PointAt(log, CatalogDataFolder, Catalog + "_LOG");
        if (!log.Exists()) return;
        log.SetIndexName("ByOperation");
        log.Open();
        log.SetRange({Variant(Line)}, {Variant(Line)});
        for (log.First(); !log.Eof(); log.Next())
            last = std::max(last, log.FieldByName("AutoInc")->AsInteger());
        log.Close();
    });
    return last;
}

// Whether the catalog records activity (its KeepActivityLog option): only then is a line owed to
// its log. A configuration that cannot be read owes none.
bool KeepsActivityLog(const std::string& Catalog) {
    bool keeps = false;
    try {
        RetryWhileLocked([&] {
            keeps = false;
            dbsql::TDbTable cfg;
            PointAt(cfg, ProgramFolder, CatalogConfigsSchema().TableName);
            cfg.Open();
            if (cfg.FindKey({Variant(Catalog)})) keeps = cfg.FieldByName("KeepActivityLog")->AsBoolean();
            cfg.Close();
        });
    } catch (const std::exception&) {
        return false;
    }
    return keeps;
}

void WriteOwedLine(const TOperationRecord& r) {
    const std::string line = SettledLine(r, r.Phase == kPhaseFinished);
    const std::string catalogName = OwedLogCatalog(r);
    try {
        if (!KeepsActivityLog(catalogName)) return;
        if (LastLineNumber(catalogName, line) > int32_t(r.ProcessId)) return;
        dbsql::TDbTable log;
        PointAt(log, CatalogDataFolder, catalogName + "_LOG");
        if (log.Exists()) AppendActivityLog(log, line);
    } catch (const std::exception&) {
        // The volume is settled; a log line that cannot be written is no reason to say otherwise.
    }
}

}  // namespace

void SettleOperation(const TOperationRecord& r, bool Logged) {
    if (LineOwed(r)) {
        if (r.Operation != kOpForget) WriteOwedLine(r);
        DropKept(r.Id);
        ClearRecord(r.Id);
        return;
    }
    if (r.Phase == kPhaseAside) {
        // Only the record and what is left of its copy go: the volume stays as it stands.
        DropKept(r.Id);
        ClearRecord(r.Id);
        return;
    }
    if (r.Operation == kOpConvert) {
        if (r.Phase == kPhaseRename) {
            for (const char* suffix : kOperationSuffixes)
                RenameTableFiles(CatalogDataFolder, r.CatalogName + suffix, r.OtherCatalog + suffix);
            RenameCatalogRecord(r.CatalogName, r.OtherCatalog);
        } else if (r.Phase != kPhaseDone) {
            DropCatalogTables(r.CatalogName);
            RemoveCatalogRecord(r.CatalogName);
        }
    } else if (r.Phase == kPhaseWrite) {
        if (r.Operation == kOpCatalog)
            PutVolumeBack(r.Id, r.CatalogName, r.VolumeLabel);
        else if (r.Operation == kOpForget)
            RemoveKeptEntries(r.Id, r.CatalogName, r.VolumeLabel);
        else
            // Uncataloguing finishes; a copy or move takes its incomplete volume out again.
            RemoveVolume(r.CatalogName, r.VolumeLabel, SettleProgressShown);
    } else if (r.Phase == kPhaseSource) {
        RemoveVolume(r.OtherCatalog, r.VolumeLabel, SettleProgressShown);
    }
    // The volume is whole again: the record says so before the kept copy goes, so that settling
    // cut short here is finished by dropping what is left, never by undoing again.
    if (r.Phase != kPhaseDone && r.Phase != kPhaseStart) {
        TOperationRecord whole = r;
        whole.Phase = kPhaseDone;
        // A removal of entries writes no line, finished at an opening or not; nor does a catalog that
        // keeps no activity log get one.
        bool owed = Logged && Settleable(r) && r.Operation != kOpConvert && r.Operation != kOpForget;
        if (owed) {
            whole.Phase = SettledForward(r) ? kPhaseFinished : kPhaseUndone;
            owed = KeepsActivityLog(OwedLogCatalog(whole));
            if (owed)
                whole.ProcessId =
                    uint32_t(LastLineNumber(OwedLogCatalog(whole), SettledLine(r, SettledForward(r))));
            else
                whole.Phase = kPhaseDone;
        }
        WriteRecord(whole, false);
        if (owed) WriteOwedLine(whole);
    }
    DropKept(r.Id);
    ClearRecord(r.Id);
}

std::string LeftFileNotesFolder() {
    std::string native;
    if (ProgramFolder.empty() || !platform::ResolveExistingPath(ProgramFolder, native)) return {};
    return native;
}

namespace {

// Whether the catalog's volume is still the disk a kept copy was noted on: its label and serial
// number as catalogued are those noted.
bool VolumeIsNotedDisk(const std::string& Catalog, const platform::TKeptCopyNote& Kept) {
    dbsql::TDbTable sum;
    PointAt(sum, CatalogDataFolder, Catalog + "_SUM");
    sum.Open();
    const bool same =
        sum.FindKey({Variant(Kept.Volume)}) &&
        static_cast<uint32_t>(sum.FieldByName("SerialNumber")->AsInteger()) == Kept.Serial &&
        AnsiUpperCase(Trim(sum.FieldByName("ActualVolumeLabel")->AsString())) == AnsiUpperCase(Trim(Kept.Label));
    sum.Close();
    return same;
}

// The copy a cut-short erase rested on is known to be gone (its folder was read at the settling and
// its name is not in it): the catalog that listed it no longer does. Its entries (an archive's
// members too) leave that volume under a removal record of their own, which a removal cut short
// leaves for the next opening of that catalog. What the user is told of it, after the file's own
// words; empty when the catalog or volume no longer lists that copy on that disk.
std::string RemoveGoneCopyEntry(const platform::TLeftFile& Left) {
    const platform::TKeptCopyNote& kept = Left.Kept;
    if (!Left.KeptCopyGone || kept.Catalog.empty() || kept.Volume.empty() || CatalogDataFolder.empty())
        return {};
    const size_t slash = kept.Path.rfind('\\');
    if (slash == std::string::npos || slash + 1 >= kept.Path.size()) return {};
    const std::string folder = slash == 0 ? std::string("\\") : kept.Path.substr(0, slash);
    const std::string name = kept.Path.substr(slash + 1);
    const std::string where = "Volume " + Quoted(kept.Volume) + " Of Catalog " + Quoted(kept.Catalog);
    bool named = false;
    try {
        if (!TableExists(CatalogDataFolder, kept.Catalog + "_CAT") ||
            !TableExists(CatalogDataFolder, kept.Catalog + "_SUM") || !VolumeIsNotedDisk(kept.Catalog, kept))
            return {};
        // The disk as the settling found it: a removal cut short looks there again.
        TLeftDisk disk;
        disk.Drive = Left.KeptShown.size() >= 2 && Left.KeptShown[1] == ':' ? Left.KeptShown[0] : 0;
        disk.Label = kept.Label;
        disk.Serial = kept.Serial;
        TRemovedEntries removal(kept.Catalog, {kept.Volume}, true, disk);
        named = removal.Name(folder, name) > 0;
        // Committed also with nothing named: the removal's record goes.
        removal.Commit();
        if (!named) return "  " + where + " No Longer Lists The Missing Copy.";
    } catch (const std::exception& e) {
        if (named)
            return "  The Entry Of The Missing Copy Is Removed From " + where +
                   " When That Catalog Is Next Opened.";
        return "  " + WithReason("The Entry Of The Missing Copy Could Not Be Removed From " + where +
                                     ": Catalog That Disk Again.",
                                 e, CatalogDataFolder);
    }
    return "  The Entry Of The Missing Copy Is Removed From " + where + ".";
}

std::string LeftFilesText(const std::vector<platform::TLeftFile>& Left, const std::vector<std::string>& Added) {
    std::string told;
    for (size_t i = 0; i < Left.size(); ++i) {
        const platform::TLeftFile& f = Left[i];
        if (f.Fate == platform::TLeftFileFate::Postponed)
            return "Korvane Was Cut Short While It Erased Or Replaced Files, And Left Them Under Names Of "
                   "Its "
                   "Own, But They Cannot Be Settled Now: No Lock Can Be Had In The Folder That Notes Them (" +
                   f.Path + ").  They Are Settled At A Later Opening.";
        told += "\r\n\r\n";
        if (f.NotAsNoted) {
            told += f.Path +
                    (f.NewCopy    ? " Was Being Copied"
                     : f.Replaced ? " Was Being Replaced"
                                  : " Was Being Erased") +
                    " And A File Was Left As " + f.LeftAs +
                    ", But That File Is Not As It Was Noted, So It Cannot Be Told Which File It Is: It Stays "
                    "As " +
                    f.LeftAs + ".";
            continue;
        }
        if (f.NewCopy) {
            told += "A New Copy Of " + f.Path + " Was Left As " + f.LeftAs +
                    (f.Fate == platform::TLeftFileFate::Removed
                         ? " Before It Could Take Its Place; It Is Removed, And "
                         : ", Where It Stays; ") +
                    f.Path + " Is As It Was.";
            continue;
        }
        told += f.Path + (f.Replaced ? " Was Being Replaced" : " Was Being Erased") + " And Was Left As " +
                f.LeftAs + ".  ";
        if (!f.KeptCopy.empty()) told += f.KeptCopy + ", So The Erase Was Not Finished: ";
        switch (f.Fate) {
            case platform::TLeftFileFate::Erased:
            case platform::TLeftFileFate::Removed:
                told += "It Is Now Erased.";
                break;
            case platform::TLeftFileFate::PutBack:
                told += "It Is Back Under Its Own Name.";
                break;
            case platform::TLeftFileFate::Kept:
            case platform::TLeftFileFate::Postponed:
                told += "Its Own Name Holds " + std::string(f.Replaced ? "The New Copy" : "Another File") +
                        " Now, So It Stays As " + f.LeftAs + ".";
                break;
        }
        if (i < Added.size()) told += Added[i];
    }
    return "Korvane Was Cut Short While It Erased Or Replaced Files, And Left Them Under Names Of Its "
           "Own:" +
           told;
}

}  // namespace

void SettleLeftFilesAndTell(const std::function<void(const std::string& Text)>& Show) {
    platform::SettleLeftFiles(LeftFileNotesFolder(), [&](const std::vector<platform::TLeftFile>& Left) {
        // Told while the settling's own records are still there: cut short before it is told, the
        // next settling tells it again, and removes the entry of a copy found gone if it is still
        // listed.
        std::vector<std::string> added;
        for (const platform::TLeftFile& f : Left) added.push_back(RemoveGoneCopyEntry(f));
        Show(LeftFilesText(Left, added));
    });
}

bool CheckInterruptedOperations(const std::string& CatalogName) {
    TOpeningSettlement settlement(CatalogName);
    if (settlement.Claim() != TOpeningSettlement::Claimed) return true;
    if (!CheckCatalogTables(settlement)) return false;
    // Tables another program has open are not settled on unchecked.
    if (!settlement.TablesHeldElsewhere.empty()) return false;
    return SettleInterruptedOperations(settlement);
}

std::vector<TIncompleteVolume> IncompleteVolumes(const std::string& CatalogName) {
    std::vector<TIncompleteVolume> volumes;
    for (const TOperationRecord& r : StaleOperations()) {
        if (r.Operation == kOpConvert || !IsIncomplete(r) || !SameText(IncompleteCatalog(r), CatalogName) ||
            RemovalNamesNothing(r))
            continue;
        volumes.push_back({IncompleteCatalog(r), r.VolumeLabel, InterruptedOperationText(r)});
    }
    // Those whose records were lost, as their kept copies name them, until an opening makes the
    // records again.
    for (const TOperationRecord& r : LostRecords(CatalogName))
        if (r.Operation != kOpConvert && IsIncomplete(r) && SameText(IncompleteCatalog(r), CatalogName))
            volumes.push_back({IncompleteCatalog(r), r.VolumeLabel, InterruptedOperationText(r)});
    // Incomplete until its record is gone, also while another process settles it.
    for (const TOperationRecord& r : OperationsBeingSettled(CatalogName))
        if (IsIncomplete(r) && SameText(IncompleteCatalog(r), CatalogName))
            volumes.push_back({IncompleteCatalog(r), r.VolumeLabel, BeingSettledText(r)});
    return volumes;
}

// ---- Claiming at an opening ----

TOpeningSettlement::TOpeningSettlement(std::string CatalogName) : FCatalogName(std::move(CatalogName)) {}

TOpeningSettlement::~TOpeningSettlement() {
    ReleaseAll();
}

void TOpeningSettlement::ReleaseAll() noexcept {
    // The records' locks first, the catalog's last (sets go in the reverse order of their making).
    while (!FClaims.empty()) FClaims.pop_back();
    if (FCatalogLock) FCatalogLock->Release();
    FCatalogLock.reset();
}

void TOpeningSettlement::Release(const std::string& Id) {
    for (auto it = FClaims.begin(); it != FClaims.end(); ++it)
        if (it->first == Id) {
            FClaims.erase(it);
            break;
        }
    Records.erase(
        std::remove_if(Records.begin(), Records.end(), [&](const TOperationRecord& r) { return r.Id == Id; }),
        Records.end());
}

bool TOpeningSettlement::ClaimOnce(bool& Wait) {
    ReleaseAll();
    Records.clear();
    Wait = false;
    FCatalogLock = std::make_unique<TRunLocks>();
    if (!FCatalogLock->Open())
        throw EDatabaseError("Cannot open " + ProgramFolder + kRunningFile + ": " +
                             platform::SystemErrorText(FCatalogLock->OpenError()));
    if (!FCatalogLock->TryLock(SettlingKey(FCatalogName))) {
        Wait = true;
        return false;
    }
    RepairOperationsTableIfDamaged();
    // Records lost with (or from) the table are made again from the copies kept for them before the
    // records are read: nothing kept is taken for a left-over.
    // (Kept when a claim is tried again: the records are then in the table, and the words stay.)
    if (std::string told = RestoreLostRecords(FCatalogName); !told.empty()) LostRecordsText = std::move(told);
    // Read under the catalog's settling lock: a record settled meanwhile by another process is gone.
    for (const TOperationRecord& found : InterruptedOperations(FCatalogName)) {
        auto locks = std::make_unique<TRunLocks>();
        // Held meanwhile: an operation starting elsewhere settles it (or it runs after all).
        if (!locks->Open() || !locks->TryLock(OperationKey(found.Id)) ||
            !locks->TryLock(SettlingRecordKey(found.Id)))
            continue;
        TOperationRecord r;
        if (!ReadRecordNow(found.Id, r)) continue;
        if (RemovalNamesNothing(r)) r.Phase = kPhaseStart;  // settled without a word
        bool free = true, skip = false;
        // Shared: two records of this opening may name the same catalog or volume.
        for (const std::string& catalogName : CatalogsChangedBy(r))
            free = free && locks->TryLock(SettlingKey(catalogName), true);
        for (const auto& [catalogName, label] : VolumesOf(r))
            if (!locks->TryLock(VolumeKey(catalogName, label), true)) {
                // A set-aside record's volume is held by the operation that set it aside: it is that
                // operation's, not ours. Any other is about to be settled by an operation starting.
                if (r.Phase == kPhaseAside)
                    skip = true;
                else
                    free = false;
            }
        if (skip) continue;
        if (!free) {
            Wait = true;
            ReleaseAll();
            Records.clear();
            return false;
        }
        FClaims.emplace_back(r.Id, std::move(locks));
        Records.push_back(std::move(r));
    }
    return true;
}

TOpeningSettlement::TClaim TOpeningSettlement::Claim() {
    if (!CanChangeCatalog(FCatalogName)) {
        ReleaseAll();
        Records = InterruptedOperations(FCatalogName);
        // Those whose records were lost are named by their kept copies (made again by an opening
        // that may write the folder).
        for (TOperationRecord& r : LostRecords(FCatalogName)) Records.push_back(std::move(r));
        Settling = OperationsBeingSettled(FCatalogName);
        return ReadOnly;
    }
    // Another process settling an operation on the catalog is waited for, a while at a time; the
    // user may stop waiting and have the catalog read-only meanwhile.
    bool shown = false;
    const auto hide = [&] {
        if (shown && RemoveWaiting) RemoveWaiting();
        shown = false;
    };
    bool stopped = false;
    while (!stopped) {
        for (const TWaitTimer timer; !timer.Due();) {
            bool wait = false;
            bool claimed = false;
            try {
                claimed = ClaimOnce(wait);
            } catch (...) {
                hide();
                throw;
            }
            if (claimed) {
                hide();
                return Claimed;
            }
            if (!shown && ShowWaiting)
                ShowWaiting("Another Korvane Is Settling An Interrupted Operation On Catalog " +
                            Quoted(FCatalogName) + ".  Waiting For It To Finish..." +
                            (WaitingStopped
                                 ? "\r\n\r\n(Stop Waiting: The Catalog Is Opened Read-Only Until It "
                                   "Is Selected Again.)"
                                 : ""));
            shown = true;
            framework::Sleep(kWaitStepMs);
            Application->ProcessMessages();
            if (WaitingStopped && WaitingStopped()) {
                stopped = true;
                break;
            }
        }
        hide();
        if (stopped) break;
        if (MessageDlg(
                "Another Korvane Is Still Settling An Interrupted Operation On Catalog " +
                    Quoted(FCatalogName) +
                    " (It May Be Waiting For An Answer).\r\n\r\nWait Longer?\r\n\r\n(No: The Catalog Is "
                    "Opened Read-Only Until It Is Selected Again.)",
                mtConfirmation, {mbYes, mbNo}, 0) != mrYes)
            break;
    }
    ReleaseAll();
    Records.clear();
    for (TOperationRecord& r : AllRecords())
        if (Concerns(r, FCatalogName) && r.Operation != kOpConvert) Records.push_back(std::move(r));
    return Busy;
}

// ---- Checking the tables at an opening ----

namespace {

// The wait of an opening for tables another program has open (a user browsing the catalog there):
// a verify or a repair needs a table to itself. The wait is shown in the settlement's waiting line;
// after a while the user is asked whether to wait longer.
class TTablesWait {
public:
    TTablesWait(TOpeningSettlement& Settlement, std::string Catalog)
        : FSettlement(Settlement), FCatalog(std::move(Catalog)) {}
    ~TTablesWait() { Hide(); }
    TTablesWait(const TTablesWait&) = delete;
    TTablesWait& operator=(const TTablesWait&) = delete;

    // One step of the wait; false once the user chose not to wait longer.
    bool Step() {
        if (!FWaiting) FTimer.Restart();
        FWaiting = true;
        if (FTimer.Due()) {
            Hide();
            if (MessageDlg(StillHeldText() +
                               "\r\n\r\nWait Longer?\r\n\r\n(No: The Catalog Is Opened Read-Only "
                               "Until It Is Selected Again, And The Interrupted Operation Stays As It Is.)",
                           mtConfirmation, {mbYes, mbNo}, 0) != mrYes)
                return false;
            FTimer.Restart();
        }
        if (!FShown && FSettlement.ShowWaiting)
            FSettlement.ShowWaiting(HolderText() +
                                    (FSettlement.WaitingStopped
                                         ? "\r\n\r\n(Stop Waiting: The Catalog Is Opened Read-Only Until It "
                                           "Is Selected Again.)"
                                         : ""));
        FShown = true;
        framework::Sleep(kWaitStepMs);
        Application->ProcessMessages();
        // Stopped by the waiting line's own button.
        return !(FSettlement.WaitingStopped && FSettlement.WaitingStopped());
    }

private:
    TOpeningSettlement& FSettlement;
    std::string FCatalog;
    // From the first try that found the tables held (each try a whole verify or repair).
    TWaitTimer FTimer;
    bool FWaiting = false;
    bool FShown = false;

    void Hide() {
        if (FShown && FSettlement.RemoveWaiting) FSettlement.RemoveWaiting();
        FShown = false;
    }

    // A process of another program that locks one of the tables' files (a backup or a copying
    // program), "Another Program (Process N)", and the file; empty when the holder is a Korvane.
    std::string OtherProgram(std::string& File) const {
        for (const char* suffix : kOperationSuffixes)
            for (const std::string& file : TableFiles(CatalogDataFolder, FCatalog + suffix))
                if (const uint32_t holder = platform::OtherProgramLockHolder(CatalogDataFolder + file);
                    holder != 0) {
                    File = CatalogDataFolder + file;
                    return "Another Program (Process " + IntToStr(int64_t(holder)) + ")";
                }
        return {};
    }

    std::string HolderText() const {
        std::string file;
        if (const std::string program = OtherProgram(file); !program.empty())
            return program + " Holds The File " + file + " Locked: The Tables Of Catalog " +
                   Quoted(FCatalog) + " Are Checked Once It Lets Go Of It.  Waiting For It...";
        return "Another Korvane Has Catalog " + Quoted(FCatalog) +
               " Open: Its Tables Are Checked Once It Closes The Catalog.  Waiting For It...";
    }

    std::string StillHeldText() const {
        std::string file;
        if (const std::string program = OtherProgram(file); !program.empty())
            return program + " Still Holds The File " + file + " Locked.";
        return "Another Korvane Still Has Catalog " + Quoted(FCatalog) + " Open.";
    }
};

// Checks the tables of a catalog and repairs a damaged one if the user says so; false when the
// catalog being opened must not be used now. Damage is what a verify found: a table another program
// has open is waited for, and when the user stops waiting the settlement says so (nothing is
// repaired then) and the check ends.
bool CheckAndRepair(const std::string& Opened, const std::string& Checked, TOpeningSettlement& Settlement) {
    TTablesWait wait(Settlement, Checked);
    // Runs Action until it runs without another program's hold on the table; false when the user
    // stopped waiting. Any other failure goes to the caller.
    const auto unheld = [&](const std::function<void()>& Action) {
        for (;;) {
            try {
                Action();
                return true;
            } catch (const std::exception& e) {
                if (!IsLockConflict(e)) throw;
            }
            if (!wait.Step()) {
                Settlement.TablesHeldElsewhere = Checked;
                return false;
            }
        }
    };
    for (const char* suffix : kOperationSuffixes) {
        dbsql::TDbTable table;
        PointAt(table, CatalogDataFolder, Checked + suffix);
        bool sound = true;
        try {
            if (!table.Exists()) continue;
            if (!unheld([&] { sound = table.VerifyTable(); })) return true;
        } catch (const std::exception&) {
            sound = false;
        }
        if (sound) continue;
        const std::string name = Checked + suffix;
        if (MessageDlg("The Table " + name + " Is Damaged.\r\n\r\nRepair It Now (Diagnose/Repair)?",
                       mtConfirmation, {mbYes, mbNo}, 0) != mrYes) {
            MessageDlg("Catalog " + Quoted(Opened) + " Is Not Opened Until " +
                           (SameText(Opened, Checked)
                                ? std::string("Its Tables Are Repaired")
                                : "The Tables Of Catalog " + Quoted(Checked) + " Are Repaired") +
                           " (Diagnose/Repair Korvane's Tables).",
                       mtInformation, {mbOK}, 0);
            return false;
        }
        bool repaired = false;
        // Why it failed: what the engine met, or a table the repair could not make sound.
        std::string reason = "The Table " + name + " Is Still Damaged After The Repair.";
        // A memo file gone is made anew, empty: the repair says how many memos its records lost.
        int32_t memosLost = -1;
        table.OnRepairLog = [&](TObject*, const std::string& Line) {
            if (const int32_t lost = dbengine::BlobValuesLostIn(Line); lost >= 0) memosLost = lost;
        };
        try {
            if (!unheld([&] {
                    memosLost = -1;
                    repaired = table.RepairTable(true) || table.VerifyTable();
                }))
                return true;
        } catch (const std::exception& e) {
            repaired = false;
            reason = ReasonText(e, CatalogDataFolder);
        }
        table.OnRepairLog = nullptr;
        if (repaired && memosLost >= 0)
            MessageDlg("The Table " + name + " Is Repaired: Its Memo File " + CatalogDataFolder + name +
                           ".BLB Was Missing, And A New, Empty One Is Made.  Every Record Is Kept; " +
                           (memosLost == 1 ? std::string("1 Memo Was")
                                           : IntToStr(int64_t(memosLost)) + " Memos Were") +
                           " Lost With The File, And Their Fields Are Empty Now.",
                       memosLost > 0 ? mtWarning : mtInformation, {mbOK}, 0);
        if (!repaired) {
            platform::MessageBeep(kOperationErrorBeep);
            MessageDlg("Table Repair Failed! Catalog " + Quoted(Opened) + " Is Not Opened.\r\n\r\n" + reason,
                       mtError, {mbOK}, 0);
            return false;
        }
    }
    return true;
}

// Deletes a table of a folder when no handle anywhere has a file of it open: each file is opened
// denying every sharing, which succeeds only then.
void DropUnheldTable(const std::string& Folder, const std::string& Name) {
    const std::vector<std::string> files = TableFiles(Folder, Name);
    if (files.empty()) return;
    for (const std::string& file : files) {
        const platform::HANDLE alone =
            platform::CreateFile(Folder + file, platform::GENERIC_READ, 0, platform::OPEN_EXISTING,
                                 platform::FILE_ATTRIBUTE_NORMAL);
        if (alone == platform::INVALID_HANDLE_VALUE) {
            if (platform::GetLastError() == platform::ERROR_FILE_NOT_FOUND) continue;
            return;
        }
        platform::CloseHandle(alone);
    }
    try {
        DropTable(Folder, Name);
    } catch (const std::exception&) {
    }
}

// Whether CatalogConfigs lists the catalog.
bool CatalogListed(const std::string& Catalog) {
    dbsql::TDbTable configs;
    PointAt(configs, ProgramFolder, CatalogConfigsSchema().TableName);
    if (!configs.Exists()) return false;
    configs.Open();
    configs.SetKey();
    configs.FieldByName("CatalogName")->SetAsString(Catalog);
    const bool listed = configs.GotoKey();
    configs.Close();
    return listed;
}

// The tables of a catalog deletion cut short (moved aside, "Deleting~<catalog>_SUM" and so on),
// whose process has ended: while the catalog's record is there, the
// deletion never took the record and each table goes back where its own name is free; without the
// record the catalog is gone, and so do they.
void FinishCatalogDeletions() {
    std::map<std::string, std::vector<std::string>> aside;  // catalog -> its tables moved aside
    for (const std::string& file : TableFiles(CatalogDataFolder, DeletedCatalogTable("*"))) {
        const std::string name = file.substr(0, file.find('.'));
        std::string catalog;
        if (!DeletedCatalogOf(name, catalog)) continue;
        std::vector<std::string>& tables = aside[catalog];
        if (std::find(tables.begin(), tables.end(), name) == tables.end()) tables.push_back(name);
    }
    for (const auto& [catalog, tables] : aside) {
        if (WorkTableOwned(DeletedCatalogTable(catalog))) continue;
        bool listed = false;
        try {
            listed = CatalogListed(catalog);
        } catch (const std::exception&) {
            continue;  // looked at again at the next opening
        }
        for (const std::string& name : tables) {
            try {
                const std::string own = catalog + name.substr(name.size() - 4);
                dbsql::TDbTable table;
                PointAt(table, CatalogDataFolder, name);
                if (!listed)
                    DropUnheldTable(CatalogDataFolder, name);
                else if (!TableExists(CatalogDataFolder, own))
                    table.RenameTable(own);
            } catch (const std::exception&) {
            }
        }
    }
}

}  // namespace

void RemoveLeftOverWorkTables() {
    // Kept copies whose operation has no record: it ended, or was settled, before its copy was
    // dropped (a running operation writes its record before it keeps anything and drops its copy
    // before it clears the record).
    // A table of operations that cannot be read whole says nothing of which copies have records:
    // none goes. A copy that knows its operation is never a left-over: its record was lost, and the
    // opening of its catalog makes it again.
    std::string lostFile;
    std::set<std::string> kept;
    if (!OperationsTableLost(lostFile)) {
        std::set<std::string> ids;
        for (const TOperationRecord& r : AllRecords(true)) ids.insert(UpperCase(r.Id));
        for (const std::string& file : TableFiles(CatalogDataFolder, "Kept*")) {
            const std::string name = file.substr(0, file.find('.'));
            const std::string upper = UpperCase(name);
            if (upper.size() <= 5 || !upper.starts_with("KEPT") ||
                (upper.back() != 'V' && upper.back() != 'E'))
                continue;
            const std::string id = name.substr(4, name.size() - 5);
            if (ids.count(UpperCase(id)) != 0 || KnowsItsOperation(id)) continue;
            kept.insert(name);
        }
    }
    for (const std::string& name : kept) {
        try {
            DropTable(CatalogDataFolder, name);
        } catch (const std::exception&) {
        }
    }
    // A table New that no run holds open: a run's scratch table left by a process that ended, or
    // what is left of one whose removal was cut short (its index without its data, say).
    DropUnheldTable(ProgramFolder, "New");
    // The work tables of windows and reports left by a process that ended without deleting them:
    // the cleanup window's Temp001_<process>, the catalog manager's TaggedEntries_<process> and the
    // reports' Results_<seed>_<count>, in the catalogs' folder (and the program's, where the
    // catalogs once were), and those named once per folder by older builds. Each owner holds its
    // table's mark from before the table is made until after it is gone, open or closed between
    // two uses: a table whose mark is held belongs to a program that runs, and stays.
    std::vector<std::string> folders{CatalogDataFolder};
    if (!SameText(ProgramFolder, CatalogDataFolder)) folders.push_back(ProgramFolder);
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        std::set<std::string> results;
        for (const char* pattern : {"Temp001*", "TaggedEntries*", "Results_*"})
            for (const std::string& file : TableFiles(folder, pattern))
                results.insert(file.substr(0, file.find('.')));
        for (const std::string& name : results)
            if (!WorkTableOwned(name)) DropUnheldTable(folder, name);
    }
    FinishCatalogDeletions();
}

bool CheckCatalogTables(TOpeningSettlement& Settlement) {
    const std::string& CatalogName = Settlement.CatalogName();
    try {
        RemoveLeftOverWorkTables();
    } catch (const std::exception&) {
        // What cannot be removed now is tried again at the next opening.
    }
    // Tables the engine will not open are checked as after an interrupted operation.
    std::vector<std::string> unopened;
    for (const char* suffix : kOperationSuffixes) {
        dbsql::TDbTable table;
        PointAt(table, CatalogDataFolder, CatalogName + suffix);
        try {
            if (!table.Exists()) continue;
            table.Open();
            table.Close();
        } catch (const std::exception& e) {
            // Another program using the table right now is no sign of damage; the check below waits
            // for it where it must.
            if (IsLockConflict(e) || IsHeldAlone(e)) continue;
            // A file of the table that is gone is named as such.
            const auto* engine = dynamic_cast<const dbengine::EDbEngineError*>(&e);
            std::string missing;
            if (engine != nullptr && engine->ErrorCode == dbengine::DBE_OSENOENT)
                for (const char* extension : {".IDX", ".BLB"})
                    if (platform::GetFileAttributes(CatalogDataFolder + CatalogName + suffix + extension) ==
                        platform::INVALID_FILE_ATTRIBUTES)
                        missing = CatalogDataFolder + CatalogName + suffix + extension;
            unopened.push_back("The Table " + CatalogName + suffix + " Could Not Be Opened: " +
                               (!missing.empty()                    ? "The File " + missing + " Is Missing."
                                : HasOwnWords(e, CatalogDataFolder) ? ReasonText(e, CatalogDataFolder)
                                                                    : EngineSaid(e)));
        }
    }
    // The catalogs to check: the one opened (when an operation left it incomplete or a table will not
    // open), and every other catalog an incomplete operation changed.
    std::vector<std::string> catalogs;
    const auto add = [&](const std::string& Name) {
        for (const std::string& c : catalogs)
            if (SameText(c, Name)) return;
        catalogs.push_back(Name);
    };
    if (!unopened.empty()) add(CatalogName);
    // Not closed properly: the catalogs that hold the incomplete volumes (a move's may be the other
    // one), and the one opened when a table of its own will not open.
    std::vector<std::string> notClosed;
    const auto addNotClosed = [&](const std::string& Name) {
        for (const std::string& c : notClosed)
            if (SameText(c, Name)) return;
        notClosed.push_back(Name);
    };
    if (!unopened.empty()) addNotClosed(CatalogName);
    std::string told;
    for (const TOperationRecord& r : Settlement.Records) {
        if (r.Operation == kOpConvert || !Settleable(r)) continue;
        addNotClosed(IncompleteCatalog(r));
        told += "\r\n\r\n" + InterruptedOperationText(r);
        for (const std::string& c : CatalogsChangedBy(r))
            if (SameText(c, CatalogName)) add(c);
        for (const std::string& c : CatalogsChangedBy(r))
            if (!SameText(c, CatalogName) && TableExists(CatalogDataFolder, c + "_SUM")) add(c);
    }
    const auto checked = [&] {
        for (const TOperationRecord& r : Settlement.Records) CheckedHere().insert(r.Id);
        return true;
    };
    // Records lost and made again from the kept copies are said first, naming the file.
    if (!Settlement.LostRecordsText.empty()) MessageDlg(Settlement.LostRecordsText, mtWarning, {mbOK}, 0);
    if (catalogs.empty()) return checked();
    std::string names;
    for (size_t i = 0; i < notClosed.size(); ++i) names += (i == 0 ? "" : ", ") + Quoted(notClosed[i]);
    if (notClosed.empty()) names = Quoted(CatalogName);
    std::string why = (notClosed.size() > 1 ? "Catalogs " + names + " Were" : "Catalog " + names + " Was") +
                      " Not Closed Properly." + told;
    for (const std::string& text : unopened) why += "\r\n\r\n" + text;
    std::string others;
    int otherCount = 0;
    for (const std::string& c : catalogs)
        if (!SameText(c, CatalogName)) others += (otherCount++ == 0 ? "" : ", ") + Quoted(c);
    const std::string otherCatalogs = (otherCount > 1 ? "Catalogs " : "Catalog ") + others;
    const bool own = SameText(catalogs.front(), CatalogName);
    if (otherCount == 0)
        why += "\r\n\r\nIts Tables Are Checked Now (Diagnose/Repair).";
    else if (own)
        why += "\r\n\r\nIts Tables And Those Of " + otherCatalogs + " Are Checked Now (Diagnose/Repair).";
    else
        why += "\r\n\r\nThe Tables Of " + otherCatalogs + " Are Checked Now (Diagnose/Repair).";
    MessageDlg(why, mtWarning, {mbOK}, 0);
    for (const std::string& c : catalogs) {
        if (!CheckAndRepair(CatalogName, c, Settlement)) return false;
        // Another program has the tables: the records stay for an opening that can have them.
        if (!Settlement.TablesHeldElsewhere.empty()) return true;
    }
    return checked();
}

std::string DamagedTableText(const std::string& CatalogName) {
    for (const char* suffix : kOperationSuffixes) {
        const std::string name = CatalogName + suffix;
        dbsql::TDbTable table;
        PointAt(table, CatalogDataFolder, name);
        try {
            if (!table.Exists()) continue;
            table.Open();
            table.Close();
        } catch (const std::exception& e) {
            // Held by another program, or by a writer for a moment: no damage.
            if (IsLockConflict(e) || IsHeldAlone(e)) continue;
            const auto* engine = dynamic_cast<const dbengine::EDbEngineError*>(&e);
            if (engine == nullptr) continue;
            std::string missing;
            for (const char* extension : {".IDX", ".BLB"})
                if (platform::GetFileAttributes(CatalogDataFolder + name + extension) ==
                        platform::INVALID_FILE_ATTRIBUTES &&
                    (engine->ErrorCode == dbengine::DBE_OSENOENT || std::string(extension) == ".IDX"))
                    missing = CatalogDataFolder + name + extension;
            const bool damaged = engine->ErrorCode >= dbengine::DBE_HEADERCORRUPT &&
                                 engine->ErrorCode <= dbengine::DBE_INDEXCORRUPT;
            if (missing.empty() && !damaged) continue;
            return "The Table " + name + " In " + CatalogDataFolder + " Is Damaged (" +
                   (missing.empty() ? EngineSaid(e) : "The File " + missing + " Is Missing") +
                   ").  It Can Be Repaired Only Where Korvane May Change The Catalog: Open The Catalog Where "
                   "You May Write To Its Folder, And Korvane Offers To Repair It.";
        }
    }
    return {};
}

namespace {

// Settles a record at an opening: a volume put back or removed shows its progress, and the
// activity log of the catalog that holds the volume says what was done.
void SettleAtOpening(const TOperationRecord& r) {
    const bool whole = !Settleable(r) || r.Operation == kOpConvert;
    if (!whole && ProgressForm) {
        ProgressForm->ShowForm((SettledForward(r) ? "Finishing" : "Undoing") +
                                   std::string(" The Interrupted Operation On Volume ") +
                                   Quoted(r.VolumeLabel),
                               false);
        SettleProgressShown = true;
    }
    try {
        SettleOperation(r, true);
    } catch (...) {
        SettleProgressShown = false;
        if (!whole && ProgressForm) ProgressForm->HideForm();
        throw;
    }
    SettleProgressShown = false;
    if (!whole && ProgressForm) ProgressForm->HideForm();
}

// The moved files a disk's cataloguing, cut short, left listed nowhere are said once (nothing when
// the disk lists them all now), then the records go. Said first: an opening cut short in between
// says it again.
void SettleAwaitingTarget(TOpeningSettlement& Settlement, const std::vector<TOperationRecord>& Records) {
    if (Records.empty()) return;
    const std::string told = UnlistedMovedFilesText(Records);
    if (!told.empty()) MessageDlg(told, mtWarning, {mbOK}, 0);
    for (const TOperationRecord& r : Records) {
        if (OperationPhaseHook) OperationPhaseHook(r.Operation, kSettleHookPhase);
        try {
            SettleOperation(r);
        } catch (const std::exception&) {
            // Nothing of the catalog waits on it: the record is tried again at the next opening.
        }
        Settlement.Release(r.Id);
    }
}

}  // namespace

bool SettleInterruptedOperations(TOpeningSettlement& Settlement) {
    // Files a guarded delete or replace cut short left under private names go first: one put back
    // under its own name is on its disk again, so the removal of entries that follows keeps its
    // entry (it removes only those of files gone from their disks).
    SettleLeftFilesAndTell([](const std::string& Left) { MessageDlg(Left, mtWarning, {mbOK}, 0); });
    std::vector<TOperationRecord> records;
    // A move's removal that waited for its target disk's cataloguing is told last, once whatever an
    // interrupted cataloguing of that disk left is settled.
    std::vector<TOperationRecord> awaiting;
    for (const TOperationRecord& r : Settlement.Records)
        (AwaitsTargetCataloguing(r) ? awaiting : records).push_back(r);
    for (const TOperationRecord& r : records) {
        // Said once the entries are gone: a removal that fails removes nothing.
        std::string removedText;
        if (r.Phase == kPhaseAside) {
            // Can no longer be undone: the user is told what it means, then the record goes.
            MessageDlg(InterruptedOperationText(r), mtWarning, {mbOK}, 0);
        } else if (r.Operation == kOpForget && r.Phase == kPhaseWrite) {
            // Files moved or erased off the disk are gone from it: their entries go without a
            // question, and the user is told which.
            removedText = RemovedEntriesText(r);
        } else if (Settleable(r)) {
            const std::string question = SettledForward(r) ? "Finish It Now?" : "Undo It Now?";
            if (MessageDlg(InterruptedOperationText(r) + "\r\n\r\n" + question, mtConfirmation, {mbYes, mbNo},
                           0) != mrYes) {
                MessageDlg(LeftIncompleteText(r), mtInformation, {mbOK}, 0);
                continue;
            }
        }
        if (OperationPhaseHook) OperationPhaseHook(r.Operation, kSettleHookPhase);
        try {
            SettleAtOpening(r);
        } catch (const EKeptCopyMissing& e) {
            // Without its kept copy the record can no longer be settled: once the user knows what
            // that means, it goes (the volume stays as it stands).
            MessageDlg(NoLongerSettleableText(r, e.what()), mtWarning, {mbOK}, 0);
            try {
                TOperationRecord aside = r;
                aside.Phase = kPhaseAside;
                SettleOperation(aside);
            } catch (const std::exception&) {
            }
        } catch (const std::exception& e) {
            platform::MessageBeep(kOperationErrorBeep);
            MessageDlg(FailureText(e, CatalogDataFolder) +
                           (removedText.empty()
                                ? std::string()
                                : "\r\n\r\nNo Entry Was Removed From Volume " + Quoted(r.VolumeLabel) +
                                      " Of Catalog " + Quoted(r.CatalogName) + ".") +
                           "\r\n\r\nVolume " + Quoted(r.VolumeLabel) + " Of Catalog " +
                           Quoted(IncompleteCatalog(r)) + " Is Still Incomplete, So Catalog " +
                           Quoted(Settlement.CatalogName()) + " Is Not Opened.  Korvane Offers To " +
                           (SettledForward(r) ? "Finish" : "Undo") +
                           " It Again When The Catalog Is Next Opened.",
                       mtError, {mbOK}, 0);
            return false;
        }
        if (!removedText.empty()) MessageDlg(removedText, mtInformation, {mbOK}, 0);
        Settlement.Release(r.Id);
    }
    SettleAwaitingTarget(Settlement, awaiting);
    return true;
}

void SettleInterruptedConversions() {
    for (const TOperationRecord& found : InterruptedOperations(std::string())) {
        if (found.Operation != kOpConvert) continue;
        TRunLocks claim;
        TOperationRecord r;
        if (!claim.Open() || !claim.TryLock(OperationKey(found.Id)) ||
            !claim.TryLock(SettlingRecordKey(found.Id)) || !ReadRecordNow(found.Id, r))
            continue;
        SettleOperation(r);
    }
}

// ---- A change waiting for another Korvane's readers ----

namespace {

// One wait at a time: the program changes its tables from its main thread.
struct TReadersWaitShown {
    bool Shown = false;
    TWaitTimer Timer;
};
TReadersWaitShown ReadersWaitShown;

// "SRC_CAT" of "D:\\SRC_CAT.IDX".
std::string TableOfFile(const std::string& File) {
    const size_t cut = File.find_last_of("\\/");
    std::string name = cut == std::string::npos ? File : File.substr(cut + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool WaitForReaders(const std::string& IndexFile, int32_t Tries, bool Ended) {
    if (Ended || Msg == nullptr) {
        if (ReadersWaitShown.Shown && Msg != nullptr) Msg->remove_msg();
        ReadersWaitShown.Shown = false;
        return !Ended && Tries < dbengine::TIndexFile::LockAttempts;
    }
    const std::string table = TableOfFile(IndexFile);
    if (!ReadersWaitShown.Shown) {
        ReadersWaitShown.Timer.Restart();
        Msg->show_waiting("Another Korvane Is Reading The Table " + table +
                          " (A Report Or A Search), So The Change Waits For It To Finish...\r\n\r\n(Stop "
                          "Waiting: The Change Is Not Made.)");
        ReadersWaitShown.Shown = true;
    }
    Application->ProcessMessages();
    if (Msg->WaitStopped) return false;
    if (ReadersWaitShown.Timer.Due()) {
        Msg->remove_msg();
        ReadersWaitShown.Shown = false;
        if (MessageDlg("Another Korvane Is Still Reading The Table " + table +
                           ".\r\n\r\nWait Longer?\r\n\r\n(No: The Change Is Not Made.)",
                       mtConfirmation, {mbYes, mbNo}, 0) != mrYes)
            return false;
    }
    return true;
}

}  // namespace

void ShowWritesWaitingForReaders() {
    dbengine::SetReadersWaitHook(WaitForReaders);
}

// ---- Any other wait of the engine for another process ----

namespace {

// The wait going on, as the engine tells it (the main thread's: one at a time). The parts of a
// step (each table of an opening, each try of a retried change) follow each other closely: a part
// that ends with the next beginning within kWaitGapMs leaves the wait going on, its time and its
// Wait Longer? clock with it; a longer gap (the step went on working) begins a new one. A single
// try may itself take a second or more (an open that waits for another process's deletion of the
// file, a file another program holds locked whole).
constexpr uint32_t kWaitGapMs = 5000;

struct TEngineWaitShown {
    bool Began = false;
    uint32_t BeganAt = 0;
    bool Shown = false;        // the box is ours and on the screen
    bool Stopped = false;      // the user ended the wait: every further try in the step gives up
    bool PartEnded = false;    // a part ended at PartEndedAt, and no try came since
    uint32_t PartEndedAt = 0;
    uint32_t AskedAt = 0;      // the last try's question
    bool Asking = false;       // Timer runs to the next Wait Longer?
    TWaitTimer Timer;
};
TEngineWaitShown EngineWaitShown;

// What is waited for, in the user's words: which process holds the table the engine cannot tell
// cheaply, so both are named.
std::string EngineWaitText(const dbengine::TLockWaitEvent& Event, bool Still) {
    const std::string table = TableOfFile(Event.File);
    const std::string still = Still ? "Still " : "";
    switch (Event.Cause) {
        case dbengine::TLockWaitCause::Journal:
            return "Another Korvane Or Another Program Is " + still + "Using The Table " + table +
                   (Still ? "" : " (A Change Under Way, Or One Stopped Half-Way, Or Its Files Held Alone)");
        case dbengine::TLockWaitCause::Record:
            return "Another Korvane Is " + still + "Changing The Same Record Of The Table " + table;
        case dbengine::TLockWaitCause::Lock:
            break;
    }
    return "Another Korvane Or Another Program " + still + "Holds The Table " + table + (Still ? "" : " Locked");
}

constexpr const char* kEngineWaitStopped = "What Needs The Table Is Not Done.";

void ShowEngineWaitBox(const dbengine::TLockWaitEvent& Event) {
    Msg->show_waiting(EngineWaitText(Event, false) + ", So Korvane Waits For It...\r\n\r\n(Stop Waiting: " +
                      kEngineWaitStopped + ")");
}

dbengine::TLockWaitAnswer ShowEngineWait(const dbengine::TLockWaitEvent& Event) {
    using dbengine::TLockWaitAnswer;
    TEngineWaitShown& wait = EngineWaitShown;
    if (!IsMainThread()) return TLockWaitAnswer::AsEngine;
    if (Event.Ended) {
        if (wait.Shown && Msg != nullptr) Msg->remove_msg();
        wait.Shown = false;
        // The user's Stop Waiting holds for the rest of the step: its next wait gives up at once.
        if (Event.Last) {
            wait = TEngineWaitShown{};
        } else {
            wait.PartEnded = true;
            wait.PartEndedAt = GetTickCount();
        }
        return TLockWaitAnswer::AsEngine;
    }
    if (wait.Stopped) return TLockWaitAnswer::GiveUp;
    if (wait.PartEnded) {
        wait.PartEnded = false;
        if (GetTickCount() - wait.PartEndedAt > kWaitGapMs) wait.Began = wait.Asking = false;
    }
    const uint32_t now = GetTickCount();
    if (!wait.Began) {
        // From the wait's first try, which may itself have taken a while.
        wait.Began = true;
        wait.BeganAt = now - uint32_t(std::min<uint64_t>(Event.WaitedMs, kShowWaitAfterMs));
        wait.AskedAt = wait.BeganAt;
    }
    // Where the tries are slow (a second each), the box comes at the question before the one
    // that would be past the time, not a try late.
    const uint32_t nextAsk = now - wait.BeganAt + (now - wait.AskedAt);
    wait.AskedAt = now;
    if (!wait.Shown) {
        if (Msg == nullptr || nextAsk < kShowWaitAfterMs) return TLockWaitAnswer::AsEngine;
        // A box another wait of the program shows (its own words, its own button) stays: its
        // button ends this wait too.
        if (Msg->MsgShown) {
            if (Msg->WaitStopped) wait.Stopped = true;
            return wait.Stopped ? TLockWaitAnswer::GiveUp : TLockWaitAnswer::AsEngine;
        }
        ShowEngineWaitBox(Event);
        wait.Shown = true;
        if (!wait.Asking) {
            wait.Asking = true;
            wait.Timer.Restart();
        }
    }
    Application->ProcessMessages();
    if (!Msg->WaitStopped && wait.Timer.Due()) {
        Msg->remove_msg();
        wait.Shown = false;
        if (MessageDlg(EngineWaitText(Event, true) + ".\r\n\r\nWait Longer?\r\n\r\n(No: " + kEngineWaitStopped + ")",
                       mtConfirmation, {mbYes, mbNo}, 0) != mrYes) {
            wait.Stopped = true;
            return TLockWaitAnswer::GiveUp;
        }
        // Shown again at once: the time to the next question runs from the answer.
        ShowEngineWaitBox(Event);
        wait.Shown = true;
        wait.Timer.Restart();
        return TLockWaitAnswer::GoOn;
    }
    if (Msg->WaitStopped) {
        Msg->remove_msg();
        wait.Shown = false;
        wait.Stopped = true;
        return TLockWaitAnswer::GiveUp;
    }
    return TLockWaitAnswer::GoOn;
}

}  // namespace

void ShowEngineWaits() {
    dbengine::SetLockWaitHook(ShowEngineWait);
}

}  // namespace catalog
