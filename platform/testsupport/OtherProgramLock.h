#pragma once
// A second process that locks a file the way other programs do (a lock of its process, taken
// with fcntl), as a backup or a copying program holds a file it reads, until told to let go.

#include <cstdint>
#include <string>

#include "platform/testsupport/ChildProcess.h"

namespace platform::testsupport {

class TOtherProgramLock {
public:
    // `native` is the file's path on this system; a length of 0 locks from offset to the end of
    // every offset. Holding() tells whether the child got the lock.
    TOtherProgramLock(const std::string& native, int64_t offset = 0, int64_t length = 0);

    bool Holding() const { return Child.Holding(); }
    int Process() const { return Child.Process(); }
    // Ends the child, and its lock with it.
    void Release() { Child.Release(); }

private:
    THoldingChild Child;
};

}  // namespace platform::testsupport
