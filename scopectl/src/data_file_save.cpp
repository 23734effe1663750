// Writing a data set's bytes into its file, and removing the temporary files
// of saves into its folder that were killed on the way.
#include "data_file_save.h"

#include "zembra/platform/file_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace zembra::scopectl {
namespace {

// "Cannot write /data/run.dat: No space left on device".
bool Fail(std::string& failure, const char* what, const std::string& path, int error) {
    failure = std::string("Cannot ") + what + " " + path + ": " + std::generic_category().message(error);
    return false;
}

// A file descriptor, closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void Reset(int fd) {
        Close();
        m_fd = fd;
    }
    // Closes it: 0, or the error the close gave.
    int Close() {
        const int fd = std::exchange(m_fd, -1);
        if (fd < 0 || ::close(fd) == 0 || errno == EINTR) return 0;
        return errno;
    }

private:
    int m_fd;
};

// Writes all of `bytes` where the file stands: 0, or the error that stopped
// it.
int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// The file a save of `path` writes: the one a symbolic link names.
std::string Resolved(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
    }
    return path;
}

// The folder of `path` (with its slash, or empty) and its name.
std::pair<std::string, std::string> Split(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {std::string(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

constexpr std::string_view kTemporaryMark = ".tmp";

// Whether `entry` names a temporary file of a save (".NAME.tmpPID-N", NAME
// any name, itself perhaps holding ".tmp"), and the PID of the process that
// made it.
bool IsTemporary(std::string_view entry, pid_t& pid) {
    const std::size_t mark = entry.rfind(kTemporaryMark);
    // A dot, a name of at least one character, the mark.
    if (entry.size() < 2 || entry[0] != '.' || mark == std::string_view::npos || mark < 2) return false;
    const std::string_view rest = entry.substr(mark + kTemporaryMark.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 10 || dash + 1 == rest.size()) return false;
    const auto digits = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1))) return false;
    const long long value = std::strtoll(std::string(rest.substr(0, dash)).c_str(), nullptr, 10);
    if (value <= 0 || value > INT_MAX) return false;
    pid = static_cast<pid_t>(value);
    return true;
}

// Removes the temporary files that saves into `folder` left when they were
// killed, whatever file they were saving: plain files of this user whose
// process is gone. A file of a process that still runs, or that is not ours
// to ask about, stays.
void RemoveAbandonedSaves(const std::string& folder) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    platform::RemoveFilesOfGoneWriters(::dirfd(dir), [](std::string_view entry) -> long {
        pid_t pid = 0;
        return IsTemporary(entry, pid) ? pid : 0;
    });
    ::closedir(dir);
}

// A new temporary file for a save of `name` in `folder`; `temp` its path.
// Not open when the folder takes no new file.
int CreateTemporary(const std::string& folder, const std::string& name, std::string& temp) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = folder + "." + name + std::string(kTemporaryMark) + std::to_string(::getpid()) + "-" +
               std::to_string(counter++);
        // 0666 less the umask, as any new file.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Writes `bytes` over the file open as `file` where it lies (every name it
// has keeps the new bytes; what a kill can leave is said at
// platform::WriteFileInPlace) and closes it.
bool InPlace(Fd& file, const std::string& path, std::string_view bytes, std::string& failure) {
    int error = platform::WriteFileInPlace(file.Get(), bytes);
    if (const int closed = file.Close(); error == 0) error = closed;
    return error == 0 || Fail(failure, "write", path, error);
}

} // namespace

bool ReplaceFileWith(const std::string& path, std::string_view bytes, std::string& failure) {
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0; // through a link
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe: written as it stands.
        Fd file(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
        if (!file) return Fail(failure, "open", path, errno);
        int error = WriteAll(file.Get(), bytes);
        if (const int closed = file.Close(); error == 0) error = closed;
        return error == 0 || Fail(failure, "write", path, error);
    }
    const std::string target = exists ? Resolved(path) : path;
    const auto [folder, name] = Split(target);
    RemoveAbandonedSaves(folder);

    Fd existing;
    if (exists) {
        // Opened for writing as the user would open it, so that a file the
        // user may not write (its own permissions, a read-only file system)
        // is refused, as one that cannot be opened, and stays as it is.
        existing.Reset(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
        if (!existing) return Fail(failure, "open", path, errno);
        // A file with a second name: a new file would leave that name on
        // the old data.
        if (st.st_nlink > 1) return InPlace(existing, path, bytes, failure);
    }
    std::string temp;
    Fd file(CreateTemporary(folder, name, temp));
    if (!file) {
        // The folder takes no new file: the file itself.
        if (!existing) existing.Reset(::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
        if (!existing) return Fail(failure, "open", path, errno);
        return InPlace(existing, path, bytes, failure);
    }
    // The file written in place after all, the temporary taken away.
    const auto inPlace = [&] {
        file.Close();
        (void)::unlink(temp.c_str());
        return InPlace(existing, path, bytes, failure);
    };
    if (exists) {
        // An existing file keeps its owner and group (a file shared with a
        // group, or another user's that the user may write): a new file
        // that cannot be given them is no replacement, and the file is
        // written itself. Then its permissions (after the owner, whose
        // change clears the set-id bits).
        struct stat made {};
        if (::fstat(file.Get(), &made) != 0) return inPlace();
        if ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) && ::fchown(file.Get(), st.st_uid, st.st_gid) != 0)
            return inPlace();
        (void)::fchmod(file.Get(), st.st_mode & 07777);
    }
    int error = WriteAll(file.Get(), bytes);
    if (error == 0 && ::fsync(file.Get()) != 0) error = errno;
    if (const int closed = file.Close(); error == 0) error = closed;
    const char* what = "write";
    if (error == 0 && std::rename(temp.c_str(), target.c_str()) != 0) {
        error = errno;
        what = "replace";
        // A folder that lets the file be written but not replaced.
        if (existing && (error == EPERM || error == EACCES)) return inPlace();
    }
    if (error == 0) return true;
    (void)::unlink(temp.c_str());
    return Fail(failure, what, path, error);
}

bool AppendToFile(const std::string& path, std::string_view bytes, std::string& failure) {
    RemoveAbandonedSaves(Split(Resolved(path)).first);
    Fd file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
    if (!file) return Fail(failure, "open", path, errno);
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0) return Fail(failure, "open", path, errno);
    const bool regular = S_ISREG(st.st_mode);
    // One write for the whole set: a kill can cut it only inside that call.
    int error = WriteAll(file.Get(), bytes);
    if (error == 0 && regular && ::fsync(file.Get()) != 0) error = errno;
    if (error != 0 && regular && ::ftruncate(file.Get(), st.st_size) != 0) {
        Fail(failure, "write", path, error);
        failure += "; the unfinished data set stays at its end (" + std::generic_category().message(errno) + ")";
        return false;
    }
    if (const int closed = file.Close(); error == 0 && closed != 0) {
        error = closed;
        if (regular) (void)::truncate(path.c_str(), st.st_size);
    }
    return error == 0 || Fail(failure, "write", path, error);
}

} // namespace zembra::scopectl
