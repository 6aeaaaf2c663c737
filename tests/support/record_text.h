/*
 * Each describe overload joins a fixed list of a record's fields with '|', so two records give
 * equal texts only when every listed field agrees, and a field left out of a list is never
 * compared. Decimals pass through money(), which appends the scale, so equal amounts held at
 * scales 1 and 2 still differ. Optional fields pass through opt(), which writes "none" when empty.
 * describeAll maps a list through the matching overload and keeps its order.
 */
#pragma once

// Every field of a record as one text (decimals with their scale), for comparing records
// read in different ways.

#include "domain/models/models.h"

#include <QStringList>

#include <optional>
#include <type_traits>

namespace talvora::test {

// A decimal of scale 2 gives its plain text followed by "/2".
inline QString money(const Decimal& d) {
    return d.plain() + u'/' + QString::number(d.scale());
}

// A Decimal inside goes through money(); any other T must be a type QString::number accepts.
template <typename T> QString opt(const std::optional<T>& value) {
    if (!value)
        return u"none"_qs;
    if constexpr (std::is_same_v<T, Decimal>)
        return money(*value);
    else
        return QString::number(*value);
}

// Every field of a record, as text (decimals with their scale).
inline QString describe(const Product& p) {
    // Booleans go through QString::number as 1 or 0. The order of this list is the order compared,
    // so a new Product field needs a place here or differences in it pass unseen.
    return QStringList{QString::number(p.id),
                       p.name,
                       p.barcode,
                       p.category,
                       p.imageUrl,
                       money(p.price),
                       money(p.stock),
                       QString::number(p.hasVariants),
                       QString::number(p.outOfStock),
                       opt(p.originalPrice),
                       QString::number(p.hasDiscount),
                       p.discountPercent,
                       opt(p.promotionId)}
        .join(u'|');
}
// parentId goes through opt(), so a root category ends in "none".
inline QString describe(const ProductCategory& c) {
    return QStringList{QString::number(c.id), c.name, opt(c.parentId)}.join(u'|');
}
inline QString describe(const ProductVariant& v) {
    return QStringList{QString::number(v.id), v.name, money(v.price), money(v.stock),
                       QString::number(v.outOfStock)}
        .join(u'|');
}
inline QString describe(const Customer& c) {
    return QStringList{QString::number(c.id), c.name, c.phone, c.email}.join(u'|');
}
// Only id and name are compared for a warehouse.
inline QString describe(const Warehouse& w) {
    return QString::number(w.id) + u'|' + w.name;
}
inline QString describe(const PosSession& s) {
    return QStringList{QString::number(s.id),
                       QString::number(s.warehouseId),
                       s.number,
                       s.status,
                       s.warehouseName,
                       s.openedAt,
                       money(s.openingBalance)}
        .join(u'|');
}
// A payment method is compared by code and label only.
inline QString describe(const PaymentMethod& m) {
    return m.code + u'=' + m.label;
}
inline QString describe(const PosConfig& c) {
    QStringList methods;
    // Methods are joined with commas in list order, so the same methods in another order compare
    // as different.
    for (const PaymentMethod& m : c.paymentMethods)
        methods << describe(m);
    return QStringList{c.tenantName,
                       c.currencyCode,
                       c.currencySymbol,
                       c.taxName,
                       c.decimalSeparator,
                       c.thousandsSeparator,
                       QString::number(c.decimalPlaces),
                       QString::number(c.taxEnabled),
                       QString::number(c.supportsSplitPayment),
                       QString::number(c.allowManualDiscount),
                       money(c.maxDiscountPercent),
                       money(c.taxRate),
                       methods.join(u',')}
        .join(u'|');
}
inline QString describe(const AuthResponse& a) {
    // A missing user gives "no user" in place of a display name.
    return QStringList{a.access, a.refresh, a.user ? a.user->displayName : u"no user"_qs}.join(u'|');
}
inline QString describe(const CheckoutResponse& r) {
    return QStringList{QString::number(r.success), r.receiptNumber,     QString::number(r.invoiceId),
                       money(r.totalAmount),       money(r.paidAmount), money(r.changeAmount)}
        .join(u'|');
}

// The overload is chosen at compile time, so Record must have a describe overload.
template <typename Record> QStringList describeAll(const QList<Record>& records) {
    QStringList texts;
    for (const Record& record : records)
        texts.append(describe(record));
    return texts;
}

} // namespace talvora::test
