// Type-library descriptions: static tables of a module's classes, their
// dispatch and event interfaces (members with identifiers, kinds, types and
// parameters) and enumerations with values and help strings. Plain data, so
// that a dump tool, a property page or name lookup can list them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zembra/platform/export.h"
#include "zembra/platform/guid.h"
#include "zembra/platform/variant.h"

namespace zembra::platform {

// A dispatch identifier. Negative values are the standard members below.
using DispId = std::int32_t;

constexpr DispId kDispIdUnknown = -1;    // "no such name"
constexpr DispId kDispIdValue = 0;       // the default member
constexpr DispId kDispIdEnabled = -514;  // stock Enabled property
constexpr DispId kDispIdAboutBox = -552; // stock AboutBox method

enum class MemberKind : std::uint8_t { Property, Method, Event };

struct ParamInfo {
    std::string name;
    VarType type = VarType::Variant; // Variant: any value
    bool byRef = false;              // the callee may write the argument back
    bool optional = false;           // may be left out (only trailing ones)
    std::string typeName = {};       // an enumeration's name when it has one
};

struct MemberInfo {
    std::string name; // empty for a member absent from the library
    DispId id = kDispIdUnknown;
    MemberKind kind = MemberKind::Property;
    // Property type, or a method's result (Empty for none).
    VarType type = VarType::Empty;
    // A property's indices, a method's or an event's arguments, in order.
    std::vector<ParamInfo> params = {};
    std::string typeName = {}; // an enumeration's name when it has one
    std::string help = {};
    bool hidden = false; // reachable by identifier only

    std::size_t RequiredParams() const;
};

struct InterfaceInfo {
    std::string name;
    Guid iid;
    std::string help = {};
    std::vector<MemberInfo> members = {};

    // Null when absent. Names compare case-blind (ASCII); hidden members and
    // members without a name are never found by name.
    ZPLATFORM_API const MemberInfo* Find(DispId id) const;
    ZPLATFORM_API const MemberInfo* Find(std::string_view memberName) const;
};

struct EnumMember {
    std::string name;
    std::int32_t value = 0;
    std::string help = {};
};

struct EnumInfo {
    std::string name;
    std::vector<EnumMember> members;
    std::string help = {};

    ZPLATFORM_API const EnumMember* Find(std::int32_t value) const;
    ZPLATFORM_API const EnumMember* Find(std::string_view memberName) const; // case-blind
};

// A creatable class with its default dispatch interface and its event
// (source) interface.
struct ClassInfo {
    std::string name; // the coclass, e.g. as a container lists it
    Guid classId;
    std::string progId = {};
    std::string help = {};
    InterfaceInfo dispatch = {};
    InterfaceInfo events = {};
};

struct TypeLibraryInfo {
    std::string name;
    Guid libId;
    std::uint16_t majorVersion = 1;
    std::uint16_t minorVersion = 0;
    std::string help = {};
    std::vector<const ClassInfo*> classes = {};
    std::vector<InterfaceInfo> interfaces = {}; // interfaces not tied to a class
    std::vector<EnumInfo> enums = {};

    ZPLATFORM_API const EnumInfo* FindEnum(std::string_view enumName) const; // case-blind
    ZPLATFORM_API const ClassInfo* FindClass(const Guid& classId) const;
};

inline std::size_t MemberInfo::RequiredParams() const {
    std::size_t n = 0;
    for (const auto& p : params)
        if (!p.optional) ++n;
    return n;
}

// Case-blind ASCII comparison, as member names are matched.
ZPLATFORM_API bool NamesEqual(std::string_view a, std::string_view b);

// A readable listing of a library: classes, interfaces with their members
// (identifier, kind, type, parameters) and enumerations with values and
// help strings, one item a line.
ZPLATFORM_API std::string DescribeTypeLibrary(const TypeLibraryInfo& library);

} // namespace zembra::platform
