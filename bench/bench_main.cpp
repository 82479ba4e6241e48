// zelvane-bench [SCENARIO...]: times the reference pass against the fast
// pass on generated frames, checks that both give the same bits, and says
// whether each scenario's goal is met. SCENARIO is a letter a to g (all by
// default).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../filter/glow_filter.h"
#include "../standin/bmm/memory_bitmap.h"
#include "scene.h"

namespace {

using Pass = int (GlowFilter::*)(HWND);

const uint32_t SCENE_SEED = 20240611;
const BMM_Color_64 GLOW_COLOR = {65535, 47000, 22000, 65535};  // a warm glow, each channel its own kernel

struct Scenario {
    char letter;
    const char* title;
    int width, height;
    int sourceMode;
    int colorSource;
    float size;
    double sourceShare;  // wanted share of source pixels; 1 asks for threshold 0
    double goal;         // reference time / fast time at least
    int referenceRuns, fastRuns;
};

const Scenario SCENARIOS[] = {
    {'a', "whole image, size 20, ~10% bright", 1920, 1080, SOURCE_WHOLE_IMAGE, COLOR_FROM_USER, 20, 0.10, 20, 3, 9},
    {'b', "whole image, size 100, ~10% bright", 1920, 1080, SOURCE_WHOLE_IMAGE, COLOR_FROM_USER, 100, 0.10, 100, 1, 5},
    {'c', "whole image, size 20, threshold 0", 1920, 1080, SOURCE_WHOLE_IMAGE, COLOR_FROM_USER, 20, 1.0, 100, 1, 9},
    {'d', "material channel, size 20, ~10% sources, own colour", 1920, 1080, SOURCE_MATERIAL_CHANNEL,
     COLOR_FROM_MATERIAL, 20, 0.10, 4, 3, 9},
    {'e', "object channel, size 20, ~2% sources", 1920, 1080, SOURCE_OBJECT_CHANNEL, COLOR_FROM_USER, 20, 0.02, 10,
     5, 15},
    {'f', "64 x 64 frame, size 3, ~10% bright", 64, 64, SOURCE_WHOLE_IMAGE, COLOR_FROM_USER, 3, 0.10, 1, 301, 301},
    {'g', "whole image, own colour, size 20, ~10% bright", 1920, 1080, SOURCE_WHOLE_IMAGE, COLOR_FROM_MATERIAL, 20,
     0.10, 4, 3, 9},
};

double Seconds() {
    static LARGE_INTEGER frequency = {};
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

LRESULT CALLBACK ProgressProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == MSG_RENDER_PROGRESS || message == MSG_ABORT_QUERY) return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

// A host's progress window that never asks to stop.
HWND MakeProgressWindow() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = ProgressProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "ZelvaneBenchProgress";
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           windowClass.hInstance, nullptr);
}

int Brightness(const BMM_Color_64& p) {
    COLORREF packed = (p.r >> 8) | ((p.g >> 8) << 8) | ((p.b >> 8) << 16);
    int h, s, v;
    RGBtoHSV(packed, &h, &s, &v);
    return v;
}

bool Eligible(const RenderedFrame& frame, size_t i, int mode, int id) {
    if (mode == SOURCE_MATERIAL_CHANNEL) return frame.material[i] == id;
    if (mode == SOURCE_OBJECT_CHANNEL) return frame.object[i] == id;
    return true;
}

// The ID with the most pixels in a channel mode (0 is the ground and sky).
int BusiestId(const RenderedFrame& frame, int mode) {
    if (mode != SOURCE_MATERIAL_CHANNEL && mode != SOURCE_OBJECT_CHANNEL) return 0;
    std::vector<size_t> counts(65536, 0);
    for (size_t i = 0; i < frame.pixels.size(); ++i)
        ++counts[mode == SOURCE_MATERIAL_CHANNEL ? frame.material[i] : frame.object[i]];
    counts[0] = 0;
    return static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

// The highest threshold that still makes at least the wanted share of pixels sources.
float ThresholdFor(const RenderedFrame& frame, int mode, int id, double share, double* actual) {
    std::vector<size_t> atValue(256, 0);
    for (size_t i = 0; i < frame.pixels.size(); ++i)
        if (Eligible(frame, i, mode, id)) ++atValue[std::clamp(Brightness(frame.pixels[i]), 0, 255)];
    double wanted = share * frame.pixels.size();
    size_t atOrAbove = 0;
    int threshold = 255;
    for (; threshold > 0; --threshold) {
        atOrAbove += atValue[threshold];
        if (atOrAbove >= wanted) break;
    }
    if (threshold == 0) atOrAbove += atValue[0];
    *actual = static_cast<double>(atOrAbove) / frame.pixels.size();
    return static_cast<float>(threshold);
}

struct Timing {
    double seconds;
    int result;
    std::vector<BMM_Color_64> pixels;
};

Timing TimePass(GlowFilter& filter, standin::MemoryBitmap& bitmap, const RenderedFrame& frame, Pass pass,
                HWND window) {
    bitmap.Pixels() = frame.pixels;
    bitmap.ClearCalls();
    filter.SetSource(&bitmap);
    double start = Seconds();
    int result = (filter.*pass)(window);
    double elapsed = Seconds() - start;
    filter.SetSource(nullptr);
    return {elapsed, result, bitmap.Pixels()};
}

bool SamePixels(const std::vector<BMM_Color_64>& a, const std::vector<BMM_Color_64>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(BMM_Color_64)) == 0;
}

std::unique_ptr<standin::MemoryBitmap> MakeBitmap(const RenderedFrame& frame) {
    auto bitmap = std::make_unique<standin::MemoryBitmap>(frame.width, frame.height);
    bitmap->AddMaterialChannel();
    bitmap->AddObjectChannel();
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            size_t i = static_cast<size_t>(y) * frame.width + x;
            bitmap->MaterialId(x, y) = frame.material[i];
            bitmap->ObjectId(x, y) = frame.object[i];
        }
    return bitmap;
}

std::string Milliseconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, seconds < 0.01 ? "%.3f ms" : "%.1f ms", seconds * 1000.0);
    return text;
}

// Runs one scenario; false when the outputs differ or the goal is missed.
bool RunScenario(const Scenario& s, HWND window) {
    RenderedFrame frame = MakeRenderedFrame(s.width, s.height, SCENE_SEED);
    int id = BusiestId(frame, s.sourceMode);
    double share = 1.0;
    float threshold = s.sourceShare >= 1.0 ? 0.0f : ThresholdFor(frame, s.sourceMode, id, s.sourceShare, &share);
    if (s.sourceShare >= 1.0) ThresholdFor(frame, s.sourceMode, id, 1.0, &share);

    GlowFilter filter;
    filter.sourceMode = s.sourceMode;
    filter.colorSource = s.colorSource;
    filter.materialId = s.sourceMode == SOURCE_MATERIAL_CHANNEL ? id : 0;
    filter.objectId = s.sourceMode == SOURCE_OBJECT_CHANNEL ? id : 0;
    filter.threshold = threshold;
    filter.size = s.size;
    filter.color = GLOW_COLOR;
    auto bitmap = MakeBitmap(frame);

    std::printf("(%c) %s\n    %d x %d, threshold %.0f, %.1f%% of pixels sources%s\n", s.letter, s.title, s.width,
                s.height, threshold, share * 100.0,
                s.sourceMode == SOURCE_WHOLE_IMAGE ? "" : (std::string(", ID ") + std::to_string(id)).c_str());
    std::fflush(stdout);

    std::vector<double> referenceTimes, fastTimes;
    Timing reference = {};
    for (int run = 0; run < s.referenceRuns; ++run) {
        reference = TimePass(filter, *bitmap, frame, &GlowFilter::RenderReference, window);
        referenceTimes.push_back(reference.seconds);
    }
    bool identical = true;
    for (int run = 0; run < s.fastRuns; ++run) {
        Timing fast = TimePass(filter, *bitmap, frame, &GlowFilter::Render, window);
        fastTimes.push_back(fast.seconds);
        identical = identical && fast.result == reference.result && SamePixels(fast.pixels, reference.pixels);
    }
    double referenceTime = Median(referenceTimes), fastTime = Median(fastTimes);
    double ratio = referenceTime / fastTime;
    bool met = ratio >= s.goal;
    std::printf("    reference %s (median of %d), fast %s (median of %d), ratio %.1f\n",
                Milliseconds(referenceTime).c_str(), s.referenceRuns, Milliseconds(fastTime).c_str(), s.fastRuns,
                ratio);
    std::printf("    outputs %s; goal %g: %s\n", identical ? "identical" : "DIFFER", s.goal, met ? "met" : "NOT met");
    std::fflush(stdout);
    return identical && met;
}

}  // namespace

int main(int argc, char** argv) {
    std::string chosen;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.size() != 1 || arg[0] < 'a' || arg[0] > 'g') {
            std::fprintf(stderr, "usage: zelvane-bench [a|b|c|d|e|f|g ...]\n");
            return 2;
        }
        chosen += arg;
    }
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    std::printf("Zelvane render benchmark: %lu processors reported; both passes run on one thread.\n\n",
                static_cast<unsigned long>(system.dwNumberOfProcessors));
    HWND window = MakeProgressWindow();
    bool allGood = true;
    for (const Scenario& s : SCENARIOS)
        if (chosen.empty() || chosen.find(s.letter) != std::string::npos) allGood = RunScenario(s, window) && allGood;
    DestroyWindow(window);
    std::printf("\n%s\n", allGood ? "every goal met, every output identical" : "some goal missed or some output differs");
    return allGood ? 0 : 1;
}
