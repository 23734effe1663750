// The import dialog: lists the data sets of the parsed file, shows the notes
// of the selected one, and copies one or both of its first two channels,
// scaled to volts, into memories 0..9 labelled with the channel and the set's
// title. ImportDialogPresenter holds all of its state and rules without a
// window (rows, notes, enabled flags, colours, caption, the state kept for
// the program run); ImportDialog is its form on the forms layer.
//
// Thread: the window thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/forms/text_box_multi.h"

namespace zembra::lang {

class DataFileReader;

// The largest channel the import stores (samples).
inline constexpr std::int32_t kMaxImportSamples = 16383;
inline constexpr int kDestinationCount = 10; // memories 0..9
inline constexpr forms::Color kEnabledListColour = 0x00FF00;
inline constexpr forms::Color kDisabledListColour = 0xC0C0C0;

// What the dialog keeps from one opening to the next for the program run.
struct ImportDialogMemory {
    bool positioned = false;
    int left = 0, top = 0; // twips
    std::array<int, 2> destination{0, 0};
    std::array<int, 2> checked{0, 0};
    int row = -1;
    bool rowInitialised = false;
};

class ImportDialogPresenter {
public:
    explicit ImportDialogPresenter(DataFileReader& reader);

    // "Import File: " and the path, shortened from its last "/" on when it
    // has 13 characters or more ("/data/run1.dat" -> "Import File: .../run1.dat").
    static std::string CaptionFor(const std::string& path);

    // Opening: fills from the reader's committed tables and restores the
    // remembered state (the window takes Memory() for its position).
    void Open();
    void Fill();
    // The window is on the screen: what the filling found that the user
    // must be told (a file damaged after its last data set) is shown, once.
    void Shown();

    // The user's steps. SelectRow(-1) removes the selection.
    void SelectRow(int row);
    void SetChecked(int source, bool checked);
    void SetDestination(int source, int memory);
    // OK: true when the dialog closes (after the import). Without a
    // selected row it says why: the set chosen last is incomplete or
    // damaged, or none was chosen.
    bool Ok();
    void New();
    void Help();
    void Cancel();
    // Closing by any way saves the remembered state (position in twips).
    void Close(int left, int top);

    // The view.
    const std::string& Caption() const { return m_caption; }
    const std::vector<std::string>& Rows() const { return m_rows; }
    int SelectedRow() const { return m_row; }
    const std::string& Notes() const { return m_notes; }
    bool SourceEnabled(int source) const { return m_enabled[Index(source)]; }
    bool SourceChecked(int source) const { return m_checked[Index(source)] != 0; }
    int Destination(int source) const { return m_destination[Index(source)]; }
    const std::vector<std::string>& DestinationItems(int source) const { return m_items[Index(source)]; }
    forms::Color DestinationColour(int source) const {
        return m_enabled[Index(source)] ? kEnabledListColour : kDisabledListColour;
    }
    bool Closed() const { return m_closed; }
    ImportDialogMemory& Memory() { return m_memory; }

    // Called whenever the view should be drawn again.
    std::function<void()> OnChanged;

private:
    static std::size_t Index(int source) { return source == 1 ? 1 : 0; }
    void Import(int d);
    // Why set d (incomplete or damaged) cannot be imported, in a box.
    void ShowRefusal(int d);
    void Changed() {
        if (OnChanged) OnChanged();
    }

    DataFileReader& m_reader;
    ImportDialogMemory m_memory;
    std::string m_caption;
    std::vector<std::string> m_rows;
    int m_row = -1;
    int m_refused = -1;   // the incomplete set chosen last (its selection removed)
    std::string m_notice; // told once the window is shown (Shown)
    std::string m_notes;
    std::array<bool, 2> m_enabled{false, false};
    std::array<int, 2> m_checked{0, 0};
    std::array<int, 2> m_destination{0, 0};
    std::array<std::vector<std::string>, 2> m_items;
    bool m_closed = false;
};

// The dialog's window on the forms layer: its controls, texts, tool tips and
// colours, kept in step with the presenter both ways.
class ImportDialog {
public:
    explicit ImportDialog(ImportDialogPresenter& presenter);
    ~ImportDialog();

    forms::Form& Window() { return m_form; }
    // Copies the presenter's state into the controls.
    void Refresh();

    forms::ListBox ImportList{"ImportList"};
    forms::MultiLineTextBox Notes{"Notes"};
    forms::Frame SetsFrame{"fraSets"}, NotesFrame{"fraNotes"}, DestinationFrame{"fraDestination"};
    forms::CheckBox SrcChn0{"SrcChn", 0}, SrcChn1{"SrcChn", 1};
    forms::ComboBox DstMem0{"DstMem", 0}, DstMem1{"DstMem", 1};
    forms::CommandButton cmdOK{"cmdOK"}, cmdCancel{"cmdCancel"}, cmdHelp{"cmdHelp"}, cmdNew{"cmdNew"};

private:
    void Close();
    ImportDialogPresenter& m_presenter;
    forms::Form m_form{"ImportDialog"};
    bool m_refreshing = false;
};

// Shows the dialog modally over the presenter (the reader's default runner).
void ShowImportDialog(ImportDialogPresenter& presenter);

} // namespace zembra::lang
