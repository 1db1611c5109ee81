#pragma once
// Runs a piece of a test in a second process, for behaviour that must hold between processes
// (sharing modes, byte-range locks). The child is a fork of the test: it sees the same files and
// drive map, but every handle it opens is its own.

#include <functional>

namespace platform::testsupport {

// Runs `body` in a forked child and returns its result (0–255), or -1 when the child died.
int RunInChildProcess(const std::function<int()>& body);

// The child's result for a call: 0 on success, else the last error (cut to 255).
int ChildResult(bool ok);

// In a child's body: this test program started again in the child's place, running only the test
// `Test` names ("Suite.Name"), with the environment the body set before. Its standard output goes
// to /dev/null when `QuietOutput`. Returns only when the start fails: 126 or 127.
int ExecThisTestProgram(const char* Test, bool QuietOutput = false);

// The same for an entry of a test's child (KORVANE_TEST_CHILD, see TestChild.h), which is no test
// of its own: the program runs that entry alone.
int ExecTestChild(const char* Entry, bool QuietOutput = false);

}  // namespace platform::testsupport

namespace platform::testsupport {

// A forked child that runs beside the test until its body returns or the test kills it (crash
// tests). The destructor kills a child still running and reaps it.
class TChildProcess {
public:
    explicit TChildProcess(const std::function<int()>& body);
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    bool Started() const { return Pid > 0; }
    // Ends the child at once (SIGKILL), wherever it stands.
    void Kill();
    // Waits for the child: its result (0–255), or -1 when it was killed or died.
    int Wait();

private:
    int Pid = -1;
    bool Reaped = false;
    int Status = -1;
};

// A forked child that takes something (locks, open files) in `take`, tells whether it got it,
// and holds it until Release or the destructor ends the child.
class THoldingChild {
public:
    explicit THoldingChild(const std::function<bool()>& take);
    ~THoldingChild();
    THoldingChild(const THoldingChild&) = delete;
    THoldingChild& operator=(const THoldingChild&) = delete;

    bool Holding() const { return Held; }
    int Process() const { return Pid; }
    // Tells the child to end (what it holds goes with it) and waits for it.
    void Release();

private:
    int Pid = -1;
    int ToChild = -1;
    bool Held = false;
};

}  // namespace platform::testsupport
