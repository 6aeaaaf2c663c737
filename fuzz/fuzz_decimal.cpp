// Decimal parsing and arithmetic. Input: "a|b|controls"; a and b are decimal texts (any
// bytes), the control bytes pick the rounding places and a money format. Besides crashes,
// leaks and undefined behaviour, every algebraic property below must hold.
#include "domain/money/decimal.h"
#include "domain/money/money_format.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

using talvora::Decimal;

namespace {

// Aborting makes the fuzzer record the input as a crash, with the named property printed first.
void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

// The same bytes are parsed as std text and as QString; the value and the scale must match, and
// the std result is returned.
std::optional<Decimal> parseBoth(std::string_view text) {
    const auto fromStd = Decimal::parse(text);
    // Latin-1 keeps each byte as one code unit: both forms must agree exactly.
    const QString wide = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    const auto fromQt = Decimal::parse(QStringView(wide));
    check(fromStd.has_value() == fromQt.has_value(), "parse agrees on both text types");
    if (fromStd)
        check(*fromStd == *fromQt && fromStd->scale() == fromQt->scale(), "same value and scale");
    return fromStd;
}

// Builds 10^-places from exponent text: places 2 gives "1e-2" = 0.01, and places -3 gives "1e3" =
// 1000.
Decimal unitAt(int places) {
    return *Decimal::parse("1e" + std::to_string(-places));
}

// Checks that the plain text has no exponent, no trailing zeros after a point and no "-0", and
// that it reads back when it is short enough.
void checkText(const Decimal& a) {
    const std::string plain = a.plainStd();
    check(plain.find_first_not_of("-0123456789.") == std::string::npos, "plain has no exponent");
    // A trailing zero is allowed only without a point: "100" passes, "1.50" fails.
    check(plain == "0" || (plain.back() != '0' || plain.find('.') == std::string::npos), "no trailing zeros");
    check(plain != "-0", "no negative zero");
    if (plain.size() <= std::size_t(Decimal::kMaxParsedDigits)) {
        const auto back = Decimal::parse(plain);
        check(back && *back == a, "plain text reads back");
    }
    // The whole-number form exists only when the value is whole and fits an int64; rebuilt as a
    // Decimal, it must be equal to a.
    if (const auto whole = a.toInt64IfWhole())
        check(a.isWhole() && Decimal(*whole) == a, "whole value");
    (void)a.toDouble();
}

void checkRounding(const Decimal& a, int places) {
    const Decimal r = a.rounded(places);
    // With no digits to drop nothing changes: 1.25 rounded to 3 places stays 1.25, scale 2.
    if (places >= a.scale()) {
        check(r == a && r.scale() == a.scale(), "rounding to more places changes nothing");
    } else {
        check(r.scale() == places, "rounded scale");
        // Only zero is expected here, and the error checks below are skipped because unitAt would
        // have to negate this value.
        if (places == std::numeric_limits<int>::min()) {
            check(r.isZero(), "rounding to int-minimum places gives zero");
            return;
        }
        // The error is doubled so it can be compared with a whole unit: 1.25 at 1 place gives 1.3,
        // error 0.05×2 = 0.1 = unit, a tie, so |1.3| > |1.25| must hold.
        const Decimal error = (a - r).abs() * 2;
        const Decimal unit = unitAt(places);
        check(error <= unit, "rounding error at most half a unit");
        if (error == unit)
            check(r.abs() > a.abs(), "halves go away from zero");
        check(r.isZero() || r.isNegative() == a.isNegative(), "rounding keeps the sign");
    }
    // Fixed text is checked only for 0 to 40 places; 1.5 at 2 places must be "1.50".
    if (places >= 0 && places <= 40) {
        const std::string fixed = a.fixed(places).toStdString();
        const std::size_t point = fixed.find('.');
        check(places == 0 ? point == std::string::npos : fixed.size() - point - 1 == std::size_t(places),
              "fixed has exactly the places");
        if (fixed.size() <= std::size_t(Decimal::kMaxParsedDigits))
            check(*Decimal::parse(fixed) == r, "fixed is the rounded value");
    }
}

// Arithmetic is exact, so subtraction undoes addition. A sum takes the larger scale, and in a
// product the scales add: 1.5×0.25 has scale 3.
void checkArithmetic(const Decimal& a, const Decimal& b) {
    const Decimal sum = a + b;
    check(sum == b + a, "sum commutes");
    check(sum - b == a && sum - a == b, "difference undoes sum");
    check(sum.scale() == std::max(a.scale(), b.scale()), "sum scale");
    const Decimal product = a * b;
    check(product == b * a, "product commutes");
    check(product.scale() == a.scale() + b.scale(), "product scales add");
    // a×(b+1) must equal a×b + a, which ties multiplication to addition.
    check(a * (b + 1) == product + a, "product distributes");

    Decimal x = a;
    x += b;
    check(x == sum, "+=");
    x -= b;
    check(x == a, "-=");
    x *= b;
    check(x == product, "*=");

    // Both orders are compared, so each must be the mirror of the other, and each must agree with
    // the sign of a−b.
    const auto ab = a <=> b;
    const auto ba = b <=> a;
    check((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0), "comparison is antisymmetric");
    check((ab < 0) == (a - b).isNegative(), "order agrees with difference");
    check((a == b) == (a - b).isZero(), "equality agrees with difference");
}

void checkSingle(const Decimal& a) {
    check(-(-a) == a, "double negation");
    check((a + -a).isZero(), "negation cancels");
    check(!a.abs().isNegative() && (a.abs() == a || a.abs() == -a), "absolute value");
    // Dividing by 100 adds two places: 3.5 becomes 0.035 with scale 3, and multiplying by 100
    // gives 3.5 back.
    check(a.dividedBy100() * 100 == a && a.dividedBy100().scale() == a.scale() + 2, "division by 100");
    checkText(a);
}

} // namespace

// The input is split at the first two '|': "1.5|2|x" gives a "1.5", b "2" and controls "x".
// Without a '|', the whole input is a and b stays empty.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t first = input.find('|');
    const std::string_view textA = input.substr(0, first);
    std::string_view textB;
    std::string_view controls;
    if (first != std::string_view::npos) {
        const std::size_t second = input.find('|', first + 1);
        textB = input.substr(first + 1,
                             second == std::string_view::npos ? std::string_view::npos : second - first - 1);
        if (second != std::string_view::npos)
            controls = input.substr(second + 1);
    }
    // Missing control bytes read as 0.
    const auto control = [&](std::size_t i) { return i < controls.size() ? std::uint8_t(controls[i]) : 0; };

    const auto a = parseBoth(textA);
    const auto b = parseBoth(textB);
    // Mostly ordinary places, sometimes the extremes of int.
    const int places = control(0) >= 250 ? (control(0) % 2 ? std::numeric_limits<int>::min()
                                                           : std::numeric_limits<int>::max())
                                         : int(control(0) % 81) - 40;
    // For control(0) below 250, places is control(0) % 81 − 40, within −40..40: 45 gives 5. From
    // 250 up, an odd byte gives int's minimum and an even one its maximum.
    if (a) {
        checkSingle(*a);
        checkRounding(*a, places);

        // Any format must not fail; the plain one must read back as the rounded amount.
        static const char* const pieces[] = {"", ",", ".", " ", "'", "\u066C", "SAR", "ر.س", " € "};
        talvora::MoneyFormat format;
        // Places range from −2 to 21, and each separator and the symbol are picked from the nine
        // pieces.
        format.decimalPlaces = int(control(1) % 24) - 2;
        format.thousandsSeparator = QString::fromUtf8(pieces[control(2) % 9]);
        format.decimalSeparator = QString::fromUtf8(pieces[control(3) % 9]);
        format.currencySymbol = QString::fromUtf8(pieces[control(4) % 9]);
        (void)talvora::formatMoney(*a, format);
        (void)talvora::formatMoney(*a, std::nullopt);
        // Only the places carry over and the thousands separator is empty, so the shown text must
        // parse back as a number.
        talvora::MoneyFormat plainFormat;
        plainFormat.decimalPlaces = format.decimalPlaces;
        plainFormat.thousandsSeparator = QString();
        const QString shown = talvora::formatMoney(*a, plainFormat);
        if (shown.size() <= Decimal::kMaxParsedDigits) {
            // Places outside 0..kMaxDecimalPlaces are clamped, so −2 shows 0 places. The magnitude
            // is rounded and the sign restored.
            const int shownPlaces =
                std::clamp(format.decimalPlaces, 0, talvora::MoneyFormat::kMaxDecimalPlaces);
            const Decimal rounded = a->abs().rounded(shownPlaces);
            const auto back = Decimal::parse(QStringView(shown));
            check(back && *back == (a->isNegative() ? -rounded : rounded), "format shows the rounded amount");
        }
    }
    // Two-operand properties need both texts to parse.
    if (a && b)
        checkArithmetic(*a, *b);
    return 0;
}
