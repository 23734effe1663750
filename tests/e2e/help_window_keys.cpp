// The real `zembra` program under a reparenting window manager (openbox,
// started by the test on its own X server): F1 opens the help window with
// the keyboard in it, and Esc or Ctrl+W, typed as a user types them (XTest),
// close it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

// Last: it brings Xlib, whose macros would clash with the headers above.
#include "e2e_program_windows.h"

namespace {

using zembra::e2e::Keystroke;
using zembra::e2e::TopWindow;

using HelpWindowKeys = zembra::e2e::ProgramWindows;

TEST_F(HelpWindowKeys, EscAndCtrlWCloseTheHelpWindow) {
    const TopWindow main = Start();
    ASSERT_NE(main.id, 0U);
    const std::vector<std::pair<const char*, Keystroke>> closers = {{"Esc", {XK_Escape, {}}},
                                                                    {"Ctrl+W", {XK_w, {XK_Control_L}}}};
    for (const auto& [name, key] : closers) {
        SCOPED_TRACE(name);
        const auto help = Open(main, {{XK_F1, {}}}, "Zembra Help");
        ASSERT_TRUE(help) << "F1 opened no help window";
        m_x.Key(key.key, key.modifiers);
        EXPECT_TRUE(m_x.WaitGone(help->id, std::chrono::seconds(5))) << name << " left the help window open";
    }
    Close();
}

} // namespace
