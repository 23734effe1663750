// The engine's table of mapped caller memory.
#include "address_table.h"

namespace zembra::engine {

namespace {
std::uint64_t Align(std::uint64_t v) { return (v + 15u) & ~std::uint64_t{15}; }
} // namespace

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
    return static_cast<std::uint32_t>(at);
}

bool AddressTable::Unmap(std::uint32_t address) {
    std::lock_guard lock(m_mutex);
    return m_regions.erase(address) != 0;
}

void* AddressTable::Resolve(std::uint32_t address, std::uint32_t len) const {
    if (address == 0) {
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    auto it = m_regions.upper_bound(address);
    if (it == m_regions.begin()) {
        return nullptr;
    }
    --it;
    const std::uint64_t offset = std::uint64_t{address} - it->first;
    const std::uint64_t need = len == 0 ? 1 : len;
    if (offset + need > it->second.len) {
        return nullptr;
    }
    return it->second.base + offset;
}

std::size_t AddressTable::size() const {
    std::lock_guard lock(m_mutex);
    return m_regions.size();
}

} // namespace zembra::engine
