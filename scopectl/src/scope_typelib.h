// The scope-hardware control's type library: the dispatch interface
// _DZMBHScope (built from the member table of the published interface), the
// event interface _DZMBHScopeEvents and the enumerations.
#pragma once

#include "zembra/platform/typelib.h"
#include "zembra/scopectl/scope_interface.h"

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

// The coclass ZMBHScope with both interfaces.
const zp::ClassInfo& ScopeClassInfo();
// The whole library ZMBHSCOPELib (classes, the link interface, enumerations).
const zp::TypeLibraryInfo& ScopeTypeLibrary();

} // namespace zembra::scopectl
