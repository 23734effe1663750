// Cost per sample of one Scope_Status poll of the real back end (software
// trigger search over the trigger channel, then the record copy), beside a
// plain copy of the same ring span measured in the same run, as a ratio; and
// the cost of one engine conversion request of one sample, the request the
// trigger search makes for each examined sample.
#include <benchmark/benchmark.h>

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
    double ours = 0.0, plain = 0.0;
    for (auto _ : state) {
        b.stop();
        b.manual(1);
        if (b.start(0) != 0) {
            state.SkipWithError("start failed");
            break;
        }
        b.advance(60'000'000);
        const auto t0 = std::chrono::steady_clock::now();
        const int st = b.status();
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(st);
        if (st != sa::kStatusNewSamples) {
            state.SkipWithError("no record");
            break;
        }
        const auto t2 = std::chrono::steady_clock::now();
        std::memcpy(dst.data(), src.data(), kSpanBytes);
        benchmark::ClobberMemory();
        const auto t3 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double, std::nano>(t1 - t0).count();
        plain += std::chrono::duration<double, std::nano>(t3 - t2).count();
    }
    const double n = static_cast<double>(state.iterations());
    if (n > 0 && plain > 0.0) {
        const double samples = double(kSearched + kCopied);
        state.counters["ns_per_sample"] = ours / n / samples;
        // The whole poll over the examined trigger samples (the record copy included).
        state.counters["ns_per_trigger_sample"] = ours / n / double(kSearched);
        state.counters["plain_ns_per_sample"] = plain / n / double(kSpanBytes / 2);
        state.counters["ratio"] = (ours / samples) / (plain / double(kSpanBytes / 2));
    }
    b.stop();
    b.close();
}
BENCHMARK(BM_TriggerSearchAndCopy)->Unit(benchmark::kMicrosecond);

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
    double ours = 0.0, plain = 0.0;
    std::uint16_t raw[kBatch];
    float out[kBatch];
    for (int i = 0; i < kBatch; ++i) {
        raw[i] = static_cast<std::uint16_t>(i * 4);
    }
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) {
            sample = raw[i];
            if (kavonet(&r) != 0) {
                state.SkipWithError("conversion refused");
                break;
            }
            out[i] = volts;
        }
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(out);
        for (int i = 0; i < kBatch; ++i) {
            out[i] = static_cast<float>(raw[i]);
        }
        benchmark::ClobberMemory();
        const auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double, std::nano>(t1 - t0).count();
        plain += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations()) * kBatch;
    if (n > 0 && plain > 0.0) {
        state.counters["ns_per_request"] = ours / n;
        state.counters["plain_ns_per_sample"] = plain / n;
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
