// fmSelectScope: the instrument-name dialog. Names, adds and deletes the
// instruments 1..8 of the settings file and makes one of them the current
// instrument (gScopeNumber). A name that begins with "Unnamed" marks a free
// instrument number. The form holds its controls and handlers on the forms
// layer, so the dialog runs without a display; the Qt window
// (qt/config_dialogs_qt.h) only draws it.
//
// Thread: the window thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "zembra/core/instrument.h"
#include "zembra/core/setups.h"
#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"

namespace zembra::config {

inline constexpr int kSelectScopeHelpContext = 51;
inline constexpr int kInstrumentCount = 8;    // instruments 1..8
inline constexpr int kInstrumentNameMax = 14; // characters a stored name keeps

class SelectScopeForm {
public:
    // `instrument` and `host` (the main window) outlive the form.
    SelectScopeForm(core::Instrument& instrument, core::SetupHost& host);
    ~SelectScopeForm();
    SelectScopeForm(const SelectScopeForm&) = delete;
    SelectScopeForm& operator=(const SelectScopeForm&) = delete;

    forms::Form& Window() { return m_form; }
    // Instrument number (1..8, 0 none) of each list row.
    const std::array<std::int16_t, kInstrumentCount>& RowInstrument() const { return m_rowInstrument; }
    // Name of instrument n (1..8) as read at opening and edited since.
    const std::string& InstrumentName(int n) const { return m_names.at(static_cast<std::size_t>(n)); }

    forms::Frame frScopeSelect{"frScopeSelect"};
    forms::TextBox ConfigName1_0{"ConfigName1", 0};
    forms::TextBox ScopeName{"ScopeName"};
    forms::TextBox ConfigName1_1{"ConfigName1", 1};
    forms::ListBox ScopeList{"ScopeList"};
    forms::CommandButton ScopeOk{"ScopeOk"};
    forms::CommandButton ScopeCancel{"ScopeCancel"};
    forms::CommandButton ScopeHelp{"ScopeHelp"};
    forms::CommandButton NewScopeButton{"NewScopeButton"};
    forms::CommandButton DeleteScopeButton{"DeleteScopeButton"};

private:
    void Form_Load();
    void Form_Unload();
    void ScopeList_Click();
    void ScopeName_Change();
    void NewScopeButton_Click();
    void DeleteScopeButton_Click();
    void ScopeOk_Click();
    void SetCurrentCaption(const std::string& name);
    int SelectedInstrument() const;

    core::Instrument& m_instrument;
    core::SetupHost& m_host;
    forms::Form m_form{"fmSelectScope"};
    std::array<std::string, kInstrumentCount + 1> m_names; // [0] unused
    std::array<std::int16_t, kInstrumentCount> m_rowInstrument{};
};

} // namespace zembra::config
