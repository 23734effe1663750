// The Qt side of the forms layer's pictures: conversion between pictures and
// QImage, loading a picture from an image file, and the widgets that show the
// image control and the animated push button.
//
// Thread: the GUI thread only.
#pragma once

#include <string>

#include "zembra/forms/pictures.h"

class QAbstractButton;
class QImage;
class QLabel;

namespace zembra::forms::qt {

ZFORMS_API QImage ToQImage(const Picture& picture);
// Any QImage; transparency is dropped (pixels are composed on black).
ZFORMS_API Picture FromQImage(const QImage& image);
// Reads an image file (PNG, BMP, ...): error 53 when the file does not exist,
// 481 when it is not a picture Qt can read.
ZFORMS_API Picture LoadPicture(const std::string& fileName);

// The image control in a label (the picture as its pixmap; a click on the
// label is the control's Click).
ZFORMS_API void Bind(Image& image, QLabel* widget);
// The animated push button: the shown frame is the button's icon (at the
// frame's size), the caption its text; a click goes to UserClick.
ZFORMS_API void Bind(AnimatedButton& button, QAbstractButton* widget);

} // namespace zembra::forms::qt
