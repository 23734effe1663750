// The real `zembra` program under a reparenting window manager (openbox,
// started by the test on its own X server): the main window comes back where
// it was at every start, and a dialog whose place is kept opens where it was
// closed at every opening and after a restart; on a bare X server, a place
// kept off the screen opens the window on it. Driven with real keys (XTest);
// the pictures are kept as window-places-*.png.
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "zembra/testsupport/screen.h"
#include "zembra/testsupport/temp_home.h"

// Last: it brings Xlib, whose macros would clash with the headers above.
#include "e2e_program_windows.h"

namespace {

namespace ts = zembra::testsupport;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zembra::e2e::IniValue;
using zembra::e2e::TopWindow;

constexpr const char* kSaveSetupCaption = "Save Instrument Settings";

class WindowPlaces : public zembra::e2e::ProgramWindows {
protected:
    WindowPlaces() = default;
    explicit WindowPlaces(bool withWindowManager) : ProgramWindows(withWindowManager) {}
    // Setup > Save... from the keyboard; the dialog once it shows.
    std::optional<TopWindow> OpenSaveSetup(const TopWindow& main) {
        return Open(main, {{XK_s, {XK_Alt_L}}, {XK_s, {}}}, kSaveSetupCaption);
    }
};

// The same program on a bare X server: a window goes exactly where the
// program puts it (a window manager may pull a window it finds off the
// screen back itself, which would hide the program's own rule).
class WindowPlacesBare : public WindowPlaces {
protected:
    WindowPlacesBare() : WindowPlaces(false) {}
};

// Start, close, start...: the window's frame is where it was, and the place
// saved does not move (it used to go 20 pixels down, a title bar, each time).
TEST_F(WindowPlaces, TheMainWindowComesBackWhereItWasAtEveryStart) {
    std::optional<QPoint> first;
    std::optional<int> savedLeft, savedTop;
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start + 1));
        const TopWindow main = Start();
        ASSERT_NE(main.id, 0U);
        const QRect frame = m_wm.FrameOf(main.id);
        ASSERT_GT(main.rect.top(), frame.top()) << "the window manager drew no title bar: nothing is tested";
        if (!first) {
            first = frame.topLeft();
        } else {
            EXPECT_EQ(frame.topLeft(), *first) << "the window moved from (" << first->x() << ", " << first->y()
                                               << ") to (" << frame.x() << ", " << frame.y() << ")";
        }
        if (start == 2) {
            EXPECT_FALSE(ts::SaveScreenshot(m_x.Grab(), "window-places-main-third-start").empty());
        }
        Close();
        const std::string ini = Ini();
        const auto left = IniValue(ini, "Scope_Form_Left");
        const auto top = IniValue(ini, "Scope_Form_Top");
        ASSERT_TRUE(left && top) << "no place saved";
        if (savedLeft) {
            EXPECT_EQ(*left, *savedLeft);
            EXPECT_EQ(*top, *savedTop);
        }
        savedLeft = left;
        savedTop = top;
    }
}

// Setup > Save... opened and cancelled ten times opens where it was each
// time, and there again after a restart (it used to creep down the screen and
// past its bottom).
TEST_F(WindowPlaces, ADialogOpensWhereItWasAtEveryOpeningAndAfterARestart) {
    TopWindow main = Start();
    ASSERT_NE(main.id, 0U);
    std::optional<QRect> first;
    for (int opening = 0; opening < 10; ++opening) {
        SCOPED_TRACE("opening " + std::to_string(opening + 1));
        const auto dialog = OpenSaveSetup(main);
        ASSERT_TRUE(dialog) << "Setup > Save... did not open";
        const QRect frame = m_wm.FrameOf(dialog->id);
        ASSERT_GT(dialog->rect.top(), frame.top()) << "the window manager drew no title bar: nothing is tested";
        if (!first) {
            first = frame;
        } else {
            EXPECT_EQ(frame.topLeft(), first->topLeft())
                << "the dialog moved from (" << first->x() << ", " << first->y() << ") to (" << frame.x() << ", "
                << frame.y() << ")";
        }
        if (opening == 9) {
            EXPECT_FALSE(ts::SaveScreenshot(m_x.Grab(), "window-places-dialog-tenth").empty());
        }
        Escape(*dialog);
    }
    Close();
    const std::string ini = Ini();
    const auto left = IniValue(ini, "MeasSetup_Form_Left");
    const auto top = IniValue(ini, "MeasSetup_Form_Top");
    EXPECT_TRUE(left && top) << "the dialog's place was not saved";

    main = Start();
    ASSERT_NE(main.id, 0U);
    const auto again = OpenSaveSetup(main);
    ASSERT_TRUE(again) << "Setup > Save... did not open after the restart";
    ASSERT_TRUE(first);
    EXPECT_EQ(m_wm.FrameOf(again->id).topLeft(), first->topLeft()) << "the dialog moved with the restart";
    EXPECT_FALSE(ts::SaveScreenshot(m_x.Grab(), "window-places-dialog-after-restart").empty());
    Escape(*again);
    Close();
    EXPECT_EQ(IniValue(Ini(), "MeasSetup_Form_Left"), left);
    EXPECT_EQ(IniValue(Ini(), "MeasSetup_Form_Top"), top);
}

// Places kept below the screen (a dialog that had crept 1218 pixels down, a
// main window from a taller desktop) open the windows on the screen.
TEST_F(WindowPlacesBare, APlaceKeptOffTheScreenOpensTheWindowOnIt) {
    fs::create_directories(m_home.zembraConfig());
    ASSERT_TRUE(ts::WriteFile(m_home.zembraConfig() / "Zembra2.ini",
                              "[System_Setup]\nSave_Setup_On_Exit=-1\n"
                              "[Default_Setup_of_Scope1]\n"
                              "Scope_Form_Left=9000\nScope_Form_Top=30000\n"
                              "MeasSetup_Form_Left=9765\nMeasSetup_Form_Top=18270\n"));
    const QRect screen = m_x.Grab().rect();
    ASSERT_FALSE(screen.isEmpty());
    ASSERT_LT(screen.height(), 1218) << "the screen is tall enough to hold the places: nothing is tested";
    const TopWindow main = Start();
    ASSERT_NE(main.id, 0U);
    // On the screen: the frame's top left corner and the inside's top on it.
    auto onScreen = [&screen](const QRect& frame, const QRect& inside) {
        return screen.contains(frame.topLeft()) && inside.top() < screen.bottom() && inside.left() < screen.right();
    };
    EXPECT_TRUE(onScreen(m_wm.FrameOf(main.id), main.rect))
        << "the main window opened at (" << main.rect.x() << ", " << main.rect.y() << ")";
    const auto dialog = OpenSaveSetup(main);
    ASSERT_TRUE(dialog) << "Setup > Save... did not open (or not on the screen)";
    EXPECT_TRUE(onScreen(m_wm.FrameOf(dialog->id), dialog->rect))
        << "the dialog opened at (" << dialog->rect.x() << ", " << dialog->rect.y() << ")";
    EXPECT_FALSE(ts::SaveScreenshot(m_x.Grab(), "window-places-kept-off-the-screen").empty());
    Escape(*dialog);
    Close();
}

} // namespace
