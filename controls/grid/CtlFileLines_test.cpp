// The file viewer's lines: counting, line ends, long lines, open errors, reading on demand and the
// size of the line index on large files.
#include "controls/grid/CtlFileLines.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "framework/core/Exception.h"

namespace grid {
namespace {

namespace fs = std::filesystem;

class FileLinesTest : public ::testing::Test {
protected:
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    fs::path Dir = fs::temp_directory_path() / ("grid-lines-" + std::to_string(getpid()));
    void SetUp() override { fs::create_directories(Dir); }
    void TearDown() override { fs::remove_all(Dir); }
    std::string Write(const std::string& Name, const std::string& Data) {
        const fs::path p = Dir / Name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out.
        std::ofstream(p, std::ios::binary) << Data;
        return p.string();
    }
    static std::vector<std::string> All(TCtlFileLines& L) {
        std::vector<std::string> v;
        // Going upwards lets a line start from the cached end of the one before it, so this covers
        // the sequential path and not the checkpoints.
        for (int i = 0; i < L.Count(); ++i) v.push_back(L.Line(i));
        return v;
    }
};

TEST_F(FileLinesTest, LinesAsTheFileHoldsThem) {
    struct Case {
        const char* data;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {""}},
        {"a\r\nb\r\n", {"a", "b", ""}},
        {"a\nb", {"a", "b", ""}},
        {"x\ry\n", {"x\ry", ""}},  // a lone CR stays
        {"\n\n", {"", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        TCtlFileLines lines(Write("t.txt", c.data));
        EXPECT_EQ(All(lines), c.lines);
    }
    // A NUL is kept as a character.
    TCtlFileLines nul(Write("nul.txt", std::string("a\0b\n", 4)));
    // The explicit lengths keep the literals from ending at their NUL.
    EXPECT_EQ(nul.Line(0), std::string("a\0b", 3));
    // Out of range: empty.
    EXPECT_EQ(nul.Line(-1), "");
    EXPECT_EQ(nul.Line(99), "");
}

TEST_F(FileLinesTest, LongLinesKeepTheirFirst1023Characters) {
    std::string data(1500, 'x');
    data += "\r\nnext\n";
    TCtlFileLines lines(Write("long.txt", data));
    // The long line, "next" and the closing empty line make three.
    ASSERT_EQ(lines.Count(), 3);
    EXPECT_EQ(lines.Line(0), std::string(1023, 'x'));
    // Reading "next" correctly shows that the 477 characters cut from the long line were skipped
    // and not taken for a line of their own.
    EXPECT_EQ(lines.Line(1), "next");
}

// A file of UTF-8 text shows its characters as the program's code page holds them; any other file
// shows its bytes. The check covers the whole file, not only what the first read brings.
TEST_F(FileLinesTest, Utf8TextComesInTheProgramsCodePage) {
    // Blocks are 65536 bytes, so the stray byte behind this text lies in the second one and the
    // encoding check has to carry on past the first.
    const std::string farAway(70000, 'a');  // past the first block the counting pass reads
    struct Case {
        const char* what;
        std::string data;
        bool utf8;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"UTF-8 text",
         "\xC3\x9Cn\xC3\xAF\r\nc\xC3\xB6"
         "d\xC3\xA9\n",
         true,
         {"\xDCn\xEF",
          "c\xF6"
          "d\xE9",
          ""}},
        {"a byte order mark is no text", "\xEF\xBB\xBF\xE2\x82\xAC 5\n", true, {"\x80 5", ""}},
        {"a character the code page lacks", "\xE2\x86\x92x\n", true, {"?x", ""}},
        {"Windows-1252 bytes", "\xDCn\xEF\r\n", false, {"\xDCn\xEF", ""}},
        {"plain ASCII", "abc\n", false, {"abc", ""}},
        {"UTF-8 up front, a stray byte far behind",
         "\xC3\xA9\n" + farAway + "\xE9\n",
         false,
         {"\xC3\xA9", farAway.substr(0, CtlViewerMaxLineLength), ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TCtlFileLines lines(Write("u.txt", c.data));
        EXPECT_EQ(lines.Utf8(), c.utf8);
        EXPECT_EQ(All(lines), c.lines);
    }
    // A long line keeps its first 1023 characters, not its first 1023 bytes.
    std::string wide;
    // These 1500 characters take 3000 bytes, which fit the 4092 bytes kept of a UTF-8 line; the
    // cut to 1023 happens after the conversion.
    for (int i = 0; i < 1500; ++i) wide += "\xC3\xA9";
    TCtlFileLines lines(Write("wide.txt", wide + "\nnext\n"));
    ASSERT_EQ(lines.Count(), 3);
    EXPECT_EQ(lines.Line(0), std::string(1023, '\xE9'));
    EXPECT_EQ(lines.Line(1), "next");
}

TEST_F(FileLinesTest, OpenErrors) {
    struct Case {
        std::string name;
        int code;
        const char* text;
    };
    const std::string held = Write("held.txt", "data\n");
    // This handle has write access, which conflicts with the deny-write sharing the viewer asks
    // for, so the third case fails although the file exists. Its code has no message of its own
    // and shows the general text with the number filled in.
    platform::HANDLE writer = platform::CreateFile(held, platform::GENERIC_READ | platform::GENERIC_WRITE,
                                                   platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                                                   platform::OPEN_EXISTING, 0);
    ASSERT_NE(writer, platform::INVALID_HANDLE_VALUE);
    const Case cases[] = {
        {(Dir / "missing.txt").string(), 2, "Viewer: file not found"},
        {(Dir / "no" / "such.txt").string(), 3, "Viewer: path not found or invalid file name"},
        {held, 32, "Viewer triggered I/O error 32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            TCtlFileLines lines(c.name);
            ADD_FAILURE() << "opened";
        } catch (const framework::EInOutError& e) {
            EXPECT_EQ(e.ErrorCode, c.code);
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    platform::CloseHandle(writer);
    // With the writer closed the same file opens, so the failure above came from the sharing
    // conflict.
    EXPECT_NO_THROW(TCtlFileLines{held});
}

TEST_F(FileLinesTest, LinesAreReadOnDemandInAnyOrder) {
    std::string data;
    // Line i holds the number i + 1, so the expected text follows from the index.
    for (int i = 0; i < 70000; ++i) data += std::to_string(i + 1) + "\n";
    TCtlFileLines lines(Write("seq.txt", data));
    ASSERT_EQ(lines.Count(), 70001);
    for (int i : {69999, 0, 256, 255, 12345, 12346, 12344, 69998, 70000, 511, 512})
        EXPECT_EQ(lines.Line(i), i == 70000 ? "" : std::to_string(i + 1)) << i;
    // Every line in order, well past the cache.
    for (int i = 0; i < 70000; i += 7) ASSERT_EQ(lines.Line(i), std::to_string(i + 1));
}

TEST_F(FileLinesTest, AFileThatShrinksReadsMissingLinesAsEmpty) {
    const std::string name = Write("shrink.txt", "one\ntwo\nthree\n");
    TCtlFileLines lines(name);
    ASSERT_EQ(lines.Count(), 4);
    fs::resize_file(name, 4);
    EXPECT_EQ(lines.Line(0), "one");
    EXPECT_EQ(lines.Line(2), "");
}

long ResidentKb() {
    std::ifstream f("/proc/self/statm");
    long size = 0, resident = 0;
    f >> size >> resident;
    // The second field of statm is the resident size in pages, converted here to KB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST_F(FileLinesTest, LargeFilesAreNotHeldInMemory) {
    // 2 GiB of NULs on one line (a sparse file).
    const fs::path big = Dir / "sparse.bin";
    std::ofstream(big, std::ios::binary).close();
    // Growing the empty file this way writes no data, and the size lies just past the range of a
    // signed 32-bit offset.
    fs::resize_file(big, 2ull << 30);
    // Taken before the file is opened, so the check below measures growth, with a limit of 32 MB
    // for a 2 GiB file.
    const long before = ResidentKb();
    {
        TCtlFileLines lines(big.string());
        EXPECT_EQ(lines.Count(), 2);
        EXPECT_EQ(lines.Line(0), std::string(1023, '\0'));
        EXPECT_EQ(lines.Line(1), "");
        EXPECT_LT(ResidentKb() - before, 32 * 1024);
    }
    fs::remove(big);
    // 10 million short lines: the index stays under 1 MB.
    const fs::path many = Dir / "many.txt";
    {
        std::ofstream f(many, std::ios::binary);
        std::string block;
        for (int i = 0; i < 100000; ++i) block += "ab\n";
        for (int i = 0; i < 100; ++i) f << block;
    }
    TCtlFileLines lines(many.string());
    EXPECT_EQ(lines.Count(), 10000001);
    // One offset per 256 lines makes 39063 entries of 8 bytes, about 312 KB.
    EXPECT_LT(lines.IndexBytes(), 1u << 20);
    EXPECT_EQ(lines.Line(9999999), "ab");
    EXPECT_EQ(lines.Line(5000000), "ab");
}

}  // namespace
}  // namespace grid
