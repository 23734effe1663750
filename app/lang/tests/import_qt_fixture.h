// What the import tests with the Qt dialog share: one Qt application for the
// test program, and the import dialog's window while it is shown.
#pragma once

#include <QApplication>
#include <QWidget>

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

} // namespace importtest
