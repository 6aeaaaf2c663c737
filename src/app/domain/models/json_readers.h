#pragma once

#include "domain/json/json.h"
#include "domain/json/json_value.h"
#include "domain/money/decimal.h"

#include <QList>
#include <QString>

#include <concepts>
#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace talvora {

// A value that is not a JSON object where one is required (a web page, an array...).
// Deliberately not an ApiException: callers show it as an unexpected error.
class JsonShapeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lenient readers of the server's JSON. Inside an object nothing fails: a missing, null or
// oddly typed value gives the reader's default. A missing value is passed as a null Json.
//
// Each reader is written once, as a template over a value view (TreeValue for an nlohmann
// document, DomValue for a simdjson one), so every record reads the same whichever parser
// read its bytes. The overloads on Json are the same readers on a TreeValue.
namespace json_read {

// A parsed value: its kind, its scalars, its members and elements.
template <typename V>
concept JsonView = requires(const V& v, std::string_view key) {
    { v.kind() } -> std::same_as<JsonKind>;
    { v.present() } -> std::same_as<bool>;
    { v.string() } -> std::convertible_to<std::string_view>;
    { v.compactText() } -> std::convertible_to<std::string>;
};
// Something whose members can be looked up by key: a value, or an object indexed for many
// look-ups (DomObject).
template <typename O>
concept JsonObjectView = requires(const O& o, std::string_view key) {
    { o.find(key) } -> JsonView;
};

// The value of the first key that the object has with a value other than null; a null
// value when there is none or when `object` is not an object.
const Json& given(const Json& object, std::initializer_list<std::string_view> keys);
template <JsonObjectView O> auto given(const O& object, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys)
        if (const auto value = object.find(key); value.kind() != JsonKind::null)
            return value;
    return decltype(object.find(std::string_view())){};
}
// Whether the object has the key, whatever its value (null included).
bool has(const Json& object, std::string_view key);
template <JsonObjectView O> bool has(const O& object, std::string_view key) {
    return object.find(key).present();
}

// A JSON array as it is; the "results" array of a paginated object; else an empty array.
// The lvalue form refers into `value` (no copy of a large catalog); a temporary is moved.
const Json& asList(const Json& value);
Json asList(Json&& value);
template <JsonView V> V asList(const V& value) {
    if (value.kind() == JsonKind::array)
        return value;
    if (value.kind() == JsonKind::object)
        if (const V results = value.find("results"); results.kind() == JsonKind::array)
            return results;
    return V{}; // missing: no elements
}
// A copy of a JSON object; anything else throws JsonShapeError.
Json asJson(const Json& value);
Json asJson(Json&& value);
// `value` itself when it is an object; anything else throws JsonShapeError.
const Json& requireObject(const Json& value);
[[noreturn]] void throwNotAnObject(JsonKind kind);
template <JsonView V> const V& requireObject(const V& value) {
    if (value.kind() != JsonKind::object)
        throwNotAnObject(value.kind());
    return value;
}

// An optional sign and decimal digits that fit in 64 bits.
std::optional<qint64> parseWhole(std::string_view text);

// Whole number: a JSON integer as it is; otherwise the value's text must be an optional
// sign and decimal digits within 64 bits; else 0 (so 15.0, "15.0" and "15a" give 0).
qint64 intOf(const Json& value);
template <JsonView V> qint64 intOf(const V& value) {
    switch (value.kind()) {
    case JsonKind::integer:
        return value.integer();
    case JsonKind::unsignedInteger: {
        const auto number = value.unsignedInteger();
        return number <= std::uint64_t(std::numeric_limits<qint64>::max()) ? qint64(number) : 0;
    }
    case JsonKind::string:
        return parseWhole(value.string()).value_or(0);
    default:
        // Floats keep a fraction or an exponent in their text, booleans and containers are
        // no digits: none of them is a whole number.
        return 0;
    }
}

// The text of a value as UTF-8: numbers in decimal (floats by shortestNumberText),
// "true"/"false", arrays and objects as compact JSON; empty for null.
template <JsonView V> std::string textStd(const V& value) {
    switch (value.kind()) {
    case JsonKind::string:
        return std::string(value.string());
    case JsonKind::integer:
        return std::to_string(value.integer());
    case JsonKind::unsignedInteger:
        return std::to_string(value.unsignedInteger());
    case JsonKind::floating:
        return shortestNumberTextStd(value.floating());
    case JsonKind::boolean:
        return value.boolean() ? "true" : "false";
    case JsonKind::array:
    case JsonKind::object:
        return value.compactText();
    default:
        return {};
    }
}

// Text: fallback for a missing or null value; a string as it is; numbers in decimal
// (floats by shortestNumberText); "true"/"false"; objects and arrays as compact JSON.
QString textOf(const Json& value, const QString& fallback = {});
template <JsonView V> QString textOf(const V& value, const QString& fallback = {}) {
    switch (value.kind()) {
    case JsonKind::null:
        return fallback;
    case JsonKind::string: {
        const std::string_view text = value.string();
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    default:
        return QString::fromStdString(textStd(value));
    }
}

// Money: the value's text (the text "0" when missing or null) parsed as a Decimal, 0 when
// that fails. A text keeps its scale ("12.50" has two places).
Decimal moneyOf(const Json& value);
template <JsonView V> Decimal moneyOf(const V& value) {
    switch (value.kind()) {
    case JsonKind::integer:
        return Decimal(value.integer());
    case JsonKind::unsignedInteger:
        return Decimal(value.unsignedInteger());
    case JsonKind::string:
        return Decimal::parse(value.string()).value_or(Decimal());
    case JsonKind::floating:
        // Neither parser keeps a number's own text: a float reads as its shortest text.
        return Decimal::parse(shortestNumberTextStd(value.floating())).value_or(Decimal());
    default:
        // null reads as "0"; booleans and containers have no number text.
        return Decimal();
    }
}

// Flag: true only for JSON true, the number 1 (1.0 too) and the exact text "true".
bool boolOf(const Json& value);
template <JsonView V> bool boolOf(const V& value) {
    switch (value.kind()) {
    case JsonKind::boolean:
        return value.boolean();
    case JsonKind::integer:
        return value.integer() == 1;
    case JsonKind::unsignedInteger:
        return value.unsignedInteger() == 1;
    case JsonKind::floating:
        return value.floating() == 1.0;
    case JsonKind::string:
        return value.string() == "true";
    default:
        return false;
    }
}

// The first given stock key of a product or variant, as money; 0 when none is given.
Decimal stockOf(const Json& object);
template <JsonObjectView O> Decimal stockOf(const O& object) {
    return moneyOf(given(
        object, {"warehouse_stock", "stock_level", "stock", "available_stock", "total_stock", "quantity"}));
}

// "is_out_of_stock" when the object has it (null counts as false); else stock <= 0.
bool outOfStockOf(const Json& object, const Decimal& stock);
template <JsonObjectView O> bool outOfStockOf(const O& object, const Decimal& stock) {
    if (const auto flag = object.find("is_out_of_stock"); flag.present())
        return boolOf(flag);
    return stock <= Decimal();
}

// The category name of a product; a bare category id is skipped; empty when none.
QString categoryOf(const Json& object);
template <JsonObjectView O> QString categoryOf(const O& object) {
    for (std::string_view key :
         {"category", "category_name", "category_title", "product_category", "category_label"}) {
        const auto value = object.find(key);
        const JsonKind kind = value.kind();
        if (kind == JsonKind::null || kind == JsonKind::integer || kind == JsonKind::unsignedInteger ||
            kind == JsonKind::floating)
            continue;
        const QString name = kind == JsonKind::object ? textOf(given(value, {"name", "title"})).trimmed()
                                                      : textOf(value).trimmed();
        if (!name.isEmpty())
            return name;
    }
    return {};
}

// The display name of a user: the first of "email", "username", "name", "full_name" that is
// not empty once trimmed, trimmed; empty when none is.
QString _firstText(const Json& object);
template <JsonObjectView O> QString _firstText(const O& object) {
    for (std::string_view key : {"email", "username", "name", "full_name"}) {
        const QString text = textOf(given(object, {key})).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

// The first of the keys whose text (untrimmed) is not empty; empty when none is.
QString _first(const Json& object, std::initializer_list<std::string_view> keys);
template <JsonObjectView O> QString _first(const O& object, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
        const QString text = textOf(given(object, {key}));
        if (!text.isEmpty())
            return text;
    }
    return {};
}

// Calls f with every element of asList(value) that is an object, in order.
template <JsonView V, typename F> void forEachObject(const V& value, F&& f) {
    asList(value).forEach([&](const auto& element) {
        if (element.kind() == JsonKind::object)
            f(element);
    });
}

// Every element of asList(value) that is an object, read by Record::fromJson, in order.
template <typename Record, JsonView V> QList<Record> readList(const V& value) {
    const V list = asList(value);
    QList<Record> records;
    records.reserve(qsizetype(list.size()));
    forEachObject(list, [&](const auto& element) { records.append(Record::fromJson(element)); });
    return records;
}
// The Json form hands each element over as a Json (records that keep their object whole).
template <typename Record> QList<Record> readList(const Json& value) {
    const Json& list = asList(value);
    QList<Record> records;
    records.reserve(static_cast<qsizetype>(list.size()));
    for (const Json& element : list)
        if (element.is_object())
            records.append(Record::fromJson(element));
    return records;
}

} // namespace json_read
} // namespace talvora
