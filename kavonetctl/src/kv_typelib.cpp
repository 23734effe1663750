// Static tables of the type library KvsrLib: the service-request and
// logical-device classes, their interfaces and member attributes.
#include <deque>
#include <string>

#include "kv_typelib_tables.h"

namespace zembra::kavonetctl {

using zp::MemberInfo;
using zp::MemberKind;
using zp::ParamInfo;
using zp::VarType;

namespace {

// A property without parameters; an empty typeName names no enumeration, and hidden is passed
// through to the member as it is.
MemberInfo Prop(std::string name, zp::DispId id, VarType type, std::string typeName = {}, bool hidden = false) {
    return MemberInfo{.name = std::move(name),
                      .id = id,
                      .kind = MemberKind::Property,
                      .type = type,
                      .typeName = std::move(typeName),
                      .hidden = hidden};
}

// A property with exactly one index parameter, which is always typed I2 whatever the property's
// own type; indexType only names the index's enumeration.
MemberInfo Indexed(std::string name, zp::DispId id, VarType type, std::string indexName, std::string indexType = {},
                   bool hidden = false, std::string typeName = {}) {
    return MemberInfo{
        .name = std::move(name),
        .id = id,
        .kind = MemberKind::Property,
        .type = type,
        .params = {ParamInfo{.name = std::move(indexName), .type = VarType::I2, .typeName = std::move(indexType)}},
        .typeName = std::move(typeName),
        .hidden = hidden};
}

// A method: result goes into the member's type field, and params keep the order given.
MemberInfo Meth(std::string name, zp::DispId id, VarType result, std::vector<ParamInfo> params = {},
                std::string help = {}) {
    return MemberInfo{.name = std::move(name),
                      .id = id,
                      .kind = MemberKind::Method,
                      .type = result,
                      .params = std::move(params),
                      .help = std::move(help)};
}

// An argument of the published tables as the type library describes it.
ParamInfo FromTable(const KvsrParam& p) {
    // The names are copied into owned strings, so the resulting ParamInfo does not refer back to
    // the table's text.
    return ParamInfo{
        .name = std::string(p.name), .type = p.type, .byRef = p.byRef, .typeName = std::string(p.typeName)};
}

// An event: the arguments every event passes, then its own.
MemberInfo Event(std::string name, zp::DispId id, std::span<const KvsrParam> further = {}) {
    // Every event's arguments start with the kKvsrEventCommon rows in table order and its own
    // follow, so an event with none of its own, like LDDUpdate, gets only the common ones.
    std::vector<ParamInfo> p;
    for (const KvsrParam& common : kKvsrEventCommon) p.push_back(FromTable(common));
    for (const KvsrParam& own : further) p.push_back(FromTable(own));
    return MemberInfo{.name = std::move(name), .id = id, .kind = MemberKind::Event, .params = std::move(p)};
}

bool EvtHidden(const EvtMember& m, int block) {
    // Timing block: members of the delay, ti, int, flg and dis groups are hidden, and every other
    // group is shown.
    if (block == 0) {
        switch (m.group) {
        case EvtGroup::Delay:
        case EvtGroup::Ti:
        case EvtGroup::Int:
        case EvtGroup::Flg:
        case EvtGroup::Dis:
            return true;
        default:
            return false;
        }
    }
    // Start and stop blocks: only the delay, type, ai and di groups are shown. So diMatch is shown
    // in all three blocks, while rateMode is shown as Evt_Tim_rateMode but hidden as
    // Evt_Str_rateMode and Evt_Stp_rateMode.
    switch (m.group) {
    case EvtGroup::Delay:
    case EvtGroup::Type:
    case EvtGroup::Ai:
    case EvtGroup::Di:
        return false;
    default:
        return true;
    }
}

// The event-block members of the service request, block by block.
void AddEventBlockMembers(std::vector<MemberInfo>& m) {
    // Members are taken in table order and, inside each, the blocks timing, start, stop, so the
    // properties come grouped by member: Evt_Tim_delay, Evt_Str_delay, Evt_Stp_delay, then the
    // three type properties, and so on.
    for (const auto& e : KvsrEventMembers()) {
        for (int b = 0; b < 3; ++b) {
            // A zero id means the block lacks that member; dioChannel and dioMode have ids only
            // for timing, so each yields one property.
            if (e.ids[b] == 0) continue;
            // The enumeration name is picked in this order: the type group, aiSlope and diMatch
            // name theirs in every block, while any other timTypeName applies to the timing
            // property only, so Evt_Tim_ctsGate names Evt_Tim_ctsGateConstants but Evt_Str_ctsGate
            // names none.
            const char* typeName = "";
            if (e.group == EvtGroup::Type)
                typeName = "Evt_xxx_typeConstants";
            else if (std::string(e.member) == "aiSlope")
                typeName = "Evt_xxx_aiSlopeConstants";
            else if (std::string(e.member) == "diMatch")
                typeName = "Evt_xxx_diMatchConstants";
            else if (b == 0 && e.timTypeName)
                typeName = e.timTypeName;
            // The described type follows wideRead alone: delay becomes I4 in every block, and
            // tiTimeOfDay becomes I2.
            m.push_back(Prop(EvtPropertyName(e, b), e.ids[b], e.wideRead ? VarType::I4 : VarType::I2, typeName,
                             EvtHidden(e, b)));
        }
    }
}

// A row of the member table as the type library describes it.
MemberInfo FromTable(const KvsrMember& row) {
    // Every kind other than Method is described as a property.
    MemberInfo info{.name = std::string(row.name),
                    .id = row.id,
                    .kind = row.kind == KvsrMemberKind::Method ? MemberKind::Method : MemberKind::Property,
                    .type = row.type,
                    .typeName = std::string(row.typeName),
                    .hidden = row.hidden};
    // Arguments keep their table order.
    for (const KvsrParam& p : row.params) info.params.push_back(FromTable(p));
    return info;
}

zp::InterfaceInfo MakeKvsrDispatch() {
    zp::InterfaceInfo i{
        .name = "_DKvsr", .iid = kKvsrDispatchId, .help = "KavonetSR - Kavonet Service Request Control"};
    auto& m = i.members;
    // The event-block properties go in just before row kKvsrRowsBeforeEventBlocks: table rows
    // before it keep their positions, and the rest follow the generated properties. A value at or
    // past the table's size is never reached, and then no event-block properties are added.
    for (std::size_t row = 0; row < std::size(kKvsrMembers); ++row) {
        if (row == kKvsrRowsBeforeEventBlocks) AddEventBlockMembers(m);
        m.push_back(FromTable(kKvsrMembers[row]));
    }
    return i;
}

zp::InterfaceInfo MakeKvsrEvents() {
    zp::InterfaceInfo i{.name = "_DKvsrEvents", .iid = kKvsrEventsId, .help = "KavonetSR Control Events"};
    auto& m = i.members;
    // One event per kKvsrEvents row, in table order, each with the common arguments first.
    for (const KvsrEvent& e : kKvsrEvents) m.push_back(Event(std::string(e.name), e.id, e.params));
    return i;
}

VarType RetType(LddRet r) {
    switch (r) {
    case LddRet::I2:
        return VarType::I2;
    case LddRet::I4:
        return VarType::I4;
    case LddRet::Bool:
        return VarType::Bool;
    case LddRet::R4:
        return VarType::R4;
    case LddRet::String:
        return VarType::String;
    }
    // Reached only for a value outside LddRet's five named members.
    return VarType::Empty;
}

zp::InterfaceInfo MakeKvlddDispatch() {
    zp::InterfaceInfo i{
        .name = "_DKvldd", .iid = kKvlddDispatchId, .help = "KavonetLDD -- Kavonet Logical Device Descriptor Control"};
    auto& m = i.members;
    // Nine fixed members come first, then one per KvlddFields row in table order, then Enabled,
    // Refresh and AboutBox. The fixed ids 1-3, 5, 6 and 81-84 interleave with the field ids 4,
    // 7-80 and 85-141, so together they use each id from 1 to 141 once.
    m.push_back(Prop("ErrBase", 1, VarType::I2, {}, true));
    m.push_back(Prop("Req_DLL_name", 2, VarType::String));
    m.push_back(Prop("Device", 3, VarType::I2));
    m.push_back(Prop("Driver_Version", 5, VarType::I2));
    m.push_back(Prop("Interface_Version", 6, VarType::I2));
    m.push_back(Prop("hData", 81, VarType::I2));
    m.push_back(Prop("Version_driver", 82, VarType::I2));
    m.push_back(Prop("Version_interface", 83, VarType::I2));
    m.push_back(Prop("bPropPageShown", 84, VarType::Bool, {}, true));
    // A field with no table becomes a plain property and any other becomes an indexed one; only an
    // index named mode is given Req_modeConstants. So Dev_OpMap is indexed by a Req_modeConstants
    // I2, while AO_GM_code's index is a plain I2 named index.
    for (const auto& f : KvlddFields()) {
        if (f.table == LddTable::None)
            m.push_back(Prop(f.name, f.id, RetType(f.ret), f.typeName, f.hidden));
        else
            m.push_back(Indexed(f.name, f.id, RetType(f.ret), f.indexName,
                                std::string(f.indexName) == "mode" ? "Req_modeConstants" : "", f.hidden, f.typeName));
    }
    m.push_back(Prop("Enabled", zp::kDispIdEnabled, VarType::Bool));
    m.push_back(Meth("Refresh", -550, VarType::Empty));
    m.push_back(Meth("AboutBox", zp::kDispIdAboutBox, VarType::Empty, {}, "Displays KavonetLDD version information"));
    return i;
}

zp::InterfaceInfo MakeKvlddEvents() {
    zp::InterfaceInfo i{.name = "_DKvlddEvents", .iid = kKvlddEventsId, .help = "KavonetLDD Control Events"};
    // The descriptor control's one event carries only the common event arguments.
    i.members.push_back(Event("LDDUpdate", kLddUpdateEventId));
    return i;
}

} // namespace

const std::vector<EvtMember>& KvsrEventMembers() {
    using G = EvtGroup;
    using R = SetRule;
    // Built on first call and kept for the life of the process, so the reference a caller holds
    // stays valid. Row order sets the order of the generated properties; ids are not in row order
    // across blocks, since type's timing id is 142 while disChannel's stop id is 141.
    static const std::vector<EvtMember> members = {
        {"delay", G::Delay, -8, true, R::Wide32, -1, {16, 48, 81}, nullptr},
        {"type", G::Type, -4, false, R::Enum, 13, {142, 49, 82}, nullptr},
        {"aiChannel", G::Ai, 0, false, R::Low16, -1, {17, 50, 83}, nullptr},
        {"aiGainCode", G::Ai, 2, false, R::Low16, -1, {18, 51, 84}, nullptr},
        {"aiUpperThreshold", G::Ai, 4, false, R::Low16, -1, {19, 52, 85}, nullptr},
        {"aiLowerThreshold", G::Ai, 6, false, R::Low16, -1, {20, 53, 86}, nullptr},
        {"aiSlope", G::Ai, 8, false, R::Low16, -1, {21, 54, 87}, nullptr},
        {"diChannel", G::Di, 0, false, R::Low16, -1, {22, 55, 88}, nullptr},
        {"diMatch", G::Di, 2, false, R::Low16, -1, {23, 56, 89}, nullptr},
        {"diMask", G::Di, 4, false, R::Low16, -1, {24, 57, 90}, nullptr},
        {"diPattern", G::Di, 6, false, R::Low16, -1, {25, 58, 91}, nullptr},
        {"tiChannel", G::Ti, 0, false, R::Low16, -1, {26, 59, 92}, nullptr},
        {"tiTics", G::Ti, 2, true, R::Wide32, -1, {27, 60, 93}, nullptr},
        {"tiTimeOfDay", G::Ti, 6, false, R::Wide32, -1, {28, 61, 94}, nullptr},
        {"rateChannel", G::Rate, 0, false, R::Low16, -1, {29, 62, 95}, nullptr},
        {"rateMode", G::Rate, 2, false, R::Enum, -1, {30, 63, 96}, "Evt_Tim_rateModeConstants"},
        {"rateClock", G::Rate, 6, false, R::Enum, -1, {31, 64, 97}, "ClockSourceConstants"},
        {"rateGate", G::Rate, 10, false, R::Enum, -1, {32, 65, 98}, "Evt_Tim_rateGateConstants"},
        {"ratePeriod", G::Rate, 14, true, R::Wide32, -1, {33, 66, 99}, nullptr},
        {"rateOnCount", G::Rate, 18, true, R::Wide32, -1, {34, 67, 100}, nullptr},
        {"ratePulses", G::Rate, 22, true, R::Wide32, -1, {35, 68, 101}, nullptr},
        {"IntNum", G::Int, 0, false, R::Low16, -1, {36, 69, 102}, nullptr},
        {"flgAddr", G::Flg, 0, true, R::Wide32, -1, {37, 70, 103}, nullptr},
        {"flgPattern", G::Flg, 4, false, R::Low16, -1, {38, 71, 104}, nullptr},
        {"flgMatchAll", G::Flg, 6, false, R::Wide32, -1, {39, 72, 105}, nullptr},
        {"ctsChannel", G::Cts, 0, false, R::Low16, -1, {40, 73, 106}, nullptr},
        {"ctsMode", G::Cts, 2, false, R::Low16, -1, {41, 74, 107}, nullptr},
        {"ctsSource", G::Cts, 4, false, R::Enum, -1, {42, 75, 108}, "ClockSourceConstants"},
        {"ctsGate", G::Cts, 8, false, R::Enum, 3, {43, 76, 109}, "Evt_Tim_ctsGateConstants"},
        {"ctsOutput", G::Cts, 12, false, R::Enum, 2, {44, 77, 110}, "Evt_Tim_ctsOutputConstants"},
        {"ctsCount", G::Cts, 16, true, R::Wide32, -1, {45, 78, 111}, nullptr},
        {"disChannel", G::Dis, 0, false, R::Low16, -1, {46, 79, 141}, nullptr},
        {"disMode", G::Dis, 2, true, R::Wide32, -1, {47, 80, 112}, nullptr},
        {"dioChannel", G::Dio, 0, false, R::Low16, -1, {123, 0, 0}, nullptr},
        {"dioMode", G::Dio, 2, true, R::Wide32, -1, {124, 0, 0}, "Evt_Tim_dioModeConstants"},
    };
    return members;
}

// The block picks the prefix, and the stop block renames its two dis members instead. For example
// aiSlope in block 1 gives Evt_Str_aiSlope, and disChannel in block 2 gives
// evt_stp_diChannelSetup. block must be 0, 1 or 2, as it indexes the three prefixes unchecked.
std::string EvtPropertyName(const EvtMember& m, int block) {
    // Copied into a std::string so the comparisons below compare text, not pointers.
    const std::string member = m.member;
    if (block == 2 && member == "disChannel") return "evt_stp_diChannelSetup";
    if (block == 2 && member == "disMode") return "Evt_Stp_diMode";
    static const char* const prefixes[] = {"Evt_Tim_", "Evt_Str_", "Evt_Stp_"};
    return prefixes[block] + member;
}

const std::vector<LddField>& KvlddFields() {
    // Built once, on first call, by a lambda run on the spot; each helper below appends one row,
    // so the vector's order is the member order that MakeKvlddDispatch publishes after its nine
    // fixed members.
    static const std::vector<LddField> fields = [] {
        using R = LddRet;
        using S = LddSrc;
        using T = LddTable;
        using X = LddSpecial;
        std::vector<LddField> f;
        // A plain read of the record field at offset, with no table or index.
        auto plain = [&](const char* name, zp::DispId id, R ret, S src, int offset, const char* typeName = "",
                         bool hidden = false) {
            f.push_back({.name = name,
                         .id = id,
                         .ret = ret,
                         .src = src,
                         .offset = offset,
                         .typeName = typeName,
                         .hidden = hidden});
        };
        // A computed member: offset is the record field it works from and src is always I4; no
        // call below passes block, so it stays 0.
        auto special = [&](const char* name, zp::DispId id, R ret, X sp, int offset = 0, int block = 0) {
            f.push_back(
                {.name = name, .id = id, .ret = ret, .src = S::I4, .offset = offset, .block = block, .special = sp});
        };
        // A Fixed4 table starting at offset with stride bytes between entries, indexed by
        // indexName; Dev_OpMap, for example, starts at 22 with 4-byte entries.
        auto fixed = [&](const char* name, zp::DispId id, R ret, S src, int offset, int stride, const char* indexName,
                         bool hidden = false) {
            f.push_back({.name = name,
                         .id = id,
                         .ret = ret,
                         .src = src,
                         .offset = offset,
                         .table = T::Fixed4,
                         .stride = stride,
                         .indexName = indexName,
                         .hidden = hidden});
        };
        // A field inside each entry of a Gain, Range, channel or counter table: offset counts
        // within one entry, and block is the owning block's record offset.
        auto entry = [&](const char* name, zp::DispId id, R ret, S src, int offset, T table, int block,
                         const char* indexName, const char* typeName = "") {
            f.push_back({.name = name,
                         .id = id,
                         .ret = ret,
                         .src = src,
                         .offset = offset,
                         .table = table,
                         .block = block,
                         .typeName = typeName,
                         .indexName = indexName});
        };
        // Device block.
        plain("Max_Devices", 4, R::I2, S::I2, 2);
        plain("Dev_VendorCode", 7, R::I2, S::I2, 8);
        // Dev_Vendor and Dev_Model are computed from the same fields, at 8 and 10, that the code
        // members beside them read.
        special("Dev_Vendor", 8, R::String, X::Vendor, 8);
        plain("Dev_ModelCode", 9, R::I2, S::I2, 10);
        special("Dev_Model", 10, R::String, X::Model, 10);
        // These three members all work from the one field at 12.
        special("Dev_is_IO_mapped", 11, R::Bool, X::IsIoMapped, 12);
        special("Dev_IOaddr", 12, R::I2, X::IoAddr, 12);
        special("Dev_MemAddr", 13, R::I4, X::MemAddr, 12);
        plain("Dev_N_Addr", 14, R::I2, S::I2, 16);
        plain("Dev_FeatureMap", 15, R::I4, S::I2, 18, "KV_SubsystemConstants");
        plain("Dev_Bus_Width", 16, R::I2, S::I2, 20);
        plain("Dev_Flags", 17, R::I4, S::I4, 38);
        plain("Dev_OEMext", 18, R::Bool, S::I4, 42, "", true);
        special("Dev_Init", 19, R::Bool, X::InitFlag, 46);
        fixed("Dev_OpMap", 85, R::I4, S::I4, 22, 4, "mode");
        // Analog blocks: output at 50 (first ids), input at 174.
        struct Analog {
            const char* p;
            int base;
            zp::DispId first;
            zp::DispId firstIndexed;
            zp::DispId firstEvt;
        };
        // Both analog blocks share one layout, with the same offsets from base and the same id
        // steps. AI_nChan, for example, is id 40 + 1 = 41 at 174 + 4 = 178, and AO_nChan is id 21
        // at 54.
        static const Analog analog[] = {{"AO_", 50, 20, 86, 94}, {"AI_", 174, 40, 100, 108}};
        // A deque does not move its elements when appended to, so the c_str pointers kept in the
        // LddField rows stay valid; it is static and grows only while this table is built.
        static std::deque<std::string> names; // keeps the composed names alive (stable)

        auto name = [&](const char* p, const char* n) {
            names.push_back(std::string(p) + n);
            return names.back().c_str();
        };
        for (const auto& a : analog) {
            const int b = a.base;
            const zp::DispId d = a.first;
            plain(name(a.p, "Code"), d + 0, R::I4, S::I4, b + 0, "Ax_CodeConstants");
            plain(name(a.p, "nChan"), d + 1, R::I2, S::I2, b + 4);
            plain(name(a.p, "nConverters"), d + 2, R::I2, S::U2, b + 6);
            special(name(a.p, "MaxPacing"), d + 3, R::I4, X::Zero);
            plain(name(a.p, "Bits"), d + 4, R::I2, S::I2, b + 8);
            plain(name(a.p, "Bytes"), d + 5, R::I2, S::I2, b + 10);
            plain(name(a.p, "Mask"), d + 6, R::I4, S::I4, b + 12);
            plain(name(a.p, "MaxCG"), d + 7, R::I2, S::I2, b + 16);
            special(name(a.p, "GM_defined"), d + 8, R::Bool, X::GainDefined, b + 18);
            special(name(a.p, "GM_n"), d + 9, R::I2, X::GainCount, b + 18);
            special(name(a.p, "MM_defined"), d + 10, R::Bool, X::RangeDefined, b + 22);
            plain(name(a.p, "Soft0"), d + 11, R::I4, S::I4, b + 82);
            plain(name(a.p, "Hard0"), d + 12, R::I4, S::I4, b + 86);
            plain(name(a.p, "Flags"), d + 13, R::I4, S::I4, b + 106, "Ax_FlagsConstants");
            plain(name(a.p, "MaxBuf"), d + 14, R::I2, S::I2, b + 110);
            plain(name(a.p, "DefaultCT"), d + 15, R::I4, S::I2, b + 112, "CTChannelConstants");
            special(name(a.p, "Init"), d + 16, R::Bool, X::InitFlag, b + 114);
            plain(name(a.p, "DMA0"), d + 17, R::I4, S::I2, b + 118, "DMAConstants");
            plain(name(a.p, "DMA1"), d + 18, R::I4, S::I2, b + 120, "DMAConstants");
            plain(name(a.p, "IRQ"), d + 19, R::I4, S::I2, b + 122, "IRQConstants");
            // Gain and Range fields hold their offset within one entry plus the block base, so
            // AI_GM_mul is id 100 + 1 = 101 at entry offset 2 in the block at 174.
            const zp::DispId g = a.firstIndexed;
            entry(name(a.p, "GM_code"), g + 0, R::I2, S::I2, 0, T::Gain, b, "index");
            entry(name(a.p, "GM_mul"), g + 1, R::R4, S::R4, 2, T::Gain, b, "index");
            entry(name(a.p, "GM_min"), g + 2, R::R4, S::R4, 6, T::Gain, b, "index");
            entry(name(a.p, "GM_max"), g + 3, R::R4, S::R4, 10, T::Gain, b, "index");
            entry(name(a.p, "MM_min"), g + 4, R::R4, S::R4, 0, T::Range, b, "Converter");
            entry(name(a.p, "MM_max"), g + 5, R::R4, S::R4, 4, T::Range, b, "Converter");
            entry(name(a.p, "MM_minCode"), g + 6, R::I4, S::I4, 8, T::Range, b, "Converter");
            entry(name(a.p, "MM_maxCode"), g + 7, R::I4, S::I4, 12, T::Range, b, "Converter");
            // The event maps are Fixed4 tables at offsets from base; AO_Tim_Evt is id 94 at 50 +
            // 26 = 76, with 2-byte entries.
            const zp::DispId e = a.firstEvt;
            fixed(name(a.p, "Tim_Evt"), e + 0, R::I2, S::I2, b + 26, 2, "mode");
            fixed(name(a.p, "Str_Evt"), e + 1, R::I2, S::I2, b + 34, 2, "mode");
            fixed(name(a.p, "Stp_Evt"), e + 2, R::I2, S::I2, b + 42, 2, "mode");
            fixed(name(a.p, "OpMap"), e + 3, R::I4, S::I4, b + 50, 4, "mode");
            fixed(name(a.p, "EventMap"), e + 4, R::I4, S::I4, b + 66, 4, "index", true);
            fixed(name(a.p, "NumMap"), e + 5, R::I2, S::Low16, b + 90, 4, "index", true);
        }
        // Digital blocks: output at 298, input at 378.
        struct Digital {
            const char* p;
            int base;
            zp::DispId first;
            zp::DispId firstIndexed;
            T table;
        };
        // The digital blocks differ only in base, ids and channel table. DI_Mask, for example, is
        // id 123 + 1 = 124 at entry offset 2 of the DiChannels table for the block at 378.
        static const Digital digital[] = {{"DO_", 298, 60, 114, T::DoChannels}, {"DI_", 378, 68, 123, T::DiChannels}};
        for (const auto& a : digital) {
            const int b = a.base;
            const zp::DispId d = a.first;
            plain(name(a.p, "nChan"), d + 0, R::I2, S::I2, b + 0);
            plain(name(a.p, "Flags"), d + 1, R::I4, S::I4, b + 62, "Dx_FlagsConstants");
            plain(name(a.p, "MaxBuf"), d + 2, R::I2, S::I2, b + 66);
            plain(name(a.p, "DefaultCT"), d + 3, R::I4, S::I2, b + 68, "CTChannelConstants");
            special(name(a.p, "Init"), d + 4, R::Bool, X::InitFlag, b + 70);
            plain(name(a.p, "DMA0"), d + 5, R::I4, S::I2, b + 74, "DMAConstants");
            plain(name(a.p, "DMA1"), d + 6, R::I4, S::I2, b + 76, "DMAConstants");
            plain(name(a.p, "IRQ"), d + 7, R::I4, S::I2, b + 78, "IRQConstants");
            const zp::DispId g = a.firstIndexed;
            entry(name(a.p, "Bytes"), g + 0, R::I2, S::I2, 0, a.table, b, "Channel");
            entry(name(a.p, "Mask"), g + 1, R::I4, S::I4, 2, a.table, b, "Channel");
            entry(name(a.p, "Type"), g + 2, R::I2, S::I2, 6, a.table, b, "Channel", "Dx_TypeConstants");
            entry(name(a.p, "Config"), g + 3, R::I2, S::I2, 10, a.table, b, "Channel", "Dx_Config");
            // The indexed ids go on after the four channel fields, so DO_Tim_Evt is id 114 + 4 =
            // 118 at 298 + 6 = 304.
            fixed(name(a.p, "Tim_Evt"), g + 4, R::I2, S::I2, b + 6, 2, "mode");
            fixed(name(a.p, "Str_Evt"), g + 5, R::I2, S::I2, b + 14, 2, "mode");
            fixed(name(a.p, "Stp_Evt"), g + 6, R::I2, S::I2, b + 22, 2, "mode");
            fixed(name(a.p, "OpMap"), g + 7, R::I4, S::I4, b + 30, 4, "mode");
            fixed(name(a.p, "EventMap"), g + 8, R::I4, S::I4, b + 46, 4, "index", true);
        }
        // Counter/timer block.
        plain("CT_nChan", 76, R::I2, S::I2, 458);
        plain("CT_Flags", 77, R::I4, S::I4, 504, "CT_FlagsConstants");
        plain("CT_DefaultCT", 78, R::I4, S::I2, 508, "CTChannelConstants");
        plain("CT_IRQ", 79, R::I4, S::I2, 510, "IRQConstants");
        special("CT_Init", 80, R::Bool, X::InitFlag, 512);
        // Counter entries take block 458, the offset CT_nChan reads from.
        entry("CT_MinTics", 132, R::I4, S::I4, 0, T::Counters, 458, "index");
        entry("CT_Modes", 133, R::I4, S::I4, 4, T::Counters, 458, "Channel");
        entry("CT_Clocks", 134, R::I4, S::I4, 8, T::Counters, 458, "Channel");
        entry("CT_Gates", 135, R::I4, S::I4, 12, T::Counters, 458, "Channel");
        entry("CT_Types", 136, R::I2, S::Low16, 16, T::Counters, 458, "Channel", "CT_TypesConstants");
        entry("CT_TicPeriod", 137, R::R4, S::R4, 20, T::Counters, 458, "Channel");
        fixed("CT_Tim_Evt", 138, R::I2, S::I2, 464, 2, "mode");
        fixed("CT_Str_Evt", 139, R::I2, S::I2, 472, 2, "mode");
        fixed("CT_Stp_Evt", 140, R::I2, S::I2, 480, 2, "mode");
        fixed("CT_OpMap", 141, R::I4, S::I4, 488, 4, "mode");
        return f;
    }();
    return fields;
}

const zp::ClassInfo& KvsrClassInfo() {
    // Built on first call, which runs MakeKvsrDispatch and MakeKvsrEvents once; later calls return
    // the same object.
    static const zp::ClassInfo info{.name = "KavonetSR",
                                    .classId = kKvsrClassId,
                                    .progId = kKvsrProgId,
                                    .help = "KavonetSR -- Kavonet Service Request Control)",
                                    .dispatch = MakeKvsrDispatch(),
                                    .events = MakeKvsrEvents()};
    return info;
}

const zp::ClassInfo& KvlddClassInfo() {
    static const zp::ClassInfo info{.name = "KavonetLDD",
                                    .classId = kKvlddClassId,
                                    .progId = kKvlddProgId,
                                    .help = "KavonetLDD -- Kavonet Logical Device DescriptorControl",
                                    .dispatch = MakeKvlddDispatch(),
                                    .events = MakeKvlddEvents()};
    return info;
}

const zp::TypeLibraryInfo& KvsrTypeLibrary() {
    // The library keeps pointers to the two class objects, which stay valid because both are
    // function statics; building the library builds them first if needed.
    static const zp::TypeLibraryInfo library{.name = "KvsrLib",
                                             .libId = kKvsrLibraryId,
                                             .majorVersion = 4,
                                             .minorVersion = 0,
                                             .help = kTypeLibraryHelp,
                                             .classes = {&KvsrClassInfo(), &KvlddClassInfo()},
                                             .enums = KvEnumerations()};
    return library;
}

const std::vector<MemberAttributes>& KvsrAttributes() {
    // Only these three ids carry extra attributes; any other service-request member has none, so
    // IsBindable reports it as not bindable.
    static const std::vector<MemberAttributes> list = {
        {.id = 2, .bindable = true, .displayBind = true},
        {.id = 121, .bindable = true, .displayBind = true, .requestEdit = true},
        {.id = zp::kDispIdEnabled, .bindable = true, .requestEdit = true},
    };
    return list;
}

const std::vector<MemberAttributes>& KvlddAttributes() {
    static const std::vector<MemberAttributes> list = {
        {.id = 2, .bindable = true, .displayBind = true},
        {.id = 3, .bindable = true, .displayBind = true},
        {.id = zp::kDispIdEnabled, .bindable = true, .requestEdit = true},
    };
    return list;
}

// Linear search: the first entry with the id decides, and an unlisted id is not bindable.
// IsBindable(KvlddAttributes(), 3) is true, while IsBindable(KvsrAttributes(), 3) is false.
bool IsBindable(const std::vector<MemberAttributes>& list, zp::DispId id) {
    for (const auto& a : list)
        if (a.id == id) return a.bindable;
    return false;
}

// Members with an empty name are skipped, so they never match; the first match in member order
// wins, and the pointer is valid only as long as info is.
const zp::MemberInfo* FindMemberByName(const zp::InterfaceInfo& info, std::string_view name) {
    for (const auto& m : info.members)
        if (!m.name.empty() && zp::NamesEqual(m.name, name)) return &m;
    return nullptr;
}

} // namespace zembra::kavonetctl
