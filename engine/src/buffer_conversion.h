// The conversion of buffer samples over memory already resolved, and the
// plan a thread keeps of the last conversion request it sent: the caller's
// memory and the channel's gain worked out once, checked again on each
// request by comparing what the plan was made from.
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sample_codec.h"
#include "zembra/engine/kavonet32.h"

namespace zembra::engine {

// The answer to a repeated conversion request, which the trigger search
// sends for every sample it examines: kept out of the coverage of a fuzzing
// build (clang), where its counters and comparison hooks, run once per
// sample, cost more than the conversion and tell the fuzzer nothing the
// first request did not.
#if defined(__clang__)
#define ZEMBRA_ENGINE_PER_SAMPLE __attribute__((no_sanitize("coverage")))
#else
#define ZEMBRA_ENGINE_PER_SAMPLE
#endif

// Converts count points between the samples at `buffer` and the data at
// `dst` (the codec's direction): point i is the sample of channel entry
// (offset + i) mod n, whose gain is gains[that entry]. Into a buffer a
// non-finite real refuses the whole request before anything is written.
inline std::uint16_t RunBufferConversion(PointCodec codec, const GainInfo* const* gains, std::size_t n,
                                         std::uint32_t offset, std::uint32_t count, std::int32_t format,
                                         std::uint32_t element, std::uint8_t* buffer, std::uint8_t* dst) {
    const std::uint32_t bytes = static_cast<std::uint32_t>(codec.coding.bytes);
    const std::uint32_t mask = SampleMask(codec.coding.bits);
    std::size_t k = offset % n;
    if (!codec.coding.output) {
        for (std::uint32_t i = 0; i < count; ++i) {
            codec.gain = gains[k];
            codec.Store(ReadSample(buffer + std::size_t{i} * bytes, codec.coding.bytes) & mask, format,
                        dst + std::size_t{i} * element);
            k = k + 1 == n ? 0 : k + 1;
        }
        return kKvOk;
    }
    if (format == KV_tSINGLE || format == KV_tDOUBLE) {
        for (std::uint32_t i = 0; i < count; ++i) {
            double v = 0.0;
            if (format == KV_tSINGLE) {
                float f;
                std::memcpy(&f, dst + std::size_t{i} * 4, 4);
                v = f;
            } else {
                std::memcpy(&v, dst + std::size_t{i} * 8, 8);
            }
            if (!std::isfinite(v)) {
                return kKvErrBadValue;
            }
        }
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        codec.gain = gains[k];
        std::uint32_t raw = 0;
        codec.Load(dst + std::size_t{i} * element, format, raw);
        WriteSample(buffer + std::size_t{i} * bytes, codec.coding.bytes, raw);
        k = k + 1 == n ? 0 : k + 1;
    }
    return kKvOk;
}

// A conversion request of one channel entry as it was last carried out, with
// its memory resolved. It answers a request again only while everything it
// was made from is unchanged: the request's fields a conversion reads, the
// buffer list's count and the buffer's address in it, and the engine's
// state (one generation, which every change of the address table, of the
// open drivers and the threads' selections and every injected result moves
// on). Those are compared as four 16-byte chunks of the request, one word
// and the generation; nothing is looked up. Only a conversion of buffer
// samples is ever remembered, so a request it answers is one.
class ConversionPlan {
public:
    using Chunk = std::uint64_t __attribute__((vector_size(16)));
    // The request's bytes a conversion of one channel entry reads, as 16-byte
    // chunks at these offsets with the bytes of other fields masked out:
    // device, subsystem, mode and operation (8-22; the window's top 6-8 out);
    // the start event's type and union (86-116, two overlapping chunks);
    // driver, buffer list and channel count (152-162; the stop event's end
    // and the reserved field 146-152 out). Then channel and gain code, one
    // 32-bit word. No chunk reaches the result field (22-24), which each
    // answer writes: a load across the store still in flight would wait
    // for it.
    static constexpr std::size_t kChunkAt[] = {6, 86, 100, 146};
    static constexpr std::size_t kChunks = sizeof kChunkAt / sizeof kChunkAt[0];
    static constexpr Chunk kChunkMask[kChunks] = {
        {0xFFFFFFFFFFFF0000ull, ~std::uint64_t{0}},
        {~std::uint64_t{0}, ~std::uint64_t{0}},
        {~std::uint64_t{0}, ~std::uint64_t{0}},
        {0xFFFF000000000000ull, ~std::uint64_t{0}},
    };
    static constexpr std::size_t kChannelAt = offsetof(KvServiceRequest, Sel_chan_start);

    // The engine's state a plan is made in: never 0 for an engine.
    using Made = std::uint64_t;

    void Forget() { m_made = 0; }

    // Records a request that was just carried out over the memory given;
    // codec.gain is the gain of its one channel entry.
    void Remember(const KvServiceRequest& request, Made made, const std::uint8_t* list, std::size_t slotAt,
                  const PointCodec& codec, std::uint32_t offset, std::uint32_t count, std::int32_t format,
                  std::uint32_t element, std::uint8_t* buffer, std::uint8_t* dst) {
        const auto* r = reinterpret_cast<const std::uint8_t*>(&request);
        for (std::size_t w = 0; w < kChunks; ++w) {
            m_key[w] = LoadChunk(r + kChunkAt[w]) & kChunkMask[w];
        }
        std::memcpy(&m_channel, r + kChannelAt, 4);
        m_made = made;
        m_list = list;
        m_slotAt = slotAt;
        std::memcpy(&m_listCount, list, 2);
        std::memcpy(&m_bufferAddress, list + slotAt, 4);
        m_codec = codec;
        m_gain = codec.gain;
        m_offset = offset;
        m_count = count;
        m_format = format;
        m_element = element;
        m_buffer = buffer;
        m_dst = dst;
        m_mask = SampleMask(codec.coding.bits);
        m_onePointIn = count == 1 && !codec.coding.output;
        // One analogue sample into volts, as the trigger search asks: the
        // codec's own arithmetic with the gain's fields read once.
        m_onePointVolts = m_onePointIn && format == KV_tSINGLE && codec.coding.analog;
        m_path = Path::kOther;
        if (m_onePointVolts) {
            m_minVolts = codec.gain->minVolts;
            m_step = codec.gain->step;
            // Each step of the arithmetic is rounded monotonically, so every
            // sample's value lies between those of the lowest and the top
            // sample: when both lie well inside the singles, holding the
            // value to them changes nothing for any sample.
            if (codec.coding.bytes == 2 && WellInsideSingles(VoltsOf(0)) && WellInsideSingles(VoltsOf(m_mask))) {
                // Times 1 changes no value, plus 0 only a negative zero,
                // which a range from -0 V alone can give.
                const bool plain = codec.scaling == 1.0 && codec.offset == 0.0 &&
                                   !(m_minVolts == 0.0 && std::signbit(m_minVolts));
                m_path = plain ? Path::kVolts16Plain : Path::kVolts16;
            }
        }
    }

    // True when the plan answers this request in this state.
    ZEMBRA_ENGINE_PER_SAMPLE bool Answers(const KvServiceRequest& request, Made now) const {
        const auto* r = reinterpret_cast<const std::uint8_t*>(&request);
        Chunk differ = (LoadChunk(r + kChunkAt[0]) & kChunkMask[0]) ^ m_key[0];
        for (std::size_t w = 1; w < kChunks; ++w) {
            differ |= (LoadChunk(r + kChunkAt[w]) & kChunkMask[w]) ^ m_key[w];
        }
        std::uint32_t channel;
        std::memcpy(&channel, r + kChannelAt, 4);
        if ((differ[0] | differ[1] | (m_made ^ now) | (m_channel ^ channel)) != 0) {
            return false;
        }
        std::int16_t listCount;
        KvAddress bufferAddress;
        std::memcpy(&listCount, m_list, 2);
        std::memcpy(&bufferAddress, m_list + m_slotAt, 4);
        return listCount == m_listCount && bufferAddress == m_bufferAddress;
    }

    ZEMBRA_ENGINE_PER_SAMPLE std::uint16_t Run() const {
        if (m_path == Path::kVolts16Plain) [[likely]] {
            std::uint16_t raw;
            std::memcpy(&raw, m_buffer, 2);
            const float v = static_cast<float>(m_minVolts + double(raw & m_mask) * m_step);
            std::memcpy(m_dst, &v, 4);
            return kKvOk;
        }
        if (m_path == Path::kVolts16) {
            std::uint16_t raw;
            std::memcpy(&raw, m_buffer, 2);
            const float v = static_cast<float>(VoltsOf(raw & m_mask));
            std::memcpy(m_dst, &v, 4);
            return kKvOk;
        }
        if (m_onePointVolts) {
            const std::uint32_t raw = ReadSample(m_buffer, m_codec.coding.bytes) & m_mask;
            const float v = PointCodec::Single(VoltsOf(raw));
            std::memcpy(m_dst, &v, 4);
            return kKvOk;
        }
        return RunOther();
    }

private:
    ZEMBRA_ENGINE_PER_SAMPLE static Chunk LoadChunk(const std::uint8_t* p) {
        Chunk c;
        std::memcpy(&c, p, sizeof c);
        return c;
    }
    static bool WellInsideSingles(double v) { return std::fabs(v) <= double(FLT_MAX) / 2; }
    // A sample in volts, by the codec's arithmetic (PointCodec::Value).
    ZEMBRA_ENGINE_PER_SAMPLE double VoltsOf(std::uint32_t raw) const {
        return (m_minVolts + double(raw) * m_step) * m_codec.scaling + m_codec.offset;
    }

    // Every other conversion: out of line, so the one sample in volts that
    // the trigger search asks for costs its caller no more than it needs.
    [[gnu::noinline]] std::uint16_t RunOther() const {
        if (m_onePointIn) {
            m_codec.Store(ReadSample(m_buffer, m_codec.coding.bytes) & m_mask, m_format, m_dst);
            return kKvOk;
        }
        return RunBufferConversion(m_codec, &m_gain, 1, m_offset, m_count, m_format, m_element, m_buffer, m_dst);
    }

    Chunk m_key[kChunks] = {};
    std::uint32_t m_channel = 0;
    Made m_made = 0;
    const std::uint8_t* m_list = nullptr; // the buffer list: its header and the slot of the buffer
    std::size_t m_slotAt = 0;
    std::int16_t m_listCount = 0;
    KvAddress m_bufferAddress = 0;
    std::uint8_t* m_buffer = nullptr;
    std::uint8_t* m_dst = nullptr;
    std::uint32_t m_mask = 0;
    // How Run answers: one 2-byte sample into volts that is never held to
    // the singles' range, with scaling 1 and offset 0 or with any others;
    // every other conversion.
    enum class Path : std::uint8_t { kVolts16Plain, kVolts16, kOther };
    Path m_path = Path::kOther;
    bool m_onePointIn = false;
    bool m_onePointVolts = false;
    double m_minVolts = 0.0;
    double m_step = 1.0;
    PointCodec m_codec;
    const GainInfo* m_gain = nullptr;
    std::uint32_t m_offset = 0;
    std::uint32_t m_count = 0;
    std::int32_t m_format = 0;
    std::uint32_t m_element = 0;
};

// The chunks cover exactly the fields named, as their masks leave them:
// bytes 8-22, 86-116 (the start event's type and union) and 152-162, and the
// channel's 172-176.
static_assert(ConversionPlan::kChunkAt[0] + 2 == offsetof(KvServiceRequest, Req_device));
static_assert(ConversionPlan::kChunkAt[0] + 16 == offsetof(KvServiceRequest, Res_result));
static_assert(ConversionPlan::kChunkAt[1] == offsetof(KvServiceRequest, str) + 4);
static_assert(ConversionPlan::kChunkAt[2] + 16 == offsetof(KvServiceRequest, stp));
static_assert(ConversionPlan::kChunkAt[3] + 6 == offsetof(KvServiceRequest, hDriver));
static_assert(ConversionPlan::kChunkAt[3] + 16 == offsetof(KvServiceRequest, Sel_chan_0_ref));
static_assert(ConversionPlan::kChannelAt + 4 == offsetof(KvServiceRequest, Sel_chan_stop));
static_assert(std::endian::native == std::endian::little, "the chunks' masks are laid out little-endian");

} // namespace zembra::engine
