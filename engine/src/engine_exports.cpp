// The engine's exported C entry points, each a thin call into the process's
// engine, and the texts of its result codes.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine.h"

namespace zembra::engine {
namespace {

// Reported by GetKavonetVersion in the low 16 bits, below the interface version.
constexpr std::uint32_t kDriverVersion = 0x0104;
constexpr std::uint32_t kInterfaceVersion = 0x0002;

// One entry of the result-code texts; ReturnMessageString looks codes up here before asking the
// engine for a vendor or model text.
struct MessageText {
    std::uint16_t code;
    const char* text;
};
constexpr MessageText kTexts[] = {
    {kKvOk, "No error"},
    {kKvErrBadDevice, "Invalid device number"},
    {kKvErrBadSubsystem, "Invalid subsystem"},
    {kKvErrBadMode, "Request mode not supported by the device"},
    {kKvErrNullPointer, "Invalid or null address in service request"},
    {kKvErrBadChannel, "Invalid channel"},
    {kKvErrBadGain, "Invalid gain code"},
    {kKvErrRateTooHigh, "Sample rate too high"},
    {kKvErrBadBufferList, "Invalid buffer list"},
    {kKvErrBusy, "Device busy"},
    {kKvErrInvalidRequest, "Invalid service request"},
    {kKvErrBadEvent, "Invalid event"},
    {kKvErrBadFormat, "Invalid data format"},
    {kKvErrNoDriver, "No driver open"},
    {kKvErrBadOperation, "Operation not supported"},
    {kKvErrBadSize, "Invalid size"},
    {kKvErrBadValue, "Invalid data value"},
    {kKvErrBadEventHandle, "Invalid event handle"},
    {kKvErrNoMemory, "Not enough memory for the sample buffers"},
    {kKvNoticeCode, "Zembra simulated acquisition engine"},
};

} // namespace
} // namespace zembra::engine

using namespace zembra::engine;

// Gives 1 only when the handle is open; Select also makes it the calling thread's current driver.
std::int32_t SelectKavonet(KvHandle driver) { return TheEngine().Select(driver) ? 1 : 0; }
// The window is ignored. For an empty name, a pattern with * or ?, or the find-driver name, Open
// writes the first driver's name back into the caller's buffer (up to 79 characters plus a
// terminator), so the buffer must hold 80 bytes.
KvHandle OpenKavonet(KvWindow, char* name) { return TheEngine().Open(name); }
void CloseKavonet(KvHandle driver) { TheEngine().Close(driver); }
std::int32_t GetModuleFileName16(KvHandle driver, char* buffer, std::int32_t len) {
    return TheEngine().FileName(driver, buffer, len);
}
// Goes through the static Execute, which may answer a repeated buffer conversion from the thread's
// plan without making or locking the engine.
std::uint16_t Kavonet(KvServiceRequest* request) { return Engine::Execute(request); }
std::uint16_t AuditServiceRequest(KvServiceRequest* request) { return TheEngine().Audit(request, false); }
// The same audit as AuditServiceRequest, but asked to bring the request to its minimum.
std::uint16_t KVMinPeriod(KvServiceRequest* request) { return TheEngine().Audit(request, true); }
// Interface version in the high half, driver version in the low: (0x0002 << 16) | 0x0104 gives
// 0x00020104.
std::uint32_t GetKavonetVersion() { return (kInterfaceVersion << 16) | kDriverVersion; }

std::int32_t ReturnMessageString(KvWindow, std::uint16_t code, char* buffer, std::uint16_t len) {
    // Severity bits that Finish sets above 0x3FFF are masked off, so an error returned by Kavonet
    // finds its text here; the notice code is kept whole because masking would change it.
    const std::uint16_t key = code == kKvNoticeCode ? code : static_cast<std::uint16_t>(code & 0x3FFF);
    std::string text = "Unknown error " + std::to_string(key);
    bool found = false;
    for (const MessageText& t : kTexts) {
        if (t.code == key) {
            text = t.text;
            found = true;
            break;
        }
    }
    // Codes without a text may be the vendor code or a model code; when DescriptorText returns
    // false the text stays "Unknown error N".
    if (!found) {
        TheEngine().DescriptorText(key, text);
    }
    // The copy is cut to len - 1 characters, but the full length is returned, so a caller can tell
    // the text was truncated.
    if (buffer != nullptr && len > 0) {
        const std::size_t n = std::min<std::size_t>(text.size(), std::size_t{len} - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<std::int32_t>(text.size());
}

KvHandle GetLDD(KvWindow window, std::int32_t device) { return TheEngine().GetLdd(window, device); }
KvLDD* LockLDD(KvHandle ldd) { return TheEngine().LockLdd(ldd); }
// Does nothing; the pointer LockLDD gave needs no release here.
void UnlockLDD(KvLDD*) {}
void FreeLDD(KvHandle ldd) { TheEngine().FreeLdd(ldd); }

// The first argument is ignored. The memory is zero-filled and mapped into the engine's address
// table. If mapping fails, the memory is freed and 0 returned.
KvAddress BufAlloc(std::int32_t, std::int32_t bytes) {
    if (bytes <= 0) {
        return 0;
    }
    void* p = std::calloc(static_cast<std::size_t>(bytes), 1);
    if (p == nullptr) {
        return 0;
    }
    const KvAddress address = TheEngine().addresses().Map(p, static_cast<std::uint32_t>(bytes));
    if (address == 0) {
        std::free(p);
    }
    return address;
}

void BufFree(KvAddress buffer) {
    // Resolving with a length of 1 recovers the pointer. The pointer is freed only when Unmap
    // succeeds, so an address that is unknown or already freed frees nothing.
    void* p = TheEngine().addresses().Resolve(buffer, 1);
    if (p != nullptr && TheEngine().addresses().Unmap(buffer)) {
        std::free(p);
    }
}

std::int16_t Gain2Code(std::int32_t device, std::int32_t subsystem, float gain) {
    KvGainEntry g{};
    // Multipliers are compared for exact float equality; with no match the answer is -1.
    return TheEngine().GainByMultiplier(device, subsystem, gain, g) ? g.code : std::int16_t{-1};
}
void Code2Gain(std::int32_t device, std::int32_t subsystem, std::int32_t code, float* gain) {
    KvGainEntry g{};
    // 0.0 is written when no gain entry has the code.
    if (gain != nullptr) {
        *gain = TheEngine().GainByCode(device, subsystem, code, g) ? g.multiplier : 0.0f;
    }
}

// Uses the device's tic period, or 1e-7 s when the device is not found: 100 tics give 1e-5 s.
void Tics2Sec(std::int32_t device, std::int32_t, std::int32_t, std::int32_t tics, float* seconds) {
    if (seconds != nullptr) {
        *seconds = static_cast<float>(double(tics) * double(TheEngine().TicPeriod(device)));
    }
}

std::int32_t Sec2Tics(std::int32_t device, std::int32_t, std::int32_t, float seconds) {
    const double tics = double(seconds) / double(TheEngine().TicPeriod(device));
    // Zero, negative or NaN seconds give 0; large values saturate at INT32_MAX. Example: 0.001 s
    // at 1e-7 s per tic gives 10000 tics.
    if (!(tics > 0.0)) {
        return 0;
    }
    return tics >= 2147483647.0 ? INT32_MAX : static_cast<std::int32_t>(std::llround(tics));
}

std::int32_t Samples2Bytes(std::int32_t device, std::int32_t subsystem, std::int32_t, std::int32_t count) {
    // The product is taken in 64 bits and clamped, so a large count cannot overflow.
    const std::int64_t bytes = std::int64_t{count} * TheEngine().BytesPerSample(device, subsystem);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(bytes, INT32_MIN, INT32_MAX));
}
std::int32_t Bytes2Samples(std::int32_t device, std::int32_t subsystem, std::int32_t, std::int32_t count) {
    // The max keeps a zero sample size from dividing by zero.
    return count / std::max(1, TheEngine().BytesPerSample(device, subsystem));
}

std::int32_t Volts2Code(std::int32_t device, std::int32_t subsystem, float volts) {
    KvGainEntry g{};
    std::int32_t bits = 12;
    // Uses the subsystem's first gain entry and resolution, or the fallback gain and 12 bits when
    // the device or subsystem has none.
    TheEngine().DefaultRange(device, subsystem, g, bits);
    const double span = double(g.maxVolts) - g.minVolts;
    if (!(span > 0.0) || !std::isfinite(volts)) {
        return 0;
    }
    return static_cast<std::int32_t>(Quantize(volts, g, bits));
}

void Code2Volts(std::int32_t device, std::int32_t subsystem, std::int32_t code, float* volts) {
    if (volts == nullptr) {
        return;
    }
    KvGainEntry g{};
    std::int32_t bits = 12;
    TheEngine().DefaultRange(device, subsystem, g, bits);
    *volts = static_cast<float>(g.minVolts +
                                double(code) * (double(g.maxVolts) - g.minVolts) / double(std::uint64_t{1} << bits));
}

std::int32_t GetEvent(KvEventRecord* record, KvWindow window, std::int32_t eventHandle) {
    // The caller must fill record->size with the struct size; otherwise the null-pointer error
    // code is returned.
    if (record == nullptr || record->size != static_cast<std::int32_t>(sizeof(KvEventRecord))) {
        return kKvErrNullPointer;
    }
    return TheEngine().Event(window, eventHandle, *record);
}

std::uint8_t KvPortIn(std::uint16_t port) { return TheEngine().PortIn(port); }
void KvPortOut(std::uint16_t port, std::uint8_t value) { TheEngine().PortOut(port, value); }
std::uint16_t KvPortInW(std::uint16_t port) {
    // Little-endian: port supplies the low byte and port + 1 the high byte; port 0xFFFF takes its
    // high byte from port 0.
    return static_cast<std::uint16_t>(TheEngine().PortIn(port) |
                                      (TheEngine().PortIn(static_cast<std::uint16_t>(port + 1)) << 8));
}
void KvPortOutW(std::uint16_t port, std::uint16_t value) {
    TheEngine().PortOut(port, static_cast<std::uint8_t>(value & 0xFF));
    TheEngine().PortOut(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

KvAddress KvMapMemory(void* p, std::uint32_t len) { return TheEngine().addresses().Map(p, len); }
std::int32_t KvUnmapMemory(KvAddress address) { return TheEngine().addresses().Unmap(address) ? 1 : 0; }
void* KvResolveAddress(KvAddress address, std::uint32_t len) { return TheEngine().addresses().Resolve(address, len); }

// Either setting clears every acquisition and restarts time at 0. The real-time setting also
// starts the ticker.
void KvSimUseManualClock(std::int32_t manual) { TheEngine().UseManualClock(manual != 0); }
// Has no effect unless the manual clock is in use and the step is positive.
void KvSimAdvance(std::int64_t nanoseconds) { TheEngine().Advance(nanoseconds); }
std::int64_t KvSimNow() { return TheEngine().Now(); }
std::int32_t KvSimSetSignal(std::int32_t channel, std::int32_t shape, double amplitude, double frequency,
                            double offset) {
    return TheEngine().SetSignal(channel, shape, amplitude, frequency, offset) ? 1 : 0;
}
double KvSimSignal(std::int32_t channel, double seconds) { return TheEngine().Signal(channel, seconds); }
// Moves the plan generation on, so no cached conversion plan answers before the injected result is
// taken.
void KvSimInjectResult(std::int32_t op, std::uint16_t code) { TheEngine().InjectResult(op, code); }
// Posts to the first running acquisition found only, with a new event handle for GetEvent.
std::int32_t KvSimInjectDataLost() { return TheEngine().PostToRunning(KV_DataLost) ? 1 : 0; }
// With no acquisition running, the notice goes to the window of the last GetLDD call, if there was
// one.
std::int32_t KvSimInjectDescriptorChange() { return TheEngine().PostToRunning(KV_LDDChanged) ? 1 : 0; }
// Closes every driver handle, descriptor and acquisition, and returns the new driver count.
std::int32_t KvSimReloadCatalogue() { return TheEngine().Reload(); }
