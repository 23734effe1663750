// A file written where it lies, and the sweep of what killed writers left.
#include "zembra/platform/file_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

namespace zembra::platform {

namespace {

// Writes all of `bytes` at `offset`: 0, or the error that stopped it.
int WriteAllAt(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return EIO;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
    return 0;
}

} // namespace

int WriteFileInPlace(int fd, std::string_view bytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return errno;
    }
    const auto old = static_cast<std::size_t>(st.st_size);
    if (bytes.size() > old) {
        if (const int error = WriteAllAt(fd, bytes.substr(old), static_cast<off_t>(old))) {
            (void)::ftruncate(fd, static_cast<off_t>(old));
            return error;
        }
    }
    if (const int error = WriteAllAt(fd, bytes.substr(0, std::min(old, bytes.size())), 0)) {
        return error;
    }
    if (bytes.size() < old && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
        return errno;
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

// (The folder is read a block of names at a time into a buffer of our own:
// the folders swept hold few names, and only a name `writerOf` takes is
// looked at further.)
void RemoveFilesOfGoneWriters(int dirFd, const std::function<long(std::string_view name)>& writerOf) {
    alignas(dirent64) char block[4096];
    for (;;) {
        const ssize_t got = ::getdents64(dirFd, block, sizeof block);
        if (got <= 0) {
            return;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* found = reinterpret_cast<const dirent64*>(block + at);
            at += found->d_reclen;
            const long pid = writerOf(found->d_name);
            if (pid <= 0 || pid > INT_MAX || pid == static_cast<long>(::getpid())) {
                continue;
            }
            if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
                continue; // still running (or not ours to ask about)
            }
            struct stat info {};
            if (::fstatat(dirFd, found->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
                info.st_uid != ::geteuid()) {
                continue;
            }
            ::unlinkat(dirFd, found->d_name, 0);
        }
    }
}

} // namespace zembra::platform
