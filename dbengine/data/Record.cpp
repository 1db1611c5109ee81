/*
 * Keeps a record's bytes in memory in plain form and moves them to and from the stored form. Byte
 * 0 is the status, bytes 1..4 hold the record's own number while the status is 0 and the free link
 * otherwise, and bytes 5..8 hold the record ID. A record from the stack's Pop is sized and zeroed,
 * then filled by LoadFrom or Init; Push takes it back for reuse.
 */
#include "dbengine/data/Record.h"

#include <cstring>

#include "dbengine/data/DataFile.h"
#include "dbengine/util/Coding.h"

namespace dbengine {

void TRecord::Init(bool newId) {
    std::fill(Buffer.begin(), Buffer.end(), 0);
    if (BufferSize >= RecordHeaderSize) {
        // Without newId the ID stays 0 from the fill above.
        if (newId) PutInt32(Buffer.data() + 5, File->NextRecordId());
        PutInt32(Buffer.data() + 1, RecordNo);
    }
    Modified = false;
}

void TRecord::ClearTail() {
    if (Buffer.size() > BufferSize) std::fill(Buffer.begin() + BufferSize, Buffer.end(), 0);
}

void TRecord::LoadFrom(const uint8_t* diskBytes) {
    // The stored bytes stay as they are (they may be a cached read unit's).
    std::memcpy(Buffer.data(), diskBytes, BufferSize);
    File->UnscrambleRecord(Buffer.data(), BufferSize);
    // Needs the unscrambled status byte, so it follows the unscrambling; a record with another
    // status keeps its stored link.
    if (BufferSize >= RecordHeaderSize && Buffer[0] == 0) PutInt32(Buffer.data() + 1, RecordNo);
    Modified = false;
}

void TRecord::StoreTo(uint8_t* destination) {
    std::memcpy(destination, Buffer.data(), BufferSize);
    // Only the copy is scrambled, so the cached bytes stay readable.
    File->ScrambleRecord(destination, BufferSize);
    Modified = false;
}

void TRecord::SetStatus(uint8_t status) {
    Buffer[0] = status;
    Modified = true;
}

void TRecord::SetRecordId(int32_t id) {
    PutInt32(Buffer.data() + 5, id);
    Modified = true;
}

void TRecord::SetFreeLink(int32_t link) {
    PutInt32(Buffer.data() + 1, link);
    Modified = true;
}

int32_t TRecord::GetFreeLink() const {
    return Buffer[0] != 0 ? GetInt32(Buffer.data() + 1) : 0;
}

int32_t TRecord::RecordId() const {
    return GetInt32(Buffer.data() + 5);
}

void TRecord::SetRecordNo(int32_t n) {
    if (n == RecordNo) return;
    RecordNo = n;
    // With a nonzero status these bytes are the free link, which a renumbering must not overwrite.
    if (Buffer[0] == 0) PutInt32(Buffer.data() + 1, n);
}

void TRecord::SizeBuffer(uint16_t n) {
    // At least the record header, so that the status and links always have their bytes.
    size_t needed = std::max<size_t>(n, RecordHeaderSize);
    // Rounds up to whole steps: 100 bytes needed give (100 + 63) / 64 * 64 = 128. The buffer never
    // shrinks, and growing it can invalidate pointers from Data().
    size_t capacity = (needed + BufferGranularity - 1) / BufferGranularity * BufferGranularity;
    if (capacity > Buffer.size()) Buffer.resize(capacity, 0);
    BufferSize = n;
}

void TRecord::Assign(const TRecord& other) {
    File = other.File;
    Modified = other.Modified;
    RecordNo = other.RecordNo;
    // BufferSize stays this record's own, so only the shorter length is copied.
    std::memcpy(Buffer.data(), other.Buffer.data(), std::min(BufferSize, other.BufferSize));
}

bool TRecord::SameAs(const uint8_t* bytes) const {
    return std::memcmp(Buffer.data(), bytes, BufferSize) == 0;
}

void TRecord::CopyFields(const uint8_t* otherBuffer) {
    if (BufferSize > RecordHeaderSize)
        std::memcpy(Buffer.data() + RecordHeaderSize, otherBuffer + RecordHeaderSize,
                    BufferSize - RecordHeaderSize);
    Modified = true;
}

std::unique_ptr<TRecord> TRecordStack::Pop() {
    std::unique_ptr<TRecord> r;
    if (Items.empty()) {
        r = std::make_unique<TRecord>(File);
    } else {
        r = std::move(Items.back());
        Items.pop_back();
    }
    r->SetBufferSize(File->RecordSize());
    std::fill(r->Data(), r->Data() + std::max<size_t>(r->BufferSize, RecordHeaderSize), 0);
    // A reused object keeps its old RecordNo, and SetRecordNo returns early for an equal number,
    // so the zeroed header must get it here.
    PutInt32(r->Data() + 1, r->RecordNo);
    r->Modified = false;
    r->PinCount = 0;
    r->Older = r->Newer = nullptr;
    return r;
}

void TRecordStack::Push(std::unique_ptr<TRecord>& record) {
    if (!record) return;
    record->Older = record->Newer = nullptr;
    // Pop does not reset the slot, so it is cleared here.
    record->CandidateSlot = -1;
    if (Items.size() < MaxSpare)
        Items.push_back(std::move(record));
    else
        record.reset();
    record = nullptr;
}

}  // namespace dbengine
