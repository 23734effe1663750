// The type library against what it is for: the names and texts of the
// requests' results, the names and identifiers a late-bound caller uses, the
// enumerations a property browser offers and the events a container
// connects to; the module's registration through the registration tool.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "control_fixture.h"
#include "kv_typelib_tables.h"
#include "zembra/kavonetctl/kvsr_interface.h"
#include "zembra/platform/persist.h"
#include "zembra/platform/registry.h"
#include "zembra/testsupport/temp_home.h"

namespace zembra::kavonetctl::testing {
namespace {

namespace ts = zembra::testsupport;

// A caller compares a request's result with these constants by name and
// shows the text of the one it got: each result code is one member, found
// by its value and by its name, with a text.
TEST(TypeLibrary, EveryResultCodeIsOneNamedMemberWithAText) {
    const auto* results = KvsrTypeLibrary().FindEnum("Res_resultConstants");
    ASSERT_NE(results, nullptr);
    std::set<std::string> names;
    std::set<std::int32_t> values;
    for (const auto& m : results->members) {
        SCOPED_TRACE(m.name);
        EXPECT_TRUE(names.insert(m.name).second) << "name used twice";
        EXPECT_TRUE(values.insert(m.value).second) << "value used twice";
        EXPECT_FALSE(m.help.empty());
        EXPECT_EQ(results->Find(m.value), &m);
        EXPECT_EQ(results->Find(m.name), &m);
    }
}

// A late-bound caller reaches a member by its name, written in any case, and
// then by the identifier that name gave: so every identifier of an interface
// is one member's, and each of its names leads there. Hidden members are
// left out of the library's own look-up only.
template <class Control>
void ExpectEveryMemberReachedByItsNameAndId(const zp::InterfaceInfo& library) {
    Control control(FailingLoader());
    std::map<zp::DispId, std::string> seen;
    for (const zp::MemberInfo& m : library.members) {
        SCOPED_TRACE(m.name + " " + std::to_string(m.id));
        const auto [it, fresh] = seen.emplace(m.id, m.name);
        EXPECT_TRUE(fresh) << "identifier also used by " << it->second;
        EXPECT_EQ(library.Find(m.id), &m);
        EXPECT_EQ(library.Find(m.name) != nullptr, !m.hidden);
        std::string lower = m.name;
        std::string upper = m.name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const std::string& name : {m.name, lower, upper})
            EXPECT_EQ(control.GetIdOfName(name), std::optional<zp::DispId>(m.id)) << name;
    }
    EXPECT_FALSE(control.GetIdOfName("NoSuchMember").has_value());
    EXPECT_FALSE(control.GetIdOfName("").has_value());
}

TEST(TypeLibrary, EveryMemberOfBothInterfacesIsReachedByItsNameInAnyCaseAndItsOwnId) {
    ExpectEveryMemberReachedByItsNameAndId<CKvsrCtrl>(KvsrClassInfo().dispatch);
    ExpectEveryMemberReachedByItsNameAndId<CKvlddCtrl>(KvlddClassInfo().dispatch);
}

// The descriptor's fields are what the logical-device interface serves: each
// comes back from the library under its name with its identifier, type name
// and hidden flag.
TEST(TypeLibrary, EveryDescriptorFieldComesBackFromTheLibrary) {
    const zp::InterfaceInfo& library = KvlddClassInfo().dispatch;
    for (const LddField& field : KvlddFields()) {
        SCOPED_TRACE(field.name);
        const zp::MemberInfo* m = FindMemberByName(library, field.name);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->id, field.id);
        EXPECT_EQ(m->typeName, field.typeName);
        EXPECT_EQ(m->hidden, field.hidden);
        EXPECT_EQ(m->params.empty(), std::string_view(field.indexName).empty());
    }
}

TEST(TypeLibrary, EveryNamedTypeIsAnEnumerationOfTheLibrary) {
    for (const auto* cls : KvsrTypeLibrary().classes) {
        for (const auto& m : cls->dispatch.members) {
            if (!m.typeName.empty()) {
                EXPECT_NE(KvsrTypeLibrary().FindEnum(m.typeName), nullptr) << m.name;
            }
            for (const auto& p : m.params) {
                if (!p.typeName.empty()) {
                    EXPECT_NE(KvsrTypeLibrary().FindEnum(p.typeName), nullptr) << m.name;
                }
            }
        }
    }
}

// A property browser offers the values of a property's enumeration: the
// control takes each of them and reads it back.
TEST_F(SrTest, EveryValueAnEnumerationOffersIsTakenByItsProperty) {
    Open();
    int offered = 0;
    for (const KvsrMember& row : kKvsrMembers) {
        if (row.typeName.empty() || row.write == KvsrWrite::None || row.kind == KvsrMemberKind::Method) continue;
        const auto* values = KvsrTypeLibrary().FindEnum(row.typeName);
        ASSERT_NE(values, nullptr) << row.name;
        const std::string name(row.name);
        for (const auto& v : values->members) {
            SCOPED_TRACE(name + " = " + v.name);
            ++offered;
            const auto r = RaisedBy([&] { proxy.Put(name, v.value); });
            EXPECT_EQ(r.number, -1) << r.text;
            const std::int32_t stored = row.write == KvsrWrite::Field16 ? static_cast<std::int16_t>(v.value) : v.value;
            EXPECT_EQ(proxy.Get<std::int32_t>(name), stored);
        }
    }
    EXPECT_GT(offered, 0);
}

// What a container connects to: every event the control fires is one the
// library describes, with as many arguments.
TEST_F(SrTest, EveryEventTheControlFiresIsDescribedWithItsArguments) {
    Open();
    const zp::InterfaceInfo& events = KvsrClassInfo().events;
    std::set<zp::DispId> ids;
    for (const auto& e : events.members) EXPECT_TRUE(ids.insert(e.id).second) << e.name;
    std::set<zp::DispId> firedIds;
    for (std::uintptr_t code : {0, 1, 2, 3, 4, 5, 7, 9, 0x8001}) {
        fired.clear();
        Notify(code, 0x00031234);
        for (const FiredEvent& e : fired) {
            SCOPED_TRACE("notification " + std::to_string(code));
            const zp::MemberInfo* described = events.Find(e.id);
            ASSERT_NE(described, nullptr) << e.id;
            EXPECT_EQ(e.args.size(), described->params.size()) << described->name;
            firedIds.insert(e.id);
        }
    }
    EXPECT_GE(firedIds.size(), 8u);
}

int RegSvr(const std::string& options) {
    const std::string command = "\"" + (ts::BinDir() / "zembra-regsvr").string() + "\" " + options + " \"" +
                                (ts::LibDir() / kModuleFile).string() + "\" > /dev/null";
    return std::system(command.c_str());
}

TEST(Registration, RegistersBothControlsCreatesThemByProgIdAndUnregisters) {
    if (!std::filesystem::exists(ts::BinDir() / "zembra-regsvr")) GTEST_SKIP() << "zembra-regsvr is not built";
    ts::TempHome home;
    ASSERT_EQ(RegSvr(""), 0);
    ASSERT_EQ(RegSvr(""), 0);
    for (const auto& [id, progId, name] : {std::tuple{kKvsrClassId, kKvsrProgId, kKvsrTypeName},
                                           std::tuple{kKvlddClassId, kKvlddProgId, kKvlddTypeName}}) {
        const auto entry = zp::FindClass(id);
        ASSERT_TRUE(entry.has_value()) << progId;
        EXPECT_EQ(entry->kind, zp::ClassKind::Control);
        EXPECT_EQ(entry->progId, progId);
        EXPECT_EQ(entry->name, name);
        EXPECT_EQ(entry->miscStatus, 0x20591u);
        EXPECT_EQ(entry->typeLibrary, std::optional<zp::Guid>(kKvsrLibraryId));
        EXPECT_EQ(entry->typeLibraryVersion, "4.0");
        EXPECT_EQ(entry->threadingModel, "Apartment");
        EXPECT_FALSE(entry->insertable);
    }
    const auto library = zp::FindTypeLibrary(kKvsrLibraryId, "4.0");
    ASSERT_TRUE(library.has_value());
    EXPECT_EQ(library->name, "Kavonet ActiveX Controls");

    zp::HResult hr = 0;
    std::string error;
    auto sr = zp::CreateDispatchObject(kKvsrProgId, &hr, &error);
    ASSERT_NE(sr, nullptr) << error;
    EXPECT_EQ(zp::DispatchProxy(sr).Get<std::string>("Req_DLL_name"), "");
    EXPECT_NE(zp::QueryInterface<KvHostServices>(std::static_pointer_cast<zp::Component>(sr)), nullptr);
    auto ldd = zp::CreateDispatchObject(kKvlddProgId, &hr, &error);
    ASSERT_NE(ldd, nullptr) << error;
    EXPECT_EQ(RaisedBy([&] { zp::DispatchProxy(ldd).Get("AI_nChan"); }).number, 30119);

    ASSERT_EQ(RegSvr("-u"), 0);
    EXPECT_FALSE(zp::FindClass(kKvsrClassId).has_value());
    EXPECT_FALSE(zp::FindClass(kKvlddClassId).has_value());
    EXPECT_FALSE(zp::FindTypeLibrary(kKvsrLibraryId).has_value());
    EXPECT_EQ(zp::CreateDispatchObject(kKvlddProgId, &hr), nullptr);
    EXPECT_EQ(hr, zp::kCo_E_ClassString);
}

} // namespace
} // namespace zembra::kavonetctl::testing

namespace zembra::kavonetctl::testing {
namespace {

template <class Control>
void ExpectOnlyVersionAndStockProperties() {
    ResetEngine();
    Control control(RecordingLoader());
    zp::DispatchProxy proxy(std::shared_ptr<zp::Dispatch>(&control, [](zp::Dispatch*) {}));
    proxy.Put("ErrBase", std::int16_t{7});
    proxy.Put("bPropPageShown", true);
    control.SetEnabled(false);
    zp::PropertyBag bag;
    zp::SaveProperties(control, bag);
    for (const auto& name : bag.Names()) {
        EXPECT_EQ(name.find("ErrBase"), std::string::npos);
        EXPECT_EQ(name.find("bPropPageShown"), std::string::npos);
        EXPECT_EQ(name.find("Req_"), std::string::npos);
    }
    Control loaded(RecordingLoader());
    zp::LoadProperties(loaded, bag);
    EXPECT_FALSE(loaded.Enabled());
    zp::MemoryStream stream;
    ASSERT_TRUE(zp::SaveProperties(control, stream));
}

TEST(Persistence, SavesOnlyTheVersionStampAndStockProperties) {
    ExpectOnlyVersionAndStockProperties<CKvsrCtrl>();
    ExpectOnlyVersionAndStockProperties<CKvlddCtrl>();
}

} // namespace
} // namespace zembra::kavonetctl::testing
