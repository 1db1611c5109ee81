/*
 * Keeps a session's settings, passwords and open databases. Steps that differ between this machine
 * and a database server go through Requests, which starts as the local implementation below and is
 * swapped by SetRemote. The local one works directly on the session's own Passwords and Databases.
 * Databases owns each open database and counts its uses, so a pointer from OpenDataDirectory lasts
 * until the last matching close or the end of the session.
 */
#include "dbengine/session/DataSession.h"

#include <algorithm>

#include "dbengine/os/OSLayer.h"
#include "dbengine/session/DataDirectory.h"
#include "dbengine/session/RemoteSession.h"
#include "dbengine/util/EngineError.h"
#include "dbengine/util/EngineUtils.h"

namespace dbengine {

namespace {

// The server version from which the lock protocol is one of the session parameters.
constexpr uint32_t LockProtocolServerVersion = 30400;

const char MemoryDatabaseName[] = "Memory";

// The session steps of a session of this process: its own password list, and databases that are
// folders (or "Memory") of this machine.
class TLocalSessionRequests final : public TSessionRequests {
public:
    explicit TLocalSessionRequests(TDataSession& session) : Session(session) {}

    // There is no server to inform: the new values are already in the session, where they are read
    // directly.
    void SettingsChanged(uint32_t /*minServerVersion*/) override {}

    void AddPassword(const std::string& password) override {
        if (password.empty() || Session.HasPassword(password)) return;
        Session.Passwords.push_back(password.substr(0, ShortStringMax));
    }

    // At most one entry goes, the first that matches; an unknown password is ignored.
    void RemovePassword(const std::string& password) override {
        auto& passwords = Session.Passwords;
        auto it = std::find_if(passwords.begin(), passwords.end(),
                               [&](const std::string& p) { return SameCaseText(p, password); });
        if (it != passwords.end()) passwords.erase(it);
    }

    void RemoveAllPasswords() override {
        while (!Session.Passwords.empty()) Session.Passwords.pop_back();
    }

    // A database of this machine is known by its folder; the name plays no part.
    TDataDirectory* FindDatabase(const std::string& databaseName, const std::string& directory,
                                 std::string& folder) override {
        bool memory = SameNameText(TrimText(databaseName), MemoryDatabaseName);
        folder = AddTrailingBackslash(directory);
        // Only "Memory" may keep an empty folder, and a second open of it then matches the empty
        // Directory of the first. Another name without a folder gets the session's StartDirectory,
        // so two such names lead to one database.
        if (folder.empty() && !memory) folder = Session.StartDirectory;
        for (auto& db : Session.Databases)
            if (SameNameText(TrimText(db->Directory), folder)) return db.get();
        // The folder is filled in even when nothing is found, because OpenDataDirectory stores it
        // in the database it then creates.
        return nullptr;
    }

    // Opening and closing need no step of their own here: OpenDataDirectory creates the object and
    // CloseDataDirectory frees it.
    void OpenDatabase(TDataDirectory& /*database*/, const std::string& /*databaseName*/,
                      bool /*noRemoteRequest*/) override {}
    void CloseDatabase(TDataDirectory& /*database*/, bool /*noRemoteRequest*/) override {}

    bool TableExists(const TDataDirectory& database, const std::string& tableName, bool inMemory) override {
        return database.TableFileExists(tableName, inMemory);
    }

    void EndSession() noexcept override { Session.Passwords.clear(); }

private:
    TDataSession& Session;
};

}  // namespace

// The local steps get a reference to a session still under construction, which works because their
// constructor only stores it. They are installed whatever serverSide says.
TDataSession::TDataSession(bool serverSide)
    : ServerSide(serverSide), Requests(std::make_unique<TLocalSessionRequests>(*this)) {
    StartDirectory = AddTrailingBackslash(QueryCurrentDirectory());
    PrivateDir = QueryTempDirectory();
}

TDataSession::~TDataSession() {
    Requests->EndSession();
    // Done here and not left to the members' destructors: those run in reverse order of
    // declaration, so Requests and RemoteLink would be gone before the databases were freed.
    CloseAllDataDirectories();
}

bool TDataSession::IsConnected() const {
    return RemoteLink != nullptr && RemoteLink->IsConnected();
}

TRemoteSessionLink& TDataSession::Link() {
    if (RemoteLink == nullptr) RaiseEngineError(DBE_REMOTECONNECT, {}, {}, {}, {});
    return *RemoteLink;
}

bool TDataSession::TableExists(const TDataDirectory& database, const std::string& tableName, bool inMemory) {
    return Requests->TableExists(database, tableName, inMemory);
}

// An unchanged value returns early, so that a server is not sent the same parameters again; the
// setters below do likewise. The 0 means that no minimum server version applies.
void TDataSession::SetProgressSteps(uint16_t value) {
    if (value == ProgressSteps) return;
    ProgressSteps = value;
    Requests->SettingsChanged(0);
}

void TDataSession::SetForceBufferFlush(bool value) {
    if (value == ForceBufferFlush) return;
    ForceBufferFlush = value;
    Requests->SettingsChanged(0);
}

void TDataSession::SetStrictChangeDetection(bool value) {
    if (value == StrictChangeDetection) return;
    StrictChangeDetection = value;
    Requests->SettingsChanged(0);
}

void TDataSession::SetLockRetryCount(uint8_t value) {
    if (value == LockRetryCount) return;
    LockRetryCount = value;
    Requests->SettingsChanged(0);
}

void TDataSession::SetLockWaitTime(uint16_t value) {
    if (value == LockWaitTime) return;
    LockWaitTime = value;
    Requests->SettingsChanged(0);
}

void TDataSession::SetLockProtocol(TLockProtocol value) {
    if (value == LockProtocol) return;
    LockProtocol = value;
    // A server older than this version does not know the lock protocol as a parameter, so the
    // change is not sent to it.
    Requests->SettingsChanged(LockProtocolServerVersion);
}

// Replacing Requests does not run EndSession on the old steps: passwords and databases already in
// the session stay and are handled by the new steps from then on. While connected the kind is
// fixed.
void TDataSession::SetRemote(bool value) {
    if (IsConnected() || value == Remote) return;
    Remote = value;
    if (value)
        Requests = std::make_unique<TRemoteSessionRequests>(*this);
    else
        Requests = std::make_unique<TLocalSessionRequests>(*this);
}

void TDataSession::SetLANMode(bool value) {
    if (!IsConnected()) LANMode = value;
}

void TDataSession::SetPrivateDir(const std::string& dir) {
    if (dir.empty()) {
        PrivateDir.clear();
        return;
    }
    std::string value = AddTrailingBackslash(dir);
    if (value != PrivateDir) PrivateDir = value;
}

void TDataSession::AddPassword(const std::string& password) {
    Requests->AddPassword(password);
}

void TDataSession::RemovePassword(const std::string& password) {
    Requests->RemovePassword(password);
}

void TDataSession::RemoveAllPasswords() {
    Requests->RemoveAllPasswords();
}

bool TDataSession::HasPassword(const std::string& password) const {
    return std::any_of(Passwords.begin(), Passwords.end(),
                       [&](const std::string& p) { return SameCaseText(p, password); });
}

TDataDirectory* TDataSession::OpenDataDirectory(const std::string& databaseName, const std::string& directory,
                                                bool noRemoteRequest) {
    std::string folder;
    TDataDirectory* found = Requests->FindDatabase(databaseName, directory, folder);
    if (found != nullptr) {
        ++found->UseCount;
        return found;
    }
    // The new database joins the list only after OpenDatabase has succeeded. If that raises, db
    // frees the object and Databases is as it was before.
    auto db = std::make_unique<TDataDirectory>(this);
    Requests->OpenDatabase(*db, databaseName, noRemoteRequest);
    db->DatabaseName = databaseName.substr(0, ShortStringMax);
    db->Directory = folder;
    db->UseCount = 1;
    Databases.push_back(std::move(db));
    // The list holds owning pointers, so this address stays valid when the vector grows or other
    // entries are erased.
    return Databases.back().get();
}

void TDataSession::CloseDataDirectory(TDataDirectory* directory, bool noRemoteRequest) {
    if (directory == nullptr) return;
    auto it =
        std::find_if(Databases.begin(), Databases.end(), [&](auto& db) { return db.get() == directory; });
    // The list is searched by address before UseCount is read, so a pointer to a database already
    // freed is ignored without being followed.
    if (it == Databases.end() || directory->UseCount == 0) return;
    // After two opens the count is 2: the first close brings it to 1 and stops here, the second
    // brings it to 0 and goes on to free the database.
    if (--directory->UseCount > 0) return;
    Requests->CloseDatabase(*directory, noRemoteRequest);
    // Removed from the list first so that the database's destructor never sees itself listed.
    std::unique_ptr<TDataDirectory> owned = std::move(*it);
    Databases.erase(it);
}

// Use counts are not consulted and CloseDatabase is not called: the databases are freed outright,
// the last opened first. Each leaves the list before its destructor runs, and pointers that
// callers still hold end here.
void TDataSession::CloseAllDataDirectories() {
    while (!Databases.empty()) {
        std::unique_ptr<TDataDirectory> owned = std::move(Databases.back());
        Databases.pop_back();
    }
}

// Without a hook the directory stays as passed in, so the caller must give it its default
// beforehand. The flag of DoGetDatabaseFlag behaves the same way.
void TDataSession::DoGetMemoryDirectory(std::string& directory, int maxLength) {
    if (OnGetMemoryDirectory) OnGetMemoryDirectory(directory, maxLength);
}

void TDataSession::DoGetDatabaseDirectory(const std::string& databaseName, std::string& directory,
                                          int maxLength) {
    if (OnGetDatabaseDirectory) OnGetDatabaseDirectory(databaseName, directory, maxLength);
}

void TDataSession::DoGetDatabaseFlag(const std::string& databaseName, bool& flag) {
    if (OnGetDatabaseFlag) OnGetDatabaseFlag(databaseName, flag);
}

void TDataSession::DoDirectoryOpened(TDataDirectory* database, int reason) {
    if (OnDirectoryOpened) OnDirectoryOpened(database, reason);
}

}  // namespace dbengine
