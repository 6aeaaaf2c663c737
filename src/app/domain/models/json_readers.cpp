#include "domain/models/json_readers.h"

#include <limits>

namespace talvora::json_read {

namespace {

const Json& nullJson() {
    static const Json null;
    return null;
}

const Json& emptyArray() {
    static const Json empty = Json::array();
    return empty;
}

const Json* find(const Json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    // ordered_json keeps its members in a vector: a plain scan, without building a std::string key.
    for (const auto& member : object.get_ref<const Json::object_t&>())
        if (member.first == key)
            return &member.second;
    return nullptr;
}

// An optional sign and decimal digits that fit in 64 bits.
std::optional<qint64> parseWhole(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Accumulate the magnitude negatively so that the int64 minimum fits.
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value))
            return std::nullopt;
    }
    if (negative)
        return value;
    if (value == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return -value;
}

// The text of a value as UTF-8, for readers that parse it.
std::string textStd(const Json& value) {
    switch (value.type()) {
    case Json::value_t::string:
        return value.get_ref<const std::string&>();
    case Json::value_t::number_integer:
        return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return shortestNumberTextStd(value.get<double>());
    case Json::value_t::boolean:
        return value.get<bool>() ? "true" : "false";
    case Json::value_t::object:
    case Json::value_t::array:
        return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
    default:
        return {};
    }
}

} // namespace

const Json& given(const Json& object, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys)
        if (const Json* value = find(object, key); value && !value->is_null())
            return *value;
    return nullJson();
}

bool has(const Json& object, std::string_view key) {
    return find(object, key) != nullptr;
}

const Json& asList(const Json& value) {
    if (value.is_array())
        return value;
    if (const Json* results = find(value, "results"); results && results->is_array())
        return *results;
    return emptyArray();
}

Json asList(Json&& value) {
    if (value.is_array())
        return std::move(value);
    if (value.is_object()) {
        const auto results = value.find("results");
        if (results != value.end() && results->is_array())
            return std::move(*results);
    }
    return Json::array();
}

const Json& requireObject(const Json& value) {
    if (!value.is_object())
        throw JsonShapeError(std::string("expected a JSON object, got ") + value.type_name());
    return value;
}

Json asJson(const Json& value) {
    return requireObject(value);
}

Json asJson(Json&& value) {
    requireObject(value);
    return std::move(value);
}

qint64 intOf(const Json& value) {
    switch (value.type()) {
    case Json::value_t::number_integer:
        return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        const auto number = value.get<std::uint64_t>();
        return number <= std::uint64_t(std::numeric_limits<qint64>::max()) ? qint64(number) : 0;
    }
    case Json::value_t::string:
        return parseWhole(value.get_ref<const std::string&>()).value_or(0);
    default:
        // Floats keep a fraction or an exponent in their text, booleans and containers are
        // no digits: none of them is a whole number.
        return 0;
    }
}

QString textOf(const Json& value, const QString& fallback) {
    if (value.is_null())
        return fallback;
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string&>());
    return QString::fromStdString(textStd(value));
}

Decimal moneyOf(const Json& value) {
    switch (value.type()) {
    case Json::value_t::number_integer:
        return Decimal(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return Decimal(value.get<std::uint64_t>());
    case Json::value_t::string:
        return Decimal::parse(std::string_view(value.get_ref<const std::string&>())).value_or(Decimal());
    case Json::value_t::number_float:
        return Decimal::parse(textStd(value)).value_or(Decimal());
    default:
        // null reads as "0"; booleans and containers have no number text.
        return Decimal();
    }
}

bool boolOf(const Json& value) {
    switch (value.type()) {
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return value.get<std::int64_t>() == 1;
    case Json::value_t::number_unsigned:
        return value.get<std::uint64_t>() == 1;
    case Json::value_t::number_float:
        return value.get<double>() == 1.0;
    case Json::value_t::string:
        return value.get_ref<const std::string&>() == "true";
    default:
        return false;
    }
}

Decimal stockOf(const Json& object) {
    return moneyOf(given(
        object, {"warehouse_stock", "stock_level", "stock", "available_stock", "total_stock", "quantity"}));
}

bool outOfStockOf(const Json& object, const Decimal& stock) {
    if (const Json* flag = find(object, "is_out_of_stock"))
        return boolOf(*flag);
    return stock <= Decimal();
}

QString categoryOf(const Json& object) {
    for (std::string_view key :
         {"category", "category_name", "category_title", "product_category", "category_label"}) {
        const Json* value = find(object, key);
        if (!value || value->is_null() || value->is_number())
            continue;
        const QString name = value->is_object() ? textOf(given(*value, {"name", "title"})).trimmed()
                                                : textOf(*value).trimmed();
        if (!name.isEmpty())
            return name;
    }
    return {};
}

QString _firstText(const Json& object) {
    for (std::string_view key : {"email", "username", "name", "full_name"}) {
        const QString text = textOf(given(object, {key})).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

QString _first(const Json& object, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
        const QString text = textOf(given(object, {key}));
        if (!text.isEmpty())
            return text;
    }
    return {};
}

} // namespace talvora::json_read
