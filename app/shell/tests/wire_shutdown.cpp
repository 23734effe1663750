// SIGTERM and SIGINT at any point of a run, in process: the real handlers
// (TerminationSignals) with the program's request, the signal raised at the
// n-th yield of the load, in the main loop, while the scope is running, and
// while a message box or a modal dialog is open. Each time the program ends
// through its loop with status 0, the modal closed with its refusing answer,
// and the settings it keeps at exit are in the file, unless the signal
// stopped the load half-way: then the file keeps what it held.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <string>

#include "shell_fixture.h"
#include "termination_signals.h"
#include "zembra/chart/scope_dsp.h"
#include "zembra/core/run_state.h"
#include "zembra/core/settings_file.h"
#include "zembra/window/scope_panel.h"

namespace shelltest {
namespace {

namespace zc = zembra::core;

// The fixture's loop, raising a signal at the n-th yield (a DoEvents of the
// load or of a handler), before the yield runs its events.
class SignallingLoop : public zf::EventLoop {
public:
    explicit SignallingLoop(zf::EventLoop& inner) : m_inner(inner) {}
    void ProcessPending() override {
        if (zf::CurrentLoop() == zf::LoopKind::Yield && ++m_yields == raiseAt && signal != 0) std::raise(signal);
        m_inner.ProcessPending();
    }
    void WaitForEvents(std::chrono::milliseconds timeout) override { m_inner.WaitForEvents(timeout); }
    void Beep() override { m_inner.Beep(); }
    void SetMousePointer(zf::MousePointer pointer) override { m_inner.SetMousePointer(pointer); }
    int Yields() const { return m_yields; }
    int raiseAt = 0;
    int signal = SIGTERM;

private:
    zf::EventLoop& m_inner;
    int m_yields = 0;
};

class Shutdown : public ShellFixture {
protected:
    std::string IniText() { return ts::ReadFile(m_home.zembraConfig() / "Zembra2.ini"); }
    // Runs a whole program (Start, Run) with the handlers installed, the
    // signal raised at the yield `raiseAt` (0: none); `during` runs after
    // Start. The exit status.
    int RunProgram(int raiseAt, int signal, const std::function<void(zs::Shell&)>& during = {}) {
        SignallingLoop loop(zf::Application::Instance().Loop());
        loop.raiseAt = raiseAt;
        loop.signal = signal;
        zf::Application::Instance().SetEventLoop(&loop);
        zs::Shell* running = nullptr;
        zs::TerminationSignals termination([&running](int) {
            if (running) running->RequestClose();
        });
        EXPECT_TRUE(termination.Installed());
        int status = -1;
        {
            zs::ShellOptions options;
            options.clock = m_clock;
            options.loopWait = std::chrono::milliseconds(10);
            options.splash = false;
            zs::Shell shell(options);
            running = &shell;
            status = shell.Start();
            startYields = loop.Yields();
            if (status == 0 && during) during(shell);
            // Nothing else would end it: a loop that does not end is a fault.
            int passes = 0;
            while (status == 0 && shell.LoopPass()) {
                if (++passes > 2000) {
                    ADD_FAILURE() << "the program did not end after the signal";
                    shell.Panel().Unload();
                }
            }
            if (status == 0) status = shell.Run();
            running = nullptr;
        }
        zf::Application::Instance().SetEventLoop(m_answering.get());
        lastYields = loop.Yields();
        return status;
    }
    void ExpectSettingsWritten(const std::string& where) {
        const std::string ini = IniText();
        EXPECT_NE(ini.find("Save_Setup_On_Exit=-1"), std::string::npos) << where << "\n" << ini;
        EXPECT_NE(ini.find("[Default_Setup_of_Scope1]"), std::string::npos) << where << "\n" << ini;
        EXPECT_NE(ini.find("Scope_Form_Left="), std::string::npos) << where << "\n" << ini;
    }
    int lastYields = 0;
    int startYields = 0; // the yields up to the end of Start (the load's)
};

TEST_F(Shutdown, ASignalAtAnyYieldOfTheLoadEndsTheProgramWithItsSettings) {
    // How many yields a run without a signal makes (the load and the loop).
    ASSERT_EQ(RunProgram(0, 0, [](zs::Shell& shell) { shell.Panel().Unload(); }), 0);
    const int yields = lastYields;
    const int loadYields = startYields;
    ASSERT_GT(loadYields, 5);
    const auto ini = m_home.zembraConfig() / "Zembra2.ini";
    for (int at = 1; at <= yields; ++at) {
        std::filesystem::remove(ini);
        const int signal = at % 2 == 0 ? SIGTERM : SIGINT;
        EXPECT_EQ(RunProgram(at, signal), 0) << "signal at yield " << at;
        const std::string where = "signal at yield " + std::to_string(at);
        // A load the signal stopped half-way writes nothing back at exit (its
        // values are not all the file's); once loaded, the settings are kept:
        // all of them or none.
        const std::string text = IniText();
        const bool saved = text.find("Save_Setup_On_Exit=") != std::string::npos ||
                           text.find("[Default_Setup_of_Scope1]") != std::string::npos;
        if (at == 1)
            EXPECT_FALSE(saved) << where << "\n" << text;
        else if (at > loadYields || saved)
            ExpectSettingsWritten(where);
    }
}

TEST_F(Shutdown, ACloseDuringTheLoadNeverReplacesTheSavedSetup) {
    // A setup of the user's on file: channel 1 at another range than the
    // factory's, saving on exit.
    ASSERT_EQ(RunProgram(0, 0, [](zs::Shell& shell) { shell.Panel().Unload(); }), 0);
    const int yields = lastYields;
    std::string prepared = IniText();
    const std::string factory = "Vdiv_Channel1=9";
    const auto at = prepared.find(factory);
    ASSERT_NE(at, std::string::npos) << prepared;
    prepared.replace(at, factory.size(), "Vdiv_Channel1=5");
    for (int n = 1; n <= yields; ++n) {
        ASSERT_TRUE(ts::WriteFile(m_home.zembraConfig() / "Zembra2.ini", prepared));
        EXPECT_EQ(RunProgram(n, n % 2 == 0 ? SIGTERM : SIGINT), 0) << "signal at yield " << n;
        const std::string ini = IniText();
        // Unloaded or loaded and saved again, the user's setup is what it was.
        EXPECT_NE(ini.find("Vdiv_Channel1=5"), std::string::npos) << "signal at yield " << n << "\n" << ini;
        EXPECT_NE(ini.find("Save_Setup_On_Exit=-1"), std::string::npos) << "signal at yield " << n;
    }
}

TEST_F(Shutdown, ASignalWhileRunningOrIdleEndsTheProgram) {
    // Right after the start the window's activation is still on its way: it
    // gives the chart the keyboard focus after the window has closed, and
    // the chart loses it only when its widget goes, which must not reach the
    // trace display that went before it.
    struct Case {
        const char* name;
        bool run;
        int loopPasses;
        int signal;
    };
    for (const Case c : {Case{"at once", false, 0, SIGTERM}, Case{"at once, SIGINT", false, 0, SIGINT},
                         Case{"idle", false, 3, SIGTERM}, Case{"running", true, 3, SIGINT}}) {
        std::filesystem::remove(m_home.zembraConfig() / "Zembra2.ini");
        const int status = RunProgram(0, 0, [this, c](zs::Shell& shell) {
            if (c.run) {
                shell.Panel().RunStopCmd.Press();
                Tick(20);
                EXPECT_EQ(shell.inst.Run.gRunState, zc::kRunRunning) << c.name;
            }
            for (int i = 0; i < c.loopPasses; ++i) ASSERT_TRUE(shell.LoopPass());
            std::raise(c.signal);
        });
        EXPECT_EQ(status, 0) << c.name;
        ExpectSettingsWritten(c.name);
    }
}

TEST_F(Shutdown, ASignalWhileAMessageBoxIsOpenClosesItWithItsRefusingAnswer) {
    // The program's own message box service (a real modal QMessageBox).
    zf::Services::SetMessages(zf::qt::MakeQtMessageBox());
    int answer = 0;
    bool stillOpen = false;
    const int status = RunProgram(0, 0, [&](zs::Shell&) {
        QTimer::singleShot(20, [] { std::raise(SIGTERM); });
        // A box left open would hold the test here: a watchdog says so.
        QTimer::singleShot(5000, [&stillOpen] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                stillOpen = true;
                box->close();
            }
        });
        answer = zf::Services::Messages().Show("Replace the file?", zf::mb::kYesNo | zf::mb::kQuestion, "Zembra");
    });
    EXPECT_FALSE(stillOpen) << "the box stayed open after the signal";
    EXPECT_EQ(answer, zf::mb::kNo);
    EXPECT_EQ(status, 0);
    ExpectSettingsWritten("message box");
}

TEST_F(Shutdown, ASignalWhileAModalFormIsOpenClosesIt) {
    zf::Form dialog("SignalTestDialog");
    bool stillOpen = false;
    const int status = RunProgram(0, 0, [&](zs::Shell&) {
        QTimer::singleShot(20, [] { std::raise(SIGINT); });
        QTimer::singleShot(5000, [&] {
            if (dialog.Loaded()) {
                stillOpen = true;
                dialog.Unload();
            }
        });
        dialog.Show(true);
    });
    EXPECT_FALSE(stillOpen) << "the dialog stayed open after the signal";
    EXPECT_FALSE(dialog.Loaded());
    EXPECT_EQ(status, 0);
    ExpectSettingsWritten("modal form");
}

TEST_F(Shutdown, ASignalEndsTheProgramThoughTheModalFormRefusesToUnload) {
    zf::Form dialog("RefusingDialog");
    int asked = 0;
    dialog.OnUnload = [&asked](int& cancel) {
        ++asked;
        cancel = 1;
    };
    bool stillOpen = false;
    const int status = RunProgram(0, 0, [&](zs::Shell&) {
        QTimer::singleShot(20, [] { std::raise(SIGTERM); });
        QTimer::singleShot(5000, [&] {
            if (dialog.Loaded()) {
                stillOpen = true;
                dialog.OnUnload = nullptr;
                dialog.Unload();
            }
        });
        dialog.Show(true);
    });
    EXPECT_FALSE(stillOpen) << "the refusing dialog stayed open after the signal";
    EXPECT_FALSE(dialog.Loaded());
    EXPECT_GE(asked, 1) << "its Unload handler is still asked";
    EXPECT_EQ(status, 0);
    ExpectSettingsWritten("refusing modal form");
}

} // namespace
} // namespace shelltest
