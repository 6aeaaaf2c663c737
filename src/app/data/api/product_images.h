#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkReply;

namespace talvora {

class TokenStorage;

// Product pictures for the grid, fetched in the background and kept in memory for the
// whole run (the sales page is built again on every visit). A picture is fetched only
// from the server's own origin (scheme, host and port of the stored server address) and
// with the access token, exactly as the API client sends it; any other address is never
// requested and counts as failed. Bodies are size-capped and decoded on a worker thread,
// scaled down to a tile's needs.
class ProductImages final : public QObject {
    Q_OBJECT
public:
    struct Limits {
        // The largest body taken in.
        qint64 maxBytes = 4 * 1024 * 1024;
        // Decoded pictures are scaled down to fit this square.
        int maxSide = 320;
        // Memory held by decoded pictures.
        qint64 cacheBytes = 48 * 1024 * 1024;
        // Fetches at the same time.
        int parallel = 4;
        // Addresses waiting for a fetch; the oldest wish is dropped first (it was on
        // screen longest ago, and is asked for again when it comes back into view).
        int maxWaiting = 256;
    };

    enum class Status { unknown, loading, ready, failed };

    explicit ProductImages(TokenStorage& tokens, QObject* parent = nullptr);
    ProductImages(TokenStorage& tokens, Limits limits, QObject* parent = nullptr);
    ~ProductImages() override;

    // The picture when it is ready, else a null image; asking starts a fetch once per
    // address, unless the address failed before. Never blocks.
    QImage image(const QString& address);
    Status status(const QString& address) const;

    // True when the address is on the server's origin: an absolute http(s) address with
    // the same scheme, host and port as `serverAddress`, or a path on it.
    static std::optional<QUrl> sameOrigin(const QString& address, const QString& serverAddress);
    // A picture decoded from `bytes` and scaled to fit `maxSide`; null when unreadable.
    static QImage decode(const QByteArray& bytes, int maxSide);

signals:
    // The address is ready or failed: whoever shows it draws again.
    void settled(const QString& address);

private:
    struct Credentials {
        QString serverAddress;
        std::optional<QString> token;
    };
    void pump();
    void start(const QString& address);
    void request(const QString& address, const Credentials& credentials);
    void finished(QNetworkReply* reply, const QString& address, bool tooLarge);
    void settle(const QString& address, const QImage& image);

    TokenStorage& m_tokens;
    Limits m_limits;
    QNetworkAccessManager m_network;
    QCache<QString, QImage> m_cache;
    QSet<QString> m_failed;
    QSet<QString> m_active;
    // Newest last.
    QList<QString> m_waiting;
};

} // namespace talvora
