/*
 * Takes an fcntl write lock in a forked child, since such a lock never conflicts with others of
 * its own process.
 */
#include "platform/testsupport/OtherProgramLock.h"

#include <fcntl.h>

namespace platform::testsupport {

TOtherProgramLock::TOtherProgramLock(const std::string& native, int64_t offset, int64_t length)
    : Child([&] {
          const int fd = open(native.c_str(), O_RDWR | O_CLOEXEC);
          struct flock fl {};
          fl.l_type = F_WRLCK;
          fl.l_whence = SEEK_SET;
          fl.l_start = static_cast<off_t>(offset);
          fl.l_len = static_cast<off_t>(length);
          // The descriptor stays open, as closing it would drop the lock.
          return fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0;
      }) {}

}  // namespace platform::testsupport
