// Whole-screen grabs and screenshots for the tests on a real X display.
#include "zembra/testsupport/screen.h"

#include <set>
#include <system_error>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace zembra::testsupport {

// Compares Qt's platform plugin name; "offscreen" or any other plugin gives false.
bool OnXDisplay() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

QImage GrabScreen() {
    // Pending events run first, so windows shown or repainted just before the call appear in the
    // grab.
    QCoreApplication::processEvents();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    // Window 0 is the root window: the whole screen with everything on it.
    const QPixmap shot = screen->grabWindow(0);
    if (shot.isNull()) return {};
    // Converting to RGB32 gives every grab the same pixel format, so pixel values from two grabs
    // can be compared directly.
    return shot.toImage().convertToFormat(QImage::Format_RGB32);
}

std::filesystem::path ScreenshotDir() {
    // The folder comes from a compile definition; a failure to create it is ignored here and shows
    // up later as a failed save.
    const std::filesystem::path dir = ZEMBRA_SCREENSHOT_DIR;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

namespace {
// Only ASCII letters, digits, '_' and '-' pass, so a name can hold neither a separator nor a dot,
// and the file stays inside ScreenshotDir.
bool IsPlainName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}
} // namespace

std::filesystem::path SaveScreenshot(const QImage& image, const std::string& name) {
    if (!IsPlainName(name) || image.isNull()) return {};
    const std::filesystem::path file = ScreenshotDir() / (name + ".png");
    if (!image.save(QString::fromStdString(file.string()), "PNG")) return {};
    return file;
}

std::filesystem::path SaveScreen(const std::string& name) { return SaveScreenshot(GrabScreen(), name); }

bool WaitExposed(QWidget& window, int timeoutMs) {
    // A hidden window never gets exposed, so this returns at once rather than waiting out the
    // whole timeout.
    if (!window.isVisible()) return false;
    if (!QTest::qWaitForWindowExposed(&window, timeoutMs)) return false;
    // Being exposed does not mean the window has painted; the short settle gives it time.
    Settle();
    return true;
}

void Settle(int ms) {
    // qWait processes events while it waits; the final processEvents runs what its last round
    // queued.
    QTest::qWait(ms);
    QCoreApplication::processEvents();
}

int DifferingPixels(const QImage& a, const QImage& b, const QRect& area) {
    if (a.isNull() || b.isNull() || a.size() != b.size()) return -1;
    // Clipping keeps pixel() inside the image. An area wholly outside gives an empty rectangle,
    // whose bottom lies above its top, so the loops do not run and the count is 0.
    const QRect r = area.intersected(a.rect());
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++count;
    return count;
}

int DistinctColours(const QImage& image, const QRect& area, int limit) {
    if (image.isNull()) return 0;
    const QRect r = area.intersected(image.rect());
    std::set<QRgb> seen;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            seen.insert(image.pixel(x, y));
            // Stops as soon as limit colours have been seen, so large areas are not scanned in
            // full. With limit 3 and a gradient, it returns 3 at the third new colour.
            if (static_cast<int>(seen.size()) >= limit) return limit;
        }
    return static_cast<int>(seen.size());
}

} // namespace zembra::testsupport
