// The base units of a dialog font measured from Qt's font metrics.
#include <QFont>
#include <QFontMetrics>
#include <QString>

#include <algorithm>

#include "zembra/forms/form.h"
#include "zembra/forms/qt/qt_dialog_units.h"

namespace zembra::forms::qt {

DialogFont MeasureDialogFont(const QFont& font) {
    const QFontMetrics metrics(font);
    // The 52 letters' total width over 26 is twice the average letter width; adding 1 and halving
    // rounds it, so 390 pixels gives 15, then 8.
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return DialogFont{std::max(1, (letters / 26 + 1) / 2), std::max(1, metrics.height())};
}

DialogUnits DialogUnitsFor(const QFont& font) {
    const ScreenMetrics& screen = Application::Instance().Screen();
    // A zero twips-per-pixel value is raised to 1 before it reaches DialogUnits.
    return DialogUnits(MeasureDialogFont(font), std::max(1, screen.twipsPerPixelX), std::max(1, screen.twipsPerPixelY));
}

} // namespace zembra::forms::qt
