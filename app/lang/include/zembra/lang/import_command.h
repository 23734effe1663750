// The File/Import command: joins the data file reader and the import dialog.
// The reader parses and keeps the tables; the dialog's presenter reads them
// and imports into memories; the command owns the presenter (its state is
// remembered for the program run), makes the hidden host window whose
// File/Import item runs it, and shows the dialog through its runner.
//
// Thread: the window thread only.
#pragma once

#include <functional>
#include <memory>

#include "zembra/lang/datafile_reader.h"
#include "zembra/lang/import_dialog.h"

namespace zembra::lang {

// Shows the import dialog modally over the presenter (the forms layer's
// window by default; the program plugs in its Qt window, tests drive the
// presenter instead).
using ImportDialogRunner = std::function<void(ImportDialogPresenter& presenter)>;

class ImportCommand {
public:
    // The reader must outlive the command.
    explicit ImportCommand(DataFileReader& reader);
    ImportCommand(const ImportCommand&) = delete;
    ImportCommand& operator=(const ImportCommand&) = delete;

    DataFileReader& Reader() { return m_reader; }
    // The dialog's state remembered for the program run.
    ImportDialogPresenter& Dialog() { return m_dialog; }
    void SetDialogRunner(ImportDialogRunner runner) { m_runner = std::move(runner); }

    // A new host window over the reader whose File/Import item runs
    // ImportDataFile; check Loaded() before use.
    std::unique_ptr<ImportFileParser> MakeHost();
    // The whole import over a loaded host: choose, parse (wait pointer), and
    // on success open the dialog and run it.
    void ImportDataFile(ImportFileParser& host);

private:
    DataFileReader& m_reader;
    ImportDialogPresenter m_dialog;
    ImportDialogRunner m_runner;
};

// The File/Import command: loads the host window (a critical box names the
// reason when it cannot), runs ImportDataFile with it and unloads it.
void RunImportCommand(ImportCommand& command);

} // namespace zembra::lang
