#pragma once

// The reading of a JSON text into records, for answers of any size: no tree of the whole
// text is built. The top of the document (the root, and the members of a root object) is
// split once; each element of its arrays and each of its other members is then read by
// simdjson's DOM on its own, as the readers reach it. A 36 MB catalog so takes a few MB of
// parser memory beside its records, instead of a document tree twice its size. Include only
// where texts are read: simdjson.h is a large header.

#include "domain/json/dom_value.h"
#include "domain/json/json.h"
#include "domain/json/json_value.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace talvora {

class JsonTextParts;

// A value of a text read by readJsonText, or a missing one: the root, a member of a root
// object, an array of the top (read element by element), or any value inside those (a
// DomValue). Refers into the parts, which live while readJsonText's reader runs.
class JsonPart {
public:
    JsonPart() = default;

    bool present() const {
        return m_shape != Shape::missing && (m_shape != Shape::value || m_value.present());
    }
    JsonKind kind() const {
        switch (m_shape) {
        case Shape::object:
            return JsonKind::object;
        case Shape::list:
            return JsonKind::array;
        case Shape::value:
            return m_value.kind();
        default:
            return JsonKind::null;
        }
    }
    bool boolean() const { return m_value.boolean(); }
    std::int64_t integer() const { return m_value.integer(); }
    std::uint64_t unsignedInteger() const { return m_value.unsignedInteger(); }
    double floating() const { return m_value.floating(); }
    std::string_view string() const { return m_value.string(); }

    // A key given twice reads as its last value, as nlohmann keeps it.
    JsonPart find(std::string_view key) const;
    // The elements of an array of the top are read one at a time, each by the same parser:
    // an element passed to f is valid until f returns.
    template <typename F> void forEach(F&& f) const;
    std::size_t size() const;
    std::string compactText() const;

private:
    friend class JsonTextParts;
    enum class Shape : std::uint8_t { missing, object, list, value };
    JsonPart(JsonTextParts* parts, Shape shape, std::size_t list = 0, DomValue value = {})
        : m_parts(parts)
        , m_shape(shape)
        , m_list(list)
        , m_value(value) {}

    JsonTextParts* m_parts = nullptr;
    Shape m_shape = Shape::missing;
    std::size_t m_list = 0;
    DomValue m_value;
};

inline const JsonPart& membersOf(const JsonPart& object) {
    return object;
}

// The parts of one text. split() reads the top of the document; the elements of its
// arrays are checked as they are read (or by checkRest, for those no reader went through).
class JsonTextParts {
public:
    JsonTextParts();
    ~JsonTextParts();
    JsonTextParts(const JsonTextParts&) = delete;
    JsonTextParts& operator=(const JsonTextParts&) = delete;

    // False when the text is not read this way: not JSON, nested deeper than
    // kMaxJsonDepth, or holding what simdjson refuses (an integer beyond 64 bits). The text
    // must outlive the parts.
    bool split(const QByteArray& text);
    JsonPart root() { return m_root; }
    // An element of the top failed to read as JSON: what the readers made is void.
    bool failed() const { return m_failed; }
    // Checks the elements that no reader went through; false when one is not JSON.
    bool checkRest();

private:
    friend class JsonPart;
    struct Member {
        std::string key;
        JsonPart value;
    };
    struct List {
        std::vector<std::string_view> elements;
        // The nesting left to each element.
        std::size_t maxDepth = 0;
        bool checked = false;
        std::unique_ptr<simdjson::dom::parser> parser;
    };

    template <typename OndemandArray> bool addList(OndemandArray& array, std::size_t depth);
    // A value of the top, read whole; none when it is not JSON.
    std::optional<DomValue> readWhole(std::string_view raw, std::size_t maxDepth);
    // Element index of a list, read by the list's parser (replacing the previous one);
    // none, and failed(), when it is not JSON.
    std::optional<DomValue> element(std::size_t list, std::size_t index);

    std::optional<simdjson::padded_string> m_copy;
    std::vector<std::unique_ptr<simdjson::dom::parser>> m_documents;
    std::vector<Member> m_members;
    std::vector<List> m_lists;
    JsonPart m_root;
    bool m_failed = false;
};

template <typename F> void JsonPart::forEach(F&& f) const {
    if (m_shape == Shape::value) {
        m_value.forEach(f);
        return;
    }
    if (m_shape != Shape::list)
        return;
    const std::size_t count = m_parts->m_lists[m_list].elements.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<DomValue> element = m_parts->element(m_list, i);
        if (!element)
            return;
        f(*element);
    }
    m_parts->m_lists[m_list].checked = true;
}

// How a text came out of readJsonText.
enum class JsonTextKind {
    json,
    // Not JSON at all (a web page, a cut-off body).
    notJson,
    // JSON nested deeper than kMaxJsonDepth: refused.
    tooDeep,
};

// The outcome of readJsonText: what read answered for a JSON text.
template <typename R> struct JsonTextRead {
    JsonTextKind kind = JsonTextKind::notJson;
    std::optional<R> result;
};

// Reads text as JSON and hands its root to read: a JsonPart, or, for the few texts that
// simdjson refuses but nlohmann reads (integers beyond 64 bits, a byte-order mark), a
// TreeValue. The texts taken for JSON and the values read are exactly those of parseJson:
// read's answer for a text that turns out not to be JSON is dropped, as is its exception.
// read is called only for JSON; nothing of the document is left when readJsonText returns.
// Reads in place when kJsonPadding bytes past the text are readable (text.capacity()), else
// from a copy.
template <typename Read>
auto readJsonText(const QByteArray& text, Read&& read)
    -> JsonTextRead<std::invoke_result_t<Read&, JsonPart>> {
    using R = std::invoke_result_t<Read&, JsonPart>;
    static_assert(std::is_same_v<R, std::invoke_result_t<Read&, TreeValue>>,
                  "read must answer the same for both parsers");
    {
        JsonTextParts parts;
        if (parts.split(text)) {
            std::optional<R> result;
            std::exception_ptr error;
            try {
                result.emplace(read(parts.root()));
            } catch (...) {
                error = std::current_exception();
            }
            if (!parts.failed() && parts.checkRest()) {
                if (error)
                    std::rethrow_exception(error);
                return {JsonTextKind::json, std::move(result)};
            }
        }
    }
    // Refused by simdjson: nlohmann has the last word, so that nothing reads differently.
    const std::string_view view(text.constData(), std::size_t(text.size()));
    if (const std::optional<Json> tree = parseJson(view))
        return {JsonTextKind::json, read(TreeValue(*tree))};
    return {jsonDepthWithin(view) ? JsonTextKind::notJson : JsonTextKind::tooDeep, std::nullopt};
}

} // namespace talvora
