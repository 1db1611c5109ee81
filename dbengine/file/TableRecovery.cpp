#include "dbengine/file/TableRecovery.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

#include "dbengine/file/FileHandler.h"
#include "dbengine/file/FileList.h"
#include "dbengine/util/EngineError.h"
#include "framework/core/Seams.h"
#include "platform/Process.h"

namespace dbengine {

namespace {

// Thrown inside a recovery when a file it must write in place is open in another process.
struct TJournalTableBusy {};

// Recoveries of this thread under way with the table's files held by the caller's locks (see
// TJournalFilesLocked).
thread_local int JournalFilesLocked = 0;

TFileList& RecoveryFileList() {
    TFileList* list = EngineFileList();
    if (list == nullptr) RaiseEngineError(DBE_NOTINITIALIZED, {}, {}, {}, {});
    return *list;
}

// A refusal because another handle has the file open (which an open that only looks lets go of
// soon), as against any other.
bool OpenElsewhereForAMoment(int32_t result) {
    return result == -DBE_OSEACCES && LastOSErrorCode() != platform::ERROR_ACCESS_DENIED;
}

bool JournaledFileThere(const std::string& name) {
    return RecoveryFileList().FileExists(name, false);
}

std::string UpperJournalName(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The engine's error naming the journal (its file name as the table item, the table's name as
// the message item).
// A journal that fails its checks names the table as the table item and the journal as the
// message item.
[[noreturn]] void RaiseJournalError(TEngineErrorCode code, const TTableJournal& journal) {
    if (code == DBE_JOURNALCORRUPT || code == DBE_JOURNALPENDING)
        RaiseEngineError(code, {}, {}, {}, journal.Folder() + journal.Own(".DAT"), {}, {},
                         journal.FileName());
    RaiseEngineError(code, {}, {}, {}, journal.FileName(), {}, {}, journal.Stem());
}

// ---- Records left by an older build ----

// Reads one "kind length:name\n" entry of an old record at `at`.
bool TakeOldRecordName(const std::string& in, size_t& at, char& kind, std::string& name) {
    if (at >= in.size()) return false;
    kind = in[at++];
    size_t colon = in.find(':', at);
    if (colon == std::string::npos || colon == at || colon - at > 9) return false;
    size_t length = 0;
    for (size_t i = at; i < colon; ++i) {
        if (in[i] < '0' || in[i] > '9') return false;
        length = length * 10 + static_cast<size_t>(in[i] - '0');
    }
    at = colon + 1;
    if (length > in.size() - at || at + length >= in.size() || in[at + length] != '\n') return false;
    name = in.substr(at, length);
    at += length + 1;
    return true;
}

// Whether the bytes are a record of an older build written whole, by that build's own rules: its
// signature, entries of names, moves and patches, and its end.
bool OldRecordIsWhole(const std::string& in) {
    static const std::string magic = "KSWAP1\n";
    static const std::string end = "END\n";
    if (in.compare(0, magic.size(), magic) != 0) return false;
    size_t at = magic.size();
    bool committed = false, moves = false;
    while (at < in.size()) {
        if (in.compare(at, std::string::npos, end) == 0) return committed || !moves;
        if (in[at] == 'C' && at + 1 < in.size() && in[at + 1] == '\n') {
            committed = true;
            at += 2;
            continue;
        }
        char kind = 0, second = 0;
        std::string first, other;
        if (!TakeOldRecordName(in, at, kind, first)) return false;
        switch (kind) {
            case 'M':
            case 'R':
                if (!TakeOldRecordName(in, at, second, other) || second != 'T') return false;
                moves = moves || kind == 'M';
                break;
            case 'S':
            case 'F':
                break;
            case 'P':
                if (!TakeOldRecordName(in, at, second, other) || second != 'O' ||
                    !TakeOldRecordName(in, at, second, other) || second != 'B')
                    return false;
                break;
            default:
                return false;
        }
    }
    return false;
}

// The records other operations leave beside a table's files while they work.
constexpr const char* OldRecordExtensions[] = {".SWP", ".SWP~", ".WRT"};

// A record of the older kind, whole, is refused: it proves nothing about the files beside it
// (no checksum, no tie to their state) and names them by drive letter. Both stay as they are.
// One cut short meant nothing to that build either and is left alone.
void RefuseOldRecords(const std::string& stem) {
    for (const char* extension : OldRecordExtensions) {
        const std::string name = stem + extension;
        if (!JournaledFileThere(name)) continue;
        const TOSHandle handle = OSOpenFile(name, fmOpenRead | fmShareDenyNone, false);
        if (handle == OSInvalidHandle) continue;
        std::string bytes;
        const int64_t size = OSSeek(handle, 2, 0);
        if (size > 0 && size <= (int64_t{64} << 20)) {
            bytes.resize(static_cast<size_t>(size));
            if (OSReadAt(handle, 0, bytes.data(), static_cast<uint32_t>(size)) != size) bytes.clear();
        }
        OSCloseFile(handle);
        if (OldRecordIsWhole(bytes)) RaiseTableError(DBE_OLDVERSION, name);
    }
}

// ---- Checks ----

bool IsJournalOwnFile(const TTableJournal& journal, const std::string& name) {
    for (const char* extension : {".DAT", ".IDX", ".BLB"})
        if (UpperJournalName(name) == UpperJournalName(journal.Own(extension))) return true;
    return false;
}

// Bytes are written over the table's own files only, and copies only come back over them.
bool JournalOwnTargets(const TTableJournal& journal, const TJournalSection& s) {
    for (const TJournalPatch& p : s.Patches)
        if (!IsJournalOwnFile(journal, p.File) || p.Offset > (int64_t{1} << 40)) return false;
    for (const TJournalSize& z : s.Sizes)
        if (!IsJournalOwnFile(journal, z.File) || z.Size > (int64_t{1} << 40)) return false;
    for (const TJournalAppend& a : s.Appends)
        if (!IsJournalOwnFile(journal, a.File) || s.StateOf(a.File) == nullptr) return false;
    for (const TJournalRestore& r : s.Restores)
        if (!IsJournalOwnFile(journal, r.To)) return false;
    // Copies come back from the table's folder only; a file elsewhere (a renamed table's, a
    // restructure's new table in the work folder) is deleted only when it is a table's file or
    // journal.
    auto inFolder = [](const std::string& name) { return name.find('\\') == std::string::npos; };
    for (const TJournalRestore& r : s.Restores)
        if (!inFolder(r.From)) return false;
    for (const auto* names : {&s.DropOnFailure, &s.DropOnSuccess})
        for (const std::string& name : *names) {
            if (inFolder(name)) continue;
            const std::string extension =
                UpperJournalName(name.substr(name.size() > 4 ? name.size() - 4 : 0));
            if (extension != ".DAT" && extension != ".IDX" && extension != ".BLB" && extension != ".JNL" &&
                extension != ".DBK" && extension != ".IBK" && extension != ".BBK")
                return false;
        }
    return true;
}

TJournalFileState JournaledStateNow(const TTableJournal& journal, const std::string& name,
                                    int64_t length = -1) {
    try {
        return ReadFileState(journal.Full(name), name, length);
    } catch (const EDbEngineError& e) {
        if (e.ErrorCode == DBE_OSEACCES) throw TJournalTableBusy{};
        throw;
    }
}

bool SameNotedFile(const TJournalFileState& now, const TJournalFileState& noted) {
    return now.Present && now.Size == noted.Size && now.Stamp == noted.Stamp && now.Sum == noted.Sum;
}

// Whether a file is as the section found it, or grown past that by appends made before the
// section was whole: its first bytes as noted, its length at least the noted one.
bool JournaledFileAsNoted(const TTableJournal& journal, const TJournalFileState& noted) {
    if (!noted.Present) return false;
    const TJournalFileState now = JournaledStateNow(journal, noted.Name);
    if (!now.Present || now.Size < noted.Size) return false;
    if (now.Size == noted.Size) return SameNotedFile(now, noted);
    return SameNotedFile(JournaledStateNow(journal, noted.Name, noted.Size), noted);
}

bool NamedAmong(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (UpperJournalName(n) == UpperJournalName(name)) return true;
    return false;
}

// The file's first four bytes as the section's patches are written one after the other: the
// last of them once all are written.
std::vector<uint32_t> JournalStampsAlong(const TJournalSection& s, const std::string& file, uint32_t stamp) {
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(stamp >> (8 * i));
    auto value = [&bytes] {
        return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
               (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    };
    std::vector<uint32_t> along{stamp};
    for (const TJournalPatch& p : s.Patches) {
        if (UpperJournalName(p.File) != UpperJournalName(file) || p.Offset >= 4) continue;
        for (size_t i = 0; i < p.Bytes.size() && p.Offset + static_cast<int64_t>(i) < 4; ++i)
            bytes[p.Offset + static_cast<int64_t>(i)] = p.Bytes[i];
        along.push_back(value());
    }
    return along;
}

// The file's size once the section's appends and patches (which may reach past its end) and cuts
// are made.
int64_t JournalSizeAfter(const TJournalSection& s, const std::string& file, int64_t size) {
    for (const TJournalAppend& a : s.Appends)
        if (UpperJournalName(a.File) == UpperJournalName(file)) size = std::max(size, a.Offset + a.Length);
    for (const TJournalPatch& p : s.Patches)
        if (UpperJournalName(p.File) == UpperJournalName(file))
            size = std::max(size, p.Offset + static_cast<int64_t>(p.Bytes.size()));
    for (const TJournalSize& z : s.Sizes)
        if (UpperJournalName(z.File) == UpperJournalName(file)) size = z.Size;
    return size;
}

// The way a section's moves go as its marks say: finish (true), undo (false), or not said
// (-1): then a single move after the commit point is the commit itself (a rename's data file).
int MarkedJournalWay(const TJournalSection& s) {
    if (s.Has(jmFinishing)) return 1;
    if (s.Has(jmUndoing)) return 0;
    return s.Has(jmCommitted) ? 1 : -1;
}

enum class TJournalTie { Mismatch, Applied, Pending };

// How the bytes the section's patches cover stand now, each piece on its own (see JournalPieces):
// every piece its patch's bytes (Applied), every piece either those or the bytes the patch noted
// it replaces, by their checksum (Pending), or a piece that is neither (Mismatch: the journal is
// not of these files, or they changed since it was written). Patches of one file never overlap
// (a flush notes each range once, with its last bytes). One piece of each file may have been
// torn by a write that failed part way (a full disk): its bytes begin with the patch's and end
// with what cannot be told; it is written again. notBegun: Pending only where no piece has its
// patch's bytes unless its noted bytes are the same, and none is torn.
TJournalTie CheckJournalPieces(const TTableJournal& journal, const TJournalSection& s, bool notBegun) {
    std::vector<const TJournalPatch*> sorted;
    for (const TJournalPatch& p : s.Patches) sorted.push_back(&p);
    std::sort(sorted.begin(), sorted.end(), [](const TJournalPatch* a, const TJournalPatch* b) {
        return std::forward_as_tuple(UpperJournalName(a->File), a->Offset) <
               std::forward_as_tuple(UpperJournalName(b->File), b->Offset);
    });
    for (size_t i = 1; i < sorted.size(); ++i)
        if (UpperJournalName(sorted[i - 1]->File) == UpperJournalName(sorted[i]->File) &&
            sorted[i - 1]->Offset + static_cast<int64_t>(sorted[i - 1]->Bytes.size()) > sorted[i]->Offset)
            return TJournalTie::Mismatch;
    bool applied = true;
    std::vector<uint8_t> now;
    std::vector<std::string> torn;
    for (const TJournalPatch& p : s.Patches) {
        const TOSHandle handle = OSOpenFile(journal.Full(p.File), fmOpenRead | fmShareDenyNone, false);
        if (handle == OSInvalidHandle) {
            if (LastOSErrorCode() == platform::ERROR_SHARING_VIOLATION) throw TJournalTableBusy{};
            return TJournalTie::Mismatch;
        }
        now.assign(p.Bytes.size(), 0);
        const int32_t got = OSReadAt(handle, p.Offset, now.data(), static_cast<uint32_t>(now.size()));
        OSCloseFile(handle);
        const int64_t there = std::max<int32_t>(got, 0);
        const int64_t end = p.Offset + static_cast<int64_t>(p.Bytes.size());
        size_t sum = 0;
        for (int64_t at = p.Offset; at < end;) {
            const int64_t to = std::min(end, (at / JournalPieceBytes + 1) * JournalPieceBytes);
            const auto from = static_cast<size_t>(at - p.Offset);
            const auto count = static_cast<size_t>(to - at);
            const bool after = from + count <= static_cast<size_t>(there) &&
                               std::memcmp(now.data() + from, p.Bytes.data() + from, count) == 0;
            // Below the noted length the piece proves itself by its checksum; past it, the file
            // held nothing: what is there now is nothing or zeros (a file grown by a power cut).
            bool before = true;
            const int64_t noted = std::clamp(p.NotedSize, at, to);
            if (at < noted) {
                const auto length = static_cast<size_t>(noted - at);
                before = sum < p.BeforeSums.size() && from + length <= static_cast<size_t>(there) &&
                         JournalPieceSum(now.data() + from, length) == p.BeforeSums[sum];
                ++sum;
            }
            for (int64_t b = noted; before && b < std::min(to, p.Offset + there); ++b)
                before = now[static_cast<size_t>(b - p.Offset)] == 0;
            if (!after && !before) {
                // Torn: the first byte is the patch's, and no other piece of the file is torn.
                if (notBegun || from >= static_cast<size_t>(there) || now[from] != p.Bytes[from] ||
                    NamedAmong(torn, p.File))
                    return TJournalTie::Mismatch;
                torn.push_back(p.File);
            }
            if (notBegun && !before) return TJournalTie::Mismatch;
            if (!after) applied = false;
            at = to;
        }
    }
    return applied ? TJournalTie::Applied : TJournalTie::Pending;
}

// Whether the file a name reaches is the one noted: its size, and its first bytes when it can be
// read (a file that cannot be opened just now is judged by its size, found without opening it).
// bySize: a file that cannot be opened just now passes by its size alone.
bool IsJournalNotedFile(const TTableJournal& journal, const std::string& name, const TJournalFileState& noted,
                        bool bySize) {
    if (OSFileSize(journal.Full(name)) != noted.Size) return false;
    try {
        return SameNotedFile(ReadFileState(journal.Full(name), name), noted);
    } catch (const EDbEngineError&) {
        return bySize;
    }
}

// Where a file a move names is now: at its old name, at its new one, or at neither (deleted, or
// its name taken by another file: whether that may be, the section's leftovers tell).
enum class TMovedPlace { From, To, Gone };
TMovedPlace MovedPlaceOf(const TTableJournal& journal, const TJournalMove& m, const TJournalFileState& noted,
                         bool forward, const TJournalSection* section = nullptr) {
    bool atFrom =
        JournaledFileThere(journal.Full(m.From)) && IsJournalNotedFile(journal, m.From, noted, true);
    // Finishing, a move before the commit point was made (a file moved aside): a file alike at
    // its old name (an old table's empty BLOB file, a new one's in its place) is the one a move
    // after the point brought in.
    if (atFrom && forward && !m.AfterCommit && section != nullptr)
        for (const TJournalMove& in : section->Moves) {
            const TJournalFileState* incoming = section->StateOf(in.From);
            if (in.AfterCommit && UpperJournalName(in.To) == UpperJournalName(m.From) &&
                incoming != nullptr && IsJournalNotedFile(journal, m.From, *incoming, true))
                atFrom = false;
        }
    const bool atTo =
        JournaledFileThere(journal.Full(m.To)) && IsJournalNotedFile(journal, m.To, noted, true);
    // Two files alike (two empty BLOB files, say, or two of one size that cannot be read just
    // now) are one as far as the table goes: it is where the way taken has it.
    if (atFrom && atTo) return forward ? TMovedPlace::To : TMovedPlace::From;
    return atFrom ? TMovedPlace::From : atTo ? TMovedPlace::To : TMovedPlace::Gone;
}

// The single move after the commit point that is the commit itself (a rename's data file), or
// null: a section of several notes its commit.
const TJournalMove* CommittingJournalMove(const TJournalSection& s) {
    const TJournalMove* found = nullptr;
    for (const TJournalMove& m : s.Moves) {
        if (!m.AfterCommit) continue;
        if (found != nullptr) return nullptr;
        found = &m;
    }
    return found;
}

bool FinishesMoves(const TTableJournal& journal, const TJournalSection& s) {
    const int way = MarkedJournalWay(s);
    if (way >= 0) return way == 1;
    const TJournalMove* commit = CommittingJournalMove(s);
    if (commit == nullptr) return false;
    const TJournalFileState* noted = s.StateOf(commit->From);
    return noted != nullptr && MovedPlaceOf(journal, *commit, *noted, true) == TMovedPlace::To;
}

TJournalTie CheckJournalTie(const TTableJournal& journal, const TJournalSection& s) {
    bool applied = true;
    const bool done = s.Has(jmDone);
    // Bytes written in place (a restore section holds them with its Done only).
    std::vector<std::string> inPlace;
    for (const TJournalPatch& p : s.Patches)
        if (!NamedAmong(inPlace, p.File)) inPlace.push_back(p.File);
    for (const TJournalSize& z : s.Sizes)
        if (!NamedAmong(inPlace, z.File)) inPlace.push_back(z.File);
    for (const TJournalAppend& a : s.Appends)
        if (!NamedAmong(inPlace, a.File)) inPlace.push_back(a.File);
    for (const std::string& file : inPlace) {
        const TJournalFileState* noted = s.StateOf(file);
        if (noted == nullptr || !noted->Present) return TJournalTie::Mismatch;
        const TJournalFileState now = JournaledStateNow(journal, file);
        if (!now.Present) return TJournalTie::Mismatch;
        const int64_t size = JournalSizeAfter(s, file, noted->Size);
        // A header written twice by one flush may be met between its writes.
        const std::vector<uint32_t> stamps = JournalStampsAlong(s, file, noted->Stamp);
        const uint32_t stamp = stamps.back();
        // Patches past the end grow the file one after the other; cuts come last.
        int64_t grown = noted->Size;
        for (const TJournalPatch& p : s.Patches)
            if (UpperJournalName(p.File) == UpperJournalName(file))
                grown = std::max(grown, p.Offset + static_cast<int64_t>(p.Bytes.size()));
        for (const TJournalAppend& a : s.Appends)
            if (UpperJournalName(a.File) == UpperJournalName(file))
                grown = std::max(grown, a.Offset + a.Length);
        if (now.Size != noted->Size && now.Size != size && !(now.Size > noted->Size && now.Size <= grown))
            return TJournalTie::Mismatch;
        if (std::find(stamps.begin(), stamps.end(), now.Stamp) == stamps.end()) return TJournalTie::Mismatch;
        if (now.Size != size || now.Stamp != stamp) applied = false;
    }
    if (!s.Patches.empty()) {
        const TJournalTie pieces = CheckJournalPieces(journal, s, false);
        if (pieces == TJournalTie::Mismatch) return TJournalTie::Mismatch;
        if (pieces == TJournalTie::Pending) applied = false;
    }
    // Saved copies to be written back: each must be the copy the section noted.
    if (!s.Restores.empty() && !done) {
        if (s.Has(jmRestored)) {
            for (const TJournalRestore& r : s.Restores)
                if (JournaledFileThere(journal.Full(r.From))) applied = false;
        } else {
            applied = false;
            for (const TJournalRestore& r : s.Restores) {
                const TJournalFileState* noted = s.StateOf(r.From);
                if (noted == nullptr || !SameNotedFile(JournaledStateNow(journal, r.From), *noted))
                    return TJournalTie::Mismatch;
            }
        }
    }
    if (!s.Restores.empty() && done)
        for (const std::string& name : s.DropOnSuccess)
            if (JournaledFileThere(journal.Full(name))) applied = false;
    // Moved files: each at its old name or its new one, as the section found it.
    if (!s.Moves.empty()) {
        const bool forward = FinishesMoves(journal, s);
        for (const TJournalMove& m : s.Moves) {
            const TJournalFileState* noted = s.StateOf(m.From);
            if (noted == nullptr || !noted->Present) return TJournalTie::Mismatch;
            const TMovedPlace place = MovedPlaceOf(journal, m, *noted, forward, &s);
            if (place == TMovedPlace::Gone) {
                // Gone is where the direction's leftovers go.
                const bool dropped =
                    forward ? NamedAmong(s.DropOnSuccess, m.To) : NamedAmong(s.DropOnFailure, m.From);
                if (!dropped) return TJournalTie::Mismatch;
                continue;
            }
            if (forward) {
                if (place == TMovedPlace::From) {
                    // Every move before the commit had been made when it was noted.
                    if (!m.AfterCommit) return TJournalTie::Mismatch;
                    applied = false;
                }
            } else if (place == TMovedPlace::To) {
                applied = false;
            }
        }
        for (const std::string& name : forward ? s.DropOnSuccess : s.DropOnFailure)
            if (JournaledFileThere(journal.Full(name))) applied = false;
    }
    return applied ? TJournalTie::Applied : TJournalTie::Pending;
}

enum class TJournalAppends { Whole, Short, Mismatch };

// How the ranges a section's commit appended before it stand: each holds its bytes (by their
// checksum) as the section was written (Whole), or a file no longer reaches to the end of one:
// the appends were cut back (Short). A range the file holds whole with other bytes is damage.
TJournalAppends CheckJournalAppends(const TTableJournal& journal, const TJournalSection& s) {
    constexpr int64_t Chunk = 1 << 20;
    std::vector<uint8_t> buffer;
    bool whole = true;
    for (const TJournalAppend& a : s.Appends) {
        const TOSHandle handle = OSOpenFile(journal.Full(a.File), fmOpenRead | fmShareDenyNone, false);
        if (handle == OSInvalidHandle) {
            if (LastOSErrorCode() == platform::ERROR_SHARING_VIOLATION) throw TJournalTableBusy{};
            return TJournalAppends::Mismatch;
        }
        const int64_t size = OSSeek(handle, 2, 0);
        if (size < a.Offset + a.Length) {
            OSCloseFile(handle);
            whole = false;
            continue;
        }
        uint32_t sum = 0;
        bool read = true;
        for (int64_t at = a.Offset; read && at < a.Offset + a.Length;) {
            const int64_t count = std::min(Chunk, a.Offset + a.Length - at);
            buffer.resize(static_cast<size_t>(count));
            read = OSReadAt(handle, at, buffer.data(), static_cast<uint32_t>(count)) ==
                   static_cast<int32_t>(count);
            sum = JournalAppendSum(sum, buffer.data(), buffer.size());
            at += count;
        }
        OSCloseFile(handle);
        if (!read || sum != a.Sum) return TJournalAppends::Mismatch;
    }
    return whole ? TJournalAppends::Whole : TJournalAppends::Short;
}

// ---- Steps ----

// Opens one of the journal's files alone (nobody reads it half done), makes `changes` to it and
// takes them to the disk. A file another process holds is busy; one that can only be read cannot
// take the journal.
template <typename TChanges>
void ChangeJournaledFile(const TTableJournal& journal, const std::string& name, TChanges&& changes) {
    TFileHandler file;
    file.FileName = journal.Full(name);
    file.Exclusive = JournalFilesLocked == 0;
    try {
        file.OpenFile();
    } catch (const EDbEngineError& e) {
        if (e.ErrorCode == DBE_OSEACCES) throw TJournalTableBusy{};
        throw;
    }
    try {
        if (file.ReadOnly) RaiseJournalError(DBE_OSEACCES, journal);
        changes(file);
        file.FlushFile();
    } catch (...) {
        file.CloseFile();
        throw;
    }
    file.CloseFile();
}

void CutJournaledFile(TFileHandler& file, int64_t size) {
    TFileLockScope scope(file);
    if (file.SeekFile(0, size) != size) RaiseTableError(DBE_WRITEERR, file.FileName);
    file.TruncateFile();
}

// Cuts the files the section notes back to the lengths it noted them at, where they are longer:
// what a commit appended before its journal was whole.
void CutJournaledAppends(const TTableJournal& journal, const TJournalSection& s) {
    for (const TJournalFileState& noted : s.Files) {
        if (!noted.Present || OSFileSize(journal.Full(noted.Name)) <= noted.Size) continue;
        ChangeJournaledFile(journal, noted.Name,
                            [&](TFileHandler& file) { CutJournaledFile(file, noted.Size); });
    }
}

void ApplyJournalInPlace(const TTableJournal& journal, const TJournalSection& s) {
    std::vector<std::string> files;
    for (const TJournalPatch& p : s.Patches)
        if (!NamedAmong(files, p.File)) files.push_back(p.File);
    for (const TJournalSize& z : s.Sizes)
        if (!NamedAmong(files, z.File)) files.push_back(z.File);
    for (const std::string& name : files)
        ChangeJournaledFile(journal, name, [&](TFileHandler& file) {
            for (const TJournalPatch& p : s.Patches)
                if (UpperJournalName(p.File) == UpperJournalName(name))
                    file.WriteAt(p.Offset, p.Bytes.data(), static_cast<uint32_t>(p.Bytes.size()));
            for (const TJournalSize& z : s.Sizes)
                if (UpperJournalName(z.File) == UpperJournalName(name)) CutJournaledFile(file, z.Size);
        });
}

void DropJournaledFiles(const TTableJournal& journal, const std::vector<std::string>& names,
                        const TJournalWait& wait) {
    for (const std::string& name : names) DeleteTableFile(journal.Full(name), wait);
}

void RecoverJournalSection(TTableJournal& journal, const TJournalSection& s, const TJournalWait& wait) {
    if (!JournalOwnTargets(journal, s)) RaiseJournalError(DBE_JOURNALCORRUPT, journal);
    // Files that others hold open are written in place only: moves, copies and deletions wait
    // for the table to be free.
    if (JournalFilesLocked > 0 &&
        ((s.Kind != jkFlush && s.Kind != jkEmpty) || !s.Moves.empty() || !s.Restores.empty() ||
         !s.DropOnFailure.empty() || !s.DropOnSuccess.empty()))
        throw TJournalTableBusy{};
    // Written only in part: no file of the table had changed. Bytes to be written in place prove
    // it: the files are as the section found them, each piece of every range it holds is still
    // the one it noted. A journal cut short (damaged, or lost in part to a power cut) over files
    // its writes had begun to change is neither applied nor ignored.
    if (!s.Has(jmArmed)) {
        if (s.Kind == jkFlush || s.Kind == jkEmpty) {
            for (const TJournalFileState& noted : s.Files)
                if (!JournaledFileAsNoted(journal, noted)) RaiseJournalError(DBE_JOURNALCORRUPT, journal);
            if (CheckJournalPieces(journal, s, true) == TJournalTie::Mismatch)
                RaiseJournalError(DBE_JOURNALCORRUPT, journal);
        }
        // Bytes a commit appended past the lengths noted before the section was whole go.
        if (s.Kind == jkFlush && journal.Writable()) CutJournaledAppends(journal, s);
        // A deletion begins with its data file (named first): while that is there, nothing of the
        // table went, and the section means nothing.
        if (s.Kind == jkDelete &&
            (s.DropOnFailure.empty() || JournaledFileThere(journal.Full(s.DropOnFailure.front()))))
            return;
        if (journal.Writable()) DropJournaledFiles(journal, s.DropOnFailure, wait);
        return;
    }
    if (!s.Appends.empty()) {
        const TJournalAppends appends = CheckJournalAppends(journal, s);
        if (appends == TJournalAppends::Mismatch) RaiseJournalError(DBE_JOURNALCORRUPT, journal);
        if (appends == TJournalAppends::Short) {
            // Cut back: a commit cuts its appends only once no byte of it stands in place (it
            // failed before its writes, or they are put back). The files are as the section found
            // them but for what is left of the appends, which goes.
            for (const TJournalFileState& noted : s.Files)
                if (!JournaledFileAsNoted(journal, noted)) RaiseJournalError(DBE_JOURNALCORRUPT, journal);
            if (CheckJournalPieces(journal, s, true) == TJournalTie::Mismatch)
                RaiseJournalError(DBE_JOURNALCORRUPT, journal);
            if (journal.Writable()) CutJournaledAppends(journal, s);
            return;
        }
    }
    const TJournalTie tie = CheckJournalTie(journal, s);
    if (tie == TJournalTie::Mismatch) RaiseJournalError(DBE_JOURNALCORRUPT, journal);
    const bool done = s.Has(jmDone);
    const bool forward = !s.Moves.empty() && FinishesMoves(journal, s);
    // A change cut short that only a process with the right to write can finish: the table stays
    // unread until one does.
    if (tie == TJournalTie::Pending && !journal.Writable()) RaiseJournalError(DBE_JOURNALPENDING, journal);
    if (!journal.Writable()) return;
    if (tie == TJournalTie::Pending) {
        if ((!s.Patches.empty() || !s.Sizes.empty()) && (s.Restores.empty() || done))
            ApplyJournalInPlace(journal, s);
        if (!s.Restores.empty() && !done && !s.Has(jmRestored)) {
            for (const TJournalRestore& r : s.Restores) {
                try {
                    CopyTableFile(journal.Full(r.From), journal.Full(r.To));
                } catch (const EDbEngineError& e) {
                    if (e.ErrorCode == DBE_OSEACCES) throw TJournalTableBusy{};
                    throw;
                }
            }
            journal.Mark(jmRestored);
        }
        if (!s.Moves.empty()) {
            // The way is noted before the first file moves: a recovery killed on the way is
            // finished the same way by the next.
            if (forward && !s.Has(jmFinishing)) journal.Mark(jmFinishing);
            if (!forward && !s.Has(jmUndoing)) journal.Mark(jmUndoing);
            if (forward) {
                for (const TJournalMove& m : s.Moves) {
                    const TJournalFileState* noted = s.StateOf(m.From);
                    if (MovedPlaceOf(journal, m, *noted, true, &s) == TMovedPlace::From)
                        RenameTableFile(journal.Full(m.From), journal.Full(m.To), wait);
                }
            } else {
                // Moves after the commit point never began; those before it go back, the last
                // first.
                for (bool afterCommit : {true, false})
                    for (auto it = s.Moves.rbegin(); it != s.Moves.rend(); ++it) {
                        if (it->AfterCommit != afterCommit) continue;
                        const TJournalFileState* noted = s.StateOf(it->From);
                        if (MovedPlaceOf(journal, *it, *noted, false) == TMovedPlace::To)
                            RenameTableFile(journal.Full(it->To), journal.Full(it->From), wait);
                    }
            }
        }
    }
    // What the operation leaves behind goes: its copies once they are back, the files of the
    // way it did not take.
    if (!s.Restores.empty() && !done) {
        for (const TJournalRestore& r : s.Restores) DeleteTableFile(journal.Full(r.From), wait);
        DropJournaledFiles(journal, s.DropOnFailure, wait);
    }
    if (!s.Restores.empty() && done) DropJournaledFiles(journal, s.DropOnSuccess, wait);
    if (!s.Moves.empty()) DropJournaledFiles(journal, forward ? s.DropOnSuccess : s.DropOnFailure, wait);
}

}  // namespace

bool RecoverJournal(TTableJournal& journal, const TJournalWait& wait) {
    const TJournalImage image = journal.Read();
    if (image.State == TJournalState::Damaged) RaiseJournalError(DBE_JOURNALCORRUPT, journal);
    if (journal.Writable()) journal.Adopt(image);
    try {
        for (size_t i = image.Sections.size(); i-- > 0;) {
            RecoverJournalSection(journal, image.Sections[i], wait);
            if (journal.Writable()) journal.EndSection();
        }
        if (journal.Writable() && !journal.Clear()) journal.Truncate();
    } catch (const TJournalTableBusy&) {
        return false;
    }
    return true;
}

namespace {
thread_local int FailedJournalsLeft = 0;
}  // namespace

TJournalFilesLocked::TJournalFilesLocked() {
    ++JournalFilesLocked;
}

TJournalFilesLocked::~TJournalFilesLocked() {
    --JournalFilesLocked;
}

TFailedJournalLeft::TFailedJournalLeft() {
    ++FailedJournalsLeft;
}

TFailedJournalLeft::~TFailedJournalLeft() {
    --FailedJournalsLeft;
}

std::string SetJournalAside(const std::string& tableBase, const TJournalWait& wait) {
    const std::string stem = TableStem(tableBase);
    {
        // Taken alone first: nobody writes it or plays it back meanwhile. Whether it still fails
        // its checks is asked once more.
        TTableJournal journal(tableBase);
        for (int attempt = 0;; ++attempt) {
            const TTableJournal::TTake taken = journal.TryTake(false);
            if (taken == TTableJournal::TTake::Missing) return {};
            if (taken == TTableJournal::TTake::Taken) break;
            if (attempt >= wait.Retries) RaiseTableError(DBE_OSEACCES, stem + ".DAT");
            framework::Sleep(wait.WaitMs);
        }
        journal.KeepWhenEmpty();
        try {
            if (journal.Clear() || RecoverJournal(journal, wait)) return {};
            RaiseTableError(DBE_OSEACCES, stem + ".DAT");
        } catch (const EDbEngineError& e) {
            if (e.ErrorCode != DBE_JOURNALCORRUPT) throw;
        }
    }
    // The names kept journals take, in turn: .JBK, .JB1 to .JB9, then .J10 to .J99. Each is as
    // long as the journal's own, so it fits the disk wherever the journal does.
    for (int n = 0; n < 100; ++n) {
        const std::string extension = n == 0   ? std::string(".JBK")
                                      : n < 10 ? ".JB" + std::to_string(n)
                                               : ".J" + std::to_string(n);
        const std::string aside = stem + extension;
        if (JournaledFileThere(aside)) continue;
        RenameTableFile(TableJournalName(tableBase), aside, wait);
        return aside;
    }
    // Every name is taken: the journal itself is the file to move away.
    RaiseTableError(DBE_OSEACCES, TableJournalName(tableBase));
}

TJournalSettle SettleTableJournal(const std::string& tableBase, const TJournalWait& wait) {
    if (EngineFileList() == nullptr) return TJournalSettle::Clear;
    const std::string stem = TableStem(tableBase);
    const std::string journalName = TableJournalName(tableBase);
    {
        // Nearly always none of them is there: told at once where the system can.
        std::vector<std::string> beside{journalName};
        for (const char* extension : OldRecordExtensions) beside.push_back(stem + extension);
        if (RecoveryFileList().FilesKnownAbsent(beside)) return TJournalSettle::Clear;
    }
    RefuseOldRecords(stem);
    if (!JournaledFileThere(journalName)) return TJournalSettle::Clear;
    TTableJournal journal(tableBase);
    switch (journal.TryTake(false)) {
        case TTableJournal::TTake::Missing:
            return TJournalSettle::Clear;
        case TTableJournal::TTake::Busy:
            return TJournalSettle::Busy;
        case TTableJournal::TTake::Taken:
            break;
    }
    // An empty journal is none. It stays until a process that holds the table's data file open
    // (so that no operation can begin) deletes it (DropEmptyJournal).
    if (journal.Clear()) {
        journal.KeepWhenEmpty();
        return journal.Writable() ? TJournalSettle::Clear : TJournalSettle::Left;
    }
    try {
        if (!RecoverJournal(journal, wait)) return TJournalSettle::Busy;
    } catch (const EDbEngineError& e) {
        if (e.ErrorCode != DBE_JOURNALCORRUPT || FailedJournalsLeft == 0) throw;
        // Left as it is (RecoverJournal raises before it writes a byte).
        journal.KeepWhenEmpty();
        return TJournalSettle::Left;
    }
    return journal.Writable() ? TJournalSettle::Clear : TJournalSettle::Left;
}

void DropEmptyJournal(const std::string& tableBase) {
    const std::string name = TableJournalName(tableBase);
    if (OSFileSize(name) != 0) return;
    TTableJournal journal(tableBase);
    if (journal.TryTake(false) != TTableJournal::TTake::Taken) return;
    if (!journal.Clear() || !journal.Writable()) journal.KeepWhenEmpty();
}

bool TableDataFilePresent(const std::string& tableBase, const TJournalWait& wait) {
    const std::string stem = TableStem(tableBase);
    const std::string name = TableJournalName(tableBase);
    bool data = false;
    TOSHandle handle = OSInvalidHandle;
    // Without its data file, a table whose journal is held may be coming (a creation or a
    // restructure under way) or going (the rest of a deletion played back): the look waits a
    // while for the holder to finish, in steps of at most 10 ms.
    const uint32_t step = std::min<uint32_t>(wait.WaitMs, 10);
    const int64_t steps = step == 0 ? 0 : int64_t{wait.Retries} * wait.WaitMs / step;
    for (int64_t waited = 0;; ++waited) {
        data = JournaledFileThere(stem + ".DAT");
        // No journal, or an empty one (found without opening it): the data file tells.
        if (OSFileSize(name) <= 0) return data;
        // A look that takes no lock: it fails while the journal's holder works, and then a table
        // with its data file is there for anyone who asks (it is being restructured, emptied,
        // flushed or renamed), as is one without once the wait runs out.
        handle = OSOpenFile(name, fmOpenRead | fmShareDenyNone, false);
        if (handle != OSInvalidHandle) break;
        if (LastOSErrorCode() != platform::ERROR_SHARING_VIOLATION) return data;
        if (data || waited >= steps) return true;
        framework::Sleep(step);
    }
    std::vector<uint8_t> bytes;
    const int64_t size = OSSeek(handle, 2, 0);
    if (size > 0 && size <= int64_t{MaxJournalEntryBytes}) {
        bytes.resize(static_cast<size_t>(size));
        if (OSReadAt(handle, 0, bytes.data(), static_cast<uint32_t>(size)) != size) bytes.clear();
    }
    OSCloseFile(handle);
    const TJournalImage image = DecodeJournal(bytes.data(), bytes.size());
    if (image.State == TJournalState::Damaged) return data;
    const std::string own = stem.substr(FolderOf(stem).size()) + ".DAT";
    // The moves of the sections, the last first, as a recovery would finish or undo them.
    const TTableJournal names(tableBase);  // names only: nothing is opened
    bool present = data;
    for (size_t i = image.Sections.size(); i-- > 0;) {
        const TJournalSection& s = image.Sections[i];
        if (!s.Has(jmArmed) || s.Moves.empty()) continue;
        bool movedIn = false, movedAway = false;
        for (const TJournalMove& m : s.Moves) {
            if (UpperJournalName(m.To) == UpperJournalName(own)) movedIn = true;
            if (UpperJournalName(m.From) == UpperJournalName(own)) movedAway = true;
        }
        int way = MarkedJournalWay(s);
        if (way < 0) {
            const TJournalMove* commit = CommittingJournalMove(s);
            way = commit != nullptr && !JournaledFileThere(names.Full(commit->From)) &&
                          JournaledFileThere(names.Full(commit->To))
                      ? 1
                      : 0;
        }
        if (way == 1) {
            if (movedIn)
                present = true;
            else if (movedAway)
                present = false;
        } else if (movedAway) {
            present = true;
        } else if (movedIn) {
            // A data file moved in where none was goes again.
            present = false;
        }
    }
    return present;
}

void RenameTableFile(const std::string& from, const std::string& to, const TJournalWait& wait) {
    for (int attempt = 0;; ++attempt) {
        const int32_t result = RecoveryFileList().RenameFile(from, false, to);
        if (result >= 0) return;
        if (!OpenElsewhereForAMoment(result) || attempt >= wait.Retries)
            RaiseTableError(static_cast<TEngineErrorCode>(-result), from);
        framework::Sleep(wait.WaitMs);
    }
}

void DeleteTableFile(const std::string& name, const TJournalWait& wait) {
    for (int attempt = 0;; ++attempt) {
        if (!JournaledFileThere(name)) return;
        const int32_t result = RecoveryFileList().DeleteFile(name, false);
        if (result >= 0 || result == -DBE_OSENOENT) return;
        if (!OpenElsewhereForAMoment(result) || attempt >= wait.Retries)
            RaiseTableError(static_cast<TEngineErrorCode>(-result), name);
        framework::Sleep(wait.WaitMs);
    }
}

void CopyTableFile(const std::string& from, const std::string& to) {
    {
        TFileHandler source;
        source.FileName = from;
        source.OpenFile();
        try {
            source.CopyToFile(to, false, 0, {}, nullptr);
        } catch (...) {
            source.CloseFile();
            throw;
        }
        source.CloseFile();
    }
    TFileHandler target;
    target.FileName = to;
    target.OpenFile();
    try {
        target.FlushFile();
    } catch (...) {
        target.CloseFile();
        throw;
    }
    target.CloseFile();
}

namespace {

void FlushJournalFolder(const TTableJournal& journal) {
    if (!OSFlushFileName(journal.FileName())) RaiseTableError(DBE_WRITEERR, journal.FileName());
}

}  // namespace

void RenameSwappedFiles(TTableJournal& journal, const std::vector<std::pair<std::string, std::string>>& aside,
                        const std::vector<std::pair<std::string, std::string>>& in, bool toDisk,
                        const TJournalWait& wait) {
    for (const auto& [from, to] : aside) RenameTableFile(from, to, wait);
    if (toDisk && !aside.empty()) FlushJournalFolder(journal);
    for (const auto& [from, to] : in) RenameTableFile(from, to, wait);
    if (toDisk) FlushJournalFolder(journal);
    journal.Mark(jmCommitted, toDisk);
}

bool DropSwappedOutFiles(TTableJournal& journal, const std::vector<std::string>& names, bool toDisk,
                         const TJournalWait& wait) {
    bool gone = true;
    for (const std::string& name : names) {
        try {
            DeleteTableFile(name, wait);
        } catch (const EDbEngineError&) {
            gone = false;
        }
    }
    if (gone && toDisk && !names.empty()) {
        try {
            FlushJournalFolder(journal);
        } catch (const EDbEngineError&) {
            gone = false;
        }
    }
    return gone;
}

void MoveFileOfTable(const std::string& from, const std::string& to, bool inMemory) {
    TFileList& list = RecoveryFileList();
    if (list.RenameFile(from, inMemory, to) >= 0) return;
    {
        TFileHandler source;
        source.FileName = from;
        source.InMemory = inMemory;
        source.OpenFile();
        try {
            source.CopyToFile(to, false, 0, {}, nullptr);
        } catch (...) {
            source.CloseFile();
            if (list.FileExists(to, inMemory)) list.DeleteFile(to, inMemory);
            throw;
        }
        source.CloseFile();
    }
    int32_t result = list.DeleteFile(from, inMemory);
    if (result < 0) {
        // Two copies would leave the caller unsure which one is the table: the copy goes.
        list.DeleteFile(to, inMemory);
        RaiseEngineError(static_cast<TEngineErrorCode>(-result), {}, {}, {}, from);
    }
}

}  // namespace dbengine
