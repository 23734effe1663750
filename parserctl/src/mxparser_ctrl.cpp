// The parser control: properties, indexed texts, the Action verb, the event
// pump on the caller's thread and the worker thread that runs the engine
// (started by the first parse, parked between parses, ended on destruction).
#include "zembra/parserctl/mxparser_ctrl.h"

#include <chrono>

namespace zembra::parserctl {

using platform::Variant;
using platform::VarType;
namespace dsp = dispid;

namespace {

// How long either side of the hand-over watches the turn word before it
// sleeps on it: a handler's answer or the engine's next request usually
// comes within a microsecond or two, and waking a sleeping thread costs tens
// of microseconds, far more on a busy machine.
constexpr std::chrono::microseconds kHandOverSpin{50};

// Request codes of the worker. kRequestFlush: only the deferred callbacks
// before it are to be fired.
enum Request {
    kRequestFlush = 0,
    kRequestError = 1,
    kRequestAction = 2,
    kRequestGoal = 3,
    kRequestStart = 4,
    kRequestToken = 5
};

constexpr const char* kGrammarFilter = "Grammar Files (*.GRM)|*.grm|";
constexpr const char* kGrammarTitle = "Open LL(1) Grammar File";

platform::MemberInfo Prop(const char* name, platform::DispId id, VarType type, bool indexed = false,
                          const char* typeName = "") {
    platform::MemberInfo m{name, id, platform::MemberKind::Property, type};
    if (indexed) m.params.push_back({"index", VarType::I2});
    m.typeName = typeName;
    return m;
}

platform::ClassInfo MakeClassInfo() {
    platform::ClassInfo info{"MxParser", kMxparserClassId, kMxparserProgId, "MxParser Control"};
    info.dispatch.name = "_DMxparser";
    info.dispatch.iid = kMxparserDispatchId;
    info.dispatch.help = "Dispatch interface for Mxparser Control";
    auto& m = info.dispatch.members;
    m = {Prop("CtlVersion", dsp::CtlVersion, VarType::I2),
         Prop("Grammar", dsp::Grammar, VarType::I4, false, "enumGrammar"),
         Prop("LiteralCount", dsp::LiteralCount, VarType::I2),
         Prop("NonterminalCount", dsp::NonterminalCount, VarType::I2),
         Prop("AnySymbol", dsp::AnySymbol, VarType::I2),
         Prop("EOSSymbol", dsp::EOSSymbol, VarType::I2),
         Prop("Goal", dsp::Goal, VarType::I2),
         Prop("ProductionCount", dsp::ProductionCount, VarType::I2),
         Prop("RhsCount", dsp::RhsCount, VarType::I2),
         Prop("MaxStack", dsp::MaxStack, VarType::I2),
         Prop("ErrorCode", dsp::ErrorCode, VarType::I2),
         Prop("ErrorText", dsp::ErrorText, VarType::String),
         Prop("ErrorLine", dsp::ErrorLine, VarType::I2),
         Prop("ErrorChar", dsp::ErrorChar, VarType::I2),
         Prop("ErrorProduction", dsp::ErrorProduction, VarType::I2),
         Prop("ErrorToken", dsp::ErrorToken, VarType::String),
         Prop("ErrorNode", dsp::ErrorNode, VarType::String),
         Prop("Action", dsp::Action, VarType::I4, false, "enumActions"),
         Prop("SymbolTableIndex", dsp::SymbolTableIndex, VarType::I2),
         Prop("SymbolTableValue", dsp::SymbolTableValue, VarType::String),
         Prop("CharCount", dsp::CharCount, VarType::I2),
         Prop("CurrentAttributeIndex", dsp::CurrentAttributeIndex, VarType::I2),
         Prop("CurrentTokenIndex", dsp::CurrentTokenIndex, VarType::I2),
         Prop("CurrentTokenValue", dsp::CurrentTokenValue, VarType::String),
         Prop("ErrBase", dsp::ErrBase, VarType::I2),
         Prop("LineCount", dsp::LineCount, VarType::I2),
         Prop("Literal", dsp::Literal, VarType::String, true),
         Prop("Nonterminal", dsp::Nonterminal, VarType::String, true),
         Prop("SymbolTable", dsp::SymbolTable, VarType::String, true),
         Prop("SelectionSet", dsp::SelectionSet, VarType::String, true),
         Prop("Lhs", dsp::Lhs, VarType::String, true),
         Prop("Rhs", dsp::Rhs, VarType::String, true),
         Prop("ParseTreeAttribute", dsp::ParseTreeAttribute, VarType::I2, true),
         Prop("Enabled", platform::kDispIdEnabled, VarType::Bool),
         platform::MemberInfo{"AboutBox", platform::kDispIdAboutBox, platform::MemberKind::Method, VarType::Empty}};
    info.events.name = "_DMxparserEvents";
    info.events.iid = kMxparserEventsId;
    info.events.help = "Event interface for Mxparser Control";
    auto event = [](const char* name, platform::DispId id, std::vector<platform::ParamInfo> params) {
        platform::MemberInfo e{name, id, platform::MemberKind::Event, VarType::Empty};
        e.params = std::move(params);
        return e;
    };
    info.events.members = {event("GetNextToken", dsp::GetNextToken, {{"pause", VarType::I2, true}}),
                           event("OnAction", dsp::OnAction, {{"Action", VarType::I2, true}}),
                           event("OnError", dsp::OnError, {}), event("OnGoal", dsp::OnGoal, {}),
                           event("OnStart", dsp::OnStart, {})};
    return info;
}

const platform::ClassInfo& ClassInfo() {
    static const platform::ClassInfo info = MakeClassInfo();
    return info;
}

int16_t IndexOf(const Variant& index) { return index.ToI2(); }

} // namespace

const platform::TypeLibraryInfo& MxparserTypeLibrary() {
    static const platform::TypeLibraryInfo library = [] {
        platform::TypeLibraryInfo lib{"MxparserLib", kMxparserLibraryId, 1, 0, "Marvex Parser ActiveX Control"};
        lib.classes = {&ClassInfo()};
        lib.enums = {
            platform::EnumInfo{"enumGrammar", {{"GRAMMAR_NONE", 0, "(none)"}, {"GRAMMAR_GRAMMAR", 1, "(grammar)"}}},
            platform::EnumInfo{"enumActions",
                               {{"ACTION0", 0, "Parse"},
                                {"ACTION1", 1, "Resume"},
                                {"ACTION2", 2, "Literal search"},
                                {"ACTION3", 3, "Group search"}}}};
        return lib;
    }();
    return library;
}

// The engine's host on the worker: the start and the actions are deferred
// (ParseHost) and handed over with the next request; every other callback
// is a request that the control's thread answers; false once the control
// ends the parse.
// It keeps its own reference to the engine: the control's pointer shares a
// line with properties that the caller's thread writes.
class CMxparserCtrl::WorkerHost : public ParseHost {
public:
    WorkerHost(CMxparserCtrl& control, ParseEngine& engine) : m_control(control), m_engine(engine) {}
    bool Start() override { return m_control.Defer(kRequestStart, 0, m_engine); }
    bool Goal() override { return m_control.PostRequest(kRequestGoal, 0); }
    bool Action(int16_t action) override { return m_control.Defer(kRequestAction, action, m_engine); }
    bool Error(bool final) override { return m_control.PostRequest(kRequestError, final ? 1 : 0); }
    bool Flush() override { return m_control.PostRequest(kRequestFlush, 0); }
    bool NextToken() override {
        if (!m_control.PostRequest(kRequestToken, 0)) return false;
        // Released: the token properties are complete.
        m_engine.SetToken(m_control.m_token);
        m_engine.SetTokenAttribute(m_control.m_tokenAttribute);
        m_engine.SetTokenText(m_control.m_tokenText);
        m_engine.SetCharCount(m_control.m_charCount);
        m_engine.SetLineCount(m_control.m_lineCount);
        return true;
    }

private:
    CMxparserCtrl& m_control;
    ParseEngine& m_engine;
};

CMxparserCtrl::CMxparserCtrl() : platform::Control(&ClassInfo()), m_handOver(kTurnIdle, kHandOverSpin) {
    BindMembers();
}

CMxparserCtrl::~CMxparserCtrl() {
    EndParse();
    if (m_worker.joinable()) {
        // Idle (EndParse saw its parse return): tell it to end.
        m_handOver.Pass(kTurnQuit);
        m_worker.join();
    }
    ReleaseGrammar();
}

void CMxparserCtrl::RequireRunTime(bool forRead) const {
    if (!AmbientUserMode())
        platform::RaiseError(forRead ? platform::kErrGetNotSupported : platform::kErrSetNotPermitted);
}

const GrammarImage& CMxparserCtrl::RequireGrammarIndex(Variant index, int low, int high, int* value) const {
    const int i = IndexOf(index);
    if (!m_image || i < low || i > high) platform::RaiseError(platform::kErrInvalidPropertyIndex);
    *value = i;
    return *m_image;
}

void CMxparserCtrl::BindMembers() {
    using platform::kErrSetNotPermitted;
    using platform::kErrSetNotSupported;
    auto readOnly = [](int error) { return [error](Args, const Variant&) { platform::RaiseError(error); }; };
    auto header = [this](int (GrammarImage::*field)() const) {
        return [this, field](Args) { return Variant(static_cast<int16_t>(m_image ? ((*m_image).*field)() : 0)); };
    };
    auto engineField = [this](auto read) {
        return [this, read](Args) {
            RequireRunTime(true);
            return Variant(read());
        };
    };
    BindGet(dsp::CtlVersion, [this](Args) { return Variant(m_ctlVersion); });
    BindPut(dsp::CtlVersion, readOnly(kErrSetNotSupported));
    BindGet(dsp::Grammar,
            [this](Args) { return Variant(static_cast<int16_t>(m_image || m_heldWithoutImage ? 1 : 0)); });
    BindPut(dsp::Grammar, [this](Args, const Variant& v) {
        if (AmbientUserMode()) platform::RaiseError(platform::kErrSetNotSupported);
        const int value = v.ToI2();
        if (value == 0) {
            EndParse();
            ReleaseGrammar();
        } else if (value == 1) {
            if (m_chooser) {
                if (auto path = m_chooser(kGrammarFilter, kGrammarTitle)) LoadGrammarFile(*path);
            }
        } else {
            platform::RaiseError(platform::kErrInvalidPropertyValue);
        }
        SetModifiedFlag();
        BoundPropertyChanged(dsp::Grammar);
    });
    BindGet(dsp::LiteralCount, header(&GrammarImage::TerminalCount));
    BindPut(dsp::LiteralCount, readOnly(kErrSetNotSupported));
    BindGet(dsp::NonterminalCount, [this](Args) {
        return Variant(static_cast<int16_t>(m_image ? m_image->SymbolCount() - m_image->TerminalCount() : 0));
    });
    BindPut(dsp::NonterminalCount, readOnly(kErrSetNotSupported));
    BindGet(dsp::AnySymbol, header(&GrammarImage::AnySymbol));
    BindGet(dsp::EOSSymbol, header(&GrammarImage::EosSymbol));
    BindGet(dsp::Goal, header(&GrammarImage::Goal));
    BindGet(dsp::ProductionCount, header(&GrammarImage::ProductionCount));
    BindGet(dsp::RhsCount, header(&GrammarImage::RhsCount));
    BindGet(dsp::MaxStack, header(&GrammarImage::MaxStack));
    BindGet(dsp::ErrorCode, engineField([this] { return static_cast<int16_t>(m_engine ? m_engine->ErrorCode() : 0); }));
    BindGet(dsp::ErrorText,
            engineField([this] { return std::string(StatusText(m_engine ? m_engine->ErrorCode() : 0)); }));
    BindGet(dsp::ErrorLine, engineField([this] { return static_cast<int16_t>(m_engine ? m_engine->ErrorLine() : 0); }));
    BindGet(dsp::ErrorChar, engineField([this] { return static_cast<int16_t>(m_engine ? m_engine->ErrorChar() : 0); }));
    BindGet(dsp::ErrorProduction,
            engineField([this] { return static_cast<int16_t>(m_engine ? m_engine->ErrorProduction() : 0); }));
    BindGet(dsp::ErrorToken, engineField([this] { return m_engine ? m_engine->ErrorToken() : std::string(); }));
    BindGet(dsp::ErrorNode,
            engineField([this] { return m_engine ? std::string(m_engine->ErrorNode()) : std::string(); }));
    for (platform::DispId id = dsp::AnySymbol; id <= dsp::ErrorNode; ++id) BindPut(id, readOnly(kErrSetNotPermitted));

    BindGet(dsp::Action, [this](Args) { return Variant(m_action); });
    BindPut(dsp::Action, [this](Args, const Variant& v) { SetAction(v.ToI2()); });

    auto i2 = [this](platform::DispId id, int16_t* field) {
        BindGet(id, [field](Args) { return Variant(*field); });
        BindPut(id, [this, field](Args, const Variant& v) {
            *field = v.ToI2();
            SetModifiedFlag();
        });
    };
    i2(dsp::SymbolTableIndex, &m_symbolTableIndex);
    i2(dsp::CharCount, &m_charCount);
    i2(dsp::CurrentAttributeIndex, &m_tokenAttribute);
    i2(dsp::CurrentTokenIndex, &m_token);
    i2(dsp::ErrBase, &m_errBase);
    i2(dsp::LineCount, &m_lineCount);
    BindGet(dsp::SymbolTableValue,
            [this](Args) { return m_symbolTableValue ? Variant(*m_symbolTableValue) : Variant(); });
    BindPut(dsp::SymbolTableValue, [this](Args, const Variant& v) {
        if (v.IsNull() || v.IsEmpty())
            m_symbolTableValue.reset();
        else
            m_symbolTableValue = v.ToString();
        SetModifiedFlag();
    });
    BindGet(dsp::CurrentTokenValue, [this](Args) { return Variant(m_tokenText); });
    BindPut(dsp::CurrentTokenValue, [this](Args, const Variant& v) {
        m_tokenText = v.IsNull() ? std::string() : v.ToString();
        SetModifiedFlag();
    });

    // Indexed texts.
    BindGet(dsp::Literal, [this](Args a) {
        RequireRunTime(true);
        int i = 0;
        const GrammarImage& g = RequireGrammarIndex(a[0], 1, m_image ? m_image->TerminalCount() : 0, &i);
        return Variant(std::string(g.SymbolName(i)));
    });
    BindPut(dsp::Literal, readOnly(kErrSetNotSupported));
    BindGet(dsp::Nonterminal, [this](Args a) {
        int i = 0;
        const int count = m_image ? m_image->SymbolCount() - m_image->TerminalCount() : 0;
        const GrammarImage& g = RequireGrammarIndex(a[0], 1, count, &i);
        return Variant(std::string(g.SymbolName(g.TerminalCount() + i)));
    });
    BindGet(dsp::SymbolTable, [this](Args a) {
        int i = 0;
        const GrammarImage& g = RequireGrammarIndex(a[0], 1, m_image ? m_image->TerminalCount() : 0, &i);
        return Variant(std::string(g.SymbolName(i)));
    });
    auto production = [this](std::string (GrammarImage::*text)(int) const) {
        return [this, text](Args a) {
            int i = 0;
            const GrammarImage& g = RequireGrammarIndex(a[0], 1, m_image ? m_image->ProductionCount() : 0, &i);
            return Variant((g.*text)(i));
        };
    };
    BindGet(dsp::SelectionSet, production(&GrammarImage::SelectionSetText));
    BindGet(dsp::Lhs, production(&GrammarImage::LhsText));
    BindGet(dsp::Rhs, production(&GrammarImage::RhsText));
    BindGet(dsp::ParseTreeAttribute, [this](Args a) {
        int16_t attribute = 0;
        if (!ParseTreeAttribute(IndexOf(a[0]), &attribute)) platform::RaiseError(platform::kErrInvalidPropertyIndex);
        return Variant(attribute);
    });
    for (platform::DispId id = dsp::Nonterminal; id <= dsp::ParseTreeAttribute; ++id)
        BindPut(id, readOnly(kErrSetNotPermitted));

    BindGet(platform::kDispIdEnabled, [this](Args) { return Variant(Enabled()); });
    BindPut(platform::kDispIdEnabled, [this](Args, const Variant& v) {
        SetEnabled(v.ToBool());
        SetModifiedFlag();
    });
    BindCall(platform::kDispIdAboutBox, [this](Args) {
        if (m_about) m_about("About Mxparser Control", "Mxparser Control, Version 1.0");
    });
}

void CMxparserCtrl::SetAction(int16_t value) {
    m_action = value; // kept whatever follows
    if (!AmbientUserMode()) platform::RaiseError(platform::kErrSetNotPermitted);
    if (!m_image) platform::RaiseError(kErrNoGrammar, "No grammar specified");
    switch (value) {
    case 0:
        if (m_inEvent) platform::RaiseError(kErrCalledFromEvent, "Calling parser from an event is not allowed");
        StartParse();
        break;
    case 1:
        if (m_inEvent) platform::RaiseError(kErrCalledFromEvent, "Calling parser from an event is not allowed");
        if (!m_waiting) platform::RaiseError(kErrNoParseToResume, "No parse to resume");
        m_waiting = false;
        m_handOver.Pass(kTurnReply);
        Pump();
        break;
    case 2:
    case 3:
        SymbolSearch(value == 2 ? kSymbolLiteral : kSymbolGroup);
        break;
    default:
        platform::RaiseError(platform::kErrInvalidPropertyValue);
    }
}

void CMxparserCtrl::SetToken(int16_t index, int16_t attribute, std::string_view text, int16_t charCount) {
    m_token = index;
    m_tokenAttribute = attribute;
    m_tokenText.assign(text);
    m_charCount = charCount;
    SetModifiedFlag();
}

void CMxparserCtrl::SetSymbolTableValue(std::string_view text) {
    if (m_symbolTableValue)
        m_symbolTableValue->assign(text);
    else
        m_symbolTableValue.emplace(text);
    SetModifiedFlag();
}

bool CMxparserCtrl::ParseTreeAttribute(int16_t index, int16_t* attribute) const {
    int16_t value = 0;
    const bool known = m_engine && (m_atMark ? m_engine->ParseTreeAttribute(m_mark, index, &value)
                                             : m_engine->ParseTreeAttribute(index, &value));
    if (known) *attribute = value;
    return known;
}

int16_t CMxparserCtrl::SearchSymbol(std::string_view text, int16_t verb) {
    if (verb != 2 && verb != 3) platform::RaiseError(platform::kErrInvalidPropertyValue);
    SetSymbolTableValue(text);
    SetAction(verb);
    return m_symbolTableIndex;
}

void CMxparserCtrl::SymbolSearch(int kind) {
    if (!m_symbolTableValue) platform::RaiseError(kErrNullSymbolValue, "SymbolTableValue is null");
    const int terminal = m_image->FindTerminal(*m_symbolTableValue);
    m_symbolTableIndex = static_cast<int16_t>(terminal != 0 && m_image->SymbolKind(terminal) == kind ? terminal : 0);
}

void CMxparserCtrl::StartParse() {
    // A parse that waits after a pause is ended first (and the worker of a
    // finished one seen parked): the two never share the hand-over.
    EndParse();
    if (!m_worker.joinable()) m_worker = std::thread([this] { WorkerLoop(); });
    m_atMark = false;
    m_running = true;
    m_handOver.Pass(kTurnStart);
    Pump();
}

void CMxparserCtrl::WorkerLoop() {
    for (;;) {
        // Parses often follow one another closely (a number per header
        // field), so the worker watches for the next before it sleeps.
        if (m_handOver.WaitWhile(kTurnIdle) == kTurnQuit) return;
        {
            m_batchSize = 0; // nothing deferred survives a parse that was ended
            WorkerHost host(*this, *m_engine);
            m_engine->Parse(host);
        }
        m_handOver.Pass(kTurnIdle);
    }
}

bool CMxparserCtrl::PostRequest(int code, int value) {
    if (m_abort) return false;
    m_requestCode = static_cast<int16_t>(code);
    m_requestValue = static_cast<int16_t>(value);
    m_handOver.Pass(kTurnRequest);
    m_handOver.WaitWhile(kTurnRequest);
    m_batchSize = 0; // fired, or dropped with the parse
    return !m_abort;
}

bool CMxparserCtrl::Defer(int code, int value, ParseEngine& engine) {
    if (m_abort) return false;
    if (m_batchSize == kBatchCapacity) {
        if (!PostRequest(kRequestFlush, 0)) return false;
        engine.ReleaseMarks();
    }
    const ParseMark mark = engine.Mark(); // current <= MaxStack, logged <= the engine's log: both 16 bits
    m_batch[static_cast<std::size_t>(m_batchSize++)] =
        Deferred{static_cast<int16_t>(code), static_cast<int16_t>(value), static_cast<int16_t>(mark.current),
                 static_cast<int16_t>(mark.logged)};
    return true;
}

void CMxparserCtrl::EndParse() {
    if (!m_running) return;
    // The worker is blocked in PostRequest (paused, or between requests) or
    // its parse has returned or is returning: release any request with the
    // abort flag set; it posts nothing more, and its parse returns at once.
    // The engine also bounds the steps between two tokens, so the wait for
    // the idle turn always ends.
    m_abort = true;
    for (;;) {
        const uint32_t turn = m_handOver.Load();
        if (turn == kTurnIdle) break;
        if (turn == kTurnRequest)
            m_handOver.PassIf(kTurnRequest, kTurnReply);
        else
            m_handOver.WaitWhile(turn);
    }
    m_running = false;
    m_waiting = false;
    m_abort = false;
}

void CMxparserCtrl::FireGuarded(platform::DispId id, std::span<Variant> args) {
    struct InEvent {
        bool& flag;
        explicit InEvent(bool& f) : flag(f) { flag = true; }
        ~InEvent() { flag = false; }
    } guard(m_inEvent);
    FireEvent(id, args);
}

// Fires the event of a start or action callback.
void CMxparserCtrl::FireRequest(int code, int value) {
    if (code == kRequestStart) {
        FireGuarded(dsp::OnStart, {});
        return;
    }
    int16_t action = static_cast<int16_t>(value);
    Variant args[] = {Variant::Ref(action)};
    FireGuarded(dsp::OnAction, args); // a value written back is ignored
}

void CMxparserCtrl::Pump() {
    // A handler that replaced or released the grammar (TakeImage, a load of
    // saved properties) has ended the parse under this pump: its worker is
    // idle, nothing more will be requested and nothing is answered.
    auto answer = [this] {
        if (m_running) m_handOver.Pass(kTurnReply);
    };
    try {
        for (;;) {
            if (!m_running) return;
            // Wait for the worker's next request; a parse that returned
            // without a last report (none expected) leaves the pump too.
            uint32_t turn = m_handOver.Load();
            while (turn == kTurnStart || turn == kTurnReply) turn = m_handOver.WaitWhile(turn);
            if (turn != kTurnRequest) return;
            // The deferred callbacks first, each seeing the parse tree at its
            // mark; a handler that ended the parse (reloaded the grammar)
            // ends the batch.
            const int deferred = m_batchSize;
            for (int i = 0; i < deferred; ++i) {
                const Deferred& d = m_batch[static_cast<std::size_t>(i)];
                m_mark = ParseMark{d.current, d.logged};
                m_atMark = true;
                FireRequest(d.code, d.value);
                if (!m_running) return;
            }
            m_atMark = false;
            const int code = m_requestCode;
            const int value = m_requestValue;
            switch (code) {
            case kRequestFlush:
                answer();
                break;
            case kRequestError:
                FireGuarded(dsp::OnError, {});
                answer();
                if (value != 0) return; // the parse ends with this report
                break;
            case kRequestGoal:
                FireGuarded(dsp::OnGoal, {});
                answer();
                return;
            case kRequestToken: {
                int16_t pause = 0;
                Variant args[] = {Variant::Ref(pause)};
                FireGuarded(dsp::GetNextToken, args);
                if (pause != 0) {
                    m_waiting = m_running; // the worker stays blocked until Action = 1
                    return;
                }
                answer();
                break;
            }
            default:
                break;
            }
        }
    } catch (...) {
        // A handler failed: end the parse so no worker is left waiting, and
        // let the caller of Action see the error.
        EndParse();
        throw;
    }
}

bool CMxparserCtrl::TakeImage(std::vector<uint8_t> image, std::string* why) {
    EndParse();
    ReleaseGrammar();
    auto loaded = GrammarImage::FromBytes(std::move(image), why);
    if (!loaded) return false;
    m_image = std::move(loaded);
    m_engine = std::make_unique<ParseEngine>(*m_image);
    m_engine->ClearReport();
    return true;
}

bool CMxparserCtrl::LoadGrammarFile(const std::filesystem::path& path, std::string* why) {
    auto loaded = parserctl::LoadGrammarFile(path, why);
    if (!loaded) return false; // the grammar held stays
    EndParse();
    ReleaseGrammar();
    m_image = std::move(loaded);
    m_engine = std::make_unique<ParseEngine>(*m_image);
    m_engine->ClearReport();
    return true;
}

void CMxparserCtrl::ReleaseGrammar() {
    EndParse();
    m_atMark = false;
    m_engine.reset();
    m_image.reset();
    m_heldWithoutImage = false;
}

void CMxparserCtrl::OnResetState() {
    m_ctlVersion = 100;
    m_errBase = 30000;
    ReleaseGrammar();
}

void CMxparserCtrl::DoPropExchange(platform::PropExchange& px) {
    uint32_t version = kMxparserVersion;
    px.ExchangeVersion(version, kMxparserVersion);
    bool enabled = Enabled();
    px.Exchange("Enabled", enabled, true);
    px.Exchange("CtlVersion", m_ctlVersion, int16_t{100});
    px.Exchange("ErrBase", m_errBase, int16_t{30000});
    std::shared_ptr<platform::PersistStream> object;
    const platform::ObjectFactory factory = [](const platform::Guid& id) -> std::shared_ptr<platform::PersistStream> {
        return id == kPersistGrammarClassId ? std::make_shared<CPersistGrammar>() : nullptr;
    };
    if (px.IsLoading()) {
        SetEnabled(enabled);
        ReleaseGrammar();
        px.ExchangeObject("PersistGrammar", object, factory);
        if (auto persist = std::dynamic_pointer_cast<CPersistGrammar>(object)) {
            std::vector<uint8_t> image;
            persist->GetGrammar(&image, nullptr, true);
            if (!TakeImage(std::move(image))) m_heldWithoutImage = true; // held, but Action raises 1000
        }
    } else if (m_image) {
        auto persist = std::make_shared<CPersistGrammar>();
        persist->SetGrammar(m_image->Bytes()); // kept in offset form in memory
        object = persist;
        px.ExchangeObject("PersistGrammar", object, factory);
    }
}

bool CMxparserCtrl::SaveStateBlock(platform::Stream& stream) {
    bool ok = stream.WriteU32(kMxparserVersion) && stream.WriteU32(kMxparserExtent) &&
              stream.WriteU32(kMxparserExtent) && stream.WriteU32(kStockMaskEnabled) &&
              stream.WriteU8(Enabled() ? 1 : 0) && stream.WriteI16(m_ctlVersion) && stream.WriteI16(m_errBase);
    if (ok && m_image) {
        CPersistGrammar persist;
        persist.SetGrammar(m_image->Bytes());
        ok = stream.WriteU8(0) && stream.WriteGuid(kPersistGrammarClassId) &&
             platform::Succeeded(persist.Save(stream, true));
    }
    return ok;
}

bool CMxparserCtrl::LoadStateBlock(platform::Stream& stream) {
    ReleaseGrammar();
    uint32_t version = 0, width = 0, height = 0, mask = 0;
    uint8_t enabled = 1;
    int16_t ctlVersion = 100, errBase = 30000;
    if (!stream.ReadU32(version) || version != kMxparserVersion || !stream.ReadU32(width) || !stream.ReadU32(height) ||
        !stream.ReadU32(mask))
        return false;
    if ((mask & kStockMaskEnabled) && !stream.ReadU8(enabled)) return false;
    if (!stream.ReadI16(ctlVersion) || !stream.ReadI16(errBase)) return false;
    SetEnabled(enabled != 0);
    m_ctlVersion = ctlVersion;
    m_errBase = errBase;
    uint8_t marker = 0;
    if (!stream.ReadU8(marker)) return true; // no grammar was saved
    platform::Guid classId;
    if (marker != 0 || !stream.ReadGuid(classId) || classId != kPersistGrammarClassId) return false;
    CPersistGrammar persist;
    if (platform::Failed(persist.Load(stream))) return false;
    std::vector<uint8_t> image;
    persist.GetGrammar(&image, nullptr, true);
    if (!TakeImage(std::move(image))) m_heldWithoutImage = true;
    return true;
}

// ---- grammar persistence object ----

CPersistGrammar::CPersistGrammar() = default;
CPersistGrammar::~CPersistGrammar() = default;

platform::HResult CPersistGrammar::SetGrammar(std::span<const uint8_t> image) {
    m_image.assign(image.begin(), image.end());
    return platform::kS_OK;
}

platform::HResult CPersistGrammar::GetGrammar(std::vector<uint8_t>* image, int32_t* size, bool take) {
    if (size) *size = static_cast<int32_t>(m_image.size());
    if (image) {
        if (take)
            *image = std::move(m_image);
        else
            *image = m_image;
    }
    return platform::kS_OK;
}

platform::HResult CPersistGrammar::Load(platform::Stream& stream) {
    uint32_t size = 0;
    if (!stream.ReadU32(size)) return platform::kStg_E_ReadFault;
    // A length is trusted only as far as the stream can back it.
    if (size > stream.Remaining() || size > 0x7FFFFFFFu) return platform::kStg_E_ReadFault;
    std::vector<uint8_t> image;
    try {
        image.resize(size);
    } catch (const std::bad_alloc&) {
        return platform::kE_OutOfMemory;
    }
    if (size != 0 && !stream.ReadExact(image)) return platform::kStg_E_ReadFault;
    m_image = std::move(image);
    return platform::kS_OK;
}

platform::HResult CPersistGrammar::Save(platform::Stream& stream, bool /*clearDirty*/) {
    if (!stream.WriteU32(static_cast<uint32_t>(m_image.size()))) return platform::kStg_E_WriteFault;
    if (!m_image.empty() && !stream.Write(m_image)) return platform::kStg_E_WriteFault;
    return platform::kS_OK;
}

} // namespace zembra::parserctl
