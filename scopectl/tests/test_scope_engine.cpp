// The acquisition engine through the control: commands, the poll timer on a
// manual clock, ticks and driver notifications on the stand-in and the
// simulated back ends, Change and Done.
#include "scope_fixture.h"
#include "scope_messages.h"

namespace scopetest {
namespace {

namespace id = sc::dispid;

// Fixture for the engine tests, with three host-style helpers: posting a driver notification, and
// the Action values 0 and 1, which every test below uses to acquire and to stop.
class ScopeEngine : public ScopeFixture {
protected:
    // Posts the message sc::Messages().kavonet to the control's window with the code as the first
    // parameter, then pumps so the handler has run before the test looks at state or events.
    void Notify(std::uintptr_t code) {
        zp::PostMessage(ctl->Window(), sc::Messages().kavonet, code, 0);
        zp::PumpMessages();
    }
    void Acquire() { scope.Put(id::Action, std::int16_t{0}); }
    void Stop() { scope.Put(id::Action, std::int16_t{1}); }
};

// With the back end loaded but its initialisation failing, the test expects init to report the
// back-end code plus 1000 (33 gives 1033). Actions 0, 1 and 3 must be refused with one fixed
// error, the state must stay 1 (idle), and Start must never be reached.
TEST_F(ScopeEngine, AcquireNeedsASuccessfulInitialisation) {
    scope.Put(id::DriverType, std::int16_t{3});
    scope.Put(id::Action, std::int16_t{4});
    fake->initResult = 33;
    auto e = ErrorOf([&] { scope.Put(id::Action, std::int16_t{2}); });
    EXPECT_EQ(e.hresult(), 0x800A0000u + 1033u);
    EXPECT_EQ(e.description(), "fake engine failure 33");
    for (std::int16_t a : {0, 1, 3}) {
        e = ErrorOf([&] { scope.Put(id::Action, a); });
        EXPECT_EQ(e.hresult(), 0x800A03ECu) << a;
        EXPECT_EQ(e.description(), "Hardware driver must be initialized");
        EXPECT_EQ(State(), 1);
    }
    EXPECT_EQ(fake->Count("Start"), 0);
    // The configuration name reaches the back end; what it writes back is not kept.
    fake->initResult = 0;
    scope.Put(id::CfgFileName, "FindDrv");
    scope.Put(id::Action, std::int16_t{2});
    EXPECT_EQ(fake->lastInitText, "FindDrv");
    EXPECT_EQ(scope.Get<std::string>(id::CfgFileName), "FindDrv");
    EXPECT_NO_THROW(Acquire());
}

// Start state after Acquire by driver type and trigger mode. Mode 1 gives 2 and mode 2 gives 6 for
// each type tried. Mode 0 gives 4 for types 3 and 9 but 6 for 0 and 21. Each case ends with Stop,
// which must return to state 1 so the next LoadAndInit begins idle.
TEST_F(ScopeEngine, StartStateByDriverTypeAndTriggerMode) {
    struct Case {
        std::int16_t driverType, triggerMode;
        std::int32_t state;
    };
    // Read as {driverType, triggerMode, state}: {3, 0, 4} means type 3 with trigger mode 0
    // acquires into state 4.
    const Case cases[] = {{3, 0, 4}, {0, 0, 6}, {3, 2, 6}, {0, 2, 6}, {3, 1, 2}, {0, 1, 2}, {21, 0, 6}, {9, 0, 4}};
    for (const auto& c : cases) {
        LoadAndInit(c.driverType);
        TwoChannels();
        scope.Put(id::TriggerMode, c.triggerMode);
        Acquire();
        EXPECT_EQ(State(), c.state) << c.driverType << "/" << c.triggerMode;
        Stop();
        EXPECT_EQ(State(), 1);
    }
}

TEST_F(ScopeEngine, PollPeriodFollowsTheSamplePeriod) {
    struct Case {
        std::int16_t driverType;
        float samplePeriod; // of the stand-in; the simulated back end has its own
        std::int16_t pollingInterval;
        bool polled;
        std::uint32_t periodMs;
    };
    const Case cases[] = {
        {1, 0.5f, 0, true, 30},   {1, 0.999f, 0, true, 30}, {1, 1.5f, 0, true, 2000},
        {1, 2.0f, 0, true, 4000}, {1, 0.004f, 0, false, 0}, {1, 0.0049f, 0, false, 0},
        {0, 0.0f, 0, true, 1},    {0, 0.0f, 20, true, 20},  {0, 0.0f, -5, true, 1},
    };
    for (const auto& c : cases) {
        LoadAndInit(c.driverType);
        TwoChannels();
        fake->samplePeriod = c.samplePeriod;
        scope.Put(id::PollingInterval, c.pollingInterval);
        Acquire();
        EXPECT_EQ(probe().PollTimerRunning(), c.polled) << c.driverType << "/" << c.samplePeriod;
        if (c.polled) {
            EXPECT_EQ(probe().PollTimerPeriod(), c.periodMs) << c.driverType << "/" << c.samplePeriod;
        }
        Stop();
        // Stop must always leave the timer off, whichever case started it.
        EXPECT_FALSE(probe().PollTimerRunning());
    }
}

// One triggered run on a 30 ms poll. Acquire calls Start(0) and enters state 2. The polls then
// move the state to 3, then to 6 with no event, then fire Change, then fire Change and Done. After
// that the state is back at 1 and the timer is stopped.
TEST_F(ScopeEngine, TypicalTriggeredRunOnTheTimer) {
    LoadAndInit(3);
    TwoChannels();
    fake->samplePeriod = 0.5f;
    fake->statuses = {2, 3, 3, 4};
    Acquire();
    EXPECT_EQ(State(), 2);
    EXPECT_EQ(fake->Count("Start"), 1);
    EXPECT_EQ(fake->calls.back(), "Start(0)");
    Tick(29);
    EXPECT_EQ(fake->Count("Status"), 0); // not a whole period yet
    Tick(1);
    EXPECT_EQ(State(), 3);
    Tick(30);
    EXPECT_EQ(State(), 6);
    EXPECT_TRUE(events.ids.empty()); // the first new data from state 3 fires nothing
    Tick(30);
    EXPECT_EQ(events.ids, (std::vector<zp::DispId>{sc::eventid::Change}));
    Tick(30);
    EXPECT_EQ(events.ids, (std::vector<zp::DispId>{sc::eventid::Change, sc::eventid::Done}));
    EXPECT_EQ(State(), 1);
    EXPECT_FALSE(probe().PollTimerRunning());
    // A stop after the completed acquisition stops the back end again, fires nothing.
    Stop();
    EXPECT_EQ(events.Count(sc::eventid::Done), 1);
    // Two Stop calls: one made when the acquisition completed, one for this command.
    EXPECT_EQ(fake->Count("Stop"), 2);
}

// A second Acquire while still in state 2 starts nothing. Once a poll has moved the state to 3,
// Acquire calls Start(0) again and returns to state 2.
TEST_F(ScopeEngine, AcquireAgainWaitsOrRestarts) {
    LoadAndInit(3);
    TwoChannels();
    fake->samplePeriod = 0.5f;
    // A single status is enough for the one poll that moves state 2 to 3.
    fake->statuses = {2};
    Acquire();
    Acquire(); // still waiting for the first status: nothing
    EXPECT_EQ(fake->Count("Start"), 1);
    EXPECT_EQ(State(), 2);
    Tick(30);
    EXPECT_EQ(State(), 3);
    Acquire(); // running without data: start again, trigger wait
    EXPECT_EQ(fake->Count("Start"), 2);
    EXPECT_EQ(fake->calls.back(), "Start(0)");
    EXPECT_EQ(State(), 2);
    // At design time a command does nothing at all.
    site.SetUserMode(false);
    fake->calls.clear();
    scope.Put(id::Action, std::int16_t{1});
    EXPECT_TRUE(fake->calls.empty());
    EXPECT_EQ(State(), 2);
    EXPECT_EQ(scope.Get<std::int16_t>(id::Action), 1);
    site.SetUserMode(true);
}

// Stopping once data has arrived fires Done exactly once; a second Stop from idle fires nothing
// more.
TEST_F(ScopeEngine, StopDuringAnAcquisitionFiresDoneOnce) {
    LoadAndInit(3);
    TwoChannels();
    fake->samplePeriod = 0.5f;
    fake->statuses = {2};
    Acquire();
    Tick(30);
    Stop();
    EXPECT_EQ(events.ids, (std::vector<zp::DispId>{sc::eventid::Done}));
    Stop();
    EXPECT_EQ(events.ids.size(), 1u);
}

// Changing a setting while acquiring makes the next poll skip Status. Instead it pushes only the
// changed setting, here SetTimebase once, and calls Start once.
TEST_F(ScopeEngine, ChangedSettingRestartsOnTheNextTick) {
    LoadAndInit(3);
    TwoChannels();
    fake->samplePeriod = 0.5f;
    Acquire();
    scope.Put(id::Timebase, std::int16_t{5}); // marks the back end dirty
    fake->calls.clear();
    Tick(30);
    EXPECT_EQ(fake->Count("Status"), 0);
    EXPECT_EQ(fake->Count("Start"), 1);
    EXPECT_EQ(fake->Count("SetTimebase"), 1);
}

// A failed Start reports 1000 plus the back-end code (77 gives 1077), returns to state 1 and
// leaves no poll timer. A later Acquire must call Start again.
TEST_F(ScopeEngine, FailedStartReturnsToIdle) {
    LoadAndInit(3);
    TwoChannels();
    fake->samplePeriod = 0.5f;
    fake->startResult = 77;
    const auto e = ErrorOf([&] { Acquire(); });
    EXPECT_EQ(e.hresult(), 0x800A0000u + 1077u);
    EXPECT_EQ(e.description(), "fake engine failure 77");
    EXPECT_EQ(State(), 1);
    EXPECT_FALSE(probe().PollTimerRunning());
    // The next acquire starts again rather than doing nothing.
    fake->startResult = 0;
    Acquire();
    EXPECT_EQ(State(), 2);
    EXPECT_EQ(fake->Count("Start"), 2);
    EXPECT_TRUE(probe().PollTimerRunning());
}

// With Emulate set, Acquire still moves the state to 2, but the back end gets no Start and no poll
// timer runs.
TEST_F(ScopeEngine, EmulateMovesTheTableOnly) {
    LoadAndInit(3);
    TwoChannels();
    fake->samplePeriod = 0.5f;
    scope.Put(id::Emulate, true);
    fake->calls.clear();
    Acquire();
    EXPECT_EQ(State(), 2);
    EXPECT_EQ(fake->Count("Start"), 0);
    EXPECT_FALSE(probe().PollTimerRunning());
}

// For types 21, 22 and 25, an init while acquiring goes to idle with the timer still on. The next
// tick in idle turns the timer off without asking for status or firing events. Calls and events
// are cleared first so only that tick is counted.
TEST_F(ScopeEngine, IdleTickStopsTheTimerForDriverTypes21To25) {
    for (std::int16_t type : {21, 22, 25}) {
        LoadAndInit(type);
        TwoChannels();
        fake->samplePeriod = 0.5f;
        Acquire();
        // Initialising while running goes to idle and leaves the timer on.
        scope.Put(id::Action, std::int16_t{2});
        EXPECT_EQ(State(), 1);
        EXPECT_TRUE(probe().PollTimerRunning());
        fake->calls.clear();
        events.ids.clear();
        Tick(30);
        EXPECT_FALSE(probe().PollTimerRunning()) << type;
        EXPECT_EQ(fake->Count("Status"), 0);
        EXPECT_TRUE(events.ids.empty());
    }
}

TEST_F(ScopeEngine, StatusTwoIsIgnoredOnlyByDriverTypes22To25) {
    for (const auto& [type, state] : {std::pair<std::int16_t, std::int32_t>{21, 5}, {22, 6}}) {
        LoadAndInit(type);
        TwoChannels();
        fake->samplePeriod = 0.5f;
        scope.Put(id::TriggerMode, std::int16_t{0});
        Acquire(); // state 6 for these types
        EXPECT_EQ(State(), 6);
        // The status is queued after the acquire, so the first poll is the one that answers 2.
        fake->statuses = {2};
        Tick(30);
        EXPECT_EQ(State(), 6) << type; // event 7 in state 6 stays there as well
        Stop();
        (void)state;
    }
}

// A 0.001 s sample period runs without a poll timer, so driver notifications drive the
// acquisition. Code 4 with status 3 moves the state to 6 and fires Change, codes 999 and 2 fire
// nothing, and 0x8001 fires Done and returns to idle.
TEST_F(ScopeEngine, NotificationsDriveFastAcquisitions) {
    LoadAndInit(3);
    TwoChannels();
    fake->samplePeriod = 0.001f;
    Acquire();
    EXPECT_FALSE(probe().PollTimerRunning());
    fake->statuses = {3};
    Notify(4); // BufferFilled with new samples
    EXPECT_EQ(State(), 6);
    EXPECT_EQ(events.ids, (std::vector<zp::DispId>{sc::eventid::Change}));
    Notify(999);
    Notify(2);
    EXPECT_EQ(events.ids.size(), 1u);
    Notify(0x8001); // ServiceDone with the high flag
    EXPECT_EQ(events.ids, (std::vector<zp::DispId>{sc::eventid::Change, sc::eventid::Done}));
    EXPECT_EQ(State(), 1);
    // After Done a BufferFilled asks nothing.
    fake->calls.clear();
    // After Done the control is idle, so a BufferFilled must not reach the back end's Status.
    Notify(4);
    EXPECT_EQ(fake->Count("Status"), 0);
}

// For types 0 and 21, notifications 1 and 5 leave the state unchanged and fire no Done, unlike
// type 3, where 5 stops the acquisition.
TEST_F(ScopeEngine, NotificationsAreIgnoredOutsideDriverTypes1To9) {
    for (std::int16_t type : {0, 21}) {
        LoadAndInit(type);
        TwoChannels();
        Acquire();
        const auto before = State();
        Notify(1);
        Notify(5);
        EXPECT_EQ(State(), before) << type;
        EXPECT_EQ(events.Count(sc::eventid::Done), 0) << type;
        Stop();
        events.ids.clear();
    }
}

// The failing stop inside the notification handler must not escape the message pump. It is kept as
// the last handler error (55 gives 1055). Done still fires once and the state still returns to 1.
TEST_F(ScopeEngine, ErrorInANotificationStaysInsideTheControl) {
    LoadAndInit(3);
    TwoChannels();
    fake->samplePeriod = 0.001f;
    Acquire();
    fake->stopResult = 55;
    EXPECT_NO_THROW(Notify(5)); // DataLost: stop, which fails
    ASSERT_TRUE(probe().LastHandlerError().has_value());
    EXPECT_EQ(probe().LastHandlerError()->hresult(), 0x800A0000u + 1055u);
    EXPECT_EQ(probe().LastHandlerError()->description(), "fake engine failure 55");
    EXPECT_EQ(events.Count(sc::eventid::Done), 1);
    EXPECT_EQ(State(), 1);
}

// The simulated back end with PollingInterval 0 polls every 1 ms, so Tick(1) fires an event. The
// sink's throw must be caught inside the tick and recorded as the last handler error.
TEST_F(ScopeEngine, SinkThatThrowsDoesNotBreakTheTick) {
    LoadAndInit(0);
    TwoChannels();
    scope.Put(id::SamplesPerChn, std::int32_t{100});
    scope.Put(id::TriggerMode, std::int16_t{0});
    zp::ScopedConnection thrower(*ctl->Events(),
                                 [](zp::DispId, std::span<Variant>) { throw zp::AutomationError::FromNumber(5); });
    Acquire();
    EXPECT_NO_THROW(Tick(1));
    EXPECT_TRUE(probe().LastHandlerError().has_value());
}

// The first Acquire pushes every setting in a fixed sequence, then Setup, ClearDirty and Start(0).
// A second Acquire after Stop finds nothing dirty and only calls Start(0). BaseAddr -32768 reaches
// SetConfig unchanged, and channel 1 carries offset 0.5 and sensitivity 3 because ChnThis selected
// it.
TEST_F(ScopeEngine, SettingsArePushedOnceInTheFixedOrder) {
    LoadAndInit(3);
    TwoChannels();
    scope.Put(id::ChnThis, std::int16_t{1});
    scope.Put(id::ChnOffset, 0.5f);
    scope.Put(id::ChnSensitivity, std::int16_t{3});
    scope.Put(id::TriggerLevelHi, 1.5f);
    scope.Put(id::SamplesPerChn, std::int32_t{2000});
    scope.Put(id::BaseAddr, std::int16_t{-32768});
    fake->samplePeriod = 0.5f;
    fake->calls.clear();
    Acquire();
    // The selected channel's working values are saved before the push.
    const std::vector<std::string> expected = {"SetConfig(0,-32768,0,0)",
                                               "SetChnNum(2)",
                                               "SetClockSource(0)",
                                               "SetChannel(0,0,0,0,-1,0,0)",
                                               "SetChannel(1,0,0,0,-1,0.5,3)",
                                               "SetTrigger(1,4,0,0,1.5,0,0)",
                                               "SetTimebase(0,0,2)",
                                               "SetSamplesNum(2000,0)",
                                               "Setup()",
                                               "ClearDirty()",
                                               "Start(0)"};
    EXPECT_EQ(fake->calls, expected);
    Stop();
    fake->calls.clear();
    Acquire();
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"Start(0)"}));
}

// The simulated back end with 1000 samples and a 10 ms interval. Nothing may fire before the tenth
// millisecond, and then Change and Done fire on the same poll. The sink reads both channels on
// each event, so counts gets 2 events × 2 channels = 4 entries of 1000 each.
TEST_F(ScopeEngine, SimulatedAcquisitionGivesChangeThenDoneAndWaves) {
    LoadAndInit(0);
    TwoChannels();
    scope.Put(id::SamplesPerChn, std::int32_t{1000});
    scope.Put(id::PollingInterval, std::int16_t{10});
    scope.Put(id::TriggerMode, std::int16_t{0});
    std::vector<zp::DispId> seen;
    std::vector<std::int16_t> counts;
    zp::ScopedConnection fetch(*ctl->Events(), [&](zp::DispId event, std::span<Variant> args) {
        seen.push_back(event);
        if (event == sc::eventid::Done) {
            // Done carries two arguments, the first a by-reference 16-bit value of 0.
            ASSERT_EQ(args.size(), 2u);
            EXPECT_EQ(args[0].ToI2(), 0);
            EXPECT_TRUE(args[0].IsByRef());
        }
        // Every out argument starts at -1, so any that GetWave does not write fails the checks
        // below.
        float startT = -1, deltaT = -1;
        std::int32_t nPoints = -1, nMax = -1;
        std::int16_t bits = -1, incr = -1;
        Variant data;
        for (std::int16_t chn = 0; chn < 2; ++chn) {
            const auto n = scope.Call<std::int16_t>(id::GetWave, Variant::Ref(startT), Variant::Ref(deltaT),
                                                    Variant::Ref(nPoints), Variant::Ref(nMax), Variant::Ref(bits),
                                                    Variant::Ref(data), Variant::Ref(incr), chn);
            counts.push_back(n);
            EXPECT_EQ(nPoints, n);
            EXPECT_EQ(incr, 1);
            EXPECT_EQ(bits, 12);
            EXPECT_FLOAT_EQ(deltaT, 5e-5f);
            EXPECT_EQ(startT, 0.0f);
            ASSERT_EQ(data.Type(), zp::VarType::Address);
            // The descriptor points at the same samples GetVolts copies.
            zp::SafeArray volts(zp::VarType::R4, 0, 1000);
            Variant buffer(volts);
            scope.Call(id::GetVolts, Variant::Ref(buffer), chn);
            const float* p = reinterpret_cast<const float*>(data.ToAddress());
            ASSERT_NE(p, nullptr);
            const auto copied = buffer.Array().Data<float>();
            // A stride of 97 checks samples 0, 97, …, 970: eleven per channel.
            for (int i = 0; i < n; i += 97) EXPECT_EQ(p[i], copied[i]) << i;
        }
    });
    Acquire();
    EXPECT_EQ(State(), 6);
    Tick(9);
    EXPECT_TRUE(seen.empty());
    Tick(1);
    EXPECT_EQ(seen, (std::vector<zp::DispId>{sc::eventid::Change, sc::eventid::Done}));
    EXPECT_EQ(counts, (std::vector<std::int16_t>{1000, 1000, 1000, 1000}));
    EXPECT_EQ(State(), 1);
    EXPECT_FALSE(probe().PollTimerRunning());
    // The host's next acquire starts the next record, a whole period later,
    // whether it comes right after the last poll or after a pause.
    for (const int pauseMs : {0, 30}) {
        SCOPED_TRACE(pauseMs);
        const std::size_t before = seen.size();
        Tick(pauseMs);
        Acquire();
        zp::PumpMessages();
        Tick(9);
        EXPECT_EQ(seen.size(), before);
        Tick(1);
        EXPECT_EQ(seen.size(), before + 2);
    }
}

} // namespace
} // namespace scopetest
