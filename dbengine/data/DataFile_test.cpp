/*
 * Tests for the table data file: how its header, field descriptors and records lie in the file,
 * and how damaged, changed or oversized tables are handled. Most tests create a real file through
 * the fixture, then read or patch its raw bytes and look at it again through TDataFile, so the
 * on-disk offsets and the accessors are checked against each other. The fixture maps drive D to a
 * temporary folder, which lets one file be reached both as an engine path and as a native path.
 * Field lists have to pass through AssignFieldOffsets before a file is created from them. The last
 * test needs no file and checks which texts are valid values for a field type.
 */
#include "dbengine/data/DataFile.h"
#include "dbengine/testsupport/EngineRun.h"
#include "dbengine/testsupport/ErrorCode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "dbengine/util/Coding.h"
#include "dbengine/util/EngineError.h"
#include "dbengine/util/EngineUtils.h"
#include "framework/testsupport/FakeTime.h"
#include "platform/testsupport/TestDrives.h"

namespace dbengine {
namespace {

using dbengine::testsupport::CodeOf;

using platform::testsupport::ReadNativeFile;
using platform::testsupport::TScopedDrives;
using platform::testsupport::TTempFolder;

// Builds a descriptor with its value size computed from type and size. The offset is not settled
// here, because it depends on the fields that come before; AssignFieldOffsets sets it once the
// whole list exists.
TFieldDescriptor Field(int16_t no, const std::string& name, uint8_t type, uint8_t size = 0,
                       uint8_t subType = 0, uint8_t decimals = 0) {
    TFieldDescriptor d;
    d.FieldNo = no;
    d.Name = name;
    d.FieldType = type;
    d.Size = size;
    d.SubType = subType;
    d.Decimals = decimals;
    ComputeValueSize(d);
    return d;
}

// The three-field table of the golden file: a string of 10, an integer and an auto-increment.
std::vector<TFieldDescriptor> ThreeFields() {
    // Offsets come out as 9 for Name, 21 for Count (9 + 11 + 1) and 5 for ID. The auto-increment
    // field lives inside the 9 bytes that start every record, so it adds nothing to the record
    // size although it is listed last.
    std::vector<TFieldDescriptor> f = {Field(1, "Name", fldString, 10), Field(2, "Count", fldInteger),
                                       Field(3, "ID", fldInteger, 0, fldstAutoInc)};
    AssignFieldOffsets(f);
    return f;
}

// Binary mode keeps the platform from translating line ends, and truncation drops the tail of a
// longer earlier file. HeaderCheck relies on both, as it writes contents of different lengths to
// the same path.
void WriteNative(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class DataFileTest : public ::testing::Test {
protected:
    // The engine is started before and shut down after each test. The table name set here is what
    // error messages quote, whatever the data file is called: a failure on WIDE.DAT still speaks
    // of table 'T'.
    void SetUp() override {
        InitializeEngine();
        table.TableName = "T";
    }
    void TearDown() override { FinalizeEngine(); }

    // Sets up the object only; the file itself is touched by a later OpenFile or CreateDataFile.
    // All objects made here share the fixture's table, so two of them on one name act as two
    // handles of the same table.
    std::unique_ptr<TDataFile> NewFile(const std::string& name = "T.DAT") {
        auto f = std::make_unique<TDataFile>(&table);
        f->FileName = "D:\\" + name;
        return f;
    }
    // Creates the table file with header and descriptors written, and closes it.
    void Create(const std::vector<TFieldDescriptor>& fields, const std::string& name = "T.DAT",
                bool encrypted = false) {
        auto f = NewFile(name);
        // The values 1 and 2 end up in the header at offsets 107 and 109, where the golden test
        // looks for them. The password is handed over even for an unencrypted table, which must
        // then store none.
        f->CreateDataFile(0, 0, 1, 2, encrypted, "Secret", "Orders of the year", 0, fields);
        // No forced write is needed: creation leaves the header marked as changed, so this call
        // writes it and brings the change count to 1.
        f->WriteHeader(false);
        f->WriteDescriptors();
        f->CloseFile();
    }

    // Must stay declared before the drive mapping, whose initializer uses its path. Members are
    // built in declaration order and destroyed in reverse, so the mapping also goes away before
    // the folder does.
    TTempFolder root;
    TScopedDrives drives{"D=" + root.Path()};
    // A fixed time, because the header stores a timestamp and the golden file is compared byte for
    // byte. Changing this value makes that comparison fail.
    framework::TFakeTime clock{framework::EncodeDate(2024, 2, 29) + framework::EncodeTime(13, 37, 42, 0)};
    TDataTable table{nullptr, nullptr};
};

TEST_F(DataFileTest, GoldenBytesOfAThreeFieldTable) {
    Create(ThreeFields());
    std::string bytes = ReadNativeFile(root / "T.DAT");
    // 127 header bytes plus three descriptors of 768 bytes: 127 + 2304 = 2431.
    ASSERT_EQ(bytes.size(), 2431u);  // the first record would start here
    // The cast matters: char may be signed, and a byte above 127 would otherwise turn into a
    // negative number.
    auto u8 = [&](size_t ofs) { return static_cast<uint8_t>(bytes[ofs]); };
    auto i32 = [&](size_t ofs) { return GetInt32(reinterpret_cast<const uint8_t*>(bytes.data() + ofs)); };
    auto u16 = [&](size_t ofs) { return GetUInt16(reinterpret_cast<const uint8_t*>(bytes.data() + ofs)); };
    EXPECT_EQ(i32(0), 1);    // change count: one header write
    EXPECT_EQ(u8(8), 5);     // version
    EXPECT_EQ(i32(9), 0);    // no free record
    EXPECT_EQ(i32(13), 1);   // next record number
    EXPECT_EQ(i32(17), 0);   // last record ID
    EXPECT_EQ(u16(21), 26);  // record size: 9 + (11 + 1) + (4 + 1)
    EXPECT_EQ(u16(23), 3);   // fields
    EXPECT_EQ(u8(35), 18);   // description length
    EXPECT_EQ(bytes.substr(36, 18), "Orders of the year");
    EXPECT_EQ(u8(87), 0);        // no password when not encrypted
    EXPECT_EQ(u8(111), 1);       // written because of a change
    EXPECT_EQ(i32(116), 32400);  // writer version
    EXPECT_EQ(u16(107), 1);
    EXPECT_EQ(u16(109), 2);
    // The stored day number is 693594 lower than the one the clock uses, so that amount is added
    // back before comparing.
    double stored = GetDouble(reinterpret_cast<const uint8_t*>(bytes.data() + 27));
    EXPECT_DOUBLE_EQ(stored + 693594.0, clock.Now());
    // Descriptors at 127 + 768 i: number, name, type, size, value size, offset.
    const struct {
        int16_t No;
        const char* Name;
        uint8_t Type, Size, ValueSize, SubType;
        uint16_t Offset;
    } fields[] = {{1, "Name", 1, 10, 11, 0, 9}, {2, "Count", 6, 0, 4, 0, 21}, {3, "ID", 6, 0, 4, 29, 5}};
    // The name is kept as a length byte at base + 2 followed by its characters, hence the
    // substring starting at base + 3.
    for (int i = 0; i < 3; ++i) {
        size_t base = 127 + 768 * i;
        EXPECT_EQ(GetInt16(reinterpret_cast<const uint8_t*>(bytes.data() + base)), fields[i].No);
        EXPECT_EQ(bytes.substr(base + 3, u8(base + 2)), fields[i].Name);
        EXPECT_EQ(u8(base + 84), fields[i].Type);
        EXPECT_EQ(u8(base + 85), fields[i].SubType);
        EXPECT_EQ(u8(base + 86), fields[i].Size);
        EXPECT_EQ(u8(base + 88), fields[i].ValueSize);
        EXPECT_EQ(u16(base + 90), fields[i].Offset);
    }
    // The whole file, byte for byte.
    std::string golden = ReadNativeFile(std::string(KORVANE_TESTDATA_DIR) + "/three_fields.dat");
    // On a mismatch the bytes actually produced are saved to the build folder, so they can be
    // compared with the golden file. The check below uses EXPECT_TRUE, which reports the failure
    // without printing both binary strings.
    if (golden != bytes) WriteNative(std::string(KORVANE_BUILD_DIR) + "/three_fields.actual.dat", bytes);
    EXPECT_TRUE(golden == bytes) << "differs from testdata/three_fields.dat";

    auto f = NewFile();
    f->OpenFile();
    f->CheckHeader();
    // Record numbers start at 1, so record n begins at 2431 + (n - 1) * 26.
    EXPECT_EQ(f->RecordOffset(1), 2431);
    EXPECT_EQ(f->RecordOffset(2), 2431 + 26);
    EXPECT_EQ(f->GetDescription(), "Orders of the year");
    EXPECT_EQ(f->GetPassword(), "");
    EXPECT_EQ(f->BlobBlockSize(), 512u);  // 0 stored
    TFieldDescriptor d;
    // The lookup ignores case: "count" finds the field stored as "Count". Positions start at 1,
    // which leaves 0 free to mean that no field has the name.
    ASSERT_TRUE(f->FindFieldByName("count", d));
    EXPECT_EQ(d.Position, 2);
    EXPECT_EQ(f->GetFieldPosition("nothing"), 0);
    ASSERT_TRUE(f->FindFieldByNumber(3, d));
    EXPECT_EQ(d.Name, "ID");
}

TEST_F(DataFileTest, ValueSizesAndOffsets) {
    struct Case {
        uint8_t Type, Size;
        uint8_t ValueSize;
    };
    // A string needs one byte more than its size (250 gives 251), while the two byte-array types
    // take exactly their size. Types of fixed width ignore a size of 0, and a type number such as
    // 20, which is none of the named ones here, falls back to the given size.
    const Case cases[] = {{fldString, 250, 251},
                          {fldDate, 0, 4},
                          {fldBlob, 0, 8},
                          {fldBoolean, 0, 2},
                          {fldSmallInt, 0, 2},
                          {fldInteger, 0, 4},
                          {fldFloat, 0, 8},
                          {fldBCD, 0, 34},
                          {fldBytes, 7, 7},
                          {fldTime, 0, 4},
                          {fldTimestamp, 0, 8},
                          {fldWord, 0, 2},
                          {fldFourBytes, 0, 4},
                          {fldTenBytes, 0, 10},
                          {fldVarBytes, 9, 9},
                          {fldLargeInt, 0, 8},
                          {20, 5, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(Field(1, "F", c.Type, c.Size).ValueSize, c.ValueSize) << int(c.Type);

    std::vector<TFieldDescriptor> wide = {Field(1, "S", fldString, 250), Field(2, "N", fldInteger)};
    // Each ordinary field takes its value size plus one byte: 251 + 1 = 252 for the string and 4 +
    // 1 = 5 for the integer, after the 9 bytes at the start of the record, 266 in all.
    EXPECT_EQ(AssignFieldOffsets(wide), 9u + 252 + 5);
    EXPECT_EQ(wide[1].Offset, 9 + 252);

    // With nothing but an auto-increment field the record stays at 9 bytes, as its 4-byte value
    // fills bytes 5 to 8 of the record start.
    std::vector<TFieldDescriptor> autoOnly = {Field(1, "ID", fldInteger, 0, fldstAutoInc)};
    EXPECT_EQ(AssignFieldOffsets(autoOnly), 9u);
    EXPECT_EQ(autoOnly[0].Offset, 5);

    // Decimals belong to BCD fields: they are carried into ValueDecimals and survive being written
    // and read back.
    TFieldDescriptor bcd = Field(1, "Amount", fldBCD, 0, 0, 4);
    EXPECT_EQ(bcd.ValueDecimals, 4);
    std::vector<TFieldDescriptor> withBcd = {bcd};
    AssignFieldOffsets(withBcd);
    Create(withBcd, "BCD.DAT");
    auto f = NewFile("BCD.DAT");
    f->OpenFile();
    f->CheckHeader();
    EXPECT_EQ(f->GetFieldDescriptor(1).Decimals, 4);
    f->CloseFile();

    // Decimals on an integer are not refused when the file is created or opened; only CheckHeader
    // reports them.
    std::vector<TFieldDescriptor> intWithDecimals = {Field(1, "N", fldInteger, 0, 0, 2)};
    AssignFieldOffsets(intWithDecimals);
    Create(intWithDecimals, "BAD.DAT");
    auto bad = NewFile("BAD.DAT");
    bad->OpenFile();
    EXPECT_EQ(CodeOf([&] { bad->CheckHeader(); }), DBE_HEADERCORRUPT);
}

TEST_F(DataFileTest, DescriptorLayoutRoundTrips) {
    TFieldDescriptor d = Field(7, "Comment", fldString, 40);
    d.Description = "What the user wrote";
    d.Offset = 321;
    d.Required = 1;
    d.CharCase = 2;
    d.MinValue = "a";
    d.MaxValue = "zz";
    d.DefaultValue = "none";
    d.OriginName = "T.Comment";
    d.OriginFieldNo = 7;
    d.Position = 7;
    d.DatabaseName = "D:\\DATA\\";
    d.SortDescending = 1;
    d.Hidden = 1;
    auto bytes = d.Encode();
    // The texts are stored with a length byte in front, so many of the checks below compare
    // lengths: 7 for "Comment", 19 for the description, 9 for "T.Comment" and 8 for the database
    // name.
    EXPECT_EQ(bytes[2], 7);
    EXPECT_EQ(bytes[252], 1) << "the hidden mark";
    EXPECT_EQ(bytes[33], 19);
    EXPECT_EQ(bytes[94], 1);
    EXPECT_EQ(bytes[145], 2);
    EXPECT_EQ(bytes[196], 4);
    EXPECT_EQ(bytes[253], 1);
    EXPECT_EQ(bytes[254], 9);
    EXPECT_EQ(GetInt16(&bytes[355]), 7);
    EXPECT_EQ(bytes[359], 8);
    // Everything after the last text is filled with zeros. Leftover memory there would make equal
    // descriptors differ on disk and break the golden comparison.
    for (size_t i = 460; i < 768; ++i) ASSERT_EQ(bytes[i], 0) << i;
    TFieldDescriptor back = TFieldDescriptor::Decode(bytes.data());
    // Encoding the decoded descriptor again compares all 768 bytes at once, so a stored member
    // that Decode forgets shows up even without its own check.
    EXPECT_EQ(back.Encode(), bytes);
    EXPECT_EQ(back.Name, "Comment");
    EXPECT_EQ(back.DatabaseName, "D:\\DATA\\");
    EXPECT_EQ(back.Hidden, 1);
    // Too long strings are cut to their capacity when stored.
    d.Name = std::string(40, 'N');
    // The name's length byte is at 2 and the description's at 33, which leaves bytes 3 to 32, or
    // 30 characters, for the name. A longer one must be cut or it would run into the description.
    EXPECT_EQ(TFieldDescriptor::Decode(d.Encode().data()).Name, std::string(30, 'N'));
}

// A valid table is damaged byte by byte; the header check finds each damage.
TEST_F(DataFileTest, HeaderCheck) {
    std::vector<TFieldDescriptor> fields = {Field(1, "Name", fldString, 10), Field(2, "Count", fldInteger),
                                            Field(3, "ID", fldInteger, 0, fldstAutoInc)};
    fields[1].DefaultValue = "12";
    AssignFieldOffsets(fields);
    Create(fields);
    std::string valid = ReadNativeFile(root / "T.DAT");
    // Two records appended, the header counting them.
    valid += std::string(52, '\0');
    // Offset 13 holds the next record number, one above the count, so 3 stands for the two records
    // of 26 bytes just added.
    PutInt32(reinterpret_cast<uint8_t*>(valid.data()) + 13, 3);

    // Overwrites the length byte and as many characters as the new name has, in place, so the file
    // keeps its size and later offsets do not move. The field index starts at 0 here, unlike field
    // numbers.
    auto setName = [](std::string& b, int field, const std::string& name) {
        size_t base = 127 + 768 * field + 2;
        b[base] = static_cast<char>(name.size());
        b.replace(base + 1, name.size(), name);
    };
    auto i32 = [](std::string& b, size_t ofs, int32_t v) {
        PutInt32(reinterpret_cast<uint8_t*>(b.data()) + ofs, v);
    };
    auto u16 = [](std::string& b, size_t ofs, uint16_t v) {
        PutUInt16(reinterpret_cast<uint8_t*>(b.data()) + ofs, v);
    };
    // Offset 196 within a descriptor is the length byte of the default value, as the layout test
    // also shows.
    auto setDefault = [](std::string& b, int field, const std::string& text) {
        size_t base = 127 + 768 * field + 196;
        b[base] = static_cast<char>(text.size());
        b.replace(base + 1, text.size(), text);
    };
    // A Code of 0 means that the file must open and pass the check; CodeOf gives 0 when nothing is
    // thrown.
    struct Case {
        const char* What;
        std::function<void(std::string&)> Damage;
        TEngineErrorCode Code;
    };
    // Each case changes one thing in an otherwise valid file. Within a descriptor, 84 is the type,
    // 86 the size and 90 the offset; Count, the second field, belongs at 21, so 22 is wrong. Names
    // count as equal regardless of case and trailing blanks, so "name " collides with "Name". For
    // records the rule is one-sided: the file may hold more than the header counts, but not less.
    // With two records present, next numbers 1 to 3 pass and 4 fails, since it would need a third
    // record.
    const Case cases[] = {
        {"valid", [](std::string&) {}, 0},
        {"version 4", [](std::string& b) { b[8] = 4; }, DBE_OLDVERSION},
        {"language 0x0419", [&](std::string& b) { u16(b, 103, 0x0419); }, DBE_CANNOTLOADLDDRV},
        {"31-character name", [&](std::string& b) { setName(b, 0, std::string(31, 'N')); },
         DBE_HEADERCORRUPT},
        {"30-character name", [&](std::string& b) { setName(b, 0, std::string(30, 'N')); }, 0},
        {"name starting with a digit", [&](std::string& b) { setName(b, 0, "1Name"); }, DBE_HEADERCORRUPT},
        {"empty name", [&](std::string& b) { setName(b, 0, ""); }, DBE_HEADERCORRUPT},
        {"name starting with _", [&](std::string& b) { setName(b, 0, "_Name"); }, 0},
        {"name starting with byte 0xC8", [&](std::string& b) { setName(b, 0, "\xC8Name"); }, 0},
        {"names differing in case and a trailing blank", [&](std::string& b) { setName(b, 1, "name "); },
         DBE_HEADERCORRUPT},
        {"duplicate field number", [&](std::string& b) { b[127 + 768] = 1; }, DBE_HEADERCORRUPT},
        {"wrong offset", [&](std::string& b) { u16(b, 127 + 768 + 90, 22); }, DBE_HEADERCORRUPT},
        {"auto-increment not at 5", [&](std::string& b) { u16(b, 127 + 1536 + 90, 26); }, DBE_HEADERCORRUPT},
        {"wrong field number", [&](std::string& b) { b[127 + 1536] = 4; }, DBE_HEADERCORRUPT},
        {"type 0", [&](std::string& b) { b[127 + 768 + 84] = 0; }, DBE_HEADERCORRUPT},
        {"string of 251", [&](std::string& b) { b[127 + 86] = static_cast<char>(251); }, DBE_HEADERCORRUPT},
        {"integer with a size", [&](std::string& b) { b[127 + 768 + 86] = 4; }, DBE_HEADERCORRUPT},
        {"invalid default", [&](std::string& b) { setDefault(b, 1, "12x"); }, DBE_HEADERCORRUPT},
        {"record size", [&](std::string& b) { u16(b, 21, 27); }, DBE_HEADERCORRUPT},
        // A writer killed within an append: part of a record past the count.
        {"partial record past the count", [](std::string& b) { b += "xyz"; }, 0},
        {"last counted record cut short", [](std::string& b) { b.resize(b.size() - 3); }, DBE_HEADERCORRUPT},
        // A record appended whose header was never rewritten: whole records past the count.
        {"next record number one behind the file", [&](std::string& b) { i32(b, 13, 2); }, 0},
        {"next record number two behind the file", [&](std::string& b) { i32(b, 13, 1); }, 0},
        {"next record number beyond the file", [&](std::string& b) { i32(b, 13, 4); }, DBE_HEADERCORRUPT},
        {"next record number 0", [&](std::string& b) { i32(b, 13, 0); }, DBE_HEADERCORRUPT},
        {"free record past a count behind the file",
         [&](std::string& b) {
             // Record 2 exists in the file, but a next number of 2 counts only record 1. The free
             // record is checked against the header's count and not against the file length, so
             // this is corrupt.
             i32(b, 13, 2);
             i32(b, 9, 2);
         },
         DBE_HEADERCORRUPT},
        {"free record beyond the count", [&](std::string& b) { i32(b, 9, 3); }, DBE_HEADERCORRUPT},
        {"negative free record", [&](std::string& b) { i32(b, 9, -1); }, DBE_HEADERCORRUPT},
        {"free record within the count", [&](std::string& b) { i32(b, 9, 2); }, 0},
        {"1025 fields", [&](std::string& b) { u16(b, 23, 1025); }, DBE_HEADERCORRUPT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Every case starts from a fresh copy of the valid bytes, so damage does not add up from
        // one case to the next.
        std::string damaged = valid;
        c.Damage(damaged);
        WriteNative(root / "T.DAT", damaged);
        auto f = NewFile();
        // Opening and checking share one CodeOf, since the damage may be reported by either step.
        TEngineErrorCode code = CodeOf([&] {
            f->OpenFile();
            f->CheckHeader();
        });
        EXPECT_EQ(code, c.Code);
        if (code == DBE_HEADERCORRUPT) {
            EXPECT_EQ(GetEngineErrorMessage(code), "Header information corrupt in the table 'T'");
        }
        // Closed after failed checks too, because the next case rewrites the same path and the
        // open-file count must be back at 0 at the end of the test.
        f->CloseFile();
    }
    // A file shorter than its header cannot be read.
    WriteNative(root / "T.DAT", valid.substr(0, 100));
    EXPECT_EQ(CodeOf([&] { NewFile()->OpenFile(); }), DBE_READERR);
    EXPECT_EQ(EngineFileList()->Count(), 0u);  // the failed open closed the file again
}

TEST_F(DataFileTest, EmptyFileRestartsNumbering) {
    Create(ThreeFields());
    std::string path = root / "T.DAT";
    {
        // Adds four records of 26 bytes. The header is patched to agree with them: next record
        // number 5 at offset 13 and last record ID 42 at offset 17.
        std::string b = ReadNativeFile(path) + std::string(26 * 4, '\x01');
        PutInt32(reinterpret_cast<uint8_t*>(b.data()) + 13, 5);
        PutInt32(reinterpret_cast<uint8_t*>(b.data()) + 17, 42);
        WriteNative(path, b);
    }
    auto f = NewFile();
    f->OpenFile();
    EXPECT_EQ(f->RecordCount(), 4);
    EXPECT_EQ(f->NextRecordId(), 43);
    // Cuts the file back to header and descriptors (2431 bytes) and restarts both the record
    // numbers and the record IDs, which is why the next ID drops from 43 to 1.
    f->EmptyFile();
    EXPECT_EQ(f->GetFileSize(), 2431);
    EXPECT_EQ(f->RecordCount(), 0);
    EXPECT_EQ(f->Header.NextRecordNo, 1);
    EXPECT_EQ(f->NextRecordId(), 1);
    f->WriteHeader(false);
    f->CheckHeader();

    // 2147483647 is the largest 32-bit signed value. The next ID and the next blob stamp start
    // over at 1 instead of overflowing into negative numbers.
    f->SetLastRecordId(2147483647);
    EXPECT_EQ(f->NextRecordId(), 1);
    f->Header.LastBlobStamp = 2147483647;
    EXPECT_EQ(f->NextBlobStamp(), 1);
}

// The header's counter is looked at through reads for the first few looks of an open file and
// through a view of the file's start after them: another handle's writes are noticed all along,
// and a look at an unchanged file finds nothing in either way.
TEST_F(DataFileTest, ChangesAreNoticedBeforeAndAfterTheStartIsMapped) {
    Create(ThreeFields());
    auto a = NewFile();
    auto b = NewFile();
    a->OpenFile();
    b->OpenFile();
    // Each round looks twice through the second handle, giving 16 looks in all, so the rounds
    // reach past the first few that use reads. The look at the top of a round also proves that the
    // previous reload caught up fully.
    for (int round = 0; round < 8; ++round) {
        EXPECT_FALSE(b->ReloadHeaderIfChanged()) << "round " << round;
        a->SetLastRecordId(100 + round);
        // WriteHeader(false) writes nothing and returns false while this mark is 0, so the mark is
        // set to make sure that the new ID reaches the file.
        a->Header.HeaderModified = 1;
        ASSERT_TRUE(a->WriteHeader(false));
        EXPECT_TRUE(b->ReloadHeaderIfChanged()) << "round " << round;
        EXPECT_EQ(b->LastRecordId(), 100 + round);
        EXPECT_EQ(b->StoredChangeCount(), a->Header.ChangeCount);
    }
    // Opened again, the file starts with reads once more and still sees the writes.
    b->CloseFile();
    b->OpenFile();
    a->SetLastRecordId(200);
    a->Header.HeaderModified = 1;
    ASSERT_TRUE(a->WriteHeader(false));
    EXPECT_TRUE(b->ReloadHeaderIfChanged());
    EXPECT_EQ(b->LastRecordId(), 200);
}

TEST_F(DataFileTest, HeaderMarksAndReload) {
    Create(ThreeFields());
    auto a = NewFile();
    auto b = NewFile();
    a->OpenFile();
    b->OpenFile();
    EXPECT_EQ(a->Header.HeaderModified, 0);
    // An unmarked header is not written without force, and the other handle consequently sees no
    // change.
    EXPECT_FALSE(a->WriteHeader(false));
    EXPECT_FALSE(b->ReloadHeaderIfChanged());
    // A forced write of an unchanged header stores the mark 0; a write after a change stores 1.
    EXPECT_TRUE(a->WriteHeader(true));
    EXPECT_EQ(ReadNativeFile(root / "T.DAT")[111], 0);
    EXPECT_TRUE(b->ReloadHeaderIfChanged());
    EXPECT_EQ(b->Header.ChangeCount, a->Header.ChangeCount);
    EXPECT_FALSE(b->ReloadHeaderIfChanged());
    // The third argument becomes the last record ID, which the other handle sees as 10 after its
    // reload.
    a->SetTableInfo("pw", "New description", 10, 3, 4);
    EXPECT_TRUE(a->WriteHeader(false));
    EXPECT_EQ(ReadNativeFile(root / "T.DAT")[111], 1);
    EXPECT_TRUE(b->ReloadHeaderIfChanged());
    EXPECT_EQ(b->GetDescription(), "New description");
    EXPECT_EQ(b->LastRecordId(), 10);
    EXPECT_EQ(b->GetPassword(), "");  // not encrypted: no password kept
    EXPECT_TRUE(table.FilesWritten);
    // The file carries the mark 1 from the last write, yet reading leaves the mark in memory at 0.
    // Taking over the stored one would make a mere reader look as if it had changes to write.
    b->ReadHeader();
    EXPECT_EQ(b->Header.HeaderModified, 0);

    // UpdateDescriptor changes names and texts, not the type, size or offset.
    TFieldDescriptor d = a->GetFieldDescriptor(1);
    d.Name = "Title";
    // Size and offset describe how existing records are laid out. Taking over 99 and 77 would make
    // stored values be read from the wrong place, so they must stay at 10 and 9.
    d.Size = 99;
    d.Offset = 77;
    d.DefaultValue = "x";
    a->UpdateDescriptor(1, d);
    EXPECT_TRUE(a->WriteDescriptors());
    // The first write used up the pending change, so a second one has nothing to do and returns
    // false.
    EXPECT_FALSE(a->WriteDescriptors());
    b->ReadDescriptors();
    EXPECT_EQ(b->GetFieldDescriptor(1).Name, "Title");
    EXPECT_EQ(b->GetFieldDescriptor(1).Size, 10);
    EXPECT_EQ(b->GetFieldDescriptor(1).Offset, 9);
    EXPECT_EQ(b->GetFieldDescriptor(1).DefaultValue, "x");
}

TEST_F(DataFileTest, EncryptedTablesStoreTextScrambled) {
    Create(ThreeFields(), "ENC.DAT", true);
    std::string bytes = ReadNativeFile(root / "ENC.DAT");
    // Byte 86 marks the table as encrypted. The password's length at 87 stays readable as 6; only
    // the characters from 88 on are scrambled.
    EXPECT_EQ(bytes[86], 1);
    EXPECT_EQ(bytes[87], 6);
    EXPECT_NE(bytes.substr(88, 6), "Secret");
    EXPECT_EQ(bytes.find("Orders of the year"), std::string::npos);
    EXPECT_EQ(bytes.find("Count"), std::string::npos);  // the descriptors are scrambled too
    auto f = NewFile("ENC.DAT");
    f->OpenFile();
    // The texts are already readable after OpenFile alone, without CheckHeader having run.
    EXPECT_EQ(f->GetPassword(), "Secret");
    EXPECT_EQ(f->GetDescription(), "Orders of the year");
    EXPECT_EQ(f->GetFieldDescriptor(2).Name, "Count");
    f->CheckHeader();
    f->SetTableInfo(std::string(20, 'p'), "Other", 0, 0, 0);
    // A password is cut to 15 characters, the room between its first byte at 88 and the language
    // value at 103.
    EXPECT_EQ(f->GetPassword(), std::string(15, 'p'));
}

TEST_F(DataFileTest, CreationLimits) {
    std::vector<TFieldDescriptor> blobs;
    // A table may have 128 blob fields; the 129th is refused. The same file object is then used
    // for a successful creation, so a refused attempt leaves it usable.
    for (int i = 1; i <= 129; ++i)
        blobs.push_back(Field(static_cast<int16_t>(i), "B" + std::to_string(i), fldBlob));
    AssignFieldOffsets(blobs);
    auto f = NewFile("BLOBS.DAT");
    EXPECT_EQ(CodeOf([&] { f->CreateDataFile(0, 0, 0, 0, false, "", "", 0, blobs); }), DBE_BLOBLIMIT);
    blobs.pop_back();
    f->CreateDataFile(0, 0, 0, 0, false, "", "", 0, blobs);
    EXPECT_EQ(f->BlobFieldCount(), 128);
    f->CloseFile();

    std::vector<TFieldDescriptor> wide;
    // 261 fields of 252 bytes plus 9 make 65781, more than the 16 bits the header has for the
    // record size can hold (65535). With one field fewer it is 65529, which fits.
    for (int i = 1; i <= 261; ++i)
        wide.push_back(Field(static_cast<int16_t>(i), "S" + std::to_string(i), fldString, 250));
    AssignFieldOffsets(wide);
    auto w = NewFile("WIDE.DAT");
    // Caught by hand instead of through CodeOf because the message text is checked as well. FAIL
    // makes sure that the test does not pass when nothing is thrown.
    try {
        w->CreateDataFile(0, 0, 0, 0, false, "", "", 0, wide);
        FAIL();
    } catch (const EDbEngineError& e) {
        EXPECT_EQ(e.ErrorCode, DBE_RECTOOBIG);
        EXPECT_EQ(e.Message, "Engine Error # 9477 Maximum record size exceeded in the table 'T'");
    }
    EXPECT_FALSE(w->FileExists());  // nothing created
    wide.pop_back();
    // The list has changed, so the offsets and the record size they lead to are worked out again
    // before the next attempt.
    AssignFieldOffsets(wide);
    w->CreateDataFile(0, 0, 0, 0, false, "", "", 0, wide);
    EXPECT_EQ(w->RecordSize(), 9 + 260 * 252);
}

}  // namespace
}  // namespace dbengine

namespace dbengine {
namespace {

// The same kind of text is stored as a field's default, and HeaderCheck expects a table whose
// integer field has the default "12x" to be reported as corrupt.
TEST(ValueTextTest, DefaultMinAndMaxTextsSuitTheirType) {
    struct Case {
        const char* Text;
        uint8_t Type;
        bool Valid;
    };
    // Numbers must fit their type: 40000 exceeds the 32767 of a small integer, and a word runs
    // from 0 to 65535. Keywords ignore case but must suit the type, so CURRENT_DATE is refused for
    // a time. A timestamp also accepts a time alone, fractions need a point and not a comma, and a
    // date must exist, which rules out February 30.
    const Case cases[] = {
        {"", fldInteger, true},
        {"CURRENT_DATE", fldTimestamp, true},
        {"CURRENT_DATE", fldTime, false},
        {"current_date", fldDate, true},
        {"40000", fldSmallInt, false},
        {"-32768", fldSmallInt, true},
        {"65535", fldWord, true},
        {"-1", fldWord, false},
        {"abc", fldString, true},
        {"tRUE", fldBoolean, true},
        {"yes", fldBoolean, false},
        {"1.5", fldFloat, true},
        {"1,5", fldFloat, false},
        {"12.3456", fldBCD, true},
        {"2001-02-03 10:00", fldTimestamp, true},
        {"10:00 PM", fldTimestamp, true},
        {"2001-02-30", fldDate, false},
        {"9223372036854775807", fldLargeInt, true},
        {"anything", fldBlob, true},
        {"CURRENT_TIME", fldTime, true},
        {"12x", fldInteger, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidValueText(c.Text, c.Type), c.Valid) << c.Text << " " << int(c.Type);
}

}  // namespace
}  // namespace dbengine
