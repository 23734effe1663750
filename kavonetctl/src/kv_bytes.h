// Unaligned little-endian reads and writes of packed engine records.
#pragma once

#include <cstring>

namespace zembra::kavonetctl {

template <class T>
T Load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void StoreAt(void* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

} // namespace zembra::kavonetctl
