// The chart's dispatch identifiers by name: its properties, verbs, methods and
// events as late-bound callers (the link server, remote clients, the program's
// late-bound calls) address them, and the members its container adds. The
// types in the comments are those a read gives back; writes convert.
#pragma once

#include "zembra/platform/typelib.h"

namespace zembra::chart {

using platform::DispId;

// --- Addressing (I2; 0 addresses nothing).
constexpr DispId kDispIdTraceIndex = 59;     // 1-16, 98, 99
constexpr DispId kDispIdAxisIndex = 45;      // numbered like the traces
constexpr DispId kDispIdPaneIndex = 23;      // 1-4
constexpr DispId kDispIdDimensionIndex = 56; // 0 X, 1 Y
constexpr DispId kDispIdPaletteIndex = 20;   // 1-9

// --- The addressed trace.
constexpr DispId kDispIdTraceAxis = 108;    // I2
constexpr DispId kDispIdTracePane = 107;    // I2, 1..PaneCount
constexpr DispId kDispIdTraceColor = 102;   // I2, palette entry
constexpr DispId kDispIdTracePoints = 103;  // I4
constexpr DispId kDispIdTraceLines = 58;    // I2
constexpr DispId kDispIdTraceXOffset = 104; // R4, axis units
constexpr DispId kDispIdTraceYOffset = 105; // R4, axis units

// --- The addressed dimension of the addressed trace.
constexpr DispId kDispIdDataKind = 96;         // I2: 0 data, 1 both from data, 2 generated
constexpr DispId kDispIdFirstSampleValue = 95; // R4
constexpr DispId kDispIdSampleInterval = 92;   // R4
constexpr DispId kDispIdDimensionFormat = 97;  // I2
constexpr DispId kDispIdDimensionEnabled = 98; // I2
constexpr DispId kDispIdDimensionFlagA = 44;   // I2
constexpr DispId kDispIdDimensionFlagB = 100;  // I2

// --- The addressed axis (R4 read; R4, R8 or I2 written).
constexpr DispId kDispIdAxisXMin = 46;
constexpr DispId kDispIdAxisYMin = 47;
constexpr DispId kDispIdAxisXSpan = 48;
constexpr DispId kDispIdAxisYSpan = 49;

// --- The addressed pane and palette entry.
constexpr DispId kDispIdPanePersist = 42;          // I2
constexpr DispId kDispIdPaletteColor = 88;         // I4, 0x00BBGGRR
constexpr DispId kDispIdPaletteContrastColor = 89; // I4, 0x00BBGGRR

// --- The display.
constexpr DispId kDispIdPaneCount = 22;        // I2: 1, 2 or 4
constexpr DispId kDispIdDisplayMode = 19;      // I2
constexpr DispId kDispIdFrameVisible = 24;     // I2 Boolean
constexpr DispId kDispIdAxesDisplay = 26;      // I2: 0 shown, 3 hidden (also called AxesStyle)
constexpr DispId kDispIdGridVisible = 29;      // I2 Boolean
constexpr DispId kDispIdPaletteOptionA = 90;   // I2
constexpr DispId kDispIdPaletteOptionB = 91;   // I2
constexpr DispId kDispIdInitFlag = 87;         // Bool
constexpr DispId kDispIdPointerShape = 110;    // I4
constexpr DispId kDispIdFocusBorderColor1 = 8; // I4 colour word
constexpr DispId kDispIdFocusBorderColor2 = 10;
constexpr DispId kDispIdFocusBorderColor3 = 17;
constexpr DispId kDispIdPointX = 50; // written I4 event coordinate, read R4 axis value
constexpr DispId kDispIdPointY = 51;

// --- Verbs (I2, the last value written reads back).
constexpr DispId kDispIdTraceCommand = 57;
constexpr DispId kDispIdDisplayCommand = 43;

// --- Methods (I4 results).
constexpr DispId kDispIdLoadTraceData = 112; // (trace, count, y, 0, x or 0, 0): points loaded
constexpr DispId kDispIdPrintDisplay = 113;  // (window, 1, 1, 0, 0, title): 0 on success

// --- Members of the container that holds the chart, served with the chart's
// own so a late-bound caller finds them on one object: Width and Height (I4)
// in the same units as the mouse events' X and Y, SetFocus a method.
constexpr DispId kDispIdWidth = 1001;
constexpr DispId kDispIdHeight = 1002;
constexpr DispId kDispIdSetFocus = 1003;

// --- Events fired to the connected sinks.
constexpr DispId kEventPlotMouseDown = 1; // (Button I2, Shift I2, X I4, Y I4, Trace I2, 0 I2)
constexpr DispId kEventPlotMouseMove = 2;
constexpr DispId kEventPlotMouseUp = 3;
constexpr DispId kEventTraceRedraw = 4; // (Trace I2, I4)
constexpr DispId kEventPlotClick = 5;
constexpr DispId kEventPlotDblClick = 6;

} // namespace zembra::chart
