// The catalog manager over two catalogs on drive D:: CAT1 (the current one, the source) and CAT2.
// Volumes and entries are written straight into the catalogs' tables; the dialogs the manager
// opens are answered through the form driver.

#include "cataloging/manager/CatalogManagerForm.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/CatalogSizeForms.h"
#include "catalog/CatalogStore.h"
#include "catalog/SelectCatalogForm.h"
#include "catalog/testsupport/CatalogTestFixture.h"
#include "controls/grid/CtlDbTable.h"
#include "controls/kit/CoolGauge.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/DateTime.h"
#include "framework/core/Masks.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/Label.h"
#include "platform/Beep.h"
#include "platform/Registry.h"
#include "platform/testsupport/UserEnv.h"

namespace cataloging {
namespace {

using namespace framework;
using catalog::TNameLengths;

// One summary record for AddVolumes. Just the label and the comment are chosen by the test; the
// other fields are derived from the volume's place in the list.
struct TVolume {
    std::string Label;
    std::string Comment;
};

// One entry record for AddEntries. Category and comment default to empty, so a list of four values
// is enough; an entry is tied to its volume by the label text alone.
struct TEntry {
    std::string Volume, FileName, Folder, Archive;
    std::string Category = "", Comment = "";
};

// The helpers write and read catalogs through table objects of their own, while Highlight, Marks
// and Tag work on the window's tables and move its highlighted row. A test makes its catalogs,
// calls OpenManager, queues the dialog answers, calls a click handler directly and then reads the
// tables back.
struct CatalogManagerTest : catalog::testsupport::TCatalogFixture {
    platform::testsupport::ScopedUserEnv UserEnv;  // the window keeps its state in a private registry
    TCatalogManagerForm* Form = nullptr;

    // The window goes before the fixture is torn down, since it still works on the fixture's
    // catalogs. A test that frees the window itself must set Form to null, or it would be freed
    // twice here.
    void TearDown() override {
        if (Form) Form->Free();
        TCatalogFixture::TearDown();
    }
    // Creating a catalog works through the global current name, so this sets it, creates and opens
    // the catalog, and then edits the configuration record for the log setting. An ASSERT that
    // fails in here leaves just this helper; the calling test goes on.
    void MakeCatalog(const std::string& name, TNameLengths lengths = {30, 60, 20}, bool keepLog = true) {
        catalog::CurrentCatalogName = name;
        catalog::TCatalogStore store;
        store.CreateCatalogConfig(false, lengths);
        store.OpenCatalog(true);
        ASSERT_EQ(catalog::CurrentCatalogName, name);
        auto cfg = Table("CatalogConfigs");
        cfg->Open();
        ASSERT_TRUE(cfg->FindKey({Variant(name)}));
        cfg->Edit();
        // This setting decides whether the manager writes the lines that Log reads back.
        cfg->FieldByName("KeepActivityLog")->SetAsBoolean(keepLog);
        cfg->Post();
        // No catalog stays current, so the source a window starts with is the one OpenManager
        // names and not the catalog made last.
        catalog::CurrentCatalogName.clear();
    }
    // The position n is built into the values: the third volume gets serial number 0x1A2B0003,
    // 3000 bytes used, 6000 free and 13 files. It is also a day of January 2020 and February 2021,
    // so one call can take at most 28 volumes. It starts at 1 again in each call, so volumes from
    // two calls can share these values.
    void AddVolumes(const std::string& cat, const std::vector<TVolume>& volumes) {
        auto t = Table(cat + "_SUM");
        t->Open();
        int n = 0;
        for (const TVolume& v : volumes) {
            ++n;
            t->Append();
            t->FieldByName("CatalogVolumeLabel")->SetAsString(v.Label);
            // The actual label differs from the catalog label by a trailing A, which lets the
            // rename test show that just the catalog label changes.
            t->FieldByName("ActualVolumeLabel")->SetAsString(v.Label + "A");
            t->FieldByName("SerialNumber")->SetAsInteger(0x1A2B0000 + n);
            t->FieldByName("DateFirstCataloged")->SetAsDateTime(EncodeDate(2020, 1, n));
            t->FieldByName("DateLastCataloged")->SetAsDateTime(EncodeDate(2021, 2, n));
            // More than 32 bits can hold, so a size cut to an integer on the way through a copy or
            // the display would show up.
            t->FieldByName("DiskSize")->SetAsFloat(5000000000.0 + n);
            t->FieldByName("DiskClusterSize")->SetAsFloat(4096);
            t->FieldByName("DiskUsed")->SetAsFloat(1000.0 * n);
            t->FieldByName("DiskFree")->SetAsFloat(2000.0 * n);
            t->FieldByName("FilesOnDisk")->SetAsInteger(10 + n);
            t->FieldByName("FilesInArchives")->SetAsInteger(n);
            t->FieldByName("CatalogedFrom")->SetAsString("D");
            t->FieldByName("Comment")->SetAsString(v.Comment);
            t->Post();
        }
    }
    // Tag is not set here: the table numbers the entries as they are appended, so the list order
    // decides their Tags. Nothing checks that the volume has a summary record, which lets a test
    // plant stray entries.
    void AddEntries(const std::string& cat, const std::vector<TEntry>& entries) {
        auto t = Table(cat + "_CAT");
        t->Open();
        for (const TEntry& e : entries) {
            t->Append();
            t->FieldByName("FileName")->SetAsString(e.FileName);
            t->FieldByName("VolumeLabel")->SetAsString(e.Volume);
            t->FieldByName("FolderName")->SetAsString(e.Folder);
            t->FieldByName("ArchiveID")->SetAsString(e.Archive);
            t->FieldByName("FileSize")->SetAsFloat(123);
            t->FieldByName("DateModified")->SetAsDateTime(EncodeDate(2019, 5, 6));
            t->FieldByName("TimeModified")->SetAsDateTime(EncodeTime(7, 8, 10, 0));
            t->FieldByName("Attribute")->SetAsInteger(32);
            t->FieldByName("CategoryCode")->SetAsString(e.Category);
            t->FieldByName("Comment")->SetAsString(e.Comment);
            t->Post();
        }
    }
    // Every record of a table as "field=value;..." (Tag left out unless asked), in primary order.
    std::vector<std::string> Rows(const std::string& name, bool withTag = false,
                                  const std::string& index = "") {
        // A fresh table object reads what has been posted and leaves the window's own cursor where
        // it is.
        auto t = Table(name);
        t->SetIndexName(index);
        t->Open();
        std::vector<std::string> out;
        for (t->First(); !t->Eof(); t->Next()) {
            std::string row;
            // Going by the table's field list instead of fixed names means a difference in
            // whichever field makes two rows unequal. Tag is skipped by default because copies and
            // renumbered records get new ones.
            for (int i = 0; i < t->FieldCount(); ++i) {
                TField* f = t->Fields[i];
                if (!withTag && f->FieldName == "Tag") continue;
                row += f->FieldName + "=" + f->AsString() + ";";
            }
            out.push_back(row);
        }
        return out;
    }
    // Gives one field's text for each record, in the order of the named index or else in primary
    // order. Comparisons that depend on entries being grouped by volume pass ByVolumeLabel.
    std::vector<std::string> Column(const std::string& name, const std::string& field,
                                    const std::string& index = "") {
        auto t = Table(name);
        t->SetIndexName(index);
        t->Open();
        std::vector<std::string> out;
        for (t->First(); !t->Eof(); t->Next()) out.push_back(t->FieldByName(field)->AsString());
        return out;
    }
    // Tests take the last element as the latest line, and an empty result as proof that a run
    // which was refused, cancelled or failed was not logged.
    std::vector<std::string> Log(const std::string& cat) { return Column(cat + "_LOG", "Operation"); }

    // Two catalogs: CAT1 with BACKUP01, backup02 (stored upper case) and PHOTOS, CAT2 empty.
    void TwoCatalogs(TNameLengths destination = {30, 60, 20}) {
        MakeCatalog("CAT1");
        // Only the destination's name lengths can be varied, because it is the side that may be
        // too narrow for what is copied.
        MakeCatalog("CAT2", destination);
        AddVolumes("CAT1", {{"BACKUP01", "first"}, {"BACKUP02", "second"}, {"PHOTOS", "third"}});
        // The expectations count on this split: three entries for BACKUP01, one of them inside an
        // archive, and one each for BACKUP02 and PHOTOS. Appended in this order they take Tags 1
        // to 5.
        AddEntries("CAT1", {{"BACKUP01", "README.TXT", "\\", "", "DOC", "read me"},
                            {"BACKUP01", "NOTES.TXT", "\\DOCS\\OLD", "", "", ""},
                            {"BACKUP01", "A.TXT", "\\", "PACK.ZIP", "", "in zip"},
                            {"BACKUP02", "X.DAT", "\\", ""},
                            {"PHOTOS", "IMG1.JPG", "\\2020", ""}});
    }
    // The current name must be set before the window is shown, because that is when it loads its
    // source. The window is shown without a modal loop, so the pending messages are run here. A
    // second call overwrites Form, so the earlier window has to be freed first.
    void OpenManager(const std::string& current = "CAT1") {
        catalog::CurrentCatalogName = current;
        Form = TCustomForm::Create<TCatalogManagerForm>(Application);
        Form->Show();
        Driver.RunPending();
    }
    // Picks the catalog in the picker that Load Source / Load Dest. opens.
    void Pick(const std::string& name) {
        // Call this before the click: the picker is modal and takes its answer from the queue. The
        // name is captured by value because the answer runs after this function has returned.
        // MakeCurrent must be off, as choosing a side in the manager is not meant to change the
        // program's current catalog.
        Driver.AnswerWith([name](TCustomForm& f) {
            auto& picker = dynamic_cast<catalog::TSelectCatalogForm&>(f);
            EXPECT_FALSE(picker.MakeCurrent);
            ASSERT_TRUE(picker.CfgTable2->FindKey({Variant(name)}));
            picker.SelectBtnClick();
        });
    }
    void LoadDestination(const std::string& name) {
        Pick(name);
        Form->BitBtn2Click();
    }
    // Moves the cursor of the window's own source table, which is what the manager takes as the
    // highlighted volume when nothing is tagged.
    void Highlight(const std::string& label) {
        ASSERT_TRUE(Form->SSummaryTable->Locate("CatalogVolumeLabel", Variant(label), {}));
    }
    std::vector<std::string> Marks() {
        std::vector<std::string> out;
        auto* t = Form->SSummaryTable;
        for (t->First(); !t->Eof(); t->Next())
            out.push_back(t->FieldByName("CatalogVolumeLabel")->AsString() + ":" + Form->Tagged->AsString());
        // The walk ends on the first row, so the earlier highlight is lost. A test that needs a
        // certain row highlighted must call Highlight after Marks.
        t->First();
        return out;
    }
    // Tags go by the number in the record's Tag field, not by label, so each volume is located
    // first. The refresh at the end makes the calculated marks be worked out again. The highlight
    // moves along, so a test that cares about it sets it afterwards.
    void Tag(const std::vector<std::string>& labels) {
        for (const auto& l : labels) {
            Highlight(l);
            Form->TagVolume(Form->SSummaryTable->FieldByName("Tag")->AsInteger());
        }
        Form->SSummaryTable->Refresh();
    }
    // Checks just that the picture could be taken and written to the build folder; its contents
    // are not compared.
    void Grab(TWinControl& form, const std::string& name) {
        EXPECT_TRUE(Driver.Grab(form, std::string(KORVANE_BUILD_DIR) + "/" + name + ".png"));
    }
};

// Follows one window through its whole loading cycle: source alone, tags by mouse and by call, a
// destination added, the tag table closed, the same catalog refused on both sides, and the source
// replaced twice. The steps build on each other, so their order matters.
TEST_F(CatalogManagerTest, TheWindowShowsTheSourceWithTagMarksAndTheDestination) {
    TwoCatalogs();
    AddVolumes("CAT2", {{"OTHER", ""}});
    OpenManager();
    EXPECT_EQ(Form->Caption(), "Catalog Manager");
    EXPECT_EQ(Form->SourceCatalogPanel->Caption(), "CAT1");
    EXPECT_EQ(Form->SRecordCount->Caption(), "3 Disks Cataloged");
    EXPECT_EQ(Form->DestinationCatalogPanel->Caption(), "<None Selected>");
    for (TBitBtn* b : {Form->ResequenceBtn, Form->ChgVolumeBtn, Form->DeleteBtn}) EXPECT_TRUE(b->Enabled());
    // Copying and moving need both sides, so these two stay off until a destination is loaded,
    // while the three buttons above need just the source.
    for (TBitBtn* b : {Form->CopyBtn, Form->MoveBtn}) EXPECT_FALSE(b->Enabled());
    // Only Sel, the label and the size are visible; the other columns are there, hidden.
    std::vector<std::string> visible, all;
    for (int c = 0; c < Form->SGrid->ColumnCount(); ++c) {
        TField* f = Form->SGrid->Column(c)->Field();
        ASSERT_NE(f, nullptr) << c;
        all.push_back(f->DisplayLabel());
        if (!Form->SGrid->Column(c)->Hidden()) visible.push_back(f->DisplayLabel());
    }
    EXPECT_EQ(visible, (std::vector<std::string>{"Sel", "Catalog Volume Label", "Disk Size"}));
    // The count agrees with the mark column, the thirteen fields AddVolumes fills, and Tag at the
    // end.
    EXPECT_EQ(all.size(), 15u);
    EXPECT_EQ(all.back(), "Tag");
    EXPECT_EQ(Form->SGrid->LockedColumns(), 1);
    EXPECT_EQ(Form->SSummaryTable->FieldByName("DiskSize")->DisplayText(), "5,000,000,001");

    EXPECT_EQ(Marks(), (std::vector<std::string>{"BACKUP01:  ", "BACKUP02:  ", "PHOTOS:  "}));
    // A click on the locked cell of the second row toggles its tag, twice back again.
    const int x = 10;  // inside "Sel", the locked column (the grids have no indicator column)
    // Header, one full row and half a row give the middle of the second row, whatever the row
    // height is.
    const int y = Form->SGrid->HeaderHeight() + Form->SGrid->RowHeight() + Form->SGrid->RowHeight() / 2;
    Driver.Click(*Form->SGrid, x, y);
    Driver.RunPending();
    EXPECT_EQ(Marks(), (std::vector<std::string>{"BACKUP01:  ", "BACKUP02:<>", "PHOTOS:  "}));
    // The handler takes a row number counted from zero, so 0 is BACKUP01. The two calls must leave
    // the mark of BACKUP02 alone.
    Form->SGridLockedCellClick(0);
    EXPECT_EQ(Marks(), (std::vector<std::string>{"BACKUP01:<>", "BACKUP02:<>", "PHOTOS:  "}));
    Form->SGridLockedCellClick(0);
    EXPECT_EQ(Marks(), (std::vector<std::string>{"BACKUP01:  ", "BACKUP02:<>", "PHOTOS:  "}));

    LoadDestination("CAT2");
    EXPECT_EQ(Form->DestinationCatalogPanel->Caption(), "CAT2");
    EXPECT_EQ(Form->DRecordCount->Caption(), "1 Disks Cataloged");
    EXPECT_TRUE(Form->CopyBtn->Enabled());
    EXPECT_TRUE(Form->MoveBtn->Enabled());
    EXPECT_EQ(Marks()[1], "BACKUP02:<>") << "loading a destination keeps the tags";
    Driver.RunPending();
    Grab(*Form, "CatalogManagerForm");

    // The tag table closed: every row shows "??".
    Form->STagTable->Close();
    Form->SSummaryTable->Refresh();
    EXPECT_EQ(Marks(), (std::vector<std::string>{"BACKUP01:??", "BACKUP02:??", "PHOTOS:??"}));
    // Opened again so that the later marks come from the table and not from its absence.
    Form->STagTable->Open();

    // The same catalog on both sides is refused either way; nothing changes.
    Pick("CAT1");
    Form->BitBtn2Click();
    Pick("CAT2");
    Form->BitBtn1Click();
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"Destination Catalog Cannot Be The Same As The Source Catalog",
                                        "Source Catalog Cannot Be The Same As The Destination Catalog"}));
    EXPECT_EQ(Form->SourceCatalogPanel->Caption(), "CAT1");
    EXPECT_EQ(Form->DestinationCatalogPanel->Caption(), "CAT2");
    // One beep for each of the two refusals.
    EXPECT_EQ(platform::BeepHistory().size(), 2u);

    // A new source drops every tag.
    MakeCatalog("CAT3");
    // ONE gets Tag 1, the same number BACKUP01 has in CAT1. Tags are numbers within one catalog,
    // so a mark kept across a change of source would fall on an unrelated volume.
    AddVolumes("CAT3", {{"ONE", ""}});
    Pick("CAT3");
    Form->BitBtn1Click();
    EXPECT_EQ(Marks(), (std::vector<std::string>{"ONE:  "}));
    Pick("CAT1");
    Form->BitBtn1Click();
    EXPECT_EQ(Form->SourceCatalogPanel->Caption(), "CAT1");
    // BACKUP02 was tagged when CAT1 was left. Its mark being gone shows that the tags were deleted
    // and not merely hidden while CAT3 was shown.
    EXPECT_EQ(Marks(), (std::vector<std::string>{"BACKUP01:  ", "BACKUP02:  ", "PHOTOS:  "}));
}

// Escape closes the window as its Close button does.
TEST_F(CatalogManagerTest, EscapeClosesTheWindow) {
    TwoCatalogs();
    catalog::CurrentCatalogName = "CAT1";
    Form = TCustomForm::Create<TCatalogManagerForm>(Application);
    // The answer has to be queued first because ShowModal returns only once the window is closed.
    // With mrNone the driver brings no result of its own, so the mrCancel below comes from the
    // Escape key.
    Driver.AnswerWith(
        [this](TCustomForm& F) {
            // The click puts the focus in the grid, so the key has to get from there to the
            // window.
            Driver.Click(*Form->SGrid);
            Driver.Key(VK_ESCAPE);
            Driver.RunPending();
            EXPECT_EQ(F.ModalResult(), mrCancel) << "closed by Escape";
        },
        mrNone);
    EXPECT_EQ(Form->ShowModal(), mrCancel);
    EXPECT_FALSE(Form->Visible());
}

// The five buttons share one handler, which picks its action by the Sender it is given. Tag
// Several and Untag Several ask for a mask first; the other three act on all volumes without a
// dialog, so no answer is queued for them. Each step starts from the marks the previous one left.
TEST_F(CatalogManagerTest, TagButtonsWorkOnLabelsMatchingTheMask) {
    TwoCatalogs();
    // The lower-case label checks two things at once: the mask back* matches without regard to
    // case, and the label sorts between BACKUP02 and PHOTOS.
    AddVolumes("CAT1", {{"backup03", ""}});
    OpenManager();
    auto spec = [&](const std::string& mask, const std::string& caption, const std::string& prompt) {
        // The inner function copies mask, caption and prompt, because it runs when the dialog
        // opens, after spec has returned.
        Driver.AnswerWith([=](TCustomForm& f) {
            auto& form = dynamic_cast<TGetTagUntagSpecForm&>(f);
            EXPECT_EQ(form.Caption(), caption);
            EXPECT_EQ(form.Prompt->Caption(), prompt);
            EXPECT_EQ(form.Spec->Text(), "*");
            form.Spec->SetText(mask);
            form.SetModalResult(mrOk);
        });
    };
    spec("back*", "Tag Summary Entries", "Enter Wildcard VolumeLabel Spec To Tag");
    Form->TagAllBtnClick(Form->TagSeveralBtn);
    EXPECT_EQ(Marks(), (std::vector<std::string>{"BACKUP01:<>", "BACKUP02:<>", "backup03:<>", "PHOTOS:  "}));
    spec("*02", "Untag Summary Entries", "Enter Wildcard VolumeLabel Spec To Untag");
    Form->TagAllBtnClick(Form->UntagSeveralBtn);
    EXPECT_EQ(Marks(), (std::vector<std::string>{"BACKUP01:<>", "BACKUP02:  ", "backup03:<>", "PHOTOS:  "}));
    // Each mark is reversed on its own: BACKUP01 and backup03 lose theirs, BACKUP02 and PHOTOS
    // gain one.
    Form->TagAllBtnClick(Form->InvertTagsBtn);
    EXPECT_EQ(Marks(), (std::vector<std::string>{"BACKUP01:  ", "BACKUP02:<>", "backup03:  ", "PHOTOS:<>"}));
    Form->TagAllBtnClick(Form->TagAllBtn);
    EXPECT_EQ(Marks(), (std::vector<std::string>{"BACKUP01:<>", "BACKUP02:<>", "backup03:<>", "PHOTOS:<>"}));
    Form->TagAllBtnClick(Form->ClearAllBtn);
    EXPECT_EQ(Marks(), (std::vector<std::string>{"BACKUP01:  ", "BACKUP02:  ", "backup03:  ", "PHOTOS:  "}));
    // A malformed mask raises the mask error with nothing tagged and the highlighted row kept.
    Highlight("PHOTOS");
    // The set opened by the bracket is never closed, so the mask can't be compiled.
    spec("[AB", "Tag Summary Entries", "Enter Wildcard VolumeLabel Spec To Tag");
    EXPECT_THROW(Form->TagAllBtnClick(Form->TagSeveralBtn), EMaskException);
    EXPECT_EQ(Form->SSummaryTable->FieldByName("CatalogVolumeLabel")->AsString(), "PHOTOS");
    // The cursor must be put back even when the handler is left by an exception.
    EXPECT_EQ(Screen->Cursor(), crDefault);
    // Cancel in the mask dialog changes nothing; without a source the buttons refuse.
    Driver.Answer(mrCancel);
    Form->TagAllBtnClick(Form->TagSeveralBtn);
    EXPECT_EQ(Marks()[0], "BACKUP01:  ");
    // Changing the caption alone is enough to make the manager act as if it had no source,
    // although its tables are still open.
    Form->SourceCatalogPanel->SetCaption(TCatalogManagerForm::NoneSelected);
    Form->TagAllBtnClick(Form->TagAllBtn);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"No Source Catalog Selected"}));
}

// The answers are used in the order queued: the dialog with the clashing label, the message, then
// the dialog again with a free label. All three are queued before the one click that uses them up.
TEST_F(CatalogManagerTest, ChangingALabelRenamesTheVolumeAndItsEntries) {
    TwoCatalogs();
    OpenManager();
    Highlight("BACKUP02");
    // backup01 is upper-cased to another volume's label: refused, and the dialog comes back
    // with what was typed; then NEWNAME is taken.
    Driver.AnswerWith([](TCustomForm& f) {
        auto& form = dynamic_cast<TCMChangeVolumeForm&>(f);
        EXPECT_EQ(form.Caption(), "Change Volume Label Of Cataloged Disk");
        EXPECT_EQ(form.Oldlabel->Text(), "BACKUP02");
        EXPECT_EQ(form.NewLabel->Text(), "BACKUP02");
        form.NewLabel->SetText("backup01");
        form.SetModalResult(mrOk);
    });
    Driver.Answer(mrOk);  // the clash message
    Driver.AnswerWith([](TCustomForm& f) {
        auto& form = dynamic_cast<TCMChangeVolumeForm&>(f);
        // The typed backup01 comes back in upper case. The clash is checked on this form, which is
        // why it is found although the case typed was different.
        EXPECT_EQ(form.NewLabel->Text(), "BACKUP01");
        form.NewLabel->SetText("NEWNAME");
        form.SetModalResult(mrOk);
    });
    Form->ChgVolumeBtnClick();
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"You Already Have Entries In This Catalog With This Volume Label"}));
    EXPECT_EQ(Column("CAT1_SUM", "CatalogVolumeLabel"),
              (std::vector<std::string>{"BACKUP01", "NEWNAME", "PHOTOS"}));
    // The second volume keeps BACKUP02A: a rename touches the catalog label and leaves the disk's
    // own label as it was recorded.
    EXPECT_EQ(Column("CAT1_SUM", "ActualVolumeLabel"),
              (std::vector<std::string>{"BACKUP01A", "BACKUP02A", "PHOTOSA"}));
    EXPECT_EQ(Column("CAT1_CAT", "VolumeLabel", "ByVolumeLabel"),
              (std::vector<std::string>{"BACKUP01", "BACKUP01", "BACKUP01", "NEWNAME", "PHOTOS"}));
    // The refused attempt leaves no line; just the rename that went through is logged.
    EXPECT_EQ(Log("CAT1"), (std::vector<std::string>{"Rename Volume \"BACKUP02\" To \"NEWNAME\""}));
    EXPECT_NE(
        std::find(Windows.begin(), Windows.end(), "progress Adjusting Volume Label Names In Catalog File"),
        Windows.end());

    // Labels with quotes and SQL words pass as values; the same text again changes nothing.
    for (const std::string label : {"A\"B", "COMMENT", "TAG"}) {
        Highlight(Form->SSummaryTable->FieldByName("CatalogVolumeLabel")->AsString());
        Driver.AnswerWith([label](TCustomForm& f) {
            dynamic_cast<TCMChangeVolumeForm&>(f).NewLabel->SetText(label);
            f.SetModalResult(mrOk);
        });
        Highlight("NEWNAME");
        Form->ChgVolumeBtnClick();
        ASSERT_TRUE(Form->SSummaryTable->Locate("CatalogVolumeLabel", Variant(label), {})) << label;
        Driver.AnswerWith([label](TCustomForm& f) {
            dynamic_cast<TCMChangeVolumeForm&>(f).NewLabel->SetText(label);
            f.SetModalResult(mrOk);
        });
        // The record already has this label, so this round through the dialog must neither fail as
        // a clash with itself nor write a log line.
        Form->ChgVolumeBtnClick();
        Driver.AnswerWith([](TCustomForm& f) {
            dynamic_cast<TCMChangeVolumeForm&>(f).NewLabel->SetText("NEWNAME");
            f.SetModalResult(mrOk);
        });
        Form->ChgVolumeBtnClick();
        // In label order the three entries of BACKUP01 come first, so index 3 is the entry of the
        // renamed volume, here back under NEWNAME.
        EXPECT_EQ(Column("CAT1_CAT", "VolumeLabel", "ByVolumeLabel")[3], "NEWNAME") << label;
    }
    // One line from the first rename, then two for each of the three labels, there and back: 1 + 3
    // * 2 = 7. The renames to the same text add none.
    EXPECT_EQ(Log("CAT1").size(), 7u);
}

// Runs the source down from three volumes to none: PHOTOS by highlight, BACKUP01 by tag, BACKUP02
// by highlight again. The label, entry and log checks in between rely on that order.
TEST_F(CatalogManagerTest, DeleteTakesTheTaggedVolumesOrElseTheHighlightedOne) {
    TwoCatalogs();
    OpenManager();
    Highlight("PHOTOS");
    Driver.Answer(mrYes);
    Form->DeleteBtnClick();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Are You Sure You Want To Delete The Highlighted Volume?"}));
    EXPECT_EQ(Column("CAT1_SUM", "CatalogVolumeLabel"), (std::vector<std::string>{"BACKUP01", "BACKUP02"}));
    EXPECT_EQ(Column("CAT1_CAT", "VolumeLabel", "ByVolumeLabel"),
              (std::vector<std::string>{"BACKUP01", "BACKUP01", "BACKUP01", "BACKUP02"}));
    EXPECT_EQ(Form->SRecordCount->Caption(), "2 Disks Cataloged");
    EXPECT_EQ(Log("CAT1"), (std::vector<std::string>{"Deleted Volume \"PHOTOS\""}));

    // With a tag the highlighted volume is left alone.
    Tag({"BACKUP01"});
    Highlight("BACKUP02");
    // Answering No keeps both volumes and also the tag, so the next click still asks about tagged
    // volumes.
    Driver.Answer(mrNo);
    Form->DeleteBtnClick();
    EXPECT_EQ(Column("CAT1_SUM", "CatalogVolumeLabel").size(), 2u);
    Driver.Answer(mrYes);
    Form->DeleteBtnClick();
    EXPECT_EQ(Texts().back(), "Are You Sure You Want To Delete The Tagged Volume(s)?");
    EXPECT_EQ(Column("CAT1_SUM", "CatalogVolumeLabel"), (std::vector<std::string>{"BACKUP02"}));
    EXPECT_EQ(Column("CAT1_CAT", "VolumeLabel"), (std::vector<std::string>{"BACKUP02"}));
    EXPECT_TRUE(Form->STagTable->IsEmpty());
    // The wording follows from tags being used, not from their number: one tagged volume is still
    // logged as multiple.
    EXPECT_EQ(Log("CAT1").back(), "Delete Multiple Volumes");
    EXPECT_EQ(Form->SRecordCount->Caption(), "1 Disks Cataloged");

    Driver.Answer(mrYes);
    Form->DeleteBtnClick();
    // The shown messages are dropped here so that the check below sees just the two refusals.
    // Neither handler opens its own dialog on an empty catalog, so no answer is queued.
    Driver.Shown.clear();
    Form->DeleteBtnClick();
    Form->ChgVolumeBtnClick();
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"No Summary Records On File", "No Summary Records On File"}));
}

TEST_F(CatalogManagerTest, ACopyKeepsEveryValueAndAMoveEmptiesTheSource) {
    TwoCatalogs();
    OpenManager();
    LoadDestination("CAT2");
    Tag({"BACKUP01", "PHOTOS"});
    // The highlight is on a volume without a tag, and it must not be copied: tags take precedence
    // over the highlighted row.
    Highlight("BACKUP02");
    Form->CopyBtnClick(Form->CopyBtn);
    // The copies are the source records to the last value, under new Tags.
    EXPECT_EQ(Rows("CAT2_SUM"), std::vector<std::string>({Rows("CAT1_SUM")[0], Rows("CAT1_SUM")[2]}));
    const auto sourceEntries = Rows("CAT1_CAT");
    std::vector<std::string> expected;
    for (const auto& r : sourceEntries)
        if (r.find("VolumeLabel=BACKUP02;") == std::string::npos) expected.push_back(r);
    EXPECT_EQ(Rows("CAT2_CAT"), expected);
    // The copies are numbered afresh by the destination. The PHOTOS entry has Tag 5 in the source
    // and gets 4 here, because the BACKUP02 entry before it was not copied.
    EXPECT_EQ(Column("CAT2_CAT", "Tag", "ByTag"), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_TRUE(Form->STagTable->IsEmpty()) << "the tags are used up";
    EXPECT_EQ(Form->DRecordCount->Caption(), "2 Disks Cataloged");
    EXPECT_EQ(Log("CAT1"), (std::vector<std::string>{"Copy Multiple Volumes To CAT2"}));
    EXPECT_TRUE(Log("CAT2").empty());
    EXPECT_NE(std::find(Windows.begin(), Windows.end(), "progress Verifying Copy Operation (cancel)"),
              Windows.end());

    // A move of the highlighted volume.
    Highlight("BACKUP02");
    // The same handler serves both buttons and tells a move from a copy by the Sender. The copy
    // above used up the tags, so this run falls back to the highlighted volume.
    Form->CopyBtnClick(Form->MoveBtn);
    EXPECT_EQ(Column("CAT1_SUM", "CatalogVolumeLabel"), (std::vector<std::string>{"BACKUP01", "PHOTOS"}));
    EXPECT_EQ(Column("CAT2_SUM", "CatalogVolumeLabel"),
              (std::vector<std::string>{"BACKUP01", "BACKUP02", "PHOTOS"}));
    EXPECT_EQ(Column("CAT1_CAT", "VolumeLabel").size(), 4u);
    // Index 3 comes after the three entries of BACKUP01 in label order, so it is the one entry of
    // BACKUP02.
    EXPECT_EQ(Column("CAT2_CAT", "FileName", "ByVolumeLabel")[3], "X.DAT");
    EXPECT_EQ(Log("CAT1").back(), "Move Volume \"BACKUP02\" To CAT2");
    EXPECT_EQ(Form->SRecordCount->Caption(), "2 Disks Cataloged");
    EXPECT_TRUE(Log("CAT2").empty());
    EXPECT_TRUE(Texts().empty());
}

TEST_F(CatalogManagerTest, LabelsAlreadyInTheDestinationStopTheCopy) {
    TwoCatalogs();
    AddVolumes("CAT2", {{"BACKUP01", ""}, {"PHOTOS", ""}});
    OpenManager();
    LoadDestination("CAT2");
    Tag({"BACKUP01", "PHOTOS"});
    Form->CopyBtnClick(Form->CopyBtn);
    const std::string clash = "The Selected Volume Label Already Exists In The Destination Catalog";
    // One message for each clashing volume: the check doesn't stop at the first clash, and nothing
    // is written until all have been checked.
    EXPECT_EQ(Texts(), (std::vector<std::string>{clash, clash}));
    EXPECT_TRUE(Column("CAT2_CAT", "FileName").empty());
    EXPECT_EQ(Form->STagTable->RecordCount(), 2) << "the tags stay";
    EXPECT_TRUE(Log("CAT1").empty());
    // An empty source has nothing to copy.
    Form->SSummaryTable->Close();
    // The source table is closed here, not emptied, and the handler answers with the same message
    // as for no records.
    Form->CopyBtnClick(Form->CopyBtn);
    EXPECT_EQ(Texts().back(), "No Summary/Catalog Records On File To Copy");
}

TEST_F(CatalogManagerTest, NamesLongerThanTheDestinationTakesNeedItsSizesAdjusted) {
    TwoCatalogs({16, 16, 16});
    // The file name has 26 characters and the folder 21, both over the 16 the destination holds,
    // so copying them as they are would cut them.
    AddEntries("CAT1", {{"PHOTOS", "A-VERY-LONG-FILE-NAME.JPEG", "\\A\\FOLDER\\NAME\\LONGER", ""}});
    OpenManager();
    LoadDestination("CAT2");
    Highlight("PHOTOS");
    Driver.AnswerWith([](TCustomForm& f) {
        auto& form = dynamic_cast<catalog::TResizeWarningForm&>(f);
        EXPECT_EQ(form.CatalogFileNameLengthPanel->Caption(), "16");
        EXPECT_EQ(form.FoundFileNameLengthPanel->Caption(), "26");
        EXPECT_EQ(form.FoundFolderNameLengthPanel->Caption(), "21");
        // Just the entries to be copied are measured. BACKUP01 has an entry in PACK.ZIP, but
        // PHOTOS has none in an archive, so the longest archive name found is 0.
        EXPECT_EQ(form.FoundArchiveIDLengthPanel->Caption(), "0");
        // The destination is made the current catalog while the dialog is open. The check after
        // the click makes sure the former name is put back, even though the dialog was cancelled.
        EXPECT_EQ(catalog::CurrentCatalogName, "CAT2");
        EXPECT_EQ(dynamic_cast<TLabel*>(form.FindComponent("ToBeCatalogedLabel"))->Caption(),
                  "Longest Found");
        const std::string note = dynamic_cast<TLabel*>(form.FindComponent("NoteLabel"))->Caption();
        EXPECT_TRUE(note.starts_with("Korvane has found that some of the catalog entries to be copied"))
            << note;
        EXPECT_TRUE(note.ends_with("Indicate your choice by selecting the appropriate option below."))
            << note;
        EXPECT_EQ(form.Table->TableName(), "CAT2_CAT");
        form.SetModalResult(mrCancel);
    });
    Form->CopyBtnClick(Form->CopyBtn);
    EXPECT_EQ(catalog::CurrentCatalogName, "CAT1");
    EXPECT_TRUE(Column("CAT2_SUM", "CatalogVolumeLabel").empty());
    EXPECT_TRUE(Column("CAT2_CAT", "FileName").empty());

    Driver.AnswerWith([this](TCustomForm& f) {
        Grab(f, "CatalogManagerResizeWarning");
        // This button accepts the adjustment. The destination is widened first and the copy then
        // goes on within the same click.
        dynamic_cast<catalog::TResizeWarningForm&>(f).BitBtn1Click();
    });
    Form->CopyBtnClick(Form->CopyBtn);
    EXPECT_EQ(Column("CAT2_CAT", "FileName"),
              (std::vector<std::string>{"A-VERY-LONG-FILE-NAME.JPEG", "IMG1.JPG"}));
    auto t = Table("CAT2_CAT");
    t->Open();
    // The fields grow to the longest names found, 26 and 21, and not to the source's 30 and 60.
    EXPECT_EQ(t->FieldByName("FileName")->Size(), 26);
    EXPECT_EQ(t->FieldByName("FolderName")->Size(), 21);
    // A single line, so the cancelled attempt was not logged.
    EXPECT_EQ(Log("CAT1"), (std::vector<std::string>{"Copy Volume \"PHOTOS\" To CAT2"}));
}

// Fails a move in the middle of its second volume and checks the three outcomes: a volume finished
// before it stays moved, the failed one is whole in the source and absent from the destination,
// and the one after it is not begun.
TEST_F(CatalogManagerTest, AFailedVolumeLeavesNothingOfItselfInTheDestination) {
    TwoCatalogs();
    AddEntries("CAT1", {{"BACKUP02", "Y.DAT", "\\", ""}});
    OpenManager();
    LoadDestination("CAT2");
    Tag({"BACKUP01", "BACKUP02", "PHOTOS"});
    // The second entry of BACKUP02 is refused by the destination (its required name cleared).
    int posts = 0;
    // The counter goes up for entries of BACKUP02 alone, because the label is tested first. At the
    // second one the required file name is emptied, so the post fails when one entry of the volume
    // is already in the destination and has to be taken out again.
    Form->DCatalogTable2->BeforePost = [&](TDataSet* d) {
        if (d->FieldByName("VolumeLabel")->AsString() == "BACKUP02" && ++posts == 2)
            d->FieldByName("FileName")->Clear();
    };
    Form->CopyBtnClick(Form->MoveBtn);
    // The hook refers to the local counter, so it is taken off before the test goes on.
    Form->DCatalogTable2->BeforePost = {};
    EXPECT_EQ(
        Texts(),
        (std::vector<std::string>{
            "An Error Occurred While Copying Records From The Source Catalog To The Destination Catalog."
            "\r\n\r\nVolume \"BACKUP02\" Was Left As It Was In The Source Catalog."}));
    EXPECT_EQ(Column("CAT2_SUM", "CatalogVolumeLabel"), (std::vector<std::string>{"BACKUP01"}));
    EXPECT_EQ(Column("CAT2_CAT", "FileName", "ByVolumeLabel"),
              (std::vector<std::string>{"A.TXT", "NOTES.TXT", "README.TXT"}))
        << "nothing of BACKUP02 stays in the destination";
    // The moved volume left the source; the failed one and the one after stay, tagged.
    EXPECT_EQ(Column("CAT1_SUM", "CatalogVolumeLabel"), (std::vector<std::string>{"BACKUP02", "PHOTOS"}));
    EXPECT_EQ(Column("CAT1_CAT", "VolumeLabel", "ByVolumeLabel"),
              (std::vector<std::string>{"BACKUP02", "BACKUP02", "PHOTOS"}));
    EXPECT_EQ(Form->STagTable->RecordCount(), 2);
    // The log line is written for a completed run, so there is none even though BACKUP01 was
    // moved.
    EXPECT_TRUE(Log("CAT1").empty());
}

// Entries of a label without a volume record (an earlier copy cut short by an older version) never
// block a copy: they go, and the volume arrives whole.
TEST_F(CatalogManagerTest, EntriesWithoutAVolumeRecordGiveWayToTheCopiedVolume) {
    TwoCatalogs();
    // README.TXT also exists in the source volume and GONE.TXT does not. Together they show that
    // the stray entries are removed, and neither kept beside the copied ones nor merged with them.
    AddEntries("CAT2", {{"BACKUP01", "README.TXT", "\\", "", "", "stray"},
                        {"BACKUP01", "GONE.TXT", "\\", "", "", "stray"}});
    OpenManager();
    LoadDestination("CAT2");
    Highlight("BACKUP01");
    Form->CopyBtnClick(Form->CopyBtn);
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(Column("CAT2_SUM", "CatalogVolumeLabel"), (std::vector<std::string>{"BACKUP01"}));
    EXPECT_EQ(Column("CAT2_CAT", "FileName", "ByVolumeLabel"),
              (std::vector<std::string>{"A.TXT", "NOTES.TXT", "README.TXT"}));
    // The comment of README.TXT is the source's and no longer stray, so the old entry was replaced
    // and not skipped as a duplicate.
    EXPECT_EQ(Column("CAT2_CAT", "Comment", "ByVolumeLabel"),
              (std::vector<std::string>{"in zip", "", "read me"}));
}

TEST_F(CatalogManagerTest, CancelStopsTheCopyBeforeItBeginsOrBetweenVolumes) {
    TwoCatalogs();
    OpenManager();
    LoadDestination("CAT2");
    Tag({"BACKUP01", "BACKUP02", "PHOTOS"});
    // Cancel while verifying: nothing is copied and every tag stays.
    auto record = Progress->OnShow;
    // The fixture's own handler is called first so that the list of windows stays complete. Cancel
    // is pressed just for the verifying window, the stage before anything is written.
    Progress->OnShow = [&](TObject* Sender) {
        record(Sender);
        if (Progress->Caption() == "Verifying Copy Operation") Progress->CancelPressed = true;
    };
    Form->CopyBtnClick(Form->CopyBtn);
    EXPECT_TRUE(Column("CAT2_SUM", "CatalogVolumeLabel").empty());
    EXPECT_TRUE(Column("CAT2_CAT", "FileName").empty());
    EXPECT_EQ(Form->STagTable->RecordCount(), 3);
    // Cancel pressed while the first volume is copied: it is finished, the others are not begun.
    Progress->OnShow = record;
    // Posting the volume's summary record in the destination happens within the first volume, so
    // Cancel is set while that volume is under way. The manager looks at it again before the next
    // volume.
    Form->DSummaryTable2->AfterPost = [&](TDataSet*) { Progress->CancelPressed = true; };
    Form->CopyBtnClick(Form->MoveBtn);
    EXPECT_EQ(Column("CAT2_SUM", "CatalogVolumeLabel"), (std::vector<std::string>{"BACKUP01"}));
    EXPECT_EQ(Column("CAT2_CAT", "VolumeLabel"),
              (std::vector<std::string>{"BACKUP01", "BACKUP01", "BACKUP01"}));
    EXPECT_EQ(Column("CAT1_SUM", "CatalogVolumeLabel"), (std::vector<std::string>{"BACKUP02", "PHOTOS"}));
    // The finished volume gave up its tag with its record, and the two not begun keep theirs, so a
    // second click would carry on with the rest.
    EXPECT_EQ(Marks(), (std::vector<std::string>{"BACKUP02:<>", "PHOTOS:<>"}));
    EXPECT_TRUE(Log("CAT1").empty());
    EXPECT_TRUE(Texts().empty());
}

// Runs once with the entry table failing and once with the summary table. Both rounds use the name
// CAT1, so each one removes its catalog completely at the end.
TEST_F(CatalogManagerTest, AFailedRenumberingLeavesTagAnAutoIncrementAfterTheHighest) {
    const std::string restore = "\r\n\r\nYou Should Restore A Backup Copy Of This Catalog.";
    struct Case {
        bool summary;
        std::string message;
    } cases[] = {{false, "Error Resequencing Catalog Table - It Is Likely Damaged." + restore},
                 {true, "Error Resequencing Summary Table - It Is Likely Damaged." + restore}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        MakeCatalog("CAT1");
        AddVolumes("CAT1", {{"ONE", ""}, {"TWO", ""}, {"THREE", ""}});
        AddEntries("CAT1", {{"ONE", "A", "\\", ""}, {"TWO", "B", "\\", ""}, {"THREE", "C", "\\", ""}});
        const auto summaryBefore = Rows("CAT1_SUM", true);
        const auto entriesBefore = Rows("CAT1_CAT", true);
        OpenManager();
        // The second record refuses its new number.
        int posts = 0;
        (c.summary ? Form->SSummaryTable2 : Form->SCatalogTable)->BeforePost = [&](TDataSet*) {
            // The first record has already been renumbered when this is thrown, so the failure
            // falls while Tag is a plain integer and the table has to be put back.
            if (++posts == 2) throw std::runtime_error("refused");
        };
        Form->ResequenceBtnClick();
        EXPECT_EQ(Texts(), (std::vector<std::string>{c.message}));
        EXPECT_TRUE(Log("CAT1").empty());
        // A failure in the summary table drops the source from the window, while a failure in the
        // entry table leaves it loaded.
        EXPECT_EQ(Form->SourceCatalogPanel->Caption(), c.summary ? "<None Selected>" : "CAT1");
        const std::string name = c.summary ? "CAT1_SUM" : "CAT1_CAT";
        auto t = Table(name);
        t->Open();
        EXPECT_EQ(t->FieldByName("Tag")->DataType(), ftAutoInc);
        t->Close();
        // The first record took 1, which another record already held; the next one added goes on
        // after the highest.
        if (c.summary)
            AddVolumes("CAT1", {{"FOUR", ""}});
        else
            AddEntries("CAT1", {{"FOUR", "D", "\\", ""}});
        // The three records hold Tags up to 3, so the next must be 4. Counting on from the last
        // number given out instead would hand out a Tag already in use.
        EXPECT_EQ(Column(name, "Tag", "ByTag").back(), "4");
        // The window is freed before its tables are deleted, because it may still have them open.
        // Form is cleared so that TearDown doesn't free it again.
        Form->Free();
        Form = nullptr;
        for (const char* table : {"CAT1_SUM", "CAT1_CAT", "CAT1_LOG"}) Table(table)->DeleteTable();
        auto cfg = Table("CatalogConfigs");
        cfg->Open();
        ASSERT_TRUE(cfg->FindKey({Variant("CAT1")}));
        // With the tables and the configuration record gone, the next round can create CAT1 from
        // scratch.
        cfg->Delete();
        Driver.Shown.clear();
    }
}

TEST_F(CatalogManagerTest, TheQueryProgressShowsItsOwnPercentageOrRefinesAVolumeCount) {
    OpenManager("");
    struct Case {
        int mode, done, toDo, percent, shown;
    } cases[] = {
        {0, 0, 0, 40, 40}, {1, 1, 4, 50, 37}, {1, 3, 4, 100, 100}, {1, 0, 3, 99, 33}, {2, 1, 2, 80, 7}};
    for (const Case& c : cases) {
        // Each case starts from 7, a value none of the calculations gives, so the last case can
        // show that another mode leaves the gauge untouched.
        Progress->ProgressBar->SetProgress(7);
        Form->QueryProgressMode = c.mode;
        Form->VolumesDone = c.done;
        Form->VolumesToDo = c.toDo;
        Form->QueryQueryProgress(c.percent);
        EXPECT_EQ(Progress->ProgressBar->Progress(), c.shown) << c.mode << " " << c.done << "/" << c.toDo;
    }
}

// The starting Tags have gaps and don't follow the labels, so a renumbering that kept the old
// order or skipped a record would be seen. Everything but Tag must come out as it went in.
TEST_F(CatalogManagerTest, ResequencingNumbersVolumesAndEntriesInLabelOrder) {
    MakeCatalog("CAT1");
    // Tags 1 to 9, then all but 3, 7 and 9 deleted: ZED has 3, ALPHA 7, MID 9.
    AddVolumes("CAT1", {{"V1", ""},
                        {"V2", ""},
                        {"ZED", "z"},
                        {"V4", ""},
                        {"V5", ""},
                        {"V6", ""},
                        {"ALPHA", "a"},
                        {"V8", ""},
                        {"MID", "m"}});
    {
        auto t = Table("CAT1_SUM");
        t->Open();
        for (const char* gone : {"V1", "V2", "V4", "V5", "V6", "V8"}) {
            ASSERT_TRUE(t->FindKey({Variant(gone)}));
            t->Delete();
        }
    }
    AddEntries("CAT1", {{"ZED", "B.TXT", "\\", ""},
                        {"ALPHA", "Z.TXT", "\\", "", "CAT", "c1"},
                        {"MID", "M.TXT", "\\", ""},
                        {"ALPHA", "A.TXT", "\\SUB", "", "", "c2"},
                        {"ZED", "A.TXT", "\\", ""}});
    {
        auto t = Table("CAT1_CAT");
        t->Open();
        t->First();
        // One of the five entries goes, which leaves four to be numbered.
        t->Delete();  // the entries' Tags start at 2
    }
    const auto summaryBefore = Rows("CAT1_SUM");
    const auto entriesBefore = Rows("CAT1_CAT");
    OpenManager();
    // ALPHA is tagged under its old number 7. After renumbering, that number no longer means
    // ALPHA, so the manager has to drop the tags.
    Tag({"ALPHA"});
    Form->ResequenceBtnClick();
    EXPECT_TRUE(Texts().empty());
    // ALPHA goes from 7 to 1, MID from 9 to 2, and ZED keeps 3.
    EXPECT_EQ(Column("CAT1_SUM", "Tag"), (std::vector<std::string>{"1", "2", "3"}));  // ALPHA, MID, ZED
    EXPECT_EQ(Column("CAT1_CAT", "Tag", "ByVolumeLabel"), (std::vector<std::string>{"1", "2", "3", "4"}));
    // Rows leaves Tag out, so this compares all the other fields and the order of the records.
    EXPECT_EQ(Rows("CAT1_SUM"), summaryBefore);
    EXPECT_EQ(Rows("CAT1_CAT"), entriesBefore);
    auto t = Table("CAT1_CAT");
    t->Open();
    // Tag is changed to a plain integer and back by restructuring the table. The name lengths of
    // this catalog and the auto-increment type must survive both changes.
    EXPECT_EQ(t->FieldByName("FileName")->Size(), 30);
    EXPECT_EQ(t->FieldByName("FolderName")->Size(), 60);
    EXPECT_EQ(t->FieldByName("ArchiveID")->Size(), 20);
    EXPECT_EQ(t->FieldByName("Tag")->DataType(), ftAutoInc);
    // One line covers both tables.
    EXPECT_EQ(Log("CAT1"), (std::vector<std::string>{"Resequence Tables"}));
    EXPECT_TRUE(Form->STagTable->IsEmpty()) << "no volume is marked after renumbering";
    EXPECT_EQ(Marks(), (std::vector<std::string>{"ALPHA:  ", "MID:  ", "ZED:  "}));
    EXPECT_NE(std::find(Windows.begin(), Windows.end(), "progress Resequencing Catalog Table"),
              Windows.end());
    // The next volume and the next entry go on from there.
    AddVolumes("CAT1", {{"NEXT", ""}});
    AddEntries("CAT1", {{"NEXT", "N.TXT", "\\", ""}});
    // The counters follow the new numbers: three volumes give 4 next and four entries give 5. The
    // summary's old highest Tag was 9, so without a reset it would go on from 10.
    EXPECT_EQ(Column("CAT1_SUM", "Tag", "ByTag").back(), "4");
    EXPECT_EQ(Column("CAT1_CAT", "Tag", "ByTag").back(), "5");
}

// Each table has used Tag 1 and is then emptied. The auto-increment counter outlives the deleted
// record, so without resequencing the next record would get 2.
TEST_F(CatalogManagerTest, ResequencingAnEmptyCatalogStartsItsNumbersAgain) {
    MakeCatalog("CAT1");
    AddVolumes("CAT1", {{"GONE", ""}});
    AddEntries("CAT1", {{"GONE", "G.TXT", "\\", ""}});
    for (const char* name : {"CAT1_SUM", "CAT1_CAT"}) {
        auto t = Table(name);
        t->Open();
        t->First();
        t->Delete();
    }
    OpenManager();
    Form->ResequenceBtnClick();
    EXPECT_TRUE(Column("CAT1_SUM", "Tag").empty());
    AddVolumes("CAT1", {{"FIRST", ""}});
    AddEntries("CAT1", {{"FIRST", "F.TXT", "\\", ""}});
    EXPECT_EQ(Column("CAT1_SUM", "Tag"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(Column("CAT1_CAT", "Tag"), (std::vector<std::string>{"1"}));
}

// A window that cannot make its tag table (its folder refusing the file) closes by itself once it
// has said why, instead of standing empty.
TEST_F(CatalogManagerTest, AWindowThatCannotMakeItsTagTableClosesSayingWhy) {
    TwoCatalogs();
    Driver.Shown.clear();
    TModalResult closedItself = mrNone;
    {
        // The fault hits just the opening of files whose path contains the tag table's name; other
        // file operations get an empty fault and go ahead. It ends with this block, so the checks
        // below run without it.
        platform::TScopedFileFault fault([](platform::TFileOperation Op, const std::string& Native, int64_t,
                                            uint32_t) {
            return Op == platform::TFileOperation::Open && Native.find("/TaggedEntries_") != std::string::npos
                       ? platform::TFileFault{platform::ERROR_ACCESS_DENIED, 0}
                       : platform::TFileFault{};
        });
        Driver.Answer(mrOk);
        // The first answer is for the error box, and this one then looks at the manager's result
        // before the driver gives its own. Finding mrCancel there means the window had already
        // closed itself. The driver's mrCancel afterwards keeps the test from hanging if it had
        // not.
        Driver.AnswerWith([&](TCustomForm& F) { closedItself = F.ModalResult(); }, mrCancel);
        catalog::CurrentCatalogName = "CAT1";
        ShowCatalogManagerForm();
    }
    EXPECT_EQ(closedItself, mrCancel) << "the window closed itself";
    ASSERT_FALSE(Texts().empty());
    // A search limited to position 0 tests that the text begins this way; the cause that follows
    // is not compared.
    EXPECT_EQ(Texts()[0].rfind("Error Opening Summary File For Current Catalog", 0), 0u) << Texts()[0];
}

TEST_F(CatalogManagerTest, ClosingDeletesTheTagTableAndABadCurrentCatalogIsReported) {
    TwoCatalogs();
    OpenManager();
    EXPECT_TRUE(Table(catalog::ProgramTableName("TaggedEntries"))->Exists());
    // Closing is finished by messages still in the queue, so they are run before the tag table is
    // looked for.
    Form->Close();
    Driver.RunPending();
    EXPECT_FALSE(Table(catalog::ProgramTableName("TaggedEntries"))->Exists());
    // The second window gets the same pointer, so the first is freed here.
    Form->Free();
    Form = nullptr;
    const std::string saved =
        platform::testsupport::ReadTextFile(platform::RegistryFileName(platform::HKEY_CURRENT_USER));
    // The window's state is looked up in the private registry's file as text: its own section, and
    // its saved position.
    EXPECT_NE(saved.find("TCatalogManagerForm]"), std::string::npos) << saved;
    EXPECT_NE(saved.find("NormalPos"), std::string::npos) << saved;

    // No catalog of this name was made, so opening its summary table fails while the window is
    // being shown. The window stays open without a source, and unlike the refused choices of a
    // catalog this gives no beep.
    OpenManager("NOSUCH");
    // The cause follows in the program's words.
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"Error Opening Summary File For Current Catalog\r\n\r\nThe Table "
                                        "NOSUCH_SUM.DAT Is Not In D:\\."}));
    EXPECT_EQ(Form->SourceCatalogPanel->Caption(), "<None Selected>");
    EXPECT_EQ(Form->SRecordCount->Caption(), "");
    EXPECT_TRUE(platform::BeepHistory().empty());
}

}  // namespace
}  // namespace cataloging
