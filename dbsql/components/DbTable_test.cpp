// The table component: names and paths, making, renaming and deleting tables from field and index
// definitions, choosing indexes, key search and key ranges.

#include "dbsql/components/DbTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "dbengine/index/IndexFormat.h"
#include "dbengine/util/EngineError.h"
#include "dbsql/testsupport/DbTestTable.h"
#include "framework/ui/Forms.h"
#include "platform/Files.h"
#include "platform/Process.h"

using namespace dbsql;
using namespace framework;
using dbsql::testsupport::Raised;

namespace {

// Exposes the range bookkeeping.
class TRangeTable : public TDbTable {
public:
    using TDbTable::ApplyKeyRange;
};

// Maps the name of each file in the folder to its bytes. Comparing two such maps shows a file that
// was added, removed or changed, so a test can prove that a refused operation left the disk alone.
std::map<std::string, std::string> FolderBytes(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        // Binary mode keeps the bytes as they are, without line end translation.
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        out[e.path().filename().string()] = ss.str();
    }
    return out;
}

// Volumes: Label (string 11, the key), Owner (string 20, indexed by "ByOwner"), Size (integer).
struct Volumes : dbsql::testsupport::SessionFixture {
    // The derived type is needed because ApplyKeyRange is protected in TDbTable.
    TRangeTable t;
    // Gives a table its name and definitions but makes no file. The lists are cleared first, so it
    // can be called again on the same table without doubling the fields and indexes.
    void Define(TDbTable& table) {
        table.SetDatabaseName("D:\\");
        table.SetTableName("Volumes");
        table.FieldDefs.Clear();
        table.FieldDefs.Add("Label", ftString, 11, true);
        table.FieldDefs.Add("Owner", ftString, 20, false);
        table.FieldDefs.Add("Size", ftInteger, 0, false);
        table.IndexDefs.Clear();
        // The secondary index is listed before the primary one on purpose: CreateTable has to
        // bring the primary index to the front.
        table.IndexDefs.Add("ByOwner", "Owner", 0);
        table.IndexDefs.Add("", "Label", ixPrimary | ixUnique);
    }
    // Makes and opens the table with five records: V1 ann 0, V2 bob 10, V3 ann 20, V4 cid 30 and
    // V5 bob 40. Many expected results below follow from these owners and sizes.
    void Make() {
        Define(t);
        t.CreateTable();
        t.Open();
        const char* owners[] = {"ann", "bob", "ann", "cid", "bob"};
        for (int i = 0; i < 5; ++i)
            t.AppendRecord({Variant("V" + std::to_string(i + 1)), Variant(owners[i]), Variant(i * 10)});
        t.First();
    }
    std::string Label() { return t.FieldByName("Label")->AsString(); }
    // Reads the labels in the current order, within the current range and filter. It leaves the
    // table at its end, on the last record shown.
    std::vector<std::string> Labels() {
        std::vector<std::string> out;
        for (t.First(); !t.Eof(); t.Next()) out.push_back(Label());
        return out;
    }
};

}  // namespace

TEST_F(Volumes, TableNameWithAPathSetsTheDatabaseUnlessInMemory) {
    struct Case {
        std::string database, name, wantDatabase, wantTable;
    } cases[] = {
        {"", "C:\\Data\\Cat_SUM.DAT", "C:\\Data\\", "Cat_SUM.DAT"},
        {"", "C:/Data/Cat_SUM.DAT", "C:\\Data\\", "Cat_SUM.DAT"},
        {"D:\\", "Plain", "D:\\", "Plain"},
        {"Memory", "C:\\Data\\Cat_SUM.DAT", "Memory", "Cat_SUM.DAT"},
    };
    // A new table for each case, because a path in the name changes DatabaseName and would carry
    // over to the next case.
    for (const Case& c : cases) {
        TDbTable table;
        // The database is set before the name: the folder of a path then replaces it, except for
        // "Memory", where the folder is dropped and only the file part is used.
        table.SetDatabaseName(c.database);
        table.SetTableName(c.name);
        EXPECT_EQ(table.DatabaseName(), c.wantDatabase) << c.name;
        EXPECT_EQ(table.TableName(), c.wantTable) << c.name;
    }
    TDbTable empty;
    empty.SetDatabaseName("D:\\");
    // An empty name is answered with false, while opening it raises.
    EXPECT_FALSE(empty.Exists());
    EXPECT_EQ(Raised([&] { empty.Open(); }), "Missing table name.");
}

TEST_F(Volumes, CreateTablePutsThePrimaryIndexFirstAndRefusesAnExistingTable) {
    Define(t);
    EXPECT_FALSE(t.Exists());
    t.CreateTable();
    EXPECT_TRUE(t.Exists());
    EXPECT_EQ(t.IndexDefs[0]->Name, "");
    EXPECT_EQ(t.IndexDefs[1]->Name, "ByOwner");

    // Taken after the first creation, so that the refused second one can be compared with it.
    auto before = FolderBytes(Root.Path());
    TDbTable again;
    Define(again);
    try {
        // The second table has the same name and definitions, and the engine must refuse it before
        // it writes over the files.
        again.CreateTable();
        ADD_FAILURE() << "an existing table was made again";
    } catch (const dbengine::EDbEngineError& e) {
        EXPECT_EQ(e.ErrorCode, 13060);
    }
    EXPECT_EQ(FolderBytes(Root.Path()), before);

    // The definitions of the closed table come from its files.
    TDbTable reader;
    // Without a name there are no files to read the definitions from.
    EXPECT_EQ(Raised([&] { reader.FieldDefs.Update(); }), "Missing table name.");
    reader.SetDatabaseName("D:\\");
    reader.SetTableName("Volumes");
    reader.FieldDefs.Update();
    ASSERT_EQ(reader.FieldDefs.Count(), 3);
    EXPECT_EQ(reader.FieldDefs[1]->Name, "Owner");
    EXPECT_EQ(reader.FieldDefs[1]->Size, 20);
    reader.IndexDefs.Update();
    EXPECT_EQ(reader.IndexDefs.Count(), 2);
    // Reading the definitions holds the database only for the call; no hold may be left
    // afterwards.
    EXPECT_EQ(reader.DBFlags(), 0u);

    t.Open();
    // This time the definitions come through the open table; the primary index is first again,
    // although it was defined last.
    t.UpdateIndexDefs();
    ASSERT_EQ(t.IndexDefs.Count(), 2);
    EXPECT_EQ(t.IndexDefs[0]->Fields, "Label");
    EXPECT_NE(t.IndexDefs[0]->Options & ixPrimary, 0u);
    EXPECT_EQ(t.IndexDefs[1]->Name, "ByOwner");
    EXPECT_EQ(t.IndexDefs[1]->Fields, "Owner");
}

// A key compression set before CreateTable makes the index a restructure to it would: the same
// descriptors and the same index file, whose keys the table's records then fill alike.
TEST_F(Volumes, KeyCompressionAtCreationMakesTheIndexARestructureWould) {
    // Define names every table "Volumes", so the name is replaced after it. The compression has to
    // be set before CreateTable, which reads it.
    const auto make = [this](TDbTable& table, const std::string& name, uint8_t compression) {
        Define(table);
        table.SetTableName(name);
        table.SetKeyCompression(compression);
        table.CreateTable();
    };
    TDbTable restructured, created;
    make(restructured, "Altered", 0);
    // The field definitions are read from the files, so that the restructure changes nothing but
    // the indexes.
    restructured.RestructureFieldDefs.Update();
    restructured.RestructureIndexDefs.Clear();
    // The last argument is the compression, 3, the value the other table is created with.
    restructured.RestructureIndexDefs.Add("", "Label", ixPrimary | ixUnique, 3);
    restructured.RestructureIndexDefs.Add("ByOwner", "Owner", 0, 3);
    // Version 1.0 is what CreateTable gives, and -1 keeps the counter, so the two tables should
    // differ only in how they got their compression.
    restructured.AlterTable(0, 0, 1, 0, false, "", "", 512, -1, true);
    make(created, "Made", 3);
    for (TDbTable* table : {&restructured, &created}) {
        table->Open();
        // 7919 leaves 119 when divided by 300, and 119 shares no factor with 300, so the 300
        // labels are all different and come in scattered order: V0, V119, V238, V57 and so on. A
        // repeated label would be refused by the unique key.
        for (int i = 0; i < 300; ++i)
            table->AppendRecord(
                {Variant("V" + std::to_string(i * 7919 % 300)), Variant("owner"), Variant(i)});
        table->Close();
        // Read back from the closed table's files, so the comparison is of what was stored and not
        // of what was asked for.
        table->RestructureIndexDefs.Update();
    }
    // Both items are fetched by number below, so the test stops here if one is missing.
    ASSERT_EQ(created.RestructureIndexDefs.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        const TRestructureIndexDef& a = *restructured.RestructureIndexDefs.GetItem(i);
        const TRestructureIndexDef& b = *created.RestructureIndexDefs.GetItem(i);
        EXPECT_EQ(b.Name, a.Name);
        EXPECT_EQ(b.Fields, a.Fields);
        EXPECT_EQ(b.Options, a.Options);
        EXPECT_EQ(b.Compression, 3);
        EXPECT_EQ(a.Compression, 3);
    }
    const auto files = FolderBytes(Root.Path());
    // Byte for byte, past the change count that opens the header (the restructure's writes counted).
    const size_t counted = dbengine::IhChangeCount + 4;
    // The contents are compared as one condition, so a failure does not print two whole files.
    EXPECT_TRUE(files.at("Made.IDX").substr(counted) == files.at("Altered.IDX").substr(counted));
}

TEST_F(Volumes, AnIndexOfMoreThanSixteenFieldsIsRefusedBeforeAnyFileIsMade) {
    t.SetDatabaseName("D:\\");
    t.SetTableName("Wide");
    std::string fields;
    // One field more than the sixteen an index may have. The list is built as "F1;F2;" and so on
    // up to "F17", with no semicolon in front of the first name.
    for (int i = 1; i <= 17; ++i) {
        t.FieldDefs.Add("F" + std::to_string(i), ftInteger, 0, false);
        fields += (i > 1 ? ";F" : "F") + std::to_string(i);
    }
    t.IndexDefs.Add("ByAll", fields, 0);
    try {
        t.CreateTable();
        ADD_FAILURE() << "an index of 17 fields was accepted";
    } catch (const dbengine::EDbEngineError& e) {
        EXPECT_EQ(e.ErrorCode, 10023);
    }
    // The fields alone would make a good table, so the index has to be checked before the first
    // file is created.
    EXPECT_TRUE(std::filesystem::is_empty(Root.Path()));
}

TEST_F(Volumes, AStringSizeTheDescriptorCannotHoldReachesTheEnginesCheck) {
    // 300 would wrap to 44 in the descriptor's byte and make a table with the wrong size.
    t.SetDatabaseName("D:\\");
    t.SetTableName("Big");
    t.FieldDefs.Add("Text", ftString, 300, false);
    EXPECT_THROW(t.CreateTable(), dbengine::EDbEngineError);
    // The refusal must not leave a table behind under the name.
    EXPECT_FALSE(t.Exists());
}

// A name that names no table file (blank, or only an extension) reaches the engine, which
// refuses to make or rename to it and writes nothing; no such name, nor one that is only a drive
// or a folder, is taken for an existing table, even beside files named only ".DAT" and ".IDX".
TEST_F(Volumes, ANameOfNoTableMakesNothingAndNamesNoTable) {
    for (const char* name : {".DAT", ".idx", "   ", " .DAT"}) {
        TDbTable table;
        Define(table);
        // Replaces the name set by Define; the definitions are good, so only the name can be the
        // reason for the refusal.
        table.SetTableName(name);
        try {
            table.CreateTable();
            ADD_FAILURE() << "'" << name << "' was made";
        } catch (const dbengine::EDbEngineError& e) {
            EXPECT_EQ(e.ErrorCode, 11013) << name;
        }
        // Checked for each name, so every pass starts from an empty folder.
        EXPECT_TRUE(std::filesystem::is_empty(Root.Path())) << name;
        EXPECT_FALSE(table.Exists()) << name;
    }
    Make();
    t.Close();
    // Taken with the table closed, when its records have been written to the files.
    const auto before = FolderBytes(Root.Path());
    try {
        t.RenameTable(".DAT");
        ADD_FAILURE() << "renamed to '.DAT'";
    } catch (const dbengine::EDbEngineError& e) {
        EXPECT_EQ(e.ErrorCode, 11013);
    }
    EXPECT_EQ(FolderBytes(Root.Path()), before);
    // With a sound table's files under the bare extensions, adding an extension to an empty name
    // would lead to files that do exist; the names below must still not be taken for a table.
    std::filesystem::copy_file(Root / "Volumes.DAT", Root / ".DAT");
    std::filesystem::copy_file(Root / "Volumes.IDX", Root / ".IDX");
    for (const char* name : {"", ".DAT", "   ", "D:", "D:\\", "\\"}) {
        TDbTable table;
        table.SetDatabaseName("D:\\");
        table.SetTableName(name);
        EXPECT_FALSE(table.Exists()) << "'" << name << "'";
        // The names fail for different reasons, so the test asks for an exception of any kind.
        EXPECT_ANY_THROW(table.Open()) << "'" << name << "'";
    }
}

TEST_F(Volumes, RenameEmptyAndDeleteWorkOnTheFiles) {
    Make();
    t.Close();
    // The files are renamed on disk, and the component takes the new name, so the calls that
    // follow work on "Disks".
    t.RenameTable("Disks");
    EXPECT_EQ(t.TableName(), "Disks");
    EXPECT_TRUE(t.Exists());
    t.Open();
    EXPECT_EQ(t.RecordCount(), 5);
    t.Close();
    // Works on the closed table and keeps its files: it can be opened afterwards and has no
    // records.
    t.EmptyTable();
    t.Open();
    EXPECT_EQ(t.RecordCount(), 0);
    t.Close();
    t.DeleteTable();
    EXPECT_FALSE(t.Exists());
    // The old name must be gone too: the rename moved the files and did not copy them.
    t.SetTableName("Volumes");
    EXPECT_FALSE(t.Exists());
}

// Held alone, a scratch table closed discarding drops what it holds unwritten; closed as usual it
// writes it.
TEST_F(Volumes, AScratchTableClosedDiscardingLeavesItsFilesAsTheyWere) {
    Make();
    t.Close();
    const auto before = FolderBytes(Root.Path());
    // Scratch takes effect only on a table opened Exclusive, and both are set while it is closed.
    t.SetExclusive(true);
    t.SetScratch(true);
    t.Open();
    t.AppendRecord({Variant("V6"), Variant("dan"), Variant(60)});
    t.CloseDiscarding();
    // The appended record was still in memory, so dropping it leaves every byte of the files
    // unchanged.
    EXPECT_EQ(FolderBytes(Root.Path()), before);
    t.Open();
    EXPECT_EQ(t.RecordCount(), 5);
    t.AppendRecord({Variant("V6"), Variant("dan"), Variant(60)});
    // The same append with an ordinary Close is written, even though the table is a scratch table.
    t.Close();
    t.SetExclusive(false);
    // Opened again without Exclusive, so the count of six comes from the files.
    t.Open();
    EXPECT_EQ(t.RecordCount(), 6);
}

// A close that cannot write what the table holds raises, and leaves the table closed: what would
// use the gone cursor (a filter switched, a move to the first row) is refused as on any closed table,
// and the table opens again once the disk works.
TEST_F(Volumes, ATableWhoseCloseRaisesIsClosed) {
    Make();
    t.Close();
    // Held alone, the table keeps the new record in memory, and Close is left with something to
    // write.
    t.SetExclusive(true);
    t.Open();
    t.AppendRecord({Variant("V6"), Variant("dan"), Variant(60)});
    {
        // While this object lives, every write fails with a device error and other file operations
        // go through. The block ends its life, so the later Open and Close find a working disk.
        platform::TScopedFileFault fault([](platform::TFileOperation op, const std::string&, int64_t,
                                            uint32_t) {
            return op == platform::TFileOperation::Write ? platform::TFileFault{platform::ERROR_IO_DEVICE, 0}
                                                         : platform::TFileFault{};
        });
        EXPECT_FALSE(Raised([&] { t.Close(); }).empty());
    }
    EXPECT_FALSE(t.Active());
    for (const auto& use : std::vector<std::function<void()>>{[&] { t.First(); }, [&] { t.Edit(); }})
        EXPECT_FALSE(Raised(use).empty());
    // On a closed table the filter can be switched without an exception, as there is no cursor to
    // move; it is off again before the table opens.
    t.SetFilteredValue(true);
    t.SetFilteredValue(false);
    t.Open();
    // Only the first five records are certain to be on disk, since V6 was still unwritten when the
    // write failed.
    EXPECT_GE(t.RecordCount(), 5);
    t.Close();
    t.SetExclusive(false);
}

TEST_F(Volumes, IndexNameAndIndexFieldNamesChooseTheOrder) {
    Make();
    EXPECT_EQ(Labels(), (std::vector<std::string>{"V1", "V2", "V3", "V4", "V5"}));
    t.SetIndexName("ByOwner");
    // The primary order is number 0, so "ByOwner" is 1.
    EXPECT_EQ(t.IndexNumber(), 1);
    EXPECT_EQ(Label(), "V5");  // the dataset stays on its record
    std::vector<std::string> owners;
    for (t.First(); !t.Eof(); t.Next()) owners.push_back(t.FieldByName("Owner")->AsString());
    EXPECT_EQ(owners, (std::vector<std::string>{"ann", "ann", "bob", "bob", "cid"}));
    // Label leads the primary index, so the order goes back to number 0, and setting the field
    // names clears the index name.
    t.SetIndexFieldNames("Label");
    EXPECT_EQ(t.IndexNumber(), 0);
    EXPECT_EQ(t.IndexName(), "");
    // No index is led by Size, and the table raises instead of falling back to another order.
    EXPECT_EQ(Raised([&] { t.SetIndexFieldNames("Size"); }), "No index for fields 'Size'");
}

// Inserts that leave the cursor where it was fill the table as repositioning inserts do: a key
// already there is refused, and the table reads whole in each index's order.
TEST_F(Volumes, InsertsWithoutRepositioningFillTheTableAsRepositioningOnesDo) {
    const char* labels[] = {"V4", "V1", "V5", "V3", "V2"};
    const char* owners[] = {"cid", "ann", "bob", "ann", "bob"};
    // The first pass leaves the cursor where it is, the second repositions it after each insert;
    // both must end with the same table.
    for (int reposition = 0; reposition < 2; ++reposition) {
        SCOPED_TRACE(reposition ? "repositioning" : "staying");
        if (t.Active()) t.Close();
        Define(t);
        // Exists needs the name that Define has just set, and DeleteTable needs the table closed.
        if (t.Exists()) t.DeleteTable();
        t.CreateTable();
        t.Open();
        t.SetIndexName("ByOwner");
        t.SetRepositionOnPost(reposition == 1);
        for (int i = 0; i < 5; ++i) t.InsertRecord({Variant(labels[i]), Variant(owners[i]), Variant(i)});
        // Without repositioning the table still stands where it did when it was empty, at both its
        // beginning and its end. With it, the table is on the record last inserted.
        EXPECT_EQ(t.Eof() && t.Bof(), reposition == 0);
        int refused = 0;
        try {
            // The owner is new but the label V3 is taken, so the refusal comes from the primary
            // key.
            t.InsertRecord({Variant("V3"), Variant("dan"), Variant(9)});
        } catch (const dbengine::EDbEngineError& e) {
            refused = e.ErrorCode;
        }
        EXPECT_EQ(refused, dbengine::DBE_KEYVIOL);
        // The refused record is still being inserted and has to be given up before the table can
        // be read.
        t.Cancel();
        EXPECT_EQ(t.RecordCount(), 5);
        std::vector<std::string> byOwner;
        for (t.First(); !t.Eof(); t.Next()) byOwner.push_back(t.FieldByName("Owner")->AsString() + Label());
        // Records with the same owner come in the order they were inserted: V5 went in before V2,
        // so bobV5 is first.
        EXPECT_EQ(byOwner, (std::vector<std::string>{"annV1", "annV3", "bobV5", "bobV2", "cidV4"}));
        t.SetIndexName("");
        EXPECT_EQ(Labels(), (std::vector<std::string>{"V1", "V2", "V3", "V4", "V5"}));
        t.Close();
    }
}

TEST_F(Volumes, GotoKeyFindsOrStaysWithoutScrolling) {
    Make();
    int before = 0, after = 0;
    t.BeforeScroll = [&](TDataSet*) { ++before; };
    t.AfterScroll = [&](TDataSet*) { ++after; };

    // From here until the search the fields write to the key buffer, not to the current record.
    t.SetKey();
    t.FieldByName("Label")->SetAsString("V4");
    EXPECT_TRUE(t.GotoKey());
    EXPECT_EQ(Label(), "V4");
    EXPECT_EQ(t.State(), dsBrowse);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);

    t.SetKey();
    t.FieldByName("Label")->SetAsString("V9");
    EXPECT_FALSE(t.GotoKey());
    EXPECT_EQ(Label(), "V4");
    // A search that finds nothing must not report a scroll.
    EXPECT_EQ(after, 1);
    // Next goes from V4 to V5, so the failed search also put the cursor back and not only the
    // shown record.
    t.Next();
    EXPECT_EQ(Label(), "V5");

    before = 0;
    t.SetKey();
    // No label equals "V2A"; it sorts after V2 and before V3, so the nearest search lands on V3.
    t.FieldByName("Label")->SetAsString("V2A");
    t.GotoNearest();
    EXPECT_EQ(Label(), "V3");
    // Unlike a successful GotoKey, GotoNearest does not call BeforeScroll.
    EXPECT_EQ(before, 0);

    EXPECT_TRUE(t.FindKey({Variant("V1")}));
    EXPECT_EQ(Label(), "V1");
}

TEST_F(Volumes, KeyEditingAcceptsOnlyFieldsOfTheCurrentIndex) {
    Make();
    t.SetKey();
    // Owner has an index of its own, but the table is on the primary order, whose only field is
    // Label.
    EXPECT_EQ(Raised([&] { t.FieldByName("Owner")->SetAsString("x"); }),
              "Field Owner is not in the current index.");
    t.Cancel();
    EXPECT_EQ(t.State(), dsBrowse);
    EXPECT_EQ(t.GetIndexField(0)->FieldName, "Label");

    // Cancelling a key edit gives the key back as it was.
    t.SetKey();
    t.FieldByName("Label")->SetAsString("V2");
    // Post ends the key edit and keeps the key.
    t.Post();
    // EditKey starts from the kept key, where SetKey would clear it, so Cancel has V2 to go back
    // to.
    t.EditKey();
    t.FieldByName("Label")->SetAsString("V9");
    t.Cancel();
    EXPECT_TRUE(t.GotoKey());
    EXPECT_EQ(Label(), "V2");
    // The count itself is one past the last valid number, so it is refused just as -1 is.
    EXPECT_EQ(Raised([&] { t.GetIndexField(t.IndexFieldCount()); }), "Field index out of range.");
    EXPECT_EQ(Raised([&] { t.GetIndexField(-1); }), "Field index out of range.");

    // A key with no field assigned searches for all key fields empty.
    t.AppendRecord({Variant("V6"), Variant(), Variant(60)});
    // V6 is the only record without an owner, so in this order an empty key can match no other.
    t.SetIndexName("ByOwner");
    t.First();
    t.Next();
    t.SetKey();
    EXPECT_TRUE(t.GotoKey());
    EXPECT_EQ(Label(), "V6");
}

TEST_F(Volumes, RangesLimitTheRecordsAndAnUnchangedRangeIsNotAppliedAgain) {
    Make();
    t.SetIndexName("ByOwner");
    // Both ends belong to the range, so the same value twice selects the records equal to it.
    t.SetRange({Variant("bob")}, {Variant("bob")});
    EXPECT_EQ(Labels(), (std::vector<std::string>{"V2", "V5"}));

    t.SetRangeStart();
    t.FieldByName("Owner")->SetAsString("ann");
    // The end can be edited straight after the start, without a Post between them; the one Post
    // below finishes the key edit.
    t.SetRangeEnd();
    t.FieldByName("Owner")->SetAsString("bob");
    t.Post();
    EXPECT_TRUE(t.ApplyKeyRange());
    // The range is the one already applied, so nothing is done and the answer is false.
    EXPECT_FALSE(t.ApplyKeyRange());
    t.First();
    // From ann to bob are V1, V2, V3 and V5; only V4 of cid is outside.
    EXPECT_EQ(Labels().size(), 4u);

    t.CancelRange();
    EXPECT_EQ(Labels().size(), 5u);
}

TEST_F(Volumes, FilterTextAndFilterHandlerHideRecordsWhileFiltered) {
    Make();
    t.Next();
    t.Next();
    t.SetFilter("Owner = 'bob'");
    EXPECT_EQ(Label(), "V3");  // not filtered yet: nothing moves
    t.SetFilteredValue(true);
    EXPECT_EQ(Label(), "V2");
    EXPECT_EQ(Labels(), (std::vector<std::string>{"V2", "V5"}));
    // The text and the handler both have to accept a record. Of bob's two, V2 has size 10, which
    // is not above 10, so only V5 with 40 is left.
    t.SetOnFilterRecordValue(
        [](TDataSet* ds, bool& accept) { accept = ds->FieldByName("Size")->AsInteger() > 10; });
    EXPECT_EQ(Labels(), (std::vector<std::string>{"V5"}));
    // With the text gone the handler still decides, and sizes 20, 30 and 40 pass.
    t.SetFilter("");
    EXPECT_EQ(Labels(), (std::vector<std::string>{"V3", "V4", "V5"}));
    // The handler stays set but hides nothing while Filtered is off.
    t.SetFilteredValue(false);
    EXPECT_EQ(Labels().size(), 5u);
}

TEST_F(Volumes, FindFirstAndFindNextWalkTheFilterWithoutFiltering) {
    Make();
    t.SetOnFilterRecordValue(
        [](TDataSet* ds, bool& accept) { accept = ds->FieldByName("Owner")->AsString() == "ann"; });
    EXPECT_TRUE(t.FindFirst());
    EXPECT_EQ(Label(), "V1");
    EXPECT_TRUE(t.FindNext());
    EXPECT_EQ(Label(), "V3");
    // V3 is ann's last record; the failed search leaves the table there.
    EXPECT_FALSE(t.FindNext());
    EXPECT_EQ(Label(), "V3");
    EXPECT_TRUE(t.FindLast());
    EXPECT_EQ(Label(), "V3");
    EXPECT_EQ(Labels().size(), 5u);  // unfiltered walks see every record
}

TEST_F(Volumes, AFailingFilterHandlerReachesTheApplicationAndTheWalkGoesOn) {
    Make();
    std::vector<std::string> reported;
    // Application is shared by the whole program, so its handler is saved and put back; the one
    // set here refers to a local list.
    auto saved = Application->OnException;
    Application->OnException = [&](TObject*, const std::exception& e) { reported.push_back(e.what()); };
    // Refuses the record before it raises, so V2 and V5 are left out while the walk carries on to
    // the others.
    t.SetOnFilterRecordValue([](TDataSet* ds, bool& accept) {
        if (ds->FieldByName("Owner")->AsString() == "bob") {
            accept = false;
            throw Exception("bad record");
        }
    });
    t.SetFilteredValue(true);
    EXPECT_EQ(Labels(), (std::vector<std::string>{"V1", "V3", "V4"}));
    Application->OnException = saved;
    EXPECT_FALSE(reported.empty());
    // Only the first report is compared: a filter may be asked about the same record more than
    // once, so their number is left open.
    EXPECT_EQ(reported[0], "bad record");
}

TEST_F(Volumes, UserVersionAndVerifyWorkOnTheClosedTable) {
    Make();
    // Read through the table's own cursor here, and after the Close below through one made for the
    // call.
    EXPECT_EQ(t.GetUserMajorVersion(), 1);
    EXPECT_EQ(t.GetUserMinorVersion(), 0);
    t.Close();
    EXPECT_EQ(t.GetUserMajorVersion(), 1);
    EXPECT_EQ(t.GetUserMinorVersion(), 0);
    int steps = 0;
    t.OnVerifyProgress = [&](TObject* sender, const std::string&, int) {
        EXPECT_EQ(sender, &t);
        ++steps;
    };
    std::vector<std::string> lines;
    t.OnVerifyLog = [&](TObject*, const std::string& line) { lines.push_back(line); };
    EXPECT_TRUE(t.VerifyTable());
    EXPECT_GT(steps, 0);
    // The first and last lines are read next, so the list must not be empty.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines.front().find("started at"), std::string::npos) << lines.front();
    EXPECT_NE(lines.back().find("completed at"), std::string::npos) << lines.back();
    lines.clear();
    t.OnRepairLog = [&](TObject*, const std::string& line) { lines.push_back("repair: " + line); };
    // Rebuilds the index of a sound table; the records must all be there afterwards.
    t.RepairTable(true);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines.back().find("completed at"), std::string::npos) << lines.back();
    EXPECT_TRUE(t.Exists());
    t.Open();
    EXPECT_EQ(t.RecordCount(), 5);
    // A check needs the table closed. Raised gives "(nothing raised)" when the call returns
    // normally, so any other text means an exception.
    EXPECT_NE(Raised([&] { t.VerifyTable(); }), "(nothing raised)");
}

TEST_F(Volumes, RepairAnswersWhetherTheTableIsSoundAfterwards) {
    Make();
    t.Close();
    EXPECT_TRUE(t.RepairTable(false));  // nothing to mend
    // The index header claims 99 records: a check finds the table damaged, a repair mends it.
    {
        // Opened for reading and writing, so the file keeps its contents and only the four bytes
        // of the count are replaced. The block closes the stream, which brings the change to disk
        // before the check.
        std::fstream f(Root.Path() + "/Volumes.IDX", std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(f.good());
        const int32_t count = 99;
        f.seekp(dbengine::IhRecordCount);
        f.write(reinterpret_cast<const char*>(&count), sizeof count);
    }
    EXPECT_FALSE(t.VerifyTable());
    std::vector<std::string> lines;
    t.OnRepairLog = [&](TObject*, const std::string& line) { lines.push_back(line); };
    // True because the table is sound after the repair, although it was damaged before.
    EXPECT_TRUE(t.RepairTable(true));
    EXPECT_FALSE(lines.empty());  // the repair itself is still logged
    EXPECT_TRUE(t.VerifyTable());
    t.Open();
    // The records were never touched: the count is five again and not the 99 written into the
    // index header.
    EXPECT_EQ(t.RecordCount(), 5);
}
