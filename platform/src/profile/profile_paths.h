// Which file a profile name stands for, through symbolic links. Private to
// the host layer.
#pragma once

#include <filesystem>

namespace zembra::platform::profilefile {

// The name as ResolveProfilePath gives it, without a copy for a name that
// has a folder (`holder` keeps the one a bare name resolves to).
const std::filesystem::path& Resolved(const std::filesystem::path& file, std::filesystem::path& holder);

// The absolute path, through symbolic links, that every operation on `file`
// works on; empty for a link that leads where no file can be made.
std::filesystem::path TargetPath(const std::filesystem::path& file);

// The path a write outside any batch replaces.
std::filesystem::path WriteTarget(const std::filesystem::path& file);

} // namespace zembra::platform::profilefile
