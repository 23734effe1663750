// A form's window to the window system, on the offscreen platform (whose
// windows have a frame of their own, two pixels each side): Left and Top
// place the frame, kept through every opening and every move of the user; a
// fixed dialog border is a dialog to a window manager, owned by the window it
// opens over, and so is a message box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <ostream>

#include "gui_app.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/services.h"

using namespace zembra::forms;
namespace fq = zembra::forms::qt;

// Places and sizes as the failures show them.
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << "(" << p.x() << ", " << p.y() << ")"; }
inline void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << " x " << s.height(); }

namespace {

using guitest::App;

struct Frames : guitest::FreshForms {
    static void Shown(QWidget& window) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
    }
};

// A program's main window: a fixed dialog border with a minimise button,
// shown.
struct MainWindow {
    MainWindow() {
        form.SetBorder(BorderStyle::FixedDialog);
        form.SetMinButton(true);
        fq::Bind(form, &window);
        form.Show();
        Frames::Shown(window);
    }
    Form form{"ScopePanel"};
    QWidget window;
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

// What each border makes of the window: a fixed dialog border is a dialog
// (also on a widget made as a plain window or as a dialog), with a title and
// a close box only, fixed in size, owned by the window that was active when
// it showed; a main window's fixed border keeps its minimise button (and no
// maximise button), and it and a sizable border stay application windows.
TEST_F(Frames, AFixedDialogBorderIsADialogOwnedByTheWindowItOpensOver) {
    MainWindow main;
    QWidget& mainWindow = main.window;
    QApplication::setActiveWindow(&mainWindow);
    QCoreApplication::processEvents();
    EXPECT_EQ(mainWindow.windowType(), Qt::Window);
    EXPECT_TRUE(mainWindow.windowFlags() & Qt::WindowMinimizeButtonHint) << "the main window lost its minimise button";
    EXPECT_FALSE(mainWindow.windowFlags() & Qt::WindowMaximizeButtonHint) << "a fixed border has no maximise button";
    EXPECT_TRUE(mainWindow.windowFlags() & Qt::WindowCloseButtonHint);

    struct Case {
        const char* name;
        BorderStyle border;
        Qt::WindowType madeAs;
        bool dialog;
    };
    const Case cases[] = {
        {"a fixed dialog made as a window", BorderStyle::FixedDialog, Qt::Window, true},
        {"a fixed dialog made as a dialog", BorderStyle::FixedDialog, Qt::Dialog, true},
        {"a sizable window", BorderStyle::Sizable, Qt::Window, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Form form("fmDialog");
        form.SetBorder(c.border);
        QWidget window(nullptr, c.madeAs);
        fq::Bind(form, &window);
        form.MoveForm(1500, 1500, 3000, 1500);
        form.Show(false);
        Shown(window);
        const Qt::WindowFlags flags = window.windowFlags();
        if (c.dialog) {
            EXPECT_EQ(window.windowType(), Qt::Dialog);
            EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
            EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
            EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
            EXPECT_TRUE(flags & Qt::WindowTitleHint);
            EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
            EXPECT_EQ(window.minimumSize(), window.maximumSize());
            ASSERT_TRUE(window.windowHandle());
            EXPECT_EQ(window.windowHandle()->transientParent(), mainWindow.windowHandle());
        } else {
            EXPECT_EQ(window.windowType(), Qt::Window);
            EXPECT_FALSE(flags & Qt::CustomizeWindowHint);
        }
        form.Unload();
    }
}

// The owner is the window the dialog opens over: a dialog over a dialog
// belongs to that one; with no window active (the program started behind
// another one), the shown main window. A message box likewise.
TEST_F(Frames, ADialogAndAMessageBoxBelongToTheWindowTheyOpenOver) {
    MainWindow main;
    QWidget& mainWindow = main.window;
    Form first("fmConfigZembra");
    first.SetBorder(BorderStyle::FixedDialog);
    QWidget firstWindow;
    fq::Bind(first, &firstWindow);
    Form second("fmUserGain");
    second.SetBorder(BorderStyle::FixedDialog);
    QWidget secondWindow;
    fq::Bind(second, &secondWindow);

    QApplication::setActiveWindow(nullptr);
    first.Show(false);
    Shown(firstWindow);
    ASSERT_TRUE(firstWindow.windowHandle());
    EXPECT_EQ(firstWindow.windowHandle()->transientParent(), mainWindow.windowHandle()) << "no window active";
    QApplication::setActiveWindow(&firstWindow);
    QCoreApplication::processEvents();
    second.Show(false);
    Shown(secondWindow);
    ASSERT_TRUE(secondWindow.windowHandle());
    EXPECT_EQ(secondWindow.windowHandle()->transientParent(), firstWindow.windowHandle()) << "over a dialog";
    second.Unload();
    first.Unload();

    QApplication::setActiveWindow(nullptr);
    QCoreApplication::processEvents();
    auto box = fq::MakeQtMessageBox();
    const QWindow* owner = nullptr;
    bool fixed = false;
    QTimer::singleShot(50, [&] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!shown) return;
        owner = shown->windowHandle() ? shown->windowHandle()->transientParent() : nullptr;
        fixed = shown->windowType() == Qt::Dialog && shown->minimumSize() == shown->maximumSize();
        shown->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(box->Show("Can not find the specified Instrument!", mb::kOK, "Zembra"), mb::kOK);
    EXPECT_EQ(owner, mainWindow.windowHandle()) << "the box belongs to no window";
    EXPECT_TRUE(fixed) << "the box is no fixed-size dialog";
}

} // namespace
