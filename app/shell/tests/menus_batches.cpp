// Redraw batches across the user's actions: each action of the menus and the
// command bar, run from one table on a chart that counts the batches closed,
// sends at most one suspend/redraw pair when none is open, and none at all
// (leaving the batch open) when its owner already opened one.
#include <functional>
#include <string>
#include <vector>

#include "menus_fixture.h"
#include "window_hooks.h"
#include "zembra/chart/chart_model.h"
#include "zembra/chart/scope_dsp.h"
#include "zembra/window/menus.h"

namespace menustest {
namespace {

// Counts the redraws that close a batch: the first repaint asked for after
// redraw was suspended. The model asks its observers for a repaint once per
// change until the view says it drew, so the counter says so each time.
class BatchCounter : public zembra::chart::ChartObserver {
public:
    explicit BatchCounter(zembra::chart::ChartModel& chart) : m_chart(chart) {
        m_chart.AddObserver(this);
        m_chart.RepaintDone();
    }
    ~BatchCounter() override { m_chart.RemoveObserver(this); }
    BatchCounter(const BatchCounter&) = delete;
    BatchCounter& operator=(const BatchCounter&) = delete;
    void RepaintRequested() override {
        if (m_suspended && !m_chart.RedrawSuspended()) {
            ++closed;
            m_suspended = false;
        }
        m_chart.RepaintDone();
    }
    void RedrawSuspending() override { m_suspended = true; }
    int closed = 0;

private:
    zembra::chart::ChartModel& m_chart;
    bool m_suspended = false;
};

using Batches = MenusFixture;

TEST_F(Batches, EveryActionSendsAtMostOnePairAndNoneInsideAnOpenBatch) {
    zs::Shell& shell = Started();
    Acquire(shell);
    zw::ScopePanel& w = shell.Panel();
    // The dialogs answer at once: files cancelled, boxes by their default.
    auto hooks = zs::DefaultMenuHooks(shell);
    hooks->Notes = [] { return std::optional<std::string>(); };
    // The measurement dialogs are modal windows of their own (their tests are
    // the measurement module's): here they answer at once, like the others.
    hooks->MeasureParametersDialog = [] {};
    hooks->ReadoutOptionDialog = [] {};
    zw::InstallMenus(shell.MenuPort(), hooks);
    auto choose = [](zf::MenuItem* item) {
        return [item] {
            item->SetEnabled(true);
            item->Choose();
        };
    };
    struct Row {
        std::string what;
        std::function<void()> act;
    };
    std::vector<Row> rows;
    for (zf::MenuItem* menu : w.MenuBar) {
        for (const auto& item : menu->Items()) {
            if (item->IsSeparator() || item.get() == w.ExitMenu || item.get() == w.AboutMenu) continue;
            if (item.get() == w.ScreensMenu) {
                for (int k : {2, 4, 1})
                    rows.push_back(
                        {"Screens " + std::to_string(k), choose(w.nScreensMenu[static_cast<std::size_t>(k)])});
                continue;
            }
            rows.push_back({menu->DisplayCaption() + " > " + item->DisplayCaption(), choose(item.get())});
        }
        rows.push_back({"opening " + menu->DisplayCaption(), [menu] { menu->Open(); }});
    }
    rows.push_back({"Run", [&] { w.RunStopCmd.Press(); }});
    rows.push_back({"Stop", [&] { w.RunStopCmd.Press(); }});
    rows.push_back({"Single", [&] { w.SingleCmd.Press(); }});
    rows.push_back({"Zero", [&] { w.ZeroCmd.Press(); }});
    rows.push_back({"Erase", [&] { w.EraseCmd.Press(); }});
    rows.push_back({"Save key", [&] { w.SaveCmd.Press(); }});
    ASSERT_GT(rows.size(), 40U);

    zembra::chart::ChartModel& chart = w.Chart();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        {
            BatchCounter counter(chart);
            r.act();
            EXPECT_LE(counter.closed, 1);
            // The pane layout is redrawn in one batch of its own.
            if (r.what.rfind("Screens", 0) == 0) {
                EXPECT_EQ(counter.closed, 1);
            }
            EXPECT_FALSE(chart.RedrawSuspended()) << "a batch it opened is closed";
            EXPECT_FALSE(shell.inst.RedrawSuspended);
        }
        shell.SetupHost().OpenRedrawBatch();
        ASSERT_TRUE(chart.RedrawSuspended());
        {
            BatchCounter counter(chart);
            r.act();
            EXPECT_EQ(counter.closed, 0);
            EXPECT_TRUE(chart.RedrawSuspended()) << "the owner's batch is left open";
            EXPECT_TRUE(shell.inst.RedrawSuspended);
        }
        shell.SetupHost().CloseRedrawBatch();
        EXPECT_FALSE(chart.RedrawSuspended());
        if (shell.inst.Run.gRunState != zc::kRunStopped) w.RunStopCmd.Press();
    }
}

} // namespace
} // namespace menustest
