// The Qt application of the dialogs' widget tests (offscreen, the scripted
// services kept), made once before the first widget; a modal dialog runs on
// its event loop.
#pragma once

#include "zembra/forms/qt/qt_forms.h"

namespace paneltest {

inline zembra::forms::qt::QtApplication& App() {
    static int argc = 1;
    static char name[] = "panel_dialogs_gui";
    static char* argv[] = {name, nullptr};
    static auto* app = new zembra::forms::qt::QtApplication(argc, argv, false);
    return *app;
}

} // namespace paneltest
