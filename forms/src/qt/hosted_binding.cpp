// Widgets bound to hosted controls: the control's state shown on the widget,
// the widget's focus, keys and mouse presses handed to the control; and the
// widget that paints a hosted view object's design picture.
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QWidget>

#include <algorithm>

#include "binding_common.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/qt/qt_hosted.h"

namespace zembra::forms::qt {

namespace {

using detail::MouseButtonOf;
using detail::ToQColor;

// Whether a layout of the parent places the widget (then it owns the geometry).
bool PlacedByLayout(QWidget* widget) {
    QWidget* parent = widget->parentWidget();
    if (!parent) return false;
    if (QLayout* layout = parent->layout(); layout && layout->indexOf(widget) >= 0) return true;
    for (QLayout* l : parent->findChildren<QLayout*>()) {
        if (l->indexOf(widget) >= 0) return true;
    }
    return false;
}

class HostedBinding : public QObject, public ControlView {
public:
    HostedBinding(HostedControl& control, QWidget* widget) : QObject(widget), m_control(&control), m_widget(widget) {
        control.SetView(this);
        widget->installEventFilter(this);
    }
    ~HostedBinding() override {
        if (m_control && m_control->View() == this) m_control->SetView(nullptr);
    }
    HostedControl* Control() const { return m_control; }

    void Detach() override { m_control = nullptr; }

    void TakeFocus() override {
        if (!m_widget || m_widget->hasFocus()) return;
        m_syncing = true;
        m_widget->setFocus(Qt::OtherFocusReason);
        m_syncing = false;
    }

    void Refresh() override {
        if (!m_control || !m_widget) return;
        m_syncing = true;
        m_widget->setEnabled(m_control->Enabled());
        m_widget->setToolTip(QString::fromStdString(m_control->ToolTipText()));
        if (!m_control->CanFocus())
            m_widget->setFocusPolicy(Qt::NoFocus);
        else
            m_widget->setFocusPolicy(m_control->TabStop() ? Qt::StrongFocus : Qt::ClickFocus);
        if (!m_widget->isWindow() && m_widget->parentWidget() && !PlacedByLayout(m_widget)) {
            const QRect geometry(TwipsToPixels(m_control->Left()), TwipsToPixels(m_control->Top(), false),
                                 TwipsToPixels(m_control->Width()), TwipsToPixels(m_control->Height(), false));
            if (m_widget->geometry() != geometry) m_widget->setGeometry(geometry);
        }
        // The widget's own flag (Qt hides it with a hidden parent by itself);
        // a widget without a parent would become a window: only ever hidden.
        const bool own = m_control->Visible() &&
                         (!m_control->ViewObject() || (m_control->ExtentWidth() > 0 && m_control->ExtentHeight() > 0));
        if (m_widget->parentWidget() || !own) m_widget->setVisible(own);
        ApplyTabOrder();
        m_widget->update();
        m_syncing = false;
    }

private:
    // Puts the widget at its tab index among the window's tab stops.
    void ApplyTabOrder() {
        const int index = m_control->TabIndex();
        if (index < 0 || m_widget->isWindow()) return;
        QWidget* top = m_widget->window();
        QList<QWidget*> chain;
        for (QWidget* w = top->nextInFocusChain(); w && w != top; w = w->nextInFocusChain()) {
            if (w != m_widget && (w->focusPolicy() & Qt::TabFocus) && top->isAncestorOf(w)) chain << w;
        }
        chain.insert(std::min<qsizetype>(index, chain.size()), m_widget);
        for (qsizetype k = 1; k < chain.size(); ++k) QWidget::setTabOrder(chain[k - 1], chain[k]);
    }

    bool Key(QKeyEvent* event) {
        // Tab and Shift+Tab move the focus, as for any control: no key events.
        if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) return false;
        const int code = TranslateKey(event->key(), event->modifiers());
        if (code != 0 && m_control->KeyDown(code, TranslateShift(event->modifiers())) == 0) return true;
        if (!m_control) return true;
        const int ascii = KeyAscii(*event);
        return ascii != 0 && m_control->KeyPress(ascii) == 0;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_control || watched != m_widget) return false;
        switch (event->type()) {
        case QEvent::FocusIn:
            // Coming back to an active window, or out of a pop-up or the
            // menu bar, is no change of the form's focus.
            if (detail::PassingFocus(event) && m_control->HasFocus()) break;
            if (!m_syncing || !m_control->HasFocus()) m_control->FocusIn();
            break;
        case QEvent::FocusOut:
            // A pop-up, or the menu bar that Alt hands the keyboard to,
            // gives it back; so does the desktop when the window is active again.
            if (detail::PassingFocus(event) ||
                static_cast<QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason)
                break;
            m_control->FocusOut();
            break;
        case QEvent::KeyPress:
            if (!detail::FirstOfferOfKey(event)) return false;
            return Key(static_cast<QKeyEvent*>(event));
        case QEvent::KeyRelease: {
            auto* ke = static_cast<QKeyEvent*>(event);
            if (ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab) return false;
            if (!detail::FirstOfferOfKey(event)) return false;
            const int code = TranslateKey(ke->key(), ke->modifiers());
            return code != 0 && m_control->KeyUp(code, TranslateShift(ke->modifiers())) == 0;
        }
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            const QPoint pos = me->position().toPoint();
            m_leftPressed = me->button() == Qt::LeftButton;
            m_control->MouseDown(MouseButtonOf(me->button()), TranslateShift(me->modifiers()), PixelsToTwips(pos.x()),
                                 PixelsToTwips(pos.y(), false));
            return false;
        }
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(event);
            const bool click =
                m_leftPressed && me->button() == Qt::LeftButton && m_widget->rect().contains(me->position().toPoint());
            if (me->button() == Qt::LeftButton) m_leftPressed = false;
            if (click) m_control->UserClick();
            return false;
        }
        case QEvent::MouseButtonDblClick:
            // The second press of a double click: DblClick, and no Click after it.
            m_leftPressed = false;
            m_control->DblClick();
            return false;
        case QEvent::Resize:
            if (!m_syncing) {
                const QSize size = static_cast<QResizeEvent*>(event)->size();
                m_syncing = true;
                m_control->WindowResized(size.width(), size.height());
                m_syncing = false;
            }
            return false;
        case QEvent::ParentChange:
        case QEvent::Show:
            if (!m_syncing && m_control->TabIndex() >= 0) ApplyTabOrder();
            return false;
        default:
            return false;
        }
        return false;
    }

    HostedControl* m_control;
    QPointer<QWidget> m_widget;
    bool m_syncing = false;
    bool m_leftPressed = false;
};

// Paints what the bound control's view object draws at design time.
class ViewObjectWidget : public QWidget {
public:
    explicit ViewObjectWidget(QWidget* parent) : QWidget(parent) {}
    HostedBinding* m_binding = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        HostedControl* control = m_binding ? m_binding->Control() : nullptr;
        if (!control) return;
        QPainter painter(this);
        PainterCanvas canvas(painter);
        control->DrawDesign(canvas);
    }
};

} // namespace

void PainterCanvas::FillRect(int x, int y, int width, int height, std::uint32_t colour) {
    if (width <= 0 || height <= 0) return;
    m_painter.fillRect(QRect(x, y, width, height), ToQColor(colour));
}

void PainterCanvas::FrameRect(int x, int y, int width, int height, std::uint32_t colour) {
    if (width <= 0 || height <= 0) return;
    m_painter.save();
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(ToQColor(colour), 1);
    pen.setCosmetic(true);
    m_painter.setPen(pen);
    m_painter.setBrush(Qt::NoBrush);
    m_painter.drawRect(QRect(x, y, width - 1, height - 1));
    m_painter.restore();
}

void PainterCanvas::Line(int x1, int y1, int x2, int y2, std::uint32_t colour) {
    m_painter.save();
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(ToQColor(colour), 1);
    pen.setCosmetic(true);
    m_painter.setPen(pen);
    m_painter.drawLine(x1, y1, x2, y2);
    m_painter.restore();
}

void PainterCanvas::Text(int x, int y, const std::string& text, std::uint32_t colour) {
    m_painter.save();
    m_painter.setPen(ToQColor(colour));
    m_painter.drawText(QPoint(x, y + m_painter.fontMetrics().ascent()), QString::fromStdString(text));
    m_painter.restore();
}

void Bind(HostedControl& control, QWidget* widget) {
    auto* binding = new HostedBinding(control, widget);
    binding->Refresh();
}

QWidget* MakeViewObjectWidget(HostedControl& control, QWidget* parent) {
    auto* widget = new ViewObjectWidget(parent);
    auto* binding = new HostedBinding(control, widget);
    widget->m_binding = binding;
    binding->Refresh();
    return widget;
}

} // namespace zembra::forms::qt
