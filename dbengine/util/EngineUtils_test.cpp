/*
 * Exercises the engine's stateless helpers by calling them directly and comparing what comes back.
 * Expectations come from three places: tables of literal inputs and results, round trips through a
 * function and its inverse, and outside references, namely SQLite's LIKE and the system's date
 * tool. FromHex turns the stored hex streams into bytes for the compression tests, and CodeOf
 * yields the error code that a failing call raises. The tests pass no state to one another, so
 * their order does not matter. The date test also needs a writable build folder and a shell with a
 * date command that accepts -f.
 */
#include "dbengine/util/EngineUtils.h"
#include "dbengine/testsupport/ErrorCode.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>

#include "dbengine/util/EngineError.h"

namespace dbengine {
namespace {

using dbengine::testsupport::CodeOf;

// Reads two digits at a time through stoi in base 16. The condition i + 1 < size drops an unpaired
// last digit, and an empty text gives an empty vector.
std::vector<uint8_t> FromHex(std::string_view hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// ---- LIKE ----

struct LikeCase {
    const char* Text;
    const char* Pattern;
    bool Result;
};

// Most rows aim at one branch of the walk. "abcbd" LIKE "a%bd" needs the way back: after "%" the b
// at index 1 matches, d fails against c, and the walk returns to "%" with the text at index 2,
// then 3, where "bd" fits. "ab" LIKE "a" fails because text is left when the pattern has ended and
// there is no "%" to return to.
const LikeCase LikeCases[] = {
    {"abc", "a%c", true},
    {"abc", "a_c", true},
    {"abc", "%", true},
    {"abc", "a%b", false},
    {"", "%", true},
    {"", "", true},
    {"", "_", false},
    {"abc", "ABC", true},
    {"abc", "%b%", true},
    {"abc", "%c", true},
    {"abc", "b%", false},
    {"aXbXc", "a%c", true},
    {"abcbd", "a%bd", true},
    {"ab", "a", false},
    {"a", "ab", false},
    {"abab", "%ab", true},
    // A run of "%" matches an empty remainder too.
    {"", "%%", true},
    {"ab", "ab%%", true},
    {"ab", "a%%b", true},
    {"abc", "%%c", true},
    {"\xE9t\xE9", "\xC9T\xC9", true},  // language 0 ignores the case of accented letters as well
};

TEST(MatchLikeTest, Cases) {
    // The message prints text and pattern, since a failure inside a loop would otherwise not tell
    // which row it came from.
    for (const LikeCase& c : LikeCases)
        EXPECT_EQ(MatchLike(0, 0, c.Text, c.Pattern), c.Result)
            << "'" << c.Text << "' LIKE '" << c.Pattern << "'";
}

// The matcher agrees with SQLite's LIKE (also case-insensitive on ASCII) on random texts and
// patterns over a small alphabet.
TEST(MatchLikeTest, AgreesWithSqliteOnAscii) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    // One prepared statement serves the whole loop; text is parameter 1 and pattern parameter 2,
    // the same order as in MatchLike.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT ?1 LIKE ?2", -1, &stmt, nullptr), SQLITE_OK);
    // The fixed seed gives the same sequence on every run, so a mismatch can be reproduced.
    std::mt19937 rng(12345);
    const char textChars[] = "abAB";
    // Six usable characters plus the ending zero: the index must stay below 6, or a zero byte
    // would get into the pattern. The same holds for textChars with its 4.
    const char patternChars[] = "abAB%_";
    int checked = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text, pattern;
        // Texts have 0 to 6 characters and patterns 0 to 5, so empty ones on either side occur
        // too. The small alphabet makes partial matches, and with them returns to a "%", frequent.
        for (int n = rng() % 7; n > 0; --n) text += textChars[rng() % 4];
        for (int n = rng() % 6; n > 0; --n) pattern += patternChars[rng() % 6];
        // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes, so the binding does not
        // depend on how long the local string lives.
        sqlite3_bind_text(stmt, 1, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, pattern.c_str(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        bool expected = sqlite3_column_int(stmt, 0) != 0;
        // The result must be read before the reset, and the reset must come before the next
        // binding: SQLite refuses to bind to a statement that has been stepped and not reset.
        sqlite3_reset(stmt);
        ASSERT_EQ(MatchLike(0, 0, text, pattern), expected) << "'" << text << "' LIKE '" << pattern << "'";
        ++checked;
    }
    // The statement goes first, because sqlite3_close reports busy and keeps the connection open
    // while a statement is still alive.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    EXPECT_EQ(checked, 20000);
}

// ---- Bytes ----

TEST(ScrambleTest, KnownBytesAndRoundTrip) {
    uint8_t zeros[4] = {};
    // Scrambling zeros exposes the key bytes themselves. The first seed runs FE, FF, 00, 01 and
    // the second 01, 00, FF, FE, so both wrap on the third byte and a wider counter would show
    // there.
    ScrambleBuffer(zeros, 4, 0xFE, 0x01);
    // s1 xor s2, (s1 + 1) xor (s2 - 1), ... each byte wrapping.
    EXPECT_EQ(zeros[0], 0xFE ^ 0x01);
    EXPECT_EQ(zeros[1], 0xFF ^ 0x00);
    EXPECT_EQ(zeros[2], 0x00 ^ 0xFF);
    EXPECT_EQ(zeros[3], 0x01 ^ 0xFE);

    // Lengths whose low 16 bits are 0 are scrambled like any other.
    for (uint32_t length : {1u, 255u, 256u, 65536u, 131072u, 70000u}) {
        std::vector<uint8_t> data(length);
        for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
        std::vector<uint8_t> copy = data;
        ScrambleBuffer(copy.data(), length, 0x5A, 0xC3);
        // This holds even for length 1: the first key byte is 5A xor C3 = 99, which is not zero,
        // so the first byte must change.
        EXPECT_NE(copy, data) << length;
        UnscrambleBuffer(copy.data(), length, 0x5A, 0xC3);
        EXPECT_EQ(copy, data) << length;
    }
}

TEST(CompareBytesTest, UnsignedOrderReversedWhenDescending) {
    struct Case {
        std::vector<uint8_t> A, B;
        int Result;
    };
    // 80 against 7F tells unsigned from signed order, since as signed bytes 80 would be the
    // smaller. In {1, 2, FF} against {1, 3, 0} the second byte decides and the later FF has no
    // say.
    const Case cases[] = {
        {{0x80}, {0x7F}, 1},           {{0x7F}, {0x80}, -1},      {{1, 2, 3}, {1, 2, 3}, 0},
        {{1, 2, 0xFF}, {1, 3, 0}, -1}, {{0, 0, 1}, {0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareBytes(c.A.data(), c.B.data(), c.A.size(), false), c.Result);
        EXPECT_EQ(CompareBytes(c.A.data(), c.B.data(), c.A.size(), true), -c.Result);
    }
    uint8_t b = 0;
    EXPECT_EQ(CompareBytes(nullptr, &b, 1, false), 1);
    // The result for a missing A is not negated, unlike that of a real comparison, so it stays 1
    // in descending order.
    EXPECT_EQ(CompareBytes(nullptr, &b, 1, true), 1);

    // 300 equal bytes are more than the limit, so the first result is the cap of 254 and not the
    // true length.
    std::vector<uint8_t> x(300, 1), y(300, 1);
    EXPECT_EQ(SharedPrefixLength(x.data(), y.data(), 300), 254u);
    y[5] = 2;
    EXPECT_EQ(SharedPrefixLength(x.data(), y.data(), 300), 5u);
    EXPECT_EQ(SharedPrefixLength(x.data(), y.data(), 3), 3u);
    std::vector<uint8_t> z = {7, 0, 0, 0};
    // The pointer names the last byte and the count runs towards the front. A count of 10 exceeds
    // the four bytes here, and the 7 at the front is what stops the scan inside the buffer.
    EXPECT_EQ(TrailingZeroCount(&z[3], 10), 3u);
    EXPECT_EQ(TrailingZeroCount(&z[3], 2), 2u);
    // Without the 254 limit, and across the eight-byte steps: a nonzero byte at every place of
    // an otherwise zero run, and the run all zeros.
    for (size_t size : {0u, 1u, 7u, 8u, 9u, 16u, 17u, 300u}) {
        std::vector<uint8_t> bytes(size, 0);
        EXPECT_EQ(LengthWithoutEndZeros(bytes.data(), size), 0u) << size;
        for (size_t at = 0; at < size; ++at) {
            bytes.assign(size, 0);
            bytes[at] = 0x80;
            // A second nonzero byte at the front must not matter: the length is set by the last
            // nonzero byte, so the result stays at + 1.
            if (at > 0) bytes[0] = 1;
            EXPECT_EQ(LengthWithoutEndZeros(bytes.data(), size), at + 1) << size << " " << at;
        }
    }
}

TEST(CompressTest, OutputIsZlibLevelNine) {
    std::string input = "Korvane engine compression test: ";
    // One of each byte value gives the compressor a stretch with little to repeat, and the 64
    // equal letters after it one long repeat.
    for (int i = 0; i < 256; ++i) input += static_cast<char>(i);
    input += std::string(64, 'a');
    // zlib.compress(input, 9) as computed once with another zlib binding.
    const auto expected = FromHex(
        "78daf3ce2f2a4bcc4b5548cd4bcf0452c9f9b90545a9c5c599f9790a25a9c525560a0c8c4ccc2cac6cec1c9c5cdc3cbc7cfc"
        "02"
        "8242c222a262e2129252d232b272f20a8a4aca2aaa6aea1a9a5ada3aba7afa068646c626a666e6169656d636b676f60e8e4e"
        "ce"
        "2eae6eee1e9e5ede3ebe7efe018141c121a161e1119151d131b171f1098949c929a969e9199959d939b979f9058545c525a5"
        "65"
        "e5159555d535b575f50d8d4dcd2dad6ded1d9d5ddd3dbd7dfd13264e9a3c65eab4e93366ce9a3d67eebcf90b162e5abc64e9"
        "b2"
        "e52b56ae5abd66edbaf51b366edabc65ebb6ed3b76eedabd67efbefd070e1e3a7ce4e8b1e3274e9e3a7de6ecb9f3172e5eba"
        "7c"
        "e5eab5eb376edeba7de7eebdfb0f1e3e7afce4e9b3e72f5ebe7afde6edbbf71f3e7efafce5ebb7ef3f7efefafde7efbfff89"
        "14"
        "0200137fa439");
    auto packed = CompressBuffer(input.data(), input.size());
    // Equality of the packed bytes is stricter than a round trip: another level or another deflate
    // implementation could still restore the input and yet fail here.
    EXPECT_EQ(packed, expected);
    auto unpacked = UncompressBuffer(packed.data(), packed.size());
    EXPECT_EQ(std::string(unpacked.begin(), unpacked.end()), input);

    // Empty input still packs into a real stream, which inflates to nothing. A buffer of no bytes
    // at all is a different case and raises, as the last check of the next test shows.
    auto empty = CompressBuffer("", 0);
    EXPECT_TRUE(UncompressBuffer(empty.data(), empty.size()).empty());

    // A large, highly compressible buffer grows the output past its first guess.
    std::string big(3 << 20, 'z');
    auto bigPacked = CompressBuffer(big.data(), big.size());
    EXPECT_EQ(UncompressBuffer(bigPacked.data(), bigPacked.size()).size(), big.size());
}

TEST(CompressTest, ForeignStreamsInflateAndDamageRaises) {
    // Made elsewhere at level 1 with a sync flush in the middle.
    const auto foreign = FromHex(
        "7801ca4d4c495548cd294e2d07000000ffffcb482d4ad551c8492d4bcd5130d451c8cc532829cf5748cb292dce482d060015"
        "dc0de8");
    auto out = UncompressBuffer(foreign.data(), foreign.size());
    EXPECT_EQ(std::string(out.begin(), out.end()), "made elsewhere, level 1, in two flushes");

    // A zlib stream ends with a four-byte checksum, so cutting six bytes removes it and the end of
    // the deflate data as well.
    std::vector<uint8_t> truncated(foreign.begin(), foreign.end() - 6);
    std::vector<uint8_t> trailing = foreign;
    // One byte after a complete stream counts as damage too: the stream has to fill the buffer
    // exactly.
    trailing.push_back(0);
    std::vector<uint8_t> flipped = foreign;
    flipped[20] ^= 0x55;
    const std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'};
    for (const std::vector<uint8_t>* bad :
         std::initializer_list<const std::vector<uint8_t>*>{&truncated, &trailing, &flipped, &garbage})
        EXPECT_EQ(CodeOf([&] { UncompressBuffer(bad->data(), bad->size()); }), DBE_UNCOMPRESS);
    EXPECT_EQ(CodeOf([&] { UncompressBuffer(nullptr, 0); }), DBE_UNCOMPRESS);
}

// ---- Dates and numbers ----

// ISO year, week, weekday and day of year agree with the system's date tool for every day
// from 1990 to 2040.
TEST(DateRoutinesTest, AgreeWithTheDateToolForFiftyYears) {
    auto dir = std::filesystem::path(KORVANE_BUILD_DIR) / "isoweek";
    std::filesystem::create_directories(dir);
    auto input = dir / "days.txt";
    double first = EncodeDay(1990, 1, 1), last = EncodeDay(2040, 12, 31);
    {
        // The enclosing block ends the stream's life, so the file is flushed and closed before the
        // date tool opens it.
        std::ofstream out(input);
        // Whole day numbers of this size are exact in a double, so stepping by 1 gathers no error
        // and the last day is reached.
        for (double d = first; d <= last; ++d) {
            int y, m, day;
            DecodeDay(d, y, m, day);
            char line[16];
            std::snprintf(line, sizeof line, "%04d-%02d-%02d\n", y, m, day);
            out << line;
        }
    }
    // UTC keeps local clock changes out of the result. The tool prints one line per input line
    // with ISO year, ISO week, weekday from Monday 1, and day of year.
    std::string cmd = "TZ=UTC date -f '" + input.string() + "' +'%G %V %u %j'";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buf[64];
    double d = first;
    int days = 0;
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) {
        // %d reads decimal despite leading zeros, so a week "08" is 8 and a day "001" is 1.
        int isoYear, week, weekday, yday;
        ASSERT_EQ(std::sscanf(buf, "%d %d %d %d", &isoYear, &week, &weekday, &yday), 4);
        ASSERT_EQ(IsoWeekNumber(d), week) << d;
        ASSERT_EQ(IsoDayOfWeek(d + 0.75), weekday) << d;  // the time of day plays no part
        ASSERT_EQ(DayOfYear(d), yday) << d;
        int y, m, day;
        DecodeDay(d, y, m, day);
        // Week 52 or 53 in January belongs to the ISO year before: 1 January 2021 lies in week 53
        // of 2020.
        if (week >= 52 && m == 1) {
            ASSERT_EQ(isoYear, y - 1);
        }
        ++d;
        ++days;
    }
    pclose(pipe);
    // Catches output that ends early, which the loop alone would accept. The range holds 51 years
    // with 13 leap days, 18,628 days in all.
    EXPECT_EQ(days, static_cast<int>(last - first) + 1);
}

TEST(DateRoutinesTest, KnownDays) {
    // 1 January 2021 is a Friday, so it still counts to the last week of 2020, and week 1 begins
    // on Monday the 4th.
    EXPECT_EQ(IsoWeekNumber(EncodeDay(2021, 1, 1)), 53);
    EXPECT_EQ(IsoWeekNumber(EncodeDay(2021, 1, 4)), 1);
    EXPECT_EQ(IsoDayOfWeek(EncodeDay(2021, 1, 3)), 7);
    EXPECT_EQ(IsoDayOfWeek(0), 6);  // 30 December 1899, a Saturday
    EXPECT_EQ(IsoWeekOneStart(2021), EncodeDay(2021, 1, 4));
    // 1 January 2015 is a Thursday, so its week is week 1 and that week's Monday falls in the old
    // year.
    EXPECT_EQ(IsoWeekOneStart(2015), EncodeDay(2014, 12, 29));
    EXPECT_EQ(DayOfYear(EncodeDay(2024, 12, 31)), 366);
    EXPECT_EQ(EncodeDay(1899, 12, 30), 0);
    EXPECT_EQ(EncodeDay(2000, 1, 1), 36526);
}

TEST(NumberRoutinesTest, Rounding) {
    EXPECT_EQ(RoundFloat(0, -2.5), -3);
    EXPECT_EQ(RoundFloat(0, 2.5), 3);
    EXPECT_DOUBLE_EQ(RoundFloat(2, 3.14159), 3.14);
    EXPECT_DOUBLE_EQ(RoundFloat(1, -0.25), -0.3);
    EXPECT_EQ(RoundFloat(3, 0), 0);
    EXPECT_EQ(TruncFloat(-2.7), -2);
    // A half is the half of the decimal value as written, whatever its binary value.
    const struct {
        int Decimals;
        double Value, Rounded;
    } halves[] = {{2, 100.125, 100.13}, {2, 0.375, 0.38},    {2, -0.375, -0.38},      {2, 2.675, 2.68},
                  {2, 1.005, 1.01},     {2, 0.995, 1.0},     {2, -9.995, -10.0},      {2, 0.005, 0.01},
                  {2, 0.0049, 0.0},     {2, 0.0004, 0.0},    {0, 123456.5, 123457.0}, {3, 1.2344999, 1.234},
                  {1, 1e300, 1e300},    {4, 0.00005, 0.0001}};
    // The comparison is exact, so the result must be the very double that the written decimal
    // gives. 2.675 is stored slightly below its half and must still go up to 2.68, while 1.2344999
    // must not be lifted to 1.235. 1e300 must come back unchanged.
    for (const auto& h : halves) EXPECT_EQ(RoundFloat(h.Decimals, h.Value), h.Rounded) << h.Value;
    EXPECT_EQ(RoundCurrency(2, 1001250), 1001300);  // 100.125
    EXPECT_EQ(RoundCurrency(2, -3750), -3800);
    EXPECT_EQ(RoundCurrency(2, 3749), 3700);
    // With three decimals the step is 10 units, so -5 is exactly half a step and goes away from
    // zero to -10.
    EXPECT_EQ(RoundCurrency(3, -5), -10);
    // Currency values in units of 1/10,000.
    EXPECT_EQ(RoundCurrency(2, 12345), 12300);
    EXPECT_EQ(RoundCurrency(2, 12350), 12400);
    EXPECT_EQ(RoundCurrency(2, -12350), -12400);
    // With no decimals the step is 10,000 units: 25000 is 2.5 and becomes 3.
    EXPECT_EQ(RoundCurrency(0, 25000), 30000);
    EXPECT_EQ(RoundCurrency(6, 12345), 12345);
    EXPECT_EQ(TruncCurrency(-29999), -20000);
    EXPECT_EQ(TruncCurrency(29999), 20000);
    EXPECT_EQ(MaxCurrency(-5, 3), 3);
    EXPECT_EQ(MinWord(65535, 2), 2);
}

TEST(NumberRoutinesTest, BcdRoundTrip) {
    for (int64_t v :
         {int64_t(0), int64_t(12345), int64_t(-10000), int64_t(922337203685477580), int64_t(-1)}) {
        for (int decimals : {0, 2, 4, 6}) {
            TBcd bcd;
            ASSERT_TRUE(CurrencyToBcd(decimals, bcd, v));
            EXPECT_EQ(bcd.Precision, 32);
            EXPECT_EQ(bcd.SignSpecialPlaces & 0x3F, decimals);
            // Decimals that the record does not keep are cut off. For 12345 with two places, 12345
            // % 100 = 45 leaves 12300. The remainder has the sign of v, so -1 with no places gives
            // 0 and not -10000.
            int64_t truncated = decimals >= 4 ? v : v - v % static_cast<int64_t>(std::pow(10, 4 - decimals));
            EXPECT_EQ(BcdToCurrency(bcd), truncated) << v << " " << decimals;
        }
    }
    TBcd bcd;
    ASSERT_TRUE(CurrencyToBcd(2, bcd, -12345));  // -1.2345 with two places
    // Bit 7 (80) marks the negative value and the low bits hold the 2 places.
    EXPECT_EQ(bcd.SignSpecialPlaces, 0x82);
    // Of the 32 digits the last two are decimals, so the 30 whole digits fill bytes 0 to 14 and
    // the 1 sits in the low half of byte 14.
    EXPECT_EQ(bcd.Fraction[14], 0x01);  // digits ...0 1 . 2 3
    EXPECT_EQ(bcd.Fraction[15], 0x23);
    // A default record has precision 0 and no digits, and reads as 0 without an error.
    EXPECT_EQ(BcdToCurrency(TBcd{}), 0);
}

TEST(NumberRoutinesTest, BcdToCurrencyAtTheEdgesOfTheRange) {
    const int64_t largest = std::numeric_limits<int64_t>::max();
    TBcd bcd;
    ASSERT_TRUE(CurrencyToBcd(4, bcd, largest));
    EXPECT_EQ(BcdToCurrency(bcd), largest);
    ASSERT_TRUE(CurrencyToBcd(4, bcd, -largest));
    EXPECT_EQ(BcdToCurrency(bcd), -largest);
    // One unit more than the largest value (its last digit 7 made 8), and a digit in front of it.
    ASSERT_TRUE(CurrencyToBcd(4, bcd, largest));
    // Guards the next step: the last of the 32 digits must be the 7 that ends 9223372036854775807
    // for the 8 to mean one unit more.
    ASSERT_EQ(bcd.Fraction[15] & 0x0F, 7);
    TBcd beyond = bcd;
    beyond.Fraction[15] = static_cast<uint8_t>((bcd.Fraction[15] & 0xF0) | 8);
    EXPECT_THROW(BcdToCurrency(beyond), framework::EConvertError);
    beyond = bcd;
    // The 19 digits of the largest value begin in the low half of byte 6, so this 1 stands seven
    // places further left.
    beyond.Fraction[3] = 0x10;  // a 1 well in front of the largest value's 19 digits
    EXPECT_THROW(BcdToCurrency(beyond), framework::EConvertError);
    // 64 digits of 9 with the 60 whole digits out of range; 64 zeros are 0.
    TBcd nines;
    nines.Precision = 64;
    nines.SignSpecialPlaces = 4;
    std::fill(std::begin(nines.Fraction), std::end(nines.Fraction), uint8_t{0x99});
    EXPECT_THROW(BcdToCurrency(nines), framework::EConvertError);
    std::fill(std::begin(nines.Fraction), std::end(nines.Fraction), uint8_t{0});
    // Size alone raises no error: with the same 64-digit precision, zeros are accepted, so the
    // digits decide and not the precision.
    EXPECT_EQ(BcdToCurrency(nines), 0);
    // Decimals beyond the fourth are dropped, not rounded.
    ASSERT_TRUE(CurrencyToBcd(6, bcd, 12345));
    // With six places the last byte holds the fifth and sixth decimals, which a currency value
    // cannot keep.
    bcd.Fraction[15] = 0x99;  // 1.234599
    EXPECT_EQ(BcdToCurrency(bcd), 12345);
}

TEST(TextTestsTest, ValidityOfNumberTexts) {
    struct Case {
        const char* Text;
        bool Word, Integer, SmallInt, LargeInt, Float;
    };
    // The rows sit on both sides of the limits: 65535 is the last word, -32768 the last small
    // integer downwards, 2147483648 one past a 32-bit integer and 9223372036854775808 one past a
    // 64-bit one. A blank at the end makes a text invalid even as a float.
    const Case cases[] = {
        {"70000", false, true, false, true, true},
        {"-32768", false, true, true, true, true},
        {"-32769", false, true, false, true, true},
        {"65535", true, true, false, true, true},
        {"2147483648", false, false, false, true, true},
        {"-9223372036854775808", false, false, false, true, true},
        {"9223372036854775808", false, false, false, false, true},
        {"1.5", false, false, false, false, true},
        {"1e3", false, false, false, false, true},
        {"", false, false, false, false, false},
        {"abc", false, false, false, false, false},
        {"12 ", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(IsWordText(c.Text), c.Word);
        EXPECT_EQ(IsIntegerText(c.Text), c.Integer);
        EXPECT_EQ(IsSmallIntText(c.Text), c.SmallInt);
        EXPECT_EQ(IsLargeIntText(c.Text), c.LargeInt);
        EXPECT_EQ(IsFloatText(c.Text), c.Float);
    }
    EXPECT_TRUE(IsBooleanText("tRuE"));
    EXPECT_TRUE(IsBooleanText("FALSE"));
    EXPECT_FALSE(IsBooleanText("yes"));
    // The largest 64-bit count, 9223372036854775807, divided by 10,000; 1e20 lies far beyond it.
    EXPECT_TRUE(IsCurrencyText("922337203685477.5807"));
    EXPECT_FALSE(IsCurrencyText("1e20"));
}

// ---- Strings ----

TEST(StringRoutinesTest, SearchAndReplace) {
    EXPECT_EQ(TextOccurrences("aa", "aaaa"), 2u);
    EXPECT_EQ(TextOccurrences("aa", "aaa"), 1u);
    // Three of the six letters each grow by two: 6 + 3 * 2 = 12, the length of the text that the
    // next check builds.
    EXPECT_EQ(ReplacedLength("a", "xyz", "banana"), 12u);
    EXPECT_EQ(ReplaceAllText("a", "xyz", "banana"), "bxyznxyznxyz");
    // Pairs are taken from the left, so "aa", "aa" become "bb" and the odd "a" stays.
    EXPECT_EQ(ReplaceAllText("aa", "b", "aaaaa"), "bba");
    // The replacement contains the search text, so the search must go on behind it; scanning the
    // inserted text again would never end.
    EXPECT_EQ(ReplaceAllText("a", "a", "banana"), "banana");
    EXPECT_EQ(TextPos("na", "banana"), 3u);
    EXPECT_EQ(TextPos("NA", "banana"), 0u);
    EXPECT_EQ(LastPos("na", "banana"), 5u);
    // An empty search text finds nothing and changes nothing.
    EXPECT_EQ(TextOccurrences("", "abc"), 0u);
    EXPECT_EQ(TextPos("", "abc"), 0u);
    EXPECT_EQ(ReplaceAllText("", "x", "abc"), "abc");
    EXPECT_EQ(ReplacedLength("", "x", "abc"), 3u);
    EXPECT_EQ(ReplaceAllText("a", "", "banana"), "bnn");
}

TEST(StringRoutinesTest, SmallHelpers) {
    std::string text = "key=value=x";
    EXPECT_EQ(CutAtSeparator(text, "="), "key");
    EXPECT_EQ(text, "value=x");
    std::string none = "plain";
    // Without a separator the whole text is handed back and the variable is emptied, so a caller
    // that cuts piece by piece comes to an end.
    EXPECT_EQ(CutAtSeparator(none, "="), "plain");
    EXPECT_EQ(none, "");
    EXPECT_EQ(PadLeft("7", 3, '0'), "007");
    // A source longer than the wanted length is kept whole, not cut.
    EXPECT_EQ(PadLeft("1234", 3, '0'), "1234");
    EXPECT_EQ(LeftStr("abc", 5), "abc");
    EXPECT_EQ(RightStr("abc", 2), "bc");
    // The trimming works in place, so it needs a writable array rather than a string literal.
    char buf[] = "xxabcxx";
    TrimChar(buf, 'x');
    EXPECT_STREQ(buf, "abc");
    char all[] = "xxx";
    StrTrimLeftChar(all, 'x');
    EXPECT_STREQ(all, "");
    EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc"), "abc");
    EXPECT_EQ(UndoubleQuotes('\'', "it''s"), "it's");
    // The first two quotes form a pair and become one; the third has no partner and stays.
    EXPECT_EQ(UndoubleQuotes('\'', "'''"), "''");
    EXPECT_EQ(UndoubleQuotes('\'', "say \"\"hi\"\""), "say \"\"hi\"\"");
    EXPECT_EQ(UndoubleQuotes('"', "say \"\"hi\"\" it''s"), "say \"hi\" it''s");
    // With the backquote given, pairs of both other quote kinds are collapsed, whereas single
    // quotes that stand alone remain.
    EXPECT_EQ(UndoubleQuotes('`', "a\"\"b''c'\""), "a\"b'c'\"");
}

TEST(PathRoutinesTest, TableFileNames) {
    EXPECT_EQ(ChangeTableFileExt("Orders", ".DAT", ".IDX"), "Orders.IDX");
    EXPECT_EQ(ChangeTableFileExt("Orders.dat", ".DAT", ".BLB"), "Orders.BLB");
    // Only the stated old extension is replaced. ".txt" is a different one, so it counts as part
    // of the name and the new extension is added behind it.
    EXPECT_EQ(ChangeTableFileExt("Orders.txt", ".DAT", ".IDX"), "Orders.txt.IDX");
    EXPECT_EQ(ChangeTableFileExt(" C:\\My.Data\\Orders ", ".DAT", ".DAT"), "C:\\My.Data\\Orders.DAT");
    // An empty extension means whichever one the name has, but a dot in a folder name does not
    // start an extension.
    EXPECT_EQ(RemoveFileExt("C:\\a.b\\file", ""), "C:\\a.b\\file");
    EXPECT_EQ(RemoveFileExt("file.Dat", ".DAT"), "file");
    EXPECT_EQ(RemoveFileExt("file.txt", ".DAT"), "file.txt");
    EXPECT_EQ(RemoveFileExt("file.txt", ""), "file");
    EXPECT_EQ(ExtractTableName("C:\\Data\\Orders.DAT", ".DAT"), "Orders");
    EXPECT_EQ(ExtractTableName("D:Orders.dat", ".DAT"), "Orders");
    EXPECT_EQ(SlashesToBackslashes("a/b/c"), "a\\b\\c");
    EXPECT_EQ(AddTrailingBackslash(" C:\\x "), "C:\\x\\");
    EXPECT_EQ(AddTrailingBackslash("C:\\x\\"), "C:\\x\\");
    // Blank text stays empty; a lone backslash would turn "no folder" into the root folder.
    EXPECT_EQ(AddTrailingBackslash("  "), "");
    EXPECT_EQ(DropTrailingBackslash("C:\\x\\\\"), "C:\\x\\");
    EXPECT_EQ(RemoveTrailingBackslashes("C:\\x\\\\"), "C:\\x");
    EXPECT_EQ(DropLeadingBackslash("\\\\srv"), "\\srv");
    EXPECT_EQ(DropLeadingBackslashes("\\\\srv"), "srv");
    // The blanks go first, since they would otherwise shield the backslashes; the one inside the
    // path is kept.
    EXPECT_EQ(TrimBackslashes(" \\\\a\\b\\\\ "), "a\\b");
    // An empty text also answers true, so false means a plain, nonempty name.
    EXPECT_TRUE(HasPathChars(""));
    EXPECT_TRUE(HasPathChars("C:x"));
    EXPECT_TRUE(HasPathChars("a\\b"));
    EXPECT_FALSE(HasPathChars("Orders"));
}

TEST(PathRoutinesTest, NamesThatNameNoTable) {
    for (const char* name : {"", "   ", ".DAT", ".dat", " .DAT ", ".IDX", ".X", "..DAT", "D:", "D:\\", "\\",
                             "C:\\Data\\", "D:.DAT", "C:\\Data\\.DAT", "C:\\Data\\  .dat"})
        EXPECT_FALSE(IsTableName(name)) << "'" << name << "'";
    // ".DAT" is the one extension taken off, so "T.X" and "T." pass as names with a dot inside.
    for (const char* name : {"Orders", " Orders ", "Orders.DAT", "Orders.dat", "T.X", "T.",
                             "C:\\Data\\Orders", "D:Orders", "123450", "_"})
        EXPECT_TRUE(IsTableName(name)) << "'" << name << "'";
}

TEST(CharClassTest, Classes) {
    // Characters are gathered in code order, so the expected strings below must list theirs in
    // ascending code order too. The loop starts at 1, which leaves the zero byte untested.
    std::string ident, digits, extra, breaks;
    for (int c = 1; c < 256; ++c) {
        char ch = static_cast<char>(c);
        if (IsIdentStart(ch)) ident += ch;
        if (IsDigitChar(ch)) digits += ch;
        if (IsNameExtraChar(ch)) extra += ch;
        if (IsWordBreakChar(ch)) breaks += ch;
        EXPECT_EQ(IsIdentChar(ch), IsIdentStart(ch) || IsDigitChar(ch));
    }
    // 180 characters: two alphabets of 26, one more, and 127 that fit the codes 128 to 254, as 255
    // is excluded by the next check.
    EXPECT_EQ(ident.size(), 26u + 1 + 26 + 127);
    EXPECT_FALSE(IsIdentStart(static_cast<char>(255)));
    EXPECT_EQ(digits, "0123456789");
    EXPECT_EQ(extra, "!$@");
    EXPECT_EQ(breaks, "*+,-./:;<=>\\`");
}

}  // namespace
}  // namespace dbengine

namespace dbengine {
namespace {

TEST(TextTestsTest, DateAndTimeTexts) {
    struct Case {
        const char* Text;
        bool Date, Time, Timestamp;
    };
    // A date alone or a 24-hour time alone also passes as a timestamp. "10" fails for want of
    // minutes, "10:30:15.5000" for its four-digit fraction, and 1900 is not a leap year while 2000
    // is.
    const Case cases[] = {
        {"2001-2-3", true, false, true},
        {"2001/02/03", false, false, false},
        {"2001-02-30", false, false, false},
        {"2000-02-29", true, false, true},
        {"1900-02-29", false, false, false},
        {"", false, false, false},
        {"12:00 AM", false, true, false},
        {"12:30 pm", false, true, false},
        {"1:05:09 PM", false, true, false},
        {"13:00 PM", false, false, false},
        {"10", false, false, false},
        {"10:30:15.5", false, true, true},
        {"10:30:15.5000", false, false, false},
        {"23:59:59.999", false, true, true},
        {"24:00", false, false, false},
        {"2001-02-03 10:00", false, false, true},
        {"2001-02-03 25:00", false, false, false},
        {"0045-03-05", true, false, true},
    };
    // A time with AM or PM holds a blank, so as a date-and-time text it is split at the blank.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(IsDateText(c.Text), c.Date);
        EXPECT_EQ(IsTimeText(c.Text), c.Time);
        EXPECT_EQ(IsTimestampText(c.Text), c.Timestamp);
    }
    int h, m, s, ms;
    ASSERT_TRUE(ReadTimeText("10:30:15.5", h, m, s, ms));
    // The digits after the point are read as a plain number of milliseconds, so ".5" is 5 and not
    // 500.
    EXPECT_EQ(ms, 5);
    ASSERT_TRUE(ReadTimeText("12:00 AM", h, m, s, ms));
    // On the 12-hour clock 12 AM is hour 0, while 1 PM below becomes 1 + 12 = 13.
    EXPECT_EQ(h, 0);
    ASSERT_TRUE(ReadTimeText("1:05:09 PM", h, m, s, ms));
    EXPECT_EQ(h, 13);
}

// ZeroBytes clears at most 255 bytes; CopyListItems makes the destination an equal copy.
TEST(SmallHelpersTest, ZeroBytesAndCopyListItems) {
    std::vector<uint8_t> bytes(300, 0xAB);
    ZeroBytes(bytes.data(), 10);
    EXPECT_EQ(bytes[9], 0);
    EXPECT_EQ(bytes[10], 0xAB);
    // The request for 300 stops at 255, so index 254 is the last byte cleared and 255 keeps its
    // old value.
    ZeroBytes(bytes.data(), 300);
    EXPECT_EQ(bytes[254], 0);
    EXPECT_EQ(bytes[255], 0xAB);

    std::vector<int> source = {3, 1, 2};
    // The destination starts longer than the source and with other values, so items left over from
    // before would show.
    std::vector<int> dest = {9, 9, 9, 9, 9};
    CopyListItems(source, dest);
    EXPECT_EQ(dest, source);
    CopyListItems(std::vector<int>{}, dest);
    EXPECT_TRUE(dest.empty());
}

// Character comparison in the table's order: letter case does not count; the code form takes the
// low byte of its second character.
TEST(SmallHelpersTest, CharacterComparisons) {
    EXPECT_EQ(CompareCharEntries(0, 0, 'a', 'A'), 0);
    // By raw code "a" (97) comes after "B" (66), so this fails if the comparison uses codes
    // instead of the table's order.
    EXPECT_LT(CompareCharEntries(0, 0, 'a', 'B'), 0);
    EXPECT_GT(CompareCharEntries(0, 0, 'c', 'B'), 0);
    EXPECT_EQ(CompareChars(0, 0, 'a', 'A'), 0);
    // 0x100 + "A" is 0x141, whose low byte 0x41 is "A" again.
    EXPECT_EQ(CompareChars(0, 0, 'a', 0x100u + 'A'), 0);
    EXPECT_LT(CompareChars(0, 0, 'a', 'b'), 0);
}

}  // namespace
}  // namespace dbengine
