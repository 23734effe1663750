// Importing a two-channel text data file of 16,000 samples a channel: the
// header parse (with its skip over the sample lines) and both channels read
// into volts, against a plain strtod loop over the same sample lines in the
// same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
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

constexpr int kSamples = 16000;

std::string FileText() {
    std::string text =
        "Start Global\r\nDate: 12/14/26\r\nTime: 10:11:12\r\nSampleSetSize 16000\r\nRateMantissa 1000\r\n"
        "RateExponent -8\r\nRecordSize 2\r\nDataMode ASCII\r\nInstrument Bench\r\nProduct ZMBHSCOPE.OCX\r\n"
        "Channels 2\r\nEnd \r\n";
    for (int c = 0; c < 2; ++c)
        text += "Start Channel\r\nChannel " + std::to_string(c) +
                "\r\nPolarity Bipolar\r\nFSMantissa 1000\r\nFSExponent -2\r\nDataSize 12\r\nAnalogMSB 11\r\n"
                "AnalogLSB 0\r\nDigitalMSB -1\r\nDigitalLSB -1\r\nEnd \r\n";
    text += "Start Command\r\n# Set Mode=A\r\nEnd \r\nStart Data\r\n";
    for (int i = 0; i < 2 * kSamples; ++i) text += std::to_string((i * 37) % 4096 - 2048) + "\r\n";
    return text + "End \r\n";
}

void BM_ImportTwoChannels(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("zembra_bench_import_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("ZEMBRA_REGISTRY", (dir / "registry").c_str(), 1);
    std::string error;
    static auto module = zp::DynamicLibrary::Load("libmxparser.so", &error);
    if (!module || module->Function<zp::RegisterServerFunction>(zp::kRegisterServerExport)() != zp::kS_OK) {
        state.SkipWithError(("the parser control: " + error).c_str());
        return;
    }
    const std::string path = (dir / "bench.dat").string();
    const std::string text = FileText();
    std::ofstream(path, std::ios::binary) << text;
    // The sample lines alone, for the reference.
    std::vector<std::string> lines;
    for (std::size_t at = text.find("Start Data\r\n") + 12; lines.size() < 2 * kSamples;) {
        const std::size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }

    zc::Instrument inst;
    zc::InitWaveformStore(inst);
    zl::DataFileReader reader(inst, nullptr);
    zl::ImportFileParser host(reader);
    if (!host.Loaded()) {
        state.SkipWithError(host.Failure().c_str());
        return;
    }
    std::vector<float> a(kSamples), b(kSamples), ref(2 * kSamples);
    const float k = 10.0F / 2047;
    zembra::bench::Compare(
        state, 1,
        [&] {
            if (reader.ParseDataFile(path) != 0) std::abort();
            reader.CommitLastParse();
            zl::ReadSamples(reader.Tables(), 0, 0, a, path);
            zl::ReadSamples(reader.Tables(), 0, 1, b, path);
            benchmark::DoNotOptimize(a.data());
            benchmark::DoNotOptimize(b.data());
        },
        [&] {
            for (std::size_t i = 0; i < lines.size(); ++i)
                ref[i] = static_cast<float>(std::strtod(lines[i].c_str(), nullptr)) * k;
            benchmark::DoNotOptimize(ref.data());
        });
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ImportTwoChannels)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
