// The published interface of the control: its member table against the type
// library the control reports (every member once, the same identifiers,
// kinds, types and arguments), the identifiers the program calls by, and a
// binding for every member of the table on a live control.
#include <map>
#include <set>

#include "scope_fixture.h"
#include "zembra/scopectl/scope_interface.h"

namespace scopetest {
namespace {

// Methods map to library methods; every other kind, indexed properties included, maps to Property.
zp::MemberKind LibraryKind(sc::ScopeMemberKind kind) {
    return kind == sc::ScopeMemberKind::Method ? zp::MemberKind::Method : zp::MemberKind::Property;
}

// The table must hold each identifier once, with non-empty names unique. Each library member must
// match its table entry in name, kind, type, type name and parameters, and each type name must
// name an enumeration. Finally both sides must hold the same identifiers.
TEST(ScopeInterface, TableAndTypeLibraryHoldTheSameMembersOnce) {
    const zp::InterfaceInfo& lib = sc::ScopeClassInfo().dispatch;
    std::map<zp::DispId, int> inTable;
    std::set<std::string_view> names;
    for (const sc::ScopeMember& m : sc::kScopeMembers) {
        ++inTable[m.id];
        // Empty names are exempt from the uniqueness check; only named members must differ.
        EXPECT_TRUE(m.name.empty() || names.insert(m.name).second) << "name twice: " << m.name;
    }
    for (const auto& [id, count] : inTable) EXPECT_EQ(count, 1) << "identifier twice in the table: " << id;

    std::map<zp::DispId, int> inLibrary;
    for (const zp::MemberInfo& info : lib.members) {
        SCOPED_TRACE(info.name);
        ++inLibrary[info.id];
        const sc::ScopeMember* m = sc::FindScopeMember(info.id);
        ASSERT_NE(m, nullptr) << "a library member the table lacks";
        EXPECT_EQ(info.name, m->name);
        EXPECT_EQ(info.kind, LibraryKind(m->kind));
        EXPECT_EQ(info.type, m->type);
        EXPECT_EQ(info.typeName, m->typeName);
        ASSERT_EQ(info.params.size(), m->params.size());
        for (std::size_t i = 0; i < info.params.size(); ++i) {
            EXPECT_EQ(info.params[i].name, m->params[i].name) << i;
            EXPECT_EQ(info.params[i].type, m->params[i].type) << i;
            EXPECT_EQ(info.params[i].byRef, m->params[i].byRef) << i;
        }
        if (!info.typeName.empty()) {
            EXPECT_NE(sc::ScopeTypeLibrary().FindEnum(info.typeName), nullptr) << "no enumeration " << info.typeName;
        }
    }
    // The maps compare both ways, so a table member missing from the library also fails here.
    EXPECT_EQ(inLibrary, inTable);
}

// Pins identifiers to their published numbers and requires name lookup to give the same number. It
// also fixes the Done and Change event ids, checks that each act_ value is named in Action's
// enumeration, and checks that an unknown id such as 9999 finds nothing.
TEST(ScopeInterface, IdentifiersAsPublished) {
    namespace id = sc::dispid;
    const struct {
        zp::DispId id;
        zp::DispId expected;
        const char* name;
    } cases[] = {
        {id::BaseAddr, 3, "BaseAddr"},
        {id::TriggerChannel, 8, "TriggerChannel"},
        {id::Action, 12, "Action"},
        {id::ChnThis, 14, "ChnThis"},
        {id::SamplesPerChn, 17, "SamplesPerChn"},
        {id::MaxTriggerLevel, 19, "MaxTriggerLevel"},
        {id::MinTriggerLevel, 20, "MinTriggerLevel"},
        {id::MaxSampleRate, 21, "MaxSampleRate"},
        {id::CfgFileName, 22, "CfgFileName"},
        {id::Instrument, 32, "Instrument"},
        {id::PollingInterval, 34, "PollingInterval"},
        {id::Save_file, 36, "Save_file"},
        {id::Save_format, 37, "Save_format"},
        {id::Save_mode, 38, "Save_mode"},
        {id::BoardType, 44, "BoardType"},
        {id::InitTDiv, 45, "InitTDiv"},
        {id::InitVDiv, 46, "InitVDiv"},
        {id::GetVDiv, 49, "GetVDiv"},
        {id::GetTDiv, 50, "GetTDiv"},
        {id::GetWave, 51, "GetWave"},
        {id::SetDataTable, 52, "SetDataTable"},
        {id::Mem_Chn, 56, "Mem_Chn"},
        {id::SetWaveTable, 57, "SetWaveTable"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.id, c.expected) << c.name;
        const sc::ScopeMember* m = sc::FindScopeMember(c.expected);
        ASSERT_NE(m, nullptr) << c.name;
        EXPECT_EQ(m->name, c.name);
        // The program may also call by name: the library answers the same identifier.
        EXPECT_EQ(sc::CZMBHScopeCtrl().GetIdOfName(c.name), c.expected) << c.name;
    }
    EXPECT_EQ(sc::eventid::Done, 1);
    EXPECT_EQ(sc::eventid::Change, 4);
    const sc::ScopeMember* action = sc::FindScopeMember(id::Action);
    ASSERT_NE(action, nullptr);
    const zp::EnumInfo* actions = sc::ScopeTypeLibrary().FindEnum(action->typeName);
    ASSERT_NE(actions, nullptr);
    const std::pair<std::int16_t, const char*> values[] = {
        {sc::act_Acquire, "act_Acquire"}, {sc::act_Stop, "act_Stop"},
        {sc::act_Init, "act_Init"},       {sc::act_Save, "act_Save"},
        {sc::act_LoadDLL, "act_LoadDLL"}, {sc::act_Manual_Trigger, "act_Manual_Trigger"}};
    for (const auto& [value, name] : values) {
        ASSERT_NE(actions->Find(value), nullptr) << name;
        EXPECT_EQ(actions->Find(value)->name, name);
    }
    EXPECT_EQ(sc::FindScopeMember(9999), nullptr);
}

class ScopeInterfaceBinding : public ScopeFixture {};

// Invokes every table member with no arguments (a single empty index for indexed properties). Any
// error is accepted except "not supported", which would mean the member has no binding.
TEST_F(ScopeInterfaceBinding, EveryMemberOfTheTableAnswers) {
    for (const sc::ScopeMember& m : sc::kScopeMembers) {
        SCOPED_TRACE(std::string(m.name) + " " + std::to_string(m.id));
        // Whatever a member answers without arguments or a back end, it is
        // never "no such property or method".
        try {
            // A one-element array, so the span can have length 1 for an indexed property's index
            // and 0 otherwise.
            Variant none[1];
            ctl->Invoke(m.id,
                        m.kind == sc::ScopeMemberKind::Method ? zp::InvokeKind::Method : zp::InvokeKind::PropertyGet,
                        std::span<Variant>(none, m.kind == sc::ScopeMemberKind::IndexedProperty ? 1 : 0));
        } catch (const zp::AutomationError& e) {
            EXPECT_NE(e.number(), zp::kErrNotSupported) << e.what();
        }
    }
}

// Members that are not persisted must have order 0. Every persisted one needs a distinct order and
// must appear in the saved bag under its persistName.
TEST_F(ScopeInterfaceBinding, StoredMembersAreTheOnesThePropertyBagHolds) {
    zp::PropertyBag bag;
    zp::SaveProperties(*ctl, bag);
    int stored = 0;
    std::set<int> orders;
    for (const sc::ScopeMember& m : sc::kScopeMembers) {
        if (m.persist == sc::Persist::None) {
            EXPECT_EQ(m.persistOrder, 0) << m.name;
            continue;
        }
        ++stored;
        EXPECT_TRUE(orders.insert(m.persistOrder).second) << "order twice: " << m.name;
        EXPECT_TRUE(bag.Contains(m.persistName)) << m.persistName;
    }
    // 1..n without a gap, so the stored order is the one of the file format.
    EXPECT_EQ(*orders.begin(), 1);
    // With the orders distinct, a smallest of 1 and a largest equal to the count proves they run
    // 1..n without gaps; for example, 5 stored members must use exactly 1 to 5.
    EXPECT_EQ(*orders.rbegin(), stored);
}

} // namespace
} // namespace scopetest
