/*
 * Helpers shared by the demo server's handlers. ApiError carries a refusal's status and JSON body,
 * and jsonResponse serialises an answer. The money helpers move between Decimal and JSON without
 * binary rounding. requestObject checks and parses an incoming body, and JsonText streams JSON
 * straight into a buffer, tracking for each open container whether a comma is due.
 */
#include "wire.h"

#include <QDateTime>

#include <boost/multiprecision/cpp_int.hpp>

namespace talvora::demo {

ApiError::ApiError(int status, Json body)
    : std::runtime_error("api error " + std::to_string(status))
    , m_status(status)
    , m_body(std::move(body)) {}

ApiError ApiError::detail(int status, const QString& text) {
    return ApiError(status, Json{{"detail", utf8(text)}});
}

ApiError ApiError::refused(const QString& text) {
    return ApiError(400, Json{{"success", false}, {"error", utf8(text)}});
}

ApiError ApiError::field(const QString& name, const QString& text) {
    // This is the field-error form, {"name": ["text"]}: one message under the field's name.
    return ApiError(400, Json{{utf8(name), Json::array({utf8(text)})}});
}

HttpResponse jsonResponse(int status, const Json& body) {
    HttpResponse r;
    r.status = status;
    r.contentType = "application/json";
    // The replace handler turns invalid UTF-8 in strings into U+FFFD instead of throwing during
    // the dump.
    r.body = QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
    return r;
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

QString qtext(const Json& value) {
    if (value.is_null())
        return {};
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Numbers, booleans, arrays and objects come back as their JSON text, so 5 gives "5".
    return QString::fromStdString(value.dump());
}

Json moneyText(const Decimal& value, int places) {
    return utf8(value.fixed(places));
}

Json moneyNumber(const Decimal& value) {
    // 10 goes as the integer 10. 12.5 becomes the double 12.5, whose text "12.5" parses back
    // equal, so it goes as a number. A value with more digits than a double holds fails that round
    // trip and goes as plain text.
    if (auto whole = value.toInt64IfWhole())
        return *whole;
    const double d = value.toDouble();
    const Json number = d;
    const auto back = Decimal::parse(number.dump());
    if (back && *back == value)
        return number;
    return value.plainStd();
}

std::optional<Decimal> decimalOf(const Json& value) {
    if (value.is_number())
        return Decimal::parse(value.dump());
    if (value.is_string())
        return Decimal::parse(QString::fromStdString(value.get<std::string>()).trimmed());
    return std::nullopt;
}

std::optional<qint64> integerOf(const Json& value) {
    if (value.is_number_integer())
        return value.get<qint64>();
    // 3.0 and "12" give 3 and 12; "12.5", booleans and other types give none.
    if (value.is_number_float() || value.is_string()) {
        const auto d = decimalOf(value);
        if (d)
            if (auto whole = d->toInt64IfWhole())
                return *whole;
    }
    return std::nullopt;
}

Decimal dividedRounded(const Decimal& value, qint64 divisor, int places) {
    using boost::multiprecision::cpp_int;
    // The value scaled to whole units of 10^-(places+1), then one more digit of care
    // for the half-away-from-zero rounding.
    const int scale = std::max(value.scale(), 0);
    const QString fixed = value.fixed(scale);
    // The sign is set aside and the rounding works on the magnitude, which makes halves round away
    // from zero. Example: -0.15 / 1 to 1 place gives digits "15", numerator 150 and denominator
    // 100, so quotient 1 and remainder 50; 100 >= 100 rounds up to 2, giving "-0.2".
    const bool negative = fixed.startsWith('-');
    QString digits = fixed;
    digits.remove('-').remove('.');
    // cpp_int reads a leading 0 as octal: 0.95 would fail and 0.75 would read as 61.
    while (digits.size() > 1 && digits.startsWith('0'))
        digits.remove(0, 1);
    cpp_int numerator(digits.toStdString());
    cpp_int denominator = divisor;
    // value = numerator / 10^scale; result units are 10^-places.
    for (int i = 0; i < places; ++i)
        numerator *= 10;
    for (int i = 0; i < scale; ++i)
        denominator *= 10;
    cpp_int quotient = numerator / denominator;
    const cpp_int remainder = numerator % denominator;
    // Rounds up when the remainder is at least half the divisor. Example: 10.00 / 3 to 2 places is
    // 100000 / 300, quotient 333 and remainder 100; 200 < 300, so the result is 3.33.
    if (remainder * 2 >= denominator)
        quotient += 1;
    std::string text = quotient.str();
    if (places > 0) {
        // Pads a short quotient so a digit stays before the point: quotient 1 with 2 places
        // becomes "001", then "0.01".
        if (int(text.size()) <= places)
            text.insert(0, std::string(places - text.size() + 1, '0'));
        text.insert(text.size() - places, ".");
    }
    // A negative value that rounds to zero gives "0", not "-0".
    if (negative && quotient != 0)
        text.insert(0, "-");
    return *Decimal::parse(text);
}

Decimal decimalFromDb(const QString& text) {
    const auto d = Decimal::parse(text);
    if (!d)
        throw std::runtime_error("bad decimal in the database: " + text.toStdString());
    return *d;
}

Json requestObject(const HttpRequest& request) {
    // The prefix match is made on the lower-cased header, so "Application/JSON; charset=utf-8" is
    // accepted.
    if (!request.header("content-type").toLower().startsWith("application/json"))
        throw ApiError::detail(415, QStringLiteral("Unsupported media type \"%1\" in request.")
                                        .arg(QString::fromLatin1(request.header("content-type"))));
    // With exceptions off, bad text is marked as discarded instead of throwing.
    Json body = Json::parse(request.body.toStdString(), nullptr, false);
    if (body.is_discarded())
        throw ApiError::detail(400, QStringLiteral("JSON parse error."));
    if (!body.is_object())
        throw ApiError::detail(400, QStringLiteral("Invalid data. Expected a dictionary."));
    return body;
}

void JsonText::separate() {
    // The value right after a key takes no comma; the key itself already counted as the
    // container's first item.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_first.empty()) {
        if (!m_first.back())
            m_out += ',';
        m_first.back() = false;
    }
}

JsonText& JsonText::beginObject() {
    separate();
    m_out += '{';
    m_first.push_back(true);
    return *this;
}

JsonText& JsonText::endObject() {
    m_out += '}';
    m_first.pop_back();
    return *this;
}

JsonText& JsonText::beginArray() {
    separate();
    m_out += '[';
    m_first.push_back(true);
    return *this;
}

JsonText& JsonText::endArray() {
    m_out += ']';
    m_first.pop_back();
    return *this;
}

JsonText& JsonText::key(std::string_view name) {
    stringUtf8(name);
    m_out += ':';
    m_afterKey = true;
    return *this;
}

JsonText& JsonText::string(const QString& text) {
    return stringUtf8(text.toStdString());
}

void appendJsonString(QByteArray& out, std::string_view utf8) {
    static const char* const hex = "0123456789abcdef";
    out += '"';
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        // Only the quote, the backslash and control bytes below 0x20 are escaped; bytes from 0x80
        // pass through, so the UTF-8 is written as is.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    out += '"';
}

JsonText& JsonText::stringUtf8(std::string_view utf8) {
    separate();
    appendJsonString(m_out, utf8);
    return *this;
}

JsonText& JsonText::integer(qint64 value) {
    separate();
    m_out += QByteArray::number(value);
    return *this;
}

JsonText& JsonText::boolean(bool value) {
    separate();
    m_out += value ? "true" : "false";
    return *this;
}

JsonText& JsonText::null() {
    separate();
    m_out += "null";
    return *this;
}

JsonText& JsonText::value(const Json& value) {
    separate();
    m_out += QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    return *this;
}

JsonText& JsonText::number(const Decimal& value) {
    // Whole values are written directly as integers; others go through moneyNumber and its dump.
    if (const auto whole = value.toInt64IfWhole())
        return integer(*whole);
    return this->value(moneyNumber(value));
}

JsonText& JsonText::raw(const QByteArray& json) {
    separate();
    m_out += json;
    return *this;
}

QString nowLocalText() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString nowIsoText() {
    // Converting to an explicit offset from UTC makes ISODate append the local offset instead of
    // writing no zone.
    return QDateTime::currentDateTime()
        .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
        .toString(Qt::ISODate);
}

} // namespace talvora::demo
