// The common part of a widget's binding (Enabled, Visible, tool tip, colours,
// geometry, focus, mouse and keys), for bindings kept outside bindings.cpp:
// each adds its control's own state and input through these hooks.
//
// Thread: the GUI thread only.
#pragma once

#include <functional>

class QEvent;
class QKeyEvent;
class QObject;
class QWidget;

namespace zembra::forms {
class Control;
}

namespace zembra::forms::qt::detail {

struct BindingHooks {
    // Shows the control's own state after the common part; called only while
    // the control lives.
    std::function<void()> show;
    // Replaces the common key handling (KeyDown, then KeyPress); true
    // swallows the key. Called only while the control lives.
    std::function<bool(QKeyEvent* event)> key;
    // The control went away: the hooks' owner must not use it any more.
    std::function<void()> detached;
};

// True the first time a binding sees a key event (press or release) on its
// way: Qt hands a key the widget it was sent to leaves unhandled to each
// widget around it in turn, and the forms layer offers a key to one control
// only (the focused control, or the nearest control around a focused widget
// no control owns), so the form previews it once. Every binding that gives
// controls keys asks this before it does; false: leave the event to Qt.
bool FirstOfferOfKey(QEvent* event);

// Makes the binding (owned by the widget, which may go first), shows the
// control's state once, and returns the binding: a parent for the caller's
// connections, which then go with it.
QObject* BindCommon(Control& control, QWidget* widget, bool colours, BindingHooks hooks);

} // namespace zembra::forms::qt::detail
