// The user input-range dialog (see user_gain_form.h).
#include "zembra/config/user_gain_form.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "zembra/config/dialog_support.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/settings.h"
#include "zembra/platform/automation_error.h"

namespace zembra::config {

namespace {

namespace lddid {
// Dispatch ids of the logical-device control's properties, used as given.
constexpr platform::DispId kDllName = 2;
constexpr platform::DispId kDevice = 3;
constexpr platform::DispId kMask = 46;
constexpr platform::DispId kGainDefined = 48;
constexpr platform::DispId kGainCount = 49;
constexpr platform::DispId kGainCode = 100;
constexpr platform::DispId kGainMin = 102;
constexpr platform::DispId kGainMax = 103;
} // namespace lddid

// Text colour of both lists while the channel is in Automatic.
constexpr forms::Color kGrey = 0xC0C0C0;
constexpr int kMaxGainCode = 256; // codes at and above it cannot carry bit 15

} // namespace

// Multiplies by 1000 up to three times until the magnitude reaches 1, so step picks V, mV, µV or
// nV. The 1e-7 margin lets 0.9999999 count as 1 V. Volts keep two decimals and the smaller units
// none: 0.25 gives "250 mV" and -0.005 gives "-5 mV". Zero runs all three steps, then is reset to
// step 1, giving "0 V". kUnits[0] is never used, and anything under half a nanovolt prints as "0
// nV".
std::string FormatVolts(double value) {
    static constexpr const char* kUnits[] = {"", " V", " mV", " \xC2\xB5V", " nV"};
    int step = 1;
    if (value > 0) {
        while (step < 4 && value + 1e-7 < 1) {
            value *= 1000;
            ++step;
        }
    } else {
        while (step < 4 && value - 1e-7 > -1) {
            value *= 1000;
            ++step;
        }
    }
    char text[64];
    if (value == 0) {
        step = 1;
        std::snprintf(text, sizeof text, "0");
    } else if (step == 1) {
        std::snprintf(text, sizeof text, "%.2f", std::round(value * 100) / 100);
    } else {
        std::snprintf(text, sizeof text, "%.0f", std::round(value));
    }
    return std::string(text) + kUnits[step];
}

// The upper end is raised by one code step when mask is positive. With max 2.5, min -2.5 and mask
// 4096 it becomes about 2.5012, printed "2.50 V".
std::string FormatRange(float max, float min, std::int32_t mask) {
    const float upper = mask > 0 ? max + (max - min) / static_cast<float>(mask) : max;
    return FormatVolts(min) + " to " + FormatVolts(upper);
}

// The driver file and device must be written before the mask and gains are read. A device with no
// gain table gets one ±5 V range with code 0. Otherwise each gain below kMaxGainCode becomes a
// row. Rows with the same text are dropped, and the first one's code is kept. texts and codes stay
// parallel, so a list position indexes codes.
RangeList BuildRangeList(const platform::DispatchProxy& ldd, const core::HardwareConfig& config) {
    RangeList list;
    try {
        ldd.Put(lddid::kDllName, config.ConfigFile);
        ldd.Put(lddid::kDevice, config.Device);
        const std::int32_t mask = ldd.Get<std::int32_t>(lddid::kMask);
        auto add = [&list](std::string text, std::int16_t code) {
            for (const std::string& t : list.texts)
                if (t == text) return;
            list.texts.push_back(std::move(text));
            list.codes.push_back(code);
        };
        if (!ldd.Get<bool>(lddid::kGainDefined)) {
            add(FormatRange(5, -5, mask), 0);
        } else {
            const std::int16_t n = ldd.Get<std::int16_t>(lddid::kGainCount);
            for (std::int16_t i = 0; i < n; ++i) {
                const std::int16_t code = ldd.Get<std::int16_t>(lddid::kGainCode, i);
                if (code >= kMaxGainCode) continue;
                add(FormatRange(ldd.Get<float>(lddid::kGainMax, i), ldd.Get<float>(lddid::kGainMin, i), mask), code);
            }
        }
        list.available = true;
    } catch (const platform::AutomationError&) {
        // No descriptor for this driver and device: no ranges to offer.
        list = RangeList{};
    }
    // The driver-file property is cleared after every build, whether it succeeded or not, and any
    // error from that is ignored.
    try {
        ldd.Put(lddid::kDllName, std::string());
    } catch (const platform::AutomationError&) {}
    return list;
}

// A simulated driver or an empty proxy clears the user gain codes, without touching the control.
void RefreshUserGainCodes(core::Instrument& instrument, const platform::DispatchProxy& ldd) {
    if (instrument.gHwConfig.DriverType == core::kDriverTypeSimulated || !ldd) {
        core::SetUserGainCodes(instrument, {});
        return;
    }
    const RangeList list = BuildRangeList(ldd, instrument.gHwConfig);
    core::SetUserGainCodes(instrument, list.codes);
}

UserGainForm::UserGainForm(core::Instrument& instrument, UserGainHost& host) : m_instrument(instrument), m_host(host) {
    constexpr int u = 15;
    m_form.SetCaption("Setup User-Defined Input Range");
    m_form.SetBorder(forms::BorderStyle::FixedDialog);
    m_form.SetFontName("MS Sans Serif");
    m_form.SetFontSize(8.25);
    m_form.SetFontBold(true);
    // Form size given directly in twips: 303 by 135 pixels at 15 twips a pixel.
    m_form.Move(0, 0, 4545, 2025);

    GainPanel.SetParent(&m_form);
    GainPanel.SetToolTipText("Specify the channel input range");
    GainPanel.Move(6 * u, 6 * u, 200 * u, 102 * u);
    BtnGain0.SetParent(&GainPanel);
    BtnGain0.SetToolTipText("Let Zembra decide the input range ");
    BtnGain0.Move(4 * u, 8 * u, 20 * u, 20 * u);
    BtnGain1.SetParent(&GainPanel);
    BtnGain1.SetToolTipText("User Specify the input range");
    // Each ribbon with its caption to its right, the Manual pair clear of
    // the Automatic caption and of the panel's edge.
    BtnGain1.Move(108 * u, 8 * u, 20 * u, 20 * u);
    // Grouping the two ribbons makes pressing one release the other; both handlers then ignore the
    // release.
    m_modes.Add(BtnGain0);
    m_modes.Add(BtnGain1);
    struct Text {
        forms::Label& label;
        const char* caption;
        int left, top, width;
    };
    for (const Text& t : {Text{lbAutomatic, "&Automatic", 26, 10, 78}, Text{lbManual, "&Manual", 130, 10, 66},
                          Text{lbChannel, "&Channel", 6, 40, 80}, Text{lbRange, "&Input Range", 6, 60, 80}}) {
        t.label.SetParent(&GainPanel);
        t.label.SetCaption(t.caption);
        t.label.Move(t.left * u, t.top * u, t.width * u, 18 * u);
    }
    CombChn.SetParent(&GainPanel);
    CombChn.Move(90 * u, 38 * u, 100 * u, 21 * u);
    ComboRange.SetParent(&GainPanel);
    ComboRange.SetToolTipText("Select input range");
    // The range under its label, across the panel: "-10.00 V to 10.00 V"
    // needs more than the channel list's width.
    ComboRange.Move(6 * u, 78 * u, 188 * u, 21 * u);
    for (forms::Control* c : {static_cast<forms::Control*>(&CombChn), static_cast<forms::Control*>(&ComboRange)}) {
        c->SetForeColor(forms::kGreen);
        c->SetBackColor(forms::kBlack);
    }
    UserGnTop.SetParent(&m_form);
    UserGnTop.SetToolTipText("Make this dialog always on top of other forms");
    UserGnTop.Move(6 * u, 112 * u, 200 * u, 18 * u);
    UserCmdOk.SetParent(&m_form);
    UserCmdOk.SetCaption("&Close");
    UserCmdOk.SetToolTipText("Close user-defined input range dialog");
    UserCmdOk.SetCancel(true);
    UserCmdOk.Move(212 * u, 8 * u, 76 * u, 24 * u);
    UserHelp.SetParent(&m_form);
    UserHelp.SetCaption("&Help");
    UserHelp.SetToolTipText("Help");
    UserHelp.Move(212 * u, 38 * u, 76 * u, 24 * u);

    m_form.OnLoad = [this] { Form_Load(); };
    // Only the press (a nonzero value) reaches Mode_Click as down.
    BtnGain0.OnClickValue = [this](int value) { Mode_Click(false, value != 0); };
    BtnGain1.OnClickValue = [this](int value) { Mode_Click(true, value != 0); };
    ComboRange.OnClick = [this] { Range_Click(); };
    CombChn.OnClick = [this] { Channel_Click(); };
    // The always-on-top choice is applied to the form at once and kept in the settings as kTrue or
    // kFalse.
    UserGnTop.OnClick = [this] {
        const bool top = UserGnTop.Value() != 0;
        m_form.SetAlwaysOnTop(top);
        m_instrument.gSettings.UserGainTopMost = top ? core::kTrue : core::kFalse;
    };
    UserCmdOk.OnClick = [this] { m_form.Unload(); };
    UserHelp.OnClick = [] { ShowHelpContext(kUserGainHelpContext); };
    m_form.KeepInitialState();
}

UserGainForm::~UserGainForm() {
    if (m_form.Loaded()) m_form.Unload();
}

void UserGainForm::Form_Load() {
    // A simulated driver leaves both lists empty and shows no channel.
    if (m_instrument.gHwConfig.DriverType == core::kDriverTypeSimulated) return;
    const RangeList list = BuildRangeList(m_host.MainLdd(), m_instrument.gHwConfig);
    // Manual needs at least one range, not just a successful read.
    m_available = list.available && !list.texts.empty();
    for (const std::string& text : list.texts) ComboRange.AddItem(text);
    // The codes are stored in list order, so a list position stored as GainCode picks the matching
    // code.
    core::SetUserGainCodes(m_instrument, list.codes);
    const int shown = m_host.Channel2Shown() ? 2 : 1;
    // m_showing makes the selection change below skip Channel_Click; ShowChannel is then called
    // directly. Channel 2 is shown first when the host shows it.
    m_showing = true;
    CombChn.AddItem("Chan  1");
    CombChn.AddItem("Chan  2");
    CombChn.SetListIndex(shown - 1);
    m_showing = false;
    ShowChannel(shown);
    UserGnTop.SetValue(m_instrument.gSettings.UserGainTopMost != 0 ? 1 : 0);
}

// Shows a channel's mode and range without storing or pushing anything.
void UserGainForm::ShowChannel(int channel) {
    // Channel is indexed by the channel number 1 or 2. With no ranges a channel set to Manual is
    // shown as Automatic. A GainCode outside the list selects nothing, and m_showing keeps these
    // sets from reaching Mode_Click and Range_Click.
    const core::ChannelSettings& c = m_instrument.gSettings.Channel[channel];
    const bool manual = m_available && c.UserGainOn != 0;
    m_showing = true;
    (manual ? BtnGain1 : BtnGain0).SetValue(true);
    ComboRange.SetListIndex(c.GainCode >= 0 && c.GainCode < ComboRange.ListCount() ? c.GainCode : -1);
    m_showing = false;
    ShowMode(manual);
    BtnGain1.SetEnabled(m_available);
}

// Manual: both lists are the user's, in green. Automatic: both are greyed and
// disabled, so the channel cannot change until Manual is pressed again.
void UserGainForm::ShowMode(bool manual) {
    for (forms::ComboBox* list : {&CombChn, &ComboRange}) {
        list->SetEnabled(manual);
        list->SetForeColor(manual ? forms::kGreen : kGrey);
    }
}

// Programmatic changes and releases are ignored. Manual is refused without ranges, leaving the
// stored mode as it was. Only a real change of mode is stored and pushed through
// DsoUpdateSettings.
void UserGainForm::Mode_Click(bool manual, bool down) {
    if (m_showing || !down) return;
    const int ch = SelectedChannel();
    if (ch < 1 || ch > 2) return;
    if (manual && !m_available) return; // no ranges to choose from
    m_instrument.gSettings.Channel[ch].UserGainOn = manual ? core::kTrue : core::kFalse;
    ShowMode(manual);
    core::DsoUpdateSettings(m_instrument);
}

// Stores the list position, not the driver code, as GainCode. Picking the range already stored
// pushes nothing.
void UserGainForm::Range_Click() {
    if (m_showing) return;
    const int ch = SelectedChannel();
    const int position = ComboRange.ListIndex();
    if (ch < 1 || ch > 2 || position < 0) return;
    core::ChannelSettings& c = m_instrument.gSettings.Channel[ch];
    if (position == c.GainCode) return;
    c.GainCode = static_cast<std::int16_t>(position);
    core::DsoUpdateSettings(m_instrument);
}

// Only redisplays the channel; nothing is stored until the mode or range is clicked.
void UserGainForm::Channel_Click() {
    if (m_showing) return;
    const int ch = SelectedChannel();
    if (ch >= 1 && ch <= 2) ShowChannel(ch);
}

} // namespace zembra::config
