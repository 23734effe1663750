// CheckProfileFile: whether a profile file reads as text, and a binary one
// set aside under a name that is free.
#include <fcntl.h>
#include <stdio.h> // renameat2
#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <string_view>

#include "profile/profile_batch.h"
#include "profile/profile_file_read.h"
#include "profile/profile_lock.h"
#include "profile/profile_paths.h"
#include "profile/profile_read_cache.h"
#include "zembra/platform/file_open.h"
#include "zembra/platform/profile.h"

namespace zembra::platform {

namespace fs = std::filesystem;
using namespace profilefile;

namespace {

// Whether the bytes are no text file at all (they hold a NUL byte); the
// program sets such a file aside before it writes to it (CheckProfileFile).
bool Binary(std::string_view bytes) { return bytes.find('\0') != std::string_view::npos; }

} // namespace

ProfileFileReport CheckProfileFile(const fs::path& file, bool setAsideBinary) {
    ProfileFileReport report;
    fs::path target;
    {
        std::lock_guard lock(Mutex());
        target = Target(file);
    }
    if (target.empty()) {
        report.state = ProfileFileState::Unreadable;
        report.reason = "no file name";
        fs::path holder;
        const fs::path& resolved = Resolved(file, holder);
        if (struct stat st {}; !resolved.empty() && ::lstat(resolved.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            report.state = ProfileFileState::BrokenLink;
            fs::path end;
            int error = 0;
            report.reason = !FollowLinkChain(resolved, end, &error)
                                ? "it is a symbolic link that cannot be followed (" + FileErrorText(error) + ")"
                                : "it is a symbolic link to " + end.string() + ", whose folder does not exist";
        }
        return report;
    }
    const FileImage image = ReadWholeFile(target);
    if (image.status == ReadStatus::Missing) {
        report.state = ProfileFileState::Missing;
        return report;
    }
    if (image.status == ReadStatus::Error) {
        report.state = ProfileFileState::Unreadable;
        report.reason = FileErrorText(image.error);
        return report;
    }
    if (!Binary(image.bytes)) {
        return report;
    }
    report.state = ProfileFileState::Binary;
    report.reason = "it holds binary data, not text";
    if (!setAsideBinary) {
        return report;
    }
    std::lock_guard lock(Mutex());
    for (int n = 0; n < 10; ++n) {
        fs::path kept = target;
        kept += n == 0 ? std::string(".bad") : ".bad." + std::to_string(n);
        // Never replaces a name that exists.
        if (::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) {
            ForgetReads();
            report.keptAs = kept;
            break;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return report;
}

} // namespace zembra::platform
