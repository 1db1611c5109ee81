/*
 * Serves single lines of an open text file by index, reading from disk when the line is not
 * cached. The constructor scans the file once to set the line count, the checkpoints and the
 * encoding flag that later reads depend on. Line then tries the cache, or picks a start offset
 * from the previous line's entry or a checkpoint, and has ReadLineAt extract the text and Remember
 * store it. SkipLine and ReadLineAt get their bytes through Fill, which moves one shared buffer
 * and file position, so a lookup changes the object's state.
 */
#include "controls/grid/CtlFileLines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "controls/entry/CtlMessages.h"
#include "framework/core/Exception.h"
#include "platform/CodePage.h"
#include "platform/CodePageUtf8.h"
#include "platform/Process.h"

namespace grid {

namespace {
constexpr size_t BufferSize = 64 * 1024;
// The bytes of a UTF-8 line read for the line's first characters: no character takes more than
// four, so these always hold the characters a line keeps.
constexpr size_t MaxUtf8LineBytes = 4 * CtlViewerMaxLineLength;
}  // namespace

void CtlRaiseViewerError(uint32_t Code) {
    std::string text;
    switch (Code) {
        case 2:
            text = entry::CtlGetMessage(30233);
            break;
        case 3:
            text = entry::CtlGetMessage(30234);
            break;
        case 4:
            text = entry::CtlGetMessage(30235);
            break;
        case 5:
            text = entry::CtlGetMessage(30236);
            break;
        default: {
            // The first "%d" of the message is replaced by the code; a message without that marker
            // is used unchanged.
            std::string fmt = entry::CtlGetMessage(30232);
            const size_t at = fmt.find("%d");
            text =
                at == std::string::npos ? fmt : fmt.substr(0, at) + std::to_string(Code) + fmt.substr(at + 2);
        }
    }
    throw framework::EInOutError(text, static_cast<int>(Code));
}

TCtlFileLines::TCtlFileLines(const std::string& FileName) : FBuf(BufferSize) {
    FHandle = platform::CreateFile(FileName, platform::GENERIC_READ, platform::FILE_SHARE_READ,
                                   platform::OPEN_EXISTING, platform::FILE_FLAG_SEQUENTIAL_SCAN);
    if (FHandle == platform::INVALID_HANDLE_VALUE) CtlRaiseViewerError(platform::GetLastError());
    // One pass: count the lines as a line reader takes them, and note every 256th line start.
    try {
        int64_t read = 0;  // lines read so far
        uint64_t offset = 0;
        bool inLine = false;  // a line has begun and has not ended yet
        FCheckpoints.push_back(0);
        platform::TUtf8Check utf8;
        std::vector<uint8_t> chunk(BufferSize);
        for (;;) {
            uint32_t got = 0;
            if (!platform::ReadFile(FHandle, chunk.data(), static_cast<uint32_t>(chunk.size()), &got))
                CtlRaiseViewerError(platform::GetLastError());
            if (got == 0) break;
            utf8.Feed(reinterpret_cast<const char*>(chunk.data()), got);
            const uint8_t* p = chunk.data();
            const uint8_t* end = p + got;
            while (p < end && read < CtlViewerMaxLines - 1) {
                const auto* lf = static_cast<const uint8_t*>(memchr(p, '\n', static_cast<size_t>(end - p)));
                if (!lf) {
                    inLine = true;
                    break;
                }
                ++read;
                inLine = false;
                if (read % CheckpointEvery == 0)
                    FCheckpoints.push_back(offset + static_cast<uint64_t>(lf - chunk.data()) + 1);
                p = lf + 1;
            }
            offset += got;
            if (read >= CtlViewerMaxLines - 1) break;
        }
        // Text behind the last LF counts as a line: "a\nb" gives read = 2 and FCount = 3 with the
        // closing empty line. The cap on read keeps FCount within an int.
        if (inLine && read < CtlViewerMaxLines - 1) ++read;
        FCount = static_cast<int>(read + 1);
        FUtf8 = utf8.IsUtf8Text();
        FCheckpoints.shrink_to_fit();
    } catch (...) {
        // A constructor that throws gets no destructor call, so the handle has to be closed here.
        platform::CloseHandle(FHandle);
        throw;
    }
}

TCtlFileLines::~TCtlFileLines() {
    if (FHandle != platform::INVALID_HANDLE_VALUE) platform::CloseHandle(FHandle);
}

// Makes the buffer cover Offset. End of file and a failed read both return false, so callers treat
// an unreadable position as the end of the data.
bool TCtlFileLines::Fill(uint64_t Offset) {
    if (Offset >= FBufStart && Offset < FBufStart + FBufLen) return true;
    int64_t pos = 0;
    if (!platform::SetFilePointerEx(FHandle, static_cast<int64_t>(Offset), &pos, 0)) return false;
    uint32_t got = 0;
    if (!platform::ReadFile(FHandle, FBuf.data(), static_cast<uint32_t>(FBuf.size()), &got)) got = 0;
    FBufStart = Offset;
    FBufLen = got;
    return got > 0;
}

// Returns the offset behind the next LF, going through as many buffers as the line needs, or the
// offset where the data ran out.
uint64_t TCtlFileLines::SkipLine(uint64_t Offset) {
    for (;;) {
        if (!Fill(Offset)) return Offset;
        const uint8_t* b = FBuf.data() + (Offset - FBufStart);
        const size_t n = FBufLen - static_cast<size_t>(Offset - FBufStart);
        const auto* lf = static_cast<const uint8_t*>(memchr(b, '\n', n));
        if (lf) return Offset + static_cast<uint64_t>(lf - b) + 1;
        Offset += n;
    }
}

void TCtlFileLines::ReadLineAt(uint64_t Offset, TEntry& E) {
    E.Text.clear();
    // Bytes kept of the line: the characters themselves, or for UTF-8 enough bytes for them.
    const size_t keep = FUtf8 ? MaxUtf8LineBytes : CtlViewerMaxLineLength;
    uint64_t at = Offset;
    // A CR is held back until the next byte shows whether it belongs to the line end: "x\r\n"
    // gives "x", while "x\ry" gets its CR back before the "y".
    bool crPending = false;
    for (;;) {
        if (!Fill(at)) {
            if (crPending && E.Text.size() < keep) E.Text += '\r';
            E.Next = at;
            break;
        }
        const uint8_t c = FBuf[static_cast<size_t>(at - FBufStart)];
        ++at;
        if (c == '\n') {
            E.Next = at;
            break;
        }
        if (crPending && E.Text.size() < keep) E.Text += '\r';
        crPending = c == '\r';
        if (!crPending && E.Text.size() < keep) E.Text += static_cast<char>(c);
        if (E.Text.size() >= keep) {
            // The rest of a long line is skipped.
            E.Next = SkipLine(at);
            break;
        }
    }
    if (!FUtf8) return;
    if (Offset == 0 && E.Text.starts_with("\xEF\xBB\xBF")) E.Text.erase(0, 3);
    E.Text = platform::Utf8ToAnsi(E.Text);
    if (E.Text.size() > CtlViewerMaxLineLength) E.Text.resize(CtlViewerMaxLineLength);
}

void TCtlFileLines::Remember(int Index, TEntry&& E) {
    // The index must not be cached yet, which holds because Line comes here after a miss. The map
    // keeps list iterators, which stay valid while other nodes are added, moved or removed.
    FCache.emplace_front(Index, std::move(E));
    FCacheMap[Index] = FCache.begin();
    if (FCache.size() > CacheLines) {
        FCacheMap.erase(FCache.back().first);
        FCache.pop_back();
    }
}

const std::string& TCtlFileLines::Line(int Index) {
    if (Index < 0 || Index >= FCount - 1) return FEmpty;  // the last line is always empty
    if (auto it = FCacheMap.find(Index); it != FCacheMap.end()) {
        // Splicing relinks the node at the front without copying it, so the iterator in the map
        // stays valid.
        FCache.splice(FCache.begin(), FCache, it->second);
        return it->second->second.Text;
    }
    uint64_t start;
    if (auto prev = FCacheMap.find(Index - 1); prev != FCacheMap.end()) {
        start = prev->second->second.Next;
    } else {
        const size_t cp = static_cast<size_t>(Index / CheckpointEvery);
        start = cp < FCheckpoints.size() ? FCheckpoints[cp] : FCheckpoints.back();
        for (int i = Index % CheckpointEvery; i > 0; --i) start = SkipLine(start);
    }
    TEntry e;
    ReadLineAt(start, e);
    Remember(Index, std::move(e));
    // The reference points into the cache entry and is good until that entry is evicted by later
    // lookups.
    return FCache.front().second.Text;
}

}  // namespace grid
