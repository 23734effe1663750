// The link hub: topics, conversations, requests, watched items and the queue
// of commands, answered on the UI thread.
#include <algorithm>
#include <charconv>

#include "zembra/platform/ascii.h"
#include "zembra/platform/link.h"
#include "zembra/platform/paths.h"

namespace zembra::platform {
namespace {

// Both ids are posted to the hub's own window, and the callback created in the constructor tells
// them apart.
constexpr MessageId kFlushMessage = WM_USER + 1;
constexpr MessageId kExecuteMessage = WM_USER + 2;

// Succeeds only when the whole word is a decimal number that fits in 32 bits and is not zero: "12"
// gives 12, while "12a", "" and "0" fail because from_chars stops early, errs or yields zero.
bool ParseConversation(const std::string& word, std::uint32_t* number) {
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, *number);
    return ec == std::errc() && ptr == end && *number != 0;
}

} // namespace

std::filesystem::path DefaultLinkSocketPath() { return UserRuntimeDirectory() / kLinkSocketName; }

LinkTopic::~LinkTopic() = default;

LinkExecuteResult LinkTopic::Execute(const std::string& /*command*/) {
    return {false, 0, "this topic takes no commands"};
}

// m_alive lets work scheduled outside the window notice that the hub is gone: callbacks hold only
// a weak_ptr to it.
LinkHub::LinkHub() : m_alive(std::make_shared<bool>(true)) {
    m_window = CreateWindow([this](const Message& message) -> std::intptr_t {
        if (message.id == kFlushMessage) {
            FlushChanges();
        } else if (message.id == kExecuteMessage) {
            // The flag is cleared before running so that an EXECUTE queued while the queue runs
            // can post a fresh message.
            m_executesPosted = false;
            RunExecutes();
        }
        return 0;
    });
}

// The flag is set false before the window goes, so a scheduled callback that still locks it does
// nothing.
LinkHub::~LinkHub() {
    *m_alive = false;
    DestroyWindow(m_window);
}

// Topic names match without regard to ASCII case; the returned pointer is into m_topics and is
// invalidated by any push_back or erase on it.
LinkHub::TopicEntry* LinkHub::FindTopic(std::string_view name) {
    auto it = std::find_if(m_topics.begin(), m_topics.end(),
                           [&](const TopicEntry& entry) { return ascii::EqualNoCase(entry.name, name); });
    return it == m_topics.end() ? nullptr : &*it;
}

const LinkHub::TopicEntry* LinkHub::FindTopic(std::string_view name) const {
    // The non-const search does not modify the hub, so the cast only reuses it.
    return const_cast<LinkHub*>(this)->FindTopic(name);
}

bool LinkHub::AddTopic(std::string name, LinkTopic* topic) {
    // Null topics, names IsLinkWord rejects and names already present in any case are refused, so
    // "Prices" and "PRICES" cannot both exist.
    if (topic == nullptr || !IsLinkWord(name) || FindTopic(name) != nullptr) {
        return false;
    }
    m_topics.push_back({std::move(name), topic});
    return true;
}

void LinkHub::RemoveTopic(std::string_view name) {
    TopicEntry* entry = FindTopic(name);
    if (entry == nullptr) {
        return;
    }
    // The name is copied because LinkClosed callbacks may change m_topics and invalidate entry;
    // that is also why the topic is looked up again below.
    const std::string topicName = entry->name;
    for (auto& [id, client] : m_clients) {
        for (auto it = client.conversations.begin(); it != client.conversations.end();) {
            if (ascii::EqualNoCase(it->second.topic, topicName)) {
                // Each conversation on the topic gets CLOSED before its topic hears LinkClosed,
                // and is then erased from its client.
                Send(id, {"CLOSED", std::to_string(it->first)});
                CloseConversation(it->second);
                it = client.conversations.erase(it);
            } else {
                ++it;
            }
        }
    }
    entry = FindTopic(topicName);
    if (entry != nullptr) {
        // The pointer's offset from data() gives the index to erase.
        m_topics.erase(m_topics.begin() + (entry - m_topics.data()));
    }
}

bool LinkHub::HasTopic(std::string_view name) const { return FindTopic(name) != nullptr; }

std::vector<std::string> LinkHub::TopicNames() const {
    std::vector<std::string> names;
    for (const auto& entry : m_topics) {
        names.push_back(entry.name);
    }
    return names;
}

// A topic no longer registered is not told; nothing else is done for the conversation here.
void LinkHub::CloseConversation(Conversation& conversation) {
    if (TopicEntry* entry = FindTopic(conversation.topic)) {
        entry->topic->LinkClosed();
    }
}

// An empty item marks every advise on the topic. Only a pending flag is set, so several changes
// before the flush lead to one Request per advise.
void LinkHub::ItemChanged(std::string_view topic, std::string_view item) {
    bool any = false;
    for (auto& [id, client] : m_clients) {
        for (auto& [number, conversation] : client.conversations) {
            if (!ascii::EqualNoCase(conversation.topic, topic)) {
                continue;
            }
            for (auto& advise : conversation.advises) {
                if (item.empty() || ascii::EqualNoCase(advise.item, item)) {
                    advise.pending = true;
                    any = true;
                }
            }
        }
    }
    if (any) {
        ScheduleFlush();
    }
}

void LinkHub::ScheduleFlush() {
    // At most one flush message is in flight; if PostMessage fails the flag stays false and the
    // next change tries again.
    if (!m_flushPosted) {
        m_flushPosted = PostMessage(m_window, kFlushMessage);
    }
}

void LinkHub::FlushChanges() {
    // The flag is cleared first so that changes reported during this flush schedule another one.
    m_flushPosted = false;
    for (auto& [id, client] : m_clients) {
        for (auto& [number, conversation] : client.conversations) {
            TopicEntry* entry = FindTopic(conversation.topic);
            for (auto& advise : conversation.advises) {
                // Advises whose conversation has no registered topic are skipped and stay pending.
                if (!advise.pending || entry == nullptr) {
                    continue;
                }
                advise.pending = false;
                std::string format;
                std::string data;
                // Nothing is sent when the lookup fails, the value equals the last one sent, or it
                // is too large for a frame; last is updated only when a frame goes out. For
                // example, a value of "5" after "5" sends nothing.
                if (entry->topic->Request(advise.item, advise.format, &format, &data) != LinkLookup::Found ||
                    data == advise.last || data.size() > kLinkMaxReplyData) {
                    continue;
                }
                advise.last = data;
                // HOT advises carry the data in UPDATE; WARM ones get only CHANGED and must
                // REQUEST the value.
                if (advise.hot) {
                    Send(id, {"UPDATE", std::to_string(number), advise.item, format}, data);
                } else {
                    Send(id, {"CHANGED", std::to_string(number), advise.item});
                }
            }
        }
    }
}

void LinkHub::SetExecuteScheduler(Scheduler scheduler) { m_scheduler = std::move(scheduler); }
void LinkHub::SetBusyProbe(std::function<bool()> busy) { m_busy = std::move(busy); }
void LinkHub::SetSender(Sender sender, Dropper dropper) {
    m_sender = std::move(sender);
    m_dropper = std::move(dropper);
}

// With no sender set, frames are discarded.
void LinkHub::Send(ClientId client, const std::vector<std::string>& words, std::string_view payload) {
    if (m_sender) {
        m_sender(client, EncodeLinkFrame(words, payload));
    }
}

void LinkHub::ClientFrame(ClientId client, LinkFrame frame) {
    // The first frame from an id creates its state; requests are queued in arrival order and
    // answered from the front, so replies keep that order.
    Client& state = m_clients[client];
    if (state.waiting.size() >= kLinkMaxWaitingRequests) {
        // Answering out of turn would break the order of replies: the client
        // goes instead.
        ClientClosed(client);
        if (m_dropper) {
            // false asks for the connection to go without waiting for queued output, unlike
            // Finish.
            m_dropper(client, false);
        }
        return;
    }
    state.waiting.push_back({Waiting::Kind::Request, std::move(frame)});
    Serve(client);
}

void LinkHub::ClientFailed(ClientId client, std::string reason) {
    // Broken and Ended entries queue behind earlier requests, so those are answered first.
    m_clients[client].waiting.push_back({Waiting::Kind::Broken, LinkFrame{{}, std::move(reason)}});
    Serve(client);
}

void LinkHub::ClientEnded(ClientId client) {
    m_clients[client].waiting.push_back({Waiting::Kind::Ended, {}});
    Serve(client);
}

void LinkHub::Finish(ClientId client) {
    // The hub's state goes first, then the dropper closes the connection after writing what is
    // queued.
    ClientClosed(client);
    if (m_dropper) {
        m_dropper(client, true);
    }
}

void LinkHub::ClientClosed(ClientId client) {
    auto it = m_clients.find(client);
    if (it == m_clients.end()) {
        return;
    }
    // The state is moved out and erased before any topic hears LinkClosed, so callbacks that
    // reenter see the client gone; its queued EXECUTEs are discarded too.
    Client state = std::move(it->second);
    m_clients.erase(it);
    m_executes.erase(std::remove_if(m_executes.begin(), m_executes.end(),
                                    [&](const PendingExecute& pending) { return pending.client == client; }),
                     m_executes.end());
    for (auto& [number, conversation] : state.conversations) {
        CloseConversation(conversation);
    }
}

void LinkHub::Serve(ClientId client) {
    while (true) {
        auto it = m_clients.find(client);
        // A blocked client has an EXECUTE outstanding; its queue resumes when RunExecutes answers
        // it.
        if (it == m_clients.end() || it->second.blocked || it->second.waiting.empty()) {
            return;
        }
        // Copied because a handler may close the client and destroy its queue while Handle still
        // reads the frame.
        Waiting next = it->second.waiting.front();
        if (next.kind != Waiting::Kind::Request) {
            // The end of the stream: nothing follows its ERR, if any.
            if (next.kind == Waiting::Kind::Broken) {
                Send(client, {"ERR"}, next.frame.payload);
            }
            Finish(client);
            return;
        }
        // false means an EXECUTE was queued: its frame stays at the front and RunExecutes pops it
        // after replying.
        if (!Handle(client, it->second, next.frame)) {
            return;
        }
        // A topic's handler may have closed the client meanwhile.
        it = m_clients.find(client);
        if (it == m_clients.end()) {
            return;
        }
        it->second.waiting.pop_front();
    }
}

bool LinkHub::Handle(ClientId client, Client& state, const LinkFrame& frame) {
    const auto& words = frame.words;
    if (words.empty()) {
        Send(client, {"ERR"}, "a request without words");
        return true;
    }
    // Verbs are case-insensitive: "connect" is CONNECT.
    const std::string verb = ascii::ToUpper(words[0]);
    auto fail = [&](const std::string& reason) {
        Send(client, {"ERR"}, reason);
        return true;
    };
    auto conversationOf = [&](std::uint32_t* number) -> Conversation* {
        if (words.size() < 2 || !ParseConversation(words[1], number)) {
            return nullptr;
        }
        auto it = state.conversations.find(*number);
        return it == state.conversations.end() ? nullptr : &it->second;
    };
    // Only EXECUTE and POKE may carry a payload; any other verb with data gets ERR.
    const bool takesPayload = verb == "EXECUTE" || verb == "POKE";
    if (!takesPayload && !frame.payload.empty()) {
        return fail(verb + " takes no data");
    }

    if (verb == "CONNECT") {
        if (words.size() != 2) {
            return fail("usage: CONNECT topic");
        }
        TopicEntry* entry = FindTopic(words[1]);
        if (entry == nullptr) {
            return fail("no topic " + words[1]);
        }
        if (state.conversations.size() >= kLinkMaxConversations) {
            return fail("too many conversations");
        }
        // Numbers rise per client and are not reused after DISCONNECT.
        const std::uint32_t number = state.nextConversation++;
        state.conversations[number] = Conversation{entry->name, {}};
        Send(client, {"CONV", std::to_string(number)});
        // The topic hears LinkOpened after the CONV reply has been sent.
        entry->topic->LinkOpened();
        return true;
    }

    std::uint32_t number = 0;
    Conversation* conversation = nullptr;
    if (verb == "DISCONNECT" || verb == "REQUEST" || verb == "ADVISE" || verb == "UNADVISE" || verb == "EXECUTE" ||
        verb == "POKE") {
        conversation = conversationOf(&number);
        if (conversation == nullptr) {
            return fail(words.size() < 2 ? "no conversation given" : "no conversation " + words[1]);
        }
    } else {
        return fail("unknown request " + words[0]);
    }
    // Rather than call a topic that is gone, the request fails.
    TopicEntry* entry = FindTopic(conversation->topic);
    if (entry == nullptr) {
        return fail("conversation " + words[1] + " is closed");
    }

    if (verb == "DISCONNECT") {
        if (words.size() != 2) {
            return fail("usage: DISCONNECT n");
        }
        // Moved out and erased before the reply and LinkClosed, so the topic's callback sees the
        // conversation gone.
        Conversation closing = std::move(*conversation);
        state.conversations.erase(number);
        Send(client, {"OK"});
        CloseConversation(closing);
        return true;
    }
    if (verb == "REQUEST") {
        if (words.size() != 3 && words.size() != 4) {
            return fail("usage: REQUEST n item [format]");
        }
        // No format word gives an empty wanted format, leaving the choice to the topic; the format
        // it returns is echoed in DATA.
        const std::string wanted = words.size() == 4 ? words[3] : std::string();
        std::string format;
        std::string data;
        switch (entry->topic->Request(words[2], wanted, &format, &data)) {
        case LinkLookup::NoItem:
            return fail("no item " + words[2] + " in topic " + entry->name);
        case LinkLookup::NoFormat:
            return fail("item " + words[2] + " has no format " + wanted);
        case LinkLookup::Found:
            break;
        }
        if (data.size() > kLinkMaxReplyData) {
            return fail("the data of " + words[2] + " is longer than a frame");
        }
        Send(client, {"DATA", words[1], words[2], format}, data);
        return true;
    }
    if (verb == "ADVISE") {
        if (words.size() != 4) {
            return fail("usage: ADVISE n item HOT|WARM");
        }
        const std::string mode = ascii::ToUpper(words[3]);
        if (mode != "HOT" && mode != "WARM") {
            return fail("an advise is HOT or WARM");
        }
        std::string format;
        std::string data;
        // The item must exist in its default format; its current value becomes last, so the first
        // flush sends only a real change.
        if (entry->topic->Request(words[2], {}, &format, &data) != LinkLookup::Found) {
            return fail("no item " + words[2] + " in topic " + entry->name);
        }
        auto& advises = conversation->advises;
        auto it = std::find_if(advises.begin(), advises.end(),
                               [&](const Advise& advise) { return ascii::EqualNoCase(advise.item, words[2]); });
        if (it == advises.end()) {
            advises.push_back({words[2], mode == "HOT", format, data, false});
        } else {
            // A repeated ADVISE on the same item only switches HOT or WARM, keeping its format and
            // last value.
            it->hot = mode == "HOT";
        }
        Send(client, {"OK"});
        return true;
    }
    if (verb == "UNADVISE") {
        if (words.size() != 3) {
            return fail("usage: UNADVISE n item");
        }
        auto& advises = conversation->advises;
        auto it = std::find_if(advises.begin(), advises.end(),
                               [&](const Advise& advise) { return ascii::EqualNoCase(advise.item, words[2]); });
        if (it == advises.end()) {
            return fail("no advise on " + words[2]);
        }
        advises.erase(it);
        Send(client, {"OK"});
        return true;
    }
    if (verb == "POKE") {
        if (words.size() != 3) {
            return fail("usage: POKE n item");
        }
        // A well-formed POKE is always answered NAK 0.
        Send(client, {"NAK", "0"}, "pokes are not taken");
        return true;
    }
    // EXECUTE
    if (words.size() != 2) {
        return fail("usage: EXECUTE n");
    }
    // Busy is checked again in RunExecutes, since it can change before the queue runs.
    if (m_busy && m_busy()) {
        Send(client, {"NAK", "0"}, "busy: a dialog is open");
        return true;
    }
    // blocked stops Serve for this client until its EXECUTE is answered.
    state.blocked = true;
    m_executes.push_back({client, number, frame.payload});
    ScheduleExecutes();
    return false;
}

void LinkHub::ScheduleExecutes() {
    // Only one scheduled run at a time.
    if (m_executesPosted) {
        return;
    }
    if (m_scheduler) {
        m_executesPosted = true;
        std::weak_ptr<bool> alive = m_alive;
        m_scheduler([this, alive] {
            // The callback may run after the hub is destroyed; the weak flag guards every member
            // access.
            if (auto live = alive.lock(); live && *live) {
                m_executesPosted = false;
                RunExecutes();
            }
        });
    } else {
        // Without a scheduler the hub's own window runs the queue.
        m_executesPosted = PostMessage(m_window, kExecuteMessage);
    }
}

void LinkHub::RunExecutes() {
    // Execute may pump messages and reenter here; the outer loop drains what was queued meanwhile.
    if (m_executing) {
        return; // the running one goes on with the queue when it ends
    }
    while (!m_executes.empty()) {
        // Taken off the queue before Execute, since a reentrant call may change the queue.
        PendingExecute pending = std::move(m_executes.front());
        m_executes.pop_front();
        auto clientIt = m_clients.find(pending.client);
        if (clientIt == m_clients.end()) {
            continue;
        }
        LinkExecuteResult result;
        auto conversation = clientIt->second.conversations.find(pending.conversation);
        TopicEntry* entry =
            conversation == clientIt->second.conversations.end() ? nullptr : FindTopic(conversation->second.topic);
        if (entry == nullptr) {
            result = {false, 0, "conversation " + std::to_string(pending.conversation) + " is closed"};
        } else if (m_busy && m_busy()) {
            result = {false, 0, "busy: a dialog is open"};
        } else {
            m_executing = true;
            std::weak_ptr<bool> alive = m_alive;
            try {
                result = entry->topic->Execute(pending.command);
            } catch (const std::exception& error) {
                result = {false, 0, std::string("command failed: ") + error.what()};
            }
            // The hub was destroyed during Execute: nothing of it may be touched.
            if (alive.expired()) {
                return;
            }
            m_executing = false;
        }
        // A client closed during Execute gets no reply.
        clientIt = m_clients.find(pending.client);
        if (clientIt == m_clients.end()) {
            continue;
        }
        if (result.accepted) {
            Send(pending.client, {"ACK"}, result.text);
        } else {
            // Negative positions clamp to 0: -1 gives "NAK 0".
            Send(pending.client, {"NAK", std::to_string(std::max(0, result.position))}, result.text);
        }
        clientIt->second.blocked = false;
        if (!clientIt->second.waiting.empty()) {
            // Pops the EXECUTE request that Serve left at the front, then resumes the client's
            // queue.
            clientIt->second.waiting.pop_front();
        }
        Serve(pending.client);
    }
}

std::size_t LinkHub::ConversationCount(std::string_view topic) const {
    std::size_t count = 0;
    for (const auto& [id, client] : m_clients) {
        for (const auto& [number, conversation] : client.conversations) {
            // An empty topic counts every conversation of every client.
            if (topic.empty() || ascii::EqualNoCase(conversation.topic, topic)) {
                ++count;
            }
        }
    }
    return count;
}

} // namespace zembra::platform
