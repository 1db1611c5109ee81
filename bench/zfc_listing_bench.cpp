// The listing of a ZIP archive cut before its directory, read through the ".zfc" directory file
// beside it, against unzip -Z1 of the archive whole (the same members under its own directory).
//
//   zfc_listing_bench [--members N] [--runs R] [--folder DIR]
//
// The archive holds N stored members of a few bytes (65,000 by default, so that the copy ends with
// a plain end record); the copy holds their central headers, first in the order of the data, then
// in another order (so that the archive is read in an order of offsets other than the records').
// Prints the best time of R runs of the reader's ReadZip of the cut archive (as the catalog reads
// ZIP archives), and of unzip -Z1 of the whole archive to /dev/null, with the ratio; target at most
// 1.5. Exit status 0 when every listing held every member, 1 when one did not, 2 on an error.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "WorkFolder.h"
#include "codecs/deflate/Checksum.h"
#include "codecs/zip/ZipReader.h"

namespace {

using namespace korvane_bench;

struct TOptions {
    int Members = 65000;
    int Runs = 5;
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
        if (a == "--members")
            o.Members = std::clamp(std::stoi(next()), 1, 65535);
        else if (a == "--runs")
            o.Runs = std::max(1, std::stoi(next()));
        else if (a == "--folder")
            o.Folder = next();
        else
            throw std::runtime_error("unknown option " + a);
    }
    return o;
}

void Add16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void Add32(std::string& s, uint32_t v) {
    Add16(s, v & 0xFFFF);
    Add16(s, v >> 16);
}

struct TArchive {
    std::string Data;                  // the local headers and data
    std::vector<std::string> Records;  // the central headers, in the order of the data
};

TArchive MakeArchive(int members) {
    TArchive a;
    for (int i = 0; i < members; ++i) {
        const std::string name = "folder" + std::to_string(i % 97) + "/member" + std::to_string(i) + ".txt";
        const std::string data = "data of member " + std::to_string(i) + "\n";
        const uint32_t crc = codecs::UpdateCRC32(0, data.data(), data.size());
        const auto offset = static_cast<uint32_t>(a.Data.size());
        auto common = [&](std::string& s) {
            Add16(s, 0);  // flags
            Add16(s, 0);  // stored
            Add32(s, 0x5A2B6000);
            Add32(s, crc);
            Add32(s, static_cast<uint32_t>(data.size()));
            Add32(s, static_cast<uint32_t>(data.size()));
            Add16(s, static_cast<uint32_t>(name.size()));
        };
        Add32(a.Data, codecs::kLocalSignature);
        Add16(a.Data, 10);
        common(a.Data);
        Add16(a.Data, 0);
        a.Data += name + data;
        std::string r;
        Add32(r, codecs::kCentralSignature);
        Add16(r, 0x031E);
        Add16(r, 10);
        common(r);
        Add16(r, 0);
        Add16(r, 0);
        Add16(r, 0);
        Add16(r, 0);
        Add32(r, 0x81A40000);
        Add32(r, offset);
        a.Records.push_back(r + name);
    }
    return a;
}

std::string EndRecord(size_t count, size_t size, size_t offset) {
    std::string e;
    Add32(e, codecs::kEndSignature);
    Add32(e, 0);
    Add16(e, static_cast<uint32_t>(count));
    Add16(e, static_cast<uint32_t>(count));
    Add32(e, static_cast<uint32_t>(size));
    Add32(e, static_cast<uint32_t>(offset));
    Add16(e, 0);
    return e;
}

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

double ListOnce(const std::string& name, int& members) {
    const auto start = Clock::now();
    codecs::TZipReader reader(nullptr);
    reader.IncompleteZipMode = codecs::izAssumeNotAZip;
    reader.SetZipName(name);
    reader.ReadZip();
    members = reader.DirectoryFileRefused() ? -1 : reader.Count();
    return Seconds(start);
}

double UnzipOnce(const std::string& path) {
    const std::string command = "unzip -Z1 '" + path + "' > /dev/null";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) throw std::runtime_error("unzip -Z1 failed");
    return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    TWorkFolder folder;
    int status = 0;
    try {
        const TOptions o = Parse(argc, argv);
        folder.Make(o.Folder, "zfc_listing_bench");
        const TArchive a = MakeArchive(o.Members);
        MapDrives("D=" + folder.Path());
        std::printf("%d members; best of %d runs\n", o.Members, o.Runs);
        for (const bool shuffled : {false, true}) {
            std::vector<std::string> records = a.Records;
            if (shuffled) std::shuffle(records.begin(), records.end(), std::mt19937(7));
            std::string directory;
            for (const std::string& r : records) directory += r;
            const std::string copy = directory + EndRecord(records.size(), directory.size(), 0);
            Write(folder.Path() + "/CUT.ZIP", a.Data);
            Write(folder.Path() + "/CUT.zfc", copy);
            const std::string whole = folder.Path() + "/whole.zip";
            Write(whole, a.Data + directory + EndRecord(records.size(), directory.size(), a.Data.size()));
            double list = 1e30, unzip = 1e30;
            int members = 0;
            for (int r = 0; r < o.Runs; ++r) {
                list = std::min(list, ListOnce("D:\\CUT.ZIP", members));
                unzip = std::min(unzip, UnzipOnce(whole));
                if (members != o.Members) status = 1;
            }
            std::printf("records %s: archive %zu bytes, copy %zu bytes\n",
                        shuffled ? "in another order than the data" : "in the order of the data",
                        a.Data.size(), copy.size());
            std::printf("  listing through the copy: %8.3f s (%d members)\n", list, members);
            std::printf("  unzip -Z1 of the whole:   %8.3f s\n", unzip);
            std::printf("  ratio listing / unzip: %.2f (target at most 1.5)\n", list / unzip);
        }
        if (status != 0) std::printf("a listing did not hold every member\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zfc_listing_bench: %s\n", e.what());
        status = 2;
    }
    return status;
}
