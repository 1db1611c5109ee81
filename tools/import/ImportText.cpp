/*
 * Turns fixed-column text into import entries in three layers. TImportFile decides the encoding
 * and supplies bytes, TImportLineReader splits them into lines of bounded length, and the two
 * parsers cut each line by its columns and join continuation lines to the entry before. Because an
 * entry is complete only when the next one begins, a parser holds one pending entry, and Finish
 * must be called after the last line to get it. The column checks work on the profile alone and
 * read no file.
 */
#include "tools/import/ImportText.h"

#include <algorithm>

#include "platform/CodePage.h"
#include "platform/CodePageUtf8.h"
#include "platform/Files.h"

namespace tools {

namespace {

// The cast matters where char is signed: byte 0xE9 would be -23 there, and accented letters would
// be trimmed as blanks.
bool IsBlankOrControl(char C) {
    return uint8_t(C) <= ' ';
}

std::string TrimBlanks(const std::string& Text) {
    // Text of blanks only ends with first equal to last and gives an empty result.
    size_t first = 0, last = Text.size();
    while (first < last && IsBlankOrControl(Text[first])) ++first;
    while (last > first && IsBlankOrControl(Text[last - 1])) --last;
    return Text.substr(first, last - first);
}

}  // namespace

// Columns 18 to 255 on a line of 40 characters give a count of 238 from offset 17, and substr
// stops at the line's end with 23 characters. The 64-bit arithmetic keeps extreme column values
// from overflowing.
std::string CutImportItem(const std::string& Line, TImportColumns Columns) {
    // The count is taken before the start is raised to column 1, so a start below 1 shortens it.
    const int64_t count = int64_t(Columns.End) - Columns.Start + 1;
    const int64_t start = std::max(1, Columns.Start);
    // This test must precede substr, which throws when its offset lies beyond the end of the text.
    if (count <= 0 || start > int64_t(Line.size())) return {};
    return TrimBlanks(Line.substr(size_t(start - 1), size_t(count)));
}

// "RHA" gives 1 + 2 + 32 = 35. Bits are joined with OR, so order and repeats do not matter, and
// small letters or dashes add nothing.
int32_t ImportAttributeFromLetters(const std::string& Text) {
    int32_t attribute = 0;
    for (const char c : Text) {
        switch (c) {
            case 'R':
                attribute |= 1;
                break;
            case 'H':
                attribute |= 2;
                break;
            case 'S':
                attribute |= 4;
                break;
            case 'A':
                attribute |= 32;
                break;
            default:
                break;
        }
    }
    return attribute;
}

// "1,234,567" and "1.234.567" both give "1234567". Other characters stay, so the result is not
// certain to be a number.
std::string ImportSizeDigits(const std::string& Text) {
    std::string digits;
    for (const char c : Text)
        if (c != ',' && c != '.') digits += c;
    return digits;
}

std::string ImportColumnCheck(const std::vector<TImportColumnItem>& Items, bool CommentRequired) {
    if (Items.empty()) return {};
    // Only both columns at 0 fail here, and only for the first item. The others may be absent.
    if (Items.front().Columns.Start == 0 && Items.front().Columns.End == 0)
        return "The Starting And Ending Columns For The " + Items.front().Name + " Cannot Be Zero";
    for (size_t i = 0; i < Items.size(); ++i) {
        const TImportColumnItem& item = Items[i];
        // The comment is recognised by being last in Items, so callers have to keep that order.
        if (CommentRequired && i + 1 == Items.size() && item.Columns.Start == 0 && item.Columns.End == 0)
            return "The Starting And Ending Columns For The " + item.Name + " Cannot Be Zero";
        // Columns 20 to 10 fail, and so do 18 to 0, while a start of 0 passes with any end.
        if (item.Columns.Start > 0 && item.Columns.End < item.Columns.Start)
            return "The Ending Column For The " + item.Name + " Cannot Be Less Than The Starting Column";
    }
    return {};
}

// ---- Line reader ----

TImportLineReader::TImportLineReader(TSource Source, size_t Limit)
    : FSource(std::move(Source)), FLimit(Limit) {}

// Adds the next chunk to the buffer and returns true only if bytes arrived. End and error are both
// remembered, so the source is not called again after either.
bool TImportLineReader::Fill() {
    if (FEnd || FError) return false;
    // Bytes already handed out are removed first, which keeps the buffer from growing with the
    // file.
    if (FPos > 0) {
        FBuffer.erase(0, FPos);
        FPos = 0;
    }
    constexpr size_t kChunk = 64 * 1024;
    const size_t old = FBuffer.size();
    FBuffer.resize(old + kChunk);
    const int64_t got = FSource ? FSource(FBuffer.data() + old, kChunk) : 0;
    if (got < 0) {
        FError = true;
        FBuffer.resize(old);
        return false;
    }
    // A source may return fewer bytes than asked for, so the buffer is cut back to what really
    // came.
    FBuffer.resize(old + size_t(got));
    if (got == 0) FEnd = true;
    return got > 0;
}

// Gathers one line, over several chunks if need be. On lrError, Line may hold the part read before
// the failure.
TImportLineReader::TResult TImportLineReader::ReadLine(std::string& Line) {
    Line.clear();
    bool any = false;
    bool skipping = false;  // past the limit: the rest of the line is thrown away
    for (;;) {
        if (FPos >= FBuffer.size() && !Fill()) {
            if (FError) return lrError;
            // Nothing was read since the last line end, so no extra empty line is reported after a
            // final line feed. A last line without an end still counts as a line.
            if (!any) return lrEnd;
            break;
        }
        // A line feed right after the carriage return that ended the line before belongs to it.
        if (FAfterCR) {
            // The flag is a member because the CR and its LF can fall into different chunks or
            // calls. "a\r\nb" therefore gives two lines, not three.
            FAfterCR = false;
            if (FBuffer[FPos] == '\n') {
                ++FPos;
                continue;
            }
        }
        any = true;
        const size_t stop = FBuffer.find_first_of("\r\n", FPos);
        const size_t end = stop == std::string::npos ? FBuffer.size() : stop;
        if (!skipping) {
            // Line never exceeds the limit, so this cannot wrap. With a limit of 5, "abcdefgh"
            // gives "abcde", and the rest is passed over up to the line end.
            const size_t room = FLimit - Line.size();
            Line.append(FBuffer, FPos, std::min(room, end - FPos));
            if (Line.size() >= FLimit && end - FPos > room) skipping = true;
        }
        if (stop == std::string::npos) {
            FPos = FBuffer.size();
            continue;
        }
        FPos = stop + 1;
        FAfterCR = FBuffer[stop] == '\r';
        break;
    }
    return lrLine;
}

// ---- Encoding ----

TImportFile::TImportFile(const std::string& Path)
    : FHandle(platform::CreateFile(Path, platform::GENERIC_READ,
                                   platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                                   platform::OPEN_EXISTING, 0)),
      FOpen(FHandle != platform::INVALID_HANDLE_VALUE),
      FReader([this](char* Buffer, size_t Count) -> int64_t {
          // After Close a read counts as an error, not as the end of the file.
          if (!FOpen) return -1;
          uint32_t read = 0;
          if (!platform::ReadFile(FHandle, Buffer, uint32_t(Count), &read)) return -1;
          return read;
      }) {
    if (!FOpen) return;
    // One pass ahead of the reading decides the listing's encoding; a read that fails here fails
    // again, and is reported, when the lines are read.
    platform::TUtf8Check check;
    std::string buffer(64 * 1024, '\0');
    bool ended = false;
    while (check.Valid()) {
        uint32_t read = 0;
        if (!platform::ReadFile(FHandle, buffer.data(), uint32_t(buffer.size()), &read)) break;
        if (read == 0) {
            ended = true;
            break;
        }
        check.Feed(buffer.data(), read);
    }
    // Both conditions are needed: an invalid byte or a failed read leaves the loop early with
    // ended still false, and the lines are then given as raw bytes.
    FUtf8 = ended && check.IsUtf8Text();
    // The check has moved the file position, and FReader, which has read nothing yet, must begin
    // at the start.
    platform::SetFilePointerEx(FHandle, 0, nullptr, platform::FILE_BEGIN);
}

// With no handle of its own, Close has nothing to release here.
TImportFile::TImportFile(TImportLineReader::TSource Source, bool Utf8)
    : FHandle(platform::INVALID_HANDLE_VALUE), FOpen(true), FUtf8(Utf8), FReader(std::move(Source)) {}

TImportLineReader::TResult TImportFile::ReadLine(std::string& Line) {
    const TImportLineReader::TResult result = FReader.ReadLine(Line);
    if (result != TImportLineReader::lrLine || !FUtf8) return result;
    // A byte order mark at the start is no text.
    if (FFirstLine && Line.starts_with("\xEF\xBB\xBF")) Line.erase(0, 3);
    FFirstLine = false;
    // Columns count bytes. A letter such as "é" takes two in UTF-8 and one after conversion, so
    // the columns behind it stay in place.
    Line = platform::Utf8ToAnsi(Line);
    return result;
}

TImportFile::~TImportFile() {
    Close();
}

bool TImportFile::Opened() const {
    return FOpen;
}

// The handle is reset after closing, so a second call, such as the destructor's, does nothing.
void TImportFile::Close() {
    if (FHandle != platform::INVALID_HANDLE_VALUE) platform::CloseHandle(FHandle);
    FHandle = platform::INVALID_HANDLE_VALUE;
    FOpen = false;
}

// ---- File entries ----

std::string FileImportColumnCheck(const TFileImportColumns& C) {
    return ImportColumnCheck({{"FileName", C.FileName},
                              {"Folder Name", C.FolderName},
                              {"Archive ID", C.ArchiveID},
                              {"File Size", C.FileSize},
                              {"Date Modified", C.DateModified},
                              {"Time Modified", C.TimeModified},
                              {"File Attribute", C.Attribute},
                              {"File Category Code", C.CategoryCode},
                              {"Comment", C.Comment}},
                             false);
}

// For entry A, a continuation line and entry B, the first two calls return nothing and the third
// returns A with its joined comment.
std::optional<TFileImportEntry> TFileListingParser::Feed(const std::string& Line) {
    const auto cut = [&Line](TImportColumns Columns) {
        // An item with a start of 0 must be empty. Without this test CutImportItem would raise the
        // start to column 1 and could return text.
        return Columns.Start > 0 ? CutImportItem(Line, Columns) : std::string();
    };
    TFileImportEntry entry;
    entry.FileName = CutImportItem(Line, FColumns.FileName);
    // Without a folder column the folder is a backslash and so never empty, which makes every line
    // start an entry of its own.
    entry.FolderName = FColumns.FolderName.Start > 0 ? cut(FColumns.FolderName) : "\\";
    entry.ArchiveID = cut(FColumns.ArchiveID);
    entry.SizeText = ImportSizeDigits(FColumns.FileSize.Start > 0 ? cut(FColumns.FileSize) : "0");
    entry.DateText = cut(FColumns.DateModified);
    entry.TimeText = cut(FColumns.TimeModified);
    entry.AttributeText = cut(FColumns.Attribute);
    entry.CategoryCode = cut(FColumns.CategoryCode);
    entry.Comment = cut(FColumns.Comment);
    if (entry.FileName.empty() && entry.FolderName.empty() && entry.ArchiveID.empty()) {
        // An empty comment still adds a line break, so blank lines within a comment are kept.
        FPending.Comment += "\r\n" + entry.Comment;
        return std::nullopt;
    }
    std::optional<TFileImportEntry> done;
    // A pending entry without a file name, such as one from a heading line, is dropped when the
    // next entry replaces it.
    if (!FPending.FileName.empty()) done = std::move(FPending);
    FPending = std::move(entry);
    return done;
}

std::optional<TFileImportEntry> TFileListingParser::Finish() {
    std::optional<TFileImportEntry> done;
    if (!FPending.FileName.empty()) done = std::move(FPending);
    // Clearing the pending entry makes a second call return nothing.
    FPending = {};
    return done;
}

// ---- Comments ----

std::string CommentImportColumnCheck(const TCommentImportColumns& C) {
    return ImportColumnCheck({{"FileName", C.FileName},
                              {"Folder Name", C.FolderName},
                              {"Volume Label", C.VolumeLabel},
                              {"Archive ID", C.ArchiveID},
                              {"Comment", C.Comment}},
                             true);
}

// Empties the pending entry whether or not it is handed on, so an entry without a comment
// disappears here.
std::optional<TCommentImportEntry> TCommentListingParser::TakeReady() {
    std::optional<TCommentImportEntry> done;
    if (!FPending.FileName.empty() && FPending.HasComment) done = std::move(FPending);
    FPending = {};
    return done;
}

std::optional<TCommentImportEntry> TCommentListingParser::Feed(const std::string& Line) {
    TCommentImportEntry entry;
    entry.FileName = CutImportItem(Line, FColumns.FileName);
    entry.VolumeLabel = CutImportItem(Line, FColumns.VolumeLabel);
    entry.FolderName = CutImportItem(Line, FColumns.FolderName);
    entry.ArchiveID = CutImportItem(Line, FColumns.ArchiveID);
    const std::string comment = CutImportItem(Line, FColumns.Comment);
    if (entry.FileName.empty() && entry.VolumeLabel.empty() && entry.FolderName.empty() &&
        entry.ArchiveID.empty()) {
        FPending.Comment += "\r\n" + comment;
        // A flag is needed because Comment is no longer empty once a line break has been added,
        // even if all its lines were blank.
        if (!comment.empty()) FPending.HasComment = true;
        return std::nullopt;
    }
    // The old entry is taken out before the new one overwrites FPending.
    std::optional<TCommentImportEntry> done = TakeReady();
    entry.Comment = comment;
    entry.HasComment = !comment.empty();
    FPending = std::move(entry);
    return done;
}

std::optional<TCommentImportEntry> TCommentListingParser::Finish() {
    return TakeReady();
}

}  // namespace tools
