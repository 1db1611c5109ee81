// ZIP archives and cabinets met on a disk, as cataloguing reads them: the members listed under the
// names the catalog holds, and the FILE_ID.DIZ description taken from one bounded member. No
// member name may keep a control character, and no description may come from more than the
// bytes a description is allowed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "TempFolder.h"
#include "cataloging/archives/ArchiveReaders.h"
#include "codecs/zip/ZipReader.h"
#include "platform/Paths.h"

namespace {

class TCheckingRun : public cataloging::TArchiveRun {
public:
    bool PassesIncludeExclude(const std::string&, const std::string&) override { return true; }
    void AddNewDataEntry(const cataloging::TArchiveEntry& Entry) override {
        if (Entry.FileName.empty()) std::abort();
        for (const char c : Entry.FileName)
            if (static_cast<unsigned char>(c) < 32 || c == 127) std::abort();
    }
    void ShowArchiveError(const std::string&) override {}
};

const std::string& Folder() {
    static const std::string folder = [] {
        const std::string name = fuzzsupport::MakeProcessFolder("korvane-fuzz-zip-members");
        setenv("KORVANE_DRIVES", ("D=" + name).c_str(), 1);
        platform::ReloadDriveMap();
        codecs::SetZipMessageBox([](const std::string&, const std::string&, int) { return 1; });
        return std::string(name);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const char* name : {"A.ZIP", "A.CAB"}) {
        FILE* f = std::fopen((Folder() + "/" + name).c_str(), "wb");
        if (!f) return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    {
        TCheckingRun run;
        run.ExpandMode = "Always";
        const cataloging::TArchiveArgs zip{true, "\\", "D:\\", "A.ZIP"};
        cataloging::ReadZipDirectory(run, zip);
        if (static_cast<size_t>(run.ArchiveFileCount + run.ArchiveFolderCount) > size) std::abort();
        run.MainArchiveComment.clear();
        cataloging::ReadFileIdDiz(run, zip, true, true);
        // Each byte of a description gives at most two of its text (a line feed becomes CR LF).
        if (run.MainArchiveComment.size() > 2 * size_t(cataloging::kFileIdDizLimit)) std::abort();
    }
    {
        TCheckingRun run;
        run.ExpandMode = "Always";
        cataloging::ReadCabDirectory(run, cataloging::TArchiveArgs{true, "\\", "D:\\", "A.CAB"});
    }
    return 0;
}
