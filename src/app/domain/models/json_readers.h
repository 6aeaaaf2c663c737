#pragma once

#include "domain/json/json.h"
#include "domain/money/decimal.h"

#include <QList>
#include <QString>

#include <initializer_list>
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
namespace json_read {

// The value of the first key that the object has with a value other than null; a null
// value when there is none or when `object` is not an object.
const Json& given(const Json& object, std::initializer_list<std::string_view> keys);
// Whether the object has the key, whatever its value (null included).
bool has(const Json& object, std::string_view key);

// A JSON array as it is; the "results" array of a paginated object; else an empty array.
// The lvalue form refers into `value` (no copy of a large catalog); a temporary is moved.
const Json& asList(const Json& value);
Json asList(Json&& value);
// A copy of a JSON object; anything else throws JsonShapeError.
Json asJson(const Json& value);
Json asJson(Json&& value);
// `value` itself when it is an object; anything else throws JsonShapeError.
const Json& requireObject(const Json& value);

// Whole number: a JSON integer as it is; otherwise the value's text must be an optional
// sign and decimal digits within 64 bits; else 0 (so 15.0, "15.0" and "15a" give 0).
qint64 intOf(const Json& value);
// Text: fallback for a missing or null value; a string as it is; numbers in decimal
// (floats by shortestNumberText); "true"/"false"; objects and arrays as compact JSON.
QString textOf(const Json& value, const QString& fallback = {});
// Money: the value's text (the text "0" when missing or null) parsed as a Decimal, 0 when
// that fails. A text keeps its scale ("12.50" has two places).
Decimal moneyOf(const Json& value);
// Flag: true only for JSON true, the number 1 (1.0 too) and the exact text "true".
bool boolOf(const Json& value);

// The first given stock key of a product or variant, as money; 0 when none is given.
Decimal stockOf(const Json& object);
// "is_out_of_stock" when the object has it (null counts as false); else stock <= 0.
bool outOfStockOf(const Json& object, const Decimal& stock);
// The category name of a product; a bare category id is skipped; empty when none.
QString categoryOf(const Json& object);
// The display name of a user: the first of "email", "username", "name", "full_name" that is
// not empty once trimmed, trimmed; empty when none is.
QString _firstText(const Json& object);
// The first of the keys whose text (untrimmed) is not empty; empty when none is.
QString _first(const Json& object, std::initializer_list<std::string_view> keys);

// Every element of asList(value) that is an object, read by Record::fromJson, in order.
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
