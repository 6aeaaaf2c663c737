/*
 * Maps each page to its screen type, built with the shared context and no parent; the shell adds
 * the returned screen to its layout and deletes it when the page changes.
 */
#include "ui/shell/screen_factory.h"

#include "ui/screens/login_screen.h"
#include "ui/screens/payment/payment_screen.h"
#include "ui/screens/placeholder_screen.h"
#include "ui/screens/pos/pos_screen.h"
#include "ui/screens/receipt/receipt_screen.h"
#include "ui/screens/receipts/recent_receipts_screen.h"
#include "ui/screens/returns/returns_screen.h"
#include "ui/screens/session_selection_screen.h"

namespace talvora {

Screen* createScreen(AppPage page, AppContext& context) {
    switch (page) {
    case AppPage::login:
        return new LoginScreen(context);
    case AppPage::sessions:
        return new SessionSelectionScreen(context);
    case AppPage::pos:
        return new PosScreen(context);
    case AppPage::payment:
        return new PaymentScreen(context);
    case AppPage::receipt:
        return new ReceiptScreen(context);
    case AppPage::receipts:
        return new RecentReceiptsScreen(context);
    case AppPage::returns:
        return new ReturnsScreen(context);
    }
    // Reached only for a page value outside the listed cases, which gets a placeholder screen
    // built from that page.
    return new PlaceholderScreen(page, context);
}

} // namespace talvora
