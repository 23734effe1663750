// Printing the chart: the print dialog, the acquisition suspended while the
// chart prints and resumed after it, "Error printing", the PDF a print to a
// file writes, and the printer set-up.
#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "dialogs_fixture.h"
#include "dialogs_qt.h"
#include "zembra/chart/chart_view.h"
#include "zembra/dialogs/file_dialogs.h"
#include "zembra/forms/qt/qt_forms.h"

namespace paneltest {
namespace {

namespace zd = zembra::dialogs;
namespace zch = zembra::chart;

// A chart whose printing fails as a broken printer makes it, noting what the
// instrument showed while it printed.
class FailingChart final : public zch::ChartWidget {
public:
    explicit FailingChart(const zc::RunState& run) : m_run(run) {}
    std::int32_t PrintDisplay(std::uint32_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t,
                              const std::string& title) override {
        titles.push_back(title);
        stateWhilePrinting = m_run.gRunState;
        modeWhilePrinting = m_run.gRunMode;
        return 3;
    }
    std::vector<std::string> titles;
    std::int16_t stateWhilePrinting = -1;
    std::int16_t modeWhilePrinting = -1;

private:
    const zc::RunState& m_run;
};

class Printing : public RealControl {
protected:
    void SetUp() override {
        App();
        RealControl::SetUp();
    }
    zf::Form owner{"ScopePanel"};
    zd::DialogState state;
};

TEST_F(Printing, ACancelledPrintDialogLeavesTheRunAlone) {
    LoadSimulated();
    RunContinuous();
    zch::ChartWidget chart;
    const std::size_t statuses = window.statuses.size();
    services.printer->AnswerSetup(std::nullopt);
    zd::PrintDisplayWithDialog(owner, inst, chart, state);
    EXPECT_EQ(inst.Run.gRunMode, zc::kModeContinuous);
    EXPECT_EQ(inst.Run.gRunState, zc::kRunRunning);
    EXPECT_EQ(window.statuses.size(), statuses) << "no Printing shown, no stop";
    EXPECT_FALSE(state.PrintingSuspended);
    EXPECT_EQ(services.printer->Jobs(), 0);
    EXPECT_TRUE(services.messages->History().empty());
    // The main loop's next pass goes on with the run.
    ASSERT_TRUE(zc::DsoStart(inst));
    Tick(20);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(inst.Run.gRunState, zc::kRunRunning);
}

TEST_F(Printing, AFailedPrintSaysSoAndTheRunResumes) {
    LoadSimulated();
    RunContinuous();
    FailingChart chart(inst.Run);
    zf::PrintSettings chosen;
    chosen.printerName = "lab";
    services.printer->AnswerSetup(chosen);
    zd::PrintDisplayWithDialog(owner, inst, chart, state);

    EXPECT_EQ(chart.titles, std::vector<std::string>{"Zembra"});
    EXPECT_EQ(chart.stateWhilePrinting, zc::kRunPrinting);
    EXPECT_EQ(chart.modeWhilePrinting, zc::kModeIdle);
    EXPECT_GE(window.yields, 1) << "the window ran once before printing";
    ASSERT_EQ(services.messages->History().size(), 1U);
    EXPECT_EQ(services.messages->History()[0].prompt, "Error printing");
    EXPECT_EQ(services.messages->History()[0].style & 0x70, zf::mb::kCritical);
    // Resumed as it was, and the run delivers again.
    EXPECT_FALSE(state.PrintingSuspended);
    EXPECT_EQ(inst.Run.gRunMode, zc::kModeContinuous);
    EXPECT_EQ(inst.Run.gRunState, zc::kRunRunning);
    ASSERT_GE(window.statuses.size(), 2U);
    EXPECT_EQ(window.statuses[window.statuses.size() - 2], "Printing");
    EXPECT_EQ(window.statuses.back(), "Running");
    Tick(20);
    EXPECT_EQ(done, 2);
    // The printer chosen stays the chart's.
    EXPECT_EQ(chart.PrintSettings().printerName, "lab");
}

TEST_F(Printing, PrintingToAFileWritesAPdfAndAStoppedInstrumentStaysStopped) {
    // The print dialog accepts what it is shown; the desktop's printer prints.
    class AcceptingPrinter final : public zf::PrintService {
    public:
        bool Setup(zf::PrintSettings& settings) override {
            shown.push_back(settings);
            return true;
        }
        bool PageSetup(zf::PrintSettings&) override {
            ADD_FAILURE() << "no printer set-up in a print";
            return false;
        }
        std::unique_ptr<zf::PrintJob> Begin(const zf::PrintSettings& settings) override {
            return m_qt->Begin(settings);
        }
        std::vector<zf::PrintSettings> shown;

    private:
        std::unique_ptr<zf::PrintService> m_qt = zembra::forms::qt::MakeQtPrinter();
    };
    auto printer = std::make_unique<AcceptingPrinter>();
    AcceptingPrinter* dialog = printer.get();
    zf::Services::SetPrinting(std::move(printer));

    zch::ChartWidget chart;
    chart.resize(320, 240);
    zf::PrintSettings settings = chart.PrintSettings();
    settings.copies = 3;
    chart.SetPrintSettings(settings);
    const std::string pdf = (home.root() / "chart.pdf").string();
    chart.SetPrintFile(pdf);
    zd::PrintDisplayWithDialog(owner, inst, chart, state);

    ASSERT_EQ(dialog->shown.size(), 1U);
    EXPECT_EQ(dialog->shown[0].copies, 1) << "one copy is offered";
    EXPECT_TRUE(services.messages->History().empty());
    QFile file(QString::fromStdString(pdf));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_GT(file.size(), 0);
    EXPECT_EQ(file.read(5), QByteArray("%PDF-"));
    EXPECT_EQ(inst.Run.gRunMode, zc::kModeIdle);
    EXPECT_EQ(inst.Run.gRunState, zc::kRunStopped);
    EXPECT_EQ(window.statuses.back(), "Stopped");
}

// File > Print Setup... shows the printer and page set-up, not the print
// dialog (whose button prints).
TEST_F(Printing, PrintSetupShowsThePrinterSetUpNotThePrintDialog) {
    zch::ChartWidget chart;
    services.printer->AnswerSetup(std::nullopt);
    zd::ShowPrintSetupDialog(owner, chart);
    EXPECT_EQ(services.printer->Log(), std::vector<std::string>{"page setup"});
    EXPECT_EQ(services.printer->Jobs(), 0);
}

TEST_F(Printing, ThePrinterSetUpIsWhatTheChartPrintsWithNext) {
    zch::ChartWidget chart;
    zf::PrintSettings landscape;
    landscape.landscape = true;
    landscape.printerName = "office";
    services.printer->AnswerSetup(landscape);
    zd::ShowPrintSetupDialog(owner, chart);
    EXPECT_TRUE(chart.PrintSettings().landscape);
    EXPECT_EQ(chart.PrintSettings().printerName, "office");
    // Cancelled: as it was.
    services.printer->AnswerSetup(std::nullopt);
    zd::ShowPrintSetupDialog(owner, chart);
    EXPECT_EQ(chart.PrintSettings().printerName, "office");
    // What the chart then prints with.
    services.printer->AnswerSetup(std::nullopt); // the print dialog cancelled: nothing printed
    zd::PrintDisplayWithDialog(owner, inst, chart, state);
    EXPECT_EQ(services.printer->Jobs(), 0);
    services.printer->AnswerSetup(chart.PrintSettings());
    zd::PrintDisplayWithDialog(owner, inst, chart, state);
    ASSERT_EQ(services.printer->Begun().size(), 1U);
    EXPECT_TRUE(services.printer->Begun()[0].landscape);
    EXPECT_EQ(services.printer->Begun()[0].printerName, "office");
}

} // namespace
} // namespace paneltest
