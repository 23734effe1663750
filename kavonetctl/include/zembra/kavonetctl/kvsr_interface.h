// The service-request control's published interface: the one member table of
// its dispatch interface _DKvsr (name, dispatch identifier, type, arguments,
// and, for a member that is a field of the service request, where it lies and
// how it is set), the one table of its event interface _DKvsrEvents (name,
// dispatch identifier, arguments), and the named identifiers derived from
// them. The control builds its type library and its binding from these
// tables and raises its events by these names. The event-block members
// (Evt_Tim_*, Evt_Str_*, Evt_Stp_*: one field in up to three blocks) have a
// table of their own inside the control. Plain data, no Qt; usable from any
// thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "zembra/platform/typelib.h"

namespace zembra::kavonetctl {

enum class KvsrMemberKind : std::uint8_t { Property, IndexedProperty, Method };

// How a field member is read: Code for a member the control binds by its own
// code, else the field's low 16 or its 32 bits.
enum class KvsrRead : std::uint8_t { Code, Field16, Field32 };
// How a field member is set: read-only, the value's low 16 bits, its 32
// bits, or an enumeration checked against 0 .. max (max < 0: no maximum)
// and stored as 32 bits.
enum class KvsrWrite : std::uint8_t { None, Field16, Field32, Enum };

struct KvsrParam {
    std::string_view name;
    platform::VarType type;
    bool byRef = false;          // an out argument the control writes
    std::string_view typeName{}; // the enumeration of its values, if any
};

struct KvsrMember {
    std::string_view name;
    platform::DispId id;
    KvsrMemberKind kind;
    platform::VarType type;    // property type, or a method's result (Empty: none)
    std::string_view typeName; // the enumeration of its values, if any
    bool hidden;               // left out of name look-ups of the library (the control still finds it)
    std::span<const KvsrParam> params;
    // Field members only (read != Code): the byte offset in the service
    // request, whether reading it needs the run mode or the shown property
    // page, how it is set, the enumeration's maximum, and whether setting it
    // marks the control modified.
    KvsrRead read;
    int offset;
    bool guarded;
    KvsrWrite write;
    int max;
    bool modifies;
};

namespace kvsr_detail {
using VT = platform::VarType;
inline constexpr KvsrParam kPortIn[] = {{"iPortAddr", VT::I2}};
inline constexpr KvsrParam kPortOut[] = {{"iPortAddr", VT::I2}, {"iData", VT::I2}};
inline constexpr KvsrParam kGain[] = {{"fGain", VT::R4}};
inline constexpr KvsrParam kCode16[] = {{"iCode", VT::I2}};
inline constexpr KvsrParam kSecs[] = {{"iChan", VT::I2}, {"fSecs", VT::R4}};
inline constexpr KvsrParam kTics[] = {{"iChan", VT::I2}, {"lTics", VT::I4}};
inline constexpr KvsrParam kBytes[] = {{"iChan", VT::I2}, {"lBytes", VT::I4}};
inline constexpr KvsrParam kSamples[] = {{"iChan", VT::I2}, {"lSamples", VT::I4}};
inline constexpr KvsrParam kGainVolts[] = {{"iGainCode", VT::I2}, {"bMaxVolts", VT::Bool}};
inline constexpr KvsrParam kVolts[] = {{"fVolts", VT::R4}};
inline constexpr KvsrParam kCode32[] = {{"lCode", VT::I4}};
// The VB forms take the array by value, the others by reference.
inline constexpr KvsrParam kVBTimebase[] = {
    {"lpPeriod", VT::R4, true}, {"lpNCycles", VT::I2, true}, {"lpNChan", VT::I2, true}, {"lpRelTimes", VT::Variant}};
inline constexpr KvsrParam kTimebase[] = {{"lpPeriod", VT::R4, true},
                                          {"lpNCycles", VT::I2, true},
                                          {"lpNChan", VT::I2, true},
                                          {"lpRelTimes", VT::Variant, true}};
inline constexpr KvsrParam kVBConvert[] = {{"bufIndex", VT::I2},
                                           {"bufOffset", VT::I4},
                                           {"numBufPts", VT::I4},
                                           {"arrayData", VT::Variant},
                                           {"dataType", VT::I2, false, "FormatConstants"},
                                           {"scaling", VT::R4},
                                           {"offset", VT::R4}};
inline constexpr KvsrParam kConvert[] = {{"bufIndex", VT::I2},
                                         {"bufOffset", VT::I4},
                                         {"numBufPts", VT::I4},
                                         {"arrayData", VT::Variant, true},
                                         {"dataType", VT::I2, false, "FormatConstants"},
                                         {"scaling", VT::R4},
                                         {"offset", VT::R4}};
inline constexpr KvsrParam kVBXfer[] = {
    {"iBufIndex", VT::I2}, {"pVariant", VT::Variant}, {"bToBuf", VT::Bool, false, "toBufConstants"}};
inline constexpr KvsrParam kXfer[] = {
    {"iBufIndex", VT::I2}, {"pVariant", VT::Variant, true}, {"bToBuf", VT::Bool, false, "toBufConstants"}};
inline constexpr KvsrParam kIndex[] = {{"index", VT::I2}};
inline constexpr std::span<const KvsrParam> kNone{};
} // namespace kvsr_detail

// The member table as one list, in the type library's order:
//   C(name, id, type, enum, hidden)                                  a property the control binds by code
//   F(name, id, type, enum, read, offset, guarded, write, max, mod)  a field of the service request
//   X(name, id, type, hidden)                                        an indexed property (index: I2 "index")
//   M(name, id, result, params)                                      a method
// `type` is a VarType, `read` a KvsrRead, `write` a KvsrWrite, `params` one
// of the argument lists above.
#define ZEMBRA_KVSR_MEMBERS(C, F, X, M)                                                                                \
    C(Version_VBX, 1, I2, "", false)                                                                                   \
    C(Req_DLL_name, 2, String, "", false)                                                                              \
    C(Res_result, 3, I2, "Res_resultConstants", false)                                                                 \
    C(Res_severity, 4, I2, "Res_severityConstants", false)                                                             \
    F(Res_taskId, 5, I2, "", Field16, 24, true, Field16, -1, false)                                                    \
    F(Res_Sta_typeStatus, 6, I2, "Res_Sta_typeStatusConstants", Field16, 26, true, Enum, 4, false)                     \
    F(Res_Sta_ioValue, 7, I4, "", Field32, 30, true, Field32, -1, false)                                               \
    F(Res_Tim_status, 8, I2, "ResultStatusConstants", Field16, 30, true, None, -1, false)                              \
    F(Res_Tim_count, 9, I4, "", Field32, 34, true, None, -1, false)                                                    \
    F(Res_IO_status, 10, I2, "ResultStatusConstants", Field16, 30, true, None, -1, false)                              \
    F(Res_IO_currentBuffer, 11, I2, "", Field16, 34, true, None, -1, false)                                            \
    F(Res_IO_nextElement, 12, I4, "", Field32, 36, true, None, -1, false)                                              \
    F(Res_IO_triggerElement, 13, I4, "", Field32, 40, true, None, -1, false)                                           \
    F(Res_IO_triggerBuffer, 14, I2, "", Field16, 44, true, None, -1, false)                                            \
    F(Res_Sta_hCapabilities, 15, I2, "", Field16, 30, true, None, -1, false)                                           \
    C(Sel_buf_N, 113, I2, "", false)                                                                                   \
    C(Sel_buf_file, 114, I2, "", true)                                                                                 \
    C(Sel_buf_size, 115, I4, "", false)                                                                                \
    C(Sel_buf_samples, 116, I4, "", false)                                                                             \
    C(Sel_chan_N, 117, I2, "", false)                                                                                  \
    C(Version_driver, 118, I2, "", false)                                                                              \
    C(Version_interface, 119, I2, "", false)                                                                           \
    C(Message, 120, String, "", false)                                                                                 \
    C(Copyright, 121, String, "", false)                                                                               \
    C(SR_execute, 122, I2, "", false)                                                                                  \
    C(ErrBase, 125, I2, "", true)                                                                                      \
    C(Req_device, 126, I2, "", false)                                                                                  \
    F(Req_op, 127, I2, "Req_opConstants", Field16, 18, false, Enum, 11, true)                                          \
    F(Req_mode, 128, I2, "Req_modeConstants", Field16, 14, false, Enum, 3, true)                                       \
    C(Req_op_auditOnly, 129, Bool, "", false)                                                                          \
    C(Req_op_edit, 130, Bool, "", false)                                                                               \
    C(Req_op_noAudit, 131, Bool, "", false)                                                                            \
    F(Req_subsystem, 132, I2, "KV_SubsystemConstants", Field16, 10, false, Enum, 5, true)                              \
    C(Sel_buf_notify, 133, I2, "Sel_buf_notifyConstants", false)                                                       \
    F(Sel_chan_0_ref, 134, I2, "", Field16, 162, false, Field16, -1, true)                                             \
    F(Sel_chan_format, 135, I2, "FormatConstants", Field16, 164, false, Enum, 5, true)                                 \
    C(Sel_chan_simultaneousScan, 136, Bool, "", false)                                                                 \
    F(Sel_chan_start, 137, I2, "", Field16, 172, false, Field16, -1, true)                                             \
    F(Sel_chan_startGainCode, 138, I2, "", Field16, 174, false, Field16, -1, true)                                     \
    F(Sel_chan_stop, 139, I2, "", Field16, 176, false, Field16, -1, true)                                              \
    F(Sel_chan_stopGainCode, 140, I2, "", Field16, 178, false, Field16, -1, true)                                      \
    C(Sel_taskFlags, 143, I2, "Sel_taskFlagsConstants", false)                                                         \
    C(bPropPageShown, 144, Bool, "", true)                                                                             \
    M(KVInp, 145, I2, kPortIn)                                                                                         \
    M(KVOutp, 146, Empty, kPortOut)                                                                                    \
    M(KVInpW, 147, I2, kPortIn)                                                                                        \
    M(KVOutpW, 148, Empty, kPortOut)                                                                                   \
    M(KVGain2Code, 149, I2, kGain)                                                                                     \
    M(KVCode2Gain, 150, R4, kCode16)                                                                                   \
    M(KVSecs2Tics, 151, I4, kSecs)                                                                                     \
    M(KVTics2Secs, 152, R4, kTics)                                                                                     \
    M(KVBytes2Samples, 153, I4, kBytes)                                                                                \
    M(KVSamples2Bytes, 154, I4, kSamples)                                                                              \
    M(KVGain2Volts, 155, R4, kGainVolts)                                                                               \
    M(KVVolts2Code, 156, I4, kVolts)                                                                                   \
    M(KVCode2Volts, 157, R4, kCode32)                                                                                  \
    M(KVMinSRPeriod, 158, Bool, kNone)                                                                                 \
    M(VBTimebase, 159, I4, kVBTimebase)                                                                                \
    M(VBArrayBufferConvert, 160, I4, kVBConvert)                                                                       \
    M(VBArrayBufferXfer, 161, I4, kVBXfer)                                                                             \
    X(Sel_buf_handles, 162, I4, true)                                                                                  \
    X(Sel_chan_list, 163, I2, false)                                                                                   \
    X(Sel_chan_gainCodeList, 164, I2, false)                                                                           \
    X(Buf_0, 165, I2, false)                                                                                           \
    X(Buf_1, 166, I2, false)                                                                                           \
    M(Timebase, 167, I4, kTimebase)                                                                                    \
    M(ArrayBufferConvert, 168, I4, kConvert)                                                                           \
    M(ArrayBufferXfer, 169, I4, kXfer)                                                                                 \
    C(Evt_Tim_rateOutput, 170, I2, "Evt_Tim_rateOutputConstants", false)                                               \
    C(hSR, 171, I4, "", false)                                                                                         \
    F(Res_Tim_countHi, 172, I4, "", Field32, 38, true, None, -1, false)                                                \
    C(Enabled, ::zembra::platform::kDispIdEnabled, Bool, "", false)                                                    \
    C(hWnd, -515, I4, "", false)                                                                                       \
    M(Refresh, -550, Empty, kNone)                                                                                     \
    M(AboutBox, ::zembra::platform::kDispIdAboutBox, Empty, kNone)

// The table's rows.
#define ZEMBRA_KVSR_C(name, id, type, en, hidden)                                                                      \
    {#name, id,     KvsrMemberKind::Property, platform::VarType::type,                                                 \
     en,    hidden, kvsr_detail::kNone,       KvsrRead::Code,                                                          \
     0,     false,  KvsrWrite::None,          -1,                                                                      \
     false},
#define ZEMBRA_KVSR_F(name, id, type, en, read, offset, guarded, write, max, modifies)                                 \
    {#name,   id,      KvsrMemberKind::Property, platform::VarType::type,                                              \
     en,      false,   kvsr_detail::kNone,       KvsrRead::read,                                                       \
     offset,  guarded, KvsrWrite::write,         max,                                                                  \
     modifies},
#define ZEMBRA_KVSR_X(name, id, type, hidden)                                                                          \
    {#name,                                                                                                            \
     id,                                                                                                               \
     KvsrMemberKind::IndexedProperty,                                                                                  \
     platform::VarType::type,                                                                                          \
     "",                                                                                                               \
     hidden,                                                                                                           \
     kvsr_detail::kIndex,                                                                                              \
     KvsrRead::Code,                                                                                                   \
     0,                                                                                                                \
     false,                                                                                                            \
     KvsrWrite::None,                                                                                                  \
     -1,                                                                                                               \
     false},
#define ZEMBRA_KVSR_M(name, id, result, params)                                                                        \
    {#name, id,    KvsrMemberKind::Method, platform::VarType::result,                                                  \
     "",    false, kvsr_detail::params,    KvsrRead::Code,                                                             \
     0,     false, KvsrWrite::None,        -1,                                                                         \
     false},
inline constexpr KvsrMember kKvsrMembers[] = {
    ZEMBRA_KVSR_MEMBERS(ZEMBRA_KVSR_C, ZEMBRA_KVSR_F, ZEMBRA_KVSR_X, ZEMBRA_KVSR_M)};
#undef ZEMBRA_KVSR_C
#undef ZEMBRA_KVSR_F
#undef ZEMBRA_KVSR_X
#undef ZEMBRA_KVSR_M

// In the type library the event-block members follow the first rows of the
// table, the request's results (up to Res_Sta_hCapabilities).
inline constexpr std::size_t kKvsrRowsBeforeEventBlocks = 15;
static_assert(kKvsrMembers[kKvsrRowsBeforeEventBlocks - 1].id == 15);

// The dispatch identifier of every member, by its name.
namespace kvsr_dispid {
#define ZEMBRA_KVSR_ID(name, id, ...) inline constexpr platform::DispId name = id;
ZEMBRA_KVSR_MEMBERS(ZEMBRA_KVSR_ID, ZEMBRA_KVSR_ID, ZEMBRA_KVSR_ID, ZEMBRA_KVSR_ID)
#undef ZEMBRA_KVSR_ID
} // namespace kvsr_dispid

// The member of that identifier, or null.
constexpr const KvsrMember* FindKvsrMember(platform::DispId id) {
    for (const KvsrMember& m : kKvsrMembers)
        if (m.id == id) return &m;
    return nullptr;
}

// ---- Events ----

struct KvsrEvent {
    std::string_view name;
    platform::DispId id;
    std::span<const KvsrParam> params; // after the arguments every event passes (kKvsrEventCommon)
};

namespace kvsr_detail {
// Every event passes the notification's task, device, subsystem and mode first.
inline constexpr KvsrParam kEventCommon[] = {
    {"task", VT::I2, true}, {"device", VT::I2, true}, {"subsystem", VT::I2, true}, {"mode", VT::I2, true}};
inline constexpr KvsrParam kEventBuffer[] = {{"bufIndex", VT::I2, true}};
inline constexpr KvsrParam kEventPosition[] = {{"bufIndex", VT::I4, true}, {"bufElement", VT::I4, true}};
} // namespace kvsr_detail

inline constexpr std::span<const KvsrParam> kKvsrEventCommon{kvsr_detail::kEventCommon};

// The event table in the type library's order: E(name, id, further arguments),
// the arguments one of the lists above (kNone: none).
#define ZEMBRA_KVSR_EVENTS(E)                                                                                          \
    E(BufferFilled, 1, kEventBuffer)                                                                                   \
    E(CriticalError, 2, kNone)                                                                                         \
    E(DataLost, 3, kEventPosition)                                                                                     \
    E(ServiceDone, 4, kNone)                                                                                           \
    E(ServiceStart, 5, kNone)                                                                                          \
    E(StartEvent, 6, kNone)                                                                                            \
    E(StopEvent, 7, kEventPosition)                                                                                    \
    E(TimerTic, 8, kNone)                                                                                              \
    E(UserBreak, 9, kNone)

#define ZEMBRA_KVSR_EVENT_ROW(name, id, params) KvsrEvent{#name, id, kvsr_detail::params},
inline constexpr KvsrEvent kKvsrEvents[] = {ZEMBRA_KVSR_EVENTS(ZEMBRA_KVSR_EVENT_ROW)};
#undef ZEMBRA_KVSR_EVENT_ROW

// The dispatch identifier of every event, by its name.
namespace kvsr_eventid {
#define ZEMBRA_KVSR_EVENT_ID(name, id, params) inline constexpr platform::DispId name = id;
ZEMBRA_KVSR_EVENTS(ZEMBRA_KVSR_EVENT_ID)
#undef ZEMBRA_KVSR_EVENT_ID
} // namespace kvsr_eventid

} // namespace zembra::kavonetctl
