// The settings model's factory values and the factory reset, both from the
// settings schema.
#include "zembra/core/settings.h"

#include "zembra/core/settings_schema.h"

namespace zembra::core {

ScopeSettings FactorySettings() {
    ScopeSettings s{};
    for (const SetupField& f : SettingsFields(s)) {
        f.field.Set(f.info->Factory(f.ordinal));
    }
    return s;
}

void ApplyFactorySettings(ScopeSettings& settings) { settings = FactorySettings(); }

void SetFactoryDefaults(ScopeSettings& settings) {
    for (const SetupField& f : SettingsFields(settings)) {
        if (f.info->panelReset) {
            f.field.Set(f.info->Factory(f.ordinal));
        }
    }
    // Not saved, so no key of the schema: the panes are joined again.
    settings.Display.DualDisplay = kFalse;
}

float ChannelOffsetVoltsFor(const ScopeSettings& settings, int n, double voltsPerDiv) {
    const ChannelSettings& c = settings.Channel[n];
    return static_cast<float>(static_cast<double>(c.OffsetValue) * 0.1 * voltsPerDiv);
}

} // namespace zembra::core
