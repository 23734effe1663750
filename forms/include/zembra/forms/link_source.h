// Forms as sources of links for other programs: a form in link mode Source is
// a topic of the link hub, named by its link topic, while it is loaded; each
// named label on it (hidden labels too) is an item holding its caption, an
// element of a label array named "Name(index)"; a caption change is pushed
// to the clients that watch it. Code adds items of its own (a chart's
// picture, a control's table). The link open, close and execute events reach
// the window's code.
//
// Also here: what joins the hub to the main loop (commands run only from the
// main loop's own wait, and are refused while a modal form is open), and the
// scope a remote command runs in, where nothing modal opens.
//
// Thread: the UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zembra/forms/export.h"
#include "zembra/forms/form.h"
#include "zembra/forms/services.h"
#include "zembra/platform/link.h"

namespace zembra::forms {

enum class LinkMode { None = 0, Source = 1 };

// One form's link source. Declare it after the form's controls (it watches
// their captions and must go before they do); it stops serving when the form
// unloads or when it is destroyed. The hub must outlive it.
class ZFORMS_API LinkSource : public platform::LinkTopic {
public:
    LinkSource(Form& form, platform::LinkHub& hub, std::string topic = {});
    ~LinkSource() override;

    const std::string& Topic() const { return m_topic; }
    // A new name takes effect at the next change to Source.
    void SetTopic(std::string topic) { m_topic = std::move(topic); }
    LinkMode Mode() const { return m_mode; }
    // Source: the topic is served from now on (the form loads if it is not
    // loaded); false when the topic's name is not a protocol word or another
    // source serves it. None: the topic goes, its conversations close.
    bool SetMode(LinkMode mode);
    bool Serving() const { return m_mode == LinkMode::Source; }

    // An item served by code: its formats (the first is its own) and its
    // data in one of them (nullopt: no data now).
    using ItemData = std::function<std::optional<std::string>(const std::string& format)>;
    void AddItem(std::string name, std::vector<std::string> formats, ItemData data);
    void RemoveItem(std::string_view name);
    // A code item's data changed: watchers are served the new data.
    void ItemChanged(std::string_view item);

    // The link events: a conversation opened or closed; a command arrived
    // (runs inside a RemoteCommandScope; without a handler the topic refuses
    // commands).
    std::function<void()> OnLinkOpen;
    std::function<void()> OnLinkClose;
    std::function<platform::LinkExecuteResult(const std::string& command)> OnLinkExecute;

    // The link topic.
    std::vector<std::string> Items() override;
    platform::LinkLookup Request(std::string_view item, std::string_view wanted, std::string* format,
                                 std::string* data) override;
    platform::LinkExecuteResult Execute(const std::string& command) override;
    void LinkOpened() override;
    void LinkClosed() override;

    // The item name of a label: its name, or "Name(index)" in a control array.
    static std::string ItemName(const Control& label);

private:
    struct CodeItem {
        std::string name;
        std::vector<std::string> formats;
        ItemData data;
    };
    struct LabelItem {
        Label* label;
        std::string name; // ItemName(*label)
    };
    // The form's named labels in the order of a walk of its tree (each
    // container's children in order, the nested containers after them, the
    // last one first), with their item names; walked again only after the
    // tree changed (Control::TreeVersion).
    const std::vector<LabelItem>& Labels() const;
    // The first of those whose item name is `item` (case-blind); null if none.
    Label* FindLabel(std::string_view item) const;
    void Watch();
    void Unwatch();

    Form& m_form;
    platform::LinkHub& m_hub;
    std::string m_topic;
    std::string m_servedTopic;
    LinkMode m_mode = LinkMode::None;
    std::vector<CodeItem> m_items;
    mutable std::vector<LabelItem> m_labels;
    mutable std::unordered_map<std::string, std::size_t> m_labelAt; // lower-case item name -> m_labels index
    mutable std::uint64_t m_labelsVersion = 0;
    mutable bool m_labelsWalked = false;
    std::vector<std::pair<Label*, int>> m_watched;
    int m_unloadObserver = 0;
};

// Joins a hub to the main loop: its commands run from the main loop's own
// wait (MainLoopWork), one at a time, and one arriving while a modal form is
// open is refused at once.
ZFORMS_API void RunLinkCommandsFromMainLoop(platform::LinkHub& hub);

// While a remote command runs nothing modal may open, since nobody is there
// to answer: a message box answers its refusing button (No, Abort or Cancel,
// OK when it has only that) and its text refuses the command; a file dialog
// answers cancelled. The services in place before come back when the scope
// ends. Scopes do not nest.
class ZFORMS_API RemoteCommandScope {
public:
    RemoteCommandScope();
    ~RemoteCommandScope();
    RemoteCommandScope(const RemoteCommandScope&) = delete;
    RemoteCommandScope& operator=(const RemoteCommandScope&) = delete;

    // True once a box or a dialog was asked for.
    bool Refused() const { return !m_reason->empty(); }
    // The first box's text ("cancelled" for a file dialog).
    const std::string& Reason() const { return *m_reason; }

    // The answer a box of the style gives here.
    static int RefusingAnswer(int style);

private:
    std::shared_ptr<std::string> m_reason;
    std::unique_ptr<MessageBoxService> m_previousMessages;
    std::unique_ptr<FileDialogService> m_previousFiles;
};

} // namespace zembra::forms
