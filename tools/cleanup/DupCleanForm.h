#pragma once
// TDupCleanForm: one window for three tools over the current catalog. Mode 0 lists the plain files
// whose names (or name stems) occur more than once, mode 1 the plain files that match a pattern
// (both to erase them), mode 2 the plain files that match a pattern (to copy them to a folder).
// The list lives in the result table Temp001_<process> in the catalog data folder; the user tags rows and
// then works through the tagged rows disk by disk on the erase or retrieve panel.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalog/CatalogHolds.h"
#include "framework/ui/Forms.h"
#include "platform/AgreedFiles.h"
#include "tools/offload/DiskFillTransfer.h"
#include "tools/shared/ListParts.h"
#include "tools/shared/ToolsLog.h"

namespace framework {
class TBitBtn;
class TButton;
class TCheckBox;
class TDataSource;
class TEdit;
class TLabel;
class TMemo;
class TPanel;
class TSpeedButton;
}  // namespace framework
namespace entry {
class TCtlAttachedButton;
class TCtlRegistryStore;
class TCtlFormState;
class TCtlComponentState;
}  // namespace entry
namespace grid {
class TCtlDbTable;
class TCtlDriveComboBox;
}  // namespace grid
namespace dbsql {
class TDbTable;
}
namespace kit {
class TCoolGauge;
}
namespace catalog {
class TRemovedEntries;
}

namespace tools {

// The key by which the duplicate scan compares names (the name itself, or with versions its stem
// without trailing version characters followed by its extension).
std::string CleanupNameKey(const std::string& FileName, bool UseVersions);

// Why a destination of retrieved files is refused ("" when it is accepted): it must not be blank
// and must begin with a drive letter and ":".
std::string RetrieveDestinationError(const std::string& Destination);

class TDupCleanForm : public framework::TForm, public TListCounters {
public:
    explicit TDupCleanForm(framework::TComponent* AOwner);
    ~TDupCleanForm() override;

    // 0 duplicate/redundant cleanup, 1 general cleanup, 2 retrieve.
    int Mode = 0;
    int HelpContext = 82;

    // ---- The list ----
    framework::TPanel *TopPanel, *CounterPanel, *ButtonPanel, *CommentPanel;
    framework::TSpeedButton* SquelchManagementBtn;
    framework::TCheckBox *UseVersions, *IgnoreSquelched;
    framework::TLabel* PatternLabel;
    framework::TEdit* PatternEdit;
    framework::TButton* ApplyBtn;
    framework::TPanel* Panel6;
    framework::TLabel *ActiveCatalogCaption, *ActiveCatalogName;
    framework::TPanel* VersionsPanel;
    grid::TCtlDbTable* Grid;
    framework::TMemo* CommentMemo;
    framework::TLabel *CategoryLabel, *CategoryText, *CatalogedFromLabel, *CatalogedFromText;
    // Under the list: what the last erase or retrieve did.
    framework::TPanel* MessagePanel;
    framework::TLabel* RunMessage;
    framework::TButton *TagAllBtn, *ClearTagsBtn, *TagSeveralBtn, *UntagSeveralBtn, *InvertTagsBtn, *EraseBtn,
        *RetrieveBtn;
    framework::TBitBtn *CloseBtn, *HelpBtn;

    // ---- Tables ----
    dbsql::TDbTable *ResultTable, *SummaryTable, *SrchCatalogTable, *CmtCatalogTable, *CategoryTable;
    framework::TDataSource* ResultSource;

    // ---- The erase panel ----
    framework::TPanel* ErasePanel;
    framework::TLabel* EraseInfo;
    grid::TCtlDriveComboBox* EraseDriveSelect;
    framework::TCheckBox *EraseReCatalog, *EraseCatalogSubFolders, *EraseIgnoreRecycleBin, *EraseTempDBInMem,
        *ErasePause;
    framework::TBitBtn *StartEraseBtn, *CancelEraseBtn, *EraseSkipDiskBtn, *EraseSkipFileBtn, *EraseAbortBtn;

    // ---- The retrieve panel ----
    framework::TPanel* RetrievePanel;
    framework::TLabel* RetrieveInfo;
    framework::TEdit* RetrieveDestination;
    entry::TCtlAttachedButton* RetrieveNavigateDirBtn;
    grid::TCtlDriveComboBox* RetrieveDriveSelect;
    framework::TBitBtn *StartRetrieveBtn, *CancelRetrieveBtn, *RetrieveSkipDiskBtn, *RetrieveSkipFileBtn,
        *RetrieveAbortBtn;
    framework::TPanel* RetrieveProgressPanel;
    kit::TCoolGauge* RetrieveProgressBar;

    entry::TCtlRegistryStore* Store;
    entry::TCtlFormState* FormState;
    entry::TCtlComponentState* ComponentState;

    // ---- Counters of the list ----
    int64_t FilesInList = 0, BytesInList = 0, TaggedFiles = 0, TaggedBytes = 0;
    bool WindowShown = false;

    // ---- The list ----
    void FormShow();
    void FormResize();
    void FormClose();
    void MakeResultsTable();
    void CreateList();
    void ScanForDuplicates();
    void ScanForPattern();
    void ShowCleanupCounters();
    void UseVersionsClick();
    void IgnoreSquelchedClick();
    void PatternEditExit();
    void ApplyBtnClick();
    void GridLockedCellClick(int32_t Row);
    bool IsEntrySquelched();
    void TagResultRow();
    void UntagResultRow();
    void ToggleResultRow(bool Refresh);
    enum class TTagAction { TagAll, ClearTags, TagMatching, UntagMatching, Invert };
    void ApplyToAllRows(const std::string& Mask, TTagAction Action);
    void TagAllBtnClick();
    void ClearTagsBtnClick();
    void TagSeveralBtnClick();
    void UntagSeveralBtnClick();
    void InvertTagsBtnClick();
    void Panel6Click();
    void SquelchManagementBtnClick();

    // ---- Erase and retrieve, disk by disk ----
    void EraseBtnClick();
    void CancelEraseBtnClick();
    void StartEraseBtnClick();
    void StartRetrieveBtnClick();
    void EraseSkipDiskBtnClick();
    void RetrieveSkipDiskBtnClick();
    void EraseDriveSelectChange();
    void RetrieveDriveSelectChange();
    void RetrieveNavigateDirBtnClick();
    // 0 done, 1 skipped or failed, 2 try again.
    int EraseOneFile();
    int RetrieveOneFile();
    void RecatalogDisk();

    bool SkipFile = false, SkipDisk = false, Abort = false, YesToAll = false, NoToAll = false;
    bool ErasedInOperation = false, ErasedOnDisk = false;
    // Whether the run may note the files it replaces (the program's folder can be written).
    bool FNotesWritable = true;
    std::string CurrentVolume;
    // What the erase or retrieve run has done so far, by disk; whether it has begun on a disk.
    TRunTally RunTally;
    bool RunBegun = false;

protected:
    void DoShow() override;
    void DoClose(framework::TCloseAction& Action) override;

private:
    bool Retrieving() const { return Mode == 2; }
    int64_t RowBytes();
    void WriteResultRow(const struct TCleanupEntry& Entry);
    void WidenColumn(int Column, const std::string& Text);
    void RunScan(const char* Caption, bool Duplicates);
    void OpenWindowTables();
    void CloseWindowTables();
    void ShowRowDetails();
    // The erase or retrieve panel's pieces for the mode.
    framework::TPanel* WorkPanel() const;
    framework::TLabel* WorkInfo() const;
    grid::TCtlDriveComboBox* WorkDrive() const;
    framework::TBitBtn* WorkStartBtn() const;
    framework::TBitBtn* WorkCancelBtn() const;
    framework::TBitBtn* WorkSkipDiskBtn() const;
    framework::TBitBtn* WorkSkipFileBtn() const;
    framework::TBitBtn* WorkAbortBtn() const;
    // Back to the list; Cancelled when the user ended the run before its end.
    void LeavePanel(bool Cancelled = false);
    // The closing message of a run that has begun (or was cancelled before it began).
    void ReportRun(bool Cancelled = false);
    void SetListControlsEnabled(bool On);
    void ButtonsForDisk(bool Working);
    // Selects the drive the current row's volume was catalogued from, then shows the prompt.
    void PromptForDisk();
    // The prompt for the current row's volume in the drive the panel's combo box shows.
    void ShowDiskPrompt();
    void SetInfo(const std::string& Text);
    // Passes the rows of the current volume; false when the end of the table is reached.
    bool PassCurrentVolume();
    void SkipDiskWhileWaiting();
    void WorkDisk();
    char WorkDriveLetter() const;
    // ---- What the erase and retrieve check before they touch a file ----
    // The volume records of the catalog as the work began, by catalogued label (upper case).
    struct TVolumeId {
        std::string ActualLabel;
        uint32_t Serial = 0;
        double LastCataloged = 0;  // the day it was last catalogued (0 when not known)
    };
    std::map<std::string, TVolumeId> FVolumeIds;
    // The duplicate groups of the list (rows whose names have one key), by key.
    struct TGroupRow {
        int32_t Row = 0;  // AutoInc
        std::string Volume, Folder, Name;
        char From = 0;  // the letter the volume was catalogued from (0 when unknown)
        bool Erased = false;
        bool Tagged = false;  // tagged as the work began: a copy to erase, not one to keep
        // The catalogued size (text) and date and time (day numbers, -1 when the entry has none).
        std::string Size;
        double Date = -1, Time = -1;
    };
    std::map<std::string, std::vector<TGroupRow>> FGroups;
    // The groups whose every copy the user agreed to erase.
    std::set<std::string> FEveryCopyAgreed;
    // The entries of the files erased from the current disk, named before each file goes; removed
    // once the disk is done (before it is catalogued again) or the panel is left.
    std::unique_ptr<catalog::TRemovedEntries> FErased;
    // Names the current row's file for removal from the catalog; false (the user told) when the
    // record cannot be written: the file must not be erased then.
    bool NameErasedFile(const std::string& Path);
    void CommitErasedEntries();
    // Mode 0: 0 when another copy of the file at Path is known to be whole (or cannot be reached, so
    // the catalog is trusted), or the user says erase anyway; else 1.
    int CheckKeptCopies(const std::string& Path);
    // The kept copy found whole by the last CheckKeptCopies (none when the erase rests on no copy
    // it compared): its name must still hold the file read when this file is deleted.
    struct TKeptCopy {
        std::string Volume, Path;
        platform::TFileIdentity Read;
        platform::TKeptCopyNote Note;  // what a settling looks at, should the erase be cut short
    };
    std::optional<TKeptCopy> FKeptCopy;
    static std::string KeptCopyText(const std::string& Volume, const std::string& Path,
                                    const std::string& What);
    // Asks whether to erase a file whose other copies are not known to be whole (Found says why).
    static bool AskEraseLastCopy(const std::string& Path, const std::string& Found);
    // The user has named the drive for the current volume (or its record names one).
    bool FDriveNamed = false, FPrompting = false;
    char FCheckedDrive = 0;  // the drive whose disk was last found to be the current volume
    void NoteVolumesAndGroups();
    // Asks about each group whose every copy is tagged; a No keeps one copy. False when the erase
    // was called off.
    bool ConfirmFullyTaggedGroups();
    // True when the disk in the work drive is the current volume: its label and serial number are
    // the catalogued ones. A figure the catalog holds that the drive cannot give, a volume without
    // a record, or no figure to compare at all, is a mismatch unless the user confirms the disk
    // by its name (default No). A disk that differs is refused, and the user told.
    bool DiskInDriveIsCurrentVolume();
    // Two volumes of the catalog with one serial number may be one disk under two paths.
    bool SameSerialAsCurrent(const std::string& Volume) const;
    // The files this operation retrieved: none is overwritten by another.
    TWrittenFiles FWrittenFiles;
    // The destination folder of a retrieve, opened once for the destination typed (a link there
    // followed then): every file is written through it, whatever its path reaches meanwhile.
    THeldFolder FDestination;
    std::string FDestinationText;
    // 0 when the file at Path may be erased, else 1 (the user was told or declined).
    int CheckBeforeErase(const std::string& Path);
    std::string FScanPattern;
    bool FSkipDiskWorking = false;
    int FColumnWidths[7] = {};
    // The texts' widths as a scan measures them, and the letters the volumes were catalogued from.
    std::unique_ptr<class TCleanupListWidths> FListWidths;
    // This program's mark on its list table, from before the table is made until it is deleted.
    catalog::TWorkTableMark FResultMark;
    std::map<std::string, std::string> FVolumeFrom;
    framework::TLabel *FEraseDriveLabel = nullptr, *FRetrieveDestinationLabel = nullptr,
                      *FRetrieveDriveLabel = nullptr;
};

// What the main window's three commands do: create the window in the mode (0, 1 or 2) with the
// mode's caption, help context and options, show it modally and release it.
void ShowDupCleanForm(int Mode);

}  // namespace tools
