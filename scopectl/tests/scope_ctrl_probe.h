// What the scope-hardware control's engine is doing, as the tests read it:
// the probe the control befriends. Only the tests include this header.
#pragma once

#include <cstdint>
#include <optional>

#include "scope_ctrl.h"

namespace zembra::scopectl {

class ScopeCtrlProbe {
public:
    explicit ScopeCtrlProbe(const CZMBHScopeCtrl& control) : m_control(control) {}

    const AcquisitionState& EngineState() const { return m_control.m_s.Acquisition; }
    bool PollTimerRunning() const { return m_control.m_timerRunning; }
    std::uint32_t PollTimerPeriod() const { return m_control.m_timerPeriod; }
    bool BackEndBound() const { return m_control.m_backEnd.IsBound(); }
    // The last error raised while the control handled a timer tick or a
    // driver notification.
    const std::optional<zp::AutomationError>& LastHandlerError() const { return m_control.m_handlerError; }

private:
    const CZMBHScopeCtrl& m_control;
};

} // namespace zembra::scopectl
