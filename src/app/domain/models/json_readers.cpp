/*
 * Json overloads of the json_read readers, each wrapping its argument in a TreeValue and calling
 * the template. Alongside them are the pieces that are not templates: whole-number parsing, the
 * not-an-object error, and the owning forms of asList and asJson. A returned reference points into
 * the caller's Json or into a shared static empty array, so it lives no longer than the argument.
 */
#include "domain/models/json_readers.h"

#include <iterator>

namespace talvora::json_read {

namespace {

// A function-local static is built once on first use, so the reference asList returns for a
// missing list never dangles.
const Json& emptyArray() {
    static const Json empty = Json::array();
    return empty;
}

} // namespace

std::optional<qint64> parseWhole(std::string_view text) {
    bool negative = false;
    // A lone sign or an empty text reaches the empty check below and gives none.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Accumulate the magnitude negatively so that the int64 minimum fits.
    qint64 value = 0;
    for (char c : text) {
        // Spaces, a fraction or an exponent ("1.5", "1e3") give none.
        if (c < '0' || c > '9')
            return std::nullopt;
        // Each step is checked: "99999999999999999999" overflows and gives none instead of
        // wrapping.
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value))
            return std::nullopt;
    }
    if (negative)
        return value;
    // "9223372036854775808" accumulates to the int64 minimum, whose negation does not fit, so it
    // is rejected; "-9223372036854775808" was already returned above.
    if (value == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return -value;
}

const Json& given(const Json& object, std::initializer_list<std::string_view> keys) {
    return given(TreeValue(object), keys).json();
}

bool has(const Json& object, std::string_view key) {
    return has(TreeValue(object), key);
}

const Json& asList(const Json& value) {
    const TreeValue list = asList(TreeValue(value));
    // A view that is not present means there is no list, so the shared empty array stands in.
    return list.present() ? list.json() : emptyArray();
}

// Moves the array or the "results" array out, and the rest of the object is dropped without a
// copy.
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

void throwNotAnObject(JsonKind kind) {
    // nlohmann's names of the kinds, as the message always had them.
    static constexpr const char* names[] = {"null",   "boolean", "number", "number",
                                            "number", "string",  "array",  "object"};
    // Catches a change in the number of kinds, though not a reordering of them.
    static_assert(std::size(names) == std::size_t(JsonKind::object) + 1);
    throw JsonShapeError(std::string("expected a JSON object, got ") + names[int(kind)]);
}

const Json& requireObject(const Json& value) {
    // Only the check is delegated; the caller's own reference is returned, not the temporary view.
    requireObject(TreeValue(value));
    return value;
}

Json asJson(const Json& value) {
    return requireObject(value);
}

Json asJson(Json&& value) {
    // The check comes before the move, so a rejected value stays intact with the caller.
    requireObject(value);
    return std::move(value);
}

qint64 intOf(const Json& value) {
    return intOf(TreeValue(value));
}

QString textOf(const Json& value, const QString& fallback) {
    return textOf(TreeValue(value), fallback);
}

Decimal moneyOf(const Json& value) {
    return moneyOf(TreeValue(value));
}

bool boolOf(const Json& value) {
    return boolOf(TreeValue(value));
}

Decimal stockOf(const Json& object) {
    return stockOf(TreeValue(object));
}

bool outOfStockOf(const Json& object, const Decimal& stock) {
    return outOfStockOf(TreeValue(object), stock);
}

QString categoryOf(const Json& object) {
    return categoryOf(TreeValue(object));
}

QString _firstText(const Json& object) {
    return _firstText(TreeValue(object));
}

QString _first(const Json& object, std::initializer_list<std::string_view> keys) {
    return _first(TreeValue(object), keys);
}

} // namespace talvora::json_read
