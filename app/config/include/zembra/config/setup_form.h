// SetupForm: the setups dialog. In save mode it stores the present settings
// as the default setup or as a named user setup (1..10) of the current
// instrument, and deletes user setups; in recall mode it loads one of them or
// puts the factory settings back. The form holds its controls and handlers
// on the forms layer, so the dialog runs without a display; the Qt window
// (qt/config_dialogs_qt.h) only draws it.
//
// Thread: the window thread only.
#pragma once

#include <array>
#include <cstdint>

#include "zembra/core/instrument.h"
#include "zembra/core/setups.h"
#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"

namespace zembra::config {

inline constexpr int kSaveSetupHelpContext = 76;
inline constexpr int kRecallSetupHelpContext = 77;
inline constexpr int kUserSetupCount = 10; // user setups 1..10

class SetupForm {
public:
    // `instrument` and `host` (the main window) outlive the form.
    SetupForm(core::Instrument& instrument, core::SetupHost& host);
    ~SetupForm();
    SetupForm(const SetupForm&) = delete;
    SetupForm& operator=(const SetupForm&) = delete;

    // What Save... (save = true) and Recall... do before showing the dialog:
    // set the form's mode, load the dialog (which reads the mode), then the
    // Delete button's tag and the enabled state of the name box and of New.
    void Prepare(bool save);

    forms::Form& Window() { return m_form; }
    // Setup number of each list row (row 0 is always setup 0).
    const std::array<std::int16_t, kUserSetupCount + 1>& RowSetup() const { return m_rowSetup; }
    // The mode the last Prepare set: true save, false recall (also before
    // the first Prepare).
    bool SaveMode() const { return m_saveMode; }
    // True when the last OK could not write the file (the dialog stayed open).
    bool SaveFailed() const { return m_saveFailed; }

    forms::Panel3D SaveSetupPanel{"SaveSetupPanel"};
    forms::TextBox SetupText{"SetupText"};
    forms::ListBox SetupList{"SetupList"};
    forms::CommandButton SaveButton{"SaveButton"};
    forms::CommandButton CancelButton{"CancelButton"};
    forms::CommandButton HelpButton{"HelpButton"};
    forms::CommandButton NewSetupButton{"NewSetupButton"};
    forms::CommandButton DeleteSetupButton{"DeleteSetupButton"};

private:
    void Form_Load();
    void Form_Unload();
    void SetupList_Click();
    void SetupList_DblClick();
    void SetupText_Change();
    void NewSetupButton_Click();
    void DeleteSetupButton_Click();
    void SaveButton_Click();
    void CancelButton_Click();
    void HelpButton_Click();
    void DeleteSelectedSetup();
    void ResetToFactory();
    int SelectedSetup() const;
    void Close();

    core::Instrument& m_instrument;
    core::SetupHost& m_host;
    forms::Form m_form{"SetupForm"};
    std::array<std::int16_t, kUserSetupCount + 1> m_rowSetup{};
    bool m_saveFailed = false;
    bool m_saveMode = false;
};

} // namespace zembra::config
