#pragma once
// Test support: where a sweep over the steps of a run (its writes, its changes, its file
// operations) fails or kills it, and how many rounds or seeds a longer run outside CI takes, as an
// environment variable asks.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>

namespace platform::testsupport {

// A positive number from the environment variable Name; Default when it is unset or not one.
inline int EnvCount(const char* Name, int Default) {
    const char* text = std::getenv(Name);
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : Default;
}

// Steps from 1 to Count, Points of them spread evenly over all, the first and the last among them;
// every step when Points is 0 or less.
inline std::set<int> SpreadOver(int Count, int Points) {
    std::set<int> at;
    if (Points <= 0 || Points >= Count) {
        for (int k = 1; k <= Count; ++k) at.insert(k);
        return at;
    }
    for (int i = 0; i < Points; ++i) at.insert(1 + int(int64_t(Count - 1) * i / std::max(1, Points - 1)));
    return at;
}

// The steps a sweep over Count of them takes: Default spread over all, or as many as the
// environment variable Name says when it is set (0: every one).
inline std::set<int> SweepPoints(const char* Name, int Default, int Count) {
    const char* text = std::getenv(Name);
    return SpreadOver(Count, text != nullptr ? std::atoi(text) : Default);
}

}  // namespace platform::testsupport
