// SIGINT and SIGTERM through a socket pair to the UI thread (see termination_signals.h).
#include "termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace zembra::shell {

namespace {

volatile sig_atomic_t g_writeEnd = -1;

// Runs in signal context, so it does only async-signal-safe work: it reads the published
// descriptor once and writes one byte holding the signal number. SIGINT and SIGTERM both fit in a
// char.
extern "C" void OnTerminationSignal(int signal) {
    // write() may change errno. The handler restores it before returning so the interrupted code
    // sees its own value.
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    const int fd = g_writeEnd;
    // A failed write is ignored. Because the socket is non-blocking, a full buffer drops the byte
    // instead of stalling the handler.
    if (fd >= 0) (void)!write(fd, &byte, 1);
    errno = saved;
}

} // namespace

struct TerminationSignals::Impl {
    int fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void(int)> request;
};

TerminationSignals::TerminationSignals(std::function<void(int signal)> request) : m_impl(std::make_unique<Impl>()) {
    m_impl->request = std::move(request);
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_impl->fds) != 0) {
        m_impl->fds[0] = m_impl->fds[1] = -1;
        return;
    }
    // The write end is published before the handlers are installed, so a signal that arrives right
    // after sigaction() already finds a valid descriptor.
    g_writeEnd = m_impl->fds[1];
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    if (QCoreApplication::instance() != nullptr) Watch();
}

void TerminationSignals::Watch() {
    // A second call, or a call after socketpair() failed, does nothing.
    if (m_impl->notifier || m_impl->fds[0] < 0) return;
    m_impl->notifier = std::make_unique<QSocketNotifier>(m_impl->fds[0], QSocketNotifier::Read);
    Impl* impl = m_impl.get();
    QObject::connect(impl->notifier.get(), &QSocketNotifier::activated, [impl] {
        char byte = 0;
        // The loop reads until the non-blocking read stops returning a byte. Several signals
        // queued before the notifier fired each produce their own request. The unsigned char cast
        // keeps the number non-negative.
        while (read(impl->fds[0], &byte, 1) == 1) {
            if (impl->request) impl->request(static_cast<unsigned char>(byte));
        }
    });
}

TerminationSignals::~TerminationSignals() {
    // The default actions are restored and g_writeEnd is cleared before the descriptors close, so
    // a late signal cannot write into a descriptor that is being closed or reused.
    if (m_impl->fds[1] >= 0) {
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        g_writeEnd = -1;
    }
    // The notifier watches fds[0], so it is destroyed before that descriptor is closed.
    m_impl->notifier.reset();
    for (int& fd : m_impl->fds) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

bool TerminationSignals::Installed() const { return m_impl->fds[1] >= 0; }

} // namespace zembra::shell
