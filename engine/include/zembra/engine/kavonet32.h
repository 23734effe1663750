// The data-acquisition engine's C interface (libkavonet32.so): the records it
// exchanges with its callers, with their fixed byte layout, and its entry
// points, bound by name by the back end and the driver-product controls.
//
// Records are little-endian and packed. Their 32-bit address fields hold
// engine addresses: a caller maps its memory with KvMapMemory first and puts
// the returned address into the record. The engine resolves every address it
// reads through its table of mapped regions; an address that does not cover
// the whole span needed gives the result kKvErrNullPointer, never a crash.
//
// Threads: every entry point may be called from any thread; the engine
// serialises them. Notifications ("Kavonet" registered message) are posted
// through the host layer's message queue, never sent. No call throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zembra/platform/export.h"

namespace zembra::engine {

using KvWindow = std::uint32_t;  // host-layer window handle, 0 = none
using KvAddress = std::uint32_t; // engine address, 0 = none
using KvHandle = std::uint32_t;  // driver or descriptor handle, 0 = none

#pragma pack(push, 1)

// One entry of a channel list.
struct KvChannelEntry {
    std::int16_t channel;
    std::int16_t gainCode;
};

// Header of a buffer list; Sel_buf_N 32-bit buffer addresses follow it.
struct KvBufferList {
    std::int16_t Sel_buf_N;
    std::int16_t Sel_buf_file;
    std::int16_t Sel_buf_notify;
    std::int32_t Sel_buf_size; // bytes per buffer
    KvAddress buffers[3];      // room for the three buffers the back end uses
};

// An event block of a service request (timing, start or stop): delay, type
// and a 26-byte union whose meaning depends on the type.
struct KvEventBlock {
    std::int32_t delay;
    std::int32_t type;
    std::uint8_t u[26];
};

// The service request, 184 bytes.
struct KvServiceRequest {
    std::int32_t size;                      // 0
    KvWindow hWnd;                          // 4
    std::int16_t Req_device;                // 8
    std::int32_t Req_subsystem;             // 10
    std::int32_t Req_mode;                  // 14
    std::int32_t Req_op;                    // 18
    std::uint16_t Res_result;               // 22: bits 0-13 code, 14-15 severity
    std::int16_t Res_taskId;                // 24
    std::int32_t Res_Sta_typeStatus;        // 26
    std::int16_t Res_IO_status;             // 30
    std::int16_t res32;                     // 32
    std::uint16_t Res_IO_currentBuffer;     // 34
    std::int32_t Res_IO_nextElement;        // 36
    std::int32_t Res_IO_triggerElement;     // 40
    std::int16_t Res_IO_triggerBuffer;      // 44
    std::int16_t Res_IO_dataPresent;        // 46: non-zero once samples were acquired
    KvEventBlock tim;                       // 48
    KvEventBlock str;                       // 82
    KvEventBlock stp;                       // 116
    std::int16_t reserved150;               // 150
    KvHandle hDriver;                       // 152
    KvAddress bufferList;                   // 156
    std::int16_t Sel_chan_N;                // 160
    std::int16_t Sel_chan_0_ref;            // 162
    std::int32_t Sel_chan_format;           // 164
    std::int32_t Sel_chan_simultaneousScan; // 168
    std::int16_t Sel_chan_start;            // 172
    std::int16_t Sel_chan_startGainCode;    // 174
    std::int16_t Sel_chan_stop;             // 176
    std::int16_t Sel_chan_stopGainCode;     // 178
    KvAddress channelList;                  // 180
};

// One entry of an analogue gain table (the table is a U2 count followed by
// count entries).
struct KvGainEntry {
    std::int16_t code;
    float multiplier;
    float minVolts;
    float maxVolts;
};

// One converter's range.
struct KvRangeEntry {
    float minVolts;
    float maxVolts;
    std::int32_t minCode;
    std::int32_t maxCode;
};

// One entry of the counter/timer table.
struct KvCounterEntry {
    std::int32_t MinTics;
    std::int32_t Modes; // bit 0: rate generator available
    std::int32_t Clocks;
    std::int32_t Gates;
    std::int32_t Types;
    float TicPeriod; // seconds per tic
};

// One digital channel.
struct KvDioChannelEntry {
    std::int16_t bytes;
    std::int32_t mask;
    std::int16_t type;
    std::int16_t unused8;
    std::int16_t config;
    std::int16_t unused12;
};

// Analogue-output or analogue-input block of the descriptor, 124 bytes.
struct KvAnalogBlock {
    std::int32_t Code;         // 0: 0 true binary, 1 two's complement, 2 signed binary
    std::int16_t nChan;        // 4
    std::uint16_t nConverters; // 6
    std::int16_t Bits;         // 8
    std::int16_t Bytes;        // 10
    std::int32_t Mask;         // 12
    std::int16_t MaxCG;        // 16
    KvAddress gainTable;       // 18
    KvAddress rangeTable;      // 22
    std::int16_t Tim_Evt[4];   // 26
    std::int16_t Str_Evt[4];   // 34
    std::int16_t Stp_Evt[4];   // 42
    std::int32_t OpMap[4];     // 50: per mode 0 other, 1 polled, 2 DMA, 3 interrupt
    std::int32_t EventMap[4];  // 66
    std::int32_t Soft0;        // 82
    std::int32_t Hard0;        // 86
    std::int32_t NumMap[4];    // 90
    std::int32_t Flags;        // 106
    std::int16_t MaxBuf;       // 110
    std::int16_t DefaultCT;    // 112
    std::int32_t Init;         // 114
    std::int16_t DMA0;         // 118
    std::int16_t DMA1;         // 120
    std::int16_t IRQ;          // 122
};

// Digital-output or digital-input block of the descriptor, 80 bytes.
struct KvDigitalBlock {
    std::int16_t nChan;       // 0
    KvAddress channelTable;   // 2
    std::int16_t Tim_Evt[4];  // 6
    std::int16_t Str_Evt[4];  // 14
    std::int16_t Stp_Evt[4];  // 22
    std::int32_t OpMap[4];    // 30
    std::int32_t EventMap[4]; // 46
    std::int32_t Flags;       // 62
    std::int16_t MaxBuf;      // 66
    std::int16_t DefaultCT;   // 68
    std::int32_t Init;        // 70
    std::int16_t DMA0;        // 74
    std::int16_t DMA1;        // 76
    std::int16_t IRQ;         // 78
};

// The logical-device descriptor, 516 bytes.
struct KvLDD {
    std::uint16_t reserved0;     // 0
    std::int16_t Max_Devices;    // 2
    std::uint16_t reserved4;     // 4
    std::uint16_t version;       // 6
    std::int16_t Dev_VendorCode; // 8
    std::int16_t Dev_ModelCode;  // 10
    std::uint32_t Dev_Addr;      // 12: I/O address when its high word is 0, else memory address
    std::int16_t Dev_N_Addr;     // 16
    std::int16_t Dev_FeatureMap; // 18
    std::int16_t Dev_Bus_Width;  // 20
    std::int32_t Dev_OpMap[4];   // 22
    std::int32_t Dev_Flags;      // 38: bits 0-2 bus type
    std::int32_t Dev_OEMext;     // 42
    std::int32_t Dev_Init;       // 46
    KvAnalogBlock AO;            // 50
    KvAnalogBlock AI;            // 174
    KvDigitalBlock DO;           // 298
    KvDigitalBlock DI;           // 378
    std::int16_t CT_nChan;       // 458
    KvAddress CT_table;          // 460
    std::int16_t CT_Tim_Evt[4];  // 464
    std::int16_t CT_Str_Evt[4];  // 472
    std::int16_t CT_Stp_Evt[4];  // 480
    std::int32_t CT_OpMap[4];    // 488
    std::int32_t CT_Flags;       // 504
    std::int16_t CT_DefaultCT;   // 508
    std::int16_t CT_IRQ;         // 510
    std::int32_t CT_Init;        // 512
};

// The record GetEvent fills.
struct KvEventRecord {
    std::int32_t size; // 12 on entry
    std::int32_t bufferIndex;
    std::int32_t elementIndex;
};

// The area a time-base request fills (start-event type KV_TIMEBASE): the
// tics of one scan cycle, the cycles and channels it holds, and the time of
// each of its nCycles x nChan conversions in tics from the cycle's start.
struct KvTimebaseInfo {
    std::uint32_t periodTics;
    std::uint16_t nCycles;
    std::uint16_t nChan;
    std::uint32_t relTics[256];
};

#pragma pack(pop)

static_assert(sizeof(KvChannelEntry) == 4);
static_assert(sizeof(KvBufferList) == 22);
static_assert(offsetof(KvBufferList, Sel_buf_size) == 6 && offsetof(KvBufferList, buffers) == 10);
static_assert(sizeof(KvEventBlock) == 34);
static_assert(sizeof(KvServiceRequest) == 184);
static_assert(offsetof(KvServiceRequest, hWnd) == 4 && offsetof(KvServiceRequest, Req_device) == 8);
static_assert(offsetof(KvServiceRequest, Req_subsystem) == 10 && offsetof(KvServiceRequest, Req_mode) == 14);
static_assert(offsetof(KvServiceRequest, Req_op) == 18 && offsetof(KvServiceRequest, Res_result) == 22);
static_assert(offsetof(KvServiceRequest, Res_Sta_typeStatus) == 26 && offsetof(KvServiceRequest, Res_IO_status) == 30);
static_assert(offsetof(KvServiceRequest, Res_IO_currentBuffer) == 34 &&
              offsetof(KvServiceRequest, Res_IO_nextElement) == 36);
static_assert(offsetof(KvServiceRequest, Res_IO_triggerElement) == 40 &&
              offsetof(KvServiceRequest, Res_IO_triggerBuffer) == 44);
static_assert(offsetof(KvServiceRequest, Res_IO_dataPresent) == 46 && offsetof(KvServiceRequest, tim) == 48);
static_assert(offsetof(KvServiceRequest, str) == 82 && offsetof(KvServiceRequest, stp) == 116);
static_assert(offsetof(KvServiceRequest, reserved150) == 150 && offsetof(KvServiceRequest, hDriver) == 152);
static_assert(offsetof(KvServiceRequest, bufferList) == 156 && offsetof(KvServiceRequest, Sel_chan_N) == 160);
static_assert(offsetof(KvServiceRequest, Sel_chan_0_ref) == 162 && offsetof(KvServiceRequest, Sel_chan_format) == 164);
static_assert(offsetof(KvServiceRequest, Sel_chan_simultaneousScan) == 168 &&
              offsetof(KvServiceRequest, Sel_chan_start) == 172);
static_assert(offsetof(KvServiceRequest, Sel_chan_startGainCode) == 174 &&
              offsetof(KvServiceRequest, Sel_chan_stop) == 176);
static_assert(offsetof(KvServiceRequest, Sel_chan_stopGainCode) == 178 &&
              offsetof(KvServiceRequest, channelList) == 180);
static_assert(sizeof(KvGainEntry) == 14 && offsetof(KvGainEntry, multiplier) == 2);
static_assert(offsetof(KvGainEntry, minVolts) == 6 && offsetof(KvGainEntry, maxVolts) == 10);
static_assert(sizeof(KvRangeEntry) == 16);
static_assert(sizeof(KvCounterEntry) == 24 && offsetof(KvCounterEntry, TicPeriod) == 20);
static_assert(sizeof(KvDioChannelEntry) == 14 && offsetof(KvDioChannelEntry, config) == 10);
static_assert(sizeof(KvAnalogBlock) == 124 && offsetof(KvAnalogBlock, OpMap) == 50);
static_assert(offsetof(KvAnalogBlock, gainTable) == 18 && offsetof(KvAnalogBlock, DefaultCT) == 112);
static_assert(offsetof(KvAnalogBlock, NumMap) == 90 && offsetof(KvAnalogBlock, IRQ) == 122);
static_assert(sizeof(KvDigitalBlock) == 80 && offsetof(KvDigitalBlock, Flags) == 62);
static_assert(sizeof(KvLDD) == 516);
static_assert(offsetof(KvLDD, Dev_OpMap) == 22 && offsetof(KvLDD, Dev_Flags) == 38 && offsetof(KvLDD, Dev_Init) == 46);
static_assert(offsetof(KvLDD, AO) == 50 && offsetof(KvLDD, AI) == 174);
static_assert(offsetof(KvLDD, AI) + offsetof(KvAnalogBlock, Bits) == 182);
static_assert(offsetof(KvLDD, AI) + offsetof(KvAnalogBlock, Bytes) == 184);
static_assert(offsetof(KvLDD, AI) + offsetof(KvAnalogBlock, gainTable) == 192);
static_assert(offsetof(KvLDD, AI) + offsetof(KvAnalogBlock, OpMap) == 224);
static_assert(offsetof(KvLDD, AI) + offsetof(KvAnalogBlock, DefaultCT) == 286);
static_assert(offsetof(KvLDD, DO) == 298 && offsetof(KvLDD, DI) == 378);
static_assert(offsetof(KvLDD, CT_nChan) == 458 && offsetof(KvLDD, CT_table) == 460);
static_assert(offsetof(KvLDD, CT_OpMap) == 488 && offsetof(KvLDD, CT_Flags) == 504);
static_assert(offsetof(KvLDD, CT_DefaultCT) == 508 && offsetof(KvLDD, CT_Init) == 512);
static_assert(sizeof(KvEventRecord) == 12);
static_assert(sizeof(KvTimebaseInfo) == 1032 && offsetof(KvTimebaseInfo, relTics) == 8);

// Subsystems, modes, operations.
inline constexpr std::int32_t KV_DEVICE = 0;
inline constexpr std::int32_t KV_AI = 1;
inline constexpr std::int32_t KV_AO = 2;
inline constexpr std::int32_t KV_DI = 3;
inline constexpr std::int32_t KV_DO = 4;
inline constexpr std::int32_t KV_CT = 5;
inline constexpr std::int32_t KV_OTHER = 0;
inline constexpr std::int32_t KV_POLLED = 1;
inline constexpr std::int32_t KV_DMA = 2;
inline constexpr std::int32_t KV_INTERRUPT = 3;
inline constexpr std::int32_t KV_START = 0;
inline constexpr std::int32_t KV_STOP = 1;
inline constexpr std::int32_t KV_STATUS = 3;
inline constexpr std::int32_t KV_INITIALIZE = 4;
inline constexpr std::int32_t KV_CONVERT = 12;
inline constexpr std::int32_t KV_AUDIT_ONLY = 0x8000; // operation flag: test a start, do not run it
inline constexpr std::int32_t KV_EDIT = 0x2000; // operation flag: open the driver's editor (an INITIALIZE clears it)
// I/O status values.
inline constexpr std::int16_t KV_scheduled = 0;
inline constexpr std::int16_t KV_armed = 1;
inline constexpr std::int16_t KV_active = 2;
inline constexpr std::int16_t KV_inactive = 3;
inline constexpr std::int16_t KV_done = 4;
// Event types.
inline constexpr std::int32_t KV_COMMAND = 1;
inline constexpr std::int32_t KV_TCEVENT = 5;
inline constexpr std::int32_t KV_DIEVENT = 7;
inline constexpr std::int32_t KV_RATEEVENT = 8;
inline constexpr std::int32_t KV_CONVERSION = 11;
inline constexpr std::int32_t KV_TIMEBASE = 12; // start-event type of the time-base request (operation 12)
inline constexpr std::int16_t KV_DEFAULTTIMER = 253;
inline constexpr std::int16_t KV_DI_EXTTRG = -1;
inline constexpr std::int32_t KV_RATEGEN = 0;
inline constexpr std::int32_t KV_BURSTGEN = 3;
inline constexpr std::int32_t KV_INTERNAL1 = 0;
inline constexpr std::int32_t KV_EXTERNAL = 15;
inline constexpr std::int32_t KV_DISABLED = 1;
// Data formats of a conversion request (see Kavonet).
inline constexpr std::int32_t KV_tNATIVE = 0;
inline constexpr std::int32_t KV_tBYTE = 1;
inline constexpr std::int32_t KV_tINTEGER = 2;
inline constexpr std::int32_t KV_tLONG = 3;
inline constexpr std::int32_t KV_tSINGLE = 4;
inline constexpr std::int32_t KV_tDOUBLE = 5;
// Sel_buf_notify bits.
inline constexpr std::int16_t KV_NOEVENTS = 0;
inline constexpr std::int16_t KV_NOTIFY = 1;       // BufferFilled after each buffer
inline constexpr std::int16_t KV_NOTIFY_START = 4; // StartEvent when the start event occurs
inline constexpr std::int16_t KV_NOTIFY_STOP = 8;  // StopEvent when the stop event occurs
// Res_Sta_typeStatus of a single-value conversion.
inline constexpr std::int32_t KV_IOVALUE = 0;
// Notification codes (low 16 bits of the first message parameter).
inline constexpr std::uint32_t KV_ServiceStart = 0;
inline constexpr std::uint32_t KV_ServiceDone = 1;
inline constexpr std::uint32_t KV_TimerTic = 2;
inline constexpr std::uint32_t KV_CriticalError = 3;
inline constexpr std::uint32_t KV_BufferFilled = 4;
inline constexpr std::uint32_t KV_DataLost = 5;
inline constexpr std::uint32_t KV_LDDChanged = 6;
inline constexpr std::uint32_t KV_StartEvent = 7;
inline constexpr std::uint32_t KV_StopEvent = 8;
inline constexpr std::uint32_t KV_UserBreak = 9;
// The second message parameter: bits 0-1 mode, 2-4 subsystem, 5-7 device,
// 8-15 task (Res_taskId of the start), 16-31: for BufferFilled the buffer
// index, for DataLost and StopEvent an event handle for GetEvent (never 0).
inline constexpr std::uint32_t KvNotifyParam(std::int32_t mode, std::int32_t subsystem, std::int32_t device,
                                             std::int32_t task, std::uint32_t high) {
    return (static_cast<std::uint32_t>(mode) & 3u) | ((static_cast<std::uint32_t>(subsystem) & 7u) << 2) |
           ((static_cast<std::uint32_t>(device) & 7u) << 5) | ((static_cast<std::uint32_t>(task) & 0xFFu) << 8) |
           ((high & 0xFFFFu) << 16);
}
// Name of the registered notification message.
inline constexpr const char* kKavonetMessageName = "Kavonet";
// The engine's library file.
inline constexpr const char* kEngineLibraryFile = "libkavonet32.so";
// Driver name that asks for the default driver.
inline constexpr const char* kFindDriverName = "FindDrv";

// Result codes (low 14 bits of Res_result); each has a text from ReturnMessageString.
inline constexpr std::uint16_t kKvOk = 0;
inline constexpr std::uint16_t kKvErrBadDevice = 1;
inline constexpr std::uint16_t kKvErrBadSubsystem = 2;
inline constexpr std::uint16_t kKvErrBadMode = 3;
inline constexpr std::uint16_t kKvErrNullPointer = 4;
inline constexpr std::uint16_t kKvErrBadChannel = 5;
inline constexpr std::uint16_t kKvErrBadGain = 6;
inline constexpr std::uint16_t kKvErrRateTooHigh = 7;
inline constexpr std::uint16_t kKvErrBadBufferList = 8;
inline constexpr std::uint16_t kKvErrBusy = 9;
inline constexpr std::uint16_t kKvErrInvalidRequest = 10;
inline constexpr std::uint16_t kKvErrBadEvent = 11;
inline constexpr std::uint16_t kKvErrBadFormat = 12;
inline constexpr std::uint16_t kKvErrNoDriver = 13;
inline constexpr std::uint16_t kKvErrBadOperation = 14;
inline constexpr std::uint16_t kKvErrBadSize = 15;
inline constexpr std::uint16_t kKvErrBadValue = 16; // a non-finite value to convert into a buffer
inline constexpr std::uint16_t kKvErrBadEventHandle = 17;
inline constexpr std::uint16_t kKvErrNoMemory = 1000;
inline constexpr std::uint16_t kKvNoticeCode = 16382;
// Descriptor codes that ReturnMessageString turns into text: Dev_VendorCode
// is kKvVendorCode; Dev_ModelCode is kKvModelCodeBase + n, one n per model
// name of the catalogue.
inline constexpr std::int16_t kKvVendorCode = 16000;
inline constexpr std::int16_t kKvModelCodeBase = 16001;
inline constexpr std::uint16_t kKvSeverityError = 0x8000;

// Simulated input signal shapes (KvSimSetSignal).
inline constexpr std::int32_t kSignalSine = 0;
inline constexpr std::int32_t kSignalSquare = 1;
inline constexpr std::int32_t kSignalTriangle = 2;
inline constexpr std::int32_t kSignalDc = 3;

} // namespace zembra::engine

// ---- Entry points of the engine ----
// Windows are host-layer handles; a notification goes to the request's window
// only when it is a live window.

// Drivers: each open gives a new handle (two opens of one driver give two
// handles, and closing one leaves the other working). The current driver
// serves the calls that name no driver (GetLDD, the unit conversions, and a
// request whose hDriver is 0); it is kept per thread: the driver the thread
// last opened or selected, or, while that one is closed or the thread has
// chosen none, the driver last opened or selected by any thread.

// Makes the driver current for the calling thread; 0 when the handle is not open.
ZEMBRA_C_EXPORT std::int32_t SelectKavonet(zembra::engine::KvHandle driver);
// Opens a driver of the catalogue by name or by file (both case-blind, e.g.
// "ZSIM16" or "zsim16.drv"); empty, "FindDrv" or a name holding '*' or '?'
// gives the default driver, whose name is then written back into the 80-byte
// buffer, at most 79 characters. No name is ever opened as a file. Returns
// its handle and makes it current for the thread; 0 when there is no such
// driver or the name is null.
ZEMBRA_C_EXPORT zembra::engine::KvHandle OpenKavonet(zembra::engine::KvWindow window, char* name);
ZEMBRA_C_EXPORT void CloseKavonet(zembra::engine::KvHandle driver);
// The driver's file name into the buffer (len bytes with terminator); its length, 0 when not open.
ZEMBRA_C_EXPORT std::int32_t GetModuleFileName16(zembra::engine::KvHandle driver, char* buffer, std::int32_t len);
// Carries out a request; 0 when done, else the result code (also in Res_result).
// The request's hDriver (offset 152), when not 0, names the driver (an
// unknown or closed handle gives kKvErrNoDriver); 0 uses the current one.
// Operations (Req_op, low 13 bits; bit 15 KV_AUDIT_ONLY tests a start):
// - KV_START, KV_STOP, KV_STATUS: analogue-input acquisitions. A start sets
//   Res_taskId (1..255), which the notifications carry. Sel_buf_notify bits:
//   KV_NOTIFY BufferFilled per buffer, KV_NOTIFY_START StartEvent when an
//   external-trigger start occurs, KV_NOTIFY_STOP StopEvent (with an event
//   handle) when the stop event ends the acquisition.
// - KV_INITIALIZE: subsystem KV_DEVICE stops the device's acquisition, sets
//   Dev_Init to 1 and clears the subsystems' Init flags; a subsystem the
//   device has (KV_AI .. KV_CT) sets that block's Init to 1.
// - 12 with start-event type KV_CONVERSION: conversion. Start-event union:
//   I2 u+0 buffer index, I2 u+2 offset in samples, U2 u+4 point count, I4 u+6
//   data address, I4 u+10 format (KV_tNATIVE .. KV_tDOUBLE), R4 u+14 scaling
//   (0 means 1), R4 u+18 offset. KV_AI, KV_DI, KV_CT convert from the buffer
//   into the data, KV_AO and KV_DO from the data into the buffer. Point i is
//   sample offset + i of the buffer and belongs to channel entry
//   (offset + i) mod the channel count. Formats: KV_tNATIVE the raw sample
//   (its width is Samples2Bytes of one sample); KV_tBYTE, KV_tINTEGER,
//   KV_tLONG the code in 8, 16, 32 bits (an analogue code is two's complement
//   on a bipolar range and true binary on a unipolar one; KV_tBYTE keeps its
//   top 8 bits; a digital or counter code is the sample itself, KV_tBYTE its
//   low byte); KV_tSINGLE, KV_tDOUBLE volts x scaling + offset (a digital or
//   counter sample as its number x scaling + offset). Into a buffer the value is rounded and
//   held to the converter's codes; a non-finite value refuses the request
//   with kKvErrBadValue before anything is written. Single-value mode
//   (bufferList 0, one point): an input reads the channel now, an output
//   sets it; the raw value goes into the I4 at offset 30 (Res_IO_status and
//   res32 together) and Res_Sta_typeStatus becomes KV_IOVALUE.
// - 12 with start-event type KV_TIMEBASE: the time base of the request's
//   channels at its rate period: I2 u+0 capacity in entries, I4 u+2 the
//   address of a KvTimebaseInfo; periodTics = channels x period, nCycles 1,
//   relTics[k] = k x period. Fewer entries than channels: kKvErrBadSize.
ZEMBRA_C_EXPORT std::uint16_t Kavonet(zembra::engine::KvServiceRequest* request);
// Checks a start request without running it; its rate period is set to the
// shortest the board takes (so a caller keeps its own longer period, and a
// too-short one is corrected); 0 when the request is acceptable so.
ZEMBRA_C_EXPORT std::uint16_t AuditServiceRequest(zembra::engine::KvServiceRequest* request);
// Sets the request's rate period to the board's shortest; 0 on success.
ZEMBRA_C_EXPORT std::uint16_t KVMinPeriod(zembra::engine::KvServiceRequest* request);
// Low word driver version, high word interface version.
ZEMBRA_C_EXPORT std::uint32_t GetKavonetVersion();
// The text of a result code into the buffer (len bytes with terminator);
// the text's full length. A null buffer only gives the length.
ZEMBRA_C_EXPORT std::int32_t ReturnMessageString(zembra::engine::KvWindow window, std::uint16_t code, char* buffer,
                                                 std::uint16_t len);
// The descriptor of a device of the current driver; 0 when there is none.
ZEMBRA_C_EXPORT zembra::engine::KvHandle GetLDD(zembra::engine::KvWindow window, std::int32_t device);
// The descriptor, valid until FreeLDD; null for a bad handle.
ZEMBRA_C_EXPORT zembra::engine::KvLDD* LockLDD(zembra::engine::KvHandle ldd);
ZEMBRA_C_EXPORT void UnlockLDD(zembra::engine::KvLDD* ldd);
ZEMBRA_C_EXPORT void FreeLDD(zembra::engine::KvHandle ldd);
// A zero-filled buffer of the engine, already mapped: its engine address; 0 on failure.
ZEMBRA_C_EXPORT zembra::engine::KvAddress BufAlloc(std::int32_t flags, std::int32_t bytes);
ZEMBRA_C_EXPORT void BufFree(zembra::engine::KvAddress buffer);
ZEMBRA_C_EXPORT std::int16_t Gain2Code(std::int32_t device, std::int32_t subsystem, float gain);
ZEMBRA_C_EXPORT void Code2Gain(std::int32_t device, std::int32_t subsystem, std::int32_t code, float* gain);
ZEMBRA_C_EXPORT void Tics2Sec(std::int32_t device, std::int32_t subsystem, std::int32_t channel, std::int32_t tics,
                              float* seconds);
ZEMBRA_C_EXPORT std::int32_t Sec2Tics(std::int32_t device, std::int32_t subsystem, std::int32_t channel, float seconds);
ZEMBRA_C_EXPORT std::int32_t Samples2Bytes(std::int32_t device, std::int32_t subsystem, std::int32_t channel,
                                           std::int32_t count);
ZEMBRA_C_EXPORT std::int32_t Bytes2Samples(std::int32_t device, std::int32_t subsystem, std::int32_t channel,
                                           std::int32_t count);
// Unit conversions: of the current driver's device; Samples2Bytes and
// Bytes2Samples count the subsystem's sample width (KV_AI, KV_AO: the
// converter's bytes, KV_DI, KV_DO: 2, KV_CT: 4; another subsystem as KV_AI).
// Converter codes of the default input range (the first gain entry).
ZEMBRA_C_EXPORT std::int32_t Volts2Code(std::int32_t device, std::int32_t subsystem, float volts);
ZEMBRA_C_EXPORT void Code2Volts(std::int32_t device, std::int32_t subsystem, std::int32_t code, float* volts);
// Event handle 0: the position of the last filled buffer of the acquisition
// running for the window; 0 on success. Another handle (the high word of a
// DataLost or StopEvent notification) gives the position of that event
// (DataLost: the oldest element still in the ring; StopEvent: the last
// element acquired) as buffer index and element index, once:
// 0 on success, kKvErrBadEventHandle for a handle unknown, already read or
// posted to another window. The record's size must be 12.
ZEMBRA_C_EXPORT std::int32_t GetEvent(zembra::engine::KvEventRecord* record, zembra::engine::KvWindow window,
                                      std::int32_t eventHandle);

// ---- Simulated port space ----
// 65,536 byte ports, all 0xFF after loading and after KvSimReloadCatalogue;
// never a real port. A word is the byte at the port and the next one (port
// 0xFFFF wraps to 0), little-endian.
ZEMBRA_C_EXPORT std::uint8_t KvPortIn(std::uint16_t port);
ZEMBRA_C_EXPORT void KvPortOut(std::uint16_t port, std::uint8_t value);
ZEMBRA_C_EXPORT std::uint16_t KvPortInW(std::uint16_t port);
ZEMBRA_C_EXPORT void KvPortOutW(std::uint16_t port, std::uint16_t value);

// ---- Address table ----
// Maps len bytes of caller memory; the engine address (never 0 or 0xFFFF), 0
// when p is null, len is 0 or the table is full. The memory must stay valid
// until unmapped.
ZEMBRA_C_EXPORT zembra::engine::KvAddress KvMapMemory(void* p, std::uint32_t len);
// Removes the region that starts at the address; 0 when there was none.
ZEMBRA_C_EXPORT std::int32_t KvUnmapMemory(zembra::engine::KvAddress address);
// The caller pointer for [address, address + len), null unless the whole span
// lies inside one mapped region.
ZEMBRA_C_EXPORT void* KvResolveAddress(zembra::engine::KvAddress address, std::uint32_t len);

// ---- Simulation control (tests and tools) ----
// 1: the engine's time moves only by KvSimAdvance, which fills buffers and
// posts notifications synchronously; 0: real time (a ticker thread posts).
// Switching stops every acquisition and resets the time to 0.
ZEMBRA_C_EXPORT void KvSimUseManualClock(std::int32_t manual);
// Moves the manual clock on by nanoseconds (ignored in real time).
ZEMBRA_C_EXPORT void KvSimAdvance(std::int64_t nanoseconds);
// The engine's time in nanoseconds.
ZEMBRA_C_EXPORT std::int64_t KvSimNow();
// The input signal of a physical channel of every board (shape kSignal*,
// amplitude and offset in volts, held to +-1000 V, frequency in hertz, held
// to 0..1e9); false for a channel outside 0..255, an unknown shape or a
// number that is not finite. Channel -1 is the external trigger
// input (a square wave; its rising edges trigger).
ZEMBRA_C_EXPORT std::int32_t KvSimSetSignal(std::int32_t channel, std::int32_t shape, double amplitude,
                                            double frequency, double offset);
// The simulated input in volts of a physical channel at a time in seconds.
ZEMBRA_C_EXPORT double KvSimSignal(std::int32_t channel, double seconds);
// The next Kavonet call with that operation (any operation for -1) fails with the code.
ZEMBRA_C_EXPORT void KvSimInjectResult(std::int32_t op, std::uint16_t code);
// Posts DataLost (or, for the other call, logical device changed) to the window of the running acquisition.
ZEMBRA_C_EXPORT std::int32_t KvSimInjectDataLost();
ZEMBRA_C_EXPORT std::int32_t KvSimInjectDescriptorChange();
// Reloads the catalogue (built in, or $XDG_CONFIG_HOME/zembra/engine.ini);
// closes every driver, clears the Init flags and the port space. Returns the
// number of drivers.
ZEMBRA_C_EXPORT std::int32_t KvSimReloadCatalogue();
