// The service-request control KavonetSR: members, execution, buffer lists,
// notifications.
#include "kvsr_ctrl.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "kv_bytes.h"
#include "kv_typelib_tables.h"
#include "zembra/platform/persist.h"

namespace zembra::kavonetctl {

namespace zp = zembra::platform;
using zp::RaiseError;
using zp::Variant;

namespace {

// The slot values of the buffer list. 0 marks a slot with no buffer; 0xFFFF marks a slot whose
// buffer is allocated on first write through AllocateOnDemand. IsRealHandle treats any other value
// as an engine buffer to free or resolve.
constexpr std::uint32_t kNoBuffer = 0;
constexpr std::uint32_t kAllocateLater = 0xFFFF;
constexpr const char* kInvalidValue = "OCX ERROR: Invalid Property Value";
constexpr const char* kInvalidIndex = "Invalid Property Array Index";
constexpr const char* kOcxInvalidIndex = "OCX ERROR: Invalid Property Array Index";
// 1032 bytes hold the timebase answer. Timebase reads an 8-byte header at bytes 0, 4 and 6, then
// up to 256 four-byte entries from byte 8 (8 + 256 × 4 = 1032).
constexpr std::size_t kTimebaseBytes = 1032;
constexpr int kTimebaseEntries = 256;
// A conversion whose offset or point count reaches 16000 is split by ChunkedConversion into
// requests of at most 16000 points.
constexpr int kChunkPoints = 16000;
constexpr int kErrNoDriver = 53;

bool IsRealHandle(std::uint32_t h) { return h != kNoBuffer && h != kAllocateLater; }

// Element bytes of an array that moves as raw memory, 0 for one that cannot.
std::size_t ArrayElementBytes(const zp::SafeArray& a) {
    switch (a.ElementType()) {
    case zp::VarType::I2:
        return 2;
    case zp::VarType::I4:
        return 4;
    case zp::VarType::R4:
        return 4;
    case zp::VarType::R8:
        return 8;
    default:
        return 0;
    }
}

// Returns the first element for the same four element types ArrayElementBytes accepts, and null
// for any other. The two functions therefore agree on which arrays move as raw memory.
void* ArrayData(zp::SafeArray& a) {
    switch (a.ElementType()) {
    case zp::VarType::I2:
        return a.Data<std::int16_t>().data();
    case zp::VarType::I4:
        return a.Data<std::int32_t>().data();
    case zp::VarType::R4:
        return a.Data<float>().data();
    case zp::VarType::R8:
        return a.Data<double>().data();
    default:
        return nullptr;
    }
}

} // namespace

// The timebase area is sized before anything maps it. The record's hWnd is the sink's window, the
// one whose callback leads to OnKavonet.
CKvsrCtrl::CKvsrCtrl(EngineLoader loader) : zp::Control(&KvsrClassInfo()) {
    m_timebase.resize(kTimebaseBytes);
    m_sink = std::make_unique<CKvNotifySink>(SinkKind::ServiceRequest,
                                             [this](std::uintptr_t w, std::intptr_t l) { return OnKavonet(w, l); });
    m_sr.hWnd = m_sink->Window();
    m_engine = std::make_unique<CKvEngine>(std::move(loader));
    BindMembers();
    BindEventMembers();
}

// Buffers are freed first, while the engine and its BufFree entry still exist. Closing the driver
// may raise and is swallowed, and the record mapping is dropped before the engine that created it.
CKvsrCtrl::~CKvsrCtrl() {
    // Buffers and lists go whatever state the binding is in.
    ReleaseAllBuffers();
    m_chanList.clear();
    if (!m_driverName.empty()) {
        try {
            SetDriverName(std::string());
        } catch (...) {}
    }
    if (m_recordAddress != 0) m_engine->Unmap(m_recordAddress);
    m_recordAddress = 0;
    m_engine.reset();
    m_sink.reset();
}

// One copy of the handler is kept here and another is handed to the engine.
void CKvsrCtrl::SetMessageBoxHandler(MessageBoxHandler handler) {
    m_messageBox = handler;
    m_engine->SetMessageBoxHandler(std::move(handler));
}

std::optional<zp::DispId> CKvsrCtrl::GetIdOfName(std::string_view name) const {
    if (const auto* m = FindMemberByName(KvsrClassInfo().dispatch, name)) return m->id;
    return std::nullopt;
}

void CKvsrCtrl::DoPropExchange(zp::PropExchange& px) {
    std::uint32_t version = 0x00040000;
    px.ExchangeVersion(version, 0x00040000);
    bool enabled = Enabled();
    px.Exchange("Enabled", enabled, true);
    if (px.IsLoading()) SetEnabled(enabled);
}

void CKvsrCtrl::Guard() const {
    if (!AmbientUserMode() && !m_propPageShown) RaiseError(zp::kErrSetNotPermitted);
}

// Reads a 16- or 32-bit field of the request record m_sr at a byte offset.
std::int16_t CKvsrCtrl::Get16(int offset) const {
    return Load<std::int16_t>(reinterpret_cast<const std::uint8_t*>(&m_sr) + offset);
}
std::int32_t CKvsrCtrl::Get32(int offset) const {
    return Load<std::int32_t>(reinterpret_cast<const std::uint8_t*>(&m_sr) + offset);
}
// Writes go through Rec(). Put16 keeps only the low 16 bits, so 70000 is stored as 4464.
void CKvsrCtrl::Put16(int offset, std::int32_t v) { StoreAt(Rec() + offset, static_cast<std::int16_t>(v)); }
void CKvsrCtrl::Put32(int offset, std::int32_t v) { StoreAt(Rec() + offset, v); }

// ---- Buffer lists ----

std::int16_t CKvsrCtrl::BufCount() const { return Load<std::int16_t>(m_inline.data()); }
// The list header takes 10 bytes: the count at byte 0, a file word at 2, a notify word at 4 and
// the 32-bit buffer size at 6. Four-byte handles follow from byte 10. The header lives in
// m_inline, which holds up to two handles itself.
std::int32_t CKvsrCtrl::BufSize() const { return Load<std::int32_t>(m_inline.data() + 6); }

// Up to two buffers use the inline list. Above two, the handles live in m_extra, whose header is a
// copy.
std::uint8_t* CKvsrCtrl::ListInUse() { return BufCount() > 2 ? m_extra.data() : m_inline.data(); }

std::size_t CKvsrCtrl::ListBytes() const {
    // A negative count counts as zero. A count of 3 gives 10 + 12 = 22 bytes.
    return 10u + 4u * static_cast<std::size_t>(std::max<std::int16_t>(BufCount(), 0));
}

// Slot i sits at byte 10 + 4i of the list in use, so index 1 is byte 14. Callers check the index
// against BufCount first.
std::uint32_t CKvsrCtrl::Handle(int index) { return Load<std::uint32_t>(ListInUse() + 10 + 4 * index); }
void CKvsrCtrl::SetHandle(int index, std::uint32_t handle) { StoreAt(ListInUse() + 10 + 4 * index, handle); }

void CKvsrCtrl::RefreshExtraHeader() {
    // Copies the inline header into m_extra, so a list handed to the engine carries the current
    // count and size. It must run before m_extra is mapped.
    if (BufCount() > 2 && m_extra.size() >= 10) std::memcpy(m_extra.data(), m_inline.data(), 10);
}

void CKvsrCtrl::FreeRealHandle(std::uint32_t handle) {
    // No-buffer and allocate-later slots are skipped, and nothing is freed when the BufFree entry
    // is missing.
    if (IsRealHandle(handle) && m_engine->Entries().BufFree) m_engine->Entries().BufFree(handle);
}

void CKvsrCtrl::SetBufCount(std::int32_t n) {
    if (n < 0) RaiseError(zp::kErrInvalidPropertyValue, kInvalidValue);
    m_engine->SelectCurrent();
    if (!m_engine->Entries().BufFree) RaiseError(zp::kErrInvalidCall, "OCX ERROR: BufFree not found!");
    // After the negative check the count is cut to 16 bits, so 70000 becomes 4464.
    n = static_cast<std::int16_t>(n);
    const int old = BufCount();
    if (n < old) {
        // The count is written only at the end, so during this loop Handle and SetHandle still
        // address the old list. Buffers are freed from the top slot down.
        for (int i = old - 1; i >= n; --i) {
            FreeRealHandle(Handle(i));
            SetHandle(i, kNoBuffer);
        }
        // When shrinking from more than two buffers to at most two, the surviving handles move
        // back into the inline slots and m_extra is released.
        if (old > 2 && n <= 2) {
            for (int i = 0; i < n; ++i) {
                StoreAt(m_inline.data() + 10 + 4 * i, Load<std::uint32_t>(m_extra.data() + 10 + 4 * i));
                StoreAt(m_extra.data() + 10 + 4 * i, kNoBuffer);
            }
            m_extra.clear();
            m_extra.shrink_to_fit();
        }
    } else if (n > old && n > 2) {
        std::vector<std::uint8_t> list;
        try {
            list.assign(10u + 4u * static_cast<std::size_t>(n), 0);
        } catch (const std::bad_alloc&) {
            RaiseError(zp::kErrOutOfMemory, "OCX ERROR: OUTOFMEMORY");
        }
        for (int i = 0; i < old; ++i) {
            // Each handle is read from m_extra when the old count exceeded two and from m_inline
            // otherwise. The source slot is then cleared, so each handle lives in one place only.
            std::uint8_t* from = old > 2 ? m_extra.data() + 10 + 4 * i : m_inline.data() + 10 + 4 * i;
            StoreAt(list.data() + 10 + 4 * i, Load<std::uint32_t>(from));
            StoreAt(from, kNoBuffer);
        }
        for (int i = old; i < n; ++i) StoreAt(list.data() + 10 + 4 * i, kAllocateLater);
        m_extra = std::move(list);
    } else if (n > old) {
        // Growing within two only marks the new inline slots for allocation on demand.
        for (int i = old; i < n; ++i) StoreAt(m_inline.data() + 10 + 4 * i, kAllocateLater);
    }
    // The new list's header is still zero at this point; RefreshExtraHeader copies the freshly
    // written count and size into it.
    StoreAt(m_inline.data(), static_cast<std::int16_t>(n));
    RefreshExtraHeader();
}

void CKvsrCtrl::SetBufSize(std::int32_t s) {
    m_engine->SelectCurrent();
    if (s < 0) RaiseError(zp::kErrInvalidPropertyValue, kInvalidValue);
    const std::int32_t old = BufSize();
    if (s == old) return;
    if (!m_engine->Entries().BufFree) RaiseError(zp::kErrInvalidCall, kInvalidValue);
    // Growing, or setting zero, discards every buffer. Shrinking to a smaller non-zero size keeps
    // the buffers and records only the new size. Example: 512 to 256 keeps them; 512 to 1024 frees
    // them all and marks each slot 0xFFFF.
    if (s == 0 || s > old) {
        for (int i = 0; i < BufCount(); ++i) {
            // With an old size of zero no slot can hold a buffer, so nothing is freed.
            if (old != 0) FreeRealHandle(Handle(i));
            SetHandle(i, s != 0 ? kAllocateLater : kNoBuffer);
        }
    }
    StoreAt(m_inline.data() + 6, s);
    RefreshExtraHeader();
}

std::uint32_t CKvsrCtrl::AllocateOnDemand(std::int32_t bytes) {
    // The allocation flags depend on the request mode. A zero or negative size, or any other mode,
    // leaves the slot deferred.
    if (bytes <= 0) return kAllocateLater;
    std::int32_t flags = 0;
    switch (m_sr.Req_mode) {
    case ke::KV_POLLED:
        flags = 0x02;
        break;
    case ke::KV_INTERRUPT:
        flags = 0x0E;
        break;
    case ke::KV_DMA: {
        // For DMA, a descriptor word picked by the subsystem decides. Subsystems outside 1–4
        // return before the table is read. A negative word means no allocation, and words below 4
        // and from 4 up select different flags.
        static const int dmaOffsets[] = {0, 174 + 118, 50 + 118, 378 + 74, 298 + 74};
        if (m_sr.Req_subsystem < 1 || m_sr.Req_subsystem > 4) return kAllocateLater;
        // The descriptor is fetched on demand, and a failed fetch raises "No LDD Available".
        if (!m_engine->Descriptor() && m_engine->FetchDescriptor(SinkWindow(), m_sr.Req_device) != zp::kS_OK)
            RaiseError(zp::kErrInvalidCall, "OCX ERROR: No LDD Available!");
        const auto* ldd = reinterpret_cast<const std::uint8_t*>(m_engine->Descriptor());
        const std::int16_t dma = Load<std::int16_t>(ldd + dmaOffsets[m_sr.Req_subsystem]);
        if (dma < 0) return kAllocateLater;
        flags = dma < 4 ? 0x5A : 0x6A;
        break;
    }
    default:
        return kAllocateLater;
    }
    // A missing BufAlloc entry or a zero handle returns allocate-later, which callers reject
    // through IsRealHandle.
    if (!m_engine->Entries().BufAlloc) return kAllocateLater;
    const ke::KvAddress h = m_engine->Entries().BufAlloc(flags, bytes);
    return h != 0 ? h : kAllocateLater;
}

void CKvsrCtrl::ReleaseAllBuffers() {
    for (int i = 0; i < BufCount(); ++i) FreeRealHandle(Handle(i));
    // Zeroing the inline header resets the count, file word, notify word and size, and so empties
    // the list.
    m_inline.fill(0);
    m_extra.clear();
}

// ---- Driver, execution ----

ke::KvAddress CKvsrCtrl::RecordAddress() {
    // The record is mapped once the engine is loaded and the address is cached. Before that the
    // result is 0.
    if (m_recordAddress == 0 && m_engine->IsLoaded()) m_recordAddress = m_engine->Map(&m_sr, sizeof m_sr);
    return m_recordAddress;
}

void CKvsrCtrl::SetDriverName(const std::string& name) {
    if (name == m_driverName) return;
    // A name the buffer cannot hold whole counts as one the engine refused.
    std::array<char, 128> buffer{};
    if (name.size() < buffer.size()) std::memcpy(buffer.data(), name.data(), name.size());
    // A refused open returns with the stored name and hDriver unchanged.
    if (m_engine->OpenDriver(SinkWindow(), buffer.data(), buffer.size()) != zp::kS_OK) return;
    buffer.back() = '\0';
    m_driverName = buffer.data();
    // After a successful open the record takes the driver handle and is mapped. The descriptor for
    // Req_device is fetched, with its result ignored, and bound property 2 is notified.
    m_sr.hDriver = m_engine->Driver();
    RecordAddress();
    m_engine->SelectCurrent();
    m_engine->FetchDescriptor(SinkWindow(), m_sr.Req_device);
    if (IsBindable(KvsrAttributes(), 2)) BoundPropertyChanged(2);
}

void CKvsrCtrl::Execute() {
    m_engine->SelectCurrent();
    // With no driver open, the record gets the invalid-request code and the engine is not called.
    // A missing Kavonet entry returns with Res_result unchanged.
    if (m_sr.hDriver == 0) {
        m_sr.Res_result = ke::kKvErrInvalidRequest;
        return;
    }
    const auto& e = m_engine->Entries();
    if (!e.Kavonet) return;
    // The header is refreshed before the list is mapped, so the engine sees the current count and
    // size.
    RefreshExtraHeader();
    MappedSpan list(*m_engine, ListInUse(), ListBytes());
    std::optional<MappedSpan> channels;
    if (!m_chanList.empty())
        channels.emplace(*m_engine, m_chanList.data(), m_chanList.size() * sizeof(ke::KvChannelEntry));
    m_sr.bufferList = list.address();
    m_sr.channelList = channels ? channels->address() : 0;
    // The option bits 13–15 held in m_opFlags are ORed into the operation, except for operation
    // 10.
    if (m_sr.Req_op != 10) m_sr.Req_op |= static_cast<std::int32_t>(static_cast<std::int16_t>(m_opFlags));
    // For subsystem 5, m_rateOutput (0–7) goes into bits 28–30 of the 32-bit field 22 bytes into
    // the timer union. A rate output of 5 ORs in 0x50000000.
    if (m_sr.Req_subsystem == 5) {
        const std::uint32_t pulses = static_cast<std::uint32_t>(Get32(kTimUnion + 22)) |
                                     (static_cast<std::uint32_t>(static_cast<std::uint16_t>(m_rateOutput)) << 28);
        Put32(kTimUnion + 22, static_cast<std::int32_t>(pulses));
    }
    if (e.SelectKavonet) e.SelectKavonet(m_sr.hDriver);
    e.Kavonet(&m_sr);
    // Bits 13–15 are taken back into m_opFlags and cleared from the operation: Req_op 0xA005
    // leaves m_opFlags 0xA000 and Req_op 5.
    m_opFlags = static_cast<std::uint16_t>(m_sr.Req_op & 0xE000);
    m_sr.Req_op &= 0x1FFF;
    // The mapped lists go with this call; their addresses are not left behind.
    m_sr.bufferList = 0;
    m_sr.channelList = 0;
}

// The number of channels one scan of the request covers (0 when unknown).
std::int32_t CKvsrCtrl::ChannelCount() {
    // With an explicit channel list, one scan covers its Sel_chan_N entries.
    if (!m_chanList.empty()) return m_sr.Sel_chan_N;
    if (m_sr.Sel_chan_N == 1) return 1;
    // Without a list, any Sel_chan_N other than 1 or 2 gives 0.
    if (m_sr.Sel_chan_N != 2) return 0;
    const int start = m_sr.Sel_chan_start;
    const int stop = m_sr.Sel_chan_stop;
    // Start 3 and stop 6 give 4 channels.
    if (stop >= start) return stop - start + 1;
    // A stop below the start wraps around the subsystem's channel total, so the descriptor is
    // needed.
    const auto* ldd = reinterpret_cast<const std::uint8_t*>(m_engine->Descriptor());
    if (!ldd) return 0;
    std::int32_t n = 0;
    switch (m_sr.Req_subsystem) {
    case 1:
        n = Load<std::int16_t>(ldd + 174 + 4);
        break;
    case 2:
        n = Load<std::int16_t>(ldd + 50 + 4);
        break;
    // Subsystem 3 counts every entry except those whose type word at byte 6 is 2 or 3. It stops at
    // the first entry that cannot be mapped and keeps the count it has reached.
    case 3: {
        const int total = Load<std::int16_t>(ldd + 378);
        const auto table = Load<ke::KvAddress>(ldd + 378 + 2);
        n = total;
        for (int i = 0; i < total; ++i) {
            const auto* all = static_cast<const std::uint8_t*>(m_engine->Resolve(table, 14u * (i + 1)));
            if (!all) break;
            const auto* entry = all + 14 * i;
            const std::int16_t type = Load<std::int16_t>(entry + 6);
            if (type == 2 || type == 3) --n;
        }
        break;
    }
    case 4:
        n = Load<std::int16_t>(ldd + 298);
        break;
    case 5:
        n = Load<std::int16_t>(ldd + 458);
        break;
    default:
        return 0;
    }
    // With a total of 16, start 14 and stop 1 give 1 + 16 - 14 + 1 = 4 channels (14, 15, 0, 1).
    return stop + n - start + 1;
}

std::int32_t CKvsrCtrl::BytesPerElement(std::int32_t dataType) {
    // Type 0 asks the engine how many bytes one sample takes, and 0 when that entry is missing.
    // Types 1–5 have fixed sizes, and any other type gives 0, which callers reject.
    switch (dataType) {
    case 0: {
        const auto& e = m_engine->Entries();
        return e.Samples2Bytes ? e.Samples2Bytes(m_sr.Req_device, m_sr.Req_subsystem, 1, 1) : 0;
    }
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 4;
    case 4:
        return 4;
    case 5:
        return 8;
    default:
        return 0;
    }
}

// ---- Notifications ----

std::intptr_t CKvsrCtrl::OnKavonet(std::uintptr_t wParam, std::intptr_t lParam) {
    m_engine->SelectCurrent();
    // The layout matches the LDD control, with a buffer number in bits 16–23. lParam 0x00031234
    // gives buffer 3, task 18, device 1, subsystem 5 and mode 0.
    const auto l = static_cast<std::uint32_t>(lParam);
    std::int16_t task = static_cast<std::int16_t>((l >> 8) & 0xFF);
    std::int16_t device = static_cast<std::int16_t>((l >> 5) & 0x7);
    std::int16_t subsystem = static_cast<std::int16_t>((l >> 2) & 0x7);
    std::int16_t mode = static_cast<std::int16_t>(l & 0x3);
    std::int16_t buffer = static_cast<std::int16_t>((l >> 16) & 0xFF);
    auto fire = [&](zp::DispId id) {
        Variant args[] = {Variant::Ref(task), Variant::Ref(device), Variant::Ref(subsystem), Variant::Ref(mode)};
        FireEvent(id, std::span<Variant>(args));
    };
    auto fireWithPosition = [&](zp::DispId id) {
        std::int32_t index = -1;
        std::int32_t element = -1;
        // Here the whole upper half is taken as an event handle. When GetEvent succeeds it fills
        // in the buffer and element positions; otherwise both stay -1.
        const std::int32_t handle = static_cast<std::int32_t>(l >> 16);
        const auto& e = m_engine->Entries();
        if (e.GetEvent && handle != 0) {
            ke::KvEventRecord record{12, -1, -1};
            if (e.GetEvent(&record, m_sr.hWnd, handle) == 0) {
                index = record.bufferIndex;
                element = record.elementIndex;
            }
        }
        Variant args[] = {Variant::Ref(task), Variant::Ref(device), Variant::Ref(subsystem),
                          Variant::Ref(mode), Variant::Ref(index),  Variant::Ref(element)};
        FireEvent(id, std::span<Variant>(args));
    };
    namespace ev = kvsr_eventid;
    switch (wParam) {
    case ke::KV_ServiceStart:
        fire(ev::ServiceStart);
        break;
    case ke::KV_ServiceDone:
    // Code 0x8001 raises the same ServiceDone event as KV_ServiceDone.
    case 0x8001: // ServiceDone, as the engine also sends it
        fire(ev::ServiceDone);
        break;
    case ke::KV_TimerTic:
        fire(ev::TimerTic);
        break;
    case ke::KV_CriticalError:
        fire(ev::CriticalError);
        break;
    case ke::KV_BufferFilled: {
        Variant args[] = {Variant::Ref(task), Variant::Ref(device), Variant::Ref(subsystem), Variant::Ref(mode),
                          Variant::Ref(buffer)};
        FireEvent(ev::BufferFilled, std::span<Variant>(args));
        break;
    }
    case ke::KV_DataLost:
        fireWithPosition(ev::DataLost);
        break;
    case ke::KV_StartEvent:
        fire(ev::StartEvent);
        break;
    case ke::KV_StopEvent:
        fireWithPosition(ev::StopEvent);
        break;
    case ke::KV_UserBreak:
        fire(ev::UserBreak);
        break;
    // Unknown codes raise no event, and every path returns 0.
    default:
        break;
    }
    return 0;
}

// ---- Members ----

void CKvsrCtrl::BindRequestField(const KvsrMember& m) {
    // The member's fields are copied into the lambdas, so each binding does not depend on the
    // table entry after this point.
    const int offset = m.offset;
    const bool guarded = m.guarded;
    const bool wide = m.read == KvsrRead::Field32;
    BindGet(m.id, [this, offset, guarded, wide](Args) -> Variant {
        if (guarded) Guard();
        return wide ? Variant(Get32(offset)) : Variant(Get16(offset));
    });
    // A member that cannot be written gets a getter only.
    if (m.write == KvsrWrite::None) return;
    const KvsrWrite write = m.write;
    const int max = m.max;
    const bool modifies = m.modifies;
    BindPut(m.id, [this, offset, write, max, modifies](Args, const Variant& v) {
        const std::int32_t value = v.ToI4();
        // Enum values must be 0 or more. A negative max means there is no upper bound, so with max
        // 3 a value of 4 raises.
        if (write == KvsrWrite::Enum && (value < 0 || (max >= 0 && value > max)))
            RaiseError(zp::kErrInvalidPropertyValue);
        if (modifies) SetModifiedFlag();
        if (write == KvsrWrite::Field16)
            Put16(offset, value);
        else
            Put32(offset, value);
    });
}

void CKvsrCtrl::BindMembers() {
    // The members that are fields of the request, from the member table.
    for (const KvsrMember& m : kKvsrMembers) {
        // Members marked Code are bound by hand below instead.
        if (m.read != KvsrRead::Code) BindRequestField(m);
    }

    // Request and result.
    BindGet(kvsr_dispid::Version_VBX, [this](Args) -> Variant {
        Guard();
        return Variant(std::int16_t{0});
    });
    BindGet(kvsr_dispid::Req_DLL_name, [this](Args) -> Variant { return Variant(m_driverName); });
    BindPut(kvsr_dispid::Req_DLL_name, [this](Args, const Variant& v) { SetDriverName(v.ToString()); });
    // The low 14 bits of Res_result are the result and bits 14–15 the severity: 0xC005 gives
    // result 5 and severity 3.
    BindGet(kvsr_dispid::Res_result, [this](Args) -> Variant {
        Guard();
        return Variant(static_cast<std::int16_t>(m_sr.Res_result & 0x3FFF));
    });
    BindGet(kvsr_dispid::Res_severity, [this](Args) -> Variant {
        Guard();
        return Variant(static_cast<std::int16_t>((m_sr.Res_result >> 14) & 0x3));
    });

    BindGet(kvsr_dispid::Sel_buf_N, [this](Args) -> Variant { return Variant(BufCount()); });
    BindPut(kvsr_dispid::Sel_buf_N, [this](Args, const Variant& v) { SetBufCount(v.ToI4()); });
    BindGet(kvsr_dispid::Sel_buf_file, [this](Args) -> Variant {
        Guard();
        // Reads the file word at byte 2 of the list header.
        return Variant(Load<std::int16_t>(m_inline.data() + 2));
    });
    BindGet(kvsr_dispid::Sel_buf_size, [this](Args) -> Variant { return Variant(BufSize()); });
    BindPut(kvsr_dispid::Sel_buf_size, [this](Args, const Variant& v) { SetBufSize(v.ToI4()); });
    // Samples are counted for the first channel: the first list entry when a channel list exists,
    // otherwise Sel_chan_start.
    BindGet(kvsr_dispid::Sel_buf_samples, [this](Args) -> Variant {
        Guard();
        m_engine->SelectCurrent();
        const auto& e = m_engine->Entries();
        if (!e.Bytes2Samples) RaiseError(zp::kErrInvalidCall);
        const std::int32_t channel = m_chanList.empty() ? m_sr.Sel_chan_start : m_chanList.front().channel;
        return Variant(e.Bytes2Samples(m_sr.Req_device, m_sr.Req_subsystem, channel, BufSize()));
    });
    // The sample count is converted to bytes and passed to SetBufSize, so growing this way also
    // discards the existing buffers.
    BindPut(kvsr_dispid::Sel_buf_samples, [this](Args, const Variant& v) {
        const std::int32_t samples = v.ToI4();
        m_engine->SelectCurrent();
        if (samples < 0) RaiseError(zp::kErrInvalidPropertyValue);
        const auto& e = m_engine->Entries();
        if (!e.Samples2Bytes) RaiseError(zp::kErrInvalidCall);
        const std::int32_t channel = m_chanList.empty() ? m_sr.Sel_chan_start : m_chanList.front().channel;
        SetBufSize(e.Samples2Bytes(m_sr.Req_device, m_sr.Req_subsystem, channel, samples));
    });
    BindGet(kvsr_dispid::Sel_chan_N, [this](Args) -> Variant { return Variant(m_sr.Sel_chan_N); });
    // A new channel count drops the explicit list. The first list write after this rebuilds it
    // with the new length.
    BindPut(kvsr_dispid::Sel_chan_N, [this](Args, const Variant& v) {
        const std::int32_t n = v.ToI4();
        if (n < 0) RaiseError(zp::kErrInvalidPropertyValue, kInvalidValue);
        m_chanList.clear();
        m_chanList.shrink_to_fit();
        m_sr.channelList = 0;
        m_sr.Sel_chan_N = static_cast<std::int16_t>(n);
    });
    auto version = [this](bool high) {
        Guard();
        m_engine->SelectCurrent();
        const auto& e = m_engine->Entries();
        // Both halves of the version need an open driver and the version entry, and otherwise
        // raise 53.
        if (m_sr.hDriver == 0 || !e.GetKavonetVersion) RaiseError(kErrNoDriver);
        const std::uint32_t v = e.GetKavonetVersion();
        return Variant(static_cast<std::int16_t>(high ? v >> 16 : v & 0xFFFF));
    };
    BindGet(kvsr_dispid::Version_driver, [version](Args) -> Variant { return version(false); });
    BindGet(kvsr_dispid::Version_interface, [version](Args) -> Variant { return version(true); });
    // Returns at most 127 characters of engine text for a message code. It needs an open driver
    // and the entry, and otherwise raises 53.
    auto engineText = [this](std::uint16_t code) {
        const auto& e = m_engine->Entries();
        if (m_sr.hDriver == 0 || !e.ReturnMessageString) RaiseError(kErrNoDriver);
        std::array<char, 128> buffer{};
        e.ReturnMessageString(m_sr.hWnd, code, buffer.data(), 127);
        buffer.back() = '\0';
        return std::string(buffer.data());
    };
    BindGet(kvsr_dispid::Message, [this, engineText](Args) -> Variant {
        // The invalid-request code has its own text. Any other result is looked up by the engine
        // as a 16-bit code.
        if (m_sr.Res_result == ke::kKvErrInvalidRequest) return Variant("Invalid service request");
        m_engine->SelectCurrent();
        return Variant(engineText(m_sr.Res_result));
    });
    BindGet(kvsr_dispid::Copyright, [this, engineText](Args) -> Variant {
        Guard();
        if (m_sr.hDriver == 0) RaiseError(kErrNoDriver);
        m_engine->SelectCurrent();
        return Variant(engineText(ke::kKvNoticeCode));
    });
    // Reading gives the last result. Writing any value runs Execute.
    BindGet(kvsr_dispid::SR_execute, [this](Args) -> Variant {
        Guard();
        return Variant(static_cast<std::int16_t>(m_sr.Res_result & 0x3FFF));
    });
    BindPut(kvsr_dispid::SR_execute, [this](Args, const Variant&) { Execute(); });
    // The value is ignored; writing only marks the control modified.
    BindGet(kvsr_dispid::ErrBase, [](Args) -> Variant { return Variant(std::int16_t{0}); });
    BindPut(kvsr_dispid::ErrBase, [this](Args, const Variant&) { SetModifiedFlag(); });
    BindGet(kvsr_dispid::Req_device, [this](Args) -> Variant { return Variant(m_sr.Req_device); });
    // The descriptor for the new device is fetched with its result ignored.
    BindPut(kvsr_dispid::Req_device, [this](Args, const Variant& v) {
        const std::int32_t device = v.ToI4();
        m_engine->SelectCurrent();
        SetModifiedFlag();
        m_sr.Req_device = static_cast<std::int16_t>(device);
        m_engine->FetchDescriptor(SinkWindow(), m_sr.Req_device);
    });
    auto flag = [this](zp::DispId id, std::uint16_t bit, bool modifies) {
        // The getter returns the masked bit, not a boolean: with auditOnly set it returns 32768.
        BindGet(id, [this, bit](Args) -> Variant { return Variant(static_cast<std::int32_t>(m_opFlags & bit)); });
        BindPut(id, [this, bit, modifies](Args, const Variant& v) {
            const bool on = v.ToBool();
            if (modifies) SetModifiedFlag();
            m_opFlags = static_cast<std::uint16_t>(on ? (m_opFlags | bit) : (m_opFlags & ~bit));
        });
    };
    flag(kvsr_dispid::Req_op_auditOnly, 0x8000, false);
    flag(kvsr_dispid::Req_op_noAudit, 0x4000, true);
    flag(kvsr_dispid::Req_op_edit, 0x2000, true);
    BindGet(kvsr_dispid::Sel_buf_notify,
            [this](Args) -> Variant { return Variant(Load<std::int16_t>(m_inline.data() + 4)); });
    BindPut(kvsr_dispid::Sel_buf_notify, [this](Args, const Variant& v) {
        const std::int32_t value = v.ToI4();
        SetModifiedFlag();
        StoreAt(m_inline.data() + 4, static_cast<std::int16_t>(value));
    });
    BindGet(kvsr_dispid::Sel_chan_simultaneousScan,
            [this](Args) -> Variant { return Variant(m_sr.Sel_chan_simultaneousScan != 0); });
    BindPut(kvsr_dispid::Sel_chan_simultaneousScan, [this](Args, const Variant& v) {
        // A numeric value is kept as given. A non-numeric true becomes -1 and false becomes 0.
        const std::int32_t value = v.IsNumeric() ? v.ToI4() : (v.ToBool() ? -1 : 0);
        SetModifiedFlag();
        m_sr.Sel_chan_simultaneousScan = value;
    });
    // Reads always give 0; writing only marks the control modified.
    BindGet(kvsr_dispid::Sel_taskFlags, [](Args) -> Variant { return Variant(std::int16_t{0}); });
    BindPut(kvsr_dispid::Sel_taskFlags, [this](Args, const Variant&) { SetModifiedFlag(); });
    BindGet(kvsr_dispid::bPropPageShown, [this](Args) -> Variant {
        Guard();
        return Variant(m_propPageShown);
    });
    BindPut(kvsr_dispid::bPropPageShown, [this](Args, const Variant& v) { m_propPageShown = v.ToBool(); });

    // Lists.
    BindGet(kvsr_dispid::Sel_buf_handles, [this](Args a) -> Variant {
        // The index must lie in 0 to BufCount()-1.
        Guard();
        const std::int32_t i = a[0].ToI4();
        if (i < 0 || i >= BufCount()) RaiseError(zp::kErrInvalidPropertyIndex, kInvalidIndex);
        m_engine->SelectCurrent();
        return Variant(static_cast<std::int32_t>(Handle(i)));
    });
    // The value is stored in the slot as given once the index is checked.
    BindPut(kvsr_dispid::Sel_buf_handles, [this](Args a, const Variant& v) {
        const std::int32_t i = a[0].ToI4();
        const auto handle = static_cast<std::uint32_t>(v.ToI4());
        if (i < 0 || i >= BufCount()) RaiseError(zp::kErrInvalidPropertyIndex, kInvalidIndex);
        SetHandle(i, handle);
    });
    // Indices are checked against Sel_chan_N, not against the list's size. Without a list, reads
    // return 0. The gain member raises with an empty text.
    auto channelEntry = [this](zp::DispId id, bool gain) {
        BindGet(id, [this, gain](Args a) -> Variant {
            Guard();
            const std::int32_t i = a[0].ToI4();
            if (i < 0 || i >= m_sr.Sel_chan_N)
                RaiseError(zp::kErrInvalidPropertyIndex, gain ? std::string() : std::string(kInvalidIndex));
            if (m_chanList.empty()) return Variant(std::int16_t{0});
            return Variant(gain ? m_chanList[i].gainCode : m_chanList[i].channel);
        });
        BindPut(id, [this, gain](Args a, const Variant& v) {
            const std::int32_t i = a[0].ToI4();
            const std::int32_t value = v.ToI4();
            if (i < 0 || i >= m_sr.Sel_chan_N)
                RaiseError(zp::kErrInvalidPropertyIndex, gain ? std::string() : std::string(kInvalidIndex));
            // The first write creates Sel_chan_N zeroed entries, then sets the requested half of
            // one entry.
            if (m_chanList.empty())
                m_chanList.assign(static_cast<std::size_t>(m_sr.Sel_chan_N), ke::KvChannelEntry{0, 0});
            (gain ? m_chanList[i].gainCode : m_chanList[i].channel) = static_cast<std::int16_t>(value);
        });
    };
    channelEntry(kvsr_dispid::Sel_chan_list, false);
    channelEntry(kvsr_dispid::Sel_chan_gainCodeList, true);
    auto sample = [this](zp::DispId id, int buffer) {
        auto check = [this, buffer](Args a) {
            m_engine->SelectCurrent();
            const std::int32_t i = a[0].ToI4();
            // Indices count 16-bit samples, so a size of 100 bytes allows indices 0–49. A buffer
            // number past the count, or a no-buffer slot, raises.
            if (buffer >= BufCount() || i < 0 || i >= BufSize() / 2)
                RaiseError(zp::kErrInvalidPropertyIndex, kOcxInvalidIndex);
            if (Handle(buffer) == kNoBuffer) RaiseError(zp::kErrInvalidPropertyIndex, kOcxInvalidIndex);
            return i;
        };
        BindGet(id, [this, buffer, check](Args a) -> Variant {
            Guard();
            const std::int32_t i = check(a);
            const std::uint32_t h = Handle(buffer);
            // A read from a buffer that has not been allocated yet raises; a write allocates it
            // instead.
            if (h == kAllocateLater) RaiseError(zp::kErrInvalidPropertyIndex, kOcxInvalidIndex);
            // The buffer from its handle through this sample must be one span.
            const auto* p =
                static_cast<const std::uint8_t*>(m_engine->Resolve(h, 2u * (static_cast<std::uint32_t>(i) + 1)));
            if (!p) RaiseError(zp::kErrInvalidPropertyIndex, kOcxInvalidIndex);
            return Variant(Load<std::int16_t>(p + 2 * i));
        });
        BindPut(id, [this, buffer, check](Args a, const Variant& v) {
            const std::int16_t value = v.ToI2();
            const std::int32_t i = check(a);
            std::uint32_t h = Handle(buffer);
            if (h == kAllocateLater) {
                const std::uint32_t allocated = AllocateOnDemand(BufSize());
                if (!IsRealHandle(allocated)) RaiseError(zp::kErrInvalidPropertyIndex, kOcxInvalidIndex);
                SetHandle(buffer, allocated);
                h = allocated;
            }
            auto* p = static_cast<std::uint8_t*>(m_engine->Resolve(h, 2u * (static_cast<std::uint32_t>(i) + 1)));
            if (!p) RaiseError(zp::kErrInvalidPropertyIndex, kOcxInvalidIndex);
            StoreAt(p + 2 * i, value);
        });
    };
    sample(kvsr_dispid::Buf_0, 0);
    sample(kvsr_dispid::Buf_1, 1);
    BindGet(kvsr_dispid::Evt_Tim_rateOutput, [this](Args) -> Variant {
        Guard();
        return Variant(m_rateOutput);
    });
    BindPut(kvsr_dispid::Evt_Tim_rateOutput, [this](Args, const Variant& v) {
        const std::int32_t value = v.ToI4();
        // Only 0–7 are accepted, since Execute places the value in bits 28–30.
        if (value < 0 || value > 7) RaiseError(zp::kErrInvalidPropertyValue);
        SetModifiedFlag();
        m_rateOutput = static_cast<std::int16_t>(value);
    });
    // Reading the record's address maps the record if the engine is loaded and it is not mapped
    // yet.
    BindGet(kvsr_dispid::hSR, [this](Args) -> Variant { return Variant(static_cast<std::int32_t>(RecordAddress())); });
    BindGet(kvsr_dispid::hWnd, [this](Args) -> Variant { return Variant(static_cast<std::int32_t>(SinkWindow())); });

    // Methods.
    BindCall(kvsr_dispid::KVInp, [this](Args a) { return PortIn(a[0].ToI2(), 1); });
    // Width 1 moves a byte and width 2 a 16-bit word.
    BindCall(kvsr_dispid::KVOutp, [this](Args a) { PortOut(a[0].ToI2(), a[1].ToI2(), 1); });
    BindCall(kvsr_dispid::KVInpW, [this](Args a) { return PortIn(a[0].ToI2(), 2); });
    BindCall(kvsr_dispid::KVOutpW, [this](Args a) { PortOut(a[0].ToI2(), a[1].ToI2(), 2); });
    // Makes the engine current and fetches one entry point by member pointer. A missing entry
    // raises invalid-call with the given text.
    auto entry = [this](auto pointer, const char* text) {
        m_engine->SelectCurrent();
        const auto fn = m_engine->Entries().*pointer;
        if (!fn) RaiseError(zp::kErrInvalidCall, text);
        return fn;
    };
    BindCall(kvsr_dispid::KVGain2Code, [this, entry](Args a) {
        const float gain = a[0].ToR4();
        return entry(&KvEntryPoints::Gain2Code, "OCX ERROR: Gain2Code function not found!")(m_sr.Req_device,
                                                                                            m_sr.Req_subsystem, gain);
    });
    BindCall(kvsr_dispid::KVCode2Gain, [this, entry](Args a) {
        const std::int16_t code = a[0].ToI2();
        float gain = 0;
        entry(&KvEntryPoints::Code2Gain, "OCX ERROR: Code2Gain function not found!")(m_sr.Req_device,
                                                                                     m_sr.Req_subsystem, code, &gain);
        return gain;
    });
    BindCall(kvsr_dispid::KVSecs2Tics, [this, entry](Args a) {
        const std::int16_t channel = a[0].ToI2();
        const float seconds = a[1].ToR4();
        return entry(&KvEntryPoints::Sec2Tics,
                     "OCX ERROR: Sec2Tics function not found!")(m_sr.Req_device, m_sr.Req_subsystem, channel, seconds);
    });
    BindCall(kvsr_dispid::KVTics2Secs, [this, entry](Args a) {
        const std::int16_t channel = a[0].ToI2();
        const std::int32_t tics = a[1].ToI4();
        float seconds = 0;
        entry(&KvEntryPoints::Tics2Sec, "OCX ERROR: Tics2Secs function not found!")(m_sr.Req_device, m_sr.Req_subsystem,
                                                                                    channel, tics, &seconds);
        return seconds;
    });
    BindCall(kvsr_dispid::KVBytes2Samples, [this, entry](Args a) {
        const std::int16_t channel = a[0].ToI2();
        const std::int32_t bytes = a[1].ToI4();
        return entry(&KvEntryPoints::Bytes2Samples, "OCX ERROR: Bytes2Samples function not found!")(
            m_sr.Req_device, m_sr.Req_subsystem, channel, bytes);
    });
    BindCall(kvsr_dispid::KVSamples2Bytes, [this, entry](Args a) {
        const std::int16_t channel = a[0].ToI2();
        const std::int32_t samples = a[1].ToI4();
        return entry(&KvEntryPoints::Samples2Bytes, "OCX ERROR: Samples2Bytes function not found!")(
            m_sr.Req_device, m_sr.Req_subsystem, channel, samples);
    });
    BindCall(kvsr_dispid::KVGain2Volts, [this](Args a) { return Gain2Volts(a[0].ToI2(), a[1].ToBool()); });
    BindCall(kvsr_dispid::KVVolts2Code, [this, entry](Args a) {
        const float volts = a[0].ToR4();
        return entry(&KvEntryPoints::Volts2Code,
                     "OCX ERROR: Volts2Code function not found!")(m_sr.Req_device, m_sr.Req_subsystem, volts);
    });
    BindCall(kvsr_dispid::KVCode2Volts, [this, entry](Args a) {
        const std::int32_t code = a[0].ToI4();
        float volts = 0;
        entry(&KvEntryPoints::Code2Volts,
              "OCX ERROR: Code2Volts function not found!")(m_sr.Req_device, m_sr.Req_subsystem, code, &volts);
        return volts;
    });
    BindCall(kvsr_dispid::KVMinSRPeriod, [this, entry](Args) {
        const auto fn = entry(&KvEntryPoints::KVMinPeriod, "OCX ERROR: KVMinPeriod function not found!");
        // Returns 1 when the engine's call returns 0, and 0 otherwise.
        return static_cast<std::int16_t>(fn(&m_sr) == 0 ? 1 : 0);
    });
    // The first form of each pair returns 0 at once when the data argument is empty and not by
    // reference; the VB form goes on to check the argument.
    BindCall(kvsr_dispid::Timebase, [this](Args a) { return Timebase(a, true); });
    BindCall(kvsr_dispid::VBTimebase, [this](Args a) { return Timebase(a, false); });
    BindCall(kvsr_dispid::ArrayBufferConvert, [this](Args a) { return ArrayBufferConvert(a, true); });
    BindCall(kvsr_dispid::VBArrayBufferConvert, [this](Args a) { return ArrayBufferConvert(a, false); });
    BindCall(kvsr_dispid::ArrayBufferXfer, [this](Args a) { return ArrayBufferXfer(a, true); });
    BindCall(kvsr_dispid::VBArrayBufferXfer, [this](Args a) { return ArrayBufferXfer(a, false); });
    BindCall(kvsr_dispid::Refresh, [this](Args) { Execute(); });
    BindCall(kvsr_dispid::AboutBox, [this](Args) {
        if (m_about) m_about("About Kavonet Service Request Control", "Kavonet Service Request Control, Version 4.0");
    });
}

void CKvsrCtrl::BindEventMembers() {
    // The three ids of each event member address the timer, start and stop unions in this order. A
    // zero id is skipped. A member at rel 4 is bound at its union's base plus 4.
    static const int unions[] = {kTimUnion, kStrUnion, kStpUnion};
    for (const auto& m : KvsrEventMembers()) {
        for (int b = 0; b < 3; ++b) {
            const zp::DispId id = m.ids[b];
            if (id == 0) continue;
            const int offset = unions[b] + m.rel;
            const bool wide = m.wideRead;
            // Only the timer union's ratePulses hides bits 28–30 on read, the bits Execute fills
            // from m_rateOutput.
            const bool hidePulseBits = b == 0 && std::string_view(m.member) == "ratePulses";
            BindGet(id, [this, offset, wide, hidePulseBits](Args) -> Variant {
                Guard();
                if (!wide) return Variant(Get16(offset));
                const std::int32_t v = Get32(offset);
                return Variant(hidePulseBits ? static_cast<std::int32_t>(static_cast<std::uint32_t>(v) & 0x8FFFFFFFu)
                                             : v);
            });
            const SetRule rule = m.rule;
            const int max = m.max;
            // Only dispatch id 141 marks the control modified when written.
            const bool modifies = id == 141;
            BindPut(id, [this, offset, rule, max, modifies](Args, const Variant& v) {
                const std::int32_t value = v.ToI4();
                if (rule == SetRule::Enum && (value < 0 || (max >= 0 && value > max)))
                    RaiseError(zp::kErrInvalidPropertyValue);
                if (modifies) SetModifiedFlag();
                if (rule == SetRule::Low16)
                    Put16(offset, value);
                else
                    Put32(offset, value);
            });
        }
    }
}

// ---- Methods ----

float CKvsrCtrl::Gain2Volts(std::int16_t code, bool maxVolts) {
    m_engine->SelectCurrent();
    // The Gain2Code entry must exist, and a descriptor is fetched if none is held.
    if (!m_engine->Entries().Gain2Code) RaiseError(zp::kErrInvalidCall, "OCX ERROR: Gain2Volts function not found!");
    if (!m_engine->Descriptor() && m_engine->FetchDescriptor(SinkWindow(), m_sr.Req_device) != zp::kS_OK)
        RaiseError(zp::kErrInvalidCall, "OCX ERROR: No LDD Available!");
    // Only subsystems 1 and 2 have gain data here; any other subsystem returns 0.
    int block = 0;
    if (m_sr.Req_subsystem == 1)
        block = 174;
    else if (m_sr.Req_subsystem == 2)
        block = 50;
    else
        return 0.0f;
    const auto* ldd = reinterpret_cast<const std::uint8_t*>(m_engine->Descriptor());
    const auto gains = Load<ke::KvAddress>(ldd + block + 18);
    const auto ranges = Load<ke::KvAddress>(ldd + block + 22);
    const auto* countField = gains != 0 ? m_engine->Resolve(gains, 2) : nullptr;
    // Without a gain table, the first range entry gives the volts: the float at byte 4 for the
    // maximum, otherwise the one at byte 0.
    if (!countField) {
        const auto* range = static_cast<const std::uint8_t*>(ranges != 0 ? m_engine->Resolve(ranges, 16) : nullptr);
        if (!range) return 0.0f;
        return Load<float>(range + (maxVolts ? 4 : 0));
    }
    const std::uint16_t count = Load<std::uint16_t>(countField);
    // Searches the 14-byte entries for the code in their first word and returns the float at byte
    // 10 or byte 6. It returns 0 when no entry matches or an entry cannot be mapped.
    for (std::uint32_t k = 0; k < count; ++k) {
        const auto* table = static_cast<const std::uint8_t*>(m_engine->Resolve(gains, 2u + 14u * (k + 1)));
        if (!table) break;
        const auto* e = table + 2 + 14 * k;
        if (Load<std::int16_t>(e) == code) return Load<float>(e + (maxVolts ? 10 : 6));
    }
    return 0.0f;
}

std::int32_t CKvsrCtrl::Timebase(Args args, bool byRefForm) {
    m_engine->SelectCurrent();
    Variant& times = args[3];
    // The first form returns 0 at once for an empty argument that is not by reference.
    if (byRefForm && !times.IsByRef() && times.IsEmpty()) return 0;
    if (!times.IsArray() || times.Array().ElementType() != zp::VarType::R4)
        RaiseError(zp::kErrInvalidPropertyValue, "OCX ERROR: Wrong Argument Type");
    const auto* ldd = m_engine->Descriptor();
    // Descriptors of version 256 or below are refused.
    if (!ldd || ldd->version <= 256) RaiseError(zp::kErrInvalidPropertyValue, kInvalidValue);
    // The period, cycle count and channel count come back through the first three arguments, which
    // must be by reference.
    if (!args[0].IsByRef() || !args[1].IsByRef() || !args[2].IsByRef())
        RaiseError(zp::kErrInvalidPropertyValue, "OCX ERROR: Invalid use of pointers");
    const auto& e = m_engine->Entries();
    if (!e.Tics2Sec) RaiseError(zp::kErrInvalidCall, "OCX ERROR: Tics2Sec not found!");
    if (m_timebase.size() < kTimebaseBytes) RaiseError(zp::kErrOutOfMemory, "OCX ERROR: Out of Memory");
    // The answer starts non-zero, so a missing Kavonet entry or a failed mapping ends in the
    // "Cannot Get Time base" error below.
    std::uint16_t answer = 1;
    {
        MappedSpan area(*m_engine, m_timebase.data(), m_timebase.size());
        // The engine times the request's own channels.
        std::optional<MappedSpan> channelList;
        if (!m_chanList.empty())
            channelList.emplace(*m_engine, m_chanList.data(), m_chanList.size() * sizeof(ke::KvChannelEntry));
        m_sr.channelList = channelList ? channelList->address() : 0;
        // The record m_sr itself is rewritten here (operation, start type and union) and keeps
        // these values after the call.
        m_sr.Req_op = ke::KV_CONVERT;
        m_sr.str.type = 12;
        m_sr.reserved150 = 0;
        // The start union carries the entry limit (256) and the engine address of the area the
        // answer is written into.
        Put16(kStrUnion, kTimebaseEntries);
        Put32(kStrUnion + 2, static_cast<std::int32_t>(area.address()));
        if (e.Kavonet && area.address() != 0) {
            if (e.SelectKavonet) e.SelectKavonet(m_sr.hDriver);
            answer = e.Kavonet(&m_sr);
        }
        m_sr.channelList = 0;
    }
    if (answer != 0) RaiseError(zp::kErrOutOfMemory, "OCX ERROR: Cannot Get Time base!");
    const std::uint32_t periodTics = Load<std::uint32_t>(m_timebase.data());
    const std::uint16_t cycles = Load<std::uint16_t>(m_timebase.data() + 4);
    const std::uint16_t channels = Load<std::uint16_t>(m_timebase.data() + 6);
    auto& array = times.Array();
    // Every cycle gives one time per channel: 4 cycles of 8 channels need an array of at least 32
    // floats.
    const std::size_t needed = static_cast<std::size_t>(cycles) * channels;
    if (array.Count(1) < needed) RaiseError(zp::kErrOutOfMemory, "OCX ERROR: Not enough array size");
    float secondsPerTic = 0;
    // Seconds per tic are taken from one tic of the channel in the timer union's first word. The
    // period and every entry are scaled by it.
    e.Tics2Sec(m_sr.Req_device, m_sr.Req_subsystem, Get16(kTimUnion), 1, &secondsPerTic);
    args[0].Store(Variant(static_cast<float>(static_cast<double>(periodTics) * secondsPerTic)));
    args[1].Store(Variant(static_cast<std::int16_t>(cycles)));
    args[2].Store(Variant(static_cast<std::int16_t>(channels)));
    auto data = array.Data<float>();
    // At most 256 entries are copied, and never more than the array holds.
    const std::size_t copied = std::min<std::size_t>({needed, static_cast<std::size_t>(kTimebaseEntries), data.size()});
    for (std::size_t i = 0; i < copied; ++i)
        data[i] = static_cast<float>(Load<std::uint32_t>(m_timebase.data() + 8 + 4 * i)) * secondsPerTic;
    return 0;
}

std::int32_t CKvsrCtrl::ArrayBufferConvert(Args args, bool byRefForm) {
    m_engine->SelectCurrent();
    const std::int16_t bufIndex = args[0].ToI2();
    const std::int32_t bufOffset = args[1].ToI4();
    const std::int32_t points = args[2].ToI4();
    Variant& data = args[3];
    const std::int32_t dataType = args[4].ToI2();
    const float scaling = args[5].ToR4();
    const float offsetValue = args[6].ToR4();
    if (byRefForm && !data.IsByRef() && data.IsEmpty()) return 0;

    const auto* ldd = m_engine->Descriptor();
    if (!ldd || ldd->version <= 256) RaiseError(zp::kErrInvalidPropertyValue, "OCX ERROR: Function Not Supported!");
    // One point with no buffers is the single-value form. It ignores the buffer index and converts
    // through a temporary.
    const bool single = points == 1 && BufCount() == 0;
    if (!single && (bufIndex < 0 || bufIndex >= BufCount()))
        RaiseError(zp::kErrInvalidPropertyIndex, "OCX ERROR: Invalid Buffer Index!");
    if (dataType < 0 || dataType > 5) RaiseError(zp::kErrInvalidPropertyValue, "OCX ERROR: Bad Data Type!");
    if (!m_engine->Entries().Samples2Bytes)
        RaiseError(zp::kErrInvalidPropertyValue, "OCX ERROR: Kavonet Driver Not Loaded!");
    bool toBuffer = false;
    // Subsystems 2 and 4 convert the caller's data into a buffer, and 1, 3 and 5 convert a buffer
    // into the data. Any other subsystem raises.
    switch (m_sr.Req_subsystem) {
    case 1:
    case 3:
    case 5:
        toBuffer = false;
        break;
    case 2:
    case 4:
        toBuffer = true;
        break;
    default:
        RaiseError(zp::kErrInvalidPropertyValue, "OCX ERROR: Invalid subsystem for this task!");
    }
    // Writing to a buffer allocates a deferred slot. Reading needs a buffer that already exists.
    if (!single) {
        const std::uint32_t h = Handle(bufIndex);
        if (toBuffer) {
            if (h == kNoBuffer)
                RaiseError(zp::kErrInvalidPropertyIndex,
                           BufCount() > 2 ? "OCX ERROR: Invalid Buffer Index!" : "OCX ERROR: Invalid buffer Index!");
            if (h == kAllocateLater) {
                const std::uint32_t allocated = AllocateOnDemand(BufSize());
                if (!IsRealHandle(allocated))
                    RaiseError(zp::kErrInvalidPropertyIndex, "OCX ERROR: Invalid Buffer Index!");
                SetHandle(bufIndex, allocated);
            }
        } else if (!IsRealHandle(h)) {
            RaiseError(zp::kErrInvalidPropertyIndex, "OCX ERROR: Invalid Buffer Index!");
        }
    }
    // The element size comes from the data type, with type 0 asking the engine; a size of 0
    // raises.
    const std::int32_t elementBytes = BytesPerElement(dataType);
    if (elementBytes <= 0 || elementBytes > 8)
        RaiseError(zp::kErrInvalidPropertyValue, "OCX ERROR: Kavonet Driver Not Loaded!");

    void* memory = nullptr;
    std::size_t memoryBytes = 0;
    std::array<std::uint8_t, 8> scalar{};
    const bool hasArray = data.IsArray();
    if (hasArray) {
        auto& array = data.Array();
        // The array needs at least points elements. The mapped size counts the array's own element
        // bytes, which ConversionRequest later checks against the points it moves.
        if (array.Size() < static_cast<std::size_t>(std::max(points, 0)))
            RaiseError(zp::kErrInvalidPropertyValue, "OCX Error: Array size too small!");
        memory = ArrayData(array);
        if (!memory && array.Size() > 0)
            RaiseError(zp::kErrInvalidPropertyValue, "OCX Error: Couldn't Lock SafeArray!");
        memoryBytes = array.Size() * ArrayElementBytes(array);
    } else if (!single) {
        RaiseError(zp::kErrInvalidPropertyValue, "OCX Error: Wrong Argument Type");
    } else {
        // One value travels through a temporary of the data type, never
        // through the variant's own storage.
        if (toBuffer) {
            // For a single value the variant's value is written into the temporary in the data
            // type's width before conversion.
            switch (dataType) {
            case 1:
                StoreAt(scalar.data(), static_cast<std::uint8_t>(data.ToI4()));
                break;
            case 2:
                StoreAt(scalar.data(), data.ToI2());
                break;
            case 3:
                StoreAt(scalar.data(), data.ToI4());
                break;
            case 4:
                StoreAt(scalar.data(), data.ToR4());
                break;
            case 5:
                StoreAt(scalar.data(), data.ToR8());
                break;
            default:
                if (elementBytes == 1)
                    StoreAt(scalar.data(), static_cast<std::uint8_t>(data.ToI4()));
                else if (elementBytes == 2)
                    StoreAt(scalar.data(), data.ToI2());
                else if (elementBytes == 4)
                    StoreAt(scalar.data(), data.ToI4());
                else
                    StoreAt(scalar.data(), static_cast<double>(data.ToR8()));
                break;
            }
        }
        memory = scalar.data();
        memoryBytes = static_cast<std::size_t>(elementBytes);
    }
    std::int32_t result = 0;
    {
        MappedSpan mapped(*m_engine, memory, memoryBytes);
        if (single)
            result = ChunkedConversion(0, mapped.address(), memoryBytes, 0, 1, scaling, offsetValue, dataType, true);
        else
            result = ChunkedConversion(bufIndex, mapped.address(), memoryBytes, bufOffset, points, scaling, offsetValue,
                                       dataType, false);
    }
    // After a successful single conversion out of a buffer, the temporary is read back in the data
    // type's width and stored into the variant; a byte comes back as int16.
    if (single && !hasArray && !toBuffer && result == 1) {
        switch (dataType) {
        case 1:
            data.Store(Variant(static_cast<std::int16_t>(Load<std::uint8_t>(scalar.data()))));
            break;
        case 2:
            data.Store(Variant(Load<std::int16_t>(scalar.data())));
            break;
        case 3:
            data.Store(Variant(Load<std::int32_t>(scalar.data())));
            break;
        case 4:
            data.Store(Variant(Load<float>(scalar.data())));
            break;
        case 5:
            data.Store(Variant(Load<double>(scalar.data())));
            break;
        default:
            if (elementBytes == 1)
                data.Store(Variant(static_cast<std::int16_t>(Load<std::uint8_t>(scalar.data()))));
            else if (elementBytes == 2)
                data.Store(Variant(Load<std::int16_t>(scalar.data())));
            else if (elementBytes == 4)
                data.Store(Variant(Load<std::int32_t>(scalar.data())));
            else
                data.Store(Variant(Load<double>(scalar.data())));
            break;
        }
    }
    return result;
}

std::int32_t CKvsrCtrl::ChunkedConversion(int bufIndex, ke::KvAddress data, std::size_t dataBytes, std::int32_t offset,
                                          std::int32_t count, float scaling, float offsetValue, std::int32_t dataType,
                                          bool single) {
    // Offsets and counts below 16000 go out as one request.
    if (offset < kChunkPoints && count < kChunkPoints)
        return ConversionRequest(bufIndex, data, dataBytes, offset, count, scaling, offsetValue, dataType, single);
    const auto& e = m_engine->Entries();
    const std::int32_t f = e.Samples2Bytes(m_sr.Req_device, m_sr.Req_subsystem, 1, 1);
    const std::int32_t g = BytesPerElement(dataType);
    RefreshExtraHeader();
    const std::uint32_t h = Handle(bufIndex);
    // The slot temporarily holds the handle advanced by offset × bytes per sample, so each request
    // starts at offset 0 from that point.
    std::uint32_t handle = h + static_cast<std::uint32_t>(offset) * static_cast<std::uint32_t>(f);
    SetHandle(bufIndex, handle);
    std::int32_t channels = ChannelCount();
    if (channels <= 0) channels = 1; // an unknown scan width moves one channel a point
    // The chunk is the largest multiple of the scan width not above 16000: 6 channels give 15996.
    // A count of 40000 then runs as two chunks of 15996 and a final 8008.
    const std::int32_t chunk = channels * (kChunkPoints / channels);
    std::int32_t result = 1;
    std::size_t done = 0;
    // After each chunk the handle advances chunk × bytes per sample and the data chunk × element
    // bytes. The loop stops at the first failure.
    for (std::int32_t k = 0; k < count / chunk; ++k) {
        result = ConversionRequest(bufIndex, data + static_cast<ke::KvAddress>(done),
                                   done <= dataBytes ? dataBytes - done : 0, 0, chunk, scaling, offsetValue, dataType,
                                   single);
        if (result == 0) break;
        handle += static_cast<std::uint32_t>(chunk) * static_cast<std::uint32_t>(f);
        SetHandle(bufIndex, handle);
        done += static_cast<std::size_t>(chunk) * static_cast<std::size_t>(g);
    }
    if (result != 0 && count % chunk != 0)
        result = ConversionRequest(bufIndex, data + static_cast<ke::KvAddress>(done),
                                   done <= dataBytes ? dataBytes - done : 0, 0, count % chunk, scaling, offsetValue,
                                   dataType, single);
    // The original handle goes back into the slot, unless it was 0.
    if (h != 0) SetHandle(bufIndex, h);
    return result;
}

std::int32_t CKvsrCtrl::ConversionRequest(int bufIndex, ke::KvAddress data, std::size_t dataBytes, std::int32_t offset,
                                          std::int32_t count, float scaling, float offsetValue, std::int32_t dataType,
                                          bool single) {
    // The engine moves count elements of the data type: the whole span must
    // be the caller's.
    const std::int64_t bytes = static_cast<std::int64_t>(count) * BytesPerElement(dataType);
    // A negative count, a zero address or a span larger than the mapped data returns 0 without
    // calling the engine.
    if (count < 0 || data == 0 || bytes > static_cast<std::int64_t>(dataBytes)) return 0;
    const auto& e = m_engine->Entries();
    // The request is sent as a copy, so the fields of m_sr stay as they were. Afterwards only the
    // 32-bit field at byte 30, and Res_result on failure, are copied back.
    ke::KvServiceRequest copy = m_sr;
    RefreshExtraHeader();
    std::optional<MappedSpan> list;
    // A single conversion passes no buffer list.
    if (!single) list.emplace(*m_engine, ListInUse(), ListBytes());
    std::optional<MappedSpan> channels;
    if (!m_chanList.empty())
        channels.emplace(*m_engine, m_chanList.data(), m_chanList.size() * sizeof(ke::KvChannelEntry));
    copy.bufferList = list ? list->address() : 0;
    copy.channelList = channels ? channels->address() : 0;
    copy.Req_op = ke::KV_CONVERT;
    copy.Req_mode = 0;
    copy.reserved150 = 0;
    copy.str.type = ke::KV_CONVERSION;
    // The start union takes the buffer index at 0, the offset at 2, the count at 4, the data
    // address at 6, the type at 10, the scale at 14 and the offset value at 18.
    auto* u = copy.str.u;
    StoreAt(u + 0, static_cast<std::int16_t>(bufIndex));
    StoreAt(u + 2, static_cast<std::int16_t>(offset));
    StoreAt(u + 4, static_cast<std::int16_t>(count));
    StoreAt(u + 6, data);
    StoreAt(u + 10, dataType);
    StoreAt(u + 14, scaling);
    StoreAt(u + 18, offsetValue);
    if (e.SelectKavonet) e.SelectKavonet(m_sr.hDriver);
    const std::uint16_t answer = e.Kavonet ? e.Kavonet(&copy) : ke::kKvErrInvalidRequest;
    Put32(30, Load<std::int32_t>(reinterpret_cast<const std::uint8_t*>(&copy) + 30));
    // Returns 1 on success and 0 on failure, and a failure copies the engine's result into m_sr.
    if (answer != 0) {
        m_sr.Res_result = copy.Res_result;
        return 0;
    }
    return 1;
}

std::int32_t CKvsrCtrl::ArrayBufferXfer(Args args, bool byRefForm) {
    m_engine->SelectCurrent();
    const std::int16_t index = args[0].ToI2();
    Variant& data = args[1];
    // Argument 2 picks the direction: true copies the array into the buffer, false copies the
    // buffer into the array.
    const bool toBuffer = args[2].ToBool();
    if (byRefForm && !data.IsByRef() && data.IsEmpty()) return 0;
    if (index < 0 || index >= BufCount()) RaiseError(zp::kErrInvalidPropertyIndex, "OCX Error: Invalid Buffer Index!");
    if (!data.IsArray()) RaiseError(zp::kErrInvalidPropertyValue, "OCX Error: Data Is Not a Byref Array!");
    auto& array = data.Array();
    const std::size_t elementBytes = ArrayElementBytes(array);
    if (elementBytes == 0) RaiseError(zp::kErrInvalidPropertyValue, "OCX Error: Couldn't Access Array Element!");
    std::uint32_t h = Handle(index);
    if (toBuffer) {
        if (h == kNoBuffer) RaiseError(zp::kErrInvalidPropertyIndex, "OCX Error: Invalid Buffer Index");
        if (h == kAllocateLater) {
            const std::uint32_t allocated = AllocateOnDemand(BufSize());
            if (!IsRealHandle(allocated)) RaiseError(zp::kErrInvalidPropertyIndex, "OCX Error: Invalid Buffer Index");
            SetHandle(index, allocated);
            h = allocated;
        }
    } else if (!IsRealHandle(h)) {
        RaiseError(zp::kErrInvalidPropertyIndex, "OCX Error: Invalid Buffer Index");
    }
    const auto size = static_cast<std::size_t>(std::max(BufSize(), 0));
    // The array's first dimension must hold BufSize bytes: a 1000-byte buffer needs at least 500
    // I2 elements.
    if (array.Count(1) * elementBytes < size)
        RaiseError(zp::kErrInvalidPropertyValue, "OCX Error: Array size too small!");
    if (size == 0) return 0;
    void* buffer = m_engine->Resolve(h, size);
    if (!buffer) RaiseError(zp::kErrInvalidPropertyIndex, "OCX Error: Invalid Buffer Index");
    void* memory = ArrayData(array);
    // Exactly BufSize bytes move as raw memory, whatever the element type.
    if (toBuffer)
        std::memcpy(buffer, memory, size);
    else
        std::memcpy(memory, buffer, size);
    return 0;
}

// ---- Ports ----

// Ports are the engine's simulated port space, never real hardware.
std::int16_t CKvsrCtrl::PortIn(std::int32_t port, int width) {
    m_engine->SelectCurrent();
    const auto& e = m_engine->Entries();
    const auto p = static_cast<std::uint16_t>(port);
    if (width == 1) {
        if (!e.KvPortIn) RaiseError(zp::kErrInvalidCall, "OCX ERROR: No port access!");
        // A port address is cut to 16 bits. A byte read is sign-extended, so 0xFF returns -1.
        return static_cast<std::int8_t>(e.KvPortIn(p));
    }
    if (!e.KvPortInW) RaiseError(zp::kErrInvalidCall, "OCX ERROR: No port access!");
    return static_cast<std::int16_t>(e.KvPortInW(p));
}

void CKvsrCtrl::PortOut(std::int32_t port, std::int32_t value, int width) {
    m_engine->SelectCurrent();
    const auto& e = m_engine->Entries();
    const auto p = static_cast<std::uint16_t>(port);
    if (width == 1) {
        if (!e.KvPortOut) RaiseError(zp::kErrInvalidCall, "OCX ERROR: No port access!");
        // Only the low 8 or 16 bits of the value are written, according to the width.
        e.KvPortOut(p, static_cast<std::uint8_t>(value & 0xFF));
        return;
    }
    if (!e.KvPortOutW) RaiseError(zp::kErrInvalidCall, "OCX ERROR: No port access!");
    e.KvPortOutW(p, static_cast<std::uint16_t>(value & 0xFFFF));
}

} // namespace zembra::kavonetctl
