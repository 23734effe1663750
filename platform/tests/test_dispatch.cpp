// Dispatch by identifier and by name, automation errors out of Invoke,
// events with by-reference arguments, the typed proxy, the container site
// and the type-library tables.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "zembra/platform/automation.h"
#include "zembra/testsupport/raises.h"

namespace zp = zembra::platform;
using zp::MemberKind;
using zp::Variant;
using zp::VarType;

namespace {

// One static ClassInfo is shared by every Probe and by Dropping, so FindClass can be checked
// against its address. The member with id 1 and an empty name, flagged by its last field, is the
// hidden one: reachable only by identifier and left out of DescribeTypeLibrary. Scale's factor is
// optional, so RequiredParams is 1. Done's two parameters are by reference and are described as
// Integer*. Errors from a Probe carry "Test.Probe.1" as their source.
const zp::ClassInfo& ProbeInfo() {
    static const zp::ClassInfo info{
        .name = "Probe",
        .classId = zp::Guid::FromString("{11111111-2222-3333-4444-555555555555}"),
        .progId = "Test.Probe.1",
        .dispatch = {.name = "_DProbe",
                     .iid = zp::Guid::FromString("{11111111-2222-3333-4444-555555555556}"),
                     .members =
                         {
                             {"", 1, MemberKind::Property, VarType::I2, {}, {}, {}, true},
                             {"CtlVersion", 2, MemberKind::Property, VarType::I2},
                             {"ChnOffset", 5, MemberKind::Property, VarType::R4},
                             {"Status", 13, MemberKind::Property, VarType::I2},
                             {"Secret", 14, MemberKind::Property, VarType::String},
                             {"Fail", 20, MemberKind::Method, VarType::Empty, {{"how", VarType::I2}}},
                             {"GetVDiv", 49, MemberKind::Method, VarType::R4, {{"index", VarType::I2}}},
                             {"Scale",
                              50,
                              MemberKind::Method,
                              VarType::R8,
                              {{"x", VarType::R8}, {"factor", VarType::R8, false, true}}},
                             {"Volts_Chn", 55, MemberKind::Property, VarType::R4, {{"index", VarType::I2}}},
                             {"Acquire", 60, MemberKind::Method, VarType::I2},
                         }},
        .events = {.name = "_DProbeEvents",
                   .iid = zp::Guid::FromString("{11111111-2222-3333-4444-555555555557}"),
                   .members = {{"Done",
                                1,
                                MemberKind::Event,
                                VarType::Empty,
                                {{"ChnA", VarType::I2, true}, {"ChnB", VarType::I2, true}}},
                               {"Change", 4, MemberKind::Event}}},
    };
    return info;
}

// A small control with one member of each shape.
class Probe : public zp::Control {
public:
    // Binds a handler to each described member. A null getter makes a property write-only, so a
    // get raises 394; a null setter makes it read-only, so a put raises 383. BindCall serves
    // methods, and BindIndexed serves a property that takes an index.
    Probe() : Control(&ProbeInfo()) {
        BindProperty(
            1, [] { return std::int16_t{0}; }, [](const Variant&) {});
        BindProperty(
            2, [this] { return m_version; }, [this](const Variant& v) { m_version = v.ToI2(); });
        BindProperty(
            5, [this] { return m_offset; },
            [this](const Variant& v) {
                // The range is inclusive, from -4 to 4: 4.0 and -4.0 pass, and 4.01 raises 380
                // before m_offset is touched. Only a real change calls SetModifiedFlag, so putting
                // the same value twice tells the site once.
                float f = v.ToR4();
                if (f < -4.0f || f > 4.0f) zp::RaiseError(380, "Invalid property value");
                if (f != m_offset) {
                    m_offset = f;
                    SetModifiedFlag();
                }
            });
        BindProperty(
            13, [] { return std::int16_t{0}; }, nullptr);
        BindProperty(14, nullptr, [this](const Variant& v) { m_secret = v.ToString(); });
        BindCall(20, [](Args a) {
            // Argument 1 throws the runtime's error 6, which surfaces as ControlError(6). Any
            // other value throws a plain std::runtime_error, which surfaces as kE_Fail.
            if (a[0].ToI2() == 1) throw zp::runtime::RuntimeError(6, "Overflow");
            throw std::runtime_error("broken");
        });
        // Offset plus index: with an offset of 1.5 and index 2, the result is 3.5.
        BindCall(49, [this](Args a) { return m_offset + static_cast<float>(a[0].ToI2()); });
        // The factor defaults to 2.0 when omitted: Scale(3) gives 6, and Scale(3, 10) gives 30.
        BindCall(50, [](Args a) { return a[0].ToR8() * (a.size() > 1 ? a[1].ToR8() : 2.0); });
        // A read-only indexed property worth half its index, so index 3 gives 1.5.
        BindIndexed(
            55, [](Args i) { return static_cast<float>(i[0].ToI2()) * 0.5f; }, nullptr);
        // Fires Done with two locals passed by reference, then reads a back. A sink that stores 7
        // leaves m_lastAlarm at 7; with no sink it stays 0. Change follows with no arguments, so
        // Done's handlers run before Change's.
        BindCall(60, [this](Args) {
            std::int16_t a = 0, b = 0;
            FireEvent(1, Variant::Ref(a), Variant::Ref(b));
            m_lastAlarm = a;
            FireEvent(4);
            return std::int16_t{0};
        });
    }
    // onDestroyed lets a test see exactly when the last reference went.
    ~Probe() override {
        if (onDestroyed) onDestroyed();
    }
    std::function<void()> onDestroyed;
    // Initial values the tests read: version 100 reads back as the string "100", and m_lastAlarm
    // stays -1 until Acquire runs.
    std::int16_t m_version = 100;
    float m_offset = 0.0f;
    std::string m_secret;
    std::int16_t m_lastAlarm = -1;
};

// The three parts of a raised automation error, copied out so a test can compare them after the
// call.
struct Raised {
    zp::HResult hr = 0;
    std::string text;
    std::string source;
};

// Runs f through RaisedBy and keeps the error's HRESULT, description and source.
template <class F>
Raised Catch(F f) {
    const auto error = zembra::testsupport::RaisedBy(f);
    return {error.hresult, error.description, error.source};
}

// Members are initialized in declaration order, so the proxy is built from the probe already made;
// the fixture and the proxy each hold a reference.
class DispatchTest : public ::testing::Test {
protected:
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
    zp::DispatchProxy proxy{probe};
};

// Name lookup ignores case: "ctlversion" and "CTLVERSION" both find identifier 2, and the
// identifier and name paths read and write the same m_version.
TEST_F(DispatchTest, ByIdentifierAndByNameReachTheSameMember) {
    proxy.Put(2, std::int16_t{321});
    EXPECT_EQ(proxy.Get<std::int16_t>("CtlVersion"), 321);
    proxy.Put("ctlversion", std::int16_t{7});
    EXPECT_EQ(proxy.Get<std::int16_t>(2), 7);
    EXPECT_EQ(probe->m_version, 7);
    EXPECT_EQ(probe->GetIdOfName("CTLVERSION"), std::optional<zp::DispId>(2));
    EXPECT_EQ(proxy.IdOf("GetVDiv"), 49);
    // Hidden members answer only by identifier.
    EXPECT_EQ(probe->GetIdOfName(""), std::nullopt);
    EXPECT_EQ(proxy.Get<std::int16_t>(1), 0);
    // An unknown name raises 438 from IdOf itself, before any invoke.
    EXPECT_EQ(Catch([&] { proxy.IdOf("NoSuchThing"); }).hr, zp::ControlError(438));
}

TEST_F(DispatchTest, AnAutomationErrorCarriesItsCodeTextAndSourceOutOfInvoke) {
    // The range limits themselves are accepted, and each accepted value reads back unchanged; 0.5
    // is the last one kept.
    for (float ok : {4.0f, -4.0f, 0.5f}) {
        proxy.Put(5, ok);
        EXPECT_EQ(proxy.Get<float>(5), ok);
    }
    Raised r = Catch([&] { proxy.Put(5, 4.01f); });
    // The 380 raised by the setter comes out as this HRESULT with its standard text, and the
    // source is the class's progId.
    EXPECT_EQ(r.hr, 0x800A017Cu);
    EXPECT_EQ(r.text, "Invalid property value");
    EXPECT_EQ(r.source, "Test.Probe.1");
    EXPECT_EQ(probe->m_offset, 0.5f) << "a refused value changes nothing";

    // Also catchable as the runtime's error by number.
    try {
        // The double 9.0 goes through ToR4 in the setter and is refused the same way; here it is
        // caught as the runtime's error with number 380.
        proxy.Put(5, 9.0);
        FAIL() << "no error";
    } catch (const zp::runtime::RuntimeError& e) {
        EXPECT_EQ(e.number(), 380);
    }
}

TEST_F(DispatchTest, RoutingErrors) {
    struct Case {
        const char* label;
        std::function<void()> call;
        zp::HResult hr;
    };
    // Two arguments to Put(2, ...) mean an index plus a value for a property that takes no index,
    // so this raises 450 like too many arguments. A put on method 60 also raises 450. "abc" cannot
    // become the Integer index, so it raises 13.
    const Case cases[] = {
        {"unknown identifier", [&] { proxy.Get(999); }, zp::ControlError(438)},
        {"missing argument", [&] { proxy.Call(49); }, zp::ControlError(449)},
        {"too many arguments", [&] { proxy.Call(49, 1, 2); }, zp::ControlError(450)},
        {"index missing on put", [&] { proxy.Put(2, 1, 2); }, zp::ControlError(450)},
        {"put of a read-only property", [&] { proxy.Put(13, 1); }, zp::ControlError(383)},
        {"get of a write-only property", [&] { proxy.Get(14); }, zp::ControlError(394)},
        {"put of a method", [&] { proxy.Put(60, 1); }, zp::ControlError(450)},
        {"argument type", [&] { proxy.Call(49, "abc"); }, zp::ControlError(13)},
        {"runtime error in a handler", [&] { proxy.Call(20, 1); }, zp::ControlError(6)},
        {"other exception in a handler", [&] { proxy.Call(20, 2); }, zp::kE_Fail},
        {"put without a value",
         [&] {
             std::vector<Variant> none;
             probe->Invoke(2, zp::InvokeKind::PropertyPut, none);
         },
         zp::ControlError(450)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Raised r = Catch(c.call);
        EXPECT_EQ(r.hr, c.hr);
        EXPECT_FALSE(r.text.empty());
        EXPECT_EQ(r.source, "Test.Probe.1");
    }
    // A default-constructed proxy holds no object, so any call through it raises 91.
    EXPECT_EQ(Catch([] { zp::DispatchProxy().Get(2); }).hr, zp::ControlError(91));
}

TEST_F(DispatchTest, TypedProxyCallsWithIndicesOptionalsAndResults) {
    proxy.Put(5, 1.5f);
    // With the offset at 1.5, GetVDiv(2) is 1.5 + 2 = 3.5, and the property get of 49 below, with
    // index 1, gives 2.5.
    EXPECT_EQ(proxy.Call<float>("GetVDiv", std::int16_t{2}), 3.5f);
    // A property get reaches a method too, as a late-bound call does.
    EXPECT_EQ(proxy.Get<float>(49, std::int16_t{1}), 2.5f);
    EXPECT_EQ(proxy.Get<float>("Volts_Chn", std::int16_t{3}), 1.5f);
    EXPECT_EQ(proxy.Call<double>(50, 3.0), 6.0);
    EXPECT_EQ(proxy.Call<double>(50, 3.0, 10.0), 30.0);
    // The I2 value 100 becomes the string "100" on the way out; the int 12 put to the String
    // property arrives as "12".
    EXPECT_EQ(proxy.Get<std::string>(2), "100");
    proxy.Put(14, 12);
    EXPECT_EQ(probe->m_secret, "12");
    // The untyped Get keeps the getter's int16 as VarType::I2.
    EXPECT_EQ(proxy.Get(2).Type(), VarType::I2);
}

TEST_F(DispatchTest, EventHandlersWriteBackByReferenceArguments) {
    std::vector<zp::DispId> seen;
    zp::EventSinkMap sinks;
    // Sinks are keyed by event identifier, and On returns the map, so the calls chain.
    sinks
        .On(1,
            [&](std::span<Variant> args) {
                ASSERT_EQ(args.size(), 2u);
                EXPECT_EQ(args[0].ToI2(), 0);
                // Store writes through the by-reference argument into Acquire's local a, which
                // then becomes m_lastAlarm.
                args[0].Store(Variant(std::int16_t{7}));
                seen.push_back(1);
            })
        .On(4, [&](std::span<Variant>) { seen.push_back(4); });
    {
        // The connection lasts until the closing brace. After that, Acquire's events reach no
        // sink, so seen stays empty and m_lastAlarm takes the local's initial 0.
        zp::ScopedConnection c(*probe->Events(), sinks.AsHandler());
        proxy.Call(60);
        EXPECT_EQ(probe->m_lastAlarm, 7);
        EXPECT_EQ((std::vector<zp::DispId>{1, 4}), seen);
    }
    // Disconnected when the connection ended.
    seen.clear();
    proxy.Call(60);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(probe->m_lastAlarm, 0);
}

// A handler of the call's first event drops the last reference to the
// object: the object stays whole for the rest of the call (its second event
// still reaches the sinks) and is destroyed once the call has returned.
TEST_F(DispatchTest, AnObjectOutlivesACallWhoseEventDropsTheLastReferenceToIt) {
    bool destroyed = false, secondEventSeen = false, destroyedBeforeSecondEvent = false;
    probe->onDestroyed = [&] { destroyed = true; };
    zp::EventSinkMap sinks;
    // Emptying the proxy in Done's handler drops the last reference while Acquire is still
    // running.
    sinks.On(1, [&](std::span<Variant>) { proxy = zp::DispatchProxy(); })
        .On(4, [&](std::span<Variant>) {
            secondEventSeen = true;
            // Records whether the Probe was already destroyed when Change arrived; the test
            // expects it was not.
            destroyedBeforeSecondEvent = destroyed;
        });
    probe->Events()->Connect(sinks.AsHandler());
    probe.reset(); // the proxy holds the only reference
    proxy.Call(60);
    // The proxy tests false once it holds no object.
    EXPECT_FALSE(proxy);
    EXPECT_TRUE(secondEventSeen);
    EXPECT_FALSE(destroyedBeforeSecondEvent);
    EXPECT_TRUE(destroyed);
}

// Whatever a handler of the call's event does to the proxy the call was
// made through, the object lives until the call returns, and goes as soon as
// nothing holds it.
TEST(DispatchProxyTest, AnObjectOutlivesACallWhoseHandlerLetsGoOfTheProxy) {
    using Drop = std::function<void(std::unique_ptr<zp::DispatchProxy>&, const zp::DispatchProxy& other)>;
    // Each case lets go of the proxy's reference during the call in a different way: emptying the
    // proxy, destroying it, moving out of it, or assigning over it the proxy other, which points
    // at a second Probe.
    const std::pair<const char*, Drop> cases[] = {
        {"emptied", [](auto& p, auto&) { *p = zp::DispatchProxy(); }},
        {"destroyed", [](auto& p, auto&) { p.reset(); }},
        {"moved into a proxy that goes", [](auto& p, auto&) { zp::DispatchProxy taken(std::move(*p)); }},
        {"moved by assignment into a proxy that goes",
         [](auto& p, auto&) {
             zp::DispatchProxy taken;
             taken = std::move(*p);
         }},
        {"copied over", [](auto& p, const zp::DispatchProxy& other) { *p = other; }},
        {"moved over", [](auto& p, const zp::DispatchProxy& other) { *p = zp::DispatchProxy(other); }},
    };
    for (const auto& [label, drop] : cases) {
        SCOPED_TRACE(label);
        auto probe = std::make_shared<Probe>();
        const zp::DispatchProxy other(std::make_shared<Probe>());
        auto proxy = std::make_unique<zp::DispatchProxy>(probe);
        bool destroyed = false, secondEventSeen = false, destroyedBeforeSecondEvent = false;
        probe->onDestroyed = [&] { destroyed = true; };
        zp::EventSinkMap sinks;
        // The init-capture copies the case's function into the handler.
        sinks.On(1, [&, drop = drop](std::span<Variant>) { drop(proxy, other); })
            .On(4, [&](std::span<Variant>) {
                secondEventSeen = true;
                destroyedBeforeSecondEvent = destroyed;
            });
        probe->Events()->Connect(sinks.AsHandler());
        // The call is made through this pointer, taken before the handler runs, because proxy
        // itself is null in the "destroyed" case.
        const zp::DispatchProxy* const through = proxy.get();
        probe.reset(); // the proxy holds the only reference
        through->Call(60);
        EXPECT_TRUE(secondEventSeen);
        EXPECT_FALSE(destroyedBeforeSecondEvent);
        EXPECT_TRUE(destroyed);
    }
}

// A handler points the proxy of the call under way at a second object and
// calls that, whose own handler empties the proxy: each object lives until
// its own call returns.
TEST(DispatchProxyTest, NestedCallsThroughOneProxyKeepEachItsObject) {
    auto first = std::make_shared<Probe>(), second = std::make_shared<Probe>();
    zp::DispatchProxy proxy(first), toSecond(second);
    bool firstGone = false, secondGone = false;
    std::vector<std::string> seen;
    first->onDestroyed = [&] { firstGone = true; };
    second->onDestroyed = [&] { secondGone = true; };
    zp::EventSinkMap firstSinks, secondSinks;
    firstSinks
        .On(1,
            [&](std::span<Variant>) {
                // The first call is still running when the proxy moves to the second Probe, so
                // from here only that call keeps the first alive.
                proxy = std::move(toSecond);
                proxy.Call(60);
                seen.push_back(secondGone ? "second gone" : "second kept");
            })
        .On(4, [&](std::span<Variant>) { seen.push_back(firstGone ? "first gone" : "first whole"); });
    secondSinks.On(1, [&](std::span<Variant>) { proxy = zp::DispatchProxy(); })
        .On(4, [&](std::span<Variant>) { seen.push_back(secondGone ? "second gone" : "second whole"); });
    first->Events()->Connect(firstSinks.AsHandler());
    second->Events()->Connect(secondSinks.AsHandler());
    first.reset();
    second.reset();
    proxy.Call(60); // the proxy holds the only references
    // Change of the second Probe sees it whole. Once its call returns, it is gone, and the Done
    // handler records that. Change of the first Probe then sees it whole, and the first goes when
    // the outer call returns.
    EXPECT_EQ((std::vector<std::string>{"second whole", "second gone", "first whole"}), seen);
    EXPECT_TRUE(firstGone);
    EXPECT_FALSE(proxy);
}

// An object whose own handler lets go of the last reference to it and then
// fails: the error still names the object's class.
TEST(DispatchObjectTest, AnErrorRaisedAfterTheObjectWentStillNamesItsClass) {
    class Dropping : public zp::DispatchObject {
    public:
        // Built on ProbeInfo, so its errors name "Test.Probe.1" although Dropping is not a Probe.
        explicit Dropping(std::function<void()> drop) : DispatchObject(&ProbeInfo()) {
            BindCall(20, [drop = std::move(drop)](Args) {
                const auto go = drop; // the binding goes with the object
                go();
                throw zp::runtime::RuntimeError(6, "Overflow");
            });
        }
    };
    std::shared_ptr<zp::Dispatch> holder;
    // holder is declared first, so the lambda can capture it by reference and reset it from inside
    // the call.
    holder = std::make_shared<Dropping>([&holder] { holder.reset(); });
    // The call goes through this raw pointer because holder is null once the handler has run.
    zp::Dispatch* const raw = holder.get();
    Variant how(std::int16_t{1});
    const Raised r = Catch([&] { raw->Invoke(20, zp::InvokeKind::Method, std::span<Variant>(&how, 1)); });
    EXPECT_EQ(holder, nullptr);
    // The error raised after the drop still carries number 6 and the class's progId.
    EXPECT_EQ(r.hr, zp::ControlError(6));
    EXPECT_EQ(r.source, "Test.Probe.1");
}

// Members reach their handlers whatever their identifiers: small, large and
// negative ones, bound in any order; neighbours that are not bound raise 438.
TEST(DispatchObjectTest, AnyIdentifierReachesItsOwnMember) {
    // The bound identifiers are zero, negatives, the neighbours 1023 and 1024, and values as far
    // out as ±70000, in no sorted order.
    static const zp::DispId bound[] = {70000, -552, 1023, 0, -1, 1024, 7, -70000, 1, 5000};
    class Wide : public zp::DispatchObject {
    public:
        // Wide is built without a ClassInfo, so no member is described: arguments are neither
        // counted nor typed, and errors carry an empty source.
        Wide() {
            for (const zp::DispId id : bound) {
                BindCall(id, [id](Args) { return static_cast<std::int32_t>(id); });
                // Each put is recorded as an (identifier, value) pair, so the test can check which
                // handler received it.
                BindPut(id, [this, id](Args, const Variant& v) { puts.emplace_back(id, v.ToI4()); });
            }
        }
        std::vector<std::pair<zp::DispId, std::int32_t>> puts;
    };
    auto wide = std::make_shared<Wide>();
    const zp::DispatchProxy proxy(wide);
    for (const zp::DispId id : bound) {
        SCOPED_TRACE(id);
        EXPECT_EQ(proxy.Call<std::int32_t>(id), id);
        EXPECT_EQ(proxy.Get<std::int32_t>(id, 1, 2, 3), id) << "an undescribed member takes any arguments";
        proxy.Put(id, id + 1);
        ASSERT_FALSE(wide->puts.empty());
        EXPECT_EQ(wide->puts.back(), std::make_pair(id, id + 1));
    }
    // Unbound identifiers, each one away from a bound one: 2, 6 and 8 around 1 and 7, and both
    // sides of 1023/1024, 5000, ±70000, -1 and -552.
    for (const zp::DispId id : {2, 6, 8, 1022, 1025, 4999, 69999, 70001, -2, -553, -551, -69999, -70001}) {
        SCOPED_TRACE(id);
        const Raised r = Catch([&] { proxy.Call(id); });
        EXPECT_EQ(r.hr, zp::ControlError(438));
        EXPECT_EQ(r.source, "");
    }
}

TEST(EventSourceTest, SinksMayDisconnectWhileAnEventIsFired) {
    zp::EventSource source;
    int first = 0, second = 0;
    // The cookie is declared before Connect so the handler can capture it by reference; it holds
    // its value by the time the event fires.
    zp::EventSource::Cookie c1 = 0;
    c1 = source.Connect([&](zp::DispId, std::span<Variant>) {
        ++first;
        // The first sink disconnects itself during the first firing, so it hears one event while
        // the second sink hears both.
        source.Disconnect(c1);
    });
    auto c2 = source.Connect([&](zp::DispId, std::span<Variant>) { ++second; });
    source.Fire(3);
    source.Fire(3);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    // Disconnect returns true for a connected cookie and false for one already gone.
    EXPECT_TRUE(source.Disconnect(c2));
    EXPECT_FALSE(source.Disconnect(c2));
    EXPECT_EQ(source.SinkCount(), 0u);
}

// However many sinks a source has, an event goes to those connected when it
// was fired: one that a handler disconnects during the event still hears
// it, one that a handler connects hears only the next.
TEST(EventSourceTest, AnEventReachesTheSinksConnectedWhenItWasFiredAtAnyCount) {
    for (const int n : {1, 2, 4, 5, 9}) {
        SCOPED_TRACE(n);
        zp::EventSource source;
        // One counter per sink, plus a last slot for the sink connected during the first firing.
        std::vector<int> heard(static_cast<std::size_t>(n) + 1, 0);
        std::vector<zp::EventSource::Cookie> cookies;
        bool connectedLate = false;
        for (int i = 0; i < n; ++i) {
            cookies.push_back(source.Connect([&, i](zp::DispId id, std::span<Variant>) {
                EXPECT_EQ(id, 7);
                ++heard[static_cast<std::size_t>(i)];
                // Only sink 0, and only during the first firing, disconnects itself and the last
                // sink, then connects the late one. When n is 1, the last sink is sink 0 itself,
                // hence the guard.
                if (i == 0 && !connectedLate) {
                    connectedLate = true;
                    source.Disconnect(cookies[0]);
                    if (n > 1) source.Disconnect(cookies.back());
                    source.Connect([&](zp::DispId, std::span<Variant>) { ++heard.back(); });
                }
            }));
        }
        source.Fire(7);
        for (int i = 0; i < n; ++i) EXPECT_EQ(heard[static_cast<std::size_t>(i)], 1) << "sink " << i;
        EXPECT_EQ(heard.back(), 0);
        source.Fire(7);
        EXPECT_EQ(heard[0], 1);
        // For n = 5, the first firing gives sinks 0 to 4 one each and the late sink none. The
        // second firing takes sinks 1 to 3 to 2, leaves sinks 0 and 4 at 1, and gives the late
        // sink 1, leaving 4 sinks connected.
        for (int i = 1; i + 1 < n; ++i) EXPECT_EQ(heard[static_cast<std::size_t>(i)], 2) << "sink " << i;
        if (n > 1) {
            EXPECT_EQ(heard[static_cast<std::size_t>(n) - 1], 1);
        }
        EXPECT_EQ(heard.back(), 1);
        // For n = 1, sink 0 went and the late sink came, so one sink remains.
        EXPECT_EQ(source.SinkCount(), static_cast<std::size_t>(n > 1 ? n - 1 : 1));
    }
}

// Counts its live copies in a counter of the test's: captured by a handler,
// it tells whether the handler still exists.
struct Tracked {
    std::shared_ptr<int> copies;
    // Each construction or copy adds one to the shared counter and each destruction takes one off,
    // so the counter equals the live copies. Assignment is deleted so that no copy is made without
    // being counted.
    explicit Tracked(std::shared_ptr<int> counter) : copies(std::move(counter)) { ++*copies; }
    Tracked(const Tracked& other) : copies(other.copies) { ++*copies; }
    Tracked& operator=(const Tracked&) = delete;
    ~Tracked() { --*copies; }
};

// A handler that disconnects itself, or one after it, goes on running whole;
// the one disconnected hears the event under way but no later one, and is
// gone (its captures destroyed) once the firing has ended.
TEST(EventSourceTest, ADisconnectedHandlerStaysWholeUntilTheFiringEnds) {
    zp::EventSource source;
    zp::EventSource::Cookie self = 0, later = 0;
    const auto selfCopies = std::make_shared<int>(0), laterCopies = std::make_shared<int>(0);
    std::vector<std::string> heard;
    bool disconnectedTwice = true;
    const std::string name(40, 's'); // on the heap: freed captures would show
    // The Tracked is captured by value, so selfCopies counts the live copies of this handler.
    self = source.Connect([&, mine = Tracked(selfCopies), name](zp::DispId, std::span<Variant>) {
        EXPECT_TRUE(source.Disconnect(self));
        EXPECT_TRUE(source.Disconnect(later));
        // A second disconnect of the same cookie returns false.
        disconnectedTwice = source.Disconnect(self);
        EXPECT_EQ(source.SinkCount(), 0u);
        // Both counts are still 1 here: handlers disconnected during a firing keep their captures
        // until it ends.
        EXPECT_EQ(*selfCopies, 1) << "the running handler was destroyed";
        EXPECT_EQ(*laterCopies, 1) << "a handler due to hear the event was destroyed";
        heard.push_back(name);
    });
    later = source.Connect([&, theirs = Tracked(laterCopies)](zp::DispId, std::span<Variant>) {
        heard.push_back("later");
    });
    // After Connect, only the stored handler's copy is left; the temporaries used to build it are
    // gone.
    ASSERT_EQ(*selfCopies, 1);
    source.Fire(1);
    EXPECT_FALSE(disconnectedTwice);
    EXPECT_EQ((std::vector<std::string>{name, "later"}), heard);
    EXPECT_EQ(*selfCopies, 0) << "kept after the firing";
    EXPECT_EQ(*laterCopies, 0) << "kept after the firing";
    source.Fire(1);
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_EQ(source.SinkCount(), 0u);
}

// A handler may fire its source again: each firing reaches the sinks that
// were connected when it began, whatever a handler of the other one
// connects or disconnects meanwhile.
TEST(EventSourceTest, NestedFiringsEachReachTheSinksConnectedWhenTheyBegan) {
    zp::EventSource source;
    std::vector<std::string> heard;
    zp::EventSource::Cookie c = 0;
    // record makes a handler that logs the sink's letter followed by the event's identifier.
    auto record = [&](const char* sink) {
        return [&heard, sink](zp::DispId id, std::span<Variant>) { heard.push_back(sink + std::to_string(id)); };
    };
    source.Connect([&](zp::DispId id, std::span<Variant> args) {
        record("A")(id, args);
        if (id != 1) return;
        source.Fire(2);
        source.Fire(4); // after C went and D came
    });
    source.Connect([&](zp::DispId id, std::span<Variant> args) {
        record("B")(id, args);
        if (id == 2) {
            EXPECT_TRUE(source.Disconnect(c));
            source.Connect(record("D"));
            EXPECT_EQ(source.SinkCount(), 3u);
        }
    });
    // C's cookie is kept so that B can disconnect C during event 2.
    c = source.Connect(record("C"));
    source.Fire(1);
    // Firing 1 reaches A, which fires 2 to A, B and C, all connected when event 2 began; B then
    // removes C and adds D. A fires 4 to A, B and D. Back in firing 1, B and C still hear event 1,
    // while D, connected after it began, does not.
    EXPECT_EQ((std::vector<std::string>{"A1", "A2", "B2", "C2", "A4", "B4", "D4", "B1", "C1"}), heard);
    heard.clear();
    source.Fire(3);
    // Afterwards the sinks are A, B and D.
    EXPECT_EQ((std::vector<std::string>{"A3", "B3", "D3"}), heard);
}

// A handler that destroys the source: the event still reaches the source's
// other sinks, each handler whole while it runs; they go with the firing.
TEST(EventSourceTest, ASourceDestroyedByAHandlerStillDeliversTheEventUnderWay) {
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "in a nested firing" : "in the firing");
        auto source = std::make_unique<zp::EventSource>();
        zp::EventSource* const raw = source.get();
        std::vector<std::string> heard;
        const auto copies = std::make_shared<int>(0);
        // Both handlers capture a Tracked on the same counter, so a count of 2 means both still
        // exist.
        raw->Connect([&, mine = Tracked(copies)](zp::DispId id, std::span<Variant>) {
            heard.push_back("first" + std::to_string(id));
            // In the nested case, the first handler fires event 2 and returns; the source is
            // destroyed only within that nested firing.
            if (nested && id == 1) {
                raw->Fire(2);
                return;
            }
            // Destroys the source from inside its own firing. raw, taken earlier, is what the
            // handlers fire through, since source is null from here on.
            source.reset();
            EXPECT_EQ(*copies, 2) << "a handler was destroyed with the source";
        });
        raw->Connect([&, mine = Tracked(copies)](zp::DispId id, std::span<Variant>) {
            heard.push_back("second" + std::to_string(id));
            EXPECT_EQ(*copies, 2) << "a handler was destroyed with the source";
        });
        raw->Fire(1);
        EXPECT_EQ(source, nullptr);
        // Without nesting, the order is first1 then second1. With nesting, event 2 reaches both
        // sinks before the outer event 1 reaches the second.
        if (nested)
            EXPECT_EQ((std::vector<std::string>{"first1", "first2", "second2", "second1"}), heard);
        else
            EXPECT_EQ((std::vector<std::string>{"first1", "second1"}), heard);
        EXPECT_EQ(*copies, 0) << "the handlers outlived the firing";
    }
}

// An exception from a handler ends the firing; what the handler connected
// or disconnected before it threw holds afterwards.
TEST(EventSourceTest, AnExceptionFromAHandlerEndsTheFiringAndLeavesTheSourceWhole) {
    zp::EventSource source;
    std::vector<std::string> heard;
    zp::EventSource::Cookie b = 0;
    bool thrown = false;
    source.Connect([&](zp::DispId, std::span<Variant>) {
        heard.push_back("A");
        if (thrown) return;
        thrown = true;
        // Before throwing, the first handler disconnects B and connects D; both changes hold after
        // the exception leaves Fire.
        source.Disconnect(b);
        source.Connect([&](zp::DispId, std::span<Variant>) { heard.push_back("D"); });
        throw std::runtime_error("handler failed");
    });
    b = source.Connect([&](zp::DispId, std::span<Variant>) { heard.push_back("B"); });
    source.Connect([&](zp::DispId, std::span<Variant>) { heard.push_back("C"); });
    EXPECT_THROW(source.Fire(1), std::runtime_error);
    // C, connected after the thrower, never heard the first event.
    EXPECT_EQ(std::vector<std::string>{"A"}, heard);
    // A, C and D remain connected.
    EXPECT_EQ(source.SinkCount(), 3u);
    EXPECT_FALSE(source.Disconnect(b));
    heard.clear();
    // A returns early now that thrown is set; C and D follow in connection order.
    source.Fire(1);
    EXPECT_EQ((std::vector<std::string>{"A", "C", "D"}), heard);
}

// The map's handlers are shared with the EventHandler made from it: a
// handler set later, or one replaced, is the one an event reaches, also when
// a handler sets it while it runs.
TEST(EventSinkMapTest, HandlersSetLaterOrReplacedAreTheOnesCalled) {
    zp::EventSource source;
    zp::EventSinkMap sinks;
    std::vector<std::string> heard;
    // The handler for event 1 adds handlers for events 10 to 19 while it runs.
    sinks.On(1, [&](std::span<Variant>) {
        heard.push_back("one");
        for (zp::DispId id = 10; id < 20; ++id) // enough to move the list
            sinks.On(id, [&heard, id](std::span<Variant>) { heard.push_back(std::to_string(id)); });
    });
    // AsHandler shares the map's handlers, so handlers added after connecting are reached too.
    zp::ScopedConnection connection(source, sinks.AsHandler());
    source.Fire(2); // no handler: ignored
    source.Fire(1);
    source.Fire(15);
    // Replaces the handler for 15 after it has fired once; the next event 15 reaches the new one.
    sinks.On(15, [&](std::span<Variant>) { heard.push_back("fifteen"); });
    source.Fire(15);
    // The map can also be called directly with an identifier and arguments, as the source would
    // call it.
    sinks(19, {});
    EXPECT_EQ((std::vector<std::string>{"one", "15", "fifteen", "19"}), heard);
}

TEST_F(DispatchTest, SiteGivesUserModeAndHearsOfModifications) {
    EXPECT_TRUE(probe->AmbientUserMode()) << "no site counts as run time";
    zp::BasicSite site(false);
    probe->SetClientSite(&site);
    EXPECT_FALSE(probe->AmbientUserMode());
    // User mode is read from the site at each call, so changing the site changes the answer.
    site.SetUserMode(true);
    EXPECT_TRUE(probe->AmbientUserMode());

    proxy.Put(5, 2.0f);
    proxy.Put(5, 2.0f); // unchanged: nothing more
    // Only the first put changed the offset, so the site heard of one modification.
    EXPECT_EQ(site.ModifiedCount(), 1);
    EXPECT_TRUE(probe->IsModified());
    probe->SetModifiedFlag(false);
    EXPECT_FALSE(probe->IsModified());

    // Stock Enabled.
    EXPECT_EQ(proxy.Get(zp::kDispIdEnabled), Variant(true));
    proxy.Put(zp::kDispIdEnabled, false);
    EXPECT_FALSE(probe->Enabled());
    EXPECT_EQ(site.ModifiedCount(), 2);

    // BoundPropertyChanged passes the identifier on to the site, which records it.
    probe->BoundPropertyChanged(2);
    EXPECT_EQ(site.ChangedProperties(), std::vector<zp::DispId>{2});
    // site is a local that goes before the fixture's probe, so the probe is detached from it
    // first.
    probe->SetClientSite(nullptr);
}

TEST(AutomationErrorTest, CodesNumbersAndTexts) {
    auto e = zp::AutomationError::FromNumber(380);
    // The HRESULT's low 16 bits equal the number: 380 is 0x17C here, and 1001 below is 0x3E9.
    EXPECT_EQ(e.hresult(), 0x800A017Cu);
    EXPECT_EQ(e.number(), 380);
    EXPECT_EQ(e.description(), "Invalid property value");
    EXPECT_STREQ(e.what(), "Invalid property value");
    auto own = zp::AutomationError::FromNumber(1001, "Hardware driver not initialized", "ZMB");
    EXPECT_EQ(own.hresult(), 0x800A03E9u);
    EXPECT_EQ(own.description(), "Hardware driver not initialized");
    // A code outside that numbering keeps itself as the number, and an empty text is replaced by a
    // non-empty description.
    zp::AutomationError other(zp::kE_NotImpl, "");
    EXPECT_EQ(static_cast<std::uint32_t>(other.number()), zp::kE_NotImpl);
    EXPECT_FALSE(other.description().empty());
    EXPECT_TRUE(zp::Failed(zp::kSelfReg_E_Class));
    // kS_False counts as success although it is not kS_OK.
    EXPECT_TRUE(zp::Succeeded(zp::kS_False));
}

TEST(GuidTest, TextAndByteForms) {
    // Parse accepts lowercase hex digits, and ToString prints them upper case inside braces.
    auto g = zp::Guid::Parse("{49abfd40-A6A4-11D0-AE02-00006E333767}");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->ToString(), "{49ABFD40-A6A4-11D0-AE02-00006E333767}");
    auto b = g->ToBytes();
    const std::uint8_t expected[16] = {0x40, 0xFD, 0xAB, 0x49, 0xA4, 0xA6, 0xD0, 0x11,
                                       0xAE, 0x02, 0x00, 0x00, 0x6E, 0x33, 0x37, 0x67};
    EXPECT_TRUE(std::equal(b.begin(), b.end(), expected));
    EXPECT_EQ(zp::Guid::FromBytes(expected), *g);
    // Parse also accepts the text without braces.
    EXPECT_EQ(zp::Guid::Parse("49ABFD40-A6A4-11D0-AE02-00006E333767"), g);
    // Refused inputs: empty text, a short last group, a wrong separator, a non-hex digit, and
    // square brackets.
    for (const char* bad : {"", "{49ABFD40-A6A4-11D0-AE02-00006E33376}", "{49ABFD40+A6A4-11D0-AE02-00006E333767}",
                            "{49ABFD40-A6A4-11D0-AE02-00006E33376G}", "[49ABFD40-A6A4-11D0-AE02-00006E333767]"})
        EXPECT_FALSE(zp::Guid::Parse(bad)) << bad;
    // FromString can be evaluated in a constant expression.
    static_assert(zp::Guid::FromString("{00000000-0000-0000-0000-000000000001}").data4[7] == 1);
}

TEST(TypeLibraryTest, TablesListMembersAndEnumerations) {
    zp::TypeLibraryInfo lib{
        .name = "ProbeLib",
        .libId = zp::Guid::FromString("{11111111-2222-3333-4444-555555555558}"),
        .help = "Probe module",
        .classes = {&ProbeInfo()},
        .enums = {{"enumTriggerMethod",
                   {{"PostTrigger", 0, "PostTrigger"}, {"PreTrigger", 1, "PreTrigger "}, {"AboutTrigger", 2}}}},
    };
    // Enumeration and value names are looked up without regard to case.
    const zp::EnumInfo* e = lib.FindEnum("ENUMTRIGGERMETHOD");
    ASSERT_NE(e, nullptr);
    // Help text keeps its trailing space, and the description quotes it exactly as given.
    EXPECT_EQ(e->Find(1)->help, "PreTrigger ");
    EXPECT_EQ(e->Find("abouttrigger")->value, 2);
    // A value that is not in the enumeration gives nullptr.
    EXPECT_EQ(e->Find(5), nullptr);
    EXPECT_EQ(lib.FindClass(ProbeInfo().classId), &ProbeInfo());
    EXPECT_EQ(ProbeInfo().events.Find("done")->params.size(), 2u);
    // Scale's factor is optional, so only one parameter is required.
    EXPECT_EQ(ProbeInfo().dispatch.Find(50)->RequiredParams(), 1u);

    std::string text = zp::DescribeTypeLibrary(lib);
    // lib sets no version, yet the library line shows 1.0 after the name and id. Members are
    // listed by identifier, kind and name, with typed parameters and a result type, and
    // by-reference parameters are marked with *.
    EXPECT_NE(text.find("library ProbeLib {11111111-2222-3333-4444-555555555558} 1.0"), std::string::npos);
    EXPECT_NE(text.find("49 method GetVDiv(Integer index) : Single"), std::string::npos) << text;
    EXPECT_NE(text.find("1 event Done(Integer* ChnA, Integer* ChnB) : void"), std::string::npos) << text;
    EXPECT_NE(text.find("PreTrigger = 1 \"PreTrigger \""), std::string::npos) << text;
    EXPECT_EQ(text.find(" 1 property "), std::string::npos) << "hidden members are not listed";
}

} // namespace
