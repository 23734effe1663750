// The control's own link item as a server serves it: each format's data is
// the control's link data (the first two channels' text table, the XlTable,
// the picture), nothing before a back end holds samples, a change notice on
// each Done and Change, and nothing left behind once the control is gone.
#include "scope_fixture.h"
#include "wave_table.h"
#include "zembra/scopectl/scope_link.h"

namespace scopetest {
namespace {

namespace id = sc::dispid;

class ScopeLinkItemTest : public ScopeFixture {
protected:
    // Channels 1 and 2 of the stand-in hold n samples each (channel 2 only
    // when `second`).
    void Record(std::size_t n, bool second) {
        TwoChannels(second);
        for (int c = 0; c < 2; ++c) {
            fake->channels[c].codes.assign(n, 0);
            fake->channels[c].volts.resize(n);
            for (std::size_t i = 0; i < n; ++i) fake->channels[c].volts[i] = static_cast<float>(i) + 10.0f * c;
        }
    }
    // One acquisition on the stand-in that ends with a complete record.
    void Acquire() {
        fake->samplePeriod = 0.5f;
        fake->statuses = {3, 4};
        scope.Put(id::Action, std::int16_t{0});
        for (int i = 0; i < 3; ++i) Tick(30);
    }
    std::string Direct(zp::ClipboardFormat format) {
        std::uint32_t size = 0;
        std::string data;
        EXPECT_EQ(ctl->DdeGetData(format, &size, &data), 0);
        return data;
    }
};

TEST_F(ScopeLinkItemTest, FormatNamesMapToTheControlsFormats) {
    EXPECT_EQ(sc::ScopeLinkItem::Formats().front(), "Text");
    const std::pair<const char*, zp::ClipboardFormat> table[] = {{"Text", zp::CF_TEXT},
                                                                 {"text", zp::CF_TEXT},
                                                                 {"Bitmap", zp::CF_BITMAP},
                                                                 {"DIB", zp::CF_BITMAP},
                                                                 {"XLTABLE", sc::XlTableFormat()},
                                                                 {"PNG", 0},
                                                                 {"", 0}};
    for (const auto& [name, format] : table) EXPECT_EQ(sc::ScopeLinkItem::ClipboardFormatOf(name), format) << name;
    for (const std::string& name : sc::ScopeLinkItem::Formats())
        EXPECT_NE(sc::ScopeLinkItem::ClipboardFormatOf(name), 0u) << name << " is served but names no format";
}

TEST_F(ScopeLinkItemTest, ServesTheControlsDataAndTellsItsChanges) {
    int changes = 0;
    sc::ScopeLinkItem item(ctl, [&changes] { ++changes; });
    ASSERT_TRUE(item.Serving());

    // Before a back end holds samples: the picture, but no table.
    EXPECT_EQ(item.Data("Bitmap"), Direct(zp::CF_BITMAP));
    EXPECT_EQ(item.Data("DIB"), item.Data("Bitmap"));
    EXPECT_EQ(item.Data("Bitmap")->substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(item.Data("Text"), std::nullopt);
    EXPECT_EQ(item.Data("XlTable"), std::nullopt);
    EXPECT_EQ(item.Data("Rich Text"), std::nullopt);

    LoadAndInit(3);
    Record(3, true);
    Acquire();
    EXPECT_GE(changes, 2) << "a Change and a Done";
    // What the control's text table holds: both channels, their own times.
    const std::optional<std::string> text = item.Data("text");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, Direct(zp::CF_TEXT));
    EXPECT_EQ(text->substr(0, 14), "3\t4\r\nt\tv\tt\tv\r\n");
    EXPECT_NE(text->find("\t10\r\n"), std::string::npos) << *text;
    EXPECT_EQ(item.Data("XlTable"), Direct(sc::XlTableFormat()));

    // Channel 2 switched off (the back end learns it at the next start): one wave.
    Record(2, false);
    Acquire();
    EXPECT_EQ(item.Data("Text")->substr(0, 5), "2\t2\r\n");

    // A stop tells the item too.
    const int before = changes;
    scope.Put(id::Action, std::int16_t{0});
    scope.Put(id::Action, std::int16_t{1});
    EXPECT_GT(changes, before);
}

TEST_F(ScopeLinkItemTest, NothingAfterTheControlIsGone) {
    int changes = 0;
    auto item = std::make_unique<sc::ScopeLinkItem>(ctl, [&changes] { ++changes; });
    ASSERT_EQ(ctl->Events()->SinkCount(), 2u) << "the fixture's sink and the item's";
    item.reset();
    EXPECT_EQ(ctl->Events()->SinkCount(), 1u) << "the item disconnects";

    // A component that is no scope control serves nothing and connects nothing.
    struct Other : zp::Component {};
    sc::ScopeLinkItem none(std::make_shared<Other>(), [&changes] { ++changes; });
    EXPECT_FALSE(none.Serving());
    EXPECT_EQ(none.Data("Bitmap"), std::nullopt);

    // The control released while the item lives: no data, a clean end.
    std::shared_ptr<sc::CZMBHScopeCtrl> other = std::make_shared<sc::CZMBHScopeCtrl>(clock);
    auto late = std::make_unique<sc::ScopeLinkItem>(other, [&changes] { ++changes; });
    EXPECT_TRUE(late->Serving());
    other.reset();
    EXPECT_FALSE(late->Serving());
    EXPECT_EQ(late->Data("Bitmap"), std::nullopt);
    late.reset();
    EXPECT_EQ(changes, 0);
}

// A new start frees the back end's record (a continuous run re-arms at once
// after each one): the control keeps the record an acquisition stopped
// with, for its save and its link, until settings reach the back end again.
TEST_F(ScopeLinkItemTest, TheLastRecordOutlivesTheBackEndsBuffers) {
    sc::ScopeLinkItem item(ctl, {});
    LoadAndInit(3);
    Record(3, true);
    Acquire(); // complete: the control stops the back end and keeps the record
    const std::string table = *item.Data("Text");
    ASSERT_EQ(table.substr(0, 5), "3\t4\r\n");
    const std::string xl = *item.Data("XlTable");

    // The back end re-arms: its start leaves its buffers holding nothing.
    fake->startFreesRecord = true;
    scope.Put(id::Action, std::int16_t{0});
    ASSERT_EQ(fake->channels[0].codes.size(), 0u);
    scope.Put(id::Action, std::int16_t{1}); // a stop with nothing new keeps the record
    EXPECT_EQ(item.Data("Text"), table);
    EXPECT_EQ(item.Data("XlTable"), xl);
    const auto path = m_home.root() / "held.dat";
    scope.Put(id::Save_file, path.string());
    scope.Put(id::Save_format, std::int16_t{0});
    scope.Put(id::Action, std::int16_t{3});
    const std::string written = ts::ReadFile(path);
    EXPECT_NE(written.find("\r\nSampleSetSize 3\r\nRateMantissa"), std::string::npos) << written;
    EXPECT_NE(written.find("\r\nChannels 2\r\n"), std::string::npos);
    EXPECT_NE(written.find("Start Data\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\nEnd "), std::string::npos) << written;

    // New samples in the back end win over the kept ones.
    Record(2, true);
    EXPECT_EQ(item.Data("Text")->substr(0, 5), "2\t4\r\n");
    // Settings that reach the back end end the kept record (and the start
    // frees the back end's).
    scope.Put(id::Timebase, std::int16_t{2});
    scope.Put(id::Action, std::int16_t{0});
    scope.Put(id::Action, std::int16_t{1});
    EXPECT_EQ(item.Data("Text"), std::nullopt);
    std::filesystem::remove(path);
    const auto e = ErrorOf([&] { scope.Put(id::Action, std::int16_t{3}); });
    EXPECT_EQ(e.description(), "No data in memory");
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Every control of a process shares the back end's one device object: a
// second control's start frees the first one's record in the back end, and
// the first control still has it for its link and its save.
TEST_F(ScopeLinkItemTest, AnotherControlsStartDoesNotTakeTheKeptRecord) {
    sc::ScopeLinkItem item(ctl, {});
    LoadAndInit(3);
    Record(3, true);
    Acquire();
    const std::string table = *item.Data("Text");

    zp::BasicSite otherSite{true};
    auto other = std::make_shared<sc::CZMBHScopeCtrl>(clock);
    other->SetClientSite(&otherSite);
    other->OnResetState();
    other->CreateControlWindow();
    zp::DispatchProxy second(other);
    second.Put(id::DriverType, std::int16_t{3});
    second.Put(id::Action, std::int16_t{4});
    second.Put(id::Action, std::int16_t{2});
    fake->startFreesRecord = true;
    second.Put(id::Action, std::int16_t{0});
    ASSERT_EQ(fake->channels[0].codes.size(), 0u) << "the second control's start freed the samples";
    EXPECT_EQ(item.Data("Text"), table);
    const auto path = m_home.root() / "first.dat";
    scope.Put(id::Save_file, path.string());
    scope.Put(id::Action, std::int16_t{3});
    EXPECT_NE(ts::ReadFile(path).find("\r\nSampleSetSize 3\r\n"), std::string::npos);

    other->DestroyControlWindow();
    other->SetClientSite(nullptr);
}

// The data file's name, mode and format are not given to the back end: a
// change of them dirties it, but the push at the next start gives it the
// same settings, and the kept record stays for the next save.
TEST_F(ScopeLinkItemTest, TheSaveSettingsDoNotEndTheKeptRecord) {
    sc::ScopeLinkItem item(ctl, {});
    LoadAndInit(3);
    Record(3, true);
    Acquire();
    const std::string table = *item.Data("Text");
    fake->startFreesRecord = true;
    const auto path = m_home.root() / "kept.dat";
    struct Change {
        zp::DispId id;
        Variant value;
    };
    const Change changes[] = {{id::Save_file, path.string()},
                              {id::Save_mode, std::int16_t{1}},
                              {id::Save_format, std::int16_t{1}},
                              {id::Save_mode, std::int16_t{2}}};
    for (const Change& change : changes) {
        scope.Put(change.id, change.value);
        scope.Put(id::Action, std::int16_t{0}); // the start pushes the settings
        scope.Put(id::Action, std::int16_t{1});
        EXPECT_EQ(item.Data("Text"), table) << "dispid " << change.id;
        std::filesystem::remove(path);
        scope.Put(id::Action, std::int16_t{3});
        EXPECT_TRUE(std::filesystem::exists(path)) << "dispid " << change.id;
    }
}

} // namespace
} // namespace scopetest
