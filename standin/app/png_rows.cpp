#include "png_rows.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace {

enum FilterType { FILTER_NONE, FILTER_SUB, FILTER_UP, FILTER_AVERAGE, FILTER_PAETH };

// Sub, Average and Paeth predict a byte from the same byte of the pixel to
// its left, so a row is restored one pixel at a time; a pixel (at most 8
// bytes) fits the low half of a register, which is where the work happens.
template <size_t PIXEL>
__m128i LoadPixel(const unsigned char* at) {
    uint64_t bytes = 0;
    std::memcpy(&bytes, at, PIXEL);
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&bytes));
}

template <size_t PIXEL>
void StorePixel(unsigned char* at, __m128i value) {
    uint64_t bytes;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&bytes), value);
    std::memcpy(at, &bytes, PIXEL);
}

template <size_t PIXEL>
void UndoSub(unsigned char* row, size_t rowBytes) {
    __m128i left = _mm_setzero_si128();
    for (size_t i = 0; i < rowBytes; i += PIXEL) {
        left = _mm_add_epi8(LoadPixel<PIXEL>(row + i), left);
        StorePixel<PIXEL>(row + i, left);
    }
}

// No dependency along the row: sixteen bytes at a time.
void UndoUp(unsigned char* row, const unsigned char* above, size_t rowBytes) {
    size_t i = 0;
    for (; i + 16 <= rowBytes; i += 16) {
        __m128i sum = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), sum);
    }
    for (; i < rowBytes; ++i) row[i] = static_cast<unsigned char>(row[i] + above[i]);
}

// floor((left + up) / 2) from the rounding-up average of unsigned bytes;
// without a row above, up is 0.
template <size_t PIXEL, bool ABOVE = true>
void UndoAverage(unsigned char* row, const unsigned char* above, size_t rowBytes) {
    const __m128i ones = _mm_set1_epi8(1);
    __m128i left = _mm_setzero_si128();
    for (size_t i = 0; i < rowBytes; i += PIXEL) {
        __m128i up = ABOVE ? LoadPixel<PIXEL>(above + i) : _mm_setzero_si128();
        __m128i mean = _mm_sub_epi8(_mm_avg_epu8(left, up), _mm_and_si128(_mm_xor_si128(left, up), ones));
        left = _mm_add_epi8(LoadPixel<PIXEL>(row + i), mean);
        StorePixel<PIXEL>(row + i, left);
    }
}

__m128i Absolute16(__m128i value) { return _mm_max_epi16(value, _mm_sub_epi16(_mm_setzero_si128(), value)); }

// Paeth's predictor in 16-bit lanes, where p - left = up - upLeft and
// p - up = left - upLeft cannot overflow. Ties go to left, then up.
template <size_t PIXEL>
void UndoPaeth(unsigned char* row, const unsigned char* above, size_t rowBytes) {
    const __m128i zero = _mm_setzero_si128();
    __m128i left = zero, upLeft = zero;
    for (size_t i = 0; i < rowBytes; i += PIXEL) {
        __m128i up = _mm_unpacklo_epi8(LoadPixel<PIXEL>(above + i), zero);
        __m128i leftWide = _mm_unpacklo_epi8(left, zero);
        __m128i towardUp = _mm_sub_epi16(up, upLeft);
        __m128i towardLeft = _mm_sub_epi16(leftWide, upLeft);
        __m128i distanceLeft = Absolute16(towardUp);
        __m128i distanceUp = Absolute16(towardLeft);
        __m128i distanceUpLeft = Absolute16(_mm_add_epi16(towardUp, towardLeft));
        __m128i notLeft = _mm_or_si128(_mm_cmpgt_epi16(distanceLeft, distanceUp),
                                       _mm_cmpgt_epi16(distanceLeft, distanceUpLeft));
        __m128i takeUpLeft = _mm_cmpgt_epi16(distanceUp, distanceUpLeft);
        __m128i upOrUpLeft = _mm_or_si128(_mm_and_si128(takeUpLeft, upLeft), _mm_andnot_si128(takeUpLeft, up));
        __m128i prediction = _mm_or_si128(_mm_and_si128(notLeft, upOrUpLeft), _mm_andnot_si128(notLeft, leftWide));
        left = _mm_add_epi8(LoadPixel<PIXEL>(row + i), _mm_packus_epi16(prediction, prediction));
        StorePixel<PIXEL>(row + i, left);
        upLeft = up;
    }
}

// The first row's filters predict from a row of zeros: Up adds nothing and
// Paeth always predicts the left pixel, so no row of zeros as long as the
// frame's rows is needed.
template <size_t PIXEL>
bool UndoFirstRow(unsigned char* row, int type, size_t rowBytes) {
    switch (type) {
        case FILTER_NONE: case FILTER_UP: return true;
        case FILTER_SUB: case FILTER_PAETH: UndoSub<PIXEL>(row, rowBytes); return true;
        case FILTER_AVERAGE: UndoAverage<PIXEL, false>(row, nullptr, rowBytes); return true;
    }
    return false;
}

template <size_t PIXEL>
bool UnfilterRowsOf(unsigned char* data, size_t rowBytes, int firstRow, int endRow) {
    if (firstRow >= endRow) return true;
    if (firstRow == 0) {
        if (!UndoFirstRow<PIXEL>(data + 1, data[0], rowBytes)) return false;
        ++firstRow;
    }
    const unsigned char* above = data + static_cast<size_t>(firstRow - 1) * (rowBytes + 1) + 1;
    for (int y = firstRow; y < endRow; ++y) {
        unsigned char* row = data + static_cast<size_t>(y) * (rowBytes + 1);
        int type = row[0];
        ++row;
        switch (type) {
            case FILTER_NONE: break;
            case FILTER_SUB: UndoSub<PIXEL>(row, rowBytes); break;
            case FILTER_UP: UndoUp(row, above, rowBytes); break;
            case FILTER_AVERAGE: UndoAverage<PIXEL>(row, above, rowBytes); break;
            case FILTER_PAETH: UndoPaeth<PIXEL>(row, above, rowBytes); break;
            default: return false;
        }
        above = row;
    }
    return true;
}

}  // namespace

bool UnfilterRows(unsigned char* data, size_t rowBytes, size_t pixelBytes, int firstRow, int endRow) {
    switch (pixelBytes) {
        case 1: return UnfilterRowsOf<1>(data, rowBytes, firstRow, endRow);
        case 2: return UnfilterRowsOf<2>(data, rowBytes, firstRow, endRow);
        case 3: return UnfilterRowsOf<3>(data, rowBytes, firstRow, endRow);
        case 4: return UnfilterRowsOf<4>(data, rowBytes, firstRow, endRow);
        case 6: return UnfilterRowsOf<6>(data, rowBytes, firstRow, endRow);
        case 8: return UnfilterRowsOf<8>(data, rowBytes, firstRow, endRow);
    }
    return false;
}
