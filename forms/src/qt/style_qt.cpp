// The forms layer's application style: forwards everything to the desktop's
// style, draws the tool buttons marked as ribbons itself, keeps the standard
// icons asked for without an option once made, and hands the desktop's style
// one palette for each set of colours (see PaletteSet).
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>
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

// The desktop's style keeps the pictures it draws (a combo box's frame and
// arrow, a button's panel) in the application's pixmap cache under the
// palette's cache key. Each palette given to a widget has a key of its own,
// even one with the colours the widget had before, so a list greyed and
// coloured again and again would leave two new pictures at every change and
// never find them again. PaletteSet keeps the first palette seen of each set of
// colours (the last kSize sets used): drawn with it, a set keeps one key.
class PaletteSet {
public:
    static constexpr std::size_t kSize = 64;

    // The kept palette with the colours (and resolve mask) of `palette`,
    // with the colour group `palette` is drawn in; `palette` itself the
    // first time its colours are seen.
    QPalette Same(const QPalette& palette) {
        auto found = std::find_if(m_kept.begin(), m_kept.end(), [&palette](const QPalette& kept) {
            return kept.isCopyOf(palette) || (kept.resolveMask() == palette.resolveMask() && kept == palette);
        });
        if (found == m_kept.end()) {
            if (m_kept.size() == kSize) m_kept.pop_back();
            m_kept.insert(m_kept.begin(), palette);
        } else if (found != m_kept.begin()) {
            std::rotate(m_kept.begin(), found, found + 1);
        }
        QPalette same = m_kept.front();
        same.setCurrentColorGroup(palette.currentColorGroup());
        return same;
    }

private:
    std::vector<QPalette> m_kept; // most recently used first
};

// Calls draw(option) with the option's palette replaced by the kept palette
// of its colours, for the option kinds whose pictures the desktop's style
// caches; other options and an option already drawn with its kept palette go
// as they are.
template <class... Options, class Draw>
void DrawWithSamePalette(PaletteSet& palettes, const QStyleOption* option, Draw draw) {
    if (!option) {
        draw(option);
        return;
    }
    QPalette same = palettes.Same(option->palette);
    if (same.isCopyOf(option->palette)) {
        draw(option);
        return;
    }
    // Only an option of exactly one of these kinds is copied (a copy as
    // another kind would lose its own members).
    const bool drawn = ([&] {
        if (option->type != Options::Type || option->version != Options::Version) return false;
        Options copy(*static_cast<const Options*>(option));
        copy.palette = same;
        draw(&copy);
        return true;
    }() || ...);
    if (!drawn) draw(option);
}

template <class Draw>
void DrawCached(PaletteSet& palettes, const QStyleOption* option, Draw draw) {
    DrawWithSamePalette<QStyleOptionComboBox, QStyleOptionSpinBox, QStyleOptionToolButton, QStyleOptionButton,
                        QStyleOptionFrame, QStyleOptionSlider>(palettes, option, draw);
}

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
        DrawCached(m_palettes, option, [&](const QStyleOption* o) {
            QProxyStyle::drawComplexControl(control, static_cast<const QStyleOptionComplex*>(o), painter, widget);
        });
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        DrawCached(m_palettes, option,
                   [&](const QStyleOption* o) { QProxyStyle::drawControl(element, o, painter, widget); });
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        DrawCached(m_palettes, option,
                   [&](const QStyleOption* o) { QProxyStyle::drawPrimitive(element, o, painter, widget); });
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
    mutable PaletteSet m_palettes;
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
