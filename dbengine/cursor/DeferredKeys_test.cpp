// A scratch table's primary index built in one pass after its inserts (DeferPrimaryKeys): the same
// inserts are refused as repeats, and every reader finds the index as the one built key by key.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/testsupport/Descriptors.h"
#include "dbengine/testsupport/TableFixture.h"
#include "dbengine/util/Coding.h"
#include "dbengine/util/EngineError.h"

namespace dbengine {
namespace {

using testsupport::Field;
using testsupport::Index;

class DeferredKeysTest : public testsupport::TableFixture {
protected:
    // FileName, FolderName, ArchiveID and Size; the primary index (the three names) unique and
    // case-blind, as a cataloguing run's work table has it.
    static TTableDefinition Definition(uint8_t compression, bool secondary = false) {
        TTableDefinition def;
        def.Fields = {Field(1, "FileName", fldString, 30), Field(2, "FolderName", fldString, 20),
                      Field(3, "ArchiveID", fldString, 8), Field(4, "Size", fldInteger)};
        def.PrimaryIndex = Index("", {1, 2, 3}, true);
        def.PrimaryIndex.CaseInsensitive = 1;
        def.PrimaryIndex.Compression = compression;
        if (secondary) def.SecondaryIndexes = {Index("BySize", {4})};
        return def;
    }

    std::unique_ptr<TDataCursor> Create(const std::string& name, const TTableDefinition& def,
                                        bool scratch = true) {
        {
            TDataCursor creator(Database);
            creator.SetTableName(name);
            creator.SetExclusive(true);
            creator.CreateTable(def, false, false);
        }
        auto c = std::make_unique<TDataCursor>(Database);
        c->SetTableName(name);
        c->SetExclusive(true);
        c->SetScratch(scratch);
        c->OpenCursor();
        return c;
    }

    struct TEntry {
        std::string File, Folder, Archive;
        bool NullFolder = false;
    };

    static std::vector<uint8_t> Row(TDataCursor& c, const TEntry& e, int32_t size) {
        std::vector<uint8_t> b(c.GetRecordSize());
        c.InitRecord(b.data());
        const auto put = [&](uint16_t field, const std::string& text) {
            uint8_t v[40] = {};
            std::memcpy(v, text.data(), text.size());
            c.PutField(field, b.data(), v, false, false);
        };
        put(1, e.File);
        if (!e.NullFolder) put(2, e.Folder);
        if (!e.Archive.empty()) put(3, e.Archive);
        uint8_t v[8] = {};
        PutInt32(v, size);
        c.PutField(4, b.data(), v, false, false);
        return b;
    }

    // Inserts the entry; whether the table refused it as a repeated key.
    static bool Refused(TDataCursor& c, const TEntry& e, int32_t size) {
        std::vector<uint8_t> b = Row(c, e, size);
        try {
            c.InsertRecord(b.data(), false);
            return false;
        } catch (const EDbEngineError& error) {
            EXPECT_EQ(error.ErrorCode, DBE_KEYVIOL);
            return true;
        }
    }

    // Entries with repeats of every kind: the same names, names alike but for case, a blank
    // folder beside an empty one, high bytes, names that share long starts.
    static std::vector<TEntry> Entries(int count) {
        std::mt19937 random(11);
        std::vector<TEntry> entries;
        const char* const folders[] = {"\\", "\\DOCS", "\\docs", "\\Docs\\Old", "\\\xE9t\xE9"};
        for (int i = 0; i < count; ++i) {
            TEntry e;
            e.File =
                "FILE" + std::to_string(random() % (count / 2 + 1)) + (random() % 3 == 0 ? ".txt" : ".TXT");
            if (random() % 5 == 0) e.File = "a" + std::string(20, 'x') + std::to_string(random() % 50);
            e.Folder = folders[random() % std::size(folders)];
            e.NullFolder = random() % 17 == 0;
            if (random() % 7 == 0) e.Archive = random() % 2 ? "ARC.ZIP" : "arc.zip";
            entries.push_back(e);
        }
        return entries;
    }

    // Each record in primary-index order, as stored.
    static std::vector<std::vector<uint8_t>> InOrder(TDataCursor& c) {
        std::vector<std::vector<uint8_t>> records;
        std::vector<uint8_t> b(c.GetRecordSize());
        c.SetToBegin();
        while (c.GetNextRecord(b.data()) == 0) records.push_back(b);
        return records;
    }
    // Every live record's stored bytes, in primary-index order, read through an ordinary open.
    std::vector<std::vector<uint8_t>> Records(const std::string& name) {
        std::vector<std::vector<uint8_t>> records;
        ForEachRecord(
            name, [&](TDataCursor& c, uint8_t* b) { records.emplace_back(b, b + c.GetTableRecordSize()); });
        return records;
    }
    static std::vector<std::vector<uint8_t>> Backwards(TDataCursor& c) {
        std::vector<std::vector<uint8_t>> records;
        std::vector<uint8_t> b(c.GetRecordSize());
        c.SetToEnd();
        while (c.GetPriorRecord(b.data()) == 0) records.push_back(b);
        return records;
    }
};

TEST_F(DeferredKeysTest, IndexBuiltInOnePassEqualsTheOneBuiltKeyByKey) {
    struct TShape {
        const char* Name;
        uint8_t Compression;
        int Count;
        int BuildAfter;  // a read in key order after this many inserts (builds there); 0: none
        size_t MaxBytes = TDataCursor::DeferredKeysMaxBytes;
    };
    const TShape shapes[] = {
        {"uncompressed", 0, 4000, 0},     {"full compression", 3, 4000, 0},
        {"read half-way", 3, 3000, 1500}, {"keys past their memory", 3, 4000, 0, 100000},
        {"one entry", 3, 1, 0},
    };
    for (const TShape& shape : shapes) {
        SCOPED_TRACE(shape.Name);
        auto deferred = Create("DEFERRED", Definition(shape.Compression));
        auto plain = Create("PLAIN", Definition(shape.Compression));
        ASSERT_TRUE(deferred->DeferPrimaryKeys(shape.MaxBytes));
        const std::vector<TEntry> entries = Entries(shape.Count);
        int refused = 0;
        for (int i = 0; i < shape.Count; ++i) {
            const bool a = Refused(*deferred, entries[size_t(i)], i);
            ASSERT_EQ(a, Refused(*plain, entries[size_t(i)], i)) << i;
            refused += a ? 1 : 0;
            // Past their memory the keys are built, and go in key by key after.
            if (shape.MaxBytes < TDataCursor::DeferredKeysMaxBytes && i == shape.Count / 2) {
                EXPECT_FALSE(deferred->DefersPrimaryKeys());
            }
            if (i + 1 == shape.BuildAfter) {
                // A read in key order finds every key so far; later inserts go key by key.
                EXPECT_EQ(InOrder(*deferred), InOrder(*plain));
                EXPECT_FALSE(deferred->DefersPrimaryKeys());
            }
        }
        if (shape.Count > 100) {
            EXPECT_GT(refused, shape.Count / 20);  // repeats were met
        }
        EXPECT_EQ(deferred->GetRecordCount(), plain->GetRecordCount());
        // A read in the natural order leaves the keys aside.
        const bool aside = shape.BuildAfter == 0 && shape.MaxBytes == TDataCursor::DeferredKeysMaxBytes;
        EXPECT_EQ(deferred->DefersPrimaryKeys(), aside);
        if (aside) {
            deferred->SetIndexNumber(NaturalOrderIndex);
            std::vector<uint8_t> b(deferred->GetRecordSize());
            deferred->SetToBegin();
            int read = 0;
            while (deferred->GetNextRecord(b.data()) == 0) ++read;
            EXPECT_EQ(read, plain->GetRecordCount());
            EXPECT_TRUE(deferred->DefersPrimaryKeys());
            deferred->SetIndexNumber(PrimaryIndex);
        }
        EXPECT_FALSE(deferred->DefersPrimaryKeys());
        // Every reader: a walk each way, and a seek of each key (names as typed, in another case).
        const auto records = InOrder(*plain);
        EXPECT_EQ(InOrder(*deferred), records);
        EXPECT_EQ(Backwards(*deferred), Backwards(*plain));
        std::vector<uint8_t> a(deferred->GetRecordSize()), b(plain->GetRecordSize());
        for (size_t i = 0; i < entries.size(); i += 7) {
            TEntry e = entries[i];
            for (char& ch : e.File) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            std::vector<uint8_t> key = Row(*plain, e, 0);
            const bool foundA = deferred->FindKey(false, key.data(), 3, false, 0, a.data());
            ASSERT_EQ(foundA, plain->FindKey(false, key.data(), 3, false, 0, b.data())) << i;
            if (foundA) {
                EXPECT_EQ(a, b) << i;
            }
            EXPECT_EQ(deferred->GetRecNo(), plain->GetRecNo()) << i;
        }
        deferred.reset();
        plain.reset();
        // The files so left open and verify as sound ones.
        EXPECT_TRUE(VerifyLog("DEFERRED", true).empty());
        EXPECT_EQ(Records("DEFERRED"), Records("PLAIN"));
        Database->DeleteTableFiles("DEFERRED", false);
        Database->DeleteTableFiles("PLAIN", false);
    }
}

TEST_F(DeferredKeysTest, CloseBuildsTheKeysUnlessItDiscardsAScratchTable) {
    const std::vector<TEntry> entries = Entries(500);
    for (const bool discard : {false, true}) {
        SCOPED_TRACE(discard ? "discarding" : "keeping");
        auto c = Create("T", Definition(3));
        ASSERT_TRUE(c->DeferPrimaryKeys());
        for (int i = 0; i < 500; ++i) Refused(*c, entries[size_t(i)], i);
        c->CloseCursor(discard);
        EXPECT_FALSE(c->DefersPrimaryKeys());
        if (!discard) {
            EXPECT_TRUE(VerifyLog("T", true).empty());
        }
        c.reset();
        Database->DeleteTableFiles("T", false);
    }
}

TEST_F(DeferredKeysTest, OnlyAnEmptyScratchTableWithAUniquePrimaryIndexAloneDefers) {
    struct TCase {
        const char* Name;
        TTableDefinition Def;
        bool Scratch;
        int Before;  // records inserted first
        bool Defers;
    };
    TTableDefinition descending = Definition(3);
    descending.PrimaryIndex.Descending = 1;
    const TCase cases[] = {
        {"empty scratch table", Definition(3), true, 0, true},
        {"not a scratch table", Definition(3), false, 0, false},
        {"a secondary index", Definition(3, true), true, 0, false},
        {"keys in the index", Definition(3), true, 1, false},
        {"descending keys", descending, true, 0, false},
    };
    const std::vector<TEntry> entries = Entries(2);
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        auto c = Create("T", test.Def, test.Scratch);
        for (int i = 0; i < test.Before; ++i) Refused(*c, entries[size_t(i)], i);
        EXPECT_EQ(c->DeferPrimaryKeys(), test.Defers);
        EXPECT_EQ(c->DefersPrimaryKeys(), test.Defers);
        c.reset();
        Database->DeleteTableFiles("T", false);
    }
}

}  // namespace
}  // namespace dbengine
