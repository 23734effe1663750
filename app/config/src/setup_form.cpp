// The setups dialog's controls and handlers (see setup_form.h).
#include "zembra/config/setup_form.h"

#include <string>

#include "zembra/config/dialog_support.h"
#include "zembra/core/settings.h"
#include "zembra/core/settings_file.h"
#include "zembra/forms/services.h"

namespace zembra::config {

namespace {
// Caption of row 0, which always maps to setup number 0 and is never stored or deleted; it is also
// the edit box's first text.
constexpr const char* kDefaultSetupRow = "Default_Setup";
// Name written into a slot when its setup is deleted, and the caption of the row that New appends.
constexpr const char* kFreeName = "Unnamed";
} // namespace

// Every size is in twips at u = 15 per pixel, so the 330 by 200 pixel form is 4950 by 3000 twips.
// The handlers are wired only after all controls are placed, and KeepInitialState is called last.
SetupForm::SetupForm(core::Instrument& instrument, core::SetupHost& host) : m_instrument(instrument), m_host(host) {
    constexpr int u = 15; // twips a pixel
    m_form.SetCaption("Setup");
    m_form.SetBorder(forms::BorderStyle::FixedDialog);
    m_form.SetFontName("MS Sans Serif");
    m_form.SetFontSize(8.25);
    m_form.SetFontBold(true);
    m_form.Move(0, 0, 330 * u, 200 * u);

    SaveSetupPanel.SetParent(&m_form);
    SaveSetupPanel.Move(6 * u, 6 * u, 318 * u, 164 * u);
    SetupText.SetParent(&SaveSetupPanel);
    SetupText.Move(8 * u, 24 * u, 200 * u, 22 * u);
    SetupText.SetText(kDefaultSetupRow);
    SetupText.SetForeColor(forms::kGreen);
    SetupText.SetBackColor(forms::kBlack);
    SetupList.SetParent(&SaveSetupPanel);
    SetupList.Move(8 * u, 52 * u, 200 * u, 104 * u);
    SetupList.SetBackColor(forms::kLightGrey);

    struct Button {
        forms::CommandButton& b;
        const char* caption;
    };
    // The five buttons stack in one column right of the list, which ends at 208 px. Each is 24 px
    // high at a 30 px pitch, so row 0 sits at 8 px and row 4 at 128 px, with 6 px between them.
    const Button buttons[] = {{SaveButton, "OK"},
                              {CancelButton, "Cancel"},
                              {HelpButton, "&Help"},
                              {NewSetupButton, "&New"},
                              {DeleteSetupButton, "&Delete"}};
    int row = 0;
    for (const Button& b : buttons) {
        b.b.SetParent(&SaveSetupPanel);
        b.b.SetCaption(b.caption);
        b.b.Move(222 * u, (8 + 30 * row) * u, 88 * u, 24 * u);
        ++row;
    }
    SaveButton.SetDefault(true);
    CancelButton.SetCancel(true);

    m_form.OnLoad = [this] { Form_Load(); };
    // The unload handler's int argument is ignored, so Form_Unload never blocks unloading.
    m_form.OnUnload = [this](int&) { Form_Unload(); };
    SetupList.OnClick = [this] { SetupList_Click(); };
    SetupList.OnDblClick = [this] { SetupList_DblClick(); };
    SetupText.OnChange = [this] { SetupText_Change(); };
    SetupText.OnGotFocus = [this] { SelectAllText(SetupText); };
    NewSetupButton.OnClick = [this] { NewSetupButton_Click(); };
    DeleteSetupButton.OnClick = [this] { DeleteSetupButton_Click(); };
    SaveButton.OnClick = [this] { SaveButton_Click(); };
    CancelButton.OnClick = [this] { CancelButton_Click(); };
    HelpButton.OnClick = [this] { HelpButton_Click(); };
    m_form.KeepInitialState();
}

// The unload handler is cleared first, so unloading here does not run Form_Unload and store the
// form's position.
SetupForm::~SetupForm() {
    m_form.OnUnload = nullptr;
    if (m_form.Loaded()) m_form.Unload();
}

// The mode must be set before Load, because Form_Load reads SaveMode() for captions and
// visibility. The enabled states come after Load, because Load rebuilds the list and selection.
// The name box stays locked on the default row. New stays enabled while the rows (default plus
// named) number at most kUserSetupCount, that is, while a slot is free.
void SetupForm::Prepare(bool save) {
    m_saveMode = save;
    m_form.Load();
    DeleteSetupButton.SetTag(save ? "Delete a saved setup" : "Reset to factory default settings");
    if (save) {
        SetupText.SetEnabled(SetupList.ListIndex() != 0);
        NewSetupButton.SetEnabled(SetupList.ListCount() <= kUserSetupCount);
    } else {
        SetupText.SetEnabled(false);
    }
}

// Rebuilds the list from the settings file each time the form loads. m_rowSetup maps each row to
// its setup number, and row 0 maps to 0. The selection follows gSetupNumber; if no named setup has
// that number, row 0 stays selected.
void SetupForm::Form_Load() {
    m_saveFailed = false;
    m_rowSetup.fill(0);
    SetupList.Clear();
    SetupList.AddItem(kDefaultSetupRow);
    m_rowSetup[0] = 0;
    SetupList.SetListIndex(0);
    {
        core::SettingsSnapshot snapshot(m_instrument.IniFile);
        for (int m = 1; m <= kUserSetupCount; ++m) {
            std::string name = core::ReadSetupName(m_instrument.IniFile, m_instrument.gScopeNumber, m);
            // Unnamed slots get no row, so rows are packed and a row is not its setup number. With
            // setups 2 and 5 named, rows 1 and 2 map to 2 and 5.
            if (core::IsUnnamed(name)) continue;
            const int row = SetupList.ListCount();
            SetupList.AddItem(std::move(name));
            m_rowSetup[static_cast<std::size_t>(row)] = static_cast<std::int16_t>(m);
            if (m == m_instrument.gSetupNumber) SetupList.SetListIndex(row);
        }
    }
    // New is shown only in save mode, and only while a slot is free.
    NewSetupButton.SetVisible(false);
    if (SaveMode()) {
        m_form.SetCaption("Save Instrument Settings");
        SaveSetupPanel.SetCaption("Save As:");
        NewSetupButton.SetVisible(SetupList.ListCount() <= kUserSetupCount);
        DeleteSetupButton.SetCaption("&Delete");
    } else {
        m_form.SetCaption("Recall Previously Saved Setup");
        SaveSetupPanel.SetCaption("Recall Setup:");
        DeleteSetupButton.SetCaption("&Reset");
        // In recall mode the same button resets to factory settings, and it is enabled whatever
        // row is selected.
        DeleteSetupButton.SetEnabled(true);
    }
    PlaceFromPositions(m_instrument.FormPositions, m_form, core::kFormSetup);
}

void SetupForm::Form_Unload() { StorePosition(m_instrument.FormPositions, m_form, core::kFormSetup); }

// Returns -1 when nothing is selected or the row lies past the map. Otherwise it returns the
// mapped setup number, which is 0 for the default row.
int SetupForm::SelectedSetup() const {
    const int row = SetupList.ListIndex();
    if (row < 0 || row > kUserSetupCount) return -1;
    return m_rowSetup[static_cast<std::size_t>(row)];
}

// Copying the row into the edit box fires SetupText_Change, which finds the texts equal and does
// nothing. The name is editable only in save mode and off row 0. Delete is disabled only on row 0
// in save mode, so Reset is always usable in recall mode.
void SetupForm::SetupList_Click() {
    const int row = SetupList.ListIndex();
    SetupText.SetText(SetupList.List(row));
    SetupText.SetEnabled(SaveMode() && row > 0);
    DeleteSetupButton.SetEnabled(!(SaveMode() && row == 0));
}

// In recall mode a double-click acts like OK: it loads the setup and closes.
void SetupForm::SetupList_DblClick() {
    if (!SaveMode()) SaveButton_Click();
}

// Typing renames the selected row in the list only; the name reaches the file only through
// SaveButton_Click. The equality check keeps a text the list itself supplied from being written
// back.
void SetupForm::SetupText_Change() {
    const int row = SetupList.ListIndex();
    if (row < 0 || SetupList.List(row) == SetupText.Text()) return;
    SetupList.SetList(row, SetupText.Text());
}

// An unnamed row already present, such as one left by an earlier New, is reused rather than a
// second one being added. Otherwise the lowest setup number used by no row is appended: with rows
// mapping to 2 and 5, setup 1 is chosen. Index 0 of freeSetup stays true and is never picked. The
// edit box gets focus in every case, even when no row can be added.
void SetupForm::NewSetupButton_Click() {
    if (!SaveMode()) return;
    for (int row = 0; row < SetupList.ListCount(); ++row) {
        if (core::IsUnnamed(SetupList.List(row))) {
            SetupList.SetListIndex(row);
            FocusIfPossible(SetupText);
            return;
        }
    }
    const int count = SetupList.ListCount();
    if (count <= kUserSetupCount) {
        std::array<bool, kUserSetupCount + 1> freeSetup{};
        freeSetup.fill(true);
        for (int row = 1; row < count; ++row)
            freeSetup[static_cast<std::size_t>(m_rowSetup[static_cast<std::size_t>(row)])] = false;
        for (int m = 1; m <= kUserSetupCount; ++m) {
            if (!freeSetup[static_cast<std::size_t>(m)]) continue;
            SetupList.AddItem(kFreeName);
            m_rowSetup[static_cast<std::size_t>(count)] = static_cast<std::int16_t>(m);
            SetupList.SetListIndex(count);
            break;
        }
    }
    FocusIfPossible(SetupText);
}

void SetupForm::DeleteSetupButton_Click() {
    if (SaveMode())
        DeleteSelectedSetup();
    else
        ResetToFactory();
}

// Deleting means saving the slot under kFreeName. A named row needs a Yes answer, with No as the
// default button; an unnamed row goes without asking.
void SetupForm::DeleteSelectedSetup() {
    const int row = SetupList.ListIndex();
    if (row <= 0) return; // the default setup cannot be deleted
    const std::string name = SetupList.List(row);
    if (!core::IsUnnamed(name)) {
        const int answer = forms::Services::Messages().Show(
            "Are you sure that you want to permanently delete the previously saved settings named: " + name,
            forms::mb::kYesNo | forms::mb::kDefaultButton2, "Warning!");
        if (answer != forms::mb::kYes) return;
    }
    const int setup = m_rowSetup[static_cast<std::size_t>(row)];
    if (!core::SaveSetup(m_instrument, m_host, m_instrument.gScopeNumber, setup, kFreeName)) {
        // The row stays: the setup is still stored under its name.
        forms::Services::Messages().Show("The setup could not be deleted: the settings file " +
                                             m_instrument.IniFile.Name() + " cannot be written.",
                                         forms::mb::kOKOnly | forms::mb::kExclamation, "Setup Not Deleted!");
        return;
    }
    // The map shifts down to follow the removed row, and its last entry is cleared. With rows
    // mapping to 0, 2 and 5, deleting row 1 leaves 0, 5, 0 with row 1 (setup 5) selected. Deleting
    // the last row selects the new last row instead.
    SetupList.RemoveItem(row);
    for (int r = row; r < kUserSetupCount; ++r)
        m_rowSetup[static_cast<std::size_t>(r)] = m_rowSetup[static_cast<std::size_t>(r + 1)];
    m_rowSetup[kUserSetupCount] = 0;
    SetupList.SetListIndex(row < SetupList.ListCount() ? row : SetupList.ListCount() - 1);
    NewSetupButton.SetVisible(SetupList.ListCount() <= kUserSetupCount);
}

// Only gSettings changes here; the panel is refreshed and the channels redrawn before the dialog
// closes.
void SetupForm::ResetToFactory() {
    core::SetFactoryDefaults(m_instrument.gSettings);
    m_host.RefreshPanelControls();
    m_host.RedrawChannels();
    Close();
}

// The selection becomes the current setup number before any check, so it holds even when the save
// is refused. In save mode an unnamed row is refused with a beep, and a failed write keeps the
// dialog open with m_saveFailed set. In recall mode LoadSetup's result is ignored and the dialog
// closes.
void SetupForm::SaveButton_Click() {
    const int setup = SelectedSetup();
    if (setup < 0) return;
    m_instrument.gSetupNumber = static_cast<std::int16_t>(setup);
    if (SaveMode()) {
        const std::string name = SetupList.List(SetupList.ListIndex());
        if (core::IsUnnamed(name)) {
            forms::Application::Instance().Beep();
            forms::Services::Messages().Show("Please name the setup", forms::mb::kOKOnly | forms::mb::kInformation,
                                             "Setup Not Saved!");
            return;
        }
        m_saveFailed = !core::SaveSetup(m_instrument, m_host, m_instrument.gScopeNumber, setup, name);
        if (m_saveFailed) {
            // Nothing was written; the dialog stays so the user can try again.
            forms::Services::Messages().Show("The setup could not be saved: the settings file " +
                                                 m_instrument.IniFile.Name() + " cannot be written.",
                                             forms::mb::kOKOnly | forms::mb::kExclamation, "Setup Not Saved!");
            return;
        }
    } else {
        (void)core::LoadSetup(m_instrument, m_host, m_instrument.gScopeNumber, setup);
    }
    Close();
}

void SetupForm::CancelButton_Click() {
    SetupList.Clear();
    Close();
}

void SetupForm::HelpButton_Click() { ShowHelpContext(SaveMode() ? kSaveSetupHelpContext : kRecallSetupHelpContext); }

// Unloading runs Form_Unload, which stores the form's position, unless the destructor has already
// cleared the handler.
void SetupForm::Close() { m_form.Unload(); }

} // namespace zembra::config
