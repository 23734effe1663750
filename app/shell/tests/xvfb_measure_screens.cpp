// The measurements of the running program on a real X display: Run, channel
// 2 on, the cursors with auto-measure, Measure > Enabled with its four
// readouts (measure-running.png), then Measure > Statistics
// (measure-statistics.png), then each measurement dialog opened from the
// Measure menu over the running program and closed by its Cancel
// (measure-parameters.png, measure-options.png, each of the dialog and the
// main window).
#include <QPushButton>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "xvfb_screens.h"
#include "zembra/display/measure.h"
#include "zembra/forms/main_loop.h"

namespace shelltest {
namespace {

namespace zm = zembra::measure;

// The Qt loop; in a modal wait, once the top-level window named `form` is
// exposed, the screen is grabbed and the window's Cancel clicked.
class GrabbingLoop : public zf::EventLoop {
public:
    explicit GrabbingLoop(zf::EventLoop& inner) : m_inner(inner) {}
    // The next modal `form`, shot as `shot`: the part of the screen that
    // holds both the dialog and `around` (the main window).
    void Expect(std::string form, std::string shot, QRect around) {
        m_form = std::move(form);
        m_shot = std::move(shot);
        m_around = around;
        saved.clear();
        cancelled = false;
    }
    void ProcessPending() override { m_inner.ProcessPending(); }
    void WaitForEvents(std::chrono::milliseconds timeout) override {
        if (zf::CurrentLoop() == zf::LoopKind::Modal && !cancelled) {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->objectName().toStdString() != m_form || !top->isVisible()) continue;
                if (!ts::WaitExposed(*top)) break;
                ts::Settle(300);
                const QImage screen = ts::GrabScreen();
                dialogArea = QRect(top->mapToGlobal(QPoint(0, 0)), top->size());
                colours = ts::DistinctColours(screen, dialogArea);
                saved = ts::SaveScreenshot(screen.copy(dialogArea.united(m_around)), m_shot).string();
                for (auto* button : top->findChildren<QPushButton*>())
                    if (button->text() == "Cancel") {
                        QTest::mouseClick(button, Qt::LeftButton);
                        cancelled = true;
                    }
                m_inner.ProcessPending();
                return;
            }
        }
        m_inner.WaitForEvents(std::min(timeout, std::chrono::milliseconds(20)));
    }
    void Beep() override { m_inner.Beep(); }
    void SetMousePointer(zf::MousePointer pointer) override { m_inner.SetMousePointer(pointer); }

    std::string saved;
    bool cancelled = false;
    QRect dialogArea;
    int colours = 0;

private:
    zf::EventLoop& m_inner;
    std::string m_form;
    std::string m_shot;
    QRect m_around;
};

class MeasureOnScreen : public ProgramOnScreen {
protected:
    std::string Text(zm::ReadoutField field, int i) { return m_shell->Measure().View().Caption(field, i); }
};

TEST_F(MeasureOnScreen, ReadoutsStatisticsAndDialogsOfTheRunningProgram) {
    ASSERT_TRUE(ts::OnXDisplay());
    zs::Shell& shell = StartProgram();
    zw::ScopePanel& w = shell.Panel();

    Click("RunStopCmd");
    TwoChannelsAtOneVoltPerDivision();
    Choose("CursorMenu");
    Choose("CsrMeasMenu");
    Choose("mnuMeasEnabled");
    ASSERT_TRUE(w.MeasPicture.Visible());
    RunFor(1000);
    // The four default readouts of channel 1, each with a measured value.
    const char* const kCaptions[] = {"Freq-C1", "Vrms-C1", "Vtop-C1", "Vbase-C1"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Text(zm::ReadoutField::MeasDispLabel, i), kCaptions[i]);
        const std::string value = Text(zm::ReadoutField::MeasDispText, i);
        EXPECT_NE(value.find_first_of("123456789"), std::string::npos) << kCaptions[i] << ": " << value;
    }
    ts::Settle(200);
    QImage screen = ts::GrabScreen();
    ASSERT_FALSE(screen.isNull());
    EXPECT_FALSE(ts::SaveScreenshot(screen.copy(WindowArea()), "measure-running").empty());

    Choose("mnuMeasStat");
    ASSERT_TRUE(w.StatPicture.Visible());
    RunFor(600);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Text(zm::ReadoutField::MeasStatLabel, i), kCaptions[i]);
        EXPECT_NE(Text(zm::ReadoutField::MeasDispMax, i).find_first_of("123456789"), std::string::npos)
            << Text(zm::ReadoutField::MeasDispMax, i);
    }
    ts::Settle(200);
    screen = ts::GrabScreen();
    EXPECT_FALSE(ts::SaveScreenshot(screen.copy(WindowArea()), "measure-statistics").empty());

    // Each dialog from the Measure menu, shot over the running program.
    GrabbingLoop loop(App().Loop());
    zf::Application::Instance().SetEventLoop(&loop);
    for (auto [item, form, shot] : {std::tuple{"mnuMeasPara", "fmMeasSetParameter", "measure-parameters"},
                                    std::tuple{"mnuMeasOption", "fmMeasSetOption", "measure-options"}}) {
        loop.Expect(form, shot, WindowArea());
        Choose(item);
        EXPECT_TRUE(loop.cancelled) << form;
        EXPECT_FALSE(loop.saved.empty()) << form;
        EXPECT_GT(loop.colours, 2) << form << " is drawn";
    }
    zf::Application::Instance().SetEventLoop(&App().Loop());

    Click("RunStopCmd");
    RunFor(100);
    w.Unload();
    EXPECT_FALSE(shell.LoopPass());
}

} // namespace
} // namespace shelltest
