// Names match case-blind in ASCII whatever the user's locale: under a
// Turkish locale the C library leaves 'I' unfolded, which once made member
// names, profile keys and clipboard formats with an I fail to match.
#include "zembra/platform/ascii.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "zembra/platform/clipboard.h"
#include "zembra/platform/profile.h"
#include "zembra/platform/typelib.h"
#include "zembra/platform/variant.h"

namespace zp = zembra::platform;

namespace {

// Switches the whole process to the tr_TR.UTF-8 locale for each test and puts the previous one
// back afterwards, so case folding is checked where the C library would fold 'I' differently.
class TurkishLocale : public ::testing::Test {
protected:
    void SetUp() override {
        // The name is copied into a string because the pointer setlocale returns may be
        // overwritten by the next setlocale call.
        m_previous = std::setlocale(LC_ALL, nullptr);
        if (std::setlocale(LC_ALL, "tr_TR.UTF-8") == nullptr) {
            // A skip from SetUp ends the test before its body, and TearDown still restores the
            // saved locale.
            GTEST_SKIP() << "the tr_TR.UTF-8 locale is not installed";
        }
    }
    void TearDown() override { std::setlocale(LC_ALL, m_previous.c_str()); }

private:
    std::string m_previous;
};

TEST_F(TurkishLocale, NamesWithAnIMatchInEveryCase) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"ISRUNNING", "isRunning", true},
        {"TriggerLevelHi", "TRIGGERLEVELHI", true},
        {"Init", "INIT", true},
        {"Init", "Inıt", false}, // a dotless i is another letter
        {"Link", "Lınk", false},
        {"", "", true},
        {"ab", "abc", false},
    };
    // Each pair must give the same answer from NamesEqual and from ascii::EqualNoCase, so the two
    // comparisons cannot drift apart.
    for (const Case& c : cases) {
        EXPECT_EQ(zp::NamesEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(zp::ascii::EqualNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
    // Only ASCII letters are folded; the bytes of the non-ASCII letter pass through unchanged.
    EXPECT_EQ(zp::ascii::ToLower("DRIVER ID Ä"), "driver id Ä");
    EXPECT_EQ(zp::ascii::ToUpper("init"), "INIT");
    EXPECT_EQ(zp::ascii::TrimBlanks(" \t INIT \t"), "INIT");
    EXPECT_TRUE(zp::ascii::StartsWithNoCase("ProgID Init.1", "PROGID INIT"));
    // A text shorter than the prefix never starts with it, rather than being compared only as far
    // as it reaches.
    EXPECT_FALSE(zp::ascii::StartsWithNoCase("Pr", "PROGID"));
    EXPECT_TRUE(zp::ascii::IsUpper('I'));
    // A byte above 0x7F is not a letter here, whatever the locale says of it.
    EXPECT_FALSE(zp::ascii::IsAlpha('\xC4'));
}

TEST(AsciiTrims, EachTrimTakesOnlyItsOwnBytes) {
    struct Case {
        std::string_view text;
        std::string_view blanks; // TrimBlanks: space and tab
        std::string_view spaces; // TrimSpaces: space only
        std::string_view white;  // TrimWhite: space, tab, CR, LF
        std::string_view field;  // TrimField: blanks; at the end also NUL
    };
    using namespace std::string_view_literals;
    // For example, " \t\r\n" loses its space and tab to TrimBlanks and keeps "\r\n". TrimField
    // strips " \0\t\0" from the end of " Scope 1 \0\t\0" but keeps a leading NUL.
    const Case cases[] = {
        {"  key  ", "key", "key", "key", "key"},
        {"\tkey \t", "key", "\tkey \t", "key", "key"},
        {" key\r", "key\r", "key\r", "key", "key\r"},
        {"\r\n a b \n", "\r\n a b \n", "\r\n a b \n", "a b", "\r\n a b \n"},
        {"", "", "", "", ""},
        {" \t\r\n", "\r\n", "\t\r\n", "", "\r\n"},
        {" Scope 1 \0\t\0"sv, "Scope 1 \0\t\0"sv, "Scope 1 \0\t\0"sv, "Scope 1 \0\t\0"sv, "Scope 1"},
        {"\0 key"sv, "\0 key"sv, "\0 key"sv, "\0 key"sv, "\0 key"sv},
        {" \0 "sv, "\0"sv, "\0"sv, "\0"sv, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zp::ascii::TrimBlanks(c.text), c.blanks) << '[' << c.text << ']';
        EXPECT_EQ(zp::ascii::TrimSpaces(c.text), c.spaces) << '[' << c.text << ']';
        EXPECT_EQ(zp::ascii::TrimWhite(c.text), c.white) << '[' << c.text << ']';
        EXPECT_EQ(zp::ascii::TrimField(c.text), c.field) << '[' << c.text << ']';
    }
}

// Positions past 32767 stick at 32767 instead of wrapping; 65541 cast to int16 would give 5.
TEST(AsciiPositions, Clamp16CapsAtTheLargestPosition) {
    const std::pair<std::size_t, std::int16_t> cases[] = {
        {0, 0}, {1, 1}, {32766, 32766}, {32767, 32767}, {32768, 32767}, {65536 + 5, 32767}, {SIZE_MAX, 32767},
    };
    for (const auto& [position, expected] : cases) {
        EXPECT_EQ(zp::ascii::Clamp16(position), expected) << position;
    }
}

TEST_F(TurkishLocale, ProfileKeysClipboardFormatsAndBooleanTextsFoldTheSame) {
    const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "turkish.ini";
    {
        std::ofstream out(file, std::ios::binary);
        out << "[DRIVERS]\nINIT=1\nID=\"Bench\"\n";
    }
    // The lowercase section and key find the uppercase entries, and the quotes around "Bench" are
    // dropped from the value.
    EXPECT_EQ(zp::GetProfileString("drivers", "init", "none", 64, file), "1");
    EXPECT_EQ(zp::GetProfileString("Drivers", "id", "none", 64, file), "Bench");
    std::filesystem::remove(file);

    EXPECT_EQ(zp::RegisterClipboardFormat("LINK"), zp::RegisterClipboardFormat("link"));
    EXPECT_EQ(zp::RegisterClipboardFormat("XLTABLE"), zp::RegisterClipboardFormat("XlTable"));
    // Boolean texts are recognised case-blind as well, even with the capital I-free spellings
    // mixed.
    EXPECT_TRUE(zp::Variant(std::string("TRUE")).ToBool());
    EXPECT_FALSE(zp::Variant(std::string("fALSE")).ToBool());
}

} // namespace
