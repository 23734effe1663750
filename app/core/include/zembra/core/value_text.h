// Numbers as the front panel shows and accepts them: texts with units and
// engineering prefixes (1.50 kHz, 500.00 us, 2.0 m), and two small value
// tables of the panels. Pure functions, callable from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zembra::core {

// Reads a number with an optional unit word at its very end (kHz, MHz, GHz,
// Hz, ns, µs, us, ms, s, nV, µV, uV, mV, kV, V, k; case ignored) in the
// user's locale. On success writes the value in base units and returns true;
// on failure (no number, trailing text, beyond single range) returns false
// and leaves `value` untouched.
bool ParseValueWithUnit(std::string_view text, float& value);

// The value with two decimals and the unit that brings its magnitude into
// range for `category` ("FREQ", "TIME", "VOLT", anything else: a bare
// k/M/G prefix); the sign is kept ("-2.00 mV"). Zero reads "0 <unit>".
std::string FormatValueWithUnit(float value, std::string_view category);
// As FormatValueWithUnit with per-division units ("2.00 mV/div").
std::string FormatValuePerDiv(float value, std::string_view category);

// Mantissa with one decimal, a blank and an engineering prefix letter
// (f p n u m, none, k M G); the caller appends the unit ("1.5 k" + "Hz").
// Zero gives "0 ". Magnitudes outside the prefix range get an exponent
// ("10.0E-18 ", "5.0E+12 ") so the value survives being read back.
std::string FormatEngineering(float value);

// The leading number of the text (always '.' as the point; no number
// gives 0) times the factor of the first prefix letter anywhere in the text
// (f p n µ m k M G, case-sensitive; 'u' is not one).
float ParseSiNumber(std::string_view text);

// The colour (0x00BBGGRR) of entry `index` of the channel colour lists:
// black, red, green, yellow, blue, magenta, cyan; white for any other index.
std::uint32_t PaletteIndexToColour(int index);

// The zoom factor of entry `index` of the dual time-base list (1, 2, 4, 8,
// 12, 16, 20 for the entries 0..6).
std::int16_t DualTimebaseStep(int index);

} // namespace zembra::core
