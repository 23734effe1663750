// The configuration windows drawn offscreen: each dialog's widgets follow its
// form (caption, rows, enabled states), and a screenshot of each goes to
// build/<preset>/screenshots. The hardware dialog and the user input-range
// dialog are also drawn over the engine's built-in catalogue, through the
// real locator and driver-product controls registered with zembra-regsvr.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include <cstdlib>
#include <filesystem>

#include "config_fixture.h"
#include "recorders.h"
#include "zembra/config/hardware_config_form.h"
#include "zembra/config/qt/config_dialogs_qt.h"
#include "zembra/config/select_scope_form.h"
#include "zembra/config/setup_form.h"
#include "zembra/config/user_gain_form.h"
#include "zembra/engine/kavonet32.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/platform/control_host.h"
#include "zembra/testsupport/screen.h"

namespace zc = zembra::core;
namespace zf = zembra::forms;
namespace zp = zembra::platform;
namespace zcfg = zembra::config;

namespace {

// One Qt application serves the whole process and is never deleted. argc and argv are static
// because QApplication keeps references to them.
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
    // The Qt application is created before the base fixture resets the application and installs
    // the services.
    void SetUp() override {
        App();
        ConfigDialogTest::SetUp();
    }
};

// Setups saved in slots 2 and 5 give three rows with the default row. New shows only in save mode.
// Cancel unloads each form before the next one is built.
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

// Names stored for scopes 1 and 3; the dialog shows scope 1's name with a 14 character limit.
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

// Window host that ignores every call the hardware dialog makes.
class NoWindow final : public zcfg::ConfigWindowHost {
public:
    void EnableUserGain(bool) override {}
    void ApplyHardwareConfigToPanel(const zc::HardwareConfig&) override {}
    void FillTriggerSourceList() override {}
};

// A null locator and null controls leave the device list disabled and empty.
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

// Gives an empty control proxy and shows only channel 1.
class OneTableHost final : public zcfg::UserGainHost {
public:
    zp::DispatchProxy MainLdd() override { return {}; }
    bool Channel2Shown() override { return false; }
};

// Channel 1 is stored as Manual, but with no ranges the form shows Automatic, so the range list is
// disabled.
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

// What a container shows cut or overlapping among its own widgets: a caption
// wider than its label, a widget leaving the container or lying over a
// sibling.
std::vector<std::string> LayoutFaults(const QWidget& container) {
    // Only direct children are checked, in the container's own coordinates. Each pair is compared
    // once. The mnemonic '&' is removed before a caption is measured.
    std::vector<std::string> faults;
    const QList<QWidget*> children = container.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (int i = 0; i < children.size(); ++i) {
        const QWidget* w = children[i];
        const std::string name =
            w->objectName().toStdString() + " (" +
            (qobject_cast<const QLabel*>(w) ? qobject_cast<const QLabel*>(w)->text() : "").toStdString() + ")";
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            const int need = QFontMetrics(label->font()).horizontalAdvance(QString(label->text()).remove('&'));
            if (need > label->width())
                faults.push_back(name + " is cut: needs " + std::to_string(need) + " px, has " +
                                 std::to_string(label->width()));
        }
        if (!container.rect().contains(w->geometry())) faults.push_back(name + " leaves its container");
        for (int j = i + 1; j < children.size(); ++j)
            if (w->geometry().intersects(children[j]->geometry()))
                faults.push_back(name + " overlaps " + children[j]->objectName().toStdString());
    }
    return faults;
}

// The ribbons with their captions, the lists and their labels each in a
// place of their own inside the panel.
TEST_F(ConfigGui, UserGainDialogCutsAndOverlapsNothing) {
    // Both the panel, found by its object name, and the window itself are checked for cut and
    // overlapping widgets.
    coretest::FakeScopeInstalled scope{inst};
    inst.gHwConfig.DriverType = 1;
    OneTableHost gainHost;
    zcfg::UserGainForm form(inst, gainHost);
    auto widget = zcfg::BuildUserGainWindow(form);
    form.Window().Show(false);
    QApplication::processEvents();
    auto* panel = widget->findChild<QWidget*>("Panel3D1");
    ASSERT_NE(panel, nullptr);
    for (const QWidget* area : {static_cast<const QWidget*>(panel), static_cast<const QWidget*>(widget.get())})
        for (const auto& fault : LayoutFaults(*area))
            ADD_FAILURE() << area->objectName().toStdString() << ": " << fault;
    form.UserCmdOk.Press();
}

// Registers a module's classes with zembra-regsvr into the test registry.
int RegSvr(const char* module) {
    namespace ts = zembra::testsupport;
    const std::string command = "\"" + (ts::BinDir() / "zembra-regsvr").string() + "\" \"" +
                                (ts::LibDir() / module).string() + "\" > /dev/null";
    return std::system(command.c_str());
}

class ConfigGuiCatalogue : public ConfigGui {
protected:
    // Skips when the tool is missing. Both modules are registered before the catalogue is
    // reloaded.
    void SetUp() override {
        ConfigGui::SetUp();
        if (!std::filesystem::exists(zembra::testsupport::BinDir() / "zembra-regsvr"))
            GTEST_SKIP() << "zembra-regsvr is not built";
        ASSERT_EQ(RegSvr("libkavonet32.so"), 0);
        ASSERT_EQ(RegSvr("libkvxocx32.so"), 0);
        KvSimReloadCatalogue(); // the built-in one: the private home has no engine.ini
    }
};

// The dialog as a user first meets it on the built-in catalogue: the drivers
// found, the first board with its second device chosen.
TEST_F(ConfigGuiCatalogue, HardwareDialogOnTheDefaultCatalogue) {
    coretest::FakeScopeInstalled scope{inst};
    NoWindow window;
    zcfg::HardwareConfigForm form(inst, host, window);
    auto widget = zcfg::BuildHardwareWindow(form);
    form.Window().Load();
    // ZSIM1 has one input: hidden. FindDrv opens ZSIM16, the default driver.
    ASSERT_EQ(form.DriverKeys(), (std::vector<std::string>{"Demo", "ZSIM16", "HOLVEN", "FindDrv"}));
    // Index 1 picks ZSIM16 and its device at index 1, "Device1"; the driver's config name, board
    // name and sixteen inputs follow from that choice.
    form.DriverSelect.UserSelect(1);
    form.DeviceSelect.UserSelect(1);
    form.Window().Show(false);
    auto* driver = widget->findChild<QComboBox*>("DriverSelect");
    auto* device = widget->findChild<QComboBox*>("DeviceSelect");
    auto* config = widget->findChild<QLineEdit*>("editCfgFileName");
    ASSERT_TRUE(driver && device && config);
    EXPECT_EQ(driver->count(), 4);
    EXPECT_EQ(driver->currentText().toStdString(), "ZSIM16 ZS-1612"); // the locator's text
    EXPECT_TRUE(device->isEnabled());
    EXPECT_EQ(device->currentText().toStdString(), "Device1");
    EXPECT_EQ(config->text().toStdString(), "ZSIM16");
    EXPECT_EQ(form.lbDeviceName.Caption(), "ZS-1612PCI");
    EXPECT_EQ(form.ChnSelect0.ListCount(), 16);
    EXPECT_EQ(form.ChnSelect1.ListIndex(), 1);
    Snap(*widget, "config_hardware_catalogue");
    form.cmdCancel.Press();
}

// The main window's logical-device control, made on a site of its own.
class CatalogueGainHost final : public zcfg::UserGainHost {
public:
    // The control is made on first use and kept, so every call during the host's life shares one
    // control and its site.
    zp::DispatchProxy MainLdd() override {
        if (!m_ldd) m_ldd = zp::CreateControl("Kavonet.KavonetLDD", &m_site);
        return zp::DispatchProxy(zp::QueryInterface<zp::Dispatch>(m_ldd));
    }
    bool Channel2Shown() override { return true; }

private:
    zp::BasicSite m_site{true};
    std::shared_ptr<zp::Control> m_ldd;
};

// Channel 2 in Manual on the PCI board's eight ranges, the third chosen.
TEST_F(ConfigGuiCatalogue, UserGainDialogInManual) {
    coretest::FakeScopeInstalled scope{inst};
    inst.gHwConfig.DriverType = 1;
    inst.gHwConfig.ConfigFile = "ZSIM16";
    inst.gHwConfig.Device = 1;
    inst.gSettings.Channel[2].UserGainOn = zc::kTrue;
    inst.gSettings.Channel[2].GainCode = 2;
    CatalogueGainHost gainHost;
    zcfg::UserGainForm form(inst, gainHost);
    auto widget = zcfg::BuildUserGainWindow(form);
    form.Window().Show(false);
    auto* range = widget->findChild<QComboBox*>("ComboRange");
    auto* channel = widget->findChild<QComboBox*>("CombChn");
    ASSERT_TRUE(range && channel);
    EXPECT_EQ(channel->currentText().toStdString(), "Chan  2");
    ASSERT_EQ(range->count(), 8);
    EXPECT_TRUE(range->isEnabled()) << "Manual: the range is the user's";
    EXPECT_EQ(range->currentText().toStdString(), "-2.50 V to 2.50 V");
    EXPECT_TRUE(form.BtnGain1.Value());
    Snap(*widget, "config_user_gain_manual");
    form.UserCmdOk.Press();
}

} // namespace
