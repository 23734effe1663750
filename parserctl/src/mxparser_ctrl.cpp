// The parser control: properties, indexed texts, the Action verb, and the
// parse run on the thread that sets Action, each engine callback fired there
// as its event.
#include "zembra/parserctl/mxparser_ctrl.h"

#include <utility>

namespace zembra::parserctl {

using platform::Variant;
using platform::VarType;
namespace dsp = dispid;

namespace {

// Passed with the dialog title to the file chooser when Grammar is set to 1; the filter is label
// and pattern pairs split by bars.
constexpr const char* kGrammarFilter = "Grammar Files (*.GRM)|*.grm|";
constexpr const char* kGrammarTitle = "Open LL(1) Grammar File";

// Builds one property entry; an indexed property gets a single I2 parameter named "index", and
// typeName names the enum of an enum-typed property.
platform::MemberInfo Prop(const char* name, platform::DispId id, VarType type, bool indexed = false,
                          const char* typeName = "") {
    platform::MemberInfo m{name, id, platform::MemberKind::Property, type};
    if (indexed) m.params.push_back({"index", VarType::I2});
    m.typeName = typeName;
    return m;
}

// The order of this list is the order the dispatch interface describes; the event parameters
// marked true are the two that EventHost passes as references (pause and Action).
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

// Built once on first use and shared by the control's constructor and the type library, so both
// describe the same object.
const platform::ClassInfo& ClassInfo() {
    static const platform::ClassInfo info = MakeClassInfo();
    return info;
}

// Every indexed getter turns its index argument into a 16-bit value through this.
int16_t IndexOf(const Variant& index) { return index.ToI2(); }

} // namespace

// The two enums spell out the values the Grammar and Action puts accept: 0 and 1 for Grammar, 0 to
// 3 for Action, matching the cases in SetAction.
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

// The engine's host: every callback fires the control's event on this
// thread, in the engine's order, and answers when its handler returns; false
// once the parse is to end (a handler failed or ended it).
class CMxparserCtrl::EventHost : public ParseHost {
public:
    // Lives only for one Parse or Resume call in RunParse; the engine reference is the control's
    // current engine.
    EventHost(CMxparserCtrl& control, ParseEngine& engine) : m_control(control), m_engine(engine) {}
    bool Start() override { return m_control.FireInParse(dsp::OnStart, {}); }
    bool Goal() override { return m_control.FireInParse(dsp::OnGoal, {}); }
    // The engine's value is copied so a handler writing to its argument cannot change what the
    // engine holds.
    bool Action(int16_t action) override {
        int16_t value = action;
        Variant args[] = {Variant::Ref(value)};
        return m_control.FireInParse(dsp::OnAction, args); // a value written back is ignored
    }
    // The engine's flag telling a final report from a recoverable one is not passed to the
    // handler.
    bool Error(bool) override { return m_control.FireInParse(dsp::OnError, {}); }
    // A failed or ended handler returns false, which makes the engine abandon the parse. Otherwise
    // a nonzero pause leaves the token unread, and RunParse(true) hands it over later; zero copies
    // the control's token fields into the engine at once.
    bool NextToken() override {
        int16_t pause = 0;
        Variant args[] = {Variant::Ref(pause)};
        if (!m_control.FireInParse(dsp::GetNextToken, args)) return false;
        if (pause != 0)
            m_engine.Pause(); // the token comes with Action = 1
        else
            m_control.HandTokenTo(m_engine);
        return true;
    }

private:
    CMxparserCtrl& m_control;
    ParseEngine& m_engine;
};

// All property, method and event handlers are bound once here; the dispatch table is fixed after
// construction.
CMxparserCtrl::CMxparserCtrl() : platform::Control(&ClassInfo()) { BindMembers(); }

// Releasing also drops a held-without-image flag, so nothing of the grammar outlives the control.
CMxparserCtrl::~CMxparserCtrl() { ReleaseGrammar(); }

// Design time raises: forRead picks the get-not-supported error, otherwise set-not-permitted.
void CMxparserCtrl::RequireRunTime(bool forRead) const {
    if (!AmbientUserMode())
        platform::RaiseError(forRead ? platform::kErrGetNotSupported : platform::kErrSetNotPermitted);
}

// The bounds are inclusive; with TerminalCount 5, indexes 1 to 5 pass and 0 or 6 raise. With no
// grammar every index raises, and on success the caller reads from the returned image.
const GrammarImage& CMxparserCtrl::RequireGrammarIndex(Variant index, int low, int high, int* value) const {
    const int i = IndexOf(index);
    if (!m_image || i < low || i > high) platform::RaiseError(platform::kErrInvalidPropertyIndex);
    *value = i;
    return *m_image;
}

void CMxparserCtrl::BindMembers() {
    using platform::kErrSetNotPermitted;
    using platform::kErrSetNotSupported;
    // Yields a put handler that always raises the given error, for properties that cannot be
    // written.
    auto readOnly = [](int error) { return [error](Args, const Variant&) { platform::RaiseError(error); }; };
    // Reads an int field of the grammar header as I2, or 0 while no grammar is loaded.
    auto header = [this](int (GrammarImage::*field)() const) {
        return [this, field](Args) { return Variant(static_cast<int16_t>(m_image ? ((*m_image).*field)() : 0)); };
    };
    // Engine fields are readable only at run time; the wrapped reader supplies 0 or an empty
    // string when there is no engine.
    auto engineField = [this](auto read) {
        return [this, read](Args) {
            RequireRunTime(true);
            return Variant(read());
        };
    };
    BindGet(dsp::CtlVersion, [this](Args) { return Variant(m_ctlVersion); });
    BindPut(dsp::CtlVersion, readOnly(kErrSetNotSupported));
    // Reads 1 also when persisted grammar bytes were kept but could not be turned into an image.
    BindGet(dsp::Grammar,
            [this](Args) { return Variant(static_cast<int16_t>(m_image || m_heldWithoutImage ? 1 : 0)); });
    // Design time only. 0 ends any parse and releases the grammar; 1 asks the chooser for a file,
    // and a cancelled choice or a failed load keeps the grammar held.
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
        // Reached for values 0 and 1 even when nothing changed; any other value has already
        // raised.
        SetModifiedFlag();
        BoundPropertyChanged(dsp::Grammar);
    });
    BindGet(dsp::LiteralCount, header(&GrammarImage::TerminalCount));
    BindPut(dsp::LiteralCount, readOnly(kErrSetNotSupported));
    // Symbols are numbered terminals first, so with 10 symbols and 4 terminals there are 6
    // nonterminals.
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
    // ErrorCode and ErrorText share the engine's code; ErrorText maps it through StatusText, which
    // gives an empty string outside 0 to 8.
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
    // Relies on the dispids from AnySymbol to ErrorNode being consecutive; each one in that range
    // gets a put that raises set-not-permitted.
    for (platform::DispId id = dsp::AnySymbol; id <= dsp::ErrorNode; ++id) BindPut(id, readOnly(kErrSetNotPermitted));

    BindGet(dsp::Action, [this](Args) { return Variant(m_action); });
    // SetAction stores the value before any check, so a get after a raised put still returns it.
    BindPut(dsp::Action, [this](Args, const Variant& v) { SetAction(v.ToI2()); });

    // Binds a plain I2 property to a field: no range check, and every put marks the control
    // modified. The token fields set this way are what HandTokenTo copies into the engine.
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
    // An unset value reads back as an empty Variant.
    BindGet(dsp::SymbolTableValue,
            [this](Args) { return m_symbolTableValue ? Variant(*m_symbolTableValue) : Variant(); });
    // Null or empty clears the value, after which a symbol search raises the null-value error.
    BindPut(dsp::SymbolTableValue, [this](Args, const Variant& v) {
        if (v.IsNull() || v.IsEmpty())
            m_symbolTableValue.reset();
        else
            m_symbolTableValue = v.ToString();
        SetModifiedFlag();
    });
    BindGet(dsp::CurrentTokenValue, [this](Args) { return Variant(m_tokenText); });
    // Null is stored as an empty string, so this property is never unset.
    BindPut(dsp::CurrentTokenValue, [this](Args, const Variant& v) {
        m_tokenText = v.IsNull() ? std::string() : v.ToString();
        SetModifiedFlag();
    });

    // Indexed texts.
    BindGet(dsp::Literal, [this](Args a) {
        // Only Literal among the indexed texts is limited to run time.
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
        // Nonterminal i is symbol TerminalCount + i; with 4 terminals, Nonterminal(1) is symbol 5.
        return Variant(std::string(g.SymbolName(g.TerminalCount() + i)));
    });
    // Reads the same terminal names as Literal, without the run-time check.
    BindGet(dsp::SymbolTable, [this](Args a) {
        int i = 0;
        const GrammarImage& g = RequireGrammarIndex(a[0], 1, m_image ? m_image->TerminalCount() : 0, &i);
        return Variant(std::string(g.SymbolName(i)));
    });
    // Each production text takes an index from 1 to ProductionCount and calls the given
    // GrammarImage member with it.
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
    // Index 1 is the stack item just below the engine's current one; an index outside 1 to
    // current-1, or no engine, raises invalid-index.
    BindGet(dsp::ParseTreeAttribute, [this](Args a) {
        int16_t attribute = 0;
        if (!ParseTreeAttribute(IndexOf(a[0]), &attribute)) platform::RaiseError(platform::kErrInvalidPropertyIndex);
        return Variant(attribute);
    });
    // Again relies on consecutive dispids from Nonterminal to ParseTreeAttribute; Literal's put
    // was bound separately to set-not-supported.
    for (platform::DispId id = dsp::Nonterminal; id <= dsp::ParseTreeAttribute; ++id)
        BindPut(id, readOnly(kErrSetNotPermitted));

    BindGet(platform::kDispIdEnabled, [this](Args) { return Variant(Enabled()); });
    BindPut(platform::kDispIdEnabled, [this](Args, const Variant& v) {
        SetEnabled(v.ToBool());
        SetModifiedFlag();
    });
    BindCall(platform::kDispIdAboutBox, [this](Args) {
        // Does nothing unless an about callback has been given.
        if (m_about) m_about("About Mxparser Control", "Mxparser Control, Version 1.0");
    });
}

void CMxparserCtrl::SetAction(int16_t value) {
    m_action = value; // kept whatever follows
    // Checks run in order: design time, then no image (a grammar held without image also fails
    // here), then the case itself.
    if (!AmbientUserMode()) platform::RaiseError(platform::kErrSetNotPermitted);
    if (!m_image) platform::RaiseError(kErrNoGrammar, "No grammar specified");
    switch (value) {
    case 0:
        // Starting or resuming from inside a handler would nest a second parse in the running one;
        // the symbol searches below are allowed from events.
        if (m_inEvent) platform::RaiseError(kErrCalledFromEvent, "Calling parser from an event is not allowed");
        RunParse(false);
        break;
    case 1:
        if (m_inEvent) platform::RaiseError(kErrCalledFromEvent, "Calling parser from an event is not allowed");
        // Only a parse left Paused and not ended by EndParse sets m_waiting.
        if (!m_waiting) platform::RaiseError(kErrNoParseToResume, "No parse to resume");
        RunParse(true);
        break;
    case 2:
    case 3:
        SymbolSearch(value == 2 ? kSymbolLiteral : kSymbolGroup);
        break;
    default:
        platform::RaiseError(platform::kErrInvalidPropertyValue);
    }
}

// Sets every token field except the line count, which keeps its last value.
void CMxparserCtrl::SetToken(int16_t index, int16_t attribute, std::string_view text, int16_t charCount) {
    m_token = index;
    m_tokenAttribute = attribute;
    m_tokenText.assign(text);
    m_charCount = charCount;
    SetModifiedFlag();
}

void CMxparserCtrl::SetSymbolTableValue(std::string_view text) {
    // Reuses the held string when there is one rather than constructing a new one.
    if (m_symbolTableValue)
        m_symbolTableValue->assign(text);
    else
        m_symbolTableValue.emplace(text);
    SetModifiedFlag();
}

bool CMxparserCtrl::ParseTreeAttribute(int16_t index, int16_t* attribute) const {
    int16_t value = 0;
    // Without an engine the answer is false and the output is left untouched.
    const bool known = m_engine && m_engine->ParseTreeAttribute(index, &value);
    if (known) *attribute = value;
    return known;
}

int16_t CMxparserCtrl::SearchSymbol(std::string_view text, int16_t verb) {
    // The verb is checked first so this call can never start or resume a parse through SetAction.
    if (verb != 2 && verb != 3) platform::RaiseError(platform::kErrInvalidPropertyValue);
    SetSymbolTableValue(text);
    SetAction(verb);
    // 0 when the text names no terminal or one of the other kind.
    return m_symbolTableIndex;
}

void CMxparserCtrl::SymbolSearch(int kind) {
    if (!m_symbolTableValue) platform::RaiseError(kErrNullSymbolValue, "SymbolTableValue is null");
    // SetAction has already raised when no image is held; FindTerminal's 0 is treated as not
    // found.
    const int terminal = m_image->FindTerminal(*m_symbolTableValue);
    m_symbolTableIndex = static_cast<int16_t>(terminal != 0 && m_image->SymbolKind(terminal) == kind ? terminal : 0);
}

// Runs the engine on the calling thread; every event fires before this returns, and a handler's
// exception is raised to the caller of Action afterwards.
void CMxparserCtrl::RunParse(bool resume) {
    // A new parse drops a waiting one: the engine starts afresh.
    m_waiting = false;
    // The image check in SetAction covers this: both load paths create an engine together with the
    // image.
    ParseEngine& engine = *m_engine;
    // The token set by the host while paused is given to the engine before it continues.
    if (resume) HandTokenTo(engine); // the host set the token after its pause
    // However the parse leaves (done, paused, ended or failed in a handler),
    // a grammar that a handler released under it is freed once nothing of
    // the parse is on the stack.
    struct Unwind {
        CMxparserCtrl& control;
        // Clearing m_retired last frees a grammar retired during the parse only after engine.Parse
        // or Resume has left the stack.
        ~Unwind() {
            control.m_running = false;
            control.m_abort = false;
            control.m_failure = nullptr;
            control.m_retired.clear();
        }
    } unwind{*this};
    // While set, ReleaseGrammar retires the engine instead of destroying it and EndParse asks for
    // an abort.
    m_running = true;
    EventHost host(*this, engine);
    const ParseEngine::Outcome outcome = resume ? engine.Resume(host) : engine.Parse(host);
    // An ended parse is not resumable even if the engine reports Paused.
    m_waiting = outcome == ParseEngine::Outcome::Paused && !m_abort;
    // The stored exception is taken out before rethrowing, so Unwind's clear does not race with
    // it.
    if (m_failure) std::rethrow_exception(std::exchange(m_failure, nullptr));
}

// Copies the five token fields the host set into the engine, including the line count that
// SetToken leaves alone.
void CMxparserCtrl::HandTokenTo(ParseEngine& engine) const {
    engine.SetToken(m_token);
    engine.SetTokenAttribute(m_tokenAttribute);
    engine.SetTokenText(m_tokenText);
    engine.SetCharCount(m_charCount);
    engine.SetLineCount(m_lineCount);
}

// Any exception from a handler is stored for RunParse, and false tells the engine to abandon; a
// handler that called EndParse also yields false.
bool CMxparserCtrl::FireInParse(platform::DispId id, std::span<Variant> args) {
    try {
        FireGuarded(id, args);
    } catch (...) {
        // The parse ends here; the caller of Action sees the error.
        m_failure = std::current_exception();
        return false;
    }
    return !m_abort;
}

void CMxparserCtrl::EndParse() {
    // A waiting parse is forgotten (the next one starts afresh); one that
    // runs below a handler stops when that handler returns.
    m_waiting = false;
    // m_abort is cleared again by RunParse's Unwind when the parse returns.
    if (m_running) m_abort = true;
}

void CMxparserCtrl::FireGuarded(platform::DispId id, std::span<Variant> args) {
    // The flag is cleared in the destructor, so it drops even when the handler throws.
    struct InEvent {
        bool& flag;
        explicit InEvent(bool& f) : flag(f) { flag = true; }
        ~InEvent() { flag = false; }
    } guard(m_inEvent);
    FireEvent(id, args);
}

bool CMxparserCtrl::TakeImage(std::vector<uint8_t> image, std::string* why) {
    // The current grammar is released before the new bytes are tried, so a failed load leaves
    // none.
    EndParse();
    ReleaseGrammar();
    // When the bytes do not form an image this returns false with no grammar held.
    auto loaded = GrammarImage::FromBytes(std::move(image), why);
    if (!loaded) return false;
    m_image = std::move(loaded);
    // The engine keeps a reference to the image, so the image must outlive it; both are replaced
    // together.
    m_engine = std::make_unique<ParseEngine>(*m_image);
    m_engine->ClearReport();
    return true;
}

bool CMxparserCtrl::LoadGrammarFile(const std::filesystem::path& path, std::string* why) {
    // Loaded first, so a failure here keeps the current grammar and any parse running.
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
    if (m_running && m_engine) {
        // If reserve throws, nothing has been moved yet; after it, push_back cannot fail, so the
        // moved engine is never lost.
        m_retired.reserve(m_retired.size() + 1); // the push cannot fail once the engine is moved
        m_retired.push_back(Retired{std::move(m_image), std::move(m_engine)});
    }
    // These resets only matter when not running; otherwise the pointers were already moved out.
    m_engine.reset();
    m_image.reset();
    m_heldWithoutImage = false;
}

void CMxparserCtrl::OnResetState() {
    // The same defaults as DoPropExchange and LoadStateBlock use.
    m_ctlVersion = 100;
    m_errBase = 30000;
    ReleaseGrammar();
}

void CMxparserCtrl::DoPropExchange(platform::PropExchange& px) {
    uint32_t version = kMxparserVersion;
    px.ExchangeVersion(version, kMxparserVersion);
    // Enabled is exchanged through a local since it is reached through getter and setter.
    bool enabled = Enabled();
    px.Exchange("Enabled", enabled, true);
    px.Exchange("CtlVersion", m_ctlVersion, int16_t{100});
    px.Exchange("ErrBase", m_errBase, int16_t{30000});
    std::shared_ptr<platform::PersistStream> object;
    // Only the grammar persistence class id produces an object; any other id gives null and no
    // grammar is loaded.
    const platform::ObjectFactory factory = [](const platform::Guid& id) -> std::shared_ptr<platform::PersistStream> {
        return id == kPersistGrammarClassId ? std::make_shared<CPersistGrammar>() : nullptr;
    };
    if (px.IsLoading()) {
        SetEnabled(enabled);
        ReleaseGrammar();
        // The old grammar was released just before, so a missing object leaves the control with
        // none.
        px.ExchangeObject("PersistGrammar", object, factory);
        if (auto persist = std::dynamic_pointer_cast<CPersistGrammar>(object)) {
            std::vector<uint8_t> image;
            // Taking moves the bytes out of the persistence object.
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
    // Layout: version, the extent twice, the stock mask, the enabled byte, CtlVersion, ErrBase; &&
    // stops at the first failed write.
    bool ok = stream.WriteU32(kMxparserVersion) && stream.WriteU32(kMxparserExtent) &&
              stream.WriteU32(kMxparserExtent) && stream.WriteU32(kStockMaskEnabled) &&
              stream.WriteU8(Enabled() ? 1 : 0) && stream.WriteI16(m_ctlVersion) && stream.WriteI16(m_errBase);
    if (ok && m_image) {
        CPersistGrammar persist;
        persist.SetGrammar(m_image->Bytes());
        // A grammar follows as a zero marker byte, the persistence class id, then the
        // length-prefixed bytes.
        ok = stream.WriteU8(0) && stream.WriteGuid(kPersistGrammarClassId) &&
             platform::Succeeded(persist.Save(stream, true));
    }
    return ok;
}

bool CMxparserCtrl::LoadStateBlock(platform::Stream& stream) {
    // Released first, so any failure below leaves no grammar.
    ReleaseGrammar();
    uint32_t version = 0, width = 0, height = 0, mask = 0;
    // These defaults survive only when the stream omits a field, such as the enabled byte whose
    // mask bit is clear.
    uint8_t enabled = 1;
    int16_t ctlVersion = 100, errBase = 30000;
    if (!stream.ReadU32(version) || version != kMxparserVersion || !stream.ReadU32(width) || !stream.ReadU32(height) ||
        !stream.ReadU32(mask))
        return false;
    if ((mask & kStockMaskEnabled) && !stream.ReadU8(enabled)) return false;
    if (!stream.ReadI16(ctlVersion) || !stream.ReadI16(errBase)) return false;
    // The properties are applied before the grammar is read, so they stay even if reading the
    // grammar fails.
    SetEnabled(enabled != 0);
    m_ctlVersion = ctlVersion;
    m_errBase = errBase;
    uint8_t marker = 0;
    // The stream ending right after ErrBase means the block holds no grammar.
    if (!stream.ReadU8(marker)) return true; // no grammar was saved
    platform::Guid classId;
    if (marker != 0 || !stream.ReadGuid(classId) || classId != kPersistGrammarClassId) return false;
    CPersistGrammar persist;
    if (platform::Failed(persist.Load(stream))) return false;
    std::vector<uint8_t> image;
    persist.GetGrammar(&image, nullptr, true);
    // Bytes that do not form an image are held, so Grammar reads 1 while Action raises.
    if (!TakeImage(std::move(image))) m_heldWithoutImage = true;
    return true;
}

// ---- grammar persistence object ----

CPersistGrammar::CPersistGrammar() = default;
CPersistGrammar::~CPersistGrammar() = default;

platform::HResult CPersistGrammar::SetGrammar(std::span<const uint8_t> image) {
    // Copies the bytes; the caller's span need not outlive this object.
    m_image.assign(image.begin(), image.end());
    return platform::kS_OK;
}

platform::HResult CPersistGrammar::GetGrammar(std::vector<uint8_t>* image, int32_t* size, bool take) {
    // The size is taken before a move, so it counts the bytes handed over.
    if (size) *size = static_cast<int32_t>(m_image.size());
    if (image) {
        if (take)
            *image = std::move(m_image);
        else
            *image = m_image;
    }
    return platform::kS_OK;
}

// Reads a 4-byte length followed by that many bytes.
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
    // The held bytes are replaced only when the whole read succeeded.
    m_image = std::move(image);
    return platform::kS_OK;
}

// The clearDirty flag has no effect; the length is written even for an empty grammar.
platform::HResult CPersistGrammar::Save(platform::Stream& stream, bool /*clearDirty*/) {
    if (!stream.WriteU32(static_cast<uint32_t>(m_image.size()))) return platform::kStg_E_WriteFault;
    if (!m_image.empty() && !stream.Write(m_image)) return platform::kStg_E_WriteFault;
    return platform::kS_OK;
}

} // namespace zembra::parserctl
