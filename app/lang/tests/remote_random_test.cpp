// A seeded, bounded random test of the remote command language: whole
// commands built from the language's words, numbers, punctuation and stray
// bytes, run against a headless main window. No crash, no hang, the stack
// never underflows, and the result is accepted or a position in 1..length+1.
#include <gtest/gtest.h>

#include <random>

#include "remote_fixture.h"

namespace remotetest {
namespace {

const char* const kPieces[] = {
    "SET", "GET", "RUN", "STOP", "SINGLE", "SAVE", "SHOW", "HIDE", "MODE", "TIMEBASE", "TRIGGER", "GRID",
    "SAVEMODE", "FORMAT", "FILE", "A", "B", "VOLTS", "DIV", "OFFSET", "NORM", "IN", "AC", "DC", "GRD", "MV",
    "V", "NS", "US", "MS", "S", "SOURCE", "SLOPE", "LEVEL", "EXT", "INT", "POS", "NEG", "AUTO", "NORMAL", "ON",
    "OFF", "ASCII", "BINARY", "NEW", "OVERWRITE", "APPEND", "PING", "COUPLING", "#", "&", "/", ";", "=", "+",
    "[", "]", "1", "200", "0.5", "-3", "1.5E3", "40000", "+E", "-", ".", "12E3", "?", "\xC3\xA9", " ", "\t"};

TEST_F(RemoteTest, RandomCommandsNeverBreakTheParser) {
    panel.saveFile = "";           // a Save is refused before anything is written
    std::mt19937 random(20261216);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const int n = static_cast<int>(random() % 14);
        for (int i = 0; i < n; ++i) {
            if (random() % 10 == 0)
                text += static_cast<char>(random() % 256);
            else
                text += kPieces[random() % std::size(kPieces)];
            if (random() % 3 != 0) text += ' ';
        }
        const auto r = Exec(text);
        EXPECT_NE(r.text, "Parameter stack underflow") << text;
        if (r.accepted) {
            EXPECT_EQ(parser->LastStackDepth(), 0u) << text;
        }
        if (!r.accepted) {
            EXPECT_GE(r.position, 1) << text << ": " << r.text;
            EXPECT_LE(r.position, static_cast<int>(text.size()) + 1) << text << ": " << r.text;
        }
    }
    EXPECT_TRUE(panel.written.empty());
}

} // namespace
} // namespace remotetest
