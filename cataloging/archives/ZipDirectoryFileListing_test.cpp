// The catalog's listing of a ZIP archive cut before its directory, with a ".zfc" directory file
// beside it: the copy the archive bears out lists as the archive's directory; a refused one leaves
// the archive searched for its local headers, its members listed and the archive reported damaged.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cataloging/archives/ArchiveReaders.h"
#include "cataloging/testsupport/ArchiveBuilders.h"

namespace cataloging {
namespace zip_directory_file_listing_test {

using platform::testsupport::ReadNativeFile;
using platform::testsupport::RunShell;
using platform::testsupport::TScopedDrives;
using platform::testsupport::TTempFolder;
using testsupport::TRecordingRun;

class ZipDirectoryFileListing : public ::testing::Test {
protected:
    TTempFolder Disk;
    platform::testsupport::ScopedUserEnv Env;
    TScopedDrives Drives{"C=/;D=" + Disk.Path()};
    TRecordingRun Run;

    TArchiveArgs Args(const std::string& Name) const { return TArchiveArgs{true, "\\Z\\", "D:\\", Name}; }
    void Shell(const std::string& Command) {
        ASSERT_EQ(RunShell("cd '" + Disk.Path() + "' && " + Command + " >/dev/null 2>&1"), 0) << Command;
    }
    // The archive cut before its directory, and beside it the directory of another one (its offset
    // 0), or none.
    void Cut(const std::string& Zip, const std::string& Name, const std::string& CopyOf) {
        const std::string whole = ReadNativeFile(Disk / Zip);
        std::ofstream(Disk / (Name + ".ZIP"), std::ios::binary) << whole.substr(0, whole.find("PK\x01\x02"));
        if (CopyOf.empty()) return;
        const std::string other = ReadNativeFile(Disk / CopyOf);
        std::string copy = other.substr(other.find("PK\x01\x02"));
        const size_t end = copy.rfind("PK\x05\x06");
        for (int i = 0; i < 4; ++i) copy[end + 16 + size_t(i)] = 0;
        std::ofstream(Disk / (Name + ".zfc"), std::ios::binary) << copy;
    }
};

TEST_F(ZipDirectoryFileListing, ARefusedCopyLeavesTheArchiveSearchedAndReportedDamaged) {
    Disk.WriteFile("src/ONE.TXT", "one\n");
    Disk.WriteFile("src/TWO.TXT", "two two\n");
    Disk.WriteFile("src/THREE.TXT", "three\n");
    Shell(
        "cd src && TZ=UTC0 touch -d '1994-10-01 12:00:00' *.TXT && TZ=UTC0 zip -q ../OLD.ZIP ONE.TXT TWO.TXT "
        "&& "
        "cp ../OLD.ZIP ../NEW.ZIP && TZ=UTC0 zip -q ../NEW.ZIP THREE.TXT && TZ=UTC0 zip -q ../OTHER.ZIP "
        "THREE.TXT");
    struct Case {
        const char* What;
        std::string Zip, Copy;
        std::vector<std::string> Names;
        bool Damaged;
    };
    const std::vector<Case> cases = {
        {"its own copy", "OLD.ZIP", "OLD.ZIP", {"ONE.TXT", "TWO.TXT"}, false},
        {"a member appended after the copy", "NEW.ZIP", "OLD.ZIP", {"ONE.TXT", "TWO.TXT", "THREE.TXT"}, true},
        {"another archive's copy", "OLD.ZIP", "OTHER.ZIP", {"ONE.TXT", "TWO.TXT"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Cut(c.Zip, "CUT", c.Copy);
        Run.Reset();
        ReadZipDirectory(Run, Args("CUT.ZIP"));
        EXPECT_EQ(Run.Names(), c.Names);
        EXPECT_EQ(Run.Errors, c.Damaged ? std::vector<std::string>{"Error Processing Archive CUT.ZIP"}
                                        : std::vector<std::string>{});
    }
    // Without a copy, an archive with no end record is no ZIP archive to the catalog, as before.
    Cut("OLD.ZIP", "BARE", "");
    Run.Reset();
    ReadZipDirectory(Run, Args("BARE.ZIP"));
    EXPECT_TRUE(Run.Names().empty());
    EXPECT_EQ(Run.Errors, std::vector<std::string>{"Error Processing Archive BARE.ZIP"});
}

}  // namespace zip_directory_file_listing_test
}  // namespace cataloging
