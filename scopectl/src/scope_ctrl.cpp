// The control object: properties of the dispatch interface with their get
// and set rules, channel selection, persistence, reset and life cycle.
#include "scope_ctrl.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <stdexcept>
#include <variant>

#include "scope_errors.h"
#include "scope_messages.h"
#include "scope_typelib.h"

namespace zembra::scopectl {
namespace {

std::mutex gAboutMutex;
AboutBoxService& AboutService() {
    static AboutBoxService service;
    return service;
}

std::int16_t Low16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }

// The settings field behind a member of the member table (monostate for a
// member with no field of its own). Binding, persistence and reset of the
// plain members all go through it.
using FieldRef = std::variant<std::monostate, std::int32_t*, float*, std::string*>;

// The field of one member in a settings record: the table's field column.
struct MemberField {
    FieldRef (*of)(CtlSettings& settings) = nullptr; // null: no field

    FieldRef In(CtlSettings& settings) const { return of ? of(settings) : FieldRef{}; }
};

// The fields of kScopeMembers, row for row.
#define ZEMBRA_SCOPE_FIELD_P(ident, id, type, enumName, persist, key, order, reset, number, text, ...)                 \
    MemberField{__VA_OPT__([](CtlSettings& s) -> FieldRef { return &s.__VA_ARGS__; })},
#define ZEMBRA_SCOPE_FIELD_X(ident, id, type) MemberField{},
#define ZEMBRA_SCOPE_FIELD_M(ident, id, result, params) MemberField{},
constexpr MemberField kMemberFields[] = {
    ZEMBRA_SCOPE_MEMBERS(ZEMBRA_SCOPE_FIELD_P, ZEMBRA_SCOPE_FIELD_X, ZEMBRA_SCOPE_FIELD_M)};
#undef ZEMBRA_SCOPE_FIELD_P
#undef ZEMBRA_SCOPE_FIELD_X
#undef ZEMBRA_SCOPE_FIELD_M
static_assert(std::size(kMemberFields) == std::size(kScopeMembers));

// A member the control stores or resets has a field to store or reset.
constexpr bool StoredMembersHaveFields() {
    for (std::size_t i = 0; i < std::size(kScopeMembers); ++i) {
        const ScopeMember& m = kScopeMembers[i];
        if ((m.persist != Persist::None || m.reset) && kMemberFields[i].of == nullptr) return false;
    }
    return true;
}
static_assert(StoredMembersHaveFields());

// The field of a member of kScopeMembers.
FieldRef FieldOf(const ScopeMember& member, CtlSettings& settings) {
    return kMemberFields[static_cast<std::size_t>(&member - kScopeMembers)].In(settings);
}

} // namespace

using zp::Variant;
using Args = std::span<Variant>;

void CZMBHScopeCtrl::SetAboutBoxService(AboutBoxService service) {
    std::lock_guard lock(gAboutMutex);
    AboutService() = std::move(service);
}

CZMBHScopeCtrl::CZMBHScopeCtrl(std::shared_ptr<zp::Clock> clock)
    : zp::Control(&ScopeClassInfo()), m_clock(clock ? std::move(clock) : zp::Clock::Steady()) {
    // A new control starts from the values a reset gives.
    ResetDefaults();
    BindInterface();
}

CZMBHScopeCtrl::~CZMBHScopeCtrl() {
    try {
        DestroyControlWindow();
    } catch (...) {
        // A sink that throws while the control goes away changes nothing.
    }
    StopPollTimer();
    m_timer.reset();
    UnloadBackEnd();
}

void CZMBHScopeCtrl::UnloadBackEnd() {
    m_record.Clear();
    // Closing the back end ends the process's device object, which every
    // control of the process shares.
    RecordKeeper::SettleAll();
    m_backEnd.UnloadBackEnd();
}

void CZMBHScopeCtrl::Modified() {
    SetModifiedFlag();
    if (const BackEndTable* t = Table()) t->SetDirty();
}

void CZMBHScopeCtrl::PlainSet(std::int32_t& field, const Variant& v) {
    const std::int32_t value = v.ToI2();
    if (value == field) return;
    field = value;
    Modified();
}

void CZMBHScopeCtrl::PlainSetBool(std::int32_t& field, const Variant& v) {
    const std::int32_t value = v.ToBool() ? -1 : 0;
    if (value == field) return;
    field = value;
    Modified();
}

void CZMBHScopeCtrl::PlainSet(float& field, const Variant& v) {
    const float value = v.ToR4();
    if (value == field) return;
    field = value;
    Modified();
}

void CZMBHScopeCtrl::StringSet(std::string& field, const Variant& v) {
    std::string value = v.ToString();
    if (value == field) return;
    field = std::move(value);
    Modified();
}

void CZMBHScopeCtrl::RequireRunTimeGet() const {
    if (!RunTime()) Raise(kErrGetNotSupported, kTextGetNotSupported);
}

void CZMBHScopeCtrl::BindInterface() {
    using namespace dispid;
    // Members with rules of their own are bound first; every other property
    // of the member table is a plain field of its type (a set that changes
    // the value marks the control modified). A member of the table left
    // without a binding is a fault of this file, found when the first
    // control is made.
    std::set<zp::DispId> bound;
    auto prop = [this, &bound](zp::DispId id, auto get, auto set) {
        BindProperty(id, std::move(get), std::move(set));
        bound.insert(id);
    };
    auto call = [this, &bound](zp::DispId id, auto f) {
        BindCall(id, std::move(f));
        bound.insert(id);
    };
    auto indexed = [this, &bound](zp::DispId id, auto get, auto set) {
        BindIndexed(id, std::move(get), std::move(set));
        bound.insert(id);
    };
    auto i16 = [](std::int32_t& f) { return [&f] { return Low16(f); }; };
    // A run-time-only value: get-not-supported at design time.
    auto stub = [this](auto value) {
        return [this, value] {
            RequireRunTimeGet();
            return value;
        };
    };
    // A read-only value: set-not-supported at run time, designTime otherwise.
    auto refused = [this](std::function<void()> designTime) {
        return [this, designTime](const Variant&) {
            if (RunTime()) Raise(kErrSetNotSupported, kTextSetNotSupported);
            if (designTime) designTime();
        };
    };
    auto markAndDirty = [this] { Modified(); };

    prop(
        kUnnamed, [] { return std::int16_t{0}; }, [](const Variant&) {});
    prop(CtlVersion, i16(m_s.CtlVersion), [this](const Variant& v) { m_s.CtlVersion = v.ToI2(); });
    prop(Product, stub(std::string()), refused([this] { SetModifiedFlag(); }));
    prop(
        ChnOffset, [this] { return m_s.Current.Offset; },
        [this](const Variant& v) {
            const float value = v.ToR4();
            if (!(value >= -4.0f && value <= 4.0f)) Raise(kErrInvalidValue, kTextInvalidValue);
            PlainSet(m_s.Current.Offset, Variant(value));
        });
    prop(ChnFullScale, stub(0.0f), refused(nullptr));
    prop(Chn_Samples, stub(std::int16_t{0}), refused(markAndDirty));
    prop(Action, i16(m_s.Action), [this](const Variant& v) { SetAction(v); });
    // Not a setting: neither stored nor marking the control modified.
    prop(
        Save_notes, [this] { return m_saveNotes; }, [this](const Variant& v) { m_saveNotes = v.ToString(); });
    prop(Status, stub(std::int16_t{0}), refused(nullptr));
    prop(ChnThis, i16(m_s.ChnThis), [this](const Variant& v) { SetChnThis(v); });
    prop(ChnNum, i16(m_s.ChnNum), [this](const Variant& v) { SetChnNum(v); });
    prop(
        SamplesPerChn,
        [this] {
            RequireRunTimeGet();
            return m_s.SamplesPerChn;
        },
        [this](const Variant& v) {
            const std::int32_t value = v.ToI4();
            if (value == m_s.SamplesPerChn) return;
            m_s.SamplesPerChn = value;
            Modified();
        });
    prop(
        MaxTriggerLevel,
        [this] {
            RequireRunTimeGet();
            return Table() ? Table()->MaxTriggerLevel() : 5.0f;
        },
        refused(nullptr));
    prop(
        MinTriggerLevel,
        [this] {
            RequireRunTimeGet();
            return Table() ? Table()->MinTriggerLevel() : -5.0f;
        },
        refused(nullptr));
    prop(
        MaxSampleRate,
        [this] {
            RequireRunTimeGet();
            return Table() ? Table()->MaxSampleRate() : 1e7f;
        },
        refused(markAndDirty));
    prop(
        SamplePeriod,
        [this] {
            RequireRunTimeGet();
            if (const BackEndTable* t = Table()) m_s.SamplePeriod = t->GetSamplePeriod();
            return m_s.SamplePeriod;
        },
        [this](const Variant& v) { PlainSet(m_s.SamplePeriod, v); });

    call(dispid::InitTDiv, [this](Args) { return InitTDiv(); });
    call(dispid::InitVDiv, [this](Args) { return InitVDiv(); });
    call(dispid::GetCodes, [this](Args a) { return CopySamples(a, true); });
    call(dispid::GetVolts, [this](Args a) { return CopySamples(a, false); });
    call(dispid::GetVDiv, [this](Args a) { return GetVDiv(a[0].ToI2()); });
    call(dispid::GetTDiv, [this](Args a) { return GetTDiv(a[0].ToI2()); });
    call(dispid::GetWave, [this](Args a) { return GetWave(a); });
    call(dispid::SetDataTable, [this](Args a) { return SetDataTable(a); });
    call(dispid::SetWaveTable, [this](Args a) { return SetWaveTable(a); });
    call(dispid::DriverOK,
         [](Args a) { return std::int16_t{BackEndFilePresent(a[0].ToI2()) ? std::int16_t{1} : std::int16_t{0}}; });
    call(dispid::VBLinkPostAdvise, [this](Args) { return VBLinkPostAdvise(); });
    indexed(
        Volts_Chn,
        [this](Args) {
            RequireRunTimeGet();
            return 0.0f;
        },
        [this](Args, const Variant&) {
            if (RunTime()) Raise(kErrSetNotSupported, kTextSetNotSupportedAtRunTime);
        });
    indexed(
        Mem_Chn,
        [this](Args) {
            RequireRunTimeGet();
            return std::int16_t{0};
        },
        [this](Args, const Variant&) {
            if (RunTime()) Raise(kErrSetNotSupported, kTextSetNotSupported);
        });
    call(zp::kDispIdAboutBox, [this](Args) { AboutBox(); });
    // The stock Enabled property is the base control's.
    bound.insert(zp::kDispIdEnabled);

    for (const ScopeMember& member : kScopeMembers) {
        if (bound.contains(member.id)) continue;
        const FieldRef field = FieldOf(member, m_s);
        if (member.kind != ScopeMemberKind::Property || std::holds_alternative<std::monostate>(field)) {
            throw std::logic_error("scope control member without a binding: " + std::string(member.name));
        }
        if (auto* f = std::get_if<std::int32_t*>(&field)) {
            std::int32_t& ref = **f;
            if (member.type == zp::VarType::Bool) {
                prop(
                    member.id, [&ref] { return ref != 0; }, [this, &ref](const Variant& v) { PlainSetBool(ref, v); });
            } else {
                prop(member.id, i16(ref), [this, &ref](const Variant& v) { PlainSet(ref, v); });
            }
        } else if (auto* r = std::get_if<float*>(&field)) {
            float& ref = **r;
            prop(
                member.id, [&ref] { return ref; }, [this, &ref](const Variant& v) { PlainSet(ref, v); });
        } else if (auto* t = std::get_if<std::string*>(&field)) {
            std::string& ref = **t;
            prop(
                member.id, [&ref] { return ref; }, [this, &ref](const Variant& v) { StringSet(ref, v); });
        }
    }
}

void CZMBHScopeCtrl::SetChnThis(const Variant& v) {
    const std::int32_t value = v.ToI2();
    if (value >= m_s.ChnNum || value < 0) Raise(kErrInvalidValue, kTextInvalidValueCaps);
    // Out and back in, even for the channel already selected.
    m_s.Channels[m_s.ChnThis] = m_s.Current;
    m_s.Current = m_s.Channels[value];
    if (value == m_s.ChnThis) return;
    m_s.ChnThis = value;
    Modified();
}

void CZMBHScopeCtrl::SetChnNum(const Variant& v) {
    const std::int32_t value = v.ToI2();
    if (m_s.ChnThis >= value || value < 1 || value > 4) Raise(kErrInvalidValue, kTextInvalidValue);
    for (std::int32_t i = m_s.ChnNum; i < value; ++i) m_s.Channels[i] = CtlChannelRecord{};
    if (value == m_s.ChnNum) return;
    m_s.ChnNum = value;
    Modified();
}

void CZMBHScopeCtrl::SetAction(const Variant& v) {
    const std::int32_t value = v.ToI2();
    if (value < act_Acquire || value > act_LoadDLL) Raise(kErrInvalidValue, kTextInvalidValueCaps);
    m_s.Action = value;
    m_saveFailure.clear();
    // The notes go with this save only, whether it is written or not.
    struct NotesSpent {
        std::string& notes;
        bool spent;
        ~NotesSpent() {
            if (spent) notes.clear();
        }
    } const notesSpent{m_saveNotes, value == act_Save};
    const std::int32_t result = ActionCommand(value);
    if (result != kResultOk) throw EngineError(result, m_s.DriverType, Table(), m_saveFailure);
}

void CZMBHScopeCtrl::AboutBox() {
    AboutBoxService service;
    {
        std::lock_guard lock(gAboutMutex);
        service = AboutService();
    }
    if (service) service("About ZMBHScope Control", {"ZMBHSCOP.OCX", "Zembra Control"});
}

void CZMBHScopeCtrl::InitRuntimeState() {
    for (std::int32_t i = 0; i < m_s.ChnNum && i < 4; ++i) m_s.Channels[i] = CtlChannelRecord{};
    m_s.Device = 0;
    m_s.Emulate = 0;
    m_s.Initialised = 0;
    m_s.Current.Enabled = 0;
    m_s.CtlVersion = 100;
    m_s.Acquisition = AcquisitionState{};
    StopPollTimer();
    m_timer = std::make_unique<zp::PeriodicTimer>(m_clock);
    // Nothing stays bound: a back end held from before is closed and released.
    UnloadBackEnd();
}

void CZMBHScopeCtrl::ResetDefaults() {
    for (const ScopeMember& member : kScopeMembers) {
        if (!member.reset) continue;
        const FieldRef field = FieldOf(member, m_s);
        if (auto* f = std::get_if<std::int32_t*>(&field)) {
            **f = static_cast<std::int32_t>(member.resetNumber);
        } else if (auto* r = std::get_if<float*>(&field)) {
            **r = static_cast<float>(member.resetNumber);
        } else if (auto* t = std::get_if<std::string*>(&field)) {
            **t = std::string(member.resetText);
        }
    }
}

void CZMBHScopeCtrl::OnResetState() {
    ResetDefaults();
    InitRuntimeState();
}

void CZMBHScopeCtrl::DoPropExchange(zp::PropExchange& px) {
    std::uint32_t version = 0x00010000;
    px.ExchangeVersion(version, 0x00010000);
    bool enabled = Enabled();
    px.Exchange("Enabled", enabled, true);
    if (px.IsLoading()) SetEnabled(enabled);

    // The stored members in their fixed order. Integers travel in 16 bits
    // unless the table says 32; a missing value is 0 (or empty).
    std::vector<const ScopeMember*> stored;
    for (const ScopeMember& member : kScopeMembers) {
        if (member.persist != Persist::None) stored.push_back(&member);
    }
    std::sort(stored.begin(), stored.end(),
              [](const ScopeMember* a, const ScopeMember* b) { return a->persistOrder < b->persistOrder; });
    for (const ScopeMember* member : stored) {
        const FieldRef field = FieldOf(*member, m_s);
        const std::string_view name = member->persistName;
        if (auto* f = std::get_if<std::int32_t*>(&field)) {
            std::int32_t& ref = **f;
            if (member->persist == Persist::Boolean) {
                px.ExchangeBool(name, ref, false);
            } else if (member->persist == Persist::Int32) {
                px.Exchange(name, ref, std::int32_t{0});
            } else {
                std::int16_t v = Low16(ref);
                px.Exchange(name, v, std::int16_t{0});
                if (px.IsLoading()) ref = v;
            }
        } else if (auto* r = std::get_if<float*>(&field)) {
            px.Exchange(name, **r, 0.0f);
        } else if (auto* t = std::get_if<std::string*>(&field)) {
            px.Exchange(name, **t, std::string_view{});
        }
    }

    if (px.IsLoading()) {
        // A bag from elsewhere may hold counts the record cannot index.
        if (m_s.ChnNum < 0 || m_s.ChnNum > 4) m_s.ChnNum = 0;
        if (m_s.ChnThis < 0 || m_s.ChnThis > 3 || (m_s.ChnNum > 0 && m_s.ChnThis >= m_s.ChnNum)) m_s.ChnThis = 0;
    }
}

std::intptr_t CZMBHScopeCtrl::WindowProc(const zp::Message& message) {
    const ScopeMessages& ids = Messages();
    // Nothing raised here may reach the event loop: it is kept for the host.
    try {
        if (message.id == ids.timerDone && ids.timerDone != 0) {
            OnTimerTick();
        } else if (message.id == ids.kavonet && ids.kavonet != 0) {
            ProcessMsgKavonet(static_cast<std::uint32_t>(message.wParam & 0xFFFF));
        }
    } catch (const zp::AutomationError& e) {
        m_handlerError = e;
    } catch (const std::exception& e) {
        m_handlerError = zp::AutomationError(zp::kE_Fail, e.what());
    } catch (...) {
        m_handlerError = zp::AutomationError(zp::kE_Fail, "unexpected failure in a message handler");
    }
    return 0;
}

void CZMBHScopeCtrl::CreateControlWindow() {
    if (m_window != 0) return;
    m_window = zp::CreateWindow([this](const zp::Message& m) { return WindowProc(m); });
    if (RunTime()) InitRuntimeState();
}

void CZMBHScopeCtrl::DestroyControlWindow() {
    if (m_window == 0) return;
    try {
        ActionCommand(act_Stop);
    } catch (...) {
        StopPollTimer();
        UnloadBackEnd();
        zp::DestroyWindow(m_window);
        m_window = 0;
        throw;
    }
    StopPollTimer();
    UnloadBackEnd();
    zp::DestroyWindow(m_window);
    m_window = 0;
}

} // namespace zembra::scopectl
