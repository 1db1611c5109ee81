// Sorting a table of catalog-shaped records (file name, folder, size, time, disk) by name and by
// size descending, through the data file's run sort, beside sort(1) over the same keys as text.
// Reports wall time, processor time (user + system, less sensitive to other load on the machine)
// and peak resident memory of both.
//
//   record_sort_bench [record count, default 1000000]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbengine/data/DataFile.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/session/DataTable.h"
#include "dbengine/session/Engine.h"
#include "dbengine/util/Coding.h"

namespace {

using namespace dbengine;
using Clock = std::chrono::steady_clock;

// Writes generated records straight into a data file, block by block, and the same sort keys into
// a text file; then times SortRecords on the one and a child sort(1) on the other. The field list
// built here ties the steps together: main uses its offsets to lay out each record by hand, copies
// two of its entries as the sort fields, and uses the offsets again to check the sorted file. The
// data file is closed before the engine is finalized, and the child starts only after that.
std::vector<TFieldDescriptor> CatalogFields() {
    std::vector<TFieldDescriptor> f(5);
    const char* names[] = {"Name", "Folder", "Size", "Modified", "Disk"};
    const uint8_t types[] = {fldString, fldString, fldLargeInt, fldTimestamp, fldInteger};
    // Only the two strings carry a length. Records are filled with no length check, so these must
    // stay above the longest generated texts: 16 characters for a name, 12 for a folder.
    const uint8_t sizes[] = {63, 120, 0, 0, 0};
    for (size_t i = 0; i < f.size(); ++i) {
        f[i].FieldNo = static_cast<int16_t>(i + 1);
        f[i].Name = names[i];
        f[i].FieldType = types[i];
        f[i].Size = sizes[i];
        ComputeValueSize(f[i]);
    }
    AssignFieldOffsets(f);
    return f;
}

// A deterministic generator (64-bit linear congruential).
struct TRandom {
    uint64_t State = 0x2545F4914F6CDD1Dull;
    uint32_t Next() {
        // Unsigned arithmetic wraps modulo 2 to the 64th, which is the generator's modulus. The
        // low bits of such a generator repeat with short periods, so the top 31 are returned,
        // giving 0 to 2147483647.
        State = State * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(State >> 33);
    }
};

std::string FileName(TRandom& rnd) {
    static const char* stems[] = {"IMG_", "report", "setup", "track", "readme", "DSC", "invoice", "backup"};
    static const char* exts[] = {".jpg", ".doc", ".exe", ".mp3", ".txt", ".zip", ".pdf", ".dat"};
    char text[64];
    // The number is padded to five digits, so 42 can give IMG_00042.jpg. There are 8 * 100000 * 8
    // = 6.4 million possible names; repeated ones are what brings the size key into play.
    std::snprintf(text, sizeof text, "%s%05u%s", stems[rnd.Next() % 8], rnd.Next() % 100000,
                  exts[rnd.Next() % 8]);
    return text;
}

long PeakKilobytes(int who) {
    rusage usage{};
    // On Linux ru_maxrss is in kilobytes and is a high-water mark that does not fall, so a reading
    // after the sort also covers everything before it.
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

double ProcessorSeconds(const rusage& usage) {
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double SelfProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return ProcessorSeconds(usage);
}

}  // namespace

int main(int argc, char** argv) {
    const int32_t count = argc > 1 ? std::atoi(argv[1]) : 1000000;
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char folderTemplate[] = "/tmp/korvane-sort-bench-XXXXXX";
    if (mkdtemp(folderTemplate) == nullptr) return 1;
    const std::string folder = folderTemplate;
    // The default drive map has C: at "/".
    const std::string winFolder = "C:" + [&] {
        std::string s = folder;
        for (char& c : s)
            if (c == '/') c = '\\';
        return s;
    }() + "\\";

    InitializeEngine();
    TDataSession session(false);
    session.PrivateDir = winFolder;
    TDataTable table(nullptr, &session);
    table.TableName = "CATALOG";
    auto fields = CatalogFields();
    long peakBefore = 0;
    double engineSeconds = 0, engineProcessor = 0;
    // The same keys as text lines, for sort(1).
    const std::string keyFile = folder + "/keys.txt";
    std::ofstream keys(keyFile);
    {
        TDataFile file(&table);
        file.FileName = winFolder + "CATALOG.DAT";
        file.CreateDataFile(0, 0, 0, 0, false, "", "", 0, fields);
        file.WriteHeader(true);
        file.WriteDescriptors();
        const size_t recordSize = file.RecordSize();
        const int32_t chunk = 16384;
        std::vector<uint8_t> buffer(static_cast<size_t>(chunk) * recordSize);
        TRandom rnd;
        for (int32_t first = 1; first <= count; first += chunk) {
            // The last block may be short: with 1000000 records it starts at record 999425 and
            // holds 576.
            int32_t n = std::min(chunk, count - first + 1);
            // Clears what the previous block left behind. The strings are copied without a
            // terminator, so the zeros after them are what ends them for strcmp in the check
            // below.
            std::fill(buffer.begin(), buffer.end(), 0);
            for (int32_t i = 0; i < n; ++i) {
                uint8_t* r = buffer.data() + static_cast<size_t>(i) * recordSize;
                // Bytes 1 to 4 and 5 to 8 both hold the record's own number, counted from 1; byte
                // 0 stays zero.
                PutInt32(r + 1, first + i);
                PutInt32(r + 5, first + i);
                std::string name = FileName(rnd);
                std::string dir = "\\Photos\\" + std::to_string(rnd.Next() % 500) + "\\";
                // Widened before the multiplication, as the product can reach 15032385529 and
                // would not fit in 32 bits.
                int64_t size = static_cast<int64_t>(rnd.Next()) * 7;
                double time = 40000.0 + rnd.Next() % 9000;
                int32_t disk = static_cast<int32_t>(rnd.Next() % 300);
                // In every field the byte at Offset is set to 1 and the value itself starts one
                // byte later, which is why the check also reads from Offset + 1.
                r[fields[0].Offset] = 1;
                std::memcpy(r + fields[0].Offset + 1, name.data(), name.size());
                r[fields[1].Offset] = 1;
                std::memcpy(r + fields[1].Offset + 1, dir.data(), dir.size());
                r[fields[2].Offset] = 1;
                std::memcpy(r + fields[2].Offset + 1, &size, 8);
                r[fields[3].Offset] = 1;
                std::memcpy(r + fields[3].Offset + 1, &time, 8);
                r[fields[4].Offset] = 1;
                std::memcpy(r + fields[4].Offset + 1, &disk, 4);
                keys << name << '\t' << size << '\n';
            }
            file.WriteAt(file.RecordOffset(first), buffer.data(), static_cast<uint32_t>(n * recordSize));
        }
        // Flushes the remaining lines to disk before sort(1) opens the file by its path.
        keys.close();
        // WriteAt put the records into the file directly, so the header fields are set here to
        // match them and then written out.
        file.Header.NextRecordNo = count + 1;
        file.Header.LastRecordId = count;
        file.Header.HeaderModified = 1;
        file.WriteHeader(true);

        std::vector<TFieldDescriptor> sortFields = {fields[0], fields[2]};
        // sortFields holds copies, so the descending mark does not reach the list in fields.
        sortFields[1].SortDescending = 1;
        peakBefore = PeakKilobytes(RUSAGE_SELF);
        const double processorBefore = SelfProcessorSeconds();
        auto start = Clock::now();
        file.SortRecords(sortFields, false, -1, false, false, false, false, nullptr);
        engineSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        engineProcessor = SelfProcessorSeconds() - processorBefore;

        // Check the order, reading the sorted file in blocks.
        bool ordered = true;
        std::vector<uint8_t> previous(recordSize);
        for (int32_t first = 1; first <= count && ordered; first += chunk) {
            int32_t n = std::min(chunk, count - first + 1);
            file.ReadAt(file.RecordOffset(first), buffer.data(), static_cast<uint32_t>(n * recordSize));
            for (int32_t i = 0; i < n && ordered; ++i) {
                const uint8_t* b = buffer.data() + static_cast<size_t>(i) * recordSize;
                // Only record 1 has no predecessor. Keeping the last record in previous lets the
                // check cross block borders: record 16385 is compared with 16384 after the buffer
                // has been overwritten.
                if (first + i > 1) {
                    const uint8_t* a = previous.data();
                    int c = std::strcmp(reinterpret_cast<const char*>(a + fields[0].Offset + 1),
                                        reinterpret_cast<const char*>(b + fields[0].Offset + 1));
                    // Names must not fall, and under equal names the size must not rise; records
                    // equal in both pass in either order.
                    ordered =
                        c < 0 || (c == 0 && static_cast<int64_t>(GetUInt64(a + fields[2].Offset + 1)) >=
                                                static_cast<int64_t>(GetUInt64(b + fields[2].Offset + 1)));
                }
                std::memcpy(previous.data(), b, recordSize);
            }
        }
        std::printf("records %d, record size %zu bytes, order %s\n", count, recordSize,
                    ordered ? "ok" : "WRONG");
        file.CloseFile();
    }
    long peakAfter = PeakKilobytes(RUSAGE_SELF);
    FinalizeEngine();

    // The same keys through sort(1).
    auto start = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        // Set in the child only. The C locale makes sort(1) compare names byte by byte, as strcmp
        // does in the check above.
        setenv("LC_ALL", "C", 1);
        execlp("sort", "sort", "-t", "\t", "-k1,1", "-k2,2nr", "-o", (folder + "/sorted.txt").c_str(),
               keyFile.c_str(), static_cast<char*>(nullptr));
        // Reached only if execlp fails. _exit skips the flushing of stdio buffers copied from the
        // parent, which could print the parent's output twice.
        _exit(127);
    }
    int status = 0;
    rusage childUsage{};
    // Yields the usage of this one child. The wall time around it includes starting the process as
    // well as reading and writing its files.
    wait4(child, &status, 0, &childUsage);
    double sortSeconds = std::chrono::duration<double>(Clock::now() - start).count();

    const double sortProcessor = ProcessorSeconds(childUsage);
    std::printf(
        "engine run sort : %8.2f s, processor %6.2f s, process peak %ld MB (%ld MB before the sort)\n",
        engineSeconds, engineProcessor, peakAfter / 1024, peakBefore / 1024);
    std::printf("sort(1)         : %8.2f s, processor %6.2f s, peak %ld MB, exit %d\n", sortSeconds,
                sortProcessor, childUsage.ru_maxrss / 1024, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    // A ratio below 1 means that the engine took less time; a zero divisor prints as 0.
    std::printf("engine / sort(1): %8.2f wall, %6.2f processor\n",
                sortSeconds > 0 ? engineSeconds / sortSeconds : 0,
                sortProcessor > 0 ? engineProcessor / sortProcessor : 0);
    std::filesystem::remove_all(folder);
    return 0;
}
