// Static tables of the scope-hardware control's type library.
#include "scope_typelib.h"

namespace zembra::scopectl {
namespace {

using zp::MemberInfo;
using zp::MemberKind;
using zp::ParamInfo;
using zp::VarType;

// Builds a by-reference parameter, used for Done's two alarm indexes.
ParamInfo Out(std::string name, VarType type) {
    return ParamInfo{.name = std::move(name), .type = type, .byRef = true};
}

// Every kind other than Method is listed as a property.
MemberKind KindOf(ScopeMemberKind kind) {
    return kind == ScopeMemberKind::Method ? MemberKind::Method : MemberKind::Property;
}

// Members are copied from kScopeMembers in table order. Their names and type names become owned
// strings, and each parameter keeps its by-reference flag.
zp::InterfaceInfo MakeDispatch() {
    zp::InterfaceInfo i{
        .name = "_DZMBHScope", .iid = kDispatchInterfaceId, .help = "Dispatch interface for ZMBHScope Control"};
    for (const ScopeMember& member : kScopeMembers) {
        MemberInfo info{.name = std::string(member.name),
                        .id = member.id,
                        .kind = KindOf(member.kind),
                        .type = member.type,
                        .typeName = std::string(member.typeName)};
        for (const ScopeParam& p : member.params) {
            info.params.push_back(ParamInfo{.name = std::string(p.name), .type = p.type, .byRef = p.byRef});
        }
        i.members.push_back(std::move(info));
    }
    return i;
}

zp::InterfaceInfo MakeEvents() {
    zp::InterfaceInfo i{
        .name = "_DZMBHScopeEvents", .iid = kEventInterfaceId, .help = "Event interface for ZMBHScope Control"};
    // Done's two by-reference I2 parameters match the two reference arguments FireDone passes. The
    // other three events take no arguments.
    i.members.push_back(
        MemberInfo{.name = "Done",
                   .id = eventid::Done,
                   .kind = MemberKind::Event,
                   .params = {Out("ChnA_AlarmIndex", VarType::I2), Out("ChnB_AlarmIndex", VarType::I2)}});
    i.members.push_back(MemberInfo{.name = "Running", .id = eventid::Running, .kind = MemberKind::Event});
    i.members.push_back(MemberInfo{.name = "Waiting", .id = eventid::Waiting, .kind = MemberKind::Event});
    i.members.push_back(MemberInfo{.name = "Change", .id = eventid::Change, .kind = MemberKind::Event});
    return i;
}

std::vector<zp::EnumInfo> MakeEnums() {
    std::vector<zp::EnumInfo> e;
    zp::EnumInfo actions{"enumAction", {}};
// Each ZEMBRA_SCOPE_ACTIONS entry becomes a member whose name is the identifier's spelling, whose
// value is that identifier's constant, and whose help is given; the macro's value argument is not
// used.
#define ZEMBRA_SCOPE_ACTION_ENTRY(ident, value, help) actions.members.push_back({#ident, ident, help});
    ZEMBRA_SCOPE_ACTIONS(ZEMBRA_SCOPE_ACTION_ENTRY)
#undef ZEMBRA_SCOPE_ACTION_ENTRY
    e.push_back(std::move(actions));
    // These names, values and helps are published exactly as written, since they are the spellings
    // containers see.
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
    // Board names are generated: indexes 0..9 become BoardA1..BoardA10 and 10..19 become
    // BoardB1..BoardB10. Index 12 gives BoardB3, value 12, and the name doubles as the help.
    for (int i = 0; i < 20; ++i) {
        const char family = i < 10 ? 'A' : 'B';
        const std::string name = std::string("Board") + family + std::to_string(i % 10 + 1);
        boards.members.push_back({name, i, name});
    }
    e.push_back(std::move(boards));
    // The mask values combine bits: 1 drops Done, 2 drops Waiting and 4 drops Running. So 3 is 1|2
    // and 7 drops all three.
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
    e.push_back(
        {"enumTriggerMethod",
         {{"PostTrigger", 0, "PostTrigger"}, {"PreTrigger", 1, "PreTrigger "}, {"AboutTrigger", 2, "AboutTrigger"}}});
    zp::EnumInfo types{"enumTriggerType", {}};
    const char* names[] = {"AboveLevel", "BelowLevel", "InsideRange", "OutsideRange", "PosEdge",
                           "NegEdge",    "PosHys",     "NegHys",      "None"};
    // Each trigger type's value is its index in names. Index 8 gives TriggerNone, value 8, with
    // help "Trigger None".
    for (int i = 0; i < 9; ++i)
        types.members.push_back({std::string("Trigger") + names[i], i, std::string("Trigger ") + names[i]});
    e.push_back(std::move(types));
    e.push_back({"enumTriggerMode",
                 {{"AutoTigger", 0, "Auto Tigger"},
                  {"NormalTrigger", 1, "Normal Trigger"},
                  {"NoneTrigger", 2, "None Trigger"}}});
    return e;
}

} // namespace

const zp::ClassInfo& ScopeClassInfo() {
    // The class info is a function-local static, built on the first call and kept for the
    // program's life, so the returned reference stays valid.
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
