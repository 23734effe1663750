// The notes dialog, the notes block and its writing into the data file, and
// the placing of the dialog on the desktop's screens.
#include "notes_dialog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <limits>

#include "zembra/core/acquisition.h"
#include "zembra/core/instrument.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/services.h"

namespace zembra::panel {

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

// Saturates instead of wrapping, because the dialog state keeps positions in 16 bits: 40000
// becomes 32767 and -40000 becomes -32768.
std::int16_t ClampToInt16(int value) {
    return static_cast<std::int16_t>(
        std::clamp<int>(value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

// The Abort/Retry/Ignore box for a failed step on the notes file.
int AskAboutFileError(int error, const std::string& file) {
    // The message is the system's error text followed by the file in brackets, for example
    // "Permission denied (data.txt)".
    const std::string text = std::string(std::strerror(error)) + " (" + file + ")";
    // Returns the button pressed; callers retry only on kRetry, so Abort and Ignore both end the
    // step.
    return forms::Services::Messages().Show(text, forms::mb::kAbortRetryIgnore | forms::mb::kCritical, kMessageTitle);
}

// Writes all of data; false (errno set) when a write fails.
bool WriteAll(int fd, const std::string& data) {
    // Continues after partial writes from where the last one stopped and repeats a write
    // interrupted by a signal.
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write that accepts nothing would otherwise loop forever, so it is reported as an I/O
        // error.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Distance squared between a rectangle and a screen (0 when they touch).
long long GapSquared(int left, int top, int width, int height, const ScreenArea& s) {
    // The distance between two intervals on one axis, 0 when they overlap or touch: [0,100)
    // against [150,250) gives 50.
    auto gap = [](long long a0, long long a1, long long b0, long long b1) -> long long {
        if (a1 <= b0) return b0 - a1;
        if (b1 <= a0) return a0 - b1;
        return 0;
    };
    // Widened to long long so that left + width cannot overflow int.
    const long long dx =
        gap(left, static_cast<long long>(left) + width, s.left, static_cast<long long>(s.left) + s.width);
    const long long dy =
        gap(top, static_cast<long long>(top) + height, s.top, static_cast<long long>(s.top) + s.height);
    // Squared, so no square root is needed to compare distances: dx 30 and dy 40 give 2500.
    return dx * dx + dy * dy;
}

// A zero or negative size counts as 1, so a degenerate window still overlaps where its corner is.
// The strict comparisons mean a window only touching a screen's edge does not overlap it and is
// pulled onto its nearest screen.
bool Overlaps(int left, int top, int width, int height, const ScreenArea& s) {
    const long long right = static_cast<long long>(left) + std::max(width, 1);
    const long long bottom = static_cast<long long>(top) + std::max(height, 1);
    return left < static_cast<long long>(s.left) + s.width && right > s.left &&
           top < static_cast<long long>(s.top) + s.height && bottom > s.top;
}

} // namespace

// "a\r\nb" becomes "* a\r\n* b\r\n", and an empty text becomes "* \r\n". The reserve leaves room
// for the "* " prefixes.
std::string FormatNotes(const std::string& text) {
    // The box may hold CR LF, a lone CR or (Qt's) a lone LF: every line gets its mark.
    std::string t = forms::MultiLineTextBox::WithCrLf(text);
    if (t.empty() || t.back() != '\n') t += "\r\n";
    std::string block;
    block.reserve(t.size() + t.size() / 4 + 2);
    std::size_t start = 0;
    // t always ends in '\n' here, so find never returns npos.
    while (start < t.size()) {
        const std::size_t end = t.find('\n', start);
        block += "* ";
        block.append(t, start, end + 1 - start);
        start = end + 1;
    }
    return block;
}

// True only when the whole block reached the file and the file closed without error. The control's
// exceptions, an empty file name and an unknown save mode all give false with no message.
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
    // New and overwrite both start the file empty; append adds to its end. The 0666 mode is still
    // reduced by the umask.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (mode == kSaveNew || mode == kSaveOverwrite)
        flags |= O_TRUNC;
    else if (mode == kSaveAppend)
        flags |= O_APPEND;
    else
        return false;

    int fd = -1;
    // The open is repeated for as long as the user answers Retry.
    while ((fd = ::open(file.c_str(), flags, 0666)) < 0) {
        // Ignore goes on without a file: nothing can be written; Abort gives up.
        if (AskAboutFileError(errno, file) != forms::mb::kRetry) return false;
    }
    // Where the block begins, so that a retried write does not double what a
    // failed one left behind.
    const off_t start = ::lseek(fd, 0, SEEK_END);
    bool written = false;
    // After a failed write the file is cut back to where the block began, then the user is asked
    // again; Abort or Ignore leaves written false.
    while (!(written = WriteAll(fd, block))) {
        // Saved before ftruncate and the message box can change errno.
        const int error = errno;
        // start is negative when the seek failed, and then there is no offset to cut back to.
        if (start >= 0 && ::ftruncate(fd, start) != 0) {
            // A device or pipe cannot be cut back; the retry writes after it.
        }
        if (AskAboutFileError(error, file) != forms::mb::kRetry) break;
    }
    // A close error is reported only when the writes succeeded, since a failed write has already
    // had its message.
    if (::close(fd) != 0 && written) {
        // The system could not finish the file: the notes are not there.
        forms::Services::Messages().Show(std::string(std::strerror(errno)) + " (" + file + ")",
                                         forms::mb::kOKOnly | forms::mb::kCritical, kMessageTitle);
        written = false;
    }
    return written;
}

// Uses each screen's available area, in twips (true marks the horizontal axis). Without a Qt
// application or any screen, it falls back to one screen at the origin, the size of the
// application's screen.
std::vector<ScreenArea> DesktopScreens() {
    std::vector<ScreenArea> screens;
    if (QGuiApplication::instance() != nullptr) {
        for (QScreen* screen : QGuiApplication::screens()) {
            const QRect r = screen->availableGeometry();
            screens.push_back({fq::PixelsToTwips(r.left(), true), fq::PixelsToTwips(r.top(), false),
                               fq::PixelsToTwips(r.width(), true), fq::PixelsToTwips(r.height(), false)});
        }
    }
    if (screens.empty()) {
        const forms::ScreenMetrics& s = forms::Application::Instance().Screen();
        screens.push_back({0, 0, s.widthTwips, s.heightTwips});
    }
    return screens;
}

// Leaves the position unchanged when the window overlaps any screen. Otherwise it takes the screen
// with the smallest gap, the first one on a tie, and clamps the window into it.
void PlaceOnNearestScreen(int& left, int& top, int width, int height, std::span<const ScreenArea> screens) {
    if (screens.empty()) return;
    for (const ScreenArea& s : screens)
        if (Overlaps(left, top, width, height, s)) return;
    const ScreenArea* nearest = &screens.front();
    long long best = GapSquared(left, top, width, height, *nearest);
    for (const ScreenArea& s : screens) {
        const long long gap = GapSquared(left, top, width, height, s);
        if (gap < best) {
            best = gap;
            nearest = &s;
        }
    }
    // Inside the screen as far as it fits; a window larger than the screen
    // keeps its top left corner on it.
    left = std::max(nearest->left, std::min(left, nearest->left + nearest->width - width));
    top = std::max(nearest->top, std::min(top, nearest->top + nearest->height - height));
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
    // Enter presses OK, the default button; the hint tells the user Shift+Enter gives a new line.
    m_notes.SetEnterRule(forms::EnterKey::DefaultButton);
    m_notes.SetToolTipText("Enter notes for data");

    m_ok.SetParent(this);
    m_ok.Move(4695, 120, 1095, 375);
    m_ok.SetCaption("OK");
    m_ok.SetToolTipText("Save notes with data");
    m_ok.SetDefault(true);
    // The dialog unloads whether or not the write succeeded; the outcome stays in m_written.
    m_ok.OnClick = [this] {
        SaveNotes();
        Unload();
    };

    m_cancel.SetParent(this);
    m_cancel.Move(4695, 555, 1095, 375);
    m_cancel.SetCaption("Cancel");
    m_cancel.SetToolTipText("Do not save notes");
    m_cancel.SetCancel(true);
    // Nothing is written, and m_written stays false from the load.
    m_cancel.OnClick = [this] { Unload(); };

    m_help.SetParent(this);
    m_help.Move(4695, 990, 1095, 375);
    m_help.SetCaption("&Help");
    m_help.SetToolTipText("More help");
    // The callback hears the context first. An empty help file ends there, and a failed help call
    // beeps.
    m_help.OnClick = [this] {
        if (OnHelpContext) OnHelpContext(kHelpNotesDialog);
        const std::string& helpFile = forms::Application::Instance().HelpFile();
        if (helpFile.empty()) return;
        if (!forms::Services::Help().ShowContext(helpFile, kHelpNotesDialog)) forms::Application::Instance().Beep();
    };

    m_hint.SetParent(this);
    m_hint.Move(120, 1395, 4455, 255);
    m_hint.SetCaption("Use <Shift><Enter> for new line");

    // Each showing is placed again and starts with an empty box; each unload stores where the
    // dialog was.
    OnLoad = [this] { PlaceAndEmpty(); };
    OnUnload = [this](int&) { KeepPlace(); };
}

// OnUnload is cleared first so that nothing from here on stores a position. The frame's child is
// detached along with the others before the frame itself.
NotesDialog::~NotesDialog() {
    OnUnload = nullptr;
    for (forms::Control* c : std::initializer_list<forms::Control*>{&m_hint, &m_help, &m_cancel, &m_ok, &m_notes})
        c->SetParent(nullptr);
    m_frame.SetParent(nullptr);
}

void NotesDialog::PlaceAndEmpty() {
    // Reset on every load, so the result describes only this showing.
    m_written = false;
    // The first load centres the dialog and marks it placed. Later loads restore the stored
    // position, moved onto a screen if no screen holds it. A non-empty Screens list is used
    // instead of the desktop's.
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
    // Left and Top are clamped into the 16 bits the state keeps.
    m_state.NotesLeft = ClampToInt16(Left());
    m_state.NotesTop = ClampToInt16(Top());
}

bool NotesDialog::SaveNotes() {
    // An empty box is given kEmptyNote, so a block is written even then.
    if (m_notes.Text().empty()) m_notes.SetText(kEmptyNote);
    m_written = WriteNotes(m_instrument, FormatNotes(m_notes.Text()));
    return m_written;
}

// Each widget is named and bound to its forms control. The widgets are children of the window, so
// they are destroyed with it; the buttons take their names from their controls.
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

// Show(true) is modal and returns once the dialog unloads. The result is read before the window
// and then the dialog go, and it is true only when OK wrote the notes.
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

} // namespace zembra::panel
