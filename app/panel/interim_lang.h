// Interim command languages: what start-up needs of the link topics until
// the link module (app/lang/) replaces this file. The System topic's items are put
// on the main window's hidden labels; the topic windows (Readout) and the
// command window (DDEParser) are hidden, empty forms so the window list and
// the unload order are the program's own. UI thread only.
#pragma once

#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"

namespace zembra::panel {

class ScopePanel;

// The ":Copy" tags and the System topic's items on the hidden labels
// (SysItems, Topics, Formats, TopicItemList, Status).
void InitSystemTopic(ScopePanel& panel);

// The hidden windows of the link topics and commands.
class InterimLang {
public:
    InterimLang();
    // The Readout topic window (start-up step 3) and the command window
    // (load step L25): loaded, never shown.
    forms::Form& ReadoutTopic() { return m_readout; }
    forms::Form& DDEParser() { return m_parser; }
    void LoadReadoutTopic();
    void LoadDDEParser();

private:
    forms::Form m_readout{"Readout"};
    forms::Form m_parser{"DDEParser"};
};

} // namespace zembra::panel
