// The instrument-name dialog's controls and handlers (see select_scope_form.h).
#include "zembra/config/select_scope_form.h"

#include "zembra/config/dialog_support.h"
#include "zembra/core/settings.h"
#include "zembra/core/settings_file.h"
#include "zembra/forms/services.h"

namespace zembra::config {

namespace {
// kFreeName marks a free instrument slot. It is written to the file and to every user setup when
// an instrument is deleted, and it is the text of rows added by New.
constexpr const char* kFreeName = "Unnamed";
constexpr const char* kCurrentPrefix = "Current Instrument: ";
// Number of user setups, 1 to 10, overwritten with kFreeName when an instrument is deleted.
constexpr int kUserSetups = 10;
} // namespace

SelectScopeForm::SelectScopeForm(core::Instrument& instrument, core::SetupHost& host)
    : m_instrument(instrument), m_host(host) {
    // The layout is given in pixels and scaled to twips, so the form's width of 340 becomes 5100.
    constexpr int u = 15; // twips a pixel
    m_form.SetCaption("Configure Instrument Name");
    m_form.SetBorder(forms::BorderStyle::FixedDialog);
    m_form.SetFontName("MS Sans Serif");
    m_form.SetFontSize(8.25);
    m_form.SetFontBold(true);
    m_form.Move(0, 0, 340 * u, 200 * u);

    frScopeSelect.SetParent(&m_form);
    frScopeSelect.Move(6 * u, 6 * u, 228 * u, 164 * u);
    struct Row {
        forms::TextBox& label;
        const char* text;
        int top;
    };
    // Two read-only captions, "Edit:" at pixel row 22 and "Select:" at row 52. Each locks itself
    // again whenever it gets focus.
    for (const Row& r : {Row{ConfigName1_0, "Edit:", 22}, Row{ConfigName1_1, "Select:", 52}}) {
        r.label.SetParent(&frScopeSelect);
        r.label.SetText(r.text);
        r.label.SetAlignment(1);
        r.label.SetLocked(true);
        r.label.Move(6 * u, r.top * u, 50 * u, 20 * u);
        r.label.OnGotFocus = [&label = r.label] { label.SetLocked(true); };
    }
    ScopeName.SetParent(&frScopeSelect);
    ScopeName.Move(60 * u, 20 * u, 160 * u, 22 * u);
    ScopeName.SetText("Scope 1");
    // The length limit matches the truncation Form_Load applies when it falls back to the current
    // instrument name.
    ScopeName.SetMaxLength(kInstrumentNameMax);
    ScopeName.SetForeColor(forms::kGreen);
    ScopeName.SetBackColor(forms::kBlack);
    ScopeList.SetParent(&frScopeSelect);
    ScopeList.Move(60 * u, 50 * u, 160 * u, 104 * u);
    ScopeList.SetToolTipText("Name List");

    struct Button {
        forms::CommandButton& b;
        const char* caption;
        const char* tip;
    };
    const Button buttons[] = {{ScopeOk, "OK", ""},
                              {ScopeCancel, "Cancel", ""},
                              {ScopeHelp, "&Help", ""},
                              {NewScopeButton, "&New", "Create new name"},
                              {DeleteScopeButton, "&Delete", "Delete existing name"}};
    // The five buttons form one column at x = 242 px, 30 px apart; row 0 sits at y = 12 and row 4
    // at y = 132.
    int row = 0;
    for (const Button& b : buttons) {
        b.b.SetParent(&m_form);
        b.b.SetCaption(b.caption);
        b.b.SetToolTipText(b.tip);
        b.b.Move(242 * u, (12 + 30 * row) * u, 88 * u, 24 * u);
        ++row;
    }
    ScopeOk.SetDefault(true);
    ScopeCancel.SetCancel(true);

    m_form.OnLoad = [this] { Form_Load(); };
    m_form.OnUnload = [this](int&) { Form_Unload(); };
    ScopeList.OnClick = [this] { ScopeList_Click(); };
    // A double click on a name acts like OK.
    ScopeList.OnDblClick = [this] { ScopeOk_Click(); };
    ScopeName.OnChange = [this] { ScopeName_Change(); };
    ScopeName.OnGotFocus = [this] { SelectAllText(ScopeName); };
    NewScopeButton.OnClick = [this] { NewScopeButton_Click(); };
    DeleteScopeButton.OnClick = [this] { DeleteScopeButton_Click(); };
    ScopeOk.OnClick = [this] { ScopeOk_Click(); };
    ScopeCancel.OnClick = [this] { m_form.Unload(); };
    ScopeHelp.OnClick = [] { ShowHelpContext(kSelectScopeHelpContext); };
    m_form.KeepInitialState();
}

// The unload handler is cleared first, so that unloading during destruction does not store the
// form position through Form_Unload.
SelectScopeForm::~SelectScopeForm() {
    m_form.OnUnload = nullptr;
    if (m_form.Loaded()) m_form.Unload();
}

void SelectScopeForm::SetCurrentCaption(const std::string& name) { frScopeSelect.SetCaption(kCurrentPrefix + name); }

// m_names is indexed by instrument number from 1. m_rowInstrument maps each list row to its
// instrument number, with 0 meaning none. For example, if only instruments 2 and 5 are named, rows
// 0 and 1 map to 2 and 5, and the row of gScopeNumber is selected.
void SelectScopeForm::Form_Load() {
    m_form.SetCaption("Config Instrument Name");
    SetCurrentCaption(m_instrument.gHwConfig.InstrumentName);
    PlaceFromPositions(m_instrument.FormPositions, m_form, core::kFormSelectScope);

    m_rowInstrument.fill(0);
    ScopeList.Clear();
    {
        // The block limits the snapshot's lifetime to the reads of the names.
        core::SettingsSnapshot snapshot(m_instrument.IniFile);
        for (int n = 1; n <= kInstrumentCount; ++n) {
            std::string& name = m_names[static_cast<std::size_t>(n)];
            name = core::ReadScopeName(m_instrument.IniFile, n);
            if (core::IsUnnamed(name)) continue;
            const int row = ScopeList.ListCount();
            m_rowInstrument[static_cast<std::size_t>(row)] = static_cast<std::int16_t>(n);
            ScopeList.AddItem(name);
            if (n == m_instrument.gScopeNumber) ScopeList.SetListIndex(row);
        }
    }
    // When no instrument is named, instrument 1 becomes current under the present instrument name,
    // cut to kInstrumentNameMax.
    if (ScopeList.ListCount() == 0) {
        m_instrument.gScopeNumber = 1;
        m_rowInstrument[0] = 1;
        // The name box keeps at most what the file keeps.
        m_names[1] = m_instrument.gHwConfig.InstrumentName.substr(0, kInstrumentNameMax);
        ScopeList.AddItem(m_names[1]);
        ScopeList.SetListIndex(0);
    } else if (ScopeList.ListIndex() < 0) {
        ScopeList.SetListIndex(0);
    }
    ScopeName.SetEnabled(true);
}

void SelectScopeForm::Form_Unload() { StorePosition(m_instrument.FormPositions, m_form, core::kFormSelectScope); }

// Returns 0 when no row is selected or the row lies outside the map; otherwise it returns the
// instrument number of that row.
int SelectScopeForm::SelectedInstrument() const {
    const int row = ScopeList.ListIndex();
    if (row < 0 || row >= kInstrumentCount) return 0;
    return m_rowInstrument[static_cast<std::size_t>(row)];
}

void SelectScopeForm::ScopeList_Click() {
    const int row = ScopeList.ListIndex();
    ScopeName.SetText(ScopeList.List(row));
    // Delete is disabled only when the single remaining row is the selected one.
    DeleteScopeButton.SetEnabled(!(ScopeList.ListCount() == 1 && row == 0));
}

// Typing mirrors the text into the selected row and into m_names for that instrument. Nothing is
// written to the file until OK.
void SelectScopeForm::ScopeName_Change() {
    const int row = ScopeList.ListIndex();
    const int n = SelectedInstrument();
    if (row < 0 || n < 1) return;
    if (ScopeList.List(row) != ScopeName.Text()) ScopeList.SetList(row, ScopeName.Text());
    m_names[static_cast<std::size_t>(n)] = ScopeName.Text();
}

// An existing unnamed row is reused first. Failing that, one row is appended for the
// lowest-numbered unnamed instrument, unless the list is already full. If neither applies, nothing
// is added, and the name box still gets focus when the list is not empty.
void SelectScopeForm::NewScopeButton_Click() {
    bool found = false;
    for (int row = 0; row < ScopeList.ListCount(); ++row) {
        if (core::IsUnnamed(ScopeList.List(row))) {
            ScopeList.SetListIndex(row);
            found = true;
            break;
        }
    }
    if (!found) {
        for (int n = 1; n <= kInstrumentCount; ++n) {
            if (!core::IsUnnamed(m_names[static_cast<std::size_t>(n)])) continue;
            const int row = ScopeList.ListCount();
            if (row >= kInstrumentCount) break;
            ScopeList.AddItem(kFreeName);
            m_rowInstrument[static_cast<std::size_t>(row)] = static_cast<std::int16_t>(n);
            ScopeList.SetListIndex(row);
            break;
        }
    }
    if (ScopeList.ListCount() > 0) {
        ScopeName.SetEnabled(true);
        FocusIfPossible(ScopeName);
    }
}

void SelectScopeForm::DeleteScopeButton_Click() {
    const int row = ScopeList.ListIndex();
    if (row < 0 || ScopeList.ListCount() <= 1) return; // the last instrument stays
    const std::string name = ScopeList.List(row);
    // Only named instruments ask for confirmation, with No as the default button. An unnamed row
    // is removed without asking.
    if (!core::IsUnnamed(name)) {
        const int answer = forms::Services::Messages().Show(
            "The previously installed instrument named: " + name +
                " and previously saved settings for this scope are about to be permanently removed.  Do you want "
                "to proceed?",
            forms::mb::kYesNo | forms::mb::kDefaultButton2, "Warning!");
        if (answer != forms::mb::kYes) return;
    }
    // The map entries after the removed row move up one place and the last slot is cleared; for
    // example, {2,5,7} with row 1 deleted becomes {2,7,0}. The selection stays on the same row, or
    // on the new last row if the deleted row was last.
    const int n = m_rowInstrument[static_cast<std::size_t>(row)];
    ScopeList.RemoveItem(row);
    for (int r = row; r < kInstrumentCount - 1; ++r)
        m_rowInstrument[static_cast<std::size_t>(r)] = m_rowInstrument[static_cast<std::size_t>(r + 1)];
    m_rowInstrument[kInstrumentCount - 1] = 0;
    ScopeList.SetListIndex(row < ScopeList.ListCount() ? row : ScopeList.ListCount() - 1);

    bool written = core::WriteScopeName(m_instrument.IniFile, n, kFreeName);
    m_names[static_cast<std::size_t>(n)] = kFreeName;
    // SaveSetup is called before the && test, so every setup slot is attempted even after an
    // earlier write fails.
    for (int m = 1; m <= kUserSetups; ++m) written = core::SaveSetup(m_instrument, m_host, n, m, kFreeName) && written;
    if (!written)
        forms::Services::Messages().Show("The instrument could not be removed completely: the settings file " +
                                             m_instrument.IniFile.Name() + " cannot be written.",
                                         forms::mb::kOKOnly | forms::mb::kExclamation, "Warning!");

    // Deleting the current instrument makes the newly selected one current. Both the form caption
    // and the frame caption then show its name.
    if (n == m_instrument.gScopeNumber) {
        const int current = SelectedInstrument();
        if (current >= 1) {
            m_instrument.gScopeNumber = static_cast<std::int16_t>(current);
            m_instrument.gHwConfig.InstrumentName = m_names[static_cast<std::size_t>(current)];
        }
        m_form.SetCaption(kCurrentPrefix + m_instrument.gHwConfig.InstrumentName);
        SetCurrentCaption(m_instrument.gHwConfig.InstrumentName);
    }
}

// OK refuses an unnamed row. It then writes every instrument name, attempting each one even after
// a failure, and stays open if any write fails. Only after a full write does it make the selected
// instrument current and close.
void SelectScopeForm::ScopeOk_Click() {
    const int row = ScopeList.ListIndex();
    const int n = SelectedInstrument();
    if (row < 0 || n < 1) return;
    if (core::IsUnnamed(ScopeList.List(row))) {
        forms::Application::Instance().Beep();
        forms::Services::Messages().Show("Please name the instrument", forms::mb::kOKOnly | forms::mb::kInformation,
                                         "Instrument Name Not Saved!");
        return;
    }
    bool written = true;
    for (int i = 1; i <= kInstrumentCount; ++i)
        written = core::WriteScopeName(m_instrument.IniFile, i, m_names[static_cast<std::size_t>(i)]) && written;
    if (!written) {
        // The names are kept in the dialog so the user can try again.
        forms::Services::Messages().Show("The instrument names could not be saved: the settings file " +
                                             m_instrument.IniFile.Name() + " cannot be written.",
                                         forms::mb::kOKOnly | forms::mb::kExclamation, "Instrument Name Not Saved!");
        return;
    }
    m_instrument.gScopeNumber = static_cast<std::int16_t>(n);
    m_instrument.gHwConfig.InstrumentName = m_names[static_cast<std::size_t>(n)];
    m_form.Unload();
}

} // namespace zembra::config
