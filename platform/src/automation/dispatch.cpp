// Dispatch routing, name lookup, events, the typed proxy and the control
// base with its container site.
#include "zembra/platform/dispatch.h"

#include <algorithm>
#include <new>

#include "zembra/platform/persist.h"

namespace zembra::platform {

Component::~Component() = default;
Dispatch::~Dispatch() = default;
ContainerSite::~ContainerSite() = default;

std::optional<DispId> Dispatch::GetIdOfName(std::string_view name) const {
    const ClassInfo* info = TypeInfo();
    if (!info) return std::nullopt;
    if (const MemberInfo* m = info->dispatch.Find(name)) return m->id;
    return std::nullopt;
}

// ---- EventSource ----

// A firing under way, on the stack of its caller. Firings nest when a
// handler fires the same source again; each delivers to the sinks that were
// connected when it began. Should the source be destroyed by a handler, its
// sinks move to the outermost firing, which keeps every handler whole until
// it ends, and the firings go on over them.
struct EventSource::Firing {
    EventSource* source;
    Firing* outer;
    std::vector<Sink>* sinks;
    std::vector<Sink> orphans; // the sinks of a source destroyed meanwhile

    explicit Firing(EventSource& s) : source(&s), outer(s.m_firing), sinks(&s.m_sinks) { s.m_firing = this; }
    ~Firing() {
        if (!source) return; // the source is gone; the outermost firing frees its sinks
        source->m_firing = outer;
        if (!outer && source->m_goneCount != 0) source->DropGone();
    }
    Firing(const Firing&) = delete;
    Firing& operator=(const Firing&) = delete;
};

EventSource::EventSource() = default;

EventSource::~EventSource() {
    if (!m_firing) return;
    Firing* outermost = m_firing;
    while (outermost->outer) outermost = outermost->outer;
    outermost->orphans = std::move(m_sinks);
    for (Firing* f = m_firing; f; f = f->outer) {
        f->source = nullptr;
        f->sinks = &outermost->orphans;
    }
}

EventSource::Cookie EventSource::Connect(EventHandler handler) {
    auto stored = std::make_unique<EventHandler>(std::move(handler));
    m_sinks.push_back(Sink{m_next, std::move(stored), 0});
    const Cookie c = m_next++;
    if (m_next == 0) m_next = 1;
    return c;
}

bool EventSource::Disconnect(Cookie cookie) {
    for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
        if (it->cookie != cookie || it->gone != 0) continue;
        if (m_firing) {
            // Firings begun up to now still deliver to it; it stays until
            // they have all ended.
            it->gone = m_serial;
            ++m_goneCount;
        } else {
            m_sinks.erase(it);
        }
        return true;
    }
    return false;
}

std::size_t EventSource::SinkCount() const { return m_sinks.size() - m_goneCount; }

void EventSource::DropGone() noexcept {
    std::erase_if(m_sinks, [](const Sink& s) { return s.gone != 0; });
    m_goneCount = 0;
}

void EventSource::Fire(DispId id, std::span<Variant> args) {
    Firing firing(*this);
    const std::uint64_t serial = ++m_serial;
    // Sinks connected from here on sit beyond n; the list may grow (and move)
    // under a handler, the handlers themselves never move.
    const std::size_t n = m_sinks.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Sink& sink = (*firing.sinks)[i];
        if (sink.gone != 0 && sink.gone < serial) continue; // gone before this firing began
        const EventHandler& handler = *sink.handler;
        if (handler) handler(id, args);
    }
}

void EventSinkMap::Deliver(const Handlers& handlers, DispId id, std::span<Variant> args) {
    for (const Entry& e : handlers) {
        if (e.id != id) continue;
        const Handler& handler = *e.handler;
        if (handler) handler(args);
        return;
    }
}

EventSinkMap& EventSinkMap::On(DispId id, Handler handler) {
    for (Entry& e : *m_handlers) {
        if (e.id == id) {
            *e.handler = std::move(handler);
            return *this;
        }
    }
    auto stored = std::make_unique<Handler>(std::move(handler));
    m_handlers->push_back(Entry{id, std::move(stored)});
    return *this;
}

void EventSinkMap::operator()(DispId id, std::span<Variant> args) const { Deliver(*m_handlers, id, args); }

EventHandler EventSinkMap::AsHandler() const {
    return [handlers = m_handlers](DispId id, std::span<Variant> args) { Deliver(*handlers, id, args); };
}

ScopedConnection::ScopedConnection(EventSource& source, EventHandler handler)
    : m_source(&source), m_cookie(source.Connect(std::move(handler))) {}

ScopedConnection::ScopedConnection(ScopedConnection&& other) noexcept
    : m_source(other.m_source), m_cookie(other.m_cookie) {
    other.m_source = nullptr;
}

ScopedConnection& ScopedConnection::operator=(ScopedConnection&& other) noexcept {
    if (this != &other) {
        Disconnect();
        m_source = other.m_source;
        m_cookie = other.m_cookie;
        other.m_source = nullptr;
    }
    return *this;
}

ScopedConnection::~ScopedConnection() { Disconnect(); }

void ScopedConnection::Disconnect() {
    if (m_source) m_source->Disconnect(m_cookie);
    m_source = nullptr;
}

// ---- DispatchObject ----

DispatchObject::DispatchObject(const ClassInfo* info) : m_info(info) {}
DispatchObject::~DispatchObject() = default;

DispatchObject::Entry& DispatchObject::EntryToBind(DispId id) {
    std::unique_ptr<Entry>* slot = nullptr;
    if (id >= 0 && id < kDirectIds) {
        const auto at = static_cast<std::size_t>(id);
        if (m_direct.size() <= at) m_direct.resize(at + 1);
        slot = &m_direct[at];
    } else {
        auto it = std::lower_bound(m_others.begin(), m_others.end(), id,
                                   [](const auto& e, DispId key) { return e.first < key; });
        if (it == m_others.end() || it->first != id) it = m_others.emplace(it, id, nullptr);
        slot = &it->second;
    }
    if (!*slot) {
        auto entry = std::make_unique<Entry>();
        if (const MemberInfo* m = m_info ? m_info->dispatch.Find(id) : nullptr) {
            entry->fewest = m->RequiredParams();
            entry->most = m->params.size();
        }
        *slot = std::move(entry);
    }
    return **slot;
}

inline const DispatchObject::Entry* DispatchObject::FindEntry(DispId id) const {
    if (id >= 0 && id < kDirectIds) {
        const auto at = static_cast<std::size_t>(id);
        return at < m_direct.size() ? m_direct[at].get() : nullptr;
    }
    auto it = std::lower_bound(m_others.begin(), m_others.end(), id,
                               [](const auto& e, DispId key) { return e.first < key; });
    return it != m_others.end() && it->first == id ? it->second.get() : nullptr;
}

void DispatchObject::BindGet(DispId id, Getter getter) { EntryToBind(id).get = std::move(getter); }
void DispatchObject::BindPut(DispId id, Setter setter) { EntryToBind(id).put = std::move(setter); }
void DispatchObject::BindMethod(DispId id, Method method) { EntryToBind(id).call = std::move(method); }

std::optional<DispId> DispatchObject::GetIdOfName(std::string_view name) const { return Dispatch::GetIdOfName(name); }

namespace {

// The source an error leaving an object's Invoke names: its class's
// programmatic id (or name). Made only when an error is raised.
std::string SourceOf(const ClassInfo* info) {
    return info ? (info->progId.empty() ? info->name : info->progId) : std::string();
}

} // namespace

Variant DispatchObject::Invoke(DispId id, InvokeKind kind, std::span<Variant> args) {
    // The description is a static table: still there should a handler
    // destroy this object before it raises.
    const ClassInfo* const info = m_info;
    try {
        const Entry* entry = FindEntry(id);
        if (!entry) RaiseError(kErrNotSupported);
        const std::size_t count = args.size();
        if (kind == InvokeKind::PropertyPut) {
            // Indices, then the value.
            if (count < 1 || count - 1 < entry->fewest || count - 1 > entry->most) RaiseError(kErrWrongArgCount);
        } else if (count < entry->fewest) {
            RaiseError(kErrArgNotOptional);
        } else if (count > entry->most) {
            RaiseError(kErrWrongArgCount);
        }
        switch (kind) {
        case InvokeKind::PropertyGet:
        case InvokeKind::Method:
            // A late-bound "x = obj.Name(a)" may reach a method or a
            // property; both kinds call whichever the member has.
            if (kind == InvokeKind::Method && entry->call) return entry->call(args);
            if (entry->get) return entry->get(args);
            if (entry->call) return entry->call(args);
            if (entry->put) RaiseError(kErrGetNotSupported);
            break;
        case InvokeKind::PropertyPut:
            if (entry->put) {
                entry->put(args.first(count - 1), args.back());
                return Variant();
            }
            if (entry->call) RaiseError(kErrWrongArgCount);
            if (entry->get) RaiseError(kErrSetNotSupported);
            break;
        }
        RaiseError(kErrNotSupported);
    } catch (AutomationError& e) {
        if (e.source().empty()) e.SetSource(SourceOf(info));
        throw;
    } catch (const runtime::RuntimeError& e) {
        throw AutomationError::FromNumber(e.number(), e.what(), SourceOf(info));
    } catch (const std::bad_alloc&) {
        throw AutomationError::FromNumber(kErrOutOfMemory, {}, SourceOf(info));
    } catch (const std::exception& e) {
        throw AutomationError(kE_Fail, e.what(), SourceOf(info));
    }
}

// ---- DispatchProxy ----

// The object stays alive for the call without a reference of its own as
// long as the proxy holds it; when the proxy lets go of it meanwhile (an
// event handler of the call reassigns or destroys the proxy), the outermost
// call on that object takes one.
struct DispatchProxy::CallFrame {
    const DispatchProxy* proxy; // null once the proxy is gone
    CallFrame* outer;
    Dispatch* object;
    std::shared_ptr<Dispatch> kept;

    CallFrame(const DispatchProxy& p, Dispatch* o) : proxy(&p), outer(p.m_call), object(o) { p.m_call = this; }
    ~CallFrame() {
        if (proxy) proxy->m_call = outer;
    }
    CallFrame(const CallFrame&) = delete;
    CallFrame& operator=(const CallFrame&) = delete;
};

DispatchProxy::DispatchProxy(DispatchProxy&& other) noexcept {
    other.KeepForCalls();
    m_object = std::move(other.m_object);
    m_names = std::move(other.m_names);
}

DispatchProxy& DispatchProxy::operator=(const DispatchProxy& other) {
    if (this != &other) {
        KeepForCalls();
        m_object = other.m_object;
        m_names = other.m_names;
    }
    return *this;
}

DispatchProxy& DispatchProxy::operator=(DispatchProxy&& other) noexcept {
    if (this != &other) {
        KeepForCalls();
        other.KeepForCalls();
        m_object = std::move(other.m_object);
        m_names = std::move(other.m_names);
    }
    return *this;
}

DispatchProxy::~DispatchProxy() {
    KeepForCalls();
    LeaveCalls();
}

void DispatchProxy::KeepForCalls() const noexcept {
    if (!m_call || !m_object) return;
    CallFrame* outermost = nullptr;
    for (CallFrame* c = m_call; c; c = c->outer)
        if (c->object == m_object.get()) outermost = c;
    if (outermost && !outermost->kept) outermost->kept = m_object;
}

void DispatchProxy::LeaveCalls() const noexcept {
    for (CallFrame* c = m_call; c; c = c->outer) c->proxy = nullptr;
    m_call = nullptr;
}

DispId DispatchProxy::IdOf(std::string_view name) const {
    for (const auto& [n, id] : m_names)
        if (NamesEqual(n, name)) return id;
    if (!m_object) RaiseError(kErrObjectNotSet);
    auto id = m_object->GetIdOfName(name);
    if (!id) throw AutomationError::FromNumber(kErrNotSupported, {}, std::string(name));
    m_names.emplace_back(std::string(name), *id);
    return *id;
}

Variant DispatchProxy::Invoke(DispId id, InvokeKind kind, std::span<Variant> args) const {
    Dispatch* const object = m_object.get();
    if (!object) RaiseError(kErrObjectNotSet);
    CallFrame call(*this, object);
    return object->Invoke(id, kind, args);
}

// ---- Control ----

Control::Control(const ClassInfo* info) : DispatchObject(info) {
    BindProperty(
        kDispIdEnabled, [this] { return m_enabled; },
        [this](const Variant& v) {
            bool e = v.ToBool();
            if (e != m_enabled) {
                m_enabled = e;
                SetModifiedFlag();
            }
        });
}

Control::~Control() = default;

void Control::BoundPropertyChanged(DispId id) {
    if (m_site) m_site->OnPropertyChanged(id);
}

void Control::DoPropExchange(PropExchange& /*px*/) {}

} // namespace zembra::platform
