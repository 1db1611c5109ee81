#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "codecs/deflate/Checksum.h"
#include "codecs/testsupport/TestFiles.h"
#include "codecs/zip/ZipDecoders.h"
#include "codecs/zip/ZipReader.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace codecs {
namespace {

namespace fs = std::filesystem;
using testing::Put16;
using testing::Put32;
using testing::TempDir;
using testing::Win;

// A one-entry stored archive written field by field: local header, data, central header, end
// record; the extra field goes into both headers, the comment into the central one.
std::string StoredZip(const std::string& name, const std::string& data, uint8_t host, uint16_t flags,
                      uint32_t dosDateTime = (39u << 25) | (3u << 21) | (4u << 16) | (5u << 11) | (6u << 5) |
                                             4u,
                      const std::string& extra = {}, const std::string& comment = {}) {
    const uint32_t crc = ~UpdateCRC32(0xFFFFFFFF, data.data(), data.size());
    std::string z;
    Put32(z, 0x04034B50);
    Put16(z, 10);
    Put16(z, flags);
    Put16(z, 0);
    Put32(z, dosDateTime);
    Put32(z, crc);
    Put32(z, uint32_t(data.size()));
    Put32(z, uint32_t(data.size()));
    Put16(z, uint32_t(name.size()));
    Put16(z, uint32_t(extra.size()));
    z += name + extra + data;
    const uint32_t central = uint32_t(z.size());
    Put32(z, 0x02014B50);
    Put16(z, uint32_t(host) << 8 | 20);
    Put16(z, 10);
    Put16(z, flags);
    Put16(z, 0);
    Put32(z, dosDateTime);
    Put32(z, crc);
    Put32(z, uint32_t(data.size()));
    Put32(z, uint32_t(data.size()));
    Put16(z, uint32_t(name.size()));
    Put16(z, uint32_t(extra.size()));
    Put16(z, uint32_t(comment.size()));
    Put16(z, 0);
    Put16(z, 0);
    Put32(z, 0x20);
    Put32(z, 0);
    z += name + extra + comment;
    const uint32_t centralSize = uint32_t(z.size()) - central;
    Put32(z, 0x06054B50);
    Put16(z, 0);
    Put16(z, 0);
    Put16(z, 1);
    Put16(z, 1);
    Put32(z, centralSize);
    Put32(z, central);
    Put16(z, 0);
    return z;
}

// A stored archive of several entries, each written field by field as StoredZip writes one; the
// external attributes of each are given (their high word a Unix mode on host 3). An entry may also
// be given as packed bytes of another method, with general-purpose flags, and with a CRC, a
// declared size or a local header offset (moved by LocalShift bytes) that do not fit its data.
struct StoredEntry {
    std::string Name, Data;
    uint8_t Host = 0;
    uint32_t External = 0x20;
    uint16_t Method = 0;
    uint16_t Flags = 0;
    std::optional<std::string> Packed = std::nullopt;
    std::optional<uint32_t> Crc = std::nullopt;
    std::optional<uint32_t> Declared = std::nullopt;
    uint32_t LocalShift = 0;
    // The packed size both headers declare, when not that of the packed bytes.
    std::optional<uint32_t> PackedDeclared = std::nullopt;
};
std::string StoredZipOf(const std::vector<StoredEntry>& entries) {
    std::string z, central;
    for (const StoredEntry& e : entries) {
        const uint32_t crc = e.Crc ? *e.Crc : ~UpdateCRC32(0xFFFFFFFF, e.Data.data(), e.Data.size());
        const std::string& packed = e.Packed ? *e.Packed : e.Data;
        const uint32_t size = e.Declared ? *e.Declared : uint32_t(e.Data.size());
        const uint32_t offset = uint32_t(z.size());
        for (int header = 0; header < 2; ++header) {
            std::string& out = header == 0 ? z : central;
            Put32(out, header == 0 ? 0x04034B50 : 0x02014B50);
            if (header == 1) Put16(out, uint32_t(e.Host) << 8 | 20);
            Put16(out, 10);
            Put16(out, e.Flags);
            Put16(out, e.Method);
            Put32(out, (39u << 25) | (3u << 21) | (4u << 16));
            Put32(out, crc);
            Put32(out, e.PackedDeclared ? *e.PackedDeclared : uint32_t(packed.size()));
            Put32(out, size);
            Put16(out, uint32_t(e.Name.size()));
            Put16(out, 0);
            if (header == 1) {
                Put16(out, 0);
                Put16(out, 0);
                Put16(out, 0);
                Put32(out, e.External);
                Put32(out, offset + e.LocalShift);
            }
            out += e.Name;
        }
        z += packed;
    }
    const uint32_t centralAt = uint32_t(z.size());
    z += central;
    Put32(z, 0x06054B50);
    Put16(z, 0);
    Put16(z, 0);
    Put16(z, uint32_t(entries.size()));
    Put16(z, uint32_t(entries.size()));
    Put32(z, uint32_t(central.size()));
    Put32(z, centralAt);
    Put16(z, 0);
    return z;
}

// Every regular file below a folder, as paths relative to it.
std::set<std::string> FilesUnder(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) files.insert(fs::relative(e.path(), root).generic_string());
    return files;
}

class ZipExtractFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::ToolAvailable("zip") || !testing::ToolAvailable("unzip"))
            GTEST_SKIP() << "zip is not installed";
        fs::create_directories(Dir.Path() / "src" / "docs");
        fs::create_directories(Dir.Path() / "out");
        testing::WriteFile(Dir / "src/file_id.diz", "Top-level description\r\n");
        testing::WriteFile(Dir / "src/docs/FILE_ID.DIZ", "Nested description\r\n");
        testing::WriteFile(Dir / "src/text.txt", testing::TextLike(150000, 3));
        testing::WriteFile(Dir / "src/random.bin", testing::RandomBytes(70000, 4));
        testing::WriteFile(Dir / "src/empty.txt", "");
        testing::Run(
            "touch -d '2018-07-06 05:04:02' file_id.diz text.txt random.bin empty.txt docs/FILE_ID.DIZ",
            Dir.Path() / "src");
    }
    TZipReader& Reader(const std::string& zip) {
        FReader = std::make_unique<TZipReader>(nullptr);
        FReader->SetZipName(Win(zip));
        FReader->SetDestDir(Win(Dir / "out"));
        return *FReader;
    }
    TempDir Dir;
    std::unique_ptr<TZipReader> FReader;
};

TEST_F(ZipExtractFiles, FileIdDizComesFromTheTopLevelOnly) {
    ASSERT_EQ(testing::Run("zip -q -r ../a.zip docs file_id.diz text.txt", Dir.Path() / "src"), 0);
    TZipReader& r = Reader(Dir / "a.zip");
    r.FilesList()->Add("FILE_ID.DIZ");
    EXPECT_EQ(r.UnZip(), 1);
    EXPECT_EQ(testing::ReadFile(Dir / "out/file_id.diz"), "Top-level description\r\n");
    EXPECT_EQ(fs::directory_iterator(Dir.Path() / "out")->path().filename(), "file_id.diz");
    EXPECT_EQ(r.FilesList()->Count(), 0);
    // Nothing listed: nothing extracted, the completion event still comes.
    int completed = -1;
    int32_t announced = -1;
    r.OnUnZipComplete = [&](framework::TObject*, int32_t n) { completed = n; };
    r.OnStartUnZipInfo = [&](framework::TObject*, int32_t n, int64_t, bool&) { announced = n; };
    EXPECT_EQ(r.UnZip(), 0);
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(announced, 0);
    // The list is emptied also when the run ends in an exception.
    r.FilesList()->Add("*");
    r.OnStartUnZipInfo = [](framework::TObject*, int32_t, int64_t, bool&) { throw EUserCanceled("stop"); };
    EXPECT_THROW(r.UnZip(), EUserCanceled);
    EXPECT_EQ(r.FilesList()->Count(), 0);
}

TEST_F(ZipExtractFiles, EveryEntryMatchesUnzipAndKeepsItsDate) {
    for (const char* level : {"-0", "-1", "-9"}) {
        SCOPED_TRACE(level);
        fs::remove_all(Dir.Path() / "out");
        ASSERT_EQ(testing::Run(std::string("rm -f ../l.zip && zip -q ") + level +
                                   " ../l.zip text.txt random.bin empty.txt",
                               Dir.Path() / "src"),
                  0);
        TZipReader& r = Reader(Dir / "l.zip");
        r.DoAll = true;
        std::vector<int> percents;
        r.OnTotalPercentDone = [&](framework::TObject*, int32_t p) { percents.push_back(p); };
        EXPECT_EQ(r.UnZip(), 3);
        EXPECT_EQ(percents.back(), 100);
        for (const char* name : {"text.txt", "random.bin", "empty.txt"}) {
            std::string expected;
            {
                std::string cmd = "unzip -p ../l.zip " + std::string(name) + " > ../expected";
                ASSERT_EQ(testing::Run(cmd, Dir.Path() / "src"), 0);
                expected = testing::ReadFile(Dir / "expected");
            }
            EXPECT_EQ(testing::ReadFile(Dir / (std::string("out/") + name)), expected) << name;
            EXPECT_EQ(fs::last_write_time(Dir.Path() / "out" / name),
                      fs::last_write_time(Dir.Path() / "src" / name))
                << name;
        }
    }
}

TEST_F(ZipExtractFiles, DamagedEntryGivesTheBadCrcEventAndNoFile) {
    ASSERT_EQ(testing::Run("zip -q -0 ../s.zip text.txt && zip -q -9 ../d.zip text.txt", Dir.Path() / "src"),
              0);
    for (const char* name : {"s.zip", "d.zip"}) {
        SCOPED_TRACE(name);
        std::string zip = testing::ReadFile(Dir / name);
        zip[200] = static_cast<char>(zip[200] ^ 0x10);  // inside the data of the only entry
        testing::WriteFile(Dir / "bad.zip", zip);
        TZipReader& r = Reader(Dir / "bad.zip");
        r.FilesList()->Add("*.txt");
        int badCrc = 0;
        r.OnBadCRC = [&](framework::TObject*, int32_t calc, int32_t stored, int32_t) {
            EXPECT_NE(calc, stored);
            ++badCrc;
        };
        EXPECT_EQ(r.UnZip(), 0);
        EXPECT_EQ(badCrc, 1);
        EXPECT_FALSE(fs::exists(Dir.Path() / "out" / "text.txt"));
    }
}

TEST_F(ZipExtractFiles, PasswordsSeekableAndStreamed) {
    ASSERT_EQ(testing::Run("zip -q -P secret ../p.zip text.txt random.bin && "
                           "cat text.txt | zip -q -P secret - - > ../pipe.zip",
                           Dir.Path() / "src"),
              0);
    for (const char* name : {"p.zip", "pipe.zip"}) {
        SCOPED_TRACE(name);
        fs::remove_all(Dir.Path() / "out");
        TZipReader& wrong = Reader(Dir / name);
        wrong.Password = "Secret";
        wrong.DoAll = true;
        std::vector<TSkipReason> reasons;
        wrong.OnSkippingFile = [&](framework::TObject*, TSkipReason reason, const std::string&, int32_t,
                                   bool&) { reasons.push_back(reason); };
        EXPECT_EQ(wrong.UnZip(), 0);
        ASSERT_FALSE(reasons.empty());
        for (TSkipReason reason : reasons) EXPECT_EQ(reason, srBadPassword);
        EXPECT_TRUE(!fs::exists(Dir.Path() / "out") || fs::is_empty(Dir.Path() / "out"));
        TZipReader& right = Reader(Dir / name);
        right.Password = "secret";
        right.DoAll = true;
        EXPECT_EQ(right.UnZip(), std::string(name) == "p.zip" ? 2 : 1);
        std::string entry = std::string(name) == "p.zip" ? "text.txt" : "-";
        EXPECT_EQ(testing::ReadFile(Dir / ("out/" + entry)), testing::ReadFile(Dir / "src/text.txt"));
    }
}

TEST_F(ZipExtractFiles, StreamedEntriesOfADamagedArchiveRecoverTheirSizesOrAreReportedDamaged) {
    // Written to a pipe, the entries carry their CRC and sizes only in data descriptors. The
    // archive loses its central directory; a second copy also loses the last entry's descriptor.
    ASSERT_EQ(testing::Run("zip -q - text.txt random.bin empty.txt file_id.diz | cat > ../streamed.zip",
                           Dir.Path() / "src"),
              0);
    const std::string whole = testing::ReadFile(Dir / "streamed.zip");
    const size_t central = whole.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    testing::WriteFile(Dir / "nodir.zip", whole.substr(0, central));
    const size_t lastDescriptor = whole.rfind(std::string("PK\x07\x08", 4), central);
    testing::WriteFile(Dir / "cut.zip", whole.substr(0, lastDescriptor));
    struct Case {
        const char* Zip;
        int Extracted;
    };
    for (const Case& c : {Case{"nodir.zip", 4}, Case{"cut.zip", 3}}) {
        SCOPED_TRACE(c.Zip);
        fs::remove_all(Dir.Path() / "out");
        TZipReader& r = Reader(Dir / c.Zip);
        r.IncompleteZipMode = izAssumeBad;
        r.ReadZip();
        ASSERT_EQ(r.Count(), 4);
        const std::vector<std::string> names = {"text.txt", "random.bin", "empty.txt", "file_id.diz"};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(r.GetFullName(i), names[size_t(i)]);
            const std::string data = testing::ReadFile(Dir / ("src/" + names[size_t(i)]));
            const bool recovered = i < c.Extracted;
            EXPECT_EQ(r.Entry(i).Damaged, !recovered);
            if (recovered) {
                EXPECT_EQ(r.GetUnCompressedSize(i), static_cast<int32_t>(data.size()));
                EXPECT_EQ(r.Entry(i).CRC32, ~UpdateCRC32(0xFFFFFFFF, data.data(), data.size()));
            }
        }
        r.DoAll = true;
        std::vector<std::string> skipped;
        r.OnSkippingFile = [&](framework::TObject*, TSkipReason reason, const std::string& name, int32_t,
                               bool&) {
            EXPECT_EQ(reason, srFileOpenError);
            skipped.push_back(name);
        };
        int badCrc = 0;
        r.OnBadCRC = [&](framework::TObject*, int32_t, int32_t, int32_t) { ++badCrc; };
        EXPECT_EQ(r.UnZip(), c.Extracted);
        EXPECT_EQ(badCrc, 0);
        for (int i = 0; i < 4; ++i) {
            const fs::path written = Dir.Path() / "out" / names[size_t(i)];
            if (i < c.Extracted)
                EXPECT_EQ(testing::ReadFile(written.string()),
                          testing::ReadFile(Dir / ("src/" + names[size_t(i)])));
            else
                EXPECT_FALSE(fs::exists(written));
        }
        EXPECT_EQ(skipped,
                  c.Extracted == 4 ? std::vector<std::string>{} : std::vector<std::string>{"file_id.diz"});
    }
}

TEST_F(ZipExtractFiles, LegacyMethodsExtract) {
    const std::string legacy = KORVANE_TESTDATA_DIR "/zip-legacy/";
    const std::string expected = testing::ReadFile(legacy + "first.txt");
    for (const char* name : {"shrink.zip", "reduce.zip", "implode.zip"}) {
        SCOPED_TRACE(name);
        fs::remove_all(Dir.Path() / "out");
        TZipReader& r = Reader(legacy + name);
        r.FilesList()->Add("first.txt");
        EXPECT_EQ(r.UnZip(), 1);
        EXPECT_EQ(testing::ReadFile(Dir / "out/first.txt") + testing::ReadFile(Dir / "out/FIRST.TXT"),
                  expected);
    }
}

TEST_F(ZipExtractFiles, UnknownMethodsAreNeverCounted) {
    std::vector<std::string> archives;
    if (testing::Run("zip -q -Z bzip2 ../bz.zip text.txt", Dir.Path() / "src") == 0)
        archives.push_back("bz.zip");
    if (testing::ToolAvailable("7z") &&
        testing::Run("7z a -tzip -psecret -mem=AES256 ../aes.zip text.txt", Dir.Path() / "src") == 0)
        archives.push_back("aes.zip");
    if (archives.empty()) GTEST_SKIP() << "neither bzip2 zip nor 7z is available";
    std::vector<std::string> boxes;
    SetZipMessageBox([&](const std::string& text, const std::string& caption, int) {
        boxes.push_back(text + "|" + caption);
        return 1;
    });
    for (const std::string& name : archives) {
        SCOPED_TRACE(name);
        boxes.clear();
        TZipReader& r = Reader(Dir / name);
        r.DoAll = true;
        EXPECT_EQ(r.UnZip(), 0);
        EXPECT_EQ(boxes, std::vector<std::string>{"Unknown Compression Method|Zip Error"});
        EXPECT_FALSE(fs::exists(Dir.Path() / "out" / "text.txt"));
    }
    SetZipMessageBox(
        [](const std::string&, const std::string&, int buttons) { return buttons == 4 ? 6 : 1; });
}

TEST_F(ZipExtractFiles, StoredPathsStayInsideTheDestination) {
    ASSERT_EQ(testing::Run("mkdir -p aa && cp file_id.diz aa/evil.txt && zip -q -r ../evil.zip aa",
                           Dir.Path() / "src"),
              0);
    std::string zip = testing::ReadFile(Dir / "evil.zip");
    // Make every stored "aa/" a "../".
    for (size_t p = zip.find("aa/"); p != std::string::npos; p = zip.find("aa/", p + 3))
        zip.replace(p, 2, "..");
    testing::WriteFile(Dir / "evil.zip", zip);
    TZipReader& r = Reader(Dir / "evil.zip");
    r.DoAll = true;
    r.RecreateDirs = true;
    EXPECT_EQ(r.UnZip(), 2);
    EXPECT_FALSE(fs::exists(Dir.Path() / "evil.txt"));
    EXPECT_TRUE(fs::exists(Dir.Path() / "out" / "evil.txt"));
    // A drive and an absolute folder are joined below the destination too.
    testing::WriteFile(Dir / "abs.zip", StoredZip("C:\\TEMP\\x.txt", "x", 0, 0));
    TZipReader& a = Reader(Dir / "abs.zip");
    a.DoAll = true;
    a.RecreateDirs = true;
    EXPECT_EQ(a.UnZip(), 1);
    EXPECT_TRUE(fs::exists(Dir.Path() / "out" / "TEMP" / "x.txt"));
}

// An archive made to write outside the folder it is extracted into, with and without its folders:
// every file lands inside the destination, and an entry whose name names no file is skipped.
TEST_F(ZipExtractFiles, CraftedNamesNeverReachOutsideTheDestination) {
    testing::WriteFile(Dir / "craft.zip", StoredZipOf({{"../../up2.txt", "two up"},
                                                       {"..\\..\\..\\..\\up4.txt", "four up"},
                                                       {"C:\\Windows\\drive.txt", "drive"},
                                                       {"/root/abs.txt", "abs"},
                                                       {"a/../../b/./deep.txt", "deep"},
                                                       {"x/..", "dots"},
                                                       {"x/. .", "blank dots"},
                                                       {"ok.txt", "ok"}}));
    const fs::path out = Dir.Path() / "n1" / "n2" / "n3" / "out";
    const std::set<std::string> before = FilesUnder(Dir.Path());
    struct Case {
        bool Recreate;
        std::set<std::string> Written;
    };
    const Case cases[] = {
        {false, {"up2.txt", "up4.txt", "drive.txt", "abs.txt", "deep.txt", "ok.txt"}},
        {true, {"up2.txt", "up4.txt", "Windows/drive.txt", "root/abs.txt", "a/b/deep.txt", "ok.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Recreate);
        fs::remove_all(Dir.Path() / "n1");
        TZipReader& r = Reader(Dir / "craft.zip");
        r.SetDestDir(Win(out.string()));
        r.DoAll = true;
        r.RecreateDirs = c.Recreate;
        r.OverwriteMode = Always;
        std::vector<std::string> skipped;
        r.OnSkippingFile = [&](framework::TObject*, TSkipReason reason, const std::string& name, int32_t,
                               bool&) {
            EXPECT_EQ(reason, srCreateError);
            skipped.push_back(name);
        };
        EXPECT_EQ(r.UnZip(), 6);
        EXPECT_EQ(skipped, (std::vector<std::string>{"x\\..", "x\\. ."}));
        EXPECT_EQ(FilesUnder(out), c.Written);
        std::set<std::string> now = FilesUnder(Dir.Path());
        for (const std::string& f : c.Written) now.erase("n1/n2/n3/out/" + f);
        EXPECT_EQ(now, before);  // nothing else anywhere
    }
}

// Decoding one entry into memory: refused before reading when it declares more than the limit,
// never written past what it declares (a declared size too small for its data fails), checked by
// its CRC, and nothing goes to disk.
TEST_F(ZipExtractFiles, ExtractToStreamIsBoundedByTheLimitAndTheDeclaredSize) {
    ASSERT_EQ(
        testing::Run("zip -q -r ../m.zip text.txt file_id.diz docs && zip -q -P secret ../p.zip file_id.diz",
                     Dir.Path() / "src"),
        0);
    const std::string text = testing::ReadFile(Dir / "src/text.txt");
    std::string zip = testing::ReadFile(Dir / "m.zip");
    // The central header of text.txt declaring 1000 bytes where its data inflates to 150,000.
    std::string small = zip;
    for (size_t p = small.find("PK\x01\x02"); p != std::string::npos; p = small.find("PK\x01\x02", p + 4))
        if (small.compare(p + 46, 8, "text.txt") == 0) {
            small[p + 24] = char(1000 & 0xFF);
            small[p + 25] = char(1000 >> 8);
            small[p + 26] = small[p + 27] = 0;
        }
    testing::WriteFile(Dir / "small.zip", small);

    TZipReader& r = Reader(Dir / "m.zip");
    r.ReadZip();
    auto indexOf = [&](TZipReader& z, const std::string& name) {
        for (int i = 0; i < z.Count(); ++i)
            if (z.GetFullName(i) == name) return i;
        return -1;
    };
    framework::TMemoryStream m;
    EXPECT_FALSE(r.ExtractToStream(indexOf(r, "text.txt"), &m, 65536));
    EXPECT_EQ(m.Size(), 0);  // nothing decoded at all
    EXPECT_TRUE(r.ExtractToStream(indexOf(r, "text.txt"), &m, 1 << 20));
    EXPECT_EQ(std::string(m.Memory(), size_t(m.Size())), text);
    framework::TMemoryStream diz;
    EXPECT_TRUE(r.ExtractToStream(indexOf(r, "file_id.diz"), &diz, 65536));
    EXPECT_EQ(std::string(diz.Memory(), size_t(diz.Size())), "Top-level description\r\n");
    framework::TMemoryStream folder;
    EXPECT_FALSE(r.ExtractToStream(indexOf(r, "docs\\"), &folder, 65536));

    TZipReader& s = Reader(Dir / "small.zip");
    s.ReadZip();
    framework::TMemoryStream bounded;
    EXPECT_FALSE(s.ExtractToStream(indexOf(s, "text.txt"), &bounded, 65536));
    EXPECT_LE(bounded.Size(), 1000);

    TZipReader& p = Reader(Dir / "p.zip");
    p.ReadZip();
    framework::TMemoryStream locked;
    // Refused without the password (its check byte matches a wrong key now and then: a refusal
    // then comes from the CRC, after decoding), and nothing of it stays in the stream.
    for (int attempt = 0; attempt < 2048; ++attempt) {
        p.Password = "wrong" + std::to_string(attempt);
        EXPECT_FALSE(p.ExtractToStream(0, &locked, 65536)) << p.Password;
    }
    p.Password.clear();
    EXPECT_FALSE(p.ExtractToStream(0, &locked, 65536));
    EXPECT_EQ(locked.Size(), 0);
    p.Password = "secret";
    EXPECT_TRUE(p.ExtractToStream(0, &locked, 65536));
    EXPECT_EQ(std::string(locked.Memory(), size_t(locked.Size())), "Top-level description\r\n");
    EXPECT_TRUE(fs::is_empty(Dir.Path() / "out"));
}

TEST_F(ZipExtractFiles, NamesOfDosAndUtf8Entries) {
    // 0x81 is u-umlaut in code page 437 and 0xFC in Windows-1252.
    const std::string dosName = "M\x81nchen.txt";
    testing::WriteFile(Dir / "dos.zip", StoredZip(dosName, "d", 0, 0));
    testing::WriteFile(Dir / "unix.zip", StoredZip(dosName, "d", 3, 0));
    testing::WriteFile(Dir / "utf8.zip", StoredZip("M\xC3\xBCnchen.txt", "d", 3, 0x800));
    struct Case {
        const char* Zip;
        bool Convert;
        std::string Expected;
    };
    const Case cases[] = {{"dos.zip", true, "M\xFCnchen.txt"},
                          {"dos.zip", false, dosName},
                          {"unix.zip", true, dosName},
                          {"utf8.zip", true, "M\xFCnchen.txt"}};
    for (const Case& c : cases) {
        TZipReader r(nullptr);
        r.OEMConvert = c.Convert;
        r.SetZipName(Win(Dir / c.Zip));
        r.ReadZip();
        ASSERT_EQ(r.Count(), 1) << c.Zip;
        EXPECT_EQ(r.GetFilename(0), c.Expected) << c.Zip;
    }
}

// An extra field carrying a header's text in UTF-8: its id, version, the CRC-32 of the text it
// stands for, the text.
std::string UnicodeField(uint16_t id, uint8_t version, const std::string& stored, const std::string& utf8) {
    std::string f;
    Put16(f, id);
    Put16(f, uint32_t(5 + utf8.size()));
    f += char(version);
    Put32(f, ~UpdateCRC32(0xFFFFFFFF, stored.data(), stored.size()));
    return f + utf8;
}

TEST_F(ZipExtractFiles, UnicodeNameAndCommentFieldsGiveTheTextWhenTheyMatchTheHeader) {
    const std::string stored = "M\x81ller.txt";  // as a DOS tool would store it
    const std::string utf8 =
        "M\xC3\xBCller-Stra\xC3\x9F"
        "e.txt";
    const std::string comment = "caf\x82";
    const std::string uComment = "caf\xC3\xA9 \xD0\x94";  // café Д
    const uint32_t stamp = (39u << 25) | (3u << 21) | (4u << 16);
    struct Case {
        const char* Trace;
        std::string Extra;
        std::string Name, Comment;
    } cases[] = {
        {"both fields", UnicodeField(0x7075, 1, stored, utf8) + UnicodeField(0x6375, 1, comment, uComment),
         "M\xFCller-Stra\xDF"
         "e.txt",
         "caf\xE9 ?"},
        {"a field for other text",
         UnicodeField(0x7075, 1, "other", utf8) + UnicodeField(0x6375, 1, "x", uComment), stored, comment},
        {"another version", UnicodeField(0x7075, 2, stored, utf8), stored, comment},
        {"a field cut short", UnicodeField(0x7075, 1, stored, utf8).substr(0, 8), stored, comment},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Trace);
        testing::WriteFile(Dir / "u.zip", StoredZip(stored, "data", 3, 0, stamp, c.Extra, comment));
        TZipReader r(nullptr);
        r.OEMConvert = false;
        r.SetZipName(Win(Dir / "u.zip"));
        r.ReadZip();
        ASSERT_EQ(r.Count(), 1);
        EXPECT_EQ(r.GetFilename(0), c.Name);
        EXPECT_EQ(r.GetFileComment(0), c.Comment);
    }
}

// The zip tool of a Linux system stores UTF-8 names without the UTF-8 flag (with a Unicode path
// field or without one, as its build and locale decide):
// the names are listed and extracted as they were.
TEST_F(ZipExtractFiles, AnArchiveOfUtf8NamesMadeByTheZipToolListsAndExtractsUnderItsNames) {
    const std::string names[] = {
        "M\xC3\xBCller-Stra\xC3\x9F"
        "e.txt",
        "caf\xC3\xA9/na\xC3\xAFve.txt", "plain.txt"};
    for (const std::string& name : names) {
        fs::create_directories((Dir.Path() / "utf" / name).parent_path());
        testing::WriteFile((Dir.Path() / "utf" / name).string(), "contents of " + name);
    }
    ASSERT_EQ(testing::Run("LC_ALL=C.UTF-8 zip -q -r ../names.zip .", Dir.Path() / "utf"), 0);
    for (const bool convert : {true, false}) {
        SCOPED_TRACE(convert ? "OEM conversion on" : "off");
        TZipReader& r = Reader(Dir / "names.zip");
        r.OEMConvert = convert;
        r.ReadZip();
        std::set<std::string> listed;
        for (int i = 0; i < r.Count(); ++i) listed.insert(r.GetFullName(i));
        EXPECT_EQ(listed, (std::set<std::string>{"M\xFCller-Stra\xDF"
                                                 "e.txt",
                                                 "caf\xE9\\", "caf\xE9\\na\xEFve.txt", "plain.txt"}));
        fs::remove_all(Dir.Path() / "out");
        fs::create_directories(Dir.Path() / "out");
        r.DoAll = true;
        r.RecreateDirs = true;
        EXPECT_EQ(r.UnZip(), 4);  // the folder entry too
        for (const std::string& name : names)
            EXPECT_EQ(testing::ReadFile((Dir.Path() / "out" / name).string()), "contents of " + name) << name;
    }
}

// The directory claims more data than the archive holds (its local header does not): the member
// is skipped with an event naming it, and no partial file stays behind.
TEST_F(ZipExtractFiles, ArchiveEndingEarlyIsReportedAndLeavesNoPartialFile) {
    const std::string data = testing::RandomBytes(100000, 8);
    std::string zip = StoredZip("big.bin", data, 0, 0);
    const size_t central = 30 + 7 + data.size();
    for (size_t field : {central + 20, central + 24}) {  // both sizes claim 10 MB
        zip[field] = 0;
        zip[field + 1] = static_cast<char>(0x96);
        zip[field + 2] = static_cast<char>(0x98);
        zip[field + 3] = 0;
    }
    testing::WriteFile(Dir / "early.zip", zip);
    TZipReader& r = Reader(Dir / "early.zip");
    r.DoAll = true;
    int completed = -1;
    r.OnUnZipComplete = [&](framework::TObject*, int32_t n) { completed = n; };
    std::vector<std::string> skipped;
    r.OnSkippingFile = [&](framework::TObject*, TSkipReason reason, const std::string& name, int32_t, bool&) {
        skipped.push_back(std::to_string(int(reason)) + " " + name);
    };
    EXPECT_EQ(r.UnZip(), 0);
    EXPECT_EQ(skipped, (std::vector<std::string>{std::to_string(int(srFileOpenError)) + " big.bin"}));
    EXPECT_EQ(completed, 0);
    EXPECT_FALSE(fs::exists(Dir.Path() / "out" / "big.bin"));
}

// A destination that already holds links at members' names: a file link (to a file outside), a
// link to nowhere outside, and a folder link (to a folder outside) where a member's folder goes.
// The file links give way to the members' files, whatever the overwrite mode (no link is a file
// of the destination); nothing is written through the folder link, and the member under it is
// skipped with the skip event naming it; every other member is extracted.
TEST_F(ZipExtractFiles, LinksStandingInTheDestinationAreNeverWrittenThrough) {
    testing::WriteFile(Dir / "links.zip", StoredZipOf({{"a.txt", "member a"},
                                                       {"new.txt", "member new"},
                                                       {"docs/inner.txt", "member inner"},
                                                       {"sub/deep.txt", "member deep"},
                                                       {"ok.txt", "member ok"}}));
    const fs::path outside = Dir.Path() / "outside", out = Dir.Path() / "out";
    struct Case {
        bool Recreate;
        TUZOverwriteMode Mode;
        int Extracted;
        std::vector<std::string> Skipped;
    };
    const Case cases[] = {
        {true, Always, 4, {Win((out / "docs").string()) + "\\inner.txt"}},
        {true, Never, 4, {Win((out / "docs").string()) + "\\inner.txt"}},
        {false, Prompt, 5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Recreate << " " << c.Mode);
        fs::remove_all(outside);
        fs::remove_all(out);
        fs::create_directories(outside / "linked");
        fs::create_directories(out);
        testing::WriteFile((outside / "secret.txt").string(), "keep");
        fs::create_symlink(outside / "secret.txt", out / "a.txt");
        fs::create_symlink(outside / "created.txt", out / "new.txt");
        fs::create_directory_symlink(outside / "linked", out / "docs");
        // Flat, the folder's member lands at inner.txt, where a file link stands.
        if (!c.Recreate) fs::create_symlink(outside / "secret.txt", out / "inner.txt");
        TZipReader& r = Reader(Dir / "links.zip");
        r.DoAll = true;
        r.RecreateDirs = c.Recreate;
        r.OverwriteMode = c.Mode;
        std::vector<std::string> skipped;
        r.OnSkippingFile = [&](framework::TObject*, TSkipReason reason, const std::string& name, int32_t,
                               bool&) {
            EXPECT_EQ(reason, srCreateError);
            skipped.push_back(name);
        };
        int asked = 0;
        r.OnPromptForOverwrite = [&](framework::TObject*, bool& write, int32_t, std::string&) {
            ++asked;
            write = true;
        };
        EXPECT_EQ(r.UnZip(), c.Extracted);
        EXPECT_EQ(skipped, c.Skipped);
        EXPECT_EQ(asked, 0);  // a link is no file to keep
        // Outside: as it was.
        EXPECT_EQ(testing::ReadFile((outside / "secret.txt").string()), "keep");
        EXPECT_FALSE(fs::exists(outside / "created.txt"));
        EXPECT_TRUE(fs::is_empty(outside / "linked"));
        // Inside: the members' own files where the file links stood.
        for (const std::string name : {"a", "new", "ok"}) {
            EXPECT_FALSE(fs::is_symlink(out / (name + ".txt"))) << name;
            EXPECT_EQ(testing::ReadFile((out / (name + ".txt")).string()), "member " + name);
        }
        EXPECT_EQ(testing::ReadFile((out / (c.Recreate ? "sub/deep.txt" : "deep.txt")).string()),
                  "member deep");
        EXPECT_TRUE(fs::is_symlink(out / "docs"));  // a folder link stays, unused
        if (!c.Recreate) {
            EXPECT_FALSE(fs::is_symlink(out / "inner.txt"));
            EXPECT_EQ(testing::ReadFile((out / "inner.txt").string()), "member inner");
        }
    }
}

// A folder's name that holds data, and an empty name: no file can be written for either, so each
// is reported skipped and not counted; a true folder entry counts, made only with the folders.
TEST_F(ZipExtractFiles, MembersWithoutANameOfTheirOwnAreSkippedNotCounted) {
    testing::WriteFile(
        Dir / "nameless.zip",
        StoredZipOf(
            {{"full/", "a folder holding data"}, {"", "nameless"}, {"empty/", ""}, {"plain.txt", "p"}}));
    for (const bool recreate : {false, true}) {
        SCOPED_TRACE(recreate);
        fs::remove_all(Dir.Path() / "out");
        fs::create_directories(Dir.Path() / "out");
        TZipReader& r = Reader(Dir / "nameless.zip");
        r.RecreateDirs = recreate;
        r.FilesList()->Add("*");
        std::vector<std::string> skipped;
        r.OnSkippingFile = [&](framework::TObject*, TSkipReason reason, const std::string& name, int32_t,
                               bool&) {
            EXPECT_EQ(reason, srCreateError);
            skipped.push_back(name);
        };
        int32_t announced = -1;
        r.OnStartUnZipInfo = [&](framework::TObject*, int32_t n, int64_t, bool&) { announced = n; };
        EXPECT_EQ(r.UnZip(), recreate ? 2 : 1);
        EXPECT_EQ(announced, recreate ? 4 : 3);
        EXPECT_EQ(skipped, (std::vector<std::string>{"full\\", ""}));
        EXPECT_EQ(FilesUnder(Dir.Path() / "out"), (std::set<std::string>{"plain.txt"}));
        EXPECT_EQ(fs::is_directory(Dir.Path() / "out" / "empty"), recreate);
    }
}

// Every member is written under a name of its own, or reported: names that differ in letter case
// alone are files of their own on a disk that tells cases apart (not one file holding the last);
// a name stored in decomposed UTF-8 (a letter, then its accent) is the composed letter in
// Windows-1252, listed and written so; a member whose local header is not where the directory
// says is skipped with an event, and the others are written.
TEST_F(ZipExtractFiles, EveryMemberIsWrittenUnderItsOwnNameOrReported) {
    std::string zip = StoredZipOf({{"Readme.txt", "first", 3},
                                   {"lost.txt", "never written", 3},
                                   {"README.TXT", "second", 3},
                                   {"readme.txt", "third", 3},
                                   {"cafe\xCC\x81 cre\xCC\x80me.txt", "decomposed", 3},
                                   {"\xC3\x85ngstr\xC3\xB6m.txt", "composed", 3}});
    // The second member's central header points into the first member's data.
    const size_t second = zip.find("PK\x01\x02", zip.find("PK\x01\x02") + 4);
    ASSERT_NE(second, std::string::npos);
    zip[second + 42] = 40;
    testing::WriteFile(Dir / "names.zip", zip);
    TZipReader& r = Reader(Dir / "names.zip");
    r.FilesList()->Add("*");
    std::vector<std::string> skipped;
    r.OnSkippingFile = [&](framework::TObject*, TSkipReason reason, const std::string& name, int32_t, bool&) {
        skipped.push_back(std::to_string(int(reason)) + " " + name);
    };
    EXPECT_EQ(r.UnZip(), 5);
    EXPECT_EQ(skipped, (std::vector<std::string>{std::to_string(int(srFileOpenError)) + " lost.txt"}));
    ASSERT_EQ(r.Count(), 6);
    EXPECT_EQ(r.GetFilename(4), "caf\xE9 cr\xE8me.txt");
    EXPECT_EQ(r.GetFilename(5), "\xC5ngstr\xF6m.txt");
    const fs::path out = Dir.Path() / "out";
    EXPECT_EQ(FilesUnder(out),
              (std::set<std::string>{"README.TXT", "Readme.txt", "readme.txt", "caf\xC3\xA9 cr\xC3\xA8me.txt",
                                     "\xC3\x85ngstr\xC3\xB6m.txt"}));
    EXPECT_EQ(testing::ReadFile(out / "Readme.txt"), "first");
    EXPECT_EQ(testing::ReadFile(out / "README.TXT"), "second");
    EXPECT_EQ(testing::ReadFile(out / "readme.txt"), "third");
    EXPECT_EQ(testing::ReadFile(out / "caf\xC3\xA9 cr\xC3\xA8me.txt"), "decomposed");
}

// A disk that fills while an entry is written: a stored entry ends the run with the write error, a
// deflated one fails its CRC and the run goes on; either way no partial file stays behind.
TEST_F(ZipExtractFiles, ADiskThatFillsLeavesNoPartialFile) {
    ASSERT_EQ(testing::Run("zip -q -0 ../stored.zip text.txt && zip -q ../deflated.zip text.txt",
                           Dir.Path() / "src"),
              0);
    const std::string out = (Dir.Path() / "out").string();
    platform::TScopedFileFault full([&](platform::TFileOperation op, const std::string& path,
                                        int64_t position, uint32_t count) {
        constexpr int64_t kRoom = 40000;
        if (op == platform::TFileOperation::Write && path.rfind(out, 0) == 0 && position + count > kRoom)
            return platform::TFileFault{platform::ERROR_DISK_FULL, std::max<int64_t>(0, kRoom - position)};
        return platform::TFileFault{};
    });
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored);
        TZipReader& r = Reader(Dir / (stored ? "stored.zip" : "deflated.zip"));
        r.DoAll = true;
        int badCrc = 0;
        r.OnBadCRC = [&](framework::TObject*, int32_t, int32_t, int32_t) { ++badCrc; };
        if (stored) {
            try {
                r.UnZip();
                ADD_FAILURE();
            } catch (const ECantWriteUCF& e) {
                EXPECT_EQ(e.Message, "Cant write uncompressed file");
            }
        } else {
            EXPECT_EQ(r.UnZip(), 0);
            EXPECT_EQ(badCrc, 1);
        }
        EXPECT_TRUE(fs::is_empty(Dir.Path() / "out"));
    }
}

// Deflated data held in one stored block of the deflate format (up to 65535 bytes).
std::string DeflatedInStoredBlock(const std::string& data) {
    std::string packed(1, '\x01');  // the last block, not compressed
    Put16(packed, uint32_t(data.size()));
    Put16(packed, ~uint32_t(data.size()) & 0xFFFF);
    return packed + data;
}

const char* SkipReasonName(TSkipReason reason) {
    switch (reason) {
        case srBadPassword:
            return "srBadPassword";
        case srNoOverwrite:
            return "srNoOverwrite";
        case srFileOpenError:
            return "srFileOpenError";
        case srCreateError:
            return "srCreateError";
    }
    return "?";
}

// Every member an extraction leaves unwritten is reported once: by a skip event, by the bad-CRC
// event, or (a write that ends the run) by the exception that leaves UnZip. Each archive holds a
// plain member, extracted every time, and after it the member that is not written; a skip the
// start handler asks for is its own choice and is not reported back to it. A flush refused as
// invalid (a file system with nothing to sync) leaves the member written, and nothing is reported.
TEST(ZipExtractReports, EveryMemberLeftUnwrittenIsReportedOnce) {
    testing::TempDir dir;
    const fs::path out = dir.Path() / "out";
    const std::string outName = Win(out.string());
    const std::string large = testing::RandomBytes(40000, 21);
    std::set<std::string> arranged;  // the files a case put in the destination before the run
    auto existing = [&](const std::string& name, bool readOnly) {
        arranged.insert(name);
        testing::WriteFile((out / name).string(), "kept");
        if (readOnly)
            fs::permissions(out / name,
                            fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
    };
    // A fault on one operation of the files of one name in the destination.
    auto faultOn = [&](platform::TFileOperation faulted, const std::string& name,
                       uint32_t error = platform::ERROR_DISK_FULL) {
        const std::string path = (out / name).string();
        return [=](platform::TFileOperation op, const std::string& native, int64_t position, uint32_t) {
            if (op == faulted && native == path)
                return platform::TFileFault{error, op == platform::TFileOperation::Write
                                                       ? std::max<int64_t>(0, 1000 - position)
                                                       : -1};
            return platform::TFileFault{};
        };
    };
    struct Case {
        const char* What;
        StoredEntry Member;
        std::function<void(TZipReader&)> Arrange;
        platform::TFileFaultHook Fault;
        std::vector<std::string> Reports;
        std::set<std::string> Files;  // in the destination afterwards, besides ok.txt
    };
    const Case cases[] = {
        {"a method without a decoder",
         {.Name = "bzip.txt", .Data = "bzip2 data", .Method = 12},
         {},
         {},
         {"box Unknown Compression Method|Zip Error", "skip srFileOpenError bzip.txt"},
         {}},
        {"an encrypted member of a method without a decoder",
         {.Name = "aes.txt", .Data = "aes data", .Method = 99, .Flags = 1},
         [](TZipReader& r) { r.Password = "secret"; },
         {},
         {"box Unknown Compression Method|Zip Error", "skip srFileOpenError aes.txt"},
         {}},
        {"no local header where the directory says",
         {.Name = "moved.txt", .Data = "moved", .LocalShift = 1},
         {},
         {},
         {"skip srFileOpenError moved.txt"},
         {}},
        {"data that fails its CRC",
         {.Name = "crc.txt", .Data = "checked", .Crc = 0x12345678},
         {},
         {},
         {"badcrc 1"},
         {}},
        {"data longer than its declared size",
         {.Name = "long.txt", .Data = "longer than declared", .Declared = 6},
         {},
         {},
         {"badcrc 1"},
         {}},
        {"a wrong password",
         {.Name = "locked.txt",
          .Data = "locked",
          .Flags = 1,
          .Packed = std::string("twelve bytes") + "ciphered"},
         [](TZipReader& r) { r.Password = "wrong"; },
         {},
         {"skip srBadPassword locked.txt"},
         {}},
        {"a file kept where the member goes",
         {.Name = "kept.txt", .Data = "member"},
         [&](TZipReader& r) {
             r.OverwriteMode = Never;
             existing("kept.txt", false);
         },
         {},
         {"skip srNoOverwrite <out>\\kept.txt"},
         {"kept.txt"}},
        {"a read-only file where the member goes",
         {.Name = "ro.txt", .Data = "member"},
         [&](TZipReader& r) {
             r.OverwriteMode = Always;
             existing("ro.txt", true);
         },
         {},
         {"skip srCreateError <out>\\ro.txt"},
         {"ro.txt"}},
        {"a name of dots only", {.Name = "...", .Data = "dots"}, {}, {}, {"skip srCreateError ..."}, {}},
        {"a file where the member's folder goes",
         {.Name = "sub/inner.txt", .Data = "member"},
         [&](TZipReader& r) {
             r.RecreateDirs = true;
             existing("sub", false);
         },
         {},
         {"skip srCreateError <out>\\sub\\inner.txt"},
         {"sub"}},
        {"a full disk under a stored member",
         {.Name = "full.txt", .Data = large},
         {},
         faultOn(platform::TFileOperation::Write, "full.txt"),
         {"raise Cant write uncompressed file"},
         {}},
        {"a full disk under a deflated member",
         {.Name = "full.txt", .Data = large, .Method = 8, .Packed = DeflatedInStoredBlock(large)},
         {},
         faultOn(platform::TFileOperation::Write, "full.txt"),
         {"badcrc 1"},
         {}},
        {"a file whose data the disk could not keep when flushed",
         {.Name = "flushed.txt", .Data = "member"},
         [](TZipReader& r) { r.FlushFilesOnClose = true; },
         faultOn(platform::TFileOperation::Flush, "flushed.txt"),
         {"skip srCreateError <out>\\flushed.txt"},
         {}},
        {"a file on a file system that has nothing to sync (its flush refused as invalid)",
         {.Name = "unsynced.txt", .Data = "member"},
         [](TZipReader& r) { r.FlushFilesOnClose = true; },
         faultOn(platform::TFileOperation::Flush, "unsynced.txt", platform::ERROR_INVALID_PARAMETER),
         {},
         {"unsynced.txt"}},
        {"a skip the start handler asks for",
         {.Name = "unwanted.txt", .Data = "member"},
         [](TZipReader& r) {
             r.OnStartUnZip = [](framework::TObject*, int32_t i, std::string&, bool& skip) { skip = i == 1; };
         },
         {},
         {},
         {}},
    };
    std::vector<std::string> reports;
    SetZipMessageBox([&](const std::string& text, const std::string& caption, int) {
        reports.push_back("box " + text + "|" + caption);
        return 1;
    });
    struct TRestoreBox {
        ~TRestoreBox() {
            SetZipMessageBox(
                [](const std::string&, const std::string&, int buttons) { return buttons == 4 ? 6 : 1; });
        }
    } restoreBox;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove_all(out);
        fs::create_directories(out);
        arranged.clear();
        testing::WriteFile(dir / "m.zip", StoredZipOf({{"ok.txt", "plain"}, c.Member}));
        TZipReader r(nullptr);
        r.SetZipName(Win(dir / "m.zip"));
        r.SetDestDir(outName);
        r.DoAll = true;
        reports.clear();
        r.OnSkippingFile = [&](framework::TObject*, TSkipReason reason, const std::string& name, int32_t i,
                               bool&) {
            EXPECT_EQ(i, 1);
            std::string shown = name;
            if (shown.rfind(outName, 0) == 0) shown = "<out>" + shown.substr(outName.size());
            reports.push_back(std::string("skip ") + SkipReasonName(reason) + " " + shown);
        };
        r.OnBadCRC = [&](framework::TObject*, int32_t, int32_t, int32_t i) {
            reports.push_back("badcrc " + std::to_string(i));
        };
        int32_t extracted = -1;
        r.OnUnZipComplete = [&](framework::TObject*, int32_t n) { extracted = n; };
        if (c.Arrange) c.Arrange(r);
        {
            platform::TScopedFileFault fault(c.Fault);
            try {
                r.UnZip();
            } catch (const framework::Exception& e) {
                reports.push_back("raise " + e.Message);
            }
        }
        EXPECT_EQ(reports, c.Reports);
        // ok.txt, and the member when it was written after all.
        EXPECT_EQ(extracted, 1 + std::count_if(c.Files.begin(), c.Files.end(), [&](const std::string& name) {
                                 return !arranged.count(name);
                             }));
        std::set<std::string> files = c.Files;
        files.insert("ok.txt");
        EXPECT_EQ(FilesUnder(out), files);
        EXPECT_EQ(testing::ReadFile((out / "ok.txt").string()), "plain");
        for (const std::string& name : c.Files)
            EXPECT_EQ(testing::ReadFile((out / name).string()), arranged.count(name) ? "kept" : c.Member.Data)
                << name;
    }
}

// A member whose data runs past the end of the archive is not written: a skip names it and the
// members after it are written, whether it is stored or deflated; decoded to a stream, it is
// refused.
TEST(ZipExtractReports, MemberRunningPastTheEndIsSkippedAndTheRunGoesOn) {
    testing::TempDir dir;
    const fs::path out = dir.Path() / "out";
    const std::string data = "data of the cut member";
    for (const StoredEntry& cut : {StoredEntry{.Name = "cut.txt", .Data = data, .PackedDeclared = 1 << 20},
                                   StoredEntry{.Name = "cut.txt",
                                   .Data = data,
                                   .Method = 8,
                                   .Packed = DeflatedInStoredBlock(data),
                                   .PackedDeclared = 1 << 20}}) {
        SCOPED_TRACE(cut.Method);
        fs::remove_all(out);
        testing::WriteFile(dir / "cut.zip",
                           StoredZipOf({{"before.txt", "first"}, cut, {"after.txt", "last"}}));
        TZipReader r(nullptr);
        r.SetZipName(Win(dir / "cut.zip"));
        r.SetDestDir(Win(out.string()));
        r.DoAll = true;
        std::vector<std::string> skipped;
        r.OnSkippingFile = [&](framework::TObject*, TSkipReason reason, const std::string& name, int32_t i,
                               bool&) {
            skipped.push_back(std::string(SkipReasonName(reason)) + " " + name + " " + std::to_string(i));
        };
        EXPECT_EQ(r.UnZip(), 2);
        EXPECT_EQ(skipped, (std::vector<std::string>{"srFileOpenError cut.txt 1"}));
        EXPECT_EQ(FilesUnder(out), (std::set<std::string>{"after.txt", "before.txt"}));
        EXPECT_EQ(testing::ReadFile((out / "after.txt").string()), "last");
        framework::TMemoryStream stream;
        EXPECT_FALSE(r.ExtractToStream(1, &stream, 1 << 21));
        EXPECT_EQ(stream.Size(), 0);
    }
}

TEST(ZipLayout, HandBuiltArchiveReadsFieldByField) {
    TempDir dir;
    const uint32_t stamp = (39u << 25) | (3u << 21) | (4u << 16) | (5u << 11) | (6u << 5) | 4u;
    std::string zip = StoredZip("docs/readme.txt", "hello", 0, 0, stamp);
    ASSERT_EQ(zip.size(), 30u + 15 + 5 + 46 + 15 + 22);
    testing::WriteFile(dir / "h.zip", zip);
    TZipReader r(nullptr);
    r.SetZipName(Win(dir / "h.zip"));
    r.ReadZip();
    ASSERT_EQ(r.Count(), 1);
    const TZipHeaderInfo& e = r.Entry(0);
    EXPECT_EQ(e.Directory(), "docs\\");
    EXPECT_EQ(e.Filename(), "readme.txt");
    EXPECT_EQ(e.DateTime, stamp);
    EXPECT_EQ(e.CompressionMethod, 0);
    EXPECT_EQ(e.CompressedSize, 5);
    EXPECT_EQ(e.ExternalAttributes, 0x20);
    EXPECT_EQ(e.LocalHeaderOffset, 0u);
    EXPECT_EQ(e.CentralHeaderOffset, 50u);
    EXPECT_EQ(r.EndCentral().CentralOffset, 50u);
    EXPECT_EQ(r.EndCentral().TotalEntries, 1);
    framework::TDateTime t = r.GetDateTime(0);
    EXPECT_NEAR(t, framework::EncodeDate(2019, 3, 4) + framework::EncodeTime(5, 6, 8, 0), 1e-9);
}

}  // namespace
}  // namespace codecs
