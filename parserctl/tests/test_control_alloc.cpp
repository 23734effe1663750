// The control allocates nothing per callback: the whole parse of a long
// number makes no allocation on any other thread (it runs on the caller's),
// and on all threads together no more per token than the delivery of its
// event makes. Replaces the global operator new of this test program to
// count them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "zembra/parserctl/mxparser_ctrl.h"
#include "zembra/testsupport/temp_home.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_otherThreadAllocations{0};
std::atomic<long> g_allAllocations{0};
std::thread::id g_mainThread;

void CountAllocation() {
    if (!g_counting.load(std::memory_order_relaxed)) return;
    g_allAllocations.fetch_add(1, std::memory_order_relaxed);
    if (std::this_thread::get_id() != g_mainThread) g_otherThreadAllocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

void* operator new(std::size_t size) {
    CountAllocation();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return operator new(size); }

void operator delete(void* p) noexcept { std::free(p); }

void operator delete[](void* p) noexcept { std::free(p); }

void operator delete(void* p, std::size_t) noexcept { std::free(p); }

void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace zembra::parserctl {
namespace {

using platform::Variant;

// Allocations on threads other than this one during one parse of a number
// of the given count of digits, fed token by token through the events; and
// in *all those on every thread.
long OtherThreadAllocations(int digits, long* all = nullptr) {
    const std::string bytes = testsupport::ReadFile(std::string(ZEMBRA_GRAMMAR_DIR) + "/NumberGrammar.grm");
    auto control = std::make_shared<CMxparserCtrl>();
    platform::BasicSite site(true);
    control->SetClientSite(&site);
    EXPECT_TRUE(control->TakeImage(std::vector<uint8_t>(bytes.begin(), bytes.end())));
    platform::DispatchProxy proxy(control);
    const int16_t digit = static_cast<int16_t>(control->Image()->FindTerminal("digit"));
    const int16_t eos = static_cast<int16_t>(control->Image()->EosSymbol());
    int sent = 0;
    bool goal = false;
    platform::EventSinkMap sinks;
    sinks.On(dispid::GetNextToken, [&](std::span<Variant>) {
        const bool more = sent++ < digits;
        proxy.Put(dispid::CurrentTokenIndex, more ? digit : eos);
        proxy.Put(dispid::CurrentTokenValue, std::string(more ? "7" : ""));
    });
    sinks.On(dispid::OnGoal, [&](std::span<Variant>) { goal = true; });
    platform::ScopedConnection connection(*control->Events(), sinks.AsHandler());
    g_mainThread = std::this_thread::get_id();
    g_otherThreadAllocations = 0;
    g_allAllocations = 0;
    g_counting = true;
    proxy.Put(dispid::Action, int16_t{0});
    g_counting = false;
    EXPECT_TRUE(goal) << digits;
    control->SetClientSite(nullptr);
    if (all) *all = g_allAllocations.load();
    return g_otherThreadAllocations.load();
}

TEST(ControlAllocations, NoOtherThreadAllocatesDuringAParse) {
    EXPECT_EQ(OtherThreadAllocations(3), 0);
    EXPECT_EQ(OtherThreadAllocations(3000), 0) << "allocations on another thread grow with the tokens";
}

// Each token is one GetNextToken event; the event source may take one
// allocation to deliver it (its list of sinks), the parse itself none.
TEST(ControlAllocations, ThePerTokenAllocationsAreAtMostTheEventDeliverys) {
    long few = 0, many = 0;
    OtherThreadAllocations(3, &few);
    OtherThreadAllocations(3000, &many);
    EXPECT_LE(many - few, 3000 - 3) << "the parse allocates per token beyond the event's delivery";
}

} // namespace
} // namespace zembra::parserctl
