/*
 * Reads only the top of a JSON text with simdjson's ondemand parser. A scalar root, and each
 * non-array member of a root object, is parsed whole by its own DOM parser, kept in m_documents. A
 * root array, and each array member of a root object, becomes a List of raw element slices. Those
 * slices are parsed one at a time by element() with one parser per list, so each element's
 * DomValue lasts only until the next element of that list is read. Each level the top uses is
 * taken from kMaxJsonDepth, so the whole text stays within it. checkRest parses any slices no
 * reader reached, so one bad element still voids the whole read.
 */
#include "domain/json/json_text.h"

namespace talvora {

namespace {

namespace ondemand = simdjson::ondemand;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The raw text of an ondemand value: the whole of an object or array, the token of a
// scalar. Consumes the value.
bool rawOf(ondemand::value& value, std::string_view& raw) {
    // Fails only when simdjson cannot tell the value's type. The caller then refuses the whole
    // text.
    ondemand::json_type type;
    if (value.type().get(type) != simdjson::SUCCESS)
        return false;
    if (type == ondemand::json_type::object) {
        ondemand::object object;
        return value.get_object().get(object) == simdjson::SUCCESS &&
               object.raw_json().get(raw) == simdjson::SUCCESS;
    }
    if (type == ondemand::json_type::array) {
        ondemand::array array;
        return value.get_array().get(array) == simdjson::SUCCESS &&
               array.raw_json().get(raw) == simdjson::SUCCESS;
    }
    raw = value.raw_json_token();
    return true;
}

} // namespace

JsonPart JsonPart::find(std::string_view key) const {
    // Inside a value, the look-up goes to DomValue but keeps the same parts.
    if (m_shape == Shape::value)
        return JsonPart(m_parts, Shape::value, 0, m_value.find(key));
    if (m_shape != Shape::object)
        return {};
    const auto& members = m_parts->m_members;
    // Scanned from the back, so a repeated key answers with its last member.
    for (auto member = members.rbegin(); member != members.rend(); ++member)
        if (member->key == key)
            return member->value;
    return {};
}

std::size_t JsonPart::size() const {
    // Counted from the stored slices; no element is parsed.
    if (m_shape == Shape::list)
        return m_parts->m_lists[m_list].elements.size();
    return m_shape == Shape::value ? m_value.size() : 0;
}

std::string JsonPart::compactText() const {
    // Only an odd reader asks for a whole array or object of the top as text: built through
    // nlohmann, as the tree reading writes it.
    const auto tree = [this](const JsonPart& part) -> Json {
        if (part.m_shape == Shape::value)
            return parseJson(part.m_value.compactText()).value_or(Json());
        Json array = Json::array();
        // Each raw element is parsed again by nlohmann, so numbers and escapes come out as a tree
        // reading writes them.
        for (std::string_view element : m_parts->m_lists[part.m_list].elements)
            array.push_back(parseJson(element).value_or(Json()));
        return array;
    };
    switch (m_shape) {
    case Shape::value:
        return m_value.compactText();
    case Shape::list:
        return dumpJson(tree(*this)).toStdString();
    case Shape::object: {
        Json object = Json::object();
        for (const JsonTextParts::Member& member : m_parts->m_members)
            object[member.key] = tree(member.value);
        return dumpJson(object).toStdString();
    }
    default:
        return {};
    }
}

JsonTextParts::JsonTextParts() = default;
JsonTextParts::~JsonTextParts() = default;

bool JsonTextParts::split(const QByteArray& text) {
    const auto size = std::size_t(text.size());
    const char* data = text.constData();
    // simdjson may read SIMDJSON_PADDING bytes past the end. Without that many spare capacity
    // bytes, the text is copied into a padded_string that m_copy keeps alive.
    if (text.capacity() - text.size() < kJsonPadding) {
        m_copy.emplace(data, size);
        data = m_copy->data();
    }
    const simdjson::padded_string_view view(data, size, size + simdjson::SIMDJSON_PADDING);

    // The splitter's index of the whole text is freed once the top is split.
    ondemand::parser splitter;
    ondemand::document document;
    ondemand::json_type type;
    if (splitter.iterate(view).get(document) != simdjson::SUCCESS ||
        document.type().get(type) != simdjson::SUCCESS)
        return false;
    if (type != ondemand::json_type::object && type != ondemand::json_type::array) {
        // A scalar root uses no nesting, so it gets the full depth.
        const std::optional<DomValue> value = readWhole(std::string_view(data, size), kMaxJsonDepth);
        if (!value)
            return false;
        m_root = JsonPart(this, JsonPart::Shape::value, 0, *value);
        return true;
    }
    // Only blanks may follow the root.
    std::string_view whole;
    // raw_json spans the whole root value. Trailing non-blank bytes, such as a second document,
    // make the text refused.
    if (document.raw_json().get(whole) != simdjson::SUCCESS)
        return false;
    for (const char* c = whole.data() + whole.size(); c < data + size; ++c)
        if (!isBlank(*c))
            return false;
    // Taking raw_json walked the document, so iteration restarts at the root.
    document.rewind();

    if (type == ondemand::json_type::array) {
        ondemand::array array;
        // Depth 1: the root array uses one level.
        if (document.get_array().get(array) != simdjson::SUCCESS || !addList(array, 1))
            return false;
        m_root = JsonPart(this, JsonPart::Shape::list, m_lists.size() - 1);
        return true;
    }
    ondemand::object object;
    if (document.get_object().get(object) != simdjson::SUCCESS)
        return false;
    for (auto member : object) {
        ondemand::field field;
        std::string_view key;
        ondemand::json_type valueType;
        if (std::move(member).get(field) != simdjson::SUCCESS ||
            field.unescaped_key().get(key) != simdjson::SUCCESS ||
            field.value().type().get(valueType) != simdjson::SUCCESS)
            return false;
        if (valueType == ondemand::json_type::array) {
            ondemand::array array;
            // Depth 2: the root object and this array.
            if (field.value().get_array().get(array) != simdjson::SUCCESS || !addList(array, 2))
                return false;
            m_members.push_back(
                {std::string(key), JsonPart(this, JsonPart::Shape::list, m_lists.size() - 1)});
            continue;
        }
        std::string_view raw;
        if (!rawOf(field.value(), raw))
            return false;
        // One level goes to the root object.
        const std::optional<DomValue> value = readWhole(raw, kMaxJsonDepth - 1);
        if (!value)
            return false;
        m_members.push_back({std::string(key), JsonPart(this, JsonPart::Shape::value, 0, *value)});
    }
    m_root = JsonPart(this, JsonPart::Shape::object);
    return true;
}

template <typename OndemandArray> bool JsonTextParts::addList(OndemandArray& array, std::size_t depth) {
    List list;
    // For example, an array member at depth 2 leaves each element 510 levels.
    list.maxDepth = std::size_t(kMaxJsonDepth) - depth;
    for (auto element : array) {
        ondemand::value value;
        std::string_view raw;
        if (std::move(element).get(value) != simdjson::SUCCESS || !rawOf(value, raw))
            return false;
        list.elements.push_back(raw);
    }
    m_lists.push_back(std::move(list));
    return true;
}

std::optional<DomValue> JsonTextParts::readWhole(std::string_view raw, std::size_t maxDepth) {
    // The DomValue points into this parser's document, so the parser is kept in m_documents for as
    // long as the parts live.
    auto parser = std::make_unique<simdjson::dom::parser>();
    simdjson::dom::element element;
    // false means the slice is read in place. It lies inside the padded text, so the bytes read
    // past its end exist.
    if (parser->allocate(raw.size(), maxDepth) != simdjson::SUCCESS ||
        parser->parse(raw.data(), raw.size(), false).get(element) != simdjson::SUCCESS)
        return std::nullopt;
    m_documents.push_back(std::move(parser));
    return DomValue(element);
}

std::optional<DomValue> JsonTextParts::element(std::size_t list, std::size_t index) {
    // The list's parser is created on the first element read. Each parse replaces that parser's
    // previous document.
    List& l = m_lists[list];
    if (!l.parser) {
        l.parser = std::make_unique<simdjson::dom::parser>();
        // Grows with the largest element, keeping its depth.
        if (l.parser->allocate(4096, l.maxDepth) != simdjson::SUCCESS) {
            // A failure is recorded in m_failed, which readJsonText checks before keeping what the
            // reader made.
            m_failed = true;
            return std::nullopt;
        }
    }
    const std::string_view raw = l.elements[index];
    simdjson::dom::element element;
    if (l.parser->parse(raw.data(), raw.size(), false).get(element) != simdjson::SUCCESS) {
        m_failed = true;
        return std::nullopt;
    }
    return DomValue(element);
}

bool JsonTextParts::checkRest() {
    // Lists that forEach walked to the end are marked checked and skipped. Parsing stops at the
    // first element that fails.
    for (std::size_t list = 0; list < m_lists.size(); ++list) {
        if (m_lists[list].checked)
            continue;
        for (std::size_t i = 0; i < m_lists[list].elements.size(); ++i)
            if (!element(list, i))
                return false;
        m_lists[list].checked = true;
    }
    // Also reports failures met earlier, while readers went through elements.
    return !m_failed;
}

} // namespace talvora
