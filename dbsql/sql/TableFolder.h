#pragma once
// The database a table name of a statement reaches: the statement's own for a name without a
// folder, else the session's database of the folder the name gives (opened for as long as it is
// held). Result tables of a SELECT live in the session's work folder, under names of this process
// only; what a process that died left there is deleted by the next one that makes a result table.

#include <string>

#include "dbengine/session/DataDirectory.h"

namespace dbsql {

class TFolderDatabase : private dbengine::TDirectoryUser {
public:
    TFolderDatabase() = default;
    ~TFolderDatabase() { Release(); }
    TFolderDatabase(const TFolderDatabase&) = delete;
    TFolderDatabase& operator=(const TFolderDatabase&) = delete;

    // The statement's database when the folder is empty or names that database's own folder (or
    // the session is not this process's own folders); otherwise the session's database of the
    // folder, taken from the current folder when it is relative. A folder that does not exist is
    // refused by the engine when a table in it is used.
    dbengine::TDataDirectory* Take(dbengine::TDataDirectory* statementDatabase, const std::string& folder);
    // The session's database of its work folder (for result tables).
    dbengine::TDataDirectory* TakeWorkFolder(dbengine::TDataDirectory* statementDatabase);
    void Release();
    dbengine::TDataDirectory* Get() const { return FDatabase; }

private:
    void DirectoryFreed() noexcept override;
    dbengine::TDataDirectory* FDatabase = nullptr;
    bool FOpened = false;
};

// The folder part of a table name ("/" counting as "\"), without trailing backslashes; empty for
// a plain name.
std::string TableNameFolder(const std::string& name);

// Whether two folders of table names are one folder (a relative one taken from the current
// folder, any letter case, trailing backslashes or not).
bool SameFolder(const std::string& a, const std::string& b);

// A name for a result table in the database that no other process draws: "SQL" + the process id
// in full + "_" + a counter of this process, the first that names no table there. The first call
// for a folder deletes the result tables whose maker is no longer running.
std::string DrawResultTableName(dbengine::TDataDirectory& database, bool inMemory);

}  // namespace dbsql
