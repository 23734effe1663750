// The control's dispatch interface: defaults, get and set rules, channel
// selection, run-time and design-time behaviour, errors and persistence,
// driven through Invoke by dispatch identifier.
#include <cmath>

#include "scope_fixture.h"

namespace scopetest {
namespace {

namespace id = sc::dispid;

class ScopeProperties : public ScopeFixture {};

TEST_F(ScopeProperties, ResetGivesTheDefaults) {
    // Each expected value carries the type the getter must return: int16 for most integers, int32
    // only for SamplesPerChn, float for offsets and a string for the data file name.
    const std::pair<zp::DispId, Variant> expected[] = {
        {id::CtlVersion, std::int16_t{100}},
        {id::ErrBase, std::int16_t{30100}},
        {id::BaseAddr, std::int16_t{768}},
        {id::TriggerMode, std::int16_t{1}},
        {id::TriggerType, std::int16_t{4}},
        {id::Save_file, "Zembra.dat"},
        {id::ChnNum, std::int16_t{0}},
        {id::ChnThis, std::int16_t{0}},
        {id::PollingInterval, std::int16_t{0}},
        {id::DriverType, std::int16_t{0}},
        {id::Action, std::int16_t{0}},
        {id::Emulate, false},
        {id::ChnEnabled, false},
        {id::ChnOffset, 0.0f},
        {id::SamplesPerChn, std::int32_t{0}},
        {id::Save_format, std::int16_t{0}},
        {id::Save_mode, std::int16_t{0}},
        {id::TriggerMethod, std::int16_t{0}},
        {id::kUnnamed, std::int16_t{0}},
        {zp::kDispIdEnabled, true},
    };
    for (const auto& [dispId, value] : expected) EXPECT_EQ(scope.Get(dispId), value) << "dispid " << dispId;
    // The internal engine's recorded state after reset is checked here as well as the dispatch
    // values.
    EXPECT_EQ(probe().EngineState().state, 1);
    EXPECT_EQ(probe().EngineState().lastAction, 2);
    EXPECT_EQ(probe().EngineState().lastEvent, 11);
}

// For every plain property, a change must notify the site exactly once and call the back end's
// SetDirty exactly once. Writing the same value again must do neither.
TEST_F(ScopeProperties, PlainSetMarksModifiedAndDirtyOnlyOnChange) {
    scope.Put(id::DriverType, std::int16_t{3});
    // Without a bound back end there would be no SetDirty calls to count in fake->calls.
    scope.Put(id::Action, std::int16_t{4}); // binds the stand-in
    struct Case {
        zp::DispId id;
        Variant value;
    };
    const Case cases[] = {
        {id::BaseAddr, std::int16_t{512}},
        {id::TriggerChannel, std::int16_t{1}},
        {id::TriggerDelay, 0.5f},
        {id::TriggerLevelHi, 1.25f},
        {id::TriggerLevelLo, -1.0f},
        {id::Timebase, std::int16_t{7}},
        {id::NumExp, std::int16_t{2}},
        {id::PollingInterval, std::int16_t{10}},
        {id::SweepTime, 0.02f},
        {id::SamplesPerChn, std::int32_t{100000}},
        {id::CfgFileName, "board.cfg"},
        {id::Instrument, "Bench 1"},
        {id::Save_file, "/tmp/x.dat"},
        {id::Emulate, true},
        {id::ChnOffset, 1.5f},
        {id::ChnPhyMapping, std::int16_t{3}},
        {id::ErrBase, std::int16_t{-2}},
        {id::EventMask, std::int16_t{7}},
    };
    for (const auto& c : cases) {
        // Both records are cleared for each case, so the counts belong to this property's put
        // alone.
        site.ClearRecord();
        fake->calls.clear();
        scope.Put(c.id, c.value);
        // The value reads back unchanged, so a negative ErrBase or any path string is stored as
        // given.
        EXPECT_EQ(scope.Get(c.id), c.value) << "dispid " << c.id;
        EXPECT_EQ(site.ModifiedCount(), 1) << "dispid " << c.id;
        EXPECT_EQ(fake->Count("SetDirty"), 1) << "dispid " << c.id;
        // The same value again changes nothing.
        site.ClearRecord();
        fake->calls.clear();
        // The value is equal to what is stored now, so both counts must stay at zero.
        scope.Put(c.id, c.value);
        EXPECT_EQ(site.ModifiedCount(), 0) << "dispid " << c.id;
        EXPECT_EQ(fake->Count("SetDirty"), 0) << "dispid " << c.id;
    }
}

TEST_F(ScopeProperties, IntegersTravelInSixteenBits) {
    // An int32 that fits in 16 bits is narrowed: -1 arrives and reads back as int16 -1.
    scope.Put(id::BaseAddr, std::int32_t{-1});
    EXPECT_EQ(scope.Get(id::BaseAddr), Variant(std::int16_t{-1}));
    // A value beyond 16 bits is refused with an overflow and stores nothing.
    const auto e = ErrorOf([&] { scope.Put(id::BaseAddr, std::int32_t{70000}); });
    EXPECT_EQ(e.hresult(), zp::ControlError(6));
    // 70000 is above 32767, so the put fails and BaseAddr keeps its earlier -1.
    EXPECT_EQ(scope.Get<std::int16_t>(id::BaseAddr), -1);
    // SamplesPerChn alone is 32-bit.
    scope.Put(id::SamplesPerChn, std::int32_t{123456});
    EXPECT_EQ(scope.Get<std::int32_t>(id::SamplesPerChn), 123456);
    // CtlVersion stores without marking anything.
    site.ClearRecord();
    // Unlike the plain properties above, this put leaves ModifiedCount at 0.
    scope.Put(id::CtlVersion, std::int16_t{7});
    EXPECT_EQ(scope.Get<std::int16_t>(id::CtlVersion), 7);
    EXPECT_EQ(site.ModifiedCount(), 0);
}

// The accepted offset range is -4 to 4 with both ends included; 4.01 just outside is refused. NaN
// fails any range comparison, so it is refused too.
TEST_F(ScopeProperties, ChannelOffsetRange) {
    for (float ok : {4.0f, -4.0f, 0.0f, 3.99f}) {
        scope.Put(id::ChnOffset, ok);
        EXPECT_EQ(scope.Get<float>(id::ChnOffset), ok);
    }
    for (float bad : {4.01f, -4.01f, 100.0f, std::nanf("")}) {
        const auto e = ErrorOf([&] { scope.Put(id::ChnOffset, bad); });
        EXPECT_EQ(e.hresult(), 0x800A017Cu);
        EXPECT_EQ(e.description(), "Invalid property value");
    }
    // None of the refused puts stored anything, so the last accepted value, 3.99, remains.
    EXPECT_EQ(scope.Get<float>(id::ChnOffset), 3.99f);
}

// Each channel keeps its own record. Putting ChnThis copies the visible channel values out to the
// old channel's record and loads the new channel's record. Note that ChnThis refuses with the
// description "Invalid Property Value", while ChnNum and ChnOffset use "Invalid property value";
// the tests pin each exact text.
TEST_F(ScopeProperties, ChannelSelectionCopiesRecords) {
    // No channels yet: every selection fails.
    for (std::int16_t v : {0, 1, -1}) {
        const auto e = ErrorOf([&] { scope.Put(id::ChnThis, v); });
        EXPECT_EQ(e.hresult(), 0x800A017Cu);
        EXPECT_EQ(e.description(), "Invalid Property Value");
    }
    scope.Put(id::ChnNum, std::int16_t{2});
    scope.Put(id::ChnOffset, 1.0f);
    scope.Put(id::ChnCoupling, std::int16_t{1});
    scope.Put(id::ChnThis, std::int16_t{1});
    // Channel 1 was never written, so it shows the cleared values. Channel 0's offset of 1.0 and
    // coupling of 1 stay in channel 0's record.
    EXPECT_EQ(scope.Get<float>(id::ChnOffset), 0.0f);
    EXPECT_EQ(scope.Get<std::int16_t>(id::ChnCoupling), 0);
    scope.Put(id::ChnOffset, -2.0f);
    scope.Put(id::ChnThis, std::int16_t{0});
    // Going back to channel 0 restores its 1.0 and 1, and channel 1 keeps -2.0 for later.
    EXPECT_EQ(scope.Get<float>(id::ChnOffset), 1.0f);
    EXPECT_EQ(scope.Get<std::int16_t>(id::ChnCoupling), 1);
    // Selecting the selected channel copies out and back, marks nothing.
    site.ClearRecord();
    // Re-selecting the current channel round-trips its record without a modified notice.
    scope.Put(id::ChnThis, std::int16_t{0});
    EXPECT_EQ(site.ModifiedCount(), 0);
    EXPECT_EQ(scope.Get<float>(id::ChnOffset), 1.0f);

    // Raising the count clears only the added records.
    scope.Put(id::ChnThis, std::int16_t{1});
    // Raising the count from 2 to 4 keeps the records of channels 0 and 1; the new channels 2 and
    // 3 start cleared.
    scope.Put(id::ChnNum, std::int16_t{4});
    scope.Put(id::ChnThis, std::int16_t{2});
    EXPECT_EQ(scope.Get<float>(id::ChnOffset), 0.0f);
    scope.Put(id::ChnThis, std::int16_t{1});
    EXPECT_EQ(scope.Get<float>(id::ChnOffset), -2.0f);
    scope.Put(id::ChnThis, std::int16_t{0});
    EXPECT_EQ(scope.Get<float>(id::ChnOffset), 1.0f);

    // A count of 0 or above 4, or one at or below the selected channel, is refused.
    scope.Put(id::ChnThis, std::int16_t{2});
    // With channel 2 selected, the new count must be at least 3 and at most 4. Values 0 and 5 are
    // out of range, 2 and 1 would drop the selected channel, and -1 is below 1.
    for (std::int16_t bad : {0, 5, 2, 1, -1}) {
        const auto e = ErrorOf([&] { scope.Put(id::ChnNum, bad); });
        EXPECT_EQ(e.hresult(), 0x800A017Cu) << bad;
        EXPECT_EQ(e.description(), "Invalid property value");
    }
    EXPECT_EQ(scope.Get<std::int16_t>(id::ChnNum), 4);
    // A count of 3 still contains channel 2, so it is accepted.
    scope.Put(id::ChnNum, std::int16_t{3});
    EXPECT_EQ(scope.Get<std::int16_t>(id::ChnNum), 3);
}

// The fixture runs in user mode, that is, at run time. There these values are readable but refuse
// a put with one shared code. The setText field holds the exact description expected.
TEST_F(ScopeProperties, RunTimeOnlyValuesAndReadOnlySets) {
    struct Case {
        zp::DispId id;
        Variant runTimeValue;
        const char* setText; // at run time
    };
    const Case cases[] = {
        {id::Product, "", "Set Not Supported"},
        {id::ChnFullScale, 0.0f, "Set Not Supported"},
        {id::Chn_Samples, std::int16_t{0}, "Set Not Supported"},
        {id::Status, std::int16_t{0}, "Set Not Supported"},
        {id::MaxTriggerLevel, 5.0f, "Set Not Supported"},
        {id::MinTriggerLevel, -5.0f, "Set Not Supported"},
        {id::MaxSampleRate, 1e7f, "Set Not Supported"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scope.Get(c.id), c.runTimeValue) << c.id;
        const auto e = ErrorOf([&] { scope.Put(c.id, c.runTimeValue); });
        EXPECT_EQ(e.hresult(), 0x800A017Fu) << c.id;
        EXPECT_EQ(e.description(), c.setText) << c.id;
    }
    // Volts_Chn and Mem_Chn take a channel index as an argument. The two refuse a put with
    // different descriptions.
    EXPECT_EQ(scope.Get(id::Volts_Chn, std::int16_t{1}), Variant(0.0f));
    EXPECT_EQ(scope.Get(id::Mem_Chn, std::int16_t{1}), Variant(std::int16_t{0}));
    auto e = ErrorOf([&] { scope.Put(id::Volts_Chn, std::int16_t{1}, 2.0f); });
    EXPECT_EQ(e.hresult(), 0x800A017Fu);
    EXPECT_EQ(e.description(), "Set not supported at run time");
    e = ErrorOf([&] { scope.Put(id::Mem_Chn, std::int16_t{1}, std::int16_t{2}); });
    EXPECT_EQ(e.description(), "Set Not Supported");

    // At design time the same reads are refused and the sets accepted.
    site.SetUserMode(false);
    for (const auto& c : cases) {
        const auto ge = ErrorOf([&] { scope.Get(c.id); });
        EXPECT_EQ(ge.hresult(), 0x800A018Au) << c.id;
        EXPECT_EQ(ge.description(), "Get Not Supported") << c.id;
        EXPECT_NO_THROW(scope.Put(c.id, c.runTimeValue)) << c.id;
    }
    // SamplesPerChn and SamplePeriod can also be set at design time, but reading them there is
    // refused.
    for (zp::DispId runTimeOnly : {id::SamplesPerChn, id::SamplePeriod})
        EXPECT_EQ(ErrorOf([&] { scope.Get(runTimeOnly); }).hresult(), 0x800A018Au);
    site.ClearRecord();
    // At design time, a put of Product marks the control modified once.
    scope.Put(id::Product, "x");
    EXPECT_EQ(site.ModifiedCount(), 1);
    site.ClearRecord();
    // At design time, a put of Status is accepted but marks nothing.
    scope.Put(id::Status, std::int16_t{1});
    EXPECT_EQ(site.ModifiedCount(), 0);
}

TEST_F(ScopeProperties, BoundBackEndAnswersTheLimits) {
    scope.Put(id::DriverType, std::int16_t{3});
    scope.Put(id::Action, std::int16_t{4});
    EXPECT_EQ(scope.Get<float>(id::MaxTriggerLevel), 10.0f);
    EXPECT_EQ(scope.Get<float>(id::MinTriggerLevel), -10.0f);
    EXPECT_EQ(scope.Get<float>(id::MaxSampleRate), 2.5e5f);
    // The sample period is refreshed from the back end.
    fake->samplePeriod = 0.125f;
    // The 1.0 written here is not what reads back. The get returns the back end's current period
    // of 0.125.
    scope.Put(id::SamplePeriod, 1.0f);
    EXPECT_EQ(scope.Get<float>(id::SamplePeriod), 0.125f);
}

TEST_F(ScopeProperties, ActionOutsideTheCommandsIsRefused) {
    // The actions used elsewhere run from 0 to 4. Here 5, -1 and 100 are refused, and the stored
    // Action stays at its default 0.
    for (std::int16_t bad : {5, -1, 100}) {
        const auto e = ErrorOf([&] { scope.Put(id::Action, bad); });
        EXPECT_EQ(e.hresult(), 0x800A017Cu);
        EXPECT_EQ(e.description(), "Invalid Property Value");
    }
    EXPECT_EQ(scope.Get<std::int16_t>(id::Action), 0);
}

TEST_F(ScopeProperties, NamesOfTheTypeLibrary) {
    // Name lookup ignores case, so "chnthis" resolves. An empty name resolves to nothing.
    EXPECT_EQ(ctl->GetIdOfName("chnthis"), std::optional<zp::DispId>(14));
    EXPECT_EQ(ctl->GetIdOfName("GetWave"), std::optional<zp::DispId>(51));
    EXPECT_EQ(ctl->GetIdOfName("AboutBox"), std::optional<zp::DispId>(zp::kDispIdAboutBox));
    EXPECT_EQ(ctl->GetIdOfName(""), std::nullopt);
    const auto& lib = sc::ScopeTypeLibrary();
    const auto* trigger = lib.FindEnum("enumTriggerMethod");
    ASSERT_NE(trigger, nullptr);
    // Help texts are compared exactly as they are stored, including any trailing space.
    EXPECT_EQ(trigger->Find(1)->help, "PreTrigger ");
    EXPECT_EQ(lib.FindEnum("enumTriggerType")->Find(0)->help, "Trigger AboveLevel");
    EXPECT_EQ(lib.FindEnum("enumTriggerMode")->Find(0)->help, "Auto Tigger");
    EXPECT_EQ(lib.FindEnum("enumBoardType")->members.size(), 20u);
    EXPECT_EQ(lib.FindEnum("enumAction")->Find(3)->help, "Save as ZMBH file");
    // Wrong argument counts are the dispatcher's errors.
    EXPECT_EQ(ErrorOf([&] { scope.Call(id::GetVDiv); }).hresult(), zp::ControlError(449));
}

TEST_F(ScopeProperties, AboutBoxShowsItsTexts) {
    std::string title;
    std::vector<std::string> lines;
    // A static hook takes the place of the dialog. It is reset to nullptr right after the call, so
    // no later test calls a lambda whose captured locals are gone.
    sc::CZMBHScopeCtrl::SetAboutBoxService([&](const std::string& t, const std::vector<std::string>& l) {
        title = t;
        lines = l;
    });
    scope.Call(zp::kDispIdAboutBox);
    sc::CZMBHScopeCtrl::SetAboutBoxService(nullptr);
    EXPECT_EQ(title, "About ZMBHScope Control");
    EXPECT_EQ(lines, (std::vector<std::string>{"ZMBHSCOP.OCX", "Zembra Control"}));
}

TEST_F(ScopeProperties, PropertyBagKeepsTheOrderAndNames) {
    scope.Put(id::ChnNum, std::int16_t{2});
    scope.Put(id::ChnThis, std::int16_t{1});
    scope.Put(id::ChnEnabled, true);
    scope.Put(id::Instrument, "Bench");
    scope.Put(id::SamplesPerChn, std::int32_t{50000});
    scope.Put(id::TriggerLevelHi, 0.75f);
    zp::PropertyBag bag;
    // SaveProperties writes every persisted property by name in a fixed order. The checks below
    // pin that order and the stored types: _Version is int32 0x10000, ChnEnabled is I2 even though
    // it reads as a bool, and Emulate is Bool.
    zp::SaveProperties(*ctl, bag);
    const std::vector<std::string> names = {
        "_Version",       "Enabled",       "Action",         "ErrBase",         "BaseAddr",      "Instrument",
        "Emulate",        "NumExp",        "BoardType",      "ChnAttitude",     "ChnCoupling",   "ChnSensitivity",
        "ChnOffset",      "Timebase",      "SweepTime",      "SamplePeriod",    "TriggerMode",   "TriggerType",
        "TriggerChannel", "TriggerDelay",  "TriggerLevelHi", "TriggerLevelLo",  "TriggerMethod", "DriverType",
        "Saveformat",     "Savemode",      "Savefile",       "PollingInterval", "EventMask",     "ChnThis",
        "ChnNum",         "ChnPhyMapping", "ChnEnabled",     "SamplesPerChn",   "NumCycle",      "Device",
        "CfgFileName"};
    EXPECT_EQ(bag.Names(), names);
    EXPECT_EQ(bag.Read("_Version"), std::optional<Variant>(Variant(std::int32_t{0x10000})));
    EXPECT_EQ(bag.Read("ChnEnabled")->Type(), zp::VarType::I2);
    EXPECT_EQ(bag.Read("SamplesPerChn"), std::optional<Variant>(Variant(std::int32_t{50000})));
    EXPECT_EQ(bag.Read("Emulate")->Type(), zp::VarType::Bool);

    // A second control loads it; missing values are 0.
    bag.Remove("ErrBase");
    bag.Remove("Savefile");
    auto other = std::make_shared<sc::CZMBHScopeCtrl>(clock);
    // The client site is set before loading, and it is cleared again before the test's site goes
    // away.
    other->SetClientSite(&site);
    zp::LoadProperties(*other, bag);
    zp::DispatchProxy o(other);
    EXPECT_EQ(o.Get<std::int16_t>(id::ErrBase), 0);
    EXPECT_EQ(o.Get<std::string>(id::Save_file), "");
    EXPECT_EQ(o.Get<std::string>(id::Instrument), "Bench");
    EXPECT_EQ(o.Get<std::int32_t>(id::SamplesPerChn), 50000);
    EXPECT_EQ(o.Get<float>(id::TriggerLevelHi), 0.75f);
    EXPECT_EQ(o.Get<std::int16_t>(id::ChnThis), 1);
    EXPECT_TRUE(o.Get<bool>(id::ChnEnabled));
    // Creating the window clears the run-time state.
    other->CreateControlWindow();
    EXPECT_FALSE(o.Get<bool>(id::ChnEnabled));
    EXPECT_EQ(o.Get<std::int16_t>(id::Device), 0);
    other->DestroyControlWindow();
    other->SetClientSite(nullptr);

    // The same pass over a stream, in order.
    zp::MemoryStream stream;
    // A stream save writes the full set, so the third control also gets the reset defaults,
    // Save_file and ErrBase, that the bag copy lost.
    ASSERT_TRUE(zp::SaveProperties(*ctl, stream));
    auto third = std::make_shared<sc::CZMBHScopeCtrl>(clock);
    stream.Seek(0);
    zp::LoadProperties(*third, stream);
    zp::DispatchProxy t(third);
    EXPECT_EQ(t.Get<std::string>(id::Instrument), "Bench");
    EXPECT_EQ(t.Get<std::int32_t>(id::SamplesPerChn), 50000);
    EXPECT_EQ(t.Get<std::string>(id::Save_file), "Zembra.dat");
    EXPECT_EQ(t.Get<std::int16_t>(id::ErrBase), 30100);
}

} // namespace
} // namespace scopetest
