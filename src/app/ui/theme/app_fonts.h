#pragma once

namespace talvora {

// Registers the bundled fonts and makes Noto Sans (Latin) with Noto Sans Arabic the
// application font. Safe to call more than once.
void installAppFonts();

} // namespace talvora
