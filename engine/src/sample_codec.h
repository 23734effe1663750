// The engine's sample codec: how the raw samples of a subsystem are coded,
// and the conversion of one raw sample to and from each data format (codes,
// volts, the native sample), as service requests and acquisitions use it.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zembra/engine/kavonet32.h"

namespace zembra::engine {

// A gain entry with what converting over its range needs, worked out once.
struct GainInfo {
    KvGainEntry entry{};
    double minVolts = 0.0;
    double step = 1.0;    // volts per code
    double invStep = 1.0; // codes per volt
    bool bipolar = false;
};

// The range a device without a gain table converts with.
constexpr KvGainEntry kFallbackGain{0, 1.0f, -10.0f, 10.0f};

// The entry with its step worked out for `bits`-bit samples.
GainInfo MakeGain(const KvGainEntry& g, std::int32_t bits);

// How the samples of one subsystem of a device are coded.
struct Coding {
    bool analog = false;
    std::int32_t bits = 16; // significant bits of a sample
    std::int32_t bytes = 2; // bytes of a sample in a buffer
    std::int32_t channels = 0;
    const std::vector<GainInfo>* gains = nullptr; // analogue only
    const GainInfo* fallback = nullptr;           // analogue only: the range without a table
    bool output = false;                          // conversions go from the data into the buffer
};

// The gain entry of a code (a subsystem without a table takes code 0 only,
// with its fallback range); false for a code the subsystem does not have.
bool FindGainIn(const Coding& coding, std::int32_t code, const GainInfo*& out);

// Bytes of one array element of a conversion format; 0 for an unknown format.
std::uint32_t FormatBytes(std::int32_t format, std::int32_t nativeBytes);

inline std::uint32_t SampleMask(std::int32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

// The raw sample (true binary) that a simulated input in volts gives.
inline std::uint32_t Quantize(double volts, const KvGainEntry& g, std::int32_t bits) {
    const double steps = double(std::uint64_t{1} << bits);
    const double span = double(g.maxVolts) - g.minVolts;
    if (!std::isfinite(volts) || !(span > 0.0)) {
        return volts > 0.0 && span > 0.0 ? SampleMask(bits) : 0u; // +inf the top code; NaN, -inf the lowest
    }
    const double code = std::floor((volts - g.minVolts) / span * steps + 0.5);
    return static_cast<std::uint32_t>(std::clamp(code, 0.0, steps - 1.0));
}

// The conversion of one channel entry between raw samples and the formats.
struct PointCodec {
    Coding coding;
    const GainInfo* gain = nullptr; // of the point's channel entry; analogue only
    double scaling = 1.0;
    double offset = 0.0;

    bool Bipolar() const { return coding.analog && gain->bipolar; }
    std::int64_t Code(std::uint32_t raw) const {
        return Bipolar() ? std::int64_t{raw} - (std::int64_t{1} << (coding.bits - 1)) : std::int64_t{raw};
    }
    std::uint32_t RawOfCode(std::int64_t code) const {
        const std::int64_t raw = Bipolar() ? code + (std::int64_t{1} << (coding.bits - 1)) : code;
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(raw, 0, SampleMask(coding.bits)));
    }
    double Value(std::uint32_t raw) const {
        const double base = coding.analog ? gain->minVolts + double(raw) * gain->step : double(raw);
        return base * scaling + offset;
    }
    // A value as a single: held to the finite singles (a huge scaling never overflows the cast).
    static float Single(double v) { return static_cast<float>(std::clamp(v, -double(FLT_MAX), double(FLT_MAX))); }
    std::uint32_t RawOfValue(double value) const {
        const double v = (value - offset) / scaling;
        const double top = double(SampleMask(coding.bits));
        const double raw = coding.analog ? std::floor((v - gain->minVolts) * gain->invStep + 0.5) : std::floor(v + 0.5);
        return static_cast<std::uint32_t>(std::clamp(raw, 0.0, top));
    }

    // Writes the raw sample as `format` at p.
    void Store(std::uint32_t raw, std::int32_t format, std::uint8_t* p) const {
        switch (format) {
        case KV_tNATIVE:
            if (coding.bytes == 1) {
                *p = static_cast<std::uint8_t>(raw);
            } else if (coding.bytes == 2) {
                const auto v = static_cast<std::uint16_t>(raw);
                std::memcpy(p, &v, 2);
            } else {
                std::memcpy(p, &raw, 4);
            }
            break;
        case KV_tBYTE: {
            const std::int64_t code = Code(raw);
            const auto v =
                static_cast<std::int8_t>(coding.analog && coding.bits > 8 ? code >> (coding.bits - 8) : (code & 0xFF));
            std::memcpy(p, &v, 1);
            break;
        }
        case KV_tINTEGER: {
            const auto v = static_cast<std::int16_t>(Code(raw));
            std::memcpy(p, &v, 2);
            break;
        }
        case KV_tLONG: {
            const auto v = static_cast<std::int32_t>(Code(raw));
            std::memcpy(p, &v, 4);
            break;
        }
        case KV_tSINGLE: {
            const float v = Single(Value(raw));
            std::memcpy(p, &v, 4);
            break;
        }
        default: {
            const double v = Value(raw);
            std::memcpy(p, &v, 8);
            break;
        }
        }
    }
    // The value at p as `format`; false for a non-finite real.
    bool Load(const std::uint8_t* p, std::int32_t format, std::uint32_t& raw) const {
        switch (format) {
        case KV_tNATIVE: {
            std::uint32_t v = 0;
            std::memcpy(&v, p, static_cast<std::size_t>(coding.bytes));
            raw = v & SampleMask(coding.bits);
            return true;
        }
        case KV_tBYTE: {
            std::int8_t v;
            std::memcpy(&v, p, 1);
            raw = coding.analog && coding.bits > 8
                      ? RawOfCode(std::int64_t{v} * (std::int64_t{1} << (coding.bits - 8)))
                      : RawOfCode(coding.analog ? std::int64_t{v} : std::int64_t{std::uint8_t(v)});
            return true;
        }
        case KV_tINTEGER: {
            std::int16_t v;
            std::memcpy(&v, p, 2);
            raw = RawOfCode(coding.analog ? std::int64_t{v} : std::int64_t{std::uint16_t(v)});
            return true;
        }
        case KV_tLONG: {
            std::int32_t v;
            std::memcpy(&v, p, 4);
            raw = RawOfCode(coding.analog || coding.bits < 32 ? std::int64_t{v} : std::int64_t{std::uint32_t(v)});
            return true;
        }
        case KV_tSINGLE: {
            float v;
            std::memcpy(&v, p, 4);
            if (!std::isfinite(v)) {
                return false;
            }
            raw = RawOfValue(v);
            return true;
        }
        default: {
            double v;
            std::memcpy(&v, p, 8);
            if (!std::isfinite(v)) {
                return false;
            }
            raw = RawOfValue(v);
            return true;
        }
        }
    }
};

// One raw sample of `bytes` (1, 2 or 4) bytes at p, and its writing.
inline std::uint32_t ReadSample(const std::uint8_t* p, std::int32_t bytes) {
    if (bytes == 1) {
        return *p;
    }
    if (bytes == 2) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void WriteSample(std::uint8_t* p, std::int32_t bytes, std::uint32_t raw) {
    if (bytes == 1) {
        *p = static_cast<std::uint8_t>(raw);
    } else if (bytes == 2) {
        const auto v = static_cast<std::uint16_t>(raw);
        std::memcpy(p, &v, 2);
    } else {
        std::memcpy(p, &raw, 4);
    }
}

} // namespace zembra::engine
