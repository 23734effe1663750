// The hardware configuration dialog's controls and handlers (see
// hardware_config_form.h).
#include "zembra/config/hardware_config_form.h"

#include <cmath>
#include <string>

#include "zembra/config/dialog_support.h"
#include "zembra/config/kavonet_wrapper.h"
#include "zembra/config/user_gain_form.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/settings.h"
#include "zembra/core/settings_file.h"
#include "zembra/forms/services.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/automation_error.h"
#include "zembra/platform/control_host.h"
#include "zembra/platform/registry.h"

namespace zembra::config {

namespace {

// The text of the trailing list entry that offers a new instrument number; it also marks a free
// slot when written to the file.
constexpr const char* kFreeName = "Unnamed";
// The driver key kept at list position 0, beside the "DEMO" entry.
constexpr const char* kDemoKey = "Demo";
// A driver key that gets a fixed list of six devices and the model "User specified" instead of
// asking the locator.
constexpr const char* kFindDriver = "FindDrv";
constexpr forms::Color kGrey = 0xC0C0C0;
// The highest analog input count that InputCount accepts from the locator.
constexpr int kMaxInputs = 256;
constexpr int kFindDriverDevices = 6; // "Device 0" to "Device 5"
constexpr int kNoInputs = 0;          // a device whose input count is unusable
// The highest physical channel number that Channel_Click accepts, whatever the device's input
// count is.
constexpr int kMaxPhysical = 255;
// The 16-bit maximum; device numbers and board values above it are refused.
constexpr int kMaxBoardValue = 32767;

// A locator value as a whole number within lo..hi, or nullopt (not a number,
// not whole, out of range).
std::optional<int> WholeIn(const platform::Variant& value, int lo, int hi) {
    // The catch-all also covers std::stol's invalid_argument and out_of_range, and conversion
    // failures of the variant.
    try {
        // A text value is trimmed and must parse in full as base 10: " 12 " gives 12, while "12a"
        // gives nullopt because only 2 of its 3 characters are used.
        if (!value.IsNumeric()) {
            const std::string text(platform::ascii::TrimSpaces(value.ToString()));
            if (text.empty()) return std::nullopt;
            std::size_t used = 0;
            const long n = std::stol(text, &used, 10);
            if (used != text.size() || n < lo || n > hi) return std::nullopt;
            return static_cast<int>(n);
        }
        const double d = value.To<double>();
        // A numeric value must be finite and whole: 8.0 gives 8, while 2.5 or NaN gives nullopt.
        if (!std::isfinite(d) || d != std::floor(d) || d < lo || d > hi) return std::nullopt;
        return static_cast<int>(d);
    } catch (...) {
        return std::nullopt;
    }
}

// Channel list texts carry a leading blank, for example " 3"; Channel_Click trims the text before
// parsing it.
std::string ListNumber(int n) { return " " + std::to_string(n); }

} // namespace

std::optional<int> DeviceNumberOf(std::string_view key) {
    // A key shorter than seven characters has no seventh character to read.
    if (key.size() < 7) return std::nullopt;
    // The first six characters are dropped. "Device 3" leaves " 3", whose blank is skipped, giving
    // 3; "Device0" leaves "0", giving 0; "Device12x" gives 12.
    std::string_view rest = key.substr(6);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    int n = 0;
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
        n = n * 10 + (rest[digits] - '0');
        // The check runs after each digit, so a long digit run stops before int can overflow:
        // "Device 99999" gives nullopt once the value reaches 99999.
        if (n > kMaxBoardValue) return std::nullopt;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return n;
}

HardwareConfigForm::HardwareConfigForm(core::Instrument& instrument, core::SetupHost& setupHost,
                                       ConfigWindowHost& window, ConfigObjects objects)
    : m_instrument(instrument), m_setupHost(setupHost), m_window(window), m_objects(std::move(objects)) {
    // The default locator is created from the programmatic id each time FillDriverList runs.
    if (!m_objects.makeLocator) m_objects.makeLocator = [] { return platform::CreateDispatchObject(kLocatorProgId); };
    if (!m_objects.makeControl) {
        // One client site serves every control. The factory lambda and m_site both hold it, so it
        // lives as long as the form.
        auto site = std::make_shared<platform::BasicSite>(true);
        m_site = site;
        m_objects.makeControl = [site](std::string_view progId) -> std::shared_ptr<platform::Dispatch> {
            return platform::CreateControl(progId, site.get());
        };
    }

    // Layout coordinates below are in units of 15 twips.
    constexpr int u = 15;
    m_form.SetCaption("Configure Zembra");
    m_form.SetBorder(forms::BorderStyle::FixedDialog);
    m_form.SetBackColor(kGrey);
    m_form.SetFontName("MS Sans Serif");
    m_form.SetFontSize(8.25);
    m_form.SetFontBold(true);
    m_form.Move(0, 0, 5130, 3255);

    struct Row {
        forms::Label& label;
        const char* caption;
        forms::Control& control;
        const char* tip;
    };
    const Row rows[] = {
        {lbInstrument, "&Instrument", combInstrumentName, "Select an Instrument or enter new name"},
        {lbDriver, "&Driver", DriverSelect, "Select a Driver"},
        {lbConfig, "&Configuration", editCfgFileName, ""},
        {lbModel, "Model", lbDeviceName, "Model of Selected Device"},
        {lbDevice, "De&vice", DeviceSelect, "Select a Device number"},
        {lbChn1, "Channel &1", ChnSelect0, "Map Zembra channel to Device channel"},
        {lbChn2, "Channel &2", ChnSelect1, "Map Zembra channel to Device channel"},
    };
    // The rows are stacked 27 units apart from the top; each label sits 3 units lower than its
    // control so its text lines up.
    int top = 8;
    for (const Row& r : rows) {
        r.label.SetParent(&m_form);
        r.label.SetCaption(r.caption);
        r.label.Move(8 * u, (top + 3) * u, 90 * u, 18 * u);
        r.control.SetParent(&m_form);
        r.control.Move(100 * u, top * u, 140 * u, 21 * u);
        r.control.SetToolTipText(r.tip);
        r.control.SetForeColor(forms::kGreen);
        r.control.SetBackColor(forms::kBlack);
        top += 27;
    }
    combInstrumentName.SetText("*");
    // The name box takes at most 14 characters, the length a stored instrument name keeps.
    combInstrumentName.SetMaxLength(14);
    int row = 0;
    // OK, Cancel and Help form one column to the right of the rows, 30 units apart.
    for (forms::CommandButton* b : {&cmdOK, &cmdCancel, &cmdHelp}) {
        b->SetParent(&m_form);
        b->Move(252 * u, (8 + 30 * row) * u, 80 * u, 24 * u);
        ++row;
    }
    cmdOK.SetCaption("OK");
    cmdCancel.SetCaption("Cancel");
    cmdCancel.SetCancel(true);
    cmdHelp.SetCaption("&Help");

    m_form.OnLoad = [this] { Form_Load(); };
    m_form.OnUnload = [this](int&) { Form_Unload(); };
    combInstrumentName.OnClick = [this] { Instrument_Click(); };
    combInstrumentName.OnGotFocus = [this] { m_window.SetEntryFocus(true); };
    // Losing the focus commits the typed name, just as Enter does below.
    combInstrumentName.OnLostFocus = [this] {
        m_window.SetEntryFocus(false);
        CommitInstrumentName();
    };
    combInstrumentName.OnKeyPress = [this](int& key) {
        // Key 13 is Enter. Setting the key to 0 swallows it, so the box does not take it as input.
        if (key == 13) {
            key = 0;
            CommitInstrumentName();
        }
    };
    DriverSelect.OnClick = [this] { Driver_Click(); };
    DeviceSelect.OnClick = [this] { Device_Click(); };
    ChnSelect0.OnClick = [this] { Channel_Click(0); };
    ChnSelect1.OnClick = [this] { Channel_Click(1); };
    // The configuration box shows the record's key and takes no input.
    editCfgFileName.OnKeyPress = [](int& key) { key = 0; };
    editCfgFileName.OnKeyDown = [](int& key, int) {
        if (key == 46) key = 0; // Delete
    };
    // Every change of the text puts the caret at its end.
    editCfgFileName.OnChange = [this] { editCfgFileName.SetSelStart(static_cast<int>(editCfgFileName.Text().size())); };
    cmdOK.OnClick = [this] { Ok_Click(); };
    cmdCancel.OnClick = [this] { m_form.Unload(); };
    cmdHelp.OnClick = [] { ShowHelpContext(kHardwareHelpContext); };
    m_form.KeepInitialState();
}

HardwareConfigForm::~HardwareConfigForm() {
    // The handler is cleared first, so unloading from the destructor neither stores the position
    // nor calls the window host.
    m_form.OnUnload = nullptr;
    if (m_form.Loaded()) m_form.Unload();
    // The proxies are released only after the unload.
    m_locator = {};
    m_sr = {};
    m_ldd = {};
}

// --- Opening and closing.

void HardwareConfigForm::Form_Load() {
    // This state is reset on every load, because the same form object can be loaded again.
    m_suppressDriverClick = false;
    m_accepted = false;
    // Records whether a real driver was live before the switch below; Form_Unload's cancel path
    // depends on it.
    m_leftRealDriver = m_instrument.gHwConfig.DriverType != core::kDriverTypeSimulated;
    m_records.fill(core::HardwareConfig{});
    m_editedEntry = -1;
    // The two controls are created on the first load only and kept for later openings.
    if (!m_sr) m_sr = platform::DispatchProxy(m_objects.makeControl("Kavonet.KavonetSR"));
    if (!m_ldd) m_ldd = platform::DispatchProxy(m_objects.makeControl("Kavonet.KavonetLDD"));
    if (m_leftRealDriver) {
        // The live instrument becomes the simulated one as a whole, as the
        // start-up makes it: its driver key, device and inputs go with the
        // board, so neither the back end nor the panels keep the board's.
        core::HardwareConfig& live = m_instrument.gHwConfig;
        core::SetDemoConfig(live);
        // The board type is derived from the simulated model that SetDemoConfig just set.
        live.BoardType = core::BoardTypeFromModel(live.DriverType, live.Model.ToString());
    }
    // Driver type 0, the "DEMO" list position, is what LoadDriver then brings up.
    m_instrument.gHwConfig.DriverType = 0;
    try {
        (void)core::LoadDriver(m_instrument);
    } catch (const platform::AutomationError&) {
        // No scope-hardware control: nothing to switch over.
    }
    // The instrument list must come first: it fills m_records, and FillDriverList preselects the
    // driver of the current instrument's record.
    FillInstrumentList();
    FillDriverList();
    // Puts the mouse pointer back to normal; RunHardwareDialog showed the hourglass before the
    // load.
    forms::Application::Instance().SetPointer(forms::MousePointer::Default);
    // Restores the dialog's fixed size and keeps the position it was placed at.
    m_form.Move(m_form.Left(), m_form.Top(), 5130, 3255);
}

void HardwareConfigForm::Form_Unload() {
    // The position is stored on every close, whether by OK, by Cancel or otherwise.
    StorePosition(m_instrument.FormPositions, m_form, core::kFormConfig);
    // The locator is dropped on each close; the next FillDriverList creates a new one.
    m_locator = {};
    if (!m_accepted && m_leftRealDriver) {
        // Cancelled after the load moved a real instrument onto the simulated
        // one: the panels stop offering the driver's external trigger and
        // user input ranges, which the simulated instrument lacks.
        m_window.EnableUserGain(false);
        // An empty proxy leaves the core without user gain codes.
        RefreshUserGainCodes(m_instrument, {});
        m_window.ApplyHardwareConfigToPanel(m_instrument.gHwConfig);
        m_window.FillTriggerSourceList();
    }
}

// --- The locator.

std::shared_ptr<platform::Dispatch> HardwareConfigForm::Locate(std::string_view member,
                                                               std::vector<platform::Variant> args) const {
    // With no locator, every lookup yields null.
    if (!m_locator) return nullptr;
    try {
        // The product key goes first in every locator call: Locate("DriverInfo", {key}) calls
        // DriverInfo(kProductKey, key).
        args.insert(args.begin(), platform::Variant(kProductKey));
        // The member is resolved by name. A result that is not an object, or an error, ends up as
        // null.
        return m_locator.Invoke(m_locator.IdOf(member), platform::InvokeKind::Method, args).ToDispatch();
    } catch (const platform::AutomationError&) {
        return nullptr;
    }
}

std::shared_ptr<platform::Dispatch>
HardwareConfigForm::Parameter(const std::string& driverKey, const std::string& deviceKey, std::string_view name) const {
    // Calls ParmInfo(product key, driver key, device key, parameter name).
    return Locate("ParmInfo", {platform::Variant(driverKey), platform::Variant(deviceKey), platform::Variant(name)});
}

namespace {

// The items of a locator collection (Count, Item(1..Count)); errors end the list.
std::vector<platform::DispatchProxy> ItemsOf(const std::shared_ptr<platform::Dispatch>& collection) {
    std::vector<platform::DispatchProxy> items;
    if (!collection) return items;
    try {
        platform::DispatchProxy c(collection);
        // Items are numbered from 1. A failing item ends the list but keeps those collected so
        // far, and null items are skipped.
        const std::int32_t count = c.Get<std::int32_t>("Count");
        for (std::int32_t i = 1; i <= count; ++i) {
            auto item = c.Get<std::shared_ptr<platform::Dispatch>>("Item", i);
            if (item) items.emplace_back(std::move(item));
        }
    } catch (const platform::AutomationError&) {}
    return items;
}

std::string TextOf(const platform::DispatchProxy& item, std::string_view member) {
    try {
        // An empty text stands for an error; the callers treat it as a missing key.
        return item.Get<std::string>(member);
    } catch (const platform::AutomationError&) {
        return {};
    }
}

std::optional<platform::Variant> ValueOf(const std::shared_ptr<platform::Dispatch>& object) {
    if (!object) return std::nullopt;
    try {
        // The parameter's data lives in its "value" property.
        return platform::DispatchProxy(object).Get("value");
    } catch (const platform::AutomationError&) {
        return std::nullopt;
    }
}

} // namespace

std::string HardwareConfigForm::DriverKeyAt(int position) const {
    // An out-of-range position gives an empty key, which matches neither kFindDriver nor any
    // locator key.
    if (position < 0 || position >= static_cast<int>(m_driverKeys.size())) return {};
    return m_driverKeys[static_cast<std::size_t>(position)];
}

// --- The lists.

void HardwareConfigForm::FillInstrumentList() {
    combInstrumentName.Clear();
    {
        // The eight name and hardware reads below all happen while this snapshot exists.
        core::SettingsSnapshot snapshot(m_instrument.IniFile);
        // Unnamed slots are skipped, and each entry's item data keeps its instrument number: with
        // instruments 1 and 3 named, entries 0 and 1 hold 1 and 3.
        for (int n = 1; n <= 8; ++n) {
            const std::string name = core::ReadScopeName(m_instrument.IniFile, n);
            if (core::IsUnnamed(name)) continue;
            combInstrumentName.AddItem(name);
            combInstrumentName.SetItemData(combInstrumentName.ListCount() - 1, n);
            (void)core::ReadHardwareConfig(m_instrument.IniFile, n, m_records[static_cast<std::size_t>(n)]);
        }
    }
    // The current instrument's entry is selected if listed; otherwise nothing is, and
    // CurrentInstrument falls back to entry 0.
    if (combInstrumentName.ListCount() > 0) {
        const int entry = FindInstrumentEntry(m_instrument.gScopeNumber);
        if (entry >= 0) combInstrumentName.SetListIndex(entry);
    } else {
        // With no named instrument, a single "Zembra" entry stands for gScopeNumber pinned to 1..8
        // (0 becomes 1), and the live configuration takes that name.
        const int n = std::clamp<int>(m_instrument.gScopeNumber, 1, 8);
        m_instrument.gHwConfig.InstrumentName = "Zembra";
        combInstrumentName.AddItem("Zembra");
        combInstrumentName.SetItemData(0, n);
        combInstrumentName.SetListIndex(0);
        (void)core::ReadHardwareConfig(m_instrument.IniFile, n, m_records[static_cast<std::size_t>(n)]);
    }
    // The free entry is added only while fewer than eight instruments are listed; with all eight
    // named there is none.
    if (combInstrumentName.ListCount() < 8) combInstrumentName.AddItem(kFreeName);
}

void HardwareConfigForm::FillDriverList() {
    DriverSelect.Clear();
    // "DEMO" is position 0 with item data 0. m_driverKeys and m_driverNames stay parallel to the
    // list positions.
    DriverSelect.AddItem("DEMO");
    DriverSelect.SetItemData(0, 0);
    m_driverKeys.assign(1, kDemoKey);
    m_driverNames.assign(1, "DEMO");
    // A new locator is made for each fill; without one, only "DEMO" is offered.
    m_locator = platform::DispatchProxy(m_objects.makeLocator ? m_objects.makeLocator() : nullptr);
    if (!m_locator) return;
    for (const platform::DispatchProxy& item : ItemsOf(Locate("DriverGroupInfo", {}))) {
        // The loop stops once the list holds "DEMO" plus 30 drivers, so no position exceeds
        // kMaxListedDrivers.
        if (DriverSelect.ListCount() > kMaxListedDrivers) break;
        const std::string key = TextOf(item, "Key");
        if (key.empty()) continue;
        // A driver is skipped when its probe gives fewer than two inputs: a single-input device,
        // an unusable count, or no device that initialises.
        if (ProbeDriverChannels(key) <= 1) continue;
        const std::string name = TextOf(item, "value");
        DriverSelect.AddItem(name);
        const int position = DriverSelect.ListCount() - 1;
        // The item data equals the position, which is the value DriverType stores.
        DriverSelect.SetItemData(position, position);
        m_driverKeys.push_back(key);
        m_driverNames.push_back(name);
    }
    // Preselects the current record's driver; a stored DriverType beyond the list leaves no driver
    // selected.
    const int entry = DriverEntryFor(m_records[static_cast<std::size_t>(CurrentInstrument())]);
    if (entry >= 0) DriverSelect.SetListIndex(entry);
}

// The stored driver type is the driver's position in the list.
int HardwareConfigForm::DriverEntryFor(const core::HardwareConfig& record) const {
    // Because the item data equals the position, DriverType n finds entry n whenever n is listed.
    for (int i = 0; i < DriverSelect.ListCount(); ++i)
        if (DriverSelect.ItemData(i) == record.DriverType) return i;
    return -1;
}

int HardwareConfigForm::ProbeDriverChannels(const std::string& driverKey) {
    int result = 0;
    // This local wrapper closes the driver on both controls when it goes out of scope.
    CKavonet kavonet;
    kavonet.SetSR(m_sr);
    kavonet.SetLDD(m_ldd);
    auto info = Locate("DriverInfo", {platform::Variant(driverKey)});
    if (!info) return 0;
    // The driver's own "Key" is the name it is opened under, which can differ from the group key
    // used for lookups.
    std::string opensAs = TextOf(platform::DispatchProxy(info), "Key");
    for (const platform::DispatchProxy& device : ItemsOf(info)) {
        const std::string key = TextOf(device, "Key");
        const auto n = DeviceNumberOf(key);
        if (key.empty() || !n) continue;
        // Only devices that initialise are probed. The result is the input count of the last one,
        // or 0 when none initialises.
        if (!kavonet.InitializeDevice(opensAs, static_cast<std::int16_t>(*n))) continue;
        result = InputCount(driverKey, key).value_or(0);
    }
    return result;
}

// The device's analog inputs: nullopt when the locator has no count. A count
// that is no whole number in 1..256 is reported and counts as no inputs.
std::optional<int> HardwareConfigForm::InputCount(const std::string& driverKey, const std::string& deviceKey) const {
    const auto value = ValueOf(Parameter(driverKey, deviceKey, "AI.Channels"));
    if (!value) return std::nullopt;
    if (const auto n = WholeIn(*value, 1, kMaxInputs)) return n;
    std::string text;
    try {
        // Even the text of a bad value can fail to convert; "?" is shown then.
        text = value->ToString();
    } catch (const platform::AutomationError&) {
        text = "?";
    }
    forms::Services::Messages().Show("Invalid number of analog inputs = " + text + " (" + deviceKey + " of " +
                                         driverKey + ")",
                                     forms::mb::kOKOnly | forms::mb::kCritical, "Configure Hardware");
    return kNoInputs;
}

void HardwareConfigForm::FillDeviceList(int driverPosition, std::int16_t& count, int selectedDevice) {
    DeviceSelect.Clear();
    // For "DEMO" the list gets a single "Device0" entry, and `count` is left untouched.
    if (driverPosition == 0) {
        DeviceSelect.AddItem("Device0");
        return;
    }
    CKavonet kavonet;
    kavonet.SetSR(m_sr);
    kavonet.SetLDD(m_ldd);
    const std::string driverKey = DriverKeyAt(driverPosition);
    if (driverKey == kFindDriver) {
        for (int n = 0; n < kFindDriverDevices; ++n) DeviceSelect.AddItem("Device " + std::to_string(n));
    } else if (auto info = Locate("DriverInfo", {platform::Variant(driverKey)})) {
        std::string opensAs = TextOf(platform::DispatchProxy(info), "Key");
        for (const platform::DispatchProxy& device : ItemsOf(info)) {
            const std::string key = TextOf(device, "Key");
            const auto n = DeviceNumberOf(key);
            if (key.empty() || !n) continue;
            // A device is listed by its locator key, for example "Device 2", and only when it
            // initialises.
            if (kavonet.InitializeDevice(opensAs, static_cast<std::int16_t>(*n))) DeviceSelect.AddItem(key);
        }
    }
    // The list size is written back through `count`, which is the record's BoardCount when called
    // from Driver_Click.
    count = static_cast<std::int16_t>(DeviceSelect.ListCount());
    if (count == 0) return;
    // `selectedDevice` is used as a list position; one outside the list selects the first entry.
    DeviceSelect.SetListIndex(selectedDevice >= 0 && selectedDevice < count ? selectedDevice : 0);
}

void HardwareConfigForm::ReadDeviceParameters(core::HardwareConfig& record, const std::string& driverKey,
                                              const std::string& deviceKey) {
    const auto model = ValueOf(Parameter(driverKey, deviceKey, "Model"));
    // Without a Model parameter, the driver key serves as the model.
    record.Model = model ? *model : platform::Variant(driverKey);
    auto number = [&](std::string_view name, int lo, int hi, int fallback) {
        const auto value = ValueOf(Parameter(driverKey, deviceKey, name));
        // A missing parameter, or one that is not a whole number within lo..hi, gives the
        // fallback.
        return static_cast<std::int16_t>(value ? WholeIn(*value, lo, hi).value_or(fallback) : fallback);
    };
    // A missing count gives 2 inputs; an invalid one gives 0, which InputCount has already
    // reported.
    record.Channels = static_cast<std::int16_t>(InputCount(driverKey, deviceKey).value_or(2));
    record.BaseAddress = number("Address", 0, kMaxBoardValue, 0);
    record.Irq = number("AI.IRQ.1", 0, kMaxBoardValue, 0);
    record.Dma = number("AI.DMA.1", 0, kMaxBoardValue, 0);
}

void HardwareConfigForm::FillChannelLists(int count, int chn0, int chn1, int channels) {
    ChnSelect0.Clear();
    ChnSelect1.Clear();
    for (int i = 0; i < count; ++i) {
        ChnSelect0.AddItem(ListNumber(i));
        ChnSelect1.AddItem(ListNumber(i));
    }
    // An out-of-range chn0 selects input 0.
    if (count > 0) ChnSelect0.SetListIndex(chn0 >= 0 && chn0 < count ? chn0 : 0);
    // An out-of-range chn1 selects input 1 when the device has at least two: with a count of 4 and
    // chn1 = 7, index 1 is selected.
    if (chn1 >= 0 && chn1 < count)
        ChnSelect1.SetListIndex(chn1);
    else if (count > 1)
        ChnSelect1.SetListIndex(1);
    // Channel 2 is disabled and greyed for a device with a single input.
    ChnSelect1.SetEnabled(channels > 1);
    ChnSelect1.SetForeColor(channels > 1 ? forms::kGreen : kGrey);
}

void HardwareConfigForm::ShowDriverState() {
    const int idx = CurrentInstrument();
    core::HardwareConfig& record = m_records[static_cast<std::size_t>(idx)];
    const int position = DriverSelect.ListIndex();
    // With "DEMO" or no driver selected, every device control is disabled and the model is blank.
    if (position <= 0) {
        DeviceSelect.SetEnabled(false);
        ChnSelect0.SetEnabled(false);
        ChnSelect1.SetEnabled(false);
        editCfgFileName.SetEnabled(false);
        lbDeviceName.SetCaption("");
        return;
    }
    DeviceSelect.SetEnabled(true);
    ChnSelect0.SetEnabled(true);
    ChnSelect1.SetEnabled(true);
    // The configuration box stays disabled even for a real driver; it only shows the key.
    editCfgFileName.SetEnabled(false);
    const std::string key = DriverKeyAt(DriverSelect.ItemData(position));
    std::string model;
    if (key == kFindDriver) {
        model = "User specified";
    } else {
        const auto value = ValueOf(Parameter(key, DeviceSelect.Text(), "Model"));
        // Without a Model parameter, the driver's display name from the locator is used.
        model = value ? value->ToString() : m_driverNames[static_cast<std::size_t>(DriverSelect.ItemData(position))];
    }
    // The record's model is overwritten with the text that is shown.
    record.Model = platform::Variant(model);
    lbDeviceName.SetCaption(model);
}

int HardwareConfigForm::CurrentInstrument() const {
    int entry = combInstrumentName.ListIndex();
    // With no selection, the first entry counts as the current one.
    if (entry < 0) entry = 0;
    const int n = combInstrumentName.ListCount() > 0 ? combInstrumentName.ItemData(entry) : 0;
    // Any item data outside 0..8 falls back to 0, which selects m_records[0], a record no
    // instrument number uses.
    return n >= 0 && n <= 8 ? n : 0;
}

int HardwareConfigForm::FindInstrumentEntry(int instrument) const {
    for (int i = 0; i < combInstrumentName.ListCount(); ++i)
        if (combInstrumentName.ItemData(i) == instrument) return i;
    return -1;
}

int HardwareConfigForm::FirstFreeInstrumentNumber() const {
    // Returns the lowest number without an entry (with entries for 1 and 3 it gives 2), or 0 when
    // all eight are taken.
    for (int n = 1; n <= 8; ++n)
        if (FindInstrumentEntry(n) < 0) return n;
    return 0;
}

// --- Handlers.

void HardwareConfigForm::Instrument_Click() {
    const int idx = CurrentInstrument();
    // Remembers the clicked entry; CommitInstrumentName renames that entry rather than whatever is
    // selected later.
    m_editedEntry = combInstrumentName.ListIndex();
    // Clears the driver selection with Driver_Click suppressed, so the new instrument's record is
    // not reset by it.
    m_suppressDriverClick = true;
    DriverSelect.SetListIndex(-1);
    m_suppressDriverClick = false;
    const int entry = DriverEntryFor(m_records[static_cast<std::size_t>(idx)]);
    // Then selects the driver stored in the new instrument's record, if it is listed.
    if (entry >= 0) DriverSelect.SetListIndex(entry);
}

void HardwareConfigForm::Driver_Click() {
    if (m_suppressDriverClick || DriverSelect.ListIndex() < 0) return;
    const int idx = CurrentInstrument();
    core::HardwareConfig& record = m_records[static_cast<std::size_t>(idx)];
    // For both display channels, whatever driver is chosen, the V/div index is put back on the
    // hardware (ChnThis is 0-based, so channel 1 is 0), and user gain is turned off with code 0.
    for (int channel = 1; channel <= 2; ++channel) {
        try {
            m_instrument.ScopeControl().Put(core::scopeid::ChnThis, static_cast<std::int16_t>(channel - 1));
            m_instrument.ScopeControl().Put(core::scopeid::ChnSensitivity,
                                            m_instrument.gSettings.Channel[channel].VdivIndex);
        } catch (const platform::AutomationError&) {
            // Without a control there is no sensitivity to put back.
        }
        m_instrument.gSettings.Channel[channel].UserGainOn = core::kFalse;
        m_instrument.gSettings.Channel[channel].GainCode = 0;
    }
    const int position = DriverSelect.ListIndex();
    const int data = DriverSelect.ItemData(position);
    // A real driver's record takes the driver key as its ConfigFile and the list position as its
    // DriverType.
    if (data != 0) {
        m_window.EnableUserGain(true);
        record.ConfigFile = DriverKeyAt(data);
        record.DriverType = static_cast<std::int16_t>(position);
        // The device list writes BoardCount and preselects the record's Device.
        FillDeviceList(position, record.BoardCount, record.Device);
        editCfgFileName.SetText(record.ConfigFile);
    } else {
        m_window.EnableUserGain(false);
        // "DEMO" resets the whole record to the simulated configuration; its device count goes
        // into a throwaway variable.
        core::SetDemoConfig(record);
        record.DriverType = 0;
        std::int16_t scratch = 0;
        FillDeviceList(0, scratch, record.Device);
        editCfgFileName.SetText(record.ConfigFile);
    }
    ShowDriverState();
}

void HardwareConfigForm::Device_Click() {
    const int idx = CurrentInstrument();
    core::HardwareConfig& record = m_records[static_cast<std::size_t>(idx)];
    // Takes the device number from the list text: "Device 2" gives 2.
    const auto n = DeviceNumberOf(DeviceSelect.Text());
    if (n && DriverSelect.ListIndex() >= 0) {
        record.Device = static_cast<std::int16_t>(*n);
        ReadDeviceParameters(record, DriverKeyAt(DriverSelect.ItemData(DriverSelect.ListIndex())), DeviceSelect.Text());
        // Both channel lists get one entry per input, with the record's Chn0 and Chn1 preselected.
        FillChannelLists(record.Channels, record.Chn0, record.Chn1, record.Channels);
    }
    // The model caption is refreshed even when the text holds no device number.
    lbDeviceName.SetCaption(record.Model.ToString());
}

void HardwareConfigForm::Channel_Click(int list) {
    forms::ComboBox& box = list == 0 ? ChnSelect0 : ChnSelect1;
    const std::string text = box.Text();
    const std::string trimmed(platform::ascii::TrimSpaces(text));
    int v = 0;
    try {
        // Empty text counts as 0. Text that std::stoi cannot parse becomes -1 and is refused; stoi
        // does take leading digits, so "3x" gives 3.
        if (!trimmed.empty()) v = std::stoi(trimmed);
    } catch (...) {
        v = -1;
    }
    // Only 0..255 passes, whatever the list holds; anything else is reported and the focus goes
    // back to the box.
    if (v < 0 || v > kMaxPhysical) {
        forms::Services::Messages().Show("Invalid physical channel = " + text,
                                         forms::mb::kOKOnly | forms::mb::kCritical, "Configure Hardware");
        FocusIfPossible(box);
        return;
    }
    // Values inside the list also move its selection. A typed value past the list, such as 7 with
    // 4 inputs, is kept in the record only.
    if (v < box.ListCount() && box.ListIndex() != v) box.SetListIndex(v);
    core::HardwareConfig& record = m_records[static_cast<std::size_t>(CurrentInstrument())];
    (list == 0 ? record.Chn0 : record.Chn1) = static_cast<std::int16_t>(v);
}

void HardwareConfigForm::CommitInstrumentName() {
    const int entry = m_editedEntry;
    // Before any instrument click the entry is -1, so nothing is committed.
    if (entry < 0 || entry >= combInstrumentName.ListCount()) return;
    const std::string typed = combInstrumentName.Text();
    const int last = combInstrumentName.ListCount() - 1;
    // A blank name on the trailing free entry puts the free text back. On an instrument entry it
    // removes that entry and keeps a free entry at the end.
    if (platform::ascii::TrimSpaces(typed).empty()) {
        if (entry == last) {
            combInstrumentName.SetList(entry, kFreeName);
            combInstrumentName.SetListIndex(entry);
        } else {
            const int selected = combInstrumentName.ListIndex();
            combInstrumentName.RemoveItem(entry);
            const int newLast = combInstrumentName.ListCount() - 1;
            if (newLast < 0 || combInstrumentName.List(newLast) != kFreeName) combInstrumentName.AddItem(kFreeName);
            // The selection moves up one row. Example: with A, B and Unnamed and B selected,
            // clearing B leaves A and Unnamed, with A selected.
            if (selected > 0) combInstrumentName.SetListIndex(selected - 1);
            m_editedEntry = combInstrumentName.ListIndex();
        }
        return;
    }
    combInstrumentName.SetList(entry, typed);
    // Naming the free entry claims the lowest unused number and appends a new free entry while
    // that keeps the list at 8 or fewer: with A(1), C(3) and Unnamed, typing "D" gives D number 2
    // and a new Unnamed. When no number is free, the entry keeps its item data.
    if (entry == last) {
        const int n = FirstFreeInstrumentNumber();
        if (n != 0) {
            combInstrumentName.SetItemData(entry, n);
            if (combInstrumentName.ListCount() <= 7) combInstrumentName.AddItem(kFreeName);
        }
    }
    if (combInstrumentName.ListIndex() != entry) combInstrumentName.SetListIndex(entry);
}

void HardwareConfigForm::WriteHardwareSection() {
    m_instrument.gScopeNumber = static_cast<std::int16_t>(CurrentInstrument());
    core::SettingsFile& file = m_instrument.IniFile;
    // All eight names are reset to free first, so instruments removed from the list end up unnamed
    // in the file.
    for (int n = 1; n <= 8; ++n) (void)core::WriteScopeName(file, n, kFreeName);
    for (int i = 0; i < combInstrumentName.ListCount(); ++i) {
        const std::string text = combInstrumentName.List(i);
        // Writing stops at the first free entry, normally the last one in the list.
        if (platform::ascii::TrimSpaces(text) == kFreeName) break;
        const int n = combInstrumentName.ItemData(i);
        if (n < 1 || n > 8) continue;
        const core::HardwareConfig& r = m_records[static_cast<std::size_t>(n)];
        // Every key ends with the instrument number, for example "DriverType3", "Device 3" and
        // "Chn03".
        const std::string suffix = std::to_string(n);
        (void)core::WriteScopeName(file, n, text);
        (void)file.WriteRaw(core::kSystemSetupSection, "DriverType" + suffix, std::to_string(r.DriverType));
        (void)file.WriteRaw(core::kSystemSetupSection, "Device " + suffix, std::to_string(r.Device));
        (void)file.WriteRaw(core::kSystemSetupSection, "ConfigFile" + suffix, r.ConfigFile);
        (void)file.WriteRaw(core::kSystemSetupSection, "Chn0" + suffix, std::to_string(r.Chn0));
        (void)file.WriteRaw(core::kSystemSetupSection, "Chn1" + suffix, std::to_string(r.Chn1));
    }
}

void HardwareConfigForm::Ok_Click() {
    const int selected = combInstrumentName.ListIndex();
    // OK on the free entry only closes the dialog. m_accepted stays false, so Form_Unload takes
    // the cancel path.
    if (selected >= 0 && combInstrumentName.List(selected) == kFreeName) {
        m_form.Unload();
        return;
    }
    m_instrument.gScopeNumber = static_cast<std::int16_t>(CurrentInstrument());
    // Without a valid instrument number, OK likewise just closes.
    if (m_instrument.gScopeNumber < 1) {
        m_form.Unload();
        return;
    }
    core::HardwareConfig& record = m_records[static_cast<std::size_t>(m_instrument.gScopeNumber)];
    // The box holds a driver's key only while a driver is selected; otherwise
    // the record keeps its own.
    if (DriverSelect.ListIndex() >= 0) record.ConfigFile = editCfgFileName.Text();
    WriteHardwareSection();
    // The live configuration becomes a copy of the record that was just written.
    m_instrument.gHwConfig = m_records[static_cast<std::size_t>(m_instrument.gScopeNumber)];
    // Display channels 1 and 2 take the chosen physical inputs.
    m_instrument.gSettings.Channel[1].PhysicalChannel = m_instrument.gHwConfig.Chn0;
    m_instrument.gSettings.Channel[2].PhysicalChannel = m_instrument.gHwConfig.Chn1;
    (void)core::SaveSetup(m_instrument, m_setupHost, m_instrument.gScopeNumber, 0, "Default");
    // The input-range list's gain codes of the new driver and device.
    RefreshUserGainCodes(m_instrument, m_ldd);
    try {
        // The back end follows the new driver type; the hardware is re-initialised and the panels
        // refreshed only when LoadDriver succeeds.
        core::SelectBackEnd(m_instrument, m_instrument.gHwConfig.DriverType);
        if (core::LoadDriver(m_instrument)) {
            core::ReinitialiseHardware(m_instrument);
            m_setupHost.RefreshPanelControls();
            core::DsoUpdateSettings(m_instrument);
        }
    } catch (const platform::AutomationError&) {
        // No scope-hardware control: the file is written, the hardware waits
        // for the next start.
    }
    m_window.ApplyHardwareConfigToPanel(m_instrument.gHwConfig);
    m_window.FillTriggerSourceList();
    // Set before the unload, so Form_Unload skips the cancel path.
    m_accepted = true;
    m_form.Unload();
}

} // namespace zembra::config
