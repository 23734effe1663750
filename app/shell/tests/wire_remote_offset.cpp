// A remote offset in the running program (offscreen, manual clock, the
// simulated back end): volts go into the channel's offset box, which takes
// them as far as its scroll bar reaches; the statement is accepted exactly
// when the box takes the same volts typed into it, and refused (the offset
// kept) when the box would beep.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "link_wiring.h"
#include "shell_fixture.h"
#include "zembra/core/instrument.h"
#include "zembra/forms/keys.h"
#include "zembra/lang/remote_commands.h"
#include "zembra/platform/link.h"
#include "zembra/window/scope_panel.h"

namespace shelltest {
namespace {

class RemoteOffset : public ShellFixture {
protected:
    zs::Shell& Started() {
        zs::Shell& shell = MakeShell();
        EXPECT_EQ(shell.Start(), 0);
        shell.Panel().AutoSaveMenu->SetChecked(false);
        return shell;
    }
    static zp::LinkExecuteResult Execute(zs::Shell& shell, const std::string& command) {
        return shell.Lang().Commands().Execute(command);
    }
};

TEST_F(RemoteOffset, VoltsAreTakenAsFarAsTheOffsetBoxReaches) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    ASSERT_TRUE(Execute(shell, "Set A Volts/div=500mV; Get A Volts/div").accepted);
    ASSERT_EQ(Execute(shell, "Get A Volts/div").text, "0.5");
    const std::int16_t& position = shell.inst.gSettings.Channel[1].OffsetValue;
    constexpr std::int16_t kStart = -10; // one division up, where each row starts
    struct Row {
        const char* offset; // the statement's value
        const char* typed;  // the same volts as typed into the box ("" for divisions)
        std::int16_t taken; // the position afterwards; kStart when refused
        bool accepted;
        const char* answer; // GET A OFFSET afterwards
    };
    const Row rows[] = {
        {"3V", "3", -60, true, "3"},
        {"-3000mV", "-3", 60, true, "-3"},
        {"4", "4", -80, true, "4"},
        {"-4V", "-4", 80, true, "-4"},
        {"4.025", "4.025", -80, true, "4"}, // 80.5 tenths, rounded half to even
        {"4.1V", "4.1", kStart, false, "0.5"},
        {"-4100mV", "-4.1", kStart, false, "0.5"},
        {"2div", "", -20, true, "1"},
        {"5div", "", kStart, false, "0.5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.offset);
        w.ChanOffsetScroll(0).SetValue(kStart);
        ASSERT_EQ(position, kStart);
        const zp::LinkExecuteResult r = Execute(shell, std::string("Set A Offset=") + row.offset);
        EXPECT_EQ(r.accepted, row.accepted) << r.text;
        EXPECT_EQ(position, row.taken);
        EXPECT_EQ(Execute(shell, "Get A Offset").text, row.answer);
        if (!*row.typed) continue;
        // The same volts typed into the box and entered: the box's own rule.
        w.ChanOffsetScroll(0).SetValue(kStart);
        w.ChanOffsetDsp(0).SetText(row.typed);
        int enter = zf::keys::kReturn;
        ASSERT_TRUE(w.ChanOffsetDsp(0).OnKeyDown);
        w.ChanOffsetDsp(0).OnKeyDown(enter, 0);
        EXPECT_EQ(position, row.taken) << "typed " << row.typed;
    }
    w.Unload();
}

} // namespace
} // namespace shelltest
