// The shared table's part of verification: the three files' header checks in their order, and
// the BLOB chain check where the table has a BLOB file.

#include <algorithm>
#include <string>

#include "dbengine/blob/BlobFile.h"
#include "dbengine/data/DataFile.h"
#include "dbengine/session/DataTable.h"
#include "dbengine/util/EngineUtils.h"

namespace dbengine {

namespace {

// The BLOB block size is kept in the data file's header only. When the BLOB file does not hold
// as many whole blocks of that size as its own header counts, yet holds exactly that many of
// another size, the data header's size is the damaged one: it is taken from the BLOB file, and
// the file is read with it, rather than the file cut to fit the damage and every value lost.
// False when the size was wrong.
// How many of the first counted blocks (up to 64) have a header that makes sense when blocks are
// of that size: links within the count, a used byte count within the block.
int PlausibleBlockHeaders(TBlobFile& blobs, int64_t size, int64_t blocks) {
    int plausible = 0;
    for (int64_t no = 1; no <= std::min<int64_t>(blocks, 64); ++no) {
        uint8_t bytes[BlockHeaderSize];
        try {
            blobs.ReadAt(int64_t{BlobHeaderSize} + (no - 1) * size, bytes, BlockHeaderSize);
        } catch (const EDbEngineError&) {
            break;
        }
        if (blobs.Encrypted) UnscrambleBuffer(bytes, BlockHeaderSize, BlobSeed1, BlobSeed2);
        const TBlockHeader h = TBlockHeader::Decode(bytes);
        if (h.PrevBlock >= 0 && h.PrevBlock <= blocks && h.NextBlock >= 0 && h.NextBlock <= blocks &&
            h.UsedBytes <= size - int64_t{BlockHeaderSize})
            ++plausible;
    }
    return plausible;
}

bool BlobBlockSizeFits(TDataTable& table, TVerifyLog& log, bool verifyOnly) {
    TBlobFile& blobs = *table.BlobFile;
    const int64_t area = blobs.GetFileSize() - int64_t{BlobHeaderSize};
    const int64_t blocks = blobs.BlockCount();
    const int64_t size = blobs.BlockSize;
    if (blocks < 1 || area <= 0 || size <= 0 || (area % size == 0 && area / size == blocks)) return true;
    // Otherwise the BLOB file's own count is off, which its header check reports.
    if (area % blocks != 0) return true;
    const int64_t fitting = area / blocks;
    if (fitting <= int64_t{BlockHeaderSize} || fitting > 0xFFFF) return true;
    // Whole blocks of the size past the count are also what a write killed before the BLOB
    // header that counts them leaves: the size whose blocks read as blocks is taken.
    if (area % size == 0 && area / size > blocks &&
        PlausibleBlockHeaders(blobs, size, blocks) >= PlausibleBlockHeaders(blobs, fitting, blocks))
        return true;
    log.DoVerifyLog(verifyOnly ? "Invalid BLOB block size in table header"
                               : "Invalid BLOB block size in table header, error fixed");
    // Verification reads the chains with that size too, so that it judges them as they are.
    blobs.CloseFile();
    blobs.BlockSize = static_cast<uint16_t>(fitting);
    blobs.OpenFile();
    if (!verifyOnly) {
        table.DataFile->Header.BlobBlockSize = static_cast<uint32_t>(fitting);
        table.DataFile->Header.HeaderModified = 1;
    }
    return false;
}

}  // namespace

void TDataTable::VerifyFiles(TVerifyLog& log, bool verifyOnly, bool& dataOk, bool& indexOk, bool& blobOk) {
    dataOk = DataFile->VerifyHeader(log, verifyOnly);
    indexOk = IndexFile->VerifyHeader(log, verifyOnly);
    blobOk = true;
    if (!HasBlobFields()) return;
    // A BLOB field count that the data header's repair gave back left the BLOB file closed at open.
    if (!BlobFile->IsOpen) {
        BlobFile->BlockSize = static_cast<uint16_t>(DataFile->BlobBlockSize());
        BlobFile->Encrypted = DataFile->Encrypted();
        BlobFile->OpenFile();
    }
    if (!BlobBlockSizeFits(*this, log, verifyOnly)) dataOk = false;
    blobOk = BlobFile->VerifyHeader(log, verifyOnly);
}

bool TDataTable::VerifyBlobs(TVerifyLog& log, bool verifyOnly, int32_t& firstBlock, int32_t stamp,
                             int32_t recordNo, bool tolerant) {
    if (!BlobOpen()) return true;
    return BlobFile->VerifyBlobs(log, verifyOnly, firstBlock, stamp, recordNo, tolerant);
}

}  // namespace dbengine
