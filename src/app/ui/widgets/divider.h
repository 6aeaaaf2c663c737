#pragma once

#include <QWidget>

namespace talvora {

// A 1-pixel line in the theme's divider colour, across the width (horizontal) or the
// height (vertical) of its place.
class Divider final : public QWidget {
    Q_OBJECT
public:
    explicit Divider(Qt::Orientation orientation, QWidget* parent = nullptr);

    Qt::Orientation orientation() const { return m_orientation; }
    void setOrientation(Qt::Orientation orientation);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation m_orientation;
};

} // namespace talvora
