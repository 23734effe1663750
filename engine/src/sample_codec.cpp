// The engine's sample codec: gain ranges and format sizes.
#include "sample_codec.h"

namespace zembra::engine {

// Step divides the span by 2^bits. For example, a -10..10 V entry at 12 bits gives 20/4096 ≈
// 0.00488 V a code and invStep 204.8 codes a volt. Bipolar is set whenever the range starts below
// zero.
GainInfo MakeGain(const KvGainEntry& g, std::int32_t bits) {
    GainInfo info;
    info.entry = g;
    info.minVolts = g.minVolts;
    info.step = (double(g.maxVolts) - g.minVolts) / double(std::uint64_t{1} << bits);
    info.invStep = 1.0 / info.step;
    info.bipolar = g.minVolts < 0.0f;
    return info;
}

// Without a table, out is set to the fallback even when the answer is false. With a table, the
// first entry of a matching code wins, and out is left untouched on a miss.
bool FindGainIn(const Coding& coding, std::int32_t code, const GainInfo*& out) {
    if (coding.gains == nullptr || coding.gains->empty()) {
        out = coding.fallback;
        return code == 0 && out != nullptr;
    }
    for (const GainInfo& g : *coding.gains) {
        if (g.entry.code == code) {
            out = &g;
            return true;
        }
    }
    return false;
}

// Native takes the subsystem's own sample width, passed in by the caller.
std::uint32_t FormatBytes(std::int32_t format, std::int32_t nativeBytes) {
    switch (format) {
    case KV_tNATIVE:
        return static_cast<std::uint32_t>(nativeBytes);
    case KV_tBYTE:
        return 1;
    case KV_tINTEGER:
        return 2;
    case KV_tLONG:
        return 4;
    case KV_tSINGLE:
        return 4;
    case KV_tDOUBLE:
        return 8;
    default:
        return 0;
    }
}

} // namespace zembra::engine
