#include "dbengine/index/IndexFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "dbengine/file/FileList.h"
#include "dbengine/file/LockWaits.h"
#include "dbengine/index/IndexCursor.h"
#include "dbengine/index/IndexKeys.h"
#include "dbengine/os/OSLayer.h"
#include "dbengine/util/EngineError.h"
#include "dbengine/util/EngineUtils.h"
#include "dbengine/util/Invariant.h"
#include "framework/core/Seams.h"

namespace dbengine {

TIndexFile::TIndexFile(TIndexFileOwner* owner) : Owner(owner), PagePool(this) {
    KnownUnit = IndexPageSize;
    // The pages one interval commit of a statement changes (a few hundred, read by its edits
    // moments before) are known when its journal wants their images: no second read of each.
    KnownLimit = KnownIndexBytes;
    int capacity = DefaultCacheCapacity();
    for (auto& cache : Caches) cache.Capacity = capacity;
}

TIndexFile::~TIndexFile() {
    if (IsOpen && !HeldBack.List.empty()) {
        try {
            WriteHeldBack();
        } catch (...) {
            // A destructor must not raise; the close, which raises, normally wrote them.
        }
    }
    DropHeldBack();
    for (int i = 0; i < IndexDescriptorCount; ++i) DropIndexPages(static_cast<uint8_t>(i));
    if (TempFile) {
        try {
            TempFile->CloseFile();
        } catch (...) {
            // A destructor must not raise; the temporary file goes with its last handle.
        }
    }
}

void TIndexFile::RaiseError(TEngineErrorCode code, std::string_view field, std::string_view index) const {
    RaiseEngineError(code, {}, {}, Owner->GetDatabaseName(), Owner->GetTableName(), field, index);
}

const TEngineSettings* TIndexFile::Settings() const {
    return Owner->GetSettings();
}

int TIndexFile::DefaultCacheCapacity() const {
    const TEngineSettings* session = Settings();
    int32_t size = session != nullptr ? session->DataBufferSize : 16384;
    // The floor is counted in bytes by KeepWithinBudget; by count it allows a page per 4096 bytes.
    const int64_t floorPages = Owner->PageMemoryFloor() / IndexPageSize;
    return static_cast<int>(std::max<int64_t>({0, size / 8192, floorPages}));
}

const TIndexDescriptor& TIndexFile::Desc(uint8_t index) const {
    if (index >= IndexDescriptorCount) RaiseError(DBE_INDEXCORRUPT);
    return Header.Descriptors[index];
}

TIndexDescriptor& TIndexFile::Desc(uint8_t index) {
    if (index >= IndexDescriptorCount) RaiseError(DBE_INDEXCORRUPT);
    return Header.Descriptors[index];
}

TFileHandler& TIndexFile::FileOf(uint8_t index) {
    if (IsTemporaryIndex(index)) {
        if (!TempFile) RaiseError(DBE_INDEXCORRUPT);
        return *TempFile;
    }
    return *this;
}

void TIndexFile::Scramble(uint8_t* buffer) {
    if (!Owner->IsEncrypted()) return;
    uint8_t s1 = 0, s2 = 0;
    Owner->GetScrambleSeeds(s1, s2);
    ScrambleBuffer(buffer, IndexPageSize, s1, s2);
}

void TIndexFile::Unscramble(uint8_t* buffer) {
    if (!Owner->IsEncrypted()) return;
    uint8_t s1 = 0, s2 = 0;
    Owner->GetScrambleSeeds(s1, s2);
    UnscrambleBuffer(buffer, IndexPageSize, s1, s2);
}

// ---- File and header ----

void TIndexFile::CreateIndexFile() {
    CreateFile();
    Header = TIndexHeader{};
    Header.Version = IndexFileVersion;
    Header.NextPageNo = 1;
    Header.Descriptors[SysDeletedIndex].Name = SysDeletedName;
    Header.Descriptors[SysDeletedIndex].KeySize = SysDeletedKeySize;
    Header.Descriptors[SysDeletedIndex].Compression = icNone;
    Header.Descriptors[SysTextIndex].Name = SysTextName;
    Header.Descriptors[SysTextIndex].KeySize = SysTextKeySize;
    Header.Descriptors[SysTextIndex].Compression = icFull;
    Header.HeaderModified = 1;
}

void TIndexFile::OpenFile() {
    if (IsOpen) return;
    TFileHandler::OpenFile();
    try {
        ReadHeader();
        if (Header.IndexCount > SysTextIndex) RaiseError(DBE_HEADERCORRUPT);
    } catch (...) {
        TFileHandler::CloseFile();
        throw;
    }
}

void TIndexFile::CloseFile() {
    if (!IsOpen) return;
    WriteHeldBack();
    DropTemporaryIndexes();
    for (int i = 0; i < IndexDescriptorCount; ++i) DropIndexPages(static_cast<uint8_t>(i));
    TFileHandler::CloseFile();
}

void TIndexFile::DeleteFile() {
    DropHeldBack();
    TFileHandler::DeleteFile();
}

void TIndexFile::CopyToFile(const std::string& destName, bool compress, uint16_t progressStep,
                            const TCopyProgressCallback& callback, void* callbackData) {
    if (IsOpen) WriteHeldBack();
    TFileHandler::CopyToFile(destName, compress, progressStep, callback, callbackData);
}

void TIndexFile::CopyFromFile(const std::string& sourceName, bool compress, uint16_t progressStep,
                              const TCopyProgressCallback& callback, void* callbackData) {
    // The copy replaces every byte the held-back pages would have changed.
    if (IsOpen) DropHeldBack();
    TFileHandler::CopyFromFile(sourceName, compress, progressStep, callback, callbackData);
}

void TIndexFile::TruncateFile() {
    if (!HeldBack.List.empty()) {
        TFileLockScope scope(*this);
        int64_t end = SeekFile(1, 0);
        std::vector<TPage*> cut;
        for (const auto& [pageNo, page] : HeldBack.List)
            if (end >= 0 && static_cast<int64_t>(pageNo) * IndexPageSize + IndexPageSize > end)
                cut.push_back(page.get());
        for (TPage* page : cut) TakeHeldBack(page->PageNo);
    }
    TFileHandler::TruncateFile();
}

void TIndexFile::ReadHeader() {
    ReadBuf.assign(IndexHeaderSize, 0);
    ReadAt(0, ReadBuf.data(), IndexHeaderSize);
    NoteStoredBytes(0, ReadBuf.data(), IndexHeaderSize);
    Unscramble(ReadBuf.data());
    Header = DecodeIndexHeader(ReadBuf.data());
    Header.HeaderModified = 0;
    StoredNextPageNo = Header.NextPageNo;
}

bool TIndexFile::ReloadHeaderIfChanged() {
    // Unchanged by anyone, as the file's view shows: nothing to read (a scrambled counter is
    // read and unscrambled with the whole header).
    if (!Owner->IsEncrypted() && PeekStoredCounterIs(IhChangeCount, Header.ChangeCount)) return false;
    ReadBuf.assign(IndexHeaderSize, 0);
    ReadAt(0, ReadBuf.data(), IndexHeaderSize);
    NoteStoredBytes(0, ReadBuf.data(), IndexHeaderSize);
    Unscramble(ReadBuf.data());
    if (GetLE32(ReadBuf.data() + IhChangeCount) == Header.ChangeCount) return false;
    Header = DecodeIndexHeader(ReadBuf.data());
    // As at ReadHeader: the stored flag is not a change of this process.
    Header.HeaderModified = 0;
    return true;
}

bool TIndexFile::WriteHeader(bool force) {
    if (!force && Header.HeaderModified == 0) return false;
    Header.ChangeCount = static_cast<int32_t>(static_cast<uint32_t>(Header.ChangeCount) + 1u);  // wraps
    WriteBuf.resize(IndexHeaderSize);
    // Temporary descriptors never reach the disk.
    EncodeStoredIndexHeader(Header, WriteBuf.data());
    Scramble(WriteBuf.data());
    WriteAt(0, WriteBuf.data(), IndexHeaderSize);
    StoredNextPageNo = Header.NextPageNo;
    Owner->SetFilesWritten();
    Header.HeaderModified = 0;
    return true;
}

void TIndexFile::MarkHeaderChanged() {
    Header.ChangeCount = static_cast<int32_t>(static_cast<uint32_t>(Header.ChangeCount) + 1u);  // wraps
    Header.HeaderModified = 1;
    Owner->SetFilesWritten();
}

namespace {

// The header of an index file with no pages and no keys, its descriptors kept.
void ClearToEmpty(TIndexHeader& h) {
    h.Version = IndexFileVersion;
    h.NextPageNo = 1;
    h.RecordCount = 0;
    for (auto& d : h.Descriptors) {
        d.RootPage = 0;
        d.FreePage = 0;
        d.DataRootPage = 0;
    }
    h.HeaderModified = 1;
}

}  // namespace

void TIndexFile::EmptyIndexFile() {
    {
        TFileLockScope scope(*this);
        if (SeekFile(0, IndexHeaderSize) != IndexHeaderSize) RaiseError(DBE_WRITEERR);
        TruncateFile();
    }
    if (Owner->ForcesWrites()) FlushFile();
    ClearToEmpty(Header);
}

std::vector<uint8_t> TIndexFile::EmptiedImage() {
    TIndexHeader h = Header;
    h.ChangeCount = static_cast<int32_t>(static_cast<uint32_t>(h.ChangeCount) + 1u);  // wraps
    ClearToEmpty(h);
    std::vector<uint8_t> bytes(IndexHeaderSize);
    EncodeStoredIndexHeader(h, bytes.data());
    Scramble(bytes.data());
    return bytes;
}

void TIndexFile::CheckVersion() {
    if (Header.Version != IndexFileVersion) RaiseError(DBE_OLDVERSION);
}

bool TIndexFile::IsValidPageNumber(int32_t page, int32_t nextPageNo) {
    return page == 0 || (page >= 1 && page <= nextPageNo - 1);
}

void TIndexFile::CheckHeader() {
    CheckVersion();
    // The count and the page counter are checked first: everything below indexes by them.
    if (Header.IndexCount > MaxSecondaryIndexes || Header.NextPageNo < 1) RaiseError(DBE_HEADERCORRUPT);
    auto fail = [this] { RaiseError(DBE_HEADERCORRUPT); };
    auto pointersValid = [this](const TIndexDescriptor& d) {
        return IsValidPageNumber(d.RootPage, Header.NextPageNo) &&
               IsValidPageNumber(d.FreePage, Header.NextPageNo) &&
               IsValidPageNumber(d.DataRootPage, Header.NextPageNo);
    };
    auto hasGap = [](const TIndexDescriptor& d) {
        bool ended = false;
        for (uint16_t n : d.FieldNumbers) {
            if (n == 0)
                ended = true;
            else if (ended)
                return true;
        }
        return false;
    };
    // Pages hold keys of at most the largest field part and a record number: a larger stored
    // key size leaves a page no room for the two entries a split needs.
    auto keySizeFits = [](const TIndexDescriptor& d) { return d.KeySize <= MaxKeyFieldPart + 4; };
    bool internalPrimary = Header.InternalPrimaryIndex != 0;
    for (int i = 0; i <= Header.IndexCount; ++i) {
        const TIndexDescriptor& d = Header.Descriptors[i];
        if (i == 0) {
            if (!d.Name.empty() || (!internalPrimary && d.Unique == 0)) fail();
        } else {
            std::string u = TrimText(d.Name);
            UpperCaseLocale(0, 0, u);  // a lower-case y with diaeresis (255) starts a name as 159
            if (u.empty() || !IsIdentStart(u[0])) fail();
            for (int k = 1; k <= Header.IndexCount; ++k)
                if (k != i && SameNameText(TrimText(Header.Descriptors[k].Name), u)) fail();
        }
        if (d.FieldCount > MaxIndexFields) fail();
        if (hasGap(d)) fail();
        int keyPart = 0;
        for (uint16_t n : d.FieldNumbers) {
            if (n == 0) break;
            const TFieldDescriptor* field = Owner->FindField(n);
            if (field == nullptr) {
                if (i == 0 && internalPrimary) break;
                fail();
            }
            if (field->FieldType == fldBlob) fail();
            keyPart += KeyPartSize(*field) + 1;
        }
        if (keyPart > MaxKeyFieldPart) fail();
        if (keyPart == 0 && !(i == 0 && internalPrimary)) fail();
        // The stored key size is the field part and, for keys that may repeat, a record number.
        if (keyPart > 0 && d.KeySize != keyPart + (d.Unique == 0 && !(i == 0 && internalPrimary) ? 4 : 0))
            fail();
        if (!keySizeFits(d)) fail();
        if (!pointersValid(d)) fail();
    }
    // The two internal indexes have keys of their own fixed sizes.
    if (Header.Descriptors[SysDeletedIndex].KeySize != SysDeletedKeySize) fail();
    const TIndexDescriptor& text = Header.Descriptors[SysTextIndex];
    if (text.KeySize != SysTextKeySize) fail();
    if (text.FieldCount > MaxIndexFields || hasGap(text)) fail();
    for (uint16_t n : text.FieldNumbers) {
        if (n == 0) break;
        const TFieldDescriptor* field = Owner->FindField(n);
        if (field == nullptr) fail();
        bool isText =
            field->FieldType == fldString || (field->FieldType == fldBlob && field->SubType == fldstMemo);
        if (!isText) fail();
    }
    if (!pointersValid(text)) fail();
}

// ---- Descriptors ----

void TIndexFile::DescriptorCheckFields(const TIndexDescriptor& desc, std::string_view indexName) {
    for (int j = 0; j < std::min<int>(desc.FieldCount, MaxIndexFields); ++j) {
        const TFieldDescriptor* field = Owner->FindField(desc.FieldNumbers[j]);
        if (field != nullptr && field->FieldType == fldBlob)
            RaiseError(DBE_SEARCHCOLREQD, field->Name, indexName);
    }
}

void TIndexFile::SetPrimaryIndexDesc(const TIndexDescriptor& desc) {
    if (Header.Descriptors[0].KeySize != 0) RaiseError(DBE_PRIMARYKEYREDEFINE, {}, "Primary");
    if (desc.FieldCount > MaxIndexFields) RaiseError(DBE_INDEXLIMIT);
    if (desc.FieldCount == 0) {
        SetInternalPrimaryIndex(true);
        Header.HeaderModified = 1;
        return;
    }
    SetInternalPrimaryIndex(false);
    for (int j = 0; j < desc.FieldCount; ++j) {
        const TFieldDescriptor* field = Owner->FindField(desc.FieldNumbers[j]);
        if (field == nullptr) RaiseError(DBE_SEARCHCOLREQD, std::to_string(desc.FieldNumbers[j]), "Primary");
        if (field->FieldType == fldBlob) RaiseError(DBE_SEARCHCOLREQD, field->Name, "Primary");
    }
    TIndexDescriptor& d = Header.Descriptors[0];
    d.Name.clear();
    d.KeySize = desc.KeySize;
    d.Descending = desc.Descending;
    d.CaseInsensitive = desc.CaseInsensitive;
    d.Unique = 1;
    d.NoCounts = desc.NoCounts;
    d.Compression = desc.Compression;
    d.FieldCount = desc.FieldCount;
    d.FieldNumbers = desc.FieldNumbers;
    d.FieldDescending = desc.FieldDescending;
    Header.HeaderModified = 1;
}

void TIndexFile::AddIndexDesc(const TIndexDescriptor& desc) {
    if (Header.IndexCount >= MaxSecondaryIndexes || desc.FieldCount > MaxIndexFields)
        RaiseError(DBE_INDEXLIMIT);
    if (desc.Name.empty()) RaiseError(DBE_INDEXNAMEREQUIRED);
    if (!IsIdentStart(desc.Name[0])) RaiseError(DBE_INVALIDINDEXNAME, {}, desc.Name);
    std::string trimmed = TrimText(desc.Name);
    for (int k = 1; k <= Header.IndexCount; ++k)
        if (SameNameText(TrimText(Header.Descriptors[k].Name), trimmed))
            RaiseError(DBE_INDEXEXISTS, {}, desc.Name);
    DescriptorCheckFields(desc, desc.Name);
    // Temporary descriptors must stay behind the permanent ones, or the header written to disk
    // (which leaves them out) would have a hole and lose the permanent descriptor after it.
    if (!desc.Temporary)
        for (int k = 1; k <= Header.IndexCount; ++k)
            if (Header.Descriptors[k].Temporary) RaiseError(DBE_TABLEOPEN, {}, desc.Name);

    ++Header.IndexCount;
    TIndexDescriptor& d = Header.Descriptors[Header.IndexCount];
    // The slot may keep the free chain of a removed index; a chain of the other file (main or
    // temporary) would hand out page numbers of the wrong file, so it is left behind.
    if (d.Temporary != desc.Temporary) {
        d.FreePage = 0;
        d.DataRootPage = 0;
    }
    d.Name = desc.Name.substr(0, MaxIndexNameLength);
    d.KeySize = desc.KeySize;
    d.Descending = desc.Descending;
    d.CaseInsensitive = desc.CaseInsensitive;
    d.Unique = desc.Unique;
    d.NoCounts = desc.NoCounts;
    d.Compression = desc.Compression;
    d.FieldCount = desc.FieldCount;
    d.FieldNumbers = desc.FieldNumbers;
    d.FieldDescending = desc.FieldDescending;
    d.RootPage = 0;
    d.Temporary = desc.Temporary;
    if (desc.Temporary && !TempFile) CreateTempFile();
    Header.HeaderModified = 1;
}

void TIndexFile::CreateTempFile() {
    auto file = std::make_unique<TFileHandler>();
    file->InMemory = InMemory;
    const TEngineSettings* session = Settings();
    std::string dir = session != nullptr ? session->GetTempDirectory() : std::string();
    file->FileName = MakeTempFileName(dir, ".IDX", InMemory);
    file->Temporary = true;
    file->CreateFile();
    TempFile = std::move(file);
    TempNextPageNo = 1;
}

void TIndexFile::ReplaceIndexDesc(uint8_t index, const TIndexDescriptor& desc) {
    TIndexDescriptor& d = Desc(index);
    d.Name = desc.Name.substr(0, MaxIndexNameLength);
    d.KeySize = desc.KeySize;
    d.Descending = desc.Descending;
    d.CaseInsensitive = desc.CaseInsensitive;
    d.Unique = desc.Unique;
    d.NoCounts = desc.NoCounts;
    d.Compression = desc.Compression;
    d.FieldCount = desc.FieldCount;
    d.FieldDescending = desc.FieldDescending;
    d.FieldNumbers = desc.FieldNumbers;
    d.Temporary = desc.Temporary;
    d.RootPage = 0;
    d.Spare94 = 0;
    d.Reserved.fill(0);
    Header.HeaderModified = 1;
}

void TIndexFile::RenameIndexDesc(uint8_t index, const TIndexDescriptor& desc) {
    TIndexDescriptor& d = Desc(index);
    d.Name = desc.Name.substr(0, MaxIndexNameLength);
    d.FieldNumbers = desc.FieldNumbers;
    Header.HeaderModified = 1;
}

void TIndexFile::RemoveIndexDesc(uint8_t index, bool remove) {
    if (index == 0) SetInternalPrimaryIndex(true);
    if (remove && index != 0 && index <= Header.IndexCount && Header.IndexCount <= MaxSecondaryIndexes) {
        uint8_t last = Header.IndexCount;
        TIndexDescriptor removed = Header.Descriptors[index];
        // Cached pages follow their descriptors: the list of each moved index moves with it.
        for (int k = index; k < last; ++k) {
            Header.Descriptors[k] = Header.Descriptors[k + 1];
            std::swap(Caches[k], Caches[k + 1]);
            for (auto& [number, page] : Caches[k].List) page->IndexNo = static_cast<uint8_t>(k);
        }
        for (auto& [number, page] : Caches[last].List) page->IndexNo = last;
        if (removed.Temporary) {
            // Its pages and free chain live in the temporary file, which the slot's next user
            // may not share; the descriptor must not reach the disk either.
            DropIndexPages(last);
            ClearIndexDesc(removed);
        }
        Header.Descriptors[last] = removed;
        --Header.IndexCount;
    }
    Header.HeaderModified = 1;
}

void TIndexFile::DropTemporaryIndexes() {
    for (int i = std::min<int>(Header.IndexCount, MaxSecondaryIndexes); i >= 0; --i) {
        if (Header.Descriptors[i].Temporary) {
            DropIndexPages(static_cast<uint8_t>(i));
            ClearIndexDesc(Header.Descriptors[i]);
            if (Header.IndexCount > 0) --Header.IndexCount;
        }
    }
    if (TempFile) {
        TempFile->CloseFile();
        if (TempFile->FileExists()) TempFile->DeleteFile();
        TempFile.reset();
        TempNextPageNo = 1;
    }
}

void TIndexFile::ClearIndexDesc(TIndexDescriptor& desc) {
    desc = TIndexDescriptor{};
}

TIndexDescriptor TIndexFile::GetIndexDesc(uint8_t index) const {
    return Desc(index);
}

std::array<uint16_t, MaxIndexFields> TIndexFile::GetIndexFields(uint8_t index) const {
    return Desc(index).FieldNumbers;
}

bool TIndexFile::IndexNameExists(const std::string& name) const {
    for (int i = 0; i <= std::min<int>(Header.IndexCount, SysTextIndex); ++i)
        if (SameNameText(Header.Descriptors[i].Name, name)) return true;
    return false;
}

void TIndexFile::SetInternalPrimaryIndex(bool flag) {
    uint8_t value = flag ? 1 : 0;
    if (Header.InternalPrimaryIndex == value) return;
    Header.InternalPrimaryIndex = value;
    if (flag) ClearIndexDesc(Header.Descriptors[0]);
    Header.HeaderModified = 1;
}

// ---- Accessors ----

void TIndexFile::SetRecordCount(int32_t count) {
    if (Header.RecordCount == count) return;
    Header.RecordCount = count;
    Header.HeaderModified = 1;
}

void TIndexFile::IncRecordCount(int32_t by) {
    Header.RecordCount += by;
    Header.HeaderModified = 1;
}

void TIndexFile::DecRecordCount() {
    --Header.RecordCount;
    Header.HeaderModified = 1;
}

void TIndexFile::SetIndexCount(uint8_t count) {
    if (Header.IndexCount == count) return;
    Header.IndexCount = count;
    Header.HeaderModified = 1;
}

void TIndexFile::SetRootPage(uint8_t index, int32_t page) {
    TIndexDescriptor& d = Desc(index);
    if (d.RootPage == page) return;
    d.RootPage = page;
    Header.HeaderModified = 1;
}

void TIndexFile::SetFreePage(uint8_t index, int32_t page) {
    TIndexDescriptor& d = Desc(index);
    if (d.FreePage == page) return;
    d.FreePage = page;
    Header.HeaderModified = 1;
}

void TIndexFile::SetDataRootPage(uint8_t index, int32_t page) {
    TIndexDescriptor& d = Desc(index);
    if (d.DataRootPage == page) return;
    d.DataRootPage = page;
    Header.HeaderModified = 1;
}

int32_t TIndexFile::GetNextPageNo(uint8_t index) const {
    return IsTemporaryIndex(index) ? TempNextPageNo : Header.NextPageNo;
}

void TIndexFile::SetNextPageNo(uint8_t index, int32_t page) {
    if (IsTemporaryIndex(index)) {
        TempNextPageNo = page;
        return;
    }
    Header.NextPageNo = page;
    MarkHeaderChanged();
}

// ---- Table-wide locks ----

bool TIndexFile::LockForWrite(bool behindReaders) {
    TWantedMark wanted(*this);
    // A write behind readers holds the table's header byte meanwhile: its note says why, so that
    // a process waiting for that byte can say so when it gives up.
    std::optional<TLockWait> note;
    TLockPlace place;
    if (behindReaders && LockPlaceOf(File, WriteLockOffset, place)) note.emplace(place, true);
    // (A wait behind readers is shown through its own hook.)
    std::optional<TShownLockWait> shown;
    for (int attempt = 1;; ++attempt) {
        if (LockFileRange(true, WriteLockOffset, WriteLockLength)) {
            if (behindReaders) ReadersWaitEnded(FileName, attempt);
            return true;
        }
        if (!behindReaders && !shown) shown.emplace(FileName, TLockWaitCause::Lock);
        if (behindReaders ? !ReadersWaitGoesOn(FileName, attempt, LockAttempts)
                          : !shown->GoesOn(attempt < LockAttempts)) {
            if (behindReaders) ReadersWaitEnded(FileName, attempt);
            return false;
        }
        wanted.Waiting();
        // (No ring goes through a wait for readers: nobody notes a range of this file as held.)
        if (note) note->GiveUp(attempt);
        framework::Sleep(LockRetryMs);
    }
}

bool TIndexFile::UnlockForWrite() {
    return LockFileRange(false, WriteLockOffset, WriteLockLength);
}

bool TIndexFile::LockForRead(uint16_t& slot, int attempts) {
    TWantedMark wanted(*this);
    std::optional<TShownLockWait> shown;
    for (int attempt = 1;; ++attempt) {
        auto r = static_cast<uint16_t>(DrawLockByte(65536));
        if (r == 0) r = 1;
        slot = r;
        if (LockFileRange(true, ReadLockBase - r, 1)) return true;
        // A single try is no wait.
        if (attempts <= 1) return false;
        if (!shown) shown.emplace(FileName, TLockWaitCause::Lock);
        if (!shown->GoesOn(attempt < attempts)) return false;
        wanted.Waiting();
        framework::Sleep(LockRetryMs);
    }
}

bool TIndexFile::UnlockForRead(uint16_t slot) {
    return LockFileRange(false, ReadLockBase - slot, 1);
}

// ---- Page allocation ----

void TIndexFile::CheckAppend(int32_t pageNo) const {
    if (pageNo > MaxIndexPageNo ||
        static_cast<int64_t>(pageNo) * IndexPageSize + IndexPageSize > MaxIndexFileSize)
        RaiseError(DBE_TABLEFULL);
}

TPage* TIndexFile::AllocatePage(TIndexCursor& cursor) {
    uint8_t i = cursor.CurrentIndex;
    int32_t free = Desc(i).FreePage;
    int32_t p = free != 0 ? free : GetNextPageNo(i);
    TPage* page = nullptr;
    // A page about to be overwritten needs no check for other processes' changes.
    GetPageOf(i, p, true, nullptr, page);
    if (free != 0) {
        // A free page still in use, or a chain that leaves the file, is a damaged chain.
        if (page->PinCount > 1 || !IsValidPageNumber(page->NextPage, GetNextPageNo(i))) {
            ReleasePage(page);
            RaiseError(DBE_INDEXCORRUPT);
        }
        SetFreePage(i, page->NextPage);
    }
    const TIndexDescriptor& d = Desc(i);
    page->SetIndexSettings(i, d.KeySize, d.Descending, d.Unique, d.NoCounts, d.Compression);
    page->Reset();
    return page;
}

void TIndexFile::FreePage(TIndexCursor& cursor, TPage& page) {
    uint8_t i = cursor.CurrentIndex;
    page.SetNextPage(GetFreePage(i));
    page.IsFree = true;
    page.Dirty = true;
    SetFreePage(i, page.PageNo);
}

// ---- Page cache ----

bool TIndexFile::IsCached(uint8_t index, int32_t pageNo) const {
    return Caches[index].List.count(pageNo) != 0;
}

const TPage* TIndexFile::CachedPage(uint8_t index, int32_t pageNo) const {
    if (index >= IndexDescriptorCount) return nullptr;
    auto at = Caches[index].List.find(pageNo);
    // A compact page's entries are not there to read.
    return at != Caches[index].List.end() && !at->second->IsCompact() ? at->second.get() : nullptr;
}

int64_t TIndexFile::PageMemoryBudget() const {
    const TEngineSettings* session = Settings();
    const int64_t floor = Owner->PageMemoryFloor();
    if (session == nullptr) return std::max<int64_t>(16384, floor);
    // Asked at every fetch once the pages hold more than the floor: the table keeps its shares
    // until a buffer size or a file it weighs changes.
    return std::max(Owner->CacheBudget().IndexPages, floor);
}

int64_t TIndexFile::HeldBackLimit() const {
    return MaxHeldBackBytes + std::max<int64_t>(0, PageMemoryBudget() - Owner->PageMemoryFloor());
}

int64_t TIndexFile::CachedPageBudget() const {
    return PageMemoryBudget();
}

bool TIndexFile::OverPageBudget() const {
    // The budget is never below the floor: pages within it are within the budget, without
    // asking the table for its shares at every fetch.
    return CachedBytes > Owner->PageMemoryFloor() && CachedBytes > CachedPageBudget();
}

uint32_t TIndexFile::CachedPageMemory(const TPage& page) {
    // The page with its table entry (number and owner), room for the entries' vector to grow
    // into, and its number's slot.
    constexpr uint32_t NodeBytes = 2 * sizeof(TPageMap::value_type) + sizeof(int32_t);
    return page.MemoryBytes() + NodeBytes;
}

void TIndexFile::CountPageBytes(TPage* page) {
    uint32_t now = CachedPageMemory(*page);
    CachedBytes += static_cast<int64_t>(now) - page->CountedBytes;
    if (page->CountedInner) InnerPageBytes -= page->CountedBytes;
    page->CountedInner = page->IsInner();
    if (page->CountedInner) InnerPageBytes += now;
    page->CountedBytes = now;
}

void TIndexFile::UncountPageBytes(TPage* page) {
    CachedBytes -= page->CountedBytes;
    if (page->CountedInner) InnerPageBytes -= page->CountedBytes;
    page->CountedBytes = 0;
    page->CountedInner = false;
    page->Reused = false;
}

bool TIndexFile::KeepsInnerPages() const {
    // Inner pages are small (their keys are stored whole, as they are decoded) and every search
    // passes one of each level: leaves go first while the inner pages take at most three
    // quarters of the cached pages' memory.
    return InnerPageBytes * 4 <= CachedPageBudget() * 3;
}

void TIndexFile::KeepWithinBudget() {
    // Pages held back on the way lower the budget of the rest.
    // The index whose least recently used page is the oldest gives one up: the memory goes to
    // the indexes in use, not in equal parts (an index appended to at its end needs few pages,
    // one inserted into all over needs all it can get).
    auto oldestUse = [](const TPageCache& cache) {
        uint64_t oldest = UINT64_MAX;
        if (cache.MruTail != nullptr) oldest = cache.MruTail->UsedAt;
        if (cache.ParkedTail != nullptr) oldest = std::min(oldest, cache.ParkedTail->UsedAt);
        return oldest;
    };
    while (CachedBytes > CachedPageBudget()) {
        int fullest = -1;
        uint64_t fullestUse = 0;
        for (int i = 0; i < IndexDescriptorCount; ++i) {
            if (Caches[i].List.size() <= 2) continue;
            const uint64_t used = oldestUse(Caches[i]);
            if (fullest < 0 || used < fullestUse) {
                fullest = i;
                fullestUse = used;
            }
        }
        if (fullest < 0) return;
        auto index = static_cast<uint8_t>(fullest);
        TPage* victim = FindVictim(Caches[fullest]);
        if (victim == nullptr && !IsTemporaryIndex(index) && HoldsBackWrites() &&
            !Owner->HoldsTransactionLock()) {
            if (TPage* changed = FindUnpinned(Caches[fullest])) {
                HoldBack(index, changed);
                continue;
            }
        }
        if (victim == nullptr) return;
        RemoveFromList(index, victim);
    }
}

TPage* TIndexFile::FindCached(uint8_t index, int32_t pageNo) {
    TPageCache& cache = Caches[index];
    TPage*& recent = cache.RecentSlot(pageNo);
    TPage* found = nullptr;
    if (recent != nullptr && recent->PageNo == pageNo)
        found = recent;
    else if (cache.MruHead != nullptr && cache.MruHead->PageNo == pageNo)
        found = cache.MruHead;
    else if (auto at = cache.List.find(pageNo); at != cache.List.end())
        found = at->second.get();
    if (found != nullptr) {
        recent = found;
        MoveToHead(cache, found);
        found->Reused = true;
    }
    return found;
}

void TIndexFile::Unlink(TPageCache& cache, TPage* page) {
    TPage*& head = page->Parked ? cache.ParkedHead : cache.MruHead;
    TPage*& tail = page->Parked ? cache.ParkedTail : cache.MruTail;
    if (page->MruPrev != nullptr)
        page->MruPrev->MruNext = page->MruNext;
    else if (head == page)
        head = page->MruNext;
    if (page->MruNext != nullptr)
        page->MruNext->MruPrev = page->MruPrev;
    else if (tail == page)
        tail = page->MruPrev;
    page->MruPrev = page->MruNext = nullptr;
    page->Parked = false;
}

void TIndexFile::MoveToHead(TPageCache& cache, TPage* page) {
    if (cache.MruHead == page) return;
    Unlink(cache, page);
    page->MruNext = cache.MruHead;
    if (cache.MruHead != nullptr) cache.MruHead->MruPrev = page;
    cache.MruHead = page;
    if (cache.MruTail == nullptr) cache.MruTail = page;
    page->UsedAt = ++UseClock;
}

void TIndexFile::Park(TPageCache& cache, TPage* page) {
    Unlink(cache, page);
    // Pages are parked mostly oldest first, so the place is found from the newest end in a
    // step or two.
    TPage* newer = nullptr;
    TPage* older = cache.ParkedHead;
    while (older != nullptr && older->UsedAt > page->UsedAt) {
        newer = older;
        older = older->MruNext;
    }
    page->MruPrev = newer;
    page->MruNext = older;
    (newer != nullptr ? newer->MruNext : cache.ParkedHead) = page;
    (older != nullptr ? older->MruPrev : cache.ParkedTail) = page;
    page->Parked = true;
}

void TIndexFile::UnparkAll() {
    for (TPageCache& cache : Caches) {
        if (cache.ParkedHead == nullptr) continue;
        // Both chains run newest first: merged by their times of use, oldest first.
        TPage* a = cache.MruTail;
        TPage* b = cache.ParkedTail;
        TPage* merged = nullptr;  // newest of the merged run so far
        TPage* oldest = nullptr;
        while (a != nullptr || b != nullptr) {
            TPage*& from = (b == nullptr || (a != nullptr && a->UsedAt < b->UsedAt)) ? a : b;
            TPage* p = from;
            from = p->MruPrev;
            p->MruNext = merged;
            if (merged != nullptr)
                merged->MruPrev = p;
            else
                oldest = p;
            p->Parked = false;
            merged = p;
        }
        merged->MruPrev = nullptr;
        cache.MruHead = merged;
        cache.MruTail = oldest;
        cache.ParkedHead = cache.ParkedTail = nullptr;
    }
}

TPage* TIndexFile::FindVictim(TPageCache& cache) {
    const bool held = &cache == &HeldBack;
    const bool keepInner = !held && KeepsInnerPages();
    // The first clean inner page passed over, moved to the head: the search ends there, and
    // gives it up when no clean leaf was found before it. Past their share, the inner pages
    // found again since the last pass get a second chance: the upper levels of a tree, which
    // every search passes, go after the lowest inner pages, which few searches share.
    // A search passes at most MaxInnerPagesPassed of them: a large cache can hold thousands of
    // inner pages, and every page given up would walk past all of them.
    TPage* spared = nullptr;
    int passed = 0;
    for (TPage* p = cache.MruTail; p != nullptr && p != spared;) {
        TPage* newer = p->MruPrev;
        if (p->PinCount == 0) {
            if (!p->Dirty) {
                if (held || !p->CountedInner || !(keepInner || p->Reused)) return p;
                if (!keepInner) p->Reused = false;
                MoveToHead(cache, p);
                if (spared == nullptr) spared = p;
                if (++passed >= MaxInnerPagesPassed) return spared;
            } else if (!held) {
                // Only a flush makes it clean again, and a fetch pins it first: until then no
                // search needs to pass it again.
                Park(cache, p);
            }
        }
        p = newer;
    }
    return spared;
}

TPage* TIndexFile::FindUnpinned(TPageCache& cache) {
    TPage* recent = nullptr;
    for (TPage* p = cache.MruTail; p != nullptr && recent == nullptr; p = p->MruPrev)
        if (p->PinCount == 0) recent = p;
    TPage* parked = cache.ParkedTail;
    if (parked != nullptr && (recent == nullptr || parked->UsedAt < recent->UsedAt)) return parked;
    return recent;
}

void TIndexFile::GiveBackGrowth(uint8_t index) {
    TPageCache& cache = Caches[index];
    const int size = cache.Capacity - cache.Grown;
    bool holdBack = !IsTemporaryIndex(index) && HoldsBackWrites() && !Owner->HoldsTransactionLock();
    while (cache.List.size() > static_cast<size_t>(size)) {
        if (TPage* victim = FindVictim(cache)) {
            RemoveFromList(index, victim);
        } else if (TPage* changed = holdBack ? FindUnpinned(cache) : nullptr) {
            HoldBack(index, changed);
        } else {
            break;
        }
    }
    cache.Capacity = std::max(size, static_cast<int>(cache.List.size()));
    cache.Grown = cache.Capacity - size;
}

TIndexFile::TPageNode TIndexFile::TakeFromList(uint8_t index, TPage* page) {
    TPageCache& cache = Caches[index];
    auto at = cache.List.find(page->PageNo);
    if (at == cache.List.end() || at->second.get() != page) RaiseError(DBE_INDEXCORRUPT);
    TPageNode owned = cache.List.extract(at);
    if (TPage*& recent = cache.RecentSlot(page->PageNo); recent == page) recent = nullptr;
    UncountPageBytes(page);
    Unlink(cache, page);
    UnlistCandidate(page);
    return owned;
}

void TIndexFile::RemoveFromList(uint8_t index, TPage* page) {
    RecycleNode(TakeFromList(index, page));
}

void TIndexFile::RecycleNode(TPageNode node) {
    if (!node) return;
    if (TPage* page = node.mapped().get()) {
        // Pages given up in a batch (the held-back pages written together) come back as the next
        // pages read: kept with their entry arrays, they spare an allocation and its growth each.
        const uint32_t bytes = CachedPageMemory(*page);
        if (SparePageBytes + bytes <= SparePageLimit()) {
            page->MruPrev = page->MruNext = nullptr;
            page->CountedBytes = bytes;
            SparePageBytes += bytes;
            SparePages.push_back(std::move(node));
            return;
        }
    }
    PagePool.Give(node.mapped());
}

int64_t TIndexFile::SparePageLimit() const {
    return std::min(MaxHeldBackBytes, PageMemoryBudget()) / 4;
}

TIndexFile::TPageNode TIndexFile::SpareOrNewNode() {
    if (SparePages.empty()) return TPageMap::MakeNode(PagePool.Take());
    TPageNode node = std::move(SparePages.back());
    SparePages.pop_back();
    TPage* page = node.mapped().get();
    SparePageBytes -= page->CountedBytes;
    page->CountedBytes = 0;
    page->Reset();
    page->ClearPins();
    return node;
}

void TIndexFile::DropSparePages() {
    for (TPageNode& node : SparePages) {
        node.mapped()->CountedBytes = 0;
        PagePool.Give(node.mapped());
    }
    SparePages.clear();
    SparePageBytes = 0;
}

TPage* TIndexFile::ObtainPage(uint8_t index, int32_t pageNo, TPageNode object) {
    TPageCache& cache = Caches[index];
    if (cache.Grown > 0) GiveBackGrowth(index);
    if (cache.List.size() >= static_cast<size_t>(cache.Capacity)) {
        TPage* victim = FindVictim(cache);
        bool heldBack = false;
        if (victim == nullptr && !Owner->HoldsTransactionLock()) {
            bool temporary = IsTemporaryIndex(index);
            if (!temporary && HoldsBackWrites()) {
                if (TPage* changed = FindUnpinned(cache)) {
                    HoldBack(index, changed);
                    heldBack = true;
                }
            } else if (temporary && FlushPages(true)) {
                victim = FindVictim(cache);
            }
            // The main file's changed pages of a shared table wait for the edit's own flush,
            // which writes the records first: written here, in the middle of the edit, a key
            // could reach the file before its record. The cache grows meanwhile and gives the
            // growth back once the pages are written.
        }
        if (victim != nullptr) {
            TPageNode freed = TakeFromList(index, victim);
            if (object) {
                RecycleNode(std::move(freed));
            } else {
                object = std::move(freed);
                object.mapped()->Reset();
            }
        } else if (!heldBack) {
            cache.Capacity += 4;
            cache.Grown += 4;
        }
    }
    if (!object) object = SpareOrNewNode();
    const TIndexDescriptor& d = Desc(index);
    object.key() = pageNo;
    TPage* page = object.mapped().get();
    page->PageNo = pageNo;
    page->SetIndexSettings(index, d.KeySize, d.Descending, d.Unique, d.NoCounts, d.Compression);
    // A page is cached once: a second object for the same number would hide changes of the first.
    if (!cache.List.insert(std::move(object)).inserted) RaiseError(DBE_INDEXCORRUPT);
    MoveToHead(cache, page);
    CountPageBytes(page);
    return page;
}

void TIndexFile::ReadPage(uint8_t index, int32_t pageNo, bool newPage, TPage*& page, bool keepCompact,
                          bool whole) {
    TFileHandler& file = FileOf(index);
    bool temporary = &file != this;
    bool allowShort = Owner->GetFilesWritten() && (temporary || Temporary || Owner->HoldsTransactionLock());
    // The page's place first: making it may write pages given up, which the bytes read (held
    // by the file's known ranges) would not outlast.
    page = ObtainPage(index, pageNo);
    try {
        uint32_t got = 0;
        const uint8_t* bytes = file.ReadTakingBuffer(static_cast<int64_t>(pageNo) * IndexPageSize, ReadBuf,
                                                     IndexPageSize, allowShort, got);
        if (got < IndexPageSize) {
            // A page short at the end of the file reads as zeros past it.
            ReadBuf.resize(IndexPageSize);
            if (bytes != ReadBuf.data()) std::memmove(ReadBuf.data(), bytes, got);
            std::fill(ReadBuf.begin() + got, ReadBuf.end(), uint8_t{0});
            bytes = ReadBuf.data();
        }
        if (newPage || !keepCompact || !page->LoadCompact(bytes, whole)) page->LoadFromBuffer(bytes, newPage);
    } catch (...) {
        RemoveFromList(index, page);
        page = nullptr;
        throw;
    }
}

bool TIndexFile::GetPage(TIndexCursor& cursor, int32_t pageNo, bool newPage, TPage*& page) {
    return GetPageOf(cursor.CurrentIndex, pageNo, newPage, &cursor, page);
}

bool TIndexFile::GetPageOf(uint8_t i, int32_t pageNo, bool newPage, TIndexCursor* asking, TPage*& page,
                           TKeepCompact keep) {
    page = nullptr;
    if (i >= IndexDescriptorCount || pageNo <= 0) RaiseError(DBE_INDEXCORRUPT);
    int32_t next = GetNextPageNo(i);
    if (pageNo == next) {
        CheckAppend(pageNo);
        page = ObtainPage(i, pageNo);
        page->Pin();
        ListCandidate(page);
        SetNextPageNo(i, pageNo + 1);
        return true;
    }
    // A page past the end was never appended: only a damaged pointer leads there.
    if (pageNo > next) RaiseError(DBE_INDEXCORRUPT);
    auto staysCompact = [keep](const TPage* p) {
        return p->IsLeaf() && (keep == TKeepCompact::Leaves || keep == TKeepCompact::WholeLeaves ||
                               (keep == TKeepCompact::PackedLeaves && p->TakesLinksCompact()));
    };
    TPage* found = FindCached(i, pageNo);
    if (found != nullptr && found->IsCompact() && !staysCompact(found)) {
        // Decoded in its place; a failure leaves it cached compact.
        found->Expand();
    }
    if (found == nullptr && !HeldBack.List.empty() && !IsTemporaryIndex(i)) {
        if (TPageNode held = TakeHeldBack(pageNo)) {
            TPage* page = held.mapped().get();
            if (page->IsCompact() && !staysCompact(page)) {
                try {
                    page->Expand();
                } catch (...) {
                    // Still compact and changed: it goes back among the held pages, unwritten.
                    HeldBack.List.insert(std::move(held));
                    HoldCompact(page);
                    throw;
                }
            }
            found = ObtainPage(i, pageNo, std::move(held));
        }
    }
    if (found == nullptr) {
        if (asking != nullptr) {
            const TEngineSettings* session = Settings();
            bool strict = session != nullptr && session->StrictChangeDetection;
            if (!strict && asking->TableChangedByOthers()) return false;
        }
        ReadPage(i, pageNo, newPage, found, keep == TKeepCompact::Leaves || keep == TKeepCompact::WholeLeaves,
                 keep == TKeepCompact::WholeLeaves);
    }
    if (found->PageNo != pageNo) RaiseError(DBE_INDEXCORRUPT);
    found->Pin();
    ListCandidate(found);
    CountPageBytes(found);
    // The page just fetched is pinned: it is never the one given up.
    if (OverPageBudget()) KeepWithinBudget();
    page = found;
    return true;
}

TPage* TIndexFile::FetchPage(uint8_t index, int32_t pageNo) {
    TPage* page = nullptr;
    GetPageOf(index, pageNo, false, nullptr, page);
    return page;
}

TPage* TIndexFile::FetchPageForInsert(uint8_t index, int32_t pageNo) {
    TPage* page = nullptr;
    GetPageOf(index, pageNo, false, nullptr, page, TKeepCompact::Leaves);
    return page;
}

TPage* TIndexFile::FetchPageForLookup(uint8_t index, int32_t pageNo) {
    TPage* page = nullptr;
    GetPageOf(index, pageNo, false, nullptr, page, TKeepCompact::WholeLeaves);
    return page;
}

TPage* TIndexFile::FetchPageForLink(uint8_t index, int32_t pageNo) {
    TPage* page = nullptr;
    GetPageOf(index, pageNo, false, nullptr, page, TKeepCompact::PackedLeaves);
    return page;
}

void TIndexFile::ExpandPage(TPage* page) {
    if (page == nullptr || !page->IsCompact()) return;
    page->Expand();
    RecountPage(page);
}

void TIndexFile::RecountPage(TPage* page) {
    if (page->CountedBytes == 0) return;
    CountPageBytes(page);
    if (OverPageBudget()) KeepWithinBudget();
}

void TIndexFile::ReleasePage(TPage* page) {
    if (page == nullptr) return;
    ENGINE_INVARIANT(page->PinCount > 0, "a page is released only while held");
    page->Unpin();
}

bool TIndexFile::GetRootPage(TIndexCursor& cursor, TPage*& page, bool& changed) {
    page = nullptr;
    changed = false;
    int32_t root = Desc(cursor.CurrentIndex).RootPage;
    if (root == 0) return false;
    bool ok = GetPage(cursor, root, false, page);
    changed = !ok;
    return ok;
}

bool TIndexFile::GetDataRootPage(TIndexCursor& cursor, TPage*& page, bool& changed) {
    page = nullptr;
    changed = false;
    int32_t root = Desc(cursor.CurrentIndex).DataRootPage;
    if (root == 0) return false;
    changed = !GetPage(cursor, root, false, page);
    return true;
}

void TIndexFile::ListCandidate(TPage* page) {
    if (page->CandidateSlot >= 0) return;
    page->CandidateSlot = static_cast<int32_t>(WriteCandidates.size());
    WriteCandidates.push_back(page);
}

void TIndexFile::UnlistCandidate(TPage* page) {
    if (page->CandidateSlot < 0) return;
    size_t slot = static_cast<size_t>(page->CandidateSlot);
    TPage* last = WriteCandidates.back();
    WriteCandidates[slot] = last;
    last->CandidateSlot = static_cast<int32_t>(slot);
    WriteCandidates.pop_back();
    page->CandidateSlot = -1;
}

void TIndexFile::CheckCaches() const {
#if ENGINE_INVARIANTS_ON
    for (size_t i = 0; i < WriteCandidates.size(); ++i)
        ENGINE_INVARIANT(WriteCandidates[i]->CandidateSlot == static_cast<int32_t>(i),
                         "a write candidate knows its slot");
    int64_t counted = 0;
    int64_t inner = 0;
    for (const TPageCache& cache : Caches) {
        size_t chained = 0;
        const TPage* newer = nullptr;
        for (const TPage* p = cache.MruHead; p != nullptr && chained <= cache.List.size(); p = p->MruNext) {
            ENGINE_INVARIANT(p->MruPrev == newer, "the recency chain links both ways");
            newer = p;
            ++chained;
        }
        ENGINE_INVARIANT(cache.MruTail == newer, "the recency chain ends at its tail");
        newer = nullptr;
        for (const TPage* p = cache.ParkedHead; p != nullptr && chained <= cache.List.size();
             p = p->MruNext) {
            ENGINE_INVARIANT(p->MruPrev == newer && p->Parked, "the parked chain links both ways");
            ENGINE_INVARIANT(p->Dirty && p->PinCount == 0, "a parked page is changed and not pinned");
            ENGINE_INVARIANT(newer == nullptr || newer->UsedAt > p->UsedAt, "parked pages run newest first");
            newer = p;
            ++chained;
        }
        ENGINE_INVARIANT(cache.ParkedTail == newer && chained == cache.List.size(),
                         "every cached page stands once on the recency or the parked chain");
        for (const TPage* p : cache.Recent) {
            if (p == nullptr) continue;
            auto at = cache.List.find(p->PageNo);
            ENGINE_INVARIANT(at != cache.List.end() && at->second.get() == p,
                             "a page found lately stands in the cache under its number");
        }
        for (const auto& [number, object] : cache.List) {
            const TPage& page = *object;
            ENGINE_INVARIANT(page.PageNo == number, "a cached page stands under its own number");
            if (page.Dirty || page.PinCount > 0)
                ENGINE_INVARIANT(page.CandidateSlot >= 0, "a dirty or pinned page is a write candidate");
            counted += page.CountedBytes;
            if (page.CountedInner) inner += page.CountedBytes;
        }
    }
    ENGINE_INVARIANT(counted == CachedBytes && inner == InnerPageBytes,
                     "the cache's memory is what its pages were counted at");
#endif
}

template <typename Written>
void TIndexFile::WritePageRuns(TFileHandler& file, const std::vector<TPage*>& pages, Written written) {
    if (file.Journaling()) {
        // The journal's images of all the pages in few reads rather than one read per write.
        std::vector<std::pair<int64_t, uint32_t>> ranges;
        ranges.reserve(pages.size());
        for (TPage* p : pages)
            ranges.emplace_back(static_cast<int64_t>(p->PageNo) * IndexPageSize, IndexPageSize);
        file.KeepBeforeWrites(ranges);
    }
    // A long run goes out in pieces, so that the write buffer stays small whatever the cache holds,
    // and of at most MaxPageRunBytes: the system caches a file's pages in blocks as large as the
    // writes that brought them there (up to megabytes), and each later write of a few bytes into
    // such a block costs in proportion to the block's size. A commit that changes entries of many
    // pages written by an index build writes into a hundred such blocks; four pages a write cost
    // the build no measurable time.
    constexpr size_t MaxRunPages = MaxPageRunBytes / IndexPageSize;
    size_t start = 0;
    while (start < pages.size()) {
        size_t end = start + 1;
        while (end < pages.size() && end - start < MaxRunPages &&
               pages[end]->PageNo == pages[end - 1]->PageNo + 1)
            ++end;
        size_t bytes = (end - start) * IndexPageSize;
        if (WriteBuf.size() < bytes) WriteBuf.resize(bytes);
        for (size_t k = start; k < end; ++k)
            pages[k]->SaveToBuffer(WriteBuf.data() + (k - start) * IndexPageSize);
        try {
            file.WriteAt(static_cast<int64_t>(pages[start]->PageNo) * IndexPageSize, WriteBuf.data(),
                         static_cast<uint32_t>(bytes));
        } catch (...) {
            // Pages that did not reach the file stay changed for a later flush.
            for (size_t k = start; k < pages.size(); ++k) pages[k]->Dirty = true;
            throw;
        }
        Owner->SetFilesWritten();
        for (size_t k = start; k < end; ++k) written(k);
        start = end;
    }
}

bool TIndexFile::HoldsBackWrites() const {
    return IsOpen && !ReadOnly && Owner->IsExclusive() && !Journaling();
}

void TIndexFile::HoldBack(uint8_t index, TPage* page) {
    TPageNode owned = TakeFromList(index, page);
    if (!page->Dirty) {
        RecycleNode(std::move(owned));
        return;
    }
    page->CountedBytes = CachedPageMemory(*page);
    HeldBackMemory += page->CountedBytes;
    if (!HeldBack.List.insert(std::move(owned)).inserted) RaiseError(DBE_INDEXCORRUPT);
    MoveToHead(HeldBack, page);
    CompactHeldBack();
    const int64_t limit = HeldBackLimit();
    if (HeldBackMemory <= limit) return;
    // The least recently held quarter goes to the file: the compact pages, held longest, first.
    std::vector<TPage*> oldest;
    int64_t freed = 0;
    for (TPage* p = HeldBack.ParkedTail; p != nullptr && freed < limit / 4; p = p->MruPrev) {
        oldest.push_back(p);
        freed += p->CountedBytes;
    }
    for (TPage* p = HeldBack.MruTail; p != nullptr && freed < limit / 4; p = p->MruPrev) {
        oldest.push_back(p);
        freed += p->CountedBytes;
    }
    WriteHeldBack(&oldest);
}

void TIndexFile::CompactHeldBack() {
    while (HeldBack.MruTail != nullptr) {
        TPage* page = HeldBack.MruTail;
        // A page whose entries take no more than its stored form stays as it is. Packed before
        // it leaves its chain: a failure leaves it held, decoded and counted as it was.
        page->Compact();
        Unlink(HeldBack, page);
        HeldBackMemory -= page->CountedBytes;
        HoldCompact(page);
    }
}

void TIndexFile::HoldCompact(TPage* page) {
    // Counted from now on with the compact pages.
    page->CountedBytes = CachedPageMemory(*page);
    HeldBackMemory += page->CountedBytes;
    CompactHeldMemory += page->CountedBytes;
    // Newest first: it was held after every page made compact before it.
    page->Parked = true;
    page->MruPrev = nullptr;
    page->MruNext = HeldBack.ParkedHead;
    if (HeldBack.ParkedHead != nullptr) HeldBack.ParkedHead->MruPrev = page;
    HeldBack.ParkedHead = page;
    if (HeldBack.ParkedTail == nullptr) HeldBack.ParkedTail = page;
}

TIndexFile::TPageNode TIndexFile::TakeHeldBack(int32_t pageNo) {
    auto at = HeldBack.List.find(pageNo);
    if (at == HeldBack.List.end()) return {};
    TPageNode node = HeldBack.List.extract(at);
    TPage* page = node.mapped().get();
    if (page->Parked) CompactHeldMemory -= page->CountedBytes;
    Unlink(HeldBack, page);
    HeldBackMemory -= page->CountedBytes;
    page->CountedBytes = 0;
    return node;
}

bool TIndexFile::WriteHeldBack(const std::vector<TPage*>* only) {
    if (HeldBack.List.empty()) return false;
    std::vector<TPage*>& pages = DuePages;
    if (only != nullptr) {
        pages = *only;
    } else {
        pages.clear();
        for (const auto& [pageNo, page] : HeldBack.List) pages.push_back(page.get());
    }
    std::sort(pages.begin(), pages.end(), [](TPage* a, TPage* b) { return a->PageNo < b->PageNo; });
    WritePageRuns(*this, pages, [&](size_t k) { RecycleNode(TakeHeldBack(pages[k]->PageNo)); });
    return true;
}

void TIndexFile::DropHeldBack() {
    while (HeldBack.MruTail != nullptr) TakeHeldBack(HeldBack.MruTail->PageNo);
    while (HeldBack.ParkedTail != nullptr) TakeHeldBack(HeldBack.ParkedTail->PageNo);
}

bool TIndexFile::FlushPages(bool temporary) {
    if (Header.IndexCount > SysTextIndex) return false;
    CheckCaches();
    // Pages of the user indexes whose Temporary flag matches, and, for the main file, of the two
    // system indexes; for the main file also the pages held back, each written once.
    std::vector<TPage*>& pages = DuePages;
    pages.clear();
    for (TPage* p : WriteCandidates)
        if (p->Dirty && p->PinCount == 0 && IsTemporaryIndex(p->IndexNo) == temporary) pages.push_back(p);
    if (!temporary)
        for (const auto& [pageNo, page] : HeldBack.List) pages.push_back(page.get());
    if (pages.empty()) {
        ForgetCleanCandidates();
        return false;
    }
    TFileHandler* file = this;
    if (temporary) {
        if (!TempFile) RaiseError(DBE_INDEXCORRUPT);
        file = TempFile.get();
    }
    std::sort(pages.begin(), pages.end(), [](TPage* a, TPage* b) { return a->PageNo < b->PageNo; });
    // Written pages are clean again: the search for a page to give up must see them.
    struct TUnparkAfterWrite {
        TIndexFile& File;
        ~TUnparkAfterWrite() { File.UnparkAll(); }
    } unpark{*this};
    auto written = [&](std::vector<TPage*>& run) {
        WritePageRuns(*file, run, [&](size_t k) {
            if (!temporary && run[k]->CandidateSlot < 0) RecycleNode(TakeHeldBack(run[k]->PageNo));
        });
    };
    // An exclusive table writes its index without a journal: pages past the file's stored end
    // go first, then the header that takes them in, and only then the pages the stored tree
    // already has, which may point at them. A process killed on the way leaves an index whose
    // every page pointer lies within it.
    const bool fresh =
        !temporary && Exclusive && StoredNextPageNo > 1 && pages.back()->PageNo >= StoredNextPageNo;
    if (fresh && pages.front()->PageNo < StoredNextPageNo) {
        auto split = std::partition_point(pages.begin(), pages.end(),
                                          [&](const TPage* p) { return p->PageNo < StoredNextPageNo; });
        std::vector<TPage*> older(pages.begin(), split), newer(split, pages.end());
        written(newer);
        WriteHeader(true);
        written(older);
    } else {
        written(pages);
    }
    ForgetCleanCandidates();
    return true;
}

void TIndexFile::ForgetCleanCandidates() {
    // Only pages still dirty or held can need a later flush.
    for (size_t i = 0; i < WriteCandidates.size();) {
        TPage* p = WriteCandidates[i];
        if (p->Dirty || p->PinCount > 0)
            ++i;
        else
            UnlistCandidate(p);
    }
}

void TIndexFile::CheckCacheIsStored() {
#if ENGINE_INVARIANTS_ON
    if (!IsOpen || InMemory || Owner->IsExclusive() || Header.HeaderModified != 0 ||
        Header.IndexCount > SysTextIndex)
        return;
    std::vector<uint8_t> stored(IndexHeaderSize);
    ReadStoredAt(0, stored.data(), IndexHeaderSize);
    Unscramble(stored.data());
    const TIndexHeader onDisk = DecodeIndexHeader(stored.data());
    ENGINE_INVARIANT(onDisk.ChangeCount == Header.ChangeCount && onDisk.NextPageNo == Header.NextPageNo &&
                         onDisk.RecordCount == Header.RecordCount,
                     "the index header in memory is the stored one");
    for (int i = 0; i < IndexDescriptorCount; ++i) {
        if (IsTemporaryIndex(static_cast<uint8_t>(i))) continue;
        const TIndexDescriptor& a = Header.Descriptors[i];
        const TIndexDescriptor& b = onDisk.Descriptors[i];
        ENGINE_INVARIANT(
            a.RootPage == b.RootPage && a.FreePage == b.FreePage && a.DataRootPage == b.DataRootPage,
            "an index's root and free chain in memory are the stored ones");
    }
    const int64_t fileEnd = GetFileSize();
    std::vector<uint8_t> cachedBytes(IndexPageSize), fileBytes(IndexPageSize);
    constexpr int MaxPagesChecked = 128;
    std::unique_ptr<TPage> cached = PagePool.Take(), file = PagePool.Take();
    auto same = [&](const TPage& a, const TPage& b) {
        if (a.PageType != b.PageType || a.EntryCount != b.EntryCount || a.PrevPage != b.PrevPage ||
            a.NextPage != b.NextPage)
            return false;
        for (int pos = 1; pos <= a.EntryCount; ++pos) {
            if (a.GetValue(pos) != b.GetValue(pos) ||
                std::memcmp(a.EntryKey(pos), b.EntryKey(pos), a.KeySize) != 0)
                return false;
            if (a.IsInner() && a.HasCounts() && a.GetSubtreeCount(pos) != b.GetSubtreeCount(pos))
                return false;
        }
        return true;
    };
    for (int i = 0; i < IndexDescriptorCount; ++i) {
        const auto index = static_cast<uint8_t>(i);
        if (IsTemporaryIndex(index)) continue;
        const TIndexDescriptor& d = Header.Descriptors[i];
        // The pages used last, a bounded number of them: the check runs at every writer's start.
        int checked = 0;
        for (TPage* page = Caches[i].MruHead; page != nullptr && checked < MaxPagesChecked;
             page = page->MruNext) {
            const int32_t pageNo = page->PageNo;
            if (page->Dirty || page->IsFree || pageNo >= StoredNextPageNo) continue;
            ++checked;
            const int64_t at = static_cast<int64_t>(pageNo) * IndexPageSize;
            if (at + IndexPageSize > fileEnd) continue;
            page->SaveToBuffer(cachedBytes.data());
            ReadStoredAt(at, fileBytes.data(), IndexPageSize);
            bool equal = false;
            try {
                for (TPage* p : {cached.get(), file.get()}) {
                    p->Reset();
                    p->PageNo = pageNo;
                    p->SetIndexSettings(index, d.KeySize, d.Descending, d.Unique, d.NoCounts, d.Compression);
                }
                cached->LoadFromBuffer(cachedBytes.data(), false);
                file->LoadFromBuffer(fileBytes.data(), false);
                equal = same(*cached, *file);
            } catch (const EDbEngineError&) {
                equal = false;
            }
            if (!equal)
                std::fprintf(stderr, "index %d page %d: cached %d entries, stored %d entries\n", i, pageNo,
                             cached->EntryCount, file->EntryCount);
            ENGINE_INVARIANT(equal, "a clean cached index page is the stored page");
        }
    }
    PagePool.Give(cached);
    PagePool.Give(file);
#endif
}

void TIndexFile::DropIndexPages(uint8_t index) {
    TPageCache& cache = Caches[index];
    // Every page the cache's lists and recent slots name is one of its list's: an empty list
    // leaves nothing to let go.
    if (cache.List.empty()) return;
    for (auto& [number, page] : cache.List) {
        UncountPageBytes(page.get());
        page->MruPrev = page->MruNext = nullptr;
        page->Parked = false;
        UnlistCandidate(page.get());
        PagePool.Give(page);
    }
    cache.List.clear();
    cache.Recent.fill(nullptr);
    cache.MruHead = cache.MruTail = nullptr;
    cache.ParkedHead = cache.ParkedTail = nullptr;
}

bool TIndexFile::HasPinnedPages() const {
    for (const TPageCache& cache : Caches)
        for (const auto& [number, page] : cache.List)
            if (page->PinCount > 0) return true;
    return false;
}

void TIndexFile::DropPages(bool temporary) {
    if (Header.IndexCount > SysTextIndex) return;
    for (int i = 0; i <= MaxSecondaryIndexes; ++i)
        if ((Header.Descriptors[i].Temporary != 0) == temporary) DropIndexPages(static_cast<uint8_t>(i));
    if (!temporary) {
        DropIndexPages(SysDeletedIndex);
        DropIndexPages(SysTextIndex);
        // A held-back page is a change not written yet, like a changed cached one: both go.
        DropHeldBack();
        DropSparePages();
    }
}

void TIndexFile::TrimCache() {
    DropSparePages();
    if (Header.IndexCount > SysTextIndex) return;
    int n = DefaultCacheCapacity();
    for (int i = 0; i < IndexDescriptorCount; ++i) {
        TPageCache& cache = Caches[i];
        bool temporary = IsTemporaryIndex(static_cast<uint8_t>(i));
        while (cache.List.size() > static_cast<size_t>(n)) {
            TPage* victim = FindVictim(cache);
            if (victim == nullptr) {
                FlushPages(temporary);
                victim = FindVictim(cache);
            }
            if (victim == nullptr) break;
            RemoveFromList(static_cast<uint8_t>(i), victim);
        }
        cache.Capacity = std::max(static_cast<int>(cache.List.size()), n);
        cache.Grown = cache.Capacity - n;
    }
}

}  // namespace dbengine
