// The scope-hardware control's published interface: the one member table of
// its dispatch interface _DZMBHScope (name, dispatch identifier, type,
// arguments, how the control persists and resets it), the named dispatch
// and event identifiers derived from it, and the values of its Action
// property. The control builds its type library, its binding, its
// persistence and its reset from this table; the program calls the control
// late-bound by these identifiers. Plain data, no Qt; usable from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "zembra/platform/typelib.h"
#include "zembra/platform/variant.h"

namespace zembra::scopectl {

// How a member is stored by the control's property exchange.
enum class Persist : std::uint8_t { None, Int16, Int32, Real, Text, Boolean };

// Each kind fixes a member's arguments through its row macro: a Property row always gets the empty
// kNone list, an IndexedProperty row always gets kIndex (one I2 "index"), and a Method row gets
// the list named in its M entry.
enum class ScopeMemberKind : std::uint8_t { Property, IndexedProperty, Method };

// One argument of a method or indexed property, in declaration order. For kGetWave the first seven
// are byRef outs and only the final chn is passed in.
struct ScopeParam {
    std::string_view name;
    // The argument's variant type, as the type library declares it.
    platform::VarType type;
    bool byRef = false; // an out argument the control writes
};

// One row of kScopeMembers, built only by the ZEMBRA_SCOPE_ROW_* macros. Every non-Property row
// has Persist::None, empty persistName, persistOrder 0, reset false, resetNumber 0 and empty
// resetText, so only Property rows are stored or reset.
struct ScopeMember {
    std::string_view name; // empty for the unnamed member 1
    // FindScopeMember walks the table and returns the first row with this identifier.
    platform::DispId id;
    // Decides which parameter list the row has; see ScopeMemberKind.
    ScopeMemberKind kind;
    platform::VarType type;    // property type, or a method's result (Empty: none)
    std::string_view typeName; // the enumeration of its values, if any
    // Views one of the inline constexpr arrays in detail, which have static storage, so the span
    // never dangles; it is kNone (size 0) for plain properties and for methods without arguments.
    std::span<const ScopeParam> params;
    Persist persist;              // Persist::None: not stored
    std::string_view persistName; // key of the stored value
    // The stored Property rows use orders 1 to 35, each exactly once, and that order is not the
    // dispatch order: Action (id 12) is 1, ErrBase (id 30) is 2, BaseAddr (id 3) is 3. The persist
    // kind can differ from the property type: ChnEnabled is Bool but is stored as Int16.
    int persistOrder;             // 1-based place in the exchange (0 not stored)
    // This is independent of persistence. CtlVersion is reset to 100 but is never stored.
    // CfgFileName, ChnEnabled and Instrument are stored but are never reset.
    bool reset;                   // a reset of the control gives it the value below
    // Examples from the table: ErrBase resets to 30100, BaseAddr to 768, TriggerMode to 1,
    // TriggerType to 4; most other reset numbers are 0.
    double resetNumber;           // numbers and Booleans (0 false)
    // Only Save_file has a non-empty reset text ("Zembra.dat"); the other String rows reset to
    // empty or not at all.
    std::string_view resetText;   // texts
};

namespace detail {
namespace zp = zembra::platform;
using VT = zp::VarType;
// Arguments of GetCodes and GetVolts: a Variant that receives the buffer, then the channel.
inline constexpr ScopeParam kBufChn[] = {{"pBuf", VT::Variant}, {"chn", VT::I2}};
// Used by GetVDiv and GetTDiv and, through ZEMBRA_SCOPE_ROW_X, by every indexed property
// (Volts_Chn, Mem_Chn).
inline constexpr ScopeParam kIndex[] = {{"index", VT::I2}};
// GetWave's eight arguments: seven byRef outs that the control writes (start time, step, point
// counts, bits, data address, increment), then chn as the only input.
inline constexpr ScopeParam kGetWave[] = {
    {"pstartT", VT::R4, true}, {"pdeltaT", VT::R4, true},     {"pnPoints", VT::I4, true}, {"pnMaxPoints", VT::I4, true},
    {"pnBits", VT::I2, true},  {"ppData", VT::Address, true}, {"pincr", VT::I2, true},    {"chn", VT::I2}};
// SetDataTable's 13 arguments. One set of timing fields (startT, deltaT, nPoints, nMaxpoints,
// nBits, incr) is shared by up to four address slots, and nWaves says how many of those slots
// apply.
inline constexpr ScopeParam kSetDataTable[] = {
    {"hWnd", VT::I4},         {"nWaves", VT::I2},        {"startT", VT::R4},        {"deltaT", VT::R4},
    {"nPoints", VT::I4},      {"nMaxpoints", VT::I4},    {"nBits", VT::I2},         {"incr", VT::I2},
    {"uType", VT::I2},        {"address0", VT::Address}, {"address1", VT::Address}, {"address2", VT::Address},
    {"address3", VT::Address}};
// Per wave i (0..3): startT, deltaT, nPoints, nMaxPoints, nBits, incr, address.
#define ZEMBRA_SCOPE_WAVE_PARAMS(i)                                                                                    \
    {"startT" #i, VT::R4}, {"deltaT" #i, VT::R4}, {"nPoints" #i, VT::I4}, {"nMaxPoints" #i, VT::I4},                   \
        {"nBits" #i, VT::I2}, {"incr" #i, VT::I2}, {                                                                   \
        "address" #i, VT::Address                                                                                      \
    }
// SetWaveTable's 31 arguments: hWnd, nWaves and uType, then seven per wave for waves 0 to 3. The
// macro stringizes the wave number into each name, so wave 2 contributes "startT2" through
// "address2". Unlike SetDataTable, each wave carries its own timing.
inline constexpr ScopeParam kSetWaveTable[] = {{"hWnd", VT::I4},
                                               {"nWaves", VT::I2},
                                               {"uType", VT::I2},
                                               ZEMBRA_SCOPE_WAVE_PARAMS(0),
                                               ZEMBRA_SCOPE_WAVE_PARAMS(1),
                                               ZEMBRA_SCOPE_WAVE_PARAMS(2),
                                               ZEMBRA_SCOPE_WAVE_PARAMS(3)};
#undef ZEMBRA_SCOPE_WAVE_PARAMS
// DriverOK's single argument, a driver type (compare the enumDriverType property DriverType).
inline constexpr ScopeParam kDriverOK[] = {{"DriverType", VT::I2}};
// The empty list used by every plain property and by InitTDiv, InitVDiv, VBLinkPostAdvise and
// AboutBox.
inline constexpr std::span<const ScopeParam> kNone{};

// The P row must stringize a real identifier, so member 1 is written as kUnnamed, which also gives
// dispid::kUnnamed = 1. This maps that one spelling back to the empty library name:
// LibraryName("kUnnamed") is "", and LibraryName("Action") is "Action". Only the P row calls it; X
// and M rows use #ident directly.
constexpr std::string_view LibraryName(std::string_view ident) { return ident == "kUnnamed" ? "" : ident; }
} // namespace detail

// The member table as one list:
//   P(ident, id, type, enum, persist, persist key, order, reset, number, text[, field])  a property
//   X(ident, id, type)                                                                  an indexed property
//   M(ident, id, result, params)                                                        a method
// `type` is a VarType; `params` one of the argument lists above. `field` is
// the property's field in the control's settings record (a path such as
// `Current.Offset`), which the control binds, persists and resets; only the
// control's own sources expand it. A property without one is bound by rules
// of its own in the control.
#define ZEMBRA_SCOPE_MEMBERS(P, X, M)                                                                                  \
    P(kUnnamed, 1, I2, "", None, "", 0, false, 0, "")                                                                  \
    P(CtlVersion, 2, I2, "", None, "", 0, true, 100, "", CtlVersion)                                                   \
    P(BaseAddr, 3, I2, "", Int16, "BaseAddr", 3, true, 768, "", BaseAddr)                                              \
    P(Product, 4, String, "", None, "", 0, false, 0, "")                                                               \
    P(ChnOffset, 5, R4, "", Real, "ChnOffset", 11, true, 0, "", Current.Offset)                                        \
    P(ChnFullScale, 6, R4, "", None, "", 0, false, 0, "")                                                              \
    P(Chn_Samples, 7, I2, "", None, "", 0, false, 0, "")                                                               \
    P(TriggerChannel, 8, I2, "", Int16, "TriggerChannel", 17, true, 0, "", TriggerChannel)                             \
    P(TriggerDelay, 9, R4, "", Real, "TriggerDelay", 18, true, 0, "", TriggerDelay)                                    \
    P(TriggerLevelHi, 10, R4, "", Real, "TriggerLevelHi", 19, true, 0, "", TriggerLevelHi)                             \
    P(TriggerLevelLo, 11, R4, "", Real, "TriggerLevelLo", 20, true, 0, "", TriggerLevelLo)                             \
    P(Action, 12, I2, "enumAction", Int16, "Action", 1, true, 0, "", Action)                                           \
    P(Status, 13, I2, "", None, "", 0, false, 0, "")                                                                   \
    P(ChnThis, 14, I2, "", Int16, "ChnThis", 28, true, 0, "", ChnThis)                                                 \
    P(ChnNum, 15, I2, "", Int16, "ChnNum", 29, true, 0, "", ChnNum)                                                    \
    P(ChnPhyMapping, 16, I2, "", Int16, "ChnPhyMapping", 30, true, 0, "", Current.PhyMapping)                          \
    P(SamplesPerChn, 17, I4, "", Int32, "SamplesPerChn", 32, true, 0, "", SamplesPerChn)                               \
    P(NumCycle, 18, I2, "", Int16, "NumCycle", 33, true, 0, "", NumCycle)                                              \
    P(MaxTriggerLevel, 19, R4, "", None, "", 0, false, 0, "")                                                          \
    P(MinTriggerLevel, 20, R4, "", None, "", 0, false, 0, "")                                                          \
    P(MaxSampleRate, 21, R4, "", None, "", 0, false, 0, "")                                                            \
    P(CfgFileName, 22, String, "", Text, "CfgFileName", 35, false, 0, "", CfgFileName)                                 \
    P(ChnAttitude, 23, I2, "enumChnAttitude", Int16, "ChnAttitude", 8, true, 0, "", Current.Attitude)                  \
    P(ChnCoupling, 24, I2, "enumChnCoupling", Int16, "ChnCoupling", 9, true, 0, "", Current.Coupling)                  \
    P(ChnEnabled, 25, Bool, "", Int16, "ChnEnabled", 31, false, 0, "", Current.Enabled)                                \
    P(ChnSensitivity, 26, I2, "", Int16, "ChnSensitivity", 10, true, 0, "", Current.Sensitivity)                       \
    P(Device, 27, I2, "", Int16, "Device", 34, true, 0, "", Device)                                                    \
    P(DriverType, 28, I2, "enumDriverType", Int16, "DriverType", 22, true, 0, "", DriverType)                          \
    P(Emulate, 29, Bool, "", Boolean, "Emulate", 5, true, 0, "", Emulate)                                              \
    P(ErrBase, 30, I2, "", Int16, "ErrBase", 2, true, 30100, "", ErrBase)                                              \
    P(EventMask, 31, I2, "enumEventMask", Int16, "EventMask", 27, true, 0, "", EventMask)                              \
    P(Instrument, 32, String, "", Text, "Instrument", 4, false, 0, "", Instrument)                                     \
    P(NumExp, 33, I2, "", Int16, "NumExp", 6, true, 0, "", NumExp)                                                     \
    P(PollingInterval, 34, I2, "", Int16, "PollingInterval", 26, true, 0, "", PollingInterval)                         \
    P(SamplePeriod, 35, R4, "", Real, "SamplePeriod", 14, true, 0, "", SamplePeriod)                                   \
    P(Save_file, 36, String, "", Text, "Savefile", 25, true, 0, "Zembra.dat", SaveFile)                                \
    P(Save_format, 37, I2, "enumSaveFormat", Int16, "Saveformat", 23, true, 0, "", SaveFormat)                         \
    P(Save_mode, 38, I2, "enumSaveMode", Int16, "Savemode", 24, true, 0, "", SaveMode)                                 \
    P(SweepTime, 39, R4, "", Real, "SweepTime", 13, true, 0, "", SweepTime)                                            \
    P(Timebase, 40, I2, "", Int16, "Timebase", 12, true, 0, "", Timebase)                                              \
    P(TriggerMethod, 41, I2, "enumTriggerMethod", Int16, "TriggerMethod", 21, true, 0, "", TriggerMethod)              \
    P(TriggerMode, 42, I2, "enumTriggerMode", Int16, "TriggerMode", 15, true, 1, "", TriggerMode)                      \
    P(TriggerType, 43, I2, "enumTriggerType", Int16, "TriggerType", 16, true, 4, "", TriggerType)                      \
    P(BoardType, 44, I2, "", Int16, "BoardType", 7, true, 0, "", BoardType)                                            \
    M(InitTDiv, 45, I2, kNone)                                                                                         \
    M(InitVDiv, 46, I2, kNone)                                                                                         \
    M(GetCodes, 47, I2, kBufChn)                                                                                       \
    M(GetVolts, 48, I2, kBufChn)                                                                                       \
    M(GetVDiv, 49, R4, kIndex)                                                                                         \
    M(GetTDiv, 50, R4, kIndex)                                                                                         \
    M(GetWave, 51, I2, kGetWave)                                                                                       \
    M(SetDataTable, 52, I4, kSetDataTable)                                                                             \
    M(DriverOK, 53, I2, kDriverOK)                                                                                     \
    M(VBLinkPostAdvise, 54, I4, kNone)                                                                                 \
    X(Volts_Chn, 55, R4)                                                                                               \
    X(Mem_Chn, 56, I2)                                                                                                 \
    M(SetWaveTable, 57, I4, kSetWaveTable)                                                                             \
    P(Save_notes, 58, String, "", None, "", 0, false, 0, "")                                                           \
    P(Enabled, ::zembra::platform::kDispIdEnabled, Bool, "", None, "", 0, false, 0, "")                                \
    M(AboutBox, ::zembra::platform::kDispIdAboutBox, Empty, kNone)

// Dispatch identifiers of _DZMBHScope, by member name.
namespace dispid {
// The variadic tail swallows every column after id, so the same macro fits both 10-column P rows
// and 11-column rows that add a settings field.
#define ZEMBRA_SCOPE_ID_P(ident, id, ...) inline constexpr platform::DispId ident = id;
// Indexed properties get an identifier constant just like properties and methods.
#define ZEMBRA_SCOPE_ID_X(ident, id, type) inline constexpr platform::DispId ident = id;
#define ZEMBRA_SCOPE_ID_M(ident, id, result, params) inline constexpr platform::DispId ident = id;
// One constant per row, named by its identifier: dispid::Action is 12, dispid::GetWave is 51, and
// dispid::Enabled and dispid::AboutBox take the platform's standard identifiers.
ZEMBRA_SCOPE_MEMBERS(ZEMBRA_SCOPE_ID_P, ZEMBRA_SCOPE_ID_X, ZEMBRA_SCOPE_ID_M)
#undef ZEMBRA_SCOPE_ID_P
#undef ZEMBRA_SCOPE_ID_X
#undef ZEMBRA_SCOPE_ID_M
} // namespace dispid

// The whole table, in dispatch-interface order.
inline constexpr ScopeMember kScopeMembers[] = {
#define ZEMBRA_SCOPE_ROW_P(ident, id, type, enumName, persist, key, order, reset, number, text, ...)                   \
    ScopeMember{detail::LibraryName(#ident),                                                                           \
                id,                                                                                                    \
                ScopeMemberKind::Property,                                                                             \
                detail::VT::type,                                                                                      \
                enumName,                                                                                              \
                detail::kNone,                                                                                         \
                Persist::persist,                                                                                      \
                key,                                                                                                   \
                order,                                                                                                 \
                reset,                                                                                                 \
                number,                                                                                                \
                text},
#define ZEMBRA_SCOPE_ROW_X(ident, id, type)                                                                            \
    ScopeMember{#ident,                                                                                                \
                id,                                                                                                    \
                ScopeMemberKind::IndexedProperty,                                                                      \
                detail::VT::type,                                                                                      \
                "",                                                                                                    \
                detail::kIndex,                                                                                        \
                Persist::None,                                                                                         \
                "",                                                                                                    \
                0,                                                                                                     \
                false,                                                                                                 \
                0,                                                                                                     \
                ""},
#define ZEMBRA_SCOPE_ROW_M(ident, id, result, params)                                                                  \
    ScopeMember{                                                                                                       \
        #ident, id, ScopeMemberKind::Method, detail::VT::result, "", detail::params, Persist::None, "", 0, false,      \
        0,      ""},
    ZEMBRA_SCOPE_MEMBERS(ZEMBRA_SCOPE_ROW_P, ZEMBRA_SCOPE_ROW_X, ZEMBRA_SCOPE_ROW_M)
#undef ZEMBRA_SCOPE_ROW_P
#undef ZEMBRA_SCOPE_ROW_X
#undef ZEMBRA_SCOPE_ROW_M
};

// The member of an identifier; null for one the interface does not have.
constexpr const ScopeMember* FindScopeMember(platform::DispId id) {
    // A linear scan in interface order over the whole table. Being constexpr, it can run at
    // compile time; for example, FindScopeMember(dispid::Action)->persistOrder is 1.
    for (const ScopeMember& m : kScopeMembers) {
        if (m.id == id) {
            return &m;
        }
    }
    // Reached only when no row carries the identifier, so callers must check for null before
    // reading the member.
    return nullptr;
}

// Event identifiers of _DZMBHScopeEvents.
namespace eventid {
inline constexpr platform::DispId Done = 1; // the record is complete or the acquisition stopped
// ScopeLinkItem's change callback ignores Running and Waiting; only Done and Change reach it.
inline constexpr platform::DispId Running = 2;
inline constexpr platform::DispId Waiting = 3;
// Together with Done, this is the event on which a link item tells its server that the data may
// have changed.
inline constexpr platform::DispId Change = 4; // new samples arrived
} // namespace eventid

// Values of the Action property (enumAction): A(ident, value, help text).
// The type library lists them all; the control accepts act_Acquire ..
// act_LoadDLL, act_Manual_Trigger is listed by the type library only.
#define ZEMBRA_SCOPE_ACTIONS(A)                                                                                        \
    A(act_Acquire, 0, "Acquire")                                                                                       \
    A(act_Stop, 1, "Stop")                                                                                             \
    A(act_Init, 2, "Initialize")                                                                                       \
    A(act_Save, 3, "Save as ZMBH file")                                                                                \
    A(act_LoadDLL, 4, "Load DLL")                                                                                      \
    A(act_Manual_Trigger, 5, "Manual Trigger")

// Drops the help text and makes each value an int16_t constant, matching Action's I2 type:
// act_Acquire is 0 and act_Save is 3.
#define ZEMBRA_SCOPE_ACTION_VALUE(ident, value, help) inline constexpr std::int16_t ident = value;
// Expands to six constants, act_Acquire through act_Manual_Trigger, with values 0 to 5.
ZEMBRA_SCOPE_ACTIONS(ZEMBRA_SCOPE_ACTION_VALUE)
#undef ZEMBRA_SCOPE_ACTION_VALUE

} // namespace zembra::scopectl
