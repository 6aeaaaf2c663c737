/*
 * Carries out PosRepository's operations: each builds its body or query with a small function from
 * the anonymous namespace, calls ApiClient, and reads the answer into model records. Cached reads
 * go through _cached. It stores every fresh answer in SqliteOfflineStore as JSON text
 * (PrepareAnswer), then reads it (ReadText). It serves the stored text only when the request
 * failed with no HTTP status. Texts above kOffThreadBytes are prepared, read and released on the
 * thread pool through offThreadIf. catalog also replaces m_catalogPaymentMethods on each call, and
 * the write calls checkout and createReturn send the caller's Idempotency-Key header.
 */
#include "data/repositories/pos_repository.h"

#include "data/api/api_endpoints.h"
#include "data/async/off_thread.h"
#include "data/repositories/answer_readers.h"
#include "data/storage/cache_keys.h"
#include "data/storage/sqlite_offline_store.h"
#include "domain/json/json_text.h"

#include <exception>
#include <type_traits>

namespace talvora {

using namespace json_read;
using namespace answer_read;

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

// Phone and email are left out of the body when empty rather than sent as empty strings.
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

// Sent with checkout and createReturn, so a repeat of the same request under the same key can be
// recognised by the server.
HeaderItems idempotencyKey(const QString& key) {
    return {{QByteArrayLiteral("Idempotency-Key"), key.toUtf8()}};
}

QueryItems queryOf(const QString& name, const QString& value) {
    return {{name, value}};
}

// quickAddCustomer and createReturn answer {"success": false, "error": ...} for a refusal.
void raiseRefusal(const Json& answer) {
    // Only an explicit boolean false raises; a missing or true "success" lets the answer through
    // to be read as a record.
    const Json& success = given(answer, {"success"});
    if (success.is_boolean() && !success.get<bool>())
        throw ApiException(textOf(given(answer, {"error"}), u"Error"_qs), 400, false);
}

// The receipts of an invoice list, moved out of the answer: a page of receipts with their
// lines is no small copy.
QList<Receipt> receiptsOf(Json answer) {
    // A paged answer (an object) gives its "results"; any other answer is taken as the list
    // itself. Either way the JSON is moved, not copied.
    Json list = answer.is_object() ? asList(Json(std::move(answer["results"]))) : asList(std::move(answer));
    QList<Receipt> receipts;
    receipts.reserve(qsizetype(list.size()));
    // Elements that are not objects are skipped rather than failing the whole list.
    for (Json& element : list)
        if (element.is_object())
            receipts.append(Receipt::fromJson(std::move(element)));
    return receipts;
}

// Used by categories and productCategoryIds to turn these two statuses into empty results.
bool meansNoCategories(const ApiException& e) {
    return e.statusCode() == 403 || e.statusCode() == 404;
}

// An answer as the cache keeps it, prepared on the thread pool: the server's JSON text, or
// a text that is no JSON as a JSON string (as ApiClient decodes it).
struct StoredAnswer {
    // The answer's text as received, which is what gets read.
    QByteArray text;
    // A JSON answer to be read as such (it may still turn out not to be JSON).
    bool json = false;
    // Nested deeper than kMaxJsonDepth: neither read nor stored.
    bool tooDeep = false;
    // What the cache receives: always JSON text. It stays empty when tooDeep is set.
    QByteArray stored;
};

struct PrepareAnswer {
    AnswerBody body;
    bool declaredJson = false;

    // An undeclared or empty body is wrapped as a JSON string and dumped, so the cache never holds
    // non-JSON. A declared JSON body within kMaxJsonDepth is stored unchanged. A deeper one only
    // sets tooDeep.
    StoredAnswer operator()() {
        StoredAnswer answer;
        answer.text = body.take();
        // An empty body counts as text even when the answer declares JSON.
        answer.json = declaredJson && !answer.text.isEmpty();
        if (!answer.json)
            answer.stored = dumpJson(Json(toUtf8(QString::fromUtf8(answer.text))));
        else if (jsonDepthWithin(std::string_view(answer.text.constData(), std::size_t(answer.text.size()))))
            answer.stored = answer.text;
        else
            answer.tooDeep = true;
        return answer;
    }
};

// What a cached read made of an answer's text, on the thread pool.
template <typename R> struct ReadAnswer {
    JsonTextKind kind = JsonTextKind::notJson;
    std::optional<R> result;
    // read's own failure (an answer of the wrong shape), raised once the answer is stored.
    std::exception_ptr error;
};

template <typename R, typename Read> struct ReadText {
    QByteArray text;
    // A JSON answer, or a stored text (always JSON); else a text read as a JSON string.
    bool json = true;
    Read read;

    // attempt keeps read's exception instead of throwing it, so _cached can store the answer
    // before raising the failure.
    ReadAnswer<R> operator()() {
        ReadAnswer<R> answer;
        const auto attempt = [&](const auto& root) {
            try {
                answer.result.emplace(read(root));
            } catch (...) {
                answer.error = std::current_exception();
            }
            return true;
        };
        // The parser's verdict is kept in kind. Only when it finds no JSON is the text read again
        // as a JSON string below. Kind then stays notJson, which _cached uses to tell the two
        // cases apart.
        if (json) {
            answer.kind = readJsonText(text, attempt).kind;
            if (answer.kind != JsonTextKind::notJson)
                return answer;
        }
        attempt(TreeValue(Json(toUtf8(QString::fromUtf8(text)))));
        return answer;
    }
};

} // namespace

PosRepository::PosRepository(ApiClient& client, SqliteOfflineStore& store)
    : m_client(client)
    , m_store(store) {}

// Runs the GET, then takes one of two paths: the cache path when no answer arrived, or the
// store-then-read path for a fresh answer.
template <typename R, typename Read>
QCoro::Task<R> PosRepository::_cached(QString key, QString path, QueryItems query, Read read) {
    std::optional<ApiAnswer> fresh;
    std::exception_ptr noAnswer;
    try {
        fresh = co_await m_client.getAnswer(path, query);
    } catch (const ApiException& e) {
        // A failure with a status code is an answer from the server and is raised as is; only a
        // failure without any status reaches the stored copy.
        if (e.statusCode())
            throw;
        noAnswer = std::current_exception();
    }
    if (!fresh) {
        std::optional<QByteArray> stored = co_await m_store.loadCacheText(key);
        // With nothing stored, the original network failure is what the caller sees.
        if (!stored)
            std::rethrow_exception(noAnswer);
        const bool large = stored->size() > kOffThreadBytes;
        // json is true because stored texts are always JSON (PrepareAnswer wraps everything else).
        ReadText<R, Read> job{std::move(*stored), true, std::move(read)};
        ReadAnswer<R> answer = co_await offThreadIf(large, std::move(job));
        // A stored text that cannot be read (not JSON, or nested too deeply) is no cache:
        // failing on it would fail every start without the server.
        if (answer.kind != JsonTextKind::json)
            std::rethrow_exception(noAnswer);
        // The stored text was JSON but of the wrong shape for read: that failure is raised, not
        // the network one.
        if (answer.error)
            std::rethrow_exception(answer.error);
        co_return std::move(*answer.result);
    }
    // Stored before it is read: a failure to read it does not undo the store, and the
    // cache's copy of a large text is made before the records take their room.
    const bool large = fresh->body.size() > kOffThreadBytes;
    PrepareAnswer prepare{std::move(fresh->body), fresh->declaresJson};
    StoredAnswer answer = co_await offThreadIf(large, std::move(prepare));
    // Thrown before saving, so the previously stored answer under key stays in place.
    if (answer.tooDeep)
        throw JsonShapeError("the answer to " + path.toStdString() + " cannot be read: nested too deeply");
    co_await m_store.saveCacheText(key, std::move(answer.stored));
    // answer.text is copied here, not moved, because it is still needed below for the re-store and
    // the release; a QByteArray copy shares its data.
    ReadText<R, Read> job{answer.text, answer.json, std::move(read)};
    ReadAnswer<R> outcome = co_await offThreadIf(large, std::move(job));
    // Said to be JSON, but it is not: kept as a text, as it is read.
    if (answer.json && outcome.kind == JsonTextKind::notJson) {
        PrepareAnswer asText{AnswerBody{{std::move(answer.text)}}, false};
        StoredAnswer text = co_await offThreadIf(large, std::move(asText));
        co_await m_store.saveCacheText(key, std::move(text.stored));
    }
    // Unmapping tens of megabytes is no work for the UI thread either.
    if (large)
        releaseOffThread(std::move(answer.text));
    // Raised only now, after both saves, so an answer of the wrong shape is still cached.
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.result);
}

// With serverAddress the request goes to that address. Otherwise it is posted to the client's own
// address with Auth::none.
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
    return _cached<PosConfig>(CacheKeys::config(), ApiEndpoints::config(), {}, ReadRecord<PosConfig>());
}

QCoro::Task<QList<PosSession>> PosRepository::sessions() {
    return _cached<QList<PosSession>>(CacheKeys::sessions(), ApiEndpoints::sessions(), {},
                                      ReadList<PosSession>());
}

QCoro::Task<PosSession> PosRepository::openSession(qint64 warehouseId, QString openingBalance) {
    Json body = openSessionBody(warehouseId, openingBalance);
    const Json answer = co_await m_client.post(ApiEndpoints::sessions(), std::move(body));
    co_return PosSession::fromJson(answer);
}

QCoro::Task<QList<Warehouse>> PosRepository::warehouses() {
    return _cached<QList<Warehouse>>(CacheKeys::warehouses(), ApiEndpoints::warehouses(), {},
                                     ReadList<Warehouse>());
}

// The customer id goes into both the query and the cache key, so each customer's prices are cached
// apart from the plain catalog.
QCoro::Task<QList<Product>> PosRepository::catalog(qint64 sessionId, std::optional<qint64> customerId) {
    QueryItems query;
    if (customerId)
        query = queryOf(u"customer"_qs, QString::number(*customerId));
    CatalogRecords records = co_await _cached<CatalogRecords>(
        CacheKeys::catalog(sessionId, customerId), ApiEndpoints::catalog(sessionId), query, ReadCatalog());
    // Replaced on every successful call; an answer that is only a product list leaves it empty.
    m_catalogPaymentMethods = std::move(records.paymentMethods);
    co_return std::move(records.products);
}

// Shares the customerless catalog key with catalog(sessionId), so whichever of the two runs last
// leaves its answer stored there.
QCoro::Task<QList<Customer>> PosRepository::catalogCustomers(qint64 sessionId) {
    return _cached<QList<Customer>>(CacheKeys::catalog(sessionId), ApiEndpoints::catalog(sessionId), {},
                                    ReadCatalogCustomers());
}

QCoro::Task<QList<ProductCategory>> PosRepository::categories() {
    // _cached raises 403 and 404 without trying the cache, since they carry a status, so these
    // come back empty even when an older answer is stored.
    try {
        co_return co_await _cached<QList<ProductCategory>>(
            CacheKeys::categories(), ApiEndpoints::categories(), queryOf(u"page_size"_qs, u"1000"_qs),
            ReadCategories());
    } catch (const ApiException& e) {
        if (!meansNoCategories(e))
            throw;
    }
    co_return QList<ProductCategory>();
}

QCoro::Task<QHash<qint64, qint64>> PosRepository::productCategoryIds() {
    try {
        co_return co_await _cached<QHash<qint64, qint64>>(
            CacheKeys::productCategories(), ApiEndpoints::products(), queryOf(u"page_size"_qs, u"5000"_qs),
            ReadProductCategories());
    } catch (const ApiException& e) {
        if (!meansNoCategories(e))
            throw;
    }
    co_return QHash<qint64, qint64>();
}

QCoro::Task<QList<ProductVariant>> PosRepository::variants(qint64 productId, qint64 warehouseId) {
    return _cached<QList<ProductVariant>>(
        CacheKeys::variants(productId, warehouseId), ApiEndpoints::variants(productId),
        queryOf(u"warehouse"_qs, QString::number(warehouseId)), ReadList<ProductVariant>());
}

// The product is taken from "product" when that is an object, otherwise from the whole answer; a
// non-object answer raises in requireObject.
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
    // Same fallback as barcode: a nested "customer" object if there is one, else the answer
    // itself.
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

// Not cached: an offline failure reaches the caller directly.
QCoro::Task<QList<Receipt>> PosRepository::sessionInvoices(qint64 sessionId, int pageSize) {
    Json answer = co_await m_client.get(ApiEndpoints::sessionInvoices(sessionId),
                                        queryOf(u"page_size"_qs, QString::number(pageSize)));
    co_return receiptsOf(std::move(answer));
}

QCoro::Task<std::optional<QString>> PosRepository::expectedBalance(qint64 sessionId) {
    const Json answer = co_await m_client.get(ApiEndpoints::session(sessionId));
    // A JSON null means no expected balance. Any other value is read as money and returned as
    // plain decimal text.
    const Json& balance = given(requireObject(answer), {"expected_balance"});
    if (balance.is_null())
        co_return std::nullopt;
    co_return moneyOf(balance).plain();
}

// The server's answer is not read; only a failure reaches the caller.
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
    // Checked after the post returns, so a refusal raises with status 400 although the HTTP
    // request itself succeeded.
    raiseRefusal(requireObject(answer));
    co_return SalesReturn::fromJson(std::move(answer));
}

} // namespace talvora
