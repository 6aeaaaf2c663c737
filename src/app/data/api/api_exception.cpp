/*
 * Holds the data layer's error: a message, an optional status and an offline flag, with what()
 * returning the message as UTF-8.
 */
#include "data/api/api_exception.h"

#include <utility>

namespace talvora {

// m_what is declared after m_message, so it encodes the message after it has been moved in.
ApiException::ApiException(QString message, std::optional<int> statusCode, bool offline)
    : m_message(std::move(message))
    , m_statusCode(statusCode)
    , m_offline(offline)
    , m_what(m_message.toUtf8()) {}

} // namespace talvora
