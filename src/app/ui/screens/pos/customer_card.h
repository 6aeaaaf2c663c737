#pragma once

#include "domain/models/catalog.h"

#include <QFrame>

#include <optional>

class QLabel;
class QToolButton;

namespace talvora {

class AppThemeController;

// The current sale's customer in the cart panel: a field labelled "Customer" with a
// person icon and the customer on one line cut with an ellipsis, a button that picks a
// customer and, only while the sale has one, a button in the destructive colour that
// removes it. Tapping the card also picks.
class CustomerCard final : public QFrame {
    Q_OBJECT
public:
    explicit CustomerCard(const AppThemeController& theme, QWidget* parent = nullptr);

    // Redraws for this customer (none: a walk-in sale) in the current language and theme.
    void setCustomer(const std::optional<Customer>& customer);
    // The customer line as shown before eliding.
    QString text() const;
    QToolButton* pickButton() const { return m_pick; }
    QToolButton* removeButton() const { return m_remove; }

    // Name and phone joined by " - " when the phone is not empty, else the name; the
    // walk-in text without a customer.
    static QString customerText(const std::optional<Customer>& customer);

signals:
    void pickRequested();
    void removeRequested();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const AppThemeController& m_theme;
    QLabel* m_icon;
    QLabel* m_caption;
    QLabel* m_value;
    QToolButton* m_pick;
    QToolButton* m_remove;
    QColor m_ink;
    QColor m_destructive;
};

} // namespace talvora
