// Pictures without Qt: the picture clip's cells by index and by row and
// column, its refusals, the image control, and the animated push button's two
// cycles on the manual timer clock.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "zembra/forms/pictures.h"
#include "zembra/platform/automation_error.h"
#include "zembra/testsupport/raises.h"

using namespace zembra::forms;
namespace platform = zembra::platform;

namespace {

using zembra::testsupport::ErrorNumberOf;

// A grid picture whose every pixel tells its cell: cell (r, c) of size w x h
// is filled with colour r * 16 + c, and its top-left pixel with 0xFFFFFF.
Picture Grid(int rows, int cols, int w, int h, int extraX = 0, int extraY = 0) {
    // Pixels outside every cell keep this background colour, so the spare rows and columns never
    // match any cell's colour.
    Picture p(cols * w + extraX, rows * h + extraY, 0xABCDEF);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    p.SetPixel(c * w + x, r * h + y, (x == 0 && y == 0) ? 0xFFFFFF : static_cast<Color>(r * 16 + c));
    return p;
}

TEST(PictureClipRules, CellsAreCutRowByRowAndMatchTheirRowAndColumn) {
    PictureClip clip("TrigPicClip");
    // 3 rows x 10 columns of 7 x 5 pixels, with 3 spare columns and 2 spare
    // rows of pixels that belong to no cell.
    clip.SetPicture(Grid(3, 10, 7, 5, 3, 2));
    // The picture is 73 x 17 pixels, and the cell size is found by integer division: 73 / 10 = 7
    // and 17 / 3 = 5, so the spare pixels are dropped.
    clip.SetRows(3);
    clip.SetCols(10);
    EXPECT_EQ(clip.CellWidth(), 7);
    EXPECT_EQ(clip.CellHeight(), 5);
    EXPECT_EQ(clip.CellCount(), 30);
    struct Case {
        int index;
        int row;
        int col;
    };
    // Cells are numbered row by row, so index = row * 10 + col; for example, 24 is row 2, column
    // 4. Each cell checks the white marker at (0, 0) and its own colour at (1, 0) and at the far
    // corner (6, 4).
    const Case cases[] = {{0, 0, 0}, {9, 0, 9}, {10, 1, 0}, {24, 2, 4}, {27, 2, 7}, {29, 2, 9}};
    for (const Case& c : cases) {
        const Picture cell = clip.GraphicCell(c.index);
        ASSERT_EQ(cell.Width(), 7) << c.index;
        ASSERT_EQ(cell.Height(), 5) << c.index;
        EXPECT_EQ(cell.Pixel(0, 0), 0xFFFFFFu) << c.index;
        EXPECT_EQ(cell.Pixel(6, 4), static_cast<Color>(c.row * 16 + c.col)) << c.index;
        EXPECT_EQ(cell.Pixel(1, 0), static_cast<Color>(c.row * 16 + c.col)) << c.index;
        EXPECT_EQ(cell, clip.Cell(c.row, c.col)) << c.index;
    }
    // Re-cutting the same picture as one row of 30 halves nothing but the grid.
    clip.SetRows(1);
    EXPECT_EQ(clip.CellHeight(), 17);
    EXPECT_EQ(clip.CellCount(), 10);
}

TEST(PictureClipRules, RefusalsLeaveTheClipAsItWas) {
    PictureClip clip("PicClip1");
    // Cutting a cell before any picture is set gives error 481, while bad indices and bad row or
    // column counts give 380.
    EXPECT_EQ(ErrorNumberOf([&] { clip.GraphicCell(0); }), 481) << "no picture yet";
    clip.SetPicture(Grid(2, 3, 4, 4));
    clip.SetRows(2);
    clip.SetCols(3);
    struct Bad {
        const char* what;
        std::function<void()> fn;
        int error;
    };
    const Bad cases[] = {
        {"index -1", [&] { clip.GraphicCell(-1); }, 380},     {"index past the end", [&] { clip.GraphicCell(6); }, 380},
        {"row past the end", [&] { clip.Cell(2, 0); }, 380},  {"negative column", [&] { clip.Cell(0, -1); }, 380},
        {"no rows", [&] { clip.SetRows(0); }, 380},           {"negative cols", [&] { clip.SetCols(-3); }, 380},
        {"too many cols", [&] { clip.SetCols(40000); }, 380},
    };
    for (const Bad& b : cases) EXPECT_EQ(ErrorNumberOf(b.fn), b.error) << b.what;
    EXPECT_EQ(clip.Rows(), 2);
    EXPECT_EQ(clip.Cols(), 3);
    // The grid is still 2 x 3 after the refusals, so cell 5 is row 1, column 2, and its colour is
    // 1 * 16 + 2.
    EXPECT_EQ(clip.GraphicCell(5).Pixel(1, 1), static_cast<Color>(1 * 16 + 2));
    // A grid finer than the picture has empty cells: refused, not a 0-pixel cell.
    clip.SetCols(13);
    EXPECT_EQ(ErrorNumberOf([&] { clip.GraphicCell(0); }), 481);
    EXPECT_FALSE(clip.CanFocus());
}

// A 4 x 3 picture accepts x from 0 to 3 and y from 0 to 2. A region one pixel past the edge is
// refused, and so is a width near the int maximum. A negative size is refused, but a zero width
// builds an empty picture.
TEST(PictureRules, RegionsAndPixelsOutsideAreRefused) {
    Picture p(4, 3, 0x123456);
    EXPECT_EQ(p.Pixel(3, 2), 0x123456u);
    for (auto fn : std::vector<std::function<void()>>{
             [&] { p.Pixel(4, 0); }, [&] { p.SetPixel(0, 3, 0); }, [&] { p.Region(1, 0, 4, 1); },
             [&] { p.Region(0, 0, 0x7FFFFFFF, 1); }, [&] { Picture(-1, 2); }}) {
        EXPECT_EQ(ErrorNumberOf(fn), 380);
    }
    EXPECT_TRUE(Picture(0, 5).Empty());
}

TEST(ImageRules, ShowsACellAndClicksOnlyWhileEnabled) {
    PictureClip clip("PicClip1");
    clip.SetPicture(Grid(1, 3, 2, 2));
    clip.SetCols(3);
    Image image("Image2");
    int clicks = 0;
    image.OnClick = [&] { ++clicks; };
    // Pixel (1, 1) is used because the cell's top-left pixel holds the white marker.
    image.SetPicture(clip.GraphicCell(2));
    EXPECT_EQ(image.Picture().Pixel(1, 1), 2u);
    image.UserClick();
    image.SetEnabled(false);
    image.UserClick();
    EXPECT_EQ(clicks, 1);
}

// The three 2 x 2 frames are filled with colours 1, 2 and 3, so Shown() reads a frame's number
// from its top-left pixel. The destructor resets the Timer driver after each test.
struct AnimatedFixture : ::testing::Test {
    AnimatedFixture() : button("cmdAnimated") {
        for (Color c : {0x000001u, 0x000002u, 0x000003u}) button.AddFrame(Picture(2, 2, c));
        button.OnClickValue = [this](int v) { events.push_back("click " + std::to_string(v)); };
    }
    ~AnimatedFixture() override { Timer::SetDriver(nullptr); }
    Color Shown() const { return button.ShownPicture().Pixel(0, 0); }
    AnimatedButton button;
    std::vector<std::string> events;
};

using AnimatedRules = AnimatedFixture;

// Value counts frames from 1, and each click moves forward and wraps from 3 to 1, firing the new
// value: 1→2→3→1→2. Out-of-range values are refused without changing Value, and ClearFrames sets
// Value to 0 without firing.
TEST_F(AnimatedRules, StatesCycleAdvancesAndWrapsWithEachClick) {
    EXPECT_EQ(button.Value(), 1) << "the first frame added is the rest state, without a Click";
    EXPECT_TRUE(events.empty());
    for (int i = 0; i < 4; ++i) button.UserClick();
    EXPECT_EQ(events, (std::vector<std::string>{"click 2", "click 3", "click 1", "click 2"}));
    EXPECT_EQ(Shown(), 2u);
    EXPECT_FALSE(button.Playing());

    events.clear();
    button.SetValue(3);
    button.SetValue(3); // no change, no Click
    EXPECT_EQ(events, (std::vector<std::string>{"click 3"}));
    for (int bad : {0, 4, -1}) {
        EXPECT_EQ(ErrorNumberOf([&] { button.SetValue(bad); }), 380) << bad;
        EXPECT_EQ(button.Value(), 3);
    }
    button.SetEnabled(false);
    button.UserClick();
    EXPECT_EQ(button.Value(), 3) << "a disabled button ignores the user";
    button.ClearFrames();
    EXPECT_EQ(button.Value(), 0);
    EXPECT_TRUE(button.ShownPicture().Empty());
    EXPECT_EQ(events.size(), 1u);
}

// In Animate mode a click fires the current value without moving it, then shows the following
// frames at the set speed until it is back on that value: 2, 3, 1, 2, then still 2.
TEST_F(AnimatedRules, AnimateCycleClicksAtOncePlaysTheFramesAndReturns) {
    ManualTimerDriver& clock = ManualTimerDriver::Instance();
    button.SetCycleMode(AnimatedButton::Cycle::Animate);
    button.SetSpeed(50);
    button.SetValue(2);
    events.clear();
    button.UserClick();
    EXPECT_EQ(events, (std::vector<std::string>{"click 2"})) << "Click at once, the play follows";
    std::vector<Color> seen{Shown()};
    for (int i = 0; i < 4; ++i) {
        clock.Advance(50);
        seen.push_back(Shown());
    }
    EXPECT_EQ(seen, (std::vector<Color>{2, 3, 1, 2, 2}));
    EXPECT_FALSE(button.Playing());
    EXPECT_EQ(button.Value(), 2);
    EXPECT_EQ(events.size(), 1u) << "the play itself fires nothing";

    // A click during the play fires again and starts over; disabling stops it.
    button.UserClick();
    clock.Advance(50);
    button.UserClick();
    EXPECT_EQ(events.size(), 3u);
    clock.Advance(50);
    EXPECT_EQ(Shown(), 3u);
    button.SetEnabled(false);
    EXPECT_FALSE(button.Playing());
    EXPECT_EQ(Shown(), 2u);
    clock.Advance(500);
    EXPECT_EQ(Shown(), 2u);
    EXPECT_EQ(ErrorNumberOf([&] { button.SetSpeed(0); }), 380);
    EXPECT_EQ(button.Speed(), 50);
}

TEST_F(AnimatedRules, FramesFromAClipAreAllOrNothing) {
    PictureClip clip("TrigPicClip");
    clip.SetPicture(Grid(2, 4, 3, 3));
    clip.SetRows(2);
    clip.SetCols(4);
    AnimatedButton b("b");
    // The 2 x 4 clip has cells 0 to 7. Asking for 3 frames from cell 6 needs cell 8, so the call
    // is refused and no frames are added.
    EXPECT_EQ(ErrorNumberOf([&] { b.AddFramesFrom(clip, 6, 3); }), 380) << "cell 8 does not exist";
    EXPECT_EQ(b.FrameCount(), 0);
    b.AddFramesFrom(clip, 5, 3);
    ASSERT_EQ(b.FrameCount(), 3);
    // FrameAt counts from 1, so frames 1 to 3 are cells 5 to 7. Cell 7 is row 1, column 3, and (2,
    // 2) is not its marker pixel.
    EXPECT_EQ(b.FrameAt(1), clip.GraphicCell(5));
    EXPECT_EQ(b.FrameAt(3).Pixel(2, 2), static_cast<Color>(1 * 16 + 3));
    EXPECT_EQ(ErrorNumberOf([&] { b.FrameAt(4); }), 380);
}

} // namespace

namespace {

// A ribbon shows its released, pressed or disabled picture by its state and
// by the Enabled of every container above it (cells of a picture clip, as a
// trigger panel sets them).
TEST(RibbonPictures, ShownPictureFollowsValueAndEffectiveEnabled) {
    PictureClip clip("TrigPicClip");
    clip.SetPicture(Grid(1, 3, 2, 2));
    clip.SetCols(3);
    Frame panel("TrigOptPic");
    Ribbon type("TrigTypeBut", 2);
    type.SetParent(&panel);
    EXPECT_TRUE(type.ShownPicture().Empty());
    type.SetPictureUp(clip.GraphicCell(0));
    type.SetPictureDn(clip.GraphicCell(1));
    type.SetPictureDisabled(clip.GraphicCell(2));
    struct Case {
        bool value;
        bool own;
        bool panel;
        Color shown;
    };
    // The disabled picture shows whenever the ribbon or its panel is disabled, whatever the value.
    // Otherwise the value chooses the down picture (1) or the up picture (0). Each case sets all
    // three flags, so no state carries over between cases.
    const Case cases[] = {{false, true, true, 0},
                          {true, true, true, 1},
                          {true, false, true, 2},
                          {false, true, false, 2},
                          {true, true, false, 2}};
    for (const Case& c : cases) {
        type.SetValue(c.value);
        type.SetEnabled(c.own);
        panel.SetEnabled(c.panel);
        EXPECT_EQ(type.ShownPicture().Pixel(1, 1), c.shown) << c.value << c.own << c.panel;
    }
}

} // namespace
