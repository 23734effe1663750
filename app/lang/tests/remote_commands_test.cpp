// The remote command language against a headless main window: the scanner's
// tokens, commands and what they do to the controls and what they answer,
// the refusals and their positions, the safe remote save.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <set>

#include "remote_probe.h"
#include "zembra/grammars/number_grammar_actions.h"
#include "zembra/parserctl/grammar_image.h"

namespace remotetest {
namespace {

using Kind = zl::RemoteToken::Kind;
using Action = zembra::grammars::CommandAction;

TEST_F(RemoteTest, ScannerTable) {
    struct Row {
        const char* text;
        int failAt;
        std::vector<std::pair<Kind, double>> tokens; // literal tokens carry 0
        std::vector<std::string> texts;
    };
    const Row rows[] = {
        {"5V", 0, {{Kind::Integer, 5}, {Kind::Literal, 0}}, {"5", "V"}},
        {"1.5E3", 0, {{Kind::Real, 1500}}, {"1.5E3"}},
        {"40000", 0, {{Kind::Real, 40000}}, {"40000"}},
        {"12", 0, {{Kind::Integer, 12}}, {"12"}},
        {"1.5", 0, {{Kind::Real, 1.5}}, {"1.5"}},
        {"+", 0, {{Kind::Integer, 0}}, {"+"}},
        {"- ", 0, {{Kind::Integer, 0}}, {"-"}},
        {".", 0, {{Kind::Real, 0}}, {"."}},
        {"+E", 0, {{Kind::Literal, 0}, {Kind::Literal, 0}}, {"+", "E"}},
        {"-E", 1, {}, {}},
        {"12E3", 1, {}, {}},
        {"?", 1, {}, {}},
        {"a;b", 0, {{Kind::Literal, 0}, {Kind::Literal, 0}, {Kind::Literal, 0}}, {"A", ";", "B"}},
        {"VOLTS/DIV=-0.5", 0, {{Kind::Literal, 0}, {Kind::Literal, 0}, {Kind::Literal, 0}, {Kind::Literal, 0}, {Kind::Real, -0.5}},
         {"VOLTS", "/", "DIV", "=", "-0.5"}},
        {"x \xC3\xA9", 3, {{Kind::Literal, 0}}, {"X"}},
    };
    RemoteProbe probe(panel);
    for (const Row& row : rows) {
        int failAt = -1;
        const auto tokens = probe.Scan(row.text, &failAt);
        EXPECT_EQ(failAt, row.failAt) << row.text;
        ASSERT_EQ(tokens.size(), row.tokens.size()) << row.text;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            EXPECT_EQ(tokens[i].kind, row.tokens[i].first) << row.text << " #" << i;
            EXPECT_EQ(tokens[i].text, row.texts[i]) << row.text << " #" << i;
            if (tokens[i].kind != Kind::Literal) {
                EXPECT_DOUBLE_EQ(tokens[i].value, row.tokens[i].second) << row.text;
            }
        }
    }
}

// The actions of an image, for the checks below.
std::set<int> ActionsOf(std::span<const std::uint8_t> bytes) {
    std::set<int> actions;
    const auto image = zembra::parserctl::GrammarImage::FromBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_NE(image, nullptr);
    if (!image) return actions;
    for (int i = 1; i <= image->RhsCount(); ++i)
        if (image->Rhs(i).kind == zembra::parserctl::kItemAction && image->Rhs(i).action != 0)
            actions.insert(image->Rhs(i).action);
    return actions;
}

// The named actions are those of the images the parser carries; each has a
// handler, and the handlers take no number their grammar lacks.
TEST_F(RemoteTest, EveryActionOfTheGrammarsHasAHandlerAndEveryHandlerAnAction) {
    RemoteProbe probe(panel);
    const std::set<int> command = ActionsOf(zl::CommandGrammarImage());
    std::set<int> named;
    for (const auto& entry : zembra::grammars::kCommandActions) named.insert(entry.number);
    EXPECT_EQ(named, command);
    ASSERT_FALSE(command.empty());
    for (int n = -1; n <= *command.rbegin() + 2; ++n)
        EXPECT_EQ(probe.TakesCommandAction(n), command.count(n) == 1) << "command grammar action " << n;
    EXPECT_FALSE(probe.TakesCommandAction(32767));

    const std::set<int> number = ActionsOf(zl::RemoteNumberGrammarImage());
    named.clear();
    for (const auto& entry : zembra::grammars::kNumberActions) named.insert(entry.number);
    EXPECT_EQ(named, number);
    ASSERT_FALSE(number.empty());
    for (int n = -1; n <= *number.rbegin() + 2; ++n)
        EXPECT_EQ(probe.TakesNumberAction(n), number.count(n) == 1) << "number grammar action " << n;
}

TEST_F(RemoteTest, TheHundredthNumberGetsSlotZero) {
    std::string text;
    for (int i = 0; i < 101; ++i) text += std::to_string(i % 9) + " ";
    int failAt = -1;
    const auto tokens = RemoteProbe(panel).Scan(text, &failAt);
    ASSERT_EQ(tokens.size(), 101u);
    EXPECT_EQ(tokens[0].slot, 1);
    EXPECT_EQ(tokens[98].slot, 99);
    EXPECT_EQ(tokens[99].slot, 0);
    EXPECT_EQ(tokens[100].slot, 0);
}

TEST_F(RemoteTest, AcceptedAndRefusedWithPositions) {
    struct Row {
        const char* command;
        bool accepted;
        int position;
    };
    const Row rows[] = {
        {"", true, 0},
        {"   \t ", true, 0},
        {"FOO", false, 4},
        {"Get Ping", true, 0},
        {"Get Ping;", true, 0},
        {"get ping ; get ping", true, 0},
        {"Set Timebase=3ms", false, 17},
        {"Set Timebase=1", false, 15}, // a time base needs its unit
        {"Set File", false, 9},        // nothing left: the end token
        {"Set A", false, 6},
        {"? Run", false, 1},
        {"Get Ping; FOO", false, 14},
        {";;;", true, 0}, // empty statements
        {"; Get Ping ;; Get Ping;", true, 0},
        {"#;", false, 3},
    };
    for (const Row& row : rows) {
        const auto r = Exec(row.command);
        EXPECT_EQ(r.accepted, row.accepted) << row.command << ": " << r.text;
        if (!row.accepted) {
            EXPECT_EQ(r.position, row.position) << row.command << ": " << r.text;
        }
    }
}

TEST_F(RemoteTest, TooLongACommandIsRefusedPastTheLimit) {
    std::string text = "Set File=/";
    text += std::string(zl::DDEParser::kMaxCommandBytes - text.size(), 'x');
    ASSERT_EQ(text.size(), zl::DDEParser::kMaxCommandBytes);
    EXPECT_TRUE(Exec("  " + text + "  ").accepted); // blanks around do not count
    EXPECT_EQ(panel.saveFile, text.substr(9));
    const auto r = Exec(text + "y");
    EXPECT_FALSE(r.accepted);
    EXPECT_EQ(r.position, 8193);
    EXPECT_EQ(panel.saveFile, text.substr(9));
}

TEST_F(RemoteTest, TimeBaseOnTheBoardsList) {
    struct Row {
        const char* command;
        bool accepted;
        int index;
    };
    const Row rows[] = {
        {"Set Timebase=1ms", true, 11},
        {"Set Timebase=200ns", true, 0},
        {"Set Timebase=1s", true, 20},
        {"Set Timebase=5 S", true, 22},
        {"Set Timebase=500 US", true, 10},
        {"Set Timebase=3ms", false, 10}, // refused: the list stays
    };
    for (const Row& row : rows) {
        const auto r = Exec(row.command);
        EXPECT_EQ(r.accepted, row.accepted) << row.command;
        EXPECT_EQ(panel.TimeDivCombo.ListIndex(), row.index) << row.command;
    }
    struct Query {
        int index;
        const char* answer;
    };
    for (const Query& q : {Query{11, "0.001"}, Query{0, "2E-07"}, Query{7, "5E-05"}, Query{8, "0.0001"}}) {
        panel.TimeDivCombo.SetListIndex(q.index);
        const auto r = Exec("Get Timebase");
        ASSERT_TRUE(r.accepted);
        EXPECT_EQ(r.text, q.answer) << q.index;
        EXPECT_EQ(parser->Results.Caption(), q.answer);
    }
}

TEST_F(RemoteTest, TimeBaseOnTheSimulatedList) {
    panel.FillTime(SimulatedTimeTable());
    EXPECT_TRUE(Exec("Set Timebase=1ms").accepted);
    EXPECT_EQ(panel.TimeDivCombo.ListIndex(), 6);
    const auto r = Exec("Set Timebase=200ns");
    EXPECT_FALSE(r.accepted);
    EXPECT_EQ(panel.TimeDivCombo.ListIndex(), 6);
    EXPECT_EQ(Exec("Set Timebase=5ms; Get Timebase").text, "0.005");
}

TEST_F(RemoteTest, ChannelSettingsThroughTheControls) {
    EXPECT_TRUE(Exec("Set A Volts/div=500mV").accepted);
    EXPECT_EQ(panel.ChanVdivCombo(0).ListIndex(), 6);
    EXPECT_FALSE(Exec("Set A Volts/div=3V").accepted);
    EXPECT_EQ(panel.ChanVdivCombo(0).ListIndex(), 6);
    EXPECT_TRUE(Exec("Set B Volts/div=2").accepted);
    EXPECT_EQ(panel.ChanVdivCombo(1).ListIndex(), 8);

    // 2 divisions at 0.5 V/div: 1 V into channel A's box, then command 1 for row 0.
    EXPECT_TRUE(Exec("Set A Offset=2div").accepted);
    EXPECT_EQ(panel.ChanOffsetDsp(0).Text(), "1");
    EXPECT_EQ(panel.commands, (std::vector<std::string>{"1:0"}));
    EXPECT_FALSE(Exec("Set A Offset=5div").accepted);
    EXPECT_EQ(panel.ChanOffsetDsp(0).Text(), "1");
    EXPECT_TRUE(Exec("Set B Offset=-250mV").accepted);
    EXPECT_EQ(panel.ChanOffsetDsp(1).Text(), "-0.25");
    EXPECT_EQ(panel.commands.back(), "1:1");
    EXPECT_EQ(Exec("Get A Offset").text, "0");
    panel.offsets[2] = 0.25;
    EXPECT_EQ(Exec("Get B Offset").text, "-0.25");

    EXPECT_EQ(Exec("Set A AC; Get A Coupling").text, "0");
    EXPECT_EQ(Exec("Set A DC; Get A Coupling").text, "2");
    EXPECT_EQ(Exec("Set B Grd; Get B Coupling").text, "1");
    EXPECT_TRUE(panel.ChanCouple(5).Value());
    EXPECT_TRUE(panel.ChanCouple(1).Value());
    EXPECT_EQ(Exec("Get A Volts/Div").text, "0.5");
}

TEST_F(RemoteTest, ModesAndFormatsAnswer) {
    EXPECT_EQ(Exec("Set Mode=A; Get Mode").text, "0");
    EXPECT_EQ(Exec("Set Mode=B; Get Mode").text, "1");
    EXPECT_EQ(Exec("Set Mode=A&B; Get Mode").text, "2");
    panel.pbtChanEnable(0).SetValue(false);
    panel.pbtChanEnable(1).SetValue(false);
    EXPECT_EQ(Exec("Get Mode").text, "4");
    panel.pbtChanEnable(1).SetEnabled(false);
    EXPECT_FALSE(Exec("Set Mode=A").accepted);
    EXPECT_FALSE(panel.pbtChanEnable(0).Value());

    EXPECT_EQ(Exec("Set Format=ASCII; Get Format").text, "ASCII");
    EXPECT_EQ(Exec("Set Format=Binary; Get Format").text, "Binary");
    panel.saveFormat = 7;
    EXPECT_EQ(Exec("Get Format").text, "Unknown");
    EXPECT_EQ(Exec("Set SaveMode=Overwrite; Get SaveMode").text, "1");
    EXPECT_EQ(Exec("Set Grid=On; Get Grid").text, "1");
    EXPECT_TRUE(panel.grid);
    EXPECT_EQ(Exec("Set Grid=Off; Get Grid").text, "0");
}

TEST_F(RemoteTest, AQueryWithoutAnAnswerLeavesResults) {
    EXPECT_EQ(Exec("Get Ping").text, "0");
    EXPECT_EQ(parser->Results.Caption(), "0");
    panel.triggerType = 0;
    const auto r = Exec("Get Trigger Slope");
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(parser->Results.Caption(), "0");
    // The last query decides the command's answer, even when it has none.
    EXPECT_EQ(Exec("Get Ping; Get Trigger Slope").text, "");
    EXPECT_EQ(Exec("Get Trigger Slope; Get Grid").text, "0");
    panel.TrigOpt(0).SetValue(false);
    panel.TrigOpt(1).SetValue(false);
    panel.TrigChanCombo.SetListIndex(-1);
    for (const char* query : {"Get Trigger Mode", "Get Trigger Source"}) {
        parser->Results.SetCaption("kept");
        const auto none = Exec(query);
        EXPECT_TRUE(none.accepted) << query;
        EXPECT_EQ(none.text, "") << query;
        EXPECT_EQ(parser->Results.Caption(), "kept") << query;
    }
    EXPECT_EQ(panel.triggerChannel, -1) << "no list entry stores no trigger channel";
    // A command without a query leaves Results alone and answers nothing.
    EXPECT_EQ(Exec("Get Ping").text, "0");
    const auto set = Exec("Set Grid=On");
    EXPECT_EQ(set.text, "");
    EXPECT_EQ(parser->Results.Caption(), "0");
}

TEST_F(RemoteTest, ActionsOfAChannelStatement) {
    const auto ran = RemoteProbe(panel).Execute("# Set A Norm DC Volts/div=1V Offset=0.0");
    ASSERT_TRUE(ran.result.accepted);
    EXPECT_EQ(ran.actions, Numbers({Action::ChannelA, Action::AttitudeNormal, Action::CouplingDC, Action::SetCoupling,
                                    Action::VoltsNumber, Action::UnitBase, Action::SetVoltsDiv, Action::OffsetReal,
                                    Action::UnitBase, Action::SetOffset, Action::ChannelEnd, Action::CommandEnd}));
    EXPECT_EQ(panel.ChanVdivCombo(0).ListIndex(), 7);
    EXPECT_EQ(panel.ChanOffsetDsp(0).Text(), "0");
}

TEST_F(RemoteTest, TriggerStatement) {
    panel.TrigPolarityBut.SetValue(true);
    ASSERT_TRUE(Exec("# Set Trigger Source=B Slope=Pos Mode=Normal Level=0.500").accepted);
    EXPECT_EQ(panel.TrigChanCombo.ListIndex(), 1);
    EXPECT_FALSE(panel.TrigPolarityBut.Value());
    EXPECT_TRUE(panel.TrigOpt(0).Value());
    EXPECT_EQ(panel.TrigHiDsp(0).Text(), "0.5");
    EXPECT_EQ(Exec("Get Trigger Mode").text, "1");
    EXPECT_EQ(Exec("Set Trigger Mode=Auto; Get Trigger Mode").text, "0");
    EXPECT_EQ(Exec("Get Trigger Source").text, "1");
    EXPECT_EQ(Exec("Set Trigger Level=-200mV; Get Trigger Level").text, "-0.2");
    EXPECT_EQ(Exec("Get Trigger Slope").text, "0");
    panel.triggerType = 5;
    EXPECT_EQ(Exec("Get Trigger Slope").text, "1");

    // Int is refused after parsing; Ext without an external input too.
    const auto intSource = Exec("Set Trigger Source=Int");
    EXPECT_FALSE(intSource.accepted);
    EXPECT_EQ(intSource.position, 23);
    EXPECT_EQ(panel.TrigChanCombo.ListIndex(), 1);
    panel.TrigChanCombo.RemoveItem(2);
    EXPECT_FALSE(Exec("Set Trigger Source=Ext").accepted);
    EXPECT_EQ(panel.TrigChanCombo.ListIndex(), 1);
    EXPECT_TRUE(Exec("Single").accepted);
    EXPECT_EQ(panel.commands.back(), "4:");
}

// The panel of an instrument that triggers only in Normal (the simulated one,
// the plain boards): no external input, and in Auto its source list and
// polarity ribbon greyed. Their handlers store what the panel's store, the
// trigger channel and the edge type.
class RemoteGreyedInAuto : public RemoteTest {
protected:
    void SetUp() override {
        RemoteTest::SetUp();
        panel.TrigChanCombo.RemoveItem(2);
        panel.TrigChanCombo.OnClick = [this] { panel.triggerChannel = panel.TrigChanCombo.ListIndex(); };
        panel.TrigPolarityBut.OnClickValue = [this](int pressed) { panel.triggerType = pressed ? 5 : 4; };
        for (int i = 0; i < 2; ++i)
            panel.TrigOpt(i).OnClickValue = [this, i](int pressed) {
                if (pressed) Grey(i == 1);
            };
        Grey(panel.TrigOpt(1).Value());
    }
    void Grey(bool inAuto) {
        panel.TrigChanCombo.SetEnabled(!inAuto);
        panel.TrigPolarityBut.SetEnabled(!inAuto);
    }
    bool Greyed() const { return !panel.TrigChanCombo.Enabled() && !panel.TrigPolarityBut.Enabled(); }
};

// Source and slope are set in Auto as in Normal, greyed or not; what is
// refused is refused in both.
TEST_F(RemoteGreyedInAuto, SourceAndSlopeAreSetWhateverTheMode) {
    struct Row {
        const char* command;
        int position;       // 0: accepted
        const char* answer; // the answer, or the reason of the refusal
        int channel, type;  // stored afterwards
        int listIndex;
        bool pressed;
    };
    const Row rows[] = {
        {"Set Trigger Source=B; Get Trigger Source", 0, "1", 1, 4, 1, false},
        {"Set Trigger Slope=Neg; Get Trigger Slope", 0, "1", 0, 5, 0, true},
        {"Set Trigger Source=B Slope=Neg; Get Trigger Slope", 0, "1", 1, 5, 1, true},
        {"Set Trigger Slope=Pos; Get Trigger Slope", 0, "0", 0, 4, 0, false},
        {"Set Trigger Source=Ext", 23, "no external trigger on this instrument", 0, 4, 0, false},
        {"Set Trigger Source=Int", 23, "an internal trigger source cannot be chosen", 0, 4, 0, false},
        {"Set Trigger Slope=Neg Source=Ext", 33, "no external trigger on this instrument", 0, 5, 0, true},
    };
    for (const char* mode : {"Auto", "Normal"}) {
        for (const Row& row : rows) {
            const std::string where = std::string(mode) + ": " + row.command;
            ASSERT_TRUE(Exec(std::string("Set Trigger Mode=") + mode + "; Set Trigger Source=A Slope=Pos").accepted)
                << where;
            EXPECT_EQ(Greyed(), std::string(mode) == "Auto") << where;
            const auto r = Exec(row.command);
            EXPECT_EQ(r.accepted, row.position == 0) << where;
            EXPECT_EQ(r.position, row.position) << where;
            EXPECT_EQ(r.text, row.answer) << where;
            EXPECT_EQ(panel.triggerChannel, row.channel) << where;
            EXPECT_EQ(panel.triggerType, row.type) << where;
            EXPECT_EQ(panel.TrigChanCombo.ListIndex(), row.listIndex) << where;
            EXPECT_EQ(panel.TrigPolarityBut.Value(), row.pressed) << where;
        }
    }
}

// A script sets source and slope, then switches to Normal: the controls, no
// longer greyed, show what it set.
TEST_F(RemoteGreyedInAuto, AScriptSetsSourceAndSlopeBeforeNormal) {
    ASSERT_TRUE(Greyed());
    const auto r = Exec("Set Trigger Source=B; Set Trigger Slope=Neg; Set Trigger Mode=Normal; Get Trigger Mode");
    ASSERT_TRUE(r.accepted) << r.position << ": " << r.text;
    EXPECT_EQ(r.text, "1");
    EXPECT_TRUE(panel.TrigChanCombo.Enabled() && panel.TrigPolarityBut.Enabled());
    EXPECT_EQ(panel.TrigChanCombo.ListIndex(), 1);
    EXPECT_TRUE(panel.TrigPolarityBut.Value());
    EXPECT_EQ(panel.triggerChannel, 1);
    EXPECT_EQ(Exec("Get Trigger Slope").text, "1");
    // And the data file's own line, in Auto.
    ASSERT_TRUE(Exec("Set Trigger Mode=Auto").accepted);
    ASSERT_TRUE(Greyed());
    EXPECT_TRUE(Exec("# Set Trigger Source=A Slope=Pos Mode=Auto Level=0.000").accepted);
    EXPECT_EQ(panel.TrigChanCombo.ListIndex(), 0);
    EXPECT_FALSE(panel.TrigPolarityBut.Value());
}

// The refusals of the other trigger settings stay: a disabled level box or
// mode ribbon refuses its statement and keeps its value.
TEST_F(RemoteTest, DisabledLevelAndModeAreStillRefused) {
    panel.TrigHiDsp(0).SetText("0.5");
    panel.TrigHiDsp(0).SetEnabled(false);
    const auto level = Exec("Set Trigger Level=1");
    EXPECT_FALSE(level.accepted);
    EXPECT_EQ(level.text, "the trigger level is not available");
    EXPECT_EQ(panel.TrigHiDsp(0).Text(), "0.5");
    panel.TrigOpt(0).SetEnabled(false);
    const auto mode = Exec("Set Trigger Mode=Normal");
    EXPECT_FALSE(mode.accepted);
    EXPECT_EQ(mode.text, "the trigger mode is not available");
    EXPECT_TRUE(panel.TrigOpt(1).Value());
}

TEST_F(RemoteTest, ARefusalStopsTheCommandAfterEarlierStatements) {
    const auto r = Exec("Set Grid=On; Set Timebase=3ms; Set Grid=Off");
    EXPECT_FALSE(r.accepted);
    EXPECT_EQ(r.position, 31);
    EXPECT_TRUE(panel.grid); // the first took effect, the last never ran
}

TEST_F(RemoteTest, RunDecidedByTheRunInProgress) {
    EXPECT_TRUE(Exec("Run").accepted);
    EXPECT_TRUE(panel.Running());
    // Waiting for a trigger the key still shows Stop: Run keeps it running.
    EXPECT_TRUE(Exec("Run").accepted);
    EXPECT_TRUE(panel.Running());
    EXPECT_EQ(panel.commands, (std::vector<std::string>{"3:"}));
    EXPECT_TRUE(Exec("Hide; Show").accepted);
    EXPECT_TRUE(panel.shown);
    EXPECT_TRUE(panel.Running());
    EXPECT_TRUE(Exec("Stop").accepted);
    EXPECT_FALSE(panel.Running());
    EXPECT_TRUE(Exec("Stop").accepted);
    EXPECT_EQ(panel.commands.size(), 2u);
}

TEST_F(RemoteTest, TheFileNameIsTheRestOfTheText) {
    ASSERT_TRUE(Exec("Set File = /data/Mixed Case;x.dat  ").accepted);
    EXPECT_EQ(panel.saveFile, "/data/Mixed Case;x.dat");
    const std::string utf8 = "/tmp/\xC3\xA9t\xC3\xA9 \xE2\x82\xAC_~:1.dat";
    ASSERT_TRUE(Exec("set file " + utf8).accepted);
    EXPECT_EQ(panel.saveFile, utf8);
    EXPECT_EQ(Exec("Get File").text, utf8);
    // A relative name is refused and the name stays.
    EXPECT_FALSE(Exec("Set File=run.dat").accepted);
    EXPECT_EQ(panel.saveFile, utf8);
}

TEST_F(RemoteTest, TheCommandLinesOfADataFileAreCommands) {
    // The lines the data file writer puts in its Command section.
    for (const char* line : {"# Set A Norm DC Volts/div=1V Offset=0.0", "# Set B Norm AC Volts/div=500mV Offset=0.0",
                             "# Set Timebase=1 MS", "# Set Trigger Source=A Slope=Neg Mode=Auto Level=0.000",
                             "# Set Mode=A&B"}) {
        const auto r = Exec(line);
        EXPECT_TRUE(r.accepted) << line << " at " << r.position << ": " << r.text;
    }
}

// Every statement of the language, each form once: the handlers pop exactly
// what the grammar pushed, so an accepted command leaves the stack empty.
TEST_F(RemoteTest, EveryStatementBalancesTheStack) {
    const char* const statements[] = {
        "Run", "Stop", "Single", "Save", "Show", "Show 3", "Hide", "Set Mode=A", "Set Mode=B", "Set Mode=A&B",
        "Set A AC", "Set B Norm DC", "Set A In Grd", "Set A Volts/Div=1", "Set A Volts/Div=10mV",
        "Set B Volts/Div=2V", "Set A Volts/Div=1div", "Set A Offset=1", "Set B Offset=0.5V", "Set A Offset=-100mV",
        "Set A Offset=1div", "Set A DC Volts/Div=1V Offset=0.0 AC", "Set Timebase=200ns", "Set Timebase=1us",
        "Set Timebase=1ms", "Set Timebase=1s", "Set Trigger Source=A", "Set Trigger Source=B",
        "Set Trigger Source=Ext", "Set Trigger Slope=Pos", "Set Trigger Slope=Neg", "Set Trigger Mode=Auto",
        "Set Trigger Mode=Normal", "Set Trigger Mode=Single", "Set Trigger Level=1", "Set Trigger Level=0.5V",
        "Set Trigger Level=100mV", "Set Trigger Level=-0.25", "Set Grid=On", "Set Grid=Off", "Set SaveMode=New",
        "Set SaveMode=Overwrite", "Set SaveMode=Append", "Set Format=ASCII", "Set Format=Binary",
        "Get A Coupling", "Get B Volts/Div", "Get A Offset", "Get Mode", "Get Timebase", "Get Trigger Source",
        "Get Trigger Level", "Get Trigger Mode", "Get Trigger Slope", "Get Grid", "Get File", "Get SaveMode",
        "Get Format", "Get Ping", "Set File=/tmp/x.dat"};
    panel.saveFile = ""; // Save is refused before it writes
    for (const char* statement : statements) {
        const auto r = Exec(statement);
        if (std::string(statement) != "Save") {
            EXPECT_TRUE(r.accepted) << statement << ": " << r.text;
        }
        EXPECT_EQ(parser->LastStackDepth(), 0u) << statement;
    }
    EXPECT_TRUE(panel.written.empty());
}

TEST_F(RemoteTest, ATriggerLevelBeyondTheRangeShowsTheLevelInForce) {
    struct Row {
        const char* command;
        float inForce;
        const char* shown;
    };
    const Row rows[] = {
        {"Set Trigger Level=100 V", 39.98f, "39.98"},   {"Set Trigger Level=-100V", -39.98f, "-39.98"},
        {"Set Trigger Level=50000mV", 39.98f, "39.98"}, {"Set Trigger Level=1.5", 1.5f, "1.5"},
        {"Set Trigger Level=-250mV", -0.25f, "-0.25"},
    };
    for (const Row& row : rows) {
        const auto r = Exec(row.command);
        EXPECT_TRUE(r.accepted) << row.command << ": " << r.text;
        EXPECT_FLOAT_EQ(panel.triggerLevel, row.inForce) << row.command;
        EXPECT_EQ(panel.TrigHiDsp(0).Text(), row.shown) << row.command;
        EXPECT_EQ(Exec("Get Trigger Level").text, row.shown) << row.command;
    }
}

// A number beyond double range has no value: refused like a value without an
// entry, with nothing changed (it once selected the first entry of a list).
TEST_F(RemoteTest, NumbersBeyondRangeAreRefused) {
    const std::string huge(310, '9');
    panel.TimeDivCombo.SetListIndex(11);
    panel.ChanOffsetDsp(0).SetText("0.5");
    panel.TrigHiDsp(0).SetText("0.5");
    const std::string commands[] = {
        "Set A Volts/div=" + huge,     "Set A Volts/div=" + huge + "mV", "Set B Volts/div=-" + huge,
        "Set Timebase=" + huge + "ms", "Set Timebase=1.0E999 S",         "Set Timebase=-1.0E999 NS",
        "Set A Offset=" + huge,        "Set A Offset=" + huge + "div",   "Set A Offset=-1.0E400 mV",
        "Set Trigger Level=" + huge,   "Set Trigger Level=-1.0E999 mV",  "Set Grid=On; Set A Volts/div=1.0E400",
    };
    for (const std::string& command : commands) {
        const auto r = Exec(command);
        EXPECT_FALSE(r.accepted) << command;
        EXPECT_EQ(r.text, "the number is out of range") << command;
        EXPECT_EQ(panel.ChanVdivCombo(0).ListIndex(), 7) << command;
        EXPECT_EQ(panel.ChanVdivCombo(1).ListIndex(), 7) << command;
        EXPECT_EQ(panel.TimeDivCombo.ListIndex(), 11) << command;
        EXPECT_EQ(panel.ChanOffsetDsp(0).Text(), "0.5") << command;
        EXPECT_EQ(panel.TrigHiDsp(0).Text(), "0.5") << command;
        EXPECT_EQ(parser->LastStackDepth(), 0u) << command;
    }
    EXPECT_TRUE(panel.commands.empty());
    EXPECT_TRUE(panel.grid) << "the statement before the refused one ran";
}

// An offset in volts (or millivolts) goes to the offset box as far as the box
// reaches, 8 divisions of the channel's volts per division, rounded to a tenth
// of a division half to even as the box rounds it; one in divisions is held
// to 4. Beyond, the statement is refused and the box keeps its text.
TEST_F(RemoteTest, AnOffsetInVoltsGoesToTheBoxAsFarAsItReaches) {
    constexpr const char* kBeyondBox = "an offset of more than 8 divisions";
    constexpr const char* kBeyondDivisions = "an offset of more than 4 divisions";
    struct Row {
        int vdivIndex; // 7: 1 V/div, 6: 0.5 V/div, 4: 0.1 V/div
        const char* offset;
        const char* written; // the box's text; empty: refused, the box unchanged
        const char* reason;  // the refusal's reason
    };
    const Row rows[] = {
        {6, "3V", "3", ""},          {6, "3000mV", "3", ""},     {6, "-3", "-3", ""},
        {6, "4.1V", "", kBeyondBox}, {6, "6div", "", kBeyondDivisions},
        {7, "5V", "5", ""},          {7, "-4.5", "-4.5", ""},    {7, "4001mV", "4.001", ""},
        {7, "8V", "8", ""},          {7, "-8000mV", "-8", ""},   {7, "8.05", "8.05", ""}, // 80.5 tenths: 80
        {7, "8.06", "", kBeyondBox}, {7, "-8.1V", "", kBeyondBox}, {7, "100", "", kBeyondBox},
        {4, "0.41", "0.41", ""},     {4, "0.8", "0.8", ""},      {4, "-0.8V", "-0.8", ""},
        {4, "0.81", "", kBeyondBox}, {4, "4div", "0.4", ""},     {4, "-4div", "-0.4", ""},
        {4, "5div", "", kBeyondDivisions},
    };
    for (const Row& row : rows) {
        panel.ChanVdivCombo(0).SetListIndex(row.vdivIndex);
        panel.ChanOffsetDsp(0).SetText("kept");
        panel.commands.clear();
        const std::string command = std::string("Set A Offset=") + row.offset;
        SCOPED_TRACE(command + " at list entry " + std::to_string(row.vdivIndex));
        const auto r = Exec(command);
        if (*row.written) {
            EXPECT_TRUE(r.accepted) << r.text;
            EXPECT_EQ(panel.ChanOffsetDsp(0).Text(), row.written);
            EXPECT_EQ(panel.commands, (std::vector<std::string>{"1:0"}));
        } else {
            EXPECT_FALSE(r.accepted);
            EXPECT_EQ(r.text, row.reason);
            EXPECT_EQ(panel.ChanOffsetDsp(0).Text(), "kept");
            EXPECT_TRUE(panel.commands.empty());
        }
    }
}

TEST_F(RemoteTest, QueriesAnswerFromTheStoredSettings) {
    // Volts per division: the stored index, not the list's (a user gain
    // code has none of the list's).
    struct Row {
        int stored;
        const char* answer;
    };
    for (const Row& row : {Row{3, "0.05"}, Row{9, "5"}, Row{-2, "0"}}) {
        panel.vdivIndex[0] = row.stored;
        EXPECT_EQ(Exec("Get A Volts/Div").text, row.answer) << row.stored;
        EXPECT_EQ(panel.ChanVdivCombo(0).ListIndex(), 7);
    }
    EXPECT_EQ(Exec("Set B Volts/div=20mV; Get B Volts/Div").text, "0.02");
    // The trigger source: the list's choice is stored as the trigger channel.
    for (int index : {2, 0, 1}) {
        panel.TrigChanCombo.SetListIndex(index);
        EXPECT_EQ(Exec("Get Trigger Source").text, std::to_string(index));
        EXPECT_EQ(panel.triggerChannel, index);
    }
}

class RemoteSave : public RemoteTest {
protected:
    std::filesystem::path dir = home.data() / "saves";
    void SetUp() override {
        RemoteTest::SetUp();
        std::filesystem::create_directories(dir);
    }
};

// The remote save is the panel's Save with a file named: whatever mode was
// set before, the data go in mode Append (the file made when missing), and
// the mode is Append afterwards.
TEST_F(RemoteSave, EveryModeAppendsAsThePanelsSave) {
    const std::string file = (dir / "Run A.dat").string();
    struct Row {
        const char* before; // the statements before the save
        bool exists;        // the file is there
    };
    const Row rows[] = {
        {"Set SaveMode=New", false},      {"Set SaveMode=New", true},    {"Set SaveMode=Overwrite", false},
        {"Set SaveMode=Overwrite", true}, {"Set SaveMode=Append", true}, {"Set SaveMode=Append", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.before) + (row.exists ? ", the file there" : ", no file"));
        std::filesystem::remove(file);
        if (row.exists) std::ofstream(file) << "x";
        panel.written.clear();
        ASSERT_TRUE(Exec("Set File=" + file).accepted); // the name ends its command
        const auto r = Exec(std::string(row.before) + "; Save; Get SaveMode");
        EXPECT_TRUE(r.accepted) << r.text;
        EXPECT_EQ(r.text, "2");
        EXPECT_EQ(panel.written, (std::vector<std::string>{file + " 2 0"}));
    }
    // Save_mode is still what the control's mode is set to and answers.
    EXPECT_EQ(Exec("Set SaveMode=Overwrite; Get SaveMode").text, "1");
    EXPECT_EQ(panel.saveMode, 1);
}

TEST_F(RemoteSave, SavesOnlyWhereItIsSafe) {
    const std::string file = (dir / "Run A.dat").string();
    panel.saveFile = "";
    EXPECT_FALSE(Exec("Save").accepted); // no file named
    ASSERT_TRUE(Exec("Set Format=Binary; Set SaveMode=New; Set File=" + file).accepted);
    panel.hasData = false;
    EXPECT_FALSE(Exec("Save").accepted);
    panel.hasData = true;
    ASSERT_TRUE(Exec("Save").accepted);
    ASSERT_EQ(panel.written.size(), 1u);
    EXPECT_EQ(panel.written[0], file + " 2 1");
    EXPECT_EQ(panel.saveMode, 2); // Append afterwards
    std::ofstream(file) << "x";
    EXPECT_TRUE(Exec("Set SaveMode=New; Save").accepted);
    EXPECT_TRUE(Exec("Save").accepted);
    EXPECT_EQ(panel.written.size(), 3u);

    // A symbolic link or a folder is never written through.
    const std::string link = (dir / "link.dat").string();
    std::filesystem::create_symlink(file, link);
    ASSERT_TRUE(Exec("Set SaveMode=Overwrite; Set File=" + link).accepted);
    const auto throughLink = Exec("Save");
    EXPECT_FALSE(throughLink.accepted);
    EXPECT_NE(throughLink.text.find("symbolic link"), std::string::npos);
    ASSERT_TRUE(Exec("Set SaveMode=Append; Set File=" + dir.string()).accepted);
    const auto folder = Exec("Save");
    EXPECT_FALSE(folder.accepted);
    EXPECT_NE(folder.text.find("not a regular file"), std::string::npos);
    EXPECT_EQ(panel.written.size(), 3u);
    // A folder that is not there is named as such, and nothing is written.
    for (const auto& missing : {dir / "nowhere" / "x.dat", dir / "Run A.dat" / "x.dat"}) {
        ASSERT_TRUE(Exec("Set File=" + missing.string()).accepted);
        const auto r = Exec("Save");
        EXPECT_FALSE(r.accepted) << missing;
        EXPECT_NE(r.text.find("folder"), std::string::npos) << r.text;
    }
    EXPECT_EQ(panel.written.size(), 3u);
    // A failing write is refused with its reason.
    panel.writeFailure = "disk full";
    const auto failed = Exec("Set File=" + file + "2");
    ASSERT_TRUE(failed.accepted);
    ASSERT_TRUE(Exec("Set SaveMode=Overwrite").accepted);
    const auto r = Exec("Save");
    EXPECT_FALSE(r.accepted);
    EXPECT_EQ(r.text, "disk full");
    EXPECT_EQ(panel.written.back(), file + "2 2 1");
    EXPECT_EQ(panel.saveMode, 2);
}

} // namespace
} // namespace remotetest
