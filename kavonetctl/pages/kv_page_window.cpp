// The property frame and the About dialogs as Qt windows over their forms.
#include "kv_page_window.h"

#include <algorithm>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include "zembra/forms/combo_edit.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/qt/qt_forms_extra.h"
#include "zembra/forms/qt/qt_pictures.h"
#include "zembra/platform/export.h"

namespace zembra::kavonetctl::pages {

namespace zp = zembra::platform;
namespace fq = zembra::forms::qt;

namespace {

// The dialog face of a widget, as the controls' colours are written.
forms::Color Face(const QWidget& widget) {
    const QColor c = widget.palette().color(QPalette::Window);
    return static_cast<forms::Color>(c.red()) | static_cast<forms::Color>(c.green()) << 8 |
           static_cast<forms::Color>(c.blue()) << 16;
}

// The application's style with tabs that keep only a few pixels either side
// of their caption, for a frame whose tabs would not fit the screen otherwise.
class CompactTabStyle final : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        return metric == PM_TabBarTabHSpace ? std::min(value, kTabSpace) : value;
    }

private:
    static constexpr int kTabSpace = 8; // pixels, both sides together
};

// What a tab adds to a caption in a style: its size hint less the caption.
int TabPixels(const QFont& font, QStyle* style) {
    QTabWidget probe;
    if (style) probe.tabBar()->setStyle(style);
    probe.setFont(font);
    probe.addTab(new QWidget, QStringLiteral("General"));
    return probe.tabBar()->sizeHint().width() - QFontMetrics(font).horizontalAdvance(QStringLiteral("General")) + 2;
}

} // namespace

PageMetrics MeasurePageMetrics() {
    const QFont font = QApplication::font();
    PageMetrics metrics;
    metrics.units = fq::DialogUnitsFor(font);
    const QFontMetrics fm(font);
    metrics.textWidth = [fm](const std::string& text) { return fm.horizontalAdvance(QString::fromStdString(text)); };
    const QStyle* style = QApplication::style();
    const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth);
    // A line edit keeps two pixels either side of its text inside the frame.
    metrics.editPixels = 2 * frame + 4 + 4;
    {
        QComboBox probe;
        probe.setFont(font);
        probe.addItem(QStringLiteral("0"));
        metrics.dropDownPixels = probe.sizeHint().width() - fm.horizontalAdvance(QStringLiteral("0")) + 4;
    }
    {
        QCheckBox probe(QStringLiteral("0"));
        probe.setFont(font);
        metrics.checkPixels = probe.sizeHint().width() - fm.horizontalAdvance(QStringLiteral("0")) + 2;
    }
    metrics.buttonPixels = 2 * style->pixelMetric(QStyle::PM_ButtonMargin) + 2 * frame + 4;
    {
        QTabWidget probe;
        probe.setFont(font);
        probe.addTab(new QWidget, QStringLiteral("General"));
        metrics.tabRowPixels = probe.tabBar()->sizeHint().height() + 2 * frame;
    }
    metrics.tabPixels = TabPixels(font, nullptr);
    CompactTabStyle compact;
    metrics.compactTabPixels = TabPixels(font, &compact);
    return metrics;
}

void BuildWidgets(forms::Container& container, QWidget* parent) {
    for (forms::Control* child : container.Children()) {
        QWidget* widget = nullptr;
        // Captions and frames stand on the dialog's face, as in any dialog.
        if (dynamic_cast<forms::Label*>(child) || dynamic_cast<forms::Frame*>(child))
            child->SetBackColor(Face(*parent));
        if (auto* image = dynamic_cast<forms::Image*>(child)) {
            auto* w = new QLabel(parent);
            fq::Bind(*image, w);
            widget = w;
        } else if (auto* combo = dynamic_cast<forms::ComboEdit*>(child)) {
            auto* w = new QComboBox(parent);
            fq::Bind(*combo, w);
            widget = w;
        } else if (auto* frame = dynamic_cast<forms::Frame*>(child)) {
            auto* w = new QGroupBox(QString::fromStdString(frame->Caption()), parent);
            fq::Bind(static_cast<forms::Container&>(*frame), w);
            BuildWidgets(*frame, w);
            widget = w;
        } else if (auto* label = dynamic_cast<forms::Label*>(child)) {
            auto* w = new QLabel(parent);
            fq::Bind(*label, w);
            widget = w;
        } else if (auto* box = dynamic_cast<forms::TextBox*>(child)) {
            auto* w = new QLineEdit(parent);
            fq::Bind(*box, w);
            widget = w;
        } else if (auto* check = dynamic_cast<forms::CheckBox*>(child)) {
            auto* w = new QCheckBox(parent);
            fq::Bind(*check, w);
            widget = w;
        } else if (auto* list = dynamic_cast<forms::ListControl*>(child)) {
            auto* w = new QComboBox(parent);
            fq::Bind(*list, w);
            widget = w;
        } else if (auto* button = dynamic_cast<forms::CommandButton*>(child)) {
            auto* w = new QPushButton(parent);
            fq::Bind(*button, w);
            widget = w;
        }
        if (widget) widget->setObjectName(QString::fromStdString(child->Name()));
    }
}

zp::HResult ShowPropertyFrameWindow(const zp::PropertyFrameRequest& request,
                                    const std::function<void(KvPropertyFrame&, QWidget&)>& whileShown) {
    zp::HResult result = zp::kS_OK;
    {
        KvPropertyFrame frame(request, MeasurePageMetrics());
        CompactTabStyle compact; // outlives the window that uses it
        QWidget window;
        fq::Bind(frame, &window);
        auto* tabs = new QTabWidget(&window);
        tabs->setObjectName("tabPages");
        // The frame is as wide as its tabs need, with the tight spacing where
        // the usual one is too wide for the screen; on a screen narrower
        // still the tabs scroll.
        if (frame.CompactTabs()) tabs->tabBar()->setStyle(&compact);
        fq::Bind(frame.Tabs(), tabs);
        // The pages stand on the colour the style gives the tabs' pane (it is
        // not always the window's): taken from the pane as it is drawn.
        const QImage pane = tabs->grab().toImage();
        const QColor paneColour = pane.pixelColor(std::clamp(8, 0, pane.width() - 1), std::max(0, pane.height() - 8));
        for (int i = 0; i < frame.PageCount(); ++i) {
            forms::Form* page = frame.PageForm(i);
            QWidget* tabPage = tabs->widget(i);
            if (!page || !tabPage) continue;
            // A page is never shown as a window of its own: it is visible on its tab.
            page->SetVisible(true);
            auto* pageWidget = new QWidget(tabPage);
            QPalette palette = pageWidget->palette();
            palette.setColor(QPalette::Window, paneColour);
            pageWidget->setPalette(palette);
            page->SetBackColor(Face(*pageWidget));
            pageWidget->setObjectName(QString::fromStdString(page->Name()));
            fq::Bind(static_cast<forms::Container&>(*page), pageWidget);
            BuildWidgets(*page, pageWidget);
        }
        for (forms::CommandButton* button :
             {&frame.OkButton(), &frame.CancelButton(), &frame.ApplyButton(), &frame.HelpButton()}) {
            auto* w = new QPushButton(&window);
            w->setObjectName(QString::fromStdString(button->Name()));
            fq::Bind(*button, w);
        }
        if (whileShown) QTimer::singleShot(0, &window, [&] { whileShown(frame, window); });
        try {
            frame.Show(true);
        } catch (...) {
            result = zp::kE_Fail;
        }
        frame.Unload();
    }
    for (const auto& page : request.pages) page->SetObjects({});
    return result;
}

void ShowAboutWindow(const std::string& caption, const std::string& text,
                     const std::function<void(KvAboutDialog&, QWidget&)>& whileShown) {
    KvAboutDialog dialog(caption, text, MeasurePageMetrics());
    QWidget window;
    fq::Bind(dialog, &window);
    BuildWidgets(dialog, &window);
    if (whileShown) QTimer::singleShot(0, &window, [&] { whileShown(dialog, window); });
    dialog.Show(true);
    dialog.Unload();
}

} // namespace zembra::kavonetctl::pages

ZEMBRA_C_EXPORT zembra::platform::HResult KvxShowPropertyFrame(const zembra::platform::PropertyFrameRequest* request) {
    if (request == nullptr) return zembra::platform::kE_Pointer;
    try {
        return zembra::kavonetctl::pages::ShowPropertyFrameWindow(*request);
    } catch (...) {
        return zembra::platform::kE_Fail;
    }
}

ZEMBRA_C_EXPORT void KvxShowAbout(const char* caption, const char* text) {
    try {
        zembra::kavonetctl::pages::ShowAboutWindow(caption ? caption : "", text ? text : "");
    } catch (...) {
        // An About box that cannot be shown is not worth more than nothing.
    }
}
