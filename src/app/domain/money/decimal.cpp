/*
 * Implements the out-of-line half of Decimal: parsing text, the slow paths of adding, multiplying,
 * comparing and negating, rounding, rendering text, whole-number checks and conversion to double.
 * Small mantissas are widened to 128-bit intermediates. Results that leave int64 become a
 * reference-counted Big holding a boost cpp_int. Anonymous helpers build and inspect Decimals only
 * through DecimalAccess, whose builders pass every scale through checkedScale, so a scale outside
 * int32 throws std::overflow_error. plainStd and fixed both hand a digit string and a scale to
 * render.
 */
#include "domain/money/decimal.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <stdexcept>

namespace talvora {

using BigInt = boost::multiprecision::cpp_int;
using Int128 = __int128;
using UInt128 = unsigned __int128;

// Created by DecimalAccess::fromBig with one reference, held by the new Decimal, and never changed
// afterwards, so copies share it.
struct Decimal::Big {
    mutable std::atomic<int> references{1};
    BigInt value;
};

// Relaxed is enough here because the caller already holds a live reference, so the count cannot
// reach zero meanwhile.
void Decimal::retain(const Big* big) {
    big->references.fetch_add(1, std::memory_order_relaxed);
}

// The decrement that takes the count from 1 to 0 deletes. Acquire-release ordering makes every
// other holder's use happen before the delete.
void Decimal::release(const Big* big) {
    if (big->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete big;
}

namespace {

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// 10^38 is the largest power of ten below 2^128, which gives 39 entries.
constexpr std::array<UInt128, 39> makePowersOf10() {
    std::array<UInt128, 39> powers{};
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i)
        powers[i] = powers[i - 1] * 10;
    return powers;
}
// 10^0 to 10^38; 10^18 is the largest that fits int64 and 10^19 the largest in uint64.
constexpr std::array<UInt128, 39> kPow10 = makePowersOf10();

bool fitsInt64(Int128 v) {
    return v >= kInt64Min && v <= kInt64Max;
}

// Builds the value from its high and low 64-bit halves: the high half is shifted left by 64, then
// the low half is added.
BigInt bigFromUnsigned128(UInt128 magnitude) {
    BigInt result = static_cast<std::uint64_t>(magnitude >> 64);
    result <<= 64;
    result += static_cast<std::uint64_t>(magnitude);
    return result;
}

BigInt bigFrom128(Int128 v) {
    if (v >= 0)
        return bigFromUnsigned128(static_cast<UInt128>(v));
    // Negating in unsigned arithmetic keeps the most negative Int128 from overflowing.
    BigInt magnitude = bigFromUnsigned128(UInt128(0) - static_cast<UInt128>(v));
    return -magnitude;
}

// Any exponent of zero or below gives 1.
BigInt pow10Big(std::int64_t exponent) {
    BigInt result = 1;
    BigInt base = 10;
    // Square-and-multiply: 10^2000 costs a dozen multiplications instead of 2000.
    while (exponent > 0) {
        if (exponent & 1)
            result *= base;
        exponent >>= 1;
        // Skips the final squaring, whose result would go unused.
        if (exponent > 0)
            base *= base;
    }
    return result;
}

// At least the number of decimal digits of a magnitude: 10^(bits/3 + 1) > 2^bits.
std::int64_t digitsUpperBound(const BigInt& magnitude) {
    // Example: 1000 has msb 9, so the bound is 9 / 3 + 2 = 5 against its true 4 digits.
    return magnitude.is_zero() ? 1 : std::int64_t(boost::multiprecision::msb(magnitude)) / 3 + 2;
}

// Every DecimalAccess builder, and dividedBy100, passes its scale through here.
std::int32_t checkedScale(std::int64_t scale) {
    if (scale < std::numeric_limits<std::int32_t>::min() || scale > std::numeric_limits<std::int32_t>::max())
        throw std::overflow_error("decimal scale out of range");
    return static_cast<std::int32_t>(scale);
}

// Digits of a magnitude, most significant first; "0" for zero.
std::string digitsOf(std::uint64_t magnitude) {
    // 24 chars hold the 20 digits of the largest uint64, so to_chars cannot run short.
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, magnitude);
    return std::string(buffer, end);
}

// Writes sign, integer part and fraction. fixedPlaces: pad the fraction to that many
// digits (the value already has no more); none: drop trailing fraction zeros.
std::string render(bool negative, std::string digits, std::int64_t scale, std::optional<int> fixedPlaces) {
    std::string integerPart;
    std::string fraction;
    if (scale <= 0) {
        integerPart = std::move(digits);
        // Zero stays "0" at any negative scale. Otherwise digits "12" with scale -2 give "1200".
        if (integerPart != "0")
            integerPart.append(static_cast<std::size_t>(-scale), '0');
    } else {
        const auto fractionDigits = static_cast<std::size_t>(scale);
        // Pads so at least one integer digit remains: digits "5" with scale 3 become "0005", then
        // "0" and "005", giving "0.005".
        if (digits.size() <= fractionDigits)
            digits.insert(0, fractionDigits + 1 - digits.size(), '0');
        integerPart = digits.substr(0, digits.size() - fractionDigits);
        fraction = digits.substr(digits.size() - fractionDigits);
    }
    if (fixedPlaces) {
        // Only pads. fixed() rounds first, so the fraction never holds more than fixedPlaces
        // digits; with scale ≤ 0 the fraction is empty and gets every digit as '0'.
        fraction.append(static_cast<std::size_t>(*fixedPlaces) - fraction.size(), '0');
    } else {
        // Fraction "50" becomes "5". An all-zero fraction becomes empty, so no point is written.
        const auto last = fraction.find_last_not_of('0');
        fraction.resize(last == std::string::npos ? 0 : last + 1);
    }
    std::string text;
    text.reserve(integerPart.size() + fraction.size() + 2);
    if (negative)
        text += '-';
    text += integerPart;
    if (!fraction.empty()) {
        text += '.';
        text += fraction;
    }
    return text;
}

template <typename Char> std::optional<Decimal> parseText(const Char* text, std::size_t length);

} // namespace

// The pieces of Decimal that the helpers below need, without widening the public API.
struct DecimalAccess {
    static Decimal fromBig(BigInt mantissa, std::int64_t scale) {
        const std::int32_t checked = checkedScale(scale);
        // Falling back to the small form keeps the rule that m_big holds only mantissas outside
        // int64, which isZero relies on. The scale is checked before anything is allocated.
        if (mantissa >= kInt64Min && mantissa <= kInt64Max)
            return Decimal::make(static_cast<std::int64_t>(mantissa), checked);
        Decimal d;
        d.m_scale = checked;
        auto* big = new Decimal::Big;
        big->value = std::move(mantissa);
        d.m_big = big;
        return d;
    }
    static Decimal from128(Int128 mantissa, std::int64_t scale) {
        if (fitsInt64(mantissa))
            return Decimal::make(static_cast<std::int64_t>(mantissa), checkedScale(scale));
        return fromBig(bigFrom128(mantissa), scale);
    }
    static Decimal fromSmall(std::int64_t mantissa, std::int64_t scale) {
        return Decimal::make(mantissa, checkedScale(scale));
    }
    static BigInt mantissa(const Decimal& d) { return d.m_big ? d.m_big->value : BigInt(d.m_small); }
    static bool isSmall(const Decimal& d) { return !d.m_big; }
    static std::int64_t small(const Decimal& d) { return d.m_small; }
    static std::string magnitudeDigits(const Decimal& d) {
        if (!d.m_big) {
            // Negating in unsigned arithmetic turns the int64 minimum into 2^63 without overflow.
            const std::uint64_t magnitude = d.m_small < 0
                                                ? std::uint64_t(0) - static_cast<std::uint64_t>(d.m_small)
                                                : static_cast<std::uint64_t>(d.m_small);
            return digitsOf(magnitude);
        }
        BigInt magnitude = boost::multiprecision::abs(d.m_big->value);
        return magnitude.str();
    }
};

namespace {

// Two passes: the first validates and handles up to 18 significant digits, and the second rebuilds
// the digit string only for longer mantissas. Example: "007.50" counts 5 digits, 3 significant and
// 2 fraction digits, giving mantissa 750 with scale 2.
template <typename Char> std::optional<Decimal> parseText(const Char* text, std::size_t length) {
    std::size_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == Char('+') || text[i] == Char('-'))) {
        negative = text[i] == Char('-');
        ++i;
    }
    const auto isDigit = [](Char c) { return c >= Char('0') && c <= Char('9'); };

    // First pass: check the form, count digits and build small mantissas directly.
    const std::size_t mantissaStart = i;
    std::size_t digitCount = 0;
    std::size_t significant = 0; // digits from the first non-zero one on
    std::int64_t fractionDigits = 0;
    std::uint64_t value = 0;
    bool seenPoint = false;
    for (; i < length; ++i) {
        const Char c = text[i];
        if (isDigit(c)) {
            ++digitCount;
            if (seenPoint)
                ++fractionDigits;
            if (significant > 0 || c != Char('0')) {
                if (++significant > std::size_t(Decimal::kMaxParsedDigits))
                    return std::nullopt;
                // 18 digits stay below 10^18, so the cast to int64 further down cannot overflow.
                if (significant <= 18)
                    value = value * 10 + static_cast<std::uint64_t>(c - Char('0'));
            }
        } else if (c == Char('.') && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
    }
    const std::size_t mantissaEnd = i;
    // Rejects "", "+" and "." on their own. ".5" and "5." are accepted.
    if (digitCount == 0)
        return std::nullopt;

    std::int64_t exponent = 0;
    if (i < length && (text[i] == Char('e') || text[i] == Char('E'))) {
        ++i;
        bool exponentNegative = false;
        if (i < length && (text[i] == Char('+') || text[i] == Char('-'))) {
            exponentNegative = text[i] == Char('-');
            ++i;
        }
        const std::size_t exponentStart = i;
        for (; i < length && isDigit(text[i]); ++i) {
            // Saturate: anything this large is refused below anyway.
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (text[i] - Char('0'));
        }
        // "1e" and "1e+" have no exponent digits and are refused.
        if (i == exponentStart)
            return std::nullopt;
        if (exponentNegative)
            exponent = -exponent;
    }
    // Anything left over, such as a second point, a blank or letters, refuses the whole text.
    if (i != length)
        return std::nullopt;

    // "1.25e1" has 2 fraction digits and exponent 1, giving scale 1, i.e. 12.5. "3e2" gives
    // mantissa 3 with scale -2.
    const std::int64_t scale = fractionDigits - exponent;
    if (scale < -Decimal::kMaxParsedScale || scale > Decimal::kMaxParsedScale)
        return std::nullopt;

    // Here value holds every significant digit. "-0" becomes mantissa 0, so no negative zero is
    // built.
    if (significant <= 18) {
        const auto mantissa = static_cast<std::int64_t>(value);
        return DecimalAccess::fromSmall(negative ? -mantissa : mantissa, scale);
    }
    std::string digits;
    digits.reserve(significant);
    // Re-reads the mantissa span, skipping the point and leading zeros; trailing zeros stay, since
    // the scale counts them.
    for (std::size_t k = mantissaStart; k < mantissaEnd; ++k) {
        const Char c = text[k];
        if (isDigit(c) && (!digits.empty() || c != Char('0')))
            digits += static_cast<char>(c);
    }
    BigInt mantissa(digits);
    if (negative)
        mantissa = -mantissa;
    return DecimalAccess::fromBig(std::move(mantissa), scale);
}

} // namespace

// The template compares through Char, so UTF-16 units and chars share one parser.
std::optional<Decimal> Decimal::parse(QStringView text) {
    return parseText(text.utf16(), static_cast<std::size_t>(text.size()));
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
    return parseText(text.data(), text.size());
}

// Values above the int64 maximum become a Big with scale 0.
Decimal Decimal::fromUnsigned(std::uint64_t value) {
    if (value <= static_cast<std::uint64_t>(kInt64Max))
        return make(static_cast<std::int64_t>(value), 0);
    return DecimalAccess::fromBig(BigInt(value), 0);
}

bool Decimal::bigIsNegative() const {
    return m_big->value.sign() < 0;
}

// Reached for a Big and for the int64 minimum, whose negation only fits a Big.
Decimal Decimal::negateSlow() const {
    BigInt negated = -DecimalAccess::mantissa(*this);
    return DecimalAccess::fromBig(std::move(negated), m_scale);
}

// Aligns scales by multiplying the coarser mantissa by 10^shift. Example: 1.5 (15, scale 1) plus 2
// (2, scale 0) gives 2 × 10 + 15 = 35, scale 1, i.e. 3.5. Equal scales that overflowed int64
// arrive here with shift 0.
Decimal Decimal::addSlow(const Decimal& a, const Decimal& b) {
    const bool aHigher = a.m_scale >= b.m_scale;
    const Decimal& high = aHigher ? a : b; // the finer scale, kept by the sum
    const Decimal& low = aHigher ? b : a;
    const std::int64_t shift = std::int64_t(high.m_scale) - low.m_scale;
    if (!a.m_big && !b.m_big && shift <= 18) {
        // |low| × 10^18 + |high| stays far below 2^127.
        const Int128 sum = Int128(low.m_small) * static_cast<Int128>(kPow10[shift]) + high.m_small;
        return DecimalAccess::from128(sum, high.m_scale);
    }
    BigInt sum = DecimalAccess::mantissa(low) * pow10Big(shift) + DecimalAccess::mantissa(high);
    return DecimalAccess::fromBig(std::move(sum), high.m_scale);
}

Decimal Decimal::mulSlow(const Decimal& a, const Decimal& b) {
    const std::int64_t scale = std::int64_t(a.m_scale) + b.m_scale;
    // An int64 × int64 product always fits in Int128. The summed scale is still checked when the
    // result is built.
    if (!a.m_big && !b.m_big)
        return DecimalAccess::from128(Int128(a.m_small) * b.m_small, scale);
    BigInt product = DecimalAccess::mantissa(a) * DecimalAccess::mantissa(b);
    return DecimalAccess::fromBig(std::move(product), scale);
}

int Decimal::compareSlow(const Decimal& a, const Decimal& b) {
    const int signA = a.m_big ? a.m_big->value.sign() : (a.m_small > 0) - (a.m_small < 0);
    const int signB = b.m_big ? b.m_big->value.sign() : (b.m_small > 0) - (b.m_small < 0);
    // Different signs, or two zeros, decide the result without any scaling.
    if (signA != signB || signA == 0)
        return signA - signB;
    // Equal non-zero signs: align scales as in addSlow. 1.20 (120, scale 2) against 1.2 (12, scale
    // 1) compares 12 × 10 with 120, giving 0.
    const bool aHigher = a.m_scale >= b.m_scale;
    const Decimal& high = aHigher ? a : b;
    const Decimal& low = aHigher ? b : a;
    const std::int64_t shift = std::int64_t(high.m_scale) - low.m_scale;
    int lowVersusHigh;
    if (!a.m_big && !b.m_big && shift <= 18) {
        const Int128 scaled = Int128(low.m_small) * static_cast<Int128>(kPow10[shift]);
        lowVersusHigh = (scaled > high.m_small) - (scaled < high.m_small);
    } else {
        const BigInt scaled = DecimalAccess::mantissa(low) * pow10Big(shift);
        lowVersusHigh = scaled.compare(DecimalAccess::mantissa(high));
        // compare() may return any magnitude; this reduces it to -1, 0 or 1.
        lowVersusHigh = (lowVersusHigh > 0) - (lowVersusHigh < 0);
    }
    // lowVersusHigh compares low with high; when a is the high operand, the sign flips.
    return aHigher ? -lowVersusHigh : lowVersusHigh;
}

// The mantissa is kept and the scale grows by two: 1250 becomes 12.50. A shared Big stays shared.
Decimal Decimal::dividedBy100() const {
    Decimal result = *this;
    result.m_scale = checkedScale(std::int64_t(m_scale) + 2);
    return result;
}

Decimal Decimal::rounded(int places) const {
    // Fewer places than the scale are never padded here; fixed() pads while rendering.
    if (places >= m_scale)
        return *this;
    const std::int64_t dropped = std::int64_t(m_scale) - places;
    if (!m_big) {
        const bool negative = m_small < 0;
        const std::uint64_t magnitude = negative ? std::uint64_t(0) - static_cast<std::uint64_t>(m_small)
                                                 : static_cast<std::uint64_t>(m_small);
        // |mantissa| < 2^63 < 0.5 × 10^20: dropping 20 digits or more always gives zero.
        std::uint64_t kept = 0;
        if (dropped <= 19) {
            const auto unit = static_cast<std::uint64_t>(kPow10[dropped]);
            kept = magnitude / unit;
            const std::uint64_t rest = magnitude % unit;
            // Equal to rest × 2 ≥ unit without overflow. Example: 1.235 to 2 places drops 1 digit,
            // leaving kept 123 and rest 5; 5 ≥ 5, so 124, i.e. 1.24. With places -1, 15 at scale 0
            // becomes 2 at scale -1, i.e. 20.
            if (rest >= unit - rest)
                ++kept;
        }
        // At least one digit is dropped, so kept is at most 2^63 / 10 + 1 and fits int64. A kept
        // value of 0 gives zero with no sign.
        const auto keptSigned = static_cast<std::int64_t>(kept);
        return make(negative ? -keptSigned : keptSigned, places);
    }
    const BigInt& mantissa = m_big->value;
    BigInt magnitude = boost::multiprecision::abs(mantissa);
    // Dropping more digits than the mantissa has gives zero: no need to build 10^dropped.
    if (dropped > digitsUpperBound(magnitude))
        return make(0, places);
    // The result may fit int64 again, and fromBig then returns the small form.
    const BigInt unit = pow10Big(dropped);
    BigInt kept;
    BigInt rest;
    boost::multiprecision::divide_qr(magnitude, unit, kept, rest);
    if (rest * 2 >= unit)
        ++kept;
    if (mantissa.sign() < 0)
        kept = -kept;
    return DecimalAccess::fromBig(std::move(kept), places);
}

std::string Decimal::plainStd() const {
    return render(isNegative(), DecimalAccess::magnitudeDigits(*this), m_scale, std::nullopt);
}

QString Decimal::plain() const {
    return QString::fromStdString(plainStd());
}

QString Decimal::fixed(int places) const {
    places = std::max(places, 0);
    // Rounding first guarantees render never gets more fraction digits than it pads to.
    const Decimal r = rounded(places);
    return QString::fromStdString(
        render(r.isNegative(), DecimalAccess::magnitudeDigits(r), r.m_scale, places));
}

bool Decimal::isWhole() const {
    if (m_scale <= 0)
        return true;
    if (!m_big)
        return m_scale > 18 ? m_small == 0 : m_small % static_cast<std::int64_t>(kPow10[m_scale]) == 0;
    // A non-zero mantissa with fewer digits than the scale cannot be a whole multiple.
    if (m_scale > digitsUpperBound(boost::multiprecision::abs(m_big->value)))
        return false;
    return m_big->value % pow10Big(m_scale) == 0;
}

std::optional<std::int64_t> Decimal::toInt64IfWhole() const {
    if (!isWhole())
        return std::nullopt;
    if (!m_big) {
        if (m_scale >= 0)
            return m_scale > 18 ? 0 : m_small / static_cast<std::int64_t>(kPow10[m_scale]);
        // Checked before the power-of-ten limit, so zero at any negative scale gives 0.
        if (m_small == 0)
            return 0;
        // A non-zero mantissa times 10^19 or more exceeds int64.
        if (-std::int64_t(m_scale) > 18)
            return std::nullopt;
        std::int64_t result;
        // Example: 5 with scale -3 gives 5000.
        if (__builtin_mul_overflow(m_small, static_cast<std::int64_t>(kPow10[-m_scale]), &result))
            return std::nullopt;
        return result;
    }
    // A big mantissa is already beyond int64; a negative scale only makes it larger.
    if (m_scale < 0)
        return std::nullopt;
    // The division is exact because isWhole already held.
    const BigInt whole = m_big->value / pow10Big(m_scale);
    if (whole < kInt64Min || whole > kInt64Max)
        return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

double Decimal::toDouble() const {
    // from_chars rounds correctly and, unlike strtod, ignores the process locale.
    const std::string text = plainStd();
    double result = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (ec == std::errc::result_out_of_range) {
        // Out of range: too large when the integer part is not zero, else too small.
        const bool negative = text.front() == '-';
        // plainStd never writes an exponent, so a leading digit other than '0' means the integer
        // part is non-zero.
        const bool large = text[negative ? 1 : 0] != '0';
        result = large ? std::numeric_limits<double>::infinity() : 0.0;
        if (negative)
            result = -result;
    }
    return result;
}

} // namespace talvora
