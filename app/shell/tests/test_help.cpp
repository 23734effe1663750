// The program's help folder: every topic the windows ask for opens a page,
// and every link between its pages leads to one.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "zembra/forms/services.h"
#include "zembra/testsupport/temp_home.h"

namespace fs = std::filesystem;
namespace ts = zembra::testsupport;

namespace {

// The path is built under the source directory, so the tests read the help folder kept with the
// sources.
fs::path HelpFile() { return ts::SourceDir() / "app" / "shell" / "help" / "Zembra.hlp"; }

TEST(HelpFolder, EveryContextTheWindowsAskForOpensItsPage) {
    // The contexts the windows, dialogs and keys pass to the help service.
    const int contexts[] = {49,   51,   52,   53,   54,   55,   76,   77,   80,   81,   83,   88,   143,
                            281,  2000, 3001, 3002, 3004, 3005, 3006, 3007, 3008, 3009, 3010, 3011, 3041,
                            3042, 3043, 3044, 3045};
    // For each context, the topic must resolve to a path that is an existing, non-empty regular
    // file; an id with no topic, such as 999999 below, must give no path.
    for (int id : contexts) {
        const auto page = zembra::forms::HelpTopicPath(HelpFile().string(), id);
        ASSERT_TRUE(page.has_value()) << "no page for context " << id;
        EXPECT_TRUE(fs::is_regular_file(*page)) << id;
        EXPECT_FALSE(ts::ReadFile(*page).empty()) << id;
    }
    EXPECT_FALSE(zembra::forms::HelpTopicPath(HelpFile().string(), 999999).has_value());
}

TEST(HelpFolder, EveryLinkBetweenPagesLeadsToAPage) {
    const fs::path folder = HelpFile().parent_path() / "Zembra";
    ASSERT_TRUE(fs::is_regular_file(folder / "index.html"));
    // The pattern captures an href's target up to a quote or a hash. A link like "page.html#part"
    // is checked as "page.html", and in-page anchors like "#top" never match.
    const std::regex href("href=\"([^\"#]+)");
    int links = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".html") continue;
        const std::string text = ts::ReadFile(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), href), end; it != end; ++it) {
            ++links;
            EXPECT_TRUE(fs::is_regular_file(folder / (*it)[1].str()))
                << entry.path().filename() << " links to " << (*it)[1].str();
        }
    }
    // More than 30 links in total makes sure the pattern or the folder did not match nothing,
    // which would let the test pass empty.
    EXPECT_GT(links, 30);
}

} // namespace
