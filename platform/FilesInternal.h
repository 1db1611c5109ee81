#pragma once
// The file layer's own parts that its units share: Files.cpp owns the fault hook, the handle table
// and the hold against opens elsewhere; AgreedFiles.cpp acts on the agreed file with them. Only the
// file layer's units include this header.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Files.h"
#include "platform/Paths.h"

namespace platform {

// What the fault hook answers for an operation (no fault while none is set).
TFileFault AskFault(TFileOperation op, const std::string& native, int64_t position, uint32_t count);

// The identity of the file a status describes (Link is left false).
TFileIdentity IdentityOf(const struct stat& st);

// Whether a rename failed because the file system does not take its flags (no-replace, exchange).
bool NoRenameFlags(int error);

// Resolves a name inside a folder held open (OpenFolderHandle); false with ERROR_INVALID_HANDLE
// for a handle that is no folder.
bool ResolveIn(HANDLE folder, std::string_view name, TNativePath& path);

// A regular file at `native` held for its deletion or move while this lives. The hold is a mark
// of its own ("is going"), taken before asking whether any other handle has the file open; an
// open takes its "is open" mark before asking whether the file is going, and waits while it is.
// So either the deletion sees the open and refuses, or the open waits and then finds the file
// gone from its name: no handle ends up on a file deleted or replaced unseen. A file this process
// cannot open for reading only gets the look of OpenAnywhere. An empty name holds nothing.
class TSoleHold {
public:
    explicit TSoleHold(const std::string& native);
    ~TSoleHold();
    TSoleHold(const TSoleHold&) = delete;
    TSoleHold& operator=(const TSoleHold&) = delete;

    // Whether another handle has the file open: it must not be deleted or moved.
    bool OpenElsewhere() const { return Elsewhere; }

private:
    int Fd = -1;
    bool Elsewhere = false;
};

}  // namespace platform
