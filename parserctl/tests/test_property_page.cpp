// The parser control's property page through the Properties verb, on the
// offscreen Qt platform: the page registered for the control is created from
// the registry, shown by a frame as a forms window captioned "General" with
// no controls, applied without touching the control, and lets the control go
// when the frame closes. Without a frame or a registered page the verb fails
// and shows nothing.
#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "mxparser_page.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/parserctl/mxparser_ctrl.h"
#include "zembra/platform/control_host.h"
#include "zembra/platform/dynlib.h"
#include "zembra/platform/persist.h"
#include "zembra/platform/property_page.h"
#include "zembra/platform/registry.h"
#include "zembra/testsupport/temp_home.h"

namespace {

namespace forms = zembra::forms;
namespace pc = zembra::parserctl;
namespace zp = zembra::platform;
namespace ts = zembra::testsupport;

forms::qt::QtApplication& App() {
    static int argc = 1;
    static char name[] = "parserctl_test_page";
    static char* argv[] = {name, nullptr};
    static auto* app = new forms::qt::QtApplication(argc, argv, false);
    return *app;
}

// Loads a module from the program's folder and runs one of its registration entries.
zp::HResult RunEntry(const char* module, const char* entry) {
    std::string error;
    static std::vector<std::unique_ptr<zp::DynamicLibrary>> kept;
    kept.push_back(zp::DynamicLibrary::Load(module, &error));
    EXPECT_NE(kept.back(), nullptr) << error;
    auto function = kept.back() ? kept.back()->Function<zp::RegisterServerFunction>(entry) : nullptr;
    EXPECT_NE(function, nullptr) << module << " " << entry;
    return function ? function() : zp::kE_Fail;
}

std::vector<std::uint8_t> Saved(zp::Control& control) {
    zp::MemoryStream stream;
    EXPECT_TRUE(zp::SaveProperties(control, stream));
    return stream.Bytes();
}

// What the frame saw of each page while it showed it.
struct PageSeen {
    std::string caption;
    int widthDlu = 0, heightDlu = 0;
    bool isForm = false;
    bool windowShown = false;
    std::string windowTitle;
    std::size_t children = 99;
    bool dirty = true;
    zp::HResult applied = zp::kE_Fail;
};

class PropertyPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_EQ(RunEntry("libmxparser.so", zp::kRegisterServerExport), zp::kS_OK);
        ASSERT_EQ(RunEntry("libmxparserpage.so", zp::kRegisterServerExport), zp::kS_OK);
        std::string error;
        m_control = zp::CreateControl(pc::kMxparserProgId, &m_site, {}, nullptr, &error);
        ASSERT_NE(m_control, nullptr) << error;
    }
    void TearDown() override {
        zp::SetPropertyFrameService({});
        if (m_control) m_control->SetClientSite(nullptr);
    }

    // A frame that shows each page's form in a window of its own, applies it
    // and closes it again.
    void InstallFrame() {
        zp::SetPropertyFrameService([this](const zp::PropertyFrameRequest& request) {
            ++m_frames;
            m_caption = request.caption;
            m_objects = request.objects;
            for (const auto& page : request.pages) {
                PageSeen seen;
                seen.caption = page->PageCaption();
                page->PageSize(seen.widthDlu, seen.heightDlu);
                auto* form = dynamic_cast<forms::Form*>(page.get());
                seen.isForm = form != nullptr;
                if (form) {
                    QWidget window;
                    forms::qt::Bind(*form, &window);
                    form->Show(false);
                    seen.windowShown = window.isVisible();
                    seen.windowTitle = window.windowTitle().toStdString();
                    seen.children = form->Children().size();
                    seen.dirty = page->IsPageDirty();
                    seen.applied = page->Apply();
                    form->Unload();
                }
                m_pages.push_back(seen);
            }
            m_objects.clear();
            return zp::kS_OK;
        });
    }

    ts::TempHome m_home;
    zp::BasicSite m_site{false}; // a form in design mode, where property pages are used
    std::shared_ptr<zp::Control> m_control;
    int m_frames = 0;
    std::string m_caption;
    std::vector<std::shared_ptr<zp::Dispatch>> m_objects;
    std::vector<PageSeen> m_pages;
};

TEST_F(PropertyPageTest, VerbShowsTheEmptyGeneralPageAndApplyChangesNothing) {
    InstallFrame();
    zp::DispatchProxy(m_control).Put("ErrBase", std::int16_t{77});
    m_control->SetModifiedFlag(false);
    const auto before = Saved(*m_control);
    const long owners = m_control.use_count();

    std::string error;
    ASSERT_EQ(zp::ShowPropertyPages(m_control, &error), zp::kS_OK) << error;
    EXPECT_EQ(m_frames, 1);
    EXPECT_EQ(m_caption, "MxParser Control Properties");
    ASSERT_EQ(m_pages.size(), 1u);
    const PageSeen& page = m_pages.front();
    EXPECT_EQ(page.caption, "General");
    EXPECT_EQ(page.widthDlu, pc::kMxparserPageWidthDialogUnits);
    EXPECT_EQ(page.heightDlu, pc::kMxparserPageHeightDialogUnits);
    ASSERT_TRUE(page.isForm);
    EXPECT_TRUE(page.windowShown);
    EXPECT_EQ(page.windowTitle, "General");
    EXPECT_EQ(page.children, 0u) << "the page holds no settings";
    EXPECT_FALSE(page.dirty);
    EXPECT_EQ(page.applied, zp::kS_OK);

    // The control is exactly as it was, and nobody keeps it.
    EXPECT_EQ(Saved(*m_control), before);
    EXPECT_FALSE(m_control->IsModified());
    EXPECT_EQ(zp::DispatchProxy(m_control).Get<std::int16_t>("ErrBase"), 77);
    EXPECT_EQ(m_control.use_count(), owners);
}

TEST_F(PropertyPageTest, VerbFailsWithoutAFrameOrAPageAndShowsNothing) {
    std::string error;
    EXPECT_EQ(zp::ShowPropertyPages(m_control, &error), zp::kE_NotImpl);
    EXPECT_NE(error.find("frame"), std::string::npos) << error;
    EXPECT_EQ(zp::ShowPropertyPages(nullptr, &error), zp::kE_Pointer);

    InstallFrame();
    ASSERT_EQ(RunEntry("libmxparserpage.so", zp::kUnregisterServerExport), zp::kS_OK);
    EXPECT_EQ(zp::ShowPropertyPages(m_control, &error), zp::kRegDb_E_ClassNotReg);
    EXPECT_NE(error.find(pc::kMxparserPageId.ToString()), std::string::npos) << error;
    EXPECT_EQ(m_frames, 0);

    // Registered again, the page comes back.
    ASSERT_EQ(RunEntry("libmxparserpage.so", zp::kRegisterServerExport), zp::kS_OK);
    EXPECT_EQ(zp::ShowPropertyPages(m_control, &error), zp::kS_OK) << error;
    EXPECT_EQ(m_frames, 1);
    EXPECT_EQ(zp::FindClass(pc::kMxparserPageId)->progId, pc::kMxparserPageProgId);
}

} // namespace
