// The back end's buffers: a large block (a sample ring) comes zeroed, holds
// exactly its bytes, and has nothing addressable just outside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <unistd.h>

#include "kavonet_scope.h"

namespace zembra::scopekavonet {
namespace {

std::uintptr_t PageSize() { return static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)); }

std::uint8_t Peek(const std::uint8_t* at) { return *static_cast<const volatile std::uint8_t*>(at); }

TEST(MappedBuffer, BlocksOfEverySizeComeZeroedAndWholeAndAgainAfterReuse) {
    // Around the size from which blocks are mapped, and a ring of 0.3 s at
    // the board's fastest clock.
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{4096}, (std::size_t{1} << 20) - 1, std::size_t{1} << 20,
                                    (std::size_t{1} << 20) + 1, (std::size_t{1} << 20) + 4095,
                                    (std::size_t{1} << 20) + 4097, std::size_t{18'000'006}}) {
        SCOPED_TRACE(bytes);
        MappedBuffer buffer;
        ASSERT_TRUE(buffer.Allocate(nullptr, bytes));
        ASSERT_EQ(buffer.size(), bytes);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % 16, 0u);
        EXPECT_TRUE(std::all_of(buffer.data(), buffer.data() + bytes, [](std::uint8_t b) { return b == 0; }));
        std::memset(buffer.data(), 0xA5, bytes);
        const std::uint8_t* before = buffer.data();
        ASSERT_TRUE(buffer.Reuse(nullptr, bytes));
        EXPECT_EQ(buffer.data(), before);
        EXPECT_TRUE(std::all_of(buffer.data(), buffer.data() + bytes, [](std::uint8_t b) { return b == 0; }));
        buffer.Release();
        EXPECT_TRUE(buffer.empty());
    }
}

// The page behind a mapped block and the one in front of it cannot be read,
// so a reader that runs off either end stops there.
TEST(MappedBufferDeathTest, NoPageAroundAMappedBlockCanBeRead) {
    for (const std::size_t bytes : {std::size_t{1} << 20, (std::size_t{1} << 20) + 1, (std::size_t{1} << 20) + 4095}) {
        SCOPED_TRACE(bytes);
        MappedBuffer buffer;
        ASSERT_TRUE(buffer.Allocate(nullptr, bytes));
        const auto end = reinterpret_cast<std::uintptr_t>(buffer.data() + bytes);
        const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
        const auto* behind = reinterpret_cast<const std::uint8_t*>((end + PageSize() - 1) / PageSize() * PageSize());
        const auto* inFront = reinterpret_cast<const std::uint8_t*>(start / PageSize() * PageSize() - 1);
        EXPECT_LT(reinterpret_cast<std::uintptr_t>(behind) - end, 16u);
        EXPECT_EQ(Peek(buffer.data() + bytes - 1), 0);
        EXPECT_DEATH(Peek(behind), "");
        EXPECT_DEATH(Peek(inFront), "");
    }
}

} // namespace
} // namespace zembra::scopekavonet
