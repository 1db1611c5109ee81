/*
 * Takes the byte-range locks inside a child process and reports whether it got them, false also
 * when the file does not open.
 */
#include "dbengine/testsupport/LockHolder.h"

#include "dbengine/file/FileList.h"

namespace dbengine::testsupport {

TLockHolderProcess::TLockHolderProcess(const std::string& fileName,
                                       std::vector<std::pair<int64_t, int64_t>> ranges)
    : Child([&] {
          // Never freed: the child ends with _exit, its locks with it.
          auto* list = new TFileList;
          bool readOnly = false, byAttribute = false;
          TAbstractFile* file = nullptr;
          if (list->OpenFile(fileName, false, false, false, readOnly, byAttribute, file) <= 0) return false;
          bool all = true;
          // LockRange stands left of &&, so a refused range does not keep the later ones from
          // being tried.
          for (auto& [offset, length] : ranges) all = file->LockRange(offset, length) && all;
          return all;
      }) {}

}  // namespace dbengine::testsupport
