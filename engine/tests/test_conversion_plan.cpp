// The plan a thread keeps of its last conversion request, on its own: which
// bytes of a request, of the buffer list and of the engine's state make it
// fall back to the full path, and that its answer is the codec's own value
// for every sample.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <vector>

#include "buffer_conversion.h"
#include "zembra/engine/kavonet32.h"

namespace zembra::engine {
namespace {

template <typename T>
void Put(void* base, std::size_t offset, T v) {
    std::memcpy(static_cast<std::uint8_t*>(base) + offset, &v, sizeof(T));
}

// A plan of one 12-bit sample into volts over memory of the fixture's own.
struct PlanFixture {
    std::uint8_t list[sizeof(KvBufferList)] = {};
    std::uint16_t sample = 2099;
    float volts = 0.0f;
    GainInfo gain;
    PointCodec codec;
    KvServiceRequest request{};
    ConversionPlan plan;
    static constexpr ConversionPlan::Made kMade = 7;

    PlanFixture() {
        gain.minVolts = -10.0;
        gain.step = 20.0 / 4096;
        codec.coding.analog = true;
        codec.coding.bits = 12;
        codec.coding.bytes = 2;
        codec.gain = &gain;
        Put<std::int16_t>(list, 0, 1);
        Put<std::int32_t>(list, 6, 2);
        Put<KvAddress>(list, 10, 0x12340);
        // Every byte of the request distinct from its neighbours.
        auto* r = reinterpret_cast<std::uint8_t*>(&request);
        for (std::size_t i = 0; i < sizeof request; ++i) {
            r[i] = static_cast<std::uint8_t>(i * 37 + 1);
        }
        plan.Remember(request, kMade, list, 10, codec, 0, 1, KV_tSINGLE, 4, reinterpret_cast<std::uint8_t*>(&sample),
                      reinterpret_cast<std::uint8_t*>(&volts));
    }
};

// Each field of the request, in order, and whether a change of it must make
// the plan fall back: exactly the fields a conversion of one channel entry
// reads, never the results the engine writes or fields it does not read.
TEST(EngineConversionPlan, FallsBackOnEveryFieldAConversionReadsAndOnNoOther) {
    const struct {
        const char* what;
        std::size_t at, bytes;
        bool fallsBack;
    } fields[] = {
        {"size", 0, 4, false},
        {"window", 4, 4, false},
        {"device", 8, 2, true},
        {"subsystem", 10, 4, true},
        {"mode", 14, 4, true},
        {"operation", 18, 4, true},
        {"result", 22, 2, false},
        {"task, status and positions", 24, 24, false},
        {"timing event", 48, 34, false},
        {"start event's delay", 82, 4, false},
        {"start event's type", 86, 4, true},
        {"start event's union (buffer, offset, count, data, format, scaling, offset, rest)", 90, 26, true},
        {"stop event", 116, 34, false},
        {"reserved", 150, 2, false},
        {"driver", 152, 4, true},
        {"buffer list", 156, 4, true},
        {"channel count", 160, 2, true},
        {"reference, format and simultaneous scan", 162, 10, false},
        {"channel", 172, 2, true},
        {"gain code", 174, 2, true},
        {"stop channel, its gain and the channel list", 176, 8, false},
    };
    std::size_t next = 0;
    for (const auto& f : fields) {
        ASSERT_EQ(f.at, next) << f.what << ": the table must cover the request byte by byte";
        next = f.at + f.bytes;
    }
    ASSERT_EQ(next, sizeof(KvServiceRequest));

    PlanFixture fx;
    ASSERT_TRUE(fx.plan.Answers(fx.request, fx.kMade));
    auto* r = reinterpret_cast<std::uint8_t*>(&fx.request);
    for (const auto& f : fields) {
        for (std::size_t i = f.at; i < f.at + f.bytes; ++i) {
            for (const std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
                r[i] ^= flip;
                EXPECT_EQ(fx.plan.Answers(fx.request, fx.kMade), !f.fallsBack)
                    << f.what << ", byte " << i << " changed by " << int(flip);
                r[i] ^= flip;
            }
        }
    }
    ASSERT_TRUE(fx.plan.Answers(fx.request, fx.kMade));
}

// Besides the request: the engine's state, and the buffer list's count and
// the buffer's address in it (read through the list each time).
TEST(EngineConversionPlan, FallsBackOnAnotherStateOrAChangedBufferList) {
    const struct {
        const char* what;
        void (*change)(PlanFixture&);
        ConversionPlan::Made now;
        bool answers;
    } cases[] = {
        {"nothing changed", [](PlanFixture&) {}, PlanFixture::kMade, true},
        {"the engine's state moved on", [](PlanFixture&) {}, PlanFixture::kMade + 1, false},
        {"the list's buffer count", [](PlanFixture& f) { Put<std::int16_t>(f.list, 0, 2); }, PlanFixture::kMade,
         false},
        {"the buffer's address, low byte", [](PlanFixture& f) { f.list[10] ^= 1; }, PlanFixture::kMade, false},
        {"the buffer's address, high byte", [](PlanFixture& f) { f.list[13] ^= 0x80; }, PlanFixture::kMade, false},
        {"the list's buffer size (not read)", [](PlanFixture& f) { Put<std::int32_t>(f.list, 6, 4); },
         PlanFixture::kMade, true},
        {"the forgotten plan", [](PlanFixture& f) { f.plan.Forget(); }, PlanFixture::kMade, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlanFixture fx;
        c.change(fx);
        EXPECT_EQ(fx.plan.Answers(fx.request, c.now), c.answers);
    }
}

// The plan's answer for one sample into volts is, bit for bit, what the codec
// stores for it, for every sample: within the singles and where the value is
// held to them, for each sample width.
TEST(EngineConversionPlan, OneSampleIntoVoltsIsTheCodecsValueForEverySample) {
    const struct {
        const char* what;
        std::int32_t bits, bytes;
        double minVolts, maxVolts;
        double scaling, offset;
    } cases[] = {
        {"12 bits at +-10 V", 12, 2, -10.0, 10.0, 1.0, 0.0},
        {"12 bits at 0..10 V", 12, 2, 0.0, 10.0, 1.0, 0.0},
        {"12 bits scaled and offset", 12, 2, -10.0, 10.0, 1000.0, -5.0},
        {"16 bits at +-5 V", 16, 2, -5.0, 5.0, 1.0, 0.0},
        {"8 bits in one byte", 8, 1, -1.0, 1.0, 3.0, 0.5},
        {"12 bits held to the singles", 12, 2, -10.0, 10.0, 1e38, 0.0},
        {"12 bits held below and above", 12, 2, -10.0, 10.0, -3e37, 1e37},
        {"just inside the singles' half", 12, 2, 0.0, 1.0, double(FLT_MAX) / 2, 0.0},
        {"a reversed range", 12, 2, 10.0, -10.0, 1.0, 0.0},
        {"a reversed range from -0 V (its lowest sample a zero of either sign)", 12, 2, -0.0, -10.0, 1.0, 0.0},
        {"18 bits in four bytes", 18, 4, -10.0, 10.0, 1.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GainInfo gain;
        gain.minVolts = c.minVolts;
        gain.step = (c.maxVolts - c.minVolts) / double(std::uint64_t{1} << c.bits);
        PointCodec codec;
        codec.coding.analog = true;
        codec.coding.bits = c.bits;
        codec.coding.bytes = c.bytes;
        codec.gain = &gain;
        codec.scaling = c.scaling;
        codec.offset = c.offset;
        std::uint8_t list[sizeof(KvBufferList)] = {};
        std::uint8_t buffer[4] = {};
        float volts = 0.0f;
        KvServiceRequest request{};
        ConversionPlan plan;
        plan.Remember(request, 1, list, 10, codec, 0, 1, KV_tSINGLE, 4, buffer,
                      reinterpret_cast<std::uint8_t*>(&volts));
        const std::uint32_t top = SampleMask(c.bits);
        // Every sample for up to 16 bits, else a spread of them and the ends.
        std::vector<std::uint32_t> raws;
        for (std::uint64_t raw = 0; raw <= top; raw += top < 65536 ? 1 : 37) {
            raws.push_back(static_cast<std::uint32_t>(raw));
        }
        raws.push_back(top);
        int wrong = 0;
        for (const std::uint32_t raw : raws) {
            // The bits above the sample's are no part of it.
            const std::uint32_t stored = raw | (c.bytes == 4 ? 0xFFFC0000u : c.bytes == 2 && c.bits < 16 ? 0xF000u : 0u);
            std::memcpy(buffer, &stored, static_cast<std::size_t>(c.bytes));
            ASSERT_EQ(plan.Run(), kKvOk);
            std::uint8_t expected[4];
            codec.Store(raw, KV_tSINGLE, expected);
            if (std::memcmp(&volts, expected, 4) != 0 && ++wrong <= 3) {
                float e;
                std::memcpy(&e, expected, 4);
                ADD_FAILURE() << "raw " << raw << ": " << volts << " instead of " << e;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace
} // namespace zembra::engine
