// The primitive words 5..28 of the signal calculator's TIL: arithmetic on
// scalars and waveforms, X-Y pairing, channels, memories, display screens
// and user functions, measurement, storing into memories, showing results in
// the entry label or on the trace display, and selecting and clearing
// objects; with the two tables of definition texts (functions, memories).
//
// Waveform work goes through the instrument's waveform store; the display,
// measurements and panel through CalculatorPorts. Temporaries (slots 15 and
// up) made by a primitive are given back by the primitive that consumes
// them, and by the Til when it empties a stack left by an aborted run.
// Window thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "zembra/lang/calculator_ports.h"
#include "zembra/lang/til.h"

namespace zembra::core {
class Instrument;
class WaveformStore;
}

namespace zembra::lang {

// Word numbers of the primitives (their dictionary indices are 5..28 in
// this order of definition; the primitive numbers are the second column).
constexpr std::int16_t kPrimAdd = 5;
constexpr std::int16_t kPrimSubtract = 6;
constexpr std::int16_t kPrimMultiply = 7;
constexpr std::int16_t kPrimDivide = 8;
constexpr std::int16_t kPrimXY = 9;
constexpr std::int16_t kPrimChn = 10;
constexpr std::int16_t kPrimMem = 11;
constexpr std::int16_t kPrimFn = 12;
constexpr std::int16_t kPrimDsp = 13;
constexpr std::int16_t kPrimMeas = 14;
constexpr std::int16_t kPrimDefMem = 15;
constexpr std::int16_t kPrimDefDsp = 16;
constexpr std::int16_t kPrimNegate = 17;
constexpr std::int16_t kPrimDisplay = 18;
constexpr std::int16_t kPrimSelMem = 19;
constexpr std::int16_t kPrimSelDspScn = 20;
constexpr std::int16_t kPrimSelFn = 21;
constexpr std::int16_t kPrimClrChn = 22;
constexpr std::int16_t kPrimClrMem = 23;
constexpr std::int16_t kPrimClrDspScn = 24;
constexpr std::int16_t kPrimClrFn = 25;
constexpr std::int16_t kPrimClrDspText = 26;
constexpr std::int16_t kPrimDspDescr = 27;
constexpr std::int16_t kPrimSelChn = 28;

constexpr int kDescriptionCount = 11; // descriptions 0..10

// Sample-interval ratio p/q ~ da/db in 16-bit integers, found by scaling db
// by ten until it reaches 1 (at most 15 times). ok false when either
// interval is not finite and positive, db stays below 1 after 15 steps, or
// p or q leaves 1..32767.
struct IntervalRatioResult {
    std::int16_t p = 0;
    std::int16_t q = 0;
    bool ok = false;
};
IntervalRatioResult IntervalRatio(double da, double db);

class TilPrimitives final : public TilPrimitiveSet {
public:
    // Neither is owned; both must outlive this object.
    TilPrimitives(core::Instrument& instrument, CalculatorPorts& ports);

    // --- TilPrimitiveSet.
    void DefineWords(Til& til) override;
    void Execute(Til& til, std::int16_t primitive) override;
    void ReleaseItem(const TilStackItem& item) override;

    // The label the results are written into (not owned; may be null).
    void SetTilDisplayLabel(EntryLabel* label) { m_label = label; }
    EntryLabel* DisplayLabel() const { return m_label; }

    // --- Definition texts (indices 0..10; others ignored or "").
    bool IsFunctionDefined(int n) const;
    const std::string& FunctionText(int n) const;
    const std::string& MemoryText(int m) const;
    // Memory description m := "<" + text trimmed + ">" (the data-file import).
    void SetMemoryText(int m, const std::string& text);
    // "<" + the label's caption from its 6th character, without its last
    // character, trimmed + ">".
    std::string DefinitionText() const;
    void SetFunctionText(int n);
    void SetMemoryDefinitionText(int m);

    // The Statistics, Measures, Cursors and Readout topics, in this order.
    void UpdateDDETopics();
    // Records screen n for the slot and moves the display trace it is drawn
    // on (and, with the dual display, that trace's zoom twin) there when it
    // is shown.
    void MoveWaveformToScreen(std::int16_t slot, std::int16_t n);

    // Aligns two waveform operands for a vector operation (may replace x and
    // y by temporaries, giving back those they held); the result slot, or 0
    // with failure text in why. Intervals that are one
    // (numeric::SameSampleInterval: within what a data file's four-digit rate
    // loses) are cut to the common time, y's cut taking x's interval; the
    // coarser of two others is resampled onto the finer over that time.
    std::int16_t AlignOperands(std::int16_t& x, std::int16_t& y, std::string& why);
    // Resamples a's samples over t0..t1 onto b's interval; 0 on failure.
    std::int16_t ResampleOntoWindow(std::int16_t a, std::int16_t b, float t0, float t1, std::string& why);

private:
    void DoArithmetic(Til& til, std::int16_t op);
    void DoNegate(Til& til);
    void DoXY(Til& til);
    void DoDefDsp(Til& til);
    void DoDisplay(Til& til);
    // Pops a binary word's operands, y (the top) then x. False when the stack
    // held fewer than two (the one popped is released) or when `accepts`
    // refuses either (both released, "Unexpected operand" raised).
    bool PopOperands(Til& til, TilStackItem& x, TilStackItem& y, bool (*accepts)(const TilStackItem&));
    void Release(const TilStackItem& item);
    void SetLabel(const std::string& text);
    bool CheckScreen(Til& til, const TilValue& d);

    core::Instrument& m_instrument;
    core::WaveformStore& m_store; // the instrument's
    CalculatorPorts& m_ports;
    EntryLabel* m_label = nullptr;
    std::array<std::string, kDescriptionCount> m_functionTexts{};
    std::array<std::string, kDescriptionCount> m_memoryTexts{};
};

// Scalar arithmetic with the kind rules: "+", "-", "*" of 16-bit integers
// stay 16-bit unless the result does not fit (then 32-bit), of 32-bit
// integers stay 32-bit unless it does not fit (then double); floating
// operands give floating results; "/" always floating. Throws the runtime's
// RuntimeError (6 overflow, 11 division by zero) on failure.
TilValue ScalarArithmetic(const TilValue& x, std::int16_t op, const TilValue& y);
// Negation keeping the kind (widened when it does not fit).
TilValue ScalarNegate(const TilValue& x);
// A scalar in the display format of its kind.
std::string FormatScalar(const TilValue& value);

} // namespace zembra::lang
