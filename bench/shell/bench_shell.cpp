// The shell's two figures, each beside its reference in the same run:
//  - start-up to the first trace: the real start-up in-process (offscreen),
//    a Single sweep when the load ends, until trace 1 has been painted;
//    against the same widget tree (read once from the real main window)
//    built with plain Qt widgets, shown and painted once, with the record as
//    one polyline where the chart is. The first start (modules loaded, caches
//    cold) against the plain tree built in a fresh process of this program
//    (aim: under 2 times); the later starts in the same process against the
//    plain tree built in-process (median; aim: under 1.5 times). The trace
//    time includes the wait for the first poll, one polling period (20 ms):
//    the ratios less that wait are printed too;
//  - processor time of one second of continuous running of the program
//    against acquiring, storing and drawing as many records with the same
//    control in a plain loop (aim: under 1.5 times).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QProcess>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <time.h>
#include <vector>

#include "plain_tree.h"
#include "zembra/chart/chart_model.h"
#include "zembra/chart/chart_view.h"
#include "zembra/chart/scope_dsp.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/core_hooks.h"
#include "zembra/core/instrument.h"
#include "zembra/core/waveform_store.h"
#include "zembra/display/scope_display.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/services.h"
#include "zembra/numeric/wave_vector.h"
#include "zembra/platform/control_host.h"
#include "zembra/platform/dynlib.h"
#include "zembra/platform/messages.h"
#include "zembra/platform/registry.h"
#include "zembra/platform/timers.h"
#include "zembra/scopectl/scope_interface.h"
#include "zembra/shell/startup.h"
#include "zembra/window/scope_panel.h"

namespace {

namespace zs = zembra::shell;
namespace zc = zembra::core;
namespace zp = zembra::platform;
namespace zf = zembra::forms;
using Clock = std::chrono::steady_clock;

zf::qt::QtApplication& App() {
    static int argc = 1;
    static char name[] = "bench_shell";
    static char* argv[] = {name, nullptr};
    static auto* app = new zf::qt::QtApplication(argc, argv, false);
    static bool registered = [] {
        std::string error;
        static auto module = zp::DynamicLibrary::Load("libzmbhscope.so", &error);
        auto reg = module ? module->Function<zp::RegisterServerFunction>(zp::kRegisterServerExport) : nullptr;
        // The calculator's parser control is made through the registry too.
        static auto parser = zp::DynamicLibrary::Load("libmxparser.so", &error);
        auto regParser = parser ? parser->Function<zp::RegisterServerFunction>(zp::kRegisterServerExport) : nullptr;
        return reg && reg() == zp::kS_OK && regParser && regParser() == zp::kS_OK;
    }();
    (void)registered;
    return *app;
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The first iteration also loads the modules, the fonts and Qt's caches: it
// is printed on its own; the figure is the median of the later (warm) ones.
constexpr int kStartupRuns = 11;
// The fresh processes that build the plain tree for the first start.
constexpr int kFreshReferenceRuns = 3;
constexpr char kPlainTreeOption[] = "--plain-tree";

// The plain tree's first build in a fresh process of this program (as cold as
// the program's first start): the median of a few processes' times in ms, or
// -1 when none reported one.
double FreshProcessReference(const zembra::bench::PlainTree& tree) {
    const QString path =
        QDir(QDir::tempPath())
            .filePath(QStringLiteral("bench_shell_tree_%1.bin").arg(QCoreApplication::applicationPid()));
    if (!zembra::bench::SaveTree(tree, path)) return -1;
    std::vector<double> times;
    for (int i = 0; i < kFreshReferenceRuns; ++i) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kPlainTreeOption), path});
        if (!child.waitForFinished(30000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            continue;
        bool ok = false;
        const double ms = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed().toDouble(&ok);
        if (ok && ms > 0) times.push_back(ms);
    }
    QFile::remove(path);
    return times.empty() ? -1 : Median(times);
}

// The child's side: a plain QApplication, the tree from the file built once;
// prints its time in ms.
int PlainTreeChild(int argc, char** argv, const char* path) {
    QApplication app(argc, argv);
    zembra::bench::PlainTree tree;
    if (!zembra::bench::LoadTree(tree, QString::fromLocal8Bit(path))) {
        std::fprintf(stderr, "cannot read the plain tree %s\n", path);
        return 2;
    }
    const double ms = zembra::bench::BuildAndPaint(tree);
    if (ms < 0) {
        std::fprintf(stderr, "the plain tree's chart was not painted\n");
        return 3;
    }
    std::printf("%.3f\n", ms);
    return 0;
}

double Ratio(double ours, double ref) { return ref > 0 ? ours / ref : 0; }

void BM_StartupToFirstTrace(benchmark::State& state) {
    App();
    std::vector<double> ours, refs, starts, traces;
    zembra::bench::PlainTree tree;
    std::size_t widgets = 0, shown = 0;
    double firstRef = -1;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        Clock::time_point tStarted, t1;
        {
            zs::ShellOptions options;
            options.splash = true;
            options.loopWait = std::chrono::milliseconds(5);
            zs::Shell shell(options);
            if (shell.Start() != 0) {
                state.SkipWithError("the shell did not start");
                return;
            }
            tStarted = Clock::now();
            shell.Panel().AutoSaveMenu->SetChecked(false);
            // When the record arrives (the control's Done), for the phases.
            Clock::time_point tDone{};
            zp::EventSinkMap doneSinks;
            doneSinks.On(zembra::scopectl::eventid::Done, [&](std::span<zp::Variant>) {
                if (tDone == Clock::time_point{}) tDone = Clock::now();
            });
            zp::ScopedConnection doneWatch(*shell.inst.ScopeControl().Object()->Events(), doneSinks.AsHandler());
            const auto tPressed = Clock::now();
            shell.Panel().SingleCmd.Press();
            std::vector<float> record;
            while (true) {
                shell.LoopPass();
                const auto* trace = shell.Panel().Chart().TraceAt(1);
                if (trace && trace->Visible && !trace->Y.empty() && !shell.Panel().Chart().RepaintPending()) {
                    record = trace->Y;
                    break;
                }
                if (Clock::now() - t0 > std::chrono::seconds(20)) {
                    state.SkipWithError("no trace within 20 s");
                    return;
                }
            }
            t1 = Clock::now();
            doneWatch.Disconnect();
            if (std::getenv("BENCH_SHELL_PHASES"))
                std::printf("  the record %.1f ms after Single, painted %.1f ms after it\n", Ms(tDone - tPressed),
                            Ms(t1 - tDone));
            if (tree.widgets.empty()) {
                // The real window's tree, read once (not timed).
                tree = zembra::bench::ReadTree(*shell.Panel().Window(), shell.Panel().ScopeDsp().Widget(), record);
                const QList<QWidget*> all = shell.Panel().Window()->findChildren<QWidget*>();
                widgets = static_cast<std::size_t>(all.size());
                shown = static_cast<std::size_t>(
                    std::count_if(all.begin(), all.end(), [](const QWidget* w) { return w->isVisible(); }));
            }
            shell.Panel().Unload();
        }
        if (firstRef < 0 && ours.empty()) firstRef = FreshProcessReference(tree);
        const double ref = zembra::bench::BuildAndPaint(tree);
        if (ref < 0) {
            state.SkipWithError("the plain tree's chart was not painted");
            return;
        }
        ours.push_back(Ms(t1 - t0));
        starts.push_back(Ms(tStarted - t0));
        traces.push_back(Ms(t1 - tStarted));
        refs.push_back(ref);
        if (std::getenv("BENCH_SHELL_PHASES"))
            std::printf("  run %zu: start %.1f ms, first trace %.1f ms later; plain tree %.1f ms\n", ours.size(),
                        starts.back(), traces.back(), refs.back());
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    if (ours.empty()) return;
    const auto warm = [](const std::vector<double>& v) { return std::vector<double>(v.begin() + 1, v.end()); };
    const double oursMs = Median(warm(ours)), refMs = Median(warm(refs));
    state.counters["ours_ms"] = oursMs;
    state.counters["ref_ms"] = refMs;
    state.counters["ratio"] = Ratio(oursMs, refMs);
    state.counters["first_ms"] = ours.front();
    state.counters["first_ref_ms"] = firstRef;
    state.counters["first_ratio"] = Ratio(ours.front(), firstRef);
    std::printf("plain tree: %zu widgets read from the main window (%zu Qt widgets in it, %zu shown)\n",
                tree.widgets.size(), widgets, shown);
    std::printf("start-up to first trace, first start: %.1f ms (start %.1f, trace %.1f); plain tree in a fresh "
                "process %.1f ms (%.2fx, aim 2x)\n",
                ours.front(), starts.front(), traces.front(), firstRef, Ratio(ours.front(), firstRef));
    std::printf("start-up to first trace, median of %zu later starts: %.1f ms (start %.1f, trace %.1f); plain tree "
                "%.1f ms (%.2fx, aim 1.5x)\n",
                ours.size() - 1, oursMs, Median(warm(starts)), Median(warm(traces)), refMs, Ratio(oursMs, refMs));
    // The trace waits for the control's first timer tick: a Single sweep
    // polls once a period, and its first poll is one period after the start.
    // The window's first paint runs during that wait, so the figures less it
    // are the least the start-up would take without it.
    const double period = zc::kSimulatedPollingIntervalMs;
    std::printf(
        "  of which the wait for the first poll, one polling period: %.0f ms; less that wait (at least): first start "
        "%.2fx, later starts %.2fx\n",
        period, Ratio(ours.front() - period, firstRef), Ratio(oursMs - period, refMs));
}
BENCHMARK(BM_StartupToFirstTrace)->Iterations(kStartupRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

// The plain loop: the same control on a manual clock, each record fetched,
// stored and drawn as polylines into an image of the chart's size.
double PlainLoopCpu(int records) {
    auto clock = std::make_shared<zp::ManualClock>();
    zp::BasicSite site(true);
    zp::ControlOptions options;
    options.clock = clock;
    auto control = zp::CreateControl(zs::kScopeProgId, &site, options);
    if (!control) return -1;
    zc::Instrument inst;
    inst.SetScopeControl(zp::QueryInterface<zp::Dispatch>(control));
    zc::SelectBackEnd(inst, 0);
    if (!zc::LoadDriver(inst) || !zc::ReinitialiseHardware(inst)) return -1;
    inst.gSettings = zc::FactorySettings();
    zc::DsoApplySettings(inst);
    int done = 0;
    zp::EventSinkMap sinks;
    std::vector<std::vector<float>> stored(2);
    QImage image(384, 232, QImage::Format_RGB32);
    sinks.On(zembra::scopectl::eventid::Done, [&](std::span<zp::Variant>) {
        ++done;
        image.fill(Qt::black);
        QPainter p(&image);
        p.setPen(Qt::cyan);
        for (std::int16_t ch = 0; ch < 2; ++ch) {
            WaveVector w{};
            const auto n = zc::GetChannelWave(inst.ScopeControl(), w, ch);
            if (n <= 0 || !w.pData) continue;
            stored[static_cast<std::size_t>(ch)].assign(w.pData, w.pData + n);
            QPolygonF line;
            line.reserve(n);
            for (int i = 0; i < n; ++i)
                line << QPointF(static_cast<double>(i) * image.width() / n,
                                image.height() / 2.0 *
                                    (1 - stored[static_cast<std::size_t>(ch)][static_cast<std::size_t>(i)] / 40.0));
            p.drawPolyline(line);
        }
    });
    zp::ScopedConnection connection(*inst.ScopeControl().Object()->Events(), sinks.AsHandler());
    const double cpu0 = CpuSeconds();
    while (done < records) {
        zc::DsoStart(inst);
        clock->Advance(std::chrono::milliseconds(20));
        zp::PumpMessages();
    }
    const double cpu = CpuSeconds() - cpu0;
    zc::DsoStop(inst);
    connection.Disconnect();
    inst.SetScopeControl(nullptr);
    return cpu;
}

// The shell's trace display with the live records it plots counted.
class CountingDisplay : public zembra::core::DisplayHooks {
public:
    explicit CountingDisplay(zembra::core::DisplayHooks& inner) : m_inner(inner) {}
    void PlotWaveform(std::int16_t n, bool redraw, bool erase) override {
        if (!redraw && !erase) ++loads;
        m_inner.PlotWaveform(n, redraw, erase);
    }
    void PlotXYChannels(std::int16_t x, std::int16_t y, bool erase) override { m_inner.PlotXYChannels(x, y, erase); }
    void SetTraceTimeOffsets(bool zoom, bool defer) override { m_inner.SetTraceTimeOffsets(zoom, defer); }
    void SetTimeWindowSpan(bool zoom, bool noRedraw) override { m_inner.SetTimeWindowSpan(zoom, noRedraw); }
    void ShowError(const std::string& text) override { m_inner.ShowError(text); }
    int loads = 0;

private:
    zembra::core::DisplayHooks& m_inner;
};

void BM_CpuOfContinuousRunning(benchmark::State& state) {
    App();
    double ours = 0, ref = 0;
    for (auto _ : state) {
        zs::ShellOptions options;
        options.splash = false;
        zs::Shell shell(options);
        if (shell.Start() != 0) {
            state.SkipWithError("the shell did not start");
            return;
        }
        shell.Panel().AutoSaveMenu->SetChecked(false);
        shell.Panel().RunStopCmd.Press();
        for (int i = 0; i < 20; ++i) shell.LoopPass(); // under way
        CountingDisplay counting(shell.Display());
        shell.inst.SetDisplay(&counting);
        // A record is one Done of the control; the display loads each shown
        // channel at its Change and again at its Done.
        int records = 0;
        zp::EventSinkMap doneSinks;
        doneSinks.On(zembra::scopectl::eventid::Done, [&](std::span<zp::Variant>) { ++records; });
        zp::ScopedConnection doneCount(*shell.inst.ScopeControl().Object()->Events(), doneSinks.AsHandler());
        const double cpu0 = CpuSeconds();
        const auto wall0 = Clock::now();
        while (Clock::now() - wall0 < std::chrono::seconds(1)) shell.LoopPass();
        const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
        const double cpu = (CpuSeconds() - cpu0) / wall;
        doneCount.Disconnect();
        if (records == 0 || counting.loads == 0) {
            state.SkipWithError("no record was stored and drawn while running");
            return;
        }
        shell.inst.SetDisplay(&shell.Display());
        shell.Panel().RunStopCmd.Press();
        shell.Panel().Unload();
        const double plain = PlainLoopCpu(records) / wall;
        ours += cpu;
        ref += plain;
        state.SetIterationTime(cpu);
        std::printf("continuous running: %.1f ms CPU a second for %d records; plain loop: %.1f ms (%.2fx)\n", cpu * 1e3,
                    records, plain * 1e3, plain > 0 ? cpu / plain : 0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms_per_s"] = ours / n * 1e3;
    state.counters["ref_ms_per_s"] = ref / n * 1e3;
    state.counters["ratio"] = ref > 0 ? ours / ref : 0;
}
BENCHMARK(BM_CpuOfContinuousRunning)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kPlainTreeOption) == 0) return PlainTreeChild(argc, argv, argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
