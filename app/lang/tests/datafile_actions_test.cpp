// The data file grammar's actions by name against the image the reader
// carries. The handler (datafile_actions.cpp) switches over the names with
// no default, and the build refuses a switch over them that leaves one out:
// with the names the image's actions, every action has its handler.
#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <vector>

#include "grammar_images.h"
#include "zembra/grammars/datafile_grammar_actions.h"
#include "zembra/parserctl/grammar_image.h"

namespace zembra::lang {
namespace {

TEST(DataFileActions, TheNamedActionsAreThoseOfTheImageTheReaderCarries) {
    const std::span<const std::uint8_t> bytes = DataFileGrammarImage();
    const auto image = parserctl::GrammarImage::FromBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_NE(image, nullptr);
    std::set<int> inImage, named;
    for (int i = 1; i <= image->RhsCount(); ++i)
        if (image->Rhs(i).kind == parserctl::kItemAction && image->Rhs(i).action != 0) inImage.insert(image->Rhs(i).action);
    std::set<std::string_view> names;
    for (const auto& entry : grammars::kDataFileActions) {
        named.insert(entry.number);
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    }
    EXPECT_EQ(named, inImage);
    EXPECT_FALSE(inImage.empty());
}

} // namespace
} // namespace zembra::lang
