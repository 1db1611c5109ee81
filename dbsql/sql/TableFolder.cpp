#include "dbsql/sql/TableFolder.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string_view>

#include "dbengine/session/DataDirectory.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/util/EngineUtils.h"
#include "framework/core/SysUtils.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace dbsql {

namespace {

const char* const ResultNamePrefix = "SQL";

// A folder as one spelling: absolute, with a final backslash.
std::string FullFolder(const std::string& folder) {
    std::string full = platform::GetFullPathName(folder);
    if (!full.empty() && full.back() != '\\') full += '\\';
    return full;
}

bool IsFolder(const std::string& folder) {
    const uint32_t attributes = platform::GetFileAttributes(dbengine::RemoveTrailingBackslashes(folder));
    return attributes != platform::INVALID_FILE_ATTRIBUTES &&
           (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool OwnFoldersSession(const dbengine::TDataDirectory* database) {
    return database != nullptr && database->Session != nullptr && !database->Session->ServerSide &&
           !database->OnServer() && !database->Directory.empty();
}

// The id of the process that made a result table's file, from its name ("SQL<id>_<n>.<ext>"), or 0
// when the name is none of a result table.
uint32_t ResultFileMaker(std::string_view name) {
    const size_t prefix = std::string_view(ResultNamePrefix).size();
    if (name.size() <= prefix || !framework::SameText(name.substr(0, prefix), ResultNamePrefix)) return 0;
    size_t at = prefix;
    uint64_t id = 0;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9' && id <= 0xFFFFFFFFu)
        id = id * 10 + static_cast<uint64_t>(name[at++] - '0');
    if (at == prefix || id == 0 || id > 0xFFFFFFFFu || at >= name.size() || name[at] != '_') return 0;
    const size_t counter = ++at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
    if (at == counter || at >= name.size() || name[at] != '.') return 0;
    // Only a table's own files: its data, index, BLOB and journal files, and those of a creation
    // not yet moved in.
    std::string_view extension = name.substr(at);
    if (extension.size() > 4 && framework::SameText(extension.substr(4), ".NEW"))
        extension = extension.substr(0, 4);
    for (const char* own : {".DAT", ".IDX", ".BLB", ".JNL"})
        if (framework::SameText(extension, own)) return static_cast<uint32_t>(id);
    return 0;
}

// Deletes the files of result tables in the folder whose maker is not running. Those of this
// process's own id stay (a folder may be reached under two names; drawing passes over them).
void SweepDeadResults(const std::string& folder) {
    const uint32_t self = platform::GetCurrentProcessId();
    std::vector<std::string> dead;
    platform::WIN32_FIND_DATA data;
    const platform::HANDLE find = platform::FindFirstFile(folder + ResultNamePrefix + "*.*", data);
    if (find == platform::INVALID_HANDLE_VALUE) return;
    do {
        const uint32_t maker = ResultFileMaker(data.cFileName);
        if (maker != 0 && maker != self && !platform::ProcessIsRunning(maker)) dead.push_back(data.cFileName);
    } while (platform::FindNextFile(find, data));
    platform::FindClose(find);
    for (const std::string& name : dead) platform::DeleteFile(folder + name);
}

}  // namespace

dbengine::TDataDirectory* TFolderDatabase::Take(dbengine::TDataDirectory* statementDatabase,
                                                const std::string& folder) {
    Release();
    FDatabase = statementDatabase;
    if (folder.empty() || !OwnFoldersSession(statementDatabase)) return FDatabase;
    const std::string full = FullFolder(folder);
    if (full.empty() || framework::SameText(full, FullFolder(statementDatabase->Directory))) return FDatabase;
    FDatabase = statementDatabase->Session->OpenDataDirectory(full, full, false);
    FOpened = true;
    FDatabase->AddUser(this);
    return FDatabase;
}

dbengine::TDataDirectory* TFolderDatabase::TakeWorkFolder(dbengine::TDataDirectory* statementDatabase) {
    if (!OwnFoldersSession(statementDatabase)) {
        Release();
        FDatabase = statementDatabase;
        return FDatabase;
    }
    const std::string folder = FullFolder(statementDatabase->Session->GetTempDirectory());
    // A work folder removed while the program runs is made again; one that cannot be made leaves
    // the result tables in the statement's database, as a folder of their own would be none.
    if (!IsFolder(folder)) {
        platform::CreateDirectory(dbengine::RemoveTrailingBackslashes(folder));
        if (!IsFolder(folder)) return Take(statementDatabase, {});
    }
    return Take(statementDatabase, folder);
}

void TFolderDatabase::Release() {
    dbengine::TDataDirectory* database = FDatabase;
    const bool opened = FOpened;
    FDatabase = nullptr;
    FOpened = false;
    if (!opened || database == nullptr) return;
    database->RemoveUser(this);
    database->Session->CloseDataDirectory(database, false);
}

void TFolderDatabase::DirectoryFreed() noexcept {
    // The engine ended first: nothing is left to close.
    FDatabase = nullptr;
    FOpened = false;
}

bool SameFolder(const std::string& a, const std::string& b) {
    return a == b || framework::SameText(FullFolder(a), FullFolder(b));
}

std::string TableNameFolder(const std::string& name) {
    std::string text = name;
    std::replace(text.begin(), text.end(), '/', '\\');
    const size_t at = text.find_last_of("\\:");
    if (at == std::string::npos) return {};
    // "D:T" keeps its drive as "D:"; "\T" is the current drive's root.
    std::string folder = text.substr(0, at + 1);
    if (folder == "\\") return folder;
    return dbengine::RemoveTrailingBackslashes(folder);
}

std::string DrawResultTableName(dbengine::TDataDirectory& database, bool inMemory) {
    static std::atomic<uint32_t> counter{0};
    static std::mutex sweptLock;
    static std::set<std::string> swept;
    const bool onDisk = !inMemory && OwnFoldersSession(&database);
    if (onDisk) {
        const std::string folder = FullFolder(database.Directory);
        std::lock_guard<std::mutex> hold(sweptLock);
        // Per process: a child forked from this process sweeps for itself.
        const std::string key =
            std::to_string(platform::GetCurrentProcessId()) + "|" + framework::UpperCase(folder);
        if (swept.insert(key).second) SweepDeadResults(folder);
    }
    const std::string base = ResultNamePrefix + std::to_string(platform::GetCurrentProcessId()) + "_";
    for (;;) {
        const std::string name = base + std::to_string(counter++);
        if (database.TableExists(name, inMemory)) continue;
        if (onDisk) {
            platform::WIN32_FIND_DATA data;
            const platform::HANDLE find = platform::FindFirstFile(database.Directory + name + ".*", data);
            if (find != platform::INVALID_HANDLE_VALUE) {
                platform::FindClose(find);
                continue;
            }
        }
        return name;
    }
}

}  // namespace dbsql
