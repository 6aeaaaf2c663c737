/*
 * Turns the PosSettings values into the JSON the till reads as its configuration, and looks up
 * payment and refund methods by code. Each lookup walks its list in order and returns a pointer
 * into that list, or nullptr when no code matches. The refund methods live in one static list
 * built on first use. A sale's payment code maps to a default refund code through fixed rules.
 */
#include "settings.h"

#include "wire.h"

namespace talvora::demo {

Json PosSettings::configJson() const {
    // The separators and enable_tax are fixed here rather than read from the settings. tax_rate
    // goes as text with two places ("15.00"), while max_discount_percent goes as a number (10).
    return Json{
        {"tenant_name", utf8(tenantName)},
        {"currency_code", utf8(currencyCode)},
        {"currency_symbol", utf8(currencySymbol)},
        {"tax_name", utf8(taxName)},
        {"tax_number", utf8(taxNumber)},
        {"decimal_separator", "."},
        {"thousands_separator", ","},
        {"currency_decimal_places", decimalPlaces},
        {"enable_tax", true},
        {"tax_rate", moneyText(taxRate)},
        {"supports_split_payment", supportsSplitPayment},
        {"allow_manual_discount", allowManualDiscount},
        {"max_discount_percent", moneyNumber(maxDiscountPercent)},
        {"payment_methods", paymentMethodsJson()},
    };
}

// The pointer points into paymentMethods, so it stays valid only while that list is not changed.
const PaymentMethodInfo* PosSettings::paymentMethod(const QString& code) const {
    for (const PaymentMethodInfo& m : paymentMethods)
        if (m.code == code)
            return &m;
    return nullptr;
}

Json PosSettings::paymentMethodsJson() const {
    Json list = Json::array();
    for (const PaymentMethodInfo& m : paymentMethods)
        list.push_back({{"code", utf8(m.code)}, {"label", utf8(m.label)}});
    return list;
}

const QList<RefundMethodInfo>& refundMethods() {
    static const QList<RefundMethodInfo> methods = {
        {QStringLiteral("cash"), QStringLiteral("نقدًا")},
        {QStringLiteral("bank_transfer"), QStringLiteral("تحويل بنكي")},
        {QStringLiteral("credit_card"), QStringLiteral("بطاقة")},
        {QStringLiteral("mobile"), QStringLiteral("دفع عبر الجوال")},
        {QStringLiteral("credit"), QStringLiteral("رصيد للعميل")},
    };
    return methods;
}

const RefundMethodInfo* refundMethod(const QString& code) {
    for (const RefundMethodInfo& m : refundMethods())
        if (m.code == code)
            return &m;
    return nullptr;
}

// Only "card" and "mobile" get their own refund method; every other code, "split" and unknown
// codes included, falls back to cash.
QString defaultRefundMethod(const QString& paymentCode) {
    if (paymentCode == QLatin1String("card"))
        return QStringLiteral("credit_card");
    if (paymentCode == QLatin1String("mobile"))
        return QStringLiteral("mobile");
    return QStringLiteral("cash");
}

} // namespace talvora::demo
