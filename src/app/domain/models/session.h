#pragma once

#include "domain/json/json.h"
#include "domain/money/decimal.h"
#include "domain/money/money_format.h"

#include <QList>
#include <QString>

#include <optional>

namespace talvora {

// Records of the account, its configuration and its cash-register sessions. Each fromJson
// throws JsonShapeError when given anything but a JSON object; like the catalog's records,
// it also reads a TreeValue or a DomValue.

// A cash-register session. "warehouse" comes either as an object {"id", "name"} or as a bare id.
struct PosSession {
    qint64 id = 0;
    qint64 warehouseId = 0;
    QString number;
    QString status;
    QString warehouseName;
    // The server's text, unchanged.
    QString openedAt;
    Decimal openingBalance;

    bool isOpen() const;
    static PosSession fromJson(const Json& object);
    template <typename V> static PosSession fromJson(const V& object);
};

struct PaymentMethod {
    QString code;
    QString label;

    static PaymentMethod fromJson(const Json& object);
    template <typename V> static PaymentMethod fromJson(const V& object);
    // Methods are the same when their codes are; the label does not count.
    friend bool operator==(const PaymentMethod& a, const PaymentMethod& b) { return a.code == b.code; }
};

// The configuration of the signed-in account.
struct PosConfig {
    QString tenantName;
    QString currencyCode;
    QString currencySymbol;
    QString taxName = QStringLiteral("Tax");
    QString decimalSeparator = QStringLiteral(".");
    QString thousandsSeparator = QStringLiteral(",");
    qint64 decimalPlaces = 0;
    // True only when the server enables tax and sends a rate.
    bool taxEnabled = false;
    bool supportsSplitPayment = false;
    bool allowManualDiscount = false;
    Decimal maxDiscountPercent;
    Decimal taxRate;
    QList<PaymentMethod> paymentMethods;

    // The display settings of money; decimal places beyond int are clamped (formatMoney
    // clamps them further).
    MoneyFormat moneyFormat() const;
    static PosConfig fromJson(const Json& object);
    template <typename V> static PosConfig fromJson(const V& object);
};

struct User {
    // The first of "email", "username", "name", "full_name" that is not blank, trimmed.
    QString displayName;

    static User fromJson(const Json& object);
    template <typename V> static User fromJson(const V& object);
};

// The answer of the sign-in request: tokens under "tokens", or at the top level as
// "access_token" / "refresh_token".
struct AuthResponse {
    QString access;
    QString refresh;
    std::optional<User> user;

    static AuthResponse fromJson(const Json& object);
    template <typename V> static AuthResponse fromJson(const V& object);
};

} // namespace talvora
