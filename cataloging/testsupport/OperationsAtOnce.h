// Operations run at one moment in processes of their own (the test program started again), for the
// tests of operations on one catalog at once. A child says it is ready in the file "ready<op>" of
// the results folder, starts once "go" appears there, and writes the texts it showed to
// "report<op>" (an exception that escaped its operation too) and the moments its operation began
// and ended, on the system's monotonic clock (one clock for every process), to "times<op>".
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "catalog/Globals.h"
#include "catalog/ProgressForm.h"
#include "framework/core/Seams.h"
#include "framework/core/SysUtils.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/testsupport/TestDrives.h"
#include "platform/testsupport/UserEnv.h"

namespace cataloging::runtest {

// The moment now, in nanoseconds of the system's monotonic clock.
inline int64_t MonotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The body of a child: its program's state on the drives of DriveMap, then Operation once every
// child is ready (or "go" has not come for two minutes); ends the process.
[[noreturn]] inline void RunOperationAtOnce(const std::string& Results, const std::string& DriveMap,
                                            const std::string& Op,
                                            const std::function<void(framework::TFormDriver&)>& Operation) {
    using namespace framework;
    TFormDriver driver;
    driver.Strict = false;
    platform::testsupport::ScopedUserEnv userEnv(Results);  // the parent removes it
    platform::testsupport::TScopedDrives drives(DriveMap);
    SetClock([] { return EncodeDate(2003, 9, 15) + EncodeTime(10, 30, 0, 0); });
    catalog::ProgramFolder = "P:\\";
    catalog::CatalogDataFolder = "P:\\";
    catalog::ProgressForm = TCustomForm::Create<catalog::TProgressForm>(Application);
    std::ofstream(Results + "/ready" + Op) << "ready\n";
    for (int i = 0; i < 120000 && !std::filesystem::exists(Results + "/go"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string escaped;
    const int64_t began = MonotonicNow();
    try {
        Operation(driver);
    } catch (const std::exception& e) {
        escaped = e.what();
    }
    const int64_t ended = MonotonicNow();
    std::ofstream(Results + "/times" + Op) << began << " " << ended << "\n";
    std::ofstream out(Results + "/report" + Op);
    for (const auto& shown : driver.Shown) out << shown.Text << "\n";
    if (!escaped.empty()) out << "escaped: " << escaped << "\n";
    out.close();
    std::_Exit(0);
}

// Once children 1..Count are all ready (or have had two minutes to get there), lets them go
// together; false where one never came.
inline bool LetOperationsGoTogether(const std::filesystem::path& Results, int Count) {
    const auto allReady = [&] {
        for (int op = 1; op <= Count; ++op)
            if (!std::filesystem::exists(Results / ("ready" + std::to_string(op)))) return false;
        return true;
    };
    for (int i = 0; i < 120000 && !allReady(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool ready = allReady();
    std::ofstream(Results / "go") << "go\n";
    return ready;
}

// Whether operations 1..Count ran at one time (each began before any other ended); Intervals
// gets each one's moments, and what is missing.
inline bool OperationsOverlapped(const std::filesystem::path& Results, int Count, std::string& Intervals) {
    int64_t lastBegin = 0, firstEnd = INT64_MAX;
    bool all = true;
    for (int op = 1; op <= Count; ++op) {
        int64_t began = -1, ended = -1;
        std::ifstream(Results / ("times" + std::to_string(op))) >> began >> ended;
        if (began < 0) {
            all = false;
            Intervals += " " + std::to_string(op) + ": left no times";
            continue;
        }
        lastBegin = std::max(lastBegin, began);
        firstEnd = std::min(firstEnd, ended);
        Intervals += " " + std::to_string(op) + ": " + std::to_string(began) + ".." + std::to_string(ended);
    }
    return all && lastBegin < firstEnd;
}

// The texts operation Op showed.
inline std::string OperationReport(const std::filesystem::path& Results, int Op) {
    std::stringstream report;
    report << std::ifstream(Results / ("report" + std::to_string(Op))).rdbuf();
    return report.str();
}

}  // namespace cataloging::runtest
