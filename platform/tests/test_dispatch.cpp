// Dispatch by identifier and by name, automation errors out of Invoke,
// events with by-reference arguments, the typed proxy, the container site
// and the type-library tables.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "zembra/platform/automation.h"
#include "zembra/testsupport/raises.h"

namespace zp = zembra::platform;
using zp::MemberKind;
using zp::Variant;
using zp::VarType;

namespace {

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
    Probe() : Control(&ProbeInfo()) {
        BindProperty(
            1, [] { return std::int16_t{0}; }, [](const Variant&) {});
        BindProperty(
            2, [this] { return m_version; }, [this](const Variant& v) { m_version = v.ToI2(); });
        BindProperty(
            5, [this] { return m_offset; },
            [this](const Variant& v) {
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
            if (a[0].ToI2() == 1) throw zp::runtime::RuntimeError(6, "Overflow");
            throw std::runtime_error("broken");
        });
        BindCall(49, [this](Args a) { return m_offset + static_cast<float>(a[0].ToI2()); });
        BindCall(50, [](Args a) { return a[0].ToR8() * (a.size() > 1 ? a[1].ToR8() : 2.0); });
        BindIndexed(
            55, [](Args i) { return static_cast<float>(i[0].ToI2()) * 0.5f; }, nullptr);
        BindCall(60, [this](Args) {
            std::int16_t a = 0, b = 0;
            FireEvent(1, Variant::Ref(a), Variant::Ref(b));
            m_lastAlarm = a;
            FireEvent(4);
            return std::int16_t{0};
        });
    }
    ~Probe() override {
        if (onDestroyed) onDestroyed();
    }
    std::function<void()> onDestroyed;
    std::int16_t m_version = 100;
    float m_offset = 0.0f;
    std::string m_secret;
    std::int16_t m_lastAlarm = -1;
};

struct Raised {
    zp::HResult hr = 0;
    std::string text;
    std::string source;
};

template <class F>
Raised Catch(F f) {
    const auto error = zembra::testsupport::RaisedBy(f);
    return {error.hresult, error.description, error.source};
}

class DispatchTest : public ::testing::Test {
protected:
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
    zp::DispatchProxy proxy{probe};
};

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
    EXPECT_EQ(Catch([&] { proxy.IdOf("NoSuchThing"); }).hr, zp::ControlError(438));
}

TEST_F(DispatchTest, AnAutomationErrorCarriesItsCodeTextAndSourceOutOfInvoke) {
    for (float ok : {4.0f, -4.0f, 0.5f}) {
        proxy.Put(5, ok);
        EXPECT_EQ(proxy.Get<float>(5), ok);
    }
    Raised r = Catch([&] { proxy.Put(5, 4.01f); });
    EXPECT_EQ(r.hr, 0x800A017Cu);
    EXPECT_EQ(r.text, "Invalid property value");
    EXPECT_EQ(r.source, "Test.Probe.1");
    EXPECT_EQ(probe->m_offset, 0.5f) << "a refused value changes nothing";

    // Also catchable as the runtime's error by number.
    try {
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
    EXPECT_EQ(Catch([] { zp::DispatchProxy().Get(2); }).hr, zp::ControlError(91));
}

TEST_F(DispatchTest, TypedProxyCallsWithIndicesOptionalsAndResults) {
    proxy.Put(5, 1.5f);
    EXPECT_EQ(proxy.Call<float>("GetVDiv", std::int16_t{2}), 3.5f);
    // A property get reaches a method too, as a late-bound call does.
    EXPECT_EQ(proxy.Get<float>(49, std::int16_t{1}), 2.5f);
    EXPECT_EQ(proxy.Get<float>("Volts_Chn", std::int16_t{3}), 1.5f);
    EXPECT_EQ(proxy.Call<double>(50, 3.0), 6.0);
    EXPECT_EQ(proxy.Call<double>(50, 3.0, 10.0), 30.0);
    EXPECT_EQ(proxy.Get<std::string>(2), "100");
    proxy.Put(14, 12);
    EXPECT_EQ(probe->m_secret, "12");
    EXPECT_EQ(proxy.Get(2).Type(), VarType::I2);
}

TEST_F(DispatchTest, EventHandlersWriteBackByReferenceArguments) {
    std::vector<zp::DispId> seen;
    zp::EventSinkMap sinks;
    sinks
        .On(1,
            [&](std::span<Variant> args) {
                ASSERT_EQ(args.size(), 2u);
                EXPECT_EQ(args[0].ToI2(), 0);
                args[0].Store(Variant(std::int16_t{7}));
                seen.push_back(1);
            })
        .On(4, [&](std::span<Variant>) { seen.push_back(4); });
    {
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
    sinks.On(1, [&](std::span<Variant>) { proxy = zp::DispatchProxy(); })
        .On(4, [&](std::span<Variant>) {
            secondEventSeen = true;
            destroyedBeforeSecondEvent = destroyed;
        });
    probe->Events()->Connect(sinks.AsHandler());
    probe.reset(); // the proxy holds the only reference
    proxy.Call(60);
    EXPECT_FALSE(proxy);
    EXPECT_TRUE(secondEventSeen);
    EXPECT_FALSE(destroyedBeforeSecondEvent);
    EXPECT_TRUE(destroyed);
}

TEST(EventSourceTest, SinksMayDisconnectWhileAnEventIsFired) {
    zp::EventSource source;
    int first = 0, second = 0;
    zp::EventSource::Cookie c1 = 0;
    c1 = source.Connect([&](zp::DispId, std::span<Variant>) {
        ++first;
        source.Disconnect(c1);
    });
    auto c2 = source.Connect([&](zp::DispId, std::span<Variant>) { ++second; });
    source.Fire(3);
    source.Fire(3);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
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
        std::vector<int> heard(static_cast<std::size_t>(n) + 1, 0);
        std::vector<zp::EventSource::Cookie> cookies;
        bool connectedLate = false;
        for (int i = 0; i < n; ++i) {
            cookies.push_back(source.Connect([&, i](zp::DispId id, std::span<Variant>) {
                EXPECT_EQ(id, 7);
                ++heard[static_cast<std::size_t>(i)];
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
        for (int i = 1; i + 1 < n; ++i) EXPECT_EQ(heard[static_cast<std::size_t>(i)], 2) << "sink " << i;
        if (n > 1) {
            EXPECT_EQ(heard[static_cast<std::size_t>(n) - 1], 1);
        }
        EXPECT_EQ(heard.back(), 1);
        EXPECT_EQ(source.SinkCount(), static_cast<std::size_t>(n > 1 ? n - 1 : 1));
    }
}

TEST_F(DispatchTest, SiteGivesUserModeAndHearsOfModifications) {
    EXPECT_TRUE(probe->AmbientUserMode()) << "no site counts as run time";
    zp::BasicSite site(false);
    probe->SetClientSite(&site);
    EXPECT_FALSE(probe->AmbientUserMode());
    site.SetUserMode(true);
    EXPECT_TRUE(probe->AmbientUserMode());

    proxy.Put(5, 2.0f);
    proxy.Put(5, 2.0f); // unchanged: nothing more
    EXPECT_EQ(site.ModifiedCount(), 1);
    EXPECT_TRUE(probe->IsModified());
    probe->SetModifiedFlag(false);
    EXPECT_FALSE(probe->IsModified());

    // Stock Enabled.
    EXPECT_EQ(proxy.Get(zp::kDispIdEnabled), Variant(true));
    proxy.Put(zp::kDispIdEnabled, false);
    EXPECT_FALSE(probe->Enabled());
    EXPECT_EQ(site.ModifiedCount(), 2);

    probe->BoundPropertyChanged(2);
    EXPECT_EQ(site.ChangedProperties(), std::vector<zp::DispId>{2});
    probe->SetClientSite(nullptr);
}

TEST(AutomationErrorTest, CodesNumbersAndTexts) {
    auto e = zp::AutomationError::FromNumber(380);
    EXPECT_EQ(e.hresult(), 0x800A017Cu);
    EXPECT_EQ(e.number(), 380);
    EXPECT_EQ(e.description(), "Invalid property value");
    EXPECT_STREQ(e.what(), "Invalid property value");
    auto own = zp::AutomationError::FromNumber(1001, "Hardware driver not initialized", "ZMB");
    EXPECT_EQ(own.hresult(), 0x800A03E9u);
    EXPECT_EQ(own.description(), "Hardware driver not initialized");
    zp::AutomationError other(zp::kE_NotImpl, "");
    EXPECT_EQ(static_cast<std::uint32_t>(other.number()), zp::kE_NotImpl);
    EXPECT_FALSE(other.description().empty());
    EXPECT_TRUE(zp::Failed(zp::kSelfReg_E_Class));
    EXPECT_TRUE(zp::Succeeded(zp::kS_False));
}

TEST(GuidTest, TextAndByteForms) {
    auto g = zp::Guid::Parse("{49abfd40-A6A4-11D0-AE02-00006E333767}");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->ToString(), "{49ABFD40-A6A4-11D0-AE02-00006E333767}");
    auto b = g->ToBytes();
    const std::uint8_t expected[16] = {0x40, 0xFD, 0xAB, 0x49, 0xA4, 0xA6, 0xD0, 0x11,
                                       0xAE, 0x02, 0x00, 0x00, 0x6E, 0x33, 0x37, 0x67};
    EXPECT_TRUE(std::equal(b.begin(), b.end(), expected));
    EXPECT_EQ(zp::Guid::FromBytes(expected), *g);
    EXPECT_EQ(zp::Guid::Parse("49ABFD40-A6A4-11D0-AE02-00006E333767"), g);
    for (const char* bad : {"", "{49ABFD40-A6A4-11D0-AE02-00006E33376}", "{49ABFD40+A6A4-11D0-AE02-00006E333767}",
                            "{49ABFD40-A6A4-11D0-AE02-00006E33376G}", "[49ABFD40-A6A4-11D0-AE02-00006E333767]"})
        EXPECT_FALSE(zp::Guid::Parse(bad)) << bad;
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
    const zp::EnumInfo* e = lib.FindEnum("ENUMTRIGGERMETHOD");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Find(1)->help, "PreTrigger ");
    EXPECT_EQ(e->Find("abouttrigger")->value, 2);
    EXPECT_EQ(e->Find(5), nullptr);
    EXPECT_EQ(lib.FindClass(ProbeInfo().classId), &ProbeInfo());
    EXPECT_EQ(ProbeInfo().events.Find("done")->params.size(), 2u);
    EXPECT_EQ(ProbeInfo().dispatch.Find(50)->RequiredParams(), 1u);

    std::string text = zp::DescribeTypeLibrary(lib);
    EXPECT_NE(text.find("library ProbeLib {11111111-2222-3333-4444-555555555558} 1.0"), std::string::npos);
    EXPECT_NE(text.find("49 method GetVDiv(Integer index) : Single"), std::string::npos) << text;
    EXPECT_NE(text.find("1 event Done(Integer* ChnA, Integer* ChnB) : void"), std::string::npos) << text;
    EXPECT_NE(text.find("PreTrigger = 1 \"PreTrigger \""), std::string::npos) << text;
    EXPECT_EQ(text.find(" 1 property "), std::string::npos) << "hidden members are not listed";
}

} // namespace
