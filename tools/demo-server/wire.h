#pragma once

#include "demo_json.h"
#include "http_message.h"

#include "domain/money/decimal.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace talvora::demo {

// A refusal of the request: answered with its status and body, nothing booked.
class ApiError : public std::runtime_error {
public:
    ApiError(int status, Json body);
    static ApiError detail(int status, const QString& text);
    // The {"success": false, "error": ...} form of business-rule refusals.
    static ApiError refused(const QString& text);
    static ApiError field(const QString& name, const QString& text);
    static ApiError notFound() { return detail(404, QStringLiteral("Not found.")); }

    int status() const { return m_status; }
    const Json& body() const { return m_body; }

private:
    int m_status;
    Json m_body;
};

HttpResponse jsonResponse(int status, const Json& body);

std::string utf8(const QString& text);
QString qtext(const Json& value); // a JSON text, or the dump of any other value; "" for null

// Money on the wire. Text: the fixed form with the currency's places, as a decimal
// column of a database serialises it ("12.50"). Number: a JSON number whose text
// reads back to the same decimal; a value a double cannot carry exactly goes as text.
Json moneyText(const Decimal& value, int places = 2);
Json moneyNumber(const Decimal& value);

// Reading amounts sent by a client: a JSON number through its text, or a text.
std::optional<Decimal> decimalOf(const Json& value);
std::optional<qint64> integerOf(const Json& value); // JSON integer, whole number or digit text

// value / divisor rounded half away from zero to `places` (divisor > 0).
Decimal dividedRounded(const Decimal& value, qint64 divisor, int places);
Decimal decimalFromDb(const QString& text);

// Request body as a JSON object, or 400.
Json requestObject(const HttpRequest& request);

// Appends `utf8` as a JSON string, quoted and escaped.
void appendJsonString(QByteArray& out, std::string_view utf8);

// Appends JSON text directly, for answers too large to build as a Json value first
// (a catalog of 100,000 products). Strings are UTF-8 and escaped as JSON requires.
class JsonText {
public:
    explicit JsonText(QByteArray& out)
        : m_out(out) {}

    JsonText& beginObject();
    JsonText& endObject();
    JsonText& beginArray();
    JsonText& endArray();
    JsonText& key(std::string_view name);
    JsonText& string(const QString& text);
    JsonText& stringUtf8(std::string_view utf8);
    JsonText& integer(qint64 value);
    JsonText& boolean(bool value);
    JsonText& null();
    JsonText& value(const Json& value);     // any value, through its dump
    JsonText& number(const Decimal& value); // as moneyNumber
    JsonText& raw(const QByteArray& json);  // a value already written as JSON
    QByteArray& buffer() { return m_out; }

private:
    void separate();

    QByteArray& m_out;
    std::vector<bool> m_first; // per open container: nothing written in it yet
    bool m_afterKey = false;
};

QString nowLocalText(); // "2024-05-01 14:03:22"
QString nowIsoText();   // "2024-05-01T14:03:22+03:00"

} // namespace talvora::demo
