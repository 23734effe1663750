// The automatic measurements: naming, readout texts, the measurement run of
// one slot (on the core's binding of the library), with the readout labels
// over the forms layer.
#include "zembra/display/measure.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <limits>
#include <memory>

#include "zembra/core/instrument.h"
#include "zembra/core/numeric_library.h"
#include "zembra/core/value_text.h"
#include "zembra/core/waveform_store.h"
#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/platform/runtime.h"

namespace zembra::measure {

namespace {

namespace rt = zembra::platform::runtime;

constexpr std::array<std::string_view, kQuantityNameSlots> kQuantityNames = [] {
    std::array<std::string_view, kQuantityNameSlots> names{};
    for (const numeric::MeasureQuantity& q : numeric::kMeasureQuantities)
        names[static_cast<std::size_t>(q.code)] = q.name;
    return names;
}();

std::int16_t To16(int value) {
    return static_cast<std::int16_t>(
        std::clamp<int>(value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

// Slot 14 is memory 10 of the store, but the readouts name it as the first
// temporary, as they name every slot above it.
constexpr int kFirstTmpNamedSlot = 14;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where each readout's labels stand in its pane, twips.
constexpr int kMeasCellWidth = 1500;
constexpr int kMeasCellHeight = 240;
constexpr int kStatCellWidth = 1200;
constexpr int kStatRowHeight = 240;

// The Readout box's left and top in the coordinates of the pane's container:
// 0, 0 when the pane sits inside the box, the box's own place when both share
// a container, and that place through the containers between when the pane
// sits further out (the window holds the statistics pane beside the panel
// that holds the box). A pane elsewhere takes the box's own place.
void ReadoutOrigin(const forms::PictureBox& readout, const forms::Control& pane, int& left, int& top) {
    const forms::Container* target = pane.Parent();
    left = readout.Left();
    top = readout.Top();
    if (target == &readout) {
        left = top = 0;
        return;
    }
    int x = left, y = top;
    for (const forms::Container* c = readout.Parent(); c != nullptr; c = c->Parent()) {
        if (c == target) {
            left = x;
            top = y;
            return;
        }
        x += c->Left();
        y += c->Top();
    }
}

constexpr std::array<const char*, kReadoutFieldCount> kFieldNames{
    "MeasDispLabel", "MeasDispText", "MeasStatLabel", "MeasDispMax", "MeasDispMin", "MeasDispAvg", "MeasDispCrt"};

} // namespace

// Returns the core binding's function pointer as it is. On failure the result is null and the
// core's failure text goes into error; on success error is left untouched.
DoMeasurementFn BindDoMeasurement(std::string& error) {
    const core::NumericFunctions& numeric = core::Numeric();
    if (numeric.doMeasurement == nullptr) error = numeric.measureFailure;
    return numeric.doMeasurement;
}

const std::array<std::string_view, kQuantityNameSlots>& QuantityNames() { return kQuantityNames; }

// Codes outside the table give "?". In-range codes that the library's quantity list never filled
// give an empty string, because their slot in kQuantityNames was left as an empty view.
std::string QuantityName(int quantity) {
    if (quantity < 0 || quantity >= static_cast<int>(kQuantityNames.size())) return "?";
    return std::string(kQuantityNames[static_cast<std::size_t>(quantity)]);
}

// Channels are numbered from 1, so slot 0 gives "Chn1". Memories count from 0 starting at
// kFirstMemorySlot. From slot 14 upward "Tmp" counts from 0, so slot 14 gives "Tmp0" and slot 15
// gives "Tmp1".
std::string MeasureSourceName(int slot) {
    if (slot < 0) return "Bad Channel Number";
    if (slot < core::kFirstMemorySlot) return "Chn" + std::to_string(slot + 1);
    if (slot < kFirstTmpNamedSlot) return "Mem" + std::to_string(slot - core::kFirstMemorySlot);
    return "Tmp" + std::to_string(slot - kFirstTmpNamedSlot);
}

// Only the first and last letters of the source name are kept after the quantity name and a
// hyphen. "Chn1" contributes "C1" and "Mem3" contributes "M3".
std::string ReadoutCaption(int quantity, int slot) {
    const std::string source = MeasureSourceName(slot);
    std::string caption = QuantityName(quantity) + "-";
    caption += source.front();
    caption += source.back();
    return caption;
}

// An unknown code or a quantity with no unit gives a single space. That overwrites the label's old
// caption with a blank one.
std::string FormatMeasurement(float value, int quantity) {
    const numeric::MeasureQuantity* q = numeric::FindQuantity(quantity);
    switch (q != nullptr ? q->unit : numeric::QuantityUnit::None) {
    case numeric::QuantityUnit::Volts:
        return core::FormatEngineering(value) + "V";
    case numeric::QuantityUnit::Seconds:
        return core::FormatEngineering(value) + "s";
    case numeric::QuantityUnit::Hertz: {
        std::string text = core::FormatEngineering(value);
        // A trailing 'k' from FormatEngineering is replaced, so "1.5k" becomes "1.5KHz". Any other
        // text just gets "Hz" appended.
        if (!text.empty() && text.back() == 'k') {
            text.pop_back();
            return text + "KHz";
        }
        return text + "Hz";
    }
    case numeric::QuantityUnit::Fraction:
        // Fractions go through the runtime's "Percent" named format rather than the engineering
        // text.
        return rt::FormatSingle(value, "Percent");
    case numeric::QuantityUnit::None:
        break;
    }
    return " ";
}

// Accepts, in order: blanks, at most one sign, more blanks, then one of these. A digit; a point
// followed by a digit; or '&' with H and a hex digit, or O and an octal digit, with the letter in
// either case. Only the start is checked. " - 3x" is true, ".5" true, "." false, "&hF" true, "&O9"
// false, "+" false, empty false.
bool HasLeadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i >= text.size()) return false;
    if (IsDigit(text[i])) return true;
    if (text[i] == '.') return i + 1 < text.size() && IsDigit(text[i + 1]);
    // The i + 2 bound ensures both the letter and the digit after '&' exist before they are read.
    if (text[i] == '&' && i + 2 < text.size()) {
        const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
        if (kind == 'H') return IsHexDigit(text[i + 2]);
        if (kind == 'O') return text[i + 2] >= '0' && text[i + 2] <= '7';
    }
    return false;
}

Measurements::Measurements(core::Instrument& instrument, core::MeasurementSetup& setup, ReadoutView& view,
                           MeasureDisplay& display, MeasureBinder binder)
    : m_instrument(instrument), m_setup(setup), m_view(view), m_display(display), m_binder(std::move(binder)) {}

// Only the parameters and the V1/V2 choices come from the factory setup. The readout items and
// their statistics stay as they are; SetDefaultReadouts handles those.
void Measurements::SetDefaultMeasureParameters() {
    const core::MeasurementSetup factory = core::FactoryMeasurements();
    m_setup.Parameters = factory.Parameters;
    m_setup.V1V2Quantity = factory.V1V2Quantity;
    m_setup.V1V2Channel = factory.V1V2Channel;
}

// Each readout goes through SetReadout, so every label is rewritten and each readout's source slot
// is measured again.
void Measurements::SetDefaultReadouts() {
    const core::MeasurementSetup factory = core::FactoryMeasurements();
    for (int i = 0; i < kReadoutCount; ++i) {
        const MeasureItem& item = factory.MeasureItems[static_cast<std::size_t>(i)];
        SetReadout(i, item.Source, item.Quantity, item.EdgeNum);
    }
}

// An invalid index returns false and changes nothing. The values are clamped to 16 bits before the
// caption is built, so the caption names exactly what was stored.
bool Measurements::SetReadout(int index, int slot, int quantity, int edge) {
    if (index < 0 || index >= kReadoutCount) return false;
    MeasureItem& item = m_setup.MeasureItems[static_cast<std::size_t>(index)];
    item.EdgeNum = To16(edge);
    item.Source = To16(slot);
    item.Quantity = To16(quantity);
    const std::string caption = ReadoutCaption(item.Quantity, item.Source);
    // The same caption goes to the measurement pane and to the first column of the statistics
    // pane.
    m_view.SetCaption(ReadoutField::MeasDispLabel, index, caption);
    m_view.SetCaption(ReadoutField::MeasStatLabel, index, caption);
    m_view.SetCaption(ReadoutField::MeasDispText, index, FormatMeasurement(item.Value, item.Quantity));
    m_view.SetCaption(ReadoutField::MeasDispMax, index, FormatMeasurement(item.Max, item.Quantity));
    m_view.SetCaption(ReadoutField::MeasDispMin, index, FormatMeasurement(item.Min, item.Quantity));
    m_view.SetCaption(ReadoutField::MeasDispAvg, index, FormatMeasurement(item.Mean, item.Quantity));
    // The current-value column copies the text just written to MeasDispText, so both start out
    // identical.
    m_view.SetCaption(ReadoutField::MeasDispCrt, index, m_view.Caption(ReadoutField::MeasDispText, index));
    // Runs last so that, when the slot is measured, fresh values replace the stored ones formatted
    // above.
    UpdateMeasurements(item.Source);
    return true;
}

// Binds lazily and caches the result. After one failed attempt m_bindFailed stops all retries, so
// later calls return null without calling the binder again or showing the error again. A missing
// binder counts as a failure with the text "no binder".
DoMeasurementFn Measurements::Library() {
    if (m_doMeasurement != nullptr || m_bindFailed) return m_doMeasurement;
    std::string error;
    m_doMeasurement = m_binder ? m_binder(error) : nullptr;
    if (m_doMeasurement == nullptr) {
        // Said once: the store calls this for every channel of every record.
        m_bindFailed = true;
        if (error.empty()) error = "no binder";
        m_display.ShowError(std::string("The measurements are off: ") + kMeasureFunction + " of " + kMeasureLibrary +
                            " could not be bound (" + error + "). Acquisition goes on without them.");
    }
    return m_doMeasurement;
}

// Returns false only for a slot outside the store, after showing an error. The store is
// initialised first if it isn't ready, so the bound check sees a ready store's slot count.
bool Measurements::SafeWave(int slot, WaveVector& wave) {
    if (!m_instrument.Waveforms.IsReady()) m_instrument.Waveforms.InitWaveformStore();
    const auto& slots = m_instrument.Waveforms.Slots();
    if (slot < 0 || static_cast<std::size_t>(slot) >= slots.size()) {
        m_display.ShowError("Subscript out of range (waveform " + std::to_string(slot) + ")");
        return false;
    }
    // The slot's descriptor is assigned into the caller's object. The count corrections below
    // change only that object, never the slot in the store.
    wave = slots[static_cast<std::size_t>(slot)].Wave;
    // A scalar memory or a failed allocation may leave a count without a
    // buffer, or more points than the buffer holds: the library would read
    // through it. Such a wave is handed over empty, so it counts a 0.
    if (wave.nPoints > 0 && (wave.pData == nullptr || wave.nPoints > wave.nMaxPoints)) wave.nPoints = 0;
    // A negative count is also clamped, so the library never gets a count below 0.
    if (wave.nPoints < 0) wave.nPoints = 0;
    return true;
}

// Both offsets are zeroed on every call, so memories and temporaries are measured with no offset
// and never inherit one from an earlier slot. Only channel slots take offsets from the display,
// using trace slot + 1 (slot 0 uses trace 1).
void Measurements::SetOffsets(int slot) {
    MeasureParameters& p = m_setup.Parameters;
    p.XOffset = 0.0f;
    p.YOffset = 0.0f;
    if (slot >= 0 && slot < core::kFirstMemorySlot) m_display.TraceOffsets(slot + 1, p.XOffset, p.YOffset);
}

// The statistics pane's current column is given the latest value, the same text as MeasDispText.
void Measurements::ShowValues(int index, bool showMeasure, bool showStatistics) {
    const MeasureItem& item = m_setup.MeasureItems[static_cast<std::size_t>(index)];
    if (showMeasure) m_view.SetCaption(ReadoutField::MeasDispText, index, FormatMeasurement(item.Value, item.Quantity));
    if (showStatistics) {
        m_view.SetCaption(ReadoutField::MeasDispMax, index, FormatMeasurement(item.Max, item.Quantity));
        m_view.SetCaption(ReadoutField::MeasDispMin, index, FormatMeasurement(item.Min, item.Quantity));
        m_view.SetCaption(ReadoutField::MeasDispAvg, index, FormatMeasurement(item.Mean, item.Quantity));
        m_view.SetCaption(ReadoutField::MeasDispCrt, index, FormatMeasurement(item.Value, item.Quantity));
    }
}

// Items 4 to 7 drive cursors 1 to 4 (item n + 3). Cursors 1 and 2 are time cursors; 3 and 4 are
// level cursors. Only items measured on this slot move their cursor.
void Measurements::PlaceCursors(int slot) {
    for (int n = 1; n <= 4; ++n) {
        const MeasureItem& item = m_setup.MeasureItems[static_cast<std::size_t>(n + 3)];
        if (item.Source != slot) continue;
        const bool time = n <= 2;
        const float fraction = m_display.ValueToFraction(item.Value, n, time);
        m_display.SetCursorPosition(n, fraction);
        m_display.UpdateCursorReadout(n);
        // While the panel is refreshing, the trace drawing is skipped, but the cursor's position
        // and readout are still updated.
        if (!m_instrument.PanelRefreshing) m_display.DrawCursorTrace(n, fraction, time);
    }
    // The cursor topic is refreshed once after the loop, even when no cursor moved.
    m_instrument.Links().UpdateCursorsTopic();
}

// Returns the library's result, or 0 when the library did not run.
std::int16_t Measurements::UpdateMeasurements(int slot) {
    std::int16_t result = 0;
    auto& items = m_setup.MeasureItems;
    const bool autoMeasure = m_view.AutoMeasureOn();
    // With auto-measure on, the delay and V1/V2 items are rewritten from the setup before any
    // measuring. Edits to those parameters therefore take effect the next time any slot is
    // measured.
    if (autoMeasure) {
        const MeasureParameters& p = m_setup.Parameters;
        auto edge = [](MeasureItem& item, std::int16_t source, std::int16_t slope, std::int16_t number,
                       std::int16_t level) {
            item.Quantity = kQuantityEdgeTime;
            item.Source = source;
            item.Slope = slope;
            item.EdgeNum = number;
            item.Level = level;
        };
        edge(items[kDelayFromItem], p.DelayFromChannel, p.DelayFromSlope, p.DelayFromNumber, p.DelayFromThreshold);
        edge(items[kDelayToItem], p.DelayToChannel, p.DelayToSlope, p.DelayToNumber, p.DelayToThreshold);
        for (int i = 0; i < 2; ++i) {
            MeasureItem& level = items[static_cast<std::size_t>(kV1Item + i)];
            level.Quantity = m_setup.V1V2Quantity[static_cast<std::size_t>(i)];
            level.EdgeNum = 1;
            level.Source = m_setup.V1V2Channel[static_cast<std::size_t>(i)];
        }
    }
    const bool showMeasure = m_view.MeasPictureVisible();
    const bool showStatistics = m_view.StatPictureVisible();
    // Measuring is needed only if a readout on this slot can be seen in either pane, or an auto
    // item uses the slot. Otherwise the wave is not fetched and the library is not bound.
    bool needed = false;
    for (int i = 0; i < kReadoutCount; ++i)
        if (items[static_cast<std::size_t>(i)].Source == slot && (showMeasure || showStatistics)) needed = true;
    if (autoMeasure)
        for (int i = kDelayFromItem; i <= kV2Item; ++i)
            if (items[static_cast<std::size_t>(i)].Source == slot) needed = true;

    WaveVector wave{};
    DoMeasurementFn measure = nullptr;
    // The wave is checked before Library(), so a bad slot reports the range error without
    // attempting to bind.
    if (needed && SafeWave(slot, wave) && (measure = Library()) != nullptr) {
        SetOffsets(slot);
        // The whole item array goes in one call, together with the offsets SetOffsets just wrote
        // into the shared parameters.
        result = measure(&m_setup.Parameters, &wave, items.data(), static_cast<std::int16_t>(slot), kMeasuredItems);
        for (int i = 0; i < kReadoutCount; ++i)
            if (items[static_cast<std::size_t>(i)].Source == slot) ShowValues(i, showMeasure, showStatistics);
        if (autoMeasure) PlaceCursors(slot);
    }
    // Topics are refreshed in every case, including when nothing was measured.
    core::RefreshMeasurementTopics(m_instrument.Links());
    return result;
}

// Measures one quantity on one slot into a scratch item, leaving the readouts untouched. A failed
// conversion, a bad slot or a missing library each give 0.0. It still overwrites the offsets in
// the shared parameters through SetOffsets.
platform::Variant Measurements::MeasureWaveform(const platform::Variant& quantity, int slot) {
    MeasureItem scratch{};
    try {
        // The conversion may throw. Its message is shown and the call returns 0.0 without
        // measuring.
        scratch.Quantity = quantity.ToI2();
    } catch (const std::exception& e) {
        m_display.ShowError(e.what());
        return platform::Variant(0.0f);
    }
    scratch.Source = To16(slot);
    scratch.EdgeNum = 1;
    scratch.Slope = 0;
    scratch.Level = 1;
    WaveVector wave{};
    if (!SafeWave(slot, wave)) return platform::Variant(0.0f);
    DoMeasurementFn measure = Library();
    if (measure == nullptr) return platform::Variant(0.0f);
    SetOffsets(slot);
    measure(&m_setup.Parameters, &wave, &scratch, scratch.Source, 1);
    return platform::Variant(scratch.Value);
}

// Zeroes Count for each item from first to last, clipped to the array. When first is greater than
// last nothing changes.
void Measurements::ResetStatistics(int first, int last) {
    for (int i = std::max(first, 0); i <= last && i < static_cast<int>(m_setup.MeasureItems.size()); ++i)
        m_setup.MeasureItems[static_cast<std::size_t>(i)].Count = 0;
}

// The box is fitted into the panel first, because both panes take their width and place from it.
// SetDefaultReadouts runs last, so the first captions and measurements go into panes that are
// already placed.
void InitMeasureDisplay(Measurements& measurements, const ReadoutPictures& pictures, int framePixels) {
    const forms::ScreenMetrics& screen = forms::Application::Instance().Screen();
    // The inset is twice the frame width, in twips. With framePixels 1 at 15 twips per pixel that
    // is 30 twips a side, so a 3000-twip panel gets a 2940-twip box. Sizes below zero are clamped
    // to 0.
    const int insetX = 2 * framePixels * screen.twipsPerPixelX;
    const int insetY = 2 * framePixels * screen.twipsPerPixelY;
    forms::Control& panel = *pictures.alphaDisplayPanel;
    forms::PictureBox& readout = *pictures.readout;
    readout.Move(insetX, insetY, std::max(panel.Width() - 2 * insetX, 0), std::max(panel.Height() - 2 * insetY, 0));
    // The panes over the box, each placed in its own container's coordinates.
    int left = 0, top = 0;
    ReadoutOrigin(readout, *pictures.statPicture, left, top);
    pictures.statPicture->Move(left, top, readout.Width());
    ReadoutOrigin(readout, *pictures.measPicture, left, top);
    // The measurement pane takes the box's left and width but keeps its own top. The scope display
    // is then placed at that pane's corner.
    pictures.measPicture->Move(left, pictures.measPicture->Top(), readout.Width());
    pictures.scopeDspDisp->Move(pictures.measPicture->Left(), pictures.measPicture->Top());
    for (forms::PictureBox* p : {pictures.readout, pictures.measPicture, pictures.statPicture})
        p->SetBackColor(forms::kBlack);
    measurements.SetDefaultReadouts();
}

// For each field and readout index, reuses a label of that name and index already in the pane,
// otherwise creates one. If several match, the last match wins; a matching control that isn't a
// Label counts as no match. Only MeasDispLabel and MeasDispText live in the measurement pane; the
// other five live in the statistics pane.
FormsReadoutView::FormsReadoutView(forms::PictureBox& measPicture, forms::PictureBox& statPicture)
    : m_meas(measPicture), m_stat(statPicture) {
    for (int f = 0; f < kReadoutFieldCount; ++f) {
        const auto field = static_cast<ReadoutField>(f);
        const bool inMeas = field == ReadoutField::MeasDispLabel || field == ReadoutField::MeasDispText;
        forms::PictureBox& pane = inMeas ? m_meas : m_stat;
        for (int i = 0; i < kReadoutCount; ++i) {
            forms::Label* found = nullptr;
            for (forms::Control* c : pane.Children())
                if (c->Name() == kFieldNames[static_cast<std::size_t>(f)] && c->Index() == i)
                    found = dynamic_cast<forms::Label*>(c);
            if (found == nullptr) {
                auto label = std::make_unique<forms::Label>(kFieldNames[static_cast<std::size_t>(f)], i);
                label->SetParent(&pane);
                label->SetBackColor(forms::kBlack);
                label->SetForeColor(forms::kGreen);
                if (inMeas) {
                    // 0 top left, 1 top right, 2 bottom left, 3 bottom right;
                    // the caption above its value.
                    const int left = (i % 2) * kMeasCellWidth;
                    // For readout 3's value: left is 1500 and top is 2 × 240 + 240 = 720; its
                    // caption sits above it at 480.
                    const int top =
                        (i / 2) * 2 * kMeasCellHeight + (field == ReadoutField::MeasDispText ? kMeasCellHeight : 0);
                    label->Move(left, top, kMeasCellWidth, kMeasCellHeight);
                } else {
                    // One row a readout: caption, max, min, mean, current.
                    const int column = f - static_cast<int>(ReadoutField::MeasStatLabel);
                    // Columns run from 0 for MeasStatLabel to 4 for MeasDispCrt, which relies on
                    // those five fields being consecutive in ReadoutField. Readout 2's max lands
                    // at 1200, 480.
                    label->Move(column * kStatCellWidth, i * kStatRowHeight, kStatCellWidth, kStatRowHeight);
                }
                found = label.get();
                // m_owned keeps created labels alive. m_labels holds every label, found or
                // created, for lookups.
                m_owned[static_cast<std::size_t>(f)][static_cast<std::size_t>(i)] = std::move(label);
            }
            // After construction every field and index has a label, so LabelOf returns null only
            // for arguments out of range.
            m_labels[static_cast<std::size_t>(f)][static_cast<std::size_t>(i)] = found;
        }
    }
}

// Only labels this view created are detached from their pane before their owning pointers free
// them. Labels found already in the pane are left as they are.
FormsReadoutView::~FormsReadoutView() {
    for (auto& row : m_owned)
        for (auto& label : row)
            if (label) label->SetParent(nullptr);
}

bool FormsReadoutView::MeasPictureVisible() const { return m_meas.Visible(); }
bool FormsReadoutView::StatPictureVisible() const { return m_stat.Visible(); }

// Returns null for a field or index out of range; Caption then gives "" and SetCaption does
// nothing.
forms::Label* FormsReadoutView::LabelOf(ReadoutField field, int index) const {
    const auto f = static_cast<std::size_t>(field);
    if (f >= m_labels.size() || index < 0 || index >= kReadoutCount) return nullptr;
    return m_labels[f][static_cast<std::size_t>(index)];
}

std::string FormsReadoutView::Caption(ReadoutField field, int index) const {
    const forms::Label* label = LabelOf(field, index);
    return label ? label->Caption() : std::string();
}

void FormsReadoutView::SetCaption(ReadoutField field, int index, const std::string& text) {
    if (forms::Label* label = LabelOf(field, index)) label->SetCaption(text);
}

} // namespace zembra::measure
