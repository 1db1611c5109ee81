// The erase and retrieve panels of the cleanup window: the tagged rows are worked volume by volume
// (the result table's "ByVolumeLabel" order); for each volume the user inserts the disk and starts,
// skips it or cancels; erased disks can be catalogued again; retrieved files are copied to a folder.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "catalog/CatalogOperations.h"
#include "catalog/FormParts.h"
#include "catalog/Globals.h"
#include "catalog/ProgressForm.h"
#include "catalog/RemovedEntries.h"
#include "cataloging/dialogs/FileNotFoundForm.h"
#include "cataloging/dialogs/SelectDirectoryForm.h"
#include "cataloging/run/CatalogProgressForm.h"
#include "cataloging/run/FolderLister.h"
#include "controls/entry/CtlAttachedButton.h"
#include "controls/grid/CtlDbTable.h"
#include "controls/grid/CtlFileCombos.h"
#include "controls/kit/CoolGauge.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Seams.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Button.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/FileCtrl.h"
#include "framework/stdctrls/Label.h"
#include "framework/ui/Graphics.h"
#include "platform/AgreedFiles.h"
#include "platform/Beep.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Volume.h"
#include "tools/cleanup/DupCleanDialogs.h"
#include "tools/cleanup/DupCleanForm.h"
#include "tools/offload/DiskFillTransfer.h"
#include "tools/shared/ListParts.h"

namespace tools {

using namespace framework;

namespace {

std::string WithBackslash(const std::string& Folder) {
    return !Folder.empty() && Folder.back() == '\\' ? Folder : Folder + "\\";
}

// What a missing-file or missing-folder answer means: 1 (the file ends) or 2 (try again).
int MissingAnswer(TModalResult Result, bool& Abort, bool& SkipDisk) {
    if (Result == mrCancel) Abort = true;
    if (Result == mrAbort) SkipDisk = true;
    return Result == mrRetry ? 2 : 1;
}

}  // namespace

// ---- The panel's pieces for the mode ----

TPanel* TDupCleanForm::WorkPanel() const {
    return Retrieving() ? RetrievePanel : ErasePanel;
}
TLabel* TDupCleanForm::WorkInfo() const {
    return Retrieving() ? RetrieveInfo : EraseInfo;
}
grid::TCtlDriveComboBox* TDupCleanForm::WorkDrive() const {
    return Retrieving() ? RetrieveDriveSelect : EraseDriveSelect;
}
TBitBtn* TDupCleanForm::WorkStartBtn() const {
    return Retrieving() ? StartRetrieveBtn : StartEraseBtn;
}
TBitBtn* TDupCleanForm::WorkCancelBtn() const {
    return Retrieving() ? CancelRetrieveBtn : CancelEraseBtn;
}
TBitBtn* TDupCleanForm::WorkSkipDiskBtn() const {
    return Retrieving() ? RetrieveSkipDiskBtn : EraseSkipDiskBtn;
}
TBitBtn* TDupCleanForm::WorkSkipFileBtn() const {
    return Retrieving() ? RetrieveSkipFileBtn : EraseSkipFileBtn;
}
TBitBtn* TDupCleanForm::WorkAbortBtn() const {
    return Retrieving() ? RetrieveAbortBtn : EraseAbortBtn;
}

char TDupCleanForm::WorkDriveLetter() const {
    const char Drive = WorkDrive()->Drive();
    return Drive ? AnsiUpperChar(Drive) : 'A';
}

void TDupCleanForm::SetInfo(const std::string& Text) {
    WorkInfo()->SetCaption(Text);
    FitLabelText(*WorkInfo());
}

// ---- Entering and leaving ----

void TDupCleanForm::SetListControlsEnabled(bool On) {
    for (TControl* C : std::initializer_list<TControl*>{PatternEdit, ApplyBtn, TagAllBtn, ClearTagsBtn,
                                                        TagSeveralBtn, UntagSeveralBtn, InvertTagsBtn})
        C->SetEnabled(On);
    // Hidden options stay disabled in the modes that do not offer them.
    if (Mode == 0) UseVersions->SetEnabled(On);
    if (!Retrieving()) IgnoreSquelched->SetEnabled(On);
    (Retrieving() ? RetrieveBtn : EraseBtn)->SetEnabled(On);
}

void TDupCleanForm::EraseBtnClick() {
    if (TaggedFiles == 0) {
        catalog::ErrorBox(Retrieving() ? "No Files Were Tagged For Retrieval"
                                       : "No Files Were Tagged For Deletion");
        return;
    }
    if (ResultTable->State() != dsBrowse) ResultTable->Cancel();
    // What an earlier run cut short left under names of its own is settled, and said, first, where
    // this process may write the notes (else a process that may settles it).
    FNotesWritable = catalog::LeftFileNotesWritable();
    if (FNotesWritable)
        catalog::SettleLeftFilesAndTell([](const std::string& Left) { catalog::ErrorBox(Left, false); });
    RunTally.clear();
    RunBegun = false;
    RunMessage->SetCaption("");
    FWrittenFiles.Clear();
    FDestination.Close();
    NoteVolumesAndGroups();
    if (!Retrieving() && Mode == 0 && !ConfirmFullyTaggedGroups()) {
        ReportRun(true);
        return;
    }
    Grid->SetVisible(false);
    Grid->SetEnabled(false);
    CommentPanel->SetVisible(false);
    WorkPanel()->SetVisible(true);
    WorkPanel()->SetEnabled(true);
    CloseBtn->Cancel = false;
    WorkCancelBtn()->Cancel = true;
    FormResize();
    SetListControlsEnabled(false);
    CloseWindowTables();
    TToolBusyCursor Hourglass;
    ResultTable->SetIndexName("ByVolumeLabel");
    ResultTable->First();
    ErasedInOperation = false;
    while (!ResultTable->Eof() && !ResultTable->FieldByName("Tagged")->AsBoolean()) ResultTable->Next();
    if (ResultTable->Eof()) {
        LeavePanel();
        catalog::ErrorBox("Could Not Locate A Tagged Item In The List");
        return;
    }
    PromptForDisk();
}

void TDupCleanForm::CancelEraseBtnClick() {
    LeavePanel(true);
}

void TDupCleanForm::LeavePanel(bool Cancelled) {
    CommitErasedEntries();
    ResultTable->SetIndexName("");
    try {
        OpenWindowTables();
    } catch (const std::exception& E) {
        catalog::ErrorBox(catalog::ReasonText(E, catalog::CatalogDataFolder));
    }
    if (ErasedInOperation) {
        // The list is made anew from the catalog, and every file still tagged (kept at a question,
        // passed over, on a disk not reached) is tagged in it again, also after its disk was
        // catalogued again.
        const auto RowKey = [this] {
            return ResultTable->FieldByName("VolumeLabel")->AsString() + '\0' +
                   ResultTable->FieldByName("FolderName")->AsString() + '\0' +
                   ResultTable->FieldByName("FileName")->AsString();
        };
        std::set<std::string> StillTagged;
        TField* Tagged = ResultTable->FieldByName("Tagged");
        for (ResultTable->First(); !ResultTable->Eof(); ResultTable->Next())
            if (Tagged->AsBoolean()) StillTagged.insert(RowKey());
        CreateList();
        if (!StillTagged.empty()) {
            for (ResultTable->First(); !ResultTable->Eof(); ResultTable->Next())
                if (StillTagged.count(RowKey()) != 0) TagResultRow();
            ResultTable->First();
            ShowCleanupCounters();
        }
    }
    WorkPanel()->SetVisible(false);
    WorkPanel()->SetEnabled(false);
    WorkCancelBtn()->Cancel = false;
    CloseBtn->Cancel = true;
    SetListControlsEnabled(true);
    CommentPanel->SetVisible(true);
    Grid->SetVisible(true);
    Grid->SetEnabled(true);
    ShowRowDetails();
    if (RunBegun) ReportRun(Cancelled);
    RunBegun = false;
}

void TDupCleanForm::ReportRun(bool Cancelled) {
    const int64_t Files = TallyFiles(RunTally);
    int Disks = 0;
    for (const auto& [Disk, T] : RunTally)
        if (T.Files > 0) ++Disks;
    // A run the user ended says so, with what it did before.
    std::string Text = Retrieving() ? (Cancelled ? "Retrieve Cancelled: " : "Retrieve Finished: ")
                                    : (Cancelled ? "Erase Cancelled: " : "Erase Finished: ");
    if (Files == 0) {
        Text += Retrieving() ? "No File Was Copied." : "No File Was Erased.";
    } else {
        Text +=
            CountOf(Files, "File", "Files") + " (" + CountOf(TallyBytes(RunTally), "Byte", "Bytes") + ") ";
        Text += Retrieving() ? "Copied To " + RetrieveDestination->Text() + " From "
                             : std::string("Erased From ");
        Text += CountOf(Disks, "Disk", "Disks") + ".";
    }
    if (TaggedFiles > 0) Text += "  " + CountOf(TaggedFiles, "File Stays", "Files Stay") + " Tagged.";
    RunMessage->SetCaption(Text);
}

// ---- Asking for a disk ----

void TDupCleanForm::PromptForDisk() {
    // A volume without a record names no drive: the box keeps whatever it showed, and nothing is
    // touched until the user chooses the drive that holds the disk.
    const std::string From = ResultTable->FieldByName("CatalogedFrom")->AsString();
    FPrompting = true;
    if (!From.empty()) WorkDrive()->SetDrive(From[0]);
    FPrompting = false;
    FDriveNamed = !From.empty();
    FCheckedDrive = 0;
    ShowDiskPrompt();
}

void TDupCleanForm::ShowDiskPrompt() {
    WorkInfo()->Font().SetSize(10);
    const std::string Volume = ResultTable->FieldByName("VolumeLabel")->AsString();
    WorkInfo()->SetCaption(FDriveNamed
                               ? "Insert Disk Cataloged Under \"" + Volume + "\" In Drive " +
                                     std::string(1, WorkDriveLetter()) + ":"
                               : "Insert Disk Cataloged Under \"" + Volume + "\" And Choose Its Drive");
}

void TDupCleanForm::EraseDriveSelectChange() {
    if (!Retrieving() && ErasePanel->Visible() && ResultTable->Active() && !ResultTable->Eof() &&
        !FSkipDiskWorking) {
        if (!FPrompting) FDriveNamed = true;
        ShowDiskPrompt();
    }
}

void TDupCleanForm::RetrieveDriveSelectChange() {
    if (Retrieving() && RetrievePanel->Visible() && ResultTable->Active() && !ResultTable->Eof() &&
        !FSkipDiskWorking) {
        if (!FPrompting) FDriveNamed = true;
        ShowDiskPrompt();
    }
}

// ---- What is checked before a file is touched ----

void TDupCleanForm::NoteVolumesAndGroups() {
    FVolumeIds.clear();
    FGroups.clear();
    FEveryCopyAgreed.clear();
    if (SummaryTable->Active()) {
        TField* Label = SummaryTable->FieldByName("CatalogVolumeLabel");
        TField* Actual = SummaryTable->FieldByName("ActualVolumeLabel");
        TField* Serial = SummaryTable->FieldByName("SerialNumber");
        TField* Last = SummaryTable->FieldByName("DateLastCataloged");
        // A disk catalogued without a label is recorded with the marker "<None>": it has none.
        for (SummaryTable->First(); !SummaryTable->Eof(); SummaryTable->Next())
            FVolumeIds[AnsiUpperCase(Label->AsString())] = {
                Trim(Actual->AsString()) == "<None>" ? std::string() : Actual->AsString(),
                static_cast<uint32_t>(Serial->AsInteger()),
                Last->IsNull() ? 0.0 : static_cast<double>(static_cast<int32_t>(Last->AsDateTime()))};
    }
    if (Mode != 0) return;
    TField* Name = ResultTable->FieldByName("FileName");
    for (ResultTable->First(); !ResultTable->Eof(); ResultTable->Next()) {
        TGroupRow Row;
        Row.Row = ResultTable->FieldByName("AutoInc")->AsInteger();
        Row.Volume = ResultTable->FieldByName("VolumeLabel")->AsString();
        Row.Folder = ResultTable->FieldByName("FolderName")->AsString();
        Row.Name = Name->AsString();
        const std::string From = ResultTable->FieldByName("CatalogedFrom")->AsString();
        Row.From = From.empty() ? '\0' : AnsiUpperChar(From[0]);
        Row.Tagged = ResultTable->FieldByName("Tagged")->AsBoolean();
        Row.Size = ResultTable->FieldByName("FileSize")->AsString();
        TField* Date = ResultTable->FieldByName("DateModified");
        TField* Time = ResultTable->FieldByName("TimeModified");
        if (!Date->IsNull()) Row.Date = static_cast<double>(static_cast<int32_t>(Date->AsDateTime()));
        if (!Time->IsNull()) Row.Time = Time->AsDateTime() - static_cast<int32_t>(Time->AsDateTime());
        FGroups[CleanupNameKey(Row.Name, UseVersions->Checked())].push_back(std::move(Row));
    }
    ResultTable->First();
}

bool TDupCleanForm::ConfirmFullyTaggedGroups() {
    TField* Tagged = ResultTable->FieldByName("Tagged");
    TField* Name = ResultTable->FieldByName("FileName");
    TField* Row = ResultTable->FieldByName("AutoInc");
    std::map<std::string, std::pair<int32_t, int32_t>> Counts;  // key -> (rows, tagged rows)
    for (ResultTable->First(); !ResultTable->Eof(); ResultTable->Next()) {
        auto& C = Counts[CleanupNameKey(Name->AsString(), UseVersions->Checked())];
        ++C.first;
        if (Tagged->AsBoolean()) ++C.second;
    }
    // No To All keeps a copy of every group still to come without asking; Cancel (or Escape) ends the
    // run before it begins, with the tags as the user left them.
    bool KeepAll = false;
    std::set<int32_t> Kept;
    for (ResultTable->First(); !ResultTable->Eof(); ResultTable->Next()) {
        auto It = Counts.find(CleanupNameKey(Name->AsString(), UseVersions->Checked()));
        if (It == Counts.end() || It->second.first < 2 || It->second.first != It->second.second) continue;
        const std::string Key = It->first;
        const int32_t Copies = It->second.first;
        Counts.erase(It);  // asked once per group
        TModalResult Answer = mrNo;
        if (!KeepAll) {
            platform::MessageBeep(platform::MB_ICONHAND);
            TMessageForm* Box = CreateMessageDialog(
                Name->AsString() + "\r\n\r\nEvery Copy Of This File Is Tagged For Deletion (" +
                    std::to_string(Copies) +
                    " Copies), So None Would Be Left.  Erase Every Copy?\r\n\r\nNo Keeps The Copy On \"" +
                    ResultTable->FieldByName("VolumeLabel")->AsString() + "\" (" +
                    WithBackslash(ResultTable->FieldByName("FolderName")->AsString()) + Name->AsString() +
                    ").",
                mtWarning, {mbYes, mbNo, mbNoToAll, mbCancel});
            Box->SetCaption("Erase Every Copy?");
            Box->SetDefaultButton(mbNo);
            try {
                Answer = Box->ShowModal();
            } catch (...) {
                Box->Free();
                throw;
            }
            Box->Free();
        }
        if (Answer == mrCancel) {
            for (ResultTable->First(); !ResultTable->Eof(); ResultTable->Next())
                if (Kept.count(Row->AsInteger()) != 0) TagResultRow();
            ResultTable->First();
            ShowCleanupCounters();
            return false;
        }
        if (Answer == mrNoToAll) KeepAll = true;
        if (Answer == mrYes) {
            FEveryCopyAgreed.insert(Key);
        } else {
            Kept.insert(Row->AsInteger());
            UntagResultRow();
        }
    }
    ResultTable->First();
    ShowCleanupCounters();
    return true;
}

namespace {

std::string CleanupSerialText(uint32_t Serial) {
    char Text[16];
    std::snprintf(Text, sizeof Text, "%04X-%04X", Serial >> 16, Serial & 0xFFFF);
    return Text;
}

// Asks a question with Yes and No, No the default; true for Yes.
bool AskYesDefaultNo(const std::string& Text, const std::string& Caption) {
    platform::MessageBeep(platform::MB_ICONHAND);
    return Application->MessageBox(Text, Caption, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

}  // namespace

bool TDupCleanForm::DiskInDriveIsCurrentVolume() {
    const char Drive = WorkDriveLetter();
    if (FCheckedDrive == Drive) return true;
    std::string Label;
    uint32_t Serial = 0;
    const std::string Root = std::string(1, Drive) + ":\\";
    try {
        if (!platform::GetVolumeInformation(Root, &Label, &Serial, nullptr, nullptr, nullptr)) {
            Label.clear();
            Serial = 0;
        }
    } catch (const std::exception&) {
        Label.clear();
        Serial = 0;
    }
    Label = Trim(Label.substr(0, Label.find('\0')));
    const auto It = FVolumeIds.find(AnsiUpperCase(CurrentVolume));
    const bool Known = It != FVolumeIds.end();
    const std::string Expected = Known ? Trim(It->second.ActualLabel) : std::string();
    const uint32_t ExpectedSerial = Known ? It->second.Serial : 0;
    const bool SerialDiffers = ExpectedSerial != 0 && Serial != 0 && Serial != ExpectedSerial;
    const bool LabelDiffers =
        !Expected.empty() && !Label.empty() && AnsiUpperCase(Label) != AnsiUpperCase(Expected);
    const std::string Action = Retrieving() ? "Copied" : "Erased";
    if (SerialDiffers || LabelDiffers) {
        catalog::ErrorBox("The Disk In Drive " + std::string(1, Drive) +
                          ": Is Not The Disk Cataloged Under \"" + CurrentVolume + "\" (Its Label Is \"" +
                          Label + "\", Its Serial Number " + CleanupSerialText(Serial) +
                          ").\r\n\r\nNothing Was " + Action + " From It.");
        return false;
    }
    // What the catalog holds and the drive cannot give tells nothing: the disk there could be
    // any other. Only the user can say it is this one.
    const bool LabelMissing = !Expected.empty() && Label.empty();
    const bool SerialMissing = ExpectedSerial != 0 && Serial == 0;
    const bool Compared = (!Expected.empty() && !Label.empty()) || (ExpectedSerial != 0 && Serial != 0);
    std::string Why;
    if (!Known)
        Why = "The Catalog Holds No Record Of The Disk Cataloged Under \"" + CurrentVolume +
              "\", So Its Label And Serial Number Are Not Known";
    else if (LabelMissing && SerialMissing)
        Why = "It Has No Label And No Serial Number, Where The Catalog Holds \"" + Expected + "\" And " +
              CleanupSerialText(ExpectedSerial);
    else if (LabelMissing)
        Why = "It Has No Label, Where The Catalog Holds \"" + Expected + "\"";
    else if (SerialMissing)
        Why =
            "Its Serial Number Cannot Be Read, Where The Catalog Holds " + CleanupSerialText(ExpectedSerial);
    else if (!Compared)
        Why = "Neither The Catalog Nor The Drive Holds A Label Or Serial Number For It";
    if (!Why.empty() && !AskYesDefaultNo("The Disk In Drive " + std::string(1, Drive) +
                                             ": Cannot Be Told Apart From Another Disk: " + Why +
                                             ".\r\n\r\nIs It The Disk Cataloged Under \"" + CurrentVolume +
                                             "\"?  No Leaves It Alone: Nothing Is " + Action + " From It.",
                                         "Confirm The Disk"))
        return false;
    FCheckedDrive = Drive;
    return true;
}

bool TDupCleanForm::SameSerialAsCurrent(const std::string& Volume) const {
    const auto Mine = FVolumeIds.find(AnsiUpperCase(CurrentVolume));
    const auto Other = FVolumeIds.find(AnsiUpperCase(Volume));
    return Mine != FVolumeIds.end() && Other != FVolumeIds.end() && Mine->second.Serial != 0 &&
           Mine->second.Serial == Other->second.Serial;
}

int TDupCleanForm::CheckBeforeErase(const std::string& Path) {
    platform::TFileIdentity File;
    if (!platform::GetFileIdentity(Path, File)) return 0;  // the delete reports what is wrong
    // A file that is not what its entry says may be a newer version the user keeps.
    int64_t EntrySize = 0;
    const bool SizeDiffers =
        TryStrToInt64(ResultTable->FieldByName("FileSize")->AsString(), EntrySize) && EntrySize != File.Size;
    bool DateDiffers = false;
    TField* Date = ResultTable->FieldByName("DateModified");
    if (!Date->IsNull()) {
        platform::WIN32_FIND_DATA Data;
        Data.ftLastWriteTime = File.LastWrite;
        TField* Time = ResultTable->FieldByName("TimeModified");
        const double Stamp = cataloging::StampOf(Data);
        const double Entry = static_cast<double>(static_cast<int32_t>(Date->AsDateTime())) +
                             (Time->IsNull() ? Stamp - static_cast<int32_t>(Stamp)
                                             : Time->AsDateTime() - static_cast<int32_t>(Time->AsDateTime()));
        DateDiffers = std::abs(Stamp - Entry) * 86400.0 > 2.5;
    }
    // A file written since, with its size kept and its date put back, still shows: the system's
    // change time, which nobody can put back, lies after the day its disk was last catalogued.
    bool ChangedSince = false;
    if (const auto Volume = FVolumeIds.find(AnsiUpperCase(CurrentVolume));
        !SizeDiffers && !DateDiffers && Volume != FVolumeIds.end() && Volume->second.LastCataloged > 0) {
        platform::WIN32_FIND_DATA Data;
        Data.ftLastWriteTime = File.Change;
        ChangedSince = static_cast<int32_t>(cataloging::StampOf(Data)) > Volume->second.LastCataloged;
    }
    if (SizeDiffers || DateDiffers || ChangedSince) {
        const std::string What = ListedFileChangeText(SizeDiffers   ? TListedFileState::SizeChanged
                                                      : DateDiffers ? TListedFileState::DateChanged
                                                                    : TListedFileState::ChangedSince);
        if (!AskYesDefaultNo(Path + "\r\n\r\nThis File Is Not The One The Catalog Lists: " + What +
                                 " Since Its Disk Was Cataloged.  Erase It Anyway?",
                             "File Changed"))
            return 1;
    }
    if (Mode != 0) return 0;
    // The other rows of the duplicate group that reach this very file are no other copy of it:
    // one folder catalogued through two drive letters, or a link beside its target. Removing a
    // link itself loses nothing.
    const auto Group = FGroups.find(
        CleanupNameKey(ResultTable->FieldByName("FileName")->AsString(), UseVersions->Checked()));
    if (Group == FGroups.end() || File.Link) return 0;
    const int32_t Self = ResultTable->FieldByName("AutoInc")->AsInteger();
    for (const TGroupRow& Other : Group->second) {
        if (Other.Row == Self || Other.Erased) continue;
        const bool Here = AnsiUpperCase(Other.Volume) == AnsiUpperCase(CurrentVolume);
        char Drive = Here ? WorkDriveLetter() : Other.From;
        // A volume of this disk's serial number is looked for in the other drives: the drive this
        // file is erased from shows that serial number whatever the disk there is.
        const bool Twin = !Here && SameSerialAsCurrent(Other.Volume);
        if (Twin) {
            const TVolumeId& Id = FVolumeIds[AnsiUpperCase(Other.Volume)];
            Drive = platform::DriveShowingDisk(Id.ActualLabel, Id.Serial, Other.From,
                                               [this](char D) { return D == WorkDriveLetter(); });
        }
        const std::string OtherPath = std::string(1, Drive) + ":" + WithBackslash(Other.Folder) + Other.Name;
        platform::TFileIdentity Seen;
        if (Drive == 0 || !platform::GetFileIdentity(OtherPath, Seen)) {
            // A volume of this disk's serial number that no other drive shows may be this very
            // disk under another path: its row is then no other copy. (A copy missing on a disk that
            // is there is what the look at the kept copies below tells.)
            if (Twin && Drive == 0 &&
                !AskYesDefaultNo(
                    Path + "\r\n\r\nThis File Is Also Listed On \"" + Other.Volume + "\" As " +
                        WithBackslash(Other.Folder) + Other.Name +
                        ", But That Disk Cannot Be Reached Now.  It Has The Same Serial Number As \"" +
                        CurrentVolume + "\" (" +
                        CleanupSerialText(FVolumeIds[AnsiUpperCase(CurrentVolume)].Serial) +
                        "), So Both May Be One Disk Seen Under Two Paths, And Erasing This File Would Then "
                        "Leave No Copy.\r\n\r\nErase It Anyway?",
                    "Erase The Last Copy?"))
                return 1;
            continue;
        }
        if (!Seen.SameFile(File)) continue;
        catalog::ErrorBox(
            Path + "\r\n\r\nThis File Is Also Listed As " + OtherPath + " On \"" + Other.Volume +
            "\": Both Entries Are One File (Reached Through Another Drive Or A Link), So Erasing It "
            "Would Leave No Copy.  It Was Not Erased.");
        return 1;
    }
    return CheckKeptCopies(Path);
}

namespace {

enum class TBytesCompared { Same, Differ, Unreadable, Stopped };

// Reads both files to their ends, block by block; Kept receives the file B's handle read (as it
// was when opened). Step is told the truncated percentage of A read after each block and stops
// the compare when it answers false.
TBytesCompared CompareFileBytes(const std::string& A, const std::string& B, uint32_t& Error,
                                platform::TFileIdentity& Kept, const std::function<bool(int Percent)>& Step) {
    const auto Open = [](const std::string& Path) {
        return platform::CreateFile(Path, platform::GENERIC_READ,
                                    platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                                    platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL);
    };
    Error = 0;
    const platform::HANDLE First = Open(A);
    if (First == platform::INVALID_HANDLE_VALUE) {
        Error = platform::GetLastError();
        return TBytesCompared::Unreadable;
    }
    const platform::HANDLE Second = Open(B);
    if (Second == platform::INVALID_HANDLE_VALUE) {
        Error = platform::GetLastError();
        platform::CloseHandle(First);
        return TBytesCompared::Unreadable;
    }
    TBytesCompared Result = TBytesCompared::Same;
    int64_t Size = 0;
    if (!platform::GetFileIdentity(Second, Kept) || !platform::GetFileSizeEx(First, Size)) {
        Error = platform::GetLastError();
        Result = TBytesCompared::Unreadable;
    }
    constexpr uint32_t kBlock = 65536;
    std::vector<char> BlockA(kBlock), BlockB(kBlock);
    int64_t Done = 0;
    while (Result == TBytesCompared::Same) {
        uint32_t ReadA = 0, ReadB = 0;
        if (!platform::ReadFile(First, BlockA.data(), kBlock, &ReadA) ||
            !platform::ReadFile(Second, BlockB.data(), kBlock, &ReadB)) {
            Error = platform::GetLastError();
            Result = TBytesCompared::Unreadable;
            break;
        }
        if (ReadA != ReadB || std::memcmp(BlockA.data(), BlockB.data(), ReadA) != 0) {
            Result = TBytesCompared::Differ;
            break;
        }
        if (ReadA == 0) break;
        Done += ReadA;
        if (Step && !Step(Size > 0 ? static_cast<int>(std::min<int64_t>(Done, Size) * 100 / Size) : 100))
            Result = TBytesCompared::Stopped;
    }
    platform::CloseHandle(First);
    platform::CloseHandle(Second);
    return Result;
}

// The system's reason in brackets after a space ("" for none).
std::string Because(uint32_t Error) {
    return Error == 0 ? std::string() : " (" + platform::SystemErrorText(Error) + ")";
}

// Why a kept copy that was whole as compared is no longer what its name holds ("" while it is):
// its name must still reach the file read, unchanged. The caches a file system keeps of a name
// (a FUSE driver's, a network's) may show a file for a while after it left the name: the name must
// be in a listing of its folder read now, and an open of it must reach that very file.
std::string KeptCopyChange(const std::string& Path, const platform::TFileIdentity& Compared) {
    const auto Unchanged = [&](const platform::TFileIdentity& Now) {
        return platform::SameFileUnchanged(Now, Compared) &&
               platform::FileTimeToUInt64(Now.LastWrite) == platform::FileTimeToUInt64(Compared.LastWrite);
    };
    const std::string Changed = "Was Replaced Or Changed Since It Was Compared With This File";
    platform::TFileIdentity Now;
    if (!platform::GetFileIdentity(Path, Now))
        return platform::MissingOrUnreadable(Path, platform::GetLastError());
    if (!Unchanged(Now)) return Changed;
    bool Listed = false;
    if (!platform::NameInItsFolderNow(Path, Listed))
        return "Cannot Be Compared With This File" + Because(platform::GetLastError());
    if (!Listed) return "Is Missing";
    const platform::HANDLE Opened = platform::CreateFile(
        Path, platform::GENERIC_READ, platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
        platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL);
    if (Opened == platform::INVALID_HANDLE_VALUE)
        return platform::MissingOrUnreadable(Path, platform::GetLastError());
    const bool Read = platform::GetFileIdentity(Opened, Now);
    const uint32_t Error = platform::GetLastError();
    platform::CloseHandle(Opened);
    if (!Read) return "Cannot Be Compared With This File" + Because(Error);
    return Unchanged(Now) ? std::string() : Changed;
}

// Whether a file's last write differs from a catalogued date and time by more than two seconds.
bool StampDiffers(const platform::FILETIME& LastWrite, double Date, double Time) {
    if (Date < 0) return false;
    platform::WIN32_FIND_DATA Data;
    Data.ftLastWriteTime = LastWrite;
    const double Stamp = cataloging::StampOf(Data);
    const double Entry = Date + (Time < 0 ? Stamp - static_cast<int32_t>(Stamp) : Time);
    return std::abs(Stamp - Entry) * 86400.0 > 2.5;
}

}  // namespace

int TDupCleanForm::CheckKeptCopies(const std::string& Path) {
    FKeptCopy.reset();
    const std::string FileName = ResultTable->FieldByName("FileName")->AsString();
    const std::string Key = CleanupNameKey(FileName, UseVersions->Checked());
    const auto Group = FGroups.find(Key);
    if (Group == FGroups.end() || FEveryCopyAgreed.count(Key) != 0) return 0;
    const int32_t Self = ResultTable->FieldByName("AutoInc")->AsInteger();
    platform::TFileIdentity File;
    const bool FileSeen = platform::GetFileIdentity(Path, File);
    std::string Found;
    for (const TGroupRow& Other : Group->second) {
        // The copies kept are those the user did not tag.
        if (Other.Row == Self || Other.Erased || Other.Tagged) continue;
        const bool Here = AnsiUpperCase(Other.Volume) == AnsiUpperCase(CurrentVolume);
        char Drive = Here ? WorkDriveLetter() : Other.From;
        const auto PathOn = [&](char D) {
            return std::string(1, D) + ":" + WithBackslash(Other.Folder) + Other.Name;
        };
        // The kept copy's disk is looked for in whichever drive holds it, relabelled or not, never in
        // the drive this file is erased from nor where its name reaches this very file; only a disk
        // that no drive shows cannot be looked at, and the catalog's word is taken for its copy.
        // Shown only where this file lies, it is not there.
        bool Missing = false;
        platform::TFailingDrive Failing;
        uint32_t Serial = 0;
        std::string Label;
        if (!Here) {
            const auto Id = FVolumeIds.find(AnsiUpperCase(Other.Volume));
            if (Id == FVolumeIds.end()) return 0;
            Serial = Id->second.Serial;
            Label = Id->second.ActualLabel;
            bool Passed = false;
            Drive = platform::DriveShowingDisk(
                Label, Serial, Drive,
                [&](char D) {
                    platform::TFileIdentity There;
                    return D == WorkDriveLetter() ||
                           (FileSeen && platform::GetFileIdentity(PathOn(D), There) && There.SameFile(File));
                },
                &Passed, &Failing);
            // A drive that fails to answer is no drive whose disk is out: it may hold the copy.
            if (Drive == 0 && !Passed && Failing.Drive == 0) return 0;
            Missing = Drive == 0 && Failing.Drive == 0;
            if (Drive == 0)
                Drive = Failing.Drive != 0 ? Failing.Drive : Other.From != 0 ? Other.From : WorkDriveLetter();
        } else if (const auto Id = FVolumeIds.find(AnsiUpperCase(CurrentVolume)); Id != FVolumeIds.end()) {
            Serial = Id->second.Serial;
            Label = Id->second.ActualLabel;
        }
        const std::string OtherPath = PathOn(Drive);
        std::string What;
        platform::TFileIdentity Seen;
        int64_t Size = 0;
        uint32_t Error = 0;
        if (Missing) {
            What = "Is Missing";
        } else if (Failing.Drive != 0 && Drive == Failing.Drive) {
            What = "Cannot Be Compared With This File" + Because(Failing.Error);
        } else if (!platform::GetFileIdentity(OtherPath, Seen)) {
            Error = platform::GetLastError();
            What = platform::MissingOrUnreadable(OtherPath, Error);
        } else if (TryStrToInt64(Other.Size, Size) && Size != Seen.Size) {
            What = "Is Not The Size The Catalog Lists";
        } else if (StampDiffers(Seen.LastWrite, Other.Date, Other.Time)) {
            What = "Does Not Bear The Date And Time The Catalog Lists";
        } else if (AnsiUpperCase(Other.Name) != AnsiUpperCase(FileName)) {
            // Another version of the file (a name of the same stem): whole as catalogued is all it can be.
            return 0;
        } else {
            // A long compare shows how far it is, and Skip This File or the abort button end it.
            platform::TFileIdentity Read;
            const auto Step = [&](int Percent) {
                SetInfo("Comparing \"" + FileName + "\" With The Copy On \"" + Other.Volume + "\" (" +
                        std::to_string(Percent) + "%)");
                Application->ProcessMessages();
                return !(SkipFile || SkipDisk || Abort);
            };
            const TBytesCompared Compared = CompareFileBytes(Path, OtherPath, Error, Read, Step);
            SetInfo("Erasing \"" + FileName + "\"");
            switch (Compared) {
                case TBytesCompared::Same:
                    // The copy read must be the one looked at, and what its name holds still (deleted
                    // or replaced while it was read, the handle read it whole all the same).
                    What = Read.SameFile(Seen) && Read.Size == Seen.Size &&
                                   platform::FileTimeToUInt64(Read.LastWrite) ==
                                       platform::FileTimeToUInt64(Seen.LastWrite)
                               ? KeptCopyChange(OtherPath, Read)
                               : "Was Replaced Or Changed Since It Was Compared With This File";
                    if (!What.empty()) break;
                    FKeptCopy = TKeptCopy{Other.Volume, OtherPath, Read, {}};
                    FKeptCopy->Note = {Other.Volume,
                                       Label,
                                       Serial,
                                       Here ? WorkDriveLetter() : Other.From,
                                       WithBackslash(Other.Folder) + Other.Name,
                                       Read.Size,
                                       Read.LastWrite,
                                       Here,
                                       catalog::CurrentCatalogName};
                    return 0;
                case TBytesCompared::Differ:
                    What = "Holds Other Bytes Than This File";
                    break;
                case TBytesCompared::Unreadable:
                    What = "Cannot Be Compared With This File" + Because(Error);
                    break;
                case TBytesCompared::Stopped:
                    return 1;
            }
        }
        Found += KeptCopyText(Other.Volume, OtherPath, What);
    }
    if (Found.empty()) return 0;
    return AskEraseLastCopy(Path, Found) ? 0 : 1;
}

std::string TDupCleanForm::KeptCopyText(const std::string& Volume, const std::string& Path,
                                        const std::string& What) {
    return "\r\n\r\nThe Copy On \"" + Volume + "\" (" + Path + ") " + What + ".";
}

bool TDupCleanForm::AskEraseLastCopy(const std::string& Path, const std::string& Found) {
    return AskYesDefaultNo(Path + "\r\n\r\nNo Other Copy Of This File Is Known To Be Whole:" + Found +
                               "\r\n\r\nErasing This File May Leave No Copy Of It.  Erase It Anyway?",
                           "Erase The Last Copy?");
}

bool TDupCleanForm::NameErasedFile(const std::string& Path) {
    try {
        if (!FErased) {
            // The disk as it is in its drive: a removal cut short keeps the entry of a file found
            // still there.
            catalog::TLeftDisk Disk;
            Disk.Drive = WorkDriveLetter();
            try {
                if (!platform::GetVolumeInformation(std::string(1, Disk.Drive) + ":\\", &Disk.Label,
                                                    &Disk.Serial, nullptr, nullptr, nullptr))
                    Disk.Drive = 0;
            } catch (const std::exception&) {
                Disk.Drive = 0;
            }
            Disk.Label = Trim(Disk.Label.substr(0, Disk.Label.find('\0')));
            FErased = std::make_unique<catalog::TRemovedEntries>(
                catalog::CurrentCatalogName, std::vector<std::string>{CurrentVolume}, true, Disk);
        }
        FErased->Name(ResultTable->FieldByName("FolderName")->AsString(),
                      ResultTable->FieldByName("FileName")->AsString());
        return true;
    } catch (const std::exception& E) {
        catalog::ErrorBox(
            Path + "\r\n\r\n" + catalog::FailureText(E, catalog::CatalogDataFolder) +
            "\r\n\r\nThe Catalog Could Not Note That This File Is Erased, So It Was Not Erased.");
        return false;
    }
}

void TDupCleanForm::CommitErasedEntries() {
    if (!FErased) return;
    const std::string Volume = FErased->Volumes().empty() ? std::string() : FErased->Volumes().front();
    try {
        FErased->Commit();
    } catch (const std::exception& E) {
        catalog::ErrorBox(
            catalog::FailureText(E, catalog::CatalogDataFolder) + "\r\n\r\nVolume \"" + Volume +
            "\": The Entries Of The Erased Files Are Partly Removed.  Korvane Finishes Removing "
            "Them When The Catalog Is Next Opened.");
    }
    FErased.reset();
}

void TDupCleanForm::RetrieveNavigateDirBtnClick() {
    std::string Folder = RetrieveDestination->Text();
    if (cataloging::ChooseFolderOnAnyDrive(Folder)) RetrieveDestination->SetText(Folder);
}

// ---- Skipping a disk ----

bool TDupCleanForm::PassCurrentVolume() {
    const std::string Volume = ResultTable->FieldByName("VolumeLabel")->AsString();
    while (!ResultTable->Eof() && ResultTable->FieldByName("VolumeLabel")->AsString() == Volume)
        ResultTable->Next();
    return !ResultTable->Eof();
}

void TDupCleanForm::EraseSkipDiskBtnClick() {
    if (FSkipDiskWorking)
        SkipDisk = true;
    else
        SkipDiskWhileWaiting();
}

void TDupCleanForm::RetrieveSkipDiskBtnClick() {
    EraseSkipDiskBtnClick();
}

void TDupCleanForm::SkipDiskWhileWaiting() {
    {
        TToolBusyCursor Hourglass;
        if (PassCurrentVolume()) {
            PromptForDisk();
            return;
        }
    }
    ResultTable->First();
    LeavePanel();
}

// ---- Working one disk ----

void TDupCleanForm::ButtonsForDisk(bool Working) {
    FSkipDiskWorking = Working;
    WorkSkipFileBtn()->SetVisible(Working);
    WorkSkipFileBtn()->SetEnabled(Working);
    WorkAbortBtn()->SetVisible(Working);
    WorkAbortBtn()->SetEnabled(Working);
    WorkStartBtn()->SetVisible(!Working);
    WorkStartBtn()->SetEnabled(!Working);
    WorkCancelBtn()->SetVisible(!Working);
    WorkCancelBtn()->SetEnabled(!Working);
    WorkSkipDiskBtn()->SetLeft(Working ? WorkStartBtn()->Left() : WorkStartBtn()->Left() - 150);
    WorkDrive()->SetEnabled(!Working);
    if (Retrieving()) {
        RetrieveDestination->SetEnabled(!Working);
        RetrieveNavigateDirBtn->SetEnabled(!Working);
    } else {
        for (TCheckBox* C : {EraseReCatalog, EraseCatalogSubFolders, EraseIgnoreRecycleBin, EraseTempDBInMem})
            C->SetEnabled(!Working);
    }
    CloseBtn->SetEnabled(!Working);
    HelpBtn->SetEnabled(!Working);
}

void TDupCleanForm::StartEraseBtnClick() {
    WorkDisk();
}

void TDupCleanForm::StartRetrieveBtnClick() {
    const std::string Error = RetrieveDestinationError(RetrieveDestination->Text());
    if (!Error.empty()) {
        catalog::ErrorBox(Error);
        return;
    }
    WorkDisk();
}

void TDupCleanForm::WorkDisk() {
    // Back at the prompt of the volume being worked (the wrong disk in the drive), what was
    // erased from it still counts for cataloguing it again.
    const std::string Volume0 = ResultTable->FieldByName("VolumeLabel")->AsString();
    if (Volume0 != CurrentVolume) ErasedOnDisk = false;
    SkipDisk = Abort = false;
    YesToAll = NoToAll = false;
    CurrentVolume = Volume0;
    ButtonsForDisk(true);
    TToolBusyCursor Hourglass;
    // Every name a delete or an overwrite takes for a moment is noted, so that a run cut short
    // leaves nothing unnamed.
    const platform::TLeftFileNotes Notes(catalog::LeftFileNotesFolder());
    TField* Tagged = ResultTable->FieldByName("Tagged");
    TField* Volume = ResultTable->FieldByName("VolumeLabel");
    auto EndDisk = [this] {
        // The erased files' entries leave the catalog whatever is answered about cataloguing the disk
        // again, and before it is (the volume is the removal's until then).
        CommitErasedEntries();
        if (!Abort && ErasedOnDisk && !Retrieving() && EraseReCatalog->Checked()) RecatalogDisk();
    };
    // Nothing of a volume is touched before the user named its drive and the disk there is the
    // catalogued one; else the prompt for this row's volume comes back.
    auto DiskReady = [this] {
        if (!FDriveNamed) {
            catalog::ErrorBox(
                "The Disk Cataloged Under \"" + CurrentVolume +
                "\" Has No Record Naming Its Drive.  Choose The Drive That Holds It, Then Start.");
            return false;
        }
        return DiskInDriveIsCurrentVolume();
    };
    auto BackToPrompt = [this] {
        CommitErasedEntries();
        ButtonsForDisk(false);
        ShowDiskPrompt();
    };
    while (!ResultTable->Eof()) {
        if (Tagged->AsBoolean()) {
            if (Volume->AsString() != CurrentVolume || SkipDisk || Abort) {
                EndDisk();
                // Ended by the user, or by a disk passed over that was the last.
                const bool Cancelled = Abort;
                if (SkipDisk && !Abort) {
                    while (!ResultTable->Eof() && Volume->AsString() == CurrentVolume) ResultTable->Next();
                    if (ResultTable->Eof()) Abort = true;
                }
                ButtonsForDisk(false);
                if (Abort) {
                    ResultTable->First();
                    LeavePanel(Cancelled);
                } else {
                    PromptForDisk();
                }
                return;
            }
            if (!DiskReady()) {
                BackToPrompt();
                return;
            }
            const std::string Name = ResultTable->FieldByName("FileName")->AsString();
            RunBegun = true;
            SetInfo(Retrieving() ? "Copying \"" + Name + "\" To Destination" : "Erasing \"" + Name + "\"");
            SkipFile = false;
            int Result;
            if (Retrieving()) {
                auto [Fore, Back] = catalog::GaugeColorPairs[static_cast<size_t>(Random(14))];
                if (Random(2) == 1) std::swap(Fore, Back);
                RetrieveProgressBar->SetForeColor1(Fore);
                RetrieveProgressBar->SetBackColor(Back);
                RetrieveProgressBar->SetMaxValue(100);
                RetrieveProgressBar->SetProgress(0);
                RetrieveProgressPanel->SetVisible(true);
                do Result = RetrieveOneFile();
                while (Result == 2 && DiskInDriveIsCurrentVolume());
                RetrieveProgressPanel->SetVisible(false);
            } else {
                do Result = EraseOneFile();
                while (Result == 2 && DiskInDriveIsCurrentVolume());
            }
            if (Result == 2) {  // another drive was chosen for a missing file, and holds another disk
                BackToPrompt();
                return;
            }
            if (Result == 0) {
                TDiskTally& Done = RunTally[CurrentVolume];
                ++Done.Files;
                Done.Bytes += RowBytes();
                UntagResultRow();
                ShowCleanupCounters();
                if (!Retrieving()) ErasedOnDisk = ErasedInOperation = true;
            }
        }
        WorkInfo()->SetCaption("");
        ResultTable->Next();
        Application->ProcessMessages();
    }
    EndDisk();
    ButtonsForDisk(false);
    ResultTable->First();
    WorkInfo()->Font().SetSize(10);
    LeavePanel(Abort);
}

// ---- One file ----

int TDupCleanForm::EraseOneFile() {
    // The catalogued name reaches its own file or none: never a case twin, never another name
    // it happens to spell.
    platform::TExactNames ExactNames;
    FKeptCopy.reset();
    const std::string Path = std::string(1, WorkDriveLetter()) + ":" +
                             WithBackslash(ResultTable->FieldByName("FolderName")->AsString()) +
                             ResultTable->FieldByName("FileName")->AsString();
    if (platform::GetFileAttributes(Path) != platform::INVALID_FILE_ATTRIBUTES) {
        // The file as it is when checked and asked about is the one that may go, and only while
        // the name holds it unchanged, up to the delete itself.
        platform::TFileIdentity Agreed;
        const bool Seen = platform::GetFileIdentity(Path, Agreed);
        if (CheckBeforeErase(Path) != 0) return 1;
        // Named before it goes; named still when it stays, its entry stays all the same (the removal
        // passes over a file still on its disk).
        if (!NameErasedFile(Path)) return 1;
        const auto Unname = [this] {
            const uint32_t Error = platform::GetLastError();
            try {
                FErased->Unname(ResultTable->FieldByName("FolderName")->AsString(),
                                ResultTable->FieldByName("FileName")->AsString());
            } catch (const std::exception&) {
            }
            platform::SetLastError(Error);
        };
        // The kept copy this erase rests on is looked at the last moment before the file goes: its
        // name must still hold the very file compared.
        std::string KeptGone;
        const auto KeptStill = [&] {
            if (FKeptCopy) KeptGone = KeptCopyChange(FKeptCopy->Path, FKeptCopy->Read);
            return KeptGone.empty();
        };
        // The copy is noted with the file's private name: a delete cut short is finished only while
        // it is still whole.
        platform::TGuardedResult Erased =
            Seen ? platform::DeleteFileIfSame(Path, Agreed, KeptStill, FKeptCopy ? &FKeptCopy->Note : nullptr)
                 : platform::TGuardedResult::Failed;
        if (Erased == platform::TGuardedResult::Changed && !KeptGone.empty()) {
            const TKeptCopy Kept = *FKeptCopy;
            FKeptCopy.reset();
            if (!AskEraseLastCopy(Path, KeptCopyText(Kept.Volume, Kept.Path, KeptGone))) {
                Unname();
                return 1;
            }
            // The last look may have come with the file under its private name, put back since:
            // those renames alone changed it (its change time), nothing else may have.
            platform::TFileIdentity Back;
            if (platform::GetFileIdentity(Path, Back) && Back.SameFile(Agreed) && Back.Size == Agreed.Size &&
                platform::FileTimeToUInt64(Back.LastWrite) == platform::FileTimeToUInt64(Agreed.LastWrite))
                Agreed = Back;
            Erased = platform::DeleteFileIfSame(Path, Agreed);
        }
        if (Erased == platform::TGuardedResult::Changed) {
            Unname();
            catalog::ErrorBox(Path +
                              "\r\n\r\nThis File Was Changed After It Was Checked, So It Was Not Erased.");
            return 1;
        }
        if (Erased == platform::TGuardedResult::Done) {
            if (Mode == 0) {
                const int32_t Self = ResultTable->FieldByName("AutoInc")->AsInteger();
                for (auto& [Key, Rows] : FGroups)
                    for (TGroupRow& Row : Rows)
                        if (Row.Row == Self) Row.Erased = true;
            }
            return 0;
        }
        const uint32_t Error = platform::GetLastError();
        const std::vector<std::string> Taken = platform::PrivateNamesTaken();
        Unname();
        // The file is moved to a name of Korvane's own before it goes: files of those names are
        // named when they are in the way.
        catalog::ErrorBox("Unable To Erase The File:\r\n\r\n" + Path +
                              (Taken.empty() ? ReasonText(Error)
                                             : "\r\n\r\nIt Is Moved To A Name Of Korvane's Own Before It Is "
                                               "Erased, And Every Such Name Tried Is Taken In Its Folder (" +
                                                   Taken.front() + " To " + Taken.back() + ")."),
                          false);
        return 1;
    }
    if (cataloging::NameWasConverted(Path)) {
        catalog::ErrorBox(Path + "\r\n\r\n" + cataloging::kConvertedNameText);
        return 1;
    }
    std::unique_ptr<TSourceFileNotFoundForm> Missing(new TSourceFileNotFoundForm(Application));
    Missing->SetCaption("File Not Found");
    Missing->WhatFile->SetCaption(Path);
    Missing->NewDrive->SetDrive(WorkDriveLetter());
    platform::MessageBeep(platform::MB_ICONHAND);
    const TModalResult Answer = Missing->ShowModal();
    if (Answer == mrRetry && Missing->NewDrive->Drive())
        EraseDriveSelect->SetDrive(Missing->NewDrive->Drive());
    return MissingAnswer(Answer, Abort, SkipDisk);
}

int TDupCleanForm::RetrieveOneFile() {
    // The destination as the user typed it may differ in case from its folders: it is taken in
    // their own spelling, so that under the exact names below only the file name must match.
    // The destination is resolved once (a link the user typed is followed then) and every file
    // goes through the folder opened then; a destination typed anew is opened anew.
    if (!FDestination.IsOpen() || FDestinationText != RetrieveDestination->Text()) {
        FDestinationText = RetrieveDestination->Text();
        FDestination.Open(FDestinationText);
    }
    const std::string Destination = FDestination.IsOpen() ? FDestination.Path() : FDestinationText;
    platform::TExactNames ExactNames;
    const std::string Name = ResultTable->FieldByName("FileName")->AsString();
    const std::string Source = std::string(1, WorkDriveLetter()) + ":" +
                               WithBackslash(ResultTable->FieldByName("FolderName")->AsString()) + Name;
    if (platform::GetFileAttributes(Source) == platform::INVALID_FILE_ATTRIBUTES) {
        if (cataloging::NameWasConverted(Source)) {
            catalog::ErrorBox(Source + "\r\n\r\n" + cataloging::kConvertedNameText);
            return 1;
        }
        std::unique_ptr<TSourceFileNotFoundForm> Missing(new TSourceFileNotFoundForm(Application));
        Missing->WhatFile->SetCaption(Source);
        Missing->NewDrive->SetDrive(WorkDriveLetter());
        platform::MessageBeep(platform::MB_ICONHAND);
        const TModalResult Answer = Missing->ShowModal();
        if (Answer == mrRetry && Missing->NewDrive->Drive())
            RetrieveDriveSelect->SetDrive(Missing->NewDrive->Drive());
        return MissingAnswer(Answer, Abort, SkipDisk);
    }
    if (!FDestination.IsOpen()) {
        std::unique_ptr<TTargetFolderDoesntExistForm> Folder(new TTargetFolderDoesntExistForm(Application));
        Folder->WhatFolder->SetCaption(Destination);
        Folder->NewFolder->SetText(Destination);
        platform::MessageBeep(platform::MB_ICONHAND);
        const TModalResult Answer = Folder->ShowModal();
        if (Answer == mrRetry) RetrieveDestination->SetText(Folder->NewFolder->Text());
        return MissingAnswer(Answer, Abort, SkipDisk);
    }
    const std::string Target = WithBackslash(Destination) + Name;
    const TCopyTargetCheck Check = CheckCopyTarget(Source, FDestination.Handle(), Name, FWrittenFiles);
    if (Check.State == TCopyTarget::Exists && !FNotesWritable) {
        // A file replaced is first noted in the program's folder, so that a run cut short can be
        // settled; without the note nothing is replaced.
        catalog::ErrorBox(Target +
                          "\r\n\r\nThis File Already Exists In The Target Folder, And It Was Not "
                          "Overwritten: Korvane Notes Each File It Replaces In Its Own Folder (" +
                          catalog::ProgramFolder +
                          ") Before It Replaces It, And May Not Write There.  Files New To The Target Folder "
                          "Are Copied.");
        return 1;
    }
    const platform::TFileIdentity* Replacing = nullptr;
    if (!CopyTargetAccepted(Check, Name, Target, NoToAll, YesToAll, Replacing)) return 1;
    if (SkipFile || SkipDisk || Abort) return 1;
    TFileCopyJob Job;
    Job.Hooks.Cancelled = [this] { return SkipFile || SkipDisk || Abort; };
    Job.Hooks.Progress = [this](int Percent) {
        RetrieveProgressBar->SetProgress(Percent);
        Application->ProcessMessages();
    };
    Job.Replacing = Replacing;
    Job.TargetFolder = FDestination.Handle();
    const TFileCopyResult Result = CopyFileInBlocks(Source, Target, Job);
    if (Result == TFileCopyResult::Cancelled) return 1;
    if (Result == TFileCopyResult::TargetChanged) {
        catalog::ErrorBox(TargetChangedText(Target, Job.KeptAs));
        return 1;
    }
    if (Result != TFileCopyResult::Copied) {
        catalog::ErrorBox(
            FileCopyFailureText(Result, Source, Target, Job.Error, false, Replacing != nullptr));
        return 1;
    }
    FWrittenFiles.Add(Job.Written);
    Application->ProcessMessages();
    framework::Sleep(150);
    return 0;
}

// ---- Cataloguing an erased disk again ----

void TDupCleanForm::RecatalogDisk() {
    const char Letter = WorkDriveLetter();
    cataloging::TCatalogRunRequest Request;
    Request.Fields.FromCleanupTool = true;
    Request.Fields.DriveLetter = Letter;
    Request.Fields.StartFolder = std::string(1, Letter) + ":\\";
    Request.Fields.Recurse = EraseCatalogSubFolders->Checked();
    Request.Fields.IgnoreRecycleBin = EraseIgnoreRecycleBin->Checked();
    Request.Fields.KeepInMemory = EraseTempDBInMem->Checked();
    Request.Fields.StatsOnly = false;
    Request.Caption = "Cataloging Disk In Drive " + std::string(1, Letter);
    Request.PauseAfter = ErasePause->Checked();
    cataloging::RunCatalogDisk(Request, this);
}

}  // namespace tools
