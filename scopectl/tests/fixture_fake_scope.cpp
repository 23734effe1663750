// A stand-in acquisition back end for the control's tests: every Scope_*
// entry point (less Scope_GetErrMsg or Scope_Close in two variants), driven
// by the script in FakeScopeState and recording each call. The entry points
// other than Scope_Open and Scope_Close are the common export layer over one
// FakeScope.
#include <cstdio>
#include <cstring>
#include <string>

#include "fake_scope.h"
#include "scopeapi.h"

namespace {

// The one state that every entry point reads and writes; FakeScope_State hands tests this same
// object.
FakeScopeState gState;

// Each call is kept as a Name(args) string, which FakeScopeState::Count matches by the part before
// the parenthesis.
void Log(const char* name, const std::string& args = {}) {
    gState.calls.push_back(std::string(name) + "(" + args + ")");
}
void LogGet(const char* name, std::int32_t arg = -1) {
    // Getters are logged only when logGetters is set, with the channel number when one was given.
    if (gState.logGetters) Log(name, arg >= 0 ? std::to_string(arg) : std::string());
}
std::string F(float v) {
    char b[32];
    // %g keeps six significant digits, so 5e-5 logs as 5e-05 and 0.5 as 0.5.
    std::snprintf(b, sizeof b, "%g", static_cast<double>(v));
    return b;
}
// A channel outside 0 to 3 gives null, so setters ignore it and getters return 0.
FakeChannel* Ch(std::int32_t c) { return c >= 0 && c < 4 ? &gState.channels[c] : nullptr; }

} // namespace

// Exported with default visibility, so a test can reach the state from outside the library.
extern "C" __attribute__((visibility("default"))) FakeScopeState* FakeScope_State() { return &gState; }

namespace {

// The stand-in device: one operation for each entry point, recording and
// scripted through gState.
struct FakeScope {
    ScopeWindow SetHwnd(ScopeWindow w) {
        // Logs only whether a window was given, so the log does not depend on handle values.
        Log("SetHwnd", w ? "window" : "0");
        return w;
    }
    std::int32_t SetDevice(std::int32_t d) {
        Log("SetDevice", std::to_string(d));
        return d;
    }
    void SetConfig(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
        Log("SetConfig",
            std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," + std::to_string(d));
    }
    std::int32_t Initialize(char* text) {
        // Records the incoming text before overwriting it, so a test can see both what was passed
        // and that the caller's buffer was written. The buffer must hold 12 bytes.
        gState.lastInitText = text ? text : "";
        Log("Initialize", gState.lastInitText);
        if (text) std::strcpy(text, "overwritten");
        return gState.initResult;
    }
    std::int32_t SetChnNum(std::int32_t n) {
        Log("SetChnNum", std::to_string(n));
        gState.chnNum = n;
        return n;
    }
    std::int32_t SetClockSource(std::int32_t s) {
        Log("SetClockSource", std::to_string(s));
        return s;
    }
    void SetChannel(std::int32_t c, std::int32_t att, std::int32_t cpl, std::int32_t phy, std::int32_t en, float off,
                    std::int32_t sens) {
        Log("SetChannel", std::to_string(c) + "," + std::to_string(att) + "," + std::to_string(cpl) + "," +
                              std::to_string(phy) + "," + std::to_string(en) + "," + F(off) + "," +
                              std::to_string(sens));
        if (FakeChannel* ch = Ch(c)) {
            ch->attitude = att;
            ch->coupling = cpl;
            ch->phy = phy;
            ch->enabled = en;
            ch->offset = off;
            ch->sensitivity = sens;
        }
    }
    std::int32_t SetTrigger(std::int32_t mode, std::int32_t type, std::int32_t chn, float delay, float hi, float lo,
                            std::int32_t method) {
        Log("SetTrigger", std::to_string(mode) + "," + std::to_string(type) + "," + std::to_string(chn) + "," +
                              F(delay) + "," + F(hi) + "," + F(lo) + "," + std::to_string(method));
        gState.trigMode = mode;
        gState.trigType = type;
        gState.trigChn = chn;
        gState.trigHi = hi;
        gState.trigLo = lo;
        return 0;
    }
    void SetTimebase(std::int32_t i, float p, std::int32_t n) {
        Log("SetTimebase", std::to_string(i) + "," + F(p) + "," + std::to_string(n));
        gState.timeBase = i;
    }
    std::int32_t SetSamplesNum(std::int32_t s, float sweep) {
        Log("SetSamplesNum", std::to_string(s) + "," + F(sweep));
        // Always reports 16000 samples, the same value GetSamplesPerChn returns.
        return 16000;
    }
    void Setup() { Log("Setup"); }
    void SetDirty() {
        Log("SetDirty");
        gState.dirty = 1;
    }
    void ClearDirty() {
        Log("ClearDirty");
        gState.dirty = 0;
    }
    std::int32_t IsDirty() {
        LogGet("IsDirty");
        return gState.dirty;
    }
    std::int32_t Start(std::int32_t freeRun) {
        Log("Start", std::to_string(freeRun));
        if (gState.startFreesRecord) {
            for (FakeChannel& c : gState.channels) {
                c.codes.clear();
                c.volts.clear();
            }
        }
        return gState.startResult;
    }
    std::int32_t Stop() {
        Log("Stop");
        return gState.stopResult;
    }
    std::int32_t Status() {
        // Scripted answers are used front first. Once they run out, every call answers
        // statusWhenEmpty, which is 1 by default.
        std::int32_t s = gState.statusWhenEmpty;
        if (!gState.statuses.empty()) {
            s = gState.statuses.front();
            gState.statuses.pop_front();
        }
        Log("Status", std::to_string(s));
        return s;
    }
    std::int32_t GetnPoints(std::int32_t c) {
        LogGet("GetnPoints", c);
        const FakeChannel* ch = Ch(c);
        // Reports the longer of the two records, so a test may script only codes or only volts.
        return ch ? static_cast<std::int32_t>(ch->codes.size() > ch->volts.size() ? ch->codes.size() : ch->volts.size())
                  : 0;
    }
    std::int16_t* GetCodes(std::int32_t c) {
        LogGet("GetCodes", c);
        FakeChannel* ch = Ch(c);
        // Null for an empty record, not a pointer to zero elements.
        return ch && !ch->codes.empty() ? ch->codes.data() : nullptr;
    }
    float* GetVolts(std::int32_t c) {
        LogGet("GetVolts", c);
        FakeChannel* ch = Ch(c);
        return ch && !ch->volts.empty() ? ch->volts.data() : nullptr;
    }
    // The same start time for every channel.
    double GetStartT(std::int32_t) { return 0.25; }
    float GetSamplePeriod() { return gState.samplePeriod; }
    std::int32_t GetSamplesPerChn() { return 16000; }
    std::int32_t GetActiveChnNum() {
        std::int32_t n = 0;
        // Counts the enabled flags of all four channels, whatever chnNum says.
        for (const auto& ch : gState.channels) n += ch.enabled != 0;
        return n;
    }
    std::int32_t GetChnEnabled(std::int32_t c) {
        const FakeChannel* ch = Ch(c);
        return ch && ch->enabled != 0 ? 1 : 0;
    }
    std::int32_t GetAttitude(std::int32_t c) { return Ch(c) ? Ch(c)->attitude : 0; }
    std::int32_t GetCoupling(std::int32_t c) { return Ch(c) ? Ch(c)->coupling : 0; }
    std::int32_t GetVoltsDiv(std::int32_t c) { return Ch(c) ? Ch(c)->sensitivity : 0; }
    float GetOffset(std::int32_t c) { return Ch(c) ? Ch(c)->offset : 0.0f; }
    std::int32_t GetVoltsMantissa(std::int32_t) { return gState.voltsMantissa; }
    std::int32_t GetVoltsExponent(std::int32_t) { return gState.voltsExponent; }
    std::int32_t GetTimeMantissa() { return gState.timeMantissa; }
    std::int32_t GetTimeExponent() { return gState.timeExponent; }
    std::int32_t GetTimeBase() { return gState.timeBase; }
    std::int32_t GetTrigMode() { return gState.trigMode; }
    std::int32_t GetTrigType() { return gState.trigType; }
    std::int32_t GetTrigChn() { return gState.trigChn; }
    float GetTrigLevelHi() { return gState.trigHi; }
    float GetTrigLevelLo() { return gState.trigLo; }
    std::int32_t GetnBits() { return gState.nBits; }
    float MaxSampleRate() { return 2.5e5f; }
    float MaxTriggerLevel() { return 10.0f; }
    float MinTriggerLevel() { return -10.0f; }
    std::int32_t InitVDiv() {
        Log("InitVDiv");
        // A fixed count that tests can tell apart from the control's built-in 10.
        return 7;
    }
    std::int32_t InitTDiv() {
        Log("InitTDiv");
        return gState.tdivCount;
    }
    // The index is scaled linearly: index 3 gives 1.5 here, and 0.003 in GetTDiv.
    float GetVDiv(std::int32_t i) { return 0.5f * static_cast<float>(i); }
    float GetTDiv(std::int32_t i) { return 0.001f * static_cast<float>(i); }
    std::int32_t GetErrMsg(std::int32_t code, char* buffer, std::int32_t len) {
        const std::string text = gState.errText + " " + std::to_string(code);
        // Writes errText, a space and the code, cut to len - 1 characters: code 5 gives "fake
        // engine failure 5".
        std::snprintf(buffer, static_cast<std::size_t>(len), "%s", text.c_str());
        return 0;
    }
};

FakeScope gFake;

} // namespace

void* Scope_Open() {
    Log("Open");
    // The handle is the state's address, so it is never null.
    return &gState;
}
#ifndef FAKE_SCOPE_NOCLOSE
// Left out when FAKE_SCOPE_NOCLOSE is defined, which gives the variant without Scope_Close.
std::int32_t Scope_Close() {
    Log("Close");
    return 1;
}
#endif

// Defined before the include, so the included export layer builds its entry points over FakeScope
// and gFake.
#define ZEMBRA_SCOPE_DEVICE FakeScope
#define ZEMBRA_SCOPE_DEVICE_INSTANCE() (&gFake)
#ifndef FAKE_SCOPE_NOERRMSG
// Left undefined under FAKE_SCOPE_NOERRMSG, which gives the variant without Scope_GetErrMsg.
#define ZEMBRA_SCOPE_DEVICE_HAS_ERRMSG 1
#endif
#include "scopeapi_exports.inc"
