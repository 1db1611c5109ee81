/*
 * Keeps a text record beside a table of the file moves, restores, byte patches and deletions a
 * change involves, and plays that record back when it is found again. The writers turn a
 * TTableSwap into length-prefixed entries. RecoverTableSwap reads them back through Parse and
 * OwnPatches, writes the patches and restores, then finishes the moves or undoes them according to
 * which files exist. Moves before the Commit index clear old files away, and those from it on
 * bring new ones in. The record has to be written before the first move and removed after the
 * last, since recovery acts on whatever record it finds.
 */
#include "dbengine/file/TableSwap.h"

#include <cstdint>
#include <cstring>

#include "dbengine/file/FileHandler.h"
#include "dbengine/file/FileList.h"
#include "dbengine/os/OSLayer.h"
#include "dbengine/util/EngineError.h"

namespace dbengine {

namespace {

// The record: "KSWAP1\n", then entries of a kind letter and length-prefixed names, "END\n".
constexpr const char* SwapMagic = "KSWAP1\n";
constexpr const char* SwapEnd = "END\n";
// A record larger than this is no record of ours (patches included).
constexpr int64_t MaxSwapRecordBytes = 64 << 20;

// Raises DBE_NOTINITIALIZED when there is no engine file list. RecoverTableSwap tests for that
// itself beforehand and returns quietly instead.
TFileList& SwapFiles() {
    TFileList* list = EngineFileList();
    if (list == nullptr) RaiseEngineError(DBE_NOTINITIALIZED, {}, {}, {}, {});
    return *list;
}

bool Exists(const std::string& name) {
    return SwapFiles().FileExists(name, false);
}

// A missing file counts as deleted, also when it disappears between the check and the call
// (DBE_OSENOENT). The file list returns errors as negative codes, so the sign is turned before
// raising.
void Delete(const std::string& name) {
    if (!Exists(name)) return;
    int32_t result = SwapFiles().DeleteFile(name, false);
    if (result < 0 && result != -DBE_OSENOENT)
        RaiseEngineError(static_cast<TEngineErrorCode>(-result), {}, {}, {}, name);
}

// The kind 'M' with the name A.DAT gives "M5:A.DAT" and a newline. Because the length comes first,
// the text may itself hold colons, newlines or zero bytes, which the raw bytes of a patch need.
void PutName(std::string& out, char kind, const std::string& name) {
    out += kind;
    out += std::to_string(name.size());
    out += ':';
    out += name;
    out += '\n';
}

// Reads one entry at `at`; false when the bytes are not one.
bool TakeName(const std::string& in, size_t& at, char& kind, std::string& name) {
    if (at >= in.size()) return false;
    kind = in[at++];
    size_t colon = in.find(':', at);
    // At least one and at most nine digits may stand before the colon, so the length stays below
    // 1,000,000,000 and the sum below cannot overflow.
    if (colon == std::string::npos || colon == at || colon - at > 9) return false;
    size_t length = 0;
    for (size_t i = at; i < colon; ++i) {
        if (in[i] < '0' || in[i] > '9') return false;
        length = length * 10 + static_cast<size_t>(in[i] - '0');
    }
    at = colon + 1;
    // The length is compared with what is left before it is added to the position, so a false
    // length cannot lead past the end. For "M5:A.DAT" and its newline, the name starts at 3, the
    // newline is found at 8 and the next entry begins at 9.
    if (length > in.size() - at || at + length >= in.size() || in[at + length] != '\n') return false;
    name = in.substr(at, length);
    at += length + 1;
    return true;
}

// Fills `swap` as it goes, so after a false return it may hold part of a record and must be
// dropped.
bool Parse(const std::string& in, TTableSwap& swap) {
    const size_t magic = std::strlen(SwapMagic);
    if (in.compare(0, magic, SwapMagic) != 0) return false;
    size_t at = magic;
    bool committed = false;
    while (at < in.size()) {
        // The end mark must be exactly what remains, so a record cut short or followed by other
        // bytes is refused. One with moves also needs its commit mark; a patch note has no moves
        // and does without.
        if (in.compare(at, std::string::npos, SwapEnd) == 0) return committed || swap.Moves.empty();
        // The commit mark has no name: a newline follows the letter directly, where an entry would
        // have a digit. Its place among the moves gives the index of the first move after the
        // commit.
        if (in[at] == 'C' && at + 1 < in.size() && in[at + 1] == '\n') {
            swap.Commit = swap.Moves.size();
            committed = true;
            at += 2;
            continue;
        }
        char kind = 0;
        std::string first, second;
        if (!TakeName(in, at, kind, first)) return false;
        switch (kind) {
            case 'M':
            case 'R': {
                char to = 0;
                if (!TakeName(in, at, to, second) || to != 'T') return false;
                (kind == 'M' ? swap.Moves : swap.Restores).push_back({first, second});
                break;
            }
            case 'S':
                swap.GoOnSuccess.push_back(first);
                break;
            case 'F':
                swap.GoOnFailure.push_back(first);
                break;
            case 'P': {
                char offsetKind = 0, bytesKind = 0;
                std::string offset, bytes;
                // A patch is three entries in fixed order: P with the file, O with the offset in
                // decimal, B with the bytes. Eighteen digits at most keep the offset below 10^18,
                // which fits in int64_t.
                if (!TakeName(in, at, offsetKind, offset) || offsetKind != 'O' || offset.empty() ||
                    offset.size() > 18 || !TakeName(in, at, bytesKind, bytes) || bytesKind != 'B')
                    return false;
                int64_t value = 0;
                for (char c : offset) {
                    if (c < '0' || c > '9') return false;
                    value = value * 10 + (c - '0');
                }
                swap.Patches.push_back({first, value, std::vector<uint8_t>(bytes.begin(), bytes.end())});
                break;
            }
            default:
                return false;
        }
    }
    return false;
}

// Patches write only over the table's own data and index files, within a sane length.
bool OwnPatches(const std::string& record, const TTableSwap& swap) {
    // Cuts the four characters of ".SWP" or ".WRT", so the name passed must be the record's own,
    // without the "~" of the next record. For T.SWP the stem is T, and only T.DAT and T.IDX may be
    // patched, at offsets up to 2^40.
    const std::string stem = record.substr(0, record.size() - 4);
    for (const TTableSwap::TPatch& p : swap.Patches) {
        if (p.File.size() != stem.size() + 4 || !SameNameText(p.File.substr(0, stem.size()), stem))
            return false;
        const std::string extension = p.File.substr(stem.size());
        if (!SameNameText(extension, ".DAT") && !SameNameText(extension, ".IDX")) return false;
        if (p.Offset > (int64_t{1} << 40)) return false;
    }
    return true;
}

void CopyOver(const std::string& from, const std::string& to) {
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

}  // namespace

// ORDERS and ORDERS.dat both give ORDERS.SWP; setting bit 0x20 makes the letter comparison ignore
// case. TablePatchNoteName and OwnPatches rely on the extension being four characters long.
std::string TableSwapRecordName(const std::string& base) {
    // As the table's own files are named: a trailing ".DAT" is replaced, else the extension added.
    bool dat = base.size() >= 4 && base[base.size() - 4] == '.' && (base[base.size() - 3] | 0x20) == 'd' &&
               (base[base.size() - 2] | 0x20) == 'a' && (base[base.size() - 1] | 0x20) == 't';
    return (dat ? base.substr(0, base.size() - 4) : base) + ".SWP";
}

void MoveFileOfTable(const std::string& from, const std::string& to, bool inMemory) {
    TFileList& list = SwapFiles();
    // A result of zero or more means the rename was enough. Otherwise the contents are copied, and
    // the source is deleted only once the copy is complete and closed.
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

void WriteTablePatches(const std::vector<TTableSwap::TPatch>& patches) {
    // Each round opens one file and writes the run of patches that name it. Patches are applied in
    // list order, so where two overlap the later one stays.
    for (size_t i = 0; i < patches.size();) {
        TFileHandler file;
        file.FileName = patches[i].File;
        file.OpenFile();
        try {
            // The patches of one file follow each other.
            size_t j = i;
            for (; j < patches.size() && patches[j].File == patches[i].File; ++j)
                if (!patches[j].Bytes.empty())
                    file.WriteAt(patches[j].Offset, patches[j].Bytes.data(),
                                 static_cast<uint32_t>(patches[j].Bytes.size()));
            file.FlushFile();
            // Moves on to the first patch of the next file: with two patches for T.DAT and then
            // one for T.IDX, `i` goes from 0 to 2 to 3. A file named again later in the list is
            // simply opened again.
            i = j;
        } catch (...) {
            file.CloseFile();
            throw;
        }
        file.CloseFile();
    }
}

namespace {
// Declared ahead because WriteTableSwap and RecoverTableSwap call them before their definitions.
void WriteSwapRecordAt(const std::string& name, const TTableSwap& swap);
void RecoverSwapRecordAt(const std::string& name);
}  // namespace

std::string TablePatchNoteName(const std::string& base) {
    std::string name = TableSwapRecordName(base);
    return name.substr(0, name.size() - 4) + ".WRT";
}

// The note has the format of a swap record with patch entries alone, so the same recovery reads
// both.
void WriteTablePatchNote(const std::string& base, const std::vector<TTableSwap::TPatch>& patches,
                         bool toDisk) {
    std::string bytes = SwapMagic;
    for (const TTableSwap::TPatch& p : patches) {
        PutName(bytes, 'P', p.File);
        PutName(bytes, 'O', std::to_string(p.Offset));
        PutName(bytes, 'B', std::string(p.Bytes.begin(), p.Bytes.end()));
    }
    bytes += SwapEnd;
    // Written in one go under its own name: a note cut short lacks its end and is no note (its
    // patches had not begun).
    const std::string name = TablePatchNoteName(base);
    TFileHandler record;
    record.FileName = name;
    try {
        record.CreateFile();
        record.WriteBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
        if (toDisk) record.FlushFile();
        record.CloseFile();
    } catch (...) {
        // Errors while cleaning up are swallowed so that the caller gets the one that stopped the
        // writing.
        try {
            record.CloseFile();
            Delete(name);
        } catch (...) {
        }
        throw;
    }
}

// Also true when there was no note. False means it could not be deleted, and a later recovery that
// finds it will write its patches again.
bool RemoveTablePatchNote(const std::string& base) noexcept {
    try {
        Delete(TablePatchNoteName(base));
        return true;
    } catch (...) {
        return false;
    }
}

void WriteTableSwap(const std::string& base, const TTableSwap& swap) {
    WriteSwapRecordAt(TableSwapRecordName(base), swap);
}

namespace {

void WriteSwapRecordAt(const std::string& name, const TTableSwap& swap) {
    std::string bytes = SwapMagic;
    // Runs one step past the last move so that a Commit equal to the number of moves still gets
    // its mark. With two moves and Commit 1, the mark stands between them.
    for (size_t i = 0; i <= swap.Moves.size(); ++i) {
        if (i == swap.Commit) bytes += "C\n";
        if (i == swap.Moves.size()) break;
        PutName(bytes, 'M', swap.Moves[i].From);
        PutName(bytes, 'T', swap.Moves[i].To);
    }
    for (const TTableSwap::TMove& r : swap.Restores) {
        PutName(bytes, 'R', r.From);
        PutName(bytes, 'T', r.To);
    }
    for (const std::string& name : swap.GoOnSuccess) PutName(bytes, 'S', name);
    for (const std::string& name : swap.GoOnFailure) PutName(bytes, 'F', name);
    for (const TTableSwap::TPatch& p : swap.Patches) {
        PutName(bytes, 'P', p.File);
        PutName(bytes, 'O', std::to_string(p.Offset));
        PutName(bytes, 'B', std::string(p.Bytes.begin(), p.Bytes.end()));
    }
    bytes += SwapEnd;
    // Written beside the record and renamed over it: a kill leaves the record before or after.
    const std::string next = name + "~";
    TFileHandler record;
    record.FileName = next;
    try {
        record.CreateFile();
        record.WriteBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
        // The new record must be flushed and closed before the old one is deleted: until the
        // rename, the "~" file is the only record there is, and RecoverSwapRecordAt then goes by
        // it.
        record.FlushFile();
        record.CloseFile();
        Delete(name);
        int32_t result = SwapFiles().RenameFile(next, false, name);
        if (result < 0) RaiseEngineError(static_cast<TEngineErrorCode>(-result), {}, {}, {}, name);
    } catch (...) {
        try {
            record.CloseFile();
            Delete(next);
        } catch (...) {
        }
        throw;
    }
}

}  // namespace

bool RemoveTableSwap(const std::string& base) noexcept {
    try {
        Delete(TableSwapRecordName(base));
        return true;
    } catch (...) {
        return false;
    }
}

void RecoverTableSwap(const std::string& base) {
    if (EngineFileList() == nullptr) return;
    // The note comes first, so its patches reach the files under their present names before the
    // swap record's moves can rename them.
    RecoverSwapRecordAt(TablePatchNoteName(base));
    RecoverSwapRecordAt(TableSwapRecordName(base));
}

namespace {

void RecoverSwapRecordAt(const std::string& name) {
    // The next record, written whole beside the record, is renamed over it once that is
    // deleted: with both there the record still holds; with the next one alone, that one does
    // when it is whole.
    const std::string next = name + "~";
    bool fromNext = false;
    if (Exists(next)) {
        if (Exists(name))
            Delete(next);
        else
            fromNext = true;
    }
    if (!fromNext && !Exists(name)) return;
    std::string bytes;
    {
        TFileHandler record;
        record.FileName = fromNext ? next : name;
        record.OpenFile();
        try {
            const int64_t size = record.GetFileSize();
            // An empty or oversized file leaves `bytes` empty, which Parse refuses. The limit also
            // keeps the size within the uint32_t that ReadAt takes.
            if (size > 0 && size <= MaxSwapRecordBytes) {
                bytes.resize(static_cast<size_t>(size));
                record.ReadAt(0, bytes.data(), static_cast<uint32_t>(size), true);
            }
        } catch (...) {
            record.CloseFile();
            throw;
        }
        record.CloseFile();
    }
    TTableSwap swap;
    // A record not written whole: no file had moved yet.
    if (!Parse(bytes, swap) || !OwnPatches(name, swap)) {
        Delete(fromNext ? next : name);
        return;
    }
    // The next record takes the real name only after it has parsed as whole, and before any table
    // file is touched.
    if (fromNext) {
        int32_t result = SwapFiles().RenameFile(next, false, name);
        if (result < 0) RaiseEngineError(static_cast<TEngineErrorCode>(-result), {}, {}, {}, name);
    }
    WriteTablePatches(swap.Patches);
    for (const TTableSwap::TMove& r : swap.Restores) {
        // The source is deleted only after its copy is complete, so a missing one means there is
        // nothing left to restore, and one still there is copied again from the start.
        if (!Exists(r.From)) continue;
        CopyOver(r.From, r.To);
        Delete(r.From);
    }
    // One finished move after the commit decides for going forward. With T.DAT to T.OLD, the
    // commit, then T.NEW to T.DAT: if T.NEW is gone and T.DAT is there, the new file is in. If
    // T.NEW is still there, the swap is undone.
    bool forward = false;
    for (size_t i = swap.Commit; i < swap.Moves.size(); ++i)
        if (!Exists(swap.Moves[i].From) && Exists(swap.Moves[i].To)) forward = true;
    if (forward) {
        for (size_t i = swap.Commit; i < swap.Moves.size(); ++i) {
            const TTableSwap::TMove& m = swap.Moves[i];
            // This test must come before the delete: when the source is gone the move is done, and
            // the target is the only copy of the new file.
            if (!Exists(m.From)) continue;
            Delete(m.To);  // a copy cut short
            MoveFileOfTable(m.From, m.To, false);
        }
        for (const std::string& file : swap.GoOnSuccess) Delete(file);
    } else {
        for (size_t i = swap.Commit; i < swap.Moves.size(); ++i) {
            const TTableSwap::TMove& m = swap.Moves[i];
            if (!Exists(m.From) || !Exists(m.To)) continue;
            // The target holds a copy cut short, unless it is an old file still in its place.
            bool oldInPlace = false;
            for (size_t j = 0; j < swap.Commit; ++j)
                if (swap.Moves[j].From == m.To && !Exists(swap.Moves[j].To)) oldInPlace = true;
            if (!oldInPlace) Delete(m.To);
        }
        // Undone last to first, as a later move may have taken a name an earlier one freed. After
        // T.DAT to T.OLD and T.TMP to T.DAT, the second must go back first; otherwise T.DAT is
        // still taken and T.OLD stays where it is.
        for (size_t j = swap.Commit; j-- > 0;) {
            const TTableSwap::TMove& m = swap.Moves[j];
            if (Exists(m.To) && !Exists(m.From)) MoveFileOfTable(m.To, m.From, false);
        }
        for (const std::string& file : swap.GoOnFailure) Delete(file);
    }
    // The record goes last, so an error raised in any step above leaves it for the next recovery.
    Delete(name);
}

}  // namespace

}  // namespace dbengine
