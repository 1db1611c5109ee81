// The search of a damaged ZIP archive for its local headers beside a plain read of the same file:
// an archive whose end record points at a directory that is not there is searched over its whole
// length, and that search should cost what reading the file once costs.
//
//   zip_scan_bench [--size MiB] [--runs R] [--folder DIR]
//
// The file is sparse: zeros (no header anywhere) and an end record at its end, 1 GiB by default.
// Prints the best time of R runs of the reader's ReadZip (which ends in "Not a valid zip file!"),
// of cat(1) reading the file to /dev/null, and of a read(2) loop in this process in blocks of
// 128 KiB, with the ratios search / cat and search / read. Exit status 0 when the search found no
// member (as it must), 1 when it listed something, 2 on an error.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "WorkFolder.h"
#include "codecs/zip/ZipReader.h"

namespace {

using namespace korvane_bench;

struct TOptions {
    int64_t MiB = 1024;
    int Runs = 3;
    std::string Folder = "/tmp";
};

TOptions Parse(int argc, char** argv) {
    TOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error("missing value after " + a);
            return argv[++i];
        };
        if (a == "--size")
            o.MiB = std::max<int64_t>(1, std::stoll(next()));
        else if (a == "--runs")
            o.Runs = std::max(1, std::stoi(next()));
        else if (a == "--folder")
            o.Folder = next();
        else
            throw std::runtime_error("unknown option " + a);
    }
    return o;
}

// A sparse file of Size bytes: zeros, then an end record of one entry whose directory (at offset
// 0, 46 bytes) holds no central header.
void MakeArchive(const std::string& Path, int64_t Size) {
    const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot make " + Path);
    const unsigned char end[22] = {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 1, 0, 1,
                                   0,    46,   0,    0,    0, 0, 0, 0, 0, 0, 0};
    const bool made = ::ftruncate(fd, Size - 22) == 0 && ::pwrite(fd, end, sizeof end, Size - 22) == 22;
    ::close(fd);
    if (!made) throw std::runtime_error("cannot write " + Path);
}

double SearchOnce(const std::string& Name, int& Members) {
    const auto start = Clock::now();
    codecs::TZipReader reader(nullptr);
    reader.SetZipName(Name);
    try {
        reader.ReadZip();
        Members = reader.Count();
    } catch (const codecs::EBadZipFile&) {
        Members = 0;
    }
    return Seconds(start);
}

double CatOnce(const std::string& Path) {
    const std::string command = "cat '" + Path + "' > /dev/null";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cat failed");
    return Seconds(start);
}

double ReadOnce(const std::string& Path) {
    const auto start = Clock::now();
    const int fd = ::open(Path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + Path);
    std::vector<char> buffer(128 << 10);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
    return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    TWorkFolder folder;
    int status = 0;
    try {
        const TOptions o = Parse(argc, argv);
        folder.Make(o.Folder, "zip_scan_bench");
        const std::string path = folder.Path() + "/DAMAGED.ZIP";
        MakeArchive(path, o.MiB << 20);
        MapDrives("D=" + folder.Path());
        double search = 1e30, cat = 1e30, read = 1e30;
        int members = 0;
        for (int r = 0; r < o.Runs; ++r) {
            search = std::min(search, SearchOnce("D:\\DAMAGED.ZIP", members));
            cat = std::min(cat, CatOnce(path));
            read = std::min(read, ReadOnce(path));
        }
        std::printf("%lld MiB of zeros with an end record, no directory; best of %d runs\n",
                    static_cast<long long>(o.MiB), o.Runs);
        std::printf("local-header search: %8.3f s\n", search);
        std::printf("cat:                 %8.3f s\n", cat);
        std::printf("read(2), 128 KiB:    %8.3f s\n", read);
        std::printf("ratio search / cat: %.2f, search / read: %.2f\n", search / cat, search / read);
        if (members != 0) {
            std::printf("the search listed %d members in a file that holds none\n", members);
            status = 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zip_scan_bench: %s\n", e.what());
        status = 2;
    }
    return status;
}
