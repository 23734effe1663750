// The exported Scope_* entry points of the real back end and the per-process
// map of device objects behind them. No exception leaves an entry point; a
// call that finds no device object answers 0, 0.0 or null.
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <new>
#include <unordered_map>

#include "kavonet_scope.h"
#include "scopeapi.h"
#include "scopeapi_decimal.h"

namespace zembra::scopekavonet {
namespace {

std::unordered_map<std::uint16_t, std::unique_ptr<KavonetScope>>& Instances() {
    static std::unordered_map<std::uint16_t, std::unique_ptr<KavonetScope>> instances;
    return instances;
}

std::uint16_t ProcessKey() { return static_cast<std::uint16_t>(static_cast<std::uint32_t>(::getpid()) & 0xFFFFu); }

KavonetScope* Device() {
    auto& instances = Instances();
    auto it = instances.find(ProcessKey());
    return it != instances.end() ? it->second.get() : nullptr;
}

template <typename R, typename Fn>
R Forward(R fallback, Fn&& fn) {
    try {
        KavonetScope* device = Device();
        return device != nullptr ? fn(*device) : fallback;
    } catch (...) {
        return fallback;
    }
}

template <typename Fn>
void ForwardVoid(Fn&& fn) {
    try {
        if (KavonetScope* device = Device()) {
            fn(*device);
        }
    } catch (...) {}
}

} // namespace
} // namespace zembra::scopekavonet

using zembra::scopeapi::SplitDecimal;
using zembra::scopekavonet::Forward;
using zembra::scopekavonet::ForwardVoid;
using zembra::scopekavonet::KavonetScope;

void* Scope_Open() {
    try {
        auto& instances = zembra::scopekavonet::Instances();
        instances.erase(zembra::scopekavonet::ProcessKey());
        auto device = std::make_unique<KavonetScope>();
        KavonetScope* raw = device.get();
        instances[zembra::scopekavonet::ProcessKey()] = std::move(device);
        return raw;
    } catch (...) {
        return nullptr;
    }
}

std::int32_t Scope_Close() {
    try {
        return zembra::scopekavonet::Instances().erase(zembra::scopekavonet::ProcessKey()) != 0 ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

ScopeWindow Scope_SetHwnd(ScopeWindow w) {
    return Forward<ScopeWindow>(0, [&](KavonetScope& d) { return d.SetHwnd(w); });
}
std::int32_t Scope_SetDevice(std::int32_t v) {
    return Forward<std::int32_t>(0, [&](KavonetScope& d) { return d.SetDevice(v); });
}
void Scope_SetConfig(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
std::int32_t Scope_Initialize(char* driver) {
    return Forward<std::int32_t>(zembra::scopeapi::kScopeNotOpened,
                                 [&](KavonetScope& d) { return d.Initialize(driver); });
}
std::int32_t Scope_SetChnNum(std::int32_t n) {
    return Forward<std::int32_t>(0, [&](KavonetScope& d) { return d.SetChnNum(n); });
}
std::int32_t Scope_SetClockSource(std::int32_t s) {
    return Forward<std::int32_t>(0, [&](KavonetScope& d) { return d.SetClockSource(s); });
}
void Scope_SetChannel(std::int32_t chn, std::int32_t attitude, std::int32_t coupling, std::int32_t phy,
                      std::int32_t enabled, float offset, std::int32_t sensitivity) {
    ForwardVoid([&](KavonetScope& d) { d.SetChannel(chn, attitude, coupling, phy, enabled, offset, sensitivity); });
}
std::int32_t Scope_SetTrigger(std::int32_t mode, std::int32_t type, std::int32_t channel, float delay, float hi,
                              float lo, std::int32_t method) {
    return Forward<std::int32_t>(
        0, [&](KavonetScope& d) { return d.SetTrigger(mode, type, channel, delay, hi, lo, method); });
}
void Scope_SetTimebase(std::int32_t index, float period, std::int32_t) {
    ForwardVoid([&](KavonetScope& d) { d.SetTimebase(index, period); });
}
std::int32_t Scope_SetSamplesNum(std::int32_t samples, float sweepTime) {
    return Forward<std::int32_t>(0, [&](KavonetScope& d) { return d.SetSamplesNum(samples, sweepTime); });
}
void Scope_Setup() {}
void Scope_SetDirty() {
    ForwardVoid([](KavonetScope& d) { d.SetDirty(); });
}
void Scope_ClearDirty() {
    ForwardVoid([](KavonetScope& d) { d.ClearDirty(); });
}
std::int32_t Scope_IsDirty() {
    return Forward<std::int32_t>(0, [](KavonetScope& d) { return d.IsDirty(); });
}
std::int32_t Scope_Start(std::int32_t freeRun) {
    return Forward<std::int32_t>(zembra::scopeapi::kScopeNotOpened, [&](KavonetScope& d) { return d.Start(freeRun); });
}
std::int32_t Scope_Stop() {
    return Forward<std::int32_t>(0, [](KavonetScope& d) { return d.Stop(); });
}
std::int32_t Scope_Status() {
    return Forward<std::int32_t>(zembra::scopeapi::kStatusNoTrigger, [](KavonetScope& d) { return d.Status(); });
}
std::int32_t Scope_GetnPoints(std::int32_t chn) {
    return Forward<std::int32_t>(0, [&](KavonetScope& d) { return d.GetnPoints(chn); });
}
std::int16_t* Scope_GetCodes(std::int32_t chn) {
    return Forward<std::int16_t*>(nullptr, [&](KavonetScope& d) { return d.GetCodes(chn); });
}
float* Scope_GetVolts(std::int32_t chn) {
    return Forward<float*>(nullptr, [&](KavonetScope& d) { return d.GetVolts(chn); });
}
double Scope_GetStartT(std::int32_t) { return 0.0; }
float Scope_GetSamplePeriod() {
    return Forward<float>(0.0f, [](KavonetScope& d) { return d.GetSamplePeriod(); });
}
std::int32_t Scope_GetSamplesPerChn() {
    return Forward<std::int32_t>(0, [](KavonetScope& d) { return d.GetSamplesPerChn(); });
}
std::int32_t Scope_GetActiveChnNum() {
    return Forward<std::int32_t>(0, [](KavonetScope& d) { return d.ActiveCount(); });
}
std::int32_t Scope_GetChnEnabled(std::int32_t chn) {
    return Forward<std::int32_t>(0, [&](KavonetScope& d) { return d.IsActive(chn) ? 1 : 0; });
}
std::int32_t Scope_GetAttitude(std::int32_t chn) {
    return Forward<std::int32_t>(0, [&](KavonetScope& d) {
        auto* c = d.Channel(chn);
        return c ? c->attitude : 0;
    });
}
std::int32_t Scope_GetCoupling(std::int32_t chn) {
    return Forward<std::int32_t>(0, [&](KavonetScope& d) {
        auto* c = d.Channel(chn);
        return c ? c->coupling : 0;
    });
}
std::int32_t Scope_GetVoltsDiv(std::int32_t chn) {
    return Forward<std::int32_t>(0, [&](KavonetScope& d) {
        auto* c = d.Channel(chn);
        return c ? c->sensitivity : 0;
    });
}
float Scope_GetOffset(std::int32_t chn) {
    return Forward<float>(0.0f, [&](KavonetScope& d) {
        auto* c = d.Channel(chn);
        return c ? c->offset : 0.0f;
    });
}
std::int32_t Scope_GetVoltsMantissa(std::int32_t chn) {
    return Forward<std::int32_t>(0, [&](KavonetScope& d) {
        auto* c = d.Channel(chn);
        return c ? SplitDecimal(c->range).mantissa : 0;
    });
}
std::int32_t Scope_GetVoltsExponent(std::int32_t chn) {
    return Forward<std::int32_t>(0, [&](KavonetScope& d) {
        auto* c = d.Channel(chn);
        return c ? SplitDecimal(c->range).exponent : 0;
    });
}
std::int32_t Scope_GetTimeMantissa() {
    return Forward<std::int32_t>(0, [](KavonetScope& d) { return SplitDecimal(d.GetSamplePeriod()).mantissa; });
}
std::int32_t Scope_GetTimeExponent() {
    return Forward<std::int32_t>(0, [](KavonetScope& d) { return SplitDecimal(d.GetSamplePeriod()).exponent; });
}
std::int32_t Scope_GetTimeBase() {
    return Forward<std::int32_t>(0, [](KavonetScope& d) { return d.TimeBase(); });
}
std::int32_t Scope_GetTrigMode() {
    return Forward<std::int32_t>(0, [](KavonetScope& d) { return d.trigger().mode; });
}
std::int32_t Scope_GetTrigType() {
    return Forward<std::int32_t>(0, [](KavonetScope& d) { return d.trigger().type; });
}
std::int32_t Scope_GetTrigChn() {
    return Forward<std::int32_t>(0, [](KavonetScope& d) { return d.trigger().channel; });
}
float Scope_GetTrigLevelHi() {
    return Forward<float>(0.0f, [](KavonetScope& d) { return d.GetTrigLevel(true); });
}
float Scope_GetTrigLevelLo() {
    return Forward<float>(0.0f, [](KavonetScope& d) { return d.GetTrigLevel(false); });
}
std::int32_t Scope_GetnBits() {
    return Forward<std::int32_t>(0, [](KavonetScope& d) { return d.nBits(); });
}
float Scope_MaxSampleRate() {
    return Forward<float>(0.0f, [](KavonetScope& d) { return d.MaxSampleRate(); });
}
float Scope_MaxTriggerLevel() {
    return Forward<float>(0.0f, [](KavonetScope& d) { return d.MaxTriggerLevel(); });
}
float Scope_MinTriggerLevel() {
    return Forward<float>(0.0f, [](KavonetScope& d) { return d.MinTriggerLevel(); });
}
std::int32_t Scope_InitVDiv(std::int32_t) {
    return Forward<std::int32_t>(0, [](KavonetScope& d) { return d.InitVDiv(); });
}
std::int32_t Scope_InitTDiv(std::int32_t) {
    return Forward<std::int32_t>(0, [](KavonetScope& d) { return d.InitTDiv(); });
}
float Scope_GetVDiv(std::int32_t i) {
    return Forward<float>(1.0f, [&](KavonetScope& d) { return d.GetVDiv(i); });
}
float Scope_GetTDiv(std::int32_t i) {
    return Forward<float>(0.001f, [&](KavonetScope& d) { return d.GetTDiv(i); });
}
std::int32_t Scope_GetErrMsg(std::int32_t code, char* buffer, std::int32_t len) {
    return Forward<std::int32_t>(-1, [&](KavonetScope& d) { return d.GetErrMsg(code, buffer, len); });
}

// Test hook: the next sample-ring allocation of Scope_Start fails.
ZEMBRA_C_EXPORT void ZmbhKavonetTest_FailNextRingAllocation(std::int32_t fail) {
    KavonetScope::FailNextRingAllocation(fail != 0);
}

// Test hook: the bytes of the largest sample ring Scope_Start asked for since
// the last call.
ZEMBRA_C_EXPORT std::int64_t ZmbhKavonetTest_TakeLargestRing() {
    return static_cast<std::int64_t>(KavonetScope::TakeLargestRing());
}
