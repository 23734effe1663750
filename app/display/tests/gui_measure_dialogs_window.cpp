// The two measurement dialogs in their Qt windows, offscreen: typed texts,
// Space, leaving a box, spin clicks, list choices and the buttons reach the
// parameters and readouts as they do without widgets.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>

#include "zembra/display/qt/meas_dialogs_qt.h"
#include "zembra/display/meas_options_dialog.h"
#include "zembra/display/meas_parameters_dialog.h"
#include "measure_fixture.h"
#include "zembra/forms/qt/qt_forms.h"

namespace measuretest {
namespace {

namespace fq = zembra::forms::qt;
using zm::ReadoutField;

// One QtApplication is created on first use and never deleted. argc and argv are static because Qt
// needs them to stay valid for the application's lifetime.
fq::QtApplication& App() {
    static int argc = 1;
    static char name[] = "measure_gui";
    static char* argv[] = {name, nullptr};
    static auto* app = new fq::QtApplication(argc, argv, false);
    return *app;
}

class DialogWindow : public MeasureTest {
protected:
    // The event loop is set before MeasureTest's setup, and links.calls is cleared after the
    // square wave is stored in slot 1, so counts reflect only the test's own actions.
    void SetUp() override {
        zembra::forms::Application::Instance().SetEventLoop(&App().Loop());
        MeasureTest::SetUp();
        Store(1, SquareWave());
        links.calls.clear();
    }
    // Teardown runs in reverse order: the fixture goes first, then the event loop is unset.
    void TearDown() override {
        MeasureTest::TearDown();
        zembra::forms::Application::Instance().SetEventLoop(nullptr);
    }
    template <typename T>
    static T* Find(QWidget& window, const char* name) {
        T* w = window.findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // The user moves into the box from elsewhere (its focus entry runs),
    // clears what focus entry left unselected, types and presses Space.
    static void TypeAndSpace(QLineEdit* box, const char* text, QWidget* elsewhere) {
        elsewhere->setFocus();
        box->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(box->hasFocus());
        // Delete removes the character after the caret, so this loop depends on focus entry
        // leaving the caret at the start. When the text is selected, typing replaces it instead.
        if (!box->hasSelectedText())
            while (!box->text().isEmpty()) QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Space);
    }
    static void Show(zembra::forms::Form& dialog, QWidget& window) {
        dialog.Show(false);
        // Waiting for activation makes sure later key and focus events reach this window.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    static void ClickSpin(QWidget& window, const char* spinName, const char* arrow) {
        QWidget* spin = Find<QWidget>(window, spinName);
        ASSERT_NE(spin, nullptr);
        // The arrow is a child of the spin, found by the object name "up" or "down".
        QWidget* button = spin->findChild<QWidget*>(arrow);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

TEST_F(DialogWindow, ParametersTypedSpunAndConfirmed) {
    zm::MeasParametersDialog dialog(*measurements);
    std::unique_ptr<QWidget> window = zm::MakeMeasParametersWindow(dialog);
    Show(dialog, *window);
    QLineEdit* upper = Find<QLineEdit>(*window, "MeasThreshold_0");
    QLineEdit* mid = Find<QLineEdit>(*window, "MeasThreshold_1");
    QLineEdit* lower = Find<QLineEdit>(*window, "MeasThreshold_2");
    ASSERT_TRUE(upper && mid && lower);
    EXPECT_EQ(upper->text().toStdString(), " 90%");

    // "130" is refused and the box goes back to " 90%". "124.5" is stored and shown with a leading
    // space and '%'. "abc" leaves the value unchanged.
    TypeAndSpace(upper, "130", lower);
    EXPECT_EQ(upper->text().toStdString(), " 90%");
    TypeAndSpace(upper, "124.5", lower);
    EXPECT_FLOAT_EQ(setup.Parameters.UpperThreshold, 124.5f);
    EXPECT_EQ(upper->text().toStdString(), " 124.5%");
    TypeAndSpace(upper, "abc", lower);
    EXPECT_FLOAT_EQ(setup.Parameters.UpperThreshold, 124.5f);

    auto* volts = Find<QAbstractButton>(*window, "MeasEdgeDefBttn_1");
    ASSERT_NE(volts, nullptr);
    // Once ThresholdUnit is 1, the threshold boxes read in volts, as the "0 V" below shows.
    QTest::mouseClick(volts, Qt::LeftButton);
    EXPECT_EQ(setup.Parameters.ThresholdUnit, 1);
    // Typed, then left for another box: committed.
    mid->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(mid->selectedText().toStdString(), "0 V") << "focus entry selects the whole text";
    // The "m" suffix scales by a thousandth: "500m" is stored as 0.5 and shown as "500.0 mV".
    QTest::keyClicks(mid, "500m");
    lower->setFocus();
    QApplication::processEvents();
    EXPECT_FLOAT_EQ(setup.Parameters.MidThreshold, 0.5f);
    EXPECT_EQ(mid->text().toStdString(), "500.0 mV");

    // The shown text is rounded; a refused step stores nothing.
    setup.Parameters.LowerThreshold = -9.94f;
    dialog.RefreshControls();
    ClickSpin(*window, "MeasThreshSpin_2", "down");
    EXPECT_FLOAT_EQ(setup.Parameters.LowerThreshold, -9.94f);
    setup.Parameters.LowerThreshold = -9.8f;
    dialog.RefreshControls();
    ClickSpin(*window, "MeasThreshSpin_2", "down");
    EXPECT_EQ(lower->text().toStdString(), "-9.9 V");

    QLineEdit* edge = Find<QLineEdit>(*window, "MeasEdgeNum_0");
    ASSERT_NE(edge, nullptr);
    // "#100" ends with DelayFromNumber at 1, while "7" is stored as typed and shown back as "#7".
    TypeAndSpace(edge, "#100", lower);
    EXPECT_EQ(setup.Parameters.DelayFromNumber, 1);
    TypeAndSpace(edge, "7", lower);
    EXPECT_EQ(setup.Parameters.DelayFromNumber, 7);
    EXPECT_EQ(edge->text().toStdString(), "#7");

    // Enter in a box is OK: every slot is measured and the dialog goes.
    edge->setFocus();
    QTest::keyClick(edge, Qt::Key_Return);
    EXPECT_FALSE(dialog.Loaded());
    EXPECT_EQ(links.Count("Statistics"), 15);
}

TEST_F(DialogWindow, OptionsChosenTypedAndCancelled) {
    // Default readouts make item 1 Vrms on channel 1, whose edge box starts disabled.
    measurements->SetDefaultReadouts();
    zm::MeasOptionsDialog dialog(*measurements);
    std::unique_ptr<QWidget> window = zm::MakeMeasOptionsWindow(dialog);
    Show(dialog, *window);
    auto* quantity = Find<QComboBox>(*window, "MeasDispQuan_1");
    QLineEdit* edge = Find<QLineEdit>(*window, "MeasDispEdge_1");
    ASSERT_TRUE(quantity && edge);
    EXPECT_EQ(quantity->count(), 14);
    EXPECT_FALSE(edge->isEnabled());
    // The user picks T-rise from the list.
    quantity->setFocus();
    while (quantity->currentIndex() < zm::kQuantityRise) QTest::keyClick(quantity, Qt::Key_Down);
    EXPECT_EQ(Item(1).Quantity, zm::kQuantityRise);
    EXPECT_EQ(view.Caption(ReadoutField::MeasDispLabel, 1), "T-rise-C1");
    EXPECT_TRUE(edge->isEnabled());

    edge->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(edge->hasSelectedText()) << "focus entry puts the caret first";
    EXPECT_EQ(edge->cursorPosition(), 0);
    // Focus goes back to the list so that TypeAndSpace enters the edge box fresh, with the caret
    // first and nothing selected.
    quantity->setFocus();
    TypeAndSpace(edge, "#12", quantity);
    EXPECT_EQ(Item(1).EdgeNum, 12);
    TypeAndSpace(edge, "abc", quantity);
    EXPECT_EQ(Item(1).EdgeNum, 12);
    EXPECT_EQ(edge->text().toStdString(), "#12");
    // The up arrow adds one to the edge number: 12 becomes 13.
    ClickSpin(*window, "MeasDispEdgeSpin_1", "up");
    EXPECT_EQ(Item(1).EdgeNum, 13);

    // Writes are cleared so the count below covers only Cancel. Cancel restores Vrms and edge 1
    // with a single label write.
    view.writes.clear();
    auto* cancel = Find<QPushButton>(*window, "MeasDispCancel");
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(dialog.Loaded());
    EXPECT_EQ(Item(1).Quantity, zm::kQuantityVrms);
    EXPECT_EQ(Item(1).EdgeNum, 1);
    EXPECT_EQ(view.WritesOf(ReadoutField::MeasDispLabel), 1);
    EXPECT_EQ(view.Caption(ReadoutField::MeasDispLabel, 1), "Vrms-C1");
}

} // namespace
} // namespace measuretest
