// The conversion of buffer samples over memory already resolved, and the
// plan a thread keeps of the last conversion request it sent: the caller's
// memory and the channel's gain worked out once, checked again on each
// request by comparing what the plan was made from.
#pragma once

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
// buffer list's count and the buffer's address in it, the address table
// (its generation) and the open drivers and the thread's selection (their
// generation, which every change of a selection moves on). Those are
// compared word by word; nothing is looked up. Only a conversion of buffer
// samples is ever remembered, so a request it answers is one.
class ConversionPlan {
public:
    // The request's bytes a conversion of one channel entry reads: device,
    // subsystem, mode and operation; the start event's type and union;
    // driver, buffer list and channel count; channel and gain code. Read as
    // (overlapping) 64-bit words at these offsets, and one 32-bit word.
    static constexpr std::size_t kWordAt[] = {8, 14, 86, 94, 102, 108, 152, 154};
    static constexpr std::size_t kWords = sizeof kWordAt / sizeof kWordAt[0];
    static constexpr std::size_t kChannelAt = offsetof(KvServiceRequest, Sel_chan_start);

    struct Made {
        std::uint64_t tableGeneration = 0; // never 0 for a table
        std::uint64_t openGeneration = 0;  // open drivers and selections
    };

    void Forget() { m_made = {}; }

    // Records a request that was just carried out over the memory given;
    // codec.gain is the gain of its one channel entry.
    void Remember(const KvServiceRequest& request, const Made& made, const std::uint8_t* list, std::size_t slotAt,
                  const PointCodec& codec, std::uint32_t offset, std::uint32_t count, std::int32_t format,
                  std::uint32_t element, std::uint8_t* buffer, std::uint8_t* dst) {
        KeyOf(request, m_key, m_channel);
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
        if (m_onePointVolts) {
            m_minVolts = codec.gain->minVolts;
            m_step = codec.gain->step;
        }
    }

    // True when the plan answers this request in this state.
    ZEMBRA_ENGINE_PER_SAMPLE bool Answers(const KvServiceRequest& request, const Made& now) const {
        const auto* r = reinterpret_cast<const std::uint8_t*>(&request);
        std::uint64_t differ =
            (m_made.tableGeneration ^ now.tableGeneration) | (m_made.openGeneration ^ now.openGeneration);
        for (std::size_t w = 0; w < kWords; ++w) {
            std::uint64_t word;
            std::memcpy(&word, r + kWordAt[w], 8);
            differ |= m_key[w] ^ word;
        }
        std::uint32_t channel;
        std::memcpy(&channel, r + kChannelAt, 4);
        differ |= m_channel ^ channel;
        if (differ != 0 || now.tableGeneration == 0) {
            return false;
        }
        std::int16_t listCount;
        KvAddress bufferAddress;
        std::memcpy(&listCount, m_list, 2);
        std::memcpy(&bufferAddress, m_list + m_slotAt, 4);
        return listCount == m_listCount && bufferAddress == m_bufferAddress;
    }

    ZEMBRA_ENGINE_PER_SAMPLE std::uint16_t Run() const {
        if (m_onePointVolts) {
            const std::uint32_t raw = ReadSample(m_buffer, m_codec.coding.bytes) & m_mask;
            const float v = PointCodec::Single((m_minVolts + double(raw) * m_step) * m_codec.scaling + m_codec.offset);
            std::memcpy(m_dst, &v, 4);
            return kKvOk;
        }
        return RunOther();
    }

private:
    // Every other conversion: out of line, so the one sample in volts that
    // the trigger search asks for costs its caller no more than it needs.
    [[gnu::noinline]] std::uint16_t RunOther() const {
        if (m_onePointIn) {
            m_codec.Store(ReadSample(m_buffer, m_codec.coding.bytes) & m_mask, m_format, m_dst);
            return kKvOk;
        }
        return RunBufferConversion(m_codec, &m_gain, 1, m_offset, m_count, m_format, m_element, m_buffer, m_dst);
    }

    static void KeyOf(const KvServiceRequest& request, std::uint64_t (&key)[kWords], std::uint32_t& channel) {
        const auto* r = reinterpret_cast<const std::uint8_t*>(&request);
        for (std::size_t w = 0; w < kWords; ++w) {
            std::memcpy(&key[w], r + kWordAt[w], 8);
        }
        std::memcpy(&channel, r + kChannelAt, 4);
    }

    std::uint64_t m_key[kWords] = {};
    std::uint32_t m_channel = 0;
    Made m_made;
    const std::uint8_t* m_list = nullptr; // the buffer list: its header and the slot of the buffer
    std::size_t m_slotAt = 0;
    std::int16_t m_listCount = 0;
    KvAddress m_bufferAddress = 0;
    PointCodec m_codec;
    const GainInfo* m_gain = nullptr;
    std::uint32_t m_offset = 0;
    std::uint32_t m_count = 0;
    std::int32_t m_format = 0;
    std::uint32_t m_element = 0;
    std::uint8_t* m_buffer = nullptr;
    std::uint8_t* m_dst = nullptr;
    std::uint32_t m_mask = 0;
    bool m_onePointIn = false;
    bool m_onePointVolts = false;
    double m_minVolts = 0.0;
    double m_step = 1.0;
};

// The words cover exactly the fields named: bytes 8-22, 86-116 (the start
// event's type and union) and 152-162, and the channel's 172-176.
static_assert(ConversionPlan::kWordAt[1] + 8 == offsetof(KvServiceRequest, Res_result));
static_assert(ConversionPlan::kWordAt[2] == offsetof(KvServiceRequest, str) + 4);
static_assert(ConversionPlan::kWordAt[5] + 8 == offsetof(KvServiceRequest, stp));
static_assert(ConversionPlan::kWordAt[6] == offsetof(KvServiceRequest, hDriver));
static_assert(ConversionPlan::kWordAt[7] + 8 == offsetof(KvServiceRequest, Sel_chan_0_ref));
static_assert(ConversionPlan::kChannelAt + 4 == offsetof(KvServiceRequest, Sel_chan_stop));

} // namespace zembra::engine
