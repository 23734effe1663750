// The real `zembra` program started with a settings file its load must tell
// about (a refused Ini_FileName, a folder where the file should be), under a
// window manager that maps windows a moment late (the test itself): by the
// time the load asks for its message box, the splash is on the screen with
// its trace picture and its texts, as the X server shows it, not an empty
// rectangle. The pictures are kept as splash-under-box-*.png.
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "e2e_process.h"
#include "zembra/testsupport/screen.h"
#include "zembra/testsupport/temp_home.h"

// Last: it brings Xlib, whose macros would clash with the headers above.
#include "e2e_x_server.h"

namespace {

namespace ts = zembra::testsupport;
namespace fs = std::filesystem;
using zembra::e2e::Named;
using zembra::e2e::TopWindow;
using zembra::e2e::XServer;

// The splash's layout in its own pixels: the trace picture (a green trace on
// a black screen) at the left, the texts (dark on white) to its right.
const QRect kPicture(16, 16, 64, 48);
const QRect kTexts(96, 14, 300, 62);

struct Counts {
    int green = 0; // the trace
    int black = 0; // the picture's screen
    int dark = 0;  // text on the white background
    int white = 0;
};

Counts Count(const QImage& image, const QRect& area) {
    Counts c;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int red = qRed(p), green = qGreen(p), blue = qBlue(p);
            if (green > 200 && red < 60 && blue < 60) ++c.green;
            if (red < 16 && green < 16 && blue < 16) ++c.black;
            if (red < 110 && green < 110 && blue < 110) ++c.dark;
            if (red > 240 && green > 240 && blue > 240) ++c.white;
        }
    }
    return c;
}

// The test as the window manager: it maps what the program shows, the
// splash a moment late (as a real one does, after framing it), and tells
// when the program asks for the message box.
class SlowWindowManager {
public:
    SlowWindowManager() : m_display(XOpenDisplay(nullptr)) {
        if (!m_display) return;
        XSetErrorHandler(&SlowWindowManager::OnError);
        s_refused = false;
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureRedirectMask);
        XSync(m_display, False);
        m_active = !s_refused;
    }
    ~SlowWindowManager() {
        if (m_display) XCloseDisplay(m_display);
    }
    SlowWindowManager(const SlowWindowManager&) = delete;
    SlowWindowManager& operator=(const SlowWindowManager&) = delete;
    bool Active() const { return m_active; }

    // Serves the program's requests until it asks to map a window named
    // `name` (left unmapped, its id returned), or `timeout` passes (0).
    Window ServeUntilMapOf(const std::string& name, std::chrono::milliseconds splashDelay,
                           std::chrono::milliseconds timeout) {
        const auto until = Clock::now() + timeout;
        while (Clock::now() < until) {
            while (XPending(m_display) > 0) {
                XEvent e;
                XNextEvent(m_display, &e);
                if (e.type == ConfigureRequest) {
                    const XConfigureRequestEvent& r = e.xconfigurerequest;
                    XWindowChanges c{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
                    XConfigureWindow(m_display, r.window, static_cast<unsigned>(r.value_mask), &c);
                } else if (e.type == MapRequest) {
                    const Window w = e.xmaprequest.window;
                    const std::string title = Title(w);
                    if (title == name) return w;
                    if (title == "About Zembra")
                        m_late.push_back({w, Clock::now() + splashDelay});
                    else
                        Map(w);
                }
            }
            for (auto it = m_late.begin(); it != m_late.end();) {
                if (Clock::now() < it->at) {
                    ++it;
                    continue;
                }
                Map(it->window);
                it = m_late.erase(it);
            }
            XFlush(m_display);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    }
    void Map(Window w) {
        XMapRaised(m_display, w);
        XSetInputFocus(m_display, w, RevertToPointerRoot, CurrentTime);
        XSync(m_display, False);
    }
    // Keeps serving (maps whatever is asked for) for a while.
    void Serve(std::chrono::milliseconds time) { (void)ServeUntilMapOf("\n", std::chrono::milliseconds(0), time); }

private:
    using Clock = std::chrono::steady_clock;
    struct Late {
        Window window;
        Clock::time_point at;
    };
    std::string Title(Window w) const {
        char* name = nullptr;
        std::string title;
        if (XFetchName(m_display, w, &name) && name) title = name;
        if (name) XFree(name);
        return title;
    }
    static int OnError(Display*, XErrorEvent* e) {
        if (e->error_code == BadAccess) s_refused = true; // another window manager runs
        return 0;
    }
    static inline bool s_refused = false;
    Display* m_display;
    bool m_active = false;
    std::vector<Late> m_late;
};

struct BoxCase {
    const char* label;
    std::function<void(const ts::TempHome&)> make;
    const char* shot;
};

class SplashUnderBox : public ::testing::TestWithParam<BoxCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_x.Open()) << "no X display";
        const std::string regsvr = (ts::BinDir() / "zembra-regsvr").string();
        for (const char* name : {"libzmbhscope.so", "libmxparser.so"}) {
            ASSERT_TRUE(zembra::e2e::RunToSuccess({regsvr, (ts::LibDir() / name).string()}, std::chrono::seconds(30)))
                << "zembra-regsvr failed for " << name;
        }
    }
    void TearDown() override {
        if (m_pid <= 0) return;
        if (waitpid(m_pid, nullptr, WNOHANG) == 0) {
            kill(m_pid, SIGTERM);
            EXPECT_NE(zembra::e2e::WaitFor(m_pid, std::chrono::seconds(30)), -1) << "the program did not end";
        }
    }
    XServer m_x;
    ts::TempHome m_home;
    pid_t m_pid = -1;
};

// A window manager maps a window a moment after the program shows it; the
// splash must be on the screen, painted, by the time the load asks for its
// box (here the box is held back while the screen is read, so nothing of the
// splash is hidden).
TEST_P(SplashUnderBox, TheSplashIsPaintedBeforeTheLoadsBoxShows) {
    SlowWindowManager wm;
    if (!wm.Active()) GTEST_SKIP() << "another window manager runs on this display";
    GetParam().make(m_home);
    m_pid = zembra::e2e::Spawn({ZEMBRA_PROGRAM});
    ASSERT_GT(m_pid, 0);
    const Window box = wm.ServeUntilMapOf("Zembra", std::chrono::milliseconds(300), std::chrono::seconds(60));
    ASSERT_NE(box, 0U) << "the box about the settings file was never asked for";
    // What the program had put on the screen when it asked for the box.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const QImage screen = m_x.Grab();
    ASSERT_FALSE(screen.isNull());
    EXPECT_FALSE(ts::SaveScreenshot(screen, GetParam().shot).empty());
    const auto splash = m_x.Find([](const TopWindow& w) { return Named(w, "About Zembra"); });
    ASSERT_TRUE(splash) << "the splash was not on the screen when the box was asked for";
    const QRect picture = kPicture.translated(splash->rect.topLeft());
    const QRect texts = kTexts.translated(splash->rect.topLeft());
    const Counts p = Count(screen, picture);
    EXPECT_GT(p.green, 40) << "no trace in the splash's picture";
    EXPECT_GT(p.black, picture.width() * picture.height() / 3) << "no screen in the splash's picture";
    const Counts t = Count(screen, texts);
    EXPECT_GT(t.white, texts.width() * texts.height() / 3) << "no white behind the splash's texts";
    EXPECT_GT(t.dark, 150) << "no text in the splash";

    // The box shows over the splash, is answered, and the load goes on.
    wm.Map(box);
    wm.Serve(std::chrono::milliseconds(500));
    m_x.Key(XK_Return);
    wm.Serve(std::chrono::milliseconds(1500));
    EXPECT_TRUE(m_x.WaitGone(box, std::chrono::seconds(5))) << "Enter did not close the box";
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SplashUnderBox,
    ::testing::Values(BoxCase{"RefusedIniFileName",
                              [](const ts::TempHome& home) {
                                  fs::create_directories(home.zembraConfig());
                                  ASSERT_TRUE(ts::WriteFile(home.zembraConfig() / "Zembra2.ini",
                                                            "[System_Setup]\nIni_FileName=../elsewhere.ini\n"));
                              },
                              "splash-under-box-refused-name"},
                      BoxCase{"SettingsFileIsAFolder",
                              [](const ts::TempHome& home) {
                                  ASSERT_TRUE(fs::create_directories(home.zembraConfig() / "Zembra2.ini"));
                              },
                              "splash-under-box-folder"}),
    [](const auto& testInfo) { return std::string(testInfo.param.label); });

} // namespace
