// The command languages as start-up wires them (the calculator has its own,
// calculator_wiring.h): the System topic's items are put on the main
// window's hidden labels; the topic windows Readout, Measures, Statistics
// and Cursors with their tables are link_topics_wiring.h's; the command window DDEParser is the remote command language
// (app/lang, zembra/lang/remote_commands.h) acting on the main window's
// controls. Also the link hub, its topics (System: the main window's labels
// and the chart's picture; Control: DDEParser) and the link server, which
// listens from the end of start-up to shutdown. UI thread only.
#pragma once

#include <memory>
#include <string>

#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/platform/link.h"

namespace zembra::chart {
class ChartLinkItem;
}
namespace zembra::core {
class Instrument;
}
namespace zembra::display {
class ScopeDisplay;
}
namespace zembra::forms {
class LinkSource;
}
namespace zembra::lang {
class DDEParser;
}
namespace zembra::platform {
class Control;
}
namespace zembra::scopectl {
class ScopeLinkItem;
}

namespace zembra::window {
class ScopePanel;
} // namespace zembra::window

namespace zembra::shell {

class LinkTopics;

// The ":Copy" tags and the System topic's items on the hidden labels
// (SysItems, Topics, Formats, TopicItemList, Status).
void InitSystemTopic(window::ScopePanel& panel);

// Removes the TAB-led `entry` from a TAB-separated list (case-blind).
std::string RemoveText(const std::string& list, const std::string& entry);

// The hidden windows of the link topics and commands, the hub and the server,
// over the instrument, the main window and the trace display (which outlive
// it).
class LinkWiring {
public:
    LinkWiring(core::Instrument& inst, window::ScopePanel& window, display::ScopeDisplay& display);
    ~LinkWiring();
    LinkWiring(const LinkWiring&) = delete;
    LinkWiring& operator=(const LinkWiring&) = delete;

    // The Readout topic window (loaded at the end of start-up) and the
    // command window (loaded by the main window's load): loaded, never shown.
    forms::Form& ReadoutTopic() { return m_readout; }
    forms::Form& DDEParser();
    lang::DDEParser& Commands() { return *m_parser; }
    void LoadReadoutTopic();
    void LoadDDEParser();

    platform::LinkHub& Hub() { return m_hub; }
    // The four topic windows, their tables and Copy with links (the
    // instrument's link port from construction on).
    LinkTopics& Topics() { return *m_topics; }
    // Serves the topics and listens (the end of start-up), the System topic
    // with the scope-hardware control's own item when there is a control; a
    // server that cannot start says why on stderr and the program goes on
    // without it.
    void StartLinkServer(const std::shared_ptr<platform::Control>& scopeControl);
    // Stops listening and serving (shutdown).
    void StopLinkServer();

    // True while the main window is hidden by the command HIDE (the main
    // loop goes on then).
    bool HiddenByCommand() const { return m_hiddenByCommand; }

private:
    void WireLinkTopics();
    void UnwireLinkTopics();

    core::Instrument& m_inst;
    window::ScopePanel& m_w;
    display::ScopeDisplay& m_display;
    forms::Form m_readout{"Readout"};
    platform::LinkHub m_hub;
    std::unique_ptr<LinkTopics> m_topics;
    std::unique_ptr<lang::DDEParser> m_parser;
    std::unique_ptr<forms::LinkSource> m_system;
    std::unique_ptr<chart::ChartLinkItem> m_chartItem;
    std::unique_ptr<scopectl::ScopeLinkItem> m_scopeItem; // the System topic's "ZMBHScope"
    std::unique_ptr<forms::LinkSource> m_control;
    std::unique_ptr<platform::LinkServer> m_server;
    bool m_hiddenByCommand = false;
};

} // namespace zembra::shell
