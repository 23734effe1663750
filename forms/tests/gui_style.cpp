// The forms layer's style: a tool button with the ribbon look drawn released,
// pressed and disabled (grabbed from its window and told apart by pixels),
// its picture kept, the option-less standard icons made once, and a list
// greyed and coloured, or a picture ribbon disabled and enabled, again and
// again drawn the same each time without keeping memory for it.
#include <gtest/gtest.h>

#include <malloc.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QProxyStyle>
#include <QTest>
#include <QToolButton>

#include <functional>

#include "gui_app.h"
#include "zembra/forms/picture.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/qt/qt_style.h"

using namespace zembra::forms;
namespace fq = zembra::forms::qt;

namespace {

const QColor kBackground(0xc0, 0xc0, 0xc0);

// Bytes of the main heap in use (its arena's and the mapped blocks').
std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

struct RibbonLook : ::testing::Test {
    RibbonLook() : form("frmLook"), frame("fraLook") {
        guitest::App();
        Application::Instance().Reset();
        Application::Instance().SetEventLoop(&guitest::App().Loop());
        frame.SetParent(&form);
        window = new QWidget();
        window->resize(200, 100);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, kBackground);
        window->setPalette(palette);
        window->setAutoFillBackground(true);
    }
    ~RibbonLook() override {
        form.Unload();
        delete window;
        QCoreApplication::processEvents();
        Application::Instance().Reset();
        Application::Instance().SetEventLoop(&guitest::App().Loop());
    }
    // A ribbon of 48 x 20 pixels at (10, 10) with the look (or without).
    QToolButton* Make(Ribbon& ribbon, const char* caption, bool look = true) {
        ribbon.SetParent(&frame);
        ribbon.Move(fq::PixelsToTwips(10), fq::PixelsToTwips(10, false), fq::PixelsToTwips(48),
                    fq::PixelsToTwips(20, false));
        ribbon.SetCaption(caption);
        auto* button = new QToolButton(window);
        if (look) fq::SetRibbonLook(button);
        fq::Bind(ribbon, button);
        return button;
    }
    void Open() {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        form.Show();
        QCoreApplication::processEvents();
    }
    // The button as drawn over its window.
    QImage Grab(QToolButton* button) {
        QCoreApplication::processEvents();
        return window->grab(button->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Whether any pixel inside the frame (a 2 px margin) passes the test.
    static bool AnyInside(const QImage& image, const std::function<bool(QColor)>& test) {
        for (int y = 2; y < image.height() - 2; ++y)
            for (int x = 2; x < image.width() - 2; ++x)
                if (test(image.pixelColor(x, y))) return true;
        return false;
    }
    static int DarkestInside(const QImage& image) {
        int darkest = 255;
        for (int y = 2; y < image.height() - 2; ++y)
            for (int x = 2; x < image.width() - 2; ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
        return darkest;
    }
    Form form;
    Frame frame;
    QWidget* window = nullptr;
};

bool Yellow(QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() < 80; }

TEST_F(RibbonLook, ReleasedPressedAndDisabledAreDrawnApart) {
    Ribbon ribbon("DualTimeCheck");
    QToolButton* button = Make(ribbon, "Dual");
    EXPECT_TRUE(fq::HasRibbonLook(button));
    ASSERT_NE(fq::FormsStyle(), nullptr) << "the look comes with the layer's style";
    Open();
    ASSERT_EQ(button->size(), QSize(48, 20));

    const QImage released = Grab(button);
    EXPECT_EQ(released.pixelColor(0, 10), QColor(0x80, 0x80, 0x80)) << "the frame";
    EXPECT_EQ(released.pixelColor(47, 10), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(released.pixelColor(3, 3), kBackground) << "the window shows through a released ribbon";
    EXPECT_LT(DarkestInside(released), 0x40) << "dark text";
    EXPECT_FALSE(AnyInside(released, Yellow));

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(ribbon.Value());
    const QImage pressed = Grab(button);
    EXPECT_NE(pressed, released);
    EXPECT_EQ(pressed.pixelColor(0, 10), QColor(0x20, 0x20, 0x20)) << "the pressed frame";
    EXPECT_EQ(pressed.pixelColor(3, 3), QColor(0x50, 0x50, 0x50)) << "the pressed fill";
    EXPECT_TRUE(AnyInside(pressed, Yellow)) << "yellow text";

    ribbon.SetValue(false);
    ribbon.SetEnabled(false);
    ASSERT_FALSE(button->isEnabled());
    const QImage disabled = Grab(button);
    EXPECT_EQ(disabled.pixelColor(0, 10), QColor(0x80, 0x80, 0x80));
    const int darkest = DarkestInside(disabled);
    EXPECT_GE(darkest, 0x80) << "grey text, no black";
    EXPECT_LE(darkest, 0xa0) << "but a text is drawn";

    // The same button without the mark keeps the desktop style's look.
    Ribbon plain("UserTime");
    QToolButton* other = Make(plain, "Dual", false);
    other->show();
    EXPECT_FALSE(fq::HasRibbonLook(other));
    EXPECT_NE(Grab(other), released);
}

TEST_F(RibbonLook, APictureRibbonKeepsItsPicture) {
    // A 12 x 8 picture, pure green: drawn in the middle of the ribbon in both states.
    Picture green(12, 8, 0x00FF00);
    Ribbon ribbon("TrigTypeBut", 0);
    QToolButton* button = Make(ribbon, "");
    ribbon.SetPictureUp(green);
    ribbon.SetPictureDn(green);
    Open();
    const QImage released = Grab(button);
    EXPECT_EQ(released.pixelColor(24, 10), QColor(0, 255, 0));
    QTest::mouseClick(button, Qt::LeftButton);
    const QImage pressed = Grab(button);
    EXPECT_EQ(pressed.pixelColor(24, 10), QColor(0, 255, 0));
    EXPECT_EQ(pressed.pixelColor(3, 3), QColor(0x50, 0x50, 0x50)) << "pressed around the picture";

    // The icon is made again only for another picture.
    const qint64 icon = button->icon().cacheKey();
    ribbon.SetToolTipText("Trigger on a level");
    EXPECT_EQ(button->icon().cacheKey(), icon) << "same picture, same icon";
    ribbon.SetPictureDn(Picture(12, 8, 0x0000FF));
    EXPECT_NE(button->icon().cacheKey(), icon);
    EXPECT_EQ(Grab(button).pixelColor(24, 10), QColor(255, 0, 0)) << "the new pressed picture (red)";
    ribbon.SetValue(false);
    EXPECT_EQ(Grab(button).pixelColor(24, 10), QColor(0, 255, 0)) << "released again: the up picture";
}

struct ColouredList : guitest::FramedForm {
    ColouredList() : FramedForm("frmList", "fraList", 200, 60) {}
};

// A channel's V/div list goes grey when the channel is switched off and takes
// its colour again when it is switched on: a new palette for the widget each
// time, whose pictures the desktop's style would cache anew at every change.
TEST_F(ColouredList, GreyedAndColouredAgainIsDrawnTheSameAndKeepsNoMemory) {
    fq::InstallFormsStyle();
    ComboBox list("ChanVdivCombo");
    list.SetParent(&frame);
    list.Move(fq::PixelsToTwips(10), fq::PixelsToTwips(10, false), fq::PixelsToTwips(120),
              fq::PixelsToTwips(24, false));
    auto* widget = new QComboBox(window);
    fq::Bind(list, widget);
    list.AddItem("500 mV");
    list.SetListIndex(0);
    Open();
    constexpr std::uint32_t kOn = 0x0000C0;  // red text
    constexpr std::uint32_t kOff = 0x808080; // grey text
    auto paint = [&](std::uint32_t colour) {
        list.SetForeColor(colour);
        widget->repaint();
    };
    auto grab = [&] { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    paint(kOn);
    const QImage on = grab();
    paint(kOff);
    const QImage off = grab();
    ASSERT_NE(on, off) << "the two colours are drawn apart";

    for (int i = 0; i < 1000; ++i) paint(i % 2 == 0 ? kOn : kOff);
    const std::size_t before = HeapInUse();
    for (int i = 0; i < 20000; ++i) paint(i % 2 == 0 ? kOn : kOff);
    const std::size_t after = HeapInUse();
    const long grown = static_cast<long>(after) - static_cast<long>(before);
    std::printf("heap in use after 1,000 colour changes %zu bytes, after 20,000 more %zu: %+ld\n", before, after,
                grown);
    EXPECT_LT(grown, 512 * 1024) << "each change keeps memory";

    paint(kOn);
    EXPECT_EQ(grab(), on) << "coloured again: drawn as the first time";
    paint(kOff);
    EXPECT_EQ(grab(), off) << "greyed again: drawn as the first time";
}

// A trigger-type ribbon shows its disabled picture while the trigger is off
// and its own picture again when it comes on: the same icon as before, so
// the pixmaps Qt drew it with are found again.
TEST_F(RibbonLook, APictureShownAgainIsTheSameIconAndKeepsNoMemory) {
    Ribbon ribbon("TrigTypeBut", 0);
    QToolButton* button = Make(ribbon, "");
    ribbon.SetPictureUp(Picture(12, 8, 0x00FF00));
    ribbon.SetPictureDisabled(Picture(12, 8, 0x808080));
    Open();
    auto paint = [&](bool enabled) {
        ribbon.SetEnabled(enabled);
        button->repaint();
    };
    paint(true);
    const qint64 up = button->icon().cacheKey();
    const QImage upDrawn = Grab(button);
    paint(false);
    const qint64 disabled = button->icon().cacheKey();
    EXPECT_NE(up, disabled);
    EXPECT_EQ(Grab(button).pixelColor(24, 10), QColor(0x80, 0x80, 0x80)) << "the disabled picture";
    paint(true);
    EXPECT_EQ(button->icon().cacheKey(), up) << "enabled again: the icon it had";
    EXPECT_EQ(Grab(button), upDrawn);

    for (int i = 0; i < 1000; ++i) paint(i % 2 == 0);
    const std::size_t before = HeapInUse();
    for (int i = 0; i < 20000; ++i) paint(i % 2 == 0);
    const long grown = static_cast<long>(HeapInUse()) - static_cast<long>(before);
    std::printf("heap in use after 20,000 more changes of the picture shown: %+ld bytes\n", grown);
    EXPECT_LT(grown, 512 * 1024) << "each change keeps memory";
    paint(false);
    EXPECT_EQ(button->icon().cacheKey(), disabled) << "disabled again: the icon it had";
}

TEST(FormsStyle, InstalledOnceAndItsStandardIconsAreMadeOnce) {
    guitest::App();
    fq::InstallFormsStyle();
    QStyle* style = fq::FormsStyle();
    ASSERT_NE(style, nullptr);
    fq::InstallFormsStyle();
    EXPECT_EQ(fq::FormsStyle(), style) << "a second call keeps the style";
    EXPECT_EQ(QApplication::style(), style);

    for (auto which : {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_MessageBoxWarning,
                       QStyle::SP_ArrowRight}) {
        const QIcon first = style->standardIcon(which);
        const QIcon again = style->standardIcon(which);
        EXPECT_EQ(first.cacheKey(), again.cacheKey()) << "made once: " << which;
        // The same picture as the desktop style's own.
        const QStyle* base = static_cast<QProxyStyle*>(style)->baseStyle();
        const QIcon own = base->standardIcon(which);
        EXPECT_EQ(first.isNull(), own.isNull()) << which;
        if (!own.isNull()) {
            EXPECT_EQ(first.pixmap(16).toImage(), own.pixmap(16).toImage()) << which;
        }
    }
}

} // namespace
