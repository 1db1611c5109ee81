#include "dbengine/cursor/PackedKeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dbengine {
namespace {

// A key of n bytes from a pattern: '.' is a zero byte, any other character itself, repeated to
// fill n (so long runs of either kind are easy to write).
std::vector<uint8_t> PatternKey(const std::string& pattern, size_t n) {
    std::vector<uint8_t> key(n);
    for (size_t i = 0; i < n; ++i) {
        const char c = pattern[i % pattern.size()];
        key[i] = c == '.' ? 0 : static_cast<uint8_t>(c);
    }
    return key;
}

// Runs of one kind written out: "A300.5B2" = 300 'A', 5 zeros, 2 'B'.
std::vector<uint8_t> RunKey(std::initializer_list<std::pair<uint8_t, size_t>> runs) {
    std::vector<uint8_t> key;
    for (const auto& [byte, count] : runs) key.insert(key.end(), count, byte);
    return key;
}

TEST(PackedKeysTest, EveryKeyComesBackByteForByte) {
    // Key sizes and contents at the edges of the packing: runs of 255 and past it, single and
    // double zeros (kept literal), zeros at either end, all zeros, no zeros, one byte.
    const std::vector<std::vector<uint8_t>> keys = {
        RunKey({{'A', 1}}),
        RunKey({{0, 1}}),
        RunKey({{0, 700}}),
        RunKey({{'x', 700}}),
        RunKey({{'x', 255}, {0, 3}}),
        RunKey({{'x', 255}, {'y', 1}, {0, 255}, {0, 1}, {'z', 2}}),
        RunKey({{0, 3}, {'a', 1}, {0, 256}, {'b', 1}}),
        RunKey({{'a', 1}, {0, 1}, {'b', 1}, {0, 2}, {'c', 1}, {0, 3}, {'d', 1}, {0, 4}}),
        RunKey({{'a', 254}, {0, 2}}),
        RunKey({{'a', 10}, {0, 510}, {'b', 1}}),
        PatternKey("REPORT12.JPG....................", 250),
        PatternKey("\x01.\x02..\x03...", 97),
    };
    for (const auto& key : keys) {
        TPackedKeys list;
        list.Reset(static_cast<uint16_t>(key.size()));
        list.Append(key.data());
        list.Append(key.data());
        std::vector<uint8_t> out(key.size(), 0xEE);
        list.Unpack(1, out.data());
        EXPECT_EQ(out, key) << "key of " << key.size() << " bytes";
        EXPECT_EQ(std::vector<uint8_t>(list.Key(0), list.Key(0) + key.size()), key);
    }
}

TEST(PackedKeysTest, KeysOfAListStayApartAndPaddingShrinks) {
    // Many keys of a text-field layout: each comes back as written whichever order they are
    // asked for in, and what is held is a small part of the keys' bytes.
    const size_t n = 250;
    std::vector<std::vector<uint8_t>> keys;
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> key(n, 0);
        const std::string name = "FILE" + std::to_string(i * 7919 % 1000) + ".DAT";
        key[0] = 1;
        std::copy(name.begin(), name.end(), key.begin() + 1);
        key[65] = 1;
        key[66] = static_cast<uint8_t>('A' + i % 26);
        key[n - 1] = static_cast<uint8_t>(i);  // a last byte that is sometimes zero
        keys.push_back(key);
    }
    TPackedKeys list;
    list.Reset(static_cast<uint16_t>(n));
    list.Reserve(keys.size());
    for (const auto& key : keys) list.Append(key.data());
    ASSERT_EQ(list.Size(), keys.size());
    EXPECT_LT(list.PackedBytes(), keys.size() * 32);
    for (size_t i : {size_t{5}, size_t{6}, size_t{5}, size_t{299}, size_t{0}, size_t{6}, size_t{255}}) {
        const uint8_t* a = list.Key(i);
        const uint8_t* b = list.Key(i + 1 < keys.size() ? i + 1 : 0);
        // Two keys asked for one after the other are both still readable.
        EXPECT_EQ(std::vector<uint8_t>(a, a + n), keys[i]);
        EXPECT_EQ(std::vector<uint8_t>(b, b + n), keys[i + 1 < keys.size() ? i + 1 : 0]);
    }
    TPackedKeys other;
    other.Reset(static_cast<uint16_t>(n));
    other.Swap(list);
    EXPECT_EQ(list.Size(), 0u);
    ASSERT_EQ(other.Size(), keys.size());
    EXPECT_EQ(std::vector<uint8_t>(other.Key(17), other.Key(17) + n), keys[17]);
}

}  // namespace
}  // namespace dbengine
