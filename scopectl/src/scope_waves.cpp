// Settings push to the back end, waveform access, the volts/div and time/div
// tables, data files, clipboard tables and the link source of the control.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "data_file.h"
#include "scope_ctrl.h"
#include "scope_errors.h"
#include "wave_table.h"

namespace zembra::scopectl {
namespace {

// The picture handed out to links: a 16 x 16 PNG, a green frame with a trace
// line on black.
constexpr unsigned char kLinkPicture[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x91, 0x68, 0x36, 0x00,
    0x00, 0x00, 0x1B, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0x60, 0x58, 0xC0, 0x40, 0x1A, 0x02, 0x63,
    0xA2, 0xC1, 0xA8, 0x06, 0x12, 0x34, 0x8C, 0xC6, 0xC3, 0x80, 0x07, 0x2B, 0x00, 0x02, 0xCA, 0x2E, 0x41,
    0xD0, 0x5A, 0xE4, 0x69, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// The volts/div steps used when there is no back end. InitVDiv reports their count, 10, in that
// case.
constexpr float kBuiltInVDiv[] = {0.005f, 0.01f, 0.02f, 0.05f, 0.1f, 0.2f, 0.5f, 1.0f, 2.0f, 5.0f};
// The time/div steps used when there is no back end. InitTDiv then reports 16, their count.
constexpr float kBuiltInTDiv[] = {1e-6f, 2e-6f,  5e-6f,  1e-5f,  2e-5f, 5e-5f, 1e-4f, 2e-4f,
                                  5e-4f, 0.001f, 0.002f, 0.005f, 0.01f, 0.02f, 0.05f, 0.1f};

// The reference type that holds a T as it is.
template <class T>
constexpr zp::VarType kStorageOf = std::is_same_v<T, float>          ? zp::VarType::R4
                                   : std::is_same_v<T, std::int32_t> ? zp::VarType::I4
                                                                     : zp::VarType::I2;

// Writes an output argument: through its reference, or into the argument
// itself when the caller passed a plain value. A reference to storage of
// the value's own type takes it as it is, without a Variant in between (the
// conversion would be the identity); any other reference converts.
template <class T>
void WriteOut(zp::Variant& arg, T value) {
    // kStorageOf maps every type other than float and int32 to I2, so this assertion keeps a T
    // from being written through a target of another width.
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int16_t>);
    if (arg.IsByRef()) {
        const zp::ByRef& ref = arg.Reference();
        // Example: a float sent to a reference whose target is R4 goes straight into the caller's
        // float. A float sent to a reference whose target is I4 does not match, so it goes to a
        // Variant target or to Store.
        if (ref.TargetType() == kStorageOf<T>) {
            // The caller's own storage, handed over writable as a reference.
            *static_cast<T*>(const_cast<void*>(ref.Target())) = value;
            return;
        }
        // A reference to a Variant receives the value wrapped in a Variant that keeps its own
        // type.
        if (zp::Variant* target = ref.VariantTarget()) {
            *target = zp::Variant(value);
            return;
        }
    }
    // Reached for by-value arguments and for references whose target is neither storage of T's own
    // type nor a Variant.
    arg.Store(zp::Variant(value));
}

// The same for an address, which only a Variant holds.
void WriteOutAddress(zp::Variant& arg, const void* address) {
    // Only a reference to a Variant receives the address. Any other reference falls through to
    // Store, like a plain value.
    if (arg.IsByRef()) {
        if (zp::Variant* target = arg.Reference().VariantTarget()) {
            *target = zp::Variant::FromPointer(address);
            return;
        }
    }
    arg.Store(zp::Variant::FromPointer(address));
}

// The wave descriptor of a channel as GetWave reports it.
WaveVector Describe(const BackEndTable& t, std::int32_t chn) {
    // Value-initialised, so fields not set below stay zero.
    WaveVector w{};
    const auto n = static_cast<std::uint16_t>(t.GetnPoints(chn));
    w.deltaT = t.GetSamplePeriod();
    w.pData = t.GetVolts(chn);
    w.startT = static_cast<float>(t.GetStartT(chn));
    w.nMaxPoints = t.GetSamplesPerChn();
    w.nBits = static_cast<std::int16_t>(t.GetnBits());
    // With incr 1 the tables read every sample in turn, since they index pData at j * incr.
    w.incr = 1;
    w.nPoints = n;
    return w;
}

// A descriptor from a method's arguments: startT, deltaT, nPoints,
// nMaxPoints, nBits and incr in that order, and the samples' address.
WaveVector DescriptorOf(std::span<const zp::Variant> fields, const zp::Variant& address) {
    // fields needs at least six entries. Each entry is converted to the width of its descriptor
    // field (R4, I4 or I2).
    WaveVector w{};
    w.startT = fields[0].ToR4();
    w.deltaT = fields[1].ToR4();
    w.nPoints = fields[2].ToI4();
    w.nMaxPoints = fields[3].ToI4();
    w.nBits = fields[4].ToI2();
    w.incr = fields[5].ToI2();
    w.pData = reinterpret_cast<float*>(address.ToAddress());
    return w;
}

} // namespace

using zp::Variant;

void CZMBHScopeCtrl::SaveCurrentChannel() {
    // Any ChnThis outside 0 to 3, such as a negative one, leaves every slot as it was.
    if (m_s.ChnThis >= 0 && m_s.ChnThis < 4) m_s.Channels[m_s.ChnThis] = m_s.Current;
}

void CZMBHScopeCtrl::PushSettingsToBackEnd() {
    const BackEndTable* t = Table();
    // Nothing is pushed when there is no back end or when it reports a clean state. Repeated calls
    // between changes then cost one IsDirty query each.
    if (!t || t->IsDirty() == 0) return;
    // A record taken under other settings is not this back end's any more;
    // one taken under the same ones still is.
    std::vector<double> pushed{static_cast<double>(m_s.BoardType),
                               static_cast<double>(m_s.BaseAddr),
                               static_cast<double>(m_s.NumExp),
                               static_cast<double>(m_s.Emulate),
                               static_cast<double>(m_s.ChnNum),
                               static_cast<double>(m_s.TriggerMode),
                               static_cast<double>(m_s.TriggerType),
                               static_cast<double>(m_s.TriggerChannel),
                               m_s.TriggerDelay,
                               m_s.TriggerLevelHi,
                               m_s.TriggerLevelLo,
                               static_cast<double>(m_s.TriggerMethod),
                               static_cast<double>(m_s.Timebase),
                               m_s.SamplePeriod,
                               static_cast<double>(m_s.SamplesPerChn),
                               m_s.SweepTime};
    // Only the first ChnNum channels join the snapshot, and at most four. A change to a channel at
    // or beyond ChnNum therefore does not clear the record.
    for (std::int32_t i = 0; i < m_s.ChnNum && i < 4; ++i) {
        const CtlChannelRecord& r = m_s.Channels[i];
        pushed.insert(pushed.end(), {static_cast<double>(r.Attitude), static_cast<double>(r.Coupling),
                                     static_cast<double>(r.PhyMapping), static_cast<double>(r.Enabled), r.Offset,
                                     static_cast<double>(r.Sensitivity)});
    }
    // Compares whole vectors, so a different channel count clears the record just as a changed
    // field does.
    if (pushed != m_lastPush) m_record.Clear();
    m_lastPush = std::move(pushed);
    RecordKeeper::SettleAll(); // a record pushed the same settings stays: taken before they are set
    // Board configuration goes first and Setup last. ClearDirty comes only after Setup, so IsDirty
    // stays set until the whole sequence has run.
    t->SetConfig(m_s.BoardType, static_cast<std::int16_t>(m_s.BaseAddr), m_s.NumExp, m_s.Emulate);
    t->SetChnNum(m_s.ChnNum);
    t->SetClockSource(0);
    for (std::int32_t i = 0; i < m_s.ChnNum && i < 4; ++i) {
        const CtlChannelRecord& r = m_s.Channels[i];
        t->SetChannel(i, r.Attitude, r.Coupling, r.PhyMapping, r.Enabled, r.Offset, r.Sensitivity);
    }
    t->SetTrigger(m_s.TriggerMode, m_s.TriggerType, m_s.TriggerChannel, m_s.TriggerDelay, m_s.TriggerLevelHi,
                  m_s.TriggerLevelLo, m_s.TriggerMethod);
    // Queried after the SetChannel calls, so SetTimebase gets whatever count the back end derives
    // from the channels just pushed.
    const std::int32_t active = t->GetActiveChnNum();
    t->SetTimebase(m_s.Timebase, m_s.SamplePeriod, active);
    t->SetSamplesNum(m_s.SamplesPerChn, m_s.SweepTime);
    t->Setup();
    t->ClearDirty();
}

std::optional<WaveSpan> CZMBHScopeCtrl::DescribeChannel(std::int16_t chn) const {
    // chn equal to ChnNum is in range but gives no wave; only a negative or larger number raises.
    // With ChnNum 2, chn 2 gives nullopt and chn 3 raises.
    if (chn < 0 || chn > m_s.ChnNum) Raise(kErrChnOutOfRange, kTextChnOutOfRange);
    const BackEndTable* t = Table();
    // A disabled channel or a missing back end also gives no wave, not an error.
    if (chn == m_s.ChnNum || !m_s.Channels[chn].Enabled || !t) return std::nullopt;
    return SpanOf(Describe(*t, chn));
}

std::int16_t CZMBHScopeCtrl::ChannelWave(std::int16_t chn, WaveSpan& wave) {
    std::optional<WaveSpan> w;
    try {
        w = DescribeChannel(chn);
    } catch (zp::AutomationError& e) {
        // Named as a late-bound call names its errors: by the control's class.
        if (const zp::ClassInfo* info = TypeInfo(); info && e.source().empty())
            e.SetSource(info->progId.empty() ? info->name : info->progId);
        throw;
    }
    // When there is no wave, the caller's wave is left as it was and the count returned is 0.
    if (!w) return 0;
    wave = *w;
    // The count is narrowed to 16 bits for the return value.
    return static_cast<std::int16_t>(w->count);
}

std::int16_t CZMBHScopeCtrl::GetWave(std::span<Variant> args) {
    // args[7] carries the channel. args[0] to args[6] are outputs, and they are written only when
    // a wave exists.
    const std::optional<WaveSpan> w = DescribeChannel(args[7].ToI2());
    if (!w) return 0;
    WriteOut(args[0], w->startT);
    WriteOut(args[1], w->deltaT);
    WriteOut(args[2], w->count);
    WriteOut(args[3], w->capacity);
    WriteOut(args[4], w->nBits);
    // Only a Variant can carry the sample address, hence the separate writer.
    WriteOutAddress(args[5], w->data);
    WriteOut(args[6], w->incr);
    return static_cast<std::int16_t>(w->count);
}

// With codes true, raw codes go into an I2 array; with codes false, volts go into an R4 array.
std::int16_t CZMBHScopeCtrl::CopySamples(std::span<Variant> args, bool codes) {
    Variant& buffer = args[0];
    const zp::VarType wanted = codes ? zp::VarType::I2 : zp::VarType::R4;
    // The buffer must be an array of exactly the element type the mode needs, or the call raises.
    if (!buffer.IsArray() || buffer.Array().ElementType() != wanted) Raise(kErrInvalidParameter, kTextInvalidParameter);
    const std::int32_t chn = args[1].ToI2();
    if (chn < 0 || chn > m_s.ChnNum) Raise(kErrChnOutOfRange, kTextChnOutOfRange);
    // chn equal to ChnNum passes the range check. It raises here only when it is 4 or its channel
    // is disabled; otherwise nothing is copied and 0 is returned.
    if (chn >= 4 || !m_s.Channels[chn].Enabled) Raise(kErrChannelDisabled, kTextChannelDisabled);
    const BackEndTable* t = Table();
    if (t && chn < m_s.ChnNum) {
        zp::SafeArray& array = buffer.Array();
        const std::int32_t n = t->GetnPoints(chn);
        if (codes) {
            std::span<std::int16_t> out = array.Data<std::int16_t>();
            const std::int16_t* in = t->GetCodes(chn);
            // Copies the smaller of the point count and the array length. For example, 16000
            // points into a 1000-element array copies 1000. A negative count or a null source
            // copies nothing.
            const std::size_t count = std::min<std::size_t>(n > 0 ? static_cast<std::size_t>(n) : 0, out.size());
            if (in && count) std::memcpy(out.data(), in, count * sizeof(std::int16_t));
        } else {
            std::span<float> out = array.Data<float>();
            const float* in = t->GetVolts(chn);
            const std::size_t count = std::min<std::size_t>(n > 0 ? static_cast<std::size_t>(n) : 0, out.size());
            if (in && count) std::memcpy(out.data(), in, count * sizeof(float));
        }
    }
    // Always 0 when the method returns; failures raise instead.
    return 0;
}

float CZMBHScopeCtrl::GetVDiv(std::int16_t index) const {
    // With a back end present, its own table answers every index, unchecked here.
    if (const BackEndTable* t = Table()) return t->GetVDiv(index);
    // Without a back end, indexes 0 to 8 read kBuiltInVDiv and any other index gives 5.0.
    return index >= 0 && index <= 8 ? kBuiltInVDiv[index] : 5.0f;
}

float CZMBHScopeCtrl::GetTDiv(std::int16_t index) const {
    if (const BackEndTable* t = Table()) return t->GetTDiv(index);
    // Without a back end, indexes 0 to 14 read kBuiltInTDiv and any other index gives 0.1.
    return index >= 0 && index <= 14 ? kBuiltInTDiv[index] : 0.1f;
}

std::int16_t CZMBHScopeCtrl::InitVDiv() {
    // SetConfig runs first, with the same four settings that PushSettingsToBackEnd passes to
    // SetConfig.
    const BackEndTable* t = ReleasingTable();
    // With no back end, the answer is the length of the built-in table.
    if (!t) return 10;
    t->SetConfig(m_s.BoardType, m_s.BaseAddr, m_s.NumExp, m_s.Emulate);
    return static_cast<std::int16_t>(t->InitVDiv(static_cast<std::int32_t>(m_window)));
}

std::int16_t CZMBHScopeCtrl::InitTDiv() {
    const BackEndTable* t = Table();
    // With no back end, the answer is 16, the length of kBuiltInTDiv.
    if (!t) return 16;
    return static_cast<std::int16_t>(t->InitTDiv(static_cast<std::int32_t>(m_window)));
}

std::int32_t CZMBHScopeCtrl::SetDataTable(std::span<Variant> args) {
    const auto window = static_cast<zp::WindowHandle>(args[0].ToI4());
    // More than four waves are cut to four. Zero or a negative count still reaches PutWaveTable,
    // which then puts nothing and returns 0.
    const std::int16_t waves = std::min<std::int16_t>(args[1].ToI2(), 4);
    // One descriptor for all four, each wave at its own address.
    WaveVector table[4]{};
    // args[2] to args[7] are the shared fields, args[8] is the table type and args[9] to args[12]
    // are the four addresses, so 13 arguments are read.
    for (int i = 0; i < 4; ++i) table[i] = DescriptorOf(args.subspan(2, 6), args[9 + i]);
    return static_cast<std::int32_t>(PutWaveTable(window, waves, std::span<WaveVector>(table, 4), args[8].ToI2()));
}

std::int32_t CZMBHScopeCtrl::SetWaveTable(std::span<Variant> args) {
    // hWnd, nWaves, uType, then seven fields for each of four waves.
    constexpr std::size_t kLead = 3;
    constexpr std::size_t kFields = 7;
    const auto window = static_cast<zp::WindowHandle>(args[0].ToI4());
    // Unlike SetDataTable, this clamps the count at both ends, to 0..4.
    const std::int16_t waves = std::clamp<std::int16_t>(args[1].ToI2(), 0, 4);
    WaveVector table[4]{};
    for (std::size_t i = 0; i < 4; ++i) {
        // Wave i's fields start at 3 + 7i, so wave 0 starts at args[3] and wave 3 at args[24]; 31
        // arguments are read.
        const std::span<Variant> f = args.subspan(kLead + i * kFields, kFields);
        table[i] = DescriptorOf(f.first(6), f[6]);
    }
    return static_cast<std::int32_t>(PutWaveTable(window, waves, std::span<WaveVector>(table, 4), args[2].ToI2()));
}

std::int32_t CZMBHScopeCtrl::WriteDataFile() {
    // At design time nothing is written and the call reports success.
    if (!RunTime()) return kResultOk;
    const DataFileRequest request{m_s.SaveFile, m_s.SaveMode, m_s.SaveFormat, m_s.Instrument, m_s.ChnNum, m_saveNotes};
    return WriteDataSet(Table(), request, DataFileTime::Now(), &m_record.Held(), &m_saveFailure);
}

// Null when there is no client site or when the site is not a LinkSite.
LinkSite* CZMBHScopeCtrl::FindLinkSite() const { return dynamic_cast<LinkSite*>(ClientSite()); }

std::int32_t CZMBHScopeCtrl::VBLinkPostAdvise() {
    LinkSite* site = FindLinkSite();
    // -1 tells the caller that there is no link site to advise.
    if (!site) return -1;
    site->PostAdvise();
    return 0;
}

std::int32_t CZMBHScopeCtrl::DdeFormatAt(std::int32_t kind, std::int32_t index) {
    XlTableFormat();
    // Only kind 2 lists formats: index 0 gives 1, index 1 gives 2 and any other index gives 0. The
    // XlTableFormat call before this registers the format on first use.
    if (kind != 2) return 0;
    return index == 0 ? 1 : index == 1 ? 2 : 0;
}

std::int32_t CZMBHScopeCtrl::DdeGetData(std::uint32_t format, std::uint32_t* size, std::string* data) {
    const zp::ClipboardFormat xl = XlTableFormat();
    // Result codes: 2 for an unsupported format, 1 when there is no data, 0 when data was handed
    // out.
    if (format != xl && format != zp::CF_TEXT && format != zp::CF_BITMAP) return 2;
    if (format == zp::CF_BITMAP) {
        // The control's link picture; from the first request on it is also
        // what the control shows.
        m_linkPicture = true;
        const std::string picture(reinterpret_cast<const char*>(kLinkPicture), sizeof kLinkPicture);
        if (size) *size = static_cast<std::uint32_t>(picture.size());
        if (data) *data = picture;
        return 0;
    }
    const BackEndTable* t = Table();
    // No back end, or no enabled channel, means no data.
    if (!t || t->GetActiveChnNum() == 0) return 1;
    WaveVector kept[2]{};
    std::size_t n = 0;
    // Only channels 0 and 1 are considered, which matches kept's two slots.
    for (std::int32_t chn = 0; chn < 2; ++chn) {
        if (t->GetChnEnabled(chn) == 0) continue;
        const WaveVector w = Describe(*t, chn);
        // Enabled channels with no points are skipped, so a table may hold a single wave.
        if (w.nPoints > 0) kept[n++] = w;
    }
    if (n == 0) {
        // The record the last acquisition left, once the back end's is gone.
        HeldRecord& held = m_record.Held();
        for (std::int32_t chn = 0; chn < 2 && static_cast<std::size_t>(chn) < held.volts.size(); ++chn) {
            std::vector<float>& volts = held.volts[chn];
            // A held channel is used only if it has samples and the back end still reports it as
            // enabled.
            if (volts.empty() || t->GetChnEnabled(chn) == 0) continue;
            WaveVector w{};
            w.startT = held.startT[chn];
            w.deltaT = held.deltaT;
            w.nPoints = static_cast<std::int32_t>(volts.size());
            w.nMaxPoints = held.samplesPerChn;
            w.nBits = held.nBits;
            w.pData = volts.data();
            w.incr = 1;
            kept[n++] = w;
        }
    }
    if (n == 0) return 1;
    // The registered XlTable format gets an XlTable; CF_TEXT gets the text table.
    std::optional<std::string> table =
        format == xl ? MakeXlTable(std::span<WaveVector>(kept, n)) : MakeTextTable(std::span<WaveVector>(kept, n));
    // A table that was not built, such as an XlTable over its size limit, still returns 0, with
    // size 0 and empty data.
    if (size) *size = table ? static_cast<std::uint32_t>(table->size()) : 0;
    if (data) *data = table ? std::move(*table) : std::string();
    return 0;
}

std::int32_t CZMBHScopeCtrl::DdeForwardToSite(std::int32_t first, std::int32_t second) {
    LinkSite* site = FindLinkSite();
    // 0 when there is no link site.
    return site ? site->LinkForward(first, second) : 0;
}

std::int32_t CZMBHScopeCtrl::DdeRequestToSite() {
    LinkSite* site = FindLinkSite();
    return site ? site->LinkRequest(0) : 0;
}

} // namespace zembra::scopectl
