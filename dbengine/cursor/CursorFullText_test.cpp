/*
 * Drives inserts, edits, deletes and word searches through a real cursor on a small table, then
 * compares the complete list of word keys with the exact list expected. A test calls Create first,
 * since that makes both the table and the cursor the other helpers use; Find then places the
 * cursor, Current copies the record with its header, and the edit under test follows. Records
 * inserted into a new table get 1, 2, 3 as number and as ID alike, so the two differ only after a
 * slot is reused or an ID is changed. The derived fixture fills five memo records beforehand and
 * tests filters and calculated fields on them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dbengine/blob/BlobBuffer.h"
#include "dbengine/cursor/DataCursor.h"
#include "dbengine/data/DataFile.h"
#include "dbengine/data/Record.h"
#include "dbengine/expr/ExpTypeCheck.h"
#include "dbengine/expr/ExpressionParser.h"
#include "dbengine/index/FullTextIndex.h"
#include "dbengine/index/IndexFormat.h"
#include "dbengine/testsupport/BlobFixture.h"
#include "dbengine/testsupport/CalculatedField.h"
#include "dbengine/testsupport/Descriptors.h"
#include "dbengine/testsupport/TableFixture.h"
#include "dbengine/testsupport/WordKeys.h"
#include "dbengine/util/Coding.h"

namespace dbengine {
namespace {

using testsupport::CodeOf;
using testsupport::Field;
using testsupport::Index;

// Name (primary key), Title and Body (both in the full-text index), Count (not) and Id (the
// auto-increment field showing the record ID).
class CursorFullTextTest : public testsupport::TableFixture {
protected:
    // With memoBody, Body is a memo.
    void Create(std::optional<std::vector<std::string>> stopWords = std::nullopt, bool memoBody = false) {
        TTableDefinition def;
        def.Fields = {Field(1, "Name", fldString, 20), Field(2, "Title", fldString, 80),
                      memoBody ? Field(3, "Body", fldBlob, 0, fldstMemo) : Field(3, "Body", fldString, 120),
                      Field(4, "Count", fldInteger), Field(5, "Id", fldInteger, 0, fldstAutoInc)};
        def.PrimaryIndex = Index("", {1}, true);
        // The list of text fields ends at the first 0, so the slots must be filled from 0 without
        // a gap.
        def.TextIndex.FieldNumbers[0] = 2;
        def.TextIndex.FieldNumbers[1] = 3;
        // Without a list the table falls back on default stop words, among them THE and AND; a
        // list given here replaces those rather than adding to them.
        def.StopWords = std::move(stopWords);
        CreateTableFrom("T", def);
        C = std::make_unique<TDataCursor>(Database);
        C->SetTableName("T");
        C->OpenCursor();
        // Index 0 is the primary key. The tests later expect it to be current still, which shows
        // that the word routines restored it.
        C->SetIndexNumber(0);
    }
    void TearDown() override {
        // The cursor was built on the fixture's database, so it has to go before the fixture takes
        // that down.
        C.reset();
        TableFixture::TearDown();
    }

    // Builds a new record whose header is not filled in. An empty title or body leaves the field
    // NULL instead of storing an empty string.
    std::vector<uint8_t> Buffer(const std::string& name, const std::string& title,
                                const std::string& body = "") {
        std::vector<uint8_t> b(C->GetRecordSize(), 0);
        C->ClearRecordBuffer(b.data());
        Put(1, b.data(), name);
        if (!title.empty()) Put(2, b.data(), title);
        if (!body.empty()) Put(3, b.data(), body);  // string Body only
        return b;
    }
    void Put(uint16_t f, uint8_t* b, const std::string& s) {
        // The zeroed array supplies the terminating zero, so s must stay below 160 bytes.
        uint8_t v[160] = {};
        std::memcpy(v, s.data(), s.size());
        C->PutField(f, b, v, false, false);
    }
    int32_t Insert(const std::string& name, const std::string& title, const std::string& body = "") {
        auto b = Buffer(name, title, body);
        C->InsertRecord(b.data(), true);
        return C->GetPhysicalRecNo();
    }
    // Places the cursor on the record with this name. The primary index is selected first because
    // the key search runs on the current index. A failed ASSERT leaves just this helper, so the
    // calling test goes on.
    void Find(const std::string& name) {
        C->SetIndexNumber(0);
        auto b = Buffer(name, "");
        std::vector<uint8_t> out(C->GetRecordSize());
        ASSERT_TRUE(C->FindKey(false, b.data(), 1, false, 0, out.data())) << name;
    }
    std::vector<uint8_t> Current() {
        std::vector<uint8_t> b(C->GetRecordSize());
        // EXPECT rather than ASSERT, as the latter cannot be used in a function that returns a
        // value.
        EXPECT_EQ(C->GetCurrentRecord(b.data(), false), 0);
        return b;
    }
    // Replaces the whole record: a title or body not passed becomes NULL and loses its word keys.
    void Modify(const std::string& name, const std::string& title, const std::string& body = "") {
        Find(name);
        auto b = Buffer(name, title, body);
        C->ModifyRecord(b.data(), true, true);
    }

    // Stores text as the Body memo of the named record, straight into the table's files.
    void StoreMemo(const std::string& name, const std::string& text) {
        // The chain is saved first because the record needs its first block number. No word key is
        // written on this path, so the index lags behind the record until a test adds the words
        // itself. The closing Find lets the caller read the patched record with Current at once.
        Find(name);
        TDataTable& t = *C->GetTable();
        testsupport::TFakeCursor client(t.BlobFile.get());
        TBlobBuffer blob(&client, t.BlobFile.get());
        blob.SetSize(static_cast<int32_t>(text.size()));
        std::memcpy(blob.GetData(), text.data(), text.size());
        blob.Stamp = t.DataFile->NextBlobStamp();
        blob.RecordNo = C->GetPhysicalRecNo();
        blob.Save();
        TRecord* rec = nullptr;
        ASSERT_TRUE(t.DataFile->GetRecord(nullptr, blob.RecordNo, 1, false, false, rec));
        uint16_t at = t.DataFile->GetFieldDescriptor(3).Offset;
        // A memo field holds a flag byte, the first block at +1 and the stamp at +5, the same
        // places ReadStoredMemo reads. The stamp must equal the one the blob was saved with.
        rec->Data()[at] = 1;
        PutInt32(rec->Data() + at + 1, blob.FirstBlock);
        PutInt32(rec->Data() + at + 5, blob.Stamp);
        // Marked before the record is released and the buffers are flushed, so that the patched
        // bytes count as a change to be written.
        rec->Modified = true;
        t.DataFile->ReleaseRecord(rec);
        t.FlushBuffers();
        Find(name);
    }

    // Every key of the text index as "field:WORD#id@recno", in index order, read by walking the
    // index with a second cursor.
    std::vector<std::string> WordKeys() { return testsupport::ReadWordKeys(Database, "T"); }
    // Builds the key exactly as the cursor does, with its language and sort IDs. The word may be
    // given in lower case: "red" reaches the key listed as RED.
    std::vector<uint8_t> Key(uint16_t field, const std::string& word, int32_t id) {
        std::vector<uint8_t> key(MaxKeyFieldPart, 0);
        BuildTextWordKey(field, word, id, C->GetKeyLanguageId(), C->GetKeySortId(), key.data());
        return key;
    }
    // Removes one word key behind the cursor's back, as a damaged index would lack it.
    void DropKey(uint16_t field, const std::string& word, int32_t id) {
        // DeleteKey works on the current index, so the text index is selected for the call and the
        // previous one put back afterwards.
        uint8_t saved = C->GetCurrentIndex();
        C->SelectIndex(SysTextIndex);
        C->DeleteKey(Key(field, word, id).data());
        C->SelectIndex(saved);
    }

    std::unique_ptr<TDataCursor> C;
};

TEST_F(CursorFullTextTest, InsertedRecordsGetTheKeysOfTheirWords) {
    Create();
    Insert("a", "Don't stop-believing, e-mail me");
    Insert("b", "The cat and THE hat", std::string(70, 'q') + " cat");
    // The apostrophe vanishes and joins its word (DONT), while a hyphen separates (E, MAIL). The
    // run of 70 letters is cut to 60. CAT appears under fields 2 and 3 because the field number is
    // part of the key.
    EXPECT_EQ(WordKeys(), (std::vector<std::string>{"2:BELIEVING#1@1", "2:CAT#2@2", "2:DONT#1@1", "2:E#1@1",
                                                    "2:HAT#2@2", "2:MAIL#1@1", "2:ME#1@1", "2:STOP#1@1",
                                                    "3:CAT#2@2", "3:" + std::string(60, 'Q') + "#2@2"}))
        << "stop words (THE, AND) get no key; each field keys its own words once";
    EXPECT_TRUE(C->IsTextIndexedField(2));
    EXPECT_TRUE(C->IsTextIndexedField(3));
    EXPECT_FALSE(C->IsTextIndexedField(1));
    EXPECT_FALSE(C->IsTextIndexedField(4));
    EXPECT_EQ(C->GetCurrentIndex(), 0) << "the edit gives the current index back";
}

TEST_F(CursorFullTextTest, TheTablesOwnStopWordsDecide) {
    Create(std::vector<std::string>{"cat"});
    Insert("a", "The cat and THE hat");
    // CAT is now the stop word, so THE and AND get keys.
    EXPECT_EQ(WordKeys(), (std::vector<std::string>{"2:AND#1@1", "2:HAT#1@1", "2:THE#1@1"}));
}

TEST_F(CursorFullTextTest, ModifyingKeepsTheWordsBothTextsShare) {
    Create();
    Insert("a", "red green", "sky");
    Insert("b", "green", "");
    Modify("a", "green blue", "sky");
    // GREEN occurs in both titles of record 1 and keeps its key; GREEN#2 belongs to the other
    // record and must survive RED's removal.
    EXPECT_EQ(WordKeys(),
              (std::vector<std::string>{"2:BLUE#1@1", "2:GREEN#1@1", "2:GREEN#2@2", "3:SKY#1@1"}));

    // The same edit seen key by key: RED goes, BLUE comes, nothing else is touched.
    Find("a");
    std::vector<uint8_t> old = Current();
    auto next = Buffer("a", "green red", "sky");
    // Copies record number and record ID, four bytes each after the first header byte. With the ID
    // left at 0 the two records would seem to have different IDs, and GREEN and SKY would be
    // deleted and inserted again.
    std::memcpy(next.data() + 1, old.data() + 1, 8);
    std::vector<std::string> log;
    // Called directly, this changes the index but not the stored record, whose title stays "green
    // blue". The index has to be brought back in step before the next real edit.
    bool changed =
        C->UpdateRecordWords(next.data(), old.data(), [&](bool inserted, const uint8_t* key, int32_t r) {
            // In a word key the text starts at byte 3 and ends with a zero, so it can be read as a
            // C string.
            log.push_back((inserted ? "+" : "-") + std::string(reinterpret_cast<const char*>(key + 3)) + "@" +
                          std::to_string(r));
        });
    EXPECT_TRUE(changed);
    EXPECT_EQ(log, (std::vector<std::string>{"-BLUE@1", "+RED@1"}));
    // Case and order alone change no key.
    auto same = Buffer("a", "RED Green", "sky");
    std::memcpy(same.data() + 1, old.data() + 1, 8);
    EXPECT_FALSE(C->UpdateRecordWords(same.data(), next.data(), {}));
    EXPECT_TRUE(C->UpdateRecordWords(old.data(), next.data(), {}));  // back in step with the record

    // A field that becomes NULL loses its keys; one that was NULL gains them.
    Modify("a", "", "sky sea");
    EXPECT_EQ(WordKeys(), (std::vector<std::string>{"2:GREEN#2@2", "3:SEA#1@1", "3:SKY#1@1"}));
}

TEST_F(CursorFullTextTest, ANewRecordIdMovesEveryWordKey) {
    Create();
    Insert("a", "red green", "sky");
    // With automatic numbering suppressed, the ID placed in the buffer becomes the record's own.
    C->SetSuppressAutoInc(true);
    Find("a");
    auto b = Buffer("a", "green blue", "sky");
    // The record ID sits at byte 5 of the header, right after the record number.
    PutInt32(b.data() + 5, 40);
    C->ModifyRecord(b.data(), true, true);
    // GREEN and SKY are in both versions, yet their keys move as well: shared words are skipped
    // only while the ID stays the same. The record number after the @ remains 1.
    EXPECT_EQ(WordKeys(), (std::vector<std::string>{"2:BLUE#40@1", "2:GREEN#40@1", "3:SKY#40@1"}));
    // Deleting the record afterwards finds every key under the new ID.
    Find("a");
    C->DeleteRecord(Current().data(), true);
    EXPECT_TRUE(WordKeys().empty());
}

TEST_F(CursorFullTextTest, DeletingARecordRemovesItsWords) {
    Create();
    Insert("a", "alpha beta", "gamma");
    Insert("b", "beta", "");
    Find("a");
    C->DeleteRecord(Current().data(), true);
    // BETA was in both records; the ID in the key makes sure that only the deleted record's entry
    // goes.
    EXPECT_EQ(WordKeys(), (std::vector<std::string>{"2:BETA#2@2"}));
    // The freed slot is reused; the new record's keys carry its own ID and the slot's number.
    Insert("c", "delta");
    // The ID continues at 3 while the record number falls back to the freed 1.
    EXPECT_EQ(WordKeys(), (std::vector<std::string>{"2:BETA#2@2", "2:DELTA#3@1"}));
}

TEST_F(CursorFullTextTest, MaintenanceDropsARecordsWordsEvenWhenSomeAreMissing) {
    Create();
    Insert("a", "alpha beta", "gamma");
    Insert("b", "beta");
    DropKey(2, "alpha", 1);
    Find("a");
    std::vector<uint8_t> record = Current();
    // ALPHA has no key any more. Maintenance must skip it and still remove BETA, GAMMA and the
    // record; an ordinary delete fails on such a gap, as the next test shows.
    C->DropRecordEverywhere(record.data(), 1);
    EXPECT_EQ(WordKeys(), (std::vector<std::string>{"2:BETA#2@2"}));
    EXPECT_EQ(C->GetTableRecordCount(), 1);
}

TEST_F(CursorFullTextTest, AFailingEditLeavesKeysAndRecordsAsTheyWere) {
    Create();
    Insert("a", "red yellow", "sky");
    Insert("b", "alpha beta");
    // The index lacks YELLOW and BETA: removing them fails half-way through each edit.
    DropKey(2, "yellow", 1);
    DropKey(2, "beta", 2);
    std::vector<std::string> before = WordKeys();
    int32_t count = C->GetTableRecordCount();

    Find("a");
    auto b = Buffer("z", "blue", "sea");
    // Old words are removed before new ones are added, so RED's key is already gone when YELLOW's
    // turns out to be missing. The failed edit has to put RED back.
    EXPECT_EQ(CodeOf([&] { C->ModifyRecord(b.data(), true, false); }), DBE_INDEXCORRUPT);
    EXPECT_EQ(WordKeys(), before);
    Find("a");  // the primary key change was given back as well
    // Title holds 80 characters, plus one byte for the terminating zero.
    char title[81] = {};
    bool blank = false;
    C->GetField(2, Current().data(), reinterpret_cast<uint8_t*>(title), blank);
    EXPECT_STREQ(title, "red yellow");

    Find("b");
    // ALPHA is removed before BETA fails, so this rollback too has a key to restore.
    EXPECT_EQ(CodeOf([&] { C->DeleteRecord(Current().data(), false); }), DBE_INDEXCORRUPT);
    EXPECT_EQ(WordKeys(), before);
    EXPECT_EQ(C->GetTableRecordCount(), count);
    Find("b");
    EXPECT_EQ(C->GetCurrentIndex(), 0);
}

TEST_F(CursorFullTextTest, CheckAndRebuildOfTheWords) {
    Create();
    Insert("a", "red yellow", "sky");
    std::vector<std::string> full = WordKeys();
    Find("a");
    std::vector<uint8_t> record = Current();
    EXPECT_TRUE(C->CheckRecordWords(record.data()));
    // One missing key is enough: the check stops at the first word it cannot find.
    DropKey(3, "sky", 1);
    EXPECT_FALSE(C->CheckRecordWords(record.data()));

    DropKey(2, "red", 1);
    DropKey(2, "yellow", 1);
    ASSERT_TRUE(WordKeys().empty());
    // The insertion does not look for existing entries, so the record's keys have to be absent
    // beforehand, as the assertion above ensures.
    C->AddRecordWordsLoadingBlobs(record.data());
    EXPECT_EQ(WordKeys(), full);
    EXPECT_TRUE(C->CheckRecordWords(record.data()));

    // A key under another record number does not count.
    DropKey(2, "red", 1);
    C->SelectIndex(SysTextIndex);
    // The key bytes are the correct ones and only the record number, 7 instead of 1, is wrong. The
    // check must therefore compare both.
    C->InsertKey(Key(2, "red", 1).data(), 7);
    C->SelectIndex(0);
    EXPECT_FALSE(C->CheckRecordWords(record.data()));
}

TEST_F(CursorFullTextTest, StoredMemosAreReadWhereTheirWordsAreNeeded) {
    Create(std::nullopt, true);
    Insert("a", "red");
    Insert("b", "blue");
    StoreMemo("a", "the sea and the sky");
    std::vector<uint8_t> record = Current();
    EXPECT_FALSE(C->CheckRecordWords(record.data())) << "the memo's words are not in the index yet";
    DropKey(2, "red", 1);  // a rebuild starts from an empty index
    // Inserts the title's words along with the memo's, so RED would be inserted a second time if
    // its key were still there. THE and AND are stop words and leave only SEA and SKY from the
    // memo.
    C->AddRecordWordsLoadingBlobs(record.data());
    EXPECT_EQ(WordKeys(), (std::vector<std::string>{"2:BLUE#2@2", "2:RED#1@1", "3:SEA#1@1", "3:SKY#1@1"}));
    EXPECT_TRUE(C->CheckRecordWords(record.data()));

    // An edit that leaves the memo closed leaves its keys alone...
    Find("a");
    // Starts from the stored record, not from Buffer, because the copy carries the memo's block
    // number and stamp. A fresh buffer would make the memo NULL.
    auto b = Current();
    Put(2, b.data(), "green");
    C->ModifyRecord(b.data(), true, true);
    EXPECT_EQ(WordKeys(), (std::vector<std::string>{"2:BLUE#2@2", "2:GREEN#1@1", "3:SEA#1@1", "3:SKY#1@1"}));
    // ...unless the record gets a new ID: the keys follow it.
    C->SetSuppressAutoInc(true);
    Find("a");
    b = Current();
    PutInt32(b.data() + 5, 9);
    C->ModifyRecord(b.data(), true, true);
    // No blob is open, so the memo's text is read from its chain and its keys are deleted under ID
    // 1 and inserted under ID 9.
    EXPECT_EQ(WordKeys(), (std::vector<std::string>{"2:BLUE#2@2", "2:GREEN#9@1", "3:SEA#9@1", "3:SKY#9@1"}));
    // Deleting the record takes the memo's words with it.
    Find("a");
    // With the memo closed, its words can come only from the stored chain; skipping that read
    // would leave SEA and SKY behind under ID 9.
    C->DeleteRecord(Current().data(), true);
    EXPECT_EQ(WordKeys(), (std::vector<std::string>{"2:BLUE#2@2"}));
}

TEST_F(CursorFullTextTest, OpenMemosCarryTheirWordsIntoEdits) {
    Create(std::nullopt, true);
    // Leaves the value open and ties it to this buffer, which must then be the one handed to the
    // insert or modify. Truncating first matters when the new text is shorter: "sky sun" written
    // over "sea and sky" would otherwise end as "sky sun sky".
    auto writeMemo = [&](std::vector<uint8_t>& record, const std::string& text) {
        int32_t size = 0;
        ASSERT_EQ(C->OpenBlob(3, record.data(), BlobOpenWrite, false, true, size), 0);
        ASSERT_EQ(C->TruncateBlob(3, record.data(), 0, false), 0);
        ASSERT_EQ(C->PutBlob(3, record.data(), 0, reinterpret_cast<const uint8_t*>(text.data()),
                             static_cast<int32_t>(text.size()), false),
                  0);
    };
    auto a = Buffer("a", "red");
    writeMemo(a, "sea and sky");
    // For a memo the insert takes its words from the open, modified blob, not from the BLOB file.
    C->InsertRecord(a.data(), true);
    Insert("b", "blue");
    EXPECT_EQ(WordKeys(), (std::vector<std::string>{"2:BLUE#2@2", "2:RED#1@1", "3:SEA#1@1", "3:SKY#1@1"}));

    // A memo rewritten in an edit: SEA goes, SUN comes, SKY stays.
    Find("a");
    auto b = Current();
    writeMemo(b, "sky sun");
    // The comparison runs between the old and the current bytes of the open blob, so SKY's key is
    // not touched.
    C->ModifyRecord(b.data(), true, true);
    EXPECT_EQ(WordKeys(), (std::vector<std::string>{"2:BLUE#2@2", "2:RED#1@1", "3:SKY#1@1", "3:SUN#1@1"}));
    Find("a");
    EXPECT_TRUE(C->CheckRecordWords(Current().data()));

    // An edit that opens the memo only to read it changes none of its keys.
    Find("a");
    b = Current();
    int32_t size = 0;
    // Opened for reading, the blob is not marked modified. The word update passes over it and, as
    // the ID is unchanged, leaves the memo's keys alone.
    ASSERT_EQ(C->OpenBlob(3, b.data(), BlobOpenRead, false, true, size), 0);
    Put(2, b.data(), "green");
    C->ModifyRecord(b.data(), true, true);
    EXPECT_EQ(WordKeys(), (std::vector<std::string>{"2:BLUE#2@2", "2:GREEN#1@1", "3:SKY#1@1", "3:SUN#1@1"}));

    Find("a");
    C->DeleteRecord(Current().data(), true);
    EXPECT_EQ(WordKeys(), (std::vector<std::string>{"2:BLUE#2@2"}));
}

TEST_F(CursorFullTextTest, TextSearchAndOccursUseTheTablesWords) {
    Create(std::vector<std::string>{"engine"});
    auto search = [&](const std::string& s, const std::string& v) {
        return C->TextSearch(s.data(), static_cast<int32_t>(s.size()), v.data(),
                             static_cast<int32_t>(v.size()));
    };
    auto occurs = [&](const std::string& s, const std::string& v) {
        return C->TextOccurs(s.data(), static_cast<int32_t>(s.size()), v.data(),
                             static_cast<int32_t>(v.size()));
    };
    EXPECT_TRUE(search("data*", "database engine"));
    // Without the asterisk a search word has to equal a whole word, so DATA does not find
    // DATABASE.
    EXPECT_FALSE(search("data", "database engine"));
    // A pattern also counts words that are stop words in the value: ENGINE twice, EATS and EGGS
    // make 4.
    EXPECT_EQ(occurs("e*", "engine eats eggs, engine"), 4);
    // ENGINE is this table's stop word; THE is not.
    EXPECT_TRUE(search("engine", "nothing"));
    // ENGINE drops out of the search as a stop word, which leaves the two occurrences of THE.
    EXPECT_EQ(occurs("engine the", "engine the the"), 2);
}

TEST_F(CursorFullTextTest, FiltersAskTheCursorForTextSearch) {
    Create();
    Insert("a", "database engine");
    Insert("b", "data lake");
    Insert("c", "engine eats eggs, engine");
    C->Refresh();
    // Lists the names a filter lets through, in primary key order. The filter is dropped at the
    // end so that the next call starts from the full table.
    auto visible = [&](const std::string& text) {
        TFilter* f = C->AddFilter(nullptr, text, nullptr, false, nullptr, false, true, true, false, false);
        C->ActivateFilter(f);
        std::vector<std::string> names;
        C->SetIndexNumber(0);
        C->SetToBegin();
        std::vector<uint8_t> b(C->GetRecordSize());
        while (C->GetNextRecord(b.data()) == 0) {
            char name[21] = {};
            bool blank = false;
            C->GetField(1, b.data(), reinterpret_cast<uint8_t*>(name), blank);
            names.push_back(name);
        }
        C->DropFilter(f);
        return names;
    };
    EXPECT_EQ(visible("TEXTSEARCH('data*' IN Title)"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(visible("TEXTSEARCH('engine' IN Title)"), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(visible("TEXTOCCURS('e*' IN Title) = 4"), (std::vector<std::string>{"c"}));
    // Body is NULL in all three records, and they match all the same.
    EXPECT_EQ(visible("TEXTSEARCH('the' IN Body)"), (std::vector<std::string>{"a", "b", "c"}))
        << "a search of stop words only matches every record";
}

// Memo values reach filters and calculated fields as the records hold them: the stored text of
// a closed value, the current bytes of a value open in the record buffer.
class CursorMemoValueTest : public CursorFullTextTest {
protected:
    void SetUp() override {
        CursorFullTextTest::SetUp();
        Create(std::nullopt, true);
        // Memos is initialized when the fixture object is constructed, before SetUp runs. An empty
        // text is not written at all, so record c has a NULL memo and not an empty one.
        for (const auto& [name, memo] : Memos) {
            auto b = Buffer(name, "t");
            if (!memo.empty()) WriteMemo(b, memo);
            C->InsertRecord(b.data(), true);
        }
        C->Refresh();
    }
    // The value stays open in the cursor until the buffer is inserted, modified or passed to
    // FreeRecordBlobs. The buffer must not be replaced in between, since its memo field refers to
    // the open value.
    void WriteMemo(std::vector<uint8_t>& record, const std::string& text) {
        int32_t size = 0;
        ASSERT_EQ(C->OpenBlob(3, record.data(), BlobOpenWrite, false, true, size), 0);
        ASSERT_EQ(C->TruncateBlob(3, record.data(), 0, false), 0);
        ASSERT_EQ(C->PutBlob(3, record.data(), 0, reinterpret_cast<const uint8_t*>(text.data()),
                             static_cast<int32_t>(text.size()), false),
                  0);
    }
    std::vector<std::string> Visible(const std::string& text) {
        TFilter* f = C->AddFilter(nullptr, text, nullptr, false, nullptr, false, true, true, false, false);
        C->ActivateFilter(f);
        std::vector<std::string> names;
        C->SetIndexNumber(0);
        C->SetToBegin();
        std::vector<uint8_t> b(C->GetRecordSize());
        while (C->GetNextRecord(b.data()) == 0) names.push_back(Name(b));
        C->DropFilter(f);
        return names;
    }
    // Name holds 20 characters, and the array has one more byte for the terminating zero.
    std::string Name(const std::vector<uint8_t>& b) {
        char name[21] = {};
        bool blank = false;
        C->GetField(1, b.data(), reinterpret_cast<uint8_t*>(name), blank);
        return name;
    }

    // Name and memo ("" leaves it NULL); the 1,200-character one spans three blocks.
    const std::vector<std::pair<std::string, std::string>> Memos = {
        {"a", "the sea and the sky"},
        {"b", "database engine"},
        {"c", ""},
        {"d", "sky-high " + std::string(1200, 'x') + " sea"},
        {"e", "seaside"}};
};

TEST_F(CursorMemoValueTest, FiltersCompareAndSearchStoredMemos) {
    EXPECT_EQ(Visible("Body = 'database engine'"), (std::vector<std::string>{"b"}));
    EXPECT_EQ(Visible("Body <> 'database engine'"), (std::vector<std::string>{"a", "c", "d", "e"}))
        << "a NULL memo differs from any text";
    // The NULL memo of c fails this comparison although it passes the inequality above; b fails
    // because "database engine" sorts before "f".
    EXPECT_EQ(Visible("Body > 'f'"), (std::vector<std::string>{"a", "d", "e"}));
    EXPECT_EQ(Visible("Body IS NULL"), (std::vector<std::string>{"c"}));
    // The match lies at the very end of the long memo, so it succeeds only if the whole chain has
    // been read.
    EXPECT_EQ(Visible("Body LIKE '%x sea'"), (std::vector<std::string>{"d"}));
    EXPECT_TRUE(C->GetOpenBlobs().empty()) << "reading a value takes no handle";

    // A word search over the memo picks exactly the records the word test accepts one by one.
    for (const std::string search : {"sky", "sea", "sea*", "data* engine", "sky sea", "the"}) {
        // The expected names come from the cursor's own word test, with "" standing for the NULL
        // memo. That makes "the", a search of stop words alone, match c as well.
        std::vector<std::string> expected;
        for (const auto& [name, memo] : Memos)
            if (C->TextSearch(search.data(), static_cast<int32_t>(search.size()), memo.data(),
                              static_cast<int32_t>(memo.size())))
                expected.push_back(name);
        EXPECT_EQ(Visible("TEXTSEARCH('" + search + "' IN Body)"), expected) << search;
    }
    // A fixed list, so that an error shared by the filter and the word test above would still
    // show. SEASIDE brings in e through the asterisk.
    EXPECT_EQ(Visible("TEXTSEARCH('sea*' IN Body)"), (std::vector<std::string>{"a", "d", "e"}));
}

TEST_F(CursorMemoValueTest, ValuesOpenInTheCursorStayOpenWhileFiltersRead) {
    // The record being edited holds its memo open; a filter evaluated meanwhile neither frees
    // nor uses up that value.
    Find("b");
    auto edit = Current();
    WriteMemo(edit, "changed text");
    ASSERT_EQ(C->GetOpenBlobs().size(), 1u);
    EXPECT_EQ(Visible("TEXTSEARCH('engine' IN Body)"), (std::vector<std::string>{"b"}))
        << "the filter reads the stored text, not the edit";
    EXPECT_EQ(C->GetOpenBlobs().size(), 1u);
    C->ModifyRecord(edit.data(), true, true);
    // Once the edit is saved, the stored text is the changed one and the same kind of filter finds
    // it.
    EXPECT_EQ(Visible("TEXTSEARCH('changed' IN Body)"), (std::vector<std::string>{"b"}));
}

TEST_F(CursorMemoValueTest, CalculatedFieldsReadStoredAndOpenMemos) {
    std::vector<TFieldDescriptor> fields = C->GetFieldDescs();
    fields.push_back(testsupport::Field(6, "Seas", fldInteger));
    fields.back().Calculated = 1;
    ComputeValueSize(fields.back());
    // The tree is parsed against a list that already contains the new field. The holder keeps
    // ownership while the descriptor gets a bare pointer, so the holder has to outlive the
    // cursor's use of that descriptor.
    TExpTreeHolder tree(testsupport::ParseCalculatedField("TEXTOCCURS('sea*' IN Body)", fields));
    fields.back().Expression = tree.get();
    C->SetFieldDescs(fields);
    // Taken from the cursor's own list after the new descriptors are set, not from the local copy.
    const uint16_t offset = C->GetFieldDescs().back().Offset;
    // The value follows the field's one-byte flag, hence the + 1.
    auto seas = [&](const std::vector<uint8_t>& b) { return GetInt32(b.data() + offset + 1); };

    Find("d");
    // The memo's single SEA comes after 1,200 other characters, so a value read short would give
    // 0.
    EXPECT_EQ(seas(Current()), 1) << "read from a three-block chain";
    Find("c");
    EXPECT_EQ(seas(Current()), 0);
    // A buffer holding the memo open computes from its current bytes.
    Find("a");
    auto edit = Current();
    WriteMemo(edit, "sea seal seaside");
    // The memo was changed after Current had filled the buffer, so the field must be computed
    // again. SEA, SEAL and SEASIDE give 3, where the stored text would give 1.
    C->ComputeCalculatedFields(edit.data());
    EXPECT_EQ(seas(edit), 3);
    // Has to happen before the memo field is overwritten below, while the buffer still refers to
    // the open value.
    C->FreeRecordBlobs(edit.data());
    // A handle this cursor does not hold is refused with the table's names.
    PutInt32(edit.data() + C->GetFieldDescs()[2].Offset + 1, -12345);
    // The flag must mark the value as present, or the field would pass for NULL and the negative
    // handle would not be looked at.
    edit[C->GetFieldDescs()[2].Offset] = 1;
    EXPECT_EQ(CodeOf([&] { C->ComputeCalculatedFields(edit.data()); }), DBE_INVALIDBLOBOFFSET);
    // Takes the calculated field away again. The cursor lives until TearDown, but the expression
    // tree ends with this test, and the descriptor would be left pointing at freed memory.
    C->SetFieldDescs(std::vector<TFieldDescriptor>(C->GetFieldDescs().begin(), C->GetFieldDescs().end() - 1));
}

}  // namespace
}  // namespace dbengine
