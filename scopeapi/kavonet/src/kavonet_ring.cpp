// The sample ring's allocation, in a source of its own: the module links
// this one; a test build of the module links its own in its place.
#include "kavonet_scope.h"

namespace zembra::scopekavonet {

bool AllocateRing(MappedBuffer& ring, const EngineApi* api, std::size_t bytes) { return ring.Allocate(api, bytes); }

} // namespace zembra::scopekavonet
