// Clipboard tables of up to four waveforms: the tab-separated text table and
// the spreadsheet fast table "XlTable", and putting either on the clipboard.
// Window thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "zembra/numeric/wave_vector.h"
#include "zembra/platform/clipboard.h"

namespace zembra::scopectl {

// Points of one wave a table holds at most; longer waves are cut (and the
// cut count is written back into the descriptor).
inline constexpr std::int32_t kTablePointLimit = 1634;
// An XlTable whose size estimate reaches this is not made.
inline constexpr std::int32_t kXlTableLimit = 65535;

// The "XlTable" clipboard format of this process.
platform::ClipboardFormat XlTableFormat();

// Text table: "maxPoints\tcols", the "t\tv" labels, then one line of
// time/value pairs ("%.3g") per row, blanks for a wave that has ended; CR LF
// after each line. Null for no waves.
std::optional<std::string> MakeTextTable(std::span<WaveVector> waves);
// XlTable stream; null for no waves or when the size estimate is 65,535
// bytes or more.
std::optional<std::string> MakeXlTable(std::span<WaveVector> waves);

// Hands bytes to the clipboard under a format: opened for the window (the
// current owner when window is 0), emptied first unless the window already
// owns it. False when the clipboard could not be opened or refused the data.
bool PutOnClipboard(platform::WindowHandle window, std::string bytes, platform::ClipboardFormat format);

// Makes a table of 1 to 4 waves (uType 0 XlTable, any other value text) and
// puts it on the clipboard. The table's size in bytes, or 0 when no table
// reached the clipboard (clipboard untouched when none was made).
std::uint32_t PutWaveTable(platform::WindowHandle window, std::int16_t waveCount, std::span<WaveVector> waves,
                           std::int16_t uType);

} // namespace zembra::scopectl
