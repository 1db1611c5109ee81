// Feeds arbitrary bytes to the cabinet archive as a cabinet file: the header walk, the listing
// through the cabinet library and the extraction of every listed entry, with and without its
// stored folders, which must stay inside the base folder and never be written through the links
// that stand there.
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
        std::filesystem::create_directories(p / "outside");
        if (FILE* f = std::fopen((p / "secret").c_str(), "wb")) std::fclose(f);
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
    // Links at names members often have: to a file and to a folder outside the base folder.
    const auto out = Folder() / "a" / "b" / "out";
    std::error_code linked;
    for (const char* name : {"a", "A.TXT", "FILE_ID.DIZ"})
        std::filesystem::create_symlink(Folder() / "secret", out / name, linked);
    for (const char* name : {"d", "DOCS"})
        std::filesystem::create_directory_symlink(Folder() / "outside", out / name, linked);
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
            path != (Folder() / "a" / "b").string() && path != (Folder() / "outside").string() &&
            path != (Folder() / "secret").string() && path.rfind(out.string(), 0) != 0)
            std::abort();
    }
    // Nothing written through a link.
    if (std::filesystem::file_size(Folder() / "secret", ec) != 0 ||
        !std::filesystem::is_empty(Folder() / "outside", ec))
        std::abort();
    for (const auto& entry : std::filesystem::directory_iterator(Folder() / "a" / "b" / "out", ec))
        std::filesystem::remove_all(entry.path(), ec);
    return 0;
}
