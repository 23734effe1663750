// The recording engine of the controls' tests.
#include "recording_engine.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace zembra::kavonetctl::testing {

namespace {

// The single engine every fake entry point records into; Engine() creates it on first use and
// ResetEngine() replaces it, so a test that skips the reset sees the previous test's setup and
// recordings.
RecordingEngine* g_engine = nullptr;

// Every fake goes through this lookup on each call rather than holding a reference, so an engine
// replaced by ResetEngine() is picked up without rebinding the entries.
RecordingEngine& E() { return Engine(); }

// A successful open answers this base plus the number of names opened so far, refused ones
// included, so each open gets a distinct handle: a first open of "ZSIM16" gives 0x0102.
constexpr ke::KvHandle kDriverHandle = 0x0101;
constexpr ke::KvHandle kLddHandle = 0x0202;

std::int32_t FakeSelect(ke::KvHandle h) {
    E().calls.push_back("SelectKavonet");
    E().selected.push_back(h);
    return 1;
}
// A null name is recorded as an empty string; it and any name not in knownDrivers (an exact,
// case-sensitive set lookup) get handle 0.
ke::KvHandle FakeOpen(ke::KvWindow, char* name) {
    E().calls.push_back("OpenKavonet");
    E().openedNames.push_back(name ? name : "");
    if (!name || !E().knownDrivers.count(name)) return 0;
    return kDriverHandle + static_cast<ke::KvHandle>(E().openedNames.size());
}
void FakeClose(ke::KvHandle) { E().calls.push_back("CloseKavonet"); }
// Copies at most len - 1 bytes and terminates them, returning the count copied: with len 5 and
// "zsim16.drv" it writes "zsim" and returns 4. A len of 0 or less writes nothing.
std::int32_t FakeFileName(ke::KvHandle, char* buffer, std::int32_t len) {
    E().calls.push_back("GetModuleFileName16");
    const auto& n = E().moduleFileName;
    if (len <= 0) return 0;
    const auto count = std::min<std::size_t>(n.size(), static_cast<std::size_t>(len - 1));
    std::memcpy(buffer, n.data(), count);
    buffer[count] = '\0';
    return static_cast<std::int32_t>(count);
}
// The record is copied before the flags and result word are touched, so a SeenRequest shows what
// the control sent, not what the engine answered.
std::uint16_t FakeKavonet(ke::KvServiceRequest* r) {
    auto& e = E();
    e.calls.push_back("Kavonet");
    SeenRequest seen;
    seen.record = *r;
    if (r->bufferList != 0) {
        // First only the 10-byte header is resolved to read the handle count from its first two
        // bytes, then the whole list of 10 + 4n bytes; a negative count counts as 0. Three handles
        // give 22 bytes.
        if (const auto* header = static_cast<const std::uint8_t*>(::KvResolveAddress(r->bufferList, 10))) {
            std::int16_t n = 0;
            std::memcpy(&n, header, 2);
            const std::uint32_t bytes = 10u + 4u * static_cast<std::uint32_t>(std::max<std::int16_t>(n, 0));
            if (const auto* all = static_cast<const std::uint8_t*>(::KvResolveAddress(r->bufferList, bytes)))
                seen.bufferList.assign(all, all + bytes);
        }
    }
    // Each channel entry takes 4 bytes; a zero or negative count, or a list that does not resolve,
    // leaves the channels empty.
    if (r->channelList != 0 && r->Sel_chan_N > 0) {
        const auto bytes = static_cast<std::uint32_t>(r->Sel_chan_N) * 4u;
        if (const auto* list = static_cast<const ke::KvChannelEntry*>(::KvResolveAddress(r->channelList, bytes)))
            seen.channels.assign(list, list + r->Sel_chan_N);
    }
    // For a conversion request the payload is read as a buffer index at byte 0, a point count at
    // 4, a data address at 6 and a data type at 10.
    std::uint8_t* u = r->str.u;
    if (r->Req_op == ke::KV_CONVERT && r->str.type == ke::KV_CONVERSION) {
        std::int16_t index = 0;
        std::memcpy(&index, u, 2);
        // The handle is taken from the copied list only when it lies inside it: index 2 needs at
        // least 18 bytes.
        if (seen.bufferList.size() >= 10u + 4u * static_cast<std::size_t>(index + 1) && index >= 0)
            std::memcpy(&seen.handleAtIndex, seen.bufferList.data() + 10 + 4 * index, 4);
        std::int16_t count = 0;
        std::memcpy(&count, u + 4, 2);
        ke::KvAddress data = 0;
        std::memcpy(&data, u + 6, 4);
        std::int32_t type = 0;
        std::memcpy(&type, u + 10, 4);
        // Only a single-point conversion that the engine accepts writes a value. Types 1, 2 and 5
        // take 1, 2 and 8 bytes, any other type 4; a type outside 1 to 5 resolves its 4 bytes but
        // writes nothing.
        if (count == 1 && e.kavonetAnswer == 0) {
            // One point: write the value as the data type says.
            const std::uint32_t width = type == 5 ? 8u : (type == 1 ? 1u : (type == 2 ? 2u : 4u));
            if (void* p = ::KvResolveAddress(data, width)) {
                switch (type) {
                case 1: {
                    const auto v = static_cast<std::uint8_t>(e.convertValue);
                    std::memcpy(p, &v, 1);
                    break;
                }
                case 2: {
                    const auto v = static_cast<std::int16_t>(e.convertValue);
                    std::memcpy(p, &v, 2);
                    break;
                }
                case 3: {
                    const auto v = static_cast<std::int32_t>(e.convertValue);
                    std::memcpy(p, &v, 4);
                    break;
                }
                case 4: {
                    const auto v = static_cast<float>(e.convertValue);
                    std::memcpy(p, &v, 4);
                    break;
                }
                case 5: {
                    const double v = e.convertValue;
                    std::memcpy(p, &v, 8);
                    break;
                }
                default:
                    break;
                }
            }
        }
    }
    // A type-12 request carries the area address at byte 2. At most 258 words (1,032 bytes) are
    // copied: a three-entry timebase fills 12 bytes and leaves the rest as it was.
    if (r->Req_op == ke::KV_CONVERT && r->str.type == 12 && !e.timebase.empty()) {
        ke::KvAddress area = 0;
        std::memcpy(&area, u + 2, 4);
        if (void* p = ::KvResolveAddress(area, 1032)) {
            const auto n = std::min<std::size_t>(e.timebase.size(), 258);
            std::memcpy(p, e.timebase.data(), 4 * n);
        }
    }
    e.requests.push_back(seen);
    // With keepOpFlags cleared, bits 13-15 are replaced and the low 13 bits kept. leaveOpFlags is
    // ORed in as it stands, so it must already sit in those bits: Req_op 0xE005 with 0x2000
    // becomes 0x2005.
    if (!e.keepOpFlags) r->Req_op = (r->Req_op & 0x1FFF) | e.leaveOpFlags;
    // The same answer goes into the result word and is returned, so the control sees it either
    // way.
    r->Res_result = e.kavonetAnswer;
    return e.kavonetAnswer;
}
// The configured answer is cut to 16 bits.
std::uint16_t FakeMinPeriod(ke::KvServiceRequest*) {
    E().calls.push_back("KVMinPeriod");
    return static_cast<std::uint16_t>(E().minPeriodAnswer);
}
std::uint32_t FakeVersion() {
    E().calls.push_back("GetKavonetVersion");
    return 0x00020107;
}
// The text is "text " plus the code, truncated to len - 1 bytes, but the return is always its full
// length: code 7 with len 4 writes "tex" and returns 6.
std::int32_t FakeMessage(ke::KvWindow, std::uint16_t code, char* buffer, std::uint16_t len) {
    E().calls.push_back("ReturnMessageString");
    const std::string text = "text " + std::to_string(code);
    if (buffer && len > 0) {
        const auto n = std::min<std::size_t>(text.size(), len - 1u);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<std::int32_t>(text.size());
}
// Arguments are ignored; getLddCalls lets tests count fetches.
ke::KvHandle FakeGetLdd(ke::KvWindow, std::int32_t) {
    E().calls.push_back("GetLDD");
    ++E().getLddCalls;
    return E().hasDescriptor ? kLddHandle : 0;
}
// Only the handle GetLDD hands out locks. lockedNow rises on each lock and falls on each unlock,
// so a balanced control leaves it at 0.
ke::KvLDD* FakeLockLdd(ke::KvHandle h) {
    E().calls.push_back("LockLDD");
    if (h != kLddHandle) return nullptr;
    ++E().lockedNow;
    return &E().ldd;
}
void FakeUnlockLdd(ke::KvLDD*) {
    E().calls.push_back("UnlockLDD");
    --E().lockedNow;
}
void FakeFreeLdd(ke::KvHandle) { E().calls.push_back("FreeLDD"); }
// After recording, the address is freed through the real engine, keeping its address table
// consistent for later resolves.
void FakeBufFree(ke::KvAddress a) {
    E().calls.push_back("BufFree");
    E().freed.push_back(a);
    ::BufFree(a);
}
// Flags are recorded even when failAlloc makes the call answer 0; allocated holds only real
// addresses.
ke::KvAddress FakeBufAlloc(std::int32_t flags, std::int32_t bytes) {
    E().calls.push_back("BufAlloc");
    E().allocFlags.push_back(flags);
    if (E().failAlloc) return 0;
    const ke::KvAddress a = ::BufAlloc(flags, bytes);
    E().allocated.push_back(a);
    return a;
}
// The unit fakes use plain linear scales: gain times 10, volts times 100, tics times
// secondsPerTic.
std::int16_t FakeGain2Code(std::int32_t, std::int32_t, float gain) { return static_cast<std::int16_t>(gain * 10); }
void FakeCode2Gain(std::int32_t, std::int32_t, std::int32_t code, float* gain) {
    *gain = static_cast<float>(code) / 10;
}
void FakeTics2Sec(std::int32_t, std::int32_t, std::int32_t, std::int32_t tics, float* seconds) {
    *seconds = static_cast<float>(tics) * E().secondsPerTic;
}
// Adds 0.5 before truncating, so positive values round half up: 1.5e-7 s at 1e-7 s per tic gives
// 2.
std::int32_t FakeSec2Tics(std::int32_t, std::int32_t, std::int32_t, float seconds) {
    return static_cast<std::int32_t>(seconds / E().secondsPerTic + 0.5f);
}
std::int32_t FakeSamples2Bytes(std::int32_t, std::int32_t, std::int32_t, std::int32_t n) {
    return n * E().bytesPerSample;
}
// Integer division: 5 bytes at 2 bytes per sample give 2 samples.
std::int32_t FakeBytes2Samples(std::int32_t, std::int32_t, std::int32_t, std::int32_t n) {
    return n / E().bytesPerSample;
}
std::int32_t FakeVolts2Code(std::int32_t, std::int32_t, float volts) { return static_cast<std::int32_t>(volts * 100); }
void FakeCode2Volts(std::int32_t, std::int32_t, std::int32_t code, float* volts) {
    *volts = static_cast<float>(code) / 100;
}
// The record is written only when eventResult is 0, so a failed query leaves the caller's record
// as it was.
std::int32_t FakeGetEvent(ke::KvEventRecord* record, ke::KvWindow window, std::int32_t handle) {
    E().calls.push_back("GetEvent");
    E().eventHandles.push_back(handle);
    E().eventWindows.push_back(window);
    if (E().eventResult == 0) *record = E().eventAnswer;
    return E().eventResult;
}

// Fakes stand in for every name the binding resolves except port, memory and address access, which
// go to the real engine so buffers and descriptor tables resolve there.
const std::map<std::string, void*>& Entries() {
    static const std::map<std::string, void*> entries = {
        {"SelectKavonet", reinterpret_cast<void*>(&FakeSelect)},
        {"OpenKavonet", reinterpret_cast<void*>(&FakeOpen)},
        {"CloseKavonet", reinterpret_cast<void*>(&FakeClose)},
        {"GetModuleFileName16", reinterpret_cast<void*>(&FakeFileName)},
        {"Kavonet", reinterpret_cast<void*>(&FakeKavonet)},
        {"KVMinPeriod", reinterpret_cast<void*>(&FakeMinPeriod)},
        {"GetKavonetVersion", reinterpret_cast<void*>(&FakeVersion)},
        {"ReturnMessageString", reinterpret_cast<void*>(&FakeMessage)},
        {"GetLDD", reinterpret_cast<void*>(&FakeGetLdd)},
        {"LockLDD", reinterpret_cast<void*>(&FakeLockLdd)},
        {"UnlockLDD", reinterpret_cast<void*>(&FakeUnlockLdd)},
        {"FreeLDD", reinterpret_cast<void*>(&FakeFreeLdd)},
        {"BufFree", reinterpret_cast<void*>(&FakeBufFree)},
        {"BufAlloc", reinterpret_cast<void*>(&FakeBufAlloc)},
        {"Gain2Code", reinterpret_cast<void*>(&FakeGain2Code)},
        {"Code2Gain", reinterpret_cast<void*>(&FakeCode2Gain)},
        {"Tics2Sec", reinterpret_cast<void*>(&FakeTics2Sec)},
        {"Sec2Tics", reinterpret_cast<void*>(&FakeSec2Tics)},
        {"Samples2Bytes", reinterpret_cast<void*>(&FakeSamples2Bytes)},
        {"Bytes2Samples", reinterpret_cast<void*>(&FakeBytes2Samples)},
        {"Volts2Code", reinterpret_cast<void*>(&FakeVolts2Code)},
        {"Code2Volts", reinterpret_cast<void*>(&FakeCode2Volts)},
        {"GetEvent", reinterpret_cast<void*>(&FakeGetEvent)},
        {"KvPortIn", reinterpret_cast<void*>(&::KvPortIn)},
        {"KvPortOut", reinterpret_cast<void*>(&::KvPortOut)},
        {"KvPortInW", reinterpret_cast<void*>(&::KvPortInW)},
        {"KvPortOutW", reinterpret_cast<void*>(&::KvPortOutW)},
        {"KvMapMemory", reinterpret_cast<void*>(&::KvMapMemory)},
        {"KvUnmapMemory", reinterpret_cast<void*>(&::KvUnmapMemory)},
        {"KvResolveAddress", reinterpret_cast<void*>(&::KvResolveAddress)},
    };
    return entries;
}

class RecordingResolver final : public EngineResolver {
public:
    explicit RecordingResolver(std::set<std::string> missing) : m_missing(std::move(missing)) {}
    // Names in the missing set resolve to null even when the table has them, as do names the table
    // lacks.
    void* Symbol(std::string_view name) override {
        const std::string key(name);
        if (m_missing.count(key)) return nullptr;
        const auto it = Entries().find(key);
        return it == Entries().end() ? nullptr : it->second;
    }

private:
    std::set<std::string> m_missing;
};

} // namespace

std::size_t RecordingEngine::Count(const std::string& name) const {
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), name));
}

// Created on first use so tests that never call ResetEngine() still have an engine.
RecordingEngine& Engine() {
    if (!g_engine) g_engine = new RecordingEngine();
    return *g_engine;
}

// Any reference taken from an earlier Engine() call no longer refers to the live engine after
// this.
void ResetEngine() {
    delete g_engine;
    g_engine = new RecordingEngine();
}

EngineLoader RecordingLoader(std::set<std::string> missing) {
    // The missing set is captured by value; each call of the loader builds a fresh resolver.
    return [missing]() -> std::unique_ptr<EngineResolver> { return std::make_unique<RecordingResolver>(missing); };
}

EngineLoader FailingLoader() {
    // A null resolver is how a loader reports a library that cannot be loaded.
    return []() -> std::unique_ptr<EngineResolver> { return nullptr; };
}

} // namespace zembra::kavonetctl::testing
