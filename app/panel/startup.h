// The program's start-up, main loop and shutdown.
#pragma once

namespace zembra::panel {

// The program: starts the shell, runs the main loop until the main window
// closes and returns the exit status (0 after an orderly end). argv is Qt's
// command line; what follows Qt's own options is the instrument name.
int Main(int argc, char** argv);

} // namespace zembra::panel
