#pragma once
// The names of a few folders, kept in memory while the kernel reports every change to them, so
// that a case-blind look-up of a name the folder lacks, or a search for one name, needs no listing
// of the folder each time. Only the file layer's units include this header.
//
// A folder is kept from a listing taken after its watch was set; each entry made, deleted or moved
// in or out afterwards (by any process of this machine) is reported and applied before the next
// answer, so an answer is what a listing taken then would say. Only folders on local file systems
// whose every change passes through this kernel are kept (never a network, FUSE or overlay file
// system); a lost report (the kernel's queue overflowed), the folder going or its file system
// unmounted drops what was kept, and the next look-up lists the folder again. A forked child
// starts with nothing kept.

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The native names of the folder open as `folderFd` (any descriptor of it, O_PATH will do), whose
// stat is `folder`, that the file system's Windows-1252 upper-cased form (AnsiUpperString of
// NativeNameToAnsi) turns into `upperName`, added to `names` (any order). The folder is kept from
// here on where it can be. False when it cannot be kept (its file system, no watch to be had, too
// many entries): nothing is said then, and the caller lists the folder itself.
bool FolderNamesLike(int folderFd, const struct stat& folder, std::string_view upperName,
                     std::vector<std::string>& names);

// Every native name of the folder but "." and "..", as FolderNamesLike.
bool AllFolderNames(int folderFd, const struct stat& folder, std::vector<std::string>& names);

// As FolderNamesLike (every name when `all`), for a folder already kept only: it needs no
// descriptor of the folder.
bool KeptNamesLike(const struct stat& folder, std::string_view upperName, bool all,
                   std::vector<std::string>& names);

// Whether the kept names of the folder say that it holds none of the names of those upper-cased
// forms: for a folder already kept only, with one look at its reports for all of them. False when
// one of them is there, or when the folder is not kept (nothing is said then).
bool KeptNamesAbsent(const struct stat& folder, const std::vector<std::string>& upperNames);

// How many listings the kept folders have taken in this process (for tests).
unsigned long KeptFolderListings();

}  // namespace platform
