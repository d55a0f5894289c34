#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>

// An RGBA colour on a nominal 0 to 255 scale (alpha 255 is opaque). Nothing clamps: blends
// go through values outside the scale and back, so components keep whatever arithmetic gives.
class XpColor
{
public:
    XpColor() = default;
    XpColor(long red, long green, long blue, long alpha)
        : m_red(red), m_green(green), m_blue(blue), m_alpha(alpha)
    {
    }
    XpColor(const XpColor&) = default;
    XpColor& operator=(const XpColor&) = default;

    XpColor& SetIntRed(unsigned char v) { return SetInt(m_red, v); }
    XpColor& SetIntGreen(unsigned char v) { return SetInt(m_green, v); }
    XpColor& SetIntBlue(unsigned char v) { return SetInt(m_blue, v); }
    XpColor& SetIntAlpha(unsigned char v) { return SetInt(m_alpha, v); }

    long GetIntRed() const { return m_red; }
    long GetIntGreen() const { return m_green; }
    long GetIntBlue() const { return m_blue; }
    long GetIntAlpha() const { return m_alpha; }

    // 255 x v in single precision, truncated: 0.5 gives 127.
    XpColor& SetFloatRed(float v) { return SetFloat(m_red, v); }
    XpColor& SetFloatGreen(float v) { return SetFloat(m_green, v); }
    XpColor& SetFloatBlue(float v) { return SetFloat(m_blue, v); }
    XpColor& SetFloatAlpha(float v) { return SetFloat(m_alpha, v); }

    float GetFloatRed() const { return ToUnit(m_red); }
    float GetFloatGreen() const { return ToUnit(m_green); }
    float GetFloatBlue() const { return ToUnit(m_blue); }
    float GetFloatAlpha() const { return ToUnit(m_alpha); }

    XpColor& operator+=(const XpColor& other)
    {
        m_red += other.m_red;
        m_green += other.m_green;
        m_blue += other.m_blue;
        m_alpha += other.m_alpha;
        return *this;
    }
    XpColor& operator-=(const XpColor& other)
    {
        m_red -= other.m_red;
        m_green -= other.m_green;
        m_blue -= other.m_blue;
        m_alpha -= other.m_alpha;
        return *this;
    }

    // Integer factors take these overloads, so a literal 2 is not ambiguous with the float ones.
    template <std::integral N>
    XpColor& operator*=(N n)
    {
        const long f = static_cast<long>(n);
        return Apply([f](long c) { return c * f; });
    }
    // Truncates toward zero. Division by 0 leaves the colour unchanged.
    template <std::integral N>
    XpColor& operator/=(N n)
    {
        const long d = static_cast<long>(n);
        if (d == 0)
            return *this;
        // LONG_MIN / -1 traps; negation wraps like the rest of the arithmetic.
        if (d == -1)
            return Apply([](long c) { return static_cast<long>(0UL - static_cast<unsigned long>(c)); });
        return Apply([d](long c) { return c / d; });
    }

    XpColor& operator*=(float f)
    {
        return Apply([f](long c) { return Truncate(static_cast<float>(c) * f); });
    }
    // Multiplies by the single-precision reciprocal (255 / 3.0 gives 85, 100 / 3.0 gives 33).
    // Division by 0 leaves the colour unchanged.
    XpColor& operator/=(float f)
    {
        if (f == 0.0f)
            return *this;
        const float r = 1.0f / f;
        return Apply([r](long c) { return Truncate(static_cast<float>(c) * r); });
    }

    // Counts are meant to be 0 to 31; others are held to 0 to 63 so the shift stays defined.
    // Right shifts keep the sign.
    XpColor& operator>>=(long n)
    {
        const long s = ShiftCount(n);
        return Apply([s](long c) { return c >> s; });
    }
    XpColor& operator<<=(long n)
    {
        const long s = ShiftCount(n);
        return Apply([s](long c) { return static_cast<long>(static_cast<unsigned long>(c) << s); });
    }

    XpColor operator+(const XpColor& other) const { return XpColor(*this) += other; }
    XpColor operator-(const XpColor& other) const { return XpColor(*this) -= other; }
    template <std::integral N>
    XpColor operator*(N n) const
    {
        return XpColor(*this) *= n;
    }
    template <std::integral N>
    XpColor operator/(N n) const
    {
        return XpColor(*this) /= n;
    }
    XpColor operator*(float f) const { return XpColor(*this) *= f; }
    XpColor operator/(float f) const { return XpColor(*this) /= f; }
    XpColor operator>>(long n) const { return XpColor(*this) >>= n; }
    XpColor operator<<(long n) const { return XpColor(*this) <<= n; }

private:
    // The float nearest 1/255; with the truncating setters every 0 to 255 value round-trips.
    static constexpr float kUnitPerStep = 0.003921569f;

    static float ToUnit(long c) { return static_cast<float>(c) * kUnitPerStep; }

    // Float results are truncated toward zero and held to the signed 32-bit range of a
    // component; a NaN gives 0, since converting it or an out-of-range value is undefined.
    static long Truncate(float v)
    {
        if (std::isnan(v))
            return 0;
        if (v >= 2147483648.0f)
            return INT32_MAX;
        if (v <= -2147483648.0f)
            return INT32_MIN;
        return static_cast<long>(v);
    }

    static long ShiftCount(long n) { return n < 0 ? 0 : (n > 63 ? 63 : n); }

    XpColor& SetInt(long& component, unsigned char v)
    {
        component = v;
        return *this;
    }
    XpColor& SetFloat(long& component, float v)
    {
        component = Truncate(255.0f * v);
        return *this;
    }

    template <typename F>
    XpColor& Apply(F op)
    {
        m_red = op(m_red);
        m_green = op(m_green);
        m_blue = op(m_blue);
        m_alpha = op(m_alpha);
        return *this;
    }

    long m_red = 0;
    long m_green = 0;
    long m_blue = 0;
    long m_alpha = 255;
};
