// Damaged data files, made from files the scope control's writer wrote (text
// and binary, one set and appended sets) and from a small header, fed with a
// fixed seed to the reader and the sample reader: no crash, no endless parse,
// no read outside the file or the destination, and every parse result 0, a
// positive position or -1. Bounded to a few seconds so it runs with every
// test run and under the sanitizers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "import_fixture.h"

namespace importtest {
namespace {

std::vector<std::string> Seeds() {
    const std::string dir = ZEMBRA_IMPORT_TEST_DATA;
    const std::string ascii = ts::ReadFile(dir + "/two_channels_ascii.dat");
    const std::string binary = ts::ReadFile(dir + "/two_channels_binary.dat");
    return {ascii, binary, binary + ascii, ascii + binary, CrLf(ExampleLines())};
}

// One damage: flip, delete, insert a piece that means something to the
// reader, cut, or repeat a range.
std::string Damage(std::string text, std::mt19937& random) {
    static const char* const pieces[] = {"\r\n",
                                         "\n",
                                         "\r",
                                         "*",
                                         ":",
                                         "/",
                                         "-",
                                         "+",
                                         "99999",
                                         "-40000",
                                         "Start Data\r\n",
                                         "Start Global\r\n",
                                         "End \r\n",
                                         "DataMode BINARY\r\n",
                                         "SampleSetSize 30000\r\n",
                                         "DataSize 0\r\n",
                                         "Channels 9\r\n",
                                         "Start Channel\r\n",
                                         "Instrument\r\n",
                                         "?",
                                         std::string(1, '\0').c_str()};
    const int steps = std::uniform_int_distribution<int>(1, 4)(random);
    for (int s = 0; s < steps && !text.empty(); ++s) {
        std::uniform_int_distribution<std::size_t> at(0, text.size() - 1);
        switch (std::uniform_int_distribution<int>(0, 5)(random)) {
        case 0:
            text[at(random)] ^= static_cast<char>(1 << std::uniform_int_distribution<int>(0, 7)(random));
            break;
        case 1: {
            const std::size_t p = at(random);
            text.erase(p, std::uniform_int_distribution<std::size_t>(1, 16)(random));
            break;
        }
        case 2: {
            const char* piece = pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(random)];
            text.insert(at(random), piece[0] ? std::string(piece) : std::string(1, '\0'));
            break;
        }
        case 3:
            text.resize(at(random));
            break;
        case 4: {
            const std::size_t p = at(random);
            const std::size_t n = std::min<std::size_t>(text.size() - p, 64);
            text.insert(p, text.substr(p, n));
            break;
        }
        default:
            text[at(random)] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
            break;
        }
    }
    return text;
}

TEST_F(ImportFixture, DamagedFilesEndWithinBounds) {
    std::mt19937 random(20261216);
    const auto seeds = Seeds();
    const auto started = std::chrono::steady_clock::now();
    int parsed = 0, accepted = 0;
    for (int round = 0; round < 400; ++round) {
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(20)) break;
        const std::string text = Damage(seeds[static_cast<std::size_t>(round) % seeds.size()], random);
        const std::string path = File("m.dat", text);
        Host();
        const auto t0 = std::chrono::steady_clock::now();
        const std::int16_t r = reader->ParseDataFile(path);
        ASSERT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << "round " << round;
        ASSERT_TRUE(r == 0 || r > 0 || r == -1) << r;
        ++parsed;
        if (r != 0) continue;
        ++accepted;
        reader->CommitLastParse();
        const auto& t = reader->Tables();
        for (std::size_t d = 0; d < t.sets.size(); ++d) {
            for (int c = 0; c < 2; ++c) {
                const int n = std::clamp<int>(t.sets[d].SampleSetSize, 0, zl::kMaxImportSamples);
                // A guard element past the destination must stay untouched.
                std::vector<float> dest(static_cast<std::size_t>(n) + 1, 12345.0F);
                const auto got = zl::ReadSamples(t, static_cast<int>(d), c, std::span<float>(dest.data(), n), path);
                ASSERT_LE(got, n);
                ASSERT_EQ(dest.back(), 12345.0F);
                (void)reader->DataSetRow(static_cast<int>(d));
                (void)reader->DataSetImportable(static_cast<int>(d));
            }
        }
    }
    std::printf("parsed %d accepted %d\n", parsed, accepted);
    EXPECT_GT(parsed, 20);
    EXPECT_GT(accepted, 0) << "some damage leaves a readable file";
}

} // namespace
} // namespace importtest
