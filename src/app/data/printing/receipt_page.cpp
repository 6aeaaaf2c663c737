/*
 * Registers a receipt's font files for the time of one measure or paint, builds fonts for its text
 * styles, lays text out to a width, and paints a laid-out page's texts and dashed rules. paint()
 * makes its own registration, so the families its fonts name are known exactly while it draws. The
 * service's Column measures through the same layoutReceiptText(), so a text wraps the same way
 * when measured and when painted.
 */
#include "data/printing/receipt_page.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPen>
#include <QTextLayout>
#include <QTextOption>

#include <limits>
#include <stdexcept>

namespace talvora {

// Registers primary before latin, so the Arabic-carrying face comes first in the family list; an
// empty latin is skipped. On an unusable file, every id registered so far is removed before
// throwing, because a destructor does not run for a constructor that throws.
ReceiptFaceRegistration::ReceiptFaceRegistration(const ReceiptFace& face) {
    if (face.primary.isEmpty()) {
        // No face at all: the standard PDF face, which has no Arabic glyphs.
        m_families = {QStringLiteral("Helvetica")};
        return;
    }
    for (const QByteArray* data : {&face.primary, &face.latin}) {
        if (data->isEmpty())
            continue;
        const int id = QFontDatabase::addApplicationFontFromData(*data);
        const QString family = id < 0 ? QString() : QFontDatabase::applicationFontFamilies(id).value(0);
        if (family.isEmpty()) {
            if (id >= 0)
                QFontDatabase::removeApplicationFont(id);
            for (int registered : std::as_const(m_ids))
                QFontDatabase::removeApplicationFont(registered);
            throw std::runtime_error("the receipt font file is not a usable TrueType font");
        }
        m_ids.append(id);
        m_families.append(family);
    }
}

ReceiptFaceRegistration::~ReceiptFaceRegistration() {
    for (int id : std::as_const(m_ids))
        QFontDatabase::removeApplicationFont(id);
}

QFont receiptFont(const QStringList& families, const ReceiptTextStyle& style) {
    QFont font;
    font.setFamilies(families);
    font.setPointSizeF(style.size);
    font.setWeight(style.bold ? QFont::Bold : QFont::Normal);
    // Outlines at their design widths: a receipt measured here prints the same elsewhere.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferOutline);
    return font;
}

qreal layoutReceiptText(QTextLayout& layout, const ReceiptText& text, qreal width) {
    QTextOption option(text.alignment);
    option.setTextDirection(text.direction);
    // Wrapping anywhere lets a word longer than the box break inside it rather than run past the
    // edge.
    option.setWrapMode(width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // With no width, each line is given a width far beyond any text, so only explicit line
        // breaks start new lines.
        line.setLineWidth(width > 0 ? width : std::numeric_limits<int>::max() / 4.0);
        line.setPosition(QPointF(0, y));
        // Each line sits directly below the previous one; the sum of the line heights is the
        // height returned.
        y += line.height();
    }
    layout.endLayout();
    return y;
}

void ReceiptPage::paint(QPainter& painter, qreal unitsPerPoint) const {
    const ReceiptFaceRegistration registration(face);
    const qreal k = unitsPerPoint;
    painter.save();
    // Margin and element positions are in points, so each is multiplied by k. Example: at k ≈
    // 16.67, a 10-point margin becomes about 166.7 device units.
    painter.translate(margin * k, margin * k);
    for (const auto& element : elements) {
        if (const auto* text = std::get_if<ReceiptText>(&element)) {
            QTextLayout layout(text->text, receiptFont(registration.families(), text->style),
                               painter.device());
            layoutReceiptText(layout, *text, text->box.width() * k);
            painter.setPen(Qt::black);
            layout.draw(&painter, text->box.topLeft() * k);
        } else if (const auto* rule = std::get_if<ReceiptRule>(&element)) {
            QPen pen(Qt::black, rule->width * k);
            pen.setCapStyle(Qt::FlatCap);
            // A dash pattern counts in pen widths.
            pen.setDashPattern({rule->dash / rule->width, rule->dash / rule->width});
            painter.setPen(pen);
            painter.drawLine(QLineF(rule->line.p1() * k, rule->line.p2() * k));
        }
    }
    painter.restore();
}

} // namespace talvora
