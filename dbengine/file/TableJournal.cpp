#include "dbengine/file/TableJournal.h"

#include <pthread.h>

#include <atomic>

#include <zlib.h>

#include "dbengine/file/FileHandler.h"
#include "dbengine/file/LockWaits.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "dbengine/util/Coding.h"
#include "dbengine/util/Crc32.h"
#include "dbengine/util/EngineError.h"
#include "framework/core/Seams.h"
#include "platform/CodePage.h"
#include "platform/Process.h"

namespace dbengine {

namespace {

// The signature's last byte tells how the file was written: into an empty file (JournalNew), or
// from its start over a spent journal the file still holds (JournalOver). Past the last entry of
// the latter lie whatever the spent one left, and an entry that a kill cut short may be followed
// by those bytes rather than by the file's end: the first entry whose checksums fail ends it, as
// the file's end does.
constexpr uint8_t JournalSignature[7] = {'K', 'V', 'J', 'R', 'N', 'L', 0x1A};
constexpr uint8_t JournalNew = 0x01, JournalOver = 0x02;
constexpr size_t JournalEntryHeaderSize = 12;
constexpr size_t JournalEntryTrailerSize = 4;
constexpr size_t MaxJournalName = 1024;
// The farthest offset and length a journal names in a file.
constexpr int64_t MaxJournalOffset = int64_t{1} << 40;

enum TJournalEntryType : uint8_t {
    etHeader = 1,
    etState = 2,
    etSize = 4,
    etMove = 5,
    etRestore = 6,
    etDropOnFailure = 7,
    etDropOnSuccess = 8,
    etMark = 9,
    // A patch of an older layout, without the checksums of the bytes it replaces: read as damage.
    etUncheckedPatch = 3,
    etCheckedPatch = 10,
    etAppended = 11,
};

uint32_t JournalSaltSum(uint32_t salt) {
    uint8_t s[4];
    PutInt32(s, static_cast<int32_t>(salt));
    return Crc32(0, s, 4);
}

uint32_t JournalChecksum(uint32_t salt, const uint8_t* first, size_t firstCount, const uint8_t* second,
                         size_t secondCount) {
    return Crc32(Crc32(JournalSaltSum(salt), first, firstCount), second, secondCount);
}

// Appends a little-endian number of the platform's coding to out.
template <typename T, void (*Put)(uint8_t*, T)>
void AppendJournal(std::vector<uint8_t>& out, T v) {
    out.resize(out.size() + sizeof(T));
    Put(out.data() + out.size() - sizeof(T), v);
}
void PutJournalU16(std::vector<uint8_t>& out, uint16_t v) {
    AppendJournal<uint16_t, platform::PutUInt16>(out, v);
}
void PutJournalU32(std::vector<uint8_t>& out, uint32_t v) {
    AppendJournal<uint32_t, platform::PutUInt32>(out, v);
}
void PutJournalI64(std::vector<uint8_t>& out, int64_t v) {
    AppendJournal<uint64_t, platform::PutUInt64>(out, static_cast<uint64_t>(v));
}
void PutJournalText(std::vector<uint8_t>& out, const std::string& text) {
    PutJournalU16(out, static_cast<uint16_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// Reads the fields of one payload in order; any field past its end makes it fail.
class TJournalPayloadReader {
public:
    TJournalPayloadReader(const uint8_t* bytes, size_t size) : At(bytes), Left(size) {}
    bool U8(uint8_t& v) {
        if (Left < 1) return Fail();
        v = At[0];
        Skip(1);
        return true;
    }
    bool U16(uint16_t& v) {
        if (Left < 2) return Fail();
        v = platform::GetUInt16(At);
        Skip(2);
        return true;
    }
    bool U32(uint32_t& v) {
        if (Left < 4) return Fail();
        v = platform::GetUInt32(At);
        Skip(4);
        return true;
    }
    bool I64(int64_t& v) {
        if (Left < 8) return Fail();
        v = platform::GetInt64(At);
        Skip(8);
        return true;
    }
    bool Text(std::string& v) {
        uint16_t length = 0;
        if (!U16(length) || length == 0 || length > MaxJournalName || Left < length) return Fail();
        v.assign(reinterpret_cast<const char*>(At), length);
        Skip(length);
        return IsJournalName(v) || Fail();
    }
    // The rest of the payload.
    void Rest(std::vector<uint8_t>& v) {
        v.assign(At, At + Left);
        Skip(Left);
    }
    bool Done() const { return Ok && Left == 0; }

private:
    bool Fail() {
        Ok = false;
        return false;
    }
    void Skip(size_t n) {
        At += n;
        Left -= n;
    }
    const uint8_t* At;
    size_t Left;
    bool Ok = true;
};

// One payload into the section; false when its layout is wrong.
bool TakeJournalEntry(uint8_t type, const uint8_t* payload, size_t size, TJournalSection& s) {
    TJournalPayloadReader r(payload, size);
    switch (type) {
        case etState: {
            TJournalFileState state;
            uint8_t present = 0;
            if (!r.Text(state.Name) || !r.U8(present) || present > 1 || !r.I64(state.Size) ||
                !r.U32(state.Stamp) || !r.U32(state.Sum) || state.Size < 0)
                return false;
            state.Present = present != 0;
            s.Files.push_back(std::move(state));
            break;
        }
        case etCheckedPatch: {
            TJournalPatch patch;
            uint32_t sums = 0;
            if (!r.Text(patch.File) || !r.I64(patch.Offset) || patch.Offset < 0 ||
                patch.Offset > MaxJournalOffset || !r.I64(patch.NotedSize) || patch.NotedSize < 0 ||
                patch.NotedSize > MaxJournalOffset || !r.U32(sums) || sums > size / 4)
                return false;
            patch.BeforeSums.resize(sums);
            for (uint32_t& sum : patch.BeforeSums)
                if (!r.U32(sum)) return false;
            r.Rest(patch.Bytes);
            if (patch.Bytes.empty() ||
                JournalPieceCount(patch.Offset, patch.Bytes.size(), patch.NotedSize) != sums)
                return false;
            s.Patches.push_back(std::move(patch));
            break;
        }
        case etAppended: {
            TJournalAppend append;
            if (!r.Text(append.File) || !r.I64(append.Offset) || append.Offset < 0 ||
                append.Offset > MaxJournalOffset || !r.I64(append.Length) || append.Length <= 0 ||
                append.Length > MaxJournalOffset || !r.U32(append.Sum))
                return false;
            s.Appends.push_back(std::move(append));
            break;
        }
        case etSize: {
            TJournalSize sz;
            if (!r.Text(sz.File) || !r.I64(sz.Size) || sz.Size < 0) return false;
            s.Sizes.push_back(std::move(sz));
            break;
        }
        case etMove: {
            TJournalMove move;
            uint8_t after = 0;
            if (!r.U8(after) || after > 1 || !r.Text(move.From) || !r.Text(move.To)) return false;
            move.AfterCommit = after != 0;
            s.Moves.push_back(std::move(move));
            break;
        }
        case etRestore: {
            TJournalRestore restore;
            if (!r.Text(restore.From) || !r.Text(restore.To)) return false;
            s.Restores.push_back(std::move(restore));
            break;
        }
        case etDropOnFailure:
        case etDropOnSuccess: {
            std::string name;
            if (!r.Text(name)) return false;
            (type == etDropOnFailure ? s.DropOnFailure : s.DropOnSuccess).push_back(std::move(name));
            break;
        }
        case etMark: {
            uint8_t mark = 0;
            if (!r.U8(mark) || mark < jmArmed || mark > jmRestored) return false;
            s.Marks.push_back(mark);
            break;
        }
        default:
            return false;
    }
    return r.Done();
}

std::string UpperJournalText(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The process's id, looked up once (a system call) and again in a child after a fork.
std::atomic<uint32_t> SaltProcessId{0};

uint32_t ProcessIdForSalt() {
    uint32_t pid = SaltProcessId.load(std::memory_order_relaxed);
    if (pid != 0) return pid;
    static const bool forkHandled = [] {
        pthread_atfork(nullptr, nullptr, [] { SaltProcessId.store(0, std::memory_order_relaxed); });
        return true;
    }();
    (void)forkHandled;
    pid = platform::GetCurrentProcessId();
    SaltProcessId.store(pid, std::memory_order_relaxed);
    return pid;
}

uint32_t NewJournalSalt(const std::string& name) {
    static uint32_t counter = 0;
    ++counter;
    const uint32_t values[3] = {ProcessIdForSalt(), framework::GetTickCount(), counter};
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(values), sizeof values);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size()));
    return static_cast<uint32_t>(crc) ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&counter));
}

}  // namespace

// ---- The record format ----

bool TJournalSection::Has(TJournalMark mark) const {
    return std::find(Marks.begin(), Marks.end(), static_cast<uint8_t>(mark)) != Marks.end();
}

const TJournalFileState* TJournalSection::StateOf(const std::string& name) const {
    for (const TJournalFileState& f : Files)
        if (UpperJournalText(f.Name) == UpperJournalText(name)) return &f;
    return nullptr;
}

TJournalImage DecodeJournal(const uint8_t* bytes, size_t size) {
    TJournalImage image;
    auto signed_ = [&] {
        return std::memcmp(bytes, JournalSignature, std::min(size, sizeof JournalSignature)) == 0 &&
               (size <= sizeof JournalSignature || bytes[sizeof JournalSignature] == JournalNew ||
                bytes[sizeof JournalSignature] == JournalOver);
    };
    if (size < JournalPrefixSize) {
        // Bytes that cannot be a beginning of the signature are no journal cut short.
        if (size > 0 && !signed_()) {
            image.State = TJournalState::Damaged;
            image.Problem = "no journal signature";
        }
        return image;
    }
    if (!signed_()) {
        image.State = TJournalState::Damaged;
        image.Problem = "no journal signature";
        return image;
    }
    const bool over = bytes[sizeof JournalSignature] == JournalOver;
    image.Salt = platform::GetUInt32(bytes + 8);
    size_t at = JournalPrefixSize;
    image.ValidLength = at;
    image.State = TJournalState::Whole;
    auto damaged = [&](const char* problem) {
        image.State = TJournalState::Damaged;
        image.Problem = problem;
        return image;
    };
    // Written over a spent journal, a checksum that fails is where this one ends.
    auto ends = [&](const char* problem) {
        if (!over) return damaged(problem);
        image.State = TJournalState::Partial;
        return image;
    };
    while (at < size) {
        const size_t left = size - at;
        if (left < JournalEntryHeaderSize) {
            image.State = TJournalState::Partial;
            break;
        }
        const uint8_t* head = bytes + at;
        if (platform::GetUInt32(head + 8) != JournalChecksum(image.Salt, head, 8, nullptr, 0))
            return ends("an entry header's checksum");
        const uint8_t type = head[0];
        const uint16_t sequence = platform::GetUInt16(head + 2);
        const uint32_t length = platform::GetUInt32(head + 4);
        if (head[1] != 0 || sequence != image.NextSequence || length > MaxJournalEntryBytes)
            return damaged("an entry header's fields");
        if (left - JournalEntryHeaderSize < static_cast<size_t>(length) + JournalEntryTrailerSize) {
            image.State = TJournalState::Partial;
            break;
        }
        const uint8_t* payload = head + JournalEntryHeaderSize;
        if (platform::GetUInt32(payload + length) !=
            JournalChecksum(image.Salt, head + 2, 2, payload, length))
            return ends("an entry's checksum");
        if (type == etHeader) {
            if (length != 2) return damaged("a section header's layout");
            TJournalSection section;
            section.Kind = platform::GetUInt16(payload);
            section.Start = image.Sections.empty() ? 0 : at;
            section.StartSequence = image.NextSequence;
            if (section.Kind < jkFlush || section.Kind > jkDelete) return damaged("a section's kind");
            image.Sections.push_back(std::move(section));
        } else if (image.Sections.empty() ||
                   !TakeJournalEntry(type, payload, length, image.Sections.back())) {
            return damaged("an entry's layout");
        }
        ++image.NextSequence;
        at += JournalEntryHeaderSize + length + JournalEntryTrailerSize;
        image.ValidLength = at;
    }
    return image;
}

TJournalEncoder::TJournalEncoder(uint32_t salt, uint16_t sequence)
    : Salt(salt), SaltSum(JournalSaltSum(salt)), Sequence(sequence) {}

void TJournalEncoder::Prefix(bool overSpent) {
    Bytes.insert(Bytes.end(), std::begin(JournalSignature), std::end(JournalSignature));
    Bytes.push_back(overSpent ? JournalOver : JournalNew);
    PutJournalU32(Bytes, Salt);
}

void TJournalEncoder::Entry(uint8_t type, const std::vector<uint8_t>& payload) {
    const size_t start = BeginEntry(type);
    Bytes.insert(Bytes.end(), payload.begin(), payload.end());
    EndEntry(start);
}

size_t TJournalEncoder::BeginEntry(uint8_t type) {
    const size_t start = Bytes.size();
    Bytes.push_back(type);
    Bytes.push_back(0);
    PutJournalU16(Bytes, Sequence);
    // The length and the header's checksum follow once the payload is in place.
    Bytes.resize(start + JournalEntryHeaderSize);
    return start;
}

void TJournalEncoder::EndEntry(size_t start) {
    uint8_t* head = Bytes.data() + start;
    const size_t length = Bytes.size() - start - JournalEntryHeaderSize;
    platform::PutUInt32(head + 4, static_cast<uint32_t>(length));
    platform::PutUInt32(head + 8, Crc32(SaltSum, head, 8));
    PutJournalU32(Bytes, Crc32(Crc32(SaltSum, Bytes.data() + start + 2, 2),
                               Bytes.data() + start + JournalEntryHeaderSize, length));
    ++Sequence;
}

size_t JournalPatchBytes(const std::string& file, int64_t offset, size_t count, int64_t notedSize) {
    return JournalEntryHeaderSize + 2 + file.size() + 20 + 4 * JournalPieceCount(offset, count, notedSize) +
           count + JournalEntryTrailerSize;
}

void TJournalEncoder::Reserve(size_t more) {
    const size_t need = Bytes.size() + more;
    if (Bytes.capacity() < need) Bytes.reserve(need + need / 4 + 4096);
}

void TJournalEncoder::Header(uint16_t kind) {
    std::vector<uint8_t> p;
    PutJournalU16(p, kind);
    Entry(etHeader, p);
}

void TJournalEncoder::State(const TJournalFileState& state) {
    std::vector<uint8_t> p;
    PutJournalText(p, state.Name);
    p.push_back(state.Present ? 1 : 0);
    PutJournalI64(p, state.Size);
    PutJournalU32(p, state.Stamp);
    PutJournalU32(p, state.Sum);
    Entry(etState, p);
}

namespace {

// Calls piece(from, to) for each piece of a range that lies before notedSize, in order: pieces
// end at multiples of JournalPieceBytes.
template <typename TPiece>
void ForEachJournalPiece(int64_t offset, size_t count, int64_t notedSize, TPiece piece) {
    const int64_t end = std::min(offset + static_cast<int64_t>(count), notedSize);
    for (int64_t from = offset; from < end;) {
        const int64_t to = std::min(end, (from / JournalPieceBytes + 1) * JournalPieceBytes);
        piece(from, to);
        from = to;
    }
}

}  // namespace

uint8_t* TJournalEncoder::BeginPatch(size_t& start, const std::string& file, int64_t offset, size_t count,
                                     int64_t notedSize, size_t pieces) {
    // The fields of PutJournalText, PutJournalI64 (twice) and PutJournalU32, then the checksums
    // and the bytes.
    start = Bytes.size();
    const size_t length = 2 + file.size() + 8 + 8 + 4 + 4 * pieces + count;
    Bytes.resize(start + JournalEntryHeaderSize + length + JournalEntryTrailerSize);
    uint8_t* at = Bytes.data() + start + JournalEntryHeaderSize;
    platform::PutUInt16(at, static_cast<uint16_t>(file.size()));
    std::memcpy(at + 2, file.data(), file.size());
    at += 2 + file.size();
    platform::PutUInt64(at, static_cast<uint64_t>(offset));
    platform::PutUInt64(at + 8, static_cast<uint64_t>(notedSize));
    platform::PutUInt32(at + 16, static_cast<uint32_t>(pieces));
    return at + 20;
}

void TJournalEncoder::EndPatch(size_t start) {
    // EndEntry's header and checksums, over an entry whose trailer has its room already.
    uint8_t* head = Bytes.data() + start;
    const size_t length = Bytes.size() - start - JournalEntryHeaderSize - JournalEntryTrailerSize;
    head[0] = etCheckedPatch;
    head[1] = 0;
    platform::PutUInt16(head + 2, Sequence);
    platform::PutUInt32(head + 4, static_cast<uint32_t>(length));
    platform::PutUInt32(head + 8, Crc32(SaltSum, head, 8));
    platform::PutUInt32(head + JournalEntryHeaderSize + length,
                        Crc32(Crc32(SaltSum, head + 2, 2), head + JournalEntryHeaderSize, length));
    ++Sequence;
}

void TJournalEncoder::Patch(const std::string& file, int64_t offset, const uint8_t* bytes, size_t count,
                            int64_t notedSize, const std::vector<uint32_t>& beforeSums) {
    // Written in place: a commit's patches are most of its journal, page after page.
    size_t start = 0;
    uint8_t* at = BeginPatch(start, file, offset, count, notedSize, beforeSums.size());
    for (uint32_t sum : beforeSums) {
        platform::PutUInt32(at, sum);
        at += 4;
    }
    if (count > 0) std::memcpy(at, bytes, count);
    EndPatch(start);
}

void TJournalEncoder::PatchOver(const std::string& file, int64_t offset, const uint8_t* bytes, size_t count,
                                int64_t notedSize, const uint8_t* before) {
    const size_t pieces = JournalPieceCount(offset, count, notedSize);
    size_t start = 0;
    uint8_t* at = BeginPatch(start, file, offset, count, notedSize, pieces);
    ForEachJournalPiece(offset, count, notedSize, [&](int64_t from, int64_t to) {
        platform::PutUInt32(at, JournalPieceSum(before + (from - offset), static_cast<size_t>(to - from)));
        at += 4;
    });
    if (count > 0) std::memcpy(at, bytes, count);
    EndPatch(start);
}

size_t JournalPieceCount(int64_t offset, size_t count, int64_t notedSize) {
    const int64_t end = std::min(offset + static_cast<int64_t>(count), notedSize);
    if (count == 0 || offset >= end) return 0;
    return static_cast<size_t>((end - 1) / JournalPieceBytes - offset / JournalPieceBytes + 1);
}

uint32_t JournalPieceSum(const uint8_t* bytes, size_t count) {
    return Crc32(0, bytes, count);
}

uint32_t JournalAppendSum(uint32_t sum, const uint8_t* bytes, size_t count) {
    return Crc32(sum, bytes, count);
}

std::vector<uint32_t> JournalPieceSums(int64_t offset, const uint8_t* before, size_t count,
                                       int64_t notedSize) {
    std::vector<uint32_t> sums;
    sums.reserve(JournalPieceCount(offset, count, notedSize));
    ForEachJournalPiece(offset, count, notedSize, [&](int64_t from, int64_t to) {
        sums.push_back(JournalPieceSum(before + (from - offset), static_cast<size_t>(to - from)));
    });
    return sums;
}

void TJournalEncoder::Size(const std::string& file, int64_t size) {
    std::vector<uint8_t> p;
    PutJournalText(p, file);
    PutJournalI64(p, size);
    Entry(etSize, p);
}

void TJournalEncoder::Appended(const std::string& file, int64_t offset, int64_t length, uint32_t sum) {
    std::vector<uint8_t> p;
    PutJournalText(p, file);
    PutJournalI64(p, offset);
    PutJournalI64(p, length);
    PutJournalU32(p, sum);
    Entry(etAppended, p);
}

void TJournalEncoder::Move(const std::string& from, const std::string& to, bool afterCommit) {
    std::vector<uint8_t> p;
    p.push_back(afterCommit ? 1 : 0);
    PutJournalText(p, from);
    PutJournalText(p, to);
    Entry(etMove, p);
}

void TJournalEncoder::Restore(const std::string& from, const std::string& to) {
    std::vector<uint8_t> p;
    PutJournalText(p, from);
    PutJournalText(p, to);
    Entry(etRestore, p);
}

void TJournalEncoder::DropOnFailure(const std::string& name) {
    std::vector<uint8_t> p;
    PutJournalText(p, name);
    Entry(etDropOnFailure, p);
}

void TJournalEncoder::DropOnSuccess(const std::string& name) {
    std::vector<uint8_t> p;
    PutJournalText(p, name);
    Entry(etDropOnSuccess, p);
}

void TJournalEncoder::Mark(TJournalMark mark) {
    Entry(etMark, {static_cast<uint8_t>(mark)});
}

// ---- Names ----

std::string TableStem(const std::string& tableBase) {
    const bool dat = tableBase.size() >= 4 && tableBase[tableBase.size() - 4] == '.' &&
                     UpperJournalText(tableBase.substr(tableBase.size() - 3)) == "DAT";
    return dat ? tableBase.substr(0, tableBase.size() - 4) : tableBase;
}

std::string TableJournalName(const std::string& tableBase) {
    return TableStem(tableBase) + ".JNL";
}

size_t DiskNameBytes(const std::string& name) {
    return platform::AnsiToUtf8(name).size();
}

std::string WorkFileName(const std::string& name, const std::string& suffix) {
    const size_t slash = name.find_last_of("\\:");
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::string component = name.substr(start);
    if (DiskNameBytes(component + suffix) <= MaxDiskNameBytes) return name + suffix;
    const size_t dot = component.find_last_of('.');
    const std::string extension =
        dot != std::string::npos && component.size() - dot <= 4 ? component.substr(dot) : std::string();
    const std::string upper = UpperJournalText(component);
    char mark[10];
    std::snprintf(mark, sizeof mark, "~%08X",
                  static_cast<unsigned>(crc32(0, reinterpret_cast<const Bytef*>(upper.data()),
                                              static_cast<uInt>(upper.size()))));
    const std::string tail = std::string(mark) + extension + suffix;
    std::string head = component.substr(0, component.size() - extension.size());
    while (!head.empty() && DiskNameBytes(head + tail) > MaxDiskNameBytes) head.pop_back();
    return name.substr(0, start) + head + tail;
}

std::string FolderOf(const std::string& name) {
    const size_t slash = name.find_last_of("\\:");
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

namespace {

std::vector<std::string> JournalNameSteps(const std::string& path) {
    std::vector<std::string> steps;
    size_t from = 0;
    while (from <= path.size()) {
        size_t to = path.find('\\', from);
        if (to == std::string::npos) to = path.size();
        if (to > from) steps.push_back(path.substr(from, to - from));
        from = to + 1;
    }
    return steps;
}

}  // namespace

std::string RelativeName(const std::string& folder, const std::string& name) {
    const size_t colon = name.find(':');
    const size_t folderColon = folder.find(':');
    // Both on the one drive, named from its root.
    if (colon == std::string::npos || folderColon == std::string::npos || colon != 1 || folderColon != 1 ||
        UpperJournalText(name.substr(0, 2)) != UpperJournalText(folder.substr(0, 2)) || name.size() < 3 ||
        name[2] != '\\' || folder.size() < 3 || folder[2] != '\\')
        return {};
    const std::vector<std::string> base = JournalNameSteps(folder.substr(3));
    const std::vector<std::string> target = JournalNameSteps(name.substr(3));
    if (target.empty()) return {};
    for (const std::string& s : base)
        if (s == "." || s == "..") return {};
    for (const std::string& s : target)
        if (s == "." || s == "..") return {};
    size_t common = 0;
    while (common < base.size() && common + 1 < target.size() &&
           UpperJournalText(base[common]) == UpperJournalText(target[common]))
        ++common;
    std::string out;
    for (size_t i = common; i < base.size(); ++i) out += "..\\";
    for (size_t i = common; i < target.size(); ++i) out += target[i] + (i + 1 < target.size() ? "\\" : "");
    return IsJournalName(out) ? out : std::string();
}

bool IsJournalName(const std::string& name) {
    if (name.empty() || name.size() > MaxJournalName) return false;
    if (name.find_first_of(":/") != std::string::npos || name.front() == '\\' || name.back() == '\\')
        return false;
    if (name.find('\0') != std::string::npos || name.find("\\\\") != std::string::npos) return false;
    // ".." steps only in front: a name never climbs back down a path it named.
    bool climbing = true;
    for (const std::string& s : JournalNameSteps(name)) {
        if (s == ".") return false;
        if (s == "..") {
            if (!climbing) return false;
        } else {
            climbing = false;
        }
    }
    return !climbing;
}

// ---- The journal file ----

namespace {

// The journal opened alone again, made when missing, waiting a moment while another has it open.
TOSHandle OSJournalOpenAgain(const std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const TOSHandle handle = OSOpenJournal(name, true, true);
        if (handle != OSInvalidHandle || LastOSErrorCode() != platform::ERROR_SHARING_VIOLATION)
            return handle;
        framework::Sleep(1);
    }
    return OSInvalidHandle;
}

}  // namespace

TTableJournal::TTableJournal(const std::string& tableBase)
    : Name(TableJournalName(tableBase)),
      TableFolder(FolderOf(tableBase)),
      TableStemName(TableStem(tableBase).substr(FolderOf(tableBase).size())) {}

TTableJournal::~TTableJournal() {
    Release();
}

std::string TTableJournal::TableName() const {
    return TableFolder + TableStemName + ".DAT";
}

std::string TTableJournal::Own(const char* extension) const {
    return WorkFileName(TableStemName, extension);
}

std::string TTableJournal::Full(const std::string& relative) const {
    // Steps up are taken off the folder.
    std::string folder = TableFolder;
    std::string rest = relative;
    while (rest.rfind("..\\", 0) == 0) {
        rest = rest.substr(3);
        if (folder.size() > 3) {
            const size_t slash = folder.find_last_of('\\', folder.size() - 2);
            folder = slash == std::string::npos ? folder : folder.substr(0, slash + 1);
        }
    }
    return folder + rest;
}

TTableJournal::TTake TTableJournal::TryTake(bool create) {
    if (Held()) return TTake::Taken;
    if (Aside) {
        if (OSRetakeJournal(Handle)) {
            Aside = false;
            DeleteWhenEmpty = true;
            // Another process may have taken it meanwhile, and left what it wrote. Held now, the
            // file can lose its name no more: found named here, the first write need not look.
            bool named = false;
            const int64_t size = OSNamedFileSize(Handle, named);
            if (!named) return Taken();
            NameSeen = true;
            return Taken(size);
        }
        const uint32_t error = LastOSErrorCode();
        if (error == platform::ERROR_SHARING_VIOLATION || error == platform::ERROR_LOCK_VIOLATION)
            return TTake::Busy;
        // Taken by its name as a journal never held.
        KeepWhenEmpty();
        Release();
        DeleteWhenEmpty = true;
    }
    Handle = OSOpenJournal(Name, true, create);
    NameOnDisk = false;
    NameHeld = NameSeen = false;
    CanWrite = Handle != OSInvalidHandle;
    if (!CanWrite) {
        const uint32_t error = LastOSErrorCode();
        if (error == platform::ERROR_SHARING_VIOLATION || error == platform::ERROR_LOCK_VIOLATION)
            return TTake::Busy;
        if (error == platform::ERROR_FILE_NOT_FOUND || error == platform::ERROR_PATH_NOT_FOUND)
            return TTake::Missing;
        // A name longer than the disk takes is the table's (its journal's is as long): said
        // while the error is the one the open met.
        if (error == platform::ERROR_FILENAME_EXCED_RANGE) RaiseTableError(DBE_OSUNKNOWN, TableName());
        // A file or a medium that can only be read: taken for reading.
        Handle = OSOpenJournal(Name, false, false);
        if (Handle == OSInvalidHandle) {
            const uint32_t again = LastOSErrorCode();
            if (again == platform::ERROR_FILE_NOT_FOUND || again == platform::ERROR_PATH_NOT_FOUND) {
                if (!create) return TTake::Missing;
                // Not there and not made: a folder or medium that can only be read leaves the
                // table unwritable, which is what is said (naming it); another failure is the
                // journal's own.
                if (error == platform::ERROR_ACCESS_DENIED || error == platform::ERROR_WRITE_PROTECT)
                    RaiseTableError(DBE_OSEACCES, TableFolder + TableStemName);
                RaiseTableError(OSErrorToEngineError(error), Name);
            }
            if (again == platform::ERROR_SHARING_VIOLATION || again == platform::ERROR_LOCK_VIOLATION)
                return TTake::Busy;
            RaiseTableError(OSErrorToEngineError(again), Name);
        }
    }
    return Taken();
}

TTableJournal::TTake TTableJournal::Taken(int64_t size) {
    End = size >= 0 ? size : OSSeek(Handle, 2, 0);
    if (End < 0) {
        Release();
        RaiseTableError(DBE_READERR, Name);
    }
    Spent = 0;
    Sections.clear();
    Sequence = 0;
    return TTake::Taken;
}

void TTableJournal::Take(bool create, int retries, uint32_t waitMs) {
    std::optional<TShownLockWait> shown;
    for (int attempt = 0;; ++attempt) {
        const TTake taken = TryTake(create);
        if (taken == TTake::Taken) return;
        // No folder to make it in: the table is named, as an open of it would.
        if (taken == TTake::Missing) RaiseTableError(DBE_OSENOENT, TableName());
        if (retries <= 0 && attempt >= retries) RaiseTableError(DBE_OSEACCES, TableFolder + TableStemName);
        if (!shown) shown.emplace(TableName(), TLockWaitCause::Journal);
        if (!shown->GoesOn(attempt < retries)) RaiseTableError(DBE_OSEACCES, TableFolder + TableStemName);
        framework::Sleep(waitMs);
    }
}

TJournalImage TTableJournal::Read() {
    std::vector<uint8_t> bytes;
    if (End > 0) {
        if (End > int64_t{MaxJournalEntryBytes} * 2) RaiseTableError(DBE_FILECORRUPT, Name);
        bytes.resize(static_cast<size_t>(End));
        int64_t done = 0;
        while (done < End) {
            const auto piece = static_cast<uint32_t>(std::min<int64_t>(End - done, 1 << 30));
            const int32_t got = OSReadAt(Handle, done, bytes.data() + done, piece);
            if (got <= 0) RaiseTableError(DBE_READERR, Name);
            done += got;
        }
    }
    return DecodeJournal(bytes.data(), bytes.size());
}

void TTableJournal::BeginSection(uint16_t kind) {
    if (End == 0) {
        Salt = NewJournalSalt(Name);
        Sequence = 0;
        Pending = TJournalEncoder(Salt, Sequence);
        Pending.Bytes.swap(Spare);
        Pending.Prefix(Spent > 0);
    } else {
        Pending = TJournalEncoder(Salt, Sequence);
        Pending.Bytes.swap(Spare);
    }
    Sections.push_back({End, Sequence});
    Pending.Header(kind);
}

void TTableJournal::Write(bool toDisk) {
    std::vector<uint8_t> bytes;
    bytes.swap(Pending.Bytes);
    const uint16_t next = Pending.NextSequence();
    Pending = TJournalEncoder(Salt, Sequence);
    if (bytes.empty()) return;
    if (!CanWrite) RaiseTableError(DBE_WRITEERR, Name);
    if (TailDirty) {
        CutTo(End);
        TailDirty = false;
    }
    // What the file was given before and has not reached the disk (a cut, bytes written without
    // it) goes there before these bytes: a power cut could otherwise keep these and not those
    // (new bytes over the file's start with the old ones past a cut after them, or a section's
    // end without its start), a journal that reads as damaged.
    if (toDisk && NotOnDisk) {
        if (!OSFlushFile(Handle)) RaiseTableError(DBE_WRITEERR, Name);
        NotOnDisk = false;
    }
    // A journal is one only while its name reaches it: a process that deleted an empty journal
    // it had just let go of, as this one took it, leaves these bytes in no file. The first bytes
    // go into a journal made again then.
    for (int attempt = 0;; ++attempt) {
        const bool first = End == 0;
        size_t done = 0;
        while (done < bytes.size()) {
            const auto piece = static_cast<uint32_t>(std::min<size_t>(bytes.size() - done, 1u << 30));
            const int32_t wrote =
                OSWriteAt(Handle, End + static_cast<int64_t>(done), bytes.data() + done, piece);
            if (wrote <= 0) {
                // The file may now end in a cut entry, which means nothing; it goes before the
                // next write.
                TailDirty = true;
                RaiseTableError(DBE_WRITEERR, Name);
            }
            done += static_cast<size_t>(wrote);
        }
        // A journal the write made reaches the disk with its name: a power cut then leaves no
        // patched file without the journal that proves it.
        if (toDisk && (!OSFlushFile(Handle) || (!NameOnDisk && !OSFlushFileName(Name)))) {
            TailDirty = true;
            RaiseTableError(DBE_WRITEERR, Name);
        }
        NameOnDisk = NameOnDisk || toDisk;
        WroteToDisk = WroteToDisk || toDisk;
        NotOnDisk = !toDisk;
        if (!first || NameSeen || (NameHeld ? OSFileNamed(Handle) : OSSameFile(Handle, Name))) {
            NameHeld = true;
            break;
        }
        // The sections begun stay as they are: only the file is taken anew, empty.
        OSCloseFile(Handle);
        NameOnDisk = NameHeld = NameSeen = false;
        Spent = 0;
        Handle = OSJournalOpenAgain(Name);
        if (attempt >= 10 || Handle == OSInvalidHandle || OSSeek(Handle, 2, 0) != 0) {
            if (Handle != OSInvalidHandle) OSCloseFile(Handle);
            Handle = OSInvalidHandle;
            Sections.clear();
            RaiseTableError(DBE_WRITEERR, Name);
        }
    }
    End += static_cast<int64_t>(bytes.size());
    if (End >= Spent) Spent = 0;
    Sequence = next;
    Pending = TJournalEncoder(Salt, Sequence);
    if (bytes.capacity() > Spare.capacity()) {
        bytes.clear();
        Spare.swap(bytes);
    }
}

void TTableJournal::LendBuffer(std::vector<uint8_t> buffer) {
    buffer.clear();
    if (buffer.capacity() > Spare.capacity()) Spare.swap(buffer);
}

std::vector<uint8_t> TTableJournal::TakeBuffer() {
    std::vector<uint8_t> buffer;
    buffer.swap(Spare);
    return buffer;
}

void TTableJournal::Mark(TJournalMark mark, bool toDisk) {
    Pending.Mark(mark);
    Write(toDisk);
}

void TTableJournal::CutTo(int64_t length) {
    if (OSSeek(Handle, 0, length) != length || !OSSetEndOfFile(Handle)) RaiseTableError(DBE_WRITEERR, Name);
    NotOnDisk = true;
    End = length;
    Spent = 0;
}

void TTableJournal::CutSpent() noexcept {
    if (Spent == 0 || Handle == OSInvalidHandle || Aside || !CanWrite) return;
    try {
        CutTo(0);
    } catch (const EDbEngineError&) {
        // Left whole: played back, it finds its bytes in place and changes nothing.
    }
}

void TTableJournal::SpendSection() {
    // Only a section alone in the file, begun at its start, with nothing cut short past it.
    if (Sections.size() != 1 || Sections.back().Offset != 0 || TailDirty || !Held() || !CanWrite)
        return EndSection();
    Spent = std::max(Spent, End);
    End = 0;
    Sections.clear();
    Sequence = 0;
    Pending = TJournalEncoder(Salt, 0);
}

void TTableJournal::EndSection() {
    if (Sections.empty()) return;
    const TSectionStart start = Sections.back();
    // Only the prefix would be left: nothing at all is.
    CutTo(start.Offset);
    Sections.pop_back();
    Sequence = start.Sequence;
    Pending = TJournalEncoder(Salt, Sequence);
}

bool TTableJournal::DropSection() noexcept {
    try {
        EndSection();
        return true;
    } catch (...) {
        return false;
    }
}

void TTableJournal::Adopt(const TJournalImage& image) {
    Salt = image.Salt;
    Sequence = image.NextSequence;
    End = image.Sections.empty() ? 0 : static_cast<int64_t>(image.ValidLength);
    // Whatever follows the last whole entry (a cut one, or what a spent journal left) is cut
    // before the next write.
    TailDirty = true;
    Spent = 0;
    Sections.clear();
    for (const TJournalSection& s : image.Sections)
        Sections.push_back({static_cast<int64_t>(s.Start), s.StartSequence});
    Pending = TJournalEncoder(Salt, Sequence);
}

void TTableJournal::Truncate() {
    CutTo(0);
    Sections.clear();
    Sequence = 0;
    Pending = TJournalEncoder(Salt, 0);
}

bool TTableJournal::SetAside() noexcept {
    if (!Held() || !CanWrite || End != 0 || !Sections.empty() || TailDirty) return false;
    // Nobody else may find a spent journal: it goes before the lock does.
    CutSpent();
    if (Spent > 0) return false;
    // As a release that keeps the file: a cut that has not reached the disk, of a journal written
    // to it, goes there now, before the next take writes over the file's start.
    if (NotOnDisk && WroteToDisk) {
        if (!OSFlushFile(Handle)) return false;
        NotOnDisk = WroteToDisk = false;
    }
    if (!OSSetJournalAside(Handle)) return false;
    Aside = true;
    NameSeen = false;
    return true;
}

int64_t TTableJournal::StoredSize() const {
    return Handle == OSInvalidHandle ? -1 : OSSeek(Handle, 2, 0);
}

void TTableJournal::Release() noexcept {
    if (Handle == OSInvalidHandle) return;
    CutSpent();
    // A spent journal the cut could not take away (a full disk) is deleted whether or not the
    // file was to be kept: its change is whole, and a journal left whole would be taken for
    // another operation's by the next take of this process.
    const bool spentLeft = Spent > 0;
    // Set aside, it may hold what another process wrote meanwhile: the file tells.
    const bool empty =
        (Aside ? OSSeek(Handle, 2, 0) == 0 : End == 0) && CanWrite && (DeleteWhenEmpty || spentLeft);
    Aside = false;
    NameHeld = NameSeen = false;
    // A file kept whose cut has not reached the disk, of a journal written to the disk: the cut
    // goes there now, before another take of the file writes over its start.
    if (!empty && NotOnDisk && WroteToDisk) (void)OSFlushFile(Handle);
    NotOnDisk = WroteToDisk = false;
    OSCloseFile(Handle);
    Handle = OSInvalidHandle;
    Sections.clear();
    // An empty journal is no journal: deleted, unless another process has opened it since (to
    // look at it for a moment, or to take it for an operation of its own): then it is left,
    // empty, and means nothing to anyone.
    for (int attempt = 0; empty && !OSDeleteFile(Name) && attempt < 5 &&
                          LastOSErrorCode() == platform::ERROR_SHARING_VIOLATION;
         ++attempt)
        framework::Sleep(1);
    End = 0;
    Spent = 0;
}

void StampFileState(TJournalFileState& state, const uint8_t* start, size_t count) {
    state.Stamp = count >= 4 ? platform::GetUInt32(start) : 0;
    state.Sum = JournalChecksum(0, start, count, nullptr, 0);
}

TJournalFileState ReadFileState(const std::string& fullName, const std::string& relativeName,
                                int64_t length) {
    TJournalFileState state;
    state.Name = relativeName;
    // Another process may have the file open alone for a moment (an open that finds the table's
    // journal held lets go at once).
    TOSHandle handle = OSInvalidHandle;
    for (int attempt = 0; attempt < 100; ++attempt) {
        handle = OSOpenFile(fullName, fmOpenRead | fmShareDenyNone, false);
        if (handle != OSInvalidHandle || LastOSErrorCode() != platform::ERROR_SHARING_VIOLATION) break;
        framework::Sleep(1);
    }
    if (handle == OSInvalidHandle) {
        const uint32_t error = LastOSErrorCode();
        if (error == platform::ERROR_FILE_NOT_FOUND || error == platform::ERROR_PATH_NOT_FOUND) return state;
        RaiseTableError(OSErrorToEngineError(error), fullName);
    }
    state.Present = true;
    state.Size = OSSeek(handle, 2, 0);
    if (length >= 0 && state.Size > length) state.Size = length;
    std::vector<uint8_t> start(static_cast<size_t>(std::clamp<int64_t>(state.Size, 0, JournalStateSumBytes)));
    const int32_t got =
        start.empty() ? 0 : OSReadAt(handle, 0, start.data(), static_cast<uint32_t>(start.size()));
    OSCloseFile(handle);
    if (state.Size < 0 || got != static_cast<int32_t>(start.size())) RaiseTableError(DBE_READERR, fullName);
    StampFileState(state, start.data(), start.size());
    return state;
}

TJournalFileState ReadFileState(TFileHandler& file, const std::string& relativeName, int64_t length,
                                int64_t size) {
    TJournalFileState state;
    state.Name = relativeName;
    if (!file.IsOpen || file.File == nullptr) return ReadFileState(file.FileName, relativeName, length);
    state.Present = true;
    state.Size = size >= 0 ? size : file.GetFileSize();
    if (length >= 0 && state.Size > length) state.Size = length;
    std::vector<uint8_t> start(static_cast<size_t>(std::clamp<int64_t>(state.Size, 0, JournalStateSumBytes)));
    // The file's start is mostly in view (see TFileHandler::PeekStored): no read then.
    if (!start.empty() && !file.PeekStored(0, start.data(), static_cast<uint32_t>(start.size())))
        file.ReadStoredAt(0, start.data(), static_cast<uint32_t>(start.size()));
    StampFileState(state, start.data(), start.size());
    return state;
}

}  // namespace dbengine
