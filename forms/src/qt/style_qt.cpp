// The forms layer's application style: forwards everything to the desktop's
// style, draws the tool buttons marked as ribbons itself and keeps the
// standard icons asked for without an option once made.
#include <map>
#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionToolButton>
#include <QToolButton>

#include "zembra/forms/qt/qt_style.h"

namespace zembra::forms::qt {

namespace {

// The dynamic property that marks a ribbon.
constexpr char kRibbonProperty[] = "zembraRibbon";

const QColor kRibbonFrame(0x80, 0x80, 0x80);
const QColor kPressedFill(0x50, 0x50, 0x50);
const QColor kPressedFrame(0x20, 0x20, 0x20);
const QColor kPressedText(0xff, 0xff, 0x00);
const QColor kDisabledText(0x90, 0x90, 0x90);
constexpr qreal kCornerRadius = 2.0;

class LayerStyle : public QProxyStyle {
public:
    explicit LayerStyle(QStyle* base) : QProxyStyle(base) {}

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        if (control == CC_ToolButton && HasRibbonLook(widget)) {
            if (const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option)) {
                DrawRibbon(*button, painter, widget);
                return;
            }
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

    // An icon asked for without an option depends only on the layout
    // direction: the menu bar's extension button, the message boxes' and the
    // dialogs' icons are looked up (and drawn) once. An icon from the icon
    // theme follows a change of theme by itself.
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override {
        if (option) return QProxyStyle::standardIcon(icon, option, widget);
        const auto key = std::make_pair(static_cast<int>(icon), QGuiApplication::isRightToLeft());
        auto found = m_icons.find(key);
        if (found == m_icons.end()) found = m_icons.emplace(key, QProxyStyle::standardIcon(icon, nullptr, widget)).first;
        return found->second;
    }

    void polish(QApplication* application) override {
        m_icons.clear();
        QProxyStyle::polish(application);
    }

private:
    void DrawRibbon(const QStyleOptionToolButton& option, QPainter* painter, const QWidget* widget) const {
        const bool pressed = option.state & State_On;
        const bool enabled = option.state & State_Enabled;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        if (pressed) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(kPressedFill);
            painter->drawRoundedRect(QRectF(option.rect), kCornerRadius, kCornerRadius);
        }
        painter->setPen(QPen(pressed ? kPressedFrame : kRibbonFrame, 1.0));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
        painter->restore();
        // The picture or the text inside the frame.
        QStyleOptionToolButton label(option);
        label.rect = option.rect.adjusted(1, 1, -1, -1);
        const QColor text = !enabled ? kDisabledText : pressed ? kPressedText : option.palette.color(QPalette::ButtonText);
        label.palette.setColor(QPalette::ButtonText, text);
        proxy()->drawControl(CE_ToolButtonLabel, &label, painter, widget);
    }

    mutable std::map<std::pair<int, bool>, QIcon> m_icons;
};

QApplication* WidgetApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

} // namespace

void InstallFormsStyle() {
    if (FormsStyle() || !WidgetApplication()) return;
    // The current style becomes the base (the new style owns it).
    QApplication::setStyle(new LayerStyle(QApplication::style()));
}

QStyle* FormsStyle() {
    QStyle* style = WidgetApplication() ? QApplication::style() : nullptr;
    return dynamic_cast<LayerStyle*>(style);
}

void SetRibbonLook(QAbstractButton* button) {
    if (!button) return;
    InstallFormsStyle();
    button->setProperty(kRibbonProperty, true);
    button->update();
}

bool HasRibbonLook(const QWidget* widget) {
    return widget && qobject_cast<const QToolButton*>(widget) && widget->property(kRibbonProperty).toBool();
}

} // namespace zembra::forms::qt
