// A live channel combined with a memory imported from the file the scope
// control saved: the real control on the simulated back end (polled on a
// manual clock) acquires one record and writes it, the import reads its
// first channel into memory 0, and the calculator's keypad subtracts the
// memory from channel 1. The file keeps the sample period as a four-digit
// mantissa, so the memory's interval is not quite the channel's; the two are
// one interval all the same, and the difference of a record with its own
// copy is zero over the whole common time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "calculator_rig.h"
#include "import_fixture.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/hardware_config.h"
#include "zembra/core/run_state.h"
#include "zembra/core/settings.h"
#include "zembra/testsupport/real_scope.h"

namespace importtest {
namespace {

namespace zlt = zembra::lang::testing;

class ChannelAgainstMemory : public ImportFixture {
protected:
    void SetUp() override {
        ImportFixture::SetUp();
        zc::Instrument& calc = m_calc.inst;
        // The import fills the calculator's instrument.
        reader = std::make_unique<zl::DataFileReader>(
            calc.Waveforms, [this](std::int16_t memory, const std::string& text) { labels[memory] = text; });
        command = std::make_unique<zl::ImportCommand>(*reader);
        command->SetDialogRunner([this](zl::ImportDialogPresenter& p) {
            ++dialogsShown;
            if (onDialog) onDialog(p);
        });
        std::string error;
        ASSERT_TRUE(m_scope.Create(&error)) << error;
        calc.SetScopeControl(m_scope.Control());
        zp::EventSinkMap sinks;
        sinks.On(zc::scopeevent::Done, [this](std::span<zp::Variant>) {
            ++m_done;
            zc::ProcessAcquiredData(m_calc.inst);
        });
        m_scope.Listen(sinks);
        calc.gSettings = zc::FactorySettings();
        zc::SetDemoConfig(calc.gHwConfig);
        zc::SelectBackEnd(calc, zc::kDriverTypeSimulated);
        ASSERT_TRUE(zc::LoadDriver(calc));
        ASSERT_TRUE(zc::ReinitialiseHardware(calc));
    }
    void TearDown() override {
        m_calc.inst.SetScopeControl(nullptr);
        m_scope.Disconnect();
        ImportFixture::TearDown();
    }

    // One single acquisition (Stop after one record), then Save.
    void AcquireAndSave(const std::string& path) {
        zc::Instrument& calc = m_calc.inst;
        ASSERT_EQ(zc::DsoApplySettings(calc), 0);
        calc.Run.gRunMode = zc::kModeSingle;
        calc.Run.gRunState = zc::kRunWaitingTrigger;
        ASSERT_TRUE(zc::DsoStart(calc));
        for (int i = 0; i < 50 && m_done == 0; ++i) m_scope.Tick(20);
        ASSERT_GT(m_done, 0) << "no record came";
        zc::SetSaveFile(calc, path);
        zc::SetSaveFormat(calc, 0);
        zc::SetSaveMode(calc, 1);
        calc.ScopeControl().Put(zc::scopeid::Action, zc::act_Save);
    }
    // File > Import: the first data set's first channel into memory 0.
    void ImportIntoMemoryZero(const std::string& path) {
        m_files->Answer(zf::FileChoice{path, 1});
        zl::RunImportCommand(*command);
        ASSERT_EQ(dialogsShown, 1) << ::testing::PrintToString(Prompts());
    }

    struct Timing {
        float start = 0, interval = 0;
        std::int32_t length = 0;
    };
    Timing TimingOf(std::int16_t slot) {
        Timing t;
        std::int16_t stride = 0, bits = 0;
        m_calc.inst.Waveforms.GetWaveformScaling(slot, t.start, t.interval, stride, bits);
        t.length = m_calc.inst.Waveforms.GetWaveformLength(slot);
        return t;
    }

    zlt::CalculatorRig m_calc;
    ts::RealScope m_scope;
    int m_done = 0;
};

TEST_F(ChannelAgainstMemory, SavedImportedAndSubtractedFromTheLiveChannelGivesZero) {
    const std::string path = (m_home.root() / "Zembra.dat").string();
    AcquireAndSave(path);
    onDialog = [](zl::ImportDialogPresenter& p) {
        p.SelectRow(0);
        p.SetChecked(0, true);
        p.SetChecked(1, false);
        p.SetDestination(0, 0);
        ASSERT_TRUE(p.Ok());
        p.Close(0, 0);
    };
    ImportIntoMemoryZero(path);

    const std::int16_t channel = zc::ChannelSlot(1), memory = zc::MemorySlot(0);
    const Timing live = TimingOf(channel), stored = TimingOf(memory);
    ASSERT_GT(live.length, 100);
    ASSERT_GT(stored.length, 100);
    EXPECT_EQ(stored.start, live.start);
    // The file's four-digit rate is close to the channel's interval, not equal.
    ASSERT_NE(stored.interval, live.interval);
    ASSERT_NEAR(stored.interval, live.interval, live.interval * 1e-3);
    const std::vector<float> volts = zlt::Samples(m_calc.inst.Waveforms, channel);
    const float peak = std::abs(*std::max_element(volts.begin(), volts.end(), [](float a, float b) {
        return std::abs(a) < std::abs(b);
    }));
    ASSERT_GT(peak, 0.0f) << "the record is all zeros";
    // The file holds the record as converter codes: one count in volts.
    ASSERT_NE(reader->Tables().Channel(0, 0), nullptr);
    const float count = zl::VoltsPerCount(*reader->Tables().Channel(0, 0));
    ASSERT_TRUE(std::isfinite(count) && count > 0 && count < peak / 100);

    // Both orders: the result is at the first operand's interval.
    struct Line {
        const char* keys;
        Timing first;
    };
    for (const Line& line : {Line{"Chn 1 - Mem 0 =", live}, Line{"Mem 0 - Chn 1 =", stored}}) {
        SCOPED_TRACE(line.keys);
        m_calc.ports.errors.clear();
        m_calc.ports.plotted.clear();
        Timing result;
        std::vector<float> difference;
        m_calc.ports.onPlot = [&](std::int16_t slot) {
            result = TimingOf(slot);
            difference = zlt::Samples(m_calc.inst.Waveforms, slot);
        };
        m_calc.Keys(line.keys);
        ASSERT_TRUE(m_calc.ports.errors.empty()) << m_calc.ports.errors.front();
        ASSERT_EQ(m_calc.ports.plotted.size(), 1U);
        EXPECT_EQ(result.interval, line.first.interval);
        EXPECT_EQ(result.start, live.start);
        // The whole common time, up to the sample at its end.
        const double common = std::min(static_cast<double>(live.interval) * (live.length - 1),
                                       static_cast<double>(stored.interval) * (stored.length - 1));
        EXPECT_NEAR(result.length, common / line.first.interval, 2.0);
        ASSERT_EQ(static_cast<std::int32_t>(difference.size()), result.length);
        // A record less its own copy: zero but for the rounding to codes.
        for (std::size_t i = 0; i < difference.size(); ++i)
            ASSERT_LE(std::abs(difference[i]), count) << "sample " << i << " of " << difference.size();
        EXPECT_EQ(zlt::TemporariesInUse(m_calc.inst.Waveforms), 0);
    }
}

} // namespace
} // namespace importtest
