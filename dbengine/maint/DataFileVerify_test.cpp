/*
 * Exercises header verification and repair of a table's data file by damaging its raw bytes and
 * comparing the exact log lines, the returned flag and the resulting file. The fixture has the
 * engine create a four-field table, keeps its bytes in memory with two records appended, and gives
 * each test a fresh copy. A test edits bytes at fixed offsets, writes them to disk past the
 * engine, then opens the file through the engine and runs the check in verify or repair mode. The
 * engine must have closed the file before its bytes are replaced or read natively.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/data/DataFile.h"
#include "dbengine/session/DataTable.h"
#include "dbengine/session/Engine.h"
#include "dbengine/testsupport/ErrorCode.h"
#include "dbengine/util/Coding.h"
#include "dbengine/util/EngineError.h"
#include "platform/testsupport/TestDrives.h"

namespace dbengine {
namespace {

using platform::testsupport::ReadNativeFile;
using platform::testsupport::TScopedDrives;
using platform::testsupport::TTempFolder;
using Lines = std::vector<std::string>;

// Builds a descriptor without an offset; AssignFieldOffsets fills that in once the whole list is
// known. The value size is computed last, when type, size and subtype are already set.
TFieldDescriptor Field(int16_t no, const std::string& name, uint8_t type, uint8_t size = 0,
                       uint8_t subType = 0) {
    TFieldDescriptor d;
    d.FieldNo = no;
    d.Name = name;
    d.FieldType = type;
    d.Size = size;
    d.SubType = subType;
    ComputeValueSize(d);
    return d;
}

// Replaces the whole file behind the engine's back. Truncating matters because a shorter image
// would otherwise keep the tail of the previous one and look like extra records.
void WriteNative(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Takes the lines by value, so the caller's expected verify lines stay as they are and can be
// reused.
Lines Suffixed(Lines lines, const std::string& suffix = ", error fixed") {
    for (auto& l : lines) l += suffix;
    return lines;
}

// Turns the outcome of the header check into a value to compare: 0 when nothing is thrown, else
// the engine's error code. Exceptions of another type pass through and fail the test.
TEngineErrorCode CheckCode(TDataFile& f) {
    try {
        f.CheckHeader();
    } catch (const EDbEngineError& e) {
        return e.ErrorCode;
    }
    return 0;
}

// Holds the intact file image and the means to run one verify or repair pass over the file on
// disk. googletest builds a new fixture for each test, so a test may edit the image directly
// without affecting the others.
class DataFileVerifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeEngine();
        table.TableName = "T";
        // The cursor is handed to VerifyHeader as its log; the callback gathers the lines in
        // order, which lets tests compare them as a list.
        cursor.SetLogCallback([this](TDataCursor&, const std::string& text) { log.push_back(text); });
        // Name: string of 10 at 9; Count: integer at 21; ID: auto-increment at 5; Notes: memo at 26.
        std::vector<TFieldDescriptor> fields = {
            Field(1, "Name", fldString, 10), Field(2, "Count", fldInteger),
            Field(3, "ID", fldInteger, 0, fldstAutoInc), Field(4, "Notes", fldBlob, 0, fldstMemo)};
        // Gives Count a default that passes the check, so that the intact image gives no line and
        // the damaged "12x" differs from it by one character.
        fields[1].DefaultValue = "12";
        // The auto-increment field takes bytes 5 to 8 ahead of the others, although it is third in
        // the list. Name then starts at 9 with one leading byte and 11 value bytes, so Count
        // starts at 21; one byte and four more put Notes at 26.
        AssignFieldOffsets(fields);
        auto f = NewFile();
        f->CreateDataFile(0, 0, 1, 2, false, "", "", 0, fields);
        f->WriteHeader(false);
        f->WriteDescriptors();
        // Taken while the file is still open; the tests later use it to size and locate records in
        // the raw image.
        recordSize = f->RecordSize();
        f->CloseFile();
        // Two records, the header counting them.
        valid = ReadNativeFile(Path()) + std::string(2 * recordSize, '\x01');
        // Offset 13 holds the number the next record will get, one more than the record count, so
        // 3 stands for two records.
        PutInt32(reinterpret_cast<uint8_t*>(valid.data()) + 13, 3);
    }
    void TearDown() override { FinalizeEngine(); }

    std::unique_ptr<TDataFile> NewFile() {
        auto f = std::make_unique<TDataFile>(&table);
        // Drive D is mapped to the temporary folder, so this is the same file that Path() names
        // for the native helpers.
        f->FileName = "D:\\T.DAT";
        return f;
    }
    std::string Path() const { return root / "T.DAT"; }
    // Runs one full pass: open, check, and in repair mode write back the header and descriptors
    // held in memory. If VerifyHeader throws, the writes are skipped and nothing is returned, but
    // the lines logged so far remain in the log member, where a test can still read them.
    Lines Verify(bool verifyOnly, bool& result) {
        log.clear();
        auto f = NewFile();
        f->OpenFile();
        result = f->VerifyHeader(cursor, verifyOnly);
        if (!verifyOnly) {
            f->WriteHeader(false);
            f->WriteDescriptors();
        }
        f->CloseFile();
        return log;
    }

    // Must be declared before the drives, whose initializer uses its path; members are built in
    // declaration order.
    TTempFolder root;
    TScopedDrives drives{"D=" + root.Path()};
    TDataTable table{nullptr, nullptr};
    TDataCursor cursor{nullptr};
    Lines log;
    std::string valid;
    uint16_t recordSize = 0;
};

// Overwrites a stored name in place: a length byte at offset 2 of the descriptor, then the
// characters. As many bytes are replaced as written, so nothing after them shifts. For an empty
// name just the length changes and the old characters stay behind it.
void SetName(std::string& b, int field, const std::string& name) {
    size_t base = 127 + 768 * field + 2;
    b[base] = static_cast<char>(name.size());
    b.replace(base + 1, name.size(), name);
}
// Does the same for the other length-prefixed texts, with the offset given: minimum at 94, maximum
// at 145, default at 196. Count's default thus has its length byte at 127 + 768 + 196 = 1091.
void SetText(std::string& b, int field, size_t ofs, const std::string& text) {
    size_t base = 127 + 768 * field + ofs;
    b[base] = static_cast<char>(text.size());
    b.replace(base + 1, text.size(), text);
}
// Takes an offset from the start of the file, so descriptor fields need Desc() while header fields
// are given directly.
void Put16(std::string& b, size_t ofs, uint16_t v) {
    PutUInt16(reinterpret_cast<uint8_t*>(b.data()) + ofs, v);
}
void Put32(std::string& b, size_t ofs, int32_t v) {
    PutInt32(reinterpret_cast<uint8_t*>(b.data()) + ofs, v);
}
// Turns a zero-based field index and an offset within its descriptor into a file offset:
// descriptors of 768 bytes follow a 127-byte header. The stored offset of Count is at Desc(1, 90)
// = 127 + 768 + 90 = 985.
size_t Desc(int field, size_t ofs) {
    return 127 + 768 * field + ofs;
}

// Runs each kind of damage through verify, which must leave the file alone, then through repair,
// and then reopens the result. Where everything could be fixed, another verify must find nothing
// left.
TEST_F(DataFileVerifyTest, EachCheckReportsInBothModesAndRepairFixesWhatItCan) {
    const std::string h = " in table header";
    // Breaks two rules at once, a leading digit and a length over 30, to show how the two repairs
    // combine: the underscore goes in front and 29 of the original characters remain, 30 in all.
    // The second repair line already carries the shortened name.
    const std::string long35 = "9" + std::string(34, 'A');
    struct Case {
        const char* What;
        std::function<void(std::string&)> Damage;
        Lines Verify;
        Lines Repair;                           // empty: the verify lines with ", error fixed"
        bool RepairedOpens;                     // every problem fixed: the repaired header passes the checks
        std::function<void(TDataFile&)> Check;  // on the repaired file
    };
    // The damage is measured against two records. A next record number of 5 would mean four of
    // them, and free pointers of 3 and -1 both fall outside records 1 to 2.
    const Case cases[] = {
        {"blank name",
         [](std::string& b) { SetName(b, 0, ""); },
         {"Invalid field name (blank) for field # 1" + h},
         {},
         true,
         [](TDataFile& f) { EXPECT_EQ(f.Descriptors[0].Name, "Repaired_Fld1"); }},
        // Both repaired names would be Repaired_Fld1; the second is made unique.
        {"two blank names with one field number",
         [](std::string& b) {
             SetName(b, 0, "");
             SetName(b, 1, "");
             // Gives the second field the number of the first, so both would get the same
             // replacement name. It is also damage of its own, hence the third expected line.
             b[Desc(1, 0)] = 1;
         },
         {"Invalid field name (blank) for field # 1" + h, "Invalid field name (blank) for field # 1" + h,
          "Invalid field number for field " + h},
         {"Invalid field name (blank) for field # 1" + h + ", error fixed",
          "Invalid field name (blank) for field # 1" + h + ", error fixed",
          "Invalid field number for field Repaired_Fld1_1" + h + ", error fixed"},
         true,
         [](TDataFile& f) {
             EXPECT_EQ(f.Descriptors[0].Name, "Repaired_Fld1");
             EXPECT_EQ(f.Descriptors[1].Name, "Repaired_Fld1_1");
         }},
        {"name starting with a digit",
         [](std::string& b) { SetName(b, 0, "1Name"); },
         {"Invalid field name (first character) for field 1Name" + h},
         {},
         true,
         [](TDataFile& f) { EXPECT_EQ(f.Descriptors[0].Name, "_1Name"); }},
        {"35-character name",
         [](std::string& b) { SetName(b, 0, std::string(35, 'N')); },
         {"Invalid field name (too long) for field " + std::string(35, 'N') + h},
         {},
         true,
         [](TDataFile& f) { EXPECT_EQ(f.Descriptors[0].Name, std::string(30, 'N')); }},
        {"long name starting with a digit",
         [&](std::string& b) { SetName(b, 0, long35); },
         {"Invalid field name (first character) for field " + long35 + h,
          "Invalid field name (too long) for field " + long35 + h},
         {"Invalid field name (first character) for field " + long35 + h + ", error fixed",
          "Invalid field name (too long) for field _" + long35.substr(0, 29) + h + ", error fixed"},
         true,
         [&](TDataFile& f) { EXPECT_EQ(f.Descriptors[0].Name, "_" + long35.substr(0, 29)); }},
        {"names differing in case",
         [](std::string& b) { SetName(b, 1, "NAME "); },
         {"Invalid field name (duplicate) for field Name" + h,
          "Invalid field name (duplicate) for field NAME " + h},
         {"Invalid field name (duplicate) for field Name" + h + ", error fixed"},
         true,
         [](TDataFile& f) {
             // The stored "NAME " matches "Name" despite its case and trailing space, so verify
             // reports both fields. Repair renames the first, which ends the clash, and therefore
             // logs a single line.
             EXPECT_EQ(f.Descriptors[0].Name, "Name_1");
             EXPECT_EQ(f.Descriptors[1].Name, "NAME ");
         }},
        {"unknown type",
         [](std::string& b) { b[Desc(1, 84)] = 0; },
         {"Invalid field data type (Unknown) for field Count" + h},
         {},
         false,
         [&](TDataFile& f) { EXPECT_EQ(f.GetFileSize(), static_cast<int64_t>(valid.size())); }},
        // The stored offsets and value sizes still add up to the record size: the size comes
        // back from the room they keep for the field, and no field moves, no record is cut.
        {"string of 255",
         [](std::string& b) { b[Desc(0, 86)] = static_cast<char>(255); },
         {"Invalid field length for field Name" + h + " (255)"},
         {},
         true,
         [&](TDataFile& f) {
             // The size is worked back from the layout: Name runs from 9 to Count's offset 21,
             // which is 12 bytes; without the leading byte 11 remain as the value size, and one
             // less gives 10 characters.
             EXPECT_EQ(f.Descriptors[0].Size, 10);
             EXPECT_EQ(f.Descriptors[0].ValueSize, 11);
             EXPECT_EQ(f.Descriptors[1].Offset, 21);
             EXPECT_EQ(f.GetFileSize(), static_cast<int64_t>(valid.size()));
         }},
        {"string of 42",
         [](std::string& b) { b[Desc(0, 86)] = 42; },
         {"Invalid field length for field Name" + h + " (42)"},
         {},
         true,
         [&](TDataFile& f) {
             // A string of 42 would reach far past Count at 21, so the room in the layout decides
             // again and gives 10. Record size and count then show that the record was not widened
             // to suit the damaged byte.
             EXPECT_EQ(f.Descriptors[0].Size, 10);
             EXPECT_EQ(f.RecordSize(), recordSize);
             EXPECT_EQ(f.RecordCount(), 2);
         }},
        // Cannot be fixed, yet the field keeps its place: the records stay as they are.
        {"string of 0",
         [](std::string& b) { b[Desc(0, 86)] = 0; },
         {"Invalid field length for field Name" + h + " (0)"},
         {},
         false,
         [&](TDataFile& f) { EXPECT_EQ(f.GetFileSize(), static_cast<int64_t>(valid.size())); }},
        {"integer with a size",
         [](std::string& b) { b[Desc(1, 86)] = 4; },
         {"Invalid field length for field Count" + h},
         {},
         true,
         [](TDataFile& f) { EXPECT_EQ(f.Descriptors[1].Size, 0); }},
        {"invalid default",
         [](std::string& b) { SetText(b, 1, 196, "12x"); },
         {"Invalid default value for field Count" + h},
         {},
         true,
         [](TDataFile& f) { EXPECT_EQ(f.Descriptors[1].DefaultValue, ""); }},
        {"invalid minimum",
         [](std::string& b) { SetText(b, 1, 94, "low"); },
         {"Invalid minimum value for field Count" + h},
         {},
         true,
         [](TDataFile& f) { EXPECT_EQ(f.Descriptors[1].MinValue, ""); }},
        {"invalid maximum",
         [](std::string& b) { SetText(b, 1, 145, "1.5e"); },
         {"Invalid maximum value for field Count" + h},
         {},
         true,
         [](TDataFile& f) { EXPECT_EQ(f.Descriptors[1].MaxValue, ""); }},
        {"decimals on an integer",
         [](std::string& b) { b[Desc(1, 87)] = 2; },
         {"Invalid field decimals for field Count" + h},
         {},
         true,
         [](TDataFile& f) { EXPECT_EQ(f.Descriptors[1].Decimals, 0); }},
        {"wrong offset",
         [](std::string& b) { Put16(b, Desc(1, 90), 22); },
         {"Invalid field offset for field Count" + h},
         {},
         true,
         [](TDataFile& f) { EXPECT_EQ(f.Descriptors[1].Offset, 21); }},
        {"auto-increment not at 5",
         [](std::string& b) { Put16(b, Desc(2, 90), 26); },
         {"Invalid field offset for field ID" + h},
         {},
         true,
         [](TDataFile& f) { EXPECT_EQ(f.Descriptors[2].Offset, 5); }},
        {"wrong field number",
         [](std::string& b) { b[Desc(2, 0)] = 7; },
         {"Invalid field number for field ID" + h},
         {},
         true,
         [](TDataFile& f) { EXPECT_EQ(f.Descriptors[2].FieldNo, 3); }},
        // Verification counts the records by the stored size.
        {"record size",
         [](std::string& b) { Put16(b, 21, 1); },
         {"Invalid physical record length in table header"},
         {"Invalid physical record length in table header, error fixed"},
         true,
         [&](TDataFile& f) { EXPECT_EQ(f.RecordSize(), recordSize); }},
        {"seven bytes past the last record",
         [](std::string& b) { b += "1234567"; },
         {"Physical records not aligned on even record size boundaries"},
         {},
         true,
         [&](TDataFile& f) {
             // The seven stray bytes are cut off, while both whole records before them stay.
             EXPECT_EQ(f.GetFileSize(), static_cast<int64_t>(valid.size()));
             EXPECT_EQ(f.RecordCount(), 2);
         }},
        // A count past the file's records is damage; one short of them is the state a writer
        // killed between appending records and writing the header leaves (see below).
        {"next record number",
         [](std::string& b) { Put32(b, 13, 5); },
         {"Physical record count not correct"},
         {},
         true,
         [](TDataFile& f) { EXPECT_EQ(f.RecordCount(), 2); }},
        {"free record past the records",
         [](std::string& b) { Put32(b, 9, 3); },
         {"Invalid next free record pointer"},
         {},
         true,
         nullptr},
        {"negative free record",
         [](std::string& b) { Put32(b, 9, -1); },
         {"Invalid next free record pointer"},
         {},
         true,
         nullptr},
        {"BLOB field count",
         [](std::string& b) { Put16(b, 25, 0); },
         {"Invalid BLOB field count in table header"},
         {},
         true,
         [](TDataFile& f) { EXPECT_EQ(f.BlobFieldCount(), 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Each case starts from the intact image, so damage does not add up from one case to the
        // next.
        std::string damaged = valid;
        c.Damage(damaged);
        WriteNative(Path(), damaged);
        // Starts as the opposite of what is expected, so the check below passes only if
        // verification really set it.
        bool result = true;
        EXPECT_EQ(Verify(true, result), c.Verify);
        EXPECT_FALSE(result);
        EXPECT_TRUE(ReadNativeFile(Path()) == damaged) << "verification changed the file";

        // Picks the expected repair lines: the case's own list if it has one, else the verify
        // lines with the ending that matches whether the damage can be fixed.
        Lines repair = !c.Repair.empty() ? c.Repair
                       : c.RepairedOpens ? Suffixed(c.Verify)
                                         : Suffixed(c.Verify, ", error cannot be fixed");
        EXPECT_EQ(Verify(false, result), repair);
        // The result is false even after a complete repair: it tells that damage was found, not
        // that damage remains.
        EXPECT_FALSE(result);

        auto f = NewFile();
        f->OpenFile();
        if (c.RepairedOpens) {
            EXPECT_EQ(CheckCode(*f), 0);
        }
        // Holds for the cases that cannot be fixed as well, since repair clears the free pointer
        // whatever else it finds.
        EXPECT_EQ(f->Header.FirstFreeRecord, 0);
        EXPECT_EQ(f->Header.Version, 5);
        if (c.Check) c.Check(*f);
        f->CloseFile();
        // A second verify over the repaired file shows that the fixes were written to disk and
        // brought no new damage with them.
        if (c.RepairedOpens) {
            EXPECT_EQ(Verify(true, result), Lines{});
            EXPECT_TRUE(result);
        }
    }
}

// Guards against false alarms in both modes. The bytes are compared after the verify pass; the
// repair pass, which writes the header and descriptors again, is judged by its empty log, the
// header check and the record count.
TEST_F(DataFileVerifyTest, ASoundFileGivesNoLineAndStaysByteIdentical) {
    WriteNative(Path(), valid);
    bool result = false;
    EXPECT_EQ(Verify(true, result), Lines{});
    EXPECT_TRUE(result);
    EXPECT_TRUE(ReadNativeFile(Path()) == valid);
    EXPECT_EQ(Verify(false, result), Lines{});
    EXPECT_TRUE(result);
    auto f = NewFile();
    f->OpenFile();
    EXPECT_EQ(CheckCode(*f), 0);
    EXPECT_EQ(f->RecordCount(), 2);
    f->CloseFile();
}

// A free-record pointer inside the file is sound, yet repair drops it: the record pass of the
// repair rebuilds the chain of deleted records.
TEST_F(DataFileVerifyTest, RepairAlwaysStartsTheFreeChainAfresh) {
    // Record 2 exists, so the pointer is within range and verify has nothing to report. Repair
    // resets it to 0 without a line and still returns true, because this is not counted as damage.
    Put32(valid, 9, 2);
    WriteNative(Path(), valid);
    bool result = false;
    EXPECT_EQ(Verify(true, result), Lines{});
    EXPECT_TRUE(result);
    EXPECT_EQ(Verify(false, result), Lines{});
    EXPECT_TRUE(result);
    auto f = NewFile();
    f->OpenFile();
    EXPECT_EQ(f->Header.FirstFreeRecord, 0);
    f->CloseFile();
}

}  // namespace
}  // namespace dbengine

namespace dbengine {
namespace {

// Two descriptors wiped (zero bytes over them): the place of the fields after them is not known.
// Repair says so and changes nothing, so that no intact record is cut or dropped; verify reports
// the damage.
TEST_F(DataFileVerifyTest, RepairLeavesRecordsAloneWhenDescriptorsAreWiped) {
    std::string damaged = valid;
    // Clears bytes 895 to 2430, the descriptors of Count and ID, and leaves those of Name and
    // Notes on either side intact.
    std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(Desc(1, 0)),
              damaged.begin() + static_cast<std::ptrdiff_t>(Desc(1, 0) + 2 * 768), '\0');
    WriteNative(Path(), damaged);
    bool result = true;
    EXPECT_FALSE(Verify(true, result).empty());
    EXPECT_FALSE(result);
    log.clear();
    {
        auto f = NewFile();
        f->OpenFile();
        // Called directly and not through Verify(), because the exception would skip the writes
        // there. Here they follow the refusal on purpose: the header and descriptors in memory
        // must still match the file, or the byte comparison below fails.
        EXPECT_EQ(testsupport::CodeOf([&] { f->VerifyHeader(cursor, false); }), DBE_HEADERCORRUPT);
        f->WriteHeader(false);
        f->WriteDescriptors();
        f->CloseFile();
    }
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("not repaired"), std::string::npos);
    EXPECT_TRUE(ReadNativeFile(Path()) == damaged) << "the repair changed the file";
}

}  // namespace
}  // namespace dbengine

namespace dbengine {
namespace {

// Live records under a layout the repair would change. Where the records read as records under
// the repaired layout (an offset or the record size put back), the repair goes on; where most of
// them would not (a type byte that gives a field more room and moves every field after it, a
// field count that leaves a descriptor out), it says so and changes nothing.
TEST_F(DataFileVerifyTest, RepairThatWouldMoveFieldsOffTheRecordsChangesNothing) {
    // Keeps the header and descriptors but drops the two filler records, to be replaced by records
    // with real field values.
    std::string live = valid.substr(0, valid.size() - 2 * size_t{recordSize});
    for (int r = 1; r <= 2; ++r) {
        // Starts from zeros, so Notes and the unused end of Name stay empty.
        std::string record(recordSize, '\0');
        Put32(record, 1, r);
        // The auto-increment value, 101 or 102, lies directly at offset 5 with no leading byte.
        // Name and Count do have one, set to 1 below, so their values start at 10 and 22.
        Put32(record, 5, 100 + r);
        record[9] = 1;
        record.replace(10, 3, "abc");
        record[21] = 1;
        Put32(record, 22, 7 * r);
        live += record;
    }
    struct TCase {
        const char* What;
        std::function<void(std::string&)> Damage;
        const char* Refusal;  // nullptr: repaired
    };
    // The refused cases would make the layout disagree with the stored records. Ten bytes for
    // Count would push Notes from 26 to 32, and clearing the subtype would cost ID its place at 5.
    // A field count of 3 leaves out Notes' descriptor, so its bytes would be taken for record
    // data.
    const TCase cases[] = {
        {"an offset", [](std::string& b) { Put16(b, Desc(1, 90), 22); }, nullptr},
        {"the record size", [&](std::string& b) { Put16(b, 21, static_cast<uint16_t>(recordSize + 3)); },
         nullptr},
        {"a type of ten bytes", [](std::string& b) { b[Desc(1, 84)] = static_cast<char>(fldTenBytes); },
         "the field types do not fit the record layout"},
        {"the auto-increment subtype", [](std::string& b) { b[Desc(2, 85)] = 0; },
         "the field types do not fit the record layout"},
        {"the field count", [](std::string& b) { Put16(b, 23, 3); },
         "most records do not fit the field layout"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::string damaged = live;
        c.Damage(damaged);
        WriteNative(Path(), damaged);
        bool result = true;
        // A refusal arrives as an exception, so the lines Verify() would have returned are lost
        // and the log member is read instead.
        const TEngineErrorCode code = testsupport::CodeOf([&] { Verify(false, result); });
        if (c.Refusal != nullptr) {
            EXPECT_EQ(code, DBE_HEADERCORRUPT);
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.back(), std::string("Field descriptors damaged, ") + c.Refusal +
                                      ": error cannot be fixed, table not repaired");
            EXPECT_TRUE(ReadNativeFile(Path()) == damaged) << "the refused repair changed the file";
            continue;
        }
        EXPECT_EQ(code, 0);
        const std::string repaired = ReadNativeFile(Path());
        // Compares the last two records' worth of bytes: the repair may change the header and
        // descriptors, but the records must come through untouched.
        EXPECT_EQ(repaired.substr(repaired.size() - 2 * recordSize),
                  live.substr(live.size() - 2 * recordSize));
        auto f = NewFile();
        f->OpenFile();
        EXPECT_EQ(CheckCode(*f), 0);
        EXPECT_EQ(f->RecordCount(), 2);
        f->CloseFile();
    }
}

// Whole records past the header's count (a writer killed between appending them and writing the
// header) are what open accepts: verify finds nothing, and repair neither takes them in nor
// changes the file.
TEST_F(DataFileVerifyTest, RecordsPastTheCountAreNoDamage) {
    std::string appended = valid;
    // The next record number 2 leaves record 2 outside the count, while the file still ends on a
    // record boundary, so the alignment check has nothing to report either.
    Put32(appended, 13, 2);  // the header counts one of the two records
    WriteNative(Path(), appended);
    bool result = false;
    EXPECT_EQ(Verify(true, result), Lines{});
    EXPECT_TRUE(result);
    EXPECT_EQ(Verify(false, result), Lines{});
    auto f = NewFile();
    f->OpenFile();
    // Repair did not raise the count to the two records the file has room for; it stays at 2 - 1 =
    // 1.
    EXPECT_EQ(f->RecordCount(), 1);
    EXPECT_EQ(CheckCode(*f), 0);
    f->CloseFile();
}

}  // namespace
}  // namespace dbengine
