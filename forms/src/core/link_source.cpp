// Forms as link sources, the hub's commands on the main loop, and the
// modal-free scope of a remote command.
#include "zembra/forms/link_source.h"

#include <algorithm>

#include "zembra/forms/main_loop.h"
#include "zembra/platform/ascii.h"

namespace zembra::forms {
namespace ascii = platform::ascii;

LinkSource::LinkSource(Form& form, platform::LinkHub& hub, std::string topic)
    : m_form(form), m_hub(hub), m_topic(std::move(topic)) {
    // The unload observer ties the served topic to the form's lifetime: when the form unloads,
    // SetMode(None) drops the caption observers and removes the topic from the hub.
    m_unloadObserver = m_form.AddUnloadObserver([this] { SetMode(LinkMode::None); });
}

LinkSource::~LinkSource() {
    // Serving stops before the unload observer is removed, so the hub is not left holding this
    // object once it is destroyed.
    SetMode(LinkMode::None);
    m_form.RemoveUnloadObserver(m_unloadObserver);
}

// Only None and serving are told apart: any mode other than None makes this object the source of
// m_topic. Already serving that same topic returns true at once. Otherwise any old topic is torn
// down, the form is loaded and the topic is added. The result is false, with the mode left at
// None, only when the hub's AddTopic fails.
bool LinkSource::SetMode(LinkMode mode) {
    if (mode == LinkMode::None) {
        if (m_mode == LinkMode::Source) {
            m_mode = LinkMode::None;
            Unwatch();
            m_hub.RemoveTopic(m_servedTopic);
            m_servedTopic.clear();
        }
        return true;
    }
    if (m_mode == LinkMode::Source && m_servedTopic == m_topic) {
        return true;
    }
    SetMode(LinkMode::None);
    // Loading runs the form's Load handler, which can call SetMode itself; the check after it
    // keeps the topic from being added a second time.
    m_form.Load();
    if (m_mode == LinkMode::Source && m_servedTopic == m_topic) {
        return true; // the form's Load handler set the mode itself
    }
    if (!m_hub.AddTopic(m_topic, this)) {
        return false;
    }
    // The name actually added is kept apart from m_topic, so teardown removes that name even if
    // m_topic later differs.
    m_servedTopic = m_topic;
    m_mode = LinkMode::Source;
    Watch();
    return true;
}

// An unindexed control (Index below 0) gives its bare name; an indexed one gives, for example,
// "lblPrice(3)" for name lblPrice with index 3.
std::string LinkSource::ItemName(const Control& label) {
    if (label.Index() < 0) {
        return label.Name();
    }
    return label.Name() + "(" + std::to_string(label.Index()) + ")";
}

const std::vector<LinkSource::LabelItem>& LinkSource::Labels() const {
    // A request asks for one label of a form of hundreds of controls: the
    // walk is kept until the tree changes (names and indexes never do).
    if (m_labelsWalked && m_labelsVersion == Control::TreeVersion()) {
        return m_labels;
    }
    m_labels.clear();
    m_labelAt.clear();
    // Depth-first walk with an explicit stack. A named label is listed and not descended into.
    // Nameless labels are skipped, and only containers are walked further.
    std::vector<const Container*> pending{&m_form};
    while (!pending.empty()) {
        const Container* container = pending.back();
        pending.pop_back();
        for (Control* child : container->Children()) {
            if (auto* label = dynamic_cast<Label*>(child); label != nullptr && !label->Name().empty()) {
                m_labels.push_back({label, ItemName(*label)});
                // Keys are lower-cased so lookups ignore case. emplace keeps the first label when
                // two names match ignoring case, so the later one appears in Items but FindLabel
                // never returns it.
                m_labelAt.emplace(ascii::ToLower(m_labels.back().name), m_labels.size() - 1);
            } else if (auto* inner = dynamic_cast<const Container*>(child)) {
                pending.push_back(inner);
            }
        }
    }
    m_labelsVersion = Control::TreeVersion();
    m_labelsWalked = true;
    return m_labels;
}

Label* LinkSource::FindLabel(std::string_view item) const {
    // Labels() runs first so that m_labelAt reflects the current tree before the lookup.
    const std::vector<LabelItem>& labels = Labels();
    const auto it = m_labelAt.find(ascii::ToLower(item));
    return it == m_labelAt.end() ? nullptr : labels[it->second].label;
}

// One caption observer is added per label listed now. It reports under the served topic, with the
// changed label's item name, and only while serving. The ids are kept so that Unwatch can remove
// exactly these observers.
void LinkSource::Watch() {
    for (const LabelItem& item : Labels()) {
        Label* label = item.label;
        const int id = label->AddCaptionObserver([this](const Label& changed) {
            if (m_mode == LinkMode::Source) {
                m_hub.ItemChanged(m_servedTopic, ItemName(changed));
            }
        });
        m_watched.emplace_back(label, id);
    }
}

void LinkSource::Unwatch() {
    for (auto& [label, id] : m_watched) {
        label->RemoveCaptionObserver(id);
    }
    m_watched.clear();
}

void LinkSource::AddItem(std::string name, std::vector<std::string> formats, ItemData data) {
    // An item given no formats offers "Text". The first format listed is the one served when a
    // request names none.
    if (formats.empty()) {
        formats.emplace_back("Text");
    }
    m_items.push_back({std::move(name), std::move(formats), std::move(data)});
}

void LinkSource::RemoveItem(std::string_view name) {
    // Every code item whose name matches ignoring case is removed, not just the first.
    std::erase_if(m_items, [&](const CodeItem& item) { return ascii::EqualNoCase(item.name, name); });
}

// Code items have to announce their own changes here; labels are announced by their caption
// observers.
void LinkSource::ItemChanged(std::string_view item) {
    if (m_mode == LinkMode::Source) {
        m_hub.ItemChanged(m_servedTopic, item);
    }
}

// Labels come first, in walk order, then code items; a name present in both is listed twice.
std::vector<std::string> LinkSource::Items() {
    std::vector<std::string> names;
    for (const LabelItem& label : Labels()) {
        names.push_back(label.name);
    }
    for (const auto& item : m_items) {
        names.push_back(item.name);
    }
    return names;
}

// Code items are searched before labels, so a code item hides a label with the same name. An empty
// wanted format picks the item's first format. A missing or empty data callback, or one returning
// nothing, still gives Found with empty data.
platform::LinkLookup LinkSource::Request(std::string_view item, std::string_view wanted, std::string* format,
                                         std::string* data) {
    for (const auto& code : m_items) {
        if (!ascii::EqualNoCase(code.name, item)) {
            continue;
        }
        auto it = wanted.empty() ? code.formats.begin()
                                 : std::find_if(code.formats.begin(), code.formats.end(),
                                                [&](const std::string& f) { return ascii::EqualNoCase(f, wanted); });
        if (it == code.formats.end()) {
            return platform::LinkLookup::NoFormat;
        }
        std::optional<std::string> bytes = code.data ? code.data(*it) : std::nullopt;
        *format = *it;
        *data = bytes ? std::move(*bytes) : std::string();
        return platform::LinkLookup::Found;
    }
    const Label* label = FindLabel(item);
    if (label == nullptr) {
        return platform::LinkLookup::NoItem;
    }
    // Labels offer only Text, matched ignoring case; an empty wanted format also means Text.
    if (!wanted.empty() && !ascii::EqualNoCase(wanted, "Text")) {
        return platform::LinkLookup::NoFormat;
    }
    *format = "Text";
    *data = label->Caption();
    return platform::LinkLookup::Found;
}

// Without a handler, the base LinkTopic behaviour runs. Otherwise the handler runs inside a
// RemoteCommandScope, so a message box or file dialog it opens is answered by refusal and does not
// wait for a user.
platform::LinkExecuteResult LinkSource::Execute(const std::string& command) {
    if (!OnLinkExecute) {
        return LinkTopic::Execute(command);
    }
    RemoteCommandScope scope;
    platform::LinkExecuteResult result = OnLinkExecute(command);
    if (scope.Refused()) {
        // A refusal during the command turns an accepted result into a rejection carrying the
        // scope's reason. A rejection without text gets that reason, and a rejection with its own
        // text keeps that text.
        if (result.accepted) {
            result = {false, 0, scope.Reason()};
        } else if (result.text.empty()) {
            result.text = scope.Reason();
        }
    }
    return result;
}

void LinkSource::LinkOpened() {
    if (OnLinkOpen) {
        OnLinkOpen();
    }
}

void LinkSource::LinkClosed() {
    if (OnLinkClose) {
        OnLinkClose();
    }
}

// Execute jobs from the hub are posted to the main loop's work queue. The hub is reported busy
// whenever a modal window is open, meaning modal depth above 0.
void RunLinkCommandsFromMainLoop(platform::LinkHub& hub) {
    hub.SetExecuteScheduler([](std::function<void()> job) { MainLoopWork::Post(std::move(job)); });
    hub.SetBusyProbe([] { return Application::Instance().ModalDepth() > 0; });
}

namespace {

// Answers every message box with a refusing button. It records the first prompt as the reason, or
// "refused" for an empty prompt, and later boxes leave that reason as it is.
class RefusingBox : public MessageBoxService {
public:
    explicit RefusingBox(std::shared_ptr<std::string> reason) : m_reason(std::move(reason)) {}
    int Show(const std::string& prompt, int style, const std::string& /*title*/) override {
        if (m_reason->empty()) {
            *m_reason = prompt.empty() ? std::string("refused") : prompt;
        }
        return RemoteCommandScope::RefusingAnswer(style);
    }

private:
    // The reason string is shared with CancellingFiles and the scope, so whichever service refuses
    // first sets the one reason reported.
    std::shared_ptr<std::string> m_reason;
};

class CancellingFiles : public FileDialogService {
public:
    explicit CancellingFiles(std::shared_ptr<std::string> reason) : m_reason(std::move(reason)) {}
    // Every file dialog is cancelled; "cancelled" becomes the reason only if nothing was refused
    // before.
    std::optional<FileChoice> Ask(const FileRequest& /*request*/) override {
        if (m_reason->empty()) {
            *m_reason = "cancelled";
        }
        return std::nullopt;
    }

private:
    std::shared_ptr<std::string> m_reason;
};

} // namespace

// The first of No, Abort, Cancel that the style offers is chosen, in that order: a Yes/No/Cancel
// box gets No, and an OK/Cancel box gets Cancel. A style with none of these gets its first button,
// so a plain OK box gets OK.
int RemoteCommandScope::RefusingAnswer(int style) {
    const std::vector<int> buttons = mb::Buttons(style);
    for (int refusing : {mb::kNo, mb::kAbort, mb::kCancel}) {
        if (std::find(buttons.begin(), buttons.end(), refusing) != buttons.end()) {
            return refusing;
        }
    }
    return buttons.empty() ? mb::kOK : buttons.front();
}

RemoteCommandScope::RemoteCommandScope() : m_reason(std::make_shared<std::string>()) {
    // The replaced services are kept and put back by the destructor, so nested scopes unwind
    // correctly as long as they end in reverse order.
    m_previousMessages = Services::SetMessages(std::make_unique<RefusingBox>(m_reason));
    m_previousFiles = Services::SetFiles(std::make_unique<CancellingFiles>(m_reason));
}

RemoteCommandScope::~RemoteCommandScope() {
    Services::SetMessages(std::move(m_previousMessages));
    Services::SetFiles(std::move(m_previousFiles));
}

} // namespace zembra::forms
