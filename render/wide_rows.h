// The additions lone sources make, in 256-bit vectors on processors with
// AVX2. Each of their functions is compiled for AVX2 on its own (a target
// attribute) and shares no inline code with the rest of the plug-in, so
// none of their instructions can reach a processor without it: a caller
// asks WideVectorsRun, which is plain code, first. wide_fft.* does the same
// for the tile convolution.
#pragma once

#include <cstdint>

// Whether the processor has AVX2 and the system keeps its registers.
bool WideVectorsRun();

// The vectors the fast glow may use: AVX2 where the processor has it, or
// SSE2 alone, which every processor that runs the plug-in has.
enum class GlowVectors { WIDEST, SSE2_ONLY };

// One kernel row onto `targetCount` (1 or 2) lines of 16-bit r, g, b, a
// pixels, for each of `count` lone sources of a line: the pixels tx in
// [x - h, x + h] within [0, width) each add the kernel cell tx - x, kept at
// kernel[4 * (tx - x)], masked to the source's lanes (bit c for lane c),
// saturating at 65535.
void AddKernelRowWide(uint16_t* const* targets, int targetCount, const uint16_t* kernel, int h, int width,
                      const int* columns, const uint8_t* lanes, int count);
