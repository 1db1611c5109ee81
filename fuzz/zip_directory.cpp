// Feeds arbitrary bytes to the ZIP reader as an archive file (or as an archive and the ".zfc" copy
// of its directory beside it): the directory read (with the local-header scan of a damaged
// directory), the comments (never longer than the file that holds them), the bounded decoding of
// entries into memory, and the extraction of every entry (which must stay inside its destination,
// never writing through the links that stand there).
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "codecs/zip/ZipDecoders.h"
#include "codecs/zip/ZipReader.h"
#include "framework/core/Stream.h"
#include "platform/Paths.h"

namespace {
std::filesystem::path Folder() {
    static const std::filesystem::path folder = [] {
        auto p = std::filesystem::temp_directory_path() / ("korvane-fuzz-zip-" + std::to_string(getpid()));
        std::filesystem::create_directories(p / "a" / "b" / "out");
        std::filesystem::create_directories(p / "outside");
        if (FILE* f = std::fopen((p / "secret").c_str(), "wb")) std::fclose(f);
        return p;
    }();
    return folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto zip = Folder() / "input.zip", zfc = Folder() / "input.zfc";
    // With the first byte's second bit set, the bytes are split: the archive, then its directory.
    const size_t split = size > 1 && (data[0] & 2) ? size / 2 : size;
    if (FILE* f = std::fopen(zip.c_str(), "wb")) {
        std::fwrite(data, 1, split, f);
        std::fclose(f);
    }
    std::error_code removed;
    std::filesystem::remove(zfc, removed);
    if (split < size)
        if (FILE* f = std::fopen(zfc.c_str(), "wb")) {
            std::fwrite(data + split, 1, size - split, f);
            std::fclose(f);
        }
    // Links at names members often have: to a file and to a folder outside the destination.
    const auto out = Folder() / "a" / "b" / "out";
    std::error_code linked;
    for (const char* name : {"a", "a.txt", "FILE_ID.DIZ"})
        std::filesystem::create_symlink(Folder() / "secret", out / name, linked);
    for (const char* name : {"d", "docs"})
        std::filesystem::create_directory_symlink(Folder() / "outside", out / name, linked);
    const size_t largest = std::max(split, size - split);
    static const bool answered = [] {
        codecs::SetZipMessageBox([](const std::string&, const std::string&, int) { return 1; });
        return true;
    }();
    (void)answered;
    codecs::TZipReader reader(nullptr);
    reader.OverwriteMode = codecs::Always;
    reader.IncompleteZipMode = size > 0 && (data[0] & 1) ? codecs::izAssumeBad : codecs::izAssumeMulti;
    reader.OnGetNextDisk = [](framework::TObject*, int32_t, std::string& name) { name.clear(); };
    reader.SetZipName(platform::NativeToWindowsPath(zip.string()));
    reader.SetDestDir(platform::NativeToWindowsPath((Folder() / "a" / "b" / "out").string()));
    reader.DoAll = true;
    reader.RecreateDirs = size > 0 && (data[size - 1] & 1);
    reader.Password = "pw";
    try {
        reader.ReadZip();
        for (int i = 0; i < reader.Count(); ++i)
            if (reader.GetFileComment(i).size() > largest) std::abort();
        // Each entry decoded into memory: never more than the limit, whatever it declares.
        for (int i = 0; i < reader.Count() && i < 16; ++i) {
            framework::TMemoryStream out;
            try {
                reader.ExtractToStream(i, &out, 4096);
            } catch (const framework::Exception&) {
            }
            if (out.Size() > 4096) std::abort();
        }
        if (reader.GetZipComment().size() > largest) std::abort();
        reader.UnZip();
    } catch (const framework::Exception&) {
        // The reader's own errors (bad archive, missing disk, premature end) are expected outcomes.
    }
    // Nothing was written beside the destination, up to the folders above it.
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder(), ec)) {
        const std::string path = entry.path().string();
        if (path != zip.string() && path != zfc.string() && path != (Folder() / "a").string() &&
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
