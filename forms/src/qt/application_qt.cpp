// The application over Qt: the event loop woken by the host-message queue,
// timers on Qt's, the key translator and the desktop clipboard.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCursor>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <vector>

#include "zembra/forms/main_loop.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/screens.h"
#include "zembra/platform/messages.h"

namespace zembra::forms::qt {

// ---- Keys ------------------------------------------------------------------

int TranslateShift(Qt::KeyboardModifiers m) {
    int s = 0;
    // Each Qt modifier becomes the layer's shift bit; the keypad modifier and any others are
    // dropped.
    if (m & Qt::ShiftModifier) s |= kShiftMask;
    if (m & Qt::ControlModifier) s |= kCtrlMask;
    if (m & Qt::AltModifier) s |= kAltMask;
    return s;
}

int TranslateKey(int k, Qt::KeyboardModifiers m) {
    const bool keypad = (m & Qt::KeypadModifier) != 0;
    if (keypad) {
        // Keypad digits map to 96..105, e.g. keypad 7 gives 103. Keypad period and comma both give
        // 110.
        if (k >= Qt::Key_0 && k <= Qt::Key_9) return 96 + (k - Qt::Key_0);
        switch (k) {
        case Qt::Key_Asterisk:
            return 106;
        case Qt::Key_Plus:
            return 107;
        case Qt::Key_Minus:
            return 109;
        case Qt::Key_Period:
        case Qt::Key_Comma:
            return 110;
        case Qt::Key_Slash:
            return 111;
        case Qt::Key_Enter:
            return 13;
        default:
            break;
        }
    }
    // Qt's letter and digit key values equal their ASCII codes, e.g. 'A' is 65, and these are the
    // codes used here.
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return k; // same codes
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return k;
    // F1..F16 map to 112 upward, e.g. F3 gives 114.
    if (k >= Qt::Key_F1 && k <= Qt::Key_F16) return 112 + (k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
    // Shift+Tab arrives as Backtab and still gives 9; the shift state travels separately.
    case Qt::Key_Backtab:
        return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
        return 18;
    case Qt::Key_Pause:
        return 19;
    case Qt::Key_CapsLock:
        return 20;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Space:
        return 32;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return 46;
    case Qt::Key_NumLock:
        return 144;
    case Qt::Key_ScrollLock:
        return 145;
    // The punctuation keys of a US layout, as the runtime numbers them.
    case Qt::Key_Semicolon:
    // Both symbols of one US key share a code, so Colon and Semicolon both give 186.
    case Qt::Key_Colon:
        return 186;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        return 187;
    case Qt::Key_Comma:
    case Qt::Key_Less:
        return 188;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        return 189;
    case Qt::Key_Period:
    case Qt::Key_Greater:
        return 190;
    case Qt::Key_Slash:
    case Qt::Key_Question:
        return 191;
    // Shifted digits reach us as their symbols: the key is still the digit.
    case Qt::Key_Exclam:
        return '1';
    case Qt::Key_At:
        return '2';
    case Qt::Key_NumberSign:
        return '3';
    case Qt::Key_Dollar:
        return '4';
    case Qt::Key_Percent:
        return '5';
    case Qt::Key_AsciiCircum:
        return '6';
    case Qt::Key_Ampersand:
        return '7';
    // Only an asterisk off the keypad reaches here, because the keypad asterisk returned 106
    // above.
    case Qt::Key_Asterisk:
        return '8';
    case Qt::Key_ParenLeft:
        return '9';
    case Qt::Key_ParenRight:
        return '0';
    default:
        // A key with no mapping gives 0, which TextBox::Type treats as "no key code" and uses to
        // skip KeyDown.
        return 0;
    }
}

int KeyAscii(const QKeyEvent& e) {
    switch (e.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Tab:
        return 9;
    default:
        break;
    }
    // Ctrl with a letter gives 1..26 whatever the event text is, e.g. Ctrl+C gives 3.
    if ((e.modifiers() & Qt::ControlModifier) && e.key() >= Qt::Key_A && e.key() <= Qt::Key_Z) {
        return 1 + (e.key() - Qt::Key_A);
    }
    const QString text = e.text();
    if (text.size() != 1) return 0;
    const char16_t c = text.at(0).unicode();
    // Only a single Latin-1 printable character counts. Empty or multi-character text, control
    // characters, DEL and anything above 255 give 0.
    if (c < 32 || c == 127 || c > 255) return 0;
    return c;
}

// ---- Event loop ------------------------------------------------------------

namespace {
// Lives on the GUI thread; the wake hook posts it a drain request. The hook
// holds it by a shared pointer, so a posting thread still inside the hook when
// the loop goes never touches a destroyed object; once the loop is gone the
// hook posts nothing.
class Pump : public QObject {
public:
    // This is a private event type reserved for drain requests.
    static constexpr QEvent::Type kDrain = static_cast<QEvent::Type>(QEvent::User + 0x5A);
    bool event(QEvent* e) override {
        if (e->type() != kDrain) return QObject::event(e);
        // The flag is cleared before pumping, so a message that arrives during the drain posts a
        // new request.
        m_posted.store(false);
        platform::PumpMessages();
        return true;
    }
    // One drain request in flight at a time; the host layer calls the hook
    // again for a message that arrives while a drain runs.
    void Wake() {
        if (!m_alive.load()) return;
        // exchange sets the flag and returns its old value, so only the caller that flips it from
        // false to true posts.
        if (!m_posted.exchange(true)) QCoreApplication::postEvent(this, new QEvent(kDrain));
    }
    std::atomic<bool> m_posted{false};
    std::atomic<bool> m_alive{true};
};
} // namespace

// The single-shot timer exists only to bound WaitForEvents. The Pump is shared between this loop
// and the wake hook.
QtEventLoop::QtEventLoop() : m_wake(std::make_unique<QTimer>()) {
    m_wake->setSingleShot(true);
    auto pump = std::make_shared<Pump>();
    m_pump = pump;
    platform::SetQueueWakeHook([pump] { pump->Wake(); });
}

QtEventLoop::~QtEventLoop() {
    // The pump is marked dead before the hook is cleared, so a thread that entered the hook with
    // its own copy posts nothing.
    if (m_pump) static_cast<Pump*>(m_pump.get())->m_alive.store(false);
    platform::SetQueueWakeHook({});
    if (m_overridden) QApplication::restoreOverrideCursor();
}

void QtEventLoop::ProcessPending() {
    // Qt's queued events are handled first, then host messages are drained.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    platform::PumpMessages();
}

void QtEventLoop::WaitForEvents(std::chrono::milliseconds timeout) {
    // The single-shot timer bounds the wait; Qt's wait itself uses no processor.
    m_wake->start(static_cast<int>(timeout.count()));
    // This blocks until some event arrives or the wake timer fires.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    m_wake->stop();
}

void QtEventLoop::Beep() {
    ++m_beeps;
    QApplication::beep();
}

void QtEventLoop::SetMousePointer(MousePointer pointer) {
    // At most one override cursor is pushed at a time, so the old one is popped first. Any pointer
    // other than hourglass or arrow leaves no override.
    if (m_overridden) {
        QApplication::restoreOverrideCursor();
        m_overridden = false;
    }
    if (pointer == MousePointer::Hourglass) {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_overridden = true;
    } else if (pointer == MousePointer::Arrow) {
        QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
        m_overridden = true;
    }
}

// ---- Timers ----------------------------------------------------------------

QtTimerDriver::~QtTimerDriver() {
    // These are the QTimers still held for timers that were never stopped.
    for (auto& [timer, q] : m_timers) delete q;
}

void QtTimerDriver::Start(Timer& timer, int intervalMs) {
    // operator[] inserts a null entry for a new timer. One QTimer is made per Timer and reused on
    // every restart.
    QTimer*& q = m_timers[&timer];
    if (!q) {
        q = new QTimer();
        q->setTimerType(Qt::PreciseTimer);
        Timer* t = &timer;
        // q is the connection's context, so the connection ends when q is deleted.
        QObject::connect(q, &QTimer::timeout, q, [t] { t->Elapsed(); });
    }
    q->start(intervalMs);
}

void QtTimerDriver::Stop(Timer& timer) {
    auto it = m_timers.find(&timer);
    if (it == m_timers.end()) return;
    it->second->stop();
    it->second->deleteLater(); // Stop may come from inside its own timeout
    m_timers.erase(it);
}

// ---- Clipboard -------------------------------------------------------------

namespace {
QString MimeOf(platform::ClipboardFormat format) {
    switch (format) {
    case platform::CF_TEXT:
    case platform::CF_UNICODETEXT:
        // Both text formats share one MIME type, so setting either replaces the other.
        return "text/plain";
    case platform::CF_BITMAP:
        return "image/png";
    default:
        break;
    }
    // Other formats use their registered name. A format with no name has no MIME type, so SetData
    // returns false and GetData returns nothing for it.
    const std::string name = platform::ClipboardFormatName(format);
    if (name.empty()) return {};
    return "application/x-zembra-" + QString::fromStdString(name);
}

class QtClipboard : public platform::Clipboard {
public:
    // Open succeeds once; a second Open fails until Close. The opener is remembered for Empty.
    bool Open(platform::WindowHandle owner) override {
        if (m_open) return false;
        m_open = true;
        m_opener = owner;
        return true;
    }
    bool Close() override {
        if (!m_open) return false;
        m_open = false;
        return true;
    }
    bool Empty() override {
        if (!m_open) return false;
        QGuiApplication::clipboard()->clear();
        // The clipboard owner becomes the window that opened it, and only Empty sets it.
        m_owner = m_opener;
        return true;
    }
    bool SetData(platform::ClipboardFormat format, std::string bytes) override {
        if (!m_open) return false;
        const QString mime = MimeOf(format);
        if (mime.isEmpty()) return false;
        // Keep what is already there: several formats make one clipboard entry.
        auto* data = new QMimeData();
        // Each existing format is copied into the new QMimeData before this one is added, because
        // setMimeData replaces the whole entry.
        if (const QMimeData* old = QGuiApplication::clipboard()->mimeData()) {
            for (const QString& f : old->formats()) data->setData(f, old->data(f));
        }
        const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
        if (mime == "text/plain") {
            // Text bytes are decoded as UTF-8, and GetData encodes text back to UTF-8.
            data->setText(QString::fromUtf8(raw));
        } else if (format == platform::CF_BITMAP) {
            QImage image;
            // Bitmap bytes must be PNG. If they are not, the clipboard is left unchanged and the
            // new data is freed.
            if (!image.loadFromData(raw, "PNG")) {
                delete data;
                return false;
            }
            data->setImageData(image);
            // The raw PNG is also stored under its own MIME type, so GetData returns the exact
            // bytes that were set.
            data->setData(mime, raw);
        } else {
            data->setData(mime, raw);
        }
        QGuiApplication::clipboard()->setMimeData(data);
        return true;
    }
    std::optional<std::string> GetData(platform::ClipboardFormat format) const override {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        const QString mime = MimeOf(format);
        if (!data || mime.isEmpty()) return std::nullopt;
        if (mime == "text/plain") {
            if (!data->hasText()) return std::nullopt;
            return data->text().toStdString();
        }
        if (data->hasFormat(mime)) {
            const QByteArray raw = data->data(mime);
            return std::string(raw.constData(), static_cast<std::size_t>(raw.size()));
        }
        // An image placed by another program has no raw PNG entry, so it is re-encoded as PNG.
        if (format == platform::CF_BITMAP && data->hasImage()) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            qvariant_cast<QImage>(data->imageData()).save(&buffer, "PNG");
            return std::string(png.constData(), static_cast<std::size_t>(png.size()));
        }
        return std::nullopt;
    }
    // HasFormat fetches the data itself, so an image-only clipboard is re-encoded just to answer.
    bool HasFormat(platform::ClipboardFormat format) const override { return GetData(format).has_value(); }
    platform::WindowHandle Owner() const override { return m_owner; }

private:
    bool m_open = false;
    platform::WindowHandle m_opener = 0;
    platform::WindowHandle m_owner = 0;
};
} // namespace

std::unique_ptr<platform::Clipboard> MakeQtClipboard() { return std::make_unique<QtClipboard>(); }

// ---- Application -----------------------------------------------------------

QtApplication::QtApplication(int& argc, char** argv, bool installServices) {
    // An existing QApplication is reused; one is created and owned here only when none exists.
    if (!QApplication::instance()) m_ownApp = std::make_unique<QApplication>(argc, argv);
    // The layer's style goes on before any window is made (none is polished twice).
    InstallFormsStyle();
    m_loop = std::make_unique<QtEventLoop>();
    m_timers = std::make_unique<QtTimerDriver>();
    Application& app = Application::Instance();
    app.SetEventLoop(m_loop.get());
    // A native dialog's own loop (a message box, the file dialog) is not the
    // main loop's wait, though the forms layer does not see it start.
    SetToolkitLoopDepth([] { return QThread::currentThread()->loopLevel(); });
    Timer::SetDriver(m_timers.get());
    platform::SetSystemClipboard(MakeQtClipboard());
    if (installServices) {
        Services::SetMessages(MakeQtMessageBox());
        Services::SetFiles(MakeQtFileDialog());
        Services::SetPrinting(MakeQtPrinter());
        Services::SetHelp(MakeQtHelp());
    }
    // The screens as the window system has them now (one may be unplugged
    // between two openings of a window).
    SetScreenSource([] {
        std::vector<ScreenArea> screens;
        for (QScreen* screen : QGuiApplication::screens()) {
            const QRect r = screen->availableGeometry();
            // Each screen's available area is converted to twips axis by axis.
            screens.push_back({PixelsToTwips(r.left(), true), PixelsToTwips(r.top(), false),
                               PixelsToTwips(r.width(), true), PixelsToTwips(r.height(), false)});
        }
        return screens;
    });
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        ScreenMetrics& s = app.Screen();
        const double dpi = screen->logicalDotsPerInch();
        // An inch is 1440 twips, so 96 dpi gives 15 twips per pixel and 120 dpi gives 12. A dpi of
        // zero or less falls back to 15.
        s.twipsPerPixelX = s.twipsPerPixelY = dpi > 0 ? static_cast<int>(1440.0 / dpi + 0.5) : 15;
        // The screen size uses the full geometry, not the available area used by the screen
        // source.
        s.widthTwips = screen->geometry().width() * s.twipsPerPixelX;
        s.heightTwips = screen->geometry().height() * s.twipsPerPixelY;
    }
    std::string command;
    // The command line is the arguments after the program name, joined with single spaces and not
    // quoted.
    for (int i = 1; i < argc; ++i) {
        if (!command.empty()) command += ' ';
        command += argv[i];
    }
    app.SetCommand(command);
}

QtApplication::~QtApplication() {
    Application& app = Application::Instance();
    // The loop is detached only if it is still the one installed.
    if (&app.Loop() == m_loop.get()) app.SetEventLoop(nullptr);
    // Each global hook set in the constructor is cleared so nothing keeps pointing into members
    // destroyed with this object.
    SetToolkitLoopDepth({});
    SetScreenSource({});
    Timer::SetDriver(nullptr);
    platform::SetSystemClipboard(nullptr);
    Services::SetMessages(nullptr);
    Services::SetFiles(nullptr);
    Services::SetPrinting(nullptr);
    Services::SetHelp(nullptr);
}

} // namespace zembra::forms::qt
