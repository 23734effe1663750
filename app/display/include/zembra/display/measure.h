// The automatic measurements: the four readouts of the measurement and
// statistics panes, the delay and V1/V2 records that drive the cursors in
// auto-measure, the names of quantities and waveform sources, the readout
// texts with their units, and single values for the calculator. The
// measurement engine is the library libwavecalc32.so, taken from the core's
// binding of the numeric libraries; the records and parameters are the program's one
// core::MeasurementSetup, handed in by whoever owns it.
//
// Window thread only. Nothing here raises: a library that cannot be bound is
// reported once through the display's ShowError and the readouts stay as they
// were; a slot the store does not have is reported and not measured.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "zembra/core/numeric_library.h"
#include "zembra/core/setups.h"
#include "zembra/numeric/measure_quantities.h"
#include "zembra/numeric/wavecalc32.h"
#include "zembra/platform/variant.h"

namespace zembra::core {
class Instrument;
}

namespace zembra::forms {
class Control;
class Label;
class PictureBox;
} // namespace zembra::forms

namespace zembra::measure {

// Records of MeasurementSetup::MeasureItems.
inline constexpr int kReadoutCount = 4;  // 0..3 the readouts
inline constexpr int kDelayFromItem = 4; // delay start (T1)
inline constexpr int kDelayToItem = 5;   // delay end (T2)
inline constexpr int kV1Item = 6;
inline constexpr int kV2Item = 7;
inline constexpr std::int16_t kMeasuredItems = 8; // records 0..7 go to the library together

// Quantity codes the readouts and dialogs name (the list of quantities is
// zembra/numeric/measure_quantities.h).
using numeric::kQuantityEdgeTime;
using numeric::kQuantityFall;
using numeric::kQuantityFreq;
using numeric::kQuantityRise;
using numeric::kQuantityVavg;
using numeric::kQuantityVbase;
using numeric::kQuantityVmax;
using numeric::kQuantityVmin;
using numeric::kQuantityVrms;
using numeric::kQuantityVtop;
// Slots measured by the parameters dialog's OK: channels and memories.
inline constexpr std::int16_t kLastMeasuredSlot = 14;

// The library and the function bound from it.
inline constexpr const char* kMeasureLibrary = core::kMeasureLibrary;
inline constexpr const char* kMeasureFunction = "DoMeasurement";
using DoMeasurementFn = decltype(&::DoMeasurement);
// Binds DoMeasurement; null with the reason in error when it cannot.
using MeasureBinder = std::function<DoMeasurementFn(std::string& error)>;
// The program's binder: the core's one binding of libwavecalc32.so
// (core::Numeric), made once for the process.
DoMeasurementFn BindDoMeasurement(std::string& error);

// The names by code, 0..15 at least (the edge time 14 and a code the list
// does not hold empty).
inline constexpr std::size_t kQuantityNameSlots = std::max<std::size_t>(16, numeric::kMeasureQuantities.size());
const std::array<std::string_view, kQuantityNameSlots>& QuantityNames();
// The name of any code: the table's entry, "?" outside it.
std::string QuantityName(int quantity);
// "Chn1".."Chn4" for slots 0..3, "Mem0".."Mem9" for 4..13, "Tmp" + (slot - 14)
// from 14 on, "Bad Channel Number" for a negative slot.
std::string MeasureSourceName(int slot);
// A readout's caption: the quantity's name, "-", and the first and last
// letters of the source's name ("Freq-C1", "Vtop-M3", "-Br" for slot -1).
std::string ReadoutCaption(int quantity, int slot);
// A value as a readout shows it, by the quantity's unit: volts and times in
// engineering text with "V" or "s", frequencies with "Hz" ("KHz" for the kilo
// prefix), the duty cycle as a percentage ("25.00%"), and " " for the edge
// time (14) or any other code.
std::string FormatMeasurement(float value, int quantity);
// Whether the text holds a number that can be read (after blanks and a sign,
// a digit, a point and a digit, or "&H"/"&O" and a digit). Texts with no
// number read as 0 elsewhere; the dialogs refuse them.
bool HasLeadingNumber(std::string_view text);

// The readout labels of the main window, each an array 0..3.
enum class ReadoutField : std::uint8_t {
    MeasDispLabel, // caption in the measurement pane
    MeasDispText,  // value in the measurement pane
    MeasStatLabel, // caption in the statistics pane
    MeasDispMax,
    MeasDispMin,
    MeasDispAvg,
    MeasDispCrt, // current value in the statistics pane
};
inline constexpr int kReadoutFieldCount = 7;

// What the measurements need of the main window: the two panes' visibility,
// the auto-measure menu state and the readout labels. The program implements
// it over its windows (FormsReadoutView below does over the forms layer);
// tests record it.
class ReadoutView {
public:
    virtual ~ReadoutView() = default;
    // MeasPicture / StatPicture shown.
    virtual bool MeasPictureVisible() const = 0;
    virtual bool StatPictureVisible() const = 0;
    // "&Cursors " and its "A&uto Measure" item both checked.
    virtual bool AutoMeasureOn() const = 0;
    // Caption of one label, index 0..3 ("" for another index).
    virtual std::string Caption(ReadoutField field, int index) const = 0;
    virtual void SetCaption(ReadoutField field, int index, const std::string& text) = 0;
};

// What the measurements need of the trace display: the offsets of a display
// trace, the cursors and the error report. Cursors are 1..4 (1 and 2 time
// cursors, 3 and 4 voltage cursors), traces 1..8.
class MeasureDisplay {
public:
    virtual ~MeasureDisplay() = default;
    // X (seconds) and Y (volts) user offsets of display trace 1..4.
    virtual void TraceOffsets(int trace, float& xOffset, float& yOffset) const = 0;
    // A time (time true) or voltage as a fraction of the cursor axis, on the
    // trace the cursor is attached to.
    virtual float ValueToFraction(float value, int cursor, bool time) const = 0;
    virtual void SetCursorPosition(int cursor, float fraction) = 0;
    virtual void UpdateCursorReadout(int cursor) = 0;
    // Draws the cursor's trace (TraceOfCursor(cursor)) at the fraction.
    virtual void DrawCursorTrace(int cursor, float fraction, bool time) = 0;
    // Attaches cursor 1..4 to data trace 1..8 (colour, pane, readout, topic).
    virtual void AttachCursor(int cursor, int trace) = 0;
    // A beep and a critical message box.
    virtual void ShowError(const std::string& text) = 0;
};

// The measurements over one MeasurementSetup. The instrument gives the
// waveform store, the PanelRefreshing flag and the link topics. All
// references must outlive the object.
class Measurements {
public:
    Measurements(core::Instrument& instrument, core::MeasurementSetup& setup, ReadoutView& view,
                 MeasureDisplay& display, MeasureBinder binder = BindDoMeasurement);

    core::MeasurementSetup& Setup() { return m_setup; }
    const core::MeasurementSetup& Setup() const { return m_setup; }
    core::Instrument& Instrument() { return m_instrument; }
    MeasureDisplay& Display() { return m_display; }
    ReadoutView& View() { return m_view; }

    // The factory parameters and V1/V2 settings (core::FactoryMeasurements).
    void SetDefaultMeasureParameters();
    // Readouts 0..3 become the factory ones, each through SetReadout.
    void SetDefaultReadouts();
    // Readout index 0..3 watches quantity on slot with that edge; its captions
    // and value labels are rewritten from the record as it stands and its slot
    // is remeasured; the statistics go on. False, with nothing changed, for
    // another index. A quantity or slot the lists do not name is stored as it
    // is (values beyond 16 bits are held at the 16-bit limits).
    bool SetReadout(int index, int slot, int quantity, int edge);
    // Remeasures one slot when a shown readout or (in auto-measure) a delay or
    // V1/V2 record watches it, updates the readouts, statistics and cursors,
    // and always refreshes the four topics (Statistics, Measures, Cursors,
    // Readout). -1 when the library measured the wave, else 0.
    std::int16_t UpdateMeasurements(int slot);
    // One value of a quantity (taken as an integer) on a slot for the
    // calculator: a Single; 0 when the slot cannot be measured. Changes no
    // record, statistic or topic.
    platform::Variant MeasureWaveform(const platform::Variant& quantity, int slot);
    // Restarts the statistics (Count 0) of records first..last.
    void ResetStatistics(int first, int last);

    // Whether the library is bound, and whether its failure was reported.
    bool LibraryBound() const { return m_doMeasurement != nullptr; }
    bool LibraryFailureReported() const { return m_bindFailed; }

private:
    // The bound function; null after a failure (reported once).
    DoMeasurementFn Library();
    // The slot's descriptor as the library may read it; false (reported) when
    // the store has no such slot.
    bool SafeWave(int slot, WaveVector& wave);
    void SetOffsets(int slot);
    void ShowValues(int index, bool showMeasure, bool showStatistics);
    void PlaceCursors(int slot);

    core::Instrument& m_instrument;
    core::MeasurementSetup& m_setup;
    ReadoutView& m_view;
    MeasureDisplay& m_display;
    MeasureBinder m_binder;
    DoMeasurementFn m_doMeasurement = nullptr;
    bool m_bindFailed = false;
};

// The pictures of the readout box that InitMeasureDisplay lays out (not
// owned; all must be set). The panel's frame is taken as framePixels.
struct ReadoutPictures {
    forms::Control* alphaDisplayPanel = nullptr;
    forms::PictureBox* readout = nullptr;
    forms::PictureBox* measPicture = nullptr;
    forms::PictureBox* statPicture = nullptr;
    forms::Control* scopeDspDisp = nullptr; // the cursor pane
};
inline constexpr int kReadoutFramePixels = 2;

// Start-up: Readout inside the panel inset by twice the frame on each side
// (pixels to twips by the screen's scale, X and Y apart); StatPicture at
// Readout's left, top and width; MeasPicture at its left and width; the cursor
// pane at MeasPicture's left and top; black backgrounds; then the default
// readouts. Left and top are Readout's place seen from each pane's own
// container (0 inside Readout, through the panel from the window), so the
// panes cover the box wherever they sit.
void InitMeasureDisplay(Measurements& measurements, const ReadoutPictures& pictures,
                        int framePixels = kReadoutFramePixels);

// The readout labels over forms controls: labels of both panes, created in
// the pictures (green on black) unless the window gives its own. Auto-measure
// is asked of the callback (false when none).
class FormsReadoutView : public ReadoutView {
public:
    FormsReadoutView(forms::PictureBox& measPicture, forms::PictureBox& statPicture);
    ~FormsReadoutView() override;
    FormsReadoutView(const FormsReadoutView&) = delete;
    FormsReadoutView& operator=(const FormsReadoutView&) = delete;

    bool MeasPictureVisible() const override;
    bool StatPictureVisible() const override;
    bool AutoMeasureOn() const override { return AutoMeasure ? AutoMeasure() : false; }
    std::string Caption(ReadoutField field, int index) const override;
    void SetCaption(ReadoutField field, int index, const std::string& text) override;
    // The label of a field, null for an index outside 0..3.
    forms::Label* LabelOf(ReadoutField field, int index) const;

    std::function<bool()> AutoMeasure;

private:
    forms::PictureBox& m_meas;
    forms::PictureBox& m_stat;
    std::array<std::array<forms::Label*, kReadoutCount>, kReadoutFieldCount> m_labels{};
    std::array<std::array<std::unique_ptr<forms::Label>, kReadoutCount>, kReadoutFieldCount> m_owned;
};

} // namespace zembra::measure
