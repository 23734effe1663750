// The settings model's factory values and the factory reset.
#include "zembra/core/settings.h"

namespace zembra::core {

ScopeSettings FactorySettings() {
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

void SetFactoryDefaults(ScopeSettings& settings) {
    const ScopeSettings f = FactorySettings();
    settings.CursorTraces = f.CursorTraces;
    for (int n = 1; n <= kChannelCount; ++n) {
        ChannelSettings& c = settings.Channel[n];
        const ChannelSettings& d = f.Channel[n];
        c.VdivIndex = d.VdivIndex;
        c.Coupling = d.Coupling;
        c.OffsetOn = d.OffsetOn;
        c.OffsetValue = d.OffsetValue;
        c.Colour = d.Colour;
        c.Enabled = d.Enabled;
        c.PhysicalChannel = d.PhysicalChannel;
    }
    TimebaseSettings& t = settings.Timebase;
    t.TimeDivIndex = f.Timebase.TimeDivIndex;
    t.DualTimebase = f.Timebase.DualTimebase;
    t.DualTimeDivIndex = f.Timebase.DualTimeDivIndex;
    t.DualPosition = f.Timebase.DualPosition;
    t.XYMode = f.Timebase.XYMode;
    TriggerSettings& r = settings.Trigger;
    r.State = f.Trigger.State;
    r.Channel = f.Trigger.Channel;
    r.Mode = f.Trigger.Mode;
    r.Type = f.Trigger.Type;
    r.Upper = f.Trigger.Upper;
    r.Lower = f.Trigger.Lower;
    r.Method = f.Trigger.Method;
    DisplaySettings& d = settings.Display;
    d.nScreens = f.Display.nScreens;
    d.Frame = f.Display.Frame;
    d.Axes = f.Display.Axes;
    d.Grid = f.Display.Grid;
    d.Lines = f.Display.Lines;
    d.DualDisplay = f.Display.DualDisplay;
}

float ChannelOffsetVoltsFor(const ScopeSettings& settings, int n, double voltsPerDiv) {
    const ChannelSettings& c = settings.Channel[n];
    return static_cast<float>(static_cast<double>(c.OffsetValue) * 0.1 * voltsPerDiv);
}

} // namespace zembra::core
