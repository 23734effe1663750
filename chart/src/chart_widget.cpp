// The chart widget: shows the rendered frame, turns Qt input into the
// model's mouse and focus events, prints to a printer or PDF, copies an image.
#include <QBuffer>
#include <QFileInfo>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QResizeEvent>

#include "zembra/chart/chart_view.h"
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
    case 2: return Qt::CrossCursor;
    case 3: return Qt::IBeamCursor;
    case 5:
    case 15: return Qt::SizeAllCursor;
    case 6: return Qt::SizeBDiagCursor;
    case 7: return Qt::SizeVerCursor;
    case 8: return Qt::SizeFDiagCursor;
    case 9: return Qt::SizeHorCursor;
    case 10: return Qt::UpArrowCursor;
    case 11: return Qt::WaitCursor;
    case 12: return Qt::ForbiddenCursor;
    case 13: return Qt::BusyCursor;
    case 14: return Qt::WhatsThisCursor;
    case 16: return Qt::PointingHandCursor;   // over a trace
    case 17: return Qt::SplitHCursor;         // marker held
    case 18:
    case 19: return Qt::ClosedHandCursor;     // zoom window stepping
    default: return Qt::ArrowCursor;
    }
}

} // namespace

ChartWidget::ChartWidget(QWidget* parent) : QWidget(parent), m_renderer(m_model) {
    m_model.AddObserver(this);
    m_model.SetHost(this);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_model.SetSize(width(), height());
    m_renderer.SetTargetSize(width(), height());
}

ChartWidget::~ChartWidget() {
    m_model.SetHost(nullptr);
    m_model.RemoveObserver(this);
}

void ChartWidget::RepaintRequested() { update(); }

void ChartWidget::PointerShapeChanged(std::int32_t shape) { setCursor(CursorFor(shape)); }

void ChartWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_model.RedrawSuspended()) {
        // Nothing new is drawn inside a redraw batch: the last frame stays.
        if (m_haveFrame)
            p.drawImage(0, 0, m_frame);
        else
            p.fillRect(rect(), ToQColor(kBackgroundColor));
        return;
    }
    m_renderer.SetTargetSize(width(), height());
    m_renderer.Render(m_frame);
    m_haveFrame = true;
    ++m_framesDrawn;
    m_model.RepaintDone();
    p.drawImage(0, 0, m_frame);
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

void ChartWidget::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    m_model.FocusIn();
}

void ChartWidget::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    m_model.FocusOut();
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

std::int32_t ChartWidget::PrintDisplay(std::uint32_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t,
                                       const std::string& title) {
    QPrinter printer(QPrinter::HighResolution);
    if (!m_printFile.empty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(m_printFile));
    } else if (QPrinterInfo::defaultPrinter().isNull()) {
        return 1;  // no printer to print on
    }
    printer.setDocName(QString::fromStdString(title));
    printer.setPageOrientation(QPageLayout::Landscape);
    const QImage image = m_renderer.RenderImage();
    QPainter p;
    if (!p.begin(&printer)) return 2;
    const QRect page = p.viewport();
    QFont font = p.font();
    font.setPointSize(14);
    p.setFont(font);
    const int titleHeight = p.fontMetrics().height() * 2;
    p.drawText(QRect(page.left(), page.top(), page.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(title));
    QSize target = image.size().scaled(page.width(), page.height() - titleHeight, Qt::KeepAspectRatio);
    p.drawImage(QRect(QPoint(page.left(), page.top() + titleHeight), target), image);
    if (!p.end()) return 3;
    if (!m_printFile.empty()) {
        const QFileInfo info(QString::fromStdString(m_printFile));
        if (!info.exists() || info.size() == 0) return 4;
    }
    return 0;
}

} // namespace zembra::chart
