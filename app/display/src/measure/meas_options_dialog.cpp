// The measurement display options dialog: its four readout panels, refresh,
// changes, edge commits and spins, and buttons.
#include "zembra/display/meas_options_dialog.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "zembra/core/instrument.h"
#include "zembra/forms/guards.h"
#include "zembra/forms/screens.h"
#include "zembra/platform/runtime.h"

namespace zembra::measure {

namespace {

namespace rt = zembra::platform::runtime;

// The edge number runs from 1 to 99, inclusive, both for typed entries and for spins.
constexpr int kMinEdge = 1;
constexpr int kMaxEdge = 99;
// Sources the list names: channels 1..4 and memories 0..9.
constexpr int kListedSources = 14;

// Sizes are in twips. Panels sit in a 2x2 grid spaced by their size plus 120.
constexpr int kDialogWidth = 5640;
constexpr int kDialogHeight = 3240;
constexpr int kPanelWidth = 2640;
constexpr int kPanelHeight = 1200;

void SelectEntry(forms::ListControl& list, int index) {
    // An index outside the list means no selection (-1). The list is written only when its
    // selection differs.
    const int wanted = index >= 0 && index < list.ListCount() ? index : -1;
    if (list.ListIndex() != wanted) list.SetListIndex(wanted);
}

// The quantities a readout may show, in list order; the quantity list's
// entries are these.
constexpr std::size_t kReadoutQuantityCount = [] {
    // This counts at compile time the table entries flagged as readouts. kReadoutQuantities below
    // keeps them in table order, so quantity list entry i shows code kReadoutQuantities[i].
    std::size_t n = 0;
    for (const numeric::MeasureQuantity& q : numeric::kMeasureQuantities) n += q.readout ? 1 : 0;
    return n;
}();
constexpr std::array<std::int16_t, kReadoutQuantityCount> kReadoutQuantities = [] {
    std::array<std::int16_t, kReadoutQuantityCount> codes{};
    std::size_t n = 0;
    for (const numeric::MeasureQuantity& q : numeric::kMeasureQuantities)
        if (q.readout) codes[n++] = q.code;
    return codes;
}();

// The list entry of a quantity; -1 for one the list does not offer.
int EntryOfQuantity(int quantity) {
    // This is a linear search over the listed codes. A code that is not offered gives -1, which
    // leaves the list with no selection.
    for (std::size_t i = 0; i < kReadoutQuantities.size(); ++i)
        if (kReadoutQuantities[i] == quantity) return static_cast<int>(i);
    return -1;
}

// The edge box is open for a listed quantity that reads an edge.
bool UsesEdge(int quantity) {
    // An unknown code, or one that is not a readout, returns false and so disables the edge box
    // and its spin.
    const numeric::MeasureQuantity* q = numeric::FindQuantity(quantity);
    return q != nullptr && q->readout && q->usesEdge;
}

} // namespace

// The handler stores the form's place on unload, clamped into the int16 range; for example, a Left
// of 40000 is kept as 32767.
MeasOptionsDialog::MeasOptionsDialog(Measurements& measurements)
    : forms::Form("fmMeasSetOption"), m_measurements(measurements) {
    Build();
    OnLoad = [this] { OnLoadForm(); };
    OnUnload = [this](int&) {
        core::FormPosition& place = m_measurements.Instrument().FormPositions[core::kFormMeasOption];
        place.Left = static_cast<std::int16_t>(std::clamp(Left(), -32768, 32767));
        place.Top = static_cast<std::int16_t>(std::clamp(Top(), -32768, 32767));
    };
}

MeasOptionsDialog::~MeasOptionsDialog() {
    // OnUnload captures this, so it is cleared before any member goes. The controls are then
    // unparented in the reverse of the order they were registered in.
    OnUnload = nullptr;
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) (*it)->SetParent(nullptr);
}

// This is the instrument's single shared flag. The guard in RefreshControls sets it, and every
// handler and EntryBox reads it.
bool& MeasOptionsDialog::Refreshing() { return m_measurements.Instrument().PanelRefreshing; }

MeasureItem& MeasOptionsDialog::Readout(int i) {
    return m_measurements.Setup().MeasureItems[static_cast<std::size_t>(i)];
}

void MeasOptionsDialog::Build() {
    SetCaption("Setup Display Options for Measurements");
    SetBorder(forms::BorderStyle::FixedDialog);
    Move(0, 0, kDialogWidth, kDialogHeight);
    // The reference, not a copy, is passed to the entry boxes, so they see every later change of
    // the flag.
    const bool& refreshing = m_measurements.Instrument().PanelRefreshing;
    for (int i = 0; i < kReadoutCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        m_panel[k] = std::make_unique<forms::Frame>("MeasDispFrm", i);
        forms::Frame& panel = *m_panel[k];
        panel.SetParent(this);
        // Panel i goes to column i%2 and row i/2. For example, panel 3 sits at (2880, 1440) and
        // ends at 2640, above the buttons at 2760.
        panel.Move(120 + (i % 2) * (kPanelWidth + 120), 120 + (i / 2) * (kPanelHeight + 120), kPanelWidth,
                   kPanelHeight);
        panel.SetCaption("Readout " + std::to_string(i + 1));
        m_quantity[k] = std::make_unique<forms::ComboBox>("MeasDispQuan", i);
        m_quantity[k]->SetToolTipText("Select measurement type");
        m_source[k] = std::make_unique<forms::ComboBox>("MeasDispChan", i);
        m_edge[k] = std::make_unique<forms::TextBox>("MeasDispEdge", i);
        // Three characters hold the widest shown text, "#99".
        m_edge[k]->SetMaxLength(3);
        m_edge[k]->SetAlignment(2);
        m_edge[k]->SetToolTipText("Select measurement data");
        m_edgeSpin[k] = std::make_unique<forms::SpinButton>("MeasDispEdgeSpin", i);
        m_quantity[k]->SetParent(&panel);
        m_quantity[k]->Move(120, 300, 1200, 330);
        m_source[k]->SetParent(&panel);
        m_source[k]->Move(1380, 300, 1140, 330);
        m_edge[k]->SetParent(&panel);
        m_edge[k]->Move(120, 720, 600, 330);
        m_edgeSpin[k]->SetParent(&panel);
        m_edgeSpin[k]->Move(750, 720, 255, 330);
        // Each panel's children are registered before the panels themselves, which are added after
        // this loop.
        for (forms::Control* c : {static_cast<forms::Control*>(m_quantity[k].get()), static_cast<forms::Control*>(m_source[k].get()),
                                  static_cast<forms::Control*>(m_edge[k].get()), static_cast<forms::Control*>(m_edgeSpin[k].get())})
            m_controls.push_back(c);

        // Clicks fired while refreshing, or with nothing selected, are ignored. The list index is
        // turned into a quantity code through kReadoutQuantities, and the readout's source and
        // edge are kept.
        m_quantity[k]->OnClick = [this, i] {
            const int index = m_quantity[static_cast<std::size_t>(i)]->ListIndex();
            if (Refreshing() || index < 0 || index >= static_cast<int>(kReadoutQuantities.size())) return;
            const MeasureItem& r = Readout(i);
            m_measurements.SetReadout(i, r.Source, kReadoutQuantities[static_cast<std::size_t>(index)], r.EdgeNum);
            RefreshControls();
        };
        // The list index is stored directly as the source slot, since entry n shows
        // MeasureSourceName(n).
        m_source[k]->OnClick = [this, i] {
            const int index = m_source[static_cast<std::size_t>(i)]->ListIndex();
            if (Refreshing() || index < 0) return;
            const MeasureItem& r = Readout(i);
            m_measurements.SetReadout(i, index, r.Quantity, r.EdgeNum);
            RefreshControls();
        };
        // With CaretFirst, focusing the box puts the caret at the start and selects nothing.
        m_edgeEntry[k].Wire(*m_edge[k], refreshing, EntryBox::OnEntry::CaretFirst, [this, i] { CommitEdge(i); });
        m_edgeSpin[k]->OnSpinUp = [this, i] { SpinEdge(i, 1); };
        m_edgeSpin[k]->OnSpinDown = [this, i] { SpinEdge(i, -1); };
    }
    for (auto& panel : m_panel) m_controls.push_back(panel.get());

    m_ok = std::make_unique<forms::CommandButton>("MeasDispCmdOk");
    m_cancel = std::make_unique<forms::CommandButton>("MeasDispCancel");
    m_default = std::make_unique<forms::CommandButton>("MeasDispStandard");
    m_help = std::make_unique<forms::CommandButton>("MeasDispHelp");
    m_ok->SetCaption("OK");
    m_ok->SetDefault(true);
    m_cancel->SetCaption("Cancel");
    m_cancel->SetCancel(true);
    m_default->SetCaption("&Default");
    m_default->SetToolTipText("Select default measurements");
    m_help->SetCaption("&Help");
    int left = 120;
    for (forms::CommandButton* b : {m_ok.get(), m_cancel.get(), m_default.get(), m_help.get()}) {
        b->SetParent(this);
        b->Move(left, 2760, 1215, 375);
        m_controls.push_back(b);
        left += 1380;
    }
    // Changes were already applied as they were made, so OK only closes.
    m_ok->OnClick = [this] { Unload(); };
    m_cancel->OnClick = [this] {
        // Only readouts that differ from the snapshot taken at load go back through SetReadout.
        // This also undoes a press of Default, which leaves m_saved unchanged.
        for (int i = 0; i < kReadoutCount; ++i) {
            const MeasureItem& saved = m_saved[static_cast<std::size_t>(i)];
            const MeasureItem& now = Readout(i);
            if (now.Quantity != saved.Quantity || now.Source != saved.Source || now.EdgeNum != saved.EdgeNum)
                m_measurements.SetReadout(i, saved.Source, saved.Quantity, saved.EdgeNum);
        }
        Unload();
    };
    m_default->OnClick = [this] {
        m_measurements.SetDefaultReadouts();
        RefreshControls();
    };
    m_help->OnClick = [] { ShowMeasureHelp(kHelpMeasOptions); };
}

void MeasOptionsDialog::OnLoadForm() {
    for (int i = 0; i < kReadoutCount; ++i) {
        forms::ComboBox& quantity = *m_quantity[static_cast<std::size_t>(i)];
        forms::ComboBox& source = *m_source[static_cast<std::size_t>(i)];
        // The lists are cleared before filling, so loading the form again does not repeat entries.
        quantity.Clear();
        source.Clear();
        for (std::int16_t q : kReadoutQuantities) quantity.AddItem(QuantityName(q));
        for (int slot = 0; slot < kListedSources; ++slot) source.AddItem(MeasureSourceName(slot));
        // This snapshot is what Cancel restores.
        m_saved[static_cast<std::size_t>(i)] = Readout(i);
    }
    RefreshControls();
    // The kept position is applied after the controls are refreshed.
    const core::FormPosition& place = m_measurements.Instrument().FormPositions[core::kFormMeasOption];
    forms::MoveToKeptPlace(*this, place.Left, place.Top);
}

void MeasOptionsDialog::RefreshControls() {
    // While the guard holds the Refreshing() flag, the click, change and commit handlers triggered
    // by the writes below return early.
    const forms::PanelRefreshGuard guard(Refreshing());
    for (int i = 0; i < kReadoutCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const MeasureItem& r = Readout(i);
        // A quantity or a source the lists do not name shows no selection.
        SelectEntry(*m_quantity[k], EntryOfQuantity(r.Quantity));
        SelectEntry(*m_source[k], r.Source);
        // The edge number shows as "#n", for example "#7". CommitEdge strips the '#' again.
        m_edge[k]->SetText("#" + std::to_string(r.EdgeNum));
        const bool edge = UsesEdge(r.Quantity);
        m_edge[k]->SetEnabled(edge);
        m_edgeSpin[k]->SetEnabled(edge);
    }
}

// The text loses a leading '#', is parsed, and is stored only when it lies in 1..99 (for example
// "#12" stores 12). The refresh always runs, so refused text such as "#150" is replaced by the
// stored edge.
void MeasOptionsDialog::CommitEdge(int i) {
    if (Refreshing()) return;
    std::string text = m_edge[static_cast<std::size_t>(i)]->Text();
    if (!text.empty() && text.front() == '#') text.erase(0, 1);
    double value = 0.0;
    if (rt::TryParseNumber(text, value) && value >= kMinEdge && value <= kMaxEdge) {
        const MeasureItem& r = Readout(i);
        m_measurements.SetReadout(i, r.Source, r.Quantity, rt::CInt(value));
    }
    RefreshControls();
}

void MeasOptionsDialog::SpinEdge(int i, int direction) {
    if (Refreshing()) return;
    // A typed but uncommitted edge is applied first, so the spin steps from it.
    m_edgeEntry[static_cast<std::size_t>(i)].CommitIfEdited();
    const MeasureItem& r = Readout(i);
    // At 1 going down, or at 99 going up, nothing is stored or refreshed.
    if (direction < 0 && r.EdgeNum > kMinEdge) {
        m_measurements.SetReadout(i, r.Source, r.Quantity, r.EdgeNum - 1);
        RefreshControls();
    } else if (direction > 0 && r.EdgeNum < kMaxEdge) {
        m_measurements.SetReadout(i, r.Source, r.Quantity, r.EdgeNum + 1);
        RefreshControls();
    }
}

} // namespace zembra::measure
