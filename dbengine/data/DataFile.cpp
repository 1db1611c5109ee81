#include "dbengine/data/DataFile.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>

#include "dbengine/data/StretchReadAhead.h"
#include "dbengine/file/FileList.h"
#include "dbengine/file/LockWaits.h"
#include "dbengine/os/OSLayer.h"
#include "dbengine/util/Coding.h"
#include "dbengine/util/EngineUtils.h"
#include "dbengine/util/Invariant.h"
#include "dbengine/util/LargePageMemory.h"
#include "framework/core/DateTime.h"
#include "framework/core/Seams.h"
#include "platform/Memory.h"

namespace dbengine {

namespace {

// Header offsets.
constexpr size_t OfsChangeCount = 0;
constexpr size_t OfsBlobBlockSize = 4;
constexpr size_t OfsVersion = 8;
constexpr size_t OfsFirstFreeRecord = 9;
constexpr size_t OfsNextRecordNo = 13;
constexpr size_t OfsLastRecordId = 17;
constexpr size_t OfsRecordSize = 21;
constexpr size_t OfsFieldCount = 23;
constexpr size_t OfsBlobFieldCount = 25;
constexpr size_t OfsLastWriteTime = 27;
constexpr size_t OfsDescription = 35;
constexpr size_t OfsEncrypted = 86;
constexpr size_t OfsPassword = 87;
constexpr size_t OfsLanguageId = 103;
constexpr size_t OfsSortId = 105;
constexpr size_t OfsUserMajorVersion = 107;
constexpr size_t OfsUserMinorVersion = 109;
constexpr size_t OfsHeaderModified = 111;
constexpr size_t OfsLastBlobStamp = 112;
constexpr size_t OfsWriterVersion = 116;
constexpr size_t OfsReserved120 = 120;

// Scrambler seeds of the header's description and password characters.
constexpr uint8_t TextSeed1 = 0x91;
constexpr uint8_t TextSeed2 = 0xD4;

constexpr int32_t MaxCounter = 2147483647;
constexpr uint32_t MaxRecordSize = 65535;

std::string Scrambled(std::string s) {
    ScrambleBuffer(s.data(), static_cast<uint32_t>(s.size()), TextSeed1, TextSeed2);
    return s;
}

}  // namespace

std::array<uint8_t, DataHeaderSize> TDataHeader::Encode() const {
    std::array<uint8_t, DataHeaderSize> b{};
    uint8_t* p = b.data();
    PutInt32(p + OfsChangeCount, ChangeCount);
    PutUInt32(p + OfsBlobBlockSize, BlobBlockSize);
    p[OfsVersion] = Version;
    PutInt32(p + OfsFirstFreeRecord, FirstFreeRecord);
    PutInt32(p + OfsNextRecordNo, NextRecordNo);
    PutInt32(p + OfsLastRecordId, LastRecordId);
    PutUInt16(p + OfsRecordSize, RecordSize);
    PutUInt16(p + OfsFieldCount, FieldCount);
    PutInt16(p + OfsBlobFieldCount, BlobFieldCount);
    PutDouble(p + OfsLastWriteTime, LastWriteTime);
    PutShortString(p + OfsDescription, Description, MaxTableDescriptionLength);
    p[OfsEncrypted] = Encrypted;
    PutShortString(p + OfsPassword, Password, MaxTablePasswordLength);
    PutInt16(p + OfsLanguageId, LanguageId);
    PutUInt16(p + OfsSortId, SortId);
    PutInt16(p + OfsUserMajorVersion, UserMajorVersion);
    PutInt16(p + OfsUserMinorVersion, UserMinorVersion);
    p[OfsHeaderModified] = HeaderModified;
    PutInt32(p + OfsLastBlobStamp, LastBlobStamp);
    PutUInt32(p + OfsWriterVersion, WriterVersion);
    PutUInt32(p + OfsReserved120, Reserved120);
    return b;
}

TDataHeader TDataHeader::Decode(const uint8_t* p) {
    TDataHeader h;
    h.ChangeCount = GetInt32(p + OfsChangeCount);
    h.BlobBlockSize = GetUInt32(p + OfsBlobBlockSize);
    h.Version = p[OfsVersion];
    h.FirstFreeRecord = GetInt32(p + OfsFirstFreeRecord);
    h.NextRecordNo = GetInt32(p + OfsNextRecordNo);
    h.LastRecordId = GetInt32(p + OfsLastRecordId);
    h.RecordSize = GetUInt16(p + OfsRecordSize);
    h.FieldCount = GetUInt16(p + OfsFieldCount);
    h.BlobFieldCount = GetInt16(p + OfsBlobFieldCount);
    h.LastWriteTime = GetDouble(p + OfsLastWriteTime);
    h.Description = GetShortString(p + OfsDescription, MaxTableDescriptionLength);
    h.Encrypted = p[OfsEncrypted];
    h.Password = GetShortString(p + OfsPassword, MaxTablePasswordLength);
    h.LanguageId = GetInt16(p + OfsLanguageId);
    h.SortId = GetUInt16(p + OfsSortId);
    h.UserMajorVersion = GetInt16(p + OfsUserMajorVersion);
    h.UserMinorVersion = GetInt16(p + OfsUserMinorVersion);
    h.HeaderModified = p[OfsHeaderModified];
    h.LastBlobStamp = GetInt32(p + OfsLastBlobStamp);
    h.WriterVersion = GetUInt32(p + OfsWriterVersion);
    h.Reserved120 = GetUInt32(p + OfsReserved120);
    return h;
}

void TUnitPagesDeleter::operator()(uint8_t* block) const {
    if (SpareRun)
        GiveSpareRun(block);
    else
        platform::FreeZeroedPages(block, Bytes);
}

namespace {

// The block of units a file let go of last, kept for the next file that sets units up: pages
// once touched cost nothing to use again, where the first touches of fresh ones cost more than
// the reads the units save (a table closed and opened again would pay them each time). Never
// destroyed, so that a file closed while the process ends still finds it.
struct TSpareUnits {
    std::mutex Lock;
    std::unique_ptr<uint8_t[], TUnitPagesDeleter> Block;
};

TSpareUnits& SpareUnits() {
    static auto* spare = new TSpareUnits;
    return *spare;
}

// The spare block when it has at least bytes and not more than twice that, else a spare run of
// the block pools when one holds bytes, else a new block (null when the system has no memory for
// it). A new block of no more than a run's bytes is made a whole run: given back, it joins the
// spare runs, so that the tables a statement opens and closes (its sources and its result) find
// pages already touched, not fresh ones to fault in and to unmap again at the close.
std::unique_ptr<uint8_t[], TUnitPagesDeleter> TakeUnitBlock(size_t bytes) {
    {
        TSpareUnits& spare = SpareUnits();
        std::lock_guard<std::mutex> hold(spare.Lock);
        const size_t size = spare.Block != nullptr ? spare.Block.get_deleter().Bytes : 0;
        if (size >= bytes && size / 2 <= bytes) return std::move(spare.Block);
    }
    if (bytes <= BlockPoolRunBytes) {
        uint8_t* run = TakeSpareRun();
        if (run == nullptr) run = static_cast<uint8_t*>(platform::AllocateZeroedPages(BlockPoolRunBytes));
        if (run == nullptr) return nullptr;
        return std::unique_ptr<uint8_t[], TUnitPagesDeleter>(run, TUnitPagesDeleter{BlockPoolRunBytes, true});
    }
    return std::unique_ptr<uint8_t[], TUnitPagesDeleter>(
        static_cast<uint8_t*>(platform::AllocateZeroedPages(bytes)), TUnitPagesDeleter{bytes, false});
}

// Keeps the block as the spare one, unless the spare one is larger; the other goes back to the
// system.
void GiveBackUnitBlock(std::unique_ptr<uint8_t[], TUnitPagesDeleter>& block) {
    if (block == nullptr) return;
    std::unique_ptr<uint8_t[], TUnitPagesDeleter> dropped;
    TSpareUnits& spare = SpareUnits();
    std::lock_guard<std::mutex> hold(spare.Lock);
    if (spare.Block == nullptr || spare.Block.get_deleter().Bytes <= block.get_deleter().Bytes) {
        dropped = std::move(spare.Block);
        spare.Block = std::move(block);
    } else {
        dropped = std::move(block);
    }
}

}  // namespace

// A run of units read on the thread while a walk forward uses the units before it.
struct TDataFile::TUnitsAhead {
    TStretchReadAhead Reader;
    int32_t FirstUnit = 0;
    int32_t FirstSlot = 0;
    size_t Count = 0;
    int32_t Got = -1;  // the bytes read, -1 when the read failed
    bool Pending = false;
};

TDataFile::~TDataFile() {
    try {
        CloseFile();
    } catch (...) {
        // A destructor must not raise.
    }
}

std::string TDataFile::TableNameForErrors() const {
    if (Table == nullptr) return FileName;
    std::string name = Table->GetTableName();
    return !name.empty() ? name : FileName;
}

void TDataFile::RaiseTable(TEngineErrorCode code) const {
    RaiseEngineError(code, {}, {}, Table != nullptr ? Table->GetDatabaseName() : "", TableNameForErrors());
}

bool TDataFile::ForceFlush() const {
    return Table != nullptr && Table->ForcesWrites();
}

void TDataFile::OpenFile() {
    if (IsOpen) return;
    TFileHandler::OpenFile();
    try {
        ReadHeader();
        RecordsPerRead = Header.RecordSize == 0 ? 1 : 8192 / Header.RecordSize;
        if (RecordsPerRead == 0) RecordsPerRead = 1;
        DropUnits();
        UnitSlots = 0;
        if (Header.FieldCount > MaxFieldCount) RaiseTable(DBE_HEADERCORRUPT);
        ReadDescriptors();
        DropCachedRecords();
        Capacity = CacheLimit();
    } catch (...) {
        CloseFile();
        throw;
    }
}

void TDataFile::CloseFile() {
    DropUnits();
    UnitsAhead.reset();
    if (!IsOpen) return;
    Descriptors.clear();
    NoteDescriptorsChanged();
    DropCachedRecords();
    // The units' memory goes with the file (its block is kept for the next file that sets units up).
    UnitSlots = 0;
    GiveBackUnitBlock(UnitArena);
    Units.clear();
    Units.shrink_to_fit();
    UnitTable.clear();
    UnitTable.shrink_to_fit();
    TFileHandler::CloseFile();
}

void TDataFile::WriteAt(int64_t offset, const void* buffer, uint32_t count) {
    DropWindow();
    // A run read ahead may hold the bytes before the write, or some of them.
    SettleUnitsAhead(false);
    try {
        TFileHandler::WriteAt(offset, buffer, count);
    } catch (...) {
        // What a failed write left in the file is not known.
        DropUnits();
        throw;
    }
    FollowUnitWrite(offset, static_cast<const uint8_t*>(buffer), count);
}

void TDataFile::WriteFollowedAt(int64_t offset, const void* buffer, uint32_t count) {
    DropWindow();
    SettleUnitsAhead(false);
    try {
        TFileHandler::WriteFollowedAt(offset, buffer, count);
    } catch (...) {
        DropUnits();
        throw;
    }
}

void TDataFile::WriteBuffer(const void* buffer, uint32_t count) {
    // Where the write lands is not known here.
    DropUnits();
    TFileHandler::WriteBuffer(buffer, count);
}

void TDataFile::TruncateFile() {
    DropUnits();
    TFileHandler::TruncateFile();
}

void TDataFile::CopyFromFile(const std::string& sourceName, bool compress, uint16_t progressStep,
                             const TCopyProgressCallback& callback, void* callbackData) {
    DropUnits();
    TFileHandler::CopyFromFile(sourceName, compress, progressStep, callback, callbackData);
}

bool TDataFile::TakeBackWrites() noexcept {
    // The put-back writes through the file handler's own calls: the units cannot follow them.
    DropUnits();
    bool ok = TFileHandler::TakeBackWrites();
    DropUnits();
    return ok;
}

void TDataFile::CreateDataFile(int16_t languageId, uint16_t sortId, int16_t userMajorVersion,
                               int16_t userMinorVersion, bool encrypted, const std::string& password,
                               const std::string& description, uint16_t blobBlockSize,
                               const std::vector<TFieldDescriptor>& descriptors) {
    TDataHeader h;
    h.LanguageId = languageId;
    h.SortId = sortId;
    h.UserMajorVersion = userMajorVersion;
    h.UserMinorVersion = userMinorVersion;
    h.Encrypted = encrypted ? 1 : 0;
    if (encrypted) {
        h.Password = Scrambled(password.substr(0, MaxTablePasswordLength));
        h.Description = Scrambled(description.substr(0, MaxTableDescriptionLength));
    } else {
        h.Description = description.substr(0, MaxTableDescriptionLength);
    }
    if (descriptors.size() > MaxFieldCount) RaiseTable(DBE_FLDLIMIT);
    h.FieldCount = static_cast<uint16_t>(descriptors.size());
    h.BlobBlockSize = blobBlockSize;
    uint32_t recordSize = RecordHeaderSize;
    for (const TFieldDescriptor& d : descriptors) {
        if (d.FieldType == fldBlob) {
            if (h.BlobFieldCount == MaxBlobFieldCount) RaiseTable(DBE_BLOBLIMIT);
            ++h.BlobFieldCount;
        }
        if (!d.IsAutoInc() && d.Calculated == 0) recordSize += d.ValueSize + 1u;
    }
    if (recordSize > MaxRecordSize) RaiseTable(DBE_RECTOOBIG);
    h.Version = DataFileVersion;
    h.FirstFreeRecord = 0;
    h.NextRecordNo = 1;
    h.LastRecordId = 0;
    h.ChangeCount = 0;
    h.RecordSize = static_cast<uint16_t>(recordSize);
    h.HeaderModified = 1;
    TFileHandler::CreateFile();
    Header = h;
    StoredHeaderKnown = SlotTakenFromChain = false;
    Descriptors = descriptors;
    NoteDescriptorsChanged();
    DescriptorsModified = true;
    RecordsPerRead = std::max(1, 8192 / static_cast<int>(h.RecordSize));
    DropUnits();
    UnitSlots = 0;
    DropCachedRecords();
    Capacity = CacheLimit();
}

void TDataFile::ReadHeader() {
    uint8_t bytes[DataHeaderSize];
    ReadAt(0, bytes, DataHeaderSize);
    NoteStoredBytes(0, bytes, DataHeaderSize);
    Header = TDataHeader::Decode(bytes);
    Header.HeaderModified = 0;
    StoredHeader = Header;
    StoredHeaderKnown = true;
    SlotTakenFromChain = false;
}

bool TDataFile::ReloadHeaderIfChanged() {
    // Unchanged by anyone, as the file's view shows: nothing to read.
    if (PeekStoredCounterIs(OfsChangeCount, Header.ChangeCount)) return false;
    uint8_t bytes[DataHeaderSize];
    ReadAt(0, bytes, DataHeaderSize);
    NoteStoredBytes(0, bytes, DataHeaderSize);
    if (GetInt32(bytes + OfsChangeCount) == Header.ChangeCount) return false;
    Header = TDataHeader::Decode(bytes);
    // The header now equals the file's: nothing of it is left to write, whatever the stored flag
    // says (a header still marked changed would stop this process re-reading the files).
    Header.HeaderModified = 0;
    StoredHeader = Header;
    StoredHeaderKnown = true;
    SlotTakenFromChain = false;
    return true;
}

int32_t TDataFile::StoredChangeCount() {
    uint8_t bytes[4];
    if (!PeekStored(OfsChangeCount, bytes, sizeof bytes)) ReadAt(OfsChangeCount, bytes, sizeof bytes);
    return GetInt32(bytes);
}

bool TDataFile::WriteHeader(bool force) {
    if (!force && Header.HeaderModified == 0) return false;
    Header.ChangeCount = static_cast<int32_t>(static_cast<uint32_t>(Header.ChangeCount) + 1u);  // wraps
    Header.WriterVersion = EngineWriterVersion;
    Header.Reserved120 = 0;
    Header.LastWriteTime = framework::Now() - StoredTimeBias;
    auto bytes = Header.Encode();
    WriteAt(0, bytes.data(), DataHeaderSize);
    ++HeaderWriteCount;
    if (Table != nullptr) Table->SetFilesWritten();
    Header.HeaderModified = 0;
    StoredHeader = Header;
    StoredHeaderKnown = true;
    SlotTakenFromChain = false;
    return true;
}

void TDataFile::WriteChainHeader() {
    if (InMemory || !StoredHeaderKnown) {
        SlotTakenFromChain = false;
        return;
    }
    TDataHeader h = StoredHeader;
    // The chain from its present start holds only slots the file shows free, unless that start
    // was itself freed since the last write-back (all the chain above the stored one was then
    // pushed since) or lies past the stored count: the header then names no chain, and the
    // slots on it stay unused should the process die before the header proper is written.
    int32_t head = Header.FirstFreeRecord;
    if (head >= h.NextRecordNo) head = 0;
    if (head > 0)
        if (const TRecord* r = CachedRecords.Find(head); r != nullptr && r->Modified) head = 0;
    if (head == h.FirstFreeRecord) {
        SlotTakenFromChain = false;
        return;
    }
    if (head == Header.FirstFreeRecord && Header.NextRecordNo == h.NextRecordNo) {
        // The header counts no record that is not written yet: it goes out whole, once.
        WriteHeader(true);
        return;
    }
    h.FirstFreeRecord = head;
    Header.ChangeCount = static_cast<int32_t>(static_cast<uint32_t>(Header.ChangeCount) + 1u);  // wraps
    h.ChangeCount = Header.ChangeCount;
    h.WriterVersion = EngineWriterVersion;
    h.Reserved120 = 0;
    h.LastWriteTime = framework::Now() - StoredTimeBias;
    auto bytes = h.Encode();
    WriteAt(0, bytes.data(), DataHeaderSize);
    if (ForceFlush()) FlushFile();
    if (Table != nullptr) Table->SetFilesWritten();
    StoredHeader = h;
    SlotTakenFromChain = false;
}

void TDataFile::MarkChanged() {
    Header.ChangeCount = static_cast<int32_t>(static_cast<uint32_t>(Header.ChangeCount) + 1u);  // wraps
    Header.HeaderModified = 1;
    if (Table != nullptr) Table->SetFilesWritten();
}

void TDataFile::ReadDescriptors() {
    size_t count = Header.FieldCount;
    std::vector<uint8_t> bytes(count * FieldDescriptorSize);
    if (!bytes.empty()) ReadAt(DataHeaderSize, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (Encrypted()) ScrambleBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()), DataSeed1, DataSeed2);
    TDescriptorChangeScope changing;
    Descriptors.clear();
    Descriptors.reserve(count);
    for (size_t i = 0; i < count; ++i)
        Descriptors.push_back(TFieldDescriptor::Decode(bytes.data() + i * FieldDescriptorSize));
    DescriptorsModified = false;
}

bool TDataFile::WriteDescriptors() {
    if (!DescriptorsModified) return false;
    std::vector<uint8_t> bytes(Descriptors.size() * FieldDescriptorSize);
    for (size_t i = 0; i < Descriptors.size(); ++i) {
        auto one = Descriptors[i].Encode();
        std::memcpy(bytes.data() + i * FieldDescriptorSize, one.data(), FieldDescriptorSize);
    }
    if (Encrypted()) ScrambleBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()), DataSeed1, DataSeed2);
    if (!bytes.empty()) WriteAt(DataHeaderSize, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (ForceFlush()) FlushFile();
    DescriptorsModified = false;
    return true;
}

void TDataFile::EmptyFile() {
    {
        TFileLockScope scope(*this);
        int64_t end = static_cast<int64_t>(DataHeaderSize) + int64_t(Header.FieldCount) * FieldDescriptorSize;
        if (SeekFile(0, end) != end) RaiseTable(DBE_WRITEERR);
        TruncateFile();
    }
    if (ForceFlush()) FlushFile();
    DropCachedRecords();  // none of the cached records exists any more
    Header.ChangeCount = 0;
    Header.FirstFreeRecord = 0;
    Header.NextRecordNo = 1;
    Header.LastRecordId = 0;
    Header.HeaderModified = 1;
}

std::vector<uint8_t> TDataFile::EmptiedImage() {
    TDataHeader h = Header;
    h.ChangeCount = 1;
    h.FirstFreeRecord = 0;
    h.NextRecordNo = 1;
    h.LastRecordId = 0;
    h.HeaderModified = 1;
    h.WriterVersion = EngineWriterVersion;
    h.Reserved120 = 0;
    h.LastWriteTime = framework::Now() - StoredTimeBias;
    auto head = h.Encode();
    std::vector<uint8_t> bytes(head.begin(), head.end());
    // The descriptors as the file holds them.
    const size_t descriptors = size_t(Header.FieldCount) * FieldDescriptorSize;
    bytes.resize(DataHeaderSize + descriptors);
    if (descriptors > 0)
        ReadAt(DataHeaderSize, bytes.data() + DataHeaderSize, static_cast<uint32_t>(descriptors));
    return bytes;
}

void TDataFile::CheckVersion() {
    if (Header.Version != DataFileVersion) RaiseTable(DBE_OLDVERSION);
}

void TDataFile::CheckHeader() {
    CheckVersion();
    if (Header.LanguageId != 0 &&
        !IsLocaleInstalled(MakeLocaleId(static_cast<uint16_t>(Header.LanguageId), Header.SortId)))
        RaiseTable(DBE_CANNOTLOADLDDRV);
    if (Descriptors.size() != Header.FieldCount) RaiseTable(DBE_HEADERCORRUPT);
    // The value sizes are worked out again in place.
    TDescriptorChangeScope changing;
    uint32_t expected = RecordHeaderSize;
    for (size_t i = 0; i < Descriptors.size(); ++i) {
        TFieldDescriptor& d = Descriptors[i];
        ComputeValueSize(d);
        std::string upper = d.Name;
        UpperCaseLocale(0, 0, upper);
        if (upper.empty() || !IsValidFieldNameStart(upper[0]) || upper.size() > MaxFieldNameLength)
            RaiseTable(DBE_HEADERCORRUPT);
        for (size_t j = 0; j < Descriptors.size(); ++j) {
            if (j == i) continue;
            if (SameNameText(TrimText(Descriptors[j].Name), TrimText(upper))) RaiseTable(DBE_HEADERCORRUPT);
            if (Descriptors[j].FieldNo == d.FieldNo) RaiseTable(DBE_HEADERCORRUPT);
        }
        if (d.FieldType == fldNone) RaiseTable(DBE_HEADERCORRUPT);
        bool sized = d.FieldType == fldString || d.FieldType == fldBytes || d.FieldType == fldVarBytes;
        if (sized ? d.Size > MaxFieldSize : d.Size != 0) RaiseTable(DBE_HEADERCORRUPT);
        if (!IsValidValueText(d.DefaultValue, d.FieldType) || !IsValidValueText(d.MinValue, d.FieldType) ||
            !IsValidValueText(d.MaxValue, d.FieldType))
            RaiseTable(DBE_HEADERCORRUPT);
        if (d.FieldType != fldBCD && d.Decimals != 0) RaiseTable(DBE_HEADERCORRUPT);
        if (d.IsAutoInc()) {
            if (d.Offset != AutoIncFieldOffset) RaiseTable(DBE_HEADERCORRUPT);
        } else {
            if (d.Offset != expected) RaiseTable(DBE_HEADERCORRUPT);
            expected += d.ValueSize + 1u;
        }
        if (d.FieldNo != static_cast<int32_t>(i + 1)) RaiseTable(DBE_HEADERCORRUPT);
    }
    if (Header.RecordSize != expected) RaiseTable(DBE_HEADERCORRUPT);
    int64_t dataStart =
        static_cast<int64_t>(DataHeaderSize) + int64_t(Header.FieldCount) * FieldDescriptorSize;
    int64_t size = GetFileSize();
    int64_t records = 0;
    if (size > dataStart) records = (size - dataStart) / Header.RecordSize;
    // Records reach the file before the header that counts them: a writer killed in between
    // leaves whole records past the header's count, and one killed within an append the first
    // part of a record too. No index knows them yet and the next append writes over them. The
    // header's count stands; a count beyond the whole records of the file is damage.
    if (Header.NextRecordNo < 1 || Header.NextRecordNo > records + 1) RaiseTable(DBE_HEADERCORRUPT);
    if (Header.FirstFreeRecord < 0 || Header.FirstFreeRecord >= Header.NextRecordNo)
        RaiseTable(DBE_HEADERCORRUPT);
}

void TDataFile::SetTableInfo(const std::string& password, const std::string& description,
                             int32_t lastRecordId, int16_t userMajorVersion, int16_t userMinorVersion) {
    if (Encrypted()) {
        Header.Password = Scrambled(password.substr(0, MaxTablePasswordLength));
        Header.Description = Scrambled(description.substr(0, MaxTableDescriptionLength));
    } else {
        Header.Password.clear();
        Header.Description = description.substr(0, MaxTableDescriptionLength);
    }
    Header.LastRecordId = lastRecordId;
    Header.UserMajorVersion = userMajorVersion;
    Header.UserMinorVersion = userMinorVersion;
    Header.HeaderModified = 1;
}

int32_t TDataFile::NextRecordId() {
    if (Header.LastRecordId == MaxCounter) Header.LastRecordId = 0;
    ++Header.LastRecordId;
    Header.HeaderModified = 1;
    return Header.LastRecordId;
}

void TDataFile::SetLastRecordId(int32_t value) {
    if (Header.LastRecordId == value) return;
    Header.LastRecordId = value;
    Header.HeaderModified = 1;
}

int32_t TDataFile::NextBlobStamp() {
    if (Header.LastBlobStamp == MaxCounter) Header.LastBlobStamp = 0;
    ++Header.LastBlobStamp;
    Header.HeaderModified = 1;
    return Header.LastBlobStamp;
}

std::string TDataFile::GetDescription() const {
    return Encrypted() ? Scrambled(Header.Description) : Header.Description;
}

std::string TDataFile::GetPassword() const {
    return Encrypted() ? Scrambled(Header.Password) : "";
}

uint32_t TDataFile::BlobBlockSize() const {
    uint32_t size = Header.BlobBlockSize & 0xFFFF;
    return size == 0 ? 512 : size;
}

int64_t TDataFile::RecordOffset(int32_t recordNo) const {
    return static_cast<int64_t>(DataHeaderSize) + int64_t(Header.FieldCount) * FieldDescriptorSize +
           int64_t(recordNo - 1) * Header.RecordSize;
}

TFieldDescriptor TDataFile::GetFieldDescriptor(uint16_t position) const {
    if (position < 1 || position > Descriptors.size()) return TFieldDescriptor{};
    return Descriptors[position - 1];
}

bool TDataFile::FindFieldByNumber(int16_t fieldNo, TFieldDescriptor& out) const {
    for (size_t i = 0; i < Descriptors.size(); ++i) {
        if (Descriptors[i].FieldNo == fieldNo) {
            out = Descriptors[i];
            out.Position = static_cast<uint16_t>(i + 1);
            return true;
        }
    }
    return false;
}

bool TDataFile::FindFieldByName(const std::string& name, TFieldDescriptor& out) const {
    uint16_t position = GetFieldPosition(name);
    if (position == 0) return false;
    out = Descriptors[position - 1];
    out.Position = position;
    return true;
}

uint16_t TDataFile::GetFieldPosition(const std::string& name) const {
    for (size_t i = 0; i < Descriptors.size(); ++i)
        if (SameNameText(Descriptors[i].Name, name)) return static_cast<uint16_t>(i + 1);
    return 0;
}

void TDataFile::UpdateDescriptor(uint16_t position, const TFieldDescriptor& d) {
    if (position < 1 || position > Descriptors.size()) return;
    TDescriptorChangeScope changing;
    TFieldDescriptor& stored = Descriptors[position - 1];
    stored.FieldNo = d.FieldNo;
    stored.Name = d.Name.substr(0, MaxFieldNameLength);
    stored.SubType = d.SubType;
    stored.Description = d.Description.substr(0, MaxFieldDescriptionLength);
    stored.Required = d.Required;
    stored.MinValue = d.MinValue.substr(0, MaxValueTextLength);
    stored.MaxValue = d.MaxValue.substr(0, MaxValueTextLength);
    stored.DefaultValue = d.DefaultValue.substr(0, MaxValueTextLength);
    DescriptorsModified = true;
}

}  // namespace dbengine

// ---- Record cache ----

namespace dbengine {

namespace {

// Growth of the cache when no cached record can go (each pinned, or changed inside a transaction):
// at least this many slots, and half the cache's size, so that a long run of changed records
// searches the whole cache a few times in all rather than once every few records.
constexpr size_t CacheGrowth = 64;
// A cache at least this many read units large reads the whole unit around a record it misses.
constexpr size_t WholeUnitCacheFactor = 32;
// Whole units are read whatever became of the records that came with them until this many read
// units came in; the counts are halved past eight times that.
constexpr int64_t UnitTrialUnits = 4;
constexpr int64_t UnitTrialRecords = 512;
// While whole units are not read, one miss in this many still reads its unit.
constexpr uint32_t UnitProbeMisses = 16;
// The most bytes of changed records one write takes. The system caches a file's pages in blocks
// as large as the writes that brought them there, and each later write of a record into such a
// block costs in proportion to the block's size: at 64 KB a record's write costs a third of what
// it costs in a block of a megabyte.
constexpr size_t MaxRecordWriteRunBytes = 64 << 10;
// Changed records at most this many bytes apart go out in one write when the file's bytes
// between them are known: a system call costs more than copying that many bytes twice.
constexpr int64_t MaxFilledRecordGap = 16 * 1024;
// Records read ahead for a cursor's next visits at most, under the lock of one miss.
constexpr size_t MaxUpcomingReads = 32;
// Misses that walk forward through the file's units read ahead of them: each miss that comes in
// the unit after the last one read doubles the units read with it, up to this many (256 KB of
// records of 287 bytes), and never more than a quarter of the units kept.
constexpr int32_t MaxAheadUnits = 32;
constexpr int32_t MaxAheadStreak = 5;
constexpr uint32_t HeaderLockPauseMs = 3;

}  // namespace

void TDataFile::ScrambleRecord(uint8_t* bytes, size_t length) const {
    if (Encrypted()) ScrambleBuffer(bytes, static_cast<uint32_t>(length), DataSeed1, DataSeed2);
}

void TDataFile::UnscrambleRecord(uint8_t* bytes, size_t length) const {
    if (Encrypted()) UnscrambleBuffer(bytes, static_cast<uint32_t>(length), DataSeed1, DataSeed2);
}

size_t TDataFile::CachedRecordBytes(uint16_t recordSize) {
    // The record object and its buffer (in whole steps), their allocation headers, and the
    // slots of the table by number (at most half full).
    constexpr size_t AllocationHeader = 16;
    const size_t buffer = (size_t{recordSize} + TRecord::BufferGranularity - 1) / TRecord::BufferGranularity *
                          TRecord::BufferGranularity;
    return sizeof(TRecord) + AllocationHeader + buffer + AllocationHeader + 4 * sizeof(void*);
}

size_t TDataFile::CacheLimit() const {
    int64_t bufferSize = 16384, maxRecords = 8192, budget = bufferSize;
    if (const TEngineSettings* settings = Table != nullptr ? Table->GetSettings() : nullptr) {
        bufferSize = settings->DataBufferSize;
        maxRecords = settings->MaxDataBufferRecords;
        budget = Table->CacheBudget().Records;
    }
    if (Header.RecordSize == 0) return static_cast<size_t>(std::max<int64_t>(maxRecords, 1));
    // A small buffer counts the records' own bytes; a large one is a budget of the memory the
    // cached records take, the part up to the floor counted as before, less the read units' part.
    int64_t records = bufferSize / Header.RecordSize;
    if (bufferSize > TEngineSettings::CacheShareFloor) {
        const int64_t units = budget / 8 * UnitShareEighths;
        records =
            std::max<int64_t>(TEngineSettings::CacheShareFloor / Header.RecordSize,
                              (budget - units) / static_cast<int64_t>(CachedRecordBytes(Header.RecordSize)));
    }
    return static_cast<size_t>(std::max<int64_t>(std::min<int64_t>(records, maxRecords), 1));
}

size_t TDataFile::UnitCacheLimit() const {
    const TEngineSettings* settings = Table != nullptr ? Table->GetSettings() : nullptr;
    if (settings == nullptr || settings->DataBufferSize <= TEngineSettings::CacheShareFloor)
        return UnitCacheBytes;
    const int64_t units = Table->CacheBudget().Records / 8 * UnitShareEighths;
    return static_cast<size_t>(std::max<int64_t>(static_cast<int64_t>(UnitCacheBytes), units));
}

void TDataFile::LinkHead(TRecord* r) {
    r->Older = RecentHead;
    r->Newer = nullptr;
    if (RecentHead != nullptr) RecentHead->Newer = r;
    RecentHead = r;
    if (RecentTail == nullptr) RecentTail = r;
}

void TDataFile::Unlink(TRecord* r) {
    if (r->Newer != nullptr) r->Newer->Older = r->Older;
    if (r->Older != nullptr) r->Older->Newer = r->Newer;
    if (RecentHead == r) RecentHead = r->Older;
    if (RecentTail == r) RecentTail = r->Newer;
    r->Older = r->Newer = nullptr;
}

TRecord* TDataFile::FindCached(int32_t recordNo) const {
    return CachedRecords.Find(recordNo);
}

void TDataFile::InsertCached(std::unique_ptr<TRecord> record) {
    TRecord* raw = record.get();
    CachedRecords.Insert(std::move(record));
    LinkHead(raw);
}

std::unique_ptr<TRecord> TDataFile::RemoveCached(TRecord* record) {
    std::unique_ptr<TRecord> owned = CachedRecords.Remove(record);
    if (owned == nullptr) RaiseTable(DBE_FILECORRUPT);
    Unlink(record);
    UnlistCandidate(record);
    return owned;
}

void TDataFile::ListCandidate(TRecord* r) {
    if (r->CandidateSlot >= 0) return;
    r->CandidateSlot = static_cast<int32_t>(WriteCandidates.size());
    WriteCandidates.push_back(r);
}

void TDataFile::UnlistCandidate(TRecord* r) {
    if (r->CandidateSlot < 0) return;
    size_t slot = static_cast<size_t>(r->CandidateSlot);
    TRecord* last = WriteCandidates.back();
    WriteCandidates[slot] = last;
    last->CandidateSlot = static_cast<int32_t>(slot);
    WriteCandidates.pop_back();
    r->CandidateSlot = -1;
}

TRecord* TDataFile::TakeEvictable() {
    for (TRecord* r = RecentTail; r != nullptr; r = r->Newer)
        if (!r->Modified && r->PinCount == 0) return r;
    return nullptr;
}

std::unique_ptr<TRecord> TDataFile::CacheSlot(int32_t recordNo, bool zeroed) {
    std::unique_ptr<TRecord> slot;
    if (CachedRecords.size() < Capacity) {
        slot = Pool.Pop();
    } else {
        TRecord* victim = TakeEvictable();
        if (victim == nullptr && !(Table != nullptr && Table->HoldsTransactionLock())) {
            WriteModifiedRecords();
            victim = TakeEvictable();
        }
        if (victim == nullptr) {
            Capacity += std::max(CacheGrowth, Capacity / 2);
            slot = Pool.Pop();
        } else {
            slot = RemoveCached(victim);
        }
    }
    slot->RecordNo = recordNo;
    slot->ReadWithUnit = false;
    slot->SetBufferSize(Header.RecordSize);
    if (zeroed)
        slot->Init(false);
    else
        slot->ClearTail();
    slot->PinCount = 0;
    return slot;
}

void TDataFile::GroupRead(int32_t recordNo, int32_t count, int direction, bool readUnits) {
    int32_t first = direction == 1 ? recordNo : std::max(1, recordNo - count + 1);
    int32_t last = direction == 1 ? recordNo + count - 1 : recordNo;
    ReadSpan(first, last, last, recordNo, false, readUnits);
}

// ---- Read units ----

void TDataFile::DropUnits() {
    DropWindow();
    SettleUnitsAhead(false);
    UnitReadsRecent = UnitHitsRecent = 0;
    AheadStreak = 0;
    // Without units every slot is on the free chain and the table is empty already.
    if (UnitSlots == 0 || UnitCount == 0) return;
    ResetUnitSlots();
}

void TDataFile::ResetUnitSlots() {
    const auto slots = static_cast<int32_t>(UnitSlots);
    for (int32_t i = 0; i < slots; ++i) {
        TUnitSlot& u = Units[static_cast<size_t>(i)];
        u.Unit = -1;
        u.Valid = 0;
        u.Newer = -1;
        u.Older = i + 1 < slots ? i + 1 : -1;
    }
    UnitFree = 0;
    UnitHead = UnitTail = -1;
    UnitCount = 0;
    std::fill(UnitTable.begin(), UnitTable.end(), 0);
}

int32_t TDataFile::FindUnit(int32_t unit) const {
    const size_t mask = UnitTable.size() - 1;
    for (size_t at = static_cast<uint32_t>(unit) * 2654435761u & mask;; at = (at + 1) & mask) {
        const int32_t entry = UnitTable[at];
        if (entry == 0) return -1;
        if (Units[static_cast<size_t>(entry - 1)].Unit == unit) return entry - 1;
    }
}

void TDataFile::InsertUnit(int32_t unit, int32_t slot) {
    Units[static_cast<size_t>(slot)].Unit = unit;
    const size_t mask = UnitTable.size() - 1;
    size_t at = static_cast<uint32_t>(unit) * 2654435761u & mask;
    while (UnitTable[at] != 0) at = (at + 1) & mask;
    UnitTable[at] = slot + 1;
    ++UnitCount;
}

void TDataFile::RemoveUnit(int32_t slot) {
    TUnitSlot& u = Units[static_cast<size_t>(slot)];
    const size_t mask = UnitTable.size() - 1;
    size_t at = static_cast<uint32_t>(u.Unit) * 2654435761u & mask;
    while (UnitTable[at] != slot + 1) at = (at + 1) & mask;
    // Open addressing without markers: the entries after the hole that would no longer be found
    // move into it.
    UnitTable[at] = 0;
    for (size_t next = (at + 1) & mask; UnitTable[next] != 0; next = (next + 1) & mask) {
        const int32_t entry = UnitTable[next];
        const size_t home =
            static_cast<uint32_t>(Units[static_cast<size_t>(entry - 1)].Unit) * 2654435761u & mask;
        // The entry stays unless the hole lies cyclically between its home and where it is.
        const bool stays = at <= next ? (home > at && home <= next) : (home > at || home <= next);
        if (stays) continue;
        UnitTable[at] = entry;
        UnitTable[next] = 0;
        at = next;
    }
    UnlinkUnit(slot);
    u.Unit = -1;
    u.Valid = 0;
    u.Older = UnitFree;
    UnitFree = slot;
    --UnitCount;
}

void TDataFile::LinkUnitHead(int32_t slot) {
    TUnitSlot& u = Units[static_cast<size_t>(slot)];
    u.Older = UnitHead;
    u.Newer = -1;
    if (UnitHead >= 0) Units[static_cast<size_t>(UnitHead)].Newer = slot;
    UnitHead = slot;
    if (UnitTail < 0) UnitTail = slot;
}

void TDataFile::UnlinkUnit(int32_t slot) {
    TUnitSlot& u = Units[static_cast<size_t>(slot)];
    if (u.Newer >= 0) Units[static_cast<size_t>(u.Newer)].Older = u.Older;
    if (u.Older >= 0) Units[static_cast<size_t>(u.Older)].Newer = u.Newer;
    if (UnitHead == slot) UnitHead = u.Older;
    if (UnitTail == slot) UnitTail = u.Newer;
    u.Newer = u.Older = -1;
}

bool TDataFile::NearLastMiss(int32_t recordNo) const {
    if (InMemory || RecordsPerRead <= 1 || LastMissRecord <= 0 || Header.RecordSize == 0) return false;
    const int64_t units =
        static_cast<int64_t>(UnitCacheLimit() / (size_t{Header.RecordSize} * RecordsPerRead));
    if (2 * units * RecordsPerRead >= Header.NextRecordNo) return true;
    const int64_t near = units / 2 * RecordsPerRead;
    return std::abs(static_cast<int64_t>(recordNo) - LastMissRecord) <= near;
}

bool TDataFile::UnitRoom() const {
    if (InMemory || RecordsPerRead <= 1 || Header.RecordSize == 0) return false;
    if (UnitSlots != 0) return UnitCount < UnitSlots && UnitLimitSetUp > UnitCacheBytes;
    return UnitCacheLimit() > UnitCacheBytes;
}

bool TDataFile::UnitsPay() {
    constexpr uint32_t TrialReads = 32, MaxRecentReads = 256;
    if (UnitReadsRecent > MaxRecentReads) {
        UnitReadsRecent /= 2;
        UnitHitsRecent /= 2;
    }
    if (UnitReadsRecent < TrialReads || UnitHitsRecent >= UnitReadsRecent) return true;
    return ++UnitProbe % UnitProbeMisses == 0;
}

bool TDataFile::SetUpUnits() {
    SettleUnitsAhead(false);
    UnitBytes = size_t{Header.RecordSize} * static_cast<size_t>(RecordsPerRead);
    UnitLimitSetUp = UnitCacheLimit();
    // No more than the file's units and some room to grow: a small table's units take little
    // memory whatever the buffer sizes.
    const size_t fileUnits = static_cast<size_t>(std::max(Header.NextRecordNo - 1, 0)) / RecordsPerRead + 1;
    const size_t slots =
        std::max<size_t>(4, std::min(UnitLimitSetUp / UnitBytes, fileUnits + fileUnits / 4 + 4));
    // The block another file let go of, or pages straight from the system, not filled: those
    // of units never read are not touched.
    const size_t bytes = slots * UnitBytes;
    GiveBackUnitBlock(UnitArena);
    UnitArena = TakeUnitBlock(bytes);
    if (UnitArena == nullptr) return false;  // no memory for units: the records are read alone
    UnitSlots = slots;
    Units.assign(UnitSlots, TUnitSlot{});
    size_t table = 1;
    while (table < 2 * UnitSlots) table *= 2;
    UnitTable.assign(table, 0);
    ResetUnitSlots();
    return true;
}

int32_t TDataFile::AdjacentSlots(int32_t firstUnit, int32_t lastUnit, size_t count) {
    if (count > UnitSlots) return -1;
    // Taken in turn through the array, so that the slots given up are those filled longest
    // ago; none may hold a unit of the span or the one before it (the miss's own).
    size_t first = NextAdjacentSlot + count <= UnitSlots ? NextAdjacentSlot : 0;
    for (size_t k = first; k < first + count; ++k) {
        const int32_t held = Units[k].Unit;
        if (held >= 0 && held >= firstUnit - 1 && held <= lastUnit) return -1;
    }
    for (size_t k = first; k < first + count; ++k)
        if (Units[k].Unit >= 0) RemoveUnit(static_cast<int32_t>(k));
    // The free chain without the slots taken.
    UnitFree = -1;
    for (size_t k = UnitSlots; k-- > 0;) {
        if (Units[k].Unit >= 0 || (k >= first && k < first + count)) continue;
        Units[k].Older = UnitFree;
        UnitFree = static_cast<int32_t>(k);
    }
    for (size_t k = first; k < first + count; ++k) Units[k].Older = -1;
    NextAdjacentSlot = first + count;
    return static_cast<int32_t>(first);
}

bool TDataFile::FetchUnits(int32_t firstUnit, int32_t lastUnit) {
    // The slots of a run read ahead are not to be handed out again.
    SettleUnitsAhead(false);
    const size_t recordSize = Header.RecordSize;
    bool fetched = false;
    // The units of the span already cached become the most recently used first, so that none of
    // them gives way to the units read for the span.
    for (int32_t unit = lastUnit; unit >= firstUnit; --unit) {
        const int32_t slot = FindUnit(unit);
        if (slot >= 0 && slot != UnitHead) {
            UnlinkUnit(slot);
            LinkUnitHead(slot);
        }
    }
    // The units not cached, in runs read in one go each: a single unit straight into its slot,
    // a longer run through a scratch buffer.
    auto takeSlot = [this]() {
        if (UnitFree < 0) RemoveUnit(UnitTail);
        const int32_t slot = UnitFree;
        UnitFree = Units[static_cast<size_t>(slot)].Older;
        Units[static_cast<size_t>(slot)].Older = -1;
        return slot;
    };
    for (int32_t unit = firstUnit; unit <= lastUnit;) {
        if (FindUnit(unit) >= 0) {
            ++unit;
            continue;
        }
        int32_t runLast = unit;
        while (runLast < lastUnit && FindUnit(runLast + 1) < 0) ++runLast;
        const auto units = static_cast<size_t>(runLast - unit + 1);
        const int64_t position = RecordOffset(unit * RecordsPerRead + 1);
        uint32_t read = 0;
        if (units == 1) {
            const int32_t slot = takeSlot();
            try {
                read = ReadAt(position, UnitArena.get() + static_cast<size_t>(slot) * UnitBytes,
                              static_cast<uint32_t>(UnitBytes), true);
            } catch (...) {
                Units[static_cast<size_t>(slot)].Older = UnitFree;
                UnitFree = slot;
                throw;
            }
            Units[static_cast<size_t>(slot)].Valid = static_cast<uint32_t>(read / recordSize * recordSize);
            InsertUnit(unit, slot);
            LinkUnitHead(slot);
        } else if (const int32_t first = AdjacentSlots(firstUnit, lastUnit, units); first >= 0) {
            // Straight into slots side by side, which then hold the units in order.
            try {
                read = ReadAt(position, UnitArena.get() + static_cast<size_t>(first) * UnitBytes,
                              static_cast<uint32_t>(units * UnitBytes), true);
            } catch (...) {
                for (size_t k = 0; k < units; ++k) {
                    Units[static_cast<size_t>(first) + k].Older = UnitFree;
                    UnitFree = first + static_cast<int32_t>(k);
                }
                throw;
            }
            for (size_t k = 0; k < units; ++k) {
                const auto slot = static_cast<int32_t>(static_cast<size_t>(first) + k);
                const size_t at = k * UnitBytes;
                Units[static_cast<size_t>(slot)].Valid = static_cast<uint32_t>(
                    read > at ? std::min<size_t>(read - at, UnitBytes) / recordSize * recordSize : 0);
                InsertUnit(unit + static_cast<int32_t>(k), slot);
                LinkUnitHead(slot);
            }
        } else {
            if (UnitScratch.size() < units * UnitBytes) UnitScratch.resize(units * UnitBytes);
            read = ReadAt(position, UnitScratch.data(), static_cast<uint32_t>(units * UnitBytes), true);
            for (size_t k = 0; k < units; ++k) {
                const int32_t slot = takeSlot();
                const size_t at = k * UnitBytes;
                const size_t valid =
                    read > at ? std::min<size_t>(read - at, UnitBytes) / recordSize * recordSize : 0;
                std::memcpy(UnitArena.get() + static_cast<size_t>(slot) * UnitBytes, UnitScratch.data() + at,
                            valid);
                Units[static_cast<size_t>(slot)].Valid = static_cast<uint32_t>(valid);
                InsertUnit(unit + static_cast<int32_t>(k), slot);
                LinkUnitHead(slot);
            }
        }
        ++UnitReadCount;
        ++UnitReadsRecent;
        fetched = true;
        unit = runLast + 1;
    }
    return fetched;
}

bool TDataFile::ReadUnitsAhead(int32_t recordNo) {
    if (InMemory || RecordsPerRead <= 1 || Header.RecordSize == 0 || recordNo < 1) return false;
    // A walk forward misses again soon after its last miss, within two units' records of it,
    // having used what that miss read with its record or coming back within a unit's length
    // of it (a walk that takes one record a unit would read the rest for nothing).
    const int64_t gap = int64_t{recordNo} - LastMissRecord;
    const bool follows = LastMissRecord > 0 && gap > 0 && gap <= 2 * RecordsPerRead &&
                         (HitsSinceMiss > 0 || gap < RecordsPerRead);
    // A large share reads each unit whole at its first miss and keeps it already.
    if (!follows || UnitCacheLimit() > UnitCacheBytes) {
        AheadStreak = 0;
        return false;
    }
    if (UnitSlots == 0 && !SetUpUnits()) return false;
    const int32_t unit = (recordNo - 1) / RecordsPerRead;
    const int32_t lastFileUnit = (Header.NextRecordNo - 2) / RecordsPerRead;
    // A run read on the thread is taken in once the walk reaches it, or the unit before it.
    auto reaches = [this](int32_t u) {
        return UnitsAheadPending() && u >= UnitsAhead->FirstUnit &&
               u < UnitsAhead->FirstUnit + static_cast<int32_t>(UnitsAhead->Count);
    };
    // The run after the last one taken in comes in on the thread while the walk uses that one.
    auto readNext = [&](int32_t last) {
        if (AheadStreak == MaxAheadStreak && !UnitsAheadPending() && last < lastFileUnit)
            StartUnitsAhead(last + 1, std::min(last + 1 + MaxAheadUnits, lastFileUnit));
    };
    if (reaches(unit) || reaches(unit + 1)) {
        const int32_t last = UnitsAhead->FirstUnit + static_cast<int32_t>(UnitsAhead->Count) - 1;
        if (SettleUnitsAhead(true)) readNext(last);
    }
    // A miss in units read ahead already reads nothing. The records read with the miss reach
    // into the next unit at most: that one is read ahead with the units after it, not alone.
    int32_t from = unit;
    if (FindUnit(unit) >= 0) {
        from = unit + 1;
        if (from > lastFileUnit || FindUnit(from) >= 0) return true;
    }
    AheadStreak = std::min(AheadStreak + 1, MaxAheadStreak);
    const int32_t ahead =
        std::min({int32_t{1} << AheadStreak, MaxAheadUnits, static_cast<int32_t>(UnitSlots / 4)});
    const int32_t last = std::max(from, std::min(from + ahead, lastFileUnit));
    try {
        FetchUnits(from, last);
    } catch (const EDbEngineError&) {
        // Only the reading ahead failed: the miss reads its own records as without it, and
        // reports a fault of those.
        AheadStreak = 0;
        return false;
    }
    if (ahead == MaxAheadUnits) readNext(last);
    return true;
}

bool TDataFile::ReadsStoredBytes() const {
    const TEngineSettings* settings = Table != nullptr ? Table->GetSettings() : nullptr;
    if (settings != nullptr && settings->StrictChangeDetection) return false;
    return File != nullptr && IsOpen && !InMemory && !Journaling() && !OwesWrites() && !HasStagedWrites() &&
           !IsStaging();
}

bool TDataFile::UnitsAheadPending() const {
    return UnitsAhead != nullptr && UnitsAhead->Pending;
}

int32_t TDataFile::FirstUnitReadAhead() const {
    return UnitsAheadPending() ? UnitsAhead->FirstUnit : -1;
}

void TDataFile::StartUnitsAhead(int32_t firstUnit, int32_t lastUnit) {
    if (UnitsAheadPending() || !ReadsStoredBytes() || UnitSlots == 0 || lastUnit < firstUnit) return;
    // The thread reads through the system's handle alone: neither this handler nor the shared
    // file object, whose lock a caller of a settle may hold, is touched there.
    if (File->IsMemory()) return;
    const TOSHandle handle = static_cast<TPhysicalFile*>(File)->OSHandle;
    if (handle == OSInvalidHandle) return;
    for (int32_t unit = firstUnit; unit <= lastUnit; ++unit)
        if (FindUnit(unit) >= 0) return;
    const auto count = static_cast<size_t>(lastUnit - firstUnit + 1);
    // Slots no unit of the walk's last run stands in: it is in use while the thread reads.
    const int32_t first = AdjacentSlots(firstUnit - MaxAheadUnits - 1, lastUnit, count);
    if (first < 0) return;
    if (UnitsAhead == nullptr) UnitsAhead = std::make_shared<TUnitsAhead>();
    TUnitsAhead& run = *UnitsAhead;
    run.FirstUnit = firstUnit;
    run.FirstSlot = first;
    run.Count = count;
    run.Got = -1;
    run.Pending = true;
    uint8_t* into = UnitArena.get() + static_cast<size_t>(first) * UnitBytes;
    const int64_t position = RecordOffset(firstUnit * RecordsPerRead + 1);
    const auto length = static_cast<uint32_t>(count * UnitBytes);
    run.Reader.Start(
        [&run, handle, into, position, length] { run.Got = OSReadAt(handle, position, into, length); });
}

bool TDataFile::SettleUnitsAhead(bool keep) {
    if (!UnitsAheadPending()) return false;
    TUnitsAhead& run = *UnitsAhead;
    const bool failed = run.Reader.Wait() != nullptr || run.Got < 0;
    run.Pending = false;
    keep = keep && !failed && ReadsStoredBytes();
    const size_t recordSize = Header.RecordSize;
    const auto got = static_cast<size_t>(std::max(run.Got, 0));
    bool taken = false;
    for (size_t k = 0; k < run.Count; ++k) {
        const auto slot = static_cast<int32_t>(static_cast<size_t>(run.FirstSlot) + k);
        const auto unit = run.FirstUnit + static_cast<int32_t>(k);
        const size_t at = k * UnitBytes;
        const size_t valid = got > at ? std::min(got - at, UnitBytes) / recordSize * recordSize : 0;
        TUnitSlot& u = Units[static_cast<size_t>(slot)];
        if (keep && valid > 0 && FindUnit(unit) < 0) {
            u.Valid = static_cast<uint32_t>(valid);
            InsertUnit(unit, slot);
            LinkUnitHead(slot);
            taken = true;
        } else {
            u.Valid = 0;
            u.Older = UnitFree;
            UnitFree = slot;
        }
    }
    if (taken) {
        ++UnitReadCount;
        ++UnitReadsRecent;
    }
    return taken;
}

bool TDataFile::SpanFromUnits(int32_t first, int32_t last, bool readUnits, const uint8_t*& bytes,
                              uint32_t& got) {
    if (InMemory || RecordsPerRead <= 1 || Header.RecordSize == 0 || first < 1 || last < first) return false;
    if (UnitSlots == 0 && (!readUnits || !SetUpUnits())) return false;
    const int32_t firstUnit = (first - 1) / RecordsPerRead;
    const int32_t lastUnit = (last - 1) / RecordsPerRead;
    // A span of more units would push out its own first units before they are used.
    if (static_cast<size_t>(lastUnit - firstUnit + 1) > UnitSlots / 2) return false;
    const size_t recordSize = Header.RecordSize;
    if (firstUnit == lastUnit) {
        // Most spans lie in one unit: when it is cached, one look finds the bytes.
        const int32_t slot = FindUnit(firstUnit);
        if (slot >= 0) {
            if (slot != UnitHead) {
                UnlinkUnit(slot);
                LinkUnitHead(slot);
            }
            ++UnitHitsRecent;
            const size_t from = static_cast<size_t>(first - 1 - firstUnit * RecordsPerRead) * recordSize;
            const size_t to = static_cast<size_t>(last - firstUnit * RecordsPerRead) * recordSize;
            const uint32_t valid = Units[static_cast<size_t>(slot)].Valid;
            bytes = UnitArena.get() + static_cast<size_t>(slot) * UnitBytes + from;
            got = static_cast<uint32_t>(valid > from ? std::min<size_t>(valid, to) - from : 0);
            return true;
        }
    }
    if (!readUnits)
        for (int32_t unit = firstUnit; unit <= lastUnit; ++unit)
            if (FindUnit(unit) < 0) return false;
    const size_t length = static_cast<size_t>(last - first + 1) * recordSize;
    if (firstUnit != lastUnit && IOBuffer.size() < length) IOBuffer.resize((length + 4095) / 4096 * 4096);
    if (!FetchUnits(firstUnit, lastUnit)) ++UnitHitsRecent;
    got = 0;
    bool whole = true;  // every unit so far held all its records
    for (int32_t unit = firstUnit; unit <= lastUnit; ++unit) {
        const int32_t slot = FindUnit(unit);
        if (slot != UnitHead) {
            UnlinkUnit(slot);
            LinkUnitHead(slot);
        }
        const TUnitSlot& u = Units[static_cast<size_t>(slot)];
        const uint8_t* base = UnitArena.get() + static_cast<size_t>(slot) * UnitBytes;
        // The part of the span in this unit.
        const size_t from =
            unit == firstUnit ? static_cast<size_t>(first - 1 - unit * RecordsPerRead) * recordSize : 0;
        const size_t to =
            unit == lastUnit ? static_cast<size_t>(last - unit * RecordsPerRead) * recordSize : UnitBytes;
        const size_t have = u.Valid > from ? std::min<size_t>(u.Valid, to) - from : 0;
        if (firstUnit == lastUnit) {
            bytes = base + from;
            got = static_cast<uint32_t>(have);
            return true;
        }
        if (whole) {
            std::memcpy(IOBuffer.data() + got, base + from, have);
            got += static_cast<uint32_t>(have);
            whole = from + have == to;
        }
    }
    bytes = IOBuffer.data();
    return true;
}

TRecord* TDataFile::RecordFromUnits(int32_t recordNo) {
    if (UnitCount == 0 || RecordsPerRead <= 1 || Header.RecordSize == 0) return nullptr;
    const int32_t unit = (recordNo - 1) / RecordsPerRead;
    const size_t from = static_cast<size_t>(recordNo - 1 - unit * RecordsPerRead) * Header.RecordSize;
    auto holds = [&](int32_t slot) {
        return slot >= 0 && Units[static_cast<size_t>(slot)].Valid >= from + Header.RecordSize;
    };
    if (!holds(FindUnit(unit))) return nullptr;
    // The record object first: making room may write changed records back, which the units
    // follow, or drop the unit.
    std::unique_ptr<TRecord> record = CacheSlot(recordNo, false);
    const int32_t slot = FindUnit(unit);
    if (!holds(slot)) {
        Pool.Push(record);
        return nullptr;
    }
    record->LoadFrom(UnitArena.get() + static_cast<size_t>(slot) * UnitBytes + from);
    if (slot != UnitHead) {
        UnlinkUnit(slot);
        LinkUnitHead(slot);
    }
    PrefetchNextInStep(recordNo);
    ++UnitHitsRecent;
    TRecord* raw = record.get();
    InsertCached(std::move(record));
    return raw;
}

void TDataFile::PrefetchNextInStep(int32_t recordNo) {
    const int32_t step = recordNo - LastUnitRecord;
    LastUnitRecord = recordNo;
    const bool steady = step == LastUnitStep;
    LastUnitStep = step;
    // Only short steps forward over records left out, the same twice running: the next record
    // lies at most a few units on (a walk record after record gets its bytes asked for ahead by
    // the processor itself).
    if (!steady || step <= 1 || step > 4 * RecordsPerRead ||
        recordNo > std::numeric_limits<int32_t>::max() - step)
        return;
    const int32_t next = recordNo + step;
    const int32_t unit = (next - 1) / RecordsPerRead;
    const int32_t slot = FindUnit(unit);
    const size_t from = static_cast<size_t>(next - 1 - unit * RecordsPerRead) * Header.RecordSize;
    if (slot < 0 || Units[static_cast<size_t>(slot)].Valid < from + Header.RecordSize) return;
    const uint8_t* bytes = UnitArena.get() + static_cast<size_t>(slot) * UnitBytes + from;
    for (size_t at = 0; at < Header.RecordSize; at += 64) __builtin_prefetch(bytes + at);
    __builtin_prefetch(bytes + Header.RecordSize - 1);
}

bool TDataFile::CopyHeldBytes(int64_t offset, uint32_t count, uint8_t* out) {
    if (UnitCount == 0 || InMemory || RecordsPerRead <= 1 || Header.RecordSize == 0 || count == 0)
        return false;
    const int64_t start = RecordOffset(1);
    if (offset < start) return false;
    const auto unitBytes = static_cast<int64_t>(UnitBytes);
    const int64_t end = offset + count;
    for (int64_t at = offset; at < end;) {
        const int64_t unit = (at - start) / unitBytes;
        if (unit > std::numeric_limits<int32_t>::max()) return false;
        const int32_t slot = FindUnit(static_cast<int32_t>(unit));
        if (slot < 0) return false;
        const int64_t unitStart = start + unit * unitBytes;
        const int64_t to = std::min(end, unitStart + unitBytes);
        if (to > unitStart + Units[static_cast<size_t>(slot)].Valid) return false;
        std::memcpy(out + (at - offset),
                    UnitArena.get() + static_cast<size_t>(slot) * UnitBytes + (at - unitStart),
                    static_cast<size_t>(to - at));
        at = to;
    }
    return true;
}

void TDataFile::FollowUnitWrite(int64_t offset, const uint8_t* bytes, uint32_t count) {
    if (UnitCount == 0 || count == 0) return;
    const int64_t start = RecordOffset(1);
    const int64_t end = offset + count;
    if (end <= start) return;
    const auto unitBytes = static_cast<int64_t>(UnitBytes);
    const int64_t firstUnit = std::max<int64_t>(0, (offset - start) / unitBytes);
    const int64_t lastUnit = (end - 1 - start) / unitBytes;
    // The unit takes the part of the write that falls within it where it holds those bytes; a
    // write past the bytes it holds (an appended record) drops it.
    auto follow = [&](int32_t slot, int64_t unit) {
        const int64_t unitStart = start + unit * unitBytes;
        const int64_t from = std::max(offset, unitStart);
        const int64_t to = std::min(end, unitStart + unitBytes);
        if (from >= to) return;
        if (to <= unitStart + Units[static_cast<size_t>(slot)].Valid)
            std::memcpy(UnitArena.get() + static_cast<size_t>(slot) * UnitBytes + (from - unitStart),
                        bytes + (from - offset), static_cast<size_t>(to - from));
        else
            RemoveUnit(slot);
    };
    if (lastUnit - firstUnit + 1 > static_cast<int64_t>(UnitCount)) {
        // A long write: the cached units are fewer than those it covers.
        for (size_t slot = 0; slot < UnitSlots; ++slot) {
            const int32_t unit = Units[slot].Unit;
            if (unit >= firstUnit && unit <= lastUnit) follow(static_cast<int32_t>(slot), unit);
        }
        return;
    }
    for (int64_t unit = firstUnit; unit <= lastUnit; ++unit) {
        const int32_t slot = FindUnit(static_cast<int32_t>(unit));
        if (slot >= 0) follow(slot, unit);
    }
}

void TDataFile::ReadSpan(int32_t first, int32_t last, int32_t needLast, int32_t recordNo, bool withUnit,
                         bool readUnits, std::span<const int32_t> wanted) {
    size_t length = static_cast<size_t>(last - first + 1) * Header.RecordSize;
    int64_t position = RecordOffset(first);
    uint32_t got = 0;
    const uint8_t* bytes = nullptr;
    // Until the records are merged, a write-back to make room in the cache leaves the changed
    // records of the span alone: the bytes just read are older than theirs, and a record written
    // now would be merged (or cached again) from those.
    struct TWindow {
        TDataFile& File;
        ~TWindow() { File.ReadWindowStart = File.ReadWindowLength = 0; }
    } window{*this};
    ReadWindowStart = position;
    ReadWindowLength = static_cast<int64_t>(length);
    if (!SpanFromUnits(first, last, readUnits, bytes, got)) {
        if (IOBuffer.size() < length) IOBuffer.resize((length + 4095) / 4096 * 4096);
        got = ReadAt(position, IOBuffer.data(), static_cast<uint32_t>(length), true);
        bytes = IOBuffer.data();
    }
    int32_t whole = static_cast<int32_t>(got / Header.RecordSize);
    if (first + whole - 1 < needLast) {
        // Records appended in memory may not be on disk yet; only then is a short read expected.
        bool accepted = Table != nullptr && (Table->IsExclusive() || Table->HoldsTransactionLock()) &&
                        Table->GetFilesWritten();
        if (!accepted) RaiseTable(DBE_READERR);
    }
    auto merge = [&](int32_t n) {
        if (!wanted.empty() && !std::binary_search(wanted.begin(), wanted.end(), n)) return;
        const uint8_t* at = bytes + static_cast<size_t>(n - first) * Header.RecordSize;
        TRecord* cached = FindCached(n);
        if (cached != nullptr) {
            if (cached->PinCount == 0 && !cached->Modified) cached->LoadFrom(at);
            return;
        }
        std::unique_ptr<TRecord> slot = CacheSlot(n, false);
        slot->LoadFrom(at);
        if (withUnit && n != recordNo) {
            slot->ReadWithUnit = true;
            ++UnitRecordsRead;
        }
        InsertCached(std::move(slot));
    };
    // From the far ends towards the record asked for, which ends up most recently used.
    int32_t low = first, high = first + whole - 1;
    while (low <= high) {
        if (low != recordNo && (recordNo - low >= high - recordNo || high == recordNo)) {
            merge(low++);
        } else if (high != recordNo) {
            merge(high--);
        } else {
            merge(recordNo);
            break;
        }
    }
}

bool TDataFile::ReadsWholeUnits() {
    if (RecordsPerRead <= 1 || Capacity < WholeUnitCacheFactor * static_cast<size_t>(RecordsPerRead))
        return false;
    const int64_t trial = std::max(UnitTrialRecords, UnitTrialUnits * RecordsPerRead);
    if (UnitRecordsRead > 8 * trial) {
        UnitRecordsRead /= 2;
        UnitRecordsUsed /= 2;
    }
    if (UnitRecordsRead < trial || 2 * UnitRecordsUsed >= UnitRecordsRead) return true;
    return ++UnitMisses % UnitProbeMisses == 0;
}

void TDataFile::ReadUpcoming(TRecordFetchClient* cursor, int32_t recordNo, int direction, bool readUnits) {
    // What is read ahead takes at most half the cache, so that none of it pushes out the rest
    // before the cursor gets there.
    const auto room = static_cast<int32_t>(std::min<size_t>(Capacity / 2, MaxUpcomingReads));
    if (room < 1) return;
    cursor->ListUpcomingRecords(recordNo, direction, room, Upcoming);
    UpcomingSorted.clear();
    for (int32_t n : Upcoming)
        if (n > 0 && n < Header.NextRecordNo && FindCached(n) == nullptr) UpcomingSorted.push_back(n);
    if (UpcomingSorted.empty()) return;
    std::sort(UpcomingSorted.begin(), UpcomingSorted.end());
    UpcomingSorted.erase(std::unique(UpcomingSorted.begin(), UpcomingSorted.end()), UpcomingSorted.end());
    try {
        // A cache that holds whole read units takes each record with its unit, as a miss does;
        // otherwise neighbours on disk come in one read.
        if (!ReadsWholeUnits() || !ReadUpcomingUnits(readUnits)) {
            // Records a little apart come in one read too: reading over a short gap costs less
            // than a read of its own. Only the records asked for are cached.
            const int32_t maxGap =
                std::max(1, static_cast<int32_t>(8192 / std::max<uint16_t>(Header.RecordSize, 1)));
            for (size_t i = 0; i < UpcomingSorted.size();) {
                size_t j = i + 1;
                bool gaps = false;
                while (j < UpcomingSorted.size() && UpcomingSorted[j] - UpcomingSorted[j - 1] <= maxGap) {
                    gaps = gaps || UpcomingSorted[j] != UpcomingSorted[j - 1] + 1;
                    ++j;
                }
                std::span<const int32_t> wanted;
                if (gaps) wanted = std::span<const int32_t>(UpcomingSorted.data() + i, j - i);
                ReadSpan(UpcomingSorted[i], UpcomingSorted[j - 1], UpcomingSorted[j - 1], UpcomingSorted[i],
                         false, readUnits && !gaps && (UnitRoom() || NearLastMiss(UpcomingSorted[i])),
                         wanted);
                i = j;
            }
        }
    } catch (const EDbEngineError&) {
        // Only a guess failed: the cursor's own read of that record, if it gets there, reports it.
    }
    // The next record to be visited ends up the most recently used of them.
    for (auto at = Upcoming.rbegin(); at != Upcoming.rend(); ++at)
        if (TRecord* r = FindCached(*at)) {
            Unlink(r);
            LinkHead(r);
        }
}

bool TDataFile::ReadUpcomingUnits(bool readUnits) {
    // The units that hold the records, joined where they touch. Only a walk that stays within
    // half the cache from the first record to the last takes them: it comes back to the same
    // units while they are cached, where one that spreads over the file would read a unit for
    // each record it visits.
    const auto budget = static_cast<int64_t>(Capacity / 2);
    if (UpcomingSorted.empty()) return true;
    const int32_t firstUnit = (UpcomingSorted.front() - 1) / RecordsPerRead;
    const int32_t lastUnit = (UpcomingSorted.back() - 1) / RecordsPerRead;
    if ((static_cast<int64_t>(lastUnit) - firstUnit + 1) * RecordsPerRead > budget) return false;
    int64_t total = 0;
    UpcomingUnits.clear();
    for (int32_t n : UpcomingSorted) {
        const int32_t unitFirst = (n - 1) / RecordsPerRead * RecordsPerRead + 1;
        const int32_t unitLast = std::min(unitFirst + RecordsPerRead - 1, Header.NextRecordNo - 1);
        if (!UpcomingUnits.empty() && unitFirst <= UpcomingUnits.back().Last + 1) {
            total += unitLast - std::max(unitFirst, UpcomingUnits.back().Last + 1) + 1;
            UpcomingUnits.back().Last = std::max(UpcomingUnits.back().Last, unitLast);
            UpcomingUnits.back().NeedLast = n;
        } else {
            total += unitLast - unitFirst + 1;
            UpcomingUnits.push_back({unitFirst, unitLast, n, n});
        }
        if (total > budget) return false;
    }
    for (const TUnitSpan& span : UpcomingUnits)
        ReadSpan(span.First, span.Last, span.NeedLast, span.Record, true,
                 readUnits && (UnitRoom() || NearLastMiss(span.Record)));
    return true;
}

bool TDataFile::GetRecord(TRecordFetchClient* cursor, int32_t recordNo, int direction, bool useCursorOrder,
                          bool readAhead, TRecord*& record) {
    record = nullptr;
    if (recordNo <= 0 || recordNo > Header.NextRecordNo) RaiseTable(DBE_FILECORRUPT);
    if (recordNo == Header.NextRecordNo && readAhead && cursor != nullptr) {
        // A cursor's read (its appends ask for the next record without reading ahead) of the
        // record past the header's count: another writer may have appended it since the header
        // was read; otherwise what led here (an index entry) is damage.
        if (cursor->SyncBeforeRead()) return false;
        if (recordNo >= Header.NextRecordNo) RaiseTable(DBE_FILECORRUPT);
    }
    if (recordNo == Header.NextRecordNo) {
        int64_t end = static_cast<int64_t>(DataHeaderSize) +
                      int64_t(Header.FieldCount) * FieldDescriptorSize +
                      int64_t(Header.NextRecordNo) * Header.RecordSize;
        if (Header.NextRecordNo > MaxRecordCount || end > MaxDataFileSize) RaiseTable(DBE_TABLEFULL);
        std::unique_ptr<TRecord> slot = CacheSlot(recordNo);
        slot->Pin();
        record = slot.get();
        InsertCached(std::move(slot));  // the largest number: it goes at the end
        ListCandidate(record);
        ++Header.NextRecordNo;
        Header.HeaderModified = 1;
        return true;
    }
    // One look in the table: a walk of the recency list would touch a record object per step.
    TRecord* found = FindCached(recordNo);
    // Units that take part of a large data share stand in for cached records, and are as current
    // as they are: a record they hold needs no read, and so neither the table's lock nor a look
    // at its headers, as one cached already. (The small units below a small share only save
    // reads: a record comes from them under the lock of a miss.)
    if (found == nullptr && UnitLimitSetUp > UnitCacheBytes) found = RecordFromUnits(recordNo);
    if (found == nullptr) {
        const TEngineSettings* settings = Table != nullptr ? Table->GetSettings() : nullptr;
        bool strict = settings != nullptr && settings->StrictChangeDetection;
        if (!strict && cursor != nullptr && cursor->SyncBeforeRead()) return false;
        // A walk in the cursor's order whose misses stay within a stretch of the file reads whole
        // units and keeps them. (A read in physical order takes the records after the miss in
        // one read already.)
        const bool walk = readAhead && useCursorOrder && cursor != nullptr;
        const bool ahead = walk && direction == 1 && ReadUnitsAhead(recordNo);
        HitsSinceMiss = 0;
        const bool readUnits = walk && (ahead || UnitRoom() || (NearLastMiss(recordNo) && UnitsPay()));
        if (walk) LastMissRecord = recordNo;
        // A seek among units read ahead takes its record alone, a walk of steps as many records
        // as it has stepped so far; the units serve the others without a read when asked for.
        const int32_t most =
            ahead ? static_cast<int32_t>(std::min<int64_t>(RecordsPerRead, int64_t{cursor->WalkLength()} + 1))
                  : RecordsPerRead;
        int32_t count = 1;
        if (readAhead && most > 1) {
            if (useCursorOrder && cursor != nullptr)
                count = std::max(1, cursor->CountConsecutiveRecords(recordNo, direction, most));
            else
                count = std::min(most, direction == 1 ? Header.NextRecordNo - recordNo : recordNo);
            count = std::max(count, 1);
        }
        if (readAhead && ReadsWholeUnits()) {
            // A cache this large holds whole read units: the unit around the record comes with it.
            int32_t unitFirst = (recordNo - 1) / RecordsPerRead * RecordsPerRead + 1;
            int32_t unitLast = std::min(unitFirst + RecordsPerRead - 1, Header.NextRecordNo - 1);
            int32_t groupFirst = direction == 1 ? recordNo : std::max(1, recordNo - count + 1);
            int32_t groupLast = direction == 1 ? recordNo + count - 1 : recordNo;
            ReadSpan(std::min(unitFirst, groupFirst), std::max(unitLast, groupLast), groupLast, recordNo,
                     true, readUnits);
        } else if (count > 1 || (found = RecordFromUnits(recordNo)) == nullptr) {
            // (A record alone that a cached unit holds is taken from there.)
            GroupRead(recordNo, count, direction, readUnits);
        }
        if (found == nullptr) found = FindCached(recordNo);
        if (found == nullptr) RaiseTable(DBE_FILECORRUPT);
        if (readAhead && useCursorOrder && cursor != nullptr) {
            // Held while the records after it come in, so that none of them pushes it out.
            found->Pin();
            try {
                ReadUpcoming(cursor, recordNo, direction, readUnits);
            } catch (...) {
                found->Unpin();
                throw;
            }
            found->Unpin();
        }
    } else {
        ++HitsSinceMiss;
    }
    if (found->ReadWithUnit) {
        found->ReadWithUnit = false;
        ++UnitRecordsUsed;
    }
    if (found != RecentHead) {
        Unlink(found);
        LinkHead(found);
    }
    found->Pin();
    ListCandidate(found);
    record = found;
    return true;
}

bool TDataFile::CopyRecordUncached(TRecordFetchClient& cursor, int32_t recordNo, int direction, TRecord& out) {
    const size_t size = Header.RecordSize;
    if (!InMemory || !Exclusive || size == 0 || recordNo <= 0 || recordNo >= Header.NextRecordNo ||
        FindCached(recordNo) != nullptr)
        return false;
    if (recordNo < WindowFirst || recordNo >= WindowFirst + WindowCount) {
        // The records from this one on that the cursor visits next, about 64 KB of them at most: a
        // walk in another order than the physical one copies a record at a time.
        const auto most = static_cast<int32_t>(std::max<size_t>(1, (64u << 10) / size));
        const int32_t count = std::clamp(cursor.CountConsecutiveRecords(recordNo, direction, most), 1, most);
        const int32_t first = direction == 1 ? recordNo : std::max(1, recordNo - count + 1);
        const int32_t last = direction == 1 ? std::min(Header.NextRecordNo - 1, recordNo + count - 1) : recordNo;
        const size_t length = static_cast<size_t>(last - first + 1) * size;
        DropWindow();
        if (Window.size() < length) Window.resize(length);
        const uint32_t got = ReadAt(RecordOffset(first), Window.data(), static_cast<uint32_t>(length), true);
        const auto whole = static_cast<int32_t>(got / size);
        // A record the file does not hold yet goes the way of GetRecord, which knows what that means.
        if (first + whole <= recordNo) return false;
        WindowFirst = first;
        WindowCount = whole;
    }
    out.File = this;
    out.RecordNo = recordNo;
    out.SetBufferSize(static_cast<uint16_t>(size));
    out.LoadFrom(Window.data() + static_cast<size_t>(recordNo - WindowFirst) * size);
    return true;
}

namespace {

// The records of bitmap set among first..last.
int64_t SetAmong(const TRecordsBitmap& bitmap, int32_t first, int32_t last) {
    const int64_t from = std::max<int64_t>(first, 1) - 1;  // bits, from 0
    const int64_t to = std::min<int64_t>(last, bitmap.Size);
    const uint32_t* words = bitmap.Words();
    int64_t total = 0;
    for (int64_t w = from / 32; w * 32 < to; ++w) {
        uint32_t word = words[w];
        const int64_t base = w * 32;
        if (base < from) word &= ~0u << (from - base);
        if (to - base < 32) word &= (1u << (to - base)) - 1;
        total += std::popcount(word);
    }
    return total;
}

}  // namespace

bool TDataFile::ScanRecords(TRecordFetchClient* cursor, const TRecordsBitmap& bitmap,
                            const std::function<void(int32_t, const uint8_t*)>& visit,
                            const std::function<bool()>* between, bool readAhead) {
    // Stretches of about 256 KB: few enough reads, and little memory.
    const size_t recordSize = Header.RecordSize;
    if (recordSize == 0) return true;
    const auto stretch = static_cast<int32_t>(std::max<size_t>(1, ScanStretchBytes / recordSize));
    const TEngineSettings* settings = Table != nullptr ? Table->GetSettings() : nullptr;
    const bool strict = settings != nullptr && settings->StrictChangeDetection;
    // Records first..last of a stretch read in one call, Whole of them on disk.
    struct TRun {
        int32_t First = 0, Last = -1, Whole = 0;
    };
    // Records first..last, whole of them on disk; Ready when they were made ready for visiting
    // as they came in (unscrambled, numbered), else each is as it is visited. The walk's own
    // copy, taken at the first miss and not filled before the reads. Where the bitmap leaves
    // most of the stretch out, only the runs of the records it holds are read, each at its
    // place in the stretch's bytes.
    struct TStretch {
        uint8_t* Bytes = nullptr;
        size_t Room = 0;
        std::unique_ptr<uint8_t[]> Own;  // Bytes when they are not a part of the walk's run
        int32_t First = 0, Last = -1, Whole = 0;
        bool Ready = false;
        std::vector<TRun> Runs;  // none: the stretch is read whole
        size_t RunAt = 0;        // the run the walk's last record lay in
    };
    // The runs of the bitmap's records in s, joined over gaps shorter than what a read costs;
    // none when reading them would cost as much as reading the stretch whole. Worked out on this
    // thread before the read.
    const auto gapRecords = static_cast<int32_t>(std::max<size_t>(1, ScanReadCallBytes / recordSize));
    auto planRuns = [&](TStretch& s) {
        s.Runs.clear();
        s.RunAt = 0;
        // A stretch the bitmap holds half of or more is read whole without a look at its runs.
        const int64_t held = SetAmong(bitmap, s.First, s.Last);
        if (2 * held >= s.Last - s.First + 1) return;
        const auto wholeCost =
            static_cast<int64_t>(ScanReadCallBytes + static_cast<size_t>(s.Last - s.First + 1) * recordSize);
        int64_t cost = 0;
        int32_t r = s.First - 1, seq = 0;
        while (bitmap.StepForward(r, 1, seq) && r <= s.Last) {
            if (!s.Runs.empty() && r - s.Runs.back().Last <= gapRecords) {
                cost += static_cast<int64_t>(r - s.Runs.back().Last) * static_cast<int64_t>(recordSize);
                s.Runs.back().Last = r;
            } else {
                cost += static_cast<int64_t>(ScanReadCallBytes + recordSize);
                s.Runs.push_back({r, r, 0});
            }
            if (cost >= wholeCost) {
                s.Runs.clear();
                return;
            }
        }
        // A stretch without a record of the bitmap: no read at all.
        if (s.Runs.empty()) s.Runs.push_back({s.First, s.First - 1, 0});
    };
    // Room for a stretch, or for the records there are when fewer (more when the table grows
    // on the way).
    auto place = [&](TStretch& s, int32_t first) {
        s.First = first;
        s.Last = std::min(first + stretch - 1, Header.NextRecordNo - 1);
        s.Whole = 0;
        s.Ready = false;
        const size_t length = static_cast<size_t>(s.Last - s.First + 1) * recordSize;
        if (s.Room < length) {
            s.Own = std::make_unique_for_overwrite<uint8_t[]>(length);
            s.Bytes = s.Own.get();
            s.Room = length;
        }
        planRuns(s);
    };
    auto at = [&](const TStretch& s, int32_t r) {
        return s.Bytes + static_cast<size_t>(r - s.First) * recordSize;
    };
    auto read = [&](TStretch& s) {
        if (s.Runs.empty()) {
            const size_t length = static_cast<size_t>(s.Last - s.First + 1) * recordSize;
            const uint32_t got = ReadAt(RecordOffset(s.First), s.Bytes, static_cast<uint32_t>(length), true);
            s.Whole = static_cast<int32_t>(got / recordSize);
            return;
        }
        // Past a run the file does not hold wholly, nothing more is on disk.
        bool cut = false;
        for (TRun& run : s.Runs) {
            run.Whole = 0;
            if (cut || run.Last < run.First) continue;
            const size_t length = static_cast<size_t>(run.Last - run.First + 1) * recordSize;
            const uint32_t got =
                ReadAt(RecordOffset(run.First), at(s, run.First), static_cast<uint32_t>(length), true);
            run.Whole = static_cast<int32_t>(got / recordSize);
            cut = run.Whole <= run.Last - run.First;
        }
    };
    auto makeReady = [this, recordSize](uint8_t* bytes, int32_t r) {
        UnscrambleRecord(bytes, recordSize);
        if (recordSize >= RecordHeaderSize && bytes[0] == 0) PutInt32(bytes + 1, r);
    };
    // On the read-ahead thread: the records are made ready there too.
    auto readReady = [read, at, makeReady](TStretch& s) {
        read(s);
        if (s.Runs.empty()) {
            for (int32_t i = 0; i < s.Whole; ++i) makeReady(at(s, s.First + i), s.First + i);
        } else {
            for (const TRun& run : s.Runs)
                for (int32_t i = 0; i < run.Whole; ++i) makeReady(at(s, run.First + i), run.First + i);
        }
        s.Ready = true;
    };
    // Both stretches in one run lent for the walk, where they fit in one; else (or without
    // memory for a run) each stretch has a block of its own.
    const size_t stretchRoom = static_cast<size_t>(stretch) * recordSize;
    std::optional<TLentRun> lent;
    if (2 * stretchRoom <= BlockPoolRunBytes) lent.emplace();
    TStretch current, ahead;
    if (lent && lent->Bytes() != nullptr) {
        current.Bytes = lent->Bytes();
        ahead.Bytes = lent->Bytes() + stretchRoom;
        current.Room = ahead.Room = stretchRoom;
    }
    // Declared after the stretches: a read still under way ends before they go.
    std::optional<TStretchReadAhead> reader;
    if (between != nullptr && readAhead) reader.emplace();
    bool aheadStarted = false;
    std::exception_ptr aheadFailure;
    auto settleAhead = [&] {
        if (!aheadStarted) return;
        aheadFailure = reader->Wait();
        aheadStarted = false;
    };
    // Whether record r of the stretch is on disk and read; a record the runs left out (its bit
    // set after they were worked out) is read now, alone, once no read is under way.
    auto onDisk = [&](TStretch& s, int32_t r) {
        if (s.Runs.empty()) return r - s.First < s.Whole;
        while (s.RunAt + 1 < s.Runs.size() && s.Runs[s.RunAt].Last < r) ++s.RunAt;
        const TRun& run = s.Runs[s.RunAt];
        if (run.First <= r && r <= run.Last) return r - run.First < run.Whole;
        settleAhead();
        const uint32_t got = ReadAt(RecordOffset(r), at(s, r), static_cast<uint32_t>(recordSize), true);
        if (got < recordSize) return false;
        if (s.Ready) makeReady(at(s, r), r);
        return true;
    };
    int32_t r = 0, seq = 0;
    for (bool more = bitmap.StepForward(r, 1, seq); more && r < Header.NextRecordNo;
         more = bitmap.StepForward(r, 1, seq)) {
        if (const TRecord* cached = FindCached(r)) {
            visit(r, cached->Data());
            continue;
        }
        if (r > current.Last) {
            settleAhead();
            const bool acted = between != nullptr && (*between)();
            // A miss as GetRecord's: another process's change is caught up with first (for a
            // stretch read ahead, any change since the stretch before was taken).
            if (!strict && cursor != nullptr && cursor->SyncBeforeRead()) return false;
            if (!acted && ahead.First <= r && r <= ahead.Last) {
                if (aheadFailure) std::rethrow_exception(aheadFailure);
                std::swap(current, ahead);
            } else {
                place(current, r);
                read(current);
            }
            ahead.Last = -1;
            aheadFailure = nullptr;
            if (reader && current.Last + 1 < Header.NextRecordNo) {
                place(ahead, current.Last + 1);
                reader->Start([&readReady, &ahead] { readReady(ahead); });
                aheadStarted = true;
            }
        }
        if (!onDisk(current, r)) {
            // Records appended in memory may not be on disk yet, but those are cached.
            const bool accepted = Table != nullptr &&
                                  (Table->IsExclusive() || Table->HoldsTransactionLock()) &&
                                  Table->GetFilesWritten();
            RaiseTable(accepted ? DBE_FILECORRUPT : DBE_READERR);
        }
        uint8_t* bytes = at(current, r);
        // The stretch is this walk's own copy: each record is made ready in place.
        if (!current.Ready) makeReady(bytes, r);
        visit(r, bytes);
    }
    return true;
}

void TDataFile::ReleaseRecord(TRecord* record) {
    if (record == nullptr) return;
    ENGINE_INVARIANT(record->PinCount > 0, "a record is released only while held");
    record->Unpin();
}

void TDataFile::CheckCache() const {
#if ENGINE_INVARIANTS_ON
    for (size_t i = 0; i < WriteCandidates.size(); ++i)
        ENGINE_INVARIANT(WriteCandidates[i]->CandidateSlot == static_cast<int32_t>(i),
                         "a write candidate knows its slot");
    size_t listed = 0;
    const TRecord* newer = nullptr;
    for (const TRecord* r = RecentHead; r != nullptr && listed <= CachedRecords.size(); r = r->Older) {
        ENGINE_INVARIANT(r->Newer == newer, "the recency list links both ways");
        newer = r;
        ++listed;
    }
    ENGINE_INVARIANT(RecentTail == newer && listed == CachedRecords.size(),
                     "every cached record stands once on the recency list");
    CachedRecords.ForEach([this](const TRecord* r) {
        ENGINE_INVARIANT(CachedRecords.Find(r->RecordNo) == r, "a cached record is filed under its number");
        if (r->Modified || r->PinCount > 0)
            ENGINE_INVARIANT(r->CandidateSlot >= 0, "a modified or pinned record is a write candidate");
    });
#endif
}

int32_t TDataFile::NextFreeRecord() const {
    bool reuse = Table != nullptr && Table->HasUserPrimaryIndex();
    return Header.FirstFreeRecord == 0 || !reuse ? Header.NextRecordNo : Header.FirstFreeRecord;
}

TRecord* TDataFile::GetFreeRecord(TRecordFetchClient* cursor) {
    TRecord* record = nullptr;
    while (!GetRecord(cursor, NextFreeRecord(), 1, false, false, record)) {
        // The table changed under the cursor: the free chain is read again.
    }
    if (record->RecordNo == Header.FirstFreeRecord) SlotTakenFromChain = true;
    SetFirstFreeRecord(record->GetFreeLink());
    return record;
}

void TDataFile::FreeRecord(TRecord* record) {
    int32_t next = NextFreeRecord();
    record->SetStatus(1);
    record->SetFreeLink(next == Header.NextRecordNo ? 0 : next);
    SetFirstFreeRecord(record->RecordNo);
}

void TDataFile::SetFirstFreeRecord(int32_t n) {
    if (Header.FirstFreeRecord == n) return;
    Header.FirstFreeRecord = n;
    Header.HeaderModified = 1;
}

bool TDataFile::WriteModifiedRecords() {
    CheckCache();
    DueRecords.clear();
    for (TRecord* r : WriteCandidates) {
        if (!r->Modified || r->PinCount > 0) continue;
        int64_t position = RecordOffset(r->RecordNo);
        if (ReadWindowLength > 0 && position < ReadWindowStart + ReadWindowLength &&
            position + Header.RecordSize > ReadWindowStart)
            continue;
        DueRecords.push_back(r);
    }
    std::sort(DueRecords.begin(), DueRecords.end(),
              [](const TRecord* a, const TRecord* b) { return a->RecordNo < b->RecordNo; });
    if (SlotTakenFromChain && !DueRecords.empty()) WriteChainHeader();
    const std::vector<TRecord*>& due = DueRecords;
    bool wrote = false;
    const auto recordSize = static_cast<int64_t>(Header.RecordSize);
    auto room = [this](int64_t length) {
        if (OutBuffer.size() < static_cast<size_t>(length))
            OutBuffer.resize((static_cast<size_t>(length) + 4095) / 4096 * 4096);
    };
    // Kept back, a write is cut again at every run of that many unchanged bytes: a gap as long
    // goes out as a write of its own whatever is done here, and filled it would only be copied
    // and compared for nothing.
    const int64_t gapLimit = IsStaging()
                                 ? std::min<int64_t>(MaxFilledRecordGap, TFileHandler::KeptWriteGap - 1)
                                 : MaxFilledRecordGap;
    for (size_t i = 0; i < due.size();) {
        // Records side by side go out in one write, and so do records a small gap apart whose
        // gap the file handler knows the stored bytes of (they are written back unchanged). A
        // long run goes out in pieces, so that the write buffer stays small whatever the cache
        // holds.
        const int64_t start = RecordOffset(due[i]->RecordNo);
        int64_t length = recordSize;
        room(length);
        due[i]->StoreTo(OutBuffer.data());
        size_t j = i + 1;
        for (; j < due.size(); ++j) {
            const int64_t at = RecordOffset(due[j]->RecordNo);
            const int64_t gap = at - (start + length);
            if (at + recordSize - start > static_cast<int64_t>(MaxRecordWriteRunBytes)) break;
            if (gap > gapLimit) break;
            room(at + recordSize - start);
            if (gap > 0 &&
                !CopyKnownBytes(start + length, static_cast<uint32_t>(gap), OutBuffer.data() + length))
                break;
            due[j]->StoreTo(OutBuffer.data() + (at - start));
            length = at + recordSize - start;
        }
        try {
            WriteAt(start, OutBuffer.data(), static_cast<uint32_t>(length));
        } catch (...) {
            // Records that did not reach the file stay changed for a later write.
            for (size_t k = i; k < j; ++k) due[k]->Modified = true;
            throw;
        }
        if (Table != nullptr) Table->SetFilesWritten();
        wrote = true;
        i = j;
    }
    // Only records still modified or held can need a later write.
    for (size_t i = 0; i < WriteCandidates.size();) {
        TRecord* r = WriteCandidates[i];
        if (r->Modified || r->PinCount > 0) {
            ++i;
        } else {
            UnlistCandidate(r);
        }
    }
    return wrote;
}

bool TDataFile::CachesRecordsFrom(int32_t recordNo) const {
    bool found = false;
    CachedRecords.ForEach([&](const TRecord* r) { found = found || r->RecordNo >= recordNo; });
    return found;
}

int32_t TDataFile::WriteRecordsAtEnd(const uint8_t* stored, int32_t count) {
    // The limits an append of one record at a time meets: the record count, and the file's
    // size with the record in it.
    const int32_t first = Header.NextRecordNo;
    int32_t fit = 0;
    while (fit < count && first + fit <= MaxRecordCount && RecordOffset(first + fit + 1) <= MaxDataFileSize)
        ++fit;
    if (fit == 0) RaiseTable(DBE_TABLEFULL);
    WriteAt(RecordOffset(first), stored,
            static_cast<uint32_t>(size_t{Header.RecordSize} * static_cast<size_t>(fit)));
    if (Table != nullptr) Table->SetFilesWritten();
    return fit;
}

void TDataFile::CountAppended(int32_t id, int32_t count) {
    Header.NextRecordNo += count;
    Header.LastRecordId = id;
    Header.HeaderModified = 1;
}

void TDataFile::CutBackToEnd() noexcept {
    // Records written past the end and not taken in would make a file longer than its header
    // says, which reads as damage.
    try {
        const int64_t end = RecordOffset(Header.NextRecordNo);
        TFileLockScope scope(*this);
        if (GetFileSize() > end && SeekFile(0, end) == end) TruncateFile();
    } catch (...) {
    }
}

void TDataFile::DropCachedRecords() {
    // The units hold bytes of the same time as the records: they go together.
    DropUnits();
    UnitRecordsRead = UnitRecordsUsed = 0;
    RecentHead = RecentTail = nullptr;
    for (TRecord* r : WriteCandidates) r->CandidateSlot = -1;
    WriteCandidates.clear();
    CachedRecords.Clear([this](std::unique_ptr<TRecord>& r) { Pool.Push(r); });
}

void TDataFile::ForgetRecordsFrom(int32_t recordNo) {
    std::vector<TRecord*> past;
    CachedRecords.ForEach([&](const TRecord* r) {
        if (r->RecordNo >= recordNo) past.push_back(const_cast<TRecord*>(r));
    });
    if (past.empty()) return;
    // The units may hold bytes written for those records.
    DropUnits();
    for (TRecord* r : past) {
        r->Modified = false;
        r->PinCount = 0;
        std::unique_ptr<TRecord> owned = RemoveCached(r);
        Pool.Push(owned);
    }
    CheckCache();
}

void TDataFile::TrimCache() {
    size_t limit = CacheLimit();
    while (CachedRecords.size() > limit) {
        TRecord* victim = TakeEvictable();
        if (victim == nullptr) {
            WriteModifiedRecords();
            victim = TakeEvictable();
        }
        if (victim == nullptr) break;
        std::unique_ptr<TRecord> owned = RemoveCached(victim);
        Pool.Push(owned);
    }
    Capacity = std::max(CachedRecords.size(), limit);
    // Units set up for other buffer sizes are set up again, at the new size, when next read.
    if (UnitSlots != 0 && UnitCacheLimit() != UnitLimitSetUp) {
        DropUnits();
        UnitSlots = 0;
        GiveBackUnitBlock(UnitArena);
        Units.clear();
        UnitTable.clear();
    }
}

bool TDataFile::LockRecord(int32_t recordNo) {
    return LockFileRange(true, RecordLockBase - recordNo, 1);
}

bool TDataFile::UnlockRecord(int32_t recordNo) {
    return LockFileRange(false, RecordLockBase - recordNo, 1);
}

bool TDataFile::UnlockRecords(const std::vector<int32_t>& recordNos) {
    std::vector<std::pair<int64_t, int64_t>> ranges;
    ranges.reserve(recordNos.size());
    for (int32_t recordNo : recordNos) ranges.emplace_back(RecordLockBase - recordNo, 1);
    return UnlockFileRanges(ranges);
}

bool TDataFile::UnlockAllRecords() {
    return LockFileRange(false, AllRecordLocksStart, AllRecordLocksLength);
}

bool TDataFile::LockHeader() {
    HeaderWaitRing = false;
    HeaderHolder = {};
    HeaderWaitedMs = 0;
    TLockPlace place;
    const bool shared = LockPlaceOf(File, HeaderLockOffset, place);
    std::optional<TLockWait> wait;
    TWantedMark wanted(*this);
    const uint64_t began = LockWaitClockMs();
    std::optional<TShownLockWait> shown;
    // Past its tries only where the wait's hook lets it go on.
    bool goesOn = false;
    for (int32_t attempt = 0; attempt < HeaderLockAttempts || goesOn; ++attempt) {
        if (LockFileRange(true, HeaderLockOffset, 1)) {
            if (shared) NoteLockHeld(place);
            return true;
        }
        // A single try is no wait.
        if (HeaderLockAttempts > 1) {
            if (!shown) shown.emplace(FileName, TLockWaitCause::Lock);
            goesOn = shown->GoesOn(attempt + 1 < HeaderLockAttempts);
            if (shown->GivenUp()) break;
        }
        wanted.Waiting();
        if (shared) {
            if (!wait) wait.emplace(place);
            // Waiting longer would be for nothing: the holder waits for a byte this thread holds.
            if (wait->GiveUp(attempt + 1)) {
                HeaderWaitRing = true;
                return false;
            }
        }
        framework::Sleep(HeaderLockPauseMs);
    }
    // What held it, for the error: found while the holder still holds it.
    HeaderWaitedMs = LockWaitClockMs() - began;
    HeaderHolder = FindLockHolder(File, HeaderLockOffset, 1);
    return false;
}

void TDataFile::NoteHeader(bool held) {
    TLockPlace place;
    if (!LockPlaceOf(File, HeaderLockOffset, place)) return;
    if (held)
        NoteLockHeld(place);
    else
        NoteLockReleased(place);
}

bool TDataFile::UnlockKeptHeader() {
    return LockFileRange(false, HeaderLockOffset, 1);
}

bool TDataFile::UnlockHeader() {
    if (!LockFileRange(false, HeaderLockOffset, 1)) return false;
    TLockPlace place;
    if (LockPlaceOf(File, HeaderLockOffset, place)) NoteLockReleased(place);
    return true;
}

}  // namespace dbengine
