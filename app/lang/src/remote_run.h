// One remote command: the parse of its text by the command grammar's parser
// control (grmScope), the tokens handed over to it from the scanner, the
// parameter stack and the actions of the command grammar with their
// handlers, which act through the main window's controls and ports.
// DDEParser makes the parser controls once (MakeRemoteGrammars) and runs
// each command it is given through a RemoteCommandRun. UI thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "remote_scanner.h"
#include "zembra/lang/remote_commands.h"

namespace zembra::lang {

// The two parser controls with their grammars and the codes of the groups
// the scanner's tokens belong to.
struct RemoteGrammars {
    std::shared_ptr<platform::Control> scope;  // grmScope: the command grammar
    std::shared_ptr<platform::Control> number; // grmNumber: the number grammar
    std::int16_t integer = 0, real = 0, text = 0, digit = 0;
};

// Makes both controls on `site` with the parser's images and finds the
// codes. False when a control could not be made: then `failure`, if still
// empty, says which and why.
bool MakeRemoteGrammars(platform::BasicSite* site, RemoteGrammars* out, std::string& failure);

class RemoteCommandRun {
public:
    // `original` is the command, trimmed, at most DDEParser::kMaxCommandBytes.
    // All must outlive the run.
    RemoteCommandRun(const RemoteGrammars& grammars, const RemoteControls& controls, const RemotePorts& ports,
                     forms::HiddenLabel& results, std::string original);
    RemoteCommandRun(const RemoteCommandRun&) = delete;
    RemoteCommandRun& operator=(const RemoteCommandRun&) = delete;

    // Parses and runs the command, statement by statement: accepted with the
    // text of its last query's answer, or refused at a scan position.
    platform::LinkExecuteResult Execute();
    // Values left on the parameter stack.
    std::size_t StackDepth() const { return m_stack.Depth(); }

    // One action of the command grammar (from grmScope's events). False for
    // a number that is no action of the grammar (nothing is done).
    bool Action(int action);

private:
    int Position() const { return m_scanner.Position(); }
    bool Refusing() const { return m_failAt > 0; }
    void Refuse(std::string why);
    void Start();
    bool HandOverNextToken();
    double SlotValue();
    std::string SlotText();
    void Answer(std::string text);
    void NoAnswer();
    bool Acting(std::initializer_list<double> values);

    // Handlers.
    void SetRunState(double v);
    void SetChannels(double v);
    void SetCoupling(double a, double c);
    void SetVoltsDiv(double unit, double b, double c);
    void SetOffset(double unit, double b, double c);
    void SetTimeDiv(double unit, double b);
    void SetTriggerSource(double v);
    void SetTriggerLevel(double unit, double b);
    void SetTriggerMode(double v);
    void SetTriggerSlope(double v);
    void SetGrid(double v);
    void SetSaveFile();
    void SetSaveFormat(double v);
    void SetSaveMode(double v);
    void SaveSignal();
    void SubCommand(const char* digit, const std::string& tag = {});
    void QueryCoupling(double c);
    void QueryVoltsDiv(double c);
    void QueryOffset(double c);
    void QueryChannels();
    void QueryTimeDiv();
    void QueryTriggerSource();
    void QueryTriggerLevel();
    void QueryTriggerMode();
    void QueryTriggerSlope();

    const RemoteGrammars& m_grammars;
    const RemoteControls& m_controls;
    const RemotePorts& m_ports;
    forms::HiddenLabel& m_results;
    platform::DispatchProxy m_scope;
    RemoteScanner m_scanner;
    int m_result = -1; // 0 goal, > 0 the position of a syntax error
    int m_failAt = 0;  // a handler's refusal (its scan position)
    std::string m_reason;
    DDEParameterStack m_stack;
    std::string m_answer;
    bool m_answered = false;
};

} // namespace zembra::lang
