// The ring allocation of the real back end's test build: the same allocation
// as the module's, which a test can refuse once and whose largest request it
// can read, through two entry points only this build exports.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "kavonet_scope.h"
#include "zembra/platform/export.h"

namespace zembra::scopekavonet {
namespace {

bool g_failNextRing = false;
std::size_t g_largestRing = 0;

} // namespace

bool AllocateRing(MappedBuffer& ring, const EngineApi* api, std::size_t bytes) {
    if (std::exchange(g_failNextRing, false)) {
        ring.Release();
        return false;
    }
    g_largestRing = std::max(g_largestRing, bytes);
    return ring.Allocate(api, bytes);
}

} // namespace zembra::scopekavonet

namespace sk = zembra::scopekavonet;

// The next sample-ring allocation of Scope_Start fails (fail != 0).
ZEMBRA_C_EXPORT void ZmbhKavonetProbe_FailNextRingAllocation(std::int32_t fail) { sk::g_failNextRing = fail != 0; }

// The bytes of the largest sample ring Scope_Start asked for since the last
// call (in any device object), 0 when none was.
ZEMBRA_C_EXPORT std::int64_t ZmbhKavonetProbe_TakeLargestRing() {
    return static_cast<std::int64_t>(std::exchange(sk::g_largestRing, 0));
}
