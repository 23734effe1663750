// The main window's desktop dialogs for data files and printing: open and
// save a data file name (the scope-hardware control's Save_file), print the
// chart with the acquisition suspended, and the printer set-up.
//
// Every dialog goes through the forms layer's services (forms::Services), so
// tests script the answers and record the message boxes and help requests.
// Failures are shown or swallowed here: none of these raises. Window thread
// only.
#pragma once

#include "zembra/dialogs/dialog_state.h"

namespace zembra::core {
class Instrument;
}
namespace zembra::forms {
class Form;
}
namespace zembra::chart {
class ChartWidget;
}

namespace zembra::dialogs {

// The file-name filter of both file dialogs: data files first, then every
// file. File names are case-sensitive here, so both spellings of the
// extension are listed.
inline constexpr const char* kDataFileFilter = "Zembra files|*.dat;*.DAT|All files|*";

// Help topics of the dialogs. The file dialogs carry a Help button that opens
// theirs. The desktop's print dialog cannot carry one, and the printer
// set-up has none beside it: the topics of Print and Print Setup are reached
// through F1 on their menu items instead (the items' HelpContextID).
inline constexpr int kHelpOpenDialog = 49;
inline constexpr int kHelpSaveDialog = 52;
inline constexpr int kHelpPrintDialog = 54;
inline constexpr int kHelpPrintSetupDialog = 55;

// The title of the program's message boxes.
inline constexpr const char* kMessageTitle = "Zembra";

// Asks for an existing data file (help topic 49) and makes it the control's
// Save_file. -1 when a file was chosen and set; 0 when the user cancelled or
// anything failed (then Save_file is unchanged). owner is the window the
// dialog belongs to (the desktop's dialog stacks over the active window).
int ShowOpenDialog(forms::Form& owner, core::Instrument& instrument);

// Asks for a data file name to write (help topic 52; replacing an existing
// file is confirmed first) and makes it the control's Save_file. Results as
// ShowOpenDialog.
int ShowSaveDialog(forms::Form& owner, core::Instrument& instrument);

// The print dialog over the chart's print settings (one copy), then the chart
// printed with the title "Zembra" while the acquisition is suspended
// (core::SuspendForPrinting, state.PrintingSuspended set meanwhile). A chart
// that fails to print shows "Error printing" (critical icon); the acquisition
// is resumed in every case once it was suspended. A cancelled dialog changes
// nothing, a running acquisition goes on. The settings chosen stay the
// chart's for the next print.
void PrintDisplayWithDialog(forms::Form& owner, core::Instrument& instrument, chart::ChartWidget& chart,
                            DialogState& state);

// The printer and page set-up (the print service's PageSetup: the printer
// or a PDF file, the paper, the orientation; it prints nothing) over the
// chart's print settings; what the user chooses is what the chart prints
// with next. Cancel and failures change nothing.
void ShowPrintSetupDialog(forms::Form& owner, chart::ChartWidget& chart);

} // namespace zembra::dialogs
