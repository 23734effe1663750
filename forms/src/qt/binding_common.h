// The common part of a widget's binding (Enabled, Visible, tool tip, colours,
// geometry, focus, mouse and keys) and the conversions every binding shares.
// A binding in this folder derives from Binding (or Typed) and adds its
// control's own state and input; a binding that keeps its own object beside
// the widget hooks into the common part through BindCommon.
//
// Thread: the GUI thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/forms/qt/qt_color.h"
#include "zembra/forms/qt/qt_forms.h"

namespace zembra::forms::qt::detail {

// A forms colour (0x00BBGGRR) as Qt's.
using qt::ToQColor;

// The forms layer's button number for a mouse event's button (kLeftButton,
// kRightButton, kMiddleButton; 0 for any other button).
inline int MouseButtonOf(Qt::MouseButton b) {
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

struct BindingHooks {
    // Shows the control's own state after the common part; called only while
    // the control lives.
    std::function<void()> show;
    // Replaces the common key handling (KeyDown, then KeyPress); true
    // swallows the key. Called only while the control lives.
    std::function<bool(QKeyEvent* event)> key;
    // The control went away: the hooks' owner must not use it any more.
    std::function<void()> detached;
};

// True the first time a binding sees a key event (press or release) on its
// way: Qt hands a key the widget it was sent to leaves unhandled to each
// widget around it in turn, and the forms layer offers a key to one control
// only (the focused control, or the nearest control around a focused widget
// no control owns), so the form previews it once. Every binding that gives
// controls keys asks this before it does; false: leave the event to Qt.
bool FirstOfferOfKey(QEvent* event);

// Makes the binding (owned by the widget, which may go first), shows the
// control's state once, and returns the binding: a parent for the caller's
// connections, which then go with it.
QObject* BindCommon(Control& control, QWidget* widget, bool colours, BindingHooks hooks);

// Focus that a menu, a list's drop-down or a pop-up window takes for a while
// and gives back: no focus change for the form's controls. (A drop-down moves
// the focus into its list while it is open, for another reason.)
bool PassingFocus(QEvent* event);

// The control's font on its widget: the name and size it gives (the rest from
// the container's widget) and its bold. A control that never set a font
// leaves its widget's alone; `applied` remembers that it once did.
void ApplyFont(const Control& control, QWidget* widget, bool& applied);

// The window a dialog or a message box about to show belongs to: the active
// window, else the window of the modal loop running, else the first shown
// application window (not `self`, a pop-up or a hidden one); null when there
// is none yet (the splash).
QWidget* OwnerWindow(const QWidget* self);

// Starts watching the application's key deliveries (once; FirstOfferOfKey
// needs it before the first key).
void WatchKeyDeliveries();

// The common part: enabled, visible, tool tip, colours, focus, mouse, keys.
class Binding : public QObject, public ControlView {
public:
    Binding(Control& control, QWidget* widget, bool colours)
        : QObject(widget), m_control(&control), m_widget(widget), m_colours(colours) {
        control.SetView(this);
        WatchKeyDeliveries();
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

// Makes a binding of type B (owned by the widget) and shows the control once.
template <class B, class C, class W>
void Attach(C& control, W* widget) {
    auto* binding = new B(control, widget);
    binding->Refresh();
}

} // namespace zembra::forms::qt::detail
