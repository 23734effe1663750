// The fixture of the end-to-end tests that look at the program's windows as
// a window manager frames them: a private home, the test's X server with a
// window manager (openbox, started and ended with the case; the case is
// skipped with the reason where none can start) or without one, the program
// started and closed as a user does, and its dialogs opened from the
// keyboard (XTest). Test code only.
//
// Include it after every other header (it brings Xlib).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>

#include "e2e_process.h"
#include "zembra/testsupport/temp_home.h"

// The X server's header first: it brings the Qt headers it needs before Xlib.
#include "e2e_x_server.h"

#include "e2e_window_manager.h"

namespace zembra::e2e {

inline constexpr const char* kMainCaption = "Zembra Digital Storage Oscilloscope";

// The value of a key in the settings file's text (the first section that
// has it), or nothing.
inline std::optional<int> IniValue(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(key + "=", 0) == 0) return std::stoi(line.substr(key.size() + 1));
    }
    return std::nullopt;
}

// A key with the modifiers held around it.
struct Keystroke {
    KeySym key;
    std::vector<KeySym> modifiers;
};

class ProgramWindows : public ::testing::Test {
protected:
    explicit ProgramWindows(bool withWindowManager = true)
        : m_wm(withWindowManager), m_withWindowManager(withWindowManager) {}
    void SetUp() override {
        ASSERT_TRUE(m_x.Open()) << "no X display";
        if (m_withWindowManager && !m_wm.Running()) GTEST_SKIP() << "no window manager: " << m_wm.Reason();
        if (!m_x.HasXTest()) GTEST_SKIP() << "the X server has no XTest extension";
        for (const char* module : {"libzmbhscope.so", "libmxparser.so", "libkvxocx32.so"})
            ASSERT_TRUE(RegisterModule(module)) << "zembra-regsvr " << module;
    }
    void TearDown() override { Kill(); }

    // Starts the program and waits for its main window, the splash gone.
    TopWindow Start() {
        using namespace std::chrono_literals;
        m_pid = Spawn({ZEMBRA_PROGRAM});
        EXPECT_GT(m_pid, 0);
        const auto main = m_x.WaitFor([](const TopWindow& w) { return Named(w, kMainCaption); }, 60s);
        EXPECT_TRUE(main) << "the main window never showed";
        if (!main) return {};
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (m_x.Find([](const TopWindow& w) { return Named(w, "About Zembra"); }) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(50ms);
        std::this_thread::sleep_for(300ms);
        return *main;
    }
    // Closes it as its close box does (SIGTERM), which saves the settings.
    void Close() {
        ASSERT_GT(m_pid, 0);
        ASSERT_EQ(kill(m_pid, SIGTERM), 0);
        const int status = WaitFor(m_pid, std::chrono::seconds(30));
        m_pid = -1;
        EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    void Kill() {
        if (m_pid <= 0) return;
        if (waitpid(m_pid, nullptr, WNOHANG) == 0) {
            kill(m_pid, SIGTERM);
            (void)WaitFor(m_pid, std::chrono::seconds(30));
        }
        m_pid = -1;
    }
    // Gives `over` the focus, types the keys, and returns the window titled
    // `caption` once it shows.
    std::optional<TopWindow> Open(const TopWindow& over, const std::vector<Keystroke>& keys,
                                  const std::string& caption) {
        EXPECT_TRUE(m_wm.Activate(over.id)) << "the window did not take the focus";
        for (const Keystroke& k : keys) m_x.Key(k.key, k.modifiers);
        return m_x.WaitFor([&caption](const TopWindow& w) { return Named(w, caption); }, std::chrono::seconds(10));
    }
    // Esc: the dialog's Cancel (or its closing key).
    void Escape(const TopWindow& dialog) {
        m_x.Key(XK_Escape);
        EXPECT_TRUE(m_x.WaitGone(dialog.id, std::chrono::seconds(5))) << "Esc did not close " << dialog.name;
    }
    std::string Ini() const { return testsupport::ReadFile(m_home.zembraConfig() / "Zembra2.ini"); }

    testsupport::TempHome m_home; // first: the window manager runs in it too
    XServer m_x;
    WindowManager m_wm;
    bool m_withWindowManager;
    pid_t m_pid = -1;
};

} // namespace zembra::e2e
