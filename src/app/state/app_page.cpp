/*
 * Gives each page its text name, the enum's type and member joined by a dot, so AppPage::receipts
 * gives "AppPage.receipts".
 */
#include "state/app_page.h"

namespace talvora {

QString pageName(AppPage page) {
    switch (page) {
    case AppPage::login:
        return QStringLiteral("AppPage.login");
    case AppPage::sessions:
        return QStringLiteral("AppPage.sessions");
    case AppPage::pos:
        return QStringLiteral("AppPage.pos");
    case AppPage::payment:
        return QStringLiteral("AppPage.payment");
    case AppPage::receipt:
        return QStringLiteral("AppPage.receipt");
    case AppPage::receipts:
        return QStringLiteral("AppPage.receipts");
    case AppPage::returns:
        return QStringLiteral("AppPage.returns");
    }
    // Reached only with a value outside the enumerators, such as one cast from an integer; its
    // name is then empty.
    return {};
}

} // namespace talvora
