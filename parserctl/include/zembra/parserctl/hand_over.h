// A turn word that two threads pass between them: one 32-bit atomic holding
// whose turn it is. A side that waits for the other watches the word for a
// short, bounded spin (the answer of a busy partner usually comes within a
// microsecond or two) and then sleeps on it in the kernel (a futex); a side
// that passes the turn makes a system call only when the other one sleeps.
// Nothing is allocated; Linux only. The parser bench times its round trip
// beside the control: what a worker thread crossed to at every callback
// would add to each token.
#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zembra::parserctl {

// The wait's looks at the word depend on thread timing, not on any input:
// kept out of the coverage of a fuzzing build (clang), where each look would
// call the coverage hooks and feed the fuzzer features that only timing sets.
#if defined(__clang__)
#define ZEMBRA_HAND_OVER_WAIT __attribute__((noinline, no_sanitize("coverage")))
#else
#define ZEMBRA_HAND_OVER_WAIT
#endif

class HandOver {
public:
    // spin: how long a waiter watches the word before it sleeps.
    explicit HandOver(uint32_t initial, std::chrono::nanoseconds spin) : m_word(initial), m_spin(spin) {}
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;

    // The turn as it stands (without the sleeper mark).
    uint32_t Load() const { return m_word.load(std::memory_order_acquire) & ~kSleeper; }

    // Sets the turn; what this thread wrote before is seen by the thread that
    // sees the new turn. Wakes a sleeping waiter.
    void Pass(uint32_t turn) {
        if (m_word.exchange(turn, std::memory_order_acq_rel) & kSleeper) Wake();
    }

    // Sets the turn only when it is `expected` now; true when it was.
    bool PassIf(uint32_t expected, uint32_t turn) {
        uint32_t word = m_word.load(std::memory_order_relaxed);
        do {
            if ((word & ~kSleeper) != expected) return false;
        } while (!m_word.compare_exchange_weak(word, turn, std::memory_order_acq_rel, std::memory_order_relaxed));
        if (word & kSleeper) Wake();
        return true;
    }

    // Waits while the turn is `turn`; returns the new one (and what its
    // setter wrote before is visible).
    ZEMBRA_HAND_OVER_WAIT uint32_t WaitWhile(uint32_t turn) {
        uint32_t word = m_word.load(std::memory_order_acquire);
        if (word != turn) return word & ~kSleeper;
        // The clock is read only every so many looks.
        constexpr unsigned kLooksPerClockRead = 64;
        const auto until = std::chrono::steady_clock::now() + m_spin;
        for (unsigned look = 1;; ++look) {
            Relax();
            word = m_word.load(std::memory_order_acquire);
            if (word != turn) return word & ~kSleeper;
            if (look % kLooksPerClockRead == 0 && std::chrono::steady_clock::now() >= until) break;
        }
        // Mark the word as slept on, then sleep until it changes. The mark is
        // set only while the turn is still `turn`, so a Pass after it sees it.
        while (!m_word.compare_exchange_weak(word, turn | kSleeper, std::memory_order_acquire,
                                             std::memory_order_acquire)) {
            if ((word & ~kSleeper) != turn) return word & ~kSleeper;
        }
        for (;;) {
            syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_word), FUTEX_WAIT_PRIVATE, turn | kSleeper, nullptr,
                    nullptr, 0);
            word = m_word.load(std::memory_order_acquire);
            if ((word & ~kSleeper) != turn) return word & ~kSleeper;
        }
    }

private:
    static constexpr uint32_t kSleeper = 0x80000000u;

    static void Relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
    void Wake() {
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    }

    std::atomic<uint32_t> m_word;
    const std::chrono::nanoseconds m_spin;
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
};

} // namespace zembra::parserctl
