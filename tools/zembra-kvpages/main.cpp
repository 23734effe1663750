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

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "kv_page_window.h"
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
    if (argc < 2) return Usage();
    const std::string kind = argv[1];
    if (kind != "sr" && kind != "ldd") return Usage();
    std::optional<std::string> driver, screenshot;
    std::optional<int> device;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        const char* value = argv[++i];
        if (arg == "--driver") {
            driver = value;
        } else if (arg == "--device") {
            int n = -1;
            const auto [end, ec] = std::from_chars(value, value + std::strlen(value), n);
            if (ec != std::errc() || *end != '\0' || n < 0 || n > 5) return Usage();
            device = n;
        } else if (arg == "--screenshot") {
            screenshot = value;
        } else {
            return Usage();
        }
    }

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
