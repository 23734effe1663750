// Widgets bound to the tab control and the editable combo box, on the common
// binding (binding_common.h), and the dialog font's base units from Qt's
// font metrics. Signals the binding causes itself while showing a state are
// blocked, so they never come back as input.
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

#include "binding_common.h"
#include "zembra/forms/form.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/qt/qt_forms_extra.h"

namespace zembra::forms::qt {

namespace {

int ButtonOf(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton:
        return kLeftButton;
    case Qt::RightButton:
        return kRightButton;
    case Qt::MiddleButton:
        return kMiddleButton;
    default:
        return 0;
    }
}

// The tab widget: its tab bar holds the focus and takes the clicks, so the
// bar's focus, mouse and keys go to the control here (the common binding
// watches the tab widget itself).
class TabLink : public QObject {
public:
    TabLink(TabControl& tabs, QTabWidget* widget)
        : QObject(widget), m_ctl(&tabs), m_widget(widget), m_bar(widget->tabBar()) {
        QObject::connect(widget, &QTabWidget::currentChanged, this, [this](int index) {
            if (!m_ctl || m_syncing) return;
            m_ctl->UserSelect(index);
            if (m_ctl) Show(); // a refused choice puts the widget back
        });
        widget->tabBar()->installEventFilter(this);
    }
    void Show() {
        QTabWidget* w = Widget();
        if (!m_ctl || !w) return;
        m_syncing = true;
        const QSignalBlocker block(w);
        while (w->count() < m_ctl->Tabs()) {
            auto* page = new QWidget();
            page->setObjectName(QString::fromStdString(m_ctl->Name()) + "Page" + QString::number(w->count()));
            w->addTab(page, QString());
        }
        for (int i = 0; i < m_ctl->Tabs(); ++i) {
            const QString caption = QString::fromStdString(m_ctl->TabCaption(i));
            if (w->tabText(i) != caption) w->setTabText(i, caption);
            w->setTabEnabled(i, m_ctl->TabEnabled(i));
        }
        if (m_ctl->Tab() >= 0 && w->currentIndex() != m_ctl->Tab()) w->setCurrentIndex(m_ctl->Tab());
        m_syncing = false;
    }
    // The widgets by checked casts: while a widget is being destroyed it is
    // no longer of its own type, and events still arrive then.
    QTabWidget* Widget() const { return qobject_cast<QTabWidget*>(m_widget.data()); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_ctl || !m_bar || watched != m_bar.data() || !qobject_cast<QTabBar*>(watched)) return false;
        switch (event->type()) {
        case QEvent::FocusIn:
            m_ctl->FocusIn();
            return false;
        case QEvent::FocusOut:
            m_ctl->FocusOut();
            return false;
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            m_ctl->MouseDown(ButtonOf(me->button()), TranslateShift(me->modifiers()),
                             PixelsToTwips(me->position().toPoint().x()),
                             PixelsToTwips(me->position().toPoint().y(), false));
            // Only the left button chooses a tab.
            return !m_ctl || me->button() != Qt::LeftButton;
        }
        case QEvent::KeyPress: {
            if (!detail::FirstOfferOfKey(event)) return false;
            auto* ke = static_cast<QKeyEvent*>(event);
            const int code = TranslateKey(ke->key(), ke->modifiers());
            if (code != 0 && m_ctl->KeyDown(code, TranslateShift(ke->modifiers())) == 0) return true;
            if (!m_ctl) return true;
            const int ascii = KeyAscii(*ke);
            return ascii != 0 && m_ctl->KeyPress(ascii) == 0;
        }
        case QEvent::KeyRelease: {
            if (!detail::FirstOfferOfKey(event)) return false;
            auto* ke = static_cast<QKeyEvent*>(event);
            const int code = TranslateKey(ke->key(), ke->modifiers());
            return code != 0 && m_ctl->KeyUp(code, TranslateShift(ke->modifiers())) == 0;
        }
        default:
            return false;
        }
    }
    TabControl* m_ctl;
    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_bar;
    bool m_syncing = false;
};

// The editable combo box: its line edit shows the text; the combo itself
// holds the focus (the line edit's focus goes to it) and gets the keys.
class ComboEditLink : public QObject {
public:
    ComboEditLink(ComboEdit& combo, QComboBox* widget) : QObject(widget), m_ctl(&combo), m_widget(widget) {
        widget->setEditable(true);
        widget->setInsertPolicy(QComboBox::NoInsert);
        widget->setCompleter(nullptr);
        QLineEdit* edit = widget->lineEdit();
        m_editWidget = edit;
        QObject::connect(widget, &QComboBox::activated, this, [this](int index) {
            if (!m_ctl || m_syncing) return;
            m_ctl->UserSelect(index);
            if (m_ctl) Show();
        });
        QObject::connect(edit, &QLineEdit::textEdited, this, [this](const QString& text) {
            if (m_ctl && !m_syncing && Edit()) m_ctl->UserEdited(text.toStdString(), Edit()->cursorPosition());
        });
        QObject::connect(edit, &QLineEdit::selectionChanged, this, [this] { Pull(); });
        QObject::connect(edit, &QLineEdit::cursorPositionChanged, this, [this](int, int) { Pull(); });
        // The line edit takes the presses on the field; the common binding
        // watches the combo itself. The field keeps its own edit menu, as a
        // text box does.
        edit->installEventFilter(this);
    }
    // The widgets by checked casts: while a widget is being destroyed it is
    // no longer of its own type, and signals and events still arrive then.
    QComboBox* Widget() const { return qobject_cast<QComboBox*>(m_widget.data()); }
    QLineEdit* Edit() const { return qobject_cast<QLineEdit*>(m_editWidget.data()); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        QLineEdit* edit = Edit();
        QComboBox* w = Widget();
        if (!m_ctl || !edit || !w || watched != edit) return false;
        if (event->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(event);
            const QPoint at = edit->mapTo(w, me->position().toPoint());
            m_ctl->MouseDown(ButtonOf(me->button()), TranslateShift(me->modifiers()), PixelsToTwips(at.x()),
                             PixelsToTwips(at.y(), false));
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            m_ctl->DblClick();
        }
        return false;
    }
    void Show() {
        // The widget already shows what Pull hands over; showing the rest of
        // the state now would undo a change the widget is in the middle of
        // (its own choice of an entry, reported after the caret moved).
        QComboBox* w = Widget();
        QLineEdit* edit = Edit();
        if (!m_ctl || !w || !edit || m_pulling) return;
        m_syncing = true;
        const QSignalBlocker blockCombo(w);
        const QSignalBlocker blockEdit(edit);
        QStringList items;
        for (int i = 0; i < m_ctl->ListCount(); ++i) items << QString::fromStdString(m_ctl->List(i));
        QStringList now;
        for (int i = 0; i < w->count(); ++i) now << w->itemText(i);
        if (now != items) {
            w->clear();
            w->addItems(items);
        }
        if (w->currentIndex() != m_ctl->ListIndex()) w->setCurrentIndex(m_ctl->ListIndex());
        // (Setting the length limit drops the selection: it comes first.)
        const int limit = m_ctl->MaxLength() > 0 ? m_ctl->MaxLength() : 32767;
        if (edit->maxLength() != limit) edit->setMaxLength(limit);
        const QString text = QString::fromStdString(m_ctl->Text());
        if (edit->text() != text) edit->setText(text);
        if (m_ctl->SelLength() > 0)
            edit->setSelection(m_ctl->SelStart(), m_ctl->SelLength());
        else
            edit->setCursorPosition(m_ctl->SelStart());
        m_syncing = false;
    }
    // The key hook of the common binding: the control's handlers first, then
    // the character as the handlers left it.
    bool Key(QKeyEvent* event) {
        QLineEdit* edit = Edit();
        if (!m_ctl || !edit) return true;
        const int code = TranslateKey(event->key(), event->modifiers());
        if (code != 0 && m_ctl->KeyDown(code, TranslateShift(event->modifiers())) == 0) return true;
        if (!m_ctl) return true;
        const int ascii = KeyAscii(*event);
        if (ascii == 0) return false; // arrows, Delete: the widget acts and reports
        const int typed = m_ctl->KeyPress(ascii);
        if (typed == 0 || !m_ctl) return true;
        if (typed < 32 && typed != 8) return true; // Enter, Escape, Tab type nothing
        if (typed == ascii) return false;          // the widget types it
        if (m_ctl->MaxLength() > 0 && edit->text().size() - edit->selectedText().size() >= m_ctl->MaxLength())
            return true;
        edit->insert(QString(QChar(typed))); // a handler changed the character
        m_ctl->UserEdited(edit->text().toStdString(), edit->cursorPosition());
        return true;
    }

private:
    // A selection made by the user: the control keeps it without an event.
    void Pull() {
        QLineEdit* edit = Edit();
        if (!m_ctl || !edit || m_syncing) return;
        m_syncing = true;
        m_pulling = true;
        const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
        m_ctl->SetSelStart(start);
        if (m_ctl) m_ctl->SetSelLength(static_cast<int>(edit->selectedText().size()));
        m_pulling = false;
        m_syncing = false;
    }

public:
    ComboEdit* m_ctl;
    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_editWidget;
    bool m_syncing = false;
    bool m_pulling = false;
};

} // namespace

void Bind(TabControl& tabs, QTabWidget* widget) {
    auto* link = new TabLink(tabs, widget);
    QPointer<TabLink> guard(link);
    detail::BindingHooks hooks;
    hooks.show = [guard] {
        if (guard) guard->Show();
    };
    hooks.detached = [guard] {
        if (guard) guard->m_ctl = nullptr;
    };
    detail::BindCommon(tabs, widget, false, std::move(hooks));
}

void Bind(ComboEdit& combo, QComboBox* widget) {
    auto* link = new ComboEditLink(combo, widget);
    QPointer<ComboEditLink> guard(link);
    detail::BindingHooks hooks;
    hooks.show = [guard] {
        if (guard) guard->Show();
    };
    hooks.key = [guard](QKeyEvent* event) { return guard ? guard->Key(event) : false; };
    hooks.detached = [guard] {
        if (guard) guard->m_ctl = nullptr;
    };
    detail::BindCommon(combo, widget, true, std::move(hooks));
}

DialogFont MeasureDialogFont(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return DialogFont{std::max(1, (letters / 26 + 1) / 2), std::max(1, metrics.height())};
}

DialogUnits DialogUnitsFor(const QFont& font) {
    const ScreenMetrics& screen = Application::Instance().Screen();
    return DialogUnits(MeasureDialogFont(font), std::max(1, screen.twipsPerPixelX), std::max(1, screen.twipsPerPixelY));
}

} // namespace zembra::forms::qt
