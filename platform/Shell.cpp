/*
 * Starts programs for files, addresses and web pages, and decides beforehand whether the desktop
 * knows a program for a file. A launch resolves the Windows path, picks a program from the verb,
 * the file's first bytes and its MIME type, then goes through StartProgram, which spawns the child
 * and hands it to Watch. Watch's thread and the launching, waiting and querying calls share one
 * Launched record per child, guarded by that record's own mutex. The handle table and the
 * late-failure handler have separate global mutexes. The MIME and association files are read anew
 * on each query, so nothing here has to be refreshed when they change.
 */
#include "platform/Shell.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/XdgDirs.h"

extern char** environ;

namespace platform {
namespace {

// ---- started processes ---------------------------------------------------------------------

struct Launched {
    // Guards done and exitCode, which the reaper thread writes while other threads may be reading
    // or waiting.
    std::mutex mutex;
    std::condition_variable ended;
    // The condition that waiters test. A child that ended before the wait began is still noticed,
    // although its notification has long passed.
    bool done = false;
    uint32_t exitCode = STILL_ACTIVE;
};

// Guards both the table and the counter below. It is held only for lookups and changes of the
// table, not while waiting for a child.
std::mutex gTableMutex;
std::map<HPROCESS, std::shared_ptr<Launched>> gProcesses;
// Counting starts at 1 because 0 means no process. Numbers only go up, so a closed handle is not
// soon given to another process.
HPROCESS gNextProcess = 1;

// A reaper thread per child collects its status, so that no child is left a zombie and a later
// wait (if any) finds the result.
std::shared_ptr<Launched> Watch(pid_t pid) {
    // The thread and the caller each own the record. It therefore outlives a closed handle, and
    // the detached thread can still write to it.
    auto state = std::make_shared<Launched>();
    std::thread([pid, state] {
        int status = 0;
        // A signal delivered to this thread can interrupt waitpid before the child ends; the call
        // is then simply repeated.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        std::lock_guard lock(state->mutex);
        state->done = true;
        // An exit with 3 is stored as 3, an end by signal 9 as 0xC0000009. Exit statuses stop at
        // 255, so no real result can be mistaken for STILL_ACTIVE (259).
        state->exitCode = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status))
                                            : 0xC0000000u | static_cast<uint32_t>(WTERMSIG(status));
        state->ended.notify_all();
    }).detach();
    return state;
}

// Returns shared ownership, so a caller may go on waiting on the record after the table lock is
// released, even if another thread closes the handle meanwhile.
std::shared_ptr<Launched> FindProcess(HPROCESS h) {
    std::lock_guard lock(gTableMutex);
    auto it = gProcesses.find(h);
    return it == gProcesses.end() ? nullptr : it->second;
}

// ---- programs on PATH ----------------------------------------------------------------------

std::string FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t i = 0;
    // The bound includes dirs.size() so that an empty last entry is visited too: for "/bin:" the
    // second round has i = j = 5 and tries "./program".
    while (i <= dirs.size()) {
        size_t j = dirs.find(':', i);
        if (j == std::string::npos) j = dirs.size();
        // An empty entry of PATH is the current folder.
        std::string candidate = (j > i ? dirs.substr(i, j - i) : std::string(".")) + "/" + program;
        struct stat st {};
        // Folders usually carry the execute bit as well, so X_OK alone would accept a folder that
        // has the program's name.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        i = j + 1;
    }
    return {};
}

// Splits a parameter line at blanks; double quotes group blanks into one argument.
std::vector<std::string> SplitParameters(std::string_view line) {
    std::vector<std::string> args;
    std::string cur;
    // Remembers that an argument has begun even if it has no characters, so that "" yields an
    // empty argument while a run of blanks yields none.
    bool quoted = false, any = false;
    for (char c : line) {
        // Quotes are dropped and may open in the middle of a word: a"b c"d becomes the one
        // argument ab cd. An unclosed quote runs to the end of the line.
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any) args.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any) args.push_back(cur);
    return args;
}

// Starts a program without waiting for it; its standard input is /dev/null.
bool Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
           pid_t* pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The folder is changed in the child alone; the current folder of this process, which all its
    // threads share, stays as it was.
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv;
    // Owns the strings that argv points into. It must be complete before the pointers are taken,
    // since a later insertion could move the strings.
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn returns the error number instead of setting errno, so rc itself is examined
    // below.
    int rc = ::posix_spawn(pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        SetLastError(rc == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

// ---- file types and associations -----------------------------------------------------------

std::vector<std::string> DataFolders() {
    // The user's folder is in front and the system's follow in the listed order. FileMimeType
    // relies on this: between equally good patterns the earlier folder wins.
    std::vector<std::string> out{UserHomeFolder() + "/.local/share"};
    // A relative path is ignored, as the XDG rules demand, and the default in out[0] then stays.
    // The same test drops relative entries of the list below.
    if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home == '/') out[0] = home;
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    size_t i = 0;
    while (i <= list.size()) {
        size_t j = list.find(':', i);
        if (j == std::string::npos) j = list.size();
        if (j > i && list[i] == '/') out.push_back(list.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// Built like DataFolders, for the folders that hold the user's and the system's mimeapps.list.
std::vector<std::string> ConfigFolders() {
    std::vector<std::string> out{UserHomeFolder() + "/.config"};
    if (const char* home = std::getenv("XDG_CONFIG_HOME"); home && *home == '/') out[0] = home;
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string list = dirs && *dirs ? dirs : "/etc/xdg";
    size_t i = 0;
    while (i <= list.size()) {
        size_t j = list.find(':', i);
        if (j == std::string::npos) j = list.size();
        if (j > i && list[i] == '/') out.push_back(list.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// Changes only the bytes A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
std::string LowerAscii(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// Matches a file name against a glob of the MIME database ("*.txt", "README*", "[Mm]akefile").
bool GlobMatch(std::string_view glob, std::string_view name) {
    // starG and starN remember the last star and where its text began. On a mismatch the star
    // swallows one more character and matching resumes behind it. With "*.txt" and "a.b.txt", the
    // first dot matches but "b" is not "t", so the star grows to "a.b" and the rest fits. Only the
    // latest star is retried, which keeps the work bounded without recursion.
    size_t g = 0, n = 0, starG = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (g < glob.size() && glob[g] == '*') {
            starG = g++;
            starN = n;
        } else if (g < glob.size() && glob[g] == '[') {
            // A bracket set stands for one character of the name. Without its closing bracket the
            // whole pattern fails.
            size_t close = glob.find(']', g + 1);
            if (close == std::string_view::npos) return false;
            bool match = false;
            for (size_t k = g + 1; k < close; ++k) match = match || glob[k] == name[n];
            if (match) {
                g = close + 1;
                ++n;
            } else if (starG != std::string_view::npos) {
                g = starG + 1;
                n = ++starN;
            } else {
                return false;
            }
        } else if (g < glob.size() && (glob[g] == '?' || glob[g] == name[n])) {
            ++g;
            ++n;
        } else if (starG != std::string_view::npos) {
            g = starG + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (g < glob.size() && glob[g] == '*') ++g;
    // The name is used up here. The pattern matches only if nothing but stars was left of it, so
    // "a*" fits "a" but "ab" does not.
    return g == glob.size();
}

// Judges by the first 512 bytes at most. Bytes from 0x80 up are accepted, so text in any 8-bit
// code page or UTF-8 passes. An empty or unreadable file gives n = 0 and counts as text.
bool LooksLikeText(const std::string& nativePath) {
    std::ifstream f(nativePath, std::ios::binary);
    char buf[512];
    f.read(buf, sizeof buf);
    std::streamsize n = f.gcount();
    for (std::streamsize i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(buf[i]);
        if (c == 0 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1A))
            return false;
    }
    return true;
}

// Types a type counts as, most specific first: itself, its declared parents, text/plain for
// text/*, application/octet-stream for everything that is not a folder.
std::vector<std::string> TypeAndParents(const std::string& type) {
    // Serves as both result and work list: parents found for one entry are appended and later
    // looked up themselves.
    std::vector<std::string> out{type};
    std::multimap<std::string, std::string> parents;
    for (auto& base : DataFolders()) {
        std::ifstream f(base + "/mime/subclasses");
        std::string child, parent;
        while (f >> child >> parent) parents.emplace(child, parent);
    }
    // Goes by index because push_back may move the elements. The search for duplicates ends cycles
    // in the declarations, and at most 32 types are looked up.
    for (size_t i = 0; i < out.size() && i < 32; ++i) {
        auto [b, e] = parents.equal_range(out[i]);
        for (auto it = b; it != e; ++it)
            if (std::find(out.begin(), out.end(), it->second) == out.end()) out.push_back(it->second);
    }
    // The implied types come after the declared parents, so a handler for a closer type is asked
    // for first.
    if (type.starts_with("text/") && std::find(out.begin(), out.end(), "text/plain") == out.end())
        out.push_back("text/plain");
    if (!type.starts_with("inode/") &&
        std::find(out.begin(), out.end(), "application/octet-stream") == out.end())
        out.push_back("application/octet-stream");
    return out;
}

// The value of "key=" lines inside one [group] of a desktop-style file, split at ";".
bool ListsType(const std::string& file, const std::vector<std::string>& groups, const std::string& key,
               const std::string& type) {
    // A file that does not exist gives no lines and so the answer false; callers need not check
    // for it.
    std::ifstream f(file);
    std::string line;
    bool inGroup = false;
    while (std::getline(f, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("[")) {
            // The header is compared as a whole line, so groups must be passed with their
            // brackets, as in "[MIME Cache]".
            inGroup = std::find(groups.begin(), groups.end(), line) != groups.end();
            continue;
        }
        if (!inGroup) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        while (!k.empty() && k.back() == ' ') k.pop_back();
        // With a key, the type is sought among that key's values. With an empty key, the type is
        // itself the key, as in "text/html=firefox.desktop;", and any value other than blanks and
        // semicolons counts.
        if (!key.empty()) {
            if (k != key) continue;
            size_t i = 0;
            while (i <= v.size()) {
                size_t j = v.find(';', i);
                if (j == std::string::npos) j = v.size();
                if (v.compare(i, j - i, type) == 0) return true;
                i = j + 1;
            }
        } else if (k == type && v.find_first_not_of("; ") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Reads on to the end of the file even after the type is found, because "Hidden=true" may come
// later and cancels the entry. Lines of other groups, such as those for extra actions, are
// skipped.
bool DesktopEntryHandles(const std::string& file, const std::string& type) {
    std::ifstream f(file);
    std::string line;
    bool inEntry = false, hidden = false, listed = false;
    while (std::getline(f, line)) {
        if (line.starts_with("[")) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        if (line == "Hidden=true") hidden = true;
        if (line.starts_with("MimeType=")) {
            std::string v = line.substr(9);
            size_t i = 0;
            while (i <= v.size()) {
                size_t j = v.find(';', i);
                if (j == std::string::npos) j = v.size();
                if (v.compare(i, j - i, type) == 0) listed = true;
                i = j + 1;
            }
        }
    }
    return listed && !hidden;
}

// Depth starts at 0 and folders are entered while it is below 3, so three levels of subfolders are
// searched. As stat follows symbolic links, this limit also ends a loop of links.
bool AnyDesktopEntryHandles(const std::string& folder, const std::string& type, int depth) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string full = folder + "/" + name;
        struct stat st {};
        if (::stat(full.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode) && depth < 3)
            found = AnyDesktopEntryHandles(full, type, depth + 1);
        else if (S_ISREG(st.st_mode) && name.size() > 8 && name.ends_with(".desktop"))
            found = DesktopEntryHandles(full, type);
        // Leaves the loop rather than returning, so that the folder handle is closed on this path
        // too.
        if (found) break;
    }
    ::closedir(d);
    return found;
}

// Asks the association lists and the cache of a folder before scanning its application entries,
// since the scan has to open many files.
bool IsKnownHandler(const std::string& type) {
    const std::vector<std::string> assoc{"[Default Applications]", "[Added Associations]"};
    for (auto& c : ConfigFolders())
        if (ListsType(c + "/mimeapps.list", assoc, "", type)) return true;
    for (auto& d : DataFolders()) {
        std::string apps = d + "/applications";
        if (ListsType(apps + "/mimeapps.list", assoc, "", type)) return true;
        if (ListsType(apps + "/mimeinfo.cache", {"[MIME Cache]"}, "", type)) return true;
        if (AnyDesktopEntryHandles(apps, type, 0)) return true;
    }
    return false;
}

// A program is an executable file that starts as one: a script ("#!") or an ELF image. The
// execute bit alone says little: FAT and NTFS mounts often give it to every file.
bool IsProgram(const std::string& nativePath, const struct stat& st) {
    // Takes the caller's stat result; a zeroed one, left by a failed stat, is no regular file and
    // gives false.
    if (!S_ISREG(st.st_mode) || ::access(nativePath.c_str(), X_OK) != 0) return false;
    std::ifstream f(nativePath, std::ios::binary);
    char magic[4] = {};
    f.read(magic, sizeof magic);
    return (f.gcount() >= 2 && magic[0] == '#' && magic[1] == '!') ||
           (f.gcount() == 4 && std::string_view(magic, 4) ==
                                   "\x7F"
                                   "ELF");
}

}  // namespace

// Only a folder is recognised by stat; otherwise the name decides, and the content is read only
// when no pattern fits. A path that does not exist can therefore still get a type from its name.
std::string FileMimeType(const std::string& nativePath) {
    struct stat st {};
    if (::stat(nativePath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "inode/directory";
    std::string name = nativePath.substr(nativePath.rfind('/') + 1);
    std::string lower = LowerAscii(name);
    // globs2 lines are "weight:type:glob[:flags]"; a case-sensitive match beats the others, then
    // the heaviest, then the longest glob wins.
    bool bestCase = false;
    // Below any weight of 0 or more, so that the first fitting pattern is taken even at weight 0.
    int bestWeight = -1;
    size_t bestLength = 0;
    std::string best;
    for (auto& base : DataFolders()) {
        std::ifstream f(base + "/mime/globs2");
        std::string line;
        while (std::getline(f, line)) {
            if (line.empty() || line[0] == '#') continue;
            // For "50:text/plain:*.txt", a is 2 and b is 13: the type is the 10 characters from 3,
            // the glob starts at 14, and c finds no flags.
            size_t a = line.find(':'), b = line.find(':', a + 1);
            if (a == std::string::npos || b == std::string::npos) continue;
            size_t c = line.find(':', b + 1);
            std::string glob = line.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
            bool caseSensitive = c != std::string::npos && line.find("cs", c) != std::string::npos;
            int weight = std::atoi(line.substr(0, a).c_str());
            if (!(caseSensitive ? GlobMatch(glob, name) : GlobMatch(LowerAscii(glob), lower))) continue;
            size_t length = glob.size();
            // The tuple is compared from left to right: at equal weight "*.tar.gz" (8) beats
            // "*.gz" (4). The strict comparison keeps the earlier line on a full tie.
            if (std::tie(caseSensitive, weight, length) > std::tie(bestCase, bestWeight, bestLength)) {
                bestCase = caseSensitive;
                bestWeight = weight;
                bestLength = length;
                best = line.substr(a + 1, b - a - 1);
            }
        }
    }
    if (!best.empty()) return best;
    return LooksLikeText(nativePath) ? "text/plain" : "application/octet-stream";
}

// Through the parents, a program for text/plain is enough for any text type, and one for
// application/octet-stream is enough for any type outside inode/.
bool HasAssociatedProgram(const std::string& mimeType) {
    for (auto& t : TypeAndParents(mimeType))
        if (IsKnownHandler(t)) return true;
    return false;
}

namespace {

bool IsUrl(std::string_view text) {
    // scheme ":" with a scheme of two or more characters, so that "D:\X" stays a path.
    size_t colon = text.find(':');
    // In "mailto:x" the colon is at 6, in "D:\X" at 1. What follows the colon is not examined.
    if (colon == std::string_view::npos || colon < 2) return false;
    auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!alpha(text[0])) return false;
    for (size_t i = 1; i < colon; ++i) {
        char c = text[i];
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// How long a launch waits for the desktop's opener to give up: an opener that finds no program
// for the file (or cannot start the one it found) ends at once with an error, while one that
// started the program ends with success or keeps running beside it.
constexpr auto kOpenerVerdict = std::chrono::milliseconds(1500);

// Starts the program and, when asked for, hands back a handle of the started process. The
// desktop's opener (Opener) is given a moment to fail: its failure is the launch's, with
// ERROR_NO_ASSOCIATION.
enum class TLaunchKind { Program, Opener, Browser };

// Guards gLateFailure, which late-failure threads read while another thread may be setting it.
std::mutex gLateMutex;
LateOpenFailure gLateFailure = nullptr;

// A false result after the spawn hands out no handle, because the table entry is made only after
// the verdict. A plain program is not waited for, so its own exit code never fails the launch.
bool StartProgram(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                  SHELLEXECUTEINFO* info, TLaunchKind kind = TLaunchKind::Program,
                  const std::string& file = {}) {
    pid_t pid = 0;
    if (!Spawn(program, args, folder, &pid)) return false;
    auto state = Watch(pid);
    if (kind != TLaunchKind::Program) {
        std::unique_lock lock(state->mutex);
        // The wait releases the record's mutex, so the reaper can store the result. It returns as
        // soon as the child ends, not after the full time.
        if (state->ended.wait_for(lock, kOpenerVerdict, [&] { return state->done; })) {
            if (state->exitCode != 0) return FailWith(ERROR_NO_ASSOCIATION);
        } else {
            // An opener still searching: its failure, if it comes, is told through the handler.
            std::thread([state, file, page = kind == TLaunchKind::Browser] {
                std::unique_lock wait(state->mutex);
                state->ended.wait(wait, [&] { return state->done; });
                const uint32_t code = state->exitCode;
                // Released before the handler runs, so the handler may take its time or call back
                // into this module without blocking on this record.
                wait.unlock();
                LateOpenFailure handler;
                {
                    std::lock_guard guard(gLateMutex);
                    // Read when the opener ends, not at the launch, so a handler set or removed in
                    // between is respected.
                    handler = gLateFailure;
                }
                // Only an opener's own error is a failure to open: one killed by a signal
                // (0xC0000000 | signal) was ended by the user with the program it ran.
                if (handler && code != 0 && code < 0x100) handler(file, page);
            }).detach();
        }
    }
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS) {
        std::lock_guard lock(gTableMutex);
        // Each handle returned keeps its record in the table until CloseProcessHandle removes it.
        info->hProcess = gNextProcess++;
        gProcesses[info->hProcess] = std::move(state);
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

}  // namespace

bool ShellExecuteEx(SHELLEXECUTEINFO* info) {
    if (!info) return FailWith(ERROR_INVALID_PARAMETER);
    // Cleared first, so that a failed launch or one without SEE_MASK_NOCLOSEPROCESS does not leave
    // the handle of an earlier call in a reused structure.
    info->hProcess = 0;
    if (info->lpFile.empty()) return FailWith(ERROR_FILE_NOT_FOUND);
    std::string verb = LowerAscii(info->lpVerb.empty() ? std::string("open") : info->lpVerb);
    // Must come before the path is resolved, since an address names no existing file.
    if (IsUrl(info->lpFile)) {
        // A web or mail address goes to the desktop's opener as it stands.
        if (verb != "open") return FailWith(ERROR_NO_ASSOCIATION);
        std::string opener = FindOnPath("xdg-open");
        if (opener.empty()) return FailWith(ERROR_NO_ASSOCIATION);
        return StartProgram(opener, {AnsiToUtf8(info->lpFile)}, {}, info, TLaunchKind::Opener, info->lpFile);
    }
    std::string native;
    if (!ResolveExistingPath(info->lpFile, native)) return false;
    std::string folder;
    if (!info->lpDirectory.empty() && !ResolveExistingPath(info->lpDirectory, folder))
        return FailWith(ERROR_PATH_NOT_FOUND);
    // Zeroed so that a file that vanishes after being resolved is taken for neither a folder nor a
    // program.
    struct stat st {};
    ::stat(native.c_str(), &st);
    bool isFolder = S_ISDIR(st.st_mode);

    std::string program;
    std::vector<std::string> args;
    if (verb == "print") {
        program = isFolder ? std::string() : FindOnPath("lp");
        if (program.empty()) return FailWith(ERROR_NO_ASSOCIATION);
        // "--" ends lp's options, so a file name is not read as one.
        args = {"--", native};
    } else if (verb == "open" || verb == "explore") {
        // Only "open" runs an executable file; "explore" passes the same file on to the
        // association check. lpParameters are used only here.
        if (verb == "open" && IsProgram(native, st)) {
            program = native;  // a program starts itself
            args = SplitParameters(info->lpParameters);
        } else {
            // Asked before the opener starts, so an unknown type fails at once, without the wait.
            // Folders skip the question.
            if (!isFolder && !HasAssociatedProgram(FileMimeType(native)))
                return FailWith(ERROR_NO_ASSOCIATION);
            program = FindOnPath("xdg-open");
            if (program.empty()) return FailWith(ERROR_NO_ASSOCIATION);
            args = {native};
            return StartProgram(program, args, folder, info, TLaunchKind::Opener, info->lpFile);
        }
    } else {
        return FailWith(ERROR_NO_ASSOCIATION);
    }

    return StartProgram(program, args, folder, info);
}

bool OpenInBrowser(const std::string& windowsPath) {
    std::string native;
    if (!ResolveExistingPath(windowsPath, native)) return false;
    // fMask stays 0, so no handle is entered in the table and there is none to close.
    SHELLEXECUTEINFO info;
    // $BROWSER names the user's choice (a list separated by colons), then the usual names of the
    // system's browser.
    std::vector<std::string> names;
    if (const char* chosen = std::getenv("BROWSER"); chosen && *chosen) {
        std::string list = chosen;
        for (size_t i = 0; i <= list.size();) {
            size_t j = list.find(':', i);
            if (j == std::string::npos) j = list.size();
            // Empty entries are skipped, so "a::b" gives two names.
            if (j > i) names.push_back(list.substr(i, j - i));
            i = j + 1;
        }
    }
    for (const char* name : {"x-www-browser", "firefox", "firefox-esr", "chromium", "chromium-browser",
                             "google-chrome", "epiphany", "konqueror", "falkon", "midori"})
        names.emplace_back(name);
    for (const std::string& name : names) {
        // An entry with a slash is taken as a path, and a bare name is sought on PATH. The check
        // for X_OK below matters for the former, as FindOnPath has already made it for the latter.
        std::string program = name.find('/') != std::string::npos ? name : FindOnPath(name);
        // The first executable program settles the matter: if it then fails, that is the result
        // and no further name is tried.
        if (!program.empty() && ::access(program.c_str(), X_OK) == 0)
            return StartProgram(program, {native}, {}, &info, TLaunchKind::Browser, windowsPath);
    }
    // A desktop that itself knows a program for web pages (not merely one for plain text).
    std::string opener = FindOnPath("xdg-open");
    // Uses IsKnownHandler rather than HasAssociatedProgram, which would also accept an editor for
    // text/plain as a parent type.
    if (opener.empty() || !IsKnownHandler("text/html")) return FailWith(ERROR_NO_ASSOCIATION);
    return StartProgram(opener, {native}, {}, &info, TLaunchKind::Browser, windowsPath);
}

void SetLateOpenFailureHandler(LateOpenFailure handler) {
    std::lock_guard lock(gLateMutex);
    gLateFailure = handler;
}

intptr_t ShellExecute(std::string_view verb, std::string_view file, std::string_view parameters,
                      std::string_view directory, int32_t showCommand) {
    SHELLEXECUTEINFO info;
    info.lpVerb = verb;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.lpDirectory = directory;
    info.nShow = showCommand;
    // Any value above 32 means success; 42 carries no further meaning and is no handle.
    if (ShellExecuteEx(&info)) return 42;
    uint32_t e = GetLastError();
    // 1155 has to be translated, because as a number above 32 it would read as success. Errors
    // such as 2, 3 and 5 are returned as they are.
    if (e == ERROR_NO_ASSOCIATION) return SE_ERR_NOASSOC;
    return e == 0 ? 0 : static_cast<intptr_t>(e);
}

uint32_t WaitForProcess(HPROCESS process, uint32_t milliseconds) {
    auto state = FindProcess(process);
    if (!state) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    std::unique_lock lock(state->mutex);
    // INFINITE needs its own branch: taken as a number of milliseconds, it would run out after
    // some 49.7 days. A time of 0 merely asks whether the process has ended.
    if (milliseconds == INFINITE) {
        state->ended.wait(lock, [&] { return state->done; });
        return WAIT_OBJECT_0;
    }
    return state->ended.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return state->done; })
               ? WAIT_OBJECT_0
               : WAIT_TIMEOUT;
}

bool GetExitCodeProcess(HPROCESS process, uint32_t* exitCode) {
    auto state = FindProcess(process);
    if (!state) return FailWith(ERROR_INVALID_HANDLE);
    std::lock_guard lock(state->mutex);
    *exitCode = state->done ? state->exitCode : STILL_ACTIVE;
    return true;
}

// Forgets the handle without ending the process, whose reaper thread still collects it. Closing
// the same handle twice fails the second time.
bool CloseProcessHandle(HPROCESS process) {
    std::lock_guard lock(gTableMutex);
    if (!gProcesses.erase(process)) return FailWith(ERROR_INVALID_HANDLE);
    return true;
}

std::vector<std::string> SystemAboutLines(const std::string& OsRelease) {
    std::vector<std::string> lines;
    std::ifstream f;
    for (const char* name : {"/etc/os-release", "/usr/lib/os-release"}) {
        f.open(OsRelease.empty() ? name : OsRelease.c_str());
        // The second system file is tried only if the first cannot be opened. A file named by the
        // caller gets one attempt and no substitute.
        if (f.is_open() || !OsRelease.empty()) break;
    }
    std::string line, pretty;
    while (std::getline(f, line)) {
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        std::string value = line.substr(12);
        // Shell-style quoting: one pair of quotes around the value, backslash escapes inside.
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
            std::string unquoted;
            for (size_t i = 1; i + 1 < value.size(); ++i) {
                // Drops the backslash and keeps the next character, so "a\"b" in quotes becomes
                // a"b. The bound stops a backslash right before the closing quote from pulling
                // that quote into the value.
                if (value[i] == '\\' && i + 2 < value.size()) ++i;
                unquoted += value[i];
            }
            value = unquoted;
        }
        // The loop reads on, so the last PRETTY_NAME line wins, as it would if a shell read the
        // file.
        pretty = value;
    }
    if (!pretty.empty()) lines.push_back(Utf8ToAnsi(pretty));
    struct utsname u {};
    if (::uname(&u) == 0 && u.release[0]) lines.push_back(Utf8ToAnsi(u.release));
    std::string computer = GetComputerName();
    if (!computer.empty()) lines.push_back(computer);
    return lines;
}

}  // namespace platform
