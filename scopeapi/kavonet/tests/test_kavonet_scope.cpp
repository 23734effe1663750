// End-to-end tests of the real back end through the real loader, against the
// engine stand-in on its manual clock (and once on the real-time clock).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "scopeapi.h"
#include "zembra/engine/kavonet32.h"
#include "zembra/platform/dynlib.h"
#include "zembra/platform/messages.h"
#include "zembra/testsupport/temp_home.h"

namespace {

namespace pf = zembra::platform;
namespace sa = zembra::scopeapi;
namespace eng = zembra::engine;

// Each X(name) here expands twice, once into a typed pointer field of Api and once into a lookup
// in SetUp that asserts the name resolves in the back-end module. Adding an entry point to this
// list both declares and loads it.
#define ZMBH_API(X)                                                                                                    \
    X(Scope_Open)                                                                                                      \
    X(Scope_Close) X(Scope_SetHwnd) X(Scope_Initialize) X(Scope_SetChnNum) X(Scope_SetChannel) X(Scope_SetTrigger)     \
        X(Scope_SetTimebase) X(Scope_SetSamplesNum) X(Scope_Start) X(Scope_Stop) X(Scope_Status) X(Scope_GetnPoints)   \
            X(Scope_GetCodes) X(Scope_GetVolts) X(Scope_GetSamplePeriod) X(Scope_GetSamplesPerChn)                     \
                X(Scope_GetVoltsDiv) X(Scope_GetVoltsMantissa) X(Scope_GetVoltsExponent) X(Scope_MaxTriggerLevel)      \
                    X(Scope_MinTriggerLevel) X(Scope_InitTDiv) X(Scope_GetTDiv) X(Scope_GetVDiv) X(Scope_GetErrMsg)    \
                        X(Scope_GetActiveChnNum)
// These simulator controls go through the same two expansions as ZMBH_API, but SetUp resolves them
// from the engine library, not from the back end.
#define ZMBH_SIM(X) X(KvSimUseManualClock) X(KvSimAdvance) X(KvSimSetSignal) X(KvSimSignal) X(KvSimReloadCatalogue)

// Each field takes the type of the declared function through decltype(&::name), so a signature
// change in the headers changes the pointer type here too. All start null, and TearDown relies on
// that when SetUp stopped before Scope_Close was loaded.
struct Api {
#define X(name) decltype(&::name) name = nullptr;
    ZMBH_API(X)
    ZMBH_SIM(X)
#undef X
};

constexpr double kLsb = 20.0 / 4096.0; // ±10 V range, 12 bits

// The volts a ±10 V, 12-bit converter gives for a value.
double Quantize(double v) { return -10.0 + std::floor((v + 10.0) / kLsb + 0.5) * kLsb; }

// Each test gets freshly loaded modules, a manual engine clock, channel 0 as a 3 V 50 Hz sine and
// channel 1 at -2 V DC, and an opened scope bound to a window that records notifications.
// Subclasses override BackEndFile to load another build of the module.
class KavonetScopeTest : public ::testing::Test {
protected:
    // The back end under test: the module as it ships.
    virtual const char* BackEndFile() const { return "libzmbhkavonet.so"; }

    // The steps run in this order because the function lookups need both modules loaded. An ASSERT
    // inside the X macros returns from SetUp early and leaves every later pointer null.
    void SetUp() override {
        std::string error;
        m_backEnd = pf::DynamicLibrary::Load(BackEndFile(), &error);
        ASSERT_TRUE(m_backEnd) << error;
        m_engine = pf::DynamicLibrary::Load(eng::kEngineLibraryFile, &error);
        ASSERT_TRUE(m_engine) << error;
#define X(name)                                                                                                        \
    api.name = m_backEnd->Function<decltype(api.name)>(#name);                                                         \
    ASSERT_NE(api.name, nullptr) << #name;
        ZMBH_API(X)
#undef X
#define X(name)                                                                                                        \
    api.name = m_engine->Function<decltype(api.name)>(#name);                                                          \
    ASSERT_NE(api.name, nullptr) << #name;
        ZMBH_SIM(X)
#undef X
        api.KvSimReloadCatalogue();
        // On the manual clock, time moves only through KvSimAdvance, so each test decides exactly
        // how much signal exists when it polls.
        api.KvSimUseManualClock(1);
        // The arguments are channel, shape, amplitude, frequency and offset, in the order
        // TriggerTypesAndHysteresis passes its case fields.
        api.KvSimSetSignal(0, eng::kSignalSine, 3.0, 50.0, 0.0);
        api.KvSimSetSignal(1, eng::kSignalDc, -2.0, 0.0, 0.0);
        // The callback compares incoming messages against these ids to tell the engine's
        // notifications from the back end's driver-error reports.
        m_kavonet = pf::RegisterWindowMessage(eng::kKavonetMessageName);
        m_driverError = pf::RegisterWindowMessage(sa::kDriverErrorMessageName);
        // Only a message whose low 16 bits of wParam are KV_BufferFilled counts as a filled
        // buffer. For each one the callback polls Scope_Status, the way an application driven by
        // notifications would, and keeps every status. Driver-error messages store their wParam,
        // which FailedRingAllocationReportsAndStaysStopped checks.
        m_window = pf::CreateWindow([this](const pf::Message& m) {
            if (m.id == m_kavonet && (m.wParam & 0xFFFF) == eng::KV_BufferFilled) {
                ++m_buffersFilled;
                m_lastStatus = api.Scope_Status();
                m_statuses.push_back(m_lastStatus);
            } else if (m.id == m_driverError) {
                m_errorParams.push_back(static_cast<int>(m.wParam));
            }
            return std::intptr_t{0};
        });
        // The scope must be open before SetHwnd, so that the back end has a window to post its
        // notifications to.
        ASSERT_NE(api.Scope_Open(), nullptr);
        api.Scope_SetHwnd(m_window);
    }
    // Messages still queued for the window are pumped before it is destroyed, so none is delivered
    // to a window that no longer exists.
    void TearDown() override {
        if (api.Scope_Close) {
            api.Scope_Close();
        }
        pf::PumpMessages();
        pf::DestroyWindow(m_window);
    }

    // Scope_Initialize writes the chosen driver's name back into its argument, so the name needs a
    // writable 80-byte buffer and not a literal. "FindDrv" picks the default driver here.
    void Initialise() {
        char name[80] = "FindDrv";
        ASSERT_EQ(api.Scope_Initialize(name), 0);
        EXPECT_STREQ(name, "ZSIM16");
    }
    // Channels 0 (sine, 3 V, 50 Hz) and optionally 1 (DC -2 V), both at 5 V/div (±10 V), DC coupled.
    void SetChannels(bool both) {
        // The channel count is always 2. The fifth argument turns channel 1 on or off, and the
        // last one, 9, is the 5 V/div entry (±10 V) that TablesFromTheBoard checks.
        api.Scope_SetChnNum(2);
        api.Scope_SetChannel(0, sa::Normal, sa::DC, 0, 1, 0.0f, 9);
        api.Scope_SetChannel(1, sa::Normal, sa::DC, 1, both ? 1 : 0, 0.0f, 9);
    }
    // Sample period and samples per channel.
    void SetTime(float period, std::int32_t samples) {
        api.Scope_SetTimebase(1, period, 0);
        api.Scope_SetSamplesNum(samples, 0.0f);
    }
    // The first scan whose converted channel-0 value rises through the level.
    int FirstRisingScan(double level, double period) const {
        // This applies the positive-edge rule prev <= level < v to quantised simulator values. It
        // starts at scan 1 because scan 0 has no sample before it, just as the search only
        // remembers a run's first sample. If the sine starts at 0 V, 1.5 V is first passed near
        // 1/600 s, which is about scan 167 at a 10 us period. The result is -1 when no crossing
        // occurs within 100000 scans.
        for (int s = 1; s < 100000; ++s) {
            if (Quantize(api.KvSimSignal(0, (s - 1) * period)) <= level &&
                Quantize(api.KvSimSignal(0, s * period)) > level) {
                return s;
            }
        }
        return -1;
    }
    // Record sample i is expected to hold scan scan + i. The tolerance of 1e-4 V is well under
    // half a code step (0.0024 V), so a record placed one scan off would usually fail at one of
    // the four samples checked.
    void ExpectChannel0From(int scan, double period, int count) {
        const float* v = api.Scope_GetVolts(0);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(api.Scope_GetnPoints(0), count);
        for (int i : {0, 1, count / 3, count - 1}) {
            EXPECT_NEAR(v[i], Quantize(api.KvSimSignal(0, (scan + i) * period)), 1e-4) << "sample " << i;
        }
    }

    Api api;
    std::unique_ptr<pf::DynamicLibrary> m_backEnd, m_engine;
    pf::WindowHandle m_window = 0;
    pf::MessageId m_kavonet = 0, m_driverError = 0;
    // These members are written only by the window callback, during message pumping.
    int m_buffersFilled = 0;
    int m_lastStatus = 0;
    std::vector<int> m_statuses;
    std::vector<int> m_errorParams;
};

// Before Initialise the back end already answers from built-in tables: 23 time/div entries
// starting at 0.2 us/div. Scope_Status reports finished, and Scope_GetErrMsg returns -1.
TEST_F(KavonetScopeTest, TablesFromTheBoard) {
    EXPECT_EQ(api.Scope_InitTDiv(0), 23);
    EXPECT_FLOAT_EQ(api.Scope_GetTDiv(0), 2e-7f);
    EXPECT_FLOAT_EQ(api.Scope_GetVDiv(0), 0.005f);
    EXPECT_FLOAT_EQ(api.Scope_GetVDiv(9), 5.0f);
    EXPECT_EQ(api.Scope_Status(), sa::kStatusFinished); // nothing can run before initialisation
    char text0[16];
    EXPECT_EQ(api.Scope_GetErrMsg(4, text0, sizeof text0), -1);
    Initialise();
    // Minimum period 2.5 us: ten of them are 25 us, so the table starts at 50 us/div.
    EXPECT_EQ(api.Scope_InitTDiv(0), 16);
    EXPECT_FLOAT_EQ(api.Scope_GetTDiv(0), 5e-5f);
    EXPECT_FLOAT_EQ(api.Scope_GetTDiv(15), 5.0f);
    EXPECT_FLOAT_EQ(api.Scope_MaxTriggerLevel(), 10.0f);
    EXPECT_FLOAT_EQ(api.Scope_MinTriggerLevel(), -10.0f);
    // The range of each volts/div step from the gain table: 5 V/div ±10, 2 V/div ±5, 1 V/div ±2.5, below ±1.25.
    api.Scope_SetChnNum(2);
    // Each volts/div index gives mantissa × 10^exponent volts. Index 9 gives 1000e-2 = 10, index 8
    // gives 5000e-3 = 5, index 7 gives 2.5, and index 6 gives 1.25. Index 0 also gives 1.25, since
    // every step below ±1.25 V shares that range.
    const struct {
        int sensitivity;
        int mantissa;
        int exponent;
    } cases[] = {{9, 1000, -2}, {8, 5000, -3}, {7, 2500, -3}, {6, 1250, -3}, {0, 1250, -3}};
    for (const auto& c : cases) {
        api.Scope_SetChannel(0, sa::Normal, sa::DC, 0, 1, 0.0f, c.sensitivity);
        EXPECT_EQ(api.Scope_GetVoltsMantissa(0), c.mantissa) << c.sensitivity;
        EXPECT_EQ(api.Scope_GetVoltsExponent(0), c.exponent) << c.sensitivity;
    }
    char text[64];
    EXPECT_GT(api.Scope_GetErrMsg(eng::kKvErrRateTooHigh, text, sizeof text), 0);
    EXPECT_STREQ(text, "Sample rate too high");
    // The length crosses as 16 bits: 65,542 gives room for 6 bytes, 5 of text.
    char cut[64];
    std::memset(cut, 'x', sizeof cut);
    // Only the low 16 bits of the length are used: 0x10006 leaves 6. The comparison covers the
    // terminating zero as the sixth byte.
    api.Scope_GetErrMsg(eng::kKvErrRateTooHigh, cut, 65'536 + 6);
    EXPECT_EQ(std::string(cut, 6), std::string("Sampl\0", 6));
    EXPECT_EQ(cut[6], 'x') << "nothing written past the room the low 16 bits give";
    std::memset(cut, 'x', sizeof cut);
    api.Scope_GetErrMsg(eng::kKvErrRateTooHigh, cut, -1);
    EXPECT_EQ(cut[0], 'x') << "a negative length gives no room";
    // "FindDrv" after a named driver opens that driver again and hands its name back.
    char single[80] = "ZSIM1";
    // Opening a named driver and then passing "FindDrv" returns the same name. The shorter time
    // table after this shows that the named driver's clock limit applies.
    ASSERT_EQ(api.Scope_Initialize(single), 0);
    char find[80] = "FindDrv";
    ASSERT_EQ(api.Scope_Initialize(find), 0);
    EXPECT_STREQ(find, "ZSIM1");
    EXPECT_EQ(api.Scope_InitTDiv(0), 15); // minimum 10 us: 100 us/div first
    // A name the engine does not know: not opened, and the name stays stored.
    char bad[80] = "NoSuchDriver";
    // Both calls fail the same way. The Start after them gets the engine's own no-driver code, and
    // no acquisition begins.
    EXPECT_EQ(api.Scope_Initialize(bad), sa::kScopeNotOpened);
    EXPECT_EQ(api.Scope_Initialize(bad), sa::kScopeNotOpened);
    api.Scope_SetChnNum(2);
    api.Scope_SetChannel(0, sa::Normal, sa::DC, 0, 1, 0.0f, 9);
    EXPECT_EQ(api.Scope_Start(1), eng::kKvErrNoDriver); // the driver was closed
    EXPECT_EQ(api.Scope_Status(), sa::kStatusFinished);
}

TEST_F(KavonetScopeTest, OutOfRangeSettingsAreClamped) {
    Initialise();
    api.Scope_SetChnNum(2);
    // A volts/div index beyond the table is clamped; a gain code (bit 15) is kept.
    const struct {
        int given;
        int kept;
    } sens[] = {{42, 9}, {10, 9}, {0x7FFF, 9}, {0x8001, 0x8001}, {-32767, -32767}};
    for (const auto& c : sens) {
        api.Scope_SetChannel(0, sa::Normal, sa::DC, 0, 1, 0.0f, c.given);
        EXPECT_EQ(api.Scope_GetVoltsDiv(0), c.kept) << c.given;
        EXPECT_GT(api.Scope_GetVoltsMantissa(0), 0) << c.given;
    }
    api.Scope_SetTimebase(1, 1e-5f, 0);
    const struct {
        std::int32_t mode;
        float sweep;
        std::int32_t expected;
    } samples[] = {{-5, 0.0f, 1}, {0, 1e30f, 8000}, {0, -1.0f, 1}, {0, std::nanf(""), 8000}, {500, 0.0f, 500}};
    for (const auto& c : samples) {
        api.Scope_SetSamplesNum(c.mode, c.sweep);
        EXPECT_EQ(api.Scope_GetSamplesPerChn(), c.expected) << c.mode << " " << c.sweep;
    }
    api.Scope_SetTimebase(3, 0.0f, 0); // a zero period takes the table's
    EXPECT_GT(api.Scope_GetSamplePeriod(), 0.0f);
    api.Scope_SetSamplesNum(0, 100.0f);
    EXPECT_EQ(api.Scope_GetSamplesPerChn(), 8000);
}

// These settings are made before Initialise. An external trigger does not count as an active
// channel, so Initialise still succeeds but Start refuses with kScopeNoActiveChannel.
TEST_F(KavonetScopeTest, BothChannelsOffWithExternalTriggerInitialises) {
    api.Scope_SetChnNum(2);
    api.Scope_SetChannel(0, sa::Normal, sa::DC, 0, 0, 0.0f, 9);
    api.Scope_SetChannel(1, sa::Normal, sa::DC, 1, 0, 0.0f, 9);
    api.Scope_SetTrigger(sa::NormalTrigger, sa::TriggerPosEdge, sa::kExternalTriggerChannel, 0.0f, 1.0f, 0.0f,
                         sa::PostTrigger);
    EXPECT_EQ(api.Scope_GetActiveChnNum(), 0);
    Initialise();
    EXPECT_EQ(api.Scope_Start(0), sa::kScopeNoActiveChannel);
}

// Edge trigger on channel 0 at 1.5 V; records with one and two channels and each placement.
TEST_F(KavonetScopeTest, EdgeTriggerPlacesTheRecord) {
    // A delay of 1e-3 s at a period of 1e-5 s is 100 scans. The shift stays 100 with one or two
    // channels, even though RecordStart multiplies the delay by the channel count to get ring
    // positions.
    const double period = 1e-5;
    const struct {
        bool both;
        std::int32_t method;
        float delay; // seconds
        int shift;   // record start relative to the trigger, in scans
    } cases[] = {
        {true, sa::PostTrigger, 0.0f, 0},   {true, sa::PostTrigger, 1e-3f, 100},  {true, sa::PreTrigger, 1e-3f, -100},
        {true, sa::AboutTrigger, 1e-3f, 0}, {false, sa::PostTrigger, 1e-3f, 100}, {false, sa::PreTrigger, 1e-3f, -100},
        {false, sa::PostTrigger, 0.0f, 0},
    };
    Initialise();
    // The trigger scan is computed once from the simulator. It holds for every case because each
    // case reloads the catalogue and sets the same signals again. Being above 100, it keeps the
    // pre-trigger start of trigger - 100 at a positive scan.
    const int trigger = FirstRisingScan(1.5, period);
    ASSERT_GT(trigger, 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "channels " << (c.both ? 2 : 1) << " method " << c.method);
        api.KvSimReloadCatalogue();
        api.KvSimUseManualClock(1);
        api.KvSimSetSignal(0, eng::kSignalSine, 3.0, 50.0, 0.0);
        api.KvSimSetSignal(1, eng::kSignalDc, -2.0, 0.0, 0.0);
        ASSERT_NE(api.Scope_Open(), nullptr);
        api.Scope_SetHwnd(m_window);
        Initialise();
        SetChannels(c.both);
        SetTime(static_cast<float>(period), 1000);
        api.Scope_SetTrigger(sa::NormalTrigger, sa::TriggerPosEdge, 0, c.delay, 1.5f, 0.0f, c.method);
        ASSERT_EQ(api.Scope_Start(0), 0);
        EXPECT_EQ(api.Scope_Status(), sa::kStatusAcquiring); // nothing acquired yet
        // The clock advances in nanoseconds, so this is 50 ms. That covers about 167 + 100 + 1000
        // scans of 10 us, roughly 12.7 ms, so every case has a complete record by then.
        api.KvSimAdvance(50'000'000);
        ASSERT_EQ(api.Scope_Status(), sa::kStatusNewSamples);
        ExpectChannel0From(trigger + c.shift, period, 1000);
        // With a pre-trigger, record index 100 is the trigger scan itself, so the crossing must
        // fall between v[99] and v[100].
        if (c.shift < 0) {
            const float* v = api.Scope_GetVolts(0);
            EXPECT_LE(v[-c.shift - 1], 1.5f);
            EXPECT_GT(v[-c.shift], 1.5f);
        }
        if (c.both) {
            const float* v1 = api.Scope_GetVolts(1);
            ASSERT_NE(v1, nullptr);
            // -2 V quantises to 1638 steps above -10 V, which is -2.00195 V. The code is that
            // value divided by kLsb, -410, so codes count signed steps from 0 V.
            EXPECT_NEAR(v1[0], Quantize(-2.0), 1e-4);
            EXPECT_NEAR(v1[999], Quantize(-2.0), 1e-4);
            const std::int16_t* codes = api.Scope_GetCodes(1);
            ASSERT_NE(codes, nullptr);
            EXPECT_EQ(codes[0], static_cast<std::int16_t>(std::lround(Quantize(-2.0) / kLsb)));
        } else {
            // With channel 1 switched off, its volts pointer is null and not a buffer left from an
            // earlier case.
            EXPECT_EQ(api.Scope_GetVolts(1), nullptr);
        }
        api.Scope_Stop();
        EXPECT_EQ(api.Scope_Status(), sa::kStatusFinished);
    }
}

// Every trigger type on channel 0, normal mode: whether the first 50 ms
// trigger, and what the record's first samples show about the condition.
TEST_F(KavonetScopeTest, TriggerTypesAndHysteresis) {
    // Each case opens the scope again, changes only channel 0's signal, and records 100 samples of
    // 10 us, which is 1 ms. 50 ms of signal is enough for any condition that can fire.
    enum Expect { kNoFire, kAbove, kBelow, kInside, kOutside, kRising, kFalling, kAny };
    const struct {
        const char* what;
        std::int32_t shape;
        double amplitude, frequency, offset;
        std::int32_t type;
        float hi, lo;
        Expect expect;
    } cases[] = {
        {"above", eng::kSignalTriangle, 2.0, 10.0, 0.0, sa::TriggerAboveLevel, 1.0f, -1.0f, kAbove},
        {"below", eng::kSignalTriangle, 2.0, 10.0, 3.0, sa::TriggerBelowLevel, 2.0f, 1.5f, kBelow},
        {"inside", eng::kSignalTriangle, 2.0, 10.0, 0.0, sa::TriggerInsideRange, 1.0f, -1.0f, kInside},
        {"outside", eng::kSignalTriangle, 0.5, 10.0, 0.0, sa::TriggerOutsideRange, 0.4f, -0.4f, kOutside},
        {"outside never", eng::kSignalTriangle, 0.5, 10.0, 0.0, sa::TriggerOutsideRange, 1.0f, -1.0f, kNoFire},
        {"positive edge", eng::kSignalTriangle, 2.0, 10.0, 0.0, sa::TriggerPosEdge, 1.0f, -1.0f, kRising},
        {"negative edge", eng::kSignalTriangle, 2.0, 20.0, 0.0, sa::TriggerNegEdge, 1.0f, -1.0f, kFalling},
        {"positive hysteresis never armed", eng::kSignalSquare, 0.5, 50.0, 1.0, sa::TriggerPosHys, 1.0f, 0.0f, kNoFire},
        {"positive hysteresis", eng::kSignalSquare, 1.0, 50.0, 0.5, sa::TriggerPosHys, 1.0f, 0.0f, kRising},
        {"negative hysteresis", eng::kSignalSquare, 1.0, 50.0, 0.5, sa::TriggerNegHys, 1.0f, 0.0f, kFalling},
        {"negative hysteresis never armed", eng::kSignalSquare, 0.4, 50.0, 0.0, sa::TriggerNegHys, 1.0f, 0.0f, kNoFire},
        {"none", eng::kSignalDc, 0.0, 0.0, 0.0, sa::TriggerNone, 1.0f, 0.0f, kAny},
        {"unknown type", eng::kSignalTriangle, 2.0, 10.0, 0.0, 9, 1.0f, -1.0f, kNoFire},
    };
    // For the cases that never fire, the levels are out of reach. A 0.5 V triangle never leaves
    // ±1. A square from 0.5 to 1.5 V never falls to lo = 0, so the rising hysteresis is never
    // armed. A ±0.4 V square never reaches hi = 1, so the falling one is never armed. Type 9 is
    // expected to take the never-firing branch.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(api.Scope_Open(), nullptr);
        api.Scope_SetHwnd(m_window);
        api.KvSimUseManualClock(1);
        api.KvSimSetSignal(0, c.shape, c.amplitude, c.frequency, c.offset);
        Initialise();
        SetChannels(false);
        SetTime(1e-5f, 100);
        api.Scope_SetTrigger(sa::NormalTrigger, c.type, 0, 0.0f, c.hi, c.lo, sa::PostTrigger);
        ASSERT_EQ(api.Scope_Start(0), 0);
        api.KvSimAdvance(50'000'000);
        const int status = api.Scope_Status();
        // When nothing fires, the status stays acquiring and no points are published.
        if (c.expect == kNoFire) {
            EXPECT_EQ(status, sa::kStatusAcquiring);
            EXPECT_EQ(api.Scope_GetnPoints(0), 0);
            continue;
        }
        ASSERT_EQ(status, sa::kStatusNewSamples);
        const float* v = api.Scope_GetVolts(0);
        ASSERT_NE(v, nullptr);
        switch (c.expect) {
        case kAbove:
            EXPECT_GT(v[0], c.hi);
            break;
        case kBelow:
            EXPECT_LT(v[0], c.lo);
            break;
        case kInside:
            EXPECT_TRUE(v[0] >= c.lo && v[0] <= c.hi) << v[0];
            break;
        case kOutside:
            EXPECT_TRUE(v[0] < c.lo || v[0] > c.hi) << v[0];
            break;
        // After a post trigger with no delay, the record begins at the hit. Both the triangle and
        // the square stay at or above that first sample for the next 1 ms.
        case kRising:
            EXPECT_GT(v[0], c.hi);
            EXPECT_GE(v[99], v[0]);
            break;
        case kFalling:
            // A hysteresis fall hits through lo, while a plain falling edge hits through hi, so
            // the bound depends on the type.
            EXPECT_LT(v[0], c.type == sa::TriggerNegHys ? c.lo : c.hi);
            EXPECT_LE(v[99], v[0]);
            break;
        default:
            break;
        }
    }
}

// The sample clock at Start: too fast for the board is slowed to its minimum
// tic count per conversion; the "HOLVEN" driver's clock is cut to 31500 tics.
TEST_F(KavonetScopeTest, StartLimitsTheSampleClock) {
    const struct {
        const char* driver;
        bool both;
        float period;
        float expected;
    } cases[] = {
        {"ZSIM1", false, 5e-6f, 1e-5f}, // 50 tics < 100 minimum
        {"ZSIM16", true, 4e-6f, 5e-6f}, // 40 tics / 2 channels = 20 < 25: 50 tics
        {"ZSIM16", true, 1e-3f, 1e-3f}, // within the board's range: kept
        {"holven", true, 0.01f, 0.01f}, // the name is case-sensitive there: kept
        {"HOLVEN", true, 0.01f, 3.15e-3f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver);
        ASSERT_NE(api.Scope_Open(), nullptr);
        api.Scope_SetHwnd(m_window);
        char name[80] = {};
        std::strcpy(name, c.driver);
        ASSERT_EQ(api.Scope_Initialize(name), 0);
        api.Scope_SetChnNum(c.both ? 2 : 1);
        api.Scope_SetChannel(0, sa::Normal, sa::DC, 0, 1, 0.0f, 9);
        if (c.both) {
            api.Scope_SetChannel(1, sa::Normal, sa::DC, 1, 1, 0.0f, 9);
        }
        SetTime(c.period, 100);
        api.Scope_SetTrigger(sa::NoneTrigger, sa::TriggerNone, 0, 0.0f, 0.0f, 0.0f, sa::PostTrigger);
        ASSERT_EQ(api.Scope_Start(1), 0);
        // One tic is 0.1 us. The tolerance is relative, 1e-5 of the expected period, so the
        // accepted period must land on an exact tic count.
        EXPECT_NEAR(api.Scope_GetSamplePeriod(), c.expected, c.expected * 1e-5);
        api.Scope_Stop();
    }
}

// A start the engine refuses with two different gains is retried once with
// channel 1 on channel 0's gain.
TEST_F(KavonetScopeTest, RefusedStartRetriesWithEqualGains) {
    // KvSimInjectResult is looked up here and not through ZMBH_SIM. The test expects the injected
    // error to answer only the first KV_START, so the retried start succeeds.
    auto inject = m_engine->Function<void (*)(std::int32_t, std::uint16_t)>("KvSimInjectResult");
    ASSERT_NE(inject, nullptr);
    Initialise();
    SetChannels(true);
    api.Scope_SetChannel(1, sa::Normal, sa::DC, 1, 1, 0.0f, 7); // ±2.5 V
    EXPECT_EQ(api.Scope_GetVoltsMantissa(1), 2500);
    SetTime(1e-5f, 1000);
    api.Scope_SetTrigger(sa::NormalTrigger, sa::TriggerPosEdge, 0, 0.0f, 1.5f, 0.0f, sa::PostTrigger);
    inject(eng::KV_START, eng::kKvErrBadGain);
    ASSERT_EQ(api.Scope_Start(0), 0);
    EXPECT_EQ(api.Scope_GetVoltsMantissa(1), 1000); // now ±10 V like channel 0
    api.KvSimAdvance(50'000'000);
    ASSERT_EQ(api.Scope_Status(), sa::kStatusNewSamples);
    const float* v1 = api.Scope_GetVolts(1);
    ASSERT_NE(v1, nullptr);
    // After the retry, channel 1 converts at ±10 V, so its -2 V reads as the same quantised value
    // as in EdgeTriggerPlacesTheRecord.
    EXPECT_NEAR(v1[0], Quantize(-2.0), 1e-4);
    // Without two channels there is no retry: the engine's code comes back.
    api.Scope_Stop();
    api.Scope_SetChannel(1, sa::Normal, sa::DC, 1, 0, 0.0f, 7);
    inject(eng::KV_START, eng::kKvErrBadGain);
    EXPECT_EQ(api.Scope_Start(0), eng::kKvErrBadGain);
    EXPECT_EQ(api.Scope_Status(), sa::kStatusFinished);
}

// During a poll only ordinary messages are dispatched; the engine's
// notification stays queued, so Scope_Status is not re-entered.
TEST_F(KavonetScopeTest, StatusPumpsOnlyOrdinaryMessages) {
    // The second window counts ordinary and registered messages separately. The 9 V level is
    // beyond the 3 V sine, so the acquisition is still running when Scope_Status polls.
    int ordinary = 0, registered = 0;
    const pf::WindowHandle other = pf::CreateWindow([&](const pf::Message& m) {
        (m.id <= pf::kLastOrdinaryMessage ? ordinary : registered) += 1;
        return std::intptr_t{0};
    });
    Initialise();
    SetChannels(true);
    SetTime(1e-5f, 1000);
    api.Scope_SetTrigger(sa::NormalTrigger, sa::TriggerPosEdge, 0, 0.0f, 9.0f, 0.0f, sa::PostTrigger); // never met
    ASSERT_EQ(api.Scope_Start(0), 0);
    api.KvSimAdvance(10'000'000);
    // The notification goes to the other window, not to m_window, so it touches only these
    // counters and not the fixture's.
    pf::PostMessage(other, m_kavonet, eng::KV_BufferFilled, 0);
    for (int i = 0; i < 5; ++i) {
        pf::PostMessage(other, pf::WM_USER + 1, 0, 0);
    }
    // The poll may dispatch some of the five ordinary messages, between one and three here, but it
    // must leave the registered one queued. The later PumpMessages delivers it.
    EXPECT_EQ(api.Scope_Status(), sa::kStatusAcquiring);
    EXPECT_GE(ordinary, 1);
    EXPECT_LE(ordinary, 3);
    EXPECT_EQ(registered, 0);
    pf::PumpMessages();
    EXPECT_EQ(registered, 1);
    pf::DestroyWindow(other);
}

// The time/div table follows the board's fastest clock; samples per channel
// from the table (mode 1).
TEST_F(KavonetScopeTest, TimeTableFollowsTheBoard) {
    // TempHome gives the engine a private configuration directory. The catalogue reload makes it
    // read this engine.ini, and the reload at the end restores the default catalogue.
    zembra::testsupport::TempHome home;
    std::filesystem::create_directories(home.zembraConfig());
    {
        std::FILE* f = std::fopen((home.zembraConfig() / "engine.ini").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("[Driver1]\nName=Fast\nMinTics=8\n[Driver2]\nName=Slow\nMinTics=1000\n", f);
        std::fclose(f);
    }
    api.KvSimReloadCatalogue();
    const struct {
        const char* driver;
        int count;
        float first;
    } cases[] = {{"Fast", 18, 1e-5f}, {"Slow", 12, 1e-3f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver);
        ASSERT_NE(api.Scope_Open(), nullptr);
        api.Scope_SetHwnd(m_window);
        char name[80] = {};
        std::strcpy(name, c.driver);
        ASSERT_EQ(api.Scope_Initialize(name), 0);
        EXPECT_EQ(api.Scope_InitTDiv(0), c.count);
        EXPECT_FLOAT_EQ(api.Scope_GetTDiv(0), c.first);
        EXPECT_FLOAT_EQ(api.Scope_GetTDiv(c.count - 1), 5.0f);
        // An index past the table's end gives the last entry and not an error.
        EXPECT_FLOAT_EQ(api.Scope_GetTDiv(99), 5.0f);
    }
    // Mode 1: a period of 1e-4 s is the 1 ms/div entry: 1e-3 x 10 / 1e-4 = 100 samples.
    const struct {
        float period;
        int samples;
    } modes[] = {{1e-4f, 100}, {1.5e-4f, 100}, {1e-2f, 100}, {20.0f, 100}};
    for (const auto& m : modes) {
        api.Scope_SetTimebase(0, m.period, 0);
        api.Scope_SetSamplesNum(1, 0.0f);
        EXPECT_EQ(api.Scope_GetSamplesPerChn(), m.samples) << m.period;
    }
    std::filesystem::remove(home.zembraConfig() / "engine.ini");
    api.KvSimReloadCatalogue();
}

// Channel 1 carries -2 V DC, so AC coupling must bring it to 0. The 1e-5 tolerance leaves no room
// for a mean that was only partly removed.
TEST_F(KavonetScopeTest, CouplingAcRemovesTheMeanAndGndGivesZeros) {
    Initialise();
    SetChannels(true);
    api.Scope_SetChannel(1, sa::Normal, sa::AC, 1, 1, 0.0f, 9);
    SetTime(1e-5f, 1000);
    api.Scope_SetTrigger(sa::AutoTigger, sa::TriggerPosEdge, 0, 0.0f, 1.5f, 0.0f, sa::PostTrigger);
    ASSERT_EQ(api.Scope_Start(0), 0);
    api.KvSimAdvance(50'000'000);
    ASSERT_EQ(api.Scope_Status(), sa::kStatusNewSamples);
    const float* ac = api.Scope_GetVolts(1);
    ASSERT_NE(ac, nullptr);
    EXPECT_NEAR(ac[0], 0.0f, 1e-5);
    // The coupling is changed after the record exists and no new Start follows. Every code read
    // afterwards must still be zero.
    api.Scope_SetChannel(1, sa::Normal, sa::Gnd, 1, 1, 0.0f, 9);
    const std::int16_t* gnd = api.Scope_GetCodes(1);
    ASSERT_NE(gnd, nullptr);
    for (int i = 0; i < api.Scope_GetnPoints(1); ++i) {
        ASSERT_EQ(gnd[i], 0) << i;
    }
}

TEST_F(KavonetScopeTest, FastTimeBaseAdvancesOnBufferFilledNotifications) {
    Initialise();
    SetChannels(true);
    SetTime(1e-5f, 1000);
    api.Scope_SetTrigger(sa::NormalTrigger, sa::TriggerPosEdge, 0, 0.0f, 1.5f, 0.0f, sa::PostTrigger);
    ASSERT_EQ(api.Scope_Start(0), 0);
    // Buffers of 0.3 s: one fills, the window polls from the notification.
    api.KvSimAdvance(310'000'000);
    pf::PumpMessages();
    ASSERT_EQ(m_buffersFilled, 1);
    EXPECT_EQ(m_lastStatus, sa::kStatusNewSamples);
    EXPECT_EQ(api.Scope_GetnPoints(0), 1000);
    api.KvSimAdvance(300'000'000);
    pf::PumpMessages();
    EXPECT_EQ(m_buffersFilled, 2);
    EXPECT_EQ(m_lastStatus, sa::kStatusNewSamples);
    // Each record starts on a rising crossing of the level.
    const float* v = api.Scope_GetVolts(0);
    ASSERT_NE(v, nullptr);
    // At the crossing the sine rises about 3 × 2π × 50 × cos 30° ≈ 816 V/s, which is about 0.008 V
    // per 10 us scan. So the first sample above 1.5 V lies well below 1.6 V.
    EXPECT_GT(v[0], 1.5f);
    EXPECT_LT(v[0], 1.6f);
}

TEST_F(KavonetScopeTest, SlowTimeBaseGrowsTheRecordOnPolls) {
    Initialise();
    SetChannels(false);
    // 100 samples of 10 ms make a 1 s record. The auto trigger with an unreachable 9 V level
    // starts it at scan 0, which ExpectChannel0From(0, ...) checks.
    SetTime(0.01f, 100); // one second a record
    api.Scope_SetTrigger(sa::AutoTigger, sa::TriggerPosEdge, 0, 0.0f, 9.0f, 0.0f, sa::PostTrigger);
    ASSERT_EQ(api.Scope_Start(0), 0);
    int last = 0;
    // Each 250 ms poll publishes the part recorded so far, so the point count must grow from poll
    // to poll before the record is full.
    for (int poll = 0; poll < 3; ++poll) {
        api.KvSimAdvance(250'000'000);
        EXPECT_EQ(api.Scope_Status(), sa::kStatusNewSamples) << poll;
        const int points = api.Scope_GetnPoints(0);
        EXPECT_GT(points, last) << poll;
        last = points;
    }
    // This brings the total to 1.15 s, past the 1 s record, so all 100 points are present.
    api.KvSimAdvance(400'000'000);
    EXPECT_EQ(api.Scope_Status(), sa::kStatusNewSamples);
    EXPECT_EQ(api.Scope_GetnPoints(0), 100);
    ExpectChannel0From(0, 0.01, 100);
}

TEST_F(KavonetScopeTest, SettingsChangedDuringAnAcquisitionDoNotDisturbIt) {
    Initialise();
    SetChannels(true);
    SetTime(1e-5f, 1000);
    api.Scope_SetTrigger(sa::NormalTrigger, sa::TriggerPosEdge, 0, 0.0f, 1.5f, 0.0f, sa::PostTrigger);
    ASSERT_EQ(api.Scope_Start(0), 0);
    // These changes come after Start. The record still has 1000 channel-0 samples from the first
    // rising crossing, so the acquisition keeps the settings it started with.
    api.Scope_SetChannel(1, sa::Normal, sa::DC, 1, 0, 0.0f, 9); // one channel fewer
    api.Scope_SetSamplesNum(3, 0.0f);
    api.KvSimAdvance(50'000'000);
    ASSERT_EQ(api.Scope_Status(), sa::kStatusNewSamples);
    ExpectChannel0From(FirstRisingScan(1.5, 1e-5), 1e-5, 1000);
}

TEST_F(KavonetScopeTest, ExternalTriggerCopiesFromTheStoredStart) {
    Initialise();
    SetChannels(true);
    SetTime(1e-5f, 1000);
    api.Scope_SetTrigger(sa::NormalTrigger, sa::TriggerPosEdge, sa::kExternalTriggerChannel, 0.0f, 1.0f, 0.0f,
                         sa::PostTrigger);
    // 30 ms pass before Start. At 80 ms the edge has not come, and at 120 ms it lies 20 ms back,
    // more than the 10 ms record.
    api.KvSimAdvance(30'000'000); // the board waits for the edge at 100 ms
    ASSERT_EQ(api.Scope_Start(0), 0);
    api.KvSimAdvance(50'000'000);
    EXPECT_EQ(api.Scope_Status(), sa::kStatusAcquiring);
    EXPECT_EQ(api.Scope_GetnPoints(0), 0);
    api.KvSimAdvance(40'000'000); // 20 ms after the edge
    ASSERT_EQ(api.Scope_Status(), sa::kStatusNewSamples);
    const float* v = api.Scope_GetVolts(0);
    ASSERT_NE(v, nullptr);
    // The record begins at the board's edge at 0.1 s simulator time, not at the moment Start was
    // called.
    EXPECT_NEAR(v[0], Quantize(api.KvSimSignal(0, 0.1)), 1e-4);
}

// The back end's test build, whose sample-ring allocation a test can refuse
// once and watch: the module's own code with a probe in place of its ring
// allocation.
class KavonetScopeProbeTest : public KavonetScopeTest {
protected:
    // This build exports the two probe functions. The base fixture loads it in place of the
    // shipping module.
    const char* BackEndFile() const override { return "libzmbhkavonet_probe.so"; }
    void SetUp() override {
        KavonetScopeTest::SetUp();
        // If the base SetUp failed, m_backEnd may be null, so the probe lookups are skipped. Each
        // test checks its own pointer.
        if (HasFatalFailure()) return;
        failRing = m_backEnd->Function<void (*)(std::int32_t)>("ZmbhKavonetProbe_FailNextRingAllocation");
        takeLargestRing = m_backEnd->Function<std::int64_t (*)()>("ZmbhKavonetProbe_TakeLargestRing");
    }

    void (*failRing)(std::int32_t) = nullptr;
    std::int64_t (*takeLargestRing)() = nullptr;
};

TEST_F(KavonetScopeProbeTest, FailedRingAllocationReportsAndStaysStopped) {
    ASSERT_NE(failRing, nullptr);
    Initialise();
    SetChannels(true);
    SetTime(1e-5f, 1000);
    api.Scope_SetTrigger(sa::NormalTrigger, sa::TriggerPosEdge, 0, 0.0f, 1.5f, 0.0f, sa::PostTrigger);
    failRing(1);
    // The refused ring makes Start fail with kScopeNoMemory and post a single driver-error
    // message, whose parameter here equals the 1000 samples per channel.
    EXPECT_EQ(api.Scope_Start(0), sa::kScopeNoMemory);
    ASSERT_EQ(m_errorParams.size(), 1u);
    EXPECT_EQ(m_errorParams[0], 1000);
    api.KvSimAdvance(50'000'000);
    EXPECT_EQ(api.Scope_Status(), sa::kStatusFinished);
    // The probe clears its flag when it is used, so the next Start allocates normally.
    EXPECT_EQ(api.Scope_Start(0), 0); // the next start has its ring
}

// The ring holds 0.3 s of samples at the period the board really runs: a
// period shorter than one tic of the board's clock, given before or after
// the board is initialised, does not size it, not even for a moment.
TEST_F(KavonetScopeProbeTest, RingFollowsThePeriodTheBoardRuns) {
    auto largestRing = takeLargestRing;
    ASSERT_NE(largestRing, nullptr);
    // One tic of the simulated clock is 0.1 us: 0.3 s are 3,000,000
    // conversions of 2 bytes, in three buffers.
    constexpr std::int64_t kAtMost = 3 * 2 * 3'000'000;
    const struct {
        bool initialise;
        float period;
        std::int32_t samples;
        // For two channels of 2 bytes in three buffers: 0.3 s at 10 us is 30,000 scans, which
        // gives 360,000 bytes. At 1 ms the 1 s record needs 1000 scans, more than the 300 that 0.3
        // s would give. At the fastest clock one scan is 2 × 25 tics = 5 us, so 0.3 s is 60,000
        // scans.
        std::int64_t ring; // exact bytes, or 0 for "at most kAtMost"
    } cases[] = {
        {true, 1e-5f, 1000, 3 * 2 * 2 * 30'000}, // 0.3 s at 10 us
        {true, 1e-3f, 1000, 3 * 2 * 2 * 1000},   // the record lasts 1 s
        {true, 1.1e-8f, 1000, 3 * 2 * 2 * 60'000}, // the board's fastest: 2 x 25 tics
        {false, 1e-5f, 1000, 3 * 2 * 2 * 30'000},
        {false, 1.1e-8f, 1000, 0},
        {false, 1.1e-8f, 8000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.initialise << " " << c.period << " " << c.samples);
        api.Scope_Close();
        ASSERT_NE(api.Scope_Open(), nullptr);
        api.Scope_SetHwnd(m_window);
        if (c.initialise) {
            Initialise();
        }
        SetChannels(true);
        // The trigger first: it reads the sample period, which fills in a
        // clock of no tics.
        api.Scope_SetTrigger(sa::NoneTrigger, sa::TriggerNone, 0, 0.0f, 0.0f, 0.0f, sa::PostTrigger);
        SetTime(c.period, c.samples);
        (void)largestRing();
        (void)api.Scope_Start(1);
        const std::int64_t bytes = largestRing();
        if (c.ring != 0) {
            EXPECT_EQ(bytes, c.ring);
        } else {
            EXPECT_GT(bytes, 0);
            EXPECT_LE(bytes, kAtMost);
        }
        api.Scope_Stop();
    }
}

TEST_F(KavonetScopeTest, RealTimeClockFinishesWithinTheSweep) {
    api.KvSimUseManualClock(0);
    Initialise();
    SetChannels(true);
    // The next loop polls for up to 2 s, but a 10 ms record must finish within 160 ms, leaving 150
    // ms of slack for real scheduling.
    SetTime(1e-4f, 100); // 10 ms a record
    api.Scope_SetTrigger(sa::NoneTrigger, sa::TriggerNone, 0, 0.0f, 0.0f, 0.0f, sa::PostTrigger);
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(api.Scope_Start(1), 0);
    int status = 0;
    while (std::chrono::steady_clock::now() - begin < std::chrono::seconds(2)) {
        status = api.Scope_Status();
        if (status == sa::kStatusNewSamples) {
            break;
        }
        pf::WaitForMessage(std::chrono::milliseconds(1));
        pf::PumpMessages();
    }
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(status, sa::kStatusNewSamples);
    EXPECT_LT(elapsed, std::chrono::milliseconds(10 + 150));
    EXPECT_EQ(api.Scope_GetnPoints(0), 100);
    api.Scope_Stop();
    // The manual clock is set back before TearDown, although each SetUp sets it again anyway.
    api.KvSimUseManualClock(1);
}

} // namespace
