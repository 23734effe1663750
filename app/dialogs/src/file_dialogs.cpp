// The data-file and print dialogs of the main window over the forms layer's
// services and the chart's printing.
#include "zembra/dialogs/file_dialogs.h"

#include <exception>
#include <optional>
#include <string>

#include "zembra/chart/chart_view.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/instrument.h"
#include "zembra/core/run_state.h"
#include "zembra/forms/form.h"
#include "zembra/forms/services.h"

namespace zembra::dialogs {

namespace {

// The title PrintDisplay puts over the chart.
constexpr const char* kPrintTitle = "Zembra";

// One file dialog for a data file; the choice becomes Save_file.
int AskDataFile(core::Instrument& instrument, bool save, int helpContext) {
    try {
        forms::FileRequest request;
        request.save = save;
        request.filter = kDataFileFilter;
        request.filterIndex = 1;
        request.overwritePrompt = save;
        request.fileMustExist = !save;
        request.helpContext = helpContext;
        request.helpFile = forms::Application::Instance().HelpFile();
        // The dialog starts at the file in use, as a user expects after a save.
        request.fileName = instrument.ScopeControl().Get<std::string>(core::scopeid::Save_file);
        const std::optional<forms::FileChoice> choice =
            forms::ChooseFile(forms::Services::Files(), forms::Services::Messages(), request);
        if (!choice || choice->fileName.empty()) return 0;
        core::SetSaveFile(instrument, choice->fileName);
        return -1;
    } catch (const std::exception&) {
        // No control, or it refused the name: nothing changed.
        return 0;
    }
}

} // namespace

int ShowOpenDialog(forms::Form& /*owner*/, core::Instrument& instrument) {
    return AskDataFile(instrument, false, kHelpOpenDialog);
}

int ShowSaveDialog(forms::Form& /*owner*/, core::Instrument& instrument) {
    return AskDataFile(instrument, true, kHelpSaveDialog);
}

void PrintDisplayWithDialog(forms::Form& /*owner*/, core::Instrument& instrument, chart::ChartWidget& chart,
                            DialogState& state) {
    state.PrintingSuspended = false;
    try {
        forms::PrintSettings settings = chart.PrintSettings();
        settings.copies = 1;
        if (!forms::Services::Printing().Setup(settings)) return; // cancelled: the run goes on
        chart.SetPrintSettings(settings);

        state.PrintingSuspended = true;
        core::SuspendForPrinting(instrument);
        instrument.Window().Yield();
        // The chart prints on the printer (or into the PDF file) chosen in
        // its settings; the window handle is not used by this chart.
        const std::int32_t result = chart.PrintDisplay(0, 1, 1, 0, 0, kPrintTitle);
        if (result != 0)
            forms::Services::Messages().Show("Error printing", forms::mb::kOKOnly | forms::mb::kCritical,
                                             kMessageTitle);
    } catch (const std::exception&) {
        // A failure anywhere above still resumes the acquisition below.
    }
    if (state.PrintingSuspended) {
        try {
            core::ResumeAfterPrinting(instrument);
        } catch (const std::exception&) {
            // The run state shows what the resume reached.
        }
        state.PrintingSuspended = false;
    }
}

void ShowPrintSetupDialog(forms::Form& /*owner*/, chart::ChartWidget& chart) {
    try {
        chart.PrintSetup();
    } catch (const std::exception&) {
        // Errors of the set-up dialog leave the settings as they were.
    }
}

} // namespace zembra::dialogs
