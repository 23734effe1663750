// The test's side of the X server an end-to-end test drives the program on:
// the windows on the screen, the screen read back (XGetImage on the root
// window, so menus and pop-ups show as drawn), and key presses and clicks
// made by the server itself (the XTest extension), and the checks that a
// window is drawn. Test code only.
//
// Include it after every other header: Xlib's macros (None, Bool, Status...)
// clash with Qt's and the C++ library's names.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "zembra/testsupport/screen.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace zembra::e2e {

using XClock = std::chrono::steady_clock;

struct TopWindow {
    Window id = 0;
    QRect rect; // on the screen
    bool overrideRedirect = false;
    std::string name;
};

// The test's own connection to the server the program draws on.
class XServer {
public:
    XServer() : m_display(XOpenDisplay(nullptr)) {}
    ~XServer() {
        if (m_display) XCloseDisplay(m_display);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool Open() const { return m_display != nullptr; }
    bool HasXTest() const {
        int event = 0, error = 0, major = 0, minor = 0;
        return m_display && XTestQueryExtension(m_display, &event, &error, &major, &minor);
    }

    // The viewable windows on the screen, bottom first: the root's children
    // and, under a window manager, the client windows inside its frames
    // (named by the client, placed where the frame's inside is).
    std::vector<TopWindow> Windows() const {
        std::vector<TopWindow> out;
        Window root = DefaultRootWindow(m_display);
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, root, &root, &parent, &children, &count)) return out;
        for (unsigned int i = 0; i < count; ++i) Collect(children[i], 0, out);
        if (children) XFree(children);
        return out;
    }

    std::optional<TopWindow> Find(const std::function<bool(const TopWindow&)>& match) const {
        const std::vector<TopWindow> windows = Windows();
        for (auto it = windows.rbegin(); it != windows.rend(); ++it)
            if (match(*it)) return *it;
        return std::nullopt;
    }

    // Waits until a window matching `match` is viewable (and stays so for a
    // moment, so that it had time to paint).
    std::optional<TopWindow> WaitFor(const std::function<bool(const TopWindow&)>& match,
                                     std::chrono::milliseconds timeout) const {
        const auto until = XClock::now() + timeout;
        while (XClock::now() < until) {
            if (auto found = Find(match)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                if (auto still = Find(match)) return still;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    bool WaitGone(Window id, std::chrono::milliseconds timeout) const {
        const auto until = XClock::now() + timeout;
        while (XClock::now() < until) {
            if (!Find([id](const TopWindow& w) { return w.id == id; })) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The whole screen as the server holds it now.
    QImage Grab() const {
        XSync(m_display, False);
        const int screen = DefaultScreen(m_display);
        const int width = DisplayWidth(m_display, screen);
        const int height = DisplayHeight(m_display, screen);
        XImage* x = XGetImage(m_display, DefaultRootWindow(m_display), 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!x) return {};
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int c = 0; c < width; ++c) {
                const unsigned long p = XGetPixel(x, c, y);
                line[c] = qRgb(static_cast<int>((p & x->red_mask) >> Shift(x->red_mask)),
                               static_cast<int>((p & x->green_mask) >> Shift(x->green_mask)),
                               static_cast<int>((p & x->blue_mask) >> Shift(x->blue_mask)));
            }
        }
        XDestroyImage(x);
        return image;
    }

    // Input as the devices make it, through the server.
    void MovePointer(int x, int y) const {
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), x, y, CurrentTime);
        XSync(m_display, False);
    }
    void Click(int x, int y) const {
        MovePointer(x, y);
        Pause();
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XSync(m_display, False);
        Pause();
    }
    // A key, with the modifiers held around it (keysyms, pressed in order).
    void Key(KeySym key, std::vector<KeySym> modifiers = {}) const {
        for (KeySym m : modifiers) XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, m), True, CurrentTime);
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), True, CurrentTime);
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), False, CurrentTime);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, *it), False, CurrentTime);
        XSync(m_display, False);
        Pause();
    }
    // Printable ASCII typed key by key, with Shift where the server's
    // keyboard map puts the character on the shifted level.
    void Type(const std::string& text) const {
        for (const char c : text) {
            const auto sym = static_cast<KeySym>(static_cast<unsigned char>(c));
            const KeyCode code = XKeysymToKeycode(m_display, sym);
            const bool shifted = XkbKeycodeToKeysym(m_display, code, 0, 0) != sym;
            Key(sym, shifted ? std::vector<KeySym>{XK_Shift_L} : std::vector<KeySym>{});
        }
    }

private:
    static int Shift(unsigned long mask) {
        int s = 0;
        while (mask && !(mask & 1UL)) {
            mask >>= 1;
            ++s;
        }
        return s;
    }
    static void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

    void Collect(Window w, int depth, std::vector<TopWindow>& out) const {
        XWindowAttributes a;
        if (!XGetWindowAttributes(m_display, w, &a) || a.map_state != IsViewable) return;
        char* name = nullptr;
        const bool named = XFetchName(m_display, w, &name) && name;
        TopWindow top;
        top.id = w;
        top.overrideRedirect = a.override_redirect;
        if (named) top.name = name;
        if (name) XFree(name);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(m_display, w, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
        top.rect = QRect(x, y, a.width, a.height);
        if (named || depth >= 2) {
            out.push_back(top);
            return;
        }
        // A window manager's frame: the client inside it.
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        const std::size_t before = out.size();
        if (XQueryTree(m_display, w, &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i) Collect(children[i], depth + 1, out);
            if (children) XFree(children);
        }
        if (out.size() == before && depth == 0) out.push_back(top);
    }

    Display* m_display;
};

inline bool Named(const TopWindow& w, const std::string& name) { return w.name == name; }


// Pixels of the area that are not the area's most frequent colour, as a
// share of the area (0 for a rectangle of one colour).
inline double ShareNotDominant(const QImage& image, const QRect& area) {
    const QRect r = area.intersected(image.rect());
    if (r.isEmpty()) return 0.0;
    std::vector<std::pair<QRgb, int>> counts;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            auto it = std::find_if(counts.begin(), counts.end(), [p](const auto& c) { return c.first == p; });
            if (it == counts.end())
                counts.emplace_back(p, 1);
            else
                ++it->second;
            if (counts.size() > 4096) return 1.0; // a picture, surely
        }
    }
    int dominant = 0;
    for (const auto& c : counts) dominant = std::max(dominant, c.second);
    const double total = static_cast<double>(r.width()) * r.height();
    return (total - dominant) / total;
}

// A drawn window holds its frame, texts and controls: a good part of it is
// not its background, and it is not what the screen showed there before it
// opened (a window that never paints keeps the server's leftovers or black).
inline void ExpectDrawn(const QImage& before, const QImage& screen, const QRect& area, const std::string& what) {
    ASSERT_FALSE(screen.isNull());
    ASSERT_FALSE(before.isNull());
    EXPECT_GT(testsupport::DistinctColours(screen, area, 16), 3) << what << " is one colour";
    EXPECT_GT(ShareNotDominant(screen, area), 0.03) << what << " is (nearly) one colour";
    EXPECT_GT(testsupport::DifferingPixels(before, screen, area), area.width() * area.height() / 10)
        << what << " shows what was beneath it";
}

} // namespace zembra::e2e
