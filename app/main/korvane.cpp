// The korvane program.
#include <csignal>

#include "app/ProgramEntry.h"

int main() {
    // A write past the file-size limit the process was started under fails (EFBIG), and the
    // program says so for the file it was writing, rather than being ended by the signal.
    std::signal(SIGXFSZ, SIG_IGN);
    app::ProgramEntry();
    return 0;
}
