// The notes dialog of a data-file save ("Save Channel Data"): a block of the
// user's notes written into the data file just ahead of the data the scope-
// hardware control then adds, each line marked "* " so the data-file reader
// takes it for a note; the dialog goes back where it was last left
// (window_place.h).
//
// Window thread only. File errors are shown in an Abort/Retry/Ignore box
// through the forms layer's message service; nothing here raises.
#pragma once

#include <functional>
#include <memory>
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

// Writes the block to the control's Save_file by its Save_mode: 0 (New) and
// 1 (Overwrite) start the file afresh, 2 (Append) adds to its end (creating
// it); an empty Save_file or another mode writes nothing. A file that cannot
// be opened or written shows the error in a critical Abort/Retry/Ignore box:
// Retry tries the failed step again (a failed write from where the block
// began, so nothing is doubled), Ignore goes on without it, Abort gives the
// notes up; the file is closed in every case. True when the whole block
// reached the file.
bool WriteNotes(core::Instrument& instrument, const std::string& block);

// The dialog (a modal forms::Form of its own, 5925 x 1890 twips, fixed
// frame). Loaded, it goes back to the place kept in state (moved onto a
// screen when that is on none), or the first time to the middle of the
// screen; its text box starts empty. OK (Enter) writes the notes and
// unloads, Cancel (Esc) unloads; Shift+Enter breaks the line. Unloading
// keeps its place in state. instrument and state must outlive the dialog.
class NotesDialog : public forms::Form {
public:
    NotesDialog(core::Instrument& instrument, DialogState& state);
    ~NotesDialog() override;

    forms::MultiLineTextBox& NewNotes() { return m_notes; }
    forms::CommandButton& OkButton() { return m_ok; }
    forms::CommandButton& CancelButton() { return m_cancel; }
    forms::CommandButton& HelpButton() { return m_help; }
    forms::Label& Hint() { return m_hint; }
    forms::Panel3D& NotesFrame() { return m_frame; }

    // The OK key's work: an empty box becomes kEmptyNote, then the block of
    // its text goes to WriteNotes. Its result.
    bool SaveNotes();
    // Whether the last OK's notes reached the file.
    bool NotesWritten() const { return m_written; }

    // Told the help context before the Help key opens topic 83 (the shell
    // keeps it as its current help context).
    std::function<void(int context)> OnHelpContext;
    // The screens the dialog is placed on (tests set their own; the desktop's
    // when empty).
    std::vector<ScreenArea> Screens;

private:
    void PlaceAndEmpty();
    void KeepPlace();
    core::Instrument& m_instrument;
    DialogState& m_state;
    bool m_written = false;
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
// modal over the program and gone. True when the user confirmed and the
// notes reached the file. onHelpContext as NotesDialog::OnHelpContext.
bool ShowNotesDialog(core::Instrument& instrument, DialogState& state,
                     std::function<void(int context)> onHelpContext = {});

} // namespace zembra::dialogs
