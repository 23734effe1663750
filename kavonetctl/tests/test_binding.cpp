// The engine binding (loading by name, drivers, descriptors) and the
// notification windows of both controls.
#include <cstring>

#include "control_fixture.h"

namespace zembra::kavonetctl::testing {
namespace {

// An entry table counts as empty when it matches a value-initialized one byte for byte.
bool AllEntriesNull(const KvEntryPoints& e) {
    const KvEntryPoints none{};
    return std::memcmp(&e, &none, sizeof e) == 0;
}

// Run once per required name, hiding that single name.
class RequiredEntry : public ::testing::TestWithParam<const char*> {};

TEST_P(RequiredEntry, LoadFailsWithoutItAndKeepsNoEntry) {
    ResetEngine();
    CKvEngine engine(RecordingLoader({GetParam()}));
    EXPECT_FALSE(engine.Load());
    EXPECT_FALSE(engine.IsLoaded());
    // A failed load must not leave the entries it did resolve before the missing one.
    EXPECT_TRUE(AllEntriesNull(engine.Entries()));
}

INSTANTIATE_TEST_SUITE_P(EveryName, RequiredEntry, ::testing::ValuesIn(kRequiredEntryNames),
                         [](const auto& param) { return std::string(param.param); });

TEST(Binding, LoadsWithEveryEntryAndWithoutTheOptionalOne) {
    ResetEngine();
    CKvEngine full(RecordingLoader());
    ASSERT_TRUE(full.Load());
    EXPECT_NE(full.Entries().GetModuleFileName16, nullptr);
    EXPECT_NE(full.Entries().SelectKavonet, nullptr);
    // Hiding only the optional name still loads; just GetModuleFileName16 stays null.
    CKvEngine partial(RecordingLoader({kOptionalEntryName}));
    ASSERT_TRUE(partial.Load());
    EXPECT_EQ(partial.Entries().GetModuleFileName16, nullptr);
    EXPECT_NE(partial.Entries().GetEvent, nullptr);
}

TEST(Binding, OpenDriverRefusesBadBuffersAndDeadWindows) {
    ResetEngine();
    CKvEngine engine(RecordingLoader());
    const auto window = zp::CreateWindow([](const zp::Message&) { return std::intptr_t{0}; });
    char name[16] = "ZSIM16";
    // A null buffer, a buffer with no terminator within its size and a dead window are all refused
    // before the engine is called.
    EXPECT_EQ(engine.OpenDriver(window, nullptr, 16), zp::kE_Fail);
    char unterminated[3] = {'Z', 'S', 'I'};
    EXPECT_EQ(engine.OpenDriver(window, unterminated, sizeof unterminated), zp::kE_Fail);
    EXPECT_EQ(engine.OpenDriver(0xDEAD, name, sizeof name), zp::kE_Fail);
    EXPECT_EQ(Engine().Count("OpenKavonet"), 0u);
    // On success the buffer is rewritten with the driver's module file name.
    EXPECT_EQ(engine.OpenDriver(window, name, sizeof name), zp::kS_OK);
    EXPECT_STREQ(name, "zsim16.drv");
    EXPECT_NE(engine.Driver(), 0u);
    // An empty name only closes.
    char empty[4] = "";
    // The open driver is closed and nothing opened, so the open count stays 1.
    EXPECT_EQ(engine.OpenDriver(window, empty, sizeof empty), zp::kS_OK);
    EXPECT_EQ(engine.Driver(), 0u);
    EXPECT_EQ(Engine().Count("OpenKavonet"), 1u);
    EXPECT_EQ(Engine().Count("CloseKavonet"), 1u);
    zp::DestroyWindow(window);
}

TEST(Binding, DescriptorIsReleasedBeforeTheNextAndOnDestruction) {
    ResetEngine();
    const auto window = zp::CreateWindow([](const zp::Message&) { return std::intptr_t{0}; });
    {
        CKvEngine engine(RecordingLoader());
        EXPECT_EQ(engine.FetchDescriptor(window, 0), zp::kE_Fail); // nothing open yet
        char name[16] = "ZSIM16";
        ASSERT_EQ(engine.OpenDriver(window, name, sizeof name), zp::kS_OK);
        ASSERT_EQ(engine.FetchDescriptor(window, 0), zp::kS_OK);
        EXPECT_TRUE(engine.IsReady());
        ASSERT_EQ(engine.FetchDescriptor(window, 1), zp::kS_OK);
        // A second fetch keeps one lock outstanding, so the earlier descriptor was unlocked first.
        EXPECT_EQ(Engine().lockedNow, 1);
        Engine().hasDescriptor = false;
        // A failed fetch also releases the descriptor already held.
        EXPECT_EQ(engine.FetchDescriptor(window, 2), zp::kE_Fail);
        EXPECT_FALSE(engine.IsReady());
        EXPECT_EQ(Engine().lockedNow, 0);
        Engine().hasDescriptor = true;
        ASSERT_EQ(engine.FetchDescriptor(window, 0), zp::kS_OK);
    }
    EXPECT_EQ(Engine().lockedNow, 0);
    // Destruction unlocks the descriptor and closes the driver, the close coming last.
    EXPECT_EQ(Engine().calls.back(), "CloseKavonet");
    zp::DestroyWindow(window);
}

TEST_F(SrTest, OpeningReadsBackTheDriversFileName) {
    Open();
    EXPECT_EQ(proxy.Get<std::string>("Req_DLL_name"), "zsim16.drv");
    EXPECT_EQ(control->Record().hDriver, control->Engine().Driver());
    EXPECT_NE(control->Record().hDriver, 0u);
    // Opening tells the site of one change, to member 2.
    EXPECT_EQ(site.ChangedProperties(), std::vector<zp::DispId>{2});
    // The same text again opens nothing and tells nobody.
    site.ClearRecord();
    // The member name matches regardless of case, and the value equals the text read back, so
    // nothing is reopened or reported.
    proxy.Put("req_dll_name", std::string("zsim16.drv"));
    EXPECT_EQ(Engine().Count("OpenKavonet"), 1u);
    EXPECT_TRUE(site.ChangedProperties().empty());
    // A name the engine refuses leaves the name empty and no driver.
    proxy.Put("Req_DLL_name", std::string("NOSUCH"));
    EXPECT_EQ(proxy.Get<std::string>("Req_DLL_name"), "");
    EXPECT_EQ(control->Record().hDriver, 0u);
    // A refused name clears the name silently, with no message box.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SrTest, WithoutTheFileNameEntryAnOpenWarnsAndKeepsTheName) {
    control = std::make_shared<CKvsrCtrl>(RecordingLoader({kOptionalEntryName}));
    control->SetClientSite(&site);
    control->SetMessageBoxHandler([this](const std::string& text) { boxes.push_back(text); });
    proxy = zp::DispatchProxy(control);
    Open();
    EXPECT_EQ(proxy.Get<std::string>("Req_DLL_name"), "ZSIM16");
    EXPECT_NE(control->Record().hDriver, 0u);
    ASSERT_EQ(boxes.size(), 1u);
    // The name stays as given because no file name can be read back.
    EXPECT_EQ(boxes[0], kNoFileNameText);
}

TEST_F(SrTest, AnEngineThatCannotLoadShowsItsBoxEachTimeAndChangesNothing) {
    control = std::make_shared<CKvsrCtrl>(FailingLoader());
    control->SetClientSite(&site);
    control->SetMessageBoxHandler([this](const std::string& text) { boxes.push_back(text); });
    proxy = zp::DispatchProxy(control);
    Open();
    Open();
    EXPECT_EQ(proxy.Get<std::string>("Req_DLL_name"), "");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], kLoadFailedText);
    // Each attempt shows the box again and no change reaches the site.
    EXPECT_TRUE(site.ChangedProperties().empty());
}

TEST_F(SrTest, ANameTooLongForTheBufferCountsAsRefused) {
    Open();
    // 6 + 122 bytes give a 128-byte name.
    const std::string longName = "ZSIM16" + std::string(122, 'x'); // 128 bytes
    proxy.Put("Req_DLL_name", longName);
    EXPECT_EQ(proxy.Get<std::string>("Req_DLL_name"), "");
    EXPECT_EQ(control->Record().hDriver, 0u);
    // The engine never saw any part of it.
    EXPECT_EQ(Engine().openedNames, std::vector<std::string>{"ZSIM16"});
}

// ---- Notifications ----

struct NotificationCase {
    std::uintptr_t code;
    std::uint32_t lParam;
    // The member id of the event expected; 0 for codes that fire nothing.
    zp::DispId event; // 0: nothing fires
    std::vector<std::int32_t> args;
};

class SrNotification : public SrTest, public ::testing::WithParamInterface<NotificationCase> {};

TEST_P(SrNotification, FiresTheEventWithDecodedArguments) {
    // Opening first gives the record a driver and window, as a live notification would have.
    Open();
    const auto& c = GetParam();
    Notify(c.code, c.lParam);
    if (c.event == 0) {
        EXPECT_TRUE(fired.empty());
        return;
    }
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].id, c.event);
    EXPECT_EQ(Ints(fired[0]), c.args);
}

// The expected arguments split the low word of lParam into its high byte, then 3, 3 and 2 bits:
// 0x1234 gives 18, 1, 5, 0 and 0xFFFF gives 255, 7, 7, 3. Code 4 adds the high word (3); code 5
// with no event handle adds -1, -1.
INSTANTIATE_TEST_SUITE_P(
    Codes, SrNotification,
    ::testing::Values(NotificationCase{4, 0x00031234, 1, {18, 1, 5, 0, 3}},
                      NotificationCase{0x8001, 0x1234, 4, {18, 1, 5, 0}},
                      NotificationCase{1, 0x0000FFFF, 4, {255, 7, 7, 3}}, NotificationCase{0, 0x1234, 5, {18, 1, 5, 0}},
                      NotificationCase{2, 0x1234, 8, {18, 1, 5, 0}}, NotificationCase{3, 0x1234, 2, {18, 1, 5, 0}},
                      NotificationCase{7, 0x1234, 6, {18, 1, 5, 0}}, NotificationCase{9, 0x1234, 9, {18, 1, 5, 0}},
                      NotificationCase{5, 0x00001234, 3, {18, 1, 5, 0, -1, -1}}, NotificationCase{6, 0x1234, 0, {}},
                      NotificationCase{10, 0x1234, 0, {}}, NotificationCase{0x8000, 0x1234, 0, {}}),
    [](const auto& param) { return "code" + std::to_string(param.param.code) + "_" + std::to_string(param.index); });

TEST_F(SrTest, StopEventAsksTheEngineWhereByTheEventHandle) {
    Open();
    Engine().eventAnswer = {12, 2, 500};
    // High word 7 is the event handle; the event takes the segment and offset, 2 and 500, from the
    // record GetEvent fills, and the query names the record's window.
    Notify(8, 0x00070000);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].id, 7);
    EXPECT_EQ(Ints(fired[0]), (std::vector<std::int32_t>{0, 0, 0, 0, 2, 500}));
    EXPECT_EQ(Engine().eventHandles, std::vector<std::int32_t>{7});
    EXPECT_EQ(Engine().eventWindows, std::vector<ke::KvWindow>{control->Record().hWnd});
    // Without an event handle the engine is not asked.
    Notify(5, 0x1234);
    EXPECT_EQ(Engine().eventHandles.size(), 1u);
}

TEST_F(SrTest, AFailedEventQueryGivesMinusOneNotGarbage) {
    Open();
    // A non-zero result keeps the record unwritten, so the control reports -1, -1 rather than the
    // 9, 9 set here.
    Engine().eventResult = 1;
    Engine().eventAnswer = {12, 9, 9};
    Notify(5, 0x00041234);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(Ints(fired[0]), (std::vector<std::int32_t>{18, 1, 5, 0, -1, -1}));
}

TEST_F(SrTest, AHandlerWritingItsArgumentsChangesNothing) {
    Open();
    // This handler overwrites every argument it receives; the second notification must still
    // decode fresh values.
    control->Events()->Connect([](zp::DispId, std::span<zp::Variant> args) {
        for (auto& a : args) a.Store(zp::Variant(std::int16_t{99}));
    });
    Notify(4, 0x00031234);
    Notify(4, 0x00031234);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(Ints(fired[1]), (std::vector<std::int32_t>{18, 1, 5, 0, 3}));
}

TEST_F(SrTest, TwoControlsShareNoWindowAndNoEvents) {
    // The second control is neither sited nor opened; it must get its own window and none of the
    // first control's notifications.
    auto other = std::make_shared<CKvsrCtrl>(RecordingLoader());
    int otherEvents = 0;
    other->Events()->Connect([&](zp::DispId, std::span<zp::Variant>) { ++otherEvents; });
    EXPECT_NE(other->SinkWindow(), control->SinkWindow());
    Notify(4, 0x00031234);
    EXPECT_EQ(fired.size(), 1u);
    EXPECT_EQ(otherEvents, 0);
    EXPECT_EQ(proxy.Get<std::int32_t>("hWnd"), static_cast<std::int32_t>(control->SinkWindow()));
}

TEST_F(LddTest, OnlyDescriptorChangesFireLddUpdate) {
    Open();
    Notify(6, 0x1234);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].id, 1);
    EXPECT_EQ(Ints(fired[0]), (std::vector<std::int32_t>{18, 1, 5, 0}));
    // None of the codes the request control fires on reaches the descriptor control as an event.
    for (std::uintptr_t code : {0u, 4u, 5u, 8u, 0x8001u}) Notify(code, 0x1234);
    EXPECT_EQ(fired.size(), 1u);
}

} // namespace
} // namespace zembra::kavonetctl::testing
