// The chart's trace and axis numbers as the trace display lays them out,
// named once. Each data trace has an axis of the same number; the zoom
// markers and the cursors share one axis that runs 0..1 in X and Y.
//
//   1-4    display traces: channels 1-4, or a memory or result on 3 and 4
//   5-8    their zoom twins (trace n + 4), shown in the zoom window
//   9-12   the zoom-window edge markers
//   13-16  the cursors' lines: time cursors 1-2, voltage cursors 3-4
//   98     the X-Y plot of the two live channels
//   99     the X-Y plot of a pair of stored waveforms
#pragma once

#include <cstdint>

namespace zembra::display {

inline constexpr std::int16_t kFirstDisplayTrace = 1;
inline constexpr std::int16_t kLastDisplayTrace = 4;
inline constexpr std::int16_t kFirstTwinTrace = 5;
inline constexpr std::int16_t kLastTwinTrace = 8;
inline constexpr std::int16_t kFirstMarkerTrace = 9;
inline constexpr std::int16_t kLastMarkerTrace = 12;
inline constexpr std::int16_t kFirstCursorTrace = 13;
inline constexpr std::int16_t kLastCursorTrace = 16;
inline constexpr std::int16_t kLiveXYTrace = 98;
inline constexpr std::int16_t kStoredXYTrace = 99;
// The axis the markers and cursors are placed on, by fractions 0..1.
inline constexpr std::int16_t kCursorAxis = 13;

// The zoom twin of display trace 1-4 (5-8).
constexpr std::int16_t TwinOf(int trace) { return static_cast<std::int16_t>(trace + 4); }
// The display trace 1-4 a data trace 1-8 stands for (a twin's own trace).
constexpr std::int16_t DisplayTraceOf(int trace) { return static_cast<std::int16_t>((trace - 1) % 4 + 1); }
// The line of cursor 1-4 (13-16), and the cursor of such a line.
constexpr std::int16_t TraceOfCursor(int cursor) { return static_cast<std::int16_t>(12 + cursor); }
constexpr int CursorOfTrace(int trace) { return trace - 12; }

} // namespace zembra::display
