// Setup load and save on a settings file of 8 instruments x 11 full setups,
// each beside reading (load) or reading and durably writing (save) the
// file's bytes once, measured in the same run. The save is measured on the
// disk and again in a memory-backed folder, where syncing costs next to
// nothing and the work of the save itself shows.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "zembra/benchsupport/compare.h"
#include "zembra/core/instrument.h"
#include "zembra/core/settings.h"
#include "zembra/core/settings_file.h"
#include "zembra/core/setups.h"

namespace zc = zembra::core;
namespace fs = std::filesystem;

namespace {

// A host that does nothing but keep the values a setup carries.
class QuietHost : public zc::SetupHost {
public:
    void OpenRedrawBatch() override {}
    void CloseRedrawBatch() override {}
    zc::MeasurementSetup& Measurements() override { return m_measurements; }
    bool SetReadout(int, int, int, int) override { return true; }
    bool OptionChecked(zc::SetupOption option) const override { return option == zc::SetupOption::CursorOn; }
    void SetOptionChecked(zc::SetupOption, bool) override {}
    void ToggleOption(zc::SetupOption) override {}
    zc::FormPosition MainWindowPosition() const override { return {120, 340}; }
    void ApplySettingsToHardware() override {}
    void EnableResetStatistics(bool) override {}
    void ShowStatisticsPanel(bool) override {}
    void UpdateSettings() override {}
    void RefreshPanelControls() override {}
    void RedrawChannels() override {}

private:
    zc::MeasurementSetup m_measurements = zc::FactoryMeasurements();
};

// The settings file in a private temporary folder under `base`, removed at exit.
struct BenchFile {
    explicit BenchFile(const fs::path& base) {
        std::string pattern = (base / "zembra-bench-setup-XXXXXX").string();
        const char* dir = mkdtemp(pattern.data());
        if (!dir) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        folder = dir;
        path = folder / "Zembra2.ini";
        instrument.IniFile.SetName(path.string());
        QuietHost host;
        for (int scope = 1; scope <= 8; ++scope) {
            instrument.gScopeNumber = static_cast<std::int16_t>(scope);
            for (int setup = 0; setup <= 10; ++setup) {
                zc::ScopeSettings s = zc::FactorySettings();
                s.Trigger.Upper = 0.125F * static_cast<float>(setup);
                s.Channel[1].Colour = zc::kColourMagenta;
                s.Timebase.SamplePeriod = 1e-5F;
                if (!zc::SaveSetup(instrument, host, s, scope, setup, "Setup " + std::to_string(setup))) {
                    std::fprintf(stderr, "cannot write the setups into %s\n", path.c_str());
                    std::exit(1);
                }
            }
        }
        instrument.gScopeNumber = 1;
    }
    ~BenchFile() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    fs::path folder;
    fs::path path;
    zc::Instrument instrument; // the program's one instrument, for this run
};

// A model in which every saved field differs from the factory model.
zc::ScopeSettings Different() {
    zc::ScopeSettings s = zc::FactorySettings();
    s.UserGainTopMost = s.UserGainDisp = zc::kTrue;
    s.CursorTraces = {2, 3, 4, 5, 6};
    for (int n = 1; n <= 4; ++n) {
        zc::ChannelSettings& c = s.Channel[n];
        c.VdivIndex = 3;
        c.Coupling = 1;
        c.OffsetOn = zc::kTrue;
        c.OffsetValue = -20;
        c.Colour = zc::kColourRed;
        c.UserGainOn = zc::kTrue;
        c.GainCode = 5;
        c.Enabled = zc::kFalse;
        c.PhysicalChannel = 6;
    }
    zc::TimebaseSettings& t = s.Timebase;
    t.TimeDivIndex = 3;
    t.Offset = 10;
    t.DualTimebase = t.XYMode = t.UserTb = t.UserTbDisp = t.UserTbTopMost = zc::kTrue;
    t.AutoRate = t.AutoSample = t.UseNumber = zc::kTrue;
    t.DualTimeDivIndex = 4;
    t.DualPosition = 600;
    t.SamplePeriod = 2e-6F;
    t.SamplesPerChn = 2000;
    t.SweepTime = 0.5F;
    zc::TriggerSettings& g = s.Trigger;
    g.State = 1;
    g.Channel = 1;
    g.Mode = 1;
    g.Type = 6;
    g.Upper = 1.5F;
    g.Method = 1;
    g.Delay = 0.01F;
    zc::DisplaySettings& d = s.Display;
    d.nScreens = 2;
    d.GridType = 1;
    d.Frame = d.Axes = d.Grid = d.Lines = zc::kFalse;
    d.ChnOnDisp = {1, 1, 1, 1};
    return s;
}

BenchFile& File() {
    static BenchFile file("/tmp");
    return file;
}

BenchFile& MemoryFile() {
    static BenchFile file(fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
    return file;
}

// Reads the whole file with as little work as possible: its size, then one
// read into a text of that size.
std::string ReadBytes(const fs::path& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return bytes;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t used = 0;
        while (used < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
            if (got <= 0) {
                break;
            }
            used += static_cast<std::size_t>(got);
        }
        bytes.resize(used);
    }
    ::close(fd);
    return bytes;
}

// Writes the bytes as a safe replacement of the file does: a temporary file
// beside it, synced, renamed over it, then the folder synced so that the
// rename itself is durable.
void WriteBytesDurably(const fs::path& path, const std::string& bytes) {
    const fs::path temp = path.string() + ".ref";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return;
    }
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    benchmark::DoNotOptimize(written);
    ::fsync(fd);
    ::close(fd);
    std::rename(temp.c_str(), path.c_str());
    const int dirFd = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

void WriteBytesPlain(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The shared comparison, once per iteration, with the settings file's size.
template <typename Ours, typename Reference>
void Compare(benchmark::State& state, const BenchFile& file, Ours ours, Reference reference) {
    zembra::bench::Compare(state, 1, ours, reference);
    state.counters["file_kB"] = static_cast<double>(fs::file_size(file.path)) / 1024.0;
}

void BM_LoadSetup(benchmark::State& state) {
    BenchFile& file = File();
    QuietHost host;
    zc::ScopeSettings settings = zc::FactorySettings();
    int k = 0;
    Compare(
        state, file,
        [&] {
            const int scope = 1 + (k / 11) % 8;
            const int setup = k % 11;
            ++k;
            if (!zc::LoadSetup(file.instrument, host, settings, scope, setup)) {
                state.SkipWithError("a setup did not load");
            }
            benchmark::DoNotOptimize(settings);
        },
        [&] {
            std::string bytes = ReadBytes(file.path);
            benchmark::DoNotOptimize(bytes);
        });
}

// `everyKey`: the saved model alternates between two that differ in every
// saved field, so every key is written; otherwise one real changes per save,
// as when the default setup is saved at exit after a small change.
void SaveAgainst(benchmark::State& state, BenchFile& file, void (*write)(const fs::path&, const std::string&),
                 bool everyKey) {
    QuietHost host;
    zc::ScopeSettings settings = zc::FactorySettings();
    const fs::path copy = file.folder / "copy.ini";
    int k = 0;
    Compare(
        state, file,
        [&] {
            const int scope = 1 + (k / 11) % 8;
            const int setup = k % 11;
            ++k;
            if (everyKey) {
                settings = k % 2 ? Different() : zc::FactorySettings();
            }
            settings.Trigger.Lower = static_cast<float>(k % 97) * 0.01F; // a real change every time
            file.instrument.gScopeNumber = static_cast<std::int16_t>(scope);
            if (!zc::SaveSetup(file.instrument, host, settings, scope, setup, "Bench")) {
                state.SkipWithError("a setup was not saved");
            }
        },
        [&] { write(copy, ReadBytes(file.path)); });
}

// The reference replaces the file safely, as the save does.
void BM_SaveSetup(benchmark::State& state) { SaveAgainst(state, File(), WriteBytesDurably, false); }
void BM_SaveSetupEveryKey(benchmark::State& state) { SaveAgainst(state, File(), WriteBytesDurably, true); }
void BM_SaveSetupInMemory(benchmark::State& state) { SaveAgainst(state, MemoryFile(), WriteBytesDurably, false); }
void BM_SaveSetupEveryKeyInMemory(benchmark::State& state) {
    SaveAgainst(state, MemoryFile(), WriteBytesDurably, true);
}
// The reference writes the bytes without syncing them.
void BM_SaveSetupVsPlainWrite(benchmark::State& state) { SaveAgainst(state, File(), WriteBytesPlain, false); }

BENCHMARK(BM_LoadSetup)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveSetup)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveSetupEveryKey)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveSetupInMemory)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveSetupEveryKeyInMemory)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveSetupVsPlainWrite)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
