// Screenshots on a real X display: the readout box laid out at start-up with
// the measurement and the statistics panes filled from a measured square
// wave, and each measurement dialog open over it
// (build/<preset>/screenshots/measure_*.png).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <memory>

#include "zembra/display/qt/meas_dialogs_qt.h"
#include "zembra/display/meas_options_dialog.h"
#include "zembra/display/meas_parameters_dialog.h"
#include "measure_fixture.h"
#include "zembra/forms/controls.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/testsupport/screen.h"

namespace measuretest {
namespace {

namespace fq = zembra::forms::qt;
namespace zf = zembra::forms;
namespace ts = zembra::testsupport;

// One QtApplication shared by all tests, created on first call and never deleted. Its argc and
// argv are static because it keeps referring to them.
fq::QtApplication& App() {
    static int argc = 1;
    static char name[] = "measure_screens";
    static char* argv[] = {name, nullptr};
    static auto* app = new fq::QtApplication(argc, argv, false);
    return *app;
}

// The readout box of the main window: the panel, the Readout picture with
// the measurement pane below the statistics pane, and the cursor pane.
class ReadoutBox {
public:
    // Positions are in twips. Stat sits at the top and meas 1080 below it, both inside readout;
    // the cursor pane stays hidden. The view is built last, once both panes have their parents.
    ReadoutBox() {
        panel.Move(0, 0, 6300, 2400);
        readout.SetParent(&panel);
        stat.SetParent(&readout);
        meas.SetParent(&readout);
        cursorPane.SetParent(&readout);
        stat.Move(0, 0, 6000, 1000);
        meas.Move(0, 1080, 6000, 1000);
        cursorPane.Move(0, 0, 3000, 300);
        cursorPane.SetVisible(false);
        view = std::make_unique<zembra::measure::FormsReadoutView>(meas, stat);
    }
    // Drops the view first because it refers to meas and stat, then unparents every control. No
    // control is still a child when the members are destroyed in reverse order.
    ~ReadoutBox() {
        view.reset();
        for (zf::Control* c : {static_cast<zf::Control*>(&cursorPane), static_cast<zf::Control*>(&meas),
                               static_cast<zf::Control*>(&stat)})
            c->SetParent(nullptr);
        readout.SetParent(nullptr);
    }
    // Widgets for every control: the window owns them.
    std::unique_ptr<QWidget> MakeWindow() {
        auto window = std::make_unique<QWidget>();
        fq::Bind(static_cast<zf::Container&>(panel), window.get());
        QWidget* readoutWidget = fq::MakePictureWidget(readout, window.get());
        for (zf::PictureBox* pane : {&stat, &meas}) {
            QWidget* paneWidget = fq::MakePictureWidget(*pane, readoutWidget);
            for (zf::Control* c : pane->Children())
                if (auto* label = dynamic_cast<zf::Label*>(c)) fq::Bind(*label, new QLabel(paneWidget));
        }
        return window;
    }
    zf::Panel3D panel{"AlphaDisplayPanel"};
    zf::PictureBox readout{"Readout"};
    zf::PictureBox meas{"MeasPicture"};
    zf::PictureBox stat{"StatPicture"};
    zf::PictureBox cursorPane{"ScopeDspDisp"};
    std::unique_ptr<zembra::measure::FormsReadoutView> view;
};

class Screens : public ::testing::Test {
protected:
    // The event loop is set before the skip check; gtest still runs TearDown after a skip.
    void SetUp() override {
        zf::Application::Instance().SetEventLoop(&App().Loop());
        if (!ts::OnXDisplay()) GTEST_SKIP() << "no X display";
        setup = zc::FactoryMeasurements();
        instrument.SetLinks(&links);
        measurements = std::make_unique<zembra::measure::Measurements>(instrument, setup, *box.view, display);
        zembra::measure::InitMeasureDisplay(*measurements,
                                            {&box.panel, &box.readout, &box.meas, &box.stat, &box.cursorPane});
        // As a setup load does, the statistics start afresh; then four records.
        measurements->ResetStatistics(0, 3);
        const std::vector<float> wave = SquareWave();
        instrument.Waveforms.StoreChannelData(1, wave, 1000, 0.0f, kSquareDeltaT, 1, 12);
        for (int i = 0; i < 4; ++i) measurements->UpdateMeasurements(0);
    }
    void TearDown() override {
        // Measurements goes first because it refers to the instrument, setup, box and display.
        measurements.reset();
        instrument.SetLinks(nullptr);
        zf::Application::Instance().SetEventLoop(nullptr);
    }
    zc::Instrument instrument;
    zc::MeasurementSetup setup;
    ReadoutBox box;
    DisplayRecorder display;
    LinkRecorder links;
    std::unique_ptr<zembra::measure::Measurements> measurements;
};

TEST_F(Screens, ReadoutPanesAndDialogs) {
    // The square wave reads 500 Hz on channel 1, and statistics slot 2 averages 1.0 V.
    EXPECT_EQ(box.view->Caption(zembra::measure::ReadoutField::MeasDispLabel, 0), "Freq-C1");
    EXPECT_EQ(box.view->Caption(zembra::measure::ReadoutField::MeasDispText, 0), "500.0 Hz");
    EXPECT_EQ(box.view->Caption(zembra::measure::ReadoutField::MeasDispAvg, 2), "1.0 V");
    // Inset by twice the 2-pixel frame on each side.
    const auto& screen = zf::Application::Instance().Screen();
    // Four pixels in twips: at 15 twips per pixel, Left and Top are 60.
    EXPECT_EQ(box.readout.Left(), 4 * screen.twipsPerPixelX);
    EXPECT_EQ(box.readout.Top(), 4 * screen.twipsPerPixelY);
    EXPECT_EQ(box.meas.Width(), box.readout.Width());
    EXPECT_EQ(box.readout.BackColor(), zf::kBlack);

    std::unique_ptr<QWidget> readoutWindow = box.MakeWindow();
    readoutWindow->show();
    ASSERT_TRUE(ts::WaitExposed(*readoutWindow));
    ts::Settle(200);
    // Grabs only the readout window. The dialogs below are captured with SaveScreen, which saves
    // the whole screen.
    const QImage panes = readoutWindow->grab().toImage();
    EXPECT_GT(ts::DistinctColours(panes, panes.rect()), 2) << "the panes show their texts";
    EXPECT_FALSE(ts::SaveScreenshot(panes, "measure_readouts").empty());

    zembra::measure::MeasParametersDialog parameters(*measurements);
    std::unique_ptr<QWidget> parametersWindow = zembra::measure::MakeMeasParametersWindow(parameters);
    parameters.Show(false);
    ASSERT_TRUE(ts::WaitExposed(*parametersWindow));
    ts::Settle(200);
    EXPECT_FALSE(ts::SaveScreen("measure_parameters_dialog").empty());
    // Unloaded after its screenshot so the options dialog is captured without it.
    parameters.Unload();

    zembra::measure::MeasOptionsDialog options(*measurements);
    std::unique_ptr<QWidget> optionsWindow = zembra::measure::MakeMeasOptionsWindow(options);
    options.Show(false);
    ASSERT_TRUE(ts::WaitExposed(*optionsWindow));
    ts::Settle(200);
    EXPECT_FALSE(ts::SaveScreen("measure_options_dialog").empty());
    options.Unload();
}

} // namespace
} // namespace measuretest
