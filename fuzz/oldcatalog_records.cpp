// The files of an old catalog are outside data. The input is cut at the two-byte marker "\xFF\xFE"
// into the data, summary, configuration, comment and category files; every file is checked and
// every record of it read as the conversion reads it (comment chains followed), which must end
// with bounded texts.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TempFolder.h"
#include "catalog/oldformat/ConvertOldCatalog.h"
#include "catalog/oldformat/OldRecords.h"
#include "platform/Paths.h"

using namespace catalog::oldformat;

namespace {

// The first call makes the folder, maps drive D to it and reloads the drive map; later calls only
// return the name. WriteFile calls this before the fuzz body uses "D:\OLD.DTA", so the mapping is
// in place by then.
const std::string& Folder() {
    static const std::string folder = [] {
        const std::string name = fuzzsupport::MakeProcessFolder("korvane-fuzz-oldcatalog");
        setenv("KORVANE_DRIVES", ("D=" + name).c_str(), 1);
        platform::ReloadDriveMap();
        return std::string(name);
    }();
    return folder;
}

// Mode "wb" empties the file first, so nothing of the previous input stays in it. Empty Bytes
// leave an empty file, not a missing one.
void WriteFile(const std::string& Name, std::string_view Bytes) {
    FILE* f = std::fopen((Folder() + "/" + Name).c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(Bytes.data(), 1, Bytes.size(), f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    size_t at = 0;
    while (parts.size() < 5) {
        // Once the markers run out, end stays at input.size() and at goes past it. Clamping at
        // keeps substr from throwing, and the remaining parts are empty. The five bytes "ab",
        // marker, "c" give "ab" (at becomes 4), "c" (at becomes 7) and three empty parts. Anything
        // after a fifth marker is dropped.
        const size_t end = std::min(input.find("\xFF\xFE", at), input.size());
        parts.push_back(input.substr(std::min(at, input.size()), end - std::min(at, input.size())));
        at = end + 2;
    }
    const char* names[] = {"OLD.DTA", "OLD.SUM", "OLD.CFG", "OLD.CMT", "KORVANE.CAT"};
    for (size_t i = 0; i < 5; ++i) WriteFile(names[i], parts[i]);
    const TOldCatalogFiles files = TOldCatalogFiles::For("D:\\OLD.DTA");

    // The results are ignored: a file these checks refuse is still read below, so the record
    // readers have to cope with damage on their own.
    OldDataFileError(files.Data);
    OldSummaryFileError(files.Summary);
    if (LongestOldFolderName(files.Data) > 18) std::abort();

    std::vector<uint8_t> record;
    TOldRecordFile config;
    TOldConfig options;
    // A record is parsed only after both Open and Read succeed. The fixed-extent span requires
    // record to hold exactly kConfigRecordSize bytes; any other size is undefined behaviour.
    if (config.Open(files.Config, kConfigRecordSize) && config.Read(0, record))
        ParseConfigRecord(std::span<const uint8_t, kConfigRecordSize>(record), options);
    TOldRecordFile categories;
    if (categories.Open(files.Categories, kCategoryRecordSize) && categories.Read(0, record))
        for (const std::string& code :
             ParseCategoryRecord(std::span<const uint8_t, kCategoryRecordSize>(record)))
            if (code.size() > 3) std::abort();

    TOldRecordFile summary;
    if (summary.Open(files.Summary, kSummaryRecordSize))
        for (int64_t n = 0; summary.Read(n, record); ++n) {
            const TOldSummaryRecord r =
                ParseSummaryRecord(std::span<const uint8_t, kSummaryRecordSize>(record));
            if (r.VolumeLabel.size() > 11 || r.Comment.size() > 40) std::abort();
            framework::TDateTime date = 0;
            DecodeOldDate(r.Packed, date);
        }

    TOldRecordFile comments;
    // Without a usable comment file the entries are still read, and OldComment gets a null pointer
    // in place of the file.
    const bool haveComments = comments.Open(files.Comments, kCommentRecordSize);
    TOldRecordFile entries;
    if (entries.Open(files.Data, kDataRecordSize))
        for (int64_t n = 0; entries.Read(n, record); ++n) {
            const TOldDataRecord r = ParseDataRecord(std::span<const uint8_t, kDataRecordSize>(record));
            if (r.FileName.size() > 12 || r.FolderName.size() > 18 || r.ArchiveID.size() > 12) std::abort();
            // With two comment records the limit is 43 + 2 * 45 = 133 bytes, so a chain that keeps
            // coming back to a record cannot go on adding text unnoticed.
            const std::string comment =
                OldComment(r.FirstCommentLine, r.NextComment, haveComments ? &comments : nullptr);
            // The first line and at most one continuation per comment record.
            if (comment.size() > 43 + size_t(comments.Count()) * 45) std::abort();
            framework::TDateTime date = 0, time = 0;
            DecodeOldDate(r.Packed, date);
            DecodeOldTime(r.Packed, time);
        }
    return 0;
}
