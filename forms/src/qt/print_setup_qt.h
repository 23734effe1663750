// The Qt print service's printer and page set-up dialog, and the paper
// sizes by the names PrintSettings keeps them under.
#pragma once

#include <QPageSize>

#include <optional>
#include <string>

#include "zembra/forms/services.h"

class QWidget;

namespace zembra::forms::qt {

// The page size whose key is name ("A4", "Letter"): among printerName's own
// sizes first (empty: the default printer's), then the toolkit's standard
// ones; nullopt for an empty or unknown name.
std::optional<QPageSize> PageSizeNamed(const std::string& name, const std::string& printerName);

// "Print Setup", modal over parent: the printer (the default one, any
// installed one, or a PDF file by name), the paper among the printer's sizes
// and the orientation, with OK and Cancel. OK puts them into settings (the
// copies and pages stay) and answers true; Cancel leaves settings as they
// were and answers false.
bool ShowPrintSetup(PrintSettings& settings, QWidget* parent);

} // namespace zembra::forms::qt
