// Lists bound to their controls: the list box on a QListWidget, the drop-down
// list on a QComboBox and the editable combo box on an editable QComboBox.
// The widget's entries follow the control's by the part that differs.
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalBlocker>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "zembra/forms/qt/qt_forms.h"

#include "binding_common.h"

namespace zembra::forms::qt {

using namespace detail;

namespace {

// The entries of a list's widget kept in step with the list's by changing
// only the part between their common head and tail: an entry added, removed
// or renamed costs that entry, not the whole list. `shown` holds the texts
// the widget shows (as the list's strings), read again from the widget when
// someone else changed its number of entries.
struct EntryEdits {
    std::function<int()> count;
    std::function<QString(int)> text;
    std::function<void(int from, int n)> remove;
    std::function<void(int at, const QStringList& texts)> insert;
};

void SyncEntries(const ListControl& list, std::vector<std::string>& shown, const EntryEdits& edits) {
    const int widgetCount = edits.count();
    if (static_cast<int>(shown.size()) != widgetCount) {
        shown.clear();
        for (int i = 0; i < widgetCount; ++i) shown.push_back(edits.text(i).toStdString());
    }
    const int wanted = list.ListCount();
    const int had = static_cast<int>(shown.size());
    const int shorter = std::min(wanted, had);
    int head = 0;
    while (head < shorter && shown[static_cast<std::size_t>(head)] == list.List(head)) ++head;
    int tail = 0;
    while (tail < shorter - head && shown[static_cast<std::size_t>(had - 1 - tail)] == list.List(wanted - 1 - tail))
        ++tail;
    if (head == wanted && head == had) return;
    if (had - tail > head) edits.remove(head, had - tail - head);
    QStringList added;
    std::vector<std::string> addedTexts;
    for (int i = head; i < wanted - tail; ++i) {
        addedTexts.push_back(list.List(i));
        added << QString::fromStdString(addedTexts.back());
    }
    if (!added.isEmpty()) edits.insert(head, added);
    shown.erase(shown.begin() + head, shown.begin() + (had - tail));
    shown.insert(shown.begin() + head, addedTexts.begin(), addedTexts.end());
}

class ComboBinding : public Typed<ListControl, QComboBox> {
public:
    ComboBinding(ListControl& list, QComboBox* widget) : Typed(list, widget, true) {
        QObject::connect(widget, &QComboBox::currentIndexChanged, this, [this](int index) {
            if (m_control && !m_syncing) Ctl()->UserSelect(index);
        });
    }
    void Show() override {
        const QSignalBlocker block(m_w);
        SyncEntries(*Ctl(), m_shown,
                    {[this] { return m_w->count(); }, [this](int i) { return m_w->itemText(i); },
                     [this](int from, int n) {
                         if (from == 0 && n == m_w->count()) {
                             m_w->clear();
                             return;
                         }
                         for (int i = from + n - 1; i >= from; --i) m_w->removeItem(i);
                     },
                     [this](int at, const QStringList& texts) { m_w->insertItems(at, texts); }});
        if (m_w->currentIndex() != Ctl()->ListIndex()) m_w->setCurrentIndex(Ctl()->ListIndex());
    }

private:
    std::vector<std::string> m_shown;
};

class ListBinding : public Typed<ListControl, QListWidget> {
public:
    ListBinding(ListControl& list, QListWidget* widget) : Typed(list, widget, true) {
        QObject::connect(widget, &QListWidget::currentRowChanged, this, [this](int row) {
            if (m_control && !m_syncing) Ctl()->UserSelect(row);
        });
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A list view taking the focus makes its first row current by itself;
        // a list with no entry chosen keeps none (and fires no Click).
        if (event->type() == QEvent::FocusIn && m_control && watched == m_widget) {
            m_syncing = true;
            static_cast<QObject*>(m_w)->event(event);
            m_syncing = false;
            Binding::eventFilter(watched, event);
            if (m_control) Refresh();
            return true;
        }
        return Binding::eventFilter(watched, event);
    }
    void Show() override {
        const QSignalBlocker block(m_w);
        SyncEntries(*Ctl(), m_shown,
                    {[this] { return m_w->count(); }, [this](int i) { return m_w->item(i)->text(); },
                     [this](int from, int n) {
                         if (from == 0 && n == m_w->count()) {
                             m_w->clear();
                             return;
                         }
                         for (int i = from + n - 1; i >= from; --i) delete m_w->takeItem(i);
                     },
                     [this](int at, const QStringList& texts) { m_w->insertItems(at, texts); }});
        m_w->setCurrentRow(Ctl()->ListIndex());
    }

private:
    std::vector<std::string> m_shown;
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
            m_ctl->MouseDown(MouseButtonOf(me->button()), TranslateShift(me->modifiers()), PixelsToTwips(at.x()),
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

void Bind(ListControl& list, QComboBox* widget) { Attach<ComboBinding>(list, widget); }
void Bind(ListControl& list, QListWidget* widget) { Attach<ListBinding>(list, widget); }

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

} // namespace zembra::forms::qt
