#include "color_forms.h"

#include <cstdint>
#include <cstring>

namespace {

// The float nearest 1/65535 (bit pattern 0x37800080, exactly 65537 / 2^32):
// one single-precision product of a channel by it is the exact product
// rounded once, and 65535 gives exactly 1.0.
const float CHANNEL_TO_FLOAT = 0x1.0001p-16f;
const double FLOAT_TO_CHANNEL = 65535.0;

// Products from here on cannot be truncated into a signed 64-bit integer.
const double INT64_LOWEST = -9223372036854775808.0;
const double INT64_END = 9223372036854775808.0;

const int DOUBLE_MANTISSA_BITS = 52;
const int DOUBLE_EXPONENT_BIAS = 1023;
const std::uint64_t DOUBLE_MANTISSA_MASK = (std::uint64_t(1) << DOUBLE_MANTISSA_BITS) - 1;

// The low 16 bits of `product` truncated toward zero, taken from its bits:
// 32-bit x86 has no SSE conversion to a 64-bit integer, and the x87 one must
// not be used for this rule. NaN and products outside the signed 64-bit
// range give 0.
WORD TruncatedLow16(double product) {
    if (!(product >= INT64_LOWEST && product < INT64_END)) return 0;
    std::uint64_t bits;
    std::memcpy(&bits, &product, sizeof bits);
    int exponent = static_cast<int>((bits >> DOUBLE_MANTISSA_BITS) & 0x7FF) - DOUBLE_EXPONENT_BIAS;
    if (exponent < 0) return 0;  // |product| < 1, zero and subnormals included
    std::uint64_t mantissa = (bits & DOUBLE_MANTISSA_MASK) | (DOUBLE_MANTISSA_MASK + 1);
    int shift = exponent - DOUBLE_MANTISSA_BITS;  // -52 .. 10 inside the range
    std::uint64_t magnitude = shift >= 0 ? mantissa << shift : mantissa >> -shift;
    if (bits >> 63) magnitude = 0 - magnitude;
    return static_cast<WORD>(magnitude);
}

WORD FloatToChannel(float value) {
    return TruncatedLow16(static_cast<double>(value) * FLOAT_TO_CHANNEL);
}

WORD ByteToChannel(DWORD byte) { return static_cast<WORD>((byte & 0xFF) * 256 + 255); }

}  // namespace

void Color16ToFloat(BMM_Color_64 source, FloatColor* destination) {
    destination->r = source.r * CHANNEL_TO_FLOAT;
    destination->g = source.g * CHANNEL_TO_FLOAT;
    destination->b = source.b * CHANNEL_TO_FLOAT;
}

void FloatToColor16(FloatColor source, BMM_Color_64* destination) {
    destination->r = FloatToChannel(source.r);
    destination->g = FloatToChannel(source.g);
    destination->b = FloatToChannel(source.b);
}

void ColorRefToColor16(COLORREF source, BMM_Color_64* destination) {
    destination->r = ByteToChannel(source);
    destination->g = ByteToChannel(source >> 8);
    destination->b = ByteToChannel(source >> 16);
}

void Color16ToColorRef(BMM_Color_64 source, COLORREF* destination) {
    *destination = static_cast<COLORREF>(source.r >> 8) | static_cast<COLORREF>(source.g >> 8) << 8 |
                   static_cast<COLORREF>(source.b >> 8) << 16;
}
