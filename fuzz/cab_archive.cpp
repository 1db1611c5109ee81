// Feeds arbitrary bytes to the cabinet archive as a cabinet file: the header walk, the listing
// through the cabinet library and the extraction of every listed entry, with and without its
// stored folders, which must stay inside the base folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "codecs/archive/CabArchive.h"
#include "platform/Paths.h"

namespace {
std::filesystem::path Folder() {
    static const std::filesystem::path folder = [] {
        auto p = std::filesystem::temp_directory_path() / ("korvane-fuzz-cab-" + std::to_string(getpid()));
        std::filesystem::create_directories(p / "a" / "b" / "out");
        return p;
    }();
    return folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto cab = Folder() / "input.cab";
    if (FILE* f = std::fopen(cab.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    try {
        codecs::TArcCabArchive archive(platform::NativeToWindowsPath(cab.string()), 0);
        archive.Load();
        archive.SetBaseDirectory(platform::NativeToWindowsPath((Folder() / "a" / "b" / "out").string()));
        archive.ExtractOptions =
            size > 0 && (data[size - 1] & 1) ? codecs::eoRestorePath | codecs::eoCreateDirs : 0;
        for (int i = 0; i < archive.Count() && i < 8; ++i) archive.ExtractItemAt(i);
    } catch (const framework::Exception&) {
    }
    // Nothing was written beside the base folder, up to the folders above it.
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder(), ec)) {
        const std::string path = entry.path().string();
        if (path != cab.string() && path != (Folder() / "a").string() &&
            path != (Folder() / "a" / "b").string() &&
            path.rfind((Folder() / "a" / "b" / "out").string(), 0) != 0)
            std::abort();
    }
    for (const auto& entry : std::filesystem::directory_iterator(Folder() / "a" / "b" / "out", ec))
        std::filesystem::remove_all(entry.path(), ec);
    return 0;
}
