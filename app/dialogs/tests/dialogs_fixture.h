// What the dialogs' tests share: the real scope-hardware control as the
// program hosts it, on the simulated back end, polled on a manual clock,
// with the main window's Done handler; a recorder of the window port; and
// the scripted desktop services installed for one test and put back after it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zembra/core/acquisition.h"
#include "zembra/core/core_hooks.h"
#include "zembra/core/hardware_config.h"
#include "zembra/core/instrument.h"
#include "zembra/core/run_state.h"
#include "zembra/core/settings.h"
#include "zembra/core/waveform_store.h"
#include "zembra/forms/form.h"
#include "zembra/forms/services.h"
#include "zembra/platform/dispatch.h"
#include "zembra/testsupport/real_scope.h"
#include "zembra/testsupport/temp_home.h"

namespace paneltest {

namespace zc = zembra::core;
namespace zf = zembra::forms;
namespace zp = zembra::platform;

// The window port as the status label and the Run/Stop key see it.
class WindowRecorder final : public zc::WindowHooks {
public:
    explicit WindowRecorder(zc::Instrument& instrument) : m_instrument(instrument) { instrument.SetWindow(this); }
    ~WindowRecorder() override { m_instrument.SetWindow(nullptr); }
    WindowRecorder(const WindowRecorder&) = delete;
    WindowRecorder& operator=(const WindowRecorder&) = delete;

    void MessageBox(const std::string& text, const std::string&, zc::MessageIcon) override { boxes.push_back(text); }
    void Beep() override {}
    void Yield() override { ++yields; }
    void SetStatusText(const std::string& text) override { statuses.push_back(text); }
    void SetStatusColour(std::uint32_t) override {}
    std::string RunStopCaption() const override { return caption; }
    void SetRunStopCaption(const std::string& c) override { caption = c; }
    std::uint32_t SaveButtonColour() const override { return 0; }
    void SetSaveButtonColour(std::uint32_t) override {}
    void EnableHardwareMenus(bool) override {}
    void SelectPostTrigger() override {}
    void FillTimeDivList() override {}
    void UpdateTimeWindows() override {}

    std::vector<std::string> boxes;
    std::vector<std::string> statuses;
    std::string caption = "&Run";
    int yields = 0;

private:
    zc::Instrument& m_instrument;
};

// Scripted services owned by the forms layer for the test's lifetime; the
// pointers are the installed ones.
struct ScriptedServices {
    ScriptedServices() {
        auto m = std::make_unique<zf::ScriptedMessageBox>();
        auto f = std::make_unique<zf::ScriptedFileDialog>();
        auto p = std::make_unique<zf::ScriptedPrinter>();
        auto h = std::make_unique<zf::ScriptedHelp>();
        messages = m.get();
        files = f.get();
        printer = p.get();
        help = h.get();
        zf::Services::SetMessages(std::move(m));
        zf::Services::SetFiles(std::move(f));
        zf::Services::SetPrinting(std::move(p));
        zf::Services::SetHelp(std::move(h));
    }
    ~ScriptedServices() {
        zf::Services::SetMessages(nullptr);
        zf::Services::SetFiles(nullptr);
        zf::Services::SetPrinting(nullptr);
        zf::Services::SetHelp(nullptr);
        zf::Application::Instance().SetHelpFile("");
    }
    ScriptedServices(const ScriptedServices&) = delete;
    ScriptedServices& operator=(const ScriptedServices&) = delete;

    zf::ScriptedMessageBox* messages;
    zf::ScriptedFileDialog* files;
    zf::ScriptedPrinter* printer;
    zf::ScriptedHelp* help;
};

// The real control on the manual clock, handed to a fresh instrument; Done
// runs the core's worker as the main window does.
class RealControl : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_scope.Create(&error)) << error;
        m_control = m_scope.Control();
        inst.SetScopeControl(m_control);
        zp::EventSinkMap sinks;
        sinks.On(zc::scopeevent::Done, [this](std::span<zp::Variant>) {
            ++done;
            zc::ProcessAcquiredData(inst);
        });
        m_scope.Listen(sinks);
        inst.gSettings = zc::FactorySettings();
        zc::SetDemoConfig(inst.gHwConfig);
        inst.Waveforms.InitWaveformStore();
    }
    void TearDown() override {
        inst.SetScopeControl(nullptr);
        m_scope.Disconnect();
        m_control.reset();
    }

    void Tick(int ms) { m_scope.Tick(ms); }
    // The simulated instrument loaded and initialised.
    void LoadSimulated() {
        zc::SelectBackEnd(inst, zc::kDriverTypeSimulated);
        ASSERT_TRUE(zc::LoadDriver(inst));
        ASSERT_TRUE(zc::ReinitialiseHardware(inst));
    }
    // The Run command: a continuous run, its first record in.
    void RunContinuous() {
        inst.Run.gRunMode = zc::kModeContinuous;
        inst.Run.gRunState = zc::kRunWaitingTrigger;
        zc::ShowRunState(inst);
        ASSERT_EQ(zc::DsoApplySettings(inst), 0);
        ASSERT_TRUE(zc::DsoStart(inst));
        Tick(20);
        ASSERT_EQ(done, 1);
        ASSERT_EQ(inst.Run.gRunState, zc::kRunRunning);
    }
    std::string SaveFile() { return inst.ScopeControl().Get<std::string>(zc::scopeid::Save_file); }

    zembra::testsupport::TempHome home;
    ScriptedServices services;
    zc::Instrument inst; // a fresh instrument for every case
    WindowRecorder window{inst};
    int done = 0;

private:
    zembra::testsupport::RealScope m_scope;
    std::shared_ptr<zp::Dispatch> m_control;
};

} // namespace paneltest
