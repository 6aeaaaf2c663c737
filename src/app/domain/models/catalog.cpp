/*
 * Builds the catalog records from the server's JSON. Each fromJson is one template over a value
 * view, which TALVORA_RECORD_READERS instantiates for TreeValue, DomValue and JsonPart and wraps
 * for Json. Every field goes through the lenient json_read readers, and a list of alternative keys
 * is tried in order, the first non-null value winning.
 */
#include "domain/models/catalog.h"

#include "domain/models/record_readers.h"

namespace talvora {

using namespace json_read;

template <typename V> Product Product::fromJson(const V& value) {
    const auto object = membersOf(requireObject(value));
    Product p;
    p.id = intOf(given(object, {"id", "product_id"}));
    p.name = textOf(given(object, {"name", "product_name"}));
    p.barcode = textOf(given(object, {"barcode", "sku"}));
    p.category = categoryOf(object);
    p.imageUrl = textOf(given(object, {"image_url", "image"}));
    // The first non-null key wins. For {"price": "10", "pos_price": "9.50"} the price is 9.50, and
    // a null "pos_price" falls through to "price".
    p.price = moneyOf(given(object, {"pos_price", "price", "unit_price", "selling_price", "original_price"}));
    p.stock = stockOf(object);
    // True when the flag reads true or the count is a positive whole number; a count of "3"
    // counts, but 3.0 reads as 0 and does not.
    p.hasVariants = boolOf(given(object, {"has_variants", "requires_variant"})) ||
                    intOf(given(object, {"variants_count"})) > 0;
    // Needs p.stock already read: "is_out_of_stock" decides when the key is present, else a stock
    // of 0 or less does.
    p.outOfStock = outOfStockOf(object, p.stock);
    // Set only for a non-null value; Decimal::parse yields an optional, so an unparsable text
    // leaves originalPrice empty rather than 0.
    if (const auto original = given(object, {"original_price"}); original.kind() != JsonKind::null)
        p.originalPrice = Decimal::parse(textOf(original));
    p.hasDiscount = boolOf(given(object, {"has_discount"}));
    p.discountPercent = textOf(given(object, {"discount_percent"}));
    // Only a non-null value sets promotionId; a present value that is not a whole number gives 0,
    // not an empty optional.
    if (const auto promotion = given(object, {"promotion_id"}); promotion.kind() != JsonKind::null)
        p.promotionId = intOf(promotion);
    return p;
}

template <typename V> ProductCategory ProductCategory::fromJson(const V& value) {
    const auto& object = requireObject(value);
    ProductCategory c;
    c.id = intOf(given(object, {"id"}));
    // Surrounding spaces of the server's name are dropped.
    c.name = textOf(given(object, {"name"})).trimmed();
    if (const auto parent = given(object, {"parent"}); parent.kind() != JsonKind::null)
        c.parentId = parent.kind() == JsonKind::object ? intOf(given(parent, {"id"})) : intOf(parent);
    return c;
}

template <typename V> ProductVariant ProductVariant::fromJson(const V& value) {
    const auto object = membersOf(requireObject(value));
    ProductVariant v;
    v.id = intOf(given(object, {"id"}));
    v.name = textOf(given(object, {"name", "variant_name"}));
    // Unlike Product, "price" comes before "pos_price" here.
    v.price = moneyOf(given(object, {"price", "unit_price", "pos_price"}));
    v.stock = stockOf(object);
    v.outOfStock = outOfStockOf(object, v.stock);
    return v;
}

template <typename V> Customer Customer::fromJson(const V& value) {
    const auto& object = requireObject(value);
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

template <typename V> Warehouse Warehouse::fromJson(const V& value) {
    const auto& object = requireObject(value);
    Warehouse w;
    w.id = intOf(given(object, {"id"}));
    // The fallback applies only when all three keys are missing or null: {"id": 7} gives
    // "Warehouse 7", while an empty "name" is kept as empty.
    w.name = textOf(given(object, {"name", "warehouse_name", "code"}),
                    QStringLiteral("Warehouse ") + textOf(given(object, {"id"})));
    return w;
}

// Each use defines the Json overload and the explicit instantiations that callers in other files
// link against.
TALVORA_RECORD_READERS(Product)
TALVORA_RECORD_READERS(ProductCategory)
TALVORA_RECORD_READERS(ProductVariant)
TALVORA_RECORD_READERS(Customer)
TALVORA_RECORD_READERS(Warehouse)

} // namespace talvora
