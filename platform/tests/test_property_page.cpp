// Tests of the Properties verb: the pages a control's registered class lists
// are made through the registry, given the control, handed to the frame in
// order, and made to let the control go whatever the frame does; nothing is
// shown when a page cannot be made or is no page.
#include "zembra/platform/property_page.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zembra/platform/control_host.h"
#include "zembra/platform/registry.h"
#include "zembra/testsupport/temp_home.h"

namespace zp = zembra::platform;
namespace ts = zembra::testsupport;

namespace {

// Registers a control class whose page list is set per test, plus two page classes, then creates
// one control from it with CreateControl. Each test installs a frame through
// SetPropertyFrameService that records the caption, object count and page objects it is handed,
// then calls ShowPropertyPages. Each test that checks release reads the control's use_count before
// the call and compares it after clearing the recorded pages, so a page that kept the control
// would show as an extra owner. Failure cases check both the returned code and that the frame was
// never reached.
const zp::Guid kWindowedId = zp::Guid::FromString("{5A1E0101-0000-4000-8000-00000000C0DE}");
const zp::Guid kPageId = zp::Guid::FromString("{5A1E0105-0000-4000-8000-00000000C0DE}");
const zp::Guid kNotPageId = zp::Guid::FromString("{5A1E0106-0000-4000-8000-00000000C0DE}");
const zp::Guid kMissingPageId = zp::Guid::FromString("{5A1E01FE-0000-4000-8000-00000000C0DE}");

class PropertyVerbTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The list names kPageId twice, so the success test expects two distinct page objects of
        // one class; the failure test replaces this list by registering the control class again.
        RegisterControl({kPageId, kPageId});
        Register(kPageId, zp::ClassKind::PropertyPage);
        Register(kNotPageId, zp::ClassKind::PropertyPage);
        std::string error;
        // Any failure text lands in error and is printed with the assertion, so a broken
        // registration shows why the control could not be made.
        m_control = zp::CreateControl(kWindowedId.ToString(), &m_site, {}, nullptr, &error);
        ASSERT_NE(m_control, nullptr) << error;
    }
    // Resets the frame service so the lambda, which captures this fixture, is not left installed
    // for a later test.
    void TearDown() override { zp::SetPropertyFrameService({}); }

    static void Register(const zp::Guid& id, zp::ClassKind kind, std::vector<zp::Guid> pages = {}) {
        zp::ClassRegistration entry;
        entry.classId = id;
        entry.kind = kind;
        // The control's name feeds the frame's caption: the success test expects "Host Test
        // Control Properties".
        entry.name = kind == zp::ClassKind::Control ? "Host Test Control" : "Host Test Page";
        entry.module = "libhostctl.so";
        entry.propertyPages = std::move(pages);
        // An ASSERT inside a void helper only returns from the helper; the calling SetUp or test
        // goes on running.
        ASSERT_EQ(zp::RegisterClass(entry), zp::kS_OK);
    }
    static void RegisterControl(std::vector<zp::Guid> pages) {
        Register(kWindowedId, zp::ClassKind::Control, std::move(pages));
    }
    // A frame that records what it was given and how many objects each page held then.
    void InstallFrame(zp::HResult answer = zp::kS_OK, bool raise = false) {
        // answer is what the frame returns, and raise makes it throw after recording, which the
        // failure test expects to become kE_Unexpected.
        zp::SetPropertyFrameService([this, answer, raise](const zp::PropertyFrameRequest& request) {
            ++m_frames;
            m_caption = request.caption;
            m_objectCount = request.objects.size();
            m_pageCount = request.pages.size();
            m_pages = request.pages;
            if (raise) throw std::runtime_error("frame broke");
            return answer;
        });
    }

    // Members are destroyed in reverse order, so m_home outlives the control and the recorded
    // pages.
    ts::TempHome m_home;
    zp::BasicSite m_site{false};
    std::shared_ptr<zp::Control> m_control;
    int m_frames = 0;
    std::string m_caption;
    std::size_t m_objectCount = 0;
    std::size_t m_pageCount = 0;
    // Holding the pages keeps them alive after ShowPropertyPages returns, which is why every
    // use_count check comes after clearing this vector.
    std::vector<std::shared_ptr<zp::PropertyPage>> m_pages;
};

TEST_F(PropertyVerbTest, PagesAreMadeInOrderGivenTheControlAndReleaseIt) {
    InstallFrame();
    const long owners = m_control.use_count();
    std::string error;
    ASSERT_EQ(zp::ShowPropertyPages(m_control, &error), zp::kS_OK) << error;
    EXPECT_EQ(m_frames, 1);
    EXPECT_EQ(m_caption, "Host Test Control Properties");
    EXPECT_EQ(m_objectCount, 1u);
    ASSERT_EQ(m_pageCount, 2u);
    // Two entries with the same class id must yield two separate objects, not one shared page.
    EXPECT_NE(m_pages[0], m_pages[1]) << "each listed page is an object of its own";
    EXPECT_EQ(m_pages[0]->PageCaption(), "Test");
    m_pages.clear();
    EXPECT_EQ(m_control.use_count(), owners) << "no page keeps the control";
}

TEST_F(PropertyVerbTest, SeveralSelectedControlsShareThePages) {
    InstallFrame();
    auto second = zp::CreateControl(kWindowedId.ToString(), &m_site);
    ASSERT_NE(second, nullptr);
    const long owners = second.use_count();
    // Both controls go to one frame: two objects, and the two pages the class lists.
    ASSERT_EQ(zp::ShowPropertyPages(std::vector<std::shared_ptr<zp::Dispatch>>{m_control, second}), zp::kS_OK);
    EXPECT_EQ(m_objectCount, 2u);
    EXPECT_EQ(m_pageCount, 2u);
    m_pages.clear();
    EXPECT_EQ(second.use_count(), owners);
    // An empty selection and a selection holding a null both return kE_Pointer, and m_frames
    // staying at 1 shows neither reached the frame.
    for (const auto& refused : {std::vector<std::shared_ptr<zp::Dispatch>>{},
                                std::vector<std::shared_ptr<zp::Dispatch>>{m_control, nullptr}}) {
        EXPECT_EQ(zp::ShowPropertyPages(refused), zp::kE_Pointer);
    }
    EXPECT_EQ(m_frames, 1);
}

TEST_F(PropertyVerbTest, FrameFailureOrThrowStillReleasesTheControl) {
    const long owners = m_control.use_count();
    // First case: the frame's own failure code passes through unchanged. Second: a frame that
    // throws yields kE_Unexpected instead of letting the exception escape.
    const struct {
        zp::HResult answer;
        bool raise;
        zp::HResult expected;
    } cases[] = {
        {zp::kE_OutOfMemory, false, zp::kE_OutOfMemory},
        {zp::kS_OK, true, zp::kE_Unexpected},
    };
    for (const auto& c : cases) {
        InstallFrame(c.answer, c.raise);
        EXPECT_EQ(zp::ShowPropertyPages(m_control), c.expected);
        m_pages.clear();
        EXPECT_EQ(m_control.use_count(), owners);
    }
}

TEST_F(PropertyVerbTest, NothingIsShownWhenAPageCannotBeMade) {
    const struct {
        std::vector<zp::Guid> pages;
        zp::HResult expected;
        const char* mentions;
    } cases[] = {
        {{kPageId, kNotPageId}, zp::kE_NoInterface, "not a property page"},
        {{kPageId, kMissingPageId}, zp::kRegDb_E_ClassNotReg, "not registered"},
        {{}, zp::kE_Fail, "no property pages"},
    };
    InstallFrame();
    for (const auto& c : cases) {
        // kPageId comes first in the first two cases, so a page that could be made does not lead
        // to a partial frame when a later one fails.
        RegisterControl(c.pages);
        std::string error;
        EXPECT_EQ(zp::ShowPropertyPages(m_control, &error), c.expected) << error;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
    // Across all three cases the frame was never called.
    EXPECT_EQ(m_frames, 0);
    // Once the control's own class is unregistered, the look-up of its page list fails with
    // kRegDb_E_ClassNotReg.
    ASSERT_EQ(zp::UnregisterClass(kWindowedId), zp::kS_OK);
    EXPECT_EQ(zp::ShowPropertyPages(m_control), zp::kRegDb_E_ClassNotReg);
    EXPECT_EQ(m_frames, 0);
}

} // namespace
