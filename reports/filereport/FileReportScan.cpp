/*
 * Searches a catalog's stored records and writes the matches without reading fields as objects. A
 * TStoredEntryTest is set up once from the report's criteria, and its MayPass then runs on each
 * raw record. TMatchKeys gathers the index keys of the matches and yields their order, and
 * AppendResultRecords writes the result rows through one bulk append. TTextsByBytes keeps texts
 * already made for stored values, and TDateTimePicture compiles a date-time picture into pieces so
 * that many stored dates and times can be written from it. Stored fields are read the same way
 * throughout: a flag byte, zero for blank, and then the value.
 */
#include "reports/filereport/FileReportScan.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/data/FieldDescriptor.h"
#include "dbengine/util/EngineUtils.h"
#include "framework/core/DateTime.h"
#include "framework/core/SysUtils.h"
#include "reports/filereport/FileReportScreenForm.h"

namespace reports {

namespace {

// The field of that name (ignoring case): its number, 0 when the cursor has none.
uint16_t FieldNumberOf(dbengine::TTableCursor& Cursor, const char* Name, dbengine::TFieldDescriptor& Desc) {
    // Field numbers run from 1, which leaves 0 free to mean "not found". Desc is overwritten at
    // each step, so after a 0 it holds the last field looked at and has to be ignored.
    const uint16_t count = Cursor.GetFieldCount();
    for (uint16_t f = 1; f <= count; ++f) {
        Cursor.GetFieldDesc(f, Desc);
        // The lengths are compared first because std::equal reads as many characters of Name as
        // Desc.Name has.
        if (Desc.Name.size() == std::strlen(Name) &&
            std::equal(Desc.Name.begin(), Desc.Name.end(), Name, [](char a, char b) {
                // The casts matter: toupper is undefined for a negative char, which a letter above
                // 127 can be.
                return std::toupper(static_cast<unsigned char>(a)) ==
                       std::toupper(static_cast<unsigned char>(b));
            }))
            return f;
    }
    return 0;
}

}  // namespace

// The number is tested before the descriptor, since desc means nothing when no field was found.
// Out is changed only on success. Calculated and auto-increment fields are refused even when name
// and type agree.
bool FindStoredField(dbengine::TTableCursor& Cursor, const char* Name, uint8_t FieldType, TStoredText& Out) {
    dbengine::TFieldDescriptor desc;
    if (FieldNumberOf(Cursor, Name, desc) == 0 || desc.FieldType != FieldType || desc.Calculated != 0 ||
        desc.IsAutoInc())
        return false;
    Out = {desc.Offset, desc.Size};
    return true;
}

// The view points into Record, so it lasts only as long as that buffer keeps its contents. strnlen
// stops at Size because a text that fills its field has no zero after it.
std::string_view StoredText(const uint8_t* Record, uint16_t Offset, uint16_t Size) {
    const uint8_t* at = Record + Offset;
    if (at[0] == 0) return {};
    const char* text = reinterpret_cast<const char*>(at + 1);
    return {text, strnlen(text, Size)};
}

std::string_view NameWithoutMemberPath(std::string_view Name) {
    if (Name.empty() || Name.back() != '>') return Name;
    const size_t at = Name.find(" <");
    return at == std::string_view::npos ? Name : Name.substr(0, at);
}

// Turns the items into the list of tests that MayPass runs. FDecides starts true and is cleared by
// a criterion that is handed on to the report's filter; FUsable is cleared when a field needed for
// a test is not found.
TStoredEntryTest::TStoredEntryTest(dbengine::TTableCursor& Cursor, const uint8_t* Op, size_t Items,
                                   const std::array<std::optional<framework::TMask>, 4>& Masks,
                                   const std::array<std::string, 4>& Specs, const std::string& CategoryCode) {
    // The table is filled once here so that comparing an ending in MayPass costs a lookup per
    // character instead of a call.
    for (int c = 0; c < 256; ++c)
        FUpper[size_t(c)] = static_cast<uint8_t>(framework::AnsiUpperChar(static_cast<char>(c)));
    // A stored string field of the name: where its text lies.
    auto text = [&](const char* Name, TText& Out) {
        if (FindStoredField(Cursor, Name, dbengine::fldString, Out)) return true;
        FUsable = false;
        return false;
    };
    static constexpr const char* kMaskFields[4] = {"FileName", "VolumeLabel", "FolderName", "ArchiveID"};
    for (size_t item = 1; item <= Items; ++item) {
        const uint8_t op = Op[item - 1];
        // An item without an operator, or with one outside the two ranges used below, adds no test
        // and leaves FDecides as it is.
        if (op == rcNone || op > rcNameOrComment || (op > rcGreaterEqual && op < rcBlankComment)) continue;
        // The comment's operators read the comment, whichever item holds them.
        if (op >= rcBlankComment) {
            FDecides = false;
            continue;
        }
        const bool equality = op == rcMatches || op == rcNotMatches;
        if (item <= 4) {
            const std::optional<framework::TMask>& mask = Masks[item - 1];
            if (!mask) continue;
            TMaskTest test;
            if (!text(kMaskFields[item - 1], test.Field)) continue;
            // Points into the caller's Masks, which therefore has to outlive this object and stay
            // unchanged. The ending and the category code are copies.
            test.Mask = &*mask;
            test.Wanted = op == rcMatches;
            test.MemberName = item == 1;
            const std::string& spec = Specs[item - 1];
            // A mask such as "*.txt" becomes the ending ".TXT" and is compared from the end of the
            // name. "*" alone is too short for this, and "*.t?t" or "*a*" hold a further wildcard,
            // so these go through TMask.
            if (spec.size() > 1 && spec[0] == '*' && spec.find_first_of("*?[", 1) == std::string::npos) {
                test.Suffix = true;
                for (size_t k = 1; k < spec.size(); ++k)
                    test.Ending += static_cast<char>(FUpper[static_cast<unsigned char>(spec[k])]);
            }
            FMasks.push_back(test);
        } else if (item == 9) {
            if (!equality) continue;
            if (!text("CategoryCode", FCategory)) continue;
            FTestCategory = true;
            FCategoryWanted = op == rcMatches;
            FCategoryCode = CategoryCode;
        } else if (item == 5 || item == 6 || (item == 11 && equality)) {
            // Sizes, dates and the comment's phrase are the filter's to test.
            FDecides = false;
        }
    }
    // With a field missing, its test was left out of the list, so passing the remaining tests
    // proves nothing about the whole report.
    if (!FUsable) FDecides = false;
}

// The tests are joined by "and": the first one that fails turns the entry down. A blank field is
// tested as an empty text, so it fails "matches *.txt" but passes "does not match *.txt".
bool TStoredEntryTest::MayPass(const uint8_t* Record) const {
    for (const TMaskTest& test : FMasks) {
        std::string_view value = StoredText(Record, test.Field.Offset, test.Field.Size);
        if (test.MemberName) value = NameWithoutMemberPath(value);
        bool matches = false;
        if (test.Suffix) {
            const size_t length = test.Ending.size();
            // A name shorter than the ending cannot match. The check also keeps the pointer below
            // from starting before the text; the ending has at least one character, so an empty
            // value never gets there.
            if (value.size() >= length) {
                const char* end = value.data() + value.size() - length;
                matches = true;
                for (size_t k = 0; k < length && matches; ++k)
                    matches = FUpper[static_cast<unsigned char>(end[k])] ==
                              static_cast<unsigned char>(test.Ending[k]);
            }
        } else {
            matches = test.Mask->Matches(value);
        }
        if (matches != test.Wanted) return false;
    }
    // The code is compared byte for byte, upper and lower case being different. With the code "AB"
    // and "does not match" wanted, a record holding "AB" gives true against false and is turned
    // down.
    if (FTestCategory &&
        (StoredText(Record, FCategory.Offset, FCategory.Size) == FCategoryCode) != FCategoryWanted)
        return false;
    return true;
}

// Returns the slot holding the bytes, or the free slot where they would go. The table must not be
// empty, and needs a free slot for the search to end; Add sees to both.
size_t TTextsByBytes::SlotOf(uint64_t Bytes) const {
    // Masking stands in for a remainder because the size is a power of two: 1024, doubled as
    // needed.
    const size_t mask = FKeys.size() - 1;
    // The multiplication spreads neighbouring values apart, and the product's upper half picks the
    // slot. On a collision the search moves to the next slot, going round from the last to the
    // first.
    size_t slot = static_cast<size_t>((Bytes * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (FKeys[slot] != 0 && FKeys[slot] != Bytes + 1) slot = (slot + 1) & mask;
    return slot;
}

// The pointer is good only until the next Add, which may move the texts or drop them all.
const std::string* TTextsByBytes::Find(uint64_t Bytes) const {
    if (FKeys.empty()) return nullptr;
    const size_t slot = SlotOf(Bytes);
    return FKeys[slot] == 0 ? nullptr : &FTexts[FIndex[slot]];
}

// Bytes must not be in the table yet: adding them again would point their slot at the new text and
// leave the old one counted but out of reach. The returned reference lasts until the next Add.
const std::string& TTextsByBytes::Add(uint64_t Bytes, std::string Text) {
    // Emptying the slots as well makes the growth test below start again from 1024 slots.
    if (FTexts.size() >= kMost) {
        FKeys.clear();
        FIndex.clear();
        FTexts.clear();
    }
    // At most half full: the slots twice as many as the texts, and more.
    if ((FTexts.size() + 1) * 2 > FKeys.size()) {
        // A key's slot depends on the table's size, so each one is placed anew after growing; its
        // index into FTexts is unchanged. The 513th text needs 1026 slots against 1024, which
        // brings the table to 2048.
        const std::vector<uint64_t> keys = std::move(FKeys);
        const std::vector<uint32_t> index = std::move(FIndex);
        const size_t size = std::max<size_t>(1024, keys.size() * 2);
        FKeys.assign(size, 0);
        FIndex.assign(size, 0);
        for (size_t k = 0; k < keys.size(); ++k) {
            if (keys[k] == 0) continue;
            // The stored key is the bytes plus one, while SlotOf takes the bytes themselves.
            const size_t slot = SlotOf(keys[k] - 1);
            FKeys[slot] = keys[k];
            FIndex[slot] = index[k];
        }
    }
    const size_t slot = SlotOf(Bytes);
    FKeys[slot] = Bytes + 1;
    FIndex[slot] = static_cast<uint32_t>(FTexts.size());
    FTexts.push_back(std::move(Text));
    return FTexts.back();
}

void TMatchKeys::Clear() {
    FKeys.clear();
    FBytes.clear();
}

// Splits the key: sixteen bytes into the two heads, and what lies beyond them into the shared
// FBytes, with Offset telling where that part begins. Index is the key's place in the order of
// adding.
void TMatchKeys::Add(const uint8_t* Key, size_t Size) {
    const size_t length = dbengine::LengthWithoutEndZeros(Key, Size);
    TKey key{{0, 0},
             static_cast<uint32_t>(FBytes.size()),
             static_cast<uint32_t>(length),
             static_cast<uint32_t>(FKeys.size())};
    // The first byte goes into the highest place, so comparing the numbers gives the same answer
    // as comparing the bytes. The key 41 42 gives a first head of 0x4142000000000000; bytes past
    // the length count as zero.
    for (size_t b = 0; b < 16; ++b) key.Head[b / 8] = key.Head[b / 8] << 8 | (b < length ? Key[b] : 0);
    if (length > 16) FBytes.insert(FBytes.end(), Key + 16, Key + length);
    FKeys.push_back(key);
}

void TMatchKeys::Sort(bool Descending, std::vector<uint32_t>& Order) {
    // Past the heads, the shorter key goes on in zeros: the longer one, whose last byte is not
    // zero, is then the greater.
    auto compare = [this](const TKey& a, const TKey& b) {
        if (a.Head[0] != b.Head[0]) return a.Head[0] < b.Head[0] ? -1 : 1;
        if (a.Head[1] != b.Head[1]) return a.Head[1] < b.Head[1] ? -1 : 1;
        const uint32_t common = std::min(a.Length, b.Length);
        // FBytes holds only what follows the sixteenth byte, hence the 16 taken off the common
        // length. If either key ends within the heads there is nothing to compare there, and the
        // length decides.
        if (common > 16) {
            const int c = std::memcmp(FBytes.data() + a.Offset, FBytes.data() + b.Offset, common - 16);
            if (c != 0) return c;
        }
        return a.Length < b.Length ? -1 : a.Length > b.Length ? 1 : 0;
    };
    // Sorted as pairs of the first head and the key's place: the rest is looked at on a tie.
    std::vector<std::pair<uint64_t, uint32_t>>& heads = FHeads;
    heads.resize(FKeys.size());
    // Inverting the bits turns the order round, so one ascending comparison of heads serves both
    // directions. The full comparison looks at the heads as they were, and so has to be turned
    // round separately.
    for (uint32_t i = 0; i < FKeys.size(); ++i)
        heads[i] = {Descending ? ~FKeys[i].Head[0] : FKeys[i].Head[0], i};
    std::sort(heads.begin(), heads.end(),
              [&](const std::pair<uint64_t, uint32_t>& a, const std::pair<uint64_t, uint32_t>& b) {
                  if (a.first != b.first) return a.first < b.first;
                  const int c = compare(FKeys[a.second], FKeys[b.second]);
                  if (c != 0) return Descending ? c > 0 : c < 0;
                  // std::sort does not keep equal elements in order, so the place is compared too,
                  // ascending in both directions.
                  return a.second < b.second;
              });
    Order.resize(heads.size());
    for (size_t i = 0; i < heads.size(); ++i) Order[i] = FKeys[heads[i].second].Index;
}

// Clearing a vector keeps its memory, so the capacities still show here what the search took.
// Swapping with an empty temporary is what gives the memory back.
void TMatchKeys::Release() {
    // About a hundred thousand matches' keys.
    constexpr size_t kKeptBytes = 8u << 20;
    Clear();
    if (FKeys.capacity() * sizeof(TKey) + FBytes.capacity() + FHeads.capacity() * sizeof(FHeads[0]) >
        kKeptBytes) {
        std::vector<TKey>().swap(FKeys);
        std::vector<uint8_t>().swap(FBytes);
        std::vector<std::pair<uint64_t, uint32_t>>().swap(FHeads);
    }
}

bool AppendResultRecords(dbengine::TTableCursor& Cursor, const std::vector<TResultRecord>& Rows) {
    // The cast gives null for any other kind of cursor; the test below refuses that before the
    // pointer is used.
    auto* cursor = dynamic_cast<dbengine::TDataCursor*>(&Cursor);
    dbengine::TFieldDescriptor tag, arc, ext;
    const uint16_t tagNo = FieldNumberOf(Cursor, "FTag", tag);
    const uint16_t arcNo = FieldNumberOf(Cursor, "FromArc", arc);
    const uint16_t extNo = FieldNumberOf(Cursor, "FileExt", ext);
    if (cursor == nullptr || tagNo == 0 || arcNo == 0 || extNo == 0) return false;
    dbengine::TFieldDescriptor seq;
    // FSeq is optional: 0 here only means that the ranks are not written.
    const uint16_t seqNo = FieldNumberOf(Cursor, "FSeq", seq);
    // Comes after the field checks, so a table without the needed fields is refused even when
    // there are no rows.
    if (Rows.empty()) return true;
    const size_t size = cursor->GetRecordSize();
    std::vector<uint8_t> record(size);
    // Large enough for the extension, the flag and a four-byte integer alike, since putText and
    // putInteger share it.
    std::vector<uint8_t> value(std::max<size_t>({size_t(ext.ValueSize), size_t(arc.ValueSize), 8}) + 1);
    auto putText = [&](uint16_t FieldNo, const dbengine::TFieldDescriptor& Desc, std::string_view Text) {
        // Clears what a longer value left behind: after "HTML", writing "C" would otherwise leave
        // "CTML". A text longer than the field is cut to its size.
        std::fill(value.begin(), value.end(), uint8_t{0});
        std::memcpy(value.data(), Text.data(), std::min<size_t>(Text.size(), Desc.Size));
        cursor->PutField(FieldNo, record.data(), value.data(), false, false);
    };
    // The records of each archive flag and extension are alike but for the tag: each such record
    // is made once, then copied with the tag put in.
    // Rows in a run of one kind, as most are, take the run's record without looking it up.
    std::unordered_map<std::string, std::vector<uint8_t>> alike;
    std::string kind;
    // Points at a record inside the map. An unordered_map does not move its elements when it
    // grows, so the pointer stays good as further kinds are added.
    const std::vector<uint8_t>* last = nullptr;
    const TResultRecord* lastRow = nullptr;
    // Each call builds its row in the same buffer and returns it, so the contents last only until
    // the next call.
    cursor->AppendRecords(Rows.size(), [&](size_t k) {
        const TResultRecord& row = Rows[k];
        if (last != nullptr && row.InArchive == lastRow->InArchive && row.Ext == lastRow->Ext) {
            std::memcpy(record.data(), last->data(), size);
        } else {
            // The flag always takes one character, so two kinds cannot run together: an archived
            // "TXT" is "YTXT", a file on disk "NTXT". Extensions that differ in case are separate
            // kinds.
            kind.assign(1, row.InArchive ? 'Y' : 'N');
            kind += row.Ext;
            auto [made, fresh] = alike.try_emplace(kind);
            if (fresh) {
                cursor->InitRecord(record.data());
                putText(arcNo, arc, row.InArchive ? "Y" : "N");
                putText(extNo, ext, row.Ext);
                // Copied before the tag and the rank are put in, so the kept record holds only
                // what its kind shares. The copies below then need just the two numbers.
                made->second = record;
            } else {
                std::memcpy(record.data(), made->second.data(), size);
            }
            last = &made->second;
        }
        lastRow = &row;
        auto putInteger = [&](uint16_t FieldNo, int32_t Value) {
            std::fill(value.begin(), value.end(), uint8_t{0});
            std::memcpy(value.data(), &Value, sizeof Value);
            cursor->PutField(FieldNo, record.data(), value.data(), false, false);
        };
        putInteger(tagNo, row.Tag);
        if (seqNo != 0) putInteger(seqNo, row.Seq);
        return record.data();
    });
    return true;
}

namespace {

// At must not lie past the picture's end, or the unsigned subtraction would wrap. The length test
// also lets a word that would run over the end fail.
bool PictureStartsWith(std::string_view Picture, size_t At, std::string_view Word) {
    return Picture.size() - At >= Word.size() && framework::SameText(Picture.substr(At, Word.size()), Word);
}

// Changes only the letters a to z, independent of any locale, so other bytes compare as
// themselves.
char UpperPictureChar(char C) {
    return C >= 'a' && C <= 'z' ? static_cast<char>(C - 32) : C;
}

// Whether a 12-hour marker follows From in the picture, outside quoted text.
bool PictureHasAmPm(std::string_view Picture, size_t From) {
    char quote = 0;
    for (size_t i = From; i < Picture.size(); ++i) {
        if (quote) {
            if (Picture[i] == quote) quote = 0;
        } else if (Picture[i] == '"' || Picture[i] == '\'') {
            quote = Picture[i];
        } else if (PictureStartsWith(Picture, i, "am/pm") || PictureStartsWith(Picture, i, "a/p") ||
                   PictureStartsWith(Picture, i, "ampm")) {
            return true;
        }
    }
    return false;
}

// Value must not be negative. Digits is a least width and never cuts: 7 in two digits gives "07",
// 123 in two gives "123". The digits come out last first, so they are written back from the end.
void AppendNumber(std::string& Out, int Value, int Digits) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + Value % 10);
        Value /= 10;
    } while (Value > 0);
    for (; n < Digits; --Digits) Out += '0';
    while (n > 0) Out += digits[--n];
}

// The last day number DayParts takes: 31 December 9999.
constexpr int32_t kLastDayNumber = 3652059;

}  // namespace

// The names are copied so that later changes to the settings do not reach this picture. An empty
// picture is read as "c", and so ends up not usable.
TDateTimePicture::TDateTimePicture(std::string_view Picture) {
    for (size_t i = 0; i < 7; ++i) {
        FDayNames[i] = framework::ShortDayNames[i];
        FLongDayNames[i] = framework::LongDayNames[i];
    }
    for (size_t i = 0; i < 12; ++i) {
        FMonthNames[i] = framework::ShortMonthNames[i];
        FLongMonthNames[i] = framework::LongMonthNames[i];
    }
    Compile(Picture.empty() ? std::string_view("c") : Picture, 0);
}

void TDateTimePicture::AddText(std::string_view Text) {
    // Looks at the last piece and not the last text, because an AM/PM marker also adds to FTexts.
    // Text after a marker thus starts an entry of its own instead of lengthening the afternoon's
    // word.
    if (!FPieces.empty() && FPieces.back().Kind == TKind::Text) {
        FTexts[FPieces.back().Text].append(Text);
        return;
    }
    FPieces.push_back({TKind::Text, static_cast<uint32_t>(FTexts.size())});
    FTexts.emplace_back(Text);
}

// Adds the picture's pieces to those already there, calling itself for the letters that stand for
// a format setting. A branch that has moved i on uses "continue"; one that took a single character
// uses "break" and reaches the step at the end.
void TDateTimePicture::Compile(std::string_view Picture, int Depth) {
    // Follows FormatDateTime's reading of the picture step by step; the settings a letter names
    // are read now.
    if (Depth > 2) return;
    // Tells "m" for minutes from "m" for months. Separators and quoted text leave it set, so
    // "hh:mm" gives minutes, while in "hh:nn mm" the "n" has cleared it and "mm" is the month.
    bool afterHour = false;
    size_t i = 0;
    auto add = [this](TKind Kind) { FPieces.push_back({Kind, 0}); };
    while (i < Picture.size() && FUsable) {
        const char c = Picture[i];
        const char u = UpperPictureChar(c);
        size_t run = i;
        while (run < Picture.size() && UpperPictureChar(Picture[run]) == u) ++run;
        run -= i;
        switch (u) {
            case '"':
            case '\'': {
                // A quoted text without its closing quote runs to the end of the picture.
                const size_t end = Picture.find(c, i + 1);
                const size_t stop = end == std::string_view::npos ? Picture.size() : end;
                AddText(Picture.substr(i + 1, stop - i - 1));
                i = stop == Picture.size() ? stop : stop + 1;
                continue;
            }
            case 'A': {
                std::string morning, afternoon;
                size_t length = 0;
                if (PictureStartsWith(Picture, i, "am/pm")) {
                    // The words are taken from the picture itself, keeping their case: "AM/PM"
                    // writes "AM" or "PM", "a/p" writes "a" or "p". Only "ampm" takes them from
                    // the settings.
                    morning = Picture.substr(i, 2), afternoon = Picture.substr(i + 3, 2), length = 5;
                } else if (PictureStartsWith(Picture, i, "a/p")) {
                    morning = Picture.substr(i, 1), afternoon = Picture.substr(i + 2, 1), length = 3;
                } else if (PictureStartsWith(Picture, i, "ampm")) {
                    morning = framework::TimeAMString, afternoon = framework::TimePMString, length = 4;
                }
                if (length == 0) {
                    AddText(std::string_view(&c, 1));
                    break;
                }
                // The piece keeps the place of the first word only; Write finds the second right
                // after it, so the two must be added together in this order.
                FPieces.push_back({TKind::AmPm, static_cast<uint32_t>(FTexts.size())});
                FTexts.push_back(std::move(morning));
                FTexts.push_back(std::move(afternoon));
                i += length;
                afterHour = false;
                continue;
            }
            case 'C':
                // Set in a nested setting too, this also ends the loops of the outer calls. The
                // pieces made so far stay behind, so Usable has to be asked before writing.
                FUsable = false;
                return;
            case 'D':
                if (run == 5)
                    Compile(framework::ShortDateFormat, Depth + 1);
                else if (run >= 6)
                    Compile(framework::LongDateFormat, Depth + 1);
                else
                    add(run == 1   ? TKind::Day
                        : run == 2 ? TKind::Day2
                        : run == 3 ? TKind::DayName
                                   : TKind::LongDayName);
                // Letters beyond the longest form are read afresh: seven "d" give the long date
                // and then the day number.
                i += std::min<size_t>(run, 6);
                afterHour = false;
                continue;
            case 'M':
                // Only one or two letters can mean minutes; "mmm" is a month name even right after
                // an hour.
                if (run <= 2 && afterHour)
                    add(run == 1 ? TKind::Minute : TKind::Minute2);
                else
                    add(run == 1   ? TKind::Month
                        : run == 2 ? TKind::Month2
                        : run == 3 ? TKind::MonthName
                                   : TKind::LongMonthName);
                i += std::min<size_t>(run, 4);
                afterHour = false;
                continue;
            case 'Y':
                add(run <= 2 ? TKind::Year2 : TKind::Year4);
                i += run;
                afterHour = false;
                continue;
            case 'H': {
                const bool twelve = PictureHasAmPm(Picture, i + run);
                add(twelve ? (run == 1 ? TKind::Hour12 : TKind::Hour122)
                           : (run == 1 ? TKind::Hour : TKind::Hour2));
                i += std::min<size_t>(run, 2);
                afterHour = true;
                continue;
            }
            case 'N':
            case 'S':
                add(u == 'N' ? (run == 1 ? TKind::Minute : TKind::Minute2)
                             : (run == 1 ? TKind::Second : TKind::Second2));
                i += std::min<size_t>(run, 2);
                afterHour = false;
                continue;
            case 'Z':
                add(run < 3 ? TKind::MSec : TKind::MSec3);
                i += std::min<size_t>(run, 3);
                afterHour = false;
                continue;
            case 'T':
                Compile(run == 1 ? framework::ShortTimeFormat : framework::LongTimeFormat, Depth + 1);
                i += std::min<size_t>(run, 2);
                afterHour = false;
                continue;
            case '/':
                AddText(std::string_view(&framework::DateSeparator, 1));
                break;
            case ':':
                AddText(std::string_view(&framework::TimeSeparator, 1));
                break;
            default:
                AddText(std::string_view(&c, 1));
                break;
        }
        ++i;
    }
}

// The upper bound keeps the date within four-digit years, and Parts is left alone when the number
// is refused.
bool TDateTimePicture::DayParts(int32_t DayNumber, TParts& Parts) {
    if (DayNumber < 1 || DayNumber > kLastDayNumber) return false;
    uint16_t year, month, day;
    framework::DecodeDate(static_cast<double>(DayNumber - framework::DateDelta), year, month, day);
    Parts = TParts{};
    Parts.Year = year, Parts.Month = month, Parts.Day = day;
    // Day 1, 1 January 0001, is a Monday in the Gregorian calendar carried back, so the remainder
    // counts from Sunday as 0. The last day, 3652059, leaves 5, a Friday.
    Parts.DayOfWeek = DayNumber % 7;
    return true;
}

bool TDateTimePicture::TimeParts(int32_t MSecs, TParts& Parts) {
    if (MSecs < 0 || MSecs >= framework::MSecsPerDay) return false;
    // Worked out once, at the first call: day number DateDelta is value 0, and its date parts are
    // the same for every time of day.
    static const TParts day = [] {
        TParts parts;
        DayParts(framework::DateDelta, parts);
        return parts;
    }();
    Parts = day;
    // For example, 45296789 gives 12 hours, 34 minutes, 56 seconds and 789 milliseconds. A full
    // day's count was refused above, so the hour is at most 23.
    Parts.Hour = MSecs / 3600000;
    Parts.Minute = MSecs / 60000 % 60;
    Parts.Second = MSecs / 1000 % 60;
    Parts.MSec = MSecs % 1000;
    return true;
}

// Month has to be 1 to 12 and DayOfWeek 0 to 6 where the picture holds names, as they index the
// name tables unchecked. DayParts and TimeParts fill in both, whereas a fresh TParts has month 0.
void TDateTimePicture::Write(const TParts& Parts, std::string& Out) const {
    Out.clear();
    for (const TPiece& piece : FPieces) {
        switch (piece.Kind) {
            case TKind::Text:
                Out += FTexts[piece.Text];
                break;
            case TKind::Day:
            case TKind::Day2:
                AppendNumber(Out, Parts.Day, piece.Kind == TKind::Day ? 1 : 2);
                break;
            case TKind::DayName:
                Out += FDayNames[size_t(Parts.DayOfWeek)];
                break;
            case TKind::LongDayName:
                Out += FLongDayNames[size_t(Parts.DayOfWeek)];
                break;
            case TKind::Month:
            case TKind::Month2:
                AppendNumber(Out, Parts.Month, piece.Kind == TKind::Month ? 1 : 2);
                break;
            case TKind::MonthName:
                Out += FMonthNames[size_t(Parts.Month - 1)];
                break;
            case TKind::LongMonthName:
                Out += FLongMonthNames[size_t(Parts.Month - 1)];
                break;
            case TKind::Year2:
                // Always two digits: 2007 gives "07".
                AppendNumber(Out, Parts.Year % 100, 2);
                break;
            case TKind::Year4:
                AppendNumber(Out, Parts.Year, 4);
                break;
            case TKind::Hour:
            case TKind::Hour2:
                AppendNumber(Out, Parts.Hour, piece.Kind == TKind::Hour ? 1 : 2);
                break;
            case TKind::Hour12:
            case TKind::Hour122: {
                // Hours 0 and 12 are both written as 12, and 13 as 1; the marker tells them apart.
                const int hour = Parts.Hour % 12 == 0 ? 12 : Parts.Hour % 12;
                AppendNumber(Out, hour, piece.Kind == TKind::Hour12 ? 1 : 2);
                break;
            }
            case TKind::Minute:
            case TKind::Minute2:
                AppendNumber(Out, Parts.Minute, piece.Kind == TKind::Minute ? 1 : 2);
                break;
            case TKind::Second:
            case TKind::Second2:
                AppendNumber(Out, Parts.Second, piece.Kind == TKind::Second ? 1 : 2);
                break;
            case TKind::MSec:
            case TKind::MSec3:
                AppendNumber(Out, Parts.MSec, piece.Kind == TKind::MSec ? 1 : 3);
                break;
            case TKind::AmPm:
                // The second word is used from noon on: hour 12 is afternoon, hour 0 morning.
                Out += FTexts[piece.Text + (Parts.Hour >= 12 ? 1 : 0)];
                break;
        }
    }
}

bool TDateTimePicture::WriteStored(const uint8_t* Record, uint16_t Offset, char Kind,
                                   std::string& Out) const {
    if (Record[Offset] == 0) {
        Out.clear();
        return true;
    }
    int32_t value;
    // Copied because the value follows a one-byte flag and need not be aligned for an int32_t.
    std::memcpy(&value, Record + Offset + 1, 4);
    TParts parts;
    // Any Kind other than 'D' is read as a time.
    if (!(Kind == 'D' ? DayParts(value, parts) : TimeParts(value, parts))) return false;
    Write(parts, Out);
    return true;
}

}  // namespace reports
