#include "source_map.h"

bool OpenSources::Take(MemoryBudget& budget, const FastFrame& frame, const uint8_t* map, long long count) {
    const long long before = budget.Left();
    rows = budget.Take<int>(frame.height + 1LL);
    columns = budget.Take<int>(std::max(1LL, count));
    bytes = before - budget.Left();
    if (!rows || !columns) {
        Release(budget);
        return false;
    }
    // Sixteen map bytes at a time: open sources are few.
    const __m128i marks = _mm_set1_epi8(SOURCE | FIXED_SOURCE), openMark = _mm_set1_epi8(SOURCE);
    int listed = 0;
    for (int y = 0; y < frame.height; ++y, map += frame.width) {
        rows[y] = listed;
        int x = 0;
        for (; x + 16 <= frame.width; x += 16) {
            __m128i kinds = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(map + x)), marks);
            for (int bits = _mm_movemask_epi8(_mm_cmpeq_epi8(kinds, openMark)); bits && listed < count; bits &= bits - 1)
                columns[listed++] = x + __builtin_ctz(bits);
        }
        for (; x < frame.width && listed < count; ++x)
            if ((map[x] & (SOURCE | FIXED_SOURCE)) == SOURCE) columns[listed++] = x;
    }
    rows[frame.height] = listed;
    return true;
}

void OpenSources::Release(MemoryBudget& budget) {
    rows.reset();
    columns.reset();
    budget.Refund(bytes);
    bytes = 0;
}

bool FullCells::Take(MemoryBudget& budget, const FastFrame& frame, const int32_t* full) {
    const long long count = static_cast<long long>(frame.side) * frame.side;
    const long long before = budget.Left();
    cells = budget.Take<WORD>(count + MAP_PAD);
    reach = budget.Take<int>(frame.n + 1);
    bytes = before - budget.Left();
    if (!cells || !reach) {
        Release(budget);
        return false;
    }
    std::copy(full, full + count, cells.get());
    for (int dy = 0; dy <= frame.n; ++dy) {
        const int32_t* row = full + static_cast<size_t>(dy + frame.n) * frame.side + frame.n;
        reach[dy] = -1;
        for (int dx = 0; dx <= frame.n; ++dx)
            if (row[dx]) reach[dy] = dx;
    }
    return true;
}

void FullCells::Release(MemoryBudget& budget) {
    cells.reset();
    reach.reset();
    budget.Refund(bytes);
    bytes = 0;
}
