// The one Qt application of the offscreen gui tests, shared by every test file
// of the executable (inline: one instance for the whole program).
#pragma once

#include "zembra/forms/qt/qt_forms.h"

namespace guitest {

inline zembra::forms::qt::QtApplication& App() {
    static int argc = 1;
    static char name[] = "forms_gui";
    static char* argv[] = {name, nullptr};
    // Kept for the whole run: Qt must outlive every test's widgets.
    static auto* app = new zembra::forms::qt::QtApplication(argc, argv, false);
    return *app;
}

} // namespace guitest
