// Key codes and shift states of the forms layer's keyboard events.
#pragma once

namespace zembra::forms::keys {

constexpr int kBack = 8;
constexpr int kTab = 9;
constexpr int kReturn = 13;
constexpr int kShift = 16;
constexpr int kControl = 17;
constexpr int kMenu = 18;
constexpr int kPause = 19;
constexpr int kCapital = 20;
constexpr int kEscape = 27;
constexpr int kSpace = 32;
constexpr int kPageUp = 33;
constexpr int kPageDown = 34;
constexpr int kEnd = 35;
constexpr int kHome = 36;
constexpr int kLeft = 37;
constexpr int kUp = 38;
constexpr int kRight = 39;
constexpr int kDown = 40;
constexpr int kInsert = 45;
constexpr int kDelete = 46;
constexpr int k0 = 48;       // '0'..'9' are 48..57
constexpr int kA = 65;       // 'A'..'Z' are 65..90
constexpr int kNumpad0 = 96; // keypad digits 96..105
constexpr int kMultiply = 106;
constexpr int kAdd = 107;
constexpr int kSubtract = 109;
constexpr int kDecimal = 110;
constexpr int kDivide = 111;
constexpr int kF1 = 112; // F1..F16 are 112..127
constexpr int kNumLock = 144;
constexpr int kScrollLock = 145;

} // namespace zembra::forms::keys
