// Writing the host layer's own files (profile files, the registry file): a
// file that other names share written where it lies, and the files that
// writers killed mid-write left beside a file cleared away. Published for the
// static library of the registry file, which the host layer links.
#pragma once

#include <functional>
#include <string_view>

#include "zembra/platform/export.h"

namespace zembra::platform {

// Writes `bytes` over the regular file open for writing as `fd`, which keeps
// its inode and so every name it has (a file with a second hard link, whose
// other names a replacement would leave on the old text). The part past the
// old end goes first: a full disk or the file-size limit fails it before any
// old byte changes, and the file is cut back to its old length. Then the old
// bytes are overwritten, the file is cut to the new length and synced. No
// rename makes this whole or nothing: a kill after the first step leaves the
// old text with the new text's tail after it, a kill inside the second one a
// mix of new and old text. 0, or the errno of the step that failed.
ZPLATFORM_API int WriteFileInPlace(int fd, std::string_view bytes);

// Removes from the open folder `dirFd` the files that writers killed
// mid-write left behind: each entry for which `writerOf` gives the id of the
// process that made it (0 for a name that is none of them), once that
// process is gone. A file of a process that still runs, of this process, of
// another user, or anything that is not a plain file, stays. Reads the
// folder from where its descriptor stands to its end.
ZPLATFORM_API void RemoveFilesOfGoneWriters(int dirFd, const std::function<long(std::string_view name)>& writerOf);

} // namespace zembra::platform
