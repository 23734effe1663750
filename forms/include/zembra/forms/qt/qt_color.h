// A colour word of the forms layer and the chart (0x00BBGGRR: red in the low
// byte) as Qt's colour, for every Qt part that paints one.
#pragma once

#include <QColor>

#include <cstdint>

namespace zembra::forms::qt {

// 0x00BBGGRR as an opaque QColor; the top byte is not looked at (a caller
// with flag bits there reads them first).
inline QColor ToQColor(std::uint32_t word) {
    return QColor(static_cast<int>(word & 0xFF), static_cast<int>((word >> 8) & 0xFF),
                  static_cast<int>((word >> 16) & 0xFF));
}

} // namespace zembra::forms::qt
