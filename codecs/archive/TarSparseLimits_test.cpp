// Sparse members extracted with their holes left as holes, a real size the destination refuses,
// and the one rule for figures past 2^53 in every kind of header.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codecs/archive/ArcErrors.h"
#include "codecs/archive/TarGzip.h"
#include "codecs/testsupport/TestFiles.h"
#include "framework/core/Exception.h"
#include "framework/core/Stream.h"

namespace codecs {
namespace tar_sparse_limits_test {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr int64_t kTiB = int64_t{1} << 40;
constexpr int64_t kPast53 = (int64_t{1} << 53) + 1;

struct MemStream : framework::TMemoryStream {
    explicit MemStream(const std::string& bytes) {
        if (!bytes.empty()) WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        SetPosition(0);
    }
};

// A header block of the type, name and size, with the bytes of `fields` put at their offsets and
// the checksum made right over the whole block.
std::string Block(char type, const std::string& name, int64_t size,
                  const std::vector<std::pair<int, std::string>>& fields = {},
                  const char* magic = "ustar\00000") {
    TArcTarItem item;
    item.SetStoredName(name);
    item.SetUnpackedSize(static_cast<uint32_t>(size));
    item.TarHeader[tar::TypeFlag] = static_cast<uint8_t>(type);
    std::memcpy(item.TarHeader + tar::Magic, magic, 8);
    std::string block(reinterpret_cast<char*>(item.TarHeader), kTarHeaderSize);
    block.resize(kTarBlock, '\0');
    for (const auto& [at, bytes] : fields) block.replace(static_cast<size_t>(at), bytes.size(), bytes);
    uint32_t sum = 0;
    for (int i = 0; i < kTarBlock; ++i)
        sum += i >= tar::Checksum && i < tar::Checksum + tar::ChecksumSize ? ' ' : uint8_t(block[size_t(i)]);
    WriteOctalField(reinterpret_cast<uint8_t*>(block.data()) + tar::Checksum, 7, sum);
    return block;
}

std::string Padded(std::string data) {
    data.resize(static_cast<size_t>(RoundUpToBlock(static_cast<int64_t>(data.size()))), '\0');
    return data;
}

std::string PaxRecord(const std::string& key, const std::string& value) {
    const std::string body = " " + key + "=" + value + "\n";
    size_t length = body.size() + 1;
    while (std::to_string(length).size() + body.size() != length) ++length;
    return std::to_string(length) + body;
}

std::string Pax(const std::string& records) {
    return Block('x', "PaxHeaders/x", static_cast<int64_t>(records.size())) + Padded(records);
}

// A base-256 field of 12 bytes.
std::string Base256(int64_t value) {
    std::string field(12, '\0');
    for (int i = 11; i >= 0; --i, value >>= 8)
        field[static_cast<size_t>(i)] = static_cast<char>(value & 0xFF);
    field[0] = static_cast<char>(field[0] | 0x80);
    return field;
}

// A pax sparse member of the kind 1.0 (its map at the start of its data): one run of `run` at
// `offset`, in a file of `realSize` bytes.
std::string PaxSparseMember(const std::string& name, int64_t realSize, int64_t offset,
                            const std::string& run) {
    const std::string map = Padded("1\n" + std::to_string(offset) + "\n" + std::to_string(run.size()) + "\n");
    const std::string records = PaxRecord("GNU.sparse.major", "1") + PaxRecord("GNU.sparse.minor", "0") +
                                PaxRecord("GNU.sparse.name", name) +
                                PaxRecord("GNU.sparse.realsize", std::to_string(realSize));
    return Pax(records) +
           Block('0', "GNUSparseFile.0/" + name, static_cast<int64_t>(map.size() + run.size())) + map +
           Padded(run);
}

std::string Island() {
    std::string run(512, '\0');
    for (size_t i = 0; i < run.size(); ++i) run[i] = static_cast<char>('a' + i % 26);
    return run;
}

// Lowers the largest file this process may write for the scope, with the signal that a larger
// one raises ignored: the file system then refuses such a size with an error, as it refuses one
// past its own largest file.
struct TFileSizeLimit {
    rlimit Saved{};
    struct sigaction SavedAction {};
    explicit TFileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &Saved);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &SavedAction);
        rlimit lowered = Saved;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &Saved);
        sigaction(SIGXFSZ, &SavedAction, nullptr);
    }
};

// Extracts every member into its own file of the folder; gives for each "name:" and its size, or
// "name: failed" for one whose extraction raised.
std::vector<std::string> ExtractAll(const std::string& tar, const fs::path& folder) {
    MemStream s(tar);
    TArcTarStreamHelper reader(&s);
    std::vector<std::string> done;
    for (bool found = reader.FindFirstItem(); found; found = reader.FindNextItem()) {
        const fs::path path = folder / reader.EntryName;
        try {
            framework::TFileStream out(path.string(), framework::fmCreate);
            reader.ExtractItemData(&out);
            done.push_back(reader.EntryName + ": " + std::to_string(out.Size()));
        } catch (const framework::Exception&) {
            done.push_back(reader.EntryName + ": failed");
        }
    }
    return done;
}

// The bytes of a file at an offset.
std::string BytesAt(const fs::path& path, int64_t offset, size_t count) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

int64_t AllocatedBytes(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return int64_t(st.st_blocks) * 512;
}

// A member of 1 TiB that holds 512 bytes, in the archive the tar tool makes of such a file and in
// the hand-made one of the kind 1.0: extracted as a file of its real size whose holes take no room,
// the run in its place, and the member behind it extracted too.
TEST(TarSparseExtraction, HolesStayHolesInTheFileWritten) {
    TempDir dir;
    const std::string island = Island();
    {
        const fs::path source = dir.Path() / "src/huge.img";
        fs::create_directories(source.parent_path());
        testing::WriteFile(source.string(), "");
        fs::resize_file(source, static_cast<uintmax_t>(kTiB));
        std::fstream f(source, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(kTiB / 2));
        f.write(island.data(), static_cast<std::streamsize>(island.size()));
    }
    testing::WriteFile((dir.Path() / "src/after.txt").string(), "after");
    ASSERT_EQ(
        testing::Run("tar --sparse --format=pax -cf ../tool.tar huge.img after.txt", dir.Path() / "src"), 0);
    ASSERT_LT(fs::file_size(dir.Path() / "tool.tar"), 65536u);
    const std::string handMade = PaxSparseMember("huge.img", kTiB, kTiB / 2, island) +
                                 Block('0', "after.txt", 5) + Padded("after") + std::string(1024, '\0');
    for (const std::string& tar : {testing::ReadFile(dir / "tool.tar"), handMade}) {
        const fs::path out = dir.Path() / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        EXPECT_EQ(ExtractAll(tar, out),
                  (std::vector<std::string>{"huge.img: " + std::to_string(kTiB), "after.txt: 5"}));
        EXPECT_EQ(fs::file_size(out / "huge.img"), static_cast<uintmax_t>(kTiB));
        EXPECT_LT(AllocatedBytes(out / "huge.img"), 1 << 20) << "the holes were written";
        EXPECT_EQ(BytesAt(out / "huge.img", kTiB / 2, island.size()), island);
        EXPECT_EQ(BytesAt(out / "huge.img", kTiB / 2 - 4, 4), std::string(4, '\0'));
        EXPECT_EQ(testing::ReadFile((out / "after.txt").string()), "after");
    }

    // Into memory the holes are zeros, and what the stream held past its position is gone.
    MemStream small(PaxSparseMember("s.bin", 3000, 1000, island) + std::string(1024, '\0'));
    TArcTarStreamHelper reader(&small);
    ASSERT_TRUE(reader.FindFirstItem());
    framework::TMemoryStream out;
    out.WriteBuffer("head", 4);
    out.WriteBuffer(std::string(5000, 'x').data(), 5000);
    out.SetPosition(4);
    reader.ExtractItemData(&out);
    EXPECT_EQ(out.Size(), 3004);
    EXPECT_EQ(out.Position(), 3004);
    std::string all(3004, '\0');
    out.SetPosition(0);
    out.ReadBuffer(all.data(), 3004);
    EXPECT_EQ(all, "head" + std::string(1000, '\0') + island + std::string(3000 - 1512, '\0'));
}

// A real size the destination refuses fails that member before any of it is written; the reader
// stays at it, and the members behind it are extracted.
TEST(TarSparseExtraction, ARealSizeTheDestinationRefusesFailsThatMemberOnly) {
    TempDir dir;
    const std::string island = Island();
    const std::string tar = PaxSparseMember("big.img", kTiB, 0, island) + Block('0', "next.txt", 4) +
                            Padded("next") + PaxSparseMember("fits.img", 1 << 20, 4096, island) +
                            std::string(1024, '\0');
    std::vector<std::string> done;
    {
        TFileSizeLimit limit(64 << 20);
        done = ExtractAll(tar, dir.Path());
    }
    EXPECT_EQ(done, (std::vector<std::string>{"big.img: failed", "next.txt: 4", "fits.img: 1048576"}));
    EXPECT_EQ(fs::file_size(dir.Path() / "big.img"), 0u);
    EXPECT_EQ(BytesAt(dir.Path() / "fits.img", 4096, island.size()), island);

    // A memory stream refuses what it cannot hold the same way.
    MemStream s(tar);
    TArcTarStreamHelper reader(&s);
    ASSERT_TRUE(reader.FindFirstItem());
    framework::TMemoryStream out;
    EXPECT_THROW(reader.ExtractItemData(&out), framework::Exception);
    EXPECT_EQ(out.Size(), 0);
    ASSERT_TRUE(reader.FindNextItem());
    EXPECT_EQ(reader.EntryName, "next.txt");
}

// A size, offset, length or time past 2^53, in an extended header's decimal or an old GNU header's
// base 256: where the member's stored size is known, it lists unreadable (no size, its extraction
// an archive read error) and the walk goes on to the member behind it; where its stored size is
// that figure, the walk stops with the archive's read error, the reader naming the member. 2^53
// itself is taken.
TEST(TarLimits, FiguresPast2To53AreOneRuleForEveryHeaderKind) {
    const std::string past = std::to_string(kPast53);
    const std::string gnuRun = "000000000000" + std::string("000000000004");
    const std::string after = Block('0', "after", 2) + Padded("ok") + std::string(1024, '\0');
    struct Case {
        const char* What;
        std::string Member;
    };
    const std::vector<Case> unreadable = {
        {"pax real size", Pax(PaxRecord("GNU.sparse.realsize", past) + PaxRecord("GNU.sparse.map", "0,4")) +
                              Block('0', "m", 4) + Padded("data")},
        {"pax run offset", Pax(PaxRecord("GNU.sparse.size", "10") + PaxRecord("GNU.sparse.offset", past) +
                               PaxRecord("GNU.sparse.numbytes", "4")) +
                               Block('0', "m", 4) + Padded("data")},
        {"pax run length", Pax(PaxRecord("GNU.sparse.size", "10") + PaxRecord("GNU.sparse.offset", "0") +
                               PaxRecord("GNU.sparse.numbytes", past)) +
                               Block('0', "m", 4) + Padded("data")},
        {"pax map list",
         Pax(PaxRecord("GNU.sparse.realsize", "10") + PaxRecord("GNU.sparse.map", "0," + past)) +
             Block('0', "m", 4) + Padded("data")},
        {"old GNU real size",
         Block('S', "m", 4, {{tar::SparseRuns, gnuRun}, {tar::SparseRealSize, Base256(kPast53)}},
               "ustar  \0") +
             Padded("data")},
        {"old GNU run offset",
         Block('S', "m", 4,
               {{tar::SparseRuns, Base256(kPast53) + "000000000004"}, {tar::SparseRealSize, "00000000010 "}},
               "ustar  \0") +
             Padded("data")},
        {"old GNU run in an extension block",
         Block(
             'S', "m", 4,
             {{tar::SparseRuns, gnuRun}, {tar::SparseExtended, "\1"}, {tar::SparseRealSize, "00000000010 "}},
             "ustar  \0") +
             Padded(std::string("000000000004") + Base256(kPast53)) + Padded("data")},
        {"base-256 time", Block('0', "m", 4, {{tar::MTime, Base256(kPast53)}}) + Padded("data")},
    };
    for (const Case& c : unreadable) {
        SCOPED_TRACE(c.What);
        MemStream s(c.Member + after);
        TArcTarStreamHelper reader(&s);
        ASSERT_TRUE(reader.FindFirstItem());
        EXPECT_EQ(reader.EntryName, "m");
        EXPECT_TRUE(reader.EntryUnreadable);
        EXPECT_EQ(reader.EntrySize, 0);
        framework::TMemoryStream out;
        EXPECT_THROW(reader.ExtractItemData(&out), EArcReadError);
        EXPECT_EQ(out.Size(), 0);
        ASSERT_TRUE(reader.FindNextItem());
        EXPECT_EQ(reader.EntryName, "after");
        EXPECT_FALSE(reader.EntryUnreadable);
        reader.ExtractItemData(&out);
        EXPECT_EQ(out.Size(), 2);
        EXPECT_FALSE(reader.FindNextItem());
    }
    const std::vector<Case> stopping = {
        {"pax size", Pax(PaxRecord("size", past)) + Block('0', "m", 4) + Padded("data")},
        {"base-256 size", Block('0', "m", 0, {{tar::Size, Base256(kPast53)}}) + Padded("data")},
        {"base-256 size of an old GNU sparse member",
         Block('S', "m", 0, {{tar::Size, Base256(kPast53)}, {tar::SparseRealSize, "00000000010 "}},
               "ustar  \0")},
    };
    for (const Case& c : stopping) {
        SCOPED_TRACE(c.What);
        MemStream s(Block('0', "first", 1) + Padded("1") + c.Member + after);
        TArcTarStreamHelper reader(&s);
        ASSERT_TRUE(reader.FindFirstItem());
        EXPECT_THROW(reader.FindNextItem(), EArcReadError);
        EXPECT_EQ(reader.EntryName, "m");
    }
    // 2^53 itself is a size like any other: the member lists with it.
    MemStream s(Pax(PaxRecord("GNU.sparse.realsize", std::to_string(int64_t{1} << 53)) +
                    PaxRecord("GNU.sparse.map", "0,4")) +
                Block('0', "m", 4) + Padded("data") + after);
    TArcTarStreamHelper reader(&s);
    ASSERT_TRUE(reader.FindFirstItem());
    EXPECT_FALSE(reader.EntryUnreadable);
    EXPECT_EQ(reader.EntrySize, int64_t{1} << 53);
    ASSERT_TRUE(reader.FindNextItem());
    EXPECT_EQ(reader.EntryName, "after");
}

}  // namespace tar_sparse_limits_test
}  // namespace codecs
