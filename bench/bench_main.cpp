// zelvane-bench: times the reference pass against the fast pass on generated
// frames, checks that both give the same bits, and says whether each
// scenario's goal is met; ends with a table of the figures. Run without
// letters, every scenario runs.
//
//   zelvane-bench [LETTER...]              the chosen scenarios, all by default
//   zelvane-bench --list                   the scenarios and their goals
//   zelvane-bench --fast-only [LETTER...]  only the fast pass: no ratio, no check
//   zelvane-bench --export DIR [LETTER...] the frames of the scenarios that have
//                                          an OpenCV peer, for opencv_peer.py
//   zelvane-bench --peer FILE [LETTER...]  also compare with the peer's times
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../filter/glow_filter.h"
#include "../standin/bmm/memory_bitmap.h"
#include "scene.h"

namespace {

using Pass = int (GlowFilter::*)(HWND);

// One seed serves every frame kind, so the exported frames hold the same pixels as the timed ones,
// and repeated runs can be compared.
const uint32_t SCENE_SEED = 20240611;
const BMM_Color_64 GLOW_COLOR = {65535, 47000, 22000, 65535};  // a warm glow, each channel its own kernel
const int SCATTERED_RUN = 3;                                    // sources in a row still counted as scattered

// An opaque frame is the scattered one with every alpha 65535, as a render
// over a background leaves it.
enum FrameKind { RENDERED_FRAME, SCATTERED_FRAME, OPAQUE_SCATTERED_FRAME, TRANSPARENT_FRAME, TRANSLUCENT_SCATTERED_FRAME };
// Indexed by FrameKind, so the order here must follow the enum.
const char* const FRAME_NAMES[] = {"rendered", "scattered", "opaque scattered", "transparent", "translucent scattered"};

// One row of the benchmark: how to make the frame, how to set the filter, and what the timing must
// reach. An Outcome keeps a pointer to its row, so rows must live as long as the outcomes do.
struct Scenario {
    char letter;
    const char* title;
    FrameKind frame;
    int width, height;
    int sourceMode;
    int colorSource;
    float size;
    // Counted against all pixels of the frame, also in the channel modes: 0.02 of 1920 x 1080 asks
    // for 41472 source pixels with the chosen ID.
    double sourceShare;  // wanted share of source pixels; 1 asks for threshold 0
    // The ID test then thins the sources further, so the share that is left is normally below
    // sourceShare.
    bool shareOfWholeImage;  // the threshold gives that share before the ID test
    double goal;             // reference time / fast time at least
    // Both must be at least 1, since Median needs a value to pick.
    int referenceRuns, fastRuns;
    // Decides which frames --export writes and which rows --list marks. The comparison itself goes
    // by the letters found in the peer file.
    bool peer;  // timed against OpenCV too (user colour only)
};

// Letters must be unique, as FindScenario stops at the first match. The order of the rows is the
// order of runs and of table lines, whatever order the letters have on the command line.
const Scenario SCENARIOS[] = {
    {'a', "whole image, size 20, ~10% bright", RENDERED_FRAME, 1920, 1080, SOURCE_WHOLE_IMAGE, COLOR_FROM_USER, 20,
     0.10, false, 20, 3, 9, true},
    {'b', "whole image, size 100, ~10% bright", RENDERED_FRAME, 1920, 1080, SOURCE_WHOLE_IMAGE, COLOR_FROM_USER, 100,
     0.10, false, 100, 1, 5, true},
    {'c', "whole image, size 20, threshold 0", RENDERED_FRAME, 1920, 1080, SOURCE_WHOLE_IMAGE, COLOR_FROM_USER, 20,
     1.0, false, 100, 1, 9, true},
    {'d', "material channel, size 20, ~10% sources, own colour", RENDERED_FRAME, 1920, 1080,
     SOURCE_MATERIAL_CHANNEL, COLOR_FROM_MATERIAL, 20, 0.10, false, 4, 3, 9, false},
    {'e', "object channel, size 20, ~2% sources", RENDERED_FRAME, 1920, 1080, SOURCE_OBJECT_CHANNEL,
     COLOR_FROM_USER, 20, 0.02, false, 10, 5, 15, true},
    {'f', "64 x 64 frame, size 3, ~10% bright", RENDERED_FRAME, 64, 64, SOURCE_WHOLE_IMAGE, COLOR_FROM_USER, 3,
     0.10, false, 1, 301, 301, false},
    {'g', "whole image, own colour, size 20, ~10% bright", RENDERED_FRAME, 1920, 1080, SOURCE_WHOLE_IMAGE,
     COLOR_FROM_MATERIAL, 20, 0.10, false, 4, 3, 9, false},
    {'h', "scattered sparkles, size 20, ~10% bright", SCATTERED_FRAME, 1920, 1080, SOURCE_WHOLE_IMAGE,
     COLOR_FROM_USER, 20, 0.10, false, 50, 3, 9, true},
    {'i', "scattered sparkles, size 100, ~10% bright", SCATTERED_FRAME, 1920, 1080, SOURCE_WHOLE_IMAGE,
     COLOR_FROM_USER, 100, 0.10, false, 300, 1, 5, true},
    {'j', "scattered sparkles, size 20, threshold 0", SCATTERED_FRAME, 1920, 1080, SOURCE_WHOLE_IMAGE,
     COLOR_FROM_USER, 20, 1.0, false, 1000, 1, 9, true},
    {'k', "scattered, material channel, own colour, size 20, ~10% bright", SCATTERED_FRAME, 1920, 1080,
     SOURCE_MATERIAL_CHANNEL, COLOR_FROM_MATERIAL, 20, 0.10, true, 40, 3, 9, false},
    {'l', "transparent, soft bright rims, size 20, ~1.5% bright", TRANSPARENT_FRAME, 1920, 1080,
     SOURCE_WHOLE_IMAGE, COLOR_FROM_USER, 20, 0.015, false, 30, 3, 15, true},
    {'m', "scattered sparkles, own colour, size 100, ~10% bright", SCATTERED_FRAME, 1920, 1080,
     SOURCE_WHOLE_IMAGE, COLOR_FROM_MATERIAL, 100, 0.10, false, 1, 1, 3, false},
    {'n', "scattered sparkles, 3840 x 2160, size 20, ~10% bright", SCATTERED_FRAME, 3840, 2160,
     SOURCE_WHOLE_IMAGE, COLOR_FROM_USER, 20, 0.10, false, 50, 1, 5, true},
    {'o', "scattered sparkles, opaque, size 100, ~10% bright", OPAQUE_SCATTERED_FRAME, 1920, 1080,
     SOURCE_WHOLE_IMAGE, COLOR_FROM_USER, 100, 0.10, false, 300, 1, 5, true},
    {'p', "scattered sparkles, partial alpha everywhere, size 100, ~10% bright", TRANSLUCENT_SCATTERED_FRAME, 1920,
     1080, SOURCE_WHOLE_IMAGE, COLOR_FROM_USER, 100, 0.10, false, 1, 1, 3, true},
};

// Empty strings stand for options not given. A letter given twice still runs its scenario once,
// because Chosen only asks whether the letter occurs.
struct Options {
    std::string letters;  // empty for all
    bool list = false;
    bool fastOnly = false;
    std::string exportDir;
    std::string peerFile;
};

// What one scenario came to, for the table.
struct Outcome {
    const Scenario* scenario;
    double referenceTime = -1.0;  // negative when not timed
    double fastTime = 0.0;
    double peerTime = -1.0;  // negative without a peer time
    // In a run of the fast pass alone there is nothing to compare with, and this says instead that
    // each Render answered 1.
    bool identical = true;
    // Stays true in a run of the fast pass alone, unless the peer turns out faster.
    bool met = true;
};

// A scenario's frame with the settings it is glowed with.
struct Prepared {
    RenderedFrame frame;
    // 0 when the whole image is the source, where no ID is tested.
    int id = 0;
    float threshold = 0.0f;
    // Read only for the figures in the heading; the filter is not given it and picks its sources
    // from the settings.
    std::vector<uint8_t> sources;  // 1 where a pixel is a source
};

// How the sources lie: on their own on their line, in short runs, or with
// partial alpha.
struct SourceStats {
    // A source that is alone counts in inShortRuns too, since a run of 1 is also a short run.
    // partialAlpha is counted apart from the runs.
    size_t count = 0, alone = 0, inShortRuns = 0, partialAlpha = 0;
};

// Ends the process with code 2, so callers need no return after it. Code 1 is kept for missed
// goals, differing outputs and caught exceptions.
void Fail(const std::string& message) {
    std::fprintf(stderr, "zelvane-bench: %s\n", message.c_str());
    std::exit(2);
}

// Null for an unknown letter; ParseOptions and ReadPeerTimes use that to refuse bad input.
const Scenario* FindScenario(char letter) {
    for (const Scenario& s : SCENARIOS)
        if (s.letter == letter) return &s;
    return nullptr;
}

bool Chosen(const Options& options, const Scenario& s) {
    return options.letters.empty() || options.letters.find(s.letter) != std::string::npos;
}

// Ends the process with code 0 while the arguments are still being read, so whatever follows
// --help is not looked at.
void Usage() {
    std::printf(
        "usage: zelvane-bench [--fast-only] [--peer FILE] [LETTER...]\n"
        "       zelvane-bench --export DIR [LETTER...]\n"
        "       zelvane-bench --list [LETTER...]\n");
    std::exit(0);
}

// The argument after option `i`, which needs one.
std::string OptionValue(int argc, char** argv, int* i) {
    // With `--peer` as the last of two arguments, *i is 1 and argc is 2, so 1 + 1 >= 2 and the run
    // stops here.
    if (*i + 1 >= argc) Fail(std::string(argv[*i]) + " needs a value");
    // Moves the caller's index onto the value, so the loop in ParseOptions does not take it for an
    // argument of its own.
    return argv[++*i];
}

// Goes through the arguments once, collecting letters and switches; anything unknown ends the
// process through Fail. Rules between options are checked after the loop, so their order does not
// matter.
Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
            Usage();
        else if (arg == "--list")
            options.list = true;
        else if (arg == "--fast-only")
            options.fastOnly = true;
        else if (arg == "--export")
            options.exportDir = OptionValue(argc, argv, &i);
        else if (arg == "--peer")
            options.peerFile = OptionValue(argc, argv, &i);
        else if (arg.size() == 1 && FindScenario(arg[0]))
            options.letters += arg;
        else
            Fail("no scenario or option '" + arg + "' (--list shows the scenarios)");
    }
    // Exporting times nothing, so the options that steer or replace the timing are refused rather
    // than ignored.
    if (!options.exportDir.empty() && (options.fastOnly || !options.peerFile.empty() || options.list))
        Fail("--export only writes frames; it takes no --fast-only, --peer or --list");
    return options;
}

// Seconds since some fixed start; only the difference of two calls has a meaning.
double Seconds() {
    // The counter's frequency does not change while the system runs, so it is asked for once. Zero
    // marks that this has not happened yet.
    static LARGE_INTEGER frequency = {};
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Takes its own copy, so sorting leaves the caller's order alone. The list must not be empty. For
// {3, 1, 2} the middle is index 1 and the answer 2; for {1, 2, 3, 10} it is the mean of 2 and 3,
// so 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The two messages of the filter are answered with 0 here. All others must reach DefWindowProcA,
// among them those sent during creation: answering WM_NCCREATE with 0 would make CreateWindowExA
// fail.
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
    // A message-only window has no place on the screen and gets no broadcasts. A message sent to
    // it from the thread that made it calls the procedure directly, so no message loop is needed.
    return CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           windowClass.hInstance, nullptr);
}

// Builds the frame anew from the seed at each call. The two variants of the scattered frame change
// only its alpha, so they keep its colours and with them its brightness.
RenderedFrame MakeFrame(const Scenario& s) {
    switch (s.frame) {
    case SCATTERED_FRAME:
        return MakeScatteredFrame(s.width, s.height, SCENE_SEED);
    case OPAQUE_SCATTERED_FRAME: {
        RenderedFrame frame = MakeScatteredFrame(s.width, s.height, SCENE_SEED);
        for (BMM_Color_64& pixel : frame.pixels) pixel.a = 65535;
        return frame;
    }
    case TRANSPARENT_FRAME:
        return MakeTransparentFrame(s.width, s.height, SCENE_SEED);
    case TRANSLUCENT_SCATTERED_FRAME: {
        // Every alpha from 0 to 65535, as a hash of the pixel's place.
        RenderedFrame frame = MakeScatteredFrame(s.width, s.height, SCENE_SEED);
        // The product wraps at 32 bits and the shift keeps its upper 16: pixel 0 gets alpha 0,
        // pixel 1 gets 40503 and pixel 2 gets 15470, so neighbours differ widely.
        for (size_t i = 0; i < frame.pixels.size(); ++i)
            frame.pixels[i].a = static_cast<WORD>((static_cast<uint32_t>(i) * 2654435761u) >> 16);
        return frame;
    }
    default:
        return MakeRenderedFrame(s.width, s.height, SCENE_SEED);
    }
}

// The HSV value of every pixel, as the source test forms it.
std::vector<uint8_t> Brightness(const RenderedFrame& frame) {
    // Has the same index as frame.pixels, on which ThresholdFor and Prepare rely.
    std::vector<uint8_t> values(frame.pixels.size());
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        const BMM_Color_64& p = frame.pixels[i];
        // RGBtoHSV takes 8-bit channels with red in the lowest byte, so the upper byte of each
        // 16-bit channel is used: 47000 becomes 183.
        COLORREF packed = (p.r >> 8) | ((p.g >> 8) << 8) | ((p.b >> 8) << 16);
        int h, s, v;
        RGBtoHSV(packed, &h, &s, &v);
        // Limited before the cast, since a value of 256 would otherwise wrap to 0.
        values[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
    return values;
}

// The ID test alone, without the brightness. In whole-image mode the ID is not looked at and every
// pixel passes.
bool Eligible(const RenderedFrame& frame, size_t i, int mode, int id) {
    if (mode == SOURCE_MATERIAL_CHANNEL) return frame.material[i] == id;
    if (mode == SOURCE_OBJECT_CHANNEL) return frame.object[i] == id;
    return true;
}

// The ID with the most pixels in a channel mode (0 is the ground and sky).
int BusiestId(const RenderedFrame& frame, int mode) {
    if (mode != SOURCE_MATERIAL_CHANNEL && mode != SOURCE_OBJECT_CHANNEL) return 0;
    // One counter for each value of a 16-bit object ID; the 8-bit material IDs use the first 256.
    std::vector<size_t> counts(65536, 0);
    for (size_t i = 0; i < frame.pixels.size(); ++i)
        ++counts[mode == SOURCE_MATERIAL_CHANNEL ? frame.material[i] : frame.object[i]];
    // Cleared so that the background cannot win, however large it is.
    counts[0] = 0;
    // max_element gives the first of equal counts, so a tie goes to the lower ID. When no other ID
    // occurs, the answer is 0.
    return static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

// The highest threshold that still makes at least the wanted share of pixels sources.
int ThresholdFor(const RenderedFrame& frame, const std::vector<uint8_t>& brightness, int mode, int id,
                 double share) {
    // A histogram of brightness over the pixels that pass the ID test.
    std::vector<size_t> atValue(256, 0);
    for (size_t i = 0; i < frame.pixels.size(); ++i)
        if (Eligible(frame, i, mode, id)) ++atValue[brightness[i]];
    // A share of the whole frame, not of the eligible pixels.
    double wanted = share * frame.pixels.size();
    size_t atOrAbove = 0;
    // Walks down from the brightest value, adding up pixels. With 1000 pixels and a share of 0.10,
    // 100 are wanted; counts of 60, 30 and 20 at 255, 254 and 253 add up to 60, 90 and 110, so the
    // threshold is 253. If the eligible pixels never reach the share, the walk ends at 0 and all
    // of them are sources.
    int threshold = 255;
    for (; threshold > 0; --threshold) {
        atOrAbove += atValue[threshold];
        if (atOrAbove >= wanted) break;
    }
    return threshold;
}

// Makes the frame and derives its settings, for the timed run and the export alike, so both work
// with the same threshold and ID. The ID comes first because the search for the threshold counts
// only pixels that carry it.
Prepared Prepare(const Scenario& s) {
    Prepared p;
    p.frame = MakeFrame(s);
    p.id = BusiestId(p.frame, s.sourceMode);
    std::vector<uint8_t> brightness = Brightness(p.frame);
    // A share of 1 skips the search and leaves the threshold at 0, which no brightness falls
    // below.
    if (s.sourceShare < 1.0) {
        int mode = s.shareOfWholeImage ? SOURCE_WHOLE_IMAGE : s.sourceMode;
        p.threshold = static_cast<float>(ThresholdFor(p.frame, brightness, mode, p.id, s.sourceShare));
    }
    // The scenario's own mode is applied here even when the threshold was sought over the whole
    // image.
    p.sources.resize(p.frame.pixels.size());
    for (size_t i = 0; i < p.sources.size(); ++i)
        p.sources[i] = brightness[i] >= p.threshold && Eligible(p.frame, i, s.sourceMode, p.id);
    return p;
}

// Walks each line run by run. Runs end at the right edge, so sources at the end of one line and
// the start of the next are not joined.
SourceStats CountSources(const Prepared& p) {
    SourceStats stats;
    const RenderedFrame& frame = p.frame;
    for (int y = 0; y < frame.height; ++y) {
        const uint8_t* line = p.sources.data() + static_cast<size_t>(y) * frame.width;
        for (int x = 0; x < frame.width;) {
            if (!line[x]) {
                ++x;
                continue;
            }
            int end = x;
            while (end < frame.width && line[end]) ++end;
            size_t run = static_cast<size_t>(end - x);
            stats.count += run;
            if (run == 1) stats.alone += 1;
            if (run <= SCATTERED_RUN) stats.inShortRuns += run;
            x = end;
        }
    }
    // A second walk by pixel, since partial alpha has nothing to do with the runs.
    for (size_t i = 0; i < p.sources.size(); ++i) {
        WORD a = frame.pixels[i].a;
        if (p.sources[i] && a > 0 && a < 65535) ++stats.partialAlpha;
    }
    return stats;
}

// A frame without sources gives 0 rather than a division by zero.
double Percent(size_t part, size_t whole) { return whole ? 100.0 * part / whole : 0.0; }

// The pixels are a copy taken after the pass, so they outlast the next run on the same bitmap.
struct Timing {
    double seconds;
    int result;
    std::vector<BMM_Color_64> pixels;
};

// Runs either pass through a member pointer, so both are timed by the same steps. Only the call
// itself lies between the two clock readings.
Timing TimePass(GlowFilter& filter, standin::MemoryBitmap& bitmap, const RenderedFrame& frame, Pass pass,
                HWND window) {
    // The bitmap still holds the output of the run before, so each run must start from the frame's
    // own pixels again.
    bitmap.Pixels() = frame.pixels;
    bitmap.ClearCalls();
    filter.SetSource(&bitmap);
    double start = Seconds();
    int result = (filter.*pass)(window);
    double elapsed = Seconds() - start;
    filter.SetSource(nullptr);
    return {elapsed, result, bitmap.Pixels()};
}

// Compares bits, alpha included, with no tolerance. The sizes are checked first so that memcmp
// stays within both buffers.
bool SamePixels(const std::vector<BMM_Color_64>& a, const std::vector<BMM_Color_64>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(BMM_Color_64)) == 0;
}

// Sets up only the size and the ID channels, which stay in place for all runs; TimePass fills in
// the colours before each one.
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

// Only the ID that belongs to the source mode is passed on; the other is set to 0.
void Configure(GlowFilter& filter, const Scenario& s, const Prepared& p) {
    filter.sourceMode = s.sourceMode;
    filter.colorSource = s.colorSource;
    filter.materialId = s.sourceMode == SOURCE_MATERIAL_CHANNEL ? p.id : 0;
    filter.objectId = s.sourceMode == SOURCE_OBJECT_CHANNEL ? p.id : 0;
    filter.threshold = p.threshold;
    filter.size = s.size;
    filter.color = GLOW_COLOR;
}

// Below 10 ms three decimals are shown, so 0.0042 s reads 4.200 ms and 0.25 s reads 250.0 ms.
std::string Milliseconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, seconds < 0.01 ? "%.3f ms" : "%.1f ms", seconds * 1000.0);
    return text;
}

// These words go into the header of an exported frame, so its reader depends on their spelling.
const char* ModeName(int mode) {
    if (mode == SOURCE_MATERIAL_CHANNEL) return "material";
    if (mode == SOURCE_OBJECT_CHANNEL) return "object";
    return "whole";
}

void PrintHeading(const Scenario& s, const Prepared& p) {
    SourceStats stats = CountSources(p);
    std::string id = s.sourceMode == SOURCE_WHOLE_IMAGE ? "" : ", ID " + std::to_string(p.id);
    std::printf("(%c) %s\n    %d x %d, threshold %.0f, %.1f%% of pixels sources%s\n", s.letter, s.title, s.width,
                s.height, p.threshold, Percent(stats.count, p.frame.pixels.size()), id.c_str());
    std::printf("    sources: %.1f%% alone on their line, %.1f%% in runs of at most %d, %.1f%% of partial alpha\n",
                Percent(stats.alone, stats.count), Percent(stats.inShortRuns, stats.count), SCATTERED_RUN,
                Percent(stats.partialAlpha, stats.count));
    // Shows the heading before the timing starts, which can take long in the reference pass.
    std::fflush(stdout);
}

// Times the passes; the reference first, unless only the fast one is asked for.
void TimePasses(const Scenario& s, const Prepared& p, bool fastOnly, HWND window, Outcome* outcome) {
    GlowFilter filter;
    Configure(filter, s, p);
    auto bitmap = MakeBitmap(p.frame);
    std::vector<double> referenceTimes, fastTimes;
    // Each reference run replaces the one before, so the fast outputs are compared with the last
    // one.
    Timing reference = {};
    // In a run of the fast pass alone the condition fails at once and no reference time is
    // recorded.
    for (int run = 0; !fastOnly && run < s.referenceRuns; ++run) {
        reference = TimePass(filter, *bitmap, p.frame, &GlowFilter::RenderReference, window);
        referenceTimes.push_back(reference.seconds);
    }
    // Every fast run is checked, not just the last; a single deviation leaves identical false.
    for (int run = 0; run < s.fastRuns; ++run) {
        Timing fast = TimePass(filter, *bitmap, p.frame, &GlowFilter::Render, window);
        fastTimes.push_back(fast.seconds);
        if (fastOnly)
            outcome->identical = outcome->identical && fast.result == 1;
        else
            outcome->identical =
                outcome->identical && fast.result == reference.result && SamePixels(fast.pixels, reference.pixels);
    }
    outcome->fastTime = Median(fastTimes);
    if (!fastOnly) outcome->referenceTime = Median(referenceTimes);
}

// Sets met from the reference ratio, so it has to run before ReportPeer, which only adds its own
// condition to that. For the fast pass alone it returns early and leaves met as it was.
void ReportPasses(const Scenario& s, bool fastOnly, Outcome* outcome) {
    if (fastOnly) {
        std::printf("    fast %s (median of %d)%s\n", Milliseconds(outcome->fastTime).c_str(), s.fastRuns,
                    outcome->identical ? "" : "; Render answered 0");
        return;
    }
    // A reference of 2.0 s and a fast pass of 0.08 s give 25, which meets a goal of 20.
    double ratio = outcome->referenceTime / outcome->fastTime;
    outcome->met = ratio >= s.goal;
    std::printf("    reference %s (median of %d), fast %s (median of %d), ratio %.1f\n",
                Milliseconds(outcome->referenceTime).c_str(), s.referenceRuns, Milliseconds(outcome->fastTime).c_str(),
                s.fastRuns, ratio);
    std::printf("    outputs %s; goal %g: %s\n", outcome->identical ? "identical" : "DIFFER", s.goal,
                outcome->met ? "met" : "NOT met");
}

// Being slower than the peer misses a goal of its own.
void ReportPeer(Outcome* outcome) {
    if (outcome->peerTime < 0.0) return;
    // With 50 ms for the peer and 40 ms for ours this is 1.25, printed as 1.2x or 1.3x faster;
    // with the times swapped it is 0.8, and the inverse is printed as slower.
    double times = outcome->peerTime / outcome->fastTime;
    bool faster = times >= 1.0;
    std::printf("    OpenCV (1 thread) %s: ours %.1fx %s\n", Milliseconds(outcome->peerTime).c_str(),
                faster ? times : 1.0 / times, faster ? "faster" : "slower than OpenCV: goal NOT met");
    outcome->met = outcome->met && faster;
}

// Takes one scenario from its frame to its report. `s` must be a row of SCENARIOS, not a
// temporary, because the returned Outcome points to it.
Outcome RunScenario(const Scenario& s, const Options& options, const std::map<char, double>& peerTimes,
                    HWND window) {
    Prepared p = Prepare(s);
    PrintHeading(s, p);
    Outcome outcome;
    outcome.scenario = &s;
    auto peer = peerTimes.find(s.letter);
    // The file gives milliseconds, while all times in an Outcome are seconds.
    if (peer != peerTimes.end()) outcome.peerTime = peer->second / 1000.0;
    TimePasses(s, p, options.fastOnly, window, &outcome);
    ReportPasses(s, options.fastOnly, &outcome);
    ReportPeer(&outcome);
    std::fflush(stdout);
    return outcome;
}

// Milliseconds with about three significant digits, for the table.
std::string Brief(double seconds) {
    // 0.0005 s gives 0.500 ms, 0.0042 s gives 4.20 ms and 0.25 s gives 250 ms.
    double ms = seconds * 1000.0;
    char text[32];
    std::snprintf(text, sizeof text, ms < 1 ? "%.3f ms" : ms < 10 ? "%.2f ms" : ms < 100 ? "%.1f ms" : "%.0f ms", ms);
    return text;
}

// Rounded for reading only. The goal is judged from the full figure, so 19.7 prints as 20 and
// still misses a goal of 20.
std::string Ratio(double ratio) {
    char text[32];
    std::snprintf(text, sizeof text, ratio < 10 ? "%.1f" : "%.0f", ratio);
    return text;
}

// Prints a Markdown table, one row for each scenario that ran. Columns without a figure show a
// dash.
void PrintTable(const std::vector<Outcome>& outcomes) {
    std::printf("\n| scenario | reference | fast | ratio | goal | OpenCV (1 thread) |\n|---|---|---|---|---|---|\n");
    for (const Outcome& o : outcomes) {
        const Scenario& s = *o.scenario;
        bool timed = o.referenceTime >= 0.0;
        char goal[48];
        // Worked out from the times rather than taken from o.met, which also holds the result
        // against the peer; that one has its own column. Without a reference time the text is made
        // but not shown.
        std::snprintf(goal, sizeof goal, "%g, %s", s.goal, o.referenceTime / o.fastTime >= s.goal ? "met" : "NOT met");
        std::string peer = "-";
        if (o.peerTime >= 0.0) {
            double times = o.peerTime / o.fastTime;
            peer = Brief(o.peerTime) + ", ours " + Ratio(times >= 1.0 ? times : 1.0 / times) + "x " +
                   (times >= 1.0 ? "faster" : "slower");
        }
        std::printf("| (%c) %s | %s | %s | %s | %s | %s |\n", s.letter, s.title,
                    timed ? Brief(o.referenceTime).c_str() : "-", Brief(o.fastTime).c_str(),
                    timed ? Ratio(o.referenceTime / o.fastTime).c_str() : "-", timed ? goal : "-", peer.c_str());
    }
}

void ListScenarios(const Options& options) {
    for (const Scenario& s : SCENARIOS)
        if (Chosen(options, s))
            std::printf("%c  %s (%s %d x %d); goal %g%s\n", s.letter, s.title, FRAME_NAMES[s.frame], s.width, s.height,
                        s.goal, s.peer ? "; OpenCV peer" : "");
}

// `letter` and the peer's milliseconds on each line.
std::map<char, double> ReadPeerTimes(const std::string& path) {
    // Any line that does not fit ends the process, so a returned map holds only known letters with
    // positive times.
    std::map<char, double> times;
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) Fail("cannot read the peer times " + path);
    char line[256];
    // Blank lines are counted too, so the number in the message matches the line in the file.
    for (int number = 1; std::fgets(line, sizeof line, file); ++number) {
        char letter;
        double ms;
        if (line[0] == '\n' || line[0] == '\0') continue;
        // Written as !(ms > 0.0) because this also refuses a NaN, which ms <= 0.0 would let
        // through.
        if (std::sscanf(line, " %c %lf", &letter, &ms) != 2 || !FindScenario(letter) || !(ms > 0.0))
            Fail(path + " line " + std::to_string(number) + ": expected a scenario letter and milliseconds");
        // A letter that comes twice keeps its later time.
        times[letter] = ms;
    }
    std::fclose(file);
    return times;
}

void WriteFile(const std::string& path, const void* data, size_t bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // A file that did not open skips the write, and a short write counts as a failure.
    bool written = file && std::fwrite(data, 1, bytes, file) == bytes;
    // Buffered data may reach the disk only at the close, so a failing close means the file is not
    // whole.
    if (file && std::fclose(file) != 0) written = false;
    if (!written) Fail("cannot write " + path);
}

// The frame as raw little-endian 16-bit RGBA, its ID maps, and a header with
// the settings.
void ExportScenario(const Scenario& s, const std::string& dir) {
    Prepared p = Prepare(s);
    // For the folder out and scenario a the base is out/a, and four files with different endings
    // are written from it.
    std::string base = dir + "/" + s.letter;
    const RenderedFrame& f = p.frame;
    WriteFile(base + ".rgba", f.pixels.data(), f.pixels.size() * sizeof(BMM_Color_64));
    WriteFile(base + ".material", f.material.data(), f.material.size());
    // Two bytes for each pixel here, against one for each pixel in the material map.
    WriteFile(base + ".object", f.object.data(), f.object.size() * sizeof(uint16_t));
    char header[256];
    // The length returned is used as the byte count, and for a cut text it would be larger than
    // the buffer, so a longer header needs a larger buffer.
    int length = std::snprintf(header, sizeof header,
                               "zelvane-peer-frame 1\nwidth %d\nheight %d\nthreshold %.0f\nsize %g\ncolor %u %u %u\n"
                               "mode %s\nid %d\n",
                               f.width, f.height, p.threshold, s.size, GLOW_COLOR.r, GLOW_COLOR.g, GLOW_COLOR.b,
                               ModeName(s.sourceMode), p.id);
    WriteFile(base + ".txt", header, static_cast<size_t>(length));
}

// Letters chosen without a peer are passed over. A write that fails ends the process in WriteFile,
// so returning means that all files were written.
int ExportPeerFrames(const Options& options) {
    for (const Scenario& s : SCENARIOS)
        if (s.peer && Chosen(options, s)) ExportScenario(s, options.exportDir);
    return 0;
}

// The last line; true when every goal is met and every output identical (or,
// for the fast pass alone, every render done).
bool Summarize(const std::vector<Outcome>& outcomes, bool fastOnly) {
    auto failed = std::count_if(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return !o.identical; });
    auto missed = std::count_if(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return !o.met; });
    // The sentence for the fast pass alone speaks of renders only, while the result below also
    // counts a scenario that lost to the peer.
    if (fastOnly)
        std::printf("\nfast pass only: %s\n", failed ? "some render failed" : "every render done");
    else if (failed == 0 && missed == 0)
        std::printf("\nevery goal met, every output identical\n");
    else
        std::printf("\n%d of %d scenarios missed a goal, %d gave different outputs\n", static_cast<int>(missed),
                    static_cast<int>(outcomes.size()), static_cast<int>(failed));
    return failed == 0 && missed == 0;
}

// Runs the chosen scenarios one after another on one shared window and turns the summary into the
// exit code: 0 when all went well, 1 otherwise.
int RunBenchmark(const Options& options) {
    std::map<char, double> peerTimes;
    // Read before any timing, so a bad file stops the run at once and not after minutes of work.
    if (!options.peerFile.empty()) peerTimes = ReadPeerTimes(options.peerFile);
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    std::printf("Zelvane render benchmark: %lu processors reported; both passes run on one thread.\n\n",
                static_cast<unsigned long>(system.dwNumberOfProcessors));
    HWND window = MakeProgressWindow();
    std::vector<Outcome> outcomes;
    for (const Scenario& s : SCENARIOS)
        if (Chosen(options, s)) outcomes.push_back(RunScenario(s, options, peerTimes, window));
    DestroyWindow(window);
    PrintTable(outcomes);
    return Summarize(outcomes, options.fastOnly) ? 0 : 1;
}

}  // namespace

// Exit codes are 0 for success, 1 for a missed goal, a differing output or an exception, and 2
// when Fail ends the process.
int main(int argc, char** argv) {
    Options options = ParseOptions(argc, argv);
    try {
        if (options.list) {
            ListScenarios(options);
            return 0;
        }
        if (!options.exportDir.empty()) return ExportPeerFrames(options);
        return RunBenchmark(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelvane-bench: %s\n", e.what());
        return 1;
    }
}
