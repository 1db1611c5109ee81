#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "framework/core/Seams.h"
#include "platform/Process.h"

namespace framework {
namespace {

// A seam installed while the program's statics are made, as a fuzz target installs its clock. It
// still sleeps, so that the other tests of this program are not changed by it.
std::atomic<uint32_t> Slept{0};
const bool InstalledEarly = [] {
    SetSleepHandler([](uint32_t ms) {
        Slept += ms;
        platform::Sleep(ms);
    });
    return true;
}();

TEST(SeamsTest, ASeamInstalledByAStaticInitializerIsStillInPlace) {
    ASSERT_TRUE(InstalledEarly);
    const uint32_t before = Slept;
    Sleep(25);
    EXPECT_EQ(Slept - before, 25u);
    SetSleepHandler({});
}

}  // namespace
}  // namespace framework
