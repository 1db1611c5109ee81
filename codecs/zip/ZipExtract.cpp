// Extraction of ZIP entries into a destination folder.

#include <cmath>
#include <memory>

#include "codecs/archive/ArcUtils.h"
#include "codecs/zip/ZipDecoders.h"
#include "codecs/zip/ZipReader.h"
#include "framework/core/SysUtils.h"
#include "platform/Files.h"
#include "platform/LittleEndian.h"
#include "platform/Paths.h"
#include "platform/PlacedFiles.h"

namespace codecs {

namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// Parses a set "<...>" starting at `pos` (on the "<"); returns the position after ">" or npos for
// a set without its closing ">" or an empty one.
size_t ParseSet(const std::string& p, size_t pos, bool& negate, std::string& items) {
    size_t i = pos + 1;
    negate = i < p.size() && (p[i] == '!' || p[i] == '^');
    if (negate) ++i;
    size_t close = p.find('>', i);
    if (close == std::string::npos || close == i) return std::string::npos;
    items = p.substr(i, close - i);
    return close + 1;
}

bool InSet(char c, bool negate, const std::string& items) {
    bool in = false;
    for (size_t i = 0; i < items.size() && !in; ++i) {
        if (i + 2 < items.size() && items[i + 1] == '-') {
            in = c >= items[i] && c <= items[i + 2];
            i += 2;
        } else {
            in = c == items[i];
        }
    }
    return in != negate;
}

bool MatchFrom(const std::string& p, size_t pi, const std::string& n, size_t ni) {
    while (pi < p.size()) {
        char c = p[pi];
        if (c == '*') {
            ++pi;
            if (pi < p.size() && p[pi] == '<') {
                bool negate;
                std::string items;
                size_t after = ParseSet(p, pi, negate, items);
                if (after == std::string::npos) return false;
                // A run of characters of the set, also none.
                for (size_t k = ni;; ++k) {
                    if (MatchFrom(p, after, n, k)) return true;
                    if (k >= n.size() || !InSet(n[k], negate, items)) return false;
                }
            }
            if (pi == p.size()) return true;
            for (size_t k = ni; k <= n.size(); ++k)
                if (MatchFrom(p, pi, n, k)) return true;
            return false;
        }
        if (ni >= n.size()) return false;
        if (c == '<') {
            bool negate;
            std::string items;
            size_t after = ParseSet(p, pi, negate, items);
            if (after == std::string::npos || !InSet(n[ni], negate, items)) return false;
            pi = after;
        } else {
            if (c != '?' && c != n[ni]) return false;
            ++pi;
        }
        ++ni;
    }
    return ni == n.size();
}

// A folder entry: a name that ends in a separator and holds nothing. One that holds data is a
// member without a file name of its own.
bool IsFolderEntry(const TZipHeaderInfo& e) {
    return e.Filename().empty() && !e.Directory().empty() && e.UncompressedSize == 0;
}

int32_t RoundedPercent(int64_t part, int64_t total) {
    if (total <= 0) return 0;
    double v = std::nearbyint(double(part) * 100.0 / double(total));
    return static_cast<int32_t>(std::min(100.0, v));
}

}  // namespace

bool IsMatch(const std::string& pattern, const std::string& name) {
    if (pattern == "*") return true;
    return MatchFrom(Lower(pattern), 0, Lower(name), 0);
}

// The state of one extraction run.
class TZipExtraction {
public:
    TZipExtraction(TZipReader& r) : R(r) {}

    int32_t Run();
    // Reads and checks the encryption header at the archive's position with the reader's password
    // (asking for another through OnBadPassword); false when none fits.
    bool CheckPassword(TZipHeaderInfo& e, int i, TArcZipKeys& keys);

private:
    void ExtractEntry(int i);
    // The folder an output name is written in, and the file's name there: below the destination
    // (Relative, the stored folders kept) for the name the run gave, else the folder of the name a
    // handler chose. Null when it cannot be placed.
    std::shared_ptr<const platform::TPlacedFolder> PlaceFolder(const std::string& OutName,
                                                               const std::string& Relative,
                                                               std::string& FileName);
    // The destination folder, opened on first use.
    std::shared_ptr<const platform::TPlacedFolder> OpenDestination();
    void Skip(TSkipReason reason, const std::string& name, int i, int64_t size) {
        if (R.OnSkippingFile) R.OnSkippingFile(&R, reason, name, i, SkipRetry);
        TotalBytes -= size;
    }

    TZipReader& R;
    int32_t Extracted = 0;
    int64_t TotalBytes = 0;
    int64_t WrittenBytes = 0;
    bool Retry = false;
    bool SkipRetry = false;
    // The destination folder, opened once for the run, and the name of each entry's file in it.
    std::string DestinationName;
    bool DestinationKnown = false;
    std::shared_ptr<const platform::TPlacedFolder> Destination;
    std::string DefaultOutName;
};

int32_t TZipReader::UnZip() {
    ReadZip();
    OpenZipFile();
    TZipExtraction run(*this);
    int32_t n = run.Run();
    CloseZipFile();
    return n;
}

namespace {

// Moves the archive to the data of an entry: its local header must be where the directory says.
bool SeekEntryData(framework::TStream* s, const TZipHeaderInfo& e) {
    if (s->Seek(int64_t(e.LocalHeaderOffset), framework::soFromBeginning) != int64_t(e.LocalHeaderOffset))
        return false;
    uint8_t h[kLocalHeaderSize];
    if (s->Read(h, kLocalHeaderSize) != kLocalHeaderSize || platform::GetUInt32(h) != kLocalSignature)
        return false;
    s->Seek(int64_t(platform::GetUInt16(h + 26)) + platform::GetUInt16(h + 28), framework::soFromCurrent);
    return true;
}

// Whether the entry's data, from the archive's position, lies within the file. Only an archive of
// one file can tell: the data of a multi-disk one goes on on the next disk.
bool DataWithinArchive(framework::TStream* s, const TZipHeaderInfo& e, bool multiDisk) {
    return multiDisk || e.CompressedSize <= s->Size() - s->Position();
}

}  // namespace

bool TZipReader::ExtractToStream(int Index, framework::TStream* Dest, int64_t Limit) {
    // A copy: reading the directory again (the file changed meanwhile) frees the view's entries.
    TZipHeaderInfo e;
    e.Assign(ViewEntry(Index));
    if (e.Filename().empty() || e.Damaged || !CanDecodeMethod(e.CompressionMethod) ||
        e.UncompressedSize < 0 || e.UncompressedSize > Limit)
        return false;
    OpenZipFile();
    struct TClose {
        TZipReader& R;
        ~TClose() { R.CloseZipFile(); }
    } close{*this};
    if (FEndCentral->ThisDisk != 0 && e.DiskNumberStart != FCurrentDisk) AskForDisk(e.DiskNumberStart + 1);
    if (!SeekEntryData(Archive(), e) || !DataWithinArchive(Archive(), e, FEndCentral->ThisDisk != 0))
        return false;
    TArcZipKeys keys;
    if (e.IsEncrypted()) {
        TZipExtraction check(*this);
        if (!check.CheckPassword(e, Index, keys)) return false;
        e.CompressedSize -= kZipCryptHeaderSize;
    }
    TZipEntryDecoder decoder(Archive(), Dest);
    decoder.CompressedSize = e.CompressedSize;
    // The decoder refuses to write past this, whatever the data holds.
    decoder.UncompressedSize = std::min(e.UncompressedSize, Limit);
    decoder.Flags = static_cast<uint16_t>(e.Flags);
    decoder.Keys = e.IsEncrypted() ? &keys : nullptr;
    if (DoProcessMessages) decoder.OnBeforeBlock = [] { PumpZipMessages(); };
    if (OnDecrypt)
        decoder.OnDecrypt = [this](uint8_t* buffer, int32_t length) {
            OnDecrypt(this, buffer, length, Password);
        };
    // A refused entry leaves nothing of itself in the stream: what a wrong password (whose check
    // byte can match by chance) or damaged data decoded before the refusal is cut off again.
    const int64_t start = Dest->Position();
    bool whole = false;
    try {
        // What the data holds, when its CRC holds: never more than it declares (the decoder
        // refuses that), and maybe less, as the extraction takes it.
        whole = decoder.Decode(e.CompressionMethod) && decoder.Crc() == e.CRC32;
    } catch (const EBiggerThanUncompressed&) {
        whole = false;
    }
    if (!whole) {
        Dest->SetSize(start);
        Dest->SetPosition(start);
    }
    return whole;
}

int32_t TZipExtraction::Run() {
    const bool keepOpen = R.KeepZipOpen;
    R.KeepZipOpen = true;
    bool viewChanged = false;
    auto finish = [&] {
        R.FFilesList->Clear();
        if (viewChanged) R.RebuildView();
        if (R.OnUnZipComplete) R.OnUnZipComplete(&R, Extracted);
        R.KeepZipOpen = keepOpen;
    };
    try {
        if (!R.FDestDir.empty() && !DirExists(R.FDestDir)) ForceDirs(R.FDestDir);
        if (R.FEndCentral->ThisDisk != 0 && R.SortMode != ByNone) {
            R.FView = R.FDirectory.get();
            viewChanged = true;
        }
        int32_t selected = 0;
        for (int i = 0; i < R.Count(); ++i) {
            TZipHeaderInfo* e = R.FView->Entry(i);
            bool sel = R.DoAll;
            if (IsFolderEntry(*e) && !R.RecreateDirs) {
                sel = false;
            } else if (!R.DoAll) {
                for (int k = 0; k < R.FFilesList->Count() && !sel; ++k)
                    sel = IsMatch((*R.FFilesList)[k], e->Directory() + e->Filename());
            }
            e->Selected = sel;
            if (sel) {
                TotalBytes += e->UncompressedSize;
                ++selected;
            }
        }
        bool stop = false;
        if (R.OnStartUnZipInfo) R.OnStartUnZipInfo(&R, selected, TotalBytes, stop);
        SkipRetry = false;
        if (selected > 0 && !stop) {
            for (int i = 0; i < R.Count(); ++i) {
                if (!R.DoAll && !R.FView->Entry(i)->Selected) continue;
                do {
                    ExtractEntry(i);
                } while (Retry);
            }
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return Extracted;
}

bool TZipExtraction::CheckPassword(TZipHeaderInfo& e, int i, TArcZipKeys& keys) {
    framework::TStream* s = R.Archive();
    for (;;) {
        uint8_t header[kZipCryptHeaderSize];
        if (s->Read(header, kZipCryptHeaderSize) != kZipCryptHeaderSize) return false;
        keys.Init(R.Password);
        uint8_t last = 0;
        for (uint8_t& b : header) last = b = keys.Decrypt(b);
        const uint8_t check = e.HasDataDescriptor() ? static_cast<uint8_t>(e.DateTime >> 8)
                                                    : static_cast<uint8_t>(e.CRC32 >> 24);
        if (last == check) return true;
        std::string newPassword = R.Password;
        if (R.OnBadPassword) R.OnBadPassword(&R, i, newPassword);
        if (!R.OnBadPassword || newPassword == R.Password) return false;
        R.Password = newPassword;
        s->Seek(-kZipCryptHeaderSize, framework::soFromCurrent);
    }
}

namespace {

// The decoders write an entry's file through this stream.
class TPlacedFileStream : public framework::TStream {
public:
    explicit TPlacedFileStream(platform::TPlacedFile& file) : F(file) {}
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* Buffer, int32_t Count) override {
        uint32_t written = 0;
        if (Count > 0) F.Write(Buffer, static_cast<uint32_t>(Count), &written);
        return static_cast<int32_t>(written);
    }
    int64_t Seek(int64_t Offset, framework::TSeekOrigin Origin) override { return F.Seek(Offset, Origin); }

private:
    platform::TPlacedFile& F;
};

}  // namespace

std::shared_ptr<const platform::TPlacedFolder> TZipExtraction::PlaceFolder(const std::string& OutName,
                                                                           const std::string& Relative,
                                                                           std::string& FileName) {
    if (OutName == DefaultOutName) {
        // Below the destination, through folders found there as real folders or made there.
        const std::shared_ptr<const platform::TPlacedFolder> destination = OpenDestination();
        return destination ? destination->Enter(Relative, true) : nullptr;
    }
    // A name a handler chose: its folder is the handler's choice, the file is placed in it.
    const size_t slash = OutName.find_last_of('\\');
    if (slash == std::string::npos) return nullptr;
    FileName = OutName.substr(slash + 1);
    const std::string folder = OutName.substr(0, slash + 1);
    if (!DirExists(folder)) ForceDirs(folder);
    return platform::TPlacedFolder::Open(folder);
}

std::shared_ptr<const platform::TPlacedFolder> TZipExtraction::OpenDestination() {
    // With its backslash: a drive's letter alone would name the drive's current folder.
    if (!Destination) Destination = platform::TPlacedFolder::Open(DestinationName + "\\");
    return Destination;
}

void TZipExtraction::ExtractEntry(int i) {
    Retry = false;
    TZipHeaderInfo& e = *R.FWorkEntry;
    e.Assign(R.FView->Entry(i));
    const std::string stored = e.Directory() + e.Filename();
    uint16_t localName = 0, localExtra = 0;
    if (!e.Filename().empty()) {
        if (R.FEndCentral->ThisDisk != 0 && e.DiskNumberStart != R.FCurrentDisk)
            R.AskForDisk(e.DiskNumberStart + 1);
        framework::TStream* s = R.Archive();
        s->Seek(e.LocalHeaderOffset, framework::soFromBeginning);
        uint8_t h[kLocalHeaderSize];
        if (s->Read(h, kLocalHeaderSize) != kLocalHeaderSize || h[0] != 'P' || h[1] != 'K' || h[2] != 3 ||
            h[3] != 4) {
            // No local header where the directory says: the entry cannot be extracted.
            Skip(srFileOpenError, stored, i, e.UncompressedSize);
            return;
        }
        localName = platform::GetUInt16(h + 26);
        localExtra = platform::GetUInt16(h + 28);
        s->Seek(int64_t(localName) + localExtra, framework::soFromCurrent);
        // Data that runs past the end of the archive cannot be written whole: the entry is not
        // written, and the run goes on with the next.
        if (!DataWithinArchive(s, e, R.FEndCentral->ThisDisk != 0)) {
            Skip(srFileOpenError, stored, i, e.UncompressedSize);
            return;
        }
    }

    // Destination folder; whatever the stored path says, it stays inside the destination.
    if (!DestinationKnown) {
        DestinationName = R.FDestDir.empty() ? platform::GetCurrentDirectory() : R.FDestDir;
        if (!DestinationName.empty() && DestinationName.back() == '\\') DestinationName.pop_back();
        DestinationKnown = true;
    }
    std::string folder = DestinationName + "\\";
    std::string relative;
    if (R.RecreateDirs && !e.Directory().empty()) {
        std::string dir = e.Directory();
        if (!R.FRootDir.empty() && dir.size() >= R.FRootDir.size() &&
            framework::CompareText(dir.substr(0, R.FRootDir.size()), R.FRootDir) == 0)
            dir.erase(0, R.FRootDir.size());
        relative = ContainedRelativePath(dir);
        if (!relative.empty()) folder += relative + "\\";
    }
    if (IsFolderEntry(e)) {
        if (R.RecreateDirs) {
            const std::shared_ptr<const platform::TPlacedFolder> destination = OpenDestination();
            if (!destination || !destination->Enter(relative, true)) {
                Skip(srCreateError, stored, i, e.UncompressedSize);
                return;
            }
        }
        ++Extracted;
        return;
    }
    // A name without a file name of its own (empty, or a folder's name that holds data), or of dots
    // (and blanks) only, names no file: nothing is written for it.
    if (e.Filename().empty() || IsDotsOnlyName(e.Filename())) {
        Skip(srCreateError, stored, i, e.UncompressedSize);
        return;
    }
    // An entry whose CRC and sizes could not be recovered from a damaged archive: its data cannot
    // be told apart from what follows it, so nothing is written for it.
    if (e.Damaged) {
        Skip(srFileOpenError, stored, i, e.UncompressedSize);
        return;
    }

    DefaultOutName = folder + e.Filename();
    std::string outName = DefaultOutName;
    bool skip = false;
    if (R.OnStartUnZip) R.OnStartUnZip(&R, i, outName, skip);
    if (skip) return;
    // The entry's folder: a link, a file or a name no folder can have in its way leaves the entry
    // unplaced, and nothing is written for it.
    std::string fileName = e.Filename();
    std::shared_ptr<const platform::TPlacedFolder> place = PlaceFolder(outName, relative, fileName);
    if (!place) {
        Skip(srCreateError, outName, i, e.UncompressedSize);
        return;
    }

    // A method without a decoder is refused before anything is asked or written: its data cannot
    // be read, and the entry is skipped so.
    const int method = e.CompressionMethod;
    if (!CanDecodeMethod(method)) {
        ZipMessageBox("Unknown Compression Method", "Zip Error", 0);
        Skip(srFileOpenError, stored, i, e.UncompressedSize);
        return;
    }

    TArcZipKeys keys;
    if (e.IsEncrypted()) {
        if (!CheckPassword(e, i, keys)) {
            Skip(srBadPassword, stored, i, e.UncompressedSize);
            return;
        }
        e.CompressedSize -= kZipCryptHeaderSize;
    }

    // Only a file standing at the name is one to keep or replace; a link there is no file of the
    // destination and gives way to the entry's.
    const platform::TPlacedFolder::TEntry existing = place->Look(fileName);
    if (existing.Kind == platform::TPlacedFolder::TKind::File && R.OverwriteMode != Always) {
        bool write = false;
        framework::TDateTime entryTime = R.GetDateTime(i);
        auto fileTime = [&]() -> framework::TDateTime {
            platform::FILETIME local;
            uint16_t d = 0, t = 0;
            platform::FileTimeToLocalFileTime(existing.LastWrite, local);
            platform::FileTimeToDosDateTime(local, d, t);
            return framework::FileDateToDateTime(int32_t(uint32_t(d) << 16 | t));
        };
        switch (R.OverwriteMode) {
            case Never:
                break;
            case ifNewer:
                write = entryTime > fileTime();
                break;
            case ifOlder:
                write = entryTime < fileTime();
                break;
            default: {
                const std::string asked = outName;
                if (R.OnPromptForOverwrite)
                    R.OnPromptForOverwrite(&R, write, i, outName);
                else
                    write = ZipMessageBox("Replace existing file " + e.Filename() + "?", "File Exists Alert",
                                          4) == 6;
                // The handler named another file to write: placed as any name a handler gives.
                if (write && outName != asked) {
                    DefaultOutName.clear();
                    place = PlaceFolder(outName, relative, fileName);
                    if (!place) {
                        Skip(srCreateError, outName, i, e.UncompressedSize);
                        return;
                    }
                }
                break;
            }
        }
        if (!write) {
            Skip(srNoOverwrite, outName, i, e.UncompressedSize);
            return;
        }
    }

    std::unique_ptr<platform::TPlacedFile> out =
        platform::TPlacedFile::Create(place, fileName, R.ReplaceReadOnly);
    if (!out) {
        Skip(srCreateError, outName, i, e.UncompressedSize);
        return;
    }
    TPlacedFileStream output(*out);

    TZipEntryDecoder decoder(R.Archive(), &output);
    decoder.CompressedSize = e.CompressedSize;
    decoder.UncompressedSize = e.UncompressedSize;
    decoder.Flags = static_cast<uint16_t>(e.Flags);
    decoder.Keys = e.IsEncrypted() ? &keys : nullptr;
    if (R.DoProcessMessages) decoder.OnBeforeBlock = [] { PumpZipMessages(); };
    if (R.OnDecrypt)
        decoder.OnDecrypt = [this](uint8_t* buffer, int32_t length) {
            R.OnDecrypt(&R, buffer, length, R.Password);
        };
    if (R.FEndCentral->ThisDisk != 0 && R.OnGetNextDisk)
        decoder.OnNextDisk = [this]() -> framework::TStream* {
            R.AskForDisk(R.FCurrentDisk + 2);
            return R.Archive();
        };
    const int64_t runBefore = WrittenBytes;
    decoder.OnFlushed = [&](int64_t written) {
        WrittenBytes = runBefore + written;
        if (R.OnFilePercentDone) R.OnFilePercentDone(&R, RoundedPercent(written, e.UncompressedSize));
        if (R.OnTotalPercentDone) R.OnTotalPercentDone(&R, RoundedPercent(WrittenBytes, TotalBytes));
    };
    bool tooLong = false;
    try {
        decoder.Decode(method);
    } catch (const EBiggerThanUncompressed&) {
        tooLong = true;
    } catch (...) {
        // The run ends; the partial file does not stay behind.
        out->Remove();
        throw;
    }
    const uint32_t crc = decoder.Crc();
    if (!tooLong && crc == e.CRC32) {
        platform::FILETIME local{}, utc{};
        uint32_t stamp = NormalizeDosDateTime(e.DateTime);
        if (platform::DosDateTimeToFileTime(static_cast<uint16_t>(stamp >> 16), static_cast<uint16_t>(stamp),
                                            local) &&
            platform::LocalFileTimeToFileTime(local, utc))
            out->SetLastWrite(utc);
        if (R.RetainAttributes) out->SetAttributes(static_cast<uint32_t>(e.ExternalAttributes));
        // A file whose data the file system could not all store (its flush or its close says so)
        // does not stay behind.
        const bool flushed = !R.FlushFilesOnClose || out->Flush();
        if (!out->Close() || !flushed) {
            out->Remove();
            Skip(srCreateError, outName, i, e.UncompressedSize);
            return;
        }
        if (R.OnEndUnZip) R.OnEndUnZip(&R, i, outName);
        ++Extracted;
        return;
    }
    if (e.IsEncrypted()) {
        std::string newPassword = R.Password;
        if (R.OnBadPassword) R.OnBadPassword(&R, i, newPassword);
        if (R.OnBadPassword && newPassword != R.Password) {
            R.Password = newPassword;
            Retry = true;
        } else if (R.OnSkippingFile) {
            R.OnSkippingFile(&R, srBadPassword, stored, i, SkipRetry);
        }
    } else if (R.OnBadCRC) {
        R.OnBadCRC(&R, static_cast<int32_t>(crc), static_cast<int32_t>(e.CRC32), i);
    }
    out->Remove();
}

}  // namespace codecs
