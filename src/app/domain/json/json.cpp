/*
 * Turns doubles into their shortest round-trip text, moves strings between UTF-8 and QString, and
 * parses and writes nlohmann documents. parseJson first runs jsonDepthWithin, a cheap byte scan,
 * so a document nested too deeply is refused before any tree exists. shortestNumberTextStd takes
 * the shortest digits from std::to_chars in scientific form and lays them out again in the
 * ECMAScript style.
 */
#include "domain/json/json.h"

#include "domain/json/json_value.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace talvora {

std::string shortestNumberTextStd(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Infinity" : "Infinity";
    // Zero is answered here so that the sign of -0.0 is kept.
    if (value == 0)
        return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits in scientific form: "-d.ddde±x".
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
    const bool negative = scientific.front() == '-';
    const std::size_t e = scientific.find('e');
    std::string digits;
    // The sign and the decimal point are dropped: 12.5 gives "1.25e+01", so digits "125" and
    // exponent 1.
    for (char c : scientific.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
        if (c != '.')
            digits += c;
    int exponent = 0;
    std::string_view exponentText = scientific.substr(e + 1);
    if (exponentText.front() == '+')
        exponentText.remove_prefix(1);
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

    // value = 0.digits × 10^point
    const int point = exponent + 1;
    const int count = static_cast<int>(digits.size());
    std::string text = negative ? "-" : "";
    // A whole number: 10.0 gives digits "1" and point 2, so "1", one padding "0", then ".0",
    // giving "10.0".
    if (point >= count && point <= 21) {
        text += digits;
        text.append(static_cast<std::size_t>(point - count), '0');
        text += ".0";
    } else if (point > 0 && point <= 21) {
        text += digits.substr(0, static_cast<std::size_t>(point));
        text += '.';
        text += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -6 && point <= 0) {
        text += "0.";
        text.append(static_cast<std::size_t>(-point), '0');
        text += digits;
    } else {
        text += digits.front();
        if (count > 1) {
            text += '.';
            text += digits.substr(1);
        }
        text += 'e';
        text += point - 1 < 0 ? '-' : '+';
        text += std::to_string(std::abs(point - 1));
    }
    return text;
}

QString shortestNumberText(double value) {
    return QString::fromLatin1(shortestNumberTextStd(value));
}

QString toQString(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

std::string toUtf8(const QString& text) {
    return text.toStdString();
}

bool jsonDepthWithin(std::string_view text, int maxDepth) {
    int depth = 0;
    const std::size_t size = text.size();
    // Closing brackets only lower the count. Nothing here checks that the brackets pair up.
    for (std::size_t i = 0; i < size; ++i) {
        switch (text[i]) {
        case '"': {
            // Strings are most of the bytes: jump from quote to quote (memchr is fast). The
            // closing quote is the first one after an even run of backslashes.
            const std::size_t start = i + 1;
            std::size_t from = start;
            for (;;) {
                const void* found = std::memchr(text.data() + from, '"', size - from);
                if (!found)
                    return true; // unterminated: nothing deeper follows
                const auto quote = std::size_t(static_cast<const char*>(found) - text.data());
                std::size_t slashes = 0;
                // The count stops at start, so the opening quote's own position is never taken as
                // a backslash. In "a\"b" the first inner quote has one slash (odd) and is skipped.
                while (quote - slashes > start && text[quote - slashes - 1] == '\\')
                    ++slashes;
                if (slashes % 2 == 0) {
                    i = quote;
                    break;
                }
                from = quote + 1;
            }
            break;
        }
        case '[':
        case '{':
            if (++depth > maxDepth)
                return false;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

std::optional<Json> parseJson(std::string_view text) {
    // Refused before parsing: the parser itself copes, but every later copy or dump of the
    // value would recurse once per level.
    if (!jsonDepthWithin(text))
        return std::nullopt;
    // With exceptions off, a syntax error yields a discarded value instead of a throw.
    Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<Json> parseJson(const QByteArray& text) {
    return parseJson(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

const Json& TreeValue::json() const {
    // A missing value gets this static null, so callers always receive a reference that stays
    // valid.
    static const Json null;
    return m_value ? *m_value : null;
}

QByteArray dumpJson(const Json& value) {
    const std::string text = value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace talvora
