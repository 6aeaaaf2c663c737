#pragma once

#include "ui/widgets/leading_label.h"

#include <QString>

class QFont;

namespace talvora {

// The text in at most `maxLines` lines of `width` in `font`, the last cut with an ellipsis.
QString elideToLines(const QString& text, const QFont& font, int width, int maxLines);

// A plain-text label that wraps its text into at most a few lines of its width and cuts the
// last one with an ellipsis. Each line break of the text starts a line of its own, and every
// part keeps at least one line. fullText() and the accessible name keep the whole text.
class ClampedLabel final : public LeadingLabel {
    Q_OBJECT
public:
    explicit ClampedLabel(int maxLines = 2, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QString fullText() const { return m_full; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void clamp();

    int m_maxLines;
    QString m_full;
};

} // namespace talvora
