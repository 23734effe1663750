// The program's name, version and window caption, as the banner, the about
// box, the message boxes and the main window's title show them.
#pragma once

namespace zembra::dialogs {

inline constexpr const char* kProgramName = "Zembra";
inline constexpr const char* kProgramVersion = "0.1";
inline constexpr const char* kPanelCaption = "Zembra Digital Storage Oscilloscope";

} // namespace zembra::dialogs
