// Tests of the registry file's text form: the reading rules (case-blind
// names, the first of a repeated key, a repeated section joining the first)
// on small and large files.
#include "zembra/platform/registry_file.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zembra/testsupport/temp_home.h"

namespace zp = zembra::platform;
namespace ts = zembra::testsupport;
namespace fs = std::filesystem;

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

struct SectionText {
    std::string name;
    Keys keys;
};

std::vector<SectionText> Sections(const zp::detail::IniDocument& doc) {
    std::vector<SectionText> out;
    for (const auto& s : doc.sections()) out.push_back({s.name, s.keys});
    return out;
}

bool operator==(const SectionText& a, const SectionText& b) { return a.name == b.name && a.keys == b.keys; }

void PrintTo(const SectionText& s, std::ostream* os) {
    *os << "[" << s.name << "]";
    for (const auto& [k, v] : s.keys) *os << " " << k << "=" << v;
}

TEST(RegistryFileText, RepeatedNamesKeepTheFirstCaseBlind) {
    const std::string text = "; a comment=not a key\n"
                             "stray=before any section\n"
                             "[ CLSID {A} ]\r\n"
                             "Name = First \r\n"
                             "name=second\n"
                             "# Name=commented\n"
                             "=no name\n"
                             "Module=liba.so\n"
                             "[Damaged\n"
                             "Lost=1\n"
                             "[clsid {a}]\n"
                             "NAME=third\n"
                             "Extra=joins the first\n"
                             "[Other]\n"
                             "Name=other's own\n"
                             "[CLSID {A}]\n"
                             "extra=repeated again\n"
                             "Last=x\n";
    zp::detail::IniDocument doc;
    doc.Parse(text);
    const std::vector<SectionText> expected = {
        {"CLSID {A}", {{"Name", "First"}, {"Module", "liba.so"}, {"Extra", "joins the first"}, {"Last", "x"}}},
        {"Other", {{"Name", "other's own"}}},
    };
    EXPECT_EQ(Sections(doc), expected);
    ASSERT_NE(doc.Find("clsid {A}"), nullptr);
    EXPECT_EQ(doc.Find("CLSID {a}")->Get("EXTRA"), "joins the first");
    EXPECT_EQ(doc.Find("Damaged"), nullptr);
}

// A section of many keys, with repeats of earlier keys in other cases far
// from the first and in a repeated header: every key once, in file order,
// with its first value.
TEST(RegistryFileText, ManyKeysInOneSectionReadAsAFewDo) {
    constexpr int kKeys = 50000;
    std::string text = "[Many]\n";
    std::string upper;
    for (int i = 0; i < kKeys; ++i) {
        text += "Key" + std::to_string(i) + "=v" + std::to_string(i) + "\n";
        if (i % 1000 == 999) text += "KEY" + std::to_string(i - 500) + "=repeat\n";
    }
    text += "[Second]\nKey1=other section\n[MANY]\n";
    for (int i = 0; i < kKeys; i += 97) text += "kEy" + std::to_string(i) + "=repeat in the repeated header\n";
    text += "Tail=last\n";
    zp::detail::IniDocument doc;
    doc.Parse(text);
    ASSERT_EQ(doc.sections().size(), 2U);
    const zp::detail::IniSection& many = doc.sections()[0];
    ASSERT_EQ(many.keys.size(), static_cast<std::size_t>(kKeys) + 1);
    for (int i = 0; i < kKeys; ++i) {
        ASSERT_EQ(many.keys[static_cast<std::size_t>(i)].first, "Key" + std::to_string(i));
        ASSERT_EQ(many.keys[static_cast<std::size_t>(i)].second, "v" + std::to_string(i));
    }
    EXPECT_EQ(many.keys.back(), (std::pair<std::string, std::string>{"Tail", "last"}));
    EXPECT_EQ(doc.Find("second")->Get("key1"), "other section");
    // The written form reads back as itself.
    zp::detail::IniDocument again;
    again.Parse(doc.Serialize());
    EXPECT_EQ(Sections(again), Sections(doc));
}

} // namespace
