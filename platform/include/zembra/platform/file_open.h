// Opening for reading a file whose name comes from outside the program: a
// settings file, the registry file, a data file, a grammar image. A name
// that stands for anything but a regular file (named pipes, devices,
// sockets, folders) is refused at once, so it never blocks the program and
// is never read from.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "zembra/platform/export.h"

namespace zembra::platform {

// The error code OpenRegularFile gives for a name that exists but is neither
// a regular file nor a folder (a FIFO, a device, a socket). It is no errno
// value; FileErrorText tells it apart.
inline constexpr int kNotRegularFile = -1000;

enum class FollowLinks { Yes, No };

// Opens `path` read-only and close-on-exec without waiting for a writer or a
// device (O_NONBLOCK; with FollowLinks::No also O_NOFOLLOW, so a symbolic
// link as the last part of the name is refused with ELOOP), then checks what
// it opened (fstat): only a regular file is kept, and its descriptor is put
// back into blocking mode. Returns the descriptor (the caller closes it) and,
// when `info` is given, the file's status; -1 otherwise, with `error` set to
// the open's errno (ENOENT for a missing file), EISDIR for a folder or
// kNotRegularFile for anything else that is not a regular file.
ZPLATFORM_API int OpenRegularFile(const std::filesystem::path& path, FollowLinks follow, struct stat* info, int* error);

// Reads the whole of a regular file opened as OpenRegularFile does into
// `bytes`. False with `error` set as OpenRegularFile sets it, EFBIG when the
// file holds more than maxBytes bytes, or the read's errno.
ZPLATFORM_API bool ReadRegularFile(const std::filesystem::path& path, FollowLinks follow, std::string& bytes,
                                   std::size_t maxBytes, int* error);

// The name at the end of the chain of symbolic links that `path` starts:
// `path` itself when it is no link; for a link its target (a relative one
// taken from the link's folder, as the system takes it), and so on while
// that is a link. The end need not exist: a link may lead to no file yet.
// False, with `error` set, when a link cannot be read, or ELOOP when the
// chain does not end within the system's limit of links.
ZPLATFORM_API bool FollowLinkChain(const std::filesystem::path& path, std::filesystem::path& end, int* error);

// A short text for an error of the functions above ("not a regular file"
// for kNotRegularFile, the system's text for an errno value).
ZPLATFORM_API std::string FileErrorText(int error);

} // namespace zembra::platform
