/*
 * Cart line money and lookups: total() builds on lineGross() and manualDiscountAmount(),
 * linesTotal() adds up every line's total(), and find() matches lines by comparing key(), which
 * keyOf() builds.
 */
#include "state/sale_tab.h"

namespace talvora {

bool LineDiscountType::isValid(const QString& type) {
    return type == none || type == percentage || type == fixed;
}

Decimal CartItem::lineGross() const {
    return unitPrice * Decimal(quantity);
}

Decimal CartItem::manualDiscountAmount() const {
    // For example, a unit price of 10.00 × 3 gives a gross of 30.00, and a value of 15 gives
    // 450.00 ÷ 100 = 4.50.
    if (discountType == LineDiscountType::percentage)
        return (lineGross() * discountValue).dividedBy100();
    // A fixed amount comes off the whole line, not each unit, and is not capped here; total() does
    // the clamping.
    if (discountType == LineDiscountType::fixed)
        return discountValue;
    return Decimal();
}

Decimal CartItem::total() const {
    Decimal result = lineGross() - manualDiscountAmount();
    // A fixed 40.00 on a gross of 30.00 gives −10.00, which is returned as 0.
    return result.isNegative() ? Decimal() : result;
}

bool CartItem::hasManualDiscount() const {
    // A type set with a value of 0 counts as no discount.
    return discountType != LineDiscountType::none && discountValue > Decimal();
}

Decimal CartItem::savings() const {
    if (!originalUnitPrice)
        return Decimal();
    return (*originalUnitPrice - unitPrice) * Decimal(quantity);
}

QString CartItem::key() const {
    return keyOf(productId, variantId);
}

QString CartItem::keyOf(qint64 productId, std::optional<qint64> variantId) {
    // The colon keeps keys apart: product 4 with variant 2 gives "4:2", and product 42 without a
    // variant gives "42:".
    QString text = QString::number(productId) + u':';
    if (variantId)
        text += QString::number(*variantId);
    return text;
}

SaleTab::SaleTab(qint64 id, LocalDateTime createdAt, std::optional<Customer> customer,
                 QList<CartItemPtr> items)
    : items(std::move(items))
    , customer(std::move(customer))
    , m_id(id)
    , m_createdAt(createdAt) {}

void SaleTab::clearLines() {
    items.clear();
    // The lines are gone, so the old key and request no longer fit this sale; the next checkout
    // gets a new key, and recorded goes back to false so the sale is open again.
    checkoutKey.clear();
    checkoutRequest.clear();
    recorded = false;
}

Decimal SaleTab::linesTotal() const {
    Decimal sum;
    for (const CartItemPtr& line : items)
        sum += line->total();
    return sum;
}

qsizetype SaleTab::indexOf(const CartItem* line) const {
    // Compares addresses, so two lines with equal fields are still different lines.
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items.at(i).get() == line)
            return i;
    return -1;
}

// A linear scan that returns the first match as a shared pointer, so the caller keeps that line
// alive.
CartItemPtr SaleTab::find(const QString& key) const {
    for (const CartItemPtr& line : items)
        if (line->key() == key)
            return line;
    return nullptr;
}

} // namespace talvora
