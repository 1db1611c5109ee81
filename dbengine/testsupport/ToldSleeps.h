#pragma once
// For tests where this process waits on another one: while it stands, every wait of this process
// is taken in earnest, and the first of them is told to the other process (a byte on a pipe), so
// that the other goes on only once this one has met it. The sleep handler before is put back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>

#include "framework/core/Seams.h"

namespace dbengine::testsupport {

class TToldSleeps {
public:
    // `Told` is the pipe's end to write to; `NotTold` the failure reported when the write fails.
    TToldSleeps(int Told, std::string NotTold)
        : Before(framework::SetSleepHandler([this, Told, NotTold = std::move(NotTold)](uint32_t ms) {
              if (Count++ == 0 && write(Told, "1", 1) != 1) ADD_FAILURE() << NotTold;
              usleep(ms * 1000);
          })) {}
    ~TToldSleeps() { framework::SetSleepHandler(std::move(Before)); }
    TToldSleeps(const TToldSleeps&) = delete;
    TToldSleeps& operator=(const TToldSleeps&) = delete;

    // The waits so far.
    int Waits() const { return Count; }

private:
    int Count = 0;
    framework::TSleepFunc Before;
};

}  // namespace dbengine::testsupport
