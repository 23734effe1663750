// The scope-hardware control's identifiers and its type library: the
// dispatch interface _DZMBHScope, the event interface _DZMBHScopeEvents and
// the enumerations, as static tables.
#pragma once

#include "zembra/platform/typelib.h"

namespace zembra::scopectl {

namespace zp = zembra::platform;

inline constexpr zp::Guid kTypeLibraryId = zp::Guid::FromString("{49ABFD40-A6A4-11D0-AE02-00006E333767}");
inline constexpr zp::Guid kDispatchInterfaceId = zp::Guid::FromString("{49ABFD41-A6A4-11D0-AE02-00006E333767}");
inline constexpr zp::Guid kEventInterfaceId = zp::Guid::FromString("{49ABFD42-A6A4-11D0-AE02-00006E333767}");
inline constexpr zp::Guid kControlClassId = zp::Guid::FromString("{49ABFD43-A6A4-11D0-AE02-00006E333767}");
inline constexpr zp::Guid kPropertyPageClassId = zp::Guid::FromString("{49ABFD44-A6A4-11D0-AE02-00006E333767}");
// The container's link interface the control implements, and the link site
// it asks its container for.
inline constexpr zp::Guid kLinkInterfaceId = zp::Guid::FromString("{CC867200-0DC1-101B-A3F6-00AA0034E4E9}");
inline constexpr zp::Guid kLinkSiteInterfaceId = zp::Guid::FromString("{D856BCC0-0DC1-101B-A3F6-00AA0034E4E9}");

inline constexpr const char* kControlProgId = "ZMBHSCOPE.ZMBHScopeCtrl.1";
inline constexpr const char* kPropertyPageProgId = "ZMBHSCOPE.ZMBHScopePropPage.1";
inline constexpr const char* kControlTypeName = "Zembra Control";
inline constexpr const char* kPropertyPageTypeName = "Zembra Property Page";
inline constexpr const char* kPropertyPageCaption = "General";
inline constexpr std::uint32_t kMiscStatus = 0x20191;

// Dispatch identifiers of _DZMBHScope (fixed: the program calls by them).
namespace dispid {
inline constexpr zp::DispId kUnnamed = 1;
inline constexpr zp::DispId CtlVersion = 2;
inline constexpr zp::DispId BaseAddr = 3;
inline constexpr zp::DispId Product = 4;
inline constexpr zp::DispId ChnOffset = 5;
inline constexpr zp::DispId ChnFullScale = 6;
inline constexpr zp::DispId Chn_Samples = 7;
inline constexpr zp::DispId TriggerChannel = 8;
inline constexpr zp::DispId TriggerDelay = 9;
inline constexpr zp::DispId TriggerLevelHi = 10;
inline constexpr zp::DispId TriggerLevelLo = 11;
inline constexpr zp::DispId Action = 12;
inline constexpr zp::DispId Status = 13;
inline constexpr zp::DispId ChnThis = 14;
inline constexpr zp::DispId ChnNum = 15;
inline constexpr zp::DispId ChnPhyMapping = 16;
inline constexpr zp::DispId SamplesPerChn = 17;
inline constexpr zp::DispId NumCycle = 18;
inline constexpr zp::DispId MaxTriggerLevel = 19;
inline constexpr zp::DispId MinTriggerLevel = 20;
inline constexpr zp::DispId MaxSampleRate = 21;
inline constexpr zp::DispId CfgFileName = 22;
inline constexpr zp::DispId ChnAttitude = 23;
inline constexpr zp::DispId ChnCoupling = 24;
inline constexpr zp::DispId ChnEnabled = 25;
inline constexpr zp::DispId ChnSensitivity = 26;
inline constexpr zp::DispId Device = 27;
inline constexpr zp::DispId DriverType = 28;
inline constexpr zp::DispId Emulate = 29;
inline constexpr zp::DispId ErrBase = 30;
inline constexpr zp::DispId EventMask = 31;
inline constexpr zp::DispId Instrument = 32;
inline constexpr zp::DispId NumExp = 33;
inline constexpr zp::DispId PollingInterval = 34;
inline constexpr zp::DispId SamplePeriod = 35;
inline constexpr zp::DispId Save_file = 36;
inline constexpr zp::DispId Save_format = 37;
inline constexpr zp::DispId Save_mode = 38;
inline constexpr zp::DispId SweepTime = 39;
inline constexpr zp::DispId Timebase = 40;
inline constexpr zp::DispId TriggerMethod = 41;
inline constexpr zp::DispId TriggerMode = 42;
inline constexpr zp::DispId TriggerType = 43;
inline constexpr zp::DispId BoardType = 44;
inline constexpr zp::DispId InitTDiv = 45;
inline constexpr zp::DispId InitVDiv = 46;
inline constexpr zp::DispId GetCodes = 47;
inline constexpr zp::DispId GetVolts = 48;
inline constexpr zp::DispId GetVDiv = 49;
inline constexpr zp::DispId GetTDiv = 50;
inline constexpr zp::DispId GetWave = 51;
inline constexpr zp::DispId SetDataTable = 52;
inline constexpr zp::DispId DriverOK = 53;
inline constexpr zp::DispId VBLinkPostAdvise = 54;
inline constexpr zp::DispId Volts_Chn = 55;
inline constexpr zp::DispId Mem_Chn = 56;
} // namespace dispid

// Event identifiers of _DZMBHScopeEvents.
namespace eventid {
inline constexpr zp::DispId Done = 1;
inline constexpr zp::DispId Running = 2;
inline constexpr zp::DispId Waiting = 3;
inline constexpr zp::DispId Change = 4;
} // namespace eventid

// The coclass ZMBHScope with both interfaces.
const zp::ClassInfo& ScopeClassInfo();
// The whole library ZMBHSCOPELib (classes, the link interface, enumerations).
const zp::TypeLibraryInfo& ScopeTypeLibrary();

} // namespace zembra::scopectl
