// A control module for the control-creation and property-page tests. Its
// control records what the container did to it: whether it was sited before
// its properties were reset or loaded, how often it was reset, whether its
// window exists and the time of the clock it was given. One class is made by
// the module's control factory, one only by its object factory, one is no
// control, and one fails its reset. Its property page counts the objects it
// was given; another page id makes an object that is no page.
#include <chrono>
#include <memory>
#include <span>
#include <stdexcept>

#include "zembra/platform/control_host.h"
#include "zembra/platform/dispatch.h"
#include "zembra/platform/export.h"
#include "zembra/platform/persist.h"
#include "zembra/platform/property_page.h"
#include "zembra/platform/registry.h"
#include "zembra/platform/timers.h"

namespace zp = zembra::platform;

namespace {

constexpr zp::Guid kWindowedId = zp::Guid::FromString("{5A1E0101-0000-4000-8000-00000000C0DE}");
constexpr zp::Guid kPlainCtlId = zp::Guid::FromString("{5A1E0102-0000-4000-8000-00000000C0DE}");
constexpr zp::Guid kNotControlId = zp::Guid::FromString("{5A1E0103-0000-4000-8000-00000000C0DE}");
constexpr zp::Guid kFailingId = zp::Guid::FromString("{5A1E0104-0000-4000-8000-00000000C0DE}");
constexpr zp::Guid kPageId = zp::Guid::FromString("{5A1E0105-0000-4000-8000-00000000C0DE}");
constexpr zp::Guid kNotPageId = zp::Guid::FromString("{5A1E0106-0000-4000-8000-00000000C0DE}");

// The control's description: its class id lets the Properties verb find its
// registration.
const zp::ClassInfo& HostTestInfo() {
    static const zp::ClassInfo info{.name = "HostTestCtl", .classId = kWindowedId};
    return info;
}

// A page that holds the objects it is given and counts them.
class HostTestPage final : public zp::PropertyPage {
public:
    std::string PageCaption() const override { return "Test"; }
    void PageSize(int& w, int& h) const override {
        w = 100;
        h = 50;
    }
    void SetObjects(std::vector<std::shared_ptr<zp::Dispatch>> objects) override {
        m_objects = std::move(objects);
        ++m_calls;
    }
    bool IsPageDirty() const override { return false; }
    zp::HResult Apply(std::string*) override { return zp::kS_OK; }

    std::size_t ObjectCount() const { return m_objects.size(); }

private:
    std::vector<std::shared_ptr<zp::Dispatch>> m_objects;
    int m_calls = 0;
};

// Dispatch identifiers the tests read.
enum : zp::DispId { kValue = 1, kResets, kSitedBeforeSetUp, kWindow, kClockMs, kDesignAtSetUp };

class HostTestCtl : public zp::Control {
public:
    explicit HostTestCtl(std::shared_ptr<zp::Clock> clock, bool failReset = false)
        : zp::Control(&HostTestInfo()), m_clock(std::move(clock)), m_failReset(failReset) {
        BindProperty(
            kValue, [this] { return m_value; }, [this](const zp::Variant& v) { m_value = v.ToI4(); });
        BindProperty(
            kResets, [this] { return m_resets; }, nullptr);
        BindProperty(
            kSitedBeforeSetUp, [this] { return m_sitedBeforeSetUp; }, nullptr);
        BindProperty(
            kWindow, [this] { return m_window; }, nullptr);
        BindProperty(
            kClockMs,
            [this] {
                return static_cast<double>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(m_clock->Now()).count());
            },
            nullptr);
        BindProperty(
            kDesignAtSetUp, [this] { return m_designAtSetUp; }, nullptr);
    }

    void OnResetState() override {
        Note();
        if (m_failReset) throw std::runtime_error("the test control refuses its reset");
        ++m_resets;
        m_value = 7;
    }
    void DoPropExchange(zp::PropExchange& px) override {
        if (px.IsLoading()) Note();
        px.Exchange("Value", m_value, std::int32_t{7});
    }
    void CreateWindow() { m_window = true; }

private:
    void Note() {
        m_sitedBeforeSetUp = ClientSite() != nullptr;
        m_designAtSetUp = !AmbientUserMode();
    }
    std::shared_ptr<zp::Clock> m_clock;
    bool m_failReset;
    std::int32_t m_value = 0;
    std::int32_t m_resets = 0;
    bool m_sitedBeforeSetUp = false;
    bool m_designAtSetUp = false;
    bool m_window = false;
};

class NotAControl final : public zp::Dispatch {
public:
    zp::Variant Invoke(zp::DispId, zp::InvokeKind, std::span<zp::Variant>) override {
        throw zp::AutomationError::FromNumber(zp::kErrNotSupported);
    }
};

} // namespace

ZEMBRA_C_EXPORT zp::HResult ZembraCreateObject(const char* classId, std::shared_ptr<zp::Component>* out) {
    if (!classId || !out) return zp::kE_Pointer;
    const auto id = zp::Guid::Parse(classId);
    if (id == kWindowedId || id == kPlainCtlId) {
        *out = std::make_shared<HostTestCtl>(zp::Clock::Steady());
        return zp::kS_OK;
    }
    if (id == kFailingId) {
        *out = std::make_shared<HostTestCtl>(zp::Clock::Steady(), true);
        return zp::kS_OK;
    }
    if (id == kPageId) {
        *out = std::make_shared<HostTestPage>();
        return zp::kS_OK;
    }
    if (id == kNotControlId || id == kNotPageId) {
        *out = std::make_shared<NotAControl>();
        return zp::kS_OK;
    }
    return zp::kClass_E_ClassNotAvailable;
}

// Only the windowed class is made here; the others go through the object factory.
ZEMBRA_C_EXPORT zp::HResult ZembraCreateControl(const char* classId, zp::ContainerSite* site,
                                                const zp::ControlOptions* options,
                                                std::shared_ptr<zp::Component>* out) {
    if (!classId || !out || !options) return zp::kE_Pointer;
    if (zp::Guid::Parse(classId) != kWindowedId) return zp::kClass_E_ClassNotAvailable;
    auto control = std::make_shared<HostTestCtl>(options->clock ? options->clock : zp::Clock::Steady());
    const zp::HResult init = zp::InitializeControl(*control, site, *options);
    if (zp::Failed(init)) return init;
    if (options->createWindow) control->CreateWindow();
    *out = std::move(control);
    return zp::kS_OK;
}
