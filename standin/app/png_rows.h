// Undoing PNG's row filters: each row of the inflated image data is a filter
// byte and the row's samples, each byte predicted from its left neighbour
// (one pixel back), the byte above, or both.
#pragma once

#include <cstddef>

// Rows `firstRow` to `endRow` - 1 of `rowBytes` bytes each, every one after
// its filter byte, restored in place from the top down (a row's predictions
// read the row above, which must be restored already). `pixelBytes` is 1,
// 2, 3, 4, 6 or 8. False for a filter byte PNG does not define.
bool UnfilterRows(unsigned char* data, size_t rowBytes, size_t pixelBytes, int firstRow, int endRow);
