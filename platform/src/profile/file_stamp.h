// What tells one state of a file from another without reading it, and when
// that can be trusted: shared by the host layer's readers that keep what
// they read (profile files, the registry file). Private to the host layer.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>

namespace zembra::platform::detail {

// A write in place changes the size or the modification and change times,
// and a replacement changes the inode.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
};

inline FileStamp StampOf(const struct stat& st) {
    return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

inline bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

inline bool SameStamp(const FileStamp& a, const FileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && SameTime(a.modified, b.modified) &&
           SameTime(a.changed, b.changed);
}

// The system's time, to be taken just before a file is read.
inline timespec ReadTime() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// Whether any change made to the file after `readAt` must show in its stamp:
// the file's times, which come from a clock coarser than the system's, lie
// before readAt by more than their granularity can hide (file systems that
// keep whole seconds get three seconds, the others 50 ms). Until then a
// change within the same tick may keep the stamp, and a kept read of the
// file must not be trusted.
inline bool ChangedWellBefore(const FileStamp& stamp, const timespec& readAt) {
    const auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    const bool wholeSeconds = stamp.modified.tv_nsec == 0 && stamp.changed.tv_nsec == 0;
    const std::int64_t margin = wholeSeconds ? 3'000'000'000 : 50'000'000;
    return ns(stamp.modified) + margin < ns(readAt) && ns(stamp.changed) + margin < ns(readAt);
}

} // namespace zembra::platform::detail
