// Fixtures of the controls' tests: a control on the recording engine, sited
// in a container whose user mode the test sets, with its events recorded.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kvldd_ctrl.h"
#include "kvsr_ctrl.h"
#include "recording_engine.h"
#include "zembra/platform/automation.h"
#include "zembra/platform/messages.h"
#include "zembra/testsupport/raises.h"

namespace zembra::kavonetctl::testing {

namespace zp = zembra::platform;

struct FiredEvent {
    zp::DispId id;
    std::vector<zp::Variant> args; // values, references followed
};

// The automation error a call raises: its number (low 16 bits) and text;
// number -1 when the call raised nothing.
struct Raised {
    int number = -1;
    std::string text;
};
inline Raised RaisedBy(const std::function<void()>& call) {
    const auto error = zembra::testsupport::RaisedBy(call);
    if (!error.raised) return {};
    return {static_cast<int>(error.hresult & 0xFFFF), error.description};
}

template <class Control>
class ControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetEngine();
        Engine().ldd.version = 0x0200;
        control = std::make_shared<Control>(RecordingLoader());
        control->SetClientSite(&site);
        control->OnResetState();
        proxy = zp::DispatchProxy(control);
        control->Events()->Connect([this](zp::DispId id, std::span<zp::Variant> args) {
            FiredEvent e{id, {}};
            for (auto& a : args) e.args.push_back(a.Deref());
            fired.push_back(std::move(e));
        });
        control->SetMessageBoxHandler([this](const std::string& text) { boxes.push_back(text); });
    }
    void TearDown() override {
        proxy = zp::DispatchProxy();
        control.reset();
        zp::PumpMessages();
    }
    // Opens the recording engine's driver.
    void Open() { proxy.Put("Req_DLL_name", std::string("ZSIM16")); }
    // Posts a notification to the control's sink and lets it arrive.
    void Notify(std::uintptr_t code, std::uint32_t lParam) {
        ASSERT_TRUE(zp::PostMessage(control->SinkWindow(), CKvNotifySink::KavonetMessage(), code,
                                    static_cast<std::intptr_t>(lParam)));
        zp::PumpMessages();
    }
    static std::vector<std::int32_t> Ints(const FiredEvent& e) {
        std::vector<std::int32_t> v;
        for (const auto& a : e.args) v.push_back(a.ToI4());
        return v;
    }

    zp::BasicSite site{true};
    std::shared_ptr<Control> control;
    zp::DispatchProxy proxy;
    std::vector<FiredEvent> fired;
    std::vector<std::string> boxes;
};

using SrTest = ControlTest<CKvsrCtrl>;
using LddTest = ControlTest<CKvlddCtrl>;

} // namespace zembra::kavonetctl::testing
