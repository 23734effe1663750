// The configuration windows drawn offscreen: each dialog's widgets follow its
// form (caption, rows, enabled states), and a screenshot of each goes to
// build/<preset>/screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include "config_fixture.h"
#include "recorders.h"
#include "zembra/config/hardware_config_form.h"
#include "zembra/config/qt/config_dialogs_qt.h"
#include "zembra/config/select_scope_form.h"
#include "zembra/config/setup_form.h"
#include "zembra/config/user_gain_form.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/testsupport/screen.h"

namespace zc = zembra::core;
namespace zf = zembra::forms;
namespace zp = zembra::platform;
namespace zcfg = zembra::config;

namespace {

zf::qt::QtApplication& App() {
    static int argc = 1;
    static char name[] = "config_gui_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new zf::qt::QtApplication(argc, argv, false);
    return *app;
}

// Shows the window, lets it paint, and writes its screenshot.
void Snap(QWidget& window, const std::string& name) {
    QApplication::processEvents();
    const auto file = zembra::testsupport::SaveScreenshot(window.grab().toImage(), name);
    EXPECT_FALSE(file.empty()) << name;
}

class ConfigGui : public configtest::ConfigDialogTest {
protected:
    void SetUp() override {
        App();
        ConfigDialogTest::SetUp();
    }
};

TEST_F(ConfigGui, SetupDialogInBothModes) {
    ASSERT_TRUE(zc::SaveSetup(inst, host, 1, 2, "Bench"));
    ASSERT_TRUE(zc::SaveSetup(inst, host, 1, 5, "Field"));
    for (bool save : {true, false}) {
        zcfg::SetupForm form(inst, host);
        auto window = zcfg::BuildSetupWindow(form);
        form.Prepare(save);
        form.Window().Show(false);
        EXPECT_EQ(window->windowTitle().toStdString(),
                  save ? "Save Instrument Settings" : "Recall Previously Saved Setup");
        auto* list = window->findChild<QListWidget*>("SetupList");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count(), 3);
        auto* newButton = window->findChild<QPushButton*>("NewSetupButton");
        ASSERT_NE(newButton, nullptr);
        EXPECT_EQ(newButton->isVisibleTo(window.get()), save);
        Snap(*window, save ? "config_setup_save" : "config_setup_recall");
        form.CancelButton.Press();
    }
}

TEST_F(ConfigGui, InstrumentNameDialog) {
    ASSERT_TRUE(zc::WriteScopeName(inst.IniFile, 1, "Lab"));
    ASSERT_TRUE(zc::WriteScopeName(inst.IniFile, 3, "Bench"));
    zcfg::SelectScopeForm form(inst, host);
    auto window = zcfg::BuildSelectScopeWindow(form);
    form.Window().Load();
    form.Window().Show(false);
    EXPECT_EQ(window->windowTitle().toStdString(), "Config Instrument Name");
    auto* name = window->findChild<QLineEdit*>("ScopeName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text().toStdString(), "Lab");
    EXPECT_EQ(name->maxLength(), 14);
    Snap(*window, "config_select_scope");
    form.ScopeCancel.Press();
}

class NoWindow final : public zcfg::ConfigWindowHost {
public:
    void EnableUserGain(bool) override {}
    void ApplyHardwareConfigToPanel(const zc::HardwareConfig&) override {}
    void FillTriggerSourceList() override {}
};

TEST_F(ConfigGui, HardwareDialogWithoutALocator) {
    coretest::FakeScopeInstalled scope{inst};
    NoWindow window;
    zcfg::ConfigObjects objects;
    objects.makeLocator = [] { return std::shared_ptr<zp::Dispatch>(); };
    objects.makeControl = [](std::string_view) { return std::shared_ptr<zp::Dispatch>(); };
    zcfg::HardwareConfigForm form(inst, host, window, objects);
    auto widget = zcfg::BuildHardwareWindow(form);
    form.Window().Load();
    form.DriverSelect.SetListIndex(0);
    form.Window().Show(false);
    EXPECT_EQ(widget->windowTitle().toStdString(), "Configure Zembra");
    auto* device = widget->findChild<QComboBox*>("DeviceSelect");
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->isEnabled());
    EXPECT_EQ(device->currentText().toStdString(), "");
    Snap(*widget, "config_hardware_demo");
    form.cmdCancel.Press();
}

class OneTableHost final : public zcfg::UserGainHost {
public:
    zp::DispatchProxy MainLdd() override { return {}; }
    bool Channel2Shown() override { return false; }
};

TEST_F(ConfigGui, UserGainDialogInManual) {
    coretest::FakeScopeInstalled scope{inst};
    inst.gHwConfig.DriverType = 1;
    inst.gSettings.Channel[1].UserGainOn = zc::kTrue;
    OneTableHost gainHost; // no control: the list stays empty, Manual is off
    zcfg::UserGainForm form(inst, gainHost);
    auto widget = zcfg::BuildUserGainWindow(form);
    form.Window().Show(false);
    EXPECT_EQ(widget->windowTitle().toStdString(), "Setup User-Defined Input Range");
    auto* range = widget->findChild<QComboBox*>("ComboRange");
    ASSERT_NE(range, nullptr);
    EXPECT_FALSE(range->isEnabled());
    Snap(*widget, "config_user_gain");
    form.UserCmdOk.Press();
}

} // namespace
