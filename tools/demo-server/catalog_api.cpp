#include "catalog_api.h"

#include "auth.h"
#include "catalog.h"
#include "router.h"
#include "sessions.h"
#include "settings.h"
#include "wire.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

namespace talvora::demo {

namespace {

struct Page {
    qint64 size;
    qint64 number;
};

Page pageOf(const RouteContext& ctx, qint64 defaultSize, qint64 maxSize) {
    Page p{defaultSize, 1};
    bool ok = false;
    if (ctx.request.hasQuery(QStringLiteral("page_size"))) {
        const qint64 size = ctx.request.queryValue(QStringLiteral("page_size")).toLongLong(&ok);
        if (ok && size > 0)
            p.size = std::min(size, maxSize);
    }
    if (ctx.request.hasQuery(QStringLiteral("page"))) {
        p.number = ctx.request.queryValue(QStringLiteral("page")).toLongLong(&ok);
        if (!ok || p.number < 1)
            throw ApiError::detail(404, QStringLiteral("Invalid page."));
    }
    return p;
}

// A paginated list answer with links, as list endpoints of the server give.
Json paginated(const RouteContext& ctx, const Page& page, qint64 count, Json results) {
    if (page.number > 1 && (page.number - 1) * page.size >= count)
        throw ApiError::detail(404, QStringLiteral("Invalid page."));
    const QString base = ctx.origin() + QString::fromLatin1(ctx.request.rawPath);
    auto link = [&](qint64 n) {
        return Json(utf8(QStringLiteral("%1?page=%2&page_size=%3").arg(base).arg(n).arg(page.size)));
    };
    return Json{{"count", count},
                {"next", page.number * page.size < count ? link(page.number + 1) : Json(nullptr)},
                {"previous", page.number > 1 ? link(page.number - 1) : Json(nullptr)},
                {"results", std::move(results)}};
}

} // namespace

void CatalogApi::addRoutes(Router& router) {
    router.add("GET", "/api/sales/pos/config/", Access::SignedIn, [this](auto& c) { return config(c); });
    router.add("GET", "/api/inventory/warehouses/", Access::SignedIn,
               [this](auto& c) { return warehouses(c); });
    router.add("GET", "/api/inventory/categories/", Access::SignedIn,
               [this](auto& c) { return categories(c); });
    router.add("GET", "/api/inventory/products/", Access::SignedIn, [this](auto& c) { return products(c); });
    router.add("GET", "/api/sales/pos/sessions/{id}/catalog/", Access::SignedIn,
               [this](auto& c) { return sessionCatalog(c); });
    router.add("GET", "/api/sales/pos/products/{id}/variants/", Access::SignedIn,
               [this](auto& c) { return variants(c); });
    router.add("POST", "/api/barcode/lookup/lookup/", Access::SignedIn,
               [this](auto& c) { return barcode(c); });
    router.add("GET", "/api/customers/customers/search/", Access::SignedIn,
               [this](auto& c) { return searchCustomers(c); });
    router.add("POST", "/api/sales/pos/customers/quick/", Access::SignedIn,
               [this](auto& c) { return quickAddCustomer(c); });
    router.add("GET", "/media/products/{key}", Access::Public, [this](auto& c) { return image(c); });
}

Json CatalogApi::productJson(const Product& p, qint64 warehouseId, const Customer* customer,
                             const QString& origin) const {
    const Product* parent = p.parentId ? m_catalog.product(*p.parentId) : nullptr;
    const qint64 categoryId = p.categoryId;
    const Category* category = m_catalog.category(categoryId);
    Decimal stock(0);
    bool outOfStock = true;
    if (p.variantIds.isEmpty()) {
        stock = m_catalog.stock(p, warehouseId);
        outOfStock = stock <= Decimal(0);
    } else {
        for (qint64 vid : p.variantIds) {
            const Decimal s = m_catalog.stock(*m_catalog.product(vid), warehouseId);
            if (s > Decimal(0)) {
                stock += s;
                outOfStock = false;
            }
        }
    }
    Decimal total(0);
    for (auto it = p.stock.cbegin(); it != p.stock.cend(); ++it)
        total += it.value();
    const Decimal price = m_catalog.priceFor(p, customer);
    Json out{
        {"id", p.id},
        {"name", utf8(m_catalog.displayName(p))},
        {"barcode", utf8(p.barcode)},
        {"sku", utf8(p.sku)},
        {"category", categoryId},
        {"category_name", category ? utf8(category->name) : std::string()},
        {"image_url",
         p.hasImage || (parent && parent->hasImage)
             ? utf8(QStringLiteral("%1/media/products/%2.png").arg(origin).arg(parent ? parent->id : p.id))
             : std::string()},
        {"price", moneyText(p.price)},
        {"pos_price", moneyText(price)},
    };
    if (p.promoPercent) {
        out["original_price"] = moneyText(p.price);
        out["has_discount"] = true;
        out["discount_percent"] = moneyText(*p.promoPercent);
        out["promotion_id"] = *p.promotionId;
    } else {
        out["has_discount"] = false;
    }
    out["warehouse_stock"] = moneyNumber(stock);
    out["total_stock"] = moneyNumber(total);
    out["is_out_of_stock"] = outOfStock;
    out["has_variants"] = !p.variantIds.isEmpty();
    out["variants_count"] = p.variantIds.size();
    if (parent)
        out["parent_id"] = parent->id;
    return out;
}

Json CatalogApi::customerJson(const Customer& c) {
    return Json{{"id", c.id},
                {"name", utf8(c.name)},
                {"phone", utf8(c.phone)},
                {"email", utf8(c.email)},
                {"customer_type", c.wholesale ? "wholesale" : "retail"}};
}

HttpResponse CatalogApi::config(const RouteContext&) {
    return jsonResponse(200, m_settings.configJson());
}

HttpResponse CatalogApi::warehouses(const RouteContext&) {
    Json list = Json::array();
    for (const Warehouse& w : m_catalog.warehouses())
        list.push_back({{"id", w.id}, {"name", utf8(w.name)}, {"code", utf8(w.code)}, {"is_active", true}});
    return jsonResponse(200, list);
}

HttpResponse CatalogApi::categories(const RouteContext& ctx) {
    const Page page = pageOf(ctx, 100, 1000);
    const auto& all = m_catalog.categories();
    Json results = Json::array();
    for (qint64 i = (page.number - 1) * page.size; i < all.size() && i < page.number * page.size; ++i) {
        const Category& c = all[i];
        results.push_back({{"id", c.id},
                           {"name", utf8(c.name)},
                           {"parent", c.parentId ? Json(*c.parentId) : Json(nullptr)},
                           {"is_active", c.active}});
    }
    return jsonResponse(200, paginated(ctx, page, all.size(), std::move(results)));
}

HttpResponse CatalogApi::products(const RouteContext& ctx) {
    const Page page = pageOf(ctx, 100, 5000);
    qint64 count = 0;
    Json results = Json::array();
    const qint64 first = (page.number - 1) * page.size;
    for (const Product& p : m_catalog.products()) {
        if (p.parentId)
            continue;
        if (count >= first && count < first + page.size) {
            const Category* c = m_catalog.category(p.categoryId);
            results.push_back({{"id", p.id},
                               {"name", utf8(p.name)},
                               {"sku", utf8(p.sku)},
                               {"barcode", utf8(p.barcode)},
                               {"category", c ? Json{{"id", c->id}, {"name", utf8(c->name)}} : Json(nullptr)},
                               {"selling_price", moneyText(p.price)},
                               {"is_active", true}});
        }
        ++count;
    }
    return jsonResponse(200, paginated(ctx, page, count, std::move(results)));
}

HttpResponse CatalogApi::sessionCatalog(const RouteContext& ctx) {
    const Session session = m_sessions.own(ctx.id(0), *ctx.account);
    const Customer* customer = nullptr;
    if (ctx.request.hasQuery(QStringLiteral("customer"))) {
        bool ok = false;
        const qint64 id = ctx.request.queryValue(QStringLiteral("customer")).toLongLong(&ok);
        customer = ok ? m_catalog.customer(id) : nullptr;
        if (!customer)
            throw ApiError::field(QStringLiteral("customer"),
                                  QStringLiteral("Invalid pk \"%1\" - object does not exist.")
                                      .arg(ctx.request.queryValue(QStringLiteral("customer"))));
    }
    if (m_cacheGeneration != m_catalog.generation()) {
        m_catalogCache.clear();
        m_cacheGeneration = m_catalog.generation();
    }
    const QString origin = ctx.origin();
    // Answers differ only by warehouse, price list and the links' origin.
    const QString cacheKey = QStringLiteral("%1|%2|%3|%4")
                                 .arg(session.id)
                                 .arg(customer ? customer->id : 0)
                                 .arg(session.warehouseId)
                                 .arg(origin);
    if (const auto it = m_catalogCache.constFind(cacheKey); it != m_catalogCache.cend()) {
        HttpResponse r;
        r.body = *it;
        return r;
    }
    Json products = Json::array();
    for (const Product& p : m_catalog.products())
        if (!p.parentId)
            products.push_back(productJson(p, session.warehouseId, customer, origin));
    Json customers = Json::array();
    for (const Customer& c : m_catalog.customers())
        customers.push_back(customerJson(c));
    const Warehouse* w = m_catalog.warehouse(session.warehouseId);
    Json answer{
        {"session_id", session.id},
        {"warehouse", {{"id", session.warehouseId}, {"name", w ? utf8(w->name) : std::string()}}},
        {"customer", customer ? Json(customer->id) : Json(nullptr)},
        {"count", products.size()},
        {"products", std::move(products)},
        {"customers", std::move(customers)},
        {"payment_methods", m_settings.paymentMethodsJson()},
    };
    HttpResponse r = jsonResponse(200, answer);
    if (m_catalogCache.size() > 16)
        m_catalogCache.clear();
    m_catalogCache.insert(cacheKey, r.body);
    return r;
}

HttpResponse CatalogApi::variants(const RouteContext& ctx) {
    const Product* p = m_catalog.product(ctx.id(0));
    if (!p || p->parentId)
        throw ApiError::notFound();
    if (!ctx.request.hasQuery(QStringLiteral("warehouse")))
        throw ApiError::field(QStringLiteral("warehouse"), QStringLiteral("This field is required."));
    bool ok = false;
    const qint64 warehouseId = ctx.request.queryValue(QStringLiteral("warehouse")).toLongLong(&ok);
    if (!ok || !m_catalog.warehouse(warehouseId))
        throw ApiError::field(QStringLiteral("warehouse"),
                              QStringLiteral("Invalid pk \"%1\" - object does not exist.")
                                  .arg(ctx.request.queryValue(QStringLiteral("warehouse"))));
    Json list = Json::array();
    for (qint64 vid : p->variantIds) {
        const Product& v = *m_catalog.product(vid);
        const Decimal stock = m_catalog.stock(v, warehouseId);
        list.push_back({{"id", v.id},
                        {"name", utf8(v.name)},
                        {"variant_name", utf8(m_catalog.displayName(v))},
                        {"sku", utf8(v.sku)},
                        {"barcode", utf8(v.barcode)},
                        {"price", moneyNumber(v.price)},
                        {"stock_level", moneyNumber(stock)},
                        {"is_out_of_stock", stock <= Decimal(0)}});
    }
    return jsonResponse(200, list);
}

HttpResponse CatalogApi::barcode(const RouteContext& ctx) {
    const Json body = requestObject(ctx.request);
    const QString code = body.contains("barcode") ? qtext(body["barcode"]).trimmed() : QString();
    if (code.isEmpty())
        throw ApiError::field(QStringLiteral("barcode"), QStringLiteral("This field may not be blank."));
    const Product* p = m_catalog.byBarcode(code);
    if (!p)
        throw ApiError(404, Json{{"found", false},
                                 {"detail", utf8(QStringLiteral("No product with barcode %1.").arg(code))}});
    // Stock as seen from the cashier's drawer, else from the main warehouse.
    const auto session = m_sessions.latestOpen(ctx.account->username);
    const qint64 warehouseId = session ? session->warehouseId : m_catalog.warehouses().value(0).id;
    return jsonResponse(
        200, Json{{"found", true}, {"product", productJson(*p, warehouseId, nullptr, ctx.origin())}});
}

HttpResponse CatalogApi::searchCustomers(const RouteContext& ctx) {
    const QString q = ctx.request.queryValue(QStringLiteral("q"));
    Json list = Json::array();
    for (const Customer& c : m_catalog.searchCustomers(q, 20))
        list.push_back(customerJson(c));
    return jsonResponse(200, list);
}

HttpResponse CatalogApi::quickAddCustomer(const RouteContext& ctx) {
    const Json body = requestObject(ctx.request);
    const QString name = body.contains("name") ? qtext(body["name"]).trimmed() : QString();
    const QString phone = body.contains("phone") ? qtext(body["phone"]).trimmed() : QString();
    const QString email = body.contains("email") ? qtext(body["email"]).trimmed() : QString();
    if (name.isEmpty())
        throw ApiError::refused(QStringLiteral("The customer's name is required."));
    if (name.size() > 200)
        throw ApiError::refused(QStringLiteral("The name is limited to 200 characters."));
    if (!phone.isEmpty()) {
        static const QRegularExpression phoneForm(QStringLiteral("^\\+?[0-9 ]{7,20}$"));
        if (!phoneForm.match(phone).hasMatch())
            throw ApiError::refused(QStringLiteral("\"%1\" is not a phone number.").arg(phone));
        QString digits = phone;
        digits.remove(' ');
        for (const Customer& c : m_catalog.customers()) {
            QString theirs = c.phone;
            if (theirs.remove(' ') == digits)
                throw ApiError::refused(
                    QStringLiteral("A customer with phone %1 already exists: %2.").arg(phone, c.name));
        }
    }
    if (!email.isEmpty()) {
        static const QRegularExpression emailForm(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
        if (!emailForm.match(email).hasMatch())
            throw ApiError::refused(QStringLiteral("\"%1\" is not an e-mail address.").arg(email));
    }
    const Customer c = m_catalog.addCustomer(name, phone, email);
    return jsonResponse(201, Json{{"success", true}, {"customer", customerJson(c)}});
}

HttpResponse CatalogApi::image(const RouteContext& ctx) {
    const QString file = ctx.params.value(0);
    bool ok = file.endsWith(QLatin1String(".png"));
    const qint64 id = ok ? file.chopped(4).toLongLong(&ok) : 0;
    const Product* p = ok ? m_catalog.product(id) : nullptr;
    if (!p || !p->hasImage)
        throw ApiError::notFound();
    QByteArray& png = m_images[p->categoryId];
    if (png.isEmpty()) {
        // A plain picture in the category's colour: enough for a tile, no font needed.
        QImage img(240, 240, QImage::Format_RGB32);
        const QColor base = QColor::fromHsv(int((p->categoryId * 47) % 360), 110, 225);
        img.fill(base);
        QPainter painter(&img);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(base.lighter(125));
        painter.drawEllipse(QPointF(120, 110), 70, 70);
        painter.setBrush(base.darker(130));
        painter.drawRoundedRect(QRectF(60, 190, 120, 18), 9, 9);
        painter.end();
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "PNG");
    }
    HttpResponse r;
    r.contentType = "image/png";
    r.body = png;
    r.addHeader("Cache-Control", "max-age=86400");
    return r;
}

} // namespace talvora::demo
