#pragma once
// The engine-beside-SQLite programs run each engine in a child process of its own, so that the
// peak resident memory a workload reports belongs to one engine: the child works in a new folder
// mapped as drive B: and writes one line per workload to a pipe that the parent reads back.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Paths.h"

namespace korvane_bench {

// Resets the peak resident size of this process (Linux: "5" to clear_refs). Where that is
// refused the peak is the process's since it started.
inline void ResetPeak() {
    std::ofstream f("/proc/self/clear_refs");
    if (f) f << "5";
}

inline int64_t PeakKb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// With KORVANE_PERF_CTL naming the control FIFO of `perf record --control fifo:FILE -D -1`, the
// profile covers the timed runs only, not the loading. With KORVANE_PERF_ACK naming the second
// FIFO of `--control fifo:FILE,ACK`, each command waits for perf's answer, so that what runs just
// before an enable or after a disable (the loading, the removal of the folder) is not sampled.
// With KORVANE_PERF_SIDE naming one side ("engine" or "sqlite"), only that side's child samples.
inline void PerfControl(const char* command) {
    static FILE* fifo = [] {
        const char* path = std::getenv("KORVANE_PERF_CTL");
        const char* side = std::getenv("KORVANE_PERF_SIDE");
        const char* mine = std::getenv("KORVANE_BENCH_SIDE");
        if (side != nullptr && (mine == nullptr || std::string(side) != mine))
            return static_cast<FILE*>(nullptr);
        return path != nullptr ? std::fopen(path, "w") : nullptr;
    }();
    static FILE* ack = [] {
        const char* path = std::getenv("KORVANE_PERF_ACK");
        return fifo != nullptr && path != nullptr ? std::fopen(path, "r") : nullptr;
    }();
    if (fifo == nullptr) return;
    std::fputs(command, fifo);
    std::fflush(fifo);
    if (ack != nullptr) {
        char answer[16];
        if (std::fgets(answer, sizeof answer, ack) == nullptr) ack = nullptr;
    }
}

// Runs work in a child process whose drive B: is a new folder below parent (removed afterwards)
// and returns the lines work wrote to out. A failure of work is told on standard error with the
// label and raised here as a failed run.
inline std::vector<std::string> RunInChild(
    const std::string& label, const std::string& parent,
    const std::function<void(const std::string& folder, FILE* out)>& work) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        close(fds[0]);
        FILE* out = fdopen(fds[1], "w");
        int status = 0;
        std::string folder = parent + "/korvane-bench-XXXXXX";
        if (mkdtemp(folder.data()) == nullptr) _exit(2);
        try {
            setenv("KORVANE_DRIVES", ("B=" + folder).c_str(), 1);
            setenv("KORVANE_BENCH_SIDE", label.c_str(), 1);
            platform::ReloadDriveMap();
            work(folder, out);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", label.c_str(), e.what());
            status = 2;
        }
        std::fclose(out);
        std::filesystem::remove_all(folder);
        std::exit(status);
    }
    close(fds[1]);
    std::vector<std::string> lines;
    FILE* in = fdopen(fds[0], "r");
    char line[512];
    while (std::fgets(line, sizeof line, in) != nullptr) lines.emplace_back(line);
    std::fclose(in);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(label + " run failed (status " + std::to_string(status) + ")");
    return lines;
}

// Keeps in `best` each workload's shortest time over the rounds so far (and its largest peak), so
// that a machine whose speed swings between runs does not decide a ratio. False when the round
// reports other workloads, rows or sums than the first: every round must give the same answers.
template <typename TResult>
bool KeepBest(std::vector<TResult>& best, const std::vector<TResult>& round) {
    if (best.empty()) {
        best = round;
        return true;
    }
    if (round.size() != best.size()) return false;
    for (size_t i = 0; i < round.size(); ++i) {
        const TResult& r = round[i];
        TResult& b = best[i];
        if (r.Workload != b.Workload || r.Count != b.Count || r.Checksum != b.Checksum) return false;
        b.Seconds = std::min(b.Seconds, r.Seconds);
        b.PeakKb = std::max(b.PeakKb, r.PeakKb);
    }
    return true;
}

}  // namespace korvane_bench
