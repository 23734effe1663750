// frmGain: the user input-range dialog. Lists the input ranges of the
// configured device's gain table (read through the main window's
// logical-device control) and lets the user switch display channel 1 or 2
// between Automatic and Manual and pick its range. Every choice goes into the
// settings model at once and is pushed to the hardware. Also the range list
// itself (BuildRangeList), which the core's user gain codes follow.
//
// Thread: the window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zembra/core/hardware_config.h"
#include "zembra/core/instrument.h"
#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/platform/dispatch.h"

namespace zembra::config {

inline constexpr int kUserGainHelpContext = 81;

// Volts as the dialog shows them: "5.00 V", "625 mV", "500 nV", "0 V".
std::string FormatVolts(double value);
// "<min> to <max + one code step>"; mask <= 0 shows the table's maximum.
std::string FormatRange(float max, float min, std::int32_t mask);

// The range list of the configured driver and device: texts in list order
// and the driver gain code of each. Without a gain table, one entry
// (-5 V to 5 V, code 0); entries with code 256 or above are skipped and
// identical texts merged. `available` is false (and the lists empty) when
// the control cannot give a descriptor. Leaves the control without a driver.
struct RangeList {
    bool available = false;
    std::vector<std::string> texts;
    std::vector<std::int16_t> codes;
};
RangeList BuildRangeList(const platform::DispatchProxy& ldd, const core::HardwareConfig& config);

// Hands the core the gain codes of the current driver and device (start-up,
// after the configuration's OK); the simulated instrument has none.
void RefreshUserGainCodes(core::Instrument& instrument, const platform::DispatchProxy& ldd);

// What the dialog needs of the main window.
class UserGainHost {
public:
    virtual ~UserGainHost() = default;
    // The main window's logical-device control (KavonetLDD1).
    virtual platform::DispatchProxy MainLdd() = 0;
    // Whether the channel-2 panel is shown.
    virtual bool Channel2Shown() = 0;
};

class UserGainForm {
public:
    UserGainForm(core::Instrument& instrument, UserGainHost& host);
    ~UserGainForm();
    UserGainForm(const UserGainForm&) = delete;
    UserGainForm& operator=(const UserGainForm&) = delete;

    forms::Form& Window() { return m_form; }

    forms::Panel3D GainPanel{"Panel3D1"};
    forms::Ribbon BtnGain0{"BtnGain", 0}, BtnGain1{"BtnGain", 1};
    forms::Label lbAutomatic{"Label1", 0}, lbManual{"Label1", 1}, lbChannel{"Label1", 2}, lbRange{"Label1", 3};
    forms::ComboBox CombChn{"CombChn"};
    forms::ComboBox ComboRange{"ComboRange"};
    forms::CheckBox UserGnTop{"UserGnTop"};
    forms::CommandButton UserCmdOk{"UserCmdOk"}, UserHelp{"UserHelp"};

private:
    void Form_Load();
    void Mode_Click(bool manual, bool down);
    void Range_Click();
    void Channel_Click();
    void ShowChannel(int channel);
    void ShowMode(bool manual);
    int SelectedChannel() const { return CombChn.ListIndex() + 1; }

    core::Instrument& m_instrument;
    UserGainHost& m_host;
    forms::Form m_form{"frmGain"};
    forms::RibbonGroup m_modes;
    bool m_showing = false;
    bool m_available = false;
};

} // namespace zembra::config
