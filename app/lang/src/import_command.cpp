// The File/Import command: the reader's host window, the parse and the dialog.
#include "zembra/lang/import_command.h"

#include "zembra/forms/services.h"

namespace zembra::lang {

// The runner hands the presenter to ShowImportDialog, and m_dialog is a presenter bound to the
// same reader as the command.
ImportCommand::ImportCommand(DataFileReader& reader)
    : m_reader(reader), m_dialog(reader),
      m_runner([](ImportDialogPresenter& presenter) { ShowImportDialog(presenter); }) {}

// The host's OnImport calls back into ImportDataFile through `this`, so the command has to outlive
// every host it makes.
std::unique_ptr<ImportFileParser> ImportCommand::MakeHost() {
    auto host = std::make_unique<ImportFileParser>(m_reader);
    host->OnImport = [this](ImportFileParser& loaded) { ImportDataFile(loaded); };
    return host;
}

void ImportCommand::ImportDataFile(ImportFileParser& host) {
    // When ChooseAndParse reports false, the presenter is not opened and no dialog is shown.
    if (!m_reader.ChooseAndParse(host)) return;
    m_dialog.Open();
    if (m_runner) m_runner(m_dialog);
}

void RunImportCommand(ImportCommand& command) {
    // The host lives only for this call; if it failed to load, its failure text is shown and no
    // import is attempted.
    const std::unique_ptr<ImportFileParser> host = command.MakeHost();
    if (!host->Loaded()) {
        forms::Services::Messages().Show("The data file parser could not be loaded: " + host->Failure(),
                                         forms::mb::kOKOnly | forms::mb::kCritical, kProgramTitle);
        return;
    }
    command.ImportDataFile(*host);
}

} // namespace zembra::lang
