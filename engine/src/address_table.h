// The engine's table of mapped caller memory: 32-bit engine addresses for
// regions of the process, and the resolution of an address and a length back
// to a pointer. Thread-safe: changes take a lock; a resolution first looks in
// a small per-thread cache of regions, valid while the table is unchanged, so
// resolving the same few regions again and again takes no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

namespace zembra::engine {

class AddressTable {
public:
    // `alsoMoved`, when given, is a count of its owner's that every Map and
    // Unmap moves on as well (it must outlive the table).
    explicit AddressTable(std::atomic<std::uint64_t>* alsoMoved = nullptr);
    // An engine address for [p, p + len); 0 when p is null, len is 0 or no
    // room is left. Addresses are never 0 or 0xFFFF.
    std::uint32_t Map(void* p, std::uint32_t len);
    // Removes the region that starts at the address; false when there is none.
    bool Unmap(std::uint32_t address);
    // The pointer for [address, address + len), null unless the span lies in one region.
    void* Resolve(std::uint32_t address, std::uint32_t len) const;
    std::size_t size() const;
    // Changes with every Map and Unmap of this table, to a value no table had
    // before: a resolution made under one generation holds while it stays.
    std::uint64_t generation() const { return m_generation.load(std::memory_order_acquire); }

private:
    struct Region {
        std::uint8_t* base;
        std::uint32_t len;
    };
    // Regions are spaced by a guard gap, so an address one past a region's
    // end never resolves into its neighbour.
    static constexpr std::uint64_t kFirst = 0x10000;
    static constexpr std::uint64_t kLimit = 0xFFFF0000ull;
    static constexpr std::uint64_t kGuard = 16;
    bool FindGap(std::uint32_t len, std::uint64_t& at) const;

    mutable std::mutex m_mutex;
    std::map<std::uint32_t, Region> m_regions;
    std::uint64_t m_next = kFirst;
    // Changes with every Map and Unmap of any table (and with each new table),
    // so a cached region of one state never answers for another.
    std::atomic<std::uint64_t> m_generation;
    std::atomic<std::uint64_t>* m_alsoMoved;
};

} // namespace zembra::engine
