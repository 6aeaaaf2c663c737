#pragma once

#include <QString>

namespace talvora {

// The pages of the interface, one screen each, in their declared order.
enum class AppPage { login, sessions, pos, payment, receipt, receipts, returns };

// "AppPage.login", "AppPage.sessions", ...
QString pageName(AppPage page);

} // namespace talvora
