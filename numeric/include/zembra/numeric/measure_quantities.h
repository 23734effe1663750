// The measurement quantities, named once: each quantity's code (the
// MeasureItem::Quantity the measurement library computes and the settings
// file keeps), its name (readout captions and the dialogs' lists), the unit
// its readout writes, whether it reads MeasureItem::EdgeNum, whether a readout
// may show it, and the calculator keypad's key for it (caption, tool tip, the
// text it adds to the line, the page it stands on). The library computes each
// code (numeric/wavecalc32/measurement.cpp); the program reads all the rest
// from this list. A new quantity is a row here, with the next code, and its
// computation in the library. Header only: the library and the program's
// core, display and calculator include it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zembra::numeric {

// How a readout writes a quantity's value.
enum class QuantityUnit : std::uint8_t {
    Volts,    // engineering text and "V"
    Seconds,  // engineering text and "s"
    Hertz,    // engineering text and "Hz" ("KHz" for the kilo prefix)
    Fraction, // a fraction 0..1, as a percentage
    None,     // " "
};

// The page of the calculator keypad that holds a quantity's key.
enum class KeypadPage : std::uint8_t {
    None, // no key
    Voltage,
    Time,
};

struct MeasureQuantity {
    std::int16_t code;
    std::string_view name; // "" for none
    QuantityUnit unit;
    bool usesEdge; // reads EdgeNum: which edge, counted from 1
    bool readout;  // offered to the four readouts
    KeypadPage page;
    std::string_view keyCaption;
    std::string_view keyTip;
    std::string_view keyText; // what the key adds to the calculator's line
};

inline constexpr std::int16_t kQuantityVtop = 0;
inline constexpr std::int16_t kQuantityVbase = 1;
inline constexpr std::int16_t kQuantityVpp = 2;
inline constexpr std::int16_t kQuantityVmax = 3;
inline constexpr std::int16_t kQuantityVmin = 4;
inline constexpr std::int16_t kQuantityVrms = 5;
inline constexpr std::int16_t kQuantityVavg = 6;
inline constexpr std::int16_t kQuantityPeriod = 7;
inline constexpr std::int16_t kQuantityFreq = 8;
inline constexpr std::int16_t kQuantityDutyCycle = 9;
inline constexpr std::int16_t kQuantityWidthPlus = 10;
inline constexpr std::int16_t kQuantityWidthMinus = 11;
inline constexpr std::int16_t kQuantityRise = 12;
inline constexpr std::int16_t kQuantityFall = 13;
inline constexpr std::int16_t kQuantityEdgeTime = 14; // the time of one edge (delays)

inline constexpr std::array kMeasureQuantities{
    MeasureQuantity{kQuantityVtop, "Vtop", QuantityUnit::Volts, false, true, KeypadPage::Voltage, "Vtop",
                    "Vtop--most prevalent high voltage", " Vtop"},
    MeasureQuantity{kQuantityVbase, "Vbase", QuantityUnit::Volts, false, true, KeypadPage::Voltage, "Vbase",
                    "Vbase--most prevalent low voltage", " Vbase"},
    MeasureQuantity{kQuantityVpp, "Vpp", QuantityUnit::Volts, false, true, KeypadPage::Voltage, "Vpp",
                    "Vpp--peak-to-peak voltage", " Vpp"},
    MeasureQuantity{kQuantityVmax, "Vmax", QuantityUnit::Volts, false, true, KeypadPage::Voltage, "Vmax",
                    "Vmax--maximum voltage", " Vmax"},
    MeasureQuantity{kQuantityVmin, "Vmin", QuantityUnit::Volts, false, true, KeypadPage::Voltage, "Vmin",
                    "Vmin--minimum voltage", " Vmin"},
    MeasureQuantity{kQuantityVrms, "Vrms", QuantityUnit::Volts, false, true, KeypadPage::Voltage, "Vrms",
                    "Vrms--RMS voltage", " Vrms"},
    MeasureQuantity{kQuantityVavg, "Vavg", QuantityUnit::Volts, false, true, KeypadPage::Voltage, "Vavg",
                    "Vavg--average voltage", " Vavg"},
    MeasureQuantity{kQuantityPeriod, "T", QuantityUnit::Seconds, false, true, KeypadPage::Time, "T", "T--period", " T"},
    MeasureQuantity{kQuantityFreq, "Freq", QuantityUnit::Hertz, false, true, KeypadPage::Time, "f", "f--frequency",
                    " freq"},
    MeasureQuantity{kQuantityDutyCycle, "DutyC", QuantityUnit::Fraction, false, true, KeypadPage::Time, "dCycle",
                    "dCycle--duty cycle", " dCycle"},
    MeasureQuantity{kQuantityWidthPlus, "+Width", QuantityUnit::Seconds, false, true, KeypadPage::Time, "+Width",
                    "+Width--width of positive peak", " +W"},
    MeasureQuantity{kQuantityWidthMinus, "-Width", QuantityUnit::Seconds, false, true, KeypadPage::Time, "-Width",
                    "-Width--width of negative peak", " -W"},
    MeasureQuantity{kQuantityRise, "T-rise", QuantityUnit::Seconds, true, true, KeypadPage::Time, "Trise",
                    "Trise--edge rise time", " Rise"},
    MeasureQuantity{kQuantityFall, "T-fall", QuantityUnit::Seconds, true, true, KeypadPage::Time, "Tfall",
                    "Tfall--edge fall time", " Fall"},
    MeasureQuantity{kQuantityEdgeTime, "", QuantityUnit::None, true, false, KeypadPage::None, "", "", ""},
};

// The highest code (the settings file's range is 0 to it).
inline constexpr std::int16_t kLastQuantity = static_cast<std::int16_t>(kMeasureQuantities.size() - 1);

// The quantity of a code; null for a code the list does not hold.
constexpr const MeasureQuantity* FindQuantity(int code) {
    if (code < 0 || code > kLastQuantity) return nullptr;
    return &kMeasureQuantities[static_cast<std::size_t>(code)];
}

// Every row's code is its place in the list.
constexpr bool CodesArePlaces() {
    for (std::size_t i = 0; i < kMeasureQuantities.size(); ++i)
        if (kMeasureQuantities[i].code != static_cast<std::int16_t>(i)) return false;
    return true;
}
static_assert(CodesArePlaces(), "a quantity's code is its place in kMeasureQuantities");

} // namespace zembra::numeric
