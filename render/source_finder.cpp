#include "source_finder.h"

#include <numeric>

#include <emmintrin.h>
#include <xmmintrin.h>

namespace {

const int MEMO_MIN_BITS = 6;
const int MEMO_MAX_BITS = 16;
const uint32_t MEMO_EMPTY = 0xFFFFFFFF;
// No 8-bit colour: HighBytes leaves the top byte 0.
const COLORREF NO_COLOR = 0xFFFFFFFF;
const long long TABLE_BYTES = (1LL << 24) / 4;
const long long TABLE_MIN_PIXELS = 1LL << 20;
const int TABLE_KNOWN = 1;
const int TABLE_BRIGHT = 2;
const int PREFETCH_AHEAD = 16;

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
    COLORREF lastColor = NO_COLOR;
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

// The 8-bit colours of a line as HighBytes forms them, four pixels at a time.
void HighBytesOfLine(const BMM_Color_64* line, int width, uint32_t* colors) {
    const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i* pixels = reinterpret_cast<const __m128i*>(line + x);
        __m128i bytes = _mm_packus_epi16(_mm_srli_epi16(_mm_loadu_si128(pixels), 8),
                                         _mm_srli_epi16(_mm_loadu_si128(pixels + 1), 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(colors + x), _mm_and_si128(bytes, rgb));
    }
    for (; x < width; ++x) colors[x] = HighBytes(line[x]);
}

}  // namespace

bool SourceFinder::Take(MemoryBudget& budget, const GlowParameters& p, const void* channelData, long long pixels) {
    parameters = p;
    channel = channelData;
    // A threshold that is not a number makes no pixel bright.
    verdict = p.threshold <= 0.0f ? EVERY_PIXEL_BRIGHT : p.threshold <= 255.0f ? ASK_HOST : NO_PIXEL_BRIGHT;
    if (verdict != ASK_HOST) return true;
    // The table pays for its clearing only on frames with many pixels.
    if (pixels >= TABLE_MIN_PIXELS && budget.Left() >= 2 * TABLE_BYTES) {
        table = budget.Take<uint8_t>(TABLE_BYTES);
        if (table) return true;
    }
    memoBits = MEMO_MIN_BITS;
    while (memoBits < MEMO_MAX_BITS && (1LL << (memoBits + 2)) < pixels) ++memoBits;
    memo = budget.Take<uint32_t>(1LL << memoBits);
    if (!memo) return false;
    std::fill(memo.get(), memo.get() + (size_t(1) << memoBits), MEMO_EMPTY);
    return true;
}

long long SourceFinder::Release() {
    long long bytes = (table ? TABLE_BYTES : 0) + (memo ? 4LL << memoBits : 0);
    memoBits = 0;
    table.reset();
    memo.reset();
    return bytes;
}

bool SourceFinder::Ask(COLORREF color) const {
    int hue, saturation, value;
    RGBtoHSV(color, &hue, &saturation, &value);
    return IsBright(value, parameters.threshold);
}

// The table's two bits for the colour, asking the host the first time.
int SourceFinder::TableBits(COLORREF color) {
    uint8_t& byte = table[color >> 2];
    int shift = (color & 3) * 2;
    int bits = byte >> shift;
    if (!(bits & TABLE_KNOWN)) {
        bits = TABLE_KNOWN | (Ask(color) ? TABLE_BRIGHT : 0);
        byte = static_cast<uint8_t>(byte | (bits << shift));
    }
    return bits;
}

bool SourceFinder::Bright(COLORREF color) {
    if (verdict != ASK_HOST) return verdict == EVERY_PIXEL_BRIGHT;
    if (table) return (TableBits(color) & TABLE_BRIGHT) != 0;
    uint32_t slot = (color * 2654435761u) >> (32 - memoBits);
    uint32_t entry = memo[slot];
    if (entry != MEMO_EMPTY && (entry & 0xFFFFFF) == color) return (entry >> 24) != 0;
    bool bright = Ask(color);
    memo[slot] = color | (bright ? 1u << 24 : 0u);
    return bright;
}

// Every pixel of the line through the table, without a branch on the answer:
// noise makes it unpredictable. The table is larger than the caches, so the
// entries of the pixels a little ahead are fetched while these are tested.
// The line's colours are formed first, into sourceX itself: a source's
// column is written only where the colour was already tested.
int SourceFinder::FindInTable(const BMM_Color_64* line, int width, int* sourceX) {
    uint32_t* colors = reinterpret_cast<uint32_t*>(sourceX);
    HighBytesOfLine(line, width, colors);
    int count = 0;
    for (int x = 0; x < width; ++x) {
        if (x + PREFETCH_AHEAD < width)
            _mm_prefetch(reinterpret_cast<const char*>(&table[colors[x + PREFETCH_AHEAD] >> 2]), _MM_HINT_T0);
        int bits = TableBits(colors[x]);
        sourceX[count] = x;
        count += (bits >> 1) & 1;
    }
    return count;
}

int SourceFinder::Find(const BMM_Color_64* line, int y, int width, int* sourceX) {
    if (verdict == NO_PIXEL_BRIGHT) return 0;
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
        if (verdict == EVERY_PIXEL_BRIGHT) {
            std::iota(sourceX, sourceX + width, 0);
            return width;
        }
        if (table) return FindInTable(line, width, sourceX);
        for (int x = 0; x < width; ++x) sources.Test(x);
    }
    return sources.Count();
}
