// Dispatch routing, name lookup, events, the typed proxy and the control
// base with its container site.
#include "zembra/platform/dispatch.h"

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

EventSource::EventSource() = default;
EventSource::~EventSource() = default;

EventSource::Cookie EventSource::Connect(EventHandler handler) {
    Cookie c = m_next++;
    if (m_next == 0) m_next = 1;
    m_sinks.push_back(Sink{c, std::make_shared<EventHandler>(std::move(handler))});
    return c;
}

bool EventSource::Disconnect(Cookie cookie) {
    for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
        if (it->cookie == cookie) {
            m_sinks.erase(it);
            return true;
        }
    }
    return false;
}

std::size_t EventSource::SinkCount() const { return m_sinks.size(); }

void EventSource::Fire(DispId id, std::span<Variant> args) {
    // A snapshot, so handlers may connect or disconnect sinks (themselves
    // included) while the event is being delivered. A source has one sink
    // or a few: their snapshot stays on the stack (an event can be fired
    // for every token of a parse).
    constexpr std::size_t kOnStack = 4;
    const std::size_t n = m_sinks.size();
    if (n <= kOnStack) {
        std::shared_ptr<EventHandler> sinks[kOnStack];
        for (std::size_t i = 0; i < n; ++i) sinks[i] = m_sinks[i].handler;
        for (std::size_t i = 0; i < n; ++i)
            if (*sinks[i]) (*sinks[i])(id, args);
        return;
    }
    std::vector<std::shared_ptr<EventHandler>> sinks;
    sinks.reserve(n);
    for (const auto& s : m_sinks) sinks.push_back(s.handler);
    for (const auto& h : sinks)
        if (*h) (*h)(id, args);
}

EventSinkMap& EventSinkMap::On(DispId id, Handler handler) {
    (*m_handlers)[id] = std::move(handler);
    return *this;
}

void EventSinkMap::operator()(DispId id, std::span<Variant> args) const {
    auto it = m_handlers->find(id);
    if (it != m_handlers->end() && it->second) it->second(args);
}

EventHandler EventSinkMap::AsHandler() const {
    auto handlers = m_handlers;
    return [handlers](DispId id, std::span<Variant> args) {
        auto it = handlers->find(id);
        if (it != handlers->end() && it->second) it->second(args);
    };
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

void DispatchObject::BindGet(DispId id, Getter getter) { m_entries[id].get = std::move(getter); }
void DispatchObject::BindPut(DispId id, Setter setter) { m_entries[id].put = std::move(setter); }
void DispatchObject::BindMethod(DispId id, Method method) { m_entries[id].call = std::move(method); }

std::optional<DispId> DispatchObject::GetIdOfName(std::string_view name) const { return Dispatch::GetIdOfName(name); }

void DispatchObject::CheckArgs(DispId id, InvokeKind kind, std::size_t count) const {
    if (!m_info) return;
    const MemberInfo* m = m_info->dispatch.Find(id);
    if (!m) return;
    std::size_t required = m->RequiredParams();
    std::size_t all = m->params.size();
    if (kind == InvokeKind::PropertyPut) {
        // Indices, then the value.
        if (count < 1 || count - 1 < required || count - 1 > all) RaiseError(kErrWrongArgCount);
    } else if (count < required) {
        RaiseError(kErrArgNotOptional);
    } else if (count > all) {
        RaiseError(kErrWrongArgCount);
    }
}

Variant DispatchObject::InvokeEntry(const Entry& entry, DispId id, InvokeKind kind, Args args) {
    switch (kind) {
    case InvokeKind::PropertyGet:
    case InvokeKind::Method:
        // A late-bound "x = obj.Name(a)" may reach a method or a property;
        // both kinds call whichever the member has.
        if (kind == InvokeKind::Method && entry.call) return entry.call(args);
        if (entry.get) return entry.get(args);
        if (entry.call) return entry.call(args);
        if (entry.put) RaiseError(kErrGetNotSupported);
        break;
    case InvokeKind::PropertyPut:
        if (entry.put) {
            entry.put(args.first(args.size() - 1), args.back());
            return Variant();
        }
        if (entry.call) RaiseError(kErrWrongArgCount);
        if (entry.get) RaiseError(kErrSetNotSupported);
        break;
    }
    (void)id;
    RaiseError(kErrNotSupported);
}

Variant DispatchObject::Invoke(DispId id, InvokeKind kind, std::span<Variant> args) {
    const std::string source = m_info ? (m_info->progId.empty() ? m_info->name : m_info->progId) : std::string();
    try {
        auto it = m_entries.find(id);
        if (it == m_entries.end()) RaiseError(kErrNotSupported);
        if (kind == InvokeKind::PropertyPut && args.empty()) RaiseError(kErrWrongArgCount);
        CheckArgs(id, kind, args.size());
        return InvokeEntry(it->second, id, kind, args);
    } catch (AutomationError& e) {
        if (e.source().empty()) e.SetSource(source);
        throw;
    } catch (const runtime::RuntimeError& e) {
        throw AutomationError::FromNumber(e.number(), e.what(), source);
    } catch (const std::bad_alloc&) {
        throw AutomationError::FromNumber(kErrOutOfMemory, {}, source);
    } catch (const std::exception& e) {
        throw AutomationError(kE_Fail, e.what(), source);
    }
}

// ---- DispatchProxy ----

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
    if (!m_object) RaiseError(kErrObjectNotSet);
    // The object lives until the call returns, even when something the call
    // runs (an event handler, say) lets go of this proxy's reference.
    const std::shared_ptr<Dispatch> object = m_object;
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

void Control::SetModifiedFlag(bool modified) {
    m_modified = modified;
    if (modified && m_site) m_site->OnControlModified();
}

void Control::BoundPropertyChanged(DispId id) {
    if (m_site) m_site->OnPropertyChanged(id);
}

void Control::DoPropExchange(PropExchange& /*px*/) {}

} // namespace zembra::platform
