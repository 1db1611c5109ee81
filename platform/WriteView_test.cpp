// The write view of WriteFileInPlace: a write through it keeps every byte whatever another handle
// did to the file's length since the writer last looked, and a handle that wrote through it holds
// nothing of its file once closed.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/TestDrives.h"

namespace platform {
namespace {

using testsupport::ChildResult;
using testsupport::ReadNativeFile;
using testsupport::RunInChildProcess;
using testsupport::TScopedDrives;
using testsupport::TTempFolder;

constexpr uint32_t RW = GENERIC_READ | GENERIC_WRITE;
constexpr uint32_t SRW = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr int64_t Page = 4096;

class WriteViewTest : public ::testing::Test {
protected:
    TTempFolder Root;
    TScopedDrives Drives{"C=" + Root.Path()};

    // Writes the bytes in place at `at` as often as it takes a page to go through the view (a
    // view made for it, seen by WriteViewsMade), holding the file at `inside`.
    static void WriteUntilViewed(HANDLE h, int64_t at, const std::string& bytes, int64_t inside) {
        const uint64_t before = WriteViewsMade();
        for (int k = 0; k < 6; ++k) {
            uint32_t put = 0;
            ASSERT_TRUE(
                WriteFileInPlace(h, at, bytes.data(), static_cast<uint32_t>(bytes.size()), inside, &put));
            ASSERT_EQ(put, bytes.size());
        }
        ASSERT_GT(WriteViewsMade(), before) << "no view was made";
    }
};

// Another handle cuts the file inside the page the writer writes (below its bytes), on the
// page's start, or below the page, after the writer's view has written there: the next write in
// place, made with the length the writer held, keeps every byte as a write call would (the file
// grown to the write's end, zeros between the cut and it).
TEST_F(WriteViewTest, AWriteAfterAnotherHandlesCutKeepsEveryByte) {
    constexpr int64_t Size = 5 * Page;
    constexpr int64_t At = 2 * Page + 1000;
    const struct {
        const char* Name;
        int64_t Cut;
    } cases[] = {{"inside the page, below the write", 2 * Page + 500},
                 {"on the page's start", 2 * Page},
                 {"below the page", Page + 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const HANDLE h = CreateFile("C:\\CUT.BIN", RW, SRW, CREATE_ALWAYS, 0);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        const std::string start(static_cast<size_t>(Size), 'a');
        uint32_t put = 0;
        ASSERT_TRUE(WriteFileAt(h, 0, start.data(), static_cast<uint32_t>(Size), &put));
        ASSERT_NO_FATAL_FAILURE(WriteUntilViewed(h, At, "before the cut", Size));
        const HANDLE other = CreateFile("C:\\CUT.BIN", RW, SRW, OPEN_EXISTING, 0);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(SetFilePointerEx(other, c.Cut, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(other));
        const std::string bytes = "written after the cut";
        put = 0;
        ASSERT_TRUE(WriteFileInPlace(h, At, bytes.data(), static_cast<uint32_t>(bytes.size()), Size, &put));
        EXPECT_EQ(put, bytes.size());
        std::string expected = start.substr(0, static_cast<size_t>(c.Cut));
        expected.resize(static_cast<size_t>(At), '\0');
        expected += bytes;
        const std::string native = NativePathOfHandle(h);
        CloseHandle(other);
        CloseHandle(h);
        const std::string stored = ReadNativeFile(native);
        EXPECT_EQ(stored.size(), expected.size());
        EXPECT_TRUE(stored == expected) << "bytes differ";
    }
}

// A delete-on-close file written through a view is gone at its close; a file written through a
// view by a handle that held it alone and locked a range is free at once to another process, which
// opens it alone and locks the range.
TEST_F(WriteViewTest, AClosedHandleThatWroteThroughAViewHoldsNothing) {
    constexpr int64_t Size = 4 * Page;
    const std::string start(static_cast<size_t>(Size), 'a');
    uint32_t put = 0;
    {
        const HANDLE h = CreateFile("C:\\GOING.BIN", RW, SRW, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        const std::string native = NativePathOfHandle(h);
        ASSERT_TRUE(WriteFileAt(h, 0, start.data(), static_cast<uint32_t>(Size), &put));
        ASSERT_NO_FATAL_FAILURE(WriteUntilViewed(h, 100, "through the view", Size));
        ASSERT_TRUE(CloseHandle(h));
        struct stat st {};
        EXPECT_NE(stat(native.c_str(), &st), 0) << "the delete-on-close file is still there";
    }
    {
        const HANDLE h = CreateFile("C:\\HELD.BIN", RW, 0, CREATE_NEW, 0);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(WriteFileAt(h, 0, start.data(), static_cast<uint32_t>(Size), &put));
        ASSERT_TRUE(LockFile(h, uint64_t{0}, uint64_t{100}));
        ASSERT_NO_FATAL_FAILURE(WriteUntilViewed(h, 100, "through the view", Size));
        ASSERT_TRUE(CloseHandle(h));
        EXPECT_EQ(RunInChildProcess([] {
                      const HANDLE other = CreateFile("C:\\HELD.BIN", RW, 0, OPEN_EXISTING, 0);
                      if (other == INVALID_HANDLE_VALUE) return 100 + ChildResult(false) % 100;
                      const bool locked = LockFile(other, uint64_t{0}, uint64_t{100});
                      return locked ? 0 : 200 + ChildResult(false) % 50;
                  }),
                  0)
            << "100 + error: the open alone refused; 200 + error: the lock refused";
    }
}

}  // namespace
}  // namespace platform
