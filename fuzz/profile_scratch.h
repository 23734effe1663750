// The end of an input of a harness whose reader goes through the host
// layer's profile functions, which keep the last files they read: the
// scratch file goes, and one read of it lets the layer drop what it kept.
// So no input leaves memory behind, which the fuzzer's leak check would
// answer by running the input a second time.
#pragma once

#include <filesystem>
#include <system_error>

#include "zembra/platform/profile.h"

namespace zembra::fuzz {

inline void DropProfileScratch(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    (void)zembra::platform::GetProfileString("-", "-", "", 1, file);
}

} // namespace zembra::fuzz
