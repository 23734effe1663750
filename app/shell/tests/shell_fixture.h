// What the shell's tests share: the Qt application (offscreen, or xcb under
// the xvfb wrapper) with scripted message boxes and help, a private home with
// the scope-hardware module registered in its own registry, and a Shell on a
// manual clock (or the steady one) made fresh for each case.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "zembra/forms/form.h"
#include "zembra/forms/main_loop.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/services.h"
#include "zembra/platform/dynlib.h"
#include "zembra/platform/messages.h"
#include "zembra/platform/registry.h"
#include "zembra/platform/timers.h"
#include "zembra/shell/startup.h"
#include "zembra/testsupport/temp_home.h"

namespace shelltest {

namespace zp = zembra::platform;
namespace zf = zembra::forms;
namespace ts = zembra::testsupport;
namespace zw = zembra::window;
namespace zs = zembra::shell;
namespace zd = zembra::dialogs;

inline zf::qt::QtApplication& App() {
    static int argc = 1;
    static char name[] = "shell_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new zf::qt::QtApplication(argc, argv, false);
    return *app;
}

// Registers the scope-hardware module in the current registry (the private
// home's); true on success.
inline bool RegisterScopeModule(std::string* error) {
    static std::unique_ptr<zp::DynamicLibrary> module = zp::DynamicLibrary::Load("libzmbhscope.so", error);
    if (!module) return false;
    auto registerServer = module->Function<zp::RegisterServerFunction>(zp::kRegisterServerExport);
    return registerServer && registerServer() == zp::kS_OK;
}

// Registers the parser control module (the calculator's grmSigCalc) in the
// current registry; true on success.
inline bool RegisterParserModule(std::string* error) {
    static std::unique_ptr<zp::DynamicLibrary> module = zp::DynamicLibrary::Load("libmxparser.so", error);
    if (!module) return false;
    auto registerServer = module->Function<zp::RegisterServerFunction>(zp::kRegisterServerExport);
    return registerServer && registerServer() == zp::kS_OK;
}

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        zf::Application::Instance().SetCommand("");
        auto messages = std::make_unique<zf::ScriptedMessageBox>();
        m_messages = messages.get();
        zf::Services::SetMessages(std::move(messages));
        auto help = std::make_unique<zf::ScriptedHelp>();
        m_help = help.get();
        zf::Services::SetHelp(std::move(help));
        std::string error;
        ASSERT_TRUE(RegisterScopeModule(&error)) << error;
        ASSERT_TRUE(RegisterParserModule(&error)) << error;
        // The configuration dialogs' modal loops wait on this loop, which
        // answers each of them (see Answer) before it waits.
        m_answering = std::make_unique<AnsweringLoop>(*this, App().Loop());
        zf::Application::Instance().SetEventLoop(m_answering.get());
    }
    void TearDown() override {
        zf::Application::Instance().SetEventLoop(&App().Loop());
        m_answering.reset();
        m_answers.clear();
        m_shell.reset();
        zf::Services::SetMessages(nullptr);
        zf::Services::SetHelp(nullptr);
        zf::Application::Instance().SetCommand("");
    }

    // A fresh shell; with a manual clock unless steady is asked for.
    zs::Shell& MakeShell(bool steady = false, bool splash = false) {
        zs::ShellOptions options;
        if (!steady) options.clock = m_clock;
        options.loopWait = std::chrono::milliseconds(0);
        options.splash = splash;
        m_shell.reset(); // one shell at a time
        m_shell = std::make_unique<zs::Shell>(options);
        return *m_shell;
    }
    // Moves the manual clock and runs what its timers posted.
    void Tick(int ms) {
        m_clock->Advance(std::chrono::milliseconds(ms));
        zp::PumpMessages();
        zf::Application::Instance().DoEvents();
    }
    std::vector<std::string> Prompts() const {
        std::vector<std::string> out;
        for (const auto& shown : m_messages->History()) out.push_back(shown.prompt);
        return out;
    }

    // The next time the modal dialog `form` (fmConfigZembra, SetupForm,
    // fmSelectScope) shows, `answer` runs on it once; a dialog without an
    // answer is unloaded, as its Cancel would.
    void Answer(const std::string& form, std::function<void(zf::Form&)> answer) {
        m_answers[form] = std::move(answer);
    }
    // True when a dialog was answered.
    bool AnswerModalDialogs() {
        static const char* const kDialogs[] = {"fmConfigZembra", "SetupForm", "fmSelectScope"};
        const std::vector<zf::Form*> loaded = zf::Application::Instance().LoadedForms();
        for (zf::Form* form : loaded) {
            if (!form->IsModal()) continue;
            bool dialog = false;
            for (const char* name : kDialogs) dialog = dialog || form->Name() == name;
            if (!dialog) continue;
            auto it = m_answers.find(form->Name());
            if (it == m_answers.end()) {
                form->Unload();
                return true;
            }
            std::function<void(zf::Form&)> answer = std::move(it->second);
            m_answers.erase(it);
            answer(*form);
            return true;
        }
        return false;
    }

    ts::TempHome m_home;
    std::map<std::string, std::function<void(zf::Form&)>> m_answers;
    // The Qt loop, with the modal dialogs answered in a modal wait.
    class AnsweringLoop : public zf::EventLoop {
    public:
        AnsweringLoop(ShellFixture& owner, zf::EventLoop& inner) : m_owner(owner), m_inner(inner) {}
        void ProcessPending() override { m_inner.ProcessPending(); }
        void WaitForEvents(std::chrono::milliseconds timeout) override {
            if (zf::CurrentLoop() == zf::LoopKind::Modal && m_owner.AnswerModalDialogs()) {
                m_inner.ProcessPending();
                return;
            }
            m_inner.WaitForEvents(timeout);
        }
        void Beep() override { m_inner.Beep(); }
        void SetMousePointer(zf::MousePointer pointer) override { m_inner.SetMousePointer(pointer); }

    private:
        ShellFixture& m_owner;
        zf::EventLoop& m_inner;
    };
    std::unique_ptr<AnsweringLoop> m_answering;
    std::shared_ptr<zp::ManualClock> m_clock = std::make_shared<zp::ManualClock>();
    std::unique_ptr<zs::Shell> m_shell;
    zf::ScriptedMessageBox* m_messages = nullptr;
    zf::ScriptedHelp* m_help = nullptr;
};

} // namespace shelltest
