// Both controls created by programmatic id from the test registry, over the
// engine stand-in on its manual clock with a small test catalogue.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "control_fixture.h"
#include "zembra/platform/registry.h"
#include "zembra/testsupport/temp_home.h"

namespace zembra::kavonetctl::testing {
namespace {

namespace ts = zembra::testsupport;

// The catalogue describes one driver, ZTEST in ztest.drv, with 4 channels and 12 bits. Gain code 0
// covers -10..10 and gain code 1 covers -5..5. Signal 0 is a constant 0.25 V and signal 1 is a
// constant -3.3 V.
constexpr const char* kCatalogue =
    "[Driver1]\nName=ZTEST\nFile=ztest.drv\nDevices=1\nChannels=4\nBits=12\nGains=0:-10:10,1:-5:5\n"
    "[Signal0]\nShape=dc\nAmplitude=0\nOffset=0.25\n"
    "[Signal1]\nShape=dc\nAmplitude=0\nOffset=-3.3\n";
// 20 V over 4096 codes is about 4.88 mV, and the conversions below are allowed that much error.
constexpr double kStep = 20.0 / 4096; // one code of the +-10 V range

class WithEngine : public ::testing::Test {
protected:
    // The catalogue is written into the temporary home before it is reloaded, and the manual clock
    // is switched on before the module is registered.
    void SetUp() override {
        if (!std::filesystem::exists(ts::BinDir() / "zembra-regsvr")) GTEST_SKIP() << "zembra-regsvr is not built";
        std::filesystem::create_directories(home.zembraConfig());
        ASSERT_TRUE(ts::WriteFile(home.zembraConfig() / "engine.ini", kCatalogue));
        ASSERT_GE(KvSimReloadCatalogue(), 1);
        KvSimUseManualClock(1);
        const std::string command = "\"" + (ts::BinDir() / "zembra-regsvr").string() + "\" \"" +
                                    (ts::LibDir() / kModuleFile).string() + "\" > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    void TearDown() override {
        // Objects are released and pending messages pumped before the real clock is restored.
        objects.clear();
        zp::PumpMessages();
        KvSimUseManualClock(0);
        KvSimReloadCatalogue();
    }
    zp::DispatchProxy Create(const char* progId) {
        zp::HResult hr = 0;
        std::string error;
        auto object = zp::CreateDispatchObject(progId, &hr, &error);
        EXPECT_NE(object, nullptr) << error;
        if (auto control = std::dynamic_pointer_cast<zp::Control>(object)) {
            // The site and the state reset are set before the caller uses the object. Storing it
            // in objects keeps it alive until TearDown.
            control->SetClientSite(&site);
            control->OnResetState();
        }
        objects.push_back(object);
        return zp::DispatchProxy(object);
    }
    void Execute(zp::DispatchProxy& sr, std::int16_t op, std::int16_t subsystem) {
        sr.Put("Req_subsystem", subsystem);
        sr.Put("Req_op", op);
        sr.Put("SR_execute", std::int16_t{1});
    }

    ts::TempHome home;
    zp::BasicSite site{true};
    std::vector<std::shared_ptr<zp::Dispatch>> objects;
};

TEST_F(WithEngine, OpensByNameOrFileAndTwoControlsShareADriverSafely) {
    auto a = Create(kKvsrProgId);
    a.Put("Req_DLL_name", std::string("ZTEST"));
    EXPECT_EQ(a.Get<std::string>("Req_DLL_name"), "ztest.drv");
    auto b = Create(kKvsrProgId);
    b.Put("Req_DLL_name", std::string("ZTEST.DRV"));
    EXPECT_EQ(b.Get<std::string>("Req_DLL_name"), "ztest.drv");
    Execute(b, 4, 0);
    EXPECT_EQ(b.Get<std::int16_t>("Res_result"), 0);
    // Clearing a's driver makes a answer 10, while b, which opened the same driver, still executes
    // with result 0.
    a.Put("Req_DLL_name", std::string());
    Execute(a, 4, 0);
    EXPECT_EQ(a.Get<std::int16_t>("Res_result"), 10);
    Execute(b, 4, 0);
    EXPECT_EQ(b.Get<std::int16_t>("Res_result"), 0);
    EXPECT_EQ(b.Get<std::string>("Message").empty(), false);
    // A wildcard opens the default driver.
    a.Put("Req_DLL_name", std::string("*.drv"));
    EXPECT_EQ(a.Get<std::string>("Req_DLL_name"), "ztest.drv");
}

TEST_F(WithEngine, InitialisesAndAcquiresIntoTwoBuffersWithEventsOnTheUiThread) {
    auto sr = Create(kKvsrProgId);
    auto ldd = Create(kKvlddProgId);
    ldd.Put("Req_DLL_name", std::string("ZTEST"));
    sr.Put("Req_DLL_name", std::string("ZTEST"));
    sr.Put("Req_device", std::int16_t{0});
    Execute(sr, 4, 0);
    ASSERT_EQ(sr.Get<std::int16_t>("Res_result"), 0) << sr.Get<std::string>("Message");
    EXPECT_TRUE(ldd.Get<bool>("Dev_Init"));
    EXPECT_FALSE(ldd.Get<bool>("AI_Init"));
    EXPECT_EQ(ldd.Get<std::int16_t>("AI_nChan"), 4);
    EXPECT_EQ(ldd.Get<std::int16_t>("AI_GM_n"), 2);
    EXPECT_FLOAT_EQ(ldd.Get<float>("AI_GM_min", std::int16_t{1}), -5.0f);

    const auto uiThread = std::this_thread::get_id();
    std::vector<std::int32_t> filled;
    bool offThread = false;
    // Events are recorded for event 1, with args[4] taken as the filled buffer's index. Any event
    // delivered off the creating thread is flagged.
    objects[0]->Events()->Connect([&](zp::DispId id, std::span<zp::Variant> args) {
        if (std::this_thread::get_id() != uiThread) offThread = true;
        if (id == 1) filled.push_back(args[4].ToI4());
    });
    // Two channels, 100 scans a buffer, 5 us a conversion.
    constexpr std::int32_t kScans = 100;
    sr.Put("Req_mode", std::int16_t{3});
    sr.Put("Evt_Tim_type", std::int16_t{8});
    sr.Put("Evt_Tim_rateChannel", std::int16_t{253});
    sr.Put("Evt_Tim_ratePeriod", std::int32_t{50});
    sr.Put("Evt_Str_type", std::int16_t{1});
    sr.Put("Evt_Stp_type", std::int16_t{1});
    sr.Put("Sel_chan_N", std::int16_t{2});
    sr.Put("Sel_chan_list", std::int16_t{0}, std::int16_t{0});
    sr.Put("Sel_chan_list", std::int16_t{1}, std::int16_t{1});
    sr.Put("Sel_buf_notify", std::int16_t{1});
    sr.Put("Sel_buf_size", std::int32_t{2 * 2 * kScans});
    sr.Put("Sel_buf_N", std::int16_t{2});
    sr.Put("Buf_0", std::int16_t{0}, std::int16_t{0});
    sr.Put("Buf_1", std::int16_t{0}, std::int16_t{0});
    Execute(sr, 0, 1);
    ASSERT_EQ(sr.Get<std::int16_t>("Res_result"), 0) << sr.Get<std::string>("Message");
    for (int i = 0; i < 2; ++i) {
        KvSimAdvance(2 * 50 * 100 * kScans); // one buffer
        zp::PumpMessages();
    }
    EXPECT_FALSE(offThread);
    ASSERT_GE(filled.size(), 2u);
    EXPECT_EQ(filled[0], 0);
    EXPECT_EQ(filled[1], 1);
    Execute(sr, 1, 1);

    // Samples are interleaved, so even positions are channel 0 near 0.25 V and odd positions
    // channel 1 near -3.3 V, each within one code.
    for (std::int16_t buffer : {0, 1}) {
        zp::Variant volts{zp::SafeArray(zp::VarType::R4, 0, 2 * kScans)};
        ASSERT_EQ(sr.Call<std::int32_t>("ArrayBufferConvert", buffer, std::int32_t{0}, std::int32_t{2 * kScans},
                                        zp::Variant::Ref(volts), std::int16_t{4}, 1.0f, 0.0f),
                  1)
            << sr.Get<std::string>("Message");
        const auto v = volts.Array().Data<float>();
        for (int k = 0; k < 2 * kScans; k += 2) {
            EXPECT_NEAR(v[k], 0.25, kStep) << buffer << ":" << k;
            EXPECT_NEAR(v[k + 1], -3.3, kStep) << buffer << ":" << k;
        }
    }

    // Time base of the request: two channels at 50 tics.
    float period = 0;
    std::int16_t cycles = 0, channels = 0;
    zp::Variant times{zp::SafeArray(zp::VarType::R4, 0, 2)};
    ASSERT_EQ(sr.Call<std::int32_t>("Timebase", zp::Variant::Ref(period), zp::Variant::Ref(cycles),
                                    zp::Variant::Ref(channels), zp::Variant::Ref(times)),
              0);
    EXPECT_EQ(channels, 2);
    // Two channels at 5 µs a conversion give a 10 µs scan period, and channel 1 is sampled 5 µs
    // after channel 0.
    EXPECT_NEAR(period, 1e-5, 1e-9);
    EXPECT_NEAR(times.Array().Get(1).ToR4(), 5e-6, 1e-10);
}

TEST_F(WithEngine, SingleValueModeReadsTheInputNow) {
    auto sr = Create(kKvsrProgId);
    sr.Put("Req_DLL_name", std::string("ZTEST"));
    sr.Put("Req_subsystem", std::int16_t{1});
    sr.Put("Sel_chan_N", std::int16_t{1});
    sr.Put("Sel_chan_start", std::int16_t{0});
    sr.Put("Sel_chan_startGainCode", std::int16_t{0});
    std::int32_t code = 0;
    ASSERT_EQ(sr.Call<std::int32_t>("ArrayBufferConvert", std::int16_t{0}, std::int32_t{0}, std::int32_t{1},
                                    zp::Variant::Ref(code), std::int16_t{0}, 1.0f, 0.0f),
              1)
        << sr.Get<std::string>("Message");
    // 0.25 V on the ±10 V, 12-bit range gives (0.25 + 10) / 20 × 4096 = 2099.2, which truncates to
    // code 2099.
    EXPECT_EQ(code, 2099);
    float volts = 0;
    ASSERT_EQ(sr.Call<std::int32_t>("ArrayBufferConvert", std::int16_t{0}, std::int32_t{0}, std::int32_t{1},
                                    zp::Variant::Ref(volts), std::int16_t{4}, 1.0f, 0.0f),
              1);
    // Code 2099 converts back to 2099 × 20 / 4096 − 10 = 0.2490234375 V, just under the 0.25 V
    // offset.
    EXPECT_FLOAT_EQ(volts, 0.2490234375f);
}

} // namespace
} // namespace zembra::kavonetctl::testing
