/*
 * Runs a glow pass on a frame held in memory and records everything the pass does to its host. A
 * run wraps the bitmap in a logger and opens a hidden window, and both append to the same event
 * list, so bitmap calls and messages keep their relative order. The filter sees the wrapped bitmap
 * only while the pass runs; its settings are copied out afterwards. Runs that start from a Frame
 * build a new bitmap each time and also return its pixels. The comparison helpers at the end
 * report how two results differ.
 */
#include "render_fixture.h"

#include "../../render/render_frame.h"

#include <cstring>
#include <sstream>

namespace render_test {

namespace {

const char PROGRESS_CLASS[] = "ZelvaneTestProgressWindow";

// A window class name can be registered only once per module, so later calls return early. A
// failed registration leaves the flag false and is tried again by the next window.
void RegisterProgressClass(WNDPROC procedure) {
    static bool registered = false;
    if (registered) return;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = PROGRESS_CLASS;
    registered = RegisterClassA(&windowClass) != 0;
}

const char* KindName(PassEvent::Kind kind) {
    switch (kind) {
    case PassEvent::PROGRESS:
        return "progress";
    case PassEvent::ABORT_QUERY:
        return "abort query";
    case PassEvent::READ:
        return "read";
    case PassEvent::PUT:
        return "put";
    case PassEvent::CHANNEL:
        return "channel";
    }
    return "?";
}

const char* CHANNEL_NAMES[] = {"r", "g", "b", "a"};

// The order must match CHANNEL_NAMES, since SameFrames uses one index for both; channel must be 0
// to 3.
WORD ChannelOf(const BMM_Color_64& pixel, int channel) {
    const WORD values[] = {pixel.r, pixel.g, pixel.b, pixel.a};
    return values[channel];
}

}  // namespace

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PassEvent.
void PrintTo(const PassEvent& event, std::ostream* out) {
    *out << KindName(event.kind) << "(" << event.first << ", " << event.second << ", " << event.third << ")";
}

ProgressWindow::ProgressWindow(std::vector<PassEvent>* log) : log(log) {
    RegisterProgressClass(&ProgressWindow::Procedure);
    // HWND_MESSAGE makes a message-only window, which is never shown and gets no broadcast
    // messages.
    window = CreateWindowExA(0, PROGRESS_CLASS, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    // Messages sent during creation arrive before this pointer is stored; Procedure then finds
    // null and leaves them to the default handler. The window keeps this address, so the object
    // must not move.
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

ProgressWindow::~ProgressWindow() { DestroyWindow(window); }

LRESULT CALLBACK ProgressWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self && message == MSG_RENDER_PROGRESS) {
        // The abort query carries no line of its own, so the line is remembered here and the next
        // query is matched against it.
        self->lastProgressLine = static_cast<long long>(wParam);
        self->log->push_back({PassEvent::PROGRESS, static_cast<long long>(wParam), static_cast<long long>(lParam), 0});
        return 0;
    }
    if (self && message == MSG_ABORT_QUERY) {
        int* flag = reinterpret_cast<int*>(lParam);
        // Logged before the flag is set below, so the event shows the value the pass sent and not
        // the answer.
        self->log->push_back({PassEvent::ABORT_QUERY, static_cast<long long>(wParam), flag && *flag == 0 ? 1 : 0, 0});
        if (flag && self->lastProgressLine == self->abortLine) *flag = 1;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int LoggedBitmap::BitmapReadPixels(int x, int y, int count, BMM_Color_64* line) {
    log->push_back({PassEvent::READ, y, x, count});
    // The call is logged and counted even when it is made to fail, and a failing call never
    // reaches the frame, so the line buffer stays as it was.
    if (readCalls++ == failingRead) return 0;
    return frame.BitmapReadPixels(x, y, count, line);
}

int LoggedBitmap::PutPixels(int x, int y, int count, BMM_Color_64* line) {
    // Logged before forwarding, so a write-back that fails still appears as the last PUT.
    log->push_back({PassEvent::PUT, y, x, count});
    return frame.PutPixels(x, y, count, line);
}

void* LoggedBitmap::BitmapChannelData(DWORD channel, DWORD* type) {
    log->push_back({PassEvent::CHANNEL, static_cast<long long>(channel), 0, 0});
    return frame.BitmapChannelData(channel, type);
}

// The cast widens before multiplying, so a large width times height is not computed in int.
Frame::Frame(int width, int height, BMM_Color_64 fill)
    : width(width), height(height), pixels(static_cast<size_t>(width) * height, fill) {}

void Frame::AddMaterialChannel(uint8_t fill) {
    hasMaterial = true;
    material.assign(pixels.size(), fill);
}

void Frame::AddObjectChannel(uint16_t fill) {
    hasObject = true;
    object.assign(pixels.size(), fill);
}

// Copies the pixels, so a pass never changes the Frame and one Frame can serve several runs. A
// channel exists in the bitmap only if it was added to the Frame.
std::unique_ptr<standin::MemoryBitmap> Frame::MakeBitmap() const {
    auto bitmap = std::make_unique<standin::MemoryBitmap>(width, height);
    bitmap->Pixels() = pixels;
    if (hasMaterial) {
        bitmap->AddMaterialChannel();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) bitmap->MaterialId(x, y) = material[static_cast<size_t>(y) * width + x];
    }
    if (hasObject) {
        bitmap->AddObjectChannel();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) bitmap->ObjectId(x, y) = object[static_cast<size_t>(y) * width + x];
    }
    return bitmap;
}

namespace {

// Runs `render` on the bitmap as the host hands it over, logging what the
// pass does to it and to the progress window.
template <class Render>
PassOutcome RunLogged(GlowFilter& filter, Bitmap& bitmap, const Faults& faults, Render render) {
    PassOutcome outcome = {};
    LoggedBitmap logged(bitmap, &outcome.events);
    logged.FailReadCall(faults.failReadCall);
    ProgressWindow progress(&outcome.events);
    progress.AbortAtLine(faults.abortLine);
    filter.SetSource(&logged);
    outcome.result = render(&logged, progress.Handle());
    // The logger is a local object, so the filter must let go of it before this function returns.
    filter.SetSource(nullptr);
    outcome.threshold = filter.threshold;
    outcome.size = filter.size;
    outcome.color = filter.color;
    return outcome;
}

// Faults tied to a line are set on the bitmap here; the numbered read call and the abort are set
// in RunLogged.
template <class Render>
PassOutcome RunOnFrame(GlowFilter& filter, const Frame& frame, const Faults& faults, Render render) {
    auto bitmap = frame.MakeBitmap();
    bitmap->FailReadAt(faults.failReadLine);
    bitmap->FailPutAt(faults.failPutLine);
    PassOutcome outcome = RunLogged(filter, *bitmap, faults, render);
    outcome.pixels = bitmap->Pixels();
    return outcome;
}

}  // namespace

// The outcome's pixels stay empty here, since a general Bitmap offers no pixel store to copy.
PassOutcome RunPassOn(GlowFilter& filter, Bitmap& bitmap, Pass pass, const Faults& faults) {
    return RunLogged(filter, bitmap, faults, [&](Bitmap*, HWND window) { return (filter.*pass)(window); });
}

PassOutcome RunPass(GlowFilter& filter, const Frame& frame, Pass pass, const Faults& faults) {
    return RunOnFrame(filter, frame, faults, [&](Bitmap*, HWND window) { return (filter.*pass)(window); });
}

PassOutcome RunWitnessedPass(GlowFilter& filter, const Frame& frame, FastGlowWitness* witness,
                             const Faults& faults, GlowVectors vectors) {
    // The glow is made here and handed to RenderFrame directly, so that its witness can still be
    // read after the pass.
    FastLineGlow glow(vectors);
    PassOutcome outcome = RunOnFrame(filter, frame, faults, [&](Bitmap* bitmap, HWND window) {
        return RenderFrame(filter, bitmap, window, glow);
    });
    *witness = glow.Witness();
    return outcome;
}

::testing::AssertionResult SameFrames(const std::vector<BMM_Color_64>& reference,
                                      const std::vector<BMM_Color_64>& fast, int width) {
    if (reference.size() != fast.size())
        return ::testing::AssertionFailure() << "frames of " << reference.size() << " and " << fast.size()
                                             << " pixels";
    const int SHOWN = 8;
    int differences = 0;
    std::ostringstream text;
    for (size_t i = 0; i < reference.size(); ++i)
        for (int channel = 0; channel < 4; ++channel) {
            WORD expected = ChannelOf(reference[i], channel), actual = ChannelOf(fast[i], channel);
            if (expected == actual) continue;
            // Counts every difference but describes only the first eight. For width 4, index 9 is
            // shown as (1, 2); the width test avoids dividing by zero.
            if (differences++ < SHOWN)
                text << "\n  (" << (width > 0 ? i % width : 0) << ", " << (width > 0 ? i / width : 0) << ") "
                     << CHANNEL_NAMES[channel] << ": reference " << expected << ", fast " << actual;
        }
    if (differences == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differences << " channel values differ:" << text.str();
}

// Compares bytes, so a NaN equals an identical NaN, which == would deny, and 0.0 differs from
// -0.0.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace render_test
