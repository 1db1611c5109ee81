#pragma once
// A fixture for statements killed in a child process before the n-th change to a file (write,
// rename, delete, set end of file): how many changes a statement makes, and whether the child
// was killed at the given one.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "dbsql/testsupport/SqlTableTest.h"
#include "platform/Files.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbsql {

class KilledSqlTest : public SqlTableTest {
protected:
    static bool Changes(platform::TFileOperation op) {
        using Op = platform::TFileOperation;
        return op == Op::Write || op == Op::Rename || op == Op::Delete || op == Op::SetEndOfFile;
    }

    // The changes to files the statement makes when it runs here to its end.
    int CountChanges(const std::string& sql) {
        int changes = 0;
        platform::TScopedFileFault trace(
            [&](platform::TFileOperation op, const std::string&, int64_t, uint32_t) {
                if (Changes(op)) ++changes;
                return platform::TFileFault{};
            });
        Execute(sql);
        return changes;
    }

    // Runs the statement in a child killed before its n-th change; true when the kill came, false
    // when the statement ended first (a failure of the statement fails the test).
    bool KilledAt(int n, const std::string& sql) {
        const int status = platform::testsupport::RunInChildProcess([&] {
            int changes = 0;
            platform::SetFileFaultHook(
                [&changes, n](platform::TFileOperation op, const std::string&, int64_t, uint32_t) {
                    if (Changes(op) && ++changes == n) kill(getpid(), SIGKILL);
                    return platform::TFileFault{};
                });
            try {
                Execute(sql);
            } catch (...) {
                return 1;
            }
            return 0;
        });
        EXPECT_TRUE(status == -1 || status == 0) << "the statement failed: " << status;
        return status == -1;
    }
};

}  // namespace dbsql
