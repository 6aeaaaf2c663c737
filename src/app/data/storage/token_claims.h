#pragma once

#include <QString>

#include <optional>

namespace talvora {

// The user's name in an access token's payload ("email", "username", "preferred_username",
// "user_email", the first that is a non-blank text), read without checking the signature:
// it only names the cashier on screen. None when the token is not a readable JWT.
std::optional<QString> userNameFromAccessToken(const QString& token);

} // namespace talvora
