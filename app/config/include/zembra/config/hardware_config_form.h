// fmConfigZembra: the hardware configuration dialog. For each of up to eight
// instruments the user picks a name, a driver (the simulated instrument
// "DEMO" or a driver the configuration locator lists), a device of it and the
// physical inputs of display channels 1 and 2; OK writes the hardware keys of
// every listed instrument, makes the chosen one current and re-initialises
// the hardware. Opening the dialog puts the live instrument on the simulated
// back end, with the simulated instrument's driver key, device and inputs;
// closed any other way than by OK it stays there (the file is
// untouched, so the next start comes up as before), and the panels then
// offer what the simulated instrument has. The drivers are probed through CKavonet over the dialog's own
// service-request and logical-device controls.
//
// The form holds its controls and handlers on the forms layer, so it runs
// without a display; the Qt window only draws it. The dialog's hidden board
// controls are left out.
//
// Thread: the window thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zembra/core/hardware_config.h"
#include "zembra/core/instrument.h"
#include "zembra/core/setups.h"
#include "zembra/forms/combo_edit.h"
#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/platform/dispatch.h"

namespace zembra::config {

inline constexpr int kHardwareHelpContext = 80;
inline constexpr const char* kLocatorProgId = "Kavonet.ConfigLocator";
inline constexpr const char* kProductKey = "Brevik\\Kavonet";
// The driver list holds "DEMO" and at most this many drivers: a driver's
// position (1..30) is what the instrument stores as its driver type.
inline constexpr int kMaxListedDrivers = 30;

// What the dialog needs of the main window beyond the setup host.
class ConfigWindowHost {
public:
    virtual ~ConfigWindowHost() = default;
    // "User &Gain..." and the user input-range buttons of channels 1 and 2:
    // enabled and shown (a real driver) or disabled and hidden ("DEMO").
    virtual void EnableUserGain(bool enabled) = 0;
    // After OK: the panel shows the new hardware and the trigger sources.
    virtual void ApplyHardwareConfigToPanel(const core::HardwareConfig& config) = 0;
    virtual void FillTriggerSourceList() = 0;
    // The instrument-name list took (true) or lost (false) the keyboard
    // focus: the main window's keys are left alone meanwhile.
    virtual void SetEntryFocus(bool /*focused*/) {}
};

// Where the dialog gets its outside objects; the defaults create them through
// the registry (the locator by programmatic id, the controls sited on the
// dialog). Tests plug in scripted ones. A factory returns null when the
// object cannot be created.
struct ConfigObjects {
    std::function<std::shared_ptr<platform::Dispatch>()> makeLocator;
    std::function<std::shared_ptr<platform::Dispatch>(std::string_view progId)> makeControl;
};

// The number a list or key text holds from its seventh character on, as the
// runtime reads it (leading blanks skipped, digits up to the first other
// character); nullopt when there is no digit or the value is above 32767.
std::optional<int> DeviceNumberOf(std::string_view key);

class HardwareConfigForm {
public:
    HardwareConfigForm(core::Instrument& instrument, core::SetupHost& setupHost, ConfigWindowHost& window,
                       ConfigObjects objects = {});
    ~HardwareConfigForm();
    HardwareConfigForm(const HardwareConfigForm&) = delete;
    HardwareConfigForm& operator=(const HardwareConfigForm&) = delete;

    forms::Form& Window() { return m_form; }
    const core::HardwareConfig& Record(int instrument) const {
        return m_records.at(static_cast<std::size_t>(instrument));
    }
    const std::vector<std::string>& DriverKeys() const { return m_driverKeys; }

    forms::Label lbInstrument{"Label1", 0}, lbDriver{"Label1", 1}, lbConfig{"Label1", 2}, lbModel{"Label1", 3},
        lbDevice{"Label1", 4}, lbChn1{"Label1", 5}, lbChn2{"Label1", 6};
    forms::ComboEdit combInstrumentName{"combInstrumentName"};
    forms::ComboBox DriverSelect{"DriverSelect"};
    forms::TextBox editCfgFileName{"editCfgFileName"};
    forms::Label lbDeviceName{"lbDeviceName"};
    forms::ComboBox DeviceSelect{"DeviceSelect"};
    forms::ComboBox ChnSelect0{"ChnSelect", 0};
    forms::ComboBox ChnSelect1{"ChnSelect", 1};
    forms::CommandButton cmdOK{"cmdOK"}, cmdCancel{"cmdCancel"}, cmdHelp{"cmdHelp"};

private:
    void Form_Load();
    void Form_Unload();
    void FillInstrumentList();
    void FillDriverList();
    int ProbeDriverChannels(const std::string& driverKey);
    void FillDeviceList(int driverPosition, std::int16_t& count, int selectedDevice);
    void ReadDeviceParameters(core::HardwareConfig& record, const std::string& driverKey, const std::string& deviceKey);
    void FillChannelLists(int count, int chn0, int chn1, int channels);
    void ShowDriverState();
    int CurrentInstrument() const;
    int FindInstrumentEntry(int instrument) const;
    int FirstFreeInstrumentNumber() const;
    int DriverEntryFor(const core::HardwareConfig& record) const;
    std::optional<int> InputCount(const std::string& driverKey, const std::string& deviceKey) const;
    void WriteHardwareSection();
    void Instrument_Click();
    void Driver_Click();
    void Device_Click();
    void Channel_Click(int list);
    void CommitInstrumentName();
    void Ok_Click();

    // The locator's answer to a member, or null (no locator, no object, an error).
    std::shared_ptr<platform::Dispatch> Locate(std::string_view member, std::vector<platform::Variant> args) const;
    std::shared_ptr<platform::Dispatch> Parameter(const std::string& driverKey, const std::string& deviceKey,
                                                  std::string_view name) const;
    std::string DriverKeyAt(int position) const;

    core::Instrument& m_instrument;
    core::SetupHost& m_setupHost;
    ConfigWindowHost& m_window;
    ConfigObjects m_objects;
    forms::Form m_form{"fmConfigZembra"};
    std::array<core::HardwareConfig, 9> m_records{};
    bool m_suppressDriverClick = false;
    bool m_accepted = false;       // OK wrote the file and re-initialised
    bool m_leftRealDriver = false; // the load moved a real instrument onto the simulated one
    int m_editedEntry = -1;
    platform::DispatchProxy m_locator;
    platform::DispatchProxy m_sr, m_ldd;
    std::shared_ptr<void> m_site; // the controls' client site
    std::vector<std::string> m_driverKeys;
    std::vector<std::string> m_driverNames;
};

} // namespace zembra::config
