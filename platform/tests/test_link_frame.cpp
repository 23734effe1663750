// The link protocol's frame reader: frames cut the same whatever the pieces
// the bytes arrive in, and a broken header stops the stream for good.
#include <gtest/gtest.h>

#include "zembra/platform/link_frame.h"

namespace {

namespace zp = zembra::platform;

// The stream has four frames, with payloads holding LF, CR, NUL and 0xff bytes; every cut into
// three pieces must give the same four frames and leave nothing buffered.
TEST(LinkFrameReader, CutsTheSameFramesFromEverySplitOfTheStream) {
    const std::string stream = zp::EncodeLinkFrame({"HELLO", "Zembra", "1"}) +
                               zp::EncodeLinkFrame({"DATA", "1", "Results", "Text"}, "a\nb 7\r\n") +
                               zp::EncodeLinkFrame({"ACK"}, std::string("\0\xff", 2)) + zp::EncodeLinkFrame({"OK"});
    for (std::size_t first = 0; first <= stream.size(); ++first) {
        // Stepping the second cut by 3 keeps the number of splits near n*n/3 while still covering
        // every first cut.
        for (std::size_t second = first; second <= stream.size(); second += 3) {
            zp::LinkFrameReader reader;
            // An empty piece, such as substr at the stream's end, is accepted and changes nothing.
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
    // Each broken input follows one good OK frame, and Error() must equal the reason text exactly.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"OK 00000001\nx", "a length of more than 7 digits"},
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
        // After a failure, Feed keeps returning false, even for well-formed bytes.
        EXPECT_FALSE(reader.Feed(zp::EncodeLinkFrame({"OK"})));
        zp::LinkFrame frame;
        // Only the frame before the failure comes out; nothing fed after the failure is queued.
        EXPECT_TRUE(reader.Next(&frame)) << "the frame before the broken one is kept";
        EXPECT_FALSE(reader.Next(&frame));
    }
    // The largest header and payload are taken.
    zp::LinkFrameReader reader;
    const std::string word(255, 'W');
    // Three 255-byte words, three spaces and a 249-byte word make 1017 bytes, and " 65536\n"
    // brings the header line to exactly 1024, with a payload of exactly the default 65536 limit.
    const std::string longest =
        word + " " + word + " " + word + " " + std::string(249, 'W') + " 65536\n" + std::string(65536, 'p');
    ASSERT_EQ(longest.size(), 1024u + 65536u);
    EXPECT_TRUE(reader.Feed(longest)) << reader.Error();
    zp::LinkFrame frame;
    ASSERT_TRUE(reader.Next(&frame));
    EXPECT_EQ(frame.payload.size(), 65536u);
}

// Each bound of a header, at it, just over it and far over it: what is
// refused is named by what is wrong with it.
TEST(LinkFrameReader, NamesTheBoundAHeaderGoesOver) {
    // Each header is fed to a reader built with maxPayload as its limit; that limit appears in the
    // "longer than" message.
    struct Case {
        std::string header; // without its LF
        std::size_t maxPayload;
        const char* reason; // empty: taken
    };
    const std::string printable255(255, 'W');
    // A length above the limit is named as too long even with leading zeros or past 64 bits; a
    // length within the limit written with more than 7 digits is named for its digits; a long word
    // with a non-printable byte is named as not printable rather than too long.
    const std::vector<Case> cases = {
        {"OK 65536", 65536, ""},
        {"OK 0065536", 65536, ""},
        {"OK 65537", 65536, "frame longer than 65536 bytes"},
        {"OK 1073741824", 65536, "frame longer than 65536 bytes"},
        {"OK 0000065537", 65536, "frame longer than 65536 bytes"},
        {"OK " + std::string(40, '9'), 65536, "frame longer than 65536 bytes"},
        {"OK 18446744073709551616", 65536, "frame longer than 65536 bytes"},
        {"OK 1048576", 1048576, ""},
        {"OK 1048577", 1048576, "frame longer than 1048576 bytes"},
        {"OK 1073741824", 1048576, "frame longer than 1048576 bytes"},
        {"OK 00065536", 65536, "a length of more than 7 digits"},
        {"OK 0000000000", 65536, "a length of more than 7 digits"},
        {"OK 1e3", 65536, "the last header word is not a length"},
        {"OK +1", 65536, "the last header word is not a length"},
        {printable255 + " 0", 65536, ""},
        {printable255 + "W 0", 65536, "a header word longer than 255 bytes"},
        {"OK " + std::string(900, 'W') + " 0", 65536, "a header word longer than 255 bytes"},
        {"OK " + std::string(256, '1'), 65536, "a header word longer than 255 bytes"},
        {"OK " + std::string(200, 'W') + "\x7f 0", 65536, "a header word that is not printable ASCII"},
        {"OK " + std::string(300, 'W') + "\x01 0", 65536, "a header word that is not printable ASCII"},
        {std::string(300, 'W') + "\xc3\xa9 0", 65536, "a header word that is not printable ASCII"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header.substr(0, 40) + " (" + std::to_string(c.header.size()) + " bytes)");
        zp::LinkFrameReader reader(c.maxPayload);
        const bool fed = reader.Feed(c.header + "\n");
        // Feed succeeds exactly when no reason is expected, and Error() is then empty.
        EXPECT_EQ(fed, *c.reason == '\0');
        EXPECT_EQ(reader.Error(), c.reason);
    }
}

// CheckLinkWord reports a single fault: a space or NUL counts as not printable, and a 256-byte
// word ending in a space is named as not printable rather than too long; IsLinkWord is true
// exactly for None.
TEST(LinkWords, AFaultOfAWordIsNamedInOrder) {
    struct Case {
        std::string word;
        zp::LinkWordFault fault;
    };
    const std::vector<Case> cases = {
        {"", zp::LinkWordFault::Empty},
        {"A", zp::LinkWordFault::None},
        {std::string(255, '~'), zp::LinkWordFault::None},
        {std::string(256, '!'), zp::LinkWordFault::TooLong},
        {std::string(70000, 'x'), zp::LinkWordFault::TooLong},
        {"a b", zp::LinkWordFault::NotPrintable},
        {std::string(256, 'x') + " ", zp::LinkWordFault::NotPrintable},
        {std::string("\0", 1), zp::LinkWordFault::NotPrintable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word.size());
        EXPECT_EQ(zp::CheckLinkWord(c.word), c.fault);
        EXPECT_EQ(zp::IsLinkWord(c.word), c.fault == zp::LinkWordFault::None);
    }
}

// The encoder does not refuse bad words: a word with a space, an empty word and a non-ASCII word
// are each written as "?", and the payload length still follows as the last word.
TEST(LinkFrameWriter, WritesAWordThatIsNotAProtocolWordAsAQuestionMark) {
    EXPECT_EQ(zp::EncodeLinkFrame({"DATA", "a b", "", "é"}, "xy"), "DATA ? ? ? 2\nxy");
}

} // namespace
