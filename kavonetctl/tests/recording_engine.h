// A recording engine for the controls' tests: every entry point the binding
// asks for by name, recording what it receives and answering as the test
// sets it up. Addresses go through the real engine's address table, so
// buffers, lists and descriptor tables resolve exactly as they would there.
// One engine for the test program (tests run one at a time on one thread).
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kv_engine.h"
#include "zembra/engine/kavonet32.h"

namespace zembra::kavonetctl::testing {

namespace ke = zembra::engine;

// What one Kavonet call received.
struct SeenRequest {
    ke::KvServiceRequest record{};
    // The buffer list the record named (header and handles), empty when its
    // address was 0 or did not resolve.
    std::vector<std::uint8_t> bufferList;
    std::vector<ke::KvChannelEntry> channels;
    ke::KvAddress handleAtIndex = 0; // conversion requests: the handle of the request's buffer index
};

struct RecordingEngine {
    // Set up by the test.
    std::set<std::string> knownDrivers = {"ZSIM16"}; // OpenKavonet accepts these (exact)
    std::string moduleFileName = "zsim16.drv";
    std::uint16_t kavonetAnswer = 0; // result of Kavonet (also written to the result word)
    std::uint16_t leaveOpFlags = 0;  // bits the engine leaves in Req_op bits 13-15 (0: keep them)
    bool keepOpFlags = true;
    ke::KvLDD ldd{};           // the descriptor LockLDD hands out
    bool hasDescriptor = true; // GetLDD answers 0 when false
    bool failAlloc = false;    // BufAlloc answers 0
    ke::KvEventRecord eventAnswer{12, -1, -1};
    std::int32_t eventResult = 0;
    std::vector<std::uint32_t> timebase; // periodTics, then cycles | channels << 16, then relTics
    float secondsPerTic = 1e-7f;
    std::int32_t bytesPerSample = 2;
    std::int32_t minPeriodAnswer = 0;
    double convertValue = 0.0; // what a one-point conversion writes (as the data type)

    // Recorded.
    std::vector<std::string> calls; // entry names, in order
    std::vector<SeenRequest> requests;
    std::vector<ke::KvAddress> freed;     // BufFree arguments
    std::vector<ke::KvAddress> allocated; // BufAlloc results
    std::vector<std::int32_t> allocFlags;
    std::vector<std::int32_t> eventHandles;
    std::vector<ke::KvWindow> eventWindows;
    std::vector<std::string> openedNames;
    std::vector<ke::KvHandle> selected;
    int getLddCalls = 0;
    int lockedNow = 0;

    std::size_t Count(const std::string& name) const;
};

// The engine the fake entry points use; Reset() gives a fresh one.
RecordingEngine& Engine();
void ResetEngine();

// A loader whose resolver lacks the named entries (and any it does not know).
EngineLoader RecordingLoader(std::set<std::string> missing = {});
// A loader that cannot load the library at all.
EngineLoader FailingLoader();

} // namespace zembra::kavonetctl::testing
