// A stand-in acquisition back end for the control's tests: every Scope_*
// entry point (less Scope_GetErrMsg or Scope_Close in two variants), driven
// by the script in FakeScopeState and recording each call.
#include <cstdio>
#include <cstring>
#include <string>

#include "fake_scope.h"
#include "scopeapi.h"

namespace {

FakeScopeState gState;

void Log(const char* name, const std::string& args = {}) {
    gState.calls.push_back(std::string(name) + "(" + args + ")");
}
void LogGet(const char* name, std::int32_t arg = -1) {
    if (gState.logGetters) Log(name, arg >= 0 ? std::to_string(arg) : std::string());
}
std::string F(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", static_cast<double>(v));
    return b;
}
FakeChannel* Ch(std::int32_t c) { return c >= 0 && c < 4 ? &gState.channels[c] : nullptr; }

} // namespace

extern "C" __attribute__((visibility("default"))) FakeScopeState* FakeScope_State() { return &gState; }

void* Scope_Open() {
    Log("Open");
    return &gState;
}
#ifndef FAKE_SCOPE_NOCLOSE
std::int32_t Scope_Close() {
    Log("Close");
    return 1;
}
#endif
ScopeWindow Scope_SetHwnd(ScopeWindow w) {
    Log("SetHwnd", w ? "window" : "0");
    return w;
}
std::int32_t Scope_SetDevice(std::int32_t d) {
    Log("SetDevice", std::to_string(d));
    return d;
}
void Scope_SetConfig(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    Log("SetConfig", std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," + std::to_string(d));
}
std::int32_t Scope_Initialize(char* text) {
    gState.lastInitText = text ? text : "";
    Log("Initialize", gState.lastInitText);
    if (text) std::strcpy(text, "overwritten");
    return gState.initResult;
}
std::int32_t Scope_SetChnNum(std::int32_t n) {
    Log("SetChnNum", std::to_string(n));
    gState.chnNum = n;
    return n;
}
std::int32_t Scope_SetClockSource(std::int32_t s) {
    Log("SetClockSource", std::to_string(s));
    return s;
}
void Scope_SetChannel(std::int32_t c, std::int32_t att, std::int32_t cpl, std::int32_t phy, std::int32_t en, float off,
                      std::int32_t sens) {
    Log("SetChannel", std::to_string(c) + "," + std::to_string(att) + "," + std::to_string(cpl) + "," +
                          std::to_string(phy) + "," + std::to_string(en) + "," + F(off) + "," + std::to_string(sens));
    if (FakeChannel* ch = Ch(c)) {
        ch->attitude = att;
        ch->coupling = cpl;
        ch->phy = phy;
        ch->enabled = en;
        ch->offset = off;
        ch->sensitivity = sens;
    }
}
std::int32_t Scope_SetTrigger(std::int32_t mode, std::int32_t type, std::int32_t chn, float delay, float hi, float lo,
                              std::int32_t method) {
    Log("SetTrigger", std::to_string(mode) + "," + std::to_string(type) + "," + std::to_string(chn) + "," + F(delay) +
                          "," + F(hi) + "," + F(lo) + "," + std::to_string(method));
    gState.trigMode = mode;
    gState.trigType = type;
    gState.trigChn = chn;
    gState.trigHi = hi;
    gState.trigLo = lo;
    return 0;
}
void Scope_SetTimebase(std::int32_t i, float p, std::int32_t n) {
    Log("SetTimebase", std::to_string(i) + "," + F(p) + "," + std::to_string(n));
    gState.timeBase = i;
}
std::int32_t Scope_SetSamplesNum(std::int32_t s, float sweep) {
    Log("SetSamplesNum", std::to_string(s) + "," + F(sweep));
    return 16000;
}
void Scope_Setup() { Log("Setup"); }
void Scope_SetDirty() {
    Log("SetDirty");
    gState.dirty = 1;
}
void Scope_ClearDirty() {
    Log("ClearDirty");
    gState.dirty = 0;
}
std::int32_t Scope_IsDirty() {
    LogGet("IsDirty");
    return gState.dirty;
}
std::int32_t Scope_Start(std::int32_t freeRun) {
    Log("Start", std::to_string(freeRun));
    return gState.startResult;
}
std::int32_t Scope_Stop() {
    Log("Stop");
    return gState.stopResult;
}
std::int32_t Scope_Status() {
    std::int32_t s = gState.statusWhenEmpty;
    if (!gState.statuses.empty()) {
        s = gState.statuses.front();
        gState.statuses.pop_front();
    }
    Log("Status", std::to_string(s));
    return s;
}
std::int32_t Scope_GetnPoints(std::int32_t c) {
    LogGet("GetnPoints", c);
    const FakeChannel* ch = Ch(c);
    return ch ? static_cast<std::int32_t>(ch->codes.size() > ch->volts.size() ? ch->codes.size() : ch->volts.size())
              : 0;
}
std::int16_t* Scope_GetCodes(std::int32_t c) {
    LogGet("GetCodes", c);
    FakeChannel* ch = Ch(c);
    return ch && !ch->codes.empty() ? ch->codes.data() : nullptr;
}
float* Scope_GetVolts(std::int32_t c) {
    LogGet("GetVolts", c);
    FakeChannel* ch = Ch(c);
    return ch && !ch->volts.empty() ? ch->volts.data() : nullptr;
}
double Scope_GetStartT(std::int32_t) { return 0.25; }
float Scope_GetSamplePeriod() { return gState.samplePeriod; }
std::int32_t Scope_GetSamplesPerChn() { return 16000; }
std::int32_t Scope_GetActiveChnNum() {
    std::int32_t n = 0;
    for (const auto& ch : gState.channels) n += ch.enabled != 0;
    return n;
}
std::int32_t Scope_GetChnEnabled(std::int32_t c) {
    const FakeChannel* ch = Ch(c);
    return ch && ch->enabled != 0 ? 1 : 0;
}
std::int32_t Scope_GetAttitude(std::int32_t c) { return Ch(c) ? Ch(c)->attitude : 0; }
std::int32_t Scope_GetCoupling(std::int32_t c) { return Ch(c) ? Ch(c)->coupling : 0; }
std::int32_t Scope_GetVoltsDiv(std::int32_t c) { return Ch(c) ? Ch(c)->sensitivity : 0; }
float Scope_GetOffset(std::int32_t c) { return Ch(c) ? Ch(c)->offset : 0.0f; }
std::int32_t Scope_GetVoltsMantissa(std::int32_t) { return gState.voltsMantissa; }
std::int32_t Scope_GetVoltsExponent(std::int32_t) { return gState.voltsExponent; }
std::int32_t Scope_GetTimeMantissa() { return gState.timeMantissa; }
std::int32_t Scope_GetTimeExponent() { return gState.timeExponent; }
std::int32_t Scope_GetTimeBase() { return gState.timeBase; }
std::int32_t Scope_GetTrigMode() { return gState.trigMode; }
std::int32_t Scope_GetTrigType() { return gState.trigType; }
std::int32_t Scope_GetTrigChn() { return gState.trigChn; }
float Scope_GetTrigLevelHi() { return gState.trigHi; }
float Scope_GetTrigLevelLo() { return gState.trigLo; }
std::int32_t Scope_GetnBits() { return gState.nBits; }
float Scope_MaxSampleRate() { return 2.5e5f; }
float Scope_MaxTriggerLevel() { return 10.0f; }
float Scope_MinTriggerLevel() { return -10.0f; }
std::int32_t Scope_InitVDiv(std::int32_t) {
    Log("InitVDiv");
    return 7;
}
std::int32_t Scope_InitTDiv(std::int32_t) {
    Log("InitTDiv");
    return gState.tdivCount;
}
float Scope_GetVDiv(std::int32_t i) { return 0.5f * static_cast<float>(i); }
float Scope_GetTDiv(std::int32_t i) { return 0.001f * static_cast<float>(i); }
#ifndef FAKE_SCOPE_NOERRMSG
std::int32_t Scope_GetErrMsg(std::int32_t code, char* buffer, std::int32_t len) {
    const std::string text = gState.errText + " " + std::to_string(code);
    std::snprintf(buffer, static_cast<std::size_t>(len), "%s", text.c_str());
    return 0;
}
#endif
