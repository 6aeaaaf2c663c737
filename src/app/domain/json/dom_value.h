#pragma once

// simdjson's DOM, seen through the same value interface as an nlohmann document
// (json_value.h), so that the lenient readers serve both. Include only where documents are
// read: simdjson.h is a large header.

#include "domain/json/json.h"
#include "domain/json/json_value.h"

#include <simdjson.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

static_assert(kJsonPadding >= simdjson::SIMDJSON_PADDING);

// A value of a simdjson document, or a missing one. Refers into the parser that read it.
class DomValue {
public:
    DomValue() = default;
    explicit DomValue(simdjson::dom::element element)
        : m_element(element)
        , m_present(true) {}

    bool present() const { return m_present; }
    JsonKind kind() const {
        if (!m_present)
            return JsonKind::null;
        switch (m_element.type()) {
        case simdjson::dom::element_type::BOOL:
            return JsonKind::boolean;
        case simdjson::dom::element_type::INT64:
            return JsonKind::integer;
        case simdjson::dom::element_type::UINT64:
            return JsonKind::unsignedInteger;
        case simdjson::dom::element_type::DOUBLE:
            return JsonKind::floating;
        case simdjson::dom::element_type::STRING:
            return JsonKind::string;
        case simdjson::dom::element_type::ARRAY:
            return JsonKind::array;
        case simdjson::dom::element_type::OBJECT:
            return JsonKind::object;
        default:
            return JsonKind::null;
        }
    }
    // Each accessor is for its kind only (else its type's default).
    bool boolean() const { return as<bool>(); }
    std::int64_t integer() const { return as<std::int64_t>(); }
    std::uint64_t unsignedInteger() const { return as<std::uint64_t>(); }
    double floating() const { return as<double>(); }
    std::string_view string() const { return as<std::string_view>(); }

    // The member under key; missing when there is none or this is no object. A key given
    // twice reads as its last value, as nlohmann keeps it.
    DomValue find(std::string_view key) const {
        DomValue found;
        if (kind() != JsonKind::object)
            return found;
        for (const simdjson::dom::key_value_pair member : as<simdjson::dom::object>())
            if (member.key == key)
                found = DomValue(member.value);
        return found;
    }
    template <typename F> void forEach(F&& f) const {
        if (kind() == JsonKind::array)
            for (const simdjson::dom::element element : as<simdjson::dom::array>())
                f(DomValue(element));
    }
    std::size_t size() const { return kind() == JsonKind::array ? as<simdjson::dom::array>().size() : 0; }
    // An array or object as compact JSON, exactly as nlohmann writes the same value.
    std::string compactText() const;

    simdjson::dom::element element() const { return m_element; }
    // The value as T; T's default when it is no T.
    template <typename T> T as() const {
        T value{};
        if (m_element.get(value) != simdjson::SUCCESS)
            return T{};
        return value;
    }

private:
    simdjson::dom::element m_element;
    bool m_present = false;
};

// An object of a simdjson document with its members listed once, for records that look up
// many keys: a look-up scans a small array instead of walking the document.
class DomObject {
public:
    // value must be an object.
    explicit DomObject(const DomValue& value) {
        for (const simdjson::dom::key_value_pair member : value.as<simdjson::dom::object>()) {
            if (m_count < kInline) {
                m_inline[m_count++] = {member.key, member.value};
            } else {
                m_more.push_back({member.key, member.value});
            }
        }
    }
    DomValue find(std::string_view key) const {
        // Backwards: a key given twice reads as its last value.
        for (std::size_t i = m_more.size(); i-- > 0;)
            if (m_more[i].key == key)
                return DomValue(m_more[i].value);
        for (std::size_t i = m_count; i-- > 0;)
            if (m_inline[i].key == key)
                return DomValue(m_inline[i].value);
        return {};
    }

private:
    struct Member {
        std::string_view key;
        simdjson::dom::element value;
    };
    static constexpr std::size_t kInline = 32;
    Member m_inline[kInline];
    std::size_t m_count = 0;
    std::vector<Member> m_more;
};

inline DomObject membersOf(const DomValue& object) {
    return DomObject(object);
}

} // namespace talvora
