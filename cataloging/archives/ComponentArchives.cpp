// The readers that stand on the archive components: ZIP listing and comment, cabinet listing,
// the probe of ".EXE" files for self-extracting ZIP archives, and the FILE_ID.DIZ comment; and
// the dispatch of an archive file to its reader by type code.

#include <string>
#include <string_view>

#include "cataloging/archives/ArchiveReaders.h"
#include "codecs/archive/ArcBrowser.h"
#include "codecs/zip/ZipReader.h"
#include "framework/core/Exception.h"
#include "framework/core/Stream.h"
#include "framework/core/SysUtils.h"
#include "framework/ui/Forms.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace cataloging {

using namespace framework;

namespace {

// Sets the ZIP component to the archive and reads its central directory. An end record must be
// found: a file without one is no ZIP archive (an ordinary program is never taken for a
// self-extractor).
codecs::TZipReader& OpenZip(TArchiveRun& Run, const TArchiveArgs& Args) {
    codecs::TZipReader& zip = Run.ZipReader();
    zip.IncompleteZipMode = codecs::izAssumeNotAZip;
    zip.SetZipName(Args.Path());
    zip.ReadZip();
    return zip;
}

// A comment of the archive that reaches past the end of the file that holds it is not taken: the
// run's log names the archive, as it names a description it could not read.
void LogRefusedComment(TArchiveRun& Run, const TArchiveArgs& Args) {
    Run.LogArchiveActivity("COMMENT NOT READ: " + Args.ArchiveName);
}

// The archive comment; a refused one is logged.
std::string ZipComment(TArchiveRun& Run, const TArchiveArgs& Args, codecs::TZipReader& Zip) {
    std::string comment = Zip.GetZipComment();
    if (Zip.EndCentral().CommentRefused) LogRefusedComment(Run, Args);
    return comment;
}

bool ListZip(TArchiveRun& Run, const TArchiveArgs& Args) {
    codecs::TZipReader& zip = OpenZip(Run, Args);
    bool refused = false;
    if (Trim(Run.MainArchiveComment).empty()) {
        Run.MainArchiveComment = Trim(zip.GetZipComment());
        refused = zip.EndCentral().CommentRefused;
    }
    // The log names the archive once for all its comments not taken.
    struct TLogRefused {
        TArchiveRun& Run;
        const TArchiveArgs& Args;
        bool& Refused;
        ~TLogRefused() {
            if (Refused) LogRefusedComment(Run, Args);
        }
    } logRefused{Run, Args, refused};
    for (int i = 0; i < zip.Count(); ++i) {
        if (Run.StopRequested()) return true;
        Run.ProcessMessages();
        const int64_t size = zip.GetUnCompressedSize(i);
        // The folder part keeps its closing separator and the archive's own separators.
        std::string name = zip.GetStoredName(i);
        const size_t cut = name.find_last_of("/:\\");
        std::string folder = cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
        if (cut != std::string::npos) name.erase(0, cut + 1);
        // A folder entry: a name that ends in a separator and holds nothing. One that holds data
        // is a member without a name of its own, listed (and named) as such.
        if (name.empty() && !folder.empty() && size == 0) {
            ++Run.ArchiveFolderCount;
            continue;
        }
        ++Run.ArchiveFileCount;
        AddToByteCount(Run.ArchiveByteCount, size);
        bool converted = CatalogMemberName(name);
        converted = ReplaceControlChars(folder) || converted;
        if (!Args.InScope || !Run.PassesIncludeExclude(Args.FolderName, name)) continue;
        TArchiveEntry entry;
        entry.FileName = folder.empty() ? name : name + " <" + folder + ">";
        entry.FolderName = Args.FolderName;
        entry.ArchiveID = Args.ArchiveName;
        entry.FileSize = size;
        entry.DateModified = entry.TimeModified = zip.GetDateTime(i);
        entry.Attribute = zip.GetExternalFileAttributes(i);
        entry.Comment = zip.GetFileComment(i);
        refused = refused || zip.Entry(i).CommentRefused;
        entry.NameConverted = zip.Entry(i).NameConverted || converted;
        Run.AddNewDataEntry(entry);
    }
    // Members found by the search of an archive whose directory file was refused are listed, and
    // the archive is reported as damaged.
    return !zip.DirectoryFileRefused();
}

bool ListCab(TArchiveRun& Run, const TArchiveArgs& Args) {
    codecs::TArcCabBrowser& cab = Run.CabBrowser();
    cab.SetFileName(Args.Path());
    // Members of a cabinet cut short whose data is gone are listed (their headers are whole), and
    // the cabinet is then reported as damaged.
    bool damaged = false;
    for (int i = 0; i < cab.Count(); ++i) {
        if (Run.StopRequested()) return true;
        Run.ProcessMessages();
        const codecs::TArcCabItem* item = cab.GetItem(i);
        if (!item) return false;
        TArchiveEntry entry;
        entry.FileName = item->GetStoredName();
        entry.FileSize = item->GetUnpackedSize();
        entry.DateModified = entry.TimeModified =
            FileDateToDateTime(static_cast<int32_t>(uint32_t(item->GetDosDate()) << 16 | item->GetDosTime()));
        entry.Attribute = static_cast<int32_t>(item->GetAttributes());
        entry.NameConverted = item->NameConverted;
        ArchiveMemberStep(Run, Args, entry);
        damaged = damaged || item->Damaged;
    }
    return !damaged;
}

// Runs a listing; any exception of its component fails it.
template <class TList>
void Guarded(TArchiveRun& Run, const TArchiveArgs& Args, TList&& List) {
    bool listed = false;
    try {
        listed = List();
    } catch (const std::exception&) {
        listed = false;
    }
    if (!listed) ReportArchiveFailure(Run, Args);
}

// Whether the archive file can be opened for reading; one that cannot is named to the run.
bool OpenableArchive(TArchiveRun& Run, const TArchiveArgs& Args) {
    const platform::HANDLE h = platform::CreateFile(Args.Path(), platform::GENERIC_READ,
                                                    platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                                                    platform::OPEN_EXISTING, 0);
    if (h != platform::INVALID_HANDLE_VALUE) {
        platform::CloseHandle(h);
        return true;
    }
    Run.NoteUnreadableArchive(Args.FolderPath + Args.ArchiveName);
    return false;
}

}  // namespace

std::string FileIdDizText(std::string_view Stored) {
    // Decoded as the archive's comments are.
    const std::string decoded = codecs::DecodeArchiveText(Stored);
    std::string_view Bytes = decoded;
    std::string text;
    bool started = false;
    while (!Bytes.empty()) {
        const size_t end = Bytes.find('\n');
        std::string_view line = Bytes.substr(0, end);
        Bytes.remove_prefix(end == std::string_view::npos ? Bytes.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!started) {
            if (Trim(line).empty()) continue;
            started = true;
            text = line;
        } else {
            text += "\r\n";
            text += line;
        }
    }
    return text;
}

void ReadZipDirectory(TArchiveRun& Run, const TArchiveArgs& Args) {
    Guarded(Run, Args, [&] { return ListZip(Run, Args); });
}

void ReadCabDirectory(TArchiveRun& Run, const TArchiveArgs& Args) {
    Guarded(Run, Args, [&] { return ListCab(Run, Args); });
    try {
        Run.CabBrowser().CloseArchive();
    } catch (const std::exception&) {
    }
}

void ReadZipComment(TArchiveRun& Run, const TArchiveArgs& Args) {
    if (!OpenableArchive(Run, Args)) return;
    try {
        Run.MainArchiveComment = ZipComment(Run, Args, OpenZip(Run, Args));
    } catch (const std::exception&) {
    }
}

void ProbeSfxArchive(TArchiveRun& Run, const TArchiveArgs& Args) {
    const bool always = Run.ExpandMode == kExpandAlways;
    if (always || (Args.InScope && Run.ExpandMode == kExpandOnDemand)) {
        Run.ShowArchiveName("Checking For SFX In " + Args.ArchiveName);
        Run.ProcessMessages();
        bool isSfx = false, refused = false;
        std::string comment;
        try {
            codecs::TZipReader& zip = OpenZip(Run, Args);
            comment = zip.GetZipComment();
            refused = zip.EndCentral().CommentRefused;
            isSfx = true;
        } catch (const std::exception&) {
            comment.clear();
        }
        Run.ShowArchiveName("");
        Run.ProcessMessages();
        bool expand = false;
        if (isSfx) {
            if (always) {
                expand = true;
            } else {
                switch (Run.AskExpandSfx("Expand SFX ZIP Archive " + Args.ArchiveName + "?")) {
                    case mrYes:
                        expand = true;
                        break;
                    case mrCancel:
                        Run.RequestStop();
                        break;
                    case mrNoToAll:
                        Run.ExpandMode = std::string(kExpandNever);
                        break;
                    case mrYesToAll:
                        expand = true;
                        Run.ExpandMode = std::string(kExpandAlways);
                        break;
                    default:
                        break;
                }
            }
        }
        if (expand) {
            Run.ShowArchiveName(" " + Args.ArchiveName);
            ReadZipDirectory(Run, Args);
            Run.ShowCounters();
            Run.ShowArchiveName("");
        } else {
            // (An expanded archive's listing names a comment it does not take.)
            Run.MainArchiveComment = comment;
            if (refused) LogRefusedComment(Run, Args);
        }
    } else if (Args.InScope) {
        Run.ShowArchiveName("Checking For Main SFX Comment In " + Args.ArchiveName);
        try {
            Run.MainArchiveComment = ZipComment(Run, Args, OpenZip(Run, Args));
        } catch (const std::exception&) {
            Run.MainArchiveComment.clear();
        }
        Run.ShowArchiveName("");
    }
}

TFileIdDiz ReadFileIdDizMember(codecs::TZipReader& Zip, std::string& Text) {
    int chosen = -1;
    for (int i = 0; i < Zip.Count() && chosen < 0; ++i) {
        const codecs::TZipHeaderInfo& entry = Zip.Entry(i);
        if (entry.Directory().empty() && platform::SameNameIgnoringCase(entry.Filename(), "FILE_ID.DIZ") &&
            !entry.IsSymbolicLink() && entry.UncompressedSize >= 0 &&
            entry.UncompressedSize <= kFileIdDizLimit)
            chosen = i;
    }
    if (chosen < 0) return TFileIdDiz::Absent;
    TMemoryStream data;
    try {
        if (!Zip.ExtractToStream(chosen, &data, kFileIdDizLimit)) return TFileIdDiz::NotRead;
    } catch (const std::exception&) {
        return TFileIdDiz::NotRead;
    }
    Text = FileIdDizText(std::string_view(static_cast<const char*>(data.Memory()), size_t(data.Size())));
    return TFileIdDiz::Read;
}

void ReadFileIdDiz(TArchiveRun& Run, const TArchiveArgs& Args, bool DizOverride, bool UseDiz) {
    if (!Args.InScope || !(DizOverride || (UseDiz && Run.MainArchiveComment.empty()))) return;
    Run.ShowArchiveOperation("Scanning For FILE_ID.DIZ Comment In");
    Run.ShowArchiveName(Args.ArchiveName);
    Run.ProcessMessages();
    // A FILE_ID.DIZ that could not be read (a method without a decoder, damaged data) is passed
    // over as if absent: the run never stops at a message box for it, and the activity log says so.
    // An archive that cannot be read at all has no description.
    TFileIdDiz result = TFileIdDiz::Absent;
    try {
        std::string text;
        result = ReadFileIdDizMember(OpenZip(Run, Args), text);
        if (result == TFileIdDiz::Read) Run.MainArchiveComment = text;
    } catch (const std::exception&) {
    }
    if (result == TFileIdDiz::NotRead) Run.LogArchiveActivity("FILE_ID.DIZ NOT READ: " + Args.ArchiveName);
    Run.ShowArchiveOperation("");
    Run.ShowArchiveName("");
    Run.ProcessMessages();
}

void ReadArchiveDirectory(TArchiveRun& Run, int TypeCode, const TArchiveArgs& Args) {
    if (!OpenableArchive(Run, Args)) return;
    switch (TypeCode) {
        case 1:
        case 9:
            ReadArcDirectory(Run, Args);
            break;
        case 2:
            ReadArjDirectory(Run, Args, false);
            break;
        case 3:
            ReadCabDirectory(Run, Args);
            break;
        case 4:
            ReadDwcDirectory(Run, Args);
            break;
        case 5:
            ReadHypDirectory(Run, Args);
            break;
        case 6:
            ReadLbrDirectory(Run, Args);
            break;
        case 7:
        case 8:
            ReadLzhDirectory(Run, Args);
            break;
        case 10:
            ReadRarDirectory(Run, Args);
            break;
        case 11:
            ReadSqzDirectory(Run, Args);
            break;
        case 12:
            ReadZipDirectory(Run, Args);
            break;
        case 13:
            ReadZooDirectory(Run, Args);
            break;
        default:
            break;
    }
}

}  // namespace cataloging
