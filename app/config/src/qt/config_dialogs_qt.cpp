// The Qt windows of the setups and instrument-name dialogs (see
// config_dialogs_qt.h): one widget per control, bound to the forms layer.
#include "zembra/config/qt/config_dialogs_qt.h"

#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include "zembra/config/hardware_config_form.h"
#include "zembra/config/select_scope_form.h"
#include "zembra/config/setup_form.h"
#include "zembra/config/user_gain_form.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/qt/qt_forms_extra.h"

namespace zembra::config {

namespace fq = forms::qt;

namespace {

// The line edit is created as a child of parent, so the Qt parent owns it. It is named after the
// forms control before it is bound.
QLineEdit* MakeLine(forms::TextBox& box, QWidget* parent) {
    auto* line = new QLineEdit(parent);
    line->setObjectName(QString::fromStdString(box.Name()));
    fq::Bind(box, line);
    return line;
}

QListWidget* MakeList(forms::ListBox& list, QWidget* parent) {
    auto* widget = new QListWidget(parent);
    widget->setObjectName(QString::fromStdString(list.Name()));
    fq::Bind(list, widget);
    return widget;
}

// Each button is owned by parent through Qt parenting. No pointer is returned or kept, because the
// binding is the only link the caller needs.
void MakeButtons(std::initializer_list<forms::CommandButton*> buttons, QWidget* parent) {
    for (forms::CommandButton* b : buttons) {
        auto* button = new QPushButton(parent);
        button->setObjectName(QString::fromStdString(b->Name()));
        fq::Bind(*b, button);
    }
}

} // namespace

// The top-level dialog widget is owned by the returned unique_ptr. The panel and every control
// under it are Qt children of it, so releasing the pointer destroys the whole tree. The form's own
// window is bound last, after all its controls.
std::unique_ptr<QWidget> BuildSetupWindow(SetupForm& form) {
    auto window = std::make_unique<QWidget>(nullptr, Qt::Dialog);
    window->setObjectName("SetupForm");
    auto* panel = new QGroupBox(window.get());
    panel->setObjectName("SaveSetupPanel");
    fq::Bind(form.SaveSetupPanel, panel);
    MakeLine(form.SetupText, panel);
    MakeList(form.SetupList, panel);
    MakeButtons({&form.SaveButton, &form.CancelButton, &form.HelpButton, &form.NewSetupButton, &form.DeleteSetupButton},
                panel);
    fq::Bind(form.Window(), window.get());
    return window;
}

std::unique_ptr<QWidget> BuildSelectScopeWindow(SelectScopeForm& form) {
    auto window = std::make_unique<QWidget>(nullptr, Qt::Dialog);
    window->setObjectName("fmSelectScope");
    auto* frame = new QGroupBox(window.get());
    frame->setObjectName("frScopeSelect");
    fq::Bind(form.frScopeSelect, frame);
    // The two caption text boxes are drawn without a frame so they look like labels.
    for (forms::TextBox* label : {&form.ConfigName1_0, &form.ConfigName1_1}) {
        QLineEdit* line = MakeLine(*label, frame);
        line->setFrame(false);
    }
    MakeLine(form.ScopeName, frame);
    MakeList(form.ScopeList, frame);
    // These buttons are parented to the window rather than the frame, unlike the setup dialog,
    // where the buttons sit inside the panel.
    MakeButtons({&form.ScopeOk, &form.ScopeCancel, &form.ScopeHelp, &form.NewScopeButton, &form.DeleteScopeButton},
                window.get());
    fq::Bind(form.Window(), window.get());
    return window;
}

namespace {

// The object name is the control name with its index appended when the index is non-negative. For
// example, name "X" with index 0 gives "X0", and index -1 gives just "X".
QComboBox* MakeCombo(forms::ListControl& list, QWidget* parent) {
    auto* widget = new QComboBox(parent);
    widget->setObjectName(
        QString::fromStdString(list.Name() + (list.Index() >= 0 ? std::to_string(list.Index()) : "")));
    fq::Bind(list, widget);
    return widget;
}

// Labels are bound without an object name.
QLabel* MakeLabel(forms::Label& label, QWidget* parent) {
    auto* widget = new QLabel(parent);
    fq::Bind(label, widget);
    return widget;
}

// After a modal show: the focus leaves the window while its widgets still
// stand, so the focused control's lost-focus handler does not run on widgets
// being destroyed.
void ReleaseFocus(QWidget& window) {
    if (QWidget* focused = window.focusWidget()) focused->clearFocus();
}

} // namespace

std::unique_ptr<QWidget> BuildHardwareWindow(HardwareConfigForm& form) {
    auto window = std::make_unique<QWidget>(nullptr, Qt::Dialog);
    window->setObjectName("fmConfigZembra");
    for (forms::Label* l : {&form.lbInstrument, &form.lbDriver, &form.lbConfig, &form.lbModel, &form.lbDevice,
                            &form.lbChn1, &form.lbChn2, &form.lbDeviceName})
        MakeLabel(*l, window.get());
    // The instrument combo is bound directly with a fixed name instead of through MakeCombo, so no
    // index suffix is added.
    auto* instrument = new QComboBox(window.get());
    instrument->setObjectName("combInstrumentName");
    fq::Bind(form.combInstrumentName, instrument);
    MakeCombo(form.DriverSelect, window.get());
    MakeLine(form.editCfgFileName, window.get());
    MakeCombo(form.DeviceSelect, window.get());
    MakeCombo(form.ChnSelect0, window.get());
    MakeCombo(form.ChnSelect1, window.get());
    MakeButtons({&form.cmdOK, &form.cmdCancel, &form.cmdHelp}, window.get());
    fq::Bind(form.Window(), window.get());
    return window;
}

std::unique_ptr<QWidget> BuildUserGainWindow(UserGainForm& form) {
    auto window = std::make_unique<QWidget>(nullptr, Qt::Dialog);
    window->setObjectName("frmGain");
    auto* panel = new QGroupBox(window.get());
    panel->setObjectName("Panel3D1");
    fq::Bind(form.GainPanel, panel);
    // Each ribbon becomes a checkable push button named BtnGain plus its index, e.g. BtnGain0 and
    // BtnGain1.
    for (forms::Ribbon* r : {&form.BtnGain0, &form.BtnGain1}) {
        auto* button = new QPushButton(panel);
        button->setCheckable(true);
        button->setObjectName(QString("BtnGain%1").arg(r->Index()));
        fq::Bind(*r, button);
    }
    for (forms::Label* l : {&form.lbAutomatic, &form.lbManual, &form.lbChannel, &form.lbRange}) MakeLabel(*l, panel);
    MakeCombo(form.CombChn, panel);
    MakeCombo(form.ComboRange, panel);
    auto* top = new QCheckBox(window.get());
    top->setObjectName("UserGnTop");
    fq::Bind(form.UserGnTop, top);
    MakeButtons({&form.UserCmdOk, &form.UserHelp}, window.get());
    fq::Bind(form.Window(), window.get());
    return window;
}

// Shows the hourglass while the form and its widgets are built. The dialog is centred on
// mainWindow when one is given and centred without a reference otherwise. After the modal show,
// focus is released and the default pointer is restored. widget is declared after form, so at
// scope end the widgets are destroyed before the form.
void RunHardwareDialog(core::Instrument& instrument, core::SetupHost& setupHost, ConfigWindowHost& window,
                       const forms::Form* mainWindow) {
    forms::Application::Instance().SetPointer(forms::MousePointer::Hourglass);
    HardwareConfigForm form(instrument, setupHost, window);
    std::unique_ptr<QWidget> widget = BuildHardwareWindow(form);
    if (mainWindow)
        form.Window().Centre(*mainWindow);
    else
        form.Window().Centre();
    form.Window().Show(true);
    ReleaseFocus(*widget);
    forms::Application::Instance().SetPointer(forms::MousePointer::Default);
}

// The form is built at once, while its Qt widgets are built only on the first Show.
UserGainWindow::UserGainWindow(core::Instrument& instrument, UserGainHost& host)
    : m_form(std::make_unique<UserGainForm>(instrument, host)) {}

// The form is reset before its widgets, an explicit order instead of the reverse member order.
UserGainWindow::~UserGainWindow() {
    m_form.reset();
    m_window.reset();
}

void UserGainWindow::Show() {
    // The widget tree is built once and reused by later shows. The window is restored to normal
    // state and shown non-modally.
    if (!m_window) m_window = BuildUserGainWindow(*m_form);
    m_form->Window().SetState(forms::WindowState::Normal);
    m_form->Window().Show(false);
}

void UserGainWindow::Hide() {
    // Hide unloads the form only if it is loaded. The built widgets stay in m_window for the next
    // Show.
    if (m_form->Window().Loaded()) m_form->Window().Unload();
}

void RunSetupDialog(core::Instrument& instrument, core::SetupHost& host, bool save) {
    SetupForm form(instrument, host);
    std::unique_ptr<QWidget> window = BuildSetupWindow(form);
    // Prepare(save) runs after the widgets are bound and before the modal show.
    form.Prepare(save);
    form.Window().Show(true);
    ReleaseFocus(*window);
}

void RunInstrumentNameDialog(core::Instrument& instrument, core::SetupHost& host) {
    SelectScopeForm form(instrument, host);
    std::unique_ptr<QWidget> window = BuildSelectScopeWindow(form);
    // Loading explicitly runs the form's load handler, which fills the name list before the modal
    // show.
    form.Window().Load();
    form.Window().Show(true);
    ReleaseFocus(*window);
}

} // namespace zembra::config
