// The exported Scope_* entry points of the simulated back end and the
// per-process map of device objects behind them. No exception leaves an entry
// point; a call that finds no device object answers 0, 0.0 or null.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <unordered_map>

#include "demo_scope.h"
#include "scopeapi.h"

namespace zembra::scopedemo {
namespace {

// One map per loaded library, from the low 16 bits of the calling process's
// id to its device object; emptied when the library is unloaded.
std::unordered_map<std::uint16_t, std::unique_ptr<DemoScope>>& Instances() {
    static std::unordered_map<std::uint16_t, std::unique_ptr<DemoScope>> instances;
    return instances;
}

// The calling process's key, found once per process: every entry point
// needs it, and asking the kernel each time cost a system call per entry. A
// forked child finds its own again (the fork handler forgets the parent's).
constexpr std::uint32_t kNoKey = 0xFFFFFFFFu;
std::atomic<std::uint32_t> g_processKey{kNoKey};

[[maybe_unused]] const int g_forkHandler =
    ::pthread_atfork(nullptr, nullptr, [] { g_processKey.store(kNoKey, std::memory_order_relaxed); });

std::uint16_t ProcessKey() {
    std::uint32_t key = g_processKey.load(std::memory_order_relaxed);
    if (key == kNoKey) {
        key = static_cast<std::uint32_t>(::getpid()) & 0xFFFFu;
        g_processKey.store(key, std::memory_order_relaxed);
    }
    return static_cast<std::uint16_t>(key);
}

DemoScope* Device() {
    auto& instances = Instances();
    auto it = instances.find(ProcessKey());
    return it != instances.end() ? it->second.get() : nullptr;
}

// Forwards to the device's operation, or gives the fallback when there is
// none or the operation fails with an exception (none may cross the C
// interface).
template <typename R, typename Fn>
R Forward(R fallback, Fn&& fn) {
    try {
        DemoScope* device = Device();
        return device != nullptr ? fn(*device) : fallback;
    } catch (...) {
        return fallback;
    }
}

template <typename Fn>
void ForwardVoid(Fn&& fn) {
    try {
        if (DemoScope* device = Device()) {
            fn(*device);
        }
    } catch (...) {}
}

} // namespace
} // namespace zembra::scopedemo

using zembra::scopedemo::DemoScope;
using zembra::scopedemo::Forward;
using zembra::scopedemo::ForwardVoid;

void* Scope_Open() {
    try {
        auto device = std::make_unique<DemoScope>();
        DemoScope* raw = device.get();
        zembra::scopedemo::Instances()[zembra::scopedemo::ProcessKey()] = std::move(device);
        return raw;
    } catch (...) {
        return nullptr;
    }
}

std::int32_t Scope_Close() {
    try {
        auto& instances = zembra::scopedemo::Instances();
        auto it = instances.find(zembra::scopedemo::ProcessKey());
        if (it == instances.end()) {
            return 0;
        }
        if (it->second) {
            it->second->Stop();
        }
        instances.erase(it);
        return 1;
    } catch (...) {
        return 0;
    }
}

ScopeWindow Scope_SetHwnd(ScopeWindow window) {
    return Forward<ScopeWindow>(0, [&](DemoScope& d) { return d.SetHwnd(window); });
}
std::int32_t Scope_SetDevice(std::int32_t device) {
    return Forward<std::int32_t>(0, [&](DemoScope& d) { return d.SetDevice(device); });
}
void Scope_SetConfig(std::int32_t boardType, std::int32_t baseAddr, std::int32_t numExp, std::int32_t emulate) {
    ForwardVoid([&](DemoScope& d) { d.SetConfig(boardType, baseAddr, numExp, emulate); });
}
std::int32_t Scope_Initialize(char* driver) {
    return Forward<std::int32_t>(zembra::scopeapi::kScopeNotOpened, [&](DemoScope& d) { return d.Initialize(driver); });
}
std::int32_t Scope_SetChnNum(std::int32_t n) {
    return Forward<std::int32_t>(0, [&](DemoScope& d) { return d.SetChnNum(n); });
}
std::int32_t Scope_SetClockSource(std::int32_t source) {
    return Forward<std::int32_t>(0, [&](DemoScope& d) { return d.SetClockSource(source); });
}
void Scope_SetChannel(std::int32_t chn, std::int32_t attitude, std::int32_t coupling, std::int32_t phyChannel,
                      std::int32_t enabled, float offset, std::int32_t sensitivity) {
    ForwardVoid([&](DemoScope& d) { d.SetChannel(chn, attitude, coupling, phyChannel, enabled, offset, sensitivity); });
}
std::int32_t Scope_SetTrigger(std::int32_t mode, std::int32_t type, std::int32_t channel, float delay, float levelHi,
                              float levelLo, std::int32_t method) {
    return Forward<std::int32_t>(
        0, [&](DemoScope& d) { return d.SetTrigger(mode, type, channel, delay, levelHi, levelLo, method); });
}
void Scope_SetTimebase(std::int32_t index, float period, std::int32_t channels) {
    ForwardVoid([&](DemoScope& d) { d.SetTimebase(index, period, channels); });
}
std::int32_t Scope_SetSamplesNum(std::int32_t samples, float sweepTime) {
    return Forward<std::int32_t>(0, [&](DemoScope& d) { return d.SetSamplesNum(samples, sweepTime); });
}
void Scope_Setup() {
    ForwardVoid([](DemoScope& d) { d.Setup(); });
}
void Scope_SetDirty() {
    ForwardVoid([](DemoScope& d) { d.SetDirty(); });
}
void Scope_ClearDirty() {
    ForwardVoid([](DemoScope& d) { d.ClearDirty(); });
}
std::int32_t Scope_IsDirty() {
    return Forward<std::int32_t>(0, [](DemoScope& d) { return d.IsDirty(); });
}
std::int32_t Scope_Start(std::int32_t freeRun) {
    return Forward<std::int32_t>(0, [&](DemoScope& d) { return d.Start(freeRun); });
}
std::int32_t Scope_Stop() {
    return Forward<std::int32_t>(0, [](DemoScope& d) { return d.Stop(); });
}
std::int32_t Scope_Status() {
    return Forward<std::int32_t>(zembra::scopeapi::kStatusNoTrigger, [](DemoScope& d) { return d.Status(); });
}
std::int32_t Scope_GetnPoints(std::int32_t chn) {
    return Forward<std::int32_t>(0, [&](DemoScope& d) { return d.GetnPoints(chn); });
}
std::int16_t* Scope_GetCodes(std::int32_t chn) {
    return Forward<std::int16_t*>(nullptr, [&](DemoScope& d) { return d.GetCodes(chn); });
}
float* Scope_GetVolts(std::int32_t chn) {
    return Forward<float*>(nullptr, [&](DemoScope& d) { return d.GetVolts(chn); });
}
double Scope_GetStartT(std::int32_t chn) {
    return Forward<double>(0.0, [&](DemoScope& d) { return d.GetStartT(chn); });
}
float Scope_GetSamplePeriod() {
    return Forward<float>(0.0f, [](DemoScope& d) { return d.GetSamplePeriod(); });
}
std::int32_t Scope_GetSamplesPerChn() {
    return Forward<std::int32_t>(0, [](DemoScope& d) { return d.GetSamplesPerChn(); });
}
std::int32_t Scope_GetActiveChnNum() {
    return Forward<std::int32_t>(0, [](DemoScope& d) { return d.GetActiveChnNum(); });
}
std::int32_t Scope_GetChnEnabled(std::int32_t chn) {
    return Forward<std::int32_t>(0, [&](DemoScope& d) { return d.GetChnEnabled(chn); });
}
std::int32_t Scope_GetAttitude(std::int32_t chn) {
    return Forward<std::int32_t>(0, [&](DemoScope& d) { return d.GetAttitude(chn); });
}
std::int32_t Scope_GetCoupling(std::int32_t chn) {
    return Forward<std::int32_t>(0, [&](DemoScope& d) { return d.GetCoupling(chn); });
}
std::int32_t Scope_GetVoltsDiv(std::int32_t chn) {
    return Forward<std::int32_t>(0, [&](DemoScope& d) { return d.GetVoltsDiv(chn); });
}
float Scope_GetOffset(std::int32_t chn) {
    return Forward<float>(0.0f, [&](DemoScope& d) { return d.GetOffset(chn); });
}
std::int32_t Scope_GetVoltsMantissa(std::int32_t chn) {
    return Forward<std::int32_t>(0, [&](DemoScope& d) { return d.GetVoltsMantissa(chn); });
}
std::int32_t Scope_GetVoltsExponent(std::int32_t chn) {
    return Forward<std::int32_t>(0, [&](DemoScope& d) { return d.GetVoltsExponent(chn); });
}
std::int32_t Scope_GetTimeMantissa() {
    return Forward<std::int32_t>(0, [](DemoScope& d) { return d.GetTimeMantissa(); });
}
std::int32_t Scope_GetTimeExponent() {
    return Forward<std::int32_t>(0, [](DemoScope& d) { return d.GetTimeExponent(); });
}
std::int32_t Scope_GetTimeBase() {
    return Forward<std::int32_t>(0, [](DemoScope& d) { return d.GetTimeBase(); });
}
std::int32_t Scope_GetTrigMode() {
    return Forward<std::int32_t>(0, [](DemoScope& d) { return d.GetTrigMode(); });
}
std::int32_t Scope_GetTrigType() {
    return Forward<std::int32_t>(0, [](DemoScope& d) { return d.GetTrigType(); });
}
std::int32_t Scope_GetTrigChn() {
    return Forward<std::int32_t>(0, [](DemoScope& d) { return d.GetTrigChn(); });
}
float Scope_GetTrigLevelHi() {
    return Forward<float>(0.0f, [](DemoScope& d) { return d.GetTrigLevelHi(); });
}
float Scope_GetTrigLevelLo() {
    return Forward<float>(0.0f, [](DemoScope& d) { return d.GetTrigLevelLo(); });
}
std::int32_t Scope_GetnBits() {
    return Forward<std::int32_t>(0, [](DemoScope& d) { return d.GetnBits(); });
}
float Scope_MaxSampleRate() {
    return Forward<float>(0.0f, [](DemoScope& d) { return d.MaxSampleRate(); });
}
float Scope_MaxTriggerLevel() {
    return Forward<float>(0.0f, [](DemoScope& d) { return d.MaxTriggerLevel(); });
}
float Scope_MinTriggerLevel() {
    return Forward<float>(0.0f, [](DemoScope& d) { return d.MinTriggerLevel(); });
}
std::int32_t Scope_InitVDiv(std::int32_t) {
    return Forward<std::int32_t>(0, [](DemoScope& d) { return d.InitVDiv(); });
}
std::int32_t Scope_InitTDiv(std::int32_t) {
    return Forward<std::int32_t>(0, [](DemoScope& d) { return d.InitTDiv(); });
}
float Scope_GetVDiv(std::int32_t index) {
    return Forward<float>(1.0f, [&](DemoScope& d) { return d.GetVDiv(index); });
}
float Scope_GetTDiv(std::int32_t index) {
    return Forward<float>(0.001f, [&](DemoScope& d) { return d.GetTDiv(index); });
}
