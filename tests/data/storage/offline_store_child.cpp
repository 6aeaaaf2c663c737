// Queues one sale in the database named on the command line, prints "queued <id> <created_at>"
// once enqueue has completed, then keeps writing until it is killed.
#include "data/async/detached.h"
#include "data/storage/sqlite_offline_store.h"

#include <QCoreApplication>

#include <cstdio>

using namespace talvora;

namespace {

// Built outside the coroutine: g++ 12 rejects brace-initialised JSON inside one.
Json saleTransactions() {
    return Json::array({Json{{"payment_method", "cash"}, {"amount", "24.50"}, {"note", "بيع"}}});
}

Json heldSales(int i) {
    return Json::array({Json{{"id", i}}});
}

QCoro::Task<> queueAndKeepWriting(QString path, QString uuid) {
    auto store = co_await SqliteOfflineStore::open(path);
    const PendingSale sale = co_await store->enqueue(uuid, 12, u"24.50"_qs, saleTransactions());
    std::printf("queued %lld %s\n", static_cast<long long>(sale.id), qPrintable(sale.createdAt.toIsoText()));
    std::fflush(stdout);
    for (int i = 0;; ++i)
        co_await store->saveCache(u"held_sales_12"_qs, heldSales(i));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: offline_store_child DATABASE CLIENT_UUID\n");
        return 2;
    }
    runDetached(queueAndKeepWriting(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])),
                [](std::exception_ptr error) {
                    try {
                        std::rethrow_exception(error);
                    } catch (const std::exception& e) {
                        std::fprintf(stderr, "offline_store_child: %s\n", e.what());
                    }
                    QCoreApplication::exit(1);
                });
    return app.exec();
}
