#include "dbengine/index/ZeroRuns.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace dbengine {
namespace {

using TBytes = std::vector<uint8_t>;

TBytes Packed(const TBytes& image) {
    TBytes out(MaxZeroRunsPacked(image.size()));
    out.resize(PackZeroRuns(image.data(), image.size(), out.data()));
    return out;
}

TBytes Unpacked(const TBytes& packed, size_t size) {
    TBytes out(size, 0xEE);
    EXPECT_TRUE(UnpackZeroRuns(packed.data(), packed.size(), out.data(), size));
    return out;
}

// An image from a pattern: a letter is a literal byte, digits n write n zeros ('0' writes ten).
TBytes Image(const std::string& pattern) {
    TBytes image;
    for (char c : pattern) {
        if (c >= '1' && c <= '9')
            image.insert(image.end(), static_cast<size_t>(c - '0'), 0);
        else if (c == '0')
            image.insert(image.end(), 10, 0);
        else
            image.push_back(static_cast<uint8_t>(c));
    }
    return image;
}

TEST(ZeroRunsTest, PackedImagesComeBackWholeAndLeaveLongRunsOut) {
    struct TCase {
        const char* pattern;
        size_t packedSize;  // 0: not checked
    };
    const TCase cases[] = {
        {"", 0},
        {"000", 0},                              // only zeros: nothing to keep
        {"abcdefgh", 12},                        // no zeros: one token
        {"abc7defg", 4 + 14},                    // a short run stays literal
        {"abcdefgh00ijklmnop", 4 + 8 + 4 + 8},   // an aligned run goes
        {"abcdefghi00ijklmnop", 4 + 9 + 4 + 8},  // an unaligned run that holds a whole word
        {"abcdefgh0", 12},                       // the run at the end needs no token
        {"00abcdefgh", 4 + 0 + 4 + 8},           // a run at the start
        {"a2b9c9d9e9f", 0},                      // runs of 9, some across word edges
        {"abcdefgh8ijklmnop8", 0},
        {"abcdefgh90abc", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        const TBytes image = Image(c.pattern);
        const TBytes packed = Packed(image);
        EXPECT_LE(packed.size(), MaxZeroRunsPacked(image.size()));
        if (c.packedSize != 0) {
            EXPECT_EQ(packed.size(), c.packedSize);
        }
        EXPECT_EQ(Unpacked(packed, image.size()), image);
    }
}

// The most a page may pack to: its bytes outside the zero runs of 15 or more (each holds an
// aligned word, so each is left out) and outside its closing zeros, plus a token per such run
// and one for the end.
size_t PackedBound(const TBytes& page) {
    size_t kept = 0, runs = 0, i = 0;
    size_t end = page.size();
    while (end > 0 && page[end - 1] == 0) --end;
    while (i < end) {
        size_t j = i;
        while (j < end && page[j] == 0) ++j;
        if (j - i >= 15) {
            ++runs;
        } else {
            kept += j - i;
        }
        if (j < end) ++kept;
        i = j + 1;
    }
    return kept + 4 * (runs + 1);
}

TEST(ZeroRunsTest, PagesOfPaddedKeysRoundTripAndLeaveLongRunsOut) {
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        // A 4096-byte page filled partly with entries: a few bytes, then a run of zeros from
        // none to 59 long; the rest of the page zeros.
        TBytes page(4096, 0);
        size_t at = static_cast<size_t>(random() % 16);
        const size_t end = 1000 + random() % 3000;
        while (at + 80 < end) {
            const size_t bytes = 1 + random() % 20;
            for (size_t i = 0; i < bytes; ++i) page[at + i] = static_cast<uint8_t>(1 + random() % 255);
            at += bytes + random() % 60;
        }
        if (round % 7 == 0) page[4095] = 1;
        const TBytes packed = Packed(page);
        EXPECT_EQ(Unpacked(packed, page.size()), page);
        EXPECT_LE(packed.size(), PackedBound(page));
    }
    TBytes noise(4096);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    EXPECT_EQ(Unpacked(Packed(noise), noise.size()), noise);
}

TEST(ZeroRunsTest, MalformedPackedBytesAreRefused) {
    const TBytes image = Image("abcdefgh00ijk");
    const TBytes packed = Packed(image);
    TBytes out(image.size());
    // Cut inside a token's counts or its literal bytes.
    for (size_t cut : {size_t(1), size_t(3), size_t(5), packed.size() - 1})
        EXPECT_FALSE(UnpackZeroRuns(packed.data(), cut, out.data(), out.size())) << cut;
    // Counts that pass the image's end.
    EXPECT_FALSE(UnpackZeroRuns(packed.data(), packed.size(), out.data(), image.size() - 1));
    TBytes longRun = packed;
    longRun[3] = 0x10;
    EXPECT_FALSE(UnpackZeroRuns(longRun.data(), longRun.size(), out.data(), out.size()));
}

}  // namespace
}  // namespace dbengine
