// The tests on a real X display work: they run on the xcb platform on a
// screen of their own, and a whole-screen grab holds what a widget's own grab
// cannot, a menu opened over a forms-layer window and hanging below it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/testsupport/screen.h"
#include "zembra/testsupport/temp_home.h"

namespace fq = zembra::forms::qt;
namespace ts = zembra::testsupport;
using namespace zembra::forms;

namespace {

fq::QtApplication& App() {
    static int argc = 1;
    static char name[] = "display_tests";
    static char* argv[] = {name, nullptr};
    // Kept for the whole run: Qt must outlive every test's widgets.
    static auto* app = new fq::QtApplication(argc, argv, false);
    return *app;
}

// The size the virtual screen was started with (see scripts/xvfb-test.sh).
QSize ExpectedScreen() {
    int w = 1920, h = 1080;
    if (const char* s = std::getenv("ZEMBRA_XVFB_SCREEN")) std::sscanf(s, "%dx%d", &w, &h);
    return {w, h};
}

TEST(XDisplay, TestsRunOnTheXcbPlatformAndGrabTheWholeScreen) {
    App();
    ASSERT_TRUE(ts::OnXDisplay()) << "platform: " << QGuiApplication::platformName().toStdString();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->geometry().size(), ExpectedScreen());
    const QImage shot = ts::GrabScreen();
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), ExpectedScreen() * screen->devicePixelRatio());
}

TEST(XDisplay, ScreenshotNamesAreFileNamesNeverPaths) {
    App();
    const QImage image(8, 8, QImage::Format_RGB32);
    for (const std::string& bad :
         std::initializer_list<std::string>{"", "../escape", "sub/dir", "dot.png", "space here", std::string(65, 'a')})
        EXPECT_TRUE(ts::SaveScreenshot(image, bad).empty()) << '"' << bad << '"';
    EXPECT_TRUE(ts::SaveScreenshot(QImage(), "null_image").empty());
    const std::filesystem::path file = ts::SaveScreenshot(image, "name_check-1");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file, ts::ScreenshotDir() / "name_check-1.png");
    EXPECT_EQ(QImage(QString::fromStdString(file.string())).size(), image.size());
    std::filesystem::remove(file);
}

// A small window of the forms layer: a caption and a File menu long enough to
// hang well below the window's bottom edge.
class MenuForm : public Form {
public:
    MenuForm() : Form("frmDisplayCheck"), caption("lblCaption") {
        caption.SetParent(this);
        SetCaption("Display check");
        caption.SetCaption("Channel 1  1 V/div  DC");
        MenuItem& file = Menu().Add("mnuFile", "&File");
        Menu().Add("mnuView", "&View").Add("mnuGrid", "&Grid");
        for (const char* item :
             {"&Open setup...", "&Save setup", "-", "Save the screen as a &picture...", "-", "E&xit"})
            file.Add("mnuItem", item);
        file.OnClick = [this] { ++menuOpened; };
    }
    Label caption;
    int menuOpened = 0;
};

TEST(XDisplay, AnOpenMenuOverAFormShowsInTheScreenGrab) {
    App();
    ASSERT_TRUE(ts::OnXDisplay());
    ts::TempHome home;
    MenuForm form;
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    auto* bar = new QMenuBar(window.get());
    layout->setMenuBar(bar);
    auto* label = new QLabel(window.get());
    layout->addWidget(label);
    fq::Bind(form.caption, label);
    fq::Bind(form, window.get(), bar);
    const int tppX = Application::Instance().Screen().twipsPerPixelX;
    const int tppY = Application::Instance().Screen().twipsPerPixelY;
    form.MoveForm(200 * tppX, 150 * tppY, 360 * tppX, 70 * tppY);
    form.Show();
    ASSERT_TRUE(ts::WaitExposed(*window));
    const QRect windowRect = window->frameGeometry();
    const QImage before = ts::GrabScreen();
    ASSERT_FALSE(before.isNull());
    EXPECT_GE(ts::DistinctColours(before, windowRect), 3) << "the window is drawn: text on a background";

    // Opened by a click on its title, the way the user opens it.
    QAction* fileAction = bar->findChild<QAction*>("mnuFile");
    ASSERT_TRUE(fileAction && fileAction->menu());
    QMenu* menu = fileAction->menu();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(fileAction).center());
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 3000)) << "the menu did not open";
    ASSERT_TRUE(ts::WaitExposed(*menu));
    EXPECT_EQ(form.menuOpened, 1) << "the forms layer's opening rule ran";
    const QImage after = ts::GrabScreen();
    const std::filesystem::path file = ts::SaveScreenshot(after, "xvfb_check");
    menu->close();

    const QRect menuRect = menu->geometry();
    ASSERT_GT(menuRect.bottom(), windowRect.bottom() + 40) << "the menu hangs below the window";
    // Where the menu hangs over the bare screen, the grab shows it there.
    const QRect belowWindow(menuRect.left(), windowRect.bottom() + 1, menuRect.width(),
                            menuRect.bottom() - windowRect.bottom());
    const int area = belowWindow.width() * belowWindow.height();
    EXPECT_GT(ts::DifferingPixels(before, after, belowWindow), area / 2);
    // Its items are drawn, not a blank rectangle.
    EXPECT_GE(ts::DistinctColours(after, menuRect), 4);
    // Far from the window and the menu nothing changed.
    const QRect farAway(1200, 600, 400, 300);
    ASSERT_FALSE(farAway.intersects(menuRect.united(windowRect)));
    EXPECT_EQ(ts::DifferingPixels(before, after, farAway), 0);

    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file, ts::ScreenshotDir() / "xvfb_check.png");
    const QImage saved(QString::fromStdString(file.string()));
    EXPECT_EQ(saved.size(), after.size());
    EXPECT_EQ(ts::DifferingPixels(saved.convertToFormat(QImage::Format_RGB32), after, menuRect), 0);
    form.Unload();
}

} // namespace
