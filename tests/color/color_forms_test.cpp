// The colour forms against exact integer references: every 16-bit value
// through the float and back, every COLORREF channel value through all four
// conversions, out-of-range floats and the alpha channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "../../filter/color_forms.h"

namespace {

// Copies the bytes because reading a float through an integer pointer is undefined in C++.
// Comparing bits is also stricter than comparing values, as it tells 0.0 from -0.0.
std::uint32_t BitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Lets a test name a float by its exact pattern, such as 0x3F7FFFFF, the largest float below 1.0.
float FloatOfBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// v * 65537 / 2^32 rounded to the nearest float (ties to even) by integer
// means, kept as significand / 2^shift.
struct ExactFloat {
    std::uint64_t significand;  // 24 bits, or 0
    int shift;
};

// Since 65535 * 65537 is 2^32 - 1, this fraction is just under v / 65535. The numerator is cut to
// its top 24 bits and rounded by the bits dropped. For v = 1 it is 65537, top is 16 and drop is
// -7, giving 8388736 / 2^39.
ExactFloat NearestFloatOfChannel(std::uint32_t v) {
    std::uint64_t numerator = std::uint64_t(v) * 65537;  // over 2^32
    // The count of leading zeros is undefined for 0, so zero has to leave first.
    if (numerator == 0) return {0, 0};
    int top = 63 - __builtin_clzll(numerator);
    int drop = top - 23;
    // Up to v = 255 the numerator fits in 24 bits and is exact. It is only moved up to put its
    // leading one at bit 23, and the shifts below would be invalid for a drop of 0 or less.
    if (drop <= 0) return {numerator << -drop, 32 - drop};
    std::uint64_t kept = numerator >> drop;
    std::uint64_t rest = numerator & ((std::uint64_t(1) << drop) - 1);
    std::uint64_t half = std::uint64_t(1) << (drop - 1);
    // An exact half rounds up only when the kept value is odd, which leaves it even.
    if (rest > half || (rest == half && (kept & 1))) ++kept;
    // Rounding can carry into a 25th bit. For v = 65535, 0xFFFFFF rounds up to 2^24, is halved to
    // 2^23 with drop 9, and the result is exactly 1.0.
    if (kept == (std::uint64_t(1) << 24)) {
        kept >>= 1;
        ++drop;
    }
    return {kept, 32 - drop};
}

std::uint32_t BitsOfExact(ExactFloat value) {
    if (value.significand == 0) return 0;
    // The leading one is worth 2^(23 - shift), and 127 is the exponent bias. For v = 1 the shift
    // is 39, so the exponent field is 111. The mask then drops the leading one, which the float
    // format does not store, and the bits are 0x37800080.
    std::uint32_t biasedExponent = static_cast<std::uint32_t>(23 - value.shift + 127);
    return biasedExponent << 23 | static_cast<std::uint32_t>(value.significand & 0x7FFFFF);
}

// floor(value * 65535), exactly.
std::uint32_t ChannelOfExact(ExactFloat value) {
    // The product stays below 2^40, so it cannot overflow. For v = 1 it is 549755813760, which is
    // 128 short of 2^39, so the shift gives 0 and the channel comes back one lower.
    return static_cast<std::uint32_t>((value.significand * 65535) >> value.shift);
}

BMM_Color_64 Gray16(WORD v, WORD alpha = 0) { return BMM_Color_64{v, v, v, alpha}; }

// All three channels hold the same value, so red alone stands for the result.
WORD RoundTrip(WORD v) {
    FloatColor asFloat;
    Color16ToFloat(Gray16(v), &asFloat);
    BMM_Color_64 back = {};
    FloatToColor16(asFloat, &back);
    return back.r;
}

WORD FloatToChannel(float value) {
    BMM_Color_64 out = {};
    FloatToColor16(FloatColor{value, value, value}, &out);
    return out.r;
}

TEST(ColorForms, WorkedValuesKeepTheirBitPatterns) {
    // Truncation on the way back costs one step wherever the float falls just short: 256 returns
    // as 255 and 32768 as 32767, while 0 and 65535 return unchanged.
    struct Case {
        WORD channel;
        std::uint32_t floatBits;
        WORD back;
    } cases[] = {
        {0, 0x00000000, 0},         {1, 0x37800080, 0},         {255, 0x3B7F00FF, 254},
        {256, 0x3B800080, 255},     {32767, 0x3EFFFF00, 32767}, {32768, 0x3F000080, 32767},
        {65279, 0x3F7EFFFF, 65279}, {65535, 0x3F800000, 65535},
    };
    for (const Case& c : cases) {
        FloatColor asFloat;
        Color16ToFloat(Gray16(c.channel), &asFloat);
        EXPECT_EQ(BitsOf(asFloat.r), c.floatBits) << c.channel;
        EXPECT_EQ(RoundTrip(c.channel), c.back) << c.channel;
    }
}

TEST(ColorForms, EverySixteenBitValueMatchesTheExactReference) {
    for (std::uint32_t v = 0; v <= 65535; ++v) {
        ExactFloat exact = NearestFloatOfChannel(v);
        FloatColor asFloat;
        Color16ToFloat(Gray16(static_cast<WORD>(v)), &asFloat);
        ASSERT_EQ(BitsOf(asFloat.r), BitsOfExact(exact)) << v;
        BMM_Color_64 back = {};
        FloatToColor16(asFloat, &back);
        ASSERT_EQ(back.r, ChannelOfExact(exact)) << v;
        // The round trip may lose one step but must never gain one.
        ASSERT_TRUE(back.r == v || back.r + 1u == v) << v;
    }
}

TEST(ColorForms, ChannelsKeepTheirPlaces) {
    FloatColor asFloat;
    Color16ToFloat(BMM_Color_64{1, 256, 65535, 7}, &asFloat);
    EXPECT_EQ(BitsOf(asFloat.r), 0x37800080u);
    EXPECT_EQ(BitsOf(asFloat.g), 0x3B800080u);
    EXPECT_EQ(BitsOf(asFloat.b), 0x3F800000u);

    BMM_Color_64 out = {};
    // 0.25 gives 16383.75, cut to 16383. 2.0 gives 131070, which is 0x1FFFE, and its low 16 bits
    // are 65534.
    FloatToColor16(FloatColor{0.25f, 0.5f, 2.0f}, &out);
    EXPECT_EQ(out.r, 16383);
    EXPECT_EQ(out.g, 32767);
    EXPECT_EQ(out.b, 65534);

    // A COLORREF keeps red in its lowest byte, so 0x12 is red and 0x56 is blue.
    ColorRefToColor16(0x00563412, &out);
    EXPECT_EQ(out.r, 0x12FF);
    EXPECT_EQ(out.g, 0x34FF);
    EXPECT_EQ(out.b, 0x56FF);
}

TEST(ColorForms, FloatsBecomeTheLowBitsOfTheTruncatedProduct) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // Values out of range wrap and are not clamped. -0.5 gives -32767.5, cut toward zero to
    // -32767, and 65536 - 32767 is 32769. For 2^37 + 2^15 + 2^14 the low 16 bits of the input are
    // 49152, and multiplying by 65535 negates them modulo 65536, which leaves 16384.
    struct Case {
        float value;
        WORD expected;
    } cases[] = {
        {0.0f, 0},
        {0.1f, 6553},
        {0.25f, 16383},
        {0.5f, 32767},
        {0.75f, 49151},
        {0.9f, 58981},
        {1.0f, 65535},
        {FloatOfBits(0x3F7FFFFF), 65534},  // just below 1.0
        {2.0f, 65534},
        {1.5f, 32766},
        {65536.0f, 0},
        {70000.5f, 28303},           // product beyond 32 bits
        {137439002624.0f, 16384},    // 2^37 + 2^15 + 2^14: product beyond 2^52
        {-137439002624.0f, 49152},
        {-1.0f, 1},                  // -65535 in two's complement
        {-0.5f, 32769},
        {-1e-10f, 0},
        {-0.0f, 0},
        {FloatOfBits(0x00000001), 0},  // smallest subnormal
        {1e30f, 0},                    // product beyond signed 64 bits
        {-1e30f, 0},
        {std::numeric_limits<float>::max(), 0},
        {infinity, 0},
        {-infinity, 0},
        {nan, 0},
        {-nan, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatToChannel(c.value), c.expected) << "bits 0x" << std::hex << BitsOf(c.value);
}

TEST(ColorForms, ColorRefsWidenWithALowByteOfOnes) {
    struct Case {
        COLORREF source;
        BMM_Color_64 expected;
    } cases[] = {
        {0x00563412, {0x12FF, 0x34FF, 0x56FF, 0}},
        {0x00000000, {255, 255, 255, 0}},
        {0x00FFFFFF, {65535, 65535, 65535, 0}},
        {0xFF563412, {0x12FF, 0x34FF, 0x56FF, 0}},  // the top byte is ignored
    };
    for (const Case& c : cases) {
        BMM_Color_64 out = {};
        ColorRefToColor16(c.source, &out);
        EXPECT_EQ(out.r, c.expected.r) << std::hex << c.source;
        EXPECT_EQ(out.g, c.expected.g) << std::hex << c.source;
        EXPECT_EQ(out.b, c.expected.b) << std::hex << c.source;
    }
}

TEST(ColorForms, SixteenBitColoursNarrowToTheirHighBytes) {
    // The low byte is cut off, not rounded, so 0x00FF becomes 0.
    struct Case {
        BMM_Color_64 source;
        COLORREF expected;
    } cases[] = {
        {{0x1234, 0xABCD, 0x00FF, 0}, 0x0000AB12},
        {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0x00FFFFFF},  // alpha never reaches the top byte
        {{0x00FF, 0x00FF, 0x00FF, 0xFFFF}, 0x00000000},
        {{0x0100, 0x0200, 0x0300, 0}, 0x00030201},
    };
    for (const Case& c : cases) {
        // Starts with every byte non-zero, so a top byte left unwritten would show.
        COLORREF out = 0xDEADBEEF;
        Color16ToColorRef(c.source, &out);
        EXPECT_EQ(out, c.expected);
    }
}

// Each channel separately, the others holding different values, so a mixed-up
// channel shows.
TEST(ColorForms, EveryColorRefChannelValueSurvivesAllFourConversions) {
    for (int shift : {0, 8, 16}) {
        for (DWORD v = 0; v <= 255; ++v) {
            // Clears only the byte under test. With shift 8 and v = 0x12 the swatch is 0x00A5125A.
            DWORD others = 0x00A5C35A & ~(0xFFu << shift);
            COLORREF swatch = others | v << shift;
            BMM_Color_64 wide = {};
            ColorRefToColor16(swatch, &wide);
            COLORREF direct = 0;
            Color16ToColorRef(wide, &direct);
            ASSERT_EQ(direct, swatch);
            // The trip through float can lower a channel by one. The low byte of ones absorbs
            // that: 0x12FF may become 0x12FE, but its high byte stays 0x12. With a low byte of 0,
            // a loss of one would change the swatch.
            FloatColor asFloat;
            Color16ToFloat(wide, &asFloat);
            BMM_Color_64 back = {};
            FloatToColor16(asFloat, &back);
            COLORREF again = 0;
            Color16ToColorRef(back, &again);
            ASSERT_EQ(again, swatch) << "shift " << shift << " value " << v;
        }
    }
}

TEST(ColorForms, AlphaIsNeitherReadNorWritten) {
    BMM_Color_64 out = {0, 0, 0, 0x1234};
    FloatToColor16(FloatColor{0.5f, 0.5f, 0.5f}, &out);
    EXPECT_EQ(out.a, 0x1234);
    out = {0, 0, 0, 0x1234};
    // The source has a top byte of 0xFF, which would show in the alpha if it were copied there.
    ColorRefToColor16(0xFF123456, &out);
    EXPECT_EQ(out.a, 0x1234);

    FloatColor withoutAlpha, withAlpha;
    Color16ToFloat(BMM_Color_64{100, 200, 300, 0}, &withoutAlpha);
    Color16ToFloat(BMM_Color_64{100, 200, 300, 0xFFFF}, &withAlpha);
    EXPECT_EQ(std::memcmp(&withoutAlpha, &withAlpha, sizeof withAlpha), 0);
}

}  // namespace
