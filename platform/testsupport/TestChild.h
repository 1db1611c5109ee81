#pragma once
// The entries a test starts in processes of its own (the test program started again in a forked
// child's place, see ExecTestChild in ChildProcess.h). An entry is no test: the test program's main
// registers it as a test only in a process started for it, so it is never listed, run or counted
// among the tests otherwise.
//
//     KORVANE_TEST_CHILD(ImportKilledChild) { ... }   // the entry "ImportKilledChild"
//
// The body may use the test framework's assertions: the child process fails with them. A name
// started that is no entry is taken as a test's ("Suite.Name"), which runs alone.

#include <functional>
#include <map>
#include <string>

namespace platform::testsupport {

// The command-line option that names the entry a process runs.
inline constexpr const char* kTestChildOption = "--korvane_test_child=";

inline std::map<std::string, void (*)()>& TestChildEntries() {
    static std::map<std::string, void (*)()> entries;
    return entries;
}

struct TTestChildEntry {
    TTestChildEntry(const char* Name, void (*Body)()) { TestChildEntries()[Name] = Body; }
};

}  // namespace platform::testsupport

#define KORVANE_TEST_CHILD(Name)                                                                       \
    static void Name##_ChildBody();                                                                    \
    static const ::platform::testsupport::TTestChildEntry Name##_ChildEntry(#Name, &Name##_ChildBody); \
    static void Name##_ChildBody()
