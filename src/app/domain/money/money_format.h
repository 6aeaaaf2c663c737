#pragma once

#include "domain/money/decimal.h"

#include <QString>

#include <optional>

namespace talvora {

// The display settings of money, from the account's configuration.
struct MoneyFormat {
    // Fraction digits shown. Outside [0, kMaxDecimalPlaces] the display uses the nearer bound:
    // no currency has more, and a wild server value must not make every price megabytes long.
    static constexpr int kMaxDecimalPlaces = 18;

    int decimalPlaces = 0;
    QString thousandsSeparator = QStringLiteral(",");
    QString decimalSeparator = QStringLiteral(".");
    QString currencySymbol;
};

// Money text for display: with no format, the plain text (12.5). Otherwise the magnitude
// rounded half away from zero to the format's places, grouped by threes, "-" when the
// unrounded amount is below zero, then a blank and the symbol, trimmed at both ends:
// 1234567.891 → "1,234,567.89 SAR", -0.001 → "-0.00 SAR".
QString formatMoney(const Decimal& amount, const std::optional<MoneyFormat>& format);

} // namespace talvora
