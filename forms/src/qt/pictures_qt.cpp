// Pictures to and from QImage, and image files read through Qt's readers.
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include "zembra/forms/qt/qt_pictures.h"

namespace zembra::forms::qt {

QImage ToQImage(const Picture& picture) {
    if (picture.Empty()) return {};
    QImage image(picture.Width(), picture.Height(), QImage::Format_RGB32);
    for (int y = 0; y < picture.Height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < picture.Width(); ++x) {
            // Pixels are row-major, at y times Width plus x; the size_t casts keep the product
            // from overflowing int.
            const Color c = picture.Pixels()[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.Width()) +
                                             static_cast<std::size_t>(x)];
            // Color keeps red in its low byte, green in the next and blue in the third, so
            // 0x0000FF becomes pure red.
            line[x] =
                qRgb(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
        }
    }
    return image;
}

Picture FromQImage(const QImage& source) {
    if (source.isNull()) return {};
    // Drawing the source over a black RGB32 image converts any format and flattens alpha: fully
    // transparent pixels come out black.
    QImage image(source.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        painter.drawImage(0, 0, source);
    }
    Picture picture(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            picture.SetPixel(x, y,
                             static_cast<Color>(qRed(p)) | static_cast<Color>(qGreen(p)) << 8 |
                                 static_cast<Color>(qBlue(p)) << 16);
        }
    }
    return picture;
}

Picture LoadPicture(const std::string& fileName) {
    const QString name = QString::fromStdString(fileName);
    // A name that is not a regular file raises one control error; a file Qt's readers cannot
    // decode raises another.
    if (!QFileInfo(name).isFile()) RaiseControlError(53);
    QImageReader reader(name);
    const QImage image = reader.read();
    if (image.isNull()) RaiseControlError(481);
    return FromQImage(image);
}

} // namespace zembra::forms::qt
