// Tests of the chart's members by dispatch identifier: declared types on
// read-back, ignored and refused writes, LoadTraceData from arrays, events.
#include <gtest/gtest.h>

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
    Variant Get(DispId id) { return d->Invoke(id, InvokeKind::PropertyGet, {}); }
    void Put(DispId id, Variant v) {
        Variant args[] = {std::move(v)};
        d->Invoke(id, InvokeKind::PropertyPut, args);
    }
    ChartModel m;
    std::shared_ptr<ChartDispatch> d = ChartDispatch::Create(m);
};

TEST_F(DispatchFixture, EveryMemberReadsBackInItsDeclaredType) {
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
    for (const auto& c : cases) {
        Put(c.id, c.written);
        const Variant got = Get(c.id);
        EXPECT_EQ(got.Type(), c.expected.Type()) << "id " << c.id;
        EXPECT_EQ(got, c.expected) << "id " << c.id;
    }
    // The dispatch view and the model agree: trace 3, axis 3.
    EXPECT_EQ(m.TraceAt(3)->Pane, 2);
    EXPECT_EQ(m.AxisAt(3)->YMin, -4.0f);
}

TEST_F(DispatchFixture, NothingAddressedIgnoresAndBadValuesRaise) {
    Put(59, std::int16_t{0});
    EXPECT_NO_THROW(Put(107, std::int16_t{2}));
    EXPECT_EQ(Get(107), Variant(std::int16_t{0}));
    Put(59, std::int16_t{5});
    EXPECT_TRUE(zembra::testsupport::Raises([&] { Put(107, std::int16_t{9}); }, 380)) << "pane 9";
    EXPECT_THROW(Put(59, std::int16_t{42}), AutomationError);
    EXPECT_EQ(Get(59), Variant(std::int16_t{5}));
}

TEST_F(DispatchFixture, LoadTraceDataCopiesArraysAndPointConversionWorks) {
    SafeArray y(VarType::R4, 0, 3);
    for (int i = 0; i < 3; ++i) y.Put(i, Variant(static_cast<float>(i + 1)));
    Variant yv(y);
    std::int16_t trace = 4;
    Variant args[] = {Variant::Ref(trace), std::int32_t{3}, yv, std::int16_t{0}, std::int32_t{0}, std::int16_t{0}};
    EXPECT_EQ(d->Invoke(112, InvokeKind::Method, args), Variant(std::int32_t{3}));
    yv.Array().Put(0, Variant(99.0f));
    EXPECT_EQ(m.TraceAt(4)->Y, (std::vector<float>{1, 2, 3}));
    // An array of doubles is converted.
    SafeArray yd(VarType::R8, 1, 2);
    yd.Put(1, Variant(0.5));
    yd.Put(2, Variant(-0.5));
    Variant args2[] = {std::int16_t{5}, std::int32_t{10}, Variant(yd),
                       std::int16_t{0}, std::int32_t{0},  std::int16_t{0}};
    EXPECT_EQ(d->Invoke(112, InvokeKind::Method, args2), Variant(std::int32_t{2}));
    EXPECT_EQ(m.TraceAt(5)->Y, (std::vector<float>{0.5f, -0.5f}));

    m.SetSize(1000, 800);
    Put(45, std::int16_t{4});
    Put(23, std::int16_t{1});
    Put(46, 0.0);
    Put(48, 10.0);
    Put(50, std::int32_t{500});
    EXPECT_NEAR(Get(50).ToR4(), 5.0f, 1e-4);
    EXPECT_EQ(Get(50).Type(), VarType::R4);

    Variant print[] = {std::int32_t{0}, std::int16_t{1}, std::int16_t{1}, std::int16_t{0}, std::int16_t{0}, "Zembra"};
    EXPECT_NE(d->Invoke(113, InvokeKind::Method, print).ToI4(), 0) << "no view to print on";
}

TEST_F(DispatchFixture, PlotEventsReachTheSinksWithTypedArguments) {
    std::vector<DispId> ids;
    std::vector<VarType> types;
    zembra::platform::ScopedConnection c(*d->Events(), [&](DispId id, std::span<Variant> a) {
        ids.push_back(id);
        if (id == kEventPlotMouseDown)
            for (auto& v : a) types.push_back(v.Type());
    });
    m.MousePress(1, 1, 10, 20);
    m.MouseRelease(1, 1, 10, 20);
    m.MouseDoublePress(1, 0, 10, 20);
    EXPECT_EQ(ids, (std::vector<DispId>{1, 3, 5, 6}));
    EXPECT_EQ(types,
              (std::vector<VarType>{VarType::I2, VarType::I2, VarType::I4, VarType::I4, VarType::I2, VarType::I2}));
}

// The container's members by identifier: sizes in the chart's event units
// (the same as the mouse events' X and Y), resizing through the container
// when there is one; SetFocus through the container, refused without one.
TEST(ChartDispatchContainer, WidthHeightAndSetFocusByIdentifier) {
    struct FakeContainer : ChartContainer {
        ChartModel* model = nullptr;
        int focusCalls = 0;
        bool refuseFocus = false;
        std::vector<std::pair<std::int32_t, std::int32_t>> resizes;
        void Resize(std::int32_t w, std::int32_t h) override {
            resizes.emplace_back(w, h);
            model->SetSize(w, h); // as a window would, once resized
        }
        void SetFocus() override {
            if (refuseFocus) zembra::platform::RaiseError(5);
            ++focusCalls;
        }
    };
    ChartModel m;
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
    put(kDispIdWidth, std::int16_t{500});
    put(kDispIdHeight, 300.0);
    EXPECT_EQ(box.resizes, (std::vector<std::pair<std::int32_t, std::int32_t>>{{500, 240}, {500, 300}}));
    EXPECT_EQ(get(kDispIdWidth), Variant(std::int32_t{500}));
    EXPECT_EQ(get(kDispIdHeight), Variant(std::int32_t{300}));
    for (std::int32_t bad : {0, -5}) {
        EXPECT_THROW(put(kDispIdWidth, bad), AutomationError) << bad;
        EXPECT_THROW(put(kDispIdHeight, bad), AutomationError) << bad;
    }
    EXPECT_EQ(box.resizes.size(), 2u) << "a refused size reaches no container";

    d->Invoke(kDispIdSetFocus, InvokeKind::Method, {});
    EXPECT_EQ(box.focusCalls, 1);
    box.refuseFocus = true;
    EXPECT_THROW(d->Invoke(kDispIdSetFocus, InvokeKind::Method, {}), AutomationError);

    // Without a container the model is resized and SetFocus is error 5.
    ChartModel alone;
    auto lone = ChartDispatch::Create(alone);
    Variant w[] = {std::int32_t{111}};
    lone->Invoke(kDispIdWidth, InvokeKind::PropertyPut, w);
    EXPECT_EQ(alone.Width(), 111);
    EXPECT_TRUE(zembra::testsupport::Raises([&] { lone->Invoke(kDispIdSetFocus, InvokeKind::Method, {}); }, 5))
        << "SetFocus without a container";
}

// The dispatch view listens beside the model's own handlers: it neither
// clears them when made nor when it goes, and handlers set after it keep it.
TEST(ChartDispatchEvents, TheModelsOwnHandlersKeepRunning) {
    ChartModel m;
    std::vector<std::string> log;
    ChartEvents own;
    own.GotFocus = [&] { log.push_back("GotFocus"); };
    own.LostFocus = [&] { log.push_back("LostFocus"); };
    own.PlotMouseDown = [&](const PlotMouseArgs&) { log.push_back("Down"); };
    m.SetEvents(own);
    {
        auto d = ChartDispatch::Create(m);
        zembra::platform::ScopedConnection c(
            *d->Events(), [&](DispId id, std::span<Variant>) { log.push_back("sink " + std::to_string(id)); });
        m.FocusIn();
        m.MousePress(1, 0, 5, 5);
        m.FocusOut();
        EXPECT_EQ(log, (std::vector<std::string>{"GotFocus", "Down", "sink 1", "LostFocus"}));
        // The program replaces its handlers: the sinks still get the events.
        log.clear();
        ChartEvents other;
        other.PlotClick = [&] { log.push_back("Click"); };
        m.SetEvents(other);
        m.MouseRelease(1, 0, 5, 5);
        EXPECT_EQ(log, (std::vector<std::string>{"sink 3", "Click", "sink 5"}));
        m.SetEvents(own);
    }
    // Gone: the model's handlers are still there, and no sink is called.
    log.clear();
    m.FocusIn();
    m.MousePress(1, 0, 5, 5);
    EXPECT_EQ(log, (std::vector<std::string>{"GotFocus", "Down"}));
}

// The public identifiers are the ones the dispatch view serves.
TEST(ChartDispatchIds, NamedIdentifiersReachTheirMembers) {
    ChartModel m;
    auto d = ChartDispatch::Create(m);
    auto put = [&](DispId id, Variant v) {
        Variant args[] = {std::move(v)};
        d->Invoke(id, InvokeKind::PropertyPut, args);
    };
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
    put(kDispIdDisplayCommand, std::int16_t{5});
    EXPECT_TRUE(m.RedrawSuspended());
}

} // namespace
