// The TIL's waveform primitives and the calculator's definition texts.
#include "zembra/lang/til_primitives.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "zembra/core/instrument.h"
#include "zembra/core/waveform_store.h"
#include "zembra/display/trace_numbers.h"
#include "zembra/numeric/sample_interval.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/automation_error.h"
#include "zembra/platform/runtime.h"
#include "zembra/platform/variant.h"

namespace zembra::lang {

namespace zc = core;
namespace rt = platform::runtime;

namespace {

// Provides the calculator's primitive words for a stack interpreter: scalar arithmetic over
// 16-bit, 32-bit, single and double values, waveform arithmetic through the waveform store,
// display, measurement and memory words through the calculator ports, and the stored definition
// texts of functions and memories. Execute dispatches each primitive number registered by
// DefineWords, pops its operands from the Til stack, and pushes results or reports a TilError
// rather than throwing. Waveform items carry a slot number, and slots at or above kFirstTempSlot
// are temporaries that whoever consumes the item must give back through Release. Arithmetic on two
// waveforms first passes through AlignOperands, which may swap either operand for a cut or
// resampled temporary and allocates the result slot.
constexpr const char* kWorkspaceError = "Can't allocate workspace memory";
constexpr const char* kVectorOpError = "Error calculating binary vector op";
constexpr const char* kUnexpectedOperand = "Unexpected operand";
constexpr std::int32_t kNegateOp = 6;
constexpr int kErrDivisionByZero = 11;

// An AutomationError gives its own description, then the standard text for its number, then "Error
// <number>"; any other exception gives what().
std::string ErrorText(const std::exception& e) {
    if (const auto* a = dynamic_cast<const platform::AutomationError*>(&e)) {
        if (!a->description().empty()) return a->description();
        const std::string standard = platform::StandardErrorText(a->number());
        return standard.empty() ? "Error " + std::to_string(a->number()) : standard;
    }
    return e.what();
}

// Rank of a numeric kind: 0 16-bit, 1 32-bit, 2 single, 3 double.
int Rank(const TilValue& v) {
    if (std::holds_alternative<std::int16_t>(v)) return 0;
    if (std::holds_alternative<std::int32_t>(v)) return 1;
    if (std::holds_alternative<float>(v)) return 2;
    // Any other alternative of the value ranks as double.
    return 3;
}

// The floating kind of a result: single when both are single or 16-bit
// (and one is single), else double.
TilValue FloatResult(double r, int rankX, int rankY) {
    if (!std::isfinite(r)) throw rt::RuntimeError(rt::kErrOverflow, "Overflow");
    // Single needs a single and no 32-bit or double: float with float or int16 gives single, while
    // int32 with float gives double.
    const bool single = (rankX == 2 || rankY == 2) && rankX != 3 && rankY != 3 && rankX != 1 && rankY != 1;
    if (single) return TilValue(rt::CSng(r));
    return TilValue(r);
}

// Any alternative other than the four numeric kinds becomes an empty Variant.
platform::Variant ToVariant(const TilValue& v) {
    if (const auto* i = std::get_if<std::int16_t>(&v)) return platform::Variant(*i);
    if (const auto* l = std::get_if<std::int32_t>(&v)) return platform::Variant(*l);
    if (const auto* f = std::get_if<float>(&v)) return platform::Variant(*f);
    if (const auto* d = std::get_if<double>(&v)) return platform::Variant(*d);
    return platform::Variant();
}

// A 32-bit or single variant is read through ToR8 and narrowed; other types are read as double,
// and a failed conversion yields 0.0 rather than an error.
TilValue FromVariant(const platform::Variant& v) {
    switch (v.ValueType()) {
    case platform::VarType::I2:
        return TilValue(v.ToI2());
    case platform::VarType::I4:
        return TilValue(static_cast<std::int32_t>(v.ToR8()));
    case platform::VarType::R4:
        return TilValue(static_cast<float>(v.ToR8()));
    default:
        break;
    }
    try {
        return TilValue(v.ToR8());
    } catch (const std::exception&) {
        return TilValue(0.0);
    }
}

// A scalar item as a 16-bit integer (rounded, halves to even).
bool ItemToInt16(const TilStackItem& item, std::int16_t& out) {
    if (item.kind != kItemScalar && item.kind != kItemWaveform && item.kind != kItemDisplayDesc) return false;
    if (!TilIsNumber(item.value)) return false;
    const double d = TilToDouble(item.value);
    // The 32767.5 bound also rejects NaN, and the later range check catches rounding past the
    // limits: 32767.5 rounds to 32768 and fails, -32767.5 rounds to -32768 and passes, 2.5 gives
    // 2.
    if (!(std::fabs(d) <= 32767.5)) return false;
    const double r = std::nearbyint(d);
    if (r < std::numeric_limits<std::int16_t>::min() || r > std::numeric_limits<std::int16_t>::max()) return false;
    out = static_cast<std::int16_t>(r);
    return true;
}

bool IsSlotItem(const TilStackItem& item) { return item.kind == kItemWaveform; }

// An arithmetic operand: a number or a waveform (not an X-Y marker or a
// display description: those have no number and no slot).
bool IsNumberOrSlot(const TilStackItem& item) { return item.kind == kItemScalar || item.kind == kItemWaveform; }

// -1 stands for an item with no usable slot, which Release and the temporary checks then skip.
std::int16_t SlotOf(const TilStackItem& item) {
    std::int16_t s = -1;
    return ItemToInt16(item, s) ? s : std::int16_t{-1};
}

// Display channel 1..4 to its slot, (n - 1) modulo 4 taken in 0..3.
std::int16_t ChannelSlotOf(std::int16_t n) {
    std::int16_t s = zc::ChannelSlot(n);
    // A negative result from ChannelSlot is lifted once by 4.
    if (s < 0) s = static_cast<std::int16_t>(s + 4);
    return s;
}

// Runs op(t) on a temporary as long as waveform `like` and pushes the
// temporary; a nonzero status frees it and raises `failure`, an exception
// frees it and raises its text.
template <class Op>
void PushIntoTemporary(zc::WaveformStore& store, Til& til, std::int16_t like, const char* failure, Op op) {
    std::int16_t t = 0;
    try {
        t = store.AllocateTempWaveform(store.GetWaveformLength(like));
        // A nonpositive slot means the store had no room; t is reset so the catch block frees
        // nothing.
        if (t <= 0) {
            t = 0;
            til.TilError(kWorkspaceError);
        } else if (op(t) != 0) {
            store.FreeTempWaveform(t);
            t = 0;
            til.TilError(failure);
        } else {
            til.PushItem(TilValue(t), kItemWaveform);
        }
    } catch (const std::exception& e) {
        // Only a slot that was really allocated is freed, so a throw from the allocation itself
        // frees nothing.
        if (t > 0) store.FreeTempWaveform(t);
        til.TilError(ErrorText(e));
    }
}

} // namespace

// Gives integers p and q, each 1..32767, with da/db = p/q at the scale of db, or the default
// result when either interval cannot be expressed that way. For example, db 2e-6 scales by 1e6 to
// q = 2; da 4e-6 gives c = 4, which q divides, so p = 2, q = 1, while da 1e-6 gives p = 1, q = 2.
IntervalRatioResult IntervalRatio(double da, double db) {
    IntervalRatioResult r;
    if (!(std::isfinite(da) && da > 0)) return r;
    // db scaled by ten until it reaches 1; none below 1e-15 s.
    const double scale = numeric::IntervalScale(db);
    if (scale == 0) return r;
    const double qd = std::nearbyint(db * scale);
    const double cd = std::nearbyint(da * scale);
    // Both scaled intervals must round to at least 1 and fit 32 bits before they are cast.
    if (!(cd >= 1 && cd <= std::numeric_limits<std::int32_t>::max()) || !(qd >= 1 && qd <= 2147483647.0)) return r;
    auto q = static_cast<std::int64_t>(qd);
    const auto c = static_cast<std::int64_t>(cd);
    std::int64_t p = c;
    // The pair is reduced only when q divides c exactly; otherwise p stays the scaled da, so 4
    // over 6 is left as it is.
    if (q != 1 && c % q == 0) {
        p = c / q;
        q = 1;
    }
    if (p < 1 || p > std::numeric_limits<std::int16_t>::max() || q < 1 || q > std::numeric_limits<std::int16_t>::max())
        return r;
    r.p = static_cast<std::int16_t>(p);
    r.q = static_cast<std::int16_t>(q);
    r.ok = true;
    return r;
}

// Division always gives a floating kind. Addition, subtraction and any other op (taken as
// multiplication) stay integral when both operands are 16- or 32-bit.
TilValue ScalarArithmetic(const TilValue& x, std::int16_t op, const TilValue& y) {
    const int rx = Rank(x), ry = Rank(y);
    if (op == kPrimDivide) {
        const double b = TilToDouble(y);
        const double a = TilToDouble(x);
        // 0/0 and NaN/0 raise Overflow; any other division by zero raises error 11.
        if (b == 0) {
            if (a == 0 || std::isnan(a)) throw rt::RuntimeError(rt::kErrOverflow, "Overflow");
            throw rt::RuntimeError(kErrDivisionByZero, "Division by zero");
        }
        return FloatResult(a / b, rx, ry);
    }
    // Integer operands are exact as doubles, so they are cast back and combined in 64 bits, where
    // no sum, difference or product of two 32-bit values can overflow.
    if (rx <= 1 && ry <= 1) {
        const auto a = static_cast<std::int64_t>(TilToDouble(x));
        const auto b = static_cast<std::int64_t>(TilToDouble(y));
        std::int64_t r = 0;
        switch (op) {
        case kPrimAdd:
            r = a + b;
            break;
        case kPrimSubtract:
            r = a - b;
            break;
        default:
            r = a * b;
            break;
        }
        // The result takes the narrowest kind that holds it. 30000 + 30000 in 16-bit gives the
        // 32-bit 60000, and 100000 * 100000 gives the double 1e10.
        if (rx == 0 && ry == 0 && r >= std::numeric_limits<std::int16_t>::min() &&
            r <= std::numeric_limits<std::int16_t>::max())
            return TilValue(static_cast<std::int16_t>(r));
        if (r >= std::numeric_limits<std::int32_t>::min() && r <= std::numeric_limits<std::int32_t>::max())
            return TilValue(static_cast<std::int32_t>(r));
        return TilValue(static_cast<double>(r));
    }
    const double a = TilToDouble(x), b = TilToDouble(y);
    double r = 0;
    switch (op) {
    case kPrimAdd:
        r = a + b;
        break;
    case kPrimSubtract:
        r = a - b;
        break;
    default:
        r = a * b;
        break;
    }
    return FloatResult(r, rx, ry);
}

// Negating the lowest value of a kind widens it: -32768 becomes the 32-bit 32768, and the lowest
// 32-bit value becomes a double; other values keep their kind.
TilValue ScalarNegate(const TilValue& x) {
    if (const auto* i = std::get_if<std::int16_t>(&x)) {
        if (*i == std::numeric_limits<std::int16_t>::min()) return TilValue(std::int32_t{32768});
        return TilValue(static_cast<std::int16_t>(-*i));
    }
    if (const auto* l = std::get_if<std::int32_t>(&x)) {
        if (*l == std::numeric_limits<std::int32_t>::min()) return TilValue(2147483648.0);
        return TilValue(static_cast<std::int32_t>(-*l));
    }
    if (const auto* f = std::get_if<float>(&x)) return TilValue(-*f);
    return TilValue(-TilToDouble(x));
}

std::string FormatScalar(const TilValue& value) {
    if (const auto* i = std::get_if<std::int16_t>(&value)) return rt::Format(*i, "##,##0");
    if (const auto* l = std::get_if<std::int32_t>(&value)) return rt::Format(*l, "#,###,###,##0");
    const double d = TilToDouble(value);
    // Magnitudes from 0.001 up to but not including 1e7 use fixed notation; others, including zero
    // and NaN, use scientific. A value of no numeric kind gives an empty string.
    const bool fixed = std::fabs(d) >= 0.001 && std::fabs(d) < 1e7;
    const char* pattern = fixed ? "#,###,##0.0##" : "Scientific";
    if (const auto* f = std::get_if<float>(&value)) return rt::FormatSingle(*f, pattern);
    if (std::holds_alternative<double>(value)) return rt::Format(d, pattern);
    return {};
}

// The store is the instrument's own Waveforms member, held by reference, so the instrument must
// outlive this object.
TilPrimitives::TilPrimitives(core::Instrument& instrument, CalculatorPorts& ports)
    : m_instrument(instrument), m_store(instrument.Waveforms), m_ports(ports) {}

// Each name is bound to the primitive number that Execute switches on.
void TilPrimitives::DefineWords(Til& til) {
    static constexpr std::pair<const char*, std::int16_t> kWords[] = {
        {"negate", kPrimNegate},       {"SelMem", kPrimSelMem},     {"SelChn", kPrimSelChn},
        {"SelDspScn", kPrimSelDspScn}, {"SelFn", kPrimSelFn},       {"ClrChn", kPrimClrChn},
        {"ClrMem", kPrimClrMem},       {"ClrDspScn", kPrimClrDspScn}, {"ClrDspText", kPrimClrDspText},
        {"ClrFn", kPrimClrFn},         {"Dsp", kPrimDsp},           {"DspDescr", kPrimDspDescr},
        {"Meas", kPrimMeas},           {"DefMem", kPrimDefMem},     {"DefDsp", kPrimDefDsp},
        {"Display", kPrimDisplay},     {"+", kPrimAdd},             {"-", kPrimSubtract},
        {"*", kPrimMultiply},          {"/", kPrimDivide},          {"XY", kPrimXY},
        {"Chn", kPrimChn},             {"Mem", kPrimMem},           {"Fn", kPrimFn}};
    for (const auto& [name, primitive] : kWords) til.DefinePrimitive(name, primitive);
}

// Only waveform items whose slot is a temporary are freed. Channels, memories, scalars and items
// without an integral slot are left alone, so releasing any popped item is harmless.
void TilPrimitives::Release(const TilStackItem& item) {
    if (!IsSlotItem(item)) return;
    const std::int16_t slot = SlotOf(item);
    if (slot >= zc::kFirstTempSlot) m_store.FreeTempWaveform(slot);
}

void TilPrimitives::ReleaseItem(const TilStackItem& item) { Release(item); }

void TilPrimitives::SetLabel(const std::string& text) {
    if (m_label) m_label->SetCaption(text);
}

// Refreshes the statistics, measures, cursors and readout topics, which follow a change of the
// label.
void TilPrimitives::UpdateDDETopics() {
    zc::LinkHooks& links = m_instrument.Links();
    links.UpdateStatisticsTopic();
    links.UpdateMeasuresTopic();
    links.UpdateCursorsTopic();
    links.UpdateReadoutTopic();
}

// An empty text counts as undefined, as does any index outside the table.
bool TilPrimitives::IsFunctionDefined(int n) const {
    return n >= 0 && n < kDescriptionCount && !m_functionTexts[static_cast<std::size_t>(n)].empty();
}

// Out of range gives a reference to a static empty string, which stays valid for the caller.
const std::string& TilPrimitives::FunctionText(int n) const {
    static const std::string kEmpty;
    return n >= 0 && n < kDescriptionCount ? m_functionTexts[static_cast<std::size_t>(n)] : kEmpty;
}

const std::string& TilPrimitives::MemoryText(int m) const {
    static const std::string kEmpty;
    return m >= 0 && m < kDescriptionCount ? m_memoryTexts[static_cast<std::size_t>(m)] : kEmpty;
}

void TilPrimitives::SetMemoryText(int m, const std::string& text) {
    if (m < 0 || m >= kDescriptionCount) return;
    // The text is trimmed and bracketed, so "  1 2 + " is stored as "<1 2 +>".
    m_memoryTexts[static_cast<std::size_t>(m)] = "<" + std::string(platform::ascii::TrimSpaces(text)) + ">";
}

std::string TilPrimitives::DefinitionText() const {
    const std::string caption = m_label ? m_label->Caption() : std::string();
    // The caption loses its first five characters and its last one before trimming. "abcde 1 2 +;"
    // gives "<1 2 +>", and a caption of six characters or fewer gives "<>".
    std::string body = caption.size() > 5 ? caption.substr(5) : std::string();
    if (!body.empty()) body.pop_back();
    return "<" + std::string(platform::ascii::TrimSpaces(body)) + ">";
}

void TilPrimitives::SetFunctionText(int n) {
    if (n >= 0 && n < kDescriptionCount) m_functionTexts[static_cast<std::size_t>(n)] = DefinitionText();
}

void TilPrimitives::SetMemoryDefinitionText(int m) {
    if (m >= 0 && m < kDescriptionCount) m_memoryTexts[static_cast<std::size_t>(m)] = DefinitionText();
}

void TilPrimitives::MoveWaveformToScreen(std::int16_t slot, std::int16_t n) {
    // Nothing changes when the slot is already on pane n or n is past the panes that exist.
    if (m_ports.GetWaveformScreen(slot) == n || n > m_ports.PaneCount()) return;
    m_ports.SetWaveformScreen(slot, n);
    // The trace the display draws the slot on: a memory or a result stands
    // on display trace 3 or 4, whatever trace the store records for it.
    const std::int16_t trace = m_ports.TraceShowing(slot);
    if (trace < display::kFirstDisplayTrace || trace > display::kLastDisplayTrace) return;
    m_ports.SetTracePane(trace, n);
    // With dual display the twin trace goes to the matching pane in the second half: with 4
    // screens, pane 1 pairs with pane 3.
    if (m_instrument.gSettings.Display.DualDisplay != 0) {
        m_ports.SetTracePane(display::TwinOf(trace),
                             static_cast<std::int16_t>(n + m_instrument.gSettings.Display.nScreens / 2));
    }
}

// Resamples the part of a within [t0, t1] to b's interval and returns the new temporary, or 0 with
// the reason in why. When dy is 2e-6 and dx is 1e-6, the ratio is 2/1, so a's cut comes back with
// twice its samples at b's interval.
std::int16_t TilPrimitives::ResampleOntoWindow(std::int16_t a, std::int16_t b, float t0, float t1, std::string& why) {
    float sa = 0, ea = 0, da = 0, sb = 0, eb = 0, db = 0;
    m_store.GetWaveformTimeRange(a, sa, ea, da);
    m_store.GetWaveformTimeRange(b, sb, eb, db);
    const IntervalRatioResult ratio = IntervalRatio(da, db);
    if (!ratio.ok) {
        why = kVectorOpError;
        return 0;
    }
    // The workspace text is set before the remaining checks, so every 0 returned from here on
    // carries it, including a ratio of 1 that asks for no resampling.
    why = kWorkspaceError;
    if (ratio.p == ratio.q) return 0;
    const std::int16_t e = m_store.ExtractTimeWindow(a, t0, t1);
    if (e <= 0) return 0;
    std::int16_t result = 0;
    try {
        // The store writes (slot, p, q) for length x q / p: this call gives
        // length x p / q samples at b's interval.
        result = m_store.ResampleWaveform(e, ratio.q, ratio.p);
    } catch (...) {
        m_store.FreeTempWaveform(e);
        throw;
    }
    m_store.FreeTempWaveform(e);
    return result;
}

// Returns a fresh temporary sized for the result, or 0 with the reason in why. x and y may be
// replaced by cut or resampled temporaries, and any temporary they held before is freed, so the
// caller must free whatever temporaries x and y hold afterwards.
std::int16_t TilPrimitives::AlignOperands(std::int16_t& x, std::int16_t& y, std::string& why) {
    float sx = 0, ex = 0, dx = 0, sy = 0, ey = 0, dy = 0;
    m_store.GetWaveformTimeRange(x, sx, ex, dx);
    m_store.GetWaveformTimeRange(y, sy, ey, dy);
    // A waveform without a time axis (an imported memory without a rate)
    // cannot be aligned with anything.
    if (!(std::isfinite(dx) && dx > 0 && std::isfinite(dy) && dy > 0 && std::isfinite(sx) && std::isfinite(sy) &&
          std::isfinite(ex) && std::isfinite(ey))) {
        why = kVectorOpError;
        return 0;
    }
    // The text is made only for a failure (it does not fit a string's own room).
    auto noWorkspace = [&why] {
        why = kWorkspaceError;
        return std::int16_t{0};
    };
    // Time ranges that do not overlap cannot be combined.
    if (sx > ey || ex < sy) return noWorkspace();
    // Intervals that are one (50 us and the 49.99 us of a rate read from a
    // data file) are cut to the common time and combined, the result at x's
    // interval: y's cut takes x's interval, so the vector operation, which
    // combines only intervals within 1e-9 s, gets them as one.
    const bool sameInterval = numeric::SameSampleInterval(dx, dy);
    auto allocate = [&](double n) -> std::int16_t {
        // The requested length must be from 1 up to the 32-bit limit; NaN fails the test too.
        if (!(n >= 1 && n <= std::numeric_limits<std::int32_t>::max())) return noWorkspace();
        const std::int16_t t = m_store.AllocateTempWaveform(static_cast<std::int32_t>(n));
        return t > 0 ? t : noWorkspace();
    };
    // Identical time axes need no cutting, and the result is as long as x.
    if (sx == sy && ex == ey && dx == dy) return allocate(m_store.GetWaveformLength(x));
    const float t0 = std::max(sx, sy);
    const float t1 = std::min(ex, ey);
    auto replace = [&](std::int16_t& operand, std::int16_t by) {
        if (operand >= zc::kFirstTempSlot) m_store.FreeTempWaveform(operand);
        operand = by;
    };
    // A resampled operand lies at the other's interval as near as its ratio
    // gives (a 2 ms record written 1999 x 1e-6 s, halved, lies at 0.9995
    // ms): when the two are one, it takes the other's interval.
    auto takeInterval = [&](std::int16_t resampled, float interval) {
        float& own = m_store.MutableSlot(resampled).Wave.deltaT;
        if (numeric::SameSampleInterval(own, interval)) own = interval;
    };
    if (sameInterval) {
        const std::int16_t nx = m_store.ExtractTimeWindow(x, t0, t1);
        const std::int16_t ny = m_store.ExtractTimeWindow(y, t0, t1);
        // Operands are replaced before the check, so a failed cut frees the old temporary and
        // leaves a nonpositive slot that the caller's temporary check skips.
        replace(x, nx);
        replace(y, ny);
        if (nx <= 0 || ny <= 0) return noWorkspace();
        m_store.MutableSlot(y).Wave.deltaT = dx;
        // The length counts x's samples from y's start to x's end: with ex 1e-3, sy 0 and dx 1e-6
        // it is 1001.
        return allocate(std::nearbyint((static_cast<double>(ex) - sy) / dx + 1));
    }
    // The coarser operand is resampled onto the finer one's interval and window; x is resampled
    // only when dx is at least dy.
    if (dx < dy) {
        std::string resampleWhy;
        const std::int16_t r = ResampleOntoWindow(y, x, t0, t1, resampleWhy);
        replace(y, r);
        if (r <= 0) {
            why = resampleWhy;
            return 0;
        }
        takeInterval(y, dx);
        return allocate(m_store.GetWaveformLength(y));
    }
    std::string resampleWhy;
    const std::int16_t r = ResampleOntoWindow(x, y, t0, t1, resampleWhy);
    replace(x, r);
    if (r <= 0) {
        why = resampleWhy;
        return 0;
    }
    takeInterval(x, dy);
    return allocate(m_store.GetWaveformLength(x));
}

// y is the top of the stack and is popped first. On success the caller owns both items; on any
// failure every item already popped is released, and an item of the wrong kind also raises the
// unexpected-operand error.
bool TilPrimitives::PopOperands(Til& til, TilStackItem& x, TilStackItem& y, bool (*accepts)(const TilStackItem&)) {
    bool popped = false;
    y = til.PopItem(popped);
    if (!popped) return false;
    x = til.PopItem(popped);
    if (!popped) {
        Release(y);
        return false;
    }
    if (accepts(x) && accepts(y)) return true;
    Release(x);
    Release(y);
    til.TilError(kUnexpectedOperand);
    return false;
}

void TilPrimitives::DoArithmetic(Til& til, std::int16_t op) {
    TilStackItem x, y;
    if (!PopOperands(til, x, y, IsNumberOrSlot)) return;
    const bool scalarX = x.kind == kItemScalar, scalarY = y.kind == kItemScalar;
    const bool waveX = x.kind == kItemWaveform, waveY = y.kind == kItemWaveform;
    if (scalarX && scalarY) {
        try {
            til.PushItem(ScalarArithmetic(x.value, op, y.value), kItemScalar);
        } catch (const std::exception& e) {
            til.TilError(ErrorText(e));
        }
        return;
    }
    // xs and ys start as the operands' own slots, so the frees after this block release the
    // original temporaries as well as any that AlignOperands made.
    if (waveX && waveY) {
        std::int16_t xs = SlotOf(x), ys = SlotOf(y);
        std::int16_t t = 0;
        try {
            std::string why;
            t = AlignOperands(xs, ys, why);
            if (t <= 0) {
                t = 0;
                til.TilError(why);
            } else if (m_store.VectorVectorOp(t, xs, op, ys) != 0) {
                m_store.FreeTempWaveform(t);
                t = 0;
                til.TilError(kVectorOpError);
            } else {
                til.PushItem(TilValue(t), kItemWaveform);
            }
        } catch (const std::exception& e) {
            if (t > 0) m_store.FreeTempWaveform(t);
            til.TilError(ErrorText(e));
        }
        if (xs >= zc::kFirstTempSlot) m_store.FreeTempWaveform(xs);
        if (ys >= zc::kFirstTempSlot) m_store.FreeTempWaveform(ys);
        return;
    }
    // The operand order is kept for the store, which matters for subtraction and division: x - 2
    // uses VectorScalarOp, 2 - x uses ScalarVectorOp. The scalar is narrowed to single.
    const TilStackItem& wave = waveX ? x : y;
    const TilStackItem& scalar = waveX ? y : x;
    const std::int16_t ws = SlotOf(wave);
    PushIntoTemporary(m_store, til, ws, kVectorOpError, [&](std::int16_t t) {
        const float s = rt::CSng(TilToDouble(scalar.value));
        return waveX ? m_store.VectorScalarOp(t, ws, op, s) : m_store.ScalarVectorOp(t, s, op, ws);
    });
    Release(wave);
}

void TilPrimitives::DoNegate(Til& til) {
    bool popped = false;
    const TilStackItem x = til.PopItem(popped);
    if (!popped) return;
    if (x.kind == kItemScalar) {
        til.PushItem(ScalarNegate(x.value), kItemScalar);
        return;
    }
    // Items other than scalars and waveforms hold no temporary, so nothing is released here.
    if (x.kind != kItemWaveform) {
        til.TilError(kUnexpectedOperand);
        return;
    }
    const std::int16_t xs = SlotOf(x);
    PushIntoTemporary(m_store, til, xs, "Error inverting waveform",
                      [&](std::int16_t t) { return m_store.VectorOp(t, xs, kNegateOp); });
    Release(x);
}

// Two waveforms of equal length go back on the stack, followed by an XY marker of value 0, so
// their temporaries stay with the stack until Display takes the pair.
void TilPrimitives::DoXY(Til& til) {
    TilStackItem x, y;
    if (!PopOperands(til, x, y, IsNumberOrSlot)) return;
    const bool scalarX = x.kind == kItemScalar, scalarY = y.kind == kItemScalar;
    const bool waveX = x.kind == kItemWaveform, waveY = y.kind == kItemWaveform;
    if (scalarX && scalarY) {
        til.TilError("scalar xy scalar not allowed");
    } else if (waveX && waveY) {
        if (m_store.GetWaveformLength(SlotOf(x)) != m_store.GetWaveformLength(SlotOf(y))) {
            Release(x);
            Release(y);
            til.TilError("length(x) <> length(y)");
        } else {
            til.PushItem(x.value, kItemWaveform);
            til.PushItem(y.value, kItemWaveform);
            til.PushItem(TilValue(std::int16_t{0}), kItemXYMarker);
        }
    } else if (waveX) {
        Release(x);
        til.TilError("vector xy scalar not allowed");
    } else {
        Release(y);
        til.TilError("scalar xy vector not allowed");
    }
}

// A screen must be from 1 to the pane count, and with dual display no higher than half the
// screens: with 4 screens only 1 and 2 pass.
bool TilPrimitives::CheckScreen(Til& til, const TilValue& d) {
    const double v = TilToDouble(d);
    if (v < 1 || v > m_ports.PaneCount()) {
        til.TilError("Dsp " + TilNumberText(d) + " not visible");
        return false;
    }
    if (m_instrument.gSettings.Display.DualDisplay != 0 && v > m_instrument.gSettings.Display.nScreens / 2) {
        til.TilError("Dsp " + TilNumberText(d) + " not allowed when dual timebase on");
        return false;
    }
    return true;
}

// The top item a chooses the form: a scalar means a readout, with quantity a, waveform b and
// readout number r beneath it; a waveform is moved to screen b; a display descriptor moves every
// trace shown on screen a to screen b.
void TilPrimitives::DoDefDsp(Til& til) {
    bool popped = false;
    const TilStackItem a = til.PopItem(popped);
    if (!popped) return;
    const TilStackItem b = til.PopItem(popped);
    if (!popped) return;
    if (a.kind == kItemScalar) {
        const TilStackItem r = til.PopItem(popped);
        if (!popped) return;
        std::int16_t readout = 0, quantity = 0;
        // The readout number is 1-based on the stack and 0-based for SetReadout.
        const bool ok = b.kind == kItemWaveform && ItemToInt16(r, readout) && ItemToInt16(a, quantity) &&
                        m_ports.SetReadout(static_cast<std::int16_t>(readout - 1), SlotOf(b), quantity, 1);
        if (!ok) til.TilError("Can't display measurement");
        return;
    }
    if (a.kind == kItemWaveform) {
        if (!CheckScreen(til, b.value)) return;
        MoveWaveformToScreen(SlotOf(a), static_cast<std::int16_t>(TilToDouble(b.value)));
        return;
    }
    if (a.kind == kItemDisplayDesc) {
        // Only a 16-bit screen number is accepted here; any other kind ends the word without an
        // error.
        if (!std::holds_alternative<std::int16_t>(b.value)) return;
        if (!CheckScreen(til, b.value) || !CheckScreen(til, a.value)) return;
        const auto d = std::get<std::int16_t>(b.value);
        const auto m = static_cast<std::int16_t>(TilToDouble(a.value));
        for (const ShownTrace& shown : m_ports.ShownTraces()) {
            if (!m_store.IsWaveformEmpty(shown.slot) && m_ports.GetWaveformScreen(shown.slot) == m)
                MoveWaveformToScreen(shown.slot, d);
        }
    }
}

// A scalar is shown as the label text, a waveform is plotted and released, and an XY marker plots
// the two waveforms pushed with it by XY.
void TilPrimitives::DoDisplay(Til& til) {
    bool popped = false;
    const TilStackItem v = til.PopItem(popped);
    if (!popped) return;
    if (v.kind == kItemScalar) {
        SetLabel(FormatScalar(v.value));
        UpdateDDETopics();
        return;
    }
    if (v.kind == kItemWaveform) {
        m_ports.PlotWaveform(SlotOf(v), false, false);
        Release(v);
        return;
    }
    if (v.kind != kItemXYMarker) {
        til.TilError(kUnexpectedOperand);
        return;
    }
    TilStackItem x, y;
    if (!PopOperands(til, x, y, IsSlotItem)) return;
    // The display keeps the pair (it redraws it on a change of scale or
    // colour) and gives its temporaries back when it lets the pair go.
    m_ports.PlotXYMemories(SlotOf(x), SlotOf(y), false, false);
}

// Words that take two operands, or that inspect their operand themselves, are handled first; the
// remaining words share the single item popped below.
void TilPrimitives::Execute(Til& til, std::int16_t primitive) {
    switch (primitive) {
    case kPrimAdd:
    case kPrimSubtract:
    case kPrimMultiply:
    case kPrimDivide:
        DoArithmetic(til, primitive);
        return;
    case kPrimXY:
        DoXY(til);
        return;
    case kPrimNegate:
        DoNegate(til);
        return;
    case kPrimDefDsp:
        DoDefDsp(til);
        return;
    case kPrimDisplay:
        DoDisplay(til);
        return;
    default:
        break;
    }
    // The words of one operand.
    bool popped = false;
    const TilStackItem item = til.PopItem(popped);
    if (!popped) return;
    std::int16_t n = 0;
    // integral holds only for a scalar that rounds to a 16-bit value; n is then that value.
    const bool integral = item.kind == kItemScalar && ItemToInt16(item, n);
    switch (primitive) {
    case kPrimChn:
        if (!integral) return til.TilError(kUnexpectedOperand);
        // A channel slot is not a temporary, so Release never frees it.
        til.PushItem(TilValue(ChannelSlotOf(n)), kItemWaveform);
        return;
    case kPrimMem:
        if (!integral || n < 0 || n >= zc::kMemoryCount) return til.TilError(kUnexpectedOperand);
        // A memory holding a single value is pushed as that scalar; otherwise its slot is pushed
        // as a waveform.
        if (m_store.IsMemoryScalar(n))
            til.PushItem(FromVariant(m_store.GetMemoryValue(n)), kItemScalar);
        else
            til.PushItem(TilValue(zc::MemorySlot(n)), kItemWaveform);
        return;
    case kPrimFn:
        if (!integral) return til.TilError(kUnexpectedOperand);
        // n is handed to til.RunWord unchecked beyond being integral.
        til.RunWord(n);
        return;
    case kPrimDsp: {
        if (!integral) return til.TilError(kUnexpectedOperand);
        const std::int16_t s = m_ports.FindWaveformOnScreen(n);
        if (s < 0) return til.TilError("No waveform found for Dsp " + std::to_string(n));
        til.PushItem(TilValue(s), kItemWaveform);
        return;
    }
    case kPrimMeas: {
        const TilStackItem w = til.PopItem(popped);
        if (!popped) return;
        if (w.kind != kItemWaveform) return til.TilError("Can't measure scalars");
        // The top item chooses the measurement, 0 when it is not integral; the waveform beneath it
        // is measured and then released.
        const float value = m_ports.MeasureWaveform(integral ? n : std::int16_t{0}, SlotOf(w));
        til.PushItem(TilValue(value), kItemScalar);
        Release(w);
        return;
    }
    case kPrimDefMem: {
        // The item already popped is the value, and the memory number lies beneath it.
        const TilStackItem m = til.PopItem(popped);
        std::int16_t memory = 0;
        if (!popped) {
            Release(item);
            return;
        }
        if (m.kind != kItemScalar || !ItemToInt16(m, memory)) {
            Release(item);
            return til.TilError(kUnexpectedOperand);
        }
        try {
            if (item.kind == kItemScalar) {
                m_store.StoreMemoryValue(memory, ToVariant(item.value));
            } else if (item.kind == kItemWaveform) {
                m_store.CopyToMemory(memory, SlotOf(item));
            } else {
                til.TilError("Unexpected memory value");
            }
        } catch (const std::exception& e) {
            til.TilError(ErrorText(e));
        }
        Release(item);
        return;
    }
    case kPrimSelMem:
        SetLabel(integral ? MemoryText(n) : std::string());
        UpdateDDETopics();
        return;
    case kPrimSelFn:
        SetLabel(integral ? FunctionText(n) : std::string());
        UpdateDDETopics();
        return;
    case kPrimSelDspScn:
        // Pane n is given to trace 3 only when n does not exceed the pane count.
        if (integral && n <= m_ports.PaneCount()) m_ports.SetTracePane(3, n);
        return;
    case kPrimSelChn:
        if (integral && n >= 1 && n <= 4) m_ports.BringChannelForward(n);
        return;
    case kPrimClrChn: {
        if (!integral) return;
        const std::int16_t s = ChannelSlotOf(n);
        m_store.ClearWaveform(s);
        m_ports.PlotWaveform(s, false, false);
        return;
    }
    case kPrimClrMem:
        if (!integral || n < 0 || n >= zc::kMemoryCount) return;
        m_store.ClearWaveform(zc::MemorySlot(n));
        m_memoryTexts[static_cast<std::size_t>(n)].clear();
        return;
    case kPrimClrDspScn:
        if (!integral) return;
        for (const ShownTrace& shown : m_ports.ShownTraces()) {
            // Each shown trace on screen n is replotted with the third flag set.
            if (m_ports.GetWaveformScreen(shown.slot) == n) m_ports.PlotWaveform(shown.trace, false, true);
        }
        return;
    case kPrimClrFn:
        if (integral && n >= 0 && n < kDescriptionCount) m_functionTexts[static_cast<std::size_t>(n)].clear();
        return;
    // The popped operand is dropped and nothing else happens.
    case kPrimClrDspText:
        return;
    case kPrimDspDescr:
        // The value is pushed again as a display descriptor, the kind DefDsp takes for moving
        // whole screens.
        til.PushItem(item.value, kItemDisplayDesc);
        return;
    // The operand is released before the error, so an unknown word leaks no temporary.
    default:
        Release(item);
        til.TilError("Attempt to execute unknown instruction");
        return;
    }
}

} // namespace zembra::lang
