// The file report's search over the stored records against the plain filtered walk of the catalog
// table: the same entries in the same order, totals and column widths, over a catalog with deleted
// entries, names of any bytes and names that differ in case only, for each kind of criterion.

#include "reports/filereport/FileReportScan.h"
#include "reports/filereport/FileReportScreenForm.h"
#include "reports/testsupport/FileReportFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/data/FieldDescriptor.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/DateTime.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"

namespace reports {
namespace {

using namespace framework;

using testsupport::At;
using testsupport::Day;
using testsupport::FileReportTest;
using testsupport::TEntry;

// A name of bytes from First on (every byte but zero comes round), ending in Ext.
std::string BytesName(int First, const std::string& Ext) {
    std::string name;
    // The remainder runs from 0 to 254, so the added 1 keeps a zero byte, which would end the
    // stored text, out of the name. With First 0 the bytes start 1, 38, 75, and at k = 7 the sum
    // 259 wraps to 4 and gives byte 5.
    for (int k = 0; k < 12; ++k) name += static_cast<char>(1 + (First + k * 37) % 255);
    return name + Ext;
}

// Each field steps with its own remainder of i, so the forms mix: 5 kinds of name against 8
// extensions make 40 pairs, each met three times in 120 entries. Volume and category code both
// hang on i % 4 and so go together; a blank volume comes with code DOC.
std::vector<TEntry> StoredScanEntries() {
    std::vector<TEntry> list;
    const char* exts[] = {".TXT", ".txt", ".Txt", ".doc", ".C", ".c", "", ".TXT <SUB/DIR/>"};
    const char* codes[] = {"DOC", "doc", "", "PIC"};
    for (int i = 0; i < 120; ++i) {
        const std::string ext = exts[i % 8];
        std::string name;
        switch (i % 5) {
            case 0:
                name = BytesName(i, ext);
                break;
            case 1:
                name = "readme" + ext;  // differs from the next in case only, folders apart
                break;
            case 2:
                name = "README" + ext;
                break;
            case 3:
                // Characters that mean something in a mask stand here as plain parts of a name.
                // Entry 3 is a*b?[c]3.doc, the kind of name the case with an asterisk inside a set
                // looks for.
                name = "a*b?[c]" + std::to_string(i) + ext;
                break;
            default:
                // As long as the field holds.
                name = std::string(56, char('A' + i % 26)) + ext.substr(0, 4);
                break;
        }
        // The number makes each folder different, which keeps the many readme entries apart. Every
        // third folder also ends in two UTF-8 characters of two and three bytes, so its length in
        // bytes is not its length in characters.
        const std::string folder = "\\F" + std::to_string(i) + (i % 3 == 0 ? "\xC3\xA9\xE4\xB8\x80" : "");
        const std::string archive = i % 7 == 0 ? "PACK" + std::to_string(i % 3) + ".ZIP" : "";
        const std::string volume = i % 4 == 0 ? "" : (i % 4 == 1 ? "V1" : "vol2");
        const std::string comment =
            i % 6 == 0 ? "" : (i % 6 == 1 ? "a note here" : "Line one\r\nsecond NOTE");
        // Sizes rise by 1000 an entry, so entry 90 has exactly the 90000 that the size criterion
        // below compares with, and the boundary itself is tested. Days run from 1 to 28 to stay
        // inside January.
        list.push_back({name, volume, folder, archive, int64_t(i) * 1000, Day(2024, 1, 1 + i % 28),
                        At(i % 24, i % 60, 0), i % 8, codes[i % 4], comment});
    }
    return list;
}

// Declared ahead because the fixture's ExpectSameAsWalk takes a case by reference before the
// struct is defined.
struct TScanCase;

class FileReportScanTest : public FileReportTest {
protected:
    // Builds a catalog whose record order is no longer the order of adding: 100 entries, less the
    // 25 at places 0, 4, 8 up to 96, plus the last 20 of the list, which leaves 95.
    void SetUp() override {
        FileReportTest::SetUp();
        const std::vector<TEntry> list = StoredScanEntries();
        MakeCatalog("RAW", {list.begin(), list.begin() + 100});
        // Every fourth entry deleted, and then more added: some take the deleted ones' places.
        auto cat = Table("RAW_CAT");
        cat->Open();
        int k = 0;
        // The loop has no step of its own. After Delete the following entry is the current one, so
        // calling Next there as well would skip an entry.
        for (cat->First(); !cat->Eof();)
            if (k++ % 4 == 0)
                cat->Delete();
            else
                cat->Next();
        for (auto e = list.begin() + 100; e != list.end(); ++e) {
            cat->Append();
            cat->FieldByName("FileName")->SetAsString(e->Name);
            cat->FieldByName("VolumeLabel")->SetAsString(e->Volume);
            cat->FieldByName("FolderName")->SetAsString(e->Folder);
            cat->FieldByName("ArchiveID")->SetAsString(e->Archive);
            cat->FieldByName("FileSize")->SetAsString(std::to_string(e->Size));
            cat->FieldByName("DateModified")->SetAsDateTime(e->Date);
            cat->FieldByName("TimeModified")->SetAsDateTime(e->Time);
            cat->FieldByName("Attribute")->SetAsInteger(e->Attribute);
            cat->FieldByName("CategoryCode")->SetAsString(e->Code);
            cat->FieldByName("Comment")->SetAsString(e->Comment);
            cat->Post();
        }
        cat->Close();
    }

    // The report built with the case's criteria lists the entries the filtered walk accepts, in
    // its order, with their totals and widths.
    void ExpectSameAsWalk(const TScanCase& Case);
    // The tags the report's result table holds, in its order, and each row's archive flag and
    // extension.
    std::vector<int> ResultTags(TFileReportScreenForm& F, std::vector<std::string>* Kinds = nullptr) {
        std::vector<int> tags;
        auto result = Table(F.ResultTableName);
        result->Open();
        // The result table is made without an index, so this walk meets the rows in the order they
        // were written, which is what the order of the tags is to prove.
        for (result->First(); !result->Eof(); result->Next()) {
            tags.push_back(result->FieldByName("FTag")->AsInteger());
            // Flag and extension in one text, for example "N .TXT", in the same form FilteredWalk
            // builds, so that the two lists compare directly.
            if (Kinds)
                Kinds->push_back(result->FieldByName("FromArc")->AsString() + " " +
                                 result->FieldByName("FileExt")->AsString());
        }
        result->Close();
        return tags;
    }
    // The tags a filtered walk of the catalog table in its index's order accepts, through the
    // report's own filter, with the column widths and totals its entries give.
    struct TWalk {
        std::vector<int> Tags;
        std::vector<std::string> Kinds;
        int64_t Bytes = 0;
        std::array<int, kColumnItems> CharWidths{};
    };
    // Call it after CreateReport. The filter uses the masks that the search compiles, and without
    // them ItemPasses lets every name, volume, folder and archive through.
    TWalk FilteredWalk(TFileReportScreenForm& F) {
        TWalk walk;
        auto cat = Table("RAW_CAT");
        // The lambda holds the form by reference; the table is closed before the method returns,
        // so the form outlives its use.
        cat->SetOnFilterRecordValue([&F](TDataSet* D, bool& Accept) { F.FileTableFilterRecord(D, Accept); });
        cat->SetFilteredValue(true);
        cat->Open();
        for (cat->First(); !cat->Eof(); cat->Next()) {
            walk.Tags.push_back(cat->FieldByName("Tag")->AsInteger());
            const bool inArchive = !Trim(cat->FieldByName("ArchiveID")->AsString()).empty();
            walk.Kinds.push_back(std::string(inArchive ? "Y " : "N ") +
                                 ResultFileExt(cat->FieldByName("FileName")->AsString()));
            // The leading zero lets a blank size read as 0, where std::stoll would throw on an
            // empty text. A size of 90000 becomes "090000", which still reads as 90000.
            walk.Bytes += std::stoll("0" + cat->FieldByName("FileSize")->AsString());
            // Just the four columns stored as plain text are measured here, in the order of the
            // report's first four columns.
            const char* names[] = {"FileName", "VolumeLabel", "FolderName", "ArchiveID"};
            for (int i = 0; i < 4; ++i)
                walk.CharWidths[size_t(i)] =
                    std::max(walk.CharWidths[size_t(i)], int(cat->FieldByName(names[i])->AsString().size()));
        }
        cat->Close();
        return walk;
    }
};

struct TScanCase {
    const char* What;
    std::function<void(TFileReportScreenForm&)> Fill;
};

// Items count from 1 as in the report, while Op counts from 0. The values are captured by copy,
// since the returned function runs long after this call has ended.
auto ScanOp(int Item, uint8_t Operator) {
    return [=](TFileReportScreenForm& f) { f.Op[size_t(Item - 1)] = Operator; };
}
// Joins two fillers into one that runs a and then b. Calls can be nested, which is how a case sets
// two operators and two values.
template <class A, class B>
auto ScanBoth(A a, B b) {
    return [=](TFileReportScreenForm& f) { a(f), b(f); };
}
// Sets the mask text alone. It has an effect when an operator that uses FileNameSpec is set too,
// so the cases pair it with ScanOp.
auto ScanName(const char* Mask) {
    return [=](TFileReportScreenForm& f) { f.FileNameSpec = Mask; };
}

// Runs the search first and the walk second, on the same form, so both use the same criteria and
// the same compiled masks. Tags prove the choice and the order, the kinds prove the other columns
// of each row, and the sums prove that each entry was counted once.
void FileReportScanTest::ExpectSameAsWalk(const TScanCase& Case) {
    TFileReportScreenForm* f = NewReport();
    f->CatalogName = "RAW";
    Case.Fill(*f);
    // ASSERT_TRUE leaves this method alone and not the test, so the cases after a failed one still
    // run.
    ASSERT_TRUE(f->CreateReport()) << Case.What;
    const TWalk walk = FilteredWalk(*f);
    std::vector<std::string> kinds;
    EXPECT_EQ(ResultTags(*f, &kinds), walk.Tags) << Case.What;
    EXPECT_EQ(kinds, walk.Kinds) << Case.What;
    EXPECT_EQ(f->FilesOnDiskTotal + f->FilesInArchivesTotal, int64_t(walk.Tags.size())) << Case.What;
    EXPECT_EQ(f->BytesOnDiskTotal + f->BytesInArchivesTotal, walk.Bytes) << Case.What;
    // The texts' lengths, from the finder's least widths on.
    const int least[4] = {8, 12, 11, 10};
    // Volumes, folders and archives here run to 4, 10 and 9 bytes at most, so the least widths 12,
    // 11 and 10 stand. Names of up to 60 bytes widen the first column past its 8.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(f->ColumnCharWidth[i], std::max(walk.CharWidths[i], least[i])) << Case.What;
    CloseReport(f);
}

// Items 1 to 4 are the ones tested with masks: name, volume, folder and archive. The names carry
// what a mask may get wrong, such as member paths, case, bytes past ASCII and the mask's own
// signs.
TEST_F(FileReportScanTest, TheNameMasksListWhatTheFilteredWalkAcceptsInItsOrder) {
    const TScanCase cases[] = {
        {"no criteria", [](TFileReportScreenForm&) {}},
        {"*.TXT, any case, member paths left out", ScanBoth(ScanOp(1, 1), ScanName("*.TXT"))},
        {"lower-case mask", ScanBoth(ScanOp(1, 1), ScanName("*.txt"))},
        {"not *.C", ScanBoth(ScanOp(1, 2), ScanName("*.C"))},
        {"sets and single characters", ScanBoth(ScanOp(1, 1), ScanName("[a-r]?A*"))},
        {"a literal asterisk through a set", ScanBoth(ScanOp(1, 1), ScanName("*[*]*"))},
        {"bytes past ASCII", ScanBoth(ScanOp(1, 1), ScanName("*\xC3*"))},
        {"a name that fills its field", ScanBoth(ScanOp(1, 1), ScanName("AAAA*"))},
        {"volume mask", ScanBoth(ScanOp(2, 1), [](auto& f) { f.VolumeLabelSpec = "V?"; })},
        {"blank volume", ScanBoth(ScanOp(2, 1), [](auto& f) { f.VolumeLabelSpec = ""; })},
        {"folder not matching", ScanBoth(ScanOp(3, 2), [](auto& f) { f.FolderNameSpec = "\\F1*"; })},
        {"archive mask", ScanBoth(ScanOp(4, 1), [](auto& f) { f.ArchiveIDSpec = "*1.zip"; })},
    };
    // Each case builds a report of its own and closes it, so no mask, total or width passes from
    // one case to the next.
    for (const TScanCase& c : cases) ExpectSameAsWalk(c);
}

// Covers the criteria that are not plain masks, alone and joined with one. The last case sets
// operators for which no mask is compiled, where both ways of searching must let the item pass.
TEST_F(FileReportScanTest, TheOtherCriteriaListWhatTheFilteredWalkAcceptsInItsOrder) {
    const TScanCase cases[] = {
        {"category code", ScanBoth(ScanOp(9, 1), [](auto& f) { f.CategoryCodeValue = "DOC"; })},
        {"not the category code", ScanBoth(ScanOp(9, 2), [](auto& f) { f.CategoryCodeValue = "DOC"; })},
        {"name and size", ScanBoth(ScanBoth(ScanOp(1, 1), ScanName("*.T*")),
                                   ScanBoth(ScanOp(5, 5), [](auto& f) { f.FileSizeValue = 90000; }))},
        {"date", ScanBoth(ScanOp(6, 4), [](auto& f) { f.DateValue = Day(2024, 1, 10); })},
        {"comment phrase", ScanBoth(ScanOp(11, 1), [](auto& f) { f.CommentText = "NOTE"; })},
        {"name or comment", ScanBoth(ScanOp(1, 14), ScanName("NOTE"))},
        {"blank comment with a volume mask",
         ScanBoth(ScanOp(11, 10), ScanBoth(ScanOp(2, 2), [](auto& f) { f.VolumeLabelSpec = "vol*"; }))},
        {"operators a mask item does not test", ScanBoth(ScanOp(1, 5), ScanOp(2, 3))},
    };
    for (const TScanCase& c : cases) ExpectSameAsWalk(c);
}

// The widths the search gives its columns are those of measuring every listed text.
TEST_F(FileReportScanTest, TheColumnsAreAsWideAsTheirWidestText) {
    // Starts from the same headings as the finder and measures every text, with none of the
    // shortcuts AdjustColumnWidths takes. An equal result shows that no shortcut skipped a text
    // that would have widened its column.
    TFileReportScreenForm* f = NewReport();
    f->CatalogName = "RAW";
    ASSERT_TRUE(f->CreateReport());
    const char* headings[kColumnItems] = {"FileName",      "Volume Label",  "Folder Name",   "Archive ID",
                                          "File Size",     "Date Modified", "Time Modified", "Attribute",
                                          "Category Code", "Category",      "Comment"};
    std::array<int, kColumnItems> widths{};
    const TFont& font = f->FileReportGrid->Font();
    for (int i = 0; i < kColumnItems; ++i) widths[size_t(i)] = ReportTextWidth(font, headings[i]);
    for (f->Query->First(); !f->Query->Eof(); f->Query->Next()) {
        // These are the texts as the grid shows them, with the comment already cut to its first
        // line, as the search cuts it before measuring.
        const auto texts = f->QueryRowTexts();
        for (int i = 0; i < kColumnItems; ++i)
            widths[size_t(i)] = std::max(widths[size_t(i)], ReportTextWidth(font, texts[size_t(i)]));
    }
    EXPECT_EQ(f->ColumnPixelWidth, widths);
    CloseReport(f);
}

// The date and time format settings of a case, put back at the end.
struct TPictureSettings {
    const char* ShortDate;
    const char* LongDate;
    const char* ShortTime;
    const char* LongTime;
    const char* Am;
    const char* Pm;
    char DateSep;
    char TimeSep;
};

class TPictureSettingsScope {
public:
    // The old settings are copied into FSaved before the body overwrites them. The initialisers
    // follow the order of the members, six texts and then two separators.
    explicit TPictureSettingsScope(const TPictureSettings& S)
        : FSaved{ShortDateFormat, LongDateFormat, ShortTimeFormat, LongTimeFormat,
                 TimeAMString,    TimePMString,   DateSeparator,   TimeSeparator} {
        Apply(S.ShortDate, S.LongDate, S.ShortTime, S.LongTime, S.Am, S.Pm, S.DateSep, S.TimeSep);
    }
    // Runs on an early return from a failed ASSERT as well, so a failing case does not leave its
    // formats behind for other tests.
    ~TPictureSettingsScope() {
        Apply(FSaved.ShortDate, FSaved.LongDate, FSaved.ShortTime, FSaved.LongTime, FSaved.Am, FSaved.Pm,
              FSaved.DateSep, FSaved.TimeSep);
    }

private:
    struct TSaved {
        // Held as strings and not as pointers, because the global settings they were taken from
        // are overwritten straight away.
        std::string ShortDate, LongDate, ShortTime, LongTime, Am, Pm;
        char DateSep, TimeSep;
    } FSaved;
    static void Apply(const std::string& ShortDate, const std::string& LongDate, const std::string& ShortTime,
                      const std::string& LongTime, const std::string& Am, const std::string& Pm, char DateSep,
                      char TimeSep) {
        ShortDateFormat = ShortDate, LongDateFormat = LongDate, ShortTimeFormat = ShortTime;
        LongTimeFormat = LongTime, TimeAMString = Am, TimePMString = Pm;
        DateSeparator = DateSep, TimeSeparator = TimeSep;
    }
};

// The fields are short date, long date, short time, long time, the two day-half marks and the
// separators. In the last group the long date names the short one and the two time formats name
// each other, so a picture must end such a chain just as FormatDateTime does.
const TPictureSettings kPictureSettings[] = {
    {"m/d/yyyy", "dddd, mmmm d, yyyy", "h:mm AMPM", "h:mm:ss AMPM", "AM", "PM", '/', ':'},
    {"dd.mm.yy", "d. mmmm yyyy", "hh:nn", "hh:nn:ss", "", "", '.', '.'},
    {"yyyy/mm/dd", "yyyy 'year' m 'month'", "H:N", "hh:mm:ss ampm", "vorm.", "nachm.", '-', ':'},
    {"d-mmm-yy", "ddddd", "tt", "t", "a", "p", '/', 'h'},
};

// Pictures the fields apply and others of every letter, under each group of settings.
TEST(DateTimePicture, WritesWhatFormatDateTimeWrites) {
    const char* pictures[] = {"tt",
                              "t",
                              "ddddd",
                              "dddddd",
                              "hh:mm",
                              "h:mm:ss am/pm",
                              "H:N:S A/P",
                              "hh 'h' nn\"m\" 'unclosed",
                              "zzz z zz",
                              "yy yyyy y m mm mmm mmmm mmmmm d dd ddd dddd",
                              "hhh:mmm",
                              "mm:ss h:m",
                              "ampm h hh AM/PM",
                              "aq /:x"};
    // The first and last days that can be written, day zero of TDateTime (30 December 1899), the
    // days after and on a leap day's place, and year ends.
    const TDateTime dates[] = {EncodeDate(1, 1, 1),      EncodeDate(1899, 12, 30), EncodeDate(1900, 3, 1),
                               EncodeDate(1999, 12, 31), EncodeDate(2000, 2, 29),  EncodeDate(2026, 12, 13),
                               EncodeDate(9999, 12, 31)};
    // Picked around the turns of the clock: 3723004 is 1:02:03.004, 43199999 is the last instant
    // before noon, 43200000 is noon, and 86399999 is the last of the day.
    const int msecs[] = {0, 999, 1000, 3723004, 43199999, 43200000, 45005007, 86399999};
    for (const TPictureSettings& settings : kPictureSettings) {
        // In force before the picture is made and still in force when FormatDateTime writes the
        // text it is compared with.
        TPictureSettingsScope scope(settings);
        for (const char* text : pictures) {
            const TDateTimePicture picture(text);
            ASSERT_TRUE(picture.Usable()) << text;
            std::string out;
            TDateTimePicture::TParts parts;
            for (TDateTime date : dates) {
                // TDateTime counts from 30 December 1899, so early dates are negative. DateDelta
                // moves the count to one where 1 January of the year 1 is day 1.
                const int32_t day = static_cast<int32_t>(date) + DateDelta;
                ASSERT_TRUE(TDateTimePicture::DayParts(day, parts));
                picture.Write(parts, out);
                EXPECT_EQ(out, FormatDateTime(text, date)) << text << " on day " << day;
            }
            for (int ms : msecs) {
                ASSERT_TRUE(TDateTimePicture::TimeParts(ms, parts));
                picture.Write(parts, out);
                // The value is below one, so FormatDateTime sees day zero with this time. A
                // picture with date letters must therefore write 30 December 1899 here, as in the
                // loop above time letters must write midnight.
                EXPECT_EQ(out, FormatDateTime(text, double(ms) / MSecsPerDay)) << text << " at " << ms;
            }
        }
    }
    // A text that depends on the time of day is left to FormatDateTime, named directly or through
    // a setting.
    EXPECT_FALSE(TDateTimePicture("c").Usable());
    {
        // The long time setting holds a c, so tt, which stands for that setting, is refused. The
        // short time setting has none, so t can still be used.
        TPictureSettingsScope scope({"m/d/yyyy", "dddd", "h:mm", "'at' c", "AM", "PM", '/', ':'});
        EXPECT_FALSE(TDateTimePicture("tt").Usable());
        EXPECT_TRUE(TDateTimePicture("t").Usable());
    }
    TDateTimePicture::TParts parts;
    // The limits from outside: days run from 1 to 3652059, which is 31 December 9999, and times
    // from 0 to one millisecond less than a day.
    EXPECT_FALSE(TDateTimePicture::DayParts(0, parts));
    EXPECT_FALSE(TDateTimePicture::DayParts(3652060, parts));
    EXPECT_FALSE(TDateTimePicture::TimeParts(-1, parts));
    EXPECT_FALSE(TDateTimePicture::TimeParts(MSecsPerDay, parts));
}

// The texts written from a catalog's stored dates and times are those its fields show, a blank
// one's too, under each group of settings.
TEST_F(FileReportScanTest, StoredDatesAndTimesReadAsTheirFieldsShowThem) {
    auto cat = Table("RAW_CAT");
    cat->Open();
    // Only the name is set, so date and time stay blank in this one entry; it is the single blank
    // counted below.
    cat->Append();
    cat->FieldByName("FileName")->SetAsString("NO DATE");
    cat->Post();
    TStoredText date, time;
    // A field lies at the same place in each record, so its offset is looked up once, before the
    // scan.
    ASSERT_TRUE(FindStoredField(*cat->Cursor(), "DateModified", dbengine::fldDate, date));
    ASSERT_TRUE(FindStoredField(*cat->Cursor(), "TimeModified", dbengine::fldTime, time));
    for (const TPictureSettings& settings : kPictureSettings) {
        TPictureSettingsScope scope(settings);
        // The pictures are made anew for each group, after the scope has set it. They are the
        // default formats the search falls back on when a field has no display format.
        const TDateTimePicture datePicture("ddddd"), timePicture("tt");
        int blank = 0, seen = 0;
        std::string text;
        // The fields are read inside the callback, so this also checks that they stand on the
        // record just handed over.
        ASSERT_TRUE(cat->ScanTableRecords([&](const uint8_t* Record) {
            ++seen;
            EXPECT_TRUE(datePicture.WriteStored(Record, date.Offset, 'D', text));
            EXPECT_EQ(text, cat->FieldByName("DateModified")->DisplayText());
            blank += text.empty();
            EXPECT_TRUE(timePicture.WriteStored(Record, time.Offset, 'T', text));
            EXPECT_EQ(text, cat->FieldByName("TimeModified")->DisplayText());
            return true;
        }));
        EXPECT_EQ(seen, cat->RecordCount());
        EXPECT_EQ(blank, 1);
    }
    cat->Close();
}

TEST(StoredEntryText, ReadsAsTheFieldReads) {
    // Byte 3 is the mark that tells a filled field from a blank one, and the text starts at byte
    // 4. The zeros after ABCDEFG end the text before a declared size of 10 is reached.
    uint8_t record[16] = {};
    record[3] = 1;
    std::memcpy(record + 4, "ABCDEFG", 7);
    EXPECT_EQ(StoredText(record, 3, 5), "ABCDE") << "at most the declared size";
    EXPECT_EQ(StoredText(record, 3, 10), "ABCDEFG") << "up to the first zero";
    record[3] = 0;
    EXPECT_EQ(StoredText(record, 3, 10), "") << "blank";
    // A member path is cut when the name has both a " <" and a closing ">" at its end; with one of
    // them alone the name stays whole.
    EXPECT_EQ(NameWithoutMemberPath("README.TXT <DOCS/>"), "README.TXT");
    EXPECT_EQ(NameWithoutMemberPath("A <B"), "A <B");
    EXPECT_EQ(NameWithoutMemberPath("A>"), "A>");
}

// Texts kept by their bytes: zero and the largest bytes among them, found again after the table
// grew many times over, none found that was not kept, and a fresh start past the bound.
TEST(TextsByBytes, FindWhatWasKeptThroughGrowthAndStartAfreshPastTheBound) {
    TTextsByBytes texts;
    EXPECT_EQ(texts.Find(0), nullptr);
    // The largest number of five bytes, as many as the search takes of a stored date for its key.
    const uint64_t largest = (uint64_t{1} << 40) - 1;
    texts.Add(0, "zero");
    texts.Add(largest, "largest");
    // Keys that share their low bits, as stored dates a day apart share their high ones.
    for (uint64_t k = 1; k <= 5000; ++k) texts.Add(k << 20, std::to_string(k));
    ASSERT_NE(texts.Find(0), nullptr);
    EXPECT_EQ(*texts.Find(0), "zero");
    ASSERT_NE(texts.Find(largest), nullptr);
    EXPECT_EQ(*texts.Find(largest), "largest");
    for (uint64_t k = 1; k <= 5000; ++k) {
        const std::string* found = texts.Find(k << 20);
        ASSERT_NE(found, nullptr) << k;
        EXPECT_EQ(*found, std::to_string(k));
        // The neighbour of a kept key was not added, so finding it would mean that keys are mixed
        // up.
        EXPECT_EQ(texts.Find((k << 20) + 1), nullptr) << k;
    }
    EXPECT_EQ(texts.Count(), 5002u);
    // These keys count down from just under the largest, far above 5000 << 20, so none repeats one
    // already kept and each raises the count by one.
    for (uint64_t k = texts.Count(); k < TTextsByBytes::kMost; ++k) texts.Add(largest - k, "x");
    EXPECT_EQ(texts.Count(), TTextsByBytes::kMost);
    // One more than the bound allows: the table is emptied first, so this text is the only one
    // left and the old keys are gone.
    texts.Add(12345, "after");
    EXPECT_EQ(texts.Count(), 1u);
    EXPECT_EQ(texts.Find(0), nullptr);
    ASSERT_NE(texts.Find(12345), nullptr);
    EXPECT_EQ(*texts.Find(12345), "after");
}

// Keys of 40 bytes that differ past their first sixteen, end in zeros or not, hold zeros inside,
// are shorter than the heads or equal to others: sorted as whole keys compared as bytes, equal
// ones in the order added, whichever way.
TEST(MatchKeys, SortAsTheWholeKeysCompareAndKeepEqualOnesInOrder) {
    constexpr size_t kSize = 40;
    std::vector<std::vector<uint8_t>> keys;
    // Lays the text at the given place in a key of 40 zero bytes and cuts what runs over the end.
    // The zeros make a short text and the same text with trailing zeros the same key.
    auto add = [&](std::string_view Text, size_t At = 0) {
        std::vector<uint8_t> key(kSize, 0);
        std::memcpy(key.data() + At, Text.data(), std::min(Text.size(), kSize - At));
        keys.push_back(key);
    };
    add("");
    add("README.TXT");
    add("README.TXT");
    add("README.TXT\x01");
    add("README.TXTAAAAAABBBB");
    add("README.TXTAAAAAABBBA");
    add("README.TXTAAAAAAB");
    add("README.TXTAAAAAAB", 0);
    // A single letter at 39, 20, 16 and 15 puts the first difference at the last byte, well past
    // the first sixteen bytes, just past them and on the last of them.
    add("Z", 39);
    add("Z", 20);
    add("Z", 16);
    add("Z", 15);
    add("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF");
    add(std::string(40, '\xFF'));
    add(std::string(39, '\xFF'));
    add(std::string("AB\0\0CD", 6));
    add(std::string("AB\0\0C", 5));
    add(std::string("AB\0\0CD", 6), 17);
    // And a few hundred more, alike in their first twenty bytes.
    uint32_t seed = 7;
    for (int k = 0; k < 300; ++k) {
        std::string text(20, 'Q');
        const int tail = static_cast<int>(seed % 8);
        for (int t = 0; t < tail; ++t) {
            seed = seed * 1103515245u + 12345u;
            // The tail's bytes run from 0 to 3. A tail ending in zeros equals a shorter one, which
            // gives equal keys whose order must be kept.
            text += static_cast<char>(seed >> 16 & 3);
        }
        seed = seed * 1103515245u + 12345u;
        add(text);
    }
    for (const bool descending : {false, true}) {
        TMatchKeys matchKeys;
        for (const std::vector<uint8_t>& key : keys) matchKeys.Add(key.data(), kSize);
        ASSERT_EQ(matchKeys.Count(), keys.size());
        std::vector<uint32_t> order;
        matchKeys.Sort(descending, order);
        std::vector<uint32_t> expected(keys.size());
        for (uint32_t i = 0; i < expected.size(); ++i) expected[i] = i;
        std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
            const int c = std::memcmp(keys[a].data(), keys[b].data(), kSize);
            // Swapping the test, and not reversing the sorted list, keeps equal keys in the order
            // added when descending too.
            return descending ? c > 0 : c < 0;
        });
        EXPECT_EQ(order, expected) << (descending ? "descending" : "ascending");
        matchKeys.Release();
        EXPECT_EQ(matchKeys.Count(), 0u);
    }
}

}  // namespace
}  // namespace reports
