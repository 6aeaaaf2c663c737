/*
 * Creates the demo server's whole SQLite schema in one batch of statements handed to a single exec
 * call. Every table and index uses IF NOT EXISTS, so running it against an existing database
 * leaves existing tables and their rows as they are and only adds what is absent. Money and stock
 * quantities are TEXT columns holding exact decimals. Products refer to themselves through
 * parent_id to form variants. Invoices, their lines, returns and return lines chain together by
 * foreign keys.
 */
#include "schema.h"

#include "store.h"

namespace talvora::demo {

// Safe to call at every start-up, because no statement drops or alters anything. A column added
// here does not reach a database whose table already exists, since CREATE TABLE IF NOT EXISTS then
// does nothing.
void ensureSchema(Database& db) {
    // The indexes on products.parent_id, invoices.session_id, invoice_items.invoice_id and
    // return_items.invoice_item_id serve lookups by those keys, such as the per-session invoice
    // scans in the sessions code. Stock is keyed by product and warehouse together, so each pair
    // has one row. Idempotency records are unique per scope and key, and keep the stored status
    // and body.
    db.exec(R"sql(
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS warehouses (
    id INTEGER PRIMARY KEY, name TEXT NOT NULL, code TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS categories (
    id INTEGER PRIMARY KEY, name TEXT NOT NULL, parent_id INTEGER REFERENCES categories(id),
    is_active INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS products (
    id INTEGER PRIMARY KEY,
    parent_id INTEGER REFERENCES products(id),   -- set for a variant
    name TEXT NOT NULL,                           -- a variant's own name ("Large")
    sku TEXT NOT NULL, barcode TEXT NOT NULL UNIQUE,
    category_id INTEGER REFERENCES categories(id),
    price TEXT NOT NULL,
    promo_percent TEXT, promotion_id INTEGER,
    has_image INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS products_parent ON products(parent_id);
CREATE TABLE IF NOT EXISTS stock (
    product_id INTEGER NOT NULL REFERENCES products(id),
    warehouse_id INTEGER NOT NULL REFERENCES warehouses(id),
    quantity TEXT NOT NULL,
    PRIMARY KEY (product_id, warehouse_id));
CREATE TABLE IF NOT EXISTS customers (
    id INTEGER PRIMARY KEY, name TEXT NOT NULL, phone TEXT NOT NULL DEFAULT '',
    email TEXT NOT NULL DEFAULT '', wholesale INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS sessions (
    id INTEGER PRIMARY KEY, number TEXT NOT NULL, username TEXT NOT NULL,
    warehouse_id INTEGER NOT NULL REFERENCES warehouses(id), status TEXT NOT NULL,
    opening_balance TEXT NOT NULL, closing_balance TEXT,
    opened_at TEXT NOT NULL, closed_at TEXT);
CREATE TABLE IF NOT EXISTS invoices (
    id INTEGER PRIMARY KEY, invoice_number TEXT NOT NULL UNIQUE, receipt_number TEXT NOT NULL UNIQUE,
    session_id INTEGER NOT NULL REFERENCES sessions(id), username TEXT NOT NULL,
    customer_id INTEGER REFERENCES customers(id), payment_method TEXT NOT NULL,
    split_cash TEXT, split_card TEXT,
    subtotal_before_discounts TEXT NOT NULL, items_discount_total TEXT NOT NULL,
    subtotal TEXT NOT NULL, tax TEXT NOT NULL, total TEXT NOT NULL,
    paid TEXT NOT NULL, change TEXT NOT NULL, created_at TEXT NOT NULL, created_iso TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS invoices_session ON invoices(session_id);
CREATE TABLE IF NOT EXISTS invoice_items (
    id INTEGER PRIMARY KEY, invoice_id INTEGER NOT NULL REFERENCES invoices(id),
    product_id INTEGER NOT NULL REFERENCES products(id), name TEXT NOT NULL, sku TEXT NOT NULL,
    quantity INTEGER NOT NULL, unit_price TEXT NOT NULL, original_unit_price TEXT,
    discount_type TEXT NOT NULL, discount_value TEXT NOT NULL, discount_total TEXT NOT NULL,
    line_total TEXT NOT NULL,
    refund_unit_price TEXT NOT NULL);               -- paid per unit, tax included
CREATE INDEX IF NOT EXISTS invoice_items_invoice ON invoice_items(invoice_id);
CREATE TABLE IF NOT EXISTS returns (
    id INTEGER PRIMARY KEY, return_number TEXT NOT NULL UNIQUE,
    invoice_id INTEGER NOT NULL REFERENCES invoices(id), session_id INTEGER REFERENCES sessions(id),
    username TEXT NOT NULL, return_date TEXT NOT NULL, payment_method TEXT NOT NULL,
    notes TEXT NOT NULL, refund_amount TEXT NOT NULL, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS return_items (
    id INTEGER PRIMARY KEY, return_id INTEGER NOT NULL REFERENCES returns(id),
    invoice_item_id INTEGER NOT NULL REFERENCES invoice_items(id),
    quantity TEXT NOT NULL, amount TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS return_items_line ON return_items(invoice_item_id);
CREATE TABLE IF NOT EXISTS idempotency (
    scope TEXT NOT NULL, key TEXT NOT NULL, status INTEGER NOT NULL, body BLOB NOT NULL,
    created_at TEXT NOT NULL, PRIMARY KEY (scope, key));
)sql");
}

} // namespace talvora::demo
