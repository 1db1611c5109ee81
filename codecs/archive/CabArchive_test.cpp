#include "codecs/archive/CabArchive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <vector>

#include "codecs/archive/ArcBrowser.h"
#include "codecs/archive/ArcErrors.h"
#include "codecs/testsupport/TestFiles.h"
#include "platform/Cabinet.h"
#include "platform/Paths.h"

namespace codecs {
namespace {

namespace fs = std::filesystem;
using testing::Put16;
using testing::Put32;
using testing::TempDir;
using testing::Win;

// One entry as the standard tools describe it.
struct ToolEntry {
    std::string Name;
    uint32_t Size = 0;
    uint16_t Date = 0, Time = 0;
    uint32_t Attributes = 0;
};

uint16_t DosDate(int y, int m, int d) {
    return static_cast<uint16_t>((y - 1980) << 9 | m << 5 | d);
}
uint16_t DosTime(int h, int mi, int s) {
    return static_cast<uint16_t>(h << 11 | mi << 5 | s / 2);
}

// Sizes, dates and names from `cabextract -l`, attributes from `gcab -lv` (the other tool does not
// show them); names with "\" between folders as the cabinet stores them.
std::vector<ToolEntry> ToolListing(const TempDir& dir, const std::string& cab) {
    EXPECT_EQ(
        testing::Run("cabextract -l " + cab + " > list.txt && gcab -lv " + cab + " > attrs.txt", dir.Path()),
        0);
    std::vector<ToolEntry> entries;
    std::istringstream list(testing::ReadFile(dir / "list.txt"));
    std::string line;
    while (std::getline(list, line)) {
        unsigned size, d, mo, y, h, mi, s;
        char name[300];
        if (std::sscanf(line.c_str(), " %u | %u.%u.%u %u:%u:%u | %299[^\n]", &size, &d, &mo, &y, &h, &mi, &s,
                        name) != 8)
            continue;
        ToolEntry e;
        e.Name = name;
        for (char& c : e.Name)
            if (c == '/') c = '\\';
        e.Size = size;
        e.Date = DosDate(static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d));
        e.Time = DosTime(static_cast<int>(h), static_cast<int>(mi), static_cast<int>(s));
        entries.push_back(e);
    }
    std::istringstream attrs(testing::ReadFile(dir / "attrs.txt"));
    size_t i = 0;
    while (std::getline(attrs, line) && i < entries.size()) {
        size_t x = line.rfind(" 0x");
        if (x != std::string::npos) entries[i++].Attributes = std::stoul(line.substr(x + 1), nullptr, 16);
    }
    return entries;
}

class CabinetFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::ToolAvailable("gcab") || !testing::ToolAvailable("cabextract"))
            GTEST_SKIP() << "gcab or cabextract is not installed";
        fs::create_directories(Dir.Path() / "src" / "docs");
        testing::WriteFile(Dir / "src/a.txt", testing::TextLike(40000, 1));
        testing::WriteFile(Dir / "src/b.bin", testing::RandomBytes(70000, 2));
        testing::WriteFile(Dir / "src/empty.txt", "");
        testing::WriteFile(Dir / "src/docs/readme.txt", "read me\r\n");
        testing::Run(
            "touch -d '2018-07-06 05:04:02' a.txt empty.txt && touch -d '2001-12-31 23:59:59' b.bin "
            "docs/readme.txt",
            Dir.Path() / "src");
    }
    TempDir Dir;
};

TEST_F(CabinetFiles, ListingMatchesTheToolsAndExtractionMatchesCabextract) {
    for (const char* options : {"-c", "-cz"}) {
        SCOPED_TRACE(options);
        fs::remove_all(Dir.Path() / "out");
        fs::remove_all(Dir.Path() / "ref");
        fs::create_directories(Dir.Path() / "out");
        ASSERT_EQ(testing::Run(std::string("rm -f ../t.cab && gcab ") + options +
                                   " ../t.cab a.txt b.bin empty.txt docs/readme.txt",
                               Dir.Path() / "src"),
                  0);
        const std::vector<ToolEntry> expected = ToolListing(Dir, "t.cab");
        ASSERT_EQ(expected.size(), 4u);

        TArcCabBrowser browser(nullptr);
        int changes = 0;
        browser.OnChange = [&](framework::TObject*) { ++changes; };
        browser.SetFileName(Win(Dir / "t.cab"));
        EXPECT_EQ(changes, 1);
        ASSERT_EQ(browser.Count(), 4);
        EXPECT_EQ(browser.FolderCount(), 1);
        EXPECT_EQ(browser.CabSize(), fs::file_size(Dir.Path() / "t.cab"));
        EXPECT_FALSE(browser.HasPrev());
        EXPECT_FALSE(browser.HasNext());
        for (int i = 0; i < browser.Count(); ++i) {
            TArcCabItem* item = browser.GetItem(i);
            SCOPED_TRACE(expected[i].Name);
            EXPECT_EQ(item->GetStoredName(), expected[i].Name);
            EXPECT_EQ(item->GetUnpackedSize(), expected[i].Size);
            EXPECT_EQ(item->GetDosDate(), expected[i].Date);
            EXPECT_EQ(item->GetDosTime(), expected[i].Time);
            EXPECT_EQ(item->GetAttributes(), expected[i].Attributes);
            EXPECT_EQ(item->PendingAction, paNone);
            EXPECT_FALSE(item->StartsInPreviousCabinet);
        }

        // Every item extracted on its own, with its folder, equals what cabextract writes.
        ASSERT_EQ(testing::Run("cabextract -q -d ref t.cab", Dir.Path()), 0);
        TArcCabArchive* cab = browser.CabArchive();
        cab->SetBaseDirectory(Win(Dir / "out"));
        cab->ExtractOptions = eoCreateDirs | eoRestorePath;
        int failures = 0;
        cab->OnItemFailure = [&](framework::TObject*, TArcArchiveItem*, int32_t, int32_t, int32_t) {
            ++failures;
        };
        for (int i = 0; i < cab->Count(); ++i) cab->ExtractItemAt(i);
        EXPECT_EQ(failures, 0);
        for (const char* name : {"a.txt", "b.bin", "empty.txt", "docs/readme.txt"}) {
            EXPECT_EQ(testing::ReadFile(Dir / (std::string("out/") + name)),
                      testing::ReadFile(Dir / (std::string("ref/") + name)))
                << name;
            EXPECT_EQ(fs::last_write_time(Dir.Path() / "out" / name),
                      fs::last_write_time(Dir.Path() / "ref" / name))
                << name;
        }
        browser.CloseArchive();
        EXPECT_EQ(changes, 2);
        EXPECT_EQ(browser.Count(), 0);
    }
    EXPECT_EQ(platform::OpenFdiContexts(), 0);
}

TEST_F(CabinetFiles, ExtractionOptionsAndOverwrite) {
    ASSERT_EQ(testing::Run("gcab -cz ../t.cab a.txt docs/readme.txt", Dir.Path() / "src"), 0);
    TArcCabArchive cab(Win(Dir / "t.cab"), 0);
    cab.Load();
    ASSERT_EQ(cab.Count(), 2);
    fs::create_directories(Dir.Path() / "out");
    cab.SetBaseDirectory(Win(Dir / "out"));
    // Without restore-path the folder part is dropped.
    cab.ExtractItemAt(1);
    EXPECT_EQ(testing::ReadFile(Dir / "out/readme.txt"), "read me\r\n");
    // Restoring the path into a missing folder needs the create option.
    cab.ExtractOptions = eoRestorePath;
    EXPECT_THROW(cab.ExtractItemAt(1), EArcNoSuchDirectory);
    // An existing file is only replaced when the handler agrees.
    testing::WriteFile(Dir / "out/a.txt", "old");
    std::vector<std::string> asked;
    bool answer = false;
    cab.OnOverwriteQuery = [&](std::string& name, bool& confirm) {
        asked.push_back(name);
        confirm = answer;
    };
    cab.ExtractItemAt(0);
    EXPECT_EQ(testing::ReadFile(Dir / "out/a.txt"), "old");
    answer = true;
    cab.ExtractItemAt(0);
    EXPECT_EQ(testing::ReadFile(Dir / "out/a.txt"), testing::ReadFile(Dir / "src/a.txt"));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], Win(Dir / "out") + "\\a.txt");
}

TEST_F(CabinetFiles, Utf8NamesComeInTheSystemsCodePage) {
    // gcab stores a non-ASCII name as UTF-8 and flags it with attribute 0x80.
    testing::WriteFile(Dir / "src/M\xC3\xBCller.txt", "umlaut");
    testing::WriteFile(Dir / "src/\xE6\x97\xA5.txt", "no code page");
    ASSERT_EQ(
        testing::Run(
            "gcab -c ../u.cab a.txt M\xC3\xBCller.txt \xE6\x97\xA5.txt && gcab -lv ../u.cab > ../attrs.txt",
            Dir.Path() / "src"),
        0);
    std::istringstream attrs(testing::ReadFile(Dir / "attrs.txt"));
    std::vector<uint32_t> toolAttributes;
    for (std::string line; std::getline(attrs, line);) {
        size_t x = line.rfind(" 0x");
        if (x != std::string::npos) toolAttributes.push_back(std::stoul(line.substr(x + 1), nullptr, 16));
    }
    ASSERT_EQ(toolAttributes.size(), 3u);
    EXPECT_EQ(toolAttributes[0] & 0x80, 0u);
    EXPECT_EQ(toolAttributes[1] & 0x80, 0x80u);
    TArcCabArchive cab(Win(Dir / "u.cab"), 0);
    cab.Load();
    ASSERT_EQ(cab.Count(), 3);
    const std::vector<std::string> names = {"a.txt", "M\xFCller.txt", "?.txt"};
    for (int i = 0; i < 3; ++i) {
        TArcArchiveItem* item = cab.ItemList->Get(i);
        EXPECT_EQ(item->GetStoredName(), names[size_t(i)]);
        EXPECT_EQ(item->GetAttributes(), toolAttributes[size_t(i)] & ~0x80u);
        // Only the name Windows-1252 cannot hold says it was converted.
        EXPECT_EQ(dynamic_cast<TArcCabItem*>(item)->NameConverted, i == 2);
    }
    // Extraction finds the entry by its converted name and writes it under that name.
    fs::create_directories(Dir.Path() / "out");
    cab.SetBaseDirectory(Win(Dir / "out"));
    int failures = 0;
    cab.OnItemFailure = [&](framework::TObject*, TArcArchiveItem*, int32_t, int32_t, int32_t) { ++failures; };
    cab.ExtractItemAt(1);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(testing::ReadFile(Dir / "out/M\xC3\xBCller.txt"), "umlaut");
}

TEST_F(CabinetFiles, DamagedDataIsReportedAndLeavesNoPartialFile) {
    ASSERT_EQ(testing::Run("gcab -cz ../t.cab a.txt", Dir.Path() / "src"), 0);
    std::string cab = testing::ReadFile(Dir / "t.cab");
    for (size_t i = cab.size() - 200; i < cab.size() - 100; ++i) cab[i] = static_cast<char>(cab[i] ^ 0x5A);
    testing::WriteFile(Dir / "bad.cab", cab);
    TArcCabArchive archive(Win(Dir / "bad.cab"), 0);
    archive.Load();
    ASSERT_EQ(archive.Count(), 1);
    fs::create_directories(Dir.Path() / "out");
    archive.SetBaseDirectory(Win(Dir / "out"));
    std::vector<int32_t> failure;
    archive.OnItemFailure = [&](framework::TObject*, TArcArchiveItem*, int32_t type, int32_t cls,
                                int32_t code) {
        failure = {type, cls, code};
    };
    archive.ExtractItemAt(0);
    EXPECT_EQ(failure, (std::vector<int32_t>{ptExtract, ecCabinetError, 0}));
    EXPECT_FALSE(fs::exists(Dir.Path() / "out" / "a.txt"));
}

TEST_F(CabinetFiles, CutShortEntriesAreDamagedAndNothingIsWrittenForThem) {
    ASSERT_EQ(testing::Run("gcab -cz ../t.cab a.txt b.bin empty.txt docs/readme.txt", Dir.Path() / "src"), 0);
    const std::string whole = testing::ReadFile(Dir / "t.cab");
    // Cut inside the data, and cut by one byte: the tool refuses both; the header lists every entry.
    for (const size_t keep : {whole.size() / 2, whole.size() - 1, whole.size()}) {
        SCOPED_TRACE(keep);
        const bool cut = keep < whole.size();
        testing::WriteFile(Dir / "cut.cab", whole.substr(0, keep));
        EXPECT_EQ(testing::Run("cabextract -q -t cut.cab >/dev/null 2>&1", Dir.Path()) != 0, cut);
        TArcCabArchive archive(Win(Dir / "cut.cab"), 0);
        archive.Load();
        ASSERT_EQ(archive.Count(), 4);
        EXPECT_EQ(archive.Truncated, cut);
        fs::remove_all(Dir.Path() / "out");
        fs::create_directories(Dir.Path() / "out");
        archive.SetBaseDirectory(Win(Dir / "out"));
        std::vector<std::string> failed;
        archive.OnItemFailure = [&](framework::TObject*, TArcArchiveItem* item, int32_t type, int32_t cls,
                                    int32_t) {
            EXPECT_EQ(type, ptExtract);
            EXPECT_EQ(cls, ecCabinetError);
            failed.push_back(item->GetStoredName());
        };
        for (int i = 0; i < archive.Count(); ++i) {
            EXPECT_EQ(static_cast<TArcCabItem*>(archive.ItemList->Get(i))->Damaged, cut);
            archive.ExtractItemAt(i);
        }
        if (cut) {
            // The empty entry too: its folder's data is not all there.
            EXPECT_EQ(failed, (std::vector<std::string>{"a.txt", "b.bin", "empty.txt", "docs\\readme.txt"}));
            EXPECT_TRUE(fs::is_empty(Dir.Path() / "out"));
        } else {
            EXPECT_TRUE(failed.empty());
            EXPECT_TRUE(fs::exists(Dir.Path() / "out" / "empty.txt"));
        }
    }
}

TEST(CabinetArchive, NotACabinetMissingFileAndReadModeRules) {
    TempDir dir;
    testing::WriteFile(dir / "fake.cab", "MSCX this is no cabinet at all, only text");
    testing::WriteFile(dir / "short.cab", "MSCF");
    for (const char* name : {"fake.cab", "short.cab"}) {
        SCOPED_TRACE(name);
        TArcCabBrowser browser(nullptr);
        int changes = 0;
        browser.OnChange = [&](framework::TObject*) { ++changes; };
        EXPECT_THROW(browser.SetFileName(Win(dir / name)), EArcInvalidCabFile);
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(browser.Count(), 0);
        EXPECT_EQ(platform::OpenFdiContexts(), 0);
    }
    // A missing file leaves the browser closed and still reports the change.
    TArcCabBrowser browser(nullptr);
    int changes = 0;
    browser.OnChange = [&](framework::TObject*) { ++changes; };
    browser.SetFileName(Win(dir / "missing.cab"));
    EXPECT_EQ(browser.Count(), 0);
    EXPECT_EQ(changes, 1);
    browser.CloseArchive();  // the name is still set, so this clears it
    EXPECT_EQ(changes, 2);
    browser.CloseArchive();  // closed: nothing happens
    EXPECT_EQ(changes, 2);
    // At design time the name is only stored.
    browser.SetDesigning(true);
    browser.SetFileName(Win(dir / "fake.cab"));
    EXPECT_EQ(browser.FileName, Win(dir / "fake.cab"));
    EXPECT_EQ(changes, 2);

    TArcCabArchive cab(Win(dir / "fake.cab"), 0);
    cab.SetSpanSize(-5);
    EXPECT_EQ(cab.SpanSize, 0);
    EXPECT_EQ(cab.CabName, "fake.cab");
    EXPECT_EQ(cab.CabPath, Win(dir.Path().string()) + "\\");
    std::vector<int32_t> failure;
    cab.OnItemFailure = [&](framework::TObject*, TArcArchiveItem*, int32_t type, int32_t cls, int32_t code) {
        failure = {type, cls, code};
    };
    EXPECT_NO_THROW(cab.Add(new TArcCabItem));
    EXPECT_EQ(failure, (std::vector<int32_t>{ptAdd, ecCabinetError, 0}));
    EXPECT_EQ(cab.Count(), 0);
    const std::vector<std::pair<int, uint16_t>> codes = {{ctNone, 0}, {ctMsZip, 1}, {ctLzx, 0x1203}};
    for (auto [type, code] : codes) {
        cab.CompressionType = static_cast<uint8_t>(type);
        EXPECT_EQ(cab.CompressionCode(), code);
    }

    // Building cabinets is not offered by this system's cabinet library.
    TArcCabArchive build(Win(dir / "new.cab"), 1);
    EXPECT_EQ(build.Mode, 1);
    try {
        build.Load();
        FAIL() << "building must not be possible";
    } catch (const EArcFCICreateError& e) {
        EXPECT_NE(e.Message.find("not supported"), std::string::npos);
    }
}

// A cabinet of one stored folder, built field by field from the published layout.
struct HandFile {
    std::string Name;
    std::string Data;
    uint16_t Folder;  // raw folder index
};
// Entries continued from the previous cabinet are placed at offset 0 and take no room, unless
// `firstOffset` is given: then every entry follows the one before it from that offset on, as in a
// folder that goes on from the previous cabinet.
std::string HandCabinet(const std::vector<HandFile>& files, const std::string& folderData, uint16_t flags,
                        uint16_t setId, uint16_t number, const std::string& prev, const std::string& next,
                        int64_t firstOffset = -1) {
    std::string names;
    if (flags & 1) names += prev + '\0' + "DISK1" + '\0';
    if (flags & 2) names += next + '\0' + "DISK2" + '\0';
    const uint32_t folderAt = 36 + static_cast<uint32_t>(names.size());
    const uint32_t filesAt = folderAt + 8;
    std::string entries;
    const bool continued = firstOffset >= 0;
    uint32_t offset = continued ? static_cast<uint32_t>(firstOffset) : 0;
    for (const HandFile& f : files) {
        Put32(entries, static_cast<uint32_t>(f.Data.size()));
        Put32(entries, f.Folder == 0xFFFD && !continued ? 0 : offset);
        Put16(entries, f.Folder);
        Put16(entries, DosDate(2020, 2, 29));
        Put16(entries, DosTime(13, 14, 16));
        Put16(entries, 0x21);
        entries += f.Name + '\0';
        if (f.Folder != 0xFFFD || continued) offset += static_cast<uint32_t>(f.Data.size());
    }
    const uint32_t dataAt = filesAt + static_cast<uint32_t>(entries.size());
    std::string data;
    Put32(data, 0);  // no checksum
    Put16(data, static_cast<uint32_t>(folderData.size()));
    Put16(data, static_cast<uint32_t>(folderData.size()));
    data += folderData;
    std::string cab = "MSCF";
    Put32(cab, 0);
    Put32(cab, dataAt + static_cast<uint32_t>(data.size()));
    Put32(cab, 0);
    Put32(cab, filesAt);
    Put32(cab, 0);
    cab += '\x03';
    cab += '\x01';
    Put16(cab, 1);
    Put16(cab, static_cast<uint32_t>(files.size()));
    Put16(cab, flags);
    Put16(cab, setId);
    Put16(cab, number);
    cab += names;
    Put32(cab, dataAt);
    Put16(cab, 1);  // one data block
    Put16(cab, 0);  // stored
    cab += entries;
    cab += data;
    return cab;
}

// Every regular file below a folder, as paths relative to it.
std::set<std::string> FilesBelow(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) files.insert(fs::relative(e.path(), root).generic_string());
    return files;
}

// A cabinet made to write outside the folder it is extracted into: parent folders, absolute and
// drive names in both separators, and names with no file of their own. Whatever the options,
// every file lands inside the base folder, and a name that names no file is reported, not written.
TEST(CabinetArchive, StoredNamesNeverReachOutsideTheBaseFolder) {
    TempDir dir;
    const std::vector<HandFile> files = {
        {"../../up2.txt", "two up", 0},
        {"..\\..\\..\\..\\up4.txt", "four up", 0},
        {"C:\\drive.txt", "drive", 0},
        {"\\root.txt", "root", 0},
        {"/slash/top.txt", "slash root", 0},
        {"docs\\..\\..\\sub\\kept.txt", "kept", 0},
        {"..", "dots", 0},
        {"docs\\. .", "blank dots", 0},
    };
    std::string data;
    for (const HandFile& f : files) data += f.Data;
    const fs::path base = dir.Path() / "a" / "b" / "c" / "out";
    testing::WriteFile(dir / "evil.cab", HandCabinet(files, data, 0, 0, 0, "", ""));
    struct Case {
        uint8_t Options;
        std::set<std::string> Written;
    };
    const Case cases[] = {
        {0, {"up2.txt", "up4.txt", "drive.txt", "root.txt", "top.txt", "kept.txt"}},
        {eoRestorePath | eoCreateDirs,
         {"up2.txt", "up4.txt", "drive.txt", "root.txt", "slash/top.txt", "docs/sub/kept.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Options));
        fs::remove_all(dir.Path() / "a");
        fs::create_directories(base);
        TArcCabArchive cab(Win(dir / "evil.cab"), 0);
        cab.Load();
        ASSERT_EQ(cab.Count(), int(files.size()));
        cab.SetBaseDirectory(Win(base.string()));
        cab.ExtractOptions = c.Options;
        std::vector<std::string> refused;
        cab.OnItemFailure = [&](framework::TObject*, TArcArchiveItem* item, int32_t type, int32_t cls,
                                int32_t) {
            EXPECT_EQ(type, ptExtract);
            EXPECT_EQ(cls, ecFileCreateError);
            refused.push_back(item->GetStoredName());
        };
        for (int i = 0; i < cab.Count(); ++i) cab.ExtractItemAt(i);
        EXPECT_EQ(refused, (std::vector<std::string>{"..", "docs\\. ."}));
        // Nothing beside the cabinet but what lies in the base folder.
        std::set<std::string> outside = FilesBelow(dir.Path());
        outside.erase("evil.cab");
        std::set<std::string> inside;
        for (const std::string& f : FilesBelow(base)) {
            inside.insert(f);
            outside.erase("a/b/c/out/" + f);
        }
        EXPECT_TRUE(outside.empty()) << *outside.begin();
        EXPECT_EQ(inside, c.Written);
        EXPECT_EQ(testing::ReadFile((base / "up4.txt").string()), "four up");
    }
}

// Folder parts that cannot be made inside the base folder (a control byte, the escape by which
// paths name a native ".." and other names no folder can have) before good members, and a base
// folder that already holds a file link and a folder link at members' names. Each member whose
// folder cannot be placed is reported (failure event, naming it) and the others are extracted;
// the file link gives way to the member's file; nothing is written outside the base folder.
TEST(CabinetArchive, MembersThatCannotBePlacedAreReportedAndTheOthersExtracted) {
    TempDir dir;
    const std::vector<HandFile> files = {
        {"bad\x01part\\x.txt", "control", 0},
        {std::string("\x01") + "2e2e" + "\x01\\escaped.txt", "escape", 0},
        {"what?\\q.txt", "question", 0},
        {"linked\\inner.txt", "through the folder link", 0},
        {"top.txt", "member top", 0},
        {"good\\deep\\a.txt", "member deep", 0},
        {"linkedfile.txt", "member file", 0},
    };
    std::string data;
    for (const HandFile& f : files) data += f.Data;
    testing::WriteFile(dir / "bad.cab", HandCabinet(files, data, 0, 0, 0, "", ""));
    const fs::path base = dir.Path() / "a" / "out", outside = dir.Path() / "outside";
    fs::create_directories(base);
    fs::create_directories(outside / "folder");
    testing::WriteFile((outside / "secret.txt").string(), "keep");
    fs::create_directory_symlink(outside / "folder", base / "linked");
    fs::create_symlink(outside / "secret.txt", base / "linkedfile.txt");

    TArcCabArchive cab(Win(dir / "bad.cab"), 0);
    cab.Load();
    ASSERT_EQ(cab.Count(), int(files.size()));
    cab.SetBaseDirectory(Win(base.string()));
    cab.ExtractOptions = eoRestorePath | eoCreateDirs;
    int asked = 0;
    cab.OnOverwriteQuery = [&](std::string&, bool&) { ++asked; };
    std::vector<std::string> failed;
    cab.OnItemFailure = [&](framework::TObject*, TArcArchiveItem* item, int32_t type, int32_t cls, int32_t) {
        EXPECT_EQ(type, ptExtract);
        EXPECT_EQ(cls, ecInOutError);
        failed.push_back(item->GetStoredName());
    };
    for (int i = 0; i < cab.Count(); ++i) cab.ExtractItemAt(i);
    EXPECT_EQ(failed, (std::vector<std::string>{files[0].Name, files[1].Name, files[2].Name, files[3].Name}));
    EXPECT_EQ(asked, 0);  // a link is no file to keep
    EXPECT_EQ(FilesBelow(base), (std::set<std::string>{"top.txt", "good/deep/a.txt", "linkedfile.txt"}));
    EXPECT_EQ(testing::ReadFile((base / "top.txt").string()), "member top");
    EXPECT_EQ(testing::ReadFile((base / "good/deep/a.txt").string()), "member deep");
    EXPECT_FALSE(fs::is_symlink(base / "linkedfile.txt"));
    EXPECT_EQ(testing::ReadFile((base / "linkedfile.txt").string()), "member file");
    EXPECT_EQ(testing::ReadFile((outside / "secret.txt").string()), "keep");
    EXPECT_TRUE(fs::is_empty(outside / "folder"));
    EXPECT_EQ(FilesBelow(dir.Path() / "a"),
              (std::set<std::string>{"out/top.txt", "out/good/deep/a.txt", "out/linkedfile.txt"}));
}

TEST(CabinetSet, SecondCabinetMarksTheContinuedEntry) {
    TempDir dir;
    const std::string a = "first file", b = "second file spread over two cabinets", c = "third";
    // B's first 10 bytes end the first cabinet's folder; the second cabinet's folder goes on with
    // the rest of B and holds C.
    testing::WriteFile(dir / "set1.cab", HandCabinet({{"A.TXT", a, 0}, {"B.TXT", b, 0xFFFE}},
                                                     a + b.substr(0, 10), 2, 0x1234, 0, "", "set2.cab"));
    testing::WriteFile(dir / "set2.cab", HandCabinet({{"B.TXT", b, 0xFFFD}, {"C.TXT", c, 0}},
                                                     b.substr(10) + c, 1, 0x1234, 1, "set1.cab", ""));
    TArcCabBrowser first(nullptr);
    first.SetFileName(Win(dir / "set1.cab"));
    ASSERT_EQ(first.Count(), 2);
    EXPECT_TRUE(first.HasNext());
    EXPECT_FALSE(first.HasPrev());
    EXPECT_EQ(first.GetSetID(), 0x1234);
    EXPECT_EQ(first.CurrentCab(), 0);
    EXPECT_EQ(first.CabArchive()->NextCabinet, "set2.cab");
    EXPECT_EQ(first.CabArchive()->NextDisk, "DISK2");
    EXPECT_FALSE(first.GetItem(0)->StartsInPreviousCabinet);
    EXPECT_FALSE(first.GetItem(1)->StartsInPreviousCabinet);

    TArcCabBrowser second(nullptr);
    second.SetFileName(Win(dir / "set2.cab"));
    ASSERT_EQ(second.Count(), 2);
    EXPECT_TRUE(second.HasPrev());
    EXPECT_FALSE(second.HasNext());
    EXPECT_EQ(second.CurrentCab(), 1);
    EXPECT_EQ(second.GetItem(0)->GetStoredName(), "B.TXT");
    EXPECT_TRUE(second.GetItem(0)->StartsInPreviousCabinet);
    EXPECT_EQ(second.GetItem(0)->GetUnpackedSize(), b.size());
    EXPECT_EQ(second.GetItem(0)->GetAttributes(), 0x21u);
    EXPECT_EQ(second.GetItem(0)->GetDosDate(), DosDate(2020, 2, 29));
    EXPECT_EQ(second.GetItem(0)->GetDosTime(), DosTime(13, 14, 16));
    EXPECT_EQ(second.GetItem(1)->GetStoredName(), "C.TXT");
    EXPECT_FALSE(second.GetItem(1)->StartsInPreviousCabinet);
}

// A cabinet of a set whose one stored folder runs on from the previous cabinet and into the next,
// as the published layout splits it: a data block cut at a cabinet's end says 0 uncompressed bytes
// there, and its rest, first in the next cabinet, says those of the whole block. Entries follow one
// another from `firstOffset` in the folder.
struct SpanBlock {
    std::string Data;
    uint16_t Uncompressed;
};
std::string SpanCabinet(const std::vector<HandFile>& files, const std::vector<SpanBlock>& blocks,
                        uint16_t flags, uint16_t number, const std::string& prev, const std::string& next,
                        uint32_t firstOffset, uint16_t setId = 0x1234) {
    std::string names;
    if (flags & 1) names += prev + '\0' + "DISK1" + '\0';
    if (flags & 2) names += next + '\0' + "DISK2" + '\0';
    const uint32_t filesAt = 36 + static_cast<uint32_t>(names.size()) + 8;
    std::string entries;
    uint32_t offset = firstOffset;
    for (const HandFile& f : files) {
        Put32(entries, static_cast<uint32_t>(f.Data.size()));
        Put32(entries, offset);
        Put16(entries, f.Folder);
        Put16(entries, DosDate(2020, 2, 29));
        Put16(entries, DosTime(13, 14, 16));
        Put16(entries, 0x21);
        entries += f.Name + '\0';
        offset += static_cast<uint32_t>(f.Data.size());
    }
    const uint32_t dataAt = filesAt + static_cast<uint32_t>(entries.size());
    std::string data;
    for (const SpanBlock& b : blocks) {
        Put32(data, 0);  // no checksum
        Put16(data, static_cast<uint32_t>(b.Data.size()));
        Put16(data, b.Uncompressed);
        data += b.Data;
    }
    std::string cab = "MSCF";
    Put32(cab, 0);
    Put32(cab, dataAt + static_cast<uint32_t>(data.size()));
    Put32(cab, 0);
    Put32(cab, filesAt);
    Put32(cab, 0);
    cab += '\x03';
    cab += '\x01';
    Put16(cab, 1);
    Put16(cab, static_cast<uint32_t>(files.size()));
    Put16(cab, flags);
    Put16(cab, setId);
    Put16(cab, number);
    cab += names;
    Put32(cab, dataAt);
    Put16(cab, static_cast<uint32_t>(blocks.size()));
    Put16(cab, 0);  // stored
    cab += entries;
    cab += data;
    return cab;
}

// A set of three cabinets whose one folder runs through them all: a file that begins in the first
// cabinet and ends in the third is extracted from the first, the others joined as the library asks
// for them, as cabextract extracts it; a next cabinet that is missing or of another set fails the
// item, nothing more.
TEST(CabinetSet, FilesRunningOnIntoTheNextCabinetsAreExtracted) {
    TempDir dir;
    const std::string a = "first file", b = "second file spread over three cabinets", c = "third";
    // Folder a, b, c in two blocks: the first cut at the end of set1, the second at the end of set2.
    const std::string folder = a + b + c;
    const size_t cut1 = a.size() + 10, block = cut1 + 10, cut2 = block + 10;
    const auto writeSet = [&](uint16_t secondSet) {
        testing::WriteFile(dir / "set1.cab",
                           SpanCabinet({{"A.TXT", a, 0}, {"B.TXT", b, 0xFFFE}}, {{folder.substr(0, cut1), 0}},
                                       2, 0, "", "set2.cab", 0));
        testing::WriteFile(dir / "set2.cab",
                           SpanCabinet({{"B.TXT", b, 0xFFFF}},
                                       {{folder.substr(cut1, block - cut1), uint16_t(block)},
                                        {folder.substr(block, cut2 - block), 0}},
                                       3, 1, "set1.cab", "set3.cab", uint32_t(a.size()), secondSet));
        testing::WriteFile(dir / "set3.cab",
                           SpanCabinet({{"B.TXT", b, 0xFFFD}, {"C.TXT", c, 0}},
                                       {{folder.substr(cut2), uint16_t(folder.size() - block)}}, 1, 2,
                                       "set2.cab", "", uint32_t(a.size())));
    };
    writeSet(0x1234);
    if (testing::ToolAvailable("cabextract")) {
        // The set is one the standard tool reads.
        ASSERT_EQ(testing::Run("cabextract -q -d ref set1.cab", dir.Path()), 0);
        EXPECT_EQ(testing::ReadFile(dir / "ref/B.TXT"), b);
    }
    std::filesystem::create_directories(dir.Path() / "out");
    int failures = 0;
    const auto extract = [&](int index) {
        TArcCabArchive cab(Win(dir / "set1.cab"), 0);
        cab.Load();
        cab.SetBaseDirectory(Win(dir / "out"));
        cab.OnOverwriteQuery = [](std::string&, bool& confirm) { confirm = true; };
        cab.OnItemFailure = [&](framework::TObject*, TArcArchiveItem*, int32_t, int32_t, int32_t) {
            ++failures;
        };
        cab.ExtractItemAt(index);
    };
    extract(0);
    extract(1);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(testing::ReadFile(dir / "out/A.TXT"), a);
    EXPECT_EQ(testing::ReadFile(dir / "out/B.TXT"), b);

    // The next cabinet missing, or of another set: the item fails.
    for (const bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "missing" : "other set");
        writeSet(missing ? 0x1234 : 0x9999);
        if (missing) std::filesystem::remove(dir.Path() / "set2.cab");
        failures = 0;
        extract(1);
        EXPECT_EQ(failures, 1);
    }
    EXPECT_EQ(platform::OpenFdiContexts(), 0);
}

// A set whose next cabinet's name climbs out of the cabinet's folder: the name is taken as a
// file of the cabinet's own folder. With a decoy where the stored path points and the true next
// cabinet beside the first, the file is extracted from the true one; with the true one missing
// the item fails, and the decoy is never read.
TEST(CabinetSet, ANextCabinetNameIsAFileOfTheCabinetsOwnFolder) {
    TempDir dir;
    const std::string a = "first", b = "second file over two cabinets";
    const std::string folder = a + b;
    const size_t cut = a.size() + 8;
    fs::create_directories(dir.Path() / "set");
    const std::string second =
        SpanCabinet({{"B.TXT", b, 0xFFFD}}, {{folder.substr(cut), uint16_t(folder.size())}}, 1, 1, "set1.cab",
                    "", uint32_t(a.size()));
    for (const char* next : {"../next.cab", "..\\next.cab", "C:\\elsewhere\\next.cab"}) {
        SCOPED_TRACE(next);
        testing::WriteFile(dir / "set/set1.cab",
                           SpanCabinet({{"A.TXT", a, 0}, {"B.TXT", b, 0xFFFE}}, {{folder.substr(0, cut), 0}},
                                       2, 0, "", next, 0));
        // The decoy where the stored path points: of the set, but with other data.
        testing::WriteFile(dir / "next.cab",
                           SpanCabinet({{"B.TXT", b, 0xFFFD}},
                                       {{std::string(folder.size() - cut, 'X'), uint16_t(folder.size())}}, 1,
                                       1, "set1.cab", "", uint32_t(a.size())));
        for (const bool present : {true, false}) {
            SCOPED_TRACE(present);
            fs::remove(dir.Path() / "set" / "next.cab");
            if (present) testing::WriteFile(dir / "set/next.cab", second);
            fs::remove_all(dir.Path() / "out");
            fs::create_directories(dir.Path() / "out");
            TArcCabArchive cab(Win(dir / "set/set1.cab"), 0);
            cab.Load();
            cab.SetBaseDirectory(Win(dir / "out"));
            int failures = 0;
            cab.OnItemFailure = [&](framework::TObject*, TArcArchiveItem*, int32_t, int32_t, int32_t) {
                ++failures;
            };
            cab.ExtractItemAt(1);
            EXPECT_EQ(failures, present ? 0 : 1);
            if (present)
                EXPECT_EQ(testing::ReadFile(dir / "out/B.TXT"), b);
            else
                EXPECT_FALSE(fs::exists(dir.Path() / "out" / "B.TXT"));
        }
    }
    EXPECT_EQ(platform::OpenFdiContexts(), 0);
}

TEST(CabinetSet, DamagedHeadersRaiseTheLibrarysError) {
    TempDir dir;
    const std::string good = HandCabinet({{"A.TXT", "abc", 0}}, "abc", 0, 1, 0, "", "");
    struct Case {
        const char* What;
        std::string Bytes;
    };
    std::string badFolder = good;
    badFolder[36 + 8 + 8] = 5;  // folder index 5 of one folder
    std::string badFilesAt = good;
    badFilesAt[16] = '\xF0';                              // file entries past the end
    std::string noNul = good.substr(0, 36 + 8 + 16 + 3);  // name cut before its NUL
    const std::vector<Case> cases = {{"folder index", badFolder},
                                     {"file offset", badFilesAt},
                                     {"cut name", noNul},
                                     {"header only", good.substr(0, 30)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        testing::WriteFile(dir / "bad.cab", c.Bytes);
        TArcCabBrowser browser(nullptr);
        EXPECT_THROW(browser.SetFileName(Win(dir / "bad.cab")), EArcCabException);
        browser.CloseArchive();
        EXPECT_EQ(platform::OpenFdiContexts(), 0);
    }
}

}  // namespace
}  // namespace codecs
