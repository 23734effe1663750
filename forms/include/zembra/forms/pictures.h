// Pictures for the forms layer: a plain raster picture, the picture clip that
// cuts one grid image into numbered cells, an image control that shows one
// picture, and the animated push button that shows a strip of frames.
//
// Thread: the UI thread only. Errors are raised as platform::AutomationError
// with the runtime's number (380 for a refused value, 481 for a picture that
// cannot be used); a refused change leaves the control as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zembra/forms/controls.h"
#include "zembra/forms/picture.h"

namespace zembra::forms {

// A picture clip: no widget, never visible at run time. It holds one picture
// divided into Rows x Cols equal cells, numbered from 0 left to right, then
// top to bottom; pixels left over at the right and bottom edges (a size that
// does not divide evenly) belong to no cell.
class ZFORMS_API PictureClip : public Control {
public:
    using Control::Control;
    bool CanFocus() const override { return false; }
    const forms::Picture& Picture() const { return m_picture; }
    void SetPicture(forms::Picture picture);
    // 1..32767, else error 380.
    int Rows() const { return m_rows; }
    int Cols() const { return m_cols; }
    void SetRows(int rows);
    void SetCols(int cols);
    // Size of one cell in pixels (0 while there is no picture).
    int CellWidth() const { return m_cols > 0 ? m_picture.Width() / m_cols : 0; }
    int CellHeight() const { return m_rows > 0 ? m_picture.Height() / m_rows : 0; }
    int CellCount() const { return m_rows * m_cols; }
    // Cell 0..CellCount-1 (error 380 beyond); error 481 while there is no
    // picture or the grid is finer than the picture (an empty cell).
    forms::Picture GraphicCell(int index) const;
    // The cell at row 0..Rows-1, column 0..Cols-1 (errors as GraphicCell).
    forms::Picture Cell(int row, int col) const;

protected:
    std::function<void()> CaptureState() override;

private:
    forms::Picture m_picture;
    int m_rows = 1;
    int m_cols = 1;
};

// An image control: shows one picture; takes no focus; Click when the user
// clicks it.
class ZFORMS_API Image : public Control {
public:
    using Control::Control;
    bool CanFocus() const override { return false; }
    const forms::Picture& Picture() const { return m_picture; }
    void SetPicture(forms::Picture picture);
    void UserClick();

protected:
    std::function<void()> CaptureState() override;

private:
    forms::Picture m_picture;
};

class Timer;

// A push button drawn by a strip of frames (often the cells of a picture
// clip). Value is the state it rests in, 1..FrameCount (0 while it has no
// frames). Click fires when the user clicks, and when code changes Value;
// OnClickValue receives the value.
//
// In the States cycle each click moves Value to the next frame (the last goes
// back to the first). In the Animate cycle Value stays; a click fires Click at
// once and then plays the other frames in turn, one every Speed ms, ending on
// the Value frame again. A click during the play fires again and starts the
// play over.
class ZFORMS_API AnimatedButton : public Control {
public:
    enum class Cycle { States = 0, Animate = 1 };
    explicit AnimatedButton(std::string name, int index = -1);
    ~AnimatedButton() override;

    const std::string& Caption() const { return m_caption; }
    void SetCaption(std::string caption);
    Cycle CycleMode() const { return m_cycle; }
    void SetCycleMode(Cycle cycle);
    // Milliseconds between frames of the play, 1..32767 (else error 380).
    int Speed() const { return m_speed; }
    void SetSpeed(int ms);

    // The frames; adding the first makes Value 1 (without a Click).
    void AddFrame(forms::Picture picture);
    // Frames first..first+count-1 taken from the clip's cells (errors as the
    // clip's GraphicCell, and nothing is added then).
    void AddFramesFrom(const PictureClip& clip, int first, int count);
    // Removes every frame; Value becomes 0 without a Click and a play stops.
    void ClearFrames();
    int FrameCount() const { return static_cast<int>(m_frames.size()); }
    const forms::Picture& FrameAt(int number) const; // 1..FrameCount, else 380

    int Value() const { return m_value; }
    // 1..FrameCount (error 380 otherwise, and 0 only with no frames).
    void SetValue(int value);
    // The frame shown now: Value, or the frame of a play in progress.
    int ShownFrame() const { return m_shown; }
    // The picture shown now (empty with no frames).
    const forms::Picture& ShownPicture() const;
    bool Playing() const { return m_shown != m_value || m_stepsLeft > 0; }

    // A click by the user (ignored while disabled or without frames).
    void UserClick();
    std::function<void(int value)> OnClickValue;

protected:
    void EnabledChanged() override;
    std::function<void()> CaptureState() override;

private:
    void Fire();
    void Step();
    void StopPlay();
    std::string m_caption;
    Cycle m_cycle = Cycle::States;
    int m_speed = 100;
    std::vector<forms::Picture> m_frames;
    int m_value = 0;
    int m_shown = 0;
    int m_stepsLeft = 0;
    std::unique_ptr<Timer> m_timer;
};

} // namespace zembra::forms
