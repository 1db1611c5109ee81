// The readers over the archive components, on archives made by zip, unzipsfx and gcab: ZIP
// members with their folders, comments and sizes, damage, self-extractors and their question,
// cabinets, FILE_ID.DIZ descriptions, and the dispatch by type code.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "cataloging/archives/ArchiveReaders.h"
#include "cataloging/testsupport/ArchiveBuilders.h"
#include "codecs/zip/ZipReader.h"
#include "framework/core/Stream.h"
#include "framework/ui/Forms.h"
#include "platform/LittleEndian.h"
#include "platform/Paths.h"
#include "platform/testsupport/TestDrives.h"
#include "platform/testsupport/UserEnv.h"

namespace cataloging {
namespace {

using namespace framework;
using namespace testsupport;
using platform::testsupport::ReadNativeFile;
using platform::testsupport::RunShell;
using platform::testsupport::TScopedDrives;
using platform::testsupport::TTempFolder;

// Every file below a native folder (its path), to show that nothing was written.
std::set<std::string> FilesBelow(const std::string& Root) {
    std::set<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Root))
        if (!e.is_directory()) files.insert(e.path().string());
    return files;
}

class ComponentArchivesTest : public ::testing::Test {
protected:
    TTempFolder Disk;
    // The program's folder (where files taken out of archives go) lies in a private home.
    platform::testsupport::ScopedUserEnv Env;
    // C: is the root, as by default.
    TScopedDrives Drives{"C=/;D=" + Disk.Path()};
    TRecordingRun Run;

    TArchiveArgs Args(const std::string& Name) const { return TArchiveArgs{true, "\\Z\\", "D:\\", Name}; }
    void Shell(const std::string& Command) {
        ASSERT_EQ(RunShell("cd '" + Disk.Path() + "' && " + Command + " >/dev/null 2>&1"), 0) << Command;
    }
    void WriteZip(const std::string& Name, const std::vector<TZipMember>& Members) {
        const TBytes bytes = ZipArchive(Members);
        Disk.WriteFile(Name, std::string(bytes.begin(), bytes.end()));
    }
    // DOCS/README.TXT and TOP.TXT (with a member comment), the archive comment "  Main  ".
    void MakeZip(const std::string& Name) {
        Disk.WriteFile("src/DOCS/README.TXT", "read me\n");
        Disk.WriteFile("src/TOP.TXT", "top\n");
        Shell(
            "cd src && TZ=UTC0 touch -d '1994-10-01 12:00:00' DOCS/README.TXT TOP.TXT DOCS && TZ=UTC0 zip -q "
            "-r ../" +
            Name + " DOCS TOP.TXT");
        Shell("echo '  Main  ' | zip -q -z " + Name);
        Shell("cd src && printf 'member note\\n' | TZ=UTC0 zip -q -c ../" + Name + " TOP.TXT");
    }
};

TEST_F(ComponentArchivesTest, ZipMembersFoldersAndComments) {
    MakeZip("T.ZIP");
    ReadZipDirectory(Run, Args("T.ZIP"));
    EXPECT_EQ(Run.Names(), (std::vector<std::string>{"README.TXT <DOCS/>", "TOP.TXT"}));
    EXPECT_EQ(Run.ArchiveFileCount, 2);
    EXPECT_EQ(Run.ArchiveFolderCount, 1);  // the folder entry DOCS/ is counted as a folder
    EXPECT_EQ(Run.ArchiveByteCount, 12);
    EXPECT_EQ(Run.MainArchiveComment, "Main");
    ASSERT_EQ(Run.Entries.size(), 2u);
    const TArchiveEntry& top = Run.Entries[1];
    EXPECT_EQ(top.FileSize, 4);
    EXPECT_EQ(top.Comment, "member note");
    EXPECT_EQ(top.DateModified, top.TimeModified);
    EXPECT_EQ(top.ArchiveID, "T.ZIP");
    EXPECT_EQ(top.FolderName, "\\Z\\");
    EXPECT_EQ(Run.Asked, (std::vector<std::string>{"\\Z\\|README.TXT", "\\Z\\|TOP.TXT"}));  // the bare name

    // A comment already set stays; out of scope, members are counted only.
    Run.Reset();
    Run.MainArchiveComment = "from the DIZ";
    TArchiveArgs out = Args("T.ZIP");
    out.InScope = false;
    ReadZipDirectory(Run, out);
    EXPECT_EQ(Run.MainArchiveComment, "from the DIZ");
    EXPECT_TRUE(Run.Entries.empty());
    EXPECT_EQ(Run.ArchiveFileCount, 2);
    EXPECT_EQ(Run.ArchiveFolderCount, 1);

    // The comment alone, as stored; the dispatch by type code.
    Run.Reset();
    ReadZipComment(Run, Args("T.ZIP"));
    EXPECT_EQ(Run.MainArchiveComment, "  Main  ");
    Run.Reset();
    ReadArchiveDirectory(Run, 12, Args("T.ZIP"));
    EXPECT_EQ(Run.Entries.size(), 2u);
}

TEST_F(ComponentArchivesTest, DamagedZipAndLargeMembers) {
    MakeZip("T.ZIP");
    const std::string whole = ReadNativeFile(Disk / "T.ZIP");
    std::ofstream(Disk / "BAD.ZIP", std::ios::binary) << whole.substr(0, whole.size() / 2);
    for (const char* mode : {"On Demand", "Always"}) {
        Run.Reset();
        Run.ExpandMode = mode;
        ReadZipDirectory(Run, Args("BAD.ZIP"));
        EXPECT_EQ(Run.Errors.size(), std::string(mode) == "On Demand" ? 1u : 0u) << mode;
        if (!Run.Errors.empty()) {
            EXPECT_EQ(Run.Errors[0], "Error Processing Archive BAD.ZIP");
        }
    }
    // A member of 3 GiB: its central directory size patched.
    std::string big = whole;
    const size_t central = big.rfind("PK\x01\x02");  // the last member, TOP.TXT
    ASSERT_NE(central, std::string::npos);
    platform::PutUInt32(reinterpret_cast<uint8_t*>(big.data()) + central + 24, 0xC0000000u);
    std::ofstream(Disk / "BIG.ZIP", std::ios::binary) << big;
    Run.Reset();
    ReadZipDirectory(Run, Args("BIG.ZIP"));
    ASSERT_EQ(Run.Names(), (std::vector<std::string>{"README.TXT <DOCS/>", "TOP.TXT"}));
    EXPECT_EQ(Run.Entries[1].FileSize, 3221225472LL);
    EXPECT_EQ(Run.ArchiveByteCount, 3221225472LL + 8);
    // A member of 5 GiB in Zip64 records reaches the catalog in full.
    std::filesystem::copy_file(std::string(KORVANE_TESTDATA_DIR) + "/BIG5G.ZIP", Disk / "BIG5G.ZIP");
    for (const char* mode : {"On Demand", "Always"}) {
        Run.Reset();
        Run.ExpandMode = mode;
        ReadZipDirectory(Run, Args("BIG5G.ZIP"));
        EXPECT_TRUE(Run.Errors.empty()) << mode;
        ASSERT_EQ(Run.Names(), (std::vector<std::string>{"a.txt", "big.bin"})) << mode;
        EXPECT_EQ(Run.Entries[1].FileSize, 5368709120LL);
        EXPECT_EQ(Run.ArchiveByteCount, 5368709120LL + 3);
    }
    // The reader stops at once when the run is asked to stop.
    Run.Reset();
    Run.Stopped = true;
    ReadZipDirectory(Run, Args("T.ZIP"));
    EXPECT_EQ(Run.ArchiveFileCount, 0);
}

TEST_F(ComponentArchivesTest, SelfExtractorsAndTheirQuestion) {
    MakeZip("T.ZIP");
    Shell("cat /usr/bin/unzipsfx T.ZIP > PROG.EXE && zip -q -A PROG.EXE && cp /bin/true TRUE.EXE");
    const struct {
        int Answer;
        size_t Entries;
        bool Stopped;
        const char* ModeAfter;
    } answers[] = {
        {mrYes, 2, false, "On Demand"}, {mrNo, 0, false, "On Demand"},    {mrCancel, 0, true, "On Demand"},
        {mrNoToAll, 0, false, "Never"}, {mrYesToAll, 2, false, "Always"},
    };
    for (const auto& a : answers) {
        Run.Reset();
        Run.Answer = a.Answer;
        ProbeSfxArchive(Run, Args("PROG.EXE"));
        EXPECT_EQ(Run.Questions, std::vector<std::string>{"Expand SFX ZIP Archive PROG.EXE?"}) << a.Answer;
        EXPECT_EQ(Run.Entries.size(), a.Entries) << a.Answer;
        EXPECT_EQ(Run.Stopped, a.Stopped) << a.Answer;
        EXPECT_EQ(Run.ExpandMode, a.ModeAfter) << a.Answer;
        EXPECT_EQ(Run.MainArchiveComment, a.Entries ? "Main" : "  Main  ") << a.Answer;
    }
    // After Yes to All the next one expands without asking.
    Run.Questions.clear();
    Run.Entries.clear();
    ProbeSfxArchive(Run, Args("PROG.EXE"));
    EXPECT_TRUE(Run.Questions.empty());
    EXPECT_EQ(Run.Entries.size(), 2u);

    // An ordinary program is no self-extractor: no question, no comment.
    Run.Reset();
    ProbeSfxArchive(Run, Args("TRUE.EXE"));
    EXPECT_TRUE(Run.Questions.empty());
    EXPECT_TRUE(Run.Entries.empty());
    EXPECT_EQ(Run.MainArchiveComment, "");
    // Never expanding, an archive in scope still gives its comment.
    Run.Reset();
    Run.ExpandMode = "Never";
    ProbeSfxArchive(Run, Args("PROG.EXE"));
    EXPECT_TRUE(Run.Questions.empty());
    EXPECT_EQ(Run.MainArchiveComment, "  Main  ");
    EXPECT_NE(
        std::find(Run.Status.begin(), Run.Status.end(), "name:Checking For Main SFX Comment In PROG.EXE"),
        Run.Status.end());
}

TEST_F(ComponentArchivesTest, CabinetsMadeByGcab) {
    Disk.WriteFile("cab/ONE.TXT", "first\n");
    Disk.WriteFile("cab/TWO.TXT", "second file\n");
    Shell(
        "cd cab && TZ=UTC0 touch -d '1994-10-01 12:00:00' ONE.TXT TWO.TXT && TZ=UTC0 gcab -c ../T.CAB "
        "ONE.TXT TWO.TXT");
    ReadCabDirectory(Run, Args("T.CAB"));
    EXPECT_EQ(Run.Names(), (std::vector<std::string>{"ONE.TXT", "TWO.TXT"}));
    ASSERT_EQ(Run.Entries.size(), 2u);
    EXPECT_EQ(Run.Entries[1].FileSize, 12);
    EXPECT_EQ(Run.Entries[0].DateModified, EncodeDate(1994, 10, 1) + EncodeTime(12, 0, 0, 0));
    EXPECT_TRUE(Run.Errors.empty());
    // A name beyond Windows-1252 (gcab stores it in UTF-8) reaches the run marked as converted.
    Disk.WriteFile("cab/\xCE\xB1\xCE\xB2.TXT", "alpha beta\n");
    Shell("cd cab && gcab -c ../G.CAB ONE.TXT \xCE\xB1\xCE\xB2.TXT");
    Run.Reset();
    ReadCabDirectory(Run, Args("G.CAB"));
    EXPECT_EQ(Run.Names(), (std::vector<std::string>{"ONE.TXT", "??.TXT"}));
    ASSERT_EQ(Run.Entries.size(), 2u);
    EXPECT_FALSE(Run.Entries[0].NameConverted);
    EXPECT_TRUE(Run.Entries[1].NameConverted);

    std::string bytes = ReadNativeFile(Disk / "T.CAB");
    bytes.resize(40);
    std::ofstream(Disk / "BAD.CAB", std::ios::binary) << bytes;
    Run.Reset();
    ReadArchiveDirectory(Run, 3, Args("BAD.CAB"));
    EXPECT_EQ(Run.Errors, std::vector<std::string>{"Error Processing Archive BAD.CAB"});
}

TEST_F(ComponentArchivesTest, FileIdDizDescriptions) {
    Disk.WriteFile("diz/file_id.diz", "\r\n   \r\nFirst line\r\n\r\nThird line\r\n");
    Disk.WriteFile("diz/docs/FILE_ID.DIZ", "not this one\r\n");
    Disk.WriteFile("diz/A.TXT", "a\n");
    Shell("cd diz && zip -q -r ../D.ZIP file_id.diz A.TXT docs && zip -q -r ../SUB.ZIP A.TXT docs");
    Shell("echo 'zip comment' | zip -q -z D.ZIP");

    const std::set<std::string> before = FilesBelow(Env.Root()), disk = FilesBelow(Disk.Path());
    ReadFileIdDiz(Run, Args("D.ZIP"), false, true);
    EXPECT_EQ(Run.MainArchiveComment, "First line\r\n\r\nThird line");
    // Read in memory: nothing written to the program's folders or to the disk.
    EXPECT_EQ(FilesBelow(Env.Root()), before);
    EXPECT_EQ(FilesBelow(Disk.Path()), disk);

    // A FILE_ID.DIZ in a folder of the archive is not the archive's description.
    Run.Reset();
    ReadFileIdDiz(Run, Args("SUB.ZIP"), true, true);
    EXPECT_EQ(Run.MainArchiveComment, "");

    // The archive comment is kept unless the description overrides it.
    Run.Reset();
    ReadZipDirectory(Run, Args("D.ZIP"));
    ReadFileIdDiz(Run, Args("D.ZIP"), false, true);
    EXPECT_EQ(Run.MainArchiveComment, "zip comment");
    ReadFileIdDiz(Run, Args("D.ZIP"), true, false);
    EXPECT_EQ(Run.MainArchiveComment, "First line\r\n\r\nThird line");
    // Out of scope nothing is read.
    Run.Reset();
    TArchiveArgs out = Args("D.ZIP");
    out.InScope = false;
    ReadFileIdDiz(Run, out, true, true);
    EXPECT_EQ(Run.MainArchiveComment, "");

    // Under a drive map that holds no "/" (so neither $TMPDIR nor /tmp) the description is read
    // all the same.
    {
        TScopedDrives only{"D=" + Disk.Path()};
        TRecordingRun run;
        ReadFileIdDiz(run, Args("D.ZIP"), true, true);
        EXPECT_EQ(run.MainArchiveComment, "First line\r\n\r\nThird line");
        EXPECT_TRUE(run.Log.empty());
    }
}

TEST_F(ComponentArchivesTest, FileIdDizThatCannotBeTakenOutIsPassedOverWithALogLine) {
    std::string text;
    for (int i = 1; i <= 200; ++i) text += "line " + std::to_string(i) + "\r\n";
    Disk.WriteFile("diz/FILE_ID.DIZ", text);
    Disk.WriteFile("diz/A.TXT", "a\n");
    // Methods the reader has no decoder for, made by the tools themselves.
    Shell("cd diz && zip -q -Z bzip2 ../BZ.ZIP FILE_ID.DIZ A.TXT");
    Shell("cd diz && 7z a -tzip -mm=LZMA ../LZ.ZIP FILE_ID.DIZ A.TXT");
    Shell("cd diz && zip -q ../OK.ZIP FILE_ID.DIZ A.TXT && zip -q -0 ../STORED.ZIP FILE_ID.DIZ A.TXT");
    // Damage: a method number no ZIP writer uses, and stored data whose CRC no longer holds.
    std::string odd = ReadNativeFile(Disk / "OK.ZIP");
    const size_t central = odd.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    odd[central + 10] = 99;
    std::ofstream(Disk / "ODD.ZIP", std::ios::binary) << odd;
    std::string crc = ReadNativeFile(Disk / "STORED.ZIP");
    crc[crc.find("line 100")] = 'X';
    std::ofstream(Disk / "CRC.ZIP", std::ios::binary) << crc;

    std::vector<std::string> boxes;
    codecs::SetZipMessageBox([&](const std::string& Text, const std::string&, int) {
        boxes.push_back(Text);
        return 1;
    });
    const struct {
        const char* Name;
        bool Read;
    } cases[] = {
        {"OK.ZIP", true}, {"BZ.ZIP", false}, {"LZ.ZIP", false}, {"ODD.ZIP", false}, {"CRC.ZIP", false}};
    const std::set<std::string> before = FilesBelow(Env.Root());
    for (const auto& c : cases) {
        Run.Reset();
        ReadFileIdDiz(Run, Args(c.Name), true, true);
        EXPECT_EQ(Run.MainArchiveComment.substr(0, 6), c.Read ? "line 1" : "") << c.Name;
        EXPECT_EQ(Run.Log, c.Read ? std::vector<std::string>{}
                                  : std::vector<std::string>{std::string("FILE_ID.DIZ NOT READ: ") + c.Name})
            << c.Name;
        EXPECT_TRUE(Run.Errors.empty()) << c.Name;
        EXPECT_EQ(FilesBelow(Env.Root()), before) << c.Name;  // no partial file stays behind
    }
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    codecs::SetZipMessageBox({});
    // Archives without a FILE_ID.DIZ log nothing.
    Run.Reset();
    MakeZip("T.ZIP");
    ReadFileIdDiz(Run, Args("T.ZIP"), true, true);
    EXPECT_TRUE(Run.Log.empty());
}

// Names as an attacker stores them: parent, absolute and drive folders, control bytes (a terminal
// escape among them), a NUL in the middle, names of dots only, empty names and folder names that
// hold data. Each member is listed, under a name the catalog can hold; every name changed for that
// is marked converted (so the run counts and names it); only a true folder entry is a folder.
TEST_F(ComponentArchivesTest, AttackersZipMembersAreEachListedUnderANameTheCatalogHolds) {
    WriteZip("EVIL.ZIP", {{"../../up.txt", "u"},
                          {"/abs/root.txt", "r"},
                          {"C:\\drive.txt", "d"},
                          {"evil\x01\x02\x1f.txt", "e"},
                          {"FILE_ID.DIZ\x07\x1b[2J", "escape"},
                          {std::string("cut\0/rest/name.txt", 18), "n"},
                          {"..", "dots"},
                          {".", "dot"},
                          {"", "nameless"},
                          {"full/", "a folder holding data"},
                          {"full/. ..", "blank dots"},
                          {"empty/", ""},
                          {"plain.txt", "p"}});
    ReadZipDirectory(Run, Args("EVIL.ZIP"));
    EXPECT_TRUE(Run.Errors.empty());
    const std::vector<std::pair<std::string, bool>> expected = {
        {"up.txt <../../>", false},
        {"root.txt </abs/>", false},
        {"drive.txt <C:\\>", false},
        {"evil???.txt", true},
        {"FILE_ID.DIZ??[2J", true},
        {"name.txt <cut?/rest/>", true},
        {"??", true},
        {"?", true},
        {"?", true},
        {"? <full/>", true},
        {"???? <full/>", true},
        {"plain.txt", false},
    };
    std::vector<std::pair<std::string, bool>> listed;
    for (const TArchiveEntry& e : Run.Entries) listed.emplace_back(e.FileName, e.NameConverted);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(Run.ArchiveFileCount, 12);
    EXPECT_EQ(Run.ArchiveFolderCount, 1);  // "empty/" alone is a folder entry
    for (const TArchiveEntry& e : Run.Entries)
        for (char c : e.FileName) EXPECT_GE(static_cast<unsigned char>(c), 32) << e.FileName;

    // Cabinets go through the same rule (their names cannot hold a NUL).
    TArchiveEntry member;
    Run.Reset();
    for (const char* name : {"..", "a\tb.txt", "ok.txt"}) {
        member.FileName = name;
        ArchiveMemberStep(Run, Args("X.CAB"), member);
    }
    EXPECT_EQ(Run.Names(), (std::vector<std::string>{"??", "a?b.txt", "ok.txt"}));
    EXPECT_TRUE(Run.Entries[0].NameConverted && Run.Entries[1].NameConverted);
    EXPECT_FALSE(Run.Entries[2].NameConverted);
}

// The archive's description comes from one member only, the first at its top level named
// FILE_ID.DIZ that is no link and declares at most 64 KiB, decoded in memory and never past what it
// declares: nothing is written for it anywhere.
TEST_F(ComponentArchivesTest, FileIdDizIsOneBoundedMemberNeverALink) {
    const std::string zeros(4 << 20, '\0');  // deflates to a few KiB
    WriteZip("BIGFIRST.ZIP", {{"FILE_ID.DIZ", zeros, true}, {"file_id.diz", "Second\r\n", true}});
    WriteZip("TWO.ZIP", {{"FILE_ID.DIZ", "First\r\n"}, {"FILE_ID.DIZ", "Second\r\n"}});
    WriteZip("LINK.ZIP", {{"FILE_ID.DIZ", "/home/maker/secret/path", false, -1, 3, kZipSymbolicLink}});
    WriteZip("LINKFIRST.ZIP", {{"FILE_ID.DIZ", "/home/maker/secret/path", false, -1, 3, kZipSymbolicLink},
                               {"FILE_ID.DIZ", "Real\r\n"}});
    // Declares 100 bytes; its data inflates to 4 MiB.
    WriteZip("LIES.ZIP", {{"FILE_ID.DIZ", zeros, true, 100}});
    WriteZip("ESCAPE.ZIP", {{"FILE_ID.DIZ\x07\x1b[2J", "not the description\r\n"}});
    // A link as the archiver stores one.
    Disk.WriteFile("ln/A.TXT", "a\n");
    Shell("cd ln && ln -s /etc/hostname FILE_ID.DIZ && zip -q -y ../TOOLLINK.ZIP FILE_ID.DIZ A.TXT");
    const struct {
        const char* Name;
        const char* Comment;
        bool Logged;
    } cases[] = {
        {"BIGFIRST.ZIP", "Second", false}, {"TWO.ZIP", "First", false}, {"LINK.ZIP", "", false},
        {"LINKFIRST.ZIP", "Real", false},  {"LIES.ZIP", "", true},      {"ESCAPE.ZIP", "", false},
        {"TOOLLINK.ZIP", "", false},
    };
    const std::set<std::string> home = FilesBelow(Env.Root()), disk = FilesBelow(Disk.Path());
    for (const auto& c : cases) {
        Run.Reset();
        ReadFileIdDiz(Run, Args(c.Name), true, true);
        EXPECT_EQ(Run.MainArchiveComment, c.Comment) << c.Name;
        EXPECT_EQ(Run.Log.size(), c.Logged ? 1u : 0u) << c.Name;
        EXPECT_EQ(FilesBelow(Env.Root()), home) << c.Name;
        EXPECT_EQ(FilesBelow(Disk.Path()), disk) << c.Name;
    }
    // Read straight from the component: what is decoded stays within the limit.
    codecs::TZipReader zip(nullptr);
    zip.SetZipName("D:\\LIES.ZIP");
    zip.ReadZip();
    std::string text;
    EXPECT_EQ(ReadFileIdDizMember(zip, text), TFileIdDiz::NotRead);
    TMemoryStream decoded;
    EXPECT_FALSE(zip.ExtractToStream(0, &decoded, kFileIdDizLimit));
    EXPECT_LE(decoded.Size(), 100);
}

// A description is decoded as the archive's comment is: UTF-8 text, with its byte-order mark or
// without, comes in Windows-1252 (the mark dropped); other bytes are taken as Windows-1252. One
// whose data holds less than it declares (its CRC right over what it holds) is read for that.
TEST_F(ComponentArchivesTest, FileIdDizIsDecodedAsTheCommentIs) {
    const std::string utf8 = "Caf\xC3\xA9 \xE2\x80\x93 na\xC3\xAFve\r\nline two\r\n";
    const std::string bom = "\xEF\xBB\xBF";
    const std::string ansi = "Caf\xE9 \x96 na\xEFve\r\nline two";
    WriteZip("PLAIN.ZIP", {{"FILE_ID.DIZ", utf8}});
    WriteZip("BOM.ZIP", {{"FILE_ID.DIZ", bom + utf8, true}});
    WriteZip("BLANKBOM.ZIP", {{"FILE_ID.DIZ", bom + "\r\n  \r\n" + utf8}});
    WriteZip("ANSI.ZIP", {{"FILE_ID.DIZ", "Caf\xE9 \x96 na\xEFve\r\nline two\r\n"}});
    WriteZip("SHORT.ZIP", {{"FILE_ID.DIZ", utf8, false, 4000}});
    WriteZip("SHORTDEFLATED.ZIP", {{"FILE_ID.DIZ", utf8, true, 65536}});
    for (const char* name :
         {"PLAIN.ZIP", "BOM.ZIP", "BLANKBOM.ZIP", "ANSI.ZIP", "SHORT.ZIP", "SHORTDEFLATED.ZIP"}) {
        SCOPED_TRACE(name);
        Run.Reset();
        ReadFileIdDiz(Run, Args(name), true, true);
        EXPECT_EQ(Run.MainArchiveComment, ansi);
        EXPECT_TRUE(Run.Log.empty());
    }
    // The same UTF-8 text as the archive's comment reads the same.
    Disk.WriteFile("note.txt", bom + "Caf\xC3\xA9 \xE2\x80\x93 na\xC3\xAFve");
    Disk.WriteFile("A.TXT", "a");
    Shell("zip -q C.ZIP A.TXT && zip -q -z C.ZIP < note.txt");
    Run.Reset();
    ReadZipComment(Run, Args("C.ZIP"));
    EXPECT_EQ(Run.MainArchiveComment, "Caf\xE9 \x96 na\xEFve");
}

// An archive whose directory comes from its ".zfc" copy lists with the copy's comments; a comment
// that reaches past the end of the file holding it is not taken, and the run's log names the
// archive once.
TEST_F(ComponentArchivesTest, ZipCommentsComeFromTheDirectoryFileAndOneTooLongIsLogged) {
    MakeZip("W.ZIP");
    const std::string whole = ReadNativeFile(Disk / "W.ZIP");
    const size_t central = whole.find("PK\x01\x02"), end = whole.rfind("PK\x05\x06");
    ASSERT_NE(central, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    std::string copy = whole.substr(central);
    for (int i = 0; i < 4; ++i) copy[end - central + 16 + i] = 0;  // the copy's directory starts at 0
    // The archive cut before its directory, then as long again of other bytes.
    std::ofstream(Disk / "S.ZIP", std::ios::binary)
        << whole.substr(0, central) + std::string(whole.size(), 'Z');
    std::ofstream(Disk / "S.zfc", std::ios::binary) << copy;
    const auto comments = [&](const char* name) {
        Run.Reset();
        ReadZipDirectory(Run, Args(name));
        std::vector<std::string> found{Run.MainArchiveComment};
        for (const TArchiveEntry& e : Run.Entries) found.push_back(e.FileName + "|" + e.Comment);
        return found;
    };
    const std::vector<std::string> expected = {"Main", "README.TXT <DOCS/>|", "TOP.TXT|member note"};
    EXPECT_EQ(comments("W.ZIP"), expected);
    EXPECT_EQ(comments("S.ZIP"), expected);
    EXPECT_TRUE(Run.Log.empty());
    // The last member's comment (L.ZIP), then the archive's too (LL.ZIP), said to run past the
    // copy's end.
    std::string longer = copy;
    const size_t last = longer.rfind("PK\x01\x02");
    longer[last + 32] = longer[last + 33] = '\xFF';
    std::ofstream(Disk / "L.ZIP", std::ios::binary) << whole.substr(0, central);
    std::ofstream(Disk / "L.zfc", std::ios::binary) << longer;
    EXPECT_EQ(comments("L.ZIP"), (std::vector<std::string>{"Main", "README.TXT <DOCS/>|", "TOP.TXT|"}));
    EXPECT_EQ(Run.Log, std::vector<std::string>{"COMMENT NOT READ: L.ZIP"});
    longer[end - central + 20] = longer[end - central + 21] = '\xFF';
    std::ofstream(Disk / "LL.ZIP", std::ios::binary) << whole.substr(0, central);
    std::ofstream(Disk / "LL.zfc", std::ios::binary) << longer;
    EXPECT_EQ(comments("LL.ZIP"), (std::vector<std::string>{"", "README.TXT <DOCS/>|", "TOP.TXT|"}));
    EXPECT_EQ(Run.Log, std::vector<std::string>{"COMMENT NOT READ: LL.ZIP"});
    Run.Reset();
    ReadZipComment(Run, Args("LL.ZIP"));
    EXPECT_EQ(Run.MainArchiveComment, "");
    EXPECT_EQ(Run.Log, std::vector<std::string>{"COMMENT NOT READ: LL.ZIP"});
}

TEST_F(ComponentArchivesTest, SelfExtractorWithOffsetsNotAdjustedKeepsAttributesAndComments) {
    MakeZip("T.ZIP");
    // The program in front moves every member; without zip -A the offsets still count from the
    // start of the ZIP data.
    std::ofstream(Disk / "RAW.EXE", std::ios::binary)
        << ReadNativeFile("/usr/bin/unzipsfx").substr(0, 20000) << ReadNativeFile(Disk / "T.ZIP");
    Run.ExpandMode = "Always";
    ReadZipDirectory(Run, Args("T.ZIP"));
    const std::vector<TArchiveEntry> plain = Run.Entries;
    ASSERT_EQ(plain.size(), 2u);
    ASSERT_NE(plain[1].Attribute, 0);
    Run.Reset();
    Run.ExpandMode = "Always";
    ProbeSfxArchive(Run, Args("RAW.EXE"));
    ASSERT_EQ(Run.Names(), (std::vector<std::string>{"README.TXT <DOCS/>", "TOP.TXT"}));
    for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(Run.Entries[i].Attribute, plain[i].Attribute) << plain[i].FileName;
        EXPECT_EQ(Run.Entries[i].Comment, plain[i].Comment) << plain[i].FileName;
        EXPECT_EQ(Run.Entries[i].DateModified, plain[i].DateModified) << plain[i].FileName;
    }
    EXPECT_EQ(Run.Entries[1].Comment, "member note");
    EXPECT_TRUE(Run.Errors.empty());
}

TEST_F(ComponentArchivesTest, ZipDatesUpTo2107) {
    Disk.WriteFile("late/A.TXT", "a\n");
    Disk.WriteFile("late/B.TXT", "b\n");
    Shell(
        "cd late && TZ=UTC0 touch -d '2105-06-07 08:09:10' A.TXT && TZ=UTC0 touch -d '2044-01-01 00:00:00' "
        "B.TXT "
        "&& TZ=UTC0 zip -q ../LATE.ZIP A.TXT B.TXT");
    ReadZipDirectory(Run, Args("LATE.ZIP"));
    ASSERT_EQ(Run.Entries.size(), 2u);
    EXPECT_EQ(Run.Entries[0].DateModified, EncodeDate(2105, 6, 7) + EncodeTime(8, 9, 10, 0));
    EXPECT_EQ(Run.Entries[1].DateModified, EncodeDate(2044, 1, 1));
}

TEST_F(ComponentArchivesTest, TruncatedCabinetIsReportedAsDamaged) {
    Disk.WriteFile("cab/A.BIN", std::string(40000, 'a') + "end");
    Disk.WriteFile("cab/B.TXT", "second\n");
    Disk.WriteFile("cab/E.TXT", "");
    Disk.WriteFile("cab/D.TXT", "last\n");
    Shell("cd cab && gcab -cz ../T.CAB A.BIN B.TXT E.TXT D.TXT");
    const std::string whole = ReadNativeFile(Disk / "T.CAB");
    std::ofstream(Disk / "CUT.CAB", std::ios::binary) << whole.substr(0, whole.size() - 20);
    // The cabinet's own tool refuses it.
    EXPECT_NE(RunShell("cd '" + Disk.Path() + "' && cabextract -t CUT.CAB >/dev/null 2>&1"), 0);
    // Every member's header is whole: all four are listed, and the cabinet is reported as damaged.
    ReadCabDirectory(Run, Args("CUT.CAB"));
    EXPECT_EQ(Run.Names(), (std::vector<std::string>{"A.BIN", "B.TXT", "E.TXT", "D.TXT"}));
    EXPECT_EQ(Run.Errors, std::vector<std::string>{"Error Processing Archive CUT.CAB"});
    Run.Reset();
    ReadCabDirectory(Run, Args("T.CAB"));
    EXPECT_EQ(Run.Entries.size(), 4u);
    EXPECT_TRUE(Run.Errors.empty());
}

}  // namespace
}  // namespace cataloging
