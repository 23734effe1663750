// Tests of the chart's members by dispatch identifier: declared types on
// read-back, ignored and refused writes, LoadTraceData from arrays, events;
// and the select-then-put members under them: which trace, dimension, axis,
// pane and palette entry a write reaches, the count of LoadTraceData, the
// verbs by number.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "zembra/chart/chart_dispatch.h"
#include "zembra/testsupport/raises.h"

using namespace zembra::chart;
using zembra::platform::AutomationError;
using zembra::platform::DispId;
using zembra::platform::InvokeKind;
using zembra::platform::SafeArray;
using zembra::platform::Variant;
using zembra::platform::VarType;

namespace {

class DispatchFixture : public ::testing::Test {
protected:
    // Reads a member by identifier with no arguments; the variant comes back as the dispatch view
    // returns it, so its type can be checked as well as its value.
    Variant Get(DispId id) { return d->Invoke(id, InvokeKind::PropertyGet, {}); }
    // Wraps the value in a one-element argument array, the shape a property write takes through
    // Invoke.
    void Put(DispId id, Variant v) {
        Variant args[] = {std::move(v)};
        d->Invoke(id, InvokeKind::PropertyPut, args);
    }
    // Declared before d so the dispatch view is made over a model that already exists; members are
    // destroyed in reverse, so d goes before m.
    ChartModel m;
    // Made without a container, so members that need one fall back to the model or raise, as the
    // container test shows.
    std::shared_ptr<ChartDispatch> d = ChartDispatch::Create(m);
};

// Each member is written and read back at once; the expected variant fixes the type as well as the
// value, so a member that returns a wider or narrower type fails even when the number matches.
TEST_F(DispatchFixture, EveryMemberReadsBackInItsDeclaredType) {
    // These five writes come before the table and set up the state the table's members are read
    // and written against; the closing check reads trace 3 and axis 3 through the model.
    Put(59, std::int16_t{3});
    Put(45, std::int16_t{3});
    Put(23, std::int16_t{2});
    Put(56, std::int16_t{1});
    Put(20, std::int16_t{4});
    struct Case {
        DispId id;
        Variant written;
        Variant expected; // value and type read back
    };
    // Several cases write one type and expect another: 46 and 49 take a double and 47 a 16-bit
    // integer, yet all read back as single, so the member converts on write to its declared type.
    const Case cases[] = {
        {108, std::int16_t{13}, std::int16_t{13}},
        {107, std::int16_t{2}, std::int16_t{2}},
        {102, std::int16_t{9}, std::int16_t{9}},
        {103, std::int32_t{16000}, std::int32_t{16000}},
        {58, std::int16_t{0}, std::int16_t{0}},
        {104, 0.25f, 0.25f},
        {105, -1.5f, -1.5f},
        {96, std::int16_t{2}, std::int16_t{2}},
        {95, 0.125f, 0.125f},
        {92, 1e-6f, 1e-6f},
        {97, std::int16_t{6}, std::int16_t{6}},
        {98, std::int16_t{1}, std::int16_t{1}},
        {44, std::int16_t{1}, std::int16_t{1}},
        {100, std::int16_t{1}, std::int16_t{1}},
        {46, 0.5, 0.5f},
        {47, std::int16_t{-4}, -4.0f},
        {48, 2.0f, 2.0f},
        {49, 8.0, 8.0f},
        {42, std::int16_t{-1}, std::int16_t{-1}},
        {88, std::int32_t{0xFF00FF}, std::int32_t{0xFF00FF}},
        {89, std::int32_t{0x00FFFF}, std::int32_t{0x00FFFF}},
        {22, std::int16_t{4}, std::int16_t{4}},
        {19, std::int16_t{0}, std::int16_t{0}},
        {24, std::int16_t{-1}, std::int16_t{-1}},
        {26, std::int16_t{3}, std::int16_t{3}},
        {29, std::int16_t{0}, std::int16_t{0}},
        {90, std::int16_t{0}, std::int16_t{0}},
        {91, std::int16_t{1}, std::int16_t{1}},
        {87, true, true},
        {110, std::int32_t{16}, std::int32_t{16}},
        {8, std::int32_t{0x00FF00}, std::int32_t{0x00FF00}},
        {10, static_cast<std::int32_t>(0x8000000F), static_cast<std::int32_t>(0x8000000F)},
        {17, std::int32_t{0x00FF00}, std::int32_t{0x00FF00}},
        {57, std::int16_t{9}, std::int16_t{9}},
        {43, std::int16_t{0}, std::int16_t{0}},
    };
    // Every case runs, even after a failure, because EXPECT is used; the id is streamed so the
    // failing member can be told apart.
    for (const auto& c : cases) {
        Put(c.id, c.written);
        const Variant got = Get(c.id);
        // Checked apart from the value because two variants of different types could still compare
        // equal.
        EXPECT_EQ(got.Type(), c.expected.Type()) << "id " << c.id;
        EXPECT_EQ(got, c.expected) << "id " << c.id;
    }
    // The dispatch view and the model agree: trace 3, axis 3.
    EXPECT_EQ(m.TraceAt(3)->Pane, 2);
    // The model itself holds what the dispatch writes produced, so the view does not keep a copy
    // of its own.
    EXPECT_EQ(m.AxisAt(3)->YMin, -4.0f);
}

// With 0 selected, a write is accepted without error and changes nothing; a value outside the
// member's range raises instead, and a refused selection leaves the earlier one in place.
TEST_F(DispatchFixture, NothingAddressedIgnoresAndBadValuesRaise) {
    Put(59, std::int16_t{0});
    // No throw is the rule here: an unaddressed write is silently dropped, not an error.
    EXPECT_NO_THROW(Put(107, std::int16_t{2}));
    // Reads back 0, not the 2 just written.
    EXPECT_EQ(Get(107), Variant(std::int16_t{0}));
    Put(59, std::int16_t{5});
    // Error 380 is the specific code expected for the out-of-range value 9, not just any
    // automation error.
    EXPECT_TRUE(zembra::testsupport::Raises([&] { Put(107, std::int16_t{9}); }, 380)) << "pane 9";
    // 42 is outside the accepted set, so the write throws and the read after it still shows 5.
    EXPECT_THROW(Put(59, std::int16_t{42}), AutomationError);
    EXPECT_EQ(Get(59), Variant(std::int16_t{5}));
}

// LoadTraceData by identifier 112 copies the caller's array into the trace, accepts arrays of
// doubles and other lower bounds, and returns the number of points loaded.
TEST_F(DispatchFixture, LoadTraceDataCopiesArraysAndPointConversionWorks) {
    SafeArray y(VarType::R4, 0, 3);
    for (int i = 0; i < 3; ++i) y.Put(i, Variant(static_cast<float>(i + 1)));
    Variant yv(y);
    std::int16_t trace = 4;
    // The trace number is passed by reference, as a late-bound caller may pass it; the call must
    // still read 4 through the reference.
    Variant args[] = {Variant::Ref(trace), std::int32_t{3}, yv, std::int16_t{0}, std::int32_t{0}, std::int16_t{0}};
    // The return is an int32 count; 3 asked and 3 given loads 3.
    EXPECT_EQ(d->Invoke(112, InvokeKind::Method, args), Variant(std::int32_t{3}));
    // Changing the caller's array after the call must not reach the trace: the values were copied,
    // not referenced.
    yv.Array().Put(0, Variant(99.0f));
    EXPECT_EQ(m.TraceAt(4)->Y, (std::vector<float>{1, 2, 3}));
    // An array of doubles is converted.
    SafeArray yd(VarType::R8, 1, 2);
    yd.Put(1, Variant(0.5));
    yd.Put(2, Variant(-0.5));
    // 10 points are asked for but the array holds 2, so the count is cut to the data given.
    Variant args2[] = {std::int16_t{5}, std::int32_t{10}, Variant(yd),
                       std::int16_t{0}, std::int32_t{0},  std::int16_t{0}};
    // The doubles 0.5 and -0.5 are stored as singles, which hold them exactly.
    EXPECT_EQ(d->Invoke(112, InvokeKind::Method, args2), Variant(std::int32_t{2}));
    EXPECT_EQ(m.TraceAt(5)->Y, (std::vector<float>{0.5f, -0.5f}));

    // The size is set first because the conversion read through 50 depends on it.
    m.SetSize(1000, 800);
    Put(45, std::int16_t{4});
    Put(23, std::int16_t{1});
    Put(46, 0.0);
    Put(48, 10.0);
    Put(50, std::int32_t{500});
    // 5.0 is consistent with 500 of a 1000 width lying halfway between the 0.0 and 10.0 written
    // before it; the result comes back as a single.
    EXPECT_NEAR(Get(50).ToR4(), 5.0f, 1e-4);
    EXPECT_EQ(Get(50).Type(), VarType::R4);

    // Six arguments in the order PrintDisplay takes them, the last one the title.
    Variant print[] = {std::int32_t{0}, std::int16_t{1}, std::int16_t{1}, std::int16_t{0}, std::int16_t{0}, "Zembra"};
    // A view made without a host has nothing to print through, so the call must report a non-zero
    // code rather than 0.
    EXPECT_NE(d->Invoke(113, InvokeKind::Method, print).ToI4(), 0) << "no view to print on";
}

// Model mouse calls reach connected sinks as numbered events; the arguments of the mouse-down
// event are checked for their types.
TEST_F(DispatchFixture, PlotEventsReachTheSinksWithTypedArguments) {
    std::vector<DispId> ids;
    std::vector<VarType> types;
    // The connection lives only to the end of the test, so the sink is removed before ids and
    // types go out of scope.
    zembra::platform::ScopedConnection c(*d->Events(), [&](DispId id, std::span<Variant> a) {
        ids.push_back(id);
        if (id == kEventPlotMouseDown)
            for (auto& v : a) types.push_back(v.Type());
    });
    // Left button with shift code 1, at 10,20; these are the codes ButtonCode and ShiftCode in the
    // widget produce.
    m.MousePress(1, 1, 10, 20);
    m.MouseRelease(1, 1, 10, 20);
    m.MouseDoublePress(1, 0, 10, 20);
    // One press gives 1, one release gives 3 and 5, and the double press gives 6: a release raises
    // two events.
    EXPECT_EQ(ids, (std::vector<DispId>{1, 3, 5, 6}));
    // Six types means mouse-down fired exactly once: two 16-bit codes, two 32-bit coordinates,
    // then two more 16-bit values.
    EXPECT_EQ(types,
              (std::vector<VarType>{VarType::I2, VarType::I2, VarType::I4, VarType::I4, VarType::I2, VarType::I2}));
}

// The container's members by identifier: sizes in the chart's event units
// (the same as the mouse events' X and Y), resizing through the container
// when there is one; SetFocus through the container, refused without one.
TEST(ChartDispatchContainer, WidthHeightAndSetFocusByIdentifier) {
    // A container that records each resize and feeds it to the model as a resized window would, so
    // later reads see the new size; it can also refuse focus by raising error 5.
    struct FakeContainer : ChartContainer {
        ChartModel* model = nullptr;
        int focusCalls = 0;
        bool refuseFocus = false;
        std::vector<std::pair<std::int32_t, std::int32_t>> resizes;
        void Resize(std::int32_t w, std::int32_t h) override {
            resizes.emplace_back(w, h);
            // Without this the next put would build its pair from the old size, and the expected
            // 500,300 would be 320,300.
            model->SetSize(w, h); // as a window would, once resized
        }
        void SetFocus() override {
            if (refuseFocus) zembra::platform::RaiseError(5);
            ++focusCalls;
        }
    };
    ChartModel m;
    // The starting size the first two reads must report.
    m.SetSize(320, 240);
    FakeContainer box;
    box.model = &m;
    auto d = ChartDispatch::Create(m, &box);
    auto get = [&](DispId id) { return d->Invoke(id, InvokeKind::PropertyGet, {}); };
    auto put = [&](DispId id, Variant v) {
        Variant args[] = {std::move(v)};
        d->Invoke(id, InvokeKind::PropertyPut, args);
    };
    EXPECT_EQ(get(kDispIdWidth), Variant(std::int32_t{320}));
    EXPECT_EQ(get(kDispIdHeight), Variant(std::int32_t{240}));
    // A 16-bit width is accepted; the container is asked for 500 by the current height 240, since
    // only width changed.
    put(kDispIdWidth, std::int16_t{500});
    // A double height works too; the width half of the pair is 500 only because the first resize
    // already reached the model.
    put(kDispIdHeight, 300.0);
    EXPECT_EQ(box.resizes, (std::vector<std::pair<std::int32_t, std::int32_t>>{{500, 240}, {500, 300}}));
    EXPECT_EQ(get(kDispIdWidth), Variant(std::int32_t{500}));
    EXPECT_EQ(get(kDispIdHeight), Variant(std::int32_t{300}));
    // Zero and negative sizes raise before anything is resized.
    for (std::int32_t bad : {0, -5}) {
        EXPECT_THROW(put(kDispIdWidth, bad), AutomationError) << bad;
        EXPECT_THROW(put(kDispIdHeight, bad), AutomationError) << bad;
    }
    // Still two: neither refused write called the container.
    EXPECT_EQ(box.resizes.size(), 2u) << "a refused size reaches no container";

    // SetFocus goes to the container, counted once.
    d->Invoke(kDispIdSetFocus, InvokeKind::Method, {});
    EXPECT_EQ(box.focusCalls, 1);
    box.refuseFocus = true;
    // The error the container raises comes out of Invoke as an automation error.
    EXPECT_THROW(d->Invoke(kDispIdSetFocus, InvokeKind::Method, {}), AutomationError);

    // Without a container the model is resized and SetFocus is error 5.
    ChartModel alone;
    // No container: width writes go straight to the model, and SetFocus has nowhere to go.
    auto lone = ChartDispatch::Create(alone);
    Variant w[] = {std::int32_t{111}};
    lone->Invoke(kDispIdWidth, InvokeKind::PropertyPut, w);
    EXPECT_EQ(alone.Width(), 111);
    // Error 5 specifically, the same code the fake container raises when it refuses.
    EXPECT_TRUE(zembra::testsupport::Raises([&] { lone->Invoke(kDispIdSetFocus, InvokeKind::Method, {}); }, 5))
        << "SetFocus without a container";
}

// The dispatch view listens beside the model's own handlers: it neither
// clears them when made nor when it goes, and handlers set after it keep it.
TEST(ChartDispatchEvents, TheModelsOwnHandlersKeepRunning) {
    // The model's own handlers and the dispatch sinks both run, the model's first, and making,
    // replacing or destroying the view leaves the model's handlers as set.
    ChartModel m;
    std::vector<std::string> log;
    ChartEvents own;
    own.GotFocus = [&] { log.push_back("GotFocus"); };
    own.LostFocus = [&] { log.push_back("LostFocus"); };
    own.PlotMouseDown = [&](const PlotMouseArgs&) { log.push_back("Down"); };
    // The handlers are set before the view exists, so making the view must not clear them.
    m.SetEvents(own);
    {
        auto d = ChartDispatch::Create(m);
        // Declared after d, so the connection is dropped before the view it listens to.
        zembra::platform::ScopedConnection c(
            *d->Events(), [&](DispId id, std::span<Variant>) { log.push_back("sink " + std::to_string(id)); });
        m.FocusIn();
        m.MousePress(1, 0, 5, 5);
        m.FocusOut();
        // Focus in and out reach only the model's handlers, with no sink entry; on mouse-down the
        // model's handler runs before sink 1.
        EXPECT_EQ(log, (std::vector<std::string>{"GotFocus", "Down", "sink 1", "LostFocus"}));
        // The program replaces its handlers: the sinks still get the events.
        log.clear();
        ChartEvents other;
        other.PlotClick = [&] { log.push_back("Click"); };
        // The replacement has no mouse-down or focus handler, only a click handler, so those
        // events would reach the sinks alone.
        m.SetEvents(other);
        m.MouseRelease(1, 0, 5, 5);
        // Release gives sink 3, then the program's click handler, then sink 5; this fixes the
        // order events are raised in on release.
        EXPECT_EQ(log, (std::vector<std::string>{"sink 3", "Click", "sink 5"}));
        // Restored so the check after the scope tests the original handlers.
        m.SetEvents(own);
    }
    // Gone: the model's handlers are still there, and no sink is called.
    log.clear();
    // After the view is gone the connection is too, so only the model's handlers log.
    m.FocusIn();
    m.MousePress(1, 0, 5, 5);
    EXPECT_EQ(log, (std::vector<std::string>{"GotFocus", "Down"}));
}

// The public identifiers are the ones the dispatch view serves.
TEST(ChartDispatchIds, NamedIdentifiersReachTheirMembers) {
    // Each named constant must reach the member its name gives, checked through the model rather
    // than by reading back.
    ChartModel m;
    auto d = ChartDispatch::Create(m);
    auto put = [&](DispId id, Variant v) {
        Variant args[] = {std::move(v)};
        d->Invoke(id, InvokeKind::PropertyPut, args);
    };
    // Sets which trace the pane write that follows reaches.
    put(kDispIdTraceIndex, std::int16_t{3});
    put(kDispIdTracePane, std::int16_t{2});
    put(kDispIdPaneCount, std::int16_t{4});
    put(kDispIdFocusBorderColor2, std::int32_t{0x00FF00});
    put(kDispIdAxisIndex, std::int16_t{13});
    put(kDispIdAxisYSpan, 8.0);
    EXPECT_EQ(Variant(d->Invoke(kDispIdTraceIndex, InvokeKind::PropertyGet, {})), Variant(std::int16_t{3}));
    EXPECT_EQ(m.TraceAt(3)->Pane, 2);
    EXPECT_EQ(m.PaneCount(), 4);
    EXPECT_EQ(m.FocusBorderColor2(), 0x00FF00);
    EXPECT_EQ(m.AxisAt(13)->YSpan, 8.0f);
    // Display command 5 suspends redraw, matching the numbered display verb checked further down.
    put(kDispIdDisplayCommand, std::int16_t{5});
    EXPECT_TRUE(m.RedrawSuspended());
}

// --- The select-then-put members under the identifiers --------------------------

constexpr std::int16_t kAllTraces[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 98, 99};

// A model and the addressed members over it.
struct Addressed {
    // Declared before at so the addressing object is made over a model already constructed.
    ChartModel model;
    ChartAddressing at{model};
};

// One member: writes a distinctive value on the addressed object and checks it reads back.
struct MemberCase {
    const char* name;
    // k gives each object a different value, so a write that lands on the wrong object reads back
    // wrong; it returns false when the write was refused.
    std::function<bool(ChartAddressing&, int k)> write; // k makes the value differ per object
    std::function<bool(const ChartAddressing&, int k)> readsBack;
};

// Built once on first use and reused by every test that walks the members.
const std::vector<MemberCase>& TraceMembers() {
    // The small ranges, such as k % 2 and k % 4, repeat across objects, so only the wide ones like
    // 70000 + k single out every trace and dimension.
    static const std::vector<MemberCase> cases = {
        {"TraceAxis", [](ChartAddressing& m, int k) { return m.SetTraceAxis(static_cast<std::int16_t>(1 + k % 16)); },
         [](const ChartAddressing& m, int k) { return m.TraceAxis() == 1 + k % 16; }},
        {"TracePane", [](ChartAddressing& m, int k) { return m.SetTracePane(static_cast<std::int16_t>(1 + k % 4)); },
         [](const ChartAddressing& m, int k) { return m.TracePane() == 1 + k % 4; }},
        {"TraceColor", [](ChartAddressing& m, int k) { return m.SetTraceColor(static_cast<std::int16_t>(1 + k % 9)); },
         [](const ChartAddressing& m, int k) { return m.TraceColor() == 1 + k % 9; }},
        {"TracePoints", [](ChartAddressing& m, int k) { return m.SetTracePoints(70000 + k); },
         [](const ChartAddressing& m, int k) { return m.TracePoints() == 70000 + k; }},
        {"TraceLines", [](ChartAddressing& m, int k) { return m.SetTraceLines(static_cast<std::int16_t>(k % 2)); },
         [](const ChartAddressing& m, int k) { return m.TraceLines() == k % 2; }},
        {"TraceXOffset", [](ChartAddressing& m, int k) { return m.SetTraceXOffset(-1.25e-3f * (k + 1)); },
         [](const ChartAddressing& m, int k) { return m.TraceXOffset() == -1.25e-3f * (k + 1); }},
        {"TraceYOffset", [](ChartAddressing& m, int k) { return m.SetTraceYOffset(0.1f * (k + 1)); },
         [](const ChartAddressing& m, int k) { return m.TraceYOffset() == 0.1f * (k + 1); }},
        {"DataKind", [](ChartAddressing& m, int k) { return m.SetDataKind(static_cast<std::int16_t>(k % 3)); },
         [](const ChartAddressing& m, int k) { return m.DataKind() == k % 3; }},
        {"FirstSampleValue", [](ChartAddressing& m, int k) { return m.SetFirstSampleValue(-2.5f * (k + 1)); },
         [](const ChartAddressing& m, int k) { return m.FirstSampleValue() == -2.5f * (k + 1); }},
        {"SampleInterval", [](ChartAddressing& m, int k) { return m.SetSampleInterval(1e-6f * (k + 1)); },
         [](const ChartAddressing& m, int k) { return m.SampleInterval() == 1e-6f * (k + 1); }},
        {"DimensionFormat",
         [](ChartAddressing& m, int k) { return m.SetDimensionFormat(static_cast<std::int16_t>(100 + k)); },
         [](const ChartAddressing& m, int k) { return m.DimensionFormat() == 100 + k; }},
        {"DimensionEnabled",
         [](ChartAddressing& m, int k) { return m.SetDimensionEnabled(static_cast<std::int16_t>(200 + k)); },
         [](const ChartAddressing& m, int k) { return m.DimensionEnabled() == 200 + k; }},
        {"DimensionFlagA",
         [](ChartAddressing& m, int k) { return m.SetDimensionFlagA(static_cast<std::int16_t>(300 + k)); },
         [](const ChartAddressing& m, int k) { return m.DimensionFlagA() == 300 + k; }},
        {"DimensionFlagB",
         [](ChartAddressing& m, int k) { return m.SetDimensionFlagB(static_cast<std::int16_t>(400 + k)); },
         [](const ChartAddressing& m, int k) { return m.DimensionFlagB() == 400 + k; }},
    };
    return cases;
}

// Every object is written before any is read, so a write that spills onto another trace or
// dimension overwrites a value checked later.
TEST(ChartAddressingMembers, TraceAndDimensionMembersReadBackPerTraceAndDimension) {
    Addressed a;
    ChartAddressing& m = a.at;
    // Write every trace x dimension with its own value, then read all back,
    // so that a write landing on the wrong trace or dimension shows.
    auto key = [](int slot, int dim) { return slot * 2 + dim; };
    // key gives slot 3, dimension 1 the value 7, so no two trace-and-dimension pairs share a key.
    for (int s = 0; s < kTraceSlots; ++s)
        for (int d = 0; d < 2; ++d) {
            // Asserted so that a refused address stops the test instead of writing to the wrong
            // object.
            ASSERT_TRUE(m.SetTraceIndex(kAllTraces[s]));
            ASSERT_TRUE(m.SetDimensionIndex(static_cast<std::int16_t>(d)));
            for (const auto& c : TraceMembers()) ASSERT_TRUE(c.write(m, key(s, d))) << c.name;
        }
    for (int s = 0; s < kTraceSlots; ++s)
        for (int d = 0; d < 2; ++d) {
            m.SetTraceIndex(kAllTraces[s]);
            m.SetDimensionIndex(static_cast<std::int16_t>(d));
            for (const auto& c : TraceMembers()) {
                // Names not starting with Trace are per-dimension; FirstSampleValue and the
                // Dimension members keep a value for each dimension.
                const bool perDimension = std::string(c.name).find("Trace") != 0;
                // Trace-wide members hold the value written last on that trace (dimension 1).
                EXPECT_TRUE(c.readsBack(m, perDimension ? key(s, d) : key(s, 1)))
                    << c.name << " trace " << kAllTraces[s] << " dim " << d;
            }
        }
}

// Axis members accept double, 16-bit integer or single and read back as single; a zero or
// non-finite span is refused.
TEST(ChartAddressingMembers, AxisMembersReadBackAsSingleWhateverTheWrittenType) {
    Addressed a;
    ChartAddressing& m = a.at;
    for (int s = 0; s < kTraceSlots; ++s) {
        ASSERT_TRUE(m.SetAxisIndex(kAllTraces[s]));
        // Each axis gets values that differ by its slot, as in the trace test, so a misdirected
        // write shows.
        ASSERT_TRUE(m.SetAxisXMin(-0.001 * (s + 1)));                  // double
        ASSERT_TRUE(m.SetAxisYMin(static_cast<std::int16_t>(-4 - s))); // 16-bit integer
        ASSERT_TRUE(m.SetAxisXSpan(0.002f * (s + 1)));                 // single
        ASSERT_TRUE(m.SetAxisYSpan(8.0 + s));
    }
    for (int s = 0; s < kTraceSlots; ++s) {
        m.SetAxisIndex(kAllTraces[s]);
        // The expected value is the written double cast to float, the value as stored.
        EXPECT_EQ(m.AxisXMin(), static_cast<float>(-0.001 * (s + 1)));
        EXPECT_EQ(m.AxisYMin(), static_cast<float>(-4 - s));
        EXPECT_EQ(m.AxisXSpan(), 0.002f * (s + 1));
        EXPECT_EQ(m.AxisYSpan(), static_cast<float>(8 + s));
    }
    // A zero or non-finite span is refused and leaves the axis as it was.
    m.SetAxisIndex(1);
    // Refused writes return false instead of raising.
    EXPECT_FALSE(m.SetAxisXSpan(0.0));
    EXPECT_FALSE(m.SetAxisYSpan(1.0 / 0.0));
    EXPECT_EQ(m.AxisXSpan(), 0.002f);
    EXPECT_EQ(m.AxisYSpan(), 8.0f);
}

// Address 0 selects nothing: writes return false and change nothing, and numbers outside the
// accepted sets are refused with the address left as it was.
TEST(ChartAddressing, WritesWithoutAnAddressedObjectAreIgnored) {
    Addressed a;
    ChartAddressing& m = a.at;
    // Give trace 5 known values, then address nothing and write.
    m.SetTraceIndex(5);
    for (const auto& c : TraceMembers()) c.write(m, 3);
    // 0 is itself an accepted address; it is the writes after it that fail.
    ASSERT_TRUE(m.SetTraceIndex(0));
    // Every write is refused with k 7, so trace 5 must still read k 3.
    for (const auto& c : TraceMembers()) EXPECT_FALSE(c.write(m, 7)) << c.name;
    // The hide verb on no trace must leave trace 5 as it was; the read-back only checks member
    // values.
    m.SetTraceCommand(2); // hide: on nothing
    m.SetTraceIndex(5);
    for (const auto& c : TraceMembers()) EXPECT_TRUE(c.readsBack(m, 3)) << c.name;

    // The same for axes, panes and palette entries addressed by 0.
    m.SetAxisIndex(0);
    EXPECT_FALSE(m.SetAxisXSpan(5.0));
    // Pane and palette index 0 also address nothing.
    m.SetPaneIndex(0);
    EXPECT_FALSE(m.SetPanePersist(1));
    m.SetPaletteIndex(0);
    EXPECT_FALSE(m.SetPaletteColor(0x123));
    // Entry 1 still reads zero, so the refused write did not fall onto it.
    m.SetPaletteIndex(1);
    EXPECT_EQ(m.PaletteColor(), 0x000000);

    // Numbers outside the sets are refused and the address stays.
    for (std::int16_t bad : {-1, 17, 97, 100, 500}) {
        // 17 and 97 lie in the gap between 16 and 98, the set kAllTraces lists.
        EXPECT_FALSE(m.SetTraceIndex(bad)) << bad;
        EXPECT_FALSE(m.SetAxisIndex(bad)) << bad;
    }
    // The failed writes left the address at 5.
    EXPECT_EQ(m.TraceIndex(), 5);
    // Pane index 5, palette index 10 and dimension index 2 are outside their sets.
    EXPECT_FALSE(m.SetPaneIndex(5));
    EXPECT_FALSE(m.SetPaletteIndex(10));
    EXPECT_FALSE(m.SetDimensionIndex(2));
}

// The count loaded is the smallest of the count asked, the Y values given and, when X is given,
// the X values; with pairs, two values make one point.
TEST(ChartAddressing, LoadTraceDataClampsTheCountToTheDataGiven) {
    struct Case {
        std::int32_t count;
        std::size_t ySize, xSize;
        bool interleaved;
        std::int32_t loaded;
    };
    // For 5 asked with 6 Y and 4 X values, X decides and 4 points load; for pairs, 5 values floor
    // to 2 points.
    const Case cases[] = {
        {10, 4, 0, false, 4}, // more asked than given
        {-3, 4, 0, false, 0}, // negative
        {3, 8, 0, false, 3},  // fewer asked than given
        {5, 6, 4, false, 4},  // X shorter than Y
        {3, 5, 0, true, 2},   // pairs: five values hold two points
        {2, 4, 0, true, 2},
    };
    // Each case gets a fresh model, so nothing loaded before affects its counts.
    for (const auto& c : cases) {
        Addressed a;
        ChartAddressing& m = a.at;
        m.SetTraceIndex(7);
        // The pair and X-given cases are chosen through trace 7's data kind before loading.
        if (c.interleaved) {
            m.SetDimensionIndex(1);
            m.SetDataKind(1);
        } else if (c.xSize) {
            m.SetDimensionIndex(0);
            m.SetDataKind(0);
        }
        // Filled with 1 and 2; only sizes matter here.
        std::vector<float> y(c.ySize, 1.0f), x(c.xSize, 2.0f);
        EXPECT_EQ(m.LoadTraceData(7, c.count, y, x), c.loaded) << c.count << " " << c.ySize;
        const Trace* t = a.model.TraceAt(7);
        EXPECT_EQ(t->Count, c.loaded);
        // Pairs store two values per point, so 2 points leave 4 values in Y.
        EXPECT_EQ(t->Y.size(), static_cast<std::size_t>(c.interleaved ? 2 * c.loaded : c.loaded));
    }
    Addressed a;
    ChartAddressing& m = a.at;
    // Generated Y values are still bounded by the array given.
    m.SetTraceIndex(8);
    // Data kind 2 on dimension 1, the test's generated-Y case; a huge count with an empty array
    // still loads 0.
    m.SetDimensionIndex(1);
    m.SetDataKind(2);
    EXPECT_EQ(m.LoadTraceData(8, 1000000000, {}), 0);
    const float one[] = {1};
    // Traces 0 and 17 are outside the set, so the call returns -1 instead of a count.
    EXPECT_EQ(m.LoadTraceData(0, 1, one), -1);
    EXPECT_EQ(m.LoadTraceData(17, 1, one), -1);
}

// The verbs by number: each reaches its operation on the addressed trace
// only, other numbers do nothing, and the last number written reads back.
TEST(ChartAddressing, VerbsByNumberReachTheirOperations) {
    // Counts repaint requests, the one effect of a verb this test measures besides trace state.
    struct Repaints : ChartObserver {
        int n = 0;
        void RepaintRequested() override { ++n; }
    };
    // Counts copies; printing always reports success.
    struct Host : ChartHost {
        int copies = 0;
        std::int32_t PrintDisplay(std::uint32_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t,
                                  const std::string&) override {
            return 0;
        }
        bool CopyImage() override {
            ++copies;
            return true;
        }
    };
    // What a trace verb leaves on the addressed trace, given its highlight before, and whether it
    // asks for a repaint.
    struct TraceCase {
        std::int16_t verb;
        bool highlightedBefore;
        bool visible, highlighted, repaint;
    };
    // Verb 4 clears a highlight set before, 2 hides; 7, 0 and -1 change nothing and ask no
    // repaint.
    const TraceCase traceCases[] = {
        {1, false, true, false, true},  // apply set-up and draw
        {2, false, false, false, true}, // hide
        {3, false, true, true, true},   // highlight
        {4, true, true, false, true},   // remove the highlight
        {5, false, true, false, true},  // apply colour
        {6, false, true, false, true},  // apply pane
        {9, false, true, false, true},  // apply offsets
        {7, true, true, true, false},   {0, false, true, false, false}, {-1, true, true, true, false},
    };
    const float y[] = {0, 1, 0};
    for (const TraceCase& c : traceCases) {
        SCOPED_TRACE("trace command " + std::to_string(c.verb));
        Addressed a;
        // Trace 4 gets the same set-up so that any verb reaching past trace 2 shows.
        for (std::int16_t t : {2, 4}) {
            a.model.SetTracePoints(t, y);
            a.model.HighlightTrace(t, c.highlightedBefore);
        }
        Repaints r;
        a.model.AddObserver(&r);
        // Called as the widget's paint calls it, so r.n counts only the verb's request.
        a.model.RepaintDone();
        a.at.SetTraceIndex(2);
        // The verb is kept and read back even when it does nothing.
        a.at.SetTraceCommand(c.verb);
        EXPECT_EQ(a.at.TraceCommand(), c.verb);
        EXPECT_EQ(a.model.TraceAt(2)->Visible, c.visible);
        EXPECT_EQ(a.model.TraceAt(2)->Highlighted, c.highlighted);
        EXPECT_EQ(r.n, c.repaint ? 1 : 0);
        // Trace 4 stays visible and keeps its earlier highlight whatever the verb.
        EXPECT_TRUE(a.model.TraceAt(4)->Visible) << "another trace";
        EXPECT_EQ(a.model.TraceAt(4)->Highlighted, c.highlightedBefore) << "another trace";
        // No verb removes the three points loaded.
        EXPECT_EQ(a.model.TraceAt(2)->Count, 3);
        a.model.RemoveObserver(&r);
    }

    Addressed a;
    Repaints r;
    Host host;
    a.model.AddObserver(&r);
    a.model.SetHost(&host);
    // 5 suspends redraw; the grid change inside the batch asks for no repaint.
    a.at.SetDisplayCommand(5);
    EXPECT_TRUE(a.model.RedrawSuspended());
    a.model.SetGridVisible(0);
    EXPECT_EQ(r.n, 0);
    // 6 ends the batch and asks for one repaint.
    a.at.SetDisplayCommand(6);
    EXPECT_FALSE(a.model.RedrawSuspended());
    EXPECT_EQ(r.n, 1);
    a.model.RepaintDone();
    // 0 asks for a repaint without a batch; RepaintDone before it lets the count reach 2.
    a.at.SetDisplayCommand(0);
    EXPECT_EQ(r.n, 2);
    a.model.RepaintDone();
    // 2 copies through the host once and records that it succeeded.
    a.at.SetDisplayCommand(2);
    EXPECT_EQ(host.copies, 1);
    EXPECT_TRUE(a.model.LastCopySucceeded());
    // None of these asks for a repaint, copies or suspends, yet -2, the last, is what reads back.
    for (std::int16_t other : {1, 3, 4, 7, 17, -2}) a.at.SetDisplayCommand(other);
    EXPECT_EQ(a.at.DisplayCommand(), -2);
    EXPECT_EQ(r.n, 2);
    EXPECT_EQ(host.copies, 1);
    EXPECT_FALSE(a.model.RedrawSuspended());
    a.model.RemoveObserver(&r);
}

} // namespace
