// The common part of every binding: pixels and twips, the control's font,
// focus that only passes, the application-wide watch of key deliveries, and
// the common binding with the hooks of a binding that keeps its own object.
#include <QApplication>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFont>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <utility>

#include "binding_common.h"
#include "zembra/forms/qt/qt_forms.h"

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
        const bool onwards = event == m_event && type == m_type && widget && m_last && widget == m_last->parentWidget();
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

// The common binding with the hooks of a binding kept in another file.
class HookedBinding : public detail::Binding {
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

bool detail::PassingFocus(QEvent* event) {
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    return reason == Qt::PopupFocusReason || reason == Qt::MenuBarFocusReason ||
           QApplication::activePopupWidget() != nullptr;
}

void detail::ApplyFont(const Control& control, QWidget* widget, bool& applied) {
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

void detail::WatchKeyDeliveries() { Deliveries(); }

QWidget* detail::OwnerWindow(const QWidget* self) {
    auto usable = [self](QWidget* w) {
        return w && w != self && w->isWindow() && w->isVisible() && w->windowType() != Qt::Popup &&
               w->windowType() != Qt::ToolTip && w->windowHandle();
    };
    if (QWidget* active = QApplication::activeWindow(); usable(active)) return active;
    if (QWidget* modal = QApplication::activeModalWidget(); usable(modal)) return modal;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (usable(top) && top->windowType() == Qt::Window) return top;
    }
    return nullptr;
}

bool detail::FirstOfferOfKey(QEvent* event) {
    KeyDeliveries* deliveries = Deliveries();
    return !deliveries || deliveries->Offer(event);
}

QObject* detail::BindCommon(Control& control, QWidget* widget, bool colours, BindingHooks hooks) {
    auto* binding = new HookedBinding(control, widget, colours, std::move(hooks));
    binding->Refresh();
    return binding;
}

} // namespace zembra::forms::qt
