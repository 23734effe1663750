// The engine's table of mapped caller memory.
#include "address_table.h"

namespace zembra::engine {

namespace {
// Rounds up to a multiple of 16, e.g. 0x10005 becomes 0x10010; done in 64 bits, so a 32-bit start
// plus a length cannot wrap.
std::uint64_t Align(std::uint64_t v) { return (v + 15u) & ~std::uint64_t{15}; }

// Shared by every table and starting at 1, so each generation handed out is at least 2 and never
// matches a cache slot's initial 0.
std::atomic<std::uint64_t> g_changes{1};

// One region as a thread last resolved it, valid while the table's
// generation is the one recorded.
struct CachedRegion {
    std::uint64_t generation = 0;
    std::uint32_t start = 0;
    std::uint32_t len = 0;
    std::uint8_t* base = nullptr;
};
constexpr std::size_t kCached = 4;
// Initial-exec: read on every resolution, the cache must not cost a call.
[[gnu::tls_model("initial-exec")]] thread_local CachedRegion t_cache[kCached];
[[gnu::tls_model("initial-exec")]] thread_local std::size_t t_nextSlot = 0;
} // namespace

// A fresh generation, so entries this thread cached for an earlier table never match this one.
AddressTable::AddressTable(std::atomic<std::uint64_t>* alsoMoved)
    : m_generation(g_changes.fetch_add(1) + 1), m_alsoMoved(alsoMoved) {}

// Tries the bump position first; otherwise walks regions in address order for the first gap that
// holds len plus the guard.
bool AddressTable::FindGap(std::uint32_t len, std::uint64_t& at) const {
    std::uint64_t candidate = Align(m_next);
    if (candidate + len + kGuard <= kLimit) {
        at = candidate;
        return true;
    }
    // Wrap around: first fit between the regions still mapped.
    candidate = kFirst;
    for (const auto& [start, region] : m_regions) {
        if (candidate + len + kGuard <= start) {
            at = candidate;
            return true;
        }
        // The next candidate lies past this region and its guard, aligned: start 0x10000, len 20
        // gives 0x10030.
        candidate = Align(std::uint64_t{start} + region.len + kGuard);
    }
    if (candidate + len + kGuard <= kLimit) {
        at = candidate;
        return true;
    }
    return false;
}

std::uint32_t AddressTable::Map(void* p, std::uint32_t len) {
    if (p == nullptr || len == 0) {
        return 0;
    }
    std::lock_guard lock(m_mutex);
    std::uint64_t at = 0;
    if (!FindGap(len, at)) {
        return 0;
    }
    m_regions.emplace(static_cast<std::uint32_t>(at), Region{static_cast<std::uint8_t*>(p), len});
    m_next = at + len + kGuard;
    // A new generation, released, stales every thread's cached entries for this table at their
    // next acquire load.
    m_generation.store(g_changes.fetch_add(1) + 1, std::memory_order_release);
    if (m_alsoMoved != nullptr) {
        m_alsoMoved->fetch_add(1, std::memory_order_acq_rel);
    }
    return static_cast<std::uint32_t>(at);
}

bool AddressTable::Unmap(std::uint32_t address) {
    std::lock_guard lock(m_mutex);
    if (m_regions.erase(address) == 0) {
        return false;
    }
    m_generation.store(g_changes.fetch_add(1) + 1, std::memory_order_release);
    if (m_alsoMoved != nullptr) {
        m_alsoMoved->fetch_add(1, std::memory_order_acq_rel);
    }
    return true;
}

void* AddressTable::Resolve(std::uint32_t address, std::uint32_t len) const {
    if (address == 0) {
        return nullptr;
    }
    // A length of 0 still needs one byte, so the address must lie inside a region.
    const std::uint64_t need = len == 0 ? 1 : len;
    const std::uint64_t generation = m_generation.load(std::memory_order_acquire);
    for (const CachedRegion& c : t_cache) {
        if (c.generation == generation && address >= c.start && std::uint64_t{address} - c.start + need <= c.len) {
            return c.base + (address - c.start);
        }
    }
    std::lock_guard lock(m_mutex);
    // Steps back from upper_bound to the region starting at or below the address.
    auto it = m_regions.upper_bound(address);
    if (it == m_regions.begin()) {
        return nullptr;
    }
    --it;
    const std::uint64_t offset = std::uint64_t{address} - it->first;
    if (offset + need > it->second.len) {
        return nullptr;
    }
    // Stores the generation read under the lock, not the one from before it, so the entry is tied
    // to the state it was resolved in.
    t_cache[t_nextSlot] = {m_generation.load(std::memory_order_relaxed), it->first, it->second.len, it->second.base};
    t_nextSlot = (t_nextSlot + 1) % kCached;
    return it->second.base + offset;
}

std::size_t AddressTable::size() const {
    std::lock_guard lock(m_mutex);
    return m_regions.size();
}

} // namespace zembra::engine
