#pragma once
// TAR and GZIP items with their stream readers, the ZIP end record reader, and the signature
// tests that tell an archive's kind from its first bytes (and, for ZIP, from its end record).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codecs/archive/ArcArchive.h"
#include "framework/core/Object.h"
#include "framework/core/Stream.h"

namespace codecs {

// ---- TAR ----------------------------------------------------------------------------------------
// The first 345 bytes of a 512-byte header block; offsets and widths of its fields.
constexpr int kTarHeaderSize = 345;
constexpr int kTarBlock = 512;
namespace tar {
constexpr int Name = 0, NameSize = 100;
constexpr int Mode = 100, ModeSize = 8;
constexpr int Uid = 108, Gid = 116, IdSize = 8;
constexpr int Size = 124, SizeSize = 12;
constexpr int MTime = 136, MTimeSize = 12;
constexpr int Checksum = 148, ChecksumSize = 8;
constexpr int TypeFlag = 156;
constexpr int LinkName = 157;
constexpr int Magic = 257, MagicSize = 8;
constexpr int UName = 265, GName = 297, OwnerNameSize = 32;
constexpr int DevMajor = 329, DevMinor = 337, DevSize = 8;
// Behind the record, in headers with the POSIX magic "ustar" NUL: the folder part of a long name.
constexpr int Prefix = 345, PrefixSize = 155;
// Behind the record, in an old GNU sparse header (type "S"): four runs of the file's data (offset
// and length, 12 octal bytes each), whether extension blocks of more runs follow, and the file's
// real size. An extension block holds 21 runs and the same flag behind them.
constexpr int SparseRuns = 386, SparseRunSize = 24, SparseRunsInHeader = 4;
constexpr int SparseExtended = 482, SparseRealSize = 483;
constexpr int SparseRunsInBlock = 21, SparseBlockExtended = 504;
}  // namespace tar

// (n + 511) with the low nine bits cleared.
int64_t RoundUpToBlock(int64_t n);
// Leading blanks skipped (all blanks: 0), then octal digits up to the first other byte.
int64_t ReadOctalField(const uint8_t* field, int width);
// A numeric field of a header: octal as ReadOctalField reads it or, where the top bit of its first
// byte is set, the base-256 form that large values take: the bytes big-endian, the first one's top
// bit the mark and its next bit the sign (the value then in two's complement). Nothing for a
// base-256 value beyond 2^53 either way, far past any size or time an archive can mean.
std::optional<int64_t> ReadTarNumber(const uint8_t* field, int width);
// The value in octal and one blank, right-aligned with blanks to the width; no NUL.
void WriteOctalField(uint8_t* field, int width, int64_t value);
// Sum of the record's bytes with the checksum field counted as eight blanks.
uint32_t TarHeaderChecksum(const uint8_t* record);
// Whether the checksum field of a whole 512-byte header block holds the sum of all its bytes (the
// field counted as blanks), taken unsigned or, as some old writers did, signed.
bool TarBlockChecksumMatches(const uint8_t* block);

class TArcTarItem : public TArcArchiveItem {
public:
    TArcTarItem();

    int32_t GetPackedSize() const override;
    uint32_t GetUnpackedSize() const override;
    uint32_t GetAttributes() const override;
    std::string GetStoredName() const override;
    bool GetEncrypted() const override { return false; }
    uint16_t GetDosDate() const override;
    uint16_t GetDosTime() const override;
    void SetPackedSize(int32_t value) override;
    void SetUnpackedSize(uint32_t value) override;
    void SetAttributes(uint32_t value) override;
    void SetStoredName(const std::string& value) override;
    void SetEncrypted(bool) override {}
    void SetDosDate(uint16_t value) override;
    void SetDosTime(uint16_t value) override;

    void SetUserId(int64_t value);
    void SetGroupId(int64_t value);
    void SetDeviceMajor(int64_t value);
    void SetDeviceMinor(int64_t value);
    void SetUserName(const std::string& value);
    void SetGroupName(const std::string& value);
    int64_t ModificationTime() const;
    void SetModificationTime(int64_t seconds);

    // The link target of a link entry.
    std::string GetLinkName() const;

    // Reads the record at the stream's position and moves back to it. Raises EReadError when fewer
    // than 345 bytes are there. The values of extended headers are cleared.
    void ReadTarHeader(framework::TStream* stream);

    uint8_t TarHeader[kTarHeaderSize];
    // Values that records in front of the header (a long-name record, an extended header or the
    // name prefix) give instead of the header's own fields; the setters of those fields clear them.
    std::string ExtendedName;
    std::string ExtendedLinkName;
    std::optional<int64_t> ExtendedSize;
    std::optional<int64_t> ExtendedMTime;
    // The bytes the archive holds for the entry, where they differ from its size (a sparse file).
    std::optional<int64_t> ExtendedPackedSize;
};

// ---- GZIP ---------------------------------------------------------------------------------------
enum : uint8_t { gzFText = 0x01, gzFHcrc = 0x02, gzFExtra = 0x04, gzFName = 0x08, gzFComment = 0x10 };

class TArcGzipItem : public TArcArchiveItem {
public:
    uint32_t GetAttributes() const override { return 0; }
    bool GetEncrypted() const override { return false; }
    uint16_t GetDosDate() const override;
    uint16_t GetDosTime() const override;
    void SetStoredName(const std::string& value) override;
    void SetDosDate(uint16_t value) override;
    void SetDosTime(uint16_t value) override;
    void SetAttributes(uint32_t) override {}
    void SetEncrypted(bool) override {}

    // Parses the member header at the stream's position; the stream is left at the compressed
    // data. Raises EReadError when the header runs past the end of the stream.
    void ReadItemHeader(framework::TStream* stream);
    void WriteItemHeader(framework::TStream* stream);

    uint32_t DataCrc = 0;
    uint8_t Id1 = 0, Id2 = 0, Method = 0, Flags = 0;
    int32_t ModTime = 0;
    uint8_t ExtraFlags = 2;
    uint8_t OsCode = 0;
    uint8_t HeaderCrc = 0;
    std::string ExtraField;
    std::string Comment;
};

// ---- stream readers -----------------------------------------------------------------------------
// The walk reads whole 512-byte headers and stops at regular files only (type flag NUL or "0"), also
// one whose name is empty; links, folders, devices and every other type are passed over. An all-zero
// block ends the archive; a header whose checksum does not match raises EArcReadError (a damaged
// archive). Sizes, sparse runs and times are read octal or in base 256 (see ReadTarNumber); a
// negative size or run raises EArcReadError too. One rule holds for a figure past 2^53 in any form
// (base 256 or an extended header's decimal): where the member's stored size is known, the member
// is listed unreadable (EntryUnreadable) and the walk goes on; where its stored size is the figure,
// the next header cannot be found: EArcReadError, with EntryName naming the member. Long-name
// records ("L" for names, "K" for link names) and extended headers ("x", and "X" in the older
// spelling: path, linkpath, size, mtime) apply to the header that follows them; global extended
// headers ("g") are passed over. Their data must lie within the stream, or the archive counts as
// damaged.
// Sparse files stop the walk as regular files do, listed under their real name and with their real
// size: an old GNU header (type "S", its map in the header and in extension blocks behind it) and
// the pax kinds whose extended header names them (GNU.sparse.* keys: the map as pairs of offset and
// length records or as one list, or, for the kind 1.0, at the start of the data as decimal lines).
// Their extraction sets the destination's size to the real size first and writes the runs only,
// the holes left as holes (a file gets them sparse); a destination that refuses that size (raising
// as its SetSize does) gets nothing, and the reader stays at the member, so the walk goes on. Only
// a destination that keeps no size gets the holes as zeros. A map that is not one, or reaches past
// the real size or the data held, raises EArcReadError.
class TArcTarStreamHelper : public TArcArchiveStreamHelper {
public:
    using TArcArchiveStreamHelper::TArcArchiveStreamHelper;

    void ExtractItemData(framework::TStream* dest) override;
    bool FindFirstItem() override;
    bool FindNextItem() override;
    void ReadItemHeader() override {}
    void ReadTail() override {}
    // Indexes 0 and 1 both select the first entry.
    bool FindItemAt(int index) override;
    void WriteItemHeader() override {}
    void WriteItemData(framework::TStream* source) override;
    void WriteTail() override;
    int GetItemCount() override;
    // Reads the current entry's header into the item, with the name, link name, size and time
    // that records in front of it give.
    void ReadItem(TArcTarItem& item);

    // The header block of the current entry.
    uint8_t Header[kTarBlock] = {};
    int64_t HeaderStart = 0;
    // The current entry as its header and the records in front of it describe it.
    std::string EntryName;
    std::string EntryLinkName;
    int64_t EntrySize = 0;
    std::optional<int64_t> EntryMTime;
    // The entry's type flag: NUL or "0", a regular file; "S" an old GNU sparse file.
    uint8_t EntryType = 0;
    // Where the entry's data lies and how many bytes the archive holds for it (for a sparse file,
    // fewer than EntrySize, its real size).
    int64_t EntryDataAt = 0;
    int64_t EntryStoredSize = 0;
    // The runs of a sparse file's data (offset in the file, length), in the order stored.
    struct TSparseRun {
        int64_t Offset, Length;
    };
    enum class TSparse { None, MapGiven, MapInData };
    TSparse EntrySparse = TSparse::None;
    std::vector<TSparseRun> EntryMap;
    // The member's real size, a run of its map or its time is past 2^53: it is listed by name with
    // no size, and its extraction raises EArcReadError; the walk goes on behind its data.
    bool EntryUnreadable = false;

private:
    struct TExtended {
        std::optional<std::string> Name, LinkName;
        std::optional<int64_t> Size, MTime;
        // The GNU.sparse.* keys: the real name and size, the kind's major number, the map.
        std::optional<std::string> SparseName;
        std::optional<int64_t> RealSize, SparseMajor;
        std::vector<TSparseRun> Map;
        bool MapGiven = false;
        // A size, offset or length past 2^53.
        bool TooLarge = false;
    };
    // The runs of an old GNU sparse header and its extension blocks; the data follows the last.
    void ReadOldSparseMap(int64_t dataAt);
    // The map at the start of a sparse file's data (kind 1.0); gives where the data behind it starts.
    int64_t ReadMapInData();
    bool ReadHeaderAt(int64_t position);
    bool SearchEntry(int64_t position);
    std::string ReadRecordData(int64_t at, int64_t size);
    void ParseExtendedHeader(const std::string& data, TExtended& extended);
};

class TArcGzipStreamHelper : public TArcArchiveStreamHelper {
public:
    explicit TArcGzipStreamHelper(framework::TStream* stream);

    void ExtractItemData(framework::TStream* dest) override;
    bool FindFirstItem() override;
    bool FindNextItem() override { return false; }
    void ReadItemHeader() override;
    void ReadTail() override;
    bool FindItemAt(int index) override { return index < 1 ? FindFirstItem() : false; }
    void WriteItemHeader() override;
    void WriteItemData(framework::TStream* source) override;
    void WriteTail() override;
    int GetItemCount() override { return 1; }

    std::unique_ptr<TArcGzipItem> Item;
    uint8_t Tail[8] = {};
    // Inflate checks the data but writes nothing (the test-only choice of ExtractItemData).
    bool TestOnly = false;
};

// ---- ZIP end record -----------------------------------------------------------------------------
class TArcZipDirectoryFileFooter : public framework::TObject {
public:
    static constexpr uint32_t ExpectedSignature = 0x06054B50;
    // Reads the record at the stream's position; EArcZipInvalid for another signature, EReadError
    // when the record or its comment is cut short.
    void ReadFooter(framework::TStream* stream);

    uint32_t FooterSignature = 0;
    uint16_t DiskNumber = 0;
    uint16_t StartDiskNumber = 0;
    uint16_t EntriesOnDisk = 0;
    uint16_t TotalEntries = 0;
    uint32_t DirectorySize = 0;
    uint32_t DirectoryOffset = 0;
    uint16_t FooterCommentLength = 0;
    std::string FooterComment;
};

// ---- signature tests ----------------------------------------------------------------------------
// Offset of the ZIP end record, or -1 (the stream's position then restored).
int64_t FindDirectoryTail(framework::TStream* stream);
// 2 spanned-set marker, 1 ZIP, 0 neither; the position is restored.
int ZipSignatureTest(framework::TStream* stream);
// 3 for an executable ("MZ" or ELF) holding a ZIP, else 0.
int SfxSignatureTest(framework::TStream* stream);
// 4 for a TAR header at the stream's position, else 0.
int TarSignatureTest(framework::TStream* stream);
// 6 gzipped TAR, 5 other GZIP, 0 not GZIP; the position is restored.
int GzipSignatureTest(framework::TStream* stream);

}  // namespace codecs
