// A plain raster picture of the forms layer (no Qt): the cells of a picture
// clip, the frames of an animated button, a ribbon's pictures.
#pragma once

#include <cstdint>
#include <vector>

#include "zembra/forms/export.h"

namespace zembra::forms {

// Colours are 0x00BBGGRR (the same alias as the controls').
using Color = std::uint32_t;

// A raster picture: width x height pixels, row by row from the top left, each
// 0x00BBGGRR. An empty picture (0 x 0) is "no picture".
class ZFORMS_API Picture {
public:
    Picture() = default;
    // A picture filled with one colour; negative sizes are error 380.
    Picture(int width, int height, Color fill = 0x000000);
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool Empty() const { return m_width == 0 || m_height == 0; }
    // Pixel access; outside the picture is error 380.
    Color Pixel(int x, int y) const;
    void SetPixel(int x, int y, Color color);
    const std::vector<Color>& Pixels() const { return m_pixels; }
    // The part x, y, width, height (error 380 when it leaves the picture).
    Picture Region(int x, int y, int width, int height) const;
    bool operator==(const Picture& other) const = default;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<Color> m_pixels;
};

} // namespace zembra::forms
