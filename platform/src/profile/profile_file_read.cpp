// Reading a profile file whole, and comparing a file with the bytes of an
// earlier read a block at a time.
#include "profile/profile_file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "zembra/platform/file_open.h"

namespace zembra::platform::profilefile {

namespace fs = std::filesystem;

using detail::StampOf;

namespace {

// Opens a regular file for reading, as OpenRegularFile does (never waiting
// on a FIFO or a device put in the file's place, the same errors) in two
// system calls: the descriptor stays non-blocking, which changes nothing
// for a regular file.
int OpenForReading(const fs::path& path, struct stat& st, int& error) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        error = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

FileImage ReadWholeFile(const fs::path& path) {
    FileImage image;
    struct stat st {};
    int error = 0;
    const int fd = OpenForReading(path, st, error);
    if (fd < 0) {
        image.status = (error == ENOENT || error == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Error;
        image.error = error;
        return image;
    }
    image.mode = st.st_mode & 07777;
    image.links = st.st_nlink;
    image.stamp = StampOf(st);
    // Straight into the text, asking for one byte more than the size: a read
    // that gives the whole size and no more has met the end, so a file that
    // does not change meanwhile takes one read. Grows if the file does; any
    // other short read reads on to the end.
    std::size_t used = 0;
    image.bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    for (;;) {
        if (used == image.bytes.size()) {
            image.bytes.resize(image.bytes.size() * 2);
        }
        const std::size_t asked = image.bytes.size() - used;
        const ssize_t got = ::read(fd, image.bytes.data() + used, asked);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            image.error = errno;
            ::close(fd);
            image.status = ReadStatus::Error;
            image.bytes.clear();
            return image;
        }
        used += static_cast<std::size_t>(got);
        if (got == 0 || (static_cast<std::size_t>(got) < asked && used == static_cast<std::size_t>(st.st_size))) {
            break;
        }
    }
    ::close(fd);
    image.bytes.resize(used);
    image.status = ReadStatus::Ok;
    return image;
}

// Whether the regular file at `path` holds exactly `bytes`; `stamp` is the
// file's as it was opened. Compared a block at a time as it is read, so no
// copy of the file is made; asked for one byte more than is left, a read
// that gives less has met the end of the file (a regular file gives less
// only there), so a file that fits one block costs four system calls.
bool HoldsBytes(const fs::path& path, std::string_view bytes, FileStamp& stamp) {
    struct stat st {};
    int error = 0;
    const int fd = OpenForReading(path, st, error);
    if (fd < 0) {
        return false;
    }
    bool same = static_cast<std::size_t>(st.st_size) == bytes.size();
    stamp = StampOf(st);
    std::size_t at = 0;
    // The thread's own block: one on the stack is poisoned and cleared
    // again at every call in a sanitized build.
    thread_local std::array<char, 16384> buffer;
    char* const block = buffer.data();
    constexpr std::size_t kBlock = sizeof buffer;
    while (same) {
        const std::size_t asked = std::min(kBlock, bytes.size() - at + 1);
        const ssize_t got = ::read(fd, block, asked);
        if (got < 0) {
            same = errno == EINTR;
            continue;
        }
        const auto size = static_cast<std::size_t>(got);
        same = size <= bytes.size() - at && std::memcmp(block, bytes.data() + at, size) == 0;
        at += size;
        if (size < asked) {
            same = same && at == bytes.size();
            break;
        }
    }
    ::close(fd);
    return same;
}

} // namespace zembra::platform::profilefile
