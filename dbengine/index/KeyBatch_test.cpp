// Keys gathered for a one-pass build: kept without the zeros that end their parts, a repeated key
// refused at once, and handed back whole in the byte order of the whole keys.

#include "dbengine/index/KeyBatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace dbengine {
namespace {

using TKey = std::vector<uint8_t>;

// A key of three parts (sizes 9, 6 and 3): each a flag byte, then its text and zeros after it.
// Keys in the order of their bytes, as their operator< puts them (spelled out: GCC 12 at -O2 warns
// of an overread inside the standard library's comparison of byte vectors).
struct TByBytes {
    bool operator()(const TKey& a, const TKey& b) const {
        const size_t common = std::min(a.size(), b.size());
        const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
        return order != 0 ? order < 0 : a.size() < b.size();
    }
};

TKey KeyOf(const std::string& a, const std::string& b, const std::string& c) {
    TKey key(18, 0);
    size_t at = 0;
    for (const auto& [text, size] : {std::pair{a, 9}, std::pair{b, 6}, std::pair{c, 3}}) {
        key[at] = 1;
        std::copy(text.begin(), text.end(), key.begin() + static_cast<std::ptrdiff_t>(at + 1));
        at += static_cast<size_t>(size);
    }
    return key;
}

std::vector<TKey> Sorted(TKeyBatch& batch) {
    batch.Sort();
    std::vector<TKey> keys;
    for (size_t i = 0; i < batch.Count(); ++i) {
        TKey key(batch.KeySize());
        batch.KeyAt(i, key.data());
        keys.push_back(key);
    }
    return keys;
}

TEST(KeyBatchTest, HandsBackEveryKeyWholeInByteOrderAndRefusesRepeats) {
    // Keys alike up to where one part ends, parts that end in zeros inside their text, a part
    // longer than another that shares its start, and high bytes.
    const std::vector<TKey> keys = {
        KeyOf("AB", "X", ""),
        KeyOf("A", "X", ""),
        KeyOf("AB", "", ""),
        KeyOf("AB", "X", "1"),
        KeyOf("ABCDEFGH", "", ""),
        KeyOf("ABCDEFG", "Z", ""),
        KeyOf(std::string("A\0B", 3), "", ""),
        KeyOf("\xE9", "", ""),
        KeyOf("", "", ""),
        KeyOf("AB", "X\xFF", ""),
        KeyOf("B", "", "99"),
    };
    TKeyBatch batch({9, 6, 3});
    ASSERT_EQ(batch.KeySize(), 18u);
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_TRUE(batch.Add(keys[i].data(), int32_t(i + 1))) << i;
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_FALSE(batch.Add(keys[i].data(), 99)) << i;
    EXPECT_EQ(batch.Count(), keys.size());

    std::vector<TKey> expected = keys;
    std::sort(expected.begin(), expected.end(), TByBytes());
    EXPECT_EQ(Sorted(batch), expected);
    // Each key keeps its value.
    for (size_t i = 0; i < batch.Count(); ++i) {
        TKey key(18);
        const int32_t value = batch.KeyAt(i, key.data());
        EXPECT_EQ(keys[size_t(value - 1)], key);
    }
}

TEST(KeyBatchTest, ManyRandomKeysSortAsBytesAndRepeatsAreFoundAfterGrowthAndSort) {
    std::mt19937 random(7);
    const std::string letters = "AB\x01\xFE";  // few letters: long shared starts, many repeats
    const auto text = [&](size_t most) {
        std::string t(random() % (most + 1), ' ');
        for (char& c : t) c = letters[random() % letters.size()];
        return t;
    };
    TKeyBatch batch({9, 6, 3});
    std::set<TKey, TByBytes> kept;
    for (int i = 0; i < 20000; ++i) {
        const TKey key = KeyOf(text(8), text(5), text(2));
        EXPECT_EQ(batch.Add(key.data(), i), kept.insert(key).second);
        // Half-way the keys are sorted once: adding goes on after it.
        if (i == 10000) batch.Sort();
    }
    ASSERT_EQ(batch.Count(), kept.size());
    EXPECT_EQ(Sorted(batch), std::vector<TKey>(kept.begin(), kept.end()));
}

TEST(KeyBatchTest, RemoveLastTakesBackTheKeyAddedLastOnly) {
    TKeyBatch batch({9, 6, 3});
    // Enough keys that slots share their runs.
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(batch.Add(KeyOf(std::to_string(i), "", "").data(), i));
    const TKey last = KeyOf("LAST", "", "");
    ASSERT_TRUE(batch.Add(last.data(), 5000));
    batch.RemoveLast();
    EXPECT_EQ(batch.Count(), 3000u);
    // The key taken back may come again; every other key is still a repeat.
    EXPECT_TRUE(batch.Add(last.data(), 5001));
    for (int i = 0; i < 3000; ++i) EXPECT_FALSE(batch.Add(KeyOf(std::to_string(i), "", "").data(), 0)) << i;
    const std::vector<TKey> keys = Sorted(batch);
    EXPECT_EQ(keys.size(), 3001u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

}  // namespace
}  // namespace dbengine
