#include "domain/models/catalog.h"

#include "domain/models/json_readers.h"

namespace talvora {

using namespace json_read;

Product Product::fromJson(const Json& object) {
    requireObject(object);
    Product p;
    p.id = intOf(given(object, {"id", "product_id"}));
    p.name = textOf(given(object, {"name", "product_name"}));
    p.barcode = textOf(given(object, {"barcode", "sku"}));
    p.category = categoryOf(object);
    p.imageUrl = textOf(given(object, {"image_url", "image"}));
    p.price = moneyOf(given(object, {"pos_price", "price", "unit_price", "selling_price", "original_price"}));
    p.stock = stockOf(object);
    p.hasVariants = boolOf(given(object, {"has_variants", "requires_variant"})) ||
                    intOf(given(object, {"variants_count"})) > 0;
    p.outOfStock = outOfStockOf(object, p.stock);
    if (const Json& original = given(object, {"original_price"}); !original.is_null())
        p.originalPrice = Decimal::parse(textOf(original));
    p.hasDiscount = boolOf(given(object, {"has_discount"}));
    p.discountPercent = textOf(given(object, {"discount_percent"}));
    if (const Json& promotion = given(object, {"promotion_id"}); !promotion.is_null())
        p.promotionId = intOf(promotion);
    return p;
}

ProductCategory ProductCategory::fromJson(const Json& object) {
    requireObject(object);
    ProductCategory c;
    c.id = intOf(given(object, {"id"}));
    c.name = textOf(given(object, {"name"})).trimmed();
    if (const Json& parent = given(object, {"parent"}); !parent.is_null())
        c.parentId = parent.is_object() ? intOf(given(parent, {"id"})) : intOf(parent);
    return c;
}

ProductVariant ProductVariant::fromJson(const Json& object) {
    requireObject(object);
    ProductVariant v;
    v.id = intOf(given(object, {"id"}));
    v.name = textOf(given(object, {"name", "variant_name"}));
    v.price = moneyOf(given(object, {"price", "unit_price", "pos_price"}));
    v.stock = stockOf(object);
    v.outOfStock = outOfStockOf(object, v.stock);
    return v;
}

Customer Customer::fromJson(const Json& object) {
    requireObject(object);
    Customer c;
    c.id = intOf(given(object, {"id", "customer_id"}));
    c.name = textOf(given(object, {"name", "customer_name"}));
    c.phone = textOf(given(object, {"phone"}));
    c.email = textOf(given(object, {"email"}));
    return c;
}

Json Customer::toJson() const {
    return Json{{"id", id}, {"name", name}, {"phone", phone}, {"email", email}};
}

Warehouse Warehouse::fromJson(const Json& object) {
    requireObject(object);
    Warehouse w;
    w.id = intOf(given(object, {"id"}));
    w.name = textOf(given(object, {"name", "warehouse_name", "code"}),
                    QStringLiteral("Warehouse ") + textOf(given(object, {"id"})));
    return w;
}

} // namespace talvora
