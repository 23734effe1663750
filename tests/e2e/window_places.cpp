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
#include <csignal>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "e2e_process.h"
#include "zembra/testsupport/screen.h"
#include "zembra/testsupport/temp_home.h"

// Last: they bring Xlib, whose macros would clash with the headers above.
#include "e2e_window_manager.h"
#include "e2e_x_server.h"

namespace {

namespace ts = zembra::testsupport;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zembra::e2e::Named;
using zembra::e2e::TopWindow;
using zembra::e2e::WindowManager;
using zembra::e2e::XServer;

constexpr const char* kMainCaption = "Zembra Digital Storage Oscilloscope";
constexpr const char* kSaveSetupCaption = "Save Instrument Settings";

// The value of a key in the settings file's text (the first section that
// has it), or nothing.
std::optional<int> IniValue(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(key + "=", 0) == 0) return std::stoi(line.substr(key.size() + 1));
    }
    return std::nullopt;
}

class WindowPlaces : public ::testing::Test {
protected:
    explicit WindowPlaces(bool withWindowManager = true)
        : m_wm(withWindowManager), m_withWindowManager(withWindowManager) {}
    void SetUp() override {
        ASSERT_TRUE(m_x.Open()) << "no X display";
        if (m_withWindowManager && !m_wm.Running()) GTEST_SKIP() << "no window manager: " << m_wm.Reason();
        if (!m_x.HasXTest()) GTEST_SKIP() << "the X server has no XTest extension";
        for (const char* module : {"libzmbhscope.so", "libmxparser.so"})
            ASSERT_TRUE(zembra::e2e::RegisterModule(module)) << "zembra-regsvr " << module;
    }
    void TearDown() override { Kill(); }

    // Starts the program and waits for its main window, the splash gone.
    TopWindow Start() {
        m_pid = zembra::e2e::Spawn({ZEMBRA_PROGRAM});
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
        const int status = zembra::e2e::WaitFor(m_pid, 30s);
        m_pid = -1;
        EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    void Kill() {
        if (m_pid <= 0) return;
        if (waitpid(m_pid, nullptr, WNOHANG) == 0) {
            kill(m_pid, SIGTERM);
            (void)zembra::e2e::WaitFor(m_pid, 30s);
        }
        m_pid = -1;
    }
    // Setup > Save... from the keyboard; the dialog once it shows.
    std::optional<TopWindow> OpenSaveSetup(const TopWindow& main) {
        EXPECT_TRUE(m_wm.Activate(main.id)) << "the main window did not take the focus";
        m_x.Key(XK_s, {XK_Alt_L});
        m_x.Key(XK_s);
        return m_x.WaitFor([](const TopWindow& w) { return Named(w, kSaveSetupCaption); }, 10s);
    }
    // Esc: the dialog's Cancel.
    void Cancel(const TopWindow& dialog) {
        m_x.Key(XK_Escape);
        EXPECT_TRUE(m_x.WaitGone(dialog.id, 5s)) << "Esc did not close the dialog";
    }
    std::string Ini() const { return ts::ReadFile(m_home.zembraConfig() / "Zembra2.ini"); }
    QRect ScreenRect() const {
        const QImage screen = m_x.Grab();
        return screen.rect();
    }

    ts::TempHome m_home; // first: the window manager runs in it too
    XServer m_x;
    WindowManager m_wm;
    bool m_withWindowManager;
    pid_t m_pid = -1;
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
            EXPECT_EQ(frame.topLeft(), first->topLeft()) << "the dialog moved from (" << first->x() << ", "
                                                         << first->y() << ") to (" << frame.x() << ", "
                                                         << frame.y() << ")";
        }
        if (opening == 9) {
            EXPECT_FALSE(ts::SaveScreenshot(m_x.Grab(), "window-places-dialog-tenth").empty());
        }
        Cancel(*dialog);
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
    Cancel(*again);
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
    const QRect screen = ScreenRect();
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
    Cancel(*dialog);
    Close();
}

} // namespace
