// A watch on the profile layer's file replacements, for its tests. The test
// program that links profile_replace_probe.cpp has renameat and unlinkat of
// its own, which the host layer's calls reach before the C library's: a test
// sees each replacement once its temporary file is complete and synced,
// just before it is renamed over its target, and can cut it short there as
// a crash would (the temporary file stays, the target is untouched, and the
// write reports false). The shipping library knows nothing of it.
#pragma once

#include <filesystem>
#include <functional>

namespace zembra::testprobe {

// Called with the temporary file and the file it is about to replace; false
// abandons that replacement. An empty function removes the watch.
using ProfileCommitHook = std::function<bool(const std::filesystem::path& temp, const std::filesystem::path& target)>;
void SetProfileCommitHook(ProfileCommitHook hook);

} // namespace zembra::testprobe
