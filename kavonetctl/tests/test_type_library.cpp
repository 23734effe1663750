// The type library tables and the module's registration through the
// registration tool.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "control_fixture.h"
#include "kv_typelib_tables.h"
#include "zembra/platform/persist.h"
#include "zembra/platform/registry.h"
#include "zembra/testsupport/temp_home.h"

namespace zembra::kavonetctl::testing {
namespace {

namespace ts = zembra::testsupport;

TEST(TypeLibrary, ResultCodesAreCompleteAndUnique) {
    const auto* results = KvsrTypeLibrary().FindEnum("Res_resultConstants");
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->members.size(), 127u);
    std::set<std::string> names;
    std::set<std::int32_t> values;
    for (const auto& m : results->members) {
        EXPECT_TRUE(names.insert(m.name).second) << m.name;
        EXPECT_TRUE(values.insert(m.value).second) << m.name;
        EXPECT_FALSE(m.help.empty()) << m.name;
    }
    ASSERT_NE(results->Find("KV_KV_errTaskAlloc"), nullptr);
    EXPECT_EQ(results->Find("KV_KV_errTaskAlloc")->value, 51);
    EXPECT_EQ(results->Find(10)->help, "Invalid service request");
    EXPECT_EQ(results->Find(600)->name, "KV_errDACalibration");
}

TEST(TypeLibrary, ServiceRequestInterfaceUsesEachIdentifierOnce) {
    const auto& members = KvsrClassInfo().dispatch.members;
    std::map<zp::DispId, int> uses;
    for (const auto& m : members) ++uses[m.id];
    for (zp::DispId id = 1; id <= 172; ++id) EXPECT_EQ(uses[id], 1) << id;
    for (zp::DispId id : {-514, -515, -550, -552}) EXPECT_EQ(uses[id], 1) << id;
    EXPECT_EQ(members.size(), 176u);
    EXPECT_EQ(KvsrClassInfo().help, "KavonetSR -- Kavonet Service Request Control)");
    EXPECT_EQ(KvsrClassInfo().events.members.size(), 9u);
}

TEST(TypeLibrary, LogicalDeviceInterfaceHas144Members) {
    const auto& members = KvlddClassInfo().dispatch.members;
    std::set<zp::DispId> ids;
    for (const auto& m : members) EXPECT_TRUE(ids.insert(m.id).second) << m.name;
    EXPECT_EQ(members.size(), 144u);
    for (zp::DispId id = 1; id <= 141; ++id) EXPECT_TRUE(ids.count(id)) << id;
    EXPECT_EQ(KvlddClassInfo().help, "KavonetLDD -- Kavonet Logical Device DescriptorControl");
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
    EXPECT_EQ(KvsrTypeLibrary().FindEnum("DMAConstants")->members.size(), 17u);
    EXPECT_EQ(KvsrTypeLibrary().FindEnum("IRQConstants")->members.size(), 18u);
    EXPECT_EQ(KvsrTypeLibrary().FindEnum("ClockSourceConstants")->Find("KV_DI_EXTCLK")->value, -2);
}

TEST(TypeLibrary, HiddenMembersAreFoundByNameOnlyThroughTheControls) {
    const auto& sr = KvsrClassInfo().dispatch;
    for (const char* name : {"bPropPageShown", "Sel_buf_handles", "ErrBase", "evt_stp_diChannelSetup", "Evt_Tim_delay",
                             "Evt_Stp_rateMode", "Evt_Tim_flgAddr"}) {
        const auto* m = FindMemberByName(sr, name);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_TRUE(m->hidden) << name;
        EXPECT_EQ(sr.Find(name), nullptr) << name;
    }
    for (const char* name : {"Evt_Tim_rateMode", "Evt_Str_delay", "Evt_Stp_aiSlope", "Evt_Tim_dioMode"})
        EXPECT_FALSE(FindMemberByName(sr, name)->hidden) << name;
    CKvsrCtrl sr1(FailingLoader());
    EXPECT_EQ(sr1.GetIdOfName("sel_buf_handles"), std::optional<zp::DispId>(162));
    EXPECT_EQ(sr1.GetIdOfName("ERRBASE"), std::optional<zp::DispId>(125));
    EXPECT_FALSE(sr1.GetIdOfName("NoSuchMember").has_value());
    CKvlddCtrl ldd(FailingLoader());
    EXPECT_EQ(ldd.GetIdOfName("ai_numMap"), std::optional<zp::DispId>(113));
    EXPECT_EQ(ldd.GetIdOfName("device"), std::optional<zp::DispId>(3));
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
