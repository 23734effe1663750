// zembra-kvpages: hosts one driver-product control at design time and opens
// its property frame, so that a developer can look at a board's descriptor
// through the pages.
//
//   zembra-kvpages sr|ldd [--driver NAME] [--device N] [--screenshot FILE.png]
//
// The control module must be registered (zembra-regsvr libkvxocx32.so).
// --screenshot grabs the frame as soon as it is shown, writes the PNG and
// closes the frame. Exit status 0, 1 when the control or frame fails, 2 for a
// bad command line.
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "kv_page_window.h"
#include "kvpages_command_line.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/kavonetctl/kavonet_controls.h"
#include "zembra/platform/automation.h"
#include "zembra/platform/control_host.h"
#include "zembra/platform/messages.h"

namespace zp = zembra::platform;
namespace kc = zembra::kavonetctl;
namespace kp = zembra::kavonetctl::pages;

namespace {

int Usage() {
    std::fprintf(stderr, "usage: zembra-kvpages sr|ldd [--driver NAME] [--device 0-5] [--screenshot FILE.png]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const auto line = zembra::kvpages::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!line) return Usage();
    const std::string& kind = line->kind;
    const std::optional<std::string>& driver = line->driver;
    const std::optional<std::string>& screenshot = line->screenshot;
    const std::optional<int>& device = line->device;

    zembra::forms::qt::QtApplication app(argc, argv);
    zp::BasicSite site(false); // design time, where the pages are used
    std::string error;
    auto control = zp::CreateControl(kind == "sr" ? kc::kKvsrProgId : kc::kKvlddProgId, &site, {}, nullptr, &error);
    if (!control) {
        std::fprintf(stderr, "zembra-kvpages: %s\n", error.c_str());
        return 1;
    }
    if (auto services = std::dynamic_pointer_cast<kc::KvHostServices>(control))
        services->SetAboutHandler(
            [](const std::string& caption, const std::string& text) { kp::ShowAboutWindow(caption, text); });
    try {
        zp::DispatchProxy proxy(control);
        proxy.Put("bPropPageShown", true);
        if (driver) proxy.Put("Req_DLL_name", *driver);
        if (device && kind == "ldd") proxy.Put("Device", static_cast<std::int16_t>(*device));
        if (device && kind == "sr") proxy.Put("Req_device", static_cast<std::int16_t>(*device));
        proxy.Put("bPropPageShown", false);
    } catch (const zp::AutomationError& e) {
        std::fprintf(stderr, "zembra-kvpages: %s\n", e.description().c_str());
        return 1;
    }

    bool saved = true;
    zp::SetPropertyFrameService([&](const zp::PropertyFrameRequest& request) {
        if (!screenshot) return kp::ShowPropertyFrameWindow(request);
        return kp::ShowPropertyFrameWindow(request, [&](kp::KvPropertyFrame& frame, QWidget& window) {
            saved = window.grab().toImage().save(QString::fromStdString(*screenshot), "PNG");
            frame.CancelButton().Press();
        });
    });
    const zp::HResult hr = zp::ShowPropertyPages(control, &error);
    zp::SetPropertyFrameService({});
    control->SetClientSite(nullptr);
    control.reset();
    zp::PumpMessages();
    if (hr != zp::kS_OK) {
        std::fprintf(stderr, "zembra-kvpages: %s\n", error.c_str());
        return 1;
    }
    if (!saved) {
        std::fprintf(stderr, "zembra-kvpages: cannot write %s\n", screenshot->c_str());
        return 1;
    }
    return 0;
}
