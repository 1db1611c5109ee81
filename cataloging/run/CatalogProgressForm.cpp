#include "cataloging/run/CatalogProgressForm.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "catalog/CatalogOperations.h"
#include "catalog/FormParts.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "cataloging/archives/ArchiveReaders.h"
#include "cataloging/run/FolderLister.h"
#include "cataloging/run/RunDialogs.h"
#include "cataloging/specs/IncludeExclude.h"
#include "cataloging/techinfo/TechInfo.h"
#include "controls/entry/CtlClock.h"
#include "controls/entry/CtlMeter.h"
#include "controls/kit/CoolGauge.h"
#include "controls/kit/ElpsPanl.h"
#include "dbengine/cursor/DataCursor.h"
#include "dbengine/cursor/TableCursor.h"
#include "dbengine/util/EngineError.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/DateTime.h"
#include "framework/core/Seams.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Button.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/Label.h"
#include "framework/ui/ExtCtrls.h"
#include "platform/Beep.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace cataloging {

using namespace framework;

// One entry of a folder's search, as the walk uses it: its name as entries carry it and as the
// disk is reached by (the same text when the name is exact).
struct TWalkEntry {
    std::string Name;
    std::string DiskName;
    uint32_t Attributes = 0;
    int64_t Size = 0;
    TDateTime Stamp = 0;
    bool Exact() const { return DiskName == Name; }
    // A folder whose name falls on the catalog key of one met before it in the same folder.
    bool LeftOut = false;
};

namespace {

constexpr size_t kUnreadableListed = 10;
constexpr size_t kConvertedListed = 10;
constexpr size_t kLeftOutListed = 20;

const char* const kFolderError = "An Error Occurred While Reading The Current Folder - Operation Aborted";
const char* const kNewInUse =
    "Error Creating Temporary File For Cataloging Purposes: Another Cataloging Run Is Using The Temporary "
    "Table \"New\".  Please Wait Until It Has Ended.";
const char* const kPostError =
    "Error Writing Information To Temporary Database - Your Computer's Memory or Disk May Be Full.\r\r"
    "If The \"Keep Temporary Database(s) In Memory\" Option Was Checked, Try Turning It Off.\r"
    "If It Wasn't Checked, Freeing Up Hard Disk Space May Help Alleviate The Problem.";

std::string Counter(int64_t Value) {
    return FormatFloat("#,###,###,###,##0", double(Value)) + " ";
}

// The folder of entries (relative to the drive, no final "\", the root "\") of a drive path.
std::string FolderNameOf(const std::string& FolderPath) {
    std::string name = FolderPath.substr(std::min<size_t>(2, FolderPath.size()));
    if (name.size() > 1 && name.back() == '\\') name.pop_back();
    return name.empty() ? "\\" : name;
}

// The name an entry is stored under. A name spelled as SOH, lower-case hexadecimal digits, SOH is
// one the disk alone can hold, and stored as it is it would read as the platform's escape for
// another name: its SOHs are stored as "?", so that the entry is plainly one whose name was
// converted and no tool reaches another file through it. Other names are stored as they are.
std::string StoredEntryName(std::string Name) {
    const bool escapeShaped =
        Name.size() >= 4 && Name.size() % 2 == 0 && Name.front() == '\x01' && Name.back() == '\x01' &&
        std::all_of(Name.begin() + 1, Name.end() - 1,
                    [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (escapeShaped) Name.front() = Name.back() = '?';
    return Name;
}

// The recycle folder (and anything named like it below the root) is left out on request.
bool IsRecycleFolder(const std::string& FolderName) {
    return UpperCase(FolderName).starts_with("\\RECYCLED");
}

// A path as a notice lists it, one to a line: a control code in a name shows as "?".
std::string ShownPath(std::string Path) {
    for (char& c : Path)
        if (uint8_t(c) < 32) c = '?';
    return Path;
}

std::string WithFinalBackslash(const std::string& Folder) {
    return Folder.empty() || Folder.back() == '\\' ? Folder : Folder + "\\";
}

// The text after the name's last ".", empty when there is none or a "\" or ":" follows it.
std::string_view ExtensionOf(std::string_view Name) {
    for (size_t at = Name.size(); at-- > 0;) {
        if (Name[at] == '.') return Name.substr(at + 1);
        if (Name[at] == '\\' || Name[at] == ':') break;
    }
    return {};
}

// Whether Text is Upper (capital letters and digits) but for the case of its letters.
bool SameAsUpper(std::string_view Text, std::string_view Upper) {
    return Text.size() == Upper.size() &&
           std::equal(Text.begin(), Text.end(), Upper.begin(),
                      [](char c, char u) { return (c >= 'a' && c <= 'z' ? char(c - 32) : c) == u; });
}

bool EndsInExe(const std::string& Name) {
    return Name.size() > 4 && SameAsUpper(std::string_view(Name).substr(Name.size() - 4), ".EXE");
}

TPanel* ValuePanel(TForm& Form, TWinControl& Parent, const char* Name, int X, int Y, int W,
                   TAlignment Alignment = taRightJustify) {
    TPanel* p = catalog::NewPanel(Form, Parent, Name, X, Y, W, 20, bvLowered);
    p->SetAlignment(Alignment);
    return p;
}

TLabel* NewCaption(TForm& Form, TWinControl& Parent, const std::string& Text, int X, int Y, int W = 110) {
    auto* l = NewComponent<TLabel>(&Form);
    l->SetParent(&Parent);
    l->SetCaption(Text);
    l->SetBounds(X, Y, W, 14);
    return l;
}

// The marks of a meter's scale: 0 at the bottom, the meter's full length at the top, the others
// evenly between, each rounded to a whole character.
std::vector<std::string> ScaleMarks(int Length, int Marks) {
    std::vector<std::string> marks;
    for (int i = 0; i < Marks; ++i)
        marks.push_back(IntToStr((Length * i * 2 + (Marks - 1)) / (2 * (Marks - 1))));
    return marks;
}

std::string ScaleLabelName(const char* Meter, size_t Mark) {
    return std::string(Meter) + "Scale" + std::to_string(Mark);
}

// The longest-name meters, with the number of marks of each one's scale.
struct TNameMeter {
    const char* Name;
    int Marks;
};
constexpr TNameMeter kNameMeters[] = {
    {"LongestFileNameMeter", 5}, {"LongestFolderNameMeter", 5}, {"LongestArchiveNameMeter", 4}};

entry::TCtlMeter* VerticalMeter(TForm& Form, TWinControl& Parent, const TNameMeter& Meter, int X,
                                TColor Color, int Length) {
    auto* m = NewComponent<entry::TCtlMeter>(&Form);
    m->SetName(Meter.Name);
    m->SetParent(&Parent);
    m->SetOrientation(entry::moVertical);
    m->SetUsedColor(Color);
    m->SetBounds(X, 30, 18, 100);
    m->SetPercent(0);
    // The scale beside the meter, 0 at the bottom.
    const std::vector<std::string> scale = ScaleMarks(Length, Meter.Marks);
    for (size_t i = 0; i < scale.size(); ++i) {
        const int y = 30 + 100 - int(i * 100 / (scale.size() - 1)) - 7;
        NewCaption(Form, Parent, scale[i], X + 20, y, 24)->SetName(ScaleLabelName(Meter.Name, i));
    }
    return m;
}

// The scales beside the meters read the lengths the meters are filled against: the catalog's own.
void ShowMeterScales(TForm& Form, const std::array<int, 3>& Lengths) {
    for (size_t m = 0; m < std::size(kNameMeters); ++m) {
        const std::vector<std::string> scale = ScaleMarks(Lengths[m], kNameMeters[m].Marks);
        for (size_t i = 0; i < scale.size(); ++i)
            if (auto* label =
                    dynamic_cast<TLabel*>(Form.FindComponent(ScaleLabelName(kNameMeters[m].Name, i))))
                label->SetCaption(scale[i]);
    }
}

}  // namespace

int ClassifyByExtension(const TCatalogRunSpec& Spec, const std::string& FileName) {
    // The codes' letters as one number each (a code of four letters never equals one of three):
    // an extension is compared with each at once.
    static constexpr auto pack = [](std::string_view Letters) {
        uint32_t packed = 0;
        for (const char c : Letters) packed = packed << 8 | uint8_t(c);
        return packed;
    };
    static constexpr uint32_t kCodes[] = {pack("ARC"), pack("ARJ"), pack("CAB"), pack("DWC"),  pack("HYP"),
                                          pack("LBR"), pack("LZH"), pack("LZS"), pack("PAK"),  pack("RAR"),
                                          pack("SQZ"), pack("ZIP"), pack("ZOO"), pack("GIF"),  pack("TGA"),
                                          pack("PCX"), pack("BMP"), pack("JPG"), pack("JPEG"), pack("MP3")};
    const std::string_view ext = ExtensionOf(FileName);
    // Every code has three letters but one of four: other extensions are none of them.
    if (ext.size() != 3 && ext.size() != 4) return 0;
    uint32_t packed = 0;
    for (const char c : ext) packed = packed << 8 | uint8_t(c >= 'a' && c <= 'z' ? c - 32 : c);
    for (int code = 1; code <= 20; ++code) {
        if (packed != kCodes[code - 1]) continue;
        const bool options[] = {Spec.DoARC, Spec.DoARJ, Spec.DoCAB, Spec.DoDWC, Spec.DoHYP,
                                Spec.DoLBR, Spec.DoLZH, Spec.DoLZS, Spec.DoPAK, Spec.DoRAR,
                                Spec.DoSQZ, Spec.DoZIP, Spec.DoZOO};
        if (code <= 13 && !options[code - 1]) return 0;
        return code;
    }
    // A volume of a multi-part ARJ archive: .A01, .A02, ...
    if (ext.size() == 3 && (ext[0] == 'A' || ext[0] == 'a') && std::isdigit(uint8_t(ext[1])) &&
        std::isdigit(uint8_t(ext[2])) && Spec.HandleArjMultiDisks)
        return Spec.DoARJ ? 2 : 0;
    return 0;
}

// ---- The window ----

TCatalogProgressForm::TCatalogProgressForm(TComponent* AOwner) : TForm(AOwner) {
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetClientSize(614, 413);

    // Volume strip.
    auto* volume = catalog::NewPanel(*this, *this, "VolumePanel", 8, 8, 230, 150, bvLowered);
    const char* volumeCaptions[] = {"Volume ID", "Serial No.", "Disk Size", "Free Space", "Cluster Size"};
    TPanel** volumePanels[] = {&VolumeIDPanel, &SerialNoPanel, &DiskSizePanel, &DiskFreePanel,
                               &DiskClusterSizePanel};
    const char* volumeNames[] = {"VolumeIDPanel", "SerialNoPanel", "DiskSizePanel", "DiskFreePanel",
                                 "DiskClusterSizePanel"};
    for (int i = 0; i < 5; ++i) {
        NewCaption(*this, *volume, volumeCaptions[i], 8, 12 + i * 27, 80);
        *volumePanels[i] = ValuePanel(*this, *volume, volumeNames[i], 90, 8 + i * 27, 130,
                                      i < 2 ? taLeftJustify : taRightJustify);
    }

    // Counter grid.
    auto* counters = catalog::NewPanel(*this, *this, "CounterPanel", 246, 8, 360, 150, bvLowered);
    NewCaption(*this, *counters, "Scanned", 134, 8, 100);
    NewCaption(*this, *counters, "Bytes In", 240, 8, 110);
    const char* rowCaptions[] = {"Folders", "Files On Disk", "Files In Archives", "To Be Cataloged"};
    TPanel** scanned[] = {&FoldersScannedPanel, &FilesOnDiskScannedPanel, &FilesInArcsScannedPanel,
                          &ToBeCatalogedScannedPanel};
    TPanel** bytes[] = {&BytesInFoldersPanel, &BytesInFilesOnDiskPanel, &BytesInFilesInArcsPanel,
                        &BytesInToBeCatalogedPanel};
    const char* scannedNames[] = {"FoldersScannedPanel", "FilesOnDiskScannedPanel", "FilesInArcsScannedPanel",
                                  "ToBeCatalogedScannedPanel"};
    const char* bytesNames[] = {"BytesInFoldersPanel", "BytesInFilesOnDiskPanel", "BytesInFilesInArcsPanel",
                                "BytesInToBeCatalogedPanel"};
    for (int i = 0; i < 4; ++i) {
        TLabel* row = NewCaption(*this, *counters, rowCaptions[i], 8, 32 + i * 28, 120);
        if (i == 3) {
            row->Font().Color = clNavy;
            row->Font().Changed();
        }
        *scanned[i] = ValuePanel(*this, *counters, scannedNames[i], 130, 28 + i * 28, 100);
        *bytes[i] = ValuePanel(*this, *counters, bytesNames[i], 236, 28 + i * 28, 116);
    }
    BytesInFoldersPanel->SetVisible(false);

    // Longest names.
    LongestStatsPanel = catalog::NewPanel(*this, *this, "LongestStatsPanel", 8, 166, 598, 150, bvLowered);
    const auto longest = [this](const char* Text, const char* Name, int X) {
        NewCaption(*this, *LongestStatsPanel, Text, X, 8, 140);
        return ValuePanel(*this, *LongestStatsPanel, Name, X + 80, 134 - 8, 50);
    };
    LongestFileNamePanel = longest("Longest FileName", "LongestFileNamePanel", 16);
    LongestFolderNamePanel = longest("Longest Folder Name", "LongestFolderNamePanel", 216);
    LongestArchiveNamePanel = longest("Longest Archive Name", "LongestArchiveNamePanel", 416);
    LongestFileNameMeter = VerticalMeter(*this, *LongestStatsPanel, kNameMeters[0], 40, clRed, NameLimits[0]);
    LongestFolderNameMeter =
        VerticalMeter(*this, *LongestStatsPanel, kNameMeters[1], 240, clYellow, NameLimits[1]);
    LongestArchiveNameMeter =
        VerticalMeter(*this, *LongestStatsPanel, kNameMeters[2], 440, clLime, NameLimits[2]);

    // What is being read.
    MainOperationLabel = NewCaption(*this, *this, "Scanning Folder", 8, 322, 300);
    MainOperationLabel->SetName("MainOperationLabel");
    MainOperationPanel = catalog::NewPanel(*this, *this, "MainOperationPanel", 8, 338, 598, 22, bvLowered);
    MainOperationPanel->SetAlignment(taLeftJustify);
    ProgressBar = NewComponent<kit::TCoolGauge>(this);
    ProgressBar->SetName("ProgressBar");
    ProgressBar->SetParent(MainOperationPanel);
    ProgressBar->SetAlign(alClient);
    ProgressBar->SetText("%d%%");
    ProgressBar->SetVisible(false);
    ArchiveOperationLabel = NewCaption(*this, *this, "Scanning Archive", 8, 364, 300);
    ArchiveOperationLabel->SetName("ArchiveOperationLabel");
    ArchiveNamePanel = catalog::NewPanel(*this, *this, "ArchiveNamePanel", 8, 380, 360, 22, bvLowered);
    ArchiveNamePanel->SetAlignment(taLeftJustify);
    CatalogUpdateStatPanel =
        catalog::NewPanel(*this, *this, "CatalogUpdateStatPanel", 8, 364, 360, 40, bvNone);
    CatalogUpdateStatPanel->SetVisible(false);
    const char* updateCaptions[] = {"Files Added", "Files Updated", "Files Removed"};
    TPanel** updatePanels[] = {&AddedPanel, &UpdatedPanel, &RemovedPanel};
    const char* updateNames[] = {"AddedPanel", "UpdatedPanel", "RemovedPanel"};
    for (int i = 0; i < 3; ++i) {
        NewCaption(*this, *CatalogUpdateStatPanel, updateCaptions[i], i * 120, 0, 110);
        *updatePanels[i] = ValuePanel(*this, *CatalogUpdateStatPanel, updateNames[i], i * 120, 16, 110);
        (*updatePanels[i])->SetCaption("0");
    }

    // Buttons and clock.
    AbortBtn = NewComponent<TButton>(this);
    AbortBtn->SetName("AbortBtn");
    AbortBtn->SetParent(this);
    AbortBtn->SetCaption("Abort");
    AbortBtn->SetBounds(380, 372, 90, 30);
    AbortBtn->Cancel = true;
    AbortBtn->OnClick = [this](TObject*) { AbortBtnClick(); };
    CloseBtn = NewComponent<TButton>(this);
    CloseBtn->SetName("CloseBtn");
    CloseBtn->SetParent(this);
    CloseBtn->SetCaption("&Close");
    CloseBtn->SetBounds(380, 372, 90, 30);
    CloseBtn->SetEnabled(false);
    CloseBtn->SetVisible(false);
    CloseBtn->OnClick = [this](TObject*) { CloseBtnClick(); };
    NewCaption(*this, *this, "Elapsed Time:", 476, 360, 110);
    Clock = NewComponent<entry::TCtlClock>(this);
    Clock->SetName("Clock");
    Clock->SetParent(this);
    Clock->SetClockMode(entry::cmTimer);
    Clock->SetDisplayMode(entry::dmDigital);
    Clock->DigitalOptions().SetMilitaryTime(true);
    Clock->DigitalOptions().SetShowSeconds(true);
    // Lit segments bright on the black face (plain blue hardly shows on black); the unlit ones a
    // dark blue.
    Clock->DigitalOptions().SetOnColor(clAqua);
    Clock->DigitalOptions().SetOffColor(TColor(0x00300000));
    Clock->SetBounds(476, 376, 134, 30);

    // Measuring labels.
    WidthLabel = NewCaption(*this, *this, "", 0, 0, 10);
    WidthLabel->SetName("WidthLabel");
    WidthLabel->SetVisible(false);
    ShowDirWidthLabel = NewCaption(*this, *this, "", 0, 0, 10);
    ShowDirWidthLabel->SetName("ShowDirWidthLabel");
    ShowDirWidthLabel->SetVisible(false);

    const auto table = [this](const char* Name) {
        auto* t = NewComponent<dbsql::TDbTable>(this);
        t->SetName(Name);
        return t;
    };
    ConfigTable = table("ConfigTable");
    SummaryTable = table("SummaryTable");
    CatalogTable = table("CatalogTable");
    CatalogTable->OnPostError = [this](TDataSet*, EDatabaseError&, TDataAction& Action) {
        CatalogPostFailure = std::current_exception();
        Action = daAbort;
    };
    NewDataTable = table("NewDataTable");
    LogTable = table("LogTable");

    Timer1 = NewComponent<TTimer>(this);
    Timer1->SetInterval(1000);
    Timer1->OnTimer = [this](TObject*) { Timer1Timer(); };
    Timer1->SetEnabled(true);

    SetActiveControl(AbortBtn);
}

TCatalogProgressForm::~TCatalogProgressForm() = default;

void TCatalogProgressForm::AbortBtnClick() {
    catalog::StopRequested = true;
}

void TCatalogProgressForm::CloseBtnClick() {
    catalog::StopRequested = true;
}

void TCatalogProgressForm::Timer1Timer() {
    Spec.TimerTick = true;
}

void TCatalogProgressForm::DoClose(TCloseAction& Action) {
    catalog::StopRequested = true;
    TForm::DoClose(Action);
}

// ---- The archive readers' run ----

bool TCatalogProgressForm::PassesIncludeExclude(const std::string& FolderName, const std::string& FileName) {
    return cataloging::PassesIncludeExclude(FolderName, FileName, Spec.ScanOnly);
}

void TCatalogProgressForm::AddNewDataEntry(const TArchiveEntry& Entry) {
    // A member's name converted is named as the walk names a file's, with its archive.
    if (Entry.NameConverted)
        NoteConverted(std::string(1, Spec.DriveLetter) + ":" + WithFinalBackslash(Entry.FolderName) +
                      Entry.FileName + " (In " + Entry.ArchiveID + ")");
    AddNewDataEntry(Entry.FileName, Entry.FolderName, Entry.ArchiveID, Entry.FileSize, Entry.DateModified,
                    Entry.TimeModified, Entry.Attribute, Entry.Comment);
}

void TCatalogProgressForm::ProcessMessages() {
    Application->ProcessMessages();
}

void TCatalogProgressForm::PumpForEntry(bool WithCounters) {
    // Handling messages (and drawing what changed) costs more than many entries or small folders;
    // the Abort button, the timer and the displays are still seen within a fraction of a second.
    constexpr uint32_t kEntryPumpMilliseconds = 20;
    const uint32_t now = GetTickCount();
    if (EntryPumped && now - LastEntryPump < kEntryPumpMilliseconds) return;
    EntryPumped = true;
    LastEntryPump = now;
    if (WithCounters) SetScanCounters();
    ProcessMessages();
}

bool TCatalogProgressForm::StopRequested() const {
    return catalog::StopRequested;
}

void TCatalogProgressForm::ShowArchiveError(const std::string& Text) {
    ErrorBox(Text);
}

void TCatalogProgressForm::LogArchiveActivity(const std::string& Text) {
    if (!Spec.KeepActivityLog) return;
    // The log is a record, not a step of the run: a log that cannot be written stops nothing.
    try {
        AppendActivityLog(Text);
    } catch (const std::exception&) {
    }
}

void TCatalogProgressForm::RequestStop() {
    catalog::StopRequested = true;
}

void TCatalogProgressForm::ShowArchiveOperation(const std::string& Text) {
    ArchiveOperationLabel->SetCaption(Text);
}

void TCatalogProgressForm::ShowArchiveName(const std::string& Text) {
    ArchiveNamePanel->SetCaption(Text);
}

int TCatalogProgressForm::AskExpandSfx(const std::string& ArchiveName) {
    return MessageDlg("Expand SFX ZIP Archive " + ArchiveName + "?", mtConfirmation,
                      {mbYes, mbNo, mbCancel, mbNoToAll, mbYesToAll}, 0);
}

// ---- Counters ----

void TCatalogProgressForm::ShowScanCounters() {
    SetScanCounters();
    ProcessMessages();
}

void TCatalogProgressForm::SetScanCounters() {
    // Folders inside archives are folders too.
    FoldersScannedPanel->SetCaption(Counter(Spec.FoldersScanned + ArchiveFolderCount));
    BytesInFoldersPanel->SetCaption(Counter(Spec.BytesInFolders));
    FilesOnDiskScannedPanel->SetCaption(Counter(Spec.FilesOnDiskScanned));
    BytesInFilesOnDiskPanel->SetCaption(Counter(Spec.BytesInFilesOnDisk));
    FilesInArcsScannedPanel->SetCaption(Counter(ArchiveFileCount));
    BytesInFilesInArcsPanel->SetCaption(Counter(ArchiveByteCount));
    ToBeCatalogedScannedPanel->SetCaption(Counter(Spec.ToBeCataloged));
    BytesInToBeCatalogedPanel->SetCaption(Counter(Spec.BytesInToBeCataloged));
    LongestFileNamePanel->SetCaption(IntToStr(int32_t(Spec.LongestFileName)) + " ");
    LongestFolderNamePanel->SetCaption(IntToStr(int32_t(Spec.LongestFolderName)) + " ");
    LongestArchiveNamePanel->SetCaption(IntToStr(int32_t(Spec.LongestArchiveID)) + " ");
}

void TCatalogProgressForm::ResetCounters(bool ListingToo) {
    Spec.FoldersScanned = 1;
    Spec.BytesInFolders = Spec.FilesOnDiskScanned = Spec.BytesInFilesOnDisk = 0;
    ArchiveFileCount = ArchiveByteCount = ArchiveFolderCount = 0;
    Spec.ToBeCataloged = Spec.BytesInToBeCataloged = 0;
    Spec.LongestFileName = Spec.LongestFolderName = Spec.LongestArchiveID = 0;
    Spec.FileNamePixels = Spec.FolderNamePixels = Spec.ArchiveIDPixels = 0;
    MeasuredNames = {};
    EntryPumped = false;
    if (ListingToo) Spec.ListingCounters = {};
    Spec.UnreadableFolderCount = 0;
    Spec.UnreadableFolders.clear();
    Spec.UnreadableFolderNames.clear();
    Spec.UnreadableArchives.clear();
    Spec.ConvertedNameCount = 0;
    Spec.ConvertedNames.clear();
    Spec.LeftOutNames.clear();
    CountingOnly = false;
    LongestFileNameMeter->SetPercent(0);
    LongestFolderNameMeter->SetPercent(0);
    LongestArchiveNameMeter->SetPercent(0);
    ShowScanCounters();
}

void TCatalogProgressForm::SetMeter(entry::TCtlMeter* Meter, int Length, int Limit) {
    Meter->SetPercent(std::min(100, Length * 100 / Limit));
}

int TCatalogProgressForm::TextPixels(TLabel* Label, const std::string& Text) {
    Label->Canvas().Font.Assign(Label->Font());
    return Label->Canvas().TextWidth(Text);
}

// ---- Entry operations ----

bool TCatalogProgressForm::LoadRunOptions() {
    // The catalog's Boolean options and where the run keeps them.
    static const std::pair<const char*, bool TCatalogRunSpec::*> kOptions[] = {
        {"DoARC", &TCatalogRunSpec::DoARC},
        {"DoARJ", &TCatalogRunSpec::DoARJ},
        {"DoCAB", &TCatalogRunSpec::DoCAB},
        {"DoDWC", &TCatalogRunSpec::DoDWC},
        {"DoHYP", &TCatalogRunSpec::DoHYP},
        {"DoLBR", &TCatalogRunSpec::DoLBR},
        {"DoLZH", &TCatalogRunSpec::DoLZH},
        {"DoLZS", &TCatalogRunSpec::DoLZS},
        {"DoPAK", &TCatalogRunSpec::DoPAK},
        {"DoRAR", &TCatalogRunSpec::DoRAR},
        {"DoSQZ", &TCatalogRunSpec::DoSQZ},
        {"DoZIP", &TCatalogRunSpec::DoZIP},
        {"DoZOO", &TCatalogRunSpec::DoZOO},
        {"HandleArjMultiDisks", &TCatalogRunSpec::HandleArjMultiDisks},
        {"GetMainComment", &TCatalogRunSpec::GetMainComment},
        {"DoSfxArchives", &TCatalogRunSpec::DoSfxArchives},
        {"UseDiz", &TCatalogRunSpec::UseDiz},
        {"DizOverride", &TCatalogRunSpec::DizOverride},
        {"CopyMainComment", &TCatalogRunSpec::CopyMainComment},
        {"Aliases", &TCatalogRunSpec::Aliases},
        {"WarnIfExists", &TCatalogRunSpec::WarnIfExists},
        {"AutoEditDiskComments", &TCatalogRunSpec::AutoEditDiskComments},
        {"CommentOverrideFromDisk", &TCatalogRunSpec::CommentOverrideFromDisk},
        {"AutoEditFileComments", &TCatalogRunSpec::AutoEditFileComments},
        {"KeepActivityLog", &TCatalogRunSpec::KeepActivityLog},
        {"SelectiveCataloging", &TCatalogRunSpec::SelectiveCataloging},
        {"SelectiveCatAutotag", &TCatalogRunSpec::SelectiveCatAutotag},
    };
    Spec.ConfiguredExpandMode = ExpandMode = std::string(kExpandNever);
    for (const auto& [name, option] : kOptions) Spec.*option = false;
    ConfigTable->Close();
    ConfigTable->SetDatabaseName(catalog::ProgramFolder);
    ConfigTable->SetTableName(catalog::CatalogConfigsSchema().TableName);
    try {
        ConfigTable->Open();
        if (!ConfigTable->FindKey({Variant(catalog::CurrentCatalogName)})) {
            ConfigTable->Close();
            ErrorBox("Cannot Find A Configuration Record For This Catalog On File");
            return false;
        }
        for (const auto& [name, option] : kOptions)
            Spec.*option = catalog::IsTrueText(ConfigTable->FieldByName(name)->AsString());
        Spec.ConfiguredExpandMode = ExpandMode = ConfigTable->FieldByName("ExpandArchives")->AsString();
        NameLimits = CatalogNameLimits(ConfigTable->FieldByName("FileNameFieldLength")->AsInteger(),
                                       ConfigTable->FieldByName("FolderNameFieldLength")->AsInteger(),
                                       ConfigTable->FieldByName("ArchiveIDFieldLength")->AsInteger());
        ShowMeterScales(*this, NameLimits);
    } catch (const std::exception& e) {
        ConfigTable->Close();
        ErrorBox(catalog::WithReason("Error Retrieving Catalog Configuration", e, catalog::ProgramFolder));
        return false;
    }
    return true;
}

void TCatalogProgressForm::EndOfWalk() {
    MainOperationPanel->SetCaption("");
    if (!catalog::StopRequested) MainOperationLabel->SetCaption("Disk Scan Completed");
    ArchiveOperationLabel->SetVisible(false);
    ArchiveNamePanel->SetVisible(false);
    ProcessMessages();
    if (!catalog::StopRequested) ShowWalkNotice();
}

void TCatalogProgressForm::NoteConverted(const std::string& Path) {
    ++Spec.ConvertedNameCount;
    if (Spec.ConvertedNames.size() < kConvertedListed) Spec.ConvertedNames.push_back(Path);
}

void TCatalogProgressForm::NoteUnreadableArchive(const std::string& Path) {
    Spec.UnreadableArchives.push_back(Path);
}

void TCatalogProgressForm::ShowWalkNotice() {
    std::vector<std::string> parts;
    // Only a run that goes on into the catalog keeps entries the walk could not see.
    if (!Spec.ScanOnly && Spec.UnreadableFolderCount > 0) {
        std::string text =
            "Korvane Could Not Read " + IntToStr(Spec.UnreadableFolderCount) + " Folder(s) On This Disk:";
        for (const std::string& path : Spec.UnreadableFolders) text += "\r\n" + path;
        parts.push_back(text + "\r\n\r\nTheir Entries Already In The Catalog Are Kept As They Were.");
    }
    if (!Spec.UnreadableArchives.empty()) {
        std::string text = "Korvane Could Not Read " + IntToStr(int64_t(Spec.UnreadableArchives.size())) +
                           " Archive(s) On This Disk:";
        const size_t listed = std::min(Spec.UnreadableArchives.size(), kUnreadableListed);
        for (size_t i = 0; i < listed; ++i) text += "\r\n" + ShownPath(Spec.UnreadableArchives[i]);
        if (Spec.UnreadableArchives.size() > listed)
            text += "\r\n... And " + IntToStr(int64_t(Spec.UnreadableArchives.size() - listed)) + " More";
        parts.push_back(text + "\r\n\r\nTheir Members Are Not In The Catalog.");
    }
    if (Spec.ConvertedNameCount > 0) {
        std::string text = "Korvane Converted " + IntToStr(Spec.ConvertedNameCount) +
                           " Name(s) On This Disk That A Catalog Cannot Hold As They Are:";
        for (const std::string& path : Spec.ConvertedNames) text += "\r\n" + ShownPath(path);
        if (Spec.ConvertedNameCount > int64_t(Spec.ConvertedNames.size()))
            text += "\r\n... And " + IntToStr(Spec.ConvertedNameCount - int64_t(Spec.ConvertedNames.size())) +
                    " More";
        parts.push_back(
            text +
            "\r\n\r\nEntries Under A Converted Name Cannot Be Opened, Retrieved Or Offloaded By Name.");
    }
    if (!Spec.LeftOutNames.empty()) {
        std::string text = "Korvane Left Out " + IntToStr(int64_t(Spec.LeftOutNames.size())) +
                           " Entry(s) Whose Name Another Entry In The Same Folder Already Has:";
        const size_t listed = std::min(Spec.LeftOutNames.size(), kLeftOutListed);
        for (size_t i = 0; i < listed; ++i) text += "\r\n" + ShownPath(Spec.LeftOutNames[i]);
        if (Spec.LeftOutNames.size() > listed)
            text += "\r\n... And " + IntToStr(int64_t(Spec.LeftOutNames.size() - listed)) + " More" +
                    (Spec.KeepActivityLog && !Spec.ScanOnly ? " (Named In The Activity Log)" : "");
        parts.push_back(text);
    }
    if (parts.empty()) return;
    std::string text = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) text += "\r\n\r\n" + parts[i];
    MessageDlg(text, mtWarning, {mbOK}, 0);
}

bool TCatalogProgressForm::CatalogDisk() {
    Clock->SetActive(true);
    bool result = false;
    if (Trim(catalog::CurrentCatalogName).empty()) {
        ErrorBox("Please Select A Catalog First");
        Clock->SetActive(false);
        return false;
    }
    // A catalog open read-only is not changed (its run's table New could not be made either).
    if (catalog::RefusedReadOnly()) {
        Clock->SetActive(false);
        return false;
    }
    if (!LoadRunOptions()) {
        Clock->SetActive(false);
        return false;
    }
    const std::string& catalogName = catalog::CurrentCatalogName;
    SummaryTable->SetDatabaseName(catalog::CatalogDataFolder);
    SummaryTable->SetTableName(catalogName + "_SUM");
    CatalogTable->SetDatabaseName(catalog::CatalogDataFolder);
    CatalogTable->SetTableName(catalogName + "_CAT");
    LogTable->SetDatabaseName(catalog::CatalogDataFolder);
    LogTable->SetTableName(catalogName + "_LOG");
    SummaryOpenFailure = nullptr;
    try {
        SummaryTable->Open();
    } catch (const std::exception&) {
        // The already-catalogued check then does not run and the volume record cannot be written.
        SummaryOpenFailure = std::current_exception();
    }
    Spec.StartFolder = WithFinalBackslash(Spec.StartFolder);
    ResetCounters(true);
    if (ReadVolumeInfo() && CreateNewDataTable()) {
        ScanDrive();
        EndOfWalk();
        if (!catalog::StopRequested) {
            if (!Spec.StatsOnly && Spec.ToBeCataloged == 0 &&
                MessageDlg(
                    "There Were No Files Passing Your Include/Exclude Specs Found On This Disk - Catalog "
                    "It As Having No Files Anyway?",
                    mtConfirmation, {mbYes, mbNo}, 0) != mrYes)
                catalog::StopRequested = true;
            if (!catalog::StopRequested && Spec.ToBeCataloged > 0 && Spec.SelectiveCataloging &&
                !SelectEntries())
                catalog::StopRequested = true;
            if (!catalog::StopRequested && Spec.SelectiveCataloging) {
                RedetermineLongestNames();
                ShowScanCounters();
            }
            if (!catalog::StopRequested && !CheckFieldSizes()) catalog::StopRequested = true;
            if (!catalog::StopRequested) {
                AbortBtn->SetEnabled(false);
                UpdateCatalogWhole();
                MainOperationLabel->SetCaption("");
                MainOperationPanel->SetAlignment(taCenter);
                MainOperationPanel->SetCaption("Catalog Update Completed");
                ProgressBar->SetVisible(false);
            }
        }
        DropNewDataTable();
        result = !catalog::StopRequested;
    }
    SummaryTable->Close();
    ConfigTable->Close();
    Clock->SetActive(false);
    return result;
}

bool TCatalogProgressForm::ScanDiskOnly() {
    Clock->SetActive(true);
    Spec.ScanOnly = true;
    Spec.KeepActivityLog = Spec.SelectiveCataloging = Spec.SelectiveCatAutotag = false;
    Spec.Aliases = Spec.WarnIfExists = Spec.AutoEditDiskComments = false;
    Spec.CommentOverrideFromDisk = Spec.AutoEditFileComments = false;
    Spec.StartFolder = WithFinalBackslash(Spec.StartFolder);
    ResetCounters(false);
    if (!ReadVolumeInfo() || !CreateNewDataTable()) {
        Clock->SetActive(false);
        return false;
    }
    ScanDrive();
    EndOfWalk();
    if (catalog::StopRequested) {
        DropNewDataTable();
        Clock->SetActive(false);
        return false;
    }
    Clock->SetActive(false);
    return true;
}

// ---- Table New ----

bool TCatalogProgressForm::CreateNewDataTable() {
    static const catalog::TTableSchema kNew{
        "New",
        {{"FileName", ftString, kFileNameLimit, true},
         {"FolderName", ftString, kFolderNameLimit},
         {"ArchiveID", ftString, kArchiveIDLimit},
         {"FileSize", ftBCD},
         {"DateModified", ftDate},
         {"TimeModified", ftTime},
         {"Attribute", ftInteger},
         {"Comment", ftMemo},
         {"Tagged", ftBoolean}},
        {{"", "Filename;FolderName;ArchiveID", ixPrimary | ixUnique | ixCaseInsensitive}}};
    // A listing from a text file also carries each entry's category.
    static const catalog::TTableSchema kImportedNew = [] {
        catalog::TTableSchema schema = kNew;
        schema.Fields.insert(schema.Fields.begin() + 7, {"CategoryCode", ftString, 6});
        return schema;
    }();
    const catalog::TTableSchema& schema = Spec.FromTextImport ? kImportedNew : kNew;
    constexpr uint8_t kFullCompression = 3;
    NewDataTable->Close();
    NewDataTable->SetDatabaseName(Spec.KeepInMemory ? "Memory" : catalog::ProgramFolder);
    NewDataTable->SetTableName("New");
    // New is the run's own table: held alone, its writes need no locks and no flush per record.
    // Nothing reads it after a kill but its deletion (by the next run, or the opening of a
    // catalog): as a scratch table its writes go without the engine's journal and are never
    // forced to the disk, the merge's transactions on the catalog's folder (New's too when the
    // program's folder is the catalog's) leave it out, and the run drops it unwritten.
    NewDataTable->SetExclusive(true);
    NewDataTable->SetScratch(true);
    bool existed = false;
    try {
        existed = NewDataTable->Exists();
        if (existed) NewDataTable->DeleteTable();
        catalog::DefineTable(*NewDataTable, schema);
        // Its key made with full compression at once, not restructured to it.
        NewDataTable->SetKeyCompression(kFullCompression);
        NewDataTable->CreateTable();
    } catch (const std::exception& e) {
        // A table New that cannot be replaced is held open by another run (another window of
        // this program, or another process) that is filling or merging it.
        ErrorBox(catalog::IsDiskFull(e) ? NewTableFullText()
                 : existed              ? std::string(kNewInUse)
                           : catalog::WithReason("Error Creating Temporary File For Cataloging Purposes", e,
                                                 catalog::ProgramFolder));
        return false;
    }
    try {
        NewDataTable->Open();
        // The walk only adds entries, and New is read from its start afterwards: an insert need
        // not look its record up again to stand on it.
        NewDataTable->SetRepositionOnPost(false);
        // Nor is New's key order read during the walk. For a volume new to the catalog the
        // merge reads New in its own order, and nothing else reads it in key order as a rule: the
        // walk's keys wait aside, each insert still refusing a key taken already, and go into
        // New's index in one pass, in their order, only when New is first read in key order.
        // (A volume catalogued before is merged in New's key order: its keys go in one by one.)
        if (!Spec.SelectiveCataloging && !VolumeInSummary())
            if (auto* cursor = dynamic_cast<dbengine::TDataCursor*>(NewDataTable->Cursor()))
                cursor->DeferPrimaryKeys();
    } catch (const std::exception& e) {
        ErrorBox(catalog::IsDiskFull(e)
                     ? NewTableFullText()
                     : catalog::WithReason("Error Creating Temporary File For Cataloging Purposes", e,
                                           catalog::ProgramFolder));
        return false;
    }
    return true;
}

void TCatalogProgressForm::ShareNewDataTable() {
    if (!NewDataTable->Exclusive()) return;
    const bool wasOpen = NewDataTable->Active();
    NewDataTable->Close();
    NewDataTable->SetExclusive(false);
    if (wasOpen) NewDataTable->Open();
}

void TCatalogProgressForm::DropNewDataTable() {
    // Held alone (a scratch table), New is closed dropping its cached changes rather than writing
    // them to files deleted right after.
    try {
        if (NewDataTable->Active() && NewDataTable->Exclusive()) NewDataTable->CloseDiscarding();
    } catch (...) {
    }
    try {
        NewDataTable->Close();
        NewDataTable->DeleteTable();
    } catch (...) {
    }
}

bool TCatalogProgressForm::VolumeInSummary() {
    try {
        return SummaryTable->Active() && SummaryTable->FindKey({Variant(Trim(Spec.CatalogLabel))});
    } catch (const std::exception&) {
        return true;  // not known: taken as there
    }
}

std::string TCatalogProgressForm::NewTableFullText() {
    return "Error Creating Temporary File For Cataloging Purposes\r\n\r\n" +
           catalog::DiskFullText(catalog::ProgramFolder);
}

bool TCatalogProgressForm::FitNames(std::array<std::string, 3>& Names) {
    const std::array<int, 3> limits{kFileNameLimit, kFolderNameLimit, kArchiveIDLimit};
    bool tooLong = false;
    for (size_t i = 0; i < 3; ++i) tooLong = tooLong || int(Names[i].size()) > limits[i];
    if (!tooLong) {
        // Names within their limits are taken as they are. Only a name too long is compared with
        // the last entry's, and none of these can be one: what the last entry had too long is
        // forgotten, as if these names had replaced it.
        for (size_t i = 0; i < 3; ++i)
            if (int(Spec.PreviousRawNames[i].size()) > limits[i]) Spec.PreviousRawNames[i].clear();
        return true;
    }
    if (Spec.SkipAllBad) return false;
    const std::array<std::string, 3> raw = Names;
    bool dropped = false;
    // A folder or archive the user has shortened already is shortened the same way again.
    for (size_t i = 1; i < 3; ++i)
        if (int(Names[i].size()) > limits[i] && Names[i] == Spec.PreviousRawNames[i])
            Names[i] = Spec.PreviousFixedNames[i];
    bool stillLong = false;
    for (size_t i = 0; i < 3; ++i) stillLong = stillLong || int(Names[i].size()) > limits[i];
    if (stillLong) {
        auto* form = TCustomForm::Create<TCatalogProgressBadEntryForm>(Application);
        form->SetLimits(NameLimits);
        form->SetNames(Names[0], Names[1], Names[2]);
        const TModalResult answer = form->ShowModal();
        if (answer == mrOk) {
            TEdit* edits[] = {form->EditFileName, form->EditFolderName, form->EditArchiveID};
            for (size_t i = 0; i < 3; ++i)
                if (edits[i]->Visible()) Names[i] = edits[i]->Text();
        } else {
            dropped = true;
            if (answer == mrNoToAll) Spec.SkipAllBad = true;
            if (answer == mrAbort) catalog::StopRequested = true;
        }
        form->Release();
    }
    Spec.PreviousRawNames = raw;
    Spec.PreviousFixedNames = Names;
    return !dropped;
}

const TCatalogProgressForm::TNewFields& TCatalogProgressForm::NewFields() {
    if (!NewFieldsBound) {
        TNewFields fields;
        TField* TNewFields::*const members[] = {
            &TNewFields::FileName,  &TNewFields::FolderName,   &TNewFields::ArchiveID,
            &TNewFields::FileSize,  &TNewFields::DateModified, &TNewFields::TimeModified,
            &TNewFields::Attribute, &TNewFields::Comment,      &TNewFields::Tagged};
        const char* const names[] = {"FileName",     "FolderName", "ArchiveID", "FileSize", "DateModified",
                                     "TimeModified", "Attribute",  "Comment",   "Tagged"};
        for (size_t i = 0; i < std::size(members); ++i)
            fields.*members[i] = NewDataTable->FieldByName(names[i]);
        // New's fields go when it is closed: the form is told, and looks them up again.
        for (TField* TNewFields::*member : members) (fields.*member)->FreeNotification(this);
        BoundNewFields = fields;
        NewFieldsBound = true;
        // Records are made here only for the fields' plain kinds, with nothing hooked to them: the
        // setters of those do no more than put the value's bytes into the record.
        BlankNewRecord.clear();
        dbengine::TTableCursor* cursor = NewDataTable->Cursor();
        const auto plain = [](const TField* Field, const std::type_info& Kind) {
            return typeid(*Field) == Kind && Field->FieldNo() > 0 && Field->FieldKind == fkData &&
                   !Field->ReadOnly && !Field->OnValidate && !Field->OnChange;
        };
        const auto* attribute = dynamic_cast<const TIntegerField*>(fields.Attribute);
        if (cursor != nullptr && !Spec.FromTextImport && plain(fields.FileName, typeid(TStringField)) &&
            plain(fields.FolderName, typeid(TStringField)) && plain(fields.ArchiveID, typeid(TStringField)) &&
            plain(fields.FileSize, typeid(TBCDField)) && plain(fields.DateModified, typeid(TDateField)) &&
            plain(fields.TimeModified, typeid(TTimeField)) &&
            plain(fields.Attribute, typeid(TIntegerField)) && attribute != nullptr &&
            attribute->MinValue == 0 && attribute->MaxValue == 0 &&
            plain(fields.Tagged, typeid(TBooleanField))) {
            BlankNewRecord.assign(cursor->GetRecordSize(), 0);
            cursor->InitRecord(BlankNewRecord.data());
        }
    }
    return BoundNewFields;
}

bool TCatalogProgressForm::PostNewEntryDirect(const std::array<std::string, 3>& Names, int64_t FileSize,
                                              TDateTime DateModified, TDateTime TimeModified,
                                              int32_t Attribute) {
    const TNewFields& fields = NewFields();
    dbengine::TTableCursor* cursor = NewDataTable->Cursor();
    // An empty file name is refused by the post as a required field left blank; a size or a date
    // the fields refuse leaves the field empty: the fields' own way says so. So do handlers hooked
    // to New's insert, post or scroll, which that way runs. (Nothing shows New during the walk.)
    const dbsql::TDbTable& table = *NewDataTable;
    if (BlankNewRecord.empty() || cursor == nullptr || table.State() != dsBrowse ||
        BlankNewRecord.size() != cursor->GetRecordSize() || Names[0].empty() ||
        FileSize > INT64_MAX / 10000 || table.BeforeInsert || table.AfterInsert || table.OnNewRecord ||
        table.BeforePost || table.AfterPost || table.BeforeScroll || table.AfterScroll || table.OnPostError)
        return false;
    const auto* size = static_cast<const TBCDField*>(fields.FileSize);
    const TBcd bcd = CurrToBCD(FileSize * 10000, size->Size());
    if (size->Precision > 0 && bcd.Precision > size->Precision) return false;
    int32_t date = 0, time = 0;
    try {
        date = DateTimeToDateData(DateModified);
        time = DateTimeToTimeData(TimeModified);
    } catch (const std::exception&) {
        return false;
    }
    NewRecord = BlankNewRecord;
    uint8_t* record = NewRecord.data();
    const auto put = [&](const TField* Field, const void* Value) {
        cursor->PutField(uint16_t(Field->FieldNo()), record, static_cast<const uint8_t*>(Value), false,
                         false);
    };
    // Each text as a string field holds it: its bytes up to the field's size, zeros after them.
    char text[256];
    for (size_t i = 0; i < 3; ++i) {
        const TField* field = i == 0 ? fields.FileName : i == 1 ? fields.FolderName : fields.ArchiveID;
        // A name within the field's size is taken from its own bytes, which end in a zero.
        if (Names[i].size() <= size_t(field->Size())) {
            put(field, Names[i].c_str());
            continue;
        }
        const size_t bytes = size_t(field->DataSize());
        std::vector<char> wide;
        char* value = text;
        if (bytes > sizeof text) {
            wide.resize(bytes);
            value = wide.data();
        }
        std::memset(value, 0, bytes);
        std::memcpy(value, Names[i].data(), std::min(Names[i].size(), size_t(field->Size())));
        put(field, value);
    }
    put(fields.FileSize, &bcd);
    put(fields.DateModified, &date);
    put(fields.TimeModified, &time);
    put(fields.Attribute, &Attribute);
    const int16_t tagged = (Spec.SelectiveCataloging ? Spec.SelectiveCatAutotag : true) ? 1 : 0;
    put(fields.Tagged, &tagged);
    // The dataset is not told: a post leaves it without rows, and whoever reads New goes to its
    // start first, which reads the rows from the cursor.
    cursor->InsertRecord(record, NewDataTable->RepositionOnPost());
    return true;
}

void TCatalogProgressForm::Notification(TComponent* AComponent, TOperation Operation) {
    TForm::Notification(AComponent, Operation);
    if (Operation == opRemove && NewFieldsBound) {
        const TNewFields& f = BoundNewFields;
        for (const TField* field : {f.FileName, f.FolderName, f.ArchiveID, f.FileSize, f.DateModified,
                                    f.TimeModified, f.Attribute, f.Comment, f.Tagged})
            if (AComponent == field) NewFieldsBound = false;
    }
}

void TCatalogProgressForm::AddNewDataEntry(const std::string& FileName, const std::string& FolderName,
                                           const std::string& ArchiveID, int64_t FileSize,
                                           TDateTime DateModified, TDateTime TimeModified, int32_t Attribute,
                                           const std::string& Comment) {
    if (Spec.StatsOnly || FileSize < 0) return;
    std::array<std::string, 3> names{FileName, FolderName, ArchiveID};
    if (!FitNames(names) || catalog::StopRequested) return;
    // The table's unique key refuses a second entry of the same names: the insert itself finds a
    // duplicate, in the one descent of its key, and a refused insert has written nothing.
    bool posted = false, duplicate = false;
    try {
        const TNewFields& fields = NewFields();
        // An entry without a comment, as nearly all are, goes in as a record made here.
        if (Comment.empty() && PostNewEntryDirect(names, FileSize, DateModified, TimeModified, Attribute)) {
            posted = true;
        } else {
            NewDataTable->Insert();
            fields.FileName->SetAsString(names[0]);
            fields.FolderName->SetAsString(names[1]);
            fields.ArchiveID->SetAsString(names[2]);
            // A value the field refuses leaves it empty; the entry is written all the same.
            try {
                // A BCD field takes the size's digits as that many units, in ten-thousandths of a
                // unit: a size with more units than those hold is out of its range (as its text is).
                if (typeid(*fields.FileSize) != typeid(TBCDField))
                    fields.FileSize->SetAsString(IntToStr(FileSize));
                else if (FileSize <= INT64_MAX / 10000)
                    fields.FileSize->SetAsCurrency(FileSize * 10000);
                else
                    fields.FileSize->Clear();
            } catch (const std::exception&) {
                fields.FileSize->Clear();
            }
            for (TField* field : {fields.DateModified, fields.TimeModified}) {
                try {
                    field->SetAsDateTime(field == fields.DateModified ? DateModified : TimeModified);
                } catch (const std::exception&) {
                    field->Clear();
                }
            }
            fields.Attribute->SetAsInteger(Attribute);
            // A new record's comment is blank already: writing an empty one would change nothing.
            if (!Comment.empty()) fields.Comment->SetAsString(Comment);
            fields.Tagged->SetAsBoolean(Spec.SelectiveCataloging ? Spec.SelectiveCatAutotag : true);
            NewDataTable->Post();
            posted = true;
        }
    } catch (const std::exception& e) {
        try {
            NewDataTable->Cancel();
        } catch (...) {
        }
        const auto* engine = dynamic_cast<const dbengine::EDbEngineError*>(&e);
        duplicate = engine != nullptr && engine->ErrorCode == dbengine::DBE_KEYVIOL;
        if (!duplicate) {
            // A full disk is named as such (New lies in the program folder unless kept in memory),
            // any other cause after the message.
            ErrorBox(catalog::IsDiskFull(e) && !Spec.KeepInMemory
                         ? catalog::DiskFullText(catalog::ProgramFolder) + "\r\n\r\n" + kPostError
                         : catalog::WithReason(kPostError, e, catalog::ProgramFolder));
            catalog::StopRequested = true;
        }
    }
    // Another entry took the key first (a name alike but for case, or converted alike): this one
    // is named in the notice that closes the walk, each of them.
    if (duplicate) {
        std::string path = std::string(1, Spec.DriveLetter) + ":" + names[1];
        if (path.back() != '\\') path += '\\';
        path += names[0];
        if (!Trim(names[2]).empty()) path += " (In " + names[2] + ")";
        Spec.LeftOutNames.push_back(std::move(path));
    }
    if (posted) {
        ++Spec.ToBeCataloged;
        AddToByteCount(Spec.BytesInToBeCataloged, FileSize);
        int16_t* longest[] = {&Spec.LongestFileName, &Spec.LongestFolderName, &Spec.LongestArchiveID};
        int16_t* widest[] = {&Spec.FileNamePixels, &Spec.FolderNamePixels, &Spec.ArchiveIDPixels};
        entry::TCtlMeter* meters[] = {LongestFileNameMeter, LongestFolderNameMeter, LongestArchiveNameMeter};
        for (size_t i = 0; i < 3; ++i) {
            const int length = int(names[i].size());
            if (length > *longest[i]) {
                *longest[i] = int16_t(length);
                SetMeter(meters[i], length, NameLimits[i]);
            }
            if (names[i] != MeasuredNames[i]) {
                MeasuredNames[i] = names[i];
                const int pixels = TextPixels(WidthLabel, names[i]);
                if (pixels > *widest[i]) *widest[i] = int16_t(std::min(pixels, 32767));
            }
        }
        if (Spec.ScanOnly) {
            const size_t at = Trim(names[2]).empty() ? 0 : 2;
            ++Spec.ListingCounters[at];
            Spec.ListingCounters[at + 1] += FileSize;
            std::string attributes;
            if (Attribute & 1) attributes += 'R';
            if (Attribute & 2) attributes += 'H';
            if (Attribute & 4) attributes += 'S';
            if (Attribute & 32) attributes += 'A';
            std::string comment = Comment.substr(0, Comment.find('\n'));
            comment = comment.substr(0, comment.find('\r'));
            const std::string columns[] = {names[0],
                                           names[1],
                                           names[2],
                                           FormatFloat("###,###,###,###,##0", double(FileSize)),
                                           DateToStr(DateModified),
                                           TimeToStr(TimeModified),
                                           attributes,
                                           comment};
            for (size_t i = 0; i < 8; ++i) {
                Spec.ColumnChars[i] = std::max<int16_t>(Spec.ColumnChars[i], int16_t(columns[i].size()));
                Spec.ColumnPixels[i] =
                    std::max<int16_t>(Spec.ColumnPixels[i],
                                      int16_t(std::min(TextPixels(ShowDirWidthLabel, columns[i]), 32767)));
            }
        }
    }
    if (Spec.TimerTick) {
        ShowScanCounters();
        Spec.TimerTick = false;
    }
}

// ---- The walk ----

void TCatalogProgressForm::ScanDrive() {
    TFolderLister lister;
    TFolderLister* const outer = std::exchange(Lister, &lister);
    try {
        ScanFolder(std::string(1, Spec.DriveLetter) + ":\\", "*.*");
    } catch (...) {
        Lister = outer;
        throw;
    }
    Lister = outer;
}

bool TCatalogProgressForm::IsInStartScope(const std::string& FolderPath) const {
    if (!FolderPath.starts_with(Spec.StartFolder)) return false;
    return Spec.Recurse || FolderPath.size() == Spec.StartFolder.size();
}

void TCatalogProgressForm::ScanFolder(const std::string& FolderPath, const std::string& Mask) {
    ScanFolderOnDisk(FolderPath, FolderPath, Mask);
    // Set as each folder ends only when messages go through: the last figures are set here.
    SetScanCounters();
}

void TCatalogProgressForm::ScanFolderOnDisk(const std::string& FolderPath, const std::string& DiskPath,
                                            const std::string& Mask) {
    Spec.RunMask = Mask;
    if (catalog::StopRequested) return;
    if (Spec.StartFolder.size() > 3 && FolderPath.size() == 3) {
        // The start folder in the spelling the disk gives it, so that the scope compares exactly.
        std::string native;
        if (platform::ResolveExistingPath(Spec.StartFolder, native)) {
            const std::string found = WithFinalBackslash(platform::NativeToWindowsPath(native));
            if (found.size() == Spec.StartFolder.size() &&
                SameText(found.substr(0, 2), Spec.StartFolder.substr(0, 2)))
                Spec.StartFolder = UpperCase(found.substr(0, 1)) + found.substr(1);
        }
    }
    const std::string folderName = FolderNameOf(FolderPath);
    if (Spec.IgnoreRecycleBin && IsRecycleFolder(folderName)) return;
    MainOperationPanel->SetCaption(" " + FolderPath);
    PumpForEntry();
    try {
        const std::string pattern = DiskPath + "*.*";
        TFolderListing listing = Lister != nullptr ? Lister->Take(pattern) : ListFolder(pattern);
        if (!listing.Found) {
            // An empty folder is no fault; one that could not be read is kept apart, so that its
            // entries already catalogued are not taken as gone.
            const uint32_t error = listing.Error;
            if (error != platform::ERROR_FILE_NOT_FOUND && error != platform::ERROR_NO_MORE_FILES) {
                ++Spec.UnreadableFolderCount;
                Spec.UnreadableFolderNames.push_back(folderName);
                if (Spec.UnreadableFolders.size() < kUnreadableListed)
                    Spec.UnreadableFolders.push_back(FolderPath);
            }
        } else {
            std::vector<TWalkEntry> entries(listing.Entries.size());
            std::vector<std::string> below;
            // The catalog keys of the folders in scope met so far: a later folder on one of them is
            // left out (its entries would fall on those of the first).
            std::set<std::string> folderKeys;
            for (size_t i = 0; i < listing.Entries.size(); ++i) {
                platform::WIN32_FIND_DATA& data = listing.Entries[i];
                TWalkEntry& entry = entries[i];
                entry.DiskName = platform::NativeNameComponent(data.cNativeName);
                entry.Name = StoredEntryName(std::move(data.cFileName));
                entry.Attributes = data.dwFileAttributes;
                entry.Size = int64_t(uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
                entry.Stamp = listing.Stamps[i];
                if (!(entry.Attributes & platform::FILE_ATTRIBUTE_DIRECTORY) || entry.Name == "." ||
                    entry.Name == "..")
                    continue;
                const std::string path = FolderPath + entry.Name + "\\";
                if (Spec.IgnoreRecycleBin && IsRecycleFolder(FolderNameOf(path))) continue;
                if (!CountingOnly && IsInStartScope(path))
                    entry.LeftOut = !folderKeys.insert(platform::AnsiUpperString(entry.Name)).second;
                below.push_back(DiskPath + entry.DiskName + "\\*.*");
            }
            if (Lister != nullptr) Lister->Ahead(below);
            for (const TWalkEntry& entry : entries) {
                ProcessDirEntry(FolderPath, DiskPath, folderName, entry);
                if (catalog::StopRequested) break;
            }
        }
        // The counters are drawn only when messages go through: set then, not for each folder.
        PumpForEntry(true);
    } catch (const std::exception&) {
        catalog::StopRequested = true;
        ErrorBox(kFolderError);
    }
}

void TCatalogProgressForm::ProcessDirEntry(const std::string& FolderPath, const std::string& DiskPath,
                                           const std::string& FolderName, const TWalkEntry& Entry) {
    try {
        const bool inScope = !CountingOnly && IsInStartScope(FolderPath);
        MainArchiveComment.clear();
        PumpForEntry();
        if (Entry.Attributes & platform::FILE_ATTRIBUTE_DIRECTORY) {
            if (Entry.Name == "." || Entry.Name == "..") return;
            const std::string path = FolderPath + Entry.Name + "\\";
            // A folder left out is not counted either.
            if (Spec.IgnoreRecycleBin && IsRecycleFolder(FolderNameOf(path))) return;
            ++Spec.FoldersScanned;
            Spec.BytesInFolders += int64_t(uint32_t(Entry.Size));
            if (Entry.LeftOut) Spec.LeftOutNames.push_back(path);
            if (!Entry.Exact() && !Entry.LeftOut && !CountingOnly && IsInStartScope(path))
                NoteConverted(path);
            // A folder left out for its name is still walked, for the disk's figures, but none of
            // its entries is written.
            const bool wasCounting = std::exchange(CountingOnly, CountingOnly || Entry.LeftOut);
            try {
                ScanFolderOnDisk(path, DiskPath + Entry.DiskName + "\\", Spec.RunMask);
            } catch (...) {
                CountingOnly = wasCounting;
                throw;
            }
            CountingOnly = wasCounting;
            MainOperationPanel->SetCaption(" " + FolderPath);
            PumpForEntry();
            return;
        }
        ++Spec.FilesOnDiskScanned;
        Spec.BytesInFilesOnDisk += Entry.Size;
        const int code = ClassifyByExtension(Spec, Entry.Name);
        // Made for the files that are read (archives, descriptions, pictures), not for each one.
        std::optional<TArchiveArgs> madeArgs;
        const auto args = [&]() -> const TArchiveArgs& {
            if (!madeArgs)
                madeArgs.emplace(
                    inScope, FolderName, FolderPath, Entry.Name,
                    Entry.Exact() && DiskPath == FolderPath ? std::string() : DiskPath + Entry.DiskName);
            return *madeArgs;
        };
        const auto clearDisplays = [this] {
            ArchiveOperationLabel->SetCaption("");
            ArchiveNamePanel->SetCaption("");
            ProcessMessages();
        };
        if (code >= 1 && code <= 13) {
            if (ShouldExpandArchive(inScope, FolderPath, Entry.Name)) {
                ArchiveOperationLabel->SetCaption("Scanning Archive");
                ArchiveNamePanel->SetCaption(" " + Entry.Name);
                ProcessMessages();
                ReadArchiveDirectory(*this, code, args());
                ShowScanCounters();
                clearDisplays();
            } else if (inScope && Spec.GetMainComment && (code == 2 || code == 12)) {
                ArchiveOperationLabel->SetCaption("Reading Main Archive Comment In");
                ArchiveNamePanel->SetCaption(Entry.Name);
                ProcessMessages();
                if (code == 2)
                    ReadArjDirectory(*this, args(), true);
                else
                    ReadZipComment(*this, args());
                clearDisplays();
            }
        } else if (Spec.DoSfxArchives && EndsInExe(Entry.Name)) {
            ProbeSfxArchive(*this, args());
        }
        if (!inScope) return;
        if ((code == 12 || (Spec.DoSfxArchives && EndsInExe(Entry.Name))) &&
            (Spec.DizOverride || (Spec.UseDiz && MainArchiveComment.empty()))) {
            try {
                ReadFileIdDiz(*this, args(), Spec.DizOverride, Spec.UseDiz);
            } catch (const std::exception&) {
            }
        }
        bool described = false;
        if (PassesIncludeExclude(FolderName, Entry.Name)) {
            if (code >= kFirstTechInfoCode && code <= kLastTechInfoCode) {
                ExtractTechnicalInfo(*this, FolderName, FolderPath, Entry.Name, code, args().DiskPath);
                described = true;
                clearDisplays();
            }
            if (!Entry.Exact()) NoteConverted(FolderPath + Entry.Name);
            AddNewDataEntry(Entry.Name, FolderName, "", Entry.Size, Entry.Stamp, Entry.Stamp,
                            int32_t(Entry.Attributes), MainArchiveComment);
        }
        if (Spec.CopyMainComment && !MainArchiveComment.empty() && !described) {
            ArchiveOperationLabel->SetCaption("Copying Main Archive Comment To \"Sibblings\"");
            ArchiveNamePanel->SetCaption(Entry.Name);
            ProcessMessages();
            CopyCommentToMembers(FolderName, Entry.Name);
            clearDisplays();
        }
    } catch (const std::exception&) {
        catalog::StopRequested = true;
        ErrorBox(kFolderError);
    }
}

void TCatalogProgressForm::CopyCommentToMembers(const std::string& FolderName,
                                                const std::string& ArchiveName) {
    // The members are found by comparing the two names, not through a filter expression: a name may
    // hold any quote.
    NewDataTable->SetOnFilterRecordValue([&](TDataSet* Data, bool& Accept) {
        Accept = SameText(Data->FieldByName("FolderName")->AsString(), FolderName) &&
                 SameText(Data->FieldByName("ArchiveID")->AsString(), ArchiveName);
    });
    NewDataTable->SetFilteredValue(true);
    try {
        NewDataTable->First();
        while (!NewDataTable->Eof()) {
            if (NewDataTable->FieldByName("Comment")->AsString().empty()) {
                NewDataTable->Edit();
                NewDataTable->FieldByName("Comment")->SetAsString(MainArchiveComment);
                NewDataTable->Post();
            }
            NewDataTable->Next();
        }
    } catch (...) {
        NewDataTable->SetFilteredValue(false);
        NewDataTable->SetOnFilterRecordValue({});
        throw;
    }
    NewDataTable->SetFilteredValue(false);
    NewDataTable->SetOnFilterRecordValue({});
}

bool TCatalogProgressForm::ShouldExpandArchive(bool InScope, const std::string& FolderPath,
                                               const std::string& FileName) {
    if (Spec.ConfiguredExpandMode == kExpandAlways) return true;
    if (InScope && ExpandMode == kExpandAlways) return true;
    if (ExpandMode == kExpandNever || !InScope) return false;
    auto* form = TCustomForm::Create<TConfirmExpandArchiveForm>(Application);
    form->ArchiveNamePanel->SetCaption(FolderPath + FileName);
    const TModalResult answer = form->ShowModal();
    form->Release();
    switch (answer) {
        case mrYes:
            return true;
        case mrYesToAll:
            ExpandMode = std::string(kExpandAlways);
            return true;
        case mrNoToAll:
            ExpandMode = std::string(kExpandNever);
            return false;
        case mrAbort:
            ExpandMode = std::string(kExpandNever);
            catalog::StopRequested = true;
            return false;
        default:
            return false;
    }
}

// ---- The callers' sequence ----

bool RunCatalogDisk(const TCatalogRunRequest& Request, TWinControl* Caller) {
    auto* form = TCustomForm::Create<TCatalogProgressForm>(Application);
    TCatalogRunSpec& spec = form->Spec;
    const TCatalogRunSpec& given = Request.Fields;
    spec.FromCleanupTool = given.FromCleanupTool;
    spec.FromOffloadTool = given.FromOffloadTool;
    spec.SkipExistsWarning = given.SkipExistsWarning;
    spec.DriveLetter = char(std::toupper(uint8_t(given.DriveLetter)));
    spec.StartFolder = given.StartFolder;
    spec.Recurse = given.Recurse;
    spec.IgnoreRecycleBin = given.IgnoreRecycleBin;
    spec.StatsOnly = given.StatsOnly;
    spec.KeepInMemory = given.KeepInMemory;
    form->SetCaption(Request.Caption.empty() ? "Cataloging Disk In Drive " + std::string(1, spec.DriveLetter)
                                             : Request.Caption);
    catalog::StopRequested = false;
    if (Caller) Caller->SetEnabled(false);
    bool result = false;
    try {
        form->Show();
        result = form->CatalogDisk();
        if (result && Request.PauseAfter) {
            form->CloseBtn->SetEnabled(true);
            form->CloseBtn->SetVisible(true);
            form->SetActiveControl(form->CloseBtn);
            form->AbortBtn->SetEnabled(false);
            form->AbortBtn->SetVisible(false);
            catalog::StopRequested = false;
            while (!catalog::StopRequested && !Application->Terminated()) Application->HandleMessage();
        }
    } catch (...) {
        if (Caller) Caller->SetEnabled(true);
        form->Release();
        throw;
    }
    if (Caller) Caller->SetEnabled(true);
    form->Release();
    return result;
}

}  // namespace cataloging
