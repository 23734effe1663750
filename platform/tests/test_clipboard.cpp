// Tests of the clipboard: process-wide format ids, the open/owner rules of the
// in-memory clipboard, and the process's clipboard slot.
#include "zembra/platform/clipboard.h"

#include <dlfcn.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "zembra/testsupport/temp_home.h"

namespace zp = zembra::platform;

namespace {

TEST(ClipboardFormats, SameNameSameIdCaseBlindAndDistinctNamesDiffer) {
    const zp::ClipboardFormat xl = zp::RegisterClipboardFormat("XlTable");
    const zp::ClipboardFormat link = zp::RegisterClipboardFormat("Link");
    EXPECT_GE(xl, 0xC000u);
    EXPECT_LE(xl, 0xFFFFu);
    EXPECT_GE(link, 0xC000u);
    EXPECT_NE(xl, link);
    for (const char* spelling : {"XlTable", "xltable", "XLTABLE", "xLtAbLe"}) {
        EXPECT_EQ(zp::RegisterClipboardFormat(spelling), xl) << spelling;
    }
    // The first spelling is the name kept.
    EXPECT_EQ(zp::ClipboardFormatName(xl), "XlTable");
    EXPECT_EQ(zp::ClipboardFormatName(link), "Link");
}

TEST(ClipboardFormats, EmptyStandardAndUnknownFormats) {
    EXPECT_EQ(zp::RegisterClipboardFormat(""), 0u);
    EXPECT_EQ(zp::ClipboardFormatName(zp::CF_TEXT), "");
    EXPECT_EQ(zp::ClipboardFormatName(zp::CF_UNICODETEXT), "");
    EXPECT_EQ(zp::ClipboardFormatName(0xFFFF), ""); // never registered by this test program
}

TEST(ClipboardFormats, ManyThreadsRegisteringAtOnceGetOneId) {
    constexpr int kThreads = 8;
    std::vector<zp::ClipboardFormat> ids(kThreads);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            while (!go.load()) {}
            ids[i] = zp::RegisterClipboardFormat(i % 2 ? "Threaded Format" : "THREADED FORMAT");
        });
    }
    go = true;
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_NE(ids[0], 0u);
    EXPECT_EQ(std::set<zp::ClipboardFormat>(ids.begin(), ids.end()).size(), 1u);
}

// A module loaded at run time registers through the same host layer, so it
// sees the ids this program got.
TEST(ClipboardFormats, SeparatelyLoadedModuleGetsTheSameId) {
    const auto path = zembra::testsupport::LibDir() / "libregtestctl.so";
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    using Fn = unsigned (*)(const char*);
    auto registerInModule = reinterpret_cast<Fn>(dlsym(handle, "RegTestClipboardFormat"));
    ASSERT_NE(registerInModule, nullptr);
    const zp::ClipboardFormat mine = zp::RegisterClipboardFormat("Module Shared Format");
    EXPECT_EQ(registerInModule("module shared format"), mine);
    // And a name the module registers first is the one this program then gets.
    const unsigned theirs = registerInModule("Registered By Module");
    EXPECT_EQ(zp::RegisterClipboardFormat("Registered By Module"), theirs);
    dlclose(handle);
}

TEST(MemoryClipboard, NothingChangesUnlessOpen) {
    auto clip = zp::MakeMemoryClipboard();
    EXPECT_FALSE(clip->Close());
    EXPECT_FALSE(clip->Empty());
    EXPECT_FALSE(clip->SetData(zp::CF_TEXT, "x"));
    EXPECT_FALSE(clip->HasFormat(zp::CF_TEXT));
    EXPECT_FALSE(clip->GetData(zp::CF_TEXT).has_value());
    EXPECT_EQ(clip->Owner(), 0u);
}

TEST(MemoryClipboard, SetGetKeepsBytesPerFormatAndReadsWithoutOpening) {
    auto clip = zp::MakeMemoryClipboard();
    const zp::ClipboardFormat xl = zp::RegisterClipboardFormat("XlTable");
    const std::string table("\x10\x00\x04\x00\x01\x00\x01\x00\x00\xff", 10); // embedded zeros kept
    ASSERT_TRUE(clip->Open(7));
    ASSERT_TRUE(clip->Empty());
    EXPECT_TRUE(clip->SetData(zp::CF_TEXT, "1\t2\r\n"));
    EXPECT_TRUE(clip->SetData(xl, table));
    EXPECT_FALSE(clip->SetData(0, "no format"));
    ASSERT_TRUE(clip->Close());

    EXPECT_EQ(clip->GetData(zp::CF_TEXT), std::optional<std::string>("1\t2\r\n"));
    EXPECT_EQ(clip->GetData(xl), std::optional<std::string>(table));
    EXPECT_TRUE(clip->HasFormat(xl));
    EXPECT_FALSE(clip->HasFormat(zp::CF_BITMAP));
    EXPECT_FALSE(clip->GetData(zp::CF_BITMAP).has_value());

    // Setting a format again replaces only that format.
    ASSERT_TRUE(clip->Open(7));
    EXPECT_TRUE(clip->SetData(zp::CF_TEXT, "new"));
    ASSERT_TRUE(clip->Close());
    EXPECT_EQ(clip->GetData(zp::CF_TEXT), std::optional<std::string>("new"));
    EXPECT_EQ(clip->GetData(xl), std::optional<std::string>(table));
}

TEST(MemoryClipboard, SecondOpenerRefusedUntilClosed) {
    auto clip = zp::MakeMemoryClipboard();
    ASSERT_TRUE(clip->Open(1));
    EXPECT_FALSE(clip->Open(2));
    EXPECT_FALSE(clip->Open(1)); // one opening at a time, whoever asks
    ASSERT_TRUE(clip->Close());
    EXPECT_FALSE(clip->Close());
    EXPECT_TRUE(clip->Open(2));
    EXPECT_TRUE(clip->Close());
}

TEST(MemoryClipboard, SecondOpenerOnAnotherThreadRefused) {
    auto clip = zp::MakeMemoryClipboard();
    ASSERT_TRUE(clip->Open(1));
    bool otherOpened = true;
    std::thread([&] { otherOpened = clip->Open(2); }).join();
    EXPECT_FALSE(otherOpened);
    EXPECT_TRUE(clip->Close());
}

// Owner is whoever emptied it last: opening or adding data does not change it,
// which is what lets a writer add a table to another window's contents.
TEST(MemoryClipboard, OwnerIsTheWindowThatLastEmptied) {
    auto clip = zp::MakeMemoryClipboard();
    ASSERT_TRUE(clip->Open(5));
    ASSERT_TRUE(clip->Empty());
    ASSERT_TRUE(clip->SetData(zp::CF_TEXT, "five"));
    ASSERT_TRUE(clip->Close());
    EXPECT_EQ(clip->Owner(), 5u);

    ASSERT_TRUE(clip->Open(9)); // joins the contents without emptying
    ASSERT_TRUE(clip->SetData(zp::CF_UNICODETEXT, "nine"));
    ASSERT_TRUE(clip->Close());
    EXPECT_EQ(clip->Owner(), 5u);
    EXPECT_TRUE(clip->HasFormat(zp::CF_TEXT));
    EXPECT_TRUE(clip->HasFormat(zp::CF_UNICODETEXT));

    ASSERT_TRUE(clip->Open(9));
    ASSERT_TRUE(clip->Empty());
    ASSERT_TRUE(clip->Close());
    EXPECT_EQ(clip->Owner(), 9u);
    EXPECT_FALSE(clip->HasFormat(zp::CF_TEXT));
    EXPECT_FALSE(clip->HasFormat(zp::CF_UNICODETEXT));

    ASSERT_TRUE(clip->Open(0)); // a null opener empties to no owner
    ASSERT_TRUE(clip->Empty());
    ASSERT_TRUE(clip->Close());
    EXPECT_EQ(clip->Owner(), 0u);
}

// A clipboard that records what reached it, to see where the slot forwards.
class RecordingClipboard final : public zp::Clipboard {
public:
    explicit RecordingClipboard(int* opens) : m_opens(opens) {}
    bool Open(zp::WindowHandle) override {
        ++*m_opens;
        return true;
    }
    bool Close() override { return true; }
    bool Empty() override { return true; }
    bool SetData(zp::ClipboardFormat, std::string) override { return true; }
    std::optional<std::string> GetData(zp::ClipboardFormat) const override { return std::string("recorded"); }
    bool HasFormat(zp::ClipboardFormat) const override { return true; }
    zp::WindowHandle Owner() const override { return 42; }

private:
    int* m_opens;
};

TEST(SystemClipboard, InMemoryByDefaultReplaceableAndRestoredByNull) {
    zp::Clipboard& sys = zp::SystemClipboard();
    ASSERT_TRUE(sys.Open(3));
    ASSERT_TRUE(sys.Empty());
    ASSERT_TRUE(sys.SetData(zp::CF_TEXT, "system"));
    ASSERT_TRUE(sys.Close());
    EXPECT_EQ(sys.GetData(zp::CF_TEXT), std::optional<std::string>("system"));
    EXPECT_EQ(&zp::SystemClipboard(), &sys);

    int opens = 0;
    zp::SetSystemClipboard(std::make_unique<RecordingClipboard>(&opens));
    // The reference taken before the swap reaches the new clipboard.
    EXPECT_TRUE(sys.Open(1));
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(sys.Owner(), 42u);
    EXPECT_EQ(sys.GetData(zp::CF_TEXT), std::optional<std::string>("recorded"));

    zp::SetSystemClipboard(nullptr); // a fresh in-memory one
    EXPECT_EQ(sys.Owner(), 0u);
    EXPECT_FALSE(sys.HasFormat(zp::CF_TEXT));
    EXPECT_TRUE(sys.Open(1));
    EXPECT_FALSE(sys.Open(2));
    EXPECT_TRUE(sys.Close());
}

} // namespace
