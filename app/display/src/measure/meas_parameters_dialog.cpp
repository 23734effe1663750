// The measurement parameters dialog: its controls, refresh, commits, spins,
// lists and buttons; and the box commit rule both measurement dialogs share.
#include "zembra/display/meas_parameters_dialog.h"

#include <algorithm>

#include "zembra/core/instrument.h"
#include "zembra/core/value_text.h"
#include "zembra/forms/guards.h"
#include "zembra/forms/screens.h"
#include "zembra/forms/services.h"
#include "zembra/platform/runtime.h"

namespace zembra::measure {

namespace {

namespace rt = zembra::platform::runtime;

// A space in an entry box commits it and is swallowed.
constexpr int kSpaceKey = 32;
// These are the stored unit codes. UnitIndex treats every code other than percent as volts.
constexpr int kThresholdUnitPercent = 0;
constexpr int kThresholdUnitVolts = 1;
constexpr int kMinEdge = 1;
constexpr int kMaxEdge = 99;

// The outer limits of the thresholds, by unit: (percent, volts).
constexpr float kUpperLimit[2] = {125.0f, 10.0f};
// Both limits are exclusive, since ThresholdAccepts uses strict comparisons.
constexpr float kLowerLimit[2] = {-25.0f, -10.0f};
// The step of a spin, by unit.
constexpr float kThresholdStep[2] = {1.0f, 0.1f};
// The unit's reset values: upper, mid, lower.
constexpr float kUnitDefaults[2][3] = {{90.0f, 50.0f, 10.0f}, {1.0f, 0.0f, -1.0f}};

// These names caption the width ribbons and fill the delay threshold lists, so a delay list index
// is a level from 0 to 2.
constexpr const char* kLevelNames[3] = {"Upper", "Mid", "Lower"};
// The quantities the V1/V2 lists offer, in their order; each shows its name.
constexpr std::int16_t kLevelQuantities[5] = {kQuantityVmax, kQuantityVmin, kQuantityVtop, kQuantityVbase,
                                              kQuantityVavg};

// The dialog's size, twips.
constexpr int kDialogWidth = 6480;
constexpr int kDialogHeight = 4560;

// Any unit code other than percent maps to index 1, the volts column of the tables above.
int UnitIndex(std::int16_t unit) { return unit == kThresholdUnitPercent ? 0 : 1; }

// A list selects the entry of a stored value, or none for a value it has no
// entry for (kept stored until the user chooses).
void SelectEntry(forms::ListControl& list, int index) {
    // This gives the same no-selection rule and write-only-on-change behaviour as the options
    // dialog's list helper.
    const int wanted = index >= 0 && index < list.ListCount() ? index : -1;
    if (list.ListIndex() != wanted) list.SetListIndex(wanted);
}

} // namespace

// The handlers capture this and box, so both must outlive them, and refreshing is kept by address.
// m_edited marks user typing since focus, and it decides whether leaving the box commits.
void EntryBox::Wire(forms::TextBox& box, const bool& refreshing, OnEntry entry, std::function<void()> commit) {
    m_refreshing = &refreshing;
    m_commit = std::move(commit);
    // SelectAll selects the whole text on focus, while CaretFirst leaves the caret at 0 with
    // nothing selected. Clearing m_edited means that just passing through the box commits nothing.
    box.OnGotFocus = [this, &box, entry] {
        box.SetSelStart(0);
        box.SetSelLength(entry == OnEntry::SelectAll ? static_cast<int>(box.Text().size()) : 0);
        m_edited = false;
    };
    box.OnChange = [this] {
        // Text written while refreshing is the dialog's own, not an edit.
        if (!*m_refreshing) m_edited = true;
    };
    box.OnLostFocus = [this] {
        if (m_edited) Commit();
    };
    // A space commits even when nothing was typed. Setting keyAscii to 0 keeps the space out of
    // the text.
    box.OnKeyPress = [this](int& keyAscii) {
        if (keyAscii != kSpaceKey) return;
        keyAscii = 0;
        Commit();
    };
}

void EntryBox::CommitIfEdited() {
    if (m_edited) Commit();
}

void EntryBox::Commit() {
    // During a refresh nothing is committed and m_edited is left as it is. The flag is otherwise
    // cleared before the callback, whose own refresh would fire OnChange again.
    if (*m_refreshing) return;
    m_edited = false;
    if (m_commit) m_commit();
}

void ShowMeasureHelp(int context) {
    // The application beeps when there is no help file or when ShowContext reports failure.
    const std::string& helpFile = forms::Application::Instance().HelpFile();
    if (helpFile.empty() || !forms::Services::Help().ShowContext(helpFile, context))
        forms::Application::Instance().Beep();
}

// The kept position goes to the parameters slot, clamped to int16 as in the options dialog.
MeasParametersDialog::MeasParametersDialog(Measurements& measurements)
    : forms::Form("fmMeasSetParameter"), m_measurements(measurements) {
    Build();
    OnLoad = [this] { OnLoadForm(); };
    OnUnload = [this](int&) {
        core::FormPosition& place = m_measurements.Instrument().FormPositions[core::kFormMeasParameter];
        place.Left = static_cast<std::int16_t>(std::clamp(Left(), -32768, 32767));
        place.Top = static_cast<std::int16_t>(std::clamp(Top(), -32768, 32767));
    };
}

MeasParametersDialog::~MeasParametersDialog() {
    OnUnload = nullptr;
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) (*it)->SetParent(nullptr);
}

bool& MeasParametersDialog::Refreshing() { return m_measurements.Instrument().PanelRefreshing; }

float& MeasParametersDialog::Threshold(int i) {
    MeasureParameters& p = m_measurements.Setup().Parameters;
    // Index 0 is the upper threshold, 1 is mid, and any other index is lower. The reference points
    // into the live setup, so writes take effect at once.
    return i == 0 ? p.UpperThreshold : (i == 1 ? p.MidThreshold : p.LowerThreshold);
}

std::int16_t& MeasParametersDialog::EdgeNumber(int i) {
    MeasureParameters& p = m_measurements.Setup().Parameters;
    // Row 0 is the delay's from edge and any other row is its to edge.
    return i == 0 ? p.DelayFromNumber : p.DelayToNumber;
}

void MeasParametersDialog::Build() {
    SetCaption("Setup Parameters for Measurements");
    SetBorder(forms::BorderStyle::FixedDialog);
    Move(0, 0, kDialogWidth, kDialogHeight);
    // The lambda parents, places and registers a control, and the destructor unparents it through
    // m_controls.
    auto add = [this](forms::Control& c, int left, int top, int width, int height) {
        c.SetParent(this);
        c.Move(left, top, width, height);
        m_controls.push_back(&c);
    };
    const bool& refreshing = m_measurements.Instrument().PanelRefreshing;

    // Thresholds: unit ribbons, then the three boxes with their spins.
    const char* units[2] = {"Percent", "Volts"};
    for (int u = 0; u < 2; ++u) {
        m_unit[static_cast<std::size_t>(u)] = std::make_unique<forms::Ribbon>("MeasEdgeDefBttn", u);
        forms::Ribbon& r = *m_unit[static_cast<std::size_t>(u)];
        r.SetCaption(units[u]);
        m_unitGroup.Add(r);
        add(r, 120 + u * 1080, 120, 1020, 330);
        // The ribbon released by the press of the other one has nothing to do.
        r.OnClick = [this, u] {
            if (m_unit[static_cast<std::size_t>(u)]->Value()) ChooseUnit();
        };
    }
    for (int i = 0; i < 3; ++i) {
        const auto k = static_cast<std::size_t>(i);
        m_threshold[k] = std::make_unique<forms::TextBox>("MeasThreshold", i);
        // Eight characters leave room for a value with its unit, as RefreshControls writes it.
        m_threshold[k]->SetMaxLength(8);
        add(*m_threshold[k], 960, 540 + i * 420, 1080, 330);
        m_threshSpin[k] = std::make_unique<forms::SpinButton>("MeasThreshSpin", i);
        add(*m_threshSpin[k], 2070, 540 + i * 420, 255, 330);
        m_thresholdEntry[k].Wire(*m_threshold[k], refreshing, EntryBox::OnEntry::SelectAll,
                                 [this, i] { CommitThreshold(i); });
        m_threshSpin[k]->OnSpinUp = [this, i] { SpinThreshold(i, 1); };
        m_threshSpin[k]->OnSpinDown = [this, i] { SpinThreshold(i, -1); };
    }
    // Width levels.
    for (int level = 0; level < 3; ++level) {
        const auto k = static_cast<std::size_t>(level);
        m_widthP[k] = std::make_unique<forms::Ribbon>("MeasWidthPbttn", level);
        m_widthN[k] = std::make_unique<forms::Ribbon>("MeasWidthNbttn", level);
        m_widthP[k]->SetCaption(kLevelNames[level]);
        m_widthN[k]->SetCaption(kLevelNames[level]);
        m_widthPGroup.Add(*m_widthP[k]);
        m_widthNGroup.Add(*m_widthN[k]);
        // The plus column is at 2640 and the minus column at 3600, under the "+Width" and "-Width"
        // labels.
        add(*m_widthP[k], 2640, 540 + level * 420, 900, 330);
        add(*m_widthN[k], 3600, 540 + level * 420, 900, 330);
        m_widthP[k]->OnClick = [this, level] {
            // A ribbon released by its group fires too, but only the pressed one stores its level.
            if (Refreshing() || !m_widthP[static_cast<std::size_t>(level)]->Value()) return;
            m_measurements.Setup().Parameters.WidthPlus = static_cast<std::int16_t>(level);
            RefreshControls();
        };
        m_widthN[k]->OnClick = [this, level] {
            if (Refreshing() || !m_widthN[static_cast<std::size_t>(level)]->Value()) return;
            m_measurements.Setup().Parameters.WidthMinus = static_cast<std::int16_t>(level);
            RefreshControls();
        };
    }
    // Delay rows T1 and T2.
    m_fromSlope = std::make_unique<forms::Ribbon>("MeasDelayFromSlope");
    m_toSlope = std::make_unique<forms::Ribbon>("MeasDelayToSlope");
    for (int row = 0; row < 2; ++row) {
        const auto k = static_cast<std::size_t>(row);
        const int top = 1980 + row * 420;
        forms::Ribbon& slope = row == 0 ? *m_fromSlope : *m_toSlope;
        // "Falling" is only the initial caption; RefreshControls sets each one from the ribbon's
        // state.
        slope.SetCaption("Falling");
        add(slope, 480, top, 780, 330);
        slope.OnClick = [this, row] {
            if (Refreshing()) return;
            MeasureParameters& p = m_measurements.Setup().Parameters;
            // A pressed ribbon stores 1 and a released one stores 0, and RefreshControls reads 1
            // as pressed.
            const std::int16_t value = (row == 0 ? m_fromSlope : m_toSlope)->Value() ? 1 : 0;
            (row == 0 ? p.DelayFromSlope : p.DelayToSlope) = value;
            RefreshControls();
        };
        m_edgeNum[k] = std::make_unique<forms::TextBox>("MeasEdgeNum", row);
        add(*m_edgeNum[k], 1320, top, 600, 330);
        m_delaySpin[k] = std::make_unique<forms::SpinButton>("MeasDelaySpin", row);
        add(*m_delaySpin[k], 1950, top, 255, 330);
        m_edgeEntry[k].Wire(*m_edgeNum[k], refreshing, EntryBox::OnEntry::SelectAll, [this, row] { CommitEdge(row); });
        m_delaySpin[k]->OnSpinUp = [this, row] { SpinEdge(row, 1); };
        m_delaySpin[k]->OnSpinDown = [this, row] { SpinEdge(row, -1); };

        m_delayF[k] = std::make_unique<forms::ComboBox>("MeasDelayF", row);
        add(*m_delayF[k], 2280, top, 1020, 330);
        m_delayF[k]->OnClick = [this, row] {
            const int index = m_delayF[static_cast<std::size_t>(row)]->ListIndex();
            // The index is stored as the delay threshold level, 0 to 2, following kLevelNames.
            if (Refreshing() || index < 0) return;
            MeasureParameters& p = m_measurements.Setup().Parameters;
            (row == 0 ? p.DelayFromThreshold : p.DelayToThreshold) = static_cast<std::int16_t>(index);
            RefreshControls();
        };
        m_delayFchn[k] = std::make_unique<forms::ComboBox>("MeasDelayFchn", row);
        add(*m_delayFchn[k], 3360, top, 1020, 330);
        m_delayFchn[k]->OnClick = [this, row] {
            const int index = m_delayFchn[static_cast<std::size_t>(row)]->ListIndex();
            if (Refreshing() || index < 0) return;
            MeasureParameters& p = m_measurements.Setup().Parameters;
            (row == 0 ? p.DelayFromChannel : p.DelayToChannel) = static_cast<std::int16_t>(index);
            m_measurements.Display().AttachCursor(row + 1, index + 1);
            RefreshControls();
        };
    }
    // V1 and V2.
    for (int row = 0; row < 2; ++row) {
        const auto k = static_cast<std::size_t>(row);
        const int top = 3000 + row * 420;
        m_v1Combo[k] = std::make_unique<forms::ComboBox>("MeasV1Combo", row);
        add(*m_v1Combo[k], 480, top, 1200, 330);
        m_v1Combo[k]->OnClick = [this, row] {
            forms::ComboBox& list = *m_v1Combo[static_cast<std::size_t>(row)];
            if (Refreshing() || list.ListIndex() < 0) return;
            // The entry's item data, a quantity code, is stored rather than its position. No
            // refresh follows, since no other control depends on it.
            m_measurements.Setup().V1V2Quantity[static_cast<std::size_t>(row)] =
                static_cast<std::int16_t>(list.ItemData(list.ListIndex()));
        };
        m_v1ChnCombo[k] = std::make_unique<forms::ComboBox>("MeasV1ChnCombo", row);
        add(*m_v1ChnCombo[k], 1740, top, 1020, 330);
        m_v1ChnCombo[k]->OnClick = [this, row] {
            const int index = m_v1ChnCombo[static_cast<std::size_t>(row)]->ListIndex();
            if (Refreshing() || index < 0) return;
            m_measurements.Setup().V1V2Channel[static_cast<std::size_t>(row)] = static_cast<std::int16_t>(index);
            // V1 and V2 drive cursors 3 and 4.
            m_measurements.Display().AttachCursor(row + 3, index + 1);
        };
    }
    // Buttons.
    m_ok = std::make_unique<forms::CommandButton>("MeasSetParaCmdOk");
    m_cancel = std::make_unique<forms::CommandButton>("MeasSetParaCancel");
    m_default = std::make_unique<forms::CommandButton>("MeasLoadStandard");
    m_help = std::make_unique<forms::CommandButton>("MeasSetParaHelp");
    m_ok->SetCaption("OK");
    m_ok->SetDefault(true);
    m_cancel->SetCaption("Cancel");
    m_cancel->SetCancel(true);
    m_default->SetCaption("&Default");
    m_default->SetToolTipText("Set parameters to defaults");
    m_help->SetCaption("&Help");
    int left = 120;
    for (forms::CommandButton* b : {m_ok.get(), m_cancel.get(), m_default.get(), m_help.get()}) {
        add(*b, left, 3960, 1215, 375);
        left += 1320;
    }
    m_ok->OnClick = [this] {
        // The parameters already sit in the setup, so OK recomputes slots 0 through
        // kLastMeasuredSlot and closes.
        for (int slot = 0; slot <= kLastMeasuredSlot; ++slot) m_measurements.UpdateMeasurements(slot);
        Unload();
    };
    m_cancel->OnClick = [this] {
        core::MeasurementSetup& s = m_measurements.Setup();
        // The whole snapshot is restored. AttachCursors then moves all four cursors back, undoing
        // any AttachCursor done from the channel lists.
        s.Parameters = m_savedParameters;
        s.V1V2Quantity = m_savedQuantity;
        s.V1V2Channel = m_savedChannel;
        AttachCursors();
        Unload();
    };
    m_default->OnClick = [this] {
        // The cursors follow the default channels before the controls show the defaults.
        m_measurements.SetDefaultMeasureParameters();
        AttachCursors();
        RefreshControls();
    };
    m_help->OnClick = [] { ShowMeasureHelp(kHelpMeasParameters); };
}

void MeasParametersDialog::OnLoadForm() {
    for (int row = 0; row < 2; ++row) {
        const auto k = static_cast<std::size_t>(row);
        for (forms::ComboBox* list : {m_delayF[k].get(), m_v1Combo[k].get(), m_delayFchn[k].get(),
                                      m_v1ChnCombo[k].get()})
            list->Clear();
        for (const char* name : kLevelNames) m_delayF[k]->AddItem(name);
        for (int q = 0; q < 5; ++q) {
            m_v1Combo[k]->AddItem(QuantityName(kLevelQuantities[q]));
            // Each V entry carries its quantity code as item data. Stored values and
            // RefreshControls match on this code, not on the entry's position.
            m_v1Combo[k]->SetItemData(q, kLevelQuantities[q]);
        }
        // Only slots 0 to 3 are offered here, fewer than the 14 sources in the options dialog.
        for (int slot = 0; slot < 4; ++slot) {
            m_delayFchn[k]->AddItem(MeasureSourceName(slot));
            m_v1ChnCombo[k]->AddItem(MeasureSourceName(slot));
        }
    }
    const core::MeasurementSetup& s = m_measurements.Setup();
    // This is the snapshot that Cancel puts back.
    m_savedParameters = s.Parameters;
    m_savedQuantity = s.V1V2Quantity;
    m_savedChannel = s.V1V2Channel;
    RefreshControls();
    const core::FormPosition& place = m_measurements.Instrument().FormPositions[core::kFormMeasParameter];
    forms::MoveToKeptPlace(*this, place.Left, place.Top);
}

void MeasParametersDialog::RefreshControls() {
    const forms::PanelRefreshGuard guard(Refreshing());
    const core::MeasurementSetup& s = m_measurements.Setup();
    const MeasureParameters& p = s.Parameters;
    const int unit = UnitIndex(p.ThresholdUnit);
    m_unit[static_cast<std::size_t>(unit)]->SetValue(true);
    for (int i = 0; i < 3; ++i) {
        const float v = Threshold(i);
        // Volts are shown through FormatEngineering with "V", and percent through rt::StrSingle
        // with "%".
        m_threshold[static_cast<std::size_t>(i)]->SetText(unit == 1 ? core::FormatEngineering(v) + "V"
                                                                    : rt::StrSingle(v) + "%");
    }
    m_fromSlope->SetValue(p.DelayFromSlope == 1);
    m_toSlope->SetValue(p.DelayToSlope == 1);
    // The caption names the edge in force, so a released ribbon does not
    // read "Falling" while the delay takes a rising edge.
    for (forms::Ribbon* slope : {m_fromSlope.get(), m_toSlope.get()})
        slope->SetCaption(slope->Value() ? "Falling" : "Rising");
    m_edgeNum[0]->SetText("#" + std::to_string(p.DelayFromNumber));
    m_edgeNum[1]->SetText("#" + std::to_string(p.DelayToNumber));
    SelectEntry(*m_delayF[0], p.DelayFromThreshold);
    SelectEntry(*m_delayF[1], p.DelayToThreshold);
    SelectEntry(*m_delayFchn[0], p.DelayFromChannel);
    SelectEntry(*m_delayFchn[1], p.DelayToChannel);
    // A width level the ribbons do not have leaves them all up.
    for (auto* group : {&m_widthP, &m_widthN}) {
        // Other ribbons are released before the stored one is pressed. For example, WidthPlus 1
        // releases 0 and 2 and then presses 1, while a level such as 5 leaves all three up.
        const int level = group == &m_widthP ? p.WidthPlus : p.WidthMinus;
        for (int l = 0; l < 3; ++l)
            if (l != level) (*group)[static_cast<std::size_t>(l)]->SetValue(false);
        if (level >= 0 && level < 3) (*group)[static_cast<std::size_t>(level)]->SetValue(true);
    }
    for (int row = 0; row < 2; ++row) {
        forms::ComboBox& list = *m_v1Combo[static_cast<std::size_t>(row)];
        const std::int16_t quantity = s.V1V2Quantity[static_cast<std::size_t>(row)];
        // The search runs only when the current entry does not already carry the stored code. The
        // loop keeps the last match, and a code with no entry leaves no selection.
        if (list.ListIndex() < 0 || list.ItemData(list.ListIndex()) != quantity) {
            int found = -1;
            for (int e = 0; e < list.ListCount(); ++e)
                if (list.ItemData(e) == quantity) found = e;
            SelectEntry(list, found);
        }
        SelectEntry(*m_v1ChnCombo[static_cast<std::size_t>(row)], s.V1V2Channel[static_cast<std::size_t>(row)]);
    }
}

// Each level must stay strictly between its neighbours, with the unit limits as outer bounds. With
// percent defaults of 90/50/10, upper takes values above 50 and below 125, mid above 10 and below
// 90, and lower above -25 and below 50.
bool MeasParametersDialog::ThresholdAccepts(int i, float value) const {
    const MeasureParameters& p = m_measurements.Setup().Parameters;
    const int unit = UnitIndex(p.ThresholdUnit);
    switch (i) {
    case 0:
        return value > p.MidThreshold && value < kUpperLimit[unit];
    case 1:
        return value > p.LowerThreshold && value < p.UpperThreshold;
    case 2:
        return value > kLowerLimit[unit] && value < p.MidThreshold;
    default:
        return false;
    }
}

void MeasParametersDialog::CommitThreshold(int i) {
    if (Refreshing()) return;
    // The text is read by reference from the box and is not changed before RefreshControls
    // rewrites it.
    const std::string& text = m_threshold[static_cast<std::size_t>(i)]->Text();
    // A text with no number would read as 0: refused like any other value
    // outside the limits.
    if (HasLeadingNumber(text)) {
        // A refused value leaves the threshold as it was, and the refresh shows the stored value
        // again.
        const float value = core::ParseSiNumber(text);
        if (ThresholdAccepts(i, value)) Threshold(i) = value;
    }
    RefreshControls();
}

void MeasParametersDialog::CommitEdge(int i) {
    if (Refreshing()) return;
    std::string text = m_edgeNum[static_cast<std::size_t>(i)]->Text();
    // This follows the same '#' and 1..99 rule as the options dialog's edge boxes. Refused text is
    // replaced on refresh.
    if (!text.empty() && text.front() == '#') text.erase(0, 1);
    double value = 0.0;
    if (rt::TryParseNumber(text, value) && value >= kMinEdge && value <= kMaxEdge)
        EdgeNumber(i) = rt::CInt(value);
    RefreshControls();
}

void MeasParametersDialog::SpinThreshold(int i, int direction) {
    if (Refreshing()) return;
    // A typed threshold is applied first, so the step starts from it.
    m_thresholdEntry[static_cast<std::size_t>(i)].CommitIfEdited();
    const int unit = UnitIndex(m_measurements.Setup().Parameters.ThresholdUnit);
    // The step is 1 in percent and 0.1 in volts. For example, with upper at 51 and mid at 50, a
    // step down to 50 is refused, because upper must stay above mid.
    const float stepped = Threshold(i) + static_cast<float>(direction) * kThresholdStep[unit];
    if (ThresholdAccepts(i, stepped)) Threshold(i) = stepped;
    RefreshControls();
}

void MeasParametersDialog::SpinEdge(int i, int direction) {
    if (Refreshing()) return;
    m_edgeEntry[static_cast<std::size_t>(i)].CommitIfEdited();
    std::int16_t& edge = EdgeNumber(i);
    // The edge stays within 1..99, and a step past either end does nothing.
    if (direction < 0 && edge > kMinEdge) --edge;
    if (direction > 0 && edge < kMaxEdge) ++edge;
    RefreshControls();
}

void MeasParametersDialog::ChooseUnit() {
    if (Refreshing()) return;
    MeasureParameters& p = m_measurements.Setup().Parameters;
    int chosen = -1;
    // Pressing the ribbon of the unit already in force leaves chosen at -1, so nothing changes.
    if (m_unit[0]->Value() && p.ThresholdUnit != kThresholdUnitPercent) chosen = kThresholdUnitPercent;
    if (m_unit[1]->Value() && p.ThresholdUnit != kThresholdUnitVolts) chosen = kThresholdUnitVolts;
    if (chosen >= 0) {
        // Thresholds reset to the new unit's defaults. Otherwise values in the old unit, such as
        // an upper of 90 percent, would lie beyond the 10 V limit.
        p.ThresholdUnit = static_cast<std::int16_t>(chosen);
        p.UpperThreshold = kUnitDefaults[chosen][0];
        p.MidThreshold = kUnitDefaults[chosen][1];
        p.LowerThreshold = kUnitDefaults[chosen][2];
    }
    RefreshControls();
}

void MeasParametersDialog::AttachCursors() {
    const core::MeasurementSetup& s = m_measurements.Setup();
    MeasureDisplay& display = m_measurements.Display();
    // Cursors 1 to 4 follow the from and to delay channels and then V1 and V2, each converted to a
    // 1-based channel.
    display.AttachCursor(1, s.Parameters.DelayFromChannel + 1);
    display.AttachCursor(2, s.Parameters.DelayToChannel + 1);
    display.AttachCursor(3, s.V1V2Channel[0] + 1);
    display.AttachCursor(4, s.V1V2Channel[1] + 1);
}

} // namespace zembra::measure
