/*
 * Reads the session, configuration, payment-method, user and sign-in records. Each fromJson is one
 * template that TALVORA_RECORD_READERS instantiates for the three value views. PosConfig reads its
 * payment methods through readList, and AuthResponse reads its user through User::fromJson, so a
 * nested record is read by the same kind of view as its parent. isOpen and moneyFormat derive
 * their values only from fields already read.
 */
#include "domain/models/session.h"

#include "domain/models/record_readers.h"

#include <algorithm>
#include <limits>

namespace talvora {

using namespace json_read;

bool PosSession::isOpen() const {
    // Case-insensitive, so "OPEN" counts, but surrounding spaces do not: " open" is not open.
    return status.toLower() == u"open";
}

template <typename V> PosSession PosSession::fromJson(const V& value) {
    const auto object = membersOf(requireObject(value));
    PosSession s;
    s.id = intOf(given(object, {"id"}));
    const auto warehouse = given(object, {"warehouse"});
    const bool warehouseIsObject = warehouse.kind() == JsonKind::object;
    // {"warehouse": {"id": 3}} and {"warehouse": 3} both give 3.
    s.warehouseId = warehouseIsObject ? intOf(given(warehouse, {"id"})) : intOf(warehouse);
    // Without "session_number" or "number", the id's text stands in: {"id": 12} gives "12".
    s.number = textOf(given(object, {"session_number", "number", "id"}));
    s.status = textOf(given(object, {"status"}));
    // The object's own name, else "warehouse_name", else a bare id as text. An object
    // without a name is no name itself.
    if (warehouseIsObject) {
        const auto ownName = given(warehouse, {"name"});
        s.warehouseName =
            ownName.kind() == JsonKind::null ? textOf(given(object, {"warehouse_name"})) : textOf(ownName);
    } else {
        // With only {"warehouse": 3}, the name is "3"; with no warehouse at all, it is empty.
        s.warehouseName = textOf(given(object, {"warehouse_name"}), textOf(warehouse));
    }
    s.openedAt = textOf(given(object, {"opened_at", "opening_date"}));
    s.openingBalance = moneyOf(given(object, {"opening_balance"}));
    return s;
}

template <typename V> PaymentMethod PaymentMethod::fromJson(const V& value) {
    const auto& object = requireObject(value);
    PaymentMethod m;
    m.code = textOf(given(object, {"code", "value"}));
    // The label falls back to the code when neither "label" nor "name" is given.
    m.label = textOf(given(object, {"label", "name", "code"}));
    return m;
}

MoneyFormat PosConfig::moneyFormat() const {
    MoneyFormat format;
    // The 64-bit value is clamped before the cast so it cannot wrap: 5000000000 gives the int
    // maximum. A negative count is kept as it is.
    format.decimalPlaces = static_cast<int>(
        std::clamp<qint64>(decimalPlaces, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    format.thousandsSeparator = thousandsSeparator;
    format.decimalSeparator = decimalSeparator;
    format.currencySymbol = currencySymbol;
    return format;
}

template <typename V> PosConfig PosConfig::fromJson(const V& value) {
    const auto object = membersOf(requireObject(value));
    PosConfig c;
    c.tenantName = textOf(given(object, {"tenant_name"}));
    c.currencyCode = textOf(given(object, {"currency_code"}));
    // Falls back to the currency code when no symbol is given.
    c.currencySymbol = textOf(given(object, {"currency_symbol", "currency_code"}));
    // These defaults apply only to a missing or null key; an empty string from the server is kept.
    c.taxName = textOf(given(object, {"tax_name"}), QStringLiteral("Tax"));
    c.decimalSeparator = textOf(given(object, {"decimal_separator"}), QStringLiteral("."));
    c.thousandsSeparator = textOf(given(object, {"thousands_separator"}), QStringLiteral(","));
    c.decimalPlaces = intOf(given(object, {"currency_decimal_places", "decimal_places"}));
    const auto taxRate = given(object, {"tax_rate"});
    // Tax needs both the flag and a non-null "tax_rate"; a rate such as "abc" still enables tax,
    // with a rate of 0.
    c.taxEnabled = boolOf(given(object, {"enable_tax", "tax_enabled"})) && taxRate.kind() != JsonKind::null;
    c.supportsSplitPayment = boolOf(given(object, {"supports_split_payment"}));
    c.allowManualDiscount = boolOf(given(object, {"allow_manual_discount"}));
    c.maxDiscountPercent = moneyOf(given(object, {"max_discount_percent"}));
    c.taxRate = moneyOf(taxRate);
    c.paymentMethods = readList<PaymentMethod>(given(object, {"payment_methods"}));
    return c;
}

template <typename V> User User::fromJson(const V& value) {
    // A User carries only the display name from _firstText.
    return User{_firstText(requireObject(value))};
}

template <typename V> AuthResponse AuthResponse::fromJson(const V& value) {
    const auto& object = requireObject(value);
    const auto nested = given(object, {"tokens"});
    // Tokens come from a nested "tokens" object when there is one, else from the top level.
    const V& tokens = nested.kind() == JsonKind::object ? nested : object;
    const auto token = [&](std::string_view key, std::string_view topLevelKey) {
        const auto found = given(tokens, {key});
        // Each token falls back to its top-level key: a nested object lacking "access" still takes
        // a top-level "access_token".
        return textOf(found.kind() == JsonKind::null ? given(object, {topLevelKey}) : found);
    };
    AuthResponse a;
    a.access = token("access", "access_token");
    a.refresh = token("refresh", "refresh_token");
    // A missing or non-object "user" leaves the default User.
    if (const auto user = given(object, {"user"}); user.kind() == JsonKind::object)
        a.user = User::fromJson(user);
    return a;
}

TALVORA_RECORD_READERS(PosSession)
TALVORA_RECORD_READERS(PaymentMethod)
TALVORA_RECORD_READERS(PosConfig)
TALVORA_RECORD_READERS(User)
TALVORA_RECORD_READERS(AuthResponse)

} // namespace talvora
