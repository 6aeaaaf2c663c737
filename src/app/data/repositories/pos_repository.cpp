#include "data/repositories/pos_repository.h"

#include "data/api/api_endpoints.h"
#include "data/storage/cache_keys.h"
#include "data/storage/sqlite_offline_store.h"

#include <exception>

namespace talvora {

using namespace json_read;

// Request bodies and queries are built in plain functions: g++ 12 mishandles braced JSON
// and lambdas inside coroutines.
namespace {

Json loginBody(const QString& username, const QString& password) {
    return Json{{"username", username}, {"password", password}};
}

Json openSessionBody(qint64 warehouseId, const QString& openingBalance) {
    return Json{{"warehouse", warehouseId}, {"opening_balance", openingBalance}};
}

Json checkoutBody(Json transactions) {
    Json body = Json::object();
    body["transactions"] = std::move(transactions);
    return body;
}

Json quickAddBody(const QString& name, const QString& phone, const QString& email) {
    Json body{{"name", name}};
    if (!phone.isEmpty())
        body["phone"] = phone;
    if (!email.isEmpty())
        body["email"] = email;
    return body;
}

Json returnBody(const QString& returnDate, qint64 invoiceId,
                const QList<std::pair<qint64, Decimal>>& quantities, const QString& notes,
                const QString& paymentMethod) {
    Json body{{"invoice_id", invoiceId}, {"return_date", returnDate}};
    if (!paymentMethod.isEmpty())
        body["payment_method"] = paymentMethod;
    if (!notes.isEmpty())
        body["notes"] = notes;
    Json items = Json::array();
    for (const auto& [lineId, quantity] : quantities)
        items.push_back(Json{{"invoice_item_id", lineId}, {"quantity", quantity.plain()}});
    body["items"] = std::move(items);
    return body;
}

HeaderItems idempotencyKey(const QString& key) {
    return {{QByteArrayLiteral("Idempotency-Key"), key.toUtf8()}};
}

QueryItems queryOf(const QString& name, const QString& value) {
    return {{name, value}};
}

// quickAddCustomer and createReturn answer {"success": false, "error": ...} for a refusal.
void raiseRefusal(const Json& answer) {
    const Json& success = given(answer, {"success"});
    if (success.is_boolean() && !success.get<bool>())
        throw ApiException(textOf(given(answer, {"error"}), u"Error"_qs), 400, false);
}

bool meansNoCategories(const ApiException& e) {
    return e.statusCode() == 403 || e.statusCode() == 404;
}

QList<ProductCategory> readCategories(const Json& answer) {
    QList<ProductCategory> categories;
    for (const Json& element : asList(answer)) {
        if (!element.is_object())
            continue;
        const Json& active = given(element, {"is_active"});
        if (active.is_boolean() && !active.get<bool>())
            continue;
        categories.append(ProductCategory::fromJson(element));
    }
    return categories;
}

QHash<qint64, qint64> readProductCategories(const Json& answer) {
    QHash<qint64, qint64> map;
    for (const Json& product : asList(answer)) {
        if (!product.is_object())
            continue;
        const Json& category = given(product, {"category"});
        const qint64 categoryId = category.is_object() ? intOf(given(category, {"id"})) : intOf(category);
        if (categoryId == 0)
            continue;
        map.insert(intOf(given(product, {"id"})), categoryId);
    }
    return map;
}

} // namespace

PosRepository::PosRepository(ApiClient& client, SqliteOfflineStore& store)
    : m_client(client)
    , m_store(store) {}

QCoro::Task<Json> PosRepository::_cached(QString key, QString path, QueryItems query) {
    std::optional<ApiResponse> response;
    std::exception_ptr noAnswer;
    try {
        response = co_await m_client.getResponse(path, query);
    } catch (const ApiException& e) {
        if (e.statusCode())
            throw;
        noAnswer = std::current_exception();
    }
    if (!response) {
        std::optional<Json> stored;
        try {
            stored = co_await m_store.loadCache(key);
        } catch (const SqliteError&) {
            throw;
        } catch (const std::exception&) {
            // A stored text that cannot be read (not JSON, or nested too deeply) is no
            // cache: failing on it would fail every start without the server.
        }
        if (!stored)
            std::rethrow_exception(noAnswer);
        co_return std::move(*stored);
    }
    // Stored before it is read, so a failure to read it does not undo the store. A JSON
    // answer is kept as the server's text.
    if (response->isJson)
        co_await m_store.saveCacheText(key, response->body);
    else
        co_await m_store.saveCache(key, response->data);
    co_return std::move(response->data);
}

QCoro::Task<AuthResponse> PosRepository::login(QString username, QString password,
                                               std::optional<QString> serverAddress) {
    Json body = loginBody(username, password);
    Json answer;
    if (serverAddress)
        answer = co_await m_client.postTo(*serverAddress, ApiEndpoints::login(), std::move(body));
    else
        answer = co_await m_client.post(ApiEndpoints::login(), std::move(body), {}, false, Auth::none);
    co_return AuthResponse::fromJson(answer);
}

QCoro::Task<PosConfig> PosRepository::config() {
    const Json answer = co_await _cached(CacheKeys::config(), ApiEndpoints::config());
    co_return PosConfig::fromJson(answer);
}

QCoro::Task<QList<PosSession>> PosRepository::sessions() {
    const Json answer = co_await _cached(CacheKeys::sessions(), ApiEndpoints::sessions());
    co_return readList<PosSession>(answer);
}

QCoro::Task<PosSession> PosRepository::openSession(qint64 warehouseId, QString openingBalance) {
    Json body = openSessionBody(warehouseId, openingBalance);
    const Json answer = co_await m_client.post(ApiEndpoints::sessions(), std::move(body));
    co_return PosSession::fromJson(answer);
}

QCoro::Task<QList<Warehouse>> PosRepository::warehouses() {
    const Json answer = co_await _cached(CacheKeys::warehouses(), ApiEndpoints::warehouses());
    co_return readList<Warehouse>(answer);
}

QCoro::Task<QList<Product>> PosRepository::catalog(qint64 sessionId, std::optional<qint64> customerId) {
    QueryItems query;
    if (customerId)
        query = queryOf(u"customer"_qs, QString::number(*customerId));
    Json answer =
        co_await _cached(CacheKeys::catalog(sessionId, customerId), ApiEndpoints::catalog(sessionId), query);
    if (!answer.is_object()) {
        Json wrapped = Json::object();
        wrapped["products"] = std::move(answer);
        answer = std::move(wrapped);
    }
    QList<PaymentMethod> methods;
    for (const PaymentMethod& method : readList<PaymentMethod>(given(answer, {"payment_methods"})))
        if (!method.code.isEmpty())
            methods.append(method);
    m_catalogPaymentMethods = std::move(methods);
    co_return readList<Product>(given(answer, {"products", "results"}));
}

QCoro::Task<QList<Customer>> PosRepository::catalogCustomers(qint64 sessionId) {
    const Json answer = co_await _cached(CacheKeys::catalog(sessionId), ApiEndpoints::catalog(sessionId));
    if (!answer.is_object())
        co_return QList<Customer>();
    co_return readList<Customer>(given(answer, {"customers"}));
}

QCoro::Task<QList<ProductCategory>> PosRepository::categories() {
    Json answer;
    try {
        answer = co_await _cached(CacheKeys::categories(), ApiEndpoints::categories(),
                                  queryOf(u"page_size"_qs, u"1000"_qs));
    } catch (const ApiException& e) {
        if (!meansNoCategories(e))
            throw;
        co_return QList<ProductCategory>();
    }
    co_return readCategories(answer);
}

QCoro::Task<QHash<qint64, qint64>> PosRepository::productCategoryIds() {
    Json answer;
    try {
        answer = co_await _cached(CacheKeys::productCategories(), ApiEndpoints::products(),
                                  queryOf(u"page_size"_qs, u"5000"_qs));
    } catch (const ApiException& e) {
        if (!meansNoCategories(e))
            throw;
        co_return QHash<qint64, qint64>();
    }
    co_return readProductCategories(answer);
}

QCoro::Task<QList<ProductVariant>> PosRepository::variants(qint64 productId, qint64 warehouseId) {
    const Json answer =
        co_await _cached(CacheKeys::variants(productId, warehouseId), ApiEndpoints::variants(productId),
                         queryOf(u"warehouse"_qs, QString::number(warehouseId)));
    co_return readList<ProductVariant>(answer);
}

QCoro::Task<Product> PosRepository::barcode(QString code) {
    Json body = Json::object();
    body["barcode"] = code;
    const Json answer = co_await m_client.post(ApiEndpoints::barcode(), std::move(body));
    const Json& product = given(requireObject(answer), {"product"});
    co_return Product::fromJson(product.is_object() ? product : answer);
}

QCoro::Task<QList<Customer>> PosRepository::searchCustomers(QString text) {
    const Json answer = co_await m_client.get(ApiEndpoints::searchCustomers(), queryOf(u"q"_qs, text));
    co_return readList<Customer>(answer);
}

QCoro::Task<Customer> PosRepository::quickAddCustomer(QString name, QString phone, QString email) {
    Json body = quickAddBody(name, phone, email);
    const Json answer = co_await m_client.post(ApiEndpoints::quickAddCustomer(), std::move(body));
    raiseRefusal(requireObject(answer));
    const Json& customer = given(answer, {"customer"});
    co_return Customer::fromJson(customer.is_object() ? customer : answer);
}

QCoro::Task<CheckoutResponse> PosRepository::checkout(qint64 sessionId, Json transactions, QString key) {
    Json body = checkoutBody(std::move(transactions));
    const Json answer =
        co_await m_client.post(ApiEndpoints::checkout(sessionId), std::move(body), idempotencyKey(key), true);
    co_return CheckoutResponse::fromJson(answer);
}

QCoro::Task<Receipt> PosRepository::receipt(QString number) {
    Json answer = co_await m_client.get(ApiEndpoints::receipt(number));
    co_return Receipt::fromJson(std::move(answer));
}

QCoro::Task<QList<Receipt>> PosRepository::sessionInvoices(qint64 sessionId, int pageSize) {
    const Json answer = co_await m_client.get(ApiEndpoints::sessionInvoices(sessionId),
                                              queryOf(u"page_size"_qs, QString::number(pageSize)));
    co_return readList<Receipt>(answer.is_object() ? given(answer, {"results"}) : answer);
}

QCoro::Task<std::optional<QString>> PosRepository::expectedBalance(qint64 sessionId) {
    const Json answer = co_await m_client.get(ApiEndpoints::session(sessionId));
    const Json& balance = given(requireObject(answer), {"expected_balance"});
    if (balance.is_null())
        co_return std::nullopt;
    co_return moneyOf(balance).plain();
}

QCoro::Task<> PosRepository::closeSession(qint64 sessionId, QString closingBalance) {
    Json body = Json::object();
    body["closing_balance"] = closingBalance;
    co_await m_client.post(ApiEndpoints::closeSession(sessionId), std::move(body));
}

QCoro::Task<ReturnInvoice> PosRepository::lookupReturn(QString text) {
    Json answer = co_await m_client.get(ApiEndpoints::lookupReturn(), queryOf(u"q"_qs, text));
    co_return ReturnInvoice::fromJson(std::move(answer));
}

QCoro::Task<SalesReturn> PosRepository::createReturn(QString key, QString returnDate, qint64 invoiceId,
                                                     QList<std::pair<qint64, Decimal>> quantities,
                                                     QString notes, QString paymentMethod) {
    Json body = returnBody(returnDate, invoiceId, quantities, notes, paymentMethod);
    Json answer = co_await m_client.post(ApiEndpoints::returns(), std::move(body), idempotencyKey(key), true);
    raiseRefusal(requireObject(answer));
    co_return SalesReturn::fromJson(std::move(answer));
}

} // namespace talvora
