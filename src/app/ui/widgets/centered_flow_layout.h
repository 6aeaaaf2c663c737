#pragma once

#include <QLayout>
#include <QList>

namespace talvora {

// Lays its items out side by side, centred, each at its size hint; when the line is too
// narrow for all of them the rest go on to the next line. Texts are never squeezed or
// cut. Follows the layout direction (the first item at the leading side).
class CenteredFlowLayout final : public QLayout {
public:
    explicit CenteredFlowLayout(int spacing = 8);
    ~CenteredFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in `rect` (only measures unless `apply`); answers the height used.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_gap;
};

} // namespace talvora
