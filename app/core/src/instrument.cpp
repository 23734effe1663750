// The instrument object: the do-nothing defaults of its ports, the port and
// control setters, and the refresh of the measurement link topics.
#include "zembra/core/instrument.h"

#include "zembra/core/numeric_library.h"

#include "zembra/platform/automation_error.h"

namespace zembra::core {
namespace {

// These do-nothing ports belong to each Instrument, so the caption and colour kept headless belong
// to that instrument alone.
class NullWindow final : public WindowHooks {
public:
    void MessageBox(const std::string&, const std::string&, MessageIcon) override {}
    void Beep() override {}
    void Yield() override {}
    void SetStatusText(const std::string&) override {}
    void SetStatusColour(std::uint32_t) override {}
    std::string RunStopCaption() const override { return m_caption; }
    void SetRunStopCaption(const std::string& caption) override { m_caption = caption; }
    std::uint32_t SaveButtonColour() const override { return m_saveColour; }
    void SetSaveButtonColour(std::uint32_t rgb) override { m_saveColour = rgb; }
    void EnableHardwareMenus(bool) override {}
    void SelectPostTrigger() override {}
    void FillTimeDivList() override {}
    void UpdateTimeWindows() override {}

private:
    // Headless, the button still keeps its caption so the run-state rules work.
    std::string m_caption = "&Run";
    std::uint32_t m_saveColour = kColourBlack;
};

class NullDisplay final : public DisplayHooks {
public:
    void PlotWaveform(std::int16_t, bool, bool) override {}
    void PlotXYChannels(std::int16_t, std::int16_t, bool) override {}
    void SetTraceTimeOffsets(bool, bool) override {}
    void SetTimeWindowSpan(bool, bool) override {}
    void ShowError(const std::string&) override {}
};

// Unlike the global default, this one also answers UpdateStatisticsTopic.
class NullLinks final : public LinkHooks {
public:
    void UpdateCursorsTopic() override {}
    void UpdateMeasuresTopic() override {}
    void UpdateReadoutTopic() override {}
    void UpdateStatisticsTopic() override {}
};

} // namespace

// Each port starts on its owned default. m_window and the other port pointers read the
// unique_ptrs, which relies on those members being declared before them.
Instrument::Instrument()
    : Waveforms(&Numeric), m_nullWindow(std::make_unique<NullWindow>()), m_nullDisplay(std::make_unique<NullDisplay>()),
      m_nullLinks(std::make_unique<NullLinks>()), m_window(m_nullWindow.get()), m_display(m_nullDisplay.get()),
      m_links(m_nullLinks.get()) {}

Instrument::~Instrument() = default;

// A null port falls back to the owned default. A non-null port is not owned and must outlive its
// installation.
void Instrument::SetWindow(WindowHooks* window) { m_window = window ? window : m_nullWindow.get(); }
void Instrument::SetDisplay(DisplayHooks* display) { m_display = display ? display : m_nullDisplay.get(); }
void Instrument::SetLinks(LinkHooks* links) { m_links = links ? links : m_nullLinks.get(); }

// Replaces the control that ScopeControl hands out; an empty pointer makes the next ScopeControl
// call raise.
void Instrument::SetScopeControl(std::shared_ptr<platform::Dispatch> control) {
    m_scope = platform::DispatchProxy(std::move(control));
}

const platform::DispatchProxy& Instrument::ScopeControl() const {
    // A missing control is the runtime's "Object variable not set", never a crash.
    if (!m_scope) {
        platform::RaiseError(platform::kErrObjectNotSet);
    }
    return m_scope;
}

// Refreshes all four measurement link topics in a fixed order: statistics first, then measures,
// cursors and readout.
void RefreshMeasurementTopics(LinkHooks& links) {
    links.UpdateStatisticsTopic();
    links.UpdateMeasuresTopic();
    links.UpdateCursorsTopic();
    links.UpdateReadoutTopic();
}

} // namespace zembra::core
