// The real `zembra` program moved onto a board by its Hardware... dialog,
// driven from outside on the test's X server: registry, settings file and
// the engine's catalogue in a private home, the scope-hardware, parser,
// driver-product and engine modules registered with zembra-regsvr first.
// The program starts on the simulated instrument; Configure > Hardware...,
// the catalogue's board (device 0, inputs 0 and 1, as offered), OK; the
// settings file holds the instrument's keys, a run saved through the link
// holds the board's input 0 on channel 1, and started again on that file the
// program comes up on the board.
//
// The dialog is modal, and the link refuses every command while a dialog is
// open, so the test drives it as a user does: key presses and clicks through
// the X server's test extension (libXtst, loaded at run time), so the keys
// go through the server's focus and Qt's own input handling, and nothing in
// the program knows it is being tested. The X library and its test
// extension are loaded at run time, so the test binary links neither;
// without them (or without their headers at build time) the case is skipped
// with its reason.
#include <gtest/gtest.h>

#if __has_include(<X11/Xlib.h>) && __has_include(<X11/keysym.h>)
#include <X11/Xlib.h>
#include <X11/keysym.h>
#define ZEMBRA_E2E_HAVE_X11 1
#endif
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

#include "e2e_process.h"
#include "zembra/testsupport/temp_home.h"

namespace {

namespace ts = zembra::testsupport;
using zembra::e2e::Spawn;
using zembra::e2e::WaitFor;
using namespace std::chrono_literals;

constexpr const char* kBoard = "BENCH2";
constexpr double kInput0Volts = 1.5;
constexpr double kInput1Volts = -0.5;

using zembra::e2e::ShellQuote;

// zembra-link with its arguments: its exit status and what it wrote.
std::pair<int, std::string> Link(const std::vector<std::string>& args) {
    std::string command = ShellQuote((ts::BinDir() / "zembra-link").string()) + " --timeout 20";
    for (const std::string& a : args) command += " " + ShellQuote(a);
    command += " 2>&1"; // a refusal's reason with the answer
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, {}};
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}


bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

#ifdef ZEMBRA_E2E_HAVE_X11
// The X library and the X server's test extension, loaded at run time.
class TestInput {
public:
    TestInput() {
        m_x11 = dlopen("libX11.so.6", RTLD_NOW);
        m_xtst = m_x11 ? dlopen("libXtst.so.6", RTLD_NOW) : nullptr;
        if (!m_x11 || !m_xtst) return;
        bool all = true;
        auto bind = [&all](void* library, const char* name, auto& fn) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(library, name));
            all = all && fn != nullptr;
        };
        bind(m_x11, "XOpenDisplay", m_openDisplay);
        bind(m_x11, "XCloseDisplay", m_closeDisplay);
        bind(m_x11, "XKeysymToKeycode", m_keycode);
        bind(m_x11, "XFlush", m_flush);
        bind(m_x11, "XTranslateCoordinates", m_translate);
        bind(m_x11, "XQueryTree", m_queryTree);
        bind(m_x11, "XGetWindowAttributes", m_attributes);
        bind(m_x11, "XFetchName", m_fetchName);
        bind(m_x11, "XFree", m_free);
        bind(m_x11, "XSetInputFocus", m_setFocus);
        bind(m_xtst, "XTestFakeKeyEvent", m_key);
        bind(m_xtst, "XTestFakeButtonEvent", m_button);
        bind(m_xtst, "XTestFakeMotionEvent", m_motion);
        m_bound = all;
        if (all) m_display = m_openDisplay(nullptr);
    }
    ~TestInput() {
        if (m_display) m_closeDisplay(m_display);
        if (m_xtst) dlclose(m_xtst);
        if (m_x11) dlclose(m_x11);
    }
    TestInput(const TestInput&) = delete;
    TestInput& operator=(const TestInput&) = delete;

    // Why the input cannot be made, or empty.
    std::string Missing() const {
        if (!m_x11) return "libX11.so.6 is not installed";
        if (!m_xtst) return "libXtst.so.6 (the X test extension's library) is not installed";
        if (!m_bound) return "the X libraries lack an entry point the test uses";
        if (!m_display) return "the X display cannot be opened";
        return {};
    }

    // A key with modifiers held (keysyms), pressed and released.
    void Key(KeySym key, const std::vector<KeySym>& held = {}) {
        for (KeySym m : held) m_key(m_display, m_keycode(m_display, m), True, 0);
        m_key(m_display, m_keycode(m_display, key), True, 0);
        m_key(m_display, m_keycode(m_display, key), False, 0);
        for (auto it = held.rbegin(); it != held.rend(); ++it) m_key(m_display, m_keycode(m_display, *it), False, 0);
        m_flush(m_display);
        std::this_thread::sleep_for(500ms);
    }
    // A left click at a point of a window given in the pixels of a window
    // `designWidth` wide (the dialog's width at 15 twips a pixel), scaled to
    // the window's width on this screen.
    void Click(Window window, int x, int y, int designWidth) {
        XWindowAttributes attributes{};
        if (m_attributes(m_display, window, &attributes) && designWidth > 0 && attributes.width > 0) {
            x = x * attributes.width / designWidth;
            y = y * attributes.width / designWidth;
        }
        int rootX = 0, rootY = 0;
        Window child = 0;
        m_translate(m_display, window, DefaultRootWindow(m_display), x, y, &rootX, &rootY, &child);
        m_motion(m_display, DefaultScreen(m_display), rootX, rootY, 0);
        m_button(m_display, 1, True, 0);
        m_button(m_display, 1, False, 0);
        m_flush(m_display);
        std::this_thread::sleep_for(500ms);
    }
    // The viewable window, at most three levels below the root, whose title
    // is `title`; or 0.
    Window Find(const std::string& title) { return Find(DefaultRootWindow(m_display), title, 0); }
    void Focus(Window window) {
        m_setFocus(m_display, window, RevertToParent, CurrentTime);
        m_flush(m_display);
        std::this_thread::sleep_for(500ms);
    }

private:
    Window Find(Window parent, const std::string& title, int depth) {
        Window root = 0, up = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!m_queryTree(m_display, parent, &root, &up, &children, &count)) return 0;
        Window found = 0;
        for (unsigned int i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes{};
            if (!m_attributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
            char* name = nullptr;
            if (m_fetchName(m_display, children[i], &name) && name) {
                if (title == name) found = children[i];
                m_free(name);
            }
            if (!found && depth < 2) found = Find(children[i], title, depth + 1);
        }
        if (children) m_free(children);
        return found;
    }

    void* m_x11 = nullptr;
    void* m_xtst = nullptr;
    bool m_bound = false;
    Display* m_display = nullptr;
    Display* (*m_openDisplay)(const char*) = nullptr;
    int (*m_closeDisplay)(Display*) = nullptr;
    KeyCode (*m_keycode)(Display*, KeySym) = nullptr;
    int (*m_flush)(Display*) = nullptr;
    Bool (*m_translate)(Display*, Window, Window, int, int, int*, int*, Window*) = nullptr;
    Status (*m_queryTree)(Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
    Status (*m_attributes)(Display*, Window, XWindowAttributes*) = nullptr;
    Status (*m_fetchName)(Display*, Window, char**) = nullptr;
    int (*m_free)(void*) = nullptr;
    int (*m_setFocus)(Display*, Window, int, Time) = nullptr;
    int (*m_key)(Display*, unsigned int, Bool, unsigned long) = nullptr;
    int (*m_button)(Display*, unsigned int, Bool, unsigned long) = nullptr;
    int (*m_motion)(Display*, int, int, int, unsigned long) = nullptr;
};
#endif

// The running program, killed if the case ends early.
struct Program {
    pid_t pid = Spawn({ZEMBRA_PROGRAM});
    ~Program() {
        if (pid > 0 && kill(pid, 0) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // SIGTERM closes it as its close box does; true when it ended with 0.
    bool Close() {
        if (kill(pid, SIGTERM) != 0) return false;
        const int status = WaitFor(pid, 30s);
        pid = 0;
        return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

// A channel's samples in volts from a saved ASCII data file: the "Start
// Data" block holds SampleSetSize codes of each channel in turn, scaled by
// the first channel's full scale (FSMantissa x 10^FSExponent volts, each
// side of 0 when Bipolar, over 2^DataSize codes). `channel` counts from 0.
std::vector<double> ChannelVolts(const std::string& text, std::size_t channel) {
    std::istringstream lines(text);
    std::string line;
    double mantissa = 0, exponent = 0, bits = 0, setSize = 0;
    bool bipolar = false, polarity = false;
    bool data = false;
    std::vector<double> codes;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (data) {
            if (key == "End") break;
            char* end = nullptr;
            const double code = std::strtod(key.c_str(), &end);
            if (!key.empty() && *end == '\0') codes.push_back(code);
        } else if (key == "Start" && line.find("Data") != std::string::npos) {
            data = true;
        } else if (key == "SampleSetSize") {
            words >> setSize;
        } else if (key == "Polarity" && !polarity) {
            polarity = true;
            bipolar = line.find("Bipolar") != std::string::npos;
        } else if (key == "FSMantissa" && mantissa == 0) {
            words >> mantissa;
        } else if (key == "FSExponent" && exponent == 0) {
            words >> exponent;
        } else if (key == "DataSize" && bits == 0) {
            words >> bits;
        }
    }
    std::vector<double> volts;
    const auto size = static_cast<std::size_t>(setSize);
    if (bits <= 0 || size == 0 || codes.size() < (channel + 1) * size) return volts;
    const double step = (bipolar ? 2 : 1) * mantissa * std::pow(10.0, exponent) / std::pow(2.0, bits);
    for (std::size_t i = channel * size; i < (channel + 1) * size; ++i) volts.push_back(codes[i] * step);
    return volts;
}

class HardwareConfigE2E : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* module : {"libzmbhscope.so", "libmxparser.so", "libkvxocx32.so", "libkavonet32.so"})
            ASSERT_TRUE(zembra::e2e::RegisterModule(module)) << "zembra-regsvr " << module;
        std::filesystem::create_directories(m_home.zembraConfig());
        std::ofstream(m_home.zembraConfig() / "engine.ini")
            << "[Driver1]\nName=" << kBoard << "\nChannels=2\nModel=ZS-202\n"
            << "[Driver2]\nName=SINGLE\nChannels=1\n"
            << "[Signal0]\nShape=dc\nAmplitude=0\nOffset=" << kInput0Volts << "\n"
            << "[Signal1]\nShape=dc\nAmplitude=0\nOffset=" << kInput1Volts << "\n";
    }
    std::string Ini() { return ts::ReadFile(m_home.zembraConfig() / "Zembra2.ini"); }

    // Run in auto-start (the board's inputs are constant levels, which
    // never cross a trigger level) runs, as the status says; Stop; then one
    // record (Single) saved through the link as ASCII; channel 1 in volts (channel 2 in
    // m_channel2).
    std::vector<double> RunAndSave(const std::string& name) {
        EXPECT_EQ(Link({"execute", "Control", "Set Trigger Mode=Auto"}).first, 0);
        const auto run = Link({"execute", "Control", "Run"});
        EXPECT_EQ(run.first, 0) << run.second;
        std::string status;
        EXPECT_TRUE(Eventually(
            [&] {
                return (status = Link({"request", "System", "ReadoutStatus"}).second) == "Running";
            },
            10s))
            << status;
        EXPECT_EQ(Link({"execute", "Control", "Stop"}).first, 0);
        EXPECT_EQ(Link({"execute", "Control", "Single"}).first, 0);
        EXPECT_TRUE(Eventually([] { return Link({"request", "System", "ReadoutStatus"}).second == "Stopped"; }, 10s));
        const std::filesystem::path file = m_home.data() / name;
        const auto saved =
            Link({"execute", "Control", "Set Format=ASCII; Set SaveMode=New; Set File=" + file.string()});
        EXPECT_EQ(saved.first, 0) << saved.second;
        const auto save = Link({"execute", "Control", "Save"});
        EXPECT_EQ(save.first, 0) << save.second;
        m_lastFile = ts::ReadFile(file);
        m_channel2 = ChannelVolts(m_lastFile, 1);
        return ChannelVolts(m_lastFile, 0);
    }
    static std::string Span(const std::vector<double>& values) {
        if (values.empty()) return "no samples";
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        return std::to_string(values.size()) + " samples, " + std::to_string(*lo) + " V to " + std::to_string(*hi) +
               " V";
    }
    // Every sample within a few code steps of the level.
    static bool AllNear(const std::vector<double>& values, double volts) {
        if (values.empty()) return false;
        for (double v : values)
            if (std::abs(v - volts) > 0.03) return false;
        return true;
    }

    ts::TempHome m_home;
    std::string m_lastFile;
    std::vector<double> m_channel2;
};

TEST_F(HardwareConfigE2E, HardwareOkMovesTheProgramOntoTheBoardAndItComesUpThereAgain) {
#ifndef ZEMBRA_E2E_HAVE_X11
    GTEST_SKIP() << "no synthetic X input: the X library's headers were missing at build time";
#else
    TestInput input;
    if (!input.Missing().empty()) GTEST_SKIP() << "no synthetic X input: " << input.Missing();

    {
        Program program;
        ASSERT_GT(program.pid, 0);
        ASSERT_EQ(Link({"wait"}).first, 0) << "the server never greeted";
        // On the simulated instrument: its own signal, not the board's level.
        const auto simulated = RunAndSave("simulated.txt");
        ASSERT_FALSE(simulated.empty()) << m_lastFile.substr(0, 400);
        EXPECT_FALSE(AllNear(simulated, kInput0Volts));

        const Window main = input.Find("Zembra Digital Storage Oscilloscope");
        ASSERT_NE(main, 0U) << "the main window is on the screen";
        input.Focus(main);
        input.Key(XK_c, {XK_Alt_L}); // Configure
        input.Key(XK_h);             // Hardware...
        Window dialog = 0;
        ASSERT_TRUE(Eventually([&] { return (dialog = input.Find("Configure Zembra")) != 0; }, 10s))
            << "Hardware... showed the configuration dialog";
        EXPECT_EQ(Link({"execute", "Control", "Get Ping"}).first, 1) << "a command waits while the dialog is open";
        // The driver list (right of "Driver", the second row): opened, the
        // entry after DEMO, taken; the device and inputs stay as offered
        // (device 0, inputs 0 and 1).
        constexpr int kDialogWidth = 342; // 5130 twips
        input.Click(dialog, 170, 45, kDialogWidth);
        input.Key(XK_Down);
        input.Key(XK_Return);
        // OK, the first button at the right.
        input.Click(dialog, 292, 20, kDialogWidth);
        ASSERT_TRUE(Eventually([&] { return input.Find("Configure Zembra") == 0; }, 10s)) << "OK closed the dialog";

        const std::string ini = Ini();
        EXPECT_NE(ini.find("DriverType1=1"), std::string::npos) << ini;
        EXPECT_NE(ini.find(std::string("ConfigFile1=") + kBoard), std::string::npos) << ini;
        EXPECT_NE(ini.find("Device 1=0"), std::string::npos) << ini;
        EXPECT_NE(ini.find("Chn01=0"), std::string::npos) << ini;
        EXPECT_NE(ini.find("Chn11=1"), std::string::npos) << ini;

        // Re-initialised on the board: channel 1 is its input 0.
        const auto board = RunAndSave("board.txt");
        EXPECT_TRUE(AllNear(board, kInput0Volts)) << Span(board);
        EXPECT_TRUE(AllNear(m_channel2, kInput1Volts)) << "channel 2 is input 1: " << Span(m_channel2);
        ASSERT_TRUE(program.Close());
    }
    {
        Program program;
        ASSERT_GT(program.pid, 0);
        ASSERT_EQ(Link({"wait"}).first, 0);
        const auto board = RunAndSave("restarted.txt");
        EXPECT_TRUE(AllNear(board, kInput0Volts)) << "restarted on the board: " << Span(board);
        ASSERT_TRUE(program.Close());
    }
#endif
}

} // namespace
