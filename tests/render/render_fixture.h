// What a render pass does, as the host sees it: the frames it is handed, the
// messages it sends to the progress window and the calls it makes on the
// frame bitmap, in one ordered log, and the frame it leaves behind.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "../../filter/glow_filter.h"
#include "../../render/fast_glow.h"
#include "../../standin/bmm/memory_bitmap.h"

namespace render_test {

const WORD FULL = 65535;

struct PassEvent {
    enum Kind { PROGRESS, ABORT_QUERY, READ, PUT, CHANNEL };
    Kind kind;
    long long first;   // PROGRESS: wParam; ABORT_QUERY: wParam; READ, PUT: y; CHANNEL: channel bit
    long long second;  // PROGRESS: lParam; ABORT_QUERY: 1 when lParam held a zero flag; READ, PUT: x
    long long third;   // READ, PUT: count

    bool operator==(const PassEvent& other) const {
        return kind == other.kind && first == other.first && second == other.second && third == other.third;
    }
};

void PrintTo(const PassEvent& event, std::ostream* out);

inline PassEvent Progress(int line, int lastLine) { return {PassEvent::PROGRESS, line, lastLine, 0}; }
inline PassEvent AbortQuery() { return {PassEvent::ABORT_QUERY, 0, 1, 0}; }
inline PassEvent Read(int y, int count) { return {PassEvent::READ, y, 0, count}; }
inline PassEvent Put(int y, int count) { return {PassEvent::PUT, y, 0, count}; }
inline PassEvent Channel(DWORD bit) { return {PassEvent::CHANNEL, static_cast<long long>(bit), 0, 0}; }

// A hidden window standing for the host's progress window: it records 1056
// and 1057, and answers the abort query of one chosen line with a stop.
class ProgressWindow {
public:
    explicit ProgressWindow(std::vector<PassEvent>* log);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    HWND Handle() const { return window; }
    void AbortAtLine(int line) { abortLine = line; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window;
    std::vector<PassEvent>* log;
    int abortLine = -1;
    long long lastProgressLine = -1;
};

// The frame bitmap as the pass reaches it: logs every read, write-back and
// channel request into the shared log, and can fail one read call.
class LoggedBitmap : public Bitmap {
public:
    LoggedBitmap(Bitmap& frame, std::vector<PassEvent>* log) : frame(frame), log(log) {}

    // The read call with this number, counted from 0 over the whole pass, answers 0.
    void FailReadCall(int call) { failingRead = call; }

    int BitmapWidth() override { return frame.BitmapWidth(); }
    int BitmapHeight() override { return frame.BitmapHeight(); }
    int BitmapReadPixels(int x, int y, int count, BMM_Color_64* line) override;
    int PutPixels(int x, int y, int count, BMM_Color_64* line) override;
    void* BitmapChannelData(DWORD channel, DWORD* type) override;

private:
    Bitmap& frame;
    std::vector<PassEvent>* log;
    int failingRead = -1;
    int readCalls = 0;
};

// A frame with its optional geometry-buffer channels, from which every run
// gets a fresh stand-in bitmap.
struct Frame {
    Frame(int width, int height, BMM_Color_64 fill = {0, 0, 0, 0});

    BMM_Color_64& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    void AddMaterialChannel(uint8_t fill = 0);
    void AddObjectChannel(uint16_t fill = 0);
    std::unique_ptr<standin::MemoryBitmap> MakeBitmap() const;

    int width;
    int height;
    std::vector<BMM_Color_64> pixels;
    bool hasMaterial = false;
    bool hasObject = false;
    std::vector<uint8_t> material;
    std::vector<uint16_t> object;
};

// The settings a pass reads, put into a filter by Configure.
struct Settings {
    int sourceMode;
    int colorSource;
    float threshold;
    float size;
    BMM_Color_64 color;
    int materialId;
    int objectId;
};

inline void Configure(GlowFilter& filter, const Settings& s) {
    filter.sourceMode = s.sourceMode;
    filter.colorSource = s.colorSource;
    filter.threshold = s.threshold;
    filter.size = s.size;
    filter.color = s.color;
    filter.materialId = s.materialId;
    filter.objectId = s.objectId;
}

// Faults the host side can inject into one run.
struct Faults {
    int failReadCall = -1;  // see LoggedBitmap::FailReadCall
    int failReadLine = -1;  // every read of this line fails
    int failPutLine = -1;
    int abortLine = -1;
};

using Pass = int (GlowFilter::*)(HWND);

struct PassOutcome {
    int result;
    std::vector<BMM_Color_64> pixels;
    std::vector<PassEvent> events;
    float threshold;
    float size;
    BMM_Color_64 color;
};

// Hands `frame` to `filter` as the host does and runs `pass`.
PassOutcome RunPass(GlowFilter& filter, const Frame& frame, Pass pass, const Faults& faults = {});
PassOutcome RunPassOn(GlowFilter& filter, Bitmap& bitmap, Pass pass, const Faults& faults = {});
// The fast glow as Render runs it, with the witness of how it served the frame.
PassOutcome RunWitnessedPass(GlowFilter& filter, const Frame& frame, FastGlowWitness* witness,
                             const Faults& faults = {}, GlowVectors vectors = GlowVectors::WIDEST);

// Equal frames, or the first few differences as
// "(x, y) channel: reference R, fast F".
::testing::AssertionResult SameFrames(const std::vector<BMM_Color_64>& reference,
                                      const std::vector<BMM_Color_64>& fast, int width);

bool SameBits(float a, float b);

}  // namespace render_test

// Names the pass in test output.
inline void PrintTo(render_test::Pass pass, std::ostream* out) {
    *out << (pass == &GlowFilter::Render ? "Render" : "RenderReference");
}
