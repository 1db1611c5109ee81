/*
 * Supplies the engine's locks, error codes, locale-aware text routines, folder queries and buffer
 * growth on top of the platform layer. Text comparison hands languages other than 0 to the system
 * and falls back to comparing bytes when the system gives no answer; language 0 goes straight to
 * the bytes. Case mapping goes through 256-byte tables, built on first use under a lock and shared
 * by the threads, while each thread remembers the table it used last. The socket error is likewise
 * kept per thread.
 */
#include "dbengine/os/OSLayer.h"

#include "platform/Paths.h"
#include "platform/Process.h"

namespace dbengine {

namespace {
// One value per thread, so a failure on one connection's thread cannot show up on another's. It
// stays until the same thread sets it again; nothing here clears it after a success.
thread_local uint32_t LastSocketError = 0;
}

std::unique_ptr<TEngineCriticalSection> NewCriticalSection() {
    return std::make_unique<TEngineCriticalSection>();
}

// The same thread may enter again while it holds the section, but needs one LeaveEngineLock for
// each entry before others get in. The pointer must not be null.
void EnterEngineLock(TEngineCriticalSection* section) {
    section->Enter();
}

void LeaveEngineLock(TEngineCriticalSection* section) {
    section->Leave();
}

// Nobody may hold the section or wait for it at this point, since its mutex is destroyed. The
// pointer is null afterwards, so a second call does nothing.
void FreeCriticalSection(std::unique_ptr<TEngineCriticalSection>& section) {
    section.reset();
}

uint32_t LastOSErrorCode() {
    return platform::GetLastError();
}

uint32_t LastSocketErrorCode() {
    return LastSocketError;
}

void SetLastSocketErrorCode(uint32_t code) {
    LastSocketError = code;
}

}  // namespace dbengine

#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/CodePage.h"
#include "platform/Locale.h"

namespace dbengine {

// Primary 9 with sublanguage 1 gives 0x0400 | 0x09 = 0x0409. The mask keeps an oversized primary
// from spilling into the sublanguage bits.
uint16_t MakeLangId(uint16_t primary, uint16_t sublanguage) {
    return static_cast<uint16_t>((sublanguage << 10) | (primary & 0x3FF));
}

// The sort id is widened before the shift so that its bits survive: sort 1 over 0x0407 gives
// 0x00010407.
uint32_t MakeLocaleId(uint16_t languageId, uint16_t sortId) {
    return (static_cast<uint32_t>(sortId) << 16) | languageId;
}

bool IsLocaleInstalled(uint32_t localeId) {
    // Only the engine's own byte order (language 0) is installed on this system; every other
    // language is refused at table create and open with the "language driver" error.
    return platform::IsValidLocale(localeId, platform::LCID_INSTALLED);
}

namespace {

unsigned char Upper0(unsigned char c) {
    return platform::AnsiUpperChar(c);
}

// Language 0 is case-mapped as English (United States) with the default sort.
uint32_t MappingLocale(uint16_t languageId, uint16_t sortId) {
    return languageId == 0 ? platform::MAKELCID(0x0409, 0) : platform::MAKELCID(languageId, sortId);
}

// Language 0: bytes (upper-cased when case is ignored) up to the first text's terminating zero,
// or over exactly `length` bytes.
int CompareAnsiBytes(const char* a, const char* b, size_t length, bool ignoreCase) {
    static const char empty[1] = {0};
    if (b == nullptr) b = empty;
    // The one added takes in the terminating zero, which settles prefixes: for "abc" and "abcd"
    // the fourth step compares 0 with d and gives -1. With a length given, zero bytes do not stop
    // the loop.
    size_t count = length != 0 ? length : std::strlen(a) + 1;
    bool bEnded = false;
    for (size_t i = 0; i < count; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        // Without a length, b is read no further than its own terminating zero.
        unsigned char cb = bEnded ? 0 : static_cast<unsigned char>(b[i]);
        if (length == 0 && cb == 0) bEnded = true;
        if (ignoreCase) {
            ca = Upper0(ca);
            cb = Upper0(cb);
        }
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

}  // namespace

int CompareLocaleChar(uint16_t languageId, uint16_t sortId, char a, char b) {
    if (languageId != 0) {
        int r = platform::CompareString(platform::MAKELCID(languageId, sortId),
                                        platform::SORT_STRINGSORT | platform::NORM_IGNORENONSPACE,
                                        std::string_view(&a, 1), std::string_view(&b, 1));
        // The system answers 1, 2 or 3 for less, equal and greater, so taking off 2 gives -1, 0 or
        // 1. An answer of 0 means that it failed, and the bytes are compared instead.
        if (r != 0) return r - 2;
    }
    unsigned char ua = Upper0(static_cast<unsigned char>(a)), ub = Upper0(static_cast<unsigned char>(b));
    return ua < ub ? -1 : (ua > ub ? 1 : 0);
}

int CompareLocaleText(uint16_t languageId, uint16_t sortId, const char* a, const char* b, size_t length,
                      bool ignoreCase) {
    if (a == nullptr) return 1;
    if (languageId != 0) {
        static const char empty[1] = {0};
        const char* bb = b != nullptr ? b : empty;
        // Without a length the view ends before the terminating zero; with one it takes exactly
        // that many bytes, zeroes included.
        std::string_view va = length != 0 ? std::string_view(a, length) : std::string_view(a);
        std::string_view vb = length != 0 ? std::string_view(bb, length) : std::string_view(bb);
        uint32_t flags = platform::SORT_STRINGSORT | platform::NORM_IGNORENONSPACE |
                         (ignoreCase ? platform::NORM_IGNORECASE : 0);
        int r = platform::CompareString(platform::MAKELCID(languageId, sortId), flags, va, vb);
        if (r != 0) return r - 2;
    }
    return CompareAnsiBytes(a, b, length, ignoreCase);
}

namespace {

// The system maps case character by character, and a language it does not have leaves the
// text as it is: the mapping of each language and direction is made once, as the table of what
// every byte value becomes, and kept for the process.
const uint8_t* CaseTable(uint16_t languageId, uint16_t sortId, uint32_t flag) {
    // The locale fills the high half and the direction the low half, so upper and lower case never
    // share a table. Language 0 and 0x0409 with sort 0 do share theirs, since both map as the same
    // locale.
    const uint64_t key = (static_cast<uint64_t>(MappingLocale(languageId, sortId)) << 32) | flag;
    thread_local uint64_t lastKey = ~0ull;
    thread_local const uint8_t* last = nullptr;
    // Repeated calls for one language and direction end here without taking the lock.
    if (key == lastKey) return last;
    static std::mutex lock;
    // Pointers into the tables are handed out and remembered by threads beyond the lock. That
    // holds because map entries do not move when others are added, and no entry is changed or
    // removed once it is in.
    static std::map<uint64_t, std::array<uint8_t, 256>> tables;
    std::lock_guard<std::mutex> guard(lock);
    auto it = tables.find(key);
    if (it == tables.end()) {
        std::array<uint8_t, 256> table{};
        std::string all(256, '\0');
        for (int c = 0; c < 256; ++c) {
            // The table starts with each byte standing for itself, so a language that cannot be
            // mapped leaves texts unchanged.
            table[c] = static_cast<uint8_t>(c);
            all[c] = static_cast<char>(c);
        }
        std::string mapped;
        // The result is used only when it is 256 bytes long, because a byte's position in it is
        // what ties it to its original.
        if (platform::LCMapString(MappingLocale(languageId, sortId), flag, all, mapped) &&
            mapped.size() == 256)
            std::memcpy(table.data(), mapped.data(), 256);
        it = tables.emplace(key, table).first;
    }
    lastKey = key;
    last = it->second.data();
    return last;
}

void MapCase(uint16_t languageId, uint16_t sortId, char* text, size_t length, uint32_t flag) {
    const uint8_t* table = CaseTable(languageId, sortId, flag);
    // The byte is made unsigned before it serves as an index: where char is signed, 0xE9 would
    // otherwise be -23 and not 233.
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(table[static_cast<uint8_t>(text[i])]);
}

}  // namespace

void UpperCaseLocale(uint16_t languageId, uint16_t sortId, char* text) {
    MapCase(languageId, sortId, text, std::strlen(text), platform::LCMAP_UPPERCASE);
}

void LowerCaseLocale(uint16_t languageId, uint16_t sortId, char* text) {
    MapCase(languageId, sortId, text, std::strlen(text), platform::LCMAP_LOWERCASE);
}

void UpperCaseLocale(uint16_t languageId, uint16_t sortId, char* text, size_t length) {
    MapCase(languageId, sortId, text, length, platform::LCMAP_UPPERCASE);
}

void UpperCaseLocale(uint16_t languageId, uint16_t sortId, std::string& text) {
    // The string's own size is used, so bytes after an embedded zero are mapped too, which the
    // overload taking only a pointer would not reach.
    MapCase(languageId, sortId, text.data(), text.size(), platform::LCMAP_UPPERCASE);
}

void LowerCaseLocale(uint16_t languageId, uint16_t sortId, std::string& text) {
    MapCase(languageId, sortId, text.data(), text.size(), platform::LCMAP_LOWERCASE);
}

bool SameNameText(const std::string& a, const std::string& b) {
    // Texts of different size are turned away before any byte is looked at; case mapping is byte
    // for byte and cannot make them equal.
    return a.size() == b.size() && CompareLocaleText(0, 0, a.c_str(), b.c_str(), 0, true) == 0;
}

bool SameCaseText(const std::string& a, const std::string& b) {
    return a == b;
}

}  // namespace dbengine

namespace dbengine {

std::string QueryCurrentDirectory() {
    return platform::GetCurrentDirectory();
}

std::string QueryTempDirectory() {
    return platform::GetTempPath();
}

std::string QueryComputerName() {
    return platform::GetComputerName();
}

}  // namespace dbengine

#include <algorithm>

namespace dbengine {

// `capacity` must be the true size of `buffer`, as it decides how much is copied. Growth moves the
// contents to a new block, so pointers into the old one are no longer valid after it.
void EnsureBufferSize(int64_t size, int64_t granularity, std::unique_ptr<uint8_t[]>& buffer,
                      int64_t& capacity) {
    if (size <= 0) {
        if (capacity > 0) {
            buffer.reset();
            capacity = 0;
        }
        return;
    }
    // For 40000 with a granularity of 32768 the remainder is 7232, so 25536 is added to reach
    // 65536. A granularity of 0 or less leaves the size as asked.
    if (granularity > 0 && size % granularity != 0) size += granularity - size % granularity;
    if (size <= capacity) return;
    // The new block is made before the old one is touched, so if the allocation throws, the buffer
    // and its capacity are still as they were.
    auto grown = std::make_unique<uint8_t[]>(static_cast<size_t>(size));  // zero-filled
    if (capacity > 0) std::copy_n(buffer.get(), static_cast<size_t>(capacity), grown.get());
    buffer = std::move(grown);
    capacity = size;
}

int64_t GetOSVersion() {
    return 50000;
}

uint32_t GetOSPlatform() {
    return 2;
}

}  // namespace dbengine
