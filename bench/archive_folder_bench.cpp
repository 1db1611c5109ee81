// Archives listed in a crowded folder beside the same archives in a folder of their own: what the
// cataloguing walk does for each archive (its listing, the FILE_ID.DIZ step of a ZIP archive, the
// probe of a program for a self-extractor) must not cost more for the other files beside it.
//
//   archive_folder_bench [--archives N] [--others M] [--runs R] [--folder DIR]
//
// The archives are a mix of those the walk meets: ZIP archives with a description, ZIP archives cut
// short (no end record: their directory is looked for beside them), and programs that are no
// self-extractors. Prints the best time of R runs in each folder and the ratio crowded / alone
// (target: at most 1.5). Exit status 0 when both listings hold the same members, 1 when not, 2 on
// an error.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "WorkFolder.h"
#include "cataloging/archives/ArchiveReaders.h"
#include "codecs/deflate/Checksum.h"

namespace {

using namespace korvane_bench;

struct TOptions {
    int Archives = 40;
    int Others = 10000;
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
        if (a == "--archives")
            o.Archives = std::max(1, std::stoi(next()));
        else if (a == "--others")
            o.Others = std::max(0, std::stoi(next()));
        else if (a == "--runs")
            o.Runs = std::max(1, std::stoi(next()));
        else if (a == "--folder")
            o.Folder = next();
        else
            throw std::runtime_error("unknown option " + a);
    }
    return o;
}

void Put16(std::string& s, uint32_t v) {
    s += char(v & 0xFF);
    s += char(v >> 8 & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// A stored ZIP archive of the members (name, data), field by field.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string z, central;
    for (const auto& [name, data] : members) {
        const uint32_t crc = ~codecs::UpdateCRC32(0xFFFFFFFF, data.data(), data.size());
        const uint32_t offset = uint32_t(z.size());
        for (std::string* out : {&z, &central}) {
            const bool local = out == &z;
            Put32(*out, local ? 0x04034B50 : 0x02014B50);
            if (!local) Put16(*out, 20);
            Put16(*out, 20);
            Put16(*out, 0);
            Put16(*out, 0);
            Put32(*out, 0x1D416000);  // 1 October 1994 12:00
            Put32(*out, crc);
            Put32(*out, uint32_t(data.size()));
            Put32(*out, uint32_t(data.size()));
            Put16(*out, uint32_t(name.size()));
            Put16(*out, 0);
            if (!local) {
                Put16(*out, 0);
                Put16(*out, 0);
                Put16(*out, 0);
                Put32(*out, 0x20);
                Put32(*out, offset);
            }
            *out += name;
        }
        z += data;
    }
    const uint32_t centralAt = uint32_t(z.size());
    z += central;
    Put32(z, 0x06054B50);
    Put16(z, 0);
    Put16(z, 0);
    Put16(z, uint32_t(members.size()));
    Put16(z, uint32_t(members.size()));
    Put32(z, uint32_t(central.size()));
    Put32(z, centralAt);
    Put16(z, 0);
    return z;
}

void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

// The archives, named A000.ZIP, A001.ZIP (cut short), A002.EXE, ... in turn.
std::vector<std::string> MakeArchives(const std::string& Folder, int Count) {
    std::vector<std::string> names;
    for (int i = 0; i < Count; ++i) {
        char name[16];
        std::vector<std::pair<std::string, std::string>> members = {
            {"FILE_ID.DIZ", "Archive " + std::to_string(i) + "\r\nA description\r\n"},
            {"README.TXT", std::string(200, 'r')},
            {"DATA/PART.BIN", std::string(1000, 'd')}};
        std::string zip = StoredZip(members);
        switch (i % 3) {
            case 0:
                std::snprintf(name, sizeof name, "A%03d.ZIP", i);
                break;
            case 1:  // its end record lost
                std::snprintf(name, sizeof name, "A%03d.ZIP", i);
                zip.resize(zip.size() - 30);
                break;
            default:  // a program, no self-extractor
                std::snprintf(name, sizeof name, "A%03d.EXE", i);
                zip = "MZ" + std::string(4000, 'p');
                break;
        }
        WriteFile(Folder + "/" + name, zip);
        names.push_back(name);
    }
    return names;
}

class TBenchRun : public cataloging::TArchiveRun {
public:
    int64_t Members = 0;
    bool PassesIncludeExclude(const std::string&, const std::string&) override { return true; }
    void AddNewDataEntry(const cataloging::TArchiveEntry&) override { ++Members; }
    void ShowArchiveError(const std::string&) override {}
};

// What the walk does for each archive of the folder (drive path, final "\"); the members listed.
int64_t ListArchives(const std::string& FolderPath, const std::vector<std::string>& Names) {
    TBenchRun run;
    run.ExpandMode = "Always";
    for (const std::string& name : Names) {
        const cataloging::TArchiveArgs args{true, "\\", FolderPath, name};
        run.MainArchiveComment.clear();
        if (name.ends_with(".EXE")) {
            cataloging::ProbeSfxArchive(run, args);
        } else {
            cataloging::ReadArchiveDirectory(run, 12, args);
        }
        cataloging::ReadFileIdDiz(run, args, true, true);
    }
    return run.Members;
}

double Best(int Runs, const std::string& FolderPath, const std::vector<std::string>& Names,
            int64_t& Members) {
    double best = 1e30;
    for (int r = 0; r < Runs; ++r) {
        const auto start = Clock::now();
        Members = ListArchives(FolderPath, Names);
        best = std::min(best, Seconds(start));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    TWorkFolder folder;
    int status = 0;
    try {
        const TOptions o = Parse(argc, argv);
        folder.Make(o.Folder, "archive_folder_bench");
        const std::string& base = folder.Path();
        std::filesystem::create_directories(base + "/alone");
        std::filesystem::create_directories(base + "/crowd");
        const std::vector<std::string> names = MakeArchives(base + "/alone", o.Archives);
        MakeArchives(base + "/crowd", o.Archives);
        for (int i = 0; i < o.Others; ++i) {
            char other[24];
            std::snprintf(other, sizeof other, "/crowd/F%06d.TXT", i);
            WriteFile(base + other, "x");
        }
        MapDrives("D=" + base);
        std::printf("%d archives, alone and beside %d other files; best of %d runs\n", o.Archives, o.Others,
                    o.Runs);
        int64_t aloneMembers = 0, crowdMembers = 0;
        const double alone = Best(o.Runs, "D:\\alone\\", names, aloneMembers);
        const double crowd = Best(o.Runs, "D:\\crowd\\", names, crowdMembers);
        std::printf("alone:   %8.4f s  (%lld members)\n", alone, static_cast<long long>(aloneMembers));
        std::printf("crowded: %8.4f s  (%lld members)\n", crowd, static_cast<long long>(crowdMembers));
        std::printf("ratio crowded / alone: %.2f (target at most 1.5)\n", crowd / alone);
        if (aloneMembers != crowdMembers || aloneMembers == 0) {
            std::printf("the listings differ\n");
            status = 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "archive_folder_bench: %s\n", e.what());
        status = 2;
    }
    return status;
}
