// The real `zembra` program under a reparenting window manager (openbox,
// started by the test on its own X server): each dialog opened from the
// keyboard, and a message box, tells the window manager it is a dialog (its
// window type, the window it belongs to, a fixed size, no minimise or
// maximise function or button), and the window manager allows it no
// maximising or resizing; the main window stays an application window with
// its minimise button. The pictures are kept as dialog-frames-*.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "zembra/testsupport/screen.h"

// Last: it brings Xlib, whose macros would clash with the headers above.
#include "e2e_program_windows.h"

namespace {

namespace ts = zembra::testsupport;
using zembra::e2e::Keystroke;
using zembra::e2e::MotifHints;
using zembra::e2e::TopWindow;

using DialogFrames = zembra::e2e::ProgramWindows;

bool Has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::string Joined(const std::vector<std::string>& list) {
    std::string s;
    for (const std::string& item : list) s += (s.empty() ? "" : " ") + item;
    return s.empty() ? "(none)" : s;
}

TEST_F(DialogFrames, EveryDialogAndMessageBoxIsADialogOfTheWindowItOpensOver) {
    const TopWindow main = Start();
    ASSERT_NE(main.id, 0U);
    ASSERT_GT(main.rect.top(), m_wm.FrameOf(main.id).top()) << "the window manager drew no title bar";
    // The main window: an application window that can be minimised.
    const std::vector<std::string> mainTypes = m_wm.WindowTypes(main.id);
    EXPECT_TRUE(!mainTypes.empty() && mainTypes.front() == "NORMAL") << "types " << Joined(mainTypes);
    EXPECT_EQ(m_wm.TransientFor(main.id), 0U);
    EXPECT_TRUE(Has(m_wm.AllowedActions(main.id), "MINIMIZE")) << Joined(m_wm.AllowedActions(main.id));
    // Its fixed dialog border has a minimise button and no maximise button.
    const MotifHints mainMotif = m_wm.Motif(main.id);
    EXPECT_TRUE(mainMotif.Without(MotifHints::kFuncMaximize, MotifHints::kDecorMaximize))
        << "the main window asks for a maximise button (functions " << mainMotif.functions << ", decorations "
        << mainMotif.decorations << ")";
    EXPECT_FALSE(mainMotif.Without(MotifHints::kFuncMinimize, MotifHints::kDecorMinimize))
        << "the main window lost its minimise button";

    auto expectDialogOf = [this](const TopWindow& dialog, Window owner) {
        SCOPED_TRACE(dialog.name);
        const std::vector<std::string> types = m_wm.WindowTypes(dialog.id);
        EXPECT_TRUE(!types.empty() && types.front() == "DIALOG") << "types " << Joined(types);
        EXPECT_EQ(m_wm.TransientFor(dialog.id), owner) << "not owned by the window it opened over";
        EXPECT_TRUE(m_wm.FixedSize(dialog.id)) << "its size is not fixed";
        const MotifHints motif = m_wm.Motif(dialog.id);
        EXPECT_TRUE(motif.Without(MotifHints::kFuncMinimize, MotifHints::kDecorMinimize))
            << "it asks for a minimise button (functions " << motif.functions << ", decorations " << motif.decorations
            << ")";
        EXPECT_TRUE(motif.Without(MotifHints::kFuncMaximize, MotifHints::kDecorMaximize))
            << "it asks for a maximise button (functions " << motif.functions << ", decorations " << motif.decorations
            << ")";
        const std::vector<std::string> allowed = m_wm.AllowedActions(dialog.id);
        for (const char* action : {"MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE"})
            EXPECT_FALSE(Has(allowed, action)) << "the window manager allows " << action;
    };

    struct Case {
        const char* caption;
        std::vector<Keystroke> keys;
        const char* shot;
    };
    const Case cases[] = {
        {"Save Instrument Settings", {{XK_s, {XK_Alt_L}}, {XK_s, {}}}, nullptr},
        {"Recall Previously Saved Setup", {{XK_s, {XK_Alt_L}}, {XK_r, {}}}, nullptr},
        {"Configure Zembra", {{XK_c, {XK_Alt_L}}, {XK_h, {}}}, nullptr},
        {"Setup User-Defined Timebase", {{XK_c, {XK_Alt_L}}, {XK_u, {}}}, "dialog-frames-user-timebase"},
        {"Setup Parameters for Measurements", {{XK_m, {XK_Alt_L}}, {XK_p, {}}}, nullptr},
        {"Setup Display Options for Measurements", {{XK_m, {XK_Alt_L}}, {XK_d, {}}}, nullptr},
        {"About Zembra", {{XK_h, {XK_Alt_L}}, {XK_a, {}}}, nullptr},
        {"Print Setup", {{XK_f, {XK_Alt_L}}, {XK_s, {}}}, "dialog-frames-print-setup"},
    };
    for (const Case& c : cases) {
        const auto dialog = Open(main, c.keys, c.caption);
        ASSERT_TRUE(dialog) << c.caption << " did not open";
        expectDialogOf(*dialog, main.id);
        if (c.shot) {
            EXPECT_FALSE(ts::SaveScreenshot(m_x.Grab(), c.shot).empty());
        }
        Escape(*dialog);
    }

    // A message box over a dialog: New, then OK on the unnamed row.
    const auto save = Open(main, cases[0].keys, cases[0].caption);
    ASSERT_TRUE(save);
    EXPECT_TRUE(m_wm.Activate(save->id));
    m_x.Key(XK_n, {XK_Alt_L});
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); // the new row made and its name box focused
    const auto box = Open(*save, {{XK_Return, {}}}, "Setup Not Saved!");
    ASSERT_TRUE(box) << "the box \"Please name the setup\" did not show";
    expectDialogOf(*box, save->id);
    EXPECT_FALSE(ts::SaveScreenshot(m_x.Grab(), "dialog-frames-message-box").empty());
    m_x.Key(XK_Return);
    EXPECT_TRUE(m_x.WaitGone(box->id, std::chrono::seconds(5)));
    Escape(*save);
    Close();
}

} // namespace
