// The cleanup and retrieve window over a catalog made by cataloguing runs of three mapped disks:
// the scans, squelching and tags, and the erase and retrieve work disk by disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/GetStringForm.h"
#include "catalog/Globals.h"
#include "catalog/MessageWindow.h"
#include "catalog/ProgramTables.h"
#include "catalog/ProgressForm.h"
#include "catalog/SelectCatalogForm.h"
#include "catalog/ToolsSettingsForm.h"
#include "cataloging/dialogs/FileNotFoundForm.h"
#include "cataloging/run/CatalogProgressForm.h"
#include "controls/entry/CtlAttachedButton.h"
#include "controls/grid/CtlDbTable.h"
#include "controls/grid/CtlFileCombos.h"
#include "controls/grid/CtlNotebook.h"
#include "dbsql/components/DbSession.h"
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
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/AgreedFiles.h"
#include "platform/Beep.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/ReadOnlyFolder.h"
#include "platform/testsupport/TestDrives.h"
#include "platform/testsupport/TestMounts.h"
#include "platform/testsupport/UserEnv.h"
#include "tools/cleanup/DupCleanDialogs.h"
#include "tools/cleanup/DupCleanForm.h"
#include "tools/shared/testsupport/DiskSnapshot.h"
#include "tools/shared/testsupport/ToolRuns.h"

namespace tools {
namespace {

using namespace framework;
using platform::testsupport::TScopedDrives;
using platform::testsupport::TTempFolder;
using Names = std::vector<std::string>;

// A ZIP archive whose members are stored (only the directory is read when cataloguing).
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& Members) {
    // The archive reader expects the CRC-32 that ZIP stores, so it is worked out here bit by bit.
    // The expression 0u - (C & 1u) is a mask without a branch: it is all ones when the low bit is
    // 1, so the polynomial is applied, and 0 when the low bit is 0, so only the shift remains.
    // Start value and final complement belong to the same standard; without either the sum would
    // not match.
    auto Crc = [](const std::string& Data) {
        uint32_t C = 0xFFFFFFFFu;
        for (unsigned char B : Data) {
            C ^= B;
            for (int K = 0; K < 8; ++K) C = (C >> 1) ^ (0xEDB88320u & (0u - (C & 1u)));
        }
        return ~C;
    };
    std::string Out, Directory;
    // ZIP numbers are little-endian, so the lowest byte goes first: V = 0x5821 with Bytes = 2
    // appends 0x21 and then 0x58. Higher bytes of V that do not fit in Bytes are dropped silently,
    // so the caller has to pick a width that holds the value.
    auto Put = [](std::string& S, uint32_t V, int Bytes) {
        for (int I = 0; I < Bytes; ++I) S += static_cast<char>((V >> (8 * I)) & 0xFF);
    };
    for (const auto& [Name, Data] : Members) {
        // Taken before anything of this member is appended, because the directory entry must point
        // at the start of the member's local header. The first member gets 0; a second one gets
        // the size of the first header, name and data together.
        const uint32_t Offset = static_cast<uint32_t>(Out.size());
        const uint32_t Sum = Crc(Data), Size = static_cast<uint32_t>(Data.size());
        const uint32_t NameSize = static_cast<uint32_t>(Name.size());
        Put(Out, 0x04034B50, 4);
        for (uint32_t V : {20u, 0u, 0u, 0x6000u, 0x5821u}) Put(Out, V, 2);
        // The size is written twice, once as the compressed and once as the uncompressed size. For
        // a stored member the two are equal.
        for (uint32_t V : {Sum, Size, Size}) Put(Out, V, 4);
        Put(Out, NameSize, 2);
        Put(Out, 0, 2);
        // The data follows the name at once, since the header above gives the extra field a length
        // of 0. The directory for the same member is built up in parallel and joined on only after
        // the last member.
        Out += Name + Data;
        Put(Directory, 0x02014B50, 4);
        for (uint32_t V : {20u, 20u, 0u, 0u, 0x6000u, 0x5821u}) Put(Directory, V, 2);
        for (uint32_t V : {Sum, Size, Size}) Put(Directory, V, 4);
        // Only the name has a length here. The zeros that follow leave out the extra field and the
        // comment and keep the remaining two-byte fields of the entry at 0, so the next entry
        // begins right after the name.
        for (uint32_t V : {NameSize, 0u, 0u, 0u, 0u}) Put(Directory, V, 2);
        Put(Directory, 0x20, 4);
        Put(Directory, Offset, 4);
        Directory += Name;
    }
    // Read before the directory is appended, since the end record has to tell where the directory
    // starts. Reading Out.size() one line later would give the directory's end instead.
    const uint32_t DirOffset = static_cast<uint32_t>(Out.size());
    Out += Directory;
    Put(Out, 0x06054B50, 4);
    const uint32_t Count = static_cast<uint32_t>(Members.size());
    // The member count appears twice because the end record holds both the entries on this disk
    // and the entries in total; a one-part archive has the same number in both. Counts above 65535
    // would be cut to two bytes by Put.
    for (uint32_t V : {0u, 0u, Count, Count}) Put(Out, V, 2);
    Put(Out, static_cast<uint32_t>(Directory.size()), 4);
    Put(Out, DirOffset, 4);
    Put(Out, 0, 2);
    return Out;
}

// Shared fixture of every suite below. It maps temporary folders to drive letters, puts a
// catalogued set of disks into them and offers helpers that open the window, read its list and
// work it as a user would. The derived suites add their own helpers or volumes but start from the
// same catalog, so a change to the files written in CatalogueDisks alters the counts and byte sums
// expected in many cases.
class DupCleanTest : public ::testing::Test {
protected:
    platform::testsupport::ScopedUserEnv Env;
    TFormDriver Driver;
    // Program holds the tables (P:), Disk1 to Disk3 the catalogued disks (D:, E: and G:) and Out
    // the retrieve destination (F:). They are fresh for each case; what persists between cases is
    // the kept copy in Fixture().
    TTempFolder Program, Disk1, Disk2, Disk3, Out;
    std::unique_ptr<TScopedDrives> Drives;
    catalog::TMsg* Msg = nullptr;
    catalog::TProgressForm* Progress = nullptr;
    // One entry for each time the progress window is shown, with " (cancel)" added when its cancel
    // button is visible at that moment. Tests compare the whole list, so a scan that runs twice by
    // mistake shows up as an extra entry.
    std::vector<std::string> ProgressCaptions;
    // Null while no cleanup window is open. A case that frees the window itself sets this back to
    // null, or TearDown would free it a second time.
    TDupCleanForm* Form = nullptr;

    // There are two ways through. The first case of the process builds the catalog, catalogues the
    // disks and stores a copy of the folders; later cases copy that back and skip the cataloguing.
    // Both end with the catalog "Tools" open, so a test cannot tell which way it came.
    void SetUp() override {
        // Waits asked for through the sleep seam return at once, which keeps the cases quick.
        // TearDown puts the empty handler back.
        SetSleepHandler([](uint32_t) {});
        Driver.Strict = false;
        // The tables store drive letters and not the temporary paths behind them, which is why a
        // catalog made in one case still fits the new folders of the next. F: is given no label or
        // serial number; it is a plain destination.
        Drives = std::make_unique<TScopedDrives>(
            "P=" + Program.Path() + ";D=" + Disk1.Path() +
            "|label=BACKUP01|serial=00000001|fs=FAT|type=removable" + ";E=" + Disk2.Path() +
            "|label=BACKUP02|serial=00000002|fs=FAT|type=removable" + ";G=" + Disk3.Path() +
            "|label=BACKUP03|serial=00000003|fs=FAT|type=removable" + ";F=" + Out.Path());
        catalog::ProgramFolder = "P:\\";
        catalog::CatalogDataFolder = "P:\\";
        catalog::CleanupSquelch = {};
        catalog::StopRequested = false;
        // Read once and remembered, because Fixture().Folders is filled further down. Asking again
        // at the second test of Kept would make the first case look like a later one.
        const bool Kept = Fixture().Folders != nullptr;
        if (Kept) {
            for (const auto& [Name, Folder] : FixtureFolders())
                platform::testsupport::CopyFolderContents(*Fixture().Folders / Name, Folder->Path());
        } else {
            MakeCatalog();
            // An ASSERT inside a called function returns from that function only, so its failure
            // has to be looked for here. Without this check SetUp would go on with a catalog that
            // was not made.
            if (HasFatalFailure()) return;
        }
        // Both windows are made and entered in the catalog's globals before CatalogueDisks runs,
        // so the cataloguing of the first case already finds them in place.
        Msg = TCustomForm::Create<catalog::TMsg>(Application);
        Progress = TCustomForm::Create<catalog::TProgressForm>(Application);
        Progress->OnShow = [this](TObject*) {
            ProgressCaptions.push_back(Progress->Caption() +
                                       (Progress->CancelBtn->Visible() ? " (cancel)" : ""));
        };
        catalog::Msg = Msg;
        catalog::ProgressForm = Progress;
        if (!Kept) {
            CatalogueDisks();
            if (HasFatalFailure()) return;
            // The session is closed before the folders are copied, so that the kept copy is taken
            // while no table is open in them. OpenCatalog below opens the catalog again, in the
            // first case as in the later ones.
            dbsql::DefaultSession().SetActive(false);
            Fixture().Folders = std::make_unique<TTempFolder>();
            for (const auto& [Name, Folder] : FixtureFolders())
                platform::testsupport::CopyFolderContents(Folder->Path(), *Fixture().Folders / Name);
            // The label of the last catalogued disk lives in a global and not in the copied
            // folders. It is kept beside them and written back below, since a later case runs no
            // cataloguing that would set it.
            Fixture().LastLabel = catalog::LastCatalogedLabel.Text();
        }
        catalog::CurrentCatalogName = "Tools";
        // Opening comes after the files are in place on both paths. The check after it catches an
        // opening that was refused and left another name, or none, as the current catalog.
        catalog::TCatalogStore().OpenCatalog(true);
        ASSERT_EQ(catalog::CurrentCatalogName, "Tools");
        catalog::LastCatalogedLabel = Fixture().LastLabel;
        platform::ClearBeepHistory();
    }
    // The catalog "Tools" with BACKUP01 on D:, BACKUP02 on E: and BACKUP03 on G: catalogued. Made by
    // the first case of the process and kept (the catalog and the disks, the files' times too);
    // put back for each later one.
    struct TKeptFixture {
        // Doubles as the flag that the fixture has been made: null until the first case has
        // catalogued its disks without a fatal failure. If the first case stops before that, the
        // next one builds the catalog afresh.
        std::unique_ptr<TTempFolder> Folders;
        std::string LastLabel;
    };
    static TKeptFixture& Fixture() {
        // A function's static object lives as long as the process and is made at the first call,
        // so the suites derived from this class all share one kept copy.
        static TKeptFixture kept;
        return kept;
    }
    std::vector<std::pair<std::string, const TTempFolder*>> FixtureFolders() const {
        // The first of each pair is the subfolder that holds the folder's contents inside the kept
        // copy. SetUp uses the same list to save and to restore, so the two cannot drift apart.
        // Out is absent because it starts empty in each case.
        return {{"P", &Program}, {"D", &Disk1}, {"E", &Disk2}, {"G", &Disk3}};
    }
    void MakeCatalog() {
        testsupport::CreateProgramTables("P:\\");
        {
            // The table sits in a block of its own so that it is gone before the catalog is
            // created and opened below.
            dbsql::TDbTable T(nullptr);
            T.SetDatabaseName("P:\\");
            T.SetTableName("Categories");
            T.Open();
            T.Append();
            T.FieldByName("Code")->SetAsString("TEXT");
            T.FieldByName("Description")->SetAsString("Plain Text");
            T.Post();
        }
        catalog::CurrentCatalogName = "Tools";
        catalog::TCatalogStore().CreateCatalogConfig(false, {40, 60, 30});
        catalog::TCatalogStore().OpenCatalog(true);
        ASSERT_EQ(catalog::CurrentCatalogName, "Tools");
        // Archives are opened while cataloguing, so the member A.TXT inside PACK.ZIP gets its own
        // entry with an ArchiveID. The scans have to leave that entry out, which they could not
        // show if it did not exist.
        SetOption("ExpandArchives", "Always");
        // The tests catalogue a disk again without the question about a disk already catalogued.
        SetOption("WarnIfExists", "False");
    }
    // The numbers in the tests come from these files. BACKUP01 has six plain files, BACKUP02 four
    // and BACKUP03 one, eleven in all. A.TXT, NOTE.TXT and README.TXT are on more than one volume,
    // with different bytes in each copy.
    void CatalogueDisks() {
        // BACKUP01 on D:, BACKUP02 on E:, BACKUP03 on G:.
        Disk1.WriteFile("A.TXT", "one");
        Disk1.WriteFile("REPORT12", "twelve");
        Disk1.WriteFile("REPORT-3", "three");
        Disk1.WriteFile("README.TXT", "first");
        Disk1.WriteFile("DOCS/NOTE.TXT", "note 1");
        Disk1.WriteFile("PACK.ZIP", StoredZip({{"A.TXT", "member"}}));
        Disk2.WriteFile("A.TXT", "two");
        Disk2.WriteFile("readme.txt", "second");
        Disk2.WriteFile("DOCS/NOTE.TXT", "note 2");
        // Large enough that a copy of it needs more than one read, which the test that cancels in
        // the middle of a copy depends on.
        Disk2.WriteFile("BIG.DAT", std::string(200000, 'b'));
        Disk3.WriteFile("README.TXT", "third");
        for (char Drive : {'D', 'E', 'G'}) Catalogue(Drive);
    }
    // Undoes SetUp in reverse. The cleanup window goes first while the other windows and the
    // catalog still exist, then the globals are cleared before the windows they point to are
    // freed. The session is closed before the drive map is dropped, because its tables are reached
    // through P:.
    void TearDown() override {
        if (Form) Form->Free();
        Form = nullptr;
        catalog::Msg = nullptr;
        catalog::ProgressForm = nullptr;
        Msg->Free();
        Progress->Free();
        Driver.RunPending();
        dbsql::DefaultSession().SetActive(false);
        SetSleepHandler({});
        catalog::CleanupSquelch = {};
        catalog::ProgramFolder.clear();
        catalog::CatalogDataFolder.clear();
        catalog::CurrentCatalogName.clear();
        Drives.reset();
    }
    // Changes one setting in the row of "Tools" directly in the table. The value is given as text
    // and converted by the field, so "True" and "False" serve for yes/no settings. A missing row
    // fails the test but returns only from this helper.
    void SetOption(const std::string& Name, const std::string& Value) {
        dbsql::TDbTable T(nullptr);
        T.SetDatabaseName("P:\\");
        T.SetTableName("CatalogConfigs");
        T.Open();
        ASSERT_TRUE(T.FindKey({Variant(std::string("Tools"))}));
        T.Edit();
        T.FieldByName(Name)->SetAsString(Value);
        T.Post();
    }
    // Catalogues the whole disk from its root with subfolders, without pausing at the end. Calling
    // it again for a disk replaces what the catalog knew of it, which tests use after they have
    // changed the files.
    void Catalogue(char Drive) {
        cataloging::TCatalogRunRequest Request;
        Request.Fields.DriveLetter = Drive;
        Request.Fields.StartFolder = std::string(1, Drive) + ":\\";
        Request.Fields.Recurse = true;
        Request.PauseAfter = false;
        ASSERT_TRUE(cataloging::RunCatalogDisk(Request)) << Drive;
    }
    // Sets a field of a volume's record in the catalog's volume table (or deletes the record).
    void EditVolume(const std::string& Label, const std::string& Field, const std::string& Value,
                    bool Delete = false) {
        dbsql::TDbTable T(nullptr);
        T.SetDatabaseName("P:\\");
        T.SetTableName("Tools_SUM");
        T.Open();
        ASSERT_TRUE(T.FindKey({Variant(Label)}));
        // With Delete set, Field and Value are not looked at. The volume's file entries stay in
        // the catalog table, so its files are then listed with no known origin.
        if (Delete) {
            T.Delete();
            return;
        }
        T.Edit();
        T.FieldByName(Field)->SetAsString(Value);
        T.Post();
    }
    // The window in a mode, shown (which scans the catalog).
    void Open(int Mode, const std::string& Pattern = "*", bool Versions = false) {
        // Mode, pattern and the versions box are set before Show, because showing the window
        // starts the scan with whatever they hold then. Pending work is run afterwards so that the
        // list is complete and painted when the helper returns.
        Form = TCustomForm::Create<TDupCleanForm>(Application);
        Form->Mode = Mode;
        Form->PatternEdit->SetText(Pattern);
        Form->UseVersions->SetChecked(Versions);
        Form->Show();
        Driver.RunPending();
    }
    // The rows of the list: "FileName|VolumeLabel|CatalogedFrom", with " *" when tagged, in order.
    Names Rows() {
        Names Out;
        // The rows are read from the list's own table and not from the screen, so this covers rows
        // in any scroll position. The cursor goes back to the first row at the end, which moves
        // the list to its top for whoever measures cells next.
        dbsql::TDbTable& T = *Form->ResultTable;
        for (T.First(); !T.Eof(); T.Next())
            Out.push_back(T.FieldByName("FileName")->AsString() + "|" +
                          T.FieldByName("VolumeLabel")->AsString() + "|" +
                          T.FieldByName("CatalogedFrom")->AsString() +
                          (T.FieldByName("Tagged")->AsBoolean() ? " *" : ""));
        T.First();
        return Out;
    }
    // "FileName|VolumeLabel" of the tagged rows.
    Names TaggedRows() {
        // Looks at the Tagged field of each row rather than at the count the window shows. Tests
        // check both, so that a label out of step with the tags is noticed.
        Names Out;
        dbsql::TDbTable& T = *Form->ResultTable;
        for (T.First(); !T.Eof(); T.Next())
            if (T.FieldByName("Tagged")->AsBoolean())
                Out.push_back(T.FieldByName("FileName")->AsString() + "|" +
                              T.FieldByName("VolumeLabel")->AsString());
        T.First();
        return Out;
    }
    // Moves the list to a row by its name and volume (and folder, when given).
    int RowOf(const std::string& Name, const std::string& Volume, const std::string& Folder = "") {
        // Returns the row's position counted from 0 and leaves the table's cursor on it. Names are
        // compared exactly, so "README.TXT" does not find "readme.txt". With no folder given the
        // first row of that name and volume wins; a volume holding the name in two folders needs
        // the folder.
        dbsql::TDbTable& T = *Form->ResultTable;
        int Row = 0;
        for (T.First(); !T.Eof(); T.Next(), ++Row)
            if (T.FieldByName("FileName")->AsString() == Name &&
                T.FieldByName("VolumeLabel")->AsString() == Volume &&
                (Folder.empty() || T.FieldByName("FolderName")->AsString() == Folder))
                return Row;
        ADD_FAILURE() << Name << " " << Volume;
        return -1;
    }
    // Clicks the tag cell of a row (the list's first screen rows hold every row here).
    void ClickTag(const std::string& Name, const std::string& Volume, const std::string& Folder = "") {
        // The position is found first and the list is then moved back to its top, so that the
        // position in the table is also the row on the screen. If the list were left scrolled,
        // CellRect would give the cell of another row.
        const int Row = RowOf(Name, Volume, Folder);
        Form->ResultTable->First();
        Driver.RunPending();
        // Column 0 is the tag cell; the data columns start at 1. A click in its middle toggles the
        // tag through the grid's own mouse handling, so squelching applies to it as it does for a
        // user.
        const TRect Cell = Form->Grid->CellRect(Row, 0);
        Driver.Click(*Form->Grid, (Cell.Left + Cell.Right) / 2, (Cell.Top + Cell.Bottom) / 2);
        Driver.RunPending();
    }
    void Tag(const std::vector<std::pair<std::string, std::string>>& Which) {
        for (const auto& [Name, Volume] : Which) ClickTag(Name, Volume);
    }
    Names Catalogued(const std::string& Volume) {
        dbsql::TDbTable T(nullptr);
        T.SetDatabaseName("P:\\");
        T.SetTableName("Tools_CAT");
        T.Open();
        Names Out;
        for (T.First(); !T.Eof(); T.Next())
            if (T.FieldByName("VolumeLabel")->AsString() == Volume &&
                T.FieldByName("ArchiveID")->AsString().empty())
                Out.push_back(T.FieldByName("FolderName")->AsString() + "|" +
                              T.FieldByName("FileName")->AsString());
        // Sorted by bytes, so that expectations do not depend on the table's order. A file in a
        // subfolder therefore comes before one in the root: in "\DOCS|NOTE.TXT" and "\|A.TXT" the
        // second characters are "D" and "|", and "D" is the smaller.
        std::sort(Out.begin(), Out.end());
        return Out;
    }
    // Driver.Shown records other kinds of windows too; only message boxes are returned, oldest
    // first. The record grows over the whole case, so tests clear it just before the step whose
    // messages they count.
    Names Messages() const {
        Names Out;
        for (const auto& S : Driver.Shown)
            if (S.Kind == "message") Out.push_back(S.Text);
        return Out;
    }
    // The list lives in a temporary table in the program's folder. Its existence is asked for by
    // name, apart from the window, so that it can be checked after the window is gone.
    bool ResultTableExists() {
        dbsql::TDbTable T(nullptr);
        T.SetDatabaseName("P:\\");
        T.SetTableName(catalog::ProgramTableName("Temp001"));
        return T.Exists();
    }
};

// ---- Scans ------------------------------------------------------------------------------------------

TEST_F(DupCleanTest, TheDuplicateScanListsNeighbouringPlainFilesWithEqualKeys) {
    // One scan: the versions box, the pattern and the rows that must result, in order.
    struct TCase {
        bool Versions;
        const char* Pattern;
        Names Expected;
    };
    // The second and third cases use one pattern and differ in the versions box: REPORT-3 and
    // REPORT12 count as the same file only when it is ticked. The last case shows that the pattern
    // narrows the duplicates without breaking up a pair.
    const TCase Cases[] = {
        // The archive member A.TXT is never listed; readme.txt lies between the two README.TXT.
        {false,
         "*",
         {"A.TXT|BACKUP01|D", "A.TXT|BACKUP02|E", "NOTE.TXT|BACKUP01|D", "NOTE.TXT|BACKUP02|E",
          "README.TXT|BACKUP01|D", "README.TXT|BACKUP03|G"}},
        {true, "REPORT*", {"REPORT-3|BACKUP01|D", "REPORT12|BACKUP01|D"}},
        {false, "REPORT*", {}},
        {false, "N*", {"NOTE.TXT|BACKUP01|D", "NOTE.TXT|BACKUP02|E"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::string(C.Pattern) + (C.Versions ? " versions" : ""));
        // Cleared for each case, so that the comparison below proves that opening the window
        // scanned exactly once.
        ProgressCaptions.clear();
        Open(0, C.Pattern, C.Versions);
        EXPECT_EQ(Rows(), C.Expected);
        EXPECT_EQ(ProgressCaptions, Names{"Scanning For Duplicate/Redundant Files (cancel)"});
        EXPECT_EQ(Form->FilesInListLabel->Caption(), std::to_string(C.Expected.size()));
        EXPECT_TRUE(Form->Enabled());
        Form->Free();
        Form = nullptr;
    }
}

TEST_F(DupCleanTest, ThePatternScanListsMatchingPlainFilesAndTheirOrigin) {
    // Without its volume record BACKUP02 has no known drive. Its files must still be listed, with
    // an empty origin, which is why three of the rows below end in "|".
    EditVolume("BACKUP02", "", "", true);
    Open(1, "*.TXT");
    EXPECT_EQ(Rows(),
              (Names{"A.TXT|BACKUP01|D", "A.TXT|BACKUP02|", "NOTE.TXT|BACKUP01|D", "NOTE.TXT|BACKUP02|",
                     "README.TXT|BACKUP01|D", "readme.txt|BACKUP02|", "README.TXT|BACKUP03|G"}));
    EXPECT_EQ(ProgressCaptions, Names{"Scanning For Matching Files (cancel)"});
    // Seven files match: two A.TXT of 3 bytes, two NOTE.TXT of 6, and README.TXT, readme.txt and
    // README.TXT of 5, 6 and 5 bytes. That gives 6 + 12 + 16 = 34 for the byte label.
    EXPECT_EQ(Form->FilesInListLabel->Caption(), "7");
    EXPECT_EQ(Form->BytesInListLabel->Caption(), "34");
    // The details of the current row.
    Form->ResultTable->First();
    EXPECT_EQ(Form->CatalogedFromText->Caption(), "D");

    // A new pattern scans again when the field is left.
    Form->PatternEdit->SetText("BIG.*");
    // The exit handler is called directly, as the field does when the focus leaves it. The new
    // pattern differs from the one last scanned, so the list is replaced and not added to.
    Form->PatternEditExit();
    EXPECT_EQ(Rows(), Names{"BIG.DAT|BACKUP02|"});
    EXPECT_EQ(Form->BytesInListLabel->Caption(), "200,000");
}

// Thousands of matches, added in no order, with names that share long beginnings and differ in
// case: the list holds them all in the catalog's own order, as a walk of its index gives them.
TEST_F(DupCleanTest, ManyMatchesAreListedInTheCatalogsOrder) {
    {
        dbsql::TDbTable T(nullptr);
        T.SetDatabaseName("P:\\");
        T.SetTableName("Tools_CAT");
        T.Open();
        constexpr int kEntries = 3000;
        for (int I = 0; I < kEntries; ++I) {
            // 7919 and 3000 have no common factor, so K takes each value from 0 to 2999 exactly
            // once, in a scrambled order. I = 1 gives 1919 and I = 2 gives 838. The rows thus
            // arrive far from sorted, while the product stays well within an int.
            const int K = (I * 7919) % kEntries;
            const bool Lower = K % 3 == 0;
            T.Append();
            // The fields are derived from K so that names repeat over volumes and folders. K =
            // 1919 is not divisible by 3 and gives "LONGNAME.919" on BACKUP03 in "\F1"; K = 0
            // gives "longname.0" on BACKUP01 in "\F0L".
            T.FieldByName("FileName")
                ->SetAsString((Lower ? "longname." : "LONGNAME.") + std::to_string(K % 1000));
            T.FieldByName("VolumeLabel")->SetAsString("BACKUP0" + std::to_string(1 + K % 3));
            T.FieldByName("FolderName")->SetAsString("\\F" + std::to_string(K / 1000) + (Lower ? "L" : ""));
            T.FieldByName("FileSize")->SetAsString("1");
            T.Post();
        }
    }
    // Reads a table in its present order. PlainOnly drops archive members when the catalog itself
    // is read; the window's list already holds plain files only and is taken whole.
    auto Listed = [](dbsql::TDbTable& T, bool PlainOnly) {
        Names Out;
        for (T.First(); !T.Eof(); T.Next())
            if (!PlainOnly || T.FieldByName("ArchiveID")->AsString().empty())
                Out.push_back(T.FieldByName("FileName")->AsString() + "|" +
                              T.FieldByName("VolumeLabel")->AsString() + "|" +
                              T.FieldByName("FolderName")->AsString());
        return Out;
    };
    Names Expected;
    {
        dbsql::TDbTable T(nullptr);
        T.SetDatabaseName("P:\\");
        T.SetTableName("Tools_CAT");
        T.Open();
        // The expected order is taken from the catalog table itself, so the test does not repeat
        // the rules for sorting names of mixed case. A list sorted in a slightly different way
        // fails even if it holds the same rows.
        Expected = Listed(T, true);
    }
    // The 3000 added rows plus the eleven plain files of the fixture. The check guards against
    // comparing two lists that are both short because the additions failed.
    ASSERT_GT(Expected.size(), 3000u);
    Open(1, "*");
    EXPECT_EQ(Listed(*Form->ResultTable, false), Expected);
    EXPECT_EQ(Form->FilesInList, int64_t(Expected.size()));
}

// The list's table cannot be made where the catalogs' folder is full or may not be written: the
// window says so in words, never with the engine's numbered error, and the catalog is untouched.
TEST_F(DupCleanTest, AListThatCannotBeWrittenIsSaidInWords) {
    // A way to make the list's table fail: the file operation, the error it returns and a piece of
    // the message that must come of it.
    struct TCase {
        const char* What;
        platform::TFileOperation Op;
        uint32_t Error;
        const char* Said;
    };
    const TCase Cases[] = {
        {"full", platform::TFileOperation::Write, platform::ERROR_DISK_FULL, "Is Full (P:\\)"},
        {"read-only", platform::TFileOperation::Open, platform::ERROR_ACCESS_DENIED, "May Not Change"},
    };
    // Only the three disks are compared at the end. The program's folder is left out, since
    // opening the window is expected to work with its table there.
    const auto Before = testsupport::SnapshotOf({Disk1.Path(), Disk2.Path(), Disk3.Path()});
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        Driver.Shown.clear();
        {
            // The fault is limited to files whose name begins with the temporary table's name and
            // a dot. The catalog's own tables in the same folder work as usual, so the message can
            // only come from making the list.
            platform::TScopedFileFault Fault(
                [&](platform::TFileOperation Op, const std::string& Native, int64_t, uint32_t) {
                    return Op == C.Op && Native.find("/" + catalog::ProgramTableName("Temp001") + ".") !=
                                             std::string::npos
                               ? platform::TFileFault{C.Error, 0}
                               : platform::TFileFault{};
                });
            // The fault ends with this block. The checks and the freeing of the window run with
            // working files again.
            Open(1, "*.TXT");
        }
        const Names Said = Messages();
        ASSERT_EQ(Said.size(), 1u);
        EXPECT_NE(Said[0].find(C.Said), std::string::npos) << Said[0];
        EXPECT_EQ(Said[0].find("Engine Error"), std::string::npos) << Said[0];
        Form->Free();
        Form = nullptr;
    }
    EXPECT_EQ(testsupport::TouchedEntries(
                  Before, testsupport::SnapshotOf({Disk1.Path(), Disk2.Path(), Disk3.Path()})),
              Names{});
}

// Each data column is as wide as its widest text in the grid's font, heading or row, plus 8 pixels,
// also when the widest text is the last one written.
TEST_F(DupCleanTest, ColumnsAreAsWideAsTheirWidestTextPlusEight) {
    // The new name is wider than the others and was added last, so a width that is measured before
    // the final row is written comes out too small. Z.TXT does the same for the folder column and
    // has a size with a thousands separator, "1,234".
    Disk3.WriteFile("WWW LONG NAME WRITTEN LAST.TXT", "x");
    Disk3.WriteFile("WIDE/WWWWWWWWWWWW/MMMMMMMM/Z.TXT", std::string(1234, 'z'));
    Catalogue('G');
    for (const int Mode : {0, 1}) {
        SCOPED_TRACE(Mode);
        Open(Mode, "*");
        // A bitmap of one pixel is enough: it is needed only for a canvas that measures text in
        // the grid's font, and nothing is drawn on it.
        TBitmap Measure;
        Measure.SetSize(1, 1);
        Measure.Canvas().Font.Assign(Form->Grid->Font());
        const char* Fields[] = {"FileName",     "VolumeLabel",  "FolderName",  "FileSize",
                                "DateModified", "TimeModified", "AttributeStr"};
        int Widest[7] = {};
        const char* Headings[] = {"FileName",      "Volume Label",  "Folder Name", "File Size",
                                  "Date Modified", "Time Modified", "Attribute"};
        // The headings give the starting widths, so a column whose texts are all narrower than its
        // heading is still expected to fit the heading.
        for (int I = 0; I < 7; ++I) Widest[I] = Measure.Canvas().TextWidth(Headings[I]);
        dbsql::TDbTable& T = *Form->ResultTable;
        ASSERT_GT(T.RecordCount(), 0);
        for (T.First(); !T.Eof(); T.Next()) {
            for (int I = 0; I < 7; ++I) {
                TField* F = T.FieldByName(Fields[I]);
                // A row without a date, time or attribute adds nothing to that column's width.
                if (F->IsNull()) continue;
                // Field 3 is the file size. The grid shows it with separators, so it is the
                // formatted text that is measured: 1234 counts as "1,234". The other fields are
                // measured as their own display text.
                const std::string Text =
                    I == 3 ? FormatFloat("###,###,###,###,##0", F->AsFloat()) : F->Text();
                Widest[I] = std::max(Widest[I], Measure.Canvas().TextWidth(Text));
            }
        }
        for (int I = 0; I < 7; ++I) EXPECT_EQ(Form->Grid->Column(I + 1)->Width(), Widest[I] + 8) << Fields[I];
        Form->Free();
        Form = nullptr;
    }
}

TEST_F(DupCleanTest, DatesAndTimesShowAsTheRegionalSettingsWriteThem) {
    // The grid shows the same text as the reports (the short date and long time formats), whatever
    // layout those settings give.
    // The settings come back however the test ends, an assertion that stops it early included.
    struct TRestoreLayouts {
        // The members copy the two global layouts when the object is made, and the destructor
        // writes them back. The object must therefore be declared before the loop that changes the
        // layouts.
        const std::string Date = ShortDateFormat, Time = LongTimeFormat;
        ~TRestoreLayouts() {
            ShortDateFormat = Date;
            LongTimeFormat = Time;
        }
    } Restore;
    const char* Layouts[][2] = {{"m/d/yyyy", "h:nn:ss AMPM"}, {"dd.mm.yyyy", "hh:nn:ss"}};
    for (const auto& Layout : Layouts) {
        SCOPED_TRACE(Layout[0]);
        // The layouts are set before the window is opened, so that its columns and cells are made
        // under them from the start.
        ShortDateFormat = Layout[0];
        LongTimeFormat = Layout[1];
        Open(1, "*.TXT");
        Form->ResultTable->First();
        // The numbers are the grid's columns for these two fields, counted with the tag cell as 0.
        // The same number picks the layout that the expected text is made with.
        const std::pair<const char*, int> Stamps[] = {{"DateModified", 5}, {"TimeModified", 6}};
        for (const auto& [Name, Col] : Stamps) {
            TField* F = Form->ResultTable->FieldByName(Name);
            ASSERT_FALSE(F->IsNull()) << Name;
            const std::string Expected = Col == 5 ? FormatDateTime(Layout[0], F->AsDateTime())
                                                  : FormatDateTime(Layout[1], F->AsDateTime());
            // The grid's own conversion from field to cell is called, so the test reads the text a
            // cell gets without looking at pixels. The kind is checked as well: a date passed on
            // as a date value could be written in another layout when it is drawn.
            const grid::TCtlCellValue V =
                Form->Grid->FieldToCellData(F, Form->Grid->Columns().Items(Col)->DefaultCell(), Col);
            EXPECT_EQ(V.Kind, grid::TCtlCellValue::cvString) << Name;
            EXPECT_EQ(V.Text, Expected) << Name;
        }
        Form->Free();
        Form = nullptr;
    }
}

TEST_F(DupCleanTest, CancelKeepsWhatWasFoundAndSaysSo) {
    // The window is made by hand instead of through Open, because the handler on its table has to
    // be in place before Show starts the scan.
    Form = TCustomForm::Create<TDupCleanForm>(Application);
    Form->Mode = 1;
    // Cancel is pressed once the first row has been written.
    Form->ResultTable->AfterPost = [this](TDataSet*) { Progress->CancelPressed = true; };
    Form->Show();
    Driver.RunPending();
    // The handler is taken off before the list is used again, since a later post in the same table
    // would otherwise press Cancel once more.
    Form->ResultTable->AfterPost = nullptr;
    // The scan looks at the cancel flag after the row is written. The row that was being added
    // when Cancel was pressed is kept, and no second one follows.
    EXPECT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Messages(),
              Names{"You Cancelled This Operation - Korvane Will Show You What It Found, But The List "
                    "May Not Be Complete"});
    EXPECT_TRUE(Form->Enabled());
    EXPECT_FALSE(Progress->Visible());
}

// ---- Squelching and tags -----------------------------------------------------------------------------

TEST_F(DupCleanTest, SquelchedRowsAreShadedAndNeverTaggedByTheCommands) {
    // Each case squelches BACKUP02, or its drive E:, by another means. The rest of the test is the
    // same for all, so the means cannot be told apart by their effect.
    struct TCase {
        const char* How;
        std::function<void()> Squelch;
    };
    // The first two means are settings in memory that are reset at the end of each round. The
    // third changes the catalog itself and is not undone, so it has to stay the last case.
    const TCase Cases[] = {
        {"pattern", [] { catalog::CleanupSquelch.VolumeSpecs[3] = "BACKUP0[2]"; }},
        {"drive", [] { catalog::CleanupSquelch.DriveFlags['E' - 'A'] = true; }},
        {"text import", [this] { EditVolume("BACKUP02", "CatalogedFrom", "*"); }},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.How);
        // Done before the window opens, because the scan decides at that point which rows are
        // squelched.
        C.Squelch();
        Open(0, "A.TXT");
        ASSERT_EQ(Rows().size(), 2u);
        // Tag All and a click leave the squelched row alone.
        Driver.Click(*Form->TagAllBtn);
        ClickTag("A.TXT", "BACKUP02");
        EXPECT_EQ(TaggedRows(), Names{"A.TXT|BACKUP01"});
        EXPECT_EQ(Form->TaggedFilesLabel->Caption(), "1");
        // Only BACKUP01's copy, "one", is tagged: one file of 3 bytes.
        EXPECT_EQ(Form->TaggedBytesLabel->Caption(), "3");

        // The squelched row's cells (not its tag cell) show the squelch colour.
        Form->ResultTable->First();
        Driver.RunPending();
        // Three spots are compared: a data cell of the squelched row 1, the same column in the
        // plain row 0, and the tag cell of row 1. The last one shows that the shade starts at
        // column 1.
        const TRect Cell = Form->Grid->CellRect(1, 1);
        const TRect Plain = Form->Grid->CellRect(0, 1);
        const TRect TagCell = Form->Grid->CellRect(1, 0);
        EXPECT_EQ(Driver.PixelAt(*Form->Grid, Cell.Right - 3, Cell.Top + 3), 0x00CBFEFCu);
        EXPECT_NE(Driver.PixelAt(*Form->Grid, Plain.Right - 3, Plain.Top + 3), 0x00CBFEFCu);
        EXPECT_NE(Driver.PixelAt(*Form->Grid, TagCell.Left + 2, TagCell.Top + 2), 0x00CBFEFCu);
        // A picture is written only when this environment variable names a folder. It is for
        // looking at by eye; no check depends on it.
        if (const char* Dir = std::getenv("KORVANE_GRABS"))
            Driver.Grab(*Form, std::string(Dir) + "/cleanup-squelched-" + C.How + ".png");

        // Tagged while squelching was ignored, the row keeps its tag through Clear Tags.
        Form->IgnoreSquelched->SetChecked(true);
        ClickTag("A.TXT", "BACKUP02");
        Form->IgnoreSquelched->SetChecked(false);
        Driver.Click(*Form->ClearTagsBtn);
        EXPECT_EQ(TaggedRows(), Names{"A.TXT|BACKUP02"});
        Form->Free();
        Form = nullptr;
        catalog::CleanupSquelch = {};
    }
}

TEST_F(DupCleanTest, RetrieveNeverSquelches) {
    // The same kind of setting shades the row in the cleanup modes. In mode 2 both rows must be
    // tagged by Tag All, and the pixel checked below must not have the squelch colour.
    catalog::CleanupSquelch.VolumeSpecs[0] = "BACKUP02";
    Open(2, "A.TXT");
    Driver.Click(*Form->TagAllBtn);
    EXPECT_EQ(Rows(), (Names{"A.TXT|BACKUP01|D *", "A.TXT|BACKUP02|E *"}));
    const TRect Cell = Form->Grid->CellRect(1, 1);
    EXPECT_NE(Driver.PixelAt(*Form->Grid, Cell.Right - 3, Cell.Top + 3), 0x00CBFEFCu);
}

TEST_F(DupCleanTest, TagCommandsWorkOnTheWholeList) {
    Open(1, "*.TXT");
    // The answer is queued before the click, because the click opens a modal window and returns
    // only after it is closed. This order holds for all the queued answers in these tests.
    Driver.AnswerWith([](TCustomForm& F) {
        auto& Ask = dynamic_cast<catalog::TGetStringForm&>(F);
        EXPECT_EQ(Ask.Caption(), "Tag Several");
        EXPECT_EQ(Ask.Prompt->Caption(), "Tag Files Conforming To This Filespec");
        // Blanks around the mask are dropped and letter case does not matter: "  r*  " finds
        // README.TXT twice and readme.txt once, hence the 3 below.
        Ask.ResultString->SetText("  r*  ");
        Ask.SetModalResult(mrOk);
    });
    Driver.Click(*Form->TagSeveralBtn);
    EXPECT_EQ(Form->TaggedFilesLabel->Caption(), "3");
    Driver.AnswerWith([](TCustomForm& F) {
        auto& Ask = dynamic_cast<catalog::TGetStringForm&>(F);
        EXPECT_EQ(Ask.Caption(), "UnTag Several");
        // The mask has no wildcard, yet it clears all three tags, since readme.txt matches
        // README.TXT in spite of its case.
        Ask.ResultString->SetText("README.TXT");
        Ask.SetModalResult(mrOk);
    });
    Driver.Click(*Form->UntagSeveralBtn);
    EXPECT_EQ(Form->TaggedFilesLabel->Caption(), "0");
    Driver.Click(*Form->InvertTagsBtn);
    // Inverting from no tags at all tags the whole list of seven files with their 34 bytes.
    EXPECT_EQ(Form->TaggedFilesLabel->Caption(), "7");
    EXPECT_EQ(Form->TaggedBytesLabel->Caption(), "34");
    // A malformed mask changes nothing.
    Driver.AnswerWith([](TCustomForm& F) {
        // The set opened by "[" is not closed, so the mask is refused. The list of progress
        // captions below has no entry for this attempt: the refusal comes before the rows are gone
        // through.
        dynamic_cast<catalog::TGetStringForm&>(F).ResultString->SetText("[A");
        F.SetModalResult(mrOk);
    });
    Driver.Click(*Form->UntagSeveralBtn);
    EXPECT_EQ(Form->TaggedFilesLabel->Caption(), "7");
    EXPECT_EQ(ProgressCaptions,
              (Names{"Scanning For Matching Files (cancel)", "Tagging Files Matching The Specified Filespec",
                     "UnTagging Files Matching The Specified Filespec", "Inverting All Tags"}));
}

TEST_F(DupCleanTest, ChoosingACatalogScansItOnlyWhenItChanged) {
    Open(1, "*.TXT");
    Tag({{"A.TXT", "BACKUP01"}});
    // The same catalog: the list and its tags stay.
    Driver.AnswerWith([](TCustomForm& F) { F.SetModalResult(mrCancel); });
    // The tag set above serves as a marker. Had the window scanned again although the catalog
    // stayed the same, the list would have come back without it.
    Form->Panel6Click();
    EXPECT_EQ(TaggedRows(), Names{"A.TXT|BACKUP01"});
    // Another catalog (empty): its tables are opened and the list is built from it.
    {
        // The current name is switched for as long as it takes to create and open the second
        // catalog, then put back. The window must still believe that "Tools" is current, or
        // choosing "Other" would not count as a change.
        catalog::CurrentCatalogName = "Other";
        catalog::TCatalogStore().CreateCatalogConfig(false, {40, 60, 30});
        catalog::TCatalogStore().OpenCatalog(true);
        catalog::CurrentCatalogName = "Tools";
    }
    Driver.AnswerWith([](TCustomForm& F) {
        auto& Select = dynamic_cast<catalog::TSelectCatalogForm&>(F);
        // A failed ASSERT here leaves only the handler. The selection goes through the table's
        // cursor: Locate puts it on the row and the button takes the row the cursor is on.
        ASSERT_TRUE(Select.CfgTable2->Locate("CatalogName", Variant(std::string("Other")), 0));
        Select.SelectBtn->Click();
    });
    Form->Panel6Click();
    EXPECT_EQ(catalog::CurrentCatalogName, "Other");
    EXPECT_EQ(Form->ActiveCatalogName->Caption(), "Other");
    // The new catalog holds no disks, so an empty list proves that it was read from the new
    // tables, and the tag count must have gone back to 0 with it.
    EXPECT_EQ(Rows(), Names{});
    EXPECT_EQ(Form->TaggedFilesLabel->Caption(), "0");
}

// ---- Modes and state ----------------------------------------------------------------------------------

TEST_F(DupCleanTest, EveryButtonShowsAGlyphOrACaption) {
    // In each mode the window's buttons and those of its questions: none is a blank face.
    for (int Mode : {0, 2}) {
        SCOPED_TRACE(Mode);
        Open(Mode, "*.TXT");
        std::vector<TCustomForm*> Forms{Form};
        // This question belongs to the retrieve and is not shown by opening the window, so it is
        // created here just to have its buttons looked at, and freed again afterwards.
        auto* Question = TCustomForm::Create<TTargetFolderDoesntExistForm>(Application);
        Forms.push_back(Question);
        for (TCustomForm* F : Forms)
            for (int I = 0; I < F->ComponentCount(); ++I) {
                // Components that are neither kind of button leave Blank false and pass without
                // being judged. A button passes with a caption, with a glyph of some width, or
                // with both.
                std::string Name;
                bool Blank = false;
                if (auto* B = dynamic_cast<TSpeedButton*>(F->Components(I))) {
                    Name = B->Name();
                    Blank = B->Caption().empty() && B->Glyph().Width() == 0;
                } else if (auto* B = dynamic_cast<TBitBtn*>(F->Components(I))) {
                    Name = B->Name();
                    Blank = B->Caption().empty() && B->Glyph().Width() == 0;
                }
                EXPECT_FALSE(Blank) << Name << " has neither glyph nor caption";
            }
        Question->Free();
        // The squelch button's glyph shows on its face: its red sign among the greys.
        if (Mode == 0) {
            // A speed button is drawn by its parent and has no window of its own, so the pixels
            // are read from the parent at the button's position. The colour value has red in its
            // lowest byte, and each match adds 1.
            TSpeedButton& B = *Form->SquelchManagementBtn;
            int Red = 0;
            for (int Y = B.Top(); Y < B.Top() + B.Height(); ++Y)
                for (int X = B.Left(); X < B.Left() + B.Width(); ++X)
                    Red += Driver.PixelAt(*B.Parent(), X, Y) == 0x000000FFu;
            EXPECT_GT(Red, 10);
        }
        EXPECT_EQ(Form->RetrieveNavigateDirBtn->Caption(), "...");
        Form->Free();
        Form = nullptr;
    }
}

TEST_F(DupCleanTest, TheModesShowTheirCaptionsAndShareTheirSavedState) {
    struct TCase {
        int Mode;
        const char* Caption;
        int Help;
        bool Versions, Squelch;
    };
    // The order of the cases matters: the first one finds the untouched defaults and changes them,
    // and the two after it must find what it left. Moving a case changes what is expected of the
    // saved state.
    const TCase Cases[] = {{0, "Duplicate/Redundant File Cleanup", 82, true, true},
                           {1, "General File Cleanup", 83, false, true},
                           {2, "Retrieve Cataloged Files", 84, false, false}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Caption);
        // ShowDupCleanForm runs the window until it is closed, so the checks are made from within
        // the queued answer while the window is up. Nothing after the call could look at it.
        Driver.AnswerWith([&](TCustomForm& F) {
            auto& D = dynamic_cast<TDupCleanForm&>(F);
            EXPECT_EQ(D.Caption(), C.Caption);
            EXPECT_EQ(D.HelpContext, C.Help);
            EXPECT_EQ(D.UseVersions->Visible() && D.VersionsPanel->Visible(), C.Versions);
            EXPECT_EQ(D.IgnoreSquelched->Visible(), C.Squelch);
            EXPECT_EQ(D.EraseBtn->Visible(), C.Mode != 2);
            EXPECT_EQ(D.RetrieveBtn->Visible(), C.Mode == 2);
            // The temporary table must exist while the window is open and be gone once
            // ShowDupCleanForm has returned, which is checked at the end of each round.
            EXPECT_TRUE(ResultTableExists());
            // What one mode keeps, the next finds.
            EXPECT_EQ(D.RetrieveDestination->Text(), C.Mode == 0 ? "C:\\" : "F:\\KEPT");
            EXPECT_EQ(D.EraseReCatalog->Checked(), C.Mode == 0);
            // These two changes are the state handed on to the next mode. They are repeated in
            // each round, so the third mode would find them even if the second had saved nothing
            // but its own.
            D.RetrieveDestination->SetText("F:\\KEPT");
            D.EraseReCatalog->SetChecked(false);
            F.Close();
        });
        ShowDupCleanForm(C.Mode);
        EXPECT_FALSE(ResultTableExists());
    }
}

TEST_F(DupCleanTest, TheSquelchButtonOpensTheCleanupPageOfTheToolSettings) {
    Open(0);
    // Starts at a value that is no page, so a settings window that did not appear cannot pass as
    // page 1.
    int Page = -1;
    Driver.AnswerWith([&](TCustomForm& F) {
        Page = dynamic_cast<catalog::TToolsSettingsForm&>(F).Notebook->PageIndex();
        F.SetModalResult(mrCancel);
    });
    Form->SquelchManagementBtnClick();
    EXPECT_EQ(Page, 1);
}

// ---- Erasing --------------------------------------------------------------------------------------------

class DupCleanEraseTest : public DupCleanTest {};

TEST_F(DupCleanEraseTest, NothingTaggedIsRefused) {
    for (int Mode : {0, 2}) {
        // Opened with the whole list but no tags. The refusal has to come before the panel with
        // the disk prompt replaces the list, which the two visibility checks confirm.
        Open(Mode);
        Driver.Shown.clear();
        Driver.Click(Mode == 2 ? *Form->RetrieveBtn : *Form->EraseBtn);
        EXPECT_EQ(Messages(), Names{Mode == 2 ? "No Files Were Tagged For Retrieval"
                                              : "No Files Were Tagged For Deletion"});
        EXPECT_FALSE(Form->ErasePanel->Visible());
        EXPECT_TRUE(Form->Grid->Visible());
        Form->Free();
        Form = nullptr;
    }
}

TEST_F(DupCleanEraseTest, TaggedFilesAreErasedDiskByDisk) {
    // The two rounds must end in the same catalog. With re-cataloguing the entries vanish because
    // the disk is read again, without it because the erase removes them one by one.
    for (const bool Recatalog : {true, false}) {
        SCOPED_TRACE(Recatalog ? "re-catalogued" : "not re-catalogued");
        Disk1.WriteFile("NOTE2.TXT", "x");
        Disk2.WriteFile("NOTE2.TXT", "y");
        // BACKUP02's NOTE.TXT is a true copy of BACKUP01's, which is kept.
        Disk2.WriteFile("DOCS/NOTE.TXT", "note 1");
        Catalogue('D');
        Catalogue('E');
        // Catalogued again, NOTE* finds two NOTE.TXT and two NOTE2.TXT, four rows.
        Open(0, "NOTE*");
        ASSERT_EQ(Rows().size(), 4u);
        Tag({{"NOTE.TXT", "BACKUP02"}, {"NOTE2.TXT", "BACKUP01"}, {"NOTE2.TXT", "BACKUP02"}});
        Form->EraseReCatalog->SetChecked(Recatalog);
        // Both copies of NOTE2.TXT are tagged: the user is asked and lets both go.
        Driver.Shown.clear();
        // Only NOTE2.TXT raises the question, since of NOTE.TXT the copy on BACKUP01 stays
        // untagged. One answer is therefore enough, and exactly one message is expected.
        Driver.Answer(IDYES);
        Driver.Click(*Form->EraseBtn);
        ASSERT_EQ(Messages().size(), 1u);
        // The message begins with the file's name on a line of its own, so the text before the
        // first carriage return is the name asked about.
        EXPECT_EQ(Messages()[0].substr(0, Messages()[0].find('\r')), "NOTE2.TXT");
        ASSERT_TRUE(Form->ErasePanel->Visible());
        // Once the erase has begun the list is hidden and its tag buttons are disabled, so the
        // choice of files cannot change during the run.
        EXPECT_FALSE(Form->Grid->Visible());
        EXPECT_FALSE(Form->TagAllBtn->Enabled());
        EXPECT_EQ(Form->EraseInfo->Caption(), "Insert Disk Cataloged Under \"BACKUP01\" In Drive D:");
        if (const char* Dir = std::getenv("KORVANE_GRABS"))
            Driver.Grab(*Form, std::string(Dir) + "/cleanup-erase.png");
        Driver.Click(*Form->StartEraseBtn);
        EXPECT_FALSE(std::filesystem::exists(Disk1 / "NOTE2.TXT"));
        EXPECT_TRUE(std::filesystem::exists(Disk1 / "DOCS/NOTE.TXT"));
        // The first disk is catalogued again before the second is asked for; either way the erased
        // file's entry is gone.
        EXPECT_EQ(Catalogued("BACKUP01").size(), 6u);
        EXPECT_EQ(Form->EraseInfo->Caption(), "Insert Disk Cataloged Under \"BACKUP02\" In Drive E:");
        EXPECT_TRUE(Form->StartEraseBtn->Visible());
        EXPECT_FALSE(Form->EraseAbortBtn->Visible());
        Driver.Click(*Form->StartEraseBtn);
        EXPECT_FALSE(std::filesystem::exists(Disk2 / "DOCS/NOTE.TXT"));
        EXPECT_FALSE(std::filesystem::exists(Disk2 / "NOTE2.TXT"));
        // Back at the list, scanned again.
        EXPECT_FALSE(Form->ErasePanel->Visible());
        EXPECT_TRUE(Form->Grid->Visible());
        EXPECT_TRUE(Form->TagAllBtn->Enabled());
        // Catalogued again or not, the erased files' entries left the catalog with them: none of them
        // is listed again.
        EXPECT_EQ(Rows(), Names{});
        EXPECT_EQ(Catalogued("BACKUP02"), (Names{"\\|A.TXT", "\\|BIG.DAT", "\\|readme.txt"}));
        Form->Free();
        Form = nullptr;
        Disk2.WriteFile("DOCS/NOTE.TXT", "note 2");
    }
}

TEST_F(DupCleanEraseTest, AMissingFileCanBeFoundOnAnotherDrive) {
    Open(1, "*.TXT");
    Tag({{"A.TXT", "BACKUP01"}, {"NOTE.TXT", "BACKUP01"}});
    Form->EraseReCatalog->SetChecked(false);
    // BACKUP01's disk is now in drive E: (and BACKUP02's nowhere).
    TTempFolder Moved;
    for (const char* Name : {"A.TXT", "DOCS/NOTE.TXT"}) {
        Moved.WriteFile(Name, platform::testsupport::ReadNativeFile(Disk1 / Name));
        std::filesystem::last_write_time(Moved / Name, std::filesystem::last_write_time(Disk1 / Name));
        std::filesystem::remove(Disk1 / Name);
    }
    // The old map is dropped first. With a plain assignment the new map would be made before the
    // old one is destroyed, and the old one's clean-up would run while the new map is in force.
    Drives.reset();
    Drives = std::make_unique<TScopedDrives>("P=" + Program.Path() + ";D=" + Disk1.Path() +
                                             "|label=BACKUP01|serial=00000001;E=" + Moved.Path() +
                                             "|label=BACKUP01|serial=00000001");
    Driver.Click(*Form->EraseBtn);
    std::string Shown;
    Driver.AnswerWith([&](TCustomForm& F) {
        auto& Missing = dynamic_cast<TSourceFileNotFoundForm&>(F);
        // Caption, file and proposed drive are joined into one text, so a single comparison below
        // covers them: the dialog starts on D:, where the catalog says the disk was.
        Shown =
            F.Caption() + " " + Missing.WhatFile->Caption() + " " + std::string(1, Missing.NewDrive->Drive());
        Missing.NewDrive->SetDrive('E');
        Missing.RetryBtn->Click();
    });
    Driver.Click(*Form->StartEraseBtn);
    EXPECT_EQ(Shown, "File Not Found D:\\A.TXT D");
    EXPECT_FALSE(std::filesystem::exists(Moved / "A.TXT"));
    // The second file was looked for in E: without asking.
    EXPECT_FALSE(std::filesystem::exists(Moved / "DOCS/NOTE.TXT"));
    // E: now shows the moved disk, so BACKUP02's folder is mapped to no drive. Its file with the
    // same name must not have been reached by the changed drive letter.
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk2 / "A.TXT"), "two");
    EXPECT_FALSE(Form->ErasePanel->Visible());
    EXPECT_EQ(Form->TaggedFilesLabel->Caption(), "0");
}

TEST_F(DupCleanEraseTest, SkippingDisksGoesOnInLabelOrderAndTheLastReturnsToTheList) {
    Open(1, "README.TXT");
    ASSERT_EQ(Rows().size(), 3u);
    Tag({{"README.TXT", "BACKUP01"}, {"README.TXT", "BACKUP03"}});
    Driver.Click(*Form->EraseBtn);
    EXPECT_EQ(Form->EraseInfo->Caption(), "Insert Disk Cataloged Under \"BACKUP01\" In Drive D:");
    // Skipping does not look at the disk or touch the tags. It goes to the next label in order,
    // which the count of 2 at the end confirms.
    Driver.Click(*Form->EraseSkipDiskBtn);
    // The next volume is asked for even though none of its rows is tagged.
    EXPECT_EQ(Form->EraseInfo->Caption(), "Insert Disk Cataloged Under \"BACKUP02\" In Drive E:");
    Form->EraseDriveSelect->SetDrive('G');
    EXPECT_EQ(Form->EraseInfo->Caption(), "Insert Disk Cataloged Under \"BACKUP02\" In Drive G:");
    // The drive holds BACKUP03 and not the disk asked for. Since BACKUP02 has no tagged row there
    // is nothing to do on it, and the run goes on to the next volume without a message.
    Driver.Click(*Form->StartEraseBtn);
    EXPECT_EQ(Form->EraseInfo->Caption(), "Insert Disk Cataloged Under \"BACKUP03\" In Drive G:");
    Driver.Click(*Form->EraseSkipDiskBtn);
    // Skipping the last volume ends the run and brings the list back, with both files still on
    // their disks.
    EXPECT_FALSE(Form->ErasePanel->Visible());
    EXPECT_TRUE(Form->Grid->Visible());
    EXPECT_TRUE(std::filesystem::exists(Disk1 / "README.TXT"));
    EXPECT_TRUE(std::filesystem::exists(Disk3 / "README.TXT"));
    EXPECT_EQ(Form->TaggedFilesLabel->Caption(), "2");
}

TEST_F(DupCleanEraseTest, ADriveChosenFromTheListAsksForTheDiskThereAndIsRemembered) {
    Open(1, "README.TXT");
    Tag({{"README.TXT", "BACKUP01"}});
    Driver.Click(*Form->EraseBtn);
    EXPECT_EQ(Form->EraseInfo->Caption(), "Insert Disk Cataloged Under \"BACKUP01\" In Drive D:");
    grid::TCtlDriveComboBox& Drives = *Form->EraseDriveSelect;
    // Looks for the item that begins with "G:" instead of relying on a fixed position. If more
    // than one matched, the last would be taken.
    int G = -1;
    for (int i = 0; i < Drives.Items().Count(); ++i)
        if (Drives.Items()[i].rfind("G:", 0) == 0) G = i;
    ASSERT_GE(G, 0);
    // The list is dropped down, the item is chosen and the list is closed again, as with a mouse.
    // The drive and the prompt are looked at only after the list has closed.
    Drives.Perform(CB_SHOWDROPDOWN, 1, 0);
    Drives.SetItemIndex(G);
    Drives.Perform(CB_SHOWDROPDOWN, 0, 0);
    EXPECT_EQ(Drives.Drive(), 'G');
    EXPECT_EQ(Form->EraseInfo->Caption(), "Insert Disk Cataloged Under \"BACKUP01\" In Drive G:");
    // The chosen drive joins the list's recently used area, at its top.
    EXPECT_EQ(Drives.MRUList().Count(), 1);
    EXPECT_EQ(Drives.Items()[0].substr(0, 2), "G:");
}

// The three ways out of the missing-file question. Each case has its own expectation for the other
// tagged file on the same disk and for the file on the next disk.
TEST_F(DupCleanEraseTest, TheAnswersToAMissingFileEndTheFileTheDiskOrTheWholeErase) {
    struct TCase {
        TModalResult Answer;
        const char* How;
        bool NoteErased, SecondDiskErased;
    };
    const TCase Cases[] = {{mrIgnore, "skip the file", true, true},
                           {mrAbort, "skip the disk", false, true},
                           {mrCancel, "cancel everything", false, false}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.How);
        // The files are written again in each round, since the round before may have erased them,
        // and both disks are catalogued anew so that the entries match the new files.
        Disk1.WriteFile("A.TXT", "one");
        Disk1.WriteFile("DOCS/NOTE.TXT", "note 1");
        Disk2.WriteFile("A.TXT", "two");
        Catalogue('D');
        Catalogue('E');
        Open(1, "*.TXT");
        Tag({{"A.TXT", "BACKUP01"}, {"NOTE.TXT", "BACKUP01"}, {"A.TXT", "BACKUP02"}});
        // Removed after the list was made and the row tagged. The catalog still lists the file, so
        // the erase runs into a gap.
        std::filesystem::remove(Disk1 / "A.TXT");
        Driver.Click(*Form->EraseBtn);
        // The answer is queued between the two clicks: the first shows the disk prompt, and the
        // second starts the work that asks about the missing file.
        Driver.Answer(C.Answer);
        Driver.Click(*Form->StartEraseBtn);
        EXPECT_EQ(std::filesystem::exists(Disk1 / "DOCS/NOTE.TXT"), !C.NoteErased);
        // After the first disk: the second is asked for, unless everything was cancelled.
        EXPECT_EQ(Form->ErasePanel->Visible(), C.Answer != mrCancel);
        if (C.Answer != mrCancel) {
            EXPECT_EQ(Form->EraseInfo->Caption(), "Insert Disk Cataloged Under \"BACKUP02\" In Drive E:");
            Driver.Click(*Form->StartEraseBtn);
        }
        EXPECT_EQ(std::filesystem::exists(Disk2 / "A.TXT"), !C.SecondDiskErased);
        EXPECT_FALSE(Form->ErasePanel->Visible());
        // A cancelled erase does not catalogue the disk again.
        EXPECT_EQ(Catalogued("BACKUP01").size(), C.NoteErased ? 4u : 6u);
        Form->Free();
        Form = nullptr;
    }
}

TEST_F(DupCleanEraseTest, SkippingTheDiskWhileItIsWorkedPassesItsOtherFiles) {
    Open(1, "*.TXT");
    Tag({{"A.TXT", "BACKUP01"}, {"NOTE.TXT", "BACKUP01"}, {"A.TXT", "BACKUP02"}});
    Form->EraseReCatalog->SetChecked(false);
    Driver.Click(*Form->EraseBtn);
    // The skip button is pressed while the first file is erased.
    platform::TScopedFileFault Fault(
        [this](platform::TFileOperation Op, const std::string& Path, int64_t, uint32_t) {
            if (Op == platform::TFileOperation::Delete && Path.find("A.TXT") != std::string::npos &&
                Form->EraseSkipFileBtn->Visible()) {
                // While a disk is worked the start button is not offered, and the skip button has
                // moved into its place. At the prompt it stands 150 pixels further left, as the
                // last check shows.
                EXPECT_EQ(Form->EraseSkipDiskBtn->Left(), Form->StartEraseBtn->Left());
                Form->EraseSkipDiskBtn->Click();
            }
            return platform::TFileFault{};
        });
    Driver.Click(*Form->StartEraseBtn);
    // The skip takes effect after the file in hand: A.TXT still goes, and NOTE.TXT on the same
    // disk stays.
    EXPECT_FALSE(std::filesystem::exists(Disk1 / "A.TXT"));
    EXPECT_TRUE(std::filesystem::exists(Disk1 / "DOCS/NOTE.TXT"));
    EXPECT_EQ(Form->EraseInfo->Caption(), "Insert Disk Cataloged Under \"BACKUP02\" In Drive E:");
    EXPECT_EQ(Form->EraseSkipDiskBtn->Left(), Form->StartEraseBtn->Left() - 150);
}

// ---- Retrieving -----------------------------------------------------------------------------------------

class DupCleanRetrieveTest : public DupCleanTest {};

TEST_F(DupCleanRetrieveTest, TheDestinationMustHoldADriveLetter) {
    struct TCase {
        const char* Destination;
        const char* Error;
    };
    // An empty error means that the destination is accepted. A digit before the colon is not a
    // drive letter, while a lower-case letter without a backslash is enough.
    const TCase Cases[] = {{"   ", "The Destination For Retrieved Files Cannot Be Blank"},
                           {"backup", "The Destination For Retrieved Files Must Contain A Drive Letter"},
                           {"1:\\X", "The Destination For Retrieved Files Must Contain A Drive Letter"},
                           {"f:", ""},
                           {"F:\\OUT", ""}};
    for (const TCase& C : Cases) EXPECT_EQ(RetrieveDestinationError(C.Destination), C.Error) << C.Destination;

    Open(2, "A.TXT");
    Driver.Click(*Form->TagAllBtn);
    Driver.Click(*Form->RetrieveBtn);
    Form->RetrieveDestination->SetText("backup");
    Driver.Shown.clear();
    Driver.Click(*Form->StartRetrieveBtn);
    EXPECT_EQ(Messages(), Names{"The Destination For Retrieved Files Must Contain A Drive Letter"});
    // After the refusal the panel waits with its start button, so the destination can be
    // corrected. The tags are still there for the next try.
    EXPECT_TRUE(Form->StartRetrieveBtn->Visible());
    EXPECT_EQ(Form->TaggedFilesLabel->Caption(), "2");
}

TEST_F(DupCleanRetrieveTest, RetrievedFilesArriveInACreatedFolderWithTheirAttributesAndDates) {
    const std::string ReadOnly = (Disk1 / "README.TXT");
    struct stat Before {};
    // Made read-only after the disk was catalogued, so the copy's flag cannot come from the
    // catalog's entry; it has to be taken from the file on the disk.
    ASSERT_EQ(chmod(ReadOnly.c_str(), 0444), 0);
    ASSERT_EQ(stat(ReadOnly.c_str(), &Before), 0);
    Open(2, "*.TXT");
    Tag({{"README.TXT", "BACKUP01"}, {"A.TXT", "BACKUP01"}, {"NOTE.TXT", "BACKUP02"}});
    Driver.Click(*Form->RetrieveBtn);
    Form->RetrieveDestination->SetText("F:\\NEW");
    if (const char* Dir = std::getenv("KORVANE_GRABS"))
        Driver.Grab(*Form, std::string(Dir) + "/cleanup-retrieve.png");
    Driver.AnswerWith([](TCustomForm& F) {
        auto& Folder = dynamic_cast<TTargetFolderDoesntExistForm&>(F);
        EXPECT_EQ(F.Caption(), "Target Folder Does Not Exist");
        EXPECT_EQ(Folder.WhatFolder->Caption(), "F:\\NEW");
        // The click on this button lets the run go on with the folder created. The checks that
        // follow find the copies in it.
        Folder.BitBtn3->Click();
    });
    Driver.Click(*Form->StartRetrieveBtn);
    EXPECT_EQ(Form->RetrieveDestination->Text(), "F:\\NEW");
    EXPECT_EQ(platform::testsupport::ReadNativeFile((Out / "NEW/A.TXT")), "one");
    const std::string Copy = (Out / "NEW/README.TXT");
    struct stat After {};
    ASSERT_EQ(stat(Copy.c_str(), &After), 0);
    // Compared in whole seconds. A copy that keeps the time it was written would differ by at
    // least the age of the source.
    EXPECT_EQ(After.st_mtime, Before.st_mtime);
    EXPECT_EQ(platform::GetFileAttributes("F:\\NEW\\README.TXT") & platform::FILE_ATTRIBUTE_READONLY,
              platform::FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(Form->RetrieveInfo->Caption(), "Insert Disk Cataloged Under \"BACKUP02\" In Drive E:");
    Driver.Click(*Form->StartRetrieveBtn);
    EXPECT_EQ(platform::testsupport::ReadNativeFile((Out / "NEW/NOTE.TXT")), "note 2");
    EXPECT_FALSE(Form->RetrievePanel->Visible());
    // Each row loses its tag when its file has arrived, so 0 tags means that all three were
    // copied.
    EXPECT_EQ(Form->TaggedFilesLabel->Caption(), "0");
    // Retrieving never changes the catalog.
    EXPECT_EQ(Catalogued("BACKUP01").size(), 6u);
}

TEST_F(DupCleanRetrieveTest, OnlyYesOverwritesAndNoToAllHoldsForOneDisk) {
    const std::string Question =
        "This File Already Exists In The Target Folder.  Overwrite (Even If Marked As \"Read Only\")?";
    for (const char* Name : {"A.TXT", "NOTE.TXT", "README.TXT"}) Out.WriteFile(Name, "old");
    Open(2, "*.TXT");
    Tag({{"A.TXT", "BACKUP01"},
         {"NOTE.TXT", "BACKUP01"},
         {"README.TXT", "BACKUP01"},
         {"README.TXT", "BACKUP03"}});
    Driver.Click(*Form->RetrieveBtn);
    Form->RetrieveDestination->SetText("F:\\");
    // The record is cleared after the panel is set up, so the messages counted below are those of
    // the copying alone.
    Driver.Shown.clear();
    Driver.Answer(mrCancel);   // the question closed on A.TXT: kept, and asked again
    Driver.Answer(mrNoToAll);  // NOTE.TXT, and README.TXT of the same disk without a question
    Driver.Click(*Form->StartRetrieveBtn);
    // Two questions for three existing files: the "No To All" given at NOTE.TXT also covers
    // README.TXT of this disk, which is therefore kept without being named.
    EXPECT_EQ(Messages(), (Names{"A.TXT\r\n\r\n" + Question, "NOTE.TXT\r\n\r\n" + Question}));
    for (const char* Name : {"A.TXT", "NOTE.TXT", "README.TXT"})
        EXPECT_EQ(platform::testsupport::ReadNativeFile(Out / Name), "old") << Name;
    // The next disk is asked again.
    EXPECT_EQ(Form->RetrieveInfo->Caption(), "Insert Disk Cataloged Under \"BACKUP03\" In Drive G:");
    Driver.Shown.clear();
    Driver.Answer(mrYes);
    Driver.Click(*Form->StartRetrieveBtn);
    EXPECT_EQ(Messages(), Names{"README.TXT\r\n\r\n" + Question});
    EXPECT_EQ(platform::testsupport::ReadNativeFile((Out / "README.TXT")), "third");
    // The three files of BACKUP01 were not copied and keep their tags. Only README.TXT of BACKUP03
    // lost its tag.
    EXPECT_EQ(Form->TaggedFilesLabel->Caption(), "3");
}

// A catalog open read-only (Korvane may not write its folder) still retrieves: it reads the catalog
// and writes only the destination. New files are copied; a file already there is not overwritten,
// since the note each replace leaves in the program's folder cannot be written, and the message
// names that folder.
TEST_F(DupCleanRetrieveTest, ARetrieveWorksOnACatalogOpenedReadOnly) {
    Out.WriteFile("A.TXT", "old");
    // The catalog was opened with a writable folder in SetUp. The session is closed so that the
    // opening below finds the folder read-only from the start.
    dbsql::DefaultSession().SetActive(false);
    {
        // The folder is read-only for as long as this object lives, that is to the end of the
        // block. The session is closed as the last step inside it, before the folder can be
        // written again.
        platform::testsupport::TReadOnlyFolder ReadOnly(Program.Path());
        catalog::TCatalogStore().OpenCatalog(true);
        ASSERT_TRUE(catalog::CatalogReadOnly);
        const std::vector<std::string> Folders{Program.Path(), Disk1.Path()};
        // The program's folder is part of the snapshot here, unlike in most other tests, since a
        // read-only catalog must not gain even a temporary file.
        const auto Before = testsupport::SnapshotOf(Folders);
        Open(2, "*.TXT");
        Tag({{"A.TXT", "BACKUP01"}, {"README.TXT", "BACKUP01"}, {"NOTE.TXT", "BACKUP01"}});
        Driver.Shown.clear();
        Driver.Click(*Form->RetrieveBtn);
        ASSERT_TRUE(Form->RetrievePanel->Visible());
        Form->RetrieveDestination->SetText("F:\\");
        Driver.Click(*Form->StartRetrieveBtn);
        EXPECT_FALSE(Form->RetrievePanel->Visible());
        EXPECT_EQ(Messages(),
                  Names{"F:\\A.TXT\r\n\r\nThis File Already Exists In The Target Folder, And It Was Not "
                        "Overwritten: Korvane Notes Each File It Replaces In Its Own Folder (P:\\) Before It "
                        "Replaces It, And May Not Write There.  Files New To The Target Folder Are Copied."});
        EXPECT_EQ(platform::testsupport::ReadNativeFile(Out / "A.TXT"), "old");
        EXPECT_EQ(platform::testsupport::ReadNativeFile(Out / "README.TXT"), "first");
        EXPECT_EQ(platform::testsupport::ReadNativeFile(Out / "NOTE.TXT"), "note 1");
        EXPECT_EQ(TaggedRows(), Names{"A.TXT|BACKUP01"});
        // README.TXT has 5 bytes and NOTE.TXT 6, which makes the 11. A.TXT was refused, so it is
        // the one file that stays tagged.
        EXPECT_EQ(Form->RunMessage->Caption(),
                  "Retrieve Finished: 2 Files (11 Bytes) Copied To F:\\ From 1 Disk.  1 File Stays Tagged.");
        Form->Free();
        Form = nullptr;
        // Nothing of the catalog's folder (nor of the disk) changed.
        EXPECT_EQ(testsupport::TouchedEntries(Before, testsupport::SnapshotOf(Folders)), Names{});
        dbsql::DefaultSession().SetActive(false);
    }
    // The flag is a global that outlives the case. Left set, it would make the next case treat its
    // catalog as read-only.
    catalog::CatalogReadOnly = false;
}

TEST_F(DupCleanRetrieveTest, ARetrieveTargetThatIsTheSourceIsNeverDeleted) {
    // The destination is the folder the disk's files are in.
    Open(2, "A.TXT");
    Tag({{"A.TXT", "BACKUP01"}});
    Driver.Click(*Form->RetrieveBtn);
    Form->RetrieveDestination->SetText("D:\\");
    // Source and target are one file, so the target exists and the overwrite question comes first.
    // Even with Yes the file must survive, because removing the old target would remove the
    // source.
    Driver.Answer(mrYes);
    Driver.Click(*Form->StartRetrieveBtn);
    EXPECT_EQ(platform::testsupport::ReadNativeFile((Disk1 / "A.TXT")), "one");
    // The last message is compared, since the overwrite question stands before it in the record.
    EXPECT_EQ(Messages().back(), "A.TXT\r\n\r\nThe Source And Destination Are The Same File");
    EXPECT_EQ(Form->TaggedFilesLabel->Caption(), "1");
}

TEST_F(DupCleanRetrieveTest, ASourceThatCannotBeReadIsNamedWithTheReason) {
    Open(2, "A.TXT");
    Tag({{"A.TXT", "BACKUP01"}});
    Driver.Click(*Form->RetrieveBtn);
    Form->RetrieveDestination->SetText("F:\\");
    // The user may not read the file on the disk.
    const std::string Source = Disk1 / "A.TXT";
    // Only opening this one file fails. The catalog and the destination work as usual, so both the
    // reason and the path in the message have to come from the source.
    platform::TScopedFileFault Fault(
        [&](platform::TFileOperation Op, const std::string& Path, int64_t, uint32_t) {
            platform::TFileFault Result;
            if (Op == platform::TFileOperation::Open && Path == Source) Result.Error = 5;  // access denied
            return Result;
        });
    Driver.Click(*Form->StartRetrieveBtn);
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back(),
              "D:\\A.TXT\r\n\r\nError Opening Source File For Input\r\n\r\n(access was denied)");
    // The source is opened before anything is written, or what was written is removed again: in
    // either case no empty file may stay behind in the destination.
    EXPECT_FALSE(std::filesystem::exists(Out / "A.TXT"));
    EXPECT_EQ(Form->TaggedFilesLabel->Caption(), "1");
}

TEST_F(DupCleanRetrieveTest, CancelDuringACopyLeavesNoPartialTarget) {
    Open(2, "BIG.DAT");
    Tag({{"BIG.DAT", "BACKUP02"}});
    Driver.Click(*Form->RetrieveBtn);
    Form->RetrieveDestination->SetText("F:\\");
    // The abort button is pressed while the second block is read.
    platform::TScopedFileFault Fault(
        [this](platform::TFileOperation Op, const std::string& Path, int64_t Position, uint32_t) {
            // A position above 0 means that the first block has been read. The file is 200,000
            // bytes long, and the click thus falls in the middle of the copy, when a part may
            // already be written.
            if (Op == platform::TFileOperation::Read && Position > 0 &&
                Path.find("BIG.DAT") != std::string::npos && Form->RetrieveAbortBtn->Visible())
                Form->RetrieveAbortBtn->Click();
            return platform::TFileFault{};
        });
    Driver.Click(*Form->StartRetrieveBtn);
    EXPECT_FALSE(std::filesystem::exists(Out / "BIG.DAT"));
    // The abort ends the whole run and not just this file: the panel is gone, and the row keeps
    // its tag.
    EXPECT_FALSE(Form->RetrievePanel->Visible());
    EXPECT_EQ(Form->TaggedFilesLabel->Caption(), "1");
}

// ---- Erasing acts only on the file meant and never on the last copy ---------------------------------

class DupCleanExactEraseTest : public DupCleanTest {};

// The bytes of every file on the test's disks, as hashes: a file's bytes are still somewhere when
// their hash is among them.
std::multiset<size_t> DiskHashes(const std::vector<std::string>& Folders) {
    // A link is skipped because it has no bytes of its own. Counted, it would make the target's
    // bytes look as if they were held twice, and the loss of the real file could be hidden. Links
    // to folders are not entered by this iterator either.
    std::multiset<size_t> Out;
    for (const std::string& Folder : Folders)
        for (const auto& E : std::filesystem::recursive_directory_iterator(Folder))
            if (E.is_regular_file() && !E.is_symlink())
                Out.insert(std::hash<std::string>{}(platform::testsupport::ReadNativeFile(E.path())));
    return Out;
}

bool NoBytesLost(const std::multiset<size_t>& Before, const std::multiset<size_t>& After) {
    // Each hash seen before has to be found at least once afterwards; how often it occurs is not
    // compared. Two equal files of which one is erased therefore pass, while erasing the second as
    // well fails. A loss that a test expects is added to After by hand.
    return std::all_of(Before.begin(), Before.end(), [&](size_t H) { return After.count(H) != 0; });
}

TEST_F(DupCleanExactEraseTest, AnEraseReachesOnlyTheCataloguedName) {
    // Written as two literals because a hex escape takes as many hex digits as follow it: in one
    // piece, "\x0141" would be read as a single number. The name consists of the byte 1, the
    // digits 41 and the byte 1 again.
    const std::string Escaped =
        "\x01"
        "41\x01";
    Disk1.WriteFile("NOTES.TXT", "catalogued notes");
    Disk1.WriteFile("Photos/PIC.JPG", "catalogued picture");
    Disk1.WriteFile(Escaped, "escape-shaped");
    // The bait: a program that took the name above for an escape would end up at this file. Its
    // bytes are checked after each case.
    Disk1.WriteFile("A", "plain A");
    Catalogue('D');
    // The name is stored so that it can never read as the escape for "A".
    const Names Stored = Catalogued("BACKUP01");
    EXPECT_NE(std::find(Stored.begin(), Stored.end(), "\\|?41?"), Stored.end());
    // Since then the user replaced the catalogued files by case twins of their own.
    std::filesystem::remove(Disk1 / "NOTES.TXT");
    Disk1.WriteFile("notes.txt", "the user's own notes");
    // The whole folder is renamed and PIC.JPG keeps its name, so this tests the case of a folder
    // in the path, where NOTES.TXT tests that of the file itself.
    std::filesystem::rename(Disk1 / "Photos", Disk1 / "photos");
    struct TCase {
        const char* What;
        const char* Pattern;
        const char* Name;
        std::string Missing;  // the path the missing-file dialog shows, or a message when empty
        std::string Message;
        std::string OldEntryName = "";  // the name an older catalog stored instead
    };
    const std::string Converted = cataloging::kConvertedNameText;
    // Two ways to end: for a case twin the missing-file dialog names the catalogued path, and for
    // an escape-shaped name a message says why it is left alone. In neither is a file erased.
    const TCase Cases[] = {
        {"a file whose case twin is all that is left", "NOTES.TXT", "NOTES.TXT", "D:\\NOTES.TXT", ""},
        {"a folder whose case twin is all that is left", "PIC.JPG", "PIC.JPG", "D:\\Photos\\PIC.JPG", ""},
        {"an escape-shaped name", "?41?", "?41?", "", "D:\\?41?\r\n\r\n" + Converted},
        {"an escape-shaped name stored by an older catalog", "?41?", "?41?", "",
         "D:\\" + Escaped + "\r\n\r\n" + Converted, Escaped},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        // The entry is rewritten in the table to look as an older catalog would have stored it.
        // The loop ends right after the change, because a new name may move the row to another
        // place in the table's order.
        if (!C.OldEntryName.empty()) {
            dbsql::TDbTable T(nullptr);
            T.SetDatabaseName("P:\\");
            T.SetTableName("Tools_CAT");
            T.Open();
            for (T.First(); !T.Eof(); T.Next())
                if (T.FieldByName("FileName")->AsString() == "?41?") {
                    T.Edit();
                    T.FieldByName("FileName")->SetAsString(C.OldEntryName);
                    T.Post();
                    break;
                }
        }
        const auto Before = DiskHashes({Disk1.Path(), Disk2.Path(), Disk3.Path()});
        // The pattern "*" is used for the rewritten entry, whose name now has control bytes in it.
        // The row is then picked by its raw name.
        Open(1, C.OldEntryName.empty() ? C.Pattern : "*");
        Tag({{C.OldEntryName.empty() ? C.Name : C.OldEntryName, "BACKUP01"}});
        Form->EraseReCatalog->SetChecked(false);
        Driver.Shown.clear();
        Driver.Click(*Form->EraseBtn);
        std::string Shown;
        // An answer is queued only where the dialog is expected. In the other cases it would stay
        // in the queue and be taken by a later window.
        if (!C.Missing.empty())
            Driver.AnswerWith([&](TCustomForm& F) {
                Shown = dynamic_cast<TSourceFileNotFoundForm&>(F).WhatFile->Caption();
                F.SetModalResult(mrAbort);
            });
        Driver.Click(*Form->StartEraseBtn);
        EXPECT_EQ(Shown, C.Missing);
        EXPECT_EQ(Messages(), C.Message.empty() ? Names{} : Names{C.Message});
        // The comparison covers the three disks, so it would also show a file lost on a disk that
        // was not meant to be worked at all.
        EXPECT_TRUE(NoBytesLost(Before, DiskHashes({Disk1.Path(), Disk2.Path(), Disk3.Path()})));
        EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "notes.txt"), "the user's own notes");
        EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "photos/PIC.JPG"), "catalogued picture");
        EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "A"), "plain A");
        EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / Escaped), "escape-shaped");
        Form->Free();
        Form = nullptr;
    }
}

TEST_F(DupCleanExactEraseTest, TheDuplicateEraseNeverDeletesTheLastCopy) {
    // BACKUP01's folder is also drive H: (catalogued as TWIN01), and BACKUP02 holds a link to its
    // NOTE.TXT.
    Drives.reset();
    // D: and H: lead to the same folder but have different labels and serial numbers. The disks
    // look unlike, and only the files themselves can show that they are one.
    Drives = std::make_unique<TScopedDrives>("P=" + Program.Path() + ";D=" + Disk1.Path() +
                                             "|label=BACKUP01|serial=00000001" + ";E=" + Disk2.Path() +
                                             "|label=BACKUP02|serial=00000002" + ";G=" + Disk3.Path() +
                                             "|label=BACKUP03|serial=00000003" + ";H=" + Disk1.Path() +
                                             "|label=TWIN01|serial=00000011;F=" + Out.Path());
    std::filesystem::create_directories(Disk2 / "LINKS");
    // The target is relative, so the link leads to the NOTE.TXT of the same disk wherever the
    // temporary folder lies.
    std::filesystem::create_symlink("../DOCS/NOTE.TXT", Disk2 / "LINKS/NOTE.TXT");
    // Both volumes are catalogued again, H: to enter TWIN01 and E: to enter the link beside its
    // file.
    Catalogue('H');
    Catalogue('E');
    const auto Before = DiskHashes({Disk1.Path(), Disk2.Path(), Disk3.Path()});
    Open(0, "*");
    // README.TXT: BACKUP01 and BACKUP03 tagged, TWIN01 (the very file of BACKUP01) kept.
    // NOTE.TXT: BACKUP01 (also TWIN01's) and BACKUP02's file tagged, BACKUP02's link to it kept.
    ClickTag("README.TXT", "BACKUP01");
    ClickTag("README.TXT", "BACKUP03");
    ClickTag("NOTE.TXT", "BACKUP01");
    ClickTag("NOTE.TXT", "BACKUP02", "\\DOCS");
    Form->EraseReCatalog->SetChecked(false);
    Driver.Shown.clear();
    Driver.Click(*Form->EraseBtn);
    // Three files are kept as one with their other entry; BACKUP03's README.TXT is not the copy
    // kept on TWIN01 (other bytes): the user is asked, and says erase.
    for (int Told = 0; Told < 3; ++Told) Driver.Answer(IDOK);
    Driver.Answer(IDYES);
    // Four volumes are in the catalog, so at most four starts are needed. The bound keeps a panel
    // that does not close from making the test run for ever.
    for (int Disk = 0; Disk < 4 && Form->ErasePanel->Visible(); ++Disk) Driver.Click(*Form->StartEraseBtn);
    EXPECT_FALSE(Form->ErasePanel->Visible());
    const std::string OneFile =
        "\": Both Entries Are One File (Reached Through Another Drive Or A Link), So Erasing It Would Leave "
        "No Copy.  It Was Not Erased.";
    EXPECT_EQ(
        Messages(),
        (Names{
            "D:\\DOCS\\NOTE.TXT\r\n\r\nThis File Is Also Listed As H:\\DOCS\\NOTE.TXT On \"TWIN01" + OneFile,
            "D:\\README.TXT\r\n\r\nThis File Is Also Listed As H:\\README.TXT On \"TWIN01" + OneFile,
            "E:\\DOCS\\NOTE.TXT\r\n\r\nThis File Is Also Listed As E:\\LINKS\\NOTE.TXT On \"BACKUP02" +
                OneFile,
            "G:\\README.TXT\r\n\r\nNo Other Copy Of This File Is Known To Be Whole:\r\n\r\nThe Copy On "
            "\"TWIN01\" (H:\\README.TXT) Holds Other Bytes Than This File.\r\n\r\nErasing This File May "
            "Leave No "
            "Copy Of It.  Erase It Anyway?"}));
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "README.TXT"), "first");
    EXPECT_FALSE(std::filesystem::exists(Disk3 / "README.TXT"));
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "DOCS/NOTE.TXT"), "note 1");
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk2 / "DOCS/NOTE.TXT"), "note 2");
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk2 / "LINKS/NOTE.TXT"), "note 2");
    // Only BACKUP03's README.TXT, which the user tagged and which is a file of its own, is gone.
    auto After = DiskHashes({Disk1.Path(), Disk2.Path(), Disk3.Path()});
    // Its loss is expected, since the user said Yes to it. Adding its hash lets the comparison
    // hold the rest of the files to the strict rule.
    After.insert(std::hash<std::string>{}("third"));
    EXPECT_TRUE(NoBytesLost(Before, After));
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk2 / "A.TXT"), "two");
}

TEST_F(DupCleanExactEraseTest, WhenEveryCopyIsTaggedTheUserIsAskedAndNoKeepsOne) {
    const auto Before = DiskHashes({Disk1.Path(), Disk2.Path(), Disk3.Path()});
    Open(0, "*");
    Driver.Click(*Form->TagAllBtn);
    // Three names with two copies each. readme.txt and the files found on a single volume are not
    // in the list.
    EXPECT_EQ(Form->TaggedFilesLabel->Caption(), "6");
    Form->EraseReCatalog->SetChecked(false);
    Driver.Shown.clear();
    // The answers are taken in the order in which the names are listed: A.TXT, NOTE.TXT,
    // README.TXT.
    Driver.Answer(IDYES);  // A.TXT: every copy goes
    Driver.Answer(IDNO);   // NOTE.TXT and README.TXT keep a copy
    Driver.Answer(IDNO);
    Driver.Click(*Form->EraseBtn);
    std::vector<std::string> Asked;
    for (const auto& S : Driver.Shown) {
        // The text before the first carriage return is the file name, so Asked shows which files
        // were asked about and in what order. The rest of the text has to give the number of
        // copies.
        Asked.push_back(S.Text.substr(0, S.Text.find('\r')));
        EXPECT_NE(S.Text.find("Every Copy Of This File Is Tagged For Deletion (2 Copies)"),
                  std::string::npos);
        EXPECT_EQ(S.Caption, "Erase Every Copy?");
    }
    EXPECT_EQ(Asked, (Names{"A.TXT", "NOTE.TXT", "README.TXT"}));
    // Each No takes one tag away, so NOTE.TXT and README.TXT leave 6 - 2 = 4 files to erase. The
    // checks below show that the untagged copy is the one on BACKUP01.
    EXPECT_EQ(Form->TaggedFilesLabel->Caption(), "4");
    for (int Disk = 0; Disk < 4 && Form->ErasePanel->Visible(); ++Disk) Driver.Click(*Form->StartEraseBtn);
    EXPECT_FALSE(Form->ErasePanel->Visible());
    EXPECT_FALSE(std::filesystem::exists(Disk1 / "A.TXT"));
    EXPECT_FALSE(std::filesystem::exists(Disk2 / "A.TXT"));
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "DOCS/NOTE.TXT"), "note 1");
    EXPECT_FALSE(std::filesystem::exists(Disk2 / "DOCS/NOTE.TXT"));
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "README.TXT"), "first");
    EXPECT_FALSE(std::filesystem::exists(Disk3 / "README.TXT"));
    // Only the files the user agreed to lose are gone.
    auto After = DiskHashes({Disk1.Path(), Disk2.Path(), Disk3.Path()});
    for (const char* Lost : {"one", "two", "note 2", "third"}) After.insert(std::hash<std::string>{}(Lost));
    EXPECT_TRUE(NoBytesLost(Before, After));
}

// The question about a file whose every copy is tagged has a way out for the rest: No To All keeps
// a copy of every file still to come without asking, and Cancel (or Escape) ends the run before
// anything goes, with every tag as it was before the questions. Return answers No.
TEST_F(DupCleanExactEraseTest, WhenEveryCopyIsTaggedNoToAllKeepsTheRestAndCancelOrEscapeEndsTheRun) {
    using TAnswer = std::function<void(TFormDriver&, TMessageForm&)>;
    const TAnswer Return = [](TFormDriver& D, TMessageForm&) { D.Key(VK_RETURN); };
    const TAnswer Escape = [](TFormDriver& D, TMessageForm&) { D.Key(VK_ESCAPE); };
    const TAnswer NoToAll = [](TFormDriver& D, TMessageForm& M) { D.Click(*M.Button(mbNoToAll)); };
    const TAnswer Cancel = [](TFormDriver& D, TMessageForm& M) { D.Click(*M.Button(mbCancel)); };
    struct TCase {
        const char* What;
        std::vector<TAnswer> Answers;
        bool Runs;  // the erase goes on to the disks
    };
    // The answers of a case are used one per file. A case with fewer answers than the three files
    // shows that its last answer ends the asking.
    const TCase Cases[] = {
        {"No To All at the first file", {NoToAll}, true},
        {"Return, then No To All", {Return, NoToAll}, true},
        {"Escape at the first file", {Escape}, false},
        {"Return, then a click on Cancel", {Return, Cancel}, false},
        {"Return, Return, then Escape", {Return, Return, Escape}, false},
    };
    const std::vector<std::string> Folders{Disk1.Path(), Disk2.Path(), Disk3.Path()};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        // Taken anew in each round, since a round that ran was repaired by writing files again.
        const auto Before = testsupport::SnapshotOf(Folders);
        Open(0, "*");
        Driver.Click(*Form->TagAllBtn);
        ASSERT_EQ(Form->TaggedFilesLabel->Caption(), "6");
        Form->EraseReCatalog->SetChecked(false);
        Driver.Shown.clear();
        // Collects the result over all the boxes of a round. The check is made inside the
        // handlers, as a box is gone when the click returns.
        bool NoFocused = true;
        for (const TAnswer& A : C.Answers)
            Driver.AnswerWith([&, A](TCustomForm& F) {
                auto& Box = dynamic_cast<TMessageForm&>(F);
                NoFocused = NoFocused && Box.Button(mbNo)->Focused() && Box.Button(mbNo)->Default();
                if (const char* Dir = std::getenv("KORVANE_GRABS"))
                    Driver.Grab(Box, std::string(Dir) + "/cleanup-every-copy.png");
                A(Driver, Box);
            });
        Driver.Click(*Form->EraseBtn);
        // An answer left over would mean that fewer questions were asked than the case has
        // answers.
        EXPECT_EQ(Driver.PendingAnswers(), 0u);
        EXPECT_TRUE(NoFocused) << "No is the default";
        EXPECT_EQ(Driver.Shown.size(), C.Answers.size()) << "asked once a file, until the way out";
        EXPECT_EQ(Form->ErasePanel->Visible(), C.Runs);
        if (!C.Runs) {
            EXPECT_TRUE(Form->Grid->Visible());
            EXPECT_EQ(Form->RunMessage->Caption(),
                      "Erase Cancelled: No File Was Erased.  6 Files Stay Tagged.");
            EXPECT_EQ(Form->TaggedFilesLabel->Caption(), "6");
            EXPECT_EQ(TaggedRows().size(), 6u);
        } else {
            // Each file keeps the copy its question named (BACKUP01's); the others go.
            EXPECT_EQ(Form->TaggedFilesLabel->Caption(), "3");
            for (int Disk = 0; Disk < 4 && Form->ErasePanel->Visible(); ++Disk)
                Driver.Click(*Form->StartEraseBtn);
            EXPECT_FALSE(Form->ErasePanel->Visible());
        }
        Names Gone{Disk2 / "A.TXT", Disk2 / "DOCS/NOTE.TXT", Disk3 / "README.TXT"};
        // Sorted because it is compared with a list of touched entries as a whole, and the order
        // of the temporary folders' names is not known beforehand.
        std::sort(Gone.begin(), Gone.end());
        EXPECT_EQ(testsupport::TouchedEntries(Before, testsupport::SnapshotOf(Folders)),
                  C.Runs ? Gone : Names{});
        for (const char* Kept : {"A.TXT", "DOCS/NOTE.TXT", "README.TXT"})
            EXPECT_TRUE(std::filesystem::exists(Disk1 / Kept)) << Kept;
        Form->Free();
        Form = nullptr;
        // Only a round that erased has anything to repair. BACKUP01 kept its copies and needs no
        // new cataloguing; the other two disks do, or their entries would be missing in the next
        // round.
        if (C.Runs) {
            Disk2.WriteFile("A.TXT", "two");
            Disk2.WriteFile("DOCS/NOTE.TXT", "note 2");
            Disk3.WriteFile("README.TXT", "third");
            for (char Drive : {'E', 'G'}) Catalogue(Drive);
        }
    }
}

// A file kept at a question during the erase stays tagged, also when its disk is catalogued again
// and the list is made anew, and the closing line counts it.
TEST_F(DupCleanExactEraseTest, FilesKeptAtAQuestionStayTaggedWhateverTheRunDoesAfter) {
    // Equal bytes on both disks, unlike A.TXT. So an erase of one copy can go through without a
    // question, next to one that asks.
    Disk1.WriteFile("SAME.TXT", "the same bytes");
    Disk2.WriteFile("SAME.TXT", "the same bytes");
    Catalogue('D');
    Catalogue('E');
    for (const bool Recatalog : {true, false}) {
        SCOPED_TRACE(Recatalog ? "catalogued again" : "not catalogued again");
        const std::vector<std::string> Folders{Disk1.Path(), Disk2.Path(), Disk3.Path()};
        const auto Before = testsupport::SnapshotOf(Folders);
        Open(0, "*");
        // SAME.TXT goes (BACKUP01 holds a whole copy); A.TXT's other copy holds other bytes, and the
        // user keeps it.
        Tag({{"SAME.TXT", "BACKUP02"}, {"A.TXT", "BACKUP02"}});
        Form->EraseReCatalog->SetChecked(Recatalog);
        // With the pause off the run does not stop for this between disks; the loop below still
        // starts whatever prompt is shown.
        Form->ErasePause->SetChecked(false);
        Driver.Shown.clear();
        Driver.Click(*Form->EraseBtn);
        Driver.Answer(IDNO);  // A.TXT: No Other Copy Of This File Is Known To Be Whole
        for (int Disk = 0; Disk < 4 && Form->ErasePanel->Visible(); ++Disk)
            Driver.Click(*Form->StartEraseBtn);
        EXPECT_FALSE(Form->ErasePanel->Visible());
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0].substr(0, Messages()[0].find('\r')), "E:\\A.TXT");
        // The one entry that may differ on all three disks is the erased file, even in the round
        // where BACKUP02 was read again.
        EXPECT_EQ(testsupport::TouchedEntries(Before, testsupport::SnapshotOf(Folders)),
                  Names{Disk2 / "SAME.TXT"});
        EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk2 / "A.TXT"), "two");
        // In the round with re-cataloguing the volume's entries were made anew, and the tag had to
        // be carried over to the new row of A.TXT.
        EXPECT_EQ(TaggedRows(), Names{"A.TXT|BACKUP02"});
        EXPECT_EQ(Form->TaggedFilesLabel->Caption(), "1");
        // "the same bytes" is 14 characters long, which gives the byte count. The file kept at the
        // question is counted as staying tagged and not as an error.
        EXPECT_EQ(Form->RunMessage->Caption(),
                  "Erase Finished: 1 File (14 Bytes) Erased From 1 Disk.  1 File Stays Tagged.");
        EXPECT_EQ(Catalogued("BACKUP02"),
                  (Names{"\\DOCS|NOTE.TXT", "\\|A.TXT", "\\|BIG.DAT", "\\|readme.txt"}));
        Form->Free();
        Form = nullptr;
        // Puts the erased file back and into the catalog, so that the second round starts from the
        // same list.
        Disk2.WriteFile("SAME.TXT", "the same bytes");
        Catalogue('E');
    }
}

TEST_F(DupCleanExactEraseTest, NothingIsErasedFromTheWrongDiskADriveNobodyNamedOrAChangedFile) {
    const auto Before = DiskHashes({Disk1.Path(), Disk2.Path(), Disk3.Path()});
    // A volume without a record names no drive: the drive the box shows is not taken for it.
    EditVolume("BACKUP02", "", "", true);
    Open(1, "A.TXT");
    Tag({{"A.TXT", "BACKUP02"}});
    Form->EraseReCatalog->SetChecked(false);
    // The box is set before the erase begins, to a drive that holds an A.TXT of its own. If the
    // run took that setting as the answer, it would erase the wrong file.
    Form->EraseDriveSelect->SetDrive('D');
    Driver.Click(*Form->EraseBtn);
    EXPECT_EQ(Form->EraseInfo->Caption(), "Insert Disk Cataloged Under \"BACKUP02\" And Choose Its Drive");
    Driver.Shown.clear();
    Driver.Click(*Form->StartEraseBtn);
    EXPECT_EQ(Messages(),
              (Names{"The Disk Cataloged Under \"BACKUP02\" Has No Record Naming Its Drive.  Choose "
                     "The Drive That Holds It, Then Start."}));
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "A.TXT"), "one");
    // Now the drive is chosen while the prompt for this disk is up, and that counts: the prompt
    // names the drive.
    Form->EraseDriveSelect->SetDrive('E');
    EXPECT_EQ(Form->EraseInfo->Caption(), "Insert Disk Cataloged Under \"BACKUP02\" In Drive E:");
    // Nothing is known of the disk: the user confirms it by its name.
    Driver.Shown.clear();
    Driver.Answer(IDYES);
    Driver.Click(*Form->StartEraseBtn);
    EXPECT_EQ(Messages(),
              (Names{"The Disk In Drive E: Cannot Be Told Apart From Another Disk: The Catalog Holds No "
                     "Record Of The Disk Cataloged Under \"BACKUP02\", So Its Label And Serial Number "
                     "Are Not Known.\r\n\r\nIs It The Disk Cataloged Under \"BACKUP02\"?  No Leaves It "
                     "Alone: Nothing Is Erased From It."}));
    EXPECT_FALSE(std::filesystem::exists(Disk2 / "A.TXT"));
    EXPECT_FALSE(Form->ErasePanel->Visible());
    Form->Free();
    Form = nullptr;

    // The wrong disk in the drive: its label and serial number are not the catalogued ones.
    Open(1, "*.TXT");
    Tag({{"A.TXT", "BACKUP01"}, {"README.TXT", "BACKUP01"}});
    Form->EraseReCatalog->SetChecked(false);
    Driver.Click(*Form->EraseBtn);
    // D: is where the disk belongs; G: holds BACKUP03. The label and serial number in the message
    // are those found in the drive, so the user can see which disk it is.
    Form->EraseDriveSelect->SetDrive('G');
    Driver.Shown.clear();
    Driver.Click(*Form->StartEraseBtn);
    EXPECT_EQ(Messages(),
              (Names{"The Disk In Drive G: Is Not The Disk Cataloged Under \"BACKUP01\" (Its Label Is "
                     "\"BACKUP03\", Its Serial Number 0000-0003).\r\n\r\nNothing Was Erased From It."}));
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk3 / "README.TXT"), "third");
    // A wrong disk does not end the run. The start button stays, and the same run goes on below
    // with the right drive.
    EXPECT_TRUE(Form->StartEraseBtn->Visible());
    // The right disk, but README.TXT was changed since it was catalogued: asked, No keeps it.
    Disk1.WriteFile("README.TXT", "first, edited since");
    Form->EraseDriveSelect->SetDrive('D');
    Driver.Shown.clear();
    Driver.Click(*Form->StartEraseBtn);
    ASSERT_EQ(Driver.Shown.size(), 1u);
    // Only README.TXT raises a question; A.TXT is as catalogued and has its only message-free way
    // through. The default button is No, so a hasty Return keeps the changed file.
    EXPECT_EQ(Driver.Shown[0].Text,
              "D:\\README.TXT\r\n\r\nThis File Is Not The One The Catalog Lists: Its Size "
              "Has Changed Since Its Disk Was Cataloged.  Erase It Anyway?");
    EXPECT_EQ(Driver.Shown[0].Flags & MB_DEFBUTTON2, MB_DEFBUTTON2);
    EXPECT_FALSE(std::filesystem::exists(Disk1 / "A.TXT"));
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "README.TXT"), "first, edited since");
    auto After = DiskHashes({Disk1.Path(), Disk2.Path(), Disk3.Path()});
    // "one" and "two" were erased with consent, and "first" was overwritten by the test itself.
    // Everything else must still be found.
    for (const char* Lost : {"one", "two", "first"}) After.insert(std::hash<std::string>{}(Lost));
    EXPECT_TRUE(NoBytesLost(Before, After));
}

TEST_F(DupCleanExactEraseTest, RetrieveNeverTakesACaseTwinForTheFileItFetches) {
    // The destination's folder is spelled "Kept", and the file in it differs from the wanted one
    // only in case.
    Out.WriteFile("Kept/a.txt", "the user's own");
    Open(2, "A.TXT");
    Tag({{"A.TXT", "BACKUP01"}});
    Driver.Click(*Form->RetrieveBtn);
    // The folder typed in another case than it has is still that folder.
    Form->RetrieveDestination->SetText("F:\\KEPT");
    Driver.Shown.clear();
    Driver.Click(*Form->StartRetrieveBtn);
    // No question about overwriting may come, because A.TXT does not exist there. Both names must
    // be present side by side afterwards.
    EXPECT_EQ(Messages(), Names{});
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Out / "Kept/A.TXT"), "one");
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Out / "Kept/a.txt"), "the user's own");
}

// ---- Every kind of disk: case-blind disks, links, disks seen twice, disks that cannot be told apart --

// Each part of the tests is a suite of its own, so that each suite stays short.
class DupCleanEveryDiskTest : public DupCleanTest {};

TEST_F(DupCleanEveryDiskTest, OnACaseBlindDiskTheOtherSpellingIsNeitherErasedNorOverwritten) {
    // BACKUP01 and the destination are disks that cannot tell letter cases apart.
    Drives.reset();
    // The option case=blind makes a mapped folder answer as a disk that ignores letter case. The
    // folder beneath may still tell the cases apart, which is how the test can check the exact
    // spelling afterwards.
    Drives =
        std::make_unique<TScopedDrives>("P=" + Program.Path() + ";D=" + Disk1.Path() +
                                        "|label=BACKUP01|serial=00000001|case=blind;E=" + Disk2.Path() +
                                        "|label=BACKUP02|serial=00000002;G=" + Disk3.Path() +
                                        "|label=BACKUP03|serial=00000003;F=" + Out.Path() + "|case=blind");
    // Since it was catalogued the user renamed A.TXT to a.txt; the destination holds an a.txt too.
    std::filesystem::rename(Disk1 / "A.TXT", Disk1 / "a.txt");
    Out.WriteFile("a.txt", "the user's own");
    // Taken after the rename and the new file, so that only what the window does is compared.
    const auto Before = testsupport::SnapshotOf({Disk1.Path(), Disk2.Path(), Disk3.Path(), Out.Path()});
    Open(1, "A.TXT");
    Tag({{"A.TXT", "BACKUP01"}});
    Form->EraseReCatalog->SetChecked(false);
    Driver.Click(*Form->EraseBtn);
    std::string Missing;
    Driver.AnswerWith([&](TCustomForm& F) {
        Missing = dynamic_cast<TSourceFileNotFoundForm&>(F).WhatFile->Caption();
        F.SetModalResult(mrIgnore);
    });
    Driver.Click(*Form->StartEraseBtn);
    // Opened by its catalogued name the disk would deliver a.txt. The file is nevertheless
    // reported as missing, since its spelling is another one.
    EXPECT_EQ(Missing, "D:\\A.TXT");
    Form->Free();
    Form = nullptr;

    Open(2, "A.TXT");
    // The source is taken from BACKUP02, whose disk is not case-blind; what is tested now is the
    // destination.
    Tag({{"A.TXT", "BACKUP02"}});
    Driver.Click(*Form->RetrieveBtn);
    Form->RetrieveDestination->SetText("F:\\");
    Driver.Shown.clear();
    Driver.Click(*Form->StartRetrieveBtn);
    EXPECT_EQ(
        Messages(),
        Names{"F:\\A.TXT\r\n\r\nThe Target Disk Already Holds \"a.txt\", Whose Name Differs Only In Letter "
              "Case.  That Disk Cannot Tell The Two Names Apart, So This File Was Not Copied And \"a.txt\" "
              "Was Left As It Was."});
    EXPECT_EQ(testsupport::TouchedEntries(
                  Before, testsupport::SnapshotOf({Disk1.Path(), Disk2.Path(), Disk3.Path(), Out.Path()})),
              Names{});
}

TEST_F(DupCleanEveryDiskTest, ARetrieveNeverLeavesLessThanBeforeNorOverwritesWhatItFetched) {
    Out.WriteFile("A.TXT", "old");
    const auto Before = testsupport::SnapshotOf({Disk1.Path(), Disk2.Path(), Disk3.Path(), Out.Path()});
    Open(2, "*.TXT");
    Tag({{"A.TXT", "BACKUP01"}, {"README.TXT", "BACKUP01"}, {"README.TXT", "BACKUP03"}});
    Driver.Click(*Form->RetrieveBtn);
    Form->RetrieveDestination->SetText("F:\\");
    Driver.Shown.clear();
    Driver.Answer(mrYes);  // A.TXT: overwrite, but there is no room for the new copy beside the old one
    {
        platform::TScopedFileFault Fault(
            [this](platform::TFileOperation Op, const std::string& Native, int64_t, uint32_t) {
                platform::TFileFault F;
                // The write fails only below the destination folder and only while the panel names
                // A.TXT. README.TXT of the same disk is then copied normally, within the same
                // start.
                if (Op == platform::TFileOperation::Write && Native.rfind(Out.Path(), 0) == 0 &&
                    Form->RetrieveInfo->Caption().find("A.TXT") != std::string::npos) {
                    F.Error = platform::ERROR_DISK_FULL;
                    F.Limit = 1;
                }
                return F;
            });
        Driver.Click(*Form->StartRetrieveBtn);
    }
    // README.TXT of BACKUP03 finds the one just fetched from BACKUP01: that one is never replaced.
    Driver.Click(*Form->StartRetrieveBtn);
    EXPECT_EQ(
        Messages(),
        (Names{"A.TXT\r\n\r\nThis File Already Exists In The Target Folder.  Overwrite (Even If Marked As "
               "\"Read Only\")?",
               "F:\\A.TXT\r\n\r\nError Writing To Destination File\r\n\r\n(the disk is full)\r\n\r\nThe "
               "Existing File Was Left As It Was.",
               "F:\\README.TXT\r\n\r\nThis File Was Copied There Earlier In This Operation (From Another "
               "File Of The Same Name), So It Is Not Overwritten."}));
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Out / "A.TXT"), "old");
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Out / "README.TXT"), "first");
    EXPECT_EQ(testsupport::TouchedEntries(
                  Before, testsupport::SnapshotOf({Disk1.Path(), Disk2.Path(), Disk3.Path(), Out.Path()})),
              Names{Out / "README.TXT"});
    // Still tagged are A.TXT, for which there was no room, and README.TXT of BACKUP03, which was
    // not allowed to replace the one from BACKUP01.
    EXPECT_EQ(Form->TaggedFilesLabel->Caption(), "2");
}

TEST_F(DupCleanEveryDiskTest, AnEraseTakesNothingThroughAFolderReplacedByALink) {
    // BACKUP01's DOCS was moved away and a link to BACKUP02's DOCS put in its place.
    std::filesystem::rename(Disk1 / "DOCS", Disk1 / "DOCS.OLD");
    // The path D:\DOCS\NOTE.TXT now leads to an existing file, but on another disk. A plain check
    // whether the file exists would succeed.
    std::filesystem::create_directory_symlink(Disk2 / "DOCS", Disk1 / "DOCS");
    const auto Before = testsupport::SnapshotOf({Disk1.Path(), Disk2.Path(), Disk3.Path()});
    Open(1, "NOTE.TXT");
    Tag({{"NOTE.TXT", "BACKUP01"}});
    Form->EraseReCatalog->SetChecked(false);
    Driver.Click(*Form->EraseBtn);
    std::string Missing;
    Driver.AnswerWith([&](TCustomForm& F) {
        Missing = dynamic_cast<TSourceFileNotFoundForm&>(F).WhatFile->Caption();
        F.SetModalResult(mrIgnore);
    });
    Driver.Click(*Form->StartEraseBtn);
    // The file is reported as missing at its catalogued path, although the link would reach one of
    // that name.
    EXPECT_EQ(Missing, "D:\\DOCS\\NOTE.TXT");
    EXPECT_EQ(testsupport::TouchedEntries(
                  Before, testsupport::SnapshotOf({Disk1.Path(), Disk2.Path(), Disk3.Path()})),
              Names{});
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk2 / "DOCS/NOTE.TXT"), "note 2");
}

TEST_F(DupCleanEveryDiskTest, ADiskSeenUnderTwoPathsIsOneDiskForTheLastCopyEvenWhenOnePathIsGone) {
    // BACKUP01's folder was also catalogued through H: as TWIN01: the same disk, the same serial.
    const std::string Map = "P=" + Program.Path() + ";D=" + Disk1.Path() +
                            "|label=BACKUP01|serial=00000001;E=" + Disk2.Path() +
                            "|label=BACKUP02|serial=00000002;G=" + Disk3.Path() +
                            "|label=BACKUP03|serial=00000003;F=" + Out.Path();
    Drives.reset();
    // In contrast to the earlier test with H:, both letters have the same serial number, as one
    // disk reached by two paths would.
    Drives = std::make_unique<TScopedDrives>(Map + ";H=" + Disk1.Path() + "|label=TWIN01|serial=00000001");
    Catalogue('H');
    // Now H: is not there.
    Drives.reset();
    Drives = std::make_unique<TScopedDrives>(Map);
    const auto Before = testsupport::SnapshotOf({Disk1.Path(), Disk2.Path(), Disk3.Path()});
    // Keep comes first because it leaves the file in place for the second round. In the other
    // order there would be nothing left to ask about.
    for (const int Answer : {IDNO, IDYES}) {
        SCOPED_TRACE(Answer == IDYES ? "the user says erase" : "the user says keep");
        Open(0, "README.TXT");
        ClickTag("README.TXT", "BACKUP01");
        Form->EraseReCatalog->SetChecked(false);
        Driver.Click(*Form->EraseBtn);
        Driver.Shown.clear();
        Driver.Answer(Answer);
        // A Yes is no word on TWIN01's copy: it is looked at, and no drive but this file's shows its disk.
        if (Answer == IDYES) Driver.Answer(IDYES);
        Driver.Click(*Form->StartEraseBtn);
        // No ends the matter at the first question. Yes leads to a second one, since the first was
        // only about the two volumes being one disk and not about the state of the other copy.
        ASSERT_EQ(Driver.Shown.size(), Answer == IDYES ? 2u : 1u);
        if (Answer == IDYES) {
            EXPECT_TRUE(Driver.Shown[1].Text.starts_with(
                "D:\\README.TXT\r\n\r\nNo Other Copy Of This File Is Known To Be Whole:"))
                << Driver.Shown[1].Text;
            EXPECT_NE(Driver.Shown[1].Text.find("The Copy On \"TWIN01\" (H:\\README.TXT) Is Missing."),
                      std::string::npos)
                << Driver.Shown[1].Text;
        }
        EXPECT_EQ(
            Driver.Shown[0].Text,
            "D:\\README.TXT\r\n\r\nThis File Is Also Listed On \"TWIN01\" As \\README.TXT, But That Disk "
            "Cannot Be Reached Now.  It Has The Same Serial Number As \"BACKUP01\" (0000-0001), So Both May "
            "Be One Disk Seen Under Two Paths, And Erasing This File Would Then Leave No Copy.\r\n\r\nErase "
            "It Anyway?");
        EXPECT_EQ(Driver.Shown[0].Flags & MB_DEFBUTTON2, MB_DEFBUTTON2) << "No is the default";
        EXPECT_EQ(testsupport::TouchedEntries(
                      Before, testsupport::SnapshotOf({Disk1.Path(), Disk2.Path(), Disk3.Path()})),
                  Answer == IDYES ? Names{Disk1 / "README.TXT"} : Names{});
        Form->Free();
        Form = nullptr;
    }
}

TEST_F(DupCleanEveryDiskTest, ADiskThatCannotBeToldApartIsUsedOnlyWhenTheUserNamesItAsTheDisk) {
    // Another disk in D:, with no label and serial number 0, holding a file like the catalogued one.
    TTempFolder Wrong;
    Wrong.WriteFile("A.TXT", "one");
    std::filesystem::last_write_time(Wrong / "A.TXT", std::filesystem::last_write_time(Disk1 / "A.TXT"));
    Drives.reset();
    Drives = std::make_unique<TScopedDrives>("P=" + Program.Path() + ";D=" + Wrong.Path() +
                                             "|label=|serial=00000000;E=" + Disk2.Path() +
                                             "|label=BACKUP02|serial=00000002;F=" + Out.Path());
    const auto Before = testsupport::SnapshotOf({Wrong.Path(), Disk1.Path(), Disk2.Path()});
    Open(1, "A.TXT");
    Tag({{"A.TXT", "BACKUP01"}});
    Form->EraseReCatalog->SetChecked(false);
    Driver.Click(*Form->EraseBtn);
    Driver.Shown.clear();
    // The question gets no answer from the queue and counts as No. Nothing on the disk may change,
    // and the start button remains for a second attempt.
    Driver.Click(*Form->StartEraseBtn);  // not answered: No
    const std::string Question =
        "The Disk In Drive D: Cannot Be Told Apart From Another Disk: It Has No Label And No Serial Number, "
        "Where "
        "The Catalog Holds \"BACKUP01\" And 0000-0001.\r\n\r\nIs It The Disk Cataloged Under \"BACKUP01\"?  "
        "No "
        "Leaves It Alone: Nothing Is Erased From It.";
    ASSERT_EQ(Driver.Shown.size(), 1u);
    EXPECT_EQ(Driver.Shown[0].Text, Question);
    EXPECT_EQ(Driver.Shown[0].Flags & MB_DEFBUTTON2, MB_DEFBUTTON2);
    EXPECT_EQ(testsupport::TouchedEntries(
                  Before, testsupport::SnapshotOf({Wrong.Path(), Disk1.Path(), Disk2.Path()})),
              Names{});
    EXPECT_TRUE(Form->StartEraseBtn->Visible());
    // The user says it is the disk: then it is used.
    Driver.Answer(IDYES);
    Driver.Click(*Form->StartEraseBtn);
    EXPECT_EQ(testsupport::TouchedEntries(
                  Before, testsupport::SnapshotOf({Wrong.Path(), Disk1.Path(), Disk2.Path()})),
              Names{Wrong / "A.TXT"});
}

TEST_F(DupCleanEveryDiskTest, ErasingALinkLeavesTheFileItPointsTo) {
    TTempFolder Elsewhere;
    Elsewhere.WriteFile("TARGET.TXT", "the file a link points to");
    ASSERT_EQ(chmod((Elsewhere / "TARGET.TXT").c_str(), 0444), 0);
    // The target lies outside every mapped disk, so an erase that follows the link would reach a
    // place the catalog knows nothing of.
    std::filesystem::create_symlink(Elsewhere / "TARGET.TXT", Disk1 / "LINK.TXT");
    Catalogue('D');
    const auto Outside = testsupport::SnapshotOf({Elsewhere.Path()});
    Open(1, "LINK.TXT");
    Tag({{"LINK.TXT", "BACKUP01"}});
    Form->EraseReCatalog->SetChecked(false);
    Driver.Click(*Form->EraseBtn);
    Driver.Shown.clear();
    Driver.Click(*Form->StartEraseBtn);
    EXPECT_EQ(Messages(), Names{});
    // Asked of the link itself. exists() would follow it to the target and say nothing about
    // whether the link was removed.
    EXPECT_FALSE(std::filesystem::is_symlink(Disk1 / "LINK.TXT"));
    EXPECT_EQ(testsupport::TouchedEntries(Outside, testsupport::SnapshotOf({Elsewhere.Path()})), Names{});
}

TEST_F(DupCleanEveryDiskTest, AFailedEraseNamesTheFileAndTheReason) {
    Open(1, "A.TXT");
    Tag({{"A.TXT", "BACKUP01"}});
    Form->EraseReCatalog->SetChecked(false);
    Driver.Click(*Form->EraseBtn);
    Driver.Shown.clear();
    {
        // The user's file only: the catalog's own files are written as ever.
        platform::TScopedFileFault Fault(
            [this](platform::TFileOperation Op, const std::string& Native, int64_t, uint32_t) {
                // Restricted to paths below BACKUP01's folder. A delete that the catalog makes in
                // the program's folder would otherwise fail too and add messages of its own.
                return Op == platform::TFileOperation::Delete && Native.starts_with(Disk1.Path() + "/")
                           ? platform::TFileFault{platform::ERROR_ACCESS_DENIED, -1}
                           : platform::TFileFault{};
            });
        Driver.Click(*Form->StartEraseBtn);
    }
    EXPECT_EQ(Messages(), Names{"Unable To Erase The File:\r\n\r\nD:\\A.TXT\r\n\r\n(access was denied)"});
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "A.TXT"), "one");
}

TEST_F(DupCleanEveryDiskTest, AFileChangedWithItsSizeAndDateKeptIsErasedOnlyAfterYes) {
    // BACKUP01 was catalogued yesterday; today README.TXT was rewritten with its size kept and its
    // date put back.
    {
        // The date is moved back in the volume's record, because within the test cataloguing and
        // rewriting happen almost at once. Subtracting 1 from a date and time value takes off one
        // day.
        dbsql::TDbTable T(nullptr);
        T.SetDatabaseName("P:\\");
        T.SetTableName("Tools_SUM");
        T.Open();
        ASSERT_TRUE(T.FindKey({Variant(std::string("BACKUP01"))}));
        T.Edit();
        T.FieldByName("DateLastCataloged")
            ->SetAsDateTime(T.FieldByName("DateLastCataloged")->AsDateTime() - 1);
        T.Post();
    }
    const auto Written = std::filesystem::last_write_time(Disk1 / "README.TXT");
    // "FIRST" has 5 bytes like "first", and the old time of writing is put back on the next line.
    // Neither size nor date differs from the entry, and the program has to notice the change by
    // something else.
    Disk1.WriteFile("README.TXT", "FIRST");
    std::filesystem::last_write_time(Disk1 / "README.TXT", Written);
    const auto Before = testsupport::SnapshotOf({Disk1.Path(), Disk2.Path(), Disk3.Path()});
    Open(0, "README.TXT");
    ClickTag("README.TXT", "BACKUP01");
    Form->EraseReCatalog->SetChecked(false);
    Driver.Click(*Form->EraseBtn);
    Driver.Shown.clear();
    Driver.Click(*Form->StartEraseBtn);  // not answered: No
    EXPECT_EQ(Messages(),
              Names{"D:\\README.TXT\r\n\r\nThis File Is Not The One The Catalog Lists: It Was Changed "
                    "(Its Size And Date Are As Listed) Since Its Disk Was Cataloged.  Erase It Anyway?"});
    EXPECT_EQ(testsupport::TouchedEntries(
                  Before, testsupport::SnapshotOf({Disk1.Path(), Disk2.Path(), Disk3.Path()})),
              Names{});
}

TEST_F(DupCleanEveryDiskTest, ADestinationNamedThroughALinkIsTheFolderTheUserChose) {
    // The folder is called Real and the link Via; the destination is typed as VIA. So the letter
    // case and the link both have to be resolved to reach Real.
    Out.MakeFolder("Real");
    std::filesystem::create_directory_symlink(Out / "Real", Out / "Via");
    Open(2, "A.TXT");
    Tag({{"A.TXT", "BACKUP01"}});
    Driver.Click(*Form->RetrieveBtn);
    Form->RetrieveDestination->SetText("F:\\VIA");
    Driver.Shown.clear();
    Driver.Click(*Form->StartRetrieveBtn);
    EXPECT_EQ(Messages(), Names{});
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Out / "Real/A.TXT"), "one");
}

// ---- Listing as the window shows, and what a run says ---------------------------------------------

// The general cleanup and the retrieve list at once as they show, with the pattern they open with
// ("*": every plain file of the catalog); another pattern applied makes the list again.
TEST_F(DupCleanTest, GeneralCleanupAndRetrieveListAtOnceWithTheirDefaultPattern) {
    // The eleven plain files of the fixture in the catalog's order. The member A.TXT of PACK.ZIP
    // is missing from it on purpose, while PACK.ZIP itself is there.
    const Names Everything{"A.TXT|BACKUP01|D",      "A.TXT|BACKUP02|E",      "BIG.DAT|BACKUP02|E",
                           "NOTE.TXT|BACKUP01|D",   "NOTE.TXT|BACKUP02|E",   "PACK.ZIP|BACKUP01|D",
                           "README.TXT|BACKUP01|D", "readme.txt|BACKUP02|E", "README.TXT|BACKUP03|G",
                           "REPORT-3|BACKUP01|D",   "REPORT12|BACKUP01|D"};
    for (const int Mode : {1, 2}) {
        SCOPED_TRACE(Mode);
        ProgressCaptions.clear();
        // Not opened through the helper, which would set a pattern. The point is the pattern that
        // the window brings along.
        Form = TCustomForm::Create<TDupCleanForm>(Application);
        Form->Mode = Mode;
        Form->Show();
        Driver.RunPending();
        EXPECT_EQ(Form->PatternEdit->Text(), "*");
        EXPECT_EQ(Rows(), Everything);
        EXPECT_EQ(ProgressCaptions, Names{"Scanning For Matching Files (cancel)"});
        EXPECT_EQ(Form->FilesInListLabel->Caption(), std::to_string(Everything.size()));
        EXPECT_EQ(Form->RunMessage->Caption(), "");
        // Typing another pattern and Return list again.
        Form->PatternEdit->SetFocus();
        // The old "*" is selected so that typing replaces it. Without this the new text would be
        // added to it and give another mask.
        Form->PatternEdit->SelectAll();
        Driver.Type("readme.*");
        Driver.Key(VK_RETURN);
        Driver.RunPending();
        EXPECT_EQ(Rows(), (Names{"README.TXT|BACKUP01|D", "readme.txt|BACKUP02|E", "README.TXT|BACKUP03|G"}));
        // Two captions in all, one from opening and one from Return: neither the typing itself nor
        // the loss of focus may scan once more.
        EXPECT_EQ(ProgressCaptions,
                  (Names{"Scanning For Matching Files (cancel)", "Scanning For Matching Files (cancel)"}));
        Form->Free();
        Form = nullptr;
    }
}

// An erase and a retrieve end by saying, under the list, how many files they handled from how many
// disks; they write nothing to the activity log, also when the catalog keeps one (an erase changes
// the catalog only by re-cataloguing, which writes its own lines).
TEST_F(DupCleanTest, ErasesAndRetrievesSayWhatTheyDidAndWriteNoLogLine) {
    // The log is switched on so that a missing line means something; with the log off nothing
    // would be written in any case.
    SetOption("KeepActivityLog", "True");
    const auto logLines = [] {
        dbsql::TDbTable T(nullptr);
        T.SetDatabaseName("P:\\");
        T.SetTableName("Tools_LOG");
        T.Open();
        Names Out;
        for (T.First(); !T.Eof(); T.Next()) Out.push_back(T.FieldByName("Operation")->AsString());
        return Out;
    };
    // Read after the setting was changed and before the first run. The comparison is with this
    // state and not with an empty log.
    const Names LogBefore = logLines();
    Open(2, "*.TXT");
    Tag({{"README.TXT", "BACKUP01"}, {"A.TXT", "BACKUP01"}, {"NOTE.TXT", "BACKUP02"}});
    Driver.Click(*Form->RetrieveBtn);
    Form->RetrieveDestination->SetText("F:\\");
    Driver.Click(*Form->StartRetrieveBtn);
    // One start for each of the two disks, BACKUP01 and BACKUP02. Then the run is at its end.
    Driver.Click(*Form->StartRetrieveBtn);
    // README.TXT has 5 bytes, A.TXT 3 and NOTE.TXT 6, which add up to 14 from two disks.
    EXPECT_EQ(Form->RunMessage->Caption(),
              "Retrieve Finished: 3 Files (14 Bytes) Copied To F:\\ From 2 Disks.");
    EXPECT_EQ(logLines(), LogBefore);
    Form->Free();
    Form = nullptr;

    Open(1, "*.TXT");
    Form->EraseReCatalog->SetChecked(false);
    Tag({{"A.TXT", "BACKUP01"}, {"A.TXT", "BACKUP02"}, {"README.TXT", "BACKUP03"}});
    Driver.Click(*Form->EraseBtn);
    // BACKUP03 is skipped; the two others are erased.
    Driver.Click(*Form->StartEraseBtn);
    Driver.Click(*Form->StartEraseBtn);
    Driver.Click(*Form->EraseSkipDiskBtn);
    Driver.RunPending();
    EXPECT_FALSE(Form->ErasePanel->Visible());
    // The file passed over stays tagged in the list made anew, and the line says so.
    EXPECT_EQ(Form->RunMessage->Caption(),
              "Erase Finished: 2 Files (6 Bytes) Erased From 2 Disks.  1 File Stays Tagged.");
    EXPECT_EQ(TaggedRows(), Names{"README.TXT|BACKUP03"});
    EXPECT_EQ(logLines(), LogBefore);
    // A run called off before its first disk has nothing to say.
    Driver.Click(*Form->EraseBtn);
    Driver.Click(*Form->CancelEraseBtn);
    EXPECT_EQ(Form->RunMessage->Caption(), "");
}

// A run the user ends before its end says it was cancelled, and what it did before: Cancel at the
// next disk's prompt, or Abort while a disk is worked (here at the question about a missing file).
TEST_F(DupCleanTest, ACancelledRunSaysSoWithWhatItDidBefore) {
    // The retrieve comes first because it leaves the disks as they are. The erase after it takes
    // A.TXT from BACKUP01, and the last part below needs only the copy on BACKUP02.
    for (const bool Retrieve : {true, false}) {
        SCOPED_TRACE(Retrieve ? "retrieve" : "erase");
        Open(Retrieve ? 2 : 1, "*.TXT");
        if (!Retrieve) Form->EraseReCatalog->SetChecked(false);
        Tag({{"A.TXT", "BACKUP01"}, {"A.TXT", "BACKUP02"}});
        Driver.Click(Retrieve ? *Form->RetrieveBtn : *Form->EraseBtn);
        if (Retrieve) Form->RetrieveDestination->SetText("F:\\");
        // This start deals with BACKUP01 and leaves the panel at the prompt for BACKUP02, which is
        // where the cancel comes.
        Driver.Click(Retrieve ? *Form->StartRetrieveBtn : *Form->StartEraseBtn);
        // Escape at the prompt cancels the run, as the panel's Cancel does; the window stays.
        if (Retrieve)
            Driver.KeyTo(*Form->RetrieveDestination, VK_ESCAPE);
        else
            Driver.Click(*Form->CancelEraseBtn);
        EXPECT_TRUE(Form->Visible());
        EXPECT_FALSE((Retrieve ? Form->RetrievePanel : Form->ErasePanel)->Visible());
        EXPECT_EQ(
            Form->RunMessage->Caption(),
            Retrieve
                ? "Retrieve Cancelled: 1 File (3 Bytes) Copied To F:\\ From 1 Disk.  1 File Stays Tagged."
                : "Erase Cancelled: 1 File (3 Bytes) Erased From 1 Disk.  1 File Stays Tagged.");
        Form->Free();
        Form = nullptr;
    }
    // Abort at a missing file's question, the first file of the run.
    std::filesystem::remove(Disk2 / "A.TXT");
    Open(1, "*.TXT");
    Form->EraseReCatalog->SetChecked(false);
    Tag({{"A.TXT", "BACKUP02"}});
    Driver.Click(*Form->EraseBtn);
    Driver.Answer(mrCancel);
    Driver.Click(*Form->StartEraseBtn);
    EXPECT_EQ(Form->RunMessage->Caption(), "Erase Cancelled: No File Was Erased.  1 File Stays Tagged.");
}

// ---- The file agreed to, at the moment of the act -------------------------------------------------

class DupCleanAgreedFileTest : public DupCleanTest {
protected:
    // Includes the destination, as these tests watch what happens to files on both sides of a
    // copy.
    testsupport::TDiskSnapshot Everything() {
        return testsupport::SnapshotOf({Disk1.Path(), Disk2.Path(), Disk3.Path(), Out.Path()});
    }
    // The plain names in a folder, sorted because the order of a directory listing is not fixed.
    // Comparing the whole list shows temporary files that were left behind.
    static Names FilesIn(const std::string& Folder) {
        Names Out;
        for (const auto& E : std::filesystem::directory_iterator(Folder)) Out.push_back(E.path().filename());
        std::sort(Out.begin(), Out.end());
        return Out;
    }
    // Goes as far as the prompt for the first disk and clears the record. The caller then queues
    // its answers or sets a fault, and clicks the start button itself.
    void RetrieveTo(const std::string& Destination,
                    const std::vector<std::pair<std::string, std::string>>& Which) {
        Open(2, "*.TXT");
        Tag(Which);
        Driver.Click(*Form->RetrieveBtn);
        Form->RetrieveDestination->SetText(Destination);
        Driver.Shown.clear();
    }
};

TEST_F(DupCleanAgreedFileTest, ARetrieveOverwriteLeavesAFileTheUserSavedAnewAndKeepsTheNewCopy) {
    Out.WriteFile("A.TXT", "the user's old version");
    RetrieveTo("F:\\", {{"A.TXT", "BACKUP01"}});
    const auto Before = Everything();
    Driver.Answer(mrYes);
    {
        // The user's editor saves a new version while the copy is being put in place.
        platform::TScopedFileFault Fault(
            [this](platform::TFileOperation Op, const std::string& Native, int64_t, uint32_t) {
                // The rename is the step that puts the finished copy in place, so at this point
                // the user has agreed and the new bytes are already written. The file is changed
                // just before the rename is carried out.
                if (Op == platform::TFileOperation::Rename && Native.rfind(Out.Path(), 0) == 0)
                    testsupport::SaveAsEditorsDo(Out / "A.TXT", "the user's new version");
                return platform::TFileFault{};
            });
        Driver.Click(*Form->StartRetrieveBtn);
    }
    EXPECT_EQ(
        Messages().back(),
        "F:\\A.TXT\r\n\r\nThis File Was Changed After You Agreed To Replace It, So It Was Not Replaced.  "
        "The New Copy Was Kept As F:\\~KV00001.TMP.");
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Out / "A.TXT"), "the user's new version");
    // The copy was complete when the change was noticed. It is kept under its temporary name and
    // named in the message, so the work of fetching it is not lost.
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Out / "~KV00001.TMP"), "one");
    EXPECT_EQ(testsupport::TouchedEntries(Before, Everything()),
              (Names{Out / "A.TXT", Out / "~KV00001.TMP"}));
    EXPECT_EQ(Form->TaggedFilesLabel->Caption(), "1");
}

// A file saved anew, or written in place, while the overwrite question was up is not the file
// agreed to: it is left as it is, nothing is copied beside it, and the message says it changed
// after the user agreed.
TEST_F(DupCleanAgreedFileTest, ARetrieveOverAFileChangedWhileTheQuestionWasUpSaysSo) {
    // The two ways in which a file can change: an editor puts a new file in its place, or a
    // program appends to the same file. The first changes which file it is, the second only its
    // contents.
    const struct {
        const char* What;
        std::function<void(const std::string&)> Change;
    } Cases[] = {
        {"saved anew",
         [](const std::string& F) { testsupport::SaveAsEditorsDo(F, "the user's new version"); }},
        {"written in place", [](const std::string& F) { std::ofstream(F, std::ios::app) << " and more"; }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        Out.WriteFile("A.TXT", "the user's old version");
        RetrieveTo("F:\\", {{"A.TXT", "BACKUP01"}});
        // The change is made while the box is still open, before Yes is given, so the agreement
        // was for a state that no longer holds.
        Driver.AnswerWith([&](TCustomForm& F) {
            C.Change(Out / "A.TXT");
            F.SetModalResult(mrYes);
        });
        // The click and the reading are put together in a function called at once, so that Now can
        // be a constant holding the bytes right after the run.
        const std::string Now = [&] {
            Driver.Click(*Form->StartRetrieveBtn);
            return platform::testsupport::ReadNativeFile(Out / "A.TXT");
        }();
        ASSERT_GE(Messages().size(), 2u);
        EXPECT_EQ(
            Messages().back(),
            "F:\\A.TXT\r\n\r\nThis File Was Changed After You Agreed To Replace It, So It Was Not Replaced.");
        EXPECT_NE(Now, "the user's old version");
        EXPECT_NE(Now, "one");
        // Here the change is found before a copy is made, in contrast to the previous test, so no
        // temporary file may remain.
        EXPECT_EQ(FilesIn(Out.Path()), Names{"A.TXT"});
        EXPECT_EQ(Form->TaggedFilesLabel->Caption(), "1");
        Form->Free();
        Form = nullptr;
    }
}

TEST_F(DupCleanAgreedFileTest, ADestinationSwappedForALinkMidRunIsNeverFollowed) {
    Out.WriteFile("DEST/A.TXT", "old a");
    Out.WriteFile("DEST/README.TXT", "old readme");
    TTempFolder Elsewhere;
    Elsewhere.WriteFile("A.TXT", "someone else's a");
    Elsewhere.WriteFile("README.TXT", "someone else's readme");
    const auto Outside = testsupport::SnapshotOf({Elsewhere.Path()});
    RetrieveTo("F:\\DEST", {{"A.TXT", "BACKUP01"}, {"README.TXT", "BACKUP01"}});
    // Answers the question for both files, so that the second copy runs without a pause after the
    // folder has been swapped.
    Driver.Answer(mrYesToAll);
    bool Swapped = false;
    {
        // Once the first copy is being put in place, the folder is moved away and a link to another
        // folder takes its name.
        platform::TScopedFileFault Fault(
            [&](platform::TFileOperation Op, const std::string& Native, int64_t, uint32_t) {
                // Swapped makes sure that the folder is moved once, at the first rename below the
                // destination. The second file's rename passes the hook without effect.
                if (Op == platform::TFileOperation::Rename && !Swapped && Native.rfind(Out.Path(), 0) == 0) {
                    Swapped = true;
                    std::filesystem::rename(Out / "DEST", Out / "MOVED");
                    std::filesystem::create_directory_symlink(Elsewhere.Path(), Out / "DEST");
                }
                return platform::TFileFault{};
            });
        Driver.Click(*Form->StartRetrieveBtn);
    }
    ASSERT_TRUE(Swapped);
    // Both files arrive in the folder the user chose, which now has another name. The run holds on
    // to the folder itself and does not look up its path again for the second file.
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Out / "MOVED/A.TXT"), "one");
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Out / "MOVED/README.TXT"), "first");
    EXPECT_EQ(FilesIn(Out / "MOVED"), (Names{"A.TXT", "README.TXT"}));
    EXPECT_EQ(testsupport::TouchedEntries(Outside, testsupport::SnapshotOf({Elsewhere.Path()})), Names{});
    EXPECT_EQ(Messages(),
              (Names{"A.TXT\r\n\r\nThis File Already Exists In The Target Folder.  Overwrite (Even If "
                     "Marked As \"Read Only\")?"}));
}

TEST_F(DupCleanAgreedFileTest, AFolderLinkOrDriveTheUserChoseIsWhatTheRunNames) {
    Out.WriteFile("real/work/A.TXT", "old");
    // A link in the root of F: to a folder two levels down. The same folder can be reached as
    // F:\WORK, F:\real\work and, with the map below, H:\real\work.
    std::filesystem::create_directory_symlink(Out / "real/work", Out / "WORK");
    // The same folder is also drive H:, named after F: in the map.
    Drives.reset();
    Drives = std::make_unique<TScopedDrives>(
        "P=" + Program.Path() + ";D=" + Disk1.Path() +
        "|label=BACKUP01|serial=00000001|fs=FAT|type=removable" + ";E=" + Disk2.Path() +
        "|label=BACKUP02|serial=00000002|fs=FAT|type=removable" + ";G=" + Disk3.Path() +
        "|label=BACKUP03|serial=00000003|fs=FAT|type=removable" + ";F=" + Out.Path() + ";H=" + Out.Path());
    struct TCase {
        // The destination as typed and the path the message must name. The link is resolved in it,
        // but the drive letter stays the one the user typed, even though F: and H: are the same
        // folder.
        const char* Destination;
        const char* Named;
    } Cases[] = {{"F:\\WORK", "F:\\real\\work\\A.TXT"}, {"H:\\real\\work", "H:\\real\\work\\A.TXT"}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Destination);
        RetrieveTo(C.Destination, {{"A.TXT", "BACKUP01"}});
        Driver.Answer(mrYes);
        {
            // The old file cannot be replaced: another program holds it.
            platform::TScopedFileFault Fault(
                [this](platform::TFileOperation Op, const std::string& Native, int64_t, uint32_t) {
                    // The rename is refused as if another program held the file. This brings up a
                    // message that has to name the target, which is what the test reads.
                    return Op == platform::TFileOperation::Rename && Native.rfind(Out.Path(), 0) == 0
                               ? platform::TFileFault{platform::ERROR_SHARING_VIOLATION}
                               : platform::TFileFault{};
                });
            Driver.Click(*Form->StartRetrieveBtn);
        }
        EXPECT_EQ(Messages().back(),
                  std::string(C.Named) +
                      "\r\n\r\nUnable To Replace The Existing File With The New Copy\r\n\r\n"
                      "(another program is using the file)\r\n\r\nThe Existing File Was Left "
                      "As It Was.");
        EXPECT_EQ(FilesIn(Out / "real/work"), Names{"A.TXT"});
        // Without the fault the copy goes through the link the user chose.
        Form->Free();
        // RetrieveTo opens a new window and puts it in Form at once, so the pointer freed on the
        // line before is not used in between.
        RetrieveTo(C.Destination, {{"A.TXT", "BACKUP01"}});
        Driver.Answer(mrYes);
        Driver.Click(*Form->StartRetrieveBtn);
        EXPECT_EQ(platform::testsupport::ReadNativeFile(Out / "real/work/A.TXT"), "one");
        EXPECT_TRUE(std::filesystem::is_symlink(Out / "WORK"));
        // The second destination leads to the same file, which has to hold the old bytes again.
        Out.WriteFile("real/work/A.TXT", "old");
        Form->Free();
        Form = nullptr;
    }
}

TEST_F(DupCleanAgreedFileTest, AnEraseLeavesAFileReplacedInsideTheDeleteItself) {
    const auto Before = Everything();
    Open(1, "A.TXT");
    Tag({{"A.TXT", "BACKUP01"}});
    Form->EraseReCatalog->SetChecked(false);
    Driver.Click(*Form->EraseBtn);
    Driver.Shown.clear();
    {
        platform::TScopedFileFault Fault(
            [this](platform::TFileOperation Op, const std::string& Native, int64_t, uint32_t) {
                // The exact native path of the file is compared. The change comes after the checks
                // on size and date and before the file is removed, at the last moment at which it
                // can matter.
                if (Op == platform::TFileOperation::Delete && Native == Disk1 / "A.TXT")
                    testsupport::SaveAsEditorsDo(Disk1 / "A.TXT", "saved anew");
                return platform::TFileFault{};
            });
        Driver.Click(*Form->StartEraseBtn);
    }
    EXPECT_EQ(Messages(),
              Names{"D:\\A.TXT\r\n\r\nThis File Was Changed After It Was Checked, So It Was Not Erased."});
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "A.TXT"), "saved anew");
    EXPECT_EQ(testsupport::TouchedEntries(Before, Everything()), Names{Disk1 / "A.TXT"});
}

TEST_F(DupCleanAgreedFileTest, AnEraseWhosePrivateNamesAreAllTakenNamesThem) {
    Open(1, "A.TXT");
    Tag({{"A.TXT", "BACKUP01"}});
    Form->EraseReCatalog->SetChecked(false);
    Driver.Click(*Form->EraseBtn);
    Driver.Shown.clear();
    // The user's own files hold every name the delete tries: each is made just before it is tried.
    std::vector<std::string> Taken;
    {
        platform::TScopedFileFault Fault(
            [&](platform::TFileOperation Op, const std::string& Native, int64_t, uint32_t) {
                // Before the delete the file is renamed to a private name. The hook sees the name
                // that is about to be tried and creates a file there first, so that each attempt
                // finds its name taken.
                if (Op == platform::TFileOperation::Rename && Native.starts_with(Disk1.Path() + "/~KVD")) {
                    const std::string Name = std::filesystem::path(Native).filename();
                    Disk1.WriteFile(Name, "the user's own " + Name);
                    Taken.push_back(Name);
                }
                return platform::TFileFault{};
            });
        Driver.Click(*Form->StartEraseBtn);
    }
    // The number of attempts is limited: after 100 taken names the erase gives up and names the
    // first and the last of them. A change of that limit has to be made here too.
    ASSERT_EQ(Taken.size(), 100u);
    EXPECT_EQ(Messages(),
              Names{"Unable To Erase The File:\r\n\r\nD:\\A.TXT\r\n\r\nIt Is Moved To A Name Of "
                    "Korvane's Own Before It Is Erased, And Every Such Name Tried Is Taken In Its "
                    "Folder (" +
                    Taken.front() + " To " + Taken.back() + ")."});
    // The original is still under its own name, and none of the files in the way was overwritten.
    // Both follow from a rename that refuses an existing target.
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "A.TXT"), "one");
    for (const std::string& Name : Taken)
        EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / Name), "the user's own " + Name);
    EXPECT_EQ(Catalogued("BACKUP01").size(), 6u) << "every entry stays";
}

TEST_F(DupCleanAgreedFileTest,
       WhatAKilledEraseOrOverwriteLeftUnderAPrivateNameIsNamedAtTheOpeningAndTheNextRun) {
    const std::string Notes = Program.Path();
    // The run notes each private name it takes, beside the operation records, until the file goes.
    {
        Open(1, "A.TXT");
        Tag({{"A.TXT", "BACKUP01"}});
        Form->EraseReCatalog->SetChecked(false);
        Driver.Click(*Form->EraseBtn);
        // Starts at -1 to tell "the hook was not reached" from "no note was found", which would be
        // 0. The count is made when the file is about to be unlinked, and exactly one note must
        // exist then.
        int NotedAtTheUnlink = -1;
        platform::TScopedFileFault Fault(
            [&](platform::TFileOperation Op, const std::string& Native, int64_t, uint32_t) {
                if (Op == platform::TFileOperation::Delete && Native.starts_with(Disk1.Path() + "/~KVD")) {
                    NotedAtTheUnlink = 0;
                    for (const auto& E : std::filesystem::directory_iterator(Notes))
                        if (E.path().extension() == ".KVN") ++NotedAtTheUnlink;
                }
                return platform::TFileFault{};
            });
        Driver.Click(*Form->StartEraseBtn);
        EXPECT_EQ(NotedAtTheUnlink, 1);
        EXPECT_FALSE(std::filesystem::exists(Disk1 / "A.TXT"));
        Form->Free();
        Form = nullptr;
    }
    // A delete and an overwrite killed just before they delete the file under their private name, as
    // a tool's run makes them.
    const auto Killed = [&](const std::function<void()>& Act) {
        // A real process is needed, because the kill must end it without destructors or any other
        // clean-up. The notes object is made inside it, as a run of the tool would do.
        platform::testsupport::TChildProcess Child([&] {
            const platform::TLeftFileNotes Noted(catalog::LeftFileNotesFolder());
            platform::SetFileFaultHook(
                [](platform::TFileOperation Op, const std::string& Native, int64_t, uint32_t) {
                    // The kill comes at the delete of a name with the private prefix: the file has
                    // been moved, but not yet removed. This is the state that the next opening has
                    // to recognise.
                    if (Op == platform::TFileOperation::Delete && Native.find("/~KV") != std::string::npos)
                        ::raise(SIGKILL);
                    return platform::TFileFault{};
                });
            Act();
            return 0;
        });
        // The child ends with 0 if it reaches its end, so -1 shows that it was killed on the way
        // and the situation was really set up.
        EXPECT_EQ(Child.Wait(), -1);
    };
    // Gives the name of a file with the prefix, or an empty text when there is none. With several
    // matches the last one listed is returned; the tests leave just one.
    const auto LeftUnder = [](const std::string& Folder, const std::string& Prefix) {
        std::string Found;
        for (const auto& E : std::filesystem::directory_iterator(Folder))
            if (E.path().filename().string().starts_with(Prefix)) Found = E.path().filename();
        return Found;
    };
    const auto DeleteKilled = [&](const std::string& Path) {
        Killed([&] {
            platform::TFileIdentity Agreed;
            platform::GetFileIdentity(Path, Agreed);
            platform::DeleteFileIfSame(Path, Agreed);
        });
    };
    const auto OverwriteKilled = [&] {
        // The two files are written from outside the child: the old README.TXT and a finished copy
        // under its temporary name. After the kill they have changed names, and the temporary name
        // holds the user's old file.
        Out.WriteFile("README.TXT", "the user's old README");
        Out.WriteFile("~KV00001.TMP", "the new copy");
        Killed([&] {
            platform::TFileIdentity Agreed;
            platform::GetFileIdentity("F:\\README.TXT", Agreed);
            platform::ReplaceFileIfSame("F:\\~KV00001.TMP", "F:\\README.TXT", Agreed);
        });
    };
    // At the opening.
    DeleteKilled("D:\\README.TXT");
    const std::string Erased = LeftUnder(Disk1.Path(), "~KVD");
    ASSERT_FALSE(Erased.empty());
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / Erased), "first");
    OverwriteKilled();
    const std::string Old = LeftUnder(Out.Path(), "~KV");
    ASSERT_EQ(Old, "~KV00001.TMP");
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Out / Old), "the user's old README");
    Driver.Shown.clear();
    // The session is closed so that OpenCatalog goes through a full opening, which is where the
    // notes left behind are read.
    dbsql::DefaultSession().SetActive(false);
    catalog::TCatalogStore().OpenCatalog(true);
    ASSERT_EQ(catalog::CurrentCatalogName, "Tools");
    // The two files are treated differently. The interrupted erase is finished, since the user had
    // agreed to it. The replaced file stays under its temporary name, because its own name is now
    // taken by the new copy.
    EXPECT_EQ(
        Messages(),
        Names{"Korvane Was Cut Short While It Erased Or Replaced Files, And Left Them Under Names Of Its "
              "Own:\r\n\r\nD:\\README.TXT Was Being Erased And Was Left As D:\\" +
              Erased +
              ".  It Is Now Erased.\r\n\r\nF:\\README.TXT Was Being Replaced And Was Left As "
              "F:\\~KV00001.TMP.  Its Own Name Holds The New Copy Now, So It Stays As F:\\~KV00001.TMP."});
    EXPECT_FALSE(std::filesystem::exists(Disk1 / Erased));
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Out / "~KV00001.TMP"), "the user's old README");
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Out / "README.TXT"), "the new copy");
    // At the next run of the tool: the file the overwrite took out is back where its name is free.
    std::filesystem::remove(Out / "~KV00001.TMP");
    OverwriteKilled();
    // With README.TXT removed, the name is free, so the file from the temporary name can go back.
    // In the first part it could not.
    std::filesystem::remove(Out / "README.TXT");
    Open(1, "A.TXT");
    Tag({{"A.TXT", "BACKUP02"}});
    Driver.Shown.clear();
    // The message comes at the click that begins a run, before any disk is asked for. The tag on
    // A.TXT is there only because a run without tags is refused.
    Driver.Click(*Form->EraseBtn);
    EXPECT_EQ(Messages(),
              Names{"Korvane Was Cut Short While It Erased Or Replaced Files, And Left Them Under "
                    "Names Of Its Own:\r\n\r\nF:\\README.TXT Was Being Replaced And Was Left As "
                    "F:\\~KV00001.TMP.  It Is Back Under Its Own Name."});
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Out / "README.TXT"), "the user's old README");
    EXPECT_FALSE(std::filesystem::exists(Out / "~KV00001.TMP"));
    // A note is removed once its case is settled, so that the same file is not reported again at
    // the next opening.
    for (const auto& E : std::filesystem::directory_iterator(Notes))
        EXPECT_NE(E.path().extension(), ".KVN") << "a note is left";
}

// ---- The copy kept, looked at on its disk; the catalog after each erase -----------------------------

// VOL1 (drive V:) and VOL2 (drive W:) each hold DOC.TXT, the same bytes, both catalogued.
class DupCleanKeptCopyTest : public DupCleanTest {
protected:
    TTempFolder Vol1, Vol2, Clone;
    // The drives of the base fixture, without V: and W:. A test adds to it the state in which the
    // two volumes' disks are to be found.
    std::string BaseMap;

    void SetUp() override {
        DupCleanTest::SetUp();
        BaseMap = "P=" + Program.Path() + ";D=" + Disk1.Path() +
                  "|label=BACKUP01|serial=00000001;E=" + Disk2.Path() +
                  "|label=BACKUP02|serial=00000002;G=" + Disk3.Path() +
                  "|label=BACKUP03|serial=00000003;F=" + Out.Path();
    }
    // W: holds Second (VOL2's folder, or another) as the disk of that label and serial number; no
    // W: at all when Second is empty.
    void Map(const std::string& Second, const std::string& SecondDisk = "label=VOL2|serial=0000B002") {
        // The old map goes before the new one is made, as the two must not overlap. V: is the same
        // in each call; only W: varies.
        Drives.reset();
        Drives =
            std::make_unique<TScopedDrives>(BaseMap + ";V=" + Vol1.Path() + "|label=VOL1|serial=0000B001" +
                                            (Second.empty() ? "" : ";W=" + Second + "|" + SecondDisk));
    }
    // Both volumes catalogued with Doc. Made once for each document and kept (the catalog and the
    // disks, the files' times too); put back for each later case.
    void Fresh(const std::string& Doc = "the document, kept twice") {
        // Closed before files are removed and copied below it, since a table that is open would go
        // on with contents that no longer exist.
        dbsql::DefaultSession().SetActive(false);
        const std::vector<std::pair<std::string, const TTempFolder*>> Folders = {
            {"P", &Program}, {"V", &Vol1}, {"W", &Vol2}, {"C", &Clone}};
        const auto Kept = KeptFresh.find(Doc);
        // The program's folder is emptied only when a kept copy is there to fill it. The first
        // time it has to stay, because the two volumes are catalogued into the catalog it holds.
        for (const auto& [Name, F] : Folders)
            if (Name != "P" || Kept != KeptFresh.end())
                for (const auto& E : std::filesystem::directory_iterator(F->Path()))
                    std::filesystem::remove_all(E.path());
        // Comes before both ways part, so W: leads to VOL2's folder again, whatever the previous
        // round did with the map.
        Map(Vol2.Path());
        if (Kept != KeptFresh.end()) {
            for (const auto& [Name, F] : Folders)
                platform::testsupport::CopyFolderContents(*Kept->second / Name, F->Path());
            return;
        }
        Vol1.WriteFile("DOC.TXT", Doc);
        Vol2.WriteFile("DOC.TXT", Doc);
        // Both copies get one date, as if one had been copied from the other, so that neither date
        // nor size sets them apart in the list.
        std::filesystem::last_write_time(Vol2 / "DOC.TXT",
                                         std::filesystem::last_write_time(Vol1 / "DOC.TXT"));
        Catalogue('V');
        Catalogue('W');
        dbsql::DefaultSession().SetActive(false);
        // emplace returns the new entry, or the existing one, whose folder is then filled. The key
        // is the document's text, so a test with a larger document does not get the small one.
        const TTempFolder& Keep = *KeptFresh.emplace(Doc, std::make_unique<TTempFolder>()).first->second;
        for (const auto& [Name, F] : Folders)
            platform::testsupport::CopyFolderContents(F->Path(), Keep / Name);
    }
    // A member of the fixture, so it is kept for the rounds of one test and not from one test to
    // the next.
    std::map<std::string, std::unique_ptr<TTempFolder>> KeptFresh;
    // The file at Path given Bytes (as many as it held), its date and time kept.
    static void SameSizeAndDate(const std::string& Path, const std::string& Bytes) {
        // The old time is read before the file is opened, because writing changes it. The length
        // is not checked here; the caller has to pass as many bytes as the file has.
        const auto Written = std::filesystem::last_write_time(Path);
        std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;
        std::filesystem::last_write_time(Path, Written);
    }
    // The duplicate cleanup with the DOC.TXT rows of the volume tagged and erased; false when the
    // list held no such row.
    bool EraseDoc(const std::string& Volume, bool Recatalog) {
        // Opens the duplicate scan, tags the volume's row and runs the erase to its end, then
        // closes the window. Answers must be queued beforehand, since control comes back only when
        // the run is over.
        Open(0, "DOC.TXT");
        bool Listed = false;
        // (No list at all where it could not be made.)
        if (Form->ResultTable->Active())
            for (const std::string& Row : Rows())
                Listed = Listed || Row.starts_with("DOC.TXT|" + Volume + "|");
        if (Listed) {
            ClickTag("DOC.TXT", Volume);
            Form->EraseReCatalog->SetChecked(Recatalog);
            Driver.Click(*Form->EraseBtn);
            // Two volumes hold rows, so two starts are enough. The loop ends sooner when the panel
            // has closed.
            for (int Disk = 0; Disk < 2 && Form->ErasePanel->Visible(); ++Disk)
                Driver.Click(*Form->StartEraseBtn);
        }
        Form->Free();
        Form = nullptr;
        return Listed;
    }
};

TEST_F(DupCleanKeptCopyTest, TheKeptCopyIsLookedAtOnItsDiskAndAnythingButAWholeCopyIsAskedAbout) {
    // The beginning of the finding in the question. The cases add only the last words, which say
    // what is wrong with the kept copy.
    const std::string Kept = "\r\n\r\nThe Copy On \"VOL2\" (W:\\DOC.TXT) ";
    struct TCase {
        const char* What;
        std::function<void()> Change;
        std::string Found;  // what the question says of the kept copy; empty: erased without a word
        int Answer = IDNO;
    };
    // Grouped by what can be noticed: the copy is gone, its size or date is off, or just its bytes
    // differ. In the last two cases the copy cannot be looked at, and the expected outcome is an
    // erase without a question.
    const std::vector<TCase> Cases = {
        {"the kept copy is whole", [] {}, ""},
        {"the kept copy was deleted by hand", [&] { std::filesystem::remove(Vol2 / "DOC.TXT"); },
         "Is Missing"},
        {"the kept copy was deleted by hand, and the user says erase",
         [&] { std::filesystem::remove(Vol2 / "DOC.TXT"); }, "Is Missing", IDYES},
        {"the kept copy has another size",
         [&] {
             const auto Written = std::filesystem::last_write_time(Vol2 / "DOC.TXT");
             Vol2.WriteFile("DOC.TXT", "the document, kept twice, and more");
             std::filesystem::last_write_time(Vol2 / "DOC.TXT", Written);
         },
         "Is Not The Size The Catalog Lists"},
        {"the kept copy has another date",
         [&] {
             std::filesystem::last_write_time(
                 Vol2 / "DOC.TXT",
                 std::filesystem::last_write_time(Vol2 / "DOC.TXT") + std::chrono::hours(2));
         },
         "Does Not Bear The Date And Time The Catalog Lists"},
        {"the kept copy changed on the day it was catalogued, its size and date kept",
         [&] { SameSizeAndDate(Vol2 / "DOC.TXT", "THE DOCUMENT, KEPT TWICE"); },
         "Holds Other Bytes Than This File"},
        {"this file changed on the day it was catalogued, its size and date kept",
         [&] { SameSizeAndDate(Vol1 / "DOC.TXT", "THE DOCUMENT, KEPT TWICE"); },
         "Holds Other Bytes Than This File"},
        {"a clone disk of the catalogued label and serial number holds other bytes",
         [&] {
             Clone.WriteFile("DOC.TXT", "THE DOCUMENT, KEPT TWICE");
             std::filesystem::last_write_time(Clone / "DOC.TXT",
                                              std::filesystem::last_write_time(Vol2 / "DOC.TXT"));
             Map(Clone.Path());
         },
         "Holds Other Bytes Than This File"},
        {"another disk in the kept copy's drive: the catalog is trusted",
         [&] { Map(Clone.Path(), "label=OTHER|serial=00000099"); }, ""},
        {"no disk in the kept copy's drive: the catalog is trusted", [&] { Map(""); }, ""},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        // Brings both volumes back before the change of the case is made, so the cases are
        // independent of each other and of their order.
        Fresh();
        C.Change();
        const std::vector<std::string> Folders{Vol1.Path(), Vol2.Path(), Clone.Path(), Disk1.Path()};
        const auto Before = testsupport::SnapshotOf(Folders);
        Driver.Shown.clear();
        if (!C.Found.empty()) Driver.Answer(C.Answer);
        const bool Listed = EraseDoc("VOL1", false);
        EXPECT_EQ(Driver.PendingAnswers(), 0u);
        ASSERT_TRUE(Listed);
        // The file is erased when there was nothing to ask or when the answer was Yes. The
        // expectations about the disk and the catalog below all follow from this one value.
        const bool Erased = C.Found.empty() || C.Answer == IDYES;
        if (C.Found.empty()) {
            EXPECT_EQ(Messages(), Names{});
        } else {
            EXPECT_EQ(
                Messages(),
                Names{"V:\\DOC.TXT\r\n\r\nNo Other Copy Of This File Is Known To Be Whole:" + Kept + C.Found +
                      ".\r\n\r\nErasing This File May Leave No Copy Of It.  Erase It Anyway?"});
            ASSERT_FALSE(Driver.Shown.empty());
            EXPECT_EQ(Driver.Shown.back().Flags & MB_DEFBUTTON2, MB_DEFBUTTON2) << "No is the default";
        }
        // Only the tagged file is touched, and only when it is erased; its entry goes with it.
        EXPECT_EQ(testsupport::TouchedEntries(Before, testsupport::SnapshotOf(Folders)),
                  Erased ? Names{Vol1 / "DOC.TXT"} : Names{});
        // The entry follows the file: gone when the file was erased, and still there after No.
        // VOL2's entry is not affected in either case.
        EXPECT_EQ(Catalogued("VOL1"), Erased ? Names{} : Names{"\\|DOC.TXT"});
        EXPECT_EQ(Catalogued("VOL2"), Names{"\\|DOC.TXT"});
        // No operation may be left open in the records, or the next opening would report or undo
        // an erase that had ended properly.
        EXPECT_TRUE(catalog::InterruptedOperations("Tools").empty());
    }
}

TEST_F(DupCleanKeptCopyTest, TheKeptCopysDiskIsLookedForRelabelledOrInAnotherDrive) {
    struct TCase {
        const char* What;
        std::string Drives;  // where VOL2's disk is now (its catalogued drive W: otherwise empty)
        bool Gone = false, OtherBytes = false;
        std::string Found;      // the kept copy's path and what the question says of it; empty: no question
        bool NoSerial = false;  // VOL2 catalogued from a disk without a serial number
    };
    // The same serial number under a new label. The disk is to be recognised by its number, as a
    // label can be changed by the user.
    const std::string Relabelled = "|label=VOL2-NEW|serial=0000B002";
    // The cases vary two things: where the disk is now and what became of the copy. A copy that is
    // found has to be judged in the drive where it was found, so the path in the question begins
    // with X: after a move.
    const std::vector<TCase> Cases = {
        {"relabelled in its drive, its copy gone", ";W=" + Vol2.Path() + Relabelled, true, false,
         "W:\\DOC.TXT) Is Missing"},
        {"relabelled in its drive, other bytes", ";W=" + Vol2.Path() + Relabelled, false, true,
         "W:\\DOC.TXT) Holds Other Bytes Than This File"},
        {"relabelled in its drive, whole", ";W=" + Vol2.Path() + Relabelled, false, false, ""},
        {"in another drive, its copy gone", ";X=" + Vol2.Path() + "|label=VOL2|serial=0000B002", true, false,
         "X:\\DOC.TXT) Is Missing"},
        {"relabelled in another drive, other bytes", ";X=" + Vol2.Path() + Relabelled, false, true,
         "X:\\DOC.TXT) Holds Other Bytes Than This File"},
        {"in another drive, whole", ";X=" + Vol2.Path() + "|label=VOL2|serial=0000B002", false, false, ""},
        {"catalogued without a serial number, in another drive by its label, its copy gone",
         ";X=" + Vol2.Path() + "|label=VOL2|serial=00000000", true, false, "X:\\DOC.TXT) Is Missing", true},
        {"catalogued without a serial number, another label in its drive: the catalog is trusted",
         ";W=" + Vol2.Path() + "|label=OTHER|serial=00000000", true, false, "", true},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        Fresh();
        // Catalogued again with serial number 0, which counts as none. Then only the label can
        // identify the disk, and a disk with another label is taken for a different one.
        if (C.NoSerial) {
            Map(Vol2.Path(), "label=VOL2|serial=00000000");
            Catalogue('W');
        }
        if (C.Gone) std::filesystem::remove(Vol2 / "DOC.TXT");
        if (C.OtherBytes) SameSizeAndDate(Vol2 / "DOC.TXT", "THE DOCUMENT, KEPT TWICE");
        // The new map is set after the files were changed and after any new cataloguing, so that
        // the catalog holds the old place of the disk and not the new one.
        Drives.reset();
        Drives = std::make_unique<TScopedDrives>(BaseMap + ";V=" + Vol1.Path() +
                                                 "|label=VOL1|serial=0000B001" + C.Drives);
        const std::vector<std::string> Folders{Vol1.Path(), Vol2.Path()};
        const auto Before = testsupport::SnapshotOf(Folders);
        Driver.Shown.clear();
        if (!C.Found.empty()) Driver.Answer(IDNO);
        ASSERT_TRUE(EraseDoc("VOL1", false));
        EXPECT_EQ(Driver.PendingAnswers(), 0u);
        if (C.Found.empty()) {
            EXPECT_EQ(Messages(), Names{});
            EXPECT_EQ(testsupport::TouchedEntries(Before, testsupport::SnapshotOf(Folders)),
                      Names{Vol1 / "DOC.TXT"});
        } else {
            EXPECT_EQ(
                Messages(),
                Names{"V:\\DOC.TXT\r\n\r\nNo Other Copy Of This File Is Known To Be "
                      "Whole:\r\n\r\nThe Copy On \"VOL2\" (" +
                      C.Found + ".\r\n\r\nErasing This File May Leave No Copy Of It.  Erase It Anyway?"});
            // Answered No: every byte as it was.
            EXPECT_EQ(testsupport::TouchedEntries(Before, testsupport::SnapshotOf(Folders)), Names{});
            EXPECT_EQ(Catalogued("VOL1"), Names{"\\|DOC.TXT"});
        }
        EXPECT_TRUE(catalog::InterruptedOperations("Tools").empty());
    }
}

TEST_F(DupCleanKeptCopyTest, AKeptCopyDeletedOrReplacedDuringTheCompareOrBeforeTheDeleteIsAskedAbout) {
    // The document spans several blocks: the compare reads it in turns with this file.
    const std::string Doc(300000, 'd');
    const std::string Kept = "\r\n\r\nThe Copy On \"VOL2\" (W:\\DOC.TXT) ";
    enum TWhen { DuringTheCompare, BeforeTheDelete };
    struct TCase {
        const char* What;
        TWhen When;
        bool Replaced;  // else deleted
        int Answer;
    };
    const TCase Cases[] = {
        {"deleted while it is compared", DuringTheCompare, false, IDNO},
        {"replaced by a copy of the same bytes and date while it is compared", DuringTheCompare, true, IDNO},
        {"deleted between the compare and the delete", BeforeTheDelete, false, IDNO},
        {"replaced between the compare and the delete", BeforeTheDelete, true, IDNO},
        {"deleted between the compare and the delete, and the user says erase", BeforeTheDelete, false,
         IDYES},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        Fresh(Doc);
        const std::string KeptNative = Vol2 / "DOC.TXT";
        const std::string ErasedNative = Vol1 / "DOC.TXT";
        const auto Written = std::filesystem::last_write_time(KeptNative);
        bool Done = false;
        // Done is set first, so that file operations made by the change itself do not start it
        // again through the hook.
        const auto Change = [&] {
            Done = true;
            if (!C.Replaced) {
                std::filesystem::remove(KeptNative);
                return;
            }
            // The replacement has the same bytes and gets the old date back. It can be recognised
            // only by being another file than the one that was compared.
            testsupport::SaveAsEditorsDo(KeptNative, Doc);
            std::filesystem::last_write_time(KeptNative, Written);
        };
        const auto Before = testsupport::SnapshotOf({Vol1.Path()});
        Driver.Shown.clear();
        Driver.Answer(C.Answer);
        {
            platform::TScopedFileFault Fault(
                [&](platform::TFileOperation Op, const std::string& Native, int64_t Position, uint32_t) {
                    // The compare has read at least one block of the kept copy at this point and
                    // goes on with a file that has been removed or replaced under it.
                    if (!Done && C.When == DuringTheCompare && Op == platform::TFileOperation::Read &&
                        Native == KeptNative && Position > 0)
                        Change();
                    // The delete of V:'s file has been called but not carried out. A check made
                    // only before the delete would miss this change, so the test requires a later
                    // look at the kept copy.
                    if (!Done && C.When == BeforeTheDelete && Op == platform::TFileOperation::Delete &&
                        Native == ErasedNative)
                        Change();
                    return platform::TFileFault{};
                });
            ASSERT_TRUE(EraseDoc("VOL1", false));
        }
        // Shows that the chosen moment really occurred. Without it a case would pass for the wrong
        // reason if the hook had not matched.
        EXPECT_TRUE(Done);
        EXPECT_EQ(Driver.PendingAnswers(), 0u);
        EXPECT_EQ(Messages(),
                  Names{"V:\\DOC.TXT\r\n\r\nNo Other Copy Of This File Is Known To Be Whole:" + Kept +
                        (C.Replaced ? "Was Replaced Or Changed Since It Was Compared With This File"
                                    : "Is Missing") +
                        ".\r\n\r\nErasing This File May Leave No Copy Of It.  Erase It Anyway?"});
        if (C.Answer == IDYES) {
            EXPECT_FALSE(std::filesystem::exists(ErasedNative));
            EXPECT_EQ(Catalogued("VOL1"), Names{});
        } else {
            // The tagged file's bytes, untouched; its entry stays.
            EXPECT_EQ(testsupport::TouchedEntries(Before, testsupport::SnapshotOf({Vol1.Path()})), Names{});
            EXPECT_EQ(Catalogued("VOL1"), Names{"\\|DOC.TXT"});
        }
        EXPECT_TRUE(catalog::InterruptedOperations("Tools").empty());
    }
}

TEST_F(DupCleanKeptCopyTest, ALongCompareShowsHowFarItIsAndEndsAtOnceOnSkipFileOrAbort) {
    // With blocks of 65536 bytes the document gives twenty, so each block stands for 5 percent.
    const std::string Doc(20 * 65536, 'd');  // twenty blocks
    for (const bool Abort : {false, true}) {
        SCOPED_TRACE(Abort ? "abort" : "skip file");
        Fresh(Doc);
        const std::string KeptNative = Vol2 / "DOC.TXT";
        const auto Before = testsupport::SnapshotOf({Vol1.Path(), Vol2.Path()});
        Open(0, "DOC.TXT");
        ClickTag("DOC.TXT", "VOL1");
        Form->EraseReCatalog->SetChecked(false);
        Driver.Click(*Form->EraseBtn);
        Driver.Shown.clear();
        int Reads = 0;
        std::string Shown;
        {
            platform::TScopedFileFault Fault(
                [&](platform::TFileOperation Op, const std::string& Native, int64_t, uint32_t) {
                    if (Op != platform::TFileOperation::Read || Native != KeptNative)
                        return platform::TFileFault{};
                    // The third block: the window shows how far the compare is, and the user presses
                    // the button.
                    if (++Reads == 3) {
                        Shown = Form->EraseInfo->Caption();
                        (Abort ? Form->EraseAbortBtn : Form->EraseSkipFileBtn)->Click();
                    }
                    return platform::TFileFault{};
                });
            Driver.Click(*Form->StartEraseBtn);
        }
        EXPECT_EQ(Shown, "Comparing \"DOC.TXT\" With The Copy On \"VOL2\" (10%)");
        // Counts the reads of the kept copy over the whole run. A compare that looked for the
        // click only at its end would come to twenty.
        EXPECT_EQ(Reads, 3) << "the compare ends with the block it was reading";
        EXPECT_EQ(Messages(), Names{});
        EXPECT_FALSE(Form->ErasePanel->Visible());
        // Both buttons leave the file with its tag. With a single file in the run, skipping it
        // also ends the run, so the panel is closed in both rounds.
        EXPECT_EQ(TaggedRows(), Names{"DOC.TXT|VOL1"}) << "the file is not erased";
        EXPECT_EQ(testsupport::TouchedEntries(Before, testsupport::SnapshotOf({Vol1.Path(), Vol2.Path()})),
                  Names{});
        Form->Free();
        Form = nullptr;
    }
}

// The catalog's disk fails every write (or every read) with an input/output error from a point of
// the erase on. Whatever is said names the cause in the program's words (in the window's own box or
// the program handler's), and once the disk works again the next opening leaves the catalog
// listing what the disk holds: DOC.TXT's entry goes with the file and stays while the file does,
// and the kept copy is never the one erased.
TEST_F(DupCleanKeptCopyTest, AnEraseOnACatalogDiskThatFailsSaysWhyAndTheCatalogFollowsTheDisk) {
    // The helper repeats the erase with the failure beginning at different points. It is given, in
    // this order, the files that belong to the catalog's disk, the preparation, the act, and the
    // checks made once the disk works again.
    for (const bool Reads : {false, true})
        testsupport::FailCatalogDiskAtPoints(
            Driver, Reads,
            [this](const std::string& Native) { return Native.starts_with(Program.Path() + "/"); },
            [this] { Fresh(); },
            [this] {
                // An error that leaves EraseDoc skips the lines there that free the window. It is
                // freed here, and the error is passed on so that the program's handler can show
                // it.
                try {
                    EraseDoc("VOL1", false);
                } catch (...) {
                    if (Form) Form->Free();
                    Form = nullptr;
                    throw;
                }
            },
            [this](const std::string& Said) {
                EXPECT_TRUE(catalog::InterruptedOperations("Tools").empty()) << Said;
                EXPECT_TRUE(std::filesystem::exists(Vol2 / "DOC.TXT")) << "the kept copy stays";
                // The failure may come before or after the file was erased, so both outcomes are
                // allowed. What is required is that the catalog agrees with the disk: one entry if
                // the file is there, none if it is not.
                const bool There = std::filesystem::exists(Vol1 / "DOC.TXT");
                EXPECT_EQ(Catalogued("VOL1").size(), There ? 1u : 0u) << Said;
                if (!There) {
                    EXPECT_NE(Said.find("input/output error"), std::string::npos)
                        << "a failure after the erase is told: " << Said;
                }
            });
}

TEST_F(DupCleanKeptCopyTest, ACopyThatCannotBeReadIsAskedAboutWithTheReason) {
    Fresh();
    const std::string KeptNative = Vol2 / "DOC.TXT";
    const auto Before = testsupport::SnapshotOf({Vol1.Path(), Vol2.Path()});
    Driver.Shown.clear();
    {
        platform::TScopedFileFault Fault(
            [&](platform::TFileOperation Op, const std::string& Native, int64_t, uint32_t) {
                // The copy can be opened and has the right size and date, but reading it fails.
                // The question then has to give the system's reason instead of calling the copy
                // different.
                return Op == platform::TFileOperation::Read && Native == KeptNative
                           ? platform::TFileFault{platform::ERROR_ACCESS_DENIED, 0}
                           : platform::TFileFault{};
            });
        EraseDoc("VOL1", false);
    }
    EXPECT_EQ(Messages(),
              Names{"V:\\DOC.TXT\r\n\r\nNo Other Copy Of This File Is Known To Be Whole:\r\n\r\nThe "
                    "Copy On \"VOL2\" (W:\\DOC.TXT) Cannot Be Compared With This File (access was "
                    "denied).\r\n\r\nErasing This File May Leave No Copy Of It.  Erase It Anyway?"});
    // The question was not answered, which counts as No, so both copies are as before.
    EXPECT_EQ(testsupport::TouchedEntries(Before, testsupport::SnapshotOf({Vol1.Path(), Vol2.Path()})),
              Names{});
}

TEST_F(DupCleanKeptCopyTest, TwoCleanupsInTurnNeverEraseTheLastCopyWhateverIsAnsweredAboutCataloguingAgain) {
    // The first cleanup erases VOL1's copy, the disk catalogued again or not, as each answer goes;
    // the second then has no other copy of VOL2's to offer: DOC.TXT is no longer listed twice.
    enum TAfter { NotAgain, EmptyDiskDeclined, EmptyDiskAccepted, CataloguingCutShortAndUndone };
    const struct {
        const char* What;
        TAfter After;
    } Cases[] = {
        {"\"Re-Catalog Disk After Erasing\" unchecked", NotAgain},
        {"catalogued again, \"Catalog It As Having No Files Anyway?\" answered No", EmptyDiskDeclined},
        {"catalogued again, \"Catalog It As Having No Files Anyway?\" answered Yes", EmptyDiskAccepted},
        {"the cataloguing again cut short, and undone at the next opening", CataloguingCutShortAndUndone},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        Fresh();
        // The bytes of the copy that has to survive both cleanups, read before the first one
        // starts.
        const auto Doc = platform::testsupport::ReadNativeFile(Vol2 / "DOC.TXT");
        Driver.Shown.clear();
        // The question about a disk without files comes up because the erase has emptied VOL1. It
        // is asked only when the disk is catalogued again, so the first case queues nothing.
        if (C.After == EmptyDiskDeclined) Driver.Answer(IDNO);
        if (C.After == EmptyDiskAccepted) Driver.Answer(IDYES);
        // Holds the fault from the moment the hook sets it until it is lifted below. Whether it
        // holds a value also tells later on if the cataloguing was cut short.
        std::optional<platform::TScopedFileFault> Cut;
        if (C.After == CataloguingCutShortAndUndone) {
            Driver.Answer(IDYES);  // the disk catalogued with no files
            // Once the cataloguing has begun to write the volume, the catalog's disk fills up: the
            // run ends, and its undo cannot be written either.
            catalog::OperationPhaseHook = [&](const std::string& Operation, const std::string& Phase) {
                // The hook is called for each phase of each operation. It waits for the write
                // phase of a cataloguing, so that the erase itself has already ended with a
                // working disk.
                if (Operation != catalog::kOpCatalog || Phase != catalog::kPhaseWrite) return;
                Cut.emplace([this](platform::TFileOperation Op, const std::string& Native, int64_t,
                                   uint32_t) {
                    // Renaming and deleting fail along with writing, so the undo cannot put
                    // anything back, and the interrupted operation stays in the records for the
                    // next opening.
                    return (Op == platform::TFileOperation::Write || Op == platform::TFileOperation::Delete ||
                            Op == platform::TFileOperation::Rename) &&
                                   Native.starts_with(Program.Path() + "/")
                               ? platform::TFileFault{platform::ERROR_DISK_FULL, 0}
                               : platform::TFileFault{};
                });
            };
        }
        ASSERT_TRUE(EraseDoc("VOL1", C.After != NotAgain));
        // The hook is a global and refers to local variables of this loop, so it is taken off
        // before they go out of scope.
        catalog::OperationPhaseHook = {};
        if (Cut) {
            Cut.reset();
            EXPECT_FALSE(catalog::InterruptedOperations("Tools").empty()) << "the cataloguing was cut short";
            // A second driver answers whatever the opening asks about the interrupted operation.
            // The ten answers are a supply; how many are used does not matter here.
            TFormDriver Yes;
            Yes.Strict = false;
            for (int I = 0; I < 10; ++I) Yes.Answer(IDYES);
            dbsql::DefaultSession().SetActive(false);
            catalog::TCatalogStore().OpenCatalog(true);
            EXPECT_TRUE(catalog::InterruptedOperations("Tools").empty());
        }
        EXPECT_FALSE(std::filesystem::exists(Vol1 / "DOC.TXT"));
        // Undoing the cataloguing must not bring back the entry of the erased file. With it VOL2's
        // copy would again be listed as one of two.
        EXPECT_EQ(Catalogued("VOL1"), Names{}) << "the erased file's entry left with it";
        // The second cleanup: the user would erase VOL2's copy, were it still listed as a duplicate.
        Driver.Shown.clear();
        // False means that the list has no row for VOL2's DOC.TXT. A file with a single entry is
        // no duplicate and cannot be tagged in this mode.
        EXPECT_FALSE(EraseDoc("VOL2", false));
        EXPECT_EQ(platform::testsupport::ReadNativeFile(Vol2 / "DOC.TXT"), Doc);
    }
}

TEST_F(DupCleanKeptCopyTest, TheKeptCopyIsNeverTheFileErasedNorLookedForInTheDriveItIsErasedFrom) {
    // Same is a label with serial number 0 given to both disks; Twin is a full identity shared by
    // two images. In either case the disks cannot be told apart by label and number.
    const std::string Same = "|label=SAME|serial=00000000", Twin = "|label=VOL1|serial=0000B001";
    const auto Missing = [](const std::string& At) {
        return "V:\\DOC.TXT\r\n\r\nNo Other Copy Of This File Is Known To Be Whole:\r\n\r\nThe Copy On "
               "\"VOL2\" (" +
               At + ") Is Missing.\r\n\r\nErasing This File May Leave No Copy Of It.  Erase It Anyway?";
    };
    // Asked when both volumes have one serial number and the second cannot be found. A Yes here is
    // followed by the question about the missing copy, so the case that uses it has two answers.
    const std::string Unreachable =
        "V:\\DOC.TXT\r\n\r\nThis File Is Also Listed On \"VOL2\" As \\DOC.TXT, But That Disk Cannot Be "
        "Reached "
        "Now.  It Has The Same Serial Number As \"VOL1\" (0000-B001), So Both May Be One Disk Seen Under Two "
        "Paths, And Erasing This File Would Then Leave No Copy.\r\n\r\nErase It Anyway?";
    struct TCase {
        const char* What;
        std::string Vol1, Vol2;  // the disks' label and serial number, as catalogued and in the drives
        std::string Vol2Now;     // where VOL2's disk is at the erase
        bool Gone;               // VOL2's copy deleted
        Names Asked;             // the questions, answered in turn by Answers
        std::vector<int> Answers;
    };
    // In the cases without a drive for VOL2 the disk in V: also answers to its label. The kept
    // copy must not be looked for there, or the file to be erased would be taken for its own copy.
    const std::vector<TCase> Cases = {
        {"one label, serial number 0: VOL2 in another drive, its copy deleted",
         Same,
         Same,
         ";X=" + Vol2.Path() + Same,
         true,
         {Missing("X:\\DOC.TXT")},
         {IDNO}},
        {"one label, serial number 0: VOL2 in no drive",
         Same,
         Same,
         "",
         true,
         {Missing("W:\\DOC.TXT")},
         {IDNO}},
        {"one label, serial number 0: VOL2 in no drive, its copy whole",
         Same,
         Same,
         "",
         false,
         {Missing("W:\\DOC.TXT")},
         {IDNO}},
        {"one label, serial number 0: VOL2 in another drive, whole",
         Same,
         Same,
         ";X=" + Vol2.Path() + Same,
         false,
         {},
         {}},
        {"two images of one disk: VOL2 in another drive, its copy deleted",
         Twin,
         Twin,
         ";X=" + Vol2.Path() + Twin,
         true,
         {Missing("X:\\DOC.TXT")},
         {IDNO}},
        {"two images of one disk: VOL2 in no drive, Yes to one disk under two paths",
         Twin,
         Twin,
         "",
         true,
         {Unreachable, Missing("W:\\DOC.TXT")},
         {IDYES, IDNO}},
        {"a disk without label and serial number in its drive, its copy deleted",
         "|label=VOL1|serial=0000B001",
         "|label=|serial=00000000",
         ";W=" + Vol2.Path() + "|label=|serial=00000000",
         true,
         {Missing("W:\\DOC.TXT")},
         {IDNO}},
        {"a disk without label and serial number in its drive, whole",
         "|label=VOL1|serial=0000B001",
         "|label=|serial=00000000",
         ";W=" + Vol2.Path() + "|label=|serial=00000000",
         false,
         {},
         {}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        Fresh();
        // The disks as the catalog knows them: their labels and serial numbers as in the case.
        const auto Figures = [](const std::string& Disk, const char* Key) {
            // Takes the value between the key and the next bar. After the last value there is no
            // bar; find then returns the largest possible number, and substr stops at the end of
            // the text. "serial=" in "|label=SAME|serial=00000000" gives "00000000".
            const size_t At = Disk.find(Key) + std::strlen(Key);
            return Disk.substr(At, Disk.find('|', At) - At);
        };
        for (const auto& [Volume, Disk] : {std::pair{"VOL1", C.Vol1}, std::pair{"VOL2", C.Vol2}}) {
            // A disk without a label is catalogued with the marker "<None>".
            const std::string Label = Figures(Disk, "label=");
            // The volumes' records are edited instead of cataloguing the disks again, which is
            // enough to give them the identity of the case.
            EditVolume(Volume, "ActualVolumeLabel", Label.empty() ? "<None>" : Label);
            EditVolume(Volume, "SerialNumber",
                       std::to_string(std::stoul(Figures(Disk, "serial="), nullptr, 16)));
        }
        if (C.Gone) std::filesystem::remove(Vol2 / "DOC.TXT");
        Drives.reset();
        // V: is mapped with the first identity in each case. The part for VOL2 may be empty, and
        // then no drive shows that disk at all.
        Drives = std::make_unique<TScopedDrives>(BaseMap + ";V=" + Vol1.Path() + C.Vol1 + C.Vol2Now);
        const std::vector<std::string> Folders{Vol1.Path(), Vol2.Path()};
        const auto Before = testsupport::SnapshotOf(Folders);
        Driver.Shown.clear();
        for (const int Answer : C.Answers) Driver.Answer(Answer);
        ASSERT_TRUE(EraseDoc("VOL1", false));
        EXPECT_EQ(Driver.PendingAnswers(), 0u);
        EXPECT_EQ(Messages(), C.Asked);
        // Each case that asks ends with No, so the file is erased exactly when there is no
        // question.
        const bool Erased = C.Asked.empty();
        EXPECT_EQ(testsupport::TouchedEntries(Before, testsupport::SnapshotOf(Folders)),
                  Erased ? Names{Vol1 / "DOC.TXT"} : Names{});
    }
}

TEST_F(DupCleanKeptCopyTest, AnotherVersionKeptNeedsOnlyToBeWholeAsCatalogued) {
    // REPORT12 and REPORT-3 are versions of one report: their bytes differ by nature.
    const struct {
        const char* What;
        bool KeptDeleted;
    } Cases[] = {{"the other version is there as catalogued", false},
                 {"the other version was deleted", true}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        // Both files are written and catalogued in each round, since the first round erases
        // REPORT12 and the second removes REPORT-3.
        Disk1.WriteFile("REPORT12", "twelve");
        Disk1.WriteFile("REPORT-3", "three");
        Catalogue('D');
        if (C.KeptDeleted) std::filesystem::remove(Disk1 / "REPORT-3");
        // The versions box is ticked; without it the two names would not be listed as belonging
        // together.
        Open(0, "REPORT*", true);
        ClickTag("REPORT12", "BACKUP01");
        Form->EraseReCatalog->SetChecked(false);
        Driver.Shown.clear();
        Driver.Click(*Form->EraseBtn);
        Driver.Click(*Form->StartEraseBtn);
        // The bytes of the two files differ, and no question may come of that. Only a version that
        // is no longer there is worth asking about.
        EXPECT_EQ(Messages(), C.KeptDeleted
                                  ? Names{"D:\\REPORT12\r\n\r\nNo Other Copy Of This File Is Known To Be "
                                          "Whole:\r\n\r\nThe Copy On \"BACKUP01\" (D:\\REPORT-3) Is "
                                          "Missing.\r\n\r\nErasing This File May Leave No Copy Of It.  "
                                          "Erase It Anyway?"}
                                  : Names{});
        // When the question comes it has no answer waiting and counts as No, so the file remains
        // just in the round in which the other version was deleted.
        EXPECT_EQ(std::filesystem::exists(Disk1 / "REPORT12"), C.KeptDeleted);
        Form->Free();
        Form = nullptr;
    }
}

// ---- The kept copy on real mounts (where the test may mount) ----

class DupCleanKeptCopyMountTest : public DupCleanKeptCopyTest {
protected:
    using TTestMount = platform::testsupport::TTestMount;
    // Base is the real folder, Seen1 and Seen2 are mount points, and Images holds disk images.
    // They are declared before Mounts and so are destroyed after it.
    TTempFolder Base, Seen1, Seen2, Images;
    std::vector<TTestMount> Mounts;  // unmounted before the folders go
    std::vector<std::string> Skipped;
    const std::string Doc = "the document, one file seen twice";

    void TearDown() override {
        // The mounts are taken down before the base class removes its windows and drives, so that
        // no folder is cleaned up while something is still mounted on it.
        Mounts.clear();
        DupCleanKeptCopyTest::TearDown();
    }
    // The mount, kept; false (the reason noted) when it could not be made.
    bool Mount(TTestMount M, const std::string& What) {
        // A mount that cannot be made is a property of the machine and not an error of the
        // program. The reason is collected and the test goes on with what it has.
        if (!M.Mounted()) {
            Skipped.push_back(What + ": " + M.Why());
            return false;
        }
        // Moved into the list, which keeps the mount in place until the list is cleared.
        // Mounts.back() is therefore the one made last.
        Mounts.push_back(std::move(M));
        return true;
    }
    // V: (VOL1) and W: (VOL2) at the folders given, both catalogued.
    void MapBoth(const std::string& V, const std::string& W) {
        // Both volumes are catalogued through the paths given, with different labels and serial
        // numbers. The program gets no hint from them that the two may be one folder.
        Drives.reset();
        Drives = std::make_unique<TScopedDrives>(BaseMap + ";V=" + V + "|label=VOL1|serial=0000B001;W=" + W +
                                                 "|label=VOL2|serial=0000B002");
        Catalogue('V');
        Catalogue('W');
    }
    // The erase of VOL1's DOC.TXT, No answered to the box it shows (a question must default to No);
    // the messages shown.
    Names EraseAnsweringNo() {
        // One No is queued, and the check on pending answers then proves that a box did appear. A
        // run without any box leaves the answer unused and fails.
        Driver.Shown.clear();
        Driver.Answer(IDNO);
        EXPECT_TRUE(EraseDoc("VOL1", false));
        EXPECT_EQ(Driver.PendingAnswers(), 0u) << "a box was shown";
        for (const auto& S : Driver.Shown)
            if (S.Kind == "message" && S.Text.find("Erase It Anyway?") != std::string::npos) {
                EXPECT_EQ(S.Flags & MB_DEFBUTTON2, MB_DEFBUTTON2) << "No is the default";
            }
        return Messages();
    }
};

TEST_F(DupCleanKeptCopyMountTest, OneFileSeenThroughTwoMountsIsNeverErasedWithoutAYes) {
    const std::string LastCopy =
        "V:\\DOC.TXT\r\n\r\nNo Other Copy Of This File Is Known To Be Whole:\r\n\r\nThe Copy On \"VOL2\" "
        "(W:\\DOC.TXT) Is Missing.\r\n\r\nErasing This File May Leave No Copy Of It.  Erase It Anyway?";
    const std::string Changed =
        "V:\\DOC.TXT\r\n\r\nThis File Was Changed After It Was Checked, So It Was Not Erased.";
    struct TCase {
        const char* What;
        // Mounts the two views (false: skipped), and gives the folders of V: and W: and the file.
        std::function<bool(std::string& V, std::string& W, std::string& File)> Make;
        std::vector<std::string> Said;  // what may be said (one of them)
    };
    // In each case V: and W: lead to a single file, although the path and perhaps the device and
    // file numbers differ. Erasing the one in V: would also remove the one in W:.
    const std::vector<TCase> Cases = {
        {"a bind mount and a FUSE pass-through of one folder",
         [&](std::string& V, std::string& W, std::string& File) {
             // If the first mount fails the second is not tried, and the case is passed over with
             // the reason noted.
             if (!Mount(TTestMount::Bind(Base.Path(), Seen1.Path()), "bind mount") ||
                 !Mount(TTestMount::PassThrough(Base.Path(), Seen2.Path()), "FUSE pass-through"))
                 return false;
             V = Seen1.Path();
             W = Seen2.Path();
             File = Base / "DOC.TXT";
             return true;
         },
         {LastCopy}},
        {"a folder and a FUSE pass-through of it",
         [&](std::string& V, std::string& W, std::string& File) {
             if (!Mount(TTestMount::PassThrough(Base.Path(), Seen2.Path()), "FUSE pass-through"))
                 return false;
             V = Base.Path();
             W = Seen2.Path();
             File = Base / "DOC.TXT";
             return true;
         },
         {LastCopy}},
        {"a FAT image through two FUSE mounts",
         [&](std::string& V, std::string& W, std::string& File) {
             const std::string Image = Images / "DISK.IMG";
             // The image of an earlier round is removed, because mkfs.fat with -C creates the file
             // itself and does not take an existing one.
             std::filesystem::remove(Image);
             if (std::system(("mkfs.fat -C '" + Image + "' 2048 >/dev/null 2>&1").c_str()) != 0) {
                 Skipped.push_back("FAT image: mkfs.fat failed");
                 return false;
             }
             if (!Mount(TTestMount::FatImage(Image, Seen1.Path()), "fusefat") ||
                 !Mount(TTestMount::FatImage(Image, Seen2.Path()), "fusefat, again"))
                 return false;
             V = Seen1.Path();
             W = Seen2.Path();
             // The file is written through the first mount. There is no folder beneath it as in
             // the other cases, since the contents are inside the image.
             File = Seen1 / "DOC.TXT";
             return true;
         },
         // fusefat gives a file a new date when it is renamed: the erase finds it changed.
         {LastCopy, Changed}},
    };
    int Ran = 0;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        // The mounts of the previous case are released before the base folder is emptied. In the
        // other order files would be removed beneath a mounted view.
        Mounts.clear();
        for (const auto& E : std::filesystem::directory_iterator(Base.Path()))
            std::filesystem::remove_all(E.path());
        std::string V, W, File;
        if (!C.Make(V, W, File)) continue;
        ++Ran;
        std::ofstream(File, std::ios::binary) << Doc;
        MapBoth(V, W);
        // Both entries must exist before the erase, or the file would not be listed as a duplicate
        // and the test would prove nothing.
        ASSERT_EQ(Catalogued("VOL1"), Names{"\\|DOC.TXT"});
        ASSERT_EQ(Catalogued("VOL2"), Names{"\\|DOC.TXT"});
        const Names Said = EraseAnsweringNo();
        ASSERT_EQ(Said.size(), 1u) << "the only copy is never erased without a word";
        // Which of the permitted messages appears depends on how the file system behaves. Any
        // other text, or a second message, fails.
        EXPECT_TRUE(std::find(C.Said.begin(), C.Said.end(), Said[0]) != C.Said.end()) << Said[0];
        EXPECT_EQ(platform::testsupport::ReadNativeFile(File), Doc) << "the only copy is kept";
        EXPECT_EQ(Catalogued("VOL1"), Names{"\\|DOC.TXT"});
        std::set<std::string> Left;
        for (const auto& E : std::filesystem::directory_iterator(std::filesystem::path(File).parent_path()))
            Left.insert(E.path().filename().string());
        // The erase moves a file to a private name before it removes it. After the refusal the
        // file must be back under its own name, with nothing beside it.
        EXPECT_EQ(Left, std::set<std::string>{"DOC.TXT"}) << "nothing left under a private name";
    }
    for (const std::string& Why : Skipped) std::cout << "[ skipped  ] " << Why << "\n";
    // Skipped only when none of the cases could run. If at least one did, its result counts and
    // the others are merely listed.
    if (Ran == 0) GTEST_SKIP() << "no mount could be made here";
}

TEST_F(DupCleanKeptCopyMountTest, AKeptCopysDriveThatFailsIsAskedAboutAndNothingIsErased) {
    // The reason is taken from the program's own text for the error number, so the test stays
    // right if that text is reworded.
    const auto Question = [](uint32_t Error) {
        return "V:\\DOC.TXT\r\n\r\nNo Other Copy Of This File Is Known To Be Whole:\r\n\r\nThe Copy On "
               "\"VOL2\" "
               "(W:\\DOC.TXT) Cannot Be Compared With This File (" +
               platform::SystemErrorText(Error) +
               ").\r\n\r\nErasing This File May Leave No Copy Of It.  Erase It Anyway?";
    };
    struct TCase {
        const char* What;
        std::function<void(TTestMount&)> Fail;
        uint32_t Error;
    };
    // Each case breaks the mounted drive in another way. The first two end in the same error for
    // the user, although one is an answer of the driver and the other the lack of one.
    const std::vector<TCase> Cases = {
        {"every call fails with an I/O error", [](TTestMount& M) { M.FailWith(EIO); },
         platform::ERROR_IO_DEVICE},
        {"the driver died (Transport endpoint is not connected)", [](TTestMount& M) { M.KillDriver(); },
         platform::ERROR_IO_DEVICE},
        {"no permission", [](TTestMount& M) { M.FailWith(EACCES); }, platform::ERROR_ACCESS_DENIED},
        {"its folder cannot be listed or read, its files' attributes answer",
         [](TTestMount& M) { M.FailWith(EACCES, true); }, platform::ERROR_ACCESS_DENIED},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        Mounts.clear();
        Fresh(Doc);
        // The document is put into the folder beneath the mount and given VOL1's date, so the two
        // volumes are again a whole copy of each other when they are catalogued.
        std::filesystem::copy_file(Vol2 / "DOC.TXT", Base / "DOC.TXT",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::last_write_time(Base / "DOC.TXT",
                                         std::filesystem::last_write_time(Vol1 / "DOC.TXT"));
        // A failed mount would fail in the following cases as well, so the loop ends here and the
        // test is reported as skipped below.
        if (!Mount(TTestMount::PassThrough(Base.Path(), Seen2.Path()), "FUSE pass-through")) break;
        MapBoth(Vol1.Path(), Seen2.Path());
        // The drive is made to fail only after MapBoth, as the cataloguing has to read it. The
        // failure therefore begins between the cataloguing and the erase.
        C.Fail(Mounts.back());
        // The folder beneath is read directly and not through the mount, which no longer answers.
        // In this way the kept copy can be checked too.
        const auto Before = testsupport::SnapshotOf({Vol1.Path(), Base.Path()});
        const Names Said = EraseAnsweringNo();
        EXPECT_EQ(Said, Names{Question(C.Error)});
        EXPECT_EQ(testsupport::TouchedEntries(Before, testsupport::SnapshotOf({Vol1.Path(), Base.Path()})),
                  Names{});
        EXPECT_EQ(Catalogued("VOL1"), Names{"\\|DOC.TXT"});
    }
    // Taken down before the result is reported, so no failing mount is left when the folders are
    // removed.
    Mounts.clear();
    if (!Skipped.empty()) GTEST_SKIP() << Skipped.front();
}

}  // namespace
}  // namespace tools
