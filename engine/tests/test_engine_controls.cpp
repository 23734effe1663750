// Tests of what the engine gives the driver-product controls and the
// configuration dialogs: driver choice per request and per thread, opening by
// file, conversions in every format both ways, single values, the time base,
// event handles, the port space, Init flags and per-device catalogues.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "address_table.h"
#include "catalogue.h"
#include "zembra/engine/kavonet32.h"
#include "zembra/platform/messages.h"
#include "zembra/testsupport/temp_home.h"

namespace zembra::engine {
namespace {

namespace pf = zembra::platform;
namespace ts = zembra::testsupport;

// Reads a T stored at a byte offset of a packed record or raw buffer. The memcpy copies byte by
// byte, so the offset need not be aligned for T and no reference into the record is formed.
template <typename T>
T Get(const void* base, std::size_t offset) {
    T v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(base) + offset, sizeof(T));
    return v;
}
// A copy of a field of a packed record (gtest binds its arguments to references).
template <typename T>
T V(T v) {
    return v;
}
template <typename T>
void Put(void* base, std::size_t offset, T v) {
    std::memcpy(static_cast<std::uint8_t*>(base) + offset, &v, sizeof(T));
}

// Memory mapped into the engine for one test, unmapped afterwards.
struct Mapped {
    // The mapping points at this vector's storage, so the vector must keep its size and place
    // while mapped. A reallocation would leave the engine's address pointing at freed memory.
    std::vector<std::uint8_t> bytes;
    KvAddress address = 0;
    // KvMapMemory gives the engine-side address under which requests name these bytes. The size is
    // narrowed to 32 bits.
    explicit Mapped(std::size_t n) : bytes(n) { address = KvMapMemory(bytes.data(), static_cast<std::uint32_t>(n)); }
    // Unmapping on destruction means a request built from a Mapped must be sent while the Mapped
    // is still alive.
    ~Mapped() { KvUnmapMemory(address); }
    std::uint8_t* data() { return bytes.data(); }
};

// Opens a driver through a writable 80-byte name buffer, because OpenKavonet may rewrite the name:
// a pattern such as "*.dll" comes back as "ZSIM16". Copying at most 79 characters keeps the zero
// terminator. A zero handle means nothing was opened, and `after` receives the buffer's text
// either way.
KvHandle Open(const char* given, std::string* after = nullptr) {
    char name[80] = {};
    std::memcpy(name, given, std::min<std::size_t>(std::strlen(given), 79));
    const KvHandle h = OpenKavonet(0, name);
    if (after != nullptr) {
        *after = name;
    }
    return h;
}

// Counts the analogue input channels of a device of the driver the calling thread uses (first
// argument 0), or gives -1 when no descriptor can be locked. The count is read before FreeLDD
// releases the lock.
std::int16_t AnalogChannels(std::int32_t device) {
    const KvHandle ldd = GetLDD(0, device);
    const KvLDD* l = LockLDD(ldd);
    const std::int16_t n = l != nullptr ? l->AI.nChan : std::int16_t{-1};
    FreeLDD(ldd);
    return n;
}

// The reply of the engine's message queue: code and second parameter of each notification.
struct Notice {
    std::uint32_t code;
    std::uint32_t param;
};

class ControlsTest : public ::testing::Test {
protected:
    // The manual clock makes simulated time move only through KvSimAdvance, so the notification
    // counts below are exact. Reloading the catalogue first resets the simulated boards and the
    // port space left by earlier tests.
    void SetUp() override {
        KvSimReloadCatalogue();
        KvSimUseManualClock(1);
        // Only messages registered under the engine's message name are kept. wParam carries the
        // notification code and lParam its parameter, which the tests decode.
        m_window = pf::CreateWindow([this](const pf::Message& m) {
            if (m.id == pf::RegisterWindowMessage(kKavonetMessageName)) {
                m_notices.push_back({static_cast<std::uint32_t>(m.wParam), static_cast<std::uint32_t>(m.lParam)});
            }
            return std::intptr_t{0};
        });
        // The ZSIM16 handle opened here is the one most tests use, and it becomes the test
        // thread's current driver. Its device 0 has 16 input channels.
        m_driver = Open("ZSIM16");
        ASSERT_NE(m_driver, 0u);
    }
    void TearDown() override {
        // Messages still queued are delivered before the window goes. The catalogue is then
        // reloaded, so a test's own engine.ini, signals and ports do not reach the next test.
        pf::PumpMessages();
        pf::DestroyWindow(m_window);
        KvSimReloadCatalogue();
    }
    // Pumps first, so notifications posted by the engine reach the window callback, then filters
    // the recorded ones. m_notices is never cleared, so each call counts everything since SetUp,
    // not since the last call.
    std::vector<Notice> Notices(std::uint32_t code) {
        pf::PumpMessages();
        std::vector<Notice> out;
        for (const Notice& n : m_notices) {
            if (n.code == code) {
                out.push_back(n);
            }
        }
        return out;
    }

    // A conversion request over `buffer` (one buffer list entry) for channel
    // 0 of the subsystem with the gain code.
    KvServiceRequest Conversion(std::int32_t subsystem, std::int16_t gainCode, KvAddress buffer, std::uint16_t count,
                                KvAddress data, std::int32_t format) {
        // Each call replaces m_list, which unmaps the list of the previous request built here. A
        // request must therefore be sent before the next Conversion or Start call on the fixture.
        m_list = std::make_unique<Mapped>(sizeof(KvBufferList));
        // List layout as used here: an int16 buffer count at byte 0, and buffer addresses from
        // byte 10 on, four bytes each.
        Put<std::int16_t>(m_list->data(), 0, 1);
        Put<KvAddress>(m_list->data(), 10, buffer);
        KvServiceRequest r{};
        r.Req_subsystem = subsystem;
        r.Req_op = KV_CONVERT;
        r.str.type = KV_CONVERSION;
        // Layout of str.u: the int16 buffer index is at 0 (left at 0, the first buffer), the
        // sample offset at 2, the sample count at 4, the destination address at 6 and the format
        // at 10. Scaling and value offset are floats at 14 and 18; a scaling of zero gives plain
        // volts.
        Put<std::uint16_t>(r.str.u, 4, count);
        Put<KvAddress>(r.str.u, 6, data);
        Put<std::int32_t>(r.str.u, 10, format);
        // With no buffer, the request carries no list at all. The engine takes that as single
        // value mode, on the channel's input or output now.
        r.bufferList = buffer == 0 ? 0 : m_list->address;
        r.Sel_chan_N = 1;
        // Sel_chan_start stays 0 from the zeroed record, so the conversion is of channel 0 unless
        // a test sets it.
        r.Sel_chan_startGainCode = gainCode;
        return r;
    }

    // A start of channels 0 and 1 at 5 us a conversion into three buffers of `scans` scans.
    KvServiceRequest Start(std::int32_t scans, std::int16_t notify) {
        // Each scan is two channels of two-byte samples, four bytes. With scans 100 the ring holds
        // 3 x 100 x 2 = 600 elements, 200 to a buffer, and the timing in the notification tests
        // relies on this.
        m_ring = std::make_unique<Mapped>(3u * 4u * static_cast<std::size_t>(scans));
        m_list = std::make_unique<Mapped>(sizeof(KvBufferList));
        m_chans = std::make_unique<Mapped>(2 * sizeof(KvChannelEntry));
        auto* list = reinterpret_cast<KvBufferList*>(m_list->data());
        list->Sel_buf_N = 3;
        list->Sel_buf_notify = notify;
        // The buffer size is given in bytes, matching the offsets of the three buffers laid end to
        // end in the one ring.
        list->Sel_buf_size = 4 * scans;
        for (int b = 0; b < 3; ++b) {
            list->buffers[b] = m_ring->address + static_cast<KvAddress>(b * 4 * scans);
        }
        // Channel entries are four bytes each, channel number then gain code; here they are
        // channels 0 and 1 at gain code 0.
        Put<KvChannelEntry>(m_chans->data(), 0, {0, 0});
        Put<KvChannelEntry>(m_chans->data(), 4, {1, 0});
        KvServiceRequest r{};
        r.hWnd = m_window;
        r.Req_subsystem = KV_AI;
        r.Req_mode = KV_DMA;
        r.Req_op = KV_START;
        r.tim.type = KV_RATEEVENT;
        // The timer goes at tim.u 0 and the period at tim.u 14. A period of 50 gives 5 us per
        // conversion, so KvSimAdvance(1'000'000) fills 200 elements, one buffer.
        Put<std::int16_t>(r.tim.u, 0, KV_DEFAULTTIMER);
        Put<std::int32_t>(r.tim.u, 14, 50);
        // Command start and command stop: the acquisition runs from the request until a stop
        // request, unless a test sets another stop type.
        r.str.type = KV_COMMAND;
        r.stp.type = KV_COMMAND;
        r.bufferList = m_list->address;
        r.Sel_chan_N = 2;
        r.channelList = m_chans->address;
        return r;
    }

    pf::WindowHandle m_window = 0;
    KvHandle m_driver = 0;
    std::vector<Notice> m_notices;
    // These keep the mapped ring, list and channel list alive after the helpers return, for as
    // long as a running acquisition may read or write them.
    std::unique_ptr<Mapped> m_ring, m_list, m_chans;
};

TEST_F(ControlsTest, RequestsNameTheirDriverAndEachThreadKeepsItsOwn) {
    const KvHandle single = Open("ZSIM1"); // current now: one device only
    ASSERT_NE(single, 0u);
    // With no hDriver, the request goes to the thread's current driver, ZSIM1, which has no device
    // 1, so the first send fails with kKvErrBadDevice. Naming m_driver reaches ZSIM16's device 1
    // instead.
    KvServiceRequest r{};
    r.Req_device = 1; // the PCI board of ZSIM16
    r.Req_subsystem = KV_DEVICE;
    r.Req_op = KV_INITIALIZE;
    EXPECT_EQ(Kavonet(&r), kKvErrBadDevice);
    r.hDriver = m_driver;
    EXPECT_EQ(Kavonet(&r), kKvOk);
    // An unknown handle is refused by both Kavonet and KVMinPeriod instead of falling back to the
    // current driver.
    r.hDriver = 0xBAD;
    EXPECT_EQ(Kavonet(&r), kKvErrNoDriver);
    EXPECT_EQ(KVMinPeriod(&r), kKvErrNoDriver);
    r.hDriver = single;
    r.Req_device = 0;
    // KVMinPeriod writes the driver's shortest period into the request at tim.u 14, the same place
    // where a start request gives its period.
    EXPECT_EQ(KVMinPeriod(&r), kKvOk);
    EXPECT_EQ(Get<std::int32_t>(r.tim.u, 14), 100); // ZSIM1's shortest period

    // Another thread selects the other driver; this thread keeps its own.
    ASSERT_EQ(SelectKavonet(m_driver), 1);
    // The inner thread never selects a driver and runs before its parent selects `single`, so it
    // gets the last driver chosen anywhere: m_driver, 16 channels. The parent then selects
    // `single` and sees 1, while this thread still sees 16.
    std::int16_t seenThere = 0, seenByNewcomer = 0;
    std::thread([&] {
        std::thread([&] { seenByNewcomer = AnalogChannels(0); }).join(); // chose none: the last chosen
        SelectKavonet(single);
        seenThere = AnalogChannels(0);
    }).join();
    EXPECT_EQ(seenByNewcomer, 16);
    EXPECT_EQ(seenThere, 1);
    EXPECT_EQ(AnalogChannels(0), 16);
    // Its own driver closed, a thread falls back to the last one chosen anywhere.
    CloseKavonet(m_driver);
    EXPECT_EQ(AnalogChannels(0), 1);
    CloseKavonet(single);
    EXPECT_EQ(GetLDD(0, 0), 0u);
}

TEST_F(ControlsTest, OpensByNameFileOrPatternAndNeverByPath) {
    struct Case {
        const char* given;
        std::int16_t channels; // of device 0; 0: not opened
        const char* after;     // the name buffer afterwards
        const char* file;      // GetModuleFileName16
    };
    // Names match without regard to case, with or without ".drv". A pattern is replaced in the
    // name buffer by the driver name opened. A path or an extra suffix opens nothing, leaves the
    // buffer as given, and makes GetModuleFileName16 return 0.
    const Case cases[] = {
        {"zsim16.drv", 16, "zsim16.drv", "zsim16.drv"}, {"ZSIM1.DRV", 1, "ZSIM1.DRV", "zsim1.drv"},
        {"Holven", 8, "Holven", "holven.drv"},          {"*.dll", 16, "ZSIM16", "zsim16.drv"},
        {"zsim?.drv", 16, "ZSIM16", "zsim16.drv"},      {"/tmp/zsim16.drv", 0, "/tmp/zsim16.drv", ""},
        {"zsim16.drv.so", 0, "zsim16.drv.so", ""},      {"zsim16", 16, "zsim16", "zsim16.drv"},
    };
    for (const Case& c : cases) {
        std::string after;
        const KvHandle h = Open(c.given, &after);
        EXPECT_EQ(after, c.after) << c.given;
        char file[80] = "untouched";
        // GetModuleFileName16 returns the length of the lower-case file name it writes (ZSIM1.DRV
        // gives zsim1.drv). It is checked before the handle, so the failed cases compare it with
        // an empty name of length 0.
        EXPECT_EQ(GetModuleFileName16(h, file, sizeof file), static_cast<std::int32_t>(std::strlen(c.file))) << c.given;
        if (c.channels == 0) {
            EXPECT_EQ(h, 0u) << c.given;
            continue;
        }
        ASSERT_NE(h, 0u) << c.given;
        EXPECT_STREQ(file, c.file);
        EXPECT_EQ(AnalogChannels(0), c.channels) << c.given;
        // The file name the engine gave opens the same driver again.
        const KvHandle again = Open(file);
        EXPECT_NE(again, h);
        EXPECT_EQ(AnalogChannels(0), c.channels) << c.given;
        CloseKavonet(again);
        CloseKavonet(h);
    }
}

// Raw 12-bit samples of a +-10 V range and a 0..10 V range, and what each format makes of them.
TEST_F(ControlsTest, ConvertsBufferSamplesInEveryFormat) {
    struct Case {
        std::int16_t gainCode; // ZSIM16 device 1: 0 is +-10 V, 4 is 0..10 V
        std::uint16_t raw;
        std::int32_t format;
        float scaling, offset;
        double expected;
    };
    // Worked for +-10 V: 2099 is 51 codes above 2048, so INTEGER gives 51 and BYTE gives the top
    // bits, 51 >> 4 = 3; raw 100 gives -1948 >> 4 = -122. Volts are 51 x 20 / 4096 = 0.2490234375;
    // with scaling 1000 and offset -5 that is 249.0234375 - 5 = 244.0234375. On 0..10 V codes are
    // true binary: 1024 x 10 / 4096 = 2.5.
    const Case cases[] = {
        {0, 2099, KV_tNATIVE, 0, 0, 2099},
        {0, 2099, KV_tBYTE, 0, 0, 3},
        {0, 100, KV_tBYTE, 0, 0, -122},
        {0, 2099, KV_tINTEGER, 0, 0, 51},
        {0, 0, KV_tINTEGER, 0, 0, -2048},
        {0, 4095, KV_tLONG, 0, 0, 2047},
        {0, 2099, KV_tSINGLE, 0, 0, 0.2490234375},
        {0, 2099, KV_tSINGLE, 1000, -5, 244.0234375},
        {0, 4095, KV_tDOUBLE, 0, 0, 9.9951171875},
        {0, 2048, KV_tDOUBLE, 2, 1, 1.0},
        {4, 2048, KV_tINTEGER, 0, 0, 2048},
        {4, 4095, KV_tBYTE, 0, 0, -1}, // top 8 bits 0xFF
        {4, 1024, KV_tSINGLE, 0, 0, 2.5},
        {4, 1024, KV_tNATIVE, 0, 0, 1024},
        {0, 4095, KV_tSINGLE, 1e38f, 0, double(FLT_MAX)}, // held to the finite singles
    };
    for (const Case& c : cases) {
        // Two bytes hold the one raw sample, and eight bytes hold the widest result, a double.
        Mapped buffer(2), data(8);
        Put<std::uint16_t>(buffer.data(), 0, c.raw);
        KvServiceRequest r = Conversion(KV_AI, c.gainCode, buffer.address, 1, data.address, c.format);
        // The request names device 1 of ZSIM16, and the gain code picks the range on it.
        r.Req_device = 1;
        Put<float>(r.str.u, 14, c.scaling);
        Put<float>(r.str.u, 18, c.offset);
        ASSERT_EQ(Kavonet(&r), kKvOk) << c.format << " raw " << c.raw;
        double got = 0;
        // Each format is read back at its own width and sign, so a wrong width or sign shows as a
        // wrong value.
        switch (c.format) {
        case KV_tNATIVE:
            got = Get<std::uint16_t>(data.data(), 0);
            break;
        case KV_tBYTE:
            got = Get<std::int8_t>(data.data(), 0);
            break;
        case KV_tINTEGER:
            got = Get<std::int16_t>(data.data(), 0);
            break;
        case KV_tLONG:
            got = Get<std::int32_t>(data.data(), 0);
            break;
        case KV_tSINGLE:
            got = Get<float>(data.data(), 0);
            break;
        default:
            got = Get<double>(data.data(), 0);
            break;
        }
        EXPECT_DOUBLE_EQ(got, c.expected) << "format " << c.format << " raw " << c.raw << " gain " << c.gainCode;
    }
}

// A conversion request sent again and again (as the real back end's trigger
// search sends its one-sample request) is answered from what the engine
// worked out the first time only while nothing it reads has changed: each
// change between two sends shows in the answer.
TEST_F(ControlsTest, ARepeatedConversionFollowsEveryChangeOfWhatItReads) {
    // Memory holds the regions a case may change. list points into the fixture's m_list, and
    // driver is the case's own ZSIM16 handle, so the cases that unmap or close act on these only.
    struct Memory {
        Mapped buffer{4}, other{4}, data{8}, otherData{8};
        std::uint8_t* list = nullptr;
        KvHandle driver = 0;
    };
    constexpr double kFirst = 0.2490234375; // raw 2099 at +-10 V
    constexpr double kTop = 9.9951171875;   // raw 4095 at +-10 V
    // Each case changes one input between sends, names the expected result code, and reads back
    // where the answer should or should not land. Offset 1 or count 2 reach the second sample,
    // 4095, which is 9.9951171875 V. Gain code 4 reads 2099 as 0..10 V: 2099 x 10 / 4096 =
    // 5.12451171875. The other buffer is all zero, and code 0 is -10 V.
    const struct {
        const char* what;
        void (*change)(KvServiceRequest&, Memory&);
        std::uint16_t code;
        double (*read)(Memory&);
        double expected;
    } cases[] = {
        {"the sample", [](KvServiceRequest&, Memory& m) { Put<std::uint16_t>(m.buffer.data(), 0, 4095); }, kKvOk,
         [](Memory& m) { return double(Get<float>(m.data.data(), 0)); }, kTop},
        {"the offset in samples", [](KvServiceRequest& r, Memory&) { Put<std::uint16_t>(r.str.u, 2, 1); }, kKvOk,
         [](Memory& m) { return double(Get<float>(m.data.data(), 0)); }, kTop},
        {"the count", [](KvServiceRequest& r, Memory&) { Put<std::uint16_t>(r.str.u, 4, 2); }, kKvOk,
         [](Memory& m) { return double(Get<float>(m.data.data(), 4)); }, kTop},
        {"the gain code", [](KvServiceRequest& r, Memory&) { r.Sel_chan_startGainCode = 4; }, kKvOk,
         [](Memory& m) { return double(Get<float>(m.data.data(), 0)); }, 5.12451171875},
        {"the format", [](KvServiceRequest& r, Memory&) { Put<std::int32_t>(r.str.u, 10, KV_tINTEGER); }, kKvOk,
         [](Memory& m) { return double(Get<std::int16_t>(m.data.data(), 0)); }, 51},
        {"the scaling", [](KvServiceRequest& r, Memory&) { Put<float>(r.str.u, 14, 2.0f); }, kKvOk,
         [](Memory& m) { return double(Get<float>(m.data.data(), 0)); }, 2 * kFirst},
        {"the value offset", [](KvServiceRequest& r, Memory&) { Put<float>(r.str.u, 18, 1.0f); }, kKvOk,
         [](Memory& m) { return double(Get<float>(m.data.data(), 0)); }, kFirst + 1},
        {"the destination", [](KvServiceRequest& r, Memory& m) { Put<KvAddress>(r.str.u, 6, m.otherData.address); },
         kKvOk, [](Memory& m) { return double(Get<float>(m.otherData.data(), 0)); }, kFirst},
        {"the buffer in the list", [](KvServiceRequest&, Memory& m) { Put<KvAddress>(m.list, 10, m.other.address); },
         kKvOk, [](Memory& m) { return double(Get<float>(m.data.data(), 0)); }, -10.0},
        {"the list's buffer count", [](KvServiceRequest&, Memory& m) { Put<std::int16_t>(m.list, 0, 0); },
         kKvErrBadBufferList, [](Memory& m) { return double(Get<float>(m.data.data(), 0)); }, kFirst},
        {"the buffer unmapped", [](KvServiceRequest&, Memory& m) { KvUnmapMemory(m.buffer.address); },
         kKvErrNullPointer, [](Memory& m) { return double(Get<float>(m.data.data(), 0)); }, kFirst},
        {"the destination unmapped",
         [](KvServiceRequest&, Memory& m) {
             // -1 is written before the unmap, so any write by the engine into the released
             // destination would show as a value other than -1.
             Put<float>(m.data.data(), 0, -1.0f);
             KvUnmapMemory(m.data.address);
         },
         kKvErrNullPointer, [](Memory& m) { return double(Get<float>(m.data.data(), 0)); }, -1.0},
        {"the channel", [](KvServiceRequest& r, Memory&) { r.Sel_chan_start = 999; }, kKvErrBadChannel,
         [](Memory& m) { return double(Get<float>(m.data.data(), 0)); }, kFirst},
        {"the subsystem", [](KvServiceRequest& r, Memory&) { r.Req_subsystem = 99; }, kKvErrBadSubsystem,
         [](Memory& m) { return double(Get<float>(m.data.data(), 0)); }, kFirst},
        {"the device", [](KvServiceRequest& r, Memory&) { r.Req_device = 77; }, kKvErrBadDevice,
         [](Memory& m) { return double(Get<float>(m.data.data(), 0)); }, kFirst},
        {"the driver named", [](KvServiceRequest& r, Memory&) { r.hDriver = 0x7777; }, kKvErrNoDriver,
         [](Memory& m) { return double(Get<float>(m.data.data(), 0)); }, kFirst},
        {"the driver closed", [](KvServiceRequest&, Memory& m) { CloseKavonet(m.driver); }, kKvErrNoDriver,
         [](Memory& m) { return double(Get<float>(m.data.data(), 0)); }, kFirst},
        {"an injected result", [](KvServiceRequest&, Memory&) { KvSimInjectResult(KV_CONVERT, kKvErrBusy); },
         kKvErrBusy, [](Memory& m) { return double(Get<float>(m.data.data(), 0)); }, kFirst},
        // With the sample changed too: a request that is no conversion of the
        // buffer any more must not be answered as the one before it.
        {"the operation",
         [](KvServiceRequest& r, Memory& m) {
             // With the sample at 4095, a fresh conversion would write kTop. kFirst remaining
             // shows that the status request converted nothing.
             Put<std::uint16_t>(m.buffer.data(), 0, 4095);
             r.Req_op = KV_STATUS;
         },
         kKvOk, [](Memory& m) { return double(Get<float>(m.data.data(), 0)); }, kFirst},
        {"the start event's type",
         [](KvServiceRequest& r, Memory& m) {
             Put<std::uint16_t>(m.buffer.data(), 0, 4095);
             r.str.type = 99;
         },
         kKvErrBadEvent, [](Memory& m) { return double(Get<float>(m.data.data(), 0)); }, kFirst},
        {"the buffer list taken away (the channel's input now, no signal: 0 V)",
         [](KvServiceRequest& r, Memory& m) {
             // The buffer now holds 4095 and the earlier answer was kFirst, so 0.0 can only come
             // from reading the channel's input, which carries no signal.
             Put<std::uint16_t>(m.buffer.data(), 0, 4095);
             r.bufferList = 0;
         },
         kKvOk, [](Memory& m) { return double(Get<float>(m.data.data(), 0)); }, 0.0},
        {"another driver selected",
         [](KvServiceRequest&, Memory& m) {
             char name[80] = "ZSIM1"; // one device: the request's device 1 is not there
             const KvHandle other = OpenKavonet(0, name);
             // Selecting m.driver and then the newly opened ZSIM1 leaves ZSIM1 current for this
             // thread. The request names no driver, so it now reaches a driver without device 1.
             SelectKavonet(m.driver);
             SelectKavonet(other);
         },
         kKvErrBadDevice, [](Memory& m) { return double(Get<float>(m.data.data(), 0)); }, kFirst},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a reloaded catalogue and its own ZSIM16 handle, so a closed
        // driver, injected result or selection from an earlier case does not carry over.
        KvSimReloadCatalogue();
        Memory m;
        m.driver = Open("ZSIM16");
        ASSERT_NE(m.driver, 0u);
        Put<std::uint16_t>(m.buffer.data(), 0, 2099);
        // Sample 1 holds 4095, which only the cases that move the offset or count reach.
        Put<std::uint16_t>(m.buffer.data(), 2, 4095);
        KvServiceRequest r = Conversion(KV_AI, 0, m.buffer.address, 1, m.data.address, KV_tSINGLE);
        r.Req_device = 1;
        m.list = m_list->data();
        // Two equal sends before the change let the engine answer the second from its earlier
        // work. The data is zeroed before each send, so both sends must write it.
        for (int i = 0; i < 2; ++i) {
            Put<float>(m.data.data(), 0, 0.0f);
            ASSERT_EQ(Kavonet(&r), kKvOk);
            ASSERT_DOUBLE_EQ(Get<float>(m.data.data(), 0), kFirst);
        }
        c.change(r, m);
        EXPECT_EQ(Kavonet(&r), c.code);
        // Res_result mirrors the returned code: 0 on success, otherwise the code with
        // kKvSeverityError set.
        EXPECT_EQ(V(r.Res_result), c.code == kKvOk ? 0 : (c.code | kKvSeverityError));
        EXPECT_DOUBLE_EQ(c.read(m), c.expected);
    }
}

// What an input conversion gives, an output conversion takes back: the same
// raw samples reach the buffer, for every format that keeps all 12 bits.
TEST_F(ControlsTest, OutputConversionsInvertInputConversions) {
    // The raws cover both ends, both sides of the 2048 midpoint, and a code off the round values.
    // kN sizes the three regions: 2 bytes a raw, and up to 8 bytes a value.
    const std::uint16_t raws[] = {0, 1, 2047, 2048, 2099, 4094, 4095};
    constexpr std::uint16_t kN = 7;
    // KV_tBYTE is left out, since it keeps only the top 8 of the 12 bits.
    for (std::int32_t format : {KV_tNATIVE, KV_tINTEGER, KV_tLONG, KV_tSINGLE, KV_tDOUBLE}) {
        // Scaling 0 gives plain volts. Scaling 3 with offset 0.5 checks that the output side
        // undoes value = volts x scaling + offset before coding.
        for (float scaling : {0.0f, 3.0f}) {
            Mapped in(2 * kN), data(8 * kN), out(2 * kN);
            std::memcpy(in.data(), raws, sizeof raws);
            KvServiceRequest r = Conversion(KV_AI, 0, in.address, kN, data.address, format);
            Put<float>(r.str.u, 14, scaling);
            Put<float>(r.str.u, 18, 0.5f);
            ASSERT_EQ(Kavonet(&r), kKvOk) << format;
            // This Conversion call replaces m_list and so unmaps r's list, which is harmless only
            // because r was already sent.
            KvServiceRequest w = Conversion(KV_AO, 0, out.address, kN, data.address, format);
            Put<float>(w.str.u, 14, scaling);
            Put<float>(w.str.u, 18, 0.5f);
            ASSERT_EQ(Kavonet(&w), kKvOk) << format;
            EXPECT_EQ(out.bytes, in.bytes) << "format " << format << " scaling " << scaling;
        }
    }
    // Values beyond the range are held to its codes.
    Mapped out(4), data(8);
    // 1e9 V and -1e9 V lie far outside +-10 V. The output conversion clamps them to the top code
    // 4095 and the bottom code 0 instead of failing.
    Put<float>(data.data(), 0, 1e9f);
    Put<float>(data.data(), 4, -1e9f);
    KvServiceRequest w = Conversion(KV_AO, 0, out.address, 2, data.address, KV_tSINGLE);
    ASSERT_EQ(Kavonet(&w), kKvOk);
    EXPECT_EQ(Get<std::uint16_t>(out.data(), 0), 4095);
    EXPECT_EQ(Get<std::uint16_t>(out.data(), 2), 0);
}

TEST_F(ControlsTest, ConversionsReachTheNamedBufferOffsetAndChannels) {
    // Two buffers of 6 samples over a channel list {0: +-10 V, 1: +-5 V, 2: +-10 V}.
    Mapped first(12), second(12), volts(16), chans(12), list(18);
    // The second buffer holds 0, 1024, 2048, 0, 1024, 2048. The first buffer is never read.
    for (int i = 0; i < 6; ++i) {
        Put<std::uint16_t>(second.data(), 2 * i, static_cast<std::uint16_t>(1024 * (i % 3)));
    }
    // This list replaces the one-buffer list Conversion built: a count of 2 at byte 0, and buffer
    // addresses at bytes 10 and 14.
    Put<std::int16_t>(list.data(), 0, 2);
    Put<KvAddress>(list.data(), 10, first.address);
    Put<KvAddress>(list.data(), 14, second.address);
    Put<KvChannelEntry>(chans.data(), 0, {0, 0});
    Put<KvChannelEntry>(chans.data(), 4, {1, 1});
    Put<KvChannelEntry>(chans.data(), 8, {2, 0});
    KvServiceRequest r = Conversion(KV_AI, 0, second.address, 4, volts.address, KV_tSINGLE);
    r.bufferList = list.address;
    r.Sel_chan_N = 3;
    r.channelList = chans.address;
    Put<std::int16_t>(r.str.u, 0, 1);  // the second buffer
    Put<std::uint16_t>(r.str.u, 2, 1); // from sample 1: channel entries 1, 2, 0, 1
    ASSERT_EQ(Kavonet(&r), kKvOk);
    // Sample j uses channel entry j mod 3. Sample 1 is 1024 on +-5 V: (1024 - 2048) x 10 / 4096 =
    // -2.5. Sample 2 is 2048 on +-10 V, giving 0. Sample 3 is 0 on +-10 V, giving -10. Sample 4 is
    // 1024 on +-5 V again, giving -2.5.
    const float expected[] = {-2.5f, 0.0f, -10.0f, -2.5f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(Get<float>(volts.data(), 4 * i), expected[i]) << i;
    }
    struct Bad {
        const char* what;
        std::int16_t buffer;
        std::uint16_t offset, count;
        std::uint16_t expected;
    };
    // Index 2 or -1 falls outside a list of two buffers. Offset 3 with count 4 needs samples 3 to
    // 6, and offset 6 starts at sample 6; both run past the six-sample buffer, so the span no
    // longer resolves in its mapping.
    const Bad bad[] = {
        {"buffer index past the list", 2, 0, 1, kKvErrBadBufferList},
        {"negative buffer index", -1, 0, 1, kKvErrBadBufferList},
        {"span past the buffer", 1, 3, 4, kKvErrNullPointer},
        {"offset past the buffer", 1, 6, 1, kKvErrNullPointer},
    };
    for (const Bad& b : bad) {
        Put<std::int16_t>(r.str.u, 0, b.buffer);
        Put<std::uint16_t>(r.str.u, 2, b.offset);
        Put<std::uint16_t>(r.str.u, 4, b.count);
        EXPECT_EQ(Kavonet(&r), b.expected) << b.what;
    }
}

TEST_F(ControlsTest, ANonFiniteValueIsNeverConverted) {
    // Each non-finite value sits third in the data, after two valid ones, so an engine that wrote
    // as it went would already have changed the first two codes.
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        Mapped out(6), data(12);
        Put<std::uint16_t>(out.data(), 0, 0x0123);
        Put<std::uint16_t>(out.data(), 2, 0x0456);
        Put<float>(data.data(), 0, 1.0f);
        Put<float>(data.data(), 4, 2.0f);
        Put<float>(data.data(), 8, bad);
        KvServiceRequest w = Conversion(KV_AO, 0, out.address, 3, data.address, KV_tSINGLE);
        EXPECT_EQ(Kavonet(&w), kKvErrBadValue) << bad;
        EXPECT_EQ(Get<std::uint16_t>(out.data(), 0), 0x0123) << "nothing written";
        EXPECT_EQ(Get<std::uint16_t>(out.data(), 2), 0x0456);
        // The non-finite value then moves to the scaling, with all data finite, and that request
        // is refused as well.
        Put<float>(w.str.u, 14, bad); // as scaling
        Put<float>(data.data(), 8, 3.0f);
        EXPECT_EQ(Kavonet(&w), kKvErrBadValue) << bad;
    }
    // A board without analogue outputs has no output subsystem to convert into.
    const KvHandle single = Open("ZSIM1");
    Mapped out(2), data(4);
    KvServiceRequest w = Conversion(KV_AO, 0, out.address, 1, data.address, KV_tSINGLE);
    EXPECT_EQ(Kavonet(&w), kKvErrBadSubsystem);
    CloseKavonet(single);
}

TEST_F(ControlsTest, SingleValueModeReadsAndSetsTheChannelNow) {
    // Channel 3 carries a constant 0.25 V. On 12-bit +-10 V codes that is 2048 + 51 = 2099, so the
    // formats read 2099, 51 and 0.2490234375.
    KvSimSetSignal(3, kSignalDc, 0.25, 0.0, 0.0);
    struct Case {
        std::int32_t format;
        double expected;
    };
    const Case cases[] = {
        {KV_tNATIVE, 2099}, {KV_tINTEGER, 51}, {KV_tSINGLE, 0.2490234375}, {KV_tDOUBLE, 0.2490234375}};
    for (const Case& c : cases) {
        Mapped data(8);
        KvServiceRequest r = Conversion(KV_AI, 0, 0, 1, data.address, c.format);
        r.Sel_chan_start = 3;
        // Res_Sta_typeStatus is set to 2 only so the test can see the engine overwrite it with
        // KV_IOVALUE.
        r.Res_Sta_typeStatus = 2;
        ASSERT_EQ(Kavonet(&r), kKvOk) << c.format;
        const double got = c.format == KV_tNATIVE    ? Get<std::uint16_t>(data.data(), 0)
                           : c.format == KV_tINTEGER ? Get<std::int16_t>(data.data(), 0)
                           : c.format == KV_tSINGLE  ? Get<float>(data.data(), 0)
                                                     : Get<double>(data.data(), 0);
        EXPECT_DOUBLE_EQ(got, c.expected) << c.format;
        // The raw code of the single value also lands in the request record at byte 30, read with
        // Get because the record is packed.
        EXPECT_EQ(Get<std::int32_t>(&r, 30), 2099) << "the raw value at 30";
        EXPECT_EQ(V(r.Res_Sta_typeStatus), KV_IOVALUE);
    }
    // An output takes the value: 2.5 V on the +-10 V output is code 2560.
    Mapped value(4);
    Put<float>(value.data(), 0, 2.5f);
    // With no buffer this is single value mode on output channel 0. 2.5 V on +-10 V is 2048 + 2.5
    // x 4096 / 20 = 2560, and the caller's value is left as it was.
    KvServiceRequest out = Conversion(KV_AO, 0, 0, 1, value.address, KV_tSINGLE);
    ASSERT_EQ(Kavonet(&out), kKvOk);
    EXPECT_EQ(Get<std::int32_t>(&out, 30), 2560);
    EXPECT_FLOAT_EQ(Get<float>(value.data(), 0), 2.5f);
    // The digital output port reads back on the digital input port (channel 1).
    Put<std::int16_t>(value.data(), 0, 0x5A);
    // Device 0's digital output port is written with 0x5A as an INTEGER. Input channel 1 then
    // reads it back as a LONG.
    KvServiceRequest dout = Conversion(KV_DO, 0, 0, 1, value.address, KV_tINTEGER);
    ASSERT_EQ(Kavonet(&dout), kKvOk);
    Put<std::int32_t>(value.data(), 0, 0);
    KvServiceRequest din = Conversion(KV_DI, 0, 0, 1, value.address, KV_tLONG);
    din.Sel_chan_start = 1;
    ASSERT_EQ(Kavonet(&din), kKvOk);
    EXPECT_EQ(Get<std::int32_t>(value.data(), 0), 0x5A);
    // Several points need a buffer list.
    KvServiceRequest many = Conversion(KV_AI, 0, 0, 2, value.address, KV_tINTEGER);
    EXPECT_EQ(Kavonet(&many), kKvErrNullPointer);
    KvServiceRequest nowhere = Conversion(KV_AI, 0, 0, 1, 0x7777, KV_tINTEGER);
    EXPECT_EQ(Kavonet(&nowhere), kKvErrNullPointer);
}

TEST_F(ControlsTest, TimeBaseOfTheRequestsChannels) {
    Mapped area(sizeof(KvTimebaseInfo)), chans(16);
    for (int k = 0; k < 4; ++k) {
        Put<KvChannelEntry>(chans.data(), 4 * k, {static_cast<std::int16_t>(k), 0});
    }
    // Op 12 with a KV_TIMEBASE start event asks for the time base. str.u 0 holds the area's
    // capacity in channels, str.u 2 its address, and tim.u 14 the period per conversion.
    const auto request = [&](std::int16_t capacity, std::int32_t period) {
        KvServiceRequest r{};
        r.Req_subsystem = KV_AI;
        r.Req_op = 12;
        r.str.type = KV_TIMEBASE;
        r.tim.type = KV_RATEEVENT;
        Put<std::int32_t>(r.tim.u, 14, period);
        Put<std::int16_t>(r.str.u, 0, capacity);
        Put<KvAddress>(r.str.u, 2, area.address);
        r.Sel_chan_N = 4;
        r.channelList = chans.address;
        return r;
    };
    KvServiceRequest r = request(256, 100);
    ASSERT_EQ(Kavonet(&r), kKvOk);
    const auto* info = reinterpret_cast<const KvTimebaseInfo*>(area.data());
    // Four channels at 100 tics each give a scan period of 400, with channel k offset by 100 x k
    // within one cycle.
    EXPECT_EQ(V(info->periodTics), 400u);
    EXPECT_EQ(V(info->nCycles), 1);
    EXPECT_EQ(V(info->nChan), 4);
    for (std::uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(V(info->relTics[k]), 100u * k);
    }
    // Start to stop without a list: channels 14, 15, 0.
    KvServiceRequest range = request(256, 30);
    range.Sel_chan_N = 2;
    range.channelList = 0;
    range.Sel_chan_start = 14;
    range.Sel_chan_stop = 0;
    ASSERT_EQ(Kavonet(&range), kKvOk);
    EXPECT_EQ(V(info->nChan), 3);
    EXPECT_EQ(V(info->periodTics), 90u);
    struct Bad {
        const char* what;
        KvServiceRequest r;
        std::uint16_t expected;
    };
    // Each bad request is a good one with one thing changed: capacity 3 for four channels, period
    // 24, a command timer, no area, or an area starting 20 bytes before the end of its mapping,
    // too short for the record.
    KvServiceRequest small = request(3, 100), fast = request(256, 24), noTimer = request(256, 100),
                     nowhere = request(256, 100), cut = request(256, 100);
    noTimer.tim.type = KV_COMMAND;
    Put<KvAddress>(nowhere.str.u, 2, 0);
    Put<KvAddress>(cut.str.u, 2, area.address + sizeof(KvTimebaseInfo) - 20);
    const Bad bad[] = {{"capacity below the channels", small, kKvErrBadSize},
                       {"period below the shortest", fast, kKvErrRateTooHigh},
                       {"no rate timer", noTimer, kKvErrBadEvent},
                       {"no area", nowhere, kKvErrNullPointer},
                       {"area past its mapping", cut, kKvErrNullPointer}};
    // Each case is copied out of the const array because Kavonet takes a non-const request.
    for (Bad b : bad) {
        EXPECT_EQ(Kavonet(&b.r), b.expected) << b.what;
    }
}

TEST_F(ControlsTest, NotificationsCarryTheTaskAndEventHandlesReadOnce) {
    // Terminal count with stop events reported: three buffers, then StopEvent and ServiceDone.
    KvServiceRequest r = Start(100, KV_NOTIFY | KV_NOTIFY_STOP);
    r.Req_device = 1;
    r.stp.type = KV_TCEVENT;
    ASSERT_EQ(Kavonet(&r), kKvOk);
    // The task id read here is carried inside every notification parameter of this acquisition.
    const std::int16_t task = r.Res_taskId;
    EXPECT_GT(task, 0);
    KvSimAdvance(10'000'000);
    const auto filled = Notices(KV_BufferFilled);
    ASSERT_EQ(filled.size(), 3u);
    for (std::uint32_t b = 0; b < 3; ++b) {
        EXPECT_EQ(filled[b].param, KvNotifyParam(KV_DMA, KV_AI, 1, task, b)) << std::hex << filled[b].param;
    }
    const auto stops = Notices(KV_StopEvent);
    ASSERT_EQ(stops.size(), 1u);
    // A stop notification carries an event handle in its upper 16 bits and the usual notification
    // parameter in the lower 16.
    const std::uint32_t handle = stops[0].param >> 16;
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(stops[0].param & 0xFFFF, KvNotifyParam(KV_DMA, KV_AI, 1, task, 0));
    KvEventRecord other{12, -1, -1};
    // A handle asked for through another window is refused. The right window then reads it once,
    // and a second read is refused and leaves the record untouched.
    EXPECT_EQ(GetEvent(&other, m_window + 1000, static_cast<std::int32_t>(handle)), kKvErrBadEventHandle);
    KvEventRecord event{12, -1, -1};
    ASSERT_EQ(GetEvent(&event, m_window, static_cast<std::int32_t>(handle)), kKvOk);
    EXPECT_EQ(event.bufferIndex, 2);
    EXPECT_EQ(event.elementIndex, 199); // the last element of the ring
    KvEventRecord again{12, -1, -1};
    EXPECT_EQ(GetEvent(&again, m_window, static_cast<std::int32_t>(handle)), kKvErrBadEventHandle);
    EXPECT_EQ(again.bufferIndex, -1);

    // Falling more than a ring behind: DataLost with a handle of its own.
    KvServiceRequest late = Start(100, KV_NOTIFY);
    ASSERT_EQ(Kavonet(&late), kKvOk);
    EXPECT_NE(V(late.Res_taskId), task);
    KvSimAdvance(7'500'000); // 1500 elements over a ring of 600
    // Notices counts from SetUp on, so the stop event of the first acquisition is still in every
    // later count.
    const auto lost = Notices(KV_DataLost);
    ASSERT_EQ(lost.size(), 1u);
    const std::uint32_t lostHandle = lost[0].param >> 16;
    EXPECT_NE(lostHandle, 0u);
    EXPECT_NE(lostHandle, handle);
    KvEventRecord where{12, -1, -1};
    ASSERT_EQ(GetEvent(&where, m_window, static_cast<std::int32_t>(lostHandle)), kKvOk);
    // 1500 elements written into a ring of 600 keep only the last 600, from element 1500 - 600 =
    // 900. 900 mod 600 = 300, which is buffer 1 (elements 200 to 399) at element 100.
    EXPECT_EQ(where.bufferIndex, 1); // element 900 of the ring: the oldest one kept
    EXPECT_EQ(where.elementIndex, 100);
    // Without KV_NOTIFY_STOP a stop event is not reported.
    EXPECT_EQ(Notices(KV_StopEvent).size(), 1u);
}

TEST_F(ControlsTest, TwoHandlesOfOneDriverAreIndependent) {
    // Opening ZSIM16 again by file name gives a second, distinct handle with its own device 0, on
    // which this acquisition runs.
    const KvHandle other = Open("zsim16.drv");
    ASSERT_NE(other, 0u);
    ASSERT_NE(other, m_driver);
    KvServiceRequest r = Start(100, KV_NOTIFY);
    r.hDriver = other;
    ASSERT_EQ(Kavonet(&r), kKvOk);
    // The first handle's device 0 is free: its own acquisition starts.
    KvServiceRequest mine = r;
    mine.hDriver = m_driver;
    ASSERT_EQ(Kavonet(&mine), kKvOk);
    // Closing m_driver stops the reports of the acquisition started through it, while the other
    // handle's acquisition keeps running.
    CloseKavonet(m_driver);
    KvSimAdvance(2'000'000); // 400 elements: two buffers of the acquisition still open
    r.Req_op = KV_STATUS;
    ASSERT_EQ(Kavonet(&r), kKvOk);
    EXPECT_EQ(V(r.Res_IO_status), KV_active);
    // After 400 elements, buffers 0 and 1 are full, so the acquisition is filling buffer 2.
    EXPECT_EQ(V(r.Res_IO_currentBuffer), 2);
    EXPECT_EQ(Notices(KV_BufferFilled).size(), 2u) << "only the open handle's acquisition reports";
    mine.Req_op = KV_STATUS;
    // A request through the closed handle now fails, though the same handle was accepted before
    // the close.
    EXPECT_EQ(Kavonet(&mine), kKvErrNoDriver);
    EXPECT_EQ(AnalogChannels(0), 16) << "the thread falls back to the handle still open";
}

TEST_F(ControlsTest, AnEdgeStartIsReportedOnceWhenAsked) {
    // The acquisition is started 30 ms into the signal. By 80 ms no edge has come, by 140 ms the
    // edge at 100 ms has started it, and the advance after that adds no second start event.
    KvSimSetSignal(-1, kSignalSquare, 2.5, 10.0, 2.5); // rising edges every 100 ms
    KvSimAdvance(30'000'000);
    KvServiceRequest r = Start(100, KV_NOTIFY_START);
    // An external digital trigger replaces the command start of Start, so the acquisition begins
    // at an edge.
    r.str.type = KV_DIEVENT;
    Put<std::int16_t>(r.str.u, 0, KV_DI_EXTTRG);
    ASSERT_EQ(Kavonet(&r), kKvOk);
    KvSimAdvance(50'000'000); // t = 80 ms
    EXPECT_TRUE(Notices(KV_StartEvent).empty()) << "before the edge";
    KvSimAdvance(60'000'000);
    const auto starts = Notices(KV_StartEvent);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].param, KvNotifyParam(KV_DMA, KV_AI, 0, r.Res_taskId, 0));
    // Only KV_NOTIFY_START was asked for, so buffers filled after the start post nothing.
    EXPECT_TRUE(Notices(KV_BufferFilled).empty()) << "KV_NOTIFY not asked for";
    KvSimAdvance(60'000'000);
    EXPECT_EQ(Notices(KV_StartEvent).size(), 1u);
    // A command start is never reported as a start event.
    r.Req_op = KV_STOP;
    ASSERT_EQ(Kavonet(&r), kKvOk);
    KvServiceRequest command = Start(100, KV_NOTIFY_START);
    command.Req_device = 1;
    ASSERT_EQ(Kavonet(&command), kKvOk);
    KvSimAdvance(10'000'000);
    EXPECT_EQ(Notices(KV_StartEvent).size(), 1u);
}

// A caller that releases the buffers of a running acquisition (a control
// shrinking its buffer list) must not have the engine write into them.
TEST_F(ControlsTest, ReleasedBuffersEndTheAcquisitionInsteadOfBeingWritten) {
    KvServiceRequest r = Start(100, KV_NOTIFY);
    ASSERT_EQ(Kavonet(&r), kKvOk);
    // 1 ms is 200 elements, so the acquisition is running with buffer 0 full when the ring is
    // released.
    KvSimAdvance(1'000'000);
    const KvAddress ring = m_ring->address;
    // KvUnmapMemory returns 1 for a mapping it removed. The ring is then filled with 0xEE so that
    // any later write by the engine shows.
    ASSERT_EQ(KvUnmapMemory(ring), 1);
    m_ring->bytes.assign(m_ring->bytes.size(), 0xEE);
    KvSimAdvance(5'000'000);
    r.Req_op = KV_STATUS;
    ASSERT_EQ(Kavonet(&r), kKvOk);
    // The acquisition ends as done, posting one KV_CriticalError and no KV_ServiceDone.
    EXPECT_EQ(V(r.Res_IO_status), KV_done);
    EXPECT_EQ(Notices(KV_CriticalError).size(), 1u);
    EXPECT_TRUE(Notices(KV_ServiceDone).empty());
    for (std::uint8_t b : m_ring->bytes) {
        ASSERT_EQ(b, 0xEE) << "written after release";
    }
    // Remapping gives m_ring a live address again, so its destructor unmaps a mapping that exists.
    m_ring->address = KvMapMemory(m_ring->data(), static_cast<std::uint32_t>(m_ring->bytes.size()));
}

TEST_F(ControlsTest, UnitConversionsFollowTheSubsystem) {
    struct Case {
        std::int32_t subsystem;
        std::int32_t bytesPerSample;
    };
    // Counters take four bytes a sample; every other subsystem takes two, including KV_DEVICE and
    // the unknown 9. Bytes to samples rounds down: 4001 / 2 = 2000 and 4001 / 4 = 1000.
    const Case cases[] = {{KV_DEVICE, 2}, {KV_AI, 2}, {KV_AO, 2}, {KV_DI, 2}, {KV_DO, 2}, {KV_CT, 4}, {9, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(Samples2Bytes(0, c.subsystem, 0, 1000), 1000 * c.bytesPerSample) << c.subsystem;
        EXPECT_EQ(Bytes2Samples(0, c.subsystem, 0, 4001), 4001 / c.bytesPerSample) << c.subsystem;
    }
    // The output's range table is its own: one +-10 V range, code 0.
    EXPECT_EQ(Gain2Code(0, KV_AO, 1.0f), 0);
    EXPECT_EQ(Gain2Code(0, KV_AO, 2.0f), -1);
    // The input's range table has gain 2 as code 1; the output's table lacks it and gives -1.
    EXPECT_EQ(Gain2Code(0, KV_AI, 2.0f), 1);
    // Code 2048 is 0 V on +-10 V, and code 1024 is (1024 - 2048) x 20 / 4096 = -5 V.
    EXPECT_EQ(Volts2Code(0, KV_AO, 0.0f), 2048);
    float volts = 1.0f;
    Code2Volts(0, KV_AO, 1024, &volts);
    EXPECT_FLOAT_EQ(volts, -5.0f);
    // An 8-bit board has one byte a sample.
    ts::TempHome home;
    std::filesystem::create_directories(home.zembraConfig());
    // The engine reads engine.ini under the temporary home's config directory. This one describes
    // a driver Z8 with 8-bit inputs and outputs, taken in by the reload.
    ASSERT_TRUE(ts::WriteFile(home.zembraConfig() / "engine.ini", "[Driver1]\nName=Z8\nBits=8\nAOBits=8\n"));
    KvSimReloadCatalogue();
    // Here "FindDrv" opens Z8: 10 samples are then 10 bytes, and 9.99 V is the top 8-bit code,
    // 255.
    ASSERT_NE(Open("FindDrv"), 0u);
    EXPECT_EQ(Samples2Bytes(0, KV_AI, 0, 10), 10);
    EXPECT_EQ(Samples2Bytes(0, KV_AO, 0, 10), 10);
    EXPECT_EQ(Volts2Code(0, KV_AI, 9.99f), 255);
    // The file is removed, so TearDown's reload reads the catalogue without it.
    std::filesystem::remove(home.zembraConfig() / "engine.ini");
}

TEST_F(ControlsTest, PortSpaceIsSimulated) {
    struct Case {
        std::uint16_t port;
        int write;       // byte written first, -1 for none
        std::uint8_t in; // KvPortIn afterwards
    };
    // A port never written reads 0xFF. A written byte reads back, at the lowest and highest ports
    // as well.
    const Case cases[] = {{0x3FF, -1, 0xFF}, {0x300, 0xAB, 0xAB}, {0x0000, 0x00, 0x00}, {0xFFFF, 0x12, 0x12}};
    for (const Case& c : cases) {
        if (c.write >= 0) {
            KvPortOut(c.port, static_cast<std::uint8_t>(c.write));
        }
        EXPECT_EQ(KvPortIn(c.port), c.in) << std::hex << c.port;
    }
    // 0xAB read as a signed byte is -85, so the byte comes back unsigned.
    EXPECT_EQ(static_cast<std::int8_t>(KvPortIn(0x300)), -85);
    // A word read takes the low byte from the port and the high byte from the next one. After
    // 0xFFFF the next is port 0, so 0x12 and 0x00 give 0x0012.
    EXPECT_EQ(KvPortInW(0xFFFF), 0x0012); // 0xFFFF then port 0
    // A word write stores 0xEF at 0x220 and 0xBE at 0x221, low byte first.
    KvPortOutW(0x220, 0xBEEF);
    EXPECT_EQ(KvPortIn(0x220), 0xEF);
    EXPECT_EQ(KvPortIn(0x221), 0xBE);
    EXPECT_EQ(KvPortInW(0x220), 0xBEEF);
    // Reloading the catalogue returns the whole port space to unwritten.
    KvSimReloadCatalogue();
    EXPECT_EQ(KvPortInW(0x220), 0xFFFF);
    EXPECT_EQ(KvPortIn(0x300), 0xFF);
}

TEST_F(ControlsTest, InitFlagsFollowInitialisation) {
    // GetLDD takes the fixture's window and device 0 of the current driver, ZSIM16. The locked
    // descriptor is read again after each request, so the flags shown are the engine's live ones.
    const KvHandle h = GetLDD(m_window, 0);
    const KvLDD* l = LockLDD(h);
    ASSERT_NE(l, nullptr);
    // Flag order: device, AO, AI, DO, DI, counters.
    const auto flags = [l] {
        return std::vector<std::int32_t>{l->Dev_Init, l->AO.Init, l->AI.Init, l->DO.Init, l->DI.Init, l->CT_Init};
    };
    EXPECT_EQ(flags(), (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0}));
    KvServiceRequest r{};
    r.Req_op = KV_INITIALIZE | KV_EDIT; // the edit flag asks for nothing more here
    r.Req_subsystem = KV_DEVICE;
    ASSERT_EQ(Kavonet(&r), kKvOk);
    const std::int32_t op = r.Req_op; // a copy: the record is packed
    EXPECT_EQ(op, KV_INITIALIZE) << "the edit flag is taken back";
    EXPECT_EQ(flags(), (std::vector<std::int32_t>{1, 0, 0, 0, 0, 0}));
    // Initialising AI, CT and AO sets their three flags and leaves DO and DI at 0.
    for (std::int32_t s : {KV_AI, KV_CT, KV_AO}) {
        r.Req_subsystem = s;
        ASSERT_EQ(Kavonet(&r), kKvOk) << s;
    }
    EXPECT_EQ(flags(), (std::vector<std::int32_t>{1, 1, 1, 0, 0, 1}));
    // Subsystem 6 is refused and changes no flag.
    r.Req_subsystem = 6;
    EXPECT_EQ(Kavonet(&r), kKvErrBadSubsystem);
    r.Req_subsystem = KV_DEVICE; // a new initialisation of the device clears its subsystems
    ASSERT_EQ(Kavonet(&r), kKvOk);
    EXPECT_EQ(flags(), (std::vector<std::int32_t>{1, 0, 0, 0, 0, 0}));
    FreeLDD(h);
    // The other device of the driver was not touched.
    const KvLDD* pci = LockLDD(GetLDD(m_window, 1));
    EXPECT_EQ(V(pci->Dev_Init), 0);
}

// A plain copy of a gain entry's fields, used for comparisons.
struct GainRow {
    std::int16_t code;
    float minVolts, maxVolts, multiplier;
};

// Resolves the 2-byte table head first to learn the entry count, then the whole table: 2 bytes
// plus count entries. If the whole table does not resolve, no rows are read. Entries follow the
// count from byte 2.
std::vector<GainRow> GainTable(const KvLDD& l) {
    std::vector<GainRow> rows;
    const auto* head = static_cast<const std::uint8_t*>(KvResolveAddress(l.AI.gainTable, 2));
    if (head == nullptr) {
        return rows;
    }
    const auto count = Get<std::uint16_t>(head, 0);
    const auto* table =
        static_cast<const std::uint8_t*>(KvResolveAddress(l.AI.gainTable, 2u + count * sizeof(KvGainEntry)));
    for (std::uint16_t i = 0; table != nullptr && i < count; ++i) {
        const auto g = Get<KvGainEntry>(table, 2u + i * sizeof(KvGainEntry));
        rows.push_back({g.code, g.minVolts, g.maxVolts, g.multiplier});
    }
    return rows;
}

// Looks up the descriptor text for a message code in a zeroed 128-byte buffer, so a failed lookup
// gives an empty string.
std::string DescriptorText(std::int16_t code) {
    char text[128] = {};
    ReturnMessageString(0, static_cast<std::uint16_t>(code), text, sizeof text);
    return text;
}

TEST_F(ControlsTest, CatalogueDescribesEachDeviceOfADriver) {
    ts::TempHome home;
    std::filesystem::create_directories(home.zembraConfig());
    std::filesystem::copy_file(ts::SourceDir() / "engine/tests/fixtures/boards.ini",
                               home.zembraConfig() / "engine.ini");
    // The fixture's catalogue takes the place of the built-in one for this test, and the reload
    // must report 2 for it.
    ASSERT_EQ(KvSimReloadCatalogue(), 2);
    std::string name;
    ASSERT_NE(Open("ZMULTI.DRV", &name), 0u);
    struct Device {
        const char* model;
        std::int16_t channels, bits, maxDevices;
        std::int32_t flags, aiFlags, aoChannels, dmaMode;
        std::uint32_t address;
        std::int16_t diChannels, doChannels, counters;
        std::vector<GainRow> gains;
    };
    // Expected values for each device: model, channels, bits, max devices, device flags, AI flags,
    // AO channels, DMA mode, address, DI, DO, counters and gain rows. Row 6's multiplier is 10
    // divided by the float range top, about 200.05, worked in double so the float comparison
    // matches.
    const Device devices[] = {
        {"ZM-1608",
         8,
         12,
         3,
         0,
         24,
         2,
         3,
         0x300,
         2,
         1,
         1,
         {{0, -10, 10, 1},
          {1, -5, 5, 2},
          {2, -2.5f, 2.5f, 4},
          {3, -1.25f, 1.25f, 8},
          {4, 0, 10, 1},
          {5, 0, 5, 2},
          {6, 0, 0.0499878f, float(10.0 / double(0.0499878f))}}},
        {"ZM-1601", 1, 12, 3, 0, 24, 0, 0, 0x300, 0, 0, 0, {{0, -5, 5, 1}}},
        {"ZM-3216PCI",
         32,
         16,
         3,
         0x103,
         0x38,
         2,
         3,
         0x000D0000u,
         3,
         2,
         3,
         {{0, -10, 10, 1}, {1, -10, 10, 1}, {2, -0.625f, 0.625f, 16}, {300, -1, 1, 10}}},
    };
    for (std::int32_t d = 0; d < 3; ++d) {
        const Device& want = devices[d];
        const KvLDD* l = LockLDD(GetLDD(m_window, d));
        ASSERT_NE(l, nullptr) << d;
        EXPECT_EQ(DescriptorText(l->Dev_ModelCode), want.model) << d;
        EXPECT_EQ(DescriptorText(l->Dev_VendorCode), "Zembra simulated boards");
        EXPECT_EQ(V(l->Max_Devices), want.maxDevices);
        EXPECT_EQ(V(l->AI.nChan), want.channels) << d;
        EXPECT_EQ(V(l->AI.Bits), want.bits) << d;
        // The mask has the converter's bits set: 12 bits give 4095, and 16 give 65535.
        EXPECT_EQ(V(l->AI.Mask), (1 << want.bits) - 1) << d;
        EXPECT_EQ(V(l->Dev_Flags), want.flags) << d;
        EXPECT_EQ(V(l->AI.Flags), want.aiFlags) << d;
        EXPECT_EQ(V(l->AO.nChan), want.aoChannels) << d;
        EXPECT_EQ(V(l->AI.OpMap[KV_DMA]), want.dmaMode) << d;
        EXPECT_EQ(V(l->Dev_Addr), want.address) << d;
        EXPECT_EQ(V(l->DI.nChan), want.diChannels) << d;
        EXPECT_EQ(V(l->DO.nChan), want.doChannels) << d;
        EXPECT_EQ(V(l->CT_nChan), want.counters) << d;
        // Each table covers its count exactly; an empty one is null.
        const auto covers = [](KvAddress table, std::size_t bytes) {
            return bytes == 0 ? table == 0
                              : KvResolveAddress(table, static_cast<std::uint32_t>(bytes)) != nullptr &&
                                    KvResolveAddress(table, static_cast<std::uint32_t>(bytes + 1)) == nullptr;
        };
        EXPECT_TRUE(covers(l->DI.channelTable, std::size_t(want.diChannels) * sizeof(KvDioChannelEntry))) << d;
        EXPECT_TRUE(covers(l->DO.channelTable, std::size_t(want.doChannels) * sizeof(KvDioChannelEntry))) << d;
        EXPECT_TRUE(covers(l->CT_table, std::size_t(want.counters) * sizeof(KvCounterEntry))) << d;
        const auto gains = GainTable(*l);
        ASSERT_EQ(gains.size(), want.gains.size()) << d;
        for (std::size_t i = 0; i < gains.size(); ++i) {
            EXPECT_EQ(gains[i].code, want.gains[i].code) << d << ":" << i;
            EXPECT_FLOAT_EQ(gains[i].minVolts, want.gains[i].minVolts) << d << ":" << i;
            EXPECT_FLOAT_EQ(gains[i].maxVolts, want.gains[i].maxVolts) << d << ":" << i;
            EXPECT_FLOAT_EQ(gains[i].multiplier, want.gains[i].multiplier) << d << ":" << i;
        }
    }
    // Index 3 gives no descriptor; the driver has three devices.
    EXPECT_EQ(GetLDD(m_window, 3), 0u);
    // Input port k of the PCI board reads back output port k; a port never written reads all ones.
    Mapped value(4);
    Put<std::int16_t>(value.data(), 0, 0x33);
    KvServiceRequest dout = Conversion(KV_DO, 0, 0, 1, value.address, KV_tINTEGER);
    dout.Req_device = 2;
    dout.Sel_chan_start = 1;
    ASSERT_EQ(Kavonet(&dout), kKvOk);
    for (auto [channel, expected] : {std::pair<std::int16_t, std::int32_t>{2, 0x33}, {1, 0xFF}}) {
        KvServiceRequest din = Conversion(KV_DI, 0, 0, 1, value.address, KV_tLONG);
        din.Req_device = 2;
        din.Sel_chan_start = channel;
        ASSERT_EQ(Kavonet(&din), kKvOk);
        EXPECT_EQ(Get<std::int32_t>(value.data(), 0), expected) << channel;
    }
    // Output channel 2 is out of range, since device 2 has two outputs, channels 0 and 1.
    dout.Sel_chan_start = 2; // no third output port
    EXPECT_EQ(Kavonet(&dout), kKvErrBadChannel);
    // A unipolar range converts with true-binary codes.
    Mapped raw(2), volts(4);
    Put<std::uint16_t>(raw.data(), 0, 2048);
    KvServiceRequest r = Conversion(KV_AI, 5, raw.address, 1, volts.address, KV_tSINGLE);
    ASSERT_EQ(Kavonet(&r), kKvOk);
    EXPECT_FLOAT_EQ(Get<float>(volts.data(), 0), 2.5f);

    // A driver without a gain table: no table in the descriptor, gain code 0 converts over +-10 V.
    ASSERT_NE(Open("znogain.drv"), 0u);
    const KvLDD* bare = LockLDD(GetLDD(m_window, 0));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(V(bare->AI.gainTable), 0u);
    EXPECT_EQ(V(bare->AI.nChan), 4);
    EXPECT_EQ(bare->Dev_Flags & 7, 1);
    // The range table has at least one entry, and its top code 4095 is the 12-bit full scale.
    const auto* range = static_cast<const KvRangeEntry*>(KvResolveAddress(bare->AI.rangeTable, sizeof(KvRangeEntry)));
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(V(range->maxCode), 4095);
    KvServiceRequest plain = Conversion(KV_AI, 0, raw.address, 1, volts.address, KV_tSINGLE);
    ASSERT_EQ(Kavonet(&plain), kKvOk);
    EXPECT_FLOAT_EQ(Get<float>(volts.data(), 0), 0.0f);
    plain.Sel_chan_startGainCode = 1;
    EXPECT_EQ(Kavonet(&plain), kKvErrBadGain);
    std::filesystem::remove(home.zembraConfig() / "engine.ini");
}

// Names match with one ASCII case fold, whatever the C locale says of 'I'.
TEST_F(ControlsTest, NamesMatchCaseBlindUnderATurkishLocale) {
    // The current locale is saved so it can be put back. The skip returns before that, but only
    // when setlocale failed and left the locale unchanged.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "tr_TR.UTF-8") == nullptr) {
        GTEST_SKIP() << "no tr_TR.UTF-8 locale";
    }
    // Most of these names hold an upper-case I, which the Turkish locale lower-cases to something
    // other than 'i'.
    for (const char* name : {"FINDDRV", "ZSIM1", "ZSIM16.DRV", "HOLVEN.DRV"}) {
        const KvHandle h = Open(name);
        EXPECT_NE(h, 0u) << name;
        CloseKavonet(h);
    }
    // The table starts with one entry, so "NONE" must be seen to empty it, matched like the
    // lower-case "none".
    std::vector<KvGainEntry> table = {{9, 1.0f, -1.0f, 1.0f}};
    EXPECT_TRUE(ParseGainTable("NONE", table));
    EXPECT_TRUE(table.empty());
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(Catalogue, GainTablesAreReadStrictly) {
    struct Case {
        const char* text;
        std::size_t entries; // 0: refused
    };
    // Entries are code:min:max with an optional fourth field, separated by commas, with spaces
    // allowed around each part. Refused: too few or too many fields, min above max, a trailing
    // comma, a non-number, 1e308 (beyond float), nan, a code of 40000, and a multiplier of 0 or
    // below.
    const Case cases[] = {
        {"0:-10:10", 1},
        {" 0 : -10 : 10 , 4:0:10:1 ", 2},
        {"300:-1:1:10", 1},
        {"none", 0},
        {"", 0},
        {"0:-10", 0},
        {"0:10:-10", 0},
        {"0:-10:10:1:2", 0},
        {"0:-10:10,", 0},
        {"x:-10:10", 0},
        {"0:-1e308:1e308", 0},
        {"0:nan:1", 0},
        {"40000:-1:1", 0},
        {"0:-1:1:0", 0},
        {"0:-1:1:-2", 0},
    };
    for (const Case& c : cases) {
        // The table starts with one marker entry, code 9, so that a refused text can be seen to
        // leave it as it was.
        std::vector<KvGainEntry> table = {{9, 1.0f, -1.0f, 1.0f}};
        const bool ok = ParseGainTable(c.text, table);
        if (std::string_view(c.text) == "none") {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(table.empty());
        } else if (c.entries == 0) {
            EXPECT_FALSE(ok) << c.text;
            ASSERT_EQ(table.size(), 1u) << c.text;
            EXPECT_EQ(table[0].code, 9) << "kept: " << c.text;
        } else {
            EXPECT_TRUE(ok) << c.text;
            EXPECT_EQ(table.size(), c.entries) << c.text;
        }
    }
    // Builds "0:-1:1,1:-1:1,...,32:-1:1", 33 entries, which the parser refuses.
    std::string many;
    for (int i = 0; i <= 32; ++i) {
        many += (i ? "," : "") + std::to_string(i) + ":-1:1";
    }
    std::vector<KvGainEntry> table;
    EXPECT_FALSE(ParseGainTable(many, table)) << "33 entries";
}

// A catalogue with signal numbers no input can give: the signals stay
// finite and the samples stay codes of the converter.
TEST_F(ControlsTest, HostileSignalNumbersAreBounded) {
    ts::TempHome home;
    std::filesystem::create_directories(home.zembraConfig());
    std::filesystem::copy_file(ts::SourceDir() / "engine/tests/fixtures/huge_signal.ini",
                               home.zembraConfig() / "engine.ini");
    KvSimReloadCatalogue();
    // Times run from 0 to an hour. Channel 0 must stay finite and within twice kMaxSignalVolts,
    // channel 1 must be a constant 2 V, and signal -1 must stay finite.
    for (double t : {0.0, 1e-5, 0.25, 1.0, 3600.0}) {
        EXPECT_TRUE(std::isfinite(KvSimSignal(0, t))) << t;
        EXPECT_LE(std::fabs(KvSimSignal(0, t)), 2 * kMaxSignalVolts) << t;
        EXPECT_DOUBLE_EQ(KvSimSignal(1, t), 2.0) << "nan and inf keep the built-in amplitude and offset";
        EXPECT_TRUE(std::isfinite(KvSimSignal(-1, t))) << t;
    }
    // "FindDrv" opens the fixture's driver. Start(500) runs one second of 5 us conversions into a
    // 6000-byte ring, and every stored sample must be a 12-bit code, at most 4095.
    ASSERT_NE(Open("FindDrv"), 0u);
    KvServiceRequest r = Start(500, KV_NOTIFY);
    ASSERT_EQ(Kavonet(&r), kKvOk);
    KvSimAdvance(1'000'000'000);
    r.Req_op = KV_STATUS;
    ASSERT_EQ(Kavonet(&r), kKvOk);
    for (std::size_t i = 0; i < m_ring->bytes.size(); i += 2) {
        ASSERT_LE(Get<std::uint16_t>(m_ring->data(), i), 4095) << i;
    }
    // Setting a sine whose second and third numbers are 1e300 is accepted (returns 1), yet the
    // signal stays finite.
    EXPECT_EQ(KvSimSetSignal(2, kSignalSine, 1e300, 1e300, 0.0), 1);
    EXPECT_TRUE(std::isfinite(KvSimSignal(2, 7.0)));
    std::filesystem::remove(home.zembraConfig() / "engine.ini");
}

} // namespace
} // namespace zembra::engine

namespace zembra::engine {
namespace {

// Resolutions are cached per thread: a change of the table, or another table
// at the same place, must never be answered from the cache.
TEST(AddressTableCache, NeverAnswersForAChangedOrAnotherTable) {
    // Two separate 64-byte regions. A mapped address resolves to a pointer only when offset plus
    // length fits its region.
    std::vector<std::uint8_t> a(64), b(64);
    std::uint32_t first = 0;
    {
        AddressTable table;
        first = table.Map(a.data(), 64);
        ASSERT_EQ(table.Resolve(first + 8, 8), a.data() + 8);
        ASSERT_EQ(table.Resolve(first + 8, 8), a.data() + 8); // from the cache
        // 60 + 8 runs 4 bytes past the 64-byte region. It is refused even though an address in the
        // same region was just cached.
        EXPECT_EQ(table.Resolve(first + 60, 8), nullptr) << "a span past the region, cache or not";
        ASSERT_TRUE(table.Unmap(first));
        EXPECT_EQ(table.Resolve(first + 8, 8), nullptr);
    }
    {
        AddressTable other; // most likely where the first one was, with the same first address
        const std::uint32_t again = other.Map(b.data(), 64);
        // The new table hands out the same first address, so a resolution cached from the
        // destroyed table would give a; it must give b.
        ASSERT_EQ(again, first);
        EXPECT_EQ(other.Resolve(again + 8, 8), b.data() + 8);
    }
    // Another thread's cache does not answer for this one, and the reverse.
    AddressTable shared;
    const std::uint32_t at = shared.Map(a.data(), 64);
    void* seen = nullptr;
    // A fresh thread resolves the shared table's address. After the unmap, a second thread must
    // get null rather than the pointer seen before.
    std::thread([&] { seen = shared.Resolve(at, 4); }).join();
    EXPECT_EQ(seen, a.data());
    shared.Unmap(at);
    std::thread([&] { seen = shared.Resolve(at, 4); }).join();
    EXPECT_EQ(seen, nullptr);
}

} // namespace
} // namespace zembra::engine

namespace zembra::engine {
namespace {

// Random conversion and time-base requests over a few small mapped regions:
// every answer is a result code of the engine, and no byte outside the
// regions the engine may write changes (the sanitizers watch the rest).
TEST(HostileRequests, ConversionsAndTimeBasesStayInsideTheirSpans) {
    KvSimReloadCatalogue();
    KvSimUseManualClock(1);
    char name[80] = "FindDrv";
    // FindDrv is opened after the reload just above. The manual clock keeps simulated time still
    // during the requests.
    ASSERT_NE(OpenKavonet(0, name), 0u);
    constexpr std::size_t kGuard = 16, kSize = 64;
    // Four slots, each a 64-byte region between two 16-byte guards, all filled with 0xA5. Only the
    // regions are mapped, so any engine write into a guard shows at the end.
    std::vector<std::uint8_t> arena(4 * (kSize + 2 * kGuard), 0xA5);
    KvAddress regions[4];
    for (int k = 0; k < 4; ++k) {
        regions[k] = KvMapMemory(arena.data() + k * (kSize + 2 * kGuard) + kGuard, kSize);
        ASSERT_NE(regions[k], 0u);
    }
    // A fixed seed and a shift-xor generator make every run send the same 20000 requests.
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    const auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    // Addresses are 0 a quarter of the time and a random 32-bit value another quarter. The other
    // half fall in a region at an offset from -4 to 67, so spans straddle either edge of the 64
    // bytes.
    const auto address = [&] {
        const std::uint64_t r = next();
        switch (r % 4) {
        case 0:
            return KvAddress{0};
        case 1:
            return static_cast<KvAddress>(r >> 32);
        default:
            return regions[(r >> 8) % 4] + static_cast<KvAddress>((r >> 16) % (kSize + 8)) - 4;
        }
    };
    const auto ReadAt16 = [](const std::uint8_t* p, std::size_t at) { return Get<std::uint16_t>(p, at); };
    int done = 0;
    for (int i = 0; i < 20000; ++i) {
        KvServiceRequest r{};
        // Non-wild requests keep device, subsystem, format and counts near valid values, so that
        // many pass the checks and reach the conversions.
        const bool wild = next() % 4 == 0; // a quarter of the requests are random throughout
        r.Req_device = static_cast<std::int16_t>(wild ? next() % 3 : next() % 2);
        static constexpr std::int32_t kSubsystems[] = {KV_AI, KV_AI, KV_AO, KV_DI, KV_DO, KV_CT};
        r.Req_subsystem = wild ? static_cast<std::int32_t>(next() % 7) - 1 : kSubsystems[next() % 6];
        r.Req_op = 12;
        r.str.type = next() % 3 == 0 ? KV_TIMEBASE : KV_CONVERSION;
        r.tim.type = wild && next() % 2 == 0 ? KV_COMMAND : KV_RATEEVENT;
        for (auto& b : r.str.u) {
            b = static_cast<std::uint8_t>(next());
        }
        if (r.str.type == KV_CONVERSION) {
            Put<std::int16_t>(r.str.u, 0, static_cast<std::int16_t>(wild ? next() : next() % 3));
            Put<std::uint16_t>(r.str.u, 2, static_cast<std::uint16_t>(wild ? next() : next() % 8));
            Put<std::uint16_t>(r.str.u, 4, static_cast<std::uint16_t>(next() % (wild ? 40 : 12)));
            Put<KvAddress>(r.str.u, 6, address());
            // Wild formats run from -1 to 7, and the others from 0 to 5.
            Put<std::int32_t>(r.str.u, 10, static_cast<std::int32_t>(next() % (wild ? 9 : 6)) - (wild ? 1 : 0));
            if (!wild) {
                Put<float>(r.str.u, 14, static_cast<float>(next() % 5));
                Put<float>(r.str.u, 18, static_cast<float>(next() % 3));
            }
        } else {
            Put<std::int16_t>(r.str.u, 0, static_cast<std::int16_t>(next() % 12));
            Put<KvAddress>(r.str.u, 2, address());
        }
        // Wild periods run from -50 to 149, and the others from 30 to 229.
        Put<std::int32_t>(r.tim.u, 14, static_cast<std::int32_t>(next() % 200) - (wild ? 50 : -30));
        r.bufferList = next() % 8 == 0 ? 0 : address();
        r.channelList = address();
        r.Sel_chan_N = static_cast<std::int16_t>(wild ? static_cast<int>(next() % 6) - 1 : 1 + next() % 3);
        r.Sel_chan_start = static_cast<std::int16_t>(next() % (wild ? 20 : 2));
        r.Sel_chan_stop = static_cast<std::int16_t>(next() % (wild ? 20 : 2));
        r.Sel_chan_startGainCode = static_cast<std::int16_t>(next() % (wild ? 6 : 1));
        // The regions hold buffer lists, channel lists and samples, now and then rewritten.
        for (std::size_t k = 0; k < 4; ++k) {
            std::uint8_t* p = arena.data() + k * (kSize + 2 * kGuard) + kGuard;
            if (next() % 8 == 0) {
                for (std::size_t j = 0; j < kSize; ++j) {
                    p[j] = static_cast<std::uint8_t>(next());
                }
                if (next() % 2 == 0) {
                    Put<std::int16_t>(p, 0, static_cast<std::int16_t>(next() % 4));
                    Put<KvAddress>(p, 10, address());
                    Put<KvAddress>(p, 14, address());
                } else {
                    for (std::size_t e = 0; e < 4; ++e) {
                        Put<KvChannelEntry>(p, 4 * e, {static_cast<std::int16_t>(next() % 3), 0});
                    }
                }
            }
        }
        const std::uint16_t result = Kavonet(&r);
        // Every result must be a code no greater than kKvErrBadEventHandle.
        EXPECT_TRUE(result <= kKvErrBadEventHandle) << "request " << i << " gave " << result;
        // A success with a nonzero count at str.u 4 counts as a conversion that went through, and
        // more than 200 are required.
        done += result == kKvOk && ReadAt16(r.str.u, 4) > 0 ? 1 : 0;
    }
    EXPECT_GT(done, 200) << "the requests must reach the conversions, not only the checks";
    // Each region is unmapped first, then the 16 guard bytes on each side must still be 0xA5.
    for (int k = 0; k < 4; ++k) {
        KvUnmapMemory(regions[k]);
        const std::uint8_t* region = arena.data() + k * (kSize + 2 * kGuard);
        for (std::size_t j = 0; j < kGuard; ++j) {
            ASSERT_EQ(region[j], 0xA5) << "before region " << k;
            ASSERT_EQ(region[kGuard + kSize + j], 0xA5) << "after region " << k;
        }
    }
    KvSimReloadCatalogue();
}

} // namespace
} // namespace zembra::engine
