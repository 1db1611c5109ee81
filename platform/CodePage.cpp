/*
 * Converts text between Windows-1252, UTF-8 and code page 437 and maps Windows-1252 letter case.
 * Conversions pass through a Unicode code point: a byte is looked up in the table of its code
 * page, and the way back is a search of the same table. Malformed UTF-8 and characters without a
 * counterpart turn into '?' and are not reported. The streaming check keeps its state in the
 * object between calls, while Utf8ToAnsi decodes on its own and does not use it. The case tables
 * and the table for code page 437 output are built once, on first use.
 */
#include "platform/CodePage.h"
#include "platform/CodePageUtf8.h"

#include <array>
#include <cstdint>

namespace platform {

namespace {

// Unicode code points of Windows-1252 bytes 0x80–0x9F. Undefined bytes hold their own number.
constexpr std::array<char16_t, 32> kAnsiHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80–87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88–8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90–97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98–9F
};

// Unicode code points of code page 437 bytes 0x80–0xFF.
constexpr std::array<char16_t, 128> kOemHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

char32_t AnsiToCodePoint(unsigned char c) {
    // Only 0x80–0x9F differ from Latin-1: 0x80 takes entry 0, U+20AC, while 0xE9 falls through and
    // already equals U+00E9.
    if (c >= 0x80 && c < 0xA0) return kAnsiHigh[c - 0x80];
    return c;
}

// Returns the Windows-1252 byte of a code point, or '?' when the code page has none.
char CodePointToAnsi(char32_t cp) {
    // Code points 0x80–0x9F must not take this shortcut: U+0081 is found by the search at index 1,
    // but U+0080 has no entry, since byte 0x80 is the euro sign, and ends as '?'.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (std::size_t i = 0; i < kAnsiHigh.size(); ++i)
        if (kAnsiHigh[i] == cp) return static_cast<char>(0x80 + i);
    return '?';
}

// Writes at most three bytes, which is enough for what AnsiToCodePoint returns (U+2122 at the
// highest); a code point above U+FFFF would need a fourth. U+20AC comes out as E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

struct CaseTables {
    unsigned char upper[256];
    unsigned char lower[256];
    CaseTables() {
        // Start from the identity, so that a byte no pair touches maps to itself in both tables.
        for (int i = 0; i < 256; ++i) upper[i] = lower[i] = static_cast<unsigned char>(i);
        auto pair = [this](int small, int capital) {
            upper[small] = static_cast<unsigned char>(capital);
            lower[capital] = static_cast<unsigned char>(small);
        };
        for (int c = 'a'; c <= 'z'; ++c) pair(c, c - 0x20);
        // ß (0xDF) lies just below this range and stays unpaired. 0xFF is left to its own line
        // below, because subtracting 0x20 from it would give 0xDF, which is ß and not a capital.
        for (int c = 0xE0; c <= 0xFE; ++c)
            if (c != 0xF7) pair(c, c - 0x20);  // 0xF7 is the division sign, 0xD7 the multiplication sign
        pair(0x9A, 0x8A);                      // š Š
        pair(0x9C, 0x8C);                      // œ Œ
        pair(0x9E, 0x8E);                      // ž Ž
        pair(0xFF, 0x9F);                      // ÿ Ÿ
    }
};

// A local static is built on the first call, even when that call comes from another static's
// initialiser, and the pointers the table functions hand out stay valid afterwards.
const CaseTables& Tables() {
    static const CaseTables tables;
    return tables;
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    // A lower bound only: a byte from 0x80 up grows to two or three bytes.
    out.reserve(ansi.size());
    for (char c : ansi) AppendUtf8(out, AnsiToCodePoint(static_cast<unsigned char>(c)));
    return out;
}

// Runs as a small state machine. With FMissing at 0 the next byte must be ASCII or a lead byte,
// otherwise a continuation within FLow–FHigh. Because this state outlives the call, C3 at the end
// of one piece and A9 at the start of the next count as one character.
void TUtf8Check::Feed(std::string_view Bytes) {
    for (std::size_t i = 0; i < Bytes.size() && FValid; ++i) {
        const auto c = static_cast<uint8_t>(Bytes[i]);
        if (FMissing > 0) {
            // Continuation bytes; the first one also rules out overlong forms, surrogates and
            // values past U+10FFFF.
            if (c < FLow || c > FHigh) {
                FValid = false;
                break;
            }
            // Only the first continuation byte can have a narrowed range, so the full one is
            // restored here. A lead byte therefore finds 0x80–0xBF in place and needs to change
            // just the bound that differs.
            FLow = 0x80;
            FHigh = 0xBF;
            --FMissing;
            continue;
        }
        if (c < 0x80) continue;
        // Set before the sequence is complete; IsUtf8Text also asks for FMissing == 0, so a lone
        // lead byte at the end does not pass.
        FNonAscii = true;
        if (c >= 0xC2 && c <= 0xDF) {
            FMissing = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            FMissing = 2;
            // E0 followed by less than A0 would encode a value below U+0800, which fits in two
            // bytes; ED followed by A0 or more would be a surrogate, as ED A0 80 is U+D800.
            if (c == 0xE0) FLow = 0xA0;
            if (c == 0xED) FHigh = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            FMissing = 3;
            // F0 90 80 80 is U+10000, the first value that needs four bytes, and F4 8F BF BF is
            // U+10FFFF, the last one allowed.
            if (c == 0xF0) FLow = 0x90;
            if (c == 0xF4) FHigh = 0x8F;
        } else {
            FValid = false;
        }
    }
}

bool IsUtf8Text(std::string_view bytes) {
    TUtf8Check check;
    check.Feed(bytes);
    return check.IsUtf8Text();
}

std::string Utf8ToAnsi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    while (i < n) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        int extra;
        char32_t cp;
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            out += '?';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            // On failure j stays on the offending byte, which is not part of this sequence and
            // still has to be decoded.
            if (j >= n || (static_cast<unsigned char>(utf8[j]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[j]) & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are malformed.
        if (ok && ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out += '?';
            // Resume after the bytes that belonged to the broken sequence. In "a\xE2\x82z" the
            // lead is at 1 and j stops at 3, so one '?' replaces two bytes and the z survives. An
            // overlong E0 80 AF was read to its end and also gives a single '?'.
            i = (j > i + 1) ? j : i + 1;
            continue;
        }
        out += CodePointToAnsi(cp);
        i = j;
    }
    return out;
}

std::string OemToAnsi(std::string_view oem) {
    std::string out;
    out.reserve(oem.size());
    for (char c : oem) {
        const auto b = static_cast<unsigned char>(c);
        // The test needs the unsigned b: where char is signed, a high byte is negative and would
        // pass as ASCII. Byte 0x81 leads to U+00FC and so to 0xFC.
        out += b < 0x80 ? c : CodePointToAnsi(kOemHigh[b - 0x80]);
    }
    return out;
}

std::string AnsiToOem(std::string_view ansi) {
    // The reverse mapping is worked out once for the upper 128 bytes, so a call costs one lookup
    // per character and not a search. Byte 0xFC is U+00FC, found at index 1, and yields 0x81;
    // 0x80, the euro sign, is not found and keeps '?'.
    static const auto table = [] {
        std::array<char, 128> t{};
        for (int b = 0x80; b < 0x100; ++b) {
            t[b - 0x80] = '?';
            const char32_t cp = AnsiToCodePoint(static_cast<unsigned char>(b));
            for (std::size_t i = 0; i < kOemHigh.size(); ++i)
                if (kOemHigh[i] == cp) t[b - 0x80] = static_cast<char>(0x80 + i);
        }
        return t;
    }();
    std::string out;
    out.reserve(ansi.size());
    for (char c : ansi) {
        const auto b = static_cast<unsigned char>(c);
        out += b < 0x80 ? c : table[b - 0x80];
    }
    return out;
}

unsigned char AnsiUpperChar(unsigned char c) {
    return Tables().upper[c];
}
unsigned char AnsiLowerChar(unsigned char c) {
    return Tables().lower[c];
}
const unsigned char* AnsiUpperTable() {
    return Tables().upper;
}
const unsigned char* AnsiLowerTable() {
    return Tables().lower;
}

// The mapping is byte for byte, so the length never changes: ß stays 0xDF and does not become SS.
std::string AnsiUpperString(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(c)));
    return out;
}

std::string AnsiLowerString(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(AnsiLowerChar(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace platform
