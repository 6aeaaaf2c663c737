#include "domain/json/dom_value.h"

namespace talvora {

std::string DomValue::compactText() const {
    // Through nlohmann, so that numbers, escapes and a key given twice are written as the
    // other parser writes them. Only odd values (an array where a text was expected) come
    // here.
    const std::string minified = simdjson::minify(m_element);
    if (const std::optional<Json> tree = parseJson(minified))
        return tree->dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
    return minified;
}

} // namespace talvora
