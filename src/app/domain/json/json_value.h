#pragma once

#include "domain/json/json.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace talvora {

// What the lenient readers ask of a value, whichever parser read the document: nlohmann
// (TreeValue) or simdjson (DomValue, domain/json/dom_value.h). A value may be missing
// (absent from its object); a missing value reads as null.
enum class JsonKind : std::uint8_t {
    null,
    boolean,
    integer,
    unsignedInteger,
    floating,
    string,
    array,
    object
};

// A value of an nlohmann document, or a missing one. Refers into the document.
class TreeValue {
public:
    TreeValue() = default;
    explicit TreeValue(const Json& value)
        : m_value(&value) {}

    bool present() const { return m_value != nullptr; }
    JsonKind kind() const {
        if (!m_value)
            return JsonKind::null;
        switch (m_value->type()) {
        case Json::value_t::boolean:
            return JsonKind::boolean;
        case Json::value_t::number_integer:
            return JsonKind::integer;
        case Json::value_t::number_unsigned:
            return JsonKind::unsignedInteger;
        case Json::value_t::number_float:
            return JsonKind::floating;
        case Json::value_t::string:
            return JsonKind::string;
        case Json::value_t::array:
            return JsonKind::array;
        case Json::value_t::object:
            return JsonKind::object;
        default:
            return JsonKind::null;
        }
    }
    // Each accessor is for its kind only.
    bool boolean() const { return m_value->get<bool>(); }
    std::int64_t integer() const { return m_value->get<std::int64_t>(); }
    std::uint64_t unsignedInteger() const { return m_value->get<std::uint64_t>(); }
    double floating() const { return m_value->get<double>(); }
    std::string_view string() const { return m_value->get_ref<const std::string&>(); }

    // The member under key; missing when there is none or this is no object. ordered_json
    // keeps its members in a vector: a plain scan, without building a std::string key.
    TreeValue find(std::string_view key) const {
        if (!m_value || !m_value->is_object())
            return {};
        for (const auto& member : m_value->get_ref<const Json::object_t&>())
            if (member.first == key)
                return TreeValue(member.second);
        return {};
    }
    // Calls f with each element of an array, in order.
    template <typename F> void forEach(F&& f) const {
        if (m_value && m_value->is_array())
            for (const Json& element : *m_value)
                f(TreeValue(element));
    }
    std::size_t size() const { return m_value && m_value->is_array() ? m_value->size() : 0; }
    // An array or object as compact JSON (invalid UTF-8 replaced).
    std::string compactText() const {
        return m_value->dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
    }

    // The value itself (a null value when missing).
    const Json& json() const;

private:
    const Json* m_value = nullptr;
};

// A value's members ready for many look-ups: for a tree, the value itself (DomValue has an
// overload of its own).
inline const TreeValue& membersOf(const TreeValue& object) {
    return object;
}

} // namespace talvora
