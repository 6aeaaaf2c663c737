// Writes the program icon as an .ico file: eight sizes, each a PNG image (Windows Vista
// and later read these). Usage: talvora-make-icon OUT.ico

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <cstdio>

namespace {

// The directory entries below rely on this order matching the order of the images list built from
// it.
constexpr int kSizes[] = {16, 20, 24, 32, 40, 48, 64, 256};

// A blue tile with a white receipt on it; drawn on a 256 grid and scaled.
QImage draw(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // All drawing coordinates below are on a 256 by 256 grid, so the 16 px icon uses a scale of
    // 0.0625.
    p.scale(size / 256.0, size / 256.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF1B63FF));
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 52, 52);

    // The receipt, with a torn lower edge.
    QPainterPath receipt;
    receipt.moveTo(70, 44);
    receipt.lineTo(186, 44);
    receipt.lineTo(186, 212);
    // Four teeth, each 29 units wide, run leftwards from x 186 to 70 (186 - 4 * 29), zigzagging
    // between y 212 and 196 to make the torn edge.
    for (int i = 0; i < 4; ++i) {
        const double right = 186 - i * 29;
        receipt.lineTo(right - 14.5, 196);
        receipt.lineTo(right - 29, 212);
    }
    receipt.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(receipt);

    p.setBrush(QColor(0xFF1B63FF));
    // Below 32 px the text bars are drawn thicker (18 units instead of 12) so they stay visible
    // after scaling down.
    const double lineHeight = size < 32 ? 18 : 12;
    for (int row = 0; row < 3; ++row)
        p.drawRoundedRect(QRectF(92, 76 + row * 34, row == 2 ? 44 : 72, lineHeight), 6, 6);
    p.end();
    return image;
}

void putLe16(QByteArray& out, quint16 v) {
    const quint16 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), 2);
}

void putLe32(QByteArray& out, quint32 v) {
    const quint32 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), 4);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: talvora-make-icon OUT.ico\n");
        // The exit code is 2 for wrong usage and 1 for an encoding or write failure.
        return 2;
    }
    QList<QByteArray> images;
    for (int size : kSizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!draw(size).save(&buffer, "PNG")) {
            std::fprintf(stderr, "talvora-make-icon: cannot encode the %d px image\n", size);
            return 1;
        }
        images.append(png);
    }
    const int count = int(images.size());
    QByteArray ico;
    putLe16(ico, 0); // reserved
    putLe16(ico, 1); // an icon
    putLe16(ico, quint16(count));
    // Image data starts after the 6-byte header and one 16-byte entry per image: 6 + 16 * 8 = 134
    // for eight sizes.
    quint32 offset = 6 + 16 * count;
    for (int i = 0; i < count; ++i) {
        const int size = kSizes[i];
        // The width and height bytes hold 0 for 256, since one byte cannot hold 256.
        ico.append(char(size >= 256 ? 0 : size)); // 0 stands for 256
        ico.append(char(size >= 256 ? 0 : size));
        ico.append(char(0)); // no palette
        ico.append(char(0));
        putLe16(ico, 1);  // planes
        putLe16(ico, 32); // bits per pixel
        // Each entry gives its PNG's byte size and offset. The offset then advances by that size,
        // so the images follow one another in list order.
        putLe32(ico, quint32(images[i].size()));
        putLe32(ico, offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray& png : images)
        ico.append(png);
    QFile file(QString::fromLocal8Bit(argv[1]));
    // A short write counts as a failure, as does an open error.
    if (!file.open(QIODevice::WriteOnly) || file.write(ico) != ico.size()) {
        std::fprintf(stderr, "talvora-make-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
