// Tests of the engine stand-in: address table, drivers and descriptors,
// service requests on the manual clock, notifications, conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "address_table.h"
#include "zembra/engine/kavonet32.h"
#include "zembra/platform/messages.h"
#include "zembra/testsupport/temp_home.h"

namespace zembra::engine {
namespace {

namespace pf = zembra::platform;

// Map gives nonzero engine addresses for host memory. Resolve returns a host pointer only when the
// whole span [address, address + len) lies in one region. ra + 99 with length 0xFFFFFFFF must give
// null, although the sum wraps in 32 bits.
TEST(AddressTable, ResolvesOnlyWholeSpansInsideOneRegion) {
    AddressTable table;
    std::vector<std::uint8_t> a(100), b(50);
    const std::uint32_t ra = table.Map(a.data(), 100);
    const std::uint32_t rb = table.Map(b.data(), 50);
    ASSERT_NE(ra, 0u);
    ASSERT_NE(rb, 0u);
    EXPECT_NE(ra, 0xFFFFu);
    struct Case {
        std::uint32_t address;
        std::uint32_t len;
        void* expected;
    };
    // Traced for a at ra: ra + 10 with 90 bytes ends exactly at byte 100 and resolves. With 91
    // bytes it runs one past the end and fails. ra + 100 and ra - 1 lie just outside.
    const Case cases[] = {
        {ra, 100, a.data()},    {ra + 10, 90, a.data() + 10}, {ra + 10, 91, nullptr},
        {ra + 100, 1, nullptr}, {ra - 1, 1, nullptr},         {rb, 50, b.data()},
        {0, 1, nullptr},        {0xFFFF, 1, nullptr},         {ra + 99, 0xFFFFFFFFu, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table.Resolve(c.address, c.len), c.expected) << std::hex << c.address << " len " << c.len;
    }
    // A second unmap of the same region reports false, and a freed region stops resolving. Null or
    // zero-length memory is not mapped.
    EXPECT_TRUE(table.Unmap(ra));
    EXPECT_FALSE(table.Unmap(ra));
    EXPECT_EQ(table.Resolve(ra, 1), nullptr);
    EXPECT_EQ(table.Map(nullptr, 4), 0u);
    EXPECT_EQ(table.Map(a.data(), 0), 0u);
}

// Memory mapped into the engine for one test, unmapped afterwards.
struct Mapped {
    // The engine address points into bytes, so the vector must not be resized while mapped. The
    // destructor unmaps it.
    std::vector<std::uint8_t> bytes;
    KvAddress address = 0;
    explicit Mapped(std::size_t n) : bytes(n) { address = KvMapMemory(bytes.data(), static_cast<std::uint32_t>(n)); }
    ~Mapped() { KvUnmapMemory(address); }
    template <typename T>
    T* as() {
        return reinterpret_cast<T*>(bytes.data());
    }
};

class EngineTest : public ::testing::Test {
protected:
    // Reloads the catalogue so no earlier engine.ini remains, and uses the manual clock so time
    // moves only in KvSimAdvance. The window records each Kavonet message in three ways: the low
    // word of wParam as the code, lParam whole, and lParam's high word as the buffer index.
    void SetUp() override {
        KvSimReloadCatalogue();
        KvSimUseManualClock(1);
        m_window = pf::CreateWindow([this](const pf::Message& m) {
            if (m.id == pf::RegisterWindowMessage(kKavonetMessageName)) {
                m_codes.push_back(static_cast<std::uint32_t>(m.wParam & 0xFFFF));
                m_params.push_back(static_cast<std::uint32_t>(m.lParam));
                m_buffers.push_back(static_cast<int>((m.lParam >> 16) & 0xFFFF));
            }
            return std::intptr_t{0};
        });
        // A writable buffer, since OpenKavonet writes the opened driver's name back into it.
        char name[80] = "FindDrv";
        m_driver = OpenKavonet(m_window, name);
        ASSERT_NE(m_driver, 0u);
    }
    void TearDown() override {
        CloseKavonet(m_driver);
        pf::PumpMessages();
        pf::DestroyWindow(m_window);
    }
    int Count(std::uint32_t code) const {
        int n = 0;
        for (std::uint32_t c : m_codes) {
            n += c == code ? 1 : 0;
        }
        return n;
    }

    // A start request for channels {0, 1} at ±10 V with a ring of three
    // buffers of `scans` scans each.
    KvServiceRequest StartRequest(std::int32_t periodTics, std::int32_t scans) {
        // The ring is 3 buffers × 2 channels × 2 bytes × scans. For example, 1000 scans give 12000
        // bytes, 4000 a buffer, with the buffers end to end in one mapping.
        m_ring = std::make_unique<Mapped>(3u * 2u * 2u * static_cast<std::size_t>(scans));
        m_list = std::make_unique<Mapped>(sizeof(KvBufferList));
        m_chans = std::make_unique<Mapped>(2 * sizeof(KvChannelEntry));
        auto* list = m_list->as<KvBufferList>();
        list->Sel_buf_N = 3;
        list->Sel_buf_notify = KV_NOTIFY;
        list->Sel_buf_size = 2 * 2 * scans;
        for (int b = 0; b < 3; ++b) {
            list->buffers[b] = m_ring->address + static_cast<KvAddress>(b * list->Sel_buf_size);
        }
        auto* chans = m_chans->as<KvChannelEntry>();
        chans[0] = {0, 0};
        chans[1] = {1, 0};
        KvServiceRequest r{};
        r.size = 184;
        r.hWnd = m_window;
        r.Req_subsystem = KV_AI;
        r.Req_mode = KV_DMA;
        r.Req_op = KV_START;
        r.tim.type = KV_RATEEVENT;
        const std::int16_t timer = KV_DEFAULTTIMER;
        // The timer id sits at the start of the timing union and the period in tics at offset 14,
        // where other tests rewrite it.
        std::memcpy(r.tim.u, &timer, 2);
        std::memcpy(r.tim.u + 14, &periodTics, 4);
        r.str.type = KV_COMMAND;
        r.stp.type = KV_COMMAND;
        r.bufferList = m_list->address;
        r.Sel_chan_N = 2;
        r.channelList = m_chans->address;
        return r;
    }
    std::uint16_t Sample(int position) {
        std::uint16_t v;
        std::memcpy(&v, m_ring->bytes.data() + 2 * position, 2);
        return v;
    }

    pf::WindowHandle m_window = 0;
    KvHandle m_driver = 0;
    std::vector<std::uint32_t> m_codes;
    std::vector<int> m_buffers;          // high word of each notification's second parameter
    std::vector<std::uint32_t> m_params; // the whole second parameter
    std::unique_ptr<Mapped> m_ring, m_list, m_chans;
};

// FindDrv and an empty name open the default driver and write its name back. Other names are kept
// as given, and a path is refused. Each open makes its driver current, so the fixture's driver is
// selected again at the end.
TEST_F(EngineTest, OpensDriversByNameCaseBlind) {
    struct Case {
        const char* given;
        bool opens;
        const char* after;
    };
    const Case cases[] = {
        {"FindDrv", true, "ZSIM16"}, {"", true, "ZSIM16"},        {"zsim1", true, "zsim1"},
        {"HolVen", true, "HolVen"},  {"nosuch", false, "nosuch"}, {"../libc.so.6", false, "../libc.so.6"},
    };
    for (const Case& c : cases) {
        char name[80] = {};
        std::strncpy(name, c.given, 79);
        const KvHandle h = OpenKavonet(m_window, name);
        EXPECT_EQ(h != 0, c.opens) << c.given;
        EXPECT_STREQ(name, c.after) << c.given;
        CloseKavonet(h);
    }
    EXPECT_EQ(OpenKavonet(m_window, nullptr), 0u);
    SelectKavonet(m_driver);
}

// Device 0 has 16 12-bit inputs of 2 bytes each. Its gain table is a 2-byte count followed by
// 14-byte entries, with ranges halving from ±10 V. Its counter has a 25-tic minimum at 0.1 us a
// tic.
TEST_F(EngineTest, DescriptorDescribesTheBoards) {
    const KvHandle h = GetLDD(m_window, 0);
    ASSERT_NE(h, 0u);
    const KvLDD* l = LockLDD(h);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->AI.nChan, 16);
    EXPECT_EQ(l->AI.Bits, 12);
    EXPECT_EQ(l->AI.Bytes, 2);
    EXPECT_NE(l->AI.OpMap[KV_DMA] & 3, 0);
    const auto* table = static_cast<const std::uint8_t*>(KvResolveAddress(l->AI.gainTable, 2));
    ASSERT_NE(table, nullptr);
    std::uint16_t count;
    std::memcpy(&count, table, 2);
    ASSERT_EQ(count, 4);
    const auto* gains = static_cast<const KvGainEntry*>(KvResolveAddress(l->AI.gainTable + 2, 4 * 14));
    ASSERT_NE(gains, nullptr);
    const float maxima[] = {10.0f, 5.0f, 2.5f, 1.25f};
    for (int i = 0; i < 4; ++i) {
        const float maxVolts = gains[i].maxVolts, minVolts = gains[i].minVolts; // packed: copy out
        EXPECT_EQ(maxVolts, maxima[i]);
        EXPECT_EQ(minVolts, -maxima[i]);
    }
    const auto* ct = static_cast<const KvCounterEntry*>(KvResolveAddress(l->CT_table, sizeof(KvCounterEntry)));
    ASSERT_NE(ct, nullptr);
    const KvCounterEntry counter = *ct;
    EXPECT_EQ(counter.MinTics, 25);
    EXPECT_FLOAT_EQ(counter.TicPeriod, 1e-7f);
    EXPECT_EQ(counter.Modes & 1, 1);
    FreeLDD(h);

    // Device 1's low flag bits are 3, there is no device 2, and an unknown handle locks to null.
    const KvHandle pci = GetLDD(m_window, 1);
    ASSERT_NE(pci, 0u);
    EXPECT_EQ(LockLDD(pci)->Dev_Flags & 7, 3);
    FreeLDD(pci);
    EXPECT_EQ(GetLDD(m_window, 2), 0u);
    EXPECT_EQ(LockLDD(0x12345), nullptr);
}

TEST_F(EngineTest, UnitConversions) {
    // At 1e-7 s a tic, 1e-5 s is 100 tics. A negative time gives 0, and a time past the int32
    // range saturates.
    EXPECT_EQ(Sec2Tics(0, KV_AI, KV_DEFAULTTIMER, 1e-5f), 100);
    EXPECT_EQ(Sec2Tics(0, KV_AI, KV_DEFAULTTIMER, -1.0f), 0);
    EXPECT_EQ(Sec2Tics(0, KV_AI, KV_DEFAULTTIMER, 1e30f), INT32_MAX);
    float s = 0;
    Tics2Sec(0, KV_AI, KV_DEFAULTTIMER, 160, &s);
    EXPECT_FLOAT_EQ(s, 1.6e-5f);
    for (float v : {-10.0f, -2.5f, 0.0f, 1.0f, 9.99f}) {
        float back = 0;
        Code2Volts(0, KV_AI, Volts2Code(0, KV_AI, v), &back);
        // A volts-code-volts round trip at ±10 V lands within one code, 20/4096 ≈ 0.0049 V.
        // Out-of-range volts clamp to codes 0 and 4095.
        EXPECT_NEAR(back, v, 20.0 / 4096.0) << v;
    }
    EXPECT_EQ(Volts2Code(0, KV_AI, 50.0f), 4095);
    EXPECT_EQ(Volts2Code(0, KV_AI, -50.0f), 0);
    char text[64];
    EXPECT_GT(ReturnMessageString(m_window, kKvErrNullPointer | kKvSeverityError, text, sizeof text), 0);
    EXPECT_STREQ(text, "Invalid or null address in service request");
    char tiny[4];
    // Text longer than the buffer is cut to size - 1 characters and terminated, so 4 bytes keep
    // "Inv". A null buffer still returns a positive length.
    ReturnMessageString(m_window, kKvErrInvalidRequest, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "Inv");
    EXPECT_GT(ReturnMessageString(m_window, 1000, nullptr, 4), 0);
}

TEST_F(EngineTest, FillsTheRingInTurnAndNotifiesEachBuffer) {
    KvSimSetSignal(0, kSignalSine, 3.0, 50.0, 0.0);
    KvSimSetSignal(1, kSignalDc, -2.0, 0.0, 0.0);
    KvServiceRequest r = StartRequest(50, 1000); // 5 us a conversion, 10 us a scan, 10 ms a buffer
    ASSERT_EQ(Kavonet(&r), 0) << r.Res_result;
    KvSimAdvance(25'000'000); // 2.5 buffers
    pf::PumpMessages();
    EXPECT_EQ(Count(KV_BufferFilled), 2);
    ASSERT_EQ(m_buffers.size(), 2u);
    EXPECT_EQ(m_buffers[0], 0);
    EXPECT_EQ(m_buffers[1], 1);

    // Buffers 0 and 1 are full and buffer 2 is half written: 500 scans × 2 channels puts the next
    // element at 1000.
    r.Req_op = KV_STATUS;
    ASSERT_EQ(Kavonet(&r), 0);
    EXPECT_EQ(r.Res_IO_status, KV_active);
    EXPECT_EQ(r.Res_IO_currentBuffer, 2);
    EXPECT_EQ(r.Res_IO_nextElement, 1000);
    EXPECT_EQ(r.Res_IO_dataPresent, 1);
    // Interleaved scans: scan s of channel 0 at element 2s, channel 1 at 2s + 1.
    for (int s : {0, 1, 7, 250, 1999}) {
        const double v0 = KvSimSignal(0, s * 1e-5);
        // A sample decodes as -10 + raw × 20/4096, and the tolerance of 0.006 is just over one
        // code. Scan 1999 is element 3998, the last of buffer 1.
        EXPECT_NEAR(-10.0 + Sample(2 * s) * 20.0 / 4096.0, v0, 0.006) << s;
        EXPECT_NEAR(-10.0 + Sample(2 * s + 1) * 20.0 / 4096.0, -2.0, 0.006) << s;
    }
    // Going round the ring: buffer 0 is filled again.
    KvSimAdvance(20'000'000);
    // At t = 45 ms, buffers 2 and 0 have also completed, four notifications in all.
    pf::PumpMessages();
    EXPECT_EQ(Count(KV_BufferFilled), 4);
    EXPECT_EQ(m_buffers.back(), 0);

    // An explicit stop ends in done without a ServiceDone.
    r.Req_op = KV_STOP;
    ASSERT_EQ(Kavonet(&r), 0);
    r.Req_op = KV_STATUS;
    Kavonet(&r);
    EXPECT_EQ(r.Res_IO_status, KV_done);
    KvSimAdvance(50'000'000);
    pf::PumpMessages();
    EXPECT_EQ(Count(KV_ServiceDone), 0);
    EXPECT_EQ(Count(KV_BufferFilled), 4);
}

// The ring is 3 × 10 ms, and 95 ms is 9.5 buffers. Buffer 9 mod 3 = 0 is half written. Scan 9499,
// the last complete one, is scan 499 of that buffer, so its channel 0 sample is element 998.
TEST_F(EngineTest, ACallerMoreThanARingBehindHearsOfLostData) {
    KvServiceRequest r = StartRequest(50, 1000); // a ring of 30 ms
    ASSERT_EQ(Kavonet(&r), 0);
    KvSimAdvance(95'000'000);
    pf::PumpMessages();
    EXPECT_EQ(Count(KV_DataLost), 1);
    EXPECT_EQ(Count(KV_BufferFilled), 3); // only the last ring is reported
    r.Req_op = KV_STATUS;
    Kavonet(&r);
    EXPECT_EQ(r.Res_IO_currentBuffer, 0);
    EXPECT_EQ(r.Res_IO_nextElement, 1000);
    // The ring holds the latest samples: scan 9499 is the element just written.
    EXPECT_NEAR(-10.0 + Sample(999 - 1) * 20.0 / 4096.0, KvSimSignal(0, 9499 * 1e-5), 0.006);
}

// Entry points the driver-product controls use besides the back end's.
TEST_F(EngineTest, ControlEntryPoints) {
    // BufAlloc returns a zeroed block of exactly the requested size. A freed block stops
    // resolving, and sizes of zero or below give 0.
    const KvAddress buffer = BufAlloc(0x5A, 64);
    ASSERT_NE(buffer, 0u);
    auto* p = static_cast<std::uint8_t*>(KvResolveAddress(buffer, 64));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[63], 0);
    EXPECT_EQ(KvResolveAddress(buffer, 65), nullptr);
    BufFree(buffer);
    EXPECT_EQ(KvResolveAddress(buffer, 1), nullptr);
    BufFree(buffer); // a second free is harmless
    EXPECT_EQ(BufAlloc(0, 0), 0u);
    EXPECT_EQ(BufAlloc(0, -4), 0u);

    // Ranges ±10, ±5, ±2.5 and ±1.25 V answer gains 1, 2, 4 and 8. So 4.0 is code 2, 3.0 matches
    // no entry and gives -1, and code 17 gives gain 0.
    EXPECT_EQ(Gain2Code(0, KV_AI, 4.0f), 2);
    EXPECT_EQ(Gain2Code(0, KV_AI, 3.0f), -1);
    float gain = 0.0f;
    Code2Gain(0, KV_AI, 3, &gain);
    EXPECT_FLOAT_EQ(gain, 8.0f);
    Code2Gain(0, KV_AI, 17, &gain);
    EXPECT_FLOAT_EQ(gain, 0.0f);
    EXPECT_EQ(Samples2Bytes(0, KV_AI, 0, 1000), 2000);
    EXPECT_EQ(Bytes2Samples(0, KV_AI, 0, 2001), 1000);
    EXPECT_EQ(GetKavonetVersion() & 0xFFFF, 0x0104u);

    char file[8];
    // Returns the full length, 10, although the 8-byte buffer keeps only 7 characters and the
    // terminator.
    EXPECT_EQ(GetModuleFileName16(m_driver, file, sizeof file), 10);
    EXPECT_STREQ(file, "zsim16.");
    EXPECT_EQ(GetModuleFileName16(0xBAD, file, sizeof file), 0);

    // Two drivers open: the current one serves the calls.
    char other[80] = "ZSIM1";
    // Opening ZSIM1 makes it current, so device 0 shows 1 channel. Selecting the fixture's driver
    // returns 1 and restores 16 channels, and an unknown handle returns 0.
    const KvHandle single = OpenKavonet(m_window, other);
    ASSERT_NE(single, 0u);
    EXPECT_EQ(LockLDD(GetLDD(m_window, 0))->AI.nChan, 1);
    EXPECT_EQ(SelectKavonet(m_driver), 1);
    EXPECT_EQ(LockLDD(GetLDD(m_window, 0))->AI.nChan, 16);
    EXPECT_EQ(SelectKavonet(0xBAD), 0);
    CloseKavonet(single);

    KvServiceRequest r = StartRequest(500, 100);
    EXPECT_EQ(KVMinPeriod(&r), 0);
    std::int32_t period;
    std::memcpy(&period, r.tim.u + 14, 4);
    EXPECT_EQ(period, 25);
    period = 50; // 5 us an element: a buffer of 200 elements lasts 1 ms
    std::memcpy(r.tim.u + 14, &period, 4);
    ASSERT_EQ(Kavonet(&r), 0);
    KvSimAdvance(1'500'000);
    // At 1.5 ms, with 200 elements a buffer, buffer 1 is at element 100. A record whose first
    // field is 8 is refused, as is a null record.
    KvEventRecord event{12, -1, -1};
    EXPECT_EQ(GetEvent(&event, m_window, 0), 0);
    EXPECT_EQ(event.bufferIndex, 1);
    EXPECT_EQ(event.elementIndex, 100);
    KvEventRecord wrong{8, 0, 0};
    EXPECT_NE(GetEvent(&wrong, m_window, 0), 0);
    EXPECT_NE(GetEvent(nullptr, m_window, 0), 0);
}

TEST_F(EngineTest, TerminalCountStopEndsWithServiceDone) {
    // With a terminal-count stop, the run ends after one pass of the 3 ms ring: three buffers, one
    // ServiceDone, then status done.
    KvServiceRequest r = StartRequest(50, 100);
    r.stp.type = KV_TCEVENT;
    ASSERT_EQ(Kavonet(&r), 0);
    KvSimAdvance(10'000'000);
    pf::PumpMessages();
    EXPECT_EQ(Count(KV_BufferFilled), 3);
    EXPECT_EQ(Count(KV_ServiceDone), 1);
    r.Req_op = KV_STATUS;
    Kavonet(&r);
    EXPECT_EQ(r.Res_IO_status, KV_done);
}

TEST_F(EngineTest, ExternalTriggerStartWaitsForTheEdge) {
    // Signal -1 is a square wave around 2.5 V at 10 Hz. The request comes at 30 ms, so the run
    // arms there and waits.
    KvSimSetSignal(-1, kSignalSquare, 2.5, 10.0, 2.5); // rising edges every 100 ms
    KvSimAdvance(30'000'000);
    KvServiceRequest r = StartRequest(50, 100);
    r.str.type = KV_DIEVENT;
    const std::int16_t ext = KV_DI_EXTTRG;
    std::memcpy(r.str.u, &ext, 2);
    ASSERT_EQ(Kavonet(&r), 0);
    r.Req_op = KV_STATUS;
    KvSimAdvance(50'000'000); // t = 80 ms, before the edge at 100 ms
    Kavonet(&r);
    EXPECT_EQ(r.Res_IO_status, KV_armed);
    EXPECT_EQ(r.Res_IO_dataPresent, 0);
    KvSimAdvance(20'500'000); // t = 100.5 ms
    Kavonet(&r);
    EXPECT_EQ(r.Res_IO_status, KV_active);
    EXPECT_EQ(r.Res_IO_currentBuffer, 0);
    EXPECT_EQ(r.Res_IO_nextElement, 100); // 0.5 ms at 5 us an element
}

// Each case spoils one field of a valid start request. The error returns both as the result and in
// Res_result's low 14 bits. The channel list moved 4 bytes runs past its mapping. A 3-tic period
// is refused here, while the audit corrects it.
TEST_F(EngineTest, BadRequestsGiveErrorResults) {
    struct Case {
        const char* what;
        void (*spoil)(KvServiceRequest&);
        std::uint16_t expected;
    };
    const Case cases[] = {
        {"buffer list address", [](KvServiceRequest& r) { r.bufferList = 0xDEAD0000u; }, kKvErrNullPointer},
        {"no buffer list", [](KvServiceRequest& r) { r.bufferList = 0; }, kKvErrNullPointer},
        {"channel list", [](KvServiceRequest& r) { r.channelList += 4; }, kKvErrNullPointer},
        {"channel count", [](KvServiceRequest& r) { r.Sel_chan_N = 0; }, kKvErrBadChannel},
        {"device", [](KvServiceRequest& r) { r.Req_device = 9; }, kKvErrBadDevice},
        {"subsystem", [](KvServiceRequest& r) { r.Req_subsystem = 4; }, kKvErrBadSubsystem},
        {"mode", [](KvServiceRequest& r) { r.Req_mode = 7; }, kKvErrBadMode},
        {"period",
         [](KvServiceRequest& r) {
             const std::int32_t p = 3;
             std::memcpy(r.tim.u + 14, &p, 4);
         },
         kKvErrRateTooHigh},
        {"operation", [](KvServiceRequest& r) { r.Req_op = 99; }, kKvErrBadOperation},
        {"start event", [](KvServiceRequest& r) { r.str.type = 3; }, kKvErrBadEvent},
    };
    for (const Case& c : cases) {
        KvServiceRequest r = StartRequest(50, 100);
        c.spoil(r);
        EXPECT_EQ(Kavonet(&r), c.expected) << c.what;
        EXPECT_EQ(r.Res_result & 0x3FFF, c.expected) << c.what;
    }
    // A buffer address that does not cover the buffer size.
    KvServiceRequest r = StartRequest(50, 100);
    m_list->as<KvBufferList>()->buffers[2] += 8;
    EXPECT_EQ(Kavonet(&r), kKvErrNullPointer);
    EXPECT_EQ(Kavonet(nullptr), kKvErrNullPointer);
    // The fixture's driver is closed, so no driver is open. It is reopened so that TearDown closes
    // a live handle.
    CloseKavonet(m_driver);
    KvServiceRequest none = StartRequest(50, 100);
    EXPECT_EQ(Kavonet(&none), kKvErrNoDriver);
    char name[80] = "FindDrv";
    m_driver = OpenKavonet(m_window, name);
}

TEST_F(EngineTest, AuditCorrectsAShortPeriodAndAuditOnlyStartRunsNothing) {
    KvServiceRequest r = StartRequest(3, 100);
    EXPECT_EQ(AuditServiceRequest(&r), 0);
    std::int32_t period;
    std::memcpy(&period, r.tim.u + 14, 4);
    EXPECT_EQ(period, 25);
    r.Req_op = static_cast<std::int16_t>(KV_AUDIT_ONLY); // sign-extended
    EXPECT_EQ(Kavonet(&r), 0);
    r.Req_op = KV_STATUS;
    Kavonet(&r);
    EXPECT_EQ(r.Res_IO_status, KV_inactive);
    // Gain code 9 is past the four-entry table, so even an audit-only request is refused.
    r.Sel_chan_startGainCode = 9;
    r.Sel_chan_N = 1;
    r.Req_op = KV_AUDIT_ONLY;
    EXPECT_EQ(Kavonet(&r), kKvErrBadGain);
}

TEST_F(EngineTest, ConvertsRawSamplesToCodesAndVolts) {
    Mapped raw(8), codes(8), volts(16), list(sizeof(KvBufferList));
    // At ±5 V and 12 bits, a code is raw - 2048 and a value is -5 + raw × 10/4096. So 0 gives
    // -2048 and -5 V, 2048 gives 0, and 3072 gives 2.5 V.
    const std::uint16_t samples[] = {0, 2048, 4095, 3072};
    std::memcpy(raw.bytes.data(), samples, 8);
    auto* l = list.as<KvBufferList>();
    l->Sel_buf_N = 1;
    l->buffers[0] = raw.address;
    KvServiceRequest r{};
    r.Req_subsystem = KV_AI;
    r.Req_op = KV_CONVERT;
    r.str.type = KV_CONVERSION;
    r.bufferList = list.address;
    r.Sel_chan_N = 1;
    r.Sel_chan_start = 0;
    r.Sel_chan_startGainCode = 1; // ±5 V
    const auto setTarget = [&r](std::uint16_t count, KvAddress dest, std::int32_t format) {
        // Count sits at byte 4 of the start union, the destination at 6 and the format at 10. A
        // count of 5 needs 20 bytes, more than the 16 mapped.
        std::memcpy(r.str.u + 4, &count, 2);
        std::memcpy(r.str.u + 6, &dest, 4);
        std::memcpy(r.str.u + 10, &format, 4);
    };
    setTarget(4, codes.address, KV_tINTEGER);
    ASSERT_EQ(Kavonet(&r), 0);
    const std::int16_t* c = codes.as<std::int16_t>();
    EXPECT_EQ(c[0], -2048);
    EXPECT_EQ(c[1], 0);
    EXPECT_EQ(c[2], 2047);
    setTarget(4, volts.address, KV_tSINGLE);
    ASSERT_EQ(Kavonet(&r), 0);
    const float* v = volts.as<float>();
    EXPECT_FLOAT_EQ(v[0], -5.0f);
    EXPECT_FLOAT_EQ(v[1], 0.0f);
    EXPECT_FLOAT_EQ(v[3], 2.5f);
    // Destination too small, bad destination, unknown format: errors, nothing written.
    setTarget(5, volts.address, KV_tSINGLE);
    EXPECT_EQ(Kavonet(&r), kKvErrNullPointer);
    setTarget(4, 0x7777u, KV_tSINGLE);
    EXPECT_EQ(Kavonet(&r), kKvErrNullPointer);
    for (std::int32_t format : {6, -1, 0x10002}) {
        setTarget(4, volts.address, format);
        EXPECT_EQ(Kavonet(&r), kKvErrBadFormat) << format;
    }
}

TEST_F(EngineTest, InjectionHooks) {
    KvServiceRequest r = StartRequest(50, 100);
    // The injected result answers the next START once. The start after it runs, and a third start
    // while it runs is busy.
    KvSimInjectResult(KV_START, 77);
    EXPECT_EQ(Kavonet(&r), 77);
    EXPECT_EQ(r.Res_result & 0x3FFF, 77);
    EXPECT_EQ(KvSimInjectDataLost(), 0); // nothing running
    ASSERT_EQ(Kavonet(&r), 0);
    EXPECT_EQ(Kavonet(&r), kKvErrBusy);
    EXPECT_EQ(KvSimInjectDataLost(), 1);
    EXPECT_EQ(KvSimInjectDescriptorChange(), 1);
    pf::PumpMessages();
    EXPECT_EQ(Count(KV_DataLost), 1);
    EXPECT_EQ(Count(KV_LDDChanged), 1);
}

// The ini's driver replaces the default, and findDRV opens Bench8. [Signal5] makes channel 5 a DC
// 0.25 + 1 = 1.25 V at any time.
TEST_F(EngineTest, CatalogueFromTheIniFile) {
    testsupport::TempHome home;
    std::filesystem::create_directories(home.zembraConfig());
    {
        std::FILE* f = std::fopen((home.zembraConfig() / "engine.ini").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("[Driver1]\nName=Bench8\nChannels=8\nBits=16\nMinTics=40\nBus=PCI\n"
                   "[Signal5]\nShape=DC\nAmplitude=0.25\nOffset=1\n",
                   f);
        std::fclose(f);
    }
    KvSimReloadCatalogue();
    char name[80] = "findDRV";
    const KvHandle h = OpenKavonet(m_window, name);
    ASSERT_NE(h, 0u);
    EXPECT_STREQ(name, "Bench8");
    const KvLDD* l = LockLDD(GetLDD(m_window, 0));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->AI.nChan, 8);
    EXPECT_EQ(l->AI.Bits, 16);
    EXPECT_EQ(l->Dev_Flags & 7, 3);
    EXPECT_DOUBLE_EQ(KvSimSignal(5, 0.123), 1.25);
    // Removing the file and reloading restores the built-in drivers. m_driver is reopened for
    // TearDown.
    std::filesystem::remove(home.zembraConfig() / "engine.ini");
    KvSimReloadCatalogue();
    std::strcpy(name, "FindDrv");
    m_driver = OpenKavonet(m_window, name);
}

} // namespace
} // namespace zembra::engine
