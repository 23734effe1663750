// Text boxes bound to their controls: the one-line box on a QLineEdit and the
// multi-line box on a QPlainTextEdit. Characters typed go through the control
// (its MaxLength, Locked and KeyPress handlers); the widget's own edits are
// reported back as the user's.
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <string>

#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/text_box_multi.h"

#include "binding_common.h"

namespace zembra::forms::qt {

using namespace detail;

namespace {

class TextBinding : public Typed<TextBox, QLineEdit> {
public:
    TextBinding(TextBox& box, QLineEdit* widget) : Typed(box, widget, true) {
        QObject::connect(widget, &QLineEdit::textEdited, this, [this](const QString& text) {
            if (m_control && !m_syncing) Ctl()->UserEdited(text.toStdString(), m_w->cursorPosition());
        });
        QObject::connect(widget, &QLineEdit::selectionChanged, this, [this] { Pull(); });
        QObject::connect(widget, &QLineEdit::cursorPositionChanged, this, [this](int, int) { Pull(); });
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The line edit places its own caret as it takes the focus: it handles
        // the event first, so the selection a GotFocus handler makes stays.
        if (event->type() == QEvent::FocusIn && m_control && watched == m_widget) {
            static_cast<QObject*>(m_w)->event(event);
            Binding::eventFilter(watched, event);
            return true;
        }
        return Binding::eventFilter(watched, event);
    }
    void Show() override {
        const QSignalBlocker block(m_w);
        // (Setting the length limit drops the selection: it comes first.)
        const int limit = Ctl()->MaxLength() > 0 ? Ctl()->MaxLength() : 32767;
        if (m_w->maxLength() != limit) m_w->setMaxLength(limit);
        m_w->setReadOnly(Ctl()->Locked());
        static const Qt::Alignment kAlign[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter};
        m_w->setAlignment(kAlign[Ctl()->Alignment()] | Qt::AlignVCenter);
        const QString text = QString::fromStdString(Ctl()->Text());
        if (m_w->text() != text) m_w->setText(text);
        if (Ctl()->SelLength() > 0)
            m_w->setSelection(Ctl()->SelStart(), Ctl()->SelLength());
        else
            m_w->setCursorPosition(Ctl()->SelStart());
    }

protected:
    // Selection made by the user: the control keeps it without an event.
    void Pull() {
        if (!m_control || m_syncing) return;
        m_syncing = true;
        const int start = m_w->hasSelectedText() ? m_w->selectionStart() : m_w->cursorPosition();
        Ctl()->SetSelStart(start);
        Ctl()->SetSelLength(static_cast<int>(m_w->selectedText().size()));
        m_syncing = false;
    }
    bool Key(QKeyEvent* event) override {
        // Tab and Shift+Tab leave the box for the next tab stop.
        if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) return false;
        const int code = TranslateKey(event->key(), event->modifiers());
        const int shift = TranslateShift(event->modifiers());
        if (code != 0 && m_control->KeyDown(code, shift) == 0) return true;
        if (!m_control) return true;
        const int ascii = KeyAscii(*event);
        if (ascii == 0) return false; // arrows, Delete: the widget edits, textEdited reports
        const int typed = m_control->KeyPress(ascii);
        if (typed == 0 || !m_control) return true;
        if (typed < 32 && typed != 8) return true; // Enter, Escape, Tab type nothing
        if (typed == ascii) return false;          // the widget types it
        m_w->insert(QString(QChar(typed)));        // a handler changed the character
        Ctl()->UserEdited(m_w->text().toStdString(), m_w->cursorPosition());
        return true;
    }
};

// The entries of a list's widget kept in step with the list's by changing
// only the part between their common head and tail: an entry added, removed

// ---- The multi-line text box -----------------------------------------------
// The box keeps UTF-8 with CR LF line breaks and byte positions; the widget
// UTF-16 with one "\n" per break. These map one onto the other.

QString WidgetText(const std::string& text) {
    QString out = QString::fromStdString(MultiLineTextBox::WithCrLf(text));
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return out;
}

// Bytes of the UTF-8 sequence (or line break) that starts at i.
std::size_t StepAt(const std::string& t, std::size_t i) {
    const auto c = static_cast<unsigned char>(t[i]);
    std::size_t len = 1;
    if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n')
        len = 2;
    else if (c >= 0xF0)
        len = 4;
    else if (c >= 0xE0)
        len = 3;
    else if (c >= 0xC0)
        len = 2;
    return std::min(len, t.size() - i);
}

// UTF-16 units of the sequence that starts at i.
int UnitsAt(const std::string& t, std::size_t i) { return static_cast<unsigned char>(t[i]) >= 0xF0 ? 2 : 1; }

int ToWidgetPos(const std::string& t, int bytes) {
    int pos = 0;
    const std::size_t end = std::min(t.size(), static_cast<std::size_t>(std::max(0, bytes)));
    for (std::size_t i = 0; i < end; i += StepAt(t, i)) pos += UnitsAt(t, i);
    return pos;
}

int ToBytePos(const std::string& t, int pos) {
    std::size_t i = 0;
    for (int p = 0; i < t.size() && p < pos; i += StepAt(t, i)) p += UnitsAt(t, i);
    return static_cast<int>(i);
}

class MultiLineBinding : public Typed<MultiLineTextBox, QPlainTextEdit> {
public:
    MultiLineBinding(MultiLineTextBox& box, QPlainTextEdit* widget) : Typed(box, widget, true) {
        widget->setTabChangesFocus(true);
        QObject::connect(widget, &QPlainTextEdit::textChanged, this, [this] { Edited(); });
        QObject::connect(widget, &QPlainTextEdit::selectionChanged, this, [this] { Pull(); });
        QObject::connect(widget, &QPlainTextEdit::cursorPositionChanged, this, [this] { Pull(); });
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_control) return false;
        // As for the one-line box: the widget places its caret first, so the
        // selection a GotFocus handler makes stays.
        if (event->type() == QEvent::FocusIn && watched == m_widget) {
            static_cast<QObject*>(m_w)->event(event);
            Binding::eventFilter(watched, event);
            return true;
        }
        // The text's own edit menu stays, as in a one-line box.
        if (event->type() == QEvent::ContextMenu && watched == m_viewport) return WhatsThisPress();
        return Binding::eventFilter(watched, event);
    }
    void Show() override {
        const QSignalBlocker block(m_w);
        static const Qt::ScrollBarPolicy kOn = Qt::ScrollBarAlwaysOn, kOff = Qt::ScrollBarAlwaysOff;
        const ScrollBars bars = Ctl()->Bars();
        m_w->setHorizontalScrollBarPolicy(bars == ScrollBars::Horizontal || bars == ScrollBars::Both ? kOn : kOff);
        m_w->setVerticalScrollBarPolicy(bars == ScrollBars::Vertical || bars == ScrollBars::Both ? kOn : kOff);
        m_w->setLineWrapMode(Ctl()->WordWrap() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        if (m_w->isReadOnly() != Ctl()->Locked()) {
            m_w->setReadOnly(Ctl()->Locked());
            if (Ctl()->Locked()) m_w->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        }
        const std::string& text = Ctl()->Text();
        const QString want = WidgetText(text);
        const QString now = m_w->toPlainText();
        if (now != want) {
            // Only the part that differs is replaced: the view keeps its scroll position.
            const Span span = Differ(now, want);
            QTextCursor edit(m_w->document());
            edit.setPosition(span.from);
            edit.setPosition(static_cast<int>(now.size()) - span.tail, QTextCursor::KeepAnchor);
            edit.insertText(want.mid(span.from, want.size() - span.tail - span.from));
        }
        const int start = ToWidgetPos(text, Ctl()->SelStart());
        const int end = ToWidgetPos(text, Ctl()->SelStart() + Ctl()->SelLength());
        QTextCursor cursor = m_w->textCursor();
        if (cursor.selectionStart() != start || cursor.selectionEnd() != end) {
            cursor.setPosition(start);
            cursor.setPosition(end, QTextCursor::KeepAnchor);
            m_w->setTextCursor(cursor);
        }
    }

protected:
    // The changed part of two texts: the common head's length and the common
    // tail's (not overlapping it).
    struct Span {
        int from;
        int tail;
    };
    static Span Differ(const QString& a, const QString& b) {
        const int shorter = static_cast<int>(std::min(a.size(), b.size()));
        int from = 0;
        while (from < shorter && a[from] == b[from]) ++from;
        int tail = 0;
        while (tail < shorter - from && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
        return {from, tail};
    }
    // The user changed the text in the widget (a paste, Delete, a character
    // the box leaves to the widget): the box takes the changed part, with its
    // line breaks as CR LF; over MaxLength the change is undone with a beep.
    void Edited() {
        if (!m_control || m_syncing) return;
        const std::string text = Ctl()->Text();
        const QString was = WidgetText(text);
        const QString now = m_w->toPlainText();
        if (now == was) return;
        const Span span = Differ(was, now);
        const int from = ToBytePos(text, span.from);
        const int to = ToBytePos(text, static_cast<int>(was.size()) - span.tail);
        const std::string inserted =
            MultiLineTextBox::WithCrLf(now.mid(span.from, now.size() - span.tail - span.from).toStdString());
        std::string next =
            text.substr(0, static_cast<std::size_t>(from)) + inserted + text.substr(static_cast<std::size_t>(to));
        if (Ctl()->MaxLength() > 0 && next.size() > static_cast<std::size_t>(Ctl()->MaxLength())) {
            Application::Instance().Beep();
            Refresh();
            return;
        }
        const int caret = ToBytePos(next, m_w->textCursor().position());
        Ctl()->UserEdited(std::move(next), caret);
    }
    void Pull() {
        if (!m_control || m_syncing) return;
        const std::string& text = Ctl()->Text();
        // (Until textChanged has reported an edit the widget's text runs ahead.)
        if (m_w->toPlainText() != WidgetText(text)) return;
        const QTextCursor cursor = m_w->textCursor();
        const int start = ToBytePos(text, cursor.selectionStart());
        const int end = ToBytePos(text, cursor.selectionEnd());
        m_syncing = true;
        Ctl()->SetSelStart(start);
        Ctl()->SetSelLength(end - start);
        m_syncing = false;
    }
    // Characters go through the box (its MaxLength, Locked and line breaks);
    // keys without one, and Ctrl+C, Ctrl+V and the like, are the widget's.
    bool Key(QKeyEvent* event) override {
        const int code = TranslateKey(event->key(), event->modifiers());
        const int shift = TranslateShift(event->modifiers());
        if (code != 0 && m_control->KeyDown(code, shift) == 0) return true; // a Default button took Enter
        if (!m_control) return true;
        const int ascii = KeyAscii(*event);
        if (ascii == 0 || ascii == 9) return false; // arrows, Delete; Tab moves the focus
        const int typed = m_control->KeyPress(ascii);
        if (typed == 0 || !m_control) return true;
        if (typed == 8 || typed == 10 || typed == 13 || (typed >= 32 && typed < 127)) {
            Ctl()->TypeCharacter(typed);
            return true;
        }
        if (typed < 32) return typed != ascii; // editing keys of the widget (Ctrl+C...) unless a handler changed them
        if (typed == ascii) return false;      // beyond ASCII: the widget types it, textChanged reports
        if (!Ctl()->Locked()) m_w->insertPlainText(QString(QChar(typed)));
        return true;
    }
};

} // namespace

void Bind(TextBox& box, QLineEdit* widget) { Attach<TextBinding>(box, widget); }
void Bind(MultiLineTextBox& box, QPlainTextEdit* widget) { Attach<MultiLineBinding>(box, widget); }

} // namespace zembra::forms::qt
