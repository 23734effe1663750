// Whole-screen grabs and screenshots for the tests that run on a real X
// display (label xvfb): what the user would see, with every window, menu,
// drop-down list, tool tip and pop-up stacked over the others, unlike a
// widget's own grab, which holds that widget only.
//
// Part of zembra_testsupport_qt (linked by every xvfb test), so tests that do
// not use Qt never pull it in. Thread: Qt's GUI thread only; a QGuiApplication
// must exist.
#pragma once

#include <filesystem>
#include <string>

#include <QImage>
#include <QRect>

class QWidget;

namespace zembra::testsupport {

// True when the program draws on an X server (Qt's xcb platform), as the
// xvfb tests do; false offscreen, where there is no screen to grab.
bool OnXDisplay();

// The primary screen as the X server shows it now (device pixels, 32-bit
// RGB), after running the pending Qt events. A null image when there is no
// screen or the platform cannot grab one (offscreen).
QImage GrabScreen();

// The folder the screenshots go to: build/<preset>/screenshots (created when
// missing).
std::filesystem::path ScreenshotDir();

// Writes image as ScreenshotDir()/NAME.png. NAME is 1..64 letters, digits, '_'
// or '-' (never a path). Returns the file written; an empty path when the name
// is refused, the image is null or the file cannot be written.
std::filesystem::path SaveScreenshot(const QImage& image, const std::string& name);

// GrabScreen() then SaveScreenshot(); the file, or an empty path.
std::filesystem::path SaveScreen(const std::string& name);

// Runs Qt's events until the window is shown, exposed on the screen and has
// had time to paint, or timeoutMs passes. False on time out.
bool WaitExposed(QWidget& window, int timeoutMs = 5000);

// Runs Qt's events for ms milliseconds (lets the X server catch up).
void Settle(int ms = 100);

// Pixels inside area (clipped to both images) whose colours differ between a
// and b; -1 when the images differ in size or either is null.
int DifferingPixels(const QImage& a, const QImage& b, const QRect& area);

// The number of different colours inside area (clipped to the image),
// counting stops at limit.
int DistinctColours(const QImage& image, const QRect& area, int limit = 256);

} // namespace zembra::testsupport
