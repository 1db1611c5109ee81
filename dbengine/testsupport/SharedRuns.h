#pragma once
// What the tests of several processes on one table share: workers in processes of their own that
// start together, and the look at the table afterwards through every order.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/file/FileList.h"
#include "dbengine/session/DataSession.h"
#include "framework/core/Seams.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbengine::testsupport {

// In a worker: a session and file list of its own, as another process has, whose lock waits
// really wait, on the folder D:\.
inline TDataDirectory* ChildDatabase() {
    framework::SetSleepHandler({});
    FreeEngineFileList();
    CreateEngineFileList();
    auto* session = new TDataSession(false);
    return session->OpenDataDirectory("D:\\", "D:\\", false);
}

// In a worker: a line of what it met, on the report's pipe.
inline void Say(int fd, const std::string& text) {
    const std::string line = text + "\n";
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
}

// Everything the workers said on the report's pipe, read to its end (every writer gone); the
// pipe is closed.
inline std::string ReadReport(int fd) {
    std::string report;
    char chunk[512];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) report.append(chunk, static_cast<size_t>(n));
    close(fd);
    return report;
}

// The start of the workers: each says it is ready (its table open) and waits for the word to go,
// which comes once every one is (or when the test gives up waiting: pipes closed).
struct TWorkersStart {
    int Ready[2] = {-1, -1};
    int Go[2] = {-1, -1};
    void Wait() const {
        char byte = 1;
        ssize_t ignored = write(Ready[1], &byte, 1);
        ignored = read(Go[0], &byte, 1);
        (void)ignored;
    }
};

// Runs worker(w, fd, start) for w = 0 .. workers - 1, each in a process of its own, started
// together once all have called start.Wait(), each saying on fd what it met; every one must end
// with 0. What they said is kept as the test's property "report".
inline void RunStartedWorkers(int workers, const std::function<int(int, int, const TWorkersStart&)>& worker) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    TWorkersStart start;
    ASSERT_EQ(pipe(start.Ready), 0);
    ASSERT_EQ(pipe(start.Go), 0);
    std::vector<std::unique_ptr<platform::testsupport::TChildProcess>> children;
    for (int w = 0; w < workers; ++w)
        children.push_back(std::make_unique<platform::testsupport::TChildProcess>([&, w] {
            close(fds[0]);
            close(start.Ready[0]);
            close(start.Go[1]);
            return worker(w, fds[1], start);
        }));
    close(fds[1]);
    close(start.Ready[1]);
    close(start.Go[0]);
    // Every worker ready within two minutes, however loaded the machine; then all go at once.
    int ready = 0;
    pollfd waiting{start.Ready[0], POLLIN, 0};
    char byte;
    while (ready < workers && poll(&waiting, 1, 120000) == 1 && read(start.Ready[0], &byte, 1) == 1) ++ready;
    EXPECT_EQ(ready, workers) << "workers ready to start";
    // A worker that ended before the start has closed its end of the pipe: the word to go then
    // reaches no one, and fails with EPIPE rather than ending the test with SIGPIPE.
    const std::string go(static_cast<size_t>(workers), 'g');
    struct sigaction ignore = {};
    struct sigaction previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    const ssize_t written = write(start.Go[1], go.data(), go.size());
    sigaction(SIGPIPE, &previous, nullptr);
    if (ready == workers) {
        EXPECT_EQ(written, static_cast<ssize_t>(go.size()));
    }
    close(start.Go[1]);
    close(start.Ready[0]);
    std::vector<int> results;
    for (auto& child : children) results.push_back(child->Wait());
    const std::string report = ReadReport(fds[0]);
    for (size_t w = 0; w < results.size(); ++w) EXPECT_EQ(results[w], 0) << "worker " << w << "\n" << report;
    ::testing::Test::RecordProperty("report", report);
}

// Walks the table in each of the orders: every one lists as many records as the table counts,
// and none of them is torn (`torn` says what is wrong with a record, or nothing).
inline void ExpectEveryOrderWhole(TDataDirectory* database, const std::string& table,
                                  std::initializer_list<uint8_t> orders,
                                  const std::function<std::string(TDataCursor&, std::vector<uint8_t>&)>& torn) {
    TDataCursor c(database);
    c.SetTableName(table);
    c.OpenCursor();
    std::vector<uint8_t> b(c.GetRecordSize());
    std::vector<int32_t> counts;
    std::string shown;
    for (uint8_t order : orders) {
        c.SetIndexNumber(order);
        c.SetToBegin();
        int32_t walked = 0;
        while (c.GetNextRecord(b.data()) == 0) {
            ++walked;
            shown += torn(c, b);
        }
        counts.push_back(walked);
    }
    EXPECT_EQ(shown, "");
    EXPECT_EQ(counts, std::vector<int32_t>(orders.size(), c.GetRecordCount()));
    c.CloseCursor(false);
}

}  // namespace dbengine::testsupport
