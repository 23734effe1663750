// The replacement of a profile file: a temporary file in the same folder,
// given the old file's mode, written, synced and renamed over the old one, so
// a crash leaves either the old or the new file (a file of more than one name
// is written where it lies instead, and a file the user may not write is
// refused); the stale temporaries of writers that died; and why the calling
// thread's last write failed.
#include "profile/profile_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "profile/file_stamp.h"
#include "profile/profile_batch.h"
#include "profile/profile_lock.h"
#include "profile/profile_read_cache.h"
#include "zembra/platform/file_open.h"
#include "zembra/platform/file_write.h"
#include "zembra/platform/profile.h"

namespace zembra::platform::profilefile {

namespace fs = std::filesystem;

namespace {

// Writes the pieces in order, as few system calls as the system allows.
bool WriteAll(int fd, const std::vector<std::string_view>& pieces) {
    std::vector<iovec> vectors;
    vectors.reserve(pieces.size());
    for (const std::string_view piece : pieces) {
        if (!piece.empty()) {
            vectors.push_back(iovec{const_cast<char*>(piece.data()), piece.size()});
        }
    }
    std::size_t next = 0;
    while (next < vectors.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(vectors.size() - next, IOV_MAX));
        const ssize_t put = ::writev(fd, vectors.data() + next, count);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // Skip what was written; a piece written in part starts later.
        auto left = static_cast<std::size_t>(put);
        while (next < vectors.size() && left >= vectors[next].iov_len) {
            left -= vectors[next].iov_len;
            ++next;
        }
        if (left > 0) {
            vectors[next].iov_base = static_cast<char*>(vectors[next].iov_base) + left;
            vectors[next].iov_len -= left;
        }
    }
    return true;
}

// Which writer of `name` made `entry`, when it is one of its temporary files
// (".<name>.tmp.<pid>.<n>"): the writer's process id, else 0.
long TemporaryWriter(std::string_view entry, std::string_view name) {
    if (entry.size() <= name.size() + 6 || entry[0] != '.' || entry.substr(1, name.size()) != name ||
        entry.substr(1 + name.size(), 5) != ".tmp.") {
        return 0;
    }
    const std::string rest(entry.substr(name.size() + 6));
    const std::size_t dot = rest.find('.');
    if (dot == 0 || dot == std::string::npos || dot + 1 == rest.size() ||
        rest.find_first_not_of("0123456789.") != std::string::npos || rest.find('.', dot + 1) != std::string::npos) {
        return 0;
    }
    return std::strtol(rest.substr(0, dot).c_str(), nullptr, 10);
}

// Removes the temporary files that writers of `name` (a file of the open
// folder `dirFd`) killed mid-write left beside it, once their process is
// gone.
void RemoveAbandonedTemporaries(int dirFd, std::string_view name) {
    RemoveFilesOfGoneWriters(dirFd, [name](std::string_view entry) { return TemporaryWriter(entry, name); });
}

// The same for `target` named by its path.
void RemoveAbandonedTemporaries(const fs::path& dir, const fs::path& target) {
    const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        RemoveAbandonedTemporaries(dirFd, target.filename().native());
        ::close(dirFd);
    }
}

// The folder of a file, open for the calls made relative to it; created
// (with its parents) when missing. -1 when it cannot be had.
int OpenFolder(const fs::path& dir) {
    const char* name = dir.empty() ? "." : dir.c_str();
    int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    return fd;
}

// Writes bytes over the file open as `fd` (a file of more than one name),
// closes it, and keeps what it wrote as a read of `target`. Call with Mutex()
// held.
bool WriteInPlace(int fd, const fs::path& target, std::string bytes, std::shared_ptr<Document>* parsed) {
    struct stat written {};
    timespec writtenAt{};
    int why = WriteFileInPlace(fd, bytes);
    if (why == 0 && (writtenAt = detail::ReadTime(), ::fstat(fd, &written) != 0)) {
        why = errno;
    }
    if (::close(fd) != 0 && why == 0 && errno != EINTR) {
        why = errno;
    }
    if (why != 0) {
        return WriteFailed(why);
    }
    KeepWritten(target, std::move(bytes), parsed, written, writtenAt);
    return true;
}

} // namespace

// Why the calling thread's last write failed (LastProfileWriteError): set by
// the first step of a write that fails, cleared when a write begins.
int& WriteError() {
    thread_local int error = 0;
    return error;
}

bool WriteFailed(int error) {
    if (WriteError() == 0) {
        WriteError() = error != 0 ? error : EIO;
    }
    return false;
}

// Whether a write of the existing file `target`, which has `links` names,
// could be made now: the user may write the file itself (its own permission
// bits, not only its folder's: a file they may not write is refused, not
// replaced; a read-only file system too), and for a file of one name its
// folder takes a new file and a rename (a file of more names is written
// where it lies). A write that would leave the file's bytes as they are asks
// only this, so it is still refused where a write would be. (The file is
// asked, not opened: an open for writing would tell whoever watches it of a
// write. The folder's name is cut from the target's text: a path taken apart
// for it would be several allocations, at every write that changes nothing.)
bool Replaceable(const fs::path& target, nlink_t links) {
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        return WriteFailed(errno);
    }
    if (links > 1) {
        return true;
    }
    const std::string& name = target.native();
    const std::size_t slash = name.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : name.substr(0, slash == 0 ? 1 : slash);
    return ::access(dir.empty() ? "." : dir.c_str(), W_OK | X_OK) == 0 || WriteFailed(errno);
}

// Writes bytes to a new file beside target, syncs it and renames it over the
// target; an existing file of more than one name is written where it lies
// instead, and one the user may not write is refused. `mode` is the
// permission of the file being replaced (negative for a new file, which gets
// the umask's choice). Call with Mutex() held.
// `parsed`, when it holds one, is a document whose bytes are `bytes`: the
// read kept of the new file takes it over instead of parsing the bytes again.
bool ReplaceFile(const fs::path& target, std::string bytes, int mode, std::shared_ptr<Document>* parsed) {
    ForgetReads();
    const fs::path dir = target.parent_path();
    const std::string name = target.filename().native();
    // Every step below names the files relative to the folder, held open
    // from the search for abandoned temporaries to the sync of the rename.
    const int dirFd = OpenFolder(dir);
    if (dirFd < 0) {
        return WriteFailed(errno);
    }
    struct FolderCloser {
        int fd;
        ~FolderCloser() { ::close(fd); }
    } closer{dirFd};

    RemoveAbandonedTemporaries(dirFd, name);
    if (mode >= 0) {
        // The file is opened for writing as the user would open it: one they
        // may not write stays as it is, though its folder would take a new
        // file. One with a second name is written where it lies, so that
        // every name sees the new text.
        const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            return WriteFailed(errno);
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            const int why = S_ISREG(st.st_mode) ? errno : kNotRegularFile;
            ::close(fd);
            return WriteFailed(why);
        }
        if (st.st_nlink > 1) {
            return WriteInPlace(fd, target, std::move(bytes), parsed);
        }
        ::close(fd);
    }
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp.assign(".").append(name).append(".tmp.").append(std::to_string(::getpid())).append(".");
        temp.append(std::to_string(counter.fetch_add(1)));
        fd = ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return WriteFailed(errno);
        }
    }
    if (fd < 0) {
        return WriteFailed(EEXIST);
    }
    struct stat written {};
    timespec writtenAt{};
    // The first step that fails gives the reason (a full disk: ENOSPC).
    int why = 0;
    const auto step = [&why](bool done) {
        if (!done && why == 0) {
            why = errno;
        }
        return done;
    };
    bool ok = (mode < 0 || step(::fchmod(fd, static_cast<mode_t>(mode)) == 0)) && step(WriteAll(fd, {bytes})) &&
              step(::fsync(fd) == 0) && (writtenAt = detail::ReadTime(), step(::fstat(fd, &written) == 0));
    ok = step(::close(fd) == 0) && ok;
    if (!ok) {
        ::unlinkat(dirFd, temp.c_str(), 0);
        return WriteFailed(why);
    }
    if (::renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) {
        why = errno;
        ::unlinkat(dirFd, temp.c_str(), 0);
        return WriteFailed(why);
    }
    // Make the rename itself durable; the new content is already in place.
    ::fsync(dirFd);
    KeepWritten(target, std::move(bytes), parsed, written, writtenAt);
    return true;
}

} // namespace zembra::platform::profilefile

namespace zembra::platform {

using namespace profilefile;

void RemoveAbandonedProfileTemporaries(const fs::path& file) {
    std::lock_guard lock(Mutex());
    const fs::path target = Target(file);
    if (!target.empty()) {
        RemoveAbandonedTemporaries(target.parent_path(), target);
    }
}

int LastProfileWriteError() { return WriteError(); }

} // namespace zembra::platform
