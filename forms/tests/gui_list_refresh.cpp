// A list's widget changed entry by entry: adds, inserts, removals, renames
// and a clear leave the combo box and the list box with the list's texts in
// order and its choice, each add inserting one row and removing none; a
// refresh that changes nothing sends the widget no palette or tool-tip
// change, yet a control keeps colours equal to its parent's as its own; a
// widget placed at Qt's own default geometry keeps it when shown.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include <string>
#include <vector>

#include "gui_app.h"
#include "zembra/forms/qt/qt_forms.h"

using namespace zembra::forms;
namespace fq = zembra::forms::qt;

namespace {

struct ListRefresh : guitest::FramedForm {
    ListRefresh() : FramedForm("frmLists", "fraLists", 300, 200) {}
    static std::vector<std::string> Texts(const ListControl& list) {
        std::vector<std::string> out;
        for (int i = 0; i < list.ListCount(); ++i) out.push_back(list.List(i));
        return out;
    }
};

// Rows the model inserted and removed since the last look.
struct RowCounter {
    explicit RowCounter(QAbstractItemModel* model) {
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &guard,
                         [this](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, &guard,
                         [this](const QModelIndex&, int first, int last) { removed += last - first + 1; });
        QObject::connect(model, &QAbstractItemModel::modelReset, &guard, [this] { ++resets; });
    }
    void Zero() { inserted = removed = resets = 0; }
    QObject guard;
    int inserted = 0, removed = 0, resets = 0;
};

std::vector<std::string> ComboTexts(const QComboBox* w) {
    std::vector<std::string> out;
    for (int i = 0; i < w->count(); ++i) out.push_back(w->itemText(i).toStdString());
    return out;
}

std::vector<std::string> ListTexts(const QListWidget* w) {
    std::vector<std::string> out;
    for (int i = 0; i < w->count(); ++i) out.push_back(w->item(i)->text().toStdString());
    return out;
}

// The same edits on a combo box and on a list box, step by step.
template <class W, class TextsOf, class IndexOf>
void RunEdits(ListRefresh& t, W* widget, ComboBox& list, TextsOf textsOf, IndexOf indexOf) {
    RowCounter rows(widget->model());
    const char* vdivs[] = {"10 mV/div", "20 mV/div", "50 mV/div", "0.1 V/div", "0.2 V/div", "0.5 V/div"};
    for (const char* v : vdivs) {
        rows.Zero();
        list.AddItem(v);
        EXPECT_EQ(rows.inserted, 1) << "one add, one row: " << v;
        EXPECT_EQ(rows.removed, 0) << v;
        EXPECT_EQ(rows.resets, 0) << v;
    }
    EXPECT_EQ(textsOf(widget), t.Texts(list));
    EXPECT_EQ(indexOf(widget), -1) << "filling chooses nothing";
    list.SetListIndex(3);
    EXPECT_EQ(indexOf(widget), 3);

    struct Step {
        const char* what;
        std::function<void()> edit;
        int inserted, removed;
    };
    const Step steps[] = {
        {"insert before 1", [&] { list.AddItem("5 mV/div", 0); }, 1, 0},
        {"insert in the middle", [&] { list.AddItem("1 V/div", 3); }, 1, 0},
        {"remove the chosen", [&] { list.RemoveItem(list.ListIndex()); }, 0, 1},
        {"remove the last", [&] { list.RemoveItem(list.ListCount() - 1); }, 0, 1},
        {"rename one", [&] { list.SetList(1, "25 mV/div"); }, 1, 1},
        {"choose", [&] { list.SetListIndex(2); }, 0, 0},
        {"add twice the same text", [&] { list.AddItem("10 mV/div"); }, 1, 0},
    };
    for (const Step& step : steps) {
        rows.Zero();
        step.edit();
        EXPECT_EQ(textsOf(widget), t.Texts(list)) << step.what;
        EXPECT_EQ(indexOf(widget), list.ListIndex()) << step.what;
        EXPECT_EQ(rows.inserted, step.inserted) << step.what;
        EXPECT_EQ(rows.removed, step.removed) << step.what;
    }
    // Someone else added to the widget: the next change still shows the list.
    widget->addItem(QStringLiteral("stranger"));
    list.AddItem("2 V/div");
    EXPECT_EQ(textsOf(widget), t.Texts(list));
    list.Clear();
    EXPECT_EQ(widget->count(), 0);
    EXPECT_EQ(indexOf(widget), -1);
    list.AddItem("Cyan");
    list.AddItem("Magenta");
    list.SetListIndex(1);
    EXPECT_EQ(textsOf(widget), (std::vector<std::string>{"Cyan", "Magenta"}));
    EXPECT_EQ(indexOf(widget), 1);
}

TEST_F(ListRefresh, ComboBoxChangesEntryByEntryAndKeepsTheChoice) {
    ComboBox list("cboVdiv");
    list.SetParent(&frame);
    auto* widget = new QComboBox(window);
    fq::Bind(list, widget);
    Open();
    RunEdits(*this, widget, list, ComboTexts, [](const QComboBox* w) { return w->currentIndex(); });
    // The user's choice still reaches the list.
    widget->setCurrentIndex(0);
    EXPECT_EQ(list.ListIndex(), 0);
}

TEST_F(ListRefresh, ListBoxChangesEntryByEntryAndKeepsTheChoice) {
    ComboBox list("lstColour");
    list.SetParent(&frame);
    auto* widget = new QListWidget(window);
    fq::Bind(list, widget);
    Open();
    RunEdits(*this, widget, list, ListTexts, [](const QListWidget* w) { return w->currentRow(); });
}

// Counts the change events a widget gets.
struct ChangeEvents : QObject {
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) ++palette;
        if (event->type() == QEvent::ToolTipChange) ++toolTip;
        return false;
    }
    int palette = 0, toolTip = 0;
};

TEST_F(ListRefresh, ARefreshThatChangesNothingSendsNoChangesAndColoursStayTheControls) {
    ComboBox list("cboColour");
    list.SetParent(&frame);
    list.SetToolTipText("Trace colour");
    list.SetForeColor(0x00FF00);
    list.SetBackColor(0x000000);
    auto* widget = new QComboBox(window);
    fq::Bind(list, widget);
    Open();
    ChangeEvents events;
    widget->installEventFilter(&events);
    list.AddItem("Cyan");
    list.AddItem("Yellow");
    EXPECT_EQ(events.palette, 0) << "the colours were already the widget's";
    EXPECT_EQ(events.toolTip, 0);
    list.SetToolTipText("Colour of the trace");
    EXPECT_EQ(events.toolTip, 1);
    EXPECT_EQ(widget->toolTip(), "Colour of the trace");
    list.SetForeColor(0x00FFFF);
    EXPECT_EQ(events.palette, 1);
    EXPECT_EQ(widget->palette().color(QPalette::Text), QColor(0xFF, 0xFF, 0x00));

    // Colours the same as the parent's are still the control's own: the
    // parent's changing later leaves them.
    QPalette black = window->palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::Base, Qt::black);
    black.setColor(QPalette::Text, Qt::green);
    black.setColor(QPalette::WindowText, Qt::green);
    black.setColor(QPalette::ButtonText, Qt::green);
    window->setPalette(black);
    Label label("lblSame");
    label.SetParent(&frame);
    label.SetForeColor(0x00FF00);
    label.SetBackColor(0x000000);
    auto* labelWidget = new QLabel(window);
    fq::Bind(label, labelWidget);
    QPalette white = black;
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::blue);
    window->setPalette(white);
    EXPECT_EQ(labelWidget->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(labelWidget->palette().color(QPalette::WindowText), QColor(Qt::green));
}

TEST_F(ListRefresh, AWidgetAtQtsDefaultGeometryKeepsItWhenShown) {
    // Qt makes a child widget 100 x 30 at 0, 0: a control placed just there
    // is not sized to its text when it shows.
    Label label("lblDefault");
    label.SetParent(&frame);
    label.Move(0, 0, fq::PixelsToTwips(100), fq::PixelsToTwips(30, false));
    label.SetCaption("Hi");
    auto* widget = new QLabel(window);
    ASSERT_EQ(widget->geometry(), QRect(0, 0, 100, 30));
    fq::Bind(label, widget);
    Open();
    EXPECT_EQ(widget->geometry(), QRect(0, 0, 100, 30));
}

} // namespace
