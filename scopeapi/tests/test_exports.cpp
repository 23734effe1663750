// The common export layer over a counting device type: this test program
// defines the Scope_* entry points itself and calls them directly.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "scopeapi.h"

namespace {

namespace sa = zembra::scopeapi;

// What the device objects saw, in order: "new 1", "stop 1", "delete 1", ...
std::vector<std::string> gEvents;
// This counts every CountingDevice built and gives each its id. It is never reset between tests,
// so a test works out ids from its value before opening.
int gCreated = 0;

// The setters echo their argument, and the getters answer fixed values that differ from the
// layer's fallbacks. Construction, Stop and destruction are logged to gEvents, so tests can tell
// forwarding from fallback and see the order in which devices live and die.
class CountingDevice {
public:
    // The pre-increment numbers the first device 1.
    CountingDevice() : m_id(++gCreated) { gEvents.push_back("new " + std::to_string(m_id)); }
    ~CountingDevice() { gEvents.push_back("delete " + std::to_string(m_id)); }

    ScopeWindow SetHwnd(ScopeWindow w) { return w; }
    std::int32_t SetDevice(std::int32_t d) { return d; }
    void SetConfig(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
    std::int32_t Initialize(char*) { return sa::kScopeOk; }
    std::int32_t SetChnNum(std::int32_t n) { return n; }
    std::int32_t SetClockSource(std::int32_t s) { return s; }
    void SetChannel(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, float, std::int32_t) {}
    // 5 differs from the fallback 0, which shows the call reached the device.
    std::int32_t SetTrigger(std::int32_t, std::int32_t, std::int32_t, float, float, float, std::int32_t) { return 5; }
    // The stored index is what GetTimeBase returns, so a fresh device reads 0.
    void SetTimebase(std::int32_t index, float, std::int32_t) { m_timeBase = index; }
    std::int32_t SetSamplesNum(std::int32_t s, float) { return s; }
    void Setup() {}
    void SetDirty() { m_dirty = 1; }
    void ClearDirty() { m_dirty = 0; }
    std::int32_t IsDirty() const { return m_dirty; }
    std::int32_t Start(std::int32_t) { return sa::kScopeOk; }
    std::int32_t Stop() {
        gEvents.push_back("stop " + std::to_string(m_id));
        return 0;
    }
    // A finished status differs from the fallback kStatusNoTrigger.
    std::int32_t Status() { return sa::kStatusFinished; }
    // Fails with an exception, as an operation that cannot get its memory.
    std::int32_t GetnPoints(std::int32_t) { throw std::runtime_error("no memory"); }
    // The pointer refers to a member, so it stays valid only while this device lives.
    std::int16_t* GetCodes(std::int32_t) { return &m_code; }
    // The export test expects the layer to turn this exception into nullptr.
    float* GetVolts(std::int32_t) { throw std::bad_alloc(); }
    double GetStartT(std::int32_t) const { return 0.5; }
    float GetSamplePeriod() const { return 1e-3f; }
    std::int32_t GetSamplesPerChn() const { return 100; }
    std::int32_t GetActiveChnNum() const { return 2; }
    std::int32_t GetChnEnabled(std::int32_t) const { return 1; }
    std::int32_t GetAttitude(std::int32_t) const { return 1; }
    std::int32_t GetCoupling(std::int32_t) const { return 1; }
    std::int32_t GetVoltsDiv(std::int32_t) const { return 3; }
    float GetOffset(std::int32_t) const { return 0.25f; }
    std::int32_t GetVoltsMantissa(std::int32_t) const { return 1000; }
    std::int32_t GetVoltsExponent(std::int32_t) const { return -3; }
    std::int32_t GetTimeMantissa() const { return 1000; }
    std::int32_t GetTimeExponent() const { return -6; }
    std::int32_t GetTimeBase() const { return m_timeBase; }
    std::int32_t GetTrigMode() const { return 1; }
    std::int32_t GetTrigType() const { return 4; }
    std::int32_t GetTrigChn() const { return 1; }
    float GetTrigLevelHi() const { return 1.0f; }
    float GetTrigLevelLo() const { return -1.0f; }
    // 12 differs from the fallback 0, and the throwing test reads it to show the device stayed
    // open.
    std::int32_t GetnBits() const { return 12; }
    float MaxSampleRate() const { return 1e6f; }
    float MaxTriggerLevel() const { return 5.0f; }
    float MinTriggerLevel() const { return -5.0f; }
    std::int32_t InitVDiv() { return 7; }
    std::int32_t InitTDiv() { return 9; }
    float GetVDiv(std::int32_t) const { return 2.0f; }
    float GetTDiv(std::int32_t) const { return 0.5f; }
    // The text is emptied only when len is positive, and the call answers 0, while the fallback
    // without a device answers -1.
    std::int32_t GetErrMsg(std::int32_t, char* buffer, std::int32_t len) {
        if (len > 0) buffer[0] = '\0';
        return 0;
    }

private:
    int m_id;
    std::int32_t m_dirty = 0;
    std::int32_t m_timeBase = 0;
    std::int16_t m_code = 0;
};

} // namespace

// These macros must be defined before the include, which defines the Scope_* entries over this
// type. With the errmsg flag set, Scope_GetErrMsg is expected to answer the device's 0 and empty
// text.
#define ZEMBRA_SCOPE_DEVICE CountingDevice
#define ZEMBRA_SCOPE_DEVICE_HAS_ERRMSG 1
#include "scopeapi_exports.inc"

namespace {

// Closing in SetUp drops any device an earlier test left open. Clearing gEvents afterwards keeps
// that device's stop and delete out of this test's log.
class ScopeExports : public ::testing::Test {
protected:
    void SetUp() override {
        Scope_Close();
        gEvents.clear();
    }
    void TearDown() override { Scope_Close(); }
};

// With no device, each getter answers a fixed value and the setters change nothing. SetDirty
// leaves IsDirty at 0, and Close answers 0.
TEST_F(ScopeExports, WithoutADeviceEveryEntryAnswersItsFallback) {
    char text[16] = "FindDrv";
    char buffer[8] = "x";
    EXPECT_EQ(Scope_Initialize(text), sa::kScopeNotOpened);
    EXPECT_EQ(Scope_Start(1), sa::kScopeNotOpened); // not a success
    EXPECT_EQ(Scope_Status(), sa::kStatusNoTrigger);
    EXPECT_EQ(Scope_GetVDiv(2), 1.0f);
    EXPECT_EQ(Scope_GetTDiv(2), 0.001f);
    EXPECT_EQ(Scope_GetErrMsg(3, buffer, sizeof buffer), -1);
    EXPECT_EQ(Scope_SetChnNum(2), 0);
    EXPECT_EQ(Scope_SetTrigger(0, 4, 0, 0.0f, 1.0f, 0.0f, 0), 0);
    EXPECT_EQ(Scope_GetCodes(0), nullptr);
    EXPECT_EQ(Scope_GetStartT(0), 0.0);
    EXPECT_EQ(Scope_GetnBits(), 0);
    EXPECT_EQ(Scope_InitTDiv(0), 0);
    Scope_SetTimebase(4, 1e-3f, 2);
    Scope_SetDirty();
    EXPECT_EQ(Scope_IsDirty(), 0);
    EXPECT_EQ(Scope_Close(), 0);
    // No device was ever made, so nothing was logged.
    EXPECT_TRUE(gEvents.empty());
}

TEST_F(ScopeExports, EntriesForwardTheirArgumentsToTheDevice) {
    ASSERT_NE(Scope_Open(), nullptr);
    char buffer[8] = "x";
    // Each expectation matches CountingDevice's own answer, so each entry reached the device: the
    // echoed 2, SetTrigger's 5 and the stored timebase 4.
    EXPECT_EQ(Scope_SetChnNum(2), 2);
    EXPECT_EQ(Scope_SetTrigger(0, 4, 0, 0.0f, 1.0f, 0.0f, 0), 5);
    Scope_SetTimebase(4, 1e-3f, 2);
    EXPECT_EQ(Scope_GetTimeBase(), 4);
    Scope_SetDirty();
    EXPECT_EQ(Scope_IsDirty(), 1);
    Scope_ClearDirty();
    EXPECT_EQ(Scope_IsDirty(), 0);
    EXPECT_EQ(Scope_Start(0), sa::kScopeOk);
    EXPECT_EQ(Scope_Status(), sa::kStatusFinished);
    EXPECT_EQ(Scope_GetStartT(0), 0.5);
    EXPECT_EQ(Scope_InitVDiv(0), 7);
    EXPECT_EQ(Scope_InitTDiv(0), 9);
    EXPECT_EQ(Scope_GetVDiv(1), 2.0f);
    EXPECT_EQ(Scope_GetErrMsg(3, buffer, sizeof buffer), 0);
    EXPECT_EQ(buffer[0], '\0');
}

TEST_F(ScopeExports, AThrowingOperationAnswersTheFallbackAndKeepsTheDevice) {
    ASSERT_NE(Scope_Open(), nullptr);
    // GetnPoints throws runtime_error and GetVolts throws bad_alloc; the layer answers 0 and
    // nullptr for them.
    EXPECT_EQ(Scope_GetnPoints(0), 0);
    EXPECT_EQ(Scope_GetVolts(0), nullptr);
    // A later call still answers the device's 12, so the exceptions did not close the device.
    EXPECT_EQ(Scope_GetnBits(), 12);
}

TEST_F(ScopeExports, OpenReplacesTheDeviceAndCloseStopsItFirst) {
    // Earlier tests have made devices, so the next id is one past the current count.
    const int first = gCreated + 1;
    void* a = Scope_Open();
    ASSERT_NE(a, nullptr);
    Scope_SetTimebase(4, 1e-3f, 2);
    ASSERT_NE(Scope_Open(), nullptr);
    // The first device had timebase 4, so a 0 shows the second Open made a new device.
    EXPECT_EQ(Scope_GetTimeBase(), 0); // a fresh device
    // Close answers 1 when it closed a device and 0 when none was open.
    EXPECT_EQ(Scope_Close(), 1);
    EXPECT_EQ(Scope_Close(), 0);
    const std::string a1 = std::to_string(first);
    const std::string a2 = std::to_string(first + 1);
    // The old device goes before the new one is made.
    const std::vector<std::string> expected = {"new " + a1, "delete " + a1, "new " + a2, "stop " + a2, "delete " + a2};
    // The device replaced by Open is only deleted, with no stop, while Close stops its device
    // before deleting it.
    EXPECT_EQ(gEvents, expected);
}

} // namespace
