// The calculator's keypad of the real `zembra` program, used as a user uses
// it: a key of the keypad clicked with the mouse (which then has the
// keyboard focus), the rest of the line typed, and Enter (Return or the
// keypad's Enter) evaluates the line, also after Meas and a measurement key
// were clicked. Key presses and clicks are made by the X server itself
// (XTest); the entry line is read back through the link server (System,
// KbdReadout), as zembra-link shows it. The window with the voltage page up
// is kept as keypad-input-voltage-page.png.
#include <gtest/gtest.h>

#include <QPoint>
#include <QRect>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "e2e_process.h"
#include "zembra/testsupport/screen.h"
#include "zembra/testsupport/temp_home.h"

// Last: Xlib's macros (None, Bool, Status...) would clash with the headers above.
#include "e2e_x_server.h"

namespace {

namespace ts = zembra::testsupport;
using zembra::e2e::Named;
using zembra::e2e::RunLink;
using zembra::e2e::Spawn;
using zembra::e2e::TopWindow;
using zembra::e2e::WaitFor;
using zembra::e2e::XServer;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kMainCaption = "Zembra Digital Storage Oscilloscope";

// Where the keypad's keys sit in the main window's client area (below the
// menu bar), in pixels: the keypad frame, the object keys on its left, the
// digit page and, in the same place, the measurement pages.
constexpr QPoint kKeypad(394, 278);
constexpr QPoint kObjectKeys = kKeypad + QPoint(2, 2);  // 33 x 24 keys, two a row
constexpr QPoint kDigitPage = kKeypad + QPoint(76, 2); // 23 x 24 keys, three a row; the
                                                       // measurement pages' 35 x 15, two a row

QPoint DigitKey(int d) {
    const int row = d == 0 ? 3 : 2 - (d - 1) / 3;
    const int col = d == 0 ? 0 : (d - 1) % 3;
    return kDigitPage + QPoint(2 + col * 24 + 11, 2 + row * 25 + 12);
}
// Sel, Def / Meas, Clr / Chn, Mem / Fn, Dsp.
QPoint ObjectKey(int k) { return kObjectKeys + QPoint(2 + (k % 2) * 34 + 16, 2 + (k / 2) * 25 + 12); }
constexpr int kMeasKeyIndex = 2;
// The first key of the voltage page (Vtop).
QPoint FirstMeasurementKey() { return kDigitPage + QPoint(2 + 17, 3 + 7); }

// The entry line as the link serves it, without the line end.
std::string Entry() {
    const auto o = RunLink({"request", "System", "KbdReadout"});
    std::string text = o.exit == 0 ? o.out : "(zembra-link: " + o.err + ")";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Waits until the entry satisfies `want`; what it read last.
std::string WaitEntry(const std::function<bool(const std::string&)>& want, std::chrono::milliseconds timeout = 5s) {
    const auto until = Clock::now() + timeout;
    std::string now = Entry();
    while (!want(now) && Clock::now() < until) {
        std::this_thread::sleep_for(100ms);
        now = Entry();
    }
    return now;
}

std::function<bool(const std::string&)> Is(const std::string& text) {
    return [text](const std::string& s) { return s == text; };
}

// The server's Num Lock on, so that the keypad's digit keys type digits.
bool NumLockOn() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const KeyCode numLock = XKeysymToKeycode(d, XK_Num_Lock);
    unsigned int mask = 0;
    if (XModifierKeymap* map = XGetModifierMapping(d)) {
        for (int m = 0; m < 8 && numLock != 0; ++m)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (map->modifiermap[m * map->max_keypermod + k] == numLock) mask = 1U << m;
        XFreeModifiermap(map);
    }
    auto state = [d] {
        Window root = 0, child = 0;
        int rx = 0, ry = 0, x = 0, y = 0;
        unsigned int m = 0;
        XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &x, &y, &m);
        return m;
    };
    if (mask != 0 && (state() & mask) == 0) {
        XTestFakeKeyEvent(d, numLock, True, CurrentTime);
        XTestFakeKeyEvent(d, numLock, False, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(100ms);
    }
    const bool on = mask != 0 && (state() & mask) != 0;
    XCloseDisplay(d);
    return on;
}

class KeypadInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_x.Open()) << "no X display";
        ASSERT_TRUE(m_x.HasXTest()) << "the X server has no XTest extension";
        for (const char* module : {"libzmbhscope.so", "libmxparser.so"})
            ASSERT_TRUE(zembra::e2e::RegisterModule(module)) << "zembra-regsvr failed for " << module;
        ASSERT_TRUE(NumLockOn()) << "Num Lock could not be switched on";
        m_pid = Spawn({ZEMBRA_PROGRAM});
        ASSERT_GT(m_pid, 0);
        ASSERT_EQ(RunLink({"wait"}, 60).exit, 0) << "the link server never greeted";
        const auto main =
            m_x.WaitFor([](const TopWindow& w) { return Named(w, kMainCaption); }, std::chrono::seconds(60));
        ASSERT_TRUE(main) << "the main window never showed";
        // The load ends with the splash dismissed.
        const auto until = Clock::now() + 30s;
        while (Clock::now() < until && m_x.Find([](const TopWindow& w) { return Named(w, "About Zembra"); }))
            std::this_thread::sleep_for(50ms);
        std::this_thread::sleep_for(500ms);
        m_main = main->rect;
        m_client = ClientOrigin();
        ASSERT_GT(m_client.y(), m_main.top()) << "no menu bar found at the window's top";
    }
    void TearDown() override {
        if (m_pid <= 0) return;
        if (waitpid(m_pid, nullptr, WNOHANG) == 0) {
            kill(m_pid, SIGTERM);
            const int status = WaitFor(m_pid, std::chrono::seconds(30));
            EXPECT_NE(status, -1) << "the program did not end after SIGTERM";
        }
        m_pid = -1;
    }

    // The client area's top left on the screen: the first row under the
    // menu bar (whose colour the window's top rows show at its left edge).
    QPoint ClientOrigin() const {
        const QImage screen = m_x.Grab();
        const int x = m_main.left() + 2;
        const QRgb bar = screen.pixel(x, m_main.top() + 1);
        for (int y = m_main.top() + 2; y < m_main.top() + 60 && y < screen.height(); ++y)
            if (screen.pixel(x, y) != bar) return QPoint(m_main.left(), y);
        return m_main.topLeft();
    }
    void ClickAt(QPoint inClient) const {
        const QPoint p = m_client + inClient;
        m_x.Click(p.x(), p.y());
    }
    // A message box the calculator or a failed step put up.
    bool MessageBoxShown() const {
        return m_x.Find([](const TopWindow& w) { return Named(w, "Zembra"); }).has_value();
    }

    XServer m_x;
    ts::TempHome m_home;
    pid_t m_pid = -1;
    QRect m_main;
    QPoint m_client;
};

struct EnterKey {
    const char* name;
    KeySym key;
};
constexpr EnterKey kEnterKeys[] = {{"Return", XK_Return}, {"keypad Enter", XK_KP_Enter}};

TEST_F(KeypadInput, EnterAfterAClickOnADigitKeyEvaluatesTheLine) {
    // A digit clicked, the rest typed on the keypad: 1 + 2, then Enter.
    for (const EnterKey& enter : kEnterKeys) {
        SCOPED_TRACE(enter.name);
        ClickAt(DigitKey(1));
        ASSERT_EQ(WaitEntry(Is("1")), "1") << "the click on the 1 key (after the line before)";
        m_x.Key(XK_KP_Add);
        m_x.Key(XK_KP_2);
        ASSERT_EQ(WaitEntry(Is("1 +2")), "1 +2");
        m_x.Key(enter.key);
        EXPECT_EQ(WaitEntry(Is("3")), "3") << "Enter did not evaluate the line";
        EXPECT_FALSE(MessageBoxShown());
    }
}

TEST_F(KeypadInput, EnterAfterMeasAndAMeasurementKeyEvaluatesTheLine) {
    // A record to measure (Single), then Meas and Vtop clicked, Ctrl+C for
    // the channel key, 1 and Enter: the measurement's value replaces the line.
    m_x.Key(XK_i, {XK_Alt_L});
    std::this_thread::sleep_for(1500ms);
    const std::regex number(R"(-?[0-9]+(\.[0-9]*)?(E[-+]?[0-9]+)?)", std::regex::icase);
    for (const EnterKey& enter : kEnterKeys) {
        SCOPED_TRACE(enter.name);
        ClickAt(ObjectKey(kMeasKeyIndex));
        ASSERT_EQ(WaitEntry(Is(" Meas")), " Meas") << "the click on Meas (after the line before)";
        std::this_thread::sleep_for(300ms); // the voltage page comes up
        if (enter.key == XK_Return) {
            EXPECT_FALSE(ts::SaveScreenshot(m_x.Grab().copy(m_main), "keypad-input-voltage-page").empty());
        }
        ClickAt(FirstMeasurementKey());
        ASSERT_EQ(WaitEntry(Is(" Meas Vtop")), " Meas Vtop") << "the click on Vtop";
        m_x.Key(XK_c, {XK_Control_L});
        m_x.Key(XK_KP_1);
        ASSERT_EQ(WaitEntry(Is(" Meas Vtop Chn1")), " Meas Vtop Chn1");
        m_x.Key(enter.key);
        const std::string result =
            WaitEntry([&number](const std::string& s) { return std::regex_match(s, number); });
        EXPECT_TRUE(std::regex_match(result, number)) << "Enter did not evaluate the line: '" << result << "'";
        EXPECT_FALSE(MessageBoxShown());
    }
}

} // namespace
