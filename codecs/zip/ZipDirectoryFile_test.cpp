// The ".zfc" directory file of an archive cut before its directory: read whole (its Zip64 end record
// too) in one pass, checked against the archive read once in the order of its offsets, and refused
// (the archive then searched for its local headers, whatever IncompleteZipMode says) when the
// archive holds a member it does not name or a date it does not give.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codecs/testsupport/TestFiles.h"
#include "codecs/zip/ZipReader.h"
#include "framework/core/DateTime.h"
#include "platform/Files.h"

namespace codecs {
namespace zip_directory_file_test {

using testing::TempDir;
using testing::Win;

void Add16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void Add32(std::string& s, uint32_t v) {
    Add16(s, v & 0xFFFF);
    Add16(s, v >> 16);
}
void Add64(std::string& s, uint64_t v) {
    Add32(s, static_cast<uint32_t>(v));
    Add32(s, static_cast<uint32_t>(v >> 32));
}

// An archive of `count` stored members "m<i>.txt" of a few bytes each, cut before its directory,
// and the directory file of it: the central headers, then (with zip64) a Zip64 end record and its
// locator, and the end record, its counts saturated when the Zip64 record holds them.
struct THandMade {
    std::string Zip, Copy;
};
THandMade HandMade(int count, bool zip64) {
    THandMade m;
    std::string central;
    for (int i = 0; i < count; ++i) {
        const std::string name = "m" + std::to_string(i) + ".txt";
        const std::string data = "data " + std::to_string(i);
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        const auto offset = static_cast<uint32_t>(m.Zip.size());
        Add32(m.Zip, kLocalSignature);
        Add16(m.Zip, 10);
        Add16(m.Zip, 0);
        Add16(m.Zip, 0);
        Add32(m.Zip, 0x5A2B6000);
        Add32(m.Zip, crc);
        Add32(m.Zip, static_cast<uint32_t>(data.size()));
        Add32(m.Zip, static_cast<uint32_t>(data.size()));
        Add16(m.Zip, static_cast<uint32_t>(name.size()));
        Add16(m.Zip, 0);
        m.Zip += name + data;
        Add32(central, kCentralSignature);
        Add16(central, 0x031E);
        Add16(central, 10);
        Add16(central, 0);
        Add16(central, 0);
        Add32(central, 0x5A2B6000);
        Add32(central, crc);
        Add32(central, static_cast<uint32_t>(data.size()));
        Add32(central, static_cast<uint32_t>(data.size()));
        Add16(central, static_cast<uint32_t>(name.size()));
        Add32(central, 0);  // extra and comment lengths
        Add32(central, 0);  // disk and internal attributes
        Add32(central, 0x81A40000);
        Add32(central, offset);
        central += name;
    }
    m.Copy = central;
    if (zip64) {
        const auto at = static_cast<uint64_t>(m.Copy.size());
        Add32(m.Copy, 0x06064B50);
        Add64(m.Copy, 44);
        Add16(m.Copy, 45);
        Add16(m.Copy, 45);
        Add32(m.Copy, 0);
        Add32(m.Copy, 0);
        Add64(m.Copy, static_cast<uint64_t>(count));
        Add64(m.Copy, static_cast<uint64_t>(count));
        Add64(m.Copy, central.size());
        Add64(m.Copy, 0);
        Add32(m.Copy, kZip64LocatorSignature);
        Add32(m.Copy, 0);
        Add64(m.Copy, at);
        Add32(m.Copy, 1);
    }
    Add32(m.Copy, kEndSignature);
    Add32(m.Copy, 0);
    const uint32_t counted = zip64 ? 0xFFFF : static_cast<uint32_t>(count);
    Add16(m.Copy, counted);
    Add16(m.Copy, counted);
    Add32(m.Copy, static_cast<uint32_t>(central.size()));
    Add32(m.Copy, 0);
    Add16(m.Copy, 0);
    return m;
}

struct TListed {
    std::vector<std::string> Names;
    bool Refused = false;
    int64_t ZipRead = 0, CopyRead = 0;
};

// Lists the archive as the catalog reads ZIP archives (a file without its end record is no ZIP
// unless something stands in for it), counting the bytes read of the archive and of the copy.
TListed List(const std::string& zip) {
    TListed listed;
    platform::TScopedFileFault counted(
        [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t count) {
            if (op == platform::TFileOperation::Read)
                (path.ends_with(".zfc") ? listed.CopyRead : listed.ZipRead) += count;
            return platform::TFileFault{};
        });
    TZipReader reader(nullptr);
    reader.IncompleteZipMode = izAssumeNotAZip;
    reader.SetZipName(Win(zip));
    reader.ReadZip();
    for (int i = 0; i < reader.Count(); ++i) {
        framework::TDateTime when = reader.GetDateTime(i);
        listed.Names.push_back(reader.GetFullName(i) + " " + std::to_string(reader.GetUnCompressedSize(i)) +
                               " " + framework::FormatDateTime("yyyy-mm-dd hh:nn", when));
    }
    listed.Refused = reader.DirectoryFileRefused();
    return listed;
}

// A copy ending with a Zip64 end record is read for the counts that record gives: 100,000 records
// (the end record's counts saturated) and 5 records under saturated counts alike, every record
// read, the copy once and the archive about once.
TEST(ZipDirectoryFile, AZip64EndRecordGivesTheCountsAndTheCopyIsReadInOnePass) {
    TempDir dir;
    for (const int count : {100000, 5}) {
        SCOPED_TRACE(count);
        const THandMade m = HandMade(count, true);
        testing::WriteFile(dir / "big.zip", m.Zip);
        testing::WriteFile(dir / "big.zfc", m.Copy);
        const TListed listed = List(dir / "big.zip");
        ASSERT_EQ(listed.Names.size(), static_cast<size_t>(count));
        EXPECT_FALSE(listed.Refused);
        EXPECT_EQ(listed.Names.back().substr(0, listed.Names.back().find(' ')),
                  "m" + std::to_string(count - 1) + ".txt");
        // The bytes asked for: the blocks of the window over the archive and of the search behind
        // its last member are asked for whole, however little the file holds.
        EXPECT_LE(listed.CopyRead, static_cast<int64_t>(m.Copy.size()) * 3 / 2 + 65536);
        EXPECT_LE(listed.ZipRead, static_cast<int64_t>(m.Zip.size()) * 3 / 2 + (5 << 20));
    }
    // A Zip64 locator that points at no Zip64 end record: the copy is refused and the archive
    // searched.
    THandMade m = HandMade(5, true);
    m.Copy[m.Copy.size() - 22 - 20 + 8] = 1;
    testing::WriteFile(dir / "bad.zip", m.Zip);
    testing::WriteFile(dir / "bad.zfc", m.Copy);
    const TListed listed = List(dir / "bad.zip");
    EXPECT_EQ(listed.Names.size(), 5u);
    EXPECT_TRUE(listed.Refused);
}

class ZipDirectoryFileTools : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(Dir.Path() / "src");
        testing::WriteFile(Dir / "src/a.txt", testing::TextLike(3000, 1));
        testing::WriteFile(Dir / "src/b.txt", "bee\n");
        testing::WriteFile(Dir / "src/c.txt", "sea\n");
    }
    // The archive made by the command, cut before its central directory, with the copy of the
    // directory of the archive another command makes beside it.
    void CutWithCopy(const std::string& name, const std::string& zipCommand, const std::string& copyCommand) {
        ASSERT_EQ(testing::Run("rm -f ../z.zip ../c.zip && " + zipCommand + " && " + copyCommand,
                               Dir.Path() / "src"),
                  0);
        const std::string zip = testing::ReadFile(Dir / "z.zip");
        const std::string other = testing::ReadFile(Dir / "c.zip");
        testing::WriteFile(Dir / (name + ".zip"), zip.substr(0, zip.find("PK\x01\x02")));
        std::string copy = other.substr(other.find("PK\x01\x02"));
        const size_t end = copy.rfind("PK\x05\x06");
        for (int i = 0; i < 4; ++i) copy[end + 16 + size_t(i)] = 0;
        testing::WriteFile(Dir / (name + ".zfc"), copy);
    }
    TempDir Dir;
};

// Archives made by the zip tool, cut before their directory, each with a copy: the archive's own
// copy is believed; a copy of another archive, one that does not name a member added to the archive
// after it was made, and one of members written as a stream (no CRC or sizes in their local
// headers) whose dates the archive gives otherwise are refused, the archive searched and its every
// member listed with the dates of its local headers.
TEST_F(ZipDirectoryFileTools, ACopyIsBelievedOnlyWhereTheArchiveBearsAllOfItOut) {
    const std::string old = "touch -d '2019-03-04 05:06:00' a.txt b.txt c.txt && ";
    const std::string now = "touch -d '2021-07-08 09:10:00' a.txt b.txt c.txt && ";
    struct Case {
        const char* What;
        std::string Zip, Copy;
        bool Refused;
    };
    const std::vector<Case> cases = {
        {"its own copy", old + "zip -q ../z.zip a.txt b.txt c.txt", "cp ../z.zip ../c.zip", false},
        {"another archive's copy", old + "zip -q ../z.zip a.txt b.txt c.txt", "zip -q ../c.zip c.txt b.txt",
         true},
        {"a member appended after the copy was made",
         old + "zip -q ../c.zip a.txt b.txt && cp ../c.zip ../z.zip && zip -q ../z.zip c.txt", "true", true},
        {"members written as a stream, dated otherwise",
         old + "zip -q - a.txt b.txt | cat > ../c.zip && " + now + "zip -q - a.txt b.txt | cat > ../z.zip",
         "true", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        CutWithCopy("t", c.Zip, c.Copy);
        const TListed listed = List(Dir / "t.zip");
        EXPECT_EQ(listed.Refused, c.Refused);
        ASSERT_FALSE(listed.Names.empty());
        // What the search of the archive alone finds, with its dates.
        std::filesystem::remove(Dir.Path() / "t.zfc");
        TZipReader searched(nullptr);
        searched.IncompleteZipMode = izAssumeBad;
        searched.SetZipName(Win(Dir / "t.zip"));
        searched.ReadZip();
        std::vector<std::string> expected;
        for (int i = 0; i < searched.Count(); ++i)
            expected.push_back(searched.GetFullName(i) + " " +
                               std::to_string(searched.GetUnCompressedSize(i)) + " " +
                               framework::FormatDateTime("yyyy-mm-dd hh:nn", searched.GetDateTime(i)));
        if (c.Refused) {
            EXPECT_EQ(listed.Names, expected);
        } else {
            EXPECT_EQ(listed.Names.size(), expected.size());
        }
        for (const std::string& name : listed.Names)
            EXPECT_EQ(name.find("2019") == std::string::npos,
                      std::string(c.What).find("stream") != std::string::npos)
                << name;
    }
}

}  // namespace zip_directory_file_test
}  // namespace codecs
