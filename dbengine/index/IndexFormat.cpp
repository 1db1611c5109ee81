/*
 * Converts index descriptors and the index header between in-memory structs and little-endian
 * bytes, one field at a time, so struct padding never reaches the bytes. The two public header
 * encoders share EncodeHeader and differ only in whether temporary descriptors are kept; each
 * descriptor goes through the descriptor functions at its own fixed slot. The encoders clear their
 * destination first, so bytes that no field covers come out as zero. No buffer length is passed:
 * the caller supplies the full 120 or 4096 bytes.
 */
#include "dbengine/index/IndexFormat.h"

#include <algorithm>
#include <cstring>

namespace dbengine {

void EncodeIndexDescriptor(const TIndexDescriptor& d, uint8_t* p) {
    std::memset(p, 0, IndexDescriptorSize);
    // The clamp keeps the copy inside the name area: a 40-character name is stored as length 30
    // plus 30 characters, ending just before IdKeySize at 31.
    size_t n = std::min<size_t>(d.Name.size(), MaxIndexNameLength);
    p[IdName] = static_cast<uint8_t>(n);
    std::memcpy(p + IdName + 1, d.Name.data(), n);
    PutLE16(p + IdKeySize, d.KeySize);
    p[IdDescending] = d.Descending;
    p[IdCaseInsensitive] = d.CaseInsensitive;
    p[IdUnique] = d.Unique;
    p[IdCompression] = d.Compression;
    p[IdFieldCount] = d.FieldCount;
    for (int i = 0; i < MaxIndexFields; ++i) {
        p[IdFieldDescending + i] = d.FieldDescending[i];
        PutLE16(p + IdFieldNumbers + 2 * i, d.FieldNumbers[i]);
    }
    PutLE32(p + IdRootPage, d.RootPage);
    PutLE32(p + IdFreePage, d.FreePage);
    p[IdSpare94] = d.Spare94;
    p[IdRemoveMark] = d.RemoveMark;
    PutLE32(p + IdDataRootPage, d.DataRootPage);
    p[IdNoCounts] = d.NoCounts;
    p[IdTemporary] = d.Temporary;
    std::memcpy(p + IdReserved, d.Reserved.data(), IdReservedSize);
}

TIndexDescriptor DecodeIndexDescriptor(const uint8_t* p) {
    TIndexDescriptor d;
    // Without the clamp, a length byte such as 200 would pull the fields behind the name into it.
    size_t n = std::min<size_t>(p[IdName], MaxIndexNameLength);
    d.Name.assign(reinterpret_cast<const char*>(p + IdName + 1), n);
    d.KeySize = GetLE16(p + IdKeySize);
    d.Descending = p[IdDescending];
    d.CaseInsensitive = p[IdCaseInsensitive];
    d.Unique = p[IdUnique];
    d.Compression = p[IdCompression];
    d.FieldCount = p[IdFieldCount];
    for (int i = 0; i < MaxIndexFields; ++i) {
        d.FieldDescending[i] = p[IdFieldDescending + i];
        d.FieldNumbers[i] = GetLE16(p + IdFieldNumbers + 2 * i);
    }
    d.RootPage = GetLE32(p + IdRootPage);
    d.FreePage = GetLE32(p + IdFreePage);
    d.Spare94 = p[IdSpare94];
    d.RemoveMark = p[IdRemoveMark];
    d.DataRootPage = GetLE32(p + IdDataRootPage);
    d.NoCounts = p[IdNoCounts];
    d.Temporary = p[IdTemporary];
    std::memcpy(d.Reserved.data(), p + IdReserved, IdReservedSize);
    return d;
}

namespace {

void EncodeHeader(const TIndexHeader& h, uint8_t* p, bool storedOnly) {
    std::memset(p, 0, IndexHeaderSize);
    PutLE32(p + IhChangeCount, h.ChangeCount);
    p[IhVersion] = h.Version;
    PutLE32(p + IhNextPageNo, h.NextPageNo);
    // The copy is counted down while the range test below keeps using h.IndexCount. With
    // IndexCount 3 and temporary descriptors 2 and 3, both are in range and the stored count
    // becomes 1.
    uint8_t count = h.IndexCount;
    for (int i = 0; i < IndexDescriptorCount; ++i) {
        const TIndexDescriptor& d = h.Descriptors[i];
        if (storedOnly && d.Temporary) {
            // An empty descriptor is all zero bytes, as the memset left them.
            if (i <= std::min<int>(h.IndexCount, MaxSecondaryIndexes) && count > 0) --count;
            continue;
        }
        EncodeIndexDescriptor(d, p + IhDescriptors + IndexDescriptorSize * i);
    }
    p[IhIndexCount] = count;
    PutLE32(p + IhRecordCount, h.RecordCount);
    p[IhInternalPrimaryIndex] = h.InternalPrimaryIndex;
    p[IhHeaderModified] = h.HeaderModified;
}

}  // namespace

void EncodeIndexHeader(const TIndexHeader& h, uint8_t* p) {
    EncodeHeader(h, p, false);
}

void EncodeStoredIndexHeader(const TIndexHeader& h, uint8_t* p) {
    EncodeHeader(h, p, true);
}

TIndexHeader DecodeIndexHeader(const uint8_t* p) {
    TIndexHeader h;
    h.ChangeCount = GetLE32(p + IhChangeCount);
    h.Version = p[IhVersion];
    h.NextPageNo = GetLE32(p + IhNextPageNo);
    h.IndexCount = p[IhIndexCount];
    for (int i = 0; i < IndexDescriptorCount; ++i)
        h.Descriptors[i] = DecodeIndexDescriptor(p + IhDescriptors + IndexDescriptorSize * i);
    h.RecordCount = GetLE32(p + IhRecordCount);
    h.InternalPrimaryIndex = p[IhInternalPrimaryIndex];
    h.HeaderModified = p[IhHeaderModified];
    return h;
}

}  // namespace dbengine
