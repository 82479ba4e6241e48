#include "source_finder.h"

#include <emmintrin.h>

namespace {

const int MEMO_MIN_BITS = 8;
const int MEMO_MAX_BITS = 16;
const uint32_t MEMO_EMPTY = 0xFFFFFFFF;

// Keeps the bright pixels it is shown, left to right. Neighbours often share
// a colour, so the last answer is kept too.
template <class Bright>
class SourceCollector {
public:
    SourceCollector(const BMM_Color_64* line, int* sourceX, Bright bright)
        : line(line), sourceX(sourceX), bright(bright) {}
    void Test(int x) {
        COLORREF color = HighBytes(line[x]);
        if (color != lastColor) {
            lastColor = color;
            lastBright = bright(color);
        }
        if (lastBright) sourceX[count++] = x;
    }
    int Count() const { return count; }

private:
    const BMM_Color_64* line;
    int* sourceX;
    Bright bright;
    COLORREF lastColor = MEMO_EMPTY;
    bool lastBright = false;
    int count = 0;
};

// The pixels of a channel line that carry `id`, 16 bytes or 8 values at a time.
template <class Collector>
void TestMatching(Collector& sources, const unsigned char* ids, int width, int id) {
    if (id < 0 || id > 255) return;
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(id));
    int x = 0;
    for (; x + 16 <= width; x += 16)
        for (int bits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ids + x)),
                                                         wanted));
             bits; bits &= bits - 1)
            sources.Test(x + __builtin_ctz(bits));
    for (; x < width; ++x)
        if (ids[x] == id) sources.Test(x);
}

template <class Collector>
void TestMatching(Collector& sources, const unsigned short* ids, int width, int id) {
    if (id < 0 || id > 65535) return;
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(id));
    int x = 0;
    for (; x + 8 <= width; x += 8)
        for (int bits = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ids + x)),
                                                          wanted)) & 0x5555;
             bits; bits &= bits - 1)
            sources.Test(x + __builtin_ctz(bits) / 2);
    for (; x < width; ++x)
        if (ids[x] == id) sources.Test(x);
}

}  // namespace

bool SourceFinder::Take(MemoryBudget& budget, const GlowParameters& p, const void* channelData, long long pixels) {
    parameters = p;
    channel = channelData;
    memoBits = MEMO_MIN_BITS;
    while (memoBits < MEMO_MAX_BITS && (1LL << (memoBits + 2)) < pixels) ++memoBits;
    memo = budget.Take<uint32_t>(1LL << memoBits);
    if (!memo) return false;
    std::fill(memo.get(), memo.get() + (size_t(1) << memoBits), MEMO_EMPTY);
    return true;
}

bool SourceFinder::Bright(COLORREF color) {
    uint32_t slot = (color * 2654435761u) >> (32 - memoBits);
    uint32_t entry = memo[slot];
    if (entry != MEMO_EMPTY && (entry & 0xFFFFFF) == color) return (entry >> 24) != 0;
    int hue, saturation, value;
    RGBtoHSV(color, &hue, &saturation, &value);
    bool bright = IsBright(value, parameters.threshold);
    memo[slot] = color | (bright ? 1u << 24 : 0u);
    return bright;
}

int SourceFinder::Find(const BMM_Color_64* line, int y, int width, int* sourceX) {
    size_t start = static_cast<size_t>(y) * width;
    SourceCollector sources(line, sourceX, [this](COLORREF color) { return Bright(color); });
    switch (parameters.sourceMode) {
    case SOURCE_MATERIAL_CHANNEL:
        TestMatching(sources, static_cast<const unsigned char*>(channel) + start, width, parameters.materialId);
        break;
    case SOURCE_OBJECT_CHANNEL:
        TestMatching(sources, static_cast<const unsigned short*>(channel) + start, width, parameters.objectId);
        break;
    default:
        for (int x = 0; x < width; ++x) sources.Test(x);
    }
    return sources.Count();
}
