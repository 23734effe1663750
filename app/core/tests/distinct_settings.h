// A settings model and measurement values for tests in which every saved
// field differs from its factory value and stays in range.
#pragma once

#include <cstdint>

#include "zembra/core/settings.h"
#include "zembra/core/setups.h"

namespace coretest {

namespace zc = zembra::core;

// A model in which every saved field differs from its factory value (and
// stays in range), so a field that a load gets wrong shows.
inline zc::ScopeSettings Distinct(int seed) {
    zc::ScopeSettings s = zc::FactorySettings();
    s.UserGainTopMost = zc::kTrue;
    s.UserGainDisp = zc::kTrue;
    s.CursorTraces = {2, 3, 6, 4, 8};
    const std::uint32_t colours[] = {zc::kColourRed, zc::kColourMagenta, zc::kColourYellow, zc::kColourWhite};
    for (int n = 1; n <= 4; ++n) {
        zc::ChannelSettings& c = s.Channel[n];
        c.VdivIndex = static_cast<std::int16_t>((seed + n) % 7);
        c.Coupling = static_cast<std::int16_t>(n % 2);
        c.OffsetOn = zc::kTrue;
        c.OffsetValue = static_cast<std::int16_t>(-70 + seed + n);
        c.Colour = colours[n - 1];
        c.UserGainOn = zc::kTrue;
        c.GainCode = static_cast<std::int16_t>(10 + n + seed);
        c.Enabled = zc::kFalse;
        c.PhysicalChannel = static_cast<std::int16_t>(8 - n);
    }
    zc::TimebaseSettings& t = s.Timebase;
    t.TimeDivIndex = static_cast<std::int16_t>(seed % 20);
    t.Offset = -25;
    t.DualTimebase = zc::kTrue;
    t.DualTimeDivIndex = 5;
    t.DualPosition = static_cast<std::int16_t>(700 + seed);
    t.XYMode = zc::kTrue;
    t.UserTbDisp = zc::kTrue;
    t.UserTbTopMost = zc::kTrue;
    t.AutoRate = zc::kTrue;
    t.AutoSample = zc::kTrue;
    t.SamplePeriod = 2.5e-5F;
    t.UseNumber = zc::kFalse;
    t.SamplesPerChn = static_cast<std::int16_t>(4096 + seed);
    t.SweepTime = 0.375F;
    zc::TriggerSettings& g = s.Trigger;
    g.State = 3;
    g.Channel = 2;
    g.Mode = 1;
    g.Type = 7;
    g.Upper = 1.25F + static_cast<float>(seed);
    g.Lower = -0.5F;
    g.Method = 1;
    g.Delay = 0.002F;
    zc::DisplaySettings& d = s.Display;
    d.nScreens = 4;
    d.GridType = 2;
    d.Frame = d.Axes = d.Grid = d.Lines = zc::kFalse;
    d.ChnOnDisp = {1, 2, 3, 4};
    return s;
}

// Measurement values in which every saved field differs from its factory
// value (and stays in range), but for the delay and V1/V2 channels, which a
// load takes from the cursor attachments.
inline zc::MeasurementSetup DistinctMeasurements(int seed) {
    zc::MeasurementSetup m{};
    m.Parameters.UpperThreshold = 80.5F;
    m.Parameters.MidThreshold = 45;
    m.Parameters.LowerThreshold = 12.25F;
    m.Parameters.WidthPlus = 0;
    m.Parameters.WidthMinus = 2;
    m.Parameters.DelayFromSlope = 1;
    m.Parameters.DelayFromNumber = 3;
    m.Parameters.DelayFromThreshold = 2;
    m.Parameters.DelayToSlope = 1;
    m.Parameters.DelayToNumber = static_cast<std::int16_t>(4 + seed);
    m.Parameters.DelayToThreshold = 0;
    m.V1V2Quantity = {3, 4};
    for (std::size_t i = 0; i < 4; ++i) {
        m.MeasureItems[i].Quantity = static_cast<std::int16_t>(10 + i);
        m.MeasureItems[i].EdgeNum = static_cast<std::int16_t>(2 + i);
        m.MeasureItems[i].Source = static_cast<std::int16_t>(4 + i + static_cast<std::size_t>(seed) % 3);
        m.MeasureItems[i].Count = 17;
    }
    return m;
}

} // namespace coretest
