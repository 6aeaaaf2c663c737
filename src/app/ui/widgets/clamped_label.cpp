/*
 * Fits a text into a fixed number of wrapped lines. elideToLines wraps one paragraph with
 * QTextLayout and elides its last permitted line. ClampedLabel splits its full text at line
 * breaks, gives each paragraph a share of the line budget, and shows the result as its text. It
 * clamps again whenever the width, the font or the style changes.
 */
#include "ui/widgets/clamped_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QStringList>
#include <QTextLayout>

namespace talvora {

QString elideToLines(const QString& text, const QFont& font, int width, int maxLines) {
    QTextLayout layout(text, font);
    QStringList lines;
    const QFontMetrics metrics(font);
    layout.beginLayout();
    for (int i = 0; i < maxLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last permitted line takes all the remaining text and elides it to the width, so
        // whatever would have wrapped further ends in an ellipsis.
        if (i == maxLines - 1)
            lines << metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
        else
            lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

ClampedLabel::ClampedLabel(int maxLines, QWidget* parent)
    : LeadingLabel(parent)
    , m_maxLines(qMax(1, maxLines)) {
    // The Ignored horizontal policy lets the layout decide the width instead of the text, and the
    // clamp then wraps to that width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ClampedLabel::setFullText(const QString& text) {
    // m_full starts empty, so the null check lets the first call clamp even when it is given empty
    // text.
    if (text == m_full && !this->text().isNull())
        return;
    m_full = text;
    setAccessibleName(text);
    setToolTip(text);
    clamp();
}

QSize ClampedLabel::minimumSizeHint() const {
    return {0, LeadingLabel::minimumSizeHint().height()};
}

void ClampedLabel::resizeEvent(QResizeEvent* event) {
    LeadingLabel::resizeEvent(event);
    // Only the width changes the wrapping. A change of height alone, such as the one setText
    // causes, does not clamp again.
    if (event->oldSize().width() != event->size().width())
        clamp();
}

void ClampedLabel::changeEvent(QEvent* event) {
    LeadingLabel::changeEvent(event);
    // New font metrics change the wrap and the ellipsis.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        clamp();
}

void ClampedLabel::clamp() {
    const int width = qMax(1, contentsRect().width());
    const QStringList parts = m_full.split(QLatin1Char('\n'));
    QStringList shown;
    int left = m_maxLines;
    for (qsizetype i = 0; i < parts.size() && left > 0; ++i) {
        // Later parts keep a line each while there are lines for them.
        const int partsAfter = int(qMin<qsizetype>(parts.size() - i - 1, left - 1));
        const QString part = elideToLines(parts[i], font(), width, left - partsAfter);
        shown << part;
        // The newlines counted in the elided part are the lines it used, and they are charged
        // against the budget.
        left -= int(part.count(QLatin1Char('\n'))) + 1;
    }
    setText(shown.join(QLatin1Char('\n')));
}

} // namespace talvora
