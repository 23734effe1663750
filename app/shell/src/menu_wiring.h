// The main window's menus joined into the running program: the hooks the
// menus reach other modules through, filled with those modules' dialogs and
// commands (notes, configuration and setups, user time base, measurement
// dialogs, import, Copy with links, the trace display's line and storage
// modes), and the ports the menus work on. UI thread only.
#pragma once

#include <memory>

#include "zembra/window/menus.h"

namespace zembra::shell {

class Shell;

// The program's hooks for the menus over this shell (which outlives them).
std::shared_ptr<window::MenuHooks> DefaultMenuHooks(Shell& shell);

} // namespace zembra::shell
