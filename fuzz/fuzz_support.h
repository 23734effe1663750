// Shared pieces of the fuzz harnesses: property checks that stop the run with
// a message, a private scratch folder, small file helpers, a byte reader that
// splits one input into the values a harness needs, and the switch for faults
// that are known and being mended elsewhere.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace zembra::fuzz {

// Prints the failed property with its place and aborts (the fuzzer or the
// replay driver then reports the input).
[[noreturn]] void Fail(const char* file, int line, const std::string& what);

#define ZFUZZ_CHECK(condition, message)                                                                                \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            ::zembra::fuzz::Fail(__FILE__, __LINE__, std::string(#condition) + ": " + std::string(message));           \
        }                                                                                                              \
    } while (0)

// A fault that is known and being mended elsewhere: by default the harness
// notes it once and steps around the input; with ZEMBRA_FUZZ_STRICT=1 in the
// environment it is a failure like any other. Returns so the caller can
// leave the input.
void KnownFault(const char* name, const std::string& detail);

// The process's own scratch folder, created once under $ZEMBRA_FUZZ_SCRATCH
// when set, else under $TMPDIR (or /tmp) when that is in memory, else under
// /dev/shm when that is a tmpfs, else under $TMPDIR (or /tmp); removed when
// the process ends normally.
const std::filesystem::path& ScratchDirectory();

// Writes the bytes to the file (replacing it); false on failure.
bool WriteFile(const std::filesystem::path& file, std::string_view bytes);
// The whole file, or an empty text when it cannot be read.
std::string ReadFile(const std::filesystem::path& file);

// Takes values off the front of a fuzz input; past the end every value is 0
// and every text empty.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_at >= m_size; }
    std::size_t Left() const { return m_at < m_size ? m_size - m_at : 0; }

    std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    template <typename T>
    T Raw() {
        T value{};
        std::uint8_t bytes[sizeof(T)] = {};
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            bytes[i] = Byte();
        }
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
    // A text of up to maxLength bytes: a length byte, then the bytes.
    std::string Text(std::size_t maxLength) {
        std::size_t length = Byte();
        if (length > maxLength) {
            length %= maxLength + 1;
        }
        length = std::min(length, Left());
        std::string text(reinterpret_cast<const char*>(m_data + m_at), length);
        m_at += length;
        return text;
    }
    // Everything not yet taken.
    std::string_view Rest() {
        std::string_view rest(reinterpret_cast<const char*>(m_data + std::min(m_at, m_size)), Left());
        m_at = m_size;
        return rest;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

} // namespace zembra::fuzz
