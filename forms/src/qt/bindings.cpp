// Widgets bound to controls: each shows its control's state after every
// change and hands the user's input to the control, which applies the
// runtime's rules and fires the events. Signals the binding causes itself
// while showing a state are blocked, so they never come back as input.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "binding_common.h"
#include "zembra/forms/line.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/qt/qt_pictures.h"
#include "zembra/forms/text_box_multi.h"

namespace zembra::forms::qt {

int TwipsToPixels(int twips, bool horizontal) {
    const ScreenMetrics& s = Application::Instance().Screen();
    const int per = horizontal ? s.twipsPerPixelX : s.twipsPerPixelY;
    return per > 0 ? twips / per : twips / 15;
}

int PixelsToTwips(int pixels, bool horizontal) {
    const ScreenMetrics& s = Application::Instance().Screen();
    return pixels * (horizontal ? s.twipsPerPixelX : s.twipsPerPixelY);
}

namespace {

QColor ToQColor(Color c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Focus that a menu, a list's drop-down or a pop-up window takes for a while
// and gives back: no focus change for the form's controls. (A drop-down moves
// the focus into its list while it is open, for another reason.)
bool PassingFocus(QEvent* event) {
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    return reason == Qt::PopupFocusReason || reason == Qt::MenuBarFocusReason ||
           QApplication::activePopupWidget() != nullptr;
}

// The control's font on its widget: the name and size it gives (the rest from
// the container's widget) and its bold. A control that never set a font
// leaves its widget's alone.
void ApplyFont(const Control& control, QWidget* widget, bool& applied) {
    const bool any = !control.FontName().empty() || control.FontSize() > 0 || control.FontBold();
    if (!any && !applied) return;
    QFont font;
    if (!control.FontName().empty()) font.setFamily(QString::fromStdString(control.FontName()));
    if (control.FontSize() > 0) font.setPointSizeF(control.FontSize());
    font.setBold(control.FontBold());
    const QFont resolved = font.resolve(widget->parentWidget() ? widget->parentWidget()->font() : QApplication::font());
    if (!applied || widget->font() != resolved) widget->setFont(font);
    applied = true;
}

int MouseButtonOf(Qt::MouseButton b) {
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

// Where each key event is on its way through the widgets. Qt sends a key to
// its widget and, while no widget accepts it, on to each parent in turn, the
// same event object at every step; a step to the parent of the widget that
// last had it is the same key, anything else a new one. Watches the whole
// application (made with the first binding, gone with the application).
class KeyDeliveries : public QObject {
public:
    explicit KeyDeliveries(QObject* application) : QObject(application) { application->installEventFilter(this); }
    bool eventFilter(QObject* receiver, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
        auto* widget = receiver && receiver->isWidgetType() ? static_cast<QWidget*>(receiver) : nullptr;
        const bool onwards =
            event == m_event && type == m_type && widget && m_last && widget == m_last->parentWidget();
        if (!onwards) {
            m_event = event;
            m_type = type;
            m_offered = false;
        }
        m_last = widget;
        return false;
    }
    bool Offer(QEvent* event) {
        // (An event that did not come through the application is a key of its own.)
        if (event != m_event || event->type() != m_type) return true;
        if (m_offered) return false;
        m_offered = true;
        return true;
    }

private:
    const QEvent* m_event = nullptr; // compared only, never read
    QEvent::Type m_type = QEvent::None;
    QPointer<QWidget> m_last;
    bool m_offered = false;
};

KeyDeliveries* Deliveries() {
    static QPointer<KeyDeliveries> deliveries;
    if (!deliveries && QCoreApplication::instance()) deliveries = new KeyDeliveries(QCoreApplication::instance());
    return deliveries.data();
}

} // namespace

bool detail::FirstOfferOfKey(QEvent* event) {
    KeyDeliveries* deliveries = Deliveries();
    return !deliveries || deliveries->Offer(event);
}

namespace {

// The common part: enabled, visible, tool tip, colours, focus, mouse, keys.
class Binding : public QObject, public ControlView {
public:
    Binding(Control& control, QWidget* widget, bool colours)
        : QObject(widget), m_control(&control), m_widget(widget), m_colours(colours) {
        control.SetView(this);
        Deliveries();
        widget->installEventFilter(this);
        // A scrolled view (a list box) gets its mouse input in its viewport.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
            m_viewport = area->viewport();
            m_viewport->installEventFilter(this);
        }
        if (!control.CanFocus()) widget->setFocusPolicy(Qt::NoFocus);
    }
    ~Binding() override {
        if (m_control && m_control->View() == this) m_control->SetView(nullptr);
    }
    void Detach() override { m_control = nullptr; }
    void TakeFocus() override {
        if (m_widget && !m_widget->hasFocus()) {
            m_syncing = true;
            m_widget->setFocus(Qt::OtherFocusReason);
            m_syncing = false;
        }
    }
    void Refresh() override {
        if (!m_control || !m_widget) return;
        m_syncing = true;
        m_widget->setEnabled(m_control->Enabled());
        // Placed before it is shown: a widget shown unplaced is first sized
        // to its size hint (worked out for nothing).
        PlaceWidget();
        // The widget's own flag: Qt hides it with a hidden parent by itself.
        // (A widget without a parent would become a window: left alone.)
        if (m_widget->parentWidget() || !m_control->Visible()) m_widget->setVisible(m_control->Visible());
        const QString tip = QString::fromStdString(m_control->ToolTipText());
        if (m_widget->toolTip() != tip) m_widget->setToolTip(tip);
        if (m_colours) {
            const QColor back = ToQColor(m_control->BackColor());
            const QColor fore = ToQColor(m_control->ForeColor());
            static constexpr QPalette::ColorRole kBackRoles[] = {QPalette::Base, QPalette::Window};
            static constexpr QPalette::ColorRole kForeRoles[] = {QPalette::Text, QPalette::WindowText,
                                                                 QPalette::ButtonText};
            // Set again only when a colour changed or is not yet the widget's
            // own (an inherited one would follow the parent's later).
            const QPalette& now = m_widget->palette();
            auto own = [&now](QPalette::ColorRole role, const QColor& colour) {
                for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                    const QBrush& brush = now.brush(group, role);
                    if (!now.isBrushSet(group, role) || brush.style() != Qt::SolidPattern || brush.color() != colour)
                        return false;
                }
                return true;
            };
            bool same = true;
            for (auto role : kBackRoles) same = same && own(role, back);
            for (auto role : kForeRoles) same = same && own(role, fore);
            if (!same) {
                QPalette p = now;
                for (auto role : kBackRoles) p.setColor(role, back);
                for (auto role : kForeRoles) p.setColor(role, fore);
                m_widget->setPalette(p);
            }
            if (!m_widget->autoFillBackground()) m_widget->setAutoFillBackground(true);
        }
        ApplyFont(*m_control, m_widget, m_fontApplied);
        Show();
        m_syncing = false;
    }
    void Restack(bool toFront) override {
        if (!m_widget) return;
        if (toFront)
            m_widget->raise();
        else
            m_widget->lower();
    }

protected:
    virtual void Show() {}
    // The control's Left, Top, Width and Height (twips) become the widget's
    // geometry (pixels), except for a widget a layout places: the layout owns
    // its geometry. A top-level window is placed by the form's own binding.
    virtual void PlaceWidget() {
        QWidget* parent = m_widget->parentWidget();
        if (!parent || m_widget->isWindow()) return;
        // Only the parent's layout and the layouts nested in it can hold the
        // widget (the layouts of other widgets below are not searched).
        if (QLayout* layout = parent->layout()) {
            if (layout->indexOf(m_widget) >= 0) return;
            for (QLayout* l : layout->findChildren<QLayout*>()) {
                if (l->indexOf(m_widget) >= 0) return;
            }
        }
        const QRect geometry(TwipsToPixels(m_control->Left()), TwipsToPixels(m_control->Top(), false),
                             TwipsToPixels(m_control->Width()), TwipsToPixels(m_control->Height(), false));
        // (A widget never placed is placed even at Qt's default geometry, or
        // showing it would size it to its hint.)
        if (m_widget->geometry() != geometry || !m_widget->testAttribute(Qt::WA_Resized))
            m_widget->setGeometry(geometry);
    }
    // A key the widget is about to handle; true swallows it.
    virtual bool Key(QKeyEvent* event) {
        const int code = TranslateKey(event->key(), event->modifiers());
        if (code != 0 && m_control->KeyDown(code, TranslateShift(event->modifiers())) == 0) return true;
        if (!m_control) return true;
        const int ascii = KeyAscii(*event);
        if (ascii != 0 && m_control->KeyPress(ascii) == 0) return true;
        return false;
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_control || !watched || (watched != m_widget && watched != m_viewport)) return false;
        if (watched == m_viewport) return ViewportEvent(event);
        switch (event->type()) {
        case QEvent::FocusIn:
            // Back from a menu or a pop-up: only a focus the form lost meanwhile is news.
            if (PassingFocus(event) && m_control->HasFocus()) break;
            if (!m_syncing || !m_control->HasFocus()) m_control->FocusIn();
            break;
        case QEvent::FocusOut:
            if (PassingFocus(event)) break;
            m_control->FocusOut();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            return MouseButton(static_cast<QMouseEvent*>(event));
        case QEvent::ContextMenu:
            // Only a text box keeps the widget's own edit menu; elsewhere a
            // right press is the control's MouseDown and nothing more. A press
            // that showed a What's This topic opens no menu either.
            return !qobject_cast<QLineEdit*>(m_widget.data()) || WhatsThisPress();
        case QEvent::MouseButtonDblClick:
            m_control->DblClick();
            break;
        case QEvent::KeyPress: {
            // Tab and Shift+Tab move the focus and are no key of the control's
            // (a text box that took them would keep the focus for ever).
            auto* ke = static_cast<QKeyEvent*>(event);
            const bool tab = ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab;
            if (tab && !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) return false;
            // A key a control inside already had: not this control's.
            if (!detail::FirstOfferOfKey(event)) return false;
            return Key(ke);
        }
        case QEvent::KeyRelease: {
            if (!detail::FirstOfferOfKey(event)) return false;
            auto* ke = static_cast<QKeyEvent*>(event);
            const int code = TranslateKey(ke->key(), ke->modifiers());
            if (code != 0) return m_control->KeyUp(code, TranslateShift(ke->modifiers())) == 0;
            break;
        }
        default:
            break;
        }
        return false;
    }
    // A press delivers MouseDown. Only the left button acts on the widget:
    // a right or middle press (and its release) is the control's MouseDown
    // alone, so it selects no list entry, moves no thumb, presses no button.
    bool MouseButton(QMouseEvent* me) {
        if (me->type() == QEvent::MouseButtonPress) {
            // A press that ends the form's What's This mode only asks for the
            // topic: neither it nor its release acts on the widget.
            Form* form = m_control->OwnerForm();
            m_whatsThisClick = form && form->InWhatsThisMode();
            m_control->MouseDown(MouseButtonOf(me->button()), TranslateShift(me->modifiers()),
                                 PixelsToTwips(me->position().toPoint().x()),
                                 PixelsToTwips(me->position().toPoint().y(), false));
            if (m_whatsThisClick) return true;
        } else if (m_whatsThisClick) {
            m_whatsThisClick = false;
            return true;
        }
        return m_control && me->button() != Qt::LeftButton;
    }
    bool WhatsThisPress() const {
        Form* form = m_control ? m_control->OwnerForm() : nullptr;
        return form && form->WhatsThisHelp() && m_control->WhatsThisTopic() != 0 &&
               !Application::Instance().HelpFile().empty();
    }
    bool ViewportEvent(QEvent* event) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            return MouseButton(static_cast<QMouseEvent*>(event));
        case QEvent::MouseButtonDblClick:
            m_control->DblClick();
            return false;
        case QEvent::ContextMenu:
            return true;
        default:
            return false;
        }
    }
    Control* m_control;
    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_viewport;
    bool m_colours;
    bool m_syncing = false;
    bool m_fontApplied = false;
    bool m_whatsThisClick = false;
};

template <class C, class W>
class Typed : public Binding {
public:
    Typed(C& control, W* widget, bool colours) : Binding(control, widget, colours), m_w(widget) {}

protected:
    C* Ctl() const { return static_cast<C*>(m_control); }
    W* m_w;
};

// A label's caption may carry an access-key mark ("&Volts", "&&" for an
// ampersand). A label has no buddy to move the focus to, so Qt would draw the
// marks as they stand: show the caption without them.
QString LabelText(const std::string& caption) {
    std::string shown;
    shown.reserve(caption.size());
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size()) ++i;
        shown += caption[i];
    }
    return QString::fromStdString(shown);
}

class LabelBinding : public Typed<Label, QLabel> {
public:
    using Typed::Typed;
    void Show() override {
        m_w->setTextFormat(Qt::PlainText);
        m_w->setText(LabelText(Ctl()->Caption()));
    }
};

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
    while (tail < shorter - head &&
           shown[static_cast<std::size_t>(had - 1 - tail)] == list.List(wanted - 1 - tail))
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

class ButtonBinding : public Typed<CommandButton, QPushButton> {
public:
    ButtonBinding(CommandButton& button, QPushButton* widget) : Typed(button, widget, false) {
        QObject::connect(widget, &QPushButton::clicked, this, [this] {
            if (m_control) Ctl()->Press();
        });
    }
    void Show() override {
        m_w->setText(QString::fromStdString(Ctl()->Caption()));
        m_w->setDefault(Ctl()->Default());
    }
};

class RibbonBinding : public Typed<Ribbon, QAbstractButton> {
public:
    RibbonBinding(Ribbon& ribbon, QAbstractButton* widget) : Typed(ribbon, widget, false) {
        widget->setCheckable(true);
        widget->setAutoExclusive(false);
        QObject::connect(widget, &QAbstractButton::clicked, this, [this] {
            if (!m_control) return;
            Ctl()->UserClick(); // the control decides; Show puts the widget right
            if (m_control) Refresh();
        });
    }
    void Show() override {
        const QSignalBlocker block(m_w);
        m_w->setChecked(Ctl()->Value());
        if (!Ctl()->Caption().empty()) m_w->setText(QString::fromStdString(Ctl()->Caption()));
        const Picture& shown = Ctl()->ShownPicture();
        const bool anyPicture =
            !Ctl()->PictureUp().Empty() || !Ctl()->PictureDn().Empty() || !Ctl()->PictureDisabled().Empty();
        // (The icon is made again only when the picture shown changes.)
        if (anyPicture && (!m_iconShown || !(shown == m_iconPicture))) {
            // The control picks the picture; Qt's own disabled rendering is not used.
            QIcon icon;
            if (!shown.Empty()) {
                const QPixmap pixmap = QPixmap::fromImage(ToQImage(shown));
                for (auto mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
                    icon.addPixmap(pixmap, mode);
                m_w->setIconSize(QSize(shown.Width(), shown.Height()));
            }
            m_w->setIcon(icon);
            m_iconPicture = shown;
            m_iconShown = true;
        }
    }

private:
    Picture m_iconPicture;
    bool m_iconShown = false;
};

class CheckBinding : public Typed<CheckBox, QCheckBox> {
public:
    CheckBinding(CheckBox& check, QCheckBox* widget) : Typed(check, widget, false) {
        widget->setTristate(true);
        QObject::connect(widget, &QCheckBox::clicked, this, [this] {
            if (!m_control) return;
            Ctl()->UserClick();
            if (m_control) Refresh();
        });
    }
    void Show() override {
        const QSignalBlocker block(m_w);
        static const Qt::CheckState states[] = {Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked};
        m_w->setCheckState(states[Ctl()->Value()]);
        m_w->setText(QString::fromStdString(Ctl()->Caption()));
    }
};

class OptionBinding : public Typed<OptionButton, QRadioButton> {
public:
    OptionBinding(OptionButton& option, QRadioButton* widget) : Typed(option, widget, false) {
        widget->setAutoExclusive(false);
        QObject::connect(widget, &QRadioButton::clicked, this, [this] {
            if (!m_control) return;
            Ctl()->UserClick();
            if (m_control) Refresh();
        });
    }
    void Show() override {
        const QSignalBlocker block(m_w);
        m_w->setChecked(Ctl()->Value());
        m_w->setText(QString::fromStdString(Ctl()->Caption()));
    }
};

class ScrollBinding : public Typed<ScrollBar, QScrollBar> {
public:
    ScrollBinding(ScrollBar& bar, QScrollBar* widget) : Typed(bar, widget, false) {
        widget->setOrientation(bar.Vertical() ? Qt::Vertical : Qt::Horizontal);
        widget->setTracking(true);
        QObject::connect(widget, &QScrollBar::valueChanged, this, [this](int value) {
            if (!m_control || m_syncing) return;
            if (m_w->isSliderDown())
                Ctl()->UserTrack(value);
            else
                Ctl()->UserSet(value);
        });
        QObject::connect(widget, &QScrollBar::sliderReleased, this, [this] {
            if (m_control) Ctl()->UserRelease(m_w->value());
        });
    }
    void Show() override {
        const QSignalBlocker block(m_w);
        const int lo = std::min(Ctl()->Min(), Ctl()->Max());
        const int hi = std::max(Ctl()->Min(), Ctl()->Max());
        m_w->setRange(lo, hi);
        m_w->setInvertedAppearance(Ctl()->Min() > Ctl()->Max());
        m_w->setInvertedControls(Ctl()->Min() > Ctl()->Max());
        m_w->setSingleStep(Ctl()->SmallChange());
        m_w->setPageStep(Ctl()->LargeChange());
        m_w->setValue(Ctl()->Value());
    }
};

class FrameBinding : public Typed<Container, QWidget> {
public:
    FrameBinding(Container& frame, QWidget* widget) : Typed(frame, widget, true) {}
    void Show() override {
        if (auto* box = qobject_cast<QGroupBox*>(m_w)) {
            box->setTitle(QString::fromStdString(Ctl()->Caption()));
        }
        if (m_caption) m_caption->setText(LabelText(Ctl()->Caption()));
    }
    QPointer<QLabel> m_caption;
};

// The spin button: two arrows that never take the focus, repeating while held.
class SpinWidget : public QWidget {
public:
    SpinWidget(SpinButton& spin, QWidget* parent) : QWidget(parent), m_spin(&spin) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (int dir : {1, -1}) {
            auto* b = new QToolButton(this);
            b->setArrowType(dir > 0 ? Qt::UpArrow : Qt::DownArrow);
            b->setFocusPolicy(Qt::NoFocus);
            b->setObjectName(dir > 0 ? "up" : "down");
            layout->addWidget(b);
            QObject::connect(b, &QToolButton::pressed, this, [this, dir] {
                if (!m_spin) return;
                m_spin->BeginPress(dir);
                m_repeat.start(m_spin ? m_spin->Delay() : 250);
            });
            QObject::connect(b, &QToolButton::released, this, [this] {
                m_repeat.stop();
                if (m_spin) m_spin->EndPress();
            });
        }
        setFocusPolicy(Qt::NoFocus);
        QObject::connect(&m_repeat, &QTimer::timeout, this, [this] {
            if (!m_spin || m_spin->Held() == 0) {
                m_repeat.stop();
                return;
            }
            m_repeat.setInterval(m_spin->Interval());
            m_spin->RepeatTick();
        });
    }
    SpinButton* m_spin;
    QTimer m_repeat;
};

class SpinBinding : public Binding {
public:
    SpinBinding(SpinButton& spin, SpinWidget* widget) : Binding(spin, widget, false), m_spinWidget(widget) {}
    // (The binding goes with its widget, so only Detach has a widget to clear.)
    void Detach() override {
        Binding::Detach();
        if (m_spinWidget) m_spinWidget->m_spin = nullptr;
    }
    QPointer<SpinWidget> m_spinWidget;
};

// The picture box: its back colour, the Paint hook, then the printed text.
class PictureWidget : public QWidget {
public:
    PictureWidget(PictureBox& picture, QWidget* parent) : QWidget(parent), m_picture(&picture) {
        setFocusPolicy(Qt::StrongFocus);
    }
    void paintEvent(QPaintEvent*) override {
        if (!m_picture) return;
        QPainter painter(this);
        painter.fillRect(rect(), ToQColor(m_picture->BackColor()));
        m_picture->Paint();
        painter.setPen(ToQColor(m_picture->ForeColor()));
        const int lineHeight = fontMetrics().height();
        int y = 0;
        for (const PrintedText& line : m_picture->Printed()) {
            const QRect row(0, y, width(), lineHeight);
            painter.drawText(row, (line.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter,
                             QString::fromStdString(line.text));
            y += lineHeight;
        }
    }
    PictureBox* m_picture;
};

class PictureBinding : public Binding {
public:
    PictureBinding(PictureBox& picture, PictureWidget* widget) : Binding(picture, widget, false), m_pic(widget) {}
    void Show() override { m_widget->update(); }
    void Detach() override {
        Binding::Detach();
        if (m_pic) m_pic->m_picture = nullptr;
    }
    QPointer<PictureWidget> m_pic;
};

// A menu item: an action in its parent menu, and a menu of its own when it
// has children (Click fires as that menu opens).
class MenuBinding : public QObject, public ControlView {
public:
    MenuBinding(MenuItem& item, QAction* action, QMenu* menu, QObject* owner)
        : QObject(owner), m_item(&item), m_action(action), m_menu(menu) {
        item.SetView(this);
        if (menu) {
            QObject::connect(menu, &QMenu::aboutToShow, this, [this] {
                if (m_item) m_item->Open();
            });
        } else {
            QObject::connect(action, &QAction::triggered, this, [this] {
                if (m_item) m_item->Choose();
                Refresh();
            });
        }
        Refresh();
    }
    ~MenuBinding() override {
        if (m_item && m_item->View() == this) m_item->SetView(nullptr);
    }
    void Detach() override { m_item = nullptr; }
    void Refresh() override {
        if (!m_item || !m_action) return;
        QString text = QString::fromStdString(m_item->Caption());
        if (m_item->ShortcutKey() != 0) text += "\t" + ShortcutText(m_item->ShortcutKey(), m_item->ShortcutShift());
        // A separator shows as the line alone; an item shows a check mark
        // only while it is checked (an unchecked one shows no box).
        m_action->setText(m_item->IsSeparator() ? QString() : text);
        m_action->setSeparator(m_item->IsSeparator());
        m_action->setCheckable(!m_menu && m_item->Checked());
        m_action->setChecked(m_item->Checked());
        m_action->setEnabled(m_item->Enabled());
        m_action->setVisible(m_item->Visible());
    }
    static QString ShortcutText(int key, int shift) {
        QString s;
        if (shift & kCtrlMask) s += "Ctrl+";
        if (shift & kShiftMask) s += "Shift+";
        if (shift & kAltMask) s += "Alt+";
        if (key >= 112 && key <= 127)
            s += "F" + QString::number(key - 111);
        else if (key >= 32 && key < 127)
            s += QChar(key);
        else
            s += "#" + QString::number(key);
        return s;
    }
    MenuItem* m_item;
    QPointer<QAction> m_action;
    QPointer<QMenu> m_menu;
};

void BuildMenu(MenuItem& item, QWidget* parentMenu, QObject* owner) {
    QMenu* menu = nullptr;
    QAction* action = nullptr;
    if (!item.Items().empty()) {
        menu = new QMenu(parentMenu);
        action = menu->menuAction();
        if (auto* bar = qobject_cast<QMenuBar*>(parentMenu))
            bar->addAction(action);
        else
            static_cast<QMenu*>(parentMenu)->addAction(action);
        for (auto& child : item.Items()) BuildMenu(*child, menu, owner);
    } else {
        action = new QAction(parentMenu);
        parentMenu->addAction(action);
    }
    action->setObjectName(QString::fromStdString(item.Name()));
    new MenuBinding(item, action, menu, owner);
}

class FormBinding : public Binding, public FormView {
public:
    FormBinding(Form& form, QWidget* window) : Binding(form, window, false), m_form(&form) { form.SetFormView(this); }
    ~FormBinding() override {
        if (m_form && m_form->GetFormView() == this) m_form->SetFormView(nullptr);
    }
    void Detach() override {
        Binding::Detach();
        m_form = nullptr;
    }
    void Refresh() override {
        if (!m_form || !m_widget) return;
        m_syncing = true;
        m_widget->setWindowTitle(QString::fromStdString(m_form->Caption()));
        m_widget->setEnabled(m_form->Enabled());
        ApplyFont(*m_form, m_widget, m_fontApplied);
        m_widget->setWindowFlag(Qt::WindowStaysOnTopHint, m_form->AlwaysOnTop());
        const QRect geometry(TwipsToPixels(m_form->Left()), TwipsToPixels(m_form->Top(), false),
                             TwipsToPixels(m_form->Width()), TwipsToPixels(m_form->Height(), false));
        if (m_widget->geometry() != geometry) m_widget->setGeometry(geometry);
        static const Qt::WindowState states[] = {Qt::WindowNoState, Qt::WindowMinimized, Qt::WindowMaximized};
        m_widget->setWindowState(states[static_cast<int>(m_form->State())]);
        m_syncing = false;
    }
    void ShowWindow(bool modal) override {
        if (!m_widget) return;
        m_widget->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
        // The border style decides the frame (flags may change only while hidden).
        if (!m_widget->isVisible()) {
            const BorderStyle b = m_form->Border();
            m_widget->setWindowFlag(Qt::FramelessWindowHint, b == BorderStyle::None);
            m_widget->setWindowFlag(Qt::Tool, b == BorderStyle::FixedToolWindow || b == BorderStyle::SizableToolWindow);
            m_widget->setWindowFlag(Qt::MSWindowsFixedSizeDialogHint,
                                    b == BorderStyle::FixedSingle || b == BorderStyle::FixedDialog);
        }
        Refresh();
        const bool fixed = m_form->Border() == BorderStyle::FixedSingle ||
                           m_form->Border() == BorderStyle::FixedDialog ||
                           m_form->Border() == BorderStyle::FixedToolWindow;
        if (fixed) m_widget->setFixedSize(m_widget->size());
        m_widget->show();
        m_widget->raise();
        m_widget->activateWindow();
    }
    void HideWindow() override {
        if (m_widget) m_widget->hide();
    }
    void Unloaded() override {
        if (m_widget) m_widget->hide();
    }
    void WhatsThisPointer(bool on) override {
        if (!m_widget) return;
        if (on)
            m_widget->setCursor(Qt::WhatsThisCursor);
        else
            m_widget->unsetCursor();
    }
    void TakeFocus() override {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_form || watched != m_widget) return false;
        switch (event->type()) {
        case QEvent::Close:
            if (!m_form->Unload()) event->ignore();
            return !m_form || m_form->Loaded();
        case QEvent::MouseButtonPress:
            // A press on the window itself (or a widget no control owns)
            // ends the What's This mode with the form's own topic.
            if (!m_form->InWhatsThisMode()) return false;
            m_form->EndWhatsThisMode();
            m_form->ShowWhatsThis();
            return true;
        case QEvent::KeyPress: {
            auto* ke = static_cast<QKeyEvent*>(event);
            const int code = TranslateKey(ke->key(), ke->modifiers());
            const int shift = TranslateShift(ke->modifiers());
            if (code != 0 && m_form->DispatchShortcut(code, shift)) return true;
            // Enter and Esc that no control took are the form's: its Default
            // and Cancel buttons or nothing. (A dialog window's own handling
            // would close it or press a button behind the form's back.)
            if (m_form && code == 27 && m_form->InWhatsThisMode()) {
                m_form->EndWhatsThisMode();
                return true;
            }
            if (m_form && (code == 13 || code == 27)) {
                m_form->ButtonKey(m_form->ActiveControl(), code, shift);
                return true;
            }
            return false;
        }
        case QEvent::Paint:
            m_form->Paint();
            return false;
        case QEvent::Move:
        case QEvent::Resize:
            if (!m_syncing && m_widget->isVisible()) {
                const QRect g = m_widget->geometry();
                m_form->Control::Move(PixelsToTwips(g.x()), PixelsToTwips(g.y(), false), PixelsToTwips(g.width()),
                                      PixelsToTwips(g.height(), false));
                if (m_form && m_form->OnResize && event->type() == QEvent::Resize) m_form->OnResize();
            }
            return false;
        default:
            return false;
        }
    }
    Form* m_form;
};

// The image control: its picture as the label's pixmap; a left click is Click.
class ImageBinding : public Typed<Image, QLabel> {
public:
    ImageBinding(Image& image, QLabel* widget) : Typed(image, widget, false) {}
    void Show() override { m_w->setPixmap(QPixmap::fromImage(ToQImage(Ctl()->Picture()))); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool handled = Binding::eventFilter(watched, event);
        if (m_control && watched == m_widget && event->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::LeftButton && m_w->rect().contains(me->position().toPoint())) Ctl()->UserClick();
        }
        return handled;
    }
};

// The animated push button: the shown frame is the icon; the widget's own
// check state is never used, so Qt cannot latch it.
class AnimatedBinding : public Typed<AnimatedButton, QAbstractButton> {
public:
    AnimatedBinding(AnimatedButton& button, QAbstractButton* widget) : Typed(button, widget, false) {
        widget->setCheckable(false);
        QObject::connect(widget, &QAbstractButton::clicked, this, [this] {
            if (m_control) Ctl()->UserClick();
        });
    }
    void Show() override {
        const Picture& shown = Ctl()->ShownPicture();
        m_w->setIcon(shown.Empty() ? QIcon() : QIcon(QPixmap::fromImage(ToQImage(shown))));
        if (!shown.Empty()) m_w->setIconSize(QSize(shown.Width(), shown.Height()));
        m_w->setText(QString::fromStdString(Ctl()->Caption()));
    }
};

template <class B, class C, class W>
void Attach(C& control, W* widget) {
    auto* binding = new B(control, widget);
    binding->Refresh();
}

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

// ---- The line --------------------------------------------------------------

// The line's widget spans the rectangle of its end points and the pen around
// them, cut to its parent (a widget reaching out of its parent is not drawn
// whole); it draws the line and lets the mouse through.
class LineWidget : public QWidget {
public:
    LineWidget(Line& line, QWidget* parent) : QWidget(parent), m_line(&line) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    // Pixels between the widget's edge and the end points.
    static int Margin(const Line& line) { return line.BorderWidth() / 2 + 1; }
    void paintEvent(QPaintEvent*) override {
        if (!m_line) return;
        QPainter painter(this);
        painter.translate(m_origin - pos());
        const int m = Margin(*m_line);
        const int left = std::min(TwipsToPixels(m_line->X1()), TwipsToPixels(m_line->X2()));
        const int top = std::min(TwipsToPixels(m_line->Y1(), false), TwipsToPixels(m_line->Y2(), false));
        const QPoint a(TwipsToPixels(m_line->X1()) - left + m, TwipsToPixels(m_line->Y1(), false) - top + m);
        const QPoint b(TwipsToPixels(m_line->X2()) - left + m, TwipsToPixels(m_line->Y2(), false) - top + m);
        const QColor colour = ToQColor(m_line->BorderColor());
        const int width = m_line->BorderWidth();
        if (a.x() == b.x() || a.y() == b.y()) {
            // Across or down (a frame line): the pen's square exactly, also
            // where it reaches out of the widget.
            const int before = (width - 1) / 2;
            const QRect span =
                QRect(a, b).normalized().adjusted(-before, -before, width - 1 - before, width - 1 - before);
            painter.fillRect(span, colour);
            return;
        }
        QPen pen(colour);
        pen.setWidth(width);
        pen.setCapStyle(Qt::SquareCap);
        painter.setPen(pen);
        painter.drawLine(a, b);
    }
    Line* m_line;
    // Where the uncut rectangle starts, in the parent's coordinates.
    QPoint m_origin;
};

class LineBinding : public Binding {
public:
    LineBinding(Line& line, LineWidget* widget) : Binding(line, widget, false), m_lineWidget(widget) {
        // The cut follows the parent's size.
        if (QWidget* parent = widget->parentWidget()) {
            m_parent = parent;
            parent->installEventFilter(this);
        }
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_parent && m_parent) {
            if (event->type() == QEvent::Resize && m_control && m_widget) PlaceWidget();
            return false;
        }
        return Binding::eventFilter(watched, event);
    }
    void Detach() override {
        Binding::Detach();
        if (m_lineWidget) m_lineWidget->m_line = nullptr;
    }
    void Show() override { m_widget->update(); }

protected:
    void PlaceWidget() override {
        const auto& line = *static_cast<Line*>(m_control);
        const int m = LineWidget::Margin(line);
        const int x1 = TwipsToPixels(line.X1()), x2 = TwipsToPixels(line.X2());
        const int y1 = TwipsToPixels(line.Y1(), false), y2 = TwipsToPixels(line.Y2(), false);
        const QRect whole(std::min(x1, x2) - m, std::min(y1, y2) - m, std::abs(x2 - x1) + 2 * m + 1,
                          std::abs(y2 - y1) + 2 * m + 1);
        QRect geometry = whole;
        if (QWidget* parent = m_widget->parentWidget()) geometry &= parent->rect();
        if (m_lineWidget) m_lineWidget->m_origin = whole.topLeft();
        if (m_widget->geometry() != geometry) m_widget->setGeometry(geometry);
        m_widget->update();
    }
    QPointer<LineWidget> m_lineWidget;
    QPointer<QWidget> m_parent;
};

} // namespace

void Bind(Label& label, QLabel* widget) {
    auto* b = new LabelBinding(label, widget, true);
    b->Refresh();
}
void Bind(TextBox& box, QLineEdit* widget) { Attach<TextBinding>(box, widget); }
void Bind(ListControl& list, QComboBox* widget) { Attach<ComboBinding>(list, widget); }
void Bind(ListControl& list, QListWidget* widget) { Attach<ListBinding>(list, widget); }
void Bind(CommandButton& button, QPushButton* widget) { Attach<ButtonBinding>(button, widget); }
void Bind(Ribbon& ribbon, QAbstractButton* widget) { Attach<RibbonBinding>(ribbon, widget); }
void Bind(CheckBox& check, QCheckBox* widget) { Attach<CheckBinding>(check, widget); }
void Bind(OptionButton& option, QRadioButton* widget) { Attach<OptionBinding>(option, widget); }
void Bind(ScrollBar& bar, QScrollBar* widget) { Attach<ScrollBinding>(bar, widget); }
void Bind(Container& frame, QWidget* widget) { Attach<FrameBinding>(frame, widget); }
void Bind(Image& image, QLabel* widget) { Attach<ImageBinding>(image, widget); }
void Bind(AnimatedButton& button, QAbstractButton* widget) { Attach<AnimatedBinding>(button, widget); }

QWidget* MakeSpinWidget(SpinButton& spin, QWidget* parent) {
    auto* w = new SpinWidget(spin, parent);
    auto* b = new SpinBinding(spin, w);
    b->Refresh();
    return w;
}

void Bind(MultiLineTextBox& box, QPlainTextEdit* widget) { Attach<MultiLineBinding>(box, widget); }

QWidget* MakeLineWidget(Line& line, QWidget* parent) {
    auto* w = new LineWidget(line, parent);
    auto* b = new LineBinding(line, w);
    b->Refresh();
    return w;
}

QWidget* MakePictureWidget(PictureBox& picture, QWidget* parent) {
    auto* w = new PictureWidget(picture, parent);
    auto* b = new PictureBinding(picture, w);
    b->Refresh();
    return w;
}

namespace {
// The common binding with the hooks of a binding kept in another file.
class HookedBinding : public Binding {
public:
    HookedBinding(Control& control, QWidget* widget, bool colours, detail::BindingHooks hooks)
        : Binding(control, widget, colours), m_hooks(std::move(hooks)) {}
    void Detach() override {
        Binding::Detach();
        if (m_hooks.detached) m_hooks.detached();
    }

protected:
    void Show() override {
        if (m_hooks.show) m_hooks.show();
    }
    bool Key(QKeyEvent* event) override { return m_hooks.key ? m_hooks.key(event) : Binding::Key(event); }

private:
    detail::BindingHooks m_hooks;
};
} // namespace

QObject* detail::BindCommon(Control& control, QWidget* widget, bool colours, BindingHooks hooks) {
    auto* binding = new HookedBinding(control, widget, colours, std::move(hooks));
    binding->Refresh();
    return binding;
}

void Bind(Form& form, QWidget* window, QMenuBar* menuBar) {
    auto* b = new FormBinding(form, window);
    if (menuBar) {
        for (auto& item : form.Menu().Items()) BuildMenu(*item, menuBar, window);
    }
    if (form.Visible()) b->Refresh();
}

} // namespace zembra::forms::qt
