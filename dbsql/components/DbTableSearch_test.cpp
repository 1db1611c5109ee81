// Searching a table and linking it to a master: Locate and Lookup through the current index, a
// lookup clone or a value filter; master/detail links over a catalog's volumes and entries.

#include <gtest/gtest.h>

#include "dbsql/components/DbTable.h"
#include "dbsql/testsupport/DbTestTable.h"
#include "framework/core/SysUtils.h"
#include "framework/data/DataSource.h"

using namespace dbsql;
using namespace framework;
using dbsql::testsupport::Raised;

namespace {

// One row of the entries table, its members in the order of the table's first four fields, since
// the fixture appends them by position. Tag is not among them: the table numbers it itself.
struct TEntry {
    std::string File, Volume, Folder;
    int Size;
};

// A catalog: volumes (Cat_SUM, keyed by CatalogVolumeLabel) and their entries (Cat_CAT, the
// primary key case-insensitive over FileName, VolumeLabel, FolderName; "ByVolumeLabel" over
// VolumeLabel, FileName; "ByTag" over the auto-increment Tag).
struct Catalog : dbsql::testsupport::SessionFixture {
    // Members are destroyed in reverse order, so both data sources go before the tables they point
    // to, and entries goes before volumes. A test that links entries to a master therefore clears
    // the link while volumeSource still exists.
    TDbTable volumes, entries;
    TDataSource volumeSource, entrySource;
    // The rows are neither in key order nor in one letter case, so a test can tell index order
    // from insertion order. They get Tag 1 to 5 as listed: abz.txt is 1, ABA.TXT 2, abc.doc 3,
    // x.txt 4 and b.txt 5. Some folder names hold "*", "%" and a quote, which a search must be
    // able to take as plain characters.
    const std::vector<TEntry> rows = {
        {"abz.txt", "DISK1", "\\abc\\", 10},      {"ABA.TXT", "DISK2", "\\docs\\", 20},
        {"abc.doc", "DISK1", "\\it's 50%*]", 30}, {"x.txt", "DISK2", "\\ab*", 40},
        {"b.txt", "DISK1", "\\abd\\", 50},
    };

    // The session must be set up before either table is used. Each table is then defined, created
    // while closed, opened and filled, and left on its first record.
    void SetUp() override {
        SessionFixture::SetUp();
        volumes.SetDatabaseName("D:\\");
        volumes.SetTableName("Cat_SUM");
        volumes.FieldDefs.Add("CatalogVolumeLabel", ftString, 11, true);
        volumes.FieldDefs.Add("DateFirstCataloged", ftDate, 0, false);
        volumes.IndexDefs.Add("", "CatalogVolumeLabel", ixPrimary | ixUnique);
        volumes.CreateTable();
        volumes.Open();
        volumes.AppendRecord({Variant("DISK1"), Variant::FromDateTime(EncodeDate(2001, 2, 3))});
        volumes.AppendRecord({Variant("DISK2"), Variant::FromDateTime(EncodeDate(2004, 5, 6))});
        // DISK3 has no date and no entries: it serves the search for a null value and the master
        // record whose detail is empty.
        volumes.AppendRecord({Variant("DISK3"), Variant()});
        volumes.First();

        entries.SetDatabaseName("D:\\");
        entries.SetTableName("Cat_CAT");
        entries.FieldDefs.Add("FileName", ftString, 12, true);
        entries.FieldDefs.Add("VolumeLabel", ftString, 11, false);
        entries.FieldDefs.Add("FolderName", ftString, 40, false);
        entries.FieldDefs.Add("FileSize", ftInteger, 0, false);
        entries.FieldDefs.Add("Tag", ftAutoInc, 0, false);
        // FileName leads the primary key, so only searches that start with FileName can use the
        // primary order; the two indexes below serve VolumeLabel and Tag.
        entries.IndexDefs.Add("", "FileName;VolumeLabel;FolderName",
                              ixPrimary | ixUnique | ixCaseInsensitive);
        entries.IndexDefs.Add("ByVolumeLabel", "VolumeLabel;FileName", ixCaseInsensitive);
        entries.IndexDefs.Add("ByTag", "Tag", ixUnique);
        entries.CreateTable();
        entries.Open();
        // Four values for five fields: Tag is left out and counts up by itself.
        for (const TEntry& e : rows)
            entries.AppendRecord({Variant(e.File), Variant(e.Volume), Variant(e.Folder), Variant(e.Size)});
        entries.First();
        volumeSource.SetDataSet(&volumes);
        entrySource.SetDataSet(&entries);
    }
    std::string File() { return entries.FieldByName("FileName")->AsString(); }
    // Walks the whole table from its first record and so gives up the current position; a test
    // that needs a certain record has to move there again afterwards.
    std::vector<std::string> Files() {
        std::vector<std::string> out;
        for (entries.First(); !entries.Eof(); entries.Next()) out.push_back(File());
        return out;
    }
};

}  // namespace

TEST_F(Catalog, LocateFindsThroughTheIndexTheLookupCloneOrAValueFilter) {
    // Primary order: ABA.TXT, abc.doc, abz.txt, b.txt, x.txt.
    struct Case {
        // Several fields are separated by semicolons.
        std::string fields;
        // A single value, or an array with one value for each field; the Tag case shows that an
        // array of one works for one field too.
        Variant values;
        TLocateOptions options;
        std::string found;  // "" when nothing is found
    } cases[] = {
        // The current (case-insensitive) index: the first match in index order.
        {"FileName", Variant("ab"), loCaseInsensitive | loPartialKey, "ABA.TXT"},
        {"FileName", Variant("B.TXT"), loCaseInsensitive, "b.txt"},
        {"FileName", Variant("ab"), loCaseInsensitive, ""},
        {"FileName", Variant("ABZ*"), loCaseInsensitive | loPartialKey, "abz.txt"},
        {"FileName", Variant("*"), loCaseInsensitive | loPartialKey, "ABA.TXT"},
        // Case-sensitive on a case-insensitive index: a value filter in the current order.
        {"FileName", Variant("ab*"), loPartialKey, "abc.doc"},
        {"FileName", Variant("ABA.txt"), 0, ""},
        // A field no index leads: the value filter, current order.
        {"FolderName", Variant("\\ab*"), loPartialKey, "abz.txt"},
        {"FolderName", Variant("\\AB"), loPartialKey | loCaseInsensitive, "abz.txt"},
        {"FolderName", Variant("\\ab*"), 0, "x.txt"},  // without loPartialKey "*" is a character
        {"FolderName", Variant("\\it's 50%*]"), 0, "abc.doc"},
        {"FolderName", Variant("\\it's"), 0, ""},
        {"FileSize", Variant(40), 0, "x.txt"},
        // Through the clone ordered by "ByVolumeLabel" (leading fields) and by "ByTag".
        {"VolumeLabel;FileName", VarArrayOf({Variant("disk1"), Variant("B.TXT")}), loCaseInsensitive,
         "b.txt"},
        {"VolumeLabel", Variant("DISK2"), loCaseInsensitive, "ABA.TXT"},
        {"Tag", VarArrayOf({Variant(3)}), 0, "abc.doc"},
        {"Tag", Variant(9), 0, ""},
    };
    // Each search starts on x.txt, the last record, so a match in front of it is found only if the
    // search does not merely go forward from the current record.
    for (const Case& c : cases) {
        entries.Last();
        int after = 0;
        // The handler holds a reference to a counter that lives for one pass of the loop, so it is
        // taken off right after Locate, which also keeps the later Next out of the count.
        entries.AfterScroll = [&](TDataSet*) { ++after; };
        bool found = entries.Locate(c.fields, c.values, c.options);
        entries.AfterScroll = nullptr;
        EXPECT_EQ(found, !c.found.empty()) << c.fields << " " << c.values.AsString();
        // A failed Locate has to leave the table on x.txt, where it started.
        EXPECT_EQ(File(), c.found.empty() ? "x.txt" : c.found) << c.fields;
        // A successful search scrolls once, a failed one not at all.
        EXPECT_EQ(after, found ? 1 : 0) << c.fields;
        entries.Next();  // the cursor stands where the dataset does
        // Only x.txt has no record after it. After a match on abz.txt, Next reaches b.txt and Eof
        // stays false; after a failed search it runs off the end.
        EXPECT_EQ(entries.Eof(), c.found.empty() || c.found == "x.txt") << c.fields;
    }
    // An unknown field raises instead of answering false, so it cannot be mistaken for a value
    // that was not found.
    EXPECT_EQ(Raised([&] { entries.Locate("Missing", Variant(1), 0); }), "Field 'Missing' not found");
}

TEST_F(Catalog, LookupAnswersWithoutMovingTheDataset) {
    entries.Next();
    entries.Next();
    ASSERT_EQ(File(), "abz.txt");
    EXPECT_EQ(entries.Lookup("FileName", Variant("x.txt"), "FolderName").AsString(), "\\ab*");
    EXPECT_EQ(File(), "abz.txt");
    // Several result fields come back as one array, in the order they are named.
    Variant both = entries.Lookup("Tag", Variant(2), "FileName;FileSize");
    ASSERT_TRUE(both.IsArray());
    EXPECT_EQ(both[0].AsString(), "ABA.TXT");
    EXPECT_EQ(both[1].AsInteger(), 20);
    // No match gives Null rather than an exception.
    EXPECT_TRUE(entries.Lookup("FolderName", Variant("none"), "FileName").IsNull());
    EXPECT_EQ(File(), "abz.txt");
    // The next record after abz.txt is b.txt, so the searches moved neither the shown record nor
    // the place Next goes on from.
    entries.Next();
    EXPECT_EQ(File(), "b.txt");
    // A date through the value filter: the volume of 3 February 2001.
    EXPECT_EQ(
        volumes
            .Lookup("DateFirstCataloged", Variant::FromDateTime(EncodeDate(2001, 2, 3)), "CatalogVolumeLabel")
            .AsString(),
        "DISK1");
    // A null value matches the record whose field is null, here DISK3.
    EXPECT_EQ(volumes.Lookup("DateFirstCataloged", Variant(), "CatalogVolumeLabel").AsString(), "DISK3");
}

TEST_F(Catalog, SettingFilteredAlwaysGoesToTheFirstRecord) {
    // Of the five sizes 10, 20, 30, 40 and 50, only the 10 of abz.txt is hidden.
    entries.SetFilter("FileSize > 15");
    entries.Last();
    entries.SetFilteredValue(true);
    EXPECT_EQ(File(), "ABA.TXT");
    entries.Next();
    // The filter is already on, yet setting it again still returns to the first shown record.
    entries.SetFilteredValue(true);
    EXPECT_EQ(File(), "ABA.TXT");
    EXPECT_EQ(Files(), (std::vector<std::string>{"ABA.TXT", "abc.doc", "b.txt", "x.txt"}));
    EXPECT_TRUE(entries.Locate("FolderName", Variant("\\ab*"), 0));
    EXPECT_EQ(File(), "x.txt");
    // abz.txt has this folder but is hidden by the filter.
    EXPECT_FALSE(entries.Locate("FolderName", Variant("\\abc\\"), 0))
        << "a value filter walks what the filter shows";
}

// A key search lands only on records the filter shows: a nearest search passes over hidden ones to
// the next shown record (else the prior one), an exact one does not find a hidden record and stays.
TEST_F(Catalog, KeySearchesKeepToTheRecordsAFilterShows) {
    // Primary order: ABA.TXT, abc.doc, abz.txt, b.txt, x.txt; shown: the ones on DISK1.
    entries.SetOnFilterRecordValue(
        [](TDataSet* Set, bool& Accept) { Accept = Set->FieldByName("VolumeLabel")->AsString() == "DISK1"; });
    // The same searches run with a handler first and then with a filter expression, since both
    // must hide the same records.
    for (bool expression : {false, true}) {
        if (expression) {
            entries.SetOnFilterRecordValue(nullptr);
            entries.SetFilter("VolumeLabel = 'DISK1'");
        }
        entries.SetFilteredValue(true);
        ASSERT_EQ(Files(), (std::vector<std::string>{"abc.doc", "abz.txt", "b.txt"})) << expression;
        struct Case {
            const char* Key;
            const char* Nearest;
        };
        // "A" comes nearest to ABA.TXT, which is hidden, so the search goes on to abc.doc. After
        // "C" only the hidden x.txt follows, so it steps back to b.txt.
        for (const Case& c : {Case{"A", "abc.doc"}, Case{"ABA", "abc.doc"}, Case{"ABZ", "abz.txt"},
                              Case{"B.TXT", "b.txt"}, Case{"C", "b.txt"}, Case{"X", "b.txt"}}) {
            entries.First();
            entries.FindNearest({Variant(c.Key)});
            EXPECT_EQ(File(), c.Nearest) << c.Key << (expression ? " (expression)" : "");
        }
        entries.Last();
        // All three key fields are given, so the key names exactly one record, which exists but is
        // on DISK2.
        EXPECT_FALSE(entries.FindKey({Variant("ABA.TXT"), Variant("DISK2"), Variant("\\docs\\")}));
        EXPECT_EQ(File(), "b.txt") << "a hidden record is not found and the table stays";
        EXPECT_TRUE(entries.FindKey({Variant("abz.txt"), Variant("DISK1"), Variant("\\abc\\")}));
        EXPECT_EQ(File(), "abz.txt");
        entries.SetFilteredValue(false);
    }
    entries.SetFilter("");
}

TEST_F(Catalog, DetailShowsTheMastersVolumeAndFollowsItsScrolling) {
    // No index is named, so the table picks the one led by VolumeLabel, "ByVolumeLabel"; FileName
    // is its second field and orders the entries within a volume.
    entries.SetIndexFieldNames("VolumeLabel");
    entries.SetMasterFields("CatalogVolumeLabel");
    // The master stands on DISK1, and the link takes effect as soon as the source is set.
    entries.SetMasterSource(&volumeSource);
    EXPECT_EQ(Files(), (std::vector<std::string>{"abc.doc", "abz.txt", "b.txt"}));
    volumes.Next();
    EXPECT_FALSE(entries.Modified()) << "the link values are written to a key, not to the record";
    EXPECT_EQ(Files(), (std::vector<std::string>{"ABA.TXT", "x.txt"}));
    volumes.Next();
    EXPECT_TRUE(entries.IsEmpty());

    // A new entry takes the master's volume.
    entries.Append();
    entries.FieldByName("FileName")->SetAsString("new.txt");
    EXPECT_EQ(entries.FieldByName("VolumeLabel")->AsString(), "DISK3");
    entries.Post();
    EXPECT_EQ(Files(), (std::vector<std::string>{"new.txt"}));

    std::vector<TField*> master, detail;
    // The two lists can differ in length: the master has one link field, while the detail gives
    // both fields of its index.
    entries.GetDetailLinkFields(master, detail);
    ASSERT_EQ(master.size(), 1u);
    EXPECT_EQ(master[0]->FieldName, "CatalogVolumeLabel");
    ASSERT_EQ(detail.size(), 2u);
    EXPECT_EQ(detail[0]->FieldName, "VolumeLabel");

    // The five entries of the fixture and new.txt make six.
    volumes.Close();
    EXPECT_EQ(Files().size(), 6u) << "without an active master the range goes";
    entries.SetMasterSource(nullptr);
}

TEST_F(Catalog, ACircularLinkIsRefused) {
    entries.SetIndexFieldNames("VolumeLabel");
    entries.SetMasterFields("CatalogVolumeLabel");
    entries.SetMasterSource(&volumeSource);
    volumes.SetMasterFields("VolumeLabel");
    // entries already follows volumes, so this would close a loop of two tables.
    EXPECT_EQ(Raised([&] { volumes.SetMasterSource(&entrySource); }), "Circular data links are not allowed.");
    // The shortest loop, a table that is its own master, is refused as well.
    EXPECT_EQ(Raised([&] { volumes.SetMasterSource(&volumeSource); }),
              "Circular data links are not allowed.");
    // The check comes before the link is set, so a refused source leaves none behind.
    EXPECT_EQ(volumes.MasterSource(), nullptr);
    entries.SetMasterSource(nullptr);
}

TEST_F(Catalog, GotoCurrentMovesOntoTheOtherTablesRecord) {
    TDbTable other;
    other.SetDatabaseName("D:\\");
    other.SetTableName("Cat_CAT");
    other.SetIndexName("ByTag");
    other.Open();
    other.Last();
    // The two tables may be on different indexes: the other is last by Tag, 5, which is b.txt,
    // while this one stays in primary order.
    entries.GotoCurrent(&other);
    EXPECT_EQ(File(), "b.txt");
    EXPECT_EQ(Raised([&] { entries.GotoCurrent(&volumes); }),
              "Source and destination tables are incompatible.");
}
