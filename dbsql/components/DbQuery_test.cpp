// The query component: preparing and unpreparing, opening a SELECT, parameters, progress and the
// master/detail path.

#include "dbsql/components/DbQuery.h"

#include <gtest/gtest.h>

#include "dbengine/util/EngineError.h"
#include "dbsql/components/DbTable.h"
#include "dbsql/sql/QueryStatement.h"
#include "dbsql/testsupport/DbTestTable.h"
#include "framework/core/Filer.h"

using namespace dbsql;
using namespace framework;
using dbsql::testsupport::Raised;

namespace {

// Disks (Label string 11 key, Tag integer) and Files (Name string 20, FTag integer, Size
// integer) in D:\.
struct Queries : dbsql::testsupport::SessionFixture {
    void SetUp() override {
        SessionFixture::SetUp();
        testsupport::CreateTestTable(
            "D:\\", "Disks", {{"Label", dbengine::fldString, 0, 11}, {"Tag", dbengine::fldInteger}}, 1);
        testsupport::CreateTestTable("D:\\", "Files",
                                     {{"Name", dbengine::fldString, 0, 20},
                                      {"FTag", dbengine::fldInteger},
                                      {"Size", dbengine::fldInteger}},
                                     0);
        TDbTable disks;
        disks.SetDatabaseName("D:\\");
        disks.SetTableName("Disks");
        disks.Open();
        // Added against the key order: the key on Label puts "ARCHIVE" before "BACKUP", which the
        // master/detail test relies on.
        disks.AppendRecord({Variant("BACKUP"), Variant(1)});
        disks.AppendRecord({Variant("ARCHIVE"), Variant(2)});
        disks.Close();
        TDbTable files;
        files.SetDatabaseName("D:\\");
        files.SetTableName("Files");
        files.Open();
        const char* names[] = {"b.txt", "a.txt", "c.txt", "d.txt"};
        const int tags[] = {1, 1, 2, 2};
        // The rows are b.txt (tag 1, size 0), a.txt (1, 10), c.txt (2, 20) and d.txt (2, 30). The
        // table has no key, so unsorted results come in this order, and b.txt before a.txt shows
        // whether a sort took place.
        for (int i = 0; i < 4; ++i)
            files.AppendRecord({Variant(names[i]), Variant(tags[i]), Variant(i * 10)});
        files.Close();
    }

    // Reads the whole dataset and leaves it at the end, so a test that edits afterwards must call
    // First again.
    static std::vector<std::string> Column(TDataSet& d, const std::string& field) {
        std::vector<std::string> values;
        d.First();
        while (!d.Eof()) {
            values.push_back(d.FieldByName(field)->AsString());
            d.Next();
        }
        return values;
    }
};

TEST_F(Queries, ASelectOpensOnItsResultAndTheStatementGoesWithTheClose) {
    TDbQuery q;
    q.SetDatabaseName("D:\\");
    q.SetSQL("Select * From \"Files\" Where FTag = 2 Order By Name Desc");
    q.Open();
    EXPECT_EQ(Column(q, "Name"), (std::vector<std::string>{"d.txt", "c.txt"}));
    // For a SELECT this is the number of rows in the result.
    EXPECT_EQ(q.RowsAffected(), 2);
    EXPECT_TRUE(q.Prepared());
    q.Close();
    // Prepared only by the open: unprepared with it, the database given back.
    EXPECT_FALSE(q.Prepared());
    EXPECT_EQ(q.DBFlags(), 0);
    // ExecuteStatement leaves a SELECT open.
    q.ExecuteStatement();
    EXPECT_TRUE(q.Active());
    EXPECT_EQ(q.RecordCount(), 2);
    q.Close();
    EXPECT_EQ(q.DBFlags(), 0);
}

TEST_F(Queries, TheReportJoinReadsRowsOfBothTablesOrdered) {
    TDbQuery q;
    q.SetDatabaseName("D:\\");
    // Files with tag 1 meet "BACKUP" and those with tag 2 meet "ARCHIVE", so each file finds
    // exactly one disk.
    q.SetSQL("Select * From \"Files\", \"Disks\" Where (FTag = Tag) Order By Name ASC NOCASE");
    q.Open();
    EXPECT_EQ(Column(q, "Name"), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt"}));
    EXPECT_EQ(Column(q, "Label"), (std::vector<std::string>{"BACKUP", "BACKUP", "ARCHIVE", "ARCHIVE"}));
}

TEST_F(Queries, ALiveResultIsEditedInItsTable) {
    TDbQuery q;
    q.SetDatabaseName("D:\\");
    // Must be set before the open, since the statement takes the value over when it is prepared.
    q.SetRequestLive(true);
    q.SetSQL("Select * From \"Files\" Where FTag = 1");
    q.Open();
    EXPECT_TRUE(q.Statement()->LiveResult);
    EXPECT_TRUE(q.CanModify());
    EXPECT_EQ(q.RecordCount(), 2);
    q.First();
    q.Edit();
    q.FieldByName("Size")->SetAsInteger(99);
    q.Post();
    q.Close();
    // The second query reads without a live result, so finding 99 shows that the edit reached the
    // table itself.
    q.SetRequestLive(false);
    q.SetSQL("Select Size From \"Files\" Where Size = 99");
    q.Open();
    EXPECT_EQ(q.RecordCount(), 1);
}

TEST_F(Queries, ALiveResultOfTheFirstColumnsFiltersOnTheLaterOnes) {
    TDbQuery q;
    q.SetDatabaseName("D:\\");
    q.SetRequestLive(true);
    // Size is tested by the condition but is no column of the result. Sizes 20 and 30 pass, which
    // are c.txt and d.txt.
    q.SetSQL("Select Name From \"Files\" Where Size > 15");
    q.Open();
    EXPECT_TRUE(q.Statement()->LiveResult);
    EXPECT_EQ(Column(q, "Name"), (std::vector<std::string>{"c.txt", "d.txt"}));
    q.Close();
    // Sizes 0 and 10 with tag 1 pass, and the rows come in table order.
    q.SetSQL("Select Name, FTag From \"Files\" Where Size < 15 And FTag = 1");
    q.Open();
    EXPECT_EQ(Column(q, "Name"), (std::vector<std::string>{"b.txt", "a.txt"}));
    // An edit of a chosen column lands in the table; the row still meets the condition.
    q.First();
    q.Edit();
    q.FieldByName("Name")->SetAsString("z.txt");
    q.Post();
    // Nothing sorts this result, so the renamed row keeps its place.
    EXPECT_EQ(Column(q, "Name"), (std::vector<std::string>{"z.txt", "a.txt"}));
    q.Close();
}

TEST_F(Queries, ALiveResultOfChosenAndComputedColumnsIsEditedInItsTable) {
    TDbQuery q;
    q.SetDatabaseName("D:\\");
    q.SetRequestLive(true);
    // The columns stand in another order than in the table, and Next is computed: sizes 20 and 30
    // give 21 and 31.
    q.SetSQL("Select Size, Name, Size + 1 As Next From \"Files\" Where FTag = 2");
    q.Open();
    EXPECT_TRUE(q.Statement()->LiveResult);
    EXPECT_TRUE(q.CanModify());
    EXPECT_EQ(q.FieldCount(), 3);
    EXPECT_EQ(Column(q, "Next"), (std::vector<std::string>{"21", "31"}));
    q.First();
    q.Edit();
    q.FieldByName("Size")->SetAsInteger(25);
    // A computed column has no place in the table to store a value. The refusal leaves the edit
    // going, so the new Size can still be posted.
    EXPECT_EQ(Raised([&] { q.FieldByName("Next")->SetAsInteger(7); }), "Field Next cannot be modified.");
    q.Post();
    // Computed again from the posted size: 25 + 1.
    EXPECT_EQ(q.FieldByName("Next")->AsString(), "26");
    // FTag is not in the result and so can't be set. The new row gets no tag, fails the condition
    // FTag = 2, and shows up only when the whole table is read below.
    q.Append();
    q.FieldByName("Name")->SetAsString("e.txt");
    q.FieldByName("Size")->SetAsInteger(50);
    q.Post();
    // Filters of the dataset name the result's columns, wherever they lie in the table.
    q.SetFilter("Next > 30 And Name <> 'x.txt'");
    q.SetFilteredValue(true);
    // After the edit Next is 26 for c.txt and 31 for d.txt, so only d.txt passes.
    EXPECT_EQ(Column(q, "Name"), (std::vector<std::string>{"d.txt"}));
    q.First();
    q.Delete();
    EXPECT_EQ(q.RecordCount(), 0);
    q.SetFilteredValue(false);
    q.SetFilter("");
    q.Close();
    q.SetRequestLive(false);
    q.SetSQL("Select Name, FTag, Size From \"Files\"");
    q.Open();
    // d.txt is gone from the table and e.txt is there, with an empty FTag.
    EXPECT_EQ(Column(q, "Name"), (std::vector<std::string>{"b.txt", "a.txt", "c.txt", "e.txt"}));
    EXPECT_EQ(Column(q, "FTag"), (std::vector<std::string>{"1", "1", "2", ""}));
    EXPECT_EQ(Column(q, "Size"), (std::vector<std::string>{"0", "10", "25", "50"}));
}

TEST_F(Queries, TheCounterOfAnAverageIsNoField) {
    TDbQuery q;
    q.SetDatabaseName("D:\\");
    q.SetSQL("Select FTag, Avg(Size) As Mean From \"Files\" Group By FTag");
    q.Open();
    // Only the two chosen columns are fields, although an average also needs a count. The means
    // are (0 + 10) / 2 = 5 and (20 + 30) / 2 = 25.
    EXPECT_EQ(q.FieldCount(), 2);
    EXPECT_EQ(Column(q, "Mean"), (std::vector<std::string>{"5", "25"}));
}

TEST_F(Queries, PreparingNeedsATextAndASyntaxErrorUnprepares) {
    TDbQuery q;
    q.SetDatabaseName("D:\\");
    q.SetSQL("S");
    // One character is below the two that SetPrepared asks for.
    EXPECT_EQ(Raised([&] { q.Prepare(); }), "No SQL statement available");
    q.SetSQL("");
    // An empty list is caught in ExecuteQuery, before any preparing.
    EXPECT_EQ(Raised([&] { q.ExecuteStatement(); }), "No SQL statement available");
    q.SetSQL("Select * Fron \"Files\"");
    // Only the fact of an error is checked, not its wording.
    EXPECT_NE(Raised([&] { q.Prepare(); }), "(nothing raised)");
    EXPECT_FALSE(q.Prepared());
    q.SetSQL("Select * From \"Files\"");
    q.Prepare();
    EXPECT_TRUE(q.Prepared());
    // Kept to compare by address: the same pointer further down means that SetSQL left the
    // statement alone.
    TQueryStatement* statement = q.Statement();
    // The same text again changes nothing; another one unprepares.
    q.SetSQL("Select * From \"Files\"");
    EXPECT_EQ(q.Statement(), statement);
    q.Open();
    // The close gives up dbfOpened while dbfPrepared remains, so ClearReason keeps the statement.
    q.Close();
    EXPECT_TRUE(q.Prepared());  // prepared by Prepare, it stays prepared
    q.SetSQL("Select Name From \"Files\"");
    EXPECT_FALSE(q.Prepared());
    // A changed row limit reaches the prepared statement.
    q.Prepare();
    q.SetMaxRowCount(3);
    EXPECT_EQ(q.Statement()->MasterQuery->MaxRowCount, 3);
    q.Open();
    // The table has 4 rows, and the limit set after preparing stops at 3.
    EXPECT_EQ(q.RecordCount(), 3);
    q.Close();
    q.Unprepare();
    EXPECT_EQ(q.DBFlags(), 0);
}

TEST_F(Queries, AnAbortFromOnQueryProgressOpensWithTheRowsSoFar) {
    TDbQuery q;
    q.SetDatabaseName("D:\\");
    q.SetSQL("Select Name From \"Files\" Order By Name");
    std::vector<int> reported;
    // Assigned before the open, because Execute connects the handler when the statement runs.
    q.OnQueryProgress = [&](TObject*, uint16_t percent, bool& abort) {
        reported.push_back(percent);
        abort = percent >= 75;
    };
    q.Open();
    // The first two rows in table order are b.txt and a.txt. The result holds just these, and it
    // is still sorted after the abort.
    EXPECT_EQ(Column(q, "Name"), (std::vector<std::string>{"a.txt", "b.txt"}));
    ASSERT_FALSE(reported.empty());
}

TEST_F(Queries, ParametersArePassedByTypeAndBlanksAreNull) {
    TDbQuery q;
    q.SetDatabaseName("D:\\");
    q.SetSQL("Select Name From \"Files\" Where FTag = :tag Or Name = :name");
    ASSERT_EQ(q.Params().Count(), 2);
    q.Params().ParamByName("tag")->SetAsInteger(2);
    // The blanks are trimmed to nothing and passed as NULL, which equals no name. Only the
    // condition on the tag finds rows.
    q.Params().ParamByName("name")->SetAsString("   ");
    q.Open();
    EXPECT_EQ(Column(q, "Name"), (std::vector<std::string>{"c.txt", "d.txt"}));
    q.Close();
    // Clear takes the value but leaves the type, so the parameter goes as NULL and raises no
    // error.
    q.Params().ParamByName("tag")->Clear();
    q.Params().ParamByName("name")->SetAsString("a.txt");
    q.Open();
    EXPECT_EQ(Column(q, "Name"), (std::vector<std::string>{"a.txt"}));
    q.Close();
    // A long text goes as a BLOB; a parameter without a type has no value.
    TParam longText("x");
    // The two lengths sit on either side of the limit: 251 characters go as a BLOB, 250 still as a
    // string.
    longText.SetAsString(std::string(251, 'x'));
    EXPECT_EQ(ParamEngineType(longText), dbengine::fldBlob);
    EXPECT_EQ(ParamDataSize(longText), static_cast<int>(BlobParamSize));
    TParam shortText("y");
    shortText.SetAsString(std::string(250, 'x'));
    EXPECT_EQ(ParamEngineType(shortText), dbengine::fldString);
    // Without a type the engine type is 0, and Execute refuses the parameter.
    q.Params().ParamByName("tag")->DataType = ftUnknown;
    EXPECT_EQ(Raised([&] { q.Open(); }), "No value for parameter 'tag'");
}

TEST_F(Queries, ADetailQueryFollowsItsMaster) {
    TDbTable disks;
    disks.SetDatabaseName("D:\\");
    disks.SetTableName("Disks");
    TDataSource source;
    source.SetDataSet(&disks);
    TDbQuery q;
    q.SetDatabaseName("D:\\");
    q.SetSQL("Select Name From \"Files\" Where FTag = :Tag Order By Name");
    q.SetDataSource(&source);
    // The master is opened first so that the query finds a value for Tag in its current record.
    disks.Open();  // in key order: ARCHIVE (2), BACKUP (1)
    q.Open();
    EXPECT_EQ(Column(q, "Name"), (std::vector<std::string>{"c.txt", "d.txt"}));
    // The move alone runs the query again through the data link; the test neither closes nor opens
    // it.
    disks.Next();
    EXPECT_EQ(Column(q, "Name"), (std::vector<std::string>{"a.txt", "b.txt"}));
    // A source whose dataset follows this query closes a circle.
    TDataSource own;
    own.SetDataSet(&q);
    TDbQuery other;
    other.SetDataSource(&own);
    TDataSource others;
    others.SetDataSet(&other);
    // The dataset of own is q itself, so the first step finds the circle. Through others it takes
    // two: others leads to other, whose source is own, and that leads to q.
    EXPECT_EQ(Raised([&] { q.SetDataSource(&own); }), "Circular data links are not allowed.");
    EXPECT_EQ(Raised([&] { q.SetDataSource(&others); }), "Circular data links are not allowed.");
    q.Close();
    disks.Close();
}

}  // namespace

// Kept with a form: the parameters with their types and values, and data bytes that are only kept
// to be written back. A text set while the form loads leaves the parameters to the stored ones.
TEST_F(Queries, AFormKeepsTheParametersAndTheDataBytes) {
    const std::string sql = "Select Name From \"Files\" Where FTag = :tag Or Name = :name Order By Name";
    TDbQuery stored;
    stored.SetSQL(sql);
    stored.Params().ParamByName("tag")->SetAsInteger(2);
    // Given a type but no value, to show that the form keeps the one without the other.
    stored.Params().ParamByName("name")->DataType = ftString;
    TMemoryStream form;
    {
        TWriter writer(&form);
        writer.WriteRootComponent(&stored);
    }

    TDbQuery loaded;
    loaded.SetDatabaseName("D:\\");
    // Puts the query into the loading state, in which SetSQL derives the statement text but
    // creates no parameters. They must come from the form alone.
    loaded.Loading();
    loaded.SetSQL(sql);
    EXPECT_EQ(loaded.Params().Count(), 0);
    form.SetPosition(0);
    {
        TReader reader(&form);
        reader.ReadRootComponent(&loaded);
    }
    ASSERT_EQ(loaded.Params().Count(), 2);
    EXPECT_EQ(loaded.Params()[0]->DataType, ftInteger);
    EXPECT_EQ(loaded.Params()[0]->AsInteger(), 2);
    EXPECT_EQ(loaded.Params()[1]->Name, "name");
    EXPECT_EQ(loaded.Params()[1]->DataType, ftString);
    EXPECT_TRUE(loaded.Params()[1]->IsNull());
    EXPECT_EQ(loaded.Params()[1]->ParamType, ptInput);
    // Tag is 2 and name is null, so the stored parameters find c.txt and d.txt without being set
    // again.
    loaded.Open();
    EXPECT_EQ(Column(loaded, "Name"), (std::vector<std::string>{"c.txt", "d.txt"}));
    loaded.Close();

    // Data bytes from a form are written back as they came, until the text changes.
    const std::string bytes("\x01\x00\xffkept", 7);
    TMemoryStream withData;
    {
        TWriter writer(&withData);
        // The form is written by hand: signature, class name, empty component name, one property,
        // then the ends of the property list and of the child list.
        writer.WriteSignature();
        writer.WriteStr("TDbQuery");
        writer.WriteStr("");
        writer.DefineBinaryProperty(
            "Data", {}, [&](TStream* s) { s->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size())); },
            true);
        writer.WriteListEnd();
        writer.WriteListEnd();
    }
    auto written = [](TDbQuery& q) {
        TMemoryStream out;
        {
            TWriter writer(&out);
            writer.WriteRootComponent(&q);
        }
        return std::string(static_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
    };
    TDbQuery kept;
    // A query that has read no data writes no "Data" property at all.
    EXPECT_EQ(written(kept).find("Data"), std::string::npos);
    withData.SetPosition(0);
    {
        TReader reader(&withData);
        reader.ReadRootComponent(&kept);
    }
    // The whole form is compared, so the test also fails if the query writes anything besides the
    // kept bytes.
    EXPECT_EQ(written(kept),
              std::string(static_cast<const char*>(withData.Memory()), static_cast<size_t>(withData.Size())));
    // The change of text discards the bytes, and the property vanishes from the form.
    kept.SetSQL("Select * From \"Files\"");
    EXPECT_EQ(written(kept).find("Data"), std::string::npos);
}

// A damaged parameter list raises the reader's error and leaves the parameters as they were.
TEST_F(Queries, ADamagedParameterListRaisesAReadError) {
    TDbQuery q;
    q.SetSQL("Select * From \"Files\" Where FTag = :tag");
    TMemoryStream form;
    {
        TWriter writer(&form);
        writer.WriteSignature();
        writer.WriteStr("TDbQuery");
        writer.WriteStr("");
        writer.DefineProperty(
            "ParamData", {},
            [](TWriter* w) {
                w->WriteValue(vaCollection);
                w->WriteListBegin();
                w->WriteStr("DataType");
                // No field type has this name, so FieldTypeOfIdent raises while the item is still
                // being read.
                w->WriteIdent("ftNoSuchType");
                // Four ends follow: of the item, of the collection, of the property list and of
                // the child list.
                w->WriteListEnd();
                w->WriteListEnd();
            },
            true);
        writer.WriteListEnd();
        writer.WriteListEnd();
    }
    form.SetPosition(0);
    TReader reader(&form);
    EXPECT_EQ(Raised([&] { reader.ReadRootComponent(&q); }), "Invalid property value");
    // The error came before the list that was read could be assigned, so the parameter parsed from
    // the text is still there.
    ASSERT_EQ(q.Params().Count(), 1);
    EXPECT_EQ(q.Params()[0]->Name, "tag");
}
