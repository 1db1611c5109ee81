/*
 * Working routines for byte buffers, calendar dates, decimal rounding, text validation, trimming
 * and backslash paths. They keep no state between calls; results come back as return values,
 * through reference parameters or in the caller's buffer. Dates are doubles whose integer part
 * counts days, and currency amounts are 64-bit integers in units of 1/10,000. The yes-or-no text
 * tests run the same parsers that deliver values, so a text accepted by a date or time test is one
 * its reader can read. Bad compressed data raises an engine error and a BCD number out of range
 * throws, while the text parsers return false.
 */
#include "dbengine/util/EngineUtils.h"

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "dbengine/os/OSLayer.h"
#include "dbengine/util/EngineError.h"
#include "platform/CodePage.h"

namespace dbengine {

// ---- Buffers and bytes ----

std::vector<uint8_t> CompressBuffer(const void* source, size_t size) {
    // compressBound gives the worst-case size, so the buffer has room even for data that does not
    // shrink. compress2 takes destSize as the room available and writes back the length used,
    // which the resize below relies on.
    uLongf destSize = compressBound(static_cast<uLong>(size));
    std::vector<uint8_t> dest(destSize);
    if (size > UINT32_MAX || compress2(dest.data(), &destSize, static_cast<const Bytef*>(source),
                                       static_cast<uLong>(size), 9) != Z_OK)
        RaiseEngineError(DBE_COMPRESS, {}, {}, {}, {});
    dest.resize(destSize);
    return dest;
}

namespace {

// The most an inflated buffer may grow to: a damaged or hostile stream cannot make the engine
// allocate without bound. The largest buffers the engine compresses are 64 KiB file chunks and
// remote replies, far below this.
constexpr size_t UncompressLimit = size_t(256) << 20;

}  // namespace

// The inflated size is not known beforehand, so the output grows in rounds, each chunk twice the
// last: 100 input bytes start with room for 1424 and then add 2848. The loop goes on while inflate
// reports Z_OK, and anything but a clean end of stream raises.
std::vector<uint8_t> UncompressBuffer(const void* source, size_t size) {
    std::vector<uint8_t> dest;
    z_stream stream{};
    // The size is tested before inflateInit, because avail_in holds 32 bits and a raise at this
    // point leaves no zlib state to release.
    if (size > UINT32_MAX || inflateInit(&stream) != Z_OK) RaiseEngineError(DBE_UNCOMPRESS, {}, {}, {}, {});
    stream.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(source));
    stream.avail_in = static_cast<uInt>(size);
    int rc = Z_OK;
    size_t chunk = size * 4 + 1024;
    while (rc == Z_OK) {
        size_t used = dest.size();
        // Leaving here keeps rc at Z_OK, which is not Z_STREAM_END, so reaching the limit ends in
        // the error below and not in a shortened result.
        if (used >= UncompressLimit) break;
        size_t grow = std::min(chunk, UncompressLimit - used);
        dest.resize(used + grow);
        // The output pointer is set anew in each round because the resize may have moved the
        // buffer.
        stream.next_out = dest.data() + used;
        stream.avail_out = static_cast<uInt>(grow);
        rc = inflate(&stream, Z_NO_FLUSH);
        // Cuts the buffer back to the bytes really written, so that the next round appends right
        // behind them.
        dest.resize(used + grow - stream.avail_out);
        chunk *= 2;
        if (rc == Z_BUF_ERROR && stream.avail_out != 0) break;  // input ended before the stream did
        // With the output full, Z_BUF_ERROR only asks for more room, so the loop must go on.
        if (rc == Z_BUF_ERROR) rc = Z_OK;
    }
    // Whole input must be one complete stream: trailing bytes are damage too.
    bool ok = rc == Z_STREAM_END && stream.avail_in == 0;
    // zlib's state is released before the error can be raised, so a damaged stream does not leave
    // it allocated.
    inflateEnd(&stream);
    if (!ok) RaiseEngineError(DBE_UNCOMPRESS, {}, {}, {}, {});
    return dest;
}

// XORs each byte with a key that depends on its position, as one seed counts up and the other
// down, both wrapping within 8 bits. Seeds 1 and 2 give the keys 3, 3, 3 and then 4 xor 255 = 251.
void ScrambleBuffer(void* buffer, uint32_t length, uint8_t seed1, uint8_t seed2) {
    auto* p = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < length; ++i) {
        p[i] ^= static_cast<uint8_t>(seed1 ^ seed2);
        ++seed1;
        --seed2;
    }
}

// XOR with the same key sequence undoes itself. This holds only with the same two seeds and from
// the same starting byte, since the keys depend on the position.
void UnscrambleBuffer(void* buffer, uint32_t length, uint8_t seed1, uint8_t seed2) {
    ScrambleBuffer(buffer, length, seed1, seed2);
}

// Returns 1, 0 or -1. A null a gives 1 before count and descending are looked at, so that result
// is not reversed for a descending order. b is not tested and must have count readable bytes.
int CompareBytes(const void* a, const void* b, size_t count, bool descending) {
    if (a == nullptr) return 1;
    if (count == 0) return 0;
    // memcmp orders by the first differing byte taken as unsigned, as the keys need.
    int c = std::memcmp(a, b, count);
    int r = c > 0 ? 1 : (c < 0 ? -1 : 0);
    return descending ? -r : r;
}

// Counts the equal leading bytes but stops at 254, so the result fits in one byte however long the
// keys are.
size_t SharedPrefixLength(const void* a, const void* b, size_t count) {
    auto* pa = static_cast<const uint8_t*>(a);
    auto* pb = static_cast<const uint8_t*>(b);
    size_t limit = std::min<size_t>(count, 254);
    size_t n = 0;
    while (n < limit && pa[n] == pb[n]) ++n;
    return n;
}

// last points at the final byte, not the first, and the walk goes backwards from it. Up to count
// bytes ending there must be readable; the result stops at 254.
size_t TrailingZeroCount(const void* last, size_t count) {
    auto* p = static_cast<const uint8_t*>(last);
    size_t limit = std::min<size_t>(count, 254);
    size_t n = 0;
    while (n < limit && *(p - n) == 0) ++n;
    return n;
}

// With 20 bytes of which only the one at index 5 is not zero, the first word takes the count to
// 12, the next word is not zero, and the byte loop ends at 6.
size_t LengthWithoutEndZeros(const uint8_t* bytes, size_t count) {
    // Eight bytes at a time while they are all zeros.
    while (count >= 8) {
        uint64_t word;
        // Copied with memcpy because the address need not be aligned for a 64-bit read.
        std::memcpy(&word, bytes + count - 8, 8);
        if (word != 0) break;
        count -= 8;
    }
    while (count > 0 && bytes[count - 1] == 0) --count;
    return count;
}

// Clears at most 255 bytes; with a larger count the bytes after those stay as they are.
void ZeroBytes(void* dest, size_t count) {
    std::memset(dest, 0, std::min<size_t>(count, 255));
}

// ---- Dates ----

namespace {

// Day number of the Unix epoch (1 January 1970) on the engine's scale.
constexpr int64_t UnixEpochDay = 25569;

// Counts days from 1 January 1970. The year is taken to start in March, which puts the leap day at
// its end and lets one formula give the days before each month. 1 January 1970 becomes year 1969
// of that kind: era 4, year 369 of the era, day 306, in all 4 * 146097 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years, so yoe stays within 0 to
    // 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years and 400-year eras of 146097 days.
// January and February belong to the March year before, hence the 1 added to the year at the end.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 gives the right year also on
    // the last day of a leap year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
}

// The calendar day of a date value: its integer part (the fraction is the time of day, also
// before 1899, where the sign belongs to the day only).
int64_t DayOf(double date) {
    // trunc and not floor: -1.25 is a quarter into day -1, and floor would put it on day -2.
    return static_cast<int64_t>(std::trunc(date));
}

}  // namespace

// Month and day are not checked here; callers pass a real calendar date. 1 January 1970 gives
// 25569.
double EncodeDay(int year, int month, int day) {
    return static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                               UnixEpochDay);
}

void DecodeDay(double date, int& year, int& month, int& day) {
    CivilFromDays(DayOf(date) - UnixEpochDay, year, month, day);
}

int IsoDayOfWeek(double date) {
    // Day 0 (30 December 1899) was a Saturday, ISO day 6.
    int64_t r = (DayOf(date) + 5) % 7;
    // The remainder takes the sign of the dividend, so days before the epoch need the correction:
    // day -6 gives -1, then 6, and the result 7, a Sunday.
    if (r < 0) r += 7;
    return static_cast<int>(r) + 1;
}

// Counts from 1, so 1 January is day 1.
int64_t DayOfYear(double date) {
    int y, m, d;
    DecodeDay(date, y, m, d);
    return DayOf(date) - static_cast<int64_t>(EncodeDay(y, 1, 1)) + 1;
}

// Finds the first Monday on or after 1 January. If it comes at most 3 days later, week one starts
// there, otherwise a week earlier. In 2021 1 January is a Friday and the Monday is 3 days on, so 4
// January; in 2020 it is a Wednesday, 5 days on, so 30 December 2019.
double IsoWeekOneStart(int year) {
    double jan1 = EncodeDay(year, 1, 1);
    double monday = jan1 + (8 - IsoDayOfWeek(jan1)) % 7;
    return monday - jan1 <= 3 ? monday : monday - 7;
}

// Days around New Year can belong to a week of the neighbouring year, so three possible starts are
// tried, the latest first. 1 January 2021 lies before 4 January 2021 and is counted from 30
// December 2019: it is day 369 from there, week 53.
int IsoWeekNumber(double date) {
    int y, m, d;
    DecodeDay(date, y, m, d);
    double day = static_cast<double>(DayOf(date));
    double start;
    if (day >= IsoWeekOneStart(y + 1))
        start = IsoWeekOneStart(y + 1);
    else if (day >= IsoWeekOneStart(y))
        start = IsoWeekOneStart(y);
    else
        start = IsoWeekOneStart(y - 1);
    int64_t n = static_cast<int64_t>(day - start) + 1;
    return static_cast<int>(n % 7 == 0 ? n / 7 : n / 7 + 1);
}

// ---- Numbers ----

double RoundFloat(int decimals, double value) {
    // Infinity and NaN have no digits to round and go back unchanged.
    if (value == 0 || !std::isfinite(value)) return value;
    // The value's shortest decimal spelling (the one that reads back as the same double) is
    // rounded digit by digit, so that a half written as 100.125 or 0.375 is a half here too
    // although its binary value lies a little below or above it.
    char digits[64];
    // Without a precision to_chars writes the shortest text that reads back as the same value. The
    // sign is left out here and put back in front of the result.
    const auto written =
        std::to_chars(digits, digits + sizeof digits, std::fabs(value), std::chars_format::scientific);
    if (written.ec != std::errc()) return value;
    const std::string_view text(digits, static_cast<size_t>(written.ptr - digits));
    const size_t e = text.find('e');
    if (e == std::string_view::npos) return value;
    std::string mantissa;  // the significant digits, the first one before the point
    for (char c : text.substr(0, e))
        if (c != '.') mantissa += c;
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    // Digits kept: those down to the decimals'th place after the point.
    const long kept = static_cast<long>(exponent) + 1 + decimals;
    if (kept >= static_cast<long>(mantissa.size())) return value;  // nothing to cut
    // The value is less than a tenth of the last kept place: 0.004 to one decimal has exponent -3
    // and kept -1.
    if (kept < 0) return 0.0;
    // Rounding 100.125 to 2 decimals gives the digits 100125, exponent 2 and kept 5. The digit at
    // index 5 is a 5, so 10012 goes up to 10013, read back as 10013e-2. With kept 0 the first
    // digit decides alone: 0.06 to one decimal becomes 1e-1.
    const bool up = mantissa[static_cast<size_t>(kept)] >= '5';
    std::string whole = mantissa.substr(0, static_cast<size_t>(kept));
    // The carry runs left through the nines. 9.99 to one decimal keeps 99, which turns into 00 and
    // gets a 1 in front: 100e-1 is 10.
    if (up) {
        size_t i = whole.size();
        while (i > 0 && whole[i - 1] == '9') whole[--i] = '0';
        if (i == 0)
            whole.insert(whole.begin(), '1');
        else
            ++whole[i - 1];
    }
    // Nothing was kept and the first digit did not round up, so there is no text to convert.
    if (whole.empty()) return 0.0;
    // whole holds the rounded value times 10^decimals.
    const std::string result = (value < 0 ? "-" : "") + whole + "e" + std::to_string(-decimals);
    // The text holds an exponent but no decimal point, so the locale's decimal separator has no
    // influence on strtod.
    return std::strtod(result.c_str(), nullptr);
}

double TruncFloat(double value) {
    return std::trunc(value);
}

// u is the weight of the last kept decimal in units of 1/10,000, 100 for 2 decimals. 12345 leaves
// 45, twice that is below 100, so the result is 12300; -12350 leaves 50 and goes to -12400. With 4
// decimals u is 1 and the value stays as it is.
int64_t RoundCurrency(int decimals, int64_t value) {
    if (value == 0) return 0;
    if (decimals > 4) decimals = 4;
    if (decimals < 0) decimals = 0;
    int64_t u = 1;
    for (int i = decimals; i < 4; ++i) u *= 10;
    // Whole units of u, the remainder deciding: half or more goes away from zero.
    const int64_t q = value / u;
    const int64_t r = value % u;
    const uint64_t twice = 2 * (r < 0 ? 0 - static_cast<uint64_t>(r) : static_cast<uint64_t>(r));
    if (twice >= static_cast<uint64_t>(u)) return (value > 0 ? q + 1 : q - 1) * u;
    return q * u;
}

// Integer division cuts towards zero, so -12345 becomes -10000.
int64_t TruncCurrency(int64_t value) {
    return value / 10000 * 10000;
}

namespace {
constexpr int BcdPrecision = 32;
}

// Spreads the amount over 32 decimal digits, the last decimals of them after the point, then packs
// them two to a byte. On false bcd is left empty, with whatever its default members hold.
bool CurrencyToBcd(int decimals, TBcd& bcd, int64_t value) {
    bcd = TBcd{};
    if (decimals < 0 || decimals > BcdPrecision) return false;
    bool negative = value < 0;
    // Negating in unsigned arithmetic also gives the right magnitude for the lowest 64-bit value.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    uint64_t whole = magnitude / 10000;
    uint64_t frac = magnitude % 10000;  // four decimal digits
    // Digits, most significant first: (32 - decimals) integer digits, then the decimals.
    uint8_t digits[BcdPrecision] = {};
    int intDigits = BcdPrecision - decimals;
    for (int i = intDigits - 1; i >= 0 && whole != 0; --i) {  // the leading digits stay 0
        digits[i] = static_cast<uint8_t>(whole % 10);
        whole /= 10;
    }
    if (whole != 0) return false;  // does not fit in the integer places
    // Decimals after the fourth become 0, and with fewer than four the rest is cut, not rounded:
    // 1.2399 with 2 decimals gives 1.23.
    for (int i = 0; i < decimals; ++i) {
        int place = 3 - i;  // 10^place within the four currency decimals
        uint8_t digit = 0;
        if (place >= 0) {
            uint64_t p = 1;
            for (int k = 0; k < place; ++k) p *= 10;
            digit = static_cast<uint8_t>(frac / p % 10);
        }
        digits[intDigits + i] = digit;
    }
    bcd.Precision = BcdPrecision;
    // The top bit carries the sign and the low six bits the number of decimals, which is at most
    // 32 and so fits.
    bcd.SignSpecialPlaces = static_cast<uint8_t>((negative ? 0x80 : 0) | decimals);
    // The first digit of a pair goes into the high half of the byte. 1.5 with 2 decimals puts 1 in
    // the low half of byte 14 and 0x50 in byte 15.
    for (int i = 0; i < BcdPrecision; i += 2)
        bcd.Fraction[i / 2] = static_cast<uint8_t>(digits[i] << 4 | digits[i + 1]);
    return true;
}

// Reads the digits as one whole number and scales it to four decimals. 1.5 stored with 2 places
// among 32 digits reads as 150, and two more zero steps make it 15000. A precision of 0 counts as
// the value 0.
int64_t BcdToCurrency(const TBcd& bcd) {
    if (bcd.Precision == 0) return 0;
    int precision = std::min<int>(bcd.Precision, 64);
    int places = bcd.SignSpecialPlaces & 0x3F;
    bool negative = (bcd.SignSpecialPlaces & 0x80) != 0;
    // Accumulate in units of 1/10,000; digits beyond the fourth decimal are dropped. The sum
    // only grows, so it is out of range as soon as it passes the largest 64-bit value.
    constexpr uint64_t largest = 9223372036854775807ull;
    uint64_t units = 0;
    auto step = [&](unsigned digit) {
        // Tested before the multiplication, since units * 10 + digit might itself leave the range.
        if (units > (largest - digit) / 10) throw framework::EConvertError("BCD overflow");
        units = units * 10 + digit;
    };
    const int whole = precision - places;
    const int last = std::min(precision, whole + 4);  // past the fourth decimal
    int i = 0;
    while (i + 2 <= last && bcd.Fraction[i / 2] == 0) i += 2;  // leading zeros add nothing
    for (; i < last; ++i) {
        const uint8_t b = bcd.Fraction[i / 2];
        step(i % 2 == 0 ? b >> 4 : b & 0x0F);
    }
    for (int keptDecimals = std::max(0, last - std::max(whole, 0)); keptDecimals < 4; ++keptDecimals) step(0);
    int64_t v = static_cast<int64_t>(units);
    return negative ? -v : v;
}

// ---- Text-validity tests ----

namespace {

// A decimal integer, or "$" and hexadecimal digits, after optional leading blanks and sign.
bool ParseInt64(std::string_view s, int64_t& out) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    bool hex = false;
    if (i < s.size() && s[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // A sign or a hexadecimal prefix without digits is no number.
    if (i >= s.size()) return false;
    unsigned __int128 v = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * (hex ? 16 : 10) + d;
        // Checking after each digit keeps v at 2^64 or less, so the next step fits in 128 bits
        // however long the text is.
        if (v > (static_cast<unsigned __int128>(1) << 64)) return false;
    }
    if (hex) {
        if (v > UINT64_MAX) return false;
        // Hexadecimal digits are taken as a 64-bit pattern, so $FFFFFFFFFFFFFFFF is accepted and
        // reads as -1.
        auto u = static_cast<uint64_t>(v);
        out = negative ? -static_cast<int64_t>(u) : static_cast<int64_t>(u);
        return true;
    }
    if (negative) {
        // The negative range reaches one further than the positive, so a magnitude of 2^63 is
        // allowed here.
        if (v > static_cast<unsigned __int128>(INT64_MAX) + 1) return false;
        out = static_cast<int64_t>(-static_cast<__int128>(v));
    } else {
        if (v > INT64_MAX) return false;
        out = static_cast<int64_t>(v);
    }
    return true;
}

// Range is judged on the 64-bit value: $FFFFFFFF is 4294967295 here and fails, it does not become
// -1. out is written on success only.
bool ParseInt32(std::string_view s, int32_t& out) {
    int64_t v;
    if (!ParseInt64(s, v) || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// Optional sign, digits with at most one ".", optional exponent; at least one digit.
bool IsNumberText(std::string_view s, bool allowExponent) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    // Digits on either side of the point are enough: "5." and ".5" pass, "." alone does not.
    if (digits == 0) return false;
    if (allowExponent && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    // Anything left over makes the text invalid, a trailing blank too.
    return i == s.size();
}

}  // namespace

// As in the other integer tests, hexadecimal text such as $FF passes, because ParseInt64 does the
// reading.
bool IsWordText(std::string_view s) {
    int32_t v;
    return ParseInt32(s, v) && v >= 0 && v <= 65535;
}

bool IsIntegerText(std::string_view s) {
    int32_t v;
    return ParseInt32(s, v);
}

bool IsSmallIntText(std::string_view s) {
    int32_t v;
    return ParseInt32(s, v) && v >= -32768 && v <= 32767;
}

bool IsLargeIntText(std::string_view s) {
    int64_t v;
    return ParseInt64(s, v);
}

bool IsBooleanText(std::string_view s) {
    std::string t(s);
    return SameNameText(t, "TRUE") || SameNameText(t, "FALSE");
}

bool IsFloatText(std::string_view s) {
    if (!IsNumberText(s, true)) return false;
    // A text of the right form can still be too large: 1e999 reads as infinity and is refused. The
    // copy into a string gives strtod the terminating zero that a view lacks.
    return std::isfinite(std::strtod(std::string(s).c_str(), nullptr));
}

bool IsCurrencyText(std::string_view s) {
    if (!IsNumberText(s, true)) return false;
    long double v = std::strtold(std::string(s).c_str(), nullptr);
    // Only the size is tested, against the 64-bit range in units of 1/10,000; more than four
    // decimals are accepted.
    return std::fabs(v) * 10000 <= 9223372036854775807.0L;
}

namespace {

// A whole decimal integer text with an optional sign.
bool ReadDecimal(std::string_view s, int& out) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // At most nine digits, so v cannot overflow an int. Blanks are not skipped here, unlike in
    // ParseInt64.
    if (i >= s.size() || s.size() - i > 9) return false;
    int v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = negative ? -v : v;
    return true;
}

bool IsLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

}  // namespace

// Splits at the first two hyphens into year, month and day. The results may already be changed
// when it returns false, so they count only on true.
bool ReadDateText(std::string_view s, int& year, int& month, int& day) {
    size_t a = s.find('-');
    if (a == std::string_view::npos) return false;
    std::string_view rest = s.substr(a + 1);
    size_t b = rest.find('-');
    if (b == std::string_view::npos) return false;
    if (!ReadDecimal(s.substr(0, a), year) || !ReadDecimal(rest.substr(0, b), month) ||
        !ReadDecimal(rest.substr(b + 1), day))
        return false;
    // The month must be tested before DaysInMonth runs, since it indexes a table of twelve with
    // it.
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

bool ReadTimeText(std::string_view s, int& hour, int& minute, int& second, int& millisecond) {
    std::string text(s);
    std::string upper = text;
    // Each byte is replaced by one byte, so a position found in upper is valid in text too.
    for (char& c : upper) c = static_cast<char>(platform::AnsiUpperChar(static_cast<unsigned char>(c)));
    int half = 0;  // 1 before noon, 2 after noon
    size_t p = upper.find("AM");
    if (p != std::string::npos) {
        half = 1;
    } else if ((p = upper.find("PM")) != std::string::npos) {
        half = 2;
    }
    if (half != 0) text.erase(p, 2);
    text = TrimText(text);
    size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    // rest points into text, so text must not change from here on.
    std::string_view rest = std::string_view(text).substr(colon + 1);
    second = 0;
    millisecond = 0;
    if (!ReadDecimal(std::string_view(text).substr(0, colon), hour)) return false;
    size_t colon2 = rest.find(':');
    if (colon2 == std::string_view::npos) {
        if (!ReadDecimal(rest, minute)) return false;
    } else {
        if (!ReadDecimal(rest.substr(0, colon2), minute)) return false;
        std::string_view sec = rest.substr(colon2 + 1);
        size_t dot = sec.find('.');
        if (dot == std::string_view::npos) {
            if (!ReadDecimal(sec, second)) return false;
        } else if (!ReadDecimal(sec.substr(0, dot), second) ||
                   !ReadDecimal(sec.substr(dot + 1), millisecond)) {
            return false;
        }
    }
    // 12 AM is hour 0, 12 PM stays 12 and 1 PM becomes 13. The range is tested after the shift, so
    // 13 PM turns into 25 and fails.
    if (half == 1 && hour == 12) hour = 0;
    if (half == 2 && hour != 12) hour += 12;
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59 &&
           millisecond >= 0 && millisecond <= 999;
}

bool IsDateText(std::string_view s) {
    int y, m, d;
    return ReadDateText(s, y, m, d);
}

bool IsTimeText(std::string_view s) {
    int h, mi, sec, ms;
    return ReadTimeText(s, h, mi, sec, ms);
}

bool IsTimestampText(std::string_view s) {
    // Only the first blank splits date from time; a blank before AM or PM after it stays in the
    // time part.
    size_t blank = s.find(' ');
    if (blank != std::string_view::npos)
        return IsDateText(s.substr(0, blank)) && IsTimeText(s.substr(blank + 1));
    if (s.find(':') != std::string_view::npos) return IsTimeText(s);
    return IsDateText(s);
}

// ---- Strings ----

std::string TrimText(std::string_view s) {
    return TrimLeftText(TrimRightText(s));
}

std::string TrimLeftText(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
    return std::string(s.substr(i));
}

std::string TrimRightText(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
    return std::string(s.substr(0, n));
}

// Called repeatedly it takes a list apart: "a;b;c" returns "a" and leaves "b;c". Without a
// separator the whole text is returned and text becomes empty, which ends the list.
std::string CutAtSeparator(std::string& text, std::string_view separator) {
    // An empty separator counts as not found; find would report it at 0 and text would never get
    // shorter.
    size_t p = separator.empty() ? std::string::npos : text.find(separator);
    if (p == std::string::npos) {
        std::string part = std::move(text);
        text.clear();
        return part;
    }
    std::string part = text.substr(0, p);
    text.erase(0, p + separator.size());
    return part;
}

std::string PadLeft(std::string_view source, size_t length, char c) {
    if (source.size() >= length) return std::string(source);
    return std::string(length - source.size(), c) + std::string(source);
}

std::string LeftStr(std::string_view s, size_t n) {
    return std::string(s.substr(0, n));
}

std::string RightStr(std::string_view s, size_t n) {
    return std::string(n >= s.size() ? s : s.substr(s.size() - n));
}

size_t LastPos(std::string_view sub, std::string_view s) {
    if (sub.empty() || sub.size() > s.size()) return 0;
    size_t p = s.rfind(sub);
    return p == std::string_view::npos ? 0 : p + 1;
}

void StrTrimLeftChar(char* s, char c) {
    size_t n = 0;
    while (s[n] != '\0' && s[n] == c) ++n;
    // Source and target overlap, hence memmove; the extra byte carries the terminating zero along.
    if (n > 0) std::memmove(s, s + n, std::strlen(s + n) + 1);
}

void StrTrimRightChar(char* s, char c) {
    size_t n = std::strlen(s);
    while (n > 0 && s[n - 1] == c) s[--n] = '\0';
}

void TrimChar(char* s, char c) {
    StrTrimRightChar(s, c);
    StrTrimLeftChar(s, c);
}

// Positions count from 1, so 0 can mean not found.
size_t TextPos(std::string_view sub, std::string_view s) {
    if (sub.empty()) return 0;
    size_t p = s.find(sub);
    return p == std::string_view::npos ? 0 : p + 1;
}

size_t TextOccurrences(std::string_view sub, std::string_view s) {
    if (sub.empty()) return 0;
    size_t n = 0;
    // The search resumes behind each match, so matches do not overlap: "aa" occurs once in "aaa".
    for (size_t p = s.find(sub); p != std::string_view::npos; p = s.find(sub, p + sub.size())) ++n;
    return n;
}

size_t ReplacedLength(std::string_view sub, std::string_view repl, std::string_view s) {
    size_t n = TextOccurrences(sub, s);
    if (n == 0) return s.size();
    return s.size() + n * repl.size() - n * sub.size();
}

std::string ReplaceAllText(std::string_view sub, std::string_view repl, std::string_view s) {
    if (sub.empty() || sub == repl) return std::string(s);
    std::string out;
    out.reserve(ReplacedLength(sub, repl, s));
    size_t from = 0;
    // The search runs over s, not over the output, so inserted text is not replaced again and a
    // replacement that contains sub still ends.
    for (size_t p = s.find(sub); p != std::string_view::npos; p = s.find(sub, from)) {
        out.append(s.substr(from, p - from));
        out.append(repl);
        from = p + sub.size();
    }
    out.append(s.substr(from));
    return out;
}

bool MatchLike(uint16_t languageId, uint16_t sortId, std::string_view text, std::string_view pattern) {
    // The walk handles the pattern, while this function decides whether one pattern character
    // equals one text byte in the given locale. A zero byte in the pattern matches nothing.
    return MatchLikeWalk(text, pattern, [&](size_t p, uint8_t tc) {
        const char c = pattern[p];
        return c != '\0' && CompareLocaleChar(languageId, sortId, static_cast<char>(tc), c) == 0;
    });
}

std::string RemoveLineBreaks(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

// With a double or single quote given, only that character is undoubled; any other value of quote
// undoubles both kinds. A pair must be two of the same character.
std::string UndoubleQuotes(char quote, std::string_view s) {
    std::string out(s);
    auto isQuote = [&](char c) {
        if (quote == '"' || quote == '\'') return c == quote;
        return c == '"' || c == '\'';
    };
    for (size_t i = out.size(); i >= 2;) {
        if (isQuote(out[i - 1]) && out[i - 2] == out[i - 1]) {
            out.erase(i - 1, 1);
            // Steps over the quote that was kept as well, so it is not paired again: four quotes
            // in a row become two.
            i -= 2;
        } else {
            i -= 1;
        }
    }
    return out;
}

int CompareCharEntries(uint16_t languageId, uint16_t sortId, char c1, char c2) {
    return CompareLocaleChar(languageId, sortId, c1, c2);
}

int CompareChars(uint16_t languageId, uint16_t sortId, char c1, uint32_t c2) {
    return CompareLocaleChar(languageId, sortId, c1, static_cast<char>(c2 & 0xFF));
}

// ---- Paths and file names ----

namespace {

// Start of the file-name part: after the last "\" or ":".
size_t FileNameStart(std::string_view s) {
    size_t p = s.find_last_of("\\:");
    return p == std::string_view::npos ? 0 : p + 1;
}

// Position of the extension's "." when it comes after the last delimiter, else npos.
size_t ExtensionStart(std::string_view s) {
    size_t dot = s.rfind('.');
    if (dot == std::string_view::npos) return dot;
    size_t slash = s.rfind('\\');
    // A dot in a folder name is no extension: "C:\a.b\file" has none.
    if (slash != std::string_view::npos && dot < slash) return std::string_view::npos;
    return dot;
}

}  // namespace

std::string SlashesToBackslashes(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

// ext includes its dot. When it is empty any extension goes; otherwise the name is cut only if its
// extension is that one.
std::string RemoveFileExt(std::string_view name, std::string_view ext) {
    size_t dot = ExtensionStart(name);
    if (dot == std::string_view::npos) return std::string(name);
    if (!ext.empty() && !SameNameText(std::string(name.substr(dot)), std::string(ext)))
        return std::string(name);
    return std::string(name.substr(0, dot));
}

// An extension other than oldExt is kept as part of the name: "orders.old" changed from ".DAT" to
// ".IDX" gives "orders.old.IDX".
std::string ChangeTableFileExt(std::string_view name, std::string_view oldExt, std::string_view newExt) {
    std::string trimmed = TrimText(name);
    size_t dot = ExtensionStart(trimmed);
    if (dot != std::string::npos && SameNameText(trimmed.substr(dot), std::string(oldExt)))
        return trimmed.substr(0, dot) + std::string(newExt);
    return trimmed + std::string(newExt);
}

std::string AddTrailingBackslash(std::string_view s) {
    std::string t = TrimText(s);
    // An empty path stays empty; a lone backslash would mean the root folder.
    if (!t.empty() && t.back() != '\\') t += '\\';
    return t;
}

std::string DropTrailingBackslash(std::string_view s) {
    std::string t = TrimText(s);
    // Takes off one backslash only, where RemoveTrailingBackslashes takes them all.
    if (!t.empty() && t.back() == '\\') t.pop_back();
    return t;
}

std::string DropLeadingBackslash(std::string_view s) {
    std::string t = TrimText(s);
    if (!t.empty() && t.front() == '\\') t.erase(0, 1);
    return t;
}

std::string RemoveTrailingBackslashes(std::string_view s) {
    std::string t = TrimText(s);
    while (!t.empty() && t.back() == '\\') t.pop_back();
    return t;
}

std::string DropLeadingBackslashes(std::string_view s) {
    std::string t = TrimText(s);
    size_t n = 0;
    while (n < t.size() && t[n] == '\\') ++n;
    return t.substr(n);
}

std::string TrimBackslashes(std::string_view s) {
    return DropLeadingBackslashes(RemoveTrailingBackslashes(s));
}

bool HasPathChars(std::string_view s) {
    // An empty text counts as a path too.
    return s.empty() || s.find(':') != std::string_view::npos || s.find('\\') != std::string_view::npos;
}

std::string ExtractTableName(std::string_view path, std::string_view ext) {
    return RemoveFileExt(path.substr(FileNameStart(path)), ext);
}

// A path that ends in a backslash, or a bare ".DAT", leaves an empty base and is refused, as is a
// name that still starts with a dot.
bool IsTableName(std::string_view name) {
    const std::string base = TrimText(ExtractTableName(TrimText(name), ".DAT"));
    return !base.empty() && base.front() != '.';
}

// ---- Character classes ----

bool IsIdentStart(char c) {
    // char may be signed, so the bytes from 128 up are compared as unsigned; 255 is not accepted.
    auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || u == '_' || (u >= 'a' && u <= 'z') || (u >= 128 && u <= 254);
}

bool IsDigitChar(char c) {
    return c >= '0' && c <= '9';
}

bool IsIdentChar(char c) {
    return IsIdentStart(c) || IsDigitChar(c);
}

bool IsNameExtraChar(char c) {
    return c == '!' || c == '$' || c == '@';
}

bool IsWordBreakChar(char c) {
    switch (c) {
        case '*':
        case '+':
        case ',':
        case '-':
        case '.':
        case '/':
        case ':':
        case ';':
        case '<':
        case '=':
        case '>':
        case '\\':
        case '`':
            return true;
        default:
            return false;
    }
}

}  // namespace dbengine
