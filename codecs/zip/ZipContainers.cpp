/*
 * Holds object lists, buffered streams and small path and number routines for the ZIP code. A list
 * keeps raw pointers in a vector whose size is the capacity, while a separate count says how many
 * slots are in use; the sorted variant redirects insertion through a binary search. Saving and
 * loading look up each item's class in a shared registry, so a class must be registered before a
 * list holding it is streamed. The buffered stream uses one buffer for either reading or writing,
 * and a state value tells which; switching direction first brings the stream beneath back in step.
 */
#include "codecs/zip/ZipContainers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "framework/core/Filer.h"
#include "framework/core/SysUtils.h"
#include "platform/Files.h"
#include "platform/LittleEndian.h"
#include "platform/Paths.h"
#include "platform/Volume.h"

namespace codecs {

namespace {
// Built on first use, so classes can be registered from static initialisers in any order.
std::map<std::string, TClassRegistration>& Registry() {
    static std::map<std::string, TClassRegistration> registry;
    return registry;
}
// Largest capacity a list accepts.
constexpr int kMaxCapacity = 536870910;
}  // namespace

void RegisterListClass(const std::string& className, TClassRegistration registration) {
    // emplace keeps an existing entry, so the first registration of a name stays.
    Registry().emplace(className, std::move(registration));
}

// ---- object list --------------------------------------------------------------------------------

TObjectList::~TObjectList() {
    // Inside this destructor the virtual call reaches TObjectList's own FreeItem, not an override
    // in a derived class.
    if (OwnsObjects)
        for (int i = 0; i < FCount; ++i) FreeItem(FItems[size_t(i)]);
}

void TObjectList::Error(int index) const {
    throw framework::EListError(framework::Format("List index out of bounds (%d)", {index}));
}

framework::TObject* TObjectList::Get(int index) const {
    if (index < 0 || index >= FCount) Error(index);
    return FItems[size_t(index)];
}

void TObjectList::Grow() {
    int capacity = Capacity();
    // From empty the capacity runs 4, 8, 16, 32, 48 and then on in steps of 16.
    int delta = capacity > 8 ? 16 : capacity > 4 ? 8 : 4;
    SetCapacity(capacity + delta);
}

void TObjectList::SetCapacity(int n) {
    if (n < FCount || n > kMaxCapacity) Error(n);
    // The vector's size is the capacity, so slots from FCount upwards exist but hold no list item.
    // Shrinking below FCount is refused above, since it would drop items.
    FItems.resize(size_t(n), nullptr);
}

void TObjectList::SetCount(int n) {
    if (n < 0 || n > kMaxCapacity) Error(n);
    if (n > Capacity()) SetCapacity(n);
    // Slots above the count may still hold pointers from before an earlier shrink, so they are
    // cleared before they become visible again. Lowering the count frees nothing.
    for (int i = FCount; i < n; ++i) FItems[size_t(i)] = nullptr;
    FCount = n;
}

// Frees the items whatever OwnsObjects says, then empties the list.
void TObjectList::FreeAll() {
    for (int i = 0; i < FCount; ++i) FreeItem(FItems[size_t(i)]);
    Clear();
}

void TObjectList::Put(int index, framework::TObject* item) {
    if (index < 0 || index >= FCount) Error(index);
    // The item that stood here is overwritten, not freed.
    FItems[size_t(index)] = item;
}

void TObjectList::FreeItem(framework::TObject* item) {
    delete item;
}

int TObjectList::Add(framework::TObject* item) {
    if (FCount == Capacity()) Grow();
    FItems[size_t(FCount)] = item;
    return FCount++;
}

void TObjectList::Clear() {
    FItems.clear();
    FCount = 0;
}

int TObjectList::IndexOf(framework::TObject* item) const {
    for (int i = 0; i < FCount; ++i)
        if (FItems[size_t(i)] == item) return i;
    return -1;
}

void TObjectList::Insert(int index, framework::TObject* item) {
    if (index < 0 || index > FCount) Error(index);
    if (FCount == Capacity()) Grow();
    // Needs one free slot past the last item, which the growth check ensures. Inserting at 1 in a
    // list of three moves items 1 and 2 to 2 and 3; going backwards keeps the overlapping ranges
    // intact.
    std::move_backward(FItems.begin() + index, FItems.begin() + FCount, FItems.begin() + FCount + 1);
    FItems[size_t(index)] = item;
    ++FCount;
}

framework::TObject* TObjectList::First() const {
    return FCount > 0 ? FItems[0] : nullptr;
}
framework::TObject* TObjectList::Last() const {
    return FCount > 0 ? FItems[size_t(FCount - 1)] : nullptr;
}

framework::TObject* TObjectList::Neighbour(framework::TObject* item, int direction) const {
    // A null item starts a walk: from the last item going back, from the first going forward. A
    // direction of 0 counts as forward.
    if (!item) return direction < 0 ? Last() : First();
    int i = IndexOf(item);
    if (i < 0)
        throw framework::EListError(framework::Format("tObject %s not in item list", {item->ClassName()}));
    int j = direction < 0 ? i - 1 : i + 1;
    return j >= 0 && j < FCount ? FItems[size_t(j)] : nullptr;
}

// Layout: one byte for ownership, a four-byte little-endian count, then for each item a length
// byte, the class name and whatever its registered Save writes. A null item or an unregistered
// class raises an exception after the earlier parts are already in the stream.
void TObjectList::SaveItems(framework::TStream* stream) {
    uint8_t owns = OwnsObjects ? 1 : 0;
    stream->WriteBuffer(&owns, 1);
    int32_t count = FCount;
    uint8_t c[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
    stream->WriteBuffer(c, 4);
    for (int i = 0; i < FCount; ++i) {
        framework::TObject* item = FItems[size_t(i)];
        if (!item) throw EClassNotFound("Nil Source Class!");
        std::string name = item->ClassName();
        auto it = Registry().find(name);
        if (it == Registry().end())
            throw EClassNotFound(framework::Format("Source Class <%s> not registered", {name}));
        name = name.substr(0, 63);
        uint8_t len = static_cast<uint8_t>(name.size());
        stream->WriteBuffer(&len, 1);
        stream->WriteBuffer(name.data(), len);
        it->second.Save(item, stream);
    }
}

// Reads what SaveItems writes. The ownership flag is replaced by the stored one, while items
// already in the list stay and the loaded ones are added to them.
void TObjectList::LoadItems(framework::TStream* stream) {
    uint8_t owns = 0;
    stream->ReadBuffer(&owns, 1);
    OwnsObjects = owns != 0;
    uint8_t c[4];
    stream->ReadBuffer(c, 4);
    int32_t count = platform::GetInt32(c);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t len = 0;
        stream->ReadBuffer(&len, 1);
        std::string name(len, '\0');
        stream->ReadBuffer(name.data(), len);
        auto it = Registry().find(name);
        if (it == Registry().end())
            throw EClassNotFound(framework::Format("Class <%s> not registered", {name}));
        // Held by a unique_ptr until Load returns, so an exception while reading the item's data
        // does not leak it.
        std::unique_ptr<framework::TObject> item(it->second.Create());
        it->second.Load(item.get(), stream);
        // Add is virtual, so a sorted list files each loaded item by its key.
        Add(item.release());
    }
}

void TObjectList::DefineProperties(framework::TFiler* Filer) {
    framework::TPersistent::DefineProperties(Filer);
    // The callbacks go through the virtual stream methods, so a sorted list's property also
    // carries its duplicates byte.
    Filer->DefineBinaryProperty(
        kObjectContainer, [this](framework::TStream* stream) { LoadFromStream(stream); },
        [this](framework::TStream* stream) { SaveToStream(stream); }, WritesObjectContainer());
}

void TObjectList::LoadFromStream(framework::TStream* stream) {
    LoadItems(stream);
}
void TObjectList::SaveToStream(framework::TStream* stream) {
    SaveItems(stream);
}

// ---- sorted list --------------------------------------------------------------------------------

bool TSortedObjectList::Find(const void* key, int& index) const {
    int lo = 0, hi = FCount - 1;
    bool found = false;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = Compare(KeyOf(FItems[size_t(mid)]), key);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                // Setting lo to mid with hi already at mid - 1 ends the loop at this match. With
                // dupAccept the search goes on to the left instead: in 10, 20, 20, 30 a search for
                // 20 ends at index 1.
                if (Duplicates != dupAccept) lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

void TSortedObjectList::Put(int, framework::TObject*) {
    // Storing at a chosen index could break the order that Find relies on.
    throw framework::EListError("Cannot <Put> an Object in a sorted list!");
}

int TSortedObjectList::Add(framework::TObject* item) {
    Insert(0, item);
    return 0;
}

int TSortedObjectList::IndexOf(framework::TObject* item) const {
    int index;
    return Find(KeyOf(item), index) ? index : -1;
}

void TSortedObjectList::Insert(int, framework::TObject* item) {
    int index;
    if (Find(KeyOf(item), index)) {
        if (Duplicates == dupIgnore) return;
        if (Duplicates == dupError) throw framework::EListError("Duplicate Object index");
    }
    // Calls the base version by name, as a virtual call would come straight back here. Find has
    // left the insertion point in index even when nothing matched.
    TObjectList::Insert(index, item);
}

void TSortedObjectList::LoadFromStream(framework::TStream* stream) {
    // Must come before the items, because adding each one already consults Duplicates.
    stream->ReadBuffer(&Duplicates, 1);
    LoadItems(stream);
}

void TSortedObjectList::SaveToStream(framework::TStream* stream) {
    stream->WriteBuffer(&Duplicates, 1);
    SaveItems(stream);
}

// ---- buffered stream ----------------------------------------------------------------------------

TS_BufferStream::TS_BufferStream(framework::TStream* stream, int32_t bufferSize)
    : FStream(stream), FBuffer(size_t(std::max(bufferSize, 1))) {}

TS_BufferStream::~TS_BufferStream() {
    // Bytes still waiting are written here, so the stream beneath must outlive this object unless
    // the state was reset first.
    if (FState == 2) FlushBuffer();
}

// Replaces the buffer's contents, so unread bytes must have been used or given back before. An end
// of data or a failed read leaves the stream idle and returns false; the hooks run in either case.
bool TS_BufferStream::FillBuffer() {
    int32_t n = FStream->Read(FBuffer.data(), static_cast<int32_t>(FBuffer.size()));
    FCurrent = 0;
    FEnd = std::max(n, 0);
    FState = FEnd > 0 ? 1 : 0;
    DoFillBuffer();
    if (OnFillBuffer) OnFillBuffer();
    return FEnd > 0;
}

// Returns true only if the stream beneath took every byte. The positions are reset and the hooks
// run either way.
bool TS_BufferStream::FlushBuffer() {
    int32_t n = FCurrent;
    int32_t written = n > 0 ? FStream->Write(FBuffer.data(), n) : 0;
    FCurrent = FEnd = 0;
    FState = 0;
    DoFlushBuffer();
    if (OnFlushBuffer) OnFlushBuffer();
    return written == n;
}

int32_t TS_BufferStream::Read(void* Buffer, int32_t Count) {
    // The buffer serves one direction at a time, so pending writes go out before it is filled for
    // reading.
    if (FState == 2) FlushBuffer();
    auto* p = static_cast<uint8_t*>(Buffer);
    int32_t done = 0;
    while (done < Count) {
        if (FState != 1 || FCurrent >= FEnd) {
            if (!FillBuffer()) break;
        }
        int32_t n = std::min(Count - done, FEnd - FCurrent);
        std::memcpy(p + done, FBuffer.data() + FCurrent, size_t(n));
        FCurrent += n;
        done += n;
    }
    return done;
}

int32_t TS_BufferStream::ReadDirect(void* Buffer, int32_t Count) {
    if (FState == 2 && !FlushBuffer()) return 0;
    if (FState == 1) {
        // The stream beneath stands after the read-ahead. With 100 bytes buffered and 30 used, it
        // is moved back 70.
        FStream->Seek(-(FEnd - FCurrent), framework::soFromCurrent);
        FCurrent = FEnd = 0;
        FState = 0;
    }
    auto* p = static_cast<uint8_t*>(Buffer);
    int32_t done = 0;
    // The stream beneath may deliver less than asked, so reading goes on until the count is met or
    // nothing more comes.
    while (done < Count) {
        const int32_t n = FStream->Read(p + done, Count - done);
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int32_t TS_BufferStream::Write(const void* Buffer, int32_t Count) {
    if (FState == 1) {
        // Read-ahead is dropped: the write goes where the reader stands.
        FStream->Seek(-(FEnd - FCurrent), framework::soFromCurrent);
        FCurrent = FEnd = 0;
        FState = 0;
    }
    const auto* p = static_cast<const uint8_t*>(Buffer);
    int32_t done = 0;
    while (done < Count) {
        int32_t n = std::min(Count - done, static_cast<int32_t>(FBuffer.size()) - FCurrent);
        std::memcpy(FBuffer.data() + FCurrent, p + done, size_t(n));
        FCurrent += n;
        done += n;
        FState = 2;
        // A full buffer is flushed at once, so FCurrent is back at 0 and the next pass has room to
        // copy.
        if (FCurrent == static_cast<int32_t>(FBuffer.size()) && !FlushBuffer()) break;
    }
    // A write that ended exactly on a flush leaves nothing pending, so the state returns to idle.
    FState = FCurrent > 0 ? 2 : 0;
    FWritten = true;
    return done;
}

int64_t TS_BufferStream::Seek(int64_t Offset, framework::TSeekOrigin Origin) {
    int64_t under = FStream->Seek(0, framework::soFromCurrent);
    // While reading, the stream beneath is ahead by the unread bytes; while writing, it is behind
    // by the unflushed ones. At 100 beneath with 70 unread, the caller stands at 30; at 100 with
    // 20 unflushed, at 120.
    int64_t logical = FState == 1 ? under - (FEnd - FCurrent) : FState == 2 ? under + FCurrent : under;
    int64_t target;
    switch (Origin) {
        case framework::soFromBeginning:
            target = Offset;
            break;
        case framework::soFromCurrent:
            target = logical + Offset;
            break;
        case framework::soFromEnd:
            // Unflushed bytes may reach past the stored size, hence the maximum. The sign of the
            // offset is ignored: 10 and -10 both mean ten bytes before the end.
            target = std::max(FStream->Size(), logical) - std::llabs(Offset);
            break;
        default:
            throw framework::EStreamError(
                framework::Format("Invalid seek origin (%d)", {static_cast<int>(Origin)}));
    }
    if (target == logical) return logical;
    // A position inside the bytes read ahead is reached in the buffer: reading a record's fields
    // again, or stepping over a few bytes, costs no read of the stream beneath.
    if (FState == 1 && target >= logical - FCurrent && target <= logical + (FEnd - FCurrent)) {
        // With 100 bytes read from position 0 and 30 used, positions 0 to 100 are reachable; a
        // seek to 50 only moves FCurrent from 30 to 50.
        FCurrent += static_cast<int32_t>(target - logical);
        return target;
    }
    // Pending bytes belong at the old position, so they must be written before the stream beneath
    // moves.
    if (FState == 2 && !FlushBuffer()) throw framework::EStreamError("\nSeek error");
    FCurrent = FEnd = 0;
    FState = 0;
    return FStream->Seek(target, framework::soFromBeginning);
}

int64_t TS_BufferStream::Size() {
    // Asked of the stream beneath, so that the buffer stays as it is; bytes written and not yet
    // flushed count.
    const int64_t under = FStream->Seek(0, framework::soFromCurrent);
    const int64_t size = FStream->Size();
    return FState == 2 ? std::max(size, under + FCurrent) : size;
}

void TS_BufferStream::PutBack(uint8_t byte) {
    // Only a buffer in the reading state can take a byte back. A fill that brought nothing leaves
    // the stream idle, so this is refused after a read that ran into the end.
    if (FState != 1 || FCurrent == 0) throw framework::EStreamError("Putback overflow");
    FBuffer[size_t(--FCurrent)] = byte;
}

TLFNFileStream::TLFNFileStream(const std::string& fileName, int32_t bufferSize, bool flushToDisk,
                               uint16_t mode)
    : TS_BufferStream(nullptr, bufferSize) {
    // The base is constructed before the FFile member, so it starts with a null stream and
    // receives the real one here.
    FFile = std::make_unique<framework::TFileStream>(fileName, mode);
    FStream = FFile.get();
    // The low two bits of the mode hold the access; zero there means read only.
    bool writable = mode == framework::fmCreate || (mode & 3) != 0;
    FlushToDisk = writable && flushToDisk;
}

TLFNFileStream::~TLFNFileStream() {
    // Flushed here because FFile is destroyed before the base destructor runs. The idle state then
    // keeps the base from touching the closed file.
    if (FState == 2) FlushBuffer();
    FState = 0;
    // The system is asked to write to disk only after the buffer has gone out, and only if
    // something was written.
    if (FlushToDisk && FWritten) platform::FlushFileBuffers(static_cast<platform::HANDLE>(FFile->Handle()));
}

// ---- small routines -----------------------------------------------------------------------------

int32_t Percentage(int32_t total, int32_t part) {
    if (total <= 0) return 0;
    // Rounded to the nearest whole number and capped: 2 of 3 gives 67, 5 of 4 gives 100. Widening
    // to double first keeps the product from overflowing.
    return static_cast<int32_t>(std::min<int64_t>(100, std::llround(double(part) * 100.0 / total)));
}

int64_t Percentage64(int64_t total, int64_t part) {
    if (total <= 0) return 0;
    return std::min<int64_t>(100, std::llround(double(part) * 100.0 / double(total)));
}

void SlashesToBackslashes(std::string& text) {
    for (char& c : text)
        if (c == '/') c = '\\';
}

std::string LeftStr(const std::string& text, int n) {
    return text.substr(0, size_t(std::max(n, 0)));
}

std::string RightStr(const std::string& text, int n) {
    if (n >= static_cast<int>(text.size())) return text;
    // A negative n counts as 0 and gives an empty string.
    return text.substr(text.size() - size_t(std::max(n, 0)));
}

bool DirExists(const std::string& name) {
    uint32_t a = platform::GetFileAttributes(name);
    // The failure value is ruled out first, as its bits would otherwise be read as attributes.
    return a != platform::INVALID_FILE_ATTRIBUTES && (a & platform::FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExistsCheck(const std::string& name) {
    uint32_t a = platform::GetFileAttributes(name);
    return a != platform::INVALID_FILE_ATTRIBUTES && !(a & platform::FILE_ATTRIBUTE_DIRECTORY);
}

bool ForceDirs(const std::string& path) {
    std::string p = path;
    while (p.size() > 3 && p.back() == '\\') p.pop_back();
    if (p.empty() || DirExists(p)) return true;
    size_t slash = p.find_last_of('\\');
    if (slash != std::string::npos && slash > 0 && p[slash - 1] != ':' && !ForceDirs(p.substr(0, slash)))
        return false;
    // The second check accepts a folder that came into being after the first one.
    return platform::CreateDirectory(p) || DirExists(p);
}

std::string CurrentDir() {
    return platform::GetCurrentDirectory();
}

std::string VolumeLabelOf(const std::string& root) {
    std::string label;
    if (!platform::GetVolumeInformation(root, &label, nullptr, nullptr, nullptr, nullptr)) return {};
    // At most 13 bytes of the label are kept; a failed query gives an empty string.
    return label.substr(0, 13);
}

}  // namespace codecs
