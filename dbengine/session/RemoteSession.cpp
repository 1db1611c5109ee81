/*
 * Carries a session's password, database and disconnect steps over its link to the server.
 * OpenDatabase stores the handle the server returns in the database object, and CloseDatabase and
 * TableExists later name the database by that handle. Settings, closing and ending look at
 * RemoteLink first and do nothing when it is null; the other server requests go through
 * Session.Link().
 */
#include "dbengine/session/RemoteSession.h"

#include "dbengine/session/DataDirectory.h"
#include "dbengine/util/EngineUtils.h"

namespace dbengine {

// Sends nothing before login or to a server older than minServerVersion; the null test must come
// first.
void TRemoteSessionRequests::SettingsChanged(uint32_t minServerVersion) {
    TRemoteSessionLink* link = Session.RemoteLink.get();
    if (link != nullptr && link->IsLoggedIn() && link->ServerVersion() >= minServerVersion)
        link->SendSessionParams();
}

void TRemoteSessionRequests::AddPassword(const std::string& password) {
    Session.Link().AddPassword(password);
}

void TRemoteSessionRequests::RemovePassword(const std::string& password) {
    Session.Link().RemovePassword(password);
}

void TRemoteSessionRequests::RemoveAllPasswords() {
    Session.Link().RemoveAllPasswords();
}

// A database on the server is known by its name; it has no folder here.
TDataDirectory* TRemoteSessionRequests::FindDatabase(const std::string& databaseName,
                                                     const std::string& /*directory*/, std::string& folder) {
    folder.clear();
    std::string name = TrimText(databaseName);
    TDataDirectory* found = nullptr;
    // There is no break, so the last match wins; the result stays null when none matches.
    for (auto& db : Session.Databases)
        if (SameNameText(TrimText(db->DatabaseName), name)) found = db.get();
    return found;
}

void TRemoteSessionRequests::OpenDatabase(TDataDirectory& database, const std::string& databaseName,
                                          bool noRemoteRequest) {
    // Without a request the database keeps the ServerHandle it had.
    if (noRemoteRequest) return;
    Session.Link().CheckConnection();
    database.ServerHandle = Session.Link().OpenDataDir(databaseName);
}

void TRemoteSessionRequests::CloseDatabase(TDataDirectory& database, bool noRemoteRequest) {
    if (noRemoteRequest || Session.RemoteLink == nullptr) return;
    try {
        Session.RemoteLink->CloseDataDir(database.ServerHandle);
    } catch (...) {
        // The database is freed all the same.
    }
}

bool TRemoteSessionRequests::TableExists(const TDataDirectory& database, const std::string& tableName,
                                         bool inMemory) {
    Session.Link().CheckConnection();
    return Session.Link().TableExists(database.ServerHandle, tableName, inMemory);
}

// An exception leaving a noexcept method would end the process, so none may pass.
void TRemoteSessionRequests::EndSession() noexcept {
    if (Session.RemoteLink == nullptr) return;
    try {
        Session.RemoteLink->Disconnect();
    } catch (...) {
        // A failed disconnect must not keep the session alive.
    }
}

}  // namespace dbengine
