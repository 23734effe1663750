// The chart widget: shows the rendered frame, turns Qt input into the
// model's mouse and focus events, prints through the print service (to a
// printer or PDF), copies an image.
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "zembra/chart/chart_view.h"
#include "zembra/forms/qt/qt_print.h"
#include "zembra/platform/clipboard.h"

namespace zembra::chart {

namespace {

std::int16_t ButtonCode(Qt::MouseButtons b) {
    std::int16_t code = 0;
    if (b & Qt::LeftButton) code |= 1;
    if (b & Qt::RightButton) code |= 2;
    if (b & Qt::MiddleButton) code |= 4;
    return code;
}

std::int16_t ShiftCode(Qt::KeyboardModifiers m) {
    std::int16_t code = 0;
    if (m & Qt::ShiftModifier) code |= 1;
    if (m & Qt::ControlModifier) code |= 2;
    if (m & Qt::AltModifier) code |= 4;
    return code;
}

Qt::CursorShape CursorFor(std::int32_t shape) {
    switch (shape) {
    case 2:
        return Qt::CrossCursor;
    case 3:
        return Qt::IBeamCursor;
    case 5:
    case 15:
        return Qt::SizeAllCursor;
    case 6:
        return Qt::SizeBDiagCursor;
    case 7:
        return Qt::SizeVerCursor;
    case 8:
        return Qt::SizeFDiagCursor;
    case 9:
        return Qt::SizeHorCursor;
    case 10:
        return Qt::UpArrowCursor;
    case 11:
        return Qt::WaitCursor;
    case 12:
        return Qt::ForbiddenCursor;
    case 13:
        return Qt::BusyCursor;
    case 14:
        return Qt::WhatsThisCursor;
    case 16:
        return Qt::PointingHandCursor; // over a trace
    case 17:
        return Qt::SplitHCursor; // marker held
    case 18:
    case 19:
        return Qt::ClosedHandCursor; // zoom window stepping
    default:
        return Qt::ArrowCursor;
    }
}

} // namespace

ChartWidget::ChartWidget(QWidget* parent) : QWidget(parent), m_renderer(m_model) {
    m_model.AddObserver(this);
    m_model.SetHost(this);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_print.landscape = true;
    m_model.SetSize(width(), height());
    m_renderer.SetTargetSize(width(), height());
}

ChartWidget::~ChartWidget() {
    m_model.SetHost(nullptr);
    m_model.RemoveObserver(this);
}

void ChartWidget::RepaintRequested() { update(); }

void ChartWidget::PointerShapeChanged(std::int32_t shape) { setCursor(CursorFor(shape)); }

void ChartWidget::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect area = event->rect();
    if (m_model.RedrawSuspended()) {
        // Nothing new is drawn inside a redraw batch: the last frame stays.
        if (m_frameKept)
            p.drawImage(area, m_frame, area);
        else
            p.fillRect(rect(), ToQColor(kBackgroundColor));
        return;
    }
    m_renderer.SetTargetSize(width(), height());
    if (m_framesDrawn == 0) {
        // The first frame goes straight onto the widget; the image the later
        // ones are drawn into (only what changed is redrawn there) is made by
        // the next.
        m_renderer.RenderOnto(p);
    } else {
        // Only the part asked for goes to the screen; the frame is drawn whole.
        m_renderer.Render(m_frame);
        m_frameKept = true;
        p.drawImage(area, m_frame, area);
    }
    ++m_framesDrawn;
    m_model.RepaintDone();
}

void ChartWidget::RedrawSuspending() {
    // A paint inside the batch shows the frame drawn before it: one drawn
    // straight onto the widget is drawn into the image now, before the batch
    // changes anything.
    if (m_framesDrawn == 0 || m_frameKept) return;
    m_renderer.SetTargetSize(width(), height());
    m_renderer.Render(m_frame);
    m_frameKept = true;
}

void ChartWidget::resizeEvent(QResizeEvent* event) {
    m_model.SetSize(event->size().width(), event->size().height());
    m_renderer.SetTargetSize(event->size().width(), event->size().height());
    QWidget::resizeEvent(event);
}

void ChartWidget::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    m_model.MousePress(ButtonCode(e->button()), ShiftCode(e->modifiers()), pos.x(), pos.y());
}

void ChartWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    m_model.MouseDoublePress(ButtonCode(e->button()), ShiftCode(e->modifiers()), pos.x(), pos.y());
}

void ChartWidget::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    m_model.MouseMove(ButtonCode(e->buttons()), ShiftCode(e->modifiers()), pos.x(), pos.y());
}

void ChartWidget::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    m_model.MouseRelease(ButtonCode(e->button()), ShiftCode(e->modifiers()), pos.x(), pos.y());
}

namespace {
// A pop-up (a menu, a list's drop-down), or the menu bar that Alt hands the
// keyboard to, borrows it and gives it back: no change of focus for the chart.
bool Borrowed(const QFocusEvent* event) {
    return event->reason() == Qt::PopupFocusReason || event->reason() == Qt::MenuBarFocusReason;
}
} // namespace

void ChartWidget::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (!Borrowed(event)) m_model.FocusIn();
}

void ChartWidget::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    if (!Borrowed(event)) m_model.FocusOut();
}

bool ChartWidget::CopyImage() {
    const std::string png = m_renderer.RenderPng();
    if (png.empty()) return false;
    platform::Clipboard& clipboard = platform::SystemClipboard();
    // The caller may already hold the clipboard open (a copy with link text);
    // then the image joins what it put there.
    const bool opened = clipboard.Open(0);
    const bool ok = clipboard.SetData(platform::CF_BITMAP, png);
    if (opened) clipboard.Close();
    return ok;
}

bool ChartWidget::PrintSetup() {
    forms::PrintSettings chosen = m_print;
    if (!forms::Services::Printing().PageSetup(chosen)) return false;
    m_print = chosen;
    return true;
}

std::int32_t ChartWidget::PrintDisplay(std::uint32_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t,
                                       const std::string& title) {
    // The chart is page 1 of its printout.
    if (m_print.fromPage > 1) return 5;
    std::unique_ptr<forms::PrintJob> job = forms::Services::Printing().Begin(m_print);
    if (!job) return 2;
    // The title on a line of its own (twips), the chart scaled below it to
    // fit the page, keeping its shape.
    constexpr int kTitleHeight = 600;
    // A one-pixel line of the screen on paper: about 0.2 mm (twips).
    constexpr double kLineTwips = 12.0;
    job->DrawText(0, 0, title);
    const double scale =
        std::min(static_cast<double>(job->PageWidth()) / std::max(1, m_renderer.TargetWidth()),
                 static_cast<double>(job->PageHeight() - kTitleHeight) / std::max(1, m_renderer.TargetHeight()));
    if (scale > 0) {
        const int width = static_cast<int>(m_renderer.TargetWidth() * scale);
        const int height = static_cast<int>(m_renderer.TargetHeight() * scale);
        if (const std::optional<forms::qt::PagePainter> page = forms::qt::PagePainterOf(*job)) {
            // Drawn on the page at the printer's resolution.
            const double k = page->pixelsPerTwip;
            m_renderer.Paint(*page->painter, QRectF(0, kTitleHeight * k, width * k, height * k), kLineTwips * k);
        } else {
            // A job that takes pictures only gets the screen's.
            const std::string png = m_renderer.RenderPng();
            if (png.empty()) return 3;
            job->DrawImage(0, kTitleHeight, width, height, png);
        }
    }
    if (!job->End()) return 3;
    if (!m_print.pdfFile.empty()) {
        std::error_code ec;
        if (std::filesystem::file_size(m_print.pdfFile, ec) == 0 || ec) return 4;
    }
    return 0;
}

} // namespace zembra::chart
