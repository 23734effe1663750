// The import dialog: its presenter (rows, notes, checks, destinations, the
// OK checks and the import, New..., Help) and its form.
#include "zembra/lang/import_dialog.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "zembra/core/waveform_store.h"
#include "zembra/forms/services.h"
#include "zembra/lang/datafile_reader.h"
#include "zembra/lang/datafile_samples.h"
#include "zembra/platform/automation_error.h"

namespace zembra::lang {
namespace {

namespace mb = forms::mb;
constexpr const char* kBoxTitle = "Import Data";
constexpr const char* kNoSamples = "This data set has no Data section: nothing was imported";
constexpr const char* kIncomplete =
    "This data set is incomplete (the file holds only part of it) and cannot be imported.";
constexpr const char* kDamaged = "This data set is damaged (its header cannot be read) and cannot be imported.";
// This notice is not shown by Fill; it is kept in m_notice until Shown runs.
constexpr const char* kDamagedAfterLastSet =
    "This file is damaged after its last data set. The data sets before the damage are listed.";

// Shows the wait pointer for its lifetime and puts the earlier one back.
class WaitPointer {
public:
    // The current pointer is saved before the hourglass is set, and the destructor restores it on
    // every exit, including an exception. Copying is deleted so the restore happens exactly once.
    WaitPointer() : m_saved(forms::Application::Instance().Pointer()) {
        forms::Application::Instance().SetPointer(forms::MousePointer::Hourglass);
    }
    ~WaitPointer() { forms::Application::Instance().SetPointer(m_saved); }
    WaitPointer(const WaitPointer&) = delete;
    WaitPointer& operator=(const WaitPointer&) = delete;

private:
    forms::MousePointer m_saved;
};

} // namespace

ImportDialogPresenter::ImportDialogPresenter(DataFileReader& reader) : m_reader(reader) {}

// Paths shorter than 13 characters are shown whole. Longer ones keep the text from the last slash,
// so "/home/u/data/run.dat" gives "Import File: .../run.dat". With no slash, or only a leading
// one, the last 12 characters follow the dots.
std::string ImportDialogPresenter::CaptionFor(const std::string& path) {
    if (path.size() < 13) return "Import File: " + path;
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) return "Import File: ..." + path.substr(slash);
    return "Import File: ..." + path.substr(path.size() - 12);
}

// Clears the closed flag so a reused presenter starts as open, then rebuilds its state from the
// reader.
void ImportDialogPresenter::Open() {
    m_closed = false;
    Fill();
}

// All dialog state is rebuilt from the reader's current tables plus the remembered m_memory, with
// one row text per data set.
void ImportDialogPresenter::Fill() {
    m_caption = CaptionFor(m_reader.ImportPath());
    m_rows.clear();
    for (std::size_t d = 0; d < m_reader.Tables().sets.size(); ++d)
        m_rows.push_back(m_reader.DataSetRow(static_cast<int>(d)));
    m_notes.clear();
    m_refused = -1;
    m_notice = m_reader.DamagedAfterLastSet() ? kDamagedAfterLastSet : "";
    m_enabled = {false, false};
    // Each of the two destination lists gets the same items, "Mem 0" up to "Mem
    // kDestinationCount-1".
    for (auto& items : m_items) {
        items.clear();
        for (int m = 0; m < kDestinationCount; ++m) items.push_back("Mem " + std::to_string(m));
    }
    for (std::size_t i = 0; i < 2; ++i) {
        // Remembered destinations are clamped into the list's range, and remembered checks are
        // normalised to 0 or 1.
        m_destination[i] = std::clamp(m_memory.destination[i], 0, kDestinationCount - 1);
        m_checked[i] = m_memory.checked[i] != 0 ? 1 : 0;
    }
    // Only the first fill ever starts with no remembered row; after that, Close supplies it.
    if (!m_memory.rowInitialised) {
        m_memory.row = -1;
        m_memory.rowInitialised = true;
    }
    // A remembered row that is out of range for this file leaves no selection, and Changed is then
    // reported once.
    m_row = -1;
    if (m_memory.row >= 0 && m_memory.row < static_cast<int>(m_rows.size())) {
        SelectRow(m_memory.row);
        return; // SelectRow reported the change
    }
    Changed();
}

void ImportDialogPresenter::Shown() {
    if (m_notice.empty()) return;
    // The notice is emptied before the box appears, so a later activation, such as the one when
    // this box closes, does not show it again.
    const std::string notice = std::exchange(m_notice, std::string());
    forms::Services::Messages().Show(notice, mb::kOKOnly | mb::kExclamation, kBoxTitle);
}

void ImportDialogPresenter::SelectRow(int row) {
    m_refused = -1;
    // An index outside the rows, such as -1 from an empty list selection, clears the selection
    // without any message.
    if (row < 0 || row >= static_cast<int>(m_rows.size())) {
        m_row = -1;
        Changed();
        return;
    }
    m_row = row;
    if (m_reader.DataSetImportable(row)) {
        m_notes = m_reader.DataSetNotes(row);
        m_enabled[0] = true;
        // The second row only for a set with a second channel record.
        m_enabled[1] = m_reader.DataSetChannelCount(row) >= 2 && m_reader.Tables().Channel(row, 1) != nullptr;
        Changed();
        return;
    }
    // A set cut short or damaged, or of another product.
    m_notes.clear();
    m_enabled = {false, false};
    m_row = -1;
    Changed();
    // Only incomplete sets are kept in m_refused so that OK can repeat the refusal; every other
    // unimportable set gets the generic box.
    if (m_reader.DataSetIncomplete(row)) {
        m_refused = row; // OK says so again
        ShowRefusal(row);
    } else {
        forms::Services::Messages().Show("Can't import this file", mb::kOKOnly | mb::kCritical, kBoxTitle);
    }
}

void ImportDialogPresenter::ShowRefusal(int row) {
    // A damaged set gets the damaged text; any other refused set gets the incomplete text.
    forms::Services::Messages().Show(m_reader.DataSetDamaged(row) ? kDamaged : kIncomplete,
                                     mb::kOKOnly | mb::kExclamation, kBoxTitle);
}

void ImportDialogPresenter::SetChecked(int source, bool checked) {
    m_checked[Index(source)] = checked ? 1 : 0;
    Changed();
}

void ImportDialogPresenter::SetDestination(int source, int memory) {
    // An out-of-range memory, such as -1 from a combo with no selection, is ignored and Changed is
    // not reported.
    if (memory < 0 || memory >= kDestinationCount) return;
    m_destination[Index(source)] = memory;
    Changed();
}

// The checks run in order: a selected row, at least one checked source, then a confirmation when
// both sources share a destination. The result is true only after the import has run.
bool ImportDialogPresenter::Ok() {
    if (m_row < 0) {
        if (m_refused >= 0)
            ShowRefusal(m_refused); // the set chosen last cannot be imported
        else
            forms::Services::Messages().Show("No data set selected", mb::kOKOnly | mb::kCritical, kBoxTitle);
        return false;
    }
    // A source that is checked but disabled passes this test; Import then skips it.
    if (m_checked[0] == 0 && m_checked[1] == 0) {
        forms::Services::Messages().Show("No channels selected", mb::kOKOnly | mb::kCritical, kBoxTitle);
        return false;
    }
    // Only sources that are both checked and enabled count, so a shared destination with the
    // second source disabled asks nothing.
    const bool both = m_checked[0] != 0 && m_enabled[0] && m_checked[1] != 0 && m_enabled[1];
    if (both && m_destination[0] == m_destination[1]) {
        const int answer = forms::Services::Messages().Show("Destination memories are the same.  Proceed?",
                                                            mb::kYesNo | mb::kExclamation, kBoxTitle);
        if (answer != mb::kYes) return false;
    }
    Import(m_row);
    m_closed = true;
    return true;
}

void ImportDialogPresenter::Import(int d) {
    WaitPointer wait;
    // A missing or incomplete set returns silently; the selection checks have normally refused it
    // already.
    if (!m_reader.Tables().HasSet(d) || m_reader.DataSetIncomplete(d)) return;
    // A negative DataPosition marks a set with no Data section, so there are no samples to read.
    if (m_reader.Tables().sets[static_cast<std::size_t>(d)].DataPosition < 0) {
        // Nothing to read: the memories keep what they hold.
        forms::Services::Messages().Show(kNoSamples, mb::kOKOnly | mb::kCritical, kBoxTitle);
        return;
    }
    // A set without a rate imports with interval 0; one beyond single
    // precision has no usable interval either.
    float interval = m_reader.DataSetSampleInterval(d);
    // A non-finite interval, such as infinity from a rate too large for a float, is stored as 0.
    if (!std::isfinite(interval)) interval = 0.0F;
    const std::string title = m_reader.DataSetTitle(d);
    for (int channel = 0; channel < 2; ++channel) {
        const std::size_t i = Index(channel);
        if (m_checked[i] == 0 || !m_enabled[i]) continue;
        // The sample count is capped at kMaxImportSamples, and a count of zero or less skips this
        // channel.
        const std::int32_t n = std::min<std::int32_t>(m_reader.ChannelSampleCount(d, channel), kMaxImportSamples);
        if (n <= 0) continue; // nothing to read; the memory stays as it was
        // The buffer is zero-filled to n entries before ReadSamples fills it from the file at the
        // import path.
        std::vector<float> samples(static_cast<std::size_t>(n), 0.0F);
        ReadSamples(m_reader.Tables(), d, channel, samples, m_reader.ImportPath());
        // The destination is already limited to 0..kDestinationCount-1, so it fits in 16 bits.
        const auto memory = static_cast<std::int16_t>(m_destination[i]);
        try {
            m_reader.Store().StoreImportedData(memory, std::span<const float>(samples), n, 0.0F, interval, 1,
                                               m_reader.ChannelDataBits(d, channel));
        } catch (const platform::AutomationError& e) {
            forms::Services::Messages().Show(e.description(), mb::kOKOnly | mb::kCritical, kBoxTitle);
            // A store failure is reported per channel; the other channel is still tried, and the
            // failed memory gets no label.
            continue;
        }
        if (m_reader.SetMemoryText())
            m_reader.SetMemoryText()(memory, "Chn " + std::to_string(m_reader.ImportChannelNumber(d, channel) + 1) +
                                                 " " + title);
    }
}

void ImportDialogPresenter::New() {
    ImportFileParser* host = m_reader.Host();
    // Without a host there is no file chooser to use, so New does nothing.
    if (!host) return;
    const std::string path = m_reader.SelectImportFile(*host);
    // An empty path means no file was chosen; the current file and dialog stay as they are.
    if (path.empty()) return;
    std::int16_t result = 0;
    {
        // The block ends the hourglass before any message box can appear.
        WaitPointer wait;
        result = m_reader.ParseDataFile(path);
    }
    // A parse that fails but is still listable, such as a file damaged after its last set, is
    // committed and listed.
    if (result != 0 && !m_reader.LastParseListable()) {
        // The earlier file stays: list, tables and path still agree.
        forms::Services::Messages().Show("Invalid import file format", mb::kOKOnly | mb::kCritical, kBoxTitle);
        return;
    }
    m_reader.CommitLastParse();
    // A new file starts with no remembered row and both sources unchecked, while destinations and
    // position are kept.
    m_memory.row = -1;
    m_memory.checked = {0, 0};
    Fill();
    Shown(); // the window is up already
}

void ImportDialogPresenter::Help() {
    forms::Services::Help().ShowContext(forms::Application::Instance().HelpFile(), kImportHelpContext);
}

// Cancel saves nothing itself; the form's Cancel button then calls ImportDialog::Close, which
// saves the position and choices.
void ImportDialogPresenter::Cancel() { m_closed = true; }

// Records the position and current choices for the next Fill and for ShowImportDialog, then marks
// the presenter closed so the unload handler does not save a second time.
void ImportDialogPresenter::Close(int left, int top) {
    m_memory.positioned = true;
    m_memory.left = left;
    m_memory.top = top;
    m_memory.destination = m_destination;
    m_memory.checked = m_checked;
    m_memory.row = m_row;
    m_closed = true;
}

// ---------------------------------------------------------------------------
// The form

ImportDialog::ImportDialog(ImportDialogPresenter& presenter) : m_presenter(presenter) {
    constexpr int u = 15; // twips a pixel
    m_form.SetCaption("Import File");
    m_form.SetBorder(forms::BorderStyle::FixedDialog);
    m_form.SetFontName("MS Sans Serif");
    m_form.SetFontSize(8.25);
    m_form.SetFontBold(true);
    // The form is 420 by 330 pixels, expressed in twips.
    m_form.Move(0, 0, 420 * u, 330 * u);

    SetsFrame.SetParent(&m_form);
    SetsFrame.SetCaption("Data &Sets");
    SetsFrame.Move(8 * u, 8 * u, 396 * u, 196 * u);
    ImportList.SetParent(&SetsFrame);
    ImportList.Move(8 * u, 18 * u, 380 * u, 80 * u);
    ImportList.SetToolTipText("Data sets in import file");
    NotesFrame.SetParent(&SetsFrame);
    NotesFrame.SetCaption("N&otes");
    NotesFrame.Move(8 * u, 102 * u, 380 * u, 88 * u);
    Notes.SetParent(&NotesFrame);
    Notes.Move(8 * u, 18 * u, 364 * u, 62 * u);
    Notes.SetBars(forms::ScrollBars::Both);
    Notes.SetLocked(true);
    Notes.SetToolTipText("Notes for selected data set");

    DestinationFrame.SetParent(&m_form);
    DestinationFrame.SetCaption("&Destination");
    DestinationFrame.Move(8 * u, 210 * u, 220 * u, 80 * u);
    forms::CheckBox* checks[] = {&SrcChn0, &SrcChn1};
    forms::ComboBox* lists[] = {&DstMem0, &DstMem1};
    const char* checkTexts[] = {"Chn &1 to", "Chn &2 to"};
    const char* checkTips[] = {"Selects first import channel", "Selects second import channel"};
    for (int i = 0; i < 2; ++i) {
        checks[i]->SetParent(&DestinationFrame);
        checks[i]->SetCaption(checkTexts[i]);
        checks[i]->SetToolTipText(checkTips[i]);
        // The two source rows sit 28 pixels apart, starting 20 pixels down the frame.
        checks[i]->Move(8 * u, (20 + 28 * i) * u, 90 * u, 20 * u);
        lists[i]->SetParent(&DestinationFrame);
        lists[i]->SetToolTipText("Destination for imported data");
        lists[i]->Move(104 * u, (20 + 28 * i) * u, 100 * u, 20 * u);
        // m_refreshing stops the values set by Refresh from feeding back into the presenter as
        // user changes.
        checks[i]->OnClick = [this, i] {
            if (!m_refreshing) m_presenter.SetChecked(i, (i == 0 ? SrcChn0 : SrcChn1).Value() == 1);
        };
        lists[i]->OnClick = [this, i] {
            if (!m_refreshing) m_presenter.SetDestination(i, (i == 0 ? DstMem0 : DstMem1).ListIndex());
        };
    }
    // The list, notes and both destination combos get green text on black; Refresh later overrides
    // the combos' text colour.
    for (forms::Control* c : std::initializer_list<forms::Control*>{&ImportList, &Notes, &DstMem0, &DstMem1}) {
        c->SetForeColor(forms::kGreen);
        c->SetBackColor(forms::kBlack);
    }

    struct Button {
        forms::CommandButton& b;
        const char* text;
        const char* tip;
        int column, row;
    };
    const Button buttons[] = {{cmdOK, "OK", "Import data", 0, 0},
                              {cmdCancel, "Cancel", "Do not import data", 0, 1},
                              {cmdHelp, "&Help", "More help", 1, 0},
                              {cmdNew, "&New...", "Select new import file", 1, 1}};
    for (const Button& b : buttons) {
        b.b.SetParent(&m_form);
        b.b.SetCaption(b.text);
        b.b.SetToolTipText(b.tip);
        // Buttons form a 2 by 2 grid 84 pixels apart across and 36 down from (240, 218), so New at
        // column 1, row 1 sits at (324, 254) pixels, which is 4860 by 3810 twips.
        b.b.Move((240 + 84 * b.column) * u, (218 + 36 * b.row) * u, 76 * u, 28 * u);
    }
    cmdOK.SetDefault(true);
    cmdCancel.SetCancel(true);

    ImportList.OnClick = [this] {
        if (!m_refreshing) m_presenter.SelectRow(ImportList.ListIndex());
    };
    // Notes are relocked every time they gain focus, so the text stays read-only.
    Notes.OnGotFocus = [this] { Notes.SetLocked(true); };
    cmdOK.OnClick = [this] {
        // The form closes only when the presenter accepts; a refusal leaves it open.
        if (m_presenter.Ok()) Close();
    };
    cmdCancel.OnClick = [this] {
        m_presenter.Cancel();
        Close();
    };
    cmdHelp.OnClick = [this] { m_presenter.Help(); };
    cmdNew.OnClick = [this] { m_presenter.New(); };
    // An unload that did not pass through OK or Cancel, such as closing from the title bar, still
    // saves the position and choices.
    m_form.OnUnload = [this](int&) {
        if (!m_presenter.Closed()) m_presenter.Close(m_form.Left(), m_form.Top());
    };
    // Each activation gives the presenter the chance to show its pending notice.
    m_form.OnActivate = [this] { m_presenter.Shown(); };
    m_presenter.OnChanged = [this] { Refresh(); };
}

ImportDialog::~ImportDialog() {
    // OnChanged is detached first so the presenter never calls Refresh on a form being destroyed;
    // any unload that follows still saves memory if the presenter is not closed.
    m_presenter.OnChanged = nullptr;
    if (m_form.Loaded()) m_form.Unload();
}

void ImportDialog::Close() {
    m_presenter.Close(m_form.Left(), m_form.Top());
    m_form.Unload();
}

void ImportDialog::Refresh() {
    m_refreshing = true;
    m_form.SetCaption(m_presenter.Caption());
    // The list is rebuilt only when its count or any row text differs, so an unchanged list keeps
    // its scroll position.
    if (ImportList.ListCount() != static_cast<int>(m_presenter.Rows().size()) || [&] {
            for (int i = 0; i < ImportList.ListCount(); ++i)
                if (ImportList.List(i) != m_presenter.Rows()[static_cast<std::size_t>(i)]) return true;
            return false;
        }()) {
        ImportList.SetEnabled(false);
        ImportList.Clear();
        for (const std::string& row : m_presenter.Rows()) ImportList.AddItem(row);
        ImportList.SetEnabled(true);
    }
    ImportList.SetListIndex(m_presenter.SelectedRow());
    Notes.SetText(m_presenter.Notes());
    forms::CheckBox* checks[] = {&SrcChn0, &SrcChn1};
    forms::ComboBox* lists[] = {&DstMem0, &DstMem1};
    for (int i = 0; i < 2; ++i) {
        checks[i]->SetEnabled(m_presenter.SourceEnabled(i));
        checks[i]->SetValue(m_presenter.SourceChecked(i) ? 1 : 0);
        lists[i]->SetEnabled(m_presenter.SourceEnabled(i));
        lists[i]->SetForeColor(m_presenter.DestinationColour(i));
        const auto& items = m_presenter.DestinationItems(i);
        // Destination items are rebuilt only when their count changes, because their texts come
        // from a fixed pattern.
        if (lists[i]->ListCount() != static_cast<int>(items.size())) {
            lists[i]->Clear();
            for (const std::string& item : items) lists[i]->AddItem(item);
        }
        lists[i]->SetListIndex(m_presenter.Destination(i));
    }
    m_refreshing = false;
}

void ShowImportDialog(ImportDialogPresenter& presenter) {
    ImportDialog dialog(presenter);
    forms::Form& form = dialog.Window();
    ImportDialogMemory& memory = presenter.Memory();
    // The form goes to the remembered position if Close has ever recorded one, and is centred
    // otherwise.
    if (memory.positioned)
        form.MoveForm(memory.left, memory.top);
    else
        form.Centre();
    // Refresh runs before Show so the form opens with the presenter's state already in place.
    dialog.Refresh();
    form.Show(true);
}

} // namespace zembra::lang
