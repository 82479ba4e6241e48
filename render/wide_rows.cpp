/*
 * Adds a kernel row around each source of a line onto one or two target lines, with 16-bit
 * saturation. The entry point turns the target count into a template constant, the middle step
 * clips each source's range and picks its lane mask, and the innermost loop adds pixels in
 * shrinking groups. Callers ask for processor support first.
 */
#include "wide_rows.h"

#include <immintrin.h>

namespace {

// The lanes of a pixel as a 64-bit mask, repeated for four pixels.
[[gnu::target("avx2")]]
__m256i WideLaneMask(int lanes) {
    // Lane 0 sits in the lowest 16 bits, the first in memory: lanes = 5 gives 0x0000FFFF0000FFFF,
    // lanes 0 and 2.
    uint64_t mask = 0;
    for (int lane = 0; lane < 4; ++lane)
        if (lanes & (1 << lane)) mask |= uint64_t(0xFFFF) << (16 * lane);
    return _mm256_set1_epi64x(static_cast<long long>(mask));
}

// Four pixels at a time, then two, then one, onto each of COUNT lines.
template <int COUNT>
[[gnu::target("avx2")]]
void AddWideRow(uint16_t* const* lines, const uint16_t* kernel, __m256i mask, int tx, int to) {
    // A copy the stores cannot alias, so the pointers stay in registers.
    uint16_t* targets[COUNT];
    for (int i = 0; i < COUNT; ++i) targets[i] = lines[i];
    // `to` is inclusive: 10 to 16 goes as 10-13, 14-15 and 16. A range with tx beyond `to` falls
    // through all three steps.
    for (; tx + 3 <= to; tx += 4) {
        __m256i addend = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(kernel + 4 * tx)), mask);
        for (int i = 0; i < COUNT; ++i) {
            __m256i* target = reinterpret_cast<__m256i*>(targets[i] + 4 * tx);
            _mm256_storeu_si256(target, _mm256_adds_epu16(_mm256_loadu_si256(target), addend));
        }
    }
    const __m128i half = _mm256_castsi256_si128(mask);
    if (tx + 1 <= to) {
        __m128i addend = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kernel + 4 * tx)), half);
        for (int i = 0; i < COUNT; ++i) {
            __m128i* target = reinterpret_cast<__m128i*>(targets[i] + 4 * tx);
            _mm_storeu_si128(target, _mm_adds_epu16(_mm_loadu_si128(target), addend));
        }
        tx += 2;
    }
    if (tx == to) {
        // Loads and stores 8 bytes, exactly one pixel, so nothing past `to` is touched.
        __m128i addend = _mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kernel + 4 * tx)), half);
        for (int i = 0; i < COUNT; ++i) {
            __m128i* target = reinterpret_cast<__m128i*>(targets[i] + 4 * tx);
            _mm_storel_epi64(target, _mm_adds_epu16(_mm_loadl_epi64(target), addend));
        }
    }
}

template <int COUNT>
[[gnu::target("avx2")]]
void AddWideRowsForSources(uint16_t* const* targets, const uint16_t* kernel, int h, int width,
                           const int* columns, const uint8_t* lanes, int count) {
    __m256i masks[16];
    // lanes[k] indexes this table directly, so it must be below 16.
    for (int set = 0; set < 16; ++set) masks[set] = WideLaneMask(set);
    for (int k = 0; k < count; ++k) {
        const int x = columns[k];
        int from = x - h < 0 ? 0 : x - h, to = x + h > width - 1 ? width - 1 : x + h;
        // Shifting the kernel by x lets one index serve both rows: for x = 10, h = 2, pixel 8
        // reads cell -2 at kernel[-8]. The pointer passed in is thus the centre cell.
        AddWideRow<COUNT>(targets, kernel - 4 * x, masks[lanes[k]], from, to);
    }
}

}  // namespace

bool WideVectorsRun() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

[[gnu::target("avx2")]]
void AddKernelRowWide(uint16_t* const* targets, int targetCount, const uint16_t* kernel, int h, int width,
                      const int* columns, const uint8_t* lanes, int count) {
    if (targetCount == 2)
        AddWideRowsForSources<2>(targets, kernel, h, width, columns, lanes, count);
    else
        AddWideRowsForSources<1>(targets, kernel, h, width, columns, lanes, count);
}
