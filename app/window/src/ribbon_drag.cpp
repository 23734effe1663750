// The drag of a panel's ribbon: an override pointer and an application-wide
// watch for the release.
#include "ribbon_drag.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QObject>
#include <QPointer>

namespace zembra::window {

namespace {

// Watches every event of the application for the end of the drag: the
// pointer comes back at once, the watch goes at the next pass of the loop.
class DragWatch : public QObject {
public:
    DragWatch() {
        QGuiApplication::setOverrideCursor(QCursor(Qt::ForbiddenCursor));
        qApp->installEventFilter(this);
    }
    ~DragWatch() override { End(); }
    DragWatch(const DragWatch&) = delete;
    DragWatch& operator=(const DragWatch&) = delete;
    bool Ended() const { return m_ended; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (m_ended) return false;
        bool release = false;
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove: {
            // Any mouse event without the right button held ends the drag
            // (also one whose release was not seen).
            const auto* me = static_cast<QMouseEvent*>(event);
            if (me->buttons() & Qt::RightButton) return false;
            release = event->type() == QEvent::MouseButtonRelease && me->button() == Qt::RightButton;
            break;
        }
        case QEvent::ApplicationDeactivate:
            break;
        default:
            return false;
        }
        End();
        deleteLater();
        // The release belongs to the drag: no widget acts on it.
        return release;
    }

private:
    void End() {
        if (m_ended) return;
        m_ended = true;
        qApp->removeEventFilter(this);
        QGuiApplication::restoreOverrideCursor();
    }
    bool m_ended = false;
};

QPointer<DragWatch>& Current() {
    static QPointer<DragWatch> watch;
    return watch;
}

} // namespace

void BeginRibbonDrag() {
    if (!qApp || RibbonDragActive()) return;
    Current() = new DragWatch();
}

bool RibbonDragActive() { return Current() && !Current()->Ended(); }

} // namespace zembra::window
