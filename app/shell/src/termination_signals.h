// SIGINT and SIGTERM turned into a request on the UI thread: the signal
// handler only writes the signal's number into a socket pair; a Qt socket
// notifier on the other end runs the request from whichever loop the UI
// thread is in (the main loop's wait, a yield inside the load, or the modal
// loop of a message box or dialog).
//
// One object at a time per process (the handler's socket is process-wide).
// Construct and destroy on the UI thread. It may be made before the Qt
// application (so that a signal that comes while the application starts is
// kept): Watch() then starts the notifier once the application exists.
#pragma once

#include <functional>
#include <memory>

namespace zembra::shell {

class TerminationSignals {
public:
    // Installs the handlers of SIGINT and SIGTERM; `request` runs on the UI
    // thread once per signal received (its number as argument), from the
    // loop running then. When the socket pair cannot be made, nothing is
    // installed (Installed() false) and the signals keep their default action.
    // With a Qt application alive the notifier starts here, else in Watch().
    explicit TerminationSignals(std::function<void(int signal)> request);
    // Restores the default action of both signals and closes the socket pair.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    bool Installed() const;
    // Starts the notifier if it has not started (the Qt application must
    // exist); the signals received before it are delivered then.
    void Watch();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace zembra::shell
