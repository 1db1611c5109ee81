/*
 * Checks key building and comparison against expected bytes and against orders the keys must keep.
 * The first tests call the number encoders directly; the rest use a fixture with a table of eleven
 * fields, an in-memory index file and one record. A test adds an index with AddIndex, fills the
 * record with SetValue, SetNull and SetId, and lets Key encode it. That record is shared by all
 * steps of a test, so each key reflects the values set last. TKeyPairBuilder is checked against
 * keys from BuildKey.
 */
#include "dbengine/index/IndexKeys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "dbengine/index/IndexCursor.h"
#include "dbengine/index/testsupport/IndexTestSupport.h"
#include "dbengine/util/EngineUtils.h"

namespace dbengine {
namespace {

using testsupport::TFakeIndexTable;

std::string Hex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

template <typename F>
std::string Encoded(F encode, size_t n) {
    uint8_t out[8] = {};
    encode(out);
    return Hex(out, n);
}

// Literal strings pin the exact bytes, which a test of order alone would not. SmallInt -2 is FFFE
// and becomes 7FFE with its sign bit flipped; a Word has no sign, so FFFE stays FFFE.
TEST(IndexKeyEncoding, NumberVectors) {
    struct Case {
        std::string got;
        const char* want;
    } cases[] = {
        {Encoded([](uint8_t* o) { EncodeKeyInteger(1, o); }, 4), "80000001"},
        {Encoded([](uint8_t* o) { EncodeKeyInteger(-1, o); }, 4), "7FFFFFFF"},
        {Encoded([](uint8_t* o) { EncodeKeyInteger(0, o); }, 4), "80000000"},
        {Encoded([](uint8_t* o) { EncodeKeyInteger(INT32_MIN, o); }, 4), "00000000"},
        {Encoded([](uint8_t* o) { EncodeKeySmallInt(1, o); }, 2), "8001"},
        {Encoded([](uint8_t* o) { EncodeKeySmallInt(-2, o); }, 2), "7FFE"},
        {Encoded([](uint8_t* o) { EncodeKeyWord(0xFFFE, o); }, 2), "FFFE"},
        {Encoded([](uint8_t* o) { EncodeKeyWord(1, o); }, 2), "0001"},
        {Encoded([](uint8_t* o) { EncodeKeyLargeInt(1, o); }, 8), "8000000000000001"},
        {Encoded([](uint8_t* o) { EncodeKeyLargeInt(-1, o); }, 8), "7FFFFFFFFFFFFFFF"},
        {Encoded([](uint8_t* o) { EncodeKeyCurrency(12345678, o); }, 8), "8000000000BC614E"},
        // Doubles: struct.pack('>d', v) with the top bit set, or every byte inverted below 0.
        {Encoded([](uint8_t* o) { EncodeKeyDouble(1.0, o); }, 8), "BFF0000000000000"},
        {Encoded([](uint8_t* o) { EncodeKeyDouble(-1.0, o); }, 8), "400FFFFFFFFFFFFF"},
        {Encoded([](uint8_t* o) { EncodeKeyDouble(0.0, o); }, 8), "8000000000000000"},
        {Encoded([](uint8_t* o) { EncodeKeyDouble(-0.0, o); }, 8), "8000000000000000"},
        {Encoded([](uint8_t* o) { EncodeKeyDouble(2.5, o); }, 8), "C004000000000000"},
        {Encoded([](uint8_t* o) { EncodeKeyDouble(-1e300, o); }, 8), "01C81BC377FF8A63"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// Both lists ascend, so strict byte order between neighbours proves the whole list. The pairs
// around zero check the step from complemented values to those with the top bit set: -1e-300 must
// still fall below 0.0.
TEST(IndexKeyEncoding, EncodedNumbersSortLikeTheirValues) {
    std::vector<double> values = {-1e300, -2.5, -1.0, -1e-300, 0.0, 1e-300, 1.0, 2.5, 1e300};
    for (size_t i = 1; i < values.size(); ++i) {
        uint8_t a[8], b[8];
        EncodeKeyDouble(values[i - 1], a);
        EncodeKeyDouble(values[i], b);
        EXPECT_LT(std::memcmp(a, b, 8), 0) << values[i - 1] << " " << values[i];
    }
    std::vector<int64_t> ints = {INT64_MIN, -70000, -1, 0, 1, 70000, INT64_MAX};
    for (size_t i = 1; i < ints.size(); ++i) {
        uint8_t a[8], b[8];
        EncodeKeyLargeInt(ints[i - 1], a);
        EncodeKeyLargeInt(ints[i], b);
        EXPECT_LT(std::memcmp(a, b, 8), 0);
    }
}

class IndexKeysTest : public ::testing::Test {
protected:
    // Tests refer to fields by number, counted from 1 in the order of the AddField calls, so Name
    // is 1 and Price is 11. Inserting a field in the middle would shift the numbers behind it.
    void SetUp() override {
        InitializeEngine();
        name = &table.AddField("Name", 1, 11);  // declared length 10
        table.AddField("Amount", 7, 8);
        table.AddField("Day", 2, 4);
        table.AddField("Id", 6, 4, 29);  // auto-increment: the record ID
        table.AddField("Small", 5, 2);
        table.AddField("Flag", 4, 2);
        table.AddField("Big", 18, 8);
        table.AddField("Stamp", 11, 8);
        table.AddField("Moment", 10, 4);
        table.AddField("Num", 12, 2);
        table.AddField("Price", 8, 34);  // 11: BCD
        name = &table.Fields[0];
        file = std::make_unique<TIndexFile>(&table);
        file->FileName = "KEYS.IDX";
        file->InMemory = true;
        file->CreateIndexFile();
        record.assign(table.RecordSize, 0);
    }
    // The file goes first, so that its destructor runs while the engine is still initialized.
    void TearDown() override {
        file.reset();
        FinalizeEngine();
    }
    // Copies just n bytes and leaves the rest of the field as it was, so a shorter string written
    // over a longer one keeps the old tail. The caller keeps n within the field's value size.
    void SetValue(uint16_t fieldNo, const void* value, size_t n) {
        const TFieldDescriptor& f = table.Fields[fieldNo - 1];
        record[f.Offset] = 1;
        std::memcpy(record.data() + f.Offset + 1, value, n);
    }
    void SetNull(uint16_t fieldNo) {
        const TFieldDescriptor& f = table.Fields[fieldNo - 1];
        record[f.Offset] = 0;
        std::memset(record.data() + f.Offset + 1, 0, f.ValueSize);
    }
    void SetId(int32_t id) { std::memcpy(record.data() + 5, &id, 4); }
    // The key size is the sum of each field's part and flag byte, plus 4 for the record ID when
    // the index is not unique: the 8-byte Amount alone gives 9 or 13. Fields past the end of
    // fieldDescending stay ascending. Returns the number of the index just added.
    uint8_t AddIndex(std::initializer_list<uint16_t> fields, bool unique, bool descending = false,
                     std::initializer_list<uint8_t> fieldDescending = {}, bool caseInsensitive = false) {
        TIndexDescriptor d;
        d.Name = "I" + std::to_string(file->GetIndexCount() + 1);
        int i = 0, keyPart = 0;
        for (uint16_t f : fields) {
            d.FieldNumbers[i++] = f;
            keyPart += KeyPartSize(table.Fields[f - 1]) + 1;
        }
        i = 0;
        for (uint8_t fd : fieldDescending) d.FieldDescending[i++] = fd;
        d.FieldCount = static_cast<uint8_t>(fields.size());
        d.Unique = unique;
        d.Descending = descending;
        d.CaseInsensitive = caseInsensitive;
        d.KeySize = static_cast<uint16_t>(keyPart + (unique ? 0 : 4));
        file->AddIndexDesc(d);
        return file->GetIndexCount();
    }
    std::vector<uint8_t> Key(uint8_t index, uint16_t language = 0) {
        // The 0xEE fill makes a key byte that BuildKey fails to write show up in the comparisons;
        // the 3 spare bytes are cut off before returning.
        std::vector<uint8_t> key(file->GetIndexDesc(index).KeySize + 3, 0xEE);
        BuildKey(*file, index, language, 0, record.data(), key.data(), record.data());
        key.resize(file->GetIndexDesc(index).KeySize);
        return key;
    }

    TFakeIndexTable table;
    const TFieldDescriptor* name = nullptr;
    std::unique_ptr<TIndexFile> file;
    std::vector<uint8_t> record;
};

TEST_F(IndexKeysTest, FieldEncodingsInAKey) {
    // Parts follow one another in the order of this list without gaps: 9 + 5 + 3 + 3 + 9 + 9 + 5 +
    // 3 bytes make a 46-byte key. The date 730000 is 000B2390, and flipping its sign bit gives
    // 800B2390.
    uint8_t index = AddIndex({2, 3, 5, 6, 7, 8, 9, 10}, true);
    double amount = -1.0, stamp = 1.0;
    int32_t day = 730000, moment = -5;
    int16_t small = -2;
    uint16_t flag = 1, num = 0x1234;
    int64_t big = 1;
    SetValue(2, &amount, 8);
    SetValue(3, &day, 4);
    SetValue(5, &small, 2);
    SetValue(6, &flag, 2);
    SetValue(7, &big, 8);
    SetValue(8, &stamp, 8);
    SetValue(9, &moment, 4);
    SetValue(10, &num, 2);
    std::vector<uint8_t> key = Key(index);
    EXPECT_EQ(Hex(key.data(), key.size()),
              "01400FFFFFFFFFFFFF"  // float -1.0
              "01800B2390"          // date 730000
              "017FFE"              // smallint -2
              "010001"              // boolean true
              "018000000000000001"  // largeint 1
              "01BFF0000000000000"  // timestamp 1.0
              "017FFFFFFB"          // time -5
              "011234");            // word
}

TEST_F(IndexKeysTest, BcdValuesEncodeAsCurrency) {
    uint8_t index = AddIndex({11}, true);
    EXPECT_EQ(file->GetIndexDesc(index).KeySize, 9);  // a BCD key part is 8 bytes
    TBcd bcd;
    // -1234.56 counts as -12345600, or FFFFFFFFFF439F00 in 64 bits; flipping the sign bit gives
    // the 7F after the flag byte.
    ASSERT_TRUE(CurrencyToBcd(2, bcd, -12345600));  // -1234.56
    uint8_t value[34];
    value[0] = bcd.Precision;
    value[1] = bcd.SignSpecialPlaces;
    std::memcpy(value + 2, bcd.Fraction, 32);
    SetValue(11, value, 34);
    std::vector<uint8_t> key = Key(index);
    EXPECT_EQ(Hex(key.data(), key.size()), "017FFFFFFFFF439F00");
    // The field does not become NULL by this: its flag byte stays 01, and the value bytes are
    // those of 0 although the digits are still in place.
    value[0] = 0;  // precision 0: the value counts as 0
    SetValue(11, value, 34);
    key = Key(index);
    EXPECT_EQ(Hex(key.data(), key.size()), "018000000000000000");
}

TEST_F(IndexKeysTest, StringsNullsAndAutoIncrement) {
    uint8_t index = AddIndex({1, 4}, true, false, {}, true);
    // The text behind the embedded zero byte must not reach the key. Field 4's own flag in the
    // record is never set, yet its part starts with 01 and carries record ID 7.
    SetValue(1, "abc\0zz", 6);
    SetId(7);
    std::vector<uint8_t> key = Key(index);
    // Upper-cased, zero after the first zero byte; the auto-increment value always counts.
    EXPECT_EQ(Hex(key.data(), key.size()), "0141424300000000000000000180000007");
    SetNull(1);
    key = Key(index);
    EXPECT_EQ(Hex(key.data(), 12), "000000000000000000000000");
}

TEST_F(IndexKeysTest, DescendingStringFieldInvertsAllButItsLastByte) {
    uint8_t index = AddIndex({1}, true, false, {1});
    // The flag 01 becomes FE, 41 and 42 become BE and BD, the next eight zero bytes become FF, and
    // the twelfth byte stays 00.
    SetValue(1, "AB", 2);
    std::vector<uint8_t> key = Key(index);
    ASSERT_EQ(key.size(), 12u);
    EXPECT_EQ(Hex(key.data(), key.size()), "FEBEBDFFFFFFFFFFFFFFFF00");
    // A descending index never inverts: its order comes from the comparison.
    uint8_t whole = AddIndex({1}, true, true, {1});
    key = Key(whole);
    EXPECT_EQ(Hex(key.data(), key.size()), "014142000000000000000000");
}

TEST_F(IndexKeysTest, NullOrderAndRecordIdTiebreak) {
    struct Order {
        bool indexDescending;
        bool fieldDescending;
    } orders[] = {{false, false}, {false, true}, {true, false}};
    for (const Order& o : orders) {
        SCOPED_TRACE(::testing::Message() << o.indexDescending << o.fieldDescending);
        uint8_t index = AddIndex({2}, false, o.indexDescending, {static_cast<uint8_t>(o.fieldDescending)});
        TIndexCursor cursor(file.get());
        cursor.SetCurrentIndex(index);
        SetNull(2);
        SetId(1);
        std::vector<uint8_t> null = Key(index);
        double v = -1e9;
        SetValue(2, &v, 8);
        std::vector<uint8_t> low = Key(index);
        v = 5;
        SetValue(2, &v, 8);
        SetId(2);
        std::vector<uint8_t> fiveA = Key(index);
        SetId(3);
        std::vector<uint8_t> fiveB = Key(index);
        EXPECT_EQ(fiveA.size(), 13u);
        bool descending = o.indexDescending || o.fieldDescending;
        // Results are expected to be exactly -1 or 1, so one sign covers the three orders. Either
        // kind of descending also puts NULL behind the values.
        int sign = descending ? -1 : 1;
        size_t k = null.size();
        EXPECT_EQ(cursor.CompareKeys(null.data(), low.data(), k), -sign);
        EXPECT_EQ(cursor.CompareKeys(low.data(), fiveA.data(), k), -sign);
        // Equal values: ordered by record ID (ascending unless the whole index is descending).
        EXPECT_EQ(cursor.CompareKeys(fiveA.data(), fiveB.data(), k), o.indexDescending ? 1 : -1);
        // The same order through the field-by-field comparison of a table with a language.
        cursor.SetKeyLanguage(1033, 0);
        // These keys were built for language 0, so a descending field is already inverted in them.
        // The comparison with a language would reverse it a second time, so that case is not
        // compared here.
        if (!o.fieldDescending) {
            EXPECT_EQ(cursor.CompareKeys(null.data(), low.data(), k), -sign);
            EXPECT_EQ(cursor.CompareKeys(fiveA.data(), fiveB.data(), k), o.indexDescending ? 1 : -1);
        }
    }
}

TEST_F(IndexKeysTest, PartialLengthComparesAPrefix) {
    uint8_t index = AddIndex({1}, true);
    TIndexCursor cursor(file.get());
    cursor.SetCurrentIndex(index);
    SetValue(1, "ABC", 3);
    std::vector<uint8_t> abc = Key(index);
    SetValue(1, "ABD", 3);
    std::vector<uint8_t> abd = Key(index);
    for (uint16_t language : {uint16_t(0), uint16_t(1033)}) {
        cursor.SetKeyLanguage(language, 0);
        // Length 3 covers the flag byte and AB, which match; length 4 adds the third letter, where
        // C and D differ. Both languages must cut the prefix at the same byte.
        EXPECT_EQ(cursor.CompareKeys(abc.data(), abd.data(), 3), 0);
        EXPECT_EQ(cursor.CompareKeys(abc.data(), abd.data(), 4), -1);
        EXPECT_EQ(cursor.CompareKeys(abd.data(), abc.data(), abc.size()), 1);
    }
}

// The keys of a record before and after a change, built together for several indexes that
// share fields made in different ways (case, order, record ID), against the keys built alone.
TEST_F(IndexKeysTest, KeyPairsOfAnEditMatchKeysBuiltAlone) {
    // The order matters for reuse. The fourth index can copy both its parts from the first, and
    // the fifth its Name, because both ignore case and a descending index leaves the part
    // uninverted. The second and third find no match and encode their parts themselves.
    const uint8_t indexes[] = {
        AddIndex({1, 3, 4}, true, false, {}, true),  // Name upper-cased, Day, autoincrement Id
        AddIndex({3, 1}, false),                     // Day, Name as it is; the record ID ends it
        AddIndex({1}, true, false, {1}),             // Name inverted
        AddIndex({1, 3}, false, false, {}, true),    // Name and Day as the first index makes them
        AddIndex({2, 1}, true, true, {0, 1}, true),  // a descending index: no part is inverted
    };
    const int32_t day = 730000, otherDay = 730001;
    const double amount = 2.5;
    // Build must report a difference for some indexes and none for others. A change of case leaves
    // the keys that ignore case equal, and a new record ID leaves the third and fifth index alone,
    // as they are unique and lack the Id field.
    struct Change {
        const char* name;
        std::function<void()> apply;
    } changes[] = {
        {"nothing", [] {}},
        {"name case only", [&] { SetValue(1, "ABC", 3); }},
        {"name value", [&] { SetValue(1, "abd", 3); }},
        {"name blank", [&] { SetNull(1); }},
        {"day", [&] { SetValue(3, &otherDay, 4); }},
        {"record ID", [&] { SetId(8); }},
        {"name and record ID",
         [&] {
             // Writing 2 bytes over abc leaves the c, so the edited name is zzc.
             SetValue(1, "zz", 2);
             SetId(9);
         }},
        {"a field of no key", [&] { SetValue(6, "\1\0", 2); }},
    };
    for (uint16_t language : {uint16_t(0), uint16_t(1033)}) {
        for (const Change& c : changes) {
            SCOPED_TRACE(::testing::Message() << c.name << " language " << language);
            record.assign(table.RecordSize, 0);
            SetValue(1, "abc", 3);
            SetValue(2, &amount, 8);
            SetValue(3, &day, 4);
            SetId(7);
            const std::vector<uint8_t> before = record;
            c.apply();
            const std::vector<uint8_t> after = record;
            // Every key in place in one buffer, as an edit keeps them.
            std::vector<uint8_t> keys(std::size(indexes) * 2 * 64, 0xEE);
            // One builder serves all five indexes and remembers parts by pointers into keys, so
            // that vector must not be resized while the builder is in use.
            TKeyPairBuilder builder(*file, language, 0, before.data(), after.data());
            for (size_t k = 0; k < std::size(indexes); ++k) {
                const uint8_t index = indexes[k];
                const size_t size = file->GetIndexDesc(index).KeySize;
                // Each index has 128 bytes, the old key in the first 64 and the new one in the
                // rest; the longest key here takes 22.
                uint8_t* oldKey = keys.data() + k * 128;
                uint8_t* newKey = oldKey + 64;
                const bool differ = builder.Build(index, oldKey, newKey);
                // Key reads the fixture's record, so each form is put back there before its
                // reference key is built.
                record = before;
                const std::vector<uint8_t> wantOld = Key(index, language);
                record = after;
                const std::vector<uint8_t> wantNew = Key(index, language);
                EXPECT_EQ(Hex(oldKey, size), Hex(wantOld.data(), size)) << "index " << int(index);
                EXPECT_EQ(Hex(newKey, size), Hex(wantNew.data(), size)) << "index " << int(index);
                EXPECT_EQ(differ, wantOld != wantNew) << "index " << int(index);
                // These keys show that encoding every part afresh and copying parts from earlier
                // indexes give the same bytes and the same result.
                uint8_t alone[2][64];
                // A builder of this index alone copies nothing from another index's keys.
                EXPECT_EQ(TKeyPairBuilder(*file, language, 0, before.data(), after.data())
                              .Build(index, alone[0], alone[1]),
                          differ);
                EXPECT_EQ(Hex(alone[0], size), Hex(wantOld.data(), size));
                EXPECT_EQ(Hex(alone[1], size), Hex(wantNew.data(), size));
            }
        }
    }
}

TEST_F(IndexKeysTest, InternalIndexKeys) {
    record[0] = 1;  // deleted
    SetId(0x01020304);
    uint8_t key[5];
    BuildRecordIdKey(record.data(), key, record.data());
    EXPECT_EQ(Hex(key, 5), "0181020304");

    // "Sys Text": flag, field number, word (compared as text), record ID.
    TIndexCursor cursor(file.get());
    cursor.SetCurrentIndex(SysTextIndex);
    uint8_t a[68] = {1, 0, 3}, b[68] = {1, 0, 3};
    std::memcpy(a + 3, "CAT", 3);
    std::memcpy(b + 3, "HAT", 3);
    // The key a gets the larger record ID, so its sorting first shows that the word, CAT before
    // HAT, outranks the ID. Once the words are equal, the ID makes a the greater key.
    EncodeKeyInteger(9, a + 64);
    EncodeKeyInteger(1, b + 64);
    EXPECT_EQ(cursor.CompareKeys(a, b, 68), -1);
    std::memcpy(b + 3, "CAT", 3);
    EXPECT_EQ(cursor.CompareKeys(a, b, 68), 1);
    // The field number is compared before the word and the record ID, so 3 against 4 now puts a
    // first despite its larger ID.
    b[2] = 4;
    EXPECT_EQ(cursor.CompareKeys(a, b, 68), -1);
}

}  // namespace
}  // namespace dbengine
