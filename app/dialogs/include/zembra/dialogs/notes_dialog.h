// The notes dialog of a data-file save ("Save Channel Data"): a block of the
// user's notes, each line marked "* " so the data-file reader takes it for a
// note, which the scope-hardware control writes just ahead of its data set in
// the same write; the dialog goes back where it was last left
// (window_place.h).
//
// Window thread only. File errors are shown in an Abort/Retry/Ignore box
// through the forms layer's message service; nothing here raises.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zembra/dialogs/dialog_state.h"
#include "zembra/dialogs/window_place.h"
#include "zembra/forms/form.h"
#include "zembra/forms/text_box_multi.h"

class QWidget;

namespace zembra::core {
class Instrument;
}

namespace zembra::dialogs {

// What an empty note is written as: one line of eight blanks.
inline constexpr const char* kEmptyNote = "        ";
// Help topic of the notes dialog.
inline constexpr int kHelpNotesDialog = 83;

// The notes block of a text: every line (a break is CR LF, a lone CR or a
// lone LF) becomes "* " + the line + CR LF; a text not ending in a break is
// ended with one. The text is taken as it is ("" gives "* " + CR LF; the
// dialog puts kEmptyNote in an empty box first).
std::string FormatNotes(const std::string& text);

// Saves the control's data set with the block ahead of it, in one write to
// the control's Save_file by its Save_mode (the block as Save_notes, then
// Action = act_Save): 0 (New) and 1 (Overwrite) replace the file, 2 (Append)
// adds both to its end (creating it); a save that fails leaves the file as
// it was, the notes included. An empty Save_file or another mode writes
// nothing. A file that refuses the save (the control's error 1003) shows the
// cause in a critical Abort/Retry/Ignore box: Retry saves again, Ignore and
// Abort give the notes up. Any other error (no data) is not asked about: the
// protocol's save of the data alone then tells it. True when the notes and
// the set reached the file.
bool WriteNotes(core::Instrument& instrument, const std::string& block);

// The dialog (a modal forms::Form of its own, 5925 x 1890 twips, fixed
// frame). Loaded, it goes back to the place kept in state (moved onto a
// screen when that is on none), or the first time to the middle of the
// screen; its text box starts empty. OK (Enter) keeps the notes block for
// the save and unloads, Cancel (Esc) unloads; Shift+Enter breaks the line.
// The dialog touches no file. Unloading keeps its place in state. state must
// outlive the dialog.
class NotesDialog : public forms::Form {
public:
    explicit NotesDialog(DialogState& state);
    ~NotesDialog() override;

    forms::MultiLineTextBox& NewNotes() { return m_notes; }
    forms::CommandButton& OkButton() { return m_ok; }
    forms::CommandButton& CancelButton() { return m_cancel; }
    forms::CommandButton& HelpButton() { return m_help; }
    forms::Label& Hint() { return m_hint; }
    forms::Panel3D& NotesFrame() { return m_frame; }

    // The OK key's work: an empty box becomes kEmptyNote, and the block of
    // its text (FormatNotes) is kept for the save.
    void TakeNotes();
    // The block the user confirmed since the dialog was loaded; none when
    // the dialog was cancelled (or is still open).
    const std::optional<std::string>& Notes() const { return m_block; }

    // Told the help context before the Help key opens topic 83 (the shell
    // keeps it as its current help context).
    std::function<void(int context)> OnHelpContext;
    // The screens the dialog is placed on (tests set their own; the desktop's
    // when empty).
    std::vector<ScreenArea> Screens;

private:
    void PlaceAndEmpty();
    void KeepPlace();
    DialogState& m_state;
    std::optional<std::string> m_block;
    forms::Panel3D m_frame{"Frame3D1"};
    forms::MultiLineTextBox m_notes{"NewNotes"};
    forms::CommandButton m_ok{"cmdOK"};
    forms::CommandButton m_cancel{"cmdCancel"};
    forms::CommandButton m_help{"cmdHelp"};
    forms::Label m_hint{"Label1"};
};

// The dialog's Qt window: widgets bound to its controls, the window bound to
// the form. The window owns the widgets; the dialog must outlive it.
std::unique_ptr<QWidget> MakeNotesWindow(NotesDialog& dialog);

// Save and Save As's notes step: the dialog made, given its window, shown
// modal over the program and gone. The notes block when the user confirmed
// (for WriteNotes), none when the user cancelled. onHelpContext as
// NotesDialog::OnHelpContext.
std::optional<std::string> ShowNotesDialog(DialogState& state, std::function<void(int context)> onHelpContext = {});

} // namespace zembra::dialogs
