#pragma once

#include <QString>
#include <QStringView>

#include <compare>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// An exact decimal number: value = mantissa × 10^(−scale). The scale is kept as written
// (12.50 has scale 2), comparisons are by value whatever the scales.
//
// The mantissa is an int64 while it fits, computed through 128-bit intermediates, so till
// amounts cost little more than machine integers. A value that outgrows 64 bits is kept
// as an arbitrary-size integer, shared and immutable so copies stay cheap. Only zero has
// no sign: there is no negative zero.
//
// The operators below carry a small inline fast path (same scales, no overflow); every
// other case goes out of line.
class Decimal {
public:
    // parse() refuses texts with more significant digits than this, or whose scale would
    // leave [-kMaxParsedScale, kMaxParsedScale]. No amount comes near either bound; they
    // keep a hostile text such as "1e999999999" from costing memory or time.
    static constexpr int kMaxParsedDigits = 1000;
    static constexpr int kMaxParsedScale = 1000;

    Decimal() = default;
    Decimal(const Decimal& other)
        : m_small(other.m_small)
        , m_scale(other.m_scale)
        , m_big(other.m_big) {
        if (m_big)
            retain(m_big);
    }
    Decimal(Decimal&& other) noexcept
        : m_small(other.m_small)
        , m_scale(other.m_scale)
        , m_big(other.m_big) {
        other.m_big = nullptr;
    }
    Decimal& operator=(const Decimal& other) {
        if (other.m_big)
            retain(other.m_big);
        if (m_big)
            release(m_big);
        m_small = other.m_small;
        m_scale = other.m_scale;
        m_big = other.m_big;
        return *this;
    }
    Decimal& operator=(Decimal&& other) noexcept {
        if (this != &other) {
            if (m_big)
                release(m_big);
            m_small = other.m_small;
            m_scale = other.m_scale;
            m_big = other.m_big;
            other.m_big = nullptr;
        }
        return *this;
    }
    ~Decimal() {
        if (m_big)
            release(m_big);
    }
    template <std::signed_integral T>
    requires(!std::same_as<T, bool>) Decimal(T value)
        : m_small(value) {}
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>) Decimal(T value)
        : Decimal(fromUnsigned(value)) {}

    // Optional "+" or "-", digits, optionally "." and digits, optionally "e"/"E" with an
    // optional sign and digits; at least one digit before the exponent; ASCII only, no
    // blanks. The scale is the number of fraction digits less the exponent.
    static std::optional<Decimal> parse(QStringView text);
    static std::optional<Decimal> parse(std::string_view text);

    friend Decimal operator+(const Decimal& a, const Decimal& b) {
        std::int64_t sum;
        if (!a.m_big && !b.m_big && a.m_scale == b.m_scale &&
            !__builtin_add_overflow(a.m_small, b.m_small, &sum))
            return make(sum, a.m_scale);
        return addSlow(a, b);
    }
    friend Decimal operator-(const Decimal& a, const Decimal& b) {
        std::int64_t difference;
        if (!a.m_big && !b.m_big && a.m_scale == b.m_scale &&
            !__builtin_sub_overflow(a.m_small, b.m_small, &difference))
            return make(difference, a.m_scale);
        return addSlow(a, -b);
    }
    friend Decimal operator*(const Decimal& a, const Decimal& b) {
        std::int64_t product;
        std::int32_t scale;
        if (!a.m_big && !b.m_big && !__builtin_add_overflow(a.m_scale, b.m_scale, &scale) &&
            !__builtin_mul_overflow(a.m_small, b.m_small, &product))
            return make(product, scale);
        return mulSlow(a, b);
    }
    Decimal operator-() const {
        if (!m_big && m_small != std::numeric_limits<std::int64_t>::min())
            return make(-m_small, m_scale);
        return negateSlow();
    }
    Decimal& operator+=(const Decimal& other) {
        std::int64_t result;
        if (!m_big && !other.m_big && m_scale == other.m_scale &&
            !__builtin_add_overflow(m_small, other.m_small, &result)) {
            m_small = result;
            return *this;
        }
        return *this = addSlow(*this, other);
    }
    Decimal& operator-=(const Decimal& other) {
        std::int64_t result;
        if (!m_big && !other.m_big && m_scale == other.m_scale &&
            !__builtin_sub_overflow(m_small, other.m_small, &result)) {
            m_small = result;
            return *this;
        }
        return *this = addSlow(*this, -other);
    }
    Decimal& operator*=(const Decimal& other) { return *this = *this * other; }

    friend bool operator==(const Decimal& a, const Decimal& b) {
        if (!a.m_big && !b.m_big && a.m_scale == b.m_scale)
            return a.m_small == b.m_small;
        return compareSlow(a, b) == 0;
    }
    friend std::weak_ordering operator<=>(const Decimal& a, const Decimal& b) {
        if (!a.m_big && !b.m_big && a.m_scale == b.m_scale)
            return a.m_small <=> b.m_small;
        return compareSlow(a, b) <=> 0;
    }

    Decimal abs() const { return isNegative() ? -*this : *this; }
    // Exact: the scale grows by two.
    Decimal dividedBy100() const;
    // Half away from zero to `places` fraction digits (negative places round to tens,
    // hundreds...). A value with no more than `places` fraction digits comes back as it is.
    Decimal rounded(int places) const;

    // Shortest text: no exponent, no trailing fraction zeros, no point for a whole number,
    // "-" for a negative value ("12.5", "100", "-0.5", "0").
    QString plain() const;
    std::string plainStd() const;
    // Rounded to `places` (negative counts as 0), then exactly that many fraction digits.
    // A value that rounds to zero has no sign.
    QString fixed(int places) const;

    bool isZero() const { return !m_big && m_small == 0; }
    bool isNegative() const { return m_big ? bigIsNegative() : m_small < 0; }
    int scale() const { return m_scale; }
    bool isWhole() const;
    // The value as an int64 when it is whole and fits.
    std::optional<std::int64_t> toInt64IfWhole() const;
    // The nearest double (for writers that must send a JSON number).
    double toDouble() const;

private:
    struct Big;

    static Decimal make(std::int64_t mantissa, std::int32_t scale) {
        Decimal d;
        d.m_small = mantissa;
        d.m_scale = scale;
        return d;
    }
    static Decimal fromUnsigned(std::uint64_t value);
    static Decimal addSlow(const Decimal& a, const Decimal& b);
    static Decimal mulSlow(const Decimal& a, const Decimal& b);
    // Negative, zero or positive as a is below, equal to or above b.
    static int compareSlow(const Decimal& a, const Decimal& b);
    Decimal negateSlow() const;
    bool bigIsNegative() const;
    static void retain(const Big* big);
    static void release(const Big* big);

    friend struct DecimalAccess;

    // The mantissa when m_big is null. m_big is set only for mantissas outside int64; it is
    // immutable and reference-counted, so copies share it.
    std::int64_t m_small = 0;
    std::int32_t m_scale = 0;
    const Big* m_big = nullptr;
};

} // namespace talvora
