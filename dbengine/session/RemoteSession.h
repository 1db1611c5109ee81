#pragma once
// The session steps of a session on a database server: the server keeps the passwords and opens
// the databases, each known here by its name and the server's handle; this process touches no
// folder, file or lock of its own for them.

#include <memory>

#include "dbengine/session/DataSession.h"

namespace dbengine {

class TRemoteSessionRequests final : public TSessionRequests {
public:
    explicit TRemoteSessionRequests(TDataSession& session) : Session(session) {}

    void SettingsChanged(uint32_t minServerVersion) override;
    void AddPassword(const std::string& password) override;
    void RemovePassword(const std::string& password) override;
    void RemoveAllPasswords() override;
    TDataDirectory* FindDatabase(const std::string& databaseName, const std::string& directory,
                                 std::string& folder) override;
    void OpenDatabase(TDataDirectory& database, const std::string& databaseName,
                      bool noRemoteRequest) override;
    void CloseDatabase(TDataDirectory& database, bool noRemoteRequest) override;
    bool TableExists(const TDataDirectory& database, const std::string& tableName, bool inMemory) override;
    void EndSession() noexcept override;

private:
    TDataSession& Session;
};

}  // namespace dbengine
