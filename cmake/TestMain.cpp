// Shared entry point of every test executable: tests run headless. A process started for an entry
// of a test's child (see platform/testsupport/TestChild.h) runs that entry alone, as a test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/testsupport/TestChild.h"

namespace {

class TTestChildRun : public ::testing::Test {
public:
    explicit TTestChildRun(void (*Body)()) : Body_(Body) {}
    void TestBody() override { Body_(); }

private:
    void (*Body_)();
};

// The entry this process was started for (empty when none), taken out of the arguments.
std::string TestChildAsked(int& argc, char** argv) {
    const size_t length = std::strlen(platform::testsupport::kTestChildOption);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], platform::testsupport::kTestChildOption, length) != 0) continue;
        std::string name = argv[i] + length;
        for (int j = i; j < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        return name;
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string child = TestChildAsked(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (!child.empty()) {
        // A name that is no entry is a test's ("Suite.Name"), run alone.
        const auto& entries = platform::testsupport::TestChildEntries();
        const auto entry = entries.find(child);
        if (entry != entries.end()) {
            void (*body)() = entry->second;
            ::testing::RegisterTest("TestChild", child.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                                    [body]() -> ::testing::Test* { return new TTestChildRun(body); });
        }
        GTEST_FLAG_SET(filter, entry != entries.end() ? "TestChild." + child : child);
    }
    return RUN_ALL_TESTS();
}
