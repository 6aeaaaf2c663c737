/*
 * Declares the demo tenant's POS settings with their default values, the payment methods offered
 * at sale and the fixed list of refund methods. It also declares the lookups that find a method by
 * its code.
 */
#pragma once

#include "demo_json.h"

#include "domain/money/decimal.h"

#include <QList>
#include <QString>

namespace talvora::demo {

struct PaymentMethodInfo {
    QString code;
    QString label;
};

// The demo tenant's POS configuration.
struct PosSettings {
    QString tenantName = QStringLiteral("متجر تالفورا التجريبي - Talvora Demo Store");
    QString currencyCode = QStringLiteral("SAR");
    QString currencySymbol = QStringLiteral("ر.س");
    QString taxName = QStringLiteral("ضريبة القيمة المضافة");
    QString taxNumber = QStringLiteral("300012345600003");
    QString deviceSerial = QStringLiteral("TLV-DEMO-0001");
    // Sent as currency_decimal_places; configJson still writes the tax rate text with two places,
    // whatever this holds.
    int decimalPlaces = 2;
    Decimal taxRate = Decimal(15);
    Decimal maxDiscountPercent = Decimal(10);
    bool allowManualDiscount = true;
    bool supportsSplitPayment = true;
    // Written to payment_methods in this order; paymentMethod() matches codes exactly, case
    // included.
    QList<PaymentMethodInfo> paymentMethods = {
        {QStringLiteral("cash"), QStringLiteral("نقدًا")},
        {QStringLiteral("card"), QStringLiteral("بطاقة مدى / Card")},
        {QStringLiteral("split"), QStringLiteral("دفع مقسّم / Split")},
        {QStringLiteral("mobile"), QStringLiteral("Apple Pay / STC Pay")},
    };
    // Wholesale customers pay this share of the list price (items without a promotion).
    Decimal wholesalePercent = Decimal(95);

    Json configJson() const;
    const PaymentMethodInfo* paymentMethod(const QString& code) const;
    Json paymentMethodsJson() const;
};

struct RefundMethodInfo {
    QString code;
    QString label;
};

const QList<RefundMethodInfo>& refundMethods();
// Returns nullptr when no refund method has this code.
const RefundMethodInfo* refundMethod(const QString& code);
// How a sale paid with `paymentCode` is refunded by default.
QString defaultRefundMethod(const QString& paymentCode);

} // namespace talvora::demo
