// The open sales of a session, stored in the local cache so that they survive a sign-out,
// a restart or a crash: a debounced write after every change, and the restore on resume.

#include "data/storage/cache_keys.h"
#include "data/storage/sqlite_offline_store.h"
#include "domain/models/json_readers.h"
#include "state/app_state.h"

#include <limits>
#include <stdexcept>

namespace talvora {

namespace {

// A stored document that does not fit: the restore falls back to one empty tab.
class HeldSalesFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An absent value is written as JSON null, which integerOrNull reads back as an empty optional, so
// the round trip keeps the difference between no value and zero.
Json orNull(const std::optional<qint64>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Money is stored as plain decimal text rather than a JSON number, so the restore reads it back
// through Decimal::parse without rounding; the keys here must match the ones readLine looks up.
Json lineDocument(const CartItem& line) {
    Json object = Json::object();
    object["productId"] = line.productId;
    object["variantId"] = orNull(line.variantId);
    object["name"] = line.name;
    object["unitPrice"] = line.unitPrice.plainStd();
    object["originalUnitPrice"] =
        line.originalUnitPrice ? Json(line.originalUnitPrice->plainStd()) : Json(nullptr);
    object["discountType"] = line.discountType;
    object["discountValue"] = line.discountValue.plainStd();
    object["quantity"] = line.quantity;
    object["maxQuantity"] = orNull(line.maxQuantity);
    return object;
}

// The key and its request are written together or not at all, and readSale takes them back only
// when both are texts, so a restored tab never has a key without the request it was made for.
Json saleDocument(const SaleTab& tab) {
    Json items = Json::array();
    for (const CartItemPtr& line : tab.items)
        items.push_back(lineDocument(*line));
    Json object = Json::object();
    object["id"] = tab.id();
    object["createdAt"] = tab.createdAt().toIsoText();
    object["items"] = std::move(items);
    object["customer"] = tab.customer ? tab.customer->toJson() : Json(nullptr);
    // Only once a checkout was sent: a restart retries it under the same key.
    if (!tab.checkoutKey.isEmpty()) {
        object["checkoutKey"] = tab.checkoutKey;
        object["checkoutRequest"] = tab.checkoutRequest.toStdString();
    }
    return object;
}

// A missing key yields a shared null instead of failing the lookup, so required readers report "is
// not ..." and optional readers treat the absence like an explicit null.
const Json& member(const Json& object, const char* key) {
    static const Json null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

qint64 requireInteger(const Json& value, const char* key) {
    if (value.is_number_unsigned() && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
        throw HeldSalesFormatError(std::string(key) + " is out of range");
    if (!value.is_number_integer())
        throw HeldSalesFormatError(std::string(key) + " is not an integer");
    return value.get<qint64>();
}

std::optional<qint64> integerOrNull(const Json& value, const char* key) {
    if (value.is_null())
        return std::nullopt;
    return requireInteger(value, key);
}

// productId, name, unitPrice and quantity are strict and throw on a bad value; a non-null
// originalUnitPrice that Decimal::parse rejects leaves the field empty instead of throwing.
CartItem readLine(const Json& object) {
    if (!object.is_object())
        throw HeldSalesFormatError("a line is not an object");
    CartItem line;
    line.productId = requireInteger(member(object, "productId"), "productId");
    line.variantId = integerOrNull(member(object, "variantId"), "variantId");
    const Json& name = member(object, "name");
    if (!name.is_string())
        throw HeldSalesFormatError("name is not a text");
    line.name = name.get<QString>();
    const Json& unitPrice = member(object, "unitPrice");
    const std::optional<Decimal> price =
        unitPrice.is_string() ? Decimal::parse(unitPrice.get_ref<const std::string&>()) : std::nullopt;
    if (!price)
        throw HeldSalesFormatError("unitPrice is not a decimal text");
    line.unitPrice = *price;
    const Json& original = member(object, "originalUnitPrice");
    if (!original.is_null())
        line.originalUnitPrice = Decimal::parse(json_read::textOf(original));
    const Json& type = member(object, "discountType");
    // A missing or null discount type reads as none, so a stored line without one restores as
    // undiscounted.
    line.discountType = type.is_null() ? LineDiscountType::none : json_read::textOf(type);
    line.discountValue = json_read::moneyOf(member(object, "discountValue"));
    line.quantity = requireInteger(member(object, "quantity"), "quantity");
    line.maxQuantity = integerOrNull(member(object, "maxQuantity"), "maxQuantity");
    return line;
}

// A customer that is null or not an object restores as no customer rather than failing the sale.
SaleTab readSale(const Json& object) {
    if (!object.is_object())
        throw HeldSalesFormatError("a sale is not an object");
    const qint64 id = requireInteger(member(object, "id"), "id");
    const Json& createdText = member(object, "createdAt");
    const std::optional<LocalDateTime> createdAt =
        createdText.is_string() ? LocalDateTime::fromIsoText(createdText.get<QString>()) : std::nullopt;
    if (!createdAt)
        throw HeldSalesFormatError("createdAt is not a date-time text");
    const Json& customer = member(object, "customer");
    const Json& items = member(object, "items");
    if (!items.is_array())
        throw HeldSalesFormatError("items is not an array");
    QList<CartItemPtr> lines;
    lines.reserve(qsizetype(items.size()));
    // One unreadable line throws out of the whole restore, not only out of its sale.
    for (const Json& item : items)
        lines.append(std::make_shared<CartItem>(readLine(item)));
    SaleTab sale(id, *createdAt,
                 customer.is_object() ? std::optional(Customer::fromJson(customer)) : std::nullopt,
                 std::move(lines));
    const Json& key = member(object, "checkoutKey");
    const Json& request = member(object, "checkoutRequest");
    if (key.is_string() && request.is_string()) {
        sale.checkoutKey = key.get<QString>();
        sale.checkoutRequest = QByteArray::fromStdString(request.get_ref<const std::string&>());
    }
    return sale;
}

} // namespace

// Without a session the key is empty; writeTabs returns before it would be used in that case.
QString AppState::_tabsKey() const {
    return m_session ? CacheKeys::heldSales(m_session->id) : QString();
}

// Empty tabs and recorded tabs are left out, so a booked sale drops out of the stored list on the
// next write, and an idle till stores an empty array, which the restore treats like nothing
// stored.
Json AppState::_tabsDocument(const QList<SaleTab>& tabs) {
    Json document = Json::array();
    for (const SaleTab& tab : tabs)
        if (!tab.items.isEmpty() && !tab.recorded)
            document.push_back(saleDocument(tab));
    return document;
}

QList<SaleTab> AppState::_readTabs(const Json& document) {
    if (!document.is_array())
        throw HeldSalesFormatError("the held sales are not an array");
    QList<SaleTab> tabs;
    tabs.reserve(qsizetype(document.size()));
    for (const Json& sale : document)
        tabs.append(readSale(sale));
    return tabs;
}

void AppState::_schedulePersist() {
    if (!m_session)
        return;
    m_persistTimer.start();
}

QCoro::Task<> AppState::_persistTabs() {
    try {
        co_await writeTabs();
    } catch (const std::exception& e) {
        // No message, no retry: the next change writes again.
        qWarning() << "could not store the open sales:" << e.what();
    }
}

// The last written text is updated before the wait, so a second write of the same text started
// meanwhile is skipped; callers whose write fails clear it so that the next write is not skipped.
QCoro::Task<> AppState::writeTabs() {
    // A write must not overtake a restore that is still reading the stored sales.
    if (!m_session || m_restoringTabs > 0)
        co_return;
    QByteArray text = heldSalesText();
    if (text == m_lastPersistedTabs)
        co_return;
    m_lastPersistedTabs = text;
    // The store and key are taken before the wait because the session may change while the save
    // runs.
    SqliteOfflineStore& store = m_offlineStore;
    const QString key = _tabsKey();
    // Nothing of `this` is touched after the wait.
    co_await store.saveCacheText(key, std::move(text));
}

QByteArray AppState::heldSalesText() const {
    return dumpJson(_tabsDocument(m_tabs));
}

// The session id is captured and the counter raised before the read, so writeTabs stays idle until
// the read ends and the result can be checked against the session that is current afterwards.
QCoro::Task<> AppState::_restoreTabs() {
    _resetTabs();
    if (!m_session)
        co_return;
    const qint64 sessionId = m_session->id;
    m_persistTimer.stop();
    ++m_restoringTabs;
    std::optional<Json> stored;
    try {
        stored = co_await m_offlineStore.loadCache(CacheKeys::heldSales(sessionId));
    } catch (const std::exception& e) {
        qWarning() << "could not read the open sales:" << e.what();
    }
    --m_restoringTabs;
    // Signed out or switched meanwhile: these sales are not the current session's.
    if (!m_session || m_session->id != sessionId)
        co_return;
    // Nothing stored, a read failure, a non-array or an empty array all leave the tabs as reset.
    if (!stored || !stored->is_array() || stored->empty()) {
        _resetTabs();
        co_return;
    }
    try {
        QList<SaleTab> tabs = _readTabs(*stored);
        // first() is safe because the array was checked non-empty above; with stored ids 3 and 7
        // the next new tab is numbered 8, so no restored id is reused.
        qint64 largest = tabs.first().id();
        for (const SaleTab& tab : tabs)
            largest = std::max(largest, tab.id());
        _resetTabs();
        m_tabs = std::move(tabs);
        m_nextTabNumber = largest + 1;
        // The stored text becomes the baseline, so an untouched till is not written back again.
        m_lastPersistedTabs = dumpJson(*stored);
    } catch (const std::exception& e) {
        qWarning() << "the stored open sales cannot be read:" << e.what();
        _resetTabs();
    }
}

} // namespace talvora
