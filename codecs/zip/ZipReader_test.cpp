#include "codecs/zip/ZipReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <vector>

#include "codecs/deflate/Checksum.h"
#include "codecs/testsupport/TestFiles.h"
#include "codecs/zip/ZipDecoders.h"
#include "framework/core/DateTime.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace codecs {
namespace {

using testing::TempDir;
using testing::Win;

// What `zipinfo -v` says of each entry.
struct InfoEntry {
    std::string Name;
    std::string DosDate;  // "2024 May 12 22:08:04"
    int64_t Size = 0;
    int64_t Attributes = 0;
    std::string Comment;
};

std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

std::vector<InfoEntry> ZipInfo(const std::string& zip, std::string& archiveComment) {
    std::istringstream in(Capture("zipinfo -v '" + zip + "' 2>/dev/null"));
    std::vector<InfoEntry> entries;
    std::string line;
    bool inComment = false, inArchiveComment = false;
    std::string comment;
    auto after = [](const std::string& l) {
        size_t colon = l.find(':');
        size_t start = l.find_first_not_of(' ', colon + 1);
        return start == std::string::npos ? std::string() : l.substr(start);
    };
    while (std::getline(in, line)) {
        if (line.find("zipfile comment begins") != std::string::npos) {
            inArchiveComment = true;
            comment.clear();
            continue;
        }
        if (line.find("zipfile comment ends") != std::string::npos) {
            inArchiveComment = false;
            archiveComment = comment;
            continue;
        }
        if (line.find("file comment begins") != std::string::npos) {
            inComment = true;
            comment.clear();
            continue;
        }
        if (line.find("file comment ends") != std::string::npos) {
            inComment = false;
            entries.back().Comment = comment;
            continue;
        }
        if (inComment || inArchiveComment) {
            comment += (comment.empty() ? "" : "\n") + line;
            continue;
        }
        if (line.rfind("Central directory entry #", 0) == 0) {
            std::getline(in, line);  // dashes
            // Blank lines, and the note on bytes between entries, come before the name.
            while (std::getline(in, line) && (line.find_first_not_of(' ') == std::string::npos ||
                                              line.find("There are an extra ") != std::string::npos)) {
            }
            entries.push_back({});
            entries.back().Name = line.substr(line.find_first_not_of(' '));
        } else if (line.find("file last modified on (DOS date/time):") != std::string::npos) {
            entries.back().DosDate = after(line);
        } else if (line.find("  uncompressed size:") != std::string::npos) {
            entries.back().Size = std::stoll(after(line));
        } else if (line.find("Unix file attributes (") != std::string::npos) {
            entries.back().Attributes |= std::stoll(line.substr(line.find('(') + 1), nullptr, 8) << 16;
        } else if (line.find("MS-DOS file attributes (") != std::string::npos) {
            entries.back().Attributes |= std::stoll(line.substr(line.find('(') + 1), nullptr, 16);
        }
    }
    return entries;
}

std::string DosText(framework::TDateTime t) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    uint16_t y, m, d, h, mi, s, ms;
    framework::DecodeDate(t, y, m, d);
    framework::DecodeTime(t, h, mi, s, ms);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d %s %d %02d:%02d:%02d", y, kMonths[m - 1], d, h, mi, s);
    return buf;
}

// zip stores comment lines ending in CR LF; zipinfo shows them with LF.
std::string WithoutCR(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

void ExpectSameAsZipInfo(const std::string& zip) {
    std::string archiveComment;
    std::vector<InfoEntry> info = ZipInfo(zip, archiveComment);
    TZipReader reader(nullptr);
    reader.SetZipName(Win(zip));
    reader.ReadZip();
    ASSERT_EQ(reader.Count(), static_cast<int>(info.size())) << zip;
    for (int i = 0; i < reader.Count(); ++i) {
        std::string name = info[size_t(i)].Name;
        for (char& c : name)
            if (c == '/') c = '\\';
        EXPECT_EQ(reader.GetFullName(i), name);
        EXPECT_EQ(reader.GetUnCompressedSize(i), info[size_t(i)].Size) << name;
        EXPECT_EQ(DosText(reader.GetDateTime(i)), info[size_t(i)].DosDate) << name;
        EXPECT_EQ(reader.GetExternalFileAttributes(i), static_cast<int32_t>(info[size_t(i)].Attributes))
            << name;
        EXPECT_EQ(WithoutCR(reader.GetFileComment(i)), info[size_t(i)].Comment) << name;
    }
    EXPECT_EQ(WithoutCR(reader.GetZipComment()), archiveComment);
}

class ZipReaderFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::ToolAvailable("zip") || !testing::ToolAvailable("zipinfo"))
            GTEST_SKIP() << "zip is not installed";
        std::filesystem::create_directories(Dir.Path() / "src" / "docs" / "deep");
        testing::WriteFile(Dir / "src/a.txt", testing::TextLike(5000, 1));
        testing::WriteFile(Dir / "src/docs/readme.txt", "read me\r\n");
        testing::WriteFile(Dir / "src/docs/deep/data.bin", testing::RandomBytes(3000, 2));
        testing::WriteFile(Dir / "src/empty.txt", "");
        // Fixed dates make the DOS stamps independent of today.
        testing::Run(
            "touch -d '2019-03-04 05:06:08' a.txt docs/readme.txt && touch -d '2001-02-03 04:05:06' "
            "docs/deep/data.bin",
            Dir.Path() / "src");
    }
    TempDir Dir;
};

TEST_F(ZipReaderFiles, DirectoryEqualsZipInfo) {
    const char* commands[] = {
        "zip -q -0 ../stored.zip a.txt empty.txt",
        "zip -q -9 ../best.zip a.txt docs/readme.txt",
        "zip -q -r ../tree.zip .",
        "zip -q -k ../dos.zip a.txt docs/readme.txt",
        "zip -q -r ../commented.zip a.txt docs && printf 'first comment\\nsecond\\n' | zip -q -c "
        "../commented.zip a.txt docs/readme.txt && printf 'The archive comment\\nline two\\n' | zip -q -z "
        "../commented.zip",
    };
    for (const char* c : commands) ASSERT_EQ(testing::Run(c, Dir.Path() / "src"), 0) << c;
    for (const char* z : {"stored.zip", "best.zip", "tree.zip", "dos.zip", "commented.zip"}) {
        SCOPED_TRACE(z);
        ExpectSameAsZipInfo(Dir / z);
    }
    TZipReader reader(nullptr);
    reader.SetZipName(Win(Dir / "commented.zip"));
    reader.ReadZip();
    EXPECT_EQ(reader.GetZipComment(), "The archive comment\r\nline two");
    std::string comments;
    for (int i = 0; i < reader.Count(); ++i) comments += reader.GetFileComment(i) + "|";
    EXPECT_NE(comments.find("first comment|"), std::string::npos) << comments;
    EXPECT_NE(comments.find("second|"), std::string::npos) << comments;
    EXPECT_EQ(reader.GetFullName(2), "docs\\readme.txt");
    EXPECT_EQ(reader.GetFilename(2), "readme.txt");
    EXPECT_EQ(reader.Entry(2).Directory(), "docs\\");
    try {
        reader.GetFilename(7);
        ADD_FAILURE();
    } catch (const framework::EListError& e) {
        EXPECT_EQ(e.Message, "Index 7 is out of range");
    }
}

TEST_F(ZipReaderFiles, EmptyShortAndForeignFiles) {
    testing::WriteFile(Dir / "zero.zip", "");
    testing::WriteFile(Dir / "short.zip", "PK\x05\x06short");
    testing::WriteFile(Dir / "text.zip", testing::TextLike(3000, 5));
    TZipReader reader(nullptr);
    reader.SetZipName(Win(Dir / "zero.zip"));
    reader.ReadZip();
    EXPECT_EQ(reader.Count(), 0);
    EXPECT_EQ(reader.GetZipComment(), "");
    for (const char* name : {"short.zip", "text.zip"}) {
        TZipReader r(nullptr);
        r.SetZipName(Win(Dir / name));
        r.ReadZip();  // no end record: an empty directory, no exception
        EXPECT_EQ(r.Count(), 0) << name;
        TZipReader notZip(nullptr);
        notZip.IncompleteZipMode = izAssumeNotAZip;
        notZip.SetZipName(Win(Dir / name));
        try {
            notZip.ReadZip();
            ADD_FAILURE() << name;
        } catch (const ENotAZipFile& e) {
            EXPECT_EQ(e.Message, "Not a valid zip file!");
        }
        EXPECT_EQ(notZip.ZipName(), "");  // the reader was cleared
        TZipReader bad(nullptr);
        bad.IncompleteZipMode = izAssumeBad;
        bad.SetZipName(Win(Dir / name));
        try {
            bad.ReadZip();
            ADD_FAILURE() << name;
        } catch (const EBadZipFile& e) {
            EXPECT_EQ(e.Message, "Not a valid zip file!");
        }
    }
    // A later extraction reports the missing end record.
    TZipReader r(nullptr);
    r.SetZipName(Win(Dir / "text.zip"));
    r.FilesList()->Add("*");
    try {
        r.UnZip();
        ADD_FAILURE();
    } catch (const EIncompleteZip& e) {
        EXPECT_EQ(e.Message, "Incomplete Zip File");
    }
    EXPECT_EQ(r.FilesList()->Count(), 1);
}

// An archive whose end record is lost reads its directory from the ".zfc" copy beside it, found by
// its very name (with the extension in either case) and by no other spelling.
TEST_F(ZipReaderFiles, DirectoryFileBesideTheArchiveStandsInForALostEndRecord) {
    ASSERT_EQ(testing::Run("zip -q ../whole.zip a.txt docs/readme.txt", Dir.Path() / "src"), 0);
    const std::string whole = testing::ReadFile(Dir / "whole.zip");
    const size_t central = whole.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    // The copy of the directory: its central headers, then the end record, its offset 0.
    std::string copy = whole.substr(central);
    for (int i = 0; i < 4; ++i) copy[copy.size() - 6 + i] = 0;
    const std::string cut = whole.substr(0, central);
    const struct {
        const char* Archive;
        const char* Copy;
        int Count;
    } cases[] = {{"one.zip", "one.zfc", 2},
                 {"TWO.ZIP", "TWO.ZFC", 2},
                 {"three.zip", "three.ZFC", 2},
                 {"four.zip", "four.Zfc", 0},
                 {"five.zip", "FIVE.zfc", 0}};
    for (const auto& c : cases) {
        testing::WriteFile(Dir / c.Archive, cut);
        testing::WriteFile(Dir / c.Copy, copy);
        TZipReader reader(nullptr);
        reader.SetZipName(Win(Dir / c.Archive));
        reader.ReadZip();
        ASSERT_EQ(reader.Count(), c.Count) << c.Archive;
        if (c.Count) {
            EXPECT_EQ(reader.GetFullName(1), "docs\\readme.txt") << c.Archive;
        }
    }
}

// A ".zfc" beside an archive without its end record stands in for the directory only where the
// archive bears every record out: a local header under the same name where the record says, with
// the same CRC and sizes. Another archive's copy (other members, sizes and comments, or the same
// first member and others after it), an older version's, one whose first record points where the
// archive holds no such header, and one damaged after its first record leave the archive read as
// damaged, as without a copy, and the copy's archive comment is not taken (nor read from the
// archive at the copy's offset). A copy's local headers are looked for in the archive, not in the
// copy however long it is.
TEST_F(ZipReaderFiles, ADirectoryFileServesOnlyTheArchiveItMeets) {
    ASSERT_EQ(testing::Run(
                  "zip -q ../whole.zip a.txt docs/readme.txt && zip -q -r ../other.zip empty.txt docs a.txt "
                  "&& printf 'other note\\n' | zip -q -c ../other.zip empty.txt && zip -q ../same-first.zip "
                  "a.txt empty.txt && cp a.txt ../a.keep && printf 'an older text' > a.txt && touch -d "
                  "'2019-03-04 05:06:08' a.txt && zip -q ../older.zip a.txt && cp ../a.keep a.txt",
                  Dir.Path() / "src"),
              0);
    // The central headers of an archive, then its end record (the directory at offset 0) and a
    // comment of the copy's own.
    const std::string note = "the copy's own note";
    auto directoryCopy = [&](const std::string& zip) {
        const size_t central = zip.find("PK\x01\x02");
        std::string copy = zip.substr(central);
        const size_t end = copy.rfind("PK\x05\x06");
        for (int i = 0; i < 4; ++i) copy[end + 16 + i] = 0;
        copy.resize(end + 20);
        Put16(copy, uint32_t(note.size()));
        return copy + note;
    };
    const std::string whole = testing::ReadFile(Dir / "whole.zip");
    const std::string cut = whole.substr(0, whole.find("PK\x01\x02"));
    const std::string own = directoryCopy(whole);
    const std::string other = directoryCopy(testing::ReadFile(Dir / "other.zip"));
    const std::string sameFirst = directoryCopy(testing::ReadFile(Dir / "same-first.zip"));
    const std::string older = directoryCopy(testing::ReadFile(Dir / "older.zip"));
    // The members as listed, then the archive comment.
    auto listing = [&](const std::string& name, int64_t* copyBytesRead = nullptr) {
        int64_t bytes = 0;
        platform::TScopedFileFault counted(
            [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t count) {
                if (op == platform::TFileOperation::Read && path.ends_with(".zfc")) bytes += count;
                return platform::TFileFault{};
            });
        TZipReader reader(nullptr);
        reader.IncompleteZipMode = izAssumeBad;
        reader.SetZipName(Win(Dir / name));
        reader.ReadZip();
        std::vector<std::string> names;
        for (int i = 0; i < reader.Count(); ++i)
            names.push_back(reader.GetFullName(i) + " " + std::to_string(reader.Entry(i).UncompressedSize) +
                            " at " + std::to_string(reader.Entry(i).LocalHeaderOffset));
        names.push_back("comment: " + reader.GetZipComment());
        if (copyBytesRead != nullptr) *copyBytesRead = bytes;
        return names;
    };
    testing::WriteFile(Dir / "bare.zip", cut);
    const std::vector<std::string> damaged = listing("bare.zip");
    const std::string secondAt = std::to_string(cut.find("PK\x03\x04", 4));
    ASSERT_EQ(damaged, (std::vector<std::string>{"a.txt 5000 at 0", "docs\\readme.txt 9 at " + secondAt,
                                                 "comment: "}));
    testing::WriteFile(Dir / "own.zip", cut);
    testing::WriteFile(Dir / "own.zfc", own);
    std::vector<std::string> withNote = damaged;
    withNote.back() += note;
    EXPECT_EQ(listing("own.zip"), withNote) << "the archive's own copy";
    // The first record's local header offset moved into the first member's data.
    std::string moved = own;
    moved[42] = 7;
    // Past the first record, a central header broken; and the same, then four megabytes and bytes
    // that look like a local header of a member the archive does not hold.
    std::string broken = own;
    const size_t second = broken.find("PK\x01\x02", 4);
    broken[second + 2] = 'X';
    std::string brokenLong = broken;
    std::string fake = std::string("PK\x03\x04\x14\x00", 6) + std::string(20, '\0') +
                       std::string("\x08\x00\x00\x00", 4) + "FAKE.TXT";
    const std::string filler = std::string(size_t(4) << 20, 'f') + fake;
    const size_t brokenEnd = brokenLong.rfind("PK\x05\x06");
    brokenLong.insert(brokenEnd, filler);
    const struct {
        const char* What;
        const std::string& Copy;
    } cases[] = {{"another archive's copy", other},
                 {"another archive's copy beginning with the same member", sameFirst},
                 {"an older version's copy (its first member of other bytes, under the same name)", older},
                 {"a first record that meets no header", moved},
                 {"a copy damaged after its first record", broken},
                 {"a long copy damaged after its first record", brokenLong}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        testing::WriteFile(Dir / "lost.zip", cut);
        testing::WriteFile(Dir / "lost.zfc", c.Copy);
        int64_t copyRead = 0;
        EXPECT_EQ(listing("lost.zip", &copyRead), damaged);
        EXPECT_LT(copyRead, 1 << 20) << "the copy was searched for local headers";
    }
}

// The comments of an archive whose directory comes from its ".zfc" copy are the copy's: read from
// that file at its own offsets, never from the archive at them (where other bytes lie), also for a
// part of a set. A comment that reaches past the end of the file holding it is not taken (it reads
// as empty and is marked refused), whichever file that is: nothing of a length the file cannot hold
// is read.
TEST_F(ZipReaderFiles, CommentsComeFromTheFileThatHoldsTheDirectory) {
    ASSERT_EQ(
        testing::Run("zip -q ../whole.zip a.txt docs/readme.txt && printf 'first note\\nsecond note\\n' | "
                     "zip -q -c ../whole.zip a.txt docs/readme.txt && printf 'The archive comment\\n' | "
                     "zip -q -z ../whole.zip",
                     Dir.Path() / "src"),
        0);
    const std::string whole = testing::ReadFile(Dir / "whole.zip");
    const size_t central = whole.find("PK\x01\x02");
    const size_t end = whole.rfind("PK\x05\x06");
    ASSERT_NE(central, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // The copy: the central headers, then the end record (offset 0) and the comment.
    std::string copy = whole.substr(central);
    const size_t copyEnd = end - central;
    for (int i = 0; i < 4; ++i) copy[copyEnd + 16 + i] = 0;
    const std::string cut = whole.substr(0, central);
    // The copy's end record saying this is the second disk of a set.
    std::string part = copy;
    part[copyEnd + 4] = 1;
    part[copyEnd + 6] = 1;
    // The last central header's comment length past the copy's end, and the archive comment's.
    const size_t second = copy.find("PK\x01\x02", 4);
    ASSERT_NE(second, std::string::npos);
    std::string longEntry = copy, longArchive = copy;
    longEntry[second + 32] = longEntry[second + 33] = '\xFF';
    longArchive[copyEnd + 20] = '\xFF';
    longArchive[copyEnd + 21] = '\x7F';
    struct Case {
        const char* What;
        const std::string& Copy;
        std::string First, Second, Archive;
        bool SecondRefused, ArchiveRefused;
    };
    const Case cases[] = {
        {"copy", copy, "first note", "second note", "The archive comment", false, false},
        {"part of a set", part, "first note", "second note", "The archive comment", false, false},
        {"entry comment too long", longEntry, "first note", "", "The archive comment", true, false},
        {"archive comment too long", longArchive, "first note", "second note", "", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // The archive itself stands long enough for every offset of the copy to land in its data.
        testing::WriteFile(Dir / "split.zip", cut + std::string(70000, 'Z'));
        testing::WriteFile(Dir / "split.zfc", c.Copy);
        TZipReader reader(nullptr);
        reader.SetZipName(Win(Dir / "split.zip"));
        reader.ReadZip();
        ASSERT_EQ(reader.Count(), 2);
        EXPECT_EQ(reader.GetFileComment(0), c.First);
        EXPECT_EQ(reader.GetFileComment(1), c.Second);
        EXPECT_EQ(reader.GetZipComment(), c.Archive);
        EXPECT_FALSE(reader.Entry(0).CommentRefused);
        EXPECT_EQ(reader.Entry(1).CommentRefused, c.SecondRefused);
        EXPECT_EQ(reader.EndCentral().CommentRefused, c.ArchiveRefused);
    }
    // In the archive itself: a comment length reaching past its end is refused the same way.
    std::string own = whole;
    own[central + second + 32] = own[central + second + 33] = '\xFF';
    own[end + 20] = '\xFF';
    own[end + 21] = '\x7F';
    testing::WriteFile(Dir / "own.zip", own);
    TZipReader reader(nullptr);
    reader.SetZipName(Win(Dir / "own.zip"));
    reader.ReadZip();
    ASSERT_EQ(reader.Count(), 2);
    EXPECT_EQ(reader.GetFileComment(0), "first note");
    EXPECT_EQ(reader.GetFileComment(1), "");
    EXPECT_TRUE(reader.Entry(1).CommentRefused);
    EXPECT_EQ(reader.GetZipComment(), "");
    EXPECT_TRUE(reader.EndCentral().CommentRefused);
}

TEST_F(ZipReaderFiles, SignatureInsideTheCommentDoesNotFoolTheEndRecordSearch) {
    ASSERT_EQ(testing::Run("zip -q ../c.zip a.txt", Dir.Path() / "src"), 0);
    // An archive comment that holds a complete but false end record.
    std::string fake = std::string("PK\x05\x06", 4) + std::string(18, '\x01');
    testing::WriteFile(Dir / "comment.txt", "before" + fake + "after");
    ASSERT_EQ(testing::Run("zip -q -z c.zip < comment.txt", Dir.Path()), 0);
    TZipReader reader(nullptr);
    reader.SetZipName(Win(Dir / "c.zip"));
    reader.ReadZip();
    EXPECT_EQ(reader.Count(), 1);
    EXPECT_EQ(reader.GetZipComment().substr(0, 6 + fake.size() + 5), "before" + fake + "after");
    // Bytes appended behind an archive leave the nearest record in charge.
    ASSERT_EQ(testing::Run("zip -q ../d.zip a.txt", Dir.Path() / "src"), 0);
    std::string zip = testing::ReadFile(Dir / "d.zip");
    testing::WriteFile(Dir / "tail.zip", zip + "junk");
    TZipReader tail(nullptr);
    tail.SetZipName(Win(Dir / "tail.zip"));
    tail.ReadZip();
    EXPECT_EQ(tail.Count(), 1);
}

TEST_F(ZipReaderFiles, SortOrders) {
    testing::WriteFile(Dir / "src/b.txt", std::string(100, 'b'));
    testing::WriteFile(Dir / "src/c.txt", testing::RandomBytes(100, 3));
    testing::WriteFile(Dir / "src/A.TXT2", std::string(100, 'a'));
    testing::Run("touch -d '2010-01-01 10:00:00' b.txt && touch -d '2015-01-01 10:00:00' c.txt A.TXT2",
                 Dir.Path() / "src");
    ASSERT_EQ(testing::Run("zip -q -0 ../s.zip b.txt c.txt A.TXT2 a.txt", Dir.Path() / "src"), 0);
    TZipReader reader(nullptr);
    reader.SetZipName(Win(Dir / "s.zip"));
    reader.ReadZip();
    auto names = [&] {
        std::string s;
        for (int i = 0; i < reader.Count(); ++i) s += reader.GetFilename(i) + " ";
        return s;
    };
    EXPECT_EQ(names(), "b.txt c.txt A.TXT2 a.txt ");
    reader.SortMode = ByDate;  // applies at the next read only
    EXPECT_EQ(names(), "b.txt c.txt A.TXT2 a.txt ");
    reader.SortEntries(ByDate);  // newest first; equal dates keep their order
    EXPECT_EQ(names(), "a.txt c.txt A.TXT2 b.txt ");
    reader.SortEntries(ByCompressedSize);
    EXPECT_EQ(names(), "a.txt b.txt c.txt A.TXT2 ");
    reader.SortEntries(ByName);
    EXPECT_EQ(names(), "a.txt A.TXT2 b.txt c.txt ");
    reader.SortEntries(ByNone);
    EXPECT_EQ(names(), "b.txt c.txt A.TXT2 a.txt ");
    // The same name in another letter case keeps the directory.
    std::string upper = Win(Dir / "S.ZIP");
    upper.replace(0, upper.size() - 5, Win(Dir / "s.zip").substr(0, upper.size() - 5));
    reader.SetZipName(Win(Dir / "S.ZIP"));
    EXPECT_EQ(reader.Count(), 4);
}

TEST_F(ZipReaderFiles, SelfExtractorsReadWithAndWithoutOffsetFix) {
    if (!std::filesystem::exists("/usr/bin/unzipsfx")) GTEST_SKIP() << "unzipsfx is not installed";
    ASSERT_EQ(testing::Run("zip -q -r ../plain.zip a.txt docs", Dir.Path() / "src"), 0);
    ASSERT_EQ(
        testing::Run(
            "cat /usr/bin/unzipsfx plain.zip > raw.exe && cat /usr/bin/unzipsfx plain.zip > fixed.exe && "
            "zip -q -A fixed.exe",
            Dir.Path()),
        0);
    TZipReader fixed(nullptr);
    fixed.SetZipName(Win(Dir / "fixed.exe"));
    fixed.ReadZip();
    EXPECT_EQ(fixed.Count(), 5);
    EXPECT_NE(fixed.GetExternalFileAttributes(0), 0);
    TZipReader raw(nullptr);
    raw.SetZipName(Win(Dir / "raw.exe"));
    raw.ReadZip();
    ASSERT_EQ(raw.Count(), 5);  // found by the scan of the local headers
    // The central headers' local offsets count from the start of the ZIP data: moved by as much as
    // the directory itself, they find their entries, whose attributes and comments they give.
    for (int i = 0; i < raw.Count(); ++i) {
        EXPECT_EQ(raw.GetFullName(i), fixed.GetFullName(i));
        EXPECT_EQ(raw.GetExternalFileAttributes(i), fixed.GetExternalFileAttributes(i)) << raw.GetFullName(i);
        EXPECT_EQ(raw.GetFileComment(i), fixed.GetFileComment(i)) << raw.GetFullName(i);
    }
    EXPECT_NE(raw.GetExternalFileAttributes(0), 0);
}

TEST_F(ZipReaderFiles, Zip64EndRecordsAreFollowedOrRefusedClearly) {
    ASSERT_EQ(testing::Run("zip -q -fz ../z64.zip a.txt docs/readme.txt", Dir.Path() / "src"), 0);
    TZipReader reader(nullptr);
    reader.SetZipName(Win(Dir / "z64.zip"));
    reader.ReadZip();
    ASSERT_EQ(reader.Count(), 2);
    EXPECT_EQ(reader.GetFullName(1), "docs\\readme.txt");
    EXPECT_EQ(reader.GetUnCompressedSize(1), 9);
    TempDir out;
    reader.SetDestDir(Win(out.Path().string()));
    reader.DoAll = true;
    EXPECT_EQ(reader.UnZip(), 2);
    EXPECT_EQ(testing::ReadFile(out / "readme.txt"), "read me\r\n");
    // A Zip64 directory offset past the end of the file is damage: the entries are found from
    // their local headers.
    std::string zip = testing::ReadFile(Dir / "z64.zip");
    size_t record = zip.rfind(std::string("PK\x06\x06", 4));
    ASSERT_NE(record, std::string::npos);
    zip[record + 48 + 4] = 1;  // central directory offset + 2^32
    testing::WriteFile(Dir / "huge.zip", zip);
    TZipReader huge(nullptr);
    huge.SetZipName(Win(Dir / "huge.zip"));
    huge.ReadZip();
    ASSERT_EQ(huge.Count(), 2);
    EXPECT_EQ(huge.GetFullName(1), "docs\\readme.txt");
}

// Names and comments in UTF-8 as the zip tool of a UTF-8 system stores them (raw, nothing flagged):
// names beyond Windows-1252 come in as "?" and say so, the archive comment is decoded, a member
// comment keeps what follows a zero byte; a name made on DOS stays in the OEM code page even
// when its bytes happen to form UTF-8.
TEST_F(ZipReaderFiles, NamesAndCommentsByTheirMakersSystem) {
    const std::string src = (Dir.Path() / "src").string();
    const char* const names[] = {"caf\xC3\xA9.txt", "\xCE\xB1\xCE\xB2\xCE\xB3.txt",
                                 "\xE6\x97\xA5\xE6\x9C\xAC.txt", "DOSX.TXT"};
    for (const char* name : names) testing::WriteFile(src + "/" + name, "x");
    ASSERT_EQ(testing::Run("LC_ALL=C.UTF-8 zip -q -X ../utf8.zip caf* *.txt DOSX.TXT", Dir.Path() / "src"),
              0);
    ASSERT_EQ(testing::Run("printf 'Gr\xC3\xBC\xC3\x9F"
                           "e \xCE\xA9\n' | LC_ALL=C.UTF-8 zip -q -z ../utf8.zip",
                           Dir.Path() / "src"),
              0);
    ASSERT_EQ(testing::Run("printf 'member note\n' | LC_ALL=C.UTF-8 zip -q -c ../utf8.zip a.txt",
                           Dir.Path() / "src"),
              0);
    std::string zip = testing::ReadFile(Dir / "utf8.zip");
    // DOSX.TXT becomes the bytes E1 82 84 (UTF-8 for a character Windows-1252 lacks; OEM for "\xDF\xE9\xE4"),
    // once as made on DOS (host 0) and once as made on Unix; the member comment gets a zero byte.
    for (size_t at = zip.find("DOSX"); at != std::string::npos; at = zip.find("DOSX", at))
        zip.replace(at, 4, "\xE1\x82\x84X");
    const size_t note = zip.find("member note");
    ASSERT_NE(note, std::string::npos);
    zip[note + 6] = '\0';
    std::string dos = zip;
    for (size_t at = dos.find("PK\x01\x02"); at != std::string::npos; at = dos.find("PK\x01\x02", at + 4))
        if (dos.compare(at + 46, 3, "\xE1\x82\x84") == 0) dos[at + 5] = 0;
    testing::WriteFile(Dir / "unix.zip", zip);
    testing::WriteFile(Dir / "dos.zip", dos);

    for (const char* file : {"unix.zip", "dos.zip"}) {
        SCOPED_TRACE(file);
        const bool fromDos = std::string(file) == "dos.zip";
        TZipReader reader(nullptr);
        reader.SetZipName(Win(Dir / file));
        reader.ReadZip();
        std::map<std::string, bool> got;
        for (int i = 0; i < reader.Count(); ++i) got[reader.GetFullName(i)] = reader.Entry(i).NameConverted;
        const std::map<std::string, bool> expected = {
            {"a.txt", false},  {"empty.txt", false}, {"caf\xE9.txt", false},
            {"???.txt", true}, {"??.txt", true},     {fromDos ? "\xDF\xE9\xE4X.TXT" : "?X.TXT", !fromDos}};
        EXPECT_EQ(got, expected);
        for (int i = 0; i < reader.Count(); ++i) {
            if (reader.GetFullName(i) != "a.txt") continue;
            EXPECT_EQ(reader.GetFileComment(i), std::string("member\0note", 11));
        }
        // An archive with a member made on DOS keeps its comment's bytes.
        std::string comment = reader.GetZipComment();
        while (!comment.empty() && (comment.back() == '\n' || comment.back() == '\r')) comment.pop_back();
        EXPECT_EQ(comment, fromDos ? "Gr\xC3\xBC\xC3\x9F"
                                     "e \xCE\xA9"
                                   : "Gr\xFC\xDF"
                                     "e ?");
    }
}

// One entry of a hand-made archive: what its headers say and the bytes stored for it.
struct CraftedEntry {
    std::string Name;
    std::string Data;     // the bytes stored in the archive
    uint16_t Method = 0;  // stored
    uint64_t Size = 0;    // the uncompressed size the headers give
    uint64_t Offset = 0;  // where its local header goes
};

void Put64(std::string& s, uint64_t v) {
    testing::Put32(s, uint32_t(v));
    testing::Put32(s, uint32_t(v >> 32));
}

// Writes an archive whose entries lie at the given offsets, the space between them left as holes
// of the file, so that an archive of several GiB takes a few KB of disk and is written at once.
// Figures beyond 32 bits go to Zip64 fields (and a Zip64 end record), as the zip tool writes them.
void WriteSparseZip(const std::string& path, const std::vector<CraftedEntry>& entries, uint64_t directoryAt) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    auto writeAt = [&](uint64_t at, const std::string& bytes) {
        ASSERT_EQ(fseeko(f, off_t(at), SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    };
    std::string central;
    bool zip64 = directoryAt >= 0xFFFFFFFF;
    for (const CraftedEntry& e : entries) {
        const uint32_t crc = ~UpdateCRC32(0xFFFFFFFF, e.Data.data(), e.Data.size());
        const bool bigSize = e.Size >= 0xFFFFFFFF, bigOffset = e.Offset >= 0xFFFFFFFF;
        zip64 = zip64 || bigSize || bigOffset;
        std::string local;
        testing::Put32(local, 0x04034B50);
        testing::Put16(local, bigSize ? 45 : 20);
        testing::Put16(local, 0);
        testing::Put16(local, e.Method);
        testing::Put32(local, (44u << 25) | (5u << 21) | (12u << 16) | (10u << 11));
        testing::Put32(local, crc);
        testing::Put32(local, bigSize ? 0xFFFFFFFF : uint32_t(e.Data.size()));
        testing::Put32(local, bigSize ? 0xFFFFFFFF : uint32_t(e.Size));
        testing::Put16(local, uint32_t(e.Name.size()));
        testing::Put16(local, bigSize ? 20 : 0);
        local += e.Name;
        if (bigSize) {
            testing::Put16(local, 1);
            testing::Put16(local, 16);
            Put64(local, e.Size);
            Put64(local, e.Data.size());
        }
        writeAt(e.Offset, local + e.Data);
        std::string extra;
        if (bigSize) Put64(extra, e.Size);
        if (bigOffset) Put64(extra, e.Offset);
        testing::Put32(central, 0x02014B50);
        testing::Put16(central, 3u << 8 | 30);
        testing::Put16(central, bigSize || bigOffset ? 45 : 20);
        testing::Put16(central, 0);
        testing::Put16(central, e.Method);
        testing::Put32(central, (44u << 25) | (5u << 21) | (12u << 16) | (10u << 11));
        testing::Put32(central, crc);
        testing::Put32(central, uint32_t(e.Data.size()));
        testing::Put32(central, bigSize ? 0xFFFFFFFF : uint32_t(e.Size));
        testing::Put16(central, uint32_t(e.Name.size()));
        testing::Put16(central, extra.empty() ? 0 : uint32_t(extra.size() + 4));
        testing::Put16(central, 0);
        testing::Put16(central, 0);
        testing::Put16(central, 0);
        testing::Put32(central, 0x81A40000);
        testing::Put32(central, bigOffset ? 0xFFFFFFFF : uint32_t(e.Offset));
        central += e.Name;
        if (!extra.empty()) {
            testing::Put16(central, 1);
            testing::Put16(central, uint32_t(extra.size()));
            central += extra;
        }
    }
    std::string tail = central;
    const uint64_t recordAt = directoryAt + central.size();
    const uint16_t count = uint16_t(entries.size());
    if (zip64) {
        testing::Put32(tail, 0x06064B50);
        Put64(tail, 44);
        testing::Put16(tail, 3u << 8 | 45);
        testing::Put16(tail, 45);
        testing::Put32(tail, 0);
        testing::Put32(tail, 0);
        Put64(tail, count);
        Put64(tail, count);
        Put64(tail, central.size());
        Put64(tail, directoryAt);
        testing::Put32(tail, 0x07064B50);
        testing::Put32(tail, 0);
        Put64(tail, recordAt);
        testing::Put32(tail, 1);
    }
    testing::Put32(tail, 0x06054B50);
    testing::Put16(tail, 0);
    testing::Put16(tail, 0);
    testing::Put16(tail, count);
    testing::Put16(tail, count);
    testing::Put32(tail, uint32_t(central.size()));
    testing::Put32(tail, zip64 ? 0xFFFFFFFF : uint32_t(directoryAt));
    testing::Put16(tail, 0);
    writeAt(directoryAt, tail);
    std::fclose(f);
}

// Archives of 3 GiB with standard records (offsets above 2^31) and of 4.5 GiB with Zip64 records
// and a member of 5 GiB: every figure is read unsigned and in full, agrees with zipinfo, and an
// entry that lies beyond 2 GiB or 4 GiB is extracted.
TEST_F(ZipReaderFiles, ArchivesBeyond2And4GiBAreListedAndExtracted) {
    const uint64_t GiB = uint64_t(1) << 30;
    struct Case {
        const char* File;
        uint64_t LateAt;
        uint64_t BigSize;
    } cases[] = {{"3gib.zip", 3 * GiB, 0}, {"zip64.zip", 4 * GiB + GiB / 2, 5 * GiB}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        std::vector<CraftedEntry> entries = {{"a.txt", "first", 0, 5, 0}};
        // A bzip2 member (its data not real: it is only listed) of 5 GiB, or of 2^31 + 1 bytes.
        entries.push_back({"big.bin", "not really bzip2", 12, c.BigSize ? c.BigSize : 2 * GiB + 1, 100});
        entries.push_back({"docs/late.txt", "written late", 0, 12, c.LateAt});
        const std::string path = Dir / c.File;
        WriteSparseZip(path, entries, c.LateAt + 100);
        ExpectSameAsZipInfo(path);
        TZipReader reader(nullptr);
        reader.SetZipName(Win(path));
        reader.ReadZip();
        ASSERT_EQ(reader.Count(), 3);
        EXPECT_EQ(reader.GetFullName(1), "big.bin");
        EXPECT_EQ(reader.GetUnCompressedSize(1), int64_t(c.BigSize ? c.BigSize : 2 * GiB + 1));
        EXPECT_EQ(reader.Entry(2).LocalHeaderOffset, c.LateAt);
        EXPECT_EQ(reader.EndCentral().CentralOffset, c.LateAt + 100);
        TempDir out;
        reader.SetDestDir(Win(out.Path().string()));
        reader.FilesList()->Add("docs\\late.txt");
        reader.FilesList()->Add("a.txt");
        EXPECT_EQ(reader.UnZip(), 2);
        EXPECT_EQ(testing::ReadFile(out / "late.txt"), "written late");
        EXPECT_EQ(testing::ReadFile(out / "a.txt"), "first");
        std::filesystem::remove(path);
    }
}

// An archive of `count` stored entries "f<number>" holding their own names, laid out as the zip
// tool lays out one of more than 65,535 entries: the Zip64 end record and its locator before an end
// record whose 16-bit counts are saturated.
std::string ManyEntryZip(uint32_t count, uint64_t zip64Total) {
    std::string z, central;
    z.reserve(size_t(count) * 50);
    central.reserve(size_t(count) * 56);
    for (uint32_t i = 0; i < count; ++i) {
        const std::string name = "f" + std::to_string(i);
        const uint32_t crc = ~UpdateCRC32(0xFFFFFFFF, name.data(), name.size());
        const uint32_t offset = uint32_t(z.size());
        auto common = [&](std::string& h) {
            testing::Put16(h, 10);  // version needed
            testing::Put16(h, 0);   // flags
            testing::Put16(h, 0);   // stored
            testing::Put32(h, (44u << 25) | (1u << 21) | (2u << 16));
            testing::Put32(h, crc);
            testing::Put32(h, uint32_t(name.size()));
            testing::Put32(h, uint32_t(name.size()));
            testing::Put16(h, uint32_t(name.size()));
            testing::Put16(h, 0);  // extra
        };
        testing::Put32(z, 0x04034B50);
        common(z);
        z += name + name;
        testing::Put32(central, 0x02014B50);
        testing::Put16(central, 3u << 8 | 30);
        common(central);
        testing::Put16(central, 0);  // comment
        testing::Put16(central, 0);  // disk
        testing::Put16(central, 0);  // internal attributes
        testing::Put32(central, 0x81A40000);
        testing::Put32(central, offset);
        central += name;
    }
    const uint32_t centralAt = uint32_t(z.size());
    z += central;
    const uint32_t recordAt = uint32_t(z.size());
    auto put64 = [&](uint64_t v) {
        testing::Put32(z, uint32_t(v));
        testing::Put32(z, uint32_t(v >> 32));
    };
    testing::Put32(z, 0x06064B50);
    put64(44);
    testing::Put16(z, 30);
    testing::Put16(z, 45);
    testing::Put32(z, 0);
    testing::Put32(z, 0);
    put64(zip64Total);
    put64(zip64Total);
    put64(central.size());
    put64(centralAt);
    testing::Put32(z, 0x07064B50);
    testing::Put32(z, 0);
    put64(recordAt);
    testing::Put32(z, 1);
    testing::Put32(z, 0x06054B50);
    testing::Put16(z, 0);
    testing::Put16(z, 0);
    testing::Put16(z, zip64Total > 0xFFFF ? 0xFFFF : count);
    testing::Put16(z, zip64Total > 0xFFFF ? 0xFFFF : count);
    testing::Put32(z, uint32_t(central.size()));
    testing::Put32(z, centralAt);
    testing::Put16(z, 0);
    return z;
}

// The search of a damaged archive for its first local header finds it wherever it lies against the
// blocks the search reads: across their seams, behind signatures whose version names no known
// system (passed over with their version, as the search always did), and not in the last bytes of
// a file too short to hold a header's version.
TEST(ZipLocalHeaderSearch, FindsTheFirstHeaderWhereverTheBlocksEnd) {
    TempDir dir;
    const int64_t seam = int64_t(TZipReader::kLocalScanBlock);
    std::string member;
    testing::Put32(member, 0x04034B50);
    testing::Put16(member, 10);  // version 1.0 of DOS
    member += std::string(12, '\0');
    testing::Put32(member, 4);  // sizes
    testing::Put32(member, 4);
    testing::Put16(member, 5);  // name
    testing::Put16(member, 0);
    member += "f.txt";
    member += "data";
    const std::string decoy = std::string("PK\x03\x04\x14\x0A", 6);  // host 10: no system known
    struct Case {
        const char* What;
        int64_t At;       // of the member; -1: only the decoy, and the file ends with it
        int64_t DecoyAt;  // -1: none
    };
    std::vector<Case> cases = {{"at the start", 0, -1}, {"behind a decoy", 6, 0}};
    for (int64_t d = -8; d <= 8; ++d) {
        cases.push_back({"about the first seam", seam + d, -1});
        cases.push_back({"behind a decoy about the seam", seam + d + 6, seam + d});
    }
    cases.push_back({"after two seams", 2 * seam + 3, -1});
    cases.push_back({"a decoy at the end only", -1, seam - 2});
    cases.push_back({"a signature without its version at the end", -1, -1});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.What) + " " + std::to_string(c.At));
        std::string file(size_t(std::max({c.At, c.DecoyAt, int64_t(100)})), 'x');
        if (c.DecoyAt >= 0) file.replace(size_t(c.DecoyAt), decoy.size(), decoy);
        if (c.At >= 0) file.replace(size_t(c.At), member.size(), member);
        if (c.At < 0 && c.DecoyAt < 0) file += "PK\x03\x04\x14";
        // Bytes that look like a header but come after the first.
        file += member;
        if (c.At < 0)
            file.resize(c.DecoyAt >= 0 ? size_t(c.DecoyAt) + decoy.size() : file.size() - member.size());
        testing::WriteFile(dir / "scan.zip", file);
        TZipReader reader(nullptr);
        reader.IncompleteZipMode = izAssumeBad;
        reader.SetZipName(Win(dir / "scan.zip"));
        if (c.At < 0) {
            EXPECT_THROW(reader.ReadZip(), EBadZipFile);
            continue;
        }
        reader.ReadZip();
        ASSERT_GE(reader.Count(), 1);
        EXPECT_EQ(reader.GetFullName(0), "f.txt");
        EXPECT_EQ(reader.Entry(0).LocalHeaderOffset, uint64_t(c.At));
    }
}

TEST(ZipReaderLarge, MoreThan65535EntriesAreListedAndExtracted) {
    TempDir dir;
    const uint32_t count = 65600;
    testing::WriteFile(dir / "many.zip", ManyEntryZip(count, count));
    TZipReader reader(nullptr);
    reader.SetZipName(Win(dir / "many.zip"));
    reader.ReadZip();
    ASSERT_EQ(reader.Count(), int(count));
    EXPECT_EQ(reader.EndCentral().TotalEntries, count);
    EXPECT_EQ(reader.GetFullName(0), "f0");
    EXPECT_EQ(reader.GetFullName(65599), "f65599");
    EXPECT_EQ(reader.GetUnCompressedSize(65599), 6);
    TempDir out;
    reader.SetDestDir(Win(out.Path().string()));
    reader.FilesList()->Add("f65599");
    EXPECT_EQ(reader.UnZip(), 1);
    EXPECT_EQ(testing::ReadFile(out / "f65599"), "f65599");
    if (testing::ToolAvailable("unzip")) {
        // The layout is one the standard tool reads too.
        ASSERT_EQ(testing::Run("unzip -p many.zip f65536 > check", dir.Path()), 0);
        EXPECT_EQ(testing::ReadFile(dir / "check"), "f65536");
    }

    // A count beyond 32 bits is refused with a message that says so.
    testing::WriteFile(dir / "forged.zip", ManyEntryZip(3, uint64_t(1) << 32));
    TZipReader forged(nullptr);
    forged.SetZipName(Win(dir / "forged.zip"));
    try {
        forged.ReadZip();
        ADD_FAILURE();
    } catch (const EBadZipFile& e) {
        EXPECT_EQ(e.Message, "Zip64 archives of more than 4294967295 entries are not supported");
    }
    EXPECT_EQ(forged.Count(), 0);
}

TEST_F(ZipReaderFiles, ColonsArePartOfNamesNotFolders) {
    testing::WriteFile(Dir / "src/meeting 12:30.txt", "minutes");
    testing::WriteFile(Dir / "src/docs/a:b.txt", "ab");
    ASSERT_EQ(testing::Run("zip -q ../colon.zip 'meeting 12:30.txt' docs/a:b.txt", Dir.Path() / "src"), 0);
    ExpectSameAsZipInfo(Dir / "colon.zip");
    TZipReader reader(nullptr);
    reader.SetZipName(Win(Dir / "colon.zip"));
    reader.ReadZip();
    ASSERT_EQ(reader.Count(), 2);
    EXPECT_EQ(reader.GetFilename(0), "meeting 12:30.txt");
    EXPECT_EQ(reader.Entry(0).Directory(), "");
    EXPECT_EQ(reader.GetFilename(1), "a:b.txt");
    EXPECT_EQ(reader.Entry(1).Directory(), "docs\\");
    // This system's file names cannot hold a ":": each entry is reported through the usual reason
    // under its whole name, and no file of a part of it ("30.txt") appears.
    TempDir out;
    reader.SetDestDir(Win(out.Path().string()));
    reader.RecreateDirs = true;
    reader.DoAll = true;
    std::vector<std::string> skipped;
    reader.OnSkippingFile = [&](framework::TObject*, TSkipReason reason, const std::string& name, int32_t,
                                bool&) {
        EXPECT_EQ(reason, srCreateError);
        skipped.push_back(name.substr(name.find_last_of('\\') + 1));
    };
    EXPECT_EQ(reader.UnZip(), 0);
    EXPECT_EQ(skipped, (std::vector<std::string>{"meeting 12:30.txt", "a:b.txt"}));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out.Path()))
        EXPECT_TRUE(entry.is_directory()) << entry.path();
}

TEST_F(ZipReaderFiles, CommentsSurviveAReadOfAChangedArchive) {
    ASSERT_EQ(testing::Run("zip -q ../c.zip a.txt empty.txt && printf 'note\\n' | zip -q -c ../c.zip a.txt",
                           Dir.Path() / "src"),
              0);
    TZipReader reader(nullptr);
    reader.KeepZipOpen = false;
    reader.SetZipName(Win(Dir / "c.zip"));
    reader.ReadZip();
    ASSERT_EQ(reader.Count(), 2);
    // The archive changes on disk: the comment read reads the directory again and still answers.
    ASSERT_EQ(testing::Run("zip -q -d ../c.zip a.txt && printf 'other\\n' | zip -q -c ../c.zip empty.txt && "
                           "touch -d '2030-01-01' ../c.zip",
                           Dir.Path() / "src"),
              0);
    EXPECT_EQ(reader.GetFileComment(0), "other");
    EXPECT_EQ(reader.GetFullName(0), "empty.txt");
    EXPECT_EQ(reader.Count(), 1);
    EXPECT_THROW(reader.GetFileComment(1), framework::EListError);
}

TEST(ZipReader, DosDatesAreNormalised) {
    // 25:61:62 on month 13, day 0 of 2000.
    uint32_t time = 25u << 11 | 61u << 5 | 31u;
    uint32_t date = 20u << 9 | 13u << 5 | 0u;
    uint32_t fixed = NormalizeDosDateTime(date << 16 | time);
    EXPECT_EQ(fixed & 0xFFFF, 23u << 11 | 59u << 5 | 29u);
    EXPECT_EQ(fixed >> 16, 20u << 9 | 12u << 5 | 1u);
    // 31 April has nothing out of range for the clamp and stays bit for bit.
    uint32_t april = (20u << 9 | 4u << 5 | 31u) << 16 | (10u << 11);
    EXPECT_EQ(NormalizeDosDateTime(april), april);
    // Every year the 7-bit field holds stays as stored, 2100 to 2107 among them.
    for (const uint32_t year : {63u, 64u, 120u, 127u}) {
        const uint32_t value = (year << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u);
        EXPECT_EQ(NormalizeDosDateTime(value), value) << 1980 + year;
    }
}

TEST(ZipReader, IsMatchTable) {
    struct Case {
        const char* Pattern;
        const char* Name;
        bool Match;
    };
    const Case cases[] = {
        {"FILE_ID.DIZ", "file_id.diz", true},
        {"FILE_ID.DIZ", "docs\\file_id.diz", false},
        {"*", "anything\\at all", true},
        {"<a-z>.txt", "q.txt", true},
        {"<a-z>.txt", "1.txt", false},
        {"<!a>.txt", "a.txt", false},
        {"<!a>.txt", "b.txt", true},
        {"<^a>.txt", "b.txt", true},
        {"*<0-9>", "abc123", false},
        {"x*<0-9>", "x123", true},
        {"*<0-9>.log", "2024.log", true},
        {"*<0-9>.log", "20a4.log", false},
        {"AB?", "AB", false},
        {"a?c", "abc", true},
        {"*.txt", "readme.txt", true},
        {"*.txt", "readme.doc", false},
        {"<a-z", "a", false},
        {"<>", "a", false},
        {"a*", "a", true},
        {"*b*", "abc", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsMatch(c.Pattern, c.Name), c.Match) << c.Pattern << " / " << c.Name;
}

}  // namespace
}  // namespace codecs

namespace codecs {
namespace {

// Archives gathered from another project's tests: odd but real producers. Each reads as zipinfo
// lists it or ends in one of the reader's own errors; extracting them never crashes.
TEST(ZipReaderForeignFiles, ReadAsZipInfoListsThemOrFailCleanly) {
    if (!testing::ToolAvailable("zipinfo")) GTEST_SKIP() << "zipinfo is not installed";
    const std::string folder = KORVANE_TESTDATA_DIR "/go/";
    int listed = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        const std::string path = file.path().string();
        if (file.path().extension() != ".zip" && file.path().extension() != ".notzip") continue;
        SCOPED_TRACE(path);
        std::string names = Capture("zipinfo -1 '" + path + "' 2>/dev/null");
        std::vector<std::string> expected;
        std::istringstream lines(names);
        for (std::string line; std::getline(lines, line);) {
            for (char& c : line)
                if (c == '/') c = '\\';
            expected.push_back(platform::Utf8ToAnsi(line));
        }
        TZipReader reader(nullptr);
        reader.SetZipName(Win(path));
        try {
            reader.ReadZip();
            if (reader.Count() > 0 || expected.empty()) {
                ASSERT_EQ(reader.Count(), static_cast<int>(expected.size()));
                for (int i = 0; i < reader.Count(); ++i)
                    EXPECT_EQ(reader.GetFullName(i), expected[size_t(i)]);
                ++listed;
            }
        } catch (const EBadZipFile&) {
        } catch (const ENotAZipFile&) {
        }
        TempDir out;
        TZipReader extract(nullptr);
        extract.SetZipName(Win(path));
        extract.SetDestDir(Win(out.Path().string()));
        extract.DoAll = true;
        try {
            extract.UnZip();
        } catch (const EBadZipFile&) {
        } catch (const EIncompleteZip&) {
        } catch (const EFatalUnzipError&) {
        }
    }
    EXPECT_GE(listed, 15);
}

}  // namespace
}  // namespace codecs
