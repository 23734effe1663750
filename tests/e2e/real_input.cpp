// The real `zembra` program driven from outside, as a user's keyboard and
// mouse drive it: key presses and pointer clicks made by the X server itself
// (the XTest extension), the screen read back from the server. A menu opened
// with Alt+F, the load's message box over the splash and the Setup dialog
// must each be drawn (not a rectangle of one colour) and take keys at once,
// and the window beside an open menu keeps running. The pictures are kept as
// menu-real-input.png and dialog-real-input.png.
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <set>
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
#include "e2e_clipboard.h"

namespace {

namespace ts = zembra::testsupport;
using zembra::e2e::Spawn;
using zembra::e2e::WaitFor;
using zembra::e2e::Named;
using zembra::e2e::TopWindow;
using zembra::e2e::XServer;
using Clock = std::chrono::steady_clock;

constexpr const char* kMainCaption = "Zembra Digital Storage Oscilloscope";

using zembra::e2e::ExpectDrawn;

class RealInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_x.Open()) << "no X display";
        ASSERT_TRUE(m_x.HasXTest()) << "the X server has no XTest extension";
        const std::string regsvr = (ts::BinDir() / "zembra-regsvr").string();
        for (const char* name : {"libzmbhscope.so", "libmxparser.so"}) {
            const std::string module = (ts::LibDir() / name).string();
            ASSERT_TRUE(zembra::e2e::RunToSuccess({regsvr, module}, std::chrono::seconds(30)))
                << "zembra-regsvr failed for " << name;
        }
    }
    void TearDown() override {
        if (m_pid <= 0) return;
        if (waitpid(m_pid, nullptr, WNOHANG) == 0) {
            kill(m_pid, SIGTERM);
            const int status = WaitFor(m_pid, std::chrono::seconds(30));
            EXPECT_NE(status, -1) << "the program did not end after SIGTERM";
            if (status != -1) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            }
        }
        m_pid = -1;
    }
    void Start(std::vector<std::string> args = {}) {
        std::vector<std::string> command{ZEMBRA_PROGRAM};
        for (std::string& a : args) command.push_back(std::move(a));
        m_pid = Spawn(command);
        ASSERT_GT(m_pid, 0);
    }
    // The main window once loaded (the splash gone), the pointer over it.
    TopWindow MainWindow() {
        const auto main =
            m_x.WaitFor([](const TopWindow& w) { return Named(w, kMainCaption); }, std::chrono::seconds(60));
        if (!main) {
            ADD_FAILURE() << "the main window never showed";
            return {};
        }
        // The load ends with the splash dismissed.
        const auto until = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < until && m_x.Find([](const TopWindow& w) { return Named(w, "About Zembra"); }))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto now = m_x.Find([](const TopWindow& w) { return Named(w, kMainCaption); });
        if (!now) {
            ADD_FAILURE() << "the main window went";
            return {};
        }
        m_x.MovePointer(now->rect.center().x(), now->rect.bottom() - 10);
        return *now;
    }
    std::set<Window> Popups() const {
        std::set<Window> ids;
        for (const TopWindow& w : m_x.Windows())
            if (w.overrideRedirect) ids.insert(w.id);
        return ids;
    }
    std::optional<TopWindow> WaitNewPopup(const std::set<Window>& before) const {
        return m_x.WaitFor([&before](const TopWindow& w) { return w.overrideRedirect && !before.count(w.id); },
                           std::chrono::seconds(10));
    }

    XServer m_x;
    ts::TempHome m_home;
    pid_t m_pid = -1;
};

TEST_F(RealInput, AMenuOpenedByAltKeyIsDrawnAndTheWindowBesideItRuns) {
    Start();
    const TopWindow main = MainWindow();
    ASSERT_NE(main.id, 0U);
    // Run (Alt+R): the chart beside the menu keeps changing while it runs.
    m_x.Key(XK_r, {XK_Alt_L});
    std::this_thread::sleep_for(std::chrono::milliseconds(800));

    const std::set<Window> before = Popups();
    const QImage closed = m_x.Grab();
    m_x.Key(XK_f, {XK_Alt_L});
    const auto menu = WaitNewPopup(before);
    ASSERT_TRUE(menu) << "Alt+F opened no menu";
    const QImage open = m_x.Grab();
    ExpectDrawn(closed, open, menu->rect, "the File menu");
    EXPECT_FALSE(ts::SaveScreenshot(open, "menu-real-input").empty());

    // The running chart is redrawn beside the open menu: the main loop runs.
    QRect beside = main.rect;
    beside.setLeft(std::max(beside.left(), menu->rect.right() + 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const QImage later = m_x.Grab();
    EXPECT_GT(ts::DifferingPixels(open, later, beside), 0) << "nothing beside the open menu changed";

    // Keys reach the menu: Down moves its highlight, Esc closes it.
    m_x.Key(XK_Down);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(ts::DifferingPixels(later, m_x.Grab(), menu->rect), 0) << "Down did not move the highlight";
    m_x.Key(XK_Escape);
    m_x.Key(XK_Escape);
    EXPECT_TRUE(m_x.WaitGone(menu->id, std::chrono::seconds(5))) << "Esc did not close the menu";

    // A click on the Setup menu's title opens it, drawn as well.
    const std::set<Window> again = Popups();
    const QImage unopened = m_x.Grab();
    // The titles sit left to right in the bar along the window's top; Setup
    // is the fourth of seven, about 150 pixels in.
    m_x.Click(main.rect.left() + 150, main.rect.top() + 10);
    const auto clicked = WaitNewPopup(again);
    ASSERT_TRUE(clicked) << "a click on the menu bar opened no menu";
    ExpectDrawn(unopened, m_x.Grab(), clicked->rect, "the menu opened by a click");
    m_x.Key(XK_Escape);
    m_x.Key(XK_Escape);
}

// Edit > Copy by keys alone: a click puts the focus on the chart; Alt+E, or
// Alt alone and then E, opens the Edit menu at the first try (no key of the
// window takes that letter); Copy is offered for the chart the menu was
// opened over, and C puts the chart's picture on the desktop's clipboard,
// where a pasting program finds it, with the link reference beside it.
TEST_F(RealInput, EditCopyByKeysPutsTheChartsPictureOnTheClipboard) {
    zembra::e2e::ClipboardReader clipboard;
    ASSERT_TRUE(clipboard.Open());
    Start();
    const TopWindow main = MainWindow();
    ASSERT_NE(main.id, 0U);
    EXPECT_FALSE(clipboard.Convert("image/png", std::chrono::milliseconds(500))) << "the clipboard starts empty";
    struct Way {
        const char* what;
        std::function<void()> open;
    };
    const Way ways[] = {
        {"Alt+E", [&] { m_x.Key(XK_e, {XK_Alt_L}); }},
        {"Alt, then E", [&] {
             m_x.Key(XK_Alt_L);
             m_x.Key(XK_e);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        // The chart fills the window's top left below the menu bar.
        m_x.Click(main.rect.left() + 150, main.rect.top() + 140);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Another program's copy first, so that this copy shows.
        clipboard.Claim();

        const std::set<Window> before = Popups();
        way.open();
        const auto menu = WaitNewPopup(before);
        ASSERT_TRUE(menu) << "the first try opened no menu";
        m_x.Key(XK_c);
        EXPECT_TRUE(m_x.WaitGone(menu->id, std::chrono::seconds(5))) << "C did not choose Copy (greyed?)";

        std::optional<std::string> png;
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (!png && Clock::now() < until) {
            png = clipboard.Convert("image/png", std::chrono::milliseconds(500));
            if (!png) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(png) << "no picture on the clipboard after Edit > Copy";
        const QImage picture = QImage::fromData(reinterpret_cast<const uchar*>(png->data()),
                                                static_cast<int>(png->size()), "PNG");
        ASSERT_FALSE(picture.isNull()) << "the clipboard's image/png is no picture";
        EXPECT_GE(picture.width(), 300);
        EXPECT_GE(picture.height(), 150);
        EXPECT_GT(ts::DistinctColours(picture, picture.rect(), 16), 2) << "the picture is one colour: no chart";
        const std::optional<std::string> link = clipboard.Convert("application/x-zembra-Link");
        ASSERT_TRUE(link) << "no link reference beside the picture";
        // The chart's item, or the control's once a record's table joined it.
        EXPECT_EQ(link->rfind("Zembra|System!", 0), 0U) << *link;
    }
}

// File > Print Setup... by keys opens the printer set-up, titled so, drawn,
// and Esc closes it without printing; it is not the print dialog.
TEST_F(RealInput, PrintSetupOpensThePrinterSetUp) {
    Start();
    const TopWindow main = MainWindow();
    ASSERT_NE(main.id, 0U);
    const std::set<Window> before = Popups();
    m_x.Key(XK_f, {XK_Alt_L});
    const auto menu = WaitNewPopup(before);
    ASSERT_TRUE(menu) << "Alt+F opened no menu";
    const QImage unopened = m_x.Grab();
    m_x.Key(XK_s); // Print &Setup...
    const auto setup = m_x.WaitFor(
        [](const TopWindow& w) { return Named(w, "Print Setup") || Named(w, "Print"); }, std::chrono::seconds(20));
    ASSERT_TRUE(setup) << "no dialog opened";
    EXPECT_EQ(setup->name, "Print Setup");
    ExpectDrawn(unopened, m_x.Grab(), setup->rect, "the printer set-up");
    EXPECT_FALSE(ts::SaveScreenshot(m_x.Grab(), "print-setup-real-input").empty());
    m_x.Key(XK_Escape);
    EXPECT_TRUE(m_x.WaitGone(setup->id, std::chrono::seconds(5))) << "Esc did not close it";
}

TEST_F(RealInput, TheSetupDialogIsDrawnAndTakesKeysAtOnce) {
    Start();
    const TopWindow main = MainWindow();
    ASSERT_NE(main.id, 0U);
    const std::set<Window> before = Popups();
    m_x.Key(XK_s, {XK_Alt_L});
    const auto menu = WaitNewPopup(before);
    ASSERT_TRUE(menu) << "Alt+S opened no menu";
    const QImage menuOnly = m_x.Grab();
    m_x.Key(XK_s); // Save...
    const auto dialog =
        m_x.WaitFor([](const TopWindow& w) { return Named(w, "Save Instrument Settings"); }, std::chrono::seconds(10));
    ASSERT_TRUE(dialog) << "the Setup Save dialog never showed";
    const QImage shown = m_x.Grab();
    ExpectDrawn(menuOnly, shown, dialog->rect, "the Setup dialog");
    EXPECT_FALSE(ts::SaveScreenshot(shown, "dialog-real-input").empty());

    // No click first: Tab moves the focus (its mark moves), Esc closes it.
    m_x.Key(XK_Tab);
    m_x.Key(XK_Tab);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(ts::DifferingPixels(shown, m_x.Grab(), dialog->rect), 0) << "Tab did not reach the dialog";
    m_x.Key(XK_Escape);
    EXPECT_TRUE(m_x.WaitGone(dialog->id, std::chrono::seconds(5))) << "Esc did not reach the dialog";
}

TEST_F(RealInput, TheLoadsMessageBoxOverTheSplashIsDrawnAndTakesEnter) {
    const QImage empty = m_x.Grab();
    Start({"No Such Scope"});
    const auto box = m_x.WaitFor([](const TopWindow& w) { return Named(w, "Zembra"); }, std::chrono::seconds(60));
    ASSERT_TRUE(box) << "the box for an unknown instrument never showed";
    ExpectDrawn(empty, m_x.Grab(), box->rect, "the message box");
    m_x.MovePointer(box->rect.center().x(), box->rect.top() + 5);
    m_x.Key(XK_Return);
    EXPECT_TRUE(m_x.WaitGone(box->id, std::chrono::seconds(5))) << "Enter did not reach the box";
    const TopWindow main = MainWindow();
    EXPECT_NE(main.id, 0U) << "the load did not go on after the box";
}

} // namespace
