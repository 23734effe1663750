// The service-request control's methods: ports, unit conversions, the time
// base, converted and raw transfers between buffers and arrays.
#include <cstring>

#include "control_fixture.h"

namespace zembra::kavonetctl::testing {
namespace {

// The fields of one conversion request as the test engine recorded it.
struct ConversionSeen {
    std::int16_t index, offset;
    std::uint16_t count;
    ke::KvAddress data, handle, bufferList;
    std::int32_t type;
};

// Copies the fields out of the record's raw bytes at offsets 0, 2, 4, 6 and 10. memcpy avoids
// unaligned reads. The handle is taken from what the engine saw at the buffer's slot.
ConversionSeen Decode(const SeenRequest& s) {
    ConversionSeen c{};
    const auto* u = s.record.str.u;
    std::memcpy(&c.index, u, 2);
    std::memcpy(&c.offset, u + 2, 2);
    std::memcpy(&c.count, u + 4, 2);
    std::memcpy(&c.data, u + 6, 4);
    std::memcpy(&c.type, u + 10, 4);
    c.handle = s.handleAtIndex;
    c.bufferList = s.record.bufferList;
    return c;
}

class SrMethods : public SrTest {
protected:
    // Every test begins opened, with subsystem 1 and mode 1 selected.
    void SetUp() override {
        SrTest::SetUp();
        Open();
        proxy.Put("Req_subsystem", std::int16_t{1});
        proxy.Put("Req_mode", std::int16_t{1});
    }
    // One input buffer of `bytes`, allocated.
    std::uint32_t OneBuffer(std::int32_t bytes) {
        // Size, then count, then a write to Buf_0, in that order; the handle is read back as
        // unsigned so it can be compared with addresses.
        proxy.Put("Sel_buf_size", bytes);
        proxy.Put("Sel_buf_N", std::int16_t{1});
        proxy.Put("Buf_0", std::int16_t{0}, std::int16_t{0});
        return static_cast<std::uint32_t>(proxy.Get<std::int32_t>("Sel_buf_handles", std::int16_t{0}));
    }
    // Keeps only conversion requests and drops any other request the engine recorded.
    std::vector<ConversionSeen> Conversions() const {
        std::vector<ConversionSeen> v;
        for (const auto& r : Engine().requests)
            if (r.record.Req_op == ke::KV_CONVERT && r.record.str.type == ke::KV_CONVERSION) v.push_back(Decode(r));
        return v;
    }
};

TEST_F(SrMethods, PortsReadTheSimulatedSpaceSignExtended) {
    // Port 0x3FF reads a byte of all ones, sign-extended to -1.
    EXPECT_EQ(proxy.Call<std::int16_t>("KVInp", std::int16_t{0x3FF}), -1);
    // Only the low byte 0xAB of 0x1AB is written, and it reads back sign-extended: 171 - 256 =
    // -85.
    proxy.Call("KVOutp", std::int16_t{0x300}, std::int16_t{0x1AB});
    EXPECT_EQ(proxy.Call<std::int16_t>("KVInp", std::int16_t{0x300}), -85);
    proxy.Call("KVOutpW", std::int16_t{0x310}, std::int16_t{0x1234});
    EXPECT_EQ(proxy.Call<std::int16_t>("KVInpW", std::int16_t{0x310}), 0x1234);
    // The high byte of the word written at 0x310 sits at 0x311.
    EXPECT_EQ(proxy.Call<std::int16_t>("KVInp", std::int16_t{0x311}), 0x12);
}

TEST_F(SrMethods, PortsRefuseWithoutTheEnginesPortSpace) {
    // The control is rebuilt over a loader given the two port entry names; both port methods then
    // raise error 5.
    control = std::make_shared<CKvsrCtrl>(RecordingLoader({"KvPortIn", "KvPortOut"}));
    proxy = zp::DispatchProxy(control);
    Open();
    EXPECT_EQ(RaisedBy([&] { proxy.Call("KVInp", std::int16_t{0x300}); }).number, 5);
    EXPECT_EQ(RaisedBy([&] { proxy.Call("KVOutp", std::int16_t{0x300}, std::int16_t{1}); }).number, 5);
}

TEST_F(SrMethods, ConversionsForwardToTheEngine) {
    // An engine answer of 0 comes back as 1, and a nonzero answer of 7 comes back as 0.
    Engine().minPeriodAnswer = 0;
    EXPECT_EQ(proxy.Call<std::int16_t>("KVMinSRPeriod"), 1);
    Engine().minPeriodAnswer = 7;
    EXPECT_EQ(proxy.Call<std::int16_t>("KVMinSRPeriod"), 0);
    // The other methods return the test engine's answers in their declared types.
    EXPECT_EQ(proxy.Call<std::int16_t>("KVGain2Code", 2.0f), 20);
    EXPECT_FLOAT_EQ(proxy.Call<float>("KVCode2Gain", std::int16_t{30}), 3.0f);
    EXPECT_EQ(proxy.Call<std::int32_t>("KVSecs2Tics", std::int16_t{0}, 1e-4f), 1000);
    EXPECT_FLOAT_EQ(proxy.Call<float>("KVTics2Secs", std::int16_t{0}, std::int32_t{10}), 1e-6f);
    EXPECT_EQ(proxy.Call<std::int32_t>("KVSamples2Bytes", std::int16_t{0}, std::int32_t{5}), 10);
    EXPECT_EQ(proxy.Call<std::int32_t>("KVBytes2Samples", std::int16_t{0}, std::int32_t{10}), 5);
    EXPECT_EQ(proxy.Call<std::int32_t>("KVVolts2Code", 1.5f), 150);
    EXPECT_FLOAT_EQ(proxy.Call<float>("KVCode2Volts", std::int32_t{25}), 0.25f);
}

TEST_F(SrMethods, GainToVoltsReadsTheDescriptorTables) {
    // Two gain entries; a range table for descriptors without gains.
    struct Gains {
        std::uint16_t count;
        ke::KvGainEntry e[2];
    } __attribute__((packed)) gains{2, {{0, 1.0f, -10.0f, 10.0f}, {1, 10.0f, -1.0f, 1.0f}}};
    ke::KvRangeEntry range{-5.0f, 5.0f, 0, 4095};
    // Both tables are mapped so the descriptor can point at them, and they are unmapped at the end
    // of the test.
    const auto g = ::KvMapMemory(&gains, sizeof gains);
    const auto r = ::KvMapMemory(&range, sizeof range);
    Engine().ldd.AI.gainTable = g;
    Engine().ldd.AO.rangeTable = r;
    // Putting Req_device makes the control fetch the descriptor again and pick up the new table
    // addresses.
    proxy.Put("Req_device", std::int16_t{0}); // fetch again
    // true gives the matching gain entry's upper bound and false its lower bound; a code with no
    // entry gives 0.0.
    EXPECT_FLOAT_EQ(proxy.Call<float>("KVGain2Volts", std::int16_t{1}, true), 1.0f);
    EXPECT_FLOAT_EQ(proxy.Call<float>("KVGain2Volts", std::int16_t{0}, false), -10.0f);
    EXPECT_FLOAT_EQ(proxy.Call<float>("KVGain2Volts", std::int16_t{7}, true), 0.0f);
    // Subsystem 2 has no gain table and falls back to its range table, whose upper bound is 5.0;
    // subsystem 3 has neither and gives 0.0.
    proxy.Put("Req_subsystem", std::int16_t{2});
    EXPECT_FLOAT_EQ(proxy.Call<float>("KVGain2Volts", std::int16_t{0}, true), 5.0f);
    proxy.Put("Req_subsystem", std::int16_t{3});
    EXPECT_FLOAT_EQ(proxy.Call<float>("KVGain2Volts", std::int16_t{0}, true), 0.0f);
    // A gain table whose count runs past its memory stops at what resolves.
    gains.count = 50;
    proxy.Put("Req_subsystem", std::int16_t{1});
    // Code 9 is past the two mapped entries, so the lookup ends there and gives 0.0 instead of
    // reading beyond the memory.
    EXPECT_FLOAT_EQ(proxy.Call<float>("KVGain2Volts", std::int16_t{9}, true), 0.0f);
    ::KvUnmapMemory(g);
    ::KvUnmapMemory(r);
}

TEST_F(SrMethods, LongConversionsRunInChunksOfWholeScans) {
    // 80000 bytes hold the 40000 two-byte samples of data type 2.
    const std::uint32_t h = OneBuffer(80000);
    proxy.Put("Sel_chan_N", std::int16_t{3});
    for (int i = 0; i < 3; ++i) proxy.Put("Sel_chan_list", std::int16_t(i), std::int16_t(i));
    zp::Variant array{zp::SafeArray(zp::VarType::I2, 0, 40000)};
    EXPECT_EQ(proxy.Call<std::int32_t>("ArrayBufferConvert", std::int16_t{0}, std::int32_t{0}, std::int32_t{40000},
                                       zp::Variant::Ref(array), std::int16_t{2}, 1.0f, 0.0f),
              1);
    const auto seen = Conversions();
    // Chunks hold at most 16000 samples, rounded down to whole scans of 3 channels, which is
    // 15999, so 40000 splits as 15999 + 15999 + 8002.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].count, 15999);
    EXPECT_EQ(seen[1].count, 15999);
    EXPECT_EQ(seen[2].count, 8002);
    // Each chunk starts where the last one ended, in the buffer and in the array.
    EXPECT_EQ(seen[0].handle, h);
    // Both the buffer handle and the array pointer advance by the samples already done times 2
    // bytes, so chunk 3 starts 31998 * 2 bytes in.
    EXPECT_EQ(seen[1].handle, h + 15999u * 2);
    EXPECT_EQ(seen[2].handle, h + 31998u * 2);
    EXPECT_EQ(seen[1].data, seen[0].data + 15999u * 2);
    EXPECT_EQ(seen[2].data, seen[0].data + 31998u * 2);
    // The chunks carry no offset of their own; the handle moved between chunks is restored once
    // the call ends.
    for (const auto& c : seen) EXPECT_EQ(c.offset, 0);
    // The handle is put back.
    EXPECT_EQ(static_cast<std::uint32_t>(proxy.Get<std::int32_t>("Sel_buf_handles", std::int16_t{0})), h);
}

TEST_F(SrMethods, AnUnknownScanWidthCountsAsOneChannel) {
    OneBuffer(80000);
    // A scan width of 0 counts as 1, so chunks hold the full 16000 samples: 16000 + 16000 + 8000.
    proxy.Put("Sel_chan_N", std::int16_t{0});
    zp::Variant array{zp::SafeArray(zp::VarType::R4, 0, 40000)};
    EXPECT_EQ(proxy.Call<std::int32_t>("ArrayBufferConvert", std::int16_t{0}, std::int32_t{0}, std::int32_t{40000},
                                       zp::Variant::Ref(array), std::int16_t{4}, 1.0f, 0.0f),
              1);
    const auto seen = Conversions();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].count, 16000);
    EXPECT_EQ(seen[2].count, 8000);
    // Data type 4 moves four bytes per sample, so chunk 2 starts 64000 bytes into the array.
    EXPECT_EQ(seen[1].data, seen[0].data + 16000u * 4);
}

TEST_F(SrMethods, AnOffsetMovesTheHandleBySamplesInTheChunkedPath) {
    const std::uint32_t h = OneBuffer(80000);
    proxy.Put("Sel_chan_N", std::int16_t{1});
    zp::Variant array{zp::SafeArray(zp::VarType::I2, 0, 20000)};
    // 20000 samples split into two chunks, and the offset of 100 samples is not sent.
    proxy.Call("ArrayBufferConvert", std::int16_t{0}, std::int32_t{100}, std::int32_t{20000}, zp::Variant::Ref(array),
               std::int16_t{2}, 1.0f, 0.0f);
    auto seen = Conversions();
    ASSERT_EQ(seen.size(), 2u);
    // The offset instead moves the first chunk's handle by 100 * 2 = 200 bytes.
    EXPECT_EQ(seen[0].handle, h + 100u * 2);
    // A short request carries the offset itself, in samples.
    Engine().requests.clear();
    // Ten samples fit in one request, which keeps the handle at the buffer start and passes the
    // offset 100 in samples.
    proxy.Call("ArrayBufferConvert", std::int16_t{0}, std::int32_t{100}, std::int32_t{10}, zp::Variant::Ref(array),
               std::int16_t{2}, 1.0f, 0.0f);
    seen = Conversions();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].offset, 100);
    EXPECT_EQ(seen[0].handle, h);
}

TEST_F(SrMethods, TheArrayMustHoldEveryByteTheEngineMoves) {
    OneBuffer(200);
    // Ten longs are 40 bytes: ten doubles do not fit, in either direction.
    zp::Variant array{zp::SafeArray(zp::VarType::I4, 0, 10)};
    // Data type 5 takes eight bytes a value, so ten points need 80 bytes but the array holds 40;
    // the call returns 0 without sending a request, in subsystem 1 and in subsystem 2.
    EXPECT_EQ(proxy.Call<std::int32_t>("ArrayBufferConvert", std::int16_t{0}, std::int32_t{0}, std::int32_t{10},
                                       zp::Variant::Ref(array), std::int16_t{5}, 1.0f, 0.0f),
              0);
    proxy.Put("Req_subsystem", std::int16_t{2});
    EXPECT_EQ(proxy.Call<std::int32_t>("ArrayBufferConvert", std::int16_t{0}, std::int32_t{0}, std::int32_t{10},
                                       zp::Variant::Ref(array), std::int16_t{5}, 1.0f, 0.0f),
              0);
    EXPECT_TRUE(Conversions().empty());
    // Data type 3 fits the same ten-long array and converts.
    EXPECT_EQ(proxy.Call<std::int32_t>("ArrayBufferConvert", std::int16_t{0}, std::int32_t{0}, std::int32_t{10},
                                       zp::Variant::Ref(array), std::int16_t{3}, 1.0f, 0.0f),
              1);
}

TEST_F(SrMethods, OnePointOutsideSingleValueModeStillNamesTheBufferList) {
    OneBuffer(20);
    zp::Variant array{zp::SafeArray(zp::VarType::I2, 0, 1)};
    // An array target with one point is not single-value mode, so the request still names the
    // buffer list and a handle.
    proxy.Call("ArrayBufferConvert", std::int16_t{0}, std::int32_t{3}, std::int32_t{1}, zp::Variant::Ref(array),
               std::int16_t{2}, 1.0f, 0.0f);
    const auto seen = Conversions();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].bufferList, 0u);
    EXPECT_NE(seen[0].handle, 0u);
}

TEST_F(SrMethods, SingleValueModeConvertsThroughATemporaryOfTheDataType) {
    // A 16-bit variable receives a double: the control never writes eight
    // bytes into two (the sanitizers would see it).
    std::int16_t value = 0;
    // A scalar passed by reference with one point selects single-value mode; the engine's 3.0
    // comes back as 3 in the 16-bit variable.
    Engine().convertValue = 3.0;
    EXPECT_EQ(proxy.Call<std::int32_t>("ArrayBufferConvert", std::int16_t{0}, std::int32_t{0}, std::int32_t{1},
                                       zp::Variant::Ref(value), std::int16_t{5}, 1.0f, 0.0f),
              1);
    EXPECT_EQ(value, 3);
    const auto seen = Conversions();
    ASSERT_EQ(seen.size(), 1u);
    // No buffer list is sent in single-value mode, and the request carries data type 5 as given.
    EXPECT_EQ(seen[0].bufferList, 0u);
    EXPECT_EQ(seen[0].type, 5);
    // Into a variant by value: the variant itself takes the converted value.
    zp::Variant holder(std::int16_t{0});
    // A variant by reference takes the converted value 0.25 itself.
    Engine().convertValue = 0.25;
    proxy.Call("VBArrayBufferConvert", std::int16_t{0}, std::int32_t{0}, std::int32_t{1}, zp::Variant::Ref(holder),
               std::int16_t{4}, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(holder.ToR4(), 0.25f);
    // A refused conversion leaves the value and reports the engine's code.
    Engine().kavonetAnswer = 4;
    // A nonzero engine answer makes the call return 0, leaves the variable at 9 and is kept in
    // Res_result.
    value = 9;
    EXPECT_EQ(proxy.Call<std::int32_t>("ArrayBufferConvert", std::int16_t{0}, std::int32_t{0}, std::int32_t{1},
                                       zp::Variant::Ref(value), std::int16_t{2}, 1.0f, 0.0f),
              0);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(proxy.Get<std::int16_t>("Res_result"), 4);
}

TEST_F(SrMethods, ConversionGuards) {
    struct Case {
        std::int16_t bufIndex;
        std::int32_t points;
        std::int16_t dataType;
        std::int16_t subsystem;
        int error;
        const char* text;
    };
    OneBuffer(20);
    zp::Variant array{zp::SafeArray(zp::VarType::I2, 0, 4)};
    // Each case breaks one rule while the rest stay valid: a buffer index past the one buffer,
    // data type 6, subsystem 0, and five points into a four-element array.
    const Case cases[] = {
        {1, 2, 2, 1, 381, "OCX ERROR: Invalid Buffer Index!"},
        {0, 2, 6, 1, 380, "OCX ERROR: Bad Data Type!"},
        {0, 2, 2, 0, 380, "OCX ERROR: Invalid subsystem for this task!"},
        {0, 5, 2, 1, 380, "OCX Error: Array size too small!"},
    };
    for (const auto& c : cases) {
        proxy.Put("Req_subsystem", c.subsystem);
        const auto r = RaisedBy([&] {
            proxy.Call("ArrayBufferConvert", c.bufIndex, std::int32_t{0}, c.points, zp::Variant::Ref(array), c.dataType,
                       1.0f, 0.0f);
        });
        EXPECT_EQ(r.number, c.error) << c.text;
        EXPECT_EQ(r.text, c.text);
    }
    // An old descriptor does not convert.
    Engine().ldd.version = 0x0100;
    proxy.Put("Req_subsystem", std::int16_t{1});
    EXPECT_EQ(RaisedBy([&] {
                  proxy.Call("ArrayBufferConvert", std::int16_t{0}, std::int32_t{0}, std::int32_t{2},
                             zp::Variant::Ref(array), std::int16_t{2}, 1.0f, 0.0f);
              }).text,
              "OCX ERROR: Function Not Supported!");
}

TEST_F(SrMethods, TimeBaseFillsTheArrayInSeconds) {
    proxy.Put("Evt_Tim_aiChannel", std::int16_t{0});
    // The second word packs 2 cycles in its low half and 4 channels in its high half; the eight
    // words after the third entry are the times copied into the array.
    Engine().timebase = {1000, 2u | (4u << 16), 0, 100, 200, 300, 400, 500, 600, 700};
    float period = 0;
    std::int16_t cycles = 0, channels = 0;
    zp::Variant times{zp::SafeArray(zp::VarType::R4, 0, 8)};
    EXPECT_EQ(proxy.Call<std::int32_t>("Timebase", zp::Variant::Ref(period), zp::Variant::Ref(cycles),
                                       zp::Variant::Ref(channels), zp::Variant::Ref(times)),
              0);
    // The first word, 1000, reads as a period of 1e-4 seconds, and entries 0, 100, through 700
    // read as i * 1e-5 seconds.
    EXPECT_NEAR(period, 1e-4, 1e-9);
    EXPECT_EQ(cycles, 2);
    EXPECT_EQ(channels, 4);
    const auto data = times.Array().Data<float>();
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(data[i], i * 1e-5, 1e-10) << i;
    const auto& request = Engine().requests.back().record;
    // The request goes out with both the operation and the structure type set to 12.
    EXPECT_EQ(static_cast<int>(request.Req_op), 12);
    EXPECT_EQ(static_cast<int>(request.str.type), 12);
    // Seven elements are not enough for two cycles of four channels.
    zp::Variant seven{zp::SafeArray(zp::VarType::R4, 0, 7)};
    // Two cycles of four channels need eight elements, so an array of seven raises error 7.
    EXPECT_EQ(RaisedBy([&] {
                  proxy.Call("Timebase", zp::Variant::Ref(period), zp::Variant::Ref(cycles), zp::Variant::Ref(channels),
                             zp::Variant::Ref(seven));
              }).number,
              7);
    // Not single-precision, or no place for the results: refused.
    zp::Variant ints{zp::SafeArray(zp::VarType::I4, 0, 8)};
    EXPECT_EQ(RaisedBy([&] {
                  proxy.Call("Timebase", zp::Variant::Ref(period), zp::Variant::Ref(cycles), zp::Variant::Ref(channels),
                             zp::Variant::Ref(ints));
              }).text,
              "OCX ERROR: Wrong Argument Type");
    // VBTimebase given the period and the times by value raises the pointer error instead.
    EXPECT_EQ(RaisedBy([&] {
                  proxy.Call("VBTimebase", period, zp::Variant::Ref(cycles), zp::Variant::Ref(channels), times);
              }).text,
              "OCX ERROR: Invalid use of pointers");
}

TEST_F(SrMethods, TimeBaseCopiesNoMoreThanTheAreaHolds) {
    // 258 words: two header words followed by 256 times.
    Engine().timebase.assign(258, 1);
    Engine().timebase[0] = 10;
    // 30 cycles of 10 channels claim 300 entries, more than the 256 behind the header.
    Engine().timebase[1] = 30u | (10u << 16); // 300 entries claimed
    float period = 0;
    std::int16_t cycles = 0, channels = 0;
    zp::SafeArray big(zp::VarType::R4, 0, 300);
    for (int i = 0; i < 300; ++i) big.Put(i, zp::Variant(-1.0f));
    zp::Variant times{big};
    proxy.Call("Timebase", zp::Variant::Ref(period), zp::Variant::Ref(cycles), zp::Variant::Ref(channels),
               zp::Variant::Ref(times));
    const auto data = times.Array().Data<float>();
    // Entries up to 255 are written and entries from 256 on keep the -1 fill, so the copy stops at
    // the area's end and not at the claimed count.
    EXPECT_GT(data[255], 0.0f);
    EXPECT_EQ(data[256], -1.0f);
    EXPECT_EQ(data[299], -1.0f);
}

TEST_F(SrMethods, RawTransferMovesTheWholeBufferBothWays) {
    // Eight bytes match four two-byte samples exactly.
    OneBuffer(8);
    zp::SafeArray out(zp::VarType::I2, 0, 4);
    for (int i = 0; i < 4; ++i) out.Put(i, zp::Variant(std::int16_t(100 + i)));
    zp::Variant source{out};
    // true moves the array into the buffer, and false moves the buffer back into the array.
    EXPECT_EQ(proxy.Call<std::int32_t>("ArrayBufferXfer", std::int16_t{0}, zp::Variant::Ref(source), true), 0);
    EXPECT_EQ(proxy.Get<std::int16_t>("Buf_0", std::int16_t{3}), 103);
    zp::Variant back{zp::SafeArray(zp::VarType::I2, 0, 4)};
    proxy.Call("ArrayBufferXfer", std::int16_t{0}, zp::Variant::Ref(back), false);
    EXPECT_EQ(back.Array().Get(2).ToI2(), 102);
    // Too small an array, a bad index, no array: refused.
    zp::Variant small{zp::SafeArray(zp::VarType::I2, 0, 3)};
    // Three elements hold only 6 of the buffer's 8 bytes and are refused; index 1 is past the one
    // buffer; a scalar by reference is not an array.
    EXPECT_EQ(RaisedBy([&] { proxy.Call("ArrayBufferXfer", std::int16_t{0}, zp::Variant::Ref(small), false); }).text,
              "OCX Error: Array size too small!");
    EXPECT_EQ(RaisedBy([&] { proxy.Call("ArrayBufferXfer", std::int16_t{1}, zp::Variant::Ref(back), false); }).number,
              381);
    std::int16_t scalar = 0;
    EXPECT_EQ(RaisedBy([&] { proxy.Call("ArrayBufferXfer", std::int16_t{0}, zp::Variant::Ref(scalar), false); }).text,
              "OCX Error: Data Is Not a Byref Array!");
}

} // namespace
} // namespace zembra::kavonetctl::testing
