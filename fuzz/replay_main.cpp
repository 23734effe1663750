// Replays fuzz inputs without the fuzzer: every file named on the command
// line, or found in a folder named there (sorted, so runs are repeatable), is
// fed once to the harness. Each input runs under an alarm, so an input that
// makes the code under test hang fails the replay instead of stalling it.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// Seconds one input may take (ZEMBRA_FUZZ_INPUT_SECONDS overrides).
constexpr unsigned kDefaultInputSeconds = 20;

const char* gCurrentInput = "";

void OnAlarm(int) {
    // Only async-signal-safe calls here.
    const char head[] = "\n*** input took too long (hang): ";
    (void)!write(2, head, sizeof(head) - 1);
    (void)!write(2, gCurrentInput, std::char_traits<char>::length(gCurrentInput));
    (void)!write(2, "\n", 1);
    _exit(3);
}

} // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize != nullptr) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    unsigned seconds = kDefaultInputSeconds;
    if (const char* text = std::getenv("ZEMBRA_FUZZ_INPUT_SECONDS")) {
        seconds = static_cast<unsigned>(std::max(1L, std::strtol(text, nullptr, 10)));
    }
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
                if (entry.is_regular_file()) {
                    inputs.push_back(entry.path());
                }
            }
        } else {
            inputs.push_back(path);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 2;
    }
    std::signal(SIGALRM, OnAlarm);
    for (const auto& input : inputs) {
        const std::string name = input.string();
        gCurrentInput = name.c_str();
        const std::string bytes = zembra::fuzz::ReadFile(input);
        std::fprintf(stderr, "replay %s (%zu bytes)\n", name.c_str(), bytes.size());
        alarm(seconds);
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        alarm(0);
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
