// A test's thread held to the permission bits of files as an ordinary user
// is: a test run as root (as the CI runs) may write any file, a read-only
// one too, so while a NoPermissionOverride lives the calling thread gives up
// the capabilities that let it pass them by (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH) from its effective set, and takes them back at the
// end. The files it made itself stay readable and writable by their owner's
// bits. Problem() says why when it could not be had; the test skips with
// that reason. Capabilities belong to one thread: the one that made it,
// which does the writes.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zembra::testsupport {

class NoPermissionOverride {
public:
    NoPermissionOverride() {
        if (::geteuid() != 0) return; // an ordinary user's thread already is
        if (!Get(m_saved)) {
            m_problem = std::string("the thread's capabilities cannot be read: ") + std::strerror(errno);
            return;
        }
        Capabilities held = m_saved;
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) held.data[cap / 32].effective &= ~(1U << (cap % 32));
        if (!Set(held)) {
            m_problem = std::string("the capabilities cannot be given up: ") + std::strerror(errno);
            return;
        }
        m_dropped = true;
    }
    ~NoPermissionOverride() {
        if (m_dropped) (void)Set(m_saved);
    }
    NoPermissionOverride(const NoPermissionOverride&) = delete;
    NoPermissionOverride& operator=(const NoPermissionOverride&) = delete;

    // Empty when the thread is held to the permission bits.
    const std::string& Problem() const { return m_problem; }

private:
    struct Capabilities {
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    };
    static bool Get(Capabilities& caps) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &header, caps.data) == 0;
    }
    static bool Set(const Capabilities& caps) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &header, caps.data) == 0;
    }

    Capabilities m_saved;
    bool m_dropped = false;
    std::string m_problem;
};

} // namespace zembra::testsupport
