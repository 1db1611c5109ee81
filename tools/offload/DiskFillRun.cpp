// The copy or move run of the offload window: disk after disk, the target is checked and read,
// tagged files are put into its root by best fit until it is full, its free space is remembered
// and it is catalogued again.
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "catalog/CatalogOperations.h"
#include "catalog/FormParts.h"
#include "catalog/Globals.h"
#include "catalog/RemovedEntries.h"
#include "cataloging/dialogs/FileNotFoundForm.h"
#include "cataloging/run/CatalogProgressForm.h"
#include "controls/kit/CoolGauge.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Seams.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/ComCtrls.h"
#include "framework/stdctrls/Dialogs.h"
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
#include "tools/offload/DiskFillForm.h"
#include "tools/offload/DiskFillRunForms.h"

namespace tools {

using namespace framework;

namespace {

// These markers stand in Target.Label in place of a real label. Code that needs a true label
// compares against both first.
constexpr const char* kNoLabelMarker = "< No Label >";
constexpr const char* kErrorLabelMarker = "< Error >";

// The count passes through a double, which is exact up to 2^53.
std::string OffloadRunCount(int64_t N) {
    return FormatFloat("###,###,###,###,##0", static_cast<double>(N));
}

// The volumes of the catalog with an entry that Chosen picks, in label order.
std::vector<std::string> OffloadVolumesListing(const std::string& Catalog,
                                               const std::function<bool(dbsql::TDbTable&)>& Chosen) {
    // The set drops repeated labels and supplies the order.
    std::set<std::string> Labels;
    dbsql::TDbTable Entries(nullptr);
    Entries.SetDatabaseName(catalog::CatalogDataFolder);
    Entries.SetTableName(Catalog + "_CAT");
    Entries.Open();
    for (Entries.First(); !Entries.Eof(); Entries.Next())
        if (Chosen(Entries)) Labels.insert(Entries.FieldByName("VolumeLabel")->AsString());
    Entries.Close();
    return {Labels.begin(), Labels.end()};
}

// The free bytes of a drive as the system reports them now; -1 when they cannot be read.
int64_t OffloadDriveFree(char Drive) {
    uint64_t Avail = 0, Total = 0, Free = 0;
    // Asks for the disk's total free bytes, the same figure that ReadTargetDiskInfo stores.
    if (!platform::GetDiskFreeSpaceEx(std::string(1, Drive) + ":\\", &Avail, &Total, &Free)) return -1;
    return static_cast<int64_t>(Free);
}

}  // namespace

// Runs one round per target disk: prompt, read the disk, transfer files until the disk loop stops,
// settle the moved files' catalog entries, then catalogue the target if wanted. The rounds end
// when the prompt is cancelled, no tagged file remains or the source folder is lost. The state
// reset before the loop covers the whole run, the state reset inside it one disk.
void TDiskFillForm::CopyBtnClick(bool Move) {
    if (List.TaggedFiles == 0) {
        catalog::ErrorBox("No Files Have Been Tagged");
        return;
    }
    MoveMode = Move;
    // What an earlier run cut short left under names of its own is settled, and said, first; this
    // run's deletes and overwrites note theirs.
    catalog::SettleLeftFilesAndTell([](const std::string& Left) { catalog::ErrorBox(Left, false); });
    const platform::TLeftFileNotes Notes(catalog::LeftFileNotesFolder());
    SourceListChanged = false;
    RunTally.clear();
    RunSourcesKept = 0;
    RunPassedOver.clear();
    SourceFolderLost = false;
    WrittenFiles.Clear();
    // FindBestFitFile walks the fill slots and does not check the flag itself, so the order has to
    // be current before the first transfer.
    if (List.FillOrderStale) List.BuildFillOrder();
    std::unique_ptr<TDiskFillPromptForm> PromptOwner(new TDiskFillPromptForm(Application, *this));
    std::unique_ptr<TDiskFillCopyForm> CopyOwner(new TDiskFillCopyForm(Application));
    // Other methods reach the two forms through these plain pointers, while the unique_ptrs here
    // own them. Both pointers are set back to null before the owners go out of scope.
    Prompt = PromptOwner.get();
    CopyForm = CopyOwner.get();
    if (MoveMode) {
        CopyForm->SetCaption("Move Files");
        CopyForm->CancelBtn->SetCaption("&Cancel Move Operation");
    }
    for (;;) {
        // Cleared for each round, so that a recommendation followed for one disk does not skip the
        // empty check of the next.
        RecommendedDiskChosen = false;
        if (Prompt->ShowModal() != mrOk) break;
        Target.Drive =
            static_cast<char>(std::toupper(static_cast<unsigned char>(Prompt->TargetDrive->Drive())));
        // From here on an exception has to undo the disabled window, the open folders and the
        // changed tags before it leaves.
        try {
            if (ReadTargetDiskInfo()) {
                char Serial[16];
                // Each half of the serial number is printed as four hex digits: 0x1A2B3C4D shows
                // as "1A2B-3C4D".
                std::snprintf(Serial, sizeof Serial, "%04X-%04X", Target.Serial >> 16,
                              Target.Serial & 0xFFFF);
                CopyForm->TargetDrive->SetCaption(std::string(1, Target.Drive) + ":");
                CopyForm->VolumeLabel->SetCaption(Target.Label);
                CopyForm->SerialNumber->SetCaption(Serial);
                CopyForm->ClusterSize->SetCaption(OffloadRunCount(Target.ClusterSize));
                CopyForm->Capacity->SetCaption(OffloadRunCount(Target.Capacity));
                CopyForm->FreeSpace->SetCaption(OffloadRunCount(Target.FreeBytes));
                CopyForm->TaggedFiles->SetCaption(OffloadRunCount(List.TaggedFiles));
                CopyForm->TaggedBytes->SetCaption(OffloadRunCount(List.TaggedBytes));
                CopyForm->Show();
                // The transfer processes window messages all the time; with this window disabled,
                // the user cannot change the list or start a second run in the middle of it.
                SetEnabled(false);
                Application->ProcessMessages();
                SomethingTransferred = false;
                MovedNames.clear();
                // A "to all" answer about overwriting holds for one disk only.
                NoToAll = YesToAll = false;
                // The list's folder is taken once for the whole run, and each disk's root once for
                // the disk: what their paths reach later is never written or deleted.
                if (!SourceFolder.IsOpen() && !HoldListFolder("No More Files Are Taken From It."))
                    SourceFolderLost = true;
                const std::string Root = std::string(1, Target.Drive) + ":\\";
                if (!SourceFolderLost && !TargetFolder.Open(Root)) {
                    catalog::ErrorBox(Root + "\r\n\r\nError Opening Destination File For Output" +
                                      ReasonText(platform::GetLastError()));
                    // Zero free bytes keep the transfer loop from starting; the round still ends
                    // in the regular way, and the user can choose another disk.
                    Target.FreeBytes = 0;
                }
                // Each call of TransferNextFile either sets FreeBytes to 0 or untags a file, so
                // this loop comes to an end.
                while (!CopyForm->CancelRequested && Target.FreeBytes > 0 && List.TaggedFiles > 0 &&
                       !SourceFolderLost)
                    TransferNextFile();
                // Closed before the target is catalogued; the source folder stays open for the
                // next disk.
                TargetFolder.Close();
                // The free space is remembered under the disk's label, so a disk without a
                // readable one is left out.
                if (Target.Label != kNoLabelMarker && Target.Label != kErrorLabelMarker) {
                    const int64_t Free = OffloadDriveFree(Target.Drive);
                    if (Free >= 0) Squelch.RememberDiskFree(Target.Label, Free);
                }
                // The moved files' source entries go whether or not the target is catalogued, and
                // before it is; until its cataloguing is over, the removal's record says where the
                // files went.
                const bool CatalogTarget = SomethingTransferred && Prompt->CatalogAfter->Checked();
                // Called after a copy as well, where no name was noted; it then only clears the
                // state kept per disk.
                ForgetMovedSources(CatalogTarget);
                if (CatalogTarget) {
                    RecatalogTargetDisk();
                    // Runs whatever RecatalogTargetDisk returned, since the wait ends with the
                    // cataloguing, successful or not.
                    EndMovedFilesWait();
                }
                MovedNames.clear();
            }
        } catch (...) {
            // The files named here may already be erased from the source, so removing their
            // entries is still attempted before the exception goes on.
            if (FMovedEntries) {
                try {
                    FMovedEntries->Commit();
                } catch (const std::exception&) {
                    // Left to the next opening, which removes what the record names.
                }
                FMovedEntries.reset();
            }
            // Its records stay: the next opening says where the files went.
            FAwaitingTarget.reset();
            TargetFolder.Close();
            SourceFolder.Close();
            SetEnabled(true);
            CopyForm->Hide();
            // Files passed over were untagged only to keep them from being chosen again; the user
            // gets their tags back even when the run fails.
            for (const int32_t N : RunPassedOver) List.SetTagged(N, true);
            RunPassedOver.clear();
            // The forms are destroyed as the exception leaves this method, so the pointers must
            // not outlive them.
            Prompt = nullptr;
            CopyForm = nullptr;
            throw;
        }
        SetEnabled(true);
        CopyForm->Hide();
        // Files passed over count as untagged here, so a run in which only such files are left
        // ends without another prompt.
        if (List.TaggedFiles == 0 || SourceFolderLost) break;
    }
    Prompt = nullptr;
    CopyForm = nullptr;
    SourceFolder.Close();
    // Has to come before the list is refreshed: RunPassedOver holds record numbers, which mean
    // nothing once the records are rebuilt.
    for (const int32_t N : RunPassedOver) List.SetTagged(N, true);
    RunPassedOver.clear();
    if (SourceListChanged) UpdateFileListKeepingTags();
    // Comes last, because the report counts the files still tagged, including those tagged again
    // just above.
    ReportRun();
}

// Carries the tags across UpdateFileList by file name, as a file may get another record number. A
// name that is no longer listed simply drops out.
void TDiskFillForm::UpdateFileListKeepingTags() {
    std::set<std::string> StillTagged;
    for (int32_t N = 1; N <= List.Count(); ++N)
        if (List.Rec(N).Tagged) StillTagged.insert(List.Rec(N).Name);
    UpdateFileList();
    // Only adds tags; a file that was not tagged before keeps whatever state UpdateFileList gave
    // it.
    for (int32_t N = 1; N <= List.Count(); ++N)
        if (StillTagged.count(List.Rec(N).Name) != 0) List.SetTagged(N, true);
    TagsChanged();
}

void TDiskFillForm::ReportRun() {
    // Files and bytes are summed over the tallies that TransferNextFile keeps per disk label,
    // where only completed copies are entered.
    const int64_t Files = TallyFiles(RunTally);
    std::string Text = MoveMode ? "Move Finished: " : "Copy Finished: ";
    if (Files == 0) {
        Text += MoveMode ? "No File Was Moved." : "No File Was Copied.";
    } else {
        int Disks = 0;
        for (const auto& [Disk, T] : RunTally)
            if (T.Files > 0) ++Disks;
        Text += CountOf(Files, "File", "Files") + " (" + CountOf(TallyBytes(RunTally), "Byte", "Bytes") +
                ") " + (MoveMode ? "Moved" : "Copied") + " To " + CountOf(Disks, "Disk", "Disks") + ".";
    }
    // Counts the files of a move that were copied but whose source stayed: the catalog note
    // failed, the source had changed, or erasing it failed.
    if (RunSourcesKept > 0)
        Text += "  " + CountOf(RunSourcesKept, "Source File Was", "Source Files Were") + " Not Erased.";
    if (List.TaggedFiles > 0)
        Text += "  " + CountOf(List.TaggedFiles, "File Stays", "Files Stay") + " Tagged.";
    RunMessage->SetCaption(Text);
}

// Fills Target step by step and returns false, after a message, as soon as a needed figure cannot
// be read. Serial number and label are optional and get a substitute value; capacity, free space
// and cluster size are required. On false the caller goes back to the prompt, and Target may be
// partly filled.
bool TDiskFillForm::ReadTargetDiskInfo() {
    // A recommended disk may already hold files, so it is not asked about; a false from the check
    // means that the user declined.
    if (!RecommendedDiskChosen && !CheckTargetEmpty()) return false;
    const std::string Letter(1, Target.Drive);
    const std::string Root = Letter + ":\\";
    try {
        // Stays 0 when the volume gives no serial number, rather than keeping that of the previous
        // disk.
        Target.Serial = 0;
        uint32_t Serial = 0;
        if (platform::GetVolumeInformation(Root, nullptr, &Serial, nullptr, nullptr, nullptr))
            Target.Serial = Serial;
        std::string Label;
        // A try of its own, so that a failing label query leaves a marker and the disk can still
        // be used.
        try {
            if (platform::GetVolumeInformation(Root, &Label, nullptr, nullptr, nullptr, nullptr)) {
                // Cuts the label at its first NUL; without one, find returns npos and the whole
                // text is kept.
                Label = Label.substr(0, Label.find('\0'));
                // Trimming only decides whether the label is blank; the label itself is kept with
                // its spaces.
                Target.Label = Trim(Label).empty() ? kNoLabelMarker : Label;
            } else {
                Target.Label = kNoLabelMarker;
            }
        } catch (const std::exception&) {
            Target.Label = kErrorLabelMarker;
        }
        // The size and the free space are two questions to the drive, each with its own message.
        uint64_t Total = 0, Free = 0;
        if (!platform::GetDiskFreeSpaceEx(Root, nullptr, &Total, nullptr)) {
            catalog::ErrorBox("Error Determining Disk Size (Drive " + Letter + ":)", false);
            return false;
        }
        Target.Capacity = static_cast<int64_t>(Total);
        if (!platform::GetDiskFreeSpaceEx(Root, nullptr, nullptr, &Free)) {
            catalog::ErrorBox("Error Determining Disk Free Space (Drive " + Letter + ":)", false);
            return false;
        }
        Target.FreeBytes = static_cast<int64_t>(Free);
        uint32_t SectorsPerCluster = 0, BytesPerSector = 0, FreeClusters = 0, TotalClusters = 0;
        if (!platform::GetDiskFreeSpace(Root, &SectorsPerCluster, &BytesPerSector, &FreeClusters,
                                        &TotalClusters)) {
            catalog::ErrorBox("Error Determining Disk Cluster Size (Drive " + Letter + ":)", false);
            return false;
        }
        // The cast makes the product 64 bits wide. 8 sectors of 512 bytes give clusters of 4096.
        Target.ClusterSize = static_cast<int64_t>(SectorsPerCluster) * BytesPerSector;
        return true;
    } catch (const std::exception& e) {
        catalog::ErrorBox(
            catalog::WithReason(
                "An Error Occurred While Reading Disk Summary Information (Drive " + Letter + ":)", e,
                catalog::CatalogDataFolder),
            false);
        return false;
    }
}

// True when the root is empty or the user accepts the disk in the form. The form is given the
// identities of the list's folder and files, which tell a source file apart even when it is
// reached by another path.
bool TDiskFillForm::CheckTargetEmpty() {
    if (TargetRootEmpty(Target.Drive)) return true;
    std::unique_ptr<TDiskFillNotEmptyForm> Form(new TDiskFillNotEmptyForm(Application));
    Form->ShowDrive(Target.Drive);
    if (ListFolderKnown) Form->Sources.push_back(ListFolderId);
    for (int32_t N = 1; N <= List.Count(); ++N) {
        platform::TFileIdentity File;
        // A file whose identity cannot be read is left out of Sources without a message.
        if (platform::GetFileIdentity(FolderPath() + List.Rec(N).Name, File)) Form->Sources.push_back(File);
    }
    return Form->ShowModal() == mrOk;
}

// Does one step of the disk loop: measures the free space, picks a file, copies it and, in a move,
// erases the source. Setting Target.FreeBytes to 0 is how it tells CopyBtnClick that this disk is
// finished, whether it is full, unreadable or cancelled.
void TDiskFillForm::TransferNextFile() {
    // The names come from the disk: each reaches its own file or none, never a case twin.
    platform::TExactNames ExactNames;
    // Asked of the drive again for each file, because cluster rounding and other programs make a
    // running subtraction drift from the real figure.
    Target.FreeBytes = OffloadDriveFree(Target.Drive);
    // The cluster size is a divisor below, so zero has to be caught here.
    if (Target.FreeBytes < 0 || Target.ClusterSize <= 0) {
        Target.FreeBytes = 0;
        return;
    }
    // The division rounds down, as a partly free cluster holds no file: 10000 free bytes in
    // clusters of 4096 are 2 clusters, and a file of 8193 bytes, needing 3, is not a candidate.
    const int32_t Position = List.FindBestFitFile(Target.FreeBytes / Target.ClusterSize, Target.ClusterSize,
                                                  [] { Application->ProcessMessages(); });
    if (Position == -1) {
        Target.FreeBytes = 0;
        return;
    }
    // FindBestFitFile returns a place in the fill order; tags and file data need the record number
    // stored at that place.
    const int32_t N = List.Rec(Position).FillSlot;
    // A copy, so that name and size stay fixed while window messages are processed during the
    // transfer.
    const TDiskFillFileRec Rec = List.Rec(N);
    CopyForm->FileOperation->Font().SetSize(10);
    CopyForm->FileOperation->SetCaption(std::string(MoveMode ? "Moving " : "Copying ") + Rec.Name + " To " +
                                        std::string(1, Target.Drive) + ":\\");
    // The width is measured with the larger font, set just before; only a caption too wide for it
    // gets the smaller one.
    if (CopyForm->FileOperation->Canvas().TextWidth(CopyForm->FileOperation->Caption()) >
        CopyForm->FileOperation->Width())
        CopyForm->FileOperation->Font().SetSize(8);
    CopyForm->FileSize->SetCaption("Filesize Is " + OffloadRunCount(Rec.Size) + " Bytes");
    CopyForm->StatusProgressBar->SetProgress(0);
    CopyForm->StatusPanel->SetVisible(true);
    Application->ProcessMessages();
    platform::TFileIdentity Copied;
    // CopyOneFile returns 0 for copied, 1 to stop with this disk, 2 for a file passed over and 3
    // for a source that could not be reached.
    const int Result = CopyOneFile(Rec.Name, &Copied);
    CopyForm->StatusPanel->SetVisible(false);
    Application->ProcessMessages();
    // The file keeps its tag, so it is a candidate again on the next disk.
    if (Result == 1) {
        Target.FreeBytes = 0;
    } else {
        // A file that could not be reached (3) is left out; the disk goes on with the others.
        List.SetTagged(N, false);
        // Remembered for tagging again after the run; an unreachable file (3) stays untagged.
        if (Result == 2) RunPassedOver.push_back(N);
        if (Result != 3) SomethingTransferred = true;
        if (Result == 0) {
            TDiskTally& Done = RunTally[Target.Label];
            ++Done.Files;
            Done.Bytes += Rec.Size;
        }
        // The catalog's note has to exist before the source is erased. If the run breaks off in
        // between, the record still names the file; if the note fails, nothing is erased.
        if (MoveMode && Result == 0 && !NameMovedSource(Rec.Name)) {
            ++RunSourcesKept;  // the user was told: the source stays
        } else if (MoveMode && Result == 0) {
            // Copied carries the identity of the file that was read, so that another file that has
            // since taken the name is not erased in its place.
            switch (DeleteCopiedSource(SourceFolder.Handle(), Rec.Name, Copied)) {
                case TSourceDeleteResult::Deleted:
                    // Only the totals are lowered. The record stays in the list, because removing
                    // it would shift the record numbers held by the fill slots and RunPassedOver;
                    // CopyBtnClick refreshes the list after the run.
                    --List.FilesInList;
                    List.BytesInList -= Rec.Size;
                    SourceListChanged = true;
                    MovedNames.push_back(Rec.Name);
                    break;
                case TSourceDeleteResult::Changed:
                    // The source stays on its disk, so its catalog entry must not be removed.
                    UnnameMovedSource(Rec.Name);
                    ++RunSourcesKept;
                    catalog::ErrorBox(SourceChangedText(Rec.Name));
                    break;
                case TSourceDeleteResult::Failed:
                    // Runs before the message is built, which works only because UnnameMovedSource
                    // puts the last error code back.
                    UnnameMovedSource(Rec.Name);
                    ++RunSourcesKept;
                    catalog::ErrorBox("Error Erasing " + Rec.Name + ReasonText(platform::GetLastError()));
                    break;
            }
        }
        // Measured again after the copy, both for the display and for the loop condition in
        // CopyBtnClick.
        Target.FreeBytes = OffloadDriveFree(Target.Drive);
        if (Target.FreeBytes < 0) Target.FreeBytes = 0;
    }
    CopyForm->FileOperation->Font().SetSize(10);
    CopyForm->FileOperation->SetCaption("");
    CopyForm->FileSize->SetCaption("");
    CopyForm->FreeSpace->SetCaption(OffloadRunCount(Target.FreeBytes));
    CopyForm->TaggedFiles->SetCaption(OffloadRunCount(List.TaggedFiles));
    CopyForm->TaggedBytes->SetCaption(OffloadRunCount(List.TaggedBytes));
    TagsChanged();
}

// Copies one file of the list's folder into the target's root and shows its own error messages.
// The result decides how the run goes on: 0 copied, 1 stops this disk, 2 passes over the file
// until the end of the run, 3 drops it as unreachable.
int TDiskFillForm::CopyOneFile(const std::string& Name, platform::TFileIdentity* Copied) {
    // Named where the list's folder really lies (the user may have opened it through a link).
    const std::string Source = SourceFolder.Path() + Name;
    // Looks the name up through the open folder handle, not through the path, which may lead
    // elsewhere by now.
    if (platform::GetFileAttributesIn(SourceFolder.Handle(), Name) == platform::INVALID_FILE_ATTRIBUTES) {
        // Saved at once, since the identity query below may replace the last error.
        const uint32_t Error = platform::GetLastError();
        platform::TFileIdentity FolderId;
        // A file gone with its folder: the folder's path reaches it no more.
        const bool Reached = platform::GetFileIdentity(SourceFolder.Path(), FolderId);
        // The path has to lead to the very folder that was listed; another folder put in its place
        // under the same name counts as lost.
        if (!Reached || !FolderId.SameFile(ListFolderId)) {
            // Every other file would be missed as well: said once, and the run ends.
            SourceFolderLost = true;
            catalog::ErrorBox(
                FolderPath() +
                "\r\n\r\nThe Folder Of The Listed Files Can No Longer Be Reached By Its Name (It "
                "Was Moved, Removed Or Replaced By A Link), So No More Files Are Taken From It." +
                ReasonText(Error));
            return 1;
        }
        // The list's folder is still in place, so only this file is missing. The text depends on
        // whether its name was converted, in which case the listed name may not be the one on the
        // disk.
        catalog::ErrorBox(Name + "\r\n\r\n" +
                          FileCopyErrorText(cataloging::NameWasConverted(Source)
                                                ? TFileCopyResult::SourceNameConverted
                                                : TFileCopyResult::SourceMissing));
        return 3;
    }
    const std::string TargetPath = std::string(1, Target.Drive) + ":\\" + Name;
    // WrittenFiles holds the identities of the files this run has already written, so that the
    // check can recognise a target that is one of them.
    const TCopyTargetCheck Check = CheckCopyTarget(Source, TargetFolder.Handle(), Name, WrittenFiles);
    if (Check.State == TCopyTarget::Exists && !catalog::LeftFileNotesWritable()) {
        // A file replaced is first noted in the program's folder, so that a run cut short can be
        // settled; without the note nothing is replaced (the disk goes on, as after a No).
        catalog::ErrorBox(TargetPath +
                          "\r\n\r\nThis File Already Exists In The Target Folder, And It Was Not "
                          "Overwritten: Korvane Notes Each File It Replaces In Its Own Folder (" +
                          catalog::ProgramFolder +
                          ") Before It Replaces It, And May Not Write There.  Files New To The Target Folder "
                          "Are Copied.");
        return 2;
    }
    const platform::TFileIdentity* Replacing = nullptr;
    // May ask the user and takes the "to all" answers given earlier for this disk. Replacing stays
    // null for a new file and otherwise says which existing file may be overwritten.
    if (!CopyTargetAccepted(Check, Name, TargetPath, NoToAll, YesToAll, Replacing)) return 2;
    Application->ProcessMessages();
    // A cancel clicked while the question was open is honoured here, before anything is written.
    if (CopyForm->CancelRequested) return 1;
    TFileCopyJob Job;
    // Processing messages inside this hook is what lets a click on the Cancel button take effect
    // during a long copy.
    Job.Hooks.Cancelled = [this] {
        Application->ProcessMessages();
        return CopyForm->CancelRequested;
    };
    Job.Hooks.Progress = [this](int Percent) { CopyForm->StatusProgressBar->SetProgress(Percent); };
    Job.Replacing = Replacing;
    Job.Copied = Copied;
    // The copy works through the folder handles held open; the two paths alone could be redirected
    // while the run goes on.
    Job.SourceFolder = SourceFolder.Handle();
    Job.TargetFolder = TargetFolder.Handle();
    const TFileCopyResult Result = CopyFileInBlocks(Source, TargetPath, Job);
    if (Result == TFileCopyResult::Cancelled) return 1;
    if (Result == TFileCopyResult::TargetChanged) {
        // Like a declined overwrite: the disk goes on, and the user knows where the copy is.
        catalog::ErrorBox(TargetChangedText(
            TargetPath, Job.KeptAs.empty() ? std::string()
                                           : std::string(1, Target.Drive) + ":\\" +
                                                 Job.KeptAs.substr(Job.KeptAs.rfind('\\') + 1)));
        return 2;
    }
    if (Result != TFileCopyResult::Copied) {
        // These three results concern the source alone, so the target disk remains usable and the
        // run can go on with other files.
        const bool Unreachable = Result == TFileCopyResult::SourceMissing ||
                                 Result == TFileCopyResult::SourceNameConverted ||
                                 Result == TFileCopyResult::SourceOpenFailed;
        // These messages name only the file; the system's reason is added just for a failed open.
        // Other failures get the longer text with both paths.
        if (Unreachable || Result == TFileCopyResult::SameFile)
            catalog::ErrorBox(Name + "\r\n\r\n" + FileCopyErrorText(Result) +
                              (Result == TFileCopyResult::SourceOpenFailed ? ReasonText(Job.Error) : ""));
        else
            catalog::ErrorBox(
                FileCopyFailureText(Result, Source, TargetPath, Job.Error, true, Replacing != nullptr));
        if (Unreachable) return 3;
        // Not copied, but the disk goes on: like a declined overwrite.
        if (Result == TFileCopyResult::SameFile || Result == TFileCopyResult::TargetNameTaken ||
            Result == TFileCopyResult::ReplaceFailed)
            return 2;
        // What remains is treated as a failure of the disk, so no further file is tried on it.
        return 1;
    }
    // Entered only after a complete copy, for the target check of later files, on this disk and on
    // the next.
    WrittenFiles.Add(Job.Written);
    Application->ProcessMessages();
    framework::Sleep(150);
    return 0;
}

// Gives the list's folder in the catalog's form, without drive and closing backslash: "D:\DIR\"
// becomes "\DIR", while "D:\" and "D:" both become "\". The path must begin with a drive letter
// and a colon, as two characters are cut off unchecked.
std::string TDiskFillForm::CatalogFolderName() const {
    std::string FolderName = FolderPath().substr(2);
    if (FolderName.size() > 1 && FolderName.back() == '\\') FolderName.pop_back();
    return FolderName.empty() ? "\\" : FolderName;
}

// Notes in the catalog that a file is about to leave its folder; callers erase the file only after
// true. The first name for a target disk creates FMovedEntries, and later names join the same
// record until ForgetMovedSources commits it. With Erasing set, no destination disk is recorded
// and the error text speaks of erasing.
bool TDiskFillForm::NameMovedSource(const std::string& Name, bool Erasing) {
    const std::string Catalog = catalog::CurrentCatalogName;
    try {
        if (!FMovedEntries) {
            // The source disk, read once per target disk: its label, serial number and whether it tells
            // letter cases apart. Its volumes are those of its serial number (and label, unless it
            // was relabelled), never those of the target disk.
            if (!FMovedSource.Looked) {
                // Resets first and marks the look as done even if the query below fails, so that
                // an unreadable disk is asked only once per target disk.
                FMovedSource = {};
                FMovedSource.Looked = true;
                const std::string Root = FolderPath().substr(0, 2) + "\\";
                uint32_t Flags = 0;
                try {
                    // Read stays false when the query fails, and the code below then works without
                    // label and serial number.
                    FMovedSource.Read = platform::GetVolumeInformation(
                        Root, &FMovedSource.Label, &FMovedSource.Serial, nullptr, &Flags, nullptr);
                } catch (const std::exception&) {
                    FMovedSource.Read = false;
                }
                FMovedSource.Label = Trim(FMovedSource.Label.substr(0, FMovedSource.Label.find('\0')));
                // For an unreadable disk names are compared with exact case, the stricter choice,
                // so that no entry of a similarly named file is taken.
                FMovedSource.CaseSensitive =
                    !FMovedSource.Read || (Flags & platform::FILE_CASE_SENSITIVE_SEARCH) != 0;
            }
            std::vector<std::string> Volumes;
            // Without a serial number no volume can be matched, and the list stays empty;
            // ForgetMovedSources later tells the user about that.
            if (FMovedSource.Read)
                Volumes = catalog::SourceVolumesOfDisk(Catalog, FMovedSource.Label, FMovedSource.Serial,
                                                       Target.Label, Target.Serial);
            catalog::TLeftDisk Disk;
            if (FMovedSource.Read) Disk = {FolderPath()[0], FMovedSource.Label, FMovedSource.Serial};
            // The disk the files go to, so that a move cut short can say where they went.
            const bool Labelled = Target.Label != kNoLabelMarker && Target.Label != kErrorLabelMarker;
            const catalog::TLeftDisk To{Target.Drive, Labelled ? Target.Label : std::string(), Target.Serial};
            FMovedEntries = std::make_unique<catalog::TRemovedEntries>(Catalog, std::move(Volumes),
                                                                       FMovedSource.CaseSensitive, Disk,
                                                                       Erasing ? catalog::TLeftDisk{} : To);
        }
        FMovedEntries->Name(CatalogFolderName(), Name);
        // Entered only once the note has succeeded; UnnameMovedSource and ForgetMovedSources rely
        // on this set to know what is noted.
        FNamedSources.insert(Name);
        return true;
    } catch (const std::exception& E) {
        // Any failure, from creating the record to adding the name, ends here with false, so the
        // source file is kept.
        catalog::ErrorBox(
            FolderPath() + Name + "\r\n\r\n" + catalog::FailureText(E, catalog::CatalogDataFolder) +
            (Erasing ? "\r\n\r\nThe Catalog Could Not Note That This File Is Erased, So It Was "
                       "Not Erased."
                     : "\r\n\r\nThe Catalog Could Not Note That This File Leaves Its Folder, So It "
                       "Was Copied But Not Erased From It."));
        return false;
    }
}

// Takes back a note when the file was not erased after all. A name that was never noted is
// ignored.
void TDiskFillForm::UnnameMovedSource(const std::string& Name) {
    if (!FMovedEntries || FNamedSources.count(Name) == 0) return;
    // Callers report the system's reason for the failed delete after this call, so the error code
    // is saved here and restored at the end.
    const uint32_t Error = platform::GetLastError();
    try {
        FMovedEntries->Unname(CatalogFolderName(), Name);
        FNamedSources.erase(Name);
    } catch (const std::exception&) {
        // Left named, the entry stays all the same: the removal passes over a file still on its
        // disk.
    }
    platform::SetLastError(Error);
}

// Closes the bookkeeping of one target disk: commits the removal of the moved files' entries,
// clears the per-disk state and warns when the catalog may still list those files on the source
// disk. TargetNext says that cataloguing the target follows, in which case the record is kept open
// until EndMovedFilesWait.
void TDiskFillForm::ForgetMovedSources(bool TargetNext) {
    // Names already noted are skipped; the first one that cannot be noted ends the attempt, as its
    // message has been shown.
    for (const std::string& Name : MovedNames)
        if (FNamedSources.count(Name) == 0 && !NameMovedSource(Name)) break;
    const std::string Catalog = catalog::CurrentCatalogName;
    const std::string CleanupAdvice =
        "The Catalog Still Lists The Moved Files On The Source Disk.  Catalog That Disk Again Before Any "
        "Cleanup, Or They Will Show As Duplicates Of Themselves.";
    std::vector<std::string> Volumes;
    if (FMovedEntries) {
        // Read before the record is handed on or released, because the decision about a warning
        // below needs it.
        Volumes = FMovedEntries->Volumes();
        try {
            FMovedEntries->Commit(TargetNext);
        } catch (const std::exception& e) {
            catalog::ErrorBox(catalog::FailureText(e, catalog::CatalogDataFolder) +
                              "\r\n\r\nThe Entries Of The Moved Files Are Partly Removed.  Korvane Finishes "
                              "Removing Them When The Catalog Is Next Opened.");
        }
        // Either way FMovedEntries is empty afterwards, so the next target disk starts a record of
        // its own.
        if (TargetNext)
            FAwaitingTarget = std::move(FMovedEntries);
        else
            FMovedEntries.reset();
    }
    FNamedSources.clear();
    // Copied before the reset, since the messages below still describe this source disk.
    const TMovedSource Source = FMovedSource;
    FMovedSource = {};
    // With matching volumes the removal has dealt with the entries; a warning is needed only when
    // files moved and no volume of the source disk was found.
    if (MovedNames.empty() || !Volumes.empty()) return;
    const std::string Drive = FolderPath().substr(0, 2);
    char SerialText[16];
    std::snprintf(SerialText, sizeof SerialText, "%04X-%04X", Source.Serial >> 16, Source.Serial & 0xFFFF);
    const std::string Disk = "The Source Disk (Drive " + Drive + ", Label \"" + Source.Label +
                             "\", Serial Number " + SerialText + ")";
    // Without label and serial number nothing can be looked up, so the advice is given without
    // checking the catalog.
    if (!Source.Read) {
        catalog::ErrorBox("The Label And Serial Number Of The Source Disk (Drive " + Drive +
                          ") Could Not Be Read.\r\n\r\n" + CleanupAdvice);
        return;
    }
    // Only a catalog that lists the moved files there needs a word: the disk itself may never have
    // been catalogued. The target disk's own volumes are never meant.
    const std::set<std::string> Names(MovedNames.begin(), MovedNames.end());
    const std::string FolderName = CatalogFolderName();
    std::set<std::string> TargetVolumes;
    try {
        // Upper-cased here and in the comparison below, so that labels match without regard to
        // case. If this query fails, the search goes on with the labels collected so far.
        for (const std::string& V : catalog::VolumesOfDisk(Catalog, Target.Label, Target.Serial))
            TargetVolumes.insert(AnsiUpperCase(V));
    } catch (const std::exception&) {
    }
    // Picks an entry that lies in the moved files' folder, bears one of their names and is not on
    // a volume of the target disk.
    const auto Moved = [&](dbsql::TDbTable& Entry) {
        if (TargetVolumes.count(AnsiUpperCase(Entry.FieldByName("VolumeLabel")->AsString())) != 0)
            return false;
        if (!catalog::SameNameOnDisk(Entry.FieldByName("FolderName")->AsString(), FolderName,
                                     Source.CaseSensitive))
            return false;
        const std::string ArchiveID = Entry.FieldByName("ArchiveID")->AsString();
        // An entry with an ArchiveID is compared by that value instead of its own file name.
        const std::string Name = ArchiveID.empty() ? Entry.FieldByName("FileName")->AsString() : ArchiveID;
        // Goes through the names one by one, because a set lookup would be exact while
        // SameNameOnDisk may ignore case.
        for (const std::string& N : Names)
            if (catalog::SameNameOnDisk(Name, N, Source.CaseSensitive)) return true;
        return false;
    };
    std::vector<std::string> Listing;
    try {
        // If the catalog cannot be read, the list stays empty and no warning appears; the files
        // themselves have been moved already.
        Listing = OffloadVolumesListing(Catalog, Moved);
    } catch (const std::exception&) {
    }
    if (Listing.empty()) return;
    std::string Named;
    // Volumes A and B come out as "A", "B", each in quotes and separated by commas.
    for (const std::string& Volume : Listing) Named += (Named.empty() ? "\"" : ", \"") + Volume + "\"";
    catalog::ErrorBox(Disk + " Matches No Volume Of Catalog \"" + Catalog +
                      "\" By Its Serial Number, Yet The Catalog Lists Moved Files In That Folder On Volume " +
                      Named + ".\r\n\r\n" + CleanupAdvice);
}

// Ends the record that ForgetMovedSources kept open for the cataloguing of the target. After a
// copy, or when no source was noted, there is none and nothing happens.
void TDiskFillForm::EndMovedFilesWait() {
    if (!FAwaitingTarget) return;
    FAwaitingTarget->TargetCataloguingOver([](const std::string& Text) { catalog::ErrorBox(Text); });
    FAwaitingTarget.reset();
}

// Catalogues the target from its root with the options ticked in the prompt, so Prompt must still
// be set. It runs after the transfer loop, when the target's folder handle is closed.
bool TDiskFillForm::RecatalogTargetDisk() {
    cataloging::TCatalogRunRequest Request;
    Request.Fields.FromOffloadTool = true;
    // For a recommended disk the warning about an existing volume is skipped.
    Request.Fields.SkipExistsWarning = RecommendedDiskChosen;
    Request.Fields.DriveLetter = Target.Drive;
    Request.Fields.StartFolder = std::string(1, Target.Drive) + ":\\";
    Request.Fields.Recurse = Prompt->DFCatalogSubFolders->Checked();
    Request.Fields.IgnoreRecycleBin = Prompt->DFIgnoreRecycleBin->Checked();
    Request.Fields.KeepInMemory = Prompt->DFTempDBInMem->Checked();
    Request.Fields.StatsOnly = false;
    Request.Caption = "Cataloging Disk In Drive " + std::string(1, Target.Drive);
    Request.PauseAfter = Prompt->DFPause->Checked();
    return cataloging::RunCatalogDisk(Request, this);
}

}  // namespace tools
