#pragma once
// The file report's search over the stored bytes of catalog entries: a first test of an entry's
// record against the criteria that can be told from its stored texts, and the writing of the
// result records in one bulk append.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/Masks.h"

namespace dbengine {
class TTableCursor;
}

namespace reports {

// The stored text of a string field of a record (its flag byte at Offset): the characters up to
// the first zero, at most Size of them, as the field's AsString reads them; empty when blank.
std::string_view StoredText(const uint8_t* Record, uint16_t Offset, uint16_t Size);

// Where a stored string field's text lies in a record: its flag byte and its declared size.
struct TStoredText {
    uint16_t Offset = 0;
    uint16_t Size = 0;
};
// The cursor's field of that name (ignoring case) when it is a stored field of the type (an
// engine type code): its place; false when there is none such.
bool FindStoredField(dbengine::TTableCursor& Cursor, const char* Name, uint8_t FieldType, TStoredText& Out);
inline std::string_view StoredText(const uint8_t* Record, const TStoredText& Field) {
    return StoredText(Record, Field.Offset, Field.Size);
}

// The file name a name mask is tested against: a member's path (" <DOCS/>") left out.
std::string_view NameWithoutMemberPath(std::string_view Name);

// Turns down, from an entry's stored record, the entries that the name masks (items 1 to 4:
// FileName without a member's path, VolumeLabel, FolderName, ArchiveID) or the category code
// (item 9) turn down, as the report's filter does. Every other criterion is left to that filter.
class TStoredEntryTest {
public:
    // Op: the operators of the report's items (item N at N - 1); Masks: the compiled masks of
    // items 1 to 4 (none: not tested); the fields are found among the cursor's.
    // Specs: the masks' texts.
    TStoredEntryTest(dbengine::TTableCursor& Cursor, const uint8_t* Op, size_t Items,
                     const std::array<std::optional<framework::TMask>, 4>& Masks,
                     const std::array<std::string, 4>& Specs, const std::string& CategoryCode);
    // False when the criteria tested here turn the entry down.
    bool MayPass(const uint8_t* Record) const;
    // Whether the test here decides every criterion of the report: an entry it lets pass passes
    // the report's filter as well.
    bool Decides() const { return FDecides; }
    // Whether the entry's record was found in the table's layout (the fields all there).
    bool Usable() const { return FUsable; }

private:
    using TText = TStoredText;
    struct TMaskTest {
        TText Field;
        const framework::TMask* Mask = nullptr;
        bool Wanted = true;  // matches (true) or does not match
        bool MemberName = false;
        // A mask of "*" and then plain characters: the upper-case characters the name ends in.
        bool Suffix = false;
        std::string Ending;
    };
    // Each byte in upper case, as a mask compares it.
    std::array<uint8_t, 256> FUpper{};
    std::vector<TMaskTest> FMasks;
    TText FCategory;
    bool FTestCategory = false;
    bool FCategoryWanted = true;
    std::string FCategoryCode;
    bool FDecides = true;
    bool FUsable = true;
};

// The texts of stored values by their bytes (up to 2^40 - 1 of them as a number): one table of
// open addressing, found with no walk through scattered nodes. At most kMost texts are kept; the
// next one then starts it afresh.
class TTextsByBytes {
public:
    static constexpr size_t kMost = 65536;
    // The text kept for the bytes, or null.
    const std::string* Find(uint64_t Bytes) const;
    // Keeps the text for bytes not kept yet.
    const std::string& Add(uint64_t Bytes, std::string Text);
    size_t Count() const { return FTexts.size(); }

private:
    size_t SlotOf(uint64_t Bytes) const;
    std::vector<uint64_t> FKeys;  // the bytes plus one; 0: a free slot
    std::vector<uint32_t> FIndex;
    std::vector<std::string> FTexts;
};

// The index keys of a search's matches, in the order found, sorted as the index orders keys
// that compare as bytes. Each key is kept without its trailing zero bytes (the padding of its
// last fields), its first sixteen bytes also as two numbers that decide most comparisons. The
// memory stays from one search to the next, up to a bound: fresh memory costs a fault a page.
class TMatchKeys {
public:
    void Clear();
    // The next match's key, of Size bytes.
    void Add(const uint8_t* Key, size_t Size);
    size_t Count() const { return FKeys.size(); }
    // The matches' numbers (0 for the first added) in the keys' order, ascending or descending;
    // equal keys keep the order they were added in.
    void Sort(bool Descending, std::vector<uint32_t>& Order);
    // Clears, and gives back the memory beyond the bound.
    void Release();

private:
    struct TKey {
        uint64_t Head[2];
        uint32_t Offset;
        uint32_t Length;
        uint32_t Index;
    };
    std::vector<TKey> FKeys;
    std::vector<uint8_t> FBytes;
    std::vector<std::pair<uint64_t, uint32_t>> FHeads;
};

// Appends the result records (FTag, FromArc "Y"/"N", FileExt, and FSeq where the table has it)
// to the result table's cursor in one bulk append; false, with nothing written, when the cursor is
// not a local table's or lacks the fields.
struct TResultRecord {
    int32_t Tag;
    bool InArchive;
    std::string Ext;
    int32_t Seq = 0;  // the row's place in the report where the table is ranked
};
bool AppendResultRecords(dbengine::TTableCursor& Cursor, const std::vector<TResultRecord>& Rows);

// A date-time picture taken apart once, under the format settings of that moment, and written for
// many values: the text FormatDateTime writes for the picture, without reading the picture again
// for each value. Usable() is false for a picture it does not write the same way (one holding
// "c", whose text depends on the time), which is then left to FormatDateTime.
class TDateTimePicture {
public:
    explicit TDateTimePicture(std::string_view Picture);
    bool Usable() const { return FUsable; }
    // The parts of a value, as FormatDateTime splits it; DayOfWeek is 0 for Sunday.
    struct TParts {
        int Year = 0, Month = 0, Day = 0, DayOfWeek = 0;
        int Hour = 0, Minute = 0, Second = 0, MSec = 0;
    };
    // The parts of a stored day number (days from 1 January 0001 = 1, the day part of
    // EncodeDate's value plus DateDelta) at midnight; false outside years 1 to 9999.
    static bool DayParts(int32_t DayNumber, TParts& Parts);
    // The parts of a stored time of day in milliseconds on the day of value 0; false outside the
    // day.
    static bool TimeParts(int32_t MSecs, TParts& Parts);
    // Writes the text of the value to Out (replacing what it held).
    void Write(const TParts& Parts, std::string& Out) const;
    // The text of a stored date (Kind 'D') or time ('T') field of a record (its flag byte at
    // Place's offset, the value after it) written to Out, empty when blank: false, with Out
    // unspecified, for a value outside DayParts' or TimeParts' range.
    bool WriteStored(const uint8_t* Record, uint16_t Offset, char Kind, std::string& Out) const;

private:
    enum class TKind : uint8_t {
        Text,
        Day,
        Day2,
        DayName,
        LongDayName,
        Month,
        Month2,
        MonthName,
        LongMonthName,
        Year2,
        Year4,
        Hour,
        Hour2,
        Hour12,
        Hour122,
        Minute,
        Minute2,
        Second,
        Second2,
        MSec,
        MSec3,
        AmPm
    };
    struct TPiece {
        TKind Kind;
        uint32_t Text = 0;  // Text: the index of its text; AmPm: that of the morning's, then the afternoon's
    };
    void Compile(std::string_view Picture, int Depth);
    void AddText(std::string_view Text);
    std::vector<TPiece> FPieces;
    std::vector<std::string> FTexts;
    std::array<std::string, 7> FDayNames, FLongDayNames;
    std::array<std::string, 12> FMonthNames, FLongMonthNames;
    bool FUsable = true;
};

}  // namespace reports
