#pragma once

#include <QScrollArea>

class QFrame;
class QVBoxLayout;

namespace talvora {

// A page body that scrolls vertically and holds one card, centred across, at most
// `maxWidth` wide, its content in one column. Not a tab stop of its own.
class CardScrollArea final : public QScrollArea {
    Q_OBJECT
public:
    CardScrollArea(int maxWidth, QWidget* parent = nullptr);

    QFrame* card() const { return m_card; }
    QVBoxLayout* column() const { return m_column; }

private:
    QFrame* m_card;
    QVBoxLayout* m_column;
};

} // namespace talvora
