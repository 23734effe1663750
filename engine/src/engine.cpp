// The data-acquisition engine: drivers and devices built from the catalogue, the
// service requests over them (acquisitions, conversions, time bases,
// initialisation) and the production of samples and notifications.
#include "engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zembra::engine {

// Simulates a data-acquisition driver layer. BuildDrivers turns the catalogue into Driver and
// DeviceState objects, and maps their descriptor tables into m_addresses so that callers can read
// them by KvAddress. ExecuteAnew sorts each service request by operation. A buffer conversion may
// run without the engine lock, using a per-thread cached driver choice and plan. Every other
// operation takes m_mutex, finds the device and goes to Convert, TimeBase, Validate plus start,
// stop, status or Initialize. Acquisitions live in m_acquisitions by handle and device; Produce
// writes quantised samples into the caller's ring of buffers as time passes, and Notify posts the
// start, buffer, stop and done notifications.
ZEMBRA_ENGINE_TLS KvHandle t_selected = 0;
// Per-thread cache for ChosenDriver. It stays valid only while the open generation, hDriver and
// t_selected all match what it was filled with.
ZEMBRA_ENGINE_TLS DriverChoice t_choice;
// The per-thread plan that the lock-free conversion path in ExecuteAnew hands to Convert; Convert
// forgets it on every call before possibly remembering a new one.
ZEMBRA_ENGINE_TLS ConversionPlan t_plan;

// The function-local static is constructed once, and that construction is thread-safe in C++11.
// Its address is published to g_theEngine with release ordering on every call.
Engine& MakeTheEngine() {
    static Engine engine;
    g_theEngine.store(&engine, std::memory_order_release);
    return engine;
}

// Creates the engine on first use, then forwards the request to it.
std::uint16_t Engine::ExecuteFirst(KvServiceRequest* request) { return MakeTheEngine().ExecuteAnew(request); }

namespace {

// The most buffers a buffer list may name. It is also published as MaxBuf for the AI and AO
// blocks.
constexpr std::int32_t kMaxBuffers = 64;

// Copies through memcpy, so the fields of request byte areas and caller memory may sit at any
// alignment without breaking aliasing rules.
template <typename T>
T ReadAt(const std::uint8_t* base, std::size_t offset) {
    T value;
    std::memcpy(&value, base + offset, sizeof(T));
    return value;
}

// Builds a table with a 16-bit count followed by the raw entries. For example, 3 gains take 2 + 3
// * sizeof(KvGainEntry) bytes. An empty list gives just a zero count. The count is truncated to 16
// bits.
std::vector<std::uint8_t> GainTableBytes(const std::vector<KvGainEntry>& gains) {
    std::vector<std::uint8_t> table(2 + gains.size() * sizeof(KvGainEntry));
    const auto count = static_cast<std::uint16_t>(gains.size());
    std::memcpy(table.data(), &count, 2);
    if (!gains.empty()) {
        std::memcpy(table.data() + 2, gains.data(), gains.size() * sizeof(KvGainEntry));
    }
    return table;
}

// One range entry, using the first gain's voltage limits, or kFallbackGain's when the list is
// empty. The sample mask for the bit width is its top code.
KvRangeEntry RangeOf(const std::vector<KvGainEntry>& gains, std::int32_t bits) {
    const KvGainEntry& g = gains.empty() ? kFallbackGain : gains.front();
    return {g.minVolts, g.maxVolts, 0, static_cast<std::int32_t>(SampleMask(bits))};
}

} // namespace

// The coding of a subsystem; false when the device has no such subsystem.
bool CodingOf(const DeviceState& d, std::int32_t subsystem, Coding& c) {
    // AI is always present, while AO exists only with output channels. DI and DO use fixed 16-bit,
    // 2-byte codings and counters a 32-bit, 4-byte one. Only AI and AO carry gain lists, and AO
    // and DO are marked as outputs, which ConvertSingle uses to skip writing a value back to the
    // caller.
    switch (subsystem) {
    case KV_AI:
        c = {true, d.spec.bits, d.ldd.AI.Bytes, d.spec.channels, &d.aiGains, &d.aiFallback, false};
        return true;
    case KV_AO:
        if (d.spec.aoChannels <= 0) {
            return false;
        }
        c = {true, d.spec.aoBits, d.ldd.AO.Bytes, d.spec.aoChannels, &d.aoGains, &d.aoFallback, true};
        return true;
    case KV_DI:
        c = {false, 16, 2, d.ldd.DI.nChan, nullptr, nullptr, false};
        return true;
    case KV_DO:
        c = {false, 16, 2, d.ldd.DO.nChan, nullptr, nullptr, true};
        return true;
    case KV_CT:
        c = {false, 32, 4, d.ldd.CT_nChan, nullptr, nullptr, false};
        return true;
    default:
        return false;
    }
}

// Makes one Driver per catalogue entry and one DeviceState per device spec. Each descriptor table
// is mapped with a pointer into the DeviceState's own vectors, so those vectors must keep their
// storage after mapping. Devices are held by unique_ptr, so a DeviceState stays at its address
// while the devices vector grows.
void Engine::BuildDrivers() {
    for (const DriverSpec& spec : m_catalogue.drivers) {
        auto driver = std::make_unique<Driver>();
        driver->name = spec.name;
        driver->file = spec.file;
        for (const DeviceSpec& ds : spec.devices) {
            auto dev = std::make_unique<DeviceState>();
            dev->spec = ds;
            KvLDD& l = dev->ldd;
            // Every device of a driver reports the driver's device count.
            l.Max_Devices = static_cast<std::int16_t>(spec.devices.size());
            l.version = 0x0200;
            l.Dev_VendorCode = kKvVendorCode;
            l.Dev_ModelCode = ModelCode(ds.model);
            // With no address given, bus 3 defaults to 0xFE000000 and any other bus to 0x300.
            l.Dev_Addr =
                ds.address >= 0 ? static_cast<std::uint32_t>(ds.address) : (ds.bus == 3 ? 0xFE000000u : 0x300u);
            l.Dev_N_Addr = 16;
            l.Dev_FeatureMap = 0x3F;
            l.Dev_Bus_Width = 16;
            l.Dev_OpMap[KV_OTHER] = 1;
            // The low three flag bits carry the bus number; the other bits come from the spec's
            // flags.
            l.Dev_Flags = (ds.flags & ~7) | (ds.bus & 7);
            l.Dev_Init = 0; // set by an initialisation of the device
            KvAnalogBlock& ai = l.AI;
            ai.Code = 0;
            ai.nChan = static_cast<std::int16_t>(ds.channels);
            ai.nConverters = 1;
            ai.Bits = static_cast<std::int16_t>(ds.bits);
            // Up to 8 bits a sample takes one byte, otherwise two; 12 bits, for example, takes 2.
            ai.Bytes = static_cast<std::int16_t>(ds.bits <= 8 ? 1 : 2);
            ai.Mask = static_cast<std::int32_t>(SampleMask(ds.bits));
            ai.MaxCG = 256;
            // The event masks are bit sets of event kinds. Timing accepts only the rate event.
            // Start accepts a command, and also a DI event when there is an external trigger. Stop
            // adds the terminal-count event.
            ai.Tim_Evt[KV_DMA] = ai.Tim_Evt[KV_INTERRUPT] = static_cast<std::int16_t>(1 << KV_RATEEVENT);
            ai.Str_Evt[KV_DMA] = ai.Str_Evt[KV_INTERRUPT] =
                static_cast<std::int16_t>((1 << KV_COMMAND) | (ds.externalTrigger ? 1 << KV_DIEVENT : 0));
            ai.Stp_Evt[KV_DMA] = ai.Stp_Evt[KV_INTERRUPT] = static_cast<std::int16_t>(
                (1 << KV_COMMAND) | (1 << KV_TCEVENT) | (ds.externalTrigger ? 1 << KV_DIEVENT : 0));
            ai.OpMap[KV_OTHER] = 1;
            ai.OpMap[KV_POLLED] = 1;
            // DMA and interrupt modes are enabled (value 3) only when the device supports them;
            // Validate rejects a mode whose OpMap entry has neither low bit set.
            ai.OpMap[KV_DMA] = ds.dma ? 3 : 0;
            ai.OpMap[KV_INTERRUPT] = ds.interrupt ? 3 : 0;
            ai.Flags = ds.aiFlags;
            ai.MaxBuf = kMaxBuffers;
            ai.DefaultCT = 0;
            ai.Init = 0;
            ai.DMA0 = static_cast<std::int16_t>(ds.dma ? (ds.bus == 3 ? 5 : 1) : -1);
            ai.DMA1 = -1;
            ai.IRQ = static_cast<std::int16_t>(ds.interrupt ? 5 : -1);
            // The gain table is mapped only when the spec lists gains; otherwise ai.gainTable
            // keeps its default.
            if (!ds.gains.empty()) {
                dev->gainTable = GainTableBytes(ds.gains);
                ai.gainTable =
                    m_addresses.Map(dev->gainTable.data(), static_cast<std::uint32_t>(dev->gainTable.size()));
            }
            dev->aiRanges.push_back(RangeOf(ds.gains, ds.bits));
            for (const KvGainEntry& g : ds.gains) {
                dev->aiGains.push_back(MakeGain(g, ds.bits));
            }
            dev->aiFallback = MakeGain(kFallbackGain, ds.bits);
            for (const KvGainEntry& g : ds.aoGains) {
                dev->aoGains.push_back(MakeGain(g, ds.aoBits));
            }
            dev->aoFallback = MakeGain(kFallbackGain, ds.aoBits);
            // A single range entry is mapped for AI, whatever the channel count; AO below maps one
            // per channel.
            ai.rangeTable = m_addresses.Map(dev->aiRanges.data(), sizeof(KvRangeEntry));

            KvAnalogBlock& ao = l.AO;
            // These AO defaults apply to every device, including those without analog outputs. The
            // rest of the block is filled only when there are output channels.
            ao.DMA0 = ao.DMA1 = ao.IRQ = -1;
            ao.DefaultCT = -1;
            if (ds.aoChannels > 0) {
                ao.nChan = static_cast<std::int16_t>(ds.aoChannels);
                ao.nConverters = static_cast<std::uint16_t>(ds.aoChannels);
                ao.Bits = static_cast<std::int16_t>(ds.aoBits);
                ao.Bytes = static_cast<std::int16_t>(ds.aoBits <= 8 ? 1 : 2);
                ao.Mask = static_cast<std::int32_t>(SampleMask(ds.aoBits));
                ao.MaxCG = 1;
                ao.OpMap[KV_OTHER] = 1;
                ao.OpMap[KV_POLLED] = 1;
                ao.Flags = 16;
                ao.MaxBuf = kMaxBuffers;
                if (!ds.aoGains.empty()) {
                    dev->aoGainTable = GainTableBytes(ds.aoGains);
                    ao.gainTable =
                        m_addresses.Map(dev->aoGainTable.data(), static_cast<std::uint32_t>(dev->aoGainTable.size()));
                }
                dev->aoRanges.assign(static_cast<std::size_t>(ds.aoChannels), RangeOf(ds.aoGains, ds.aoBits));
                ao.rangeTable = m_addresses.Map(
                    dev->aoRanges.data(), static_cast<std::uint32_t>(dev->aoRanges.size() * sizeof(KvRangeEntry)));
            }

            // Digital input: the external trigger line (when there is one), then the 8-bit ports.
            if (ds.externalTrigger) {
                // The trigger entry is the only one built with a 2 in it; ConvertSingle tests for
                // type 2 to read the trigger's TTL level rather than a port.
                dev->diChannels.push_back({1, 1, 2, 0, 1, 0});
            }
            // Index of the first 8-bit port: 1 when the trigger line comes first, else 0.
            // ConvertSingle subtracts it to pair input port k with output port k.
            dev->firstDiPort = dev->diChannels.size();
            for (std::int32_t k = 0; k < ds.diPorts; ++k) {
                dev->diChannels.push_back({1, 0xFF, 1, 0, 8, 0});
            }
            // DI's channel count is the table size, trigger line included, so ResolveChannels
            // keeps every DI channel index inside diChannels.
            l.DI.nChan = static_cast<std::int16_t>(dev->diChannels.size());
            l.DI.channelTable = m_addresses.Map(
                dev->diChannels.data(), static_cast<std::uint32_t>(dev->diChannels.size() * sizeof(KvDioChannelEntry)));
            l.DI.OpMap[KV_OTHER] = 1;
            l.DI.Flags = 16;
            l.DI.DefaultCT = -1;
            l.DI.DMA0 = l.DI.DMA1 = l.DI.IRQ = -1;
            // Digital output: the 8-bit ports.
            dev->doChannels.assign(static_cast<std::size_t>(ds.doPorts), KvDioChannelEntry{1, 0xFF, 1, 0, 8, 0});
            l.DO.nChan = static_cast<std::int16_t>(ds.doPorts);
            l.DO.channelTable = m_addresses.Map(
                dev->doChannels.data(), static_cast<std::uint32_t>(dev->doChannels.size() * sizeof(KvDioChannelEntry)));
            l.DO.OpMap[KV_OTHER] = 1;
            l.DO.Flags = 16;
            l.DO.DefaultCT = -1;
            l.DO.DMA0 = l.DO.DMA1 = l.DO.IRQ = -1;

            // Each counter gets the same entry; the second field is 0x9 for a device with a rate
            // generator, 0x8 otherwise.
            dev->counters.assign(static_cast<std::size_t>(ds.counters),
                                 KvCounterEntry{ds.minTics, ds.rateGenerator ? 0x9 : 0x8, 0x3, 0x3, 1, ds.ticPeriod});
            l.CT_nChan = static_cast<std::int16_t>(ds.counters);
            l.CT_table = m_addresses.Map(dev->counters.data(),
                                         static_cast<std::uint32_t>(dev->counters.size() * sizeof(KvCounterEntry)));
            l.CT_OpMap[KV_OTHER] = 1;
            l.CT_Flags = 1;
            l.CT_DefaultCT = 0;
            l.CT_IRQ = -1;
            l.CT_Init = 0;
            driver->devices.push_back(std::move(dev));
        }
        m_drivers.push_back(std::move(driver));
    }
}

// Builds the channel set in one of three forms: a single start channel, a start-to-stop range when
// n is 2 and no list is given, or n entries copied from the caller's list. Every entry is then
// checked against the coding's channel count. For analog codings its gain code is looked up, and
// the found gain is stored in gains[k] when gains is given; digital codings store null. On error,
// out may be partly filled.
std::uint16_t Engine::ResolveChannels(const KvServiceRequest& request, const Coding& coding, ChannelSet& out,
                                      const GainInfo** gains) const {
    const std::int32_t n = request.Sel_chan_N;
    if (n < 1 || static_cast<std::size_t>(n) > kMaxChannels) {
        return kKvErrBadChannel;
    }
    out.n = 0;
    // The single start channel is not checked here; the final loop checks it like every other
    // entry.
    if (n == 1) {
        out.entries[out.n++] = {request.Sel_chan_start, request.Sel_chan_startGainCode};
    } else if (n == 2 && request.channelList == 0) {
        // No list: the channels from start to stop, wrapping past the last one.
        const std::int32_t first = request.Sel_chan_start, last = request.Sel_chan_stop;
        if (first < 0 || first >= coding.channels || last < 0 || last >= coding.channels) {
            return kKvErrBadChannel;
        }
        // With 8 channels, start 6 and stop 1 gives 6, 7, 0, 1, so out.n is 4 rather than n. The
        // loop also stops at kMaxChannels.
        for (std::int32_t c = first;; c = (c + 1) % coding.channels) {
            out.entries[out.n++] = {static_cast<std::int16_t>(c), request.Sel_chan_startGainCode};
            if (c == last || out.n == kMaxChannels) {
                break;
            }
        }
    } else {
        // The whole list must be mapped, n entries long, or the request fails as a null pointer.
        const auto* list = static_cast<const std::uint8_t*>(
            m_addresses.Resolve(request.channelList, static_cast<std::uint32_t>(n) * sizeof(KvChannelEntry)));
        if (list == nullptr) {
            return kKvErrNullPointer;
        }
        std::memcpy(out.entries, list, static_cast<std::size_t>(n) * sizeof(KvChannelEntry));
        out.n = static_cast<std::size_t>(n);
    }
    for (std::size_t k = 0; k < out.n; ++k) {
        const KvChannelEntry& c = out.entries[k];
        if (c.channel < 0 || c.channel >= coding.channels) {
            return kKvErrBadChannel;
        }
        const GainInfo* g = nullptr;
        if (coding.analog && !FindGainIn(coding, c.gainCode, g)) {
            return kKvErrBadGain;
        }
        if (gains != nullptr) {
            gains[k] = g;
        }
    }
    return kKvOk;
}

// Checks an AI acquisition request: mode, sample clock, channels, start and stop events, then the
// buffer list. Out is written only after every check passes, so a failed validation leaves it
// untouched. With correctPeriod set, the period in the request is overwritten even if a later
// check fails.
std::uint16_t Engine::Validate(KvServiceRequest& request, DeviceState& device, bool correctPeriod, Acquisition* out) {
    const KvLDD& l = device.ldd;
    if (request.Req_subsystem != KV_AI) {
        return kKvErrBadSubsystem;
    }
    // Only polled, DMA and interrupt modes are taken, and only when the device's AI OpMap enables
    // them.
    if (request.Req_mode < KV_POLLED || request.Req_mode > KV_INTERRUPT || (l.AI.OpMap[request.Req_mode] & 3) == 0) {
        return kKvErrBadMode;
    }
    // Sample clock.
    if (request.tim.type != KV_RATEEVENT) {
        return kKvErrBadEvent;
    }
    // The clock period in ticks sits at byte 14 of the timing event's area.
    std::int32_t period = ReadAt<std::int32_t>(request.tim.u, 14);
    if (correctPeriod) {
        // An audit answers with the shortest period the board takes.
        period = device.spec.minTics;
        std::memcpy(request.tim.u + 14, &period, 4);
    } else if (period < device.spec.minTics) {
        return kKvErrRateTooHigh;
    }
    // Channels.
    Coding coding;
    // AI always has a coding, so the result is not checked.
    CodingOf(device, KV_AI, coding);
    ChannelSet channels;
    const GainInfo* gains[kMaxChannels];
    if (const std::uint16_t code = ResolveChannels(request, coding, channels, gains); code != kKvOk) {
        return code;
    }
    // Events.
    const bool ext = device.spec.externalTrigger;
    // A DI event is valid only on a device with an external trigger, and only when its first field
    // names the trigger line.
    const auto validDi = [&](const KvEventBlock& e) { return ext && ReadAt<std::int16_t>(e.u, 0) == KV_DI_EXTTRG; };
    // A type of 0 is accepted alongside a command start.
    if (!(request.str.type == 0 || request.str.type == KV_COMMAND ||
          (request.str.type == KV_DIEVENT && validDi(request.str)))) {
        return kKvErrBadEvent;
    }
    if (!(request.stp.type == 0 || request.stp.type == KV_COMMAND || request.stp.type == KV_TCEVENT ||
          (request.stp.type == KV_DIEVENT && validDi(request.stp)))) {
        return kKvErrBadEvent;
    }
    // Buffers.
    const auto* header = static_cast<const std::uint8_t*>(m_addresses.Resolve(request.bufferList, 10));
    if (header == nullptr) {
        return kKvErrNullPointer;
    }
    const std::int16_t n = ReadAt<std::int16_t>(header, 0);
    const std::int32_t size = ReadAt<std::int32_t>(header, 6);
    const std::int32_t bytes = l.AI.Bytes;
    // The size must hold whole samples: 1000 bytes at 2 bytes a sample gives 500 elements, while
    // 999 is rejected.
    if (n < 1 || n > kMaxBuffers || size < bytes || size % bytes != 0) {
        return kKvErrBadBufferList;
    }
    // The list is resolved again, now with its addresses; 3 buffers need 10 + 12 = 22 bytes.
    const auto* full = static_cast<const std::uint8_t*>(
        m_addresses.Resolve(request.bufferList, 10u + 4u * static_cast<std::uint32_t>(n)));
    if (full == nullptr) {
        return kKvErrNullPointer;
    }
    std::vector<std::uint8_t*> buffers;
    std::vector<KvAddress> addresses;
    for (int b = 0; b < n; ++b) {
        const KvAddress at = ReadAt<KvAddress>(full, 10u + 4u * static_cast<std::size_t>(b));
        // Every buffer must be mapped for its full size. The addresses are kept too, so that
        // Produce can resolve each buffer again later.
        auto* p = static_cast<std::uint8_t*>(m_addresses.Resolve(at, static_cast<std::uint32_t>(size)));
        if (p == nullptr) {
            return kKvErrNullPointer;
        }
        buffers.push_back(p);
        addresses.push_back(at);
    }
    if (out != nullptr) {
        out->channels.assign(channels.entries, channels.entries + channels.n);
        out->gains.clear();
        for (std::size_t k = 0; k < channels.n; ++k) {
            out->gains.push_back(gains[k]->entry);
        }
        out->buffers = std::move(buffers);
        out->bufferAddresses = std::move(addresses);
        out->bufferBytes = static_cast<std::uint32_t>(size);
        out->bytesPerSample = bytes;
        out->bufferElements = size / bytes;
        out->notifyFlags = ReadAt<std::int16_t>(header, 4);
        // The element time is period ticks times the tick period in seconds, in nanoseconds and at
        // least 1. For example, 100 ticks of 1e-6 s give 100000 ns.
        out->elementNs = std::max<std::int64_t>(1, std::llround(double(period) * double(device.spec.ticPeriod) * 1e9));
    }
    return kKvOk;
}

// Converts between stored samples and caller values. The parameters are read from the start
// event's area: buffer index (int16) at 0, element offset at 2, count at 4, data address at 6,
// format at 10, scaling at 14 and value offset at 18. With no buffer list and a count of 1, it
// reads or writes one point live. Otherwise it converts count elements of the named buffer,
// starting at the offset.
std::uint16_t Engine::Convert(KvServiceRequest& request, DeviceState& device, ConversionPlan* plan,
                              ConversionPlan::Made made) {
    // The plan is dropped first, so a failing or different request leaves no plan behind to answer
    // it again.
    if (plan != nullptr) {
        plan->Forget();
    }
    const std::int32_t bufferIndex = ReadAt<std::int16_t>(request.str.u, 0);
    const std::uint32_t offset = ReadAt<std::uint16_t>(request.str.u, 2);
    const std::uint32_t count = ReadAt<std::uint16_t>(request.str.u, 4);
    const KvAddress data = ReadAt<KvAddress>(request.str.u, 6);
    const std::int32_t format = ReadAt<std::int32_t>(request.str.u, 10);
    const float scaling = ReadAt<float>(request.str.u, 14);
    const float valueOffset = ReadAt<float>(request.str.u, 18);
    PointCodec codec;
    if (!CodingOf(device, request.Req_subsystem, codec.coding)) {
        return kKvErrBadSubsystem;
    }
    const std::uint32_t element = FormatBytes(format, codec.coding.bytes);
    if (element == 0) {
        return kKvErrBadFormat;
    }
    if (!std::isfinite(scaling) || !std::isfinite(valueOffset)) {
        return kKvErrBadValue;
    }
    // A scaling of zero is taken as 1.
    codec.scaling = scaling == 0.0f ? 1.0 : double(scaling);
    codec.offset = valueOffset;
    ChannelSet channels;
    const GainInfo* gains[kMaxChannels];
    if (const std::uint16_t code = ResolveChannels(request, codec.coding, channels, gains); code != kKvOk) {
        return code;
    }
    // A zero count succeeds once the channels have been checked, and touches no memory.
    if (count == 0) {
        return kKvOk;
    }
    if (request.bufferList == 0 && count == 1) {
        codec.gain = gains[0];
        return ConvertSingle(request, device, codec, channels.entries[0].channel, format, data);
    }
    // The header and the handles up to the one named, in one resolution when the list holds them.
    const auto* slot = bufferIndex < 0
                           ? nullptr
                           : static_cast<const std::uint8_t*>(m_addresses.Resolve(
                                 request.bufferList, 10u + 4u * static_cast<std::uint32_t>(bufferIndex + 1)));
    const auto* header =
        slot != nullptr ? slot : static_cast<const std::uint8_t*>(m_addresses.Resolve(request.bufferList, 10));
    if (header == nullptr) {
        return kKvErrNullPointer;
    }
    if (bufferIndex < 0 || bufferIndex >= ReadAt<std::int16_t>(header, 0)) {
        return kKvErrBadBufferList;
    }
    if (slot == nullptr) {
        return kKvErrNullPointer;
    }
    const std::uint32_t bytes = static_cast<std::uint32_t>(codec.coding.bytes);
    const KvAddress bufferAddress = ReadAt<KvAddress>(slot, 10u + 4u * static_cast<std::size_t>(bufferIndex));
    // Computed in 64 bits so that address plus offset cannot wrap; a start past 32 bits resolves
    // to nothing and fails as a null pointer.
    const std::uint64_t start = std::uint64_t{bufferAddress} + std::uint64_t{offset} * bytes;
    auto* buffer = start > 0xFFFFFFFFull
                       ? nullptr
                       : static_cast<std::uint8_t*>(m_addresses.Resolve(static_cast<KvAddress>(start), count * bytes));
    auto* dst = static_cast<std::uint8_t*>(m_addresses.Resolve(data, count * element));
    if (buffer == nullptr || dst == nullptr) {
        return kKvErrNullPointer;
    }
    // Only single-channel conversions are remembered in the plan.
    if (plan != nullptr && channels.n == 1) {
        codec.gain = gains[0];
        plan->Remember(request, made, slot, 10u + 4u * static_cast<std::size_t>(bufferIndex), codec, offset, count,
                       format, element, buffer, dst);
    }
    return RunBufferConversion(codec, gains, channels.n, offset, count, format, element, buffer, dst);
}

// Reads or writes one value live. AI quantises the signal at the current time through the
// channel's gain. DI reads the trigger level or the output latch, and CT counts ticks since time
// zero, wrapped to 32 bits. The remaining subsystems, AO and DO, take the caller's value and store
// it as an output code. Only inputs write the code back to the caller. The raw code is also copied
// as 32 bits at the Res_IO_status offset.
std::uint16_t Engine::ConvertSingle(KvServiceRequest& request, DeviceState& device, const PointCodec& codec,
                                    std::int32_t channel, std::int32_t format, KvAddress data) {
    auto* p = static_cast<std::uint8_t*>(m_addresses.Resolve(data, FormatBytes(format, codec.coding.bytes)));
    if (p == nullptr) {
        return kKvErrNullPointer;
    }
    const std::int64_t now = NowLocked();
    std::uint32_t raw = 0;
    switch (request.Req_subsystem) {
    case KV_AI:
        raw = Quantize(SignalLocked(channel, double(now) * 1e-9), codec.gain->entry, codec.coding.bits);
        break;
    case KV_DI:
        // The external trigger line reads its TTL level; input port k reads back output port k
        // (an input port without its output reads all ones).
        if (device.diChannels[static_cast<std::size_t>(channel)].type == 2) {
            // The trigger line reads 1 when the signal on channel -1 is above 1.4, else 0.
            raw = SignalLocked(-1, double(now) * 1e-9) > 1.4 ? 1u : 0u;
        } else {
            // The channel was checked against the DI table size, so this branch is reached only
            // for port channels, at or past firstDiPort.
            const std::size_t port = static_cast<std::size_t>(channel) - device.firstDiPort;
            raw = port < device.doChannels.size() ? device.doLatch[port] & 0xFFu : 0xFFu;
        }
        break;
    case KV_CT:
        raw = static_cast<std::uint32_t>(
            static_cast<std::uint64_t>(double(now) * 1e-9 / double(device.spec.ticPeriod)) & 0xFFFFFFFFull);
        break;
    default:
        // A value the codec cannot load fails the request before any latch changes.
        if (!codec.Load(p, format, raw)) {
            return kKvErrBadValue;
        }
        if (request.Req_subsystem == KV_AO) {
            device.aoCodes[channel & 15] = raw;
        } else {
            device.doLatch[channel & 3] = raw & 0xFFu;
        }
        break;
    }
    if (!codec.coding.output) {
        codec.Store(raw, format, p);
    }
    request.Res_Sta_typeStatus = KV_IOVALUE;
    const std::int32_t value = static_cast<std::int32_t>(raw);
    std::memcpy(reinterpret_cast<std::uint8_t*>(&request) + offsetof(KvServiceRequest, Res_IO_status), &value, 4);
    return kKvOk;
}

// Answers a time-base request for AI or AO. It writes into the caller's area the scan period in
// ticks (uint32), a cycle count of 1 (uint16) and the channel count (uint16), then each channel's
// tick offset within the scan (uint32). For example, a period of 50 with 3 channels gives 150, 1,
// 3, then 0, 50, 100.
std::uint16_t Engine::TimeBase(KvServiceRequest& request, DeviceState& device) {
    Coding coding;
    if ((request.Req_subsystem != KV_AI && request.Req_subsystem != KV_AO) ||
        !CodingOf(device, request.Req_subsystem, coding)) {
        return kKvErrBadSubsystem;
    }
    if (request.tim.type != KV_RATEEVENT) {
        return kKvErrBadEvent;
    }
    const std::int32_t period = ReadAt<std::int32_t>(request.tim.u, 14);
    if (period < device.spec.minTics) {
        return kKvErrRateTooHigh;
    }
    ChannelSet channels;
    if (const std::uint16_t code = ResolveChannels(request, coding, channels, nullptr); code != kKvOk) {
        return code;
    }
    // The start event's area holds the caller's capacity in channels (int16) at 0 and the area's
    // address at 2.
    const std::int32_t capacity = ReadAt<std::int16_t>(request.str.u, 0);
    const KvAddress address = ReadAt<KvAddress>(request.str.u, 2);
    if (capacity < static_cast<std::int32_t>(channels.n)) {
        return kKvErrBadSize;
    }
    auto* area =
        static_cast<std::uint8_t*>(m_addresses.Resolve(address, static_cast<std::uint32_t>(8 + 4 * channels.n)));
    if (area == nullptr) {
        return kKvErrNullPointer;
    }
    // Products past 32 bits are clamped to 0xFFFFFFFF rather than wrapped.
    const auto saturate = [](std::uint64_t v) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu));
    };
    const std::uint32_t periodTics = saturate(std::uint64_t(period) * channels.n);
    const std::uint16_t cycles = 1;
    const auto nChan = static_cast<std::uint16_t>(channels.n);
    std::memcpy(area, &periodTics, 4);
    std::memcpy(area + 4, &cycles, 2);
    std::memcpy(area + 6, &nChan, 2);
    for (std::size_t k = 0; k < channels.n; ++k) {
        const std::uint32_t rel = saturate(std::uint64_t(period) * k);
        std::memcpy(area + 8 + 4 * k, &rel, 4);
    }
    return kKvOk;
}

// A device initialisation drops the device's acquisition record, whatever its state, then marks
// the device initialised and every subsystem not initialised. A subsystem initialisation only sets
// that subsystem's flag. AO is refused when the device has no outputs.
std::uint16_t Engine::Initialize(KvServiceRequest& request, DeviceState& device,
                                 std::map<std::int32_t, Acquisition>& perDevice) {
    KvLDD& l = device.ldd;
    switch (request.Req_subsystem) {
    case KV_DEVICE:
        perDevice.erase(request.Req_device);
        l.Dev_Init = 1;
        l.AO.Init = l.AI.Init = l.DO.Init = l.DI.Init = l.CT_Init = 0;
        return kKvOk;
    case KV_AI:
        l.AI.Init = 1;
        return kKvOk;
    case KV_AO:
        if (device.spec.aoChannels <= 0) {
            return kKvErrBadSubsystem;
        }
        l.AO.Init = 1;
        return kKvOk;
    case KV_DI:
        l.DI.Init = 1;
        return kKvOk;
    case KV_DO:
        l.DO.Init = 1;
        return kKvOk;
    case KV_CT:
        l.CT_Init = 1;
        return kKvOk;
    default:
        return kKvErrBadSubsystem;
    }
}

// Brings an acquisition's samples up to nowNs. The target element count comes from the time
// elapsed since the start, capped at the total when there is one. Element i is channel i % n of
// scan i / n. Every channel of a scan is sampled at that scan's time, and element i lands at i %
// ring across the buffers in order.
void Engine::Produce(Acquisition& acq, std::int64_t nowNs) {
    if (!acq.running || acq.device_ == nullptr) {
        return;
    }
    // A triggered start produces nothing until its start time comes.
    if (acq.waitingStart) {
        if (nowNs < acq.startNs) {
            return;
        }
        acq.waitingStart = false;
    }
    std::int64_t target = (nowNs - acq.startNs) / acq.elementNs;
    if (acq.total >= 0) {
        target = std::min(target, acq.total);
    }
    const std::int64_t ring = acq.bufferElements * static_cast<std::int64_t>(acq.buffers.size());
    // With 4 buffers of 100 elements the ring is 400. If 100 are produced and the target is 600,
    // production resumes at 200, and DataLost names element 200.
    if (target - acq.produced > ring) {
        acq.produced = target - ring; // older elements were overwritten unseen
        PostNotification(acq, KV_DataLost, NewEvent(acq, acq.produced));
    }
    // The caller may have released a buffer since the start: never write
    // into memory that is no longer mapped; the acquisition ends instead.
    if (target > acq.produced) {
        for (std::size_t b = 0; b < acq.buffers.size(); ++b) {
            acq.buffers[b] = static_cast<std::uint8_t*>(m_addresses.Resolve(acq.bufferAddresses[b], acq.bufferBytes));
            if (acq.buffers[b] == nullptr) {
                acq.running = false;
                acq.waitingStart = false;
                acq.finished = true;
                acq.notified = -1; // no ServiceDone follows
                PostNotification(acq, KV_CriticalError, 0);
                return;
            }
        }
    }
    const std::size_t n = acq.channels.size();
    const std::int32_t bits = acq.device_->spec.bits;
    const double scanSeconds = double(acq.elementNs) * double(n) * 1e-9;
    // With a zero target gain this loop does nothing, and the element written at position pos goes
    // into buffer pos / bufferElements at element pos % bufferElements.
    for (std::int64_t i = acq.produced; i < target; ++i) {
        const std::size_t k = static_cast<std::size_t>(i % std::int64_t(n));
        const double t = double(i / std::int64_t(n)) * scanSeconds + double(acq.startNs) * 1e-9;
        const std::uint32_t code = Quantize(SignalLocked(acq.channels[k].channel, t), acq.gains[k], bits);
        const std::int64_t pos = i % ring;
        std::uint8_t* buffer = acq.buffers[static_cast<std::size_t>(pos / acq.bufferElements)];
        WriteSample(buffer + (pos % acq.bufferElements) * acq.bytesPerSample, acq.bytesPerSample, code);
    }
    acq.produced = std::max(acq.produced, target);
    // Reaching the total ends the acquisition, but notified stays as it was, so Notify can still
    // report completion.
    if (acq.total >= 0 && acq.produced >= acq.total) {
        acq.running = false;
        acq.finished = true;
    }
}

// Posts notifications for an acquisition from elapsed time rather than from produced samples. It
// does nothing once done has been reported or after an explicit stop or critical error, all of
// which leave notified below zero, and nothing before the start time. The start is reported once.
// Buffer notifications cover the buffers newly filled since notified. On completion it produces
// the rest, optionally posts the stop, then posts ServiceDone once.
void Engine::Notify(Acquisition& acq, std::int64_t nowNs) {
    if (acq.device_ == nullptr || acq.elementNs <= 0 || (!acq.running && acq.notified < 0)) {
        return;
    }
    if (!acq.running && !acq.finished) {
        return;
    }
    if (nowNs < acq.startNs) {
        return;
    }
    if (!acq.startReported) {
        acq.startReported = true;
        if ((acq.notifyFlags & KV_NOTIFY_START) != 0) {
            PostNotification(acq, KV_StartEvent, 0);
        }
    }
    std::int64_t elapsed = (nowNs - acq.startNs) / acq.elementNs;
    bool complete = false;
    // A negative total means no stop count, so the acquisition never completes on its own.
    if (acq.total >= 0 && elapsed >= acq.total) {
        elapsed = acq.total;
        complete = true;
    }
    if (acq.finished && !complete) {
        return; // explicitly stopped: nothing more is reported
    }
    const std::int64_t filled = elapsed / acq.bufferElements;
    if ((acq.notifyFlags & KV_NOTIFY) != 0) {
        const std::int64_t nbuf = static_cast<std::int64_t>(acq.buffers.size());
        // A caller that fell more than a ring behind hears only of the last ring.
        const std::int64_t from = std::max(acq.notified, filled - nbuf);
        for (std::int64_t b = from; b < filled; ++b) {
            PostNotification(acq, KV_BufferFilled, static_cast<std::uint32_t>(b % nbuf));
        }
    }
    acq.notified = std::max(acq.notified, filled);
    if (complete && acq.notified >= 0) {
        Produce(acq, nowNs);
        if (acq.stopOnEvent && (acq.notifyFlags & KV_NOTIFY_STOP) != 0) {
            PostNotification(acq, KV_StopEvent, NewEvent(acq, std::max<std::int64_t>(0, acq.total - 1)));
        }
        PostNotification(acq, KV_ServiceDone, 0);
        acq.notified = -1; // done reported once
        acq.running = false;
        acq.finished = true;
    }
}

// Reports the state and the position of the next element in the ring. With a ring of 400, 100
// elements a buffer and 930 produced, the position is 130, so the current buffer is 1 and the next
// element is 30. With no acquisition, or an empty ring, it reports inactive and zeros.
void Engine::FillStatus(KvServiceRequest& request, Acquisition* acq) {
    if (acq == nullptr) {
        request.Res_IO_status = KV_inactive;
        request.Res_IO_currentBuffer = 0;
        request.Res_IO_nextElement = 0;
        request.Res_IO_dataPresent = 0;
        return;
    }
    request.Res_IO_status = acq->finished ? KV_done : (acq->waitingStart ? KV_armed : KV_active);
    const std::int64_t ring = acq->bufferElements * static_cast<std::int64_t>(acq->buffers.size());
    const std::int64_t pos = ring > 0 ? acq->produced % ring : 0;
    request.Res_IO_currentBuffer = static_cast<std::uint16_t>(ring > 0 ? pos / acq->bufferElements : 0);
    request.Res_IO_nextElement = static_cast<std::int32_t>(ring > 0 ? pos % acq->bufferElements : 0);
    request.Res_IO_dataPresent = acq->produced > 0 ? 1 : 0;
}

// Caches the handle-to-driver lookup per thread, keyed by the open generation, hDriver and
// t_selected; any change to m_open that advances the generation makes the cache miss. A lookup
// that finds no driver is cached too, as null.
const Driver* Engine::ChosenDriver(const KvServiceRequest& request) {
    const std::uint64_t generation = m_openGeneration.load(std::memory_order_acquire);
    if (t_choice.generation == generation && t_choice.hDriver == request.hDriver && t_choice.selected == t_selected) {
        return t_choice.driver;
    }
    std::lock_guard lock(m_mutex);
    auto it = m_open.find(RequestHandle(request));
    const Driver* driver = it == m_open.end() ? nullptr : it->second;
    // The generation stored is the one read under the lock, so it matches the map just searched.
    t_choice = {m_openGeneration.load(std::memory_order_relaxed), request.hDriver, t_selected, driver};
    return driver;
}

// Only the low 16 bits of the operation count. The low 13 bits select the operation, and
// KV_AUDIT_ONLY asks a start to validate only. A buffer conversion with no injection armed, on a
// known driver and device, runs without the lock. Everything else runs under m_mutex: first a
// pending injected result, then the device lookup and the dispatch by operation.
std::uint16_t Engine::ExecuteAnew(KvServiceRequest* request) {
    if (request == nullptr) {
        return kKvErrNullPointer;
    }
    const std::int32_t op = request->Req_op & 0xFFFF;
    const std::int32_t base = op & 0x1FFF;
    const bool auditOnly = (op & KV_AUDIT_ONLY) != 0;
    auto finish = [&](std::uint16_t code) { return Finish(*request, code); };
    // A conversion of buffer samples reads only what stays fixed while its
    // driver is open (the device's coding) and the caller's mapped memory:
    // it runs without the engine's lock, and leaves the thread a plan that
    // answers the same request again (Execute). The state is read before
    // the injection: a plan made in it never answers past an injection
    // armed since (InjectResult moves it on).
    const ConversionPlan::Made made = PlanState();
    if (base == KV_CONVERT && request->str.type == KV_CONVERSION && request->bufferList != 0 &&
        !m_injectArmed.load(std::memory_order_acquire)) {
        const Driver* driver = ChosenDriver(*request);
        const std::int32_t d = request->Req_device;
        if (driver != nullptr && d >= 0 && static_cast<std::size_t>(d) < driver->devices.size()) {
            return finish(Convert(*request, *driver->devices[static_cast<std::size_t>(d)], &t_plan, made));
        }
    }
    std::lock_guard lock(m_mutex);
    // An injection with a negative operation answers whatever request comes next. Either way it
    // answers one request, then is disarmed.
    if (m_injectArmed.load(std::memory_order_relaxed) && (m_injectOp < 0 || m_injectOp == base)) {
        m_injectArmed.store(false, std::memory_order_relaxed);
        return finish(m_injectCode);
    }
    const KvHandle handle = RequestHandle(*request);
    DeviceState* device = DeviceOf(handle, request->Req_device);
    if (device == nullptr) {
        if (base == KV_STATUS) {
            FillStatus(*request, nullptr); // nothing runs there
        }
        // A zero handle means no open driver; a handle without that device is a bad device.
        return finish(handle == 0 ? kKvErrNoDriver : kKvErrBadDevice);
    }
    if (base == KV_CONVERT) {
        return finish(request->str.type == KV_TIMEBASE     ? TimeBase(*request, *device)
                      : request->str.type == KV_CONVERSION ? Convert(*request, *device, nullptr, 0)
                                                           : kKvErrBadEvent);
    }
    auto& perDevice = m_acquisitions[handle];
    const std::int64_t now = NowLocked();
    switch (base) {
    case KV_START: {
        Acquisition acq;
        const std::uint16_t code = Validate(*request, *device, false, &acq);
        // An audit-only start returns the validation result without touching any acquisition.
        if (code != kKvOk || auditOnly) {
            return finish(code);
        }
        auto it = perDevice.find(request->Req_device);
        // Only a running acquisition blocks a new one; a finished one on the same device is
        // replaced below.
        if (it != perDevice.end() && it->second.running) {
            return finish(kKvErrBusy);
        }
        acq.running = true;
        acq.window = request->hWnd;
        acq.device = request->Req_device;
        acq.mode = request->Req_mode;
        acq.device_ = device;
        // Task ids cycle from 1 to 255, so after 255 comes 1.
        m_nextTask = m_nextTask % 255 + 1;
        acq.task = m_nextTask;
        request->Res_taskId = static_cast<std::int16_t>(acq.task);
        const std::int64_t n = static_cast<std::int64_t>(acq.channels.size());
        acq.startNs = now;
        acq.startReported = request->str.type != KV_DIEVENT; // only an edge start is reported
        if (request->str.type == KV_DIEVENT) {
            const bool falling = ReadAt<std::int16_t>(request->str.u, 6) != 0;
            const double edge = NextTriggerEdge(double(now) * 1e-9, falling);
            acq.waitingStart = true;
            // A triggered start waits for the next trigger edge, plus delay scans of n elements
            // each. With no edge ahead, the start is set so far off that it never comes.
            acq.startNs = edge < 0.0 ? INT64_MAX / 2
                                     : std::llround(edge * 1e9) +
                                           std::max<std::int64_t>(0, request->str.delay) * n * acq.elementNs;
        }
        if (request->stp.type == KV_TCEVENT) {
            // A terminal-count stop ends after one pass through every buffer.
            acq.total = acq.bufferElements * static_cast<std::int64_t>(acq.buffers.size());
            acq.stopOnEvent = true;
        } else if (request->stp.type == KV_DIEVENT) {
            const bool falling = ReadAt<std::int16_t>(request->stp.u, 6) != 0;
            const double edge = NextTriggerEdge(double(acq.startNs) * 1e-9 + 1e-9, falling);
            if (edge >= 0.0) {
                const std::int64_t at = std::llround(edge * 1e9) - acq.startNs;
                acq.total = (at / acq.elementNs) + std::max<std::int64_t>(0, request->stp.delay) * n;
                // The stop comes at the element of the next edge after the start, plus delay
                // scans, rounded down to whole scans and at least one scan. For example, with 4
                // channels, edge element 10 and a delay of 1, 14 becomes 12.
                acq.total = std::max<std::int64_t>(n, acq.total - acq.total % n);
                acq.stopOnEvent = true;
            }
        }
        perDevice[request->Req_device] = std::move(acq);
        // In manual mode no ticker runs, and status requests drive Notify instead.
        if (!m_manual) {
            EnsureTicker();
        }
        return finish(kKvOk);
    }
    case KV_STOP: {
        auto it = perDevice.find(request->Req_device);
        if (it != perDevice.end() && it->second.running) {
            // Samples are first brought up to now, so the buffers hold everything before the stop.
            Produce(it->second, now);
            it->second.running = false;
            it->second.waitingStart = false;
            it->second.finished = true;
            it->second.notified = -1; // an explicit stop is not followed by ServiceDone
        }
        return finish(kKvOk);
    }
    case KV_STATUS: {
        auto it = perDevice.find(request->Req_device);
        Acquisition* acq = it != perDevice.end() ? &it->second : nullptr;
        if (acq != nullptr) {
            // A status request also advances production, so the reported position is current even
            // without a ticker.
            Produce(*acq, now);
            if (m_manual) {
                Notify(*acq, now);
            }
        }
        FillStatus(*request, acq);
        return finish(kKvOk);
    }
    case KV_INITIALIZE:
        // The simulated drivers have no editor: an edit request is answered
        // as a plain initialisation and its flag is taken back, so the
        // caller's next request is not an edit too.
        request->Req_op &= ~KV_EDIT;
        return finish(Initialize(*request, *device, perDevice));
    default:
        return finish(kKvErrBadOperation);
    }
}

// Audits a request under the lock without starting anything. Res_result is 0 on success, otherwise
// the low 14 bits of the code with the error severity added. With toMinimum set, it only writes
// the device's shortest period into the timing area. Otherwise Validate corrects the period to
// that minimum and checks the rest.
std::uint16_t Engine::Audit(KvServiceRequest* request, bool toMinimum) {
    if (request == nullptr) {
        return kKvErrNullPointer;
    }
    std::lock_guard lock(m_mutex);
    auto finish = [&](std::uint16_t code) {
        request->Res_result = static_cast<std::uint16_t>(code == kKvOk ? 0 : (code & 0x3FFF) | kKvSeverityError);
        return code;
    };
    const KvHandle handle = RequestHandle(*request);
    if (handle == 0) {
        return finish(kKvErrNoDriver);
    }
    DeviceState* device = DeviceOf(handle, request->Req_device);
    if (device == nullptr) {
        return finish(kKvErrBadDevice);
    }
    if (toMinimum) {
        const std::int32_t minTics = device->spec.minTics;
        std::memcpy(request->tim.u + 14, &minTics, 4);
        return finish(kKvOk);
    }
    return finish(Validate(*request, *device, true, nullptr));
}

// With a non-zero handle, it hands over the pending event for that window and clears it, so each
// event is read once. A second read fails as a bad handle. With handle 0 it reports the current
// ring position of the first acquisition found for the window, searching by handle and then by
// device.
std::int32_t Engine::Event(KvWindow window, std::int32_t eventHandle, KvEventRecord& record) {
    std::lock_guard lock(m_mutex);
    if (eventHandle != 0) {
        const auto h = static_cast<std::uint32_t>(eventHandle);
        for (PendingEvent& e : m_events) {
            if (e.handle != 0 && e.handle == h && e.window == window) {
                record.bufferIndex = e.bufferIndex;
                record.elementIndex = e.elementIndex;
                // Clearing the entry leaves a zero handle, which the match above never accepts.
                e = {};
                return kKvOk;
            }
        }
        return kKvErrBadEventHandle;
    }
    for (auto& [handle, perDevice] : m_acquisitions) {
        for (auto& [device, acq] : perDevice) {
            if (acq.window == window && acq.bufferElements > 0 && !acq.buffers.empty()) {
                const std::int64_t ring = acq.bufferElements * static_cast<std::int64_t>(acq.buffers.size());
                const std::int64_t pos = acq.produced % ring;
                record.bufferIndex = static_cast<std::int32_t>(pos / acq.bufferElements);
                record.elementIndex = static_cast<std::int32_t>(pos % acq.bufferElements);
                return kKvOk;
            }
        }
    }
    return kKvErrInvalidRequest;
}

} // namespace zembra::engine
