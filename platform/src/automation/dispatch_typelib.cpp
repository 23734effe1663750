// Lookups in type-library tables and their readable listing.
#include <sstream>

#include "zembra/platform/ascii.h"
#include "zembra/platform/typelib.h"

namespace zembra::platform {

// A case-insensitive ASCII comparison, used by every name lookup in this file.
bool NamesEqual(std::string_view a, std::string_view b) { return ascii::EqualNoCase(a, b); }

// Linear scan in which the first member with the id wins, with hidden members included.
const MemberInfo* InterfaceInfo::Find(DispId id) const {
    for (const auto& m : members)
        if (m.id == id) return &m;
    return nullptr;
}

// An empty name never matches. Hidden and unnamed members are skipped, so they are reachable only
// by id.
const MemberInfo* InterfaceInfo::Find(std::string_view memberName) const {
    if (memberName.empty()) return nullptr;
    for (const auto& m : members)
        if (!m.hidden && !m.name.empty() && NamesEqual(m.name, memberName)) return &m;
    return nullptr;
}

const EnumMember* EnumInfo::Find(std::int32_t value) const {
    for (const auto& m : members)
        if (m.value == value) return &m;
    return nullptr;
}

// Unlike member lookup by name, this applies no hidden filter.
const EnumMember* EnumInfo::Find(std::string_view memberName) const {
    for (const auto& m : members)
        if (NamesEqual(m.name, memberName)) return &m;
    return nullptr;
}

const EnumInfo* TypeLibraryInfo::FindEnum(std::string_view enumName) const {
    for (const auto& e : enums)
        if (NamesEqual(e.name, enumName)) return &e;
    return nullptr;
}

// Null entries in the class list are skipped.
const ClassInfo* TypeLibraryInfo::FindClass(const Guid& classId) const {
    for (const ClassInfo* c : classes)
        if (c && c->classId == classId) return c;
    return nullptr;
}

namespace {

// The trailing "?" covers a kind value outside the three enumerators.
const char* KindName(MemberKind kind) {
    switch (kind) {
    case MemberKind::Property:
        return "property";
    case MemberKind::Method:
        return "method";
    case MemberKind::Event:
        return "event";
    }
    return "?";
}

// An explicit type name wins over the variant type. Empty prints as "void", for example for a
// method with no return value.
std::string TypeText(VarType type, const std::string& typeName) {
    if (!typeName.empty()) return typeName;
    if (type == VarType::Empty) return "void";
    return VarTypeName(type);
}

void DescribeInterface(std::ostringstream& out, const InterfaceInfo& itf, const char* role) {
    // An interface with neither a name nor members prints nothing, for example a class without
    // events.
    if (itf.name.empty() && itf.members.empty()) return;
    out << "  " << role << " " << itf.name << " " << itf.iid.ToString();
    if (!itf.help.empty()) out << " \"" << itf.help << "\"";
    out << "\n";
    for (const auto& m : itf.members) {
        if (m.hidden) continue;
        out << "    " << m.id << " " << KindName(m.kind) << " " << m.name;
        // Properties without parameters print no parentheses. Methods and events always do, even
        // an empty "()".
        if (!m.params.empty() || m.kind != MemberKind::Property) {
            out << "(";
            for (std::size_t i = 0; i < m.params.size(); ++i) {
                const ParamInfo& p = m.params[i];
                if (i) out << ", ";
                if (p.optional) out << "[optional] ";
                // By-reference parameters get a "*" after their type.
                out << TypeText(p.type, p.typeName) << (p.byRef ? "* " : " ") << p.name;
            }
            out << ")";
        }
        out << " : " << TypeText(m.type, m.typeName);
        if (!m.help.empty()) out << " \"" << m.help << "\"";
        out << "\n";
    }
}

} // namespace

// Prints a library header line, then each class with its dispatch and events interfaces, then the
// stand-alone interfaces, then the enums. Each nesting level is indented by two more spaces.
std::string DescribeTypeLibrary(const TypeLibraryInfo& library) {
    std::ostringstream out;
    out << "library " << library.name << " " << library.libId.ToString() << " " << library.majorVersion << "."
        << library.minorVersion;
    if (!library.help.empty()) out << " \"" << library.help << "\"";
    out << "\n";
    for (const ClassInfo* c : library.classes) {
        if (!c) continue;
        out << "class " << c->name << " " << c->classId.ToString();
        if (!c->progId.empty()) out << " " << c->progId;
        if (!c->help.empty()) out << " \"" << c->help << "\"";
        out << "\n";
        DescribeInterface(out, c->dispatch, "dispatch");
        DescribeInterface(out, c->events, "events");
    }
    for (const auto& itf : library.interfaces) {
        out << "interface\n";
        DescribeInterface(out, itf, "interface");
    }
    for (const auto& e : library.enums) {
        out << "enum " << e.name;
        if (!e.help.empty()) out << " \"" << e.help << "\"";
        out << "\n";
        // Enum members always print their help in quotes, so a member with no help shows "".
        for (const auto& m : e.members) out << "  " << m.name << " = " << m.value << " \"" << m.help << "\"\n";
    }
    return out.str();
}

} // namespace zembra::platform
