// Old catalogs turned into new ones: the record readers on records written field by field, the
// checks of the Convert action, the name prompt, and whole conversions read back from the tables.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "catalog/CatalogStore.h"
#include "catalog/GetStringForm.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "catalog/ProgressForm.h"
#include "catalog/oldformat/ConvertForm.h"
#include "catalog/oldformat/ConvertOldCatalog.h"
#include "catalog/oldformat/OldRecords.h"
#include "catalog/testsupport/CatalogTestFixture.h"
#include "catalog/testsupport/OldCatalogWriter.h"
#include "dbsql/testsupport/DbTestTable.h"
#include "framework/core/DateTime.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/Label.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/Beep.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "sysutil/shell/UtShell.h"
#include "sysutil/shell/UtShlViews.h"

using namespace catalog;
using namespace catalog::oldformat;
using namespace catalog::testsupport;
using namespace framework;

namespace {

// Takes the characters one by one, so zero bytes and values above 127 in a written record come
// through as they are and the length stays that of the string.
std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Writes the entry as an old record and reads it back through the parser under test. The span has
// a fixed extent, so the count handed to it must equal kDataRecordSize, and b must hold at least
// that many bytes; nothing checks either. The span only views b, which therefore has to live until
// the parser returns.
TOldDataRecord Entry(const TOldEntry& e) {
    const std::vector<uint8_t> b = Bytes(OldDataRecord(e));
    return ParseDataRecord(std::span<const uint8_t, kDataRecordSize>(b.data(), kDataRecordSize));
}

// The layout has fixed width: characters 0 to 9 are the date and the time starts at 11. The
// callers cut out the half they check with substr(0, 10) or substr(11), so a change to the pattern
// breaks them.
std::string Stamp(TDateTime d) {
    return FormatDateTime("yyyy-mm-dd hh:nn:ss", d);
}

// ---- Records ----

TEST(OldRecords, PackedDatesAndTimes) {
    // The low five decimal digits are the seconds of the day, and the rest is year * 500 + month *
    // 32 + day with the year counted from 1980. 961137230 splits into 9611 and 37230: 9611 = 19 *
    // 500 + 3 * 32 + 15 gives 1999-03-15, and 37230 = 10 * 3600 + 20 * 60 + 30 gives 10:20:30. A
    // negative value is split by its magnitude and counts years from 2022, so year 1 is 2023.
    // Adding 86400 to a midnight value stays below 100000, so it spoils only the time and leaves
    // the date alone.
    struct Case {
        int32_t Packed;
        const char* Date;  // nullptr: no valid date
        const char* Time;  // nullptr: no valid time
    } cases[] = {
        {961137230, "1999-03-15", "10:20:30"},
        {PackOldDate(1999, 3, 15, 10, 20, 30), "1999-03-15", "10:20:30"},
        {-((1 * 500 + 1 * 32 + 1) * 100000), "2023-01-01", "00:00:00"},
        {0, nullptr, "00:00:00"},                         // month 0
        {PackOldDate(2001, 2, 29), nullptr, "00:00:00"},  // no 29 February in 2001
        {PackOldDate(2000, 2, 29, 23, 59, 59), "2000-02-29", "23:59:59"},
        {PackOldDate(1999, 3, 15) + 86400, "1999-03-15", nullptr},  // hour 24
        {INT32_MIN, nullptr, "23:14:08"},                           // 2147483648: month 14
    };
    // Date and time are decoded from the same number but judged separately: one can be refused
    // while the other is good. The decoded value is compared only when the case expects success.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Packed);
        TDateTime d = 0, t = 0;
        EXPECT_EQ(DecodeOldDate(c.Packed, d), c.Date != nullptr);
        if (c.Date) {
            EXPECT_EQ(Stamp(d).substr(0, 10), c.Date);
        }
        EXPECT_EQ(DecodeOldTime(c.Packed, t), c.Time != nullptr);
        if (c.Time) {
            EXPECT_EQ(Stamp(t).substr(11), c.Time);
        }
    }
}

// The blanks that pad the name on both sides of the dot go, so "READ    .ME " becomes "READ.ME",
// and the other texts lose their outer blanks. The second half covers the one byte that serves
// either as a file attribute or as the kind of the enclosing archive.
TEST(OldRecords, EntryNamesKindsAndArchives) {
    TOldEntry e;
    e.Name = "READ    .ME ";
    e.Folder = " \\GAMES ";
    e.Label = "DISK 1";
    e.Comment = "  first line  ";
    e.Next = 7;
    e.Category = 3;
    TOldDataRecord r = Entry(e);
    EXPECT_EQ(r.FileName, "READ.ME");
    EXPECT_EQ(r.FolderName, "\\GAMES");
    EXPECT_EQ(r.VolumeLabel, "DISK 1");
    EXPECT_EQ(r.FirstCommentLine, "first line");
    EXPECT_EQ(r.NextComment, 7);
    EXPECT_EQ(r.Category, 3);
    EXPECT_EQ(r.FileSize, 1234);

    // An archive name of eight dots means the file lies in no archive, and ArchiveID is then
    // empty. With a real name, kinds up to 63 are kept as the attribute, while from 64 on the
    // attribute is 0. The extension depends on the range: none up to 143, .EXE from 144 to 243,
    // then one value for each format from 244 to 255. The cases sit on both sides of each
    // boundary.
    struct Case {
        std::string Archive;
        uint8_t Kind;
        int32_t Attribute;
        std::string ArchiveID;
    } cases[] = {
        {"........", 20, 20, ""},       {"........", 0, 0, ""},         {"TOOLS", 252, 0, "TOOLS.ZIP"},
        {"TOOLS", 63, 63, "TOOLS"},     {"TOOLS", 64, 0, "TOOLS"},      {"TOOLS", 143, 0, "TOOLS"},
        {"SETUP", 144, 0, "SETUP.EXE"}, {"SETUP", 243, 0, "SETUP.EXE"}, {"A", 244, 0, "A.RAR"},
        {"A", 245, 0, "A.SQZ"},         {"A", 246, 0, "A.HYP"},         {"A", 247, 0, "A.ARJ"},
        {"A", 248, 0, "A.DWC"},         {"A", 249, 0, "A.ZOO"},         {"A", 250, 0, "A.LZS"},
        {"A", 251, 0, "A.LZH"},         {"A", 252, 0, "A.ZIP"},         {"A", 253, 0, "A.PAK"},
        {"A", 254, 0, "A.ARC"},         {"A", 255, 0, "A.LBR"},
    };
    // Only the archive name and the kind change between cases; e keeps the other fields set above.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Archive + " " + std::to_string(c.Kind));
        e.Archive = c.Archive;
        e.Kind = c.Kind;
        r = Entry(e);
        EXPECT_EQ(r.Attribute, c.Attribute);
        EXPECT_EQ(r.ArchiveID, c.ArchiveID);
    }
}

TEST(OldRecords, LengthBytesAboveTheCapacityAreCut) {
    // Every length byte 255: each text stops at its own field.
    std::vector<uint8_t> b = Bytes(OldDataRecord(TOldEntry{}));
    // These offsets hold the length bytes of the record's texts. Overwriting them after the record
    // is written leaves the text bytes untouched, so only the claimed lengths are wrong.
    for (size_t offset : {0u, 13u, 32u, 44u, 63u}) b[offset] = 255;
    const TOldDataRecord r =
        ParseDataRecord(std::span<const uint8_t, kDataRecordSize>(b.data(), kDataRecordSize));
    EXPECT_EQ(r.FolderName, "\\DOCS") << "the padding blanks are trimmed";
    // OldText returns the field untrimmed, so its size shows the cut directly: a claimed 255 comes
    // back as 18 here and as 43 for the comment field.
    EXPECT_EQ(OldText(b, 13, 18).size(), 18u);
    EXPECT_EQ(OldText(b, 63, 43).size(), 43u);
    EXPECT_EQ(OldText(b, 110, 43).size(), 0u) << "never past the record";
}

// Unlike the comment line of a file entry, a volume's comment keeps its outer blanks; only the
// label is trimmed. The drive is a number counted from 0 for A, so 2 reads as "C".
TEST(OldRecords, SummaryConfigAndCategories) {
    TOldVolume v;
    v.Label = " VOL ";
    v.Drive = 2;
    v.Comment = "  kept as it is ";
    std::vector<uint8_t> b = Bytes(OldSummaryRecord(v));
    // The literal sizes in this test (72, 286 and 4335) must stay equal to the record size
    // constants, because a fixed-extent span built from a pointer and a count requires an exact
    // match.
    const TOldSummaryRecord s =
        ParseSummaryRecord(std::span<const uint8_t, kSummaryRecordSize>(b.data(), 72));
    EXPECT_EQ(s.VolumeLabel, "VOL");
    EXPECT_EQ(s.CatalogedFrom, "C");
    EXPECT_EQ(s.Comment, "  kept as it is ");
    EXPECT_EQ(s.FilesOnDisk, 12);
    EXPECT_EQ(s.DiskFree, 457664);

    TOldConfig config;
    b = Bytes(OldConfigRecord(2, {2, 15, 51}));
    ASSERT_TRUE(ParseConfigRecord(std::span<const uint8_t, kConfigRecordSize>(b.data(), 286), config));
    EXPECT_EQ(config.ExpandArchives, "On Demand");
    // Summing the flag values counts those that are on. Three bytes were switched on in the
    // record, so 3 out of 16 shows that no other flag picked up a neighbour's byte.
    int set = 0;
    for (const auto& [field, value] : config.Flags) set += value;
    EXPECT_EQ(set, 3);
    EXPECT_EQ(config.Flags.size(), 16u);
    b = Bytes(OldConfigRecord(7, {}));
    ASSERT_TRUE(ParseConfigRecord(std::span<const uint8_t, kConfigRecordSize>(b.data(), 286), config));
    EXPECT_EQ(config.ExpandArchives, "") << "an unknown expansion keeps the default";
    // With another signature the parser returns false, and config must not be relied on
    // afterwards. An unknown expansion number, by contrast, still parses.
    b = Bytes(OldConfigRecord(2, {2}, "WQZX"));
    EXPECT_FALSE(ParseConfigRecord(std::span<const uint8_t, kConfigRecordSize>(b.data(), 286), config));

    b = Bytes(OldCategoryRecord({{1, 65}, {3, 7}, {255, 200}}));
    // The codes are indexed by the category number stored in a file entry and returned as text, so
    // category 3 holding 7 gives "7". The highest number, 255, has to be a valid index too.
    const auto codes = ParseCategoryRecord(std::span<const uint8_t, kCategoryRecordSize>(b.data(), 4335));
    EXPECT_EQ(codes[1], "65");
    EXPECT_EQ(codes[3], "7");
    EXPECT_EQ(codes[255], "200");
}

// ---- Conversion ----

struct ConvertTest : TCatalogFixture {
    // One default entry and one default volume make the smallest convertible catalog. Tests change
    // or extend these members before calling Convert, which writes them out just before
    // converting.
    std::vector<TOldEntry> Entries{TOldEntry{}};
    std::vector<TOldVolume> Volumes{TOldVolume{}};
    std::vector<std::string> Comments;  // records of the .CMT file; none: no file
    std::string Config;                 // the .CFG file; empty: none
    std::string Categories;             // KORVANE.CAT; empty: none

    // The base SetUp runs first because Root is used below. The current catalog and last label get
    // recognisable values, so that a test can tell a conversion that took over from one that left
    // them alone.
    void SetUp() override {
        TCatalogFixture::SetUp();
        CurrentCatalogName = "Before";
        LastCatalogedLabel = "BEFORE";
        std::filesystem::create_directory(Root.Path() + "/OLD");
    }
    // Binary mode keeps bytes equal to a line feed from being translated, which would shift every
    // later field on some platforms. The temporary stream is closed at the end of the statement,
    // so the file is complete before anything reads it, and an existing file is replaced.
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(Root.Path() + "/OLD/" + name, std::ios::binary) << bytes;
    }
    // The data and summary files are written even when their lists are empty, which gives empty
    // files. The other three are left out when there is nothing for them, and are not deleted: one
    // written by an earlier call in the same test stays in the folder.
    void WriteFiles() {
        std::string data, summary, comments;
        for (const TOldEntry& e : Entries) data += OldDataRecord(e);
        for (const TOldVolume& v : Volumes) summary += OldSummaryRecord(v);
        Write("OLD.DTA", data);
        Write("OLD.SUM", summary);
        if (!Comments.empty()) {
            for (const std::string& c : Comments) comments += c;
            Write("OLD.CMT", comments);
        }
        if (!Config.empty()) Write("OLD.CFG", Config);
        if (!Categories.empty()) Write("KORVANE.CAT", Categories);
    }
    // Converts D:\OLD\OLD.DTA, answering the name prompt with Name.
    void Convert(const std::string& name = "Games", const std::string& path = "D:\\OLD\\OLD.DTA") {
        WriteFiles();
        // The answer has to be queued before the conversion starts, since ConvertOldCatalog does
        // not return until the prompt is closed. The cast to a reference throws if some other form
        // turns up in its place. Only one prompt is answered, so the name must be one that is
        // accepted the first time.
        Driver.AnswerWith([name](TCustomForm& f) {
            auto& prompt = dynamic_cast<TGetStringForm&>(f);
            prompt.ResultString->SetText(name);
            prompt.SetModalResult(mrOk);
        });
        ConvertOldCatalog(path);
    }
    // The entries of the new catalog in key order, one field.
    std::vector<std::string> Column(const std::string& field, const std::string& table = "Games_CAT") {
        // A fresh table object is opened for each call, so the rows are what was stored and no
        // cursor is shared with the caller.
        auto t = Table(table);
        t->Open();
        std::vector<std::string> out;
        for (t->First(); !t->Eof(); t->Next()) out.push_back(t->FieldByName(field)->AsString());
        return out;
    }
    // Returns the table still open and placed on the catalog's record, so callers read its fields
    // at once. When the key is not found the test is marked as failed but goes on. The trailing
    // underscore keeps the name apart from the Config member.
    std::unique_ptr<dbsql::TDbTable> Config_(const std::string& name = "Games") {
        auto t = Table("CatalogConfigs");
        t->Open();
        EXPECT_TRUE(t->FindKey({Variant(name)}));
        return t;
    }
};

// Each case breaks one thing and expects exactly one message, so the action has to stop at the
// first check that fails. The extension is compared with its letter case, which is why "OLD.dta"
// is refused although the files are in order.
TEST_F(ConvertTest, TheConvertActionRefusesWhatItCannotRead) {
    struct Case {
        const char* What;
        std::string Path;
        std::string Data;     // nullopt-like: "-" means no file
        std::string Summary;  // "-" means no file
        const char* Message;
    };
    const std::string dta = OldDataRecord(TOldEntry{});
    const std::string sum = OldSummaryRecord(TOldVolume{});
    // The first byte of a record is its marker. Replacing just that byte keeps the size right, so
    // the refusal can only come from the marker check. badSecond has a good first record and so
    // proves that the second one is looked at as well.
    const std::string badData = std::string(dta).replace(0, 1, 1, char(13));
    const std::string badSecond = dta + std::string(dta).replace(0, 1, 1, char(13));
    const std::string badSum = std::string(sum).replace(0, 1, 1, char(12));
    const std::vector<Case> cases = {
        {"lower-case extension", "D:\\OLD\\OLD.dta", dta, sum, "Please Select A \"DTA\" File"},
        {"nothing selected", "", dta, sum, "Please Select A \"DTA\" File"},
        {"no data file", "D:\\OLD\\OLD.DTA", "-", sum, "The Catalog Data File (.DTA) Is Missing"},
        {"no summary file", "D:\\OLD\\OLD.DTA", dta, "-", "The Catalog Summary File (.SUM) Is Missing"},
        {"data size", "D:\\OLD\\OLD.DTA", dta + "x", sum,
         "The Catalog Data File Appears To Be The Incorrect Version"},
        {"data marker", "D:\\OLD\\OLD.DTA", badData, sum,
         "The Catalog Data File Appears To Be The Incorrect Version"},
        {"second marker", "D:\\OLD\\OLD.DTA", badSecond, sum,
         "The Catalog Data File Appears To Be The Incorrect Version"},
        {"summary size", "D:\\OLD\\OLD.DTA", dta, sum.substr(1),
         "The Summary File Appears To Be The Incorrect Version"},
        {"summary marker", "D:\\OLD\\OLD.DTA", dta, badSum,
         "The Summary File Appears To Be The Incorrect Version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // The folder is emptied for each case; otherwise a file written by the case before would
        // stand in for one that should not exist here.
        std::filesystem::remove_all(Root.Path() + "/OLD");
        std::filesystem::create_directory(Root.Path() + "/OLD");
        if (c.Data != "-") Write("OLD.DTA", c.Data);
        if (c.Summary != "-") Write("OLD.SUM", c.Summary);
        // The shown forms and the beeps pile up over the whole test, so both are cleared to make
        // the comparisons below speak of this case alone.
        Driver.Shown.clear();
        platform::ClearBeepHistory();
        ConvertOldCatalog(c.Path);
        EXPECT_EQ(Texts(), std::vector<std::string>{c.Message});
        EXPECT_EQ(Driver.Shown.back().DlgType, mtError);
        EXPECT_EQ(platform::BeepHistory(), std::vector<uint32_t>{16});
    }
    // Empty files pass the checks: the name is asked for.
    Write("OLD.DTA", "");
    // Zero bytes are a whole number of records and there is no marker to compare, so neither check
    // objects.
    Write("OLD.SUM", "");
    Driver.Shown.clear();
    Driver.Answer(mrCancel);
    ConvertOldCatalog("D:\\OLD\\OLD.DTA");
    ASSERT_EQ(Driver.Shown.size(), 1u);
    EXPECT_EQ(Driver.Shown[0].ClassName, "TGetStringForm");
    EXPECT_EQ(CurrentCatalogName, "Before");
}

TEST_F(ConvertTest, TheNameIsAskedForUntilOneCanBeTaken) {
    {
        // CreateCatalogConfig takes the name from the global CurrentCatalogName, so that is
        // switched for the call and put back afterwards. The inner block also ends the store's
        // life before the conversion begins.
        const std::string current = CurrentCatalogName;
        CurrentCatalogName = "Games";
        TCatalogStore store;
        store.CreateCatalogConfig(false);
        CurrentCatalogName = current;
    }
    WriteFiles();
    std::vector<std::string> proposed;
    const auto answer = [&](const std::string& text, TModalResult result) {
        // The text and the result are captured by value because the parameters are gone by the
        // time the prompt runs this. The list of proposals is captured by reference and outlives
        // the conversion.
        Driver.AnswerWith([&, text, result](TCustomForm& f) {
            auto& prompt = dynamic_cast<TGetStringForm&>(f);
            proposed.push_back(prompt.Prompt->Caption() + " [" + prompt.ResultString->Text() + "]");
            prompt.ResultString->SetText(text);
            prompt.SetModalResult(result);
        });
    };
    // The queue is used up in order, so it has to match the dialogs exactly: prompt, message box,
    // prompt, prompt, message box, prompt. That makes four prompts and two messages, as counted
    // below.
    answer("GAMES", mrOk);  // exists (letter case aside)
    Driver.Answer(mrOk);
    answer("   ", mrOk);  // asked again without a message
    answer("a:b", mrOk);
    Driver.Answer(mrOk);
    answer("x", mrCancel);
    ConvertOldCatalog("D:\\OLD\\OLD.DTA");
    // The first proposal is the data file's name without folder and extension: D:\OLD\OLD.DTA
    // gives "OLD".
    EXPECT_EQ(proposed.front(), "Enter A Name For This Catalog (20 Characters Max) [OLD]");
    EXPECT_EQ(proposed.size(), 4u);
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"A Catalog With This Name Already Exists - Please Try A New Name",
                                        InvalidCatalogNameText}));
    EXPECT_EQ(CurrentCatalogName, "Before") << "Cancel stops";
    // "x" would have been an acceptable name, so this shows that Cancel wins over whatever stands
    // in the edit field.
    EXPECT_FALSE(Table("x_SUM")->Exists());
}

// The three entries are written out of key order and differ in their comment chain, archive and
// date, so each column below checks one conversion rule for three inputs at once.
TEST_F(ConvertTest, AWholeCatalogArrives) {
    Entries.clear();
    TOldEntry read;
    read.Name = "READ    .ME ";
    read.Comment = "  first  ";
    read.Next = 1;
    read.Category = 3;
    Entries.push_back(read);
    TOldEntry tools;
    tools.Name = "SETUP   .EXE";
    tools.Archive = "TOOLS";
    tools.Kind = 252;
    tools.Comment = "";
    tools.Next = 3;  // empty first line with a continuation
    tools.Packed = -((1 * 500 + 1 * 32 + 1) * 100000);
    Entries.push_back(tools);
    TOldEntry looping;
    looping.Name = "LOOP    .TXT";
    looping.Comment = "loop";
    looping.Next = 4;
    Entries.push_back(looping);
    // Next is the index of a record in this file, counted from 0, and 0 ends the chain, so record
    // 0 can never be a continuation. READ.ME goes 1, 2 and stops; SETUP.EXE takes only 3; LOOP.TXT
    // takes 4, which points to itself.
    Comments = {OldCommentRecord("unused", 0), OldCommentRecord(" second ", 2), OldCommentRecord("third", 0),
                OldCommentRecord("only", 0), OldCommentRecord("again", 4)};
    Categories = OldCategoryRecord({{3, 42}});
    Config = OldConfigRecord(2, {2, 15, 51});
    TOldVolume second;
    second.Label = "DISK2";
    second.Drive = 2;
    second.Comment = "  spaced ";
    Volumes.push_back(second);
    Convert();
    EXPECT_EQ(Texts(), std::vector<std::string>{});
    // The volumes are imported before the entries, each under its own progress window.
    EXPECT_EQ(Windows, (std::vector<std::string>{"progress Importing Summary Records",
                                                 "progress Importing Catalog Records"}));
    EXPECT_FALSE(Progress->Visible());
    EXPECT_EQ(CurrentCatalogName, "Games");
    // The label belonged to the catalog that was current before, so it is cleared when the new one
    // takes over.
    EXPECT_EQ(LastCatalogedLabel.Text(), "");

    // The order is that of the key, not of the old file: LOOP.TXT was written last and comes
    // first. The lists below follow this same order.
    EXPECT_EQ(Column("FileName"), (std::vector<std::string>{"LOOP.TXT", "READ.ME", "SETUP.EXE"}));
    EXPECT_EQ(Column("ArchiveID"), (std::vector<std::string>{"", "", "TOOLS.ZIP"}));
    // For SETUP.EXE the kind byte 252 names the archive format and is no attribute, hence 0.
    EXPECT_EQ(Column("Attribute"), (std::vector<std::string>{"32", "32", "0"}));
    // READ.ME has category 3, which the category file maps to 42. The code is stored, not the
    // number.
    EXPECT_EQ(Column("CategoryCode"), (std::vector<std::string>{"", "42", ""}));
    EXPECT_EQ(Column("Comment"),
              // The looping chain ends where it comes back to a record it has taken.
              (std::vector<std::string>{"loop\r\nagain", "first\r\nsecond\r\nthird", "\r\nonly"}));
    EXPECT_EQ(Column("FileSize")[0], "1234");
    auto cat = Table("Games_CAT");
    cat->Open();
    // The last row is SETUP.EXE with the negative packed date, and the first is LOOP.TXT with the
    // default one, so both ways of counting years are read back from the table.
    cat->Last();
    EXPECT_EQ(Stamp(cat->FieldByName("DateModified")->AsDateTime()).substr(0, 10), "2023-01-01");
    cat->First();
    EXPECT_EQ(Stamp(cat->FieldByName("DateModified")->AsDateTime()).substr(0, 10), "1999-03-15");
    EXPECT_EQ(Stamp(cat->FieldByName("TimeModified")->AsDateTime()).substr(11), "10:20:30");

    EXPECT_EQ(Column("CatalogVolumeLabel", "Games_SUM"), (std::vector<std::string>{"DISK1", "DISK2"}));
    EXPECT_EQ(Column("CatalogedFrom", "Games_SUM"), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(Column("DiskClusterSize", "Games_SUM"), (std::vector<std::string>{"1024", "1024"}));
    EXPECT_EQ(Column("SerialNumber", "Games_SUM"), (std::vector<std::string>{"0", "0"}));
    EXPECT_EQ(Column("FilesInArchives", "Games_SUM"), (std::vector<std::string>{"0", "0"}));
    EXPECT_EQ(Column("Comment", "Games_SUM")[1], "  spaced ");
    auto sum = Table("Games_SUM");
    sum->Open();
    // The old volume has a single date, and both date fields are filled from it.
    EXPECT_EQ(Stamp(sum->FieldByName("DateFirstCataloged")->AsDateTime()).substr(0, 10), "1999-03-15");
    EXPECT_EQ(Stamp(sum->FieldByName("DateLastCataloged")->AsDateTime()).substr(0, 10), "1999-03-15");

    auto cfg = Config_();
    EXPECT_EQ(cfg->FieldByName("ExpandArchives")->AsString(), "On Demand");
    EXPECT_EQ(cfg->FieldByName("GetMainComment")->AsString(), "True");
    EXPECT_EQ(cfg->FieldByName("WarnIfExists")->AsString(), "True");
    EXPECT_EQ(cfg->FieldByName("HandleArjMultiDisks")->AsString(), "True");
    EXPECT_EQ(cfg->FieldByName("SuggestVol")->AsString(), "False");
    EXPECT_EQ(cfg->FieldByName("DoZIP")->AsString(), "True") << "format flags keep their defaults";
    EXPECT_EQ(cfg->FieldByName("DoARC")->AsString(), "False");
}

// The folder field is sized from the longest folder name of the old file: a backslash and 17
// letters need 18, while the other two lengths stay at 16. Were it left at 16, the longer name
// would lose its end.
TEST_F(ConvertTest, FolderNamesOfUpTo18CharactersArriveWhole) {
    struct Case {
        std::string Folder;
        int Length;
    } cases[] = {{"\\" + std::string(17, 'F'), 18}, {"\\" + std::string(15, 'F'), 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Length);
        Entries[0].Folder = c.Folder;
        // Each round needs a catalog name of its own, because a name already taken brings up a
        // message and a second prompt for which no answer is queued.
        Convert("Games" + std::to_string(c.Length));
        const std::string name = "Games" + std::to_string(c.Length);
        EXPECT_EQ(Column("FolderName", name + "_CAT"), std::vector<std::string>{c.Folder});
        auto cfg = Config_(name);
        EXPECT_EQ(cfg->FieldByName("FileNameFieldLength")->AsInteger(), 16);
        EXPECT_EQ(cfg->FieldByName("FolderNameFieldLength")->AsInteger(), c.Length);
        EXPECT_EQ(cfg->FieldByName("ArchiveIDFieldLength")->AsInteger(), 16);
    }
}

// The numbers in the messages come from three bad records: the repeated volume label makes 1
// summary record; the entry with packed date 0, whose month is 0, and the repeated default entry
// make 2 catalog records. The good records around them still arrive.
TEST_F(ConvertTest, RecordsThatFailAreCountedAndReportedOncePerFile) {
    Volumes.push_back(TOldVolume{});  // the same label again
    TOldEntry undated;
    undated.Name = "NODATE  .TXT";
    undated.Packed = 0;
    Entries.push_back(undated);
    Entries.push_back(TOldEntry{});  // the same key again
    Config = OldConfigRecord(2, {2}, "XXXX");
    Convert();
    const std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(
        texts[0],
        "Korvane Was Unable To Import 1 Summary Records Due To Conversion Errors or Database Errors.\r\n\r\n"
        "Database Errors Are Generally Caused By Duplicate Records Where The Volume Labels Are The Same For "
        "Two "
        "Or More Records.  This Usually Indicates A Problem In The Old Summary File, As There Should Never "
        "Be "
        "Two Records With The Same Volume Label.  This Is Generally A Minor Problem, As Korvane Will Have "
        "Successfully Imported The First Occurrance Of The Record Anyway.");
    EXPECT_EQ(
        texts[1],
        "Korvane Was Unable To Import 2 Catalog Records Due To Conversion Errors or Database Errors.\r\n\r\n"
        "Database Errors Are Generally Caused By Duplicate Records Where The File Name, Volume Label, Folder "
        "Name and Archive Name Are The Same For Two Or More Records.  This Should Never Occur On A Real "
        "Disk, "
        "Unless The Disk Or An Archive Has Problems.  This Is Generally A Minor Problem, As Korvane Will "
        "Have "
        "Successfully Imported The First Occurrance Of The Record Anyway.");
    EXPECT_EQ(platform::BeepHistory(), (std::vector<uint32_t>{16, 16}));
    EXPECT_EQ(Column("FileName"), std::vector<std::string>{"README.TXT"});
    EXPECT_EQ(Column("CategoryCode"), std::vector<std::string>{""});
    EXPECT_EQ(Config_()->FieldByName("ExpandArchives")->AsString(), "Never") << "no signature: defaults";
}

// A disk that fails the writes of the catalog's entries fails no record of its own: the conversion
// ends at the first, is undone and says why, rather than counting every entry as skipped and
// calling the catalog converted.
TEST_F(ConvertTest, EntriesTheDiskFailsToWriteEndTheConversionAndUndoIt) {
    for (int i = 0; i < 4; ++i) {
        TOldEntry e;
        // Old names are 12 characters wide: "MORE", a digit and three blanks fill the eight before
        // the dot, and ".TXT" follows.
        e.Name = "MORE" + std::to_string(i) + "   .TXT";
        Entries.push_back(e);
    }
    // Creating the tables writes to the _CAT file too, and a failure there would test something
    // else. The first write to a _LOG file is taken as the sign that the tables exist, and only
    // from then on do _CAT writes fail. The flag is declared before the fault that refers to it,
    // so it outlives it.
    bool tablesMade = false;
    platform::TScopedFileFault fault(
        [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
            if (op != platform::TFileOperation::Write) return platform::TFileFault{};
            if (path.find("_LOG.") != std::string::npos) tablesMade = true;
            return tablesMade && path.find("_CAT.") != std::string::npos
                       ? platform::TFileFault{platform::ERROR_IO_DEVICE, 0}
                       : platform::TFileFault{};
        });
    Convert();
    const std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 1u) << testing::PrintToString(texts);
    EXPECT_NE(texts[0].find("the device reported an input/output error"), std::string::npos) << texts[0];
    EXPECT_TRUE(texts[0].ends_with("The Conversion Was Undone: No Catalog Named \"Games\" Was Made."))
        << texts[0];
    EXPECT_EQ(CurrentCatalogName, "Before");
    auto cfg = Table("CatalogConfigs");
    cfg->Open();
    // The configuration record is made before the entries are imported, so undoing has to remove
    // it again, or the catalog list would show a catalog without tables.
    EXPECT_EQ(cfg->RecordCount(), 0) << "no catalog record is left";
}

// Every entry points into one chain that loops back on itself (entries x continuations steps if
// each entry walked it alone): each continuation is read for one entry, so the reads of the comment
// file and the comments written stay in proportion to the files.
TEST_F(ConvertTest, ChainsThatLoopOrJoinAreReadOnceOverTheWholeConversion) {
    constexpr int kEntries = 300, kChain = 300;
    Entries.clear();
    for (int i = 0; i < kEntries; ++i) {
        TOldEntry e;
        const std::string n = std::to_string(1000 + i);
        e.Name = "F" + n + "   .TXT";
        e.Comment = "c";
        // 7 and 300 have no common factor, so the 300 entries start at 300 different records of
        // the ring: entry 0 at 1, entry 1 at 8, entry 43 at 2. Walking the ring from each start
        // would take 300 * 300 = 90000 steps.
        e.Next = 1 + (i * 7) % kChain;
        Entries.push_back(e);
    }
    Comments = {OldCommentRecord("unused", 0)};
    // Record i points to i + 1, and record 300 points back to 1, so no link is 0 and the chain has
    // no natural end.
    for (int i = 1; i <= kChain; ++i) Comments.push_back(OldCommentRecord("line", i % kChain + 1));
    int commentReads = 0;
    platform::TScopedFileFault count(
        [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
            // This handler injects no fault; it only counts reads of the old comment file and lets
            // every operation through.
            if (op == platform::TFileOperation::Read && path.ends_with("OLD.CMT")) ++commentReads;
            return platform::TFileFault{};
        });
    Convert();
    EXPECT_EQ(CurrentCatalogName, "Games");
    const std::vector<std::string> comments = Column("Comment");
    ASSERT_EQ(comments.size(), size_t(kEntries));
    size_t lines = 0;
    // The first line of each comment is the single "c" without a break, so each line break found
    // stands for one continuation line.
    for (const std::string& c : comments)
        for (size_t at = c.find("\r\n"); at != std::string::npos; at = c.find("\r\n", at + 2)) ++lines;
    EXPECT_EQ(lines, size_t(kChain)) << "each continuation line is written once";
    // The file has 301 records, so the limit is 602 reads. It leaves room for a second read of a
    // record but is far below the 90000 of separate walks.
    EXPECT_LE(commentReads, 2 * (kChain + 1)) << "each continuation record is read once (or so)";
}

// The entry has a category number but there is no KORVANE.CAT to look it up in. The code stays
// empty, and the conversion goes through without it.
TEST_F(ConvertTest, WithoutCategoryFileEveryCodeIsEmpty) {
    Entries[0].Category = 3;
    Convert();
    EXPECT_EQ(Column("CategoryCode"), std::vector<std::string>{""});
    EXPECT_EQ(CurrentCatalogName, "Games");
}

}  // namespace

namespace {

// A catalog whose tables cannot be made leaves nothing: no record, no tables under the name or the
// temporary one it is built under; the catalog current before stays current.
TEST_F(ConvertTest, ACatalogWhoseTablesCannotBeMadeLeavesNothing) {
    platform::TScopedFileFault fault(
        [](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
            // The underscore matters: it hits the new catalog's table but not OLD.SUM, which must
            // still pass the checks before the name is asked for. Code 5 is access denied, the
            // cause expected at the end of the message.
            const bool hit = path.find("_SUM") != std::string::npos &&
                             (op == platform::TFileOperation::Open || op == platform::TFileOperation::Write);
            return platform::TFileFault{hit ? 5u : 0u};
        });
    Convert();
    // The cause follows the message, in the program's words.
    const std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 1u) << testing::PrintToString(texts);
    EXPECT_TRUE(texts[0].starts_with("Error Creating Summary File\r\n\r\nKorvane May Not Change The Table "))
        << texts[0];
    EXPECT_TRUE(texts[0].ends_with(": access was denied.")) << texts[0];
    EXPECT_EQ(CurrentCatalogName, "Before");
    auto cfg = Table("CatalogConfigs");
    cfg->Open();
    EXPECT_EQ(cfg->RecordCount(), 0) << "no catalog record is left";
    // Table files carry an underscore before their suffix, so any name with one in the data folder
    // is a leftover, whether under the final or the temporary catalog name.
    for (const auto& entry : std::filesystem::directory_iterator(Root.Path()))
        EXPECT_EQ(entry.path().filename().string().find("_"), std::string::npos) << entry.path();
    EXPECT_EQ(Windows, std::vector<std::string>{}) << "nothing imported";
}

}  // namespace

namespace {

TEST_F(ConvertTest, TheDialogConvertsTheSelectedDataFileAndStaysOpen) {
    WriteFiles();
    // A second file of another kind lies beside the data file, so that the list filter has
    // something to hide.
    Write("OTHER.SUM", "");
    auto* form = TCustomForm::Create<TConvertForm>(Application);
    EXPECT_EQ(form->Caption(), "Convert Korvane For DOS/Win16 Catalogs");
    EXPECT_EQ(form->HelpContext, 85);
    EXPECT_EQ(form->BitBtn1->Caption(), "&Convert");
    EXPECT_EQ(form->FileList->FileFilter(), "*.DTA");
    EXPECT_TRUE(form->FileList->MultiSelect());
    form->Show();
    // The driver handles waiting messages only when told to, so each step that posts work is
    // followed by this call before its outcome is checked.
    Driver.RunPending();
    // Nothing selected.
    Driver.Click(*form->BitBtn1);
    Driver.RunPending();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Please Select A \"DTA\" File"});

    form->FileList->SetRootFolder("D:\\OLD");
    Driver.RunPending();
    std::vector<std::string> shown;
    int row = -1;
    for (int i = 0; i < form->FileList->ItemCount(); ++i) {
        shown.push_back(form->FileList->ShellItem(i)->DisplayName);
        if (shown.back() == "OLD.DTA") row = i;
    }
    EXPECT_EQ(shown, std::vector<std::string>{"OLD.DTA"}) << "data files only";
    ASSERT_GE(row, 0);
    // Selection goes by the list item itself, so its row is looked up by display name first; the
    // assertion above stops the test before a row of -1 could be used as an index.
    form->FileList->SetSelected(form->FileList->Items()[row]);
    EXPECT_EQ(form->SelectedPath(), "D:\\OLD\\OLD.DTA");
    Driver.AnswerWith([](TCustomForm& f) {
        auto& prompt = dynamic_cast<TGetStringForm&>(f);
        prompt.ResultString->SetText("Games");
        prompt.SetModalResult(mrOk);
    });
    EXPECT_TRUE(Driver.Grab(*form, std::string(KORVANE_BUILD_DIR) + "/ConvertForm.png"));
    Driver.Click(*form->BitBtn1);
    Driver.RunPending();
    EXPECT_EQ(CurrentCatalogName, "Games");
    EXPECT_EQ(Column("FileName"), std::vector<std::string>{"README.TXT"});
    EXPECT_TRUE(form->Visible()) << "the dialog stays open";
    // The form was created with Application as its owner and is still open, so it is freed here
    // rather than left for the tests that follow.
    form->Free();
}

}  // namespace
