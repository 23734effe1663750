// The measurement parameters dialog ("Setup Parameters for Measurements"):
// threshold levels and their unit, the levels of the two pulse widths, the
// start and end edges of the delay, and the quantity and channel of the V1
// and V2 levels. Every change goes into the live parameters at once; OK keeps
// them and remeasures slots 0..14, Cancel puts back what was there at load.
// A presenter in plain C++ over forms-layer controls; the Qt window binds
// widgets to them (meas_dialogs_qt.h).
//
// Window thread only. Refused input leaves the stored value and shows it
// again; nothing here raises.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zembra/display/measure.h"
#include "zembra/forms/form.h"

namespace zembra::measure {

// Help topics of the two dialogs.
inline constexpr int kHelpMeasParameters = 88;
inline constexpr int kHelpMeasOptions = 281;

// How a dialog's text box is committed: Space (code 32, swallowed), leaving
// it after an edit, or a spin step of its spin button when it was edited (a
// spin button never takes the focus). Focus entry selects the whole text or
// puts the caret first. A text the dialog's refresh writes (while the
// refreshing flag is set) is no edit.
class EntryBox {
public:
    enum class OnEntry : std::uint8_t { SelectAll, CaretFirst };
    // Wires the box's events; commit runs unless the flag is set.
    void Wire(forms::TextBox& box, const bool& refreshing, OnEntry entry, std::function<void()> commit);
    bool Edited() const { return m_edited; }
    // Commits when edited (before a spin step).
    void CommitIfEdited();
    void Commit();

private:
    const bool* m_refreshing = nullptr;
    std::function<void()> m_commit;
    bool m_edited = false;
};

// The dialog fmMeasSetParameter. measurements must outlive it; its setup and
// instrument are the ones changed.
class MeasParametersDialog : public forms::Form {
public:
    explicit MeasParametersDialog(Measurements& measurements);
    ~MeasParametersDialog() override;

    // Controls, by their names on the form.
    forms::Ribbon& MeasEdgeDefBttn(int unit) { return *m_unit.at(static_cast<std::size_t>(unit)); }
    forms::TextBox& MeasThreshold(int i) { return *m_threshold.at(static_cast<std::size_t>(i)); }
    forms::SpinButton& MeasThreshSpin(int i) { return *m_threshSpin.at(static_cast<std::size_t>(i)); }
    forms::Ribbon& MeasWidthPbttn(int level) { return *m_widthP.at(static_cast<std::size_t>(level)); }
    forms::Ribbon& MeasWidthNbttn(int level) { return *m_widthN.at(static_cast<std::size_t>(level)); }
    forms::Ribbon& MeasDelayFromSlope() { return *m_fromSlope; }
    forms::Ribbon& MeasDelayToSlope() { return *m_toSlope; }
    forms::TextBox& MeasEdgeNum(int i) { return *m_edgeNum.at(static_cast<std::size_t>(i)); }
    forms::SpinButton& MeasDelaySpin(int i) { return *m_delaySpin.at(static_cast<std::size_t>(i)); }
    forms::ComboBox& MeasDelayF(int i) { return *m_delayF.at(static_cast<std::size_t>(i)); }
    forms::ComboBox& MeasDelayFchn(int i) { return *m_delayFchn.at(static_cast<std::size_t>(i)); }
    forms::ComboBox& MeasV1Combo(int i) { return *m_v1Combo.at(static_cast<std::size_t>(i)); }
    forms::ComboBox& MeasV1ChnCombo(int i) { return *m_v1ChnCombo.at(static_cast<std::size_t>(i)); }
    forms::CommandButton& OkButton() { return *m_ok; }
    forms::CommandButton& CancelButton() { return *m_cancel; }
    forms::CommandButton& DefaultButton() { return *m_default; }
    forms::CommandButton& HelpButton() { return *m_help; }
    // Every control, for the window that binds them.
    const std::vector<forms::Control*>& Controls() const { return m_controls; }

    // The controls from the parameters, under the refreshing flag.
    void RefreshControls();
    // Whether threshold box i (0 upper, 1 mid, 2 lower) accepts a value now.
    bool ThresholdAccepts(int i, float value) const;

private:
    void Build();
    void OnLoadForm();
    void CommitThreshold(int i);
    void CommitEdge(int i);
    void SpinThreshold(int i, int direction);
    void SpinEdge(int i, int direction);
    void ChooseUnit();
    void AttachCursors();
    float& Threshold(int i);
    std::int16_t& EdgeNumber(int i);
    bool& Refreshing();

    Measurements& m_measurements;
    // Copies taken at load.
    MeasureParameters m_savedParameters{};
    std::array<std::int16_t, 2> m_savedQuantity{};
    std::array<std::int16_t, 2> m_savedChannel{};

    forms::RibbonGroup m_unitGroup;
    forms::RibbonGroup m_widthPGroup;
    forms::RibbonGroup m_widthNGroup;
    std::array<std::unique_ptr<forms::Ribbon>, 2> m_unit;
    std::array<std::unique_ptr<forms::TextBox>, 3> m_threshold;
    std::array<std::unique_ptr<forms::SpinButton>, 3> m_threshSpin;
    std::array<std::unique_ptr<forms::Ribbon>, 3> m_widthP;
    std::array<std::unique_ptr<forms::Ribbon>, 3> m_widthN;
    std::unique_ptr<forms::Ribbon> m_fromSlope;
    std::unique_ptr<forms::Ribbon> m_toSlope;
    std::array<std::unique_ptr<forms::TextBox>, 2> m_edgeNum;
    std::array<std::unique_ptr<forms::SpinButton>, 2> m_delaySpin;
    std::array<std::unique_ptr<forms::ComboBox>, 2> m_delayF;
    std::array<std::unique_ptr<forms::ComboBox>, 2> m_delayFchn;
    std::array<std::unique_ptr<forms::ComboBox>, 2> m_v1Combo;
    std::array<std::unique_ptr<forms::ComboBox>, 2> m_v1ChnCombo;
    std::unique_ptr<forms::CommandButton> m_ok;
    std::unique_ptr<forms::CommandButton> m_cancel;
    std::unique_ptr<forms::CommandButton> m_default;
    std::unique_ptr<forms::CommandButton> m_help;
    std::array<EntryBox, 3> m_thresholdEntry;
    std::array<EntryBox, 2> m_edgeEntry;
    std::vector<forms::Control*> m_controls;
};

// Shows the help topic of a dialog for the main window; a beep when the
// help file or topic is missing.
void ShowMeasureHelp(int context);

} // namespace zembra::measure
