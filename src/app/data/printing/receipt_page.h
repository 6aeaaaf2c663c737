#pragma once

#include <QByteArray>
#include <QFont>
#include <QLineF>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <variant>

class QPaintDevice;
class QPainter;
class QTextLayout;

namespace talvora {

// The font files a receipt is printed in: the face that carries Arabic (and, where it has
// them, Latin letters), and a Latin face for letters the first one lacks. Empty data means
// none was found: the standard Helvetica is used instead.
struct ReceiptFace {
    QByteArray primary;
    QByteArray latin;
};

// Keeps the faces known to the font database while a page is measured or painted; each
// print registers its own copy, so two prints never share anything.
class ReceiptFaceRegistration final {
public:
    // Raises when a font file is not a font.
    explicit ReceiptFaceRegistration(const ReceiptFace& face);
    ~ReceiptFaceRegistration();
    ReceiptFaceRegistration(const ReceiptFaceRegistration&) = delete;
    ReceiptFaceRegistration& operator=(const ReceiptFaceRegistration&) = delete;

    const QStringList& families() const { return m_families; }

private:
    QList<int> m_ids;
    QStringList m_families;
};

// A size in points and a weight; nothing else.
struct ReceiptTextStyle {
    qreal size = 10;
    bool bold = false;
};

// One text of the page, in points from the top-left corner of the printable area. The text
// wraps inside its box; alignment is absolute (a painter ignores the interface direction).
struct ReceiptText {
    QString text;
    ReceiptTextStyle style;
    QRectF box;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignAbsolute;
    Qt::LayoutDirection direction = Qt::LeftToRight;
};

// A dashed rule, in points from the top-left corner of the printable area.
struct ReceiptRule {
    QLineF line;
    qreal width = 0.6;
    qreal dash = 3;
};

// One laid-out page: everything needed to paint the same receipt on any device, the PDF
// writer and a printer alike.
struct ReceiptPage {
    // The whole page in points, margins included.
    QSizeF size;
    qreal margin = 0;
    ReceiptFace face;
    QList<std::variant<ReceiptText, ReceiptRule>> elements;

    // Paints the page at the painter's origin (the page's top-left corner) on a device of
    // unitsPerPoint device pixels per point. Registers the face for the time of the call.
    void paint(QPainter& painter, qreal unitsPerPoint) const;
};

// The font of a style in the given families.
QFont receiptFont(const QStringList& families, const ReceiptTextStyle& style);
// Lays a text out in width device pixels on device (unlimited when width <= 0), lines
// stacked from y = 0. Returns the height it takes.
qreal layoutReceiptText(QTextLayout& layout, const ReceiptText& text, qreal width);

} // namespace talvora
