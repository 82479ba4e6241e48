#include "transformed_sources.h"

namespace {

// What the transform costs per frame pixel, in kernel cells that the direct
// additions would visit in the same time (measured on 1920 x 1080 frames).
const long long TRANSFORM_CELLS_PER_PIXEL = 230;
// Shares of the budget offered to the convolution, largest first; the rest
// holds the band's outputs.
const int CONVOLUTION_SHARES[] = {80, 60, 40, 25};

inline WORD SaturatedSum(WORD channel, int32_t addend) {
    int32_t sum = channel + addend;
    return static_cast<WORD>(sum < static_cast<int32_t>(CHANNEL_MAX) ? sum : CHANNEL_MAX);
}

}  // namespace

bool TransformedSources::MapSources(MemoryBudget& budget, const FastFrame& frame, SourceFinder& finder,
                                    int* columns) {
    maps = budget.Take<uint8_t>(static_cast<long long>(frame.width) * frame.height);
    if (!maps) return false;
    for (int y = 0; y < frame.height; ++y) {
        const BMM_Color_64* row = frame.AccumRow(y);
        uint8_t* map = maps.get() + static_cast<size_t>(y) * frame.width;
        int count = finder.Find(row, y, frame.width, columns);
        for (int k = 0; k < count; ++k)
            map[columns[k]] = static_cast<uint8_t>(SOURCE | (row[columns[k]].a == CHANNEL_MAX ? OPAQUE_SOURCE : 0));
    }
    return true;
}

// Runs of sources cost their outline in kernel cells when added directly.
bool TransformedSources::Pays(const FastFrame& frame) const {
    long long side = frame.side, direct = 0;
    const long long transform = static_cast<long long>(frame.width) * frame.height * TRANSFORM_CELLS_PER_PIXEL;
    for (int y = 0; y < frame.height && direct <= transform; ++y) {
        const uint8_t* map = maps.get() + static_cast<size_t>(y) * frame.width;
        for (int x = 0; x < frame.width;) {
            if (!map[x]) {
                ++x;
                continue;
            }
            int first = x;
            while (x < frame.width && map[x]) ++x;
            direct += side * (side + (x - first));
        }
    }
    return direct > transform;
}

bool TransformedSources::Prepare(MemoryBudget& budget, const FastFrame& frame) {
    const long long cells = static_cast<long long>(frame.side) * frame.side;
    Buffer<int32_t> kernels[OUTPUTS];
    for (Buffer<int32_t>& kernel : kernels)
        if (!(kernel = budget.Take<int32_t>(cells))) return false;
    for (int dy = -frame.n; dy <= frame.n; ++dy)
        for (int dx = -frame.n; dx <= frame.n; ++dx) {
            size_t k = static_cast<size_t>(dy + frame.n) * frame.side + (dx + frame.n);
            const BMM_Color_64& c = frame.ColorRow(dy)[dx];
            int32_t full = static_cast<int32_t>(CHANNEL_MAX * static_cast<double>(frame.WeightRow(dy)[dx]));
            kernels[RED][k] = c.r;
            kernels[GREEN][k] = c.g;
            kernels[BLUE][k] = c.b;
            kernels[ALPHA][k] = full;
            kernels[CAUSAL_ALPHA][k] = dy > 0 || (dy == 0 && dx > 0) ? full : 0;
        }
    const int32_t* kernelList[OUTPUTS];
    ConvolutionOutput wanted[OUTPUTS];
    for (int k = 0; k < OUTPUTS; ++k) {
        kernelList[k] = kernels[k].get();
        wanted[k] = {k < ALPHA ? 0 : 1, k};
    }
    width = frame.width;
    convolution.reset(new (std::nothrow) TileConvolution);
    if (!convolution) return false;
    const long long room = budget.Left();
    for (int share : CONVOLUTION_SHARES) {
        if (!convolution->Prepare(frame.width, frame.height, frame.n, kernelList, OUTPUTS, wanted, OUTPUTS,
                                  room / 100 * share))
            continue;
        long long outputBytes = OUTPUTS * 4LL * convolution->BandRows() * frame.width;
        if (budget.Charge(convolution->BytesTaken())) {
            if (outputBytes <= budget.Left()) {
                bandRows = convolution->BandRows();
                break;
            }
            budget.Refund(convolution->BytesTaken());
        }
    }
    if (!bandRows) return false;
    for (Buffer<int32_t>& kernel : kernels) {
        kernel.reset();
        budget.Refund(cells * 4);
    }
    for (Buffer<int32_t>& output : outputs)
        if (!(output = budget.Take<int32_t>(static_cast<long long>(bandRows) * frame.width))) return false;
    return true;
}

bool TransformedSources::Take(MemoryBudget& budget, const FastFrame& frame, SourceFinder& finder, int* columns) {
    if (frame.ownColor || !MapSources(budget, frame, finder, columns)) return false;
    const long long mapBytes = static_cast<long long>(frame.width) * frame.height;
    if (Pays(frame)) {
        // The map answers every source test from here on.
        budget.Refund(finder.Release());
        long long before = budget.Left();
        if (Prepare(budget, frame)) return true;
        convolution.reset();
        for (Buffer<int32_t>& output : outputs) output.reset();
        budget.Refund(before - budget.Left());
    }
    maps.reset();
    budget.Refund(mapBytes);
    return false;
}

// Red, green and blue of the whole band at once: nothing reads them before
// the write-back.
void TransformedSources::AddColor(const FastFrame& frame) const {
    for (int y = bandFirst; y < bandEnd; ++y) {
        BMM_Color_64* row = frame.AccumRow(y);
        const int32_t *red = Output(RED, y), *green = Output(GREEN, y), *blue = Output(BLUE, y);
        for (int x = 0; x < frame.width; ++x) {
            row[x].r = SaturatedSum(row[x].r, red[x]);
            row[x].g = SaturatedSum(row[x].g, green[x]);
            row[x].b = SaturatedSum(row[x].b, blue[x]);
        }
    }
}

bool TransformedSources::BeginLine(const FastFrame& frame, int y) {
    if (y < bandEnd) return true;
    int32_t* out[OUTPUTS];
    for (int k = 0; k < OUTPUTS; ++k) out[k] = outputs[k].get();
    if (!convolution->ConvolveBand(maps.get(), y, out)) return false;
    bandFirst = y;
    bandEnd = std::min(frame.height, y + bandRows);
    ++bands;
    AddColor(frame);
    return true;
}

int TransformedSources::Sources(const FastFrame& frame, int y, int* columns) const {
    const uint8_t* map = maps.get() + static_cast<size_t>(y) * frame.width;
    int count = 0;
    for (int x = 0; x < frame.width; ++x) {
        columns[count] = x;
        count += map[x] & SOURCE;
    }
    return count;
}

void TransformedSources::FinishLine(const FastFrame& frame, int y) const {
    BMM_Color_64* row = frame.AccumRow(y);
    const int32_t* alpha = Output(ALPHA, y);
    for (int x = 0; x < frame.width; ++x) row[x].a = SaturatedSum(row[x].a, alpha[x]);
}
