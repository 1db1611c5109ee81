#include "codecs/archive/CabArchive.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "codecs/archive/ArcErrors.h"
#include "codecs/archive/ArcUtils.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/LittleEndian.h"
#include "platform/Paths.h"
#include "platform/PlacedFiles.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"
#include "platform/SimpleFiles.h"

namespace codecs {

namespace {

// ---- memory and file callbacks of both library interfaces ----------------------------------------

void* CabAlloc(uint32_t cb) {
    if (static_cast<int32_t>(cb) <= 0) return nullptr;
    return std::malloc(cb);
}
void CabFree(void* pv) {
    std::free(pv);
}
// The files an extraction makes, in folders placed below its base folder: the library is given a
// handle of their own for each, an odd number (the simple file calls give none), and the file
// callbacks below pass those to the file itself.
std::mutex gTargetsMutex;
std::map<std::intptr_t, platform::TPlacedFile*> gTargets;
std::intptr_t gNextTarget = 1;

platform::TPlacedFile* TargetOf(std::intptr_t hf) {
    if ((hf & 1) == 0) return nullptr;
    std::lock_guard lock(gTargetsMutex);
    const auto it = gTargets.find(hf);
    return it == gTargets.end() ? nullptr : it->second;
}

std::intptr_t AddTarget(platform::TPlacedFile* file) {
    std::lock_guard lock(gTargetsMutex);
    const std::intptr_t hf = gNextTarget;
    gNextTarget = gNextTarget >= 0x3FFFFFFD ? 1 : gNextTarget + 2;
    gTargets[hf] = file;
    return hf;
}

void DropTarget(std::intptr_t hf) {
    std::lock_guard lock(gTargetsMutex);
    gTargets.erase(hf);
}

std::intptr_t CabOpen(const char* fileName, int32_t oflag, int32_t) {
    return platform::_lopen(fileName, oflag);
}
uint32_t CabRead(std::intptr_t hf, void* pv, uint32_t cb) {
    if ((hf & 1) != 0) return 0xFFFFFFFFu;  // an extraction target is only written
    return platform::_lread(static_cast<platform::HFILE>(hf), pv, cb);
}
uint32_t CabWrite(std::intptr_t hf, const void* pv, uint32_t cb) {
    if (platform::TPlacedFile* target = TargetOf(hf)) {
        uint32_t written = 0;
        if (cb == 0) return target->Truncate() ? 0 : 0xFFFFFFFFu;
        return target->Write(pv, cb, &written) ? written : 0xFFFFFFFFu;
    }
    if ((hf & 1) != 0) return 0xFFFFFFFFu;
    return platform::_lwrite(static_cast<platform::HFILE>(hf), pv, cb);
}
int32_t CabClose(std::intptr_t hf) {
    if (platform::TPlacedFile* target = TargetOf(hf)) return target->Close() ? 0 : -1;
    if ((hf & 1) != 0) return -1;
    return platform::_lclose(static_cast<platform::HFILE>(hf));
}
int32_t CabSeek(std::intptr_t hf, int32_t dist, int32_t seekType) {
    if (platform::TPlacedFile* target = TargetOf(hf)) {
        const int64_t at = target->Seek(dist, seekType);
        return at < 0 || at > INT32_MAX ? -1 : static_cast<int32_t>(at);
    }
    if ((hf & 1) != 0) return -1;
    return platform::_llseek(static_cast<platform::HFILE>(hf), dist, seekType);
}

// Attribute flag of an entry whose name is stored as UTF-8 rather than in the OEM code page.
constexpr uint16_t kNameIsUtf8 = 0x80;

// An entry's name in the system's code page: names flagged as UTF-8 are converted as ZIP UTF-8
// names are; others are passed on as stored.
std::string EntryName(const platform::FDINOTIFICATION* n) {
    const std::string stored = n->psz1 ? n->psz1 : "";
    return (n->attribs & kNameIsUtf8) ? platform::Utf8ToAnsi(ComposedUtf8(stored)) : stored;
}
// An entry's attributes without the name's encoding flag, which is no file attribute.
uint16_t EntryAttributes(const platform::FDINOTIFICATION* n) {
    return static_cast<uint16_t>(n->attribs & ~kNameIsUtf8);
}

// The listing notification: every entry becomes an item; nothing is copied.
std::intptr_t ListNotify(platform::FDINOTIFICATIONTYPE type, platform::FDINOTIFICATION* n) {
    auto* archive = static_cast<TArcCabArchive*>(n->pv);
    switch (type) {
        case platform::fdintCABINET_INFO:
            archive->SetID = n->setID;
            archive->CurrentCab = n->iCabinet;
            archive->NextCabinet = n->psz1 ? n->psz1 : "";
            archive->NextDisk = n->psz2 ? n->psz2 : "";
            return 0;
        case platform::fdintPARTIAL_FILE:
        case platform::fdintCOPY_FILE: {
            auto item = std::make_unique<TArcCabItem>();
            const std::string name = EntryName(n);
            const std::string_view stored = n->psz1 ? n->psz1 : "";
            item->NameConverted =
                std::count(name.begin(), name.end(), '?') > std::count(stored.begin(), stored.end(), '?');
            item->SetStoredName(name);
            item->SetUnpackedSize(static_cast<uint32_t>(n->cb));
            item->SetDosDate(n->date);
            item->SetDosTime(n->time);
            item->SetAttributes(EntryAttributes(n));
            item->SetEncrypted(false);
            item->StartsInPreviousCabinet = type == platform::fdintPARTIAL_FILE;
            item->Folder = n->iFolder;
            archive->ItemList->Add(item.release());
            return 0;
        }
        default:
            return 1;
    }
}

// The folders of a cabinet whose data blocks do not all lie within its first FileSize bytes: the
// folder table after the header (and its optional reserve sizes and neighbour names) gives where
// each folder's blocks begin and how many there are; each block gives its own length.
std::vector<bool> CutFolders(const std::string& Name, int64_t FileSize) {
    std::vector<bool> cut;
    platform::HFILE hf = platform::_lopen(Name, platform::OF_READ | platform::OF_SHARE_DENY_NONE);
    if (hf == platform::HFILE_ERROR) return cut;
    auto readAt = [&](int64_t at, void* buffer, uint32_t n) {
        return at >= 0 && at + n <= FileSize && platform::_llseek(hf, static_cast<int32_t>(at), 0) == at &&
               platform::_lread(hf, buffer, n) == n;
    };
    uint8_t h[36];
    if (readAt(0, h, sizeof h)) {
        const uint16_t folders = platform::GetUInt16(h + 26), flags = platform::GetUInt16(h + 30);
        int64_t at = sizeof h;
        uint32_t folderReserve = 0, dataReserve = 0;
        bool ok = true;
        if (flags & 4) {  // reserve sizes: header (2 bytes), folder and data (1 byte each)
            uint8_t r[4];
            ok = readAt(at, r, 4);
            folderReserve = r[2];
            dataReserve = r[3];
            at += 4 + platform::GetUInt16(r);
        }
        // The names of the previous and next cabinets and their disks, each ending in a NUL.
        for (int names = ((flags & 1) ? 2 : 0) + ((flags & 2) ? 2 : 0); ok && names > 0; --names) {
            char c = 1;
            for (int length = 0; ok && c != 0 && length <= 256; ++length) ok = readAt(at++, &c, 1);
            ok = ok && c == 0;
        }
        // Unreadable tables leave every folder cut. The blocks of sound folders never overlap, so
        // they number at most one per 8 bytes of the file: a table whose folders share blocks
        // (made to be walked again and again) runs out of that budget, its later folders cut.
        cut.assign(folders, true);
        int64_t budget = FileSize / 8 + 1;
        for (uint16_t f = 0; ok && f < folders; ++f) {
            uint8_t e[8];
            if (!readAt(at + int64_t(f) * (8 + folderReserve), e, 8)) break;
            int64_t block = platform::GetUInt32(e);
            const uint16_t blocks = platform::GetUInt16(e + 4);
            bool whole = true;
            for (uint16_t b = 0; whole && b < blocks; ++b) {
                uint8_t d[8];
                whole = --budget >= 0 && readAt(block, d, 8);
                block += 8 + dataReserve + platform::GetUInt16(d + 4);
                whole = whole && block <= FileSize;
            }
            cut[f] = !whole;
        }
    }
    platform::_lclose(hf);
    return cut;
}

// The date and time of a DOS date and time, read as local time.
bool DosTimeToUtc(uint16_t date, uint16_t time, platform::FILETIME& utc) {
    platform::FILETIME local;
    return platform::DosDateTimeToFileTime(date, time, local) &&
           platform::LocalFileTimeToFileTime(local, utc);
}

// The folder an extraction target goes in: Inside (folders below Base, each found as a real folder
// or made under the create option), or the folder of a name a handler chose. Null when it cannot
// be placed; a missing folder without the create option raises.
std::shared_ptr<const platform::TPlacedFolder> PlaceTargetFolder(const std::string& Base,
                                                                 const std::string& Inside, bool Create) {
    if (!FolderExists(Base)) {
        if (!Create) throw EArcNoSuchDirectory();
        try {
            ForceDirectoryPath(Base);
        } catch (const framework::Exception&) {
            return nullptr;
        }
    }
    const std::shared_ptr<const platform::TPlacedFolder> base = platform::TPlacedFolder::Open(Base);
    if (!base) return nullptr;
    std::shared_ptr<const platform::TPlacedFolder> folder = base->Enter(Inside, Create);
    if (!folder && !Create && platform::GetLastError() == platform::ERROR_PATH_NOT_FOUND)
        throw EArcNoSuchDirectory();
    return folder;
}

std::intptr_t ExtractNotify(platform::FDINOTIFICATIONTYPE type, platform::FDINOTIFICATION* n) {
    auto* archive = static_cast<TArcCabArchive*>(n->pv);
    switch (type) {
        case platform::fdintCOPY_FILE: {
            const std::string name = EntryName(n);
            if (!archive->ActiveItem || name != archive->ActiveItem->GetStoredName()) return 0;
            // Whatever the stored name says, the target stays inside the base folder: its file-name
            // part, under its folders made relative and kept inside when paths are restored. A
            // name with no file-name part of its own is not written.
            const std::string stored = ForwardToBackslashes(name);
            const size_t cut = stored.find_last_of("\\:");
            std::string fileName = cut == std::string::npos ? stored : stored.substr(cut + 1);
            if (IsDotsOnlyName(fileName)) {
                archive->NameRefused = true;
                return 0;
            }
            std::string inside;
            if ((archive->ExtractOptions & eoRestorePath) && cut != std::string::npos)
                inside = ContainedRelativePath(stored.substr(0, cut + 1));
            const std::string base = WithTrailingBackslash(
                archive->BaseDirectory.empty() ? platform::GetCurrentDirectory() : archive->BaseDirectory);
            std::string target = base + (inside.empty() ? "" : inside + "\\") + fileName;
            archive->ExtractTarget = target;
            // The folders are found as real folders or made: a link, a file or a name no folder
            // can have in the way leaves the entry unplaced, reported, and the others go on.
            const bool create = (archive->ExtractOptions & eoCreateDirs) != 0;
            std::shared_ptr<const platform::TPlacedFolder> folder = PlaceTargetFolder(base, inside, create);
            if (!folder) {
                archive->FolderRefused = true;
                return 0;
            }
            // Only a file at the name is one to keep or replace; a link there gives way.
            if (folder->Look(fileName).Kind == platform::TPlacedFolder::TKind::File) {
                bool confirm = true;
                archive->DoConfirmOverwrite(target, confirm);
                if (!confirm) return 0;
                if (target != archive->ExtractTarget) {
                    // The handler named another file: placed in the folder it names.
                    const size_t slash = target.find_last_of('\\');
                    if (slash == std::string::npos) return -1;
                    fileName = target.substr(slash + 1);
                    folder = PlaceTargetFolder(WithTrailingBackslash(target.substr(0, slash)), {}, create);
                    if (!folder) {
                        archive->FolderRefused = true;
                        return 0;
                    }
                    archive->ExtractTarget = target;
                }
            }
            archive->Target = platform::TPlacedFile::Create(folder, fileName, false);
            if (!archive->Target) return -1;  // stops the copy, which is then reported
            archive->TargetHandle = AddTarget(archive->Target.get());
            return archive->TargetHandle;
        }
        case platform::fdintCLOSE_FILE_INFO: {
            platform::TPlacedFile* target = TargetOf(n->hf);
            if (!target) return 0;
            platform::FILETIME utc;
            if (DosTimeToUtc(n->date, n->time, utc)) target->SetLastWrite(utc);
            target->SetAttributes(EntryAttributes(n));
            // A file whose data could not all be stored does not stay behind.
            const bool closed = target->Close();
            if (!closed) target->Remove();
            DropTarget(n->hf);
            archive->TargetHandle = 0;
            archive->Target.reset();
            return closed ? 1 : 0;
        }
        case platform::fdintNEXT_CABINET:
            return 1;
        default:
            return 0;
    }
}

}  // namespace

TArcCabArchive::TArcCabArchive(const std::string& fileName, int32_t mode) {
    Mode = mode & 1;
    Status = 0;
    ArchiveName = fileName;
    std::string program = platform::GetModuleFileName();
    size_t slash = program.find_last_of('\\');
    SetBaseDirectory(slash == std::string::npos ? std::string() : program.substr(0, slash + 1));
    Status = 1;
    size_t cut = fileName.find_last_of("\\:");
    CabName = cut == std::string::npos ? fileName : fileName.substr(cut + 1);
    CabPath = cut == std::string::npos ? std::string() : fileName.substr(0, cut + 1);
    SetSpanSize(0);
    FolderThreshold = 0;
    ActiveItem = nullptr;
    ItemBytesDone = 0;
}

TArcCabArchive::~TArcCabArchive() {
    CloseContexts();
    DropExtractTarget(false);
}

void TArcCabArchive::SetSpanSize(int32_t value) {
    SpanSize = value > 0 ? value : 0;
    CabParams.cb = static_cast<uint32_t>(SpanSize);
}

void TArcCabArchive::SetSetID(uint16_t value) {
    SetID = value;
    CabParams.setID = value;
}

uint16_t TArcCabArchive::CompressionCode() const {
    switch (CompressionType) {
        case ctMsZip:
            return 1;
        case ctLzx:
            return 0x1203;  // LZX with an 18-bit window
        default:
            return 0;
    }
}

void TArcCabArchive::DoConfirmOverwrite(std::string& fileName, bool& confirm) {
    confirm = true;
    if (OnOverwriteQuery) OnOverwriteQuery(fileName, confirm);
}

void TArcCabArchive::CloseContexts() {
    if (FdiContext) {
        platform::FDIDestroy(FdiContext);
        FdiContext = 0;
    }
    if (FciContext) {
        platform::FCIFlushCabinet(FciContext, false, nullptr, nullptr);
        platform::FCIDestroy(FciContext);
        FciContext = 0;
    }
    bool abort = false;
    DoArchiveProgress(0, abort);
}

TArcArchiveItem* TArcCabArchive::CreateItem(const std::string& fileName) {
    auto item = std::make_unique<TArcCabItem>();
    item->SetPackedSize(0);
    item->SourcePath = platform::AnsiToOem(platform::GetFullPathName(fileName));
    item->SetStoredName(platform::AnsiToOem(FixName(fileName)));
    return item.release();
}

void TArcCabArchive::LoadArchive() {
    if (Mode == 1)
        PrepareCompression();
    else
        ListCabinet();
}

void TArcCabArchive::ListCabinet() {
    FdiContext = platform::FDICreate(CabAlloc, CabFree, CabOpen, CabRead, CabWrite, CabClose, CabSeek,
                                     platform::cpuUNKNOWN, &ErrorInfo);
    if (!FdiContext) throw EArcFDICreateError();
    CabFileHandle = platform::_lopen(ArchiveName, platform::OF_READ | platform::OF_SHARE_DENY_NONE);
    if (CabFileHandle <= 0) throw EArcReadError();
    bool isCabinet = platform::FDIIsCabinet(FdiContext, CabFileHandle, &CabInfo);
    platform::_lclose(CabFileHandle);
    if (!isCabinet) {
        CloseContexts();
        throw EArcInvalidCabFile();
    }
    CabSize = static_cast<uint32_t>(CabInfo.cbCabinet);
    FolderCount = CabInfo.cFolders;
    FileCount = CabInfo.cFiles;
    CurrentCab = CabInfo.iCabinet;
    HasPrev = CabInfo.hasprev;
    HasNext = CabInfo.hasnext;
    if (!platform::FDICopy(FdiContext, CabName.c_str(), CabPath.c_str(), 0, ListNotify, nullptr, this)) {
        CloseContexts();
        throw EArcFDICopyError();
    }
    // A cabinet cut short (its header gives a larger size than the file has) still lists every
    // entry; those whose folder's data is cut cannot be extracted and are marked damaged.
    const platform::HFILE hf =
        platform::_lopen(ArchiveName, platform::OF_READ | platform::OF_SHARE_DENY_NONE);
    if (hf != platform::HFILE_ERROR) {
        const int32_t size = platform::_llseek(hf, 0, 2);
        platform::_lclose(hf);
        if (size >= 0 && CabSize > static_cast<uint32_t>(size)) MarkCutFolders(size);
    }
    bool abort = false;
    DoArchiveProgress(100, abort);
}

void TArcCabArchive::MarkCutFolders(int64_t FileSize) {
    Truncated = true;
    const std::vector<bool> cut = CutFolders(ArchiveName, FileSize);
    for (int i = 0; i < ItemList->Count(); ++i) {
        auto* item = static_cast<TArcCabItem*>(ItemList->Get(i));
        // Entries continued from the previous cabinet lie in the first folder, those continued
        // into the next one in the last.
        size_t folder = item->Folder;
        if (folder == 0xFFFD || folder == 0xFFFF)
            folder = 0;
        else if (folder == 0xFFFE)
            folder = cut.empty() ? 0 : cut.size() - 1;
        item->Damaged = folder >= cut.size() || cut[folder];
    }
}

void TArcCabArchive::ExtractItemAt(int index) {
    ActiveItem = static_cast<TArcCabItem*>(ItemList->Get(index));
    NameRefused = false;
    FolderRefused = false;
    // Nothing is written for an entry whose data is not there, not even an empty file.
    if (ActiveItem->Damaged) {
        DoProcessItemFailure(ActiveItem, ptExtract, ecCabinetError, 0);
        return;
    }
    bool copied = false;
    try {
        copied = FdiContext && platform::FDICopy(FdiContext, CabName.c_str(), CabPath.c_str(), 0,
                                                 ExtractNotify, nullptr, this);
    } catch (...) {
        DropExtractTarget(false);
        throw;
    }
    if (!copied) {
        // The library has closed the target it was writing; what it holds is not the entry.
        DropExtractTarget(true);
        DoProcessItemFailure(ActiveItem, ptExtract, ecCabinetError, 0);
    } else if (NameRefused) {
        DoProcessItemFailure(ActiveItem, ptExtract, ecFileCreateError, 0);
    } else if (FolderRefused) {
        DoProcessItemFailure(ActiveItem, ptExtract, ecInOutError, 0);
    }
}

void TArcCabArchive::DropExtractTarget(bool remove) {
    if (!Target) return;
    if (TargetHandle) DropTarget(TargetHandle);
    TargetHandle = 0;
    if (remove)
        Target->Remove();
    else
        Target->Close();
    Target.reset();
}

void TArcCabArchive::PrepareCompression() {
    CabParams.cb = SpanSize > 0 ? static_cast<uint32_t>(SpanSize) : 0;
    CabParams.cbFolderThresh = FolderThreshold > 0 ? static_cast<uint32_t>(FolderThreshold) : 0;
    CabParams.cbReserveCFHeader = CabParams.cbReserveCFFolder = CabParams.cbReserveCFData = 0;
    CabParams.iCab = 1;
    CabParams.iDisk = 0;
    CabParams.fFailOnIncompressible = false;
    CabParams.szDisk.clear();
    CabParams.szCab = CabName;
    CabParams.szCabPath = CabPath;
    FciContext = platform::FCICreate(&ErrorInfo, nullptr, CabAlloc, CabFree, CabOpen, CabRead, CabWrite,
                                     CabClose, CabSeek, nullptr, nullptr, &CabParams, this);
    if (!FciContext && ErrorInfo.fError) {
        CloseContexts();
        if (ErrorInfo.erfOper == platform::FCIERR_NOT_SUPPORTED)
            throw EArcFCICreateError("Building cabinets is not supported");
        throw EArcFCICreateError();
    }
}

void TArcCabArchive::Add(TArcArchiveItem* item) {
    std::unique_ptr<TArcArchiveItem> owned(item);
    if (Mode == 0) {
        DoProcessItemFailure(item, ptAdd, ecCabinetError, 0);
        return;
    }
    CheckOpen();
    if (ItemList->IsActiveDuplicate(item->GetStoredName())) throw EArcDuplicateName();
    bool confirm = true;
    DoConfirmProcessItem(item, ptAdd, confirm);
    if (!confirm) return;
    item->PendingAction = paAdd;
    platform::HFILE hf =
        platform::_lopen(item->GetStoredName(), platform::OF_READ | platform::OF_SHARE_DENY_NONE);
    if (hf == platform::HFILE_ERROR) throw EArcFileNotFound();
    int32_t size = platform::_llseek(hf, 0, 2);
    item->SetUnpackedSize(static_cast<uint32_t>(size < 0 ? 0 : size));
    ActiveItem = dynamic_cast<TArcCabItem*>(item);
    ItemList->Add(owned.release());
    platform::_lclose(hf);
    std::string source = item->GetStoredName();
    size_t p = source.find_last_of("\\:");
    std::string nameInCab = p == std::string::npos ? source : source.substr(p + 1);
    if (!platform::FCIAddFile(FciContext, source.c_str(), nameInCab.c_str(), false, nullptr, nullptr, nullptr,
                              CompressionCode()))
        throw EArcFCIAddFileError();
}

void TArcCabArchive::SaveArchive() {
    if (FciContext) platform::FCIFlushCabinet(FciContext, false, nullptr, nullptr);
}

}  // namespace codecs
