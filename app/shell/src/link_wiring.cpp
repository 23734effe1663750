// The command languages as start-up wires them (see link_wiring.h).
#include "link_wiring.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QSocketNotifier>

#include <cstdio>

#include "link_topics_wiring.h"
#include "zembra/chart/chart_link.h"
#include "zembra/chart/scope_dsp.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/instrument.h"
#include "zembra/core/settings.h"
#include "zembra/core/value_text.h"
#include "zembra/display/scope_display.h"
#include "zembra/forms/link_source.h"
#include "zembra/lang/link_topics.h"
#include "zembra/lang/remote_commands.h"
#include "zembra/scopectl/scope_link.h"
#include "zembra/window/scope_panel.h"

namespace zembra::shell {

namespace {

// The link server's descriptor watched by the toolkit's loop: the requests
// are read and answered on the UI thread as soon as they come, between the
// loop's events (its own wait, a yield, a dialog's loop).
std::shared_ptr<void> WatchOnUiThread(int fd, std::function<void()> readable) {
    // Without the toolkit's loop on this thread nothing would ever read:
    // the server's I/O thread reads then.
    if (QAbstractEventDispatcher::instance() == nullptr) return nullptr;
    // The notifier fires whenever the descriptor has data to read. It comes back as a type-erased
    // shared pointer, so the server holds the watch without knowing the toolkit's type, and the
    // watch lasts exactly as long as that pointer.
    auto notifier = std::make_shared<QSocketNotifier>(static_cast<qintptr>(fd), QSocketNotifier::Read);
    // The notifier is also the connection's context, so the connection goes when the notifier
    // goes. The callback is moved into the slot, which then owns it.
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                     [readable = std::move(readable)] { readable(); });
    return notifier;
}

} // namespace

// SysItems and TopicItemList get the same TAB-separated list. Topics starts as "System" alone:
// LoadDDEParser later appends "Control", and the topic windows' load appends their own names.
void InitSystemTopic(window::ScopePanel& panel) {
    // Each hidden label the System topic serves carries its ":Copy" tag.
    for (forms::HiddenLabel* label :
         {&panel.SysItems, &panel.Topics, &panel.Formats, &panel.TopicItemList, &panel.Status}) {
        label->SetTag(":Copy");
    }
    // Every item the System topic serves, the controls' own included.
    const char* const items =
        "SysItems\tTopics\tFormats\tTopicItemList\tStatus\tScopeDsp\tKbdReadout\tReadoutStatus\tZMBHScope";
    panel.SysItems.SetCaption(items);
    panel.Topics.SetCaption("System");
    panel.Formats.SetCaption("Text\tDIB\tBitmap");
    panel.TopicItemList.SetCaption(items);
    panel.Status.SetCaption("Ready");
}

// Only a TAB-led entry matches, so the list's first entry is never removed. For example,
// RemoveText("System\tControl", "Control") removes "\tControl" and leaves "System". Removing an
// entry and then appending "\t" plus that entry keeps exactly one copy of it at the end.
std::string RemoveText(const std::string& list, const std::string& entry) {
    return lang::RemoveText(list, "\t" + entry);
}

namespace {

// These are pointers into the main window, so the window must outlive the parser. The grid menu
// pointer is copied as it is and may be null; setGrid checks it.
lang::RemoteControls ControlsOf(window::ScopePanel& w) {
    lang::RemoteControls c;
    c.chanEnable = &w.pbtChanEnable;
    c.chanCouple = &w.ChanCouple;
    c.chanVdiv = &w.ChanVdivCombo;
    c.chanOffset = &w.ChanOffsetDsp;
    c.timeDiv = &w.TimeDivCombo;
    c.trigChan = &w.TrigChanCombo;
    c.trigLevel = &w.TrigHiDsp;
    c.trigOpt = &w.TrigOpt;
    c.trigPolarity = &w.TrigPolarityBut;
    c.gridMenu = w.GridMenu;
    c.subDispatcher = &w.SubDispatcher;
    c.runStop = &w.RunStopCmd;
    return c;
}

// What the commands need of the instrument and the scope-hardware control.
lang::RemotePorts PortsOf(core::Instrument& inst, window::ScopePanel& w, display::TraceDisplay& traces,
                          bool& hiddenByCommand) {
    namespace sid = core::scopeid;
    // Each reader that can throw catches the exception and returns a neutral value (0, -1 for the
    // save format and mode, or an empty file name), so a failing instrument or control query never
    // reaches the parser as an exception. The lambdas hold inst, w, traces and hiddenByCommand by
    // reference.
    lang::RemotePorts p;
    p.timeDivSeconds = [&inst](int i) -> double {
        try {
            return core::TimePerDiv(inst, static_cast<std::int16_t>(i));
        } catch (const std::exception&) {
            return 0;
        }
    };
    p.voltsDivVolts = [&inst](int i) -> double {
        try {
            return core::VoltsPerDiv(inst, static_cast<std::int16_t>(i));
        } catch (const std::exception&) {
            return 0;
        }
    };
    p.channelOffsetVolts = [&inst](int n) -> double {
        try {
            return core::ChannelOffsetVolts(inst, n);
        } catch (const std::exception&) {
            return 0;
        }
    };
    p.storedVdivIndex = [&inst](int n) { return static_cast<int>(inst.gSettings.Channel[n].VdivIndex); };
    p.triggerType = [&inst] { return static_cast<int>(inst.gSettings.Trigger.Type); };
    p.storeTriggerChannel = [&inst](int c) { inst.gSettings.Trigger.Channel = static_cast<std::int16_t>(c); };
    p.triggerLevel = [&inst] { return static_cast<double>(inst.gSettings.Trigger.Upper); };
    // When the text is refused or entering it throws, the caller's text (if given) gets the level
    // still stored, in engineering form with "V". The caller can then show the level again.
    p.enterTriggerLevel = [&inst](const std::string& text, std::string* shown) {
        bool accepted = false;
        try {
            accepted = core::EnterTriggerLevel(inst, text, 0);
        } catch (const std::exception&) {
            accepted = false;
        }
        if (!accepted && shown) *shown = core::FormatEngineering(inst.gSettings.Trigger.Upper) + "V";
        return accepted;
    };
    // The menu's check mark, the stored setting and the display are kept in step. The menu item
    // may be absent.
    p.setGrid = [&inst, &w, &traces](bool on) {
        if (w.GridMenu) w.GridMenu->SetChecked(on);
        inst.gSettings.Display.Grid = on ? core::kTrue : core::kFalse;
        traces.SetGridVisible(on);
    };
    // The control is fetched on every call instead of being captured once, so each port acts on
    // whatever control the instrument holds at that moment.
    auto control = [&inst]() -> const platform::DispatchProxy& { return inst.ScopeControl(); };
    p.saveFile = [control]() -> std::string {
        try {
            return control().Get<std::string>(sid::Save_file);
        } catch (const std::exception&) {
            return {};
        }
    };
    p.setSaveFile = [control](const std::string& path) { control().Put(sid::Save_file, path); };
    p.saveFormat = [control]() -> int {
        try {
            return control().Get<std::int16_t>(sid::Save_format);
        } catch (const std::exception&) {
            return -1;
        }
    };
    p.setSaveFormat = [control](int f) { control().Put(sid::Save_format, static_cast<std::int16_t>(f)); };
    p.saveMode = [control]() -> int {
        try {
            return control().Get<std::int16_t>(sid::Save_mode);
        } catch (const std::exception&) {
            return -1;
        }
    };
    p.setSaveMode = [control](int m) { control().Put(sid::Save_mode, static_cast<std::int16_t>(m)); };
    // The Save key is dark (its fore colour 0) once there is data to save.
    p.hasData = [&w] { return w.SaveCmd.ForeColor() == 0; };
    // An empty string means the data was written; otherwise the string is the message to report.
    p.writeData = [control]() -> std::string {
        try {
            control().Put(sid::Action, core::act_Save);
            return {};
        } catch (const std::exception& e) {
            return std::string("the data file was not written: ") + e.what();
        }
    };
    // showPanel clears the flag only after the show. hidePanel sets it before the hide, so the
    // main loop sees a window hidden by command as soon as it is hidden and keeps running.
    p.showPanel = [&w, &hiddenByCommand] {
        w.Show();
        hiddenByCommand = false;
    };
    p.hidePanel = [&w, &hiddenByCommand] {
        hiddenByCommand = true;
        w.Hide();
    };
    return p;
}

// The scope-hardware control's own item on the System topic (listed in
// SysItems): what it serves is the control's; its Done and Change events
// tell the topic's watchers.
std::unique_ptr<scopectl::ScopeLinkItem> ServeScopeControlItem(window::ScopePanel& w, forms::LinkSource& system,
                                                               const std::shared_ptr<platform::Control>& control) {
    // With no control, or an item that cannot serve, the result is null and nothing is added to
    // the System topic or to SysItems.
    if (!control) return nullptr;
    const std::string name(scopectl::kScopeLinkItemName);
    // The change callback holds the System topic by reference, so the topic must outlive the item.
    // The destructor removes the item before it resets m_system.
    auto item = std::make_unique<scopectl::ScopeLinkItem>(control, [&system, name] { system.ItemChanged(name); });
    if (!item->Serving()) return nullptr;
    // The data callback holds a raw pointer to the item. The item therefore leaves the topic
    // before it is destroyed (StopServingScopeControlItem).
    system.AddItem(name, scopectl::ScopeLinkItem::Formats(),
                   [served = item.get()](const std::string& format) { return served->Data(format); });
    w.SysItems.SetCaption(RemoveText(w.SysItems.Caption(), name) + "\t" + name);
    return item;
}

// This is called from StopLinkServer and again from the destructor. On the second call the item is
// already null, so it only resets nothing.
void StopServingScopeControlItem(forms::LinkSource* system, std::unique_ptr<scopectl::ScopeLinkItem>& item) {
    if (system && item) system->RemoveItem(scopectl::kScopeLinkItemName);
    item.reset();
}

} // namespace

// The topics are wired before the parser is made, so the instrument's link port is set from
// construction on. The parser's ports refer to m_hiddenByCommand, which lives as long as this
// object.
LinkWiring::LinkWiring(core::Instrument& inst, window::ScopePanel& window, display::ScopeDisplay& display)
    : m_inst(inst), m_w(window), m_display(display) {
    m_readout.SetVisible(false);
    m_readout.KeepInitialState();
    WireLinkTopics();
    m_parser = std::make_unique<lang::DDEParser>(ControlsOf(window),
                                                 PortsOf(inst, window, display.Traces(), m_hiddenByCommand));
}

// The server stops first, so no request arrives while the parts go. The topics come off the
// instrument before they unload. The Control topic goes before the parser it forwards to, and the
// items go before the System topic they are registered in.
LinkWiring::~LinkWiring() {
    StopLinkServer();
    UnwireLinkTopics();
    m_control.reset();
    StopServingScopeControlItem(m_system.get(), m_scopeItem);
    m_chartItem.reset();
    m_system.reset();
    m_parser.reset();
}

forms::Form& LinkWiring::DDEParser() { return m_parser->Window(); }

// The topic windows and the instrument's link port (kept apart from the
// System and Control topics).
void LinkWiring::WireLinkTopics() {
    // m_readout and m_hub are declared before m_topics, so both exist when LinkTopics takes them.
    m_topics = std::make_unique<LinkTopics>(m_inst, m_w, m_display, m_hub, m_readout);
    m_inst.SetLinks(m_topics.get());
}

void LinkWiring::UnwireLinkTopics() {
    // The guard turns a second call into a no-op.
    if (!m_topics) return;
    // The instrument is detached first, so no refresh from the core reaches a topic window that is
    // being unloaded.
    m_inst.SetLinks(nullptr);
    m_topics->UnloadAll();
    m_topics.reset();
}

void LinkWiring::LoadReadoutTopic() { m_topics->LoadTopic(LinkTopic::Readout); }

void LinkWiring::LoadDDEParser() {
    // A failed load is only reported on stderr. "Control" is still listed in Topics, but the
    // Control topic serves only when the parser is loaded.
    const bool parsing = m_parser->Load();
    if (!parsing) std::fprintf(stderr, "zembra: remote commands unavailable: %s\n", m_parser->Failure().c_str());
    window::ScopePanel& w = m_w;
    w.Topics.SetCaption(RemoveText(w.Topics.Caption(), "Control") + "\tControl");
}

void LinkWiring::StartLinkServer(const std::shared_ptr<platform::Control>& scopeControl) {
    window::ScopePanel& w = m_w;
    // Each topic, item and the server are made once, so a later call reuses them and only sets the
    // modes again. The scope item is tried again on each call while it is absent.
    if (!m_system) {
        m_system = std::make_unique<forms::LinkSource>(w, m_hub, "System");
        m_chartItem = std::make_unique<chart::ChartLinkItem>(*m_system, w.ScopeDsp());
    }
    if (!m_scopeItem) m_scopeItem = ServeScopeControlItem(w, *m_system, scopeControl);
    if (!m_control) {
        m_control = std::make_unique<forms::LinkSource>(m_parser->Window(), m_hub, "Control");
        // A command executed on the Control topic goes to the parser, and the parser's answer is
        // returned to the hub.
        m_control->OnLinkExecute = [this](const std::string& command) { return m_parser->Execute(command); };
    }
    m_system->SetMode(forms::LinkMode::Source);
    if (m_parser->Loaded()) m_control->SetMode(forms::LinkMode::Source);
    forms::RunLinkCommandsFromMainLoop(m_hub);
    // A dialog of the toolkit's own (a message box, the file dialog) runs its
    // own loop, where no command can run: refused at once like a modal form.
    m_hub.SetBusyProbe(
        [] { return forms::Application::Instance().ModalDepth() > 0 || QApplication::activeModalWidget() != nullptr; });
    // A server that fails to start is reported, and the program goes on without it.
    if (!m_server) m_server = std::make_unique<platform::LinkServer>(m_hub);
    std::string reason;
    platform::LinkServerOptions options;
    options.uiWatch = WatchOnUiThread;
    if (!m_server->Start(options, &reason))
        std::fprintf(stderr, "zembra: no link server: %s\n", reason.c_str());
}

// Only the serving and the listening stop. The LinkSource objects stay, so a later StartLinkServer
// serves them again.
void LinkWiring::StopLinkServer() {
    if (m_server) m_server->Stop();
    StopServingScopeControlItem(m_system.get(), m_scopeItem);
    if (m_control) m_control->SetMode(forms::LinkMode::None);
    if (m_system) m_system->SetMode(forms::LinkMode::None);
}

} // namespace zembra::shell
