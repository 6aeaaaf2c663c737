/*
 * Serves the till's read endpoints over the in-memory Catalog, plus quick customer creation and
 * generated product images. Each product's JSON is built once as fixed byte fragments (head,
 * retail and wholesale price keys, tail), kept by the product's position in the catalog.
 * writeProduct joins these with the request's image origin and the current stock figures. A
 * session's full catalog answer is cached as bytes, keyed by session, customer, warehouse and
 * origin, and the whole cache is dropped whenever the catalog's generation moves. The list
 * endpoints share one paging scheme that answers 404 for pages past the end.
 */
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

// A page_size that is not a positive number falls back to the default, and larger values are
// capped at maxSize. A page that is not a whole number of at least 1 is refused outright.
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
    // Page 1 is always allowed, so an empty list still answers with count 0. Example: count 250 at
    // size 100 accepts pages 1–3; page 4 gives 3 × 100 = 300 ≥ 250 and is refused.
    if (page.number > 1 && (page.number - 1) * page.size >= count)
        throw ApiError::detail(404, QStringLiteral("Invalid page."));
    // Links are rebuilt from the origin and raw path with only page and page_size, so other query
    // parameters are not carried into next or previous.
    const QString base = ctx.origin() + QString::fromLatin1(ctx.request.rawPath);
    auto link = [&](qint64 n) {
        return Json(utf8(QStringLiteral("%1?page=%2&page_size=%3").arg(base).arg(n).arg(page.size)));
    };
    // next appears while this page ends before count: page 2 of 250 at size 100 ends at 200, so
    // next is page 3; page 3 ends at 300 and gets null.
    return Json{{"count", count},
                {"next", page.number * page.size < count ? link(page.number + 1) : Json(nullptr)},
                {"previous", page.number > 1 ? link(page.number - 1) : Json(nullptr)},
                {"results", std::move(results)}};
}

} // namespace

CatalogApi::CatalogApi(Catalog& catalog, SessionBook& sessions, const PosSettings& settings)
    : m_catalog(catalog)
    , m_sessions(sessions)
    , m_settings(settings) {
    // Only top-level products are prepared here; a variant's text is built the first time the
    // variant is written on its own, as the barcode lookup can do.
    for (const Product& p : m_catalog.products())
        if (!p.parentId)
            textOf(p);
}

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
    // The image route is the only one that needs no signed-in account.
    router.add("GET", "/media/products/{key}", Access::Public, [this](auto& c) { return image(c); });
}

const CatalogApi::ProductText& CatalogApi::textOf(const Product& p) const {
    const auto& all = m_catalog.products();
    // The text slots follow the catalog vector one for one; when its size differs, every slot is
    // reset and rebuilt on demand.
    if (m_texts.size() != all.size())
        m_texts.assign(all.size(), ProductText());
    // The slot is found from the product's address inside the catalog vector, so p must be an
    // element of m_catalog.products() and not a copy.
    ProductText& t = m_texts[std::size_t(&p - all.data())];
    // A built head always starts with "{", so an empty head marks a slot not yet written.
    if (!t.head.isEmpty())
        return t;
    // Products never change while the server runs, only their stock: their text is
    // written once and copied into every catalog answer.
    const Product* parent = p.parentId ? m_catalog.product(*p.parentId) : nullptr;
    const Category* category = m_catalog.category(p.categoryId);
    t.head = "{\"id\":" + QByteArray::number(p.id) + ",\"name\":";
    appendJsonString(t.head, m_catalog.displayName(p).toStdString());
    t.head += ",\"barcode\":";
    appendJsonString(t.head, p.barcode.toStdString());
    t.head += ",\"sku\":";
    appendJsonString(t.head, p.sku.toStdString());
    t.head += ",\"category\":" + QByteArray::number(p.categoryId) + ",\"category_name\":";
    appendJsonString(t.head, category ? category->name.toStdString() : std::string());
    // The head stops right after the image_url key; writeProduct writes the value, because the
    // link needs the request's origin.
    t.head += ",\"image_url\":";
    // Whenever there is a parent, the path uses the parent's id, so a variant shows its parent's
    // picture. The image route serves it only if that product has hasImage set.
    if (p.hasImage || (parent && parent->hasImage))
        t.imagePath = "/media/products/" + QByteArray::number(parent ? parent->id : p.id) + ".png";
    // price and original_price are both the list price, and pos_price is what the till charges;
    // all are written with two decimals.
    auto prices = [&](const Decimal& price) {
        QByteArray out = ",\"price\":\"" + p.price.fixed(2).toLatin1() + "\",\"pos_price\":\"" +
                         price.fixed(2).toLatin1() + "\",\"has_discount\":";
        if (p.promoPercent)
            out += "true,\"original_price\":\"" + p.price.fixed(2).toLatin1() + "\",\"discount_percent\":\"" +
                   p.promoPercent->fixed(2).toLatin1() +
                   "\",\"promotion_id\":" + QByteArray::number(p.promotionId.value_or(0));
        else
            out += "false";
        return out;
    };
    // priceFor reads only the customer's wholesale flag, so a blank customer with that flag set
    // yields the price keys shared by every wholesale buyer.
    Customer wholesale;
    wholesale.wholesale = true;
    t.retail = prices(m_catalog.priceFor(p, nullptr));
    t.wholesale = prices(m_catalog.priceFor(p, &wholesale));
    t.tail = ",\"has_variants\":" + QByteArray(p.variantIds.isEmpty() ? "false" : "true") +
             ",\"variants_count\":" + QByteArray::number(p.variantIds.size());
    if (parent)
        t.tail += ",\"parent_id\":" + QByteArray::number(parent->id);
    t.tail += '}';
    return t;
}

void CatalogApi::writeProduct(JsonText& out, const Product& p, qint64 warehouseId, const Customer* customer,
                              const QByteArray& origin) const {
    const ProductText& t = textOf(p);
    // A product with variants has the stock of its variants.
    Decimal stock(0), total(0);
    bool outOfStock = true;
    // Only positive counts add to the figures, so a variant at −2 does not lower its siblings'
    // sum; total sums positive counts across every warehouse.
    auto add = [&](const Product& item) {
        const Decimal here = m_catalog.stock(item, warehouseId);
        if (here > Decimal(0)) {
            stock += here;
            outOfStock = false;
        }
        for (const auto& [warehouse, quantity] : item.stock)
            if (quantity > Decimal(0))
                total += quantity;
    };
    // Example: variants holding 3, −2 and 0 in this warehouse give warehouse_stock 3 and
    // is_out_of_stock false; with all at 0 or below, the sum is 0 and the product is out of stock.
    // A parent's own stock rows are not read.
    if (p.variantIds.isEmpty()) {
        add(p);
        stock = m_catalog.stock(p, warehouseId); // a count below zero shows as it is
    } else {
        for (qint64 vid : p.variantIds)
            add(*m_catalog.product(vid));
    }

    // Pieces are written in key order (head, image value, price keys, stock keys, tail), so the
    // cached fragments and this code must agree on where each key goes.
    out.raw(t.head);
    QByteArray& b = out.buffer();
    if (t.imagePath.isEmpty()) {
        b += "\"\"";
    } else {
        b += '"';
        b += origin;
        b += t.imagePath;
        b += '"';
    }
    // Any wholesale customer gets the wholesale price keys; everyone else, and the walk-in case,
    // gets retail.
    b += customer && customer->wholesale ? t.wholesale : t.retail;
    b += ",\"warehouse_stock\":";
    // JsonText wraps the same buffer, so the number is appended in place right after its key.
    JsonText(b).number(stock);
    b += ",\"total_stock\":";
    JsonText(b).number(total);
    b += outOfStock ? ",\"is_out_of_stock\":true" : ",\"is_out_of_stock\":false";
    b += t.tail;
}

Json CatalogApi::productJson(const Product& p, qint64 warehouseId, const Customer* customer,
                             const QString& origin) const {
    QByteArray text;
    JsonText out(text);
    // Uses the same writer as the session catalog and parses the text back, so a single product
    // carries the same fields and values as its catalog entry.
    writeProduct(out, p, warehouseId, customer, origin.toUtf8());
    return Json::parse(text.toStdString());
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
    // Only the slice for the requested page is built. A page past the end yields an empty slice
    // and is then refused by paginated.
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
        // Variants are neither listed nor counted, so page positions count top-level products
        // only.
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
        // A customer id that does not parse, or matches no customer, is refused with a field error
        // instead of falling back to walk-in prices.
        customer = ok ? m_catalog.customer(id) : nullptr;
        if (!customer)
            throw ApiError::field(QStringLiteral("customer"),
                                  QStringLiteral("Invalid pk \"%1\" - object does not exist.")
                                      .arg(ctx.request.queryValue(QStringLiteral("customer"))));
    }
    // The catalog's generation starts at 1 and this one at 0, so the first request always starts
    // from an empty cache. After that, any confirmed stock change or new customer drops every
    // stored answer.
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
    // A cache hit returns only the stored body; the fresh answer below also sets nothing but the
    // body, so both look the same to the till.
    if (const auto it = m_catalogCache.constFind(cacheKey); it != m_catalogCache.cend()) {
        HttpResponse r;
        r.body = *it;
        return r;
    }
    const Warehouse* w = m_catalog.warehouse(session.warehouseId);
    qint64 count = 0;
    for (const Product& p : m_catalog.products())
        count += p.parentId ? 0 : 1;
    Json customers = Json::array();
    for (const Customer& c : m_catalog.customers())
        customers.push_back(customerJson(c));
    HttpResponse r;
    // Reserves about 400 bytes per product plus a margin, to cut down regrowth of the buffer while
    // products are written.
    r.body.reserve(count * 400 + 4096);
    JsonText out(r.body);
    out.beginObject();
    out.key("session_id").integer(session.id);
    out.key("warehouse")
        .value(Json{{"id", session.warehouseId}, {"name", w ? utf8(w->name) : std::string()}});
    out.key("customer").value(customer ? Json(customer->id) : Json(nullptr));
    out.key("count").integer(count);
    out.key("products").beginArray();
    const QByteArray originUtf8 = origin.toUtf8();
    // Products are written straight into the response buffer in catalog order; variants appear
    // only through their parents' stock figures.
    for (const Product& p : m_catalog.products())
        if (!p.parentId)
            writeProduct(out, p, session.warehouseId, customer, originUtf8);
    out.endArray();
    out.key("customers").value(customers);
    out.key("payment_methods").value(m_settings.paymentMethodsJson());
    out.endObject();
    // A simple bound: above 16 stored answers, the whole cache is dropped before the new one goes
    // in.
    if (m_catalogCache.size() > 16)
        m_catalogCache.clear();
    m_catalogCache.insert(cacheKey, r.body);
    return r;
}

HttpResponse CatalogApi::variants(const RouteContext& ctx) {
    const Product* p = m_catalog.product(ctx.id(0));
    // A variant id gets 404 just like an unknown id; only top-level products list variants.
    if (!p || p->parentId)
        throw ApiError::notFound();
    if (!ctx.request.hasQuery(QStringLiteral("warehouse")))
        throw ApiError::field(QStringLiteral("warehouse"), QStringLiteral("This field is required."));
    bool ok = false;
    const qint64 warehouseId = ctx.request.queryValue(QStringLiteral("warehouse")).toLongLong(&ok);
    // A warehouse that is missing, does not parse, or matches no warehouse is refused as a field
    // error.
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
    // The barcode is trimmed before lookup, so surrounding spaces do not miss the product.
    const QString code = body.contains("barcode") ? qtext(body["barcode"]).trimmed() : QString();
    if (code.isEmpty())
        throw ApiError::field(QStringLiteral("barcode"), QStringLiteral("This field may not be blank."));
    // Any product can be found by barcode, a variant included.
    const Product* p = m_catalog.byBarcode(code);
    if (!p)
        throw ApiError(404, Json{{"found", false},
                                 {"detail", utf8(QStringLiteral("No product with barcode %1.").arg(code))}});
    // Stock as seen from the cashier's drawer, else from the main warehouse.
    const auto session = m_sessions.latestOpen(ctx.account->username);
    // Without an open session, the first warehouse in id order is used; with no warehouses at all,
    // value(0) gives a default Warehouse whose id is 0.
    const qint64 warehouseId = session ? session->warehouseId : m_catalog.warehouses().value(0).id;
    return jsonResponse(
        200, Json{{"found", true}, {"product", productJson(*p, warehouseId, nullptr, ctx.origin())}});
}

HttpResponse CatalogApi::searchCustomers(const RouteContext& ctx) {
    const QString q = ctx.request.queryValue(QStringLiteral("q"));
    Json list = Json::array();
    // Results are capped at 20, in the catalog's customer order.
    for (const Customer& c : m_catalog.searchCustomers(q, 20))
        list.push_back(customerJson(c));
    return jsonResponse(200, list);
}

HttpResponse CatalogApi::quickAddCustomer(const RouteContext& ctx) {
    const Json body = requestObject(ctx.request);
    const QString name = body.contains("name") ? qtext(body["name"]).trimmed() : QString();
    const QString phone = body.contains("phone") ? qtext(body["phone"]).trimmed() : QString();
    const QString email = body.contains("email") ? qtext(body["email"]).trimmed() : QString();
    // Checks run in the order name, phone, email, and the first failure refuses the request before
    // anything is written.
    if (name.isEmpty())
        throw ApiError::refused(QStringLiteral("The customer's name is required."));
    if (name.size() > 200)
        throw ApiError::refused(QStringLiteral("The name is limited to 200 characters."));
    if (!phone.isEmpty()) {
        // Allows an optional leading "+" followed by 7 to 20 digits or spaces.
        static const QRegularExpression phoneForm(QStringLiteral("^\\+?[0-9 ]{7,20}$"));
        if (!phoneForm.match(phone).hasMatch())
            throw ApiError::refused(QStringLiteral("\"%1\" is not a phone number.").arg(phone));
        QString digits = phone;
        digits.remove(' ');
        for (const Customer& c : m_catalog.customers()) {
            QString theirs = c.phone;
            // Numbers are compared with spaces removed on both sides, so "555 1234" and "5551234"
            // count as the same phone; a leading "+" still makes them differ.
            if (theirs.remove(' ') == digits)
                throw ApiError::refused(
                    QStringLiteral("A customer with phone %1 already exists: %2.").arg(phone, c.name));
        }
    }
    if (!email.isEmpty()) {
        // Requires only one "@" with a dot somewhere after it, and no whitespace.
        static const QRegularExpression emailForm(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
        if (!emailForm.match(email).hasMatch())
            throw ApiError::refused(QStringLiteral("\"%1\" is not an e-mail address.").arg(email));
    }
    // addCustomer raises the catalog generation, so cached session catalogs are rebuilt with the
    // new customer.
    const Customer c = m_catalog.addCustomer(name, phone, email);
    return jsonResponse(201, Json{{"success", true}, {"customer", customerJson(c)}});
}

HttpResponse CatalogApi::image(const RouteContext& ctx) {
    const QString file = ctx.params.value(0);
    bool ok = file.endsWith(QLatin1String(".png"));
    // The key must be "<id>.png"; chopped(4) drops the extension, and anything else becomes 404.
    const qint64 id = ok ? file.chopped(4).toLongLong(&ok) : 0;
    const Product* p = ok ? m_catalog.product(id) : nullptr;
    if (!p || !p->hasImage)
        throw ApiError::notFound();
    // Pictures are cached by category, so every product in a category gets the same image,
    // generated on the first request.
    QByteArray& png = m_images[p->categoryId];
    if (png.isEmpty()) {
        // A plain picture in the category's colour: enough for a tile, no font needed.
        QImage img(240, 240, QImage::Format_RGB32);
        // The hue moves 47 degrees per category id: category 3 gives 141.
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
    // Clients may keep the image for one day (86 400 seconds).
    r.addHeader("Cache-Control", "max-age=86400");
    return r;
}

} // namespace talvora::demo
