// The Qt windows of the setups and instrument-name dialogs (see
// config_dialogs_qt.h): one widget per control, bound to the forms layer.
#include "zembra/config/qt/config_dialogs_qt.h"

#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include "zembra/config/select_scope_form.h"
#include "zembra/config/setup_form.h"
#include "zembra/forms/qt/qt_forms.h"

namespace zembra::config {

namespace fq = forms::qt;

namespace {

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

void MakeButtons(std::initializer_list<forms::CommandButton*> buttons, QWidget* parent) {
    for (forms::CommandButton* b : buttons) {
        auto* button = new QPushButton(parent);
        button->setObjectName(QString::fromStdString(b->Name()));
        fq::Bind(*b, button);
    }
}

} // namespace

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
    for (forms::TextBox* label : {&form.ConfigName1_0, &form.ConfigName1_1}) {
        QLineEdit* line = MakeLine(*label, frame);
        line->setFrame(false);
    }
    MakeLine(form.ScopeName, frame);
    MakeList(form.ScopeList, frame);
    MakeButtons({&form.ScopeOk, &form.ScopeCancel, &form.ScopeHelp, &form.NewScopeButton, &form.DeleteScopeButton},
                window.get());
    fq::Bind(form.Window(), window.get());
    return window;
}

void RunSetupDialog(core::Instrument& instrument, core::SetupHost& host, bool save) {
    SetupForm form(instrument, host);
    std::unique_ptr<QWidget> window = BuildSetupWindow(form);
    form.Prepare(save);
    form.Window().Show(true);
}

void RunInstrumentNameDialog(core::Instrument& instrument, core::SetupHost& host) {
    SelectScopeForm form(instrument, host);
    std::unique_ptr<QWidget> window = BuildSelectScopeWindow(form);
    form.Window().Load();
    form.Window().Show(true);
}

} // namespace zembra::config
