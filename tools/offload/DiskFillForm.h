#pragma once
// TDiskFillForm, "Offload Files To Removable Disks": the files of one folder in a grid, with their
// tags and counters, the display order, the tag commands, erasing the tagged files, inverting the
// tags of files the current catalog already holds and showing an archive's comments. The copy and
// move of the tagged files onto disks are started from its two buttons by the transfer run.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "framework/ui/Forms.h"
#include "tools/offload/DiskFillList.h"
#include "tools/offload/DiskFillTransfer.h"
#include "tools/shared/ListParts.h"
#include "tools/shared/ToolsLog.h"

namespace framework {
class TBitBtn;
class TButton;
class TCheckBox;
class TDirectoryListBox;
class TDriveComboBox;
class TEdit;
class TGroupBox;
class TLabel;
class TPanel;
class TRadioButton;
class TSplitter;
}  // namespace framework
namespace entry {
class TCtlRegistryStore;
class TCtlFormState;
class TCtlComponentState;
}  // namespace entry
namespace grid {
class TCtlTable;
}
namespace dbsql {
class TDbTable;
}
namespace codecs {
class TZipReader;
}
namespace catalog {
class TRemovedEntries;
}

namespace tools {

class TDiskFillForm : public framework::TForm, public TListCounters {
public:
    explicit TDiskFillForm(framework::TComponent* AOwner);
    ~TDiskFillForm() override;

    framework::TPanel *TopPanel, *CounterPanel, *LeftPanel, *RightPanel, *ButtonPanel;
    framework::TCheckBox* AutoTag;
    framework::TLabel* PatternLabel;
    framework::TEdit* PatternEdit;
    framework::TButton* ApplyBtn;
    framework::TPanel* Panel6;
    framework::TLabel* ActiveCatalogCaption;
    framework::TLabel* ActiveCatalogName;
    framework::TDriveComboBox* DriveSelect;
    framework::TDirectoryListBox* FolderSelect;
    framework::TSplitter* Splitter1;
    framework::TPanel* Folder;
    grid::TCtlTable* FileGrid;
    framework::TGroupBox* SortGroup;
    framework::TRadioButton *SortNone, *SortFName, *SortFExt, *SortSize, *SortDate;
    framework::TCheckBox* SortReverse;
    framework::TButton *TagAllBtn, *ClearTagsBtn, *TagSeveralBtn, *UntagSeveralBtn, *InvertTagsBtn,
        *InvertDupBtn, *ViewCmtBtn, *EraseBtn, *CopyBtn, *MoveBtn;
    framework::TBitBtn *CloseBtn, *HelpBtn;
    // Above the buttons: what the last copy or move did.
    framework::TPanel* MessagePanel;
    framework::TLabel* RunMessage;
    dbsql::TDbTable* CatalogTable;
    codecs::TZipReader* ZipReader;
    entry::TCtlRegistryStore* Store;
    entry::TCtlFormState* FormState;
    entry::TCtlComponentState* ComponentState;

    // The help topic of the Help button.
    int HelpContext = 79;

    // The files of the folder read, with their tags and counters.
    TDiskFillList List;
    bool WindowShown = false;

    // Reads the folder the folder list shows through the pattern into the list.
    void UpdateFileList();
    // The display order of the sort buttons.
    void SortFileList();
    void ShowListCounters();
    // The folder read, with its backslash (none after a drive's colon or a backslash).
    std::string FolderPath() const;

    void FormResize();
    void SortNoneClick();
    void FileGridLockedCellClick(int32_t Row, int32_t Col);
    void Panel6Click();
    void TagAllBtnClick();
    void ClearTagsBtnClick();
    void InvertTagsBtnClick();
    void TagSeveral(bool Tag);
    void EraseBtnClick();
    void InvertDupBtnClick();
    void ViewCmtBtnClick();

    // ---- The copy or move run (onto one target disk after another) ----
    TDiskFillSquelch Squelch;  // lives as long as the window
    bool RecommendedDiskChosen = false;
    // The closing message of a run.
    void ReportRun();
    // Reads the folder again; the files that were tagged and are still there stay tagged, so that
    // the user sees what is still to be done.
    void UpdateFileListKeepingTags();
    struct TTargetDisk {
        char Drive = 'A';
        uint32_t Serial = 0;
        std::string Label;
        int64_t Capacity = 0, ClusterSize = 0, FreeBytes = 0;
    } Target;
    bool MoveMode = false, SourceListChanged = false, SomethingTransferred = false;
    bool NoToAll = false, YesToAll = false;
    // The files this run put on its disks: none of them is ever overwritten by another.
    TWrittenFiles WrittenFiles;
    // The folder of the list can no longer be reached by its name: the run takes no more files.
    bool SourceFolderLost = false;
    // The folder the list was read from (as its path reached it then) and when it was read.
    platform::TFileIdentity ListFolderId;
    bool ListFolderKnown = false;
    platform::FILETIME ListReadAt;
    // The list's folder and the target disk's root, held open while a run or an erase works in
    // them: files are reached by name inside them, whatever their paths reach meanwhile.
    THeldFolder SourceFolder, TargetFolder;
    // Opens the list's folder, the very one the list was read from; false after saying so
    // (Tail ends the message) when its path reaches it no more.
    bool HoldListFolder(const std::string& Tail);
    // The files moved onto the current target disk (their sources deleted).
    std::vector<std::string> MovedNames;
    // What the run has copied so far, by target disk, and the moved files whose source stayed.
    TRunTally RunTally;
    int64_t RunSourcesKept = 0;
    // The listed files the run passed over (an overwrite declined, a case twin refused, the same
    // file): untagged while the run lasts so that no disk is offered them again, tagged again when it
    // ends, since nothing was done with them.
    std::vector<int32_t> RunPassedOver;
    class TDiskFillPromptForm* Prompt = nullptr;
    class TDiskFillCopyForm* CopyForm = nullptr;

    void CopyBtnClick(bool Move);
    bool ReadTargetDiskInfo();
    bool CheckTargetEmpty();
    void TransferNextFile();
    // 0 copied, 1 the disk ends (full, a failed write, cancelled), 2 not copied (declined, the
    // same file), 3 the source could not be reached by its name (left out, the disk goes on).
    int CopyOneFile(const std::string& Name, platform::TFileIdentity* Copied);
    bool RecatalogTargetDisk();  // true when the disk was catalogued
    // Once the files of a target disk are moved, before the disk is catalogued (whether it is or
    // not): the catalog's entries of the moved files on the source disk are removed, so that no
    // moved file shows as a duplicate of itself (MovedNames not named yet are named first). A source
    // disk that matches no volume is named, with the volumes that still list moved files there.
    // TargetNext: the target disk is catalogued next, and the removal's records stay until
    // EndMovedFilesWait, which says which moved files that cataloguing left listed nowhere.
    void ForgetMovedSources(bool TargetNext = false);
    void EndMovedFilesWait();
    // Names a file's source entries in the removal's record before the file leaves its folder (the
    // record written with the first); false, with the user told, when the record cannot be written:
    // the source must stay then. Unname: the source stayed after all. Erasing: the file is erased
    // (the window's erase command), not moved.
    bool NameMovedSource(const std::string& Name, bool Erasing = false);
    void UnnameMovedSource(const std::string& Name);

protected:
    void DoShow() override;

private:
    void TagsChanged();
    std::string FEnteredPattern;
    // The source disk of the move as it was read for the removal of moved files' entries.
    struct TMovedSource {
        bool Looked = false, Read = false, CaseSensitive = true;
        std::string Label;
        uint32_t Serial = 0;
    } FMovedSource;
    std::unique_ptr<catalog::TRemovedEntries> FMovedEntries;
    // The removal of the current disk's moved files, committed, while the disk is catalogued.
    std::unique_ptr<catalog::TRemovedEntries> FAwaitingTarget;
    std::set<std::string> FNamedSources;
    // The folder of the list as the catalog writes it ("\FILES", "\" for a root).
    std::string CatalogFolderName() const;
};

}  // namespace tools
