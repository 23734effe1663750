// The service-request control's members: execution, guards, setters, buffer
// and channel lists.
#include <algorithm>
#include <cstring>

#include "control_fixture.h"

namespace zembra::kavonetctl::testing {
namespace {

// Copies four bytes starting at a byte offset into the request record, in host byte order, so
// tests can check the exact word the engine was given. memcpy is used because the offset need not
// be aligned for a 32-bit read.
std::uint32_t At32(const ke::KvServiceRequest& r, int offset) {
    std::uint32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(&r) + offset, 4);
    return v;
}

TEST_F(SrTest, WithoutADriverExecutionAnswersInvalidRequestWithoutTheEngine) {
    proxy.Put("SR_execute", std::int16_t{1});
    EXPECT_EQ(proxy.Get<std::int16_t>("Res_result"), 10);
    EXPECT_EQ(proxy.Get<std::string>("Message"), "Invalid service request");
    proxy.Call("Refresh");
    EXPECT_EQ(Engine().Count("Kavonet"), 0u);
    EXPECT_EQ(RaisedBy([&] { proxy.Get("Version_driver"); }).number, 53);
    EXPECT_EQ(RaisedBy([&] { proxy.Get("Copyright"); }).number, 53);
}

TEST_F(SrTest, MessageAndCopyrightComeFromTheEngineWithTheWholeResultWord) {
    Open();
    // 0x8000 | 7 is 0x8007, which is 32775. Res_result reads only the code 7, while the message
    // text is looked up with the whole word 32775.
    Engine().kavonetAnswer = 0x8000 | 7;
    proxy.Put("SR_execute", std::int16_t{1});
    EXPECT_EQ(proxy.Get<std::int16_t>("Res_result"), 7);
    EXPECT_EQ(proxy.Get<std::int16_t>("Res_severity"), 2);
    EXPECT_EQ(proxy.Get<std::string>("Message"), "text 32775");
    EXPECT_EQ(proxy.Get<std::string>("Copyright"), "text 16382");
    EXPECT_EQ(proxy.Get<std::int16_t>("Version_driver"), 0x0107);
    EXPECT_EQ(proxy.Get<std::int16_t>("Version_interface"), 2);
}

// Each row gives the value to put, whether it is accepted, and the value read back when accepted.
// Refused rows carry 0 there, because they are checked against the value read before the put.
struct SetterCase {
    const char* name;
    std::int32_t value;
    bool accepted;
    std::int32_t readBack; // when accepted
};

class SrSetter : public SrTest, public ::testing::WithParamInterface<SetterCase> {};

// The value is captured before the put, so a refused put can be shown to leave the property
// unchanged.
TEST_P(SrSetter, EnumerationsCheckTheirRange) {
    const auto& c = GetParam();
    const auto before = proxy.Get<std::int32_t>(c.name);
    const auto raised = RaisedBy([&] { proxy.Put(c.name, c.value); });
    if (c.accepted) {
        EXPECT_EQ(raised.number, -1) << c.name << " " << c.value;
        EXPECT_EQ(proxy.Get<std::int32_t>(c.name), c.readBack) << c.name;
    } else {
        EXPECT_EQ(raised.number, 380) << c.name << " " << c.value;
        EXPECT_EQ(proxy.Get<std::int32_t>(c.name), before) << c.name;
    }
}

// Most enumerations are tried at their highest accepted value and one past it, for example Req_op
// 11 is taken while 12 and -1 are refused. Evt_Tim_rateMode takes 100000 (0x186A0) but keeps only
// the low half 0x86A0, which reads back as the int16 -31072.
INSTANTIATE_TEST_SUITE_P(
    Values, SrSetter,
    ::testing::Values(SetterCase{"Req_op", 11, true, 11}, SetterCase{"Req_op", 12, false, 0},
                      SetterCase{"Req_op", -1, false, 0}, SetterCase{"Req_subsystem", 5, true, 5},
                      SetterCase{"Req_subsystem", 6, false, 0}, SetterCase{"Req_mode", 3, true, 3},
                      SetterCase{"Req_mode", 4, false, 0}, SetterCase{"Res_Sta_typeStatus", 4, true, 4},
                      SetterCase{"Res_Sta_typeStatus", 5, false, 0}, SetterCase{"Evt_Str_type", 13, true, 13},
                      SetterCase{"Evt_Str_type", 14, false, 0}, SetterCase{"Sel_chan_format", 5, true, 5},
                      SetterCase{"Sel_chan_format", 6, false, 0}, SetterCase{"Evt_Tim_ctsGate", 3, true, 3},
                      SetterCase{"Evt_Stp_ctsOutput", 3, false, 0}, SetterCase{"Evt_Tim_rateOutput", 7, true, 7},
                      SetterCase{"Evt_Tim_rateOutput", 8, false, 0},
                      SetterCase{"Evt_Tim_rateMode", 100000, true, static_cast<std::int16_t>(100000 & 0xFFFF)},
                      SetterCase{"Evt_Str_rateClock", -1, false, 0},
                      // 16-bit members keep the low half, 32-bit ones the whole value.
                      SetterCase{"Req_device", 0x12345, true, 0x2345},
                      SetterCase{"Evt_Tim_delay", 100000, true, 100000}, SetterCase{"Evt_Stp_ratePeriod", -7, true, -7},
                      SetterCase{"Sel_chan_start", 0x10003, true, 3}),
    [](const auto& param) {
        // Names are made unique by the row index, since the same property appears in several rows
        // (Req_op three times).
        return std::string(param.param.name) + (param.param.accepted ? "_takes_" : "_refuses_") +
               std::to_string(param.index);
    });

// With op 0 and the audit-only flag on, the 32-bit word at byte 18 of the record the engine saw is
// 0xFFFF8000. Req_op still reads 0, and the flag reads back as 0x8000.
TEST_F(SrTest, OperationFlagsAreOrredInAndReadBackFromTheEngine) {
    Open();
    proxy.Put("Req_op", std::int16_t{0});
    proxy.Put("Req_op_auditOnly", true);
    proxy.Put("SR_execute", std::int16_t{1});
    ASSERT_EQ(Engine().requests.size(), 1u);
    EXPECT_EQ(At32(Engine().requests[0].record, 18), 0xFFFF8000u);
    EXPECT_EQ(proxy.Get<std::int32_t>("Req_op"), 0);
    EXPECT_EQ(proxy.Get<std::int32_t>("Req_op_auditOnly"), 0x8000);
    // What the engine leaves in bits 13-15 is what the flags read afterwards.
    Engine().keepOpFlags = false;
    Engine().leaveOpFlags = 0x2000;
    proxy.Put("Req_op", std::int16_t{4});
    proxy.Put("SR_execute", std::int16_t{1});
    EXPECT_EQ(proxy.Get<std::int32_t>("Req_op"), 4);
    EXPECT_EQ(proxy.Get<std::int32_t>("Req_op_auditOnly"), 0);
    EXPECT_EQ(proxy.Get<std::int32_t>("Req_op_edit"), 0x2000);
    EXPECT_EQ(proxy.Get<std::int32_t>("Req_op_noAudit"), 0);
    // A message-box request gets no flags.
    proxy.Put("Req_op", std::int16_t{10});
    proxy.Put("SR_execute", std::int16_t{1});
    // Edit read 0x2000 just before this call, yet the op word sent for op 10 is exactly 10.
    EXPECT_EQ(At32(Engine().requests.back().record, 18), 10u);
}

// With subsystem 5, output code 5 and 10 pulses, the word at byte 78 is 0x5000000A. The code sits
// in bits 28-31 and the count in the low bits. The property itself still reads 10, so the merge
// exists only in the record sent.
TEST_F(SrTest, CounterOutputCodeRidesInTheTopBitsOfThePulseCount) {
    Open();
    proxy.Put("Req_subsystem", std::int16_t{5});
    proxy.Put("Evt_Tim_rateOutput", std::int16_t{5});
    proxy.Put("Evt_Tim_ratePulses", std::int32_t{10});
    proxy.Put("SR_execute", std::int16_t{1});
    ASSERT_EQ(Engine().requests.size(), 1u);
    EXPECT_EQ(At32(Engine().requests[0].record, 78), 0x5000000Au);
    EXPECT_EQ(proxy.Get<std::int32_t>("Evt_Tim_ratePulses"), 10);
    // Other subsystems send the count untouched.
    proxy.Put("Req_subsystem", std::int16_t{1});
    proxy.Put("Evt_Tim_ratePulses", std::int32_t{10});
    proxy.Put("SR_execute", std::int16_t{1});
    EXPECT_EQ(At32(Engine().requests[1].record, 78), 10u);
}

TEST_F(SrTest, DesignModeRefusesGuardedReadsUnlessAPageIsShown) {
    Open();
    site.SetUserMode(false);
    EXPECT_EQ(RaisedBy([&] { proxy.Get("Res_result"); }).number, 387);
    EXPECT_EQ(RaisedBy([&] { proxy.Get("Evt_Tim_aiChannel"); }).number, 387);
    EXPECT_EQ(RaisedBy([&] { proxy.Get("Copyright"); }).number, 387);
    EXPECT_EQ(RaisedBy([&] { proxy.Get("Req_op"); }).number, -1);
    EXPECT_EQ(RaisedBy([&] { proxy.Get("Req_DLL_name"); }).number, -1);
    // The pages set the hidden switch by name.
    const auto id = control->GetIdOfName("bPropPageShown");
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(*id, 144);
    EXPECT_EQ(control->GetIdOfName("BPROPPAGESHOWN"), id);
    proxy.Put("bPropPageShown", true);
    EXPECT_EQ(RaisedBy([&] { proxy.Get("Res_result"); }).number, -1);
    EXPECT_EQ(RaisedBy([&] { proxy.Get("Copyright"); }).number, -1);
}

TEST_F(SrTest, ReadOnlyMembersRefuseWrites) {
    // Every read-only member refuses a put with 383. A 32-bit value is used for all of them,
    // whatever their own type.
    for (const char* name : {"Res_result", "Res_severity", "Version_VBX", "hSR", "hWnd", "Message", "Res_Tim_count"})
        EXPECT_EQ(RaisedBy([&] { proxy.Put(name, std::int32_t{1}); }).number, 383) << name;
}

// In polled mode, each of the three handle slots starts as the marker 0xFFFF. The first write
// through Buf_0 allocates buffer 0 with flags 2 and stores the value -5 in it.
TEST_F(SrTest, BuffersAreAllocatedOnDemandAndOnlyRealOnesFreed) {
    Open();
    proxy.Put("Req_mode", std::int16_t{1}); // polled
    proxy.Put("Sel_buf_size", std::int32_t{100});
    proxy.Put("Sel_buf_N", std::int16_t{3});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(proxy.Get<std::int32_t>("Sel_buf_handles", std::int16_t(i)), 0xFFFF);
    proxy.Put("Buf_0", std::int16_t{0}, std::int16_t{-5}); // allocates buffer 0
    ASSERT_EQ(Engine().allocated.size(), 1u);
    EXPECT_EQ(Engine().allocFlags, std::vector<std::int32_t>{2});
    EXPECT_EQ(proxy.Get<std::int16_t>("Buf_0", std::int16_t{0}), -5);
    const auto first = static_cast<std::uint32_t>(proxy.Get<std::int32_t>("Sel_buf_handles", std::int16_t{0}));
    EXPECT_EQ(first, Engine().allocated[0]);
    // Dropping to one buffer frees nothing, because slots 1 and 2 held only markers.
    proxy.Put("Sel_buf_N", std::int16_t{1}); // positions 2 and 1 held markers only
    EXPECT_TRUE(Engine().freed.empty());
    EXPECT_EQ(static_cast<std::uint32_t>(proxy.Get<std::int32_t>("Sel_buf_handles", std::int16_t{0})), first);
    proxy.Put("Sel_buf_N", std::int16_t{4});
    for (int i = 1; i < 4; ++i) EXPECT_EQ(proxy.Get<std::int32_t>("Sel_buf_handles", std::int16_t(i)), 0xFFFF);
    // Raising the size frees the one real buffer and leaves every slot as a marker. The loop below
    // then checks that neither 0 nor 0xFFFF was ever passed to the engine's free.
    proxy.Put("Sel_buf_size", std::int32_t{200}); // grows: the real buffer goes, all become markers
    EXPECT_EQ(Engine().freed, std::vector<ke::KvAddress>{first});
    proxy.Put("Sel_buf_N", std::int16_t{0});
    proxy.Put("Sel_buf_size", std::int32_t{0});
    for (auto h : Engine().freed) {
        EXPECT_NE(h, 0u);
        EXPECT_NE(h, 0xFFFFu);
    }
}

// In interrupt mode, each allocation uses flags 0x0E. Buffers 0 and 1 are allocated by writes, and
// buffer 2 by the transfer.
TEST_F(SrTest, ShrinkingReleasesFromTheTopAndMovesHandlesBackInline) {
    Open();
    proxy.Put("Req_mode", std::int16_t{3}); // interrupt
    proxy.Put("Sel_buf_size", std::int32_t{16});
    proxy.Put("Sel_buf_N", std::int16_t{3});
    for (int i = 0; i < 2; ++i) proxy.Put(i == 0 ? "Buf_0" : "Buf_1", std::int16_t{0}, std::int16_t(i));
    // Buffers 0 and 1 are reachable through Buf_0/Buf_1 while three are in use;
    // the third is allocated by a transfer.
    zp::SafeArray data(zp::VarType::I2, 0, 8);
    zp::Variant array(data);
    proxy.Call("ArrayBufferXfer", std::int16_t{2}, zp::Variant::Ref(array), true);
    ASSERT_EQ(Engine().allocated.size(), 3u);
    EXPECT_EQ(Engine().allocFlags, (std::vector<std::int32_t>{0x0E, 0x0E, 0x0E}));
    // Shrinking to one buffer frees from the top down, first allocated[2] and then allocated[1].
    // Slot 0 keeps its handle, and slot 1 is now past the list, so reading it raises 381.
    proxy.Put("Sel_buf_N", std::int16_t{1});
    EXPECT_EQ(Engine().freed, (std::vector<ke::KvAddress>{Engine().allocated[2], Engine().allocated[1]}));
    EXPECT_EQ(static_cast<std::uint32_t>(proxy.Get<std::int32_t>("Sel_buf_handles", std::int16_t{0})),
              Engine().allocated[0]);
    EXPECT_EQ(RaisedBy([&] { proxy.Get("Sel_buf_handles", std::int16_t{1}); }).number, 381);
}

TEST_F(SrTest, BufferCountAndSizeRefuseBadValues) {
    // No engine yet: no BufFree.
    auto r = RaisedBy([&] { proxy.Put("Sel_buf_N", std::int16_t{2}); });
    EXPECT_EQ(r.number, 5);
    EXPECT_EQ(r.text, "OCX ERROR: BufFree not found!");
    Open();
    proxy.Put("Sel_buf_N", std::int16_t{2});
    // After Open(), a negative count raises 380 and the count stays at 2. Negative sizes and
    // channel counts are refused the same way.
    r = RaisedBy([&] { proxy.Put("Sel_buf_N", std::int16_t{-1}); });
    EXPECT_EQ(r.number, 380);
    EXPECT_EQ(r.text, "OCX ERROR: Invalid Property Value");
    EXPECT_EQ(proxy.Get<std::int16_t>("Sel_buf_N"), 2);
    EXPECT_EQ(RaisedBy([&] { proxy.Put("Sel_buf_size", std::int32_t{-1}); }).number, 380);
    EXPECT_EQ(RaisedBy([&] { proxy.Put("Sel_chan_N", std::int16_t{-1}); }).number, 380);
}

TEST_F(SrTest, FailedAllocationAndForeignHandlesRaiseAndTouchNothing) {
    Open();
    proxy.Put("Req_mode", std::int16_t{1});
    proxy.Put("Sel_buf_size", std::int32_t{64});
    proxy.Put("Sel_buf_N", std::int16_t{2});
    // When allocation fails, the write raises 381 and slot 0 keeps its marker.
    Engine().failAlloc = true;
    auto r = RaisedBy([&] { proxy.Put("Buf_0", std::int16_t{4}, std::int16_t{1}); });
    EXPECT_EQ(r.number, 381);
    EXPECT_EQ(proxy.Get<std::int32_t>("Sel_buf_handles", std::int16_t{0}), 0xFFFF);
    // An unmapped mode allocates nothing either.
    Engine().failAlloc = false;
    // In mode 0 no allocation is made: the write raises 381 and the engine is never asked for
    // memory.
    proxy.Put("Req_mode", std::int16_t{0});
    EXPECT_EQ(RaisedBy([&] { proxy.Put("Buf_1", std::int16_t{0}, std::int16_t{1}); }).number, 381);
    EXPECT_TRUE(Engine().allocated.empty());
    // A handle the container made up is never dereferenced.
    proxy.Put("Sel_buf_handles", std::int16_t{0}, std::int32_t{0x7FFF0000});
    EXPECT_EQ(RaisedBy([&] { proxy.Get("Buf_0", std::int16_t{0}); }).number, 381);
    EXPECT_EQ(RaisedBy([&] { proxy.Put("Buf_0", std::int16_t{0}, std::int16_t{1}); }).number, 381);
    // And indices outside the buffer or the list are refused.
    EXPECT_EQ(RaisedBy([&] { proxy.Get("Buf_0", std::int16_t{32}); }).number, 381);
    EXPECT_EQ(RaisedBy([&] { proxy.Get("Sel_buf_handles", std::int16_t{2}); }).number, 381);
}

TEST_F(SrTest, DestructionReleasesBuffersWithoutADescriptor) {
    Open();
    // With hasDescriptor false, changing the device leaves the control holding no descriptor, so
    // the engine is not ready. A buffer can still be allocated in this state.
    Engine().hasDescriptor = false;
    proxy.Put("Req_device", std::int16_t{3}); // now no descriptor is held
    ASSERT_FALSE(control->Engine().IsReady());
    proxy.Put("Req_mode", std::int16_t{1});
    proxy.Put("Sel_buf_size", std::int32_t{8});
    proxy.Put("Sel_buf_N", std::int16_t{3});
    proxy.Put("Buf_1", std::int16_t{0}, std::int16_t{1});
    ASSERT_EQ(Engine().allocated.size(), 1u);
    // The proxy is replaced first so that it no longer refers to the control. Destruction must
    // then free every allocated buffer and close Kavonet exactly once.
    proxy = zp::DispatchProxy();
    control.reset();
    EXPECT_EQ(Engine().freed, Engine().allocated);
    EXPECT_EQ(Engine().Count("CloseKavonet"), 1u);
}

TEST_F(SrTest, ExecutionHandsTheEngineTheListsInUse) {
    Open();
    proxy.Put("Req_mode", std::int16_t{1});
    proxy.Put("Sel_buf_size", std::int32_t{32});
    proxy.Put("Sel_buf_notify", std::int16_t{1});
    proxy.Put("Sel_buf_N", std::int16_t{3});
    proxy.Put("Sel_chan_N", std::int16_t{2});
    proxy.Put("Sel_chan_list", std::int16_t{1}, std::int16_t{7});
    proxy.Put("Sel_chan_gainCodeList", std::int16_t{1}, std::int16_t{2});
    // Only element 1 of the channel list was written, so element 0 reads 0.
    EXPECT_EQ(proxy.Get<std::int16_t>("Sel_chan_list", std::int16_t{0}), 0);
    proxy.Put("SR_execute", std::int16_t{1});
    ASSERT_EQ(Engine().requests.size(), 1u);
    const auto& seen = Engine().requests[0];
    // The buffer list the engine received is 22 bytes long. It holds the count at byte 0, the
    // notify flag at byte 4 and the 32-bit size at byte 6.
    ASSERT_EQ(seen.bufferList.size(), 22u);
    std::int16_t n = 0, notify = 0;
    std::int32_t size = 0;
    std::memcpy(&n, seen.bufferList.data(), 2);
    std::memcpy(&notify, seen.bufferList.data() + 4, 2);
    std::memcpy(&size, seen.bufferList.data() + 6, 4);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(notify, 1);
    EXPECT_EQ(size, 32);
    ASSERT_EQ(seen.channels.size(), 2u);
    EXPECT_EQ(seen.channels[1].channel, 7);
    EXPECT_EQ(seen.channels[1].gainCode, 2);
    EXPECT_EQ(seen.record.hWnd, control->SinkWindow());
    EXPECT_EQ(seen.record.hDriver, control->Engine().Driver());
    // The mapped lists do not outlive the call.
    EXPECT_EQ(control->Record().bufferList, 0u);
    EXPECT_EQ(control->Record().channelList, 0u);
    // Setting the count drops the list.
    proxy.Put("Sel_chan_N", std::int16_t{2});
    EXPECT_EQ(proxy.Get<std::int16_t>("Sel_chan_list", std::int16_t{1}), 0);
    auto r = RaisedBy([&] { proxy.Get("Sel_chan_list", std::int16_t{2}); });
    EXPECT_EQ(r.number, 381);
    EXPECT_EQ(r.text, "Invalid Property Array Index");
}

TEST_F(SrTest, RecordAddressResolvesToTheRecord) {
    // hSR reads 0 until an engine is opened. Once one is, the address resolves, with a length of
    // 184, to the control's own record.
    EXPECT_EQ(proxy.Get<std::int32_t>("hSR"), 0); // no engine yet
    Open();
    const auto address = static_cast<ke::KvAddress>(proxy.Get<std::int32_t>("hSR"));
    ASSERT_NE(address, 0u);
    EXPECT_EQ(::KvResolveAddress(address, 184), static_cast<const void*>(&control->Record()));
}

TEST_F(SrTest, BufferSamplesGoThroughTheEnginesConversion) {
    Open();
    // With 4 bytes a sample, 25 samples set the size to 100 bytes, and reading samples divides 100
    // by 4 to give 25 again.
    Engine().bytesPerSample = 4;
    proxy.Put("Sel_buf_samples", std::int32_t{25});
    EXPECT_EQ(proxy.Get<std::int32_t>("Sel_buf_size"), 100);
    EXPECT_EQ(proxy.Get<std::int32_t>("Sel_buf_samples"), 25);
    EXPECT_EQ(RaisedBy([&] { proxy.Put("Sel_buf_samples", std::int32_t{-1}); }).number, 380);
}

TEST_F(SrTest, AboutBoxHandsItsDialogToTheHost) {
    // With no handler set, AboutBox raises nothing and shows nothing. With a handler, it receives
    // the caption first and then the line.
    EXPECT_EQ(RaisedBy([&] { proxy.Call("AboutBox"); }).number, -1); // no handler: nothing shown
    std::vector<std::string> about;
    control->SetAboutHandler([&](const std::string& caption, const std::string& line) {
        about.push_back(caption);
        about.push_back(line);
    });
    proxy.Call("AboutBox");
    EXPECT_EQ(about, (std::vector<std::string>{"About Kavonet Service Request Control",
                                               "Kavonet Service Request Control, Version 4.0"}));
}

} // namespace
} // namespace zembra::kavonetctl::testing
