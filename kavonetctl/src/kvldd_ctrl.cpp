// The logical-device control KavonetLDD: descriptor fields by table, the
// index rules of its tables, driver and device selection, notifications.
#include "kvldd_ctrl.h"

#include <array>
#include <cstring>

#include "kv_bytes.h"
#include "zembra/platform/persist.h"

namespace zembra::kavonetctl {

namespace zp = zembra::platform;
using zp::RaiseError;
using zp::Variant;

// The sink is created first with a callback into OnKavonet, then the engine, and only then
// BindMembers wires the dispatch ids. Every member lambda captures this, so each binding reads the
// control's current state when it is invoked.
CKvlddCtrl::CKvlddCtrl(EngineLoader loader) : zp::Control(&KvlddClassInfo()) {
    m_sink = std::make_unique<CKvNotifySink>(SinkKind::LogicalDevice,
                                             [this](std::uintptr_t w, std::intptr_t l) { return OnKavonet(w, l); });
    m_engine = std::make_unique<CKvEngine>(std::move(loader));
    BindMembers();
}

// Clearing the driver name runs inside try because a destructor must not let an automation error
// escape. After that, the sink, whose callback calls into the engine, is released before the
// engine itself.
CKvlddCtrl::~CKvlddCtrl() {
    try {
        SetDriverName(std::string());
    } catch (...) {}
    m_sink.reset();
    m_engine.reset();
}

// Looks the name up in the class's dispatch table. An unknown name yields nullopt rather than
// raising.
std::optional<zp::DispId> CKvlddCtrl::GetIdOfName(std::string_view name) const {
    if (const auto* m = FindMemberByName(KvlddClassInfo().dispatch, name)) return m->id;
    return std::nullopt;
}

// Persists a version word and the Enabled flag, whose default is true. On load the stored flag is
// applied through SetEnabled; on save only the current value is written out.
void CKvlddCtrl::DoPropExchange(zp::PropExchange& px) {
    std::uint32_t version = 0x00040000;
    px.ExchangeVersion(version, 0x00040000);
    bool enabled = Enabled();
    px.Exchange("Enabled", enabled, true);
    if (px.IsLoading()) SetEnabled(enabled);
}

void CKvlddCtrl::OnResetState() {
    // A driver already open stays open with its descriptor; only the
    // properties return to their defaults.
    m_driverName.clear();
    m_errBase = 0;
    m_device = 0;
    // With this flag false again, Guard raises at design time until the property page sets it once
    // more.
    m_propPageShown = false;
}

// Reads are allowed at run time (ambient user mode) or while the property page is shown. Anywhere
// else they raise kErrSetNotPermitted.
void CKvlddCtrl::Guard() const {
    if (!AmbientUserMode() && !m_propPageShown) RaiseError(zp::kErrSetNotPermitted);
}

// Every descriptor read passes through here before Record is dereferenced. An engine that is not
// ready raises 30119 with its fixed text.
void CKvlddCtrl::RequireDescriptor() const {
    if (!m_engine->IsReady()) RaiseError(kErrAccessingLdd, kAccessingLddText);
}

// A byte view of the engine's current descriptor. The field offsets used in this file are byte
// offsets into it.
const std::uint8_t* CKvlddCtrl::Record() const { return reinterpret_cast<const std::uint8_t*>(m_engine->Descriptor()); }

// Makes this control's engine current, then fetches the descriptor again for m_device. Any result
// other than S_OK raises invalid-property-value with the LDD access text.
void CKvlddCtrl::Refresh() {
    m_engine->SelectCurrent();
    if (m_engine->FetchDescriptor(SinkWindow(), m_device) != zp::kS_OK)
        RaiseError(zp::kErrInvalidPropertyValue, kAccessingLddText);
}

// An unchanged name returns at once, and so does a control whose sink has no window yet; in both
// cases the stored name stays as it was. A name such as "abc" is copied into the zero-filled
// buffer, while a name of 128 characters or more leaves the buffer all zeros.
void CKvlddCtrl::SetDriverName(const std::string& name) {
    if (name == m_driverName) return;
    if (SinkWindow() == 0) return;
    std::array<char, 128> buffer{};
    // A name the buffer cannot hold whole counts as one the engine refused.
    if (name.size() < buffer.size()) std::memcpy(buffer.data(), name.data(), name.size());
    if (m_engine->OpenDriver(SinkWindow(), buffer.data(), buffer.size()) != zp::kS_OK) return;
    // The last byte is forced to zero so the stored name ends inside the buffer. m_driverName then
    // takes the buffer as it stands after OpenDriver.
    buffer.back() = '\0';
    m_driverName = buffer.data();
    // The local guard's destructor reports property 2 whenever the function leaves past this
    // point, including through a raise from Refresh. Bound clients therefore see the new name even
    // when the descriptor fetch fails.
    struct Notify {
        CKvlddCtrl* self;
        ~Notify() {
            if (IsBindable(KvlddAttributes(), 2)) self->BoundPropertyChanged(2);
        }
    } notify{this};
    // An empty name closes the binding, and no descriptor is fetched for it.
    if (!m_driverName.empty()) Refresh();
}

const std::uint8_t* CKvlddCtrl::TableEntry(const LddField& field, std::int32_t index) const {
    const std::uint8_t* ldd = Record();
    // A zero base yields null. A base plus offset above 32 bits also yields null, so an offset can
    // never wrap a 32-bit address. Otherwise the engine maps length bytes at that address.
    auto resolve = [this](ke::KvAddress base, std::int64_t offset, std::size_t length) -> const std::uint8_t* {
        if (base == 0) return nullptr;
        const std::uint64_t address = static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(offset);
        if (address > 0xFFFFFFFFull) return nullptr;
        return static_cast<const std::uint8_t*>(m_engine->Resolve(static_cast<ke::KvAddress>(address), length));
    };
    // The index is checked against the count before anything is mapped. A table that cannot be
    // mapped raises nullError, which is invalid-property-value for DiChannels and Counters and
    // invalid-index for the others. Example: with entryBytes 14 and index 2, a span of 42 bytes is
    // mapped and the entry starts at byte 28 plus field.offset.
    auto bounded = [&](std::int32_t count, int pointerOffset, std::size_t entryBytes, int nullError) {
        if (index < 0 || index >= count) RaiseError(zp::kErrInvalidPropertyIndex);
        const auto table = Load<ke::KvAddress>(ldd + pointerOffset);
        // The table from its start through this entry must be one mapped span,
        // so an index past the table never reaches the memory beside it.
        const auto* start = resolve(table, 0, entryBytes * (static_cast<std::size_t>(index) + 1));
        if (!start) RaiseError(nullError);
        return start + entryBytes * static_cast<std::size_t>(index) + field.offset;
    };
    switch (field.table) {
    // The four slots lie inside the descriptor itself, so no mapping is needed. Example: offset
    // 40, stride 4 and index 3 give byte 52.
    case LddTable::Fixed4:
        if (index < 0 || index > 3) RaiseError(zp::kErrInvalidPropertyIndex);
        return ldd + field.offset + field.stride * index;
    // A gain table is a 2-byte count followed by 14-byte entries, and its pointer sits 18 bytes
    // into the field's block. Only the count is mapped first; then the span through the entry is
    // mapped. Index 3 needs 2 + 56 = 58 bytes, and its entry starts at byte 44.
    case LddTable::Gain: {
        if (index < 0) RaiseError(zp::kErrInvalidPropertyIndex);
        const auto table = Load<ke::KvAddress>(ldd + field.block + 18);
        const auto* count = resolve(table, 0, 2);
        if (!count || index >= Load<std::uint16_t>(count)) RaiseError(zp::kErrInvalidPropertyIndex);
        const auto* start = resolve(table, 0, 2 + 14 * (static_cast<std::size_t>(index) + 1));
        if (!start) RaiseError(zp::kErrInvalidPropertyIndex);
        return start + 2 + 14 * static_cast<std::size_t>(index) + field.offset;
    }
    case LddTable::Range:
        // The range count is an unsigned word, so it is never negative. The channel and counter
        // counts below are signed, and a negative count rejects every index.
        return bounded(Load<std::uint16_t>(ldd + field.block + 6), field.block + 22, 16, zp::kErrInvalidPropertyIndex);
    case LddTable::DoChannels:
        return bounded(Load<std::int16_t>(ldd + 298), 300, 14, zp::kErrInvalidPropertyIndex);
    case LddTable::DiChannels:
        return bounded(Load<std::int16_t>(ldd + 378), 380, 14, zp::kErrInvalidPropertyValue);
    case LddTable::Counters:
        return bounded(Load<std::int16_t>(ldd + 458), 460, 24, zp::kErrInvalidPropertyValue);
    case LddTable::None:
        break;
    }
    return ldd + field.offset;
}

// Guard runs first. A special field returns its own value; any other field is located, loaded
// according to src and converted according to ret.
Variant CKvlddCtrl::ReadField(const LddField& field, Args indices) {
    Guard();
    // Vendor and Model ask the engine for text, so its engine is made current before
    // RequireDescriptor checks it.
    if (field.special == LddSpecial::Vendor || field.special == LddSpecial::Model) m_engine->SelectCurrent();
    RequireDescriptor();
    const std::uint8_t* ldd = Record();
    // A table counts as defined when its pointer is non-zero and its first bytes can be mapped.
    auto tableDefined = [&](int pointerOffset, std::size_t bytes) {
        const auto table = Load<ke::KvAddress>(ldd + pointerOffset);
        return table != 0 && m_engine->Resolve(table, bytes) != nullptr;
    };
    switch (field.special) {
    case LddSpecial::None:
        break;
    case LddSpecial::Vendor:
    case LddSpecial::Model: {
        std::array<char, 128> buffer{};
        // The signed word is reinterpreted as unsigned, so -1 becomes code 65535. Without
        // ReturnMessageString the buffer stays zero and an empty string is returned.
        const auto code = static_cast<std::uint16_t>(Load<std::int16_t>(ldd + field.offset));
        if (m_engine->Entries().ReturnMessageString)
            m_engine->Entries().ReturnMessageString(SinkWindow(), code, buffer.data(), 127);
        buffer.back() = '\0';
        return Variant(std::string(buffer.data()));
    }
    case LddSpecial::IsIoMapped:
        // A zero word at byte 14 selects the I/O form. IoAddr then reads 16 bits at byte 12 and
        // MemAddr reads 32 bits there, and each returns 0 when the other form applies.
        return Variant(Load<std::uint16_t>(ldd + 14) == 0);
    case LddSpecial::IoAddr:
        return Variant(Load<std::uint16_t>(ldd + 14) == 0 ? Load<std::int16_t>(ldd + 12) : std::int16_t{0});
    case LddSpecial::MemAddr:
        return Variant(Load<std::uint16_t>(ldd + 14) == 0 ? std::int32_t{0} : Load<std::int32_t>(ldd + 12));
    case LddSpecial::GainDefined:
        return Variant(tableDefined(field.offset, 2));
    case LddSpecial::GainCount: {
        if (!tableDefined(field.offset, 2)) return Variant(std::int16_t{0});
        const auto table = Load<ke::KvAddress>(ldd + field.offset);
        // The unsigned count is reported as int16, so a count above 32767 reads back negative. It
        // is 0 when no table is defined.
        return Variant(static_cast<std::int16_t>(Load<std::uint16_t>(m_engine->Resolve(table, 2))));
    }
    case LddSpecial::RangeDefined:
        return Variant(tableDefined(field.offset, 1));
    case LddSpecial::Zero:
        return Variant(std::int32_t{0});
    case LddSpecial::InitFlag:
        // Refresh fetches the descriptor again before the flag is read. The read then goes through
        // a new Record() call rather than the ldd pointer taken earlier.
        Refresh();
        return Variant(Load<std::int32_t>(Record() + field.offset) != 0);
    }
    // Only indexed fields look at the arguments, using indices[0] converted to I4.
    const std::uint8_t* at = field.table == LddTable::None ? ldd + field.offset : TableEntry(field, indices[0].ToI4());
    std::int32_t value = 0;
    float real = 0;
    switch (field.src) {
    case LddSrc::I2:
        value = Load<std::int16_t>(at);
        break;
    case LddSrc::U2:
        value = Load<std::uint16_t>(at);
        break;
    case LddSrc::I4:
        value = Load<std::int32_t>(at);
        break;
    case LddSrc::Low16:
        // Only the low 16 bits are kept, read as a signed value: 0x0001FFFF gives -1.
        value = static_cast<std::int16_t>(Load<std::uint32_t>(at) & 0xFFFF);
        break;
    case LddSrc::R4:
        real = Load<float>(at);
        break;
    }
    switch (field.ret) {
    case LddRet::I2:
        return Variant(static_cast<std::int16_t>(value));
    case LddRet::I4:
        return Variant(value);
    case LddRet::Bool:
        return Variant(value != 0);
    case LddRet::R4:
        // An integer source is widened to float, so an I2 value of -3 returns -3.0f.
        return Variant(field.src == LddSrc::R4 ? real : static_cast<float>(value));
    // A String return falls through to an empty variant.
    case LddRet::String:
        break;
    }
    return Variant();
}

void CKvlddCtrl::BindMembers() {
    BindGet(1, [this](Args) -> Variant { return Variant(m_errBase); });
    BindPut(1, [this](Args, const Variant& v) { m_errBase = v.ToI2(); });
    BindGet(2, [this](Args) -> Variant { return Variant(m_driverName); });
    BindPut(2, [this](Args, const Variant& v) { SetDriverName(v.ToString()); });
    BindGet(3, [this](Args) -> Variant { return Variant(m_device); });
    // The device is stored first and the descriptor is then fetched with its result ignored. A
    // device without a descriptor therefore still becomes m_device, and bound id 3 is notified
    // either way.
    BindPut(3, [this](Args, const Variant& v) {
        const std::int16_t device = v.ToI2();
        m_engine->SelectCurrent();
        m_device = device;
        m_engine->FetchDescriptor(SinkWindow(), device);
        if (IsBindable(KvlddAttributes(), 3)) BoundPropertyChanged(3);
    });
    // Id 6 returns the high half of the engine's version and id 5 the low half: 0x00040002 gives 4
    // and 2. A missing entry raises 30118.
    auto version = [this](bool high) {
        Guard();
        m_engine->SelectCurrent();
        RequireDescriptor();
        if (!m_engine->Entries().GetKavonetVersion) RaiseError(kErrDriverNameInvalid, kDriverNameInvalidText);
        const std::uint32_t v = m_engine->Entries().GetKavonetVersion();
        return Variant(static_cast<std::int16_t>(high ? v >> 16 : v & 0xFFFF));
    };
    BindGet(5, [version](Args) -> Variant { return version(false); });
    BindGet(6, [version](Args) -> Variant { return version(true); });
    // These three ids pass the same checks as the other reads and then return 0.
    for (zp::DispId id : {81, 82, 83}) {
        BindGet(id, [this](Args) -> Variant {
            Guard();
            RequireDescriptor();
            return Variant(std::int16_t{0});
        });
    }
    BindGet(84, [this](Args) -> Variant { return Variant(m_propPageShown); });
    BindPut(84, [this](Args, const Variant& v) { m_propPageShown = v.ToBool(); });
    // Each table field's getter keeps a pointer to its entry in the range KvlddFields() returns,
    // so ReadField works from that entry on every call.
    for (const auto& field : KvlddFields()) {
        const LddField* f = &field;
        BindGet(field.id, [this, f](Args indices) { return ReadField(*f, indices); });
    }
    // Dispatch id -550 runs Refresh.
    BindCall(-550, [this](Args) { Refresh(); });
    BindCall(zp::kDispIdAboutBox, [this](Args) {
        if (m_about) m_about("About Kavonet LDD Control", "Kavonet LDD Control, Version 4.0");
    });
}

// Only KV_LDDChanged raises the update event, and the parameters are passed by reference. For
// lParam 0x1234 the fields are task 0x12 (18), device bits 5–7 (1), subsystem bits 2–4 (5) and
// mode bits 0–1 (0).
std::intptr_t CKvlddCtrl::OnKavonet(std::uintptr_t wParam, std::intptr_t lParam) {
    m_engine->SelectCurrent();
    if (wParam != ke::KV_LDDChanged) return 0;
    const auto l = static_cast<std::uint32_t>(lParam);
    std::int16_t task = static_cast<std::int16_t>((l >> 8) & 0xFF);
    std::int16_t device = static_cast<std::int16_t>((l >> 5) & 0x7);
    std::int16_t subsystem = static_cast<std::int16_t>((l >> 2) & 0x7);
    std::int16_t mode = static_cast<std::int16_t>(l & 0x3);
    Variant args[] = {Variant::Ref(task), Variant::Ref(device), Variant::Ref(subsystem), Variant::Ref(mode)};
    FireEvent(kLddUpdateEventId, std::span<Variant>(args));
    return 0;
}

} // namespace zembra::kavonetctl
