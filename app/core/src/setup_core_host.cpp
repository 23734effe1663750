// The setup host's calls that the instrument core answers itself.
#include "zembra/core/acquisition.h"
#include "zembra/core/core_hooks.h"
#include "zembra/core/run_state.h"
#include "zembra/core/setups.h"

namespace zembra::core {

void CoreSetupHost::Yield() { Window().Yield(); }

void CoreSetupHost::ApplySettingsToHardware() { DsoApplySettings(); }

void CoreSetupHost::ShowRunState() { zembra::core::ShowRunState(); }

void CoreSetupHost::UpdateSettings() { DsoUpdateSettings(); }

} // namespace zembra::core
