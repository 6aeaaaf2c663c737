#include "domain/money/money_format.h"

#include <algorithm>

namespace talvora {

QString formatMoney(const Decimal& amount, const std::optional<MoneyFormat>& format) {
    if (!format)
        return amount.plain();
    const int places = std::clamp(format->decimalPlaces, 0, MoneyFormat::kMaxDecimalPlaces);
    // fixed() rounds, so 999.995 carries into the integer part before the grouping.
    const QString digits = amount.abs().fixed(places);
    const qsizetype point = places > 0 ? digits.indexOf(u'.') : digits.size();
    const QStringView integerPart = QStringView(digits).left(point);

    QString text;
    text.reserve(digits.size() + integerPart.size() / 3 * format->thousandsSeparator.size() +
                 format->currencySymbol.size() + 4);
    if (amount.isNegative())
        text += u'-';
    for (qsizetype i = 0; i < integerPart.size(); ++i) {
        // A separator before every group of three digits that only whole groups follow.
        if (i > 0 && (integerPart.size() - i) % 3 == 0)
            text += format->thousandsSeparator;
        text += integerPart[i];
    }
    if (places > 0) {
        text += format->decimalSeparator;
        text += QStringView(digits).mid(point + 1);
    }
    text += u' ';
    text += format->currencySymbol;
    return text.trimmed();
}

} // namespace talvora
