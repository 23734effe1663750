// Public face of the driver-product control module (libkvxocx32.so): the
// identities of its type library and of its two controls, the dispatch
// identifiers containers call, and the host services a container gives the
// controls (About box, message boxes). The controls themselves are created by
// programmatic id through the component registry.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "zembra/kavonetctl/kvsr_interface.h"
#include "zembra/platform/guid.h"
#include "zembra/platform/typelib.h"

#define KVXOCX_API __attribute__((visibility("default")))

namespace zembra::kavonetctl {

inline constexpr platform::Guid kKvsrLibraryId = platform::Guid::FromString("{4DE9E2A3-150F-11CF-8FBF-444553540000}");
inline constexpr platform::Guid kKvsrClassId = platform::Guid::FromString("{3355C4E0-15FA-11CF-8FBF-444553540000}");
inline constexpr platform::Guid kKvsrDispatchId = platform::Guid::FromString("{3355C4E1-15FA-11CF-8FBF-444553540000}");
inline constexpr platform::Guid kKvsrEventsId = platform::Guid::FromString("{3355C4E2-15FA-11CF-8FBF-444553540000}");
inline constexpr platform::Guid kKvlddClassId = platform::Guid::FromString("{03831860-09FE-11CF-8FBF-444553540000}");
inline constexpr platform::Guid kKvlddDispatchId = platform::Guid::FromString("{03831861-09FE-11CF-8FBF-444553540000}");
inline constexpr platform::Guid kKvlddEventsId = platform::Guid::FromString("{03831862-09FE-11CF-8FBF-444553540000}");

inline constexpr const char* kKvsrProgId = "Kavonet.KavonetSR";
inline constexpr const char* kKvlddProgId = "Kavonet.KavonetLDD";
inline constexpr const char* kKvsrTypeName = "KavonetSR Control";
inline constexpr const char* kKvlddTypeName = "KavonetLDD Control";
inline constexpr const char* kTypeLibraryVersion = "4.0";
inline constexpr const char* kTypeLibraryHelp = "Kavonet ActiveX Controls";
inline constexpr std::uint32_t kKvMiscStatus = 0x20591;
// The module's file, as the registry records it.
inline constexpr const char* kModuleFile = "libkvxocx32.so";

// Dispatch identifiers the program's configuration windows call (those of
// the service-request control, kvsr_dispid, come with its member table).
namespace kvldd_dispid {
inline constexpr platform::DispId Req_DLL_name = 2;
inline constexpr platform::DispId Device = 3;
inline constexpr platform::DispId Dev_Flags = 17;
inline constexpr platform::DispId AI_Mask = 46;
inline constexpr platform::DispId AI_GM_defined = 48;
inline constexpr platform::DispId AI_GM_n = 49;
inline constexpr platform::DispId AI_GM_code = 100;
inline constexpr platform::DispId AI_GM_min = 102;
inline constexpr platform::DispId AI_GM_max = 103;
inline constexpr platform::DispId Refresh = -550;
} // namespace kvldd_dispid

// What a container lends the controls. Both callbacks run on the UI thread,
// synchronously; an unset callback drops the request.
//   About: the caption and the single line of the control's About dialog.
//   Message box: the text of an OK-only message box (engine binding warnings).
// Ask a created control for it with platform::QueryInterface<KvHostServices>.
class KVXOCX_API KvHostServices {
public:
    using AboutHandler = std::function<void(const std::string& caption, const std::string& text)>;
    using MessageBoxHandler = std::function<void(const std::string& text)>;

    virtual ~KvHostServices() = default;
    virtual void SetAboutHandler(AboutHandler handler) = 0;
    virtual void SetMessageBoxHandler(MessageBoxHandler handler) = 0;
};

} // namespace zembra::kavonetctl
