// The catalog of the session in use, its categories, variants, barcodes and customers.

#include "data/async/off_thread.h"
#include "data/repositories/pos_repository.h"
#include "domain/i18n/app_lang.h"
#include "state/app_state.h"

#include <QHash>

#include <stdexcept>
#include <utility>

namespace talvora {

namespace {

const PosSession& requireSession(const std::optional<PosSession>& session) {
    if (!session)
        throw std::logic_error("no session in use");
    return *session;
}

// Step 4 of the category fill-in, on the thread pool: a catalog has up to 100,000 products.
struct FillCategories {
    QList<Product> products;
    QHash<qint64, qint64> categoryOfProduct;
    QMap<qint64, ProductCategory> categories;

    QList<Product> operator()() {
        return withCategoryNames(std::move(products), categoryOfProduct, categories);
    }
};

// The grid's index of a new catalog, on the thread pool.
struct BuildIndex {
    QList<Product> products;
    QMap<qint64, ProductCategory> categories;

    CatalogIndex operator()() const { return CatalogIndex(products, categories); }
};

} // namespace

// Reading, category fill-in and indexing of a catalog run on the thread pool; the UI thread
// only swaps the finished catalog in (a frame's work at most), and the old one is freed on
// the pool too.
QCoro::Task<bool> AppState::loadCatalog(bool notify) {
    if (!m_session || m_catalogLoading)
        co_return false;
    m_catalogLoading = true;
    if (notify)
        notifyListeners();
    const qint64 sessionId = m_session->id;
    const std::optional<Customer>& customer = currentTab().customer;
    const std::optional<qint64> customerId = customer ? std::optional<qint64>(customer->id) : std::nullopt;
    std::exception_ptr failed;
    QList<Product> products;
    CatalogIndex index;
    try {
        products = co_await m_repository.catalog(sessionId, customerId);
        products = co_await _withCategories(std::move(products));
        BuildIndex build{products, m_categories};
        index = co_await offThread(std::move(build));
    } catch (...) {
        failed = std::current_exception();
    }
    m_catalogLoading = false;
    if (failed) {
        m_error = fail(failed).message;
        notifyListeners();
        co_return false;
    }
    QList<Product> replaced = std::exchange(m_products, std::move(products));
    CatalogIndex replacedIndex = std::exchange(m_catalogIndex, std::move(index));
    releaseOffThread(std::move(replaced), std::move(replacedIndex));
    m_error.reset();
    notifyListeners();
    co_return true;
}

QCoro::Task<QList<Product>> AppState::_withCategories(QList<Product> products) {
    try {
        const QList<ProductCategory> categories = co_await m_repository.categories();
        m_categories.clear();
        for (const ProductCategory& category : categories)
            m_categories.insert(category.id, category);
        if (m_categories.isEmpty())
            co_return products;
        QHash<qint64, qint64> categoryOfProduct = co_await m_repository.productCategoryIds();
        FillCategories fill{std::move(products), std::move(categoryOfProduct), m_categories};
        co_return co_await offThread(std::move(fill));
    } catch (const std::exception& e) {
        // The products keep their own category names; the list is still usable.
        qWarning() << "categories unavailable:" << e.what();
    }
    co_return products;
}

QSet<QString> AppState::categoryFamily(const QString& name) const {
    return CatalogIndex::family(m_categories, name);
}

const CatalogIndex& AppState::catalogIndex() const {
    // A load reads the categories before its products are ready: meanwhile the grid keeps the
    // index of the products it shows, and the load installs the new one, built on the pool.
    const bool current = m_catalogIndex.isOf(m_products, m_categories) ||
                         (m_catalogLoading && m_catalogIndex.products().isSharedWith(m_products));
    if (!current)
        m_catalogIndex = CatalogIndex(m_products, m_categories);
    return m_catalogIndex;
}

QStringList AppState::categoryNames() const {
    return catalogIndex().categoryNames();
}

QHash<QString, qsizetype> AppState::categoryCounts(const QStringList& names) const {
    return catalogIndex().categoryCounts(names);
}

QList<qsizetype> AppState::filteredProducts(const QString& searchText, const QString& category) const {
    return catalogIndex().filter(searchText, category);
}

QCoro::Task<std::optional<QList<ProductVariant>>> AppState::getVariants(Product product) {
    std::exception_ptr failed;
    try {
        const qint64 warehouseId = requireSession(m_session).warehouseId;
        co_return co_await m_repository.variants(product.id, warehouseId);
    } catch (...) {
        failed = std::current_exception();
    }
    m_error = fail(failed).message;
    notifyListeners();
    co_return std::nullopt;
}

QCoro::Task<std::optional<Product>> AppState::scanBarcode(QString code) {
    const QString trimmed = code.trimmed();
    std::exception_ptr failed;
    try {
        const Product found = co_await m_repository.barcode(trimmed);
        for (const Product& product : std::as_const(m_products))
            if (product.id == found.id)
                co_return product;
        co_return found;
    } catch (...) {
        failed = std::current_exception();
    }
    const Failure failure = classify(failed);
    if (failure.noAnswer) {
        // No answer: the loaded catalog still knows its barcodes.
        for (const Product& product : std::as_const(m_products))
            if (product.barcode == trimmed)
                co_return product;
    }
    // A 401 here leaves its message but does not sign out.
    m_error = failure.status == 404 ? translate(QStringLiteral("المنتج غير موجود.")) : failure.message;
    notifyListeners();
    co_return std::nullopt;
}

QCoro::Task<QList<Customer>> AppState::findCustomers(QString query) {
    const QString text = query.trimmed();
    if (!text.isEmpty())
        co_return co_await m_repository.searchCustomers(text);
    co_return co_await m_repository.catalogCustomers(requireSession(m_session).id);
}

QCoro::Task<Customer> AppState::addCustomer(QString name, QString phone, QString email) {
    co_return co_await m_repository.quickAddCustomer(name.trimmed(), phone.trimmed(), email.trimmed());
}

QCoro::Task<> AppState::setCustomer(std::optional<Customer> customer) {
    current().customer = std::move(customer);
    notifyListeners();
    co_await loadCatalog();
}

} // namespace talvora
