// A form's window to the window system, on the offscreen platform (whose
// windows have a frame of their own, two pixels each side): Left and Top
// place the frame, kept through every show and every move of the user; a
// fixed dialog border is a dialog to a window manager, owned by the window it
// opens over, and so is a message box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <ostream>

#include "gui_app.h"
#include "zembra/forms/qt/qt_forms.h"

using namespace zembra::forms;
namespace fq = zembra::forms::qt;

// Places and sizes as the failures show them.
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << "(" << p.x() << ", " << p.y() << ")"; }
inline void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << " x " << s.height(); }

namespace {

using guitest::App;

struct Frames : ::testing::Test {
    Frames() {
        App();
        Application::Instance().Reset();
        Application::Instance().SetEventLoop(&App().Loop());
    }
    ~Frames() override {
        Application::Instance().UnloadAll();
        QCoreApplication::processEvents();
        Application::Instance().Reset();
        Application::Instance().SetEventLoop(&App().Loop());
    }
    static void Shown(QWidget& window) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
    }
};

// A window placed by its inside would come back lower (and to the right) by
// its frame at every opening, since the place kept is read back from the
// frame. The form is placed and its place kept as a dialog does it: from the
// kept place at each opening, into it at each unload.
TEST_F(Frames, LeftAndTopPlaceTheFrameAtEveryOpeningAndFollowTheUsersMoves) {
    Form form("SetupForm");
    form.SetBorder(BorderStyle::FixedDialog);
    QWidget window;
    fq::Bind(form, &window);
    const int ppx = Application::Instance().Screen().twipsPerPixelX;
    const int ppy = Application::Instance().Screen().twipsPerPixelY;
    int keptLeft = 200 * ppx, keptTop = 100 * ppy;
    form.OnUnload = [&](int&) {
        keptLeft = form.Left();
        keptTop = form.Top();
    };
    auto open = [&] {
        form.MoveForm(keptLeft, keptTop, 240 * ppx, 120 * ppy);
        form.Show();
        Shown(window);
    };
    for (int opening = 0; opening < 10; ++opening) {
        open();
        ASSERT_NE(window.pos(), window.geometry().topLeft()) << "the platform draws no frame: nothing is tested";
        EXPECT_EQ(window.pos(), QPoint(200, 100)) << "opening " << opening;
        EXPECT_EQ(window.size(), QSize(240, 120)) << "opening " << opening;
        form.Unload();
        EXPECT_EQ(keptLeft, 200 * ppx) << "opening " << opening;
        EXPECT_EQ(keptTop, 100 * ppy) << "opening " << opening;
    }
    // The user drags the window: the place kept is the frame's new one.
    open();
    window.move(300, 220);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.Left(), 300 * ppx);
    EXPECT_EQ(form.Top(), 220 * ppy);
    form.Unload();
    open();
    EXPECT_EQ(window.pos(), QPoint(300, 220));
    form.Unload();
}

} // namespace
