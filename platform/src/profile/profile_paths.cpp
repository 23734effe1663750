// Which file a profile name stands for: a bare name in the user's config
// folder, any other as given; through symbolic links to the file at the end
// of their chain (a link that leads to no file yet, to the file it would
// make); the plain absolute names a write outside a batch takes as they are.
#include "profile/profile_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "zembra/platform/file_open.h"
#include "zembra/platform/paths.h"
#include "zembra/platform/profile.h"

namespace zembra::platform::profilefile {

namespace fs = std::filesystem;

namespace {

// The file a symbolic link that leads to no file stands for: the name at the
// end of its chain of links, in the real path of its folder. Empty when the
// chain cannot be followed or that folder is not there: a link's folder is
// never made, so such a link takes no write and reads as a missing file.
fs::path DanglingLinkTarget(const fs::path& link) {
    fs::path end;
    int error = 0;
    if (!FollowLinkChain(link, end, &error) || !end.has_filename() || end.filename() == "." ||
        end.filename() == "..") {
        return {};
    }
    const fs::path folder = end.parent_path();
    struct stat st {};
    char real[PATH_MAX];
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        ::realpath(folder.c_str(), real) == nullptr) {
        return {};
    }
    return fs::path(real) / end.filename();
}

// Whether an absolute name takes no folder apart: no "." or ".." part, no
// doubled slash, no slash at the end.
bool PlainAbsolute(const std::string& name) {
    if (name.empty() || name.front() != '/' || name.back() == '/' || name.find("//") != std::string::npos ||
        name.find("/./") != std::string::npos || name.find("/../") != std::string::npos) {
        return false;
    }
    const std::string_view last = std::string_view(name).substr(name.rfind('/'));
    return last != "/." && last != "/..";
}

} // namespace

const fs::path& Resolved(const fs::path& file, fs::path& holder) {
    if (file.native().find('/') != std::string::npos) {
        return file; // a name with a folder is used as given
    }
    holder = ResolveProfilePath(file);
    return holder;
}

// The path that every operation on `file` works on: absolute, through
// symbolic links, so that two spellings of one file share one batch and the
// rename replaces the link's target rather than the link.
fs::path TargetPath(const fs::path& file) {
    // A name with a folder is its own resolution; an absolute one is made
    // absolute by nothing (no copies of the name on the way).
    fs::path resolvedHolder;
    const fs::path& resolved =
        file.native().find('/') != std::string::npos ? file : (resolvedHolder = ResolveProfilePath(file));
    if (resolved.empty()) {
        return resolved;
    }
    std::error_code ec;
    fs::path absoluteHolder;
    const fs::path& absolute = resolved.is_absolute() ? resolved : (absoluteHolder = fs::absolute(resolved, ec));
    if (ec) {
        absoluteHolder = resolved;
    }
    // A file that exists resolves in one call, into a buffer of our own
    // (the library's way asks the state of every folder on the way first);
    // a missing one takes its folders' real path.
    if (char real[PATH_MAX]; ::realpath(absolute.c_str(), real) != nullptr) {
        return fs::path(real);
    }
    if (struct stat st {}; ::lstat(absolute.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        return DanglingLinkTarget(absolute);
    }
    fs::path canonical = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : canonical;
}

// The path a write outside any batch replaces: with no batch to match by
// its real path, a plain absolute name that is no symbolic link is its own
// target (the rename goes through any link among its folders as the name
// does); any other name is resolved.
fs::path WriteTarget(const fs::path& file) {
    fs::path holder;
    const fs::path& resolved = Resolved(file, holder);
    if (struct stat st {}; PlainAbsolute(resolved.native()) &&
                           (::lstat(resolved.c_str(), &st) == 0 ? !S_ISLNK(st.st_mode) : errno == ENOENT)) {
        return resolved;
    }
    return TargetPath(file);
}

} // namespace zembra::platform::profilefile

namespace zembra::platform {

namespace fs = std::filesystem;

fs::path ResolveProfilePath(const fs::path& file) {
    if (!file.empty() && !file.has_parent_path()) {
        return UserConfigDirectory() / file;
    }
    return file;
}

} // namespace zembra::platform
