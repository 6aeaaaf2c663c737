/*
 * Declares a fixed-size spinner widget. Its animation turns a 270-degree arc while the widget is
 * visible, and m_angle holds the current turn in degrees, from 0 to 360.
 */
#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace talvora {

// A small spinning progress circle.
class BusyIndicator final : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(int diameter = 18, int stroke = 2, QWidget* parent = nullptr);

    // Defaults to the palette's text colour.
    void setColor(const QColor& color);
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    int m_stroke;
    QColor m_color;
    int m_angle = 0;
    QVariantAnimation* m_spin;
};

} // namespace talvora
