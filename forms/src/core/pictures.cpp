// Pictures, the picture clip's cells, the image control and the animated push
// button's cycles.
#include "zembra/forms/pictures.h"

#include "zembra/forms/form.h"

namespace zembra::forms {

// ---- Picture ---------------------------------------------------------------

Picture::Picture(int width, int height, Color fill) {
    // Negative sizes raise 380. A zero width or height returns before any size or pixels are
    // stored.
    if (width < 0 || height < 0) RaiseControlError(380);
    if (width == 0 || height == 0) return;
    m_width = width;
    m_height = height;
    // Pixels are stored row-major. The top byte is masked off here and in SetPixel, so only the
    // low 24 bits of a colour are kept.
    m_pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill & 0x00FFFFFFu);
}

// The offset is y * width + x; for example, a width of 4 puts (1, 2) at 9.
Color Picture::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) RaiseControlError(380);
    return m_pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x)];
}

void Picture::SetPixel(int x, int y, Color color) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) RaiseControlError(380);
    m_pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x)] =
        color & 0x00FFFFFFu;
}

Picture Picture::Region(int x, int y, int width, int height) const {
    // (Compared in 64 bits: x + width must not overflow.)
    if (x < 0 || y < 0 || width < 0 || height < 0 || static_cast<long long>(x) + width > m_width ||
        static_cast<long long>(y) + height > m_height) {
        RaiseControlError(380);
    }
    // A zero-sized region comes back as an empty picture, because the loops then run no times.
    // Each copy goes through Pixel, so the source bounds are checked again.
    Picture part(width, height);
    for (int row = 0; row < part.m_height; ++row) {
        for (int col = 0; col < part.m_width; ++col) {
            part.m_pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(col)] = Pixel(x + col, y + row);
        }
    }
    return part;
}

// ---- Ribbon pictures ---------------------------------------------------------

void Ribbon::SetPictureUp(Picture picture) {
    m_pictureUp = std::move(picture);
    Changed();
}

void Ribbon::SetPictureDn(Picture picture) {
    m_pictureDn = std::move(picture);
    Changed();
}

void Ribbon::SetPictureDisabled(Picture picture) {
    m_pictureDisabled = std::move(picture);
    Changed();
}

// A control that is not effectively enabled shows the disabled picture whatever its value;
// otherwise a set value shows the down picture.
const Picture& Ribbon::ShownPicture() const {
    if (!IsEffectivelyEnabled()) return m_pictureDisabled;
    return m_value ? m_pictureDn : m_pictureUp;
}

// ---- PictureClip -----------------------------------------------------------

void PictureClip::SetPicture(forms::Picture picture) { m_picture = std::move(picture); }

void PictureClip::SetRows(int rows) {
    // Rows and columns accept only 1 through 32767.
    if (rows < 1 || rows > 32767) RaiseControlError(380);
    m_rows = rows;
}

void PictureClip::SetCols(int cols) {
    if (cols < 1 || cols > 32767) RaiseControlError(380);
    m_cols = cols;
}

forms::Picture PictureClip::GraphicCell(int index) const {
    if (index < 0 || index >= CellCount()) RaiseControlError(380);
    // Cells are numbered row by row: with 4 columns, index 6 is row 1, column 2.
    return Cell(index / m_cols, index % m_cols);
}

forms::Picture PictureClip::Cell(int row, int col) const {
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols) RaiseControlError(380);
    const int w = CellWidth();
    const int h = CellHeight();
    // A zero cell width or height raises 481 instead of returning an empty picture.
    if (w == 0 || h == 0) RaiseControlError(481);
    return m_picture.Region(col * w, row * h, w, h);
}

// ---- Image -----------------------------------------------------------------

void Image::SetPicture(forms::Picture picture) {
    // An equal picture changes nothing and calls no Changed.
    if (picture == m_picture) return;
    m_picture = std::move(picture);
    Changed();
}

void Image::UserClick() {
    if (!IsEffectivelyEnabled()) return;
    FireClick();
}

// ---- AnimatedButton --------------------------------------------------------

AnimatedButton::AnimatedButton(std::string name, int index)
    : Control(name, index), m_timer(std::make_unique<Timer>(name + ".Play")) {
    // Each timer tick advances the play. An interval of 0 is used throughout this class as the
    // timer's stopped state.
    m_timer->OnTimer = [this] { Step(); };
}

AnimatedButton::~AnimatedButton() = default;

void AnimatedButton::SetCaption(std::string caption) {
    if (caption == m_caption) return;
    m_caption = std::move(caption);
    Changed();
}

void AnimatedButton::SetCycleMode(Cycle cycle) {
    if (cycle != Cycle::States && cycle != Cycle::Animate) RaiseControlError(380);
    if (cycle == m_cycle) return;
    // Switching modes first stops a play in progress and puts the shown frame back on Value.
    StopPlay();
    m_cycle = cycle;
}

void AnimatedButton::SetSpeed(int ms) {
    if (ms < 1 || ms > 32767) RaiseControlError(380);
    m_speed = ms;
    // A running timer picks up the new speed at once; a stopped one keeps its 0, and the speed is
    // used by the next play.
    if (m_timer->Interval() != 0) m_timer->SetInterval(ms);
}

void AnimatedButton::AddFrame(forms::Picture picture) {
    m_frames.push_back(std::move(picture));
    // The first frame added makes Value and the shown frame 1; later frames leave both alone.
    if (m_value == 0) m_value = m_shown = 1;
    Changed();
}

void AnimatedButton::AddFramesFrom(const PictureClip& clip, int first, int count) {
    if (count < 0) RaiseControlError(380);
    // Every cell is cut before any is added, so an error adds nothing.
    std::vector<forms::Picture> cells;
    // A count of 0 cuts and adds nothing.
    for (int i = 0; i < count; ++i) cells.push_back(clip.GraphicCell(first + i));
    for (auto& cell : cells) AddFrame(std::move(cell));
}

// Stops any play before the frames go, so no tick runs against an empty list.
void AnimatedButton::ClearFrames() {
    m_timer->SetInterval(0);
    m_stepsLeft = 0;
    m_frames.clear();
    m_value = m_shown = 0;
    Changed();
}

const forms::Picture& AnimatedButton::FrameAt(int number) const {
    if (number < 1 || number > FrameCount()) RaiseControlError(380);
    return m_frames[static_cast<std::size_t>(number - 1)];
}

// With no frame shown (Value 0), a shared empty picture is returned.
const forms::Picture& AnimatedButton::ShownPicture() const {
    static const forms::Picture kNone;
    return m_shown >= 1 && m_shown <= FrameCount() ? m_frames[static_cast<std::size_t>(m_shown - 1)] : kNone;
}

void AnimatedButton::SetValue(int value) {
    // With no frames only 0 is valid; otherwise the value must be 1 through FrameCount(). Setting
    // the current value again fires nothing.
    const bool valid = m_frames.empty() ? value == 0 : (value >= 1 && value <= FrameCount());
    if (!valid) RaiseControlError(380);
    if (value == m_value) return;
    StopPlay();
    m_value = m_shown = value;
    Changed();
    Fire();
}

void AnimatedButton::Fire() {
    FireClick();
    if (OnClickValue) OnClickValue(m_value);
}

void AnimatedButton::UserClick() {
    if (!IsEffectivelyEnabled() || m_frames.empty()) return;
    if (m_cycle == Cycle::States) {
        // Value advances and wraps from the last frame to 1: with 3 frames, Value 3 becomes 1.
        m_value = m_value % FrameCount() + 1;
        m_shown = m_value;
        Changed();
        Fire();
        return;
    }
    // Animate: every other frame once, then back to Value.
    m_shown = m_value;
    // Each tick advances one frame and the last tick returns to Value. With 3 frames and Value 2,
    // the frames shown are 3, 1 and then 2 again. The interval is set to 0 first so a play in
    // progress is stopped before the timer restarts. A single frame has nothing to play, though
    // the click still fires.
    m_stepsLeft = FrameCount();
    m_timer->SetInterval(0);
    if (FrameCount() > 1)
        m_timer->SetInterval(m_speed);
    else
        m_stepsLeft = 0;
    Changed();
    Fire();
}

void AnimatedButton::Step() {
    // A tick with no steps left or no frames just stops the timer.
    if (m_stepsLeft <= 0 || m_frames.empty()) {
        StopPlay();
        return;
    }
    m_shown = m_shown % FrameCount() + 1;
    if (--m_stepsLeft == 0) {
        m_shown = m_value;
        m_timer->SetInterval(0);
    }
    Changed();
}

void AnimatedButton::StopPlay() {
    m_timer->SetInterval(0);
    m_stepsLeft = 0;
    // Changed is called only when the shown frame differs from Value.
    if (m_shown != m_value) {
        m_shown = m_value;
        Changed();
    }
}

void AnimatedButton::EnabledChanged() {
    // Disabling stops a play; enabling again does not resume it.
    if (!Enabled()) StopPlay();
}

} // namespace zembra::forms
