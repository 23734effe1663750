// Controls that step a value, bound to their widgets: the scroll bar on a
// QScrollBar, and the spin button drawn here as two arrows that repeat while
// held.
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <algorithm>

#include "zembra/forms/qt/qt_forms.h"

#include "binding_common.h"

namespace zembra::forms::qt {

using namespace detail;

namespace {

// Reports the widget's changes three ways: positions while the slider is dragged go to UserTrack,
// other changes (arrows, page clicks, keys) to UserSet, and the end of a drag to UserRelease with
// the final value.
class ScrollBinding : public Typed<ScrollBar, QScrollBar> {
public:
    ScrollBinding(ScrollBar& bar, QScrollBar* widget) : Typed(bar, widget, false) {
        widget->setOrientation(bar.Vertical() ? Qt::Vertical : Qt::Horizontal);
        // With tracking on, valueChanged fires at each position of a drag, not only on release, so
        // UserTrack sees every step.
        widget->setTracking(true);
        QObject::connect(widget, &QScrollBar::valueChanged, this, [this](int value) {
            // Changes made while m_syncing is set are the binding's own and are not reported as
            // the user's.
            if (!m_control || m_syncing) return;
            if (m_w->isSliderDown())
                Ctl()->UserTrack(value);
            else
                Ctl()->UserSet(value);
        });
        QObject::connect(widget, &QScrollBar::sliderReleased, this, [this] {
            if (m_control) Ctl()->UserRelease(m_w->value());
        });
    }
    void Show() override {
        // Without the blocker, setRange and setValue would emit valueChanged and report the
        // control's own value back as a user change.
        const QSignalBlocker block(m_w);
        // QScrollBar needs its minimum below its maximum, so a reversed range is stored sorted and
        // drawn inverted: Min 100 and Max 0 give the range 0 to 100, with 100 at the top or left
        // end, where Min belongs.
        const int lo = std::min(Ctl()->Min(), Ctl()->Max());
        const int hi = std::max(Ctl()->Min(), Ctl()->Max());
        m_w->setRange(lo, hi);
        m_w->setInvertedAppearance(Ctl()->Min() > Ctl()->Max());
        m_w->setInvertedControls(Ctl()->Min() > Ctl()->Max());
        m_w->setSingleStep(Ctl()->SmallChange());
        m_w->setPageStep(Ctl()->LargeChange());
        // The value is set after the range so it is clamped to the new range, not the old one.
        m_w->setValue(Ctl()->Value());
    }
};

// The spin button: two arrows that never take the focus, repeating while held.
class SpinWidget : public QWidget {
public:
    SpinWidget(SpinButton& spin, QWidget* parent) : QWidget(parent), m_spin(&spin) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (int dir : {1, -1}) {
            auto* b = new QToolButton(this);
            b->setArrowType(dir > 0 ? Qt::UpArrow : Qt::DownArrow);
            b->setFocusPolicy(Qt::NoFocus);
            b->setObjectName(dir > 0 ? "up" : "down");
            layout->addWidget(b);
            // m_spin is read again after BeginPress, which may have cleared it; then the first
            // repeat waits 250 ms and the timeout handler stops the timer.
            QObject::connect(b, &QToolButton::pressed, this, [this, dir] {
                if (!m_spin) return;
                m_spin->BeginPress(dir);
                m_repeat.start(m_spin ? m_spin->Delay() : 250);
            });
            QObject::connect(b, &QToolButton::released, this, [this] {
                m_repeat.stop();
                if (m_spin) m_spin->EndPress();
            });
        }
        setFocusPolicy(Qt::NoFocus);
        // The first timeout comes after Delay; from then on the timer runs at Interval, and it
        // stops itself once nothing is held.
        QObject::connect(&m_repeat, &QTimer::timeout, this, [this] {
            if (!m_spin || m_spin->Held() == 0) {
                m_repeat.stop();
                return;
            }
            m_repeat.setInterval(m_spin->Interval());
            m_spin->RepeatTick();
        });
    }
    SpinButton* m_spin;
    QTimer m_repeat;
};

class SpinBinding : public Binding {
public:
    SpinBinding(SpinButton& spin, SpinWidget* widget) : Binding(spin, widget, false), m_spinWidget(widget) {}
    // (The binding goes with its widget, so only Detach has a widget to clear.)
    void Detach() override {
        Binding::Detach();
        // After this, arrow presses and timer ticks find no control and do nothing; the QPointer
        // is null if the widget was destroyed first.
        if (m_spinWidget) m_spinWidget->m_spin = nullptr;
    }
    QPointer<SpinWidget> m_spinWidget;
};

} // namespace

void Bind(ScrollBar& bar, QScrollBar* widget) { Attach<ScrollBinding>(bar, widget); }

QWidget* MakeSpinWidget(SpinButton& spin, QWidget* parent) {
    auto* w = new SpinWidget(spin, parent);
    auto* b = new SpinBinding(spin, w);
    b->Refresh();
    return w;
}

} // namespace zembra::forms::qt
