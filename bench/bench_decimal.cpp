// Decimal arithmetic on till amounts against the same work in int64 cents.
#include "domain/money/decimal.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

using talvora::Decimal;

namespace {

constexpr int kLines = 50;

// Each line holds its amount twice, as Decimal and as integer cents with a whole quantity, so each
// decimal benchmark and its cents twin work on the same values.
struct Line {
    Decimal price;    // 2 or 3 fraction digits
    Decimal quantity; // whole
    std::int64_t priceCents;
    std::int64_t quantityWhole;
};

// Prices such as 0.99 .. 249.99 and quantities 1 .. 5: a typical basket.
std::vector<Line> basket() {
    std::vector<Line> lines;
    for (int i = 0; i < kLines; ++i) {
        // The price in cents falls between 99 and 24998. For example, i = 1 gives 99 + 7919 =
        // 8018, with quantity 1 + 1 % 5 = 2.
        const std::int64_t cents = 99 + (i * 7919) % 24900;
        const std::int64_t quantity = 1 + i % 5;
        const std::string text =
            std::to_string(cents / 100) + "." + std::to_string(100 + cents % 100).substr(1);
        lines.push_back({*Decimal::parse(text), Decimal(quantity), cents, quantity});
    }
    return lines;
}

// Built from whole numbers, the rate is 15 / 100 = 0.15, so no text is parsed for it.
const Decimal kTaxRate = Decimal(15).dividedBy100();

void decimalLineTotal(benchmark::State& state) {
    const auto lines = basket();
    std::size_t i = 0;
    for (auto _ : state) {
        // The index wraps at kLines, so successive iterations walk the basket's lines in turn.
        const Line& line = lines[i++ % kLines];
        Decimal total = line.price * line.quantity;
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(decimalLineTotal);

void centsLineTotal(benchmark::State& state) {
    const auto lines = basket();
    std::size_t i = 0;
    for (auto _ : state) {
        const Line& line = lines[i++ % kLines];
        // A whole quantity keeps the product in cents. For example, 8018 * 2 = 16036, which is
        // 160.36.
        std::int64_t total = line.priceCents * line.quantityWhole;
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(centsLineTotal);

void decimalTax(benchmark::State& state) {
    Decimal subtotal = *Decimal::parse("1234.56");
    // Passing the subtotal through DoNotOptimize before the loop keeps the compiler from treating
    // it as a constant and folding the product ahead of time.
    benchmark::DoNotOptimize(subtotal);
    for (auto _ : state) {
        Decimal tax = subtotal * kTaxRate;
        benchmark::DoNotOptimize(tax);
    }
}
BENCHMARK(decimalTax);

void centsTax(benchmark::State& state) {
    std::int64_t subtotal = 123456;
    benchmark::DoNotOptimize(subtotal);
    for (auto _ : state) {
        // Whole cents need a rounding at every step; the decimal stays exact.
        std::int64_t tax = (subtotal * 15 + 50) / 100;
        benchmark::DoNotOptimize(tax);
    }
}
BENCHMARK(centsTax);

void decimalSumOf50(benchmark::State& state) {
    std::vector<Decimal> totals;
    for (const Line& line : basket())
        totals.push_back(line.price * line.quantity);
    for (auto _ : state) {
        Decimal sum;
        for (const Decimal& total : totals)
            sum += total;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(decimalSumOf50);

void centsSumOf50(benchmark::State& state) {
    std::vector<std::int64_t> totals;
    for (const Line& line : basket())
        totals.push_back(line.priceCents * line.quantityWhole);
    benchmark::DoNotOptimize(totals.data());
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::int64_t total : totals) {
            sum += total;
            // The barrier at each step keeps the compiler from collapsing the 50 additions into
            // fewer operations, so the loop compares fairly with the Decimal one.
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(centsSumOf50);

// The whole basket: 50 line totals, subtotal, tax, total and the display rounding.
void decimalBasket(benchmark::State& state) {
    const auto lines = basket();
    for (auto _ : state) {
        Decimal subtotal;
        for (const Line& line : lines)
            subtotal += line.price * line.quantity;
        const Decimal tax = subtotal * kTaxRate;
        // Only the Decimal side rounds for display. The cents total is already whole cents.
        Decimal shown = (subtotal + tax).rounded(2);
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(decimalBasket);

void centsBasket(benchmark::State& state) {
    const auto lines = basket();
    for (auto _ : state) {
        std::int64_t subtotal = 0;
        for (const Line& line : lines) {
            subtotal += line.priceCents * line.quantityWhole;
            benchmark::ClobberMemory();
        }
        // Adding 50 before dividing by 100 rounds half up for positive amounts. For example,
        // 123456 * 15 = 1851840, plus 50 is 1851890, and dividing by 100 gives 18518, which is
        // 185.18.
        const std::int64_t tax = (subtotal * 15 + 50) / 100;
        std::int64_t shown = subtotal + tax;
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(centsBasket);

// For scale: the same basket once amounts outgrow 64 bits and run on cpp_int.
void decimalBasketBeyond64Bits(benchmark::State& state) {
    auto lines = basket();
    // This is 10^20. Even the cheapest price, 0.99, becomes 9.9e19, above the int64 maximum of
    // about 9.22e18, so every line and sum here runs on the wide representation.
    const Decimal huge = *Decimal::parse("100000000000000000000");
    for (Line& line : lines)
        line.price = line.price * huge;
    for (auto _ : state) {
        Decimal subtotal;
        for (const Line& line : lines)
            subtotal += line.price * line.quantity;
        const Decimal tax = subtotal * kTaxRate;
        Decimal shown = (subtotal + tax).rounded(2);
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(decimalBasketBeyond64Bits);

// Reading and writing the texts that go over the wire.
void decimalParseAndPlain(benchmark::State& state) {
    const std::string text = "1234.50";
    for (auto _ : state) {
        const auto value = Decimal::parse(text);
        // The result is dereferenced without a check, since the fixed text is a plain decimal.
        // This times the round trip from wire text to value and back.
        std::string plain = value->plainStd();
        benchmark::DoNotOptimize(plain);
    }
}
BENCHMARK(decimalParseAndPlain);

} // namespace

BENCHMARK_MAIN();
