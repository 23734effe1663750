// The import dialog's window in Qt: widgets bound to the form's controls,
// shown modally. The program plugs ShowImportDialogQt into the import command
// as its dialog runner (ImportCommand::SetDialogRunner).
//
// Thread: the GUI thread only.
#pragma once

namespace zembra::lang {

class ImportDialogPresenter;

// Builds the window over the presenter and shows it modally; returns when it
// closes (OK, Cancel or the window's close).
void ShowImportDialogQt(ImportDialogPresenter& presenter);

} // namespace zembra::lang
