// Tokens per second for long parses: the engine alone over NumberGrammar
// (one long number), DataFileGrammar (a header of many sections) and
// CalculatorGrammar (one long sum), the same parses through the control
// (every callback fired as the control's event on the caller's thread),
// short calculator lines through the control, short numbers (a header
// field's "-2048") through the control beside the engine alone parsing the
// same numbers in the same run (ratio: the cost of a run of the control over
// the parse itself), and as reference a bare loop that only reads the token
// stream and tests one selection-set bit per token. The bare request/reply
// round trip of two threads (over auto-reset events, a spinning atomic word
// and the turn word of hand_over.h) is timed too: what any design that
// crossed to a worker thread at each callback would pay at least, several
// times a short parse.
//
// The aims: at least 1 M tokens per second through the control on the
// calculator and command grammars. BM_AimCalculatorVsEngine and
// BM_AimCommandVsEngine time the control beside the engine alone over the
// same tokens in the same run: ratio is control time / engine time,
// tokens_per_s and engine_tokens_per_s the two rates, of_aim the control's
// rate over the aim (>= 1 meets it). Many short parses at most 3 times the
// engine alone: BM_ControlShortNumbersVsEngine, ratio beside aim. No
// processor time spent while a parse waits on its container:
// BM_ControlWhileItsContainerWaits, the CPU time a token costs when the
// container takes 100 us over each, beside the same waits without a parse.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "parse_hosts.h"
#include "zembra/benchsupport/compare.h"
#include "zembra/parserctl/hand_over.h"
#include "zembra/parserctl/mxparser_ctrl.h"
#include "zembra/platform/sync.h"

namespace {

using namespace zembra;
using parserctl::GrammarImage;
using parserctl::ParseEngine;

std::unique_ptr<GrammarImage> Image(const char* name) {
    std::ifstream in(std::string(ZEMBRA_GRAMMAR_DIR) + "/" + name + ".grm", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return GrammarImage::FromBytes(std::move(bytes));
}

// A long number: digits, a point, digits, an exponent.
std::vector<int16_t> NumberTokens(const GrammarImage& g, int digits) {
    const int16_t digit = static_cast<int16_t>(g.FindTerminal("digit"));
    std::vector<int16_t> tokens(digits, digit);
    tokens.push_back(static_cast<int16_t>(g.FindTerminal(".")));
    tokens.insert(tokens.end(), digits, digit);
    tokens.push_back(static_cast<int16_t>(g.FindTerminal("E")));
    tokens.push_back(static_cast<int16_t>(g.FindTerminal("-")));
    tokens.insert(tokens.end(), 3, digit);
    tokens.push_back(static_cast<int16_t>(g.EosSymbol()));
    return tokens;
}

// A header of data sets, each a Global section with every key and a Data section.
std::vector<int16_t> HeaderTokens(const GrammarImage& g, int sets) {
    std::vector<int16_t> tokens;
    auto t = [&](const char* name) { tokens.push_back(static_cast<int16_t>(g.FindTerminal(name))); };
    for (int s = 0; s < sets; ++s) {
        t("START");
        t("GLOBAL");
        t("DATE");
        t(":");
        t("integer");
        t("/");
        t("integer");
        t("/");
        t("integer");
        t("TIME");
        t(":");
        t("integer");
        t(":");
        t("integer");
        t(":");
        t("integer");
        for (const char* key : {"SAMPLESETSIZE", "RATEMANTISSA", "RATEEXPONENT", "CHANNELS", "RECORDSIZE"}) {
            t(key);
            t("integer");
        }
        t("DATAMODE");
        t("ASCII");
        t("INSTRUMENT");
        t("ident");
        t("END");
        t("START");
        t("CHANNEL");
        t("CHANNEL");
        t("integer");
        t("POLARITY");
        t("BIPOLAR");
        t("END");
        t("START");
        t("DATA");
        t("END");
    }
    t("@");
    return tokens;
}

// A calculation "n + n + ... + n =": terms integers, then the end.
std::vector<int16_t> SumTokens(const GrammarImage& g, int terms) {
    const int16_t integer = static_cast<int16_t>(g.FindTerminal("integer"));
    const int16_t plus = static_cast<int16_t>(g.FindTerminal("+"));
    std::vector<int16_t> tokens{integer};
    for (int i = 1; i < terms; ++i) {
        tokens.push_back(plus);
        tokens.push_back(integer);
    }
    tokens.push_back(static_cast<int16_t>(g.FindTerminal("=")));
    tokens.push_back(static_cast<int16_t>(g.EosSymbol()));
    return tokens;
}

// Remote commands "SET A VOLTS / DIV = 5 MV ; SET TIMEBASE = 2.5 MS ;
// SET TRIGGER LEVEL = 20 MV SLOPE = POS ; GET A COUPLING" and the end.
std::vector<int16_t> CommandTokens(const GrammarImage& g) {
    std::vector<int16_t> tokens;
    for (const char* name : {"SET",      "A",     "VOLTS", "/",   "DIV", "=",   "integer", "MV",       ";", "SET",
                             "TIMEBASE", "=",     "real",  "MS",  ";",   "SET", "TRIGGER", "LEVEL",    "=", "integer",
                             "MV",       "SLOPE", "=",     "POS", ";",   "GET", "A",       "COUPLING", "@"})
        tokens.push_back(static_cast<int16_t>(g.FindTerminal(name)));
    return tokens;
}

// A short command line "CHN 1 + MEM 2 =" and its end.
std::vector<int16_t> LineTokens(const GrammarImage& g) {
    std::vector<int16_t> tokens;
    for (const char* name : {"CHN", "integer", "+", "MEM", "integer", "=", "@"})
        tokens.push_back(static_cast<int16_t>(g.FindTerminal(name)));
    return tokens;
}

using zembra::bench::ArrayHost;

void RunEngine(benchmark::State& state, const GrammarImage& image, const std::vector<int16_t>& tokens) {
    ParseEngine engine(image);
    for (auto _ : state) {
        ArrayHost host(engine, tokens);
        if (engine.Parse(host) != ParseEngine::Outcome::Goal) state.SkipWithError("parse failed");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(tokens.size()));
}

void BM_EngineNumber(benchmark::State& state) {
    auto image = Image("NumberGrammar");
    RunEngine(state, *image, NumberTokens(*image, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_EngineNumber)->Arg(100000);

void BM_EngineDataFile(benchmark::State& state) {
    auto image = Image("DataFileGrammar");
    RunEngine(state, *image, HeaderTokens(*image, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_EngineDataFile)->Arg(2000);

void BM_EngineCalculator(benchmark::State& state) {
    auto image = Image("CalculatorGrammar");
    RunEngine(state, *image, SumTokens(*image, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_EngineCalculator)->Arg(50000);

// Reference: reading the tokens and one bit test each, no parse.
void BM_ReferenceTokenLoop(benchmark::State& state) {
    auto image = Image("NumberGrammar");
    const auto tokens = NumberTokens(*image, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int hits = 0;
        for (int16_t t : tokens) hits += image->SetContains(12, t) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(tokens.size()));
}
BENCHMARK(BM_ReferenceTokenLoop)->Arg(100000);

// Reference for a design with a worker thread: the bare request/reply
// hand-over between two threads over auto-reset events with a 50 us spin,
// one round trip an item and nothing else done on either side.
void BM_ReferenceHandOver(benchmark::State& state) {
    constexpr std::chrono::microseconds kSpin{50};
    platform::AutoResetEvent request, reply;
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        for (;;) {
            request.SpinThenWait(kSpin);
            if (stop) break;
            reply.Set();
        }
    });
    for (auto _ : state) {
        request.Set();
        reply.SpinThenWait(kSpin);
    }
    stop = true;
    request.Set();
    worker.join();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ReferenceHandOver)->UseRealTime();

// Reference for a leaner worker design: the same round trip over one atomic
// word that both threads watch (no events, no lock; a yield every 4096
// looks so a descheduled partner can run). The best a worker that crosses
// once a callback could do on this machine.
void BM_ReferenceSpinHandOver(benchmark::State& state) {
    std::atomic<uint32_t> turn{0}; // odd: the worker's turn; even: the caller's
    std::atomic<bool> stop{false};
    auto await = [](const std::atomic<uint32_t>& word, auto ready) {
        for (uint32_t looks = 1;; ++looks) {
            if (ready(word.load(std::memory_order_acquire))) return;
            if (looks % 4096 == 0) std::this_thread::yield();
        }
    };
    std::thread worker([&] {
        for (;;) {
            await(turn, [&](uint32_t t) { return (t & 1) != 0 || stop.load(std::memory_order_relaxed); });
            if (stop) break;
            turn.fetch_add(1, std::memory_order_acq_rel);
        }
    });
    for (auto _ : state) {
        turn.fetch_add(1, std::memory_order_acq_rel);
        await(turn, [](uint32_t t) { return (t & 1) == 0; });
    }
    stop = true;
    worker.join();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ReferenceSpinHandOver)->UseRealTime();

// The same round trip over the turn word of hand_over.h (a 50 us spin before
// a futex sleep), which the control passed to its worker before its parses
// ran on the caller's thread.
void BM_ReferenceTurnWordHandOver(benchmark::State& state) {
    enum : uint32_t { kCaller, kWorker, kStop };
    parserctl::HandOver turn(kCaller, std::chrono::microseconds{50});
    std::thread worker([&] {
        while (turn.WaitWhile(kCaller) != kStop) turn.Pass(kCaller);
    });
    for (auto _ : state) {
        turn.Pass(kWorker);
        turn.WaitWhile(kWorker);
    }
    turn.Pass(kStop);
    worker.join();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ReferenceTurnWordHandOver)->UseRealTime();

// Through the control: each callback fires its event on the caller's
// thread, whose GetNextToken handler sets the token as a container does.
void RunControl(benchmark::State& state, const GrammarImage& image, const std::vector<int16_t>& tokens, int parses) {
    zembra::bench::ControlFeeder feeder(image, tokens);
    for (auto _ : state) {
        for (int p = 0; p < parses; ++p)
            if (!feeder.Parse()) state.SkipWithError("parse failed");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * parses * static_cast<int64_t>(tokens.size()));
}

void BM_ControlNumber(benchmark::State& state) {
    auto image = Image("NumberGrammar");
    RunControl(state, *image, NumberTokens(*image, static_cast<int>(state.range(0))), 1);
}
BENCHMARK(BM_ControlNumber)->Arg(2000)->UseRealTime();

void BM_ControlCalculator(benchmark::State& state) {
    auto image = Image("CalculatorGrammar");
    RunControl(state, *image, SumTokens(*image, static_cast<int>(state.range(0))), 1);
}
BENCHMARK(BM_ControlCalculator)->Arg(5000)->UseRealTime();

void BM_ControlCalculatorLines(benchmark::State& state) {
    auto image = Image("CalculatorGrammar");
    RunControl(state, *image, LineTokens(*image), static_cast<int>(state.range(0)));
}
BENCHMARK(BM_ControlCalculatorLines)->Arg(100)->UseRealTime();

constexpr double kAimTokensPerSecond = 1e6;

// The control beside the engine alone, each parsing the same tokens
// `parses` times a round, alternately in the same run.
void ControlVsEngine(benchmark::State& state, const GrammarImage& image, const std::vector<int16_t>& tokens,
                     int parses) {
    zembra::bench::ControlFeeder feeder(image, tokens);
    ParseEngine engine(image);
    bool failed = false;
    zembra::bench::Compare(
        state, 1,
        [&] {
            for (int p = 0; p < parses; ++p) failed = !feeder.Parse() || failed;
        },
        [&] {
            for (int p = 0; p < parses; ++p) {
                ArrayHost host(engine, tokens);
                failed = failed || engine.Parse(host) != ParseEngine::Outcome::Goal;
            }
        });
    if (failed) state.SkipWithError("parse failed");
    const double perRound = static_cast<double>(parses) * static_cast<double>(tokens.size());
    const double ours = state.counters["ours_us"].value * 1e-6, ref = state.counters["ref_us"].value * 1e-6;
    state.counters["tokens_per_s"] = ours > 0 ? perRound / ours : 0;
    state.counters["engine_tokens_per_s"] = ref > 0 ? perRound / ref : 0;
    state.counters["aim_tokens_per_s"] = kAimTokensPerSecond;
    state.counters["of_aim"] = ours > 0 ? perRound / ours / kAimTokensPerSecond : 0;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(perRound));
}

void BM_AimCalculatorVsEngine(benchmark::State& state) {
    auto image = Image("CalculatorGrammar");
    ControlVsEngine(state, *image, SumTokens(*image, static_cast<int>(state.range(0))), 1);
}
BENCHMARK(BM_AimCalculatorVsEngine)->Arg(5000)->UseManualTime();

void BM_AimCommandVsEngine(benchmark::State& state) {
    auto image = Image("CommandGrammar");
    ControlVsEngine(state, *image, CommandTokens(*image), static_cast<int>(state.range(0)));
}
BENCHMARK(BM_AimCommandVsEngine)->Arg(200)->UseManualTime();

// Many short parses, as the data-file import makes: each run of the control
// beside the engine alone over the same tokens.
void BM_ControlShortNumbersVsEngine(benchmark::State& state) {
    auto image = Image("NumberGrammar");
    const auto tokens = zembra::bench::FieldTokens(*image);
    const int parses = static_cast<int>(state.range(0));
    zembra::bench::ControlFeeder feeder(*image, tokens);
    ParseEngine engine(*image);
    bool failed = false;
    zembra::bench::Compare(
        state, 1,
        [&] {
            for (int p = 0; p < parses; ++p) failed = !feeder.Parse() || failed;
        },
        [&] {
            for (int p = 0; p < parses; ++p) {
                ArrayHost host(engine, tokens);
                failed = failed || engine.Parse(host) != ParseEngine::Outcome::Goal;
            }
        });
    if (failed) state.SkipWithError("parse failed");
    const double perRound = static_cast<double>(parses) * static_cast<double>(tokens.size());
    const double ours = state.counters["ours_us"].value * 1e-6, ref = state.counters["ref_us"].value * 1e-6;
    state.counters["tokens_per_s"] = ours > 0 ? perRound / ours : 0;
    state.counters["engine_tokens_per_s"] = ref > 0 ? perRound / ref : 0;
    state.counters["aim"] = 3.0; // ratio at most
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * parses);
}
BENCHMARK(BM_ControlShortNumbersVsEngine)->Arg(200)->UseManualTime();

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A parse that waits on its container: the GetNextToken handler sleeps
// 100 us before it answers (a container reading slow input), over a number
// of `digits` digits. The process's CPU time per token beside the same
// sleeps and token writes without a parse, alternately in the same run:
// cpu_us_per_wait and ref_cpu_us_per_wait, and extra_us, the median over the
// rounds of their difference (what the control spends per wait, events
// included; the median, as the CPU time of a sleep varies on a loaded
// machine) beside aim_extra_us, the cost of a short spin before a sleep.
void BM_ControlWhileItsContainerWaits(benchmark::State& state) {
    constexpr auto kWait = std::chrono::microseconds(100);
    auto image = Image("NumberGrammar");
    const int digits = static_cast<int>(state.range(0));
    const int16_t digit = static_cast<int16_t>(image->FindTerminal("digit"));
    const int16_t eos = static_cast<int16_t>(image->EosSymbol());
    auto control = std::make_shared<parserctl::CMxparserCtrl>();
    control->TakeImage(image->Bytes());
    platform::DispatchProxy proxy(control);
    int sent = 0;
    bool goal = false;
    auto answer = [&] {
        std::this_thread::sleep_for(kWait);
        proxy.Put(parserctl::dispid::CurrentTokenIndex, sent++ < digits ? digit : eos);
    };
    platform::EventSinkMap sinks;
    sinks.On(parserctl::dispid::OnStart, [&](std::span<platform::Variant>) { sent = 0; });
    sinks.On(parserctl::dispid::OnGoal, [&](std::span<platform::Variant>) { goal = true; });
    sinks.On(parserctl::dispid::GetNextToken, [&](std::span<platform::Variant>) { answer(); });
    platform::ScopedConnection connection(*control->Events(), sinks.AsHandler());
    double oursCpu = 0, refCpu = 0;
    std::vector<double> extra;
    bool failed = false;
    for (auto _ : state) {
        const double t0 = ProcessCpuSeconds();
        goal = false;
        proxy.Put(parserctl::dispid::Action, int16_t{0});
        failed = failed || !goal;
        const double t1 = ProcessCpuSeconds();
        for (sent = 0; sent <= digits;) answer();
        const double t2 = ProcessCpuSeconds();
        oursCpu += t1 - t0;
        refCpu += t2 - t1;
        extra.push_back((t1 - t0) - (t2 - t1));
    }
    if (failed) state.SkipWithError("parse failed");
    const double waits = static_cast<double>(state.iterations()) * (digits + 1);
    state.counters["cpu_us_per_wait"] = oursCpu / waits * 1e6;
    state.counters["ref_cpu_us_per_wait"] = refCpu / waits * 1e6;
    std::nth_element(extra.begin(), extra.begin() + static_cast<std::ptrdiff_t>(extra.size() / 2), extra.end());
    state.counters["extra_us"] = extra.empty() ? 0 : extra[extra.size() / 2] / (digits + 1) * 1e6;
    state.counters["aim_extra_us"] = 5.0;
    state.SetItemsProcessed(static_cast<int64_t>(waits));
}
BENCHMARK(BM_ControlWhileItsContainerWaits)->Arg(50)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
