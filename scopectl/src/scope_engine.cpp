// The acquisition engine: commands of the Action property, the action
// table's actions, the poll timer and its ticks, and the driver product's
// notifications.
#include <array>
#include <cmath>
#include <cstring>

#include "scope_ctrl.h"
#include "scope_errors.h"
#include "scope_messages.h"
#include "scope_typelib.h"

namespace zembra::scopectl {
namespace {

constexpr float kTimerPolledPeriod = 0.0049f; // seconds: slower acquisitions are polled
constexpr std::size_t kConfigNameBuffer = 260;

} // namespace

std::int32_t CZMBHScopeCtrl::ActionCommand(std::int32_t a) {
    // Outside run time every command is accepted and does nothing.
    if (!RunTime()) return kResultOk;
    switch (a) {
    case act_Acquire:
        if (!m_s.Initialised) return kResultNotInitialised;
        // TriggerMode 1 raises the normal event and 0 the auto event; any other value, such as 2,
        // raises the third. The action table then decides what happens.
        return RaiseEvent(m_s.TriggerMode == 1   ? kEventAcquireNormal
                          : m_s.TriggerMode == 0 ? kEventAcquireAuto
                                                 : kEventAcquireOther);
    case act_Stop:
        if (!m_s.Initialised) return kResultNotInitialised;
        return RaiseEvent(kEventStop);
    case act_Init: {
        const BackEndTable* t = Table();
        if (!t) return kResultNoBackEnd;
        // Init forgets the kept record, hands the back end the control's window for its
        // notifications, and marks the settings dirty so the next push reaches it.
        m_record.Clear();
        t->SetHwnd(m_window);
        t->SetDirty();
        return RaiseEvent(kEventInitialise);
    }
    case act_Save:
        if (!m_s.Initialised) return kResultNotInitialised;
        return WriteDataFile();
    case act_LoadDLL:
        // Polling stops and the old back end is released before the one for DriverType loads.
        // Initialised is cleared, so Acquire, Stop and Save return result 4 until Init succeeds.
        StopPollTimer();
        UnloadBackEnd();
        m_s.Emulate = 0;
        m_s.Initialised = 0;
        return m_backEnd.LoadBackEnd(m_s.DriverType) ? kResultOk : kResultNoBackEnd;
    default:
        return kResultOk;
    }
}

std::int32_t CZMBHScopeCtrl::RaiseEvent(std::int32_t e) {
    // The new state and last action and event are stored before the action runs, so they hold even
    // when the action fails or throws.
    const ActionCell cell = LookupAction(m_s.Acquisition.state, e, m_s.DriverType);
    m_s.Acquisition.state = cell.next;
    m_s.Acquisition.lastAction = cell.action;
    m_s.Acquisition.lastEvent = e;
    const std::int32_t result = DispatchAction(cell.action);
    // Only failed starts fall back to idle. A failed stop or init keeps the table's next state.
    if (result != kResultOk && (cell.action == kActionStartTriggered || cell.action == kActionStartFreeRun)) {
        // A start that failed leaves no acquisition behind: idle again, no polling.
        m_s.Acquisition.state = kStateIdle;
        StopPollTimer();
    }
    return result;
}

std::int32_t CZMBHScopeCtrl::DispatchAction(std::int32_t action) {
    switch (action) {
    case kActionStartTriggered:
        return BeginAcquisition(false);
    case kActionStartFreeRun:
        return BeginAcquisition(true);
    case kActionStop:
        return StopAcquisition();
    case kActionInitialise:
        return InitBackEnd();
    case kActionChange:
        FireChange();
        VBLinkPostAdvise();
        return kResultOk;
    case kActionDone:
        // DoneFired -1 makes StopAcquisition skip a second Done. BeginAcquisition sets it back to
        // 0.
        m_s.DoneFired = -1;
        FireDone();
        return kResultOk;
    case kActionInternalError:
        return kResultInternal;
    case kActionFirstRunning:
    case kActionUnraised:
    case kActionNothing:
    default:
        return kResultOk;
    }
}

float CZMBHScopeCtrl::CurrentSamplePeriod() const {
    if (const BackEndTable* t = Table()) return t->GetSamplePeriod();
    return m_s.SamplePeriod;
}

std::int32_t CZMBHScopeCtrl::BeginAcquisition(bool freeRun) {
    // In emulation nothing is started or polled, yet the result is OK, so the table's state still
    // advances.
    if (!RunTime() || m_s.Emulate) return kResultOk;
    SaveCurrentChannel();
    PushSettingsToBackEnd();
    const BackEndTable* t = Table();
    const float p = t ? t->GetSamplePeriod() : 0.0f;
    // Driver type 0 polls every PollingInterval milliseconds. Others poll only above 4.9 ms per
    // sample: p 2.3 s truncates to 2, ticks 2000, 34*2000 caps at 100, which is below 2000, so the
    // period is 4000 ms. Any p under 1 s gives ticks 0 and a period of 30 ms.
    if (p > kTimerPolledPeriod || m_s.DriverType == 0) {
        std::uint32_t period = 0;
        if (m_s.DriverType == 0) {
            // The reset value 0 (or a negative one) still polls, every millisecond.
            period = m_s.PollingInterval >= 1 ? static_cast<std::uint32_t>(m_s.PollingInterval) : 1u;
        } else {
            const double whole = std::trunc(static_cast<double>(p));
            const std::int64_t ticks = static_cast<std::int64_t>(1000.0 * whole);
            std::int64_t i = 34 * ticks;
            if (i > 100) i = 100;
            if (i < 30) i = 30;
            if (i < ticks) i = 2 * ticks;
            period = static_cast<std::uint32_t>(i > 0xFFFFFFFFLL ? 0xFFFFFFFFLL : i);
        }
        StartPollTimer(period);
    }
    m_s.DoneFired = 0;
    // ReleasingTable settles the kept records first, since Start may free the samples they point
    // to.
    return t ? ReleasingTable()->Start(freeRun ? 1 : 0) : kResultOk;
}

std::int32_t CZMBHScopeCtrl::StopAcquisition() {
    const BackEndTable* t = Table();
    const std::int32_t result = t ? t->Stop() : kResultOk;
    // The record stays the control's after the next start frees the back
    // end's: it is copied just before a call that may free it.
    if (t) m_record.Defer(*t, m_s.ChnNum);
    // The timer stops under the same test that started it. Without a back end, the test uses the
    // stored SamplePeriod.
    if (CurrentSamplePeriod() > kTimerPolledPeriod || m_s.DriverType == 0) StopPollTimer();
    // Done fires at most once per acquisition, whether from the table's Done action or from here.
    if (!m_s.DoneFired) {
        m_s.DoneFired = -1;
        FireDone();
        VBLinkPostAdvise();
    }
    return result;
}

std::int32_t CZMBHScopeCtrl::InitBackEnd() {
    if (!RunTime()) return kResultOk;
    // Without a back end the control still counts as initialised, so Acquire and Stop pass their
    // checks.
    const BackEndTable* t = ReleasingTable();
    if (!t) {
        m_s.Initialised = -1;
        return kResultOk;
    }
    t->SetDevice(m_s.Device);
    t->SetDirty();
    PushSettingsToBackEnd();
    // The back end may write into the buffer; what it writes is not kept.
    std::array<char, kConfigNameBuffer> buffer{};
    // The name is cut to 259 characters; the zero-filled buffer keeps its terminator.
    const std::size_t n = std::min(m_s.CfgFileName.size(), kConfigNameBuffer - 1);
    std::memcpy(buffer.data(), m_s.CfgFileName.data(), n);
    const std::int32_t result = t->Initialize(buffer.data());
    // Initialised uses -1 for true and 0 for false.
    m_s.Initialised = result == kResultOk ? -1 : 0;
    return result;
}

void CZMBHScopeCtrl::StartPollTimer(std::uint32_t periodMs) {
    StopPollTimer();
    if (!m_timer) m_timer = std::make_unique<zp::PeriodicTimer>(m_clock);
    // The callback captures only the window handle and message id, not this. It runs on the
    // timer's thread and just posts.
    const zp::WindowHandle window = m_window;
    const zp::MessageId message = Messages().timerDone;
    // The running flag and period change only when the timer actually started.
    if (m_timer->Start(periodMs, [window, message] { zp::PostMessage(window, message); })) {
        m_timerRunning = true;
        m_timerPeriod = periodMs;
    }
}

void CZMBHScopeCtrl::StopPollTimer() {
    if (m_timer) m_timer->Stop();
    m_timerRunning = false;
}

void CZMBHScopeCtrl::OnTimerTick() {
    const BackEndTable* t = Table();
    const std::int32_t type = m_s.DriverType;
    const bool idle = m_s.Acquisition.state == kStateIdle;
    // Driver type 0 acts only on status 4, raising NewSamples then Complete. The timer keeps
    // running until the state is idle.
    if (type == 0) {
        if (idle) {
            StopPollTimer();
            return;
        }
        const std::int32_t s = t ? ReleasingTable()->Status() : 0;
        if (s == 4) {
            RaiseEvent(kEventNewSamples);
            RaiseEvent(kEventComplete);
        }
        return;
    }
    // For types 21 to 25 each status maps to one event. Status 2 counts as running only for type
    // 21.
    if (type == 21 || (type >= 22 && type <= 25)) {
        if (idle) {
            StopPollTimer();
            return;
        }
        const std::int32_t s = t ? ReleasingTable()->Status() : 0;
        switch (s) {
        case 0:
            RaiseEvent(kEventInitialise);
            break;
        case 1:
            RaiseEvent(kEventRunning);
            break;
        case 2:
            if (type == 21) RaiseEvent(kEventRunning);
            break;
        case 3:
            RaiseEvent(kEventNewSamples);
            break;
        case 4:
            RaiseEvent(kEventComplete);
            break;
        default:
            break;
        }
        return;
    }
    // 1 to 20, above 25 and below 0.
    if (t && t->IsDirty()) {
        BeginAcquisition(false);
        return;
    }
    // Without a back end the status reads as 2 and raises Running.
    const std::int32_t s = t ? ReleasingTable()->Status() : 2;
    switch (s) {
    case 0:
        RaiseEvent(kEventInitialise);
        break;
    case 1:
    case 2:
        RaiseEvent(kEventRunning);
        break;
    case 3:
        RaiseEvent(kEventNewSamples);
        break;
    case 4:
        RaiseEvent(kEventComplete);
        // For these types, completion also ends polling.
        StopPollTimer();
        break;
    default:
        break;
    }
}

void CZMBHScopeCtrl::ProcessMsgKavonet(std::uint32_t code) {
    // Only driver types 1 to 9 act on the notification.
    if (m_s.DriverType < 1 || m_s.DriverType > 9) return;
    const BackEndTable* t = Table();
    if (!t) return;
    std::int32_t result = kResultOk;
    switch (code) {
    case 1:
    case 0x8001: // ServiceDone, as the engine also sends it
    case 5:
        result = RaiseEvent(kEventComplete);
        break;
    case 4:
        // Code 4 is ignored for acquisitions slow enough to be timer-polled, and after Done has
        // fired.
        if (t->GetSamplePeriod() > kTimerPolledPeriod || m_s.DoneFired) break;
        if (t->IsDirty()) {
            result = BeginAcquisition(false);
        } else {
            const std::int32_t s = ReleasingTable()->Status();
            if (s == 3)
                result = RaiseEvent(kEventNewSamples);
            else if (s == 4)
                result = RaiseEvent(kEventComplete);
        }
        break;
    default:
        break;
    }
    // A failure throws the back end's error, code 1000 plus the result, since no caller receives a
    // return value.
    if (result != kResultOk) throw BackEndError(result, Table());
}

void CZMBHScopeCtrl::FireDone() {
    // Done passes two by-reference shorts starting at 0. Whatever the handlers write to them is
    // dropped.
    std::int16_t alarmA = 0;
    std::int16_t alarmB = 0;
    zp::Variant args[] = {zp::Variant::Ref(alarmA), zp::Variant::Ref(alarmB)};
    FireEvent(eventid::Done, std::span<zp::Variant>(args));
}

void CZMBHScopeCtrl::FireChange() { FireEvent(eventid::Change, std::span<zp::Variant>()); }

} // namespace zembra::scopectl
