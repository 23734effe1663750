// What the import tests with the Qt dialog share: one Qt application for the
// test program, and the import dialog's window while it is shown.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

#include "zembra/forms/qt/qt_forms.h"

namespace importtest {

// Kept for the whole run: Qt must outlive every test's widgets.
inline zembra::forms::qt::QtApplication& App() {
    static int argc = 1;
    static char name[] = "lang_import_qt";
    static char* argv[] = {name, nullptr};
    static auto* app = new zembra::forms::qt::QtApplication(argc, argv, false);
    return *app;
}

// The shown import dialog, or null.
inline QWidget* ShownDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "ImportDialog" && w->isVisible()) return w;
    return nullptr;
}

// Runs drive(dialog) once the import dialog shows, looking every 10 ms from
// the event loop the dialog will run (its modal one); gives up after the
// timeout. Start it before the import that shows the dialog.
inline void WhenDialogShows(std::chrono::seconds timeout, std::function<void(QWidget* dialog)> drive) {
    auto* poll = new QTimer();
    const auto start = std::chrono::steady_clock::now();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, start, timeout, drive = std::move(drive)] {
        QWidget* d = ShownDialog();
        if (!d && std::chrono::steady_clock::now() - start <= timeout) return;
        poll->stop();
        poll->deleteLater();
        if (d) drive(d);
    });
    poll->start(10);
}

} // namespace importtest
