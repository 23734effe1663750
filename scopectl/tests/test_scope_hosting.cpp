// The scope-hardware control created as the program creates it: registered by
// its module, made through the registry by programmatic id on a manual clock
// and held by a form-like container, it runs a single acquisition on the
// simulated back end and fires Change and Done. The same with the module
// registered by its absolute path from outside the program's folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "zembra/platform/control_host.h"
#include "zembra/platform/dispatch.h"
#include "zembra/platform/dynlib.h"
#include "zembra/platform/messages.h"
#include "zembra/platform/property_page.h"
#include "zembra/platform/registry.h"
#include "zembra/platform/timers.h"
#include "zembra/platform/view_object.h"
#include "zembra/testsupport/temp_home.h"

namespace {

namespace fs = std::filesystem;
namespace zp = zembra::platform;
namespace ts = zembra::testsupport;

constexpr const char* kProgId = "ZMBHSCOPE.ZMBHScopeCtrl.1";

// A container as a form is one: one site in its user mode for the controls it
// holds, their events recorded by name, and the controls released before the
// site goes.
class TestForm {
public:
    explicit TestForm(bool userMode) : m_site(userMode) {}
    ~TestForm() {
        for (auto& c : m_connections) c.Disconnect();
        for (auto& control : m_controls) control.reset();
        zp::PumpMessages();
    }

    std::shared_ptr<zp::Control> Add(std::string_view progId, const zp::ControlOptions& options, std::string* error) {
        zp::HResult result = zp::kE_Fail;
        auto control = zp::CreateControl(progId, &m_site, options, &result, error);
        if (!control) return nullptr;
        const zp::ClassInfo* info = control->TypeInfo();
        m_connections.emplace_back(*control->Events(), [this, info](zp::DispId id, std::span<zp::Variant>) {
            const zp::MemberInfo* member = info ? info->events.Find(id) : nullptr;
            m_events.push_back(member ? member->name : std::to_string(id));
        });
        m_controls.push_back(control);
        return control;
    }
    const std::vector<std::string>& Events() const { return m_events; }
    int Count(const std::string& name) const {
        int n = 0;
        for (const auto& e : m_events) n += e == name;
        return n;
    }

private:
    zp::BasicSite m_site;
    std::vector<std::shared_ptr<zp::Control>> m_controls;
    std::vector<zp::ScopedConnection> m_connections;
    std::vector<std::string> m_events;
};

// Runs DllRegisterServer of the module loaded from that library.
void RegisterModule(const zp::DynamicLibrary& module) {
    auto registerServer = module.Function<zp::RegisterServerFunction>(zp::kRegisterServerExport);
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), zp::kS_OK);
}

// Loads the simulated back end, initialises it, enables channel 1 of two and
// runs one acquisition on the manual clock until Done (at most two seconds).
void RunSingleAcquisition(TestForm& form, const std::shared_ptr<zp::Control>& control, zp::ManualClock& clock) {
    zp::DispatchProxy scope(control);
    scope.Put("DriverType", std::int16_t{0});
    scope.Put("Action", std::int16_t{4});
    scope.Put("Action", std::int16_t{2});
    scope.Put("ChnNum", std::int16_t{2});
    scope.Put("ChnThis", std::int16_t{0});
    scope.Put("ChnEnabled", true);
    scope.Put("Action", std::int16_t{0});
    zp::PumpMessages();
    EXPECT_TRUE(form.Events().empty()) << "nothing happens before the clock moves";
    for (int ms = 0; ms < 2000 && form.Count("Done") == 0; ms += 10) {
        clock.Advance(std::chrono::milliseconds(10));
        zp::PumpMessages();
    }
}

TEST(ScopeHosting, CreatedByProgIdRunsASingleAcquisition) {
    ts::TempHome home;
    std::string error;
    auto module = zp::DynamicLibrary::Load("libzmbhscope.so", &error);
    ASSERT_NE(module, nullptr) << error;
    RegisterModule(*module);
    ASSERT_EQ(zp::FindClass(*zp::ClassIdFromProgId(kProgId))->module, "libzmbhscope.so");

    auto clock = std::make_shared<zp::ManualClock>();
    TestForm form(/*userMode=*/true);
    auto control = form.Add(kProgId, {.clock = clock}, &error);
    ASSERT_NE(control, nullptr) << error;
    RunSingleAcquisition(form, control, *clock);
    ASSERT_FALSE(form.Events().empty());
    EXPECT_GE(form.Count("Change"), 1);
    EXPECT_EQ(form.Count("Done"), 1);
    EXPECT_EQ(form.Events().back(), "Done");
}

TEST(ScopeHosting, ModuleRegisteredByAbsolutePathRunsTheSame) {
    ts::TempHome home;
    const fs::path dir = home.root() / "controls";
    fs::create_directories(dir);
    const fs::path copy = dir / "libzmbhscope.so";
    fs::copy_file(ts::LibDir() / "libzmbhscope.so", copy);
    ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
    std::string error;
    auto module = zp::DynamicLibrary::LoadPath(copy, &error);
    ASSERT_NE(module, nullptr) << error;
    RegisterModule(*module);
    ASSERT_EQ(zp::FindClass(*zp::ClassIdFromProgId(kProgId))->module, copy.string());
    ASSERT_EQ(chmod(zp::RegistryFilePath().c_str(), 0600), 0);

    auto clock = std::make_shared<zp::ManualClock>();
    TestForm form(/*userMode=*/true);
    auto control = form.Add(kProgId, {.clock = clock}, &error);
    ASSERT_NE(control, nullptr) << error;
    RunSingleAcquisition(form, control, *clock);
    EXPECT_GE(form.Count("Change"), 1);
    EXPECT_EQ(form.Count("Done"), 1);
    ASSERT_FALSE(form.Events().empty());
    EXPECT_EQ(form.Events().back(), "Done");
}

TEST(ScopeHosting, ModuleOnlyInTheCurrentDirectoryIsNeverLoaded) {
    ts::TempHome home;
    const fs::path cwd = home.root() / "cwd";
    fs::create_directories(cwd);
    fs::copy_file(ts::LibDir() / "libzmbhscope.so", cwd / "libzmbhscopecwd.so");
    zp::ClassRegistration entry;
    entry.classId = zp::Guid::FromString("{49ABFD43-A6A4-11D0-AE02-00006E333767}");
    entry.kind = zp::ClassKind::Control;
    entry.module = "libzmbhscopecwd.so";
    entry.progId = kProgId;
    ASSERT_EQ(zp::RegisterClass(entry), zp::kS_OK);
    const fs::path old = fs::current_path();
    fs::current_path(cwd);
    zp::HResult result = zp::kS_OK;
    std::string error;
    zp::BasicSite site(true);
    const bool made = zp::CreateControl(kProgId, &site, {}, &result, &error) != nullptr;
    fs::current_path(old);
    EXPECT_FALSE(made);
    EXPECT_EQ(result, zp::kCo_E_DllNotFound) << error;
    EXPECT_NE(error.find("libzmbhscopecwd.so"), std::string::npos) << error;
}

// A form in design mode: the control made through the registry shows its
// picture and its size there, and starts nothing.
TEST(ScopeHosting, DesignModeFormShowsThePictureAndAcquiresNothing) {
    ts::TempHome home;
    std::string error;
    auto module = zp::DynamicLibrary::Load("libzmbhscope.so", &error);
    ASSERT_NE(module, nullptr) << error;
    RegisterModule(*module);
    auto clock = std::make_shared<zp::ManualClock>();
    TestForm form(/*userMode=*/false);
    auto control = form.Add(kProgId, {.clock = clock}, &error);
    ASSERT_NE(control, nullptr) << error;
    auto view = zp::QueryInterface<zp::ViewObject>(control);
    ASSERT_NE(view, nullptr);
    int w = 0, h = 0;
    view->Extent(w, h);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    struct Counter : zp::DesignCanvas {
        int n = 0;
        void FillRect(int, int, int, int, std::uint32_t) override { ++n; }
        void FrameRect(int, int, int, int, std::uint32_t) override { ++n; }
        void Line(int, int, int, int, std::uint32_t) override { ++n; }
        void Text(int, int, const std::string&, std::uint32_t) override { ++n; }
    } canvas;
    EXPECT_TRUE(view->DrawDesign(canvas, w, h));
    EXPECT_GT(canvas.n, 0);

    zp::DispatchProxy scope(control);
    scope.Put("Action", std::int16_t{0});
    clock->Advance(std::chrono::milliseconds(500));
    zp::PumpMessages();
    EXPECT_TRUE(form.Events().empty());
}

// The Properties verb on the control gives its one page: "General", 250 x 62
// dialog units, which binds nothing.
TEST(ScopeHosting, PropertiesVerbShowsTheGeneralPage) {
    ts::TempHome home;
    std::string error;
    auto module = zp::DynamicLibrary::Load("libzmbhscope.so", &error);
    ASSERT_NE(module, nullptr) << error;
    RegisterModule(*module);
    TestForm form(/*userMode=*/false);
    auto control = form.Add(kProgId, {}, &error);
    ASSERT_NE(control, nullptr) << error;
    std::vector<std::string> seen;
    zp::SetPropertyFrameService([&seen](const zp::PropertyFrameRequest& request) {
        seen.push_back(request.caption);
        for (const auto& page : request.pages) {
            int w = 0, h = 0;
            page->PageSize(w, h);
            seen.push_back(page->PageCaption() + " " + std::to_string(w) + "x" + std::to_string(h) +
                           (page->IsPageDirty() ? " dirty" : ""));
            EXPECT_EQ(page->Apply(), zp::kS_OK);
        }
        return zp::kS_OK;
    });
    control->SetModifiedFlag(false);
    EXPECT_EQ(zp::ShowPropertyPages(control, &error), zp::kS_OK) << error;
    zp::SetPropertyFrameService({});
    EXPECT_EQ(seen, (std::vector<std::string>{"Zembra Control Properties", "General 250x62"}));
    EXPECT_FALSE(control->IsModified());
}

// The kernel ids of this process's threads, from /proc (never reused this
// soon, unlike thread handles).
std::set<long> ThreadIds() {
    std::set<long> ids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/task", ec))
        ids.insert(std::stol(entry.path().filename().string()));
    return ids;
}

// A thousand single acquisitions one after the other, as a user pressing
// Single does: each one starts and stops the control's poll timer, and none
// makes a thread (the timer keeps the one it made for its first start).
TEST(ScopeHosting, AThousandSingleAcquisitionsMakeNoThread) {
    ts::TempHome home;
    std::string error;
    auto module = zp::DynamicLibrary::Load("libzmbhscope.so", &error);
    ASSERT_NE(module, nullptr) << error;
    RegisterModule(*module);
    auto clock = std::make_shared<zp::ManualClock>();
    TestForm form(/*userMode=*/true);
    auto control = form.Add(kProgId, {.clock = clock}, &error);
    ASSERT_NE(control, nullptr) << error;
    RunSingleAcquisition(form, control, *clock);
    ASSERT_EQ(form.Count("Done"), 1);
    const std::set<long> threads = ThreadIds(); // the poll timer's thread among them
    ASSERT_FALSE(threads.empty());
    zp::DispatchProxy scope(control);
    int newThreads = 0;
    for (int n = 2; n <= 1001; ++n) {
        scope.Put("Action", std::int16_t{0});
        for (long id : ThreadIds()) newThreads += threads.count(id) == 0 ? 1 : 0; // while acquiring
        for (int ms = 0; ms < 2000 && form.Count("Done") < n; ms += 10) {
            clock->Advance(std::chrono::milliseconds(10));
            zp::PumpMessages();
        }
        ASSERT_EQ(form.Count("Done"), n) << "acquisition " << n << " did not finish";
    }
    EXPECT_EQ(newThreads, 0);
    EXPECT_EQ(ThreadIds(), threads);
}

} // namespace
