#pragma once
// The file operations a process makes on one folder, noted through the file-fault hook (which only
// looks: no operation is failed) into a trace file that the test reads back once the process has
// ended, and laid over a copy of the folder one by one to give every state a power loss can leave.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Files.h"

namespace dbengine::testsupport {

// One operation: 'W' a write (with the bytes it put down), 'T' a cut to Position, 'F' a flush,
// 'X' a delete, 'R' a rename, 'O' an open that may create (Position: its disposition; noted only
// where the file is there after it); tests add marks of their own with kinds of their own.
struct TTracedOperation {
    char Kind;
    std::string File;
    int64_t Position = 0;
    std::string Bytes;
};

// In the traced process: the hook that notes the operations on `folder` (a native path ending in
// "/"), as `SetFileFaultHook(std::ref(recorder))` or called from a hook of the test's own. A
// write's bytes, and whether an open made its file, are read at the next operation (the hook is
// asked before each), so the traced process ends with Settle(). Safe from several threads.
class TWriteTraceRecorder {
public:
    TWriteTraceRecorder(const std::string& tracePath, std::string folder)
        : Out(tracePath, std::ios::binary), Folder(std::move(folder)) {}

    platform::TFileFault operator()(platform::TFileOperation op, const std::string& native, int64_t position,
                                    uint32_t count) {
        using Op = platform::TFileOperation;
        std::lock_guard<std::mutex> lock(Guard);
        SettleLocked();
        if (!native.starts_with(Folder)) return platform::TFileFault{};
        const std::string file = native.substr(Folder.size());
        if (op == Op::Write)
            Last = TTracedOperation{'W', file, position, std::string(count, '\0')};
        else if (op == Op::SetEndOfFile)
            Put('T', file, position, {});
        else if (op == Op::Flush)
            Put('F', file, 0, {});
        else if (op == Op::Delete)
            Put('X', file, 0, {});
        else if (op == Op::Open && position != platform::OPEN_EXISTING)
            Last = TTracedOperation{'O', file, position, {}};
        else if (op == Op::Rename)
            Put('R', file, 0, {});
        return platform::TFileFault{};
    }

    // Notes what the operation before did, then a mark of the test's own.
    void Mark(char kind, int64_t position = 0) {
        std::lock_guard<std::mutex> lock(Guard);
        SettleLocked();
        Put(kind, {}, position, {});
    }
    void Settle() {
        std::lock_guard<std::mutex> lock(Guard);
        SettleLocked();
    }

private:
    void Put(char kind, const std::string& file, int64_t position, const std::string& bytes) {
        const uint32_t sizes[2] = {static_cast<uint32_t>(file.size()), static_cast<uint32_t>(bytes.size())};
        Out.put(kind);
        Out.write(reinterpret_cast<const char*>(sizes), sizeof sizes);
        Out.write(reinterpret_cast<const char*>(&position), sizeof position);
        Out << file << bytes;
        Out.flush();
    }
    void SettleLocked() {
        if (!Last) return;
        const std::string path = Folder + Last->File;
        if (Last->Kind == 'W') {
            std::ifstream in(path, std::ios::binary);
            std::string bytes(Last->Bytes.size(), '\0');
            in.seekg(Last->Position);
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            bytes.resize(static_cast<size_t>(std::max<std::streamsize>(0, in.gcount())));
            Put('W', Last->File, Last->Position, bytes);
        } else if (Last->Kind == 'O' && std::filesystem::exists(path)) {
            Put('O', Last->File, Last->Position, {});
        }
        Last.reset();
    }

    std::ofstream Out;
    std::string Folder;
    std::mutex Guard;
    std::optional<TTracedOperation> Last;
};

// The trace as the recorder wrote it.
inline std::vector<TTracedOperation> ReadWriteTrace(const std::string& tracePath) {
    std::vector<TTracedOperation> trace;
    std::ifstream in(tracePath, std::ios::binary);
    for (char kind; in.get(kind);) {
        uint32_t sizes[2];
        TTracedOperation o;
        o.Kind = kind;
        in.read(reinterpret_cast<char*>(sizes), sizeof sizes);
        in.read(reinterpret_cast<char*>(&o.Position), sizeof o.Position);
        o.File.resize(sizes[0]);
        o.Bytes.resize(sizes[1]);
        in.read(o.File.data(), sizes[0]);
        in.read(o.Bytes.data(), sizes[1]);
        trace.push_back(std::move(o));
    }
    return trace;
}

// A file's bytes (none: not there) after one operation of the trace on it.
inline void ApplyTracedOperation(std::optional<std::string>& file, const TTracedOperation& o) {
    if (o.Kind == 'X') {
        file.reset();
    } else if (o.Kind == 'W') {
        if (!file) file = std::string();
        const size_t end = static_cast<size_t>(o.Position) + o.Bytes.size();
        if (file->size() < end) file->resize(end, '\0');
        file->replace(static_cast<size_t>(o.Position), o.Bytes.size(), o.Bytes);
    } else if (o.Kind == 'T' && file) {
        file->resize(static_cast<size_t>(o.Position), '\0');
    }
}

// What a (flat) folder holds, file name by file name, and the folder made to hold exactly that.
using TTracedFolder = std::map<std::string, std::string>;
inline TTracedFolder ReadTracedFolder(const std::string& folder) {
    TTracedFolder files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().filename().string()].assign(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}
inline void PutTracedFolder(const std::string& folder, const TTracedFolder& files) {
    for (const auto& e : std::filesystem::directory_iterator(folder)) std::filesystem::remove(e.path());
    for (const auto& [name, bytes] : files) {
        std::ofstream out(std::filesystem::path(folder) / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

// Every distinct folder a power loss can leave while the trace runs, from the folder it began with:
// a power loss keeps of every file what its last flush put on the disk and, of the writes and cuts
// made since, those in any order the disk chose, so each point before an operation (and after the
// last) from `from` on is tried with none of them, all, the first k, all but one and one alone.
// Names (a delete, a file made) are taken to reach the disk at once; marks of the test's own are
// passed over. `state` gets each folder once, with the operation the power was lost before;
// false from it ends the walk.
inline void ForEachPowerLossState(const TTracedFolder& start, const std::vector<TTracedOperation>& trace,
                                  size_t from,
                                  const std::function<bool(const TTracedFolder& folder, size_t at)>& state) {
    std::map<std::string, std::optional<std::string>> durable;
    for (const auto& [name, bytes] : start) durable[name] = bytes;
    std::vector<std::pair<std::string, TTracedOperation>> pending;
    std::set<size_t> tried;
    for (size_t at = 0; at <= trace.size(); ++at) {
        if (at >= from) {
            std::vector<std::vector<bool>> picks;
            const size_t k = pending.size();
            for (size_t j = 0; j <= k; ++j) {
                std::vector<bool> p(k, false);
                for (size_t i = 0; i < j; ++i) p[i] = true;
                picks.push_back(p);
            }
            for (size_t j = 0; j < k; ++j) {
                std::vector<bool> but(k, true), alone(k, false);
                but[j] = false;
                alone[j] = true;
                picks.push_back(but);
                picks.push_back(alone);
            }
            for (const std::vector<bool>& p : picks) {
                std::map<std::string, std::optional<std::string>> files = durable;
                for (size_t i = 0; i < k; ++i)
                    if (p[i]) ApplyTracedOperation(files[pending[i].first], pending[i].second);
                TTracedFolder folder;
                std::string key;
                for (const auto& [name, bytes] : files)
                    if (bytes) {
                        folder[name] = *bytes;
                        key += name + '\0' + std::to_string(bytes->size()) + '\0' + *bytes;
                    }
                if (!tried.insert(std::hash<std::string>{}(key)).second) continue;
                if (!state(folder, at)) return;
            }
        }
        if (at == trace.size()) break;
        const TTracedOperation& o = trace[at];
        if (o.Kind == 'F') {
            // The file's writes are on the disk (a folder's flush puts only names there).
            auto& file = durable[o.File];
            for (auto it = pending.begin(); it != pending.end();)
                if (it->first == o.File) {
                    ApplyTracedOperation(file, it->second);
                    it = pending.erase(it);
                } else {
                    ++it;
                }
        } else if (o.Kind == 'X' ||
                   (o.Kind == 'O' && (o.Position == platform::CREATE_ALWAYS ||
                                      o.Position == platform::TRUNCATE_EXISTING || !durable[o.File]))) {
            // What was pending for the file goes with it.
            for (auto it = pending.begin(); it != pending.end();)
                it = it->first == o.File ? pending.erase(it) : std::next(it);
            if (o.Kind == 'X')
                durable[o.File].reset();
            else
                durable[o.File] = std::string();
        } else if (o.Kind == 'W' || o.Kind == 'T') {
            pending.push_back({o.File, o});
        }
    }
}

}  // namespace dbengine::testsupport
