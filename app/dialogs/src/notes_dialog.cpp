// The notes dialog, the notes block and its save with the data set.
#include "zembra/dialogs/notes_dialog.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <initializer_list>

#include "zembra/core/acquisition.h"
#include "zembra/core/instrument.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/services.h"

namespace zembra::dialogs {

namespace {

namespace fq = zembra::forms::qt;

constexpr const char* kMessageTitle = "Zembra";

// Save_mode values of the control.
constexpr std::int16_t kSaveNew = 0;
// These are the only modes WriteNotes writes by; any other value makes it write nothing.
constexpr std::int16_t kSaveOverwrite = 1;
constexpr std::int16_t kSaveAppend = 2;

// The dialog's size and layout, twips.
constexpr int kDialogWidth = 5925;
constexpr int kDialogHeight = 1890;

// The Abort/Retry/Ignore box for a save the file refused: the cause, which
// names the file.
int AskAboutFileError(const std::string& cause) {
    return forms::Services::Messages().Show(cause, forms::mb::kAbortRetryIgnore | forms::mb::kCritical, kMessageTitle);
}

// The control's error for a data file it could not write.
constexpr int kErrSaveFile = 1003;

} // namespace

std::string FormatNotes(const std::string& text) {
    // The box may hold CR LF, a lone CR or (Qt's) a lone LF: every line gets its mark.
    std::string t = forms::MultiLineTextBox::WithCrLf(text);
    // Ending the text with a break means the find below never returns npos, so end + 1 stays in
    // range. Example: a LF b becomes a CR LF b CR LF, which gives "* a" CR LF "* b" CR LF.
    if (t.empty() || t.back() != '\n') t += "\r\n";
    std::string block;
    // Capacity guess only: the text plus a quarter for the marks; a block of many short lines
    // still grows past it.
    block.reserve(t.size() + t.size() / 4 + 2);
    std::size_t start = 0;
    while (start < t.size()) {
        const std::size_t end = t.find('\n', start);
        block += "* ";
        // The copied line keeps its CR LF, so every break in the block is CR LF.
        block.append(t, start, end + 1 - start);
        start = end + 1;
    }
    return block;
}

bool WriteNotes(core::Instrument& instrument, const std::string& block) {
    // The control's proxy and its errors come with the core's typed calls.
    const platform::DispatchProxy& scope = instrument.ScopeControl();
    std::string file;
    std::int16_t mode = 0;
    try {
        file = scope.Get<std::string>(core::scopeid::Save_file);
        mode = scope.Get<std::int16_t>(core::scopeid::Save_mode);
    } catch (const std::exception&) {
        return false; // no control: no data file either
    }
    // An empty file name or an unknown mode returns false before anything reaches the control.
    if (file.empty() || (mode != kSaveNew && mode != kSaveOverwrite && mode != kSaveAppend)) return false;
    for (;;) {
        try {
            // One save: the control writes the notes and its set together.
            scope.Put(core::scopeid::Save_notes, block);
            scope.Put(core::scopeid::Action, core::act_Save);
            return true;
        } catch (const platform::AutomationError& e) {
            // Only the control's file error is offered for retry; every other automation error
            // returns false without a box.
            if (e.hresult() != platform::ControlError(kErrSaveFile)) return false;
            // The file is as it was: a retry cannot double anything.
            const std::string cause = e.description().empty() ? "Cannot write " + file : e.description();
            // Retry goes round the loop and puts both properties again; Abort and Ignore end with
            // false.
            if (AskAboutFileError(cause) != forms::mb::kRetry) return false;
        } catch (const std::exception&) {
            return false;
        }
    }
}

NotesDialog::NotesDialog(DialogState& state) : forms::Form("NotesDialog"), m_state(state) {
    SetCaption("Save Channel Data");
    SetBorder(forms::BorderStyle::FixedDialog);
    // The size alone: placing the dialog is its load's work.
    Move(0, 0, kDialogWidth, kDialogHeight);

    m_frame.SetParent(this);
    m_frame.Move(120, 120, 4455, 1215);
    m_notes.SetParent(&m_frame);
    m_notes.Move(45, 45, 4365, 1125);
    m_notes.SetBars(forms::ScrollBars::Both);
    // Enter in the box clicks the default OK key instead of breaking the line.
    m_notes.SetEnterRule(forms::EnterKey::DefaultButton);
    m_notes.SetToolTipText("Enter notes for data");

    m_ok.SetParent(this);
    m_ok.Move(4695, 120, 1095, 375);
    m_ok.SetCaption("OK");
    m_ok.SetToolTipText("Save notes with data");
    m_ok.SetDefault(true);
    m_ok.OnClick = [this] {
        // The block is taken before the unload, so Notes() holds it once the modal show returns.
        TakeNotes();
        Unload();
    };

    m_cancel.SetParent(this);
    m_cancel.Move(4695, 555, 1095, 375);
    m_cancel.SetCaption("Cancel");
    m_cancel.SetToolTipText("Do not save notes");
    m_cancel.SetCancel(true);
    m_cancel.OnClick = [this] { Unload(); };

    m_help.SetParent(this);
    m_help.Move(4695, 990, 1095, 375);
    m_help.SetCaption("&Help");
    m_help.SetToolTipText("More help");
    m_help.OnClick = [this] {
        // The shell is told the context even when no help file is set; a help file that cannot be
        // shown gives a beep.
        if (OnHelpContext) OnHelpContext(kHelpNotesDialog);
        const std::string& helpFile = forms::Application::Instance().HelpFile();
        if (helpFile.empty()) return;
        if (!forms::Services::Help().ShowContext(helpFile, kHelpNotesDialog)) forms::Application::Instance().Beep();
    };

    m_hint.SetParent(this);
    m_hint.Move(120, 1395, 4455, 255);
    m_hint.SetCaption("Use <Shift><Enter> for new line");

    OnLoad = [this] { PlaceAndEmpty(); };
    OnUnload = [this](int&) { KeepPlace(); };
}

NotesDialog::~NotesDialog() {
    // Cleared so that destruction does not store the place through the unload handler; the
    // controls are unparented with the frame last, because the text box sits inside it.
    OnUnload = nullptr;
    for (forms::Control* c : std::initializer_list<forms::Control*>{&m_hint, &m_help, &m_cancel, &m_ok, &m_notes})
        c->SetParent(nullptr);
    m_frame.SetParent(nullptr);
}

void NotesDialog::PlaceAndEmpty() {
    // Cleared at every load, so a block confirmed in an earlier showing cannot pass for this one.
    m_block.reset();
    // The first load centres the dialog and marks the place as kept; later loads go back to the
    // stored twips, moved onto a screen if the dialog would be off every one.
    if (m_state.NotesPlaced) {
        int left = m_state.NotesLeft;
        int top = m_state.NotesTop;
        const std::vector<ScreenArea> screens = Screens.empty() ? DesktopScreens() : Screens;
        PlaceOnNearestScreen(left, top, Width(), Height(), screens);
        Move(left, top);
    } else {
        m_state.NotesPlaced = true;
        Centre();
    }
    m_notes.SetText("");
}

void NotesDialog::KeepPlace() {
    // Stored through ClampTwips because the state keeps 16-bit values.
    m_state.NotesLeft = ClampTwips(Left());
    m_state.NotesTop = ClampTwips(Top());
}

void NotesDialog::TakeNotes() {
    // An empty box gets kEmptyNote itself, so its block is one marked line of blanks rather than a
    // bare mark.
    if (m_notes.Text().empty()) m_notes.SetText(kEmptyNote);
    m_block = FormatNotes(m_notes.Text());
}

std::unique_ptr<QWidget> MakeNotesWindow(NotesDialog& dialog) {
    // Built by hand instead of through BuildFormWidgets so that the notes get a QPlainTextEdit for
    // several lines; each widget's object name matches its control's name.
    auto window = std::make_unique<QWidget>();
    window->setObjectName("NotesDialog");
    fq::Bind(dialog, window.get());
    auto* frame = new QFrame(window.get());
    frame->setObjectName("Frame3D1");
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    fq::Bind(static_cast<forms::Container&>(dialog.NotesFrame()), frame);
    auto* notes = new QPlainTextEdit(frame);
    notes->setObjectName("NewNotes");
    fq::Bind(dialog.NewNotes(), notes);
    for (forms::CommandButton* button : {&dialog.OkButton(), &dialog.CancelButton(), &dialog.HelpButton()}) {
        auto* w = new QPushButton(window.get());
        w->setObjectName(QString::fromStdString(button->Name()));
        fq::Bind(*button, w);
    }
    auto* hint = new QLabel(window.get());
    hint->setObjectName("Label1");
    fq::Bind(dialog.Hint(), hint);
    return window;
}

std::optional<std::string> ShowNotesDialog(DialogState& state, std::function<void(int context)> onHelpContext) {
    NotesDialog dialog(state);
    dialog.OnHelpContext = std::move(onHelpContext);
    std::unique_ptr<QWidget> window = MakeNotesWindow(dialog);
    // Show(true) returns when the modal dialog closes; the block is copied before the window goes,
    // and the window is reset while the dialog it is bound to still exists.
    dialog.Show(true);
    dialog.Unload();
    std::optional<std::string> block = dialog.Notes();
    window.reset();
    return block;
}

} // namespace zembra::dialogs
