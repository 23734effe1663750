// The real scope-hardware control as a container hosts it, for the tests
// that drive it: its module registered in the current registry (the test's
// TempHome, which must be made first and outlive this), the control created
// by platform::CreateControl on a manual clock, sited at a run-time site,
// reset, with its window. Time moves only when the test ticks it.
//
//     ts::TempHome home;
//     ts::RealScope scope;
//     ASSERT_TRUE(scope.Create(&error)) << error;
//     instrument.SetScopeControl(scope.Control());
//     scope.Listen(sinks);
//     scope.Tick(20);   // 20 ms: a poll of the control's timer
//
// Everything runs on the test's (UI) thread.
#pragma once

#include <memory>
#include <string>

#include "zembra/platform/dispatch.h"
#include "zembra/platform/dynlib.h"
#include "zembra/platform/timers.h"

namespace zembra::testsupport {

class RealScope {
public:
    // The control's programmatic id, as the program names it.
    static constexpr const char* kProgId = "ZMBHSCOPE.ZMBHScopeCtrl.1";

    RealScope();
    // Disconnects the sinks, takes the site from the control, releases this
    // holder's reference and dispatches the messages the release posted.
    ~RealScope();
    RealScope(const RealScope&) = delete;
    RealScope& operator=(const RealScope&) = delete;

    // Registers the module and creates the control. False, with *error (when
    // given) naming the step and its cause, when either fails; the control
    // is then null. Call once.
    [[nodiscard]] bool Create(std::string* error = nullptr);

    // The control; null before Create or when it failed.
    const std::shared_ptr<platform::Control>& Control() const { return m_control; }
    platform::ManualClock& Clock() { return *m_clock; }
    platform::BasicSite& Site() { return m_site; }

    // Connects the handlers of `sinks` to the control's events, replacing
    // those connected before; they stay connected until Disconnect or the
    // end of this fixture. Needs the control.
    void Listen(const platform::EventSinkMap& sinks);
    void Disconnect() { m_connection.Disconnect(); }

    // Moves the manual clock on by `ms` milliseconds (firing the timers due)
    // and dispatches the messages queued.
    void Tick(int ms);

private:
    std::shared_ptr<platform::ManualClock> m_clock = std::make_shared<platform::ManualClock>();
    platform::BasicSite m_site{/*userMode=*/true};
    std::unique_ptr<platform::DynamicLibrary> m_module;
    std::shared_ptr<platform::Control> m_control;
    platform::ScopedConnection m_connection;
};

} // namespace zembra::testsupport
