#include "platform/Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/CodePage.h"
#include "platform/KeptFolderNames.h"
#include "platform/Process.h"
#include "platform/XdgDirs.h"

namespace platform {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string NativeCurrentFolder() {
    std::string buffer(4096, '\0');
    if (getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

// Folds ".", ".." and repeated slashes of an absolute native path.
std::string NormalizeNative(std::string_view path) {
    std::string absolute = path.empty() || path.front() != '/'
                               ? NativeCurrentFolder() + "/" + std::string(path)
                               : std::string(path);
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < absolute.size()) {
        std::size_t j = absolute.find('/', i);
        if (j == std::string::npos) j = absolute.size();
        std::string part = absolute.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

std::string UnescapeMountField(std::string_view field) {
    // /proc/self/mounts writes blanks, tabs, newlines and backslashes as three octal digits.
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits = field.substr(i + 1, 3);
            if (digits.size() == 3 &&
                std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) |
                                         (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::vector<std::string> MountPoints() {
    std::vector<std::string> points;
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    while (std::getline(mounts, line)) {
        const auto first = line.find(' ');
        if (first == std::string::npos) continue;
        const auto second = line.find(' ', first + 1);
        if (second == std::string::npos) continue;
        points.push_back(UnescapeMountField(std::string_view(line).substr(first + 1, second - first - 1)));
    }
    return points;
}

struct DriveState {
    std::mutex mutex;
    bool loaded = false;
    std::vector<TDriveRecord> drives;
    std::string current;  // Windows form, no final backslash except at a root ("C:\")
};

DriveState& State() {
    static DriveState state;
    return state;
}

std::string NativeToWindowsLocked(const std::vector<TDriveRecord>& drives, std::string_view native);

// The map as KORVANE_DRIVES or the mounts give it, before it gains the program folder's drive.
std::vector<TDriveRecord> LoadDrives() {
    const char* env = std::getenv("KORVANE_DRIVES");
    return env != nullptr && *env != '\0' ? ParseDriveMap(env) : DefaultDriveMap(MountPoints());
}

void EnsureLoadedLocked(DriveState& state) {
    if (state.loaded) return;
    const std::vector<TDriveRecord> given = LoadDrives();
    state.drives = WithDriveForFolder(given, KorvaneHomePath());
    state.loaded = true;
    state.current = NativeToWindowsLocked(state.drives, NativeCurrentFolder());
    // A start folder outside the map makes the first drive of the map current; the drive the map
    // gained for the program's own folder is no disk of the user's.
    const std::vector<TDriveRecord>& first = given.empty() ? state.drives : given;
    if (state.current.empty() && !first.empty()) state.current = std::string(1, first[0].Letter) + ":\\";
    if (state.current.empty()) state.current = "C:\\";
}

std::string NativeToWindowsLocked(const std::vector<TDriveRecord>& drives, std::string_view native) {
    const std::string path = NormalizeNative(native);
    const TDriveRecord* best = nullptr;
    std::size_t bestLength = 0;
    for (const auto& drive : drives) {
        const std::string& root = drive.Root;
        bool holds;
        if (root == "/")
            holds = true;
        else
            holds = path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                                     path[root.size()] == '/');
        if (holds && (best == nullptr || root.size() > bestLength)) {
            best = &drive;
            bestLength = root.size();
        }
    }
    if (best == nullptr) return {};
    const std::string rest =
        best->Root == "/" ? path.substr(1) : path.substr(std::min(path.size(), bestLength + 1));
    // Name by name: a backslash inside a native name is no separator.
    std::string out = std::string(1, best->Letter) + ":\\";
    for (std::size_t i = 0; i < rest.size();) {
        std::size_t j = rest.find('/', i);
        if (j == std::string::npos) j = rest.size();
        if (i > 0) out += '\\';
        out += NativeNameToAnsi(std::string_view(rest).substr(i, j - i));
        i = j + 1;
    }
    return out;
}

bool ValidName(std::string_view name) {
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*')
            return false;
    }
    return true;
}

thread_local int exactNameScopes = 0;

// Finds the native entry of the open folder `folder` for the Windows-1252 `name`: exact spelling
// first, else (unless ExactOnly) the smallest native name that matches without regard to case.
// Empty when nothing matches.
std::string MatchEntry(int folder, std::string_view name, bool ExactOnly) {
    const std::string exact = AnsiToUtf8(name);
    struct stat st {};
    if (fstatat(folder, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return exact;
    if (ExactOnly) return {};
    const std::string wanted = AnsiUpperString(name);
    std::string best;
    // Where the folder's names are kept, they answer without a listing.
    std::vector<std::string> kept;
    if (fstat(folder, &st) == 0 && FolderNamesLike(folder, st, wanted, kept)) {
        for (const std::string& entryName : kept)
            if (best.empty() || entryName < best) best = entryName;
        return best;
    }
    const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return {};
    DIR* dir = fdopendir(listing);
    if (dir == nullptr) {
        close(listing);
        return {};
    }
    while (dirent* entry = readdir(dir)) {
        const std::string_view entryName = entry->d_name;
        if (entryName == "." || entryName == "..") continue;
        if (AnsiUpperString(NativeNameToAnsi(entryName)) != wanted) continue;
        if (best.empty() || entryName < best) best = entryName;
    }
    closedir(dir);
    return best;
}

// Two native names a FAT file system takes for one: equal but for letter case, by the
// Windows-1252 case table where both convert exactly, else by their ASCII letters only.
bool SameNameWithoutCase(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (a.size() == b.size()) {
        bool same = true;
        for (std::size_t i = 0; i < a.size() && same; ++i) {
            const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
            same = x == y || (x < 0x80 && y < 0x80 && std::tolower(x) == std::tolower(y));
        }
        if (same) return true;
    }
    return IsExactNativeName(a) && IsExactNativeName(b) &&
           AnsiUpperString(Utf8ToAnsi(a)) == AnsiUpperString(Utf8ToAnsi(b));
}

// The name with the case of its letters turned over (ASCII letters; where it has none, the
// letters of its Windows-1252 form): a name a case-blind file system takes for the same entry.
std::string FlippedCase(const std::string& name) {
    std::string out = name;
    bool flipped = false;
    for (char& ch : out) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 'a' && c <= 'z')
            ch = static_cast<char>(c - 32);
        else if (c >= 'A' && c <= 'Z')
            ch = static_cast<char>(c + 32);
        else
            continue;
        flipped = true;
    }
    if (flipped || !IsExactNativeName(name)) return out;
    std::string ansi = Utf8ToAnsi(name);
    for (char& ch : ansi) {
        const auto c = static_cast<unsigned char>(ch);
        const unsigned char upper = AnsiUpperChar(c);
        ch = static_cast<char>(upper != c ? upper : AnsiLowerChar(c));
    }
    return AnsiToUtf8(ansi);
}

// The entry of the open folder that the file system takes the native name for, in the spelling
// the folder lists it under; nothing when there is none. A case-blind drive is read as a FAT
// folder would be searched. Elsewhere a lookup of the name and of its case turned over that both
// answer show a file system that cannot tell them apart (or two entries): the listing says which
// spelling is there. An entry the name reaches that the listing shows under no spelling of it (a
// short alias) is named by the name turned over, so that it never counts as the name itself.
// On a FUSE file system a name alone found is confirmed by the listing too: the kernel keeps what
// a driver answered for each spelling for a while, so that a spelling looked up before its file
// was deleted through another one still answers (a FAT driver that finds names in any case).
std::optional<std::string> EntrySpelling(int folder, const std::string& name, bool caseBlind) {
    bool listedOnly = false;
    if (!caseBlind) {
        struct stat st {};
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
        const std::string flipped = FlippedCase(name);
        if (flipped == name || fstatat(folder, flipped.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            struct statfs fs {};
            constexpr unsigned long kFuseMagic = 0x65735546;
            if (fstatfs(folder, &fs) != 0 || static_cast<unsigned long>(fs.f_type) != kFuseMagic) return name;
            listedOnly = true;
        }
    }
    const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
    if (dir == nullptr) {
        if (listing >= 0) close(listing);
        if (listedOnly) return name;
        return caseBlind ? std::nullopt : std::optional<std::string>(FlippedCase(name));
    }
    std::optional<std::string> twin;
    bool exact = false;
    while (dirent* entry = readdir(dir)) {
        const std::string_view entryName = entry->d_name;
        if (entryName == "." || entryName == "..") continue;
        if (entryName == name) {
            exact = true;
            break;
        }
        if (SameNameWithoutCase(entryName, name) && (!twin || entryName < *twin))
            twin = std::string(entryName);
    }
    closedir(dir);
    if (exact) return name;
    if (twin || caseBlind || listedOnly) return twin;
    return FlippedCase(name);
}

bool CaseBlind(const TDriveRecord& drive) {
    std::string value = drive.Attribute("case");
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return value == "blind";
}

constexpr char kNameEscape = '\x01';

// The native bytes an escape of NativeNameComponent carries; nothing when Part is no escape.
std::optional<std::string> EscapedNativeName(std::string_view part) {
    if (part.size() < 4 || part.front() != kNameEscape || part.back() != kNameEscape || part.size() % 2 != 0)
        return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string bytes;
    for (std::size_t i = 1; i + 1 < part.size(); i += 2) {
        const int high = digit(part[i]), low = digit(part[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high << 4 | low);
    }
    // Bytes no native name holds are no escape of one.
    if (bytes == "." || bytes == ".." || bytes.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
        return std::nullopt;
    return bytes;
}

// Opens a folder for the *at calls only (search permission is all it needs). Links are followed
// unless NoLinks is set: then a link where the folder is named is no folder.
std::shared_ptr<const TOpenFolder> OpenFolderAt(int at, const char* name, bool NoLinks = false) {
    const int fd = openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | (NoLinks ? O_NOFOLLOW : 0));
    if (fd < 0) return nullptr;
    auto folder = std::make_shared<const TOpenFolder>(fd);
    struct stat st {};
    if (NoLinks && (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))) return nullptr;
    return folder;
}

}  // namespace

TExactNames::TExactNames() {
    ++exactNameScopes;
}

TExactNames::~TExactNames() {
    --exactNameScopes;
}

bool ExactNamesInForce() {
    return exactNameScopes > 0;
}

TOpenFolder::~TOpenFolder() {
    if (fd_ >= 0) close(fd_);
}

int TNativePath::At() const {
    return Folder ? Folder->Fd() : AT_FDCWD;
}

bool TDriveRecord::HasAttribute(std::string_view key) const {
    return std::any_of(Attributes.begin(), Attributes.end(), [&](const auto& a) { return a.first == key; });
}

std::string TDriveRecord::Attribute(std::string_view key) const {
    for (const auto& a : Attributes)
        if (a.first == key) return a.second;
    return {};
}

std::vector<TDriveRecord> ParseDriveMap(std::string_view text) {
    std::map<char, TDriveRecord> byLetter;
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t j = text.find(';', i);
        if (j == std::string_view::npos) j = text.size();
        std::string_view entry = Trim(text.substr(i, j - i));
        i = j + 1;
        if (entry.size() < 3 || entry[1] != '=') continue;
        char letter = entry[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
        if (letter < 'A' || letter > 'Z') continue;
        entry.remove_prefix(2);
        TDriveRecord drive;
        drive.Letter = letter;
        std::size_t bar = entry.find('|');
        const std::string_view root = Trim(entry.substr(0, bar));
        if (root.empty()) continue;
        drive.Root = NormalizeNative(root);
        while (bar != std::string_view::npos) {
            const std::size_t next = entry.find('|', bar + 1);
            const std::string_view attribute = Trim(entry.substr(
                bar + 1, next == std::string_view::npos ? std::string_view::npos : next - bar - 1));
            bar = next;
            if (attribute.empty()) continue;
            const std::size_t eq = attribute.find('=');
            std::string key(Trim(attribute.substr(0, eq)));
            for (char& c : key)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            const std::string value(eq == std::string_view::npos ? std::string_view()
                                                                 : Trim(attribute.substr(eq + 1)));
            if (!key.empty()) drive.Attributes.emplace_back(std::move(key), value);
        }
        byLetter[letter] = std::move(drive);
    }
    std::vector<TDriveRecord> drives;
    for (auto& [letter, drive] : byLetter) drives.push_back(std::move(drive));
    return drives;
}

std::vector<TDriveRecord> DefaultDriveMap(std::vector<std::string> mountPoints) {
    std::vector<TDriveRecord> drives;
    drives.push_back(TDriveRecord{'C', "/", {}});
    std::vector<std::string> below;
    for (const auto& point : mountPoints) {
        for (std::string_view prefix : {"/media/", "/run/media/", "/mnt/"}) {
            if (point.size() > prefix.size() && point.compare(0, prefix.size(), prefix) == 0) {
                below.push_back(NormalizeNative(point));
                break;
            }
        }
    }
    std::sort(below.begin(), below.end());
    below.erase(std::unique(below.begin(), below.end()), below.end());
    char letter = 'D';
    for (auto& point : below) {
        if (letter > 'Z') break;
        drives.push_back(TDriveRecord{letter++, std::move(point), {}});
    }
    return drives;
}

std::vector<TDriveRecord> WithDriveForFolder(std::vector<TDriveRecord> drives, std::string_view folder) {
    const std::string native = NormalizeNative(folder);
    if (!NativeToWindowsLocked(drives, native).empty()) return drives;
    auto taken = [&](char letter) {
        return std::any_of(drives.begin(), drives.end(),
                           [&](const TDriveRecord& d) { return d.Letter == letter; });
    };
    char letter = 'C';
    if (taken(letter)) {
        letter = 'D';
        while (letter <= 'Z' && taken(letter)) ++letter;
    }
    if (letter > 'Z') {
        // Every letter is taken: the last one gives way, so that the program's folder is reachable.
        drives.pop_back();
        letter = 'Z';
    }
    TDriveRecord drive{letter, native, {{"type", "fixed"}}};
    drives.insert(
        std::upper_bound(drives.begin(), drives.end(), drive,
                         [](const TDriveRecord& a, const TDriveRecord& b) { return a.Letter < b.Letter; }),
        std::move(drive));
    return drives;
}

std::vector<TDriveRecord> GetDriveMap() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    EnsureLoadedLocked(state);
    return state.drives;
}

std::optional<TDriveRecord> FindDrive(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
    auto& state = State();
    std::lock_guard lock(state.mutex);
    EnsureLoadedLocked(state);
    for (const auto& drive : state.drives)
        if (drive.Letter == letter) return drive;
    return std::nullopt;
}

void ReloadDriveMap() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.loaded = false;
    EnsureLoadedLocked(state);
}

std::string GetFullPathName(std::string_view path) {
    if (path.empty()) return {};
    std::string current;
    {
        auto& state = State();
        std::lock_guard lock(state.mutex);
        EnsureLoadedLocked(state);
        current = state.current;
    }
    std::string p = SlashesToBackslashes(path);
    if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') return p;  // network names are not folded
    char letter;
    std::string rest;
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        letter = static_cast<char>(p[0] >= 'a' ? p[0] - 32 : p[0]);
        rest = p.substr(2);
        if (rest.empty() || rest[0] != '\\') {
            // Drive-relative: from the current folder when it is on that drive, else from its root.
            rest = (current[0] == letter ? current.substr(2) + "\\" : std::string("\\")) + rest;
        }
    } else {
        letter = current[0];
        rest = p[0] == '\\' ? p : current.substr(2) + "\\" + p;
    }
    const bool finalSeparator = rest.size() > 1 && rest.back() == '\\';
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < rest.size()) {
        std::size_t j = rest.find('\\', i);
        if (j == std::string::npos) j = rest.size();
        std::string part = rest.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        i = j + 1;
    }
    std::string out(1, letter);
    out += ":\\";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) out += '\\';
        out += parts[k];
    }
    if (finalSeparator && !parts.empty()) out += '\\';
    return out;
}

bool ResolveWindowsPath(std::string_view path, TNativePath& result) {
    const std::string full = GetFullPathName(path);
    if (full.size() < 3 || full[1] != ':')
        return FailWith(full.empty() ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME);
    const auto drive = FindDrive(full[0]);
    if (!drive) return FailWith(ERROR_INVALID_DRIVE);
    std::vector<std::string_view> parts;
    std::string_view rest = std::string_view(full).substr(3);
    while (!rest.empty()) {
        std::size_t j = rest.find('\\');
        const std::string_view part = rest.substr(0, j);
        if (!part.empty()) parts.push_back(part);
        if (j == std::string_view::npos) break;
        rest.remove_prefix(j + 1);
    }
    std::string native = drive->Root;
    result.Exists = true;
    result.Twin.clear();
    if (parts.empty()) {  // the root itself, reached from no folder
        result.Native = native;
        result.Folder = nullptr;
        result.Entry = std::move(native);
        return true;
    }
    std::shared_ptr<const TOpenFolder> folder = OpenFolderAt(AT_FDCWD, native.c_str());
    if (!folder) return FailWith(ERROR_PATH_NOT_FOUND);
    // Folders that exist in the spelling asked for are what the steps below would find; they are
    // opened in runs as long as the native limit allows. From the first name that is spelled
    // otherwise (or missing), one step per component from the folder opened for the one before.
    // Either way the cost grows with the depth, never with the length of the native path.
    std::size_t k = 0;
    const bool exactOnly = ExactNamesInForce();
    const bool caseBlind = CaseBlind(*drive);
    // Under exact names every folder is looked up and opened on its own, never through a link.
    if (!exactOnly && std::all_of(parts.begin(), parts.end(), ValidName)) {
        constexpr std::size_t kRunBytes = 3072;
        while (k + 1 < parts.size()) {
            std::string run;
            std::size_t end = k;
            for (; end + 1 < parts.size(); ++end) {
                const std::string name = AnsiToUtf8(parts[end]);
                if (!run.empty() && run.size() + 1 + name.size() > kRunBytes) break;
                if (!run.empty()) run += '/';
                run += name;
            }
            auto inner = OpenFolderAt(folder->Fd(), run.c_str());
            if (!inner) break;
            folder = std::move(inner);
            if (native != "/") native += '/';
            native += run;
            k = end;
        }
    }
    std::string entry;
    std::string twin;
    for (const std::size_t first = k; k < parts.size(); ++k) {
        // Under TExactNames an escape-shaped component is a name like any other (and an invalid
        // one, for the control codes it holds): it never stands for some other entry.
        const std::optional<std::string> escaped = exactOnly ? std::nullopt : EscapedNativeName(parts[k]);
        if (!escaped && !ValidName(parts[k])) return FailWith(ERROR_INVALID_NAME);
        if (k > first) {
            folder = OpenFolderAt(folder->Fd(), entry.c_str(), exactOnly);
            if (!folder) return FailWith(ERROR_PATH_NOT_FOUND);
        }
        const bool last = k + 1 == parts.size();
        if (exactOnly) {
            // The entry counts only in the very spelling asked for, whatever the file system
            // answers for that name.
            const std::string wanted = AnsiToUtf8(parts[k]);
            const std::optional<std::string> spelled = EntrySpelling(folder->Fd(), wanted, caseBlind);
            entry = spelled && *spelled == wanted ? wanted : std::string();
            twin = spelled && *spelled != wanted ? *spelled : std::string();
        } else if (escaped) {
            // The very name, in no other spelling.
            struct stat st {};
            entry = fstatat(folder->Fd(), escaped->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? *escaped
                                                                                           : std::string();
        } else {
            entry = MatchEntry(folder->Fd(), parts[k], exactOnly);
        }
        if (entry.empty()) {
            if (!last) return FailWith(ERROR_PATH_NOT_FOUND);
            result.Exists = false;
            entry = escaped ? *escaped : AnsiToUtf8(parts[k]);
        }
        if (native != "/") native += '/';
        native += entry;
    }
    result.Native = std::move(native);
    result.Folder = std::move(folder);
    result.Entry = std::move(entry);
    result.Twin = result.Exists ? std::string() : std::move(twin);
    return true;
}

bool ResolveInOpenFolder(std::shared_ptr<const TOpenFolder> folder, std::string_view folderNative,
                         bool caseBlind, std::string_view name, TNativePath& result) {
    if (!folder) return FailWith(ERROR_INVALID_HANDLE);
    if (name.empty() || name == "." || name == ".." || name.find('\\') != std::string_view::npos ||
        name.find('/') != std::string_view::npos)
        return FailWith(ERROR_INVALID_NAME);
    const bool exactOnly = ExactNamesInForce();
    const std::optional<std::string> escaped = exactOnly ? std::nullopt : EscapedNativeName(name);
    if (!escaped && !ValidName(name)) return FailWith(ERROR_INVALID_NAME);
    std::string entry;
    std::string twin;
    if (exactOnly) {
        const std::string wanted = AnsiToUtf8(name);
        const std::optional<std::string> spelled = EntrySpelling(folder->Fd(), wanted, caseBlind);
        entry = spelled && *spelled == wanted ? wanted : std::string();
        twin = spelled && *spelled != wanted ? *spelled : std::string();
    } else if (escaped) {
        struct stat st {};
        entry =
            fstatat(folder->Fd(), escaped->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? *escaped : std::string();
    } else {
        entry = MatchEntry(folder->Fd(), name, false);
    }
    result.Exists = !entry.empty();
    if (entry.empty()) entry = escaped ? *escaped : AnsiToUtf8(name);
    std::string native(folderNative);
    if (native != "/") native += '/';
    result.Native = native + entry;
    result.Folder = std::move(folder);
    result.Entry = std::move(entry);
    result.Twin = result.Exists ? std::string() : std::move(twin);
    return true;
}

bool DriveIsCaseBlind(char letter) {
    const auto drive = FindDrive(letter);
    return drive && CaseBlind(*drive);
}

bool ResolveExistingPath(std::string_view path, TNativePath& result) {
    if (!ResolveWindowsPath(path, result)) return false;
    if (!result.Exists) return FailWith(ERROR_FILE_NOT_FOUND);
    return true;
}

bool ResolveExistingPath(std::string_view path, std::string& native) {
    TNativePath resolved;
    if (!ResolveExistingPath(path, resolved)) return false;
    native = std::move(resolved.Native);
    return true;
}

bool FileExistsExactly(std::string_view path) {
    const std::string full = GetFullPathName(path);
    const std::size_t slash = full.find_last_of('\\');
    if (slash == std::string::npos || slash + 1 >= full.size()) return false;
    const std::string_view name = std::string_view(full).substr(slash + 1);
    std::string folder;
    if (!ResolveExistingPath(std::string_view(full).substr(0, slash + 1), folder)) return false;
    const std::optional<std::string> escaped = ExactNamesInForce() ? std::nullopt : EscapedNativeName(name);
    if (!escaped && !ValidName(name)) return false;
    const std::string native =
        folder + (folder.ends_with('/') ? "" : "/") + (escaped ? *escaped : AnsiToUtf8(name));
    struct stat st {};
    return ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string NativeToWindowsPath(std::string_view native) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    EnsureLoadedLocked(state);
    return NativeToWindowsLocked(state.drives, native);
}

std::string NativeToWindowsPathOnDrive(char letter, std::string_view native) {
    const auto drive = FindDrive(letter);
    if (!drive) return {};
    std::string out = NativeToWindowsLocked({*drive}, native);
    if (!out.empty()) return out;
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(drive->Root, error);
    if (error) return {};
    TDriveRecord resolved = *drive;
    resolved.Root = real.string();
    return NativeToWindowsLocked({resolved}, native);
}

std::string GetCurrentDirectory() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    EnsureLoadedLocked(state);
    return IncludeTrailingBackslash(state.current);
}

bool SetCurrentDirectory(std::string_view path) {
    std::string native;
    if (!ResolveExistingPath(path, native)) return false;
    struct stat st {};
    if (stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return FailWith(ERROR_DIRECTORY);
    if (chdir(native.c_str()) != 0) return FailWithErrno(errno);
    std::string full = GetFullPathName(path);
    if (full.size() > 3 && full.back() == '\\') full.pop_back();
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.current = std::move(full);
    return true;
}

std::string GetTempPath() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = NativeToWindowsPath(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
    if (folder.empty()) return GetCurrentDirectory();
    return IncludeTrailingBackslash(folder);
}

std::string NativeNameToAnsi(std::string_view nativeName) {
    std::string name = Utf8ToAnsi(nativeName);
    std::replace(name.begin(), name.end(), '\\', '?');
    return name;
}

bool IsExactNativeName(std::string_view nativeName) {
    bool ascii = true;
    for (const char ch : nativeName) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') return false;
        ascii = ascii && c < 0x80;
    }
    if (ascii) return ValidName(nativeName);
    const std::string name = Utf8ToAnsi(nativeName);
    return ValidName(name) && AnsiToUtf8(name) == nativeName;
}

std::string NativeNameComponent(std::string_view nativeName) {
    // A name of plain ASCII is its own Windows-1252 form.
    const bool ascii = std::all_of(nativeName.begin(), nativeName.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\\'; });
    if (ascii ? ValidName(nativeName) : IsExactNativeName(nativeName))
        return ascii ? std::string(nativeName) : Utf8ToAnsi(nativeName);
    static const char* const digits = "0123456789abcdef";
    std::string out(1, kNameEscape);
    for (const char ch : nativeName) {
        const auto c = static_cast<unsigned char>(ch);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    out += kNameEscape;
    return out;
}

std::string CaseTwinOf(std::string_view path) {
    TExactNames exactNames;
    TNativePath resolved;
    if (!ResolveWindowsPath(path, resolved) || resolved.Exists) return {};
    return NativeNameToAnsi(resolved.Twin);
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && AnsiUpperChar(static_cast<unsigned char>(a[i])) !=
                                AnsiUpperChar(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string IncludeTrailingBackslash(std::string_view path) {
    std::string out(path);
    if (!out.empty() && out.back() != '\\') out += '\\';
    return out;
}

std::string SlashesToBackslashes(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

}  // namespace platform
