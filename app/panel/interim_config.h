// Interim configuration dialogs: the hardware configuration, user time base,
// user gain, instrument name and setup dialogs answer with a box saying they
// are not built yet, until the configuration module (app/config/) replaces
// this file. UI thread only.
#pragma once

#include <string>

namespace zembra::panel {

// Shows "<what> is not available yet in this version of Zembra." (OK only).
void ShowNotBuiltYet(const std::string& what);

} // namespace zembra::panel
