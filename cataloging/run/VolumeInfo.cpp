// The run's volume step: the disk's serial number, label and figures, and the name the volume is
// catalogued under (its label, a label written on the spot or an alias), with the warning about a
// volume of that name already in the catalog.

#include "catalog/CatalogOperations.h"
#include "catalog/Globals.h"
#include "cataloging/run/CatalogProgressForm.h"
#include "cataloging/run/RunDialogs.h"
#include "cataloging/volume/VolumeForms.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/FileCtrl.h"
#include "framework/stdctrls/Label.h"
#include "framework/ui/ExtCtrls.h"
#include "platform/Beep.h"
#include "platform/Volume.h"
#include "sysutil/UtStrS.h"
#include "sysutil/UtSystem.h"

namespace cataloging {

using namespace framework;

namespace {

// Size and free bytes of a drive; -1 when they cannot be read.
void DriveSpace(char Drive, int64_t& Size, int64_t& Free) {
    // avail is what the calling user may still use, which under a disk quota can be less than the
    // volume's free space; the last argument, the volume's total free bytes, is not asked for.
    uint64_t avail = 0, total = 0;
    if (platform::GetDiskFreeSpaceEx(std::string(1, Drive) + ":\\", &avail, &total, nullptr)) {
        Size = int64_t(total);
        Free = int64_t(avail);
    } else {
        Size = Free = -1;
    }
}

// With commas as separators 1474560 gives "1,474,560 ", and 0 still gives a digit because the
// picture ends in 0.
std::string Figure(int64_t Value) {
    return Value == -1 ? std::string("Undetermined ") : FormatFloat("#,###,###,###,##0", double(Value)) + " ";
}

}  // namespace

// Fills Spec as it goes, so a false result can leave it partly changed. A listing run asks nothing
// about label or name and goes on past a missing label or figure, while a cataloguing run stops
// with false when the user declines or a figure cannot be read.
bool TCatalogProgressForm::ReadVolumeInfo() {
    const char drive = Spec.DriveLetter;
    const std::string driveText(1, drive);
    const bool listing = Spec.ScanOnly;
    try {
        // 1. The serial number; failures leave 0.
        Spec.VolumeSerial = 0;
        // Its own try keeps a failed query from the outer handler, which would end the whole step
        // for want of a serial number.
        try {
            sysutil::VolumeInfoRec info;
            if (sysutil::QueryVolumeInfo(drive, info) == 0) Spec.VolumeSerial = info.Serial;
        } catch (const std::exception&) {
        }

        // 2. The label, or one written now.
        std::string label;
        const int32_t error = sysutil::FetchVolumeLabel(label, drive);
        if (error != 0) {
            if (!listing) {
                platform::MessageBeep(platform::MB_ICONHAND);
                if (MessageDlg(
                        "An Error Was Encountered While Determining The Disk Volume ID: " +
                            platform::VolumeErrorReason(drive, uint32_t(error)) +
                            "\r\n\r\n"
                            "Would You Like To Continue By Using Korvane's \"Alias\" Feature To Assign A "
                            "Volume Label?",
                        mtError, {mbYes, mbNo}, 0) != mrYes)
                    return false;
            }
            // After a Yes the run goes on without a label, and step 3 then opens the alias dialog
            // because the trimmed label is empty.
            Spec.ActualLabel.clear();
        } else {
            // Text from the first NUL on is dropped; without one, find gives npos and the whole
            // label stays.
            Spec.ActualLabel = label.substr(0, label.find('\0'));
            if (!listing && Trim(Spec.ActualLabel).empty()) {
                auto* form = TCustomForm::Create<TDiskLabelForm>(Application);
                form->FromCataloguing = true;
                form->DriveComboBox->SetDrive(drive);
                form->DriveComboBox->SetEnabled(false);
                const TModalResult answer = form->ShowModal();
                // The text is read before Release gives the form up. Cancel ends the step; an
                // answer other than OK or Cancel leaves the label blank and so leads to the alias
                // dialog in step 3.
                const std::string written = form->NewLabel->Text();
                form->Release();
                if (answer == mrOk) Spec.ActualLabel = written;
                if (answer == mrCancel) return false;
            }
        }

        // 3. The name in the catalog.
        if (listing) {
            Spec.CatalogLabel = UpperCase(Spec.ActualLabel);
        } else {
            // Retry forces the alias dialog on the next round. Without it a labelled disk would
            // take the same label, be found again and bring back the same warning.
            bool retry = false;
            for (;;) {
                const std::string actual = Trim(Spec.ActualLabel);
                if (actual.empty() || Spec.Aliases || retry) {
                    auto* form = TCustomForm::Create<TDiskAliasForm>(Application);
                    if (actual.empty()) {
                        form->VlabelLine->SetCaption("Disk In Drive " + driveText + ": Has No Volume Label");
                        form->AliasLine->SetText(Spec.Aliases ? SuggestNextLabel() : std::string());
                    } else {
                        form->VlabelLine->SetCaption("Disk In Drive " + driveText + ": Is \"" + actual +
                                                     "\"");
                        form->AliasLine->SetText(actual);
                    }
                    const TModalResult answer = form->ShowModal();
                    const std::string alias = Trim(form->AliasLine->Text());
                    form->Release();
                    if (answer != mrOk) return false;
                    catalog::LastCatalogedLabel = UpperCase(alias);
                    // An alias keeps the case in which it was typed, while the disk's own label
                    // goes in as capitals.
                    Spec.CatalogLabel = alias;
                } else {
                    Spec.CatalogLabel = UpperCase(Spec.ActualLabel);
                }
                // The order of these tests matters: FindKey runs only once the table is known to
                // be open. A name that need not be checked, or is not found, ends the loop.
                if (Spec.FromCleanupTool || Spec.SkipExistsWarning || !Spec.WarnIfExists ||
                    !SummaryTable->Active() || !SummaryTable->FindKey({Variant(Trim(Spec.CatalogLabel))}))
                    break;
                platform::MessageBeep(platform::MB_ICONHAND);
                auto* form = TCustomForm::Create<TDiskAlreadyCatalogedForm>(Application);
                form->MessageLine->SetCaption("A Disk With This Name (\"" + Trim(Spec.CatalogLabel) +
                                              "\") Already Exists In The Catalog.");
                const TModalResult answer = form->ShowModal();
                form->Release();
                if (answer == mrRetry) {
                    retry = true;
                    continue;
                }
                // Ignore accepts the duplicate name as it stands; any answer but Retry and Ignore
                // ends the step.
                if (answer == mrIgnore) break;
                return false;
            }
        }

        // 4. The figures.
        DriveSpace(drive, Spec.DiskSizeBytes, Spec.DiskFreeBytes);
        if (Spec.DiskSizeBytes == -1 && !listing) {
            ErrorBox("Error Determining Disk Size");
            return false;
        }
        if (Spec.DiskFreeBytes == -1 && !listing) {
            ErrorBox("Error Determining Disk Free Space");
            return false;
        }
        uint32_t freeClusters = 0, totalClusters = 0, bytesPerSector = 0, sectorsPerCluster = 0;
        if (sysutil::QueryDiskSpace(drive, freeClusters, totalClusters, bytesPerSector, sectorsPerCluster)) {
            // Widened before multiplying, so the product is not confined to 32 bits; 512 bytes by
            // 8 sectors gives 4096.
            Spec.ClusterBytes = int64_t(bytesPerSector) * sectorsPerCluster;
        } else {
            Spec.ClusterBytes = -1;
            if (!listing) {
                ErrorBox("Error Determining Disk Cluster Size");
                return false;
            }
        }
        VolumeIDPanel->SetCaption(" " + Spec.CatalogLabel);
        const std::string serial = sysutil::LongToHexText(Spec.VolumeSerial);
        // The hex text is cut after its fourth digit, so 1A2B3C4D shows as 1A2B-3C4D. It needs at
        // least four characters, since substr throws when it starts beyond the end.
        SerialNoPanel->SetCaption(" " + serial.substr(0, 4) + "-" + serial.substr(4));
        DiskSizePanel->SetCaption(Figure(Spec.DiskSizeBytes));
        DiskFreePanel->SetCaption(Figure(Spec.DiskFreeBytes));
        DiskClusterSizePanel->SetCaption(Figure(Spec.ClusterBytes));
        // Lets the panels repaint before the run goes on.
        ProcessMessages();
        return true;
    } catch (const std::exception& e) {
        ErrorBox(catalog::WithReason("An Error Occurred While Reading Disk Summary Information", e,
                                     catalog::CatalogDataFolder));
        return false;
    }
}

}  // namespace cataloging
