// The two measurement dialogs' windows over Qt widgets.
#include "zembra/display/qt/meas_dialogs_qt.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "zembra/display/meas_options_dialog.h"
#include "zembra/display/meas_parameters_dialog.h"
#include "zembra/forms/qt/qt_forms.h"

namespace zembra::measure {

namespace {

namespace fq = zembra::forms::qt;

// A control outside an array (Index below 0) keeps its bare name, and an array member gets
// "name_index". For example, MeasThreshold at index 2 becomes "MeasThreshold_2".
QString Name(const forms::Control& c) {
    return QString::fromStdString(c.Index() < 0 ? c.Name() : c.Name() + "_" + std::to_string(c.Index()));
}

// A fixed label of the form at a place in twips.
void AddLabel(QWidget* parent, const char* text, int left, int top, int width = 840) {
    // The label is a child of parent, so Qt deletes it along with parent. The second argument of
    // TwipsToPixels is true for left and width and false for top and height, and every label is
    // 330 twips high.
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setGeometry(fq::TwipsToPixels(left, true), fq::TwipsToPixels(top, false), fq::TwipsToPixels(width, true),
                       fq::TwipsToPixels(330, false));
}

// The new widget is owned by parent. fq::Bind links the form control to it, and the object name
// follows the Name rule above.
QLineEdit* BindBox(forms::TextBox& box, QWidget* parent) {
    auto* w = new QLineEdit(parent);
    w->setObjectName(Name(box));
    fq::Bind(box, w);
    return w;
}

QComboBox* BindList(forms::ComboBox& list, QWidget* parent) {
    auto* w = new QComboBox(parent);
    w->setObjectName(Name(list));
    fq::Bind(list, w);
    return w;
}

void BindRibbon(forms::Ribbon& ribbon, QWidget* parent) {
    // A checkable push button carries the ribbon's pressed or released state.
    auto* w = new QPushButton(parent);
    w->setObjectName(Name(ribbon));
    w->setCheckable(true);
    fq::Bind(ribbon, w);
}

void BindButton(forms::CommandButton& button, QWidget* parent) {
    auto* w = new QPushButton(parent);
    w->setObjectName(Name(button));
    fq::Bind(button, w);
}

void BindSpin(forms::SpinButton& spin, QWidget* parent) {
    // The spin widget is made by fq::MakeSpinWidget, which is given parent, so only the object
    // name is set here.
    QWidget* w = fq::MakeSpinWidget(spin, parent);
    w->setObjectName(Name(spin));
}

} // namespace

// The label tops match the rows the dialog's Build uses: Upper, Mid and Lower at 540, 960 and
// 1380, T1 and T2 at 1980 and 2400, and V1 and V2 at 3000 and 3420. The +Width and -Width labels
// head the columns at 2640 and 3600.
std::unique_ptr<QWidget> MakeMeasParametersWindow(MeasParametersDialog& dialog) {
    auto window = std::make_unique<QWidget>();
    QWidget* w = window.get();
    w->setObjectName("fmMeasSetParameter");
    // The form itself is bound to the top-level widget before any of its children are bound.
    fq::Bind(dialog, w);
    AddLabel(w, "Upper", 120, 540);
    AddLabel(w, "Mid", 120, 960);
    AddLabel(w, "Lower", 120, 1380);
    AddLabel(w, "+Width", 2640, 180);
    AddLabel(w, "-Width", 3600, 180);
    AddLabel(w, "T1", 120, 1980, 300);
    AddLabel(w, "T2", 120, 2400, 300);
    AddLabel(w, "V1", 120, 3000, 300);
    AddLabel(w, "V2", 120, 3420, 300);
    // The loop counts follow the dialog's arrays: two unit ribbons, three thresholds and width
    // levels, and two delay and V rows.
    for (int u = 0; u < 2; ++u) BindRibbon(dialog.MeasEdgeDefBttn(u), w);
    for (int i = 0; i < 3; ++i) {
        BindBox(dialog.MeasThreshold(i), w);
        BindSpin(dialog.MeasThreshSpin(i), w);
        BindRibbon(dialog.MeasWidthPbttn(i), w);
        BindRibbon(dialog.MeasWidthNbttn(i), w);
    }
    BindRibbon(dialog.MeasDelayFromSlope(), w);
    BindRibbon(dialog.MeasDelayToSlope(), w);
    for (int row = 0; row < 2; ++row) {
        BindBox(dialog.MeasEdgeNum(row), w);
        BindSpin(dialog.MeasDelaySpin(row), w);
        BindList(dialog.MeasDelayF(row), w);
        BindList(dialog.MeasDelayFchn(row), w);
        BindList(dialog.MeasV1Combo(row), w);
        BindList(dialog.MeasV1ChnCombo(row), w);
    }
    for (forms::CommandButton* b : {&dialog.OkButton(), &dialog.CancelButton(), &dialog.DefaultButton(),
                                    &dialog.HelpButton()})
        BindButton(*b, w);
    // The caller owns the window, and the dialog it was bound to must outlive it.
    return window;
}

std::unique_ptr<QWidget> MakeMeasOptionsWindow(MeasOptionsDialog& dialog) {
    auto window = std::make_unique<QWidget>();
    QWidget* w = window.get();
    w->setObjectName("fmMeasSetOption");
    fq::Bind(dialog, w);
    for (int i = 0; i < kReadoutCount; ++i) {
        // Each readout panel becomes a group box, and that panel's four controls become its
        // children. The cast picks the container form of fq::Bind for the frame.
        auto* panel = new QGroupBox(w);
        panel->setObjectName(Name(dialog.MeasDispFrm(i)));
        fq::Bind(static_cast<forms::Container&>(dialog.MeasDispFrm(i)), panel);
        BindList(dialog.MeasDispQuan(i), panel);
        BindList(dialog.MeasDispChan(i), panel);
        BindBox(dialog.MeasDispEdge(i), panel);
        BindSpin(dialog.MeasDispEdgeSpin(i), panel);
    }
    for (forms::CommandButton* b : {&dialog.OkButton(), &dialog.CancelButton(), &dialog.DefaultButton(),
                                    &dialog.HelpButton()})
        BindButton(*b, w);
    return window;
}

void ShowMeasParametersDialog(Measurements& measurements) {
    MeasParametersDialog dialog(measurements);
    std::unique_ptr<QWidget> window = MakeMeasParametersWindow(dialog);
    // After Show returns, Unload runs the dialog's OnUnload, which stores the window position. The
    // window is then reset before the dialog's destructor runs, since dialog is declared first and
    // would otherwise be destroyed last.
    dialog.Show(true);
    dialog.Unload();
    window.reset();
}

void ShowMeasOptionsDialog(Measurements& measurements) {
    MeasOptionsDialog dialog(measurements);
    std::unique_ptr<QWidget> window = MakeMeasOptionsWindow(dialog);
    // This follows the same order as the parameters dialog: show, unload to store the position,
    // then drop the widgets before the dialog goes.
    dialog.Show(true);
    dialog.Unload();
    window.reset();
}

} // namespace zembra::measure
