// Widgets of the keypad frame, bound through the forms layer's Qt bindings.
#include "zembra/lang/qt/calculator_frame_qt.h"

#include <QFrame>
#include <QPushButton>

#include "zembra/lang/calculator_frame.h"
#include "zembra/forms/qt/qt_forms.h"

namespace zembra::lang {

namespace fq = forms::qt;

// Builds one Qt frame for the keypad frame, one child frame per direct child that is a container,
// and one push button per command button inside those containers; each widget is bound to its
// control as soon as it is created.
QWidget* MakeCalculatorFrameWidget(CalculatorFrame& frame, QWidget* parent) {
    auto* frameWidget = new QFrame(parent);
    fq::Bind(frame.Frame(), frameWidget);
    for (forms::Control* child : frame.Frame().Children()) {
        auto* panel = dynamic_cast<forms::Container*>(child);
        // Children that are not containers get no widget. Only one level of panels is walked, so
        // containers nested deeper inside a panel are not built.
        if (!panel) continue;
        auto* panelWidget = new QFrame(frameWidget);
        fq::Bind(*panel, panelWidget);
        for (forms::Control* key : panel->Children()) {
            // Panel children other than command buttons are skipped without a widget.
            if (auto* button = dynamic_cast<forms::CommandButton*>(key)) {
                auto* keyWidget = new QPushButton(panelWidget);
                fq::Bind(*button, keyWidget);
            }
        }
    }
    // Every widget made here is a Qt child of frameWidget, so deleting it deletes them all; with a
    // null parent, the caller owns it.
    return frameWidget;
}

} // namespace zembra::lang
