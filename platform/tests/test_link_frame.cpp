// The link protocol's frame reader: frames cut the same whatever the pieces
// the bytes arrive in, and a broken header stops the stream for good.
#include <gtest/gtest.h>

#include "zembra/platform/link_frame.h"

namespace {

namespace zp = zembra::platform;

TEST(LinkFrameReader, CutsTheSameFramesFromEverySplitOfTheStream) {
    const std::string stream = zp::EncodeLinkFrame({"HELLO", "Zembra", "1"}) +
                               zp::EncodeLinkFrame({"DATA", "1", "Results", "Text"}, "a\nb 7\r\n") +
                               zp::EncodeLinkFrame({"ACK"}, std::string("\0\xff", 2)) + zp::EncodeLinkFrame({"OK"});
    for (std::size_t first = 0; first <= stream.size(); ++first) {
        for (std::size_t second = first; second <= stream.size(); second += 3) {
            zp::LinkFrameReader reader;
            ASSERT_TRUE(reader.Feed(stream.substr(0, first)));
            ASSERT_TRUE(reader.Feed(stream.substr(first, second - first)));
            ASSERT_TRUE(reader.Feed(stream.substr(second)));
            std::vector<zp::LinkFrame> frames;
            zp::LinkFrame frame;
            while (reader.Next(&frame)) frames.push_back(frame);
            ASSERT_EQ(frames.size(), 4u) << first << " " << second;
            EXPECT_EQ(frames[1].words, (std::vector<std::string>{"DATA", "1", "Results", "Text"}));
            EXPECT_EQ(frames[1].payload, "a\nb 7\r\n");
            EXPECT_EQ(frames[2].payload, std::string("\0\xff", 2));
            EXPECT_EQ(frames[3].words, std::vector<std::string>{"OK"});
            EXPECT_EQ(reader.Buffered(), 0u);
        }
    }
}

TEST(LinkFrameReader, ABrokenHeaderFailsForGoodAndKeepsNothing) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"OK 00000001\nx", "the last header word is not a length"},
        {"OK -1\n", "the last header word is not a length"},
        {"OK 65537\n", "frame longer than 65536 bytes"},
        {"OK \n", "empty word in the header"},
        {"OK  0\n", "empty word in the header"},
        {"O\x01K 0\n", "a header word that is not printable ASCII"},
        {"\xc3\xa9 0\n", "a header word that is not printable ASCII"},
        {"OK 0\r\n", "a header word that is not printable ASCII"},
        {"0\n", "a header needs a word before its length"},
        {std::string(1024, 'A') + "\n", "header line longer than 1024 bytes"},
    };
    for (const auto& [bytes, reason] : cases) {
        SCOPED_TRACE(reason);
        zp::LinkFrameReader reader;
        EXPECT_FALSE(reader.Feed(zp::EncodeLinkFrame({"OK"}) + bytes));
        EXPECT_EQ(reader.Error(), reason);
        EXPECT_FALSE(reader.Feed(zp::EncodeLinkFrame({"OK"})));
        zp::LinkFrame frame;
        EXPECT_TRUE(reader.Next(&frame)) << "the frame before the broken one is kept";
        EXPECT_FALSE(reader.Next(&frame));
    }
    // The largest header and payload are taken.
    zp::LinkFrameReader reader;
    const std::string word(255, 'W');
    const std::string longest =
        word + " " + word + " " + word + " " + std::string(249, 'W') + " 65536\n" + std::string(65536, 'p');
    ASSERT_EQ(longest.size(), 1024u + 65536u);
    EXPECT_TRUE(reader.Feed(longest)) << reader.Error();
    zp::LinkFrame frame;
    ASSERT_TRUE(reader.Next(&frame));
    EXPECT_EQ(frame.payload.size(), 65536u);
}

TEST(LinkFrameWriter, WritesAWordThatIsNotAProtocolWordAsAQuestionMark) {
    EXPECT_EQ(zp::EncodeLinkFrame({"DATA", "a b", "", "é"}, "xy"), "DATA ? ? ? 2\nxy");
}

} // namespace
