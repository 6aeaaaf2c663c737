#pragma once

#include "data/api/api_client.h"
#include "domain/json/json.h"
#include "domain/models/models.h"
#include "domain/money/decimal.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace talvora {

class SqliteOfflineStore;

// One operation per server endpoint, each reading its answer into records. Reads that the
// cashier needs while the server is away are cached: every good answer is stored as
// received, and when no answer arrives at all the stored one is served instead. Writes are
// never cached or queued here. Failures: ApiException (HTTP), JsonShapeError (an answer of
// the wrong shape), SqliteError (the cache).
class PosRepository final {
public:
    PosRepository(ApiClient& client, SqliteOfflineStore& store);
    PosRepository(const PosRepository&) = delete;
    PosRepository& operator=(const PosRepository&) = delete;

    // The payment methods of the last catalog answer (fresh or cached); empty at first.
    const QList<PaymentMethod>& catalogPaymentMethods() const { return m_catalogPaymentMethods; }

    // Signs in at serverAddress when given, else at the stored address.
    QCoro::Task<AuthResponse> login(QString username, QString password,
                                    std::optional<QString> serverAddress = std::nullopt);
    QCoro::Task<PosConfig> config();
    QCoro::Task<QList<PosSession>> sessions();
    QCoro::Task<PosSession> openSession(qint64 warehouseId, QString openingBalance);
    QCoro::Task<QList<Warehouse>> warehouses();
    QCoro::Task<QList<Product>> catalog(qint64 sessionId, std::optional<qint64> customerId = std::nullopt);
    QCoro::Task<QList<Customer>> catalogCustomers(qint64 sessionId);
    // 403 and 404 mean "no categories": empty results, no error.
    QCoro::Task<QList<ProductCategory>> categories();
    // Product id -> category id.
    QCoro::Task<QHash<qint64, qint64>> productCategoryIds();
    QCoro::Task<QList<ProductVariant>> variants(qint64 productId, qint64 warehouseId);
    QCoro::Task<Product> barcode(QString code);
    QCoro::Task<QList<Customer>> searchCustomers(QString text);
    // "success": false becomes an ApiException with status 400.
    QCoro::Task<Customer> quickAddCustomer(QString name, QString phone, QString email);
    // Transactional: without any answer the ApiException is `offline`.
    QCoro::Task<CheckoutResponse> checkout(qint64 sessionId, Json transactions, QString key);
    QCoro::Task<Receipt> receipt(QString number);
    QCoro::Task<QList<Receipt>> sessionInvoices(qint64 sessionId, int pageSize);
    // Plain decimal text, or none when the session has no expected balance.
    QCoro::Task<std::optional<QString>> expectedBalance(qint64 sessionId);
    QCoro::Task<> closeSession(qint64 sessionId, QString closingBalance);
    QCoro::Task<ReturnInvoice> lookupReturn(QString text);
    // quantities: invoice line id -> quantity, in the order to send. Transactional;
    // "success": false becomes an ApiException with status 400.
    QCoro::Task<SalesReturn> createReturn(QString key, QString returnDate, qint64 invoiceId,
                                          QList<std::pair<qint64, Decimal>> quantities, QString notes,
                                          QString paymentMethod);

private:
    // GET with the cache: a good answer is stored under key (whether or not it can be read);
    // the stored one is served only when no answer arrived at all (a stored text that cannot
    // be read counts as none). Fresh or stored, the text is read into R by read on the
    // thread pool, the same way: read takes the answer as a TreeValue or a DomValue.
    template <typename R, typename Read>
    QCoro::Task<R> _cached(QString key, QString path, QueryItems query, Read read);

    ApiClient& m_client;
    SqliteOfflineStore& m_store;
    QList<PaymentMethod> m_catalogPaymentMethods;
};

} // namespace talvora
