// The chart as a link item, offscreen: requested as Bitmap or DIB it is the
// renderer's PNG, a repaint pushes the new picture to a hot link, and the
// picture is encoded once per change of the chart.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include "zembra/chart/chart_link.h"
#include "zembra/forms/form.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/platform/messages.h"

namespace forms = zembra::forms;
namespace platform = zembra::platform;

namespace {

forms::qt::QtApplication& LinkApp() {
    static int argc = 1;
    static char name[] = "chart_link_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new forms::qt::QtApplication(argc, argv, false);
    return *app;
}

TEST(ChartLinkItem, ServesTheRenderersPngAndPushesARepaint) {
    LinkApp();
    forms::Application::Instance().Reset();
    platform::LinkHub hub;
    platform::LinkFrameReader reader(2 * 1024 * 1024);
    std::vector<platform::LinkFrame> received;
    hub.SetSender([&](platform::LinkHub::ClientId, std::string bytes) {
        reader.Feed(bytes);
        platform::LinkFrame frame;
        while (reader.Next(&frame)) received.push_back(frame);
    });
    {
        forms::Form form("frmMain");
        auto* window = new QWidget();
        forms::qt::Bind(form, window);
        zembra::chart::ScopeDsp dsp(form, window);
        dsp.Control().Move(0, 0, 160 * 15, 120 * 15);
        forms::LinkSource source(form, hub, "System");
        zembra::chart::ChartLinkItem item(source, dsp);
        ASSERT_TRUE(source.SetMode(forms::LinkMode::Source));

        hub.ClientFrame(1, {{"CONNECT", "System"}, {}});
        hub.ClientFrame(1, {{"REQUEST", "1", "ScopeDsp"}, {}});
        hub.ClientFrame(1, {{"REQUEST", "1", "scopedsp", "DIB"}, {}});
        hub.ClientFrame(1, {{"REQUEST", "1", "ScopeDsp", "Text"}, {}});
        hub.ClientFrame(1, {{"ADVISE", "1", "ScopeDsp", "HOT"}, {}});
        ASSERT_EQ(received.size(), 5u);
        EXPECT_EQ(received[1].words, (std::vector<std::string>{"DATA", "1", "ScopeDsp", "Bitmap"}));
        EXPECT_EQ(received[2].words, (std::vector<std::string>{"DATA", "1", "scopedsp", "DIB"}));
        EXPECT_EQ(received[1].payload, received[2].payload);
        EXPECT_EQ(received[1].payload, dsp.Widget()->Renderer().RenderPng());
        QImage picture;
        ASSERT_TRUE(picture.loadFromData(reinterpret_cast<const uchar*>(received[1].payload.data()),
                                         static_cast<int>(received[1].payload.size()), "PNG"));
        EXPECT_EQ(received[3].words, std::vector<std::string>{"ERR"});
        EXPECT_EQ(received[4].words, std::vector<std::string>{"OK"});

        // A change that repaints differently: the new picture is pushed once.
        dsp.Model().RepaintDone(); // as the view does once it has drawn
        dsp.Model().SetGridVisible(dsp.Model().GridVisible() != 0 ? 0 : 1);
        platform::PumpMessages();
        ASSERT_EQ(received.size(), 6u);
        EXPECT_EQ(received[5].words, (std::vector<std::string>{"UPDATE", "1", "ScopeDsp", "Bitmap"}));
        EXPECT_NE(received[5].payload, received[1].payload);
        EXPECT_EQ(received[5].payload, dsp.Widget()->Renderer().RenderPng());
        form.Unload();
        delete window;
    }
    QCoreApplication::processEvents();
    forms::Application::Instance().Reset();
}

// Requests without a change between them get the bytes encoded once; a new
// trace gives a fresh picture, even while the view has not drawn the last
// change yet (no repaint asked for since), and so does a new size.
TEST(ChartLinkItem, EncodesThePictureOncePerChangeOfTheChart) {
    LinkApp();
    forms::Application::Instance().Reset();
    platform::LinkHub hub;
    platform::LinkFrameReader reader(2 * 1024 * 1024);
    std::vector<platform::LinkFrame> received;
    hub.SetSender([&](platform::LinkHub::ClientId, std::string bytes) {
        reader.Feed(bytes);
        platform::LinkFrame frame;
        while (reader.Next(&frame)) received.push_back(frame);
    });
    {
        forms::Form form("frmMain");
        auto* window = new QWidget();
        forms::qt::Bind(form, window);
        zembra::chart::ScopeDsp dsp(form, window);
        dsp.Control().Move(0, 0, 160 * 15, 120 * 15);
        forms::LinkSource source(form, hub, "System");
        zembra::chart::ChartLinkItem item(source, dsp);
        ASSERT_TRUE(source.SetMode(forms::LinkMode::Source));
        hub.ClientFrame(1, {{"CONNECT", "System"}, {}});
        auto request = [&](const char* format) {
            const std::size_t before = received.size();
            hub.ClientFrame(1, {{"REQUEST", "1", "ScopeDsp", format}, {}});
            EXPECT_EQ(received.size(), before + 1);
            EXPECT_EQ(received.back().words[0], "DATA");
            return received.back().payload;
        };

        const std::string first = request("Bitmap");
        EXPECT_EQ(request("Bitmap"), first);
        EXPECT_EQ(request("DIB"), first);
        EXPECT_EQ(item.EncodeCount(), 1u);

        zembra::chart::ChartModel& m = dsp.Model();
        ASSERT_TRUE(m.SetAxis(13, {.XMin = 0, .YMin = 0, .XSpan = 1, .YSpan = 1}));
        ASSERT_TRUE(m.SetCursor(13, {.Axis = 13, .Pane = 1, .Color = 3}));
        const float diagonal[] = {0.0f, 0.0f, 1.0f, 1.0f};
        m.SetTracePoints(13, diagonal);
        ASSERT_TRUE(m.RepaintPending()); // nothing drew it: no later change asks for a repaint
        const std::string withTrace = request("Bitmap");
        EXPECT_TRUE(withTrace != first) << "the same picture after a new trace";
        EXPECT_EQ(withTrace, dsp.Widget()->Renderer().RenderPng());
        EXPECT_EQ(request("Bitmap"), withTrace);
        EXPECT_EQ(item.EncodeCount(), 2u);

        const float across[] = {0.0f, 0.5f, 1.0f, 0.5f};
        m.SetTracePoints(13, across);
        const std::string moved = request("Bitmap");
        EXPECT_TRUE(moved != withTrace) << "the same picture after the trace moved";
        EXPECT_EQ(moved, dsp.Widget()->Renderer().RenderPng());
        EXPECT_EQ(item.EncodeCount(), 3u);

        // The view's new size, as a resize of the widget sets it.
        dsp.Widget()->Renderer().SetTargetSize(200, 100);
        const std::string resized = request("Bitmap");
        QImage picture;
        ASSERT_TRUE(picture.loadFromData(reinterpret_cast<const uchar*>(resized.data()),
                                         static_cast<int>(resized.size()), "PNG"));
        EXPECT_EQ(picture.size(), QSize(200, 100));
        EXPECT_EQ(resized, dsp.Widget()->Renderer().RenderPng());
        EXPECT_EQ(item.EncodeCount(), 4u);
        form.Unload();
        delete window;
    }
    QCoreApplication::processEvents();
    forms::Application::Instance().Reset();
}

} // namespace
