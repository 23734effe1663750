// Where the program keeps its per-user files. Each is read from the
// environment on every call, so tests can point it at a temporary folder.
#pragma once

#include <filesystem>

#include "zembra/platform/export.h"

namespace zembra::platform {

// $XDG_CONFIG_HOME/zembra, else ~/.config/zembra (settings, engine catalogue).
ZPLATFORM_API std::filesystem::path UserConfigDirectory();
// $XDG_DATA_HOME/zembra, else ~/.local/share/zembra (component registry).
ZPLATFORM_API std::filesystem::path UserDataDirectory();
// $XDG_RUNTIME_DIR/zembra, else /tmp/zembra-<uid> (link server socket).
ZPLATFORM_API std::filesystem::path UserRuntimeDirectory();
// Creates a folder and its parents with the given mode for the folders it
// makes; false when it cannot.
[[nodiscard]] ZPLATFORM_API bool EnsureDirectory(const std::filesystem::path& dir, unsigned mode = 0755);

} // namespace zembra::platform
