// The Qt side of the forms layer: widgets bound to controls, the application
// over Qt's event loop (woken by the host-message queue), the key translator,
// the desktop clipboard and the Qt implementations of the services.
//
// Thread: the GUI thread only, except that the host layer's wake hook may run
// on any posting thread (it only posts to the GUI thread).
#pragma once

#include <map>
#include <memory>

#include <Qt>

#include "zembra/forms/combo_edit.h"
#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/forms/line.h"
#include "zembra/forms/qt/qt_style.h"
#include "zembra/forms/services.h"
#include "zembra/forms/tab_control.h"
#include "zembra/forms/text_box_multi.h"
#include "zembra/platform/clipboard.h"

class QAbstractButton;
class QApplication;
class QCheckBox;
class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QObject;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTabWidget;
class QTimer;
class QWidget;

namespace zembra::forms::qt {

// Key codes and shift states of the forms layer from Qt's (0 for a key that
// has no code). The keypad's digits and operators get their own codes.
ZFORMS_API int TranslateKey(int qtKey, Qt::KeyboardModifiers modifiers);
ZFORMS_API int TranslateShift(Qt::KeyboardModifiers modifiers);
// The character a key types (KeyPress), 0 for none: 13 Enter, 8 Backspace,
// 27 Escape, 9 Tab, 1..26 for Ctrl+letter, Latin-1 text otherwise.
ZFORMS_API int KeyAscii(const QKeyEvent& event);

// Pixels <-> twips on the screen's own scale.
ZFORMS_API int TwipsToPixels(int twips, bool horizontal = true);
ZFORMS_API int PixelsToTwips(int pixels, bool horizontal = true);

// Binds a widget to a control: the widget shows the control's state and its
// input goes to the control, which fires the events. The binding is owned by
// the widget; either may be destroyed first.
ZFORMS_API void Bind(Label& label, QLabel* widget);
ZFORMS_API void Bind(TextBox& box, QLineEdit* widget);
ZFORMS_API void Bind(ListControl& list, QComboBox* widget);
ZFORMS_API void Bind(ListControl& list, QListWidget* widget);
ZFORMS_API void Bind(CommandButton& button, QPushButton* widget);
ZFORMS_API void Bind(Ribbon& ribbon, QAbstractButton* widget);
ZFORMS_API void Bind(CheckBox& check, QCheckBox* widget);
ZFORMS_API void Bind(OptionButton& option, QRadioButton* widget);
ZFORMS_API void Bind(ScrollBar& bar, QScrollBar* widget);
ZFORMS_API void Bind(Container& frame, QWidget* widget);
// The multi-line box: its text with "\n" for each CR LF, scroll bars, wrap and
// read-only from the control; characters typed go through the control.
ZFORMS_API void Bind(MultiLineTextBox& box, QPlainTextEdit* widget);
// The tab widget shows the control's tabs (captions with "&" mnemonics,
// enabled state, the selected tab); a tab the user clicks is the control's
// UserSelect. The binding adds one page widget per tab (tabWidget->widget(i))
// as the control gains tabs: make the widgets of the controls placed on tab i
// children of that page. Owned by the widget; either may go first.
ZFORMS_API void Bind(TabControl& tabs, QTabWidget* widget);
// The combo box is made editable, inserts nothing of its own on Enter and
// completes nothing; its text, list, chosen entry, selection and typing
// limit follow the control, and the user's typing, edits and choices go to
// the control.
ZFORMS_API void Bind(ComboEdit& combo, QComboBox* widget);
// Widgets drawn by the layer itself. A picture box's widget is the parent of
// the widgets of the controls inside it; a line's widget spans its end points
// with the pen and lets the mouse through.
ZFORMS_API QWidget* MakeSpinWidget(SpinButton& spin, QWidget* parent = nullptr);
ZFORMS_API QWidget* MakePictureWidget(PictureBox& picture, QWidget* parent = nullptr);
ZFORMS_API QWidget* MakeLineWidget(Line& line, QWidget* parent);
// The form's window and its menu bar (built from Form::Menu()).
ZFORMS_API void Bind(Form& form, QWidget* window, QMenuBar* menuBar = nullptr);

// The forms layer's event loop over Qt's: host-layer messages are drained on
// the GUI thread whenever the queue wakes, and the main loop's wait sleeps in
// Qt's own wait.
class ZFORMS_API QtEventLoop : public EventLoop {
public:
    QtEventLoop();
    ~QtEventLoop() override;
    void ProcessPending() override;
    void WaitForEvents(std::chrono::milliseconds timeout) override;
    void Beep() override;
    void SetMousePointer(MousePointer pointer) override;
    int Beeps() const { return m_beeps; }

private:
    std::shared_ptr<QObject> m_pump;
    std::unique_ptr<QTimer> m_wake;
    int m_beeps = 0;
    bool m_overridden = false;
};

class ZFORMS_API QtTimerDriver : public TimerDriver {
public:
    ~QtTimerDriver() override;
    void Start(Timer& timer, int intervalMs) override;
    void Stop(Timer& timer) override;

private:
    std::map<Timer*, QTimer*> m_timers;
};

// The desktop clipboard: plain text as text/plain, images as image/png, a
// registered name N as application/x-zembra-N.
ZFORMS_API std::unique_ptr<platform::Clipboard> MakeQtClipboard();

// Qt services.
ZFORMS_API std::unique_ptr<MessageBoxService> MakeQtMessageBox();
ZFORMS_API std::unique_ptr<FileDialogService> MakeQtFileDialog();
ZFORMS_API std::unique_ptr<PrintService> MakeQtPrinter();
ZFORMS_API std::unique_ptr<HelpService> MakeQtHelp();

// The program's application: a QApplication (made here when there is none),
// the Qt event loop and timers, the desktop clipboard, the Qt services, the
// screen's scale and the command line. Undone when it goes.
class ZFORMS_API QtApplication {
public:
    QtApplication(int& argc, char** argv, bool installServices = true);
    ~QtApplication();
    QtApplication(const QtApplication&) = delete;
    QtApplication& operator=(const QtApplication&) = delete;
    QtEventLoop& Loop() { return *m_loop; }

private:
    std::unique_ptr<QApplication> m_ownApp;
    std::unique_ptr<QtEventLoop> m_loop;
    std::unique_ptr<QtTimerDriver> m_timers;
};

} // namespace zembra::forms::qt
