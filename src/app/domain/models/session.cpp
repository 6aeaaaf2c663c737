#include "domain/models/session.h"

#include "domain/models/json_readers.h"

#include <algorithm>
#include <limits>

namespace talvora {

using namespace json_read;

bool PosSession::isOpen() const {
    return status.toLower() == u"open";
}

PosSession PosSession::fromJson(const Json& object) {
    requireObject(object);
    PosSession s;
    s.id = intOf(given(object, {"id"}));
    const Json& warehouse = given(object, {"warehouse"});
    s.warehouseId = warehouse.is_object() ? intOf(given(warehouse, {"id"})) : intOf(warehouse);
    s.number = textOf(given(object, {"session_number", "number", "id"}));
    s.status = textOf(given(object, {"status"}));
    // The object's own name, else "warehouse_name", else a bare id as text. An object
    // without a name is no name itself.
    const Json& ownName = warehouse.is_object() ? given(warehouse, {"name"}) : warehouse;
    if (warehouse.is_object())
        s.warehouseName = textOf(ownName.is_null() ? given(object, {"warehouse_name"}) : ownName);
    else
        s.warehouseName = textOf(given(object, {"warehouse_name"}), textOf(warehouse));
    s.openedAt = textOf(given(object, {"opened_at", "opening_date"}));
    s.openingBalance = moneyOf(given(object, {"opening_balance"}));
    return s;
}

PaymentMethod PaymentMethod::fromJson(const Json& object) {
    requireObject(object);
    PaymentMethod m;
    m.code = textOf(given(object, {"code", "value"}));
    m.label = textOf(given(object, {"label", "name", "code"}));
    return m;
}

MoneyFormat PosConfig::moneyFormat() const {
    MoneyFormat format;
    format.decimalPlaces = static_cast<int>(
        std::clamp<qint64>(decimalPlaces, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    format.thousandsSeparator = thousandsSeparator;
    format.decimalSeparator = decimalSeparator;
    format.currencySymbol = currencySymbol;
    return format;
}

PosConfig PosConfig::fromJson(const Json& object) {
    requireObject(object);
    PosConfig c;
    c.tenantName = textOf(given(object, {"tenant_name"}));
    c.currencyCode = textOf(given(object, {"currency_code"}));
    c.currencySymbol = textOf(given(object, {"currency_symbol", "currency_code"}));
    c.taxName = textOf(given(object, {"tax_name"}), QStringLiteral("Tax"));
    c.decimalSeparator = textOf(given(object, {"decimal_separator"}), QStringLiteral("."));
    c.thousandsSeparator = textOf(given(object, {"thousands_separator"}), QStringLiteral(","));
    c.decimalPlaces = intOf(given(object, {"currency_decimal_places", "decimal_places"}));
    const Json& taxRate = given(object, {"tax_rate"});
    c.taxEnabled = boolOf(given(object, {"enable_tax", "tax_enabled"})) && !taxRate.is_null();
    c.supportsSplitPayment = boolOf(given(object, {"supports_split_payment"}));
    c.allowManualDiscount = boolOf(given(object, {"allow_manual_discount"}));
    c.maxDiscountPercent = moneyOf(given(object, {"max_discount_percent"}));
    c.taxRate = moneyOf(taxRate);
    c.paymentMethods = readList<PaymentMethod>(given(object, {"payment_methods"}));
    return c;
}

User User::fromJson(const Json& object) {
    requireObject(object);
    return User{_firstText(object)};
}

AuthResponse AuthResponse::fromJson(const Json& object) {
    requireObject(object);
    const Json& nested = given(object, {"tokens"});
    const Json& tokens = nested.is_object() ? nested : object;
    const auto token = [&](std::string_view key, std::string_view topLevelKey) {
        const Json& value = given(tokens, {key});
        return textOf(value.is_null() ? given(object, {topLevelKey}) : value);
    };
    AuthResponse a;
    a.access = token("access", "access_token");
    a.refresh = token("refresh", "refresh_token");
    if (const Json& user = given(object, {"user"}); user.is_object())
        a.user = User::fromJson(user);
    return a;
}

} // namespace talvora
