// The settings model's globals and factory values.
#include "zembra/core/settings.h"

namespace zembra::core {

ScopeSettings gSettings{};
std::array<FormPosition, kFormWindowCount> FormPositions{};
std::string gIniFileName = kDefaultIniFileName;
std::int16_t gScopeNumber = 1;
std::int16_t gSetupNumber = 0;
std::int16_t gLockBaseAddress = 0;
bool PanelRefreshing = false;
bool RedrawSuspended = false;
bool EntryHasFocus = false;
bool ZoomMarkerMoved = false;

ScopeSettings FactorySettings()
{
    ScopeSettings s{};
    s.CursorTraces.fill(1);
    for (int n = 1; n <= kChannelCount; ++n) {
        ChannelSettings& c = s.Channel[n];
        c.VdivIndex = 7;
        c.Coupling = 2;
        c.OffsetOn = kFalse;
        c.OffsetValue = 0;
        c.Colour = kColourCyan;
        c.Enabled = kTrue;
        c.PhysicalChannel = static_cast<std::int16_t>(n - 1);
    }
    s.Timebase.TimeDivIndex = 9;
    s.Timebase.DualTimeDivIndex = 1;
    s.Timebase.DualPosition = 50;
    s.Trigger.State = kTrue;
    s.Trigger.Channel = 0;
    s.Trigger.Mode = 0;
    s.Trigger.Type = 4;
    s.Display.nScreens = 1;
    s.Display.Frame = kTrue;
    s.Display.Axes = kTrue;
    s.Display.Grid = kTrue;
    s.Display.Lines = kTrue;
    return s;
}

void ApplyFactorySettings(ScopeSettings& settings) { settings = FactorySettings(); }

float ChannelOffsetVoltsFor(const ScopeSettings& settings, int n, double voltsPerDiv)
{
    const ChannelSettings& c = settings.Channel[n];
    return static_cast<float>(static_cast<double>(c.OffsetValue) * 0.1 * voltsPerDiv);
}

} // namespace zembra::core
