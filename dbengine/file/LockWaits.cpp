#include "dbengine/file/LockWaits.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "dbengine/file/FileList.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace dbengine {

namespace {

struct THeldPlace {
    TLockPlace Place;
    int32_t Count;
};

thread_local std::vector<THeldPlace> HeldPlaces;

std::mutex SettingsMutex;
std::string FolderSet;
TReadersWaitHook ReadersWaitHook;  // all three under SettingsMutex
TLockWaitHook LockWaitHook;

// The calling thread's waits: how deep, and whether the hook was asked about the outermost one or
// a part of it (and what it was last told).
thread_local int ShownWaitDepth = 0;
thread_local bool ShownWaitAsked = false;
thread_local TLockWaitEvent ShownWaitLast;

std::string WithDelimiter(std::string folder) {
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    return folder;
}

void PutPlace(std::ostringstream& out, const char* what, const TLockPlace& p) {
    out << what << ' ' << p.Device << ' ' << p.Inode << ' ' << p.Offset << '\n';
}

bool ReadPlace(std::istringstream& in, TLockPlace& p) {
    return static_cast<bool>(in >> p.Device >> p.Inode >> p.Offset);
}

bool ParseNote(const std::string& text, TLockWaitNote& note) {
    std::istringstream lines(text);
    std::string line;
    bool waits = false;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string what;
        in >> what;
        if (what == "waiter") {
            in >> note.Waiter;
        } else if (what == "began") {
            in >> note.Began;
        } else if (what == "waits") {
            waits = ReadPlace(in, note.Waits);
        } else if (what == "for") {
            std::string whom;
            in >> whom;
            note.ForReaders = whom == "readers";
        } else if (what == "holds") {
            TLockPlace p;
            if (ReadPlace(in, p)) note.Holds.push_back(p);
        }
    }
    return waits && !note.Waiter.empty();
}

// The note of a waiter that still waits; a note nobody keeps is removed (its waiter died).
bool ReadLiveNote(const std::string& name, TLockWaitNote& note) {
    const platform::HANDLE h = platform::CreateFile(
        name, platform::GENERIC_READ,
        platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE | platform::FILE_SHARE_DELETE,
        platform::OPEN_EXISTING, platform::FILE_FLAG_OPEN_REPARSE_POINT);
    // One that cannot be read (another user's, kept from others) counts for nothing; a link or a
    // pipe under a note's name is never followed.
    if (h == platform::INVALID_HANDLE_VALUE) return false;
    if (platform::LockFile(h, 0, 1)) {
        // Nobody keeps it: a waiter that died, or one still writing its note (which keeps the
        // name open, so the delete is refused).
        platform::UnlockFile(h, 0, 1);
        platform::CloseHandle(h);
        platform::DeleteFile(name);
        return false;
    }
    std::string text;
    char buffer[512];
    uint32_t got = 0;
    while (text.size() < 64 * 1024 && platform::ReadFile(h, buffer, sizeof buffer, &got) && got > 0)
        text.append(buffer, got);
    platform::CloseHandle(h);
    return ParseNote(text, note);
}

uint64_t NowNanoseconds() {
    // The machine's monotonic clock: the same for every process, so the beginnings compare.
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

bool Holds(const TLockWaitNote& note, const TLockPlace& place) {
    return std::find(note.Holds.begin(), note.Holds.end(), place) != note.Holds.end();
}

bool LaterThan(const TLockWaitNote& a, const TLockWaitNote& b) {
    return a.Began != b.Began ? a.Began > b.Began : a.Waiter > b.Waiter;
}

// Depth first from `node` along "waits for a byte the next one holds"; true with `path` holding
// the ring when the walk comes back to `self`.
bool FindRing(const std::vector<TLockWaitNote>& notes, size_t self, size_t node, std::vector<bool>& seen,
              std::vector<size_t>& path) {
    path.push_back(node);
    for (size_t next = 0; next < notes.size(); ++next) {
        if (next == node || !Holds(notes[next], notes[node].Waits)) continue;
        if (next == self) return true;
        if (seen[next]) continue;
        seen[next] = true;
        if (FindRing(notes, self, next, seen, path)) return true;
    }
    path.pop_back();
    return false;
}

}  // namespace

bool LockPlaceOf(TAbstractFile* file, int64_t offset, TLockPlace& place) {
    auto* physical = dynamic_cast<TPhysicalFile*>(file);
    if (physical == nullptr || !physical->Identified) return false;
    place = {physical->Device, physical->Inode, offset};
    return true;
}

void NoteLockHeld(const TLockPlace& place) {
    for (THeldPlace& held : HeldPlaces)
        if (held.Place == place) {
            ++held.Count;
            return;
        }
    HeldPlaces.push_back({place, 1});
}

void NoteLockReleased(const TLockPlace& place) {
    for (size_t i = 0; i < HeldPlaces.size(); ++i)
        if (HeldPlaces[i].Place == place) {
            if (--HeldPlaces[i].Count <= 0)
                HeldPlaces.erase(HeldPlaces.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

void NoteFileLocksGone(uint64_t device, uint64_t inode) {
    std::erase_if(HeldPlaces, [&](const THeldPlace& held) {
        return held.Place.Device == device && held.Place.Inode == inode;
    });
}

std::string LockWaitFolder() {
    std::lock_guard<std::mutex> guard(SettingsMutex);
    if (!FolderSet.empty()) return FolderSet;
    return WithDelimiter(platform::GetTempPath()) + "engine-lock-waits\\";
}

void SetLockWaitFolder(const std::string& folder) {
    std::lock_guard<std::mutex> guard(SettingsMutex);
    FolderSet = folder.empty() ? std::string() : WithDelimiter(folder);
}

void SetReadersWaitHook(TReadersWaitHook hook) {
    std::lock_guard<std::mutex> guard(SettingsMutex);
    ReadersWaitHook = std::move(hook);
}

bool ReadersWaitGoesOn(const std::string& indexFile, int32_t tries, int32_t maxTries) {
    TReadersWaitHook hook;
    {
        std::lock_guard<std::mutex> guard(SettingsMutex);
        hook = ReadersWaitHook;
    }
    if (!hook) return tries < maxTries;
    if (tries % TLockWait::CheckEveryTries != 0) return true;
    return hook(indexFile, tries, false);
}

void ReadersWaitEnded(const std::string& indexFile, int32_t tries) {
    if (tries < TLockWait::CheckEveryTries) return;  // the hook was never asked
    TReadersWaitHook hook;
    {
        std::lock_guard<std::mutex> guard(SettingsMutex);
        hook = ReadersWaitHook;
    }
    if (hook) hook(indexFile, tries, true);
}

void SetLockWaitHook(TLockWaitHook hook) {
    std::lock_guard<std::mutex> guard(SettingsMutex);
    LockWaitHook = std::move(hook);
}

namespace {

TLockWaitHook CurrentLockWaitHook() {
    std::lock_guard<std::mutex> guard(SettingsMutex);
    return LockWaitHook;
}

}  // namespace

TShownLockWait::TShownLockWait(std::string file, TLockWaitCause cause) : File(std::move(file)), Cause(cause) {
    Began = LockWaitClockMs();
    Outermost = ShownWaitDepth++ == 0;
    if (Outermost) ShownWaitAsked = false;
}

TShownLockWait::~TShownLockWait() {
    --ShownWaitDepth;
    // A part that was never asked about has nothing to end; the outermost wait ends every part
    // asked about within it.
    if (!(Outermost ? ShownWaitAsked : Asked)) return;
    if (Outermost) ShownWaitAsked = false;
    const TLockWaitHook hook = CurrentLockWaitHook();
    if (!hook) return;
    TLockWaitEvent ended = ShownWaitLast;
    if (Asked) {
        ended.File = File;
        ended.Cause = Cause;
    }
    ended.WaitedMs = LockWaitClockMs() - Began;
    ended.Ended = true;
    ended.Last = Outermost;
    try {
        hook(ended);
    } catch (...) {
        // (a destructor: what the hook failed at is not this wait's error)
    }
}

bool TShownLockWait::GoesOn(bool triesLeft) {
    if (Stopped) return false;
    const TLockWaitHook hook = CurrentLockWaitHook();
    if (!hook) return triesLeft;
    TLockWaitEvent event;
    event.File = File;
    event.Cause = Cause;
    event.WaitedMs = LockWaitClockMs() - Began;
    ShownWaitAsked = Asked = true;
    ShownWaitLast = event;
    switch (hook(event)) {
        case TLockWaitAnswer::AsEngine:
            return triesLeft;
        case TLockWaitAnswer::GoOn:
            return true;
        case TLockWaitAnswer::GiveUp:
            break;
    }
    Stopped = true;
    return false;
}

TLockWait::~TLockWait() {
    if (Handle == platform::INVALID_HANDLE_VALUE) return;
    platform::UnlockFile(Handle, 0, 1);
    platform::CloseHandle(Handle);
    platform::DeleteFile(NoteName);
}

bool TLockWait::WriteNote() {
    const std::string folder = LockWaitFolder();
    // Shared by every user of the machine, each note kept from the others' changes.
    if (!platform::CreateSharedFolder(folder.substr(0, folder.size() - 1))) return false;
    const std::string waiter = std::to_string(platform::GetCurrentProcessId()) + "-" +
                               std::to_string(platform::GetCurrentThreadId());
    NoteName = folder + waiter + ".wait";
    Began = NowNanoseconds();
    std::ostringstream out;
    out << "waiter " << waiter << "\nbegan " << Began << '\n';
    PutPlace(out, "waits", Place);
    if (ForReaders) out << "for readers\n";
    for (const THeldPlace& held : HeldPlaces) PutPlace(out, "holds", held.Place);
    const std::string text = out.str();
    // Made new, never through a name someone else put there: a note left under this name by a
    // process of this user that died goes first; another user's file or link stays, and no note is
    // written.
    const auto create = [this] {
        return platform::CreateFile(NoteName, platform::GENERIC_READ | platform::GENERIC_WRITE,
                                    platform::FILE_SHARE_READ, platform::CREATE_NEW,
                                    platform::FILE_FLAG_OPEN_REPARSE_POINT);
    };
    platform::HANDLE h = create();
    // (a link under the name is refused as no file)
    if (h == platform::INVALID_HANDLE_VALUE &&
        (platform::GetLastError() == platform::ERROR_FILE_EXISTS ||
         platform::GetLastError() == platform::ERROR_ACCESS_DENIED) &&
        platform::DeleteFile(NoteName))
        h = create();
    if (h == platform::INVALID_HANDLE_VALUE) return false;
    uint32_t written = 0;
    // Written in full before its lock is taken: a note that is kept is whole.
    if (!platform::WriteFile(h, text.data(), static_cast<uint32_t>(text.size()), &written) ||
        written != text.size() || !platform::LockFile(h, 0, 1)) {
        platform::CloseHandle(h);
        platform::DeleteFile(NoteName);
        return false;
    }
    Handle = h;
    return true;
}

bool TLockWait::GiveUp(int32_t tries) {
    if (NoteFailed || tries < NoteAfterTries) return false;
    if (Handle == platform::INVALID_HANDLE_VALUE) {
        // A thread that holds nothing cannot close a ring; where no note can be written the wait
        // goes on as before, to the end of its tries.
        if (HeldPlaces.empty() || !WriteNote()) {
            NoteFailed = true;
            return false;
        }
        return false;
    }
    if ((tries - NoteAfterTries) % CheckEveryTries != 0) return false;
    const std::string folder = LockWaitFolder();
    const std::string ownName = NoteName.substr(folder.size());
    std::vector<TLockWaitNote> notes;
    TLockWaitNote mine;
    mine.Waiter = ownName.substr(0, ownName.size() - 5);  // without ".wait", as the note says
    mine.Began = Began;
    mine.Waits = Place;
    for (const THeldPlace& held : HeldPlaces) mine.Holds.push_back(held.Place);
    platform::WIN32_FIND_DATA found;
    const platform::HANDLE search = platform::FindFirstFile(folder + "*.wait", found);
    if (search == platform::INVALID_HANDLE_VALUE) return false;
    do {
        if (found.cFileName == ownName) continue;
        TLockWaitNote note;
        if (ReadLiveNote(folder + found.cFileName, note)) notes.push_back(std::move(note));
    } while (platform::FindNextFile(search, found));
    platform::FindClose(search);
    notes.push_back(std::move(mine));
    return RingEndsWith(notes, notes.size() - 1);
}

TLockHolder FindLockHolder(TAbstractFile* file, int64_t offset, int64_t length) {
    TLockHolder holder;
    TLockPlace first;
    if (!LockPlaceOf(file, offset, first)) return holder;
    const std::string folder = LockWaitFolder();
    platform::WIN32_FIND_DATA found;
    const platform::HANDLE search = platform::FindFirstFile(folder + "*.wait", found);
    if (search != platform::INVALID_HANDLE_VALUE) {
        do {
            TLockWaitNote note;
            if (!ReadLiveNote(folder + found.cFileName, note)) continue;
            const bool holds = std::any_of(note.Holds.begin(), note.Holds.end(), [&](const TLockPlace& p) {
                return p.Device == first.Device && p.Inode == first.Inode && p.Offset >= offset &&
                       p.Offset < offset + length;
            });
            if (!holds) continue;
            const uint32_t process = static_cast<uint32_t>(std::strtoul(note.Waiter.c_str(), nullptr, 10));
            if (process == 0 || process == platform::GetCurrentProcessId()) continue;
            holder.Process = process;
            holder.BehindReaders = note.ForReaders;
            break;
        } while (platform::FindNextFile(search, found));
        platform::FindClose(search);
    }
    if (holder.Process == 0)
        holder.Process = platform::LockHolderProcess(first.Device, first.Inode, offset, length);
    return holder;
}

std::string LockWaitDetail(const TLockHolder& holder, uint64_t waitedMs) {
    std::string detail;
    if (holder.Process != 0) {
        detail = "process " + std::to_string(holder.Process);
        if (holder.BehindReaders) detail += " waits for them";
        detail += "; ";
    }
    const uint64_t tenths = (waitedMs + 50) / 100;
    detail += "waited " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
    return detail;
}

uint64_t LockWaitClockMs() {
    return NowNanoseconds() / 1000000;
}

bool RingEndsWith(const std::vector<TLockWaitNote>& notes, size_t self) {
    std::vector<bool> seen(notes.size(), false);
    std::vector<size_t> ring;
    seen[self] = true;
    if (!FindRing(notes, self, self, seen, ring)) return false;
    return std::none_of(ring.begin(), ring.end(),
                        [&](size_t i) { return i != self && LaterThan(notes[i], notes[self]); });
}

}  // namespace dbengine
