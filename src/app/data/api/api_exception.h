#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace talvora {

// The one error of the data layer. `message` is ready to show (already translated when the
// program made it, as sent when the server wrote it).
class ApiException : public std::exception {
public:
    explicit ApiException(QString message, std::optional<int> statusCode = std::nullopt,
                          bool offline = false);

    const QString& message() const { return m_message; }
    // None when no answer arrived (or the program raised the error without a status).
    std::optional<int> statusCode() const { return m_statusCode; }
    // A transactional request got no answer at all: the server may have done the work.
    bool offline() const { return m_offline; }

    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    std::optional<int> m_statusCode;
    bool m_offline;
    QByteArray m_what;
};

} // namespace talvora
