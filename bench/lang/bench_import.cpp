// Importing two-channel text data files: the header parse (with its skip over
// the sample lines) and both channels of every data set read into volts,
// against reading the same file and a plain strtod of every sample number in
// the same run. Three sizes: a small file (~10 kB, one set of 800 samples a
// channel), one set of 16,000 samples a channel (~0.2 MB), and 26 sets of
// 32,000 samples a channel (~10 MB, one Save appended after another). The
// counter aim is the ratio the import should stay within at that size.
// BM_ImportWithItsHost adds the load and unload of the reader's host window
// around each import of the small file, as the File/Import command runs;
// BM_ImportSampleReaderAlone times the sample reader without the header parse,
// BM_ImportHeaderParseAlone the header parse without the sample reader;
// BM_ImportHeaderParseAfterAPause (a diagnostic, no reference) the parse
// right after another and after a pause of the calling thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zembra/benchsupport/compare.h"
#include "zembra/core/instrument.h"
#include "zembra/core/waveform_store.h"
#include "zembra/lang/datafile_reader.h"
#include "zembra/lang/datafile_samples.h"
#include "zembra/lang/import_dialog.h"
#include "zembra/platform/dynlib.h"
#include "zembra/platform/registry.h"

namespace {

namespace zc = zembra::core;
namespace zl = zembra::lang;
namespace zp = zembra::platform;

// A data file of `sets` data sets with `samples` text samples a channel and
// two channels each, and the byte ranges of its sample blocks.
struct BenchFile {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> blocks; // [begin, end)
};

BenchFile MakeFile(int samples, int sets) {
    BenchFile f;
    std::string& text = f.text;
    for (int s = 0; s < sets; ++s) {
        text += "Start Global\r\nDate: 12/14/26\r\nTime: 10:11:12\r\nSampleSetSize " + std::to_string(samples) +
                "\r\nRateMantissa 1000\r\nRateExponent -8\r\nRecordSize 2\r\nDataMode ASCII\r\n"
                "Instrument Bench\r\nProduct ZMBHSCOPE.OCX\r\nChannels 2\r\nEnd \r\n";
        for (int c = 0; c < 2; ++c)
            text += "Start Channel\r\nChannel " + std::to_string(c) +
                    "\r\nPolarity Bipolar\r\nFSMantissa 1000\r\nFSExponent -2\r\nDataSize 12\r\nAnalogMSB 11\r\n"
                    "AnalogLSB 0\r\nDigitalMSB -1\r\nDigitalLSB -1\r\nEnd \r\n";
        text += "Start Command\r\n# Set Mode=A\r\nEnd \r\nStart Data\r\n";
        const std::size_t begin = text.size();
        for (int i = 0; i < 2 * samples; ++i) text += std::to_string((i * 37 + s) % 4096 - 2048) + "\r\n";
        f.blocks.emplace_back(begin, text.size());
        text += "End \r\n";
    }
    return f;
}

// The whole file read in one piece, as the reference reads it.
std::string ReadWhole(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[64 * 1024];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, got);
        std::fclose(f);
    }
    return bytes;
}

// The bench's folder with the parser control registered in a private
// registry, and the file written there; false (the state skipped) when the
// control cannot be registered.
struct BenchSetup {
    std::filesystem::path dir;
    std::string path;
    BenchFile file;
    ~BenchSetup() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    bool Prepare(benchmark::State& state, int samples, int sets) {
        dir = std::filesystem::temp_directory_path() / ("zembra_bench_import_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        ::setenv("ZEMBRA_REGISTRY", (dir / "registry").c_str(), 1);
        std::string error;
        static auto module = zp::DynamicLibrary::Load("libmxparser.so", &error);
        if (!module || module->Function<zp::RegisterServerFunction>(zp::kRegisterServerExport)() != zp::kS_OK) {
            state.SkipWithError(("the parser control: " + error).c_str());
            return false;
        }
        path = (dir / "bench.dat").string();
        file = MakeFile(samples, sets);
        std::ofstream(path, std::ios::binary) << file.text;
        return true;
    }
    // The reference: the file read in one piece and strtod of every sample.
    void Reference(std::vector<float>& ref) const {
        const float k = 10.0F / 2047;
        const std::string bytes = ReadWhole(path);
        if (bytes.size() != file.text.size()) std::abort();
        for (const auto& [begin, end] : file.blocks) {
            const char* p = bytes.c_str() + begin;
            for (std::size_t i = 0; i < ref.size(); ++i) {
                char* next = nullptr;
                ref[i] = static_cast<float>(std::strtod(p, &next)) * k;
                p = next;
            }
            benchmark::DoNotOptimize(ref.data());
        }
    }
    void Report(benchmark::State& state) const {
        state.counters["aim"] = file.text.size() < 100 * 1000 ? 2.0 : 1.2;
        state.counters["MB"] = static_cast<double>(file.text.size()) / 1e6;
    }
};

// An instrument with its store and the reader with its host loaded once,
// as the File/Import command keeps them; false (the state skipped) when the
// host cannot make its parser controls.
struct LoadedReader {
    zc::Instrument inst;
    std::unique_ptr<zl::DataFileReader> reader;
    std::unique_ptr<zl::ImportFileParser> host;
    bool Load(benchmark::State& state) {
        inst.Waveforms.InitWaveformStore();
        reader = std::make_unique<zl::DataFileReader>(inst.Waveforms, nullptr);
        host = std::make_unique<zl::ImportFileParser>(*reader);
        if (!host->Loaded()) state.SkipWithError(host->Failure().c_str());
        return host->Loaded();
    }
};

// Parses the file with the reader and reads both channels of every set.
void ImportAll(zl::DataFileReader& reader, const std::string& path, int sets, std::vector<float>& a,
               std::vector<float>& b) {
    if (reader.ParseDataFile(path) != 0) std::abort();
    reader.CommitLastParse();
    for (int d = 0; d < sets; ++d) {
        zl::ReadSamples(reader.Tables(), d, 0, a, path);
        zl::ReadSamples(reader.Tables(), d, 1, b, path);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
    }
}

// The reader's host loaded once; each import parses and reads.
void BM_ImportTwoChannels(benchmark::State& state) {
    const int samples = static_cast<int>(state.range(0));
    const int sets = static_cast<int>(state.range(1));
    BenchSetup setup;
    LoadedReader loaded;
    if (!setup.Prepare(state, samples, sets) || !loaded.Load(state)) return;
    std::vector<float> a(static_cast<std::size_t>(samples)), b(a.size()), ref(2 * a.size());
    zembra::bench::Compare(
        state, 1, [&] { ImportAll(*loaded.reader, setup.path, sets, a, b); }, [&] { setup.Reference(ref); });
    setup.Report(state);
}
BENCHMARK(BM_ImportTwoChannels)
    ->ArgNames({"samples", "sets"})
    ->Args({800, 1})
    ->Args({16000, 1})
    ->Args({32000, 26})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The sample reader alone over a file parsed once: the part of the import
// that the parser control's hand-overs (one round trip per token and action
// of the header) do not touch.
void BM_ImportSampleReaderAlone(benchmark::State& state) {
    const int samples = static_cast<int>(state.range(0));
    const int sets = static_cast<int>(state.range(1));
    BenchSetup setup;
    LoadedReader loaded;
    if (!setup.Prepare(state, samples, sets) || !loaded.Load(state)) return;
    zl::DataFileReader& reader = *loaded.reader;
    if (reader.ParseDataFile(setup.path) != 0) {
        state.SkipWithError("the file does not parse");
        return;
    }
    reader.CommitLastParse();
    std::vector<float> a(static_cast<std::size_t>(samples)), b(a.size()), ref(2 * a.size());
    zembra::bench::Compare(
        state, 1,
        [&] {
            for (int d = 0; d < sets; ++d) {
                zl::ReadSamples(reader.Tables(), d, 0, a, setup.path);
                zl::ReadSamples(reader.Tables(), d, 1, b, setup.path);
                benchmark::DoNotOptimize(a.data());
                benchmark::DoNotOptimize(b.data());
            }
        },
        [&] { setup.Reference(ref); });
    setup.Report(state);
}
BENCHMARK(BM_ImportSampleReaderAlone)
    ->ArgNames({"samples", "sets"})
    ->Args({800, 1})
    ->Args({32000, 26})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The header parse alone (the tables, with the skip over the sample lines)
// over a file whose samples the reference converts: the part of the import
// that the parser controls run.
void BM_ImportHeaderParseAlone(benchmark::State& state) {
    const int samples = static_cast<int>(state.range(0));
    BenchSetup setup;
    LoadedReader loaded;
    if (!setup.Prepare(state, samples, 1) || !loaded.Load(state)) return;
    std::vector<float> ref(2 * static_cast<std::size_t>(samples));
    zembra::bench::Compare(
        state, 1,
        [&] {
            if (loaded.reader->ParseDataFile(setup.path) != 0) std::abort();
        },
        [&] { setup.Reference(ref); });
    setup.Report(state);
}
BENCHMARK(BM_ImportHeaderParseAlone)->ArgNames({"samples"})->Arg(800)->UseManualTime()->Unit(benchmark::kMillisecond);

// A diagnostic without a reference: the header parse alone, timed after the
// calling thread was busy for pause microseconds. After 0 (right after an
// untimed parse) the parser control's worker is still watching for the next
// parse; after 1000 it has gone to sleep, as at every import from the menu,
// and the parse pays for its wake. The difference is the cost of that wake.
void BM_ImportHeaderParseAfterAPause(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto pause = std::chrono::microseconds(state.range(0));
    BenchSetup setup;
    LoadedReader loaded;
    if (!setup.Prepare(state, 800, 1) || !loaded.Load(state)) return;
    for (auto _ : state) {
        if (pause.count() == 0) {
            if (loaded.reader->ParseDataFile(setup.path) != 0) std::abort();
        } else {
            for (const auto until = Clock::now() + pause; Clock::now() < until;) {
            }
        }
        const auto t0 = Clock::now();
        if (loaded.reader->ParseDataFile(setup.path) != 0) std::abort();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
}
BENCHMARK(BM_ImportHeaderParseAfterAPause)
    ->ArgNames({"pause_us"})
    ->Arg(0)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// As File/Import runs it: the host loaded for each import and unloaded after.
void BM_ImportWithItsHost(benchmark::State& state) {
    const int samples = static_cast<int>(state.range(0));
    BenchSetup setup;
    if (!setup.Prepare(state, samples, 1)) return;
    zc::Instrument inst;
    inst.Waveforms.InitWaveformStore();
    zl::DataFileReader reader(inst.Waveforms, nullptr);
    std::vector<float> a(static_cast<std::size_t>(samples)), b(a.size()), ref(2 * a.size());
    zembra::bench::Compare(
        state, 1,
        [&] {
            zl::ImportFileParser host(reader);
            if (!host.Loaded()) std::abort();
            ImportAll(reader, setup.path, 1, a, b);
        },
        [&] { setup.Reference(ref); });
    setup.Report(state);
}
BENCHMARK(BM_ImportWithItsHost)->ArgNames({"samples"})->Arg(800)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
