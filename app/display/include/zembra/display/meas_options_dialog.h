// The measurement display options dialog ("Setup Display Options for
// Measurements"): for each of the four readouts a quantity, a source (a
// channel or a memory) and, for rise and fall times, an edge number. Each
// change is applied at once through Measurements::SetReadout; OK keeps the
// changes, Cancel puts back the readouts that changed since the load. A
// presenter in plain C++ over forms-layer controls; the Qt window binds
// widgets to them (meas_dialogs_qt.h).
//
// Window thread only. Refused input shows the stored value again; nothing
// here raises.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "zembra/display/meas_parameters_dialog.h"
#include "zembra/display/measure.h"
#include "zembra/forms/form.h"

namespace zembra::measure {

// The dialog fmMeasSetOption. measurements must outlive it.
class MeasOptionsDialog : public forms::Form {
public:
    explicit MeasOptionsDialog(Measurements& measurements);
    ~MeasOptionsDialog() override;

    // Controls of readout panel i (0 top left, 1 top right, 2 bottom left,
    // 3 bottom right), by their names on the form.
    forms::Frame& MeasDispFrm(int i) { return *m_panel.at(static_cast<std::size_t>(i)); }
    forms::ComboBox& MeasDispQuan(int i) { return *m_quantity.at(static_cast<std::size_t>(i)); }
    forms::ComboBox& MeasDispChan(int i) { return *m_source.at(static_cast<std::size_t>(i)); }
    forms::TextBox& MeasDispEdge(int i) { return *m_edge.at(static_cast<std::size_t>(i)); }
    forms::SpinButton& MeasDispEdgeSpin(int i) { return *m_edgeSpin.at(static_cast<std::size_t>(i)); }
    forms::CommandButton& OkButton() { return *m_ok; }
    forms::CommandButton& CancelButton() { return *m_cancel; }
    forms::CommandButton& DefaultButton() { return *m_default; }
    forms::CommandButton& HelpButton() { return *m_help; }

    // The controls from readouts 0..3, under the refreshing flag.
    void RefreshControls();

private:
    void Build();
    void OnLoadForm();
    void CommitEdge(int i);
    void SpinEdge(int i, int direction);
    bool& Refreshing();
    MeasureItem& Readout(int i);

    Measurements& m_measurements;
    std::array<MeasureItem, kReadoutCount> m_saved{};

    std::array<std::unique_ptr<forms::Frame>, kReadoutCount> m_panel;
    std::array<std::unique_ptr<forms::ComboBox>, kReadoutCount> m_quantity;
    std::array<std::unique_ptr<forms::ComboBox>, kReadoutCount> m_source;
    std::array<std::unique_ptr<forms::TextBox>, kReadoutCount> m_edge;
    std::array<std::unique_ptr<forms::SpinButton>, kReadoutCount> m_edgeSpin;
    std::unique_ptr<forms::CommandButton> m_ok;
    std::unique_ptr<forms::CommandButton> m_cancel;
    std::unique_ptr<forms::CommandButton> m_default;
    std::unique_ptr<forms::CommandButton> m_help;
    std::array<EntryBox, kReadoutCount> m_edgeEntry;
    // Children before their panels, for the teardown.
    std::vector<forms::Control*> m_controls;
};

} // namespace zembra::measure
