// The calculator's screen words on the running program (simulated
// instrument, manual clock, offscreen): "Def Dsp n = <waveform> =", "Def Dsp
// n = Dsp m =" and "Clr Dsp n =" act on the chart trace a waveform is drawn
// on (a shown memory's display trace 3 or 4, with its zoom twin), with one,
// two and four screens and the dual time base off and on; nothing else
// moves.
#include <string>
#include <vector>

#include "calc_fixture.h"
#include "zembra/chart/chart_model.h"
#include "zembra/display/scope_display.h"
#include "zembra/window/menus.h"

namespace calctest {
namespace {

using lang::kKeyChn;
using lang::kKeyClr;
using lang::kKeyDef;
using lang::kKeyDsp;
using lang::kKeyEquals;
using lang::kKeyMem;

namespace zd = zembra::display;

class CalcScreens : public CalcFixture {
protected:
    // Traces 1-8 as the chart has them: each one's pane, and '1' for a
    // visible trace, '0' for a hidden one.
    std::string Panes() {
        std::string out;
        for (int t = 1; t <= 8; ++t) out += std::to_string(m_shell->Panel().Chart().TraceAt(t)->Pane);
        return out;
    }
    std::string Shown() {
        std::string out;
        for (int t = 1; t <= 8; ++t) out += m_shell->Panel().Chart().TraceAt(t)->Visible ? '1' : '0';
        return out;
    }
};

// "Def Dsp n = Mem 0 =" and the like, keyed on the keypad.
std::vector<int> DefDsp(int screen, int key, int number) {
    return {kKeyDef, kKeyDsp, screen, kKeyEquals, key, number, kKeyEquals};
}
std::vector<int> ClrDsp(int screen) { return {kKeyClr, kKeyDsp, screen, kKeyEquals}; }

TEST_F(CalcScreens, ScreenWordsMoveAndClearTheTraceAWaveformIsDrawnOn) {
    struct Row {
        const char* what;
        int screens; // chosen on the Screens menu before the dual time base
        bool dual;   // the dual time base turned on (doubling the screens)
        std::vector<std::vector<int>> lines;
        const char* panes; // traces 1-8 afterwards
        const char* shown;
    };
    // Memory 0 is shown on display trace 3 in every row, beside channels 1
    // and 2 on traces 1 and 2.
    const Row rows[] = {
        {"one screen: the memory is there already", 1, false, {DefDsp(1, kKeyMem, 0)}, "11111111", "11100000"},
        {"two screens: the memory to 2", 2, false, {DefDsp(2, kKeyMem, 0)}, "12221212", "11100000"},
        {"two screens: the memory to 2, twice", 2, false, {DefDsp(2, kKeyMem, 0), DefDsp(2, kKeyMem, 0)},
         "12221212", "11100000"},
        {"two screens: channel 1 to 2", 2, false, {DefDsp(2, kKeyChn, 1)}, "22121212", "11100000"},
        {"two screens: the memory to 2 and back", 2, false, {DefDsp(2, kKeyMem, 0), DefDsp(1, kKeyMem, 0)},
         "12121212", "11100000"},
        {"two screens: screen 1's waveforms to 2", 2, false, {DefDsp(2, kKeyDsp, 1)}, "22221212", "11100000"},
        {"two screens: screen 1 cleared", 2, false, {ClrDsp(1)}, "12121212", "01000000"},
        {"two screens: the memory to 2, screen 2 cleared", 2, false, {DefDsp(2, kKeyMem, 0), ClrDsp(2)},
         "12221212", "10000000"},
        {"four screens: the memory to 1", 4, false, {DefDsp(1, kKeyMem, 0)}, "12141234", "11100000"},
        {"four screens: screen 3 cleared", 4, false, {ClrDsp(3)}, "12341234", "11000000"},
        {"dual, two screens: the memory is there already", 1, true, {DefDsp(1, kKeyMem, 0)}, "11112222",
         "11101110"},
        {"dual, four screens: the memory and its twin to 2 and 4", 2, true, {DefDsp(2, kKeyMem, 0)}, "12223444",
         "11101110"},
        {"dual, four screens: channel 2 and its twin to 1 and 3", 2, true, {DefDsp(1, kKeyChn, 2)}, "11123334",
         "11101110"},
        {"dual, four screens: screen 1's waveforms to 2", 2, true, {DefDsp(2, kKeyDsp, 1)}, "22224444",
         "11101110"},
        {"dual, four screens: the memory to 2, screen 2 cleared", 2, true, {DefDsp(2, kKeyMem, 0), ClrDsp(2)},
         "12223444", "10001000"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::size_t boxes = m_messages->History().size();
        zs::Shell& shell = Started();
        Acquire(shell);
        zw::ScopePanel& w = shell.Panel();
        ASSERT_TRUE(w.nScreensMenu[static_cast<std::size_t>(r.screens)]->Choose());
        if (r.dual) {
            w.DualTimeCheck.UserClick();
            ASSERT_NE(shell.inst.gSettings.Display.DualDisplay, 0);
        }
        Keys({kKeyDef, kKeyMem, 0, kKeyEquals, kKeyChn, 1, kKeyEquals});
        Keys({kKeyMem, 0, kKeyEquals});
        zd::TraceDisplay& traces = shell.Display().Traces();
        ASSERT_EQ(traces.MapOf(3), zc::MemorySlot(0)) << "the memory stands on display trace 3";
        for (const std::vector<int>& line : r.lines) {
            for (int code : line) Frame().Key(code)->Press();
        }
        EXPECT_EQ(Panes(), r.panes);
        EXPECT_EQ(Shown(), r.shown);
        const std::vector<std::string> prompts = Prompts();
        EXPECT_EQ(std::vector<std::string>(prompts.begin() + static_cast<std::ptrdiff_t>(boxes), prompts.end()),
                  std::vector<std::string>{});
    }
}

// The screens changed after a memory was moved: the new layout puts every
// display trace on its first pane, and the memory's screen is recorded where
// it now lies, so moving it again to the screen it had before moves it.
TEST_F(CalcScreens, AMemoryMovedBeforeTheScreensChangeMovesAgainAfter) {
    zs::Shell& shell = Started();
    Acquire(shell);
    zw::ScopePanel& w = shell.Panel();
    ASSERT_TRUE(w.nScreensMenu[2]->Choose());
    Keys({kKeyDef, kKeyMem, 0, kKeyEquals, kKeyChn, 1, kKeyEquals});
    Keys({kKeyMem, 0, kKeyEquals});
    ASSERT_EQ(shell.Display().Traces().MapOf(3), zc::MemorySlot(0));
    for (int code : DefDsp(2, kKeyMem, 0)) Frame().Key(code)->Press();
    ASSERT_EQ(Panes(), "12221212");

    w.DualTimeCheck.UserClick();
    ASSERT_NE(shell.inst.gSettings.Display.DualDisplay, 0);
    EXPECT_EQ(Panes(), "12123434") << "the four screens' layout";
    for (int code : DefDsp(2, kKeyMem, 0)) Frame().Key(code)->Press();
    EXPECT_EQ(Panes(), "12223444") << "the memory and its twin moved to 2 and 4";
    EXPECT_EQ(Shown(), "11101110");
}

} // namespace
} // namespace calctest
