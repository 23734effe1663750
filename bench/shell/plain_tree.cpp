#include "plain_tree.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPolygonF>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>

#include <chrono>
#include <memory>

namespace zembra::bench {
namespace {

// Where the chart sits in the plain tree: a widget that paints the record as
// one polyline on black, the reference's whole drawing of a trace.
class PlainChart : public QWidget {
public:
    // m_y refers to the caller's vector rather than holding a copy. paints counts paint events,
    // and BuildAndPaint polls it to learn that the first frame is on screen.
    PlainChart(const std::vector<float>& y, QWidget* parent) : QWidget(parent), m_y(y) {}
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        p.setPen(Qt::cyan);
        QPolygonF line;
        line.reserve(static_cast<int>(m_y.size()));
        for (std::size_t i = 0; i < m_y.size(); ++i)
            line << QPointF(static_cast<double>(i) * width() / m_y.size(), height() / 2.0 * (1 - m_y[i] / 5.0));
        p.drawPolyline(line);
        ++paints;
    }

private:
    const std::vector<float>& m_y;
};

class Reader {
public:
    Reader(PlainTree& tree, const QWidget* chart) : m_tree(tree), m_chart(chart) {}

    // Non-widget children and separate windows such as dialogs and menus are skipped. Add pushes
    // each entry before recursing, so parents always precede their children.
    void Children(const QWidget& parent, int parentIndex, int page) {
        for (QObject* object : parent.children()) {
            auto* w = qobject_cast<QWidget*>(object);
            if (!w || w->isWindow()) continue;
            Add(*w, parentIndex, page);
        }
    }

private:
    // The order of the casts matters. QCheckBox and QRadioButton must be tested before
    // QAbstractButton, which then catches any other button as PushButton. QLabel, QPlainTextEdit
    // and QListWidget must be tested before QFrame, which they derive from. Only Chart, Frame and
    // unmatched widgets are descended into, so the internal children of the other kinds are not
    // recorded.
    void Add(QWidget& w, int parentIndex, int page) {
        PlainWidget d;
        d.parent = parentIndex;
        d.page = page;
        d.geometry = w.geometry();
        d.hidden = w.isHidden();
        // A font or palette is kept only when it was set on this widget itself. Inherited values
        // are left to propagate from the rebuilt parent.
        d.fontSet = w.testAttribute(Qt::WA_SetFont);
        if (d.fontSet) d.font = w.font();
        d.paletteSet = w.testAttribute(Qt::WA_SetPalette);
        if (d.paletteSet) d.palette = w.palette();
        d.fillBackground = w.autoFillBackground();
        bool descend = false;
        // The chart is tested first, so it becomes Chart whatever its class is, and its own
        // children are still read.
        if (&w == m_chart) {
            d.kind = PlainKind::Chart;
            descend = true;
        } else if (auto* bar = qobject_cast<QMenuBar*>(&w)) {
            d.kind = PlainKind::MenuBar;
            for (QAction* action : bar->actions()) {
                d.items << action->text();
                QStringList texts;
                if (action->menu())
                    for (QAction* item : action->menu()->actions()) texts << item->text();
                d.menus.push_back(texts);
            }
        } else if (auto* check = qobject_cast<QCheckBox*>(&w)) {
            d.kind = PlainKind::CheckBox;
            d.text = check->text();
        } else if (auto* radio = qobject_cast<QRadioButton*>(&w)) {
            d.kind = PlainKind::RadioButton;
            d.text = radio->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(&w)) {
            d.kind = PlainKind::PushButton;
            d.text = button->text();
        } else if (auto* label = qobject_cast<QLabel*>(&w)) {
            d.kind = PlainKind::Label;
            d.text = label->text();
            d.frameStyle = label->frameStyle();
        } else if (auto* edit = qobject_cast<QLineEdit*>(&w)) {
            d.kind = PlainKind::LineEdit;
            d.text = edit->text();
        } else if (auto* combo = qobject_cast<QComboBox*>(&w)) {
            d.kind = PlainKind::ComboBox;
            for (int i = 0; i < combo->count(); ++i) d.items << combo->itemText(i);
            // For combo boxes the orientation field carries the editable flag: 1 means editable.
            d.orientation = combo->isEditable() ? 1 : 0;
        } else if (auto* scroll = qobject_cast<QScrollBar*>(&w)) {
            d.kind = PlainKind::ScrollBar;
            d.orientation = scroll->orientation();
        } else if (auto* tabs = qobject_cast<QTabWidget*>(&w)) {
            d.kind = PlainKind::TabWidget;
            for (int i = 0; i < tabs->count(); ++i) d.items << tabs->tabText(i);
        } else if (auto* text = qobject_cast<QPlainTextEdit*>(&w)) {
            d.kind = PlainKind::PlainTextEdit;
            d.text = text->toPlainText();
        } else if (auto* list = qobject_cast<QListWidget*>(&w)) {
            d.kind = PlainKind::ListWidget;
            for (int i = 0; i < list->count(); ++i) d.items << list->item(i)->text();
        } else if (auto* frame = qobject_cast<QFrame*>(&w)) {
            d.kind = PlainKind::Frame;
            d.frameStyle = frame->frameStyle();
            descend = true;
        } else {
            descend = true;
        }
        m_tree.widgets.push_back(d);
        // The index is taken right after the push and before any recursion adds more entries, so
        // every child records this entry's position.
        const int index = static_cast<int>(m_tree.widgets.size()) - 1;
        // A tab widget's page widgets are not entries of their own. Each page's children are
        // recorded with the tab widget as parent and the page number as page.
        if (auto* tabs = qobject_cast<QTabWidget*>(&w); tabs && d.kind == PlainKind::TabWidget) {
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->widget(i)) Children(*tabs->widget(i), index, i);
        } else if (descend) {
            Children(w, index, -1);
        }
    }

    PlainTree& m_tree;
    const QWidget* m_chart;
};

// Make creates one widget owned by parent. For Chart it also stores the widget in chart so
// BuildAndPaint can poll it; if there are several Chart entries, the last one wins. A kind value
// outside the enum's cases falls through to a plain QWidget.
QWidget* Make(const PlainWidget& d, QWidget* parent, const std::vector<float>& record, PlainChart*& chart) {
    switch (d.kind) {
    case PlainKind::Chart:
        return chart = new PlainChart(record, parent);
    case PlainKind::Frame: {
        auto* frame = new QFrame(parent);
        frame->setFrameStyle(d.frameStyle);
        return frame;
    }
    case PlainKind::Label: {
        auto* label = new QLabel(d.text, parent);
        label->setFrameStyle(d.frameStyle);
        return label;
    }
    case PlainKind::PushButton:
        return new QPushButton(d.text, parent);
    case PlainKind::CheckBox:
        return new QCheckBox(d.text, parent);
    case PlainKind::RadioButton:
        return new QRadioButton(d.text, parent);
    case PlainKind::LineEdit:
        return new QLineEdit(d.text, parent);
    case PlainKind::ComboBox: {
        auto* combo = new QComboBox(parent);
        combo->setEditable(d.orientation != 0);
        combo->addItems(d.items);
        return combo;
    }
    case PlainKind::ScrollBar:
        return new QScrollBar(static_cast<Qt::Orientation>(d.orientation), parent);
    case PlainKind::TabWidget: {
        auto* tabs = new QTabWidget(parent);
        // The pages start empty. BuildAndPaint later places each child on a page through its page
        // number.
        for (const QString& text : d.items) tabs->addTab(new QWidget, text);
        return tabs;
    }
    case PlainKind::PlainTextEdit:
        return new QPlainTextEdit(d.text, parent);
    case PlainKind::ListWidget: {
        auto* list = new QListWidget(parent);
        list->addItems(d.items);
        return list;
    }
    case PlainKind::MenuBar: {
        auto* bar = new QMenuBar(parent);
        for (int i = 0; i < d.items.size(); ++i) {
            QMenu* menu = bar->addMenu(d.items[i]);
            // This guard tolerates a menus list shorter than the titles; extra titles get empty
            // menus.
            if (static_cast<std::size_t>(i) < d.menus.size())
                for (const QString& text : d.menus[static_cast<std::size_t>(i)]) menu->addAction(text);
        }
        return bar;
    }
    case PlainKind::Widget:
        break;
    }
    return new QWidget(parent);
}

// This field order must match operator>> exactly. The menu count goes before the lists so the
// reader can size the vector first.
QDataStream& operator<<(QDataStream& s, const PlainWidget& d) {
    s << d.parent << d.page << static_cast<int>(d.kind) << d.geometry << d.hidden << d.text << d.items;
    s << static_cast<int>(d.menus.size());
    for (const QStringList& m : d.menus) s << m;
    return s << d.orientation << d.frameStyle << d.fontSet << d.paletteSet << d.fillBackground << d.font << d.palette;
}

QDataStream& operator>>(QDataStream& s, PlainWidget& d) {
    int kind = 0, menus = 0;
    s >> d.parent >> d.page >> kind >> d.geometry >> d.hidden >> d.text >> d.items >> menus;
    d.kind = static_cast<PlainKind>(kind);
    // A negative count from a damaged file is read as zero menus.
    d.menus.assign(static_cast<std::size_t>(std::max(menus, 0)), {});
    for (QStringList& m : d.menus) s >> m;
    return s >> d.orientation >> d.frameStyle >> d.fontSet >> d.paletteSet >> d.fillBackground >> d.font >> d.palette;
}

} // namespace

PlainTree ReadTree(const QWidget& window, const QWidget* chart, std::vector<float> record) {
    PlainTree tree;
    tree.title = window.windowTitle();
    tree.size = window.size();
    tree.record = std::move(record);
    Reader(tree, chart).Children(window, -1, -1);
    return tree;
}

bool SaveTree(const PlainTree& tree, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QDataStream s(&file);
    // The file layout is: title, size, widget count, the widgets, sample count, then the samples.
    s << tree.title << tree.size << static_cast<int>(tree.widgets.size());
    for (const PlainWidget& d : tree.widgets) s << d;
    s << static_cast<int>(tree.record.size());
    for (float y : tree.record) s << y;
    return s.status() == QDataStream::Ok && file.flush();
}

bool LoadTree(PlainTree& tree, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QDataStream s(&file);
    int widgets = 0, samples = 0;
    s >> tree.title >> tree.size >> widgets;
    // A negative count is treated as a corrupt file. On a false return, tree may already be partly
    // overwritten.
    if (s.status() != QDataStream::Ok || widgets < 0) return false;
    tree.widgets.assign(static_cast<std::size_t>(widgets), {});
    // Per-widget reads are not checked one by one. The stream status stays failed once set, so any
    // error surfaces at the next check.
    for (PlainWidget& d : tree.widgets) s >> d;
    s >> samples;
    if (s.status() != QDataStream::Ok || samples < 0) return false;
    tree.record.assign(static_cast<std::size_t>(samples), 0.0f);
    for (float& y : tree.record) s >> y;
    return s.status() == QDataStream::Ok;
}

double BuildAndPaint(const PlainTree& tree) {
    // The measured time covers building, showing and event processing up to the first chart paint.
    const auto t0 = std::chrono::steady_clock::now();
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(tree.title);
    window->resize(tree.size);
    std::vector<QWidget*> made(tree.widgets.size(), nullptr);
    PlainChart* chart = nullptr;
    for (std::size_t i = 0; i < tree.widgets.size(); ++i) {
        const PlainWidget& d = tree.widgets[i];
        // This relies on parents preceding children, so made already holds the parent. A parent
        // index at or past i would read a null or out-of-range slot.
        QWidget* parent = d.parent < 0 ? window.get() : made[static_cast<std::size_t>(d.parent)];
        // A page that the rebuilt tab widget lacks leaves the child on the tab widget itself.
        if (d.page >= 0)
            if (auto* tabs = qobject_cast<QTabWidget*>(parent); tabs && tabs->widget(d.page))
                parent = tabs->widget(d.page);
        QWidget* w = Make(d, parent, tree.record, chart);
        if (d.fontSet) w->setFont(d.font);
        if (d.paletteSet) w->setPalette(d.palette);
        w->setAutoFillBackground(d.fillBackground);
        // Geometry is applied after the font and palette, and hide after the geometry. Hidden
        // widgets are still created so that their siblings keep the same structure.
        w->setGeometry(d.geometry);
        if (d.hidden) w->hide();
        made[i] = w;
    }
    window->show();
    // The wait is capped at 10 s from the start of building.
    const auto deadline = t0 + std::chrono::seconds(10);
    // With a chart the loop waits for its first paint; without one it stops as soon as the window
    // is visible.
    while ((chart ? chart->paints == 0 : !window->isVisible()) && std::chrono::steady_clock::now() < deadline)
        QApplication::processEvents();
    const auto t1 = std::chrono::steady_clock::now();
    // -1 means the chart did not paint before the deadline. The window and all of its children are
    // deleted when window goes out of scope on return.
    if (chart && chart->paints == 0) return -1;
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

} // namespace zembra::bench
