// Start-up, the main loop and shutdown of the program.
#include "startup.h"

#include "scope_panel.h"
#include "zembra/forms/qt/qt_forms.h"

namespace zembra::panel {

int Main(int argc, char** argv) {
    forms::qt::QtApplication app(argc, argv);
    ScopePanel panel;
    panel.Show();
    auto& application = forms::Application::Instance();
    while (application.MainLoopYield() && panel.Loaded() && panel.Visible()) {
    }
    return 0;
}

} // namespace zembra::panel
