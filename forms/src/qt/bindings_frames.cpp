// Controls that show or hold others, bound to their widgets: the label, the
// frame, the tab control, the picture box, the image control and the line.
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPointer>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "zembra/forms/line.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/qt/qt_pictures.h"

#include "binding_common.h"

namespace zembra::forms::qt {

using namespace detail;

namespace {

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
            m_ctl->MouseDown(MouseButtonOf(me->button()), TranslateShift(me->modifiers()),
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

} // namespace

void Bind(Label& label, QLabel* widget) {
    auto* b = new LabelBinding(label, widget, true);
    b->Refresh();
}
void Bind(Container& frame, QWidget* widget) { Attach<FrameBinding>(frame, widget); }
void Bind(Image& image, QLabel* widget) { Attach<ImageBinding>(image, widget); }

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

} // namespace zembra::forms::qt
