// What the file, print and notes dialogs keep between their calls: one
// object inside the shell's state, handed to the dialogs by reference.
// Window thread only.
#pragma once

#include <cstdint>

namespace zembra::dialogs {

struct DialogState {
    // True from the moment a print has suspended the acquisition until it
    // has resumed it.
    bool PrintingSuspended = false;
    // The notes dialog has been placed once: later loads put it back at
    // (NotesLeft, NotesTop), its place in twips at its last unload, clamped
    // to 16 bits.
    bool NotesPlaced = false;
    std::int16_t NotesLeft = 0;
    std::int16_t NotesTop = 0;
};

} // namespace zembra::dialogs
