/*
 * Builds the screen for a page: every page listed in the switch falls through to a
 * PlaceholderScreen given that page and the shared context.
 */
#include "presentation/app_shell.h"
#include "presentation/screens/placeholder_screen.h"

namespace talvora {

Screen* createScreen(AppPage page, AppContext& context) {
    switch (page) {
    case AppPage::login:
    case AppPage::sessions:
    case AppPage::pos:
    case AppPage::payment:
    case AppPage::receipt:
    case AppPage::receipts:
    case AppPage::returns:
        break;
    }
    return new PlaceholderScreen(page, context);
}

} // namespace talvora
