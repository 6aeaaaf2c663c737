#pragma once

#include <array>
#include <cstddef>

namespace talvora {

struct TranslationEntry {
    const char16_t* arabic;
    const char16_t* english;
};

inline constexpr std::size_t kTranslationCount = 185;

// The fixed Arabic -> English table, in its order of definition.
const std::array<TranslationEntry, kTranslationCount>& translationTable();

} // namespace talvora
