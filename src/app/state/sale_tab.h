#pragma once

#include "data/storage/local_date_time.h"
#include "domain/models/catalog.h"
#include "domain/money/decimal.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace talvora {

// The three kinds of manual line discount.
struct LineDiscountType {
    static inline const QString none = QStringLiteral("none");
    static inline const QString percentage = QStringLiteral("percentage");
    static inline const QString fixed = QStringLiteral("fixed");

    // True exactly for "none", "percentage" and "fixed".
    static bool isValid(const QString& type);
};

// One cart line. Lines are objects with an identity: a sale holds them by shared pointer,
// the operations of AppState find "the same line" by address, and a screen or dialog that
// keeps a line keeps it alive even when the sale drops it meanwhile.
struct CartItem {
    qint64 productId = 0;
    std::optional<qint64> variantId;
    // The product name, or product name + " - " + variant name.
    QString name;
    // The price per unit when the line was added.
    Decimal unitPrice;
    // The price before a promotion, shown as a saving.
    std::optional<Decimal> originalUnitPrice;
    QString discountType = LineDiscountType::none;
    // Percent or amount of the manual discount.
    Decimal discountValue;
    qint64 quantity = 1;
    // The stock limit of quantity; none means no limit.
    std::optional<qint64> maxQuantity;

    Decimal lineGross() const;
    // Exact: a percentage keeps every digit of gross × value ÷ 100.
    Decimal manualDiscountAmount() const;
    // Gross less the manual discount, never below 0.
    Decimal total() const;
    bool hasManualDiscount() const;
    // (original − unit) × quantity; 0 without an original price.
    Decimal savings() const;
    // "42:" without a variant, "42:7" with variant 7. Unique within a sale.
    QString key() const;
    static QString keyOf(qint64 productId, std::optional<qint64> variantId);
};

using CartItemPtr = std::shared_ptr<CartItem>;

// One open sale. A copy shares its lines (they are objects, see CartItem).
class SaleTab {
public:
    SaleTab(qint64 id, LocalDateTime createdAt, std::optional<Customer> customer = std::nullopt,
            QList<CartItemPtr> items = {});

    // The sale's number within the session, shown as the tab's name.
    qint64 id() const { return m_id; }
    const LocalDateTime& createdAt() const { return m_createdAt; }

    // In the order added.
    QList<CartItemPtr> items;
    // None for a walk-in sale.
    std::optional<Customer> customer;
    // The Idempotency-Key of this sale's checkout and the request (compact JSON text) it
    // belongs to. Kept for every retry of that very request, across restarts; a different
    // request gets a new key.
    QString checkoutKey;
    QByteArray checkoutRequest;
    // Booked by the server or queued on the device: no longer an open sale, though the
    // receipt page still shows it until the next sale starts.
    bool recorded = false;

    // No lines, no checkout key; a fresh open sale with the same id and customer.
    void clearLines();

    // The sum of the lines' totals (after manual discounts, before tax).
    Decimal linesTotal() const;
    // Index of the line (by identity), or -1.
    qsizetype indexOf(const CartItem* line) const;
    // The line with that key, or null.
    CartItemPtr find(const QString& key) const;

private:
    qint64 m_id;
    LocalDateTime m_createdAt;
};

} // namespace talvora
