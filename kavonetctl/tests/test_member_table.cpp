// The service-request control's member table against what it is for: the
// type library made from it, the names the control answers, and a binding
// for every member of the interface.
#include <set>
#include <string>
#include <vector>

#include "control_fixture.h"
#include "kv_typelib_tables.h"
#include "zembra/kavonetctl/kvsr_interface.h"

namespace zembra::kavonetctl::testing {
namespace {

// True when id is one of the ids listed under any event-block member; zero entries are skipped, so
// id 0 never matches.
bool IsEventBlockMember(zp::DispId id) {
    for (const EvtMember& e : KvsrEventMembers())
        for (zp::DispId blockId : e.ids)
            if (blockId != 0 && blockId == id) return true;
    return false;
}

// Walks each row of kKvsrMembers and checks that the type library and the control agree with it.
// It then checks that each library member is either a table row or an event-block member: the
// inequality of two booleans holds only when exactly one is true.
TEST(KvsrMemberTable, EveryRowComesBackFromTheTypeLibraryAndByName) {
    const zp::InterfaceInfo& library = KvsrClassInfo().dispatch;
    CKvsrCtrl control(FailingLoader());
    std::set<zp::DispId> ids;
    for (const KvsrMember& row : kKvsrMembers) {
        SCOPED_TRACE(std::string(row.name));
        // insert's second is false for an id seen earlier, which flags a duplicate.
        EXPECT_TRUE(ids.insert(row.id).second) << "identifier used twice";
        EXPECT_FALSE(IsEventBlockMember(row.id)) << "identifier of an event-block member";
        // The lookup by id must return this very row, not another row with the same id.
        EXPECT_EQ(FindKvsrMember(row.id), &row);
        // FindMemberByName also finds hidden members, unlike library.Find below.
        const zp::MemberInfo* m = FindMemberByName(library, row.name);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->id, row.id);
        EXPECT_EQ(m->kind == zp::MemberKind::Method, row.kind == KvsrMemberKind::Method);
        EXPECT_EQ(m->type, row.type);
        EXPECT_EQ(m->typeName, row.typeName);
        EXPECT_EQ(m->hidden, row.hidden);
        // Hidden members stay out of the library's own look-up only.
        EXPECT_EQ(library.Find(row.name) != nullptr, !row.hidden);
        ASSERT_EQ(m->params.size(), row.params.size());
        for (std::size_t i = 0; i < row.params.size(); ++i) {
            EXPECT_EQ(m->params[i].name, row.params[i].name) << i;
            EXPECT_EQ(m->params[i].type, row.params[i].type) << i;
            EXPECT_EQ(m->params[i].byRef, row.params[i].byRef) << i;
            EXPECT_EQ(m->params[i].typeName, row.params[i].typeName) << i;
        }
        // Every row naming a type must name an enumeration the library defines.
        if (!row.typeName.empty()) {
            EXPECT_NE(KvsrTypeLibrary().FindEnum(row.typeName), nullptr);
        }
        // The control's own name lookup must give the row's id as well.
        EXPECT_EQ(control.GetIdOfName(row.name), std::optional<zp::DispId>(row.id));
    }
    // The library holds nothing else but the event-block members.
    for (const zp::MemberInfo& m : library.members)
        EXPECT_NE(FindKvsrMember(m.id) != nullptr, IsEventBlockMember(m.id)) << m.name;
    EXPECT_EQ(kvsr_dispid::Req_DLL_name, FindMemberByName(library, "Req_DLL_name")->id);
    EXPECT_EQ(kvsr_dispid::AboutBox, zp::kDispIdAboutBox);
}

// Invokes each member with as many empty arguments as it has parameters, as a method or a property
// get by its kind.
TEST_F(SrTest, EveryMemberOfTheInterfaceHasABinding) {
    Open();
    for (const zp::MemberInfo& m : KvsrClassInfo().dispatch.members) {
        SCOPED_TRACE(m.name + " " + std::to_string(m.id));
        // Whatever a member answers to empty arguments, it is never "no such
        // property or method".
        std::vector<zp::Variant> args(m.params.size());
        // A call that returns normally passes, and so does any raised error except
        // kErrNotSupported, which would mean the member has no binding.
        try {
            control->Invoke(m.id,
                            m.kind == zp::MemberKind::Method ? zp::InvokeKind::Method : zp::InvokeKind::PropertyGet,
                            std::span<zp::Variant>(args));
        } catch (const zp::AutomationError& e) {
            EXPECT_NE(e.number(), zp::kErrNotSupported) << e.what();
        }
    }
}

TEST_F(SrTest, EveryWritableFieldReadsBackWhatWasSetAndEnumerationsRefuseOthers) {
    Open();
    int fields = 0;
    for (const KvsrMember& row : kKvsrMembers) {
        // Rows read by code have no stored field to round-trip and are skipped.
        if (row.read == KvsrRead::Code) continue;
        const std::string name(row.name);
        SCOPED_TRACE(name);
        ++fields;
        if (row.write == KvsrWrite::None) {
            EXPECT_EQ(RaisedBy([&] { proxy.Put(name, std::int32_t{1}); }).number, 383);
            continue;
        }
        // A 32-bit field gets 0x12345, a value past 16 bits, so a write cut to 16 bits would fail
        // the read-back.
        std::int32_t value = row.read == KvsrRead::Field32 ? 0x12345 : 0x1234;
        // Enumerations take their maximum, or 3 when no maximum is set.
        if (row.write == KvsrWrite::Enum) value = row.max >= 0 ? row.max : 3;
        proxy.Put(name, value);
        EXPECT_EQ(proxy.Get<std::int32_t>(name), value);
        if (row.write == KvsrWrite::Enum) {
            // -1 is below every enumeration, and max + 1 is above a bounded one; both must raise
            // 380 and leave the stored value unchanged.
            EXPECT_EQ(RaisedBy([&] { proxy.Put(name, std::int32_t{-1}); }).number, 380);
            if (row.max >= 0) {
                EXPECT_EQ(RaisedBy([&] { proxy.Put(name, row.max + 1); }).number, 380);
            }
            EXPECT_EQ(proxy.Get<std::int32_t>(name), value) << "a refused value is not stored";
        }
    }
    // Guards against a table in which every row was skipped, which would pass without checking
    // anything.
    EXPECT_GT(fields, 0);
}

} // namespace
} // namespace zembra::kavonetctl::testing
