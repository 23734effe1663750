// The type library KvsrLib of the driver-product controls as static tables:
// both classes with their dispatch and event interfaces, the member tables
// the controls bind from, and every enumeration. Name lookup of the controls
// and the change notifications of bindable members come from these tables.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "zembra/kavonetctl/kavonet_controls.h"
#include "zembra/platform/typelib.h"

namespace zembra::kavonetctl {

namespace zp = zembra::platform;

// ---- Event blocks of the service request (timing, start, stop) ----
// Offsets of the three blocks' unions in the request record.
inline constexpr int kTimUnion = 56;
inline constexpr int kStrUnion = 90;
inline constexpr int kStpUnion = 124;

enum class EvtGroup : std::uint8_t { Delay, Type, Ai, Di, Ti, Rate, Int, Flg, Cts, Dis, Dio };
// How a setter stores: low 16 bits, 32 bits sign-extended, or an enumeration
// checked against 0 .. max (max < 0: no maximum) and stored as 32 bits.
enum class SetRule : std::uint8_t { Low16, Wide32, Enum };

struct EvtMember {
    const char* member; // the name after "Evt_Xxx_"
    EvtGroup group;
    int rel;       // offset from the union (delay -8, type -4)
    bool wideRead; // the getter reads 32 bits (else 16)
    SetRule rule;
    int max;                 // for Enum
    zp::DispId ids[3];       // timing, start, stop; 0 when the block lacks it
    const char* timTypeName; // the timing member's enumeration, or null
};

const std::vector<EvtMember>& KvsrEventMembers();
// The property name of a member in block b (0 timing, 1 start, 2 stop).
std::string EvtPropertyName(const EvtMember& m, int block);

// ---- Logical-device descriptor fields ----
enum class LddSrc : std::uint8_t { I2, U2, I4, R4, Low16 };
enum class LddRet : std::uint8_t { I2, I4, Bool, R4, String };
// Where an indexed field's entries lie and which bound and null rule apply.
enum class LddTable : std::uint8_t { None, Fixed4, Gain, Range, DoChannels, DiChannels, Counters };
// Members that are not a plain read of one field.
enum class LddSpecial : std::uint8_t {
    None,
    Vendor,
    Model,
    IsIoMapped,
    IoAddr,
    MemAddr,
    GainDefined,
    GainCount,
    RangeDefined,
    Zero,
    InitFlag
};

struct LddField {
    const char* name;
    zp::DispId id;
    LddRet ret;
    LddSrc src = LddSrc::I2;
    int offset = 0; // record offset, or the entry offset inside a table entry
    LddTable table = LddTable::None;
    int stride = 0; // Fixed4: bytes between entries
    int block = 0;  // Gain/Range: the analog block's record offset
    LddSpecial special = LddSpecial::None;
    const char* typeName = "";
    const char* indexName = "";
    bool hidden = false;
};

const std::vector<LddField>& KvlddFields();
// The logical-device control's one event: the descriptor changed.
inline constexpr zp::DispId kLddUpdateEventId = 1;

// ---- Classes and library ----
const zp::ClassInfo& KvsrClassInfo();
const zp::ClassInfo& KvlddClassInfo();
const zp::TypeLibraryInfo& KvsrTypeLibrary();
const std::vector<zp::EnumInfo>& KvEnumerations();

// A member of the interface by name (case-blind), hidden ones included.
const zp::MemberInfo* FindMemberByName(const zp::InterfaceInfo& info, std::string_view name);

} // namespace zembra::kavonetctl

namespace zembra::kavonetctl {

// Attributes the member table has no room for.
struct MemberAttributes {
    zp::DispId id;
    bool bindable = false;
    bool displayBind = false;
    bool requestEdit = false;
};
const std::vector<MemberAttributes>& KvsrAttributes();
const std::vector<MemberAttributes>& KvlddAttributes();
// True when the member of that list is bindable.
bool IsBindable(const std::vector<MemberAttributes>& list, zp::DispId id);

} // namespace zembra::kavonetctl
