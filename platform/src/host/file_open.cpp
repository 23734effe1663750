// Non-blocking, checked opening of files named from outside.
#include "zembra/platform/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zembra::platform {

// O_NONBLOCK keeps the open from hanging on a FIFO or device before its type is checked. With
// FollowLinks::No, O_NOFOLLOW makes the open fail when the final part of the name is a link. The
// result is the descriptor, or -1 with *error set; error must not be null. A directory reports
// EISDIR and any other non-regular file kNotRegularFile.
int OpenRegularFile(const std::filesystem::path& path, FollowLinks follow, struct stat* info, int* error) {
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (follow == FollowLinks::No) {
        flags |= O_NOFOLLOW;
    }
    int fd = -1;
    // An open interrupted by a signal is tried again.
    do {
        fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *error = errno;
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
        ::close(fd);
        return -1;
    }
    // A regular file never blocks; reads go on as usual from here.
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) {
        (void)::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    }
    if (info) {
        *info = st;
    }
    return fd;
}

// The file's size from fstat is checked against maxBytes before reading. The read goes on until
// end of file, so a file that grows or shrinks while being read is handled, not trusted to its
// first size. On any failure bytes is left empty.
bool ReadRegularFile(const std::filesystem::path& path, FollowLinks follow, std::string& bytes, std::size_t maxBytes,
                     int* error) {
    bytes.clear();
    struct stat st {};
    const int fd = OpenRegularFile(path, follow, &st, error);
    if (fd < 0) {
        return false;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size > maxBytes) {
        ::close(fd);
        *error = EFBIG;
        return false;
    }
    // One byte more than the size shows the end without another read; the
    // buffer grows if the file does, up to maxBytes.
    bytes.resize(size + 1);
    std::size_t used = 0;
    for (;;) {
        // The buffer is full, so the file has grown past what fstat said and the buffer is
        // doubled. A size of 10 reads into 11 bytes; if all 11 fill, the buffer grows to 22.
        // Growth stops with EFBIG once the buffer is already past maxBytes.
        if (used == bytes.size()) {
            if (bytes.size() > maxBytes) {
                ::close(fd);
                bytes.clear();
                *error = EFBIG;
                return false;
            }
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            *error = errno;
            ::close(fd);
            bytes.clear();
            return false;
        }
        if (got == 0) {
            break;
        }
        used += static_cast<std::size_t>(got);
    }
    ::close(fd);
    // The reads can still end beyond maxBytes inside the last doubled buffer, so the final count
    // is checked again.
    if (used > maxBytes) {
        bytes.clear();
        *error = EFBIG;
        return false;
    }
    bytes.resize(used);
    return true;
}

// Resolves links one at a time. A relative target is joined to the folder of the link that named
// it. The first name that is not a link, or that lstat cannot read, is returned in end as the end
// of the chain. More than 40 links gives ELOOP.
bool FollowLinkChain(const std::filesystem::path& path, std::filesystem::path& end, int* error) {
    // The system's own limit of links in one name.
    constexpr int kMaxLinks = 40;
    std::string name = path.native();
    for (int links = 0; links < kMaxLinks; ++links) {
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            end = std::move(name);
            return true;
        }
        // Sized 256 bytes past the size lstat reported, so a result that fills the whole buffer
        // shows the link has changed since.
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
        const ssize_t got = ::readlink(name.c_str(), target.data(), target.size());
        if (got <= 0 || static_cast<std::size_t>(got) >= target.size()) {
            // Gone, emptied or grown since it was looked at.
            *error = got < 0 ? errno : got == 0 ? ENOENT : ENAMETOOLONG;
            return false;
        }
        target.resize(static_cast<std::size_t>(got));
        if (target.front() != '/') {
            const std::size_t slash = name.rfind('/');
            if (slash != std::string::npos) target.insert(0, name, 0, slash + 1);
        }
        name = std::move(target);
    }
    *error = ELOOP;
    return false;
}

// kNotRegularFile is this code's own value, and it is named here because strerror would not know
// it.
std::string FileErrorText(int error) {
    if (error == kNotRegularFile) {
        return "not a regular file";
    }
    return std::strerror(error);
}

} // namespace zembra::platform
