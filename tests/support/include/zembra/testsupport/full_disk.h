// A folder on a disk of its own that can be filled to the last byte, for the
// tests of what a write does when the disk is full: a small tmpfs mounted
// over the folder in a mount namespace of the calling thread (so nothing
// outside the test sees it), taken down again at the end. Needs the right to
// mount (root, as the CI runs); Problem() says why when it could not be had,
// and the test skips with that reason. Use from one thread: the one that
// made it, which does the writes.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace zembra::testsupport {

class FullDisk {
public:
    // Mounts a tmpfs of `bytes` over `folder` (made when missing).
    FullDisk(const std::filesystem::path& folder, std::size_t bytes) : m_folder(folder) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (::unshare(CLONE_NEWNS) != 0) {
            m_problem = std::string("no mount namespace of its own (unshare: ") + std::strerror(errno) + ")";
            return;
        }
        // Nothing mounted here may reach the namespace the test came from.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            m_problem = std::string("the mounts cannot be made private: ") + std::strerror(errno);
            return;
        }
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            m_problem = std::string("no tmpfs can be mounted: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
    }
    ~FullDisk() {
        if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Empty when the folder is on the small disk.
    const std::string& Problem() const { return m_problem; }

    // Takes every byte left with a file of its own (`filler` in the folder);
    // true when the disk is then full (a write of one more byte fails with
    // ENOSPC).
    bool Fill() const {
        const std::string name = (m_folder / ".filler").string();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        char block[4096] = {};
        for (std::size_t size = sizeof block; size > 0;) {
            const ssize_t put = ::write(fd, block, size);
            if (put < 0 && errno == ENOSPC) {
                size /= 2;
            } else if (put < 0 && errno != EINTR) {
                break;
            }
        }
        const bool full = ::write(fd, block, 1) < 0 && errno == ENOSPC;
        ::close(fd);
        return full;
    }
    // Gives the space back (removes the filler).
    void Free() const {
        std::error_code ec;
        std::filesystem::remove(m_folder / ".filler", ec);
    }

private:
    std::filesystem::path m_folder;
    std::string m_problem;
    bool m_mounted = false;
};

} // namespace zembra::testsupport
