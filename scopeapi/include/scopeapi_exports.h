// The export layer of a back end: the per-process map of device objects
// behind its Scope_* entry points. The entry points themselves are defined by
// scopeapi_exports.inc over the back end's device type, which is
// default-constructible and has, for each entry of scopeapi_entries.def other
// than Open and Close, a member function of the entry's name that takes the
// entry's listed arguments and gives its result.
//
// Scope_Open destroys the calling process's device object when there is one,
// then creates a new one; Scope_Close stops the device object (its Stop) and
// destroys it. Every other entry point finds the calling process's device
// object and forwards to it; with none, or when the operation throws, it
// answers the fallback its entry lists. No exception leaves an entry point.
#pragma once

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "scopeapi.h"

namespace zembra::scopeapi {

// One map per loaded library and device type, from the low 16 bits of the
// calling process's id to its device object; emptied when the library is
// unloaded.
template <typename Device>
class DeviceExports {
public:
    static void* Open() noexcept {
        try {
            auto& instances = Instances();
            instances.erase(ProcessKey());
            s_device.store(nullptr, std::memory_order_relaxed);
            auto device = std::make_unique<Device>();
            Device* raw = device.get();
            instances[ProcessKey()] = std::move(device);
            s_device.store(raw, std::memory_order_relaxed);
            return raw;
        } catch (...) {
            return nullptr;
        }
    }

    static std::int32_t Close() noexcept {
        try {
            auto& instances = Instances();
            auto it = instances.find(ProcessKey());
            if (it == instances.end()) return 0;
            s_device.store(nullptr, std::memory_order_relaxed);
            if (it->second) it->second->Stop();
            instances.erase(it);
            return 1;
        } catch (...) {
            return 0;
        }
    }

    // fn(device) for the calling process's device object; fallback() when
    // there is none or fn throws.
    template <typename R, typename Fn, typename Fallback>
    static R Forward(Fn&& fn, Fallback&& fallback) noexcept {
        return ForwardTo<R>([] { return Find(); }, fn, fallback);
    }
    // As Forward, for the device object find() gives (null: none).
    template <typename R, typename FindDevice, typename Fn, typename Fallback>
    static R ForwardTo(FindDevice&& find, Fn&& fn, Fallback&& fallback) noexcept {
        try {
            if (Device* device = find()) return fn(*device);
        } catch (...) {}
        return fallback();
    }

private:
    static std::unordered_map<std::uint16_t, std::unique_ptr<Device>>& Instances() {
        static std::unordered_map<std::uint16_t, std::unique_ptr<Device>> instances;
        return instances;
    }

    // The calling process's key, found once per process: every entry point
    // needs it, and asking the kernel each time costs a system call per
    // entry. A forked child finds its own again (the fork handler forgets the
    // parent's).
    static constexpr std::uint32_t kNoKey = 0xFFFFFFFFu;
    static inline std::atomic<std::uint32_t> s_key{kNoKey};
    // The device object this process's Scope_Open made, until its
    // Scope_Close: found without a look-up in the map (a division by its
    // bucket count) on every entry. A forked child finds its own in the map.
    static inline std::atomic<Device*> s_device{nullptr};
    [[maybe_unused]] static inline const int s_forkHandler = ::pthread_atfork(nullptr, nullptr, [] {
        s_key.store(kNoKey, std::memory_order_relaxed);
        s_device.store(nullptr, std::memory_order_relaxed);
    });

    static std::uint16_t ProcessKey() {
        (void)s_forkHandler;
        std::uint32_t key = s_key.load(std::memory_order_relaxed);
        if (key == kNoKey) {
            key = static_cast<std::uint32_t>(::getpid()) & 0xFFFFu;
            s_key.store(key, std::memory_order_relaxed);
        }
        return static_cast<std::uint16_t>(key);
    }

    static Device* Find() {
        (void)s_forkHandler;
        if (Device* device = s_device.load(std::memory_order_relaxed)) return device;
        auto& instances = Instances();
        auto it = instances.find(ProcessKey());
        return it != instances.end() ? it->second.get() : nullptr;
    }
};

} // namespace zembra::scopeapi
