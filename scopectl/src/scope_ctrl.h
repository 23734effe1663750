// CZMBHScopeCtrl: the scope-hardware control. Holds every acquisition
// setting, loads a back end, runs acquisitions through the table-driven
// engine on its poll timer and the driver product's notifications, fires
// Done and Change, hands out waveforms, writes data files and puts tables
// on the clipboard. Everything runs on the container's window thread; the
// poll timer's own thread only posts to the control's window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "acquisition_table.h"
#include "back_end.h"
#include "data_file.h"
#include "held_record.h"
#include "zembra/platform/automation.h"
#include "zembra/platform/messages.h"
#include "zembra/platform/timers.h"
#include "zembra/platform/view_object.h"
#include "zembra/scopectl/link_source.h"
#include "zembra/scopectl/wave_source.h"

namespace zembra::scopectl {

namespace zp = zembra::platform;

// The saved settings of one channel (the same fields, in the same order, as
// the current-channel fields of CtlSettings).
struct CtlChannelRecord {
    std::int32_t Attitude = 0;
    std::int32_t Coupling = 0;
    std::int32_t Sensitivity = 0;
    std::int32_t PhyMapping = 0;
    std::int32_t Enabled = 0;
    float Offset = 0.0f;
};

struct AcquisitionState {
    std::int32_t lastAction = kInitialLastAction;
    std::int32_t state = kStateIdle;
    std::int32_t lastEvent = kInitialLastEvent;
};

// The control's settings record.
struct CtlSettings {
    std::int32_t CtlVersion = 0;
    std::int32_t ErrBase = 0;
    CtlChannelRecord Current; // the channel ChnThis selects
    std::int32_t TriggerMode = 0;
    std::int32_t TriggerType = 0;
    std::int32_t TriggerChannel = 0;
    float TriggerDelay = 0.0f;
    float TriggerLevelHi = 0.0f;
    float TriggerLevelLo = 0.0f;
    std::int32_t TriggerMethod = 0;
    std::int32_t Timebase = 0;
    std::int32_t DriverType = 0;
    std::int32_t Action = 0;
    std::int32_t ChnThis = 0;
    std::int32_t ChnNum = 0;
    float SamplePeriod = 0.0f;
    float SweepTime = 0.0f;
    std::int32_t SamplesPerChn = 0;
    std::int32_t NumCycle = 0;
    std::int32_t Device = 0;
    std::int32_t BaseAddr = 0;
    std::int32_t Initialised = 0;
    std::int32_t NumExp = 0;
    std::int32_t EventMask = 0;
    std::int32_t BoardType = 0;
    std::string Instrument;
    std::int32_t Emulate = 0;
    std::int32_t PollingInterval = 0;
    std::string CfgFileName;
    CtlChannelRecord Channels[4];
    AcquisitionState Acquisition;
    std::int32_t SaveFormat = 0;
    std::int32_t SaveMode = 0;
    std::string SaveFile;
    std::int32_t DoneFired = 0;
};

// Shows the About box: a title and its lines. Installed by the program (a
// message box); without one the About box shows nothing.
using AboutBoxService = std::function<void(const std::string& title, const std::vector<std::string>& lines)>;

class CZMBHScopeCtrl final : public zp::Control, public zp::ViewObject, public LinkSource, public WaveSource {
public:
    // The poll timer runs on clock (a manual clock in tests).
    explicit CZMBHScopeCtrl(std::shared_ptr<zp::Clock> clock = zp::Clock::Steady());
    ~CZMBHScopeCtrl() override;
    CZMBHScopeCtrl(const CZMBHScopeCtrl&) = delete;
    CZMBHScopeCtrl& operator=(const CZMBHScopeCtrl&) = delete;

    void DoPropExchange(zp::PropExchange& px) override;
    void OnResetState() override;

    // The design-time view (scope_design.cpp): the picture's size and drawing
    // at design time, 0 x 0 and nothing at run time.
    void Extent(int& width, int& height) const override;
    bool DrawDesign(zp::DesignCanvas& canvas, int width, int height) const override;

    // The container creates the control's window once the control is sited
    // (at run time the window is never seen) and destroys it before it lets
    // the control go. Destroying stops an acquisition, the poll timer and
    // unloads the back end.
    void CreateControlWindow();
    void DestroyControlWindow();
    zp::WindowHandle Window() const { return m_window; }

    static void SetAboutBoxService(AboutBoxService service);

private:
    // What the engine is doing, read by the tests' probe (defined with the
    // tests only).
    friend class ScopeCtrlProbe;

    // Binding of the dispatch interface.
    void BindInterface();
    bool RunTime() const { return AmbientUserMode(); }
    void Modified();
    void PlainSet(std::int32_t& field, const zp::Variant& v);
    void PlainSetBool(std::int32_t& field, const zp::Variant& v);
    void PlainSet(float& field, const zp::Variant& v);
    void StringSet(std::string& field, const zp::Variant& v);
    void RequireRunTimeGet() const;
    void SetChnThis(const zp::Variant& v);
    void SetChnNum(const zp::Variant& v);
    void SetAction(const zp::Variant& v);
    void InitRuntimeState();
    void ResetDefaults();
    void AboutBox();
    const BackEndTable* Table() const { return m_backEnd.TableOrNull(); }
    // The table, for a call that may free or overwrite the samples a back end
    // holds: every control's record still there is taken first.
    const BackEndTable* ReleasingTable() const {
        RecordKeeper::SettleAll();
        return Table();
    }
    // Forgets the record and releases the back end (Scope_Close).
    void UnloadBackEnd();

    // Engine.
    std::int32_t ActionCommand(std::int32_t a);
    std::int32_t RaiseEvent(std::int32_t e);
    std::int32_t DispatchAction(std::int32_t action);
    std::int32_t BeginAcquisition(bool freeRun);
    std::int32_t StopAcquisition();
    std::int32_t InitBackEnd();
    float CurrentSamplePeriod() const;
    void StartPollTimer(std::uint32_t periodMs);
    void StopPollTimer();
    void OnTimerTick();
    void ProcessMsgKavonet(std::uint32_t code);
    std::intptr_t WindowProc(const zp::Message& message);
    void FireDone();
    void FireChange();

    // Settings push and waveform access.
    void SaveCurrentChannel();
    void PushSettingsToBackEnd();
    // Channel chn as GetWave describes it; nullopt when it has nothing to
    // describe (disabled, no back end, chn == ChnNum); raises for a channel
    // outside 0..ChnNum.
    std::optional<WaveSpan> DescribeChannel(std::int16_t chn) const;
    std::int16_t GetWave(std::span<zp::Variant> args);
    std::int16_t CopySamples(std::span<zp::Variant> args, bool codes);
    float GetVDiv(std::int16_t index) const;
    float GetTDiv(std::int16_t index) const;
    std::int16_t InitVDiv();
    std::int16_t InitTDiv();
    std::int32_t SetDataTable(std::span<zp::Variant> args);
    std::int32_t SetWaveTable(std::span<zp::Variant> args);
    std::int32_t WriteDataFile();

public:
    // Typed waveform access (wave_source.h); GetWave answers the same.
    std::int16_t ChannelWave(std::int16_t chn, WaveSpan& wave) override;

    // Link source (link_source.h).
    std::int32_t VBLinkPostAdvise() override;
    std::int32_t DdeFormatAt(std::int32_t kind, std::int32_t index) override;
    std::int32_t DdeGetData(std::uint32_t format, std::uint32_t* size, std::string* data) override;
    std::int32_t DdeUnsupported(std::int32_t, std::int32_t) override { return 2; }
    std::int32_t DdeForwardToSite(std::int32_t first, std::int32_t second) override;
    std::int32_t DdeRequestToSite() override;

private:
    LinkSite* FindLinkSite() const;

    std::shared_ptr<zp::Clock> m_clock;
    CtlSettings m_s;
    BackEnd m_backEnd;
    std::unique_ptr<zp::PeriodicTimer> m_timer;
    bool m_timerRunning = false;
    std::uint32_t m_timerPeriod = 0;
    zp::WindowHandle m_window = 0;
    // The last error raised while the control handled a timer tick or a
    // driver notification (those never reach the event loop).
    std::optional<zp::AutomationError> m_handlerError;
    bool m_linkPicture = false; // the link picture was handed out once
    // The last record an acquisition stopped with samples; forgotten when
    // other settings reach the back end or it is loaded, initialised or
    // released again.
    RecordKeeper m_record;
    // The note lines (Save_notes) the next data-file save writes ahead of
    // its set, in the same write; spent by that save whatever becomes of it.
    std::string m_saveNotes;
    // Why the last data-file save was not written (empty when it was, or
    // when it named no file): the text of the error its action raises.
    std::string m_saveFailure;
    // The values of the last push (a push of the same values keeps the record:
    // a set of a property the back end is not given, as the data file's
    // name or mode, dirties it all the same).
    std::vector<double> m_lastPush;
};

} // namespace zembra::scopectl
