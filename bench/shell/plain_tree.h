// The start-up benchmark's reference: the main window's widget tree read
// once from the real window (kinds, geometry, visibility, texts, fonts and
// palettes set on a widget), kept as a plain description, and built again
// from it with plain Qt widgets, shown and painted once, with the record
// drawn as one polyline where the chart is.
// UI thread only; a QApplication must exist.
#pragma once

#include <QFont>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

class QWidget;

namespace zembra::bench {

// What plain Qt widget stands for a real one.
enum class PlainKind : int {
    Widget, // a container or a widget drawn by the program itself
    Frame,
    Label,
    PushButton,
    CheckBox,
    RadioButton,
    LineEdit,
    ComboBox,
    ScrollBar,
    TabWidget, // its pages follow as the children with a page number
    PlainTextEdit,
    ListWidget,
    MenuBar, // its menus' titles in items, the actions in menus
    Chart,   // the chart: the record drawn as one polyline
};

struct PlainWidget {
    int parent = -1; // index of the parent in the tree; -1 for the window
    int page = -1;   // the tab page of a TabWidget parent the widget sits on
    PlainKind kind = PlainKind::Widget;
    QRect geometry; // pixels, in the parent
    bool hidden = false;
    QString text;
    QStringList items;              // a combo box's or list's entries, a tab widget's tabs
    std::vector<QStringList> menus; // a menu bar's menus: their action texts
    int orientation = 0;            // a scroll bar's Qt::Orientation
    int frameStyle = 0;
    bool fontSet = false, paletteSet = false, fillBackground = false;
    QFont font;
    QPalette palette;
};

struct PlainTree {
    QString title;
    QSize size;                       // the window's client size, pixels
    std::vector<PlainWidget> widgets; // parents before children
    std::vector<float> record;        // the chart's samples, volts
};

// The description of a window's tree; the widget named chart (a descendant
// of window) is the chart. Windows parented to it (dialogs, menus) are left out.
PlainTree ReadTree(const QWidget& window, const QWidget* chart, std::vector<float> record);

// The description to and from a file (false when it cannot be written or read).
bool SaveTree(const PlainTree& tree, const QString& path);
bool LoadTree(PlainTree& tree, const QString& path);

// Builds the tree with plain widgets, shows it and returns when the chart's
// polyline has been painted; the window is destroyed on return. The time it
// took in milliseconds.
double BuildAndPaint(const PlainTree& tree);

} // namespace zembra::bench
