// The do-nothing defaults of the core's window, display and link hooks, and
// the slots that hold the installed implementations.
#include "zembra/core/core_hooks.h"

namespace zembra::core {
namespace {

// Stands in while no window is installed. Every call does nothing except the Run/Stop caption and
// the save button colour, which are kept so that later reads return what was last set.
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

// Reports every waveform as not shown and 0 from the measurement update.
class NullDisplay final : public DisplayHooks {
public:
    void PlotWaveform(std::int16_t, bool, bool) override {}
    void PlotXYChannels(std::int16_t, std::int16_t, bool) override {}
    std::int16_t UpdateMeasurements(std::int16_t) override { return 0; }
    bool IsWaveformShown(std::int16_t) const override { return false; }
    void SetTraceTimeOffsets(bool, bool) override {}
    void SetTimeWindowSpan(bool, bool) override {}
    void ShowError(const std::string&) override {}
};

class NullLinks final : public LinkHooks {
public:
    void UpdateCursorsTopic() override {}
    void UpdateMeasuresTopic() override {}
    void UpdateReadoutTopic() override {}
};

// These defaults live for the whole program, so the slots below always point at a live object.
NullWindow gNullWindow;
NullDisplay gNullDisplay;
NullLinks gNullLinks;
WindowHooks* gWindow = &gNullWindow;
DisplayHooks* gDisplay = &gNullDisplay;
LinkHooks* gLinks = &gNullLinks;

} // namespace

// A null argument restores the do-nothing default, so Window(), Display() and Links() never
// dereference null. A non-null hook is only pointed to, not owned, so it must stay alive while
// installed.
void InstallWindowHooks(WindowHooks* hooks) { gWindow = hooks ? hooks : &gNullWindow; }
void InstallDisplayHooks(DisplayHooks* hooks) { gDisplay = hooks ? hooks : &gNullDisplay; }
void InstallLinkHooks(LinkHooks* hooks) { gLinks = hooks ? hooks : &gNullLinks; }

WindowHooks& Window() { return *gWindow; }
DisplayHooks& Display() { return *gDisplay; }
LinkHooks& Links() { return *gLinks; }

} // namespace zembra::core
