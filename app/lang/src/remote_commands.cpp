// The remote command language: the DDEParser window and its parser
// controls; each command runs through a RemoteCommandRun (remote_run.h).
#include "zembra/lang/remote_commands.h"

#include "remote_run.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/control_host.h"

namespace zembra::lang {

// Pop never removes the last value: with one value or none left it counts an underflow and returns
// 0 instead, and RemoteCommandRun::Execute turns any nonzero underflow count into a refusal once
// the whole parse is over.
double DDEParameterStack::Pop() {
    if (m_values.size() <= 1) {
        ++m_underflows;
        return 0;
    }
    const double v = m_values.back();
    m_values.pop_back();
    return v;
}

DDEParser::DDEParser(RemoteControls controls, RemotePorts ports)
    : m_controls(controls), m_ports(std::move(ports)) {
    m_form.SetCaption("DDE Command Controller");
    m_form.SetVisible(false);
    m_form.KeepInitialState();
    // The three labels are parented to the hidden form and hidden themselves, so results, formats
    // and the topic list are held as captions only.
    for (forms::HiddenLabel* label : {&Results, &Formats, &TopicItemList}) {
        label->SetParent(&m_form);
        label->SetVisible(false);
    }
}

DDEParser::~DDEParser() { Unload(); }

bool DDEParser::Load() {
    if (!m_form.Loaded()) m_form.Load();
    TopicItemList.SetCaption("Formats\tResults");
    Formats.SetCaption("Text");
    Results.SetCaption("");
    m_failure.clear();
    // The old controls are released before the site they were made on is replaced.
    m_grammars.reset();
    m_site = std::make_unique<platform::BasicSite>(true);
    // Built into a local so that m_grammars stays empty when making fails; Execute then reports
    // "not loaded" with m_failure appended.
    auto grammars = std::make_unique<RemoteGrammars>();
    if (!MakeRemoteGrammars(m_site.get(), grammars.get(), m_failure)) return false;
    m_grammars = std::move(grammars);
    return true;
}

// Controls go before their site, then the form.
void DDEParser::Unload() {
    m_grammars.reset();
    m_site.reset();
    if (m_form.Loaded()) m_form.Unload();
}

platform::LinkExecuteResult DDEParser::Execute(const std::string& text) {
    platform::LinkExecuteResult out;
    // A call made while a run is still in progress is turned away rather than nested.
    if (m_running) {
        out.text = "busy: a command is running";
        return out;
    }
    if (!m_grammars) {
        out.text = "the command parser is not loaded" + (m_failure.empty() ? std::string() : ": " + m_failure);
        return out;
    }
    std::string original(platform::ascii::TrimWhite(text));
    if (original.size() > kMaxCommandBytes) {
        // The reported position is one past the limit, the first byte that does not fit.
        out.position = static_cast<int>(kMaxCommandBytes) + 1;
        out.text = "command longer than 8192 bytes";
        return out;
    }
    m_running = true;
    // The guard clears m_running on every way out of Execute, an exception from the run included,
    // so a failed command cannot leave the parser permanently busy.
    struct Reset {
        bool& running;
        ~Reset() { running = false; }
    } reset{m_running};
    RemoteCommandRun run(*m_grammars, m_controls, m_ports, Results, std::move(original));
    out = run.Execute();
    // The depth is read before the run and its stack are destroyed.
    m_lastDepth = run.StackDepth();
    return out;
}

} // namespace zembra::lang
