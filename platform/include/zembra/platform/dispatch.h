// Late-bound objects: the Dispatch interface that controls implement and the
// program calls by dispatch identifier, the DispatchObject base that routes
// calls to handlers registered per identifier, a typed proxy for callers,
// event sources and sinks. Everything here runs on the thread that owns the
// object (the UI thread); none of it is thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "zembra/platform/automation_error.h"
#include "zembra/platform/export.h"
#include "zembra/platform/typelib.h"
#include "zembra/platform/variant.h"

namespace zembra::platform {

// The root of every object that a module creates for others (controls,
// persistence objects). Ask for an interface with QueryInterface<I>.
class ZPLATFORM_API Component {
public:
    virtual ~Component();
};

template <class I>
std::shared_ptr<I> QueryInterface(const std::shared_ptr<Component>& object) {
    return std::dynamic_pointer_cast<I>(object);
}

enum class InvokeKind : std::uint8_t { PropertyGet, PropertyPut, Method };

class EventSource;

// A late-bound object.
class ZPLATFORM_API Dispatch : public virtual Component {
public:
    ~Dispatch() override;

    // Calls a member. Arguments are in declaration order (left to right);
    // for PropertyPut the value is the last argument, after any indices.
    // An argument may be a ByRef, through which the callee writes back.
    // Returns the property value or the method's result (Empty for none).
    // Throws AutomationError and nothing else.
    virtual Variant Invoke(DispId id, InvokeKind kind, std::span<Variant> args) = 0;

    // The identifier of a member of the dispatch interface (case-blind), or
    // nullopt. The default looks it up in TypeInfo().
    virtual std::optional<DispId> GetIdOfName(std::string_view name) const;

    // The class's description, or null when it has none.
    virtual const ClassInfo* TypeInfo() const { return nullptr; }

    // The object's outgoing events, or null when it fires none.
    virtual EventSource* Events() { return nullptr; }
};

// Handler of all events of one source: the event's identifier and its
// arguments in declaration order (ByRef arguments may be written).
using EventHandler = std::function<void(DispId id, std::span<Variant> args)>;

// Where a control fires its events; containers connect sinks to it.
class ZPLATFORM_API EventSource {
public:
    using Cookie = std::uint32_t; // 0 is never handed out

    EventSource();
    ~EventSource();
    EventSource(const EventSource&) = delete;
    EventSource& operator=(const EventSource&) = delete;

    Cookie Connect(EventHandler handler);
    // False when the cookie is not connected (already disconnected).
    bool Disconnect(Cookie cookie);
    std::size_t SinkCount() const;

    // Calls every sink connected when the event is fired, in order of
    // connection; a sink connected or disconnected by a handler takes effect
    // from the next event, and a handler stays whole while it runs, even
    // when it is disconnected or the source is destroyed meanwhile. An
    // exception from a handler ends the firing and reaches the caller of
    // Fire.
    void Fire(DispId id, std::span<Variant> args);
    void Fire(DispId id) { Fire(id, std::span<Variant>()); }

private:
    struct Sink {
        Cookie cookie;
        std::unique_ptr<EventHandler> handler; // never moves while it runs
        // 0 while connected; else the serial of the last firing begun when
        // it was disconnected during a firing: firings up to that one still
        // deliver to it, and it is dropped once no firing is under way.
        std::uint64_t gone;
    };
    struct Firing;
    void DropGone() noexcept;

    std::vector<Sink> m_sinks;
    Firing* m_firing = nullptr; // the innermost firing under way
    std::uint64_t m_serial = 0; // of the last firing begun
    std::size_t m_goneCount = 0;
    Cookie m_next = 1;
};

// A container-side sink that maps event identifiers to handlers; pass it
// to EventSource::Connect. Events without a handler are ignored.
class ZPLATFORM_API EventSinkMap {
public:
    using Handler = std::function<void(std::span<Variant> args)>;
    EventSinkMap& On(DispId id, Handler handler);
    void operator()(DispId id, std::span<Variant> args) const;
    // As an EventHandler that shares this map's handlers.
    EventHandler AsHandler() const;

private:
    // A source has a few events: a short list, each handler where it was
    // made (a handler may add another while it runs).
    struct Entry {
        DispId id;
        std::unique_ptr<Handler> handler;
    };
    using Handlers = std::vector<Entry>;
    static void Deliver(const Handlers& handlers, DispId id, std::span<Variant> args);
    std::shared_ptr<Handlers> m_handlers = std::make_shared<Handlers>();
};

// Connects a sink for its lifetime; disconnects on destruction. The source
// must outlive the connection, or be released first with Release().
class ZPLATFORM_API ScopedConnection {
public:
    ScopedConnection() = default;
    ScopedConnection(EventSource& source, EventHandler handler);
    ScopedConnection(ScopedConnection&& other) noexcept;
    ScopedConnection& operator=(ScopedConnection&& other) noexcept;
    ~ScopedConnection();
    void Disconnect();
    void Release() { m_source = nullptr; }
    bool Connected() const { return m_source != nullptr; }

private:
    EventSource* m_source = nullptr;
    EventSource::Cookie m_cookie = 0;
};

// Base of objects that answer Invoke by handlers registered per identifier.
// With a ClassInfo, argument counts are checked against the member table
// (error 450); unknown identifiers raise 438; a get without a getter raises
// 394 and a put without a setter 383. A RuntimeError thrown by a handler
// leaves Invoke as the AutomationError of its number, std::bad_alloc as 7,
// any other std::exception as E_FAIL with its text. The error's source is
// set to the class's programmatic id when the handler left it empty.
class ZPLATFORM_API DispatchObject : public Dispatch {
public:
    using Args = std::span<Variant>;
    using Getter = std::function<Variant(Args indices)>;
    using Setter = std::function<void(Args indices, const Variant& value)>;
    using Method = std::function<Variant(Args args)>;

    ~DispatchObject() override;

    Variant Invoke(DispId id, InvokeKind kind, std::span<Variant> args) override;
    std::optional<DispId> GetIdOfName(std::string_view name) const override;
    const ClassInfo* TypeInfo() const override { return m_info; }
    EventSource* Events() override { return &m_events; }

protected:
    // The class description must outlive the object (a static table).
    explicit DispatchObject(const ClassInfo* info = nullptr);

    void BindGet(DispId id, Getter getter);
    void BindPut(DispId id, Setter setter);
    void BindMethod(DispId id, Method method);

    // A plain (unindexed) property: get returns anything a Variant can be
    // made from; set takes the value as a Variant. Either may be nullptr.
    template <class G, class S>
    void BindProperty(DispId id, G get, S set);
    // An indexed property: get(Args indices), set(Args indices, value).
    template <class G, class S>
    void BindIndexed(DispId id, G get, S set);
    // A method: f(Args) returning a value or void.
    template <class F>
    void BindCall(DispId id, F f);

    // Fires one of this object's events.
    void FireEvent(DispId id, std::span<Variant> args) { m_events.Fire(id, args); }
    template <class... A>
    void FireEvent(DispId id, A&&... args) {
        Variant list[] = {Variant(std::forward<A>(args))..., Variant()};
        m_events.Fire(id, std::span<Variant>(list, sizeof...(A)));
    }

private:
    struct Entry {
        Getter get;
        Setter put;
        Method call;
        // How many arguments a get or a call takes (a put one more), from
        // the class description when it is first bound (a static table);
        // any number for a member it does not describe.
        std::size_t fewest = 0;
        std::size_t most = static_cast<std::size_t>(-1);
    };
    Entry& EntryToBind(DispId id);
    const Entry* FindEntry(DispId id) const;

    const ClassInfo* m_info;
    // Identifiers 0 .. kDirectIds - 1 by position, the others (the stock
    // members' negative ones, large ones) in a list sorted by identifier.
    // Each entry stays where it was made while calls run.
    static constexpr DispId kDirectIds = 1024;
    std::vector<std::unique_ptr<Entry>> m_direct;
    std::vector<std::pair<DispId, std::unique_ptr<Entry>>> m_others;
    EventSource m_events;
};

template <class G, class S>
void DispatchObject::BindProperty(DispId id, G get, S set) {
    if constexpr (!std::is_same_v<G, std::nullptr_t>) BindGet(id, [g = std::move(get)](Args) { return Variant(g()); });
    if constexpr (!std::is_same_v<S, std::nullptr_t>)
        BindPut(id, [s = std::move(set)](Args, const Variant& v) { s(v); });
}

template <class G, class S>
void DispatchObject::BindIndexed(DispId id, G get, S set) {
    if constexpr (!std::is_same_v<G, std::nullptr_t>)
        BindGet(id, [g = std::move(get)](Args a) { return Variant(g(a)); });
    if constexpr (!std::is_same_v<S, std::nullptr_t>)
        BindPut(id, [s = std::move(set)](Args a, const Variant& v) { s(a, v); });
}

template <class F>
void DispatchObject::BindCall(DispId id, F f) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&, Args>>)
        BindMethod(id, [f = std::move(f)](Args a) mutable {
            f(a);
            return Variant();
        });
    else
        BindMethod(id, [f = std::move(f)](Args a) mutable { return Variant(f(a)); });
}

// A typed caller of a Dispatch by identifier or by name:
//   DispatchProxy scope(obj);
//   scope.Put(14, int16_t{1});            // ChnThis = 1
//   float v = scope.Get<float>(49, int16_t{3});
//   scope.Call<int16_t>("InitTDiv");
// Arguments are anything a Variant can be made from (Variant::Ref(x) for a
// by-reference one). Errors are the object's AutomationError; an unknown
// name raises 438.
class ZPLATFORM_API DispatchProxy {
public:
    DispatchProxy() = default;
    explicit DispatchProxy(std::shared_ptr<Dispatch> object) : m_object(std::move(object)) {}
    // A proxy may be copied, moved, assigned or destroyed while a call made
    // through it runs (by an event handler of that call, say): the object
    // called lives until the call returns.
    DispatchProxy(const DispatchProxy& other) : m_object(other.m_object), m_names(other.m_names) {}
    DispatchProxy(DispatchProxy&& other) noexcept;
    DispatchProxy& operator=(const DispatchProxy& other);
    DispatchProxy& operator=(DispatchProxy&& other) noexcept;
    ~DispatchProxy();

    const std::shared_ptr<Dispatch>& Object() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    // The identifier of a name (cached per proxy).
    DispId IdOf(std::string_view name) const;

    Variant Invoke(DispId id, InvokeKind kind, std::span<Variant> args) const;

    template <class T = Variant, class... A>
    T Get(DispId id, A&&... indices) const {
        return Convert<T>(InvokeWith(id, InvokeKind::PropertyGet, std::forward<A>(indices)...));
    }
    template <class T = Variant, class... A>
    T Get(std::string_view name, A&&... indices) const {
        return Get<T>(IdOf(name), std::forward<A>(indices)...);
    }
    // The value is the last argument, after any indices.
    template <class... A>
    void Put(DispId id, A&&... indicesThenValue) const {
        static_assert(sizeof...(A) >= 1, "Put needs a value");
        InvokeWith(id, InvokeKind::PropertyPut, std::forward<A>(indicesThenValue)...);
    }
    template <class... A>
    void Put(std::string_view name, A&&... indicesThenValue) const {
        Put(IdOf(name), std::forward<A>(indicesThenValue)...);
    }
    template <class T = Variant, class... A>
    T Call(DispId id, A&&... args) const {
        return Convert<T>(InvokeWith(id, InvokeKind::Method, std::forward<A>(args)...));
    }
    template <class T = Variant, class... A>
    T Call(std::string_view name, A&&... args) const {
        return Call<T>(IdOf(name), std::forward<A>(args)...);
    }

private:
    template <class... A>
    Variant InvokeWith(DispId id, InvokeKind kind, A&&... args) const {
        Variant list[] = {Variant(std::forward<A>(args))..., Variant()};
        return Invoke(id, kind, std::span<Variant>(list, sizeof...(A)));
    }
    template <class T>
    static T Convert(Variant v) {
        if constexpr (std::is_void_v<T>)
            return;
        else if constexpr (std::is_same_v<T, Variant>)
            return v;
        else
            return v.To<T>();
    }

    // A call under way through this proxy (on the caller's stack).
    struct CallFrame;
    // Before the proxy lets go of its object: a call that runs on it takes
    // a reference of its own.
    void KeepForCalls() const noexcept;
    // Before the proxy goes: its calls no longer refer to it.
    void LeaveCalls() const noexcept;

    std::shared_ptr<Dispatch> m_object;
    mutable std::vector<std::pair<std::string, DispId>> m_names;
    mutable CallFrame* m_call = nullptr; // the innermost call under way
};

// What a control may ask of the container that holds it.
class ZPLATFORM_API ContainerSite {
public:
    virtual ~ContainerSite();
    // The ambient user mode: true at run time, false at design time.
    virtual bool AmbientUserMode() const = 0;
    // The control's persistent state became modified.
    virtual void OnControlModified() {}
    // A bound property of the control changed (the container may refresh).
    virtual void OnPropertyChanged(DispId /*id*/) {}
};

// A site with a settable user mode that records what the control told it;
// for the program's simple hosting and for tests.
class ZPLATFORM_API BasicSite : public ContainerSite {
public:
    explicit BasicSite(bool userMode = true) : m_userMode(userMode) {}
    bool AmbientUserMode() const override { return m_userMode; }
    void SetUserMode(bool userMode) { m_userMode = userMode; }
    void OnControlModified() override { ++m_modifiedCount; }
    void OnPropertyChanged(DispId id) override { m_changed.push_back(id); }

    int ModifiedCount() const { return m_modifiedCount; }
    const std::vector<DispId>& ChangedProperties() const { return m_changed; }
    void ClearRecord() {
        m_modifiedCount = 0;
        m_changed.clear();
    }

private:
    bool m_userMode;
    int m_modifiedCount = 0;
    std::vector<DispId> m_changed;
};

class PropExchange;

// Base of controls: a DispatchObject with a container site, the modified
// flag, the stock Enabled property (kDispIdEnabled, Bool) and the property
// exchange pass that persistence runs.
class ZPLATFORM_API Control : public DispatchObject {
public:
    ~Control() override;

    // The site is not owned; the container keeps it alive while it is set
    // and sets null before it goes away.
    void SetClientSite(ContainerSite* site) { m_site = site; }
    ContainerSite* ClientSite() const { return m_site; }

    // True at run time; run time too when there is no site.
    bool AmbientUserMode() const { return m_site ? m_site->AmbientUserMode() : true; }

    bool IsModified() const { return m_modified; }
    // Setting it (not clearing it) tells the site.
    void SetModifiedFlag(bool modified = true) {
        m_modified = modified;
        if (modified && m_site) m_site->OnControlModified();
    }
    // Tells the site that a bound property changed.
    void BoundPropertyChanged(DispId id);

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }

    // Exchanges the persistent properties in the control's fixed order,
    // loading or saving as px says. The default exchanges nothing.
    virtual void DoPropExchange(PropExchange& px);
    // Resets the properties to their defaults (a new control).
    virtual void OnResetState() {}

protected:
    explicit Control(const ClassInfo* info = nullptr);

private:
    ContainerSite* m_site = nullptr;
    bool m_modified = false;
    bool m_enabled = true;
};

} // namespace zembra::platform
