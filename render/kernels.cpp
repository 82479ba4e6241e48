// The weight and colour kernels of one glow radius.
//
// What the fast glow relies on (tests/kernels checks every radius up to 100):
// - a weight depends on the squared distance alone, does not grow away from
//   the centre, and is 0 at the centre itself;
// - every weight is below 0.01, so a channel times a weight is at most 655;
// - the colour kernel's cells come from the weight in double precision,
//   before its rounding to float.
#include "render_pass.h"

namespace {

// The float nearest 0.01, widened: the weights are scaled by exactly this.
const double WEIGHT_SCALE = static_cast<double>(0.01f);

// Doubles leave these helpers through pointers: a 32-bit function result of
// type double travels on the x87 stack, and the no_x87 test keeps every x87
// instruction out of this code, whose rules are exact in SSE2 arithmetic.

// 32-bit x86 converts a 64-bit integer to double only on the x87 stack; two
// 31-bit halves convert with SSE and add up to the same correctly rounded
// value. Takes values from 0 up to below 2^62.
void Widen(long long value, double* widened) {
    *widened = static_cast<double>(static_cast<int>(value >> 31)) * 2147483648.0 +
               static_cast<double>(static_cast<int>(value & 0x7FFFFFFF));
}

// The falloff at the offset (dx, dy) for radius n, into *weight; false for
// the centre and for cells outside the disc, which are left unwritten.
bool CellWeight(int dx, int dy, int n, double* weight) {
    long long d = static_cast<long long>(dx) * dx + static_cast<long long>(dy) * dy;
    long long r2 = static_cast<long long>(n) * n;
    if (d <= 0 || d > r2) return false;
    double remaining, whole;
    Widen(r2 - d, &remaining);
    Widen(r2, &whole);
    double t = remaining / whole;
    double s = t * ((3.0 - 2.0 * t) * t);
    *weight = s * s * WEIGHT_SCALE;
    return true;
}

// Channel times weight, truncated; the weight is below 0.01, so the product
// fits a channel.
WORD ScaledChannel(WORD channel, double weight) { return static_cast<WORD>(static_cast<int>(channel * weight)); }

}  // namespace

void RenderPass::BuildWeightKernel(int n) {
    if (n < 0) return;
    for (int dy = -n; dy <= n; ++dy)
        for (int dx = -n; dx <= n; ++dx) {
            double weight;
            if (CellWeight(dx, dy, n, &weight))
                weightKernel[(dy + n) * kernelSide + (dx + n)] = static_cast<float>(weight);
        }
}

void RenderPass::BuildColorKernel(BMM_Color_64 glowColor, int n) {
    if (n < 0) return;
    for (int dy = -n; dy <= n; ++dy)
        for (int dx = -n; dx <= n; ++dx) {
            double weight;
            if (!CellWeight(dx, dy, n, &weight)) continue;
            BMM_Color_64& cell = colorKernel[(dy + n) * kernelSide + (dx + n)];
            cell.r = ScaledChannel(glowColor.r, weight);
            cell.g = ScaledChannel(glowColor.g, weight);
            cell.b = ScaledChannel(glowColor.b, weight);
        }
}
