// The logical-device control: guards, descriptor fields, table index rules
// and the spans behind the descriptor's tables.
#include <cstring>

#include "control_fixture.h"

namespace zembra::kavonetctl::testing {
namespace {

// A small descriptor with its tables, mapped for the test's length.
struct DescriptorFixture {
    // The struct is packed, so the three entries follow the two-byte count with no padding; the
    // control reads this layout behind AI.gainTable.
    struct Gains {
        std::uint16_t count;
        ke::KvGainEntry e[3];
    } __attribute__((packed));
    // Entry 2's last value, 2.5, is what AI_GM_max(2) is expected to read.
    Gains gains{3, {{0, 1.0f, -10.0f, 9.9951172f}, {1, 2.0f, -5.0f, 5.0f}, {2, 4.0f, -2.5f, 2.5f}}};
    ke::KvRangeEntry ranges[2] = {{-10.0f, 10.0f, 0, 4095}, {0.0f, 5.0f, 0, 4095}};
    ke::KvDioChannelEntry dio[1] = {{1, 0xFF, 1, 0, 8, 0}};
    ke::KvCounterEntry counters[1] = {{2, 0x3F, 7, 5, 0x00020001, 2.5e-7f}};
    // Each address Map hands out, kept so the destructor can unmap every one.
    std::vector<ke::KvAddress> mapped;

    // Maps n bytes at p and records the address. The tables stay members, so a test can change an
    // entry or a count in place and the control sees it through the same address.
    ke::KvAddress Map(void* p, std::size_t n) {
        mapped.push_back(::KvMapMemory(p, static_cast<std::uint32_t>(n)));
        return mapped.back();
    }
    // The descriptor is reset first, so every field not set here reads as zero; the tests rely on
    // that for AO having no tables and nConverters 0.
    void Fill(ke::KvLDD& ldd) {
        ldd = ke::KvLDD{};
        ldd.version = 0x0200;
        ldd.Max_Devices = 2;
        ldd.Dev_VendorCode = 16000;
        // Dev_Addr 0x000D0000 is expected to read back as Dev_MemAddr 851968, the same value in
        // decimal, with Dev_IOaddr 0: the memory-mapped case.
        ldd.Dev_Addr = 0x000D0000;
        ldd.Dev_FeatureMap = 0x3E;
        ldd.Dev_OpMap[3] = 0x55;
        ldd.AI.nChan = 16;
        ldd.AI.nConverters = 2;
        ldd.AI.Bits = 12;
        ldd.AI.Mask = 0xFFF;
        // Stored as the 16-bit pattern 0xFFFF, so the test can see AI_DefaultCT read back
        // sign-extended as -1.
        ldd.AI.DefaultCT = static_cast<std::int16_t>(0xFFFF);
        // AI_NumMap(1) is expected to read 7, the low 16 bits of this word.
        ldd.AI.NumMap[1] = 0x00050007;
        ldd.AI.OpMap[3] = 0x1234;
        ldd.AI.gainTable = Map(&gains, sizeof gains);
        ldd.AI.rangeTable = Map(ranges, sizeof ranges);
        ldd.AI.DMA0 = -1;
        // DO has a channel count of 2 but a null table, so DO_Bytes(1) is refused even though 1 is
        // below nChan.
        ldd.DO.nChan = 2; // no table behind it
        ldd.DI.nChan = 1;
        ldd.DI.channelTable = Map(dio, sizeof dio);
        ldd.CT_nChan = 1;
        ldd.CT_table = Map(counters, sizeof counters);
    }
    // Unmaps every recorded address when the fixture goes out of scope, after the test body has
    // finished with the tables.
    ~DescriptorFixture() {
        for (auto a : mapped) ::KvUnmapMemory(a);
    }
};

// Each test starts with the descriptor filled and the driver opened, so guarded members can be
// read.
class LddFields : public LddTest {
protected:
    void SetUp() override {
        LddTest::SetUp();
        // The descriptor is filled before Open, so the control finds it when it opens the driver.
        tables.Fill(Engine().ldd);
        Open();
    }
    // A member of the test, so the mapped tables live as long as the control may read them.
    DescriptorFixture tables;
};

// Before Open, these members raise 30119 on read, and Refresh raises 380, both with the same text.
TEST_F(LddTest, BeforeAnyDriverGuardedReadsFailAndRefreshRefuses) {
    for (const char* name :
         {"AI_nChan", "Dev_Flags", "Driver_Version", "Dev_Vendor", "hData", "AI_MaxPacing", "CT_Init"}) {
        const auto r = RaisedBy([&] { proxy.Get(name); });
        EXPECT_EQ(r.number, 30119) << name;
        EXPECT_EQ(r.text, "Error accessing Kavonet LDD") << name;
    }
    // An indexed guarded member is refused with 30119 in the same way.
    EXPECT_EQ(RaisedBy([&] { proxy.Get("AI_GM_code", std::int16_t{0}); }).number, 30119);
    const auto r = RaisedBy([&] { proxy.Call("Refresh"); });
    EXPECT_EQ(r.number, 380);
    EXPECT_EQ(r.text, "Error accessing Kavonet LDD");
    // These are never refused.
    EXPECT_EQ(proxy.Get<std::string>("Req_DLL_name"), "");
    EXPECT_EQ(proxy.Get<std::int16_t>("Device"), 0);
    EXPECT_EQ(proxy.Get<std::int16_t>("ErrBase"), 0);
}

// With no descriptor, Open still records the driver name and notifies property 2 before it raises
// 380.
TEST_F(LddTest, OpeningADriverWithoutADescriptorRaisesButKeepsTheName) {
    Engine().hasDescriptor = false;
    const auto r = RaisedBy([&] { Open(); });
    EXPECT_EQ(r.number, 380);
    EXPECT_EQ(r.text, "Error accessing Kavonet LDD");
    EXPECT_EQ(proxy.Get<std::string>("Req_DLL_name"), "zsim16.drv");
    EXPECT_EQ(site.ChangedProperties(), std::vector<zp::DispId>{2});
    // A name too long for the buffer closes the driver, as a refused one.
    proxy.Put("Req_DLL_name", std::string(200, 'Z'));
    // The 200-character name never reaches the engine: only the first open name is recorded, yet
    // the driver opened above is closed once.
    EXPECT_EQ(proxy.Get<std::string>("Req_DLL_name"), "");
    EXPECT_EQ(Engine().Count("CloseKavonet"), 1u);
    EXPECT_EQ(Engine().openedNames.size(), 1u);
}

// Each field is read through its declared type: 16-bit values are sign-extended, and the address
// is split between its memory and I/O forms.
TEST_F(LddFields, PlainFieldsReadAsTheirTypesSay) {
    EXPECT_EQ(proxy.Get<std::string>("Req_DLL_name"), "zsim16.drv");
    EXPECT_EQ(proxy.Get<std::int16_t>("Max_Devices"), 2);
    EXPECT_EQ(proxy.Get<std::int32_t>("Dev_MemAddr"), 851968);
    EXPECT_EQ(proxy.Get<std::int16_t>("Dev_IOaddr"), 0);
    EXPECT_FALSE(proxy.Get<bool>("Dev_is_IO_mapped"));
    EXPECT_EQ(proxy.Get<std::int32_t>("AI_DefaultCT"), -1);
    EXPECT_EQ(proxy.Get<std::int32_t>("AI_DMA0"), -1);
    EXPECT_EQ(proxy.Get<std::int32_t>("AI_Mask"), 0xFFF);
    EXPECT_EQ(proxy.Get<std::int16_t>("AI_NumMap", std::int16_t{1}), 7);
    EXPECT_EQ(proxy.Get<std::int32_t>("AI_OpMap", std::int16_t{3}), 0x1234);
    EXPECT_EQ(proxy.Get<std::int32_t>("Dev_OpMap", std::int16_t{3}), 0x55);
    EXPECT_EQ(proxy.Get<std::int32_t>("Dev_FeatureMap"), 0x3E);
    EXPECT_EQ(proxy.Get<std::int32_t>("AI_MaxPacing"), 0);
    // Vendor code 16000 reads back as text, not as a number.
    EXPECT_EQ(proxy.Get<std::string>("Dev_Vendor"), "text 16000");
    EXPECT_EQ(proxy.Get<std::int16_t>("Driver_Version"), 0x0107);
    EXPECT_EQ(proxy.Get<std::int16_t>("Interface_Version"), 2);
    EXPECT_EQ(proxy.Get<std::int16_t>("CT_Types", std::int16_t{0}), 1);
    EXPECT_FLOAT_EQ(proxy.Get<float>("CT_TicPeriod", std::int16_t{0}), 2.5e-7f);
    EXPECT_EQ(proxy.Get<std::int16_t>("DI_Config", std::int16_t{0}), 8);
    EXPECT_FLOAT_EQ(proxy.Get<float>("AI_MM_max", std::int16_t{1}), 5.0f);
    // An I/O-mapped device.
    Engine().ldd.Dev_Addr = 0x300;
    // The descriptor is changed after Open, and the new address shows up on the next read.
    EXPECT_TRUE(proxy.Get<bool>("Dev_is_IO_mapped"));
    EXPECT_EQ(proxy.Get<std::int16_t>("Dev_IOaddr"), 0x300);
    EXPECT_EQ(proxy.Get<std::int32_t>("Dev_MemAddr"), 0);
}

// One indexed read and the error number it must raise.
struct IndexCase {
    const char* name;
    std::int16_t index;
    int error; // -1: reads
};

// Runs every IndexCase on top of the filled descriptor from LddFields.
class LddIndex : public LddFields, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(LddIndex, IndexRulesAndNullTables) {
    const auto& c = GetParam();
    EXPECT_EQ(RaisedBy([&] { proxy.Get(c.name, c.index); }).number, c.error) << c.name << "(" << c.index << ")";
}

// Bounds follow each table's own count. Three gain entries accept 0 to 2, two converters accept
// AI_MM indexes 0 and 1, and one DI entry and one counter entry accept only 0. The name suffix is
// the case's position in the list, not its index field, so repeated member names stay unique.
INSTANTIATE_TEST_SUITE_P(
    Rules, LddIndex,
    ::testing::Values(IndexCase{"AI_GM_code", 2, -1}, IndexCase{"AI_GM_code", 3, 381}, IndexCase{"AI_GM_code", -1, 381},
                      IndexCase{"AO_GM_code", 0, 381}, // no gain table
                      IndexCase{"AI_MM_min", 1, -1}, IndexCase{"AI_MM_min", 2, 381},
                      IndexCase{"AO_MM_min", 0, 381}, // nConverters 0
                      IndexCase{"DO_Bytes", 1, 381},  // null table, inside the count
                      IndexCase{"DO_Bytes", 2, 381},  // beyond the count
                      IndexCase{"DI_Mask", 0, -1}, IndexCase{"DI_Mask", 1, 381}, IndexCase{"CT_MinTics", 0, -1},
                      IndexCase{"CT_MinTics", 1, 381}, IndexCase{"Dev_OpMap", 4, 381}, IndexCase{"AO_OpMap", 3, -1},
                      IndexCase{"CT_OpMap", -1, 381}),
    [](const auto& param) { return std::string(param.param.name) + "_" + std::to_string(param.index); });

// A null DI or counter table gives 380, unlike the 381 raised for a null DO or AO table in the
// index cases.
TEST_F(LddFields, NullDigitalInputAndCounterTablesAreInvalidValues) {
    Engine().ldd.DI.channelTable = 0;
    Engine().ldd.CT_table = 0;
    EXPECT_EQ(RaisedBy([&] { proxy.Get("DI_Bytes", std::int16_t{0}); }).number, 380);
    EXPECT_EQ(RaisedBy([&] { proxy.Get("CT_Gates", std::int16_t{0}); }).number, 380);
}

TEST_F(LddFields, CountsLargerThanTheirTablesAreRefused) {
    // The counts claim more entries than the mapped memory holds: the reads
    // past it are refused, never made (clean under the address sanitizer).
    tables.gains.count = 5;
    Engine().ldd.DI.nChan = 4;
    Engine().ldd.CT_nChan = 3;
    Engine().ldd.AI.nConverters = 9;
    // The count lives in the mapped memory itself, so AI_GM_n reports the stored 5, yet entries 3
    // and 4 lie past the three mapped ones and are refused with 381.
    EXPECT_EQ(proxy.Get<std::int16_t>("AI_GM_n"), 5);
    EXPECT_EQ(RaisedBy([&] { proxy.Get("AI_GM_max", std::int16_t{4}); }).number, 381);
    EXPECT_EQ(RaisedBy([&] { proxy.Get("AI_GM_max", std::int16_t{3}); }).number, 381);
    // nConverters 9 claims nine ranges, but only two are mapped, so index 8 is refused; DI index 3
    // and counter index 2 are refused with 380.
    EXPECT_EQ(RaisedBy([&] { proxy.Get("AI_MM_maxCode", std::int16_t{8}); }).number, 381);
    EXPECT_EQ(RaisedBy([&] { proxy.Get("DI_Type", std::int16_t{3}); }).number, 380);
    EXPECT_EQ(RaisedBy([&] { proxy.Get("CT_Clocks", std::int16_t{2}); }).number, 380);
    // The entries that are mapped still read, here entry 2's upper value 2.5.
    EXPECT_FLOAT_EQ(proxy.Get<float>("AI_GM_max", std::int16_t{2}), 2.5f);
    // A table pointer the engine never mapped counts as none.
    Engine().ldd.AI.gainTable = 0x7FFF0000;
    // It reads as not defined, with count 0, and any index is refused with 381.
    EXPECT_FALSE(proxy.Get<bool>("AI_GM_defined"));
    EXPECT_EQ(proxy.Get<std::int16_t>("AI_GM_n"), 0);
    EXPECT_EQ(RaisedBy([&] { proxy.Get("AI_GM_code", std::int16_t{0}); }).number, 381);
}

TEST_F(LddFields, DesignModeGuardAndReadOnlyMembers) {
    // In design mode, guarded reads raise 387 while the driver name still reads.
    site.SetUserMode(false);
    EXPECT_EQ(RaisedBy([&] { proxy.Get("AI_nChan"); }).number, 387);
    EXPECT_EQ(RaisedBy([&] { proxy.Get("Driver_Version"); }).number, 387);
    EXPECT_EQ(proxy.Get<std::string>("Req_DLL_name"), "zsim16.drv");
    // The lower-case spelling resolves to the same id 84, so lookup by name does not depend on
    // case.
    EXPECT_EQ(control->GetIdOfName("bpropPageShown"), std::optional<zp::DispId>(84));
    // Setting this flag lifts the design-mode guard, so reads and Refresh work again.
    proxy.Put("bPropPageShown", true);
    EXPECT_EQ(proxy.Get<std::int16_t>("AI_nChan"), 16);
    proxy.Call("Refresh");
    // These members are read-only and refuse a write with 383.
    for (const char* name : {"AI_nChan", "Dev_Vendor", "Driver_Version", "hData"})
        EXPECT_EQ(RaisedBy([&] { proxy.Put(name, std::int16_t{1}); }).number, 383) << name;
}

TEST_F(LddFields, InitFlagsFetchTheDescriptorAgain) {
    // Each AI_Init read fetches the descriptor again, one getLddCalls per read, so a change to
    // AI.Init is seen at once.
    const int before = Engine().getLddCalls;
    EXPECT_FALSE(proxy.Get<bool>("AI_Init"));
    EXPECT_EQ(Engine().getLddCalls, before + 1);
    Engine().ldd.AI.Init = 1;
    EXPECT_TRUE(proxy.Get<bool>("AI_Init"));
    // When that fetch fails, AI_Init raises 380 and the control drops its descriptor, so the next
    // plain read raises 30119 as before any driver; lockedNow 0 shows nothing stays locked after
    // the failure.
    Engine().hasDescriptor = false;
    EXPECT_EQ(RaisedBy([&] { proxy.Get("AI_Init"); }).number, 380);
    EXPECT_EQ(RaisedBy([&] { proxy.Get("AI_nChan"); }).number, 30119);
    EXPECT_EQ(Engine().lockedNow, 0);
}

TEST_F(LddFields, DeviceAndDriverChangesNotifyTheContainer) {
    // The change record starts empty, so only the notifications from here on are compared.
    site.ClearRecord();
    Engine().hasDescriptor = false;
    // A new device number notifies property 3 and fetches again; with no descriptor, guarded reads
    // fail until a later Refresh succeeds.
    proxy.Put("Device", std::int16_t{5});
    EXPECT_EQ(site.ChangedProperties(), std::vector<zp::DispId>{3});
    EXPECT_EQ(RaisedBy([&] { proxy.Get("AI_nChan"); }).number, 30119);
    EXPECT_EQ(RaisedBy([&] { proxy.Call("Refresh"); }).number, 380);
    Engine().hasDescriptor = true;
    proxy.Call("Refresh");
    EXPECT_EQ(proxy.Get<std::int16_t>("AI_nChan"), 16);
    // A name the engine refuses reads back empty, without an error.
    proxy.Put("Req_DLL_name", std::string("NOSUCH"));
    EXPECT_EQ(proxy.Get<std::string>("Req_DLL_name"), "");
    // The refused name is stored empty and still notifies property 2, after the device's 3.
    EXPECT_EQ(site.ChangedProperties(), (std::vector<zp::DispId>{3, 2}));
}

TEST_F(LddFields, ResetKeepsTheDriverOpenWithItsDescriptor) {
    // Reset clears the name but leaves the driver open and its descriptor readable.
    control->OnResetState();
    EXPECT_EQ(proxy.Get<std::string>("Req_DLL_name"), "");
    EXPECT_EQ(proxy.Get<std::int16_t>("AI_nChan"), 16);
    EXPECT_EQ(Engine().Count("CloseKavonet"), 0u);
    // The close happens only when a new name is put after the reset.
    proxy.Put("Req_DLL_name", std::string("ZSIM16"));
    EXPECT_EQ(Engine().Count("CloseKavonet"), 1u);
    std::vector<std::string> about;
    // The handler stands in for the dialog and captures the caption and line that AboutBox shows.
    control->SetAboutHandler([&](const std::string& caption, const std::string& line) { about = {caption, line}; });
    proxy.Call("AboutBox");
    EXPECT_EQ(about, (std::vector<std::string>{"About Kavonet LDD Control", "Kavonet LDD Control, Version 4.0"}));
}

} // namespace
} // namespace zembra::kavonetctl::testing
