// Static tables of the scope-hardware control's type library.
#include "scope_typelib.h"

namespace zembra::scopectl {
namespace {

using zp::MemberInfo;
using zp::MemberKind;
using zp::ParamInfo;
using zp::VarType;

MemberInfo Prop(std::string name, zp::DispId id, VarType type, std::string typeName = {}) {
    return MemberInfo{.name = std::move(name), .id = id, .kind = MemberKind::Property, .type = type,
                      .typeName = std::move(typeName)};
}

MemberInfo Indexed(std::string name, zp::DispId id, VarType type) {
    return MemberInfo{.name = std::move(name), .id = id, .kind = MemberKind::Property, .type = type,
                      .params = {ParamInfo{.name = "index", .type = VarType::I2}}};
}

MemberInfo Meth(std::string name, zp::DispId id, VarType result, std::vector<ParamInfo> params = {}) {
    return MemberInfo{.name = std::move(name), .id = id, .kind = MemberKind::Method, .type = result,
                      .params = std::move(params)};
}

ParamInfo In(std::string name, VarType type) { return ParamInfo{.name = std::move(name), .type = type}; }
ParamInfo Out(std::string name, VarType type) {
    return ParamInfo{.name = std::move(name), .type = type, .byRef = true};
}

zp::InterfaceInfo MakeDispatch() {
    using namespace dispid;
    zp::InterfaceInfo i{.name = "_DZMBHScope", .iid = kDispatchInterfaceId,
                        .help = "Dispatch interface for ZMBHScope Control"};
    auto& m = i.members;
    m.push_back(MemberInfo{.name = "", .id = kUnnamed, .kind = MemberKind::Property, .type = VarType::I2});
    m.push_back(Prop("CtlVersion", CtlVersion, VarType::I2));
    m.push_back(Prop("BaseAddr", BaseAddr, VarType::I2));
    m.push_back(Prop("Product", Product, VarType::String));
    m.push_back(Prop("ChnOffset", ChnOffset, VarType::R4));
    m.push_back(Prop("ChnFullScale", ChnFullScale, VarType::R4));
    m.push_back(Prop("Chn_Samples", Chn_Samples, VarType::I2));
    m.push_back(Prop("TriggerChannel", TriggerChannel, VarType::I2));
    m.push_back(Prop("TriggerDelay", TriggerDelay, VarType::R4));
    m.push_back(Prop("TriggerLevelHi", TriggerLevelHi, VarType::R4));
    m.push_back(Prop("TriggerLevelLo", TriggerLevelLo, VarType::R4));
    m.push_back(Prop("Action", Action, VarType::I2, "enumAction"));
    m.push_back(Prop("Status", Status, VarType::I2));
    m.push_back(Prop("ChnThis", ChnThis, VarType::I2));
    m.push_back(Prop("ChnNum", ChnNum, VarType::I2));
    m.push_back(Prop("ChnPhyMapping", ChnPhyMapping, VarType::I2));
    m.push_back(Prop("SamplesPerChn", SamplesPerChn, VarType::I4));
    m.push_back(Prop("NumCycle", NumCycle, VarType::I2));
    m.push_back(Prop("MaxTriggerLevel", MaxTriggerLevel, VarType::R4));
    m.push_back(Prop("MinTriggerLevel", MinTriggerLevel, VarType::R4));
    m.push_back(Prop("MaxSampleRate", MaxSampleRate, VarType::R4));
    m.push_back(Prop("CfgFileName", CfgFileName, VarType::String));
    m.push_back(Prop("ChnAttitude", ChnAttitude, VarType::I2, "enumChnAttitude"));
    m.push_back(Prop("ChnCoupling", ChnCoupling, VarType::I2, "enumChnCoupling"));
    m.push_back(Prop("ChnEnabled", ChnEnabled, VarType::Bool));
    m.push_back(Prop("ChnSensitivity", ChnSensitivity, VarType::I2));
    m.push_back(Prop("Device", Device, VarType::I2));
    m.push_back(Prop("DriverType", DriverType, VarType::I2, "enumDriverType"));
    m.push_back(Prop("Emulate", Emulate, VarType::Bool));
    m.push_back(Prop("ErrBase", ErrBase, VarType::I2));
    m.push_back(Prop("EventMask", EventMask, VarType::I2, "enumEventMask"));
    m.push_back(Prop("Instrument", Instrument, VarType::String));
    m.push_back(Prop("NumExp", NumExp, VarType::I2));
    m.push_back(Prop("PollingInterval", PollingInterval, VarType::I2));
    m.push_back(Prop("SamplePeriod", SamplePeriod, VarType::R4));
    m.push_back(Prop("Save_file", Save_file, VarType::String));
    m.push_back(Prop("Save_format", Save_format, VarType::I2, "enumSaveFormat"));
    m.push_back(Prop("Save_mode", Save_mode, VarType::I2, "enumSaveMode"));
    m.push_back(Prop("SweepTime", SweepTime, VarType::R4));
    m.push_back(Prop("Timebase", Timebase, VarType::I2));
    m.push_back(Prop("TriggerMethod", TriggerMethod, VarType::I2, "enumTriggerMethod"));
    m.push_back(Prop("TriggerMode", TriggerMode, VarType::I2, "enumTriggerMode"));
    m.push_back(Prop("TriggerType", TriggerType, VarType::I2, "enumTriggerType"));
    m.push_back(Prop("BoardType", BoardType, VarType::I2));
    m.push_back(Meth("InitTDiv", InitTDiv, VarType::I2));
    m.push_back(Meth("InitVDiv", InitVDiv, VarType::I2));
    m.push_back(Meth("GetCodes", GetCodes, VarType::I2, {In("pBuf", VarType::Variant), In("chn", VarType::I2)}));
    m.push_back(Meth("GetVolts", GetVolts, VarType::I2, {In("pBuf", VarType::Variant), In("chn", VarType::I2)}));
    m.push_back(Meth("GetVDiv", GetVDiv, VarType::R4, {In("index", VarType::I2)}));
    m.push_back(Meth("GetTDiv", GetTDiv, VarType::R4, {In("index", VarType::I2)}));
    m.push_back(Meth("GetWave", GetWave, VarType::I2,
                     {Out("pstartT", VarType::R4), Out("pdeltaT", VarType::R4), Out("pnPoints", VarType::I4),
                      Out("pnMaxPoints", VarType::I4), Out("pnBits", VarType::I2), Out("ppData", VarType::Address),
                      Out("pincr", VarType::I2), In("chn", VarType::I2)}));
    m.push_back(Meth("SetDataTable", SetDataTable, VarType::I4,
                     {In("hWnd", VarType::I4), In("nWaves", VarType::I2), In("startT", VarType::R4),
                      In("deltaT", VarType::R4), In("nPoints", VarType::I4), In("nMaxpoints", VarType::I4),
                      In("nBits", VarType::I2), In("incr", VarType::I2), In("uType", VarType::I2),
                      In("address0", VarType::Address), In("address1", VarType::Address),
                      In("address2", VarType::Address), In("address3", VarType::Address)}));
    m.push_back(Meth("DriverOK", DriverOK, VarType::I2, {In("DriverType", VarType::I2)}));
    m.push_back(Meth("VBLinkPostAdvise", VBLinkPostAdvise, VarType::I4));
    m.push_back(Indexed("Volts_Chn", Volts_Chn, VarType::R4));
    m.push_back(Indexed("Mem_Chn", Mem_Chn, VarType::I2));
    m.push_back(Prop("Enabled", zp::kDispIdEnabled, VarType::Bool));
    m.push_back(Meth("AboutBox", zp::kDispIdAboutBox, VarType::Empty));
    return i;
}

zp::InterfaceInfo MakeEvents() {
    zp::InterfaceInfo i{.name = "_DZMBHScopeEvents", .iid = kEventInterfaceId,
                        .help = "Event interface for ZMBHScope Control"};
    i.members.push_back(MemberInfo{.name = "Done", .id = eventid::Done, .kind = MemberKind::Event,
                                   .params = {Out("ChnA_AlarmIndex", VarType::I2), Out("ChnB_AlarmIndex", VarType::I2)}});
    i.members.push_back(MemberInfo{.name = "Running", .id = eventid::Running, .kind = MemberKind::Event});
    i.members.push_back(MemberInfo{.name = "Waiting", .id = eventid::Waiting, .kind = MemberKind::Event});
    i.members.push_back(MemberInfo{.name = "Change", .id = eventid::Change, .kind = MemberKind::Event});
    return i;
}

std::vector<zp::EnumInfo> MakeEnums() {
    std::vector<zp::EnumInfo> e;
    e.push_back({"enumAction",
                 {{"act_Acquire", 0, "Acquire"},
                  {"act_Stop", 1, "Stop"},
                  {"act_Init", 2, "Initialize"},
                  {"act_Save", 3, "Save as ZMBH file"},
                  {"act_LoadDLL", 4, "Load DLL"},
                  {"act_Manual_Trigger", 5, "Manual Trigger"}}});
    e.push_back({"enumChnAttitude", {{"Normal", 0, "Normal"}, {"Inverse", 1, "Inverse"}}});
    e.push_back({"enumChnCoupling", {{"AC", 0, "AC"}, {"DC", 1, "DC"}, {"Gnd", 2, "Gnd"}}});
    e.push_back({"enumDriverType",
                 {{"MBH_DEMO", 0, "MBH-DEMO"},
                  {"MBH_KQTALA", 1, "MBH-KQTALA"},
                  {"MBH_KQKELO", 2, "MBH-KQKELO"},
                  {"MBH_KQSODE", 3, "MBH-KQSODE"},
                  {"Kavonet_KQTALA", 4, "Kavonet-KQTALA"},
                  {"Kavonet_KQKELO", 5, "Kavonet-KQKELO"},
                  {"Kavonet_Other", 6, "Kavonet-Other"},
                  {"Kavonet_KQVORU", 7, "Kavonet-KQVORU"},
                  {"MBH_KQMUTA", 8, "MBH-KQMUTA"},
                  {"MBH_KQPIRN", 9, "MBH-KQPIRN"}}});
    zp::EnumInfo boards{"enumBoardType", {}};
    for (int i = 0; i < 20; ++i) {
        const char family = i < 10 ? 'A' : 'B';
        const std::string name = std::string("Board") + family + std::to_string(i % 10 + 1);
        boards.members.push_back({name, i, name});
    }
    e.push_back(std::move(boards));
    e.push_back({"enumEventMask",
                 {{"All", 0, "All events"},
                  {"NoDone", 1, "No Done event"},
                  {"NoWaiting", 2, "No waiting event"},
                  {"NoDoneWaiting", 3, "No Done&Waiting events"},
                  {"NoRunning", 4, "No Running event"},
                  {"NoDoneRunning", 5, "No Done&Running events"},
                  {"NoWaitingRunning", 6, "No Waiting&Running events"},
                  {"NoEvents", 7, "No events"}}});
    e.push_back({"enumSaveFormat", {{"ASSCII", 0, "ASSCII"}, {"Binary", 1, "Binary"}}});
    e.push_back({"enumSaveMode", {{"New", 0, "New"}, {"Overwrite", 1, "Overwrite"}, {"Append", 2, "Append"}}});
    e.push_back({"enumTriggerMethod",
                 {{"PostTrigger", 0, "PostTrigger"}, {"PreTrigger", 1, "PreTrigger "}, {"AboutTrigger", 2, "AboutTrigger"}}});
    zp::EnumInfo types{"enumTriggerType", {}};
    const char* names[] = {"AboveLevel", "BelowLevel", "InsideRange", "OutsideRange", "PosEdge",
                           "NegEdge",    "PosHys",     "NegHys",      "None"};
    for (int i = 0; i < 9; ++i)
        types.members.push_back({std::string("Trigger") + names[i], i, std::string("Trigger ") + names[i]});
    e.push_back(std::move(types));
    e.push_back({"enumTriggerMode",
                 {{"AutoTigger", 0, "Auto Tigger"}, {"NormalTrigger", 1, "Normal Trigger"}, {"NoneTrigger", 2, "None Trigger"}}});
    return e;
}

} // namespace

const zp::ClassInfo& ScopeClassInfo() {
    static const zp::ClassInfo info{.name = "ZMBHScope",
                                    .classId = kControlClassId,
                                    .progId = kControlProgId,
                                    .help = "ZMBHScope Control",
                                    .dispatch = MakeDispatch(),
                                    .events = MakeEvents()};
    return info;
}

const zp::TypeLibraryInfo& ScopeTypeLibrary() {
    static const zp::TypeLibraryInfo library{
        .name = "ZMBHSCOPELib",
        .libId = kTypeLibraryId,
        .majorVersion = 1,
        .minorVersion = 0,
        .help = "ZMBHScope OLE Control module",
        .classes = {&ScopeClassInfo()},
        .interfaces = {zp::InterfaceInfo{
            .name = "IVBDDE",
            .iid = kLinkInterfaceId,
            .members = {MemberInfo{.name = "DdeFormatAt", .id = 4, .kind = MemberKind::Method, .type = VarType::I4},
                        MemberInfo{.name = "DdeGetData", .id = 5, .kind = MemberKind::Method, .type = VarType::I4}}}},
        .enums = MakeEnums()};
    return library;
}

} // namespace zembra::scopectl
