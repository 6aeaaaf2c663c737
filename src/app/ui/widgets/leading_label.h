#pragma once

#include <QLabel>

namespace talvora {

// A label whose text sits at the leading side of the layout (right in Arabic, left in
// English) whatever the direction of its own text. A plain QLabel aligns by its text,
// so a Latin or numeric text would sit left in the Arabic interface. Its text is always
// plain: it shows names and messages that come from the server or the cashier.
class LeadingLabel : public QLabel {
    Q_OBJECT
public:
    explicit LeadingLabel(QWidget* parent = nullptr);
    explicit LeadingLabel(const QString& text, QWidget* parent = nullptr);

    // Qt::AlignVCenter by default; the horizontal side always follows the layout.
    void setVerticalAlignment(Qt::Alignment vertical);
    // Sits at the trailing side instead (amounts at the end of a row).
    void setTrailing(bool trailing);
    // Hides QLabel's: a wrapped label in a right-to-left layout keeps a space's room at its
    // left. Qt draws such a line together with its trailing space but breaks it without,
    // so a line that just fits would lose its leftmost letters.
    void setWordWrap(bool on);

protected:
    void changeEvent(QEvent* event) override;

private:
    void align();
    void keepLineEndRoom();

    Qt::Alignment m_vertical = Qt::AlignVCenter;
    bool m_trailing = false;
};

} // namespace talvora
