// Write, then import: the real scope-hardware control on the simulated back
// end (polled on a manual clock) acquires one record and saves it in text and
// binary, with one and two channels, and appended to one file; each file
// parses into the sets written, and the memories the import fills hold the
// control's codes times the volts per count. The control's golden files
// import too.
#include <gtest/gtest.h>

#include <cmath>

#include "import_fixture.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/hardware_config.h"
#include "zembra/core/run_state.h"
#include "zembra/core/settings.h"
#include "zembra/testsupport/real_scope.h"

namespace importtest {
namespace {

// Fixture that drives the scope control on the simulated back end, so a test can acquire a record,
// save it through the control and import the file back.
class RoundTrip : public ImportFixture {
protected:
    // Order matters: the control is created and handed to inst before its events are heard and the
    // driver is loaded. Each Done event bumps m_done, which Acquire polls, and runs
    // ProcessAcquiredData on inst.
    void SetUp() override {
        ImportFixture::SetUp();
        std::string error;
        ASSERT_TRUE(m_scope.Create(&error)) << error;
        m_control = m_scope.Control();
        inst.SetScopeControl(m_control);
        zp::EventSinkMap sinks;
        sinks.On(zc::scopeevent::Done, [this](std::span<zp::Variant>) {
            ++m_done;
            zc::ProcessAcquiredData(inst);
        });
        m_scope.Listen(sinks);
        inst.gSettings = zc::FactorySettings();
        zc::SetDemoConfig(inst.gHwConfig);
        zc::SelectBackEnd(inst, zc::kDriverTypeSimulated);
        ASSERT_TRUE(zc::LoadDriver(inst));
        ASSERT_TRUE(zc::ReinitialiseHardware(inst));
    }
    void TearDown() override {
        // Teardown runs in reverse: inst lets go of the control before the scope disconnects and
        // the shared pointer is dropped.
        inst.SetScopeControl(nullptr);
        m_scope.Disconnect();
        m_control.reset();
        ImportFixture::TearDown();
    }

    // One single acquisition with channel 2 on or off.
    void Acquire(bool twoChannels) {
        // The settings are applied before the run mode and state are set and DsoStart is called.
        inst.gSettings.Channel[2].Enabled = twoChannels ? zc::kTrue : zc::kFalse;
        ASSERT_EQ(zc::DsoApplySettings(inst), 0);
        inst.Run.gRunMode = zc::kModeSingle;
        inst.Run.gRunState = zc::kRunWaitingTrigger;
        const int before = m_done;
        ASSERT_TRUE(zc::DsoStart(inst));
        // Polls at most 50 ticks of 20, stopping at the first new Done; the assertion below fails
        // if none came.
        for (int i = 0; i < 50 && m_done == before; ++i) {
            m_scope.Tick(20);
        }
        ASSERT_GT(m_done, before);
    }
    // File, format, mode and name are all set before the Save action is put to the control. The
    // tests pass format 0 for text and 1 for binary, and the appending test gives mode 2 to its
    // second save.
    void Save(const std::string& path, std::int16_t format, std::int16_t mode) {
        zc::SetSaveFile(inst, path);
        zc::SetSaveFormat(inst, format);
        zc::SetSaveMode(inst, mode);
        zc::SetInstrumentName(inst, "Bench");
        inst.ScopeControl().Put(zc::scopeid::Action, zc::act_Save);
    }
    // Hands GetCodes an I2 array of n elements by reference and copies out what it holds; n comes
    // from the saved header, so the codes cover the saved record.
    std::vector<std::int16_t> Codes(std::int16_t channel, std::size_t n) {
        zp::Variant codes(zp::SafeArray(zp::VarType::I2, 0, static_cast<std::uint32_t>(n)));
        inst.ScopeControl().Call(zc::scopeid::GetCodes, zp::Variant::Ref(codes), channel);
        const auto c = codes.Array().Data<std::int16_t>();
        return std::vector<std::int16_t>(c.begin(), c.end());
    }
    // Imports set d's channels into memories 3 and 4 through the dialog.
    void ImportSet(int d, bool both) {
        // Opens the dialog on row d and fails with the prompts shown if the row was not taken. It
        // checks channel 0, checks channel 1 only when both is set, routes them to memories 3 and
        // 4, and requires Ok to succeed.
        zl::ImportDialogPresenter& p = command->Dialog();
        p.Open();
        p.SelectRow(d);
        ASSERT_EQ(p.SelectedRow(), d) << ::testing::PrintToString(Prompts());
        p.SetChecked(0, true);
        p.SetChecked(1, both);
        p.SetDestination(0, 3);
        p.SetDestination(1, 4);
        ASSERT_TRUE(p.Ok());
        p.Close(0, 0);
    }
    // The memory equals the codes times the channel's volts per count.
    void ExpectVolts(int memory, const std::vector<std::int16_t>& codes, const zl::ImportChannel& channel) {
        // A non-finite scale means the channel's header fields leave the volts undefined, so the
        // comparison would be meaningless. With code 100 and k 0.005, sample i must read 0.5.
        const float k = zl::VoltsPerCount(channel);
        ASSERT_TRUE(std::isfinite(k));
        const std::vector<float> got = Memory(memory);
        ASSERT_EQ(got.size(), codes.size());
        for (std::size_t i = 0; i < codes.size(); ++i)
            ASSERT_FLOAT_EQ(got[i], static_cast<float>(codes[i]) * k) << "sample " << i;
    }
    // The header value of a key as the file writes it.
    static int HeaderValue(const std::string& text, const std::string& key) {
        const auto at = text.find("\r\n" + key + " ");
        EXPECT_NE(at, std::string::npos) << key;
        return std::stoi(text.substr(at + key.size() + 3));
    }

    ts::RealScope m_scope;
    std::shared_ptr<zp::Dispatch> m_control;
    // Count of Done events seen since SetUp.
    int m_done = 0;
};

TEST_F(RoundTrip, TextAndBinaryWithOneAndTwoChannels) {
    struct Variant {
        const char* name;
        std::int16_t format;
        bool twoChannels;
    };
    // Text (0) and binary (1) crossed with one and two channels; each pass acquires anew in the
    // same fixture.
    for (const Variant v : {Variant{"ascii two", 0, true}, Variant{"binary two", 1, true},
                            Variant{"ascii one", 0, false}, Variant{"binary one", 1, false}}) {
        SCOPED_TRACE(v.name);
        Acquire(v.twoChannels);
        const std::string path = (m_home.root() / (std::string(v.name) + ".dat")).string();
        Save(path, v.format, 1);
        const std::string text = ts::ReadFile(path);
        // n is taken from the file as written, and the control's codes are fetched for that many
        // samples.
        const int n = HeaderValue(text, "SampleSetSize");
        ASSERT_GT(n, 0);
        const auto codes0 = Codes(0, static_cast<std::size_t>(n));
        const auto codes1 = v.twoChannels ? Codes(1, static_cast<std::size_t>(n)) : std::vector<std::int16_t>{};

        ASSERT_EQ(Parse(path), 0);
        ASSERT_EQ(reader->Tables().sets.size(), 1U);
        const zl::ImportDataSet& s = reader->Tables().sets[0];
        EXPECT_EQ(s.DataMode, v.format);
        EXPECT_EQ(s.SampleSetSize, n);
        EXPECT_EQ(s.Instrument, "Bench");
        EXPECT_EQ(reader->Tables().RecordCount(0), v.twoChannels ? 2 : 1);
        // The interval is RateMantissa times ten to RateExponent; for example, mantissa 5 and
        // exponent -6 give 5e-6.
        const float interval =
            static_cast<float>(HeaderValue(text, "RateMantissa") * std::pow(10.0, HeaderValue(text, "RateExponent")));
        EXPECT_FLOAT_EQ(reader->DataSetSampleInterval(0), interval);

        // Cleared so the one-channel pass can show that memory 4 got no label.
        labels.clear();
        ImportSet(0, v.twoChannels);
        const std::string title = reader->DataSetTitle(0);
        ExpectVolts(3, codes0, *reader->Tables().Channel(0, 0));
        EXPECT_EQ(labels[3], "Chn 1 " + title);
        // Preset to values the expected results differ from, so a call that writes nothing fails.
        float startT = 1, deltaT = 0;
        std::int16_t stride = 0, bits = 0;
        inst.Waveforms.GetWaveformScaling(zc::MemorySlot(3), startT, deltaT, stride, bits);
        EXPECT_EQ(startT, 0.0F);
        EXPECT_FLOAT_EQ(deltaT, interval);
        EXPECT_EQ(bits, reader->ChannelDataBits(0, 0));
        if (v.twoChannels) {
            ExpectVolts(4, codes1, *reader->Tables().Channel(0, 1));
            EXPECT_EQ(labels[4], "Chn 2 " + title);
        } else {
            EXPECT_EQ(labels.count(4), 0U);
        }
        // No message box may have been shown during save or import.
        EXPECT_TRUE(m_box->History().empty()) << ::testing::PrintToString(Prompts());
    }
}

TEST_F(RoundTrip, AnAppendedSaveIsASecondSet) {
    Acquire(true);
    const std::string path = (m_home.root() / "appended.dat").string();
    Save(path, 1, 1); // binary first, so the text set follows raw bytes
    // The text set is appended after the binary one, to the same file.
    Save(path, 0, 2);
    const std::string text = ts::ReadFile(path);
    const int n = HeaderValue(text, "SampleSetSize");
    const auto codes1 = Codes(1, static_cast<std::size_t>(n));
    ASSERT_EQ(Parse(path), 0);
    ASSERT_EQ(reader->Tables().sets.size(), 2U);
    EXPECT_EQ(reader->Tables().sets[0].DataMode, 1);
    EXPECT_EQ(reader->Tables().sets[1].DataMode, 0);
    EXPECT_EQ(reader->Tables().sets[1].FirstChannel, 3);
    EXPECT_LT(reader->Tables().sets[0].DataPosition, reader->Tables().sets[1].DataPosition);
    // One acquisition was saved twice, so channel 2 of either set must give the same volts in
    // memory 4.
    for (int d : {0, 1}) {
        SCOPED_TRACE(d);
        ImportSet(d, true);
        ExpectVolts(4, codes1, *reader->Tables().Channel(d, 1));
        EXPECT_EQ(labels[4], "Chn 2 " + reader->DataSetTitle(d));
    }
}

// Uses the bare import fixture: the files come from the test data directory, with no scope
// involved.
TEST_F(ImportFixture, TheControlsGoldenFilesImport) {
    std::vector<std::vector<float>> results;
    for (const char* name : {"two_channels_ascii.dat", "two_channels_binary.dat"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(ZEMBRA_IMPORT_TEST_DATA) + "/" + name;
        ASSERT_EQ(Parse(path), 0);
        ASSERT_EQ(reader->Tables().sets.size(), 1U);
        const auto& s = reader->Tables().sets[0];
        EXPECT_EQ(s.SampleSetSize, 5);
        EXPECT_EQ(s.DateStamp, (zl::CalendarDate{1999, 3, 14}));
        EXPECT_TRUE(reader->DataSetImportable(0));
        std::vector<float> a(5), b(5);
        // ReadSamples returns the number of samples it read, so 5 means each destination element
        // was filled.
        EXPECT_EQ(zl::ReadSamples(reader->Tables(), 0, 0, a, path), 5);
        EXPECT_EQ(zl::ReadSamples(reader->Tables(), 0, 1, b, path), 5);
        results.push_back(a);
        results.push_back(b);
    }
    // Both files hold the same codes: their samples agree.
    ASSERT_EQ(results.size(), 4U);
    // Results run first channel and second channel per file, so 0 and 2 hold the first channels, 1
    // and 3 the second, and the two channels must differ.
    EXPECT_EQ(results[0], results[2]);
    EXPECT_EQ(results[1], results[3]);
    EXPECT_NE(results[0], results[1]);
    EXPECT_TRUE(m_box->History().empty()) << ::testing::PrintToString(Prompts());
}

} // namespace
} // namespace importtest
