// The real `zembra` program on the simulated instrument, driven as a user
// drives it (XTest input through the X server, the screen read back with
// XGetImage): Run, then Stop with a record; File > Save As (F12) into the
// test's home; File > Import... of that file, channel 1 into Mem 0; then
// Chn 1 - Mem 0 = on the calculator's keypad. The file keeps the sample
// period as a four-digit mantissa, so the memory's interval is not quite the
// channel's: no message box may show, and the difference of the record with
// its own copy is drawn as a flat trace at zero across the whole chart. The
// picture is kept as calculator-memory.png.
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "e2e_process.h"
#include "zembra/testsupport/screen.h"
#include "zembra/testsupport/temp_home.h"

// Xlib last: its macros clash with the headers above.
#include "e2e_x_server.h"

namespace {

namespace ts = zembra::testsupport;
using zembra::e2e::TopWindow;
using zembra::e2e::XServer;
using namespace std::chrono_literals;

constexpr const char* kMainCaption = "Zembra Digital Storage Oscilloscope";

// Places inside the main window's 624 x 410 client area (its fixed layout).
constexpr int kWidth = 624, kHeight = 410;
const QPoint kRunStop(44, 287), kErase(271, 287), kFileMenu(18, 8);
const QPoint kChn(414, 362), kMem(448, 362), kOne(484, 362), kZero(484, 387), kMinus(598, 312), kEquals(531, 387);
const QRect kChart(12, 26, 368, 226); // the graticule
// Inside the import dialog (420 x 330): the first data set, "Chn 1 to", OK.
const QPoint kFirstSet(200, 33), kChannelOne(23, 240), kOk(277, 232);

class CalculatorMemory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_x.Open()) << "no X display";
        ASSERT_TRUE(m_x.HasXTest()) << "the X server has no XTest extension";
        for (const char* name : {"libzmbhscope.so", "libmxparser.so"})
            ASSERT_TRUE(zembra::e2e::RegisterModule(name)) << "zembra-regsvr failed for " << name;
    }
    void TearDown() override {
        if (m_pid <= 0) return;
        if (waitpid(m_pid, nullptr, WNOHANG) == 0) {
            kill(m_pid, SIGTERM);
            const int status = zembra::e2e::WaitFor(m_pid, 30s);
            EXPECT_NE(status, -1) << "the program did not end after SIGTERM";
        }
        m_pid = -1;
    }

    // The main window once loaded (the splash gone).
    TopWindow MainWindow() {
        const auto main = m_x.WaitFor([](const TopWindow& w) { return w.name == kMainCaption; }, 60s);
        if (!main) {
            ADD_FAILURE() << "the main window never showed";
            return {};
        }
        const auto until = zembra::e2e::XClock::now() + 30s;
        while (zembra::e2e::XClock::now() < until && m_x.Find([](const TopWindow& w) { return w.name == "About Zembra"; }))
            std::this_thread::sleep_for(50ms);
        std::this_thread::sleep_for(500ms);
        return m_x.Find([](const TopWindow& w) { return w.name == kMainCaption; }).value_or(TopWindow{});
    }
    std::optional<TopWindow> WaitNamed(const std::string& prefix) const {
        return m_x.WaitFor([&prefix](const TopWindow& w) { return w.name.rfind(prefix, 0) == 0; }, 10s);
    }
    void ClickIn(const TopWindow& w, QPoint at) const { m_x.Click(w.rect.left() + at.x(), w.rect.top() + at.y()); }
    // A dialog's file name field has the focus: type the path and take it.
    void AnswerFileDialog(const TopWindow& dialog, const std::string& path) const {
        m_x.MovePointer(dialog.rect.center().x(), dialog.rect.center().y());
        m_x.Type(path);
        m_x.Key(XK_Return);
    }
    // The named windows other than the main one (message boxes, dialogs).
    std::vector<std::string> OtherWindows() const {
        std::vector<std::string> names;
        for (const TopWindow& w : m_x.Windows())
            if (!w.overrideRedirect && !w.name.empty() && w.name != kMainCaption && w.name != "zembra")
                names.push_back(w.name);
        return names;
    }
    QRect Chart(const TopWindow& main) const { return kChart.translated(main.rect.topLeft()); }

    XServer m_x;
    ts::TempHome m_home;
    pid_t m_pid = -1;
};

TEST_F(CalculatorMemory, ChannelLessItsImportedRecordIsAFlatTraceAndNoError) {
    m_pid = zembra::e2e::Spawn({ZEMBRA_PROGRAM});
    ASSERT_GT(m_pid, 0);
    const TopWindow main = MainWindow();
    ASSERT_NE(main.id, 0U);
    ASSERT_EQ(main.rect.size(), QSize(kWidth, kHeight)) << "not the layout the clicks are placed for";
    const QRect chart = Chart(main);

    // Run until the chart shows a trace, then Stop: the record stays.
    const QImage idle = m_x.Grab();
    ClickIn(main, kRunStop);
    std::this_thread::sleep_for(1500ms);
    ASSERT_GT(ts::DifferingPixels(idle, m_x.Grab(), chart), 200) << "Run drew no trace";
    ClickIn(main, kRunStop);
    std::this_thread::sleep_for(800ms);
    const QImage stopped = m_x.Grab();
    std::this_thread::sleep_for(600ms);
    ASSERT_EQ(ts::DifferingPixels(stopped, m_x.Grab(), chart), 0) << "the chart still changes after Stop";

    // File > Save As (F12): the file dialog, then the notes.
    const std::filesystem::path file = m_home.root() / "Record.dat";
    m_x.MovePointer(main.rect.center().x(), main.rect.bottom() - 10);
    m_x.Key(XK_F12);
    const auto saveAs = WaitNamed("Save As");
    ASSERT_TRUE(saveAs) << "F12 opened no file dialog";
    AnswerFileDialog(*saveAs, file.string());
    const auto notes = WaitNamed("Save Channel Data");
    ASSERT_TRUE(notes) << "no notes dialog after the file dialog";
    m_x.MovePointer(notes->rect.center().x(), notes->rect.center().y());
    m_x.Key(XK_Return);
    ASSERT_TRUE(m_x.WaitGone(notes->id, 5s));
    const auto saved = zembra::e2e::XClock::now() + 10s;
    while (zembra::e2e::XClock::now() < saved && ts::ReadFile(file).find("Start Data") == std::string::npos)
        std::this_thread::sleep_for(100ms);
    const std::string text = ts::ReadFile(file);
    ASSERT_NE(text.find("Start Data"), std::string::npos) << "nothing saved in " << file;
    EXPECT_NE(text.find("\r\nRateMantissa 4999\r\nRateExponent -8\r\n"), std::string::npos)
        << "the record's rate is not the four-digit 49.99 us this case is about";

    // File > Import...: the file, then channel 1 into Mem 0.
    const std::set<Window> before = [&] {
        std::set<Window> ids;
        for (const TopWindow& w : m_x.Windows())
            if (w.overrideRedirect) ids.insert(w.id);
        return ids;
    }();
    ClickIn(main, kFileMenu);
    const auto menu =
        m_x.WaitFor([&before](const TopWindow& w) { return w.overrideRedirect && !before.count(w.id); }, 10s);
    ASSERT_TRUE(menu) << "no File menu";
    m_x.Key(XK_i);
    const auto choose = WaitNamed("Import Zembra Data File");
    ASSERT_TRUE(choose) << "File > Import... opened no file dialog";
    AnswerFileDialog(*choose, file.string());
    const auto import = WaitNamed("Import File:");
    ASSERT_TRUE(import) << "no import dialog; windows: " << ::testing::PrintToString(OtherWindows());
    ASSERT_EQ(import->rect.size(), QSize(420, 330)) << "not the layout the clicks are placed for";
    ClickIn(*import, kFirstSet);
    ClickIn(*import, kChannelOne);
    ClickIn(*import, kOk);
    ASSERT_TRUE(m_x.WaitGone(import->id, 5s)) << "the import dialog stayed";
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(OtherWindows().empty()) << "after the import: " << ::testing::PrintToString(OtherWindows());

    // An erased chart, then Chn 1 - Mem 0 = on the keypad.
    ClickIn(main, kErase);
    for (const QPoint key : {kChn, kOne, kMinus, kMem, kZero}) ClickIn(main, key);
    std::this_thread::sleep_for(500ms);
    const QImage keyed = m_x.Grab();
    ClickIn(main, kEquals);
    std::this_thread::sleep_for(1500ms);
    const std::vector<std::string> boxes = OtherWindows();
    const QImage shown = m_x.Grab();
    EXPECT_FALSE(ts::SaveScreenshot(shown, "calculator-memory").empty());
    EXPECT_TRUE(boxes.empty()) << "a box showed: " << ::testing::PrintToString(boxes);

    // The result: a flat line near the chart's middle from its left edge to
    // its right (the common time is the whole record).
    int top = chart.bottom(), bottom = chart.top(), changed = 0;
    std::set<int> columns;
    for (int y = chart.top(); y <= chart.bottom(); ++y) {
        for (int x = chart.left(); x <= chart.right(); ++x) {
            if (keyed.pixel(x, y) == shown.pixel(x, y)) continue;
            ++changed;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            columns.insert(x);
        }
    }
    ASSERT_GT(changed, 0) << "no trace was drawn";
    EXPECT_LE(bottom - top, 4) << "the trace is not flat: rows " << top << " to " << bottom;
    EXPECT_NEAR((top + bottom) / 2.0, chart.center().y(), 6.0) << "the trace is not at zero";
    EXPECT_GT(static_cast<int>(columns.size()), chart.width() * 9 / 10) << "the trace does not cross the chart";
}

} // namespace
