// Scoped guards shared by the windows: the redraw batch (opened only when none
// is open, closed only by the code that opened it, also when an error leaves
// early) and the panel-refresh flag that keeps panel handlers out while code
// writes the controls.
#pragma once

#include <functional>

#include "zembra/forms/export.h"

namespace zembra::forms {

class ZFORMS_API RedrawBatch {
public:
    // suspended: the shared flag that says a batch is open. command(true)
    // suspends drawing, command(false) redraws.
    RedrawBatch(bool& suspended, std::function<void(bool suspend)> command);
    ~RedrawBatch();
    RedrawBatch(const RedrawBatch&) = delete;
    RedrawBatch& operator=(const RedrawBatch&) = delete;
    // True when this guard opened the batch (and will close it).
    bool Owns() const { return m_owner; }

private:
    bool& m_suspended;
    std::function<void(bool)> m_command;
    bool m_owner;
};

// Sets the flag for its scope and puts back the value it found, so nested
// refreshes leave it set until the outermost ends, also when an error leaves
// early. The one guard of the program's PanelRefreshing flag
// (core::Instrument::PanelRefreshing): the windows and the setup load use it,
// and nothing else writes that flag. Header only and free of Qt, so the
// instrument core uses it too.
class ZFORMS_API PanelRefreshGuard {
public:
    explicit PanelRefreshGuard(bool& refreshing) : m_flag(refreshing), m_previous(refreshing) { m_flag = true; }
    ~PanelRefreshGuard() { m_flag = m_previous; }
    PanelRefreshGuard(const PanelRefreshGuard&) = delete;
    PanelRefreshGuard& operator=(const PanelRefreshGuard&) = delete;

private:
    bool& m_flag;
    bool m_previous;
};

} // namespace zembra::forms
