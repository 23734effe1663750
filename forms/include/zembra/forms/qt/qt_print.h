// The pages of the Qt print service for a drawing of Qt's own: a job the
// service began draws with a QPainter open on its page, and a caller that
// draws with Qt (the chart) takes that painter, so its lines and paths reach
// the printer, or a PDF, as paths at the device's resolution.
//
// Thread: the GUI thread only.
#pragma once

#include <optional>

#include "zembra/forms/services.h"

class QPainter;

namespace zembra::forms::qt {

struct PagePainter {
    // Open on the job's current page, in device pixels from the top left of
    // the printable area (the job's twips there times pixelsPerTwip). The
    // caller leaves its state as it found it (save and restore).
    QPainter* painter = nullptr;
    double pixelsPerTwip = 1.0;
};

// The painter of a job of the Qt print service (MakeQtPrinter) until it
// ends; nullopt for a job of any other service, or one that has ended.
ZFORMS_API std::optional<PagePainter> PagePainterOf(PrintJob& job);

} // namespace zembra::forms::qt
