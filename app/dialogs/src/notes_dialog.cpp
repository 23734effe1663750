// The notes dialog, the notes block and its writing into the data file.
#include "zembra/dialogs/notes_dialog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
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
constexpr std::int16_t kSaveOverwrite = 1;
constexpr std::int16_t kSaveAppend = 2;

// The dialog's size and layout, twips.
constexpr int kDialogWidth = 5925;
constexpr int kDialogHeight = 1890;

// The Abort/Retry/Ignore box for a failed step on the notes file.
int AskAboutFileError(int error, const std::string& file) {
    const std::string text = std::string(std::strerror(error)) + " (" + file + ")";
    return forms::Services::Messages().Show(text, forms::mb::kAbortRetryIgnore | forms::mb::kCritical, kMessageTitle);
}

// Writes all of data; false (errno set) when a write fails.
bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string FormatNotes(const std::string& text) {
    // The box may hold CR LF, a lone CR or (Qt's) a lone LF: every line gets its mark.
    std::string t = forms::MultiLineTextBox::WithCrLf(text);
    if (t.empty() || t.back() != '\n') t += "\r\n";
    std::string block;
    block.reserve(t.size() + t.size() / 4 + 2);
    std::size_t start = 0;
    while (start < t.size()) {
        const std::size_t end = t.find('\n', start);
        block += "* ";
        block.append(t, start, end + 1 - start);
        start = end + 1;
    }
    return block;
}

bool WriteNotes(core::Instrument& instrument, const std::string& block) {
    std::string file;
    std::int16_t mode = 0;
    try {
        file = instrument.ScopeControl().Get<std::string>(core::scopeid::Save_file);
        mode = instrument.ScopeControl().Get<std::int16_t>(core::scopeid::Save_mode);
    } catch (const std::exception&) {
        return false; // no control: no data file either
    }
    if (file.empty()) return false;
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (mode == kSaveNew || mode == kSaveOverwrite)
        flags |= O_TRUNC;
    else if (mode == kSaveAppend)
        flags |= O_APPEND;
    else
        return false;

    int fd = -1;
    while ((fd = ::open(file.c_str(), flags, 0666)) < 0) {
        // Ignore goes on without a file: nothing can be written; Abort gives up.
        if (AskAboutFileError(errno, file) != forms::mb::kRetry) return false;
    }
    // Where the block begins, so that a retried write does not double what a
    // failed one left behind.
    const off_t start = ::lseek(fd, 0, SEEK_END);
    bool written = false;
    while (!(written = WriteAll(fd, block))) {
        const int error = errno;
        if (start >= 0 && ::ftruncate(fd, start) != 0) {
            // A device or pipe cannot be cut back; the retry writes after it.
        }
        if (AskAboutFileError(error, file) != forms::mb::kRetry) break;
    }
    if (::close(fd) != 0 && written) {
        // The system could not finish the file: the notes are not there.
        forms::Services::Messages().Show(std::string(std::strerror(errno)) + " (" + file + ")",
                                         forms::mb::kOKOnly | forms::mb::kCritical, kMessageTitle);
        written = false;
    }
    return written;
}

NotesDialog::NotesDialog(core::Instrument& instrument, DialogState& state)
    : forms::Form("NotesDialog"), m_instrument(instrument), m_state(state) {
    SetCaption("Save Channel Data");
    SetBorder(forms::BorderStyle::FixedDialog);
    // The size alone: placing the dialog is its load's work.
    Move(0, 0, kDialogWidth, kDialogHeight);

    m_frame.SetParent(this);
    m_frame.Move(120, 120, 4455, 1215);
    m_notes.SetParent(&m_frame);
    m_notes.Move(45, 45, 4365, 1125);
    m_notes.SetBars(forms::ScrollBars::Both);
    m_notes.SetEnterRule(forms::EnterKey::DefaultButton);
    m_notes.SetToolTipText("Enter notes for data");

    m_ok.SetParent(this);
    m_ok.Move(4695, 120, 1095, 375);
    m_ok.SetCaption("OK");
    m_ok.SetToolTipText("Save notes with data");
    m_ok.SetDefault(true);
    m_ok.OnClick = [this] {
        SaveNotes();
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
    OnUnload = nullptr;
    for (forms::Control* c : std::initializer_list<forms::Control*>{&m_hint, &m_help, &m_cancel, &m_ok, &m_notes})
        c->SetParent(nullptr);
    m_frame.SetParent(nullptr);
}

void NotesDialog::PlaceAndEmpty() {
    m_written = false;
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
    m_state.NotesLeft = ClampTwips(Left());
    m_state.NotesTop = ClampTwips(Top());
}

bool NotesDialog::SaveNotes() {
    if (m_notes.Text().empty()) m_notes.SetText(kEmptyNote);
    m_written = WriteNotes(m_instrument, FormatNotes(m_notes.Text()));
    return m_written;
}

std::unique_ptr<QWidget> MakeNotesWindow(NotesDialog& dialog) {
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

bool ShowNotesDialog(core::Instrument& instrument, DialogState& state, std::function<void(int context)> onHelpContext) {
    NotesDialog dialog(instrument, state);
    dialog.OnHelpContext = std::move(onHelpContext);
    std::unique_ptr<QWidget> window = MakeNotesWindow(dialog);
    dialog.Show(true);
    dialog.Unload();
    const bool written = dialog.NotesWritten();
    window.reset();
    return written;
}

} // namespace zembra::dialogs
