// A hosted scope-hardware control for the tests: a private home, a private
// library folder holding the back ends the loader may find (the simulated one
// and a stand-in under the real one's name), a site at run time, a manual
// clock for the poll timer and a record of the events fired.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fake_scope.h"
#include "scope_ctrl.h"
#include "scope_ctrl_probe.h"
#include "scope_typelib.h"
#include "zembra/platform/automation.h"
#include "zembra/platform/dynlib.h"
#include "zembra/testsupport/temp_home.h"

namespace scopetest {

namespace sc = zembra::scopectl;
namespace zp = zembra::platform;
namespace ts = zembra::testsupport;
using zp::Variant;

// Points ZEMBRA_LIB_DIR at a folder of the test's own for its lifetime.
class LibDirOverride {
public:
    explicit LibDirOverride(const std::filesystem::path& dir) {
        const char* old = std::getenv("ZEMBRA_LIB_DIR");
        m_had = old != nullptr;
        if (old) m_old = old;
        setenv("ZEMBRA_LIB_DIR", dir.c_str(), 1);
    }
    ~LibDirOverride() {
        if (m_had)
            setenv("ZEMBRA_LIB_DIR", m_old.c_str(), 1);
        else
            unsetenv("ZEMBRA_LIB_DIR");
    }

private:
    bool m_had = false;
    std::string m_old;
};

// What the scope control fired, in order.
struct EventLog {
    std::vector<zp::DispId> ids;
    int Count(zp::DispId id) const {
        int n = 0;
        for (auto i : ids) n += i == id;
        return n;
    }
};

class ScopeFixture : public ::testing::Test {
protected:
    // variant: which stand-in lies under the real back end's name ("full",
    // "noerrmsg", "noclose", or "" for none).
    explicit ScopeFixture(const std::string& variant = "full")
        : m_libDir(m_home.root() / "lib"), m_override((std::filesystem::create_directories(m_libDir), m_libDir)) {
        std::filesystem::create_symlink(ts::LibDir() / "libzmbhdemo32.so", m_libDir / "libzmbhdemo32.so");
        if (!variant.empty()) {
            std::filesystem::create_symlink(ts::LibDir() / ("libscopectl_fake_" + variant + ".so"),
                                            m_libDir / "libzmbhkavonet.so");
            m_fakeLibrary = zp::DynamicLibrary::Load("libzmbhkavonet.so");
            auto state = m_fakeLibrary ? m_fakeLibrary->Function<FakeScopeState* (*)()>("FakeScope_State") : nullptr;
            if (state) {
                fake = state();
                fake->Reset();
            }
        }
        clock = std::make_shared<zp::ManualClock>();
        ctl = std::make_shared<sc::CZMBHScopeCtrl>(clock);
        ctl->SetClientSite(&site);
        ctl->OnResetState();
        ctl->CreateControlWindow();
        scope = zp::DispatchProxy(ctl);
        m_connection = zp::ScopedConnection(*ctl->Events(),
                                            [this](zp::DispId id, std::span<Variant>) { events.ids.push_back(id); });
        site.ClearRecord();
    }

    ~ScopeFixture() override {
        m_connection.Disconnect();
        ctl->DestroyControlWindow();
        ctl->SetClientSite(nullptr);
        ctl.reset();
        zp::PumpMessages();
    }

    // Loads the back end of a driver type and initialises it.
    void LoadAndInit(std::int16_t driverType) {
        scope.Put(sc::dispid::DriverType, driverType);
        scope.Put(sc::dispid::Action, std::int16_t{4});
        scope.Put(sc::dispid::Action, std::int16_t{2});
    }
    // Two channels with the first (and optionally the second) enabled.
    void TwoChannels(bool secondEnabled = true) {
        scope.Put(sc::dispid::ChnNum, std::int16_t{2});
        scope.Put(sc::dispid::ChnThis, std::int16_t{1});
        scope.Put(sc::dispid::ChnEnabled, secondEnabled);
        scope.Put(sc::dispid::ChnThis, std::int16_t{0});
        scope.Put(sc::dispid::ChnEnabled, true);
    }
    // Moves the manual clock and dispatches the ticks it posted.
    void Tick(int ms) {
        clock->Advance(std::chrono::milliseconds(ms));
        zp::PumpMessages();
    }
    // What the control's engine is doing.
    sc::ScopeCtrlProbe probe() const { return sc::ScopeCtrlProbe(*ctl); }
    std::int32_t State() const { return probe().EngineState().state; }

    // The error a call raises (fails the test when it raises none).
    template <class F>
    static zp::AutomationError ErrorOf(F&& f) {
        try {
            f();
        } catch (const zp::AutomationError& e) {
            return e;
        }
        ADD_FAILURE() << "no error raised";
        return zp::AutomationError(0, "");
    }

    ts::TempHome m_home;
    std::filesystem::path m_libDir;
    LibDirOverride m_override;
    std::unique_ptr<zp::DynamicLibrary> m_fakeLibrary;
    FakeScopeState* fake = nullptr;
    zp::BasicSite site{true};
    std::shared_ptr<zp::ManualClock> clock;
    std::shared_ptr<sc::CZMBHScopeCtrl> ctl;
    zp::DispatchProxy scope;
    EventLog events;
    zp::ScopedConnection m_connection;
};

} // namespace scopetest
