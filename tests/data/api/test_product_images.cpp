// Product pictures: fetched with the token from the server's own origin only, scaled,
// cached, and a failure of any kind is remembered as failed (the tile's generic icon).

#include "await_task.h"
#include "test_http_server.h"

#include "data/api/product_images.h"
#include "data/storage/secret_store.h"
#include "data/storage/token_storage.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace talvora;
using namespace talvora::test;

namespace {

// Encodes a solid-filled RGB32 image of the given size as PNG bytes, so the fake server hands out
// real, decodable pictures whose size the tests can check after scaling.
QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Wraps picture bytes in a 200 response labelled image/png; the failure cases build their own
// responses to vary the status and body.
ScriptedResponse picture(const QByteArray& bytes) {
    return ScriptedResponse::text(200, bytes, "image/png");
}

} // namespace

// Each test function gets a fresh pair of listening servers and a fresh token store from init():
// m_server is the origin the tokens are bound to, and m_other is a second origin on a different
// port.
class TestProductImages : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHttpServer> m_server;
    // Stands only for a foreign origin; every test expects its request log to stay empty.
    std::unique_ptr<TestHttpServer> m_other;
    // Bound to m_server's base URL, which is the only origin the tests expect ProductImages to
    // fetch from.
    std::unique_ptr<TokenStorage> m_tokens;

    // No separator is added, so path must begin with a slash.
    QString at(const TestHttpServer& server, const char* path) const { return server.baseUrl() + path; }

private slots:
    // init runs before every function and every data row, so each row gets new ports and the same
    // saved token pair.
    void init() {
        m_server = std::make_unique<TestHttpServer>();
        m_server->listen();
        m_other = std::make_unique<TestHttpServer>();
        m_other->listen();
        m_tokens = std::make_unique<TokenStorage>(std::make_shared<MemorySecretStore>(), m_server->baseUrl());
        // Awaited so the access token is already stored before any ProductImages asks for it.
        awaitTask(m_tokens->saveTokens(QStringLiteral("token-1"), QStringLiteral("refresh-1")));
    }

    // The picture comes with the bearer token, scaled to the limit, and later asks are
    // answered from memory.
    void sameOriginPictureIsFetchedWithTheTokenAndKept() {
        // 640×320 with maxSide 320: the longer side goes to 320 and the aspect ratio is kept,
        // which gives the 320×160 checked below.
        m_server->route("GET", "/media/products/1.png", picture(png(640, 320)));
        ProductImages::Limits limits;
        limits.maxSide = 320;
        ProductImages images(*m_tokens, limits);
        const QString url = at(*m_server, "/media/products/1.png");
        QVERIFY(images.image(url).isNull());
        // The status is loading straight after the first call, so the fetch runs asynchronously
        // and the caller gets a null image until it settles.
        QCOMPARE(images.status(url), ProductImages::Status::loading);
        QTRY_COMPARE(images.status(url), ProductImages::Status::ready);
        QCOMPARE(images.image(url).size(), QSize(320, 160));
        const auto requests = m_server->requestsTo("GET", "/media/products/1.png");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().header("Authorization"), QByteArray("Bearer token-1"));
        // A path alone lies on the server too.
        m_server->route("GET", "/media/products/2.png", picture(png(40, 40)));
        // A bare path is resolved against m_server's base URL.
        QVERIFY(images.image(QStringLiteral("/media/products/2.png")).isNull());
        QTRY_COMPARE(images.status(QStringLiteral("/media/products/2.png")), ProductImages::Status::ready);
        // Fetching 2.png did not request 1.png again, so the first picture is still served from
        // memory.
        QCOMPARE(m_server->requestsTo("GET", "/media/products/1.png").size(), 1);
    }

    // Another origin, another scheme, credentials in the address or a local file: never
    // asked for, and the token goes nowhere.
    void foreignAddressesAreNeverRequested_data() {
        // {S}: the server's port, {O}: the other server's (the servers start in init()).
        QTest::addColumn<QString>("address");
        QTest::newRow("other port") << QStringLiteral("http://127.0.0.1:{O}/media/products/1.png");
        QTest::newRow("other scheme") << QStringLiteral("https://127.0.0.1:{S}/media/products/1.png");
        QTest::newRow("other host") << QStringLiteral("http://localhost:{S}/media/products/1.png");
        // Host and port match, but the address carries user info, so it must still be refused.
        QTest::newRow("user info") << QStringLiteral("http://x@127.0.0.1:{S}/media/products/1.png");
        // Without a scheme, this address points at m_other's port.
        QTest::newRow("scheme-relative") << QStringLiteral("//127.0.0.1:{O}/media/products/1.png");
        QTest::newRow("file") << QStringLiteral("file:///etc/hostname");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1:{S}/media/products/1.png");
    }
    void foreignAddressesAreNeverRequested() {
        QFETCH(QString, address);
        // The ports are known only after init has run for this row, so the placeholders are filled
        // in here.
        address.replace(QStringLiteral("{S}"), QString::number(m_server->port()));
        address.replace(QStringLiteral("{O}"), QString::number(m_other->port()));
        // Both servers would answer successfully, so any request that leaked out would show up in
        // their logs.
        m_server->route("GET", "/media/products/1.png", picture(png(8, 8)));
        m_other->route("GET", "/media/products/1.png", picture(png(8, 8)));
        ProductImages images(*m_tokens);
        QSignalSpy settled(&images, &ProductImages::settled);
        QVERIFY(images.image(address).isNull());
        QTRY_COMPARE(images.status(address), ProductImages::Status::failed);
        // A refused address settles exactly once, as a failure, without any network traffic.
        QCOMPARE(settled.size(), 1);
        // Asking again does not try again.
        QVERIFY(images.image(address).isNull());
        // Gives any stray request time to arrive before the logs are checked.
        QTest::qWait(50);
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(m_other->requests().isEmpty());
    }

    void failedFetchesCountAsFailed_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // The 404 row still carries a valid PNG, so the status code alone has to make the fetch
        // fail.
        QTest::newRow("not found") << 404 << png(8, 8);
        QTest::newRow("no picture") << 200 << QByteArray("<html>sign in</html>");
        // Four copies of a 400×400 PNG are twice the maxBytes set in the test below.
        QTest::newRow("over the size cap") << 200 << png(400, 400).repeated(4);
    }
    void failedFetchesCountAsFailed() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        m_server->route("GET", "/p.png", ScriptedResponse::text(status, body, "image/png"));
        ProductImages::Limits limits;
        // The cap is twice one 400×400 PNG: the 8×8 and HTML bodies are well under it, and the
        // fourfold body is over it.
        limits.maxBytes = png(400, 400).size() * 2;
        ProductImages images(*m_tokens, limits);
        const QString url = at(*m_server, "/p.png");
        QVERIFY(images.image(url).isNull());
        QTRY_COMPARE(images.status(url), ProductImages::Status::failed);
        // One request was made, and the second image() call after the failure makes no new
        // request.
        QCOMPARE(m_server->requests().size(), 1);
        QVERIFY(images.image(url).isNull());
        QTest::qWait(50);
        QCOMPARE(m_server->requests().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestProductImages)
#include "test_product_images.moc"
