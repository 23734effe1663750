// Case folding, comparison and trimming in ASCII, for every name the system
// matches (members, keys, sections, formats, programmatic ids). Never the C
// library's locale-dependent ctype: under a Turkish locale it leaves 'I'
// unfolded, and names must match the same way whatever the user's locale.
// Bytes outside ASCII are compared as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zembra::platform::ascii {

constexpr char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsAlpha(char c) { return IsUpper(c) || IsLower(c); }
constexpr bool IsAlnum(char c) { return IsAlpha(c) || IsDigit(c); }
// A blank of a text line: space or tab.
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// White space of a file's text: a blank or a line-ending byte (CR, LF).
constexpr bool IsWhite(char c) { return IsBlank(c) || c == '\r' || c == '\n'; }

constexpr bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

inline std::string ToLower(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        c = Lower(c);
    }
    return folded;
}

inline std::string ToUpper(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        c = Upper(c);
    }
    return folded;
}

// The text without leading and trailing blanks (spaces and tabs).
constexpr std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The text without leading and trailing spaces only (tabs kept), the rule of
// fixed-column files whose fields are padded with spaces.
constexpr std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// The text without leading and trailing white space (blanks, CR and LF), for
// lines split on LF from a file that may have CR LF endings.
constexpr std::string_view TrimWhite(std::string_view text) {
    while (!text.empty() && IsWhite(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsWhite(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The text without leading blanks and without trailing blanks and NULs: a
// name read back from a fixed-size field, padded at its end with either.
constexpr std::string_view TrimField(std::string_view text) {
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '\0')) {
        text.remove_suffix(1);
    }
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    return text;
}

// A character position in a text (1-based, or a count of characters) as the
// 16-bit position the parsers report: capped at 32767.
constexpr std::int16_t Clamp16(std::size_t position) {
    return static_cast<std::int16_t>(position > 32767 ? 32767 : position);
}

// True when text begins with prefix, compared case-blind.
constexpr bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

} // namespace zembra::platform::ascii
