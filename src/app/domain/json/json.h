#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// The JSON value of the whole program: keeps key order, tells integers from floats.
// Strings hold UTF-8.
using Json = nlohmann::ordered_json;

// The shortest text that reads back to the same double, in the ECMAScript layout
// (plain digits for 1e-7 < |v| < 1e21, else "1.5e+21" / "1e-7"), with ".0" after a whole
// number written without an exponent: 12.5 → "12.5", 0.1 → "0.1", 10.0 → "10.0".
// The ".0" keeps a float from passing for a JSON integer: the whole-number reader refuses
// 15.0 as it refuses "15.0", and the money reader still reads it as 15.0.
// NaN and the infinities (never parsed from JSON text) give "NaN", "Infinity", "-Infinity".
QString shortestNumberText(double value);
std::string shortestNumberTextStd(double value);

// UTF-8 std::string (nlohmann's strings) to and from QString.
QString toQString(const std::string& utf8);
std::string toUtf8(const QString& text);

// Spare bytes that a reader of a large JSON text keeps after it (QByteArray::capacity), so
// that the fast parser reads the text in place instead of copying it first.
inline constexpr qsizetype kJsonPadding = 64;

// The deepest nesting of arrays and objects read from outside (server answers, stored
// texts). nlohmann copies and writes values recursively, so a deeper document would
// overflow the stack; real documents stay far below this.
inline constexpr int kMaxJsonDepth = 512;

// False when an array or object in text lies deeper than maxDepth (brackets inside strings
// do not count). One pass over the bytes; says nothing about whether text is JSON.
bool jsonDepthWithin(std::string_view text, int maxDepth = kMaxJsonDepth);

// A document or answer body; none when it is not JSON or nested deeper than kMaxJsonDepth.
std::optional<Json> parseJson(std::string_view text);
std::optional<Json> parseJson(const QByteArray& text);
// Compact UTF-8 text, keys in order; a byte sequence that is not UTF-8 is replaced, never thrown.
QByteArray dumpJson(const Json& value);

} // namespace talvora

// QString goes in and out of Json as a UTF-8 string: Json{{"name", name}}, value.get<QString>()
// (the latter throws nlohmann's type_error for a non-string; lenient reads use textOf).
template <> struct nlohmann::adl_serializer<QString> {
    template <typename BasicJson> static void to_json(BasicJson& json, const QString& text) {
        json = text.toStdString();
    }
    template <typename BasicJson> static void from_json(const BasicJson& json, QString& text) {
        text = QString::fromStdString(json.template get_ref<const typename BasicJson::string_t&>());
    }
};
