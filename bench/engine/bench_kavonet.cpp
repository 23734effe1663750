// Cost per sample of one Scope_Status poll of the real back end (software
// trigger search over the trigger channel, then the record copy), beside a
// plain copy of the same ring span measured in the same run, as a ratio; the
// search alone over a poll that finds no trigger, beside a hand-written loop
// that converts and tests the same samples; and the cost of one engine
// conversion request of one sample, the request the trigger search makes for
// each examined sample. The search's aim is 10 ns an examined sample. Each figure comes from the fastest repetition of the
// run (and its reference from the fastest of its own): other work on a
// shared machine only ever adds time to a repetition.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "scopeapi.h"
#include "zembra/engine/kavonet32.h"
#include "zembra/platform/dynlib.h"
#include "zembra/platform/messages.h"

namespace {

namespace pf = zembra::platform;
namespace sa = zembra::scopeapi;
namespace eng = zembra::engine;

// Nanoseconds of a steady clock.
double Ns() {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Bound {
    std::unique_ptr<pf::DynamicLibrary> backEnd, engine;
    decltype(&::Scope_Open) open = nullptr;
    decltype(&::Scope_Close) close = nullptr;
    decltype(&::Scope_Initialize) initialize = nullptr;
    decltype(&::Scope_SetChnNum) setChnNum = nullptr;
    decltype(&::Scope_SetChannel) setChannel = nullptr;
    decltype(&::Scope_SetTimebase) setTimebase = nullptr;
    decltype(&::Scope_SetSamplesNum) setSamplesNum = nullptr;
    decltype(&::Scope_SetTrigger) setTrigger = nullptr;
    decltype(&::Scope_Start) start = nullptr;
    decltype(&::Scope_Stop) stop = nullptr;
    decltype(&::Scope_Status) status = nullptr;
    decltype(&::KvSimUseManualClock) manual = nullptr;
    decltype(&::KvSimAdvance) advance = nullptr;
    decltype(&::KvSimSetSignal) setSignal = nullptr;

    bool Load() {
        backEnd = pf::DynamicLibrary::Load("libzmbhkavonet.so");
        engine = pf::DynamicLibrary::Load(eng::kEngineLibraryFile);
        if (!backEnd || !engine) {
            return false;
        }
        open = backEnd->Function<decltype(open)>("Scope_Open");
        close = backEnd->Function<decltype(close)>("Scope_Close");
        initialize = backEnd->Function<decltype(initialize)>("Scope_Initialize");
        setChnNum = backEnd->Function<decltype(setChnNum)>("Scope_SetChnNum");
        setChannel = backEnd->Function<decltype(setChannel)>("Scope_SetChannel");
        setTimebase = backEnd->Function<decltype(setTimebase)>("Scope_SetTimebase");
        setSamplesNum = backEnd->Function<decltype(setSamplesNum)>("Scope_SetSamplesNum");
        setTrigger = backEnd->Function<decltype(setTrigger)>("Scope_SetTrigger");
        start = backEnd->Function<decltype(start)>("Scope_Start");
        stop = backEnd->Function<decltype(stop)>("Scope_Stop");
        status = backEnd->Function<decltype(status)>("Scope_Status");
        manual = engine->Function<decltype(manual)>("KvSimUseManualClock");
        advance = engine->Function<decltype(advance)>("KvSimAdvance");
        setSignal = engine->Function<decltype(setSignal)>("KvSimSetSignal");
        return open && close && initialize && setChnNum && setChannel && setTimebase && setSamplesNum && setTrigger &&
               start && stop && status && manual && advance && setSignal;
    }
};

void BM_TriggerSearchAndCopy(benchmark::State& state) {
    Bound b;
    if (!b.Load()) {
        state.SkipWithError("cannot load the back end or the engine");
        return;
    }
    b.manual(1);
    // A 10 Hz triangle of +-2 V rises through 1.9 V after 48.75 ms: the search
    // examines about 4875 trigger samples, then 1000 samples of two channels are copied.
    b.setSignal(0, eng::kSignalTriangle, 2.0, 10.0, 0.0);
    b.setSignal(1, eng::kSignalDc, -1.0, 0.0, 0.0);
    b.open();
    char name[80] = "FindDrv";
    if (b.initialize(name) != 0) {
        state.SkipWithError("initialisation failed");
        return;
    }
    b.setChnNum(2);
    b.setChannel(0, sa::Normal, sa::DC, 0, 1, 0.0f, 9);
    b.setChannel(1, sa::Normal, sa::DC, 1, 1, 0.0f, 9);
    b.setTimebase(1, 1e-5f, 0);
    b.setSamplesNum(1000, 0.0f);
    b.setTrigger(sa::NormalTrigger, sa::TriggerPosEdge, 0, 0.0f, 1.9f, 0.0f, sa::PostTrigger);

    constexpr std::int64_t kSearched = 4875;         // trigger-channel samples examined
    constexpr std::int64_t kCopied = 2 * 1000;       // record elements copied
    constexpr std::size_t kSpanBytes = 2 * 2 * 6000; // the ring span the poll covers, 60 ms of two channels
    std::vector<std::uint8_t> src(kSpanBytes, 0x5A), dst(kSpanBytes);
    double ours = 1e300, plain = 1e300;
    for (auto _ : state) {
        b.stop();
        b.manual(1);
        if (b.start(0) != 0) {
            state.SkipWithError("start failed");
            break;
        }
        b.advance(60'000'000);
        const double t0 = Ns();
        const int st = b.status();
        const double t1 = Ns();
        benchmark::DoNotOptimize(st);
        if (st != sa::kStatusNewSamples) {
            state.SkipWithError("no record");
            break;
        }
        const double t2 = Ns();
        std::memcpy(dst.data(), src.data(), kSpanBytes);
        benchmark::ClobberMemory();
        const double t3 = Ns();
        ours = std::min(ours, t1 - t0);
        plain = std::min(plain, t3 - t2);
    }
    if (state.iterations() > 0 && plain > 0.0) {
        const double samples = double(kSearched + kCopied);
        state.counters["ns_per_sample"] = ours / samples;
        // The whole poll over the examined trigger samples (the record copy included).
        state.counters["ns_per_trigger_sample"] = ours / double(kSearched);
        state.counters["plain_ns_per_sample"] = plain / double(kSpanBytes / 2);
        state.counters["ratio"] = (ours / samples) / (plain / double(kSpanBytes / 2));
    }
    b.stop();
    b.close();
}
BENCHMARK(BM_TriggerSearchAndCopy)->Unit(benchmark::kMicrosecond);

// The trigger search alone: a poll whose 60 ms of two channels never reach
// the level examines every one of its 6000 trigger-channel samples (one
// conversion request each) and copies nothing. The reference converts and
// tests the same number of samples of a ring by hand, in the same run.
void BM_TriggerSearchOnly(benchmark::State& state) {
    Bound b;
    if (!b.Load()) {
        state.SkipWithError("cannot load the back end or the engine");
        return;
    }
    b.manual(1);
    b.setSignal(0, eng::kSignalDc, 0.5, 0.0, 0.0);
    b.setSignal(1, eng::kSignalDc, -1.0, 0.0, 0.0);
    b.open();
    char name[80] = "FindDrv";
    if (b.initialize(name) != 0) {
        state.SkipWithError("initialisation failed");
        return;
    }
    b.setChnNum(2);
    b.setChannel(0, sa::Normal, sa::DC, 0, 1, 0.0f, 9);
    b.setChannel(1, sa::Normal, sa::DC, 1, 1, 0.0f, 9);
    b.setTimebase(1, 1e-5f, 0);
    b.setSamplesNum(1000, 0.0f);
    b.setTrigger(sa::NormalTrigger, sa::TriggerPosEdge, 0, 0.0f, 1.9f, 0.0f, sa::PostTrigger);

    constexpr std::int64_t kExamined = 6000; // trigger-channel samples in 60 ms at 10 us a scan
    std::vector<std::uint16_t> ring(2 * kExamined);
    for (std::size_t i = 0; i < ring.size(); ++i) {
        ring[i] = static_cast<std::uint16_t>((i * 7) & 0xFFF);
    }
    double ours = 1e300, plain = 1e300;
    for (auto _ : state) {
        b.stop();
        b.manual(1);
        if (b.start(0) != 0) {
            state.SkipWithError("start failed");
            break;
        }
        b.advance(60'000'000);
        const double t0 = Ns();
        const int st = b.status();
        const double t1 = Ns();
        if (st != sa::kStatusAcquiring) {
            state.SkipWithError("the search found a trigger");
            break;
        }
        // By hand: each sample of the trigger channel into volts, tested for a rising edge.
        const double t2 = Ns();
        float prev = 0.0f;
        std::int64_t hits = 0;
        for (std::int64_t p = 0; p < 2 * kExamined; p += 2) {
            const float v =
                static_cast<float>(-10.0 + double(ring[static_cast<std::size_t>(p)] & 0xFFF) * (20.0 / 4096));
            hits += prev <= 1.9f && v > 1.9f ? 1 : 0;
            prev = v;
            benchmark::DoNotOptimize(hits);
        }
        const double t3 = Ns();
        ours = std::min(ours, t1 - t0);
        plain = std::min(plain, t3 - t2);
    }
    if (state.iterations() > 0 && plain > 0.0) {
        state.counters["ns_per_examined_sample"] = ours / double(kExamined);
        state.counters["aim_ns_per_examined_sample"] = 10.0;
        state.counters["plain_ns_per_sample"] = plain / double(kExamined);
        state.counters["ratio"] = ours / plain;
    }
    b.stop();
    b.close();
}
BENCHMARK(BM_TriggerSearchOnly)->Unit(benchmark::kMicrosecond);

// One conversion request of one 16-bit sample into volts, as the trigger
// search sends it, against copying the sample and the result by hand.
void BM_OneConversionRequest(benchmark::State& state) {
    auto engine = pf::DynamicLibrary::Load(eng::kEngineLibraryFile);
    if (!engine) {
        state.SkipWithError("cannot load the engine");
        return;
    }
    auto open = engine->Function<decltype(&::OpenKavonet)>("OpenKavonet");
    auto close = engine->Function<decltype(&::CloseKavonet)>("CloseKavonet");
    auto kavonet = engine->Function<decltype(&::Kavonet)>("Kavonet");
    auto map = engine->Function<decltype(&::KvMapMemory)>("KvMapMemory");
    auto unmap = engine->Function<decltype(&::KvUnmapMemory)>("KvUnmapMemory");
    if (!open || !close || !kavonet || !map || !unmap) {
        state.SkipWithError("engine entry missing");
        return;
    }
    char name[80] = "FindDrv";
    const eng::KvHandle driver = open(0, name);
    std::uint16_t sample = 2099;
    float volts = 0.0f;
    std::uint8_t list[sizeof(eng::KvBufferList)] = {};
    const eng::KvAddress sampleAt = map(&sample, sizeof sample);
    const eng::KvAddress voltsAt = map(&volts, sizeof volts);
    const std::int16_t one = 1;
    std::memcpy(list, &one, 2);
    std::memcpy(list + 10, &sampleAt, 4);
    const eng::KvAddress listAt = map(list, sizeof list);
    eng::KvServiceRequest r{};
    r.size = sizeof r;
    r.Req_subsystem = eng::KV_AI;
    r.Req_op = eng::KV_CONVERT;
    r.str.type = eng::KV_CONVERSION;
    const std::uint16_t count = 1;
    const std::int32_t format = eng::KV_tSINGLE;
    std::memcpy(r.str.u + 4, &count, 2);
    std::memcpy(r.str.u + 6, &voltsAt, 4);
    std::memcpy(r.str.u + 10, &format, 4);
    r.bufferList = listAt;
    r.Sel_chan_N = 1;
    constexpr int kBatch = 1000;
    double ours = 1e300, plain = 1e300;
    std::uint16_t raw[kBatch];
    float out[kBatch];
    for (int i = 0; i < kBatch; ++i) {
        raw[i] = static_cast<std::uint16_t>(i * 4);
    }
    for (auto _ : state) {
        const double t0 = Ns();
        for (int i = 0; i < kBatch; ++i) {
            sample = raw[i];
            if (kavonet(&r) != 0) {
                state.SkipWithError("conversion refused");
                break;
            }
            out[i] = volts;
        }
        const double t1 = Ns();
        benchmark::DoNotOptimize(out);
        for (int i = 0; i < kBatch; ++i) {
            out[i] = static_cast<float>(raw[i]);
        }
        benchmark::ClobberMemory();
        const double t2 = Ns();
        ours = std::min(ours, t1 - t0);
        plain = std::min(plain, t2 - t1);
    }
    if (state.iterations() > 0 && plain > 0.0) {
        state.counters["ns_per_request"] = ours / kBatch;
        state.counters["plain_ns_per_sample"] = plain / kBatch;
        state.counters["ratio"] = ours / plain;
    }
    unmap(listAt);
    unmap(voltsAt);
    unmap(sampleAt);
    close(driver);
}
BENCHMARK(BM_OneConversionRequest)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
