// The measurements with the real library bound through the loader: names and
// readout texts, the square wave's readouts and cursors, the statistics, when
// a store measures and what it refreshes, and damaged waves and codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "measure_fixture.h"
#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/platform/dynlib.h"

namespace measuretest {
namespace {

using zm::ReadoutField;

TEST(MeasureNames, FormatMeasurementTable) {
    struct Case {
        float value;
        int quantity;
        const char* text;
    };
    const Case cases[] = {
        {1500.0f, 8, "1.5 KHz"}, {500.0f, 8, "500.0 Hz"}, {2.5e6f, 8, "2.5 MHz"}, {0.25f, 9, "25.00%"},
        {0.0f, 0, "0 V"},        {2e-3f, 7, "2.0 ms"},    {0.5f, 5, "500.0 mV"}, {8e-6f, 12, "8.0 us"},
        {-1.0f, 4, "-1.0 V"},    {1e-3f, 14, " "},        {1.0f, 20, " "},       {1.0f, -1, " "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zm::FormatMeasurement(c.value, c.quantity), c.text) << c.value << " / " << c.quantity;
}

TEST(MeasureNames, SourceNamesAndCaptions) {
    EXPECT_EQ(zm::MeasureSourceName(0), "Chn1");
    EXPECT_EQ(zm::MeasureSourceName(3), "Chn4");
    EXPECT_EQ(zm::MeasureSourceName(4), "Mem0");
    EXPECT_EQ(zm::MeasureSourceName(13), "Mem9");
    EXPECT_EQ(zm::MeasureSourceName(14), "Tmp0");
    EXPECT_EQ(zm::MeasureSourceName(20), "Tmp6");
    EXPECT_EQ(zm::MeasureSourceName(-1), "Bad Channel Number");
    EXPECT_EQ(zm::ReadoutCaption(8, 0), "Freq-C1");
    EXPECT_EQ(zm::ReadoutCaption(0, 7), "Vtop-M3");
    EXPECT_EQ(zm::ReadoutCaption(2, 16), "Vpp-T2");
    EXPECT_EQ(zm::ReadoutCaption(14, -1), "-Br");
    // Codes the table does not hold are never looked up in it.
    for (int q : {16, 99, -1, -32768, 32767}) EXPECT_EQ(zm::ReadoutCaption(q, 0), "?-C1") << q;
    EXPECT_EQ(zm::QuantityNames().size(), 16u);
    EXPECT_EQ(zm::QuantityName(13), "T-fall");
    EXPECT_EQ(zm::QuantityName(15), "");
}

// Every code's name and the unit its readout writes (a value of 1): the
// named quantities 0..13, the edge time 14 and 15 without a name or a unit,
// "?" for the names outside the table.
TEST(MeasureNames, EveryCodesNameAndUnit) {
    struct Case {
        int quantity;
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {0, "Vtop", "1.0 V"},    {1, "Vbase", "1.0 V"},   {2, "Vpp", "1.0 V"},     {3, "Vmax", "1.0 V"},
        {4, "Vmin", "1.0 V"},    {5, "Vrms", "1.0 V"},    {6, "Vavg", "1.0 V"},    {7, "T", "1.0 s"},
        {8, "Freq", "1.0 Hz"},   {9, "DutyC", "100.00%"}, {10, "+Width", "1.0 s"}, {11, "-Width", "1.0 s"},
        {12, "T-rise", "1.0 s"}, {13, "T-fall", "1.0 s"}, {14, "", " "},           {15, "", " "},
        {16, "?", " "},          {-1, "?", " "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zm::QuantityName(c.quantity), c.name) << c.quantity;
        EXPECT_EQ(zm::FormatMeasurement(1.0f, c.quantity), c.text) << c.quantity;
    }
    for (int q = 0; q < 16; ++q) EXPECT_EQ(zm::QuantityNames()[static_cast<std::size_t>(q)], zm::QuantityName(q)) << q;
}

TEST(MeasureNames, LeadingNumber) {
    for (const char* yes : {"1", " -9.95", "+.5", "500m", "&H1F", "&o7", "7 V"})
        EXPECT_TRUE(zm::HasLeadingNumber(yes)) << yes;
    for (const char* no : {"", "abc", "V", "-", ".", " . 5", "#7", "&H", "&Hz", "m500"})
        EXPECT_FALSE(zm::HasLeadingNumber(no)) << no;
}

TEST_F(MeasureTest, SetReadoutOutsideTheFourChangesNothing) {
    const zc::MeasurementSetup before = setup;
    for (int index : {4, -1, 8}) {
        EXPECT_FALSE(measurements->SetReadout(index, 1, 2, 3));
    }
    EXPECT_TRUE(view.writes.empty());
    EXPECT_TRUE(links.calls.empty());
    EXPECT_EQ(std::memcmp(&before, &setup, sizeof setup), 0);
}

TEST_F(MeasureTest, SquareWaveReadouts) {
    struct Case {
        std::int16_t quantity;
        const char* text;
    };
    const Case cases[] = {{8, "500.0 Hz"}, {7, "2.0 ms"},   {9, "50.00%"}, {0, "1.0 V"},
                          {1, "0 V"},      {6, "500.0 mV"}, {12, "8.0 us"}};
    Store(1, SquareWave());
    for (const Case& c : cases) {
        ASSERT_TRUE(measurements->SetReadout(0, 0, c.quantity, 1));
        EXPECT_EQ(Text(ReadoutField::MeasDispLabel, 0), zm::ReadoutCaption(c.quantity, 0));
        EXPECT_EQ(Text(ReadoutField::MeasDispText, 0), c.text) << c.quantity;
    }
    EXPECT_TRUE(display.errors.empty());
}

TEST_F(MeasureTest, AutoMeasurePlacesTheCursorsOnDelayAndLevels) {
    view.autoMeasure = true;
    display.voltsLow = -2.0f;
    display.voltsHigh = 2.0f;
    Store(1, SquareWave());
    EXPECT_NEAR(display.positions[1], 0.0995f, 1e-5f);
    EXPECT_NEAR(display.positions[2], 0.2995f, 1e-5f);
    EXPECT_EQ(display.timeDelta, "2.0 ms");
    EXPECT_NEAR(display.positions[3], 0.75f, 1e-5f);
    EXPECT_NEAR(display.positions[4], 0.5f, 1e-5f);
    EXPECT_EQ(display.voltsDelta, "-1.0 V");
    EXPECT_EQ(display.drawn, (std::vector<int>{1, 2, 3, 4}));
    // The cursors' topic after the four cursors, then the four topics.
    EXPECT_EQ(links.calls, (std::vector<std::string>{"Cursors", "Statistics", "Measures", "Cursors", "Readout"}));

    // While a refresh writes the panel the cursors move but are not drawn.
    display.drawn.clear();
    {
        instrument.PanelRefreshing = true;
        Store(1, SquareWave());
        instrument.PanelRefreshing = false;
    }
    EXPECT_TRUE(display.drawn.empty());
    EXPECT_EQ(display.readoutUpdates, 8);
}

TEST_F(MeasureTest, MeasureWaveformChangesNoRecordStatisticOrTopic) {
    Store(1, SquareWave());
    const zc::MeasurementSetup before = setup;
    view.writes.clear();
    links.calls.clear();
    const zembra::platform::Variant v = measurements->MeasureWaveform(zembra::platform::Variant(std::int16_t{8}), 0);
    EXPECT_FLOAT_EQ(v.ToR4(), 500.0f);
    EXPECT_EQ(std::memcmp(&before.MeasureItems, &setup.MeasureItems, sizeof setup.MeasureItems), 0);
    EXPECT_TRUE(view.writes.empty());
    EXPECT_TRUE(links.calls.empty());
    // A quantity that is no number is reported and gives 0.
    EXPECT_FLOAT_EQ(measurements->MeasureWaveform(zembra::platform::Variant("Freq"), 0).ToR4(), 0.0f);
    EXPECT_EQ(display.errors.size(), 1u);
    // A slot beyond the store likewise.
    EXPECT_FLOAT_EQ(measurements->MeasureWaveform(zembra::platform::Variant(std::int16_t{8}), 999).ToR4(), 0.0f);
    EXPECT_EQ(display.errors.size(), 2u);
}

TEST_F(MeasureTest, StatisticsRunAndRestart) {
    view.statShown = true;
    measurements->SetReadout(0, 0, zm::kQuantityVmax, 1);
    measurements->ResetStatistics(0, 3);
    for (float v : {1.0f, 3.0f, 2.0f}) Store(1, Flat(v));
    EXPECT_EQ(Item(0).Count, 3);
    EXPECT_FLOAT_EQ(Item(0).Max, 3.0f);
    EXPECT_FLOAT_EQ(Item(0).Min, 1.0f);
    EXPECT_FLOAT_EQ(Item(0).Mean, 2.0f);
    EXPECT_EQ(Text(ReadoutField::MeasDispMax, 0), "3.0 V");
    EXPECT_EQ(Text(ReadoutField::MeasDispMin, 0), "1.0 V");
    EXPECT_EQ(Text(ReadoutField::MeasDispAvg, 0), "2.0 V");
    EXPECT_EQ(Text(ReadoutField::MeasDispCrt, 0), "2.0 V");

    // A changed quantity keeps its count.
    const std::int16_t count = Item(0).Count;
    measurements->SetReadout(0, 0, zm::kQuantityVmin, 1);
    EXPECT_EQ(Item(0).Count, count + 1);

    Item(0).Count = 0;
    Store(1, Flat(5.0f));
    EXPECT_EQ(Item(0).Count, 1);
    for (float f : {Item(0).Value, Item(0).Max, Item(0).Min, Item(0).Mean}) EXPECT_FLOAT_EQ(f, 5.0f);

    // Two readouts of the same slot and quantity keep their own statistics.
    measurements->SetReadout(1, 0, zm::kQuantityVmin, 1);
    Item(1).Count = 0;
    Store(1, Flat(7.0f));
    EXPECT_EQ(Item(0).Count, 3);
    EXPECT_EQ(Item(1).Count, 1);
    EXPECT_FLOAT_EQ(Item(1).Mean, 7.0f);
    EXPECT_FLOAT_EQ(Item(0).Max, 7.0f);
}

TEST_F(MeasureTest, HiddenPanesAndAutoOffMeasureNothingButRefreshTheTopics) {
    view.measShown = false;
    view.statShown = false;
    const zc::MeasurementSetup before = setup;
    EXPECT_EQ(Store(1, SquareWave()), 0);
    EXPECT_EQ(std::memcmp(&before.MeasureItems, &setup.MeasureItems, sizeof setup.MeasureItems), 0);
    EXPECT_EQ(links.calls, (std::vector<std::string>{"Statistics", "Measures", "Cursors", "Readout"}));
    EXPECT_TRUE(view.writes.empty());
}

TEST_F(MeasureTest, AStoreMeasuresOnlyTheRecordsOfItsSlot) {
    measurements->SetReadout(2, 2, zm::kQuantityVmax, 1);
    Store(3, Flat(4.0f));
    const MeasureItem slot2 = Item(2);
    const MeasureItem slot0 = Item(0);
    view.writes.clear();
    EXPECT_EQ(Store(1, Flat(1.0f)), -1);
    EXPECT_EQ(std::memcmp(&slot2, &Item(2), sizeof slot2), 0);
    EXPECT_NE(Item(0).Count, slot0.Count);
    for (const auto& w : view.writes) EXPECT_NE(w.second, 2) << "readout 2 was rewritten";
    EXPECT_EQ(Text(ReadoutField::MeasDispText, 2), "4.0 V");
    // Storing slot 2 changes readout 2 alone.
    const MeasureItem now0 = Item(0);
    Store(3, Flat(6.0f));
    EXPECT_EQ(Text(ReadoutField::MeasDispText, 2), "6.0 V");
    EXPECT_EQ(std::memcmp(&now0, &Item(0), sizeof now0), 0);
}

TEST_F(MeasureTest, UnmeasurableWaveCountsAZero) {
    view.statShown = true;
    measurements->SetReadout(0, 0, zm::kQuantityVmax, 1);
    Item(0).Count = 0;
    Store(1, Flat(2.0f));
    // Flat at 2 V, then a record of no interval: its 0 joins the statistics.
    Store(1, Flat(2.0f), 0.0f);
    EXPECT_EQ(Item(0).Count, 2);
    EXPECT_FLOAT_EQ(Item(0).Value, 0.0f);
    EXPECT_FLOAT_EQ(Item(0).Min, 0.0f);
    EXPECT_FLOAT_EQ(Item(0).Mean, 1.0f);
}

// Waves a failed allocation or a scalar memory may leave: the library must
// never read them (the sanitizer tree runs this too).
TEST_F(MeasureTest, DamagedWavesMeasureAsZeroWithoutBeingRead) {
    view.statShown = true;
    measurements->SetReadout(0, 5, zm::kQuantityVmax, 1);
    Item(0).Count = 0;
    WaveVector& wave = instrument.Waveforms.MutableSlot(5).Wave;
    // Points and no buffer.
    wave = WaveVector{0.0f, 1e-6f, 1000, 1000, 12, nullptr, 1};
    EXPECT_EQ(measurements->UpdateMeasurements(5), 0);
    EXPECT_EQ(Item(0).Count, 1);
    EXPECT_FLOAT_EQ(Item(0).Value, 0.0f);
    // More points than the buffer holds.
    std::vector<float> small(16, 3.0f);
    wave = WaveVector{0.0f, 1e-6f, 100000, 16, 12, small.data(), 1};
    EXPECT_EQ(measurements->UpdateMeasurements(5), 0);
    EXPECT_EQ(Item(0).Count, 2);
    EXPECT_FLOAT_EQ(Item(0).Value, 0.0f);
    // A negative count.
    wave = WaveVector{0.0f, 1e-6f, -5, 16, 12, small.data(), 1};
    EXPECT_EQ(measurements->UpdateMeasurements(5), 0);
    // The same buffer with a count it holds is measured.
    wave.nPoints = 16;
    EXPECT_EQ(measurements->UpdateMeasurements(5), -1);
    EXPECT_FLOAT_EQ(Item(0).Value, 3.0f);
    EXPECT_TRUE(display.errors.empty());
}

TEST_F(MeasureTest, OutsideCodesAreStoredAndMeasuredSafely) {
    view.statShown = true;
    Store(1, SquareWave());
    struct Case {
        int slot, quantity;
        const char* caption;
    };
    const Case cases[] = {{0, 15, "-C1"}, {0, 99, "?-C1"}, {0, -3, "?-C1"}, {-1, 0, "Vtop-Br"},
                          {20, 0, "Vtop-T6"}, {40000, 0, "Vtop-T3"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(measurements->SetReadout(1, c.slot, c.quantity, 1));
        EXPECT_EQ(Text(ReadoutField::MeasDispLabel, 1), c.caption);
        EXPECT_EQ(Text(ReadoutField::MeasStatLabel, 1), c.caption);
    }
    // The last one was held at the 16-bit limit; a slot outside the store is
    // reported, a negative one too.
    EXPECT_EQ(Item(1).Source, 32767);
    EXPECT_EQ(display.errors.size(), 2u);
    // Quantity 99 on a measured slot leaves the value (the library ignores it).
    measurements->SetReadout(1, 0, 99, 1);
    Item(1).Value = 42.0f;
    Store(1, SquareWave());
    EXPECT_FLOAT_EQ(Item(1).Value, 42.0f);
    EXPECT_EQ(Text(ReadoutField::MeasDispText, 1), " ");
}

TEST_F(MeasureTest, UnboundLibraryIsReportedOnceAndTheReadoutsStay) {
    std::string loaderText;
    auto missing = zembra::platform::DynamicLibrary::Load("libwavecalc32-missing.so", &loaderText);
    ASSERT_FALSE(missing);
    zm::Measurements broken(instrument, setup, view, display, [](std::string& error) -> zm::DoMeasurementFn {
        auto lib = zembra::platform::DynamicLibrary::Load("libwavecalc32-missing.so", &error);
        return lib ? lib->Function<zm::DoMeasurementFn>("DoMeasurement", &error) : nullptr;
    });
    port.measurements = &broken;
    view.SetCaption(ReadoutField::MeasDispText, 0, "kept");
    links.calls.clear();
    for (int i = 0; i < 100; ++i) Store(static_cast<std::int16_t>(1 + i % 4), SquareWave());
    ASSERT_EQ(display.errors.size(), 1u);
    EXPECT_NE(display.errors[0].find("libwavecalc32.so"), std::string::npos);
    EXPECT_NE(display.errors[0].find(loaderText), std::string::npos) << display.errors[0];
    EXPECT_EQ(Text(ReadoutField::MeasDispText, 0), "kept");
    EXPECT_EQ(links.Count("Statistics"), 100);
    EXPECT_TRUE(broken.LibraryFailureReported());
    port.measurements = measurements.get();
}

TEST_F(MeasureTest, DefaultsComeFromTheFactorySetup) {
    setup.Parameters.UpperThreshold = 3;
    setup.V1V2Channel = {2, 3};
    measurements->SetDefaultMeasureParameters();
    const zc::MeasurementSetup factory = zc::FactoryMeasurements();
    EXPECT_EQ(std::memcmp(&factory.Parameters, &setup.Parameters, sizeof setup.Parameters), 0);
    EXPECT_EQ(setup.V1V2Channel, factory.V1V2Channel);
    EXPECT_EQ(setup.V1V2Quantity, factory.V1V2Quantity);
    measurements->SetReadout(2, 7, 3, 4);
    measurements->SetDefaultReadouts();
    const char* captions[] = {"Freq-C1", "Vrms-C1", "Vtop-C1", "Vbase-C1"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Text(ReadoutField::MeasDispLabel, i), captions[i]);
        EXPECT_EQ(Item(i).EdgeNum, 1);
    }
}

TEST_F(MeasureTest, ProgramBinderFindsTheLibrary) {
    std::string error;
    EXPECT_NE(zm::BindDoMeasurement(error), nullptr) << error;
}

// The main window's readout box: the statistics pane sits on the window, the
// measurement and cursor panes inside the box, which sits inside its panel.
// Each pane ends up over the box, in its own container's coordinates.
TEST_F(MeasureTest, InitMeasureDisplayCoversTheReadoutBoxFromEachPanesContainer) {
    zembra::forms::Panel3D window{"ScopePanel"};
    zembra::forms::Panel3D panel{"AlphaDisplayPanel"};
    zembra::forms::PictureBox readout{"Readout"};
    zembra::forms::PictureBox meas{"MeasPicture"};
    zembra::forms::PictureBox stat{"StatPicture"};
    zembra::forms::PictureBox cursorPane{"ScopeDspDisp"};
    panel.SetParent(&window);
    readout.SetParent(&panel);
    meas.SetParent(&readout);
    cursorPane.SetParent(&readout);
    stat.SetParent(&window);
    panel.Move(60, 4560, 5790, 1500);
    meas.Move(0, 0, 5670, 1410);
    stat.Move(60, 4260, 5760, 1500);
    zm::InitMeasureDisplay(*measurements, {&panel, &readout, &meas, &stat, &cursorPane});
    const auto& screen = zembra::forms::Application::Instance().Screen();
    const int insetX = 4 * screen.twipsPerPixelX, insetY = 4 * screen.twipsPerPixelY;
    EXPECT_EQ(readout.Left(), insetX);
    EXPECT_EQ(readout.Top(), insetY);
    EXPECT_EQ(readout.Width(), 5790 - 2 * insetX);
    // The statistics pane over the box, seen from the window.
    EXPECT_EQ(stat.Left(), 60 + insetX);
    EXPECT_EQ(stat.Top(), 4560 + insetY);
    EXPECT_EQ(stat.Width(), readout.Width());
    // The measurement pane fills the box from its left edge, not past its right.
    EXPECT_EQ(meas.Left(), 0);
    EXPECT_EQ(meas.Top(), 0);
    EXPECT_EQ(meas.Width(), readout.Width());
    EXPECT_EQ(cursorPane.Left(), meas.Left());
    EXPECT_EQ(cursorPane.Top(), meas.Top());
    // Panes sharing the box's container take its place as it is.
    zembra::forms::PictureBox beside{"StatPicture"};
    beside.SetParent(&panel);
    zm::InitMeasureDisplay(*measurements, {&panel, &readout, &meas, &beside, &cursorPane});
    EXPECT_EQ(beside.Left(), readout.Left());
    EXPECT_EQ(beside.Top(), readout.Top());
    for (zembra::forms::Control* c : std::initializer_list<zembra::forms::Control*>{&beside, &stat, &cursorPane, &meas})
        c->SetParent(nullptr);
    readout.SetParent(nullptr);
    panel.SetParent(nullptr);
}

} // namespace
} // namespace measuretest
