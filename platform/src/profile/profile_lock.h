// The one lock of the profile layer. Private to the host layer.
#pragma once

#include <mutex>

namespace zembra::platform::profilefile {

// Everything of the profile layer is guarded by Mutex(): the batches, the
// kept reads, and the read-modify-write of each file, so two threads never
// lose each other's key.
inline std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace zembra::platform::profilefile
